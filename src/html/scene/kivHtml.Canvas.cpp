/*
 * Implements two canvases with the same drawing calls: one paints through a QPainter, the other
 * records each call as an operation that can be listed as text. Both hold fill, stroke, font and
 * matrix as state, so a draw call uses what was set last, and Save and Restore nest over that
 * state. The painting canvas checks geometry before it draws, whereas the recorder stores what it
 * is given. Painted single-line text goes through a kept font and a bounded store of laid-out
 * lines, with QPainter's drawText as the fallback.
 */
#include "html/scene/kivHtml.Canvas.h"

#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextMetrics.h"

#include <QBrush>
#include <QHash>
#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kivHtml {

bool IsFiniteRect(const TRectF &ARect)
{
  // Width and height are tested as well because the difference of two finite floats can overflow:
  // from -3e38 to 3e38 the width is infinite.
  return std::isfinite(ARect.Left) && std::isfinite(ARect.Top) && std::isfinite(ARect.Right) &&
         std::isfinite(ARect.Bottom) && std::isfinite(ARect.Width()) && std::isfinite(ARect.Height());
}

bool IsPaintableRect(const TRectF &ARect)
{
  // A flipped rectangle has a negative width or height and so is refused like an empty one.
  return IsFiniteRect(ARect) && ARect.Width() > 0 && ARect.Height() > 0;
}

namespace {

bool CanvasFinitePoint(QPointF APoint)
{
  return std::isfinite(APoint.x()) && std::isfinite(APoint.y());
}

QRectF CanvasQRect(const TRectF &ARect)
{
  return QRectF(QPointF(ARect.Left, ARect.Top), QPointF(ARect.Right, ARect.Bottom));
}

// Radii that are not finite or negative are 0; larger than half a side they are cut to it.
void CanvasClampRadii(const TRectF &ARect, float &ARadiusX, float &ARadiusY)
{
  // std::clamp needs an upper bound that is not below the lower one, so the rectangle must have
  // passed IsPaintableRect, as it has in FillRect and StrokeRect. In a 40 by 20 rectangle a radius
  // of 15 stays 15 across and becomes 10 down.
  ARadiusX = std::isfinite(ARadiusX) ? std::clamp(ARadiusX, 0.0f, ARect.Width() * 0.5f) : 0.0f;
  ARadiusY = std::isfinite(ARadiusY) ? std::clamp(ARadiusY, 0.0f, ARect.Height() * 0.5f) : 0.0f;
}

// Gradient stops as Qt wants them: offsets finite, in 0..1 and never falling (a stop below the
// one before it is held at that offset, as in CSS). Qt merges stops at one offset, or paints up
// to the later one; a hard colour change (two stops at one offset) keeps its order when the
// later stop sits a millionth further.
QBrush CanvasQtBrush(const THtmlCanvasFill &AFill)
{
  if (AFill.Kind == THtmlCanvasFillKind::hcfSolid)
    return QBrush(QColor::fromRgba(AFill.Color));
  // A gradient without stops or with an unusable line yields NoBrush, which the callers test for
  // and then draw nothing.
  if (AFill.Stops.isEmpty() || !CanvasFinitePoint(AFill.Start) || !CanvasFinitePoint(AFill.Stop))
    return QBrush(Qt::NoBrush);
  constexpr double step = 1e-6;
  const qsizetype n = AFill.Stops.size();
  std::vector<double> offsets(size_t(n), 0.0);
  // The forward pass makes each offset at least one step larger than the one before: 0.5 and 0.2
  // become 0.5 and 0.500001.
  for (qsizetype i = 0; i < n; ++i) {
    const float given = AFill.Stops[i].Offset;
    double offset = std::isfinite(given) ? std::clamp(double(given), 0.0, 1.0) : 0.0;
    if (i > 0)
      offset = std::max(offset, offsets[size_t(i - 1)] + step);
    offsets[size_t(i)] = offset;
  }
  // Stops pushed past 1 move back below it, each a step before the next.
  for (qsizetype i = n - 1; i >= 0; --i) {
    // Two stops at 1 leave the first pass as 1 and 1.000001; here the last is cut to 1 and the one
    // before it to 0.999999, so their order survives at the end of the range too.
    const double limit = i == n - 1 ? 1.0 : offsets[size_t(i + 1)] - step;
    offsets[size_t(i)] = std::max(0.0, std::min(offsets[size_t(i)], limit));
  }
  QGradientStops stops;
  stops.reserve(n);
  for (qsizetype i = 0; i < n; ++i)
    stops.append(QGradientStop(offsets[size_t(i)], QColor::fromRgba(AFill.Stops[i].Color)));
  QLinearGradient gradient(AFill.Start, AFill.Stop);
  // ObjectMode reads the start and stop points as fractions of the bounds of what is painted, the
  // same units that LinearGradientLinePoints delivers.
  gradient.setCoordinateMode(QGradient::ObjectMode);
  gradient.setSpread(QGradient::PadSpread);
  gradient.setStops(stops);
  return QBrush(gradient);
}

// Whether a text fill paints anything; if so the brush and the factor from the measurer's font
// at its reference size to the CSS size (the advances are the ones the layout measured, also at
// fractional sizes).
bool CanvasTextDraws(const TRectF &ARect, const QString &AText, float ASizePx, const THtmlCanvasFill &AFill,
                     QBrush &ABrush, double &AScale)
{
  if (AText.isEmpty() || !IsPaintableRect(ARect) || !std::isfinite(ASizePx) || ASizePx <= 0)
    return false;
  ABrush = CanvasQtBrush(AFill);
  if (ABrush.style() == Qt::NoBrush)
    return false;
  // Sizes above KHtmlMaxFontSizePx are cut to it. A text of half the reference size gets the
  // factor 0.5.
  AScale = std::min(double(ASizePx), double(KHtmlMaxFontSizePx)) / KHtmlQtTextFontReferencePx;
  return true;
}

Qt::Alignment CanvasTextAlignment(THtmlCanvasTextAlign AAlign, THtmlCanvasTextVAlign AVAlign)
{
  // Without AlignAbsolute Qt swaps left and right for right-to-left text; with it, leading means
  // left and trailing means right in both directions.
  Qt::Alignment align = Qt::AlignAbsolute;
  switch (AAlign) {
  case THtmlCanvasTextAlign::hctaLeading: align |= Qt::AlignLeft; break;
  case THtmlCanvasTextAlign::hctaCenter: align |= Qt::AlignHCenter; break;
  case THtmlCanvasTextAlign::hctaTrailing: align |= Qt::AlignRight; break;
  }
  return align | (AVAlign == THtmlCanvasTextVAlign::hctvCenter ? Qt::AlignVCenter : Qt::AlignTop);
}


QPen CanvasQtPen(const THtmlCanvasStroke &AStroke)
{
  // Flat caps end the line exactly at its end points, which CanvasFillLineOnWholePixels relies on
  // when it replaces a stroke by a rectangle. The miter join keeps the corners of a stroked
  // rectangle square.
  QPen pen(QBrush(QColor::fromRgba(AStroke.Color)), AStroke.Thickness, AStroke.Dashed ? Qt::DashLine : Qt::SolidLine,
           Qt::FlatCap, Qt::MiterJoin);
  return pen;
}

bool CanvasStrokeDraws(const THtmlCanvasStroke &AStroke)
{
  return std::isfinite(AStroke.Thickness) && AStroke.Thickness > 0;
}

} // namespace

