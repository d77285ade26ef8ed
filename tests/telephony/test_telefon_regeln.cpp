// Number normalisation, country aliases and the rule lookup by calling code.
#include <gtest/gtest.h>

#include "kivServer.Telefonie.h"
#include "telephony/uERPTapi.h"

using namespace kivTelefonie;

namespace {

// Checks the telephone rules: digits taken from a typed number, country aliases, lookup of a
// country by code or leading digits, repair of telephony text, and agreement of the server's
// search digits with the client's. The rule table and its two hooks outlive a case, so the cases
// that touch them hold this guard, whose destructor forgets the rules even when an ASSERT leaves
// early. Most cases run a table of inputs and print the one that failed.
struct TelRegelnWaechter {
  ~TelRegelnWaechter() { ERPTelefonRegelnVergessen(); }
};

TKivERPTelefonLand TelLand(const char *ACode, const char *AVorwahl, const char *AAmt = "0")
{
  // Gueltig is left at its default; a successful lookup has to return it as true.
  TKivERPTelefonLand r;
  r.Code = QLatin1String(ACode);
  r.Vorwahl = QLatin1String(AVorwahl);
  r.Amtskennzahl = QLatin1String(AAmt);
  return r;
}

} // namespace

TEST(TelefonRegeln, Normalisierung)
{
  // Traced: "+49 (0)711 123456" has the digits 490711123456, and replacing the leading 49 with 0
  // gives 00711123456. Without "+" or "00" in front, a 49 may belong to the number itself and
  // stays.
  const struct {
    const char *Eingabe, *Erwartet;
  } faelle[] = {
      {"+49 (0)711 123456", "00711123456"}, // the bracketed zero stays: two leading zeros
      {"0049 711 123456", "0711123456"},
      {"49711123456", "49711123456"},       // no "+": unchanged
      {"+49 7112", "497112"},               // 6 digits: unchanged
      {"  +49 711 123456", "0711123456"},   // leading blanks are trimmed before the "+" test
      {"\t+49-711/12 34 56", "0711123456"},
      {"0711 / 12 34-56", "0711123456"},
      {"+43 1 234567", "431234567"},        // only the German code turns national
      {"Tel. abc", ""},
      {"", ""},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(TelefonNummerNormalisieren(QString::fromUtf8(f.Eingabe)), QLatin1String(f.Erwartet)) << f.Eingabe;
}

TEST(TelefonRegeln, LandCodeAliase)
{
  // Input is trimmed and compared without case, and blank input means Germany. What is no alias
  // comes back in upper case rather than being rejected, as "XY" and "Deutschland" show.
  const struct {
    const char *Eingabe, *Erwartet;
  } faelle[] = {{"", "DE"},   {"  ", "DE"}, {"d", "DE"},    {"uk", "GB"},  {"A", "AT"},  {"slo", "SI"}, {"CDN", "CA"},
                {"usa", "US"}, {"fin", "FI"}, {"L", "LU"},   {"ch", "CH"},  {"n", "NO"},  {"s", "SE"},   {"E", "ES"},
                {"XY", "XY"}, {" fr ", "FR"}, {"Deutschland", "DEUTSCHLAND"}};
  for (const auto &f : faelle)
    EXPECT_EQ(ERPTelefonLandCode(QString::fromUtf8(f.Eingabe)), QLatin1String(f.Erwartet)) << f.Eingabe;
}

TEST(TelefonRegeln, NachCodeUndNummer)
{
  TelRegelnWaechter w;
  // Holds only while no earlier case has left rules behind.
  EXPECT_FALSE(TelefonLandNachCode(QStringLiteral("DE")).Gueltig) << "no table yet";
  EXPECT_FALSE(ERPTelefonLandNachCode) << "hooks stay empty before a load";
  // ZZ shares 44 with GB and comes first; JM's four digits start with the US "1"; "XX" has no code.
  ERPTelefonRegelnSetzen({TelLand("ZZ", "44"), TelLand("DE", "49"), TelLand("GB", "44"), TelLand("US", "1", "1"),
                          TelLand("JM", "1876", "1"), TelLand("CA", "1", "1"), TelLand("XX", ""), TelLand("KZ", "7", "8"),
                          TelLand("RU", "7", "8")});
  ASSERT_TRUE(ERPTelefonLandNachCode);
  ASSERT_TRUE(ERPTelefonLandNachNummer);
  // An empty code goes through the same alias step as above and becomes DE.
  EXPECT_EQ(TelefonLandNachCode(QString()).Code, QStringLiteral("DE"));
  EXPECT_EQ(TelefonLandNachCode(QStringLiteral("d")).Code, QStringLiteral("DE"));
  EXPECT_TRUE(TelefonLandNachCode(QStringLiteral("d")).Gueltig);
  EXPECT_EQ(TelefonLandNachCode(QStringLiteral("uk")).Code, QStringLiteral("GB"));
  EXPECT_FALSE(TelefonLandNachCode(QStringLiteral("FR")).Gueltig);
  EXPECT_FALSE(TelefonLandNachCode(QStringLiteral("XX")).Gueltig) << "a row without calling code is not in the table";

  const struct {
    // The longest calling code wins: 18765551234 matches both 1 and 1876 and gives JM. Countries
    // sharing a code are not simply taken in table order: ZZ stands before GB and KZ before RU,
    // yet 44 gives GB and 7 gives RU. 999 matches no row.
    const char *Ziffern, *Code;
  } faelle[] = {{"442071234567", "GB"}, {"4971112345", "DE"}, {"12125551234", "US"}, {"18765551234", "JM"},
                {"74951234567", "RU"},  {"999", ""}};
  for (const auto &f : faelle) {
    const TKivERPTelefonLand r = TelefonLandNachNummer(QLatin1String(f.Ziffern));
    EXPECT_EQ(r.Code, QLatin1String(f.Code)) << f.Ziffern;
    // An expected empty code means no match, so only 999 must come back invalid.
    EXPECT_EQ(r.Gueltig, *f.Code != 0) << f.Ziffern;
  }
  // Through the phone field's hook.
  TKivERPTelefonLand h;
  // The hook returns its result through the second argument.
  ERPTelefonLandNachNummer(QStringLiteral("4412345"), h);
  EXPECT_EQ(h.Code, QStringLiteral("GB"));
  EXPECT_EQ(h.Amtskennzahl, QStringLiteral("0"));
}

TEST(TelefonRegeln, OfflineLaedtNichts)
{
  // Should the load set rules after all, the guard keeps them from the cases that follow.
  TelRegelnWaechter w;
  ERPTelefonRegelnLaden();
  EXPECT_FALSE(ERPTelefonLandNachCode);
  EXPECT_FALSE(ERPTelefonLandNachNummer);
}

TEST(TelefonRegeln, TapiTextReparieren)
{
  // Seven characters, one for each UTF-8 byte of the six-letter name.
  const QString utf8AlsBytes = QString::fromLatin1(QStringLiteral("Müller").toUtf8());
  EXPECT_EQ(ERPTapiTextReparieren(utf8AlsBytes), QStringLiteral("Müller"));
  // Here "ü" is the single value 0xFC, which is not valid UTF-8, so the text must not be decoded.
  EXPECT_EQ(ERPTapiTextReparieren(QStringLiteral("Müller")), QStringLiteral("Müller")) << "Latin-1 that is no UTF-8 stays";
  EXPECT_EQ(ERPTapiTextReparieren(QStringLiteral("Meier")), QStringLiteral("Meier"));
  EXPECT_EQ(ERPTapiTextReparieren(QStringLiteral("Łódź")), QStringLiteral("Łódź")) << "characters above 255 stay";
  // The explicit length of 11 keeps the null character inside the string; the text ends there and
  // its leading blanks go.
  EXPECT_EQ(ERPTapiVarText(QString::fromLatin1("  0711\0rest", 11)), QStringLiteral("0711"));
}

// The server searches with the same digits the client asks with.
TEST(TelefonRegeln, ServerZiffernWieClient)
{
  // Many entries sit at the edges of the prefix rule: a bare or incomplete "0049", and German
  // numbers just long or short enough to matter.
  const char *faelle[] = {"+49 (0)711 123456", "0049 711 123456", "0049123456", "00491234", "0049", "004",   "+49 123456",
                          "+49 1234567",       "+491234567",      " +49 30 1234567", "49 30 1234567", "0711 / 12 34-56", "+1 212 555 0123",
                          "12",                "",                "abc",       "+49 0",  "0171 5554444", "+4900000000"};
  for (const char *f : faelle) {
    const QString nummer = QString::fromUtf8(f);
    // Only the last seven digits count: "+49 (0)711 123456" becomes 00711123456 and then 1123456.
    // Shorter results such as "12" stay whole. A change to either normalisation has to be made in
    // the other too.
    EXPECT_EQ(kivServer::TelefonSuchZiffern(nummer), TelefonNummerNormalisieren(nummer).right(7)) << f;
  }
}
