/*
 * Text helpers for markup and for visible text. The matching functions fold ASCII letters and
 * leave other characters alone; their searches end in one template that tests eight places at a
 * time where SSE2 is available. The grapheme part decodes code points, looks them up in generated
 * range tables and measures one cluster, and the splitting, counting and emoji run functions step
 * through a text by that length. Positions follow two conventions: IndexOfAscii, IndexOfExact and
 * SharedTextPart are 0-based, while FastPosText and the grapheme and code point readers take
 * 1-based indexes. Lengths are UTF-16 units throughout.
 */
#include "html/dom/kivHtml.TextUtils.h"

#include "html/kivHtml.GraphemeData.inc"

#include <algorithm>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kivHtml {

// AHigh is the index of the last name, not the count, so -1 stands for an empty list and gives
// false.
bool FastMatchText(QStringView AText, const QStringView *ANames, int AHigh)
{
  for (int i = 0; i <= AHigh; ++i)
    if (SameTextAscii(AText, ANames[i]))
      return true;
  return false;
}

bool FastMatchText(QStringView AText, std::initializer_list<QStringView> ANames)
{
  return FastMatchText(AText, ANames.begin(), int(ANames.size()) - 1);
}

// The 0-based position of the first name that matches, so with duplicates the earlier one wins; -1
// when none does.
int FastIndexText(QStringView AText, const QStringView *ANames, int AHigh)
{
  for (int i = 0; i <= AHigh; ++i)
    if (SameTextAscii(AText, ANames[i]))
      return i;
  return -1;
}

int FastIndexText(QStringView AText, std::initializer_list<QStringView> ANames)
{
  return FastIndexText(AText, ANames.begin(), int(ANames.size()) - 1);
}

bool FastSameText(QStringView A, QStringView B)
{
  return SameTextAscii(A, B);
}

// 1-based search with 0 for "not found": "B" in "abcb" from 3 starts at 0-based 2, finds 3 and
// returns 4. An AStart below 1 counts as 1.
qsizetype FastPosText(QStringView ASubText, QStringView AText, qsizetype AStart)
{
  // IndexOfAscii finds an empty needle at its start position, which would come back from here as a
  // hit.
  if (ASubText.isEmpty())
    return 0;
  const qsizetype at = IndexOfAscii(AText, ASubText, std::max<qsizetype>(AStart, 1) - 1);
  return at < 0 ? 0 : at + 1;
}

// An empty ASubText is not contained in any text, because FastPosText answers 0 for it.
bool FastContainsText(QStringView AText, QStringView ASubText)
{
  return FastPosText(ASubText, AText, 1) > 0;
}

// Folding is limited to ASCII, so the lengths must agree and no locale or Unicode rule plays in:
// "ä" and "Ä" differ. Equal characters skip the folding.
bool SameTextAscii(QStringView A, QStringView B)
{
  const qsizetype n = A.size();
  if (n != B.size())
    return false;
  const QChar *a = A.data();
  const QChar *b = B.data();
  for (qsizetype i = 0; i < n; ++i)
    if (a[i] != b[i] && AsciiLowerChar(a[i].unicode()) != AsciiLowerChar(b[i].unicode()))
      return false;
  return true;
}

// The prefix comes first, the text second. An empty prefix fits any text.
bool FastStartsText(QStringView APrefix, QStringView AText)
{
  return APrefix.size() <= AText.size() && SameTextAscii(APrefix, AText.left(APrefix.size()));
}

bool FastEndsText(QStringView ASuffix, QStringView AText)
{
  return ASuffix.size() <= AText.size() && SameTextAscii(ASuffix, AText.right(ASuffix.size()));
}

