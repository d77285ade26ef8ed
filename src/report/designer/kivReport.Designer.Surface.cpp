/*
 * Implements the design surface on which report pages are laid out, painted and edited with mouse
 * and keys. Rebuild turns the report into pixel rectangles for pages and bands (FPages, FBands);
 * hit tests, guides, rulers and painting read these, so a change of zoom, page or band sizes has
 * to pass through Rebuild first. A drag starts in MouseDown, which stores the mode and the
 * starting geometry, goes on in MouseMove and ends in MouseUp, which reports a changed report
 * once. FSelection holds the selected elements and FSelected the primary one, which drives
 * handles, snapping and alignment. Texts, images and registered objects are painted through a
 * bitmap cache per object, limited in memory.
 */
#include "report/designer/kivReport.Designer.Surface.h"

#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lookup3.h"
#include "platform/rtl/SysUtils.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/render/kivReport.Rendering.Objects.h"

#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPlainTextEdit>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kivReport {

namespace {

// fromRgba keeps the alpha part; the QColor constructor that takes a QRgb would make the colour
// opaque.
QColor SurfaceColor(TkrColor AColor) { return QColor::fromRgba(AColor); }

Qt::PenStyle SurfaceDash(TkrLineStyle AStyle)
{
  switch (AStyle) {
  case TkrLineStyle::lsDash: return Qt::DashLine;
  case TkrLineStyle::lsDot: return Qt::DotLine;
  case TkrLineStyle::lsDashDot: return Qt::DashDotLine;
  case TkrLineStyle::lsSolid: break;
  }
  return Qt::SolidLine;
}

// The flat cap ends a line exactly at its end points; Qt's default square cap would lengthen it by
// half the pen width at both ends.
QPen SurfacePen(TkrColor AColor, double AWidth, Qt::PenStyle AStyle)
{
  QPen pen(SurfaceColor(AColor));
  pen.setWidthF(AWidth);
  pen.setStyle(AStyle);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// These three are surface pixels and do not grow with the zoom. The margin also has to leave room
// for the rulers, which reach 18 pixels out of the page.
constexpr double kSurfaceMargin = 24;
constexpr double kSurfaceBarHeight = 15;
constexpr double kSurfaceBandGap = 2;

} // namespace

void InitializeKivReportDesigner()
{
  RegisterControlClass<TkrDesignSurface>(QStringLiteral("TkrDesignSurface"));
}

// Mouse tracking delivers moves without a pressed button, which the cursor shapes over handles,
// guides and edges need. StrongFocus lets the surface take keys after a click or Tab.
TkrDesignSurface::TkrDesignSurface(QWidget *AOwner) : QWidget(AOwner)
{
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  resize(800, 1100);
}

// The editor is a child and is destroyed later, by the base class. Without removing the filter its
// last events could reach a surface whose own part is already gone.
TkrDesignSurface::~TkrDesignSurface()
{
  if (FEditor)
    FEditor->removeEventFilter(this);
}

// --- data, coordinates and layout -----------------------------------------------------------------

float TkrDesignSurface::LengthToPx(TkrLength AValue) const
{
  return float(KrLengthToMm(AValue) * 96.0 / 25.4 * double(FZoom));
}

// Inverse of LengthToPx. Lengths count thousandths of a millimetre, so at zoom 1 a move of 96
// pixels gives 25400, one inch; at zoom 2 the same move gives 12700.
TkrLength TkrDesignSurface::PxToLength(double APixels) const
{
  return KrMmToLength(APixels / double(FZoom) * 25.4 / 96.0);
}

// Rounds to the nearest multiple of the grid, or of 100 (0.1 mm) when the grid is off. With a grid
// of 5000, 7400 becomes 5000 and 7600 becomes 10000; exact halves go to the even multiple in the
// default rounding mode, so 2500 becomes 0 and 7500 becomes 10000.
TkrLength TkrDesignSurface::Snap(TkrLength AValue) const
{
  const TkrLength step = FSnapToGrid ? FGridSize : 100;
  if (step <= 0)
    return AValue;
  return TkrLength(std::nearbyint(double(AValue) / double(step))) * step;
}

// The running edit is discarded while the old report is still set. The cache is keyed by object
// address, and addresses of the old report may come back in the new one, so it is emptied. The
// selection is reset without firing OnSelectionChanged.
void TkrDesignSurface::SetReport(TkrReport *AValue)
{
  EndTextEdit(false);
  FTextCache.clear();
  FCacheBytes = 0;
  FReport = AValue;
  FSelected = nullptr;
  FSelection.clear();
  FGuides.clear();
  Rebuild();
}

// The zoom is kept between 0.25 and 4. The layout is stored in pixels, so a new zoom needs Rebuild
// and not just a repaint.
void TkrDesignSurface::SetZoom(float AValue)
{
  if (std::fabs(AValue - FZoom) < 0.001f)
    return;
  FZoom = std::clamp(AValue, 0.25f, 4.0f);
  Rebuild();
}

void TkrDesignSurface::SetShowGrid(bool AValue)
{
  if (FShowGrid == AValue)
    return;
  FShowGrid = AValue;
  update();
}

void TkrDesignSurface::SetShowRulers(bool AValue)
{
  if (FShowRulers == AValue)
    return;
  FShowRulers = AValue;
  update();
}

// Values under 100 (0.1 mm) are ignored, which keeps a zero or negative step away from the grid
// and the arrow keys.
void TkrDesignSurface::SetGridSize(TkrLength AValue)
{
  if (AValue < 100 || AValue == FGridSize)
    return;
  FGridSize = AValue;
  update();
}

void TkrDesignSurface::ApplyColors(const TkrSurfaceColors &AColors)
{
  FColors = AColors;
  update();
}

void TkrDesignSurface::Rebuild()
{
  FBands.clear();
  FPages.clear();
  double y = kSurfaceMargin;
  double maxWidth = 400;
  if (FReport) {
    for (int p = 0; p < FReport->PageCount(); ++p) {
      TkrPage *page = FReport->GetPage(p);
      const double pageTop = y;
      // Bodies start at the printable left edge, so an object's Left counts from the page margin
      // and not from the paper edge.
      const double x0 = LengthToPx(page->MarginLeft()) + kSurfaceMargin;
      const double right = x0 + LengthToPx(page->ContentWidth());
      y += LengthToPx(page->MarginTop());
      for (int b = 0; b < page->Count(); ++b) {
        TkrBand *band = page->GetBand(b);
        TkrSurfaceBand sb;
        sb.Band = band;
        sb.Bar = QRectF(QPointF(x0, y), QPointF(right, y + kSurfaceBarHeight));
        y += kSurfaceBarHeight;
        sb.Body = QRectF(QPointF(x0, y), QPointF(right, y + LengthToPx(band->Height())));
        y = sb.Body.bottom() + kSurfaceBandGap;
        FBands.push_back(sb);
      }
      // The bars and gaps take room that the printed page does not have. When the stacked bands
      // need more than the paper height, the drawn page grows so that it still encloses them.
      const double pageHeight = std::max<double>(LengthToPx(page->Height()), LengthToPx(page->MarginBottom()) + (y - pageTop));
      FPages.append({QPointer<TkrPage>(page),
                     QRectF(QPointF(kSurfaceMargin, pageTop),
                            QPointF(kSurfaceMargin + LengthToPx(page->Width()), pageTop + pageHeight))});
      y = pageTop + pageHeight + kSurfaceMargin;
      maxWidth = std::max<double>(maxWidth, LengthToPx(page->Width()) + 2 * kSurfaceMargin);
    }
  }
  // The widget takes the size of the whole layout, at least 400 x 200 pixels, so the host can
  // scroll it.
  resize(int(std::ceil(maxWidth)), int(std::ceil(std::max(200.0, y))));
  // Objects may have left the report since the last layout; their bitmaps go here.
  PruneCache();
  update();
}

// Linear search by address. Null means that the band is not in the current layout, for instance
// because it was added after the last Rebuild.
const TkrSurfaceBand *TkrDesignSurface::FindSurfaceBand(const TkrBand *ABand) const
{
  if (!ABand)
    return nullptr;
  for (const TkrSurfaceBand &sb : FBands)
    if (sb.Band && sb.Band == ABand)
      return &sb;
  return nullptr;
}

QRectF TkrDesignSurface::PageRect(const TkrPage *APage) const
{
  if (!APage)
    return {};
  for (const auto &p : FPages)
    if (p.first && p.first == APage)
      return p.second;
  return {};
}

// Converts the object's place inside its band to surface pixels. At least one pixel is kept in
// both directions, so a line with height 0 can still be hit and intersected. Without a band in the
// layout the rectangle is null, which callers take as "do not paint".
QRectF TkrDesignSurface::ObjectRect(const TkrObject *AObject) const
{
  if (!AObject)
    return {};
  const TkrSurfaceBand *sb = FindSurfaceBand(AObject->Band());
  if (!sb)
    return {};
  return QRectF(sb->Body.left() + LengthToPx(AObject->Left()), sb->Body.top() + LengthToPx(AObject->Top()),
                std::max(1.0f, LengthToPx(AObject->Width())), std::max(1.0f, LengthToPx(AObject->Height())));
}

// For a band the bounds span the caption bar and the body together.
QRectF TkrDesignSurface::ElementBounds(const TkrElement *AElement) const
{
  if (const auto *obj = qobject_cast<const TkrObject *>(AElement))
    return ObjectRect(obj);
  if (const auto *band = qobject_cast<const TkrBand *>(AElement)) {
    const TkrSurfaceBand *sb = FindSurfaceBand(band);
    return sb ? QRectF(sb->Bar.topLeft(), sb->Body.bottomRight()) : QRectF();
  }
  if (const auto *page = qobject_cast<const TkrPage *>(AElement))
    return PageRect(page);
  return {};
}

// A strip 16 pixels high that ends 2 pixels above the page and so lies inside the 24 pixel margin.
QRectF TkrDesignSurface::RulerTop(const TkrPage *APage) const
{
  const QRectF r = PageRect(APage);
  if (r.isNull())
    return {};
  return QRectF(QPointF(r.left(), r.top() - 18), QPointF(r.right(), r.top() - 2));
}

QRectF TkrDesignSurface::RulerLeft(const TkrPage *APage) const
{
  const QRectF r = PageRect(APage);
  if (r.isNull())
    return {};
  return QRectF(QPointF(r.left() - 18, r.top()), QPointF(r.left() - 2, r.bottom()));
}

// Gives the end points of a guide. A vertical guide stores its position from the paper's left edge
// and runs over the page height; a horizontal one stores it from the top of its band's body and
// runs over the body width. False means that its page or band is not in the layout.
bool TkrDesignSurface::GuideLine(const TkrGuide &AGuide, QPointF &AFrom, QPointF &ATo) const
{
  if (AGuide.Vertical) {
    const QRectF page = PageRect(AGuide.Page);
    if (page.isNull())
      return false;
    const double x = page.left() + LengthToPx(AGuide.Pos);
    AFrom = QPointF(x, page.top());
    ATo = QPointF(x, page.bottom());
    return true;
  }
  const TkrSurfaceBand *sb = FindSurfaceBand(AGuide.Band);
  if (!sb)
    return false;
  const double y = sb->Body.top() + LengthToPx(AGuide.Pos);
  AFrom = QPointF(sb->Body.left(), y);
  ATo = QPointF(sb->Body.right(), y);
  return true;
}

// --- selection -------------------------------------------------------------------------------------

void TkrDesignSurface::DoSelectionChanged()
{
  update();
  if (OnSelectionChanged)
    OnSelectionChanged(this, FSelected);
}

void TkrDesignSurface::DoModified()
{
  if (OnModified)
    OnModified(this);
}

// Setting the element that is already primary does nothing, unless several are selected: then the
// selection shrinks to this one.
void TkrDesignSurface::SetSelected(TkrElement *AValue)
{
  if (FSelected == AValue && FSelection.size() < 2)
    return;
  FSelected = AValue;
  FSelection.clear();
  if (AValue)
    FSelection.append(AValue);
  DoSelectionChanged();
}

// The list holds guarded pointers, so a valid index may still give null once the element was
// deleted.
TkrElement *TkrDesignSurface::SelectionItems(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FSelection.size())
    throw EArgumentOutOfRangeException(QStringLiteral("List index out of bounds"));
  return FSelection.at(AIndex);
}

