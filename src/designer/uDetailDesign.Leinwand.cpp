// The design canvas: the surface lies in a proxy widget of a frameless graphics view, scaled by the
// zoom, so the surface keeps working in layout units; two painted rulers follow the view's scroll
// bars, and a click on a ruler adds a guide.
#include "designer/uDetailDesign.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Basis.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "platform/gui/EdgeAlign.h"

namespace {

// Holds no drawing state: painting and clicks go to the designer, which knows zoom and scroll
// position. Positions are passed in the ruler's own pixels. The fixed thickness of 20 must match
// the 20 used when the marks are painted.
class TDetailDesignLineal : public QWidget {
public:
  TDetailDesignLineal(TfrmDetailDesign *ADesigner, bool AHorizontal, QWidget *AParent)
      : QWidget(AParent), FDesigner(ADesigner), FHorizontal(AHorizontal)
  {
    if (AHorizontal)
      setFixedHeight(20);
    else
      setFixedWidth(20);
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    if (FHorizontal)
      FDesigner->LinealObenZeichnen(p, width());
    else
      FDesigner->LinealLinksZeichnen(p, height());
  }
  void mousePressEvent(QMouseEvent *AEvent) override
  {
    if (FHorizontal)
      FDesigner->HilfslinieX(AEvent->button(), AEvent->position().x());
    else
      FDesigner->HilfslinieY(AEvent->button(), AEvent->position().y());
  }

private:
  TfrmDetailDesign *FDesigner;
  bool FHorizontal;
};

constexpr QRgb kLinealFlaeche = 0xFFF0F0F0;
constexpr QRgb kLinealStrich = 0xFF808080;
constexpr QRgb kLinealSchrift = 0xFF404040;

} // namespace

// Returns a mark for each 50 layout units that falls on the visible stretch, with every second one
// long. The pixel position is value times zoom minus scroll offset. With zoom 2, offset 150 and
// length 500, value 50 lands at -50 and is skipped, 100 gives a long mark at 50, 150 a short one
// at 150, and 300 is the last, at 450.
QVector<TLinealStrich> LinealStriche(qreal AZoom, qreal AOffset, qreal ALaenge, qreal AKanvas)
{
  QVector<TLinealStrich> striche;
  for (int v = 0; v <= AKanvas; v += 50) {
    const qreal p = v * AZoom - AOffset;
    if (p < 0 || p > ALaenge)
      continue;
    striche.push_back({p, qreal(v), v % 100 == 0});
  }
  return striche;
}

// Builds the nesting from the outside in: grid, rulers, view, scene, then the canvas widget with
// the surface inside it. The rulers must exist before the scroll bars are connected, since the
// handler updates both.
void TfrmDetailDesign::LinealeErzeugen()
{
  FZoom = 1;
  FEntwurf = new QWidget(this);
  FEntwurf->setObjectName(QStringLiteral("layDesign"));
  auto *raster = new QGridLayout(FEntwurf);
  raster->setContentsMargins(0, 0, 0, 0);
  raster->setSpacing(0);
  FRulerTop = new TDetailDesignLineal(this, true, FEntwurf);
  FRulerLeft = new TDetailDesignLineal(this, false, FEntwurf);
  // The horizontal ruler starts right of the vertical one.
  raster->addWidget(FRulerTop, 0, 1);
  raster->addWidget(FRulerLeft, 1, 0);

  FScene = new QGraphicsScene(this);
  FScroll = new QGraphicsView(FScene, FEntwurf);
  FScroll->setObjectName(QStringLiteral("scrollDesign"));
  FScroll->setFrameShape(QFrame::NoFrame);
  // A scene smaller than the view would be centred by default, and the rulers' zero would no
  // longer match the canvas edge.
  FScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FScroll->setTransformationAnchor(QGraphicsView::NoAnchor);
  raster->addWidget(FScroll, 1, 1);
  // The rulers read the scroll values only while painting, so each scroll step has to trigger a
  // repaint.
  const auto neuMalen = [this] {
    FRulerTop->update();
    FRulerLeft->update();
  };
  QObject::connect(FScroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, neuMalen);
  QObject::connect(FScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, neuMalen);

  FCanvasW = 1000;
  FCanvasH = 760;
  // Created without a parent because a graphics scene accepts only top-level widgets; the proxy
  // then takes charge of it.
  FScaled = new QWidget();
  FScaled->setObjectName(QStringLiteral("scaledCanvas"));
  FScaled->resize(int(FCanvasW), int(FCanvasH));
  auto *fuellen = new QVBoxLayout(FScaled);
  fuellen->setContentsMargins(0, 0, 0, 0);
  FSurface = new TKivERPDesignSurface(FScaled);
  FSurface->setObjectName(QStringLiteral("surface"));
  fuellen->addWidget(FSurface);
  FProxy = FScene->addWidget(FScaled);
  FProxy->setPos(0, 0);
  FScene->setSceneRect(0, 0, FCanvasW, FCanvasH);

  const TKivERPThemePalette pal = ERPThemePalette();
  FSurface->SetSurfaceColor(pal.Inhalt);
  FSurface->SetGridColor(pal.TextGedaempft);
  FSurface->SetSelectionColor(pal.Text);
  FSurface->OnControlModified = [this](QObject *) { AenderungFesthalten(); };
  FSurface->OnUndoRequest = [this](QObject *) { btnUndoClick(); };
  FSurface->OnRedoRequest = [this](QObject *) { btnRedoClick(); };
  FlaecheEreignisseBinden();
}