namespace {

// The first place at or after AFrom where the needle stands, A-Z folded (AFold) or exactly.
// Candidates are the places where the needle's first and last characters both fit, tested eight
// places at a time. The markup passes look for needles such as "<td", "</table" or "-->" over
// whole documents, whose first character alone is at every tag; with the last one beside it few
// false candidates are left, and the search reads no further than the match.
template <bool AFold> qsizetype IndexOfBy(QStringView AHaystack, QStringView ANeedle, qsizetype AFrom)
{
  if (AFrom < 0)
    AFrom = 0;
  // An empty needle stands at AFrom itself, the end of the text included. It has to leave here,
  // since the code below reads the needle's first and last characters.
  if (ANeedle.isEmpty())
    return AFrom <= AHaystack.size() ? AFrom : -1;
  const qsizetype m = ANeedle.size();
  // The last place where the needle still fits. It is negative for a needle longer than the text,
  // and the next test then returns -1.
  const qsizetype last = AHaystack.size() - m;
  if (AFrom > last)
    return -1;
  const char16_t *h = AHaystack.utf16();
  const char16_t *needle = ANeedle.utf16();
  // For a character that is not a letter, and in the exact search, this gives the character back,
  // so both comparisons below test the same value.
  const auto upperOf = [](char16_t ALower) {
    return (AFold && ALower >= u'a' && ALower <= u'z') ? char16_t(ALower - 32) : ALower;
  };
  const char16_t firstLower = AFold ? AsciiLowerChar(needle[0]) : needle[0];
  const char16_t lastLower = AFold ? AsciiLowerChar(needle[m - 1]) : needle[m - 1];
  const char16_t firstUpper = upperOf(firstLower), lastUpper = upperOf(lastLower);
  const auto same = [&](qsizetype AAt) {
    return AFold ? SameTextAscii(AHaystack.mid(AAt, m), ANeedle)
                 : std::char_traits<char16_t>::compare(h + AAt, needle, size_t(m)) == 0;
  };
  qsizetype i = AFrom;
#ifdef __SSE2__
  // The casts to short keep the bit pattern, and the comparison is for equality, so characters
  // above 0x7FFF work as well.
  const __m128i f0 = _mm_set1_epi16(short(firstLower)), f1 = _mm_set1_epi16(short(firstUpper));
  const __m128i l0 = _mm_set1_epi16(short(lastLower)), l1 = _mm_set1_epi16(short(lastUpper));
  // Each round looks at the places i .. i + 7, all of them at most last, so both loads stay inside.
  for (; last - i >= 7; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
    // Shifted by m - 1, so lane k of b holds the character that would end a match starting at i +
    // k, whose first character is lane k of a.
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
    const __m128i hits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi16(a, f0), _mm_cmpeq_epi16(a, f1)),
                                       _mm_or_si128(_mm_cmpeq_epi16(b, l0), _mm_cmpeq_epi16(b, l1)));
    // The mask has two bits for each 16-bit lane. A candidate at i + 3 sets bits 6 and 7; the
    // lowest set bit is 6, and 6 / 2 gives the 3 back. Taking the lowest bit first keeps the
    // result the leftmost match.
    unsigned bits = unsigned(_mm_movemask_epi8(hits));
    while (bits) {
      const int bit = __builtin_ctz(bits);
      if (same(i + bit / 2))
        return i + bit / 2;
      // Both bits of the lane must go, or the same rejected place would be tested again.
      bits &= ~(3u << bit);
    }
  }
#endif
  // The last places, at most seven after the SSE2 loop, or the whole search without SSE2.
  for (; i <= last; ++i) {
    const char16_t c = h[i], e = h[i + m - 1];
    if ((c == firstLower || c == firstUpper) && (e == lastLower || e == lastUpper) && same(i))
      return i;
  }
  return -1;
}

} // namespace

qsizetype IndexOfAscii(QStringView AHaystack, QStringView ANeedle, qsizetype AFrom)
{
  return IndexOfBy<true>(AHaystack, ANeedle, AFrom);
}

qsizetype IndexOfExact(QStringView AHaystack, QStringView ANeedle, qsizetype AFrom)
{
  return IndexOfBy<false>(AHaystack, ANeedle, AFrom);
}

// True for the Kelvin sign, the long s and the dotted and dotless i: letters outside ASCII that
// Unicode case rules relate to k, s and i. For a text with one of them, an ASCII comparison and a
// Unicode caseless one can disagree.
bool HasAsciiCaselessLookalike(QStringView AText)
{
  for (const QChar c : AText) {
    const char16_t u = c.unicode();
    if (u == 0x212A || u == 0x017F || u == 0x0130 || u == 0x0131)
      return true;
  }
  return false;
}

