// Image decoding: raster formats made by Pillow, gifsicle and cwebp at test time, decompression
// bombs, GIF posters, the visibility sampling grid, SVG sizing against rsvg-convert, the SVG
// sanitizer and data: URLs through FetchAndDecodeImage.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>

#include "html/scene/kivHtml.SceneImageFetch.h"
#include "html/scene/kivHtml.SceneImages.h"

using namespace kivHtml;

namespace {

// Runs a tool to its end and returns its exit code, or -1 when it does not start within 10 s, does
// not finish within 120 s or crashes, so callers need just one comparison with 0.
int RunImageTool(const QString &AProgram, const QStringList &AArgs)
{
  QProcess p;
  p.start(AProgram, AArgs);
  if (!p.waitForStarted(10000) || !p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
    return -1;
  return p.exitCode();
}

// Runs the fixture script once for the whole suite and keeps its files in one temporary directory,
// which goes away with FDir. Tests read the files by name through Bytes and must not change them,
// because later tests use the same copies.
class ImageFetchDecode : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    FDir = new QTemporaryDir();
    // A failed script is just remembered here and reported by SetUp, whose fatal assertion keeps
    // the test body from running on missing files.
    FReady = RunImageTool(QStringLiteral("/usr/bin/python3"),
                 {QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/image_fixtures.py"), FDir->path()}) == 0;
  }
  static void TearDownTestSuite()
  {
    delete FDir;
    FDir = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(FReady) << "fixture script (Pillow, gifsicle, cwebp) failed"; }

  static QByteArray Bytes(const QString &AName)
  {
    QFile f(FDir->path() + u'/' + AName);
    // ASSERT macros need a function returning void, so a missing file is recorded as a failure and
    // the test goes on with empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << AName.toStdString();
    return f.readAll();
  }
  static QString DataUrl(const QString &AMime, const QByteArray &ABytes)
  {
    return QStringLiteral("data:%1;base64,%2").arg(AMime, QString::fromLatin1(ABytes.toBase64()));
  }

  static inline QTemporaryDir *FDir = nullptr;
  static inline bool FReady = false;
};

// The limits leave room for lossy formats such as JPEG, where pure red may come back slightly off.
// Alpha must be exactly 255, so a transparent or half-covered pixel fails.
bool IsRedish(QRgb APixel) { return qRed(APixel) > 200 && qBlue(APixel) < 60 && qAlpha(APixel) == 255; }
bool IsBlueish(QRgb APixel) { return qBlue(APixel) > 200 && qRed(APixel) < 60 && qAlpha(APixel) == 255; }

} // namespace

TEST_F(ImageFetchDecode, AcceptedFormatsDecodePremultipliedWithTheirOwnPixels)
{
  struct {
    const char *File;
    int W, H;
  } cases[] = {{"halves.png", 40, 30}, {"halves.jpg", 40, 30}, {"halves.bmp", 40, 30},
               {"halves.gif", 40, 30}, {"halves.webp", 40, 30}, {"halves.ico", 32, 32}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    QSizeF natural;
    const QImage img = DecodeImageBytes(Bytes(QString::fromLatin1(c.File)), &natural);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(img.size(), QSize(c.W, c.H));
    EXPECT_EQ(natural, QSizeF(c.W, c.H));
    // The left half is red and the right half blue. The probes sit near the outer edges, at x = 2
    // and, for a width of 40, x = 37, so a mirrored picture or swapped colour channels would fail
    // here.
    EXPECT_TRUE(IsRedish(img.pixel(2, c.H / 2)));
    EXPECT_TRUE(IsBlueish(img.pixel(c.W - 3, c.H / 2)));
  }
  // Empty input is not an error: it gives a null image without an exception, unlike the refused
  // bytes in the next test.
  EXPECT_TRUE(DecodeImageBytes(QByteArray()).isNull());
}

TEST_F(ImageFetchDecode, RefusedBytesRaise)
{
  // The bomb's header claims 60,000 x 60,000: refused from the header, before any allocation.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(DecodeImageBytes(Bytes(QStringLiteral("bomb.png"))), EHtmlImageDecodeError);
  // Expanding the claimed size at 4 bytes a pixel would take 14.4 GB, so the time limit exposes a
  // decoder that tries.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Formats mail images do not use, SVG on the raster path, truncated and foreign bytes.
  EXPECT_THROW(DecodeImageBytes(Bytes(QStringLiteral("halves.tiff"))), EHtmlImageDecodeError);
  EXPECT_THROW(DecodeImageBytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>"),
               EHtmlImageDecodeError);
  // The signature (8 bytes) and header chunk (25 bytes) of a PNG end at byte 33, so 40 bytes still
  // give a readable size and the error has to come from the missing pixel data.
  EXPECT_THROW(DecodeImageBytes(Bytes(QStringLiteral("halves.png")).left(40)), EHtmlImageDecodeError);
  EXPECT_THROW(DecodeImageBytes("<html>not an image</html>"), EHtmlImageDecodeError);
  // FetchAndDecodeImage passes the exception on for a data: URL.
  QSizeF natural;
  bool durable = true;
  EXPECT_THROW(FetchAndDecodeImage(DataUrl(QStringLiteral("image/png"), Bytes(QStringLiteral("bomb.png"))), natural,
                                   durable, false, {}),
               EHtmlImageDecodeError);
}

TEST_F(ImageFetchDecode, LargeImagesKeepTheirNaturalSizeAndAreStoredDownscaled)
{
  for (const char *name : {"big.png", "big.jpg"}) {
    SCOPED_TRACE(name);
    const QString mime = QString::fromLatin1(name).endsWith(u"png") ? QStringLiteral("image/png")
                                                                    : QStringLiteral("image/jpeg");
    QSizeF natural;
    bool durable = true;
    const QImage img = FetchAndDecodeImage(DataUrl(mime, Bytes(QString::fromLatin1(name))), natural, durable, false, {});
    ASSERT_FALSE(img.isNull());
    // The longer side is brought to 2048: the factor is 2048 / 4000 = 0.512, and 3000 x 0.512 =
    // 1536. The natural size keeps the original dimensions.
    EXPECT_EQ(natural, QSizeF(4000, 3000));
    EXPECT_EQ(img.size(), QSize(2048, 1536));
    EXPECT_FALSE(durable);
    EXPECT_TRUE(IsRedish(img.pixel(10, 700)));
    EXPECT_TRUE(IsBlueish(img.pixel(2030, 700)));
  }
}

TEST_F(ImageFetchDecode, GifWithBlankFirstFrameShowsALaterFrame)
{
  const QByteArray anim = Bytes(QStringLiteral("anim_blank_first.gif"));
  ASSERT_TRUE(IsGifSignature(anim));
  const QImage img = DecodeImageBytes(anim);
  ASSERT_FALSE(img.isNull());
  EXPECT_TRUE(HasVisibleBitmapContent(img));
  EXPECT_EQ(img.size(), QSize(48, 24));
  // Duration 300 ms, step 75 ms: samples at 75..299 ms; the last visible one is the halves frame.
  EXPECT_TRUE(IsRedish(img.pixel(3, 12)));
  EXPECT_TRUE(IsBlueish(img.pixel(44, 12)));

  // A static blank GIF and an animation that never shows anything keep their blank frame.
  for (const char *name : {"static_blank.gif", "anim_all_blank.gif"}) {
    SCOPED_TRACE(name);
    const QImage blank = DecodeImageBytes(Bytes(QString::fromLatin1(name)));
    ASSERT_FALSE(blank.isNull());
    EXPECT_FALSE(HasVisibleBitmapContent(blank));
    // A null poster means that no sampled frame shows anything. DecodeImageBytes then still
    // returns the blank frame, so its callers get an image and not null.
    EXPECT_TRUE(ExtractGifPosterFrame(Bytes(QString::fromLatin1(name))).isNull());
  }
  EXPECT_TRUE(ExtractGifPosterFrame(Bytes(QStringLiteral("halves.png"))).isNull());
}

TEST(ImageFetchSampling, VisibleContentFollowsTheSamplingGrid)
{
  // 100 x 48: step x = 2, step y = 2. A single off-colour pixel counts only on the grid.
  struct {
    int X, Y;
    QRgb Other;
    bool Visible;
  } cases[] = {
      {2, 2, qRgb(0, 0, 0), true},        {1, 2, qRgb(0, 0, 0), false},      {2, 3, qRgb(0, 0, 0), false},
      {98, 46, qRgb(0, 0, 0), true},      {99, 47, qRgb(0, 0, 0), false},    {0, 0, qRgb(244, 244, 244), false},
      {0, 0, qRgb(243, 243, 243), true},  {4, 4, qRgba(0, 0, 0, 0), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
    // A fresh image for each case keeps the odd pixels from adding up. Opaque white alone counts
    // as no content, as the off-grid cases show: visible means a difference between pixels, not
    // coverage.
    QImage img(100, 48, QImage::Format_ARGB32_Premultiplied);
    img.fill(qRgb(255, 255, 255));
    // With all three channels 11 below white (244) the pixel still counts as the same colour, with
    // 12 below (243) it is content. The last grid point is 98, 46, so a pixel at 99, 47 is missed.
    img.setPixel(c.X, c.Y, c.Other);
    EXPECT_EQ(HasVisibleBitmapContent(img), c.Visible);
  }
  QImage transparent(30, 30, QImage::Format_ARGB32_Premultiplied);
  transparent.fill(Qt::transparent);
  EXPECT_FALSE(HasVisibleBitmapContent(transparent));
  EXPECT_FALSE(HasVisibleBitmapContent(QImage()));
  // Alpha alone: 23 apart is one colour, 24 is content.
  QImage alpha(10, 10, QImage::Format_ARGB32_Premultiplied);
  alpha.fill(qRgba(0, 0, 0, 100));
  alpha.setPixel(0, 0, qRgba(0, 0, 0, 123));
  EXPECT_FALSE(HasVisibleBitmapContent(alpha));
  alpha.setPixel(0, 0, qRgba(0, 0, 0, 124));
  EXPECT_TRUE(HasVisibleBitmapContent(alpha));
}

TEST(ImageFetchSignature, GifSignatures)
{
  struct {
    QByteArray Bytes;
    bool Gif;
  } cases[] = {{"GIF89a", true}, {"GIF87a", true}, {"GIF88a", false}, {"GIF89", false}, {"gif89a", false},
               {"GIF89b", false}, {"", false}};
  for (const auto &c : cases)
    EXPECT_EQ(IsGifSignature(c.Bytes), c.Gif) << c.Bytes.constData();
}

TEST(ImageFetchSvg, RasterSizesMatchRsvgConvert)
{
  // Explicit lengths in every absolute unit: rsvg-convert renders at the same rounded-up size.
  const char *sizes[][2] = {{"10.5mm", "3pc"}, {"1in", "2.3cm"}, {"33.2", "7.01pt"}, {"120px", "45px"}};
  QTemporaryDir dir;
  for (const auto &s : sizes) {
    SCOPED_TRACE(s[0]);
    const QByteArray svg = QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + s[0] +
                           "\" height=\"" + s[1] + "\"><rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>";
    QFile f(dir.path() + "/t.svg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(svg);
    // The file has to be closed before the tool starts, or buffered bytes could be missing from
    // what it reads.
    f.close();
    // A missing rsvg-convert gives -1 here and fails the test rather than skipping it.
    ASSERT_EQ(RunImageTool(QStringLiteral("rsvg-convert"), {dir.path() + "/t.svg", "-o", dir.path() + "/t.png"}), 0);
    const QImage peer(dir.path() + "/t.png");
    ASSERT_FALSE(peer.isNull());
    const QImage ours = RasterizeSvgBytes(svg);
    ASSERT_FALSE(ours.isNull());
    // For example, 10.5mm is 10.5 / 25.4 x 96 = 39.69 px and becomes 40, while 3pc is exactly 48.
    // Rounding to the nearest number would differ at 33.2, which must give 34.
    EXPECT_EQ(ours.size(), peer.size());
    EXPECT_TRUE(IsRedish(ours.pixel(ours.width() / 2, ours.height() / 2)));
  }
}

TEST(ImageFetchSvg, DefaultsAndCeilings)
{
  // Percentages refer to the default 300 x 150, so 50% and 10% give 150 x 15. A viewBox supplies a
  // missing side by its ratio: 300 x 10 / 40 = 75, and a height of 20 gives a width of 80. A side
  // is cut at 2048, zero becomes 1, and a negative or auto length falls back to the default.
  struct {
    const char *Root;
    int W, H;
  } cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", 300, 150},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5000\" height=\"100\">", 2048, 100},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50%\" height=\"10%\">", 150, 15},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 10\">", 300, 75},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" height=\"20\" viewBox=\"0,0,40,10\">", 80, 20},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"-3\">", 1, 150},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e9\" height=\"auto\">", 2048, 150},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Root);
    const QImage img = RasterizeSvgBytes(QByteArray(c.Root) + "<circle cx=\"5\" cy=\"5\" r=\"4\"/></svg>");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(c.W, c.H));
  }
  // Unusable SVG input gives a null image, where DecodeImageBytes throws for bytes it refuses.
  EXPECT_TRUE(RasterizeSvgBytes(QByteArray()).isNull());
  EXPECT_TRUE(RasterizeSvgBytes("<html><body/></html>").isNull());
  EXPECT_TRUE(RasterizeSvgBytes("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect").isNull());
  EXPECT_TRUE(RasterizeSvgBytes("not xml at all").isNull());
}

