// The resolved style record, the value parsers and the declaration applier: their edge cases, and
// for HSL a comparison with Python's colorsys as an independent peer.
#include <gtest/gtest.h>

#include <QProcess>

#include <cmath>

#include "html/css/kivHtml.CssApply.h"
#include "html/css/kivHtml.CssBox.h"
#include "html/css/kivHtml.CssColors.h"
#include "html/css/kivHtml.CssFlexGrid.h"
#include "html/css/kivHtml.CssFonts.h"
#include "html/css/kivHtml.CssLengths.h"
#include "html/css/kivHtml.ResolvedStyle.h"

using namespace kivHtml;

namespace {

// Most tests here apply a declaration text to a default style and compare single fields of the
// result; the others call the parsers for lengths, colours, fonts and gradients directly. AMode
// selects declarations by importance, and -1 takes them all. The two bases are what percentages
// are resolved against, and 0 means there is none. The screen size snapshot is state shared by the
// process, so the test that sets it also clears it. HSL colours are compared with values computed
// by a Python process.
THtmlResolvedStyle Applied(const QString &ADecl, int AMode = -1, float AWidthBase = 0, float AHeightBase = 0)
{
  THtmlResolvedStyle s;
  ApplyCssDeclarations(s, ADecl, AMode, AWidthBase, AHeightBase);
  return s;
}

} // namespace

TEST(ResolvedStyle, DefaultsAndFieldList)
{
  THtmlResolvedStyle s;
  // The style is changed first, so that the checks below prove a reset and not just the values of
  // a fresh object.
  s.FontSize = 3;
  s.CustomPropertyNames << "--x";
  InitDefaultResolvedStyle(s);
  EXPECT_EQ(s.FontFamily, "Times New Roman");
  EXPECT_EQ(s.FontSize, 16.0f);
  EXPECT_EQ(s.FontColor, 0xFF000000u);
  EXPECT_EQ(s.BackgroundColor, 0u);
  EXPECT_EQ(s.Opacity, 1.0f);
  EXPECT_EQ(s.TransformScaleX, 1.0f);
  EXPECT_EQ(s.TransformOriginX, 50.0f);
  EXPECT_TRUE(s.TransformOriginYIsPercent);
  EXPECT_EQ(s.ObjectPositionX, THtmlBackgroundPositionKind::mbpCenter);
  EXPECT_EQ(s.ObjectPositionYPercent, 50.0f);
  EXPECT_EQ(s.FlexShrink, 1.0f);
  EXPECT_EQ(s.GridColumnSpan, 1);
  EXPECT_EQ(s.GridRowSpan, 1);
  EXPECT_EQ(s.LinearGradientAngleDeg, 180.0f);
  EXPECT_EQ(s.MinHeightPx, 0.0f);
  EXPECT_TRUE(s.CustomPropertyNames.isEmpty());
  // Pins the number of listed fields; adding or removing one has to be followed here.
  EXPECT_EQ(int(THtmlStyleField::Count), 191);  // with FlexBasisStated
  EXPECT_STREQ(ResolvedStyleFieldName(THtmlStyleField::LinkHref), "LinkHref");
}

TEST(ResolvedStyle, InheritedCopyKeepsTextFieldsAndResetsBoxFields)
{
  // The parent gets inherited and box fields with values unlike the defaults. Each check on the
  // child therefore shows either a copy or a reset and cannot pass by chance.
  THtmlResolvedStyle p;
  p.FontSize = 20;
  p.Bold = true;
  p.LinkHref = "x";
  p.TextAlign = THtmlTextAlign::mtaCenter;
  p.MarginTop = 7;
  p.BorderDashed = true;
  p.GridColumnEnd = 3;
  p.WidthIntrinsicSize.Kind = THtmlIntrinsicSizeKind::misMaxContent;
  p.BackgroundColor = 0xFF00FF00;
  p.Display = THtmlDisplayKind::mdBlock;
  SetCssCustomProperty(p, "--a", "1");
  THtmlResolvedStyle c;
  MakeInheritedResolvedStyle(p, c);
  EXPECT_EQ(c.FontSize, 20.0f);
  EXPECT_TRUE(c.Bold);
  EXPECT_EQ(c.LinkHref, "x");
  EXPECT_EQ(c.TextAlign, THtmlTextAlign::mtaCenter);
  EXPECT_EQ(c.CustomPropertyNames, QStringList{"--a"});
  EXPECT_EQ(c.MarginTop, 0.0f);
  EXPECT_FALSE(c.BorderDashed);
  EXPECT_EQ(c.GridColumnEnd, 0);
  EXPECT_EQ(c.WidthIntrinsicSize.Kind, THtmlIntrinsicSizeKind::misNone);
  EXPECT_EQ(c.BackgroundColor, 0u);
  // Even the display kind is reset: a child of a block starts out inline.
  EXPECT_EQ(c.Display, THtmlDisplayKind::mdInline);
}

TEST(ResolvedStyle, CustomProperties)
{
  THtmlResolvedStyle s;
  // Names are trimmed and compared without regard to case. The second call therefore changes the
  // value but keeps the first spelling "--Main", and the blank name adds no entry.
  SetCssCustomProperty(s, " --Main ", " red ");
  SetCssCustomProperty(s, "--MAIN", "blue");
  SetCssCustomProperty(s, "   ", "x");
  ASSERT_EQ(s.CustomPropertyNames.size(), 1);
  EXPECT_EQ(s.CustomPropertyNames[0], "--Main");
  QString v;
  EXPECT_TRUE(TryGetCssCustomProperty(s, "--main", v));
  EXPECT_EQ(v, "blue");
  // A failed lookup empties the output, which still held "blue" from the lookup before.
  EXPECT_FALSE(TryGetCssCustomProperty(s, "--other", v));
  EXPECT_TRUE(v.isEmpty());
  EXPECT_EQ(IndexOfCssCustomProperty(s, "--other"), -1);
}

