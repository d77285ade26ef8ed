// Typed text a field cannot take: numbers in the user's and the invariant form, IBANs by the
// ISO 13616 check (the public examples of the registry), the mark and its tooltip.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "controls/kivERP.Eingabepruefung.h"
#include "platform/rtl/SysUtils.h"

namespace {

TEST(Eingabepruefung, Zahlen)
{
  const TFormatSettings alt = FormatSettings();
  SetFormatSettings(GermanFormatSettings());
  const struct {
    const char *Text;
    bool Gueltig;
  } faelle[] = {{"", true},          {"  ", true},        {"12", true},   {"1.234,56", true}, {"-3,5", true},
                {"12,50 €", true},   {"7 %", true},       {"abc", false}, {"zehn", false},    {"12a", false},
                {"1,2,3", false},    {"٣", false}};
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Text);
    const QString fehler = ERPZahlEingabeFehler(QString::fromUtf8(f.Text));
    EXPECT_EQ(fehler.isEmpty(), f.Gueltig) << fehler.toStdString();
    if (!f.Gueltig)
      EXPECT_EQ(fehler, QStringLiteral("Keine gültige Zahl: ") + QString::fromUtf8(f.Text).trimmed());
  }
  SetFormatSettings(alt);
}

TEST(Eingabepruefung, Iban)
{
  const struct {
    const char *Text;
    bool Gueltig;
  } faelle[] = {
      {"DE89370400440532013000", true},       {"DE89 3704 0044 0532 0130 00", true}, {"de89370400440532013000", true},
      {"GB82WEST12345698765432", true},       {"FR1420041010050500013M02606", true}, {"CH9300762011623852957", true},
      {"NO9386011117947", true},              {"MT84MALT011000012345MTLCAST001S", true},
      {"DE89370400440532013001", false},      // one digit changed
      {"DE8937040044O532013000", false},      // a letter O among the digits: still a wrong sum
      {"DE89370400440532013000X", false},     // one character too many for the sum
      {"D189370400440532013000", false},      // country not two letters
      {"DEXX370400440532013000", false},      // check digits not digits
      {"DE89-3704-0044-0532-0130-00", false}, // only blanks separate groups
      {"DE8937", false},                      // too short
      {"DE893704004405320130001234567890123", false}};
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Text);
    EXPECT_EQ(ERPIbanGueltig(QString::fromUtf8(f.Text)), f.Gueltig);
  }
  EXPECT_TRUE(ERPIbanEingabeFehler(QString()).isEmpty());
  EXPECT_EQ(ERPIbanEingabeFehler(QStringLiteral(" DE00 1234 ")), QStringLiteral("Keine gültige IBAN: DE00 1234"));
  EXPECT_TRUE(ERPIstIbanFeld(QStringLiteral("IBAN")));
  EXPECT_TRUE(ERPIstIbanFeld(QStringLiteral("qr_iban")));
  EXPECT_TRUE(ERPIstIbanFeld(QStringLiteral("iban_alt")));
  EXPECT_FALSE(ERPIstIbanFeld(QStringLiteral("bic")));
}

TEST(Eingabepruefung, MarkeUndTooltip)
{
  QLineEdit e;
  e.setToolTip(QStringLiteral("Kreditlimit des Kunden"));
  ERPFeldFehlerSetzen(&e, QStringLiteral("Keine gültige Zahl: abc"));
  EXPECT_EQ(ERPFeldFehler(&e), QStringLiteral("Keine gültige Zahl: abc"));
  EXPECT_EQ(e.toolTip(), QStringLiteral("Keine gültige Zahl: abc"));
  EXPECT_TRUE(e.styleSheet().contains(QStringLiteral("border")));
  ERPFeldFehlerSetzen(&e, QStringLiteral("Keine gültige Zahl: abd"));
  ERPFeldFehlerSetzen(&e, QString());
  EXPECT_TRUE(ERPFeldFehler(&e).isEmpty());
  EXPECT_EQ(e.toolTip(), QStringLiteral("Kreditlimit des Kunden"));
  EXPECT_TRUE(e.styleSheet().isEmpty());
}

} // namespace
