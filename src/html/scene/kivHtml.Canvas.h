#pragma once
// The canvas the HTML painters draw on. It holds exactly what the box, text, cell and row
// painters ask of a canvas: a saved state (fill, stroke, font and clip), solid and linear-gradient
// fills, rectangles with corner radii, lines, filled paths, clipping, a transform matrix, images
// and text in a rectangle (on one line or word-wrapped). Two canvases implement it: THtmlQtCanvas paints on a QPainter (a widget, an image, a
// PDF page), THtmlRecordingCanvas records the operations as values so tests and the fuzz target
// can compare and check what a painter did without rasterising anything.
//
// Offscreen bitmaps (rounded images) are plain QImages that the painters fill with their own
// QPainter; only the finished image goes through DrawImage.
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneModel.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QTextOption;

namespace kivHtml {

struct THtmlQtCanvasTextLine;
struct THtmlQtCanvasTextLines;

enum class THtmlCanvasFillKind : uint8_t { hcfSolid, hcfLinearGradient };
// Leading is the left edge, trailing the right edge, whatever the text direction.
enum class THtmlCanvasTextAlign : uint8_t { hctaLeading, hctaCenter, hctaTrailing };
enum class THtmlCanvasTextVAlign : uint8_t { hctvTop, hctvCenter };

// A polygon outline: MoveTo starts a figure, LineTo extends it, Close joins it to its start.
struct THtmlCanvasPathElement {
  enum class TKind : uint8_t { hcpMoveTo, hcpLineTo, hcpClose };
  TKind Kind = TKind::hcpMoveTo;
  QPointF Point;
  bool operator==(const THtmlCanvasPathElement &) const = default;
};

class THtmlCanvasPath {
public:
  void MoveTo(QPointF APoint) { FElements.append({THtmlCanvasPathElement::TKind::hcpMoveTo, APoint}); }
  void LineTo(QPointF APoint) { FElements.append({THtmlCanvasPathElement::TKind::hcpLineTo, APoint}); }
  void Close() { FElements.append({THtmlCanvasPathElement::TKind::hcpClose, QPointF()}); }
  const QList<THtmlCanvasPathElement> &Elements() const { return FElements; }
  bool IsEmpty() const { return FElements.isEmpty(); }
  bool operator==(const THtmlCanvasPath &) const = default;

private:
  QList<THtmlCanvasPathElement> FElements;
};

// The fill: a solid colour, or a linear gradient whose start and stop are given in units of the
// filled shape's bounding rectangle ((0, 0) its top left, (1, 1) its bottom right).
struct THtmlCanvasFill {
  THtmlCanvasFillKind Kind = THtmlCanvasFillKind::hcfSolid;
  TAlphaColor Color = 0xFF000000u;
  THtmlLinearGradientStops Stops;
  QPointF Start;
  QPointF Stop;
  bool operator==(const THtmlCanvasFill &) const = default;
};

// The stroke: colour, thickness and solid or dashed. Strokes are centred on the outline.
struct THtmlCanvasStroke {
  TAlphaColor Color = 0xFF000000u;
  float Thickness = 1;
  bool Dashed = false;
  bool operator==(const THtmlCanvasStroke &) const = default;
};

// The font of text output: size in CSS px, styles as one byte (bold 1, italic 2, underline 4,
// strike-out 8) and the CSS family list the measurer resolves as well.
struct THtmlCanvasFont {
  float Size = 12;
  uint8_t Styles = 0;
  QString Family;
  bool operator==(const THtmlCanvasFont &) const = default;
};

class IHtmlCanvas {
public:
  virtual ~IHtmlCanvas() = default;

  // Saves fill, stroke, font, clip and matrix; Restore brings back the last saved state. An
  // unmatched Restore does nothing.
  virtual void Save() = 0;
  virtual void Restore() = 0;

  virtual void SetFillSolid(TAlphaColor AColor) = 0;
  // Stops in order with offsets in 0..1; AStart and AStop in units of the filled rectangle.
  virtual void SetFillLinearGradient(const THtmlLinearGradientStops &AStops, QPointF AStart, QPointF AStop) = 0;
  virtual void SetStroke(TAlphaColor AColor, float AThickness, bool ADashed) = 0;
  virtual void SetFontSize(float ASizePx) = 0;
  virtual void SetFontStyles(uint8_t AStyles) = 0;
  virtual void SetFontFamily(const QString &AFamily) = 0;

  virtual THtmlCanvasFill Fill() const = 0;
  virtual THtmlCanvasStroke Stroke() const = 0;
  virtual THtmlCanvasFont Font() const = 0;
  // The transform of everything drawn from now on: AMatrix applied first, then the current
  // matrix (row vectors, as QTransform's combine). Saved and restored with the state.
  virtual void MultiplyMatrix(const TMatrix &AMatrix) = 0;
  virtual TMatrix Matrix() const = 0;