// A multiple selection consists of objects, so a selected band or page is dropped first. When the
// primary object is taken out, the last remaining one takes over: with A, B, C and primary C,
// toggling C makes B the primary.
void TkrDesignSurface::ToggleSelection(TkrObject *AObject)
{
  if (!AObject)
    return;
  if (qobject_cast<TkrBand *>(FSelected.data()) || qobject_cast<TkrPage *>(FSelected.data())) {
    FSelection.clear();
    FSelected = nullptr;
  }
  const int index = FSelection.indexOf(QPointer<TkrElement>(AObject));
  if (index < 0) {
    FSelection.append(AObject);
    FSelected = AObject;
  } else {
    FSelection.removeAt(index);
    if (FSelected == AObject)
      FSelected = FSelection.isEmpty() ? nullptr : FSelection.last().data();
  }
  DoSelectionChanged();
}

// Replaces the selection, skipping nulls and duplicates. Without APrimary the last object added
// becomes primary. APrimary is not checked against the list, so the caller should pass one that is
// in it.
void TkrDesignSurface::SelectObjects(const std::vector<TkrObject *> &AObjects, TkrObject *APrimary)
{
  FSelection.clear();
  TkrObject *last = nullptr;
  for (TkrObject *obj : AObjects) {
    if (!obj || FSelection.contains(QPointer<TkrElement>(obj)))
      continue;
    FSelection.append(obj);
    last = obj;
  }
  FSelected = APrimary ? APrimary : last;
  DoSelectionChanged();
}

// Selects on one page: that of the current selection, else the first. A page without objects
// leaves the selection as it is.
void TkrDesignSurface::SelectAllObjects()
{
  if (!FReport || FReport->PageCount() == 0)
    return;
  TkrPage *page = nullptr;
  if (auto *obj = qobject_cast<TkrObject *>(FSelected.data()))
    page = obj->Band() ? obj->Band()->Page() : nullptr;
  else if (auto *band = qobject_cast<TkrBand *>(FSelected.data()))
    page = band->Page();
  else if (auto *pg = qobject_cast<TkrPage *>(FSelected.data()))
    page = pg;
  if (!page)
    page = FReport->GetPage(0);
  std::vector<TkrObject *> objects;
  for (int b = 0; b < page->Count(); ++b)
    for (int o = 0; o < page->GetBand(b)->Count(); ++o)
      objects.push_back(page->GetBand(b)->GetObject(o));
  if (!objects.empty())
    SelectObjects(objects, nullptr);
}

bool TkrDesignSurface::IsSelected(const TkrElement *AElement) const
{
  if (!AElement)
    return false;
  for (const auto &e : FSelection)
    if (e == AElement)
      return true;
  return false;
}

// Returns the objects in the order they were selected; bands, pages and entries whose element was
// deleted are left out.
std::vector<TkrObject *> TkrDesignSurface::SelectedObjects() const
{
  std::vector<TkrObject *> result;
  for (const auto &e : FSelection)
    if (auto *obj = qobject_cast<TkrObject *>(e.data()))
      result.push_back(obj);
  return result;
}

// The handles are numbered clockwise from the top left corner: 0, 2, 4, 6 are corners, 1, 3, 5, 7
// the middles of top, right, bottom and left. ResizeSelected and HandleCursor rely on this order.
// Without a single selected object the point lies far outside, where no mouse position matches.
QPointF TkrDesignSurface::HandlePoint(int AIndex) const
{
  const auto *obj = qobject_cast<const TkrObject *>(FSelected.data());
  if (!obj || FSelection.size() > 1)
    return QPointF(-1000000, -1000000);
  const QRectF r = ObjectRect(obj).adjusted(-1, -1, 1, 1);
  const double cx = (r.left() + r.right()) / 2, cy = (r.top() + r.bottom()) / 2;
  switch (AIndex) {
  case 0: return r.topLeft();
  case 1: return {cx, r.top()};
  case 2: return r.topRight();
  case 3: return {r.right(), cy};
  case 4: return r.bottomRight();
  case 5: return {cx, r.bottom()};
  case 6: return r.bottomLeft();
  default: return {r.left(), cy};
  }
}

// --- hit tests and cursors -------------------------------------------------------------------------

TkrElement *TkrDesignSurface::ElementAt(const QPointF &APoint) const
{
  // Runs backwards because later bands and objects are painted over earlier ones, so the topmost
  // hit wins. Objects are widened by 3 pixels to make thin lines easy to grab.
  for (auto it = FBands.rbegin(); it != FBands.rend(); ++it) {
    TkrBand *band = it->Band;
    if (!band)
      continue;
    for (int o = band->Count() - 1; o >= 0; --o) {
      TkrObject *obj = band->GetObject(o);
      if (ObjectRect(obj).adjusted(-3, -3, 3, 3).contains(APoint))
        return obj;
    }
    if (it->Bar.contains(APoint) || it->Body.contains(APoint))
      return band;
  }
  for (const auto &p : FPages)
    if (p.first && p.second.contains(APoint))
      return p.first;
  return nullptr;
}

// Accepts 4 pixels around each handle point. On a very small object the areas overlap and the
// lowest index wins.
int TkrDesignSurface::HandleAt(const QPointF &APoint) const
{
  if (!qobject_cast<const TkrObject *>(FSelected.data()) || FSelection.size() > 1)
    return -1;
  for (int i = 0; i < 8; ++i) {
    const QPointF h = HandlePoint(i);
    if (std::fabs(h.x() - APoint.x()) <= 4 && std::fabs(h.y() - APoint.y()) <= 4)
      return i;
  }
  return -1;
}

// Finds the band whose lower body edge lies within 3 pixels; dragging there changes the band's
// height.
TkrBand *TkrDesignSurface::BandEdgeAt(const QPointF &APoint) const
{
  for (const TkrSurfaceBand &sb : FBands)
    if (sb.Band && std::fabs(sb.Body.bottom() - APoint.y()) <= 3 && APoint.x() >= sb.Body.left() &&
        APoint.x() <= sb.Body.right())
      return sb.Band;
  return nullptr;
}

int TkrDesignSurface::GuideAt(const QPointF &APoint) const
{
  // The newest guide is tested first, so of two guides on the same spot the later one is taken.
  for (int i = FGuides.size() - 1; i >= 0; --i) {
    QPointF a, b;
    if (!GuideLine(FGuides.at(i), a, b))
      continue;
    if (FGuides.at(i).Vertical) {
      if (std::fabs(APoint.x() - a.x()) <= 2 && APoint.y() >= a.y() && APoint.y() <= b.y())
        return i;
    } else if (std::fabs(APoint.y() - a.y()) <= 2 && APoint.x() >= a.x() && APoint.x() <= b.x()) {
      return i;
    }
  }
  return -1;
}

