// Image fetch and decode for the viewer's loader threads.
#include "html/scene/kivHtml.SceneImageFetch.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

namespace {

const QString KImageChannel = QStringLiteral("MAILHTML");

// The log switch is tested in here, so a caller has already paid for building AText when logging
// is off.
void ImageLog(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(KImageChannel, AText);
}

// Bounds a URL in a log line to its first 180 UTF-16 units; a shorter text passes unchanged.
QString Cut180(const QString &AText) { return AText.left(180); }

QString YesNo(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

// QImageReader's allocation ceiling is process-wide; it is set once, before the first decode, so
// loader threads never write it while others read it.
void EnsureImageAllocationLimit()
{
  static std::once_flag once;
  // The limit is given to Qt in megabytes, so the byte ceiling is shifted down by 20 bits: 256 <<
  // 20 bytes becomes 256.
  std::call_once(once, [] { QImageReader::setAllocationLimit(int(KHtmlImageMaxPixelBytes >> 20)); });
}

// The raster formats mail images use. Other plug-ins (TIFF, TGA, MNG, ...) stay out of reach of
// mail content, and SVG must never come through the raster path: it would skip the sanitizer.
bool IsAcceptedRasterFormat(const QByteArray &AFormat)
{
  const QByteArray f = AFormat.toLower();
  return f == "png" || f == "jpeg" || f == "jpg" || f == "gif" || f == "bmp" || f == "ico" || f == "cur" ||
         f == "webp";
}

// An invalid size means the reader could not tell the dimensions; that counts as not oversized,
// and the allocation limit remains as the bound during decoding.
bool IsOversizedHeader(QSize ASize)
{
  if (!ASize.isValid())
    return false;
  if (ASize.width() > KHtmlImageMaxHeaderSide || ASize.height() > KHtmlImageMaxHeaderSide)
    return true;
  // The product needs 64 bits, since 16384 x 16384 x 4 is 1 GiB times one and a further factor
  // would leave the int range. The test is strict: 8192 x 8192 x 4 is exactly 256 MiB and passes.
  return int64_t(ASize.width()) * int64_t(ASize.height()) * 4 > KHtmlImageMaxPixelBytes;
}

// Scales by the smaller of the two ratios so that both sides fit. It also enlarges a size below
// AMaxSide, so the caller tests for that first, and both sides must be non-zero because they are
// divisors.
QSize FitWithin(QSize ASize, int AMaxSide)
{
  const double scale = std::min(double(AMaxSide) / ASize.width(), double(AMaxSide) / ASize.height());
  // 8000 x 1000 with a limit of 2048 gives scale 0.256 and 2048 x 256. The floor of 1 matters for
  // thin images: 10000 x 2 would round to a height of 0.
  return QSize(std::max(1, int(std::lround(ASize.width() * scale))),
               std::max(1, int(std::lround(ASize.height() * scale))));
}

// Converts in place and leaves a null image alone. Callers test for null again afterwards, because
// the conversion may need a new buffer.
void ToPremultiplied(QImage &AImage)
{
  if (!AImage.isNull() && AImage.format() != QImage::Format_ARGB32_Premultiplied)
    AImage.convertTo(QImage::Format_ARGB32_Premultiplied);
}

// The content type without parameters, trimmed.
QString BareContentType(const QString &AContentType)
{
  // "image/svg+xml; charset=utf-8" becomes "image/svg+xml"; a text without a semicolon is just
  // trimmed.
  const qsizetype semi = AContentType.indexOf(u';');
  return (semi >= 0 ? AContentType.left(semi) : AContentType).trimmed();
}

// Either sign is enough: the declared type or the ending of the final URL. An address such as
// "logo.svg?v=2" does not end in ".svg" and therefore depends on its type.
bool IsSvgResource(const QString &AContentType, const QString &AFinalUrl)
{
  return BareContentType(AContentType).compare(u"image/svg+xml", Qt::CaseInsensitive) == 0 ||
         AFinalUrl.trimmed().endsWith(u".svg", Qt::CaseInsensitive);
}

// Natural size before downscaling: the decoder's own size when it decoded smaller (JPEG), else the
// bitmap's.
void NaturalSizeStep(QImage &ABitmap, QSizeF ADecoderNatural, QSizeF &ANaturalSize)
{
  // SVG callers pass an unset size, whose sides are not positive, so the rasterized bitmap's own
  // size is reported for them.
  if (ADecoderNatural.width() > 0 && ADecoderNatural.height() > 0)
    ANaturalSize = ADecoderNatural;
  else
    ANaturalSize = QSizeF(ABitmap.width(), ABitmap.height());
  // This has to follow the size assignment above, as it may replace the bitmap by a smaller one.
  DownscaleLargeBitmap(ABitmap);
}

// --- GIF structure: frame count and delays, read without decoding pixels.
struct TGifFrameTimes {
  // The logical screen size from the GIF header, used by the poster search when the image reader
  // reports no size.
  int Width = 0, Height = 0;
  // One entry for each image block found, in file order; 0 where no delay preceded the image.
  std::vector<int> DelaysMs;
};

// Walks the block structure with i as the read position, skipping colour tables and compressed
// data by their lengths. A file that ends early still yields the frames found so far; false means
// no signature, too few bytes or no image block.
bool ReadGifFrameTimes(const QByteArray &ABytes, TGifFrameTimes &ATimes)
{
  const auto *p = reinterpret_cast<const uint8_t *>(ABytes.constData());
  const qsizetype n = ABytes.size();
  // 13 bytes are the 6-byte signature plus the 7-byte screen descriptor, so the fixed offsets up
  // to p[10] below are within the data.
  if (!IsGifSignature(ABytes) || n < 13)
    return false;
  ATimes.Width = p[6] | (p[7] << 8);
  ATimes.Height = p[8] | (p[9] << 8);
  qsizetype i = 13;
  // The low three bits give the colour table size as a power of two: value 7 means 256 entries of
  // 3 bytes, 768 bytes to skip.
  if (p[10] & 0x80)
    i += 3 * (qsizetype(1) << ((p[10] & 7) + 1));
  // Skips data sub-blocks from i; false when the bytes end first.
  const auto skipSubBlocks = [&]() {
    while (i < n) {
      const int size = p[i++];
      if (size == 0)
        return true;
      // A size that points beyond the data moves i past n; the loop condition then ends the walk
      // with false, before another byte is read.
      i += size;
    }
    return false;
  };
  int pendingDelay = 0;
  // The frame cap bounds both the list and the work spent on a file with very many tiny frames.
  while (i < n && int(ATimes.DelaysMs.size()) < KHtmlGifPosterMaxFrames) {
    const uint8_t b = p[i++];
    if (b == 0x3B)
      break;
    if (b == 0x21) {
      if (i >= n)
        break;
      const uint8_t label = p[i++];
      // The delay is a little-endian count of hundredths of a second, so a stored 10 becomes 100
      // ms. i stays on the size byte, because skipSubBlocks must start there to pass this block
      // and its terminator.
      if (label == 0xF9 && i + 4 < n && p[i] >= 4)
        pendingDelay = (p[i + 2] | (p[i + 3] << 8)) * 10;
      if (!skipSubBlocks())
        break;
    } else if (b == 0x2C) {
      // The image descriptor has 9 bytes after its separator, and the last of them, at i + 8,
      // holds the local colour table flags.
      if (i + 9 > n)
        break;
      const uint8_t packed = p[i + 8];
      i += 9;
      if (packed & 0x80)
        i += 3 * (qsizetype(1) << ((packed & 7) + 1));
      i += 1; // LZW minimum code size
      // A local colour table may claim more bytes than are left; such an image is not counted.
      if (i > n)
        break;
      const bool complete = skipSubBlocks();
      // An image whose data is cut off is still counted before the walk stops. The delay is then
      // cleared because a control block applies to the one image that follows it.
      ATimes.DelaysMs.push_back(pendingDelay);
      pendingDelay = 0;
      if (!complete)
        break;
    } else {
      break;
    }
  }
  return !ATimes.DelaysMs.empty();
}

// --- SVG lengths.
bool ParseSvgLength(const QString &AText, double AReference, double &AValue)
{
  // Splits the text into a leading number and a unit, and returns pixels at 96 dpi. AReference is
  // the length that 100 % stands for.
  const QString t = AText.trimmed();
  qsizetype end = 0;
  // An "e" belongs to the number only when a digit or sign follows. "1e2" is read as 100, while
  // "2em" stops after the 2 and keeps "em" as its unit, giving 32.
  while (end < t.size() && (t[end].isDigit() || t[end] == u'.' || t[end] == u'-' || t[end] == u'+' ||
                            ((t[end] == u'e' || t[end] == u'E') && end + 1 < t.size() &&
                             (t[end + 1].isDigit() || t[end + 1] == u'-' || t[end + 1] == u'+'))))
    ++end;
  bool ok = false;
  const double number = t.left(end).toDouble(&ok);
  // A text without a leading number, such as "auto", fails here because the empty string does not
  // convert; negative lengths are refused too.
  if (!ok || !std::isfinite(number) || number < 0)
    return false;
  const QString unit = t.mid(end).trimmed().toLower();
  // Pixels per unit: 72pt, 1in and 2.54cm each come to 96, and "50%" of a reference of 300 comes
  // to 150. With no font at hand, em and ex use fixed sizes of 16 and 8.
  double factor = 1;
  if (unit.isEmpty() || unit == u"px")
    factor = 1;
  else if (unit == u"%")
    factor = AReference / 100.0;
  else if (unit == u"pt")
    factor = 96.0 / 72.0;
  else if (unit == u"pc")
    factor = 16;
  else if (unit == u"in")
    factor = 96;
  else if (unit == u"cm")
    factor = 96 / 2.54;
  else if (unit == u"mm")
    factor = 96 / 25.4;
  else if (unit == u"em")
    factor = 16;
  else if (unit == u"ex")
    factor = 8;
  else
    return false;
  AValue = number * factor;
  // The multiplication can overflow to infinity. AValue has been written by then, so callers must
  // go by the return value.
  return std::isfinite(AValue);
}

int ClampRasterSide(double AValue)
{
  // NaN and infinity are caught here, before a conversion to int that would be undefined for them.
  if (!std::isfinite(AValue) || AValue < 1)
    return 1;
  // Tested before the cast below, so a huge double is not converted to int.
  if (AValue >= KHtmlImageRasterMaxSide)
    return KHtmlImageRasterMaxSide;
  // Rounds up so that a fractional edge keeps its pixel: 100.2 becomes 101. The small subtraction
  // absorbs floating-point noise, so 100.0000000001 stays 100.
  return std::clamp(int(std::ceil(AValue - 1e-9)), 1, KHtmlImageRasterMaxSide);
}

bool HasRasterSignature(const QByteArray &ABytes)
{
  // Only the leading bytes are compared. For WebP the four bytes after "RIFF" hold a length, so
  // the second tag is looked for at offset 8.
  return ABytes.startsWith("\x89PNG") || ABytes.startsWith("\xFF\xD8\xFF") || ABytes.startsWith("GIF8") ||
         ABytes.startsWith("BM") || (ABytes.startsWith("RIFF") && ABytes.mid(8, 4) == "WEBP");
}

// An <image> keeps only a data: URL whose bytes are a raster image (the renderer hands embedded
// bytes to the image plug-ins by content, which would include SVG again).
bool IsSafeSvgImageReference(const QString &AHref)
{
  const QString href = AHref.trimmed();
  if (!href.startsWith(u"data:", Qt::CaseInsensitive))
    return false;
  // The declared type is filled in but not consulted, because the decision rests on the decoded
  // bytes. The usual image byte cap applies to embedded data as well.
  QByteArray bytes;
  QString mime;
  if (!TryParseDataUrl(href, bytes, mime, ResourceKindByteCap(THtmlBrowserResourceKind::hbrkImage)))
    return false;
  return HasRasterSignature(bytes);
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool IsGifSignature(const QByteArray &ABytes)
{
  // Matches "GIF87a" and "GIF89a". The size test comes first because bytes 4 and 5 are indexed.
  return ABytes.size() > 5 && ABytes.startsWith("GIF8") && (ABytes[4] == '7' || ABytes[4] == '9') &&
         ABytes[5] == 'a';
}

bool HasVisibleBitmapContent(const QImage &ABitmap)
{
  if (ABitmap.isNull() || ABitmap.width() <= 0 || ABitmap.height() <= 0)
    return false;
  // A copy that shares the pixels until it is converted, so the caller's image keeps its format.
  QImage image = ABitmap;
  ToPremultiplied(image);
  if (image.isNull())
    return false;
  const int w = image.width(), h = image.height();
  // A 960 x 480 image is sampled at every 20th column and row, 48 x 24 points. The minimum of 1
  // keeps the loops moving for small images.
  const int stepX = std::max(1, w / 48), stepY = std::max(1, h / 24);
  int minLum = 255, maxLum = 0, minAlpha = 255, maxAlpha = 0;
  for (int y = 0; y < h; y += stepY) {
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < w; x += stepX) {
      const QRgb px = row[x];
      // The weights 77, 150 and 29 add up to 256, so the shift by 8 brings the sum back to 0..255.
      // The colours are premultiplied, so a fully transparent pixel counts as 0.
      const int lum = (77 * qRed(px) + 150 * qGreen(px) + 29 * qBlue(px)) >> 8;
      minLum = std::min(minLum, lum);
      maxLum = std::max(maxLum, lum);
      minAlpha = std::min(minAlpha, qAlpha(px));
      maxAlpha = std::max(maxAlpha, qAlpha(px));
    }
  }
  // What counts is variation, not brightness: a uniformly white, black or transparent image has a
  // spread of 0 and shows nothing.
  return maxLum - minLum >= 12 || maxAlpha - minAlpha >= 24;
}

QImage ExtractGifPosterFrame(const QByteArray &ABytes)
{
  TGifFrameTimes times;
  if (!ReadGifFrameTimes(ABytes, times) || times.DelaysMs.size() < 2)
    return QImage();
  int64_t duration = 0;
  for (int d : times.DelaysMs)
    duration += d;
  // When every delay is 0 there is no timeline to sample, so the caller keeps the first frame.
  if (duration <= 0)
    return QImage();
  EnsureImageAllocationLimit();
  QBuffer buffer;
  buffer.setData(ABytes);
  if (!buffer.open(QIODevice::ReadOnly))
    return QImage();
  QImageReader reader(&buffer, "gif");
  reader.setAutoTransform(false);
  const QSize header = reader.size();
  // Both sizes are checked, the reader's and the one parsed above, before the canvas is allocated
  // or a frame decoded.
  if (IsOversizedHeader(header) || IsOversizedHeader(QSize(times.Width, times.Height)))
    return QImage();
  const QSize logical = header.isValid() ? header : QSize(times.Width, times.Height);
  const int width = std::clamp(logical.width(), 1, KHtmlImageRasterMaxSide);
  const int height = std::clamp(logical.height(), 1, KHtmlImageRasterMaxSide);
  // A quarter of the duration, held between 40 and 200 ms. A duration of 1000 ms gives samples at
  // 200, 400, 600, 800 and 999; one of 100 ms gives 40, 80 and 99.
  const int64_t step = std::min<int64_t>(std::max<int64_t>(duration / 4, 40), 200);

  QImage result;
  int frameIndex = -1;  // the frame last read
  int64_t frameStart = 0, frameEnd = 0;
  QImage frame;
  // Starts at 1 because time 0 would be the first frame, which the caller has already found blank.
  for (int i = 1; i <= 5; ++i) {
    const int64_t t = std::min<int64_t>(i * step, duration - 1);
    if (t <= 0)
      break;
    // Read on until the frame shown at t.
    bool ok = true;
    // Sample times rise, so the sequential reader is not rewound and no frame is decoded twice. A
    // frame with delay 0 ends where it starts and is passed over.
    while (frameIndex < 0 || t >= frameEnd) {
      // Running out of known delays or a failed read ends the whole search; a poster found at an
      // earlier time is still returned.
      if (frameIndex + 1 >= int(times.DelaysMs.size()) || !reader.read(&frame)) {
        ok = false;
        break;
      }
      ++frameIndex;
      frameStart = frameIndex == 0 ? 0 : frameEnd;
      frameEnd = frameStart + times.DelaysMs[size_t(frameIndex)];
    }
    if (!ok || frame.isNull())
      break;
    // A fresh canvas for each sample, so a result kept from an earlier time is not painted over.
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
      break;
    canvas.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the canvas pixels are examined.
      QPainter painter(&canvas);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(QRectF(0, 0, width, height), frame);
    }
    // Later samples overwrite earlier ones, so the last visible frame wins.
    if (HasVisibleBitmapContent(canvas))
      result = canvas;
    // The last millisecond has been sampled; further rounds would be clamped to the same time.
    if (t >= duration - 1)
      break;
  }
  return result;
}

QImage DecodeImageBytes(const QByteArray &ABytes, QSizeF *ANaturalSize)
{
  // Cleared first, so a caller that catches the exception does not see a stale size.
  if (ANaturalSize)
    *ANaturalSize = QSizeF();
  if (ABytes.isEmpty())
    return QImage();
  EnsureImageAllocationLimit();
  QBuffer buffer;
  buffer.setData(ABytes);
  if (!buffer.open(QIODevice::ReadOnly))
    throw EHtmlImageDecodeError(QStringLiteral("image bytes cannot be read"));
  QImageReader reader(&buffer);
  // Stored orientation is not applied, so the decoded pixels keep the width and height order of
  // the header size used below.
  reader.setAutoTransform(false);
  // The bytes decide the format, which the accepted list then checks before size and pixels are
  // read.
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format.isEmpty() || !IsAcceptedRasterFormat(format))
    throw EHtmlImageDecodeError(QStringLiteral("unsupported image format"));
  const QSize header = reader.size();
  if (IsOversizedHeader(header))
    throw EHtmlImageDecodeError(QStringLiteral("image too large: %1x%2").arg(header.width()).arg(header.height()));
  const QByteArray lower = format.toLower();
  // JPEG can be reduced while it is decoded, which avoids allocating the full bitmap: 4000 x 3000
  // is read as 2048 x 1536. Other formats are decoded at full size.
  if ((lower == "jpeg" || lower == "jpg") && header.isValid() &&
      (header.width() > KHtmlImageRasterMaxSide || header.height() > KHtmlImageRasterMaxSide))
    reader.setScaledSize(FitWithin(header, KHtmlImageRasterMaxSide));
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    const QString why = reader.errorString();
    throw EHtmlImageDecodeError(why.isEmpty() ? QStringLiteral("image cannot be decoded") : why);
  }
  // The header size was taken before setScaledSize, so a reduced JPEG still reports its original
  // 4000 x 3000.
  if (ANaturalSize)
    *ANaturalSize = header.isValid() && !header.isEmpty() ? QSizeF(header) : QSizeF(image.size());
  ToPremultiplied(image);
  if (image.isNull())
    throw EHtmlImageDecodeError(QStringLiteral("image cannot be converted"));
  // Blankness matters for GIF alone; a uniform image in another format is returned as it is.
  if (!IsGifSignature(ABytes) || HasVisibleBitmapContent(image))
    return image;
  // This decodes the animation a second time from the start. A static or wholly blank GIF yields
  // no poster and keeps its first frame.
  QImage poster = ExtractGifPosterFrame(ABytes);
  if (poster.isNull())
    return image;
  ImageLog(QStringLiteral("animated GIF empty first frame replaced by meaningful poster"));
  return poster;
}

