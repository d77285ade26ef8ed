/*
 * Turns a font file into an embedded Type0 font in a PDF. Text is first encoded to two-byte glyph
 * ids, which also records the glyphs used; the caller's page resources refer to an object number
 * that is reserved early and holds a null placeholder. Finish then builds the font program,
 * descriptor, widths and ToUnicode map from the recorded glyphs and puts the Type0 dictionary
 * under that number. So text has to be encoded before Finish, because glyphs first used later are
 * missing from what was written. A cache keyed by name and face index owns the fonts and hands out
 * plain pointers that live as long as the cache.
 */
#include "pdf/write/kivPdf.Writer.h"

#include "pdf/core/kivPdf.Crypt.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/core/kivPdf.SystemFonts.h"
#include "pdf/core/kivPdf.TrueType.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace kivPdf {

namespace {

// Nearest integer, halves to the even neighbour (the default rounding mode).
int64_t RoundEven(double AValue) { return static_cast<int64_t>(std::nearbyint(AValue)); }

// Big-endian, as sfnt tables require. Bits above the low 16 are dropped silently, so callers must
// keep lengths and counts below 65536.
void AppendU16(QByteArray &A, uint32_t AValue)
{
  A.append(static_cast<char>((AValue >> 8) & 0xFF));
  A.append(static_cast<char>(AValue & 0xFF));
}

void AppendU32(QByteArray &A, uint32_t AValue)
{
  AppendU16(A, AValue >> 16);
  AppendU16(A, AValue & 0xFFFF);
}

// Big-endian read that yields 0 when the four bytes do not lie wholly inside the data, so a bad
// offset cannot read past the buffer.
uint32_t ReadU32(const QByteArray &A, int64_t AOffset)
{
  if (AOffset < 0 || AOffset + 4 > A.size())
    return 0;
  const auto *p = reinterpret_cast<const uint8_t *>(A.constData() + AOffset);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Sum of big-endian 32-bit words modulo 2^32, with a short tail padded by zero bytes: 01 02 03 04
// 05 gives 01020304 + 05000000 = 06020304. The padding matches the zero bytes WholeProgram writes
// after a table.
uint32_t SfntChecksum(const QByteArray &AData)
{
  uint32_t sum = 0;
  for (int64_t i = 0; i < AData.size(); i += 4) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < AData.size() ? static_cast<uint8_t>(AData.at(static_cast<qsizetype>(i + k))) : 0);
    sum += word;
  }
  return sum;
}

QString Hex4(uint32_t AValue) { return QStringLiteral("%1").arg(AValue, 4, 16, QLatin1Char('0')).toUpper(); }

