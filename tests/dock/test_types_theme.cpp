/*
 * Pins down the value rules beneath the docking code: which ids are accepted, how names map to
 * orientations, how colours are mixed, and how a theme chooses, clamps and announces its settings.
 * Where the system's light or dark setting matters, a scoped object answers through a static hook,
 * so the results don't depend on the machine. Counting OnChange calls separates real changes from
 * repeated values and from updates grouped in a bracket.
 */
#include <gtest/gtest.h>

#include "dock/docking/kivDockManager.Theme.h"
#include "dock/docking/kivDockManager.Types.h"

using namespace kivDockManager;

namespace {

TEST(DockTypes, IdRule)
{
  // The cases mark the borders of the rule: a dot or hyphen may end an id but not begin it,
  // letters outside ASCII are refused, and 128 characters pass where 129 fail.
  struct {
    QString Id;
    bool Valid;
  } cases[] = {{"g1", true},          {"main", true},          {"Panel_2.a-b", true}, {"a-", true},
               {"a.", true},          {"", false},             {".hidden", false},    {"-x", false},
               {"a b", false},        {QStringLiteral("bä"), false}, {QString(128, 'a'), true},
               {QString(129, 'a'), false}, {"a/b", false}};
  for (const auto &c : cases) {
    EXPECT_EQ(IsValidDockId(c.Id), c.Valid) << c.Id.toStdString();
    if (c.Valid)
      EXPECT_NO_THROW(CheckDockId(c.Id));
    else
      EXPECT_THROW(CheckDockId(c.Id), EkivDockError);
  }
  try {
    CheckDockId("a b");
    FAIL();
  } catch (const EkivDockError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Ungültige Id \"a b\": erlaubt sind A\u2013Z, a\u2013z, 0\u20139, "
                                          "\"_\", \".\" und \"-\" (höchstens 128 Zeichen)."));
  }
}

TEST(DockTypes, NamesOrientationsAndExceptionHierarchy)
{
  TkivDockOrientation o = TkivDockOrientation::doVertical;
  EXPECT_TRUE(TryParseDockOrientation("HORIZONTAL", o));
  EXPECT_EQ(o, TkivDockOrientation::doHorizontal);
  EXPECT_TRUE(TryParseDockOrientation("Vertical", o));
  EXPECT_EQ(o, TkivDockOrientation::doVertical);
  EXPECT_FALSE(TryParseDockOrientation("diagonal", o));
  // A failed parse still writes to its output: the vertical value from before is replaced by
  // horizontal. Callers who want to keep their value must check the result first.
  EXPECT_EQ(o, TkivDockOrientation::doHorizontal);
  EXPECT_EQ(DockPositionOrientation(TkivDockPosition::dkCenter), TkivDockOrientation::doHorizontal);
  EXPECT_EQ(DockPositionOrientation(TkivDockPosition::dkBottom), TkivDockOrientation::doVertical);
  EXPECT_FALSE(DockPositionIsLeading(TkivDockPosition::dkBottom));
  EXPECT_TRUE(DockPositionIsLeading(TkivDockPosition::dkTop));
  EXPECT_EQ(DockPositionName(TkivDockPosition::dkFloat), "float");
  EXPECT_EQ(DockOrientationName(TkivDockOrientation::doVertical), "vertical");
  bool caught = false;
  try {
    throw EkivDockLayoutError("x");
  } catch (const EkivDockError &) {
    caught = true;
  }
  EXPECT_TRUE(caught);
}

TEST(DockTheme, BlendColorsClampsAndRoundsHalvesToEven)
{
  EXPECT_EQ(BlendColors(0xFF000000, 0xFFFFFFFF, 1.5f), 0xFFFFFFFFu);
  EXPECT_EQ(BlendColors(0xFF000000, 0xFFFFFFFF, -1.0f), 0xFF000000u);
  EXPECT_EQ(BlendColors(0xFF000000, 0xFFFFFFFF, 0.5f), 0xFF808080u); // 127.5 -> 128
  // Both halves go to the even neighbour. Rounding halves up would also give 128 above, but 1
  // here, so this line tells the two apart.
  EXPECT_EQ(BlendColors(0xFF000000, 0xFF010101, 0.5f), 0xFF000000u); // 0.5 -> 0
  EXPECT_EQ(ColorWithAlpha(0x12345678, 0x55), 0x55345678u);
}

// Fixes the system's answer for one scope. The destructor clears the hook instead of restoring an
// earlier one, so two of these must not overlap; that is why the dark case below has its own
// block.
struct SystemDark {
  explicit SystemDark(bool ADark) { TkivDockTheme::SystemIsDarkHook = [ADark] { return ADark; }; }
  ~SystemDark() { TkivDockTheme::SystemIsDarkHook = nullptr; }
};