QString AsciiLower(const QString &AText)
{
  const qsizetype n = AText.size();
  const QChar *p = AText.constData();
  qsizetype i = 0;
  while (i < n && !(p[i].unicode() >= u'A' && p[i].unicode() <= u'Z'))
    ++i;
  // Without a capital the same string is returned and shares its storage, so nothing is allocated.
  if (i == n)
    return AText;
  QString out = AText;
  // data() detaches the copy, which leaves AText unchanged. The characters before i hold no
  // capitals and need no second look.
  QChar *q = out.data();
  for (; i < n; ++i)
    q[i] = QChar(AsciiLowerChar(q[i].unicode()));
  return out;
}

// Cuts everything up to U+0020, control characters included, but keeps U+00A0. The result points
// into AText's storage and must not outlive it.
QStringView TrimAscii(QStringView AText)
{
  qsizetype a = 0, b = AText.size();
  while (a < b && AText[a].unicode() <= 0x20)
    ++a;
  while (b > a && AText[b - 1].unicode() <= 0x20)
    --b;
  return AText.mid(a, b - a);
}

// A part that shares AText's storage instead of copying it. The whole storage stays alive as long
// as the part does, so a short part can hold a large document in memory. The part also has no
// terminator of its own: the character after it is the next one of the storage, so readers must go
// by size().
QString SharedTextPart(const QString &AText, qsizetype AFrom, qsizetype ALength)
{
  Q_ASSERT(AFrom >= 0 && ALength >= 0 && AFrom + ALength <= AText.size());
  if (ALength <= 0)
    return QString();
  if (ALength == AText.size())
    return AText;
  QString::DataPointer part = AText.data_ptr();  // takes a reference on the storage
  // A text over a literal or raw data has no counted storage that a reference could keep alive, so
  // its part is copied.
  if (!part.isMutable())
    return QString(AText.constData() + AFrom, ALength);
  // Only the start and the size move; the storage header stays the same, so the reference count
  // still governs the whole block.
  part.ptr += AFrom;
  part.size = ALength;
  return QString(std::move(part));
}

// Returns AText itself when there is nothing to cut, otherwise a copy of its own that does not
// hold the longer text in memory.
QString TrimAscii(const QString &AText)
{
  const QStringView v = TrimAscii(QStringView(AText));
  if (v.size() == AText.size())
    return AText;
  return v.toString();
}

