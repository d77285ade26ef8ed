#pragma once
// A measurer with fixed metrics, so layout numbers do not depend on the fonts installed:
// every character is half the pixel size wide, every line the pixel size + 4 high, and text
// wraps after as many characters as fit.
#include <QFont>
#include <QString>

#include <algorithm>
#include <cmath>

#include "mask/kivERP.TextMesser.h"

class TFesterMesser final : public IKivERPTextMesser {
public:
  static qreal Zeichen(const QFont &AFont) { return AFont.pixelSize() / 2.0; }
  static qreal Zeile(const QFont &AFont) { return AFont.pixelSize() + 4; }

  qreal ZeilenBreite(const QString &AText, const QFont &AFont) const override { return AText.size() * Zeichen(AFont); }

  qreal TextHoehe(const QString &AText, const QFont &AFont, qreal ABreite) const override
  {
    if (AText.trimmed().isEmpty() || ABreite < 10)
      return 0;
    const int proZeile = std::max(1, int(ABreite / Zeichen(AFont)));
    const int zeilen = int(std::ceil(double(AText.size()) / proZeile));
    return zeilen * Zeile(AFont) + 2;
  }
};
