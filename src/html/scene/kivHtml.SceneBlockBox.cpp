/*
 * Works out where a layout block sits and how large it is, and estimates its height and its
 * narrowest useful width. ResolveBlockBox starts from the block's style and then lets the fragment
 * laid out by the kernel override that where there is one. EstimateBlockHeight takes its content
 * width from there, while EstimateBlockMinWidth goes by table metrics, nested HTML or the words of
 * the text. Both estimates return early when the kernel has a fragment of positive size. The state
 * kept between calls is a small memo of marker widths on each thread.
 */
#include "html/scene/kivHtml.SceneBlockBox.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneFlow.h"
#include "html/scene/kivHtml.SceneIntrinsic.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

using K = THtmlLayoutBlockKind;

bool IsTextBlockKind(THtmlLayoutBlockKind AKind)
{
  return AKind == K::mlbParagraph || AKind == K::mlbHeading || AKind == K::mlbQuote || AKind == K::mlbPreformatted ||
         AKind == K::mlbListItem;
}

TFontStyles BlockFontStyles(const THtmlLayoutBlock &ABlock)
{
  return TFontStyles((ABlock.Bold ? KHtmlFontBold : 0) | (ABlock.Italic ? KHtmlFontItalic : 0) |
                     (ABlock.Underline ? KHtmlFontUnderline : 0));
}

float BlockFontSizeOrDefault(const THtmlLayoutBlock &ABlock) { return ABlock.FontSize > 0 ? ABlock.FontSize : 13.0f; }

// Callers raise an estimate to its floor first and clamp last, so the maximum wins: a floor of 60
// under a maximum of 20 gives 20. A negative maximum counts as 0.
float ClampToBlockMaxHeight(float AHeight, const THtmlLayoutBlock &ABlock)
{
  return ABlock.HasMaxHeightPx ? std::min(std::max(ABlock.MaxHeightPx, 0.0f), AHeight) : AHeight;
}

namespace {

// The items of a list share their marker ("•", "1.") and font, and each item's box asks for the
// marker's width several times a build: through the shared measurement cache (a key formatted
// and hashed per call) that was a tenth of a repeat build of a long mail's scene. The last
// markers measured on the thread are kept with the measurer that measured them (held weakly: a
// measurer replaced since, even at the same address, is another one).
float ListMarkerWidth(const THtmlLayoutBlock &ABlock)
{
  // Holds every input of the measurement next to its result. An input added to the
  // MeasureTextWidth call must be added here and to the comparison too, or a stale width would be
  // returned.
  struct TMemo {
    bool Valid = false;
    bool HadMeasurer = false;
    std::weak_ptr<IHtmlRawTextMeasurer> Measurer;
    QString Text, Family;
    float Size = 0, Spacing = 0;
    TFontStyles Styles = 0;
    float Width = 0;
  };
  // Being thread_local, the memo needs no lock. Its two slots are overwritten in turn.
  thread_local TMemo memo[2];
  thread_local int next = 0;
  const float size = std::max(ABlock.FontSize, 10.0f);
  const TFontStyles styles = BlockFontStyles(ABlock);
  const std::shared_ptr<IHtmlRawTextMeasurer> measurer = HtmlRawTextMeasurer();
  // Sizes are compared by bit pattern, so even a NaN equals itself and can hit.
  const auto bits = [](float AValue) { return std::bit_cast<uint32_t>(AValue); };
  for (const TMemo &m : memo)
    if (m.Valid && m.HadMeasurer == (measurer != nullptr) && (!measurer || m.Measurer.lock() == measurer) &&
        bits(m.Size) == bits(size) && bits(m.Spacing) == bits(ABlock.LetterSpacing) && m.Styles == styles &&
        m.Text == ABlock.ListMarkerText && m.Family == ABlock.FontFamily)
      return m.Width;
  const float width = MeasureTextWidth(ABlock.ListMarkerText, size, styles, ABlock.FontFamily, ABlock.LetterSpacing);
  memo[next] = TMemo{true, measurer != nullptr, measurer, ABlock.ListMarkerText, ABlock.FontFamily, size,
                     ABlock.LetterSpacing, styles, width};
  next ^= 1;
  return width;
}

} // namespace

