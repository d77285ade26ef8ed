#pragma once
// Text measuring of the mask controls. Tab widths, bubble heights and tile text boxes depend on
// font metrics, which differ between installed fonts; every such measurement goes through this
// one interface, so layouts can be computed (and tested) with a fixed measurer.
#include <QtGlobal>

#include <memory>

class QFont;
class QString;

class IKivERPTextMesser {
public:
  virtual ~IKivERPTextMesser() = default;
  // Width of AText as one line in AFont.
  virtual qreal ZeilenBreite(const QString &AText, const QFont &AFont) const = 0;
  // Height of AText word-wrapped at ABreite in AFont, plus 2; 0 for a blank text or a width
  // below 10.
  virtual qreal TextHoehe(const QString &AText, const QFont &AFont, qreal ABreite) const = 0;
};

// The measurer on the fonts installed here (QFontMetricsF / QTextLayout).
std::shared_ptr<const IKivERPTextMesser> ERPStandardTextMesser();

// The measurer new mask controls take; the standard one until another is set. Setting none
// makes controls that can estimate without one (the tabs) fall back to their estimate.
std::shared_ptr<const IKivERPTextMesser> ERPTextMesser();
void ERPSetzeTextMesser(std::shared_ptr<const IKivERPTextMesser> AMesser);
