/*
 * Reads the formatting state of a selection over the token list, recognises a selected image,
 * finds and drags its resize handles, and joins typed UTF-16 units into text. The state queries
 * order the selection's two points and look at the tokens between them; the font and colour ones
 * share one walk whose first token sets the value the later ones are compared with. Hit test and
 * resize take handle positions from the same function, so they agree on where a handle sits.
 * Nothing is kept here between calls: a waiting surrogate half lives in the caller's variable.
 */
#include "html/scene/kivHtml.SelectionFormat.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

namespace {

// The default branch answers for strike-through; GetSelectionInlineFormatState turns away larger
// format values before calling.
bool SelFormatOf(const THtmlSelectableTextToken &AToken, uint8_t AFormat)
{
  switch (AFormat) {
  case KHtmlFormatBold:
    return (AToken.Style().FontStyles & KHtmlFontBold) != 0;
  case KHtmlFormatItalic:
    return (AToken.Style().FontStyles & KHtmlFontItalic) != 0;
  case KHtmlFormatUnderline:
    return (AToken.Style().FontStyles & KHtmlFontUnderline) != 0;
  default:
    return AToken.Style().StrikeThrough;
  }
}

// Calls AVisit for every token that holds the selection (only the caret's token for a collapsed
// one); false for an invalid selection or when no token took part.
bool SelFormatForHoldingTokens(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                               const std::function<void(const THtmlSelectableTextToken &, bool AFirst)> &AVisit)
{
  // Validity comes first because the loop below indexes the list with the points' token indexes
  // unchecked.
  if (!IsTextSelectionValid(ASelection, int(ATokens.size())))
    return false;
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(ASelection, start, end);
  bool any = false;
  for (int i = start.TokenIndex; i <= end.TokenIndex; ++i) {
    if (!TokenHoldsSelection(ATokens, ASelection, i, end, start))
      continue;
    // The flag is true for the first token that takes part, which need not be the one at the start
    // point: a start at the end of its token's text skips that token.
    AVisit(ATokens[i], !any);
    any = true;
  }
  return any;
}

// The point a handle is dragged against: the opposite corner or edge midpoint.
THtmlImageResizeHandle SelFormatOppositeHandle(THtmlImageResizeHandle AHandle)
{
  using H = THtmlImageResizeHandle;
  switch (AHandle) {
  case H::hirhTopLeft: return H::hirhBottomRight;
  case H::hirhTop: return H::hirhBottom;
  case H::hirhTopRight: return H::hirhBottomLeft;
  case H::hirhRight: return H::hirhLeft;
  case H::hirhBottomRight: return H::hirhTopLeft;
  case H::hirhBottom: return H::hirhTop;
  case H::hirhBottomLeft: return H::hirhTopRight;
  case H::hirhLeft: return H::hirhRight;
  default: return H::hirhNone;
  }
}

} // namespace

// Expects AStart and AEnd already ordered, the end passed first, and AIndex between them; an index
// outside that span is not detected. With start (3, 5), end (5, 0) and five letters in token 3,
// neither token 3 (5 < 5) nor token 5 (0 < 0) holds anything, while token 4 does if it has text.
bool TokenHoldsSelection(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection, int AIndex,
                         const THtmlTextSelectionPoint &AEnd, const THtmlTextSelectionPoint &AStart)
{
  if (AIndex < 0 || AIndex >= ATokens.size())
    return false;
  // A caret spans no text, so the offset comparison below would refuse its token; the toolbar
  // state still has to come from there.
  if (IsTextSelectionCollapsed(ASelection))
    return AIndex == ASelection.Active.TokenIndex;
  const int from = AIndex == AStart.TokenIndex ? AStart.TextOffset : 0;
  if (AIndex == AEnd.TokenIndex)
    return from < AEnd.TextOffset;
  return from < ATokens[AIndex].Text.size();
}

