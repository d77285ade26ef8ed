#pragma once
// Constant metrics of the standard fonts that PDF readers must know without an embedded program:
// the widths of the twelve Latin standard faces by Unicode character, and the built-in codes of
// Symbol and ZapfDingbats with their Unicode values and widths. Generated from the Core 14 AFM
// files (data/pdf/std14metrics.inc); read-only, usable from any thread.
#include <cstdint>
#include <span>

namespace kivPdf {

// Characters of the Latin width table in UTF-16 order.
std::span<const char16_t> PdfStd14Chars();
// Width row of one Latin face (index 0..11), parallel to PdfStd14Chars; -1 where the face lacks it.
std::span<const int16_t> PdfStd14WidthRow(int AFont);
// Per code of the built-in encoding (0..255): Unicode (0 = none) and width in thousandths.
std::span<const char16_t> PdfSymbolUnicode();
std::span<const int16_t> PdfSymbolWidths();
std::span<const char16_t> PdfZapfDingbatsUnicode();
std::span<const int16_t> PdfZapfDingbatsWidths();

} // namespace kivPdf
