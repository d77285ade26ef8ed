// Ribbon styler: the built-in palettes, remembered palettes per preset, what is pushed to whom and
// how often, and freed ribbons and clients.
#include <gtest/gtest.h>

#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.Styler.h"

#include <memory>

using namespace kivRibbon;

namespace {

// A style client that counts the pushes it gets and keeps the last text colour.
class TCountingClient : public QObject, public IKivRibbonStyleClient {
public:
  int Pushes = 0;
  QRgb Text = 0;
  void ApplyStyleManagerValues(QObject *AStyleManager) override
  {
    auto *styler = dynamic_cast<TKivRibbonStyler *>(AStyleManager);
    if (!styler)
      return;
    ++Pushes;
    Text = styler->TextColor();
  }
};

} // namespace

TEST(RibbonStyler, BuiltInPalettes)
{
  struct Row {
    TKivRibbonStyle Style;
    QRgb Accent, Border, Button, Glyph, StatusBar, Surface, Text;
  };
  const Row rows[] = {
      {TKivRibbonStyle::krsStyle2026White, 0xFF2A6FD6, 0xFFD5DDE7, 0xFFFFFFFF, 0xFF2F3B46, 0xFFF6F8FB, 0xFFFFFFFF,
       0xFF444648},
      {TKivRibbonStyle::krsStyle2026Gray, 0xFF6B8AA1, 0xFFD5D5D5, 0xFFF3F3F3, 0xFF4A4D52, 0xFFE9EDF1, 0xFFF2F2F2,
       0xFF444648},
      {TKivRibbonStyle::krsStyle2026Black, 0xFFF0B84B, 0xFF52565B, 0xFF303236, 0xFFF2F5F8, 0xFF25282C, 0xFF2B2D30,
       0xFFF2F5F8},
      {TKivRibbonStyle::krsStyle2026Pink, 0xFFE25598, 0xFFE8C7D6, 0xFFFFF8FB, 0xFF5C4650, 0xFFFFF4F8, 0xFFFFFBFD,
       0xFF5C4650},
  };
  for (const Row &r : rows) {
    const TKivRibbonStylePalette p = BuiltInPalette(r.Style);
    EXPECT_EQ(p.ButtonAccentColor, r.Accent);
    EXPECT_EQ(p.BorderColor, r.Border);
    EXPECT_EQ(p.ButtonColor, r.Button);
    EXPECT_EQ(p.GlyphColor, r.Glyph);
    EXPECT_EQ(p.StatusBarColor, r.StatusBar);
    EXPECT_EQ(p.SurfaceColor, r.Surface);
    EXPECT_EQ(p.TextColor, r.Text);
    EXPECT_FLOAT_EQ(p.StatusBarTopBorderThickness, 1);
    // the accent rows agree, and the ribbon's own preset table is the same scheme
    EXPECT_EQ(p.QATButtonAccentColor, r.Accent);
    EXPECT_EQ(p.StatusBarAccentColor, r.Accent);
    EXPECT_EQ(p.StatusBarTopBorderColor, r.Accent);
    const TKivRibbonPresetColors ribbon = RibbonPresetColors(r.Style);
    EXPECT_EQ(ribbon.QATBorderColor, p.QATBorderColor);
    EXPECT_EQ(ribbon.ButtonPressedColor, p.ButtonPressedColor);
    EXPECT_EQ(ribbon.SurfaceColor, p.SurfaceColor);
  }
  EXPECT_EQ(BuiltInPalette(TKivRibbonStyle::krsCustom), BuiltInPalette(TKivRibbonStyle::krsStyle2026White));
  EXPECT_EQ(BuiltInPalette(TKivRibbonStyle::krsStyle2026Black).QATBorderColor, 0xFF6A7078u);
  EXPECT_EQ(BuiltInPalette(TKivRibbonStyle::krsStyle2026Gray).QATButtonPressedColor, 0xFFC7D0D8u);
}

TEST(RibbonStyler, NewStylerAndRememberedPalettes)
{
  TKivRibbonStyler s;
  EXPECT_EQ(s.Style(), TKivRibbonStyle::krsStyle2026White);
  EXPECT_EQ(s.Palette(), BuiltInPalette(TKivRibbonStyle::krsStyle2026White));
  EXPECT_EQ(s.FaceColor(), 0u);
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(s.StoredPaletteValid(TKivRibbonStyle(i)));

  s.SetStyle(TKivRibbonStyle::krsStyle2026Gray);
  s.SetButtonColor(0xFF123456);
  s.SetStyle(TKivRibbonStyle::krsStyle2026White);
  EXPECT_EQ(s.ButtonColor(), 0xFFFFFFFFu);
  s.SetStyle(TKivRibbonStyle::krsStyle2026Gray);
  EXPECT_EQ(s.ButtonColor(), 0xFF123456u);
  EXPECT_TRUE(s.StoredPaletteValid(TKivRibbonStyle::krsStyle2026Gray));

  // custom keeps every colour; its changes are not remembered anywhere
  s.SetFaceColor(0xFF101010);
  s.SetStyle(TKivRibbonStyle::krsCustom);
  EXPECT_EQ(s.ButtonColor(), 0xFF123456u);
  EXPECT_EQ(s.FaceColor(), 0xFF101010u);
  s.SetTextColor(0xFF0000FF);
  EXPECT_FALSE(s.StoredPaletteValid(TKivRibbonStyle::krsCustom));
  s.SetStyle(TKivRibbonStyle::krsStyle2026Gray);
  EXPECT_EQ(s.TextColor(), 0xFF444648u);
  EXPECT_EQ(s.FaceColor(), 0u); // loading a palette clears the face colour

  // ApplyPreset changes the values and pushes nothing
  TCountingClient client;
  s.RegisterClient(&client);
  const int before = client.Pushes;
  s.ApplyPreset(TKivRibbonStyle::krsStyle2026Black);
  EXPECT_EQ(s.TextColor(), 0xFFF2F5F8u);
  EXPECT_EQ(s.Style(), TKivRibbonStyle::krsStyle2026Gray);
  EXPECT_EQ(client.Pushes, before);

  s.SetStatusBarTopBorderThickness(-2);
  EXPECT_FLOAT_EQ(s.StatusBarTopBorderThickness(), 0);
  s.SetStatusBarTopBorderThickness(1);
  const int pushes = client.Pushes;
  s.SetStatusBarTopBorderThickness(1.005f);
  EXPECT_FLOAT_EQ(s.StatusBarTopBorderThickness(), 1);
  EXPECT_EQ(client.Pushes, pushes);
}