Qt::CursorShape TkrDesignSurface::HandleCursor(int AHandle) const
{
  switch (AHandle) {
  case 0: case 4: return Qt::SizeFDiagCursor;
  case 1: case 5: return Qt::SizeVerCursor;
  case 2: case 6: return Qt::SizeBDiagCursor;
  default: return Qt::SizeHorCursor;
  }
}

// Tests handle, guide, object and band edge in the same order as MouseDown, so the cursor
// announces what a press would do.
Qt::CursorShape TkrDesignSurface::CursorAt(const QPointF &APoint) const
{
  const int handle = HandleAt(APoint);
  if (handle >= 0)
    return HandleCursor(handle);
  const int guide = GuideAt(APoint);
  if (guide >= 0)
    return FGuides.at(guide).Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor;
  if (qobject_cast<TkrObject *>(ElementAt(APoint)))
    return Qt::SizeAllCursor;
  if (BandEdgeAt(APoint))
    return Qt::SizeVerCursor;
  return Qt::ArrowCursor;
}

// While a drag runs the shape follows its mode and not the element under the mouse; otherwise it
// would flicker when the pointer crosses other objects.
void TkrDesignSurface::UpdateCursor(const QPointF &APoint)
{
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (FDragging && FDragMode == TkrSurfaceDragMode::sdmMove)
    shape = Qt::SizeAllCursor;
  else if (FDragging && FDragMode == TkrSurfaceDragMode::sdmResize)
    shape = HandleCursor(FDragHandle);
  else if (FDragging && FDragMode == TkrSurfaceDragMode::sdmBandHeight)
    shape = Qt::SizeVerCursor;
  else if (FDragging && FDragMode == TkrSurfaceDragMode::sdmGuide && FGuideIndex >= 0 && FGuideIndex < FGuides.size())
    shape = FGuides.at(FGuideIndex).Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor;
  else
    shape = CursorAt(APoint);
  if (cursor().shape() != shape)
    setCursor(shape);
}

// --- guides ----------------------------------------------------------------------------------------

int TkrDesignSurface::AddGuide(bool AVertical, TkrPage *APage, TkrLength APos, TkrBand *ABand)
{
  TkrGuide g;
  g.Vertical = AVertical;
  // A horizontal guide may be added with just its band; the page is then taken from there, since
  // DragGuide and MouseUp need it.
  g.Page = (!APage && ABand) ? ABand->Page() : APage;
  g.Band = ABand;
  g.Pos = std::max<TkrLength>(0, APos);
  FGuides.append(g);
  update();
  return FGuides.size() - 1;
}

void TkrDesignSurface::ClearGuides()
{
  FGuides.clear();
  update();
}

TkrGuide TkrDesignSurface::Guide(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FGuides.size())
    throw EArgumentOutOfRangeException(QStringLiteral("List index out of bounds"));
  return FGuides.at(AIndex);
}

// Moves a position onto a guide when its near or far edge lies within 5 pixels, about 1323 units
// at zoom 1. With a page margin of 20000, a guide at 50000 stands at 30000 inside the band: a left
// edge of 29000 becomes 30000, and an object 10000 wide at 20500 goes to 20000 so that its right
// edge meets the guide. With several guides in reach, each one tests the position the previous one
// left.
bool TkrDesignSurface::SnapToGuides(const TkrObject *AObject, TkrLength &ALeft, TkrLength AWidth, TkrLength &ATop,
                                    TkrLength AHeight) const
{
  const TkrBand *band = AObject ? AObject->Band() : nullptr;
  if (!band)
    return false;
  const TkrLength t = PxToLength(5);
  bool matched = false;
  for (const TkrGuide &g : FGuides) {
    if (g.Vertical) {
      if (!g.Page || g.Page != band->Page())
        continue;
      // Guide positions count from the paper edge, object positions from the left margin.
      const TkrLength pos = g.Pos - g.Page->MarginLeft();
      if (std::llabs(ALeft - pos) <= t) {
        ALeft = pos;
        matched = true;
      } else if (std::llabs(ALeft + AWidth - pos) <= t) {
        ALeft = pos - AWidth;
        matched = true;
      }
    } else {
      if (!g.Band || g.Band != band)
        continue;
      if (std::llabs(ATop - g.Pos) <= t) {
        ATop = g.Pos;
        matched = true;
      } else if (std::llabs(ATop + AHeight - g.Pos) <= t) {
        ATop = g.Pos - AHeight;
        matched = true;
      }
    }
  }
  return matched;
}

// --- mouse -----------------------------------------------------------------------------------------

void TkrDesignSurface::mousePressEvent(QMouseEvent *AEvent)
{
  MouseDown(AEvent->button(), AEvent->modifiers(), AEvent->position());
  AEvent->accept();
}

void TkrDesignSurface::mouseMoveEvent(QMouseEvent *AEvent)
{
  MouseMove(AEvent->position());
  AEvent->accept();
}

void TkrDesignSurface::mouseReleaseEvent(QMouseEvent *AEvent)
{
  MouseUp(AEvent->button(), AEvent->modifiers(), AEvent->position());
  AEvent->accept();
}

void TkrDesignSurface::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  // Qt sends press, release, double click, release: the double click belongs to the host and
  // must not start a second drag.
  if (OnDblClick)
    OnDblClick(this);
  AEvent->accept();
}

// Decides what the press starts, in this order: resize handle, ruler, existing guide, object, band
// edge, rubber band. Each branch sets the mode and what the drag needs before it sets the cursor.
void TkrDesignSurface::MouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, const QPointF &APoint)
{
  // An open text edit is accepted first, for each mouse button, so the press works on the current
  // text.
  if (FEditor)
    EndTextEdit(true);
  if (AButton != Qt::LeftButton)
    return;
  if (focusPolicy() != Qt::NoFocus)
    setFocus(Qt::MouseFocusReason);
  FDragStart = FDragPoint = APoint;
  FDragMoved = false;
  FDragMode = TkrSurfaceDragMode::sdmNone;
  const bool toggle = AShift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);

  const int handle = HandleAt(APoint);
  if (handle >= 0) {
    // HandleAt returns an index just when the primary element is an object, so the cast cannot
    // give null here.
    auto *obj = qobject_cast<TkrObject *>(FSelected.data());
    FDragMode = TkrSurfaceDragMode::sdmResize;
    FDragHandle = handle;
    // The starting geometry is kept and each move is computed from it. Adding up small steps
    // instead would lose every movement that the snap rounds away.
    FDragLeft = obj->Left();
    FDragTop = obj->Top();
    FDragWidth = obj->Width();
    FDragHeight = obj->Height();
    FDragging = true;
    UpdateCursor(APoint);
    return;
  }

  if (FShowRulers && FReport) {
    for (const auto &p : FPages) {
      TkrPage *page = p.first;
      if (!page)
        continue;
      // A press on the top ruler creates a vertical guide at once and drags it, and the left ruler
      // does the same with a horizontal one. The left ruler reacts just beside a band body, since
      // a horizontal guide belongs to a band.
      if (RulerTop(page).contains(APoint)) {
        FGuideIndex = AddGuide(true, page, Snap(PxToLength(APoint.x() - p.second.left())), nullptr);
        FDragMode = TkrSurfaceDragMode::sdmGuide;
        FDragging = true;
        UpdateCursor(APoint);
        return;
      }
      if (RulerLeft(page).contains(APoint)) {
        for (const TkrSurfaceBand &sb : FBands) {
          if (!sb.Band || sb.Band->Page() != page)
            continue;
          if (APoint.y() >= sb.Body.top() && APoint.y() <= sb.Body.bottom()) {
            FGuideIndex = AddGuide(false, page, Snap(PxToLength(APoint.y() - sb.Body.top())), sb.Band);
            FDragMode = TkrSurfaceDragMode::sdmGuide;
            FDragging = true;
            UpdateCursor(APoint);
            return;
          }
        }
      }
    }
  }

  const int guide = GuideAt(APoint);
  if (guide >= 0) {
    FGuideIndex = guide;
    FDragMode = TkrSurfaceDragMode::sdmGuide;
    FDragging = true;
    UpdateCursor(APoint);
    return;
  }

  TkrElement *e = ElementAt(APoint);
  TkrBand *edge = BandEdgeAt(APoint);
  auto *obj = qobject_cast<TkrObject *>(e);
  // An object lying on the band's lower edge wins over the edge.
  if (edge && !obj) {
    SetSelected(edge);
    FDragMode = TkrSurfaceDragMode::sdmBandHeight;
    FDragBand = edge;
    // In this mode FDragHeight holds the band's starting height.
    FDragHeight = edge->Height();
    FDragging = true;
    UpdateCursor(APoint);
  } else if (obj) {
    if (toggle)
      ToggleSelection(obj);
    else if (IsSelected(obj) && FSelection.size() > 1) {
      // A press on a member of a multiple selection just makes it primary. Selecting it alone here
      // would make it impossible to drag the group.
      FSelected = obj;
      DoSelectionChanged();
    } else
      SetSelected(obj);
    // When the toggle has just removed the object from the selection, no drag starts.
    FDragging = IsSelected(obj);
    if (FDragging) {
      FDragMode = TkrSurfaceDragMode::sdmMove;
      // The starting places of all selected objects are stored, so a group keeps its distances
      // during the move.
      FDragStarts.clear();
      for (TkrObject *sel : SelectedObjects())
        FDragStarts.push_back({QPointer<TkrObject>(sel), sel->Left(), sel->Top()});
    }
    UpdateCursor(APoint);
  } else {
    if (!toggle)
      SetSelected(e);
    // Kept for MouseUp, which selects it again when the rubber band catches nothing. With a
    // modifier key the selection is left alone, so the rubber band can add to it.
    FRubberElement = e;
    FDragMode = TkrSurfaceDragMode::sdmRubber;
    FDragging = true;
    UpdateCursor(APoint);
  }
}