// A cmap for the subset program with the used characters (format 4 for the BMP, format 12 for all
// when a character lies beyond it), so the program stays a complete font for sanitizers and for
// viewers that look the glyphs up by character.
QByteArray SubsetCmap(const std::map<uint16_t, QString> &AUsed)
{
  // Keyed by character so that both subtable formats come out in ascending character order, which
  // lookups by binary search depend on; AUsed itself is ordered by glyph id.
  std::map<uint32_t, uint16_t> map;
  for (const auto &[gid, text] : AUsed) {
    const std::vector<uint32_t> cps = PdfCodePoints(text);
    if (!cps.empty() && !map.count(cps[0]))
      map[cps[0]] = gid;
  }
  // Format 4: runs of characters whose glyph ids follow them at a constant distance share one
  // segment, plus the closing 0xFFFF segment. Its 16-bit length caps it near 8,000 segments; text
  // needing more (large CJK sets) keeps only the format 12 table, which every reader of these
  // subsets understands.
  struct TSeg {
    uint32_t Start, End;
    uint16_t Delta;
  };
  std::vector<TSeg> segs;
  bool beyond = false;
  for (const auto &[cp, gid] : map) {
    if (cp > 0xFFFF) {
      beyond = true;
      continue;
    }
    // 0xFFFF belongs to the closing segment added below; a second segment for it would break the
    // strictly ascending order of end codes.
    if (cp == 0xFFFF)
      continue;
    // The distance is taken modulo 65536, as a reader adds it back the same way. Character 0x41
    // with glyph 36 gives 0xFFE3; 0x42 with glyph 37 gives the same value and extends the segment.
    const uint16_t delta = static_cast<uint16_t>((uint32_t(gid) - cp) & 0xFFFF);
    if (!segs.empty() && segs.back().End + 1 == cp && segs.back().Delta == delta)
      segs.back().End = cp;
    else
      segs.push_back({cp, cp, delta});
  }
  const bool withF4 = segs.size() < 8000;
  // Without format 4, format 12 must be written even for pure BMP text, otherwise the cmap would
  // have no subtable at all.
  beyond = beyond || !withF4;
  QByteArray f4;
  if (withF4) {
    // Delta 1 maps 0xFFFF to (0xFFFF + 1) mod 65536 = 0, the missing glyph. It is added after the
    // size check, so n is at most 8000 and the length at most 16 + 8 * 8000 = 64016, which fits 16
    // bits.
    segs.push_back({0xFFFF, 0xFFFF, 1});
    const int n = static_cast<int>(segs.size());
    int pow2 = 1, log2 = 0;
    // Largest power of two not above n, for the binary search fields. Five segments give pow2 4
    // and log2 2, hence a search range of 8, a selector of 2 and a range shift of 2.
    while (pow2 * 2 <= n) {
      pow2 *= 2;
      ++log2;
    }
    AppendU16(f4, 4);
    AppendU16(f4, static_cast<uint32_t>(16 + 8 * n));
    AppendU16(f4, 0);
    AppendU16(f4, static_cast<uint32_t>(2 * n));
    AppendU16(f4, static_cast<uint32_t>(2 * pow2));
    AppendU16(f4, static_cast<uint32_t>(log2));
    AppendU16(f4, static_cast<uint32_t>(2 * n - 2 * pow2));
    for (const TSeg &g : segs) AppendU16(f4, g.End);
    // Reserved padding word that the format places between the end codes and the start codes.
    AppendU16(f4, 0);
    for (const TSeg &g : segs) AppendU16(f4, g.Start);
    for (const TSeg &g : segs) AppendU16(f4, g.Delta);
    // A zero range offset tells the reader to compute the glyph from the delta alone, so no glyph
    // id array follows.
    for (int i = 0; i < n; ++i) AppendU16(f4, 0);
  }

  QByteArray f12;
  if (beyond) {
    AppendU16(f12, 12);
    AppendU16(f12, 0);
    AppendU32(f12, static_cast<uint32_t>(16 + 12 * map.size()));
    AppendU32(f12, 0);
    AppendU32(f12, static_cast<uint32_t>(map.size()));
    // One group per character, without merging runs, and BMP characters are included: a reader
    // that picks this table does not consult format 4 as well.
    for (const auto &[cp, gid] : map) {
      AppendU32(f12, cp);
      AppendU32(f12, cp);
      AppendU32(f12, gid);
    }
  }
  const int tables = (withF4 ? 1 : 0) + (beyond ? 1 : 0);
  QByteArray out;
  AppendU16(out, 0);
  AppendU16(out, static_cast<uint32_t>(tables));
  // Subtable offsets count from the start of the cmap: a 4-byte header plus 8 bytes per record.
  // With both tables format 4 starts at 20 and format 12 right behind it, matching the order of
  // concatenation at the end.
  const uint32_t first = 4 + 8 * static_cast<uint32_t>(tables);
  if (withF4) {
    AppendU16(out, 3);
    AppendU16(out, 1);
    AppendU32(out, first);
  }
  if (beyond) {
    AppendU16(out, 3);
    AppendU16(out, 10);
    AppendU32(out, first + static_cast<uint32_t>(f4.size()));
  }
  return out + f4 + f12;
}

} // namespace

