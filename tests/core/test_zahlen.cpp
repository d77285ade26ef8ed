/*
 * Checks how numbers travel between stored text, which uses a decimal point, and the text a user
 * sees and types. FormatNumberDisplay turns the stored form into the user's form, and
 * FormatNumberInvariant reads that form back for storing. Both follow the format settings of the
 * process, so a test that switches them must put the German ones back, because others expect
 * German separators without setting them. The defaults per field are also kept for the whole
 * process, under a key made of table and field name.
 */
#include "core/uERPZahlen.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSprachen.h"

#include <gtest/gtest.h>

#include <cmath>

// Reads a number without knowing the user's language. If both separators occur, the last one is
// the decimal sign: "1,234.56" gives 1234.56. A single point is decimal, so "1.234" is 1.234,
// while repeated points count as grouping only if they form groups of three: "1.234.567" is read
// and "1.2.3" is refused. Values out of range and "INF" are refused too.
TEST(Zahlen, ParseNumberTextReadsWhatUsersType) {
  struct Fall { const char *Text; bool Ok; double Wert; };
  const Fall Faelle[] = {
      {"12,50 \u20ac", true, 12.5},     {"1.234,56 EUR", true, 1234.56}, {"1,234.56", true, 1234.56},
      {"50 %", true, 50},               {"-3,5", true, -3.5},            {"1.234.567", true, 1234567},
      {"1.234", true, 1.234},           {"1,234,567", false, 0},         {"", false, 0},
      {"EUR", false, 0},                {"  eur 7 ", true, 7},           {"1e3", true, 1000},
      {"abc", false, 0},                {"1.2.3", false, 0},             {"1e999", false, 0},
      {"INF", false, 0},                {"+,5", true, 0.5},              {"1\u00a0234,5", true, 1234.5},
  };
  for (const Fall &F : Faelle) {
    // Starts at 99 so that the check proves a failed read sets the result to 0 and does not leave
    // the old value.
    double W = 99;
    EXPECT_EQ(ParseNumberText(QString::fromUtf8(F.Text), W), F.Ok) << F.Text;
    EXPECT_DOUBLE_EQ(W, F.Wert) << F.Text;
  }
}

// With -1 the format decides the decimals: two for currency and percent, three for float, none for
// integer, so 1234.56 is rounded to 1235. Of these formats only currency groups thousands. Text
// that is not a number, or has no format, is returned unchanged.
TEST(Zahlen, FormatNumberDisplay) {
  EXPECT_EQ(FormatNumberDisplay("1234.56", "currency", -1), "1.234,56");
  EXPECT_EQ(FormatNumberDisplay("1234.56", "float", -1), "1234,560");
  EXPECT_EQ(FormatNumberDisplay("1234.56", "integer", -1), "1235");
  EXPECT_EQ(FormatNumberDisplay("1234.56", "percent", -1), "1234,56");
  EXPECT_EQ(FormatNumberDisplay("1234567.6", "Currency", 0), "1.234.568");
  EXPECT_EQ(FormatNumberDisplay("-1234.5", "currency", 1), "-1.234,5");
  EXPECT_EQ(FormatNumberDisplay("1234.56", "", -1), "1234.56");
  EXPECT_EQ(FormatNumberDisplay("kein Wert", "currency", 2), "kein Wert");
  EXPECT_EQ(FormatNumberDisplay("  ", "currency", 2), "  ");
}

TEST(Zahlen, FormatNumberInvariant) {
  EXPECT_EQ(FormatNumberInvariant("1.234,5", "currency", -1), "1234.50");
  // Given decimals win over the format: an integer with two decimals keeps them.
  EXPECT_EQ(FormatNumberInvariant("1.234,5", "integer", 2), "1234.50");
  EXPECT_EQ(FormatNumberInvariant("1.234.567,25", "float", -1), "1234567.250");
  EXPECT_EQ(FormatNumberInvariant(" 12,7 ", "integer", -1), "13");
  // Without a format the text is only trimmed and its comma stays; the same trimming applies to
  // text that is not a number.
  EXPECT_EQ(FormatNumberInvariant(" 12,7 ", "", -1), "12,7");
  EXPECT_EQ(FormatNumberInvariant(" x ", "float", -1), "x");
}

TEST(Zahlen, EffectiveDecimalsAndAlignment) {
  // Zero is a real setting, meaning no decimals. Only a negative value asks for the default of the
  // format.
  EXPECT_EQ(EffectiveDecimals("currency", 0), 0);
  EXPECT_EQ(EffectiveDecimals("currency", -1), 2);
  EXPECT_EQ(EffectiveDecimals("INTEGER", -1), 0);
  EXPECT_EQ(EffectiveDecimals("Float", -1), 3);
  EXPECT_EQ(EffectiveDecimals("", -1), 2);
  EXPECT_EQ(EffectiveDecimals("float", 5), 5);
  EXPECT_EQ(DefaultAlignment("Percent"), "right");
  EXPECT_EQ(DefaultAlignment("text"), "");
  EXPECT_EQ(DefaultAlignment(""), "");
}

