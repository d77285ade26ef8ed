#include "html/text/kivHtml.TextBidi.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <utility>
#include <vector>

#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextScripts.h"

namespace kivHtml {

namespace {

// The classes as the Unicode data names them; the reader maps them to token classes.
enum TextBidiRawClass : uint8_t {
  kbcL, kbcR, kbcAL, kbcEN, kbcES, kbcET, kbcAN, kbcCS, kbcNSM, kbcBN, kbcB, kbcS, kbcWS, kbcON,
  kbcLRE, kbcLRO, kbcRLE, kbcRLO, kbcPDF, kbcLRI, kbcRLI, kbcFSI, kbcPDI
};

struct TextBidiRawRange {
  char32_t First;
  char32_t Last;
  TextBidiRawClass Class;
};

struct TextBidiBracket {
  char32_t CodePoint;
  int Pair;
  bool Opening;
};

#include "html/kivHtml.BidiClassData.inc"

const TextBidiRawRange TextBidiDefaultRanges[] = {KIV_BIDI_CLASS_DEFAULT_RANGES};
const TextBidiRawRange TextBidiExplicitRanges[] = {KIV_BIDI_CLASS_RANGES};
const TextBidiBracket TextBidiBrackets[] = {KIV_BIDI_BRACKETS};
static_assert(KIV_BIDI_BRACKET_PAIR_COUNT == 64, "the paired-bracket data has 64 pairs");
static_assert(sizeof(TextBidiBrackets) / sizeof(TextBidiBrackets[0]) == 128, "128 bracket entries");

THtmlBidiTokenClass TextBidiTokenClassOf(TextBidiRawClass C)
{
  switch (C) {
  case kbcL: return hbtcStrongLtr;
  case kbcR: return hbtcStrongRtl;
  case kbcAL: return hbtcArabicLetter;
  case kbcEN: return hbtcEuropeanNumber;
  case kbcAN: return hbtcArabicNumber;
  case kbcES: return hbtcEuropeanSeparator;
  case kbcET: return hbtcEuropeanTerminator;
  case kbcCS: return hbtcCommonSeparator;
  case kbcNSM: return hbtcNonSpacingMark;
  case kbcWS: return hbtcWhitespace;
  case kbcBN:
  case kbcLRE: case kbcLRO: case kbcRLE: case kbcRLO: case kbcPDF:
  case kbcLRI: case kbcRLI: case kbcFSI: case kbcPDI:
    return hbtcBoundaryNeutral;
  default: return hbtcNeutral;
  }
}

struct TextBidiRange {
  char32_t First;
  char32_t Last;
  THtmlBidiTokenClass Class;
};

// The data lists defaults first and later lines override earlier ones: the lines are painted in
// order once and the result kept as sorted, non-overlapping ranges.
const std::vector<TextBidiRange> &TextBidiRanges()
{
  static const std::vector<TextBidiRange> ranges = [] {
    std::vector<uint8_t> paint(0x110000, uint8_t(hbtcNeutral));
    auto apply = [&](const TextBidiRawRange &R) {
      const char32_t last = std::min<char32_t>(R.Last, 0x10FFFF);
      for (char32_t c = R.First; c <= last; ++c)
        paint[c] = TextBidiTokenClassOf(R.Class);
    };
    for (const TextBidiRawRange &r : TextBidiDefaultRanges)
      apply(r);
    for (const TextBidiRawRange &r : TextBidiExplicitRanges)
      apply(r);
    std::vector<TextBidiRange> out;
    char32_t start = 0;
    for (char32_t c = 1; c <= 0x110000; ++c)
      if (c == 0x110000 || paint[c] != paint[start]) {
        out.push_back({start, c - 1, THtmlBidiTokenClass(paint[start])});
        start = c;
      }
    return out;
  }();
  return ranges;
}

char32_t TextBidiNextCodePoint(const QString &AText, qsizetype &AIndex)
{
  char32_t cp = AText.at(AIndex).unicode();
  ++AIndex;
  if (QChar::isHighSurrogate(cp) && AIndex < AText.size() && AText.at(AIndex).isLowSurrogate()) {
    cp = QChar::surrogateToUcs4(char16_t(cp), AText.at(AIndex).unicode());
    ++AIndex;
  }
  return cp;
}

bool TextBidiIsNumber(THtmlBidiTokenClass C) { return C == hbtcEuropeanNumber || C == hbtcArabicNumber; }

// The bracket of a token: its text without controls and ignorable code points is exactly one
// code point of the table.
int TextBidiTokenBracket(const THtmlTextLayoutToken &AToken, bool &AOpening)
{
  if (AToken.Kind != THtmlLayoutRunKind::mlrText || AToken.Text.isEmpty() || AToken.Text.size() > 16)
    return 0;
  char32_t found = 0;
  int count = 0;
  for (qsizetype i = 0; i < AToken.Text.size();) {
    const char32_t cp = TextBidiNextCodePoint(AToken.Text, i);
    if (IsIgnorableCodePoint(cp) || IsBidiEmbeddingControlCodePoint(cp))
      continue;
    found = cp;
    if (++count > 1)
      return 0;
  }
  // U+2329/U+232A decompose canonically to U+3008/U+3009 and pair with them.
  if (found == 0x2329)
    found = 0x3008;
  else if (found == 0x232A)
    found = 0x3009;
  return count == 1 ? BidiBracketPairOf(found, AOpening) : 0;
}

// A tab stop, or a text of segment separators only (tab, vertical tab, unit separator).
bool TextBidiIsSegmentSeparator(const THtmlTextLayoutToken &AToken)
{
  if (AToken.Kind != THtmlLayoutRunKind::mlrText)
    return false;
  if (AToken.IsTabStop)
    return true;
  if (AToken.Text.isEmpty())
    return false;
  for (const QChar c : AToken.Text)
    if (c != u'\t' && c != QChar(0x0B) && c != QChar(0x1F))
      return false;
  return true;
}

int TextBidiClampLevel(int32_t ALevel) { return std::clamp<int32_t>(ALevel, 0, KHtmlBidiMaxDepth); }

// The least level above ALevel with the parity of the direction (odd for rtl).
int TextBidiNextLevel(int ALevel, int ADirection)
{
  int l = ALevel + 1;
  if ((ADirection == 2) != (l % 2 == 1))
    ++l;
  return l;
}

struct TextBidiSequence {
  int First = 0;
  int Last = 0; // inclusive
  int Depth = 0;
  int Parent = -1;
  int PrevSibling = -1;
  int NextSibling = -1;
  int Level = 0;
  int Direction = 1;
  int OverrideDirection = 0;
  int Sos = 1;
  int Eos = 1;
};

} // namespace

namespace {

THtmlBidiTokenClass BidiClassFromRanges(char32_t ACodePoint)
{
  if (IsBidiEmbeddingControlCodePoint(ACodePoint))
    return hbtcBoundaryNeutral;
  if (ACodePoint > 0x10FFFF)
    return hbtcNeutral;
  const std::vector<TextBidiRange> &ranges = TextBidiRanges();
  auto it = std::upper_bound(ranges.begin(), ranges.end(), ACodePoint,
                             [](char32_t c, const TextBidiRange &r) { return c < r.First; });
  if (it == ranges.begin())
    return hbtcNeutral;
  --it;
  return ACodePoint <= it->Last ? it->Class : hbtcNeutral;
}

// Most text of mail is Latin: its classes come from a table made once from the ranges, where each
// character of a word otherwise searched the whole range list.
constexpr char32_t KBidiClassTableSize = 0x250;

} // namespace

THtmlBidiTokenClass BidiClassOfCodePoint(char32_t ACodePoint)
{
  static const std::array<THtmlBidiTokenClass, KBidiClassTableSize> table = [] {
    std::array<THtmlBidiTokenClass, KBidiClassTableSize> t{};
    for (char32_t c = 0; c < KBidiClassTableSize; ++c)
      t[c] = BidiClassFromRanges(c);
    return t;
  }();
  return ACodePoint < KBidiClassTableSize ? table[ACodePoint] : BidiClassFromRanges(ACodePoint);
}

int BidiBracketPairOf(char32_t ACodePoint, bool &AOpening)
{
  AOpening = false;
  const auto *b = std::begin(TextBidiBrackets);
  const auto *e = std::end(TextBidiBrackets);
  const auto *it = std::lower_bound(b, e, ACodePoint,
                                    [](const TextBidiBracket &x, char32_t c) { return x.CodePoint < c; });
  if (it == e || it->CodePoint != ACodePoint)
    return 0;
  AOpening = it->Opening;
  return it->Pair;
}

int BidiClassRangeCount() { return int(TextBidiRanges().size()); }
int BidiBracketEntryCount() { return int(std::size(TextBidiBrackets)); }

int TokenDirection(const THtmlTextLayoutToken &AToken)
{
  const int explicitDir = AToken.TextDirection == THtmlTextDirectionKind::mtdLtr   ? 1
                          : AToken.TextDirection == THtmlTextDirectionKind::mtdRtl ? 2
                                                                                   : 0;
  if ((AToken.UnicodeBidiKind == THtmlUnicodeBidiKind::mubBidiOverride ||
       AToken.UnicodeBidiKind == THtmlUnicodeBidiKind::mubIsolateOverride) &&
      explicitDir != 0)
    return explicitDir;
  if (AToken.Kind != THtmlLayoutRunKind::mlrText)
    return explicitDir;
  return FirstStrongBidiDirection(AToken.Text);
}

THtmlBidiTokenClass TokenBidiClass(const THtmlTextLayoutToken &AToken)
{
  if (AToken.Kind != THtmlLayoutRunKind::mlrText)
    return hbtcNeutral;
  const QString &text = AToken.Text;
  bool anyVisible = false;
  for (qsizetype i = 0; i < text.size() && !anyVisible;)
    anyVisible = !IsIgnorableCodePoint(TextBidiNextCodePoint(text, i));
  if (!anyVisible) {
    if (text.isEmpty())
      return hbtcNeutral;
    for (qsizetype i = 0; i < text.size();) {
      const THtmlBidiTokenClass c = BidiClassOfCodePoint(TextBidiNextCodePoint(text, i));
      if (c == hbtcStrongLtr || c == hbtcStrongRtl || c == hbtcArabicLetter)
        return c;
    }
    return hbtcBoundaryNeutral;
  }
  switch (TokenDirection(AToken)) {
  case 1: return hbtcStrongLtr;
  case 2:
    // An Arabic word stays AL (not R): the digits after it are Arabic numbers (W2), as they are
    // when the word is resolved per code point.
    if (AToken.UnicodeBidiKind != THtmlUnicodeBidiKind::mubBidiOverride &&
        AToken.UnicodeBidiKind != THtmlUnicodeBidiKind::mubIsolateOverride)
      for (qsizetype i = 0; i < text.size();) {
        const THtmlBidiTokenClass c = BidiClassOfCodePoint(TextBidiNextCodePoint(text, i));
        if (c == hbtcStrongLtr || c == hbtcStrongRtl || c == hbtcArabicLetter)
          return c == hbtcArabicLetter ? hbtcArabicLetter : hbtcStrongRtl;
      }
    return hbtcStrongRtl;
  default: break;
  }
  int only = -1;
  for (qsizetype i = 0; i < text.size();) {
    const char32_t cp = TextBidiNextCodePoint(text, i);
    if (IsIgnorableCodePoint(cp))
      continue;
    const THtmlBidiTokenClass c = BidiClassOfCodePoint(cp);
    switch (c) {
    case hbtcStrongLtr: case hbtcStrongRtl: case hbtcArabicLetter: case hbtcEuropeanNumber: case hbtcArabicNumber:
      return c;
    default:
      break;
    }
    if (only == -1)
      only = c;
    else if (only != c)
      only = hbtcNeutral;
  }
  switch (only) {
  case hbtcEuropeanSeparator: case hbtcEuropeanTerminator: case hbtcCommonSeparator: case hbtcNonSpacingMark:
  case hbtcBoundaryNeutral: case hbtcWhitespace:
    return THtmlBidiTokenClass(only);
  default:
    return hbtcNeutral;
  }
}

int ResolveLineBaseDirection(const THtmlTextLayoutTokens &ATokens, int ARequestedDirection)
{
  if (ARequestedDirection == 1 || ARequestedDirection == 2)
    return ARequestedDirection;
  // The text of an isolate does not decide the direction around it: a token of isolate kind
  // starts it, and it reaches over the deeper tokens and those of isolate kind at its depth. (A
  // sibling embedding that follows an isolate directly at a deeper level cannot be told from the
  // isolate's content by the tokens and is skipped too.)
  int isolateDepth = -1;
  for (const THtmlTextLayoutToken &t : ATokens) {
    const int depth = std::max(t.BidiContextDepth, 0);
    const bool isolate = t.UnicodeBidiKind == THtmlUnicodeBidiKind::mubIsolate ||
                         t.UnicodeBidiKind == THtmlUnicodeBidiKind::mubIsolateOverride;
    if (isolateDepth >= 0 && (depth > isolateDepth || (depth == isolateDepth && isolate)))
      continue;
    isolateDepth = -1;
    if (isolate && depth > 0) {
      isolateDepth = depth;
      continue;
    }
    const THtmlBidiTokenClass c = TokenBidiClass(t);
    if (c == hbtcStrongLtr)
      return 1;
    if (c == hbtcStrongRtl || c == hbtcArabicLetter)
      return 2;
  }
  return 1;
}

void ResolveTokenBidiLevels(THtmlTextLayoutTokens &ATokens, int ABaseDirection)
{
  const int n = int(ATokens.size());
  if (n == 0)
    return;
  const int baseDir = ABaseDirection == 2 ? 2 : 1;
  const int baseLevel = baseDir == 2 ? 1 : 0;
  auto dirOfLevel = [](int L) { return (L % 2) ? 2 : 1; };

  std::vector<THtmlBidiTokenClass> original(n), cls(n);
  std::vector<int> dir(n, 0), tokenDir(n, 0), seqOf(n, 0);
  for (int i = 0; i < n; ++i) {
    original[i] = TokenBidiClass(ATokens[i]);
    cls[i] = original[i];
    tokenDir[i] = TokenDirection(ATokens[i]);
  }
  auto strongOf = [&](int i) {
    return original[i] == hbtcStrongLtr ? 1
           : (original[i] == hbtcStrongRtl || original[i] == hbtcArabicLetter) ? 2
                                                                               : tokenDir[i];
  };

  // 1. Sequences with their parents, directions and levels.
  std::vector<TextBidiSequence> seqs;
  std::vector<int> lastAtDepth;        // sequence index per depth, -1 for none
  std::vector<int> lastChildOfParent;  // per parent + 1 (0 = no parent): last child so far
  lastChildOfParent.assign(1, -1);
  for (int i = 0; i < n;) {
    const THtmlTextLayoutToken &t = ATokens[i];
    const int depth = std::min(std::max(t.BidiContextDepth, 0), 4 * KHtmlBidiMaxDepth);
    int j = i + 1;
    if (t.UnicodeBidiKind == THtmlUnicodeBidiKind::mubNormal)
      while (j < n && ATokens[j].UnicodeBidiKind == THtmlUnicodeBidiKind::mubNormal &&
             std::min(std::max(ATokens[j].BidiContextDepth, 0), 4 * KHtmlBidiMaxDepth) == depth &&
             ATokens[j].EmbeddingLevelHint == t.EmbeddingLevelHint)
        ++j;
    TextBidiSequence s;
    s.First = i;
    s.Last = j - 1;
    s.Depth = depth;
    if (int(lastAtDepth.size()) <= depth)
      lastAtDepth.resize(depth + 1, -1);
    for (int d = depth - 1; d >= 0 && s.Parent < 0; --d)
      s.Parent = lastAtDepth[d];
    const int si = int(seqs.size());
    lastAtDepth[depth] = si;
    std::fill(lastAtDepth.begin() + depth + 1, lastAtDepth.end(), -1);
    const int parentDir = s.Parent >= 0 ? seqs[s.Parent].Direction : baseDir;
    const int parentLevel = s.Parent >= 0 ? seqs[s.Parent].Level : baseLevel;
    int maxHint = 0;
    int firstStrong = 0;
    for (int k = i; k < j; ++k) {
      maxHint = std::max(maxHint, TextBidiClampLevel(ATokens[k].EmbeddingLevelHint));
      if (!firstStrong)
        firstStrong = strongOf(k);
    }
    if (t.UnicodeBidiKind != THtmlUnicodeBidiKind::mubNormal) {
      const int explicitDir = t.TextDirection == THtmlTextDirectionKind::mtdLtr   ? 1
                              : t.TextDirection == THtmlTextDirectionKind::mtdRtl ? 2
                                                                                  : 0;
      s.Direction = (explicitDir && t.UnicodeBidiKind != THtmlUnicodeBidiKind::mubPlainText) ? explicitDir
                    : firstStrong                                                           ? firstStrong
                                                                                            : parentDir;
      s.Level = std::max(TextBidiNextLevel(parentLevel, s.Direction), maxHint);
      if (t.UnicodeBidiKind == THtmlUnicodeBidiKind::mubBidiOverride ||
          t.UnicodeBidiKind == THtmlUnicodeBidiKind::mubIsolateOverride)
        s.OverrideDirection = s.Direction;
    } else {
      s.Direction = firstStrong ? firstStrong : parentDir;
      s.Level = std::max(parentLevel, maxHint);
    }
    // The deepest level an explicit embedding may reach; numbers and opposite text add at most 1.
    s.Level = std::min(s.Level, KHtmlBidiMaxDepth);
    const int pk = s.Parent + 1;
    if (int(lastChildOfParent.size()) <= pk)
      lastChildOfParent.resize(pk + 1, -1);
    s.PrevSibling = lastChildOfParent[pk];
    if (s.PrevSibling >= 0)
      seqs[s.PrevSibling].NextSibling = si;
    lastChildOfParent[pk] = si;
    if (int(lastChildOfParent.size()) <= si + 1)
      lastChildOfParent.resize(si + 2, -1);
    for (int k = i; k < j; ++k)
      seqOf[k] = si;
    seqs.push_back(s);
    i = j;
  }

  // The nearest strong direction before (or after) a sequence: its siblings on that side, then
  // (before only) the parent's own tokens, then the parent's siblings, up the chain.
  auto lastStrongIn = [&](const TextBidiSequence &S, bool AFromEnd) {
    if (S.OverrideDirection)
      return S.OverrideDirection;
    if (AFromEnd) {
      for (int k = S.Last; k >= S.First; --k)
        if (const int d = strongOf(k))
          return d;
    } else {
      for (int k = S.First; k <= S.Last; ++k)
        if (const int d = strongOf(k))
          return d;
    }
    return 0;
  };
  auto nearestStrong = [&](int ASeq, bool ABefore) {
    int cur = ASeq;
    while (cur >= 0) {
      for (int sib = ABefore ? seqs[cur].PrevSibling : seqs[cur].NextSibling; sib >= 0;
           sib = ABefore ? seqs[sib].PrevSibling : seqs[sib].NextSibling)
        if (const int d = lastStrongIn(seqs[sib], ABefore))
          return d;
      cur = seqs[cur].Parent;
      if (cur >= 0 && ABefore)
        if (const int d = lastStrongIn(seqs[cur], true))
          return d;
    }
    return 0;
  };

  // 2. sos and eos.
  for (int si = 0; si < int(seqs.size()); ++si) {
    TextBidiSequence &s = seqs[si];
    const int parentLevel = s.Parent >= 0 ? seqs[s.Parent].Level : baseLevel;
    const int before = s.PrevSibling >= 0 ? seqs[s.PrevSibling].Level : parentLevel;
    const int after = s.NextSibling >= 0 ? seqs[s.NextSibling].Level : parentLevel;
    s.Sos = dirOfLevel(std::max(s.Level, before));
    s.Eos = dirOfLevel(std::max(s.Level, after));
    if (const int d = nearestStrong(si, true))
      s.Sos = d;
    if (const int d = nearestStrong(si, false))
      s.Eos = d;
  }

  // Isolating run sequences: a sequence of the paragraph's own grouping that an isolate
  // interrupts goes on after it, so the rules of steps 3, 5 and 6 read the text before and after
  // the isolate as one run, with one neutral standing for the isolate (its initiator and PDI).
  // Sequences that an embedding or an override separates stay apart.
  auto isIsolateKind = [&](const TextBidiSequence &S) {
    const THtmlUnicodeBidiKind k = ATokens[S.First].UnicodeBidiKind;
    return k == THtmlUnicodeBidiKind::mubIsolate || k == THtmlUnicodeBidiKind::mubIsolateOverride;
  };
  auto isNormal = [&](const TextBidiSequence &S) {
    return !S.OverrideDirection && ATokens[S.First].UnicodeBidiKind == THtmlUnicodeBidiKind::mubNormal;
  };
  // The sequence that continues ASeq after the isolates that directly follow it, or -1.
  auto continuationAfterIsolates = [&](int ASeq) {
    const TextBidiSequence &a = seqs[ASeq];
    if (!isNormal(a) || ASeq + 1 >= int(seqs.size()))
      return -1;
    const TextBidiSequence &first = seqs[ASeq + 1];
    if (first.Depth != a.Depth + 1 || !isIsolateKind(first))
      return -1;
    int m = ASeq + 1;
    for (; m < int(seqs.size()) && seqs[m].Depth > a.Depth; ++m)
      if (seqs[m].Depth == a.Depth + 1 && !isIsolateKind(seqs[m]))
        return -1;
    if (m >= int(seqs.size()))
      return -1;
    const TextBidiSequence &b = seqs[m];
    return b.Depth == a.Depth && isNormal(b) && b.Level == a.Level && b.PrevSibling == ASeq ? m : -1;
  };
  struct TRunChain {
    std::vector<int> Pos; // token indices in logical order; -1 stands for an isolate
    int Level = 0;
    int Override = 0;
    int Sos = 1;
    int Eos = 1;
  };
  std::vector<TRunChain> chains;
  {
    std::vector<uint8_t> taken(seqs.size(), 0);
    for (int si = 0; si < int(seqs.size()); ++si) {
      if (taken[si])
        continue;
      TRunChain c;
      c.Level = seqs[si].Level;
      c.Override = seqs[si].OverrideDirection;
      c.Sos = seqs[si].Sos;
      int cur = si;
      for (;;) {
        taken[cur] = 1;
        for (int k = seqs[cur].First; k <= seqs[cur].Last; ++k)
          c.Pos.push_back(k);
        const int next = continuationAfterIsolates(cur);
        if (next < 0)
          break;
        c.Pos.push_back(-1);
        cur = next;
      }
      c.Eos = seqs[cur].Eos;
      chains.push_back(std::move(c));
    }
  }
  // The class of a chain position: the isolate counts as a neutral.
  auto clsAt = [&](const TRunChain &C, int AIdx) { return C.Pos[AIdx] < 0 ? hbtcNeutral : cls[C.Pos[AIdx]]; };

  // 3. Weak types within each chain; neighbours are found across BN, never across chains.
  for (const TRunChain &s : chains) {
    if (s.Override)
      continue;
    const int m = int(s.Pos.size());
    auto setCls = [&](int AIdx, THtmlBidiTokenClass AClass) {
      if (s.Pos[AIdx] >= 0)
        cls[s.Pos[AIdx]] = AClass;
    };
    auto prevNonBn = [&](int k) {
      for (--k; k >= 0; --k)
        if (clsAt(s, k) != hbtcBoundaryNeutral)
          return k;
      return -1;
    };
    auto nextNonBn = [&](int k) {
      for (++k; k < m; ++k)
        if (clsAt(s, k) != hbtcBoundaryNeutral)
          return k;
      return -1;
    };
    // W1
    for (int k = 0; k < m; ++k)
      if (clsAt(s, k) == hbtcNonSpacingMark) {
        const int p = prevNonBn(k);
        setCls(k, p < 0 ? hbtcNeutral : clsAt(s, p));
      }
    // W2, W3
    int lastStrong = -1; // class of the nearest strong, -1 for sos
    for (int k = 0; k < m; ++k) {
      const THtmlBidiTokenClass c = clsAt(s, k);
      if (c == hbtcStrongLtr || c == hbtcStrongRtl || c == hbtcArabicLetter)
        lastStrong = c;
      else if (c == hbtcEuropeanNumber && lastStrong == hbtcArabicLetter)
        setCls(k, hbtcArabicNumber);
    }
    for (int k = 0; k < m; ++k)
      if (clsAt(s, k) == hbtcArabicLetter)
        setCls(k, hbtcStrongRtl);
    // W4
    for (int k = 0; k < m; ++k) {
      const THtmlBidiTokenClass c = clsAt(s, k);
      if (c != hbtcEuropeanSeparator && c != hbtcCommonSeparator)
        continue;
      const int p = prevNonBn(k), q = nextNonBn(k);
      if (p < 0 || q < 0)
        continue;
      if (clsAt(s, p) == hbtcEuropeanNumber && clsAt(s, q) == hbtcEuropeanNumber)
        setCls(k, hbtcEuropeanNumber);
      else if (c == hbtcCommonSeparator && clsAt(s, p) == hbtcArabicNumber && clsAt(s, q) == hbtcArabicNumber)
        setCls(k, hbtcArabicNumber);
    }
    // W5: a run of ET (BN between them) next to an EN.
    for (int k = 0; k < m;) {
      if (clsAt(s, k) != hbtcEuropeanTerminator) {
        ++k;
        continue;
      }
      int e = k;
      while (e + 1 < m && (clsAt(s, e + 1) == hbtcEuropeanTerminator || clsAt(s, e + 1) == hbtcBoundaryNeutral))
        ++e;
      const int p = prevNonBn(k);
      const int q = nextNonBn(e);
      const bool nextToEn =
          (p >= 0 && clsAt(s, p) == hbtcEuropeanNumber) || (q >= 0 && clsAt(s, q) == hbtcEuropeanNumber);
      if (nextToEn)
        for (int x = k; x <= e; ++x)
          if (clsAt(s, x) == hbtcEuropeanTerminator)
            setCls(x, hbtcEuropeanNumber);
      k = e + 1;
    }
    // W6
    for (int k = 0; k < m; ++k) {
      const THtmlBidiTokenClass c = clsAt(s, k);
      if (c == hbtcEuropeanSeparator || c == hbtcEuropeanTerminator || c == hbtcCommonSeparator ||
          c == hbtcNonSpacingMark)
        setCls(k, hbtcNeutral);
    }
    // W7
    int strong = s.Sos;
    for (int k = 0; k < m; ++k) {
      const THtmlBidiTokenClass c = clsAt(s, k);
      if (c == hbtcStrongLtr)
        strong = 1;
      else if (c == hbtcStrongRtl)
        strong = 2;
      else if (c == hbtcEuropeanNumber && strong == 1)
        setCls(k, hbtcStrongLtr);
    }
  }

  // 4. Directions of the tokens.
  for (int k = 0; k < n; ++k) {
    const TextBidiSequence &s = seqs[seqOf[k]];
    if (s.OverrideDirection) {
      dir[k] = s.OverrideDirection;
      continue;
    }
    dir[k] = tokenDir[k];
    if (dir[k] == 0)
      switch (cls[k]) {
      case hbtcStrongLtr: case hbtcEuropeanNumber: case hbtcArabicNumber: dir[k] = 1; break;
      case hbtcStrongRtl: case hbtcArabicLetter: dir[k] = 2; break;
      default: break;
      }
  }
  // Strong value of a resolved token for the neutral rules: numbers count as rtl.
  auto contextOf = [&](int k) { return TextBidiIsNumber(cls[k]) ? 2 : dir[k]; };

  // The resolved strong value of a chain position; the isolate is a neutral.
  auto contextAt = [&](const TRunChain &C, int AIdx) { return C.Pos[AIdx] < 0 ? 0 : contextOf(C.Pos[AIdx]); };

  // 5. Paired brackets (positions in the chain).
  for (const TRunChain &s : chains) {
    if (s.Override)
      continue;
    const int m = int(s.Pos.size());
    struct TOpen { int Pair; int Pos; };
    std::vector<TOpen> stack;
    std::vector<std::pair<int, int>> pairs;
    bool overflow = false;
    for (int x = 0; x < m && !overflow; ++x) {
      const int k = s.Pos[x];
      if (k < 0 || (dir[k] != 0 && cls[k] != hbtcNeutral))
        continue;
      bool opening = false;
      const int pair = TextBidiTokenBracket(ATokens[k], opening);
      if (!pair)
        continue;
      if (opening) {
        if (stack.size() >= 63) {
          overflow = true;
          break;
        }
        stack.push_back({pair, x});
      } else {
        for (int y = int(stack.size()) - 1; y >= 0; --y)
          if (stack[y].Pair == pair) {
            pairs.push_back({stack[y].Pos, x});
            stack.resize(y);
            break;
          }
      }
    }
    if (overflow)
      continue;
    std::sort(pairs.begin(), pairs.end());
    const int e = dirOfLevel(s.Level);
    const int o = e == 1 ? 2 : 1;
    for (const auto &[open, close] : pairs) {
      bool hasE = false, hasO = false;
      for (int x = open + 1; x < close; ++x) {
        const int c = contextAt(s, x);
        hasE = hasE || c == e;
        hasO = hasO || c == o;
      }
      int resolved = 0;
      if (hasE)
        resolved = e;
      else if (hasO) {
        int before = 0;
        for (int x = open - 1; x >= 0 && !before; --x)
          before = contextAt(s, x);
        if (!before)
          before = s.Sos;
        resolved = before == o ? o : e;
      }
      if (!resolved)
        continue;
      for (const int bx : {open, close}) {
        const int b = s.Pos[bx];
        dir[b] = resolved;
        cls[b] = resolved == 1 ? hbtcStrongLtr : hbtcStrongRtl;
        for (int x = bx + 1; x < m && s.Pos[x] >= 0 &&
                             (original[s.Pos[x]] == hbtcNonSpacingMark || original[s.Pos[x]] == hbtcBoundaryNeutral);
             ++x)
          if (original[s.Pos[x]] == hbtcNonSpacingMark) {
            dir[s.Pos[x]] = resolved;
            cls[s.Pos[x]] = cls[b];
          }
      }
    }
  }

  // 6. Neutrals take the context when both sides agree, else the embedding direction. A stretch
  // of BN tokens alone (a soft hyphen, a word joiner or a zero-width space between two words) is
  // no neutral: the algorithm removes those characters, so they neither split the run around
  // them nor take the embedding direction; they follow the token before them (step 7).
  std::vector<uint8_t> bnOnly(n, 0);
  for (const TRunChain &s : chains) {
    if (s.Override)
      continue;
    const int m = int(s.Pos.size());
    auto dirAt = [&](int AIdx) { return s.Pos[AIdx] < 0 ? 0 : dir[s.Pos[AIdx]]; };
    const int e = dirOfLevel(s.Level);
    int prev = s.Sos;
    for (int x = 0; x < m;) {
      if (dirAt(x) != 0) {
        prev = contextAt(s, x);
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < m && dirAt(end + 1) == 0)
        ++end;
      const int next = end + 1 < m ? contextAt(s, end + 1) : s.Eos;
      const int d = prev == next ? prev : e;
      bool onlyBn = true;
      for (int y = x; y <= end && onlyBn; ++y)
        onlyBn = s.Pos[y] >= 0 && original[s.Pos[y]] == hbtcBoundaryNeutral;
      for (int y = x; y <= end; ++y)
        if (s.Pos[y] >= 0) {
          dir[s.Pos[y]] = d;
          bnOnly[s.Pos[y]] = onlyBn ? 1 : 0;
        }
      x = end + 1;
    }
  }

  // 7. Implicit levels.
  for (int k = 0; k < n; ++k) {
    const int level = seqs[seqOf[k]].Level;
    int l = level;
    const bool number = TextBidiIsNumber(cls[k]);
    if (level % 2 == 0) {
      if (number)
        l = level + 2;
      else if (dir[k] == 2)
        l = level + 1;
    } else if (number || dir[k] == 1) {
      l = level + 1;
    }
    ATokens[k].BidiLevel = l;
  }
  // A stretch of BN tokens alone takes the level of the token before it in its sequence, at the
  // start of a sequence that of the token after it.
  for (int k = 0; k < n; ++k) {
    if (!bnOnly[k])
      continue;
    const TextBidiSequence &s = seqs[seqOf[k]];
    if (k > s.First) {
      ATokens[k].BidiLevel = ATokens[k - 1].BidiLevel;
      continue;
    }
    int m = k;
    while (m <= s.Last && bnOnly[m])
      ++m;
    if (m <= s.Last)
      ATokens[k].BidiLevel = ATokens[m].BidiLevel;
  }
  // 8. White space (and BN) before a segment separator (a tab), the separator itself and the
  // trailing white space of the line at the paragraph's level.
  auto resetBefore = [&](int AEnd) {
    for (int k = AEnd; k >= 0 && (original[k] == hbtcWhitespace || original[k] == hbtcBoundaryNeutral); --k)
      ATokens[k].BidiLevel = baseLevel;
  };
  for (int k = 0; k < n; ++k)
    if (TextBidiIsSegmentSeparator(ATokens[k])) {
      ATokens[k].BidiLevel = baseLevel;
      resetBefore(k - 1);
    }
  resetBefore(n - 1);
}

void ReorderTokensVisually(const THtmlTextLayoutTokens &ATokens, int ABaseDirection, std::vector<int> &AOrder)
{
  const int n = int(ATokens.size());
  AOrder.resize(n);
  for (int i = 0; i < n; ++i)
    AOrder[i] = i;
  if (n == 0)
    return;
  int highest = 0;
  int lowestOdd = ABaseDirection == 2 ? 1 : INT_MAX;
  for (const THtmlTextLayoutToken &t : ATokens) {
    highest = std::max(highest, t.BidiLevel);
    if (t.BidiLevel % 2 == 1)
      lowestOdd = std::min(lowestOdd, t.BidiLevel);
  }
  if (lowestOdd == INT_MAX)
    lowestOdd = 1;
  for (int level = highest; level >= lowestOdd; --level) {
    for (int i = 0; i < n;) {
      if (ATokens[AOrder[i]].BidiLevel < level) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && ATokens[AOrder[j]].BidiLevel >= level)
        ++j;
      std::reverse(AOrder.begin() + i, AOrder.begin() + j);
      i = j;
    }
  }
}

} // namespace kivHtml
