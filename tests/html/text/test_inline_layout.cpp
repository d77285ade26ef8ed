// The inline layout: segments (words with the hyphen rule, white space, CJK, break-all, direction
// changes), item metrics of text, images and controls, the bidi stack of control characters,
// and lines: wrapping and cutting, floats, tabs, alignment, justification, the height limit and
// resuming from its break token.
#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "html/text/kivHtml.InlineLayout.h"
#include "text_inline_util.h"

using namespace kivHtml;
using namespace kivTextTest;

namespace {

// The segments as the layout takes them: cut at direction changes unless white space or controls.
QStringList InlineSegments(const THtmlParagraphFragment &F, bool ASplit)
{
  QStringList out;
  THtmlLayoutSegment s;
  int at = 0;
  while (NextLayoutSegment(F, at, s)) {
    if (ASplit && !s.IsWhitespace && !s.IsIgnorable)
      s.Length = SplitSegmentAtDirectionChange(F.Text, s.Start, s.Length);
    out << F.Text.mid(s.Start, s.Length);
    if (s.IsWhitespace && !F.PreserveWhitespace)
      out.last() = s.Text;
    at = s.Start + s.Length;
  }
  return out;
}

QStringList InlineTexts(const THtmlTextLayoutTokens &ATokens)
{
  QStringList out;
  for (const THtmlTextLayoutToken &t : ATokens)
    out << t.Text;
  return out;
}

// The text of each line (tokens of one size: their bottoms line up).
QStringList InlineLines(const THtmlTextLayoutTokens &ATokens)
{
  QStringList lines;
  float lastBottom = -1e9f;
  for (const THtmlTextLayoutToken &t : ATokens) {
    if (lines.isEmpty() || std::fabs(t.Rect.Bottom - lastBottom) > 0.5f)
      lines << QString();
    lastBottom = t.Rect.Bottom;
    lines.last() += t.Text;
  }
  return lines;
}

class TFixedHeightMetrics : public IHtmlTextLayoutMetrics {
public:
  float Height = 12;
  float MeasureTextWidth(const QString &, float, uint8_t, const QString &, float) override { return 0; }
  float MeasureTextHeight(const QString &, float, float, uint8_t, const QString &) override { return Height; }
  float GetDocumentViewportWidth() override { return 0; }
  void ResolveInlineImageDimensions(const QString &, float, float, float &AWidth, float &AHeight) override
  {
    AWidth = 200;
    AHeight = 100;
  }
};

} // namespace

