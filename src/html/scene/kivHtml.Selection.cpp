#include "html/scene/kivHtml.Selection.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

// The advance of a token's text before an offset in the token's font, size and styles.
float SelMeasuredAdvance(const THtmlSelectableTextToken &AToken, int AOffset)
{
  const QString text = AOffset >= AToken.Text.size() ? AToken.Text : AToken.Text.left(AOffset);
  return MeasureHtmlTextWidth(nullptr, text, AToken.Style().FontStyles, AToken.Style().FontSize, AToken.Style().FontFamily, 0);
}

bool SelIsMeasured(const THtmlSelectableTextToken &AToken) { return !AToken.IsObject && AToken.Style().FontSize > 0; }

} // namespace

// The share of the token's width that lies in front of an offset (from the logical start). Letters
// differ in width: "Verweis." is not seven eighths "Verweis", so a token that names its font is
// measured; one without a font (or measuring to nothing) falls back to the share of its letters.
double SelectionOffsetShare(const THtmlSelectableTextToken &AToken, int AOffset)
{
  const int len = int(AToken.Text.size());
  if (len == 0 || AOffset <= 0)
    return 0;
  if (AOffset >= len)
    return 1;
  if (SelIsMeasured(AToken)) {
    const float whole = SelMeasuredAdvance(AToken, len);
    if (whole > 0)
      return std::clamp(double(SelMeasuredAdvance(AToken, AOffset)) / double(whole), 0.0, 1.0);
  }
  return double(AOffset) / double(len);
}

namespace {

// The cluster cut at a 0-based offset; a lone surrogate is a cluster of its own, so a step
// always advances and never separates the halves of a pair.
int SelClusterLength(const QString &AText, int AOffset)
{
  return std::max(GraphemeClusterLengthAt(AText, AOffset + 1), 1);
}

bool SelIsRtl(const THtmlSelectableTextToken &AToken)
{
  return AToken.Direction == THtmlTextDirectionKind::mtdRtl;
}

// Left and top inclusive, right and bottom exclusive.
bool SelRectContains(const TRectF &ARect, const TPointF &APoint)
{
  return APoint.X >= ARect.Left && APoint.X < ARect.Right && APoint.Y >= ARect.Top && APoint.Y < ARect.Bottom;
}

// 0 inside [ALow, AHigh], else the distance to the nearer end.
float SelAxisDistance(float AValue, float ALow, float AHigh)
{
  if (AValue < ALow)
    return ALow - AValue;
  if (AValue > AHigh)
    return AValue - AHigh;
  return 0;
}

void SelAppendCrLfOnce(QString &AText)
{
  if (!AText.endsWith(QLatin1String("\r\n")))
    AText += QLatin1String("\r\n");
}

// The selected part [AFrom, ATo) of token AIndex between the ordered points, clamped to its text.
void SelTokenSpan(const THtmlSelectableTextToken &AToken, int AIndex, const THtmlTextSelectionPoint &AStart,
                  const THtmlTextSelectionPoint &AEnd, int &AFrom, int &ATo)
{
  AFrom = AIndex == AStart.TokenIndex ? ClampSelectionTextOffset(AToken.Text, AStart.TextOffset) : 0;
  ATo = AIndex == AEnd.TokenIndex ? ClampSelectionTextOffset(AToken.Text, AEnd.TextOffset) : int(AToken.Text.size());
}

TRectF SelHighlightRect(const THtmlSelectableTextToken &AToken, int AFrom, int ATo)
{
  const TRectF &r = AToken.Rect;
  const double w = double(r.Width());
  const double from = SelectionOffsetShare(AToken, AFrom);
  const double to = SelectionOffsetShare(AToken, ATo);
  TRectF result = r;
  if (SelIsRtl(AToken)) {
    result.Left = float(r.Left + w * (1.0 - to));
    result.Right = float(r.Left + w * (1.0 - from));
  } else {
    result.Left = float(r.Left + w * from);
    result.Right = float(r.Left + w * to);
  }
  return result;
}

} // namespace