float ListMarkerGap(const THtmlLayoutBlock &ABlock)
{
  if (ABlock.Kind != K::mlbListItem)
    return 0;
  // An inset of 40 with a marker 12 wide gives 28; no inset with the same marker gives -12. A
  // negative inset counts as 0.
  const float inset = std::max(ABlock.ListContentInset, 0.0f);
  const float marker = ABlock.ListMarkerText.isEmpty() ? 0.0f : ListMarkerWidth(ABlock);
  // A marker wider than the inset hangs out into the list's padding and beyond, as the browser
  // puts it: the words stand at the inset all the same. A list without any inset hangs its markers
  // wholly before the items' box, into a margin or past the edge, as the browser does too.
  return inset - marker;
}

// Each constraint can only raise the result, so the widest one wins. Maximum widths play no part
// here.
float BlockMinimumWidth(const THtmlLayoutBlock &B, float AAvailableWidth)
{
  float w;
  if (B.Kind == K::mlbImage || B.Kind == K::mlbContainer)
    w = B.TableIsPresentation ? 24.0f : 120.0f;
  else if (B.Kind == K::mlbRule)
    w = 40.0f;
  else
    w = B.TableIsPresentation ? 24.0f : 80.0f;
  if (B.MinWidthPx > 0)
    w = std::max(w, B.MinWidthPx);
  if (B.WidthPx > 0)
    w = std::max(w, B.WidthPx);
  // Percentages need a width to refer to and are skipped without one. They go through
  // OuterWidthForBoxSizing with the chrome (50 percent of 600 hands in 300), while the pixel
  // widths above are used as they stand.
  if (AAvailableWidth > 0) {
    const float chrome = BlockHorizontalChrome(B);
    if (B.MinWidthPercent > 0)
      w = std::max(w, OuterWidthForBoxSizing(B.BoxSizingKind, chrome, AAvailableWidth * B.MinWidthPercent / 100));
    if (B.WidthPercent > 0)
      w = std::max(w, OuterWidthForBoxSizing(B.BoxSizingKind, chrome, AAvailableWidth * B.WidthPercent / 100));
  }
  return w;
}

namespace {

enum class TPlaceCase { BothAuto, LeftAuto, RightAuto, ShrinkCenter, ShrinkRight, Start };

// What placing a box needs, gathered once so that ResolveBlockBox can place it again after
// changing its width. A and X describe the whole space; Start and Avail are what indent, margins
// and marker gap leave of it.
struct TBoxFrame {
  const THtmlLayoutBlock *Block = nullptr;
  float A = 0, X = 0, Start = 0, Avail = 0;
  bool Shrink = false;

  // Auto margins come before text alignment, and alignment moves a block only when Shrink is set.
  TPlaceCase Case() const
  {
    const THtmlLayoutBlock &b = *Block;
    if (b.MarginLeftAuto && b.MarginRightAuto)
      return TPlaceCase::BothAuto;
    if (b.MarginLeftAuto)
      return TPlaceCase::LeftAuto;
    if (b.MarginRightAuto)
      return TPlaceCase::RightAuto;
    if (Shrink && b.TextAlign == THtmlTextAlign::mtaCenter)
      return TPlaceCase::ShrinkCenter;
    if (Shrink && b.TextAlign == THtmlTextAlign::mtaRight)
      return TPlaceCase::ShrinkRight;
    return TPlaceCase::Start;
  }

