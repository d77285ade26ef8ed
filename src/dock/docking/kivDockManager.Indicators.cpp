/*
 * Draws the drop buttons, the landing preview and the insertion mark, and tells which button lies
 * under a point. Configure stores which buttons exist and SetFeedback what is highlighted; both
 * request a repaint when a value differs from the stored one. HitTestAt and PaintTo take their
 * rectangles from ButtonRect, so a button reacts where it is drawn. Configure has to run before
 * HitTestAt whenever the group or the offered buttons may have changed.
 */
#include "dock/docking/kivDockManager.Indicators.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "dock/docking/kivDockManager.Base.h"
#include "dock/docking/kivDockManager.Theme.h"

namespace kivDockManager {

namespace {

constexpr TkivDockPosition kSides[] = {TkivDockPosition::dkLeft, TkivDockPosition::dkTop, TkivDockPosition::dkRight,
                                       TkivDockPosition::dkBottom};

// Keeps the alpha channel, which the QColor constructor taking a QRgb would drop; the preview fill
// can thus be translucent.
QColor ColorIndicators(TAlphaColor AColor)
{
  return QColor::fromRgba(AColor);
}

// A square of 34 pixels around a centre rounded to whole pixels, which keeps its edges on the
// pixel grid: a centre of 100.4 gives 83 to 117.
QRectF Square(double ACx, double ACy)
{
  return QRectF(std::nearbyint(ACx) - 17, std::nearbyint(ACy) - 17, 34, 34);
}

// Rounded only at the top corners.
QPainterPath TopRounded(const QRectF &R, double ARadius)
{
  QPainterPath path;
  path.moveTo(R.left(), R.bottom());
  path.lineTo(R.left(), R.top() + ARadius);
  path.quadTo(R.topLeft(), QPointF(R.left() + ARadius, R.top()));
  path.lineTo(R.right() - ARadius, R.top());
  path.quadTo(R.topRight(), QPointF(R.right(), R.top() + ARadius));
  path.lineTo(R.right(), R.bottom());
  path.closeSubpath();
  return path;
}

} // namespace

TkivDockIndicatorOverlay::TkivDockIndicatorOverlay(QWidget *AParent, TkivDockManagerBase *AManager)
    : QWidget(AParent), FManager(AManager)
{
  // Mouse events pass through to the widgets below, and without a system background the host stays
  // visible wherever nothing is painted.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

// Counts requests, not paint events: Qt may merge several update calls into one paint.
void TkivDockIndicatorOverlay::Repaint()
{
  ++FRepaints;
  update();
}

void TkivDockIndicatorOverlay::Configure(bool AHasGroup, const QRectF &AGroupRect, bool AGroupSides, bool AShowSite)
{
  // The manager calls this on every drag move over a view, so unchanged values must not cause a
  // repaint.
  if (AHasGroup == FHasGroup && AGroupRect == FGroupRect && AGroupSides == FGroupSides && AShowSite == FShowSite)
    return;
  FHasGroup = AHasGroup;
  FGroupRect = AGroupRect;
  FGroupSides = AGroupSides;
  FShowSite = AShowSite;
  Repaint();
}

void TkivDockIndicatorOverlay::SetFeedback(const TkivDockIndicatorHit &AHot, bool AHasPreview, const QRectF &APreview,
                                           bool AHasInsertMark, const QRectF &AInsertMark)
{
  if (AHot.Equals(FHot) && AHasPreview == FHasPreview && APreview == FPreview && AHasInsertMark == FHasInsertMark &&
      AInsertMark == FInsertMark)
    return;
  FHot = AHot;
  FHasPreview = AHasPreview;
  FPreview = APreview;
  FHasInsertMark = AHasInsertMark;
  FInsertMark = AInsertMark;
  Repaint();
}

// Places a button in overlay coordinates; combinations without a button give an empty rectangle.
// The group's buttons form a cross around the group's centre, at a distance of 39, which leaves 5
// pixels between squares of 34. The site's buttons are centred 27 pixels from the edges, so 10
// pixels stay free outside them.
QRectF TkivDockIndicatorOverlay::ButtonRect(TkivDockIndicatorKind AKind, TkivDockPosition APosition) const
{
  switch (AKind) {
  case TkivDockIndicatorKind::ikGroup: {
    const QPointF c = FGroupRect.center();
    switch (APosition) {
    case TkivDockPosition::dkLeft:
      return Square(c.x() - 39, c.y());
    case TkivDockPosition::dkTop:
      return Square(c.x(), c.y() - 39);
    case TkivDockPosition::dkRight:
      return Square(c.x() + 39, c.y());
    case TkivDockPosition::dkBottom:
      return Square(c.x(), c.y() + 39);
    default:
      return Square(c.x(), c.y());
    }
  }
  case TkivDockIndicatorKind::ikSite: {
    const double w = width(), h = height();
    switch (APosition) {
    case TkivDockPosition::dkLeft:
      return Square(27, h / 2);
    case TkivDockPosition::dkTop:
      return Square(w / 2, 27);
    case TkivDockPosition::dkRight:
      return Square(w - 27, h / 2);
    case TkivDockPosition::dkBottom:
      return Square(w / 2, h - 27);
    default:
      return QRectF();
    }
  }
  default:
    return QRectF();
  }
}

// Returns the first offered button that contains the point, asking the group's centre, then its
// sides, then the site's edges. Within the cross the enlarged areas don't meet: around x = 200 the
// centre button covers 181 to 219 and the left one 142 to 180. In a small site the group's and the
// site's buttons may overlap, and then the group's wins.
TkivDockIndicatorHit TkivDockIndicatorOverlay::HitTestAt(const QPointF &APoint) const
{
  // Rectangles are half-open here: a 34-pixel button with its 2-pixel margin covers 38 pixels.
  const auto hits = [&](TkivDockIndicatorKind AKind, TkivDockPosition APos) {
    const QRectF r = ButtonRect(AKind, APos).adjusted(-2, -2, 2, 2);
    return !r.isEmpty() && APoint.x() >= r.left() && APoint.x() < r.right() && APoint.y() >= r.top() &&
           APoint.y() < r.bottom();
  };
  if (FHasGroup) {
    if (hits(TkivDockIndicatorKind::ikGroup, TkivDockPosition::dkCenter))
      return TkivDockIndicatorHit::Make(TkivDockIndicatorKind::ikGroup, TkivDockPosition::dkCenter);
    if (FGroupSides)
      for (TkivDockPosition side : kSides)
        if (hits(TkivDockIndicatorKind::ikGroup, side))
          return TkivDockIndicatorHit::Make(TkivDockIndicatorKind::ikGroup, side);
  }
  if (FShowSite)
    for (TkivDockPosition side : kSides)
      if (hits(TkivDockIndicatorKind::ikSite, side))
        return TkivDockIndicatorHit::Make(TkivDockIndicatorKind::ikSite, side);
  return TkivDockIndicatorHit::None();
}

void TkivDockIndicatorOverlay::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  PaintTo(p);
}

// Paints from back to front: preview, insertion mark, buttons. The painter's state is saved and
// restored, so a caller's own painter comes back as it was.
void TkivDockIndicatorOverlay::PaintTo(QPainter &APainter) const
{
  const TkivDockTheme *theme = FManager->GetTheme();
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing);
  if (FHasPreview) {
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(ColorIndicators(theme->PreviewFill()));
    APainter.drawRoundedRect(FPreview, 2, 2);
    APainter.setBrush(Qt::NoBrush);
    APainter.setPen(QPen(ColorIndicators(theme->Accent()), 2));
    // Qt centres a stroke on its path, so moving in by half the 2-pixel pen keeps the outline
    // inside the preview.
    APainter.drawRoundedRect(FPreview.adjusted(1, 1, -1, -1), 2, 2);
  }
  if (FHasInsertMark) {
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(ColorIndicators(theme->Accent()));
    APainter.drawRoundedRect(FInsertMark, 1, 1);
  }
  const auto isHot = [&](TkivDockIndicatorKind AKind, TkivDockPosition APos) {
    return FHot.Equals(TkivDockIndicatorHit::Make(AKind, APos));
  };
  // The site's buttons are painted before the group's, so where they overlap the one on top is
  // also the one HitTestAt reports. Keep both orders in step.
  if (FShowSite)
    for (TkivDockPosition side : kSides)
      PaintButton(APainter, ButtonRect(TkivDockIndicatorKind::ikSite, side), TkivDockIndicatorKind::ikSite,
                  isHot(TkivDockIndicatorKind::ikSite, side), side);
  if (FHasGroup) {
    if (FGroupSides)
      for (TkivDockPosition side : kSides)
        PaintButton(APainter, ButtonRect(TkivDockIndicatorKind::ikGroup, side), TkivDockIndicatorKind::ikGroup,
                    isHot(TkivDockIndicatorKind::ikGroup, side), side);
    PaintButton(APainter, ButtonRect(TkivDockIndicatorKind::ikGroup, TkivDockPosition::dkCenter),
                TkivDockIndicatorKind::ikGroup, isHot(TkivDockIndicatorKind::ikGroup, TkivDockPosition::dkCenter),
                TkivDockPosition::dkCenter);
  }
  APainter.restore();
}

