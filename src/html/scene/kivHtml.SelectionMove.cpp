/*
 * Computes where the active end of a selection goes for one movement code, using just the tokens
 * passed in and keeping no state between calls. MoveTextSelection checks the selection, collapses
 * it or hands the active point to one step function, and builds the new selection from the point
 * it gets back. Cluster and line edge steps compare token rectangles, word steps go through
 * offsets into the joined text, and line and page steps choose a line by its centre y and then the
 * token nearest the goal x. Each step first copies the old point to its result, so a false return
 * leaves that copy.
 */
#include "html/scene/kivHtml.SelectionMove.h"

#include <QStringView>

#include <algorithm>
#include <cmath>
#include <limits>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextScripts.h"

namespace kivHtml {

namespace {

// The result is at least 1 because the scanning loops advance by it and would never end on a
// length of 0.
int SelMoveClusterLength(const QString &AText, int AOffset)
{
  return std::max(GraphemeClusterLengthAt(AText, AOffset + 1), 1);
}

bool SelMoveIsRtl(const THtmlSelectableTextToken &AToken)
{
  return AToken.Direction == THtmlTextDirectionKind::mtdRtl;
}

float SelMoveCentreY(const THtmlSelectableTextToken &AToken)
{
  return (AToken.Rect.Top + AToken.Rect.Bottom) * 0.5f;
}

// Zero inside the range, so a token that spans the goal x cannot lose to one beside it. For a
// range of 100 to 200, a value of 80 gives 20 and 230 gives 30.
float SelMoveAxisDistance(float AValue, float ALow, float AHigh)
{
  if (AValue < ALow)
    return ALow - AValue;
  if (AValue > AHigh)
    return AValue - AHigh;
  return 0;
}

// A position where no cluster can reach across from the left: an ASCII code unit that neither
// follows a zero-width joiner nor is the LF of a CR LF. Scanning forward from there finds the
// same boundaries as scanning from the text's start, so backward steps stay local.
bool SelMoveIsSafeClusterStart(const QString &AText, int APos)
{
  // The start of the text is a boundary by definition. This also ends the backward scan in
  // ClusterBefore and keeps the read at APos - 1 in range.
  if (APos <= 0)
    return true;
  const char16_t c = AText[APos].unicode();
  const char16_t before = AText[APos - 1].unicode();
  return c < 0x80 && before != 0x200D && !(c == u'\n' && before == u'\r');
}

// The target line above (greatest centre y below APivot - 1) or below (smallest above APivot + 1).
bool SelMoveAdjacentLine(const THtmlSelectableTextTokens &ATokens, float APivot, bool AUp, float &ALineY)
{
  bool found = false;
  for (const THtmlSelectableTextToken &token : ATokens) {
    const float cy = SelMoveCentreY(token);
    // The margin of 1 keeps tokens with almost the same centre from counting as another line. With
    // centres 10, 30 and 50 and a pivot of 50, moving up finds 30, not 10.
    if (AUp ? cy < APivot - 1 : cy > APivot + 1) {
      if (!found || (AUp ? cy > ALineY : cy < ALineY)) {
        ALineY = cy;
        found = true;
      }
    }
  }
  return found;
}

// The token of the line at ALineY (centre within 1) horizontally nearest to AX, the earlier on a tie.
int SelMoveNearestOnLine(const THtmlSelectableTextTokens &ATokens, float ALineY, float AX)
{
  int best = -1;
  float bestDx = 0;
  for (int i = 0; i < ATokens.size(); ++i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    if (std::fabs(SelMoveCentreY(token) - ALineY) > 1)
      continue;
    const float dx = SelMoveAxisDistance(AX, token.Rect.Left, token.Rect.Right);
    if (best < 0 || dx < bestDx) {
      best = i;
      bestDx = dx;
    }
  }
  return best;
}

} // namespace

float SelectionPointX(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint)
{
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return 0;
  const THtmlSelectableTextToken &token = ATokens[APoint.TokenIndex];
  const int len = int(token.Text.size());
  if (len == 0)
    return token.Rect.Left;
  // Measured as the caret is drawn, so a line move starts from where the caret stands.
  const double f = SelectionOffsetShare(token, ClampSelectionTextOffset(token.Text, APoint.TextOffset));
  const double w = double(token.Rect.Width());
  // For a token from 100 to 200 and a share of 0.25, left to right gives 125 and right to left
  // gives 175.
  return float(SelMoveIsRtl(token) ? double(token.Rect.Right) - w * f : double(token.Rect.Left) + w * f);
}

// Compares extents rather than centres, so a small token beside a tall one still counts as its
// neighbour. Extents 10 to 30 and 28 to 50 overlap by 2 and share a line; with 29.5 to 50 the
// overlap is 0.5 and they do not.
bool TokensShareLine(const THtmlSelectableTextToken &A, const THtmlSelectableTextToken &B)
{
  return std::min(A.Rect.Bottom, B.Rect.Bottom) - std::max(A.Rect.Top, B.Rect.Top) > 1;
}

// Offset 0 lies at the left edge of a left to right token but at the right edge of a right to left
// one. For a right to left text of 3 code units the left edge is therefore offset 3.
int TokenEdgeTextOffset(const THtmlSelectableTextToken &AToken, bool AAtLeft)
{
  return AAtLeft != SelMoveIsRtl(AToken) ? 0 : int(AToken.Text.size());
}

// No separator goes between the texts. Offsets into the result must equal the sums of token
// lengths that GlobalTextOffsetOf and SelectionPointAtGlobalOffset count with.
QString JoinTokenTexts(const THtmlSelectableTextTokens &ATokens)
{
  qsizetype total = 0;
  for (const THtmlSelectableTextToken &token : ATokens)
    total += token.Text.size();
  QString text;
  text.reserve(total);
  for (const THtmlSelectableTextToken &token : ATokens)
    text += token.Text;
  return text;
}

int GlobalTextOffsetOf(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint)
{
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return 0;
  int g = 0;
  for (int i = 0; i < APoint.TokenIndex; ++i)
    g += int(ATokens[i].Text.size());
  return g + ClampSelectionTextOffset(ATokens[APoint.TokenIndex].Text, APoint.TextOffset);
}

// Inverse of GlobalTextOffsetOf except at boundaries, where two points have the same global
// offset. For token lengths 2 and 3, offset 2 is the end of token 0, or the start of token 1 with
// APreferNext. Negative offsets count as 0, and an empty list gives a default point.
THtmlTextSelectionPoint SelectionPointAtGlobalOffset(const THtmlSelectableTextTokens &ATokens, int AOffset,
                                                     bool APreferNext)
{
  THtmlTextSelectionPoint point;
  const int count = int(ATokens.size());
  if (count == 0)
    return point;
  int g = std::max(AOffset, 0);
  for (int i = 0; i < count; ++i) {
    const int len = int(ATokens[i].Text.size());
    // The last token accepts its own end even with APreferNext, as no next token exists to take
    // it.
    if (g < len || (g == len && (!APreferNext || i == count - 1))) {
      point.TokenIndex = i;
      point.TextOffset = g;
      return point;
    }
    g -= len;
  }
  // Reached just for an offset beyond the whole text, which is pinned to the end of the last
  // token.
  point.TokenIndex = count - 1;
  point.TextOffset = int(ATokens[count - 1].Text.size());
  return point;
}

int WordCharacterClass(QStringView ACluster)
{
  if (ACluster.isEmpty())
    return 2;
  // The first code point alone decides the class, so a letter followed by combining marks is
  // classed by the letter. A surrogate pair must be joined first, or its category would be looked
  // up for half a character.
  char32_t cp = ACluster[0].unicode();
  if (ACluster[0].isHighSurrogate() && ACluster.size() > 1 && ACluster[1].isLowSurrogate())
    cp = QChar::surrogateToUcs4(ACluster[0], ACluster[1]);
  // Tab, the line breaks and U+0085 have the control category in Unicode, so the separator
  // categories tested below would miss them.
  if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0)
    return 0;
  const THtmlGeneralCategory category = HtmlGeneralCategoryOf(cp);
  if (category == gcZs || category == gcZl || category == gcZp)
    return 0;
  // Connector punctuation includes the underscore, so a name such as foo_bar is one word.
  if (IsHtmlLetterCategory(category) || IsHtmlMarkCategory(category) || IsHtmlNumberCategory(category) ||
      category == gcPc)
    return 1;
  return 2;
}

