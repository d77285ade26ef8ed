// Report parameters: JSON text and value checks.
#include "report/model/kivReport.Core.Elements.h"
#include "report/model/kivReport.Core.Parameters.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

using namespace kivReport;

namespace {
// Turns the message of an EkrError into the return value, so a test can compare the full text with
// EXPECT_EQ. An action that runs through yields the fixed marker below, which matches none of the
// expected messages, so a missing error fails the comparison. Other exception types are not caught
// here and fail the test itself.
QString ErrorOfParameters(const std::function<void()> &AAction)
{
  try {
    AAction();
  } catch (const EkrError &e) {
    return e.Message();
  }
  return QStringLiteral("(kein Fehler)");
}
// The fixed name "p" gives error texts a known start: without a caption they begin with "p:", with
// one they begin with the caption, as the "Kunde:" case shows.
TkrReportParameter Param(TkrParameterType AType, bool ARequired = false, const QString &ACaption = {})
{
  TkrReportParameter p;
  p.Name = "p";
  p.Caption = ACaption;
  p.ParamType = AType;
  p.Required = ARequired;
  return p;
}
} // namespace

TEST(ReportParameters, JsonRoundTrip)
{
  TkrReportParameters params;
  // An empty list is written as an empty string, not as "[]".
  EXPECT_EQ(KrParametersToJson(params), "");
  TkrReportParameter a;
  a.Name = "von";
  a.Caption = "Von Datum";
  a.ParamType = TkrParameterType::ptDate;
  a.DefaultValue = "2024-01-01";
  a.Required = true;
  // ParamType stays unset here, and the expected text shows "text" as the default. The name tests
  // letters outside ASCII.
  TkrReportParameter b;
  b.Name = QString::fromUtf8("Größe");
  b.Options = {"S", "M"};
  params = {a, b};
  const QString json = KrParametersToJson(params);
  // Key order and omissions count: "required" appears for a, which sets it, and "options" for b,
  // while an empty caption and default are still written.
  EXPECT_EQ(json, "[{\"name\":\"von\",\"caption\":\"Von Datum\",\"type\":\"date\",\"default\":\"2024-01-01\","
                  "\"required\":true},{\"name\":\"Gr\\u00F6\\u00DFe\",\"caption\":\"\",\"type\":\"text\","
                  "\"default\":\"\",\"options\":[\"S\",\"M\"]}]");
  TkrReportParameters back;
  KrParametersFromJson(json, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(KrParametersToJson(back), json);
  // Reading is lenient about entries: the bare 1 is skipped, the type matches in capitals, and 1
  // and true become option texts. The two parameters replace the two already in the list, so the
  // size is 2, not 4.
  KrParametersFromJson("[1, {\"name\":\"x\",\"type\":\"INTEGER\",\"options\":[1,true,\"a\"]}, {\"name\":\"y\"}]", back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].ParamType, TkrParameterType::ptInteger);
  EXPECT_EQ(back[0].Options, QStringList({"1", "true", "a"}));
  EXPECT_EQ(back[1].ParamType, TkrParameterType::ptText);
  KrParametersFromJson("  ", back);
  EXPECT_TRUE(back.empty());
}

TEST(ReportParameters, JsonErrorsAreAllOrNothing)
{
  TkrReportParameters params{Param(TkrParameterType::ptText)};
  // Names that differ in case alone count as duplicates; the message quotes the second spelling.
  EXPECT_EQ(ErrorOfParameters([&] { KrParametersFromJson("[{\"name\":\"a\"},{\"name\":\"A\"}]", params); }),
            "Parameter: \"A\" ist doppelt.");
  EXPECT_EQ(ErrorOfParameters([&] { KrParametersFromJson("[{\"name\":\"1a\"}]", params); }),
            "Parameter: \"1a\" ist kein gültiger Name (Buchstaben, Ziffern, _).");
  EXPECT_EQ(ErrorOfParameters([&] { KrParametersFromJson("[{\"name\":\"a\",\"type\":\"money\"}]", params); }),
            "Parameter a: unbekannter Typ \"money\".");
  EXPECT_EQ(ErrorOfParameters([&] { KrParametersFromJson("{}", params); }), "Parameter: ungültiger Wert (JSON-Liste erwartet).");
  EXPECT_EQ(ErrorOfParameters([&] { KrParametersFromJson("[{\"name\":\"a\"", params); }),
            "Parameter: ungültiger Wert (JSON-Liste erwartet).");
}

