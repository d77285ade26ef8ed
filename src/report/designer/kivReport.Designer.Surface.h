#pragma once
// The report designer's drawing canvas: every page of a report one below the other, each with
// its bands (caption bar and body) and the band's objects at their stored bounds. The surface
// converts report lengths (micrometres) to pixels, paints through a bitmap cache, and lets the
// user select, move, resize, nudge, align and edit texts in place. It never changes the report's
// structure: only object bounds, band heights and a text object's text.
//
// The layout lists hold guarded pointers, so a host that forgets to call Rebuild after removing
// elements gets a surface that draws and hits nothing of them instead of touching freed memory.
#include "report/model/kivReport.Core.Model.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace kivReport {

struct TkrSurfaceColors {
  TkrColor Background = 0xFFD9DEE5u;
  TkrColor Paper = 0xFFFFFFFFu;
  TkrColor BandBar = 0xFFDCE8F4u;
  TkrColor BandBarText = 0xFF1F3550u;
  TkrColor Guide = 0xFFB8C2CEu;
  TkrColor Accent = 0xFF1264A3u;
  static TkrSurfaceColors Default() { return {}; }
};

struct TkrSurfaceBand {
  QPointer<TkrBand> Band;
  QRectF Bar;
  QRectF Body;
};

struct TkrGuide {
  bool Vertical = false;
  QPointer<TkrPage> Page;
  QPointer<TkrBand> Band;
  TkrLength Pos = 0;
};

enum class TkrAlignMode { amLeft, amCenterH, amRight, amTop, amCenterV, amBottom, amSameWidth, amSameHeight, amSpaceH, amSpaceV };
enum class TkrSurfaceDragMode { sdmNone, sdmMove, sdmResize, sdmBandHeight, sdmRubber, sdmGuide };

class TkrDesignSurface : public QWidget {
  Q_OBJECT
public:
  explicit TkrDesignSurface(QWidget *AOwner = nullptr);
  ~TkrDesignSurface() override;

  // Bitmaps above this many device pixels are painted directly and never cached; the cache as a
  // whole keeps at most KrSurfaceCacheLimit bytes, dropping the least recently painted entries.
  static constexpr qint64 KrSurfaceMaxCachedPixels = 16LL * 1024 * 1024;
  static constexpr qint64 KrSurfaceCacheLimit = 256LL * 1024 * 1024;

  TkrReport *Report() const { return FReport; }
  void SetReport(TkrReport *AValue);
  float Zoom() const { return FZoom; }
  void SetZoom(float AValue);
  bool ShowGrid() const { return FShowGrid; }
  void SetShowGrid(bool AValue);
  bool ShowRulers() const { return FShowRulers; }
  void SetShowRulers(bool AValue);
  bool SnapToGrid() const { return FSnapToGrid; }
  void SetSnapToGrid(bool AValue) { FSnapToGrid = AValue; }
  TkrLength GridSize() const { return FGridSize; }
  void SetGridSize(TkrLength AValue);
  const TkrSurfaceColors &Colors() const { return FColors; }
  void ApplyColors(const TkrSurfaceColors &AColors);

  void Rebuild();
  TkrLength Snap(TkrLength AValue) const;
  float LengthToPx(TkrLength AValue) const;
  TkrLength PxToLength(double APixels) const;
  QRectF ObjectRect(const TkrObject *AObject) const;
  QRectF ElementBounds(const TkrElement *AElement) const;
  QRectF RulerTop(const TkrPage *APage) const;
  QRectF RulerLeft(const TkrPage *APage) const;
  const std::vector<TkrSurfaceBand> &LayoutBands() const { return FBands; }
  QRectF PageRect(const TkrPage *APage) const;
  // The text of a band's caption bar.
  static QString BandCaption(const TkrBand *ABand);

  // Selection.
  TkrElement *Selected() const { return FSelected; }
  void SetSelected(TkrElement *AValue);
  int SelectionCount() const { return int(FSelection.size()); }
  TkrElement *SelectionItems(int AIndex) const;
  void ToggleSelection(TkrObject *AObject);
  void SelectObjects(const std::vector<TkrObject *> &AObjects, TkrObject *APrimary);
  void SelectAllObjects();
  bool IsSelected(const TkrElement *AElement) const;
  std::vector<TkrObject *> SelectedObjects() const;
  QPointF HandlePoint(int AIndex) const;
  Qt::CursorShape CursorAt(const QPointF &APoint) const;

  // Hit tests in surface pixels.
  TkrElement *ElementAt(const QPointF &APoint) const;
  int HandleAt(const QPointF &APoint) const;
  TkrBand *BandEdgeAt(const QPointF &APoint) const;
  int GuideAt(const QPointF &APoint) const;

  int AddGuide(bool AVertical, TkrPage *APage, TkrLength APos, TkrBand *ABand);
  void ClearGuides();
  int GuideCount() const { return int(FGuides.size()); }
  TkrGuide Guide(int AIndex) const;

