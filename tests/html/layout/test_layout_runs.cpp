// Block start and inline runs, and the run arrays of cells: the merge rule, the white-space and
// source rules of text runs, breaks, spacing runs and form-control sizes from worked numbers,
// visual emptiness, and the break handling of run arrays.
#include <gtest/gtest.h>

#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "kernel_test_util.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

struct TRunsFixture {
  kivLayoutTest::TViewDoc Doc;
  THtmlLayoutBuildState State;
  explicit TRunsFixture(const QString &AHtml) : Doc(AHtml)
  {
    State.Stylesheet = Doc.Sheet.get();
    ResetLayoutBlock(State);
  }
  // The ANth text node (preorder).
  const THtmlNode *Text(int AIndex) const
  {
    const THtmlNode *found = nullptr;
    int seen = 0;
    ForEachNodePreorder(Doc.Root.get(), [&](THtmlNode *n) {
      if (!found && n->Kind == THtmlNodeKind::hnText && seen++ == AIndex)
        found = n;
      return !found;
    });
    return found;
  }
};

THtmlResolvedStyle RunsTestStyle(float AFontSize = 16)
{
  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  s.FontSize = AFontSize;
  return s;
}

THtmlLayoutRun RunsTestRun(uint64_t AId = 0, int32_t AOffset = 0, int32_t ALength = 0)
{
  THtmlLayoutRun r;
  r.Kind = THtmlLayoutRunKind::mlrText;
  r.Text = QStringLiteral("ab");
  r.FontSize = 12;
  r.FontFamily = QStringLiteral("Arial");
  r.LineHeight = 18;
  r.LinkHref = QStringLiteral("http://x/A");
  r.SourceNodeId = AId;
  r.SourceTextOffset = AOffset;
  r.SourceTextLength = ALength;
  return r;
}

} // namespace

