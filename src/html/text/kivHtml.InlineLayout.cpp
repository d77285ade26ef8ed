#include "html/text/kivHtml.InlineLayout.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.InlineBreaks.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"

namespace kivHtml {

namespace {

// Non-finite values from mail CSS or a damaged caller count as the fallback.
float InlineFinite(float AValue, float AFallback = 0.0f) { return std::isfinite(AValue) ? AValue : AFallback; }

char32_t InlineCodePointAt(const QString &AText, int AIndex, int &ALength)
{
  const char16_t c = AText.at(AIndex).unicode();
  if (QChar::isHighSurrogate(c) && AIndex + 1 < AText.size() && AText.at(AIndex + 1).isLowSurrogate()) {
    ALength = 2;
    return QChar::surrogateToUcs4(c, AText.at(AIndex + 1).unicode());
  }
  ALength = 1;
  return c;
}

// The cluster at AIndex (0-based); a lone surrogate is a cluster of its own.
int InlineClusterLength(const QString &AText, int AIndex)
{
  // A character from U+0020 below U+0300 followed by another below U+0300 (or by the end) is a
  // cluster of its own: nothing there extends, joins or pairs (CR LF starts below U+0020). Most
  // characters of mail take this way instead of the full cluster rules.
  if (AIndex >= 0 && AIndex < AText.size()) {
    const char16_t c = AText[AIndex].unicode();
    if (c >= 0x20 && c < 0x300 && (AIndex + 1 == AText.size() || AText[AIndex + 1].unicode() < 0x300))
      return 1;
  }
  const int n = GraphemeClusterLengthAt(AText, AIndex + 1);
  return n > 0 ? n : 1;
}

bool InlineIsWhitespaceCodePoint(char32_t c)
{
  if (c == 0xA0 || c == 0x202F || c == 0x2060)
    return false;
  return QChar::isSpace(c);
}

bool InlineClusterIs(const QString &AText, int AStart, int ALength, bool (*APredicate)(char32_t))
{
  for (int i = AStart; i < AStart + ALength;) {
    int l = 1;
    if (!APredicate(InlineCodePointAt(AText, i, l)))
      return false;
    i += l;
  }
  return ALength > 0;
}

bool InlineIsIgnorableCp(char32_t c) { return IsIgnorableCodePoint(c); }

bool InlineIsCjkUnit(char16_t c)
{
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF01 && c <= 0xFF60) || (c >= 0x3040 && c <= 0x30FF);
}

int InlineFirstStrong(const QString &AText, int AFrom, int ATo)
{
  for (int i = AFrom; i < ATo;) {
    int l = 1;
    const THtmlBidiTokenClass c = BidiClassOfCodePoint(InlineCodePointAt(AText, i, l));
    if (c == hbtcStrongLtr)
      return 1;
    if (c == hbtcStrongRtl || c == hbtcArabicLetter)
      return 2;
    i += l;
  }
  return 0;
}

// The runs of white space and of other characters in AText from AFrom, at least 1: about the
// tokens a text fragment makes, for the line's reservation.
constexpr qsizetype KInlineTextRunReserveCap = 256;
qsizetype InlineTextRunCount(const QString &AText, int AFrom)
{
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
  qsizetype runs = 0;
  int last = -1;
  for (qsizetype i = std::max(AFrom, 0); i < AText.size() && runs < KInlineTextRunReserveCap; ++i) {
    const int space = QChar::isSpace(p[i]) ? 1 : 0;
    runs += space != last ? 1 : 0;
    last = space;
  }
  return std::max<qsizetype>(runs, 1);
}

bool InlineBreaksAnywhere(const THtmlParagraphFragment &F)
{
  return F.Kind == THtmlLayoutRunKind::mlrText && !F.NoWrapText &&
         (F.WordBreakKind == THtmlWordBreakKind::mwbBreakAll || F.OverflowWrapKind == THtmlOverflowWrapKind::mowAnywhere);
}

bool InlineBreaksInsideWords(const THtmlParagraphFragment &F)
{
  return !F.NoWrapText && (F.WordBreakKind == THtmlWordBreakKind::mwbBreakAll ||
                           F.OverflowWrapKind == THtmlOverflowWrapKind::mowBreakWord ||
                           F.OverflowWrapKind == THtmlOverflowWrapKind::mowAnywhere);
}

// Direction classes of the direction split.
enum TInlineDirClass { idcNone, idcLtr, idcRtl, idcEuro, idcArab, idcSep };

TInlineDirClass InlineClusterDirClass(const QString &AText, int AStart, int ALength)
{
  for (int i = AStart; i < AStart + ALength;) {
    int l = 1;
    switch (BidiClassOfCodePoint(InlineCodePointAt(AText, i, l))) {
    case hbtcStrongLtr: return idcLtr;
    case hbtcStrongRtl: case hbtcArabicLetter: return idcRtl;
    case hbtcEuropeanNumber: return idcEuro;
    case hbtcArabicNumber: return idcArab;
    case hbtcEuropeanSeparator: case hbtcEuropeanTerminator: case hbtcCommonSeparator: return idcSep;
    default: break;
    }
    i += l;
  }
  return idcNone;
}

QString InlineStripEmbeddingControls(const QString &AText)
{
  // Most segments hold no control (all of them lie in the BMP, outside the surrogates): those
  // are handed on shared instead of being copied code point by code point.
  if (std::none_of(AText.begin(), AText.end(), [](QChar c) { return IsBidiEmbeddingControlCodePoint(c.unicode()); }))
    return AText;
  QString out;
  out.reserve(AText.size());
  for (int i = 0; i < AText.size();) {
    int l = 1;
    const char32_t c = InlineCodePointAt(AText, i, l);
    if (!IsBidiEmbeddingControlCodePoint(c))
      out += AText.mid(i, l);
    i += l;
  }
  return out;
}

// Whether [AFrom, ATo) of the text holds an ignorable code point (a pair cut at ATo is read whole,
// as a copy of the range would not).
bool InlineHasIgnorable(const QString &AText, int AFrom, int ATo)
{
  ATo = std::min<int>(ATo, int(AText.size()));
  for (int i = std::max(AFrom, 0); i < ATo;) {
    int l = 1;
    const char16_t c = AText.at(i).unicode();
    // Every ignorable code point lies at U+061C or above (and none is a surrogate).
    if (c < 0x061C) {
      ++i;
      continue;
    }
    const char32_t cp = QChar::isHighSurrogate(c) && i + 1 < ATo && AText.at(i + 1).isLowSurrogate()
                            ? QChar::surrogateToUcs4(c, AText.at(i + 1).unicode())
                            : char32_t(c);
    if (cp > 0xFFFF)
      l = 2;
    if (IsIgnorableCodePoint(cp))
      return true;
    i += l;
  }
  return false;
}

int InlineNextLevel(int ALevel, int ADirection)
{
  int l = ALevel + 1;
  if ((ADirection == 2) != (l % 2 == 1))
    ++l;
  return l;
}

int InlineDirOf(THtmlTextDirectionKind D)
{
  return D == THtmlTextDirectionKind::mtdLtr ? 1 : D == THtmlTextDirectionKind::mtdRtl ? 2 : 0;
}

bool InlineRectFinite(const TRectF &R)
{
  return std::isfinite(R.Left) && std::isfinite(R.Top) && std::isfinite(R.Right) && std::isfinite(R.Bottom);
}

// Whether a token can resolve to a level other than 0 on a line of base direction ltr: rtl
// letters or Arabic digits in its text, an rtl direction, an explicit embedding or isolate, or a
// level hint. A line without such a token resolves to level 0 throughout and keeps its logical
// order (no rule of the resolution can produce an rtl or number type from the other classes).
bool InlineTokenMayNeedBidi(const THtmlTextLayoutToken &T)
{
  if (T.UnicodeBidiKind != THtmlUnicodeBidiKind::mubNormal || T.BidiContextDepth != 0 || T.EmbeddingLevelHint != 0 ||
      T.TextDirection == THtmlTextDirectionKind::mtdRtl)
    return true;
  // No character below the Hebrew block is rtl or an Arabic digit (checked against the class
  // table once): those are passed over without a class look-up.
  static const bool noRtlBelowHebrew = [] {
    for (char32_t c = 0; c < 0x0590; ++c)
      if (const THtmlBidiTokenClass k = BidiClassOfCodePoint(c);
          k == hbtcStrongRtl || k == hbtcArabicLetter || k == hbtcArabicNumber)
        return false;
    return true;
  }();
  const QString &text = T.Text;
  for (int i = 0; i < text.size();) {
    if (noRtlBelowHebrew && text.at(i).unicode() < 0x0590) {
      ++i;
      continue;
    }
    int l = 1;
    switch (BidiClassOfCodePoint(InlineCodePointAt(text, i, l))) {
    case hbtcStrongRtl: case hbtcArabicLetter: case hbtcArabicNumber: return true;
    default: break;
    }
    i += l;
  }
  return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Fake metrics

float THtmlFakeTextLayoutMetrics::MeasureTextWidth(const QString &AText, float AFontSize, uint8_t AStyles,
                                                   const QString &AFontFamily, float ALetterSpacing)
{
  const QString text = StripIgnorableCodePoints(AText);
  return FMeasurer.RawTextWidth(text, AStyles, AFontFamily, AFontSize) +
         InlineFinite(ALetterSpacing) * float(GraphemeClusterCount(text));
}

float THtmlFakeTextLayoutMetrics::MeasureTextHeight(const QString &AText, float AWidth, float AFontSize, uint8_t AStyles,
                                                    const QString &AFontFamily)
{
  return FMeasurer.RawTextHeight(StripIgnorableCodePoints(AText), AStyles, AFontFamily, AFontSize, AWidth);
}

void THtmlFakeTextLayoutMetrics::ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint,
                                                              float AHeightHint, float &AWidth, float &AHeight)
{
  const auto it = ImageSizes.constFind(AImageKey);
  if (it != ImageSizes.constEnd()) {
    AWidth = it->first;
    AHeight = it->second;
  } else {
    AWidth = AWidthHint;
    AHeight = AHeightHint;
  }
}

// ---------------------------------------------------------------------------------------------
// Segments and metrics

float HtmlNormalLineHeight(float ASize)
{
  ASize = InlineFinite(ASize);
  return ASize <= 0 ? 15.6f : std::max(ASize * 1.2f, 1.0f);
}

bool NextLayoutSegment(const THtmlParagraphFragment &AFragment, int AOffset, THtmlLayoutSegment &ASegment,
                       int AMaxWordLength)
{
  const QString &t = AFragment.Text;
  const int end = int(t.size());
  if (AOffset < 0 || AOffset >= end)
    return false;
  ASegment = THtmlLayoutSegment();
  ASegment.Start = AOffset;
  const int first = InlineClusterLength(t, AOffset);
  // 1. A cluster of ignorable code points only.
  if (InlineClusterIs(t, AOffset, first, InlineIsIgnorableCp)) {
    ASegment.Length = first;
    ASegment.Text = t.mid(AOffset, first);
    ASegment.IsIgnorable = true;
    return true;
  }
  // 2. White space.
  if (InlineClusterIs(t, AOffset, first, InlineIsWhitespaceCodePoint)) {
    ASegment.IsWhitespace = true;
    if (AFragment.PreserveWhitespace) {
      int j = AOffset + first;
      while (j < end) {
        const int n = InlineClusterLength(t, j);
        if (!InlineClusterIs(t, j, n, InlineIsWhitespaceCodePoint))
          break;
        j += n;
      }
      ASegment.Length = j - AOffset;
      ASegment.Text = t.mid(AOffset, ASegment.Length);
    } else {
      ASegment.Length = first;
      ASegment.Text = QStringLiteral(" ");
    }
    return true;
  }
  int j;
  if (AFragment.NoWrapText) {
    // 3. No wrapping: the rest of the text.
    j = end;
  } else if (InlineBreaksAnywhere(AFragment) || InlineIsCjkUnit(t.at(AOffset).unicode())) {
    // 4. One cluster.
    j = AOffset + first;
  } else {
    // 5. A word. Thai, Lao, Khmer and Myanmar are written without spaces between words: a run of
    // them is cut where their dictionary finds a word's end (the first word of the run is the
    // segment; at the run's end the word goes on as any other).
    j = AOffset;
    int wordDir = 0;
    bool hasLetter = false;
    int dictionaryEnd = -1; // where the first word of a complex-context run ends
    bool prevComplex = false;
    while (j < end) {
      // A printable ASCII character not followed by a combining mark: a cluster of its own, strong
      // left-to-right when a letter and of no strong direction otherwise, never ignorable,
      // complex-context or CJK, white space only when a space. The steps below, without the
      // cluster rules and class look-ups (most characters of mail).
      if (const char16_t u = t.at(j).unicode();
          u >= 0x20 && u < 0x7F && (j + 1 == end || t.at(j + 1).unicode() < 0x300)) {
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        const int d = letter ? 1 : 0;
        if (AMaxWordLength > 0 && j > AOffset && j + 1 - AOffset > AMaxWordLength) {
          ASegment.IsTruncated = true;
          break;
        }
        if (dictionaryEnd > AOffset && j >= dictionaryEnd)
          break;
        if (j > AOffset && (u == u' ' || (d && wordDir && d != wordDir)))
          break;
        prevComplex = false;
        if (!wordDir)
          wordDir = d;
        const bool letterBefore = hasLetter;
        hasLetter = hasLetter || letter;
        ++j;
        if (u == u'-' && letterBefore && j < end && t.at(j).isLetter())
          break;
        continue;
      }
      const int n = InlineClusterLength(t, j);
      const int d = InlineFirstStrong(t, j, j + n);
      if (AMaxWordLength > 0 && j > AOffset && j + n - AOffset > AMaxWordLength) {
        ASegment.IsTruncated = true;
        break;
      }
      if (dictionaryEnd > AOffset && j >= dictionaryEnd)
        break;
      int cpLength = 1;
      const bool complex = IsComplexContextCodePoint(InlineCodePointAt(t, j, cpLength));
      if (j > AOffset) {
        if (InlineClusterIs(t, j, n, InlineIsIgnorableCp) || InlineClusterIs(t, j, n, InlineIsWhitespaceCodePoint) ||
            InlineIsCjkUnit(t.at(j).unicode()))
          break;
        if (d && wordDir && d != wordDir)
          break;
        // A complex-context run inside a word starts a segment of its own, for its dictionary.
        if (complex && !prevComplex)
          break;
      }
      if (complex && !prevComplex && dictionaryEnd < 0) {
        int runEnd = j;
        while (runEnd < end) {
          int l = 1;
          const char32_t cp = InlineCodePointAt(t, runEnd, l);
          if (!IsComplexContextCodePoint(cp) && !(runEnd > j && QChar::category(cp) == QChar::Mark_NonSpacing) &&
              !(runEnd > j && QChar::category(cp) == QChar::Mark_SpacingCombining))
            break;
          runEnd += l;
        }
        dictionaryEnd = ComplexContextWordEnd(t, j, runEnd);
        if (dictionaryEnd >= runEnd)
          dictionaryEnd = -2; // the run is one word: go on past it
      }
      prevComplex = complex;
      if (!wordDir)
        wordDir = d;
      const bool letterBefore = hasLetter;
      for (int k = j; k < j + n && !hasLetter; ++k)
        hasLetter = t.at(k).isLetter();
      j += n;
      const bool hyphen = n == 1 && (t.at(j - 1) == u'-' || t.at(j - 1) == QChar(0x2010));
      if (hyphen && letterBefore && j < end && t.at(j).isLetter())
        break;
      // A zero-width space marks a break opportunity: the word ends after it.
      if (t.at(j - 1) == QChar(0x200B))
        break;
    }
    if (j == AOffset)
      j = end;
  }
  ASegment.Length = j - AOffset;
  ASegment.Text = t.mid(AOffset, ASegment.Length);
  return true;
}

int SplitSegmentAtDirectionChange(const QString &AText, int AStart, int ALength)
{
  const int end = std::min<int>(AStart + ALength, int(AText.size()));
  if (AStart < 0 || AStart >= end)
    return std::max(ALength, 0);
  if (InlineClusterIs(AText, AStart, end - AStart, InlineIsWhitespaceCodePoint))
    return ALength;
  // A word of ASCII letters only is strong left-to-right in every cluster: no direction changes
  // inside it, whatever follows (most words of mail; the walk below reads classes ahead).
  const QChar *units = AText.constData();
  if (std::all_of(units + AStart, units + end, [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
      }))
    return ALength;
  // The classes of the clusters, with their starts.
  struct TCl {
    int Start;
    int Length;
    TInlineDirClass Class;
  };
  // Words are short: their classes stay on the stack.
  QVarLengthArray<TCl, 32> cls;
  for (int i = AStart; i < end;) {
    const int n = std::min(InlineClusterLength(AText, i), end - i);
    cls.push_back({i, n, InlineClusterDirClass(AText, i, n)});
    i += n;
  }
  TInlineDirClass segClass = idcNone;
  // For every cluster, the next class after it that is neither none nor separator, up to white
  // space; the look-ahead continues into the pending text after the segment. One pass from the
  // end, so a long run of separators or brackets is read once.
  TInlineDirClass after = idcNone;
  {
    const int textEnd = int(AText.size());
    for (int i = end; i < textEnd;) {
      const int n = std::min(InlineClusterLength(AText, i), textEnd - i);
      if (InlineClusterIs(AText, i, n, InlineIsWhitespaceCodePoint))
        break;
      const TInlineDirClass c = InlineClusterDirClass(AText, i, n);
      i += n;
      if (c != idcNone && c != idcSep) {
        after = c;
        break;
      }
    }
  }
  QVarLengthArray<TInlineDirClass, 32> next(cls.size(), idcNone);
  for (qsizetype k = cls.size(); k-- > 0;) {
    next[k] = after;
    if (InlineClusterIs(AText, cls[k].Start, cls[k].Length, InlineIsWhitespaceCodePoint))
      after = idcNone;
    else if (cls[k].Class != idcNone && cls[k].Class != idcSep)
      after = cls[k].Class;
  }
  auto nextClass = [&](qsizetype k, bool) { return next[k]; };
  for (qsizetype k = 0; k < cls.size(); ++k) {
    const TInlineDirClass c = cls[k].Class;
    const bool directional = segClass == idcLtr || segClass == idcRtl;
    if (k > 0 && directional && c == idcSep) {
      const TInlineDirClass after = nextClass(k, true);
      if (after == idcEuro || after == idcArab)
        return cls[k].Start - AStart;
    }
    if (k > 0 && directional && c == idcNone && cls[k].Length <= 2) {
      int l = 1;
      const char32_t cp = InlineCodePointAt(AText, cls[k].Start, l);
      bool opening = false;
      if (l == cls[k].Length && BidiBracketPairOf(cp, opening) && opening) {
        const TInlineDirClass after = nextClass(k, true);
        if (after != idcNone && after != segClass)
          return cls[k].Start - AStart;
      }
    }
    if (c == idcNone || c == idcSep)
      continue;
    if (segClass == idcNone)
      segClass = c;
    else if (c != segClass)
      return cls[k].Start - AStart;
  }
  return ALength;
}

THtmlInlineItemMetrics TextItemMetrics(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphFragment &AFragment,
                                       const QString &ASegment, float ADefaultFontSize, const QString &ADefaultFontFamily,
                                       QString *AResolvedFamily, float *ASize)
{
  float size = InlineFinite(AFragment.FontSize);
  if (size <= 0)
    size = InlineFinite(ADefaultFontSize);
  if (size <= 0)
    size = 13;
  size = HtmlClampFontSizePx(size);
  const QString family = AFragment.FontFamily.trimmed().isEmpty() ? ADefaultFontFamily : AFragment.FontFamily;
  const QString sample = ASegment.trimmed().isEmpty() ? QStringLiteral("Mg") : ASegment;
  const uint8_t styles = AFragment.FontStyles;
  float measured = AMetrics ? AMetrics->MeasureTextHeight(sample, 10000, size, styles, family)
                            : MeasureHtmlTextHeight(nullptr, sample, styles, 10000, size, family);
  measured = std::max(InlineFinite(measured), 0.0f);
  const QString resolved = ResolveTextFontFamily(family, sample);
  const float normal = HtmlNormalLineHeight(size);
  const float lineHeight = InlineFinite(AFragment.LineHeight);
  float content;
  if (lineHeight > 0)
    content = measured;
  else if (resolved.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
    content = std::max(1.0f, std::ceil(size * 1.125f));
  else if (!resolved.isEmpty() && IsRegisteredFontFamily(resolved))
    content = std::max(std::floor(measured + 0.01f), normal);
  else
    content = std::max(measured, normal);
  THtmlInlineItemMetrics m;
  if (lineHeight > 0) {
    m.Height = lineHeight;
    m.Ascent = std::clamp(size * 0.8f + (lineHeight - content) * 0.5f, 0.0f, lineHeight);
    m.Descent = lineHeight - m.Ascent;
  } else {
    m.Height = content;
    m.Ascent = std::max(size * 0.8f, 1.0f);
    m.Descent = m.Height - m.Ascent;
  }
  if (AResolvedFamily)
    *AResolvedFamily = resolved.isEmpty() ? family : resolved;
  if (ASize)
    *ASize = size;
  return m;
}

THtmlInlineItemMetrics ImageItemMetrics(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphFragment &AFragment,
                                        float ALineBoxWidth)
{
  float w = InlineFinite(AFragment.ImageWidth), h = InlineFinite(AFragment.ImageHeight);
  if (AMetrics) {
    AMetrics->ResolveInlineImageDimensions(AFragment.ImageKey, w, h, w, h);
    w = InlineFinite(w);
    h = InlineFinite(h);
  }
  w = std::max(w, 0.0f);
  h = std::max(h, 0.0f);
  const float maxH = InlineFinite(AFragment.ImageMaxHeightPx);
  if (maxH > 0 && h > maxH) {
    w = w * maxH / h;
    h = maxH;
  }
  float avail = std::max(InlineFinite(ALineBoxWidth, 20), 20.0f);
  if (AMetrics) {
    const float vw = InlineFinite(AMetrics->GetDocumentViewportWidth());
    if (vw > 0)
      avail = std::min(avail, vw);
  }
  float target = w;
  const float pct = InlineFinite(AFragment.ImageWidthPercent);
  const float maxPx = InlineFinite(AFragment.ImageMaxWidthPx);
  const float maxPct = InlineFinite(AFragment.ImageMaxWidthPercent);
  if (pct > 0)
    target = pct / 100.0f * avail;
  if (maxPx > 0)
    target = std::min(target, maxPx);
  if (maxPct > 0)
    target = std::min(target, maxPct / 100.0f * avail);
  if (target > 0 && std::fabs(target - w) > 0.01f) {
    h = w > 0 ? h * target / w : h;
    w = target;
  }
  const float offX = InlineFinite(AFragment.ImageOffsetX), offY = InlineFinite(AFragment.ImageOffsetY);
  THtmlInlineItemMetrics m;
  m.Width = std::max(offX, 0.0f) + w;
  m.Height = std::fabs(offY) + h;
  m.Ascent = std::max(-offY, 0.0f) + h;
  m.Descent = std::max(offY, 0.0f);
  if (!std::isfinite(m.Width) || !std::isfinite(m.Height) || !std::isfinite(m.Ascent))
    m = THtmlInlineItemMetrics();
  return m;
}

THtmlInlineItemMetrics FormControlItemMetrics(const THtmlParagraphFragment &AFragment, float ADefaultFontSize,
                                              float AControlLineHeight)
{
  const float W = std::max(InlineFinite(AFragment.FormControlWidth), 0.0f);
  const float H = std::max(InlineFinite(AFragment.FormControlHeight), 0.0f);
  const float ml = std::max(InlineFinite(AFragment.FormControlMarginLeft), 0.0f);
  const float mt = std::max(InlineFinite(AFragment.FormControlMarginTop), 0.0f);
  const float mr = std::max(InlineFinite(AFragment.FormControlMarginRight), 0.0f);
  const float mb = std::max(InlineFinite(AFragment.FormControlMarginBottom), 0.0f);
  float size = InlineFinite(AFragment.FontSize);
  if (size <= 0)
    size = InlineFinite(ADefaultFontSize);
  const float lh = std::max(InlineFinite(AFragment.LineHeight), 1.0f);
  THtmlInlineItemMetrics m;
  m.Width = std::max(ml + W + mr, 1.0f);
  m.Height = std::max(mt + H + mb, 1.0f);
  const float raise = std::min(std::max(std::max(size * 0.2f, 1.0f) + std::max((H - lh) * 0.5f, 0.0f), 1.0f), H - 1);
  m.Ascent = mt + H - raise;
  m.Descent = mb + raise +
              std::min(std::max((std::max(InlineFinite(AControlLineHeight), lh) - H) * 0.5f, 0.0f), 2.0f);
  if (!std::isfinite(m.Width) || !std::isfinite(m.Height) || !std::isfinite(m.Ascent) || !std::isfinite(m.Descent))
    m = THtmlInlineItemMetrics{1, 1, 1, 0};
  return m;
}

// ---------------------------------------------------------------------------------------------
// Bidi context

void THtmlInlineBidiContext::Reset(int AParagraphDirection)
{
  FStack.clear();
  FParagraphDirection = AParagraphDirection;
  FBaseLevel = AParagraphDirection == 2 ? 1 : 0;
  FOverflowIsolates = 0;
  FOverflowEmbeddings = 0;
}

int THtmlInlineBidiContext::TopDirection() const
{
  return FStack.empty() ? 0 : InlineDirOf(FStack.back().TextDirection);
}

void THtmlInlineBidiContext::ApplyControl(char32_t AControl, int AFsiDirection)
{
  auto push = [&](THtmlUnicodeBidiKind AKind, int ADirection, bool AIsolate) {
    const int level = InlineNextLevel(TopLevel(), ADirection);
    if (level > KHtmlBidiMaxDepth || FOverflowIsolates > 0 || FOverflowEmbeddings > 0) {
      if (AIsolate)
        ++FOverflowIsolates;
      else if (FOverflowIsolates == 0)
        ++FOverflowEmbeddings;
      return;
    }
    THtmlBidiStackEntry e;
    e.UnicodeBidiKind = AKind;
    e.TextDirection = ADirection == 2 ? THtmlTextDirectionKind::mtdRtl : THtmlTextDirectionKind::mtdLtr;
    e.IsIsolate = AIsolate;
    e.EmbeddingLevel = level;
    FStack.push_back(e);
  };
  switch (AControl) {
  case 0x202A: push(THtmlUnicodeBidiKind::mubEmbed, 1, false); break;
  case 0x202B: push(THtmlUnicodeBidiKind::mubEmbed, 2, false); break;
  case 0x202D: push(THtmlUnicodeBidiKind::mubBidiOverride, 1, false); break;
  case 0x202E: push(THtmlUnicodeBidiKind::mubBidiOverride, 2, false); break;
  case 0x2066: push(THtmlUnicodeBidiKind::mubIsolate, 1, true); break;
  case 0x2067: push(THtmlUnicodeBidiKind::mubIsolate, 2, true); break;
  case 0x2068: {
    int d = AFsiDirection;
    if (!d)
      d = TopDirection();
    if (!d)
      d = FParagraphDirection == 2 ? 2 : 1;
    push(THtmlUnicodeBidiKind::mubIsolate, d, true);
    break;
  }
  case 0x202C:
    if (FOverflowIsolates > 0)
      break;
    if (FOverflowEmbeddings > 0) {
      --FOverflowEmbeddings;
      break;
    }
    if (!FStack.empty() && !FStack.back().IsIsolate)
      FStack.pop_back();
    break;
  case 0x2069: {
    if (FOverflowIsolates > 0) {
      --FOverflowIsolates;
      break;
    }
    auto it = std::find_if(FStack.rbegin(), FStack.rend(), [](const THtmlBidiStackEntry &e) { return e.IsIsolate; });
    if (it == FStack.rend())
      break;
    FOverflowEmbeddings = 0;
    FStack.erase(std::prev(it.base()), FStack.end());
    break;
  }
  default:
    break;
  }
}

void THtmlInlineBidiContext::FillToken(THtmlTextLayoutToken &AToken, const THtmlParagraphFragment &AFragment,
                                       const QString &ASegment, int AFragmentFirstStrong) const
{
  const bool special = AFragment.UnicodeBidiKind != THtmlUnicodeBidiKind::mubNormal;
  const int fragDir = InlineDirOf(AFragment.TextDirection);
  int dir = 0;
  if (special) {
    dir = fragDir;
    if (!dir)
      dir = InlineFirstStrong(ASegment, 0, int(ASegment.size()));
    if (!dir)
      dir = AFragmentFirstStrong;
    if (!dir)
      dir = TopDirection();
  } else {
    dir = TopDirection();
    if (!dir)
      dir = fragDir;
    if (!dir)
      dir = InlineFirstStrong(ASegment, 0, int(ASegment.size()));
    if (!dir)
      dir = AFragmentFirstStrong;
    if (!dir)
      dir = FParagraphDirection == 2 ? 2 : FParagraphDirection == 1 ? 1 : 0;
  }
  AToken.TextDirection = THtmlTextDirectionKind(dir);
  AToken.UnicodeBidiKind =
      special ? AFragment.UnicodeBidiKind : (FStack.empty() ? THtmlUnicodeBidiKind::mubNormal : FStack.back().UnicodeBidiKind);
  int hint = TopLevel();
  if (special)
    hint = std::min(InlineNextLevel(hint, dir == 2 ? 2 : 1), KHtmlBidiMaxDepth);
  AToken.EmbeddingLevelHint = hint;
  AToken.BidiContextDepth = Depth() + (special ? 1 : 0);
}

QHash<int, int> FindFirstStrongIsolateDirections(const QString &AText)
{
  QHash<int, int> out;
  struct TOpen {
    int FsiOffset; // -1 for LRI/RLI
    bool Found;
  };
  std::vector<TOpen> open;
  for (int i = 0; i < AText.size();) {
    int l = 1;
    const char32_t c = InlineCodePointAt(AText, i, l);
    if (c == 0x2066 || c == 0x2067 || c == 0x2068) {
      if (c == 0x2068)
        out.insert(i, 0);
      open.push_back({c == 0x2068 ? i : -1, false});
    } else if (c == 0x2069) {
      if (!open.empty())
        open.pop_back();
    } else if (!open.empty() && open.back().FsiOffset >= 0 && !open.back().Found) {
      const THtmlBidiTokenClass k = BidiClassOfCodePoint(c);
      if (k == hbtcStrongLtr || k == hbtcStrongRtl || k == hbtcArabicLetter) {
        out[open.back().FsiOffset] = k == hbtcStrongLtr ? 1 : 2;
        open.back().Found = true;
      }
    }
    i += l;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Line boxes and tabs

THtmlLineBox LineBoxAt(const TRectF &ARect, const THtmlTextFlowExclusions &AExclusions, float AY, float AHeight,
                       bool AFirstLine, float ATextIndent)
{
  THtmlLineBox b;
  b.Left = InlineFinite(ARect.Left);
  b.Right = InlineFinite(ARect.Right);
  const float bandBottom = AY + std::max(InlineFinite(AHeight), 0.0f);
  for (const TRectF &r : AExclusions.LeftRects)
    if (InlineRectFinite(r) && r.Bottom > AY && r.Top < bandBottom)
      b.Left = std::max(b.Left, r.Right);
  for (const TRectF &r : AExclusions.RightRects)
    if (InlineRectFinite(r) && r.Bottom > AY && r.Top < bandBottom)
      b.Right = std::min(b.Right, r.Left);
  const float indent = InlineFinite(ATextIndent);
  if (AFirstLine && indent != 0) {
    const float width = b.Right - b.Left;
    b.Left = std::min(b.Left + std::min(indent, std::max(width - 12, 0.0f)), b.Right - 12);
  }
  b.Width = std::max(b.Right - b.Left, 20.0f);
  return b;
}

float NextTabStop(float AX, float AIntervalPx, float APositionPx)
{
  AX = InlineFinite(AX);
  float interval = InlineFinite(AIntervalPx);
  if (interval < 8)
    interval = 48;
  const float position = InlineFinite(APositionPx);
  if (position > AX + 0.5f)
    return position;
  float dist = interval - std::fmod(std::max(AX, 0.0f), interval);
  if (dist < 0.5f)
    dist += interval;
  return AX + dist;
}

// ---------------------------------------------------------------------------------------------
// The layout run

namespace {

// What the line keeps beside each token (the tokens themselves sit in a list of their own, so a
// committed line hands them on without another copy).
struct TInlineLineExtra {
  int FragmentOffset = 0; // start of the segment in the fragment text
  int FragmentLength = 0; // code units consumed
  // What the width sums and the placement read, copied from the token when it joins the line (the
  // width kept equal to its rectangle's): these small records are read instead of the tokens of
  // some hundred bytes, which no longer fit the caches on a line of many thousand.
  float Width = 0;
  float BaselineOffset = 0;
  float ImageOffsetX = 0;
  float ImageOffsetY = 0;
  float Ascent = 0;
  float Descent = 0;
  float TabCap = std::numeric_limits<float>::infinity();
  bool IsTab = false;
  bool IsImage = false;
  bool IsCollapsibleText = false; // collapsible white space that takes the justification's extra
};

struct TInlineLineItem : TInlineLineExtra {
  THtmlTextLayoutToken Token;
};

// What a text token measures, kept per fragment for its repeated texts: the same text in the
// same fragment and direction measures the same, and mail repeats its words and spaces.
struct TInlineMeasured {
  THtmlInlineItemMetrics Metrics;
  QString Family;
  float Size = 0;
  float Width = 0;
  int ClusterCount = 0;
  bool HasComplexClusters = false;
  QString PrimaryScript;
  QString ShapingFontFamily;
  int ShapingRunCount = 0;
  QString ShapingRunSignature;
  bool NeedsComplexShaping = false;
};
// Keyed by the text, the token direction and the measuring style (0 within one fragment); the key
// shares the segment's string.
struct TInlineMeasuredKey {
  QString Text;
  int Direction = 0;
  quint64 Style = 0;
  bool operator==(const TInlineMeasuredKey &) const = default;
};
size_t qHash(const TInlineMeasuredKey &AKey, size_t ASeed = 0)
{
  return qHashMulti(ASeed, AKey.Text, AKey.Direction, AKey.Style);
}
using TInlineMeasuredMemo = QHash<TInlineMeasuredKey, TInlineMeasured>;

// What a word's measurement reads beside its text and direction: the fragment's font fields, line
// height, letter spacing and tab flag, and the layout's default font. Floats compare by their bits,
// so equal records measure alike.
struct TInlineMeasureStyle {
  QString FontFamily;
  QString DefaultFontFamily;
  uint32_t FontSize = 0;
  uint32_t DefaultFontSize = 0;
  uint32_t LineHeight = 0;
  uint32_t LetterSpacing = 0;
  uint8_t FontStyles = 0;
  bool IsTabStop = false;
  bool operator==(const TInlineMeasureStyle &) const = default;
};
size_t qHash(const TInlineMeasureStyle &S, size_t ASeed = 0)
{
  return qHashMulti(ASeed, S.FontFamily, S.DefaultFontFamily, S.FontSize, S.DefaultFontSize, S.LineHeight,
                    S.LetterSpacing, S.FontStyles, S.IsTabStop);
}

// The words measured while a THtmlInlineMeasureScope is open on this thread. Style numbers are
// never reused, so a fragment that still holds one after the memo was emptied only misses.
struct TInlineScopeMemo {
  IHtmlTextLayoutMetrics *Metrics = nullptr;
  TInlineMeasuredMemo Words;
  QHash<TInlineMeasureStyle, quint64> Styles;
  quint64 NextStyle = 1;
};
// About 200 bytes a word with its strings: a few MB at most.
constexpr qsizetype KInlineScopeWordLimit = 16384;
constexpr qsizetype KInlineScopeStyleLimit = 4096;
thread_local TInlineScopeMemo *GInlineScopeMemo = nullptr;

quint64 InlineMeasureStyleOf(TInlineScopeMemo &AMemo, const THtmlParagraphFragment &F, float ADefaultFontSize,
                             const QString &ADefaultFontFamily)
{
  if (AMemo.Styles.size() >= KInlineScopeStyleLimit || AMemo.Words.size() >= KInlineScopeWordLimit) {
    AMemo.Styles.clear();
    AMemo.Words.clear();
  }
  TInlineMeasureStyle s;
  s.FontFamily = F.FontFamily;
  s.DefaultFontFamily = ADefaultFontFamily;
  s.FontSize = std::bit_cast<uint32_t>(F.FontSize);
  s.DefaultFontSize = std::bit_cast<uint32_t>(ADefaultFontSize);
  s.LineHeight = std::bit_cast<uint32_t>(F.LineHeight);
  s.LetterSpacing = std::bit_cast<uint32_t>(F.LetterSpacing);
  s.FontStyles = F.FontStyles;
  s.IsTabStop = F.IsTabStop;
  const auto it = AMemo.Styles.constFind(s);
  if (it != AMemo.Styles.constEnd())
    return *it;
  const quint64 id = AMemo.NextStyle++;
  AMemo.Styles.insert(std::move(s), id);
  return id;
}

// The style groups this thread handed out last, the most recent first. A fragment's words take
// one group and its spaces (another script) a second, and a paragraph turns between a few
// fragments' styles: a token finds its group among these and shares it instead of owning a copy
// (some 150 bytes a word). A group is never written once handed out (a writer detaches), so
// keeping it here changes nothing for the tokens holding it.
constexpr int KInlineRecentStyles = 8;
thread_local std::array<THtmlRareFields<THtmlTextLayoutTokenStyle>, KInlineRecentStyles> GInlineRecentStyles;

void ShareInlineTokenStyle(THtmlTextLayoutToken &AToken, const THtmlTextLayoutTokenStyle &AStyle)
{
  auto &recent = GInlineRecentStyles;
  int found = -1;
  for (int i = 0; i < KInlineRecentStyles && found < 0; ++i)
    if (recent[i].IsHeld() && recent[i].Get() == AStyle)
      found = i;
  if (found < 0) {
    AToken.EditStyle() = AStyle;
    found = KInlineRecentStyles - 1;
    recent[found] = AToken.StyleFields;
  } else {
    AToken.StyleFields = recent[found];
  }
  std::rotate(recent.begin(), recent.begin() + found, recent.begin() + found + 1);
}

class TInlineLayout {
public:
  IHtmlTextLayoutMetrics *Metrics = nullptr;
  const THtmlParagraphs *Paragraphs = nullptr;
  TRectF Rect;
  float DefaultFontSize = 0;
  QString DefaultFontFamily;
  TAlphaColor DefaultFontColor = 0;
  THtmlTextAlign TextAlign = THtmlTextAlign::mtaAuto;
  float TextIndent = 0;
  THtmlTextFlowExclusions Exclusions;
  float ControlLineHeight = 0;
  float MaxHeight = 0;

  THtmlTextLayoutTokens Out;
  bool Stopped = false;
  bool Truncated = false;
  THtmlTextLayoutBreakToken BreakToken;
  float Y = 0;

  void Run(bool AHasStart, const THtmlTextLayoutStart &AStart);
  float Height() const { return std::max(Y - Rect.Top, 0.0f); }

private:
  // Line state.
  std::vector<TInlineLineExtra> FLine;
  THtmlTextLayoutTokens FLineTokens;
  // A text token's shaping runs, kept between tokens for their block.
  std::vector<THtmlTextShapingRun> FRuns;
  // The style groups the last text tokens took (a fragment's words and its spaces differ in
  // script): a token of the same fragment whose measurement has the same font and shaping
  // fields takes the same group, without the style record being made and looked for again.
  struct TStyleReuse {
    const THtmlParagraphFragment *Fragment = nullptr;
    QString Family;
    QString PrimaryScript;
    QString ShapingFontFamily;
    uint32_t SizeBits = 0;
    int ShapingRunCount = 0;
    bool NeedsComplexShaping = false;
    THtmlRareFields<THtmlTextLayoutTokenStyle> Group;
  };
  std::array<TStyleReuse, 2> FStyleReuse;
  int FStyleReuseNext = 0;
  float FLineHeight = 0, FLineAscent = 0, FLineDescent = 0;
  bool FFirstLine = true;
  bool FHasStart = false;
  THtmlTextLayoutBreakToken FStart;
  // Width bookkeeping: everything before the last tab, the last tab's place and the content after it.
  float FFixedWidth = 0;
  int FLastTab = -1;
  float FAfterTab = 0;
  float FDecimalAfterTab = -1; // width up to the first "." or "," after the last tab; -1 not found
  int FParagraph = 0;
  int FParagraphDirection = 0;
  bool FLineRtl = false;
  bool FLineBidi = false; // some token of the line may resolve to a level other than 0
  THtmlInlineBidiContext FBidi;
  // Progress in code units (an object or a structural break counts one), for the size the token
  // list is reserved at: the units of the fragments done, where the current fragment started and
  // how far its tokens reach, and the units from the start to the end (0 until first needed).
  qsizetype FUnitsDone = 0;
  qsizetype FFragmentFrom = 0;
  qsizetype FFragmentReach = 0;
  qsizetype FUnitsTotal = 0;
  bool FHasStartPoint = false;
  int FStartParagraph = 0, FStartFragment = 0, FStartOffset = 0;

  // Line break opportunities: no opportunity lies before this index of the line (the search back
  // for one starts no lower than where the last search ended).
  int FBreakSearchFloor = 1;
  enum class TWrap { Committed, Overflow, Stopped };

  void ResetLine();
  bool BreakAllowedAt(int AIndex, const THtmlTextLayoutToken &ANext) const;
  TWrap WrapBefore(const THtmlTextLayoutToken &ANext, float AHeight);
  float TabWidthAt(const THtmlTextLayoutToken &ATab, float ACap, float AX, float AContent, float ADecimal) const;
  float LineWidth() const;
  float LineWidthWith(const THtmlTextLayoutToken &ACandidate) const;
  float DecimalPrefixWidth(const THtmlTextLayoutToken &AToken, bool &AFound) const;
  void RecountTail();
  float RealignTabs();
  THtmlLineBox Box(float AHeight) const;
  void Dodge(float AHeight);
  void Append(TInlineLineItem &&AItem, float AHeight);
  bool CommitLine(bool ALastOfParagraph);
  void ReserveOut(qsizetype AComing);
  void PlaceFragmentText(int AFragmentIndex, const THtmlParagraphFragment &F, int AOffset);
  void PlaceTab(int AFragmentIndex, const THtmlParagraphFragment &F, int AOffset);
  void PlaceObject(int AFragmentIndex, const THtmlParagraphFragment &F);
  bool PlaceText(TInlineLineItem &AItem, const THtmlParagraphFragment &F, const THtmlInlineItemMetrics &AM,
                 const QString &AFamily, float ASize, int &APendingOffset, bool AChunk = false, bool *ARedo = nullptr);
  void MakeTextItemStyle(THtmlTextLayoutToken &t, const THtmlParagraphFragment &F, const TInlineMeasured &measured) const;
  TInlineLineItem MakeTextItem(int AFragmentIndex, const THtmlParagraphFragment &F, const QString &AText,
                               bool AHadIgnorable, int AOffset, int ALength, bool AWhitespace,
                               int AFragmentFirstStrong, THtmlInlineItemMetrics &AM, QString &AFamily, float &ASize,
                               TInlineMeasuredMemo *AMemo = nullptr, quint64 AStyle = 0);
  float MeasureWidth(const THtmlTextLayoutToken &T, const QString &AText) const;
};

void TInlineLayout::ResetLine()
{
  FLine.clear();
  FLineTokens.clear();
  FLineHeight = FLineAscent = FLineDescent = 0;
  FHasStart = false;
  FStart = THtmlTextLayoutBreakToken();
  FFixedWidth = 0;
  FLastTab = -1;
  FAfterTab = 0;
  FDecimalAfterTab = -1;
  FLineBidi = false;
  FBreakSearchFloor = 1;
}

// Whether the line may end after its first AIndex tokens when ANext follows them: the text of the
// last token that is not white space (with a space for the white space after it) against the
// next one's. Images and controls read as an object replacement character, tabs as a tab.
bool TInlineLayout::BreakAllowedAt(int AIndex, const THtmlTextLayoutToken &ANext) const
{
  auto textOf = [](const THtmlTextLayoutToken &T, bool AIsTab) {
    if (AIsTab || T.IsTabStop)
      return QStringLiteral("\t");
    if (T.Kind != THtmlLayoutRunKind::mlrText)
      return QStringLiteral("\uFFFC");
    return T.Text;
  };
  int k = AIndex - 1;
  bool spaces = false;
  while (k >= 0) {
    const THtmlTextLayoutToken &t = FLineTokens[k];
    const bool whitespace = t.Kind == THtmlLayoutRunKind::mlrText && !FLine[size_t(k)].IsTab && !t.IsTabStop &&
                            (t.IsCollapsibleWhitespace || (t.PreserveWhitespace && !t.Text.isEmpty() &&
                                                           t.Text.trimmed().isEmpty()));
    if (!whitespace)
      break;
    spaces = true;
    --k;
  }
  // Where CSS lets words break inside (break-all, anywhere, break-word), two pieces of one
  // fragment may end a line between them.
  if (k >= 0 && !spaces && k == AIndex - 1) {
    const THtmlTextLayoutToken &last = FLineTokens[k];
    const THtmlParagraph &p = (*Paragraphs)[FParagraph];
    if (last.Kind == THtmlLayoutRunKind::mlrText && ANext.Kind == THtmlLayoutRunKind::mlrText &&
        last.SourceParagraphIndex == ANext.SourceParagraphIndex &&
        last.SourceFragmentIndex == ANext.SourceFragmentIndex && last.SourceFragmentIndex >= 0 &&
        last.SourceFragmentIndex < p.Fragments.size() && InlineBreaksInsideWords(p.Fragments[last.SourceFragmentIndex]))
      return true;
  }
  QString before = k >= 0 ? textOf(FLineTokens[k], FLine[size_t(k)].IsTab) : QString();
  if (k >= 0 && (before.isEmpty() || FLineTokens[k].IsStructuralBreak))
    return true;
  if (spaces)
    before += QLatin1Char(' ');
  const QString after = textOf(ANext, false);
  return after.isEmpty() || LineBreakAllowedBetween(before, after);
}

// Ends the line before ANext, which does not fit. Where the pair rules forbid a break there, the
// line ends at its last opportunity and the tokens after it move on with ANext; a line without
// one keeps ANext and overflows.
TInlineLayout::TWrap TInlineLayout::WrapBefore(const THtmlTextLayoutToken &ANext, float AHeight)
{
  const int count = int(FLine.size());
  int at = count;
  if (!BreakAllowedAt(count, ANext)) {
    at = 0;
    for (int k = count - 1; k >= std::max(FBreakSearchFloor, 1); --k) {
      if (FLine[size_t(k)].IsTab)
        break; // a tab's place depends on the line before it: it does not move
      if (BreakAllowedAt(k, FLineTokens[k])) {
        at = k;
        break;
      }
    }
    FBreakSearchFloor = std::max(FBreakSearchFloor, count);
    if (at == 0)
      return TWrap::Overflow;
  }
  std::vector<TInlineLineItem> moved;
  moved.reserve(size_t(count - at));
  for (int k = at; k < count; ++k) {
    TInlineLineItem item;
    static_cast<TInlineLineExtra &>(item) = FLine[size_t(k)];
    item.Token = std::move(FLineTokens[k]);
    moved.push_back(std::move(item));
  }
  if (at < count) {
    FLine.resize(size_t(at));
    FLineTokens.resize(at);
    FLineHeight = FLineAscent = FLineDescent = 0;
    FLineBidi = false;
    for (int k = 0; k < at; ++k) {
      FLineHeight = std::max(FLineHeight, FLineTokens[k].Rect.Height());
      FLineAscent = std::max(FLineAscent, FLine[size_t(k)].Ascent);
      FLineDescent = std::max(FLineDescent, FLine[size_t(k)].Descent);
      FLineBidi = FLineBidi || InlineTokenMayNeedBidi(FLineTokens[k]);
    }
    RecountTail();
  }
  if (!CommitLine(false))
    return TWrap::Stopped;
  for (TInlineLineItem &item : moved) {
    Dodge(item.Token.Rect.Height());
    if (Stopped)
      return TWrap::Stopped;
    const float h = item.Token.Rect.Height();
    Append(std::move(item), h);
  }
  Dodge(AHeight);
  return Stopped ? TWrap::Stopped : TWrap::Committed;
}

float TInlineLayout::TabWidthAt(const THtmlTextLayoutToken &ATab, float ACap, float AX, float AContent,
                                float ADecimal) const
{
  const THtmlTextLayoutToken &t = ATab;
  const float stop = NextTabStop(AX, t.Style().TabIntervalPx, t.Style().TabPositionPx);
  float start = stop;
  switch (t.Style().TabAlignment) {
  case hetaCenter: start = stop - AContent * 0.5f; break;
  case hetaRight: start = stop - AContent; break;
  case hetaDecimal: {
    const float d = ADecimal < 0 ? AContent : ADecimal;
    start = FLineRtl ? stop - (AContent - d) : stop - d;
    break;
  }
  default: break;
  }
  return std::min(std::max(start - AX, 0.0f), ACap);
}

float TInlineLayout::LineWidth() const
{
  if (FLastTab < 0)
    return FAfterTab;
  return FFixedWidth +
         TabWidthAt(FLineTokens[FLastTab], FLine[size_t(FLastTab)].TabCap, FFixedWidth, FAfterTab, FDecimalAfterTab) +
         FAfterTab;
}

// The line width once the candidate is appended: a centred, right or decimal tab re-aligns with
// the candidate as part of its content, so text that hangs left of the stop is not counted twice.
float TInlineLayout::LineWidthWith(const THtmlTextLayoutToken &ACandidate) const
{
  const float w = ACandidate.Rect.Width();
  if (FLastTab < 0)
    return FAfterTab + w;
  const THtmlTextLayoutToken &tab = FLineTokens[FLastTab];
  float decimal = FDecimalAfterTab;
  if (decimal < 0 && tab.Style().TabAlignment == hetaDecimal) {
    bool found = false;
    const float prefix = DecimalPrefixWidth(ACandidate, found);
    if (found)
      decimal = FAfterTab + prefix;
  }
  return FFixedWidth + TabWidthAt(tab, FLine[size_t(FLastTab)].TabCap, FFixedWidth, FAfterTab + w, decimal) + FAfterTab +
         w;
}

float TInlineLayout::MeasureWidth(const THtmlTextLayoutToken &T, const QString &AText) const
{
  const float w = MeasureShapedTextWidth(nullptr, AText, T.Style().FontStyles, InlineDirOf(T.TextDirection), T.Style().LetterSpacing,
                                         T.Style().FontFamily, T.Style().FontSize);
  return std::max(InlineFinite(w), 0.0f);
}

float TInlineLayout::DecimalPrefixWidth(const THtmlTextLayoutToken &AToken, bool &AFound) const
{
  AFound = false;
  if (AToken.Kind != THtmlLayoutRunKind::mlrText)
    return AToken.Rect.Width();
  const qsizetype dot = AToken.Text.indexOf(QLatin1Char('.'));
  const qsizetype comma = AToken.Text.indexOf(QLatin1Char(','));
  qsizetype at = dot < 0 ? comma : comma < 0 ? dot : std::min(dot, comma);
  if (at < 0)
    return AToken.Rect.Width();
  AFound = true;
  return MeasureWidth(AToken, AToken.Text.left(at));
}

// Width after the last tab (and its decimal prefix) from the tokens; used after a join.
void TInlineLayout::RecountTail()
{
  FAfterTab = 0;
  FDecimalAfterTab = -1;
  const bool decimal = FLastTab >= 0 && FLineTokens[FLastTab].Style().TabAlignment == hetaDecimal;
  for (size_t k = size_t(FLastTab + 1); k < FLine.size(); ++k) {
    if (decimal && FDecimalAfterTab < 0) {
      bool found = false;
      const float w = DecimalPrefixWidth(FLineTokens[qsizetype(k)], found);
      if (found)
        FDecimalAfterTab = FAfterTab + w;
    }
    FAfterTab += FLine[k].Width;
  }
}

// Sizes every tab of the line from the content after it; returns the line width.
float TInlineLayout::RealignTabs()
{
  float x = 0;
  for (size_t k = 0; k < FLine.size(); ++k) {
    if (!FLine[k].IsTab) {
      x += FLine[k].Width;
      continue;
    }
    THtmlTextLayoutToken &token = FLineTokens[qsizetype(k)];
    float content = 0, decimal = -1;
    for (size_t m = k + 1; m < FLine.size() && !FLine[m].IsTab; ++m) {
      if (token.Style().TabAlignment == hetaDecimal && decimal < 0) {
        bool found = false;
        const float w = DecimalPrefixWidth(FLineTokens[qsizetype(m)], found);
        if (found)
          decimal = content + w;
      }
      content += FLine[m].Width;
    }
    const float w = TabWidthAt(token, FLine[k].TabCap, x, content, decimal);
    token.Rect.Right = token.Rect.Left + w;
    FLine[k].Width = token.Rect.Width();
    x += w;
  }
  return x;
}

THtmlLineBox TInlineLayout::Box(float AHeight) const
{
  return LineBoxAt(Rect, Exclusions, Y, AHeight, FFirstLine, TextIndent);
}

// A line box too narrow beside floats moves below them. A line that already holds tokens is
// committed first, so nothing placed is lost.
void TInlineLayout::Dodge(float AHeight)
{
  for (int guard = 0; guard <= 2 * (Exclusions.LeftRects.size() + Exclusions.RightRects.size()) + 1 && !Stopped; ++guard) {
    const float h = std::max(AHeight, FLineHeight);
    if (Box(h).Width > 24)
      return;
    float lowest = -std::numeric_limits<float>::infinity();
    const float bandBottom = Y + std::max(h, 0.0f);
    for (const QList<TRectF> *list : {&Exclusions.LeftRects, &Exclusions.RightRects})
      for (const TRectF &r : *list)
        if (InlineRectFinite(r) && r.Bottom > Y && r.Top < bandBottom)
          lowest = std::max(lowest, r.Bottom);
    if (!std::isfinite(lowest))
      return;
    if (!FLine.empty()) {
      if (!CommitLine(false))
        return;
      continue;
    }
    Y = std::max(Y, lowest + 2);
    FFirstLine = false;
    ResetLine();
  }
}

void TInlineLayout::Append(TInlineLineItem &&AItem, float AHeight)
{
  FFragmentReach = std::max<qsizetype>(FFragmentReach, AItem.FragmentOffset + AItem.FragmentLength - FFragmentFrom);
  if (!FHasStart) {
    FHasStart = true;
    FStart.ParagraphIndex = FParagraph;
    FStart.FragmentIndex = AItem.Token.SourceFragmentIndex;
    FStart.FragmentTextOffset = AItem.FragmentOffset;
    FStart.FragmentTextLength = AItem.FragmentLength;
    FStart.TextDirection = AItem.Token.TextDirection;
    FStart.EmbeddingLevelHint = AItem.Token.EmbeddingLevelHint;
    FStart.BidiContextDepth = AItem.Token.BidiContextDepth;
  }
  FLineHeight = std::max(FLineHeight, AHeight);
  FLineAscent = std::max(FLineAscent, AItem.Ascent);
  FLineDescent = std::max(FLineDescent, AItem.Descent);
  const THtmlTextLayoutToken &token = AItem.Token;
  AItem.Width = token.Rect.Width();
  AItem.BaselineOffset = token.BaselineOffset;
  AItem.ImageOffsetX = token.Embed().ImageOffsetX;
  AItem.ImageOffsetY = token.Embed().ImageOffsetY;
  AItem.IsImage = token.Kind == THtmlLayoutRunKind::mlrImage;
  AItem.IsCollapsibleText = token.Kind == THtmlLayoutRunKind::mlrText && token.IsCollapsibleWhitespace;
  FLineBidi = FLineBidi || InlineTokenMayNeedBidi(token);
  if (AItem.IsTab) {
    if (FLastTab >= 0)
      FFixedWidth = LineWidth();
    else
      FFixedWidth = FAfterTab;
    FLastTab = int(FLine.size());
    FAfterTab = 0;
    FDecimalAfterTab = -1;
    FLine.push_back(AItem);
    FLineTokens.append(std::move(AItem.Token));
    return;
  }
  if (FLastTab >= 0 && FLineTokens[FLastTab].Style().TabAlignment == hetaDecimal && FDecimalAfterTab < 0) {
    bool found = false;
    const float w = DecimalPrefixWidth(AItem.Token, found);
    if (found)
      FDecimalAfterTab = FAfterTab + w;
  }
  FAfterTab += AItem.Width;
  FLine.push_back(AItem);
  FLineTokens.append(std::move(AItem.Token));
}

bool TInlineLayout::CommitLine(bool ALastOfParagraph)
{
  if (FLine.empty()) {
    ResetLine();
    return true;
  }
  // 2. Trailing collapsible white space.
  while (FLine.size() > 1) {
    const THtmlTextLayoutToken &last = FLineTokens.last();
    if (last.Kind != THtmlLayoutRunKind::mlrText || !last.IsCollapsibleWhitespace)
      break;
    THtmlTextLayoutToken &prev = FLineTokens[FLineTokens.size() - 2];
    if (prev.Kind == THtmlLayoutRunKind::mlrText && prev.SourceNodeId != 0 && prev.SourceNodeId == last.SourceNodeId &&
        int64_t(prev.SourceTextOffset) + prev.SourceTextLength == last.SourceTextOffset) {
      prev.SourceTextLength += last.SourceTextLength;
      prev.CollapsedTrailingWidth += last.Rect.Width();
    }
    FLine.pop_back();
    FLineTokens.removeLast();
  }
  if (FLine.size() == 1 && FLineTokens[0].IsCollapsibleWhitespace)
    FLineTokens[0].CollapsedTrailingWidth = std::max(FLineTokens[0].Rect.Width() - FLineTokens[0].Rect.Width(), 0.0f);
  // 3. Base direction, tabs, line box. A line of an ltr or neutral paragraph without rtl content
  // or explicit embeddings has base ltr, every level 0 and its logical order; it skips the
  // resolution's passes over its tokens (a line of many thousand tokens no longer fits the caches).
  const bool plain = !FLineBidi && FParagraphDirection != 2;
  int base = plain ? 1 : FParagraphDirection;
  if (base != 1 && base != 2)
    base = ResolveLineBaseDirection(FLineTokens, 0);
  FLineRtl = base == 2;
  const float lineWidth = RealignTabs();
  THtmlTextLayoutTokens tokens = std::move(FLineTokens);
  FLineTokens = THtmlTextLayoutTokens();
  float boxHeight = FLineHeight;
  if (boxHeight <= 0)
    boxHeight = InlineFinite(ControlLineHeight);
  if (boxHeight <= 0)
    boxHeight = HtmlNormalLineHeight(DefaultFontSize);
  const THtmlLineBox box = Box(boxHeight);
  // 4. Alignment.
  THtmlTextAlign align = TextAlign;
  if (align == THtmlTextAlign::mtaAuto)
    align = base == 2 ? THtmlTextAlign::mtaRight : THtmlTextAlign::mtaLeft;
  // 5. Levels and order.
  std::vector<int> order;
  if (!plain) {
    ResolveTokenBidiLevels(tokens, base);
    ReorderTokensVisually(tokens, base, order);
  }
  // 6. Justification.
  float extra = 0;
  if (align == THtmlTextAlign::mtaJustify && !ALastOfParagraph) {
    const int spaces = CountCollapsibleWhitespaceTokens(tokens);
    if (spaces > 0)
      extra = std::max(box.Width - lineWidth, 0.0f) / float(spaces);
  }
  // 7. Start x.
  float x = box.Left;
  if (align == THtmlTextAlign::mtaCenter)
    x += std::max((box.Width - lineWidth) * 0.5f, 0.0f);
  else if (align == THtmlTextAlign::mtaRight)
    x += std::max(box.Width - lineWidth, 0.0f);
  // 8. Line height.
  const float lineHeight = std::max(FLineAscent + FLineDescent, boxHeight);
  // 9. Height limit.
  if (MaxHeight > 0 && Y - Rect.Top + lineHeight > MaxHeight + 0.05f) {
    Stopped = true;
    Truncated = FHasStart;
    BreakToken = FStart;
    return false;
  }
  // 10, 11. Baseline and placement.
  const float baseline = Y + std::max((lineHeight - FLineAscent - FLineDescent) * 0.5f, 0.0f) + FLineAscent;
  bool identity = true;
  for (size_t k = 0; k < order.size() && identity; ++k)
    identity = order[k] == int(k);
  // The placement reads the line's small records and writes only the rectangle and the line
  // fields of each token (a plain line's tokens were made with level 0).
  const qsizetype count = tokens.size();
  if (!identity)
    ReserveOut(count);
  THtmlTextLayoutToken *data = tokens.data();
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype k = identity ? i : order[size_t(i)];
    const TInlineLineExtra &e = FLine[size_t(k)];
    THtmlTextLayoutToken &t = data[k];
    const float w = t.Rect.Width(), h = t.Rect.Height();
    t.LineOriginX = box.Left;
    t.LineAvailableWidth = box.Width;
    const float top = baseline - e.BaselineOffset;
    if (e.IsImage) {
      t.Rect = {x + e.ImageOffsetX, top + e.ImageOffsetY, x + w + e.ImageOffsetX, top + h + e.ImageOffsetY};
      x += w + std::max(e.ImageOffsetX, 0.0f);
    } else {
      t.Rect = {x, top, x + w, top + h};
      x += w;
    }
    if (e.IsCollapsibleText)
      x += extra;
    if (!identity)
      Out.append(std::move(t));
  }
  // A line in logical order hands its list on whole (the first line of a layout without a copy).
  if (identity) {
    if (Out.isEmpty()) {
      Out = std::move(tokens);
      // The block went on with the tokens: the next line gets one of this line's size instead of
      // growing from nothing, token by token, through ever larger blocks.
      tokens.reserve(count);
    } else {
      ReserveOut(tokens.size());
      Out.append(std::move(tokens));
    }
  }
  // The next line fills the block of this one (its moved-from tokens go now).
  tokens.clear();
  FLineTokens = std::move(tokens);
  // 12.
  Y += lineHeight;
  FFirstLine = false;
  ResetLine();
  return true;
}

// Room in the layout's token list for ACount more. When it must grow, it grows once to the tokens
// the rest of the text will make at the rate seen so far (an eighth more for safety), never beyond
// one token per unit left: the list of a long paragraph is then not moved through a dozen ever
// larger blocks (on a list larger than the caches each move reads and writes all of it again).
void TInlineLayout::ReserveOut(qsizetype ACount)
{
  const qsizetype need = Out.size() + ACount;
  if (need <= Out.capacity())
    return;
  if (FUnitsTotal == 0) {
    const THtmlParagraphs &ps = *Paragraphs;
    for (qsizetype pi = FHasStartPoint ? FStartParagraph : 0; pi < ps.size(); ++pi) {
      const THtmlParagraph &p = ps[pi];
      const bool first = FHasStartPoint && pi == FStartParagraph;
      for (qsizetype fi = first ? FStartFragment : 0; fi < p.Fragments.size(); ++fi)
        FUnitsTotal += p.Fragments[fi].Kind == THtmlLayoutRunKind::mlrText ? std::max<qsizetype>(p.Fragments[fi].Text.size(), 1) : 1;
      FUnitsTotal += 1; // the structural break, or the end of the paragraph
    }
    if (FHasStartPoint)
      FUnitsTotal -= FStartOffset;
  }
  const qsizetype done = std::max<qsizetype>(FUnitsDone + FFragmentReach, 1);
  const qsizetype left = std::max<qsizetype>(FUnitsTotal - done, 0);
  const double rate = double(need) / double(done);
  const qsizetype expected = std::min<qsizetype>(qsizetype(rate * double(left) * 1.125) + 16, left + 16);
  Out.reserve(std::max(need + expected, need + need / 4));
}

TInlineLineItem TInlineLayout::MakeTextItem(int AFragmentIndex, const THtmlParagraphFragment &F, const QString &AText,
                                            bool AHadIgnorable, int AOffset, int ALength, bool AWhitespace,
                                            int AFragmentFirstStrong, THtmlInlineItemMetrics &AM, QString &AFamily,
                                            float &ASize, TInlineMeasuredMemo *AMemo, quint64 AStyle)
{
  TInlineLineItem item;
  THtmlTextLayoutToken &t = item.Token;
  FBidi.FillToken(t, F, AText, AFragmentFirstStrong);
  const int dir = InlineDirOf(t.TextDirection);
  TInlineMeasured fresh;
  const TInlineMeasured *found = nullptr;
  TInlineMeasuredKey key;
  if (AMemo) {
    key = {AText, dir, AStyle};
    const auto hit = AMemo->constFind(key);
    if (hit != AMemo->constEnd())
      found = &*hit;
  }
  if (!found) {
    TInlineMeasured &measured = fresh;
    measured.Metrics = TextItemMetrics(Metrics, F, AText, DefaultFontSize, DefaultFontFamily, &measured.Family, &measured.Size);
    measured.ClusterCount = GraphemeClusterCount(AText);
    measured.HasComplexClusters = HasComplexClusters(AText);
    bool complex = false;
    // The summary's runs are those the shaped width measures over (same text, family and
    // direction): built once for both.
    SummarizeTokenShaping(AText, measured.Family, dir, complex, measured.ShapingRunSignature, measured.ShapingRunCount,
                          measured.ShapingFontFamily, measured.PrimaryScript, &FRuns);
    measured.NeedsComplexShaping = complex || measured.ShapingRunCount > 1;
    if (!F.IsTabStop)
      measured.Width = std::max(InlineFinite(MeasureShapedTextWidthOfRuns(nullptr, AText, FRuns, F.FontStyles,
                                                                          InlineFinite(F.LetterSpacing),
                                                                          measured.Family, measured.Size)),
                                0.0f);
    if (AMemo)
      AMemo->insert(key, measured);
    found = &fresh;
  }
  const TInlineMeasured &measured = *found;
  AM = measured.Metrics;
  AFamily = measured.Family;
  ASize = measured.Size;
  t.Kind = THtmlLayoutRunKind::mlrText;
  t.Text = AText;
  t.SourceParagraphIndex = FParagraph;
  t.SourceFragmentIndex = AFragmentIndex;
  t.SourceNodeId = F.SourceNodeId;
  t.SourceTextOffset = F.SourceTextOffset + AOffset;
  t.SourceTextLength = ALength;
  t.IsEditorPlaceholder = F.IsEditorPlaceholder;
  t.IsTabStop = F.IsTabStop;
  t.PreserveWhitespace = F.PreserveWhitespace;
  t.IsCollapsibleWhitespace = !F.PreserveWhitespace && AWhitespace;
  t.ClusterCount = measured.ClusterCount;
  t.HasComplexClusters = measured.HasComplexClusters;
  t.HasBidiControls = AHadIgnorable;
  t.ShapingRunSignature = measured.ShapingRunSignature;
  // The fragment's fields are those of the same record while the layout runs (the paragraphs
  // are not changed meanwhile), and the default colour is the layout's: the measurement's fields
  // are all that can differ.
  const uint32_t sizeBits = std::bit_cast<uint32_t>(measured.Size);
  bool reused = false;
  for (const TStyleReuse &r : FStyleReuse)
    if (r.Fragment == &F && r.Group.IsHeld() && r.SizeBits == sizeBits && r.ShapingRunCount == measured.ShapingRunCount &&
        r.NeedsComplexShaping == measured.NeedsComplexShaping && r.Family == measured.Family &&
        r.PrimaryScript == measured.PrimaryScript && r.ShapingFontFamily == measured.ShapingFontFamily) {
      t.StyleFields = r.Group;
      reused = true;
      break;
    }
  if (!reused) {
    MakeTextItemStyle(t, F, measured);
    TStyleReuse &r = FStyleReuse[size_t(FStyleReuseNext)];
    FStyleReuseNext ^= 1;
    r.Fragment = &F;
    r.Family = measured.Family;
    r.PrimaryScript = measured.PrimaryScript;
    r.ShapingFontFamily = measured.ShapingFontFamily;
    r.SizeBits = sizeBits;
    r.ShapingRunCount = measured.ShapingRunCount;
    r.NeedsComplexShaping = measured.NeedsComplexShaping;
    r.Group = t.StyleFields;
  }
  t.BaselineOffset = AM.Ascent;
  t.Rect = {0, 0, measured.Width, AM.Height};
  item.FragmentOffset = AOffset;
  item.FragmentLength = ALength;
  item.Ascent = AM.Ascent;
  item.Descent = AM.Descent;
  return item;
}

void TInlineLayout::MakeTextItemStyle(THtmlTextLayoutToken &t, const THtmlParagraphFragment &F,
                                      const TInlineMeasured &measured) const
{
  THtmlTextLayoutTokenStyle style;
  style.TabIntervalPx = F.TabIntervalPx;
  style.TabPositionPx = F.TabPositionPx;
  style.TabAlignment = F.TabAlignment;
  style.TabLeader = F.TabLeader;
  style.PrimaryScript = measured.PrimaryScript;
  style.ShapingFontFamily = measured.ShapingFontFamily;
  style.ShapingRunCount = measured.ShapingRunCount;
  style.NeedsComplexShaping = measured.NeedsComplexShaping;
  style.FontSize = measured.Size;
  style.FontStyles = F.FontStyles;
  style.FontFamily = measured.Family;
  style.FontColor = F.FontColor < 0x01000000u ? DefaultFontColor : F.FontColor;
  style.BackgroundColor = F.BackgroundColor;
  style.StrikeThrough = F.StrikeThrough;
  style.LineHeight = InlineFinite(F.LineHeight);
  style.LetterSpacing = InlineFinite(F.LetterSpacing);
  style.LinkHref = F.LinkHref;
  ShareInlineTokenStyle(t, style);
}

// Steps 1 to 4 of filling for one text segment; false when the segment was dropped. A cut puts
// the rest back by moving APendingOffset.
bool TInlineLayout::PlaceText(TInlineLineItem &AItem, const THtmlParagraphFragment &F, const THtmlInlineItemMetrics &AM,
                              const QString &AFamily, float ASize, int &APendingOffset, bool AChunk, bool *ARedo)
{
  THtmlTextLayoutToken &t = AItem.Token;
  const bool whitespace = t.IsCollapsibleWhitespace || (t.PreserveWhitespace && t.Text.trimmed().isEmpty() && !t.Text.isEmpty());
  Dodge(AM.Height);
  if (Stopped)
    return false;
  // A chunk of a long word stands for the word only on a line that holds something already (it
  // is then committed and cut at the box); on an empty line the whole word is placed.
  if (AChunk && FLine.empty()) {
    if (ARedo)
      *ARedo = true;
    return false;
  }
  // 1.
  if (FLine.empty() && t.IsCollapsibleWhitespace)
    return false;
  const bool italic = (t.Style().FontStyles & KHtmlFontItalic) != 0;
  const float italicExtra = italic ? std::max(ASize * 0.18f, 2.0f) : 0.0f;
  // Cuts the token to the longest prefix of whole clusters whose width fits AAvail (at least one).
  auto cut = [&](float AAvail) {
    const QString text = t.Text;
    std::vector<int> ends; // cluster ends in code units
    for (int i = 0; i < text.size();) {
      i += InlineClusterLength(text, i);
      ends.push_back(std::min<int>(i, int(text.size())));
    }
    if (ends.size() <= 1)
      return;
    size_t lo = 1, hi = ends.size(); // the answer lies in [lo, hi]
    while (lo < hi) {
      const size_t mid = (lo + hi + 1) / 2;
      if (MeasureWidth(t, text.left(ends[mid - 1])) <= AAvail)
        lo = mid;
      else
        hi = mid - 1;
    }
    if (lo >= ends.size())
      return;
    const int keep = ends[lo - 1];
    t.Text = text.left(keep);
    t.SourceTextLength = keep;
    AItem.FragmentLength = keep;
    APendingOffset = AItem.FragmentOffset + keep;
    t.ClusterCount = int(lo);
    t.HasComplexClusters = HasComplexClusters(t.Text);
    const float w = MeasureWidth(t, t.Text);
    t.Rect.Right = t.Rect.Left + w;
  };
  THtmlLineBox box = Box(AM.Height);
  // 2.
  if (InlineBreaksAnywhere(F) && !whitespace && std::max(box.Width - LineWidth(), 2.0f) < t.Rect.Width())
    cut(std::max(box.Width - LineWidth(), 2.0f));
  // 3.
  if (!F.NoWrapText && !whitespace && !FLine.empty() && LineWidthWith(t) + italicExtra > box.Width) {
    bool joined = false;
    TInlineLineExtra &lastItem = FLine.back();
    THtmlTextLayoutToken &last = FLineTokens.last();
    auto near = [](float A, float B) { return std::fabs(A - B) <= 0.05f; };
    if (!lastItem.IsTab && last.Kind == THtmlLayoutRunKind::mlrText && !last.IsCollapsibleWhitespace &&
        !last.HasBidiControls && !t.HasBidiControls && !last.Text.trimmed().isEmpty() &&
        last.Style().FontStyles == t.Style().FontStyles && last.Style().FontFamily == t.Style().FontFamily && last.Style().FontColor == t.Style().FontColor &&
        last.Style().BackgroundColor == t.Style().BackgroundColor && last.Style().LinkHref == t.Style().LinkHref &&
        last.TextDirection == t.TextDirection && last.UnicodeBidiKind == t.UnicodeBidiKind &&
        last.EmbeddingLevelHint == t.EmbeddingLevelHint && last.BidiContextDepth == t.BidiContextDepth &&
        near(last.Style().FontSize, t.Style().FontSize) && near(last.Style().LetterSpacing, t.Style().LetterSpacing) &&
        near(last.Style().LineHeight, t.Style().LineHeight) && last.SourceParagraphIndex == t.SourceParagraphIndex &&
        last.SourceFragmentIndex == t.SourceFragmentIndex && last.SourceNodeId == t.SourceNodeId &&
        lastItem.FragmentOffset + lastItem.FragmentLength == AItem.FragmentOffset) {
      const QString joinedText = last.Text + t.Text;
      const float joinedWidth = MeasureWidth(last, joinedText);
      const float oldWidth = last.Rect.Width();
      if (LineWidth() - oldWidth + joinedWidth <= box.Width + 0.05f) {
        last.Text = joinedText;
        last.Rect.Right = last.Rect.Left + joinedWidth;
        last.SourceTextLength += t.SourceTextLength;
        last.ClusterCount += t.ClusterCount;
        last.HasComplexClusters = HasComplexClusters(joinedText);
        lastItem.FragmentLength += AItem.FragmentLength;
        lastItem.Width = last.Rect.Width();
        FLineBidi = FLineBidi || InlineTokenMayNeedBidi(last);
        lastItem.Ascent = std::max(lastItem.Ascent, AItem.Ascent);
        lastItem.Descent = std::max(lastItem.Descent, AItem.Descent);
        FLineHeight = std::max(FLineHeight, t.Rect.Height());
        RecountTail();
        joined = true;
      }
    }
    if (joined)
      return true;
    const TWrap wrap = WrapBefore(t, AM.Height);
    if (wrap == TWrap::Stopped)
      return false;
    box = Box(AM.Height);
    if (wrap == TWrap::Committed && FLine.empty()) {
      if (t.IsCollapsibleWhitespace)
        return false;
      if (InlineBreaksInsideWords(F) && t.Rect.Width() > box.Width)
        cut(std::max(box.Width, 2.0f));
    }
  }
  // 4.
  Append(std::move(AItem), AM.Height);
  return true;
}

void TInlineLayout::PlaceFragmentText(int AFragmentIndex, const THtmlParagraphFragment &F, int AOffset)
{
  QHash<int, int> fsi;
  bool fsiDone = false;
  int fragmentFirstStrong = -1;
  // Within a scope the words measured in earlier fragments and paragraphs serve this one too.
  TInlineScopeMemo *scope = GInlineScopeMemo && GInlineScopeMemo->Metrics == Metrics ? GInlineScopeMemo : nullptr;
  const quint64 style = scope ? InlineMeasureStyleOf(*scope, F, DefaultFontSize, DefaultFontFamily) : 0;
  TInlineMeasuredMemo localMemo;
  TInlineMeasuredMemo &memo = scope ? scope->Words : localMemo;
  const qsizetype memoLimit = scope ? KInlineScopeWordLimit : 4096;
  int offset = AOffset;
  THtmlLayoutSegment seg;
  // A word that may break inside and follows other content is committed to the next line and
  // cut at the box, the rest going back: measuring and scanning only a chunk of it keeps a word
  // of a megabyte from being read once per line. The chunk stands for the word only when it is
  // wider than the whole rectangle, so the cut falls inside it.
  constexpr int KFirstChunk = 256;
  int chunk = KFirstChunk;
  bool wholeWord = false;
  auto chunking = [&] { return !wholeWord && InlineBreaksInsideWords(F) && !FLine.empty(); };
  while (!Stopped && NextLayoutSegment(F, offset, seg, chunking() ? chunk : 0)) {
    offset = seg.Start + std::max(seg.Length, 1);
    if (seg.IsIgnorable && IsOnlyBidiEmbeddingControls(seg.Text)) {
      for (int i = 0; i < seg.Text.size();) {
        int l = 1;
        const char32_t c = InlineCodePointAt(seg.Text, i, l);
        int fsiDir = 0;
        if (c == 0x2068) {
          if (!fsiDone) {
            fsi = FindFirstStrongIsolateDirections(F.Text);
            fsiDone = true;
          }
          fsiDir = fsi.value(seg.Start + i, 0);
        }
        FBidi.ApplyControl(c, fsiDir);
        i += l;
      }
      continue;
    }
    if (!seg.IsWhitespace && !seg.IsIgnorable) {
      const int scanned = seg.Length;
      seg.Length = SplitSegmentAtDirectionChange(F.Text, seg.Start, seg.Length);
      // A cut by direction inside the chunk is where the whole word is cut too.
      // The segment's text is cut in place rather than copied again.
      if (seg.Length < scanned) {
        seg.IsTruncated = false;
        seg.Text.truncate(seg.Length);
      }
      offset = seg.Start + std::max(seg.Length, 1);
    }
    const QString text = seg.IsWhitespace && !F.PreserveWhitespace ? seg.Text : InlineStripEmbeddingControls(seg.Text);
    const bool hadIgnorable = InlineHasIgnorable(F.Text, seg.Start, seg.Start + seg.Length);
    if (fragmentFirstStrong < 0)
      fragmentFirstStrong = InlineFirstStrong(F.Text, 0, int(F.Text.size()));
    THtmlInlineItemMetrics m;
    QString family;
    float size = 0;
    // The memo stays small: a fragment of distinct words keeps at most a few thousand of them.
    if (memo.size() > memoLimit)
      memo.clear();
    TInlineLineItem item = MakeTextItem(AFragmentIndex, F, text, hadIgnorable, seg.Start, seg.Length, seg.IsWhitespace,
                                        fragmentFirstStrong, m, family, size, seg.IsTruncated ? nullptr : &memo, style);
    // The widest box a line can get: the rectangle (at least 20), widened by a negative indent.
    const float widestBox = std::max(Rect.Width(), 20.0f) + std::fabs(TextIndent);
    if (seg.IsTruncated && !(item.Token.Rect.Width() > widestBox)) {
      // Narrower than the rectangle: a longer chunk (the word's cost stays linear).
      chunk = chunk > (1 << 28) ? 0 : chunk * 4;
      offset = seg.Start;
      continue;
    }
    wholeWord = false;
    chunk = KFirstChunk;
    int pending = offset;
    bool redo = false;
    PlaceText(item, F, m, family, size, pending, seg.IsTruncated, &redo);
    if (redo) {
      wholeWord = true;
      offset = seg.Start;
      continue;
    }
    offset = pending;
  }
}

void TInlineLayout::PlaceTab(int AFragmentIndex, const THtmlParagraphFragment &F, int AOffset)
{
  if (AOffset >= F.Text.size() && !F.Text.isEmpty())
    return;
  THtmlInlineItemMetrics m;
  QString family;
  float size = 0;
  const QString text = InlineStripEmbeddingControls(F.Text.mid(AOffset));
  TInlineLineItem item = MakeTextItem(AFragmentIndex, F, text, InlineHasIgnorable(F.Text, AOffset, int(F.Text.size())), AOffset,
                                      int(F.Text.size()) - AOffset, false, InlineFirstStrong(F.Text, 0, int(F.Text.size())),
                                      m, family, size);
  item.IsTab = true;
  item.Token.IsCollapsibleWhitespace = false;
  Dodge(m.Height);
  if (Stopped)
    return;
  THtmlLineBox box = Box(m.Height);
  float x = LineWidth();
  float w = NextTabStop(x, F.TabIntervalPx, F.TabPositionPx) - x;
  if (!FLine.empty() && box.Width < x + w) {
    if (!CommitLine(false))
      return;
    Dodge(m.Height);
    if (Stopped)
      return;
    box = Box(m.Height);
    x = 0;
    item.TabCap = box.Width;
    w = std::min(NextTabStop(0, F.TabIntervalPx, F.TabPositionPx), box.Width);
  }
  item.Token.Rect.Right = item.Token.Rect.Left + std::max(w, 0.0f);
  Append(std::move(item), m.Height);
}

void TInlineLayout::PlaceObject(int AFragmentIndex, const THtmlParagraphFragment &F)
{
  TInlineLineItem item;
  THtmlTextLayoutToken &t = item.Token;
  const bool image = F.Kind == THtmlLayoutRunKind::mlrImage;
  const THtmlLineBox first = Box(0);
  THtmlInlineItemMetrics m =
      image ? ImageItemMetrics(Metrics, F, first.Width) : FormControlItemMetrics(F, DefaultFontSize, ControlLineHeight);
  t.Kind = F.Kind;
  t.SourceParagraphIndex = FParagraph;
  t.SourceFragmentIndex = AFragmentIndex;
  t.SourceNodeId = F.SourceNodeId;
  t.SourceTextOffset = F.SourceTextOffset;
  t.SourceTextLength = F.SourceNodeId != 0 ? 1 : F.SourceTextLength;
  t.IsEditorPlaceholder = F.IsEditorPlaceholder;
  FBidi.FillToken(t, F, QString(), 0);
  if (F.Kind != THtmlLayoutRunKind::mlrText && InlineDirOf(F.TextDirection) == 0 &&
      F.UnicodeBidiKind == THtmlUnicodeBidiKind::mubNormal && FBidi.Depth() == 0)
    t.TextDirection = THtmlTextDirectionKind::mtdAuto; // images and controls carry no direction of their own
  t.PreserveWhitespace = true;
  t.ClusterCount = 1;
  THtmlTextLayoutTokenStyle style;
  style.PrimaryScript = QStringLiteral("common");
  style.FontSize = InlineFinite(F.FontSize) > 0 ? F.FontSize : DefaultFontSize;
  style.FontStyles = F.FontStyles;
  style.FontFamily = F.FontFamily;
  style.FontColor = F.FontColor < 0x01000000u ? DefaultFontColor : F.FontColor;
  style.BackgroundColor = F.BackgroundColor;
  style.StrikeThrough = F.StrikeThrough;
  style.LineHeight = InlineFinite(F.LineHeight);
  style.LinkHref = F.LinkHref;
  ShareInlineTokenStyle(t, style);
  THtmlTextLayoutTokenEmbed &embed = t.EditEmbed();
  if (image) {
    embed.ImageKey = F.ImageKey;
    embed.ImageAlt = F.ImageAlt;
    embed.ImageBorderRadius = InlineFinite(F.ImageBorderRadius);
    embed.ImageOffsetX = InlineFinite(F.ImageOffsetX);
    embed.ImageOffsetY = InlineFinite(F.ImageOffsetY);
  } else {
    embed.FormControlKind = F.FormControlKind;
    embed.FormControlKey = F.FormControlKey;
    embed.FormControlMarginLeft = F.FormControlMarginLeft;
    embed.FormControlMarginTop = F.FormControlMarginTop;
    embed.FormControlMarginRight = F.FormControlMarginRight;
    embed.FormControlMarginBottom = F.FormControlMarginBottom;
    embed.FormControlBorderColor = F.FormControlBorderColor;
    embed.FormControlBorderWidth = F.FormControlBorderWidth;
    embed.FormControlBorderRadius = F.FormControlBorderRadius;
    embed.FormControlHasLinearGradient = F.FormControlHasLinearGradient;
    embed.FormControlLinearGradientAngleDeg = F.FormControlLinearGradientAngleDeg;
    embed.FormControlLinearGradientStops = F.FormControlLinearGradientStops;
    embed.FormControlHasShadow = F.FormControlHasShadow;
    embed.FormControlPaddingLeft = F.FormControlPaddingLeft;
    embed.FormControlPaddingTop = F.FormControlPaddingTop;
    embed.FormControlPaddingRight = F.FormControlPaddingRight;
    embed.FormControlPaddingBottom = F.FormControlPaddingBottom;
    embed.FormControlTextAlign = F.FormControlTextAlign;
  }
  t.BaselineOffset = m.Ascent;
  t.Rect = {0, 0, m.Width, m.Height};
  item.FragmentOffset = 0;
  item.FragmentLength = 0;
  item.Ascent = m.Ascent;
  item.Descent = m.Descent;
  Dodge(m.Height);
  if (Stopped)
    return;
  // Images and controls wrap like words (their fragments are no-wrap only inside themselves).
  if (!FLine.empty() && LineWidthWith(t) > Box(m.Height).Width && WrapBefore(t, m.Height) == TWrap::Stopped)
    return;
  Append(std::move(item), m.Height);
}

void TInlineLayout::Run(bool AHasStart, const THtmlTextLayoutStart &AStart)
{
  Y = Rect.Top;
  FFirstLine = true;
  ResetLine();
  const THtmlParagraphs &ps = *Paragraphs;
  int firstParagraph = 0;
  int startFragment = 0, startOffset = 0;
  if (AHasStart) {
    if (AStart.ParagraphIndex < 0 || AStart.ParagraphIndex >= ps.size())
      return;
    firstParagraph = AStart.ParagraphIndex;
    const THtmlParagraph &p = ps[firstParagraph];
    startFragment = std::clamp<int>(AStart.FragmentIndex, 0, int(p.Fragments.size()));
    if (startFragment < p.Fragments.size()) {
      const QString &text = p.Fragments[startFragment].Text;
      const int wanted = std::clamp<int>(AStart.TextOffset, 0, int(text.size()));
      // An offset inside a cluster moves to the cluster's start.
      int at = 0;
      while (at < wanted) {
        const int n = InlineClusterLength(text, at);
        if (at + n > wanted)
          break;
        at += n;
      }
      startOffset = at;
    }
  }
  FHasStartPoint = AHasStart;
  FStartParagraph = firstParagraph;
  FStartFragment = startFragment;
  FStartOffset = startOffset;
  const float gap = std::max(HtmlNormalLineHeight(std::max(InlineFinite(DefaultFontSize), 1.0f)) * 0.5f, 2.0f);
  for (int pi = firstParagraph; pi < ps.size() && !Stopped; ++pi) {
    const THtmlParagraph &p = ps[pi];
    FParagraph = pi;
    FParagraphDirection = InlineDirOf(p.Direction);
    ResetLine();
    FBidi.Reset(FParagraphDirection);
    const bool last = pi == ps.size() - 1;
    if (!p.Fragments.isEmpty() || p.BreakSourceNodeId != 0) {
      const int fromFragment = pi == firstParagraph ? startFragment : 0;
      // Every image and control fragment makes one token, a text fragment about one per run of
      // white space or of other characters: the paragraph's first line reserves that many, so its
      // list is not moved through ever larger blocks token by token (the lines after it append
      // into the layout's block, which is this one when it is the layout's first line). Text runs
      // are counted up to a few hundred tokens; beyond, the layout's list grows at its own rate.
      qsizetype expected = 1;
      for (int fi = fromFragment; fi < p.Fragments.size(); ++fi) {
        const THtmlParagraphFragment &f = p.Fragments[fi];
        expected += f.Kind == THtmlLayoutRunKind::mlrText && expected < KInlineTextRunReserveCap
                        ? InlineTextRunCount(f.Text, pi == firstParagraph && fi == startFragment ? startOffset : 0)
                        : 1;
      }
      FLineTokens.reserve(expected);
      FLine.reserve(size_t(expected));
      for (int fi = fromFragment; fi < p.Fragments.size() && !Stopped; ++fi) {
        const THtmlParagraphFragment &f = p.Fragments[fi];
        const int offset = (pi == firstParagraph && fi == startFragment) ? startOffset : 0;
        FFragmentFrom = offset;
        FFragmentReach = 0;
        if (f.Kind == THtmlLayoutRunKind::mlrText) {
          if (f.IsTabStop)
            PlaceTab(fi, f, offset);
          else
            PlaceFragmentText(fi, f, offset);
        } else if (offset == 0) {
          PlaceObject(fi, f);
        }
        FUnitsDone += f.Kind == THtmlLayoutRunKind::mlrText ? std::max<qsizetype>(f.Text.size() - offset, 1) : 1;
      }
      FFragmentReach = 0;
      FFragmentFrom = 0;
      if (Stopped)
        break;
      if (p.BreakSourceNodeId != 0) {
        THtmlInlineItemMetrics m;
        QString family;
        float size = 0;
        TInlineLineItem item = MakeTextItem(int(p.Fragments.size()), p.BreakStyle, QString(), false, 0, 0, false, 0,
                                            m, family, size);
        THtmlTextLayoutToken &t = item.Token;
        t.IsStructuralBreak = true;
        t.SourceNodeId = p.BreakSourceNodeId;
        t.SourceTextOffset = p.BreakStyle.SourceTextOffset;
        t.SourceTextLength = std::max(p.BreakSourceTextLength, 1);
        t.TextDirection = FParagraphDirection == 2 ? THtmlTextDirectionKind::mtdRtl : THtmlTextDirectionKind::mtdLtr;
        t.ClusterCount = 0;
        t.Rect = {0, 0, 0, m.Height};
        Append(std::move(item), m.Height);
      }
      if (!CommitLine(true))
        break;
      FUnitsDone += 1;
      if (p.BreakKind == THtmlParagraphBreakKind::mpbParagraph && !last)
        Y += gap;
    } else {
      FUnitsDone += 1;
      Y += HtmlNormalLineHeight(DefaultFontSize);
      if (p.BreakKind == THtmlParagraphBreakKind::mpbParagraph && !last)
        Y += gap;
    }
  }
}

} // namespace

void LayoutHtmlParagraphsCore(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphs &AParagraphs, const TRectF &ARect,
                              float ADefaultFontSize, const QString &ADefaultFontFamily, TAlphaColor ADefaultFontColor,
                              THtmlTextAlign ATextAlign, float ATextIndent, const THtmlTextFlowExclusions &AExclusions,
                              float &AHeight, float AControlLineHeight, THtmlTextLayoutTokens &ATokens, bool &ATruncated,
                              THtmlTextLayoutBreakToken &ABreakToken, float AMaxHeight, bool AHasStart,
                              const THtmlTextLayoutStart &AStart)
{
  TInlineLayout l;
  l.Metrics = AMetrics;
  l.Paragraphs = &AParagraphs;
  l.Rect = InlineRectFinite(ARect) ? ARect : TRectF();
  l.DefaultFontSize = HtmlClampFontSizePx(InlineFinite(ADefaultFontSize));
  l.DefaultFontFamily = ADefaultFontFamily;
  l.DefaultFontColor = ADefaultFontColor;
  l.TextAlign = ATextAlign;
  l.TextIndent = InlineFinite(ATextIndent);
  l.Exclusions = AExclusions;
  l.ControlLineHeight = InlineFinite(AControlLineHeight);
  l.MaxHeight = InlineFinite(AMaxHeight);
  l.Run(AHasStart, AStart);
  ATokens = std::move(l.Out);
  ATruncated = l.Truncated;
  ABreakToken = l.Truncated ? l.BreakToken : THtmlTextLayoutBreakToken();
  AHeight = l.Height();
}

void LayoutHtmlParagraphs(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphs &AParagraphs, const TRectF &ARect,
                          float ADefaultFontSize, const QString &ADefaultFontFamily, TAlphaColor ADefaultFontColor,
                          THtmlTextAlign ATextAlign, float ATextIndent, const THtmlTextFlowExclusions &AExclusions,
                          float &AHeight, float AControlLineHeight, THtmlTextLayoutTokens &ATokens)
{
  bool truncated = false;
  THtmlTextLayoutBreakToken breakToken;
  LayoutHtmlParagraphsCore(AMetrics, AParagraphs, ARect, ADefaultFontSize, ADefaultFontFamily, ADefaultFontColor,
                           ATextAlign, ATextIndent, AExclusions, AHeight, AControlLineHeight, ATokens, truncated,
                           breakToken, 0, false, THtmlTextLayoutStart());
}

THtmlInlineMeasureScope::THtmlInlineMeasureScope(IHtmlTextLayoutMetrics *AMetrics)
{
  if (GInlineScopeMemo)
    return;
  GInlineScopeMemo = new TInlineScopeMemo;
  GInlineScopeMemo->Metrics = AMetrics;
  FOwner = true;
}

THtmlInlineMeasureScope::~THtmlInlineMeasureScope()
{
  if (!FOwner)
    return;
  delete GInlineScopeMemo;
  GInlineScopeMemo = nullptr;
}

} // namespace kivHtml
