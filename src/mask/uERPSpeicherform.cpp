/*
 * Turns the state of edit controls into cell text and interprets check-box words and number tags.
 * The number and date functions return the stored text as it is while the control still stands for
 * it, and format only what differs. Changed dates go through ERPDatumAlsSpeicherform, which picks
 * the local or UTC form from the column name.
 */
#include "mask/uERPSpeicherform.h"

#include <QStringList>

#include "controls/kivERP.Datum.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/SysUtils.h"

QString ERPGeheimSpeicherform(const QString &AGespeichert, const QString &AText)
{
  if (AText == AGespeichert)
    return QString();
  return AText;
}

QString ERPZahlSpeicherform(const QString &AGespeichert, const QString &AAngezeigt, const QString &AFormat,
                            int32_t ADezimal)
{
  // AFormat and ADezimal must be the ones the edit was filled with; otherwise an untouched field
  // looks changed and is rewritten from its displayed text.
  if (AAngezeigt == FormatNumberDisplay(AGespeichert, AFormat, ADezimal))
    return AGespeichert;
  return FormatNumberInvariant(AAngezeigt, AFormat, ADezimal);
}

QString ERPDatumAlsSpeicherform(const QString &ASpalte, TDateTime AWert, bool AMitZeit)
{
  if (!AMitZeit)
    return FormatDateTime(QStringLiteral("yyyy-mm-dd"), AWert);
  // The flag true declares the input to be UTC already, so LocalToUtc has to run first or local
  // time would be labelled as UTC.
  if (ASpalte.endsWith(QLatin1String("_utc"), Qt::CaseInsensitive))
    return DateToISO8601(LocalToUtc(AWert), true);
  return FormatDateTime(QStringLiteral("yyyy-mm-dd"), AWert) + QLatin1Char('T') +
         FormatDateTime(QStringLiteral("hh:nn:ss"), AWert);
}

QString ERPDatumSpeicherform(const QString &ASpalte, const QString &AGespeichert, const TERPDatumsZustand &AZustand)
{
  TDateTime gelesen = 0;
  const bool lesbar = TKivERPDatum::Parsen(AGespeichert, gelesen);
  if (AZustand.Leer) {
    const QString t = Trim(AZustand.Angezeigt);
    if (t.isEmpty())
      return QString();
    if (!lesbar && AZustand.Angezeigt == AGespeichert)
      return AGespeichert;
    TDateTime v = 0;
    // A typed time is kept even if the field shows none: 08:30:00 sums to 38 and is stored with
    // its time, while midnight sums to 0 and becomes a plain date unless MitZeit is set.
    if (TKivERPDatum::Parsen(t, v))
      return ERPDatumAlsSpeicherform(ASpalte, v, AZustand.MitZeit || HourOf(v) + MinuteOf(v) + SecondOf(v) > 0);
    return AZustand.Angezeigt;
  }
  // Comparing in milliseconds absorbs tiny differences that == would report as an edit.
  if (lesbar && MilliSecondsBetween(gelesen, AZustand.Wert) == 0)
    return AGespeichert;
  return ERPDatumAlsSpeicherform(ASpalte, AZustand.Wert, AZustand.MitZeit);
}

bool ERPPflichtwertLeer(const QString &AControlType, const QString &AWert)
{
  const QString w = Trim(AWert);
  if (AControlType.compare(QLatin1String("checkbox"), Qt::CaseInsensitive) == 0) {
    const QString k = w.toLower();
    return !(k == QLatin1String("ja") || k == QLatin1String("true") || k == QLatin1String("1") || k == QLatin1String("x"));
  }
  return w.isEmpty();
}

bool ERPHakenAusWert(const QString &AWert)
{
  const QString k = AWert.toLower();
  return k == QLatin1String("ja") || k == QLatin1String("true") || k == QLatin1String("1") || k == QLatin1String("x");
}

bool ERPHakenAusSkriptwert(const QString &AWert)
{
  const QString k = Trim(AWert).toLower();
  return k == QLatin1String("ja") || k == QLatin1String("j") || k == QLatin1String("1") || k == QLatin1String("true") ||
         k == QLatin1String("wahr") || k == QLatin1String("x");
}

bool ERPZahlTagLesen(const QString &ATag, QString &AFormat, int32_t &ADezimal)
{
  AFormat.clear();
  ADezimal = -1;
  const QStringList teile = ATag.split(QLatin1Char(':'));
  // Exactly three parts are required, so a format containing ":" is rejected, with the outputs
  // already reset to empty and -1. "zahl:0.00:2" gives format "0.00" and 2 decimals.
  if (teile.size() != 3 || teile[0] != QLatin1String("zahl"))
    return false;
  AFormat = teile[1];
  bool ok = false;
  const int d = teile[2].toInt(&ok);
  ADezimal = ok ? d : -1;
  return true;
}