TEST(HtmlInlineLayout, Segments)
{
  TInlineMachine machine;
  struct TCase {
    const char *Name;
    QString Text;
    std::function<void(THtmlParagraphFragment &)> Style;
    QStringList Segments; // as the layout cuts them
  };
  auto none = [](THtmlParagraphFragment &) {};
  const QList<TCase> cases = {
      {"hyphen between letters", QStringLiteral("well-known"), none, {QStringLiteral("well-"), QStringLiteral("known")}},
      {"hyphen before a digit: the word stays, the number is cut off", QStringLiteral("a-1"), none,
       {QStringLiteral("a"), QStringLiteral("-1")}},
      {"collapsed spaces", QStringLiteral("a  b"), none,
       {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("b")}},
      {"preserved spaces", QStringLiteral("a  b"), [](THtmlParagraphFragment &f) { f.PreserveWhitespace = true; },
       {QStringLiteral("a"), QStringLiteral("  "), QStringLiteral("b")}},
      {"a tab collapses to a space", QStringLiteral("a\tb"), none,
       {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b")}},
      {"no-break space is no white space", QStringLiteral("a\u00A0b"), none, {QStringLiteral("a\u00A0b")}},
      {"chinese per character", QStringLiteral("\u4F60\u597D\u4E16\u754C"), none,
       {QStringLiteral("\u4F60"), QStringLiteral("\u597D"), QStringLiteral("\u4E16"), QStringLiteral("\u754C")}},
      {"break-all per cluster", QStringLiteral("ae\u0301x"),
       [](THtmlParagraphFragment &f) { f.WordBreakKind = THtmlWordBreakKind::mwbBreakAll; },
       {QStringLiteral("a"), QStringLiteral("e\u0301"), QStringLiteral("x")}},
      {"break-all keeps a joined pair and a Latin-1 letter", QStringLiteral("\u00FCa\u200Dbz"),
       [](THtmlParagraphFragment &f) { f.WordBreakKind = THtmlWordBreakKind::mwbBreakAll; },
       {QStringLiteral("\u00FC"), QStringLiteral("a\u200Db"), QStringLiteral("z")}},
      {"no-wrap keeps the rest", QStringLiteral("a b c"), [](THtmlParagraphFragment &f) { f.NoWrapText = true; },
       {QStringLiteral("a b c")}},
      {"latin then hebrew", QStringLiteral("abc\u05E9\u05DC\u05D5\u05DD"), none,
       {QStringLiteral("abc"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD")}},
      {"letters then digits", QStringLiteral("abc123"), none, {QStringLiteral("abc"), QStringLiteral("123")}},
      {"separator before a number is cut off", QStringLiteral("abc-12"), none,
       {QStringLiteral("abc"), QStringLiteral("-12")}},
      {"opening bracket before the other direction", QStringLiteral("abc(\u05E9"), none,
       {QStringLiteral("abc"), QStringLiteral("(\u05E9")}},
      {"controls are segments of their own", QStringLiteral("a\u202Bb\u202C"), none,
       {QStringLiteral("a"), QStringLiteral("\u202B"), QStringLiteral("b"), QStringLiteral("\u202C")}},
  };
  for (const TCase &c : cases) {
    THtmlParagraphFragment f = InlineText(c.Text);
    c.Style(f);
    EXPECT_EQ(InlineSegments(f, true), c.Segments) << c.Name;
  }
  // No letter after the hyphen: one word (the number is cut off afterwards by direction).
  EXPECT_EQ(InlineSegments(InlineText(QStringLiteral("a-1")), false), QStringList({QStringLiteral("a-1")}));
}

TEST(HtmlInlineLayout, ItemMetrics)
{
  TInlineMachine machine;
  TFixedHeightMetrics fixed;
  THtmlParagraphFragment f = InlineText(QStringLiteral("x"), 10);
  f.FontFamily = QStringLiteral("Unknown Family");
  f.LineHeight = 30;
  const THtmlInlineItemMetrics m = TextItemMetrics(&fixed, f, QStringLiteral("x"), 16, QStringLiteral("Arial"));
  EXPECT_FLOAT_EQ(m.Height, 30);
  EXPECT_FLOAT_EQ(m.Ascent, 17);
  EXPECT_FLOAT_EQ(m.Descent, 13);
  // Arial without a line height: ceil(size x 1.125), ascent 0.8 x size.
  const THtmlInlineItemMetrics a = TextItemMetrics(machine.Metrics.get(), InlineText(QStringLiteral("x"), 16),
                                                   QStringLiteral("x"), 16, QStringLiteral("Arial"));
  EXPECT_FLOAT_EQ(a.Height, 18);
  EXPECT_FLOAT_EQ(a.Ascent, 12.8f);

  THtmlParagraphFragment img;
  img.Kind = THtmlLayoutRunKind::mlrImage;
  img.ImageKey = QStringLiteral("logo");
  img.ImageWidthPercent = 50;
  const THtmlInlineItemMetrics im = ImageItemMetrics(&fixed, img, 300);
  EXPECT_FLOAT_EQ(im.Width, 150);
  EXPECT_FLOAT_EQ(im.Height, 75);
  img.ImageOffsetY = -4;
  img.ImageOffsetX = 3;
  const THtmlInlineItemMetrics shifted = ImageItemMetrics(&fixed, img, 300);
  EXPECT_FLOAT_EQ(shifted.Width, 153);
  EXPECT_FLOAT_EQ(shifted.Height, 79);
  EXPECT_FLOAT_EQ(shifted.Ascent, 79);
  EXPECT_FLOAT_EQ(shifted.Descent, 0);
  img.ImageWidth = std::nanf("");
  img.ImageOffsetX = std::numeric_limits<float>::infinity();
  const THtmlInlineItemMetrics broken = ImageItemMetrics(nullptr, img, std::nanf(""));
  EXPECT_TRUE(std::isfinite(broken.Width) && std::isfinite(broken.Height));

  THtmlParagraphFragment control;
  control.Kind = THtmlLayoutRunKind::mlrFormControl;
  control.FormControlWidth = 80;
  control.FormControlHeight = 20;
  control.FormControlMarginLeft = 2;
  control.FormControlMarginRight = -5; // clamped at 0
  control.FontSize = 10;
  const THtmlInlineItemMetrics cm = FormControlItemMetrics(control, 16, 30);
  EXPECT_FLOAT_EQ(cm.Width, 82);
  EXPECT_FLOAT_EQ(cm.Height, 20);
  // B = min(max(max(2, 1) + max((20 - 1) / 2, 0), 1), 19) = 11.5; descent adds min(max((30 - 20) / 2, 0), 2).
  EXPECT_FLOAT_EQ(cm.Ascent, 8.5f);
  EXPECT_FLOAT_EQ(cm.Descent, 13.5f);
}

// Within a measure scope a word measured in one fragment serves later fragments only when they
// measure alike: each style field that a measurement reads gives the tokens a layout without the
// scope gives.
TEST(HtmlInlineLayout, MeasureScopeKeepsEachStyleApart)
{
  TInlineMachine machine;
  struct TCase {
    const char *Name;
    std::function<void(THtmlParagraphFragment &)> Style;
    float DefaultSize = 16;
    QString DefaultFamily = QStringLiteral("Arial");
  };
  auto none = [](THtmlParagraphFragment &) {};
  const QList<TCase> cases = {
      {"same style", none},
      {"font size", [](THtmlParagraphFragment &f) { f.FontSize = 22; }},
      {"family", [](THtmlParagraphFragment &f) { f.FontFamily = QStringLiteral("Times New Roman"); }},
      {"bold", [](THtmlParagraphFragment &f) { f.FontStyles = KHtmlFontBold; }},
      {"letter spacing", [](THtmlParagraphFragment &f) { f.LetterSpacing = 2; }},
      {"line height", [](THtmlParagraphFragment &f) { f.LineHeight = 31; }},
      {"default size under size 0", [](THtmlParagraphFragment &f) { f.FontSize = 0; }, 24},
      {"default family under no family", [](THtmlParagraphFragment &f) { f.FontFamily.clear(); }, 16,
       QStringLiteral("Courier New")},
  };
  const auto layout = [&](const THtmlParagraphFragment &F, float ADefaultSize, const QString &ADefaultFamily) {
    TInlineResult r;
    LayoutHtmlParagraphsCore(machine.Metrics.get(), {InlineParagraph({F})}, TRectF{0, 0, 400, 100000}, ADefaultSize,
                             ADefaultFamily, 0xFF102030u, THtmlTextAlign::mtaAuto, 0, {}, r.Height, 0, r.Tokens,
                             r.Truncated, r.Break, 0, false, {});
    return r;
  };
  const THtmlParagraphFragment first = InlineText(QStringLiteral("Wort und Wort"), 16);
  for (const TCase &c : cases) {
    THtmlParagraphFragment second = InlineText(QStringLiteral("Wort und Wort"), 16);
    c.Style(second);
    const TInlineResult alone = layout(second, c.DefaultSize, c.DefaultFamily);
    TInlineResult scoped;
    {
      const THtmlInlineMeasureScope scope(machine.Metrics.get());
      const THtmlInlineMeasureScope inner(machine.Metrics.get()); // keeps the outer memo
      layout(first, 16, QStringLiteral("Arial"));
      scoped = layout(second, c.DefaultSize, c.DefaultFamily);
    }
    ASSERT_EQ(scoped.Tokens.size(), alone.Tokens.size()) << c.Name;
    EXPECT_FLOAT_EQ(scoped.Height, alone.Height) << c.Name;
    for (qsizetype i = 0; i < alone.Tokens.size(); ++i) {
      const THtmlTextLayoutToken &a = alone.Tokens[i], &b = scoped.Tokens[i];
      EXPECT_EQ(b.Text, a.Text) << c.Name;
      EXPECT_FLOAT_EQ(b.Rect.Width(), a.Rect.Width()) << c.Name << " " << i;
      EXPECT_FLOAT_EQ(b.Rect.Height(), a.Rect.Height()) << c.Name << " " << i;
      EXPECT_FLOAT_EQ(b.BaselineOffset, a.BaselineOffset) << c.Name << " " << i;
      EXPECT_FLOAT_EQ(b.Style().FontSize, a.Style().FontSize) << c.Name << " " << i;
      EXPECT_EQ(b.Style().FontFamily, a.Style().FontFamily) << c.Name << " " << i;
      EXPECT_EQ(b.ShapingRunSignature, a.ShapingRunSignature) << c.Name << " " << i;
    }
  }
}

TEST(HtmlInlineLayout, TokensCarryFragmentAndSource)
{
  TInlineMachine machine;
  THtmlParagraphFragment f = InlineText(QStringLiteral("Hello  world"), 16, 5, 10);
  f.FontColor = 0x00FFFFFFu; // alpha 0: the default colour
  f.LinkHref = QStringLiteral("https://example.org/");
  const TInlineResult r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 600);
  ASSERT_EQ(InlineTexts(r.Tokens), QStringList({"Hello", " ", " ", "world"}));
  EXPECT_EQ(r.Tokens[0].Style().FontColor, 0xFF102030u);
  EXPECT_EQ(r.Tokens[0].Style().LinkHref, f.LinkHref);
  EXPECT_EQ(r.Tokens[3].SourceTextOffset, 17);
  EXPECT_EQ(r.Tokens[3].SourceTextLength, 5);
  EXPECT_TRUE(r.Tokens[1].IsCollapsibleWhitespace);
  EXPECT_FLOAT_EQ(r.Tokens[0].Rect.Width(), 40); // 5 x 0.5 x 16
  EXPECT_FLOAT_EQ(r.Tokens[3].Rect.Left, 56);    // 40 + 2 spaces of 8
  EXPECT_FLOAT_EQ(r.Height, 18);
  EXPECT_EQ(r.Tokens[0].Style().PrimaryScript, QStringLiteral("latin"));
}

// A token's style, tab and shaping fields are one group shared by every token of equal values,
// also across layouts (a document lays out each paragraph apart), and a token is owned alone as
// soon as it writes its group. Words and spaces differ in their script, so a fragment holds two
// groups; a colour or a link makes another.
TEST(HtmlInlineLayout, TokensOfEqualStyleShareOneGroup)
{
  TInlineMachine machine;
  THtmlParagraphFragment red = InlineText(QStringLiteral("alpha beta "), 16, 1);
  red.FontColor = 0xFFFF0000u;
  THtmlParagraphFragment blue = InlineText(QStringLiteral("gamma delta "), 16, 2);
  blue.FontColor = 0xFF0000FFu;
  THtmlParagraphFragment link = InlineText(QStringLiteral("epsilon "), 16, 3);
  link.FontColor = 0xFFFF0000u;
  link.LinkHref = QStringLiteral("https://example.org/");
  THtmlParagraphFragment redAgain = red;
  redAgain.Text = QStringLiteral("zeta eta");
  redAgain.SourceNodeId = 4;
  const TInlineResult r = InlineLayout(machine.Metrics.get(), {InlineParagraph({red, blue, link, redAgain})}, 2000);
  ASSERT_EQ(InlineTexts(r.Tokens), QStringList({"alpha", " ", "beta", " ", "gamma", " ", "delta", " ", "epsilon", " ",
                                                "zeta", " ", "eta"}));
  QSet<const THtmlTextLayoutTokenStyle *> groups;
  for (int i = 0; i < r.Tokens.size(); ++i) {
    groups.insert(&r.Tokens[i].Style());
    for (int j = 0; j < i; ++j)
      EXPECT_EQ(&r.Tokens[i].Style() == &r.Tokens[j].Style(), r.Tokens[i].Style() == r.Tokens[j].Style())
          << r.Tokens[i].Text.toStdString() << " #" << i << " and #" << j;
  }
  // Red, blue and the red link, each as a word and as a space.
  EXPECT_EQ(groups.size(), 6);
  EXPECT_EQ(r.Tokens[10].Style().FontColor, 0xFFFF0000u);
  EXPECT_EQ(r.Tokens[8].Style().LinkHref, link.LinkHref);
  EXPECT_TRUE(r.Tokens[10].Style().LinkHref.isEmpty());

  const TInlineResult again = InlineLayout(machine.Metrics.get(), {InlineParagraph({blue})}, 2000);
  ASSERT_EQ(InlineTexts(again.Tokens), QStringList({"gamma", " ", "delta"})); // the line's trailing space goes
  EXPECT_EQ(&again.Tokens[0].Style(), &r.Tokens[4].Style());

  THtmlTextLayoutTokens copy = r.Tokens;
  copy[0].EditStyle().FontSize = 30;
  EXPECT_FLOAT_EQ(copy[0].Style().FontSize, 30);
  EXPECT_FLOAT_EQ(copy[2].Style().FontSize, 16);
  EXPECT_FLOAT_EQ(r.Tokens[0].Style().FontSize, 16);
  EXPECT_FALSE(copy[0] == r.Tokens[0]);
  EXPECT_EQ(copy[2], r.Tokens[2]);
}

TEST(HtmlInlineLayout, WrappingAndCutting)
{
  TInlineMachine machine;
  // A word wider than the box stays whole on its own line; with overflow-wrap anywhere it is cut.
  THtmlParagraphFragment f = InlineText(QStringLiteral("ab abcdefghijkl cd"));
  TInlineResult r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 60);
  EXPECT_EQ(InlineLines(r.Tokens), QStringList({"ab", "abcdefghijkl", "cd"}));
  f.OverflowWrapKind = THtmlOverflowWrapKind::mowAnywhere;
  r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 60);
  EXPECT_EQ(InlineLines(r.Tokens), QStringList({"ab abcd", "efghijk", "l cd"}));
  for (const THtmlTextLayoutToken &t : r.Tokens)
    EXPECT_LE(t.Rect.Right, 60.01f) << t.Text.toStdString();
  // Trailing spaces are removed at the line end and given to the word before.
  THtmlParagraphFragment g = InlineText(QStringLiteral("aaa bbb "));
  r = InlineLayout(machine.Metrics.get(), {InlineParagraph({g})}, 100, THtmlTextAlign::mtaRight);
  ASSERT_EQ(InlineTexts(r.Tokens), QStringList({"aaa", " ", "bbb"}));
  EXPECT_FLOAT_EQ(r.Tokens[2].Rect.Right, 100);
  EXPECT_EQ(r.Tokens[2].SourceTextLength, 4);
  EXPECT_FLOAT_EQ(r.Tokens[2].CollapsedTrailingWidth, 8);
  r = InlineLayout(machine.Metrics.get(), {InlineParagraph({g})}, 100, THtmlTextAlign::mtaCenter);
  EXPECT_FLOAT_EQ(r.Tokens[0].Rect.Left, (100 - 56) / 2.0f);
  // Justification spreads the free width over the spaces of every line but the last.
  THtmlParagraphFragment j = InlineText(QStringLiteral("aa bb cc dd"));
  r = InlineLayout(machine.Metrics.get(), {InlineParagraph({j})}, 70, THtmlTextAlign::mtaJustify);
  ASSERT_EQ(InlineLines(r.Tokens), QStringList({"aa bb cc", "dd"}));
  EXPECT_FLOAT_EQ(r.Tokens[4].Rect.Right, 70);
  EXPECT_FLOAT_EQ(r.Tokens.last().Rect.Left, 0);
}

TEST(HtmlInlineLayout, FloatsAndIndent)
{
  TInlineMachine machine;
  THtmlTextFlowExclusions ex;
  ex.LeftRects << TRectF{0, 0, 150, 100};
  const THtmlParagraphFragment f = InlineText(QStringLiteral("word"));
  TInlineResult r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 160, THtmlTextAlign::mtaAuto, ex);
  ASSERT_EQ(r.Tokens.size(), 1);
  EXPECT_FLOAT_EQ(r.Tokens[0].Rect.Top, 102);
  EXPECT_FLOAT_EQ(r.Tokens[0].Rect.Left, 0);
  // Wide enough beside the float: the line starts at the float's right edge.
  r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 300, THtmlTextAlign::mtaAuto, ex);
  EXPECT_FLOAT_EQ(r.Tokens[0].Rect.Left, 150);
  EXPECT_FLOAT_EQ(r.Tokens[0].Rect.Top, 0);
  EXPECT_FLOAT_EQ(r.Tokens[0].LineOriginX, 150);
  EXPECT_FLOAT_EQ(r.Tokens[0].LineAvailableWidth, 150);
  const THtmlLineBox b = LineBoxAt(TRectF{0, 0, 100, 50}, {}, 0, 10, true, 500);
  EXPECT_FLOAT_EQ(b.Left, 88);
  EXPECT_FLOAT_EQ(b.Width, 20);
}

