// The PDF/A converter's font step: used fonts that are not embedded are replaced by an installed
// TrueType face, subset and embedded; embedded fonts get a dictionary that agrees with their
// program (encoding, widths, character sets), fonts of the levels that need extractable text a
// ToUnicode CMap, composite fonts their CIDToGIDMap and CIDSet.
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Encoding.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.FontProgram.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.SystemFonts.h"
#include "pdf/core/kivPdf.TrueType.h"
#include "pdf/write/kivPdf.Writer.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Lookup3.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace kivPdf {

namespace {

// Covers U+E000 to U+F8FF and everything from U+F0000 up. Such values name no character, so
// callers treat them as no text.
bool PdfAFontPrivateUse(uint32_t ACodePoint)
{
  return (ACodePoint >= 0xE000 && ACodePoint <= 0xF8FF) || ACodePoint >= 0xF0000;
}

// The text the embedded program gives the glyph a code shows: the Unicode value its cmap has for
// the glyph, or the glyph's name. Empty when the program tells none (or only a private-use value).
QString PdfAFontProgramText(TpdfFont *AFont, TpdfTrueType *ATrueType, TpdfFontProgram *AProgram,
                            std::optional<QHash<uint16_t, uint32_t>> &AGlyphUnicode, uint32_t ACode)
{
  double width = -1;
  const int gid = EmbeddedGlyph(AFont, ATrueType, AProgram, width, ACode);
  if (gid <= 0) return QString();
  if (ATrueType && !ATrueType->IsCFF()) {
    // The caller owns this table and passes it for each code, so it is built once per font and
    // only if a code needs it. A failed build leaves an empty table, which keeps later codes from
    // trying again.
    if (!AGlyphUnicode) {
      try {
        AGlyphUnicode = ATrueType->GlyphToUnicode();
      } catch (const std::exception &) {
        AGlyphUnicode.emplace();
      }
    }
    const uint32_t cp = AGlyphUnicode->value(uint16_t(gid), 0);
    // The lower bound also catches the 0 that stands for a glyph without a cmap entry.
    if (cp >= 32 && !PdfAFontPrivateUse(cp) && cp <= 0x10FFFF) return QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
    return QString();
  }
  if (AProgram) {
    const QString name = AProgram->GlyphName(gid);
    if (name.isEmpty() || name == QLatin1String(".notdef")) return QString();
    const QString text = PdfGlyphNameToUnicode(name);
    // One control or private-use character discards the whole text, since a partly meaningful
    // string would be taken as the glyph's real text.
    for (const char32_t u : text.toUcs4())
      if (PdfAFontPrivateUse(u) || u < 32) return QString();
    return text;
  }
  return QString();
}

// The note texts hold umlauts as UTF-8 bytes; read as Latin-1, "für" would come out garbled.
QString PdfAFontFmt(const char *AText) { return QString::fromUtf8(AText); }

// Nearest integer, halves to even.
double PdfAFontRound(double AValue) { return std::nearbyint(AValue); }

// U+0000, U+FEFF and U+FFFE are the values PDF/A does not accept in a ToUnicode map.
bool PdfAFontTextUnclean(const QString &AText)
{
  return AText.contains(QChar(0)) || AText.contains(QChar(0xFEFF)) || AText.contains(QChar(0xFFFE));
}

// The result can be empty, and callers then look for the text elsewhere, so cleaning has to come
// before their isEmpty() tests.
QString PdfAFontClean(const QString &AText)
{
  QString t = AText;
  t.remove(QChar(0));
  t.remove(QChar(0xFEFF));
  t.remove(QChar(0xFFFE));
  return t;
}

// A key counts only if it resolves to a stream: a FontFile2 entry that points nowhere leaves the
// font "not embedded". A null descriptor gives false.
bool PdfAFontHasFile(TpdfDocument *ADoc, TpdfDict *ADescriptor)
{
  return ADescriptor && (ADoc->ResolveStream(ADescriptor->Get(QStringLiteral("FontFile"))) ||
                         ADoc->ResolveStream(ADescriptor->Get(QStringLiteral("FontFile2"))) ||
                         ADoc->ResolveStream(ADescriptor->Get(QStringLiteral("FontFile3"))));
}

bool PdfAFontContains(const QString &AName, const char *APart)
{
  return AName.contains(QLatin1String(APart), Qt::CaseInsensitive);
}

// High byte first, as sfnt tables require; bits above the low 16 are dropped.
void PdfAFontPutU16(QByteArray &AOut, uint32_t AValue)
{
  AOut += char((AValue >> 8) & 0xFF);
  AOut += char(AValue & 0xFF);
}

} // namespace

// Derives the six capital letters of a subset prefix from a hash of the text, so equal text gives
// an equal tag. The UTF-16 units are laid out low byte first to make the hash independent of the
// machine's byte order.
QString SubsetTag(const QString &AText)
{
  QByteArray bytes;
  bytes.reserve(AText.size() * 2);
  for (QChar c : AText) {
    bytes += char(c.unicode() & 0xFF);
    bytes += char(c.unicode() >> 8);
  }
  uint32_t h = hashlittle(bytes.constData(), size_t(bytes.size()), 0);
  QString tag;
  for (uint32_t i = 1; i <= 6; ++i) {
    tag += QChar(char16_t(u'A' + h % 26));
    // The added term keeps a small hash from running out into a row of A's: a hash of 0 gives 7919
    // next, then 16142, and so a tag that starts with APW.
    h = h / 26 + i * 7919u;
  }
  return tag;
}

