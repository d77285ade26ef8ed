// Pictures of the whole ribbon as the main window builds it (quick access bar in the caption row,
// window buttons, three pages, groups of large and small buttons with glyphs of the store): each
// colour preset, the compact presentation, the collapsed ribbon and the close button hot and
// pressed. Each picture is saved under the build tree's test-artefacts/ribbon/ for a person to
// look at, and checked by sampling regions away from anti-aliased edges.
#include <gtest/gtest.h>

#include <QTest>

#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.QuickAccessBar.h"

using namespace kivRibbon;

namespace {

using S = TKivRibbonStyle;
using L = TKivRibbonButtonLayout;

class RibbonShots : public RibbonForm {
protected:
  void SetUp() override
  {
    RibbonForm::SetUp();
    ResetRibbonTextMeasurer(); // pictures for a person: captions measured in the real face
    Form->resize(1200, 300);
  }
  TKivRibbonButton *AddButton(QWidget *AParent, const QString &ACaption, const QString &AGlyph, L ALayout)
  {
    EXPECT_TRUE(GlyphExists(AGlyph)) << AGlyph.toStdString();
    auto *b = new TKivRibbonButton(AParent);
    b->SetCaption(ACaption);
    b->SetGlyph(AGlyph);
    b->SetLayout(ALayout);
    return b;
  }
  TKivRibbonGroup *AddGroup(TKivRibbonPage *APage, const QString &ACaption)
  {
    auto *g = new TKivRibbonGroup(APage);
    g->SetCaption(ACaption);
    return g;
  }
  void Build(S AStyle)
  {
    Ribbon->SetStyle(AStyle);
    Ribbon->SetCaption("kivERP - Mandant 1");
    Ribbon->SetShowWindowButtons(true);
    Bar = new TKivRibbonQuickAccessBar(Ribbon);
    AddButton(Bar, "Speichern", "save", L::blSmall);
    AddButton(Bar, "Rückgängig", "arrow_undo", L::blSmall);
    AddButton(Bar, "Wiederholen", "arrow_redo", L::blSmall);

    TKivRibbonPage *start = AddPage("Start");
    AddPage("Einfügen")->SetShortCutHint("E");
    AddPage("Ansicht");
    TKivRibbonGroup *clip = AddGroup(start, "Zwischenablage");
    Large = AddButton(clip, "Einfügen", "clipboard_paste", L::blLarge);
    AddButton(clip, "Ausschneiden", "cut", L::blSmall);
    AddButton(clip, "Kopieren", "copy", L::blSmall);
    TKivRibbonGroup *record = AddGroup(start, "Datensatz");
    AddButton(record, "Neu", "add", L::blLarge);
    AddButton(record, "Löschen", "delete", L::blLarge);
    AddButton(record, "Drucken", "print", L::blSmall);
    AddButton(record, "Suchen", "search", L::blSmall);
    AddButton(record, "Filter", "filter", L::blSmall);
    Group = AddGroup(start, "Kontakt");
    AddButton(Group, "E-Mail", "mail", L::blLarge);
    AddButton(Group, "Termin", "calendar", L::blSmall);
    AddButton(Group, "Person", "person", L::blSmall);

    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  // Pixels of the rectangle that differ from AColor.
  static int Inked(const QImage &AImage, const QRect &ARect, QRgb AColor)
  {
    int n = 0;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y)
      for (int x = ARect.left(); x <= ARect.right(); ++x)
        n += AImage.pixel(x, y) != AColor;
    return n;
  }
  // Where a child's rectangle lies in the ribbon.
  QRect InRibbon(const QWidget *AChild, const QRect &ALocal) const
  {
    return QRect(AChild->mapTo(Ribbon, ALocal.topLeft()), ALocal.size());
  }

