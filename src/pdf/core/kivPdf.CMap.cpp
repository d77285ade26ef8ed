/*
 * Reads a PDF CMap into lookup tables and uses them to split strings into character codes and to
 * translate the codes. Parse walks the token stream and fills the code ranges, CID ranges, single
 * Unicode mappings and Unicode ranges; CreateIdentity sets up the two-byte identity case without
 * any data. A caller takes codes from a string with ReadCode, advancing by the length it reports,
 * and passes them to CodeToCid or CodeToUnicode.
 */
#include "pdf/core/kivPdf.CMap.h"

#include "pdf/core/kivPdf.Parser.h"

#include <cmath>

namespace kivPdf {

namespace {

// Used by the bf sections, which take literal and hex strings alike; the code space and CID
// sections insist on hex strings.
bool IsStr(const TpdfToken &T)
{
  return T.Kind == TpdfTokenKind::tkString || T.Kind == TpdfTokenKind::tkHexString;
}

// Big-endian value of the string's bytes; only the last four bytes can count in 32 bits.
uint32_t CodeOf(const QByteArray &ABytes)
{
  uint32_t v = 0;
  // The cast to an unsigned byte prevents sign extension: the bytes 01 FF give 0x01FF, where a
  // signed FF would set the upper bits.
  for (char c : ABytes)
    v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

int64_t IntOf(const TpdfToken &T)
{
  if (T.IsInt)
    return T.IntValue;
  // The limit lies below the largest 64-bit integer, so the cast that follows stays in range. NaN,
  // infinity and larger numbers become 0; other reals lose their fraction.
  if (!std::isfinite(T.RealValue) || std::fabs(T.RealValue) > 9e18)
    return 0;
  return static_cast<int64_t>(T.RealValue);
}

// Joins byte pairs into UTF-16 units: 00 41 gives "A", and a surrogate pair simply becomes two
// units. A single byte left at the end is a unit of its own, so the lone byte 41 also gives "A".
QString Utf16BE(const QByteArray &ABytes)
{
  QString r;
  r.reserve(ABytes.size() / 2 + 1);
  qsizetype i = 0;
  for (; i + 1 < ABytes.size(); i += 2)
    r += QChar(static_cast<char16_t>((static_cast<uint8_t>(ABytes[i]) << 8) | static_cast<uint8_t>(ABytes[i + 1])));
  if (i < ABytes.size())
    r += QChar(static_cast<char16_t>(static_cast<uint8_t>(ABytes[i])));
  return r;
}

bool EndsSection(const TpdfToken &T)
{
  return T.Kind == TpdfTokenKind::tkEof || T.Kind == TpdfTokenKind::tkKeyword;
}

// Reads the entries of a begin…end section, AWidth tokens each, and hands every entry to AEntry
// until the end keyword (any keyword) or the end of the data.
template <int AWidth, typename F>
void ReadEntries(TpdfLexer &ALex, F &&AEntry)
{
  TpdfToken e[AWidth];
  for (;;) {
    ALex.NextToken(e[0]);
    // Only the first token of an entry is tested for the end. A keyword further inside is handed
    // over as part of the entry, so the callbacks must check the kind of each token they use.
    if (EndsSection(e[0]))
      return;
    for (int i = 1; i < AWidth; ++i)
      ALex.NextToken(e[i]);
    AEntry(e);
    // Data that breaks off inside an entry still delivers that entry once, its missing tokens
    // marked as the end.
    if (e[AWidth - 1].Kind == TpdfTokenKind::tkEof)
      return;
  }
}

} // namespace

std::unique_ptr<TpdfCMap> TpdfCMap::CreateIdentity(bool AVertical)
{
  auto m = std::make_unique<TpdfCMap>();
  m->FName = AVertical ? QStringLiteral("Identity-V") : QStringLiteral("Identity-H");
  m->FVertical = AVertical;
  m->FIdentity = true;
  // One range over the two-byte codes makes ReadCode take two bytes at a time, and CodeToCid
  // returns the code unchanged.
  m->FCodeRanges.push_back({0, 65535, 2});
  return m;
}

std::unique_ptr<TpdfCMap> TpdfCMap::Parse(const QByteArray &AData)
{
  auto m = std::make_unique<TpdfCMap>();
  TpdfLexer lex(AData);
  // Remembers the latest name, because usecmap comes after its operand, as in "/Identity-H
  // usecmap".
  QString lastName;
  TpdfToken t;
  TpdfToken t2;
  for (;;) {
    lex.NextToken(t);
    if (t.Kind == TpdfTokenKind::tkEof)
      break;
    if (t.Kind == TpdfTokenKind::tkName) {
      lastName = t.Text;
      if (t.Text == u"CMapName") {
        lex.NextToken(t2);
        if (t2.Kind == TpdfTokenKind::tkName) {
          m->FName = t2.Text;
          lastName = t2.Text;
        } else if (t2.Kind == TpdfTokenKind::tkEof) {
          break;
        }
      } else if (t.Text == u"WMode") {
        lex.NextToken(t2);
        // Any value but the number 1 means horizontal writing. The value token is consumed here,
        // so the loop does not see it again.
        m->FVertical = t2.Kind == TpdfTokenKind::tkNumber && IntOf(t2) == 1;
        if (t2.Kind == TpdfTokenKind::tkEof)
          break;
      }
      continue;
    }
    if (t.Kind != TpdfTokenKind::tkKeyword)
      continue;
    if (t.Text == u"usecmap") {
      // Only the two predefined identity maps are taken over; usecmap with another name changes
      // nothing.
      if (lastName == u"Identity-H" || lastName == u"Identity-V") {
        m->FIdentity = true;
        m->FCodeRanges.push_back({0, 65535, 2});
      }
    } else if (t.Text == u"begincodespacerange") {
      ReadEntries<2>(lex, [&m](const TpdfToken *E) {
        // The byte count comes from the low end and is kept with the range, since <00> and <0000>
        // have the same value but describe codes of different length.
        if (E[0].Kind == TpdfTokenKind::tkHexString && E[1].Kind == TpdfTokenKind::tkHexString && !E[0].Bytes.isEmpty())
          m->FCodeRanges.push_back({CodeOf(E[0].Bytes), CodeOf(E[1].Bytes), static_cast<int32_t>(E[0].Bytes.size())});
      });
    } else if (t.Text == u"begincidrange") {
      ReadEntries<3>(lex, [&m](const TpdfToken *E) {
        // A range holds its first CID only: <0100> <01FF> 500 leads code 0x0105 to CID 505 in
        // CodeToCid.
        if (E[0].Kind == TpdfTokenKind::tkHexString && E[1].Kind == TpdfTokenKind::tkHexString &&
            E[2].Kind == TpdfTokenKind::tkNumber)
          m->FCidRanges.push_back({CodeOf(E[0].Bytes), CodeOf(E[1].Bytes), static_cast<uint32_t>(IntOf(E[2]))});
      });
    } else if (t.Text == u"begincidchar") {
      ReadEntries<2>(lex, [&m](const TpdfToken *E) {
        if (E[0].Kind == TpdfTokenKind::tkHexString && E[1].Kind == TpdfTokenKind::tkNumber) {
          const uint32_t c = CodeOf(E[0].Bytes);
          // A single code is stored as a range of length one, so CodeToCid has just one list to
          // search.
          m->FCidRanges.push_back({c, c, static_cast<uint32_t>(IntOf(E[1]))});
        }
      });
    } else if (t.Text == u"beginbfchar") {
      ReadEntries<2>(lex, [&m](const TpdfToken *E) {
        if (IsStr(E[0])) {
          if (IsStr(E[1]))
            m->FUniChars.insert(CodeOf(E[0].Bytes), Utf16BE(E[1].Bytes));
          else if (E[1].Kind == TpdfTokenKind::tkName)
            m->FUniChars.insert(CodeOf(E[0].Bytes), E[1].Text);
        }
      });
    } else if (t.Text == u"beginbfrange") {
      ReadEntries<3>(lex, [&m, &lex](const TpdfToken *E) {
        const bool codes = IsStr(E[0]) && IsStr(E[1]);
        const uint32_t lo = codes ? CodeOf(E[0].Bytes) : 0;
        const uint32_t hi = codes ? CodeOf(E[1].Bytes) : 0;
        if (E[2].Kind == TpdfTokenKind::tkArrayStart) {
          // The array is always read to its end so that its items are never taken as triples;
          // the end of the data inside it also ends the section (the next token is the end).
          uint32_t k = 0;
          TpdfToken item;
          for (;;) {
            lex.NextToken(item);
            if (item.Kind == TpdfTokenKind::tkArrayEnd || item.Kind == TpdfTokenKind::tkEof)
              break;
            // Item k belongs to code lo + k: <10> <12> [<0041> <0042> <0043>] maps 0x10 to A, 0x11
            // to B and 0x12 to C. An item that is not a string still advances k, so the following
            // ones keep their codes.
            if (codes && hi >= lo && IsStr(item))
              m->FUniChars.insert(lo + k, Utf16BE(item.Bytes));
            ++k;
          }
        } else if (codes && hi >= lo && IsStr(E[2])) {
          const QString base = Utf16BE(E[2].Bytes);
          // Ranges with an empty base are left out, because CodeToUnicode changes the last
          // character of the base and needs at least one.
          if (!base.isEmpty())
            m->FUniRanges.push_back({lo, hi, base});
        }
      });
    }
  }
  // Without a code space the code length is inferred from the mappings. One byte is chosen when
  // there are single mappings and neither they nor the ranges go beyond 255; otherwise codes have
  // two bytes. Either way a parsed map has at least one code range.
  if (m->FCodeRanges.empty()) {
    bool oneByte = !m->FUniChars.isEmpty();
    for (auto it = m->FUniChars.cbegin(); oneByte && it != m->FUniChars.cend(); ++it)
      oneByte = it.key() <= 255;
    for (const TpdfUniRange &r : m->FUniRanges)
      oneByte = oneByte && r.High <= 255;
    if (oneByte)
      m->FCodeRanges.push_back({0, 255, 1});
    else
      m->FCodeRanges.push_back({0, 65535, 2});
  }
  return m;
}

uint32_t TpdfCMap::ReadCode(const QByteArray &AData, int APos, int &ALength) const
{
  const qsizetype size = AData.size();
  uint32_t code = 0;
  // Adds a byte at a time and stops at the first length with a fitting range, so shorter codes
  // win. With ranges 00 to 80 and 8140 to 9FFC, the bytes 81 40 fail as 0x81 and match as 0x8140
  // with length 2. The comparison covers the whole number, not each byte.
  for (int n = 1; n <= 4; ++n) {
    const qsizetype at = static_cast<qsizetype>(APos) + n - 1;
    if (APos < 0 || at >= size)
      break;
    code = (code << 8) | static_cast<uint8_t>(AData[at]);
    for (const TpdfCodeRange &r : FCodeRanges)
      if (r.Bytes == n && r.Low <= code && code <= r.High) {
        ALength = n;
        return code;
      }
  }
  // No range fits, so the shortest known length is consumed, held between 1 and 4. ALength is thus
  // never 0 and a caller that advances by it always moves on.
  int n = 0;
  for (const TpdfCodeRange &r : FCodeRanges)
    if (n == 0 || r.Bytes < n)
      n = r.Bytes;
  if (n < 1)
    n = 1;
  if (n > 4)
    n = 4;
  code = 0;
  for (int i = 0; i < n; ++i) {
    const qsizetype at = static_cast<qsizetype>(APos) + i;
    // Bytes beyond the end are skipped but still counted in ALength, so the reported length can
    // reach past the data.
    if (APos >= 0 && at < size)
      code = (code << 8) | static_cast<uint8_t>(AData[at]);
  }
  ALength = n;
  return code;
}

uint32_t TpdfCMap::CodeToCid(uint32_t ACode) const
{
  // Without CID ranges the code itself serves as the CID, as it does for an identity map.
  if (FIdentity || FCidRanges.empty())
    return ACode;
  for (const TpdfCidRange &r : FCidRanges)
    if (r.Low <= ACode && ACode <= r.High)
      return r.Cid + (ACode - r.Low);
  // A code outside the ranges gets CID 0.
  return 0;
}

bool TpdfCMap::CodeToUnicode(uint32_t ACode, QString &AText) const
{
  AText.clear();
  // Single mappings are looked up before the ranges and therefore take precedence over a range
  // that covers the same code.
  const auto it = FUniChars.constFind(ACode);
  if (it != FUniChars.cend()) {
    AText = it.value();
    return true;
  }
  for (const TpdfUniRange &r : FUniRanges)
    if (r.Low <= ACode && ACode <= r.High) {
      AText = r.Base;
      const qsizetype last = AText.size() - 1;
      // The distance from the start of the range is added to the last UTF-16 unit only: with low
      // 0x20 and base "A", code 0x23 gives "D". Characters before the last one stay the same for
      // the whole range.
      AText[last] = QChar(static_cast<char16_t>(AText[last].unicode() + (ACode - r.Low)));
      return true;
    }
  return false;
}

} // namespace kivPdf