TEST(HtmlInlineLayout, Tabs)
{
  EXPECT_FLOAT_EQ(NextTabStop(30, 0, 0), 48);
  EXPECT_FLOAT_EQ(NextTabStop(47.8f, 0, 0), 96);
  EXPECT_FLOAT_EQ(NextTabStop(30, 0, 100), 100);
  EXPECT_FLOAT_EQ(NextTabStop(100, 0, 100), 144);
  EXPECT_FLOAT_EQ(NextTabStop(10, 20, 0), 20);
  EXPECT_FLOAT_EQ(NextTabStop(std::nanf(""), std::nanf(""), std::nanf("")), 48);

  TInlineMachine machine;
  auto tab = [](THtmlEditorTabAlignment AAlign, float APosition) {
    THtmlParagraphFragment t = InlineText(QStringLiteral("\t"));
    t.IsTabStop = true;
    t.TabAlignment = AAlign;
    t.TabPositionPx = APosition;
    return t;
  };
  struct TCase {
    THtmlEditorTabAlignment Align;
    float ContentLeft; // where "12.50" starts
  };
  // "ab" (16 wide), a tab with a stop at 100, then "12.50" (40 wide, 16 up to the point).
  const QList<TCase> cases = {{hetaLeft, 100}, {hetaCenter, 80}, {hetaRight, 60}, {hetaDecimal, 84}};
  for (const TCase &c : cases) {
    const TInlineResult r = InlineLayout(machine.Metrics.get(),
                                         {InlineParagraph({InlineText(QStringLiteral("ab")), tab(c.Align, 100),
                                                           InlineText(QStringLiteral("12.50"))})},
                                         300);
    ASSERT_EQ(r.Tokens.size(), 3);
    EXPECT_FLOAT_EQ(r.Tokens[2].Rect.Left, c.ContentLeft) << int(c.Align);
    EXPECT_FLOAT_EQ(r.Tokens[1].Rect.Width(), c.ContentLeft - 16) << int(c.Align);
  }
  // An amount that hangs left of a decimal stop near the box end still fits on the line.
  const TInlineResult hanging = InlineLayout(
      machine.Metrics.get(), {InlineParagraph({InlineText(QStringLiteral("ab")), tab(hetaDecimal, 80),
                                               InlineText(QStringLiteral("1.5"))})},
      100);
  ASSERT_EQ(hanging.Tokens.size(), 3);
  EXPECT_FLOAT_EQ(hanging.Tokens[2].Rect.Top, hanging.Tokens[0].Rect.Top);
  EXPECT_FLOAT_EQ(hanging.Tokens[2].Rect.Left, 72);
  // A tab that does not fit moves to the next line and is sized from 0.
  const TInlineResult wrapped = InlineLayout(
      machine.Metrics.get(), {InlineParagraph({InlineText(QStringLiteral("abcdefghij")), tab(hetaLeft, 0),
                                               InlineText(QStringLiteral("x"))})},
      90);
  ASSERT_EQ(wrapped.Tokens.size(), 3);
  EXPECT_GT(wrapped.Tokens[1].Rect.Top, wrapped.Tokens[0].Rect.Top);
  EXPECT_FLOAT_EQ(wrapped.Tokens[2].Rect.Left, 48);
}