TEST(CssLengths, NumbersAndUnits)
{
  // Each row gives a text, a fallback and the bases for percent and em. Fallbacks differ from
  // valid results, so a Want equal to the fallback means that the text was refused.
  struct TCase {
    const char *Text;
    float Fallback, PercentBase, EmBase, Want;
  } cases[] = {
      {"12,5px", -1, 0, 0, 12.5f},   {".5em", -1, 0, 20, 10},      {"-.5px", -1, 0, 0, -0.5f},
      {"3pt", -1, 0, 0, 4},          {"2pc", -1, 0, 0, 32},        {"1in", -1, 0, 0, 96},
      {"2.54cm", -1, 0, 0, 96},      {"50vh", -7, 0, 0, -7},       {"10q", -1, 0, 0, 10},
      {"2rem", -1, 0, 0, 32},        {"2em", -3, 0, 0, -3},        {"3ex", -1, 0, 0, 24},
      {"50%", -1, 200, 0, 100},      {"50%", -9, 0, 0, -9},        {"10vw", -1, 500, 0, 50},
      {"calc(100% - 20px)", -1, 500, 0, 480}, {"calc(100% - 20px)", -4, 0, 0, -4},
      {"calc(10px * 2)", -1, 0, 0, 10}, {"calc(2em + 1px)", -1, 0, 0, 3}, {"calc(1e-3px)", -1, 0, 0, -2},
      {"min(10px, 5px, 1px)", -1, 0, 0, 5}, {"clamp(10px, 50px, 20px)", -1, 0, 0, 20},
      {"clamp(30px, 10px, 20px)", -1, 0, 0, 30}, {"max(1px, 3px)", -1, 0, 0, 3},
      {"10px !important", -1, 0, 0, 10}, {"'7px'", -1, 0, 0, 7}, {"", -5, 0, 0, -5}, {"abc", -5, 0, 0, -5},
      {"25.4mm", -1, 0, 0, 96},
  };
  // The tolerance is there for unit conversions that are not exact in floating point. 3pt is 3 *
  // 96 / 72 = 4 pixels, and 2.54cm comes to 96. When the bounds of clamp() contradict each other
  // the lower one wins: clamp(30px, 10px, 20px) gives 30.
  for (const auto &c : cases)
    EXPECT_NEAR(ResolveCssLength(c.Text, c.Fallback, c.PercentBase, c.EmBase), c.Want, 1e-4) << c.Text;
  // Percentages are capped at 100, and a number without the sign, or a sum that mixes in pixels,
  // counts as 0.
  EXPECT_EQ(ResolveCssPercent("150%"), 100.0f);
  EXPECT_EQ(ResolveCssPercent("40"), 0.0f);
  EXPECT_EQ(ResolveCssPercent("calc(20% + 5%)"), 25.0f);
  EXPECT_EQ(ResolveCssPercent("calc(20% + 5px)"), 0.0f);
  EXPECT_EQ(ResolveCssPercent("min(20%, 30%)"), 20.0f);
  // The extracted text is normalised: a zero is put before a bare decimal point and the sign is
  // kept.
  EXPECT_EQ(ExtractCssNumberText("+.5"), "+0.5");
  EXPECT_EQ(ExtractCssNumberText("px"), "");
  float f = 0;
  EXPECT_TRUE(TryParseCssPlainNumber("-2", f));
  EXPECT_EQ(f, -2.0f);
  EXPECT_FALSE(TryParseCssPlainNumber("2px", f));
  // The position counts from one: "a(b,c)" takes six characters, so the comma after it is the
  // seventh. The comma inside the parentheses is passed over.
  EXPECT_EQ(FindTopLevelComma("a(b,c),d"), 7);
}

TEST(CssLengths, Splitting)
{
  // Semicolons inside quotes or parentheses do not end a declaration, and empty declarations are
  // dropped.
  EXPECT_EQ(SplitCssDeclarations("a:1; b:url('x;y') ;; c:f(1;2)"),
            (QStringList{"a:1", "b:url('x;y')", "c:f(1;2)"}));
  EXPECT_EQ(SplitCssCommaList(" a , rgb(1,2,3) ,, 'x,y' "), (QStringList{"a", "rgb(1,2,3)", "'x,y'"}));
  // With true a slash becomes a token of its own even without blanks around it, as the font
  // shorthand needs for size and line height.
  EXPECT_EQ(SplitCssValueTokens("12px/1.5 a", true), (QStringList{"12px", "/", "1.5", "a"}));
  EXPECT_EQ(SplitCssValueTokens("calc(1px + 2px) b", false), (QStringList{"calc(1px + 2px)", "b"}));
  EXPECT_EQ(CleanCssValue("  \"x\" !IMPORTANT "), "x");
}

TEST(CssLengths, VarSubstitution)
{
  THtmlResolvedStyle s;
  SetCssCustomProperty(s, "--a", "4px");
  EXPECT_EQ(SubstituteCssVars("var(--a)", s), "4px");
  EXPECT_EQ(SubstituteCssVars("var(--missing, 2px)", s), "2px");
  // A missing property without a fallback becomes empty text, whereas the unterminated call on the
  // next line is left as it stands.
  EXPECT_EQ(SubstituteCssVars("var(--missing)", s), "");
  EXPECT_EQ(SubstituteCssVars("var(--a", s), "var(--a");
  // A value that still refers to itself ends after the nesting bound instead of recursing.
  SetCssCustomProperty(s, "--self", "var(--self) var(--self)");
  // Each replacement doubles the number of references, so the text could grow exponentially with
  // depth. The length limit has to hold as well as the nesting bound.
  const QString r = SubstituteCssVars("var(--self)", s);
  EXPECT_LE(r.size(), KCssMaxVarTextLength);
  // Deeply nested min() does not recurse without end.
  const QString deep = QString("min(").repeated(5000) + "1px" + QString(", 2px)").repeated(5000);
  // Past the nesting bound the caller's fallback comes back, not the innermost 1px.
  EXPECT_EQ(ResolveCssLength(deep, -1, 0, 0), -1.0f);
}

TEST(CssLengths, ScreenSizeSnapshot)
{
  float w = 1, h = 1;
  // This relies on no snapshot being set when the test starts; the fallbacks below are only used
  // in that state.
  EXPECT_FALSE(TryGetScreenSize(w, h));
  EXPECT_EQ(CssDeviceWidth(800), 800.0f);
  EXPECT_EQ(CssDeviceHeight(0), 0.0f);
  // A negative fallback width is raised to 0.
  EXPECT_EQ(CssDeviceWidth(-5), 0.0f);
  SetCssScreenSize(1920, 1080);
  EXPECT_TRUE(TryGetScreenSize(w, h));
  EXPECT_EQ(CssDeviceWidth(800), 1920.0f);
  EXPECT_EQ(CssDeviceHeight(0), 1080.0f);
  SetCssScreenSize(1920, 0);
  // Both dimensions must be positive: a zero height makes the whole snapshot unusable, the width
  // included.
  EXPECT_FALSE(TryGetScreenSize(w, h));
  // Clearing is needed because later callers of CssDeviceWidth and CssDeviceHeight would otherwise
  // get 1920 and 1080 in place of their own fallbacks.
  ClearCssScreenSize();
}