TEST(LayoutRuns, MergeRuleTable)
{
  using F = void (*)(THtmlLayoutRun &);
  const struct {
    const char *Name;
    F Last, New;
    bool Merges;
  } cases[] = {
      {"same look, no sources", nullptr, nullptr, true},
      {"family differs only in case", nullptr, [](THtmlLayoutRun &r) { r.FontFamily = QStringLiteral("ARIAL"); }, true},
      {"link differs only in case", [](THtmlLayoutRun &r) { r.LinkHref = QStringLiteral("HTTP://X/a"); }, nullptr, true},
      {"line height within 0.01", nullptr, [](THtmlLayoutRun &r) { r.LineHeight = 18.005f; }, true},
      {"line height 0.02 apart", nullptr, [](THtmlLayoutRun &r) { r.LineHeight = 18.02f; }, false},
      {"letter spacing within 0.01", [](THtmlLayoutRun &r) { r.LetterSpacing = 0.004f; }, nullptr, true},
      {"letter spacing 0.05 apart", [](THtmlLayoutRun &r) { r.LetterSpacing = 0.05f; }, nullptr, false},
      {"last is a break", [](THtmlLayoutRun &r) { r.IsStructuralBreak = true; }, nullptr, false},
      {"new is a break", nullptr, [](THtmlLayoutRun &r) { r.IsStructuralBreak = true; }, false},
      {"last is a tab", [](THtmlLayoutRun &r) { r.IsTabStop = true; }, nullptr, false},
      {"new is a tab", nullptr, [](THtmlLayoutRun &r) { r.IsTabStop = true; }, false},
      {"last is an image", [](THtmlLayoutRun &r) { r.Kind = THtmlLayoutRunKind::mlrImage; }, nullptr, false},
      {"new is a form control", nullptr, [](THtmlLayoutRun &r) { r.Kind = THtmlLayoutRunKind::mlrFormControl; }, false},
      {"placeholder differs", nullptr, [](THtmlLayoutRun &r) { r.IsEditorPlaceholder = true; }, false},
      {"size differs", nullptr, [](THtmlLayoutRun &r) { r.FontSize = 13; }, false},
      {"family differs", nullptr, [](THtmlLayoutRun &r) { r.FontFamily = QStringLiteral("Arial Black"); }, false},
      {"colour differs", nullptr, [](THtmlLayoutRun &r) { r.FontColor = 0xFF000001u; }, false},
      {"background differs", [](THtmlLayoutRun &r) { r.BackgroundColor = 0xFFFFFFFFu; }, nullptr, false},
      {"bold differs", nullptr, [](THtmlLayoutRun &r) { r.Bold = true; }, false},
      {"italic differs", [](THtmlLayoutRun &r) { r.Italic = true; }, nullptr, false},
      {"underline differs", nullptr, [](THtmlLayoutRun &r) { r.Underline = true; }, false},
      {"strike differs", [](THtmlLayoutRun &r) { r.StrikeThrough = true; }, nullptr, false},
      {"white space differs", nullptr, [](THtmlLayoutRun &r) { r.PreserveWhitespace = true; }, false},
      {"line breaks differ", [](THtmlLayoutRun &r) { r.PreserveLineBreaks = true; }, nullptr, false},
      {"no-wrap differs", nullptr, [](THtmlLayoutRun &r) { r.NoWrapText = true; }, false},
      {"word break differs", [](THtmlLayoutRun &r) { r.WordBreakKind = THtmlWordBreakKind::mwbBreakAll; }, nullptr, false},
      {"overflow wrap differs", nullptr, [](THtmlLayoutRun &r) { r.OverflowWrapKind = THtmlOverflowWrapKind::mowAnywhere; }, false},
      {"direction differs", [](THtmlLayoutRun &r) { r.TextDirection = THtmlTextDirectionKind::mtdRtl; }, nullptr, false},
      {"bidi differs", nullptr, [](THtmlLayoutRun &r) { r.UnicodeBidiKind = THtmlUnicodeBidiKind::mubIsolate; }, false},
      {"link differs", nullptr, [](THtmlLayoutRun &r) { r.LinkHref = QStringLiteral("http://y/"); }, false},
  };
  for (const auto &c : cases) {
    THtmlLayoutRuns runs;
    THtmlLayoutRun last = RunsTestRun(), next = RunsTestRun();
    if (c.Last)
      c.Last(last);
    if (c.New)
      c.New(next);
    runs << last;
    AppendOrMergeLayoutRun(runs, std::move(next));
    EXPECT_EQ(runs.size(), c.Merges ? 1 : 2) << c.Name;
    if (c.Merges) {
      EXPECT_EQ(runs[0].Text, QStringLiteral("abab")) << c.Name;
    }
  }

  // Sources: the expected run count and the merged source range.
  const struct {
    uint64_t LastId;
    int32_t LastOffset, LastLength;
    uint64_t NewId;
    int32_t NewOffset, NewLength;
    int Count;
    int32_t Offset, Length;
  } sources[] = {
      {7, 0, 5, 7, 5, 3, 1, 0, 8},  // one text node split, the offsets continue
      {7, 2, 5, 7, 7, 1, 1, 2, 6},
      {7, 0, 5, 7, 6, 3, 2, 0, 5},  // a gap
      {7, 0, 5, 7, 4, 3, 2, 0, 5},  // an overlap
      {7, 0, 5, 8, 5, 3, 2, 0, 5},  // another node
      {0, 0, 0, 7, 0, 3, 2, 0, 0},  // a source after a run without one
      {7, 0, 5, 0, 0, 0, 2, 0, 5},  // no source after a run with one
  };
  for (const auto &c : sources) {
    THtmlLayoutRuns runs;
    runs << RunsTestRun(c.LastId, c.LastOffset, c.LastLength);
    AppendOrMergeLayoutRun(runs, RunsTestRun(c.NewId, c.NewOffset, c.NewLength));
    ASSERT_EQ(runs.size(), c.Count) << c.LastId << "/" << c.NewId << "@" << c.NewOffset;
    EXPECT_EQ(runs[0].SourceTextOffset, c.Offset);
    EXPECT_EQ(runs[0].SourceTextLength, c.Length);
  }
}