TEST(HtmlInlineLayout, HeightLimitAndResume)
{
  TInlineMachine machine;
  // Lines of 18: the third line stops a limit of 40 and the break token names its first word.
  const THtmlParagraphFragment f = InlineText(QStringLiteral("aaaa bbbb cccc dddd eeee"));
  const TInlineResult r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 80, THtmlTextAlign::mtaAuto, {}, 40);
  EXPECT_TRUE(r.Truncated);
  EXPECT_FLOAT_EQ(r.Height, 36);
  EXPECT_EQ(InlineLines(r.Tokens), QStringList({"aaaa bbbb", "cccc dddd"}));
  EXPECT_EQ(r.Break.ParagraphIndex, 0);
  EXPECT_EQ(r.Break.FragmentIndex, 0);
  EXPECT_EQ(r.Break.FragmentTextOffset, 20);
  const TInlineResult rest = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 80, THtmlTextAlign::mtaAuto, {},
                                          0, true, {r.Break.ParagraphIndex, r.Break.FragmentIndex, r.Break.FragmentTextOffset});
  EXPECT_EQ(InlineTexts(rest.Tokens), QStringList({"eeee"}));
  EXPECT_FALSE(rest.Truncated);

  // Stale resume points: beyond the paragraphs nothing; offsets clamped; inside a cluster to its start.
  const THtmlParagraphs ps{InlineParagraph({InlineText(QStringLiteral("ab e\u0301f"))})};
  TInlineResult s = InlineLayout(machine.Metrics.get(), ps, 300, THtmlTextAlign::mtaAuto, {}, 0, true, {5, 0, 0});
  EXPECT_TRUE(s.Tokens.isEmpty());
  EXPECT_FLOAT_EQ(s.Height, 0);
  EXPECT_FALSE(s.Truncated);
  s = InlineLayout(machine.Metrics.get(), ps, 300, THtmlTextAlign::mtaAuto, {}, 0, true, {0, -3, 4});
  EXPECT_EQ(InlineTexts(s.Tokens), QStringList({"e\u0301f"}));
  s = InlineLayout(machine.Metrics.get(), ps, 300, THtmlTextAlign::mtaAuto, {}, 0, true, {0, 9, 1000});
  EXPECT_TRUE(s.Tokens.isEmpty());
  s = InlineLayout(machine.Metrics.get(), ps, 300, THtmlTextAlign::mtaAuto, {}, 0, true, {0, 0, 1000});
  EXPECT_TRUE(s.Tokens.isEmpty());
}

