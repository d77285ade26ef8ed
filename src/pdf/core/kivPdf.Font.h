#pragma once
// One font dictionary of a loaded document, read for text work: how string bytes split into
// codes, the Unicode text, width, CID and glyph of a code, and a few style predicates. Simple
// fonts (Type1, MMType1, TrueType, Type3) and composite Type0 fonts with one descendant.
#include "pdf/core/kivPdf.CMap.h"
#include "pdf/core/kivPdf.Encoding.h"
#include "pdf/core/kivPdf.Types.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kivPdf {

class TpdfDocument;
class TpdfDict;
class TpdfStream;

enum class TpdfFontKind { fkType1, fkTrueType, fkType3, fkType0, fkUnknown };
enum class TpdfFontFileKind { ffNone, ffType1, ffTrueType, ffCFF, ffCIDCFF, ffOpenType };

struct TpdfCharCode {
  uint32_t Code = 0;
  int32_t Length = 0;
  // The single byte 32, to which word spacing applies.
  bool IsWordSpace = false;
};

// A W array may name CID ranges of any size; widths beyond this many CIDs in total are not stored,
// so a hostile font cannot make the reader allocate without bound.
constexpr int64_t PdfMaxCidWidths = 1 << 20;

QString PdfStripSubsetTag(const QString &AName);
// 0..11 for the Latin standard faces (also for look-alike names such as Arial,Bold), 100 for
// Symbol, 101 for ZapfDingbats, -1 otherwise.
int PdfStd14Index(const QString &AName);

class TpdfFont {
public:
  TpdfFont(TpdfDocument *ADocument, TpdfDict *ADict);
  ~TpdfFont();
  TpdfFont(const TpdfFont &) = delete;
  TpdfFont &operator=(const TpdfFont &) = delete;

  std::vector<TpdfCharCode> ReadCodes(const QByteArray &ABytes) const;
  QString Unicode(uint32_t ACode);
  // As Unicode, without guessing from the embedded program for composite fonts.
  QString UnicodeStrict(uint32_t ACode);
  double Width(uint32_t ACode);
  QString GlyphName(uint32_t ACode) const;
  uint32_t Cid(uint32_t ACode) const;
  uint32_t Gid(uint32_t ACid) const;

  bool IsBold();
  bool IsItalic() const;
  bool IsSymbolic() const;
  bool IsFixedPitch() const;
  bool IsSerif() const;

  TpdfDocument *Document() const { return FDocument; }
  TpdfDict *Dict() const { return FDict; }
  TpdfFontKind Kind() const { return FKind; }
  const QString &Subtype() const { return FSubtype; }
  const QString &BaseFont() const { return FBaseFont; }
  const TpdfSimpleEncoding &Encoding() const { return FEncoding; }
  bool HasEncoding() const { return FHasEncoding; }
  TpdfCMap *ToUnicodeMap() const { return FToUnicode.get(); }
  TpdfCMap *CMap() const { return FCMap.get(); }
  TpdfDict *Descendant() const { return FDescendant; }
  TpdfDict *Descriptor() const { return FDescriptor; }
  const TpdfMatrix &FontMatrix() const { return FFontMatrix; }
  double Ascent() const { return FAscent; }
  double Descent() const { return FDescent; }
  double CapHeight() const { return FCapHeight; }
  double ItalicAngle() const { return FItalicAngle; }
  const TpdfRect &BBox() const { return FBBox; }
  int Flags() const { return FFlags; }
  TpdfStream *FontFile() const { return FFontFile; }
  TpdfFontFileKind FontFileKind() const { return FFontFileKind; }
  int Std14Index() const { return FStd14; }
  bool Vertical() const { return FVertical; }
  bool CidToGidIdentity() const { return FCidToGidIdentity; }

private:
  void ReadDescriptor(TpdfDict *ADescriptor);
  void ReadSimple();
  void ReadComposite();
  void ReadCidWidths(class TpdfArray *AW);
  QString TrueTypeUnicode(uint32_t ACode);
  double StandardWidth(uint32_t ACode, bool &AFound);

  TpdfDocument *FDocument;
  TpdfDict *FDict;
  TpdfFontKind FKind = TpdfFontKind::fkUnknown;
  QString FSubtype;
  QString FBaseFont;
  TpdfSimpleEncoding FEncoding;
  bool FHasEncoding = false;
  std::unique_ptr<TpdfCMap> FToUnicode;
  std::unique_ptr<TpdfCMap> FCMap;
  TpdfDict *FDescendant = nullptr;
  TpdfDict *FDescriptor = nullptr;
  int FFirstChar = 0;
  std::vector<double> FWidths;
  double FMissingWidth = 0;
  std::unordered_map<uint32_t, double> FCidWidths;
  double FDefaultWidth = 1000;
  QByteArray FCidToGid;
  bool FCidToGidIdentity = false;
  TpdfMatrix FFontMatrix = TpdfMatrix::Create(0.001, 0, 0, 0.001, 0, 0);
  int FStd14 = -1;
  int FSymbolTable = 0;
  int FFlags = 0;
  double FAscent = 800;
  double FDescent = -200;
  double FCapHeight = 700;
  double FItalicAngle = 0;
  TpdfRect FBBox = TpdfRect{0, -200, 1000, 800};
  TpdfStream *FFontFile = nullptr;
  TpdfFontFileKind FFontFileKind = TpdfFontFileKind::ffNone;
  bool FVertical = false;
  std::unique_ptr<QHash<uint16_t, uint32_t>> FGlyphUnicode;
  bool FGlyphUnicodeTried = false;
  bool FStrictUnicode = false;
};

// One TpdfFont per font dictionary object of a document; the cache owns them.
class TpdfFontCache {
public:
  explicit TpdfFontCache(TpdfDocument *ADocument) : FDocument(ADocument) {}
  ~TpdfFontCache();
  TpdfFontCache(const TpdfFontCache &) = delete;
  TpdfFontCache &operator=(const TpdfFontCache &) = delete;

  TpdfFont *Get(TpdfDict *ADict);
  TpdfDocument *Document() const { return FDocument; }

private:
  TpdfDocument *FDocument;
  std::unordered_map<const TpdfDict *, std::unique_ptr<TpdfFont>> FFonts;
};

} // namespace kivPdf