void InitTextSelectionPoint(THtmlTextSelectionPoint &APoint)
{
  APoint.TokenIndex = -1;
  APoint.TextOffset = 0;
}

int CompareSelectionPoints(const THtmlTextSelectionPoint &A, const THtmlTextSelectionPoint &B)
{
  if (A.TokenIndex != B.TokenIndex)
    return A.TokenIndex < B.TokenIndex ? -1 : 1;
  if (A.TextOffset != B.TextOffset)
    return A.TextOffset < B.TextOffset ? -1 : 1;
  return 0;
}

void OrderSelectionPoints(const THtmlTextSelection &ASelection, THtmlTextSelectionPoint &AStart,
                          THtmlTextSelectionPoint &AEnd)
{
  if (CompareSelectionPoints(ASelection.Active, ASelection.Anchor) < 0) {
    AStart = ASelection.Active;
    AEnd = ASelection.Anchor;
  } else {
    AStart = ASelection.Anchor;
    AEnd = ASelection.Active;
  }
}

bool IsTextSelectionValid(const THtmlTextSelection &ASelection, int ATokenCount)
{
  return ATokenCount > 0 && ASelection.Anchor.TokenIndex >= 0 && ASelection.Anchor.TokenIndex < ATokenCount &&
         ASelection.Active.TokenIndex >= 0 && ASelection.Active.TokenIndex < ATokenCount;
}

bool IsTextSelectionCollapsed(const THtmlTextSelection &ASelection)
{
  return ASelection.Anchor == ASelection.Active;
}

int ClampSelectionTextOffset(const QString &AText, int AOffset)
{
  const int len = int(AText.size());
  if (AOffset <= 0)
    return 0;
  if (AOffset >= len)
    return len;
  if (AText[AOffset - 1].isHighSurrogate() && AText[AOffset].isLowSurrogate())
    return AOffset - 1;
  return AOffset;
}

int PreviousClusterBoundary(const QString &AText, int AOffset)
{
  const int len = int(AText.size());
  if (AOffset > len)
    return len;
  int result = 0;
  int pos = 0;
  while (pos < AOffset) {
    result = pos;
    pos += SelClusterLength(AText, pos);
  }
  return result;
}

int NextClusterBoundary(const QString &AText, int AOffset)
{
  const int len = int(AText.size());
  int pos = 0;
  while (pos <= AOffset && pos < len)
    pos += SelClusterLength(AText, pos);
  return std::min(pos, len);
}

int NearestClusterBoundary(const QString &AText, int AOffset)
{
  const int len = int(AText.size());
  const int offset = std::clamp(AOffset, 0, len);
  int low = 0;
  int pos = 0;
  while (pos < offset) {
    low = pos;
    pos += SelClusterLength(AText, pos);
  }
  if (pos == offset)
    return offset;
  const int high = std::min(pos, len);
  return (offset - low) <= (high - offset) ? low : high;
}