  // Rectangles with elliptic corner radii on all four corners (round corners, opacity 1).
  virtual void FillRect(const TRectF &ARect, float ARadiusX, float ARadiusY) = 0;
  virtual void StrokeRect(const TRectF &ARect, float ARadiusX, float ARadiusY) = 0;
  virtual void DrawLine(QPointF AFrom, QPointF ATo) = 0;
  virtual void FillPath(const THtmlCanvasPath &APath) = 0;
  virtual void IntersectClipRect(const TRectF &ARect) = 0;
  // The source rectangle of the image into the destination with the opacity (0 to 1), fast
  // (unsmoothed) sampling.
  virtual void DrawImage(const QImage &AImage, const TRectF &ASource, const TRectF &ADest, float AOpacity) = 0;
  // The text in the fill colour and the current font, on one line (no wrapping), opacity 1. An
  // rtl direction lays the text out right to left, so neutrals at its ends stay in the run.
  virtual void FillText(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                        THtmlCanvasTextVAlign AVAlign, THtmlTextDirectionKind ADirection) = 0;
  // The text in the fill colour and the current font, broken at word boundaries to the
  // rectangle's width, clipped to the rectangle, opacity 1.
  virtual void FillTextWrapped(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                               THtmlCanvasTextVAlign AVAlign) = 0;
  // Device pixels per unit of the surface drawn on (before the canvas matrix): a bitmap made to be
  // drawn here at this density shows no coarser than the surface.
  virtual float DevicePixelRatio() const { return 1.0f; }
};

// Finite, positive width and height.
bool IsPaintableRect(const TRectF &ARect);
bool IsFiniteRect(const TRectF &ARect);

// Paints on a QPainter that stays owned by the caller and active while the canvas is used.
// Antialiasing is switched on. Text uses the font of the Qt text measurer, scaled to the CSS
// size, so drawn and measured widths agree at fractional sizes. Operations with non-finite
// coordinates or empty rectangles draw nothing.
class THtmlQtCanvas final : public IHtmlCanvas {
public:
  explicit THtmlQtCanvas(QPainter &APainter);
  ~THtmlQtCanvas() override;
  THtmlQtCanvas(const THtmlQtCanvas &) = delete;
  THtmlQtCanvas &operator=(const THtmlQtCanvas &) = delete;