// A text laid out on one line in the canvas's text font, as drawText lays it out (left aligned,
// at the origin), with the sizes drawText places it by.
struct THtmlQtCanvasTextLine {
  QTextLayout Layout;
  double Width = 0;   // natural width, with the ink of a last glyph that hangs past its advance
  double Height = 0;  // ascent + descent
  double Advance = 0; // pen advance
};

// Identifies a laid-out line. Size, colour and alignment are left out on purpose: lines are laid
// out at the reference size and at the left, and the painter's scale, pen and position supply the
// rest when they are drawn. An option that changes the layout itself would have to become part of
// the key.
struct THtmlQtCanvasTextLineKey {
  QString Text;
  QString Family;
  uint8_t Styles = 0;
  bool Rtl = false;
  bool operator==(const THtmlQtCanvasTextLineKey &AOther) const
  {
    return Styles == AOther.Styles && Rtl == AOther.Rtl && Text == AOther.Text && Family == AOther.Family;
  }
};

// Hashes the same four fields that operator== compares; equal keys must give equal hashes, or
// lookups would miss stored lines.
size_t qHash(const THtmlQtCanvasTextLineKey &AKey, size_t ASeed = 0)
{
  return qHashMulti(ASeed, AKey.Text, AKey.Family, AKey.Styles, AKey.Rtl);
}

// Lines laid out by this canvas, so a word painted again is not shaped again. Bounded in count
// and in text length; emptied when full.
struct THtmlQtCanvasTextLines {
  // A stored null is a valid entry: it records that this text has to go through drawText. Shared
  // pointers let a caller go on using a line after the store has been emptied.
  QHash<THtmlQtCanvasTextLineKey, std::shared_ptr<const THtmlQtCanvasTextLine>> Lines;
};

namespace {

// The two limits together bound the stored text to 4096 * 256 = 1,048,576 UTF-16 units.
constexpr qsizetype KCanvasTextLinesLimit = 4096;
constexpr qsizetype KCanvasTextLineCachedLength = 256;

// The text on one line as drawText lays it out, or null when it takes more than one line or is
// an rtl text with trailing blanks (drawText places those by an internal width).
std::shared_ptr<const THtmlQtCanvasTextLine> CanvasLayOutLine(const QFont &AFont, const QString &AText,
                                                              QTextOption AOption)
{
  if (AOption.textDirection() == Qt::RightToLeft &&
      (AText.endsWith(u' ') || AText.endsWith(u'\t') || AText.endsWith(QChar::Nbsp)))
    return nullptr;
  auto result = std::make_shared<THtmlQtCanvasTextLine>();
  QTextLayout &layout = result->Layout;
  layout.setText(AText);
  layout.setFont(AFont);
  // The caller's alignment is dropped here and added as an offset in CanvasDrawFittingLine, so one
  // stored line serves every alignment.
  AOption.setAlignment(Qt::AlignLeft);
  layout.setTextOption(AOption);
  // By default QTextLayout discards most of its shaping result at endLayout and would have to
  // shape the text again on each draw.
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  bool single = line.isValid();
  if (single) {
    // The line is made so wide that a second valid line points to a break inside the text rather
    // than to a lack of room.
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    single = !layout.createLine().isValid();
  }
  layout.endLayout();
  if (!single)
    return nullptr;
  result->Width = line.naturalTextWidth();
  result->Height = line.ascent() + line.descent();
  result->Advance = line.horizontalAdvance();
  return result;
}

// How far, in the painter's text units (the measurer's reference pixels), a line may reach past
// its rectangle and still count as fitting. The rectangles come from float layout values and
// measured advances, so a line laid into a rectangle of its own width overshoots by rounding or
// by the ink of a last glyph hanging past its advance (an "f"); clipping those cost a clip table
// over the whole target per text and changed no more than a faint edge column.
constexpr double KCanvasTextFitSlack = 2.0;

// Draws a laid-out line where QPainter::drawText with the alignment would put it in the box,
// without a clip. Answers false, drawing nothing, when the line does not fit the box within the
// slack: the caller then leaves it to drawText, which clips.
bool CanvasDrawFittingLine(QPainter &APainter, const THtmlQtCanvasTextLine &ALine, const QRectF &ABox,
                           Qt::Alignment AAlign)
{
  // The fit is judged by Width, which includes overhanging ink, but the pen is placed by Advance.
  // Centred in a box of 100, a line with Width 42 and Advance 40 has bounds from 29 to 71 and is
  // drawn from x = 30.
  double boundsX = 0;
  if (AAlign & Qt::AlignRight)
    boundsX = ABox.width() - ALine.Width;
  else if (AAlign & Qt::AlignHCenter)
    boundsX = (ABox.width() - ALine.Width) / 2;
  const double y = (AAlign & Qt::AlignVCenter) ? (ABox.height() - ALine.Height) / 2 : 0.0;
  const QRectF bounds(ABox.x() + boundsX, ABox.y() + y, ALine.Width, ALine.Height);
  const QRectF slack = ABox.adjusted(-KCanvasTextFitSlack, -KCanvasTextFitSlack, KCanvasTextFitSlack,
                                     KCanvasTextFitSlack);
  if (!slack.contains(bounds))
    return false;
  double x = 0;
  if (AAlign & Qt::AlignRight)
    x = ABox.width() - ALine.Advance;
  else if (AAlign & Qt::AlignHCenter)
    x = (ABox.width() - ALine.Advance) / 2;
  ALine.Layout.lineAt(0).draw(&APainter, QPointF(ABox.x() + x, ABox.y() + y));
  return true;
}

} // namespace

