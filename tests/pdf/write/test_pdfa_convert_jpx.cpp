// PDF/A conversion of JPEG 2000 images with an alpha channel: with /SMaskInData 1 the alpha
// becomes an 8-bit grey soft mask (parts 2 to 4) or is composited on white (part 1, which allows no
// soft masks); with /SMaskInData 0 it is dropped.
#include "JpxPeer.h"
#include "PdfATestUtil.h"

#include "pdf/write/jpx/kivPdf.Jpx.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

QByteArray PdfAJpxBe16(uint32_t v) { return QByteArray(1, char((v >> 8) & 0xFF)) + QByteArray(1, char(v & 0xFF)); }
QByteArray PdfAJpxBe32(uint32_t v) { return PdfAJpxBe16(v >> 16) + PdfAJpxBe16(v & 0xFFFF); }
QByteArray PdfAJpxBox(const char *AType, const QByteArray &AContent)
{
  return PdfAJpxBe32(uint32_t(AContent.size() + 8)) + QByteArray(AType, 4) + AContent;
}

// An sRGB JP2 whose fourth channel is declared alpha. Two colour boxes make the validator's JPEG
// 2000 test fire, so parts 2 to 4 transcode it too.
QByteArray PdfAJpxWithAlpha(const QByteArray &ACodestream)
{
  const QByteArray colr = PdfAJpxBox("colr", QByteArray(1, 1) + QByteArray(2, 0) + PdfAJpxBe32(16));
  QByteArray cdef = PdfAJpxBe16(4);
  for (uint32_t ch = 0; ch < 4; ++ch) cdef += PdfAJpxBe16(ch) + PdfAJpxBe16(ch == 3 ? 1 : 0) + PdfAJpxBe16(ch == 3 ? 0 : ch + 1);
  return PdfAJpxBox("jP  ", QByteArray("\x0D\x0A\x87\x0A", 4)) +
         PdfAJpxBox("ftyp", QByteArray("jp2 ") + PdfAJpxBe32(0) + "jp2 ") +
         PdfAJpxBox("jp2h", colr + colr + PdfAJpxBox("cdef", cdef)) + PdfAJpxBox("jp2c", ACodestream);
}

QByteArray PdfAJpxStream(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

} // namespace

TEST(PdfAConvertJpx, AlphaChannelBySMaskInDataAndPart)
{
  if (!JpxPeer::ToolsPresent()) GTEST_SKIP() << "opj_compress missing";
  QTemporaryDir dir;
  JpxPeer::TRawSpec spec;
  spec.W = 8;
  spec.H = 4;
  spec.N = 4;
  std::vector<std::vector<int32_t>> planes = JpxPeer::MakeImage(spec, 3);
  for (int i = 0; i < 32; ++i) planes[3][size_t(i)] = i % 2 ? 255 : 0; // every other pixel transparent
  const QByteArray cs = JpxPeer::Encode(dir.path(), spec, planes, {"-r", "1"}, ".j2k");
  ASSERT_FALSE(cs.isEmpty());
  const QByteArray jp2 = PdfAJpxWithAlpha(cs);
  TpdfJpxImage decoded;
  ASSERT_TRUE(PdfDecodeJpx(jp2, decoded));
  ASSERT_EQ(decoded.Components, 3);
  ASSERT_EQ(decoded.Alpha.size(), 32);
  ASSERT_NE(Jp2ColourFlags(jp2, false), 0);

  struct Case {
    const char *Name;
    int Part;
    int SMaskInData;
  } cases[] = {{"part 2, alpha kept", 2, 1}, {"part 2, alpha dropped", 2, 0}, {"part 4, alpha kept", 4, 1},
               {"part 1, composited on white", 1, 1}, {"part 1, alpha dropped", 1, 0}};
  for (const Case &c : cases) {
    auto doc = Load(PlainPdf({}, {{30, PdfAJpxStream("/Type /XObject /Subtype /Image /Width 8 /Height 4 /Filter /JPXDecode "
                                                     "/SMaskInData " + QByteArray::number(c.SMaskInData),
                                                     jp2)}}));
    const QStringList notes =
        PdfAConvertDocument(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(c.Part, c.Part == 4 ? 0 : u'B')));
    EXPECT_TRUE(notes.contains("JPEG-2000-Bilder verlustfrei in Flate umgewandelt.")) << c.Name;
    auto *image = PdfAs<TpdfStream>(doc->GetObject(30));
    ASSERT_TRUE(image) << c.Name;
    TpdfDict *d = image->Dict();
    EXPECT_EQ(d->NameValue("Filter"), "FlateDecode") << c.Name;
    EXPECT_FALSE(d->Has("SMaskInData")) << c.Name;
    const QByteArray samples = doc->StreamData(image);
    ASSERT_EQ(samples.size(), 96) << c.Name;
    TpdfStream *mask = doc->ResolveStream(d->Get("SMask"));
    if (c.Part > 1 && c.SMaskInData) {
      ASSERT_TRUE(mask) << c.Name;
      EXPECT_EQ(mask->Dict()->NameValue("ColorSpace"), "DeviceGray");
      EXPECT_EQ(mask->Dict()->IntValue("BitsPerComponent", 0), 8);
      EXPECT_EQ(mask->Dict()->IntValue("Width", 0), 8);
      EXPECT_EQ(doc->StreamData(mask), decoded.Alpha) << c.Name;
      EXPECT_EQ(samples, decoded.Samples) << c.Name;
    } else if (c.Part == 1 && c.SMaskInData) {
      // no soft mask in part 1: transparent pixels are white, opaque ones keep their colour
      EXPECT_FALSE(mask) << c.Name;
      for (int p = 0; p < 32; ++p)
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(uint8_t(samples[3 * p + k]), p % 2 ? uint8_t(decoded.Samples[3 * p + k]) : 255) << c.Name << " " << p;
    } else {
      // alpha dropped: the colours as decoded, no mask
      EXPECT_FALSE(mask) << c.Name;
      EXPECT_EQ(samples, decoded.Samples) << c.Name;
    }
  }
}