  void Save() override;
  void Restore() override;
  void SetFillSolid(TAlphaColor AColor) override;
  void SetFillLinearGradient(const THtmlLinearGradientStops &AStops, QPointF AStart, QPointF AStop) override;
  void SetStroke(TAlphaColor AColor, float AThickness, bool ADashed) override;
  void SetFontSize(float ASizePx) override;
  void SetFontStyles(uint8_t AStyles) override;
  void SetFontFamily(const QString &AFamily) override;
  THtmlCanvasFill Fill() const override { return FState.Fill; }
  THtmlCanvasStroke Stroke() const override { return FState.Stroke; }
  THtmlCanvasFont Font() const override { return FState.Font; }
  void MultiplyMatrix(const TMatrix &AMatrix) override;
  TMatrix Matrix() const override { return FState.Matrix; }
  void FillRect(const TRectF &ARect, float ARadiusX, float ARadiusY) override;
  void StrokeRect(const TRectF &ARect, float ARadiusX, float ARadiusY) override;
  void DrawLine(QPointF AFrom, QPointF ATo) override;
  void FillPath(const THtmlCanvasPath &APath) override;
  void IntersectClipRect(const TRectF &ARect) override;
  void DrawImage(const QImage &AImage, const TRectF &ASource, const TRectF &ADest, float AOpacity) override;
  void FillText(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign, THtmlCanvasTextVAlign AVAlign,
                THtmlTextDirectionKind ADirection) override;
  void FillTextWrapped(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                       THtmlCanvasTextVAlign AVAlign) override;
  float DevicePixelRatio() const override;

private:
  struct TState {
    THtmlCanvasFill Fill;
    THtmlCanvasStroke Stroke;
    THtmlCanvasFont Font;
    TMatrix Matrix;
  };
  // The text font as the painter resolved it for its device, kept for the last style bits and
  // family: building and resolving a font for every text cost more than laying the text out.
  const QFont &TextFont(uint8_t AStyles, const QString &AFamily);
  QPainter &FPainter;
  TState FState;
  std::vector<TState> FSaved;
  int FPainterSaves = 0;
  bool FTextFontValid = false;
  uint8_t FTextFontStyles = 0;
  QString FTextFontFamily;
  QFont FTextFont;
  // Texts laid out in the text font, by text, font and direction (null: let drawText do it).
  std::shared_ptr<const THtmlQtCanvasTextLine> TextLine(const QFont &AFont, const QString &AText,
                                                        const QTextOption &AOption);
  std::unique_ptr<THtmlQtCanvasTextLines> FTextLines;
};

enum class THtmlCanvasOpKind : uint8_t {
  hcoSave, hcoRestore, hcoSetFill, hcoSetStroke, hcoSetFont, hcoFillRect, hcoStrokeRect, hcoDrawLine, hcoFillPath,
  hcoIntersectClip, hcoDrawImage, hcoFillText, hcoMultiplyMatrix
};

// One recorded operation. Drawing operations carry the fill, stroke or font in effect; the
// fields an operation does not use keep their defaults.
struct THtmlCanvasOp {
  THtmlCanvasOpKind Kind = THtmlCanvasOpKind::hcoSave;
  TRectF Rect;          // FillRect, StrokeRect, IntersectClip, FillText, DrawImage (destination)
  TRectF SourceRect;    // DrawImage
  QSize ImageSize;      // DrawImage
  float Opacity = 1;    // DrawImage
  float RadiusX = 0;
  float RadiusY = 0;
  QPointF From;         // DrawLine
  QPointF To;
  THtmlCanvasPath Path; // FillPath
  THtmlCanvasFill Fill;
  THtmlCanvasStroke Stroke;
  THtmlCanvasFont Font;
  QString Text;
  THtmlCanvasTextAlign Align = THtmlCanvasTextAlign::hctaLeading;
  THtmlCanvasTextVAlign VAlign = THtmlCanvasTextVAlign::hctvTop;
  THtmlTextDirectionKind Direction = THtmlTextDirectionKind::mtdAuto;
  bool WordWrap = false;  // FillText: FillTextWrapped
  TMatrix Matrix;         // MultiplyMatrix
  bool operator==(const THtmlCanvasOp &) const = default;
  // One line: the kind and the values that matter for it, numbers with at most 3 decimals,
  // colours as #aarrggbb, e.g. "fillRect 0 0 100 50 r=4,4 solid #ffff0000".
  QString ToText() const;
};

// Records every operation in order and keeps the state the getters report.
class THtmlRecordingCanvas final : public IHtmlCanvas {
public:
  void Save() override;
  void Restore() override;
  void SetFillSolid(TAlphaColor AColor) override;
  void SetFillLinearGradient(const THtmlLinearGradientStops &AStops, QPointF AStart, QPointF AStop) override;
  void SetStroke(TAlphaColor AColor, float AThickness, bool ADashed) override;
  void SetFontSize(float ASizePx) override;
  void SetFontStyles(uint8_t AStyles) override;
  void SetFontFamily(const QString &AFamily) override;
  THtmlCanvasFill Fill() const override { return FFill; }
  THtmlCanvasStroke Stroke() const override { return FStroke; }
  THtmlCanvasFont Font() const override { return FFont; }
  void MultiplyMatrix(const TMatrix &AMatrix) override;
  TMatrix Matrix() const override { return FMatrix; }
  void FillRect(const TRectF &ARect, float ARadiusX, float ARadiusY) override;
  void StrokeRect(const TRectF &ARect, float ARadiusX, float ARadiusY) override;
  void DrawLine(QPointF AFrom, QPointF ATo) override;
  void FillPath(const THtmlCanvasPath &APath) override;
  void IntersectClipRect(const TRectF &ARect) override;
  void DrawImage(const QImage &AImage, const TRectF &ASource, const TRectF &ADest, float AOpacity) override;
  void FillText(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign, THtmlCanvasTextVAlign AVAlign,
                THtmlTextDirectionKind ADirection) override;
  void FillTextWrapped(const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                       THtmlCanvasTextVAlign AVAlign) override;

  const QList<THtmlCanvasOp> &Ops() const { return FOps; }
  // The drawing operations only (fills, strokes, lines, paths, images, text), without the state
  // changes, saves, restores and clips.
  QList<THtmlCanvasOp> DrawOps() const;
  // ToText of every operation, or of the drawing operations only.
  QStringList Lines(bool ADrawsOnly = false) const;
  // True when every rectangle, point and radius recorded is finite.
  bool AllFinite() const;
  void Clear();

private:
  struct TState {
    THtmlCanvasFill Fill;
    THtmlCanvasStroke Stroke;
    THtmlCanvasFont Font;
    TMatrix Matrix;
  };
  QList<THtmlCanvasOp> FOps;
  THtmlCanvasFill FFill;
  THtmlCanvasStroke FStroke;
  THtmlCanvasFont FFont;
  TMatrix FMatrix;
  std::vector<TState> FSaved;
};

} // namespace kivHtml