namespace {

// Both ends belong to the range.
struct TRange {
  char32_t Lo, Hi;
};

// Sorted once, on first use, because InRanges does a binary search. The other tables are searched
// in the order in which the include lists them, so they must be ascending there.
const std::vector<TRange> &ExtendRanges()
{
  static const std::vector<TRange> ranges = [] {
    std::vector<TRange> r = {KIV_GRAPHEME_EXTEND_RANGES};
    std::sort(r.begin(), r.end(), [](const TRange &a, const TRange &b) { return a.Lo < b.Lo; });
    return r;
  }();
  return ranges;
}

// Needs ranges in ascending order that do not overlap. upper_bound gives the first range that
// starts after ACp, so only the one before it can hold ACp: with 10-20 and 30-40, 25 stops at the
// second range, and the first one's Hi of 20 rejects it.
bool InRanges(const TRange *AFirst, const TRange *ALast, char32_t ACp)
{
  const TRange *it = std::upper_bound(AFirst, ALast, ACp, [](char32_t v, const TRange &r) { return v < r.Lo; });
  return it != AFirst && ACp <= (it - 1)->Hi;
}

bool IsExtender(char32_t ACp)
{
  // Spares ASCII and Latin-1 text the table search.
  if (ACp < 0x300)
    return false;
  const auto &r = ExtendRanges();
  return InRanges(r.data(), r.data() + r.size(), ACp);
}

bool IsRegionalIndicatorData(char32_t ACp)
{
  static const TRange ranges[] = {KIV_GRAPHEME_REGIONAL_INDICATOR_RANGES};
  return InRanges(std::begin(ranges), std::end(ranges), ACp);
}

// Hangul syllable parts. Leading consonants join leading consonants, vowels and whole
// syllables; a vowel or an open syllable joins vowels and trailing consonants; a trailing
// consonant or a closed syllable joins trailing consonants. Decomposed Korean thus stays one
// character per syllable, as carets and deletion expect.
enum class THangul { hNone, hL, hV, hT, hLV, hLVT };

THangul HangulOf(char32_t ACp)
{
  // Outside these two stretches there are no Hangul parts, so other scripts skip the five table
  // searches.
  if (ACp < 0x1100 || (ACp > 0x11FF && ACp < 0xA960) || ACp > 0xD7FB)
    return THangul::hNone;
  static const TRange l[] = {KIV_GRAPHEME_HANGUL_L_RANGES};
  static const TRange v[] = {KIV_GRAPHEME_HANGUL_V_RANGES};
  static const TRange t[] = {KIV_GRAPHEME_HANGUL_T_RANGES};
  static const TRange lv[] = {KIV_GRAPHEME_HANGUL_LV_RANGES};
  static const TRange lvt[] = {KIV_GRAPHEME_HANGUL_LVT_RANGES};
  if (InRanges(std::begin(l), std::end(l), ACp))
    return THangul::hL;
  if (InRanges(std::begin(v), std::end(v), ACp))
    return THangul::hV;
  if (InRanges(std::begin(t), std::end(t), ACp))
    return THangul::hT;
  if (InRanges(std::begin(lv), std::end(lv), ACp))
    return THangul::hLV;
  if (InRanges(std::begin(lvt), std::end(lvt), ACp))
    return THangul::hLVT;
  return THangul::hNone;
}

bool HangulJoins(THangul ABefore, THangul AAfter)
{
  switch (ABefore) {
  case THangul::hL:
    return AAfter == THangul::hL || AAfter == THangul::hV || AAfter == THangul::hLV || AAfter == THangul::hLVT;
  case THangul::hV:
  case THangul::hLV:
    return AAfter == THangul::hV || AAfter == THangul::hT;
  case THangul::hT:
  case THangul::hLVT:
    return AAfter == THangul::hT;
  default:
    return false;
  }
}

bool IsZwj(char32_t ACp)
{
  static const TRange ranges[] = {KIV_GRAPHEME_ZWJ_RANGES};
  return InRanges(std::begin(ranges), std::end(ranges), ACp);
}

// Decodes the code point at the 0-based index; 0 units when none can be decoded.
int DecodeAt(const QString &AText, qsizetype AAt, char32_t &ACp)
{
  // A result of 0 covers the end of the text and a lone surrogate alike and leaves ACp as it was.
  // Callers stop there, so a cluster does not take in half a pair.
  if (AAt < 0 || AAt >= AText.size())
    return 0;
  const char16_t c = AText[AAt].unicode();
  if (QChar::isHighSurrogate(c)) {
    if (AAt + 1 < AText.size() && QChar::isLowSurrogate(AText[AAt + 1].unicode())) {
      ACp = QChar::surrogateToUcs4(c, AText[AAt + 1].unicode());
      return 2;
    }
    return 0;
  }
  if (QChar::isLowSurrogate(c))
    return 0;
  ACp = c;
  return 1;
}

// Moves past the Hangul parts that continue the syllable of ACp (ending at APos).
qsizetype ExtendHangul(const QString &AText, qsizetype APos, char32_t ACp)
{
  THangul before = HangulOf(ACp);
  if (before == THangul::hNone)
    return APos;
  char32_t next = 0;
  // Only neighbours are compared, so before has to follow each part taken: from a leading
  // consonant at 0, with a vowel at 1 and a trailing consonant at 2, APos goes from 1 to 3.
  while (const int m = DecodeAt(AText, APos, next)) {
    const THangul after = HangulOf(next);
    if (!HangulJoins(before, after))
      break;
    APos += m;
    before = after;
  }
  return APos;
}

} // namespace