// A blank run collapses only at the start of the block and after a blank; after a word it is the
// space that parts it from the next element's word ("<b>a</b> <i>b</i>").
TEST(LayoutRuns, BlankRunAfterAWordIsOneSpace)
{
  const struct {
    std::vector<const char *> Texts;
    const char *Joined;
  } cases[] = {
      {{"a", " ", "b"}, "a b"},
      {{"a", "\n\t ", "b"}, "a b"},
      {{"a ", "  ", "b"}, "a b"},
      {{"  ", "a", " "}, "a "},
      {{"a", " ", " ", "b"}, "a b"},
      {{"a\u00a0", " ", "b"}, "a\u00a0 b"},
  };
  const THtmlResolvedStyle s = RunsTestStyle();
  for (const auto &c : cases) {
    TRunsFixture f(QStringLiteral("<p>x</p>"));
    QString joined;
    for (const char *t : c.Texts)
      AppendTextRun(f.State, QString::fromUtf8(t), s, nullptr);
    for (const THtmlLayoutRun &r : f.State.Runs)
      joined += r.Text;
    EXPECT_EQ(joined.toStdString(), c.Joined) << c.Texts.size();
  }
  // After a line break a blank adds nothing.
  TRunsFixture f(QStringLiteral("<p>a<br> b</p>"));
  AppendTextRun(f.State, QStringLiteral("a"), s, nullptr);
  AppendLineBreakRun(f.State, f.Doc.Find(QStringLiteral("br")), s);
  AppendTextRun(f.State, QStringLiteral(" "), s, nullptr);
  ASSERT_EQ(f.State.Runs.size(), 2);
  EXPECT_EQ(f.State.Runs.last().Text, QStringLiteral("\r\n"));
}

TEST(LayoutRuns, TextRunsFromNodes)
{
  TRunsFixture f(QStringLiteral("<html><body><p>Hello <b>wide</b> world<img src=\"a.png\">  x<br>y</p></body></html>"));
  const THtmlResolvedStyle s = RunsTestStyle();
  // Leading white space of a block is dropped.
  AppendTextRun(f.State, QStringLiteral("   "), s, nullptr);
  EXPECT_TRUE(f.State.Runs.isEmpty());
  // Two texts without nodes merge.
  AppendTextRun(f.State, QStringLiteral("one "), s, nullptr);
  AppendTextRun(f.State, QStringLiteral("two"), s, nullptr);
  ASSERT_EQ(f.State.Runs.size(), 1);
  EXPECT_EQ(f.State.Runs[0].Text, QStringLiteral("one two"));
  // White space after a word is one blank, merged into the run.
  AppendTextRun(f.State, QStringLiteral(" \n "), s, nullptr);
  ASSERT_EQ(f.State.Runs.size(), 1);
  EXPECT_EQ(f.State.Runs[0].Text, QStringLiteral("one two "));
  // A text node with a source after a run without one starts a new run with the node's range.
  const THtmlNode *hello = f.Text(0);
  ASSERT_NE(hello->NodeId, 0u);
  AppendTextRun(f.State, hello->Text, s, hello);
  ASSERT_EQ(f.State.Runs.size(), 2);
  EXPECT_EQ(f.State.Runs[1].SourceNodeId, GetLayoutSourceId(hello));
  EXPECT_EQ(f.State.Runs[1].SourceTextOffset, 0);
  EXPECT_EQ(f.State.Runs[1].SourceTextLength, 6);
  // The next node is another source: no merge.
  AppendTextRun(f.State, f.Text(1)->Text, s, f.Text(1));
  EXPECT_EQ(f.State.Runs.size(), 3);
  // White space after an image becomes one blank.
  AppendImageRun(f.State, f.Doc.Find(QStringLiteral("img")), s);
  ASSERT_EQ(f.State.Runs.size(), 4);
  EXPECT_EQ(f.State.Runs[3].Kind, THtmlLayoutRunKind::mlrImage);
  EXPECT_EQ(f.State.Runs[3].ImageUrl, QStringLiteral("a.png"));
  EXPECT_TRUE(f.State.Runs[3].NoWrapText);
  AppendTextRun(f.State, QStringLiteral("  \t"), s, nullptr);
  ASSERT_EQ(f.State.Runs.size(), 5);
  EXPECT_EQ(f.State.Runs[4].Text, QStringLiteral(" "));
  // A line break run never merges with the text before or after it.
  const THtmlNode *br = f.Doc.Find(QStringLiteral("br"));
  AppendTextRun(f.State, QStringLiteral("x"), s, nullptr);
  AppendLineBreakRun(f.State, br, s);
  AppendTextRun(f.State, QStringLiteral("y"), s, nullptr);
  ASSERT_EQ(f.State.Runs.size(), 7);
  EXPECT_EQ(f.State.Runs[4].Text, QStringLiteral(" x"));
  EXPECT_EQ(f.State.Runs[5].Text, QStringLiteral("\r\n"));
  EXPECT_TRUE(f.State.Runs[5].IsStructuralBreak);
  EXPECT_EQ(f.State.Runs[5].SourceNodeId, GetLayoutSourceId(br));
  EXPECT_EQ(f.State.Runs[5].SourceTextLength, 1);
  EXPECT_EQ(f.State.Runs[6].Text, QStringLiteral("y"));
  // References are decoded and the text transform applies. A text that differs from its node's only
  // by the transform keeps its source (the transforms map letter for letter, so the editor types
  // into it and maps positions); one the layout changed otherwise as well keeps none.
  THtmlResolvedStyle upper = s;
  upper.TextTransform = THtmlTextTransformKind::mttUppercase;
  AppendTextRun(f.State, QStringLiteral("&amp;lt;b&amp;gt;"), upper, nullptr);
  EXPECT_EQ(f.State.Runs.last().Text, QStringLiteral("y<B>")); // the transform is no part of the merge rule
  AppendTextRun(f.State, hello->Text, upper, hello);
  EXPECT_EQ(f.State.Runs.last().Text, QStringLiteral("HELLO "));
  EXPECT_EQ(f.State.Runs.last().SourceNodeId, GetLayoutSourceId(hello));
  EXPECT_EQ(f.State.Runs.last().SourceTextLength, 6);
  EXPECT_EQ(f.State.Runs.last().TextTransform, THtmlTextTransformKind::mttUppercase);
  const THtmlNode *spaced = f.Text(3);
  ASSERT_EQ(spaced->Text, QStringLiteral("  x"));
  AppendTextRun(f.State, spaced->Text, upper, spaced);
  EXPECT_TRUE(f.State.Runs.last().Text.endsWith(u'X'));
  EXPECT_EQ(f.State.Runs.last().SourceNodeId, 0u);  // its blanks collapsed too
}

