// Layout text, list markers, editor tab attributes and the px readers; the Roman numerals are
// checked against python3-roman.
#include <gtest/gtest.h>

#include <QProcess>

#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutText.h"
#include "layout_test_util.h"

using namespace kivHtml;

// The two flags pass straight through as keep-whitespace and keep-line-breaks. With both off, a
// run of spaces, tabs and breaks shrinks to one space, even at the ends. With Lb alone, a break in
// any spelling becomes CRLF and takes the spaces around it along, so "a  \n  b" gives "a\r\nb". Ws
// wins when both are set. Entities are decoded twice ("&amp;amp;" ends as "&"), and a no-break
// space does not collapse.
TEST(LayoutText, Normalize)
{
  struct TCase {
    const char16_t *In;
    bool Ws, Lb;
    const char16_t *Out;
  } cases[] = {
      {u"a  \tb", false, false, u"a b"},
      {u" lead  trail ", false, false, u" lead trail "},
      {u"a  \n  b", false, true, u"a\r\nb"},
      {u"a\rb", false, true, u"a\r\nb"},
      {u"a\nb", false, true, u"a\r\nb"},
      {u"a\n\rb", false, true, u"a\r\nb"},
      {u"a\r\n\r\nb", false, true, u"a\r\n\r\nb"},
      {u"a  \t\nb", true, false, u"a  \t\r\nb"},
      {u"a\nb", false, false, u"a b"},
      {u"&amp;amp;", false, false, u"&"},
      {u"&amp;lt;b&amp;gt;", false, false, u"<b>"},
      {u"x&NBSP;&nbsp;y", false, false, u"x\u00A0\u00A0y"},
      {u"\u00A0 \u00A0  \u00A0", false, false, u"\u00A0 \u00A0 \u00A0"},
      // The engine's one decoder: full named table and hex references, as the DOM decodes.
      {u"gr&uuml;n &#x41;&#66;", false, false, u"gr\u00FCn AB"},
      {u"&#128512;", false, false, u"\U0001F600"},
      // Texts with nothing to change come back as they are, but the line-break mode trims lines.
      {u" plain text ", false, false, u" plain text "},
      {u" plain  text ", true, false, u" plain  text "},
      {u" plain text ", false, true, u"plain text"},
      {u" plain text ", true, true, u" plain text "},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(NormalizeLayoutText(QString::fromUtf16(c.In), c.Ws, c.Lb), QString::fromUtf16(c.Out))
        << QString::fromUtf16(c.In).toStdString();
  // Trimming takes plain spaces and stops at a tab: the last space goes, the tab before it stays.
  EXPECT_EQ(TrimSpaces(QStringLiteral("  a b \t ")), QStringLiteral("a b \t"));
  EXPECT_EQ(CollapseSpaceRuns(QStringLiteral("a   b  c")), QStringLiteral("a b c"));
}

namespace {

// Collects the marker of each li in document order, nested lists included, with or without a
// shared build state, so that a caller can compare the two ways of numbering.
QStringList LayoutTestMarkers(const QString &AHtml, bool AWithState)
{
  kivLayoutTest::TViewDoc doc(AHtml);
  // Declared outside the loop so that ordinals kept for one item can serve its later siblings; a
  // state per item would leave the kept path untested.
  THtmlLayoutBuildState state;
  QStringList r;
  // The loop has no bound of its own; it ends when Find has no li number i.
  for (int i = 0;; ++i) {
    const THtmlNode *li = doc.Find(QStringLiteral("li"), i);
    if (!li)
      break;
    r << ListMarkerText(li, doc.StyleOf(li), AWithState ? &state : nullptr);
  }
  return r;
}

} // namespace

// A reversed list without a usable start counts down from its item count, so three items begin at
// 3. A value attribute moves the count for the items after it: 10 is followed by 11. Numbers the
// chosen style can't write fall back to decimal (4000 in Roman, 0 in letters), and the leading
// zero goes between sign and digit, as in "-03".
TEST(LayoutText, ListMarkers)
{
  struct TCase {
    const char *Html;
    QStringList Markers;
  } cases[] = {
      {"<ul><li>a<li>b</ul>", {QStringLiteral("\u2022 "), QStringLiteral("\u2022 ")}},
      {"<ul style=\"list-style-type:circle\"><li>a</ul>", {QStringLiteral("\u25E6 ")}},
      {"<ul style=\"list-style-type:square\"><li>a</ul>", {QStringLiteral("\u25AA ")}},
      {"<ul style=\"list-style-type:none\"><li>a</ul>", {QString()}},
      {"<ol start=\"5\"><li>a<li>b<li>c</ol>", {"5. ", "6. ", "7. "}},
      {"<ol reversed><li>a<li>b<li>c</ol>", {"3. ", "2. ", "1. "}},
      {"<ol reversed start=\"x\"><li>a<li>b</ol>", {"2. ", "1. "}},
      {"<ol><li>a<li value=\"10\">b<li>c</ol>", {"1. ", "10. ", "11. "}},
      {"<ol style=\"list-style-type:upper-alpha\" start=\"28\"><li>a</ol>", {"AB. "}},
      {"<ol style=\"list-style-type:lower-roman\" start=\"1994\"><li>a</ol>", {"mcmxciv. "}},
      {"<ol style=\"list-style-type:upper-roman\" start=\"4000\"><li>a</ol>", {"4000. "}},
      {"<ol style=\"list-style-type:lower-alpha\" start=\"0\"><li>a</ol>", {"0. "}},
      {"<ol style=\"list-style-type:decimal-leading-zero\" start=\"7\"><li>a</ol>", {"07. "}},
      {"<ol style=\"list-style-type:decimal-leading-zero\" start=\"12\"><li>a</ol>", {"12. "}},
      {"<ol style=\"list-style-type:decimal-leading-zero\" start=\"-3\"><li>a</ol>", {"-03. "}},
      // 64-bit: the largest start continues past 2^31 - 1 instead of wrapping.
      {"<ol start=\"2147483647\"><li>a<li>b</ol>", {"2147483647. ", "2147483648. "}},
      {"<ol reversed start=\"-2147483648\"><li>a<li>b</ol>", {"-2147483648. ", "-2147483649. "}},
  };
  for (const TCase &c : cases) {
    // The same expectation holds without and with the state: keeping ordinals may change the cost,
    // not the text.
    EXPECT_EQ(LayoutTestMarkers(QString::fromUtf8(c.Html), false), c.Markers) << c.Html;
    EXPECT_EQ(LayoutTestMarkers(QString::fromUtf8(c.Html), true), c.Markers) << c.Html;
  }
  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  // An li without a parent has no list to number it; the marker must be empty, and the missing
  // parent must not be followed.
  THtmlNode orphan(THtmlNodeKind::hnElement);
  orphan.TagName = QStringLiteral("li");
  EXPECT_EQ(ListMarkerText(&orphan, s), QString());
}

// Letters count in base 26 without a zero digit: 26 is "z", 27 is "aa", 702 = 26 * 26 + 26 is "zz"
// and 703 needs a third letter. Zero and negative numbers have no letter form and come back as
// decimal.
TEST(LayoutText, AlphabeticOrdinals)
{
  const std::pair<int64_t, const char *> cases[] = {{1, "a"}, {26, "z"}, {27, "aa"}, {28, "ab"}, {702, "zz"}, {703, "aaa"}, {0, "0"}, {-4, "-4"}};
  for (const auto &[n, t] : cases)
    EXPECT_EQ(AlphabeticListOrdinal(n, false), QString::fromLatin1(t)) << n;
  EXPECT_EQ(AlphabeticListOrdinal(28, true), "AB");
  EXPECT_EQ(RomanListOrdinal(0, false), "0");
  EXPECT_EQ(RomanListOrdinal(3999, true), "MMMCMXCIX");
}

TEST(LayoutTextPeer, RomanOrdinalsAgreeWithPythonRoman)
{
  // QProcess::execute returns a negative code when the program can't start and the exit code
  // otherwise, so a missing interpreter and a failed import both lead to the skip.
  if (QProcess::execute("/usr/bin/python3", {"-c", "import roman"}) != 0)
    GTEST_SKIP() << "python3-roman is not installed (scripts/install-deps installs it)";
  QProcess p;
  p.start("/usr/bin/python3", {"-c", "import roman\nfor i in range(1, 4000): print(roman.toRoman(i))"});
  ASSERT_TRUE(p.waitForFinished(60000));
  // The output ends in a newline; without SkipEmptyParts the split would add an empty last entry
  // and the count would be 4000.
  const QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  // Fatal on purpose, since the loop below indexes lines up to 3998.
  ASSERT_EQ(lines.size(), 3999);
  // Counting gives one failure for a broken converter instead of thousands.
  int mismatches = 0;
  for (int i = 1; i <= 3999; ++i) {
    if (RomanListOrdinal(i, true) != lines[i - 1] || RomanListOrdinal(i, false) != lines[i - 1].toLower())
      ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

// Asks for 20000 ordinals of one list through one state. The numbers must run from 3 to 20002, and
// the state must end with one entry per item.
TEST(LayoutText, ManyItemsAreNumberedOnce)
{
  QString html = QStringLiteral("<ol start=\"3\">");
  for (int i = 0; i < 20000; ++i)
    html += QStringLiteral("<li>x</li>");
  html += QStringLiteral("</ol>");
  kivLayoutTest::TViewDoc doc(html);
  const THtmlNode *ol = doc.Find(QStringLiteral("ol"));
  ASSERT_TRUE(ol);
  THtmlLayoutBuildState state;
  int64_t expected = 3;
  bool allRight = true;
  // The markup has no text between the items, so each child is an li and takes one number. After a
  // first mismatch the && stops further calls.
  for (const THtmlNode *li : ol->Children)
    allRight = allRight && ListItemOrdinal(ol, li, &state) == expected++;
  EXPECT_TRUE(allRight);
  EXPECT_EQ(state.ListOrdinals.size(), 20000u);
}

TEST(LayoutText, EditorTabAttributes)
{
  kivLayoutTest::TViewDoc doc(QStringLiteral(
      "<p><span data-kiv-editor-tab=\"1\" data-kiv-tab-interval-px=\"7\" data-kiv-tab-position-px=\"250.5\" "
      "data-kiv-tab-alignment=\" Decimal \" data-kiv-tab-leader=\"middle-dot\"><b>t</b></span>"
      "<span data-kiv-editor-tab=\"1\" data-kiv-tab-interval-px=\"20\" data-kiv-tab-position-px=\"900000\" "
      "data-kiv-tab-leader=\"wavy\">u</span><i>none</i>"
      "<span data-kiv-editor-placeholder=\"1\"><em>p</em></span></p>"));
  // The four outputs start at values that differ from the expected results, so a reader that
  // leaves one untouched is caught.
  float interval = 0, position = 0;
  THtmlEditorTabAlignment align = hetaRight;
  THtmlEditorTabLeader leader = hetlDots;
  // The node asked is the text inside the b, two levels below the span: the reader has to climb to
  // the element with the tab attribute.
  ASSERT_TRUE(ReadEditorTabAttributes(doc.Find("b")->Children[0], interval, position, align, leader));
  EXPECT_EQ(interval, 48);  // below 8 keeps the default
  EXPECT_FLOAT_EQ(position, 250.5f);
  // " Decimal " matches after trimming and without regard to case.
  EXPECT_EQ(align, hetaDecimal);
  EXPECT_EQ(leader, hetlMiddleDot);
  ASSERT_TRUE(ReadEditorTabAttributes(doc.Find("span", 1), interval, position, align, leader));
  EXPECT_EQ(interval, 20);
  // 900000 is cut to the upper limit of 100000. The absent alignment gives left and the unknown
  // leader "wavy" gives none.
  EXPECT_EQ(position, 100000);
  EXPECT_EQ(align, hetaLeft);
  EXPECT_EQ(leader, hetlNone);
  // Without a tab element the answer is false, yet the outputs are still reset to the defaults, so
  // values of the previous call don't leak through.
  EXPECT_FALSE(ReadEditorTabAttributes(doc.Find("i"), interval, position, align, leader));
  EXPECT_EQ(interval, 48);
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(IsInEditorPlaceholder(doc.Find("em")->Children[0]));
  EXPECT_FALSE(IsInEditorPlaceholder(doc.Find("i")));
}

// The build state keeps the tab and placeholder answers of elements: asked in document order, in
// reverse and scattered, every kept answer equals the one read off the tree afresh, also for a
// chain of nested elements and after the tree changed and the memo was cleared.
TEST(LayoutText, EditorMarkupMemoEqualsFreshAnswers)
{
  // Mixes tabs and placeholders nested in each other with odd spellings: the value "0", a value
  // with a leading space, an upper-case attribute name. The checks ask that both ways of reading
  // agree on these, not which answer is right.
  QString html = QStringLiteral(
      "<p>a<span data-kiv-editor-tab=\"1\" data-kiv-tab-interval-px=\"24\" data-kiv-tab-alignment=\"right\">b<i>c"
      "<span data-kiv-editor-placeholder=\"1\">d<span data-kiv-editor-tab=\"1\" data-kiv-tab-leader=\"dots\">e</span>f"
      "</span>g</i>h</span>i<em data-kiv-editor-placeholder=\"0\">j</em><span data-kiv-editor-tab=\" 1\">k</span>"
      "<b DATA-KIV-EDITOR-PLACEHOLDER=\"1\">l</b></p><div>");
  // The spans stay open, so each lies inside the one before and the chain is 400 deep. The first
  // tab is at i = 3 and the first placeholder at i = 5; where both conditions hold, as at i = 38,
  // the tab wins.
  for (int i = 0; i < 400; ++i)
    html += i % 7 == 3   ? QStringLiteral("<span data-kiv-editor-tab=\"1\" data-kiv-tab-position-px=\"%1\">t").arg(10 + i)
            : i % 11 == 5 ? QStringLiteral("<span data-kiv-editor-placeholder=\"1\">t")
                          : QStringLiteral("<span>t");
  html += QStringLiteral("</div>");
  kivLayoutTest::TViewDoc doc(html);
  std::vector<const THtmlNode *> texts;
  ForEachNodePreorder(doc.Root.get(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      texts.push_back(n);
    return true;
  });
  ASSERT_GT(texts.size(), 400u);
  // Reads the tab values twice, once by climbing from the node and once directly from the element
  // the memo kept. Without a tab that element is null, and the direct read must then return false
  // with the same defaults.
  const auto check = [](THtmlEditorMarkupMemo &AMemo, const THtmlNode *ANode) {
    const THtmlEditorMarkupMemo::TAnswer kept = AMemo.Of(ANode);
    float i1 = 0, p1 = 0, i2 = 0, p2 = 0;
    THtmlEditorTabAlignment a1 = hetaLeft, a2 = hetaLeft;
    THtmlEditorTabLeader l1 = hetlNone, l2 = hetlNone;
    const bool fresh = ReadEditorTabAttributes(ANode, i1, p1, a1, l1);
    EXPECT_EQ(ReadEditorTabElement(kept.TabElement, i2, p2, a2, l2), fresh) << ANode->Text.toStdString();
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(kept.Placeholder, IsInEditorPlaceholder(ANode)) << ANode->Text.toStdString();
  };
  // One state serves the three passes below, so the reverse and scattered passes meet answers kept
  // by the first.
  THtmlLayoutBuildState state;
  int tabs = 0, placeholders = 0;
  for (const THtmlNode *t : texts) {
    check(state.EditorMarkup, t);
    tabs += state.EditorMarkup.Of(t).TabElement != nullptr;
    placeholders += state.EditorMarkup.Of(t).Placeholder;
  }
  EXPECT_GT(tabs, 300);  // the chain lies below its first tab element
  EXPECT_GT(placeholders, 10);
  for (auto it = texts.rbegin(); it != texts.rend(); ++it)
    check(state.EditorMarkup, *it);
  // Steps of 37 modulo the count: 37 is prime, so each text is visited once unless the count is a
  // multiple of 37.
  for (size_t k = 0, i = 0; k < texts.size(); ++k, i = (i + 37) % texts.size())
    check(state.EditorMarkup, texts[i]);
  // The tree changes: a placeholder above everything, a tab element no longer one.
  doc.Find(QStringLiteral("p"))->Attributes.SetValue(QStringLiteral("data-kiv-editor-placeholder"), QStringLiteral("1"));
  doc.Find(QStringLiteral("span"))->Attributes.SetValue(QStringLiteral("data-kiv-editor-tab"), QStringLiteral("0"));
  // The memo does not notice attribute changes; without this call it would go on giving the
  // answers of the old tree.
  state.EditorMarkup.Clear();
  for (const THtmlNode *t : texts)
    check(state.EditorMarkup, t);
  // The walker's text runs take the same answers.
  THtmlLayoutBuildState walk;
  // The block is reset before the first run is appended. This state has a memo of its own, filled
  // by the walker and compared below with the other state's memo and with a fresh read.
  ResetLayoutBlock(walk);
  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  for (const THtmlNode *t : texts) {
    // Emptied for each text so that the run just appended is Runs[0].
    walk.Runs.clear();
    AppendTextRun(walk, t->Text, s, t);
    ASSERT_EQ(walk.Runs.size(), 1);
    EXPECT_EQ(walk.Runs[0].IsTabStop, state.EditorMarkup.Of(t).TabElement != nullptr);
    EXPECT_EQ(walk.Runs[0].IsEditorPlaceholder, IsInEditorPlaceholder(t));
  }
}

// An empty text or a percentage gives the passed default, while a word such as "auto" or "wide"
// gives 0. Numbers are held between 1 and 32768, so "0" becomes 1 and "99999" becomes 32768. The
// unit may be missing or in capitals.
TEST(LayoutText, PxLengthsAndHeights)
{
  const std::tuple<const char *, float, float> px[] = {
      {"20px", 5, 20}, {"20PX", 5, 20}, {" 20 ", 5, 20}, {"50%", 5, 5}, {"auto", 5, 0}, {"Inherit", 5, 0},
      {"wide", 5, 0},  {"0", 5, 1},     {"99999", 5, 32768}, {"", 5, 5}, {"12.5px", 0, 12.5f}};
  for (const auto &[t, d, want] : px)
    EXPECT_FLOAT_EQ(ParseHtmlPxLength(QString::fromLatin1(t), d), want) << t;

  kivLayoutTest::TViewDoc doc(QStringLiteral(
      "<div style=\"height: 40px !IMPORTANT\">a</div><div style=\"height:auto\" height=\"30\">b</div>"
      "<div height=\"30\">c</div><div style=\"min-height:50px\">d</div>"));
  const THtmlNode *d0 = doc.Find("div", 0);
  EXPECT_FLOAT_EQ(ExplicitHeightPx(d0, doc.StyleOf(d0)), doc.StyleOf(d0).HeightPx);
  EXPECT_FLOAT_EQ(doc.StyleOf(d0).HeightPx, 40);
  // A height of auto in the style beats the height attribute, so the 30 is ignored; in the next
  // division, without a style, the attribute counts. A min-height is not an explicit height.
  EXPECT_EQ(ExplicitHeightPx(doc.Find("div", 1), doc.StyleOf(doc.Find("div", 1))), 0);
  EXPECT_EQ(ExplicitHeightPx(doc.Find("div", 2), doc.StyleOf(doc.Find("div", 2))), 30);
  EXPECT_EQ(ExplicitHeightPx(doc.Find("div", 3), doc.StyleOf(doc.Find("div", 3))), 0);
  // Matching ignores case and finds parts of words. Empty needles are passed over: they neither
  // end the search here nor count as a match in the next line, though an empty string is contained
  // in any text.
  EXPECT_TRUE(ContainsAnyText(QStringLiteral("Footer Links"), {QString(), QStringLiteral("LINK")}));
  EXPECT_FALSE(ContainsAnyText(QStringLiteral("abc"), {QString()}));
}