bool IsRegionalIndicator(char32_t ACp)
{
  return ACp >= 0x1F1E6 && ACp <= 0x1F1FF;
}

bool IsTagCharacter(char32_t ACp)
{
  return ACp >= 0xE0020 && ACp <= 0xE007F;
}

bool IsGraphemeExtender(char32_t ACp)
{
  return IsExtender(ACp);
}

bool IsGraphemeSpacingMark(char32_t ACp)
{
  static const TRange ranges[] = {KIV_GRAPHEME_SPACING_MARK_RANGES};
  return ACp >= 0x900 && InRanges(std::begin(ranges), std::end(ranges), ACp);
}

bool IsExtendedPictographic(char32_t ACp)
{
  static const TRange ranges[] = {KIV_GRAPHEME_EXTENDED_PICTOGRAPHIC_RANGES};
  return ACp >= 0xA9 && InRanges(std::begin(ranges), std::end(ranges), ACp);
}

bool HangulSyllableJoins(char32_t ABefore, char32_t AAfter)
{
  return HangulJoins(HangulOf(ABefore), HangulOf(AAfter));
}

// Takes and returns a 1-based index: for "e", U+0301, "x", index 2 gives 3. When extenders run to
// the end, or the index lies past it, the result is the size plus one.
int SkipGraphemeExtenders(QStringView AText, int AIndex)
{
  qsizetype i = std::max(AIndex, 1) - 1;
  while (i < AText.size()) {
    char32_t cp = AText[i].unicode();
    int n = 1;
    if (QChar::isHighSurrogate(char16_t(cp)) && i + 1 < AText.size() && QChar::isLowSurrogate(AText[i + 1].unicode())) {
      cp = QChar::surrogateToUcs4(char16_t(cp), AText[i + 1].unicode());
      n = 2;
    }
    if (!IsExtender(cp))
      break;
    i += n;
  }
  return int(std::min<qsizetype>(i, AText.size())) + 1;
}

// When nothing can be decoded (the end, a lone surrogate, an index below 1), ACluster is empty and
// AIndex stays put, so a loop has to stop or step on by itself.
void NextGraphemeCluster(const QString &AText, int &AIndex, QString &ACluster)
{
  ACluster.clear();
  const int length = GraphemeClusterLengthAt(AText, AIndex);
  if (length == 0)
    return;
  ACluster = AText.mid(qsizetype(AIndex) - 1, length);
  AIndex += length;
}

// Length of the cluster that starts at AIndex, 0 when no code point can be decoded there. AIndex
// must be a cluster start, since the code does not look back: begun inside a flag, it would pair
// the wrong regional indicators.
int GraphemeClusterLengthAt(const QString &AText, int AIndex)
{
  const qsizetype start = qsizetype(AIndex) - 1;
  char32_t cp = 0;
  int n = DecodeAt(AText, start, cp);
  if (AIndex < 1 || n == 0)
    return 0;
  qsizetype pos = start + n;
  char32_t next = 0;
  // CR LF is one cluster of 2 units. Line breaks skip the extension below, so a combining mark
  // after one starts its own cluster.
  if (cp == u'\r') {
    if (pos < AText.size() && AText[pos] == u'\n')
      ++pos;
  } else if (cp != u'\n') {
    // At most one partner is taken: four indicators in a row are two flags of 4 units each, not
    // one cluster of 8.
    if (IsRegionalIndicatorData(cp)) {
      const int m = DecodeAt(AText, pos, next);
      if (m && IsRegionalIndicatorData(next))
        pos += m;
    }
    pos = ExtendHangul(AText, pos, cp);
    for (;;) {
      const int m = DecodeAt(AText, pos, next);
      if (!m)
        break;
      // A joiner takes along the code point after it, whatever its kind, except a line break or
      // another joiner; the latter is left to the next round. Three emoji of 2 units linked by two
      // joiners thus measure 2 + 1 + 2 + 1 + 2 = 8. A joiner at the end still belongs to the
      // cluster.
      if (IsZwj(next)) {
        pos += m;
        char32_t joined = 0;
        const int k = DecodeAt(AText, pos, joined);
        if (k && !IsZwj(joined) && joined != u'\r' && joined != u'\n') {
          pos += k;
          pos = ExtendHangul(AText, pos, joined);
        }
        continue;
      }
      if (!IsExtender(next))
        break;
      pos += m;
    }
  }
  return int(pos - start);
}