TEST(Zahlen, FeldVorgabenStoreAndFind) {
  // Table and field names are found without regard to case; format and alignment are stored
  // trimmed and in lower case.
  SetFeldVorgabe("Artikel_T", "Preis", " Currency ", 2, " Right ");
  const TERPFeldVorgabe V = GetFeldVorgabe("ARTIKEL_t", "pREIS");
  EXPECT_EQ(V.Format, "currency");
  EXPECT_EQ(V.Dezimal, 2);
  EXPECT_EQ(V.Ausrichtung, "right");
  EXPECT_TRUE(V.IstZahl());
  // A format that is not a number format is stored as empty, so the field does not count as a
  // number.
  SetFeldVorgabe("artikel_t", "notiz", " Text ", -1, "");
  EXPECT_EQ(GetFeldVorgabe("artikel_t", "notiz").Format, "");
  EXPECT_FALSE(GetFeldVorgabe("artikel_t", "notiz").IstZahl());
  // Replacing keeps one entry per key.
  SetFeldVorgabe("artikel_t", "preis", "float", 4, "");
  EXPECT_EQ(GetFeldVorgabe("artikel_t", "preis").Dezimal, 4);
  // Unknown keys and empty names give the empty record.
  const TERPFeldVorgabe Leer = GetFeldVorgabe("artikel_t", "");
  EXPECT_EQ(Leer.Format, "");
  // An unknown field reports 0 decimals, not the -1 that means "use the default of the format".
  EXPECT_EQ(Leer.Dezimal, 0);
  EXPECT_EQ(GetFeldVorgabe("", "preis").Format, "");
  EXPECT_EQ(GetFeldVorgabe("unbekannt", "x").Dezimal, 0);
  // The key is lower-cased but not trimmed, so names that differ in spaces are different keys.
  EXPECT_EQ(FeldVorgabeKey(" Ab", "C "), " ab|c ");
}

TEST(Zahlen, LoadFeldVorgabenJson) {
  // The text starts with a byte-order mark, which must not disturb the reading. Entries of the
  // wrong kind, the 5 in the list and the 3 in place of a list, are skipped while the rest is
  // loaded. Missing decimals become -1, and decimals written as text ("1") are read as a number.
  LoadFeldVorgabenJson(QString::fromUtf8(
      "\xEF\xBB\xBF{\"lager_j\": [{\"key\": \"Menge\", \"fmt\": \"float\", \"dec\": 4, \"align\": \"Left\"},"
      " 5, {\"key\": \"wert\", \"fmt\": \"currency\"}], \"skip\": 3, \"other_j\": [{\"key\": \"n\", \"dec\": \"1\"}]}"));
  EXPECT_EQ(GetFeldVorgabe("lager_j", "menge").Dezimal, 4);
  EXPECT_EQ(GetFeldVorgabe("lager_j", "menge").Ausrichtung, "left");
  EXPECT_EQ(GetFeldVorgabe("lager_j", "wert").Dezimal, -1);
  EXPECT_TRUE(GetFeldVorgabe("lager_j", "wert").IstZahl());
  EXPECT_EQ(GetFeldVorgabe("other_j", "n").Dezimal, 1);
  EXPECT_NO_THROW(LoadFeldVorgabenJson(""));
  EXPECT_NO_THROW(LoadFeldVorgabenJson("{kaputt"));
  // Empty or malformed text is ignored, but valid JSON whose root is not an object raises.
  EXPECT_THROW(LoadFeldVorgabenJson("[1, 2]"), EConvertError);
}

namespace {

// Switches the process format settings for one test and puts the German default back.
class ZahlenInSprache : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override { SetFormatSettings(FormatSettingsFuerSprache(QString::fromLatin1(GetParam()))); }
  void TearDown() override { SetFormatSettings(GermanFormatSettings()); }
};

struct TAnzeigeFall {
  const char *Gespeichert, *Format;
  int Dezimal;
  const char *Deutsch, *Englisch;
  const char *Zurueck; // what the shown text is stored as after the user left it unchanged
};

// Stored texts as the server delivers them, shown in the user's form.
const TAnzeigeFall kAnzeige[] = {
    {"3.95", "currency", 2, "3,95", "3.95", "3.95"},
    {"1234.56", "currency", -1, "1.234,56", "1,234.56", "1234.56"},
    {"-1234.5", "currency", 2, "-1.234,50", "-1,234.50", "-1234.50"},
    {"1234567", "currency", 0, "1.234.567", "1,234,567", "1234567"},
    {"0.5", "percent", 1, "0,5", "0.5", "0.5"},
    {"1234.5678", "float", -1, "1234,568", "1234.568", "1234.568"},
    // Amounts are grouped, plain numbers and integers (counts, ids) never are.
    {"10042", "integer", -1, "10042", "10042", "10042"},
    {"-7", "integer", -1, "-7", "-7", "-7"},
    // "1.234" from the server is one and a bit, whatever the user's separators are.
    {"1.234", "float", 3, "1,234", "1.234", "1.234"},
    {"", "currency", 2, "", "", ""},
    {"n/a", "currency", 2, "n/a", "n/a", "n/a"},
};

} // namespace