int TokenTextOffsetAtX(const THtmlSelectableTextToken &AToken, float AX)
{
  const int len = int(AToken.Text.size());
  const float width = AToken.Rect.Width();
  // A rectangle without width (or a NaN one) has no inside to be proportional to.
  if (len == 0 || !(width > 0))
    return 0;
  double t = (double(AX) - double(AToken.Rect.Left)) / double(width);
  if (!(t >= 0))
    t = 0;
  else if (t > 1)
    t = 1;
  if (SelIsRtl(AToken))
    t = 1 - t;
  const float whole = SelIsMeasured(AToken) && len > 1 ? SelMeasuredAdvance(AToken, len) : 0;
  if (whole > 0) {
    // The caret and the highlight stand where the measured text in front of an offset ends, so a
    // click takes the cluster boundary whose measured place lies nearest (the lower one on a tie);
    // by the share of letters a click beside a wide letter landed a letter away from its caret.
    // The advances grow with the offset: the first offset at or past the click is searched.
    const double target = t * double(whole);
    // Each offset is measured once: the ends of the search are usually among its probes.
    QVarLengthArray<std::pair<int, double>, 16> measured;
    auto advance = [&](int AOffset) {
      if (AOffset <= 0)
        return 0.0;
      if (AOffset >= len)
        return double(whole);
      for (const auto &[offset, value] : measured)
        if (offset == AOffset)
          return value;
      const double value = double(SelMeasuredAdvance(AToken, AOffset));
      measured.append({AOffset, value});
      return value;
    };
    int lo = 0;
    int hi = len;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (advance(mid) < target)
        lo = mid + 1;
      else
        hi = mid;
    }
    const int below = lo > 0 ? PreviousClusterBoundary(AToken.Text, lo) : 0;
    const int above = NearestClusterBoundary(AToken.Text, lo) == lo ? lo : NextClusterBoundary(AToken.Text, lo);
    if (below == above)
      return below;
    return target - advance(below) <= advance(above) - target ? below : above;
  }
  // Without a font the letters share the width evenly; halves go to the even neighbour (the
  // default rounding mode).
  const int n = std::clamp(int(std::nearbyint(double(len) * t)), 0, len);
  return NearestClusterBoundary(AToken.Text, n);
}

int TokenTextOffsetAtX(const THtmlSelectableTextToken &AToken, const TPointF &APoint)
{
  return TokenTextOffsetAtX(AToken, APoint.X);
}

bool HitTestSelectableText(const THtmlSelectableTextTokens &ATokens, const TPointF &APoint,
                           THtmlTextSelectionPoint &AResult)
{
  InitTextSelectionPoint(AResult);
  int best = -1;
  float bestDy = 0;
  float bestDx = 0;
  for (int i = 0; i < ATokens.size(); ++i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    if (token.Text.isEmpty())
      continue;
    const TRectF &r = token.Rect;
    if (SelRectContains(r, APoint)) {
      best = i;
      break;
    }
    const float dy = SelAxisDistance(APoint.Y, r.Top, r.Bottom);
    const float dx = SelAxisDistance(APoint.X, r.Left, r.Right);
    if (best < 0 || dy < bestDy - 0.01f || (std::fabs(dy - bestDy) <= 0.01f && dx < bestDx)) {
      best = i;
      bestDy = dy;
      bestDx = dx;
    }
  }
  if (best < 0)
    return false;
  AResult.TokenIndex = best;
  AResult.TextOffset = TokenTextOffsetAtX(ATokens[best], APoint);
  return true;
}

bool NearestSelectableTextPoint(const THtmlSelectableTextTokens &ATokens, const TPointF &APoint,
                                THtmlTextSelectionPoint &AResult)
{
  InitTextSelectionPoint(AResult);
  int best = -1;
  float bestDx = 0;
  for (int i = 0; i < ATokens.size(); ++i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    if (token.Text.isEmpty() || !(APoint.Y >= token.Rect.Top && APoint.Y <= token.Rect.Bottom))
      continue;
    const float dx = SelAxisDistance(APoint.X, token.Rect.Left, token.Rect.Right);
    if (best < 0 || dx < bestDx) {
      best = i;
      bestDx = dx;
    }
  }
  if (best < 0)
    return false;
  AResult.TokenIndex = best;
  AResult.TextOffset = TokenTextOffsetAtX(ATokens[best], APoint);
  return true;
}

