#pragma once
// Base encodings of simple fonts, the Differences of a font's Encoding entry and the mapping of
// glyph names to Unicode text.
#include <QString>

#include <array>

namespace kivPdf {

class TpdfArray;

enum class TpdfBaseEncoding { beStandard, beWinAnsi, beMacRoman, beSymbol, beZapf, beNone };

struct TpdfSimpleEncoding {
  // Glyph name per character code; empty = no glyph.
  std::array<QString, 256> Names;

  // The names of a built-in table; Symbol, ZapfDingbats and none leave every name empty.
  void Init(TpdfBaseEncoding ABase);
  // Numbers set the current code, names fill it and move on; other items are skipped, references
  // are not resolved. nullptr does nothing.
  void ApplyDifferences(const TpdfArray *ADifferences);
  // Lowest code carrying that name (case-sensitive), -1 when none.
  int Code(const QString &AGlyph) const;
};

// Unicode text of a glyph name (Adobe Glyph List, uniXXXX, uXXXX[XX], ZapfDingbats names);
// empty when the name maps to nothing.
QString PdfGlyphNameToUnicode(const QString &AName);
// Exact names only; MacExpertEncoding has no table of its own and reads as StandardEncoding.
// Unknown names return false and leave ABase alone.
bool PdfBaseEncodingFromName(const QString &AName, TpdfBaseEncoding &ABase);

} // namespace kivPdf
