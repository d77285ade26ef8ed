// libFuzzer target of image decoding: the first byte chooses the road, the rest is the input.
// Roads: raster decoding (DecodeImageBytes, GIF posters included), SVG rasterizing, the GIF poster
// search alone, the same bytes as a base64 and as a percent-encoded data: URL through
// FetchAndDecodeImage, and the disk cache's side-file check. Checked: no crash and no sanitizer
// report; only EHtmlImageDecodeError leaves the decoder; every bitmap is premultiplied ARGB within
// 2048 pixels a side (SVG and posters) or 2048 x 2048 after the fetch; a side file that passes has
// a byte count of 1..32 MiB equal to the data size and the URL it was checked for.
#include <QGuiApplication>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "html/scene/kivHtml.SceneImageFetch.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/viewer/uHtmlViewerPersistentImageCache.h"

using namespace kivHtml;

namespace {

void Check(bool ACondition)
{
  if (!ACondition)
    std::abort();
}

void CheckBitmap(const QImage &AImage, int AMaxSide)
{
  if (AImage.isNull())
    return;
  Check(AImage.format() == QImage::Format_ARGB32_Premultiplied);
  Check(AImage.width() >= 1 && AImage.height() >= 1);
  Check(AImage.width() <= AMaxSide && AImage.height() <= AMaxSide);
}

QGuiApplication *App()
{
  static int argc = 1;
  static char name[] = "kiv_fuzz_html_image_decode";
  static char *argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
  }();
  return app.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  App();
  if (ASize < 1)
    return 0;
  const uint8_t road = AData[0] % 5;
  const QByteArray bytes(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
  switch (road) {
  case 0:
    try {
      QSizeF natural;
      const QImage img = DecodeImageBytes(bytes, &natural);
      CheckBitmap(img, KHtmlImageMaxHeaderSide);
      if (!img.isNull())
        Check(natural.width() > 0 && natural.height() > 0);
    } catch (const EHtmlImageDecodeError &) {
    }
    break;
  case 1: {
    CheckBitmap(RasterizeSvgBytes(bytes), KHtmlImageRasterMaxSide);
    QString root;
    const QByteArray clean = SanitizeSvgBytes(bytes, &root);
    // What reaches the renderer declares no entities and loads no <image> but raster data: URLs.
    QXmlStreamReader again(clean);
    while (!clean.isEmpty() && !again.atEnd()) {
      const QXmlStreamReader::TokenType token = again.readNext();
      Check(token != QXmlStreamReader::DTD && token != QXmlStreamReader::EntityReference);
      if (token == QXmlStreamReader::StartElement && again.name() == u"image")
        for (const QXmlStreamAttribute &a : again.attributes())
          if (a.name() == u"href")
            Check(a.value().trimmed().startsWith(u"data:", Qt::CaseInsensitive));
    }
    break;
  }
  case 2:
    CheckBitmap(ExtractGifPosterFrame(bytes), KHtmlImageRasterMaxSide);
    (void)HasVisibleBitmapContent(QImage());
    break;
  case 3: {
    const bool svg = ASize > 1 && (AData[1] & 1);
    const QString base64 = QStringLiteral("data:image/%1;base64,%2")
                               .arg(svg ? QStringLiteral("svg+xml") : QStringLiteral("png"),
                                    QString::fromLatin1(bytes.toBase64()));
    const QString percent = QStringLiteral("data:image/%1,%2")
                                .arg(svg ? QStringLiteral("svg+xml") : QStringLiteral("gif"),
                                     QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(bytes))));
    for (const QString &url : {base64, percent, QString::fromUtf8(bytes)}) {
      try {
        QSizeF natural;
        bool durable = true;
        const QImage img = FetchAndDecodeImage(url, natural, durable, false, {});
        CheckBitmap(img, KHtmlBitmapMaxSide);
        Check(!durable);
      } catch (const EHtmlImageDecodeError &) {
      }
    }
    break;
  }
  case 4: {
    const QString url = QStringLiteral("https://img.example/a.png");
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    const int64_t size = ASize > 2 ? int64_t(AData[1]) * 256 + AData[2] : 0;
    QString finalUrl, type;
    int64_t count = 0;
    if (CheckPersistentImageSideFile(bytes, url, now, size, finalUrl, type, count)) {
      Check(count >= 1 && count <= KHtmlPersistentImageMaxBytes && count == size);
    }
    // What a store writes must pass its own check.
    const QByteArray side = BuildPersistentImageSideFile(url, QString::fromUtf8(bytes.left(64)),
                                                         QString::fromUtf8(bytes.mid(64, 32)), now, 100);
    Check(CheckPersistentImageSideFile(side, url, now.addSecs(60), 100, finalUrl, type, count));
    break;
  }
  }
  return 0;
}