void GetSelectedTokenText(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                          QString &AText)
{
  AText.clear();
  if (!IsTextSelectionValid(ASelection, int(ATokens.size())) || IsTextSelectionCollapsed(ASelection))
    return;
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(ASelection, start, end);
  for (int i = start.TokenIndex; i <= end.TokenIndex; ++i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    if (i > start.TokenIndex && (token.StartsTextBlock || token.TableCellBreak < 0))
      SelAppendCrLfOnce(AText);
    // Cells of one row are parted by a TAB each, unless the text already stands at a line start.
    if (i > start.TokenIndex && token.TableCellBreak > 0 && !AText.isEmpty() && !AText.endsWith(QLatin1String("\r\n")))
      AText += QString(token.TableCellBreak, QChar(u'\t'));
    int from, to;
    SelTokenSpan(token, i, start, end, from, to);
    if (from < to) {
      if (token.IsLineBreak)
        AText += QLatin1String("\r\n");
      else if (!token.IsEditorPlaceholder)
        AText += QStringView(token.Text).mid(from, to - from);
    }
    // A cell beside this one is on the same row however its content is aligned.
    if (i < end.TokenIndex && ATokens[i + 1].TableCellBreak <= 0 && ATokens[i + 1].Rect.Top >= token.Rect.Bottom - 1)
      SelAppendCrLfOnce(AText);
  }
}

void GetTextSelectionRects(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                           QList<TRectF> &ARects)
{
  ARects.clear();
  if (!IsTextSelectionValid(ASelection, int(ATokens.size())) || IsTextSelectionCollapsed(ASelection))
    return;
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(ASelection, start, end);
  for (int i = start.TokenIndex; i <= end.TokenIndex; ++i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    if (token.Text.isEmpty())
      continue;
    int from, to;
    SelTokenSpan(token, i, start, end, from, to);
    if (from < to)
      ARects.append(SelHighlightRect(token, from, to));
  }
}

bool TextSelectionContainsPoint(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                const TPointF &APoint)
{
  if (!IsTextSelectionValid(ASelection, int(ATokens.size())) || IsTextSelectionCollapsed(ASelection))
    return false;
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(ASelection, start, end);
  for (int i = start.TokenIndex; i <= end.TokenIndex; ++i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    if (token.Text.isEmpty())
      continue;
    int from, to;
    SelTokenSpan(token, i, start, end, from, to);
    if (from < to && SelRectContains(SelHighlightRect(token, from, to), APoint))
      return true;
  }
  return false;
}

bool GetCaretRect(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection, TRectF &ARect)
{
  ARect = TRectF();
  if (!IsTextSelectionValid(ASelection, int(ATokens.size())) || !IsTextSelectionCollapsed(ASelection))
    return false;
  const THtmlSelectableTextToken &token = ATokens[ASelection.Active.TokenIndex];
  const int len = int(token.Text.size());
  if (len == 0 || !(token.Rect.Height() > 0))
    return false;
  const int o = ClampSelectionTextOffset(token.Text, ASelection.Active.TextOffset);
  // Measured as the highlight is, so a caret and the highlight's end meet.
  const double f = SelectionOffsetShare(token, o);
  const double w = double(token.Rect.Width());
  const bool rtl = SelIsRtl(token);
  double x = rtl ? double(token.Rect.Right) - w * f : double(token.Rect.Left) + w * f;
  // The layout collapsed the token's trailing white space away; the caret after it sits after the
  // space the user typed, not at the glyphs' end.
  if (o == len && len < token.SourceTextLength && token.CollapsedTrailingWidth > 0)
    x += rtl ? -double(token.CollapsedTrailingWidth) : double(token.CollapsedTrailingWidth);
  ARect.Left = float(x - 0.75);
  ARect.Right = float(x + 0.75);
  ARect.Top = token.Rect.Top;
  ARect.Bottom = token.Rect.Bottom;
  return true;
}

namespace {

// The line's end took the white space after this token away: its text is the start of its source
// span, so every place inside the text is the same place in the source. (The end stays ambiguous,
// before or after the vanished space, and keeps meaning after it.)
bool HoldsCollapsedTail(const THtmlSelectableTextToken &AToken)
{
  return AToken.CollapsedTrailingWidth > 0 && AToken.Text.size() < AToken.SourceTextLength;
}

} // namespace