TEST(RibbonStyler, PushesToRibbonAndClients)
{
  TKivRibbonStyler s;
  TCountingClient a, b;
  QObject plain; // no style client: kept and skipped
  s.RegisterClient(&a);
  EXPECT_EQ(a.Pushes, 1); // attached: pushed at once
  s.RegisterClient(&a);
  EXPECT_EQ(a.Pushes, 1);
  s.RegisterClient(&b);
  s.RegisterClient(&plain);
  s.RegisterClient(nullptr);
  EXPECT_EQ(s.Clients().size(), 3);

  s.SetStyle(TKivRibbonStyle::krsStyle2026White); // unchanged: nothing
  EXPECT_EQ(a.Pushes, 1);
  s.SetStyle(TKivRibbonStyle::krsStyle2026Black);
  EXPECT_EQ(a.Pushes, 2);
  EXPECT_EQ(a.Text, 0xFFF2F5F8u);
  s.SetTextColor(0xFF010203);
  s.SetTextColor(0xFF010203);
  EXPECT_EQ(a.Pushes, 3);
  EXPECT_EQ(b.Text, 0xFF010203u);

  s.UnregisterClient(&b);
  s.SetTextColor(0xFF040506);
  EXPECT_EQ(b.Text, 0xFF010203u);
  EXPECT_EQ(a.Text, 0xFF040506u);
  EXPECT_EQ(s.Clients().size(), 2);

  {
    TCountingClient gone;
    s.RegisterClient(&gone);
    EXPECT_EQ(s.Clients().size(), 3);
  }
  EXPECT_EQ(s.Clients().size(), 2); // a freed client is removed
  s.SetTextColor(0xFF070809);
  EXPECT_EQ(a.Text, 0xFF070809u);
}

TEST(RibbonStyler, TheRibbonTakesTheColoursOncePerChange)
{
  auto ribbon = std::make_unique<TKivRibbon>();
  TKivRibbonStyler s;
  s.SetStyle(TKivRibbonStyle::krsStyle2026Pink);
  s.SetRibbon(ribbon.get());
  EXPECT_EQ(s.Ribbon(), ribbon.get());
  EXPECT_EQ(ribbon->Style(), TKivRibbonStyle::krsStyle2026Pink);
  EXPECT_EQ(ribbon->ButtonAccentColor(), 0xFFE25598u);
  s.SetFaceColor(0xFFABCDEF);
  EXPECT_EQ(ribbon->EffectiveFaceColor(), 0xFFABCDEFu);

  // registered as a client as well: served first, and only once
  TCountingClient after;
  s.RegisterClient(ribbon.get());
  s.RegisterClient(&after);
  s.SetHeaderColor(0xFF333333);
  EXPECT_EQ(ribbon->HeaderColor(), 0xFF333333u);
  EXPECT_EQ(after.Pushes, 2);

  // freeing the ribbon clears the reference without a push
  const int before = after.Pushes;
  ribbon.reset();
  EXPECT_EQ(s.Ribbon(), nullptr);
  EXPECT_EQ(after.Pushes, before);
  EXPECT_EQ(s.Clients().size(), 1);
  s.SetHeaderColor(0xFF444444);
  EXPECT_EQ(after.Pushes, before + 1);
}

TEST(RibbonStyler, RibbonPushCountThroughAClientDerivedRibbon)
{
  // a style client that is also the attached ribbon gets one push per change, not two
  class TCountingRibbon : public TKivRibbon {
  public:
    int Pushes = 0;
    void ApplyStyleManagerValues(QObject *AStyleManager) override
    {
      ++Pushes;
      TKivRibbon::ApplyStyleManagerValues(AStyleManager);
    }
  };
  TCountingRibbon ribbon;
  TKivRibbonStyler s;
  s.SetRibbon(&ribbon);
  s.RegisterClient(&ribbon);
  const int attached = ribbon.Pushes;
  s.SetButtonHotColor(0xFF00FF00);
  EXPECT_EQ(ribbon.Pushes, attached + 1);
  EXPECT_EQ(ribbon.ButtonHotColor(), 0xFF00FF00u);
  s.SetRibbon(nullptr); // writing nil only detaches
  EXPECT_EQ(s.Ribbon(), nullptr);
  s.SetButtonHotColor(0xFF0000FF);
  EXPECT_EQ(ribbon.Pushes, attached + 2); // still a registered client
}
