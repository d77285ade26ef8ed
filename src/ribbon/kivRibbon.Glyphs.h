#pragma once
// Glyph bitmaps of an exact pixel size. A glyph of the store is looked up by name in a list of
// candidate collections, its SVG text is recoloured (the base colour replaces "#2F3B46" and fills
// the root, the accent colour replaces "currentColor"; 0 keeps the glyph's own colours), cleaned,
// rendered with QSvgRenderer and kept in a process-wide cache. Cached bitmaps belong to the cache:
// callers draw or copy them and never free them.
//
// SVG text from outside the store (a layout's section glyph map, a control's SvgText) can come
// from a server: it passes the shared guard of platform/gui/SvgGuard.h before it is rendered.
//
// Nothing here raises to its caller: a failure of the SVG engine or of the glyph data gives one
// queued notice per process and switches glyph rendering off.
#include "platform/gui/SvgGuard.h"

#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Exception;
class QPainter;
class QSvgRenderer;
class QWidget;

namespace kivRibbon {

// Settings read on every request and part of the cache key.
extern float GlyphStrokeScale;  // factor on every stroke width; 1
extern float GlyphThinAmount;   // erode radius of the thin variant in target pixels; 0 switches it off
extern int GlyphThinMinSize;    // smallest max(width, height) that gets the thin variant
extern int GlyphThinMaxSize;    // largest max(width, height) that gets the thin variant


// Square bitmap of the glyph from the first collection that has it and renders to something
// visible; null when none has it, the name is blank or a size is 0 or less.
const QImage *GlyphBitmap(const QString &AName, const QStringList &ACollections, int ASize, QRgb AAccent,
                          QRgb ABase);
const QImage *GlyphBitmapSized(const QString &AName, const QStringList &ACollections, int AWidth, int AHeight,
                               QRgb AAccent, QRgb ABase);
// The text under which GlyphBitmapSized caches the bitmap of one glyph key, for example
// "KRSVG_RibbonIconsColor__add|32x32|FFFFFFFF|FF2F3B46|stroke=1|thin=0|thinrange=28-64".
QString GlyphBitmapCacheKey(const QString &AKey, int AWidth, int AHeight, QRgb AAccent, QRgb ABase);
// Number of cached bitmaps.
int GlyphBitmapCacheCount();
// Every glyph name once, in the store's order and case form.
QStringList AvailableGlyphNames();
// True when a glyph name equals AName ignoring ASCII case (AName is not trimmed).
bool GlyphExists(const QString &AName);

// Uncached rendering; the caller owns the result. Null when the text is empty, a size is 0 or
// less, the text does not parse or is refused, or nothing visible results.
std::unique_ptr<QImage> RenderGlyphSvg(const QString &ASvg, int AWidth, int AHeight, QRgb AAccent, QRgb ABase);
std::unique_ptr<QImage> RenderGlyph(const QString &AKey, int AWidth, int AHeight, QRgb AAccent, QRgb ABase);
std::unique_ptr<QImage> RenderSvgText(const QString &ASvg, int AWidth, int AHeight);

QString MakeGlyphKey(const QString &ACollection, const QString &AName);
QString TryGetGlyphSvg(const QString &AKey);

// Text steps, pure functions of their arguments.
QString ApplyGlyphBaseColor(const QString &AText, QRgb AColor);
QString ReplaceSvgCurrentColor(const QString &AText, QRgb AColor);
QString StripSvgMarkup(const QString &AText);
QString ScaleSvgStrokeWidth(const QString &AText, float AFactor);
QString InlineSvgClassFills(const QString &AText);
QString ResolveSvgPatternFills(const QString &AText);

QString ColorToSvgHex(QRgb AColor);
float ParseSvgLength(const QString &AText);
// The view box's size, else width and height of the root, else 24 x 24.
QSizeF SvgIntrinsicSize(const QString &ASvg);
// Uniform scale, centred, nothing cut off.
void FitSvgToRect(QPainter *ACanvas, const QSizeF &ASource, qreal AWidth, qreal AHeight);
// The thinned rendering (eroded at four times the size, then Catmull-Rom resampled); null unless
// GlyphThinAmount > 0 and max(w, h) lies in the thin size range.
std::unique_ptr<QImage> RenderThinSvgImage(QSvgRenderer *ADocument, const QSizeF &ASource, int AWidth, int AHeight);
bool BitmapHasVisiblePixels(const QImage *ABitmap);
QString ResolveGlyphName(const QString &AName);
void EnsureGlyphNameCache();
// Shortest decimal form of a float with a point ("1", "0.5").
QString GlyphSettingText(float AValue);

// Notices: the first queues one non-modal message box (or the sink's call); every call switches
// rendering off.
void NotifyGlyphBackendUnavailable(const QString &AMessage, const Exception *AError);
void NotifySkiaUnavailable(const Exception *AError);
void NotifyGlyphDataUnavailable(const Exception *AError);
void NotifyGlyphBackendFailed(const Exception *AError);
QString SkiaRuntimeFileName();
// Receives the notice text instead of the message box when set (tests).
extern std::function<void(const QString &AText)> GlyphNoticeSink;
bool GlyphRenderingDisabled();
// Tests: clears the flags, the name cache and the bitmap cache.
void ResetGlyphRendererForTests();

// Pixel helpers for controls: the device pixel ratio times the magnification of a scaling
// graphics view the control is drawn through (at least 1), the bitmap edge for a
// logical glyph size, rectangles snapped to device pixels, and solid arrow triangles
// (direction 0 up, 1 down, 2 left, 3 right; other values down).
qreal ControlPixelScale(const QWidget *AControl);
int GlyphPixelSize(const QWidget *AControl, qreal ALogicalSize);
QRectF SnapRectToPixels(const QRectF &ARect, qreal AScale);
void FillArrow(const QWidget *AControl, QPainter *ACanvas, const QPointF &ACentre, qreal AWidth, qreal AHeight,
               int ADirection, QRgb AColor, qreal AOpacity);

}  // namespace kivRibbon