TEST(CssColors, Syntaxes)
{
  // Colours hold alpha in the top byte, then red, green and blue. In "#0f88" the last digit is the
  // alpha, doubled to 88 and moved to the front: 0x8800FF88. An alpha of 50% is 127.5 and rounds
  // to 128, or 0x80.
  struct TCase {
    const char *Text;
    bool Ok;
    uint32_t Want;
  } cases[] = {
      {"#0f8", true, 0xFF00FF88},         {"#0f88", true, 0x8800FF88},       {"#00ff8880", true, 0x8000FF88},
      {"#12345", false, 0},               {"rgb(255 0 0 / 50%)", true, 0x80FF0000},
      {"rgb(100%, 0, 0)", true, 0xFFFF0000}, {"rgba(0,0,0)", true, 0xFF000000},
      {"rgb(1,2,x)", false, 0},           {"hsl(120, 100%, 50%)", true, 0xFF00FF00},
      {"hsl(0.5turn, 100%, 50%)", true, 0xFF00FFFF}, {"hsl(120, 100, 50%)", false, 0},
      {"ButtonFace", true, 0xFFF0F0F0},   {"null", true, 0},                 {"currentcolor", false, 0},
      {"AliceBlue", true, 0xFFF0F8FF},    {"rebeccapurple", true, 0xFF663399}, {"transparent", true, 0},
      {"linear-gradient(to right, #fff, #000)", true, 0xFFFFFFFF},
      {"linear-gradient(to right, rgb(1,2,3), #000)", true, 0xFF000000},
      {"linear-gradient(red, transparent)", false, 0}, {"notacolour", false, 0},
  };
  for (const auto &c : cases) {
    TAlphaColor got = 0;
    EXPECT_EQ(TryParseCssColor(c.Text, got), c.Ok) << c.Text;
    // The colour is compared only after a successful parse; refused texts make no promise about
    // the output value.
    if (c.Ok) {
      EXPECT_EQ(got, c.Want) << c.Text;
    }
  }
  EXPECT_EQ(CssColorNameTableCount(), 148);
  // An unreadable background returns the given fallback unchanged.
  EXPECT_EQ(ParseCssBackgroundColor("bogus", 0x11223344), 0x11223344u);
  // The parser refuses currentcolor, so the second declaration leaves the colour set by the first.
  THtmlResolvedStyle s = Applied("color: #123456; color: currentcolor");
  EXPECT_EQ(s.FontColor, 0xFF123456u);
  EXPECT_EQ(Applied("background-color: linear-gradient(red, transparent)").BackgroundColor, 0u);
}

