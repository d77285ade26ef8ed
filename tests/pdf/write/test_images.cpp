// Image XObjects: the objects and masks written for raw, indexed and JPEG images, the checks of the
// record, and pdfimages and pdftoppm reading back what the test wrote.
#include "common/kivTestPrint.h"
#include "core/DocTestUtil.h"
#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.Images.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace kivPdf;
using namespace DocTest;

namespace {

// Makes an opaque raw image whose data has just the length PdfAddImage expects. Component counts
// other than 1 and 4 are sized as 3, in line with their being written as DeviceRGB.
TpdfImage Raw(int AWidth, int AHeight, int AComponents, int ABits = 8)
{
  TpdfImage img;
  img.Width = AWidth;
  img.Height = AHeight;
  img.Components = AComponents;
  img.BitsPerComponent = ABits;
  const int comps = AComponents == 1 || AComponents == 4 ? AComponents : 3;
  // Each row is rounded up to whole bytes before it is multiplied by the height: 3 x 2 pixels of 1
  // bit need (3 + 7) / 8 = 1 byte per row, 2 in all, where packing without row ends would need
  // only 1.
  img.Data = QByteArray((AWidth * comps * ABits + 7) / 8 * AHeight, '\x40');
  return img;
}

// Encodes in memory through a buffer that writes into the returned array. Quality 95 keeps the
// colours close enough for the comparison of rendered pixels further down.
QByteArray Jpeg(const QImage &AImage)
{
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  AImage.save(&buf, "JPEG", 95);
  return out;
}

// Gives the message of a refused image, or an empty string if it was accepted. Only EpdfError is
// caught; any other exception still fails the test.
QString ErrorOf(TpdfDocument &ADoc, const TpdfImage &AImage)
{
  try {
    PdfAddImage(&ADoc, AImage);
  } catch (const EpdfError &e) {
    return e.Message();
  }
  return QString();
}

} // namespace

// Each case gets a fresh document, so the object count shows exactly what one call added. The
// counts 2 and 0 stand for unusual values, which fall back to RGB.
TEST(PdfImages, ColourSpacesAndData)
{
  const struct {
    int Components;
    QString Space;
  } cases[] = {{1, "DeviceGray"}, {3, "DeviceRGB"}, {4, "DeviceCMYK"}, {2, "DeviceRGB"}, {0, "DeviceRGB"}};
  for (const auto &c : cases) {
    TpdfDocument doc;
    const TpdfImage img = Raw(3, 2, c.Components);
    const int32_t before = doc.MaxObjectNumber();
    const int32_t num = PdfAddImage(&doc, img);
    EXPECT_EQ(doc.MaxObjectNumber(), before + 1) << c.Components; // opaque: exactly one object
    auto *s = PdfAs<TpdfStream>(doc.GetObject(num));
    ASSERT_NE(s, nullptr);
    TpdfDict *d = s->Dict();
    // Compares the text of the dictionary and not only its entries, so the order of the keys is
    // fixed too. The 56 characters end inside "BitsPerComponent", which is then read by name.
    EXPECT_EQ(d->ToPdfString().left(56).toStdString(), "<</Type /XObject/Subtype /Image/Width 3/Height 2/BitsPer");
    EXPECT_EQ(d->NameValue("ColorSpace"), c.Space) << c.Components;
    EXPECT_EQ(d->IntValue("BitsPerComponent", 0), 8);
    EXPECT_EQ(d->NameValue("Filter"), "FlateDecode");
    EXPECT_FALSE(d->Has("SMask"));
    // StreamData undoes the Flate filter, so this is a round trip of the pixels.
    EXPECT_EQ(doc.StreamData(s), img.Data);
  }
}

TEST(PdfImages, IndexedPalettes)
{
  // The largest palette and a very small one: 768 and 6 bytes.
  for (int colours : {256, 2}) {
    TpdfDocument doc;
    TpdfImage img = Raw(4, 1, 3, 8);
    img.Palette = QByteArray(3 * colours, '\0');
    for (int i = 0; i < img.Palette.size(); ++i)
      img.Palette[i] = static_cast<char>(i);
    // One index byte per pixel replaces the 12 RGB bytes from Raw. The indices stay within each
    // palette: up to 0xFF for 256 colours, only 0 and 1 for two.
    img.Data = QByteArray::fromHex(colours == 2 ? "00010100" : "00ff7f01");
    auto *s = PdfAs<TpdfStream>(doc.GetObject(PdfAddImage(&doc, img)));
    auto *cs = PdfAs<TpdfArray>(s->Dict()->Get("ColorSpace"));
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->Count(), 4);
    EXPECT_EQ(PdfAs<TpdfName>(cs->GetItem(0))->Value(), "Indexed");
    EXPECT_EQ(PdfAs<TpdfName>(cs->GetItem(1))->Value(), "DeviceRGB");
    EXPECT_EQ(cs->NumberAt(2, -1), colours - 1); // hival 255 for 768 bytes, 1 for 6
    auto *pal = PdfAs<TpdfString>(cs->GetItem(3));
    // The palette is arbitrary binary data, here with every byte value in the large case, and is
    // written as a hex string.
    EXPECT_TRUE(pal->Hex());
    EXPECT_EQ(pal->Bytes(), img.Palette);
  }
}