// Builds a whole cmap table with a single (3,0) format 4 subtable, in which code c sits at 0xF000
// + c. Each code with a glyph gets a segment of its own, so glyph numbers may follow in any order;
// codes with glyph 0 are left out and read as missing.
QByteArray BuildSymbolCmap(const std::array<uint16_t, 256> &AGlyphs)
{
  std::vector<uint32_t> codes;
  for (uint32_t c = 0; c < 256; ++c)
    if (AGlyphs[c] != 0) codes.push_back(c);
  // The extra segment is the closing 0xFFFF one that format 4 demands.
  const uint32_t n = uint32_t(codes.size()) + 1;
  // The largest power of two not above n, for the binary search fields. With 10 codes n is 11,
  // log2n 3, searchRange 16 and the range shift 22 - 16 = 6.
  uint32_t log2n = 0;
  while ((2u << log2n) <= n) ++log2n;
  const uint32_t searchRange = 2u * (1u << log2n);
  QByteArray out;
  // table header and the one encoding record (3,0) at offset 12
  PdfAFontPutU16(out, 0);
  PdfAFontPutU16(out, 1);
  PdfAFontPutU16(out, 3);
  PdfAFontPutU16(out, 0);
  PdfAFontPutU16(out, 0);
  PdfAFontPutU16(out, 12);
  PdfAFontPutU16(out, 4);
  // Subtable length in bytes: seven header words and the pad make 16, and four arrays of n words
  // make 8n. Even 256 codes give only 16 + 8 * 257 = 2072, which fits the 16-bit field.
  PdfAFontPutU16(out, 16 + 8 * n);
  PdfAFontPutU16(out, 0);
  PdfAFontPutU16(out, 2 * n);
  PdfAFontPutU16(out, searchRange);
  PdfAFontPutU16(out, log2n);
  PdfAFontPutU16(out, 2 * n - searchRange);
  // End codes must ascend for the reader's search, which holds because codes were collected in
  // rising order. The start codes below repeat the same values, so a segment spans one code.
  for (uint32_t c : codes) PdfAFontPutU16(out, 0xF000 + c);
  PdfAFontPutU16(out, 0xFFFF);
  PdfAFontPutU16(out, 0); // reservedPad
  for (uint32_t c : codes) PdfAFontPutU16(out, 0xF000 + c);
  PdfAFontPutU16(out, 0xFFFF);
  // The reader adds this delta to the code modulo 65536. Code 0x41 with glyph 5 stores 0x0FC4, and
  // 0xF041 + 0x0FC4 wraps to 5.
  for (uint32_t c : codes) PdfAFontPutU16(out, (uint32_t(AGlyphs[c]) - (0xF000 + c)) & 0xFFFF);
  // The closing segment's delta: 0xFFFF + 1 wraps to glyph 0.
  PdfAFontPutU16(out, 1);
  // A range offset of 0 tells the reader to use the delta alone, so no glyph array follows.
  for (uint32_t i = 0; i < n; ++i) PdfAFontPutU16(out, 0);
  return out;
}

// Works on UTF-16 units, four digits each, as ToUnicode maps want it: "A" gives 0041, and U+1F600
// gives its surrogate pair D83DDE00.
QString Utf16Hex(const QString &AText)
{
  QString out;
  out.reserve(AText.size() * 4);
  for (QChar c : AText) out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
  return out;
}

// Step 9 ---------------------------------------------------------------------------------------

void TConverter::FixFonts()
{
  // The Type0 dictionaries are looked up in the object table only after Finish(), and before the
  // number of fonts is taken below, so that fonts registered here are still repaired in this run.
  if (FWriterFonts) {
    FWriterFonts->Finish();
    for (int32_t num = 1; num <= FDoc->MaxObjectNumber(); ++num) {
      TpdfObject *obj = nullptr;
      try {
        obj = FDoc->GetObject(num);
      } catch (const std::exception &) {
        // An object that cannot be read is passed over; it must not end the search for the rest.
        continue;
      }
      auto *d = PdfAs<TpdfDict>(obj);
      if (d && d->NameValue(QStringLiteral("Type")) == QLatin1String("Font") &&
          d->NameValue(QStringLiteral("Subtype")) == QLatin1String("Type0"))
        AddFont(d);
    }
  }
  // The count is fixed and entries are reached by index, so an entry appended to FFonts during the
  // repair is not visited and does not upset the loop.
  const size_t count = FFonts.size();
  for (size_t i = 0; i < count; ++i) {
    TpdfDict *font = FFonts[i];
    try {
      FixFont(font);
    } catch (const Exception &e) {
      // one font's failure must not stop the others
      AddNote(PdfAFontFmt("Schrift \"") + FDoc->ResolveName(font->Get(QStringLiteral("BaseFont")), QString()) +
              PdfAFontFmt("\" nicht bearbeitbar: ") + e.Message());
    }
  }
}