  TKivRibbonQuickAccessBar *Bar = nullptr;
  TKivRibbonButton *Large = nullptr;
  TKivRibbonGroup *Group = nullptr;
};

struct TPresetShot {
  S Style;
  const char *Name;
  QRgb Header, Face, AppButton, ActiveTab, QAT, QATEdge;
};

// Colours as the presets give them: the application button takes the accent colour unless the
// header contrasts with the face (none of the presets does); the active tab is filled only on a
// dark face (black: the accent colour); the bar is outlined where its colour is not the header's.
const TPresetShot kPresets[] = {
    {S::krsStyle2026White, "white", 0xFFFFFFFF, 0xFFFFFFFF, 0xFF2A6FD6, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {S::krsStyle2026Gray, "gray", 0xFFF2F2F2, 0xFFF2F2F2, 0xFF6B8AA1, 0xFFF2F2F2, 0xFFE7E7E7, 0xFFD5D5D5},
    {S::krsStyle2026Black, "black", 0xFF2F3337, 0xFF2B2D30, 0xFFF0B84B, 0xFFF0B84B, 0xFF2F3337, 0xFF2F3337},
    {S::krsStyle2026Pink, "pink", 0xFFFFF7FA, 0xFFFFFBFD, 0xFFE25598, 0xFFFFF7FA, 0xFFFFF7FA, 0xFFFFF7FA},
};

class RibbonPresetShots : public RibbonShots, public ::testing::WithParamInterface<TPresetShot> {};

TEST_P(RibbonPresetShots, Classic)
{
  const TPresetShot &p = GetParam();
  Build(p.Style);
  const QImage img = Grab(Ribbon, QStringLiteral("shot-%1-classic").arg(p.Name));
  ASSERT_EQ(img.size(), QSize(1200, 166));

  EXPECT_TRUE(Solid(img, QRect(700, 1, 150, 3), p.Header)) << "header";
  const QRect app = Ribbon->AppButtonBounds().toRect();
  EXPECT_TRUE(Solid(img, QRect(app.left() + 2, app.top() + 2, 5, app.height() - 4), p.AppButton)) << "app button";
  const QRect tab = Ribbon->TabRect(0).toRect();
  EXPECT_TRUE(Solid(img, QRect(tab.left() + 2, tab.top() + 2, 5, tab.height() - 4), p.ActiveTab)) << "active tab";
  // The inactive tabs are not filled.
  const QRect other = Ribbon->TabRect(2).toRect();
  EXPECT_TRUE(Solid(img, QRect(other.left() + 2, other.top() + 2, 5, other.height() - 4), p.Header));

  // The bar in the caption row: its colour between two buttons, its top edge outlined or not.
  const QRect gap = InRibbon(Bar, QRect(28, 6, 2, 16));
  EXPECT_TRUE(Solid(img, gap, p.QAT)) << "bar";
  EXPECT_TRUE(Solid(img, InRibbon(Bar, QRect(10, 0, 60, 1)), p.QATEdge)) << "bar edge";
  EXPECT_GT(Inked(img, InRibbon(Bar->findChild<TKivRibbonButton *>(), QRect(4, 4, 16, 16)), p.QAT), 10)
      << "bar glyph";

  // The page face right of the groups, and the caption band of a group at its left edge.
  EXPECT_TRUE(Solid(img, QRect(1100, 80, 60, 40), p.Face)) << "page face";
  const QRect band = InRibbon(Group, QRect(1, Group->height() - 14, 3, 12));
  EXPECT_TRUE(Solid(img, band, p.Face)) << "caption band";
  // A large button's glyph is drawn above its caption.
  EXPECT_GT(Inked(img, InRibbon(Large, QRect(8, 6, Large->width() - 16, 32)), p.Face), 50) << "large glyph";
}

INSTANTIATE_TEST_SUITE_P(Presets, RibbonPresetShots, ::testing::ValuesIn(kPresets),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(RibbonShots, CompactAndCollapsed)
{
  Build(S::krsStyle2026White);
  CompactPresentation(*Ribbon);
  const QImage compact = Grab(Ribbon, "shot-compact");
  ASSERT_EQ(compact.height(), 30 + 53);
  // The bar moves into the toolbar row, centred in its 52 pixels; the pages are hidden.
  EXPECT_EQ(Bar->pos(), QPoint(8, 30 + 12));
  EXPECT_TRUE(Solid(compact, InRibbon(Bar, QRect(28, 6, 2, 16)), Ribbon->QATColor()));
  EXPECT_TRUE(Ribbon->PageByIndex(0)->isHidden());
  EXPECT_EQ(compact.pixel(18, 15), 0xFFFF5F57u); // the close light

  Ribbon->SetPresentationMode(TKivRibbonPresentationMode::rpmClassic);
  Ribbon->Collapse();
  const QImage collapsed = Grab(Ribbon, "shot-collapsed");
  // Caption row, tabs and the one-pixel shift of the bar in the caption row: 30 + 28 + 2 + 1.
  ASSERT_EQ(collapsed.height(), 61);
  EXPECT_TRUE(Ribbon->PageByIndex(0)->isHidden());
  EXPECT_TRUE(Solid(collapsed, QRect(700, 1, 150, 3), 0xFFFFFFFF));
  const QRect app = Ribbon->AppButtonBounds().toRect();
  EXPECT_TRUE(Solid(collapsed, QRect(app.left() + 2, app.top() + 2, 5, app.height() - 4), 0xFF2A6FD6));
  EXPECT_TRUE(Solid(collapsed, QRect(700, 59, 150, 1), Ribbon->BorderColor()));

  Ribbon->Expand();
  EXPECT_EQ(Ribbon->height(), 166);
  EXPECT_FALSE(Ribbon->PageByIndex(0)->isHidden());
}

TEST_F(RibbonShots, CloseButtonHotAndPressed)
{
  Build(S::krsStyle2026White);
  const QRect close = Ribbon->WindowButtonBounds(TKivRibbonWindowButton::rwbClose).toRect();
  ASSERT_EQ(close, QRect(1200 - 44, 0, 38, 30));
  const QRect corner(close.left() + 2, close.top() + 2, 6, 6);
  QTest::mouseMove(Ribbon, close.center());
  const QImage hot = Grab(Ribbon, "shot-close-hot");
  EXPECT_TRUE(Solid(hot, corner, 0xFFD83B01));
  QTest::mousePress(Ribbon, Qt::LeftButton, {}, close.center());
  const QImage pressed = Grab(Ribbon, "shot-close-pressed");
  EXPECT_TRUE(Solid(pressed, corner, 0xFFC42B1C));
  // Released away from the button: nothing closes, and the button is plain again.
  QTest::mouseMove(Ribbon, QPoint(700, 15));
  QTest::mouseRelease(Ribbon, Qt::LeftButton, {}, QPoint(700, 15));
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Solid(Grab(Ribbon, "shot-close-released"), corner, 0xFFFFFFFF));
}

} // namespace