// Sizes the canvas to hold the objects plus a margin of 400, at least 1000 by 760, and never
// smaller than the visible area. It and ZoomAnwenden call each other, and the size comparison
// below ends that cycle.
void TfrmDetailDesign::FlaecheAnpassen()
{
  if (!FScroll || !FScaled || FZoom <= 0)
    return;
  qreal r = 0, b = 0;
  for (const TItem &i : FItems) {
    if (!i.Control)
      continue;
    const TERPFieldLayout &l = i.Layout;
    const QString ank = l.Verankerung.trimmed().toLower();
    // An anchored object inside a parent is not counted. Unanchored children are, and so are
    // objects without a parent, unless they are docked.
    if (!l.Parent.isEmpty() && !(ank.isEmpty() || ank == QLatin1String("none")))
      continue;
    // A docked object follows the surface's size; counting it would grow the canvas without end.
    if (Align(i.Control) != TAlignLayout::None)
      continue;
    const QRectF g = TKivERPDesignSurface::ControlBounds(i.Control);
    r = std::max(r, g.right());
    b = std::max(b, g.bottom());
  }
  // Dividing by the zoom turns viewport pixels into layout units. With a right edge at 900, a
  // viewport 800 wide and zoom 0.5, the candidates are 1000, 1300 and 1600, so the width becomes
  // 1600.
  const qreal w = std::max({qreal(1000), r + 400, FScroll->viewport()->width() / FZoom});
  const qreal h = std::max({qreal(760), b + 400, FScroll->viewport()->height() / FZoom});
  // The new size is stored before ZoomAnwenden runs, because that calls back here; the same result
  // then differs by less than 0.5 and nothing further happens.
  if (std::abs(w - FCanvasW) >= 0.5 || std::abs(h - FCanvasH) >= 0.5) {
    FCanvasW = w;
    FCanvasH = h;
    ZoomAnwenden();
    // While FLaedt is set, the canvas still grows but anchored objects are not rearranged.
    if (!FLaedt)
      VerankerteAnordnen();
  }
}

void TfrmDetailDesign::ZoomAnwenden()
{
  if (!FScaled)
    return;
  // The canvas keeps its size in layout units; the proxy shows it scaled.
  FScaled->resize(int(std::ceil(FCanvasW)), int(std::ceil(FCanvasH)));
  FProxy->setScale(FZoom);
  // The zoom sits on the proxy and not on the view, so the scene rectangle has to be scaled as
  // well: 1000 units at zoom 1.5 give 1500. Scroll values are therefore zoomed pixels, which the
  // rulers and guides rely on.
  FScene->setSceneRect(0, 0, FCanvasW * FZoom, FCanvasH * FZoom);
  FRulerTop->update();
  FRulerLeft->update();
  FlaecheAnpassen();
}

