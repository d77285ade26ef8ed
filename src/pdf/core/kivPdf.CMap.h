#pragma once
// CMap programs: the encoding CMaps of composite fonts (bytes to codes, codes to CIDs) and
// ToUnicode maps (codes to text). Only what a font needs is read; other CMaps named by usecmap
// are not loaded, apart from the identity ones.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivPdf {

struct TpdfCodeRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  int32_t Bytes = 0;
};

struct TpdfCidRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  uint32_t Cid = 0;
};

struct TpdfUniRange {
  uint32_t Low = 0;
  uint32_t High = 0;
  QString Base;
};

class TpdfCMap {
public:
  TpdfCMap() = default;
  static std::unique_ptr<TpdfCMap> CreateIdentity(bool AVertical);
  // Reads a decoded CMap program; errors of the lexer pass on.
  static std::unique_ptr<TpdfCMap> Parse(const QByteArray &AData);

  const QString &Name() const { return FName; }
  bool Vertical() const { return FVertical; }
  bool IsIdentity() const { return FIdentity; }

  // The code at the 0-based APos and its length; always consumes at least one byte.
  uint32_t ReadCode(const QByteArray &AData, int APos, int &ALength) const;
  uint32_t CodeToCid(uint32_t ACode) const;
  bool CodeToUnicode(uint32_t ACode, QString &AText) const;
  bool HasUnicode() const { return !FUniChars.isEmpty() || !FUniRanges.empty(); }

  const std::vector<TpdfCodeRange> &CodeRanges() const { return FCodeRanges; }
  const std::vector<TpdfCidRange> &CidRanges() const { return FCidRanges; }
  const std::vector<TpdfUniRange> &UniRanges() const { return FUniRanges; }

private:
  QString FName;
  bool FVertical = false;
  std::vector<TpdfCodeRange> FCodeRanges;
  std::vector<TpdfCidRange> FCidRanges;
  QHash<uint32_t, QString> FUniChars;
  std::vector<TpdfUniRange> FUniRanges;
  bool FIdentity = false;
};

} // namespace kivPdf