// Sends a font to the repair for its kind. Type3 and Type0 must leave before the descriptor test:
// the first draws with content streams instead of a font file, the second keeps its descriptor in
// the descendant font, so both would look like fonts that are not embedded.
void TConverter::FixFont(TpdfDict *ADict)
{
  if (!ADict->Has(QStringLiteral("Type"))) ADict->PutName(QStringLiteral("Type"), QStringLiteral("Font"));
  const QString subtype = ADict->NameValue(QStringLiteral("Subtype"));
  if (subtype == QLatin1String("Type3")) {
    FixType3Metrics(ADict);
    return;
  }
  if (subtype == QLatin1String("Type0")) {
    FixCidFont(ADict);
    return;
  }
  TpdfDict *descriptor = FDoc->ResolveDict(ADict->Get(QStringLiteral("FontDescriptor")));
  if (PdfAFontHasFile(FDoc, descriptor)) {
    FixEmbeddedSimpleFont(ADict);
    return;
  }
  // The order of the tests matters: an unused font is left as it is without a note, and with
  // EmbedFonts off no substitute is even looked for.
  if (FUsed.count(ADict) && (!FOpt.EmbedFonts || !EmbedSubstituteFont(ADict)))
    AddNote(PdfAFontFmt("Schrift \"") + PdfStripSubsetTag(FDoc->ResolveName(ADict->Get(QStringLiteral("BaseFont")), QString())) +
            PdfAFontFmt("\" ist nicht eingebettet und konnte nicht ersetzt werden."));
}