bool GetSelectionInlineFormatState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                   uint8_t AFormat, bool &AAll, bool &AAny)
{
  AAll = false;
  AAny = false;
  if (AFormat > KHtmlFormatStrikeThrough || !IsTextSelectionValid(ASelection, int(ATokens.size())))
    return false;
  if (IsTextSelectionCollapsed(ASelection)) {
    AAll = AAny = SelFormatOf(ATokens[ASelection.Active.TokenIndex], AFormat);
    return true;
  }
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(ASelection, start, end);
  // Starts true as the neutral value for the "and" below: a bold token followed by a plain one
  // ends with AAll false and AAny true. It is reset after the loop when no token took part.
  AAll = true;
  bool tookPart = false;
  for (int i = start.TokenIndex; i <= end.TokenIndex; ++i) {
    const THtmlSelectableTextToken &token = ATokens[i];
    const int from = i == start.TokenIndex ? start.TextOffset : 0;
    const int to = i == end.TokenIndex ? end.TextOffset : int(token.Text.size());
    // Tokens touched only at an edge, or without text, must not sway the result.
    if (from >= to)
      continue;
    const bool has = SelFormatOf(token, AFormat);
    AAny = AAny || has;
    AAll = AAll && has;
    tookPart = true;
  }
  if (!tookPart)
    AAll = false;
  return tookPart;
}

// AFamily is the first token's family exactly as stored, even when AMixed is set. Only the
// comparison trims and ignores case, so " Arial" and "arial" are not mixed.
bool GetSelectionFontFamilyState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                 QString &AFamily, bool &AMixed)
{
  AFamily.clear();
  AMixed = false;
  QString trimmed;
  return SelFormatForHoldingTokens(ATokens, ASelection, [&](const THtmlSelectableTextToken &AToken, bool AFirst) {
    if (AFirst) {
      AFamily = AToken.Style().FontFamily;
      trimmed = TrimAscii(AFamily);
    } else if (TrimAscii(AToken.Style().FontFamily).compare(trimmed, Qt::CaseInsensitive) != 0) {
      AMixed = true;
    }
  });
}

// Sizes are compared with the first token's, not with the neighbour's, so small steps cannot add
// up unnoticed: 12, 12.008 and 12.016 are mixed, since the last is 0.016 from the first.
bool GetSelectionFontSizeState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                               float &ASize, bool &AMixed)
{
  ASize = 0;
  AMixed = false;
  return SelFormatForHoldingTokens(ATokens, ASelection, [&](const THtmlSelectableTextToken &AToken, bool AFirst) {
    if (AFirst)
      ASize = AToken.Style().FontSize;
    else if (std::fabs(AToken.Style().FontSize - ASize) > 0.01f)
      AMixed = true;
  });
}

bool GetSelectionFontColorState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                TAlphaColor &AColor, bool &AMixed)
{
  // Stays 0 when the function returns false, so callers need the result to tell that from a real
  // colour value.
  AColor = 0;
  AMixed = false;
  return SelFormatForHoldingTokens(ATokens, ASelection, [&](const THtmlSelectableTextToken &AToken, bool AFirst) {
    if (AFirst)
      AColor = AToken.Style().FontColor;
    else if (AToken.Style().FontColor != AColor)
      AMixed = true;
  });
}

bool GetSelectionBackgroundColorState(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                      TAlphaColor &AColor, bool &AMixed)
{
  AColor = 0;
  AMixed = false;
  return SelFormatForHoldingTokens(ATokens, ASelection, [&](const THtmlSelectableTextToken &AToken, bool AFirst) {
    if (AFirst)
      AColor = AToken.Style().BackgroundColor;
    else if (AToken.Style().BackgroundColor != AColor)
      AMixed = true;
  });
}

