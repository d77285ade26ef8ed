// Scripts, directions and shaping runs: the code-point tables, the run builder's steps and its
// edge cases, the run key byte for byte and the token summary.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextScripts.h"
#include "text_fallback_util.h"

using namespace kivHtml;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TFontMachine;

namespace {

QString ScriptsTestMd5(const QString &AText)
{
  return QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ScriptsTestJoined(const std::vector<THtmlTextShapingRun> &ARuns)
{
  QString s;
  for (const THtmlTextShapingRun &r : ARuns)
    s += r.Text;
  return s;
}

} // namespace

TEST(HtmlTextScripts, ScriptAndDirectionOfCodePoints)
{
  const std::tuple<char32_t, const char *, int> cases[] = {
      {U'a', "latin", 1},       {U'7', "latin", 1},        {0x00E9, "latin", 1},     {0x0301, "inherited", 0},
      {0xFE0F, "inherited", 0}, {0x1F3FB, "inherited", 0}, {0x200D, "inherited", 0}, {0x200E, "inherited", 1},
      {0x200F, "inherited", 2}, {0x061C, "inherited", 2},  {0x202B, "inherited", 0}, {0x1F600, "emoji", 0},
      {0x2764, "emoji", 0},     {0x05D0, "hebrew", 2},     {0xFB1D, "hebrew", 2},    {0x0627, "arabic", 2},
      {0x0661, "arabic", 1},    {0x06F5, "arabic", 1},     {0xFEFC, "arabic", 2},    {0x0915, "indic", 1},
      {0x0E01, "thai", 1},      {0x0E81, "lao", 1},        {0x1000, "myanmar", 1},   {0x1780, "khmer", 1},
      {0x65E5, "cjk", 1},       {0x3042, "cjk", 1},        {0xAC00, "cjk", 1},       {0xFF21, "latin", 1},
      {0x0410, "common", 1},    {0x03B1, "common", 1},     {U' ', "common", 0},      {0x00B1, "common", 0},
      {0x0660, "arabic", 1},    {0x10400, "common", 0},    {0x00AA, "latin", 1},     {0x2160, "latin", 0}};
  for (const auto &[cp, script, direction] : cases) {
    EXPECT_EQ(ScriptOfCodePoint(cp), QString::fromLatin1(script)) << std::hex << uint32_t(cp);
    EXPECT_EQ(StrongDirectionOfCodePoint(cp), direction) << std::hex << uint32_t(cp);
  }
  EXPECT_TRUE(IsComplexScript(u"Arabic"));
  EXPECT_FALSE(IsComplexScript(u"hebrew"));
  EXPECT_TRUE(IsNeutralScript(u"INHERITED"));
  EXPECT_EQ(ScriptOfText(QString::fromUtf16(u"\u200F 12 \u05D0")), "latin");
  EXPECT_EQ(ScriptOfText(" .,"), "common");
  EXPECT_EQ(FirstStrongTextDirection(QString::fromUtf16(u"\u202B .\u05D0a")), 2);
  EXPECT_EQ(FirstStrongTextDirection(" .-"), 0);
}

TEST(HtmlTextScripts, TextTests)
{
  EXPECT_TRUE(IsOnlyBidiEmbeddingControls(QString::fromUtf16(u"\u202A\u2069")));
  EXPECT_FALSE(IsOnlyBidiEmbeddingControls(QString::fromUtf16(u"\u202A\u200E")));
  EXPECT_FALSE(IsOnlyBidiEmbeddingControls(""));
  EXPECT_TRUE(HasJoinerOrVariationSelector(QString::fromUtf16(u"a\u200Cb")));
  EXPECT_FALSE(HasJoinerOrVariationSelector("ab"));
  EXPECT_TRUE(HasComplexClusters(QString::fromUtf16(u"e\u0301")));
  EXPECT_TRUE(HasComplexClusters(QString::fromUtf16(u"\U0001F600")));
  EXPECT_FALSE(HasComplexClusters("abc"));
  EXPECT_FALSE(HasComplexClusters(""));
  EXPECT_TRUE(TextHasEmoji(QString::fromUtf16(u"ok \u00A9\uFE0F")));
  EXPECT_FALSE(TextHasEmoji(QString::fromUtf16(u"ok \u00A9")));
  // Keycaps start with an ASCII character; the emoji lies in the marks after it.
  EXPECT_TRUE(TextHasEmoji(QString::fromUtf16(u"Taste #\uFE0F\u20E3")));
  EXPECT_TRUE(TextHasEmoji(QString::fromUtf16(u"1\u20E3")));
  EXPECT_TRUE(TextHasEmoji(QString::fromUtf16(u"gr\u00FC\u00DFe \U0001F600")));
  EXPECT_FALSE(TextHasEmoji(QStringLiteral("#1* ~ plain ASCII 0-9")));
  EXPECT_FALSE(TextHasEmoji(QString::fromUtf16(u"gr\u00FC\u00DFe \u00A8")));
}

TEST(HtmlTextScripts, RunEdgeCases)
{
  TAvailabilityGuard guard(nullptr);
  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns("", "Arial", 0, runs);
  EXPECT_TRUE(runs.empty());
  BuildTextShapingRuns(QString::fromUtf16(u"\u200F"), "Arial", 0, runs);
  EXPECT_TRUE(runs.empty());

  // Latin, a space and Arabic: the space stays with the Latin run.
  BuildTextShapingRuns(QString::fromUtf16(u"abc \u0627\u0628\u062C"), "Arial", 0, runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Text, "abc ");
  EXPECT_EQ(runs[0].ScriptTag, "latin");
  EXPECT_EQ(runs[0].TextDirection, 1);
  EXPECT_EQ(runs[0].ClusterCount, 4);
  EXPECT_FALSE(runs[0].NeedsComplexShaping);
  EXPECT_EQ(runs[1].ScriptTag, "arabic");
  EXPECT_EQ(runs[1].TextDirection, 2);
  EXPECT_TRUE(runs[1].NeedsComplexShaping);
  // The base direction became 1: the key equals the one built with base 1.
  EXPECT_EQ(MakeTextShapingRunsKey(runs, 0), MakeTextShapingRunsKey(runs, 1));
  EXPECT_NE(MakeTextShapingRunsKey(runs, 1), MakeTextShapingRunsKey(runs, 2));

  // A keycap is one emoji cluster.
  BuildTextShapingRuns(QString::fromUtf16(u"1\uFE0F\u20E3"), "", 0, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].ScriptTag, "emoji");
  EXPECT_EQ(runs[0].ClusterCount, 1);
  EXPECT_EQ(runs[0].FontFamily, "Segoe UI Emoji");