  // The offsets stop at 0, so a box wider than its space is not pushed out to the left.
  float Place(float ABox) const
  {
    const THtmlLayoutBlock &b = *Block;
    switch (Case()) {
    case TPlaceCase::BothAuto: {
      // A row or container that nearly fills the space stays at Start: with A at 600, no margins
      // and a box of 580, the free 20 is under 24. A box of 400 is centred at X + 100.
      const float freeSpace = std::max(A - b.MarginLeft - b.MarginRight - ABox, 0.0f);
      if ((b.Kind == K::mlbTableRow || b.Kind == K::mlbContainer) && freeSpace < 24)
        return Start;
      return X + std::max((A - ABox) * 0.5f, 0.0f);
    }
    case TPlaceCase::LeftAuto:
      return X + std::max(A - b.MarginRight - ABox, 0.0f);
    case TPlaceCase::RightAuto:
      return Start;
    case TPlaceCase::ShrinkCenter:
      return Start + std::max((Avail - ABox) * 0.5f, 0.0f);
    case TPlaceCase::ShrinkRight:
      return Start + std::max(Avail - ABox, 0.0f);
    case TPlaceCase::Start:
      break;
    }
    return Start;
  }
};

} // namespace

// The box is first worked out from the style, then corrected by the kernel's fragment, and last
// adjusted for a list marker. Percentages refer to A, the full width on offer, not to what the
// margins leave of it.
void ResolveBlockBox(const THtmlLayoutBlock &B, const THtmlLayoutKernel &AKernel, int ABlockIndex,
                     float &AContentWidth, float &ABoxWidth, float &ABoxLeft, float A, float X)
{
  const bool presentationRow = B.Kind == K::mlbTableRow && B.TableIsPresentation;
  const bool noIndent = presentationRow || B.Kind == K::mlbImage || B.Kind == K::mlbButton || B.Kind == K::mlbContainer;
  // Level 1 gives 0 and level 3 gives 28; the max keeps level 0 from giving -14.
  const float indent = noIndent ? 0.0f : std::max(float(B.Level) * 14 - 14, 0.0f);
  const float gap = ListMarkerGap(B);
  TBoxFrame f;
  f.Block = &B;
  f.A = A;
  f.X = X;
  f.Start = X + indent + B.MarginLeft + gap;
  // Held at 1 or more, so the widths derived from it stay positive even when margins use up the
  // whole space.
  f.Avail = std::max(A - (f.Start - X) - B.MarginRight, 1.0f);
  // The floors shrink with the space: with 50 available the smallest plain box is 50, not 80.
  const float minBox = B.TableIsPresentation ? std::min(f.Avail, 24.0f) : std::min(f.Avail, 80.0f);
  const float minContent = B.TableIsPresentation ? std::min(f.Avail, 1.0f) : std::min(f.Avail, 40.0f);
  const float chrome = BlockHorizontalChrome(B);
  float minWidth = minBox;
  if (B.MinWidthPercent > 0)
    minWidth = std::max(minWidth, OuterWidthForBoxSizing(B.BoxSizingKind, chrome, A * B.MinWidthPercent / 100));
  if (B.MinWidthPx > 0)
    minWidth = std::max(minWidth, B.MinWidthPx);
  // Such a container may not get narrower than its nested HTML can. Hidden overflow, a percentage
  // width or any maximum width switches this off; a pixel width does not, so the contents can push
  // the box past it.
  if (B.Kind == K::mlbContainer && !IsBlankText(B.NestedHtml) && !B.OverflowHidden && B.WidthPercent <= 0 &&
      B.MaxWidthPx <= 0 && B.MaxWidthPercent <= 0 &&
      (B.PreserveNestedTableMinContent || B.TableIsPresentation ||
       (B.MarginLeftAuto && B.MarginRightAuto && IndexOfAscii(B.NestedHtml, u"<table") >= 0))) {
    float nestedMin = 0, nestedPref = 0;
    ExtractNestedHtmlIntrinsicWidths(BuildBlockInheritedNestedHtml(B), nestedMin, nestedPref);
    minWidth = std::max(minWidth, chrome + nestedMin);
  }
  // A percentage takes precedence over a pixel width. 0 means that neither is set, and the box
  // then fills the available space.
  float explicitW = 0;
  if (B.WidthPercent > 0)
    explicitW = OuterWidthForBoxSizing(B.BoxSizingKind, chrome, A * B.WidthPercent / 100);
  else if (B.WidthPx > 0)
    explicitW = B.WidthPx;
  const float maxPct = B.MaxWidthPercent > 0 ? OuterWidthForBoxSizing(B.BoxSizingKind, chrome, A * B.MaxWidthPercent / 100)
                                             : 0.0f;
  float box = explicitW > 0 ? std::max(minWidth, explicitW) : std::max(minWidth, f.Avail);
  if (B.MaxWidthPx > 0)
    box = std::min(box, B.MaxWidthPx);
  if (maxPct > 0)
    box = std::min(box, maxPct);
  // The minimum is applied again after the maxima and so wins over them, as in CSS: a width of 500
  // with a maximum of 400 and a minimum of 450 goes 500, 400, 450.
  box = std::max(box, minWidth);
  const bool anyWidth = B.WidthPx > 0 || B.WidthPercent > 0 || B.MinWidthPx > 0 || B.MinWidthPercent > 0 ||
                        B.MaxWidthPx > 0 || B.MaxWidthPercent > 0;
  // Decides whether text alignment may move the box. A presentation row or container needs some
  // width setting and no auto margin for that; images and buttons need neither.
  f.Shrink = B.Kind == K::mlbImage || B.Kind == K::mlbButton ||
             ((presentationRow || B.Kind == K::mlbContainer) && !B.MarginLeftAuto && !B.MarginRightAuto && anyWidth);
  float left = f.Place(box);
  // Turns an outer width into a content width; used again below when the box no longer matches the
  // fragment.
  const auto boxContent = [&](float ABox) {
    return std::max(ABox - B.PaddingLeft - B.PaddingRight -
                        HtmlBorderEdgeWidth(B.BorderWidth, B.BorderEdges, B.BorderSideWidths, THtmlBorderEdge::hbeLeft) -
                        HtmlBorderEdgeWidth(B.BorderWidth, B.BorderEdges, B.BorderSideWidths, THtmlBorderEdge::hbeRight),
                    minContent);
  };
  float content = boxContent(box);
  TRectF border, contentRect;
  // A fragment without width counts as missing, and the values from the style stand.
  if (TryGetKernelFragmentBounds(AKernel, ABlockIndex, border, contentRect) && border.Width() > 0) {
    left = border.Left;
    // A float with a width of its own keeps it, held to the minimum, instead of taking the
    // kernel's.
    box = IsFloatedBlock(B) && explicitW > 0 ? std::max(minWidth, explicitW) : std::max(border.Width(), 1.0f);
    bool capped = false, widened = false;
    // capped and widened record that the box has left the fragment's width, which decides below
    // where the content width comes from.
    if (B.MaxWidthPx > 0 && box > B.MaxWidthPx) {
      box = B.MaxWidthPx;
      capped = true;
    }
    if (maxPct > 0 && box > maxPct) {
      box = maxPct;
      capped = true;
    }
    const bool plainTableRow = B.Kind == K::mlbTableRow && !B.TableIsPresentation;
    // In a space under 80, a block without pixel widths is held to what is available. The next
    // test leaves out this same case, or the minimum would widen the box again.
    if (A < 80 && !(B.WidthPx > 0) && !(B.MinWidthPx > 0) && !plainTableRow && box > f.Avail) {
      box = f.Avail;
      capped = true;
    }
    if (minWidth > box && (A >= 80 || B.WidthPx > 0 || B.MinWidthPx > 0 || plainTableRow)) {
      box = minWidth;
      widened = true;
      // The kernel's left edge belongs to the narrower box, so the position is worked out afresh.
      left = f.Place(box);
    }
    // An image or button narrower than its space is placed by its margins or alignment. The half
    // unit keeps rounding differences from counting as free space.
    if (!widened && (B.Kind == K::mlbImage || B.Kind == K::mlbButton) &&
        box < A - B.MarginLeft - B.MarginRight - 0.5f && f.Case() != TPlaceCase::Start)
      left = f.Place(box);
    // The kernel's content width goes with its own border box; after a cap or a widening the
    // content is derived from the new box.
    content = !widened && !capped && contentRect.Width() > 0 ? std::max(contentRect.Width(), 1.0f) : boxContent(box);
  }
  if (gap != 0) {
    left += gap;
    box = std::max(box - gap, 80.0f);
    content = std::max(content - gap, 40.0f);
  }
  AContentWidth = content;
  ABoxWidth = box;
  ABoxLeft = left;
}

