/*
 * Checks an image record and turns it into an image XObject of the document. PdfAddImage runs the
 * check before it builds anything, so a rejected record throws and leaves the document as it was.
 * It then fills a stream dictionary, chooses the colour space from the palette or the component
 * count, stores a JPEG as it is or passes raw samples to PdfSetStreamData, and adds the alpha
 * bytes as a second, gray image. The length check and the colour space take their component count
 * from one function, so they agree.
 */
#include "pdf/write/kivPdf.Images.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "platform/rtl/SysUtils.h"

namespace kivPdf {

namespace {

// An indexed image has one value per pixel whatever Components says. A count other than 1 and 4
// becomes 3, so a raw record that gives 2 must still carry three samples per pixel.
int ColourComponents(const TpdfImage &AImage)
{
  if (!AImage.Palette.isEmpty())
    return 1;
  return AImage.Components == 1 || AImage.Components == 4 ? AImage.Components : 3;
}

QString ColourSpaceName(int AComponents)
{
  if (AComponents == 1)
    return QStringLiteral("DeviceGray");
  return AComponents == 4 ? QStringLiteral("DeviceCMYK") : QStringLiteral("DeviceRGB");
}

[[noreturn]] void Fail(const QString &AMessage) { throw EpdfError(AMessage); }

void CheckImage(const TpdfImage &AImage)
{
  if (AImage.Width <= 0 || AImage.Height <= 0)
    Fail(Format(QStringLiteral("Ungültige Bildgröße %d x %d."), {AImage.Width, AImage.Height}));
  const int64_t pixels = int64_t(AImage.Width) * AImage.Height;
  const bool indexed = !AImage.Palette.isEmpty();
  const int bits = AImage.BitsPerComponent;

  if (AImage.Kind == TpdfImageKind::ikJpeg) {
    if (bits != 8)
      Fail(Format(QStringLiteral("Ungültige Bittiefe %d für dieses Bild."), {bits}));
    if (AImage.Data.size() < 2 || static_cast<uint8_t>(AImage.Data[0]) != 0xFF ||
        static_cast<uint8_t>(AImage.Data[1]) != 0xD8)
      Fail(QStringLiteral("Die Bilddaten sind keine JPEG-Datei."));
  } else {
    const bool allowed = bits == 1 || bits == 2 || bits == 4 || bits == 8 || (bits == 16 && !indexed);
    if (!allowed)
      Fail(Format(QStringLiteral("Ungültige Bittiefe %d für dieses Bild."), {bits}));
    // Each row is rounded up to whole bytes: 10 RGB pixels at 4 bits are 120 bits, so (120 + 7) /
    // 8 = 15 bytes. The width is widened first so that the product is formed in 64 bits.
    const int64_t rowBytes = (int64_t(AImage.Width) * ColourComponents(AImage) * bits + 7) / 8;
    const int64_t expected = rowBytes * AImage.Height;
    if (AImage.Data.size() != expected)
      Fail(Format(QStringLiteral("Die Bilddaten haben %d Bytes, erwartet werden %d."),
                  {int64_t(AImage.Data.size()), expected}));
  }

  if (indexed) {
    const qsizetype len = AImage.Palette.size();
    if (len % 3 != 0 || len > 768)
      Fail(Format(QStringLiteral("Ungültige Palettenlänge %d (erlaubt sind 1 bis 256 Farben zu je 3 Bytes)."),
                  {int64_t(len)}));
    if (AImage.Kind == TpdfImageKind::ikRaw) {
      // Every index of the samples must name a palette entry; padding bits at row ends do not count.
      const int64_t colours = len / 3;
      const int64_t rowBytes = (int64_t(AImage.Width) * bits + 7) / 8;
      const auto *p = reinterpret_cast<const uint8_t *>(AImage.Data.constData());
      const int mask = (1 << bits) - 1;
      for (int64_t y = 0; y < AImage.Height; ++y)
        for (int64_t x = 0; x < AImage.Width; ++x) {
          const int64_t bit = x * bits;
          // Samples are packed from the high bit down. With 2 bits and x = 5, bit is 10, so byte 1
          // is shifted right by 8 - 2 - 2 = 4 and masked with 3. Indexed images stop at 8 bits, so
          // an index does not cross a byte border.
          const int index = (p[y * rowBytes + bit / 8] >> (8 - bits - bit % 8)) & mask;
          if (index >= colours)
            Fail(Format(QStringLiteral("Der Palettenindex %d liegt außerhalb der Palette mit %d Farben."),
                        {index, colours}));
        }
    }
  }

  if (!AImage.Alpha.isEmpty() && AImage.Alpha.size() != pixels)
    Fail(Format(QStringLiteral("Die Transparenzdaten haben %d Bytes, erwartet werden %d."),
                {int64_t(AImage.Alpha.size()), pixels}));
}

std::unique_ptr<TpdfStream> ImageStream(const TpdfImage &AImage, int ABits)
{
  auto s = std::make_unique<TpdfStream>();
  TpdfDict *d = s->Dict();
  d->PutName(QStringLiteral("Type"), QStringLiteral("XObject"));
  d->PutName(QStringLiteral("Subtype"), QStringLiteral("Image"));
  d->PutInt(QStringLiteral("Width"), AImage.Width);
  d->PutInt(QStringLiteral("Height"), AImage.Height);
  d->PutInt(QStringLiteral("BitsPerComponent"), ABits);
  return s;
}

} // namespace

int32_t PdfAddImage(TpdfDocument *ADocument, const TpdfImage &AImage)
{
  CheckImage(AImage);
  auto image = ImageStream(AImage, AImage.BitsPerComponent);
  TpdfDict *d = image->Dict();
  if (!AImage.Palette.isEmpty()) {
    auto cs = std::make_unique<TpdfArray>();
    cs->AddName(QStringLiteral("Indexed"));
    cs->AddName(QStringLiteral("DeviceRGB"));
    // This entry is the highest index, not the number of colours: 768 palette bytes are 256
    // colours and give 255.
    cs->AddInt(AImage.Palette.size() / 3 - 1);
    cs->Add(std::make_unique<TpdfString>(AImage.Palette, true));
    d->Put(QStringLiteral("ColorSpace"), std::move(cs));
  } else {
    d->PutName(QStringLiteral("ColorSpace"), ColourSpaceName(ColourComponents(AImage)));
  }

  if (AImage.Kind == TpdfImageKind::ikJpeg) {
    image->SetData(AImage.Data);
    d->PutName(QStringLiteral("Filter"), QStringLiteral("DCTDecode"));
    // Each pair 1 0 maps the stored range backwards, which turns the inverted CMYK values round
    // without touching the JPEG data.
    if (AImage.Components == 4 && AImage.AdobeInverted)
      d->Put(QStringLiteral("Decode"), TpdfArray::FromNumbers({1, 0, 1, 0, 1, 0, 1, 0}));
  } else {
    PdfSetStreamData(image.get(), AImage.Data, true);
  }

  if (!AImage.Alpha.isEmpty()) {
    auto mask = ImageStream(AImage, 8);
    mask->Dict()->PutName(QStringLiteral("ColorSpace"), QStringLiteral("DeviceGray"));
    PdfSetStreamData(mask.get(), AImage.Alpha, true);
    // The mask becomes an object of its own first, because /SMask holds a reference to it.
    d->Put(QStringLiteral("SMask"), ADocument->AddRef(std::move(mask)));
  }
  return ADocument->AddObject(std::move(image));
}

} // namespace kivPdf