bool TryGetSelectedImageToken(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                              uint64_t &ANodeId, TRectF &AImageRect)
{
  ANodeId = 0;
  AImageRect = TRectF();
  if (!IsTextSelectionValid(ASelection, int(ATokens.size())))
    return false;
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(ASelection, start, end);
  // An object's text is the single unit U+FFFC, so offsets 0 to 1 in one token cover it whole. The
  // points are ordered, so a selection made backwards passes too.
  if (start.TokenIndex != end.TokenIndex || start.TextOffset != 0 || end.TextOffset != 1)
    return false;
  const THtmlSelectableTextToken &token = ATokens[start.TokenIndex];
  // The source must also be one unit at offset 0 of a real node, as ANodeId is what the caller
  // gets to identify the image.
  if (!token.IsObject || !token.IsImage || token.SourceNodeId == 0 || token.SourceTextOffset != 0 ||
      token.SourceTextLength != 1)
    return false;
  ANodeId = token.SourceNodeId;
  AImageRect = token.Rect;
  return true;
}

TPointF ImageResizeHandlePoint(const TRectF &ARect, THtmlImageResizeHandle AHandle)
{
  using H = THtmlImageResizeHandle;
  const float cx = (ARect.Left + ARect.Right) * 0.5f;
  const float cy = (ARect.Top + ARect.Bottom) * 0.5f;
  switch (AHandle) {
  case H::hirhTopLeft: return {ARect.Left, ARect.Top};
  case H::hirhTop: return {cx, ARect.Top};
  case H::hirhTopRight: return {ARect.Right, ARect.Top};
  case H::hirhRight: return {ARect.Right, cy};
  case H::hirhBottomRight: return {ARect.Right, ARect.Bottom};
  case H::hirhBottom: return {cx, ARect.Bottom};
  case H::hirhBottomLeft: return {ARect.Left, ARect.Bottom};
  case H::hirhLeft: return {ARect.Left, cy};
  // Without a handle the answer is the rectangle's centre.
  default: return {cx, cy};
  }
}

bool HitTestImageResizeHandle(const TRectF &ARect, const TPointF &APoint, THtmlImageResizeHandle &AHandle)
{
  AHandle = THtmlImageResizeHandle::hirhNone;
  // Written as a negated "greater than" so that NaN edges are refused along with empty and
  // inverted rectangles.
  if (!(ARect.Right > ARect.Left) || !(ARect.Bottom > ARect.Top))
    return false;
  // Relies on the handle values running without gaps from hirhTopLeft to hirhLeft. On a small
  // image the 5-unit zones overlap, and the lowest value wins.
  for (int h = int(THtmlImageResizeHandle::hirhTopLeft); h <= int(THtmlImageResizeHandle::hirhLeft); ++h) {
    const TPointF p = ImageResizeHandlePoint(ARect, THtmlImageResizeHandle(h));
    if (std::fabs(APoint.X - p.X) <= 5 && std::fabs(APoint.Y - p.Y) <= 5) {
      AHandle = THtmlImageResizeHandle(h);
      return true;
    }
  }
  return false;
}