// The kernel's fragment comes first, then the height of the table group, then an estimate by kind.
// Apart from the fixed 12 of a rule, each result passes through the block's maximum height.
float EstimateBlockHeight(const THtmlLayoutBlock &B, IHtmlSceneViewer *AViewer, const THtmlTableGroupMetricsMap &AMetrics,
                          int ABlockIndex, const THtmlLayoutKernel &AKernel, float A)
{
  float content = 0, box = 0, left = 0;
  // X is 0 because the position is not used here; the content width is what the cases below need.
  ResolveBlockBox(B, AKernel, ABlockIndex, content, box, left, A, 0);
  TRectF border, contentRect;
  if (TryGetKernelFragmentBounds(AKernel, ABlockIndex, border, contentRect) && border.Height() > 0)
    return ClampToBlockMaxHeight(std::max(border.Height(), 1.0f), B);
  const bool pres = B.TableIsPresentation;
  const float vpad = B.PaddingTop + B.PaddingBottom;
  switch (B.Kind) {
  case K::mlbTableRow: {
    if (!IsBlankText(B.TableKey)) {
      // This is the height of the whole table, not a share of it for this row.
      const auto it = AMetrics.constFind(TableGroupMetricsMapKey(B.TableKey));
      if (it != AMetrics.constEnd() && it->PreferredHeight > 0)
        return ClampToBlockMaxHeight(std::max(it->PreferredHeight, pres ? 20.0f : 60.0f), B);
    }
    // Text of 13 without padding gives 13 * 1.2 + 4 = 19.6, just above the floor of 18. A plain
    // row gets 2 * 13 + 12 = 38 and is raised to 60.
    if (pres)
      return ClampToBlockMaxHeight(std::max(vpad + B.FontSize * 1.2f + 4, 18.0f), B);
    return ClampToBlockMaxHeight(std::max(2 * B.FontSize + vpad + 12, 60.0f), B);
  }
  case K::mlbImage: {
    const float width = std::max(content - 16, pres ? 24.0f : 80.0f);
    // An empty picture is passed, so the estimate rests on the source, the recorded size and the
    // width.
    const float h = ComputeRenderedImageHeight(B.MetaUrl, QImage(), B.MetaWidth, B.MetaHeight, width,
                                               B.WidthPercent > 0 || B.MaxWidthPx > 0 || B.MaxWidthPercent > 0);
    return ClampToBlockMaxHeight(std::max(h, pres ? 24.0f : 90.0f), B);
  }
  case K::mlbRule:
    return 12;
  case K::mlbButton: {
    THtmlParagraphs paragraphs;
    BuildHtmlParagraphsForRun(BuildBlockTextRun(B, TrimAscii(B.MetaText)), paragraphs);
    float textHeight = 0;
    if (!paragraphs.isEmpty()) {
      // The height of 10000 is in effect unlimited for a label, so the width alone decides how it
      // wraps.
      const TRectF rect{0, 0, std::max(content - 8, pres ? 24.0f : 80.0f), 10000};
      const THtmlTextAlign align = B.TextAlign == THtmlTextAlign::mtaAuto ? THtmlTextAlign::mtaCenter : B.TextAlign;
      const float size = B.FontSize > 0 ? B.FontSize : 16.0f;
      THtmlTextLayoutTokens tokens;
      const THtmlTextFlowExclusions none;
      // With a maximum height, the text is given what the padding leaves of it. The truncation
      // flag and break token are not needed for an estimate.
      if (B.HasMaxHeightPx && B.MaxHeightPx > 0) {
        bool truncated = false;
        THtmlTextLayoutBreakToken breakToken;
        LayoutHtmlParagraphsCore(GetSharedTextLayoutMetrics(), paragraphs, rect, size, B.FontFamily, B.FontColor, align,
                                 0, none, textHeight, B.LineHeight, tokens, truncated, breakToken,
                                 std::max(B.MaxHeightPx - vpad, 0.0f), false, THtmlTextLayoutStart());
      } else {
        LayoutHtmlParagraphs(GetSharedTextLayoutMetrics(), paragraphs, rect, size, B.FontFamily, B.FontColor, align, 0,
                             none, textHeight, B.LineHeight, tokens);
      }
    }
    return ClampToBlockMaxHeight(std::max(textHeight + vpad + (pres ? 2.0f : 6.0f), pres ? 18.0f : 32.0f), B);
  }
  case K::mlbContainer: {
    // Nested content is measured 2 narrower than the smaller of both widths: content of 640 with A
    // at 600 is measured at 598.
    const float width = std::max(std::min(content, A) - 2, 24.0f);
    const float nested = MeasureBlockNestedHeight(BuildBlockInheritedNestedHtml(B), AViewer, width);
    const bool card = B.HasShadow || B.SectionKind == THtmlLayoutSectionKind::mlsHero ||
                      B.SectionKind == THtmlLayoutSectionKind::mlsCta || B.SectionKind == THtmlLayoutSectionKind::mlsCard;
    const float extra = !pres && card ? 2.0f : 0.0f;
    return ClampToBlockMaxHeight(std::max(nested + vpad + extra, pres ? 18.0f : 80.0f), B);
  }
  default:
    break;
  }
  // The remaining kinds are estimated as a single line, however long the text is. With no sizes or
  // padding set this gives 13 * 1.5 + 8 = 27.5.
  const float line = B.LineHeight > 0 ? B.LineHeight : BlockFontSizeOrDefault(B) * 1.5f;
  return ClampToBlockMaxHeight(std::max(line + vpad + 8, 24.0f), B);
}

