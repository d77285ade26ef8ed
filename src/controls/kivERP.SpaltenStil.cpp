/*
 * Translates column styles between text and struct and edits single entries of a style list.
 * SpaltenStilLesen and SpaltenStilText rely on the same fixed order of parts, so a change to one
 * needs the matching change in the other. The list routines treat a style as plain text, match
 * column names without regard to case and never parse the parts.
 */
#include "controls/kivERP.SpaltenStil.h"

#include "platform/rtl/SysUtils.h"

#include <QStringList>

#include <cctype>
#include <cmath>
#include <limits>

namespace {

QString Teil(const QStringList &ATeile, int AIndex)
{
  // Parts missing at the end read as empty, so "currency,2" leaves everything after the decimals
  // unset.
  return AIndex < ATeile.size() ? Trim(ATeile[AIndex]) : QString();
}

// Sizes and widths accept a decimal comma as well; anything that is no number (or does not
// fit a Single) counts as not set.
float MassLesen(const QString &AText)
{
  if (AText.isEmpty())
    return 0;
  QString t = AText;
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  double wert = 0;
  // The range is tested on the double, since converting a value beyond the float range is
  // undefined.
  if (!TryStrToFloat(t, wert, InvariantFormatSettings()) || !std::isfinite(wert) ||
      std::fabs(wert) > double(std::numeric_limits<float>::max()))
    return 0;
  return float(wert);
}

// AColor is written only on success: "#FF8000" gives 0xFFFF8000, with the alpha byte forced to
// opaque. Characters outside ASCII are swapped for 'g', which is no hex digit and stays within
// what isxdigit accepts.
bool HexFarbe(const QString &AText, QRgb &AColor)
{
  QString t = Trim(AText);
  if (t.startsWith(QLatin1Char('#')))
    t.remove(0, 1);
  if (t.size() != 6)
    return false;
  // Only the six hex digits themselves: no sign, no "0x", no blanks inside.
  for (QChar c : t)
    if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g'))
      return false;
  AColor = 0xFF000000u | t.toUInt(nullptr, 16);
  return true;
}

// An entry without "=" has an empty key.
QString Schluessel(const QString &AEintrag)
{
  const int gleich = AEintrag.indexOf(QLatin1Char('='));
  return gleich < 0 ? QString() : Trim(AEintrag.left(gleich));
}

} // namespace

bool TKivERPSpaltenStil::HatSchrift() const
{
  return Schriftgroesse >= 6 || Fett || Kursiv || Unterstrichen || !Farbe.isEmpty() || !Schriftname.isEmpty();
}

bool TKivERPSpaltenStil::FarbeWert(QRgb &AColor) const
{
  return HexFarbe(Farbe, AColor);
}

TKivERPSpaltenStil SpaltenStilLesen(const QString &AText)
{
  TKivERPSpaltenStil stil;
  const QStringList teile = AText.split(QLatin1Char(','), Qt::KeepEmptyParts);
  stil.Format = Teil(teile, 0).toLower();
  const QString dezimal = Teil(teile, 1);
  if (!dezimal.isEmpty())
    stil.Dezimal = StrToIntDef(dezimal, -1);
  stil.Ausrichtung = Teil(teile, 2).toLower();
  stil.Schriftgroesse = MassLesen(Teil(teile, 3));
  // Order, case and other letters do not matter: "ub" sets Fett and Unterstrichen.
  const QString betonung = Teil(teile, 4).toUpper();
  stil.Fett = betonung.contains(QLatin1Char('B'));
  stil.Kursiv = betonung.contains(QLatin1Char('I'));
  stil.Unterstrichen = betonung.contains(QLatin1Char('U'));
  stil.Farbe = Teil(teile, 5);
  stil.Schriftname = Teil(teile, 6);
  stil.Breite = MassLesen(Teil(teile, 7));
  return stil;
}

QString SpaltenStilText(const TKivERPSpaltenStil &AStil)
{
  QString betonung;
  if (AStil.Fett)
    betonung += QLatin1Char('B');
  if (AStil.Kursiv)
    betonung += QLatin1Char('I');
  if (AStil.Unterstrichen)
    betonung += QLatin1Char('U');
  // A width loses its fraction here: 120.4 is written as "120".
  QStringList teile{
      AStil.Format,
      AStil.Dezimal >= 0 ? IntToStr(AStil.Dezimal) : QString(),
      AStil.Ausrichtung,
      AStil.Schriftgroesse >= 6 ? FormatFloat(QStringLiteral("0.#"), AStil.Schriftgroesse, InvariantFormatSettings())
                                : QString(),
      betonung,
      AStil.Farbe,
      AStil.Schriftname,
      AStil.Breite > 0 ? FormatFloat(QStringLiteral("0"), AStil.Breite, InvariantFormatSettings()) : QString(),
  };
  // Only trailing empty parts go; those in front hold the positions, so a style that is merely
  // bold becomes ",,,,B" and an unset one an empty text.
  while (!teile.isEmpty() && teile.last().isEmpty())
    teile.removeLast();
  return teile.join(QLatin1Char(','));
}

QString SpaltenStilVon(const QString &AListe, const QString &ASpalte)
{
  for (const QString &eintrag : AListe.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const int gleich = eintrag.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    if (Trim(eintrag.left(gleich)).compare(ASpalte, Qt::CaseInsensitive) == 0)
      return Trim(eintrag.mid(gleich + 1));
  }
  return QString();
}

QString SpaltenStilSetzen(const QString &AListe, const QString &ASpalte, const QString &AStil)
{
  const QString stil = Trim(AStil);
  QStringList ergebnis;
  bool gefunden = false;
  bool geschrieben = false;
  for (const QString &eintrag : AListe.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    // Later duplicates are dropped: setting Name to x in "Name=a;Ort=b;name=c" gives
    // "Name=x;Ort=b". An entry without "=" stays unless ASpalte is empty.
    if (Schluessel(eintrag).compare(ASpalte, Qt::CaseInsensitive) == 0) {
      gefunden = true;
      if (!stil.isEmpty() && !geschrieben) {
        ergebnis << ASpalte + QLatin1Char('=') + stil;
        geschrieben = true;
      }
      continue;
    }
    ergebnis << Trim(eintrag);
  }
  if (!gefunden && !stil.isEmpty())
    ergebnis << ASpalte + QLatin1Char('=') + stil;
  return ergebnis.join(QLatin1Char(';'));
}
