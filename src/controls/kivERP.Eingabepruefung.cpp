/*
 * Marks a widget as faulty and checks typed numbers and IBANs. The mark lives in the widget
 * itself: one dynamic property holds the reason, a second the earlier tooltip, and a fixed style
 * fragment draws the frame. The message functions return an empty text for good input, so their
 * result can go straight into ERPFeldFehlerSetzen to set or clear the mark.
 */
#include "controls/kivERP.Eingabepruefung.h"

#include <QVariant>
#include <QWidget>

#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr const char *kFehlerProperty = "kivFehler";
constexpr const char *kTooltipVorher = "kivFehlerTooltip";
const QString kFehlerStil = QStringLiteral("border: 1px solid #c42b1c;");

} // namespace

void ERPFeldFehlerSetzen(QWidget *AFeld, const QString &AText)
{
  if (AFeld == nullptr)
    return;
  const QString vorher = AFeld->property(kFehlerProperty).toString();
  if (vorher == AText)
    return;
  // Only the step from unmarked to marked saves the tooltip; when one reason replaces another, the
  // tooltip already shows the old reason.
  if (vorher.isEmpty())
    AFeld->setProperty(kTooltipVorher, AFeld->toolTip());
  AFeld->setProperty(kFehlerProperty, AText);
  QString stil = AFeld->styleSheet();
  // Removed before it is added again, so a change of reason leaves one copy of the fragment.
  stil.remove(kFehlerStil);
  if (!AText.isEmpty())
    stil += kFehlerStil;
  AFeld->setStyleSheet(stil);
  AFeld->setToolTip(AText.isEmpty() ? AFeld->property(kTooltipVorher).toString() : AText);
}

QString ERPFeldFehler(const QWidget *AFeld) { return AFeld ? AFeld->property(kFehlerProperty).toString() : QString(); }

QString ERPZahlEingabeFehler(const QString &AText)
{
  const QString t = AText.trimmed();
  if (t.isEmpty())
    return QString();
  double w = 0;
  if (ParseNumberUserForm(t, FormatSettings(), w) || ParseNumberText(t, w))
    return QString();
  return ERPTextFmt(QStringLiteral("Keine gültige Zahl: %s"), {t});
}

bool ERPIbanGueltig(const QString &AText)
{
  QString iban;
  for (QChar c : AText)
    if (c != QLatin1Char(' '))
      iban += c.toUpper();
  if (iban.size() < 15 || iban.size() > 34)
    return false;
  for (int i = 0; i < iban.size(); ++i) {
    const char16_t c = iban.at(i).unicode();
    const bool ziffer = c >= u'0' && c <= u'9';
    const bool buchstabe = c >= u'A' && c <= u'Z';
    if (i < 2 ? !buchstabe : i < 4 ? !ziffer : !(ziffer || buchstabe))
      return false;
  }
  // Country and check digits move to the end; letters count as 10..35; remainder 1 modulo 97.
  const QString umgestellt = iban.mid(4) + iban.left(4);
  int rest = 0;
  for (QChar c : umgestellt) {
    const int wert = c.isDigit() ? c.unicode() - u'0' : c.unicode() - u'A' + 10;
    // Reducing at each step keeps rest below 97, so the product fits an int at any length. A
    // letter shifts by two digits: with rest 5, 'D' (13) gives 513 % 97 = 28.
    rest = wert >= 10 ? (rest * 100 + wert) % 97 : (rest * 10 + wert) % 97;
  }
  return rest == 1;
}

QString ERPIbanEingabeFehler(const QString &AText)
{
  const QString t = AText.trimmed();
  if (t.isEmpty() || ERPIbanGueltig(t))
    return QString();
  return ERPTextFmt(QStringLiteral("Keine gültige IBAN: %s"), {t});
}

bool ERPIstIbanFeld(const QString &ASpalte)
{
  const QString s = ASpalte.toLower();
  return s == QLatin1String("iban") || s.startsWith(QLatin1String("iban_")) || s.endsWith(QLatin1String("_iban"));
}
