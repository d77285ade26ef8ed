/*
 * Checks that font families named by foreign documents or systems resolve to installed ones, and
 * that the fonts built from such names carry the right weight, size and face. The expected
 * families depend on the machine, so the mapping test skips when one is not installed.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include "platform/fonts/FontAliases.h"

namespace {

// The test machine installs Liberation, Carlito, Caladea, DejaVu and Noto (scripts/install-deps).
TEST(FontAliases, MapsForeignFamiliesToInstalledOnes)
{
  struct {
    const char *Name;
    const char *Family;
  } const cases[] = {
      {"Arial", "Liberation Sans"},          {"arial ", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
      {"Calibri", "Carlito"},                {"Cambria", "Caladea"},
      {"Consolas", "DejaVu Sans Mono"},      {"Segoe UI", "Noto Sans"},
      {"Tahoma", "Noto Sans"},               {"DejaVu Serif", "DejaVu Serif"},
      {"Kein Font Dieses Namens", "Noto Sans"}, {"", "Noto Sans"},
  };
  const QStringList installed = QFontDatabase::families();
  // "arial " shows that case and surrounding space don't matter. Unknown and empty names both end
  // at Noto Sans, so callers get a usable family in either case.
  for (const auto &c : cases) {
    if (!installed.contains(c.Family, Qt::CaseInsensitive))
      GTEST_SKIP() << c.Family << " is not installed";
    EXPECT_EQ(FontFamilyFor(c.Name).toLower(), QString(c.Family).toLower()) << c.Name;
  }
  EXPECT_EQ(DefaultUiFontFamily(), FontFamilyFor("Segoe UI"));
}

TEST(FontAliases, FontsCarryTheAliasWeightAndAPixelSize)
{
  const QFont semibold = AliasedFont("Segoe UI Semibold", 12);
  EXPECT_EQ(semibold.weight(), QFont::DemiBold);
  EXPECT_EQ(semibold.pixelSize(), 12);
  EXPECT_EQ(semibold.family(), FontFamilyFor("Segoe UI"));
  // Size 0 leaves the default font's pixel size untouched; fractional sizes are rounded, so 9.5
  // becomes 10.
  EXPECT_EQ(AliasedFont("Segoe UI", 0).pixelSize(), QFont().pixelSize());
  EXPECT_EQ(AliasedFont("Arial", 9.5).pixelSize(), 10);

  // Metric compatibility is the point of the Arial entry: the resolved face is really used.
  const QFont arial = AliasedFont("Arial", 20);
  // QFontInfo reports the face Qt matched, not the one requested, so a silent substitution would
  // show here.
  EXPECT_EQ(QFontInfo(arial).family().toLower(), FontFamilyFor("Arial").toLower());
  EXPECT_NEAR(QFontMetricsF(arial).height(), 23.0, 2.5);
}

} // namespace