QStringView ClusterAt(const QString &AText, int AOffset)
{
  if (AOffset < 0 || AOffset >= AText.size())
    return {};
  return QStringView(AText).mid(AOffset, SelMoveClusterLength(AText, AOffset));
}

// Goes back to a safe start and then scans forward, since cluster lengths can only be measured
// forward. For "e" plus U+0301 and offset 2, the scan backs up to 0 and finds one cluster of
// length 2. If AOffset lies inside a cluster, the view is cut at AOffset while AStart is still the
// cluster's start.
QStringView ClusterBefore(const QString &AText, int AOffset, int &AStart)
{
  const int offset = std::clamp(AOffset, 0, int(AText.size()));
  AStart = offset;
  if (offset == 0)
    return {};
  int pos = offset - 1;
  while (!SelMoveIsSafeClusterStart(AText, pos))
    --pos;
  int start = pos;
  while (pos < offset) {
    start = pos;
    pos += SelMoveClusterLength(AText, pos);
  }
  AStart = start;
  return QStringView(AText).mid(start, offset - start);
}

// Gives the start of the next word, or the text's length when none follows. In "foo, bar" offset 1
// passes "oo" and then the comma and space, giving 5.
int NextWordBoundary(const QString &AText, int AOffset)
{
  const int len = int(AText.size());
  int o = std::clamp(AOffset, 0, len);
  if (o < len && WordCharacterClass(ClusterAt(AText, o)) == 1)
    while (o < len && WordCharacterClass(ClusterAt(AText, o)) == 1)
      o += SelMoveClusterLength(AText, o);
  while (o < len && WordCharacterClass(ClusterAt(AText, o)) != 1)
    o += SelMoveClusterLength(AText, o);
  return o;
}