bool TokenSourceTextOffset(const THtmlSelectableTextToken &AToken, int ATextOffset, int &ASourceOffset)
{
  ASourceOffset = 0;
  const int len = int(AToken.Text.size());
  if (ATextOffset < 0 || ATextOffset > len)
    return false;
  const int o = ClampSelectionTextOffset(AToken.Text, ATextOffset);
  if (len == AToken.SourceTextLength || (o < len && HoldsCollapsedTail(AToken))) {
    ASourceOffset = AToken.SourceTextOffset + o;
    return true;
  }
  if (AToken.SourceTextLength != 0 && o != 0) {
    if (o != len)
      return false;
    ASourceOffset = AToken.SourceTextOffset + AToken.SourceTextLength;
    return true;
  }
  ASourceOffset = AToken.SourceTextOffset;
  return true;
}

bool TryGetSelectionSourceRange(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                THtmlTextSourceRange &ARange)
{
  ARange = THtmlTextSourceRange();
  if (!IsTextSelectionValid(ASelection, int(ATokens.size())))
    return false;
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(ASelection, start, end);
  int mapped = 0;
  if (!IsTextSelectionCollapsed(ASelection)) {
    while (start.TokenIndex <= end.TokenIndex) {
      const THtmlSelectableTextToken &token = ATokens[start.TokenIndex];
      if (token.SourceNodeId != 0 && TokenSourceTextOffset(token, start.TextOffset, mapped))
        break;
      start.TokenIndex += 1;
      start.TextOffset = 0;
    }
    while (end.TokenIndex >= start.TokenIndex && end.TokenIndex >= 0) {
      const THtmlSelectableTextToken &token = ATokens[end.TokenIndex];
      if (token.SourceNodeId != 0 && TokenSourceTextOffset(token, end.TextOffset, mapped))
        break;
      end.TokenIndex -= 1;
      end.TextOffset = end.TokenIndex >= 0 ? int(ATokens[end.TokenIndex].Text.size()) : 0;
    }
    if (end.TokenIndex < start.TokenIndex || CompareSelectionPoints(end, start) < 0)
      return false;
  }
  const THtmlSelectableTextToken &first = ATokens[start.TokenIndex];
  const THtmlSelectableTextToken &last = ATokens[end.TokenIndex];
  if (first.SourceNodeId == 0 || last.SourceNodeId == 0)
    return false;
  int startOffset = 0;
  int endOffset = 0;
  if (!TokenSourceTextOffset(first, start.TextOffset, startOffset) ||
      !TokenSourceTextOffset(last, end.TextOffset, endOffset))
    return false;
  ARange.StartNodeId = first.SourceNodeId;
  ARange.StartTextOffset = startOffset;
  ARange.EndNodeId = last.SourceNodeId;
  ARange.EndTextOffset = endOffset;
  return true;
}

