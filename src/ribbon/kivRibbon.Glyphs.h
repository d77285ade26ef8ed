#pragma once
// Glyph bitmaps of an exact pixel size: a glyph of the store is looked up by short name in a list
// of candidate collections, recoloured (accent replaces "currentColor", base replaces "#2F3B46";
// 0 keeps the glyph's own colour), rendered with QSvgRenderer and kept in a process-wide cache.
// Cached bitmaps belong to the cache: callers draw or copy them and never free them.
#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace kivRibbon {

// Square bitmap of the glyph from the first collection that has it; null when none has it, the
// name is blank or the size is 0 or less. Never raises.
const QImage *GlyphBitmap(const QString &AName, const QStringList &ACollections, int ASize, QRgb AAccent,
                          QRgb ABase);
const QImage *GlyphBitmapSized(const QString &AName, const QStringList &ACollections, int AWidth, int AHeight,
                               QRgb AAccent, QRgb ABase);
// Every short name of the store once, sorted case-insensitively.
QStringList AvailableGlyphNames();
// True when a stored short name equals AName ignoring ASCII case (AName is not trimmed).
bool GlyphExists(const QString &AName);

// Uncached rendering; the caller owns the result. Null when the text is empty, a size is 0 or
// less, the text does not parse, or nothing visible results.
std::unique_ptr<QImage> RenderGlyphSvg(const QString &ASvg, int AWidth, int AHeight, QRgb AAccent, QRgb ABase);
std::unique_ptr<QImage> RenderGlyph(const QString &AKey, int AWidth, int AHeight, QRgb AAccent, QRgb ABase);
std::unique_ptr<QImage> RenderSvgText(const QString &ASvg, int AWidth, int AHeight);

QString MakeGlyphKey(const QString &ACollection, const QString &AName);
QString TryGetGlyphSvg(const QString &AKey);

QString ApplyGlyphBaseColor(const QString &AText, QRgb AColor);
QString ReplaceSvgCurrentColor(const QString &AText, QRgb AColor);
QString ColorToSvgHex(QRgb AColor);
qreal ParseSvgLength(const QString &AText);
// The view box's size, else width and height of the root, else 24 x 24.
QSizeF SvgIntrinsicSize(const QString &ASvg);
bool BitmapHasVisiblePixels(const QImage *ABitmap);
QString ResolveGlyphName(const QString &AName);

// Pixel helpers for controls: the device pixel ratio (at least 1), the bitmap edge for a
// logical glyph size, and rectangles snapped to device pixels.
qreal ControlPixelScale(const QWidget *AControl);
int GlyphPixelSize(const QWidget *AControl, qreal ALogicalSize);
QRectF SnapRectToPixels(const QRectF &ARect, qreal AScale);

}  // namespace kivRibbon
