// The font programs embedded in PDF fonts, opened for the PDF/A converter: which glyph a code
// draws and how wide it is, to find codes without glyphs and to compare widths.
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Encoding.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.FontProgram.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <exception>
#include <memory>

namespace kivPdf {

// Opens the font's embedded program into the holder that fits its data: ATrueType for sfnt files,
// AProgram for Type 1 and CFF. An OpenType file with CFF outlines fills both, which is why callers
// ask IsCFF() as well as testing for null. Both are null after a missing font, a missing font file
// or unreadable data.
void LoadEmbeddedFontProgram(TpdfDocument *ADocument, TpdfFont *AFont, std::unique_ptr<TpdfTrueType> &ATrueType,
                             std::unique_ptr<TpdfFontProgram> &AProgram)
{
  ATrueType.reset();
  AProgram.reset();
  if (!AFont || !AFont->FontFile()) return;
  try {
    const QByteArray data = ADocument->StreamData(AFont->FontFile());
    switch (AFont->FontFileKind()) {
    case TpdfFontFileKind::ffType1: {
      const int length1 = int(ADocument->ResolveNumber(AFont->FontFile()->Dict()->Get(QStringLiteral("Length1")), 0));
      AProgram = std::make_unique<TpdfType1Program>(data, length1);
      break;
    }
    case TpdfFontFileKind::ffTrueType:
    case TpdfFontFileKind::ffOpenType:
      ATrueType = std::make_unique<TpdfTrueType>(data, 0);
      // Table tags have four characters, so the space in the tag is part of it.
      if (ATrueType->IsCFF()) AProgram = std::make_unique<TpdfCffProgram>(ATrueType->TableData(QStringLiteral("CFF ")));
      break;
    case TpdfFontFileKind::ffCFF:
    case TpdfFontFileKind::ffCIDCFF: AProgram = std::make_unique<TpdfCffProgram>(data); break;
    case TpdfFontFileKind::ffNone: break;
    }
  } catch (const std::exception &) {
    // bad font data: the font counts as having no usable program
    ATrueType.reset();
    // Both are dropped because ATrueType may already be set when reading its CFF table throws.
    AProgram.reset();
  }
}

// Returns a glyph number above 0, or -1: glyph 0 is .notdef and counts as no glyph. AWidth is in
// thousandths of the em and stays -1 whenever -1 is returned, so callers compare widths only from
// 0 up.
int EmbeddedGlyph(TpdfFont *AFont, TpdfTrueType *ATrueType, TpdfFontProgram *AProgram, double &AWidth, uint32_t ACode)
{
  AWidth = -1;
  if (!AFont) return -1;
  // The font matrix scales to the em: an advance of 1024 with A = 1/2048 gives 500. AProgram must
  // not be null here.
  auto programWidth = [&](int AGid) { return AProgram->Advance(AGid) * AProgram->FontMatrix().A * 1000.0; };
  int gid = -1;
  double width = -1;
  if (AFont->Kind() == TpdfFontKind::fkType0) {
    const uint32_t cid = AFont->Cid(ACode);
    if (ATrueType && !ATrueType->IsCFF()) {
      gid = int(AFont->Gid(cid));
      if (gid > 0 && gid < ATrueType->NumGlyphs()) width = ATrueType->Advance1000(uint16_t(gid));
    } else if (AProgram) {
      gid = AProgram->GidByCid(int(cid));
      if (gid > 0) width = programWidth(gid);
    }
    if (gid <= 0 || (ATrueType && gid >= ATrueType->NumGlyphs())) return -1;
  } else if (!ATrueType || ATrueType->IsCFF()) {
    if (!AProgram) return -1;
    const QString name = AFont->GlyphName(ACode);
    gid = name.isEmpty() ? -1 : AProgram->GidByName(name);
    // The program's own code table counts only when the font dictionary brings no encoding.
    if (gid <= 0 && !AFont->HasEncoding()) gid = AProgram->GidByCode(int(ACode));
    if (gid <= 0 || name == QLatin1String(".notdef")) return -1;
    width = programWidth(gid);
  } else {
    uint16_t glyph = 0;
    if (ATrueType->HasCmap(3, 0)) {
      // Symbol cmaps keep codes plain or in a private-use block: 0x41 is tried as 0x41, 0xF041,
      // 0xF141 and 0xF241.
      for (uint32_t base : {0u, 0xF000u, 0xF100u, 0xF200u})
        if (ATrueType->CmapLookup(3, 0, base + ACode, glyph) && glyph != 0) break;
    } else {
      const QString name = AFont->GlyphName(ACode);
      const QString text = name.isEmpty() ? QString() : PdfGlyphNameToUnicode(name);
      if (!text.isEmpty()) {
        const char32_t cp = text.toUcs4().value(0);
        // The (3,1) cmap is keyed by Unicode, hence the way through the glyph name; the (1,0) cmap
        // below takes the raw code.
        if (!ATrueType->CmapLookup(3, 1, cp, glyph)) glyph = 0;
      }
      if (glyph == 0 && !ATrueType->CmapLookup(1, 0, ACode, glyph)) glyph = 0;
    }
    gid = glyph;
    if (gid <= 0 || gid >= ATrueType->NumGlyphs()) return -1;
    width = ATrueType->Advance1000(glyph);
  }
  AWidth = width;
  return gid;
}

} // namespace kivPdf
