/*
 * Compiles the generated .inc tables into static arrays of this one unit and hands out views of
 * them, so the returned spans and pointers stay valid for the whole run.
 */
#include "pdf/core/kivPdf.GlyphList.h"

#include <iterator>

namespace kivPdf {

namespace {

const TpdfGlyphListEntry kAdobeGlyphList[] = {
#include "../../../data/pdf/glyphlist.inc"
};

const TpdfGlyphListEntry kZapfDingbatsGlyphList[] = {
#include "../../../data/pdf/zapfdingbats.inc"
};

#include "../../../data/pdf/encodings.inc"

} // namespace

std::span<const TpdfGlyphListEntry> PdfAdobeGlyphList()
{
  // The length comes from the array itself and follows the .inc file.
  return {kAdobeGlyphList, std::size(kAdobeGlyphList)};
}

std::span<const TpdfGlyphListEntry> PdfZapfDingbatsGlyphList()
{
  return {kZapfDingbatsGlyphList, std::size(kZapfDingbatsGlyphList)};
}

const char *const *PdfStandardEncodingNames() { return kStandardNames; }
const char *const *PdfWinAnsiEncodingNames() { return kWinAnsiNames; }
const char *const *PdfMacRomanEncodingNames() { return kMacRomanNames; }

} // namespace kivPdf