// Copies the document token by token into a new one and leaves out what must not reach the
// renderer.
QByteArray SanitizeSvgBytes(const QByteArray &ABytes, QString *ARootName)
{
  if (ARootName)
    ARootName->clear();
  QXmlStreamReader reader(ABytes);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  // The number of open elements within a dropped <image>, itself included. A child raises it from
  // 1 to 2 and its end tag lowers it again; the end tag of the <image> brings it to 0 and is
  // swallowed too, keeping the output balanced.
  int skipDepth = 0;
  bool rootSeen = false;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (reader.hasError())
      break;
    if (skipDepth > 0) {
      if (token == QXmlStreamReader::StartElement)
        ++skipDepth;
      else if (token == QXmlStreamReader::EndElement)
        --skipDepth;
      continue;
    }
    switch (token) {
    case QXmlStreamReader::DTD:
    case QXmlStreamReader::EntityReference:
    case QXmlStreamReader::ProcessingInstruction:
      // The reader has already put internal entities' text in place; a declaration left in the
      // output would let the renderer resolve external ones, and an unresolved reference names one.
      continue;
    case QXmlStreamReader::StartElement: {
      if (!rootSeen) {
        rootSeen = true;
        if (ARootName)
          *ARootName = reader.name().toString();
      }
      // name() is the local name, so a prefixed image element is caught as well.
      if (reader.name() == u"image") {
        bool safe = true;
        // Each href is tested whatever its namespace, so a plain and an xlink form must both pass.
        // An <image> without an href stays.
        for (const QXmlStreamAttribute &a : reader.attributes())
          if (a.name() == u"href" && !IsSafeSvgImageReference(a.value().toString()))
            safe = false;
        if (!safe) {
          skipDepth = 1;
          continue;
        }
      }
      writer.writeCurrentToken(reader);
      break;
    }
    default:
      writer.writeCurrentToken(reader);
      break;
    }
  }
  // All or nothing: after a parse error the part already written is discarded.
  if (reader.hasError() || !rootSeen)
    return QByteArray();
  return out;
}

