/*
 * Parses an sfnt font held as one byte array and writes reduced fonts from it. The constructor
 * reads the table directory first, because the metric, name and character map readers that follow
 * find their data through it. Lookups then answer from the preferred character map, while maps for
 * a given platform and encoding and the glyph names from post are parsed on first use and cached,
 * which is why those methods are not const. Subset collects glyph outlines, rebuilds the tables
 * that depend on them and assembles a new file with fresh checksums. Multi-byte values are
 * big-endian throughout.
 */
#include "pdf/core/kivPdf.TrueType.h"

#include "pdf/core/kivPdf.Encoding.h"

#include <QFile>

#include <cmath>

namespace kivPdf {

namespace {

// Indexed by standard Macintosh glyph number, so valid indexes run from 0 to 257; BuildPostNames
// limits its indexes to that range before reading.
const char *const kMacGlyphNames[258] = {
#include "../../../data/pdf/macglyphorder.inc"
};

// A character map never holds more codes than this, so overlapping or oversized ranges in a
// hostile file cannot make a load run for minutes or fill the memory.
constexpr int64_t kMaxCmapCodes = 1 << 21;
// Subset glyph data beyond this (and beyond four times the font's own glyf) means loca entries
// that overlap on purpose; a real subset never comes near it.
constexpr int64_t kMinSubsetLimit = 16 * 1024 * 1024;

// Shared exit for reads past the data, so they surface as the same EpdfFontError that CmapLookup
// and BuildPostNames catch. Subset also uses it when its size limit is exceeded.
[[noreturn]] void RaiseShort()
{
  throw EpdfFontError(QStringLiteral("Schriftdaten beschädigt (Lesen hinter dem Ende)."));
}

// An odd trailing byte is ignored, since a code unit needs two bytes. Surrogate pairs pass through
// as two QChars.
QString Utf16BE(const char *AData, int64_t ALength)
{
  QString r;
  r.reserve(static_cast<qsizetype>(ALength / 2));
  for (int64_t i = 0; i + 1 < ALength; i += 2)
    r += QChar(static_cast<char16_t>((static_cast<uint8_t>(AData[i]) << 8) | static_cast<uint8_t>(AData[i + 1])));
  return r;
}

// nearbyint follows the current rounding mode, which by default sends ties to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double AValue)
{
  return static_cast<int>(std::nearbyint(AValue));
}

// Overwrites two bytes in place; the caller must make sure that AOffset + 1 is inside the array,
// as Subset does with its size tests.
void PutU16(QByteArray &A, int64_t AOffset, uint16_t AValue)
{
  A[static_cast<qsizetype>(AOffset)] = static_cast<char>(AValue >> 8);
  A[static_cast<qsizetype>(AOffset + 1)] = static_cast<char>(AValue);
}

void PutU32(QByteArray &A, int64_t AOffset, uint32_t AValue)
{
  PutU16(A, AOffset, static_cast<uint16_t>(AValue >> 16));
  PutU16(A, AOffset + 2, static_cast<uint16_t>(AValue));
}

void AppendU16(QByteArray &A, uint16_t AValue)
{
  A.append(static_cast<char>(AValue >> 8));
  A.append(static_cast<char>(AValue));
}

void AppendU32(QByteArray &A, uint32_t AValue)
{
  AppendU16(A, static_cast<uint16_t>(AValue >> 16));
  AppendU16(A, static_cast<uint16_t>(AValue));
}

void Pad4(QByteArray &A)
{
  while (A.size() % 4 != 0)
    A.append('\0');
}

// Adds the data as big-endian 32-bit words, wrapping on overflow. Missing bytes of the last word
// count as zero, so five bytes make two words and the sum is the same before and after Pad4.
uint32_t Checksum(const QByteArray &A)
{
  uint32_t sum = 0;
  const auto *p = reinterpret_cast<const uint8_t *>(A.constData());
  const qsizetype n = A.size();
  for (qsizetype i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k)
      w = (w << 8) | (i + k < n ? p[i + k] : 0);
    sum += w;
  }
  return sum;
}

} // namespace

const char *const *TpdfTrueType::MacGlyphNames()
{
  return kMacGlyphNames;
}