// Paints a shadow, the button's face and border, and then a small window whose filled part shows
// where the panel would go.
void TkivDockIndicatorOverlay::PaintButton(QPainter &APainter, const QRectF &ARect, TkivDockIndicatorKind AKind,
                                           bool AHot, TkivDockPosition APosition) const
{
  const TkivDockTheme *theme = FManager->GetTheme();
  const QColor glyph = ColorIndicators(theme->IndicatorGlyph());
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(QColor(0, 0, 0, 48));
  APainter.drawRoundedRect(ARect.translated(0, 1.5), 5, 5);
  APainter.setBrush(ColorIndicators(AHot ? BlendColors(theme->IndicatorBackground(), theme->Accent(), 0.22f)
                               : theme->IndicatorBackground()));
  APainter.drawRoundedRect(ARect, 5, 5);
  APainter.setBrush(Qt::NoBrush);
  APainter.setPen(QPen(ColorIndicators(AHot ? theme->Accent() : theme->IndicatorBorder()), 1));
  // Half a pixel inwards, so that the 1-pixel border covers whole pixels.
  APainter.drawRoundedRect(ARect.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);

  // Leaves a glyph of 18 by 16 inside the 34-pixel button.
  const QRectF g = ARect.adjusted(8, 9, -8, -9);
  APainter.setPen(QPen(glyph, 1.5));
  APainter.drawRoundedRect(g, 1.5, 1.5);
  APainter.setPen(Qt::NoPen);
  if (APosition == TkivDockPosition::dkCenter) {
    QColor faint = glyph;
    faint.setAlpha(96);
    APainter.setBrush(faint);
    APainter.drawRoundedRect(g, 1.5, 1.5);
    APainter.setBrush(glyph);
    // The centre glyph is filled faintly as a whole and gets a tab at its upper left, 0.45 of 18 =
    // 8.1 pixels wide.
    APainter.drawPath(TopRounded(QRectF(g.left(), g.top(), 0.45 * g.width(), 3.5), 1));
    return;
  }
  // A site edge shows as a narrow strip, 0.28 of 18 = about 5 pixels for left and right; a group
  // side fills half of the glyph.
  const double f = AKind == TkivDockIndicatorKind::ikSite ? 0.28 : 0.5;
  QRectF part = g;
  switch (APosition) {
  case TkivDockPosition::dkLeft:
    part.setWidth(g.width() * f);
    break;
  case TkivDockPosition::dkTop:
    part.setHeight(g.height() * f);
    break;
  case TkivDockPosition::dkRight:
    part.setLeft(g.right() - g.width() * f);
    break;
  // Just the bottom is left here, since the centre has returned above.
  default:
    part.setTop(g.bottom() - g.height() * f);
    break;
  }
  APainter.setBrush(glyph);
  APainter.drawRoundedRect(part, 1, 1);
  if (AKind != TkivDockIndicatorKind::ikSite)
    return;
  QPen arrow(glyph, 1.5);
  arrow.setCapStyle(Qt::RoundCap);
  APainter.setPen(arrow);
  APainter.setBrush(Qt::NoBrush);
  const QPointF c = g.center();
  switch (APosition) {
  case TkivDockPosition::dkLeft: {
    // The arrow points at the strip and stops 3 pixels short of it. Measured from the button's
    // left edge, the strip ends at about 13, the tip is at 16 and the tail at 23.
    const QPointF tip(part.right() + 3, c.y());
    APainter.drawLine(QPointF(g.right() - 3, c.y()), tip);
    APainter.drawLine(tip, QPointF(tip.x() + 3, c.y() - 3));
    APainter.drawLine(tip, QPointF(tip.x() + 3, c.y() + 3));
    break;
  }
  case TkivDockPosition::dkRight: {
    const QPointF tip(part.left() - 3, c.y());
    APainter.drawLine(QPointF(g.left() + 3, c.y()), tip);
    APainter.drawLine(tip, QPointF(tip.x() - 3, c.y() - 3));
    APainter.drawLine(tip, QPointF(tip.x() - 3, c.y() + 3));
    break;
  }
  case TkivDockPosition::dkTop: {
    // Up and down arrows keep a gap of 2 pixels instead of 3, as the glyph is 16 high but 18 wide.
    const QPointF tip(c.x(), part.bottom() + 2);
    APainter.drawLine(QPointF(c.x(), g.bottom() - 2), tip);
    APainter.drawLine(tip, QPointF(c.x() - 3, tip.y() + 3));
    APainter.drawLine(tip, QPointF(c.x() + 3, tip.y() + 3));
    break;
  }
  default: {
    const QPointF tip(c.x(), part.top() - 2);
    APainter.drawLine(QPointF(c.x(), g.top() + 2), tip);
    APainter.drawLine(tip, QPointF(c.x() - 3, tip.y() - 3));
    APainter.drawLine(tip, QPointF(c.x() + 3, tip.y() - 3));
    break;
  }
  }
}

} // namespace kivDockManager