// Applies the running drag to the report straight away. FDragMoved records that something changed;
// MouseUp reports it.
void TkrDesignSurface::MouseMove(const QPointF &APoint)
{
  UpdateCursor(APoint);
  if (!FDragging)
    return;
  switch (FDragMode) {
  case TkrSurfaceDragMode::sdmMove: {
    auto *primary = qobject_cast<TkrObject *>(FSelected.data());
    if (!primary)
      return;
    // The primary object leads: its position is snapped to grid and guides, and the resulting
    // shift applies to all. With a grid of 5000, a primary at 10000 pulled by 20 pixels at zoom 1
    // comes to about 15292 and snaps to 15000, so a second object at 30000 moves by the same 5000
    // to 35000.
    auto start = std::find_if(FDragStarts.begin(), FDragStarts.end(),
                              [primary](const TDragStart &s) { return s.Object == primary; });
    if (start == FDragStarts.end())
      return;
    TkrLength newLeft = Snap(start->Left + PxToLength(APoint.x() - FDragStart.x()));
    TkrLength newTop = Snap(start->Top + PxToLength(APoint.y() - FDragStart.y()));
    // The guides come after the grid, so a guide in reach wins even when it lies between two grid
    // lines.
    SnapToGuides(primary, newLeft, primary->Width(), newTop, primary->Height());
    const TkrLength dx = newLeft - start->Left, dy = newTop - start->Top;
    bool moved = false;
    for (const TDragStart &s : FDragStarts) {
      TkrObject *o = s.Object;
      if (!o || !o->Band() || !o->Band()->Page())
        continue;
      // Each object is held inside its band by itself, so a group pushed against an edge closes
      // up. As the shift counts from the stored start, the distances return when the mouse goes
      // back. For an object larger than the band the limit is 0.
      const TkrLength maxLeft = std::max<TkrLength>(0, o->Band()->Page()->ContentWidth() - o->Width());
      const TkrLength maxTop = std::max<TkrLength>(0, o->Band()->Height() - o->Height());
      const TkrLength l = std::clamp<TkrLength>(s.Left + dx, 0, maxLeft);
      const TkrLength t = std::clamp<TkrLength>(s.Top + dy, 0, maxTop);
      if (l == o->Left() && t == o->Top())
        continue;
      o->SetBounds(l, t, o->Width(), o->Height());
      FDragMoved = true;
      moved = true;
    }
    if (moved)
      update();
    break;
  }
  case TkrSurfaceDragMode::sdmResize:
    if (qobject_cast<TkrObject *>(FSelected.data()))
      ResizeSelected(APoint);
    break;
  case TkrSurfaceDragMode::sdmBandHeight: {
    if (!FDragBand)
      return;
    // A band cannot be dragged below 2000 units, 2 mm.
    const TkrLength h = std::max<TkrLength>(2000, Snap(FDragHeight + PxToLength(APoint.y() - FDragStart.y())));
    if (h != FDragBand->Height()) {
      FDragBand->SetHeight(h);
      FDragMoved = true;
      // A new height moves all bands and pages below it, so the layout has to be rebuilt before
      // the next hit test.
      Rebuild();
    }
    break;
  }
  case TkrSurfaceDragMode::sdmRubber:
    FDragPoint = APoint;
    // Movements up to 3 pixels count as a click, so a slightly shaky press does not open a rubber
    // band.
    if (std::fabs(APoint.x() - FDragStart.x()) > 3 || std::fabs(APoint.y() - FDragStart.y()) > 3)
      FDragMoved = true;
    update();
    break;
  case TkrSurfaceDragMode::sdmGuide:
    DragGuide(APoint);
    break;
  case TkrSurfaceDragMode::sdmNone:
    break;
  }
}

// Moves the edges that belong to the dragged handle and leaves the opposite ones fixed. The edge
// itself snaps, not the mouse distance, so an object off the grid comes onto it as soon as it is
// resized.
void TkrDesignSurface::ResizeSelected(const QPointF &APoint)
{
  auto *obj = qobject_cast<TkrObject *>(FSelected.data());
  if (!obj || !obj->Band() || !obj->Band()->Page())
    return;
  // Lines may shrink to 0 in one direction, which makes them horizontal or vertical; other objects
  // keep at least 1 mm.
  const TkrLength m = qobject_cast<TkrLineObject *>(obj) ? 0 : 1000;
  const TkrLength dx = PxToLength(APoint.x() - FDragStart.x()), dy = PxToLength(APoint.y() - FDragStart.y());
  const TkrLength r0 = FDragLeft + FDragWidth, b0 = FDragTop + FDragHeight;
  const int h = FDragHandle;
  TkrLength left = FDragLeft, top = FDragTop, right = r0, bottom = b0;
  // SnapToGuides adjusts both axes; the one not being resized goes into this variable and is
  // thrown away.
  TkrLength dummy = 0;
  if (h == 0 || h == 6 || h == 7) {
    left = Snap(FDragLeft + dx);
    SnapToGuides(obj, left, 0, dummy, 0);
    // The left edge stops before the right one: with left 10000 and width 20000, pulling the
    // handle right by 25000 gives 35000, which is held at 29000, leaving the minimum width of
    // 1000.
    left = std::min(left, r0 - m);
  }
  if (h == 2 || h == 3 || h == 4) {
    right = Snap(r0 + dx);
    SnapToGuides(obj, right, 0, dummy, 0);
    right = std::max(right, left + m);
  }
  // A horizontal guide near 0 may have changed it above; it now serves as the left position.
  dummy = 0;
  if (h == 0 || h == 1 || h == 2) {
    top = Snap(FDragTop + dy);
    SnapToGuides(obj, dummy, 0, top, 0);
    top = std::min(top, b0 - m);
  }
  if (h == 4 || h == 5 || h == 6) {
    bottom = Snap(b0 + dy);
    SnapToGuides(obj, dummy, 0, bottom, 0);
    bottom = std::max(bottom, top + m);
  }
  // The object stays inside the printable width and does not go above or left of the band. The
  // bottom has no such limit here.
  left = std::max<TkrLength>(0, left);
  top = std::max<TkrLength>(0, top);
  right = std::min(right, obj->Band()->Page()->ContentWidth());
  TkrLength width = right - left, height = bottom - top;
  if (left == obj->Left() && top == obj->Top() && width == obj->Width() && height == obj->Height())
    return;
  // Clipping to the page can leave less than the minimum, so it is enforced once more before the
  // bounds are set.
  width = std::max(width, m);
  height = std::max(height, m);
  obj->SetBounds(left, top, width, height);
  FDragMoved = true;
  update();
}

// Works on a copy and writes it back at the end. A horizontal guide may change to another band of
// the same page; while the mouse is between bodies, on a bar for example, it keeps its last band
// and position.
void TkrDesignSurface::DragGuide(const QPointF &APoint)
{
  if (FGuideIndex < 0 || FGuideIndex >= FGuides.size())
    return;
  TkrGuide g = FGuides.at(FGuideIndex);
  if (g.Vertical) {
    const QRectF page = PageRect(g.Page);
    if (page.isNull() || !g.Page)
      return;
    g.Pos = std::clamp<TkrLength>(Snap(PxToLength(APoint.x() - page.left())), 0, g.Page->Width());
  } else {
    const TkrSurfaceBand *found = nullptr;
    for (const TkrSurfaceBand &sb : FBands)
      if (sb.Band && g.Page && sb.Band->Page() == g.Page && APoint.y() >= sb.Body.top() && APoint.y() <= sb.Body.bottom())
        found = &sb;
    if (found) {
      g.Band = found->Band;
      g.Pos = std::clamp<TkrLength>(Snap(PxToLength(APoint.y() - found->Body.top())), 0, found->Band->Height());
    }
  }
  FGuides[FGuideIndex] = g;
  FDragMoved = true;
  update();
}

// Finishes the drag and resets its state whichever button was released. The rubber band and guide
// branches clear FDragMoved because selections and guides do not change the report, so OnModified
// does not fire for them.
void TkrDesignSurface::MouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, const QPointF &APoint)
{
  Q_UNUSED(AButton);
  const bool toggle = AShift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
  if (FDragging && FDragMode == TkrSurfaceDragMode::sdmRubber && FDragMoved) {
    // normalized() allows the rubber band to be drawn in any direction. An object counts as soon
    // as it is touched, not just when it is fully enclosed.
    const QRectF rubber = QRectF(FDragStart, APoint).normalized();
    std::vector<TkrObject *> list;
    // With a modifier key the objects found are added to those already selected.
    if (toggle)
      list = SelectedObjects();
    for (const TkrSurfaceBand &sb : FBands) {
      if (!sb.Band)
        continue;
      for (int o = 0; o < sb.Band->Count(); ++o) {
        TkrObject *obj = sb.Band->GetObject(o);
        if (ObjectRect(obj).adjusted(-1, -1, 1, 1).intersects(rubber) &&
            std::find(list.begin(), list.end(), obj) == list.end())
          list.push_back(obj);
      }
    }
    if (!list.empty())
      SelectObjects(list, nullptr);
    else if (!toggle)
      SetSelected(FRubberElement);
    FDragMoved = false;
  } else if (FDragging && FDragMode == TkrSurfaceDragMode::sdmGuide && FGuideIndex >= 0 && FGuideIndex < FGuides.size()) {
    const TkrGuide g = FGuides.at(FGuideIndex);
    const QRectF page = PageRect(g.Page);
    bool remove;
    // Dropping a guide outside the page removes it. As the top ruler lies above the page and the
    // left ruler beside it, a mere click on a ruler leaves no guide behind.
    if (g.Vertical)
      remove = page.isNull() || APoint.y() < page.top() || APoint.x() < page.left() || APoint.x() > page.right();
    else
      remove = page.isNull() || APoint.x() < page.left() || !FindSurfaceBand(g.Band);
    if (remove)
      FGuides.removeAt(FGuideIndex);
    FDragMoved = false;
    update();
  }
  // Moves, resizes and band heights are reported once, at the end of the drag, and not for each
  // mouse step.
  if (FDragging && FDragMoved)
    DoModified();
  FDragging = false;
  FDragMode = TkrSurfaceDragMode::sdmNone;
  FDragBand = nullptr;
  FGuideIndex = -1;
  FRubberElement = nullptr;
  FDragStarts.clear();
  update();
  UpdateCursor(APoint);
}