// Generated paragraphs without bidi controls, indent 0: a layout up to a height limit, then one
// from its break token, gives the tokens of the unlimited layout shifted up by the first height.
TEST(HtmlInlineLayout, ResumeInvariant)
{
  TInlineMachine machine;
  const QStringList words = {"a", "bb", "ccc", "dddd", "well-known", "\u05E9\u05DC\u05D5\u05DD", "12.5", "(x)", "\u4F60\u597D",
                             "supercalifragilistic"};
  uint32_t seed = 7;
  auto next = [&seed](uint32_t AMod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 9) % AMod;
  };
  int resumed = 0;
  for (int round = 0; round < 150; ++round) {
    THtmlParagraphs ps;
    const int paragraphs = 1 + int(next(4));
    for (int p = 0; p < paragraphs; ++p) {
      THtmlParagraphFragments fs;
      const int fragments = 1 + int(next(3));
      for (int k = 0; k < fragments; ++k) {
        QString text;
        const int n = 1 + int(next(12));
        for (int w = 0; w < n; ++w)
          text += words[int(next(uint32_t(words.size())))] + (next(5) == 0 ? QStringLiteral("  ") : QStringLiteral(" "));
        THtmlParagraphFragment f = InlineText(text, next(3) == 0 ? 24.0f : 16.0f, uint64_t(100 + p * 10 + k));
        if (next(6) == 0)
          f.OverflowWrapKind = THtmlOverflowWrapKind::mowAnywhere;
        fs << f;
      }
      AppendHtmlParagraph(ps, fs, next(2) ? THtmlParagraphBreakKind::mpbParagraph : THtmlParagraphBreakKind::mpbLineBreak,
                          next(3) == 0 ? uint64_t(900 + p) : 0, 1);
    }
    const float width = 60.0f + float(next(200));
    const TInlineResult full = InlineLayout(machine.Metrics.get(), ps, width);
    const float limit = 20.0f + float(next(80));
    const TInlineResult first = InlineLayout(machine.Metrics.get(), ps, width, THtmlTextAlign::mtaAuto, {}, limit);
    if (!first.Truncated) {
      EXPECT_EQ(first.Tokens, full.Tokens) << round;
      continue;
    }
    ++resumed;
    const TInlineResult second =
        InlineLayout(machine.Metrics.get(), ps, width, THtmlTextAlign::mtaAuto, {}, 0, true,
                     {first.Break.ParagraphIndex, first.Break.FragmentIndex, first.Break.FragmentTextOffset});
    ASSERT_EQ(first.Tokens.size() + second.Tokens.size(), full.Tokens.size()) << round;
    for (int i = 0; i < full.Tokens.size(); ++i) {
      THtmlTextLayoutToken expected = full.Tokens[i];
      THtmlTextLayoutToken got = i < first.Tokens.size() ? first.Tokens[i] : second.Tokens[i - first.Tokens.size()];
      if (i >= first.Tokens.size()) {
        got.Rect.Top += first.Height;
        got.Rect.Bottom += first.Height;
      }
      EXPECT_EQ(got.Text, expected.Text) << round << " #" << i;
      EXPECT_NEAR(got.Rect.Top, expected.Rect.Top, 0.01f) << round << " #" << i;
      EXPECT_NEAR(got.Rect.Left, expected.Rect.Left, 0.01f) << round << " #" << i;
      EXPECT_EQ(got.SourceTextOffset, expected.SourceTextOffset) << round << " #" << i;
    }
  }
  EXPECT_GT(resumed, 75); // most rounds were cut by the limit
}