// The offset is 64-bit so that sums of 32-bit table offsets and positions cannot wrap around and
// slip past the range test.
uint16_t TpdfTrueType::U16(int64_t AOffset) const
{
  if (AOffset < 0 || AOffset + 2 > FData.size())
    RaiseShort();
  const auto *p = reinterpret_cast<const uint8_t *>(FData.constData()) + AOffset;
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t TpdfTrueType::U32(int64_t AOffset) const
{
  if (AOffset < 0 || AOffset + 4 > FData.size())
    RaiseShort();
  const auto *p = reinterpret_cast<const uint8_t *>(FData.constData()) + AOffset;
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Tags are four characters, padding spaces included, as in "CFF ". The pointer refers into FTables
// and would go stale if the hash changed, so the constructor fills the hash completely before the
// first call.
const TpdfSfntTable *TpdfTrueType::Table(const char *ATag) const
{
  const auto it = FTables.constFind(QLatin1StringView(ATag));
  return it == FTables.cend() ? nullptr : &it.value();
}

// Returns the face count as the collection header states it, clamped to the int range; data
// without the ttcf signature counts as one face.
int TpdfTrueType::CollectionCount(const QByteArray &AData)
{
  if (AData.size() >= 12 && AData.startsWith("ttcf")) {
    const auto *p = reinterpret_cast<const uint8_t *>(AData.constData()) + 8;
    const uint32_t n = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
  }
  return 1;
}

// A file that cannot be opened raises EInOutError, while unusable contents raise EpdfFontError
// from the constructor.
std::unique_ptr<TpdfTrueType> TpdfTrueType::LoadFromFile(const QString &AFileName, int AIndex)
{
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(AFileName));
  return std::make_unique<TpdfTrueType>(f.readAll(), AIndex);
}

TpdfTrueType::TpdfTrueType(const QByteArray &AData, int AIndex) : FData(AData)
{
  if (FData.size() < 12)
    throw EpdfFontError(QStringLiteral("Schriftdatei ist zu kurz."));
  if (FData.startsWith("ttcf")) {
    const uint32_t count = U32(8);
    // An index outside the collection falls back to the first face instead of failing.
    if (AIndex < 0 || static_cast<uint32_t>(AIndex) >= count)
      AIndex = 0;
    FBase = U32(12 + 4 * static_cast<int64_t>(AIndex));
  }
  const int numTables = U16(int64_t(FBase) + 4);
  for (int i = 0; i < numTables; ++i) {
    // The directory starts 12 bytes after the face's start, with 16 bytes per record. The table
    // offsets in it count from the start of the whole file, so FBase is not added to them.
    const int64_t rec = int64_t(FBase) + 12 + 16 * int64_t(i);
    const uint32_t offset = U32(rec + 8);
    const uint32_t length = U32(rec + 12);
    // A table reaching past the end of the data is left out and from then on counts as absent, so
    // later code needs no separate test for it. The sum is 64-bit to avoid wrapping.
    if (int64_t(offset) + length > FData.size())
      continue;
    TpdfSfntTable t;
    t.Tag = QString::fromLatin1(FData.constData() + rec, 4);
    t.Offset = offset;
    t.Length = length;
    FTables.insert(t.Tag, t);
  }
  const TpdfSfntTable *head = Table("head");
  const TpdfSfntTable *hhea = Table("hhea");
  const TpdfSfntTable *maxp = Table("maxp");
  // These three tables supply the units, glyph count and metric count that the other methods
  // depend on, so a font without them is refused.
  if (!head || !hhea || !maxp)
    throw EpdfFontError(QStringLiteral("Keine TrueType/OpenType-Schrift (head/hhea/maxp fehlen)."));
  FIsCFF = Table("CFF ") != nullptr;

  FUnitsPerEm = U16(head->Offset + 18);
  // Zero would make Advance1000 divide by zero.
  if (FUnitsPerEm == 0)
    FUnitsPerEm = 1000;
  FXMin = S16(head->Offset + 36);
  FYMin = S16(head->Offset + 38);
  FXMax = S16(head->Offset + 40);
  FYMax = S16(head->Offset + 42);
  FMacStyle = U16(head->Offset + 44);
  FIndexToLoc = S16(head->Offset + 50);
  FNumGlyphs = U16(maxp->Offset + 4);
  FAscender = S16(hhea->Offset + 4);
  FDescender = S16(hhea->Offset + 6);
  FLineGap = S16(hhea->Offset + 8);
  FNumHMetrics = U16(hhea->Offset + 34);

  ReadNames();

  if (const TpdfSfntTable *os2 = Table("OS/2")) {
    FWeight = U16(os2->Offset + 4);
    FFsType = U16(os2->Offset + 8);
    // The two heights exist from OS/2 version 2 on, and the last one ends at byte 90, hence both
    // tests.
    if (U16(os2->Offset) > 1 && os2->Length >= 90) {
      FXHeight = S16(os2->Offset + 86);
      FCapHeight = S16(os2->Offset + 88);
    }
  }
  // Missing heights are estimated from the ascender: 1854 gives a capital height of 1298 (from
  // 1297.8) and an x-height of 927.
  if (FCapHeight <= 0)
    FCapHeight = RoundHalfEven(FAscender * 0.7);
  if (FXHeight <= 0)
    FXHeight = RoundHalfEven(FAscender * 0.5);

  if (const TpdfSfntTable *post = Table("post")) {
    // The angle is a signed 16.16 fixed-point number: 0xFFF40000 read as int32_t is -786432, and
    // divided by 65536 that is -12 degrees.
    FItalicAngle = static_cast<int32_t>(U32(post->Offset + 4)) / 65536.0;
    FFixedPitch = U32(post->Offset + 12) != 0;
  }

  if (const TpdfSfntTable *cmap = Table("cmap")) {
    const int n = U16(cmap->Offset + 2);
    // Rates the character maps and keeps the best one. Full Unicode maps come before those limited
    // to 16 bits, then the Windows symbol map, then Mac Roman. A tie keeps the earlier record, and
    // unknown pairs stay at -1 and are not chosen.
    int bestScore = -1;
    uint32_t bestOffset = 0;
    bool bestSymbol = false;
    for (int i = 0; i < n; ++i) {
      const int64_t rec = int64_t(cmap->Offset) + 4 + 8 * int64_t(i);
      const uint16_t pid = U16(rec);
      const uint16_t eid = U16(rec + 2);
      const uint32_t off = U32(rec + 4);
      int score = -1;
      if (pid == 3 && eid == 10) score = 5;
      else if (pid == 0 && (eid == 4 || eid == 6)) score = 4;
      else if (pid == 3 && eid == 1) score = 3;
      else if (pid == 0) score = 2;
      else if (pid == 3 && eid == 0) score = 1;
      else if (pid == 1 && eid == 0) score = 0;
      if (score > bestScore) {
        bestScore = score;
        bestOffset = off;
        bestSymbol = pid == 3 && eid == 0;
      }
    }
    // FSymbolCmap becomes true only if no Unicode map was found. Unlike in CmapLookup, a read
    // error in this subtable is not caught here and ends the construction.
    if (bestScore >= 0) {
      FSymbolCmap = bestSymbol;
      ReadCmapSubtable(cmap->Offset + bestOffset, FCmap);
    }
  }
}

// Fills the four name fields by precedence: a Windows record in US English (language 1033)
// replaces whatever is there, while other records only fill a field that is still empty. The order
// of the records therefore does not let a translated name displace the English one.
void TpdfTrueType::ReadNames()
{
  const TpdfSfntTable *name = Table("name");
  if (!name)
    return;
  const int count = U16(name->Offset + 2);
  const int64_t storage = int64_t(name->Offset) + U16(name->Offset + 4);
  for (int i = 0; i < count; ++i) {
    const int64_t rec = int64_t(name->Offset) + 6 + 12 * int64_t(i);
    const uint16_t pid = U16(rec);
    const uint16_t eid = U16(rec + 2);
    const uint16_t lang = U16(rec + 4);
    const uint16_t id = U16(rec + 6);
    const uint16_t len = U16(rec + 8);
    const uint16_t off = U16(rec + 10);
    QString *field = nullptr;
    switch (id) {
    case 1: field = &FFamily; break;
    case 2: field = &FSubfamily; break;
    case 4: field = &FFullName; break;
    case 6: field = &FPostScriptName; break;
    // This continue belongs to the for loop, so records with other name numbers are skipped
    // altogether.
    default: continue;
    }
    const int64_t start = storage + off;
    if (start + len > FData.size())
      continue;
    const char *p = FData.constData() + start;
    if (pid == 0 || pid == 3) {
      const QString s = Utf16BE(p, len);
      if ((pid == 3 && lang == 1033) || field->isEmpty())
        *field = s;
    } else if (pid == 1 && eid == 0) {
      // Mac Roman bytes are read as Latin-1, which agrees with it for ASCII names.
      if (field->isEmpty())
        *field = QString::fromLatin1(p, len);
    }
  }
}

// Adds the codes of one subtable to AMap; formats other than 0, 4, 6 and 12 add nothing. Formats
// 0, 6 and 12 may store glyph 0, whereas format 4 leaves such codes out. AMap is filled as reading
// proceeds, so after an exception it still holds the earlier entries.
void TpdfTrueType::ReadCmapSubtable(uint32_t AOffset, QHash<uint32_t, uint16_t> &AMap) const
{
  const int64_t t = AOffset;
  const uint16_t format = U16(t);
  int64_t budget = kMaxCmapCodes;
  switch (format) {
  case 0:
    for (int c = 0; c < 256; ++c) {
      if (t + 6 + c >= FData.size())
        RaiseShort();
      AMap.insert(c, static_cast<uint8_t>(FData[static_cast<qsizetype>(t + 6 + c)]));
    }
    break;
  case 4: {
    // The field holds twice the segment count, which is also the byte length of each of the four
    // parallel arrays. With two segments it is 4, so the ends start at 14, the starts at 20 (after
    // two padding bytes), the deltas at 24 and the range offsets at 28.
    const int segX2 = U16(t + 6);
    for (int i = 0; i < segX2 / 2; ++i) {
      const uint32_t end = U16(t + 14 + 2 * i);
      const uint32_t start = U16(t + 16 + segX2 + 2 * i);
      const uint16_t delta = U16(t + 16 + 2 * segX2 + 2 * i);
      const int64_t p = t + 16 + 3 * segX2 + 2 * i;
      const uint16_t rangeOffset = U16(p);
      if (end < start)
        continue;
      // 65535 is left out because it belongs to the closing segment that ends every format 4
      // table.
      for (uint32_t code = start; code <= end && code < 65535; ++code) {
        if (--budget < 0)
          return;
        uint16_t glyph = 0;
        if (rangeOffset == 0) {
          // The addition wraps modulo 65536, which is how negative deltas work: 0xFFE3 + 65 gives
          // 36.
          glyph = static_cast<uint16_t>(delta + code);
        } else {
          // A range offset is counted from its own position p in the file, not from the start of
          // the subtable.
          const int64_t at = p + rangeOffset + 2 * int64_t(code - start);
          if (at + 2 <= FData.size())
            glyph = U16(at);
          // Zero here means a missing glyph, so the delta must not be added to it.
          if (glyph != 0)
            glyph = static_cast<uint16_t>(glyph + delta);
        }
        if (glyph != 0)
          AMap.insert(code, glyph);
      }
    }
    break;
  }
  case 6: {
    const uint16_t first = U16(t + 6);
    const uint16_t count = U16(t + 8);
    for (int i = 0; i < count; ++i)
      AMap.insert(uint32_t(first) + i, U16(t + 10 + 2 * i));
    break;
  }
  case 12: {
    const uint32_t groups = U32(t + 12);
    for (uint32_t g = 0; g < groups; ++g) {
      const int64_t rec = t + 16 + 12 * int64_t(g);
      const uint32_t start = U32(rec);
      const uint32_t end = U32(rec + 4);
      const uint32_t gid = U32(rec + 8);
      if (end < start || end - start > 200000)
        continue;
      // The loop leaves on equality instead of testing c <= end, which would never become false
      // for an end of 0xFFFFFFFF.
      for (uint32_t c = start;; ++c) {
        if (--budget < 0)
          return;
        AMap.insert(c, static_cast<uint16_t>(gid + (c - start)));
        if (c == end)
          break;
      }
    }
    break;
  }
  default:
    break;
  }
}

// An absent table and one of length zero both give an empty array.
QByteArray TpdfTrueType::TableData(const QString &ATag) const
{
  const auto it = FTables.constFind(ATag);
  if (it == FTables.cend())
    return QByteArray();
  return FData.mid(it->Offset, it->Length);
}

uint16_t TpdfTrueType::GlyphIndex(uint32_t ACodePoint) const
{
  const auto it = FCmap.constFind(ACodePoint);
  if (it != FCmap.cend())
    return it.value();
  // Symbol fonts usually place their characters at 0xF000 to 0xF0FF, so code 0x41 is tried again
  // as 0xF041.
  if (FSymbolCmap && ACodePoint < 256)
    return FCmap.value(ACodePoint + 0xF000, 0);
  return 0;
}

// Looks a code up in one specific map, regardless of which one the constructor preferred. The
// result tells whether the code is listed; AGlyph can still be 0 when it is true.
bool TpdfTrueType::CmapLookup(uint16_t APlatform, uint16_t AEncoding, uint32_t ACode, uint16_t &AGlyph)
{
  // Platform 3 with encoding 1 gives the key 0x00030001; HasCmap builds the same key.
  const uint32_t key = (uint32_t(APlatform) << 16) | AEncoding;
  auto it = FSubCmaps.find(key);
  if (it == FSubCmaps.end()) {
    // The empty map is stored before reading, so an absent or damaged subtable is not parsed again
    // on each call.
    it = FSubCmaps.insert(key, QHash<uint32_t, uint16_t>());
    if (const TpdfSfntTable *cmap = Table("cmap")) {
      try {
        const int n = U16(cmap->Offset + 2);
        for (int i = 0; i < n; ++i) {
          const int64_t rec = int64_t(cmap->Offset) + 4 + 8 * int64_t(i);
          if (U16(rec) == APlatform && U16(rec + 2) == AEncoding) {
            ReadCmapSubtable(cmap->Offset + U32(rec + 4), it.value());
            break;
          }
        }
      } catch (const EpdfFontError &) {
        // what was read stays usable
      }
    }
  }
  const auto g = it->constFind(ACode);
  AGlyph = g == it->cend() ? 0 : g.value();
  return g != it->cend();
}

// The lookup of code 0 serves only to fill the cache. A map that yielded no codes counts as
// absent.
bool TpdfTrueType::HasCmap(uint16_t APlatform, uint16_t AEncoding)
{
  uint16_t glyph = 0;
  CmapLookup(APlatform, AEncoding, 0, glyph);
  return !FSubCmaps.value((uint32_t(APlatform) << 16) | AEncoding).isEmpty();
}

// Builds the name-to-glyph map from post versions 1 and 2; other versions leave it empty. Creating
// the map first marks the work as done even when the table is missing or damaged.
void TpdfTrueType::BuildPostNames()
{
  FPostNames.emplace();
  QHash<QString, uint16_t> &names = *FPostNames;
  const TpdfSfntTable *post = Table("post");
  if (!post)
    return;
  try {
    const uint32_t version = U32(post->Offset);
    if (version == 0x00010000) {
      // With no glyphs this is -1 and the loop does not run.
      const int last = std::min(FNumGlyphs - 1, 257);
      for (int g = 0; g <= last; ++g)
        names.insert(QString::fromLatin1(kMacGlyphNames[g]), static_cast<uint16_t>(g));
    } else if (version == 0x00020000) {
      // Version 2 stores one index per glyph, followed by length-prefixed strings. Indexes up to
      // 257 refer to the standard names and higher ones to the strings: 260 means custom[2].
      const int count = U16(post->Offset + 32);
      std::vector<uint16_t> index(count);
      for (int g = 0; g < count; ++g)
        index[g] = U16(post->Offset + 34 + 2 * int64_t(g));
      std::vector<QString> custom;
      const int64_t end = std::min<int64_t>(int64_t(post->Offset) + post->Length, FData.size());
      int64_t pos = int64_t(post->Offset) + 34 + 2 * int64_t(count);
      while (pos < end) {
        const int len = static_cast<uint8_t>(FData[static_cast<qsizetype>(pos)]);
        if (pos + 1 + len > end)
          break;
        custom.push_back(QString::fromLatin1(FData.constData() + pos + 1, len));
        pos += 1 + len;
      }
      for (int g = 0; g < count; ++g) {
        QString n;
        if (index[g] <= 257)
          n = QString::fromLatin1(kMacGlyphNames[index[g]]);
        else if (size_t(index[g] - 258) < custom.size())
          n = custom[index[g] - 258];
        else
          continue;
        // If several glyphs share a name, the lowest glyph number keeps it.
        if (!names.contains(n))
          names.insert(n, static_cast<uint16_t>(g));
      }
    }
  } catch (const EpdfFontError &) {
    // a damaged table keeps the names read so far
  }
}

// Unknown names give 0, the same value as the missing glyph.
uint16_t TpdfTrueType::GlyphByName(const QString &AName)
{
  if (!FPostNames)
    BuildPostNames();
  return FPostNames->value(AName, 0);
}

QHash<uint16_t, uint32_t> TpdfTrueType::GlyphToUnicode()
{
  QHash<uint16_t, uint32_t> r;
  if (!FSymbolCmap) {
    // the lowest code point wins, so the result does not depend on the hash order
    for (auto it = FCmap.cbegin(); it != FCmap.cend(); ++it) {
      if (it.value() == 0)
        continue;
      // If codes 0x20 and 0xA0 both map to glyph 3, the result for glyph 3 is 0x20.
      auto e = r.find(it.value());
      if (e == r.end())
        r.insert(it.value(), it.key());
      else if (it.key() < e.value())
        e.value() = it.key();
    }
  }
  if (!FPostNames)
    BuildPostNames();
  // BuildPostNames gives a glyph at most one name, so the hash order has no influence here either.
  for (auto it = FPostNames->cbegin(); it != FPostNames->cend(); ++it) {
    if (it.value() == 0 || r.contains(it.value()))
      continue;
    const QString u = PdfGlyphNameToUnicode(it.key());
    if (u.size() == 1)
      r.insert(it.value(), u[0].unicode());
  }
  return r;
}

// Glyphs beyond the last full metric record share its advance: with three records, glyph 7 uses
// record 2. Without usable metrics, half an em is assumed.
int TpdfTrueType::Advance(uint16_t AGlyph) const
{
  const TpdfSfntTable *hmtx = Table("hmtx");
  if (!hmtx || FNumHMetrics == 0)
    return FUnitsPerEm / 2;
  const int i = AGlyph < FNumHMetrics ? AGlyph : FNumHMetrics - 1;
  return U16(int64_t(hmtx->Offset) + 4 * int64_t(i));
}

// A glyph's outline runs from its loca entry to the next one, so loca holds one entry more than
// there are glyphs. Equal entries mean a glyph without outline, such as a space, and give an empty
// array.
QByteArray TpdfTrueType::GlyphData(uint16_t AGlyph) const
{
  const TpdfSfntTable *loca = Table("loca");
  const TpdfSfntTable *glyf = Table("glyf");
  if (AGlyph >= FNumGlyphs || !loca || !glyf)
    return QByteArray();
  int64_t start;
  int64_t end;
  if (FIndexToLoc != 0) {
    start = U32(int64_t(loca->Offset) + 4 * int64_t(AGlyph));
    end = U32(int64_t(loca->Offset) + 4 * int64_t(AGlyph) + 4);
  } else {
    // The short format stores half the offset: entries 100 and 130 stand for bytes 200 to 260.
    start = 2 * int64_t(U16(int64_t(loca->Offset) + 2 * int64_t(AGlyph)));
    end = 2 * int64_t(U16(int64_t(loca->Offset) + 2 * int64_t(AGlyph) + 2));
  }
  if (start < end && int64_t(glyf->Offset) + end <= FData.size())
    return FData.mid(glyf->Offset + start, end - start);
  return QByteArray();
}

// Glyph numbers stay unchanged, so references inside composite glyphs need no rewriting; glyphs
// left out keep a loca entry of length zero. Fonts with CFF outlines are refused because they have
// no glyf data to pick from.
QByteArray TpdfTrueType::Subset(const std::vector<uint16_t> &AGlyphs, const QByteArray &ACmap,
                                const std::vector<int> &AAdvances) const
{
  if (FIsCFF)
    throw EpdfFontError(QStringLiteral("Teilmengen werden nur für TrueType-Umrisse erzeugt."));
  const int n = FNumGlyphs;
  std::vector<char> marked(static_cast<size_t>(n), 0);
  std::vector<QByteArray> data(static_cast<size_t>(n));
  std::vector<uint16_t> stack;
  // Glyph 0 is the missing-glyph shape and goes into each subset, requested or not.
  stack.push_back(0);
  for (uint16_t g : AGlyphs)
    if (g < n)
      stack.push_back(g);
  const TpdfSfntTable *glyfTable = Table("glyf");
  // A glyf table of 5 MiB allows 20 MiB, while one of 1 MiB gets the minimum of 16 MiB.
  const int64_t limit = std::max<int64_t>(kMinSubsetLimit, 4 * int64_t(glyfTable ? glyfTable->Length : 0));
  int64_t total = 0;
  while (!stack.empty()) {
    const uint16_t g = stack.back();
    stack.pop_back();
    // A glyph can be pushed several times before its turn comes. The mark drops the repeats and
    // also ends composites that refer to each other in a circle.
    if (g >= n || marked[g])
      continue;
    marked[g] = 1;
    QByteArray d = GlyphData(g);
    total += d.size();
    if (total > limit)
      RaiseShort();
    // A negative contour count marks a composite glyph, whose component list follows the 10-byte
    // header.
    if (d.size() >= 10 && static_cast<int16_t>((static_cast<uint8_t>(d[0]) << 8) | static_cast<uint8_t>(d[1])) < 0) {
      auto rd = [&d](qsizetype at) {
        return static_cast<uint16_t>((static_cast<uint8_t>(d[at]) << 8) | static_cast<uint8_t>(d[at + 1]));
      };
      qsizetype pos = 10;
      while (pos + 4 <= d.size()) {
        const uint16_t flags = rd(pos);
        const uint16_t comp = rd(pos + 2);
        if (comp < n && !marked[comp])
          stack.push_back(comp);
        pos += 4;
        // The flags determine the length of the entry: two arguments as words or bytes, then one,
        // two or four scale values of two bytes. Word arguments with a single scale make 4 + 4 + 2
        // = 10 bytes.
        pos += (flags & 0x0001) ? 4 : 2;
        if (flags & 0x0008) pos += 2;
        else if (flags & 0x0040) pos += 4;
        else if (flags & 0x0080) pos += 8;
        // Bit 0x0020 announces a further component.
        if (!(flags & 0x0020))
          break;
      }
    }
    data[g] = std::move(d);
  }

  QByteArray glyf;
  std::vector<uint32_t> offsets(static_cast<size_t>(n) + 1);
  for (int g = 0; g < n; ++g) {
    offsets[g] = static_cast<uint32_t>(glyf.size());
    if (marked[g]) {
      glyf.append(data[g]);
      // Padding keeps each offset even, so the halving for the short loca format loses nothing.
      Pad4(glyf);
    }
  }
  offsets[n] = static_cast<uint32_t>(glyf.size());
  // The largest short entry is 0x1FFFC / 2 = 65534, which still fits 16 bits.
  const bool longLoca = glyf.size() > 0x1FFFC;
  QByteArray loca;
  for (uint32_t o : offsets) {
    if (longLoca)
      AppendU32(loca, o);
    else
      AppendU16(loca, static_cast<uint16_t>(o / 2));
  }

  QByteArray head = TableData(QStringLiteral("head"));
  // Offset 50 tells readers which loca format is in use, so it must agree with longLoca.
  if (head.size() >= 52)
    PutU16(head, 50, longLoca ? 1 : 0);
  // The file checksum field must be zero while the sums are computed; its value is written at the
  // very end.
  if (head.size() >= 12)
    PutU32(head, 8, 0);

  QByteArray hmtx = TableData(QStringLiteral("hmtx"));
  QByteArray hhea = TableData(QStringLiteral("hhea"));
  // With overrides, hmtx is rebuilt with a full record for each glyph, and the count in hhea has
  // to become n to match. Without them, both tables are taken over as they are.
  if (!AAdvances.empty()) {
    const TpdfSfntTable *own = Table("hmtx");
    QByteArray m;
    m.reserve(4 * n);
    for (int g = 0; g < n; ++g) {
      int adv = size_t(g) < AAdvances.size() && AAdvances[g] >= 0 ? AAdvances[g] : Advance(static_cast<uint16_t>(g));
      AppendU16(m, static_cast<uint16_t>(adv));
      int16_t lsb = 0;
      if (own) {
        // Full records hold advance and left side bearing; after them come bearings alone. With
        // three records, glyph 5 is at 2 * 5 + 2 * 3 = 16, which is 12 bytes of records plus two
        // bearings. A bearing outside the table becomes 0.
        const int64_t rel = g < FNumHMetrics ? 4 * int64_t(g) + 2 : 2 * int64_t(g) + 2 * int64_t(FNumHMetrics);
        if (rel + 2 <= own->Length)
          lsb = S16(int64_t(own->Offset) + rel);
      }
      AppendU16(m, static_cast<uint16_t>(lsb));
    }
    hmtx = m;
    if (hhea.size() > 35)
      PutU16(hhea, 34, static_cast<uint16_t>(n));
  }
  QByteArray post = TableData(QStringLiteral("post"));
  // Version 3 consists of the 32-byte header without glyph names, so the italic angle and pitch
  // survive while the names are dropped.
  if (post.size() >= 32) {
    post = post.left(32);
    PutU32(post, 0, 0x00030000);
  }

  struct TOut {
    const char *Tag;
    QByteArray Data;
  };
  // The tags are listed in ascending byte order, capitals first, because readers may search the
  // directory by bisection. Keep that order when adding a table.
  std::vector<TOut> tables = {
      {"OS/2", TableData(QStringLiteral("OS/2"))}, {"cmap", ACmap}, {"cvt ", TableData(QStringLiteral("cvt "))},
      {"fpgm", TableData(QStringLiteral("fpgm"))}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
      {"loca", loca}, {"maxp", TableData(QStringLiteral("maxp"))}, {"name", TableData(QStringLiteral("name"))},
      {"post", post}, {"prep", TableData(QStringLiteral("prep"))}};
  // Must run before the count is taken, since the header and the first table offset depend on it.
  std::erase_if(tables, [](const TOut &t) { return t.Data.isEmpty(); });
  const int count = static_cast<int>(tables.size());
  // Computes the header's search fields from the largest power of two not above count: 13 tables
  // give h = 8 and log = 3, written as 128, 3 and 80.
  int h = 1;
  int log = 0;
  while (h * 2 <= count) {
    h *= 2;
    ++log;
  }
  QByteArray out;
  AppendU32(out, 0x00010000);
  AppendU16(out, static_cast<uint16_t>(count));
  AppendU16(out, static_cast<uint16_t>(16 * h));
  AppendU16(out, static_cast<uint16_t>(log));
  AppendU16(out, static_cast<uint16_t>(16 * (count - h)));
  uint32_t offset = 12 + 16 * count;
  int64_t headOffset = -1;
  for (const TOut &t : tables) {
    out.append(t.Tag, 4);
    AppendU32(out, Checksum(t.Data));
    AppendU32(out, offset);
    AppendU32(out, static_cast<uint32_t>(t.Data.size()));
    if (qstrcmp(t.Tag, "head") == 0)
      headOffset = offset;
    // The directory stores the true length, but the next offset advances by the padded one,
    // matching the Pad4 calls below: 5 bytes take up 8.
    offset += static_cast<uint32_t>((t.Data.size() + 3) / 4 * 4);
  }
  for (const TOut &t : tables) {
    out.append(t.Data);
    Pad4(out);
  }
  // This must be the last change, because the adjustment makes the sum over the finished file come
  // out as 0xB1B0AFBA.
  if (headOffset >= 0 && tables.size() && head.size() >= 12)
    PutU32(out, headOffset + 8, 0xB1B0AFBAu - Checksum(out));
  return out;
}

} // namespace kivPdf