TEST(LayoutRuns, ManyTextNodesMergeIntoOneRun)
{
  THtmlLayoutBuildState st;
  ResetLayoutBlock(st);
  const THtmlResolvedStyle s = RunsTestStyle();
  for (int i = 0; i < 100000; ++i)
    AppendTextRun(st, QStringLiteral("ab "), s, nullptr);
  ASSERT_EQ(st.Runs.size(), 1);
  EXPECT_EQ(st.Runs[0].Text.size(), 300000);
}

TEST(LayoutRuns, SpacingRunsFromWorkedNumbers)
{
  const QChar em(0x2003), thin(0x2009), hair(0x200A);
  EXPECT_EQ(LayoutSpacingText(16, 30), QString(2, em));
  EXPECT_EQ(LayoutSpacingText(16, 10), QString(3, thin));
  EXPECT_EQ(LayoutSpacingText(16, 0.1f), QString());
  EXPECT_EQ(LayoutSpacingText(16, 1), QString(hair));
  EXPECT_EQ(LayoutSpacingText(0.5f, 1.5f), QString(em) + QString(2, thin)); // the font size counts as at least 1
  // A hostile length is capped before the loops.
  const QString big = LayoutSpacingText(1, 1e9f);
  EXPECT_EQ(big.count(em), int(KLayoutSpacingRunMaxWidthPx));
  EXPECT_LE(big.size(), int(KLayoutSpacingRunMaxWidthPx) + 4);

  THtmlLayoutBuildState st;
  ResetLayoutBlock(st);
  THtmlResolvedStyle s = RunsTestStyle();
  s.LinkHref = QStringLiteral("http://x/");
  s.Underline = true;
  s.StrikeThrough = true;
  AppendSpacingRun(st, s, 30);
  AppendSpacingRun(st, s, 0.05f);
  ASSERT_EQ(st.Runs.size(), 1);
  EXPECT_EQ(st.Runs[0].Text, QString(2, em));
  EXPECT_TRUE(st.Runs[0].LinkHref.isEmpty());
  EXPECT_FALSE(st.Runs[0].Underline);
  EXPECT_FALSE(st.Runs[0].StrikeThrough);
}

