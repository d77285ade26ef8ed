/*
 * Hands out the constant metric tables as spans over static arrays, so callers share storage and
 * copy nothing. A Latin face index outside 0..11 yields an empty span, which callers must allow
 * for.
 */
#include "pdf/core/kivPdf.FontData.h"

namespace kivPdf {

namespace {
#include "../../../data/pdf/std14metrics.inc"
} // namespace

std::span<const char16_t> PdfStd14Chars() { return kStd14Chars; }

std::span<const int16_t> PdfStd14WidthRow(int AFont)
{
  if (AFont < 0 || AFont >= 12) return {};
  return kStd14Widths[AFont];
}

std::span<const char16_t> PdfSymbolUnicode() { return kSymbolUnicode; }
std::span<const int16_t> PdfSymbolWidths() { return kSymbolWidths; }
std::span<const char16_t> PdfZapfDingbatsUnicode() { return kZapfUnicode; }
std::span<const int16_t> PdfZapfDingbatsWidths() { return kZapfWidths; }

} // namespace kivPdf