TEST(HtmlInlineLayout, DirectionAndBidiControls)
{
  TInlineMachine machine;
  // An rtl paragraph without explicit alignment is right-aligned and reads right to left.
  const TInlineResult r = InlineLayout(
      machine.Metrics.get(), {InlineParagraph({InlineText(QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"))})}, 300);
  ASSERT_EQ(r.Tokens.size(), 3);
  EXPECT_FLOAT_EQ(r.Tokens.last().Rect.Right, 300);
  EXPECT_EQ(r.Tokens[0].Text, QStringLiteral("\u05E2\u05D5\u05DC\u05DD")); // visual order
  EXPECT_EQ(r.Tokens[0].BidiLevel, 1);

  // Controls update the stack and make no token; RLE lifts "abc" to level 2.
  const TInlineResult c = InlineLayout(
      machine.Metrics.get(), {InlineParagraph({InlineText(QStringLiteral("x \u202Babc \u05D0\u202C y"))})}, 300);
  QStringList texts = InlineTexts(c.Tokens);
  EXPECT_FALSE(texts.join(QString()).contains(QChar(0x202B)));
  for (const THtmlTextLayoutToken &t : c.Tokens)
    if (t.Text == QLatin1String("abc")) {
      EXPECT_EQ(t.BidiLevel, 2);
      EXPECT_EQ(t.UnicodeBidiKind, THtmlUnicodeBidiKind::mubEmbed);
      EXPECT_EQ(t.BidiContextDepth, 1);
    }

  // The stack is capped at depth 125: pushes beyond are ignored, and so are their pops.
  THtmlInlineBidiContext ctx;
  ctx.Reset(1);
  for (int i = 0; i < 300; ++i)
    ctx.ApplyControl(0x202B, 0);
  EXPECT_LE(ctx.TopLevel(), KHtmlBidiMaxDepth);
  const int depth = ctx.Depth();
  for (int i = 0; i < 300 - depth; ++i)
    ctx.ApplyControl(0x202C, 0);
  EXPECT_EQ(ctx.Depth(), depth);
  for (int i = 0; i < depth; ++i)
    ctx.ApplyControl(0x202C, 0);
  EXPECT_EQ(ctx.Depth(), 0);
  // PDI closes the isolate and the embeddings inside it; a lone PDF cannot pop an isolate.
  ctx.ApplyControl(0x2067, 0);
  ctx.ApplyControl(0x202A, 0);
  ctx.ApplyControl(0x2069, 0);
  EXPECT_EQ(ctx.Depth(), 0);
  ctx.ApplyControl(0x2066, 0);
  ctx.ApplyControl(0x202C, 0);
  EXPECT_EQ(ctx.Depth(), 1);

  // FSI directions in one pass, nested isolates skipped.
  const QString fsiText = QStringLiteral("\u2068\u2067abc\u2069\u05D0\u2069\u2068 1 x\u2069\u2068");
  const QHash<int, int> fsi = FindFirstStrongIsolateDirections(fsiText);
  EXPECT_EQ(fsi.value(0), 2);
  EXPECT_EQ(fsi.value(8), 1);
  EXPECT_EQ(fsi.value(14, -1), 0);
}

// Generated one-line paragraphs of Latin words, numbers, brackets, separators, images and
// controls, some with Hebrew or Arabic words, Arabic digits, a right-to-left mark, an rtl or
// embedded fragment or an rtl paragraph: the levels and the visual order the layout gives equal
// those the resolution gives the same tokens in logical order (lines without rtl content are
// laid out without running the resolution).
TEST(HtmlInlineLayout, LineLevelsMatchTheResolution)
{
  TInlineMachine machine;
  const QStringList plain = {"Rechnung", "12.50", "(", ")", "[x]", "$5", "-", "+3", "1,000", "a\u0301", "%", "\"", "x\u200Dy"};
  const QStringList rtl = {"\u05E9\u05DC\u05D5\u05DD", "\u0645\u0631\u062D\u0628\u0627", "\u0661\u0662", "\u200F",
                           "\u202Babc\u202C", "\u0627 12"};
  uint32_t seed = 11;
  auto next = [&seed](uint32_t AMod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 9) % AMod;
  };
  int withRtl = 0, levelZero = 0;
  for (int round = 0; round < 400; ++round) {
    const bool mixed = round % 2 == 1;
    THtmlParagraphFragments fs;
    const int fragments = 1 + int(next(5));
    for (int k = 0; k < fragments; ++k) {
      const int kind = int(next(8));
      if (kind == 0 || kind == 1) {
        THtmlParagraphFragment f = InlineText(QString(), 16, uint64_t(10 + k));
        f.Kind = kind == 0 ? THtmlLayoutRunKind::mlrImage : THtmlLayoutRunKind::mlrFormControl;
        f.ImageWidth = 12;
        f.ImageHeight = 10;
        f.FormControlWidth = 30;
        f.FormControlHeight = 14;
        f.NoWrapText = true;
        f.SourceTextLength = 1;
        if (mixed && next(4) == 0)
          f.TextDirection = THtmlTextDirectionKind::mtdRtl;
        fs << f;
        continue;
      }
      QString text;
      const int n = 1 + int(next(6));
      for (int w = 0; w < n; ++w) {
        const QStringList &pool = mixed && next(3) == 0 ? rtl : plain;
        text += pool[int(next(uint32_t(pool.size())))];
        if (next(3) != 0)
          text += QLatin1Char(' ');
      }
      THtmlParagraphFragment f = InlineText(text, 16, uint64_t(10 + k));
      if (mixed && next(5) == 0)
        f.TextDirection = THtmlTextDirectionKind::mtdRtl;
      if (mixed && next(6) == 0)
        f.UnicodeBidiKind = next(2) ? THtmlUnicodeBidiKind::mubEmbed : THtmlUnicodeBidiKind::mubIsolate;
      fs << f;
    }
    THtmlParagraphs ps;
    AppendHtmlParagraph(ps, fs, THtmlParagraphBreakKind::mpbParagraph, 0, 0);
    if (mixed && next(4) == 0)
      ps[0].Direction = THtmlTextDirectionKind::mtdRtl;
    const TInlineResult r = InlineLayout(machine.Metrics.get(), ps, 100000);
    if (r.Tokens.isEmpty())
      continue;
    // One line (nothing wraps at this width); its logical order: by fragment, then by offset.
    QList<int> logical(r.Tokens.size());
    std::iota(logical.begin(), logical.end(), 0);
    std::stable_sort(logical.begin(), logical.end(), [&](int A, int B) {
      const THtmlTextLayoutToken &a = r.Tokens[A], &b = r.Tokens[B];
      return std::pair(a.SourceFragmentIndex, a.SourceTextOffset) < std::pair(b.SourceFragmentIndex, b.SourceTextOffset);
    });
    THtmlTextLayoutTokens line;
    for (const int i : logical) {
      line << r.Tokens[i];
      line.last().BidiLevel = -1;
    }
    const THtmlTextDirectionKind direction = ps[0].Direction;
    const int base = ResolveLineBaseDirection(
        line, direction == THtmlTextDirectionKind::mtdRtl ? 2 : direction == THtmlTextDirectionKind::mtdLtr ? 1 : 0);
    ResolveTokenBidiLevels(line, base);
    std::vector<int> order;
    ReorderTokensVisually(line, base, order);
    ASSERT_EQ(order.size(), size_t(r.Tokens.size())) << round;
    bool allZero = true;
    for (int v = 0; v < r.Tokens.size(); ++v) {
      const THtmlTextLayoutToken &expected = line[order[size_t(v)]];
      EXPECT_EQ(r.Tokens[v].SourceFragmentIndex, expected.SourceFragmentIndex) << round << " #" << v;
      EXPECT_EQ(r.Tokens[v].SourceTextOffset, expected.SourceTextOffset) << round << " #" << v;
      EXPECT_EQ(r.Tokens[v].BidiLevel, expected.BidiLevel) << round << " #" << v << " " << expected.Text.toStdString();
      allZero = allZero && expected.BidiLevel == 0;
    }
    (allZero ? levelZero : withRtl) += 1;
  }
  // Both kinds of line occurred.
  EXPECT_GT(levelZero, 150);
  EXPECT_GT(withRtl, 60);
}

// The paragraph loop: gaps after paragraph breaks (not after the last paragraph), empty
// paragraphs one normal line high, and the structural break token of a paragraph with a break
// source.
TEST(HtmlInlineLayout, ParagraphLoop)
{
  TInlineMachine machine;
  THtmlParagraphs ps;
  AppendHtmlParagraph(ps, {InlineText(QStringLiteral("aa"))}, THtmlParagraphBreakKind::mpbParagraph, 0, 0);
  AppendHtmlParagraph(ps, {}, THtmlParagraphBreakKind::mpbLineBreak, 0, 0);
  AppendHtmlParagraph(ps, {InlineText(QStringLiteral("bb"), 16, 4)}, THtmlParagraphBreakKind::mpbLineBreak, 9, 0);
  AppendHtmlParagraph(ps, {InlineText(QStringLiteral("cc"))}, THtmlParagraphBreakKind::mpbParagraph, 0, 0);
  const TInlineResult r = InlineLayout(machine.Metrics.get(), ps, 300);
  ASSERT_EQ(InlineTexts(r.Tokens), QStringList({"aa", "bb", "", "cc"}));
  EXPECT_FLOAT_EQ(r.Tokens[0].Rect.Top, 0);
  EXPECT_FLOAT_EQ(r.Tokens[1].Rect.Top, 18 + 9.6f + 19.2f);
  const THtmlTextLayoutToken &br = r.Tokens[2];
  EXPECT_TRUE(br.IsStructuralBreak);
  EXPECT_EQ(br.SourceNodeId, 9u);
  EXPECT_EQ(br.SourceTextLength, 1);
  EXPECT_EQ(br.SourceFragmentIndex, 1);
  EXPECT_FLOAT_EQ(br.Rect.Width(), 0);
  EXPECT_EQ(br.TextDirection, THtmlTextDirectionKind::mtdLtr);
  EXPECT_FLOAT_EQ(r.Tokens[3].Rect.Top, 18 + 9.6f + 19.2f + 18);
  EXPECT_FLOAT_EQ(r.Height, 18 + 9.6f + 19.2f + 18 + 18);
}

// A long word that may break inside (overflow-wrap: break-word) after other content goes to the
// next line and is cut at the box line by line; only chunks of it are read per line, with the
// same cuts. At the start of a line such a word is placed whole.
TEST(HtmlInlineLayout, LongBreakWordIsCutLineByLine)
{
  TInlineMachine machine;
  THtmlParagraphFragment f = InlineText(QStringLiteral("first ") + QString(3000, QChar(u'x')));
  f.OverflowWrapKind = THtmlOverflowWrapKind::mowBreakWord;
  TInlineResult r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 300);
  const QStringList lines = InlineLines(r.Tokens);
  ASSERT_GT(lines.size(), 2);
  EXPECT_EQ(lines.first(), QStringLiteral("first"));
  int total = 0;
  for (int i = 1; i < lines.size(); ++i) {
    if (i + 1 < lines.size()) {
      EXPECT_EQ(lines[i].size(), 37) << i; // 37 x 8 px fit in 300
    }
    total += int(lines[i].size());
  }
  EXPECT_EQ(total, 3000);
  int offset = 6;
  for (int i = 1; i < r.Tokens.size(); ++i) {
    EXPECT_EQ(r.Tokens[i].SourceTextOffset, offset) << i;
    offset += r.Tokens[i].SourceTextLength;
  }
  f.Text = QString(3000, QChar(u'x'));
  r = InlineLayout(machine.Metrics.get(), {InlineParagraph({f})}, 300);
  ASSERT_EQ(r.Tokens.size(), 1);
  EXPECT_EQ(r.Tokens[0].Text.size(), 3000);
}