TEST(LayoutRuns, FormControlSizesFromWorkedNumbers)
{
  kivKernelTest::TFakeMeasurerScope measurer;
  TRunsFixture f(QStringLiteral("<html><body><form><input type=\"submit\" value=\"Send\" id=\" k \">"
                                "<input type=\"text\" value=\"0123456789\" name=\"n\"><input type=\"hidden\" value=\"x\">"
                                "<select size=\"3\"><option>a</option><option>longest</option></select>"
                                "</form></body></html>"));
  THtmlResolvedStyle s = RunsTestStyle(16);
  s.PaddingLeft = s.PaddingRight = s.PaddingTop = s.PaddingBottom = 6;
  s.BorderWidth = 1;
  s.LineHeight = 0;
  const THtmlNode *submit = f.Doc.Find(QStringLiteral("input"), 0);
  const THtmlNode *text = f.Doc.Find(QStringLiteral("input"), 1);
  float w = 0, h = 0;
  // The label measured (4 characters x 16 x 0.5 = 32) plus 14 of chrome.
  LayoutFormControlSize(submit, s, w, h);
  EXPECT_FLOAT_EQ(w, 32 + 14);
  // round(16 x 1.15) = 18 plus 14.
  EXPECT_FLOAT_EQ(h, 18 + 14);
  LayoutFormControlSize(text, s, w, h);
  EXPECT_FLOAT_EQ(w, 16 * 0.55f * 10 + 14 + 12);
  THtmlResolvedStyle big = RunsTestStyle(20);
  big.LineHeight = 0;
  LayoutFormControlSize(text, big, w, h);
  EXPECT_FLOAT_EQ(h, 23); // round(23) + 0 of chrome, above 21
  big.PaddingTop = 3;
  LayoutFormControlSize(text, big, w, h);
  EXPECT_FLOAT_EQ(h, 26);
  // Content-box sizes add their chrome; border-box sizes do not.
  s.WidthPx = 100;
  s.HeightPx = 20;
  LayoutFormControlSize(text, s, w, h);
  EXPECT_FLOAT_EQ(w, 114);
  EXPECT_FLOAT_EQ(h, 34);
  s.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
  LayoutFormControlSize(text, s, w, h);
  EXPECT_FLOAT_EQ(w, 100);
  EXPECT_FLOAT_EQ(h, 20); // a height of its own is not raised to the minimum

  // The runs: key from id or name, hidden inputs append nothing.
  ResetLayoutBlock(f.State);
  AppendFormControlRun(f.State, submit, s);
  AppendFormControlRun(f.State, text, s);
  AppendFormControlRun(f.State, f.Doc.Find(QStringLiteral("input"), 2), s);
  AppendFormControlRun(f.State, f.Doc.Find(QStringLiteral("p")), s);
  ASSERT_EQ(f.State.Runs.size(), 2);
  EXPECT_EQ(f.State.Runs[0].FormControlKey, QStringLiteral("k"));
  EXPECT_EQ(f.State.Runs[1].FormControlKey, QStringLiteral("n"));
  EXPECT_EQ(f.State.Runs[0].Kind, THtmlLayoutRunKind::mlrFormControl);
  EXPECT_EQ(f.State.Runs[0].SourceNodeId, GetLayoutSourceId(submit));
  // A list box is as wide as its longest option label: 7 x 8.8 + 14 + 12.
  THtmlLayoutRuns arr;
  s.WidthPx = 0;
  s.BoxSizingKind = THtmlBoxSizingKind::mbxContentBox;
  AppendFormControlRunTo(arr, f.Doc.Find(QStringLiteral("select")), s);
  ASSERT_EQ(arr.size(), 1);
  EXPECT_FLOAT_EQ(arr[0].FormControlWidth, 16 * 0.55f * 7 + 14 + 12);
}

