// The inherited-style wrapper of nested HTML, the embedded-style removal, the thread context and
// its guard texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// Exact-text tests for the div that carries a cell's or block's text style into its nested HTML,
// and for the per-thread state around nested builds. They go from single CSS values to the whole
// wrapper and then to the cell and block calls that fill it. The later tests set state through
// THtmlSceneContextScope objects, which put the earlier values back when they end, even through an
// exception. Style removal and the style hash read the sheet text from that state, so their
// results depend on the scope alive around the call.
const QString KNestedStyleReset = QStringLiteral(
    "display:block;margin:0;padding:0;width:100%;height:auto;min-width:0;min-height:0;max-width:100%;"
    "max-height:none;box-sizing:border-box;position:relative;left:0;top:0;vertical-align:top;"
    "background:transparent;overflow:visible;");

} // namespace

TEST(SceneNestedStyle, ValueTexts)
{
  // Full alpha gives the short hex form, the lower alphas rgba with alpha / 255 to three decimals:
  // 0x80 is 128 / 255 = 0.502. A colour with alpha 0 still keeps its channels, 0x12, 0x34 and 0x56
  // as 18, 52 and 86.
  EXPECT_EQ(CssColorText(0xFFFF0000u), QStringLiteral("#ff0000"));
  EXPECT_EQ(CssColorText(0x80000000u), QStringLiteral("rgba(0,0,0,0.502)"));
  EXPECT_EQ(CssColorText(0x00123456u), QStringLiteral("rgba(18,52,86,0.000)"));
  EXPECT_EQ(CssPxNumberText(12), QStringLiteral("12.00"));
  EXPECT_EQ(CssPxNumberText(-0.5f), QStringLiteral("-0.50"));
  EXPECT_EQ(CssPxNumberText(1234567.25f), QStringLiteral("1234567.25"));
  // NaN must not reach the CSS as text, so it becomes zero.
  EXPECT_EQ(CssPxNumberText(std::numeric_limits<float>::quiet_NaN()), QStringLiteral("0.00"));
  struct TWs {
    bool W, L, N;
    const char *Name;
  } ws[] = {{true, true, true, "pre"},       {true, false, true, "pre"},     {true, true, false, "pre-wrap"},
            {false, true, true, "pre-line"}, {false, false, true, "nowrap"}, {true, false, false, "normal"},
            {false, false, false, "normal"}};
  for (const TWs &w : ws)
    EXPECT_EQ(CssWhiteSpaceName(w.W, w.L, w.N), QString::fromLatin1(w.Name));
  EXPECT_EQ(CssTextAlignName(THtmlTextAlign::mtaAuto), QStringLiteral("left"));
  EXPECT_EQ(CssTextAlignName(THtmlTextAlign::mtaJustify), QStringLiteral("justify"));
  EXPECT_EQ(CssWordBreakName(THtmlWordBreakKind::mwbKeepAll), QStringLiteral("keep-all"));
  EXPECT_EQ(CssOverflowWrapName(THtmlOverflowWrapKind::mowAnywhere), QStringLiteral("anywhere"));
}

TEST(SceneNestedStyle, WrapperTexts)
{
  // The double quotes of the font family have to become single ones, since the style attribute is
  // itself delimited by double quotes and would end early. Line height 0 is written as normal.
  // Underline from the font style and the separate strike-out flag share one text-decoration, as a
  // second declaration would replace the first.
  const QString w = BuildInheritedStyleNestedHtml(
      QStringLiteral("  <p>x</p>\n"), QStringLiteral(" \"Segoe UI\", Arial "), 0xFF336699u, 14, 0, -0.5f,
      THtmlTextAlign::mtaCenter, TFontStyles(KHtmlFontBold | KHtmlFontUnderline), false, false, false,
      THtmlWordBreakKind::mwbBreakAll, THtmlOverflowWrapKind::mowBreakWord, true, THtmlTextTransformKind::mttUppercase,
      THtmlTextAlign::mtaAuto);
  EXPECT_EQ(w, QStringLiteral("<div data-htmlviewer-inherit=\"1\" style=\"") + KNestedStyleReset +
                   QStringLiteral("font-family:'Segoe UI', Arial;font-size:14.00px;color:#336699;line-height:normal;"
                                  "letter-spacing:-0.50px;text-align:center;white-space:normal;word-break:break-all;"
                                  "overflow-wrap:break-word;font-weight:bold;text-decoration:underline line-through;"
                                  "text-transform:uppercase;\"><p>x</p></div>"));
  // Wrapping again changes nothing but the trimming.
  EXPECT_EQ(BuildInheritedStyleNestedHtml(QStringLiteral("  ") + w, QString(), 0, 0, 0, 0, THtmlTextAlign::mtaLeft, 0,
                                          false, false, false, {}, {}, false, {}, THtmlTextAlign::mtaRight),
            w);
  // Blank HTML gives an empty string, not an empty div, even with a font and size given.
  EXPECT_EQ(BuildInheritedStyleNestedHtml(QStringLiteral(" \t"), QStringLiteral("x"), 0, 12, 0, 0, {}, 0, false, false,
                                          false, {}, {}, false, {}, {}),
            QString());
  // The flags true, true, false mean pre here but pre-wrap in CssWhiteSpaceName, so their order
  // differs between the two calls. Letter spacing 0 and an empty font family leave their
  // declarations out, while a fully transparent colour is still written.
  const QString strike = BuildInheritedStyleNestedHtml(QStringLiteral("a"), QString(), 0x00000000u, 0, 20, 0, {}, 2,
                                                       true, true, false, {}, {}, true, {}, {});
  EXPECT_TRUE(strike.contains(QStringLiteral("color:rgba(0,0,0,0.000);line-height:20.00px;text-align:left;"
                                             "white-space:pre;word-break:normal;overflow-wrap:normal;"
                                             "font-style:italic;text-decoration:line-through;\">a</div>")));
  EXPECT_FALSE(strike.contains(QStringLiteral("font-family")));
}