// Joins surrogate pairs into one code point: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 =
// 0x1F600. A surrogate without its partner is passed through as its own value, so no input unit is
// lost.
std::vector<uint32_t> PdfCodePoints(const QString &AText)
{
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(AText.size()));
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const uint32_t c = AText[i].unicode();
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      const uint32_t low = AText[i + 1].unicode();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.push_back((c - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// Inverse of PdfCodePoints for a single character. The low half can use ACodePoint directly
// because subtracting 0x10000 leaves the lowest ten bits unchanged.
QString PdfCodePointToText(uint32_t ACodePoint)
{
  if (ACodePoint < 0x10000)
    return QString(QChar(static_cast<char16_t>(ACodePoint)));
  const uint32_t v = ACodePoint - 0x10000;
  const QChar pair[2] = {QChar(static_cast<char16_t>(0xD800 + ((v >> 10) & 0x3FF))),
                         QChar(static_cast<char16_t>(0xDC00 + (ACodePoint & 0x3FF)))};
  return QString(pair, 2);
}

// TpdfWriterFont --------------------------------------------------------------------------------

TpdfWriterFont::TpdfWriterFont(std::unique_ptr<TpdfTrueType> AFont) : FFont(std::move(AFont))
{
  // Refused here, before any text is encoded, so a font object that exists has passed the
  // embedding check and Finish need not repeat it.
  if (!FFont->CanEmbed())
    throw EpdfError(Format(QStringLiteral("Die Schrift \"%s\" darf laut Lizenz nicht eingebettet werden."),
                           {FFont->FullName()}));
}

TpdfWriterFont::~TpdfWriterFont() = default;

// The glyph id itself serves as the character code, high byte first, to suit the Identity-H
// encoding written by Finish. A character without a glyph is still encoded, as 0000, so the output
// has two bytes per code point.
QByteArray TpdfWriterFont::Encode(const QString &AText)
{
  const std::vector<uint32_t> cps = PdfCodePoints(AText);
  QByteArray out;
  out.reserve(static_cast<qsizetype>(2 * cps.size()));
  for (uint32_t cp : cps) {
    const uint16_t gid = FFont->GlyphIndex(cp);
    out.append(static_cast<char>(gid >> 8));
    out.append(static_cast<char>(gid & 0xFF));
    // The first character that reaches a glyph supplies its text. If two characters share a glyph,
    // copied text and the subset cmap both show the first one.
    if (gid != 0 && !FUsed.count(gid))
      FUsed.emplace(gid, PdfCodePointToText(cp));
  }
  return out;
}

// Measures without recording glyphs, so layout trials do not enlarge the subset. Advances are in
// thousandths of the font size: 500 + 250 at size 12 gives 9.0.
double TpdfWriterFont::TextWidth(const QString &AText, double ASize) const
{
  double sum = 0;
  for (uint32_t cp : PdfCodePoints(AText))
    sum += FFont->Advance1000(FFont->GlyphIndex(cp));
  return sum * ASize / 1000.0;
}

double TpdfWriterFont::Ascent(double ASize) const { return FFont->Ascender() * ASize / FFont->UnitsPerEm(); }

double TpdfWriterFont::Descent(double ASize) const { return FFont->Descender() * ASize / FFont->UnitsPerEm(); }

// The descender is negative below the baseline, hence the subtraction. With 1000 units per em,
// ascender 800, descender -200 and gap 90, size 10 gives 10.9.
double TpdfWriterFont::LineHeight(double ASize) const
{
  return double(FFont->Ascender() - FFont->Descender() + FFont->LineGap()) * ASize / FFont->UnitsPerEm();
}

// Control characters up to 31 are ignored, so line breaks and tabs do not count as missing. A
// character that occurs repeatedly is reported as often as it occurs.
QString TpdfWriterFont::Missing(const QString &AText) const
{
  QString out;
  for (uint32_t cp : PdfCodePoints(AText))
    if (cp > 31 && !FFont->HasChar(cp))
      out += PdfCodePointToText(cp);
  return out;
}

int32_t TpdfWriterFont::ObjectNumber(TpdfDocument *ADocument)
{
  // The null object only holds the number until Finish replaces it. Just one document and number
  // are remembered, so finish the font for one document before requesting its number in another; a
  // new document clears FFinished so the font gets written again.
  if (FNum < 0 || ADocument != FDocument) {
    FDocument = ADocument;
    FNum = ADocument->AddObject(std::make_unique<TpdfNull>());
    FFinished = false;
  }
  return FNum;
}

// Six capital letters derived from the used glyph ids and the font name, so the same subset gets
// the same tag on each run while different subsets will normally differ. A digest byte of 27 gives
// 27 % 26 = 1, the letter B. The cast keeps bytes above 127 from turning negative.
QString TpdfWriterFont::SubsetTag() const
{
  QByteArray bytes;
  for (const auto &entry : FUsed)
    AppendU16(bytes, entry.first);
  bytes.append(FFont->PostScriptName().toUtf8());
  const QByteArray digest = PdfMd5(bytes);
  QString tag;
  for (int i = 0; i < 6; ++i)
    tag += QChar('A' + static_cast<uint8_t>(digest[i]) % 26);
  return tag;
}

// Spaces are removed from the PostScript name. The full name and finally a fixed word step in when
// nothing is left, so the result is never empty.
QString TpdfWriterFont::BaseName() const
{
  QString name = FFont->PostScriptName();
  name.remove(QLatin1Char(' '));
  if (name.isEmpty()) {
    name = FFont->FullName();
    name.remove(QLatin1Char(' '));
  }
  return name.isEmpty() ? QStringLiteral("Font") : name;
}

// A single font file is returned unchanged. From a collection, the chosen face is rebuilt as a
// standalone file, since its tables may lie anywhere in the collection and are addressed from the
// start of that file.
QByteArray TpdfWriterFont::WholeProgram() const
{
  const QByteArray &data = FFont->Data();
  if (!data.startsWith("ttcf"))
    return data;
  // Tables in tag order behind a fresh directory; the head checksum adjustment is made anew for
  // the new file.
  std::vector<TpdfSfntTable> tables;
  for (const TpdfSfntTable &t : FFont->Tables())
    tables.push_back(t);
  std::sort(tables.begin(), tables.end(), [](const TpdfSfntTable &A, const TpdfSfntTable &B) {
    return A.Tag.toLatin1() < B.Tag.toLatin1();
  });
  const int count = static_cast<int>(tables.size());
  int pow2 = 1, log2 = 0;
  while (pow2 * 2 <= count) {
    pow2 *= 2;
    ++log2;
  }
  QByteArray out;
  // The first four bytes of the face's own directory are its sfnt version tag, carried over so the
  // new file keeps the same outline flavour.
  AppendU32(out, ReadU32(data, FFont->FaceOffset()));
  AppendU16(out, static_cast<uint32_t>(count));
  AppendU16(out, static_cast<uint32_t>(16 * pow2));
  AppendU16(out, static_cast<uint32_t>(log2));
  AppendU16(out, static_cast<uint32_t>(16 * (count - pow2)));
  // Table bodies begin after the 12-byte header and 16 bytes per directory entry; ten tables put
  // the first body at 172.
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(count);
  std::vector<QByteArray> bodies;
  int64_t headAt = -1;
  for (const TpdfSfntTable &t : tables) {
    QByteArray body = data.mid(t.Offset, t.Length);
    if (t.Tag == QLatin1String("head") && body.size() >= 12) {
      // The checksum of head is defined with its adjustment field, bytes 8 to 11, set to zero. It
      // must be cleared before both the table checksum and the whole-file sum are taken.
      body[8] = body[9] = body[10] = body[11] = 0;
      headAt = offset;
    }
    out.append(t.Tag.toLatin1().leftJustified(4, ' ', true));
    AppendU32(out, SfntChecksum(body));
    AppendU32(out, offset);
    AppendU32(out, static_cast<uint32_t>(body.size()));
    // Advances by the padded size while the directory keeps the true length: a 5-byte table
    // occupies 8. The padding loop below must round the same way or later offsets would be wrong.
    offset += static_cast<uint32_t>((body.size() + 3) / 4 * 4);
    bodies.push_back(std::move(body));
  }
  for (const QByteArray &b : bodies) {
    out.append(b);
    while (out.size() % 4)
      out.append('\0');
  }
  if (headAt >= 0) {
    // Computed last, over the complete file with the field still zero, since it depends on every
    // other byte, directory included.
    const uint32_t adjust = 0xB1B0AFBAu - SfntChecksum(out);
    for (int k = 0; k < 4; ++k)
      out[static_cast<qsizetype>(headAt + 8 + k)] = static_cast<char>((adjust >> (24 - 8 * k)) & 0xFF);
  }
  return out;
}

// Maps glyph ids back to text for searching and copying. AGlyphs must come from FUsed, because the
// lookup throws for an unknown id.
QByteArray TpdfWriterFont::ToUnicodeCMap(const std::vector<uint16_t> &AGlyphs) const
{
  QString s = QStringLiteral("/CIDInit /ProcSet findresource begin\n"
                             "12 dict begin\n"
                             "begincmap\n"
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                             "/CMapName /Adobe-Identity-UCS def\n"
                             "/CMapType 2 def\n"
                             "1 begincodespacerange\n"
                             "<0000> <FFFF>\n"
                             "endcodespacerange\n");
  // A bfchar block may hold at most 100 entries, so 250 glyphs become blocks of 100, 100 and 50.
  for (size_t start = 0; start < AGlyphs.size(); start += 100) {
    const size_t end = std::min(AGlyphs.size(), start + 100);
    s += QString::number(end - start) + QStringLiteral(" beginbfchar\n");
    for (size_t i = start; i < end; ++i) {
      QString units;
      // The target is written as UTF-16 units, so a character beyond the BMP yields eight hex
      // digits, its surrogate pair.
      for (QChar c : FUsed.at(AGlyphs[i]))
        units += Hex4(c.unicode());
      s += QLatin1Char('<') + Hex4(AGlyphs[i]) + QStringLiteral("> <") + units + QStringLiteral(">\n");
    }
    s += QStringLiteral("endbfchar\n");
  }
  s += QStringLiteral("endcmap\n"
                      "CMapName currentdict /CMap defineresource pop\n"
                      "end\n"
                      "end\n");
  return s.toLatin1();
}

void TpdfWriterFont::Finish()
{
  // A font whose object number was never requested has nothing referring to it and is left out.
  // The flag makes repeated calls harmless.
  if (!FDocument || FNum < 0 || FFinished)
    return;
  FFinished = true;
  TpdfDocument *doc = FDocument;
  const TpdfTrueType &f = *FFont;

  std::vector<uint16_t> glyphs;
  glyphs.reserve(FUsed.size());
  for (const auto &entry : FUsed)
    glyphs.push_back(entry.first);
  // Converts font units to the thousandths of an em that PDF descriptors and widths use.
  const double r = 1000.0 / f.UnitsPerEm();
  QString name = BaseName();

  // Font program.
  auto program = std::make_unique<TpdfStream>();
  if (f.IsCFF()) {
    PdfSetStreamData(program.get(), WholeProgram(), true);
    program->Dict()->PutName(QStringLiteral("Subtype"), QStringLiteral("OpenType"));
  } else {
    name = SubsetTag() + QLatin1Char('+') + name;
    // Codes, widths and the Identity CIDToGIDMap all use the original glyph ids, so the subset has
    // to keep glyphs at their old positions.
    const QByteArray bytes = f.CanSubset() ? f.Subset(glyphs, SubsetCmap(FUsed), {}) : WholeProgram();
    PdfSetStreamData(program.get(), bytes, true);
    // Length1 is the size of the font program itself, not of the stream as stored.
    program->Dict()->PutInt(QStringLiteral("Length1"), bytes.size());
  }

  // Descriptor.
  auto descriptor = std::make_unique<TpdfDict>();
  descriptor->PutName(QStringLiteral("Type"), QStringLiteral("FontDescriptor"));
  descriptor->PutName(QStringLiteral("FontName"), name);
  // Bit values from the PDF font flags: 32 nonsymbolic, 1 fixed pitch, 64 italic. A fixed-pitch
  // italic font gets 97.
  descriptor->PutInt(QStringLiteral("Flags"), 32 + (f.FixedPitch() ? 1 : 0) + (f.IsItalic() ? 64 : 0));
  descriptor->Put(QStringLiteral("FontBBox"),
                  TpdfArray::FromNumbers({double(RoundEven(f.XMin() * r)), double(RoundEven(f.YMin() * r)),
                                          double(RoundEven(f.XMax() * r)), double(RoundEven(f.YMax() * r))}));
  descriptor->PutReal(QStringLiteral("ItalicAngle"), f.ItalicAngle());
  descriptor->PutInt(QStringLiteral("Ascent"), RoundEven(f.Ascender() * r));
  descriptor->PutInt(QStringLiteral("Descent"), RoundEven(f.Descender() * r));
  descriptor->PutInt(QStringLiteral("CapHeight"), RoundEven(f.CapHeight() * r));
  descriptor->PutInt(QStringLiteral("StemV"), f.IsBold() ? 140 : 80);
  descriptor->Put(f.IsCFF() ? QStringLiteral("FontFile3") : QStringLiteral("FontFile2"),
                  doc->AddRef(std::move(program)));

  // Widths of runs of consecutive glyph ids.
  auto widths = std::make_unique<TpdfArray>();
  // The ids ascend because FUsed is ordered, so neighbours form runs: glyphs 3, 4 and 7 become 3
  // [w3 w4] 7 [w7].
  for (size_t i = 0; i < glyphs.size();) {
    size_t j = i + 1;
    while (j < glyphs.size() && glyphs[j] == glyphs[j - 1] + 1)
      ++j;
    widths->AddInt(glyphs[i]);
    auto *run = widths->Add(std::make_unique<TpdfArray>());
    for (size_t k = i; k < j; ++k)
      run->AddInt(RoundEven(f.Advance(glyphs[k]) * r));
    i = j;
  }

  auto info = std::make_unique<TpdfDict>();
  info->Put(QStringLiteral("Registry"), TpdfString::FromAscii(QStringLiteral("Adobe")));
  info->Put(QStringLiteral("Ordering"), TpdfString::FromAscii(QStringLiteral("Identity")));
  info->PutInt(QStringLiteral("Supplement"), 0);

  auto cidFont = std::make_unique<TpdfDict>();
  cidFont->PutName(QStringLiteral("Type"), QStringLiteral("Font"));
  cidFont->PutName(QStringLiteral("Subtype"), f.IsCFF() ? QStringLiteral("CIDFontType0") : QStringLiteral("CIDFontType2"));
  cidFont->PutName(QStringLiteral("BaseFont"), name);
  cidFont->Put(QStringLiteral("CIDSystemInfo"), std::move(info));
  cidFont->Put(QStringLiteral("FontDescriptor"), doc->AddRef(std::move(descriptor)));
  cidFont->PutInt(QStringLiteral("DW"), 1000);
  cidFont->Put(QStringLiteral("W"), std::move(widths));
  if (!f.IsCFF())
    cidFont->PutName(QStringLiteral("CIDToGIDMap"), QStringLiteral("Identity"));

  auto cmap = std::make_unique<TpdfStream>();
  PdfSetStreamData(cmap.get(), ToUnicodeCMap(glyphs), true);

  auto type0 = std::make_unique<TpdfDict>();
  type0->PutName(QStringLiteral("Type"), QStringLiteral("Font"));
  type0->PutName(QStringLiteral("Subtype"), QStringLiteral("Type0"));
  type0->PutName(QStringLiteral("BaseFont"), name);
  type0->PutName(QStringLiteral("Encoding"), QStringLiteral("Identity-H"));
  auto descendants = std::make_unique<TpdfArray>();
  descendants->Add(doc->AddRef(std::move(cidFont)));
  type0->Put(QStringLiteral("DescendantFonts"), std::move(descendants));
  type0->Put(QStringLiteral("ToUnicode"), doc->AddRef(std::move(cmap)));
  // Fills the reserved number, so references already written to pages now reach the finished font.
  doc->ReplaceObject(FNum, std::move(type0));
}

// TpdfWriterFonts -------------------------------------------------------------------------------

TpdfWriterFonts::TpdfWriterFonts() = default;

// The lookup table holds plain pointers into FFonts, so it is emptied before the fonts are
// destroyed.
TpdfWriterFonts::~TpdfWriterFonts()
{
  FByKey.clear();
  FFonts.clear();
}

// A known key returns the existing font and ignores AData, so callers must use distinct keys for
// distinct data. The font is registered after construction succeeds; one that throws leaves no
// entry behind.
TpdfWriterFont *TpdfWriterFonts::FromData(const QString &AKey, const QByteArray &AData, int AIndex)
{
  const QString key = AKey + QLatin1Char('#') + QString::number(AIndex);
  if (TpdfWriterFont *known = FByKey.value(key))
    return known;
  auto font = std::make_unique<TpdfWriterFont>(std::make_unique<TpdfTrueType>(AData, AIndex));
  TpdfWriterFont *p = font.get();
  FFonts.push_back(std::move(font));
  FByKey.insert(key, p);
  return p;
}

TpdfWriterFont *TpdfWriterFonts::FromFile(const QString &AFileName, int AIndex)
{
  // Builds the same key as FromData, which saves reading the file again for a font already loaded.
  if (TpdfWriterFont *known = FByKey.value(AFileName + QLatin1Char('#') + QString::number(AIndex)))
    return known;
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(Format(QStringLiteral("Die Datei \"%s\" kann nicht geöffnet werden."), {AFileName}));
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(Format(QStringLiteral("Die Datei \"%s\" kann nicht gelesen werden."), {AFileName}));
  return FromData(AFileName, data, AIndex);
}

// Caching goes by the file and face found, so different family names that resolve to the same face
// share one font and one subset.
TpdfWriterFont *TpdfWriterFonts::System(const QString &AFamily, bool ABold, bool AItalic)
{
  TpdfFontFace face;
  if (!PdfSystemFonts().FindWithFallback(AFamily, ABold, AItalic, face))
    throw EpdfError(Format(QStringLiteral("Keine Schrift für \"%s\" gefunden."), {AFamily}));
  return FromFile(face.FileName, face.Index);
}

// Call once the text of the document is fully encoded; fonts that were loaded but never given an
// object number are skipped.
void TpdfWriterFonts::Finish()
{
  for (const auto &font : FFonts)
    font->Finish();
}

} // namespace kivPdf
