/*
 * Paints a rectangle from its stored fill, stroke and corner settings. The setters for these store
 * a changed value and request a repaint, so setting the same value again costs nothing. paintEvent
 * reads all settings together, fills first and strokes afterwards. Umriss supplies the path for
 * the fill and for a stroke that runs round all sides.
 */
#include "mask/kivERP.Rechteck.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

TKivERPRechteck::TKivERPRechteck(QWidget *AParent) : QWidget(AParent)
{
  // Rounded corners or a transparent fill leave pixels unpainted, so Qt has to draw the background
  // behind them first.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TKivERPRechteck::SetFuellung(QRgb AFarbe)
{
  if (FFuellung != AFarbe) {
    FFuellung = AFarbe;
    update();
  }
}

void TKivERPRechteck::SetRand(QRgb AFarbe)
{
  if (FRand != AFarbe) {
    FRand = AFarbe;
    update();
  }
}

void TKivERPRechteck::SetRandBreite(qreal ABreite)
{
  if (FRandBreite != ABreite) {
    FRandBreite = ABreite;
    update();
  }
}

void TKivERPRechteck::SetRandSeiten(TSides ASeiten)
{
  if (FRandSeiten != ASeiten) {
    FRandSeiten = ASeiten;
    update();
  }
}

void TKivERPRechteck::SetGestrichelt(bool AWert)
{
  if (FGestrichelt != AWert) {
    FGestrichelt = AWert;
    update();
  }
}

void TKivERPRechteck::SetRadius(qreal ARadius)
{
  if (FRadius != ARadius) {
    FRadius = ARadius;
    update();
  }
}

void TKivERPRechteck::SetEcken(TKivERPEcken AEcken)
{
  if (FEcken != AEcken) {
    FEcken = AEcken;
    update();
  }
}

void TKivERPRechteck::SetTrefferTest(bool AWert)
{
  // The attribute has the opposite sense, hence the negation; in Qt it covers the child widgets
  // too.
  setAttribute(Qt::WA_TransparentForMouseEvents, !AWert);
}

QPainterPath TKivERPRechteck::Umriss(const QRectF &ARect, qreal ARadius, TKivERPEcken AEcken)
{
  QPainterPath path;
  // The radius is held to half the shorter side so that two arcs on one side can at most meet:
  // radius 50 on 100 x 20 becomes 10.
  const qreal r = std::clamp<qreal>(ARadius, 0, std::min(ARect.width(), ARect.height()) / 2);
  auto radius = [&](TKivERPEcke AEcke) { return AEcken.testFlag(AEcke) ? r : 0.0; };
  const qreal ol = radius(TKivERPEcke::ObenLinks), orr = radius(TKivERPEcke::ObenRechts);
  const qreal ul = radius(TKivERPEcke::UntenLinks), ur = radius(TKivERPEcke::UntenRechts);
  const QRectF &b = ARect;
  path.moveTo(b.left() + ol, b.top());
  path.lineTo(b.right() - orr, b.top());
  // Qt counts angles counter-clockwise from three o'clock, so a sweep of -90 follows the outline
  // clockwise. A corner with radius 0 skips its arc and stays square.
  if (orr > 0)
    path.arcTo(QRectF(b.right() - 2 * orr, b.top(), 2 * orr, 2 * orr), 90, -90);
  path.lineTo(b.right(), b.bottom() - ur);
  if (ur > 0)
    path.arcTo(QRectF(b.right() - 2 * ur, b.bottom() - 2 * ur, 2 * ur, 2 * ur), 0, -90);
  path.lineTo(b.left() + ul, b.bottom());
  if (ul > 0)
    path.arcTo(QRectF(b.left(), b.bottom() - 2 * ul, 2 * ul, 2 * ul), 270, -90);
  path.lineTo(b.left(), b.top() + ol);
  if (ol > 0)
    path.arcTo(QRectF(b.left(), b.top(), 2 * ol, 2 * ol), 180, -90);
  path.closeSubpath();
  return path;
}

void TKivERPRechteck::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  // Antialiased throughout: lines on half-pixel positions then cover whole pixel rows.
  p.setRenderHint(QPainter::Antialiasing, true);
  const bool mitRand = qAlpha(FRand) != 0 && FRandBreite > 0 && FRandSeiten != TSides();
  // The stroke lies inside the control, centred on a line half its width in from the edge.
  const qreal halb = mitRand ? FRandBreite / 2 : 0;
  // With a stroke 1 wide on a control of 100 x 30, the box runs from 0.5 to 99.5 and from 0.5 to
  // 29.5, so the stroke fills exactly the outermost pixels.
  const QRectF box = QRectF(rect()).adjusted(halb, halb, -halb, -halb);
  const QPainterPath umriss = Umriss(box, FRadius, FEcken);
  if (qAlpha(FFuellung) != 0) {
    // A stroke on some sides only is drawn over the fill, which then reaches the edges.
    const bool ganz = !mitRand || FRandSeiten == kAlleSeiten;
    p.fillPath(ganz ? umriss : Umriss(QRectF(rect()), FRadius, FEcken), QColor::fromRgba(FFuellung));
  }
  if (!mitRand)
    return;
  // Qt measures dashes in pen widths, so a wider stroke also gets longer dashes.
  QPen pen(QColor::fromRgba(FRand), FRandBreite, FGestrichelt ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  if (FRandSeiten == kAlleSeiten) {
    p.drawPath(umriss);
    return;
  }
  // Single sides are straight lines between the corners of the box; the radius then shapes the
  // fill only.
  if (FRandSeiten.testFlag(TSide::Top))
    p.drawLine(QPointF(box.left(), box.top()), QPointF(box.right(), box.top()));
  if (FRandSeiten.testFlag(TSide::Bottom))
    p.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
  if (FRandSeiten.testFlag(TSide::Left))
    p.drawLine(QPointF(box.left(), box.top()), QPointF(box.left(), box.bottom()));
  if (FRandSeiten.testFlag(TSide::Right))
    p.drawLine(QPointF(box.right(), box.top()), QPointF(box.right(), box.bottom()));
}