// Turns ADict in place into a symbolic TrueType font around a subset of an installed face. The old
// dictionary supplies each code's text and width; the text picks the glyph, and the width is
// written into the subset so that lines keep their length. A return of false leaves ADict as it
// was.
bool TConverter::EmbedSubstituteFont(TpdfDict *ADict)
{
  auto font = std::make_unique<TpdfFont>(FDoc, ADict);
  const QString name = font->BaseFont();
  const bool bold = font->IsBold() || PdfAFontContains(name, "Bold") || PdfAFontContains(name, "Black") ||
                    PdfAFontContains(name, "Heavy");
  const bool italic = font->IsItalic() || PdfAFontContains(name, "Italic") || PdfAFontContains(name, "Oblique");
  // Cuts the style off at the first hyphen or comma: "Arial,Bold" gives "Arial". A separator in
  // first place would leave nothing, so the whole name is kept then.
  qsizetype cut = -1;
  for (qsizetype i = 0; i < name.size(); ++i)
    if (name.at(i) == QLatin1Char('-') || name.at(i) == QLatin1Char(',')) {
      cut = i;
      break;
    }
  const QString family = cut > 0 ? name.left(cut) : name;

  TpdfSystemFonts &faces = FOpt.SystemFonts ? *FOpt.SystemFonts : PdfSystemFonts();
  TpdfFontFace face;
  // The full name is tried first; only then does the bare family name go through the fallback
  // search, which may settle for another face.
  if (!faces.Find(name, bold, italic, face) && !faces.FindWithFallback(family, bold, italic, face)) return false;
  std::unique_ptr<TpdfTrueType> tt = TpdfTrueType::LoadFromFile(face.FileName, face.Index);
  // The subset is stored as FontFile2 with subtype TrueType, which CFF outlines do not fit.
  if (tt->IsCFF()) {
    AddNote(PdfAFontFmt("Ersatzschrift für \"") + name + PdfAFontFmt("\" hat CFF-Umrisse und wird nicht eingebettet."));
    return false;
  }
  if (!tt->CanEmbed()) {
    AddNote(PdfAFontFmt("Ersatzschrift für \"") + name + PdfAFontFmt("\" darf laut Lizenz nicht eingebettet werden."));
    return false;
  }

  // A 0 in this table means the code has no glyph. The same table later yields the subset, the
  // cmap and the widths, so the three cannot disagree about which codes exist.
  std::array<uint16_t, 256> glyph{};
  std::map<uint32_t, QString> map;
  int firstChar = -1, lastChar = -1;
  const bool symbolCmap = tt->HasCmap(3, 0);
  for (uint32_t code = 0; code < 256; ++code) {
    const QString text = font->UnicodeStrict(code);
    // A code whose text is unknown or not acceptable in a ToUnicode map stays without a glyph.
    if (text.isEmpty() || text == QString(QChar(0)) || text.at(0) == QChar(0xFEFF) || text.at(0) == QChar(0xFFFE))
      continue;
    // The glyph is chosen by the first character only, with a surrogate pair joined first: D83D
    // DE00 becomes U+1F600. The full text still goes into the ToUnicode map.
    uint32_t cp = text.at(0).unicode();
    if (text.size() >= 2 && text.at(0).isHighSurrogate()) cp = QChar::surrogateToUcs4(text.at(0), text.at(1));
    uint16_t g = 0;
    // A symbol face is asked by code before it is asked by character, as its glyphs sit at 0xF000
    // plus the code.
    if (symbolCmap && !tt->CmapLookup(3, 0, 0xF000 + code, g)) g = 0;
    if (g == 0) g = tt->GlyphIndex(cp);
    if (g == 0) continue;
    glyph[code] = g;
    map[code] = text;
    if (firstChar < 0) firstChar = int(code);
    lastChar = int(code);
  }
  // Not one code could be mapped, so there is nothing to embed.
  if (firstChar < 0) return false;
  // Missing characters do not stop the replacement; they are reported once for the font. The test
  // for codes above 255 has to come first, as the table ends there.
  if (auto used = FUsed.find(ADict); used != FUsed.end())
    for (uint32_t code : used->second)
      if (code > 255 || glyph[code] == 0) {
        AddNote(PdfAFontFmt("Ersatzschrift für \"") + name + PdfAFontFmt("\" enthält nicht alle verwendeten Zeichen."));
        break;
      }

  std::vector<uint16_t> glyphs;
  for (int code = firstChar; code <= lastChar; ++code)
    if (glyph[code] != 0) glyphs.push_back(glyph[code]);
  // Both scalings below divide by or multiply with this value, so a face that states none is taken
  // as 1000.
  const int upem = tt->UnitsPerEm() > 0 ? tt->UnitsPerEm() : 1000;
  // Advances by glyph number in the face's units, with -1 for "not set". A glyph has only one
  // advance, so if several codes share it, the first with a positive width decides.
  std::vector<int> advance(size_t(std::max(0, tt->NumGlyphs())), -1);
  for (int code = firstChar; code <= lastChar; ++code) {
    const uint16_t g = glyph[code];
    if (g == 0 || g >= advance.size() || advance[g] != -1) continue;
    const double w = font->Width(uint32_t(code));
    // A width of 556 in a face of 2048 units gives 1138.688, rounded to 1139.
    if (w > 0) advance[g] = int(PdfAFontRound(w * upem / 1000.0));
  }
  const QByteArray program = tt->Subset(glyphs, BuildSymbolCmap(glyph), advance);

  QString psName = tt->PostScriptName().isEmpty() ? name : tt->PostScriptName();
  psName.remove(QLatin1Char(' '));
  // The tag is computed from the name, the file and the number of glyphs, so a repeated conversion
  // yields the same font name.
  const QString baseFont = SubsetTag(name + face.FileName + QString::number(glyphs.size())) + QLatin1Char('+') + psName;

  auto file = std::make_unique<TpdfStream>();
  PdfSetStreamData(file.get(), program, true);
  // Length1 is the size of the program itself, not of the stream data as stored.
  file->Dict()->PutInt(QStringLiteral("Length1"), program.size());
  const int32_t fileNum = FDoc->AddObject(std::move(file));

  const double s = 1000.0 / upem;
  auto descriptor = std::make_unique<TpdfDict>();
  descriptor->PutName(QStringLiteral("Type"), QStringLiteral("FontDescriptor"));
  descriptor->PutName(QStringLiteral("FontName"), baseFont);
  // 4 marks the font as symbolic, 1 as fixed pitch, 64 as italic; a fixed-pitch italic gets 69.
  // The symbolic bit belongs with the missing Encoding entry and the (3,0) cmap: codes go to the
  // cmap directly.
  descriptor->PutInt(QStringLiteral("Flags"), 4 + (tt->FixedPitch() ? 1 : 0) + (italic ? 64 : 0));
  auto bbox = std::make_unique<TpdfArray>();
  for (int v : {tt->XMin(), tt->YMin(), tt->XMax(), tt->YMax()}) bbox->AddReal(PdfAFontRound(v * s));
  descriptor->Put(QStringLiteral("FontBBox"), std::move(bbox));
  descriptor->PutReal(QStringLiteral("ItalicAngle"), tt->ItalicAngle());
  descriptor->PutInt(QStringLiteral("Ascent"), int64_t(PdfAFontRound(tt->Ascender() * s)));
  descriptor->PutInt(QStringLiteral("Descent"), int64_t(PdfAFontRound(tt->Descender() * s)));
  descriptor->PutInt(QStringLiteral("CapHeight"),
                     int64_t(PdfAFontRound((tt->CapHeight() != 0 ? tt->CapHeight() : tt->Ascender()) * s)));
  descriptor->PutInt(QStringLiteral("StemV"), bold ? 120 : 80);
  descriptor->PutRef(QStringLiteral("FontFile2"), fileNum, 0);
  const int32_t descriptorNum = FDoc->AddObject(std::move(descriptor));

  // Widths are computed back from the advances set in the subset, not copied from the old array,
  // so dictionary and program agree: 1139 of 2048 units gives about 556.15. Codes in a gap get 0,
  // because the array needs an entry for each code from FirstChar to LastChar.
  auto widths = std::make_unique<TpdfArray>();
  for (int code = firstChar; code <= lastChar; ++code) {
    const uint16_t g = glyph[code];
    if (g != 0 && g < advance.size() && advance[g] >= 0) widths->AddReal(advance[g] * 1000.0 / upem);
    else if (g != 0) widths->AddInt(int64_t(PdfAFontRound(tt->Advance1000(g))));
    else widths->AddInt(0);
  }
  // The dictionary is changed only from here on, when nothing can return false any more. The old
  // font may have been of another subtype, so that is overwritten too.
  ADict->PutName(QStringLiteral("Type"), QStringLiteral("Font"));
  ADict->PutName(QStringLiteral("Subtype"), QStringLiteral("TrueType"));
  ADict->PutName(QStringLiteral("BaseFont"), baseFont);
  ADict->PutInt(QStringLiteral("FirstChar"), firstChar);
  ADict->PutInt(QStringLiteral("LastChar"), lastChar);
  ADict->Put(QStringLiteral("Widths"), std::move(widths));
  ADict->PutRef(QStringLiteral("FontDescriptor"), descriptorNum, 0);
  // the symbolic font is addressed by its codes through the F000 cmap
  ADict->Remove(QStringLiteral("Encoding"));
  WriteToUnicode(ADict, map, 1);
  AddNote(PdfAFontFmt("Nicht eingebettete Schrift \"") + name + PdfAFontFmt("\" durch \"") + tt->FullName() +
          PdfAFontFmt("\" ersetzt und eingebettet."));
  return true;
}

