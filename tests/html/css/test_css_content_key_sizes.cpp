// The style-sheet content key over the sizes it is made for: any two sizes a media query can tell
// apart get their own key, also beyond what hundredths in an integer hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "html/css/kivHtml.CssStylesheet.h"

using namespace kivHtml;

TEST(TCssContentKeySizes, SizesAMediaQueryTellsApartHaveTheirOwnKeys)
{
  const QString html = QStringLiteral("<style>@media (min-width: 2e20px) { p { color: red } }</style>");
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, float>> pairs = {
      {800.f, 801.f}, {800.f, 800.01f}, {1e20f, 3e20f}, {1e20f, -1e20f}, {9.2e16f, 9.3e16f}, {1e30f, inf}, {inf, -inf},
      {1e20f, std::nanf("")}};
  for (const auto &[a, b] : pairs) {
    SCOPED_TRACE(QStringLiteral("%1 / %2").arg(double(a)).arg(double(b)).toStdString());
    EXPECT_NE(CssStylesheetContentKey(html, a), CssStylesheetContentKey(html, b));
    EXPECT_EQ(CssStylesheetContentKey(html, a), CssStylesheetContentKey(html, a));
  }
}
