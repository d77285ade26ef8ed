#pragma once
// sfnt font files (TrueType, OpenType with TrueType or CFF outlines, faces of collections):
// directory, metrics, names, character maps, post glyph names, advances, glyph data and subset
// fonts for embedding. The file stays one byte array; every read is bounds-checked, so damaged
// or hostile font data raises EpdfFontError instead of reading outside it.
#include "pdf/core/kivPdf.Objects.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivPdf {

KIV_DECLARE_EXCEPTION(EpdfFontError, EpdfError)

struct TpdfSfntTable {
  QString Tag;
  uint32_t Offset = 0;
  uint32_t Length = 0;
};

class TpdfTrueType {
public:
  TpdfTrueType(const QByteArray &AData, int AIndex);
  static std::unique_ptr<TpdfTrueType> LoadFromFile(const QString &AFileName, int AIndex);
  static int CollectionCount(const QByteArray &AData);

  bool HasTable(const QString &ATag) const { return FTables.contains(ATag); }
  // The face's table directory (tables that lie inside the data) and where it starts in Data():
  // 0 for a single font, the face's offset inside a collection.
  const QHash<QString, TpdfSfntTable> &Tables() const { return FTables; }
  uint32_t FaceOffset() const { return FBase; }
  QByteArray TableData(const QString &ATag) const;
  uint16_t GlyphIndex(uint32_t ACodePoint) const;
  bool HasChar(uint32_t ACodePoint) const { return GlyphIndex(ACodePoint) != 0; }
  bool CmapLookup(uint16_t APlatform, uint16_t AEncoding, uint32_t ACode, uint16_t &AGlyph);
  bool HasCmap(uint16_t APlatform, uint16_t AEncoding);
  uint16_t GlyphByName(const QString &AName);
  // Glyph to code point: the preferred character map first (unless it is the symbol one), then
  // the post names that give one UTF-16 code unit; an earlier entry is never overwritten.
  QHash<uint16_t, uint32_t> GlyphToUnicode();
  int Advance(uint16_t AGlyph) const;
  double Advance1000(uint16_t AGlyph) const { return Advance(AGlyph) * 1000.0 / FUnitsPerEm; }
  QByteArray GlyphData(uint16_t AGlyph) const;
  // A complete font file with the requested glyphs (and their components) at their own numbers;
  // ACmap becomes the cmap table, AAdvances (when not empty) override advances, -1 keeps one.
  QByteArray Subset(const std::vector<uint16_t> &AGlyphs, const QByteArray &ACmap,
                    const std::vector<int> &AAdvances) const;
  bool CanEmbed() const { return (FFsType & 0x000F) != 2; }
  bool CanSubset() const { return (FFsType & 0x0100) == 0; }
  bool IsBold() const { return FWeight >= 600 || (FMacStyle & 1) != 0; }
  bool IsItalic() const { return FItalicAngle != 0 || (FMacStyle & 2) != 0; }

  int UnitsPerEm() const { return FUnitsPerEm; }
  int NumGlyphs() const { return FNumGlyphs; }
  int Ascender() const { return FAscender; }
  int Descender() const { return FDescender; }
  int LineGap() const { return FLineGap; }
  int CapHeight() const { return FCapHeight; }
  int XHeight() const { return FXHeight; }
  int Weight() const { return FWeight; }
  double ItalicAngle() const { return FItalicAngle; }
  bool FixedPitch() const { return FFixedPitch; }
  uint16_t MacStyle() const { return FMacStyle; }
  uint16_t FsType() const { return FFsType; }
  int XMin() const { return FXMin; }
  int YMin() const { return FYMin; }
  int XMax() const { return FXMax; }
  int YMax() const { return FYMax; }
  const QString &Family() const { return FFamily; }
  const QString &Subfamily() const { return FSubfamily; }
  const QString &FullName() const { return FFullName; }
  const QString &PostScriptName() const { return FPostScriptName; }
  bool IsCFF() const { return FIsCFF; }
  bool SymbolCmap() const { return FSymbolCmap; }
  const QByteArray &Data() const { return FData; }

  // The 258 names of the standard Macintosh glyph order.
  static const char *const *MacGlyphNames();

private:
  uint16_t U16(int64_t AOffset) const;
  int16_t S16(int64_t AOffset) const { return static_cast<int16_t>(U16(AOffset)); }
  uint32_t U32(int64_t AOffset) const;
  const TpdfSfntTable *Table(const char *ATag) const;
  void ReadNames();
  void ReadCmapSubtable(uint32_t AOffset, QHash<uint32_t, uint16_t> &AMap) const;
  void BuildPostNames();

  QByteArray FData;
  uint32_t FBase = 0;
  QHash<QString, TpdfSfntTable> FTables;
  int FUnitsPerEm = 1000, FIndexToLoc = 0, FNumGlyphs = 0, FNumHMetrics = 0, FAscender = 0, FDescender = 0,
      FLineGap = 0, FXMin = 0, FYMin = 0, FXMax = 0, FYMax = 0, FCapHeight = 0, FXHeight = 0, FWeight = 400;
  uint16_t FFsType = 0;
  double FItalicAngle = 0;
  bool FFixedPitch = false;
  uint16_t FMacStyle = 0;
  QString FFamily, FSubfamily, FFullName, FPostScriptName;
  QHash<uint32_t, uint16_t> FCmap;
  QHash<uint32_t, QHash<uint32_t, uint16_t>> FSubCmaps;
  std::optional<QHash<QString, uint16_t>> FPostNames;
  bool FSymbolCmap = false;
  bool FIsCFF = false;
};

} // namespace kivPdf