TEST(ReportParameters, ValueChecks)
{
  // Each row pairs raw input with its normalised text. Integers lose blanks, plus sign and leading
  // zeros, a decimal comma becomes a point, and a timestamp is cut to its date. Text keeps its
  // blanks.
  const struct {
    TkrParameterType Type;
    const char *Input;
    const char *Result;
  } ok[] = {
      {TkrParameterType::ptInteger, " 007 ", "7"},
      {TkrParameterType::ptInteger, "+5", "5"},
      {TkrParameterType::ptNumber, "1,5", "1.5"},
      {TkrParameterType::ptNumber, "1.5", "1.5"},
      {TkrParameterType::ptNumber, "-2", "-2"},
      {TkrParameterType::ptDate, "01.03.2024", "2024-03-01"},
      {TkrParameterType::ptDate, "2024-03-01", "2024-03-01"},
      {TkrParameterType::ptDate, "2024-03-01T10:00:00Z", "2024-03-01"},
      {TkrParameterType::ptBoolean, "Ja", "true"},
      {TkrParameterType::ptBoolean, "1", "true"},
      {TkrParameterType::ptBoolean, "NEIN", "false"},
      {TkrParameterType::ptText, "  frei  ", "  frei  "},
      {TkrParameterType::ptInteger, "   ", ""},
  };
  for (const auto &c : ok)
    EXPECT_EQ(KrCheckParameterValue(Param(c.Type), QString::fromUtf8(c.Input)), QString::fromUtf8(c.Result)) << c.Input;
  // Blank input counts as no value, which becomes an error once the parameter is required.
  EXPECT_EQ(ErrorOfParameters([] { KrCheckParameterValue(Param(TkrParameterType::ptInteger, true, "Kunde"), " "); }),
            "Kunde: bitte einen Wert angeben.");
  EXPECT_EQ(ErrorOfParameters([] { KrCheckParameterValue(Param(TkrParameterType::ptInteger), "1.5"); }),
            "p: \"1.5\" ist keine Ganzzahl.");
  // A grouping point together with a decimal comma is refused, although "1,5" and "1.5" both pass.
  EXPECT_EQ(ErrorOfParameters([] { KrCheckParameterValue(Param(TkrParameterType::ptNumber), "1.234,5"); }),
            "p: \"1.234,5\" ist keine Zahl.");
  // The pattern fits, but February has no 31st day, so the calendar is checked too.
  EXPECT_EQ(ErrorOfParameters([] { KrCheckParameterValue(Param(TkrParameterType::ptDate), "31.02.2024"); }),
            "p: \"31.02.2024\" ist kein Datum (TT.MM.JJJJ).");
  EXPECT_EQ(ErrorOfParameters([] { KrCheckParameterValue(Param(TkrParameterType::ptBoolean), " yes "); }),
            "p: \"yes\" ist kein Ja/Nein-Wert.");
  TkrReportParameter choice = Param(TkrParameterType::ptText);
  choice.Options = {"Rot", "Blau"};
  EXPECT_EQ(KrCheckParameterValue(choice, "Rot"), "Rot");
  // Options are compared with regard to case.
  EXPECT_EQ(ErrorOfParameters([&] { KrCheckParameterValue(choice, "rot"); }), "p: \"rot\" steht nicht in der Auswahlliste.");
  TkrReportParameter intChoice = Param(TkrParameterType::ptInteger);
  intChoice.Options = {"1"};
  EXPECT_EQ(KrCheckParameterValue(intChoice, "2"), "2");   // options bind text parameters only
}