// Passes non-word clusters first and then the word before them, so it stops at a word's start or
// at 0. In "foo, bar" offset 8 gives 5, and offset 5 gives 0.
int PreviousWordBoundary(const QString &AText, int AOffset)
{
  int o = std::clamp(AOffset, 0, int(AText.size()));
  int start = 0;
  while (o > 0 && WordCharacterClass(ClusterBefore(AText, o, start)) != 1)
    o = start;
  while (o > 0 && WordCharacterClass(ClusterBefore(AText, o, start)) == 1)
    o = start;
  return o;
}

bool MoveSelectionPointByCluster(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                                 bool ALeft, THtmlTextSelectionPoint &ANewPoint)
{
  ANewPoint = APoint;
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return false;
  const THtmlSelectableTextToken &current = ATokens[APoint.TokenIndex];
  const bool rtl = SelMoveIsRtl(current);
  // The cluster steps take an offset past the end at the end and one inside a pair to its edges.
  const int stepped = ALeft != rtl ? PreviousClusterBoundary(current.Text, APoint.TextOffset)
                                   : NextClusterBoundary(current.Text, APoint.TextOffset);
  // An unchanged offset means the caret is already at the token's edge in this direction, so
  // another token has to be found.
  if (stepped != APoint.TextOffset) {
    ANewPoint.TextOffset = stepped;
    return true;
  }
  const float x = SelectionPointX(ATokens, APoint);
  int target = -1;
  for (int i = 0; i < ATokens.size(); ++i) {
    if (i == APoint.TokenIndex || !TokensShareLine(current, ATokens[i]))
      continue;
    const TRectF &r = ATokens[i].Rect;
    if (ALeft) {
      // The slack of 0.5 accepts a neighbour whose edge slightly overlaps the caret: at x 100 a
      // right edge of 100.5 still counts. Among the candidates the one closest to the caret wins.
      if (r.Right <= x + 0.5f && (target < 0 || r.Right > ATokens[target].Rect.Right))
        target = i;
    } else if (r.Left >= x - 0.5f && (target < 0 || r.Left < ATokens[target].Rect.Left)) {
      target = i;
    }
  }
  if (target < 0) {
    // Left goes to the end of the line above, right to the start of the line below.
    float lineY = 0;
    if (!SelMoveAdjacentLine(ATokens, SelMoveCentreY(current), ALeft, lineY))
      return false;
    for (int i = 0; i < ATokens.size(); ++i) {
      if (std::fabs(SelMoveCentreY(ATokens[i]) - lineY) > 1)
        continue;
      const TRectF &r = ATokens[i].Rect;
      if (target < 0 || (ALeft ? r.Right > ATokens[target].Rect.Right : r.Left < ATokens[target].Rect.Left))
        target = i;
    }
    if (target < 0)
      return false;
  }
  ANewPoint.TokenIndex = target;
  // The caret enters the target from the side it came from, so moving left lands on its right
  // edge.
  ANewPoint.TextOffset = TokenEdgeTextOffset(ATokens[target], !ALeft);
  return true;
}