// Writes the map as a CMap stream and points ToUnicode at it, replacing an earlier entry.
// ACodeBytes must be the length of the font's codes in strings: code 0x41 is written <41> for 1
// and <0041> for 2. With another length, readers would not match the codes.
void TConverter::WriteToUnicode(TpdfDict *ADict, const std::map<uint32_t, QString> &AMap, int ACodeBytes)
{
  QByteArray text = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n";
  text += ACodeBytes == 1 ? "<00> <FF>\n" : "<0000> <FFFF>\n";
  text += "endcodespacerange\n";
  std::vector<std::pair<uint32_t, QString>> entries(AMap.begin(), AMap.end());
  // A bfchar block may hold at most 100 entries, so 250 entries become blocks of 100, 100 and 50.
  for (size_t start = 0; start < entries.size(); start += 100) {
    const size_t end = std::min(entries.size(), start + 100);
    text += QByteArray::number(qulonglong(end - start)) + " beginbfchar\n";
    for (size_t i = start; i < end; ++i)
      text += "<" + QByteArray::number(entries[i].first, 16).toUpper().rightJustified(2 * ACodeBytes, '0') + "> <" +
              Utf16Hex(entries[i].second).toLatin1() + ">\n";
    text += "endbfchar\n";
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  auto stream = std::make_unique<TpdfStream>();
  PdfSetStreamData(stream.get(), text, true);
  const int32_t num = FDoc->AddObject(std::move(stream));
  ADict->PutRef(QStringLiteral("ToUnicode"), num, 0);
}

// Makes the dictionary of an embedded simple font agree with its program. The encoding is settled
// before the widths and the text, because it decides which glyph a code reaches; the font object
// is built anew after it for the same reason. If the program cannot be read, these steps are
// skipped with a note.
void TConverter::FixEmbeddedSimpleFont(TpdfDict *ADict)
{
  auto font = std::make_unique<TpdfFont>(FDoc, ADict);
  TpdfDict *descriptor = font->Descriptor();
  if (!font->FontFile() || !descriptor) return;
  // CharSet is optional in these parts but has to be complete if present, so leaving it out is
  // enough.
  if (FPart == 2 || FPart == 3) descriptor->Remove(QStringLiteral("CharSet"));
  std::unique_ptr<TpdfTrueType> trueType;
  std::unique_ptr<TpdfFontProgram> program;
  LoadEmbeddedFontProgram(FDoc, font.get(), trueType, program);
  if (!trueType && !program) {
    AddNote(PdfAFontFmt("Eingebettete Schrift \"") + font->BaseFont() + PdfAFontFmt("\" nicht lesbar."));
    return;
  }
  const QString rawBase = FDoc->ResolveName(ADict->Get(QStringLiteral("BaseFont")), QString());
  // Part 1 wants the glyph names of a Type 1 subset listed. A subset is known by six characters
  // and a plus, with at least one character after them, as in "ABCDEF+X".
  if (FPart == 1 && font->Kind() == TpdfFontKind::fkType1 && program && rawBase.size() > 7 && rawBase.at(6) == QLatin1Char('+')) {
    QString charSet;
    // Starts at 1, since glyph 0 is .notdef and does not belong in the list.
    for (int g = 1; g < program->GlyphCount(); ++g) {
      const QString name = program->GlyphName(g);
      if (!name.isEmpty() && name != QLatin1String(".notdef")) charSet += QLatin1Char('/') + name;
    }
    if (!charSet.isEmpty()) descriptor->Put(QStringLiteral("CharSet"), std::make_unique<TpdfString>(charSet.toLatin1()));
  }
  if (ADict->NameValue(QStringLiteral("Subtype")) == QLatin1String("TrueType") && trueType && !trueType->IsCFF()) {
    TpdfObject *enc = FDoc->Resolve(ADict->Get(QStringLiteral("Encoding")));
    QString encName;
    if (auto *n = PdfAs<TpdfName>(enc)) encName = n->Value();
    else if (auto *d = PdfAs<TpdfDict>(enc)) encName = d->NameValue(QStringLiteral("BaseEncoding"));
    // PDF/A admits just these two base encodings for a non-symbolic TrueType font.
    const bool known = encName == QLatin1String("WinAnsiEncoding") || encName == QLatin1String("MacRomanEncoding");
    if (font->Flags() & 4) {
      if (enc) {
        // A symbolic font may not keep an Encoding. It is removed unless it is one of the two
        // known ones and the program has a Unicode cmap to serve it; then the font is declared
        // non-symbolic instead, so flags 6 become 34. In part 1, Differences also lead to removal.
        if (!known || !trueType->HasCmap(3, 1) ||
            (FPart == 1 && PdfAs<TpdfDict>(enc) && PdfAs<TpdfDict>(enc)->Has(QStringLiteral("Differences"))))
          ADict->Remove(QStringLiteral("Encoding"));
        else
          descriptor->PutInt(QStringLiteral("Flags"), (font->Flags() & ~4) | 32);
      }
    } else if (!known) {
      // An encoding dictionary stays and only gets a base, so its Differences survive.
      if (auto *d = PdfAs<TpdfDict>(enc)) d->PutName(QStringLiteral("BaseEncoding"), QStringLiteral("WinAnsiEncoding"));
      else ADict->PutName(QStringLiteral("Encoding"), QStringLiteral("WinAnsiEncoding"));
    }
  }
  if (TpdfArray *widths = FDoc->ResolveArray(ADict->Get(QStringLiteral("Widths")))) {
    const int64_t first = int64_t(PdfAFontRound(FDoc->ResolveNumber(ADict->Get(QStringLiteral("FirstChar")), 0)));
    // Without LastChar the range ends at -1 and the step is skipped. The limit on the span below
    // keeps damaged values from causing a huge loop.
    const int64_t last = int64_t(PdfAFontRound(FDoc->ResolveNumber(ADict->Get(QStringLiteral("LastChar")), -1)));
    if (last >= first && last - first < 65536) {
      font = std::make_unique<TpdfFont>(FDoc, ADict);
      std::vector<double> list;
      // A wrong number of entries forces a new array even when each width matches.
      bool changed = widths->Count() != last - first + 1;
      for (int64_t code = first; code <= last; ++code) {
        double w = font->Width(uint32_t(code));
        double advance = -1;
        EmbeddedGlyph(font.get(), trueType.get(), program.get(), advance, uint32_t(code));
        // A difference of up to one unit is tolerated: 500 stays against 500.8 but becomes 502
        // against 502.4. Where the program gives no glyph, the advance is -1 and the dictionary's
        // width is kept.
        if (advance >= 0 && std::fabs(advance - w) > 1) {
          w = PdfAFontRound(advance);
          changed = true;
        }
        list.push_back(w);
      }
      if (changed) {
        ADict->Put(QStringLiteral("Widths"), TpdfArray::FromNumbers(std::span<const double>(list)));
        AddNote(PdfAFontFmt("Zeichenbreiten an die eingebetteten Schriftprogramme angepasst."));
      }
    }
  }
  if (FLevel == u'A' || FLevel == u'U' || FPart == 4) {
    font = std::make_unique<TpdfFont>(FDoc, ADict);
    auto used = FUsed.find(ADict);
    // Only codes the document shows can make a new map necessary. It also follows that needed
    // implies a valid used iterator, which the block below relies on.
    bool needed = false;
    if (used != FUsed.end())
      for (uint32_t code : used->second) {
        const QString t = font->UnicodeStrict(code);
        if (t.isEmpty() || PdfAFontTextUnclean(t)) needed = true;
      }
    if (needed) {
      std::map<uint32_t, QString> map;
      std::optional<QHash<uint16_t, uint32_t>> glyphUnicode;
      // Goes through all codes, not just the used ones, since the new stream replaces the old and
      // would otherwise lose what was known of the others.
      for (uint32_t code = 0; code < 256; ++code) {
        QString t = PdfAFontClean(font->UnicodeStrict(code));
        // what the embedded program says of the glyph before a private-use stand-in
        if (t.isEmpty() && used->second.count(code))
          t = PdfAFontClean(PdfAFontProgramText(font.get(), trueType.get(), program.get(), glyphUnicode, code));
        // The last resort for a used code is a private-use character, so that it has some entry:
        // code 0x41 gets U+E041.
        if (t.isEmpty() && used->second.count(code)) t = QString(QChar(char16_t(0xE000 + code)));
        if (!t.isEmpty()) map[code] = t;
      }
      WriteToUnicode(ADict, map, 1);
      AddNote(PdfAFontFmt("Unicode-Zuordnung (/ToUnicode) für Schriften ergänzt."));
    }
  }
}

// Brings the Widths entries in line with the widths of the glyph procedures, changing the array in
// place, and adds a ToUnicode map where the level needs one. There is no font program to ask here,
// so a used code without text goes straight to a private-use character.
void TConverter::FixType3Metrics(TpdfDict *ADict)
{
  TpdfFont font(FDoc, ADict);
  bool replaced = false;
  if (TpdfArray *widths = FDoc->ResolveArray(ADict->Get(QStringLiteral("Widths")))) {
    const int64_t first = int64_t(PdfAFontRound(FDoc->ResolveNumber(ADict->Get(QStringLiteral("FirstChar")), 0)));
    for (int i = 0; i < widths->Count(); ++i) {
      // Entry i belongs to code FirstChar + i: with FirstChar 32, entry 1 is checked against the
      // procedure for code 33.
      const double procWidth = Type3ProcWidth(FDoc, ADict, font.GlyphName(uint32_t(first + i)));
      auto *n = PdfAs<TpdfNumber>(FDoc->Resolve(widths->GetItem(i)));
      const double entry = n ? n->Value() : -1;
      // A negative procedure width gives nothing to compare with, so the entry stays.
      if (procWidth >= 0 && std::fabs(procWidth - entry) > 1) {
        widths->Put(i, TpdfNumber::CreateReal(procWidth));
        replaced = true;
      }
    }
  }
  // A map that is already there is left alone.
  if ((FLevel == u'A' || FLevel == u'U') && !ADict->Has(QStringLiteral("ToUnicode"))) {
    auto used = FUsed.find(ADict);
    if (used != FUsed.end()) {
      std::map<uint32_t, QString> map;
      for (uint32_t code = 0; code < 256; ++code) {
        QString t = PdfAFontClean(font.UnicodeStrict(code));
        if (t.isEmpty() && used->second.count(code)) t = QString(QChar(char16_t(0xE000 + code)));
        if (!t.isEmpty()) map[code] = t;
      }
      WriteToUnicode(ADict, map, 1);
      AddNote(PdfAFontFmt("Unicode-Zuordnung (/ToUnicode) für Schriften ergänzt."));
    }
  }
  if (replaced) AddNote(PdfAFontFmt("Zeichenbreiten an die eingebetteten Schriftprogramme angepasst."));
}

// Repairs a composite font across its two dictionaries: ToUnicode belongs to the Type0 dictionary,
// while CIDToGIDMap, W and the descriptor with CIDSet hang on the first descendant. Without a
// descendant nothing is done.
void TConverter::FixCidFont(TpdfDict *ADict)
{
  TpdfArray *descendants = FDoc->ResolveArray(ADict->Get(QStringLiteral("DescendantFonts")));
  TpdfDict *cidFont = descendants && descendants->Count() > 0 ? FDoc->ResolveDict(descendants->GetItem(0)) : nullptr;
  if (!cidFont) return;
  if (!cidFont->Has(QStringLiteral("Type"))) cidFont->PutName(QStringLiteral("Type"), QStringLiteral("Font"));
  TpdfDict *descriptor = FDoc->ResolveDict(cidFont->Get(QStringLiteral("FontDescriptor")));
  // Identity is what readers assume when the entry is missing, so writing it out changes no glyph;
  // PDF/A wants it stated for an embedded program.
  if (cidFont->NameValue(QStringLiteral("Subtype")) == QLatin1String("CIDFontType2") &&
      !cidFont->Has(QStringLiteral("CIDToGIDMap")) && descriptor && descriptor->Has(QStringLiteral("FontFile2")))
    cidFont->PutName(QStringLiteral("CIDToGIDMap"), QStringLiteral("Identity"));
  if (!PdfAFontHasFile(FDoc, descriptor)) {
    if (FUsed.count(ADict))
      AddNote(PdfAFontFmt("CID-Schrift \"") + PdfStripSubsetTag(FDoc->ResolveName(ADict->Get(QStringLiteral("BaseFont")), QString())) +
              PdfAFontFmt("\" ist nicht eingebettet und kann nicht ersetzt werden."));
    return;
  }
  TpdfFont font(FDoc, ADict);
  std::unique_ptr<TpdfTrueType> trueType;
  if (font.FontFile() &&
      (font.FontFileKind() == TpdfFontFileKind::ffTrueType || font.FontFileKind() == TpdfFontFileKind::ffOpenType)) {
    try {
      trueType = std::make_unique<TpdfTrueType>(FDoc->StreamData(font.FontFile()), 0);
    } catch (const std::exception &) {
      trueType.reset(); // an unreadable program: no CIDSet from it
    }
  }
  const QString rawBase = FDoc->ResolveName(ADict->Get(QStringLiteral("BaseFont")), QString());
  const bool subset = rawBase.size() > 7 && rawBase.at(6) == QLatin1Char('+');
  std::unique_ptr<TpdfTrueType> programTrueType;
  std::unique_ptr<TpdfFontProgram> cidProgram;
  // Only needed when the outlines are not TrueType: with a plain TrueType program, cidProgram
  // stays null.
  if (!trueType || trueType->IsCFF()) LoadEmbeddedFontProgram(FDoc, &font, programTrueType, cidProgram);
  // Outside part 1 the list below stays empty; parts 2 and 3 then drop the CIDSet, which is
  // optional there but has to be complete if present.
  if (descriptor->Has(QStringLiteral("CIDSet")) || (FPart == 1 && subset)) {
    // Part 1 wants every CID the program holds listed: with an identity map these are the glyph
    // numbers, through a map stream the CIDs whose glyph exists, in a CFF program its charset.
    QList<uint32_t> cids;
    if (FPart == 1 && trueType && !trueType->IsCFF()) {
      const int64_t glyphs = std::max(0, trueType->NumGlyphs());
      if (font.CidToGidIdentity()) {
        for (int64_t g = 0; g < glyphs; ++g) cids << uint32_t(g);
      } else if (TpdfStream *map = FDoc->ResolveStream(cidFont->Get(QStringLiteral("CIDToGIDMap")))) {
        const QByteArray m = FDoc->StreamData(map);
        cids << 0;
        // The map holds two bytes per CID, high byte first: CID 3 is at bytes 6 and 7. The
        // condition ignores an odd byte at the end. CID 0 was added above without a look at the
        // map.
        for (qsizetype c = 1; c * 2 + 1 < m.size(); ++c) {
          const int gid = (uint8_t(m[c * 2]) << 8) | uint8_t(m[c * 2 + 1]);
          if (gid > 0 && gid < glyphs) cids << uint32_t(c);
        }
      }
    } else if (FPart == 1 && cidProgram) {
      cids << 0;
      for (uint32_t c = 1; c <= 0xFFFF; ++c)
        if (const int gid = cidProgram->GidByCid(int(c)); gid > 0 && gid < cidProgram->GlyphCount()) cids << c;
    }
    if (!cids.isEmpty()) {
      // One bit per CID, highest bit first: CID 10 sets 0x20 in byte 1. The size comes from the
      // last CID, which is the largest only because each branch above appends in rising order.
      QByteArray bits(qsizetype(cids.last() / 8 + 1), '\0');
      auto *bitBytes = reinterpret_cast<uint8_t *>(bits.data());
      for (uint32_t c : std::as_const(cids)) bitBytes[c / 8] = uint8_t(bitBytes[c / 8] | (0x80 >> (c % 8)));
      auto stream = std::make_unique<TpdfStream>();
      PdfSetStreamData(stream.get(), bits, true);
      const int32_t num = FDoc->AddObject(std::move(stream));
      descriptor->PutRef(QStringLiteral("CIDSet"), num, 0);
    } else if (FPart == 2 || FPart == 3) {
      descriptor->Remove(QStringLiteral("CIDSet"));
    }
  }
  FixCidWidths(ADict, cidFont, font, trueType.get(), trueType && !trueType->IsCFF() ? nullptr : cidProgram.get());
  if (FLevel == u'A' || FLevel == u'U' || FPart == 4) {
    auto used = FUsed.find(ADict);
    bool needed = false;
    if (used != FUsed.end())
      for (uint32_t code : used->second) {
        const QString t = font.UnicodeStrict(code);
        // Missing text calls for a map at levels A and U only; for part 4 just the unacceptable
        // characters count.
        if (PdfAFontTextUnclean(t) || (t.isEmpty() && (FLevel == u'A' || FLevel == u'U'))) needed = true;
      }
    if (needed) {
      // Glyph number to character, for programs with TrueType outlines. Characters are tried in
      // rising order and the first one keeps the glyph, so a glyph shared by U+0020 and U+00A0 is
      // read as a space.
      QHash<uint32_t, uint32_t> reverse;
      if (trueType && !trueType->IsCFF())
        for (uint32_t cp = 32; cp <= 0xFFFF; ++cp) {
          const uint16_t g = trueType->GlyphIndex(cp);
          if (g != 0 && !reverse.contains(g)) reverse.insert(g, cp);
        }
      std::map<uint32_t, QString> map;
      std::unique_ptr<TpdfTrueType> unusedTrueType;
      std::unique_ptr<TpdfFontProgram> program;
      if (!trueType || trueType->IsCFF()) LoadEmbeddedFontProgram(FDoc, &font, unusedTrueType, program);
      std::optional<QHash<uint16_t, uint32_t>> glyphUnicode;
      for (uint32_t code : used->second) {
        QString t = PdfAFontClean(font.UnicodeStrict(code));
        if (t.isEmpty()) {
          // The table is keyed by glyph, so the code passes through its CID first. With CFF
          // outlines the table is empty and the glyph names below are asked.
          const uint32_t cp = reverse.value(font.Gid(font.Cid(code)), 0);
          if (cp != 0 && !PdfAFontPrivateUse(cp)) t = QString(QChar(char16_t(cp)));
        }
        // a CFF program's glyph names
        if (t.isEmpty() && program)
          t = PdfAFontClean(PdfAFontProgramText(&font, nullptr, program.get(), glyphUnicode, code));
        if (t.isEmpty()) t = QString(QChar(char16_t(0xE000 + (code & 0xFFF))));
        map[code] = t;
      }
      WriteToUnicode(ADict, map, 2);
      AddNote(PdfAFontFmt("Unicode-Zuordnung (/ToUnicode) für Schriften ergänzt."));
    }
  }
}

// The widths of the CIDs shown must be the program's: each one that differs is set in /W, which
// keeps every other entry.
void TConverter::FixCidWidths(TpdfDict *AType0, TpdfDict *ACidFont, TpdfFont &AFont, TpdfTrueType *ATrueType, TpdfFontProgram *AProgram)
{
  // Only shown codes are checked, so a font without any, or without a readable program, keeps its
  // W array.
  auto used = FUsed.find(AType0);
  if (used == FUsed.end() || (!ATrueType && !AProgram)) return;
  // Keyed by CID and not by code, because that is how W is keyed.
  std::map<uint32_t, double> fixes;
  for (uint32_t code : used->second) {
    double advance = -1;
    EmbeddedGlyph(&AFont, ATrueType, AProgram, advance, code);
    if (advance >= 0 && std::fabs(advance - AFont.Width(code)) > 1) fixes[AFont.Cid(code)] = PdfAFontRound(advance);
  }
  if (fixes.empty()) return;
  std::map<uint32_t, double> widths;
  // W mixes two forms, and both are spread out to one width per CID: "10 [500 600]" gives 500 for
  // CID 10 and 600 for 11, while "20 22 700" gives 700 for 20 to 22.
  if (TpdfArray *w = FDoc->ResolveArray(ACidFont->Get(QStringLiteral("W")))) {
    for (int i = 0; i + 1 < w->Count();) {
      const double first = FDoc->ResolveNumber(w->GetItem(i), -1);
      if (TpdfArray *list = FDoc->ResolveArray(w->GetItem(i + 1))) {
        // A start that is negative or no number adds nothing, and CIDs end at 0xFFFF. emplace()
        // keeps the first width if a CID is listed twice.
        for (int k = 0; k < list->Count() && first >= 0 && first + k <= 0xFFFF; ++k)
          widths.emplace(uint32_t(first) + uint32_t(k), FDoc->ResolveNumber(list->GetItem(k), 0));
        i += 2;
      } else {
        // A range entry cut off before its width ends the reading; what was read so far is kept.
        if (i + 2 >= w->Count()) break;
        const double last = FDoc->ResolveNumber(w->GetItem(i + 1), -1);
        const double width = FDoc->ResolveNumber(w->GetItem(i + 2), 0);
        // Clamping both ends bounds the loop even if the array holds absurd numbers.
        for (double c = std::max(first, 0.0); c <= std::min(last, 65535.0); ++c) widths.emplace(uint32_t(c), width);
        i += 3;
      }
    }
  }
  // Assigned after the old entries are in, so that the corrected widths win.
  for (const auto &[cid, width] : fixes) widths[cid] = width;
  auto fresh = std::make_unique<TpdfArray>();
  // Writes neighbouring CIDs as one run: 10, 11, 12 and 20 become "10 [...] 20 [...]". The inner
  // loop takes at least one entry, as next starts at the current CID, so the outer loop moves on.
  for (auto it = widths.begin(); it != widths.end();) {
    const uint32_t first = it->first;
    std::vector<double> run;
    uint32_t next = first;
    for (; it != widths.end() && it->first == next; ++it, ++next) run.push_back(it->second);
    fresh->Add(TpdfNumber::CreateInt(first));
    fresh->Add(TpdfArray::FromNumbers(std::span<const double>(run)));
  }
  ACidFont->Put(QStringLiteral("W"), std::move(fresh));
  AddNote(PdfAFontFmt("Zeichenbreiten an die eingebetteten Schriftprogramme angepasst."));
}

} // namespace kivPdf