// Reads the percentage from the displayed text, so "150%" becomes 1.5. Text that is not a positive
// whole number leaves the zoom unchanged.
void TfrmDetailDesign::ZoomGewaehlt()
{
  if (!FZoomBox || FZoomBox->currentIndex() < 0)
    return;
  QString t = FZoomBox->currentText();
  t.remove(QLatin1Char('%'));
  bool ok = false;
  const int n = t.trimmed().toInt(&ok);
  if (ok && n > 0)
    SetZoom(n / 100.0);
}

void TfrmDetailDesign::SetZoom(qreal AZoom)
{
  // Zero or less is rejected because the canvas size and the guide positions are divided by the
  // zoom.
  if (AZoom <= 0)
    return;
  FZoom = AZoom;
  ZoomAnwenden();
}

namespace {

// Serves both rulers: ALaenge runs along the ruler, ABreite across it, and AHorizontal swaps the
// axes. AOffset is in zoomed pixels, AKanvas in layout units.
void DetailDesignLinealMalen(QPainter &ACanvas, qreal ALaenge, qreal ABreite, bool AHorizontal, qreal AZoom, qreal AOffset,
                             qreal AKanvas)
{
  ACanvas.fillRect(AHorizontal ? QRectF(0, 0, ALaenge, ABreite) : QRectF(0, 0, ABreite, ALaenge), QColor::fromRgba(kLinealFlaeche));
  QFont f = ACanvas.font();
  f.setPointSizeF(8);
  ACanvas.setFont(f);
  for (const TLinealStrich &s : LinealStriche(AZoom, AOffset, ALaenge, AKanvas)) {
    ACanvas.setPen(QPen(QColor::fromRgba(kLinealStrich), 1));
    // Marks end at the edge next to the canvas, so a larger start makes a shorter mark: 10 pixels
    // for long ones, 5 for the others.
    const qreal von = s.Lang ? 10 : 15;
    if (AHorizontal)
      ACanvas.drawLine(QPointF(s.Pixel, von), QPointF(s.Pixel, 20));
    else
      ACanvas.drawLine(QPointF(von, s.Pixel), QPointF(20, s.Pixel));
    if (!s.Lang)
      continue;
    ACanvas.setPen(QColor::fromRgba(kLinealSchrift));
    // The label shows the layout value, not the pixel position, so it stays the same at any zoom.
    const QString text = QString::number(s.Wert, 'f', 0);
    if (AHorizontal)
      ACanvas.drawText(QRectF(QPointF(s.Pixel + 2, 0), QPointF(s.Pixel + 42, 12)), Qt::AlignLeft | Qt::AlignTop, text);
    else
      ACanvas.drawText(QRectF(QPointF(0, s.Pixel + 1), QPointF(20, s.Pixel + 12)), Qt::AlignHCenter | Qt::AlignTop, text);
  }
}

} // namespace

void TfrmDetailDesign::LinealObenZeichnen(QPainter &ACanvas, qreal ABreite)
{
  // Before the view exists, the ruler is drawn as if unscrolled.
  const qreal o = FScroll ? FScroll->horizontalScrollBar()->value() : 0;
  DetailDesignLinealMalen(ACanvas, ABreite, 20, true, FZoom, o, FCanvasW);
}

void TfrmDetailDesign::LinealLinksZeichnen(QPainter &ACanvas, qreal AHoehe)
{
  const qreal o = FScroll ? FScroll->verticalScrollBar()->value() : 0;
  DetailDesignLinealMalen(ACanvas, AHoehe, 20, false, FZoom, o, FCanvasH);
}

// Reverses the calculation in LinealStriche: with scroll value 150 and zoom 2, a left click at
// pixel 50 sets a guide at 100, right where the ruler shows that value. Other buttons do nothing.
void TfrmDetailDesign::HilfslinieX(Qt::MouseButton AButton, qreal AX)
{
  if (AButton != Qt::LeftButton || FZoom <= 0)
    return;
  FSurface->AddGuideX((FScroll->horizontalScrollBar()->value() + AX) / FZoom);
}

// Same conversion for the left ruler, using the vertical scroll bar.
void TfrmDetailDesign::HilfslinieY(Qt::MouseButton AButton, qreal AY)
{
  if (AButton != Qt::LeftButton || FZoom <= 0)
    return;
  FSurface->AddGuideY((FScroll->verticalScrollBar()->value() + AY) / FZoom);
}

void TfrmDetailDesign::HilfslinienLoeschenClick() { FSurface->ClearGuides(); }