namespace {

// The place of a source offset among the tokens of one node. AEachOfNode(f) calls f(i) for every
// token index i of the node in list order until f answers true; the whole list and the node's
// tokens from the index are the same walk, so both give the same place.
template <class TEachOfNode>
bool FindPointForSourceAmong(const THtmlSelectableTextTokens &ATokens, int ASourceOffset, bool APreferNext,
                             THtmlTextSelectionPoint &APoint, uint64_t ANodeId, TEachOfNode &&AEachOfNode)
{
  InitTextSelectionPoint(APoint);
  if (ANodeId == 0 || ASourceOffset < 0)
    return false;
  const int count = int(ATokens.size());
  bool found = false;
  AEachOfNode([&](int i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    const int64_t sourceStart = token.SourceTextOffset;
    const int64_t sourceEnd = sourceStart + token.SourceTextLength;
    if (ASourceOffset < sourceStart || ASourceOffset > sourceEnd)
      return false;
    if (APreferNext && ASourceOffset == sourceEnd && i + 1 < count && ATokens[i + 1].SourceNodeId == ANodeId &&
        ATokens[i + 1].SourceTextOffset == ASourceOffset)
      return false;
    const int len = int(token.Text.size());
    if (len == token.SourceTextLength || (ASourceOffset < sourceStart + len && HoldsCollapsedTail(token))) {
      APoint.TokenIndex = i;
      APoint.TextOffset = int(ASourceOffset - sourceStart);
      return found = true;
    }
    if (ASourceOffset == sourceStart || ASourceOffset == sourceEnd) {
      APoint.TokenIndex = i;
      APoint.TextOffset = ASourceOffset == sourceStart ? 0 : len;
      return found = true;
    }
    return false;
  });
  if (found)
    return true;
  // Before the node's first token: the white space there collapsed away (a text that starts with a
  // blank after a line start, as a break leaves it), so the place is the start of what is shown.
  int first = -1;
  AEachOfNode([&](int i) {
    if (first < 0 || ATokens[i].SourceTextOffset < ATokens[first].SourceTextOffset)
      first = i;
    return false;
  });
  if (first >= 0 && ASourceOffset < ATokens[first].SourceTextOffset) {
    APoint.TokenIndex = first;
    APoint.TextOffset = 0;
    return true;
  }
  return false;
}

} // namespace

bool FindSelectionPointForSource(const THtmlSelectableTextTokens &ATokens, int ASourceOffset, bool APreferNext,
                                 THtmlTextSelectionPoint &APoint, uint64_t ANodeId)
{
  return FindPointForSourceAmong(ATokens, ASourceOffset, APreferNext, APoint, ANodeId, [&](auto &&AVisit) {
    const int count = int(ATokens.size());
    for (int i = 0; i < count; ++i)
      if (ATokens[i].SourceNodeId == ANodeId && AVisit(i))
        return;
  });
}

bool FindSelectionPointForSource(const THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                                 int ASourceOffset, bool APreferNext, THtmlTextSelectionPoint &APoint,
                                 uint64_t ANodeId)
{
  return FindPointForSourceAmong(ATokens, ASourceOffset, APreferNext, APoint, ANodeId, [&](auto &&AVisit) {
    AIndex.ForEachTokenOf(ATokens, ANodeId, AVisit);
  });
}

bool SelectionFromSourceRange(const THtmlSelectableTextTokens &ATokens, const THtmlTextSourceRange &ARange,
                              THtmlTextSelection &ASelection)
{
  InitTextSelectionPoint(ASelection.Anchor);
  InitTextSelectionPoint(ASelection.Active);
  if (!FindSelectionPointForSource(ATokens, ARange.StartTextOffset, true, ASelection.Anchor, ARange.StartNodeId))
    return false;
  const bool collapsed = ARange.StartNodeId == ARange.EndNodeId && ARange.StartTextOffset == ARange.EndTextOffset;
  if (collapsed) {
    ASelection.Active = ASelection.Anchor;
    return true;
  }
  return FindSelectionPointForSource(ATokens, ARange.EndTextOffset, false, ASelection.Active, ARange.EndNodeId);
}

bool SelectionFromSourceRange(const THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                              const THtmlTextSourceRange &ARange, THtmlTextSelection &ASelection)
{
  InitTextSelectionPoint(ASelection.Anchor);
  InitTextSelectionPoint(ASelection.Active);
  if (!FindSelectionPointForSource(ATokens, AIndex, ARange.StartTextOffset, true, ASelection.Anchor,
                                   ARange.StartNodeId))
    return false;
  const bool collapsed = ARange.StartNodeId == ARange.EndNodeId && ARange.StartTextOffset == ARange.EndTextOffset;
  if (collapsed) {
    ASelection.Active = ASelection.Anchor;
    return true;
  }
  return FindSelectionPointForSource(ATokens, AIndex, ARange.EndTextOffset, false, ASelection.Active,
                                     ARange.EndNodeId);
}

// ---------------------------------------------------------------------------------------------
// The token index

