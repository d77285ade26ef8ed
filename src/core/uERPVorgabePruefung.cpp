/*
 * Judges whether a typed default fits its column, changing and storing nothing. Empty text and
 * flags pass first; after that a number preset decides before the date check, so a column with
 * both is held to the number rules, and a column with neither takes any text.
 */
#include "core/uERPVorgabePruefung.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"

namespace {

// Takes a copy because it rewrites the text: "1.234,5" becomes "1234.5" and matches, "1,2,3"
// becomes "1.2.3" and fails on the second point.
bool ZahlText(QString AText)
{
  // A decimal comma makes the dots before it thousands separators, as the server reads it.
  if (AText.contains(QLatin1Char(','))) {
    AText.remove(QLatin1Char('.'));
    AText.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  static const QRegularExpression zahl(QStringLiteral("^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
  return zahl.match(AText).hasMatch();
}

bool DatumText(const QString &AText)
{
  if (AText == QLatin1String("{heute}") || AText == QLatin1String("{jetzt}"))
    return true;
  // Both date forms fill ten characters, so whatever follows can only be a time.
  const QString datum = AText.left(10);
  if (!QDate::fromString(datum, QStringLiteral("yyyy-MM-dd")).isValid() &&
      !QDate::fromString(datum, QStringLiteral("dd.MM.yyyy")).isValid())
    return false;
  QString rest = AText.mid(10).trimmed();
  if (rest.isEmpty())
    return true;
  if (rest.startsWith(QLatin1Char('T')))
    rest.remove(0, 1);
  return QTime::fromString(rest, QStringLiteral("HH:mm:ss")).isValid() || QTime::fromString(rest, QStringLiteral("HH:mm")).isValid();
}

} // namespace

QString ERPVorgabeFehler(const QString &AModul, const QString &ASpalte, const QString &AWert)
{
  const QString w = AWert.trimmed();
  if (w.isEmpty() || ERPIstKennzeichenFeld(ASpalte))
    return QString();
  if (GetFeldVorgabe(AModul, ASpalte).IstZahl()) {
    if (!ZahlText(w))
      return ERPTextFmt(QStringLiteral("Die Vorgabe für %s ist keine Zahl: %s"), {ASpalte, w.left(80)});
  } else if (!ERPDatumsArt(ASpalte).isEmpty() && !DatumText(w))
    return ERPTextFmt(QStringLiteral("Die Vorgabe für %s ist kein gültiges Datum: %s"), {ASpalte, w.left(80)});
  return QString();
}