TEST(CssColors, HslAgreesWithPythonColorsys)
{
  // Python's colorsys over a grid, rounded half to even like the parser.
  QProcess p;
  // Python prints hue, saturation, lightness and the three expected channels on each line.
  // colorsys takes lightness before saturation, hence the swapped arguments in the call.
  p.start("/usr/bin/python3",
          {"-c", "import colorsys\n"
                 "for h in range(0,360,15):\n"
                 " for s in range(0,101,10):\n"
                 "  for l in range(0,101,10):\n"
                 "   r,g,b=colorsys.hls_to_rgb(h/360.0,l/100.0,s/100.0)\n"
                 "   print(h,s,l,round(r*255),round(g*255),round(b*255))\n"});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
  int checked = 0, offByOne = 0;
  for (const QByteArray &line : lines) {
    const QList<QByteArray> f = line.split(' ');
    // Lines without six fields are skipped, such as the empty piece after the last newline. The
    // count after the loop makes sure that nothing else was lost this way.
    if (f.size() != 6)
      continue;
    const QString css = QString("hsl(%1, %2%, %3%)").arg(f[0], f[1], f[2]);
    TAlphaColor c = 0;
    ASSERT_TRUE(TryParseCssColor(css, c)) << css.toStdString();
    const int want[3] = {f[3].toInt(), f[4].toInt(), f[5].toInt()};
    // Red, green and blue are cut out of the colour from the high to the low byte, in the order of
    // want.
    const int got[3] = {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    for (int i = 0; i < 3; ++i) {
      // The two conversions differ only in floating-point order; a tie can land either side.
      EXPECT_LE(std::abs(got[i] - want[i]), 1) << css.toStdString();
      if (got[i] != want[i])
        ++offByOne;
    }
    ++checked;
  }
  // There are 24 hues from 0 to 345 and 11 steps each for saturation and lightness, 2904 lines in
  // all. The check keeps the test from passing when Python printed nothing.
  EXPECT_EQ(checked, 24 * 11 * 11);
  // With 2904 colours the limit is 58 channels out of 8712. A systematic rounding difference would
  // exceed it, while a few ties do not.
  EXPECT_LT(offByOne, checked / 50);
}

TEST(CssColors, BackgroundsGradientsShadows)
{
  // In the shorthand the value before the slash is the position and the one after it the size. A
  // single "center" applies to both axes.
  THtmlResolvedStyle s = Applied("background: url(a.png) no-repeat center / cover #eee");
  EXPECT_EQ(s.BackgroundImageUrl, "a.png");
  EXPECT_EQ(s.BackgroundRepeat, THtmlBackgroundRepeatKind::mbrNoRepeat);
  EXPECT_EQ(s.BackgroundSize, THtmlBackgroundSizeKind::mbsCover);
  EXPECT_EQ(s.BackgroundColor, 0xFFEEEEEEu);
  EXPECT_EQ(s.BackgroundPositionX, THtmlBackgroundPositionKind::mbpCenter);
  EXPECT_EQ(s.BackgroundPositionY, THtmlBackgroundPositionKind::mbpCenter);

  s = Applied("background: url(top.png)");
  EXPECT_EQ(s.BackgroundPositionY, THtmlBackgroundPositionKind::mbpTop);  // keyword found by substring

  // A shadow without offset, blur or spread counts as invisible, and so does one whose colour has
  // alpha 0. In a list one visible shadow is enough.
  EXPECT_FALSE(HasVisibleCssBoxShadow("0 0 0 red"));
  EXPECT_FALSE(HasVisibleCssBoxShadow("0 2px 4px rgba(0,0,0,0)"));
  EXPECT_TRUE(HasVisibleCssBoxShadow("0 2px 4px rgba(0,0,0,0.2)"));
  EXPECT_TRUE(HasVisibleCssBoxShadow("none, inset 1px 1px #000"));

  float angle;
  THtmlLinearGradientStops stops;
  // The first stop without an offset gets 0 and the last gets 1.
  ASSERT_TRUE(TryParseLinearGradient("linear-gradient(red, blue 30%, green)", angle, stops));
  ASSERT_EQ(stops.size(), 3);
  EXPECT_FLOAT_EQ(stops[0].Offset, 0);
  EXPECT_FLOAT_EQ(stops[1].Offset, 0.3f);
  EXPECT_FLOAT_EQ(stops[2].Offset, 1);
  // Offsets may not decrease: 20% after 50% is raised to 50%.
  ASSERT_TRUE(TryParseLinearGradient("linear-gradient(90deg, red 50%, blue 20%)", angle, stops));
  EXPECT_EQ(angle, 90.0f);
  EXPECT_FLOAT_EQ(stops[0].Offset, 0.5f);
  EXPECT_FLOAT_EQ(stops[1].Offset, 0.5f);
  ASSERT_TRUE(TryParseLinearGradient("linear-gradient(to top left, red, blue, lime, #fff)", angle, stops));
  EXPECT_EQ(angle, 315.0f);
  // Four stops without offsets are spread evenly over three gaps, so the second lies at one third.
  EXPECT_FLOAT_EQ(stops[1].Offset, 1.0f / 3.0f);
  EXPECT_FALSE(TryParseLinearGradient("linear-gradient(red, 12px)", angle, stops));
  // A failed parse leaves no stops behind, although red had already been readable before 12px was
  // refused.
  EXPECT_TRUE(stops.isEmpty());
  // Negative angles are brought into one full turn: -90 + 360 = 270.
  EXPECT_EQ(ParseGradientAngle("-90deg"), 270.0f);

  // With four values each keyword names an edge and the length after it is the distance from that
  // edge.
  s = Applied("background-position: right 10px bottom 20px");
  EXPECT_EQ(s.BackgroundPositionX, THtmlBackgroundPositionKind::mbpRight);
  EXPECT_EQ(s.BackgroundPositionXPx, 10.0f);
  EXPECT_EQ(s.BackgroundPositionY, THtmlBackgroundPositionKind::mbpBottom);
  EXPECT_EQ(s.BackgroundPositionYPx, 20.0f);
  // A single value sets the horizontal axis, and the vertical one defaults to the centre.
  s = Applied("background-position: 25%");
  EXPECT_EQ(s.BackgroundPositionX, THtmlBackgroundPositionKind::mbpLeft);
  EXPECT_EQ(s.BackgroundPositionXPercent, 25.0f);
  EXPECT_EQ(s.BackgroundPositionY, THtmlBackgroundPositionKind::mbpCenter);
  s = Applied("object-position: 10px 20%; object-position-x: left");
  EXPECT_EQ(s.ObjectPositionX, THtmlBackgroundPositionKind::mbpLeft);
  EXPECT_EQ(s.ObjectPositionY, THtmlBackgroundPositionKind::mbpCenter);
  EXPECT_EQ(s.ObjectPositionYPercent, 50.0f);
  s = Applied("background-size: 50% auto; background-repeat: repeat no-repeat");
  EXPECT_TRUE(s.HasBackgroundWidthPercent);
  EXPECT_EQ(s.BackgroundWidthPercent, 50.0f);
  // "repeat no-repeat" repeats along the first axis only, which is the same as repeat-x.
  EXPECT_EQ(s.BackgroundRepeat, THtmlBackgroundRepeatKind::mbrRepeatX);
  // Two values alternate around the box: top and bottom red, right and left blue. The sides are
  // indexed top, right, bottom, left, so index 3 is the left side, where currentcolor gives the
  // default black text colour.
  s = Applied("border-color: red blue; border-left-color: currentcolor");
  EXPECT_EQ(s.BorderSideColors[0], 0xFFFF0000u);
  EXPECT_EQ(s.BorderSideColors[1], 0xFF0000FFu);
  EXPECT_EQ(s.BorderSideColors[3], 0xFF000000u);
  EXPECT_EQ(s.BorderColor, 0xFF000000u);
}

TEST(CssBox, MarginsPaddingsSizesBorders)
{
  THtmlResolvedStyle s = Applied("margin: 10px auto");
  EXPECT_EQ(s.MarginTop, 10.0f);
  EXPECT_EQ(s.MarginBottom, 10.0f);
  EXPECT_TRUE(s.MarginLeftAuto);
  EXPECT_TRUE(s.MarginRightAuto);
  s = Applied("margin-top: 5px; margin-top: auto; margin: auto 1px");
  // In the shorthand an auto top margin sets the value to 0, unlike the longhand checked next,
  // which keeps the earlier 5.
  EXPECT_EQ(s.MarginTop, 0.0f);
  s = Applied("margin-top: 5px; margin-top: auto");
  EXPECT_EQ(s.MarginTop, 5.0f);
  // Percentages and pixels are kept in separate fields, and the one not used stays 0. This allows
  // a percentage to be resolved later, when the containing width is known.
  s = Applied("padding: 5% 10px");
  EXPECT_EQ(s.PaddingTopPercent, 5.0f);
  EXPECT_EQ(s.PaddingTop, 0.0f);
  EXPECT_EQ(s.PaddingLeft, 10.0f);
  EXPECT_EQ(s.PaddingLeftPercent, 0.0f);
  s = Applied("width: 50%");
  EXPECT_EQ(s.WidthPercent, 50.0f);
  EXPECT_EQ(s.WidthPx, 0.0f);
  EXPECT_EQ(Applied("width: 10em").WidthPx, 0.0f);
  // With a base of 600 the expression can be settled at once: 600 - 20 = 580 pixels, and no
  // percentage remains.
  s = Applied("width: calc(100% - 20px)", -1, 600);
  EXPECT_EQ(s.WidthPx, 580.0f);
  EXPECT_EQ(s.WidthPercent, 0.0f);
  s = Applied("width: fit-content(40%)");
  EXPECT_EQ(s.WidthIntrinsicSize.Kind, THtmlIntrinsicSizeKind::misFitContent);
  EXPECT_TRUE(s.WidthIntrinsicSize.HasPercentLimit);
  s = Applied("border: 3px solid red; border: 1px solid #ccc");
  // BorderWidth stays at 3 after the narrower second border, whereas the side widths follow the
  // latest declaration. Code that needs the current width of a side has to read BorderSideWidths.
  EXPECT_EQ(s.BorderWidth, 3.0f);
  EXPECT_EQ(s.BorderSideWidths[0], 1.0f);
  EXPECT_EQ(s.BorderColor, 0xFFCCCCCCu);
  // Without a style word no border exists, so the stated 2px do not count.
  EXPECT_EQ(Applied("border: 2px #000").BorderWidth, 0.0f);
  // A percentage radius is stored as the fixed large value 10000 and not as a percentage. When two
  // radii are given, the first is used.
  EXPECT_EQ(Applied("border-radius: 50%").BorderRadius, 10000.0f);
  EXPECT_EQ(Applied("border-radius: 8px 4px").BorderRadius, 8.0f);
  s = Applied("border-bottom: 2px dashed blue; border-top-width: 0");
  // The top edge has a width but no style, so only the bottom bit is set.
  EXPECT_EQ(s.BorderEdges, HtmlBorderEdgeBit(THtmlBorderEdge::hbeBottom));
  EXPECT_TRUE(s.BorderDashed);
  // Border widths and styles of one to four values, side by side (top, right, bottom, left).
  const struct {
    const char *Decl;
    float Top, Right, Bottom, Left;
    unsigned Edges;  // top 1, right 2, bottom 4, left 8
  } sides[] = {
      {"border-style: solid; border-width: 3px 0 9px 5px", 3, 0, 9, 5, 1 | 4 | 8},
      {"border: solid; border-width: 4px 8px 12px", 4, 8, 12, 8, 15},
      {"border: 1px solid; border-width: 2px 10px", 2, 10, 2, 10, 15},
      {"border: 1px solid; border-width: 7px", 7, 7, 7, 7, 15},
      {"border: 1px solid; border-width: thin thick", 1, 5, 1, 5, 15},
      {"border: 1px solid; border-width: 0", 0, 0, 0, 0, 0},
      {"border: 2px solid; border-width: 4px nonsense", 4, 2, 4, 2, 15},
      {"border: 6px solid; border-style: solid none", 6, 0, 6, 0, 1 | 4},
      {"border-width: 5px; border-style: none solid dashed hidden", 0, 5, 5, 0, 2 | 4},
      {"border: 6px solid; border-style: none", 0, 0, 0, 0, 0},
  };
  // A side whose style is none or hidden ends up with width 0 and without its edge bit. In
  // "border: 6px solid; border-style: solid none" the right and left sides lose theirs, which
  // leaves 1 | 4. An unreadable width keeps the old one: "4px nonsense" sets top and bottom to 4
  // and leaves right and left at 2.
  for (const auto &c : sides) {
    SCOPED_TRACE(c.Decl);
    const THtmlResolvedStyle r = Applied(c.Decl);
    EXPECT_EQ(r.BorderSideWidths[0], c.Top);
    EXPECT_EQ(r.BorderSideWidths[1], c.Right);
    EXPECT_EQ(r.BorderSideWidths[2], c.Bottom);
    EXPECT_EQ(r.BorderSideWidths[3], c.Left);
    EXPECT_EQ(unsigned(r.BorderEdges), c.Edges);
  }
  s = Applied("left: 10%; top: 5px; inset-inline-end: auto", -1, 300);
  // The offset is resolved against the width base: 10% of 300 is 30.
  EXPECT_EQ(s.PositionLeftPx, 30.0f);
  EXPECT_TRUE(s.HasPositionTop);
  // inset-inline-end stands for the right side, and auto leaves that side unset.
  EXPECT_FALSE(s.HasPositionRight);
  s = Applied("max-height: 0; aspect-ratio: 16 / 9");
  // The flag separates a stated limit of 0 from no limit, since the value is 0 in both cases.
  EXPECT_TRUE(s.HasMaxHeightPx);
  EXPECT_TRUE(s.HasAspectRatio);
  EXPECT_EQ(s.AspectRatioWidth, 16.0f);
}

TEST(CssBox, EffectsAndLists)
{
  THtmlResolvedStyle s = Applied("transform: translate(10px, 5px) rotate(0.25turn) scale(2)");
  EXPECT_TRUE(s.HasTransform);
  EXPECT_EQ(s.TransformTranslateX, 10.0f);
  EXPECT_EQ(s.TransformTranslateY, 5.0f);
  // A turn is 360 degrees, so 0.25turn is 90. The single argument of scale() below applies to both
  // axes.
  EXPECT_NEAR(s.TransformRotationDeg, 90.0f, 1e-4);
  EXPECT_EQ(s.TransformScaleX, 2.0f);
  EXPECT_EQ(s.TransformScaleY, 2.0f);
  s = Applied("transform: translate(50%)");
  // A percentage translation is not taken over, and as nothing else is left the style counts as
  // having no transform.
  EXPECT_FALSE(s.HasTransform);
  EXPECT_EQ(s.TransformTranslateX, 0.0f);
  // The rotation and scale are recovered from the first column (0, 1): its direction is 90 degrees
  // and its length 1.
  s = Applied("transform: matrix(0, 1, -1, 0, 0, 0)");
  EXPECT_NEAR(s.TransformRotationDeg, 90.0f, 1e-4);
  EXPECT_NEAR(s.TransformScaleX, 1.0f, 1e-6);
  EXPECT_NEAR(ParseCssAngleDeg("100grad", 0), 90.0f, 1e-4);
  s = Applied("transform-origin: 25% 75%");
  EXPECT_EQ(s.TransformOriginX, 25.0f);
  EXPECT_EQ(s.TransformOriginY, 75.0f);
  // The keywords are assigned by meaning and not by position, so "top left" works although the
  // vertical one comes first.
  s = Applied("transform-origin: top left");
  EXPECT_EQ(s.TransformOriginX, 0.0f);
  EXPECT_EQ(s.TransformOriginY, 0.0f);
  EXPECT_TRUE(s.TransformOriginXIsPercent);
  EXPECT_EQ(Applied("filter: grayscale(50%)").FilterGrayscale, 0.5f);
  EXPECT_EQ(Applied("filter: brightness(150%)").FilterBrightness, 1.5f);
  s = Applied("filter: blur(2px) brightness(0)");
  EXPECT_EQ(s.FilterBlurPx, 2.0f);
  EXPECT_EQ(s.FilterBrightness, 0.0f);
  // Two inset values cover four sides: top and bottom take 10px, right and left 20%. The part from
  // "round" on must not be read as another inset.
  s = Applied("clip-path: inset(10px 20% round 4px)");
  EXPECT_TRUE(s.HasClipPathInset);
  EXPECT_EQ(s.ClipPathInsetTop, 10.0f);
  EXPECT_EQ(s.ClipPathInsetBottom, 10.0f);
  EXPECT_EQ(s.ClipPathInsetRight, 20.0f);
  EXPECT_TRUE(s.ClipPathInsetLeftIsPercent);
  EXPECT_FALSE(s.ClipPathInsetTopIsPercent);
  EXPECT_EQ(Applied("list-style: inside square").ListStyleType, THtmlListStyleType::mlstSquare);
  // An unknown list type leaves the earlier one in place.
  EXPECT_EQ(Applied("list-style-type: upper-roman; list-style-type: georgian").ListStyleType,
            THtmlListStyleType::mlstUpperRoman);
}

TEST(CssFonts, SizesShorthandFamiliesLineHeights)
{
  // Em and percentages use the parent size, rem uses 16: 1.5rem is 24 even under a parent of 20.
  // Without a parent size em also starts from 16, so 2em is 32. The relative words scale the
  // parent, 20 * 1.2 = 24 for larger and 20 * 0.85 = 17 for smaller.
  struct TCase {
    const char *Text;
    float Parent, Fallback, Want;
  } sizes[] = {{"150%", 20, 20, 30}, {"2em", 20, 20, 40},  {"1.5rem", 20, 20, 24}, {"smaller", 20, 20, 17},
               {"larger", 20, 20, 24}, {"medium", 0, 0, 16}, {"2em", 0, 0, 32},    {"x-large", 9, 9, 24}};
  for (const auto &c : sizes)
    EXPECT_NEAR(ParseCssFontSize(c.Text, c.Parent, c.Fallback), c.Want, 1e-4) << c.Text;
  // Font sizes are held between 1 and 144 pixels.
  EXPECT_EQ(Applied("font-size: 300px").FontSize, 144.0f);
  EXPECT_EQ(Applied("font-size: 0.5px").FontSize, 1.0f);
  EXPECT_EQ(LegacyFontSizeToPx("3", 1), 16.0f);
  EXPECT_EQ(LegacyFontSizeToPx("7", 1), 48.0f);
  // Sizes end at 7, so 8 returns the fallback.
  EXPECT_EQ(LegacyFontSizeToPx("8", 1), 1.0f);
  EXPECT_EQ(LegacyFontSizeToPx("+1", 1), 10.0f);

  THtmlResolvedStyle s = Applied("font: italic bold 12px/1.5 Georgia, serif");
  EXPECT_TRUE(s.Italic);
  EXPECT_TRUE(s.Bold);
  EXPECT_EQ(s.FontSize, 12.0f);
  // The factor 1.5 is applied to the size of the same shorthand: 12 * 1.5 = 18.
  EXPECT_EQ(s.LineHeight, 18.0f);
  EXPECT_EQ(s.LineHeightMultiplier, 1.5f);
  EXPECT_EQ(s.FontFamily, "Georgia, serif");
  // The shorthand needs a size. Without one it is ignored as a whole, so neither the bold nor the
  // family takes effect.
  s = Applied("font: bold Arial");
  EXPECT_FALSE(s.Bold);
  EXPECT_EQ(s.FontFamily, "Times New Roman");
  s = THtmlResolvedStyle();
  // The height is set beforehand, as if it had been inherited, to show that "normal" in the
  // shorthand clears it.
  s.LineHeight = 30;
  ApplyCssDeclarations(s, "font: 14px/normal sans-serif", -1, 0, 0);
  EXPECT_EQ(s.LineHeight, 0.0f);
  // A line-height declaration of the same block is settled last and wins over the shorthand.
  EXPECT_EQ(Applied("line-height: 30px; font: 14px/normal sans-serif").LineHeight, 30.0f);
  // Quotes are removed and repeated families are dropped without regard to case; the first
  // spelling stays.
  EXPECT_EQ(NormalizeCssFontFamilyList("\"Arial\", arial, 'Helvetica'"), "Arial, Helvetica");
  s = Applied("font-size: 10px; line-height: 20");
  // A bare 20 is taken as 20 pixels and not as a factor, which would give 200. The smaller 1.2
  // further on is a factor: 10 * 1.2 = 12.
  EXPECT_EQ(s.LineHeight, 20.0f);
  EXPECT_FALSE(s.LineHeightIsUnitless);
  s = Applied("font-size: 10px; line-height: 1.2");
  EXPECT_NEAR(s.LineHeight, 12.0f, 1e-5);
  EXPECT_EQ(s.LineHeightMultiplier, 1.2f);
  s = Applied("font-size: 10px; line-height: 120%");
  EXPECT_NEAR(s.LineHeight, 12.0f, 1e-5);
  // A percentage is settled at once against the font size and is not remembered as a factor.
  EXPECT_FALSE(s.LineHeightIsUnitless);
  float m;
  // Only digits with an optional decimal point are accepted here: no decimal comma, and no number
  // that starts with the point.
  EXPECT_FALSE(TryParseUnitlessLineHeight("1,5", m));
  EXPECT_FALSE(TryParseUnitlessLineHeight(".5", m));
}

TEST(CssFlexGrid, Values)
{
  EXPECT_EQ(Applied("flex-wrap: nowrap").FlexWrap, THtmlFlexWrapKind::mfwNoWrap);
  // The reverse direction is not kept; wrap-reverse becomes plain wrapping.
  EXPECT_EQ(Applied("flex-wrap: wrap-reverse").FlexWrap, THtmlFlexWrapKind::mfwWrap);
  THtmlResolvedStyle s = Applied("flex: 2");
  EXPECT_EQ(s.FlexGrow, 2.0f);
  EXPECT_EQ(s.FlexShrink, 1.0f);
  EXPECT_EQ(s.FlexBasisPx, 0.0f);
  EXPECT_EQ(Applied("flex: 1 1 200px").FlexBasisPx, 200.0f);
  s = Applied("flex: 1 30%");
  EXPECT_EQ(s.FlexGrow, 1.0f);
  EXPECT_EQ(s.FlexBasisPercent, 30.0f);
  s = Applied("flex: none");
  EXPECT_EQ(s.FlexGrow, 0.0f);
  EXPECT_EQ(s.FlexShrink, 0.0f);
  // Which forms state a basis (0 included) and which leave it auto: a bare number and a grow and
  // shrink pair start from 0; a word, an unreadable value and the keywords stay auto.
  const struct {
    const char *Decl;
    float Grow, Shrink, Px, Percent;
    // Px and Percent are 0 both for a basis of 0 and for auto, so Stated is the only field that
    // tells the two apart.
    bool Stated;
  } bases[] = {
      {"flex: 1", 1, 1, 0, 0, true},           {"flex: 0", 0, 1, 0, 0, true},
      {"flex: 2 3", 2, 3, 0, 0, true},         {"flex: 1 1 0", 1, 1, 0, 0, true},
      {"flex: 1 1 0%", 1, 1, 0, 0, true},      {"flex: 0 0 120px", 0, 0, 120, 0, true},
      {"flex: 120px", 1, 1, 120, 0, true},     {"flex: auto", 1, 1, 0, 0, false},
      {"flex: none", 0, 0, 0, 0, false},       {"flex: initial", 0, 1, 0, 0, false},
      {"flex: 1 1 auto", 1, 1, 0, 0, false},   {"flex: 1 content", 1, 1, 0, 0, false},
      {"flex-basis: 0", 0, 1, 0, 0, true},     {"flex-basis: 0%", 0, 1, 0, 0, true},
      {"flex-basis: 25%", 0, 1, 0, 25, true},  {"flex-basis: auto", 0, 1, 0, 0, false},
      {"flex-basis: 0; flex-basis: nonsense", 0, 1, 0, 0, false},
      {"flex: 1; flex-basis: auto", 1, 1, 0, 0, false},
  };
  // Later declarations can take the basis back: after "flex: 1" an auto basis clears Stated but
  // keeps grow and shrink at 1. An unreadable basis does the same to an earlier 0.
  for (const auto &b : bases) {
    SCOPED_TRACE(b.Decl);
    const THtmlResolvedStyle r = Applied(b.Decl);
    EXPECT_EQ(r.FlexGrow, b.Grow);
    EXPECT_EQ(r.FlexShrink, b.Shrink);
    EXPECT_EQ(r.FlexBasisPx, b.Px);
    EXPECT_EQ(r.FlexBasisPercent, b.Percent);
    EXPECT_EQ(r.FlexBasisStated, b.Stated);
  }
  // The words "safe" and "last" are passed over and the alignment word next to them counts.
  EXPECT_EQ(Applied("justify-content: safe center").FlexJustify, THtmlFlexJustifyKind::mfjCenter);
  EXPECT_EQ(Applied("justify-content: end; justify-content: stretch").FlexJustify, THtmlFlexJustifyKind::mfjStart);
  EXPECT_EQ(Applied("align-items: last baseline").FlexAlignItems, THtmlFlexAlignItemsKind::mfaBaseline);
  EXPECT_EQ(Applied("align-items: stretch center").FlexAlignItems, THtmlFlexAlignItemsKind::mfaCenter);
  s = Applied("place-items: center");
  EXPECT_EQ(s.FlexAlignItems, THtmlFlexAlignItemsKind::mfaCenter);
  EXPECT_EQ(s.GridJustifyItems, THtmlFlexAlignItemsKind::mfaCenter);
  // The part before the slash goes to the block axis and the part after it to the inline axis. A
  // single value, as in place-items above, serves both.
  s = Applied("place-content: start / space-between");
  EXPECT_EQ(s.GridAlignContent, THtmlFlexJustifyKind::mfjStart);
  EXPECT_EQ(s.FlexJustify, THtmlFlexJustifyKind::mfjSpaceBetween);
  // The span is end minus start when both are positive lines, so "2 / 4" gives 2. For "1 / -1" it
  // stays 1, as the difference means nothing without the number of columns. In "1 / span 2" the
  // End field holds the span count, and the flag says so.
  struct TLine {
    const char *Text;
    int Start, End, Span;
    bool EndIsSpan;
  } lines[] = {{"2 / 4", 2, 4, 2, false}, {"span 3", 0, 0, 3, false}, {"1 / span 2", 1, 2, 2, true},
               {"1 / -1", 1, -1, 1, false}, {"auto", 0, 0, 1, false}};
  for (const auto &l : lines) {
    s = Applied(QString("grid-column: %1").arg(l.Text));
    EXPECT_EQ(s.GridColumnStart, l.Start) << l.Text;
    EXPECT_EQ(s.GridColumnEnd, l.End) << l.Text;
    EXPECT_EQ(s.GridColumnSpan, l.Span) << l.Text;
    EXPECT_EQ(s.GridColumnEndIsSpan, l.EndIsSpan) << l.Text;
  }
  // A named area replaces earlier line numbers, so the column start goes back to 0; the name is
  // stored in lower case.
  s = Applied("grid-column: 3 / 5; grid-area: Header");
  EXPECT_EQ(s.GridAreaName, "header");
  EXPECT_EQ(s.GridColumnStart, 0);
  // The four values are row start, column start, row end and column end, so both spans come to 2:
  // 3 - 1 and 4 - 2.
  s = Applied("grid-area: 1 / 2 / 3 / 4");
  EXPECT_EQ(s.GridRowStart, 1);
  EXPECT_EQ(s.GridRowEnd, 3);
  EXPECT_EQ(s.GridRowSpan, 2);
  EXPECT_EQ(s.GridColumnStart, 2);
  EXPECT_EQ(s.GridColumnSpan, 2);
  // The areas text keeps everything before the slash, row sizes included. The rows text holds the
  // same part without the quoted strings.
  s = Applied("grid-template: 'a a' 40px 'b b' 1fr / 1fr 2fr");
  EXPECT_EQ(s.GridTemplateAreasText, "'a a' 40px 'b b' 1fr");
  EXPECT_EQ(s.GridTemplateRowsText, "40px 1fr");
  EXPECT_EQ(s.GridTemplateColumnsText, "1fr 2fr");
  // Without a slash the value is taken as the column template.
  EXPECT_EQ(Applied("grid-template: repeat(2, 1fr)").GridTemplateColumnsText, "repeat(2, 1fr)");
  s = Applied("gap: 10px 20px");
  // Only the first of the two values is used, for both directions.
  EXPECT_EQ(s.FlexGap, 10.0f);
  EXPECT_EQ(s.GridColumnGap, 10.0f);
  EXPECT_EQ(s.GridRowGap, 10.0f);
  // A value that is no number leaves the earlier order untouched.
  EXPECT_EQ(Applied("order: 3; order: x").FlexOrder, 3);
}

TEST(CssApply, ImportanceVarsDisplayAndKeywords)
{
  const QString block = "color: red !important; color: blue";
  // Mode 0 takes only the declarations without importance and mode 1 only the important ones. Mode
  // -1 applies all in source order, so the later blue wins. A cascade therefore needs a pass with
  // mode 1 after the one with mode 0.
  EXPECT_EQ(Applied(block, 0).FontColor, 0xFF0000FFu);
  EXPECT_EQ(Applied(block, 1).FontColor, 0xFFFF0000u);
  EXPECT_EQ(Applied(block, -1).FontColor, 0xFF0000FFu);
  EXPECT_EQ(Applied("color: red ! important", 1).FontColor, 0xFF000000u);  // a blank after "!" is no importance

  EXPECT_EQ(Applied("--gap: 12px; margin-top: var(--gap)").MarginTop, 12.0f);
  // Custom properties are read in source order: one defined after its use does not count yet, and
  // the margin stays 0.
  EXPECT_EQ(Applied("margin-top: var(--gap); --gap: 12px").MarginTop, 0.0f);
  // A reference to nothing is stored as empty text; the property itself still exists.
  EXPECT_EQ(Applied("--a: var(--undefined); --b: x").CustomPropertyValues[0], "");

  THtmlResolvedStyle s = Applied("display: inline-block");
  // inline-block has no display kind of its own. It is a block with a flag, and a later "display:
  // block" must clear that flag again.
  EXPECT_EQ(s.Display, THtmlDisplayKind::mdBlock);
  EXPECT_TRUE(s.IsInlineBlock);
  s = Applied("display: inline-block; display: block");
  EXPECT_FALSE(s.IsInlineBlock);
  s = Applied("display: flex; display: block");
  // The flex flag outlives a later "display: block"; only initial takes it away.
  EXPECT_TRUE(s.IsFlexContainer);
  EXPECT_EQ(Applied("display: flex; display: initial").IsFlexContainer, false);

  EXPECT_EQ(Applied("font-size: 20px; line-height: 1.5").LineHeight, 30.0f);
  // The factor is applied after the whole block has been read, so the order of the two
  // declarations does not matter: 20 * 1.5 = 30 both times.
  EXPECT_EQ(Applied("line-height: 1.5; font-size: 20px").LineHeight, 30.0f);
  THtmlResolvedStyle parent = Applied("line-height: 1.5");
  THtmlResolvedStyle child;
  MakeInheritedResolvedStyle(parent, child);
  ApplyCssDeclarations(child, "font-size: 10px", -1, 0, 0);
  // The child inherits the factor and not the parent's computed 24, so its own font size gives 10
  // * 1.5 = 15.
  EXPECT_EQ(child.LineHeight, 15.0f);
  EXPECT_EQ(Applied("mso-line-height-alt: 14px").LineHeight, 14.0f);

  EXPECT_EQ(Applied("text-align: right; text-align: start").TextAlign, THtmlTextAlign::mtaRight);
  EXPECT_EQ(Applied("vertical-align: baseline").VerticalAlign, THtmlVerticalAlign::mvaTop);
  s = Applied("width: 50%; min-width: 10px; width: initial");
  // initial clears the width in both its forms, pixels and percent, but not the separate minimum.
  EXPECT_EQ(s.WidthPercent, 0.0f);
  EXPECT_EQ(s.MinWidthPx, 10.0f);
  // Colour is inherited, so unset keeps the present value. For the background, which is not
  // inherited, it restores the default, and the keyword is read without regard to case.
  EXPECT_EQ(Applied("color: red; color: unset").FontColor, 0xFFFF0000u);
  EXPECT_EQ(Applied("background-color: red; background-color: UNSET").BackgroundColor, 0u);
  // Opacity is capped at 1; an unreadable value leaves the default.
  EXPECT_EQ(Applied("opacity: 2").Opacity, 1.0f);
  EXPECT_EQ(Applied("opacity: x").Opacity, 1.0f);
  EXPECT_EQ(Applied("z-index: 5; z-index: auto").ZIndex, 5);
  EXPECT_EQ(Applied("font-weight: 600").Bold, true);
  EXPECT_EQ(Applied("font-weight: bolder").Bold, false);
  EXPECT_TRUE(Applied("overflow-x: clip").OverflowHidden);
  EXPECT_TRUE(Applied("word-break: break-word").OverflowWrapKind == THtmlOverflowWrapKind::mowBreakWord);
  s = Applied("white-space: pre");
  // One keyword sets three independent flags: keep blanks, keep line breaks and do not wrap.
  EXPECT_TRUE(s.PreserveWhitespace && s.PreserveLineBreaks && s.NoWrapText);
  EXPECT_TRUE(Applied("visibility: hidden; visibility: bogus").VisibilityHidden);
  EXPECT_TRUE(CssDeclarationsHaveProperty("color:red; Font-Size : 3px", " font-size"));
  // An empty name matches no declaration.
  EXPECT_FALSE(CssDeclarationsHaveProperty("color:red", ""));
  // The name counts only as a declaration's name: in a value, a quoted string or another
  // property's name it is no declaration; case and blanks around it do not matter.
  EXPECT_TRUE(CssDeclarationsHaveProperty("color:red;TEXT-ALIGN\t:center", "Text-Align"));
  EXPECT_FALSE(CssDeclarationsHaveProperty("content:'text-align:left'", "text-align"));
  EXPECT_FALSE(CssDeclarationsHaveProperty("mso-text-align:left", "text-align"));
  EXPECT_FALSE(CssDeclarationsHaveProperty("font-family:Arial;font-size-adjust:1", "font-size"));
  EXPECT_FALSE(CssDeclarationsHaveProperty("font-family:Arial", "font-size"));
  EXPECT_TRUE(IsInheritedCssTextProperty("List-Style-Type"));
  EXPECT_FALSE(IsInheritedCssTextProperty("background"));
}

TEST(CssApply, EveryKnownPropertyHasAHandlerAndResetTouchesOnlyItsFields)
{
  const QStringList &names = KnownCssPropertyNames();
  // Pins the size of the property table, so that a new property is added here on purpose and goes
  // through the probe below.
  EXPECT_EQ(names.size(), 147);
  // A probing value per property must change something, unless the property is deliberately inert.
  const QStringList inert = {"mso-hide"};
  for (const QString &n : names) {
    if (inert.contains(n))
      continue;
    bool changed = false;
    // The values cover many kinds of property, since no single one suits them all. The probe ends
    // at the first value that changes something; a value equal to the property's default proves
    // nothing, which is why there are several.
    for (const char *v : {"7px", "auto", "none", "red", "2", "inline-block", "1px solid red", "50%", "center",
                          "hidden", "column", "wrap", "span 2", "a", "rtl", "url(x.png)", "bold", "italic",
                          "underline", "pre", "uppercase", "break-all", "anywhere", "collapse", "fixed", "cover",
                          "border-box", "left", "both", "absolute", "isolate", "embed", "dense", "square",
                          "translate(3px)", "blur(2px)", "inset(1px)", "space-between", "0 2px 3px red", "12px serif",
                          "2 / 4", "dashed", "3 / 2", "repeat-x"}) {
      THtmlResolvedStyle s;
      // Both bases are 100, so that percentages can be resolved for properties that store only
      // pixels.
      ApplyCssDeclarations(s, n + ": " + v, -1, 100, 100);
      // Comparing the whole style with a fresh one finds a change in any field that the comparison
      // covers, without having to know which field belongs to the property.
      if (!(s == THtmlResolvedStyle())) {
        changed = true;
        break;
      }
    }
    EXPECT_TRUE(changed) << n.toStdString();
  }
  // initial on a property leaves other properties alone.
  THtmlResolvedStyle s = Applied("color: red; margin-left: 4px; padding: 3px; padding-left: initial; margin-inline-start: initial");
  EXPECT_EQ(s.FontColor, 0xFFFF0000u);
  // margin-inline-start stands for the left margin, so resetting it also clears the value set
  // through margin-left.
  EXPECT_EQ(s.MarginLeft, 0.0f);
  EXPECT_EQ(s.PaddingLeft, 0.0f);
  // Resetting the left padding must not undo the other sides that the shorthand set.
  EXPECT_EQ(s.PaddingTop, 3.0f);
}