namespace {

// The gap between the keys of neighbouring tokens when the list is indexed: a splice gives its new
// tokens keys inside the gap of the tokens it replaced, and an edit replaces an item's tokens
// whole, so a gap shrinks only by splices inside one item's stretch again and again.
constexpr uint64_t KTokenKeyStep = uint64_t(1) << 32;

} // namespace

void THtmlSelectableTokenIndex::Reset()
{
  FBuilt = false;
  FKeys.clear();
  FNodeKeys.clear();
}

void THtmlSelectableTokenIndex::Build(const THtmlSelectableTextTokens &ATokens)
{
  FNodeKeys.clear();
  const qsizetype count = ATokens.size();
  FKeys.resize(count);
  FNodeKeys.reserve(count / 2 + 1);
  for (qsizetype i = 0; i < count; ++i) {
    const uint64_t key = uint64_t(i + 1) * KTokenKeyStep;
    FKeys[i] = key;
    if (const uint64_t node = ATokens.at(i).SourceNodeId; node != 0)
      FNodeKeys[node].append(key);
  }
  FBuilt = true;
}

qsizetype THtmlSelectableTokenIndex::PositionOfKey(uint64_t AKey, qsizetype AAfter) const
{
  // A node's tokens mostly stand side by side.
  const qsizetype next = AAfter + 1;
  if (next < FKeys.size() && FKeys.at(next) == AKey)
    return next;
  const auto from = FKeys.cbegin() + std::max<qsizetype>(next, 0);
  const auto at = std::lower_bound(from, FKeys.cend(), AKey);
  return at != FKeys.cend() && *at == AKey ? qsizetype(at - FKeys.cbegin()) : -1;
}

qsizetype THtmlSelectableTokenIndex::FirstTokenOf(const THtmlSelectableTextTokens &ATokens, uint64_t ANodeId)
{
  qsizetype first = -1;
  ForEachTokenOf(ATokens, ANodeId, [&](int i) {
    first = i;
    return true;
  });
  return first;
}

qsizetype THtmlSelectableTokenIndex::LastTokenOf(const THtmlSelectableTextTokens &ATokens, uint64_t ANodeId)
{
  if (ANodeId == 0)
    return -1;
  EnsureBuilt(ATokens);
  const auto found = FNodeKeys.constFind(ANodeId);
  return found == FNodeKeys.cend() || found->isEmpty() ? -1 : PositionOfKey(found->last(), -1);
}

