/*
 * Sizes and paints a ribbon button that has a drop-down arrow. PreferredWidth starts from the
 * plain button's width and adds room for the arrow, so that a two-line caption still fits beside
 * it. ArrowCentre finds the arrow's place from the same caption wrapping, and paintEvent draws the
 * plain button first and the arrow on top.
 */
#include "kivRibbon.MenuButton.h"

#include "kivRibbon.Glyphs.h"
#include "kivRibbon.Ribbon.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kivRibbon {

namespace {

constexpr QRgb cFallbackArrow = 0xFF546273;

float MeasureAtNine(const QString &AText) { return MeasureRibbonTextWidth(AText, {}, 9, -1, 0); }

} // namespace

TKivRibbonMenuButton::TKivRibbonMenuButton(QObject *AOwner) : TKivRibbonButton(AOwner) {}

float TKivRibbonMenuButton::PreferredWidth() const
{
  const float a = TKivRibbonButton::PreferredWidth();
  if (Layout() == TKivRibbonButtonLayout::blSmall)
    return std::max(a + 3, ShowCaption() ? 42.0f : 26.0f);
  // A width set by hand is taken as it is, with no room added for the arrow and without the
  // minimum of 60.
  if (LargeWidthMode() == TKivRibbonButtonWidthMode::bwmManual && LargeWidth() > 0)
    return a;
  const float insets = ContentInsetLeft() + ContentInsetRight();
  // With this class's insets of 9 and 9, p is 18 and e is 28, so f becomes a + 10. The smaller
  // floors of 6 and 8 matter only if an override narrows the insets.
  const float p = std::max(insets, InCompactGroup() ? 6.0f : 8.0f);
  const float e = insets + 10;
  float f = a + std::max(e - p, 0.0f);
  if (ShowCaption()) {
    const QString caption = Caption();
    const float c = RibbonCaptionTextWidth(caption, 9, -1, 0);
    static const QRegularExpression lineBreak(QStringLiteral("[|\\r\\n]"));
    // A caption with its own line breaks, or without a blank to wrap at, gets its whole measured
    // width; otherwise it is widened only when it would take more than two lines.
    if (caption.contains(lineBreak) || !caption.contains(QLatin1Char(' ')))
      f = std::max(f, std::ceil(c + e + 6));
    else if (WrapRibbonCaption(caption, std::max(f - e, 1.0f), MeasureAtNine).size() > 2) {
      // The search runs from the text width available now up to the full caption width; both are
      // at least 1, so the range stays valid for very narrow buttons.
      const int from = int(std::ceil(std::max(f - e, 1.0f)));
      const int to = int(std::ceil(std::max(c, 1.0f)));
      f = e + float(SmallestTwoLineWidth(caption, from, to, MeasureAtNine)) + 6;
    }
  }
  return std::max(std::ceil(f), 60.0f);
}

QPointF TKivRibbonMenuButton::ArrowCentre(QPainter *ACanvas) const
{
  const qreal w = width(), h = height();
  if (Layout() == TKivRibbonButtonLayout::blSmall)
    return QPointF(w - 6, h / 2);
  const QRectF area(QPointF(1, 0), QPointF(w - 1, InCompactGroup() ? 41 : 44));
  const bool hasGlyph = LargeImageIndex() >= 0 || ImageIndex() >= 0 || !Glyph().isEmpty();
  QRectF r;
  LargeCaptionBounds(ACanvas, hasGlyph, r, area);
  if (ShowCaption() && ACanvas && !r.isEmpty()) {
    const auto measure = [ACanvas](const QString &AText) { return RibbonTextWidth(ACanvas, AText); };
    const QStringList lines = WrapRibbonCaption(Caption(), float(r.width()), measure);
    if (lines.size() >= 2) {
      const qreal lineWidth = std::min<qreal>(r.width(), RibbonTextWidth(ACanvas, lines.last()));
      const qreal lineHeight = RibbonTextHeight(ACanvas, QStringLiteral("Ag"));
      // The two lines are centred as a block and the arrow sits at the second. With a height of
      // 30, a line height of 12 and a spacing of 1, top is 3 below r.top() and the arrow 21.5
      // below it.
      const qreal pitch = std::max<qreal>(CaptionLineSpacing() * lineHeight, 1);
      const qreal top = r.top() + std::max<qreal>((r.height() - (lineHeight + pitch)) / 2, 0);
      return QPointF(std::min<qreal>(r.center().x() + lineWidth / 2 + 5, w - 4),
                     std::min<qreal>(top + lineHeight + pitch / 2 + 0.5, h - 4));
    }
  }
  return QPointF(w / 2, h - 3.75);
}

void TKivRibbonMenuButton::paintEvent(QPaintEvent *)
{
  QPainter canvas(this);
  PaintButton(canvas);
  const TKivRibbon *ribbon = Ribbon();
  const QRgb colour = ribbon ? ribbon->MutedTextColor() : cFallbackArrow;
  const qreal opacity = canvas.opacity();
  const qreal w = width(), h = height();
  if (Layout() == TKivRibbonButtonLayout::blSmall) {
    canvas.save();
    canvas.setOpacity(opacity / 2);
    canvas.setPen(QPen(QColor::fromRgba(colour), 1));
    canvas.drawLine(QPointF(w - 10, 4), QPointF(w - 10, h - 4));
    canvas.restore();
    FillArrow(this, &canvas, ArrowCentre(&canvas), 7, 4, 1, colour, opacity);
    return;
  }
  const QFont saved = canvas.font();
  // ArrowCentre measures through the painter, so the caption font must be set first, or the arrow
  // would miss the end of the last line.
  canvas.setFont(CaptionFont(LargeCaptionFontSize()));
  const QPointF centre = ArrowCentre(&canvas);
  canvas.setFont(saved);
  FillArrow(this, &canvas, centre, 7, 4, 1, colour, opacity);
}

} // namespace kivRibbon