bool SvgRasterSize(const QByteArray &ABytes, int &AWidth, int &AHeight)
{
  AWidth = AHeight = 0;
  QXmlStreamReader reader(ABytes);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement)
      continue;
    // The decision falls at the first start element; nothing after the root tag is parsed.
    if (reader.name() != u"svg")
      return false;
    const QXmlStreamAttributes attrs = reader.attributes();
    double w = 0, h = 0;
    // The last number is what a percentage refers to: width="50%" gives 150. A length that cannot
    // be parsed is treated like a missing attribute.
    const bool haveW = attrs.hasAttribute(QStringLiteral("width")) &&
                       ParseSvgLength(attrs.value(QStringLiteral("width")).toString(), 300, w);
    const bool haveH = attrs.hasAttribute(QStringLiteral("height")) &&
                       ParseSvgLength(attrs.value(QStringLiteral("height")).toString(), 150, h);
    double vbW = 0, vbH = 0;
    {
      QString vb = attrs.value(QStringLiteral("viewBox")).toString();
      // Numbers may be separated by commas or blanks, so "0,0,200,100" and "0 0 200 100" give the
      // same four parts.
      vb.replace(u',', u' ');
      const QStringList parts = vb.split(u' ', Qt::SkipEmptyParts);
      if (parts.size() == 4) {
        bool ok1 = false, ok2 = false;
        vbW = parts[2].toDouble(&ok1);
        vbH = parts[3].toDouble(&ok2);
        // One bad side discards both, so haveRatio guarantees a positive divisor below.
        if (!ok1 || !ok2 || !(vbW > 0) || !(vbH > 0) || !std::isfinite(vbW) || !std::isfinite(vbH))
          vbW = vbH = 0;
      }
    }
    const bool haveRatio = vbW > 0 && vbH > 0;
    // With neither side given the width is 300: a 200 x 100 view box gives 300 x 150, a square one
    // 300 x 300.
    if (!haveW && !haveH) {
      w = 300;
      h = haveRatio ? 300 * vbH / vbW : 150;
    } else if (!haveW) {
      // A height of 50 with a 200 x 100 view box gives a width of 100.
      w = haveRatio ? h * vbW / vbH : 300;
    } else if (!haveH) {
      h = haveRatio ? w * vbH / vbW : 150;
    }
    AWidth = ClampRasterSide(w);
    AHeight = ClampRasterSide(h);
    return true;
  }
  // Reached when the text ends or breaks before a first element.
  return false;
}