void SpliceSelectableTokens(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex, qsizetype AAt,
                            qsizetype ARemove, THtmlSelectableTextTokens &&AFresh, float AShiftY)
{
  const qsizetype fresh = AFresh.size();
  const bool indexed = AIndex.FBuilt && AIndex.FKeys.size() == ATokens.size();
  if (AIndex.FBuilt && !indexed)
    AIndex.Reset();
  // The keys of the replaced stretch lie between those of its neighbours (exclusive).
  uint64_t low = 0, high = ~uint64_t(0);
  if (indexed) {
    low = AAt > 0 ? AIndex.FKeys.at(AAt - 1) : 0;
    if (AAt + ARemove < AIndex.FKeys.size())
      high = AIndex.FKeys.at(AAt + ARemove);
    // Each node of the replaced tokens loses its keys inside the stretch, a run of its sorted keys.
    QVarLengthArray<uint64_t, 16> nodes;
    for (qsizetype j = AAt; j < AAt + ARemove; ++j)
      if (const uint64_t node = ATokens.at(j).SourceNodeId; node != 0)
        nodes.append(node);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    for (const uint64_t node : nodes) {
      const auto keys = AIndex.FNodeKeys.find(node);
      if (keys == AIndex.FNodeKeys.end())
        continue;
      const auto from = std::lower_bound(keys->begin(), keys->end(), low + 1);
      keys->erase(from, std::lower_bound(from, keys->end(), high));
      if (keys->isEmpty())
        AIndex.FNodeKeys.erase(keys);
    }
  }

  const auto shifted = [AShiftY](THtmlSelectableTextToken &AToken) {
    AToken.Rect.Top += AShiftY;
    AToken.Rect.Bottom += AShiftY;
  };
  if (fresh > ARemove && AShiftY != 0) {
    // The tail of a long document's list is moved once: each token moves down the list as bytes
    // (the type is relocatable) and down the page as it passes, instead of a move of the whole
    // tail and a second walk over it for the shift.
    static_assert(QTypeInfo<THtmlSelectableTextToken>::isRelocatable);
    const qsizetype grow = fresh - ARemove, oldSize = ATokens.size(), tail = AAt + ARemove;
    ATokens.resize(oldSize + grow);
    THtmlSelectableTextToken *d = ATokens.data();
    std::destroy(d + oldSize, d + oldSize + grow);
    for (qsizetype i = oldSize - 1; i >= tail; --i) {
      std::memcpy(static_cast<void *>(d + i + grow), static_cast<const void *>(d + i), sizeof(THtmlSelectableTextToken));
      shifted(d[i + grow]);
    }
    for (qsizetype j = 0; j < ARemove; ++j)
      d[AAt + j] = std::move(AFresh[j]);
    for (qsizetype j = ARemove; j < fresh; ++j)
      new (d + AAt + j) THtmlSelectableTextToken(std::move(AFresh[j]));
  } else {
    if (fresh > ARemove)
      ATokens.insert(AAt + ARemove, fresh - ARemove, THtmlSelectableTextToken());
    else if (fresh < ARemove)
      ATokens.remove(AAt + fresh, ARemove - fresh);
    for (qsizetype j = 0; j < fresh; ++j)
      ATokens[AAt + j] = std::move(AFresh[j]);
    if (AShiftY != 0) {
      THtmlSelectableTextToken *d = ATokens.data();
      for (qsizetype i = AAt + fresh; i < ATokens.size(); ++i)
        shifted(d[i]);
    }
  }

  if (!indexed)
    return;
  // The new tokens' keys, spread evenly over the gap (past the list's end, one step apart).
  const bool atEnd = high == ~uint64_t(0);
  const uint64_t step = atEnd ? KTokenKeyStep : (high - low) / uint64_t(fresh + 1);
  if (step == 0 || (atEnd && (~uint64_t(0) - low) / KTokenKeyStep <= uint64_t(fresh))) {
    AIndex.Reset();
    return;
  }
  if (fresh > ARemove)
    AIndex.FKeys.insert(AAt + ARemove, fresh - ARemove, 0);
  else if (fresh < ARemove)
    AIndex.FKeys.remove(AAt + fresh, ARemove - fresh);
  QVarLengthArray<std::pair<uint64_t, uint64_t>, 16> added;  // (node, key), in list order
  for (qsizetype j = 0; j < fresh; ++j) {
    const uint64_t key = low + step * uint64_t(j + 1);
    AIndex.FKeys[AAt + j] = key;
    if (const uint64_t node = ATokens.at(AAt + j).SourceNodeId; node != 0)
      added.append({node, key});
  }
  // Every key a node had inside the gap is gone, so a node's new keys go in as one run.
  std::stable_sort(added.begin(), added.end(),
                   [](const auto &A, const auto &B) { return A.first < B.first; });
  for (qsizetype g = 0; g < added.size();) {
    qsizetype e = g;
    while (e < added.size() && added[e].first == added[g].first)
      ++e;
    THtmlSelectableTokenIndex::TKeys &keys = AIndex.FNodeKeys[added[g].first];
    const qsizetype at = std::lower_bound(keys.begin(), keys.end(), low + 1) - keys.begin();
    keys.insert(keys.begin() + at, e - g, 0);
    for (qsizetype k = g; k < e; ++k)
      keys[at + (k - g)] = added[k].second;
    g = e;
  }
}

} // namespace kivHtml