TEST(SceneNestedStyle, CellBoxAlignAndBlocks)
{
  THtmlLayoutCell cell;
  cell.Align = THtmlTextAlign::mtaRight;
  cell.FontColor = 0xFF000000u;
  // For a cell holding a table the right alignment moves the box: it goes into the box-align
  // attribute and the text inside falls back to left, or the table's own texts would inherit it.
  // The tag is recognised in upper case too.
  const QString t = BuildCellInheritedNestedHtml(cell, QStringLiteral("<TABLE><tr><td>x</td></tr></TABLE>"));
  EXPECT_TRUE(t.startsWith(QStringLiteral("<div data-htmlviewer-inherit=\"1\" data-htmlviewer-box-align=\"right\" style=\"")));
  EXPECT_TRUE(t.contains(QStringLiteral("text-align:left;")));
  const QString p = BuildCellInheritedNestedHtml(cell, QStringLiteral("<p>x</p>"));
  EXPECT_FALSE(p.contains(QStringLiteral("box-align")));
  EXPECT_TRUE(p.contains(QStringLiteral("text-align:right;")));
  THtmlLayoutBlock block;
  block.NestedHtml = QStringLiteral("<span>b</span>");
  block.Italic = true;
  block.TextAlign = THtmlTextAlign::mtaCenter;
  const QString b = BuildBlockInheritedNestedHtml(block);
  EXPECT_TRUE(b.contains(QStringLiteral("text-align:center;")));
  EXPECT_TRUE(b.contains(QStringLiteral("font-style:italic;")));
  EXPECT_TRUE(b.endsWith(QStringLiteral("<span>b</span></div>")));
}

TEST(SceneNestedStyle, EmbeddedStyleCopiesRemovedOnlyWhileTheSheetIsSupplied)
{
  const QString html = QStringLiteral(
      "<style data-htmlviewer-embedded-styles=\"1\">p{color:red}</style><p>x</p>"
      "<STYLE type=\"text/css\" data-htmlviewer-embedded-styles=\"1\">\nb{}\n</STYLE><style>i{}</style>");
  // Without a sheet in the context the embedded copies have to stay, or their rules would be lost.
  EXPECT_EQ(PrepareNestedHtmlWithEmbeddedStyles(html), html);
  THtmlSceneContextScope scope;
  scope.SetEmbeddedStylesText(QStringLiteral("p{color:red}"));
  EXPECT_EQ(PrepareNestedHtmlWithEmbeddedStyles(QStringLiteral(" ") + html + QStringLiteral(" ")),
            QStringLiteral("<p>x</p><style>i{}</style>"));
  // A blank sheet counts as none.
  scope.SetEmbeddedStylesText(QStringLiteral("  "));
  EXPECT_EQ(PrepareNestedHtmlWithEmbeddedStyles(html), html);
}

