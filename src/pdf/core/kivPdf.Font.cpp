/*
 * Reads a PDF font dictionary and answers which text, width and glyph belong to a character code.
 * The constructor settles the kind of font and runs ReadSimple or ReadComposite; a string then
 * goes through ReadCodes, and its codes through Unicode, Width, Cid and Gid. In composite fonts
 * FCMap turns a code into a CID and FCidToGid turns that into a glyph index, while simple fonts
 * rely on FEncoding and FWidths. A CMap or embedded TrueType file whose parsing throws is dropped,
 * and the next source of text takes over. TpdfFontCache keeps one font per dictionary.
 */
#include "pdf/core/kivPdf.Font.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.FontData.h"
#include "pdf/core/kivPdf.Std14.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <cmath>
#include <exception>

namespace kivPdf {

namespace {

// Halves to even, clamped into the 32-bit range: font numbers come from outside.
int RoundInt(double AValue)
{
  // NaN fails both range checks below and would reach the cast, which is undefined for it and for
  // values outside the int range.
  if (std::isnan(AValue)) return 0;
  const double r = std::nearbyint(AValue);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

QString CodePointText(uint32_t ACodePoint)
{
  if (ACodePoint > 0x10FFFF || (ACodePoint >= 0xD800 && ACodePoint <= 0xDFFF)) return QString();
  const char32_t cp = ACodePoint;
  return QString::fromUcs4(&cp, 1);
}

} // namespace

// ABCDEF+Arial becomes Arial. The tag must be six letters A to Z, and at least one character must
// follow the plus sign, or the name is returned whole.
QString PdfStripSubsetTag(const QString &AName)
{
  if (AName.size() >= 8 && AName[6] == QLatin1Char('+')) {
    for (int i = 0; i < 6; ++i)
      if (AName[i] < QLatin1Char('A') || AName[i] > QLatin1Char('Z')) return AName;
    return AName.mid(7);
  }
  return AName;
}

// Returns 0 to 11 for the text fonts, 100 for Symbol, 101 for ZapfDingbats and -1 for anything
// else. Exact names are tried first; after that the family prefix and style words decide, so
// Arial,BoldItalic gives 0 + 1 + 2 = 3. This arithmetic relies on PdfStd14Name listing each family
// as regular, bold, italic, bold italic.
int PdfStd14Index(const QString &AName)
{
  const QString name = PdfStripSubsetTag(AName);
  for (int i = 0; i < 12; ++i)
    if (name.compare(PdfStd14Name(i), Qt::CaseInsensitive) == 0) return i;
  if (name.compare(QLatin1StringView("Symbol"), Qt::CaseInsensitive) == 0) return 100;
  if (name.compare(QLatin1StringView("ZapfDingbats"), Qt::CaseInsensitive) == 0) return 101;
  QString n = name.toUpper();
  n.remove(QLatin1Char(' ')).remove(QLatin1Char('-')).remove(QLatin1Char(','));
  const bool bold = n.contains(QLatin1StringView("BOLD")) || n.contains(QLatin1StringView("BLACK")) ||
                    n.contains(QLatin1StringView("HEAVY"));
  const bool italic = n.contains(QLatin1StringView("ITALIC")) || n.contains(QLatin1StringView("OBLIQUE"));
  int base;
  if (n.startsWith(QLatin1StringView("ARIAL")) || n.startsWith(QLatin1StringView("HELVETICA"))) base = 0;
  else if (n.startsWith(QLatin1StringView("TIMES"))) base = 4;
  else if (n.startsWith(QLatin1StringView("COURIER"))) base = 8;
  else return -1;
  return base + (bold ? 1 : 0) + (italic ? 2 : 0);
}

// ---------------------------------------------------------------------------------------------
// TpdfFont

TpdfFont::TpdfFont(TpdfDocument *ADocument, TpdfDict *ADict) : FDocument(ADocument), FDict(ADict)
{
  FSubtype = FDocument->ResolveName(FDict->Get(QStringLiteral("Subtype")), QString());
  FBaseFont = PdfStripSubsetTag(FDocument->ResolveName(FDict->Get(QStringLiteral("BaseFont")), QString()));
  if (FSubtype == QLatin1StringView("Type0")) {
    FKind = TpdfFontKind::fkType0;
    // Must be set before ReadComposite, which clears it when the font brings its own glyph map.
    FCidToGidIdentity = true;
    ReadComposite();
  } else {
    if (FSubtype == QLatin1StringView("Type1") || FSubtype == QLatin1StringView("MMType1")) FKind = TpdfFontKind::fkType1;
    else if (FSubtype == QLatin1StringView("TrueType")) FKind = TpdfFontKind::fkTrueType;
    else if (FSubtype == QLatin1StringView("Type3")) FKind = TpdfFontKind::fkType3;
    ReadSimple();
  }
  if (TpdfStream *tu = FDocument->ResolveStream(FDict->Get(QStringLiteral("ToUnicode")))) {
    // A broken ToUnicode map must not make the font unusable; Unicode then falls back on its other
    // sources.
    try {
      FToUnicode = TpdfCMap::Parse(FDocument->StreamData(tu));
    } catch (const std::exception &) {
      FToUnicode.reset();
    }
  }
}

TpdfFont::~TpdfFont() = default;

// Entries that are absent leave ascent, descent, cap height and box at their present values.
// Without a descriptor nothing changes at all.
void TpdfFont::ReadDescriptor(TpdfDict *ADescriptor)
{
  if (!ADescriptor) return;
  FDescriptor = ADescriptor;
  TpdfDocument *doc = FDocument;
  FFlags = RoundInt(doc->ResolveNumber(ADescriptor->Get(QStringLiteral("Flags")), 0));
  FAscent = doc->ResolveNumber(ADescriptor->Get(QStringLiteral("Ascent")), FAscent);
  FDescent = doc->ResolveNumber(ADescriptor->Get(QStringLiteral("Descent")), FDescent);
  FCapHeight = doc->ResolveNumber(ADescriptor->Get(QStringLiteral("CapHeight")), FCapHeight);
  FItalicAngle = doc->ResolveNumber(ADescriptor->Get(QStringLiteral("ItalicAngle")), 0);
  FMissingWidth = doc->ResolveNumber(ADescriptor->Get(QStringLiteral("MissingWidth")), 0);
  FBBox = TpdfRect::FromArray(doc->DictArray(ADescriptor, QStringLiteral("FontBBox")), FBBox);
  // Zero heights are taken from the font box, which therefore has to be read first. A positive
  // descent is turned around, 212 into -212, so that later code can count on a value not above
  // zero.
  if (FAscent == 0 && FBBox.Top > 0) FAscent = FBBox.Top;
  if (FDescent == 0 && FBBox.Bottom < 0) FDescent = FBBox.Bottom;
  if (FDescent > 0) FDescent = -FDescent;

  // The first of the three entries that resolves to a stream wins. Only FontFile3 needs its
  // Subtype to tell the format; any unlisted one counts as plain CFF.
  if (TpdfStream *s = doc->ResolveStream(ADescriptor->Get(QStringLiteral("FontFile")))) {
    FFontFile = s;
    FFontFileKind = TpdfFontFileKind::ffType1;
  } else if (TpdfStream *s2 = doc->ResolveStream(ADescriptor->Get(QStringLiteral("FontFile2")))) {
    FFontFile = s2;
    FFontFileKind = TpdfFontFileKind::ffTrueType;
  } else if (TpdfStream *s3 = doc->ResolveStream(ADescriptor->Get(QStringLiteral("FontFile3")))) {
    FFontFile = s3;
    const QString sub = doc->ResolveName(s3->Dict()->Get(QStringLiteral("Subtype")), QString());
    if (sub == QLatin1StringView("OpenType")) FFontFileKind = TpdfFontFileKind::ffOpenType;
    else if (sub == QLatin1StringView("CIDFontType0C")) FFontFileKind = TpdfFontFileKind::ffCIDCFF;
    else FFontFileKind = TpdfFontFileKind::ffCFF;
  }
}

void TpdfFont::ReadSimple()
{
  TpdfDocument *doc = FDocument;
  // Has to come first: the flags steer the choice of the base encoding, and the missing width
  // fills gaps in Widths.
  ReadDescriptor(doc->DictDict(FDict, QStringLiteral("FontDescriptor")));
  FStd14 = PdfStd14Index(FBaseFont);
  if (FStd14 == 100 || FStd14 == 101) {
    // The two symbol fonts move to FSymbolTable and FStd14 is reset, since StandardWidth would
    // otherwise use 100 or 101 as an index into the text fonts.
    FSymbolTable = FStd14 == 100 ? 1 : 2;
    FStd14 = -1;
  }
  // The implicit encoding, valid until the font names a known one. Unknown names leave base and
  // the names already loaded untouched.
  TpdfBaseEncoding base;
  if (FKind == TpdfFontKind::fkTrueType && (FFlags & 4) == 0) base = TpdfBaseEncoding::beWinAnsi;
  else base = FSymbolTable ? TpdfBaseEncoding::beNone : TpdfBaseEncoding::beStandard;
  FEncoding.Init(base);

  TpdfObject *enc = doc->DictGet(FDict, QStringLiteral("Encoding"));
  if (auto *name = PdfAs<TpdfName>(enc)) {
    if (PdfBaseEncodingFromName(name->Value(), base)) {
      FEncoding.Init(base);
      FHasEncoding = true;
    }
  } else if (auto *ed = PdfAs<TpdfDict>(enc)) {
    if (auto *bn = PdfAs<TpdfName>(doc->DictGet(ed, QStringLiteral("BaseEncoding"))))
      if (PdfBaseEncodingFromName(bn->Value(), base)) FEncoding.Init(base);
    // Applied after the base encoding, because Init would wipe the differences out.
    FEncoding.ApplyDifferences(doc->DictArray(ed, QStringLiteral("Differences")));
    FHasEncoding = true;
  }

  FFirstChar = RoundInt(doc->ResolveNumber(FDict->Get(QStringLiteral("FirstChar")), 0));
  if (TpdfArray *w = doc->DictArray(FDict, QStringLiteral("Widths"))) {
    FWidths.reserve(size_t(w->Count()));
    // Entry 0 belongs to FFirstChar, so an unusable item still has to take up a place or all later
    // widths would shift.
    for (int i = 0; i < w->Count(); ++i) FWidths.push_back(doc->ResolveNumber(w->GetItem(i), FMissingWidth));
  }
  if (FKind == TpdfFontKind::fkType3) FFontMatrix = TpdfMatrix::FromArray(doc->DictArray(FDict, QStringLiteral("FontMatrix")));
}

void TpdfFont::ReadComposite()
{
  TpdfDocument *doc = FDocument;
  if (TpdfArray *desc = doc->DictArray(FDict, QStringLiteral("DescendantFonts")); desc && desc->Count() > 0)
    FDescendant = doc->ResolveDict(desc->GetItem(0));

  TpdfObject *enc = doc->DictGet(FDict, QStringLiteral("Encoding"));
  if (auto *name = PdfAs<TpdfName>(enc)) {
    // Any encoding name leads to an identity map; only the ending -V makes a difference.
    FCMap = TpdfCMap::CreateIdentity(name->Value().endsWith(QLatin1StringView("-V")));
  } else if (auto *stream = PdfAs<TpdfStream>(enc)) {
    try {
      FCMap = TpdfCMap::Parse(doc->StreamData(stream));
    } catch (const std::exception &) {
      FCMap.reset();
    }
  }
  // From here on FCMap is set, which the next line depends on.
  if (!FCMap) FCMap = TpdfCMap::CreateIdentity(false);
  FVertical = FCMap->Vertical();

  if (!FDescendant) return;
  ReadDescriptor(doc->DictDict(FDescendant, QStringLiteral("FontDescriptor")));
  // Read before the W array, whose unusable entries fall back on it.
  FDefaultWidth = doc->ResolveNumber(FDescendant->Get(QStringLiteral("DW")), 1000);
  ReadCidWidths(doc->DictArray(FDescendant, QStringLiteral("W")));
  TpdfObject *map = doc->DictGet(FDescendant, QStringLiteral("CIDToGIDMap"));
  // Anything but a stream, such as the name Identity, leaves the CID as glyph index.
  if (auto *ms = PdfAs<TpdfStream>(map)) {
    FCidToGid = doc->StreamData(ms);
    FCidToGidIdentity = false;
  }
}

// The array mixes two forms, a start with a list and a range with one width: [10 [500 600] 20 22
// 700] gives CID 10 width 500, 11 width 600, and 20 to 22 width 700. Later entries overwrite
// earlier ones. The budget counts stored widths over the whole array, so a small file cannot fill
// memory with huge ranges.
void TpdfFont::ReadCidWidths(TpdfArray *AW)
{
  if (!AW) return;
  TpdfDocument *doc = FDocument;
  int64_t budget = PdfMaxCidWidths;
  const int count = AW->Count();
  int q = 0;
  while (q < count - 1 && budget > 0) {
    const int64_t c = RoundInt(doc->ResolveNumber(AW->GetItem(q), 0));
    if (TpdfArray *list = doc->ResolveArray(AW->GetItem(q + 1))) {
      for (int k = 0; k < list->Count() && budget > 0; ++k, --budget)
        FCidWidths[uint32_t(c + k)] = doc->ResolveNumber(list->GetItem(k), FDefaultWidth);
      q += 2;
    } else if (q + 2 < count) {
      const int64_t last = RoundInt(doc->ResolveNumber(AW->GetItem(q + 1), 0));
      const double width = doc->ResolveNumber(AW->GetItem(q + 2), FDefaultWidth);
      // A reversed range or one spanning 100000 or more is skipped, and reading goes on with the
      // next group.
      if (last >= c && last - c < 100000)
        for (int64_t cid = c; cid <= last && budget > 0; ++cid, --budget) FCidWidths[uint32_t(cid)] = width;
      q += 3;
    } else {
      break;
    }
  }
}

std::vector<TpdfCharCode> TpdfFont::ReadCodes(const QByteArray &ABytes) const
{
  std::vector<TpdfCharCode> codes;
  const int size = static_cast<int>(ABytes.size());
  if (FKind == TpdfFontKind::fkType0 && FCMap) {
    codes.reserve(size_t(size / 2 + 1));
    int pos = 0;
    while (pos < size) {
      int len = 1;
      const uint32_t code = FCMap->ReadCode(ABytes, pos, len);
      // Guarantees that the loop moves forward.
      if (len < 1) len = 1;
      // The last field is true only for a one-byte code 32; a two-byte 0x0020 does not count, in
      // line with PDF's rule for word spacing.
      codes.push_back(TpdfCharCode{code, len, len == 1 && code == 32});
      pos += len;
    }
  } else {
    codes.reserve(size_t(size));
    for (int i = 0; i < size; ++i) {
      const uint8_t b = uint8_t(ABytes[i]);
      codes.push_back(TpdfCharCode{b, 1, b == 32});
    }
  }
  return codes;
}

// Goes from code to CID to glyph index and looks that up in the reversed character map of the
// embedded TrueType file. The map is built at the first call and kept.
QString TpdfFont::TrueTypeUnicode(uint32_t ACode)
{
  if (!FGlyphUnicodeTried) {
    // Set before the attempt, so that a damaged or unsuitable font file is not parsed again for
    // every character.
    FGlyphUnicodeTried = true;
    if (FFontFile && FFontFileKind == TpdfFontFileKind::ffTrueType) {
      try {
        TpdfTrueType tt(FDocument->StreamData(FFontFile), 0);
        FGlyphUnicode = std::make_unique<QHash<uint16_t, uint32_t>>(tt.GlyphToUnicode());
      } catch (const std::exception &) {
        FGlyphUnicode.reset();
      }
    }
  }
  if (!FGlyphUnicode) return QString();
  const uint32_t gid = Gid(Cid(ACode));
  // The map has 16-bit keys; without this test 0x10041 would be taken for glyph 0x0041.
  if (gid > 0xFFFF) return QString();
  const auto it = FGlyphUnicode->constFind(uint16_t(gid));
  return it == FGlyphUnicode->constEnd() ? QString() : CodePointText(it.value());
}

// Tries its sources from the most to the least reliable and returns the first hit; empty text
// means the code is unknown. The font's own ToUnicode map comes before everything else.
QString TpdfFont::Unicode(uint32_t ACode)
{
  QString text;
  if (FToUnicode && FToUnicode->CodeToUnicode(ACode, text)) return text;
  if (FKind == TpdfFontKind::fkType0) {
    const QString &name = FCMap ? FCMap->Name() : QString();
    // Codes of such a CMap are UTF-16 units already.
    if (name.contains(QLatin1StringView("UCS2")) || name.contains(QLatin1StringView("UTF16")))
      return QString(QChar(char16_t(ACode & 0xFFFF)));
    // Strict mode stops before the sources that only infer text. It affects composite fonts alone.
    if (FStrictUnicode) return QString();
    text = TrueTypeUnicode(ACode);
    if (!text.isEmpty()) return text;
    if (name.contains(QLatin1StringView("OneByteIdentity")))
      return ACode >= 32 && ACode <= 126 ? QString(QChar(char16_t(ACode))) : QString(QChar(0xFFFD));
    return QString();
  }
  if (ACode > 255) return QString();
  if (FSymbolTable) {
    // A zero entry means no character here, and the glyph name gets its turn.
    const char16_t u = (FSymbolTable == 1 ? PdfSymbolUnicode() : PdfZapfDingbatsUnicode())[ACode];
    if (u != 0) return QString(QChar(u));
  }
  const QString &glyph = FEncoding.Names[ACode];
  if (!glyph.isEmpty()) {
    text = PdfGlyphNameToUnicode(glyph);
    if (!text.isEmpty()) return text;
  }
  if (FKind == TpdfFontKind::fkTrueType && ACode > 31) return QString(QChar(char16_t(ACode)));
  // The code may stand for itself only in printable ASCII, and only if neither a glyph name nor an
  // Encoding of the font says otherwise.
  if (!glyph.isEmpty() || ACode < 32 || ACode > 126 || FHasEncoding) return QString();
  return QString(QChar(char16_t(ACode)));
}

QString TpdfFont::UnicodeStrict(uint32_t ACode)
{
  // Resets the flag even when Unicode throws; left set, it would make later ordinary calls strict.
  struct TReset {
    bool &Flag;
    ~TReset() { Flag = false; }
  } reset{FStrictUnicode};
  FStrictUnicode = true;
  return Unicode(ACode);
}

// Text fonts are looked up by character, so a code whose text is empty or longer than one UTF-16
// unit finds nothing. AFound separates that case from a real width of 0.
double TpdfFont::StandardWidth(uint32_t ACode, bool &AFound)
{
  AFound = false;
  if (FSymbolTable) {
    AFound = true;
    return (FSymbolTable == 1 ? PdfSymbolWidths() : PdfZapfDingbatsWidths())[ACode & 0xFF];
  }
  if (FStd14 >= 0) {
    const QString u = Unicode(ACode);
    if (u.size() == 1) {
      const int w = PdfStd14Width(FStd14, u[0].unicode());
      if (w != -1) {
        AFound = true;
        return w;
      }
    }
  }
  return 0;
}

// Widths are in thousandths of the font size. For simple fonts the Widths array comes first, then
// the built-in tables, then MissingWidth, and finally 500.
double TpdfFont::Width(uint32_t ACode)
{
  if (FKind == TpdfFontKind::fkType0) {
    const auto it = FCidWidths.find(Cid(ACode));
    return it != FCidWidths.end() ? it->second : FDefaultWidth;
  }
  const int64_t i = int64_t(ACode) - FFirstChar;
  if (i >= 0 && i < int64_t(FWidths.size())) {
    const double w = FWidths[size_t(i)];
    // Type 3 widths are in glyph space: 50 with a matrix factor of 0.01 becomes 500.
    return FKind == TpdfFontKind::fkType3 ? w * FFontMatrix.A * 1000 : w;
  }
  bool found;
  const double w = StandardWidth(ACode, found);
  if (found) return w;
  return FMissingWidth > 0 ? FMissingWidth : 500;
}

QString TpdfFont::GlyphName(uint32_t ACode) const
{
  if (FKind == TpdfFontKind::fkType0 || ACode > 255) return QString();
  return FEncoding.Names[ACode];
}

uint32_t TpdfFont::Cid(uint32_t ACode) const
{
  return FKind == TpdfFontKind::fkType0 && FCMap ? FCMap->CodeToCid(ACode) : ACode;
}

// The map holds two bytes per CID, high byte first, so CID 3 is read from bytes 6 and 7. CIDs
// beyond its end give glyph 0.
uint32_t TpdfFont::Gid(uint32_t ACid) const
{
  if (FCidToGidIdentity || FCidToGid.isEmpty()) return ACid;
  const int64_t at = int64_t(ACid) * 2;
  if (at + 1 >= FCidToGid.size()) return 0;
  return (uint32_t(uint8_t(FCidToGid[qsizetype(at)])) << 8) | uint8_t(FCidToGid[qsizetype(at + 1)]);
}

// Flag, name and FontWeight are alternatives, and one hit is enough. A missing weight counts as
// 400, below the threshold of 600.
bool TpdfFont::IsBold()
{
  if ((FFlags & 0x40000) != 0) return true;
  if (FBaseFont.contains(QLatin1StringView("Bold")) || FBaseFont.contains(QLatin1StringView("Black"))) return true;
  return FDescriptor && FDocument->ResolveNumber(FDescriptor->Get(QStringLiteral("FontWeight")), 400) >= 600;
}

bool TpdfFont::IsItalic() const
{
  return (FFlags & 0x40) != 0 || FItalicAngle != 0 || FBaseFont.contains(QLatin1StringView("Italic")) ||
         FBaseFont.contains(QLatin1StringView("Oblique"));
}

bool TpdfFont::IsSymbolic() const { return (FFlags & 0x4) != 0 || FSymbolTable > 0; }

bool TpdfFont::IsFixedPitch() const
{
  return (FFlags & 0x1) != 0 || FBaseFont.contains(QLatin1StringView("Courier")) ||
         FBaseFont.contains(QLatin1StringView("Mono"));
}

// A name with Sans in it, such as SansSerif, does not count as serif by name, though the flag can
// still make it so.
bool TpdfFont::IsSerif() const
{
  return (FFlags & 0x2) != 0 || FBaseFont.contains(QLatin1StringView("Times")) ||
         (FBaseFont.contains(QLatin1StringView("Serif")) && !FBaseFont.contains(QLatin1StringView("Sans")));
}

// ---------------------------------------------------------------------------------------------
// TpdfFontCache

TpdfFontCache::~TpdfFontCache() = default;

// The address of the dictionary is the key, so the same dictionary gives the same font. The cache
// owns the font and the caller must not delete it. If the constructor throws, the slot stays empty
// and the next call tries again.
TpdfFont *TpdfFontCache::Get(TpdfDict *ADict)
{
  if (!ADict) return nullptr;
  auto &slot = FFonts[ADict];
  if (!slot) slot = std::make_unique<TpdfFont>(FDocument, ADict);
  return slot.get();
}

} // namespace kivPdf
