#pragma once
// The constant glyph-name tables of the font code: the Adobe Glyph List, the ZapfDingbats list
// and the three built-in simple-font encodings. The tables are generated from their published
// sources (data/pdf) and compiled in; they are read-only and may be used from any thread.
#include <cstddef>
#include <span>

namespace kivPdf {

struct TpdfGlyphListEntry {
  const char *Name;
  const char16_t *Text;
};

// Names in ordinal order (binary search by code unit), each with its Unicode text.
std::span<const TpdfGlyphListEntry> PdfAdobeGlyphList();
std::span<const TpdfGlyphListEntry> PdfZapfDingbatsGlyphList();

// 256 glyph names each; the empty string means no glyph.
const char *const *PdfStandardEncodingNames();
const char *const *PdfWinAnsiEncodingNames();
const char *const *PdfMacRomanEncodingNames();

} // namespace kivPdf