float EstimateBlockMinWidth(const THtmlLayoutBlock &B, const THtmlTableGroupMetricsMap &AMetrics,
                            const THtmlLayoutKernel &AKernel, int ABlockIndex, float A)
{
  const bool pres = B.TableIsPresentation;
  const float floorW = pres ? 24.0f : 80.0f;
  // The floor is applied after the cap, so with A at 50 a plain block still gives 80, while a
  // presentation block gives 50 at most.
  const auto fit = [&](float w) { return std::max(std::min(w, A), floorW); };
  const float bmw = BlockMinimumWidth(B, A);
  const float hpad = B.PaddingLeft + B.PaddingRight;
  TRectF border, contentRect;
  // Not limited to A: a fragment wider than the space reports its own width.
  if (TryGetKernelFragmentBounds(AKernel, ABlockIndex, border, contentRect) && border.Width() > 0)
    return std::max(border.Width(), bmw);
  switch (B.Kind) {
  case K::mlbTableRow: {
    // A blank key is mapped to the end iterator, so one test covers both a row without a key and a
    // key without metrics.
    const auto it = IsBlankText(B.TableKey) ? AMetrics.constEnd() : AMetrics.constFind(TableGroupMetricsMapKey(B.TableKey));
    if (it != AMetrics.constEnd()) {
      const THtmlTableGroupMetrics &G = *it;
      float r = 0;
      if (pres && IsFloatedBlock(B)) {
        // A float takes the largest of three preferred widths; PreferredWidth stands in when none
        // of them is positive.
        float p = std::max({G.SoftPreferredWidth, G.IntrinsicPreferredWidth, G.ContentPreferredWidth});
        if (!(p > 0))
          p = G.PreferredWidth;
        r = ClampFloatTableWidth(B, p, G.GridMinWidth, A);
      } else if (pres) {
        // The candidates are tried until one is positive. For a table that is not soft, with
        // intrinsic and soft widths of 0 and a content width of 500, the result is 500 * 0.82 =
        // 410.
        r = G.IntrinsicPreferredWidth;
        if (IsSoftPresentationTable(B, TableColumnPercentShare(B)))
          r = std::max(r, G.ContentPreferredWidth);
        if (!(r > 0))
          r = G.SoftPreferredWidth;
        if (!(r > 0))
          r = G.ContentPreferredWidth * 0.82f;
        if (!(r > 0))
          r = G.PreferredWidth * 0.8f;
      } else {
        // Plain tables take the first positive width in this order, soft before intrinsic and
        // without the reductions used above.
        for (float v : {G.SoftPreferredWidth, G.IntrinsicPreferredWidth, G.ContentPreferredWidth, G.PreferredWidth})
          if (v > 0) {
            r = v;
            break;
          }
      }
      if (r > 0)
        return fit(r);
    }
    // Without usable group metrics the row is solved by itself as a one-row table, on a width of
    // at least 120.
    if (!B.CellItems.isEmpty()) {
      THtmlTableModel model;
      BuildHtmlTableModel(THtmlLayoutBlocks{B}, model);
      THtmlTableWidthMetrics S;
      SolveSceneTableColumnWidths(model, B, S, std::max(A, 120.0f));
      if (IsFloatedBlock(B)) {
        float p = std::max({S.IntrinsicPreferredWidth, S.SoftPreferredWidth, S.ContentPreferredWidth});
        if (!(p > 0))
          p = S.UsedWidth;
        return ClampFloatTableWidth(B, p, std::max(S.GridMinWidth, S.MinWidth), A);
      }
      return fit(S.MinWidth);
    }
    return bmw;
  }
  case K::mlbImage:
    return fit(B.MetaWidth > 0 ? std::max(B.MetaWidth + hpad, bmw) : bmw);
  case K::mlbButton: {
    // The label is measured on one line, so the estimate leaves no room for wrapping it.
    const float label = MeasureTextWidth(TrimAscii(B.MetaText), B.FontSize > 0 ? B.FontSize : 16.0f,
                                         BlockFontStyles(B), B.FontFamily, 0);
    return fit(std::max(label + hpad + (pres ? 8.0f : 12.0f), bmw));
  }
  case K::mlbContainer: {
    // With a preferred width of 500 and padding of 20, a presentation container asks for 20 + 410
    // + 2 = 432 and any other for 522, before the minimum and the fit.
    const float p = NestedHtmlPreferredWidth(BuildBlockInheritedNestedHtml(B));
    if (p > 0)
      return fit(pres ? std::max(hpad + p * 0.82f + 2, bmw) : std::max(p + hpad + 2, bmw));
    return fit(bmw);
  }
  case K::mlbRule:
    return bmw;
  default:
    break;
  }
  float widest = 0;
  // Text that wraps between words needs the width of its widest word. Each run is measured by
  // itself in its own font, so a word split over two runs counts as two shorter ones.
  for (const THtmlLayoutRun &run : B.Runs) {
    if (run.Kind != THtmlLayoutRunKind::mlrText || run.Text.isEmpty())
      continue;
    const float size = run.FontSize > 0 ? run.FontSize : BlockFontSizeOrDefault(B);
    const TFontStyles styles = TFontStyles((run.Bold ? KHtmlFontBold : 0) | (run.Italic ? KHtmlFontItalic : 0) |
                                           (run.Underline ? KHtmlFontUnderline : 0));
    qsizetype start = 0;
    const QString &t = run.Text;
    // i runs up to the size itself, so that the end of the text closes the last word. A no-break
    // space is not among the separators and holds its words together.
    for (qsizetype i = 0; i <= t.size(); ++i) {
      const bool sep = i == t.size() || t[i] == QLatin1Char(' ') || t[i] == QLatin1Char('\t') ||
                       t[i] == QLatin1Char('\r') || t[i] == QLatin1Char('\n');
      if (!sep)
        continue;
      if (i > start)
        widest = std::max(widest, MeasureTextWidth(t.mid(start, i - start), size, styles, run.FontFamily, 0));
      start = i + 1;
    }
  }
  // Not passed through fit, so a long word may give more than A.
  return std::max({widest + hpad + 4, bmw, hpad + 24});
}

} // namespace kivHtml