TEST(PdfImages, JpegPassesThroughWithAdobeDecode)
{
  // Only the bytes matter here, so the pixels are left unset. The same three-channel file serves
  // every case: the colour space follows the Components of the record, not the JPEG header.
  const QByteArray jpeg = Jpeg(QImage(8, 8, QImage::Format_RGB32));
  const struct {
    int Components;
    bool Inverted, Decode;
    QString Space;
  } cases[] = {{4, true, true, "DeviceCMYK"}, {4, false, false, "DeviceCMYK"}, {3, true, false, "DeviceRGB"},
               {1, true, false, "DeviceGray"}};
  for (const auto &c : cases) {
    TpdfDocument doc;
    TpdfImage img;
    img.Kind = TpdfImageKind::ikJpeg;
    img.Width = img.Height = 8;
    img.Components = c.Components;
    img.Data = jpeg;
    img.AdobeInverted = c.Inverted;
    auto *s = PdfAs<TpdfStream>(doc.GetObject(PdfAddImage(&doc, img)));
    // Data() gives the stored bytes without decoding: the JPEG is neither encoded again nor packed
    // into a second filter.
    EXPECT_EQ(s->Data(), jpeg);
    EXPECT_EQ(s->Dict()->NameValue("Filter"), "DCTDecode");
    EXPECT_EQ(s->Dict()->NameValue("ColorSpace"), c.Space);
    // The entry needs both conditions, four components and the inverted flag; the flag alone
    // changes nothing for RGB or gray.
    EXPECT_EQ(s->Dict()->Has("Decode"), c.Decode) << c.Components << c.Inverted;
    if (c.Decode) {
      // One pair per ink; "1 0" instead of "0 1" maps the stored 0 to full ink and 255 to none.
      EXPECT_EQ(s->Dict()->Get("Decode")->ToPdfString().toStdString(), "[1 0 1 0 1 0 1 0]");
    }
  }
}