// --- keys, in-place editing, alignment ------------------------------------------------------------

void TkrDesignSurface::keyPressEvent(QKeyEvent *AEvent)
{
  // KeyDown takes key and character by reference and signals "handled" by setting the key to 0;
  // other keys go on to the base class, which lets the parent see them.
  int key = AEvent->key();
  QChar ch = AEvent->text().isEmpty() ? QChar() : AEvent->text().at(0);
  KeyDown(key, ch, AEvent->modifiers());
  if (key == 0)
    AEvent->accept();
  else
    QWidget::keyPressEvent(AEvent);
}

void TkrDesignSurface::KeyDown(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift)
{
  // The host gets combinations with Ctrl or Meta first. It ends the handling here by clearing both
  // key and character; otherwise the surface goes on with what is left.
  if (OnCommandKey && (AShift & (Qt::ControlModifier | Qt::MetaModifier))) {
    OnCommandKey(this, AKey, AKeyChar, AShift);
    if (AKey == 0 && AKeyChar.isNull())
      return;
  }
  // One grid step, or 0.1 mm without the grid, and five times that with Shift: a grid of 5000
  // gives 25000. The arrows move by this distance and do not align to the grid.
  TkrLength step = FSnapToGrid ? FGridSize : 100;
  if (AShift & Qt::ShiftModifier)
    step *= 5;
  switch (AKey) {
  // Note the argument order of NudgeSelection: the vertical shift comes first.
  case Qt::Key_Left: NudgeSelection(0, -step); AKey = 0; break;
  case Qt::Key_Up: NudgeSelection(-step, 0); AKey = 0; break;
  case Qt::Key_Right: NudgeSelection(0, step); AKey = 0; break;
  case Qt::Key_Down: NudgeSelection(step, 0); AKey = 0; break;
  // Deleting is left to the host through OnDeleteRequest; the surface does not remove anything
  // itself.
  case Qt::Key_Delete:
    if (OnDeleteRequest)
      OnDeleteRequest(this);
    AKey = 0;
    break;
  case Qt::Key_F2:
    if (auto *text = qobject_cast<TkrTextObject *>(FSelected.data()))
      BeginTextEdit(text);
    AKey = 0;
    break;
  default: break;
  }
}

// Moves all selected objects and reports one modification for the whole group. PlaceInBand stops
// each of them at the band's edges.
void TkrDesignSurface::NudgeSelection(TkrLength ADy, TkrLength ADx)
{
  const std::vector<TkrObject *> objects = SelectedObjects();
  if (objects.empty())
    return;
  for (TkrObject *o : objects)
    PlaceInBand(o, o->Left() + ADx, o->Top() + ADy, o->Width(), o->Height());
  update();
  DoModified();
}

// Keeps the size, raised to 0 if negative, and moves the position so that the object fits into the
// band. If it is larger than the band, it starts at 0 and reaches out at the right or bottom.
void TkrDesignSurface::PlaceInBand(TkrObject *AObject, TkrLength ALeft, TkrLength ATop, TkrLength AWidth,
                                   TkrLength AHeight)
{
  if (!AObject || !AObject->Band() || !AObject->Band()->Page())
    return;
  AWidth = std::max<TkrLength>(0, AWidth);
  AHeight = std::max<TkrLength>(0, AHeight);
  ALeft = std::clamp<TkrLength>(ALeft, 0, std::max<TkrLength>(0, AObject->Band()->Page()->ContentWidth() - AWidth));
  ATop = std::clamp<TkrLength>(ATop, 0, std::max<TkrLength>(0, AObject->Band()->Height() - AHeight));
  AObject->SetBounds(ALeft, ATop, AWidth, AHeight);
}

// Lays a plain text editor over the object. An edit that is still open is accepted first, so there
// is at most one. An object that has no place in the layout gives an empty rectangle and no
// editor.
void TkrDesignSurface::BeginTextEdit(TkrTextObject *AObject)
{
  if (FEditor)
    EndTextEdit(true);
  if (!AObject || !FReport)
    return;
  const QRectF r = ObjectRect(AObject);
  if (r.isEmpty())
    return;
  auto *editor = new QPlainTextEdit(this);
  editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // At least 60 x 26 pixels, so that even a tiny object leaves room to type.
  editor->setGeometry(int(std::floor(r.left())), int(std::floor(r.top())), std::max(60, int(std::ceil(r.width()))),
                      std::max(26, int(std::ceil(r.height()))));
  QFont font = editor->font();
  // Points become pixels at the current zoom, held between 8 and 48: 10 points give 13 at zoom 1,
  // while at zoom 4 the computed 53.3 is cut to 48.
  const double px = std::clamp(AObject->FontSize * double(FZoom) * 96.0 / 72.0, 8.0, 48.0);
  font.setPixelSize(int(std::lround(px)));
  editor->setFont(font);
  editor->setPlainText(AObject->Text);
  editor->installEventFilter(this);
  FEditor = editor;
  FEditObject = AObject;
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  editor->selectAll();
}