  // A combining accent stays with its letter; a lone mark at the start takes the next script.
  BuildTextShapingRuns(QString::fromUtf16(u"e\u0301x"), "", 0, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].ClusterCount, 2);
  BuildTextShapingRuns(QString::fromUtf16(u"\u0301\u05D0\u05D1"), "", 0, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].ScriptTag, "hebrew");
  EXPECT_EQ(runs[0].TextDirection, 2);

  // Neutrals between two right-to-left words take their direction; between opposite strong
  // directions they stay with the current run.
  BuildTextShapingRuns(QString::fromUtf16(u"\u05D0 - \u05D1 x"), "", 1, runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Text, QString::fromUtf16(u"\u05D0 - \u05D1 "));
  EXPECT_EQ(runs[1].Text, "x");

  // Ignorable code points are gone from the runs.
  BuildTextShapingRuns(QString::fromUtf16(u"a\u202Bb\u202Cc"), "", 0, runs);
  EXPECT_EQ(ScriptsTestJoined(runs), "abc");
}

// The run builder and the width routine read printable ASCII and Latin-1 units (without the
// soft hyphen) as clusters of one unit from tables; that holds only while the general break
// rules agree for every pair of such units and at the end of a text.
TEST(HtmlTextScripts, SimpleUnitsAreClustersOfTheirOwn)
{
  QList<char16_t> simple;
  for (char16_t u = 0; u < 0x180; ++u)
    if (IsSimpleClusterUnit(u))
      simple.append(u);
  ASSERT_EQ(simple.size(), 95 + 95);
  EXPECT_FALSE(IsSimpleClusterUnit(u'\r'));
  EXPECT_FALSE(IsSimpleClusterUnit(0xAD));
  for (const char16_t a : simple) {
    const QString one(1, QChar(a));
    EXPECT_EQ(GraphemeClusterLengthAt(one, 1), 1) << int(a);
    EXPECT_EQ(IsSimpleUnitEmoji(a), IsEmojiCluster(one)) << int(a);
    for (const char16_t b : simple) {
      const QString pair = one + QChar(b);
      ASSERT_EQ(GraphemeClusterLengthAt(pair, 1), 1) << int(a) << " " << int(b);
      ASSERT_TRUE(IsSingleUnitClusterAt(pair, 0));
    }
  }
  // A following unit outside the set may join the cluster, so the table is not used there.
  EXPECT_FALSE(IsSingleUnitClusterAt(u"e\u0301", 0));
  EXPECT_FALSE(IsSingleUnitClusterAt(u"a\r\n", 1));
  EXPECT_FALSE(IsSingleUnitClusterAt(u"1\uFE0F", 0));
  EXPECT_TRUE(IsSingleUnitClusterAt(u"ab", 1));
  EXPECT_FALSE(IsSingleUnitClusterAt(u"ab", 2));

  // Runs of texts that mix table-read units with units read by the general rules.
  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns(QString::fromUtf16(u"Caf\u00E9 e\u0301 1\uFE0F\u20E3 \u00A9\u00AE x"), "", 0, runs);
  ASSERT_FALSE(runs.empty());
  int clusters = 0;
  for (const THtmlTextShapingRun &r : runs)
    clusters += r.ClusterCount;
  EXPECT_EQ(clusters, GraphemeClusterCount(QString::fromUtf16(u"Caf\u00E9 e\u0301 1\uFE0F\u20E3 \u00A9\u00AE x")));
  EXPECT_EQ(ScriptsTestJoined(runs), QString::fromUtf16(u"Caf\u00E9 e\u0301 1\uFE0F\u20E3 \u00A9\u00AE x"));
  BuildTextShapingRuns(QString::fromUtf16(u"Gr\u00FC\u00DFe, Nr.\u00A012"), "Arial", 0, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].ClusterCount, 13);
  EXPECT_EQ(runs[0].TextDirection, 1);
  EXPECT_FALSE(runs[0].NeedsComplexShaping);
}