TEST(LayoutRuns, BeginBlockAndFirstTextStyle)
{
  TRunsFixture f(QStringLiteral("<html><body><div style=\"width:100px;padding:0 10px;border:2px solid red;"
                                "text-transform:uppercase;display:flex;font-size:20px\">x</div>"
                                "<p style=\"width:100px;padding:0 10px;box-sizing:border-box;font-size:9px\">y</p>"
                                "</body></html>"));
  const THtmlNode *div = f.Doc.Find(QStringLiteral("div"));
  const THtmlNode *p = f.Doc.Find(QStringLiteral("p"));
  f.State.Runs << RunsTestRun();
  BeginLayoutBlock(f.State, THtmlLayoutBlockKind::mlbHeading, 2, f.Doc.StyleOf(div), div, THtmlLayoutSectionKind::mlsHero);
  ASSERT_EQ(f.State.Blocks.size(), 1); // the pending block was flushed
  EXPECT_TRUE(f.State.Runs.isEmpty());
  EXPECT_TRUE(f.State.TextStyleTaken);
  EXPECT_EQ(f.State.PendingKind, THtmlLayoutBlockKind::mlbHeading);
  EXPECT_EQ(f.State.PendingLevel, 2);
  const THtmlLayoutBlock &b = f.State.CurrentBlock;
  EXPECT_FLOAT_EQ(b.WidthPx, 124);
  EXPECT_FLOAT_EQ(b.FontSize, 20);
  EXPECT_EQ(b.SectionKind, THtmlLayoutSectionKind::mlsHero);
  EXPECT_EQ(b.TextTransform, THtmlTextTransformKind::mttNone); // not taken when a block starts
  EXPECT_TRUE(b.IsFlexContainer);                             // from the block's context
  EXPECT_EQ(b.SourceNodeId, GetLayoutSourceId(div));
  // The text style is taken: a later first text does not change it.
  ApplyFirstTextStyle(f.State, f.Doc.StyleOf(p), p);
  EXPECT_FLOAT_EQ(f.State.CurrentBlock.FontSize, 20);
  BeginLayoutBlock(f.State, THtmlLayoutBlockKind::mlbParagraph, 0, f.Doc.StyleOf(p), p, THtmlLayoutSectionKind::mlsNone);
  EXPECT_EQ(f.State.Blocks.size(), 1); // nothing to flush
  EXPECT_FLOAT_EQ(f.State.CurrentBlock.WidthPx, 100);
  // A block not begun from a style takes its text style from its first text.
  ResetLayoutBlock(f.State);
  f.State.TextStyleTaken = false;
  THtmlResolvedStyle t = f.Doc.StyleOf(div);
  AppendTextRun(f.State, QStringLiteral("z"), t, nullptr);
  EXPECT_TRUE(f.State.TextStyleTaken);
  EXPECT_FLOAT_EQ(f.State.CurrentBlock.FontSize, 20);
  EXPECT_EQ(f.State.CurrentBlock.TextTransform, THtmlTextTransformKind::mttUppercase);
  EXPECT_EQ(f.State.Runs.last().Text, QStringLiteral("Z"));
}

TEST(LayoutRuns, VisuallyEmpty)
{
  const struct {
    const char *Html;
    bool Empty;
  } cases[] = {
      {"<div><br><span style=\"display:none\">hidden</span></div>", true},
      {"<div> &nbsp; &amp;nbsp; &#8203; </div>", true},
      {"<div><span><i> </i></span></div>", true},
      {"<div><hr></div>", false},
      {"<div><p> </p></div>", false},
      {"<div><span><img src=\"a\"></span></div>", false},
      {"<div><span>x</span></div>", false},
      {"<div style=\"display:none\">x</div>", true},
  };
  for (const auto &c : cases) {
    TRunsFixture f(QStringLiteral("<html><body>") + QString::fromLatin1(c.Html) + QStringLiteral("</body></html>"));
    EXPECT_EQ(IsVisuallyEmpty(f.Doc.Find(QStringLiteral("div")), f.Doc.Sheet.get()), c.Empty) << c.Html;
  }
  QString deep = QStringLiteral("<html><body><div>");
  for (int i = 0; i < 20000; ++i)
    deep += QLatin1String("<span>");
  TRunsFixture f(deep + QStringLiteral("</body></html>"));
  EXPECT_TRUE(IsVisuallyEmpty(f.Doc.Find(QStringLiteral("div")), f.Doc.Sheet.get()));
}

