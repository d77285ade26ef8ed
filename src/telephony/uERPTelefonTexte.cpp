/*
 * Prepares raw telephony text for display. ERPTapiVarText() cuts a call field to its real content
 * and passes it through ERPTapiTextReparieren(), while ERPAnrufTrefferLesen() turns a
 * tab-separated answer into lookup rows.
 */
#include "telephony/uERPTelefonTexte.h"

#include <QStringDecoder>
#include <QStringList>

#include "core/uERPSprache.h"

namespace kivTelefonie {

// Undoes UTF-8 whose bytes arrived as one character each: U+00C3 U+00BC becomes "ü". A correct
// "Müller" holds a lone U+00FC, which is invalid UTF-8, and therefore comes back unchanged.
QString ERPTapiTextReparieren(const QString &AText)
{
  bool hoch = false;
  for (QChar c : AText) {
    // Such a character can't be a single byte, so the text is already proper Unicode; past this
    // loop, toLatin1() loses nothing.
    if (c.unicode() > 255)
      return AText;
    if (c.unicode() > 127)
      hoch = true;
  }
  if (!hoch)
    return AText;
  QStringDecoder dec(QStringDecoder::Utf8);
  const QString s = dec.decode(AText.toLatin1());
  if (dec.hasError() || s.isEmpty() || s.contains(QChar(0xFFFD)))
    return AText;
  return s;
}

QString ERPTapiVarText(const QString &AFeld)
{
  QString s = AFeld;
  const qsizetype nul = s.indexOf(QChar(0));
  if (nul >= 0)
    s.truncate(nul);
  return ERPTapiTextReparieren(s.trimmed());
}

QString ERPAnrufPartnerArtName(const QString &ABuchstabe)
{
  if (ABuchstabe.compare(QLatin1String("K"), Qt::CaseInsensitive) == 0)
    return ERPText(QStringLiteral("Kunde"));
  if (ABuchstabe.compare(QLatin1String("I"), Qt::CaseInsensitive) == 0)
    return ERPText(QStringLiteral("Interessent"));
  if (ABuchstabe.compare(QLatin1String("L"), Qt::CaseInsensitive) == 0)
    return ERPText(QStringLiteral("Lieferant"));
  return ERPText(QStringLiteral("Partner"));
}

TKivERPLookupZeilen ERPAnrufTrefferLesen(const QString &AAntwort)
{
  TKivERPLookupZeilen r;
  const QStringList zeilen = AAntwort.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString &zeile : zeilen) {
    const QStringList f = zeile.split(QLatin1Char('\t'));
    // Rows with fewer than four fields are dropped; the fifth, the partner letter, is optional and
    // defaults to "K".
    if (f.size() < 4)
      continue;
    QString buchstabe = QStringLiteral("K");
    if (f.size() > 4 && !f[4].isEmpty())
      buchstabe = f[4].left(1);
    QString name = f[1].trimmed();
    if (name.isEmpty())
      name = f[2].trimmed();
    QString anzeige = f[0];
    if (!name.isEmpty())
      anzeige += QStringLiteral("  ") + name;
    anzeige += QStringLiteral("  [") + ERPAnrufPartnerArtName(buchstabe) + QLatin1Char(']');
    TKivERPLookupZeile z;
    // With fields "1001", "Meier", "", "", "L", Wert is "L|1001" and the untranslated Anzeige
    // "1001  Meier  [Lieferant]".
    z.Wert = buchstabe + QLatin1Char('|') + f[0];
    z.Anzeige = anzeige;
    r << z;
  }
  return r;
}

} // namespace kivTelefonie