QImage RasterizeSvgBytes(const QByteArray &ABytes)
{
  if (ABytes.isEmpty())
    return QImage();
  QString root;
  // The sanitized copy, not ABytes, is used for measuring and rendering alike, so the renderer
  // sees nothing that was removed.
  const QByteArray clean = SanitizeSvgBytes(ABytes, &root);
  if (clean.isEmpty() || root != u"svg")
    return QImage();
  int width = 0, height = 0;
  if (!SvgRasterSize(clean, width, height))
    return QImage();
  // Images embedded in the SVG are decoded inside the renderer, so the limit must be in place
  // before it is built.
  EnsureImageAllocationLimit();
  QSvgRenderer renderer(clean);
  if (!renderer.isValid())
    return QImage();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull())
    return QImage();
  // A new QImage has undefined pixels, and whatever the drawing leaves uncovered has to be
  // transparent.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, width, height));
  // The painter refers to the image and must be finished before the image is handed out.
  painter.end();
  return image;
}

// ---------------------------------------------------------------------------------------------

QImage FetchAndDecodeImage(const QString &AUrl, QSizeF &ANaturalSize, bool &ADurable, bool AAllowRemote,
                           const THtmlBrowserCancelQuery &ACancel)
{
  // Both outputs are reset first, so early returns leave no values from an earlier call.
  ANaturalSize = QSizeF(0, 0);
  ADurable = false;
  if (AUrl.trimmed().isEmpty())
    return QImage();
  const QString url = NormalizeImageUrl(AUrl);
  const QString low = url.toLower();
  // Tested on the normalized URL, so "//host/a.png", completed to https, counts as remote.
  const bool remote = low.startsWith(u"http://") || low.startsWith(u"https://");

  if (low.startsWith(u"data:image/")) {
    const qsizetype comma = url.indexOf(u',');
    if (comma < 0)
      return QImage();
    // Only the part before the comma is searched for the type, so text inside the payload cannot
    // turn a raster image into an SVG.
    const QString media = low.left(comma);
    QByteArray bytes;
    QString mime;
    if (!TryParseDataUrl(url, bytes, mime, ResourceKindByteCap(THtmlBrowserResourceKind::hbrkImage)))
      return QImage();
    const bool svg = media.contains(u"image/svg+xml");
    QSizeF natural;
    QImage bitmap = svg ? RasterizeSvgBytes(bytes) : DecodeImageBytes(bytes, &natural);
    if (bitmap.isNull())
      return QImage();
    NaturalSizeStep(bitmap, natural, ANaturalSize);
    ImageLog(svg ? QStringLiteral("image svg data-url rasterized ok") : QStringLiteral("image data-url loaded ok"));
    return bitmap;
  }

  THtmlBrowserResourceLoader &loader = SharedBrowserResourceLoader();
  const THtmlBrowserFetchPolicy policy(AAllowRemote);
  // Decodes fetched bytes the way their type asks; natural size and durability as the fetch
  // path reports them.
  const auto decodeFetched = [&](const QByteArray &ABytes, const QString &AFinalUrl, const QString &AType,
                                 QSizeF &ANatural) {
    QImage bitmap;
    // An SVG that does not rasterize falls through to the raster decoder, so a PNG served under an
    // SVG type still loads.
    if (IsSvgResource(AType, AFinalUrl))
      bitmap = RasterizeSvgBytes(ABytes);
    if (bitmap.isNull())
      bitmap = DecodeImageBytes(ABytes, &ANatural);
    return bitmap;
  };

  const bool schemeUrl = remote || low.startsWith(u"file://");
  // A name without one of the schemes above enters this branch only when the loader can map it to
  // a local file.
  if (schemeUrl || !loader.ResolveLocalFilePath(url).isEmpty()) {
    try {
      if (remote) {
        QByteArray bytes;
        QString finalUrl, contentType;
        if (TryLoadPersistentImage(url, bytes, finalUrl, contentType)) {
          QImage bitmap;
          QSizeF natural;
          try {
            bitmap = decodeFetched(bytes, finalUrl, contentType, natural);
          } catch (...) {
            // A failure on cached bytes is treated as a miss, not an error: the entry is removed
            // below and the URL is fetched again.
            bitmap = QImage();
          }
          if (!bitmap.isNull() && bitmap.width() > 0 && bitmap.height() > 0) {
            NaturalSizeStep(bitmap, natural, ANaturalSize);
            ADurable = true;
            ImageLog(QStringLiteral("image persistent-cache hit bytes=%1 url=%2").arg(bytes.size()).arg(Cut180(AUrl)));
            return bitmap;
          }
          RemovePersistentImage(url);
        }
      }
      QByteArray bytes;
      QString finalUrl, contentType;
      if (loader.FetchBytes(url, bytes, finalUrl, contentType, THtmlBrowserResourceKind::hbrkImage, QString(), policy,
                            ACancel) &&
          !bytes.isEmpty()) {
        const QString type = contentType.trimmed();
        // The declared type is merely logged, because servers mislabel images and the decoder goes
        // by content.
        if (!type.isEmpty() && !type.startsWith(u"image/", Qt::CaseInsensitive))
          ImageLog(QStringLiteral("image resource non-image mime, decode anyway bytes=%1 contentType=%2 url=%3")
                       .arg(bytes.size())
                       .arg(type, Cut180(AUrl)));
        // Done here rather than through decodeFetched because an SVG has its own log line; if it
        // fails, the raster decoder below gets the bytes.
        if (IsSvgResource(contentType, finalUrl)) {
          QImage bitmap = RasterizeSvgBytes(bytes);
          if (!bitmap.isNull()) {
            NaturalSizeStep(bitmap, QSizeF(), ANaturalSize);
            // Bytes are stored after they have decoded, so what cannot be shown does not enter the
            // disk cache from here. Local files are not stored and leave ADurable false.
            if (remote)
              ADurable = StorePersistentImage(url, finalUrl, contentType, bytes);
            ImageLog(QStringLiteral("image svg resource rasterized ok bytes=%1 durable=%2 url=%3 final=%4")
                         .arg(bytes.size())
                         .arg(YesNo(ADurable), Cut180(AUrl), Cut180(finalUrl)));
            return bitmap;
          }
        }
        QSizeF natural;
        QImage bitmap = DecodeImageBytes(bytes, &natural);
        if (!bitmap.isNull()) {
          NaturalSizeStep(bitmap, natural, ANaturalSize);
          if (remote)
            ADurable = StorePersistentImage(url, finalUrl, contentType, bytes);
          ImageLog(QStringLiteral("image resource loaded ok bytes=%1 size=%2x%3 durable=%4 contentType=%5 url=%6 final=%7")
                       .arg(bytes.size())
                       .arg(int(ANaturalSize.width()))
                       .arg(int(ANaturalSize.height()))
                       .arg(YesNo(ADurable), type, Cut180(AUrl), Cut180(finalUrl)));
          return bitmap;
        }
      }
      // Reached when the fetch failed, was cancelled or gave no bytes; non-empty bytes that cannot
      // be decoded raise above instead.
      ImageLog(QStringLiteral("image resource load failed contentType=%1 url=%2").arg(contentType.trimmed(), Cut180(AUrl)));
      return QImage();
    } catch (const Exception &e) {
      ImageLog(QStringLiteral("image resource exception: %1: %2 url=%3").arg(e.ClassName(), e.Message(), Cut180(AUrl)));
      // Rethrown with its original type after logging, so the caller can still tell the kinds of
      // failure apart.
      throw;
    } catch (const std::exception &e) {
      ImageLog(QStringLiteral("image resource exception: std::exception: %1 url=%2")
                   .arg(QString::fromUtf8(e.what()), Cut180(AUrl)));
      throw;
    }
  }

  // The argument as written (before normalising) may still name a file; only files under the
  // loader's trusted roots are read.
  if (loader.ResolveLocalFilePath(AUrl).isEmpty())
    return QImage();
  QByteArray bytes;
  QString finalUrl, contentType;
  if (!loader.FetchBytes(AUrl, bytes, finalUrl, contentType, THtmlBrowserResourceKind::hbrkImage, QString(), policy,
                         ACancel) ||
      bytes.isEmpty())
    return QImage();
  QSizeF natural;
  QImage bitmap = decodeFetched(bytes, finalUrl, contentType, natural);
  if (bitmap.isNull())
    return QImage();
  // ADurable stays false on this path, as nothing is written to the disk cache.
  NaturalSizeStep(bitmap, natural, ANaturalSize);
  ImageLog(QStringLiteral("image file loaded ok: ") + Cut180(AUrl));
  return bitmap;
}

} // namespace kivHtml