namespace {

// A solid, flat-capped line along an axis covers a rectangle. When its sides across the line lie
// on whole device pixels, the whole pixels along it are filled as one rectangle and only the
// partly covered pixels at its ends are stroked: the same pixels as stroking it all, without
// taking a 1,000 px border through the general stroker (which cost about as much as all the
// text of a row). Answers false, drawing nothing, for any other line.
bool CanvasFillLineOnWholePixels(QPainter &APainter, const THtmlCanvasStroke &AStroke, QPointF AFrom, QPointF ATo)
{
  if (AStroke.Dashed || !std::isfinite(AStroke.Thickness))
    return false;
  // The coordinates must match exactly, and a line of no length counts as neither direction.
  const bool horizontal = AFrom.y() == ATo.y() && AFrom.x() != ATo.x();
  const bool vertical = AFrom.x() == ATo.x() && AFrom.y() != ATo.y();
  if (!horizontal && !vertical)
    return false;
  // Whole numbers stay exact through the sums below, so "whole" in the painter's coordinates is
  // "whole" on the device when the painter only moves by whole pixels.
  const auto whole = [](double AValue) { return std::isfinite(AValue) && AValue == std::round(AValue); };
  const QTransform &transform = APainter.deviceTransform();
  // Under a scale or rotation, whole coordinates need not fall on whole device pixels, so only
  // identity and whole translations go on.
  if (transform.type() > QTransform::TxTranslate || !whole(transform.dx()) || !whole(transform.dy()))
    return false;
  const double half = double(AStroke.Thickness) / 2;
  const double across = horizontal ? AFrom.y() : AFrom.x();
  // A line of thickness 1 at y = 10.5 covers 10 to 11 and passes; at y = 10 it would cover 9.5 to
  // 10.5 and is refused.
  if (!whole(across - half) || !whole(across + half))
    return false;
  const double from = horizontal ? std::min(AFrom.x(), ATo.x()) : std::min(AFrom.y(), ATo.y());
  const double to = horizontal ? std::max(AFrom.x(), ATo.x()) : std::max(AFrom.y(), ATo.y());
  // A line from 2.5 to 9.25 is filled from 3 to 9, and the stubs 2.5 to 3 and 9 to 9.25 are
  // stroked. If no whole pixel lies between the ends, the caller strokes the whole line.
  const double inner0 = std::ceil(from);
  const double inner1 = std::floor(to);
  if (!(inner1 > inner0) || !whole(inner0) || !whole(inner1))
    return false;
  const auto at = [&](double AAlong) { return horizontal ? QPointF(AAlong, across) : QPointF(across, AAlong); };
  if (from < inner0 || to > inner1) {
    APainter.save();
    APainter.setPen(CanvasQtPen(AStroke));
    if (from < inner0)
      APainter.drawLine(at(from), at(inner0));
    if (to > inner1)
      APainter.drawLine(at(inner1), at(to));
    APainter.restore();
  }
  // The rectangle meets the stubs at whole coordinates, so no pixel is painted twice, which would
  // show with a translucent colour.
  const QRectF rect = horizontal ? QRectF(QPointF(inner0, across - half), QPointF(inner1, across + half))
                                 : QRectF(QPointF(across - half, inner0), QPointF(across + half, inner1));
  APainter.fillRect(rect, QColor::fromRgba(AStroke.Color));
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// THtmlQtCanvas

THtmlQtCanvas::THtmlQtCanvas(QPainter &APainter) : FPainter(APainter)
{
  // The caller's painter is left as it was found.
  FPainter.save();
  FPainter.setRenderHint(QPainter::Antialiasing, true);
  FPainter.setRenderHint(QPainter::TextAntialiasing, true);
}

THtmlQtCanvas::~THtmlQtCanvas()
{
  // Undoes each Save that had no Restore; the restore after the loop then matches the
  // constructor's own save and takes back the render hints as well.
  while (FPainterSaves > 0) {
    FPainter.restore();
    --FPainterSaves;
  }
  FPainter.restore();
}

void THtmlQtCanvas::Save()
{
  // The state stack, the painter's stack and the counter must move together, because Restore
  // checks only FSaved before it touches the painter.
  FSaved.push_back(FState);
  FPainter.save();
  ++FPainterSaves;
}

void THtmlQtCanvas::Restore()
{
  // A Restore without a Save is ignored. Passing it on would pop the constructor's save and lose
  // the render hints while the canvas is still in use.
  if (FSaved.empty())
    return;
  FState = FSaved.back();
  FSaved.pop_back();
  FPainter.restore();
  --FPainterSaves;
}

void THtmlQtCanvas::SetFillSolid(TAlphaColor AColor)
{
  // Starting from a default fill drops the stops and points of an earlier gradient.
  FState.Fill = THtmlCanvasFill();
  FState.Fill.Color = AColor;
}

void THtmlQtCanvas::SetFillLinearGradient(const THtmlLinearGradientStops &AStops, QPointF AStart, QPointF AStop)
{
  FState.Fill.Kind = THtmlCanvasFillKind::hcfLinearGradient;
  FState.Fill.Stops = AStops;
  FState.Fill.Start = AStart;
  FState.Fill.Stop = AStop;
}

void THtmlQtCanvas::SetStroke(TAlphaColor AColor, float AThickness, bool ADashed)
{
  // The values are kept unchecked; the draw calls refuse a thickness that is not finite or not
  // above 0 through CanvasStrokeDraws.
  FState.Stroke = {AColor, AThickness, ADashed};
}

void THtmlQtCanvas::SetFontSize(float ASizePx) { FState.Font.Size = ASizePx; }
void THtmlQtCanvas::SetFontStyles(uint8_t AStyles) { FState.Font.Styles = AStyles; }
void THtmlQtCanvas::SetFontFamily(const QString &AFamily) { FState.Font.Family = AFamily; }

void THtmlQtCanvas::FillRect(const TRectF &ARect, float ARadiusX, float ARadiusY)
{
  if (!IsPaintableRect(ARect))
    return;
  CanvasClampRadii(ARect, ARadiusX, ARadiusY);
  const QBrush brush = CanvasQtBrush(FState.Fill);
  if (brush.style() == Qt::NoBrush)
    return;
  QPainterPath path;
  // Both radii must be above 0; if one is 0 the corners are square whatever the other says.
  if (ARadiusX > 0 && ARadiusY > 0)
    path.addRoundedRect(CanvasQRect(ARect), ARadiusX, ARadiusY, Qt::AbsoluteSize);
  else
    path.addRect(CanvasQRect(ARect));
  FPainter.fillPath(path, brush);
}

void THtmlQtCanvas::StrokeRect(const TRectF &ARect, float ARadiusX, float ARadiusY)
{
  if (!IsPaintableRect(ARect) || !CanvasStrokeDraws(FState.Stroke))
    return;
  CanvasClampRadii(ARect, ARadiusX, ARadiusY);
  FPainter.save();
  FPainter.setPen(CanvasQtPen(FState.Stroke));
  // drawRect and drawRoundedRect also fill with the painter's current brush, so it is switched off
  // to leave the outline alone.
  FPainter.setBrush(Qt::NoBrush);
  if (ARadiusX > 0 && ARadiusY > 0)
    FPainter.drawRoundedRect(CanvasQRect(ARect), ARadiusX, ARadiusY, Qt::AbsoluteSize);
  else
    FPainter.drawRect(CanvasQRect(ARect));
  FPainter.restore();
}

void THtmlQtCanvas::DrawLine(QPointF AFrom, QPointF ATo)
{
  if (!CanvasFinitePoint(AFrom) || !CanvasFinitePoint(ATo) || !CanvasStrokeDraws(FState.Stroke))
    return;
  // A false answer means that nothing has been drawn yet, so the stroke below never doubles the
  // line.
  if (CanvasFillLineOnWholePixels(FPainter, FState.Stroke, AFrom, ATo))
    return;
  FPainter.save();
  FPainter.setPen(CanvasQtPen(FState.Stroke));
  FPainter.drawLine(AFrom, ATo);
  FPainter.restore();
}

void THtmlQtCanvas::FillPath(const THtmlCanvasPath &APath)
{
  QPainterPath path;
  for (const THtmlCanvasPathElement &element : APath.Elements()) {
    switch (element.Kind) {
    case THtmlCanvasPathElement::TKind::hcpMoveTo:
      // One point that is not finite discards the whole path; as filling comes after the loop, no
      // part of it has been painted by then.
      if (!CanvasFinitePoint(element.Point))
        return;
      path.moveTo(element.Point);
      break;
    case THtmlCanvasPathElement::TKind::hcpLineTo:
      if (!CanvasFinitePoint(element.Point))
        return;
      path.lineTo(element.Point);
      break;
    case THtmlCanvasPathElement::TKind::hcpClose:
      path.closeSubpath();
      break;
    }
  }
  if (path.isEmpty())
    return;
  // QPainterPath fills by the odd-even rule by default, so an area enclosed by two subpaths stays
  // empty.
  const QBrush brush = CanvasQtBrush(FState.Fill);
  if (brush.style() != Qt::NoBrush)
    FPainter.fillPath(path, brush);
}

// Clips add up by intersection and can only shrink the visible area; a larger one comes back with
// the Restore of an enclosing Save.
void THtmlQtCanvas::IntersectClipRect(const TRectF &ARect)
{
  // A clip that is not finite or empty shows nothing rather than everything.
  FPainter.setClipRect(IsPaintableRect(ARect) ? CanvasQRect(ARect) : QRectF(), Qt::IntersectClip);
}

void THtmlQtCanvas::DrawImage(const QImage &AImage, const TRectF &ASource, const TRectF &ADest, float AOpacity)
{
  // The opacity test is written as a negation so that NaN is refused together with 0 and negative
  // values.
  if (AImage.isNull() || !IsPaintableRect(ASource) || !IsPaintableRect(ADest) || !(AOpacity > 0))
    return;
  FPainter.save();
  // Multiplying keeps an opacity already set on the painter in force: 0.5 on a painter at 0.5
  // draws at 0.25.
  if (AOpacity < 1)
    FPainter.setOpacity(FPainter.opacity() * AOpacity);
  // With smooth scaling off, an image drawn at another size takes the nearest source pixels
  // instead of blended ones.
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  FPainter.drawImage(CanvasQRect(ADest), AImage, CanvasQRect(ASource));
  FPainter.restore();
}

float THtmlQtCanvas::DevicePixelRatio() const
{
  const QPaintDevice *device = FPainter.device();
  // A painter without a device, or a device with an unusable ratio, counts as 1, so callers can
  // divide by the result.
  const qreal r = device ? device->devicePixelRatio() : 1.0;
  return std::isfinite(r) && r > 0 ? float(r) : 1.0f;
}

void THtmlQtCanvas::MultiplyMatrix(const TMatrix &AMatrix)
{
  const QTransform t = AMatrix.ToQTransform();
  // A single entry that is not finite would spoil everything drawn afterwards, so the call is
  // dropped before either the painter or the state changes.
  if (!std::isfinite(t.m11()) || !std::isfinite(t.m12()) || !std::isfinite(t.m21()) || !std::isfinite(t.m22()) ||
      !std::isfinite(t.m31()) || !std::isfinite(t.m32()))
    return;
  // The new matrix applies to coordinates first and the existing one after it, and the product
  // kept in FState follows the same order. With a translation by 10 in place, a scale by 2 takes x
  // = 3 to 6 and then to 16.
  FPainter.setWorldTransform(t, true);
  FState.Matrix = TMatrix::FromQTransform(t * FState.Matrix.ToQTransform());
}

void THtmlQtCanvas::FillTextWrapped(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                                    THtmlCanvasTextVAlign AVAlign)
{
  QBrush brush;
  double scale = 0;
  if (!CanvasTextDraws(ARect, AText, FState.Font.Size, FState.Fill, brush, scale))
    return;
  QTextOption option;
  // Lines break between words where possible and inside a word that is wider than the rectangle.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setUseDesignMetrics(true);
  const Qt::Alignment align = CanvasTextAlignment(AAlign, AVAlign);
  option.setAlignment(align);
  FPainter.save();
  // The clip has to come before translate and scale, since ARect is in the coordinates that hold
  // before them.
  FPainter.setClipRect(CanvasQRect(ARect), Qt::IntersectClip);
  FPainter.setFont(TextFont(FState.Font.Styles, FState.Font.Family));
  // QPainter draws text with the pen, so the fill brush, solid or gradient, is passed on as the
  // pen's brush.
  FPainter.setPen(QPen(brush, 0));
  FPainter.translate(ARect.Left, ARect.Top);
  // The font stays at its reference size and the painter scales it, so the box is divided by the
  // same factor: at scale 0.5 a width of 200 becomes 400 text units.
  FPainter.scale(scale, scale);
  FPainter.drawText(QRectF(0, 0, ARect.Width() / scale, ARect.Height() / scale), AText, option);
  FPainter.restore();
}

const QFont &THtmlQtCanvas::TextFont(uint8_t AStyles, const QString &AFamily)
{
  // Only the font used last is kept. The returned reference points to that one member, so a call
  // with another style or family changes what it refers to.
  if (!FTextFontValid || FTextFontStyles != AStyles || FTextFontFamily != AFamily) {
    // The painter resolves the font for its device; that resolved font is the one kept.
    FPainter.save();
    FPainter.setFont(HtmlQtTextFont(AStyles, AFamily));
    FTextFont = FPainter.font();
    FPainter.restore();
    FTextFontStyles = AStyles;
    FTextFontFamily = AFamily;
    FTextFontValid = true;
  }
  return FTextFont;
}

std::shared_ptr<const THtmlQtCanvasTextLine> THtmlQtCanvas::TextLine(const QFont &AFont, const QString &AText,
                                                                     const QTextOption &AOption)
{
  // Long texts are laid out anew on each call and never enter the store.
  if (AText.size() > KCanvasTextLineCachedLength)
    return CanvasLayOutLine(AFont, AText, AOption);
  if (!FTextLines)
    FTextLines = std::make_unique<THtmlQtCanvasTextLines>();
  // The key takes style and family from the members that TextFont sets, so TextFont must have been
  // called for AFont just before, as FillText does.
  THtmlQtCanvasTextLineKey key{AText, FTextFontFamily, FTextFontStyles,
                               AOption.textDirection() == Qt::RightToLeft};
  auto &lines = FTextLines->Lines;
  const auto it = lines.constFind(key);
  if (it != lines.constEnd())
    return it.value();
  std::shared_ptr<const THtmlQtCanvasTextLine> line = CanvasLayOutLine(AFont, AText, AOption);
  // The whole store is emptied rather than single entries, so no order of use has to be tracked.
  // The new line is held by its own pointer and goes into the emptied store.
  if (lines.size() >= KCanvasTextLinesLimit)
    lines.clear();
  lines.insert(std::move(key), line);
  return line;
}

void THtmlQtCanvas::FillText(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                             THtmlCanvasTextVAlign AVAlign, THtmlTextDirectionKind ADirection)
{
  QBrush brush;
  double scale = 0;
  if (!CanvasTextDraws(ARect, AText, FState.Font.Size, FState.Fill, brush, scale))
    return;
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setUseDesignMetrics(true);
  // Only mtdRtl lays the text out from right to left; each other direction value is treated as
  // left to right.
  option.setTextDirection(ADirection == THtmlTextDirectionKind::mtdRtl ? Qt::RightToLeft : Qt::LeftToRight);
  const Qt::Alignment align = CanvasTextAlignment(AAlign, AVAlign);
  option.setAlignment(align);
  FPainter.save();
  const QFont &font = TextFont(FState.Font.Styles, FState.Font.Family);
  FPainter.setPen(QPen(brush, 0));
  FPainter.translate(ARect.Left, ARect.Top);
  FPainter.scale(scale, scale);
  const QRectF box(0, 0, ARect.Width() / scale, ARect.Height() / scale);
  const std::shared_ptr<const THtmlQtCanvasTextLine> line = TextLine(font, AText, option);
  // The painter's font is set only for the fallback, because a laid-out line carries its own. The
  // box and the line are both in reference units here, under the scale set above.
  if (!line || !CanvasDrawFittingLine(FPainter, *line, box, align)) {
    FPainter.setFont(font);
    FPainter.drawText(box, AText, option);
  }
  FPainter.restore();
}

// ---------------------------------------------------------------------------------------------
// THtmlRecordingCanvas

namespace {

QString CanvasNum(double AValue)
{
  if (!std::isfinite(AValue))
    return std::isnan(AValue) ? QStringLiteral("nan") : (AValue > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
  // Three decimals without trailing zeros keep the texts short: 1.5 gives "1.5" and 100 gives
  // "100", as zeros are cut only while a point is present. -0.0001 is rounded to "-0.000", trimmed
  // to "-0" and then written as "0".
  QString s = QString::number(AValue, 'f', 3);
  while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.')))
    s.chop(1);
  if (s == u"-0")
    s = QStringLiteral("0");
  return s;
}

QString CanvasColor(TAlphaColor AColor)
{
  // Eight hex digits padded with zeros, alpha first: opaque green is "#ff00ff00".
  return QStringLiteral("#%1").arg(AColor, 8, 16, QLatin1Char('0'));
}

QString CanvasRectText(const TRectF &ARect)
{
  return CanvasNum(ARect.Left) + u' ' + CanvasNum(ARect.Top) + u' ' + CanvasNum(ARect.Right) + u' ' +
         CanvasNum(ARect.Bottom);
}

QString CanvasPointText(QPointF APoint)
{
  return CanvasNum(APoint.x()) + u',' + CanvasNum(APoint.y());
}

QString CanvasFillText(const THtmlCanvasFill &AFill)
{
  if (AFill.Kind == THtmlCanvasFillKind::hcfSolid)
    return QStringLiteral("solid ") + CanvasColor(AFill.Color);
  QString s = QStringLiteral("gradient ") + CanvasPointText(AFill.Start) + QStringLiteral("->") +
              CanvasPointText(AFill.Stop);
  for (const THtmlLinearGradientStop &stop : AFill.Stops)
    s += u' ' + CanvasColor(stop.Color) + u'@' + CanvasNum(stop.Offset);
  return s;
}

QString CanvasStrokeText(const THtmlCanvasStroke &AStroke)
{
  return CanvasColor(AStroke.Color) + QStringLiteral(" w=") + CanvasNum(AStroke.Thickness) +
         (AStroke.Dashed ? QStringLiteral(" dashed") : QStringLiteral(" solid"));
}

QString CanvasFontText(const THtmlCanvasFont &AFont)
{
  return CanvasNum(AFont.Size) + QStringLiteral("px styles=") + QString::number(AFont.Styles) +
         QStringLiteral(" family=\"") + AFont.Family + u'"';
}

bool CanvasFiniteOpRect(const TRectF &ARect)
{
  return IsFiniteRect(ARect);
}

} // namespace

QString THtmlCanvasOp::ToText() const
{
  // Each kind writes only the fields that its recording method fills in, so two operations of one
  // kind can be compared as text.
  switch (Kind) {
  case THtmlCanvasOpKind::hcoSave: return QStringLiteral("save");
  case THtmlCanvasOpKind::hcoRestore: return QStringLiteral("restore");
  case THtmlCanvasOpKind::hcoSetFill: return QStringLiteral("setFill ") + CanvasFillText(Fill);
  case THtmlCanvasOpKind::hcoSetStroke: return QStringLiteral("setStroke ") + CanvasStrokeText(Stroke);
  case THtmlCanvasOpKind::hcoSetFont: return QStringLiteral("setFont ") + CanvasFontText(Font);
  case THtmlCanvasOpKind::hcoFillRect:
    return QStringLiteral("fillRect ") + CanvasRectText(Rect) + QStringLiteral(" r=") + CanvasNum(RadiusX) + u',' +
           CanvasNum(RadiusY) + u' ' + CanvasFillText(Fill);
  case THtmlCanvasOpKind::hcoStrokeRect:
    return QStringLiteral("strokeRect ") + CanvasRectText(Rect) + QStringLiteral(" r=") + CanvasNum(RadiusX) + u',' +
           CanvasNum(RadiusY) + u' ' + CanvasStrokeText(Stroke);
  case THtmlCanvasOpKind::hcoDrawLine:
    return QStringLiteral("line ") + CanvasPointText(From) + u' ' + CanvasPointText(To) + u' ' +
           CanvasStrokeText(Stroke);
  case THtmlCanvasOpKind::hcoFillPath: {
    QString s = QStringLiteral("fillPath");
    for (const THtmlCanvasPathElement &element : Path.Elements()) {
      switch (element.Kind) {
      case THtmlCanvasPathElement::TKind::hcpMoveTo: s += QStringLiteral(" M ") + CanvasPointText(element.Point); break;
      case THtmlCanvasPathElement::TKind::hcpLineTo: s += QStringLiteral(" L ") + CanvasPointText(element.Point); break;
      case THtmlCanvasPathElement::TKind::hcpClose: s += QStringLiteral(" Z"); break;
      }
    }
    return s + u' ' + CanvasFillText(Fill);
  }
  case THtmlCanvasOpKind::hcoIntersectClip: return QStringLiteral("clip ") + CanvasRectText(Rect);
  case THtmlCanvasOpKind::hcoDrawImage:
    // The opacity is written only when it differs from 1.
    return QStringLiteral("image %1x%2 ").arg(ImageSize.width()).arg(ImageSize.height()) + CanvasRectText(SourceRect) +
           QStringLiteral(" -> ") + CanvasRectText(Rect) +
           (Opacity == 1 ? QString() : QStringLiteral(" opacity=") + QString::number(double(Opacity), 'g', 3));
  case THtmlCanvasOpKind::hcoFillText: {
    // The three tables are indexed by enum value, so their order must follow the enumerators.
    // Direction values above 2 are read as the last entry.
    static const char *const aligns[] = {"leading", "center", "trailing"};
    static const char *const valigns[] = {"top", "center"};
    static const char *const directions[] = {"auto", "ltr", "rtl"};
    return QStringLiteral("text \"") + Text + QStringLiteral("\" ") + CanvasRectText(Rect) + u' ' +
           QLatin1String(aligns[int(Align)]) + u' ' + QLatin1String(valigns[int(VAlign)]) + u' ' +
           QLatin1String(directions[std::min(int(Direction), 2)]) + u' ' + CanvasFillText(Fill) + u' ' +
           CanvasFontText(Font) + (WordWrap ? QStringLiteral(" wrap") : QString());
  }
  case THtmlCanvasOpKind::hcoMultiplyMatrix:
    return QStringLiteral("matrix ") + CanvasNum(Matrix.m11) + u' ' + CanvasNum(Matrix.m12) + u' ' +
           CanvasNum(Matrix.m21) + u' ' + CanvasNum(Matrix.m22) + u' ' + CanvasNum(Matrix.m31) + u' ' +
           CanvasNum(Matrix.m32);
  }
  return QString();
}

void THtmlRecordingCanvas::Save()
{
  FSaved.push_back({FFill, FStroke, FFont, FMatrix});
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoSave;
  FOps.append(op);
}

void THtmlRecordingCanvas::Restore()
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoRestore;
  // The operation is recorded even without a matching Save, so an unbalanced call can be seen in
  // the list; the state then stays as it is.
  FOps.append(op);
  if (FSaved.empty())
    return;
  FFill = FSaved.back().Fill;
  FStroke = FSaved.back().Stroke;
  FFont = FSaved.back().Font;
  FMatrix = FSaved.back().Matrix;
  FSaved.pop_back();
}

void THtmlRecordingCanvas::SetFillSolid(TAlphaColor AColor)
{
  FFill = THtmlCanvasFill();
  FFill.Color = AColor;
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoSetFill;
  // The operation gets its own copy of the fill, so later setters do not alter what has been
  // recorded.
  op.Fill = FFill;
  FOps.append(op);
}

void THtmlRecordingCanvas::SetFillLinearGradient(const THtmlLinearGradientStops &AStops, QPointF AStart, QPointF AStop)
{
  FFill.Kind = THtmlCanvasFillKind::hcfLinearGradient;
  FFill.Stops = AStops;
  FFill.Start = AStart;
  FFill.Stop = AStop;
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoSetFill;
  op.Fill = FFill;
  FOps.append(op);
}

// Each font setter records the whole font as it stands after the change.
static void RecordFontOp(QList<THtmlCanvasOp> &AOps, const THtmlCanvasFont &AFont)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoSetFont;
  op.Font = AFont;
  AOps.append(op);
}

void THtmlRecordingCanvas::SetStroke(TAlphaColor AColor, float AThickness, bool ADashed)
{
  FStroke = {AColor, AThickness, ADashed};
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoSetStroke;
  op.Stroke = FStroke;
  FOps.append(op);
}

void THtmlRecordingCanvas::SetFontSize(float ASizePx)
{
  FFont.Size = ASizePx;
  RecordFontOp(FOps, FFont);
}

void THtmlRecordingCanvas::SetFontStyles(uint8_t AStyles)
{
  FFont.Styles = AStyles;
  RecordFontOp(FOps, FFont);
}

void THtmlRecordingCanvas::SetFontFamily(const QString &AFamily)
{
  FFont.Family = AFamily;
  RecordFontOp(FOps, FFont);
}

void THtmlRecordingCanvas::FillRect(const TRectF &ARect, float ARadiusX, float ARadiusY)
{
  THtmlCanvasOp op;
  // Arguments are stored unchecked and radii uncut, so the list also shows rectangles that
  // THtmlQtCanvas would refuse. The current fill is copied in, which makes the entry readable
  // without the setters before it.
  op.Kind = THtmlCanvasOpKind::hcoFillRect;
  op.Rect = ARect;
  op.RadiusX = ARadiusX;
  op.RadiusY = ARadiusY;
  op.Fill = FFill;
  FOps.append(op);
}

void THtmlRecordingCanvas::StrokeRect(const TRectF &ARect, float ARadiusX, float ARadiusY)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoStrokeRect;
  op.Rect = ARect;
  op.RadiusX = ARadiusX;
  op.RadiusY = ARadiusY;
  op.Stroke = FStroke;
  FOps.append(op);
}

