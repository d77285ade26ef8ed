// Preparation options and the matchMedia evaluator against the simulated screen.
#include <gtest/gtest.h>

#include "html/script/uHtmlViewerJavaScriptEngine.h"

using namespace kivHtml;

// Every option checked below that the setup touches starts with a value unlike its default, so a
// member that InitHtmlViewerPrepareOptions failed to reset would show: the delay must go from 5 to
// 1200, and the engine choice from hjseNone to hjseInternal.
TEST(HtmlScriptOptions, InitClearsAndSetsDefaults)
{
  THtmlViewerPrepareOptions o;
  o.ContentProfile = THtmlViewerContentProfile::hvcpGeneric;
  o.BaseUrl = "https://example.org/";
  o.EnableJavaScriptEngine = true;
  o.JavaScriptEngine = THtmlViewerJavaScriptEngine::hjseNone;
  o.JavaScriptDelayMs = 5;
  o.JavaScriptUserDataRoot = "/tmp/x";
  o.ViewportHeight = 3;
  InitHtmlViewerPrepareOptions(o, 800);
  EXPECT_EQ(o.ContentProfile, THtmlViewerContentProfile::hvcpEmail);
  EXPECT_EQ(o.ViewportWidth, 800.0f);
  EXPECT_EQ(o.ViewportHeight, 1600.0f);
  EXPECT_TRUE(o.BaseUrl.isEmpty());
  EXPECT_FALSE(o.EnableJavaScriptEngine);
  EXPECT_EQ(o.JavaScriptEngine, THtmlViewerJavaScriptEngine::hjseInternal);
  EXPECT_EQ(o.JavaScriptDelayMs, 1200);
  EXPECT_TRUE(o.JavaScriptUserDataRoot.isEmpty());
  // Ordinals are part of the interface.
  EXPECT_EQ(int(THtmlViewerContentProfile::hvcpGeneric), 1);
  EXPECT_EQ(int(THtmlViewerJavaScriptEngine::hjseInternal), 1);
  EXPECT_EQ(int(THtmlViewerDomEventDetailKind::hdedString), 4);
  EXPECT_EQ(int(THtmlViewerDomEventPhase::hdepBubbling), 2);
}

// The table pins the accepted grammar: a positive number, then an optional px in either case, with
// spaces allowed around the text and before the unit. Zero, a minus sign, other units, a decimal
// comma and a point without digits after it are refused.
TEST(HtmlScriptOptions, MediaLengths)
{
  const struct {
    const char *Text;
    bool Ok;
    float Value;
  } cases[] = {
      {"600", true, 600},       {"600px", true, 600},   {"600 PX", true, 600}, {" 12.5px ", true, 12.5f},
      {"0px", false, 0},        {"40em", false, 0},     {"-5px", false, 0},    {"50%", false, 0},
      {"12,5px", false, 0},     {"1.px", false, 0},     {"", false, 0},        {"px", false, 0},
      {"0.0001", true, 0.0001f},
  };
  for (const auto &c : cases) {
    // Starts at -1, which no row expects, so a refused text passes only if the parser itself
    // writes 0 to the output.
    float v = -1;
    EXPECT_EQ(ParseMediaLengthPx(QString::fromUtf8(c.Text), v), c.Ok) << c.Text;
    EXPECT_FLOAT_EQ(v, c.Value) << c.Text;
  }
}

// Comparisons have slack, and the rows sit on both sides of it: max-width 480 accepts 480.005 but
// not 480.02, while an exact width of 1024 accepts 1024.4 but not 1024.6. Landscape means a width
// of at least the fixed height 768, with the small slack, so 767.995 still counts.
TEST(HtmlScriptOptions, MediaQueriesAgainstTheSimulatedScreen)
{
  const struct {
    const char *Query;
    // Zero and negative widths fall back to the default screen width, so -3 still satisfies a
    // minimum of 600.
    float Width;
    // A feature that cannot be evaluated counts as false, and a leading "not" turns that into
    // true. Parts separated by commas are alternatives: one match is enough.
    bool Matches;
  } cases[] = {
      {"(min-width: 600px)", 0, true},  // no width: 1024
      {"(min-width: 600px)", -3, true},
      {"(min-width: 600px)", 500, false},
      {"(max-width: 480px)", 480.005f, true},
      {"(max-width: 480px)", 480.02f, false},
      {"(min-width: 480px)", 479.995f, true},
      {"(width: 1024px)", 1024.4f, true},
      {"(width: 1024px)", 1024.6f, false},
      {"(orientation: landscape)", 1024, true},
      {"(orientation: landscape)", 767.995f, true},
      {"(orientation: landscape)", 700, false},
      {"(orientation: portrait)", 1024, false},
      {"(orientation: portrait)", 767.98f, true},
      {"(orientation: portrait)", 768, false},
      {"(orientation: PORTRAIT)", 500, true},
      {"(orientation: square)", 500, false},
      {"not screen and (min-width: abc)", 1024, true},
      {"not screen and (min-width: 600px)", 1024, false},
      {"only screen and (max-width: 600px)", 320, true},
      {"ONLY SCREEN AND (MAX-WIDTH: 600PX)", 320, true},
      {"print", 1024, true},
      {"all", 1024, true},
      {"", 1024, false},
      {" , ", 1024, false},
      {"(min-width: 2000px), (max-width: 2000px)", 1024, true},
      {"(hover: hover)", 1024, false},
      {"(min-height: 700px)", 320, true},  // height is always 768
      {"(max-height: 700px)", 320, false},
      {"(height: 768px)", 320, true},
      {"(min-width: 300px) and (max-width: 400px)", 350, true},
      {"(min-width: 300px) and (max-width: 400px)", 450, false},
      {"(min-width)", 1024, false},  // no value: no length
      {"not (hover: hover)", 1024, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(EvaluateScriptMediaQuery(QString::fromUtf8(c.Query), c.Width), c.Matches)
        << c.Query << " at " << c.Width;
}