TEST(LayoutRuns, InlineTextNormalisation)
{
  THtmlResolvedStyle s = RunsTestStyle();
  EXPECT_EQ(NormalizeInlineText(QString(QChar(0x2028)) + QStringLiteral("inner  text\r\n "), s),
            QStringLiteral("inner text"));
  EXPECT_EQ(NormalizeInlineText(QStringLiteral("a&nbsp;b") + QChar(0x202F) + QStringLiteral("c") + QChar(0x2060) +
                                    QStringLiteral("d"),
                                s),
            QStringLiteral("a b cd"));
  s.PreserveLineBreaks = true;
  s.TextTransform = THtmlTextTransformKind::mttUppercase;
  EXPECT_EQ(NormalizeInlineText(QStringLiteral("\r\n\r\n one\r\ntwo \r\n"), s), QStringLiteral("ONE\r\nTWO"));
}

TEST(LayoutRuns, RunArrayBreaks)
{
  TRunsFixture f(QStringLiteral("<html><body><p>a<br>b</p></body></html>"));
  const THtmlResolvedStyle s = RunsTestStyle();
  {
    THtmlLayoutRuns a;
    AppendLineBreakTo(a, s, false, nullptr);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a[0].Text, QStringLiteral("\r\n"));
    EXPECT_TRUE(EndsWithLineBreak(a));
    AppendLineBreakTo(a, s, false, nullptr);
    EXPECT_EQ(a[0].Text, QStringLiteral("\r\n\r\n"));
  }
  {
    THtmlLayoutRuns a;
    AppendTextRunTo(a, QStringLiteral("x"), s, nullptr);
    AppendParagraphBreakTo(a, s);
    AppendParagraphBreakTo(a, s);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a[0].Text, QStringLiteral("x") + QChar(0x2029));
    EXPECT_TRUE(a[0].PreserveLineBreaks);
    EXPECT_TRUE(EndsWithLineBreak(a));
    THtmlLayoutRuns e;
    AppendParagraphBreakTo(e, s);
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].Text, QString(QChar(0x2029)));
  }
  {
    THtmlLayoutRuns a;
    AppendTextRunTo(a, QStringLiteral("x"), s, nullptr);
    AppendLineBreakTo(a, s, false, nullptr);
    AppendImageRunTo(a, f.Doc.Find(QStringLiteral("p")), QStringLiteral(" u.png"), QStringLiteral("alt"), 10, 20, s);
    AppendImageRunTo(a, nullptr, QStringLiteral("  "), QString(), 1, 1, s);
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[1].ImageUrl, QStringLiteral(" u.png")); // taken as given
    EXPECT_FLOAT_EQ(a[1].ImageHeight, 20);
    EXPECT_FALSE(EndsWithLineBreak(a));
    EXPECT_FALSE(EndsWithLineBreak(THtmlLayoutRuns()));
    // A soft break after an object: a run of its own; with a br it carries the br's source.
    const THtmlNode *br = f.Doc.Find(QStringLiteral("br"));
    AppendLineBreakTo(a, s, true, br);
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[2].Text, QString(QChar(0x2028)));
    EXPECT_EQ(a[2].SourceNodeId, GetLayoutSourceId(br));
    EXPECT_EQ(a[2].SourceTextLength, 1);
    AppendLineBreakTo(a, s, true, nullptr);
    EXPECT_EQ(a[2].Text, QString(2, QChar(0x2028)));
  }
  {
    // Run arrays: nothing for an empty result, the bidi kind stays normal, merging as in blocks.
    THtmlLayoutRuns a;
    THtmlResolvedStyle b = s;
    b.UnicodeBidiKind = THtmlUnicodeBidiKind::mubIsolate;
    AppendTextRunTo(a, QStringLiteral(""), b, nullptr);
    EXPECT_TRUE(a.isEmpty());
    AppendTextRunTo(a, QStringLiteral("a "), b, nullptr);
    AppendTextRunTo(a, QStringLiteral(" "), b, nullptr);
    AppendTextRunTo(a, QStringLiteral("c"), b, nullptr);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a[0].Text, QStringLiteral("a  c"));
    EXPECT_EQ(a[0].UnicodeBidiKind, THtmlUnicodeBidiKind::mubNormal);
  }
}
