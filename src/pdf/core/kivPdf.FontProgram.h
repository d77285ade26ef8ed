#pragma once
// Embedded font programs that are not TrueType: CFF (plain or CID-keyed) and Type 1, with glyph
// lookup by name, code or CID, advance widths and outlines. Font programs come from files of
// unknown origin, so every read is bounds-checked and the charstring interpreters run under fixed
// limits for nesting, stack depth and work per glyph.
#include "pdf/core/kivPdf.Path.h"
#include "pdf/core/kivPdf.Types.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kivPdf {

class TpdfFontProgram {
public:
  virtual ~TpdfFontProgram() = default;
  const TpdfMatrix &FontMatrix() const { return FMatrix; }

  virtual int GlyphCount() const = 0;
  virtual bool GlyphPath(int AGid, TpdfPath &APath) = 0;
  virtual int GidByName(const QString &AName) const { (void)AName; return -1; }
  virtual int GidByCode(int ACode) const { (void)ACode; return -1; }
  virtual QString GlyphName(int AGid) const { (void)AGid; return QString(); }
  virtual int GidByCid(int ACid) const { return ACid; }
  // -1 when unknown.
  virtual double Advance(int AGid) { (void)AGid; return -1; }

protected:
  TpdfMatrix FMatrix = TpdfMatrix::Create(0.001, 0, 0, 0.001, 0, 0);
};

// A part of the program's bytes: charstrings and subroutines are read in place.
struct TpdfByteSpan {
  int64_t Start = 0;
  int64_t Length = 0;
};

class TpdfCffProgram : public TpdfFontProgram {
public:
  explicit TpdfCffProgram(const QByteArray &AData);

  bool CIDKeyed() const { return FCIDKeyed; }
  int GlyphCount() const override { return static_cast<int>(FCharStrings.size()); }
  bool GlyphPath(int AGid, TpdfPath &APath) override;
  int GidByName(const QString &AName) const override;
  int GidByCode(int ACode) const override;
  QString GlyphName(int AGid) const override;
  int GidByCid(int ACid) const override;
  double Advance(int AGid) override;

private:
  friend class TCffInterpreter;
  QString SidString(int ASid) const;
  bool Interpret(int AGid, TpdfPath &APath, int ADepth, double AOffsetX, double AOffsetY, double *AWidth,
                 int64_t &AOps);

  QByteArray FData;
  std::vector<TpdfByteSpan> FCharStrings;
  std::vector<TpdfByteSpan> FGSubrs;
  std::vector<std::vector<TpdfByteSpan>> FSubrs;
  std::vector<double> FDefaultWidth;
  std::vector<double> FNominalWidth;
  std::vector<uint8_t> FFDSelect;
  std::vector<int> FCharset;
  std::array<int, 256> FEncoding;
  bool FCIDKeyed = false;
  std::vector<QString> FStrings;
  QHash<QString, int> FNames;
  QHash<int, int> FCidToGid;
  QHash<int, TpdfPath> FCache;
  QHash<int, double> FWidths;
};

class TpdfType1Program : public TpdfFontProgram {
public:
  // ALength1 is the length of the clear-text part; 0 (or out of range) splits at eexec.
  TpdfType1Program(const QByteArray &AData, int ALength1);

  int GlyphCount() const override { return static_cast<int>(FGlyphs.size()); }
  bool GlyphPath(int AGid, TpdfPath &APath) override;
  int GidByName(const QString &AName) const override { return FByName.value(AName, -1); }
  int GidByCode(int ACode) const override;
  QString GlyphName(int AGid) const override;
  double Advance(int AGid) override;
  int LenIV() const { return FLenIV; }

private:
  friend class TType1Interpreter;
  bool Interpret(int AGid, TpdfPath &APath, int ADepth, double AOffsetX, double AOffsetY, double *AWidth,
                 int64_t &AOps);

  std::vector<QByteArray> FSubrs;
  std::vector<QString> FGlyphNames;
  std::vector<QByteArray> FGlyphs;
  QHash<QString, int> FByName;
  std::array<QString, 256> FEncoding;
  QHash<int, TpdfPath> FCache;
  QHash<int, double> FWidths;
  int FLenIV = 4;
};

} // namespace kivPdf
