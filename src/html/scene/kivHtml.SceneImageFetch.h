#pragma once
// Fetching and decoding the images of shown HTML. The viewer's loader threads call
// FetchAndDecodeImage for each queued key; it takes the bytes from a data: URL, from the disk
// image cache or through the shared resource loader, decodes them (raster formats through
// QImageReader, SVG through QSvgRenderer), replaces the blank first frame of an animated GIF by a
// later frame that shows something, reports the natural size and downscales very large bitmaps.
//
// Decoding is hostile-input work: the image header is read first and sizes above 16,384 pixels a
// side or 256 MiB of pixels are refused before anything is allocated, JPEG decodes straight to at
// most 2048 pixels a side, and SVG documents lose external entities and every <image> that is not
// a data: URL before the renderer sees them, so a mail cannot make the renderer read local files.
//
// Everything here is free of shared state of its own (the loader, the disk cache and the log lock
// themselves), so up to 16 loader threads run it at once. Results are QImages in
// Format_ARGB32_Premultiplied; a null image stands for "no bitmap".
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <cstdint>

#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "platform/rtl/Exception.h"

namespace kivHtml {

// Raised by DecodeImageBytes for bytes the decoder cannot read or refuses (too large).
KIV_DECLARE_EXCEPTION(EHtmlImageDecodeError, Exception)

// Decoder ceilings against decompression bombs.
constexpr int KHtmlImageMaxHeaderSide = 16384;
constexpr int64_t KHtmlImageMaxPixelBytes = int64_t(256) << 20;
// Rasterized SVG, GIF poster canvases and JPEG decodes stay within this many pixels a side.
constexpr int KHtmlImageRasterMaxSide = 2048;
// The poster search reads at most this many frames of an animation (the total duration is summed
// over them); later frames are never decoded.
constexpr int KHtmlGifPosterMaxFrames = 512;

// The image of a URL, or null. ANaturalSize gets the size before downscaling, ADurable whether the
// bytes are (now) in the disk image cache. AAllowRemote is the remote-content permission the fetch
// passes to the loader; ACancel is asked by the loader while it waits. Undecodable bytes raise
// (logged first); a cancelled or failed fetch gives null without raising.
QImage FetchAndDecodeImage(const QString &AUrl, QSizeF &ANaturalSize, bool &ADurable, bool AAllowRemote,
                           const THtmlBrowserCancelQuery &ACancel);

// Null only for no bytes; raises EHtmlImageDecodeError when the bytes cannot be decoded or are
// refused. ANaturalSize (when given) gets the image's own size, also when a JPEG was decoded
// smaller.
QImage DecodeImageBytes(const QByteArray &ABytes, QSizeF *ANaturalSize = nullptr);
// Null for no bytes, unparsable SVG or a root that is not <svg>.
QImage RasterizeSvgBytes(const QByteArray &ABytes);
bool IsGifSignature(const QByteArray &ABytes);
// Whether a frame shows something: over a grid of at most about 48 x 24 samples the luminance
// varies by 12 or more or the alpha by 24 or more.
bool HasVisibleBitmapContent(const QImage &ABitmap);
// The last frame with visible content among five sample times of an animation; null when the
// image is static, has no duration or shows nothing at those times.
QImage ExtractGifPosterFrame(const QByteArray &ABytes);

// The SVG document with external entity declarations, entity references that stay unresolved and
// every <image> whose reference is not a data: URL removed; empty when the text is no well-formed
// XML. ARootName gets the root element's local name.
QByteArray SanitizeSvgBytes(const QByteArray &ABytes, QString *ARootName = nullptr);
// The pixel size an SVG is rasterized at: the root's width and height resolved for a 300 x 150
// viewport at 96 dpi (a missing side follows the view box's aspect ratio, else 100 %), each side
// rounded up and limited to 1..2048. False when the text has no <svg> root.
bool SvgRasterSize(const QByteArray &ABytes, int &AWidth, int &AHeight);

} // namespace kivHtml
