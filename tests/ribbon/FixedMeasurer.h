#pragma once
// A text measurer with fixed advances for the ribbon tests, so that every caption width is exact.
#include <QFont>
#include <QString>

#include "ribbon/kivRibbon.Types.h"

namespace kivRibbon {

// Every character advances by half the pixel size (one pixel more in bold); a line is 1.25 pixel
// sizes high. A width factor of 0 makes it measure nothing.
class TFixedMeasurer final : public TKivRibbonTextMeasurer {
public:
  explicit TFixedMeasurer(int *ACalls = nullptr, float AFactor = 0.5f) : FCalls(ACalls), FFactor(AFactor) {}
  QFont Font() const override
  {
    QFont f(QStringLiteral("Fixed Test"));
    f.setPixelSize(12);
    return f;
  }
  float TextWidth(const QFont &AFont, const QString &AText) const override
  {
    if (FCalls)
      ++*FCalls;
    return float(AText.size()) * (AFont.pixelSize() * FFactor + (AFont.bold() && FFactor > 0 ? 1 : 0));
  }
  float TextHeight(const QFont &AFont, const QString &AText) const override
  {
    if (FCalls)
      ++*FCalls;
    return (AText.count(QLatin1Char('\n')) + 1) * AFont.pixelSize() * 1.25f;
  }

private:
  int *FCalls;
  float FFactor;
};

} // namespace kivRibbon