bool MoveSelectionPointByWord(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                              bool ALeft, THtmlTextSelectionPoint &ANewPoint)
{
  ANewPoint = APoint;
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return false;
  // Left means forward in a right to left token. Only the direction of the token holding the caret
  // counts, even if the move ends in a token of the other direction.
  const bool forward = ALeft == SelMoveIsRtl(ATokens[APoint.TokenIndex]);
  // Working on the joined text lets a word split over tokens count as one. For "hel" and "lo x" a
  // forward move from the start gives global offset 6, which is offset 3 in token 1.
  const QString text = JoinTokenTexts(ATokens);
  const int g = GlobalTextOffsetOf(ATokens, APoint);
  const int moved = forward ? NextWordBoundary(text, g) : PreviousWordBoundary(text, g);
  if (moved == g)
    return false;
  // At a token boundary a forward move takes the start of the next token and a backward move the
  // end of the earlier one.
  ANewPoint = SelectionPointAtGlobalOffset(ATokens, moved, forward);
  return true;
}

bool MoveSelectionPointToLineEdge(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                                  bool AStart, THtmlTextSelectionPoint &ANewPoint)
{
  ANewPoint = APoint;
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return false;
  const THtmlSelectableTextToken &current = ATokens[APoint.TokenIndex];
  int target = -1;
  for (int i = 0; i < ATokens.size(); ++i) {
    // The current token is let in by index because one no more than 1 px high fails
    // TokensShareLine even against itself. This guarantees that a target is found.
    if (i != APoint.TokenIndex && !TokensShareLine(current, ATokens[i]))
      continue;
    const TRectF &r = ATokens[i].Rect;
    if (target < 0 || (AStart ? r.Left < ATokens[target].Rect.Left : r.Right > ATokens[target].Rect.Right))
      target = i;
  }
  ANewPoint.TokenIndex = target;
  ANewPoint.TextOffset = TokenEdgeTextOffset(ATokens[target], AStart);
  return !(ANewPoint == APoint);
}

bool MoveSelectionPointByLine(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                              bool AUp, float AGoalX, THtmlTextSelectionPoint &ANewPoint)
{
  ANewPoint = APoint;
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return false;
  const float x = AGoalX < 0 ? SelectionPointX(ATokens, APoint) : AGoalX;
  float lineY = 0;
  if (!SelMoveAdjacentLine(ATokens, SelMoveCentreY(ATokens[APoint.TokenIndex]), AUp, lineY))
    return false;
  const int target = SelMoveNearestOnLine(ATokens, lineY, x);
  if (target < 0)
    return false;
  ANewPoint.TokenIndex = target;
  ANewPoint.TextOffset = TokenTextOffsetAtX(ATokens[target], x);
  return true;
}