TEST(HtmlTextScripts, NeutralsAndFamiliesFollowTheScript)
{
  TFontMachine machine(kivTextTest::WindowsFamilies());
  TAvailabilityGuard guard(machine.Function());
  std::vector<THtmlTextShapingRun> runs;
  // A leading bracket takes the Thai script and its family.
  BuildTextShapingRuns(QString::fromUtf16(u"(\u0E2A\u0E27) ok"), "Arial", 0, runs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Text, QString::fromUtf16(u"(\u0E2A\u0E27) "));
  EXPECT_EQ(runs[0].ScriptTag, "thai");
  EXPECT_EQ(runs[0].FontFamily, "Leelawadee UI");
  EXPECT_EQ(runs[1].FontFamily, "Arial");
  // Neighbouring emoji with joiners stay one cluster each and share the emoji family.
  BuildTextShapingRuns(QString::fromUtf16(u"\U0001F468\U0001F3FD\u200D\U0001F4BB\U0001F600"), "Arial", 0, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].ClusterCount, 2);
  EXPECT_TRUE(runs[0].NeedsComplexShaping);
}

TEST(HtmlTextScripts, RunKeyByteForByte)
{
  std::vector<THtmlTextShapingRun> runs(2);
  runs[0] = {"Hallo ", " Latin", " Segoe UI ", 1, 6, false};
  runs[1] = {QString::fromUtf16(u"\u0645\u0631"), "arabic", "Tahoma", 2, 2, true};
  const QString plain = "base=2|count=2|r=" + ScriptsTestMd5("Hallo ") + ":latin:segoe ui:1:6:0|r=" +
                        ScriptsTestMd5(QString::fromUtf16(u"\u0645\u0631")) + ":arabic:tahoma:2:2:1";
  EXPECT_EQ(MakeTextShapingRunsKey(runs, 2), ScriptsTestMd5(plain));
  EXPECT_EQ(MakeTextShapingRunsKey({}, 0), ScriptsTestMd5("base=1|count=0"));

  // Pieces that are not plain ASCII go through Qt's own trimming, lower-casing and UTF-8: blanks
  // beyond ASCII at the edges, capitals beyond ASCII, a text longer than a short key, a lone
  // surrogate, an empty family and negative numbers.
  struct TRunCase {
    THtmlTextShapingRun Run;
    QString Expected; // the piece after "|r=" and the text's digest
  };
  const QString longText = QString(300, u'x') + QString::fromUtf16(u"é");
  const QList<TRunCase> cases = {
      {{"a", "\tLATIN\n", "\u00a0Helvetica Neue\u00a0", 1, 1, false}, ":latin:helvetica neue:1:1:0"},
      {{"b", "greek", QString::fromUtf16(u"ÄRIAL Δ"), 1, 2, true}, QString::fromUtf16(u":greek:ärial δ:1:2:1")},
      {{longText, "latin", "", -1, -7, false}, ":latin::-1:-7:0"},
      {{QString(QChar(0xD800)), "common", QString(QChar(0xDC00)) + "X", 2, 1, false},
       ":common:" + QString(QChar(0xDC00)) + "x:2:1:0"},
  };
  for (const TRunCase &c : cases) {
    const QString expected = "base=1|count=1|r=" + ScriptsTestMd5(c.Run.Text) + c.Expected;
    EXPECT_EQ(MakeTextShapingRunsKey({c.Run}, 0), ScriptsTestMd5(expected)) << c.Expected.toStdString();
  }

  // Keys of word-size lists are kept per thread by everything they are made of: asked again, and
  // for lists whose pieces only shift between the text and the other fields, each list keeps its
  // own key.
  const std::vector<std::vector<THtmlTextShapingRun>> lists = {
      {{"ab", "latin", "arial", 1, 2, false}},
      {{"a", "blatin", "arial", 1, 2, false}},
      {{"ab", "latin", "arial", 1, 2, true}},
      {{"ab", "latin", "arial", 1, 2, false}, {"c", "latin", "arial", 1, 1, false}},
      {{"ab", "latin", "arial:1:2:0|r=x", 1, 2, false}},
      {{QString(400, u'y'), "latin", "arial", 1, 400, false}}, // too long to be kept
  };
  for (int round = 0; round < 2; ++round)
    for (const std::vector<THtmlTextShapingRun> &list : lists) {
      QString plain = "base=1|count=" + QString::number(list.size());
      for (const THtmlTextShapingRun &run : list)
        plain += "|r=" + ScriptsTestMd5(run.Text) + ":" + run.ScriptTag + ":" + run.FontFamily + ":" +
                 QString::number(run.TextDirection) + ":" + QString::number(run.ClusterCount) + ":" +
                 (run.NeedsComplexShaping ? "1" : "0");
      EXPECT_EQ(MakeTextShapingRunsKey(list, 1), ScriptsTestMd5(plain)) << plain.toStdString();
    }
  EXPECT_EQ(MakeTextShapingRunsKey(lists[0], 0), MakeTextShapingRunsKey(lists[0], 1));
}

TEST(HtmlTextScripts, TokenSummary)
{
  TFontMachine machine(kivTextTest::WindowsFamilies());
  TAvailabilityGuard guard(machine.Function());
  bool complex = false;
  QString signature, family, primary;
  int count = -1;
  SummarizeTokenShaping(QString::fromUtf16(u"12 \u0645\u0631\u062D\u0628\u0627"), "Arial", 0, complex, signature, count,
                        family, primary);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(complex);
  EXPECT_EQ(primary, "latin");
  EXPECT_EQ(family, "");  // Arial for the digits, Segoe UI for the Arabic
  EXPECT_EQ(signature.size(), 32);

  SummarizeTokenShaping("Rechnung", "Calibri", 0, complex, signature, count, family, primary);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(complex);
  EXPECT_EQ(family, "Calibri");
  EXPECT_EQ(primary, "latin");

  SummarizeTokenShaping(QString::fromUtf16(u"\u200E"), "Calibri", 0, complex, signature, count, family, primary);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(primary, "common");
  EXPECT_EQ(signature, ScriptsTestMd5("base=1|count=0"));
}