// Each row goes there and back: "3.95" is shown as "3,95" in German, and that text must be stored
// as "3.95" again. Rounding for display does reach the stored text: "1234.5678" comes back as
// "1234.568".
TEST_P(ZahlenInSprache, StoredNumbersShowInTheUsersFormAndComeBackExactly) {
  const bool deutsch = QString::fromLatin1(GetParam()) == QLatin1String("de");
  for (const TAnzeigeFall &f : kAnzeige) {
    const QString gezeigt = FormatNumberDisplay(f.Gespeichert, f.Format, f.Dezimal);
    EXPECT_EQ(gezeigt, QString::fromUtf8(deutsch ? f.Deutsch : f.Englisch)) << f.Gespeichert << " " << f.Format;
    // What the field shows is read back to the same value: no lost decimals, no 3,95 -> 395.
    EXPECT_EQ(FormatNumberInvariant(gezeigt, f.Format, f.Dezimal), QString::fromLatin1(f.Zurueck))
        << gezeigt.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(DeutschUndEnglisch, ZahlenInSprache, ::testing::Values("de", "en"));

// The user's own form is tried first and the tolerant reading second. In German "1.234" is a whole
// group and gives 1234.00, but "3.95" has no group of three, so its point is taken as the decimal
// sign.
TEST(Zahlen, TypedTextsAreReadInTheUsersFormFirst) {
  struct Fall {
    const char *Sprache, *Getippt, *Gespeichert;
  };
  const Fall faelle[] = {
      {"de", "3,95", "3.95"},         {"de", "1.234,56", "1234.56"}, {"de", "1.234", "1234.00"},
      {"de", "-1.234,5", "-1234.50"}, {"de", "3.95", "3.95"},        {"de", "12.5", "12.50"},
      {"de", "1.234,56 €", "1234.56"}, {"en", "3.95", "3.95"},       {"en", "1,234.56", "1234.56"},
      {"en", "1,234", "1234.00"},     {"en", "-1,234.5", "-1234.50"}, {"en", "3,95", "3.95"},
      {"fr", "1 234,56", "1234.56"},  {"es", "1.234,56", "1234.56"},
  };
  for (const Fall &f : faelle) {
    SetFormatSettings(FormatSettingsFuerSprache(QString::fromLatin1(f.Sprache)));
    EXPECT_EQ(FormatNumberInvariant(QString::fromUtf8(f.Getippt), "currency", 2), QString::fromLatin1(f.Gespeichert))
        << f.Sprache << " " << f.Getippt;
  }
  SetFormatSettings(GermanFormatSettings());
}

// The strict reading: groups after the first must have exactly three digits, the first has one to
// three, and a digit must stand before the decimal sign. The settings are passed in, so the
// English form can be tested while the process stays German.
TEST(Zahlen, ParseNumberUserFormTakesOnlyWholeGroups) {
  double w = 0;
  const TFormatSettings &de = GermanFormatSettings();
  EXPECT_TRUE(ParseNumberUserForm("1.234.567,5", de, w));
  EXPECT_DOUBLE_EQ(w, 1234567.5);
  EXPECT_TRUE(ParseNumberUserForm("-0,25", de, w));
  EXPECT_DOUBLE_EQ(w, -0.25);
  for (const char *schlecht : {"12.34", "1.23,4", "1234.567", ".5", "1,2,3", "", "abc", "1.2345"})
    EXPECT_FALSE(ParseNumberUserForm(schlecht, de, w)) << schlecht;
  EXPECT_TRUE(ParseNumberUserForm("1,234.5", EnglishFormatSettings(), w));
  EXPECT_DOUBLE_EQ(w, 1234.5);
  EXPECT_FALSE(ParseNumberUserForm("1.234,5", EnglishFormatSettings(), w));
}

// For numbers without a format: nothing is rounded, padded or grouped. Only a plain stored number
// has its point replaced, as in "3.95" to "3,95"; "1.2.3", "1e5" and "ABC-1" pass through
// untouched.
TEST(Zahlen, FormatNumberPlainChangesOnlyTheDecimalPointOfStoredNumbers) {
  struct Fall {
    const char *Sprache, *Gespeichert, *Gezeigt;
  };
  const Fall faelle[] = {
      {"de", "3.95", "3,95"},   {"de", "-12.5", "-12,5"}, {"de", "10042", "10042"},  {"de", "1.2.3", "1.2.3"},
      {"de", "1e5", "1e5"},     {"de", "", ""},           {"de", "3,95", "3,95"},    {"de", "ABC-1", "ABC-1"},
      {"en", "3.95", "3.95"},   {"fr", "3.95", "3,95"},
  };
  for (const Fall &f : faelle) {
    SetFormatSettings(FormatSettingsFuerSprache(QString::fromLatin1(f.Sprache)));
    EXPECT_EQ(FormatNumberPlain(f.Gespeichert), QString::fromLatin1(f.Gezeigt)) << f.Sprache << " " << f.Gespeichert;
  }
  // Puts the German settings back after the last row, which leaves French ones active.
  SetFormatSettings(GermanFormatSettings());
}