// Steps exactly as SplitGraphemeClusters does, so the count equals the size of its list.
int GraphemeClusterCount(const QString &AText)
{
  int count = 0;
  int index = 1;
  while (index <= AText.size()) {
    const int length = GraphemeClusterLengthAt(AText, index);
    index += length > 0 ? length : 1; // a lone surrogate is a character of its own
    ++count;
  }
  return count;
}

// Code points that count as emoji without a variation selector.
bool IsEmojiPresentationCodePoint(char32_t c)
{
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x2600 && c <= 0x27BF) ||
         c == 0x231A || c == 0x231B || (c >= 0x23E9 && c <= 0x23EC) || c == 0x23F0 || c == 0x23F3 || c == 0x25FD ||
         c == 0x25FE || c == 0x2B1B || c == 0x2B1C || c == 0x2B50 || c == 0x2B55 || c == 0x3030 || c == 0x303D ||
         c == 0x3297 || c == 0x3299;
}

// Adds characters that are ordinary text on their own, such as U+00A9 and the arrows.
// IsEmojiCluster accepts these only together with U+FE0F.
bool IsEmojiCodePoint(char32_t c)
{
  return IsEmojiPresentationCodePoint(c) || (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x25FF) ||
         c == 0xA9 || c == 0xAE || c == 0x203C || c == 0x2049 || c == 0x2122 || c == 0x2139 || c == 0x2934 ||
         c == 0x2935 || (c >= 0x2B05 && c <= 0x2B07);
}

// A lone U+00A9 is text; followed by U+FE0F it is an emoji. A digit is not emoji capable, so "1"
// with U+FE0F stays text, and a keycap is recognized by its U+20E3.
bool IsEmojiCluster(QStringView ACluster)
{
  bool capable = false;
  bool selector = false;
  for (qsizetype i = 0; i < ACluster.size(); ++i) {
    char32_t c = ACluster[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < ACluster.size() && QChar::isLowSurrogate(ACluster[i + 1].unicode()))
      c = QChar::surrogateToUcs4(char16_t(c), ACluster[++i].unicode());
    if (IsEmojiPresentationCodePoint(c) || c == 0x20E3)
      return true;
    capable = capable || IsEmojiCodePoint(c);
    selector = selector || c == 0xFE0F;
  }
  return capable && selector;
}

// Unlike DecodeAt, reads a lone surrogate as a code point of one unit, so a loop over it gets past
// broken text. On false the outputs keep their old values.
bool TryReadCodePoint(QStringView AText, int AIndex, char32_t &ACodePoint, int &ALength)
{
  if (AIndex < 1 || AIndex > AText.size())
    return false;
  const char16_t c = AText[AIndex - 1].unicode();
  if (QChar::isHighSurrogate(c) && AIndex < AText.size() && QChar::isLowSurrogate(AText[AIndex].unicode())) {
    ACodePoint = QChar::surrogateToUcs4(c, AText[AIndex].unicode());
    ALength = 2;
  } else {
    ACodePoint = c;
    ALength = 1;
  }
  return true;
}

QStringList SplitGraphemeClusters(const QString &AText)
{
  QStringList clusters;
  int index = 1;
  while (index <= AText.size()) {
    // A length of 0 becomes 1, which makes a lone surrogate a piece of its own and keeps the loop
    // moving. Joined, the pieces give AText back.
    const int length = std::max(GraphemeClusterLengthAt(AText, index), 1);
    clusters.append(AText.mid(index - 1, length));
    index += length;
  }
  return clusters;
}

