// The ribbon among its owner's components, where controls outside its parent chain find it, and
// its preset colours, which are the ribbon's columns of the styler's built-in palettes.
#include <gtest/gtest.h>

#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Components.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.Styler.h"

#include <memory>

using namespace kivRibbon;

namespace {

TEST(RibbonOwner, APopupMenuOnTheFormFindsTheRibbonAmongTheFormsComponents)
{
  auto form = std::make_unique<QWidget>();
  form->resize(900, 300);
  auto *ribbon = new TKivRibbon(form.get());
  EXPECT_EQ(ComponentOwner(ribbon), form.get());
  EXPECT_TRUE(OwnedComponents(form.get()).contains(ribbon));
  EXPECT_EQ(FindRibbonAmongComponents(form.get()), ribbon);

  // A menu of the form, not opened from any ribbon control: its items find the ribbon through
  // their owners and paint in its colours, not in the fallback ones.
  ribbon->SetStyle(TKivRibbonStyle::krsStyle2026Black);
  TKivRibbonPopupMenu menu(form.get());
  auto *item = new TKivRibbonButton(&menu);
  EXPECT_EQ(item->Ribbon(), ribbon);
  EXPECT_EQ(item->EffectiveGlyphColor(), ribbon->GlyphBaseColor());
  EXPECT_NE(item->EffectiveGlyphColor(), 0xFF2F3B46u);

  // A ribbon without owner is nobody's component; a freed ribbon leaves its owner's list.
  TKivRibbon loose;
  EXPECT_EQ(ComponentOwner(&loose), nullptr);
  delete ribbon;
  EXPECT_EQ(FindRibbonAmongComponents(form.get()), nullptr);
  EXPECT_EQ(item->Ribbon(), nullptr);
}

TEST(RibbonOwner, PresetColoursAreTheStylersPalettes)
{
  TKivRibbon ribbon;
  for (TKivRibbonStyle style : {TKivRibbonStyle::krsStyle2026White, TKivRibbonStyle::krsStyle2026Gray,
                                TKivRibbonStyle::krsStyle2026Black, TKivRibbonStyle::krsStyle2026Pink}) {
    ribbon.SetStyle(style);
    const TKivRibbonStylePalette p = BuiltInPalette(style);
    const QList<std::pair<QRgb, QRgb>> pairs = {
        {ribbon.ButtonAccentColor(), p.ButtonAccentColor},
        {ribbon.BorderColor(), p.BorderColor},
        {ribbon.ButtonCheckedColor(), p.ButtonCheckedColor},
        {ribbon.ButtonColor(), p.ButtonColor},
        {ribbon.ButtonHotColor(), p.ButtonHotColor},
        {ribbon.ButtonPressedColor(), p.ButtonPressedColor},
        {ribbon.GlyphColor(), p.GlyphColor},
        {ribbon.HeaderColor(), p.HeaderColor},
        {ribbon.MutedTextColor(), p.MutedTextColor},
        {ribbon.QATColor(), p.QATColor},
        {ribbon.QATButtonAccentColor(), p.QATButtonAccentColor},
        {ribbon.QATButtonColor(), p.QATButtonColor},
        {ribbon.QATButtonCheckedColor(), p.QATButtonCheckedColor},
        {ribbon.QATButtonHotColor(), p.QATButtonHotColor},
        {ribbon.QATButtonPressedColor(), p.QATButtonPressedColor},
        {ribbon.QATBorderColor(), p.QATBorderColor},
        {ribbon.SurfaceColor(), p.SurfaceColor},
        {ribbon.TextColor(), p.TextColor},
    };
    for (int i = 0; i < pairs.size(); ++i)
      EXPECT_EQ(pairs.at(i).first, pairs.at(i).second) << "style " << int(style) << ", colour " << i;
  }
  // The white scheme is also what a new ribbon starts with.
  TKivRibbon fresh;
  EXPECT_EQ(fresh.QATButtonHotColor(), BuiltInPalette(TKivRibbonStyle::krsStyle2026White).QATButtonHotColor);
  EXPECT_EQ(fresh.MutedTextColor(), 0xFF6A7078u);
}

} // namespace