TEST(DockTheme, AutomaticModeFollowsTheSystemAndPalettesDeriveColours)
{
  {
    SystemDark dark(true);
    TkivDockTheme t;
    EXPECT_EQ(t.Mode(), TkivDockThemeMode::tmAutomatic);
    EXPECT_EQ(t.HeaderBackground(), 0xFF4A4A4Au);
    EXPECT_TRUE(t.IsDark());
    EXPECT_EQ(t.SplitterHover(), 0xFF2C4E67u);
    EXPECT_EQ(t.IndicatorBackground(), 0xFF3F3F3Fu);
    // The preview fill is the accent with its alpha replaced by 0x55; the light value below
    // follows the same rule.
    EXPECT_EQ(t.PreviewFill(), 0x551F5C8Au);
  }
  SystemDark light(false);
  TkivDockTheme t;
  EXPECT_EQ(t.HeaderBackground(), 0xFFEEF1F5u);
  EXPECT_FALSE(t.IsDark());
  EXPECT_EQ(t.SplitterHover(), 0xFF6C9BC1u);
  EXPECT_EQ(t.IndicatorBackground(), 0xFFFFFFFFu);
  EXPECT_EQ(t.PreviewFill(), 0x551264A3u);

  TkivDockPalette grey = TkivDockPalette::Dark();
  // Only the header decides darkness. The palette is otherwise the dark one, yet the indicator
  // turns white like in the light theme.
  grey.Header = 0xFF808080; // luminance exactly 128: not dark
  t.ApplyPalette(grey);
  EXPECT_EQ(t.Mode(), TkivDockThemeMode::tmCustom);
  EXPECT_FALSE(t.IsDark());
  EXPECT_EQ(t.IndicatorBackground(), 0xFFFFFFFFu);
}

TEST(DockTheme, SettersClampAndModeKeepsCustomColoursOutOfTheStream)
{
  SystemDark light(false);
  TkivDockTheme t;
  int changes = 0;
  t.OnChange = [&](TkivDockTheme *) { ++changes; };
  t.SetTabHeight(10);
  EXPECT_EQ(t.TabHeight(), 18);
  t.SetTabMaxWidth(20);
  EXPECT_EQ(t.TabMaxWidth(), 48);
  t.SetSplitterSize(0);
  EXPECT_EQ(t.SplitterSize(), 2);
  t.SetFontSize(4);
  EXPECT_EQ(t.FontSize(), 6);
  EXPECT_EQ(changes, 4);
  t.SetFontSize(4); // clamps to the same value: no change
  EXPECT_EQ(changes, 4);
  t.SetTabMinWidth(30); // a smaller minimum does not move the maximum
  EXPECT_EQ(t.TabMaxWidth(), 48);

  t.SetMode(TkivDockThemeMode::tmLight);
  changes = 0;
  // Changing a colour doesn't switch a built-in mode to custom. The new accent therefore isn't
  // marked for storing, and Refresh overwrites it with the light palette's own.
  t.SetAccent(0xFF00FF00);
  EXPECT_EQ(t.Mode(), TkivDockThemeMode::tmLight);
  EXPECT_FALSE(t.IsColorStored());
  t.Refresh();
  EXPECT_EQ(t.Accent(), 0xFF1264A3u);

  changes = 0;
  t.SetMode(TkivDockThemeMode::tmDark); // palette, then the final mode: two notifications
  EXPECT_EQ(changes, 2);
}

TEST(DockTheme, UpdateBracketsAndAssignFireOnce)
{
  SystemDark light(false);
  TkivDockTheme t;
  int changes = 0;
  t.OnChange = [&](TkivDockTheme *) { ++changes; };
  // Brackets nest: three changes inside two levels produce one notification, fired when the
  // outermost level ends. A bracket without changes fires none.
  t.BeginUpdate();
  t.SetAccent(1);
  t.SetBorder(2);
  t.BeginUpdate();
  t.SetTabHeight(40);
  t.EndUpdate();
  EXPECT_EQ(changes, 0);
  t.EndUpdate();
  EXPECT_EQ(changes, 1);
  t.BeginUpdate();
  t.EndUpdate();
  EXPECT_EQ(changes, 1);

  // Assigning a theme to itself still notifies once. Taking over mode, colours and font from
  // another theme also counts as a single change.
  t.Assign(t);
  EXPECT_EQ(changes, 2);
  TkivDockTheme other;
  other.SetMode(TkivDockThemeMode::tmDark);
  other.SetFontFamily("DejaVu Sans");
  t.Assign(other);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(t.Mode(), TkivDockThemeMode::tmDark);
  EXPECT_EQ(t.HeaderBackground(), 0xFF4A4A4Au);
  EXPECT_EQ(t.FontFamily(), "DejaVu Sans");
}

} // namespace