void THtmlRecordingCanvas::DrawLine(QPointF AFrom, QPointF ATo)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoDrawLine;
  op.From = AFrom;
  op.To = ATo;
  op.Stroke = FStroke;
  FOps.append(op);
}

void THtmlRecordingCanvas::MultiplyMatrix(const TMatrix &AMatrix)
{
  // FMatrix holds the running product, in the same order as in THtmlQtCanvas, while the operation
  // records only the matrix passed in.
  FMatrix = TMatrix::FromQTransform(AMatrix.ToQTransform() * FMatrix.ToQTransform());
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoMultiplyMatrix;
  op.Matrix = AMatrix;
  FOps.append(op);
}

void THtmlRecordingCanvas::FillTextWrapped(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                                           THtmlCanvasTextVAlign AVAlign)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoFillText;
  op.Rect = ARect;
  op.Text = AText;
  op.Align = AAlign;
  op.VAlign = AVAlign;
  // Wrapped and single-line text share one kind, and this flag tells them apart. The direction
  // keeps its default, as this call has none.
  op.WordWrap = true;
  op.Fill = FFill;
  op.Font = FFont;
  FOps.append(op);
}

void THtmlRecordingCanvas::FillPath(const THtmlCanvasPath &APath)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoFillPath;
  op.Path = APath;
  op.Fill = FFill;
  FOps.append(op);
}