// Scales both sides by one factor, so the proportions hold for edge handles as well. On failure
// ANewRect equals ARect.
bool ResizeImageRectByHandle(const TRectF &ARect, THtmlImageResizeHandle AHandle, const TPointF &APoint,
                             TRectF &ANewRect)
{
  using H = THtmlImageResizeHandle;
  ANewRect = ARect;
  if (AHandle == H::hirhNone || AHandle > H::hirhLeft || !(ARect.Right > ARect.Left) || !(ARect.Bottom > ARect.Top))
    return false;
  const double w = double(ARect.Width());
  const double h = double(ARect.Height());
  const TPointF anchor = ImageResizeHandlePoint(ARect, SelFormatOppositeHandle(AHandle));
  const bool movesLeft = AHandle == H::hirhTopLeft || AHandle == H::hirhBottomLeft || AHandle == H::hirhLeft;
  const bool movesRight = AHandle == H::hirhTopRight || AHandle == H::hirhBottomRight || AHandle == H::hirhRight;
  const bool movesTop = AHandle == H::hirhTopLeft || AHandle == H::hirhTop || AHandle == H::hirhTopRight;
  const bool movesBottom = AHandle == H::hirhBottomLeft || AHandle == H::hirhBottom || AHandle == H::hirhBottomRight;
  // The wanted size is measured from the anchor in the handle's outward direction: dragging a
  // handle past the opposite side asks for the smallest size instead of growing the image again.
  const double gw = movesRight ? double(APoint.X) - anchor.X : movesLeft ? double(anchor.X) - APoint.X : w;
  const double gh = movesBottom ? double(APoint.Y) - anchor.Y : movesTop ? double(anchor.Y) - APoint.Y : h;
  double s;
  // A corner projects the wanted size onto the image's diagonal. For 200 x 100 with a wanted 300 x
  // 100, s = (300 * 200 + 100 * 100) / (200 * 200 + 100 * 100) = 1.4, giving 280 x 140.
  if ((movesLeft || movesRight) && (movesTop || movesBottom))
    s = (gw * w + gh * h) / (w * w + h * h);
  else if (movesTop || movesBottom)
    s = gh / h;
  else
    s = gw / w;
  // The shorter side decides the minimum and the longer one the maximum: 200 x 100 has low = 0.16,
  // that is 32 x 16.
  const double low = std::max(16.0 / h, 16.0 / w);
  const double high = std::min(32767.0 / h, 32767.0 / w);
  if (s > high)
    s = high;
  // The negated test also replaces a NaN factor by the lower bound.
  if (!(s >= low)) // the lower bound wins when the bounds cross
    s = low;
  const double nw = w * s;
  const double nh = h * s;
  const double cx = (double(ARect.Left) + ARect.Right) * 0.5;
  const double cy = (double(ARect.Top) + ARect.Bottom) * 0.5;
  double left, top;
  // The side opposite the handle stays put. An edge handle leaves the other axis centred: pulling
  // the right edge of 200 x 100 to width 300 gives height 150, 25 more above and below.
  if (movesLeft)
    left = double(ARect.Right) - nw;
  else if (movesRight)
    left = ARect.Left;
  else
    left = cx - nw * 0.5;
  if (movesTop)
    top = double(ARect.Bottom) - nh;
  else if (movesBottom)
    top = ARect.Top;
  else
    top = cy - nh * 0.5;
  ANewRect.Left = float(left);
  ANewRect.Top = float(top);
  ANewRect.Right = float(left + nw);
  ANewRect.Bottom = float(top + nh);
  return true;
}

// Returns false only while a high surrogate waits for its partner; otherwise AText holds what to
// insert. APendingHighSurrogate must be kept by the caller between calls and start at 0, meaning
// none. D83D then DE00 gives false, then true with the pair.
bool ComposeTypedCharacter(char16_t ACodeUnit, char16_t &APendingHighSurrogate, QString &AText)
{
  AText.clear();
  const bool high = QChar::isHighSurrogate(ACodeUnit);
  const bool low = QChar::isLowSurrogate(ACodeUnit);
  if (APendingHighSurrogate != 0) {
    const char16_t pending = APendingHighSurrogate;
    // Cleared before branching, so a used half cannot be joined to a later unit.
    APendingHighSurrogate = 0;
    if (low) {
      AText += QChar(pending);
      AText += QChar(ACodeUnit);
      return true;
    }
    // The waiting half has lost its partner and becomes U+FFFD: D83D followed by "a" gives U+FFFD
    // and "a".
    AText += QChar(0xFFFD);
    // A second high surrogate waits for its own partner rather than going into the text alone.
    if (high)
      APendingHighSurrogate = ACodeUnit;
    else
      AText += QChar(ACodeUnit);
    return true;
  }
  if (high) {
    APendingHighSurrogate = ACodeUnit;
    return false;
  }
  // A low half with nothing waiting is replaced, keeping lone surrogates out of the text.
  AText += low ? QChar(0xFFFD) : QChar(ACodeUnit);
  return true;
}

} // namespace kivHtml