TEST(ImageFetchSvg, LocalFilesAndExternalEntitiesNeverReachTheRenderer)
{
  QTemporaryDir dir;
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(qRgb(255, 0, 0));
  const QString pngPath = dir.path() + "/red.png";
  // The file really exists, so a transparent result for its full path comes from the refusal and
  // not from a failed load.
  ASSERT_TRUE(red.save(pngPath));
  QFile pf(pngPath);
  ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
  const QByteArray png = pf.readAll();
  const QByteArray dataPng = "data:image/png;base64," + png.toBase64();
  // If this inner SVG were rendered, its own file reference could draw the red square. It is tried
  // below under its true type and under a PNG label.
  const QByteArray innerSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><image width='8' "
                              "height='8' href='" +
                              QUrl::fromLocalFile(pngPath).toEncoded() + "'/></svg>";
  const auto doc = [](const QByteArray &AHref) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" xlink:href=\"") +
           AHref + "\"/></svg>";
  };
  // The embedded PNG is the counter-check: it must show red, so the other rows differ from a
  // working document in nothing but the reference.
  struct {
    QByteArray Href;
    bool Shown;
  } cases[] = {
      {dataPng, true},
      {QUrl::fromLocalFile(pngPath).toEncoded(), false},
      {pngPath.toUtf8(), false},
      {"red.png", false},
      // SVG inside a data: URL would be rendered without this sanitizer; also when it claims PNG.
      {"data:image/svg+xml;base64," + innerSvg.toBase64(), false},
      {"data:image/png;base64," + innerSvg.toBase64(), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Href.left(60).constData());
    const QImage img = RasterizeSvgBytes(doc(c.Href));
    // A refused reference costs just the picture; the document around it must still render.
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(IsRedish(img.pixel(4, 4)), c.Shown);
    if (!c.Shown)
      EXPECT_EQ(qAlpha(img.pixel(4, 4)), 0);
  }

  const QByteArray entity = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY secret SYSTEM \"file://" +
                            pngPath.toUtf8() + "\"><!ENTITY word \"hallo\">]>" +
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><text>&word;"
                            "&secret;</text></svg>";
  QString root;
  // The internal entity is replaced by its text, while the declarations and the reference to the
  // external file must disappear from the output. The second argument receives the name of the
  // root element.
  const QByteArray clean = SanitizeSvgBytes(entity, &root);
  EXPECT_EQ(root, QStringLiteral("svg"));
  EXPECT_FALSE(clean.contains("ENTITY"));
  EXPECT_FALSE(clean.contains("file://"));
  EXPECT_FALSE(clean.contains("&secret;"));
  EXPECT_TRUE(clean.contains("hallo"));
}