void THtmlRecordingCanvas::IntersectClipRect(const TRectF &ARect)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoIntersectClip;
  // The clip is only noted; operations recorded after it keep their full rectangles.
  op.Rect = ARect;
  FOps.append(op);
}

void THtmlRecordingCanvas::DrawImage(const QImage &AImage, const TRectF &ASource, const TRectF &ADest,
                                     float AOpacity)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoDrawImage;
  // Only the size of the image is kept, not its pixels, so two images of equal size give the same
  // entry.
  op.ImageSize = AImage.size();
  op.Opacity = AOpacity;
  op.SourceRect = ASource;
  op.Rect = ADest;
  FOps.append(op);
}

void THtmlRecordingCanvas::FillText(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                                    THtmlCanvasTextVAlign AVAlign, THtmlTextDirectionKind ADirection)
{
  THtmlCanvasOp op;
  op.Kind = THtmlCanvasOpKind::hcoFillText;
  op.Rect = ARect;
  op.Text = AText;
  op.Align = AAlign;
  op.VAlign = AVAlign;
  op.Direction = ADirection;
  op.Fill = FFill;
  op.Font = FFont;
  FOps.append(op);
}

// Leaves out state changes, which is possible because each drawing entry carries the fill, stroke
// or font it was made with. Clips and matrices are not part of those entries and are lost in this
// list.
QList<THtmlCanvasOp> THtmlRecordingCanvas::DrawOps() const
{
  QList<THtmlCanvasOp> result;
  for (const THtmlCanvasOp &op : FOps) {
    switch (op.Kind) {
    case THtmlCanvasOpKind::hcoFillRect:
    case THtmlCanvasOpKind::hcoStrokeRect:
    case THtmlCanvasOpKind::hcoDrawLine:
    case THtmlCanvasOpKind::hcoFillPath:
    case THtmlCanvasOpKind::hcoDrawImage:
    case THtmlCanvasOpKind::hcoFillText:
      result.append(op);
      break;
    default:
      break;
    }
  }
  return result;
}