// Escape discards the edit and Ctrl or Meta with Enter accepts it; Enter alone goes to the editor
// as a new line. Losing the focus accepts as well, but returns false so that the editor still
// handles its own focus event.
bool TkrDesignSurface::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  if (FEditor && AWatched == FEditor) {
    if (AEvent->type() == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(AEvent);
      if (key->key() == Qt::Key_Escape) {
        EndTextEdit(false);
        return true;
      }
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        EndTextEdit(true);
        return true;
      }
    } else if (AEvent->type() == QEvent::FocusOut) {
      EndTextEdit(true);
      return false;
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

// Closes the editor and, when accepted, passes the text on. Unchanged text is not reported.
void TkrDesignSurface::EndTextEdit(bool AAccept)
{
  if (!FEditor)
    return;
  QPointer<QPlainTextEdit> editor = FEditor;
  QPointer<TkrTextObject> object = FEditObject;
  // Both members are cleared before the editor is hidden: hiding takes the focus away, and the
  // focus event would otherwise end the same edit a second time.
  FEditor = nullptr;
  FEditObject = nullptr;
  const QString text = editor->toPlainText();
  editor->removeEventFilter(this);
  editor->hide();
  // The call may come from the editor's own event handler.
  editor->deleteLater();
  // The object may have been deleted or removed from the report during the edit, so the text is
  // written just when the report still finds this very object under its name.
  if (AAccept && object && FReport && FReport->FindElement(object->Name()) == object.data() && text != object->Text) {
    // A host that handles OnTextEdited takes over the writing; the surface then neither sets the
    // text nor fires OnModified.
    if (OnTextEdited)
      OnTextEdited(this, object, text);
    else {
      object->SetText(text);
      DoModified();
    }
  }
  update();
  if (focusPolicy() != Qt::NoFocus && isVisible())
    setFocus(Qt::OtherFocusReason);
}

// Equal spacing needs at least three objects, because the two outer ones stay in place and just
// those between them move.
bool TkrDesignSurface::CanAlign(TkrAlignMode AMode) const
{
  const size_t n = SelectedObjects().size();
  if (AMode == TkrAlignMode::amSpaceH || AMode == TkrAlignMode::amSpaceV)
    return n >= 3;
  return n >= 2;
}

// Aligns to the primary object, or to the first selected one when the primary is not an object of
// the selection. The spacing modes do not use this reference.
void TkrDesignSurface::AlignSelection(TkrAlignMode AMode)
{
  if (!CanAlign(AMode))
    return;
  std::vector<TkrObject *> objects = SelectedObjects();
  TkrObject *ref = qobject_cast<TkrObject *>(FSelected.data());
  if (!ref || !IsSelected(ref))
    ref = objects.front();
  if (AMode == TkrAlignMode::amSpaceH || AMode == TkrAlignMode::amSpaceV) {
    const bool h = AMode == TkrAlignMode::amSpaceH;
    auto pos = [h](const TkrObject *o) { return h ? o->Left() : o->Top(); };
    auto size = [h](const TkrObject *o) { return h ? o->Width() : o->Height(); };
    // Spacing goes by position and not by the order of selection.
    std::sort(objects.begin(), objects.end(), [&](const TkrObject *a, const TkrObject *b) { return pos(a) < pos(b); });
    TkrLength total = 0;
    for (const TkrObject *o : objects)
      total += size(o);
    const TkrObject *first = objects.front(), *last = objects.back();
    const TkrLength n = TkrLength(objects.size());
    // The free room between the outer objects is shared equally. Three objects 10000 wide at 0,
    // 15000 and 50000 span 60000, which leaves 30000 and a gap of 15000, so the middle one goes to
    // 25000. The division drops a remainder, which ends up before the last object; if the objects
    // overlap in sum, the gap is negative.
    const TkrLength gap = (pos(last) + size(last) - pos(first) - total) / (n - 1);
    TkrLength p = pos(first);
    for (TkrLength i = 0; i < n; ++i) {
      TkrObject *o = objects[size_t(i)];
      const TkrLength own = size(o);
      if (i > 0 && i < n - 1) {
        if (h)
          PlaceInBand(o, p, o->Top(), o->Width(), o->Height());
        else
          PlaceInBand(o, o->Left(), p, o->Width(), o->Height());
      }
      p += own + gap;
    }
  } else {
    for (TkrObject *o : objects) {
      if (o == ref)
        continue;
      TkrLength l = o->Left(), t = o->Top(), w = o->Width(), hh = o->Height();
      switch (AMode) {
      case TkrAlignMode::amLeft: l = ref->Left(); break;
      // Half the difference of the widths is added: a reference at 10000 with width 30000 and an
      // object 10000 wide give 20000. If the object is wider, the difference is negative and it
      // sticks out evenly on both sides, as far as the band allows.
      case TkrAlignMode::amCenterH: l = ref->Left() + (ref->Width() - w) / 2; break;
      case TkrAlignMode::amRight: l = ref->Left() + ref->Width() - w; break;
      case TkrAlignMode::amTop: t = ref->Top(); break;
      case TkrAlignMode::amCenterV: t = ref->Top() + (ref->Height() - hh) / 2; break;
      case TkrAlignMode::amBottom: t = ref->Top() + ref->Height() - hh; break;
      case TkrAlignMode::amSameWidth: w = ref->Width(); break;
      case TkrAlignMode::amSameHeight: hh = ref->Height(); break;
      default: break;
      }
      PlaceInBand(o, l, t, w, hh);
    }
  }
  update();
  DoModified();
}

// Takes the selected band or the band of the selected object. Otherwise it looks on the selected
// page, or on all pages if none is selected, for the first master data band and falls back to the
// first band there is; null means there is none.
TkrBand *TkrDesignSurface::TargetBand() const
{
  if (auto *band = qobject_cast<TkrBand *>(FSelected.data()))
    return band;
  if (auto *obj = qobject_cast<TkrObject *>(FSelected.data()))
    return obj->Band();
  TkrPage *page = qobject_cast<TkrPage *>(FSelected.data());
  TkrBand *firstAny = nullptr;
  for (const TkrSurfaceBand &sb : FBands) {
    if (!sb.Band || (page && sb.Band->Page() != page))
      continue;
    if (sb.Band->Kind() == TkrBandKind::bkMasterData)
      return sb.Band;
    if (!firstAny)
      firstAny = sb.Band;
  }
  return firstAny;
}

// Builds the text of the caption bar; ABand must not be null.
QString TkrDesignSurface::BandCaption(const TkrBand *ABand)
{
  QString caption = KrBandKindCaption(ABand->Kind()) + QStringLiteral("   ") + ABand->Name() + QStringLiteral("   ") +
                    KrLengthToText(ABand->Height());
  if (!ABand->Visible)
    caption += QStringLiteral("   (unsichtbar)");
  if (ABand->StartNewPage)
    caption += QStringLiteral("   · neue Seite");
  return caption;
}

// --- painting --------------------------------------------------------------------------------------

void TkrDesignSurface::paintEvent(QPaintEvent *AEvent)
{
  Q_UNUSED(AEvent);
  QPainter canvas(this);
  PaintTo(canvas);
}

// Device pixels per surface pixel, for example 2 on a high-resolution screen. Cached bitmaps are
// made in device pixels so that they stay sharp. Without a device, or with an unusable ratio, it
// is 1.
double TkrDesignSurface::DeviceScale(QPainter &ACanvas) const
{
  const double s = ACanvas.device() ? ACanvas.device()->devicePixelRatioF() : 1.0;
  return s > 0 ? s : 1.0;
}

// Paints from back to front: background, paper with shadow, rulers, bands with their objects,
// guides, selection and rubber band. It works with any painter whose coordinates are surface
// pixels, and restores its state at the end.
void TkrDesignSurface::PaintTo(QPainter &ACanvas)
{
  ACanvas.save();
  ACanvas.setRenderHint(QPainter::Antialiasing, false);
  ACanvas.setOpacity(FOpacity);
  ACanvas.fillRect(rect(), SurfaceColor(FColors.Background));
  for (const auto &p : FPages) {
    if (!p.first)
      continue;
    ACanvas.fillRect(p.second.translated(3, 3), QColor::fromRgba(0x30000000u));
    ACanvas.fillRect(p.second, SurfaceColor(FColors.Paper));
  }
  PaintRulers(ACanvas);

  QFont barFont;
  barFont.setPixelSize(10);
  // Only what the device shows is painted: a drag repaints one screen, not the whole report.
  QRectF visible = rect();
  // Maps the device area back into surface coordinates, so the culling also works when the painter
  // is moved or scaled.
  if (ACanvas.device())
    visible = ACanvas.transform().inverted().mapRect(QRectF(0, 0, ACanvas.device()->width(), ACanvas.device()->height()));
  if (ACanvas.hasClipping())
    visible &= ACanvas.clipBoundingRect();
  for (const TkrSurfaceBand &sb : FBands) {
    TkrBand *band = sb.Band;
    if (!band)
      continue;
    // The extra 8 pixels count borders and marks that stick out a little beyond the band.
    if (!QRectF(sb.Bar.topLeft(), sb.Body.bottomRight()).adjusted(-8, -8, 8, 8).intersects(visible)) {
      // Objects may reach out of their band (negative positions, bottoms below the body).
      bool reaches = false;
      for (int o = 0; o < band->Count() && !reaches; ++o)
        reaches = ObjectRect(band->GetObject(o)).adjusted(-8, -8, 8, 8).intersects(visible);
      if (!reaches)
        continue;
    }
    ACanvas.fillRect(sb.Bar, SurfaceColor(FColors.BandBar));
    const QString caption = BandCaption(band);
    ACanvas.setFont(barFont);
    ACanvas.setPen(SurfaceColor(FColors.BandBarText));
    ACanvas.drawText(sb.Bar.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    ACanvas.setPen(SurfacePen(FColors.Guide, 1, Qt::DashLine));
    ACanvas.drawLine(QPointF(sb.Body.left(), sb.Body.bottom() - 0.5), QPointF(sb.Body.right(), sb.Body.bottom() - 0.5));
    if (FShowGrid)
      PaintGrid(ACanvas, sb.Body);
    for (int o = 0; o < band->Count(); ++o) {
      TkrObject *obj = band->GetObject(o);
      // PaintObject changes opacity, clip, pen and render hints; without save and restore they
      // would carry over to the next object.
      ACanvas.save();
      PaintObject(ACanvas, obj, ObjectRect(obj));
      ACanvas.restore();
    }
    // An invisible band is veiled with white at about 31 percent, which leaves its objects
    // recognisable.
    if (!band->Visible)
      ACanvas.fillRect(sb.Body, QColor::fromRgba(0x50FFFFFFu));
  }

  for (const TkrGuide &g : FGuides) {
    QPointF a, b;
    if (!GuideLine(g, a, b))
      continue;
    ACanvas.setPen(SurfacePen(0xFF00A3D9u, 1, Qt::DashLine));
    ACanvas.drawLine(a + QPointF(0.5, 0.5), b + QPointF(0.5, 0.5));
  }

  // Drawn after all bands, so a band further down cannot cover the frame or the handles.
  PaintSelection(ACanvas);

  if (FDragging && FDragMode == TkrSurfaceDragMode::sdmRubber && FDragMoved) {
    const QRectF r = QRectF(FDragStart, FDragPoint).normalized();
    ACanvas.setOpacity(FOpacity * 0.12);
    ACanvas.fillRect(r, SurfaceColor(FColors.Accent));
    ACanvas.setOpacity(FOpacity);
    ACanvas.setPen(SurfacePen(FColors.Accent, 1, Qt::DashLine));
    ACanvas.setBrush(Qt::NoBrush);
    ACanvas.drawRect(r);
  }
  ACanvas.restore();
}

void TkrDesignSurface::PaintRulers(QPainter &ACanvas)
{
  if (!FShowRulers || !FReport)
    return;
  // Pixels per millimetre, about 3.78 at zoom 1. The loops below multiply or step by it and would
  // not end with 0.
  const double mmPx = LengthToPx(1000);
  if (mmPx <= 0)
    return;
  int n = 1;
  // Widens the tick distance from 1 to 5, 10, 20 mm and so on until ticks are at least 3 pixels
  // apart: at zoom 0.25 a millimetre has 0.94 pixels, so every fifth one gets a tick.
  while (n * mmPx < 3)
    n = n == 1 ? 5 : n * 2;
  int m = 10;
  // The numbers start at every 10 mm and the distance doubles until it reaches 22 pixels. At zoom
  // 0.25, 10 mm are 9.4 pixels and 20 mm are 18.9, so every 40 mm is labelled; the text is in
  // centimetres, 4, 8 and so on.
  while (m * mmPx < 22)
    m *= 2;
  QFont font;
  font.setPixelSize(8);
  ACanvas.setFont(font);
  const QPen tickPen = SurfacePen(FColors.BandBarText, 1, Qt::SolidLine);
  auto tickLength = [](int i, double thickness) {
    // Full centimetres get the longest tick, half ones a medium one: on the 16 pixel ruler 9.6,
    // 6.4 and 3.5 pixels.
    return thickness * (i % 10 == 0 ? 0.6 : (i % 5 == 0 ? 0.4 : 0.22));
  };
  for (const auto &p : FPages) {
    TkrPage *page = p.first;
    if (!page)
      continue;
    const QRectF top = RulerTop(page);
    ACanvas.fillRect(top, SurfaceColor(FColors.BandBar));
    const double printLeft = p.second.left() + LengthToPx(page->MarginLeft());
    // The printable width is shown in the paper colour, the margins stay in the bar colour.
    ACanvas.fillRect(QRectF(QPointF(printLeft, top.top()), QPointF(printLeft + LengthToPx(page->ContentWidth()), top.bottom())),
                     SurfaceColor(FColors.Paper));
    ACanvas.setPen(tickPen);
    for (int i = 0;; ++i) {
      const double x = p.second.left() + i * mmPx;
      if (x > p.second.right() + 0.5)
        break;
      if (i % n == 0) {
        const double len = tickLength(i, top.height());
        ACanvas.drawLine(QPointF(x + 0.5, top.bottom()), QPointF(x + 0.5, top.bottom() - len));
      }
      if (i > 0 && i % m == 0)
        ACanvas.drawText(QRectF(QPointF(x + 2, top.top()), QPointF(x + 30, top.top() + 10)), Qt::AlignLeft | Qt::AlignTop,
                         QString::number(i / 10));
    }
    const QRectF left = RulerLeft(page);
    ACanvas.fillRect(left, SurfaceColor(FColors.BandBar));
    // The left ruler starts again at 0 for each band, because objects and horizontal guides are
    // measured from the top of the body.
    for (const TkrSurfaceBand &sb : FBands) {
      if (!sb.Band || sb.Band->Page() != page)
        continue;
      ACanvas.fillRect(QRectF(QPointF(left.left(), sb.Body.top()), QPointF(left.right(), sb.Body.bottom())),
                       SurfaceColor(FColors.Paper));
      ACanvas.setPen(tickPen);
      for (int i = 0;; ++i) {
        const double y = sb.Body.top() + i * mmPx;
        if (y > sb.Body.bottom() + 0.5)
          break;
        if (i % n == 0) {
          const double len = tickLength(i, left.width());
          ACanvas.drawLine(QPointF(left.right(), y + 0.5), QPointF(left.right() - len, y + 0.5));
        }
        if (i > 0 && i % m == 0)
          ACanvas.drawText(QRectF(QPointF(left.left(), y + 1), QPointF(left.right() - 3, y + 11)),
                           Qt::AlignLeft | Qt::AlignTop, QString::number(i / 10));
      }
    }
  }
}

void TkrDesignSurface::PaintGrid(QPainter &ACanvas, const QRectF &ABody)
{
  const double base = LengthToPx(FGridSize);
  if (base <= 0)
    return;
  double step = base;
  // Draws every second, third or further grid line when the dots would be closer than 6 pixels: a
  // grid of 1000 at zoom 0.5 has 1.89 pixels, so every fourth line is drawn with 7.56. The
  // snapping still uses the full grid.
  for (int k = 2; step < 6; ++k)
    step = base * k;
  ACanvas.save();
  ACanvas.setOpacity(FOpacity * 0.9);
  const QColor dot = SurfaceColor(FColors.Guide);
  for (double y = ABody.top(); y <= ABody.bottom(); y += step)
    for (double x = ABody.left(); x <= ABody.right(); x += step)
      ACanvas.fillRect(QRectF(x - 0.5, y - 0.5, 1, 1), dot);
  ACanvas.restore();
}

// Paints one object according to its type. Objects that are not visible in print are shown at 35
// percent opacity, so they can still be selected and edited. The caller has to save and restore
// the painter.
void TkrDesignSurface::PaintObject(QPainter &ACanvas, TkrObject *AObject, const QRectF &ARect)
{
  if (!AObject || ARect.isNull())
    return;
  const double o = AObject->Visible() ? FOpacity : FOpacity * 0.35;
  ACanvas.setOpacity(o);
  // Pixels per length unit at the current zoom, before the device scale is applied.
  const double lscaleBase = double(FZoom) * 96.0 / 25400.0;
  if (auto *text = qobject_cast<TkrTextObject *>(AObject)) {
    if (qAlpha(text->FillColor) != 0)
      ACanvas.fillRect(ARect, SurfaceColor(text->FillColor));
    ACanvas.setOpacity(o * 0.8);
    ACanvas.setPen(SurfacePen(FColors.Guide, 1, Qt::DotLine));
    ACanvas.setBrush(Qt::NoBrush);
    ACanvas.drawRect(ARect);
    ACanvas.setOpacity(o);
    if (text->BorderSides && text->BorderWidth > 0) {
      ACanvas.setPen(SurfacePen(text->BorderColor, std::max(1.0f, LengthToPx(text->BorderWidth)),
                                SurfaceDash(text->BorderStyle)));
      if (text->BorderSides & TkrBorderSide::bsLeft)
        ACanvas.drawLine(ARect.topLeft(), ARect.bottomLeft());
      if (text->BorderSides & TkrBorderSide::bsTop)
        ACanvas.drawLine(ARect.topLeft(), ARect.topRight());
      if (text->BorderSides & TkrBorderSide::bsRight)
        ACanvas.drawLine(ARect.topRight(), ARect.bottomRight());
      if (text->BorderSides & TkrBorderSide::bsBottom)
        ACanvas.drawLine(ARect.bottomLeft(), ARect.bottomRight());
    }
    const QRectF area = ARect.adjusted(LengthToPx(text->PaddingLeft), LengthToPx(text->PaddingTop),
                                       -LengthToPx(text->PaddingRight), -LengthToPx(text->PaddingBottom));
    if (area.width() > 0 && area.height() > 0 && !text->Text.isEmpty()) {
      ACanvas.setClipRect(ARect, Qt::IntersectClip);
      TkrDrawItem item;
      item.Kind = TkrDrawKind::kdkText;
      // The item is given in length units and not in pixels; the paint function multiplies by the
      // scale, so the same item works for each zoom and device.
      item.Width = std::max<TkrLength>(0, text->Width() - text->PaddingLeft - text->PaddingRight);
      item.Height = std::max<TkrLength>(0, text->Height() - text->PaddingTop - text->PaddingBottom);
      item.Text = text->Text;
      item.FontFamily = text->FontFamily;
      item.FontSize = text->FontSize;
      item.Bold = text->Bold;
      item.Italic = text->Italic;
      item.Underline = text->Underline;
      item.TextColor = text->Color;
      item.Align = text->Align;
      item.VAlign = text->VAlign;
      item.WordWrap = text->WordWrap;
      item.TextDirection = text->TextDirection;
      item.RichText = text->Html;
      const double ls = lscaleBase * DeviceScale(ACanvas);
      // The key names everything that shapes the bitmap, including the scale. A new property that
      // changes the look of the text has to be added here too, or the old bitmap stays on screen.
      QString key = Format(QStringLiteral("%s|%s|%g|%d%d%d|%x|%d|%d|%d|%d|%d|%g|%d"),
                           {item.Text, item.FontFamily, item.FontSize, int(item.Bold), int(item.Italic), int(item.Underline),
                            uint32_t(item.TextColor), item.Align, item.VAlign, int(item.WordWrap), item.Width, item.Height, ls,
                            item.TextDirection},
                           InvariantFormatSettings());
      if (item.RichText)
        key += QStringLiteral("|html");
      PaintCached(ACanvas, AObject, QRectF(area.topLeft(), QSizeF(LengthToPx(item.Width), LengthToPx(item.Height))), o, key,
                  [item](QPainter &APainter, double AScale) { KrPaintTextItem(APainter, item, AScale); });
    }
  } else if (auto *line = qobject_cast<TkrLineObject *>(AObject)) {
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    ACanvas.setPen(SurfacePen(line->Color, std::max(1.0f, LengthToPx(line->Thickness)), SurfaceDash(line->Style)));
    // The end point comes from the real width and height. ARect is at least one pixel high, so
    // drawing to its corner would tilt a horizontal line.
    ACanvas.drawLine(ARect.topLeft(),
                     QPointF(ARect.left() + LengthToPx(line->Width()), ARect.top() + LengthToPx(line->Height())));
  } else if (auto *rectObj = qobject_cast<TkrRectObject *>(AObject)) {
    ACanvas.setRenderHint(QPainter::Antialiasing, true);
    const double radius = LengthToPx(rectObj->CornerRadius);
    QPainterPath path;
    path.addRoundedRect(ARect, radius, radius);
    ACanvas.fillPath(path, SurfaceColor(rectObj->FillColor));
    if (rectObj->StrokeWidth > 0) {
      ACanvas.setPen(SurfacePen(rectObj->StrokeColor, std::max(1.0f, LengthToPx(rectObj->StrokeWidth)),
                                SurfaceDash(rectObj->StrokeStyle)));
      ACanvas.setBrush(Qt::NoBrush);
      ACanvas.drawPath(path);
    }
  } else if (auto *image = qobject_cast<TkrImageObject *>(AObject)) {
    if (qAlpha(image->FillColor) != 0)
      ACanvas.fillRect(ARect, SurfaceColor(image->FillColor));
    ACanvas.setClipRect(ARect, Qt::IntersectClip);
    // An image object without data is shown as a crossed box, so its place can be seen.
    if (image->Data().isEmpty()) {
      ACanvas.setPen(SurfacePen(FColors.Guide, 1, Qt::SolidLine));
      ACanvas.setBrush(Qt::NoBrush);
      ACanvas.drawRect(ARect);
      ACanvas.drawLine(ARect.topLeft(), ARect.bottomRight());
      ACanvas.drawLine(ARect.topRight(), ARect.bottomLeft());
    } else {
      TkrDrawItem item;
      item.Kind = TkrDrawKind::kdkImage;
      item.ImageData = image->Data();
      item.ImageMode = image->Mode;
      item.Width = image->Width();
      item.Height = image->Height();
      const double ls = lscaleBase * DeviceScale(ACanvas);
      // Size and hash stand for the image bytes, which would make the key far too long.
      const QString key = Format(QStringLiteral("img|%d|%d|%d|%d|%d|%g"),
                                 {int64_t(item.ImageData.size()),
                                  hashlittle(item.ImageData.constData(), size_t(item.ImageData.size()), 0), item.ImageMode,
                                  item.Width, item.Height, ls},
                                 InvariantFormatSettings());
      PaintCached(ACanvas, AObject, QRectF(ARect.topLeft(), QSizeF(LengthToPx(item.Width), LengthToPx(item.Height))), o, key,
                  [item](QPainter &APainter, double AScale) { KrPaintImageItem(APainter, item, AScale); });
    }
  } else if (TkrObjectRegistry::IsRegistered(AObject->metaObject())) {
    ACanvas.setOpacity(o * 0.8);
    ACanvas.setPen(SurfacePen(FColors.Guide, 1, Qt::DotLine));
    ACanvas.setBrush(Qt::NoBrush);
    ACanvas.drawRect(ARect);
    ACanvas.setOpacity(o);
    ACanvas.setClipRect(ARect, Qt::IntersectClip);
    const double ls = lscaleBase * DeviceScale(ACanvas);
    QString key = Format(QStringLiteral("obj|%d|%d|%g"), {AObject->Width(), AObject->Height(), ls}, InvariantFormatSettings());
    TkrPropertyList props;
    // All properties the object lists go into the key, so a change to one of them repaints it. A
    // setting that affects the look but is not listed would leave a stale bitmap.
    AObject->GetProperties(props);
    for (const TkrProperty &prop : props)
      key += u'|' + prop.Key + u'=' + prop.Value;
    QPointer<TkrObject> guarded(AObject);
    PaintCached(ACanvas, AObject, QRectF(ARect.topLeft(), QSizeF(LengthToPx(AObject->Width()), LengthToPx(AObject->Height()))),
                o, key, [guarded](QPainter &APainter, double AScale) {
                  if (!guarded)
                    return;
                  std::vector<TkrDrawItem> items;
                  // The text function returns its input, so expressions appear as they were typed
                  // instead of being evaluated.
                  KrRenderObject(guarded, [](const QString &AText) { return AText; }, true, 0, guarded->Height(), items,
                                 nullptr);
                  const TkrLength dx = guarded->Left();
                  for (TkrDrawItem &item : items) {
                    // The items are placed inside the band, but the bitmap starts at the object's
                    // left edge: with Left 20000 an item at 25000 has to be painted at 5000. The
                    // points of a shape are moved in the same way.
                    item.Left -= dx;
                    for (TkrLengthPoint &pt : item.Points)
                      pt.X -= dx;
                    KrPaintDrawItem(APainter, item, AScale);
                  }
                });
  }
  if (AObject->IsInherited()) {
    // The branches above may have clipped to the object; the corner mark of an inherited object is
    // drawn without that clip.
    ACanvas.setClipping(false);
    ACanvas.setOpacity(FOpacity * 0.7);
    QPainterPath tri;
    tri.moveTo(ARect.topLeft());
    tri.lineTo(ARect.left() + 7, ARect.top());
    tri.lineTo(ARect.left(), ARect.top() + 7);
    tri.closeSubpath();
    ACanvas.fillPath(tri, SurfaceColor(FColors.Accent));
  }
}

// Draws the object's bitmap and renders it anew when there is none or the key differs. The key
// contains the scale, so a change of zoom or screen also leads to a new bitmap.
void TkrDesignSurface::PaintCached(QPainter &ACanvas, const TkrObject *AObject, const QRectF &ARect, double AOpacity,
                                   const QString &AKey, const std::function<void(QPainter &, double)> &APaint)
{
  const double s = DeviceScale(ACanvas);
  const double ls = double(FZoom) * 96.0 / 25400.0 * s;
  // ARect's size is in surface pixels; the bitmap has the device pixels of the object's size.
  const int w = std::max(1, int(std::ceil(ARect.width() * s - 1e-6)));
  const int h = std::max(1, int(std::ceil(ARect.height() * s - 1e-6)));
  ACanvas.setOpacity(AOpacity);
  // Very large objects are painted directly and their old bitmap is released. The product is
  // formed in 64 bits, as it could overflow an int. APaint works in device pixels, so the painter
  // is scaled down by the device ratio first.
  if (qint64(w) * qint64(h) > KrSurfaceMaxCachedPixels) {
    DropCacheEntry(AObject);
    ACanvas.save();
    ACanvas.translate(ARect.topLeft());
    ACanvas.scale(1.0 / s, 1.0 / s);
    APaint(ACanvas, ls);
    ACanvas.restore();
    return;
  }
  auto it = FTextCache.find(AObject);
  if (it == FTextCache.end() || it->Key != AKey) {
    QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
      // The block ends the painter before the bitmap is copied into the cache.
      QPainter p(&bitmap);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      APaint(p, ls);
    }
    ++FCacheRenders;
    // The outdated entry goes first, so that its size is taken off FCacheBytes before the new one
    // is added.
    DropCacheEntry(AObject);
    TTextCacheEntry entry;
    entry.Key = AKey;
    entry.Bitmap = bitmap;
    FCacheBytes += bitmap.sizeInBytes();
    it = FTextCache.insert(AObject, entry);
  }
  // A running counter instead of a clock; the entry with the smallest value is the one unused for
  // longest.
  it->LastUse = ++FCacheTick;
  const QImage bitmap = it->Bitmap;
  ACanvas.drawImage(QRectF(ARect.topLeft(), QSizeF(bitmap.width() / s, bitmap.height() / s)), bitmap);
  // Keep the cache within its memory limit; the entry just painted is the most recent one.
  while (FCacheBytes > KrSurfaceCacheLimit && FTextCache.size() > 1) {
    auto oldest = FTextCache.begin();
    for (auto e = FTextCache.begin(); e != FTextCache.end(); ++e)
      if (e->LastUse < oldest->LastUse)
        oldest = e;
    FCacheBytes -= oldest->Bitmap.sizeInBytes();
    FTextCache.erase(oldest);
  }
}

// Entries have to be removed together with their bytes; otherwise FCacheBytes would drift and the
// limit would act too early or too late.
void TkrDesignSurface::DropCacheEntry(const TkrObject *AObject)
{
  auto it = FTextCache.find(AObject);
  if (it == FTextCache.end())
    return;
  FCacheBytes -= it->Bitmap.sizeInBytes();
  FTextCache.erase(it);
}

// Removes bitmaps of objects the report no longer contains. The keys may point to deleted objects,
// so they are compared as addresses and not dereferenced. Without a report nothing counts as alive
// and the cache is emptied.
void TkrDesignSurface::PruneCache()
{
  if (FTextCache.isEmpty())
    return;
  QSet<const TkrObject *> alive;
  if (FReport)
    FReport->ForEachElement([&alive](TkrElement *AElement) {
      if (auto *obj = qobject_cast<TkrObject *>(AElement))
        alive.insert(obj);
    });
  for (auto it = FTextCache.begin(); it != FTextCache.end();) {
    if (alive.contains(it.key())) {
      ++it;
    } else {
      FCacheBytes -= it->Bitmap.sizeInBytes();
      it = FTextCache.erase(it);
    }
  }
}

// A single element gets a frame, and an object also its eight handles. In a multiple selection
// each object gets a thin frame with a small corner square, the primary one a thicker frame, and
// there are no handles because resizing works on one object.
void TkrDesignSurface::PaintSelection(QPainter &ACanvas)
{
  ACanvas.setOpacity(FOpacity);
  ACanvas.setClipping(false);
  ACanvas.setBrush(Qt::NoBrush);
  const QColor accent = SurfaceColor(FColors.Accent);
  if (FSelection.size() < 2 && FSelected) {
    QRectF frame;
    if (auto *obj = qobject_cast<TkrObject *>(FSelected.data()))
      frame = ObjectRect(obj);
    else if (auto *band = qobject_cast<TkrBand *>(FSelected.data()))
      frame = ElementBounds(band);
    else if (auto *page = qobject_cast<TkrPage *>(FSelected.data()))
      frame = (FReport && FReport->FindElement(page->Name()) == page) ? PageRect(page) : QRectF();
    if (frame.isNull())
      return;
    ACanvas.setPen(SurfacePen(FColors.Accent, 1.5, Qt::SolidLine));
    ACanvas.drawRect(frame.adjusted(-1, -1, 1, 1));
    if (qobject_cast<TkrObject *>(FSelected.data()))
      for (int i = 0; i < 8; ++i) {
        const QPointF h = HandlePoint(i);
        // Drawn 6 pixels wide, while HandleAt accepts 4 pixels to each side, so a slightly missed
        // handle still reacts.
        ACanvas.fillRect(QRectF(h.x() - 3, h.y() - 3, 6, 6), accent);
      }
    return;
  }
  for (const auto &e : FSelection) {
    auto *obj = qobject_cast<TkrObject *>(e.data());
    if (!obj)
      continue;
    const QRectF r = ObjectRect(obj);
    if (r.isNull())
      continue;
    ACanvas.setPen(SurfacePen(FColors.Accent, obj == FSelected ? 2 : 1, Qt::SolidLine));
    ACanvas.drawRect(r.adjusted(-1, -1, 1, 1));
    ACanvas.fillRect(QRectF(QPointF(r.left() - 2, r.top() - 2), QPointF(r.left() + 3, r.top() + 3)), accent);
  }
}

} // namespace kivReport