TEST(PdfImages, SoftMaskComesFirstAndCallsShareNothing)
{
  TpdfDocument doc;
  TpdfImage img = Raw(2, 2, 3);
  // One byte per pixel, row by row: 2 x 2 pixels take four.
  img.Alpha = QByteArray::fromHex("00ff8040");
  const int32_t before = doc.MaxObjectNumber();
  const int32_t num = PdfAddImage(&doc, img);
  EXPECT_EQ(doc.MaxObjectNumber(), before + 2);
  auto *s = PdfAs<TpdfStream>(doc.GetObject(num));
  auto *ref = PdfAs<TpdfRef>(s->Dict()->Get("SMask"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Num(), before + 1); // the mask is added first
  EXPECT_EQ(num, before + 2);
  // The mask is an image of its own with the same size as the picture, but always one gray channel
  // here.
  auto *mask = doc.ResolveStream(ref);
  EXPECT_EQ(mask->Dict()->ToPdfString().left(90).toStdString(),
            "<</Type /XObject/Subtype /Image/Width 2/Height 2/BitsPerComponent 8/ColorSpace /DeviceGray");
  EXPECT_EQ(doc.StreamData(mask), img.Alpha);

  // Adding the same record again writes both objects anew: the second mask is num + 1 and its
  // image num + 2. Nothing is looked up or reused from the first call.
  const int32_t again = PdfAddImage(&doc, img);
  EXPECT_EQ(again, num + 2);
  EXPECT_NE(PdfAs<TpdfRef>(PdfAs<TpdfStream>(doc.GetObject(again))->Dict()->Get("SMask"))->Num(), ref->Num());
}

// Each row breaks one rule of an otherwise valid record and expects the exact message. The three
// unbroken records come first, to prove that the later errors stem from the change alone.
TEST(PdfImages, BrokenRecordsAreRefused)
{
  // Takes the record by value, so the change is made to a copy and the shared base records stay
  // valid for the following rows.
  auto with = [](TpdfImage AImage, auto AChange) {
    AChange(AImage);
    return AImage;
  };
  TpdfImage jpeg;
  jpeg.Kind = TpdfImageKind::ikJpeg;
  jpeg.Width = jpeg.Height = 8;
  jpeg.Data = Jpeg(QImage(8, 8, QImage::Format_RGB32));
  TpdfImage indexed = Raw(3, 2, 3, 4); // two rows of two bytes, the last nibble padding
  // Six bytes are two colours, so only the indices 0 and 1 are valid.
  indexed.Palette = QByteArray(6, '\x10');
  indexed.Data = QByteArray::fromHex("010f0100"); // row 1 ends with padding 0xF, which does not count

  // Some rows need a count. Two components are sized as three, so 12 bytes fall short of 18. A
  // palette of 771 bytes would be 257 colours. In the data 01 20 01 00 the first row reads 0, 1,
  // 2, and 2 is the first index outside the palette.
  const struct {
    TpdfImage Image;
    QString Error;
  } cases[] = {
      {Raw(3, 2, 3), ""},
      {indexed, ""},
      {jpeg, ""},
      {with(Raw(3, 2, 3), [](TpdfImage &I) { I.Width = 0; }), "Ungültige Bildgröße 0 x 2."},
      {with(Raw(3, 2, 3), [](TpdfImage &I) { I.Height = -1; }), "Ungültige Bildgröße 3 x -1."},
      {with(Raw(3, 2, 3), [](TpdfImage &I) { I.Data.chop(1); }), "Die Bilddaten haben 17 Bytes, erwartet werden 18."},
      {with(Raw(3, 2, 2), [](TpdfImage &I) { I.Data.resize(12); }), "Die Bilddaten haben 12 Bytes, erwartet werden 18."},
      {with(Raw(3, 2, 1, 1), [](TpdfImage &I) { I.Data.append('\0'); }), "Die Bilddaten haben 3 Bytes, erwartet werden 2."},
      {with(Raw(3, 2, 3), [](TpdfImage &I) { I.BitsPerComponent = 3; }), "Ungültige Bittiefe 3 für dieses Bild."},
      {with(indexed, [](TpdfImage &I) { I.BitsPerComponent = 16; }), "Ungültige Bittiefe 16 für dieses Bild."},
      {with(indexed, [](TpdfImage &I) { I.Palette.chop(1); }),
       "Ungültige Palettenlänge 5 (erlaubt sind 1 bis 256 Farben zu je 3 Bytes)."},
      {with(indexed, [](TpdfImage &I) { I.Palette = QByteArray(771, 'x'); }),
       "Ungültige Palettenlänge 771 (erlaubt sind 1 bis 256 Farben zu je 3 Bytes)."},
      {with(indexed, [](TpdfImage &I) { I.Data = QByteArray::fromHex("01200100"); }),
       "Der Palettenindex 2 liegt außerhalb der Palette mit 2 Farben."},
      {with(Raw(3, 2, 3), [](TpdfImage &I) { I.Alpha = QByteArray(5, '\xff'); }),
       "Die Transparenzdaten haben 5 Bytes, erwartet werden 6."},
      {with(jpeg, [](TpdfImage &I) { I.Data = "GIF89a"; }), "Die Bilddaten sind keine JPEG-Datei."},
      {with(jpeg, [](TpdfImage &I) { I.BitsPerComponent = 12; }), "Ungültige Bittiefe 12 für dieses Bild."},
      {with(jpeg, [](TpdfImage &I) { I.Alpha = QByteArray(63, '\0'); }),
       "Die Transparenzdaten haben 63 Bytes, erwartet werden 64."},
  };
  int row = 0;
  for (const auto &c : cases) {
    TpdfDocument doc;
    const int32_t before = doc.MaxObjectNumber();
    EXPECT_EQ(ErrorOf(doc, c.Image), c.Error) << "row " << row;
    if (!c.Error.isEmpty()) {
      // This holds for the bad alpha data too. Since the mask is added before its image, all
      // checks must come before the first object is written, or a refused image would leave an
      // orphan behind.
      EXPECT_EQ(doc.MaxObjectNumber(), before) << "row " << row; // nothing written
    }
    ++row;
  }
}

namespace {

// Ties the object number of an added image to the rectangle it is drawn in.
struct TPlaced {
  int32_t Num;
  double X, Y, W, H; // in points, origin bottom left
};

// One page of 400 x 400 points showing each image in its rectangle.
QByteArray PageOfImages(TpdfDocument &ADoc, const std::vector<TPlaced> &AImages)
{
  TpdfPage *page = ADoc.InsertPage(0, TpdfRect{0, 0, 400, 400});
  TpdfContentBuilder b;
  auto xobjects = std::make_unique<TpdfDict>();
  int i = 0;
  for (const TPlaced &p : AImages) {
    // The same name goes into the page content and into the resources; that is the only link
    // between the drawing operator and the image object.
    const QString name = QStringLiteral("Im%1").arg(++i);
    // A transform multiplies into the current matrix, so without saving and restoring, each image
    // would be scaled and moved by all those before it.
    b.SaveState();
    // An image fills the unit square, so this matrix stretches it to W x H and puts its lower left
    // corner at X, Y.
    b.Transform(TpdfMatrix{p.W, 0, 0, p.H, p.X, p.Y});
    b.DrawXObject(name);
    b.RestoreState();
    xobjects->PutRef(name, p.Num, 0);
  }
  page->ResourcesForWrite()->Put("XObject", std::move(xobjects));
  page->SetContentData(b.Bytes(), true);
  return ADoc.SaveToBytes();
}

// The colour at a point of the page (points from the top left) rendered at 72 dpi.
QColor At(const QImage &APage, double AX, double AYFromTop) { return APage.pixelColor(int(AX), int(AYFromTop)); }

// Compares channel by channel, for colours that blending, rounding or JPEG loss may shift a
// little.
bool Near(const QColor &A, const QColor &B, int ATolerance)
{
  return std::abs(A.red() - B.red()) <= ATolerance && std::abs(A.green() - B.green()) <= ATolerance &&
         std::abs(A.blue() - B.blue()) <= ATolerance;
}

} // namespace

TEST(PdfImagesPeers, PdfImagesListsAndPdftoppmRendersThePixels)
{
  if (!HaveTool("pdfimages") || !HaveTool("pdftoppm") || !HaveTool("qpdf"))
    GTEST_SKIP() << "poppler or qpdf missing";
  TpdfDocument doc;
  std::vector<TPlaced> placed;

  // RGB 2 x 2 with alpha 255, 0, 128, 255: red, green / blue, white; each pixel 40 points wide.
  TpdfImage rgb = Raw(2, 2, 3);
  rgb.Data = QByteArray::fromHex("ff0000" "00ff00" "0000ff" "ffffff");
  rgb.Alpha = QByteArray::fromHex("ff0080ff");
  // The page origin is at the bottom: y 300 to 380 of 400 is 20 to 100 from the top, the range
  // used for the pixel checks below.
  placed.push_back({PdfAddImage(&doc, rgb), 20, 300, 80, 80});

  // Indexed, 2 bits, 3 x 1: palette entries 2, 0, 1.
  TpdfImage idx = Raw(3, 1, 3, 2);
  idx.Palette = QByteArray::fromHex("102030" "c0a080" "00ff80");
  idx.Data = QByteArray::fromHex("84"); // 10 00 01 00
  placed.push_back({PdfAddImage(&doc, idx), 120, 300, 120, 40});

  // Gray, 16 bits, 2 x 1: 0x8000 and 0xFFFF.
  TpdfImage gray16 = Raw(2, 1, 1, 16);
  // Samples of 16 bits are stored high byte first, so 0x8000 is the middle gray.
  gray16.Data = QByteArray::fromHex("8000ffff");
  placed.push_back({PdfAddImage(&doc, gray16), 260, 300, 80, 40});

  // CMYK 8 bits, 2 x 1: no ink and full black.
  TpdfImage cmyk = Raw(2, 1, 4);
  cmyk.Data = QByteArray::fromHex("00000000" "000000ff");
  placed.push_back({PdfAddImage(&doc, cmyk), 20, 200, 80, 40});

  // JPEG, 16 x 16: left half orange, right half dark blue, with a mask hiding the bottom half.
  QImage q(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      q.setPixelColor(x, y, x < 8 ? QColor(240, 128, 16) : QColor(16, 32, 128));
  TpdfImage jpeg;
  jpeg.Kind = TpdfImageKind::ikJpeg;
  jpeg.Width = jpeg.Height = 16;
  jpeg.Data = Jpeg(q);
  // One byte per pixel again: 8 visible rows of 16, then 8 hidden ones.
  jpeg.Alpha = QByteArray(128, '\xff') + QByteArray(128, '\0');
  // Each pixel covers 10 points. The picture reaches from 220 to 380 below the top edge, and its
  // mask cuts it at 300.
  placed.push_back({PdfAddImage(&doc, jpeg), 120, 20, 160, 160});

  const QByteArray pdf = PageOfImages(doc, placed);
  QByteArray report;
  EXPECT_TRUE(QpdfCheck(pdf, &report)) << report.constData();
  const QString in = WriteTemp("images.pdf", pdf);

  // pdfimages -list: one line per image and mask, in drawing order.
  const TToolResult list = RunTool("pdfimages", {"-list", in});
  ASSERT_EQ(list.ExitCode, 0) << list.Err.constData();
  QStringList rows;
  // The first two lines are the column titles and a rule. The size check below drops the empty
  // piece after the last line break.
  for (const QByteArray &line : list.Out.split('\n').mid(2)) {
    const QStringList f = QString::fromLatin1(line).simplified().split(' ');
    if (f.size() >= 9)
      rows << (f.mid(2, 7).join(' ')); // type width height color comp bpc enc
  }
  // A mask follows its image. The indexed image counts one component, its index, and the mask of
  // the JPEG is listed as "image" because it is not JPEG data itself.
  EXPECT_EQ(rows, QStringList({"image 2 2 rgb 3 8 image", "smask 2 2 gray 1 8 image", "image 3 1 index 1 2 image",
                               "image 2 1 gray 1 16 image", "image 2 1 cmyk 4 8 image", "image 16 16 rgb 3 8 jpeg",
                               "smask 16 16 gray 1 8 image"}));

  // At 72 dpi one pixel is one point, so page coordinates can be used as pixel positions. With
  // -singlefile the output has no page number in its name, which the next load relies on.
  const TToolResult render = RunTool("pdftoppm", {"-r", "72", "-png", "-singlefile", in, TempDir() + "/images"});
  ASSERT_EQ(render.ExitCode, 0) << render.Err.constData();
  const QImage page(TempDir() + "/images.png");
  ASSERT_EQ(page.size(), QSize(400, 400));
  // RGB image: top row y 20..60 from the page top, bottom row 60..100.
  EXPECT_EQ(At(page, 40, 40), QColor(255, 0, 0));
  EXPECT_EQ(At(page, 80, 40), QColor(255, 255, 255)); // alpha 0 shows the white page
  // Blue at alpha 128 over white: red and green become 255 * (1 - 128 / 255) = 127 and blue stays
  // 255. The tolerance leaves room for the renderer's rounding.
  EXPECT_TRUE(Near(At(page, 40, 80), QColor(127, 127, 255), 2)) << At(page, 40, 80).name().toStdString();
  EXPECT_EQ(At(page, 80, 80), QColor(255, 255, 255));
  // Indexed: three cells of 40 points at y 60..100.
  EXPECT_EQ(At(page, 140, 80), QColor(0, 255, 128));
  // The middle cell has index 0, palette bytes 10 20 30, which is 16, 32, 48.
  EXPECT_EQ(At(page, 180, 80), QColor(16, 32, 48));
  EXPECT_EQ(At(page, 220, 80), QColor(192, 160, 128));
  // Gray 16 bits.
  EXPECT_TRUE(Near(At(page, 280, 80), QColor(128, 128, 128), 1)) << At(page, 280, 80).name().toStdString();
  EXPECT_EQ(At(page, 320, 80), QColor(255, 255, 255));
  // CMYK: no ink is white, full black is dark.
  EXPECT_EQ(At(page, 40, 180), QColor(255, 255, 255));
  // Only darkness is asked for, because the renderer chooses how CMYK black becomes RGB.
  EXPECT_LT(At(page, 80, 180).lightness(), 60);
  // JPEG: top half visible (y 220..300 from the top), bottom half masked away.
  EXPECT_TRUE(Near(At(page, 160, 260), QColor(240, 128, 16), 8)) << At(page, 160, 260).name().toStdString();
  // Both samples lie well inside their halves, away from the edge where JPEG blocks and scaling
  // mix the two colours.
  EXPECT_TRUE(Near(At(page, 240, 260), QColor(16, 32, 128), 8)) << At(page, 240, 260).name().toStdString();
  // The hidden half must show the plain page on both sides, which also proves that the mask is not
  // upside down.
  EXPECT_EQ(At(page, 160, 340), QColor(255, 255, 255));
  EXPECT_EQ(At(page, 240, 340), QColor(255, 255, 255));
}