QStringList THtmlRecordingCanvas::Lines(bool ADrawsOnly) const
{
  QStringList lines;
  // The conditional yields a list by value in both cases, and the loop keeps it alive; copying
  // FOps is cheap because QList shares its data.
  for (const THtmlCanvasOp &op : ADrawsOnly ? DrawOps() : FOps)
    lines.append(op.ToText());
  return lines;
}

bool THtmlRecordingCanvas::AllFinite() const
{
  for (const THtmlCanvasOp &op : FOps) {
    // The same fields are tested for each kind of operation; those that a kind does not use still
    // hold their defaults.
    if (!CanvasFiniteOpRect(op.Rect) || !CanvasFiniteOpRect(op.SourceRect) || !std::isfinite(op.RadiusX) ||
        !std::isfinite(op.RadiusY) || !CanvasFinitePoint(op.From) || !CanvasFinitePoint(op.To) ||
        !CanvasFinitePoint(op.Fill.Start) || !CanvasFinitePoint(op.Fill.Stop) || !std::isfinite(op.Stroke.Thickness) ||
        !std::isfinite(op.Font.Size))
      return false;
    for (const THtmlCanvasPathElement &element : op.Path.Elements())
      if (!CanvasFinitePoint(element.Point))
        return false;
    for (const THtmlLinearGradientStop &stop : op.Fill.Stops)
      if (!std::isfinite(stop.Offset))
        return false;
  }
  return true;
}

void THtmlRecordingCanvas::Clear()
{
  // The saved states go too, so a Restore after Clear cannot bring back a fill or font from before
  // it.
  FOps.clear();
  FSaved.clear();
  FFill = THtmlCanvasFill();
  FStroke = THtmlCanvasStroke();
  FFont = THtmlCanvasFont();
  FMatrix = TMatrix();
}

} // namespace kivHtml