TEST_F(ImageFetchDecode, DataUrlsAsMailWritesThem)
{
  const QByteArray png = Bytes(QStringLiteral("halves.png"));
  QString wrapped = QString::fromLatin1(png.toBase64());
  // Each insertion adds two characters, so a step of 78 leaves 76 characters of base64 between
  // breaks: after the one at 76 the next goes in at 154.
  for (int i = 76; i < wrapped.size(); i += 78)
    wrapped.insert(i, i % 3 ? QStringLiteral("\r\n") : QStringLiteral(" \t"));
  // The '#' matters: one case below passes this text unescaped, and treating '#' as the start of a
  // URL fragment would cut the SVG off in the middle.
  const QString svgText = QStringLiteral(
      "<svg xmlns='http://www.w3.org/2000/svg' width='12' height='6'><rect width='12' height='6' fill='#f00'/></svg>");
  // An invalid Size marks input that must give no image: a header without a comma, a type that is
  // no image although the bytes are a PNG, and blanks.
  struct {
    QString Url;
    QSize Size;
  } cases[] = {
      {QStringLiteral("DATA:IMAGE/PNG;BASE64,") + wrapped, QSize(40, 30)},
      {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()), QSize(40, 30)},
      {QStringLiteral("data:image/svg+xml,") + QString::fromLatin1(QUrl::toPercentEncoding(svgText)), QSize(12, 6)},
      {QStringLiteral("data:image/svg+xml;charset=utf-8,") + svgText, QSize(12, 6)},
      {QStringLiteral("Data:Image/SVG+XML;base64,") + QString::fromLatin1(svgText.toUtf8().toBase64()), QSize(12, 6)},
      {QStringLiteral("data:image/png;base64"), QSize()},
      {QStringLiteral("data:text/html;base64,") + QString::fromLatin1(png.toBase64()), QSize()},
      {QStringLiteral("   "), QSize()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Url.left(60).toStdString());
    // Both outputs start with values the call must overwrite: durable becomes false in all cases,
    // and natural becomes 0 x 0 when there is no image.
    QSizeF natural(7, 7);
    bool durable = true;
    const QImage img = FetchAndDecodeImage(c.Url, natural, durable, false, {});
    EXPECT_FALSE(durable);
    if (c.Size.isValid()) {
      ASSERT_FALSE(img.isNull());
      EXPECT_EQ(img.size(), c.Size);
      EXPECT_EQ(natural, QSizeF(c.Size));
      EXPECT_TRUE(IsRedish(img.pixel(1, 1)));
    } else {
      EXPECT_TRUE(img.isNull());
      EXPECT_EQ(natural, QSizeF(0, 0));
    }
  }
}