TEST(SceneNestedStyle, EmbeddedStylesHashFollowsTheThreadText)
{
  EXPECT_EQ(GetEmbeddedStylesHash(), HtmlMd5Hex(QString()));
  THtmlSceneContextScope scope;
  scope.SetEmbeddedStylesText(QStringLiteral("a{}"));
  EXPECT_EQ(GetEmbeddedStylesHash(), HtmlMd5Hex(QStringLiteral("a{}")));
  QString other;
  // A new thread starts with its own empty sheet text; join() makes the result readable here.
  std::thread([&] { other = GetEmbeddedStylesHash(); }).join();
  EXPECT_EQ(other, HtmlMd5Hex(QString()));
  // Changing the text must change the hash within one scope, so a hash kept from a{} would fail.
  scope.SetEmbeddedStylesText(QStringLiteral("b{}"));
  EXPECT_EQ(GetEmbeddedStylesHash(), HtmlMd5Hex(QStringLiteral("b{}")));
}

TEST(SceneContext, GuardTexts)
{
  EXPECT_EQ(WrapGuardKey(QStringLiteral("k")), QStringLiteral("|k|"));
  // Only the last match goes: |a||b||a| without a leaves |a||b|, so the outer entry of a key
  // entered twice stays guarded. The bars make keys match whole, which is why b does not touch
  // |ab|.
  struct TCase {
    const char *Guard, *Key, *Result;
  } cases[] = {{"|a||b|", "a", "|b|"}, {"|b|", "b", ""},          {"|a||b||a|", "a", "|a||b|"},
               {"|a|", "c", "|a|"},    {"|ab||a|", "b", "|ab||a|"}, {"", "a", ""}};
  for (const TCase &c : cases)
    EXPECT_EQ(RemoveGuardKey(QString::fromLatin1(c.Guard), QString::fromLatin1(c.Key)), QString::fromLatin1(c.Result))
        << c.Guard << " - " << c.Key;
  THtmlSceneContextScope scope;
  scope.EnterNestedBuild(QStringLiteral("html:1"));
  scope.EnterNestedIntrinsic(QStringLiteral("w"));
  EXPECT_TRUE(IsNestedBuildActive(QStringLiteral("html:1")));
  EXPECT_FALSE(IsNestedBuildActive(QStringLiteral("html:")));
  EXPECT_FALSE(IsNestedBuildActive(QStringLiteral("w")));
  EXPECT_TRUE(IsNestedIntrinsicActive(QStringLiteral("w")));
}

TEST(SceneContext, EveryFieldIsRestoredWhenABuildThrows)
{
  const THtmlSceneThreadContext before = SceneThreadContext();
  THtmlFakeSceneViewer viewer;
  auto snapshot = std::make_shared<THtmlImageNaturalSizeMap>();
  int depthReached = 0;
  try {
    THtmlSceneContextScope outer;
    outer.SetActiveViewer(&viewer);
    outer.SetDocumentViewportWidth(640);
    outer.SetEmbeddedStylesText(QStringLiteral("p{}"));
    outer.SetNaturalSizeSnapshot(snapshot);
    outer.SetWarmBuild(true, 17);
    outer.EnterNestedBuild(QStringLiteral("a"));
    outer.EnterNestedIntrinsic(QStringLiteral("b"));
    ASSERT_TRUE(outer.EnterNestedDraw());
    {
      THtmlSceneContextScope inner;
      while (inner.EnterNestedScene())
        ++depthReached;
      inner.SetDocumentViewportWidth(10);
      // Unwinding ends inner before outer, so the viewport width goes from 10 back to 640 and then
      // to 0.
      throw std::runtime_error("build failed");
    }
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(depthReached, KHtmlNestedSceneDepthLimit);
  const THtmlSceneThreadContext &after = SceneThreadContext();
  EXPECT_EQ(after.ActiveViewer, nullptr);
  EXPECT_EQ(after.DocumentViewportWidth, 0);
  EXPECT_TRUE(after.EmbeddedStylesText.isEmpty());
  EXPECT_EQ(after.NestedSceneDepth, 0);
  EXPECT_TRUE(after.NestedBuildGuard.isEmpty());
  EXPECT_TRUE(after.NestedIntrinsicGuard.isEmpty());
  EXPECT_EQ(after.NaturalSizeSnapshot, nullptr);
  EXPECT_FALSE(after.WarmBuild);
  EXPECT_EQ(after.WarmBuildImageGeneration, 0);
  EXPECT_EQ(after.NestedDrawDepth, 0);
  EXPECT_TRUE(after == before);
  // One owner left shows that the context has let go of the snapshot.
  EXPECT_EQ(snapshot.use_count(), 1);

  THtmlSceneContextScope draw;
  int draws = 0;
  // Reaches the full limit only if the nested draw entered before the exception was given back.
  while (draw.EnterNestedDraw())
    ++draws;
  EXPECT_EQ(draws, KHtmlNestedDrawDepthLimit);
}