// Lower-case hex code points joined by "-", without leading zeros: U+2764 U+FE0F gives
// "2764-fe0f", or "2764" without variation selectors. With AStopAtJoiner the key covers what
// stands before the first U+200D.
QString BuildEmojiAssetKey(QStringView ACluster, bool AKeepVariationSelectors, bool AKeepSkinTones, bool AStopAtJoiner)
{
  QString key;
  int index = 1;
  char32_t cp = 0;
  int length = 0;
  while (TryReadCodePoint(ACluster, index, cp, length)) {
    index += length;
    if (AStopAtJoiner && cp == 0x200D)
      break;
    if (!AKeepVariationSelectors && (cp == 0xFE0E || cp == 0xFE0F))
      continue;
    if (!AKeepSkinTones && cp >= 0x1F3FB && cp <= 0x1F3FF)
      continue;
    if (!key.isEmpty())
      key += u'-';
    key += QString::number(uint(cp), 16);
  }
  return key;
}

// Drops empty keys and repeats, so the list keeps the order in which keys were first added.
void AddEmojiAssetKey(QStringList &AKeys, const QString &AKey)
{
  if (AKey.isEmpty())
    return;
  for (const QString &k : AKeys)
    if (SameTextAscii(k, AKey))
      return;
  AKeys.append(AsciiLower(AKey));
}

// Keys from the most exact to the most general, for a lookup in that order. For U+1F469 U+1F3FD
// U+200D U+1F4BB they are "1f469-1f3fd-200d-1f4bb", "1f469-200d-1f4bb" and "1f469"; the two
// variants without selectors repeat earlier keys and drop out.
QStringList EmojiAssetKeyCandidates(QStringView ACluster)
{
  QStringList keys;
  if (!IsEmojiCluster(ACluster))
    return keys;
  AddEmojiAssetKey(keys, BuildEmojiAssetKey(ACluster, true, true, false));
  AddEmojiAssetKey(keys, BuildEmojiAssetKey(ACluster, false, true, false));
  AddEmojiAssetKey(keys, BuildEmojiAssetKey(ACluster, true, false, false));
  AddEmojiAssetKey(keys, BuildEmojiAssetKey(ACluster, false, false, false));
  AddEmojiAssetKey(keys, BuildEmojiAssetKey(ACluster, false, false, true));
  return keys;
}

// Neighbouring text clusters grow into one run, while an emoji always gets a run of its own with
// its most exact key: "Hi" and two emoji give three runs.
std::vector<TEmojiTextRun> SplitEmojiTextRuns(const QString &AText)
{
  std::vector<TEmojiTextRun> runs;
  for (const QString &cluster : SplitGraphemeClusters(AText)) {
    if (IsEmojiCluster(cluster)) {
      const QStringList keys = EmojiAssetKeyCandidates(cluster);
      runs.push_back({TEmojiTextRunKind::etrEmoji, cluster, keys.isEmpty() ? QString() : keys.front()});
    } else if (!runs.empty() && runs.back().Kind == TEmojiTextRunKind::etrText) {
      runs.back().Text += cluster;
    } else {
      runs.push_back({TEmojiTextRunKind::etrText, cluster, QString()});
    }
  }
  return runs;
}

float EmojiScaleAtLeastOne(float AValue)
{
  // NaN fails the comparison and gives 1 as well.
  return AValue > 1.0f ? AValue : 1.0f;
}

} // namespace kivHtml

namespace kivHtml {

// Strict: spaces around the number and one sign are allowed, but "12px", a bare "-" and an empty
// text fail. AValue is 0 after a failure.
bool TryParseHtmlInteger(QStringView AText, int32_t &AValue)
{
  AValue = 0;
  const QStringView t = TrimAscii(AText);
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
    negative = t[i] == u'-';
    ++i;
  }
  if (i >= t.size())
    return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    if (c < u'0' || c > u'9')
      return false;
    v = v * 10 + (c - u'0');
    // Allows one more than INT32_MAX so that -2147483648 gets through; the range test after the
    // sign rejects the positive 2147483648. Tested at each digit, it also keeps v from overflowing
    // on long input.
    if (v > int64_t(INT32_MAX) + 1)
      return false;
  }
  if (negative)
    v = -v;
  if (v < INT32_MIN || v > INT32_MAX)
    return false;
  AValue = int32_t(v);
  return true;
}

} // namespace kivHtml