  // Keys, in-place text editing, alignment.
  void KeyDown(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift);
  void BeginTextEdit(TkrTextObject *AObject);
  void EndTextEdit(bool AAccept);
  bool IsEditingText() const { return FEditor != nullptr; }
  QPlainTextEdit *TextEditor() const { return FEditor; }
  bool CanAlign(TkrAlignMode AMode) const;
  void AlignSelection(TkrAlignMode AMode);
  TkrBand *TargetBand() const;

  // Paints the whole surface into any painter (the widget's own or an offscreen image).
  void PaintTo(QPainter &ACanvas);

  // The bitmap cache, observable for tests and the benchmark.
  int CacheCount() const { return int(FTextCache.size()); }
  bool CacheHas(const TkrObject *AObject) const { return FTextCache.contains(AObject); }
  qint64 CacheBytes() const { return FCacheBytes; }
  int CacheRenderCount() const { return FCacheRenders; }

  std::function<void(QObject *Sender, TkrElement *AElement)> OnSelectionChanged;
  std::function<void(QObject *Sender)> OnModified;
  std::function<void(QObject *Sender)> OnDeleteRequest;
  std::function<void(QObject *Sender)> OnDblClick;
  std::function<void(QObject *Sender, TkrTextObject *AObject, const QString &AText)> OnTextEdited;
  std::function<void(QObject *Sender, int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift)> OnCommandKey;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  struct TTextCacheEntry {
    QString Key;
    QImage Bitmap;
    quint64 LastUse = 0;
  };

  const TkrSurfaceBand *FindSurfaceBand(const TkrBand *ABand) const;
  bool GuideLine(const TkrGuide &AGuide, QPointF &AFrom, QPointF &ATo) const;
  void DoSelectionChanged();
  void DoModified();
  void UpdateCursor(const QPointF &APoint);
  Qt::CursorShape HandleCursor(int AHandle) const;
  void MouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, const QPointF &APoint);
  void MouseMove(const QPointF &APoint);
  void MouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, const QPointF &APoint);
  void ResizeSelected(const QPointF &APoint);
  void DragGuide(const QPointF &APoint);
  bool SnapToGuides(const TkrObject *AObject, TkrLength &ALeft, TkrLength AWidth, TkrLength &ATop, TkrLength AHeight) const;
  void NudgeSelection(TkrLength ADy, TkrLength ADx);
  void PlaceInBand(TkrObject *AObject, TkrLength ALeft, TkrLength ATop, TkrLength AWidth, TkrLength AHeight);

  void PaintRulers(QPainter &ACanvas);
  void PaintGrid(QPainter &ACanvas, const QRectF &ABody);
  void PaintObject(QPainter &ACanvas, TkrObject *AObject, const QRectF &ARect);
  void PaintSelection(QPainter &ACanvas);
  void PaintCached(QPainter &ACanvas, const TkrObject *AObject, const QRectF &ARect, double AOpacity, const QString &AKey,
                   const std::function<void(QPainter &, double)> &APaint);
  double DeviceScale(QPainter &ACanvas) const;
  void PruneCache();
  void DropCacheEntry(const TkrObject *AObject);

  QPointer<TkrReport> FReport;
  float FZoom = 1.0f;
  QPointer<TkrElement> FSelected;
  QList<QPointer<TkrElement>> FSelection;
  TkrSurfaceColors FColors;
  std::vector<TkrSurfaceBand> FBands;
  QList<QPair<QPointer<TkrPage>, QRectF>> FPages;
  bool FDragging = false, FDragMoved = false;
  QPointF FDragStart, FDragPoint;
  TkrLength FDragLeft = 0, FDragTop = 0, FDragWidth = 0, FDragHeight = 0;
  TkrSurfaceDragMode FDragMode = TkrSurfaceDragMode::sdmNone;
  int FDragHandle = 0;
  QPointer<TkrBand> FDragBand;
  struct TDragStart {
    QPointer<TkrObject> Object;
    TkrLength Left = 0, Top = 0;
  };
  std::vector<TDragStart> FDragStarts;
  QPointer<TkrElement> FRubberElement;
  QList<TkrGuide> FGuides;
  int FGuideIndex = -1;
  bool FShowRulers = true;
  bool FShowGrid = true, FSnapToGrid = true;
  TkrLength FGridSize = 2500;
  QPointer<QPlainTextEdit> FEditor;
  QPointer<TkrTextObject> FEditObject;
  QHash<const TkrObject *, TTextCacheEntry> FTextCache;
  qint64 FCacheBytes = 0;
  quint64 FCacheTick = 0;
  int FCacheRenders = 0;
  double FOpacity = 1.0;
};

// Registers the surface with the control class registry, so stored forms can create it by name.
// Called once at program start; repeated calls change nothing.
void InitializeKivReportDesigner();

} // namespace kivReport