bool MoveSelectionPointByPage(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelectionPoint &APoint,
                              bool AUp, float APageHeight, float AGoalX, THtmlTextSelectionPoint &ANewPoint)
{
  ANewPoint = APoint;
  if (APoint.TokenIndex < 0 || APoint.TokenIndex >= ATokens.size())
    return false;
  const float x = AGoalX < 0 ? SelectionPointX(ATokens, APoint) : AGoalX;
  const float pivot = SelMoveCentreY(ATokens[APoint.TokenIndex]);
  // A page height of 0 (a viewport not shown yet) still moves at least one line.
  const float step = std::max(APageHeight, 1.0f);
  // The line whose centre is nearest to targetY wins. From 100 with a page of 300, moving down
  // aims at 400 and prefers a centre of 410 to one of 380. Beyond the last line the nearest is the
  // last line itself.
  const float targetY = AUp ? pivot - step : pivot + step;
  bool found = false;
  float lineY = 0;
  float bestDistance = 0;
  for (const THtmlSelectableTextToken &token : ATokens) {
    const float cy = SelMoveCentreY(token);
    // Lines on the wrong side and the caret's own line are dropped before distances are compared,
    // so a short page cannot leave the caret where it is.
    if (!(AUp ? cy < pivot - 1 : cy > pivot + 1))
      continue;
    const float distance = std::fabs(cy - targetY);
    if (!found || distance < bestDistance) {
      found = true;
      lineY = cy;
      bestDistance = distance;
    }
  }
  if (!found)
    return false;
  const int target = SelMoveNearestOnLine(ATokens, lineY, x);
  if (target < 0)
    return false;
  ANewPoint.TokenIndex = target;
  ANewPoint.TextOffset = TokenTextOffsetAtX(ATokens[target], x);
  return true;
}

bool MoveTextSelection(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection, uint8_t AKind,
                       float APageHeight, float AGoalX, THtmlTextSelection &ANewSelection, bool AExtend)
{
  ANewSelection = ASelection;
  const int count = int(ATokens.size());
  // The token accesses below, by the selection's indexes and by count - 1, rely on this check.
  if (!IsTextSelectionValid(ASelection, count))
    return false;
  // The comparison relies on the cluster and word codes being the lowest, 0 to 3. Other codes go
  // on from the active point even when text is selected.
  if (!AExtend && !IsTextSelectionCollapsed(ASelection) && AKind <= KHtmlMoveWordRight) {
    // Without Shift a key first drops the selection: Left to its start, the others to its end.
    THtmlTextSelectionPoint start, end;
    OrderSelectionPoints(ASelection, start, end);
    THtmlTextSelectionPoint point = AKind == KHtmlMoveClusterLeft ? start : end;
    point.TextOffset = ClampSelectionTextOffset(ATokens[point.TokenIndex].Text, point.TextOffset);
    ANewSelection.Anchor = point;
    ANewSelection.Active = point;
    return true;
  }
  const THtmlTextSelectionPoint &active = ASelection.Active;
  THtmlTextSelectionPoint point;
  bool moved = false;
  switch (AKind) {
  case KHtmlMoveClusterLeft:
  case KHtmlMoveClusterRight:
    moved = MoveSelectionPointByCluster(ATokens, active, AKind == KHtmlMoveClusterLeft, point);
    break;
  case KHtmlMoveWordLeft:
  case KHtmlMoveWordRight:
    moved = MoveSelectionPointByWord(ATokens, active, AKind == KHtmlMoveWordLeft, point);
    break;
  case KHtmlMoveLineStart:
  case KHtmlMoveLineEnd:
    moved = MoveSelectionPointToLineEdge(ATokens, active, AKind == KHtmlMoveLineStart, point);
    break;
  case KHtmlMoveLineUp:
  case KHtmlMoveLineDown:
    moved = MoveSelectionPointByLine(ATokens, active, AKind == KHtmlMoveLineUp, AGoalX, point);
    break;
  case KHtmlMovePageUp:
  case KHtmlMovePageDown:
    moved = MoveSelectionPointByPage(ATokens, active, AKind == KHtmlMovePageUp, APageHeight, AGoalX, point);
    break;
  case KHtmlMoveDocumentStart:
    point = THtmlTextSelectionPoint{0, 0};
    moved = !(point == active);
    break;
  case KHtmlMoveDocumentEnd:
    point = THtmlTextSelectionPoint{count - 1, int32_t(ATokens[count - 1].Text.size())};
    moved = !(point == active);
    break;
  default:
    break;
  }
  if (!moved)
    return false;
  // With AExtend the anchor stays and the selection grows or shrinks; without it both ends meet at
  // the new point and form a caret.
  ANewSelection.Active = point;
  if (!AExtend)
    ANewSelection.Anchor = point;
  return true;
}

} // namespace kivHtml
