/*
 * Flattens the subtree of a table cell into one array of runs, then answers questions about that
 * array and cleans it up. The collector walks depth first in document order, resolves each
 * element's style from its parent's, and either turns an element into a run, skips it, or descends
 * into it with breaks around block-like pieces. Tests on blank content and table size decide what
 * is skipped. With a build state, blank-content answers are kept per node, so the tree must stay
 * unchanged while that state is in use. The trimming, plain-text and font functions work on an
 * array that is already collected.
 */
#include "html/layout/kivHtml.LayoutCellRuns.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutImages.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

// Null counts as no element, so a text node's Parent can be passed on without a check.
bool CellRunsIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool CellRunsTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return CellRunsIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

// Blank after trimming characters up to U+0020.
bool CellRunsBlank(QStringView AText) { return TrimAscii(AText).isEmpty(); }

// The white space TrimRunsEdgeWhitespace removes: tab, LF, CR and space, nothing else.
bool CellRunsEdgeSpace(QChar c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

bool CellRunsLastIsText(const THtmlLayoutRuns &ARuns)
{
  return !ARuns.isEmpty() && ARuns.last().Kind == THtmlLayoutRunKind::mlrText;
}

// An image shows through its address or, failing that, its text. A form control counts even when
// its text is empty.
bool CellRunsRunVisible(const THtmlLayoutRun &R)
{
  switch (R.Kind) {
  case THtmlLayoutRunKind::mlrImage:
    return !CellRunsBlank(R.ImageUrl) || !CellRunsBlank(R.Text);
  case THtmlLayoutRunKind::mlrFormControl:
    return true;
  default:
    return !CellRunsBlank(R.Text);
  }
}

// Text of a text node that counts as visible for blank block content: references decoded, no-break
// spaces as spaces.
bool CellRunsVisibleText(const THtmlNode *ANode)
{
  // Blank raw text holds no '&' either, so decoding could not make it visible.
  if (CellRunsBlank(ANode->Text))
    return false;
  // Without a character reference the text shows when it holds a character that is neither
  // blank nor U+00A0: found without a copy.
  if (!ANode->Text.contains(u'&')) {
    for (const QChar c : ANode->Text)
      if (c.unicode() > 0x20 && c.unicode() != 0xA0)
        return true;
    return false;
  }
  QString t = ANode->Text;
  if (t.contains(u'&'))
    t = DecodeHtmlCharacterReferences(t);
  // The replacement must follow the decoding: "&nbsp;&nbsp;" first becomes two U+00A0, which
  // TrimAscii would leave in place, and only as spaces do they count as blank.
  t.replace(QChar(0x00A0), QLatin1Char(' '));
  return !CellRunsBlank(t);
}

// Elements that end blank block content: the media of HasMediaElement but br, and block-level tags.
bool CellRunsBlocksBlank(const THtmlNode *E)
{
  // Inline tags such as span or a are not listed, so they are judged by their content alone. Since
  // br is missing too, a div that holds nothing but a br is blank.
  return FastMatchText(E->TagName, {u"img", u"picture", u"svg", u"canvas", u"video", u"hr", u"address", u"article",
                                    u"aside", u"blockquote", u"center", u"dd", u"details", u"dialog", u"div", u"dl",
                                    u"dt", u"fieldset", u"figcaption", u"figure", u"footer", u"form", u"h1", u"h2",
                                    u"h3", u"h4", u"h5", u"h6", u"header", u"li", u"main", u"nav", u"ol", u"p",
                                    u"pre", u"section", u"table", u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th",
                                    u"ul", u"caption"});
}

// Combines the answers of the children by a plain OR: one visible descendant makes every ancestor
// non-blank.
struct TCellRunsBlankAgg {
  bool Visible = false; // something below makes the node non-blank
  TCellRunsBlankAgg &operator+=(const TCellRunsBlankAgg &A)
  {
    Visible = Visible || A.Visible;
    return *this;
  }
};

// Blank block content of ANode, one post-order pass over the subtree; with a state every node's
// answer is kept.
bool CellRunsBlankContent(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // Adds the node's own share to what its parent sees. The answer for a node is read from ABelow
  // instead, so a p around white space is blank itself, while a div around that p is not, because
  // p is a listed tag.
  auto own = [](const THtmlNode *N, TCellRunsBlankAgg &AAll) {
    if (AAll.Visible)
      return;
    if (N->Kind == THtmlNodeKind::hnText)
      AAll.Visible = !CellRunsTagIn(N->Parent, {u"script", u"style"}) && CellRunsVisibleText(N);
    else if (CellRunsIsElement(N))
      AAll.Visible = CellRunsBlocksBlank(N);
  };
  if (AState) {
    THtmlLayoutNodeMemo &memo = AState->ProbeNodes;
    const int32_t at = memo.Number(ANode);
    // One pass stores the answer for the whole subtree, so later questions about nested elements
    // are lookups. Without this, a deep chain of divs, each asked in turn, would cost quadratic
    // time.
    if (!memo.Known(THtmlProbeFlag::BlankBlockContent, at))
      HtmlLayoutRangePostOrder<TCellRunsBlankAgg>(
          memo.Index, at, own, [&](int32_t I, const THtmlNode *, const TCellRunsBlankAgg &ABelow, TCellRunsBlankAgg &) {
            memo.Set(THtmlProbeFlag::BlankBlockContent, I, !ABelow.Visible);
          });
    return memo.Answer(THtmlProbeFlag::BlankBlockContent, at);
  }
  // With no memo to fill, only the answer of the node asked about is picked out of the pass.
  bool answer = false;
  HtmlLayoutPostOrder<TCellRunsBlankAgg>(
      ANode, own, [&](const THtmlNode *N, const TCellRunsBlankAgg &ABelow, TCellRunsBlankAgg &) {
        if (N == ANode)
          answer = !ABelow.Visible;
      });
  return answer;
}

// Whether the run array has visible content, resp. a run that is not blank text. Both only turn
// true while the collector appends (runs are appended, merged by appending text, or a final CR LF
// becomes U+2028), so each answer rescans only the runs added since the last question and the
// last run, which may have grown.
struct TCellRunsTracker {
  const THtmlLayoutRuns &Runs;
  qsizetype Scanned = 0;
  bool Visible = false;
  bool NonBlank = false;
  void Scan()
  {
    // Starting one run back catches text merged into the last run: with Scanned 3 and five runs
    // now, indexes 2, 3 and 4 are read. The loop may stop before the end only when both flags are
    // set, so moving Scanned to the full size loses nothing.
    for (qsizetype i = std::max<qsizetype>(0, Scanned - 1); i < Runs.size() && !(Visible && NonBlank); ++i) {
      const THtmlLayoutRun &r = Runs[i];
      Visible = Visible || CellRunsRunVisible(r);
      NonBlank = NonBlank || r.Kind != THtmlLayoutRunKind::mlrText || !CellRunsBlank(r.Text);
    }
    Scanned = Runs.size();
  }
  bool HasVisible()
  {
    if (!Visible)
      Scan();
    return Visible;
  }
  bool HasNonBlank()
  {
    if (!NonBlank)
      Scan();
    return NonBlank;
  }
};

const QString &CellRunsEmptyParagraphPattern()
{
  // The match is anchored at both ends: only white space and source id comments may stand between
  // the p tags, so a single other character makes the paragraph count as filled.
  static const QString pattern =
      QStringLiteral("(?is)^<p\\b[^>]*>(?:\\s|<!--kivmail-layout-text-source-id=\\d+-->)*</p>$");
  return pattern;
}

// Rule 1: an empty paragraph adds nothing at all.
bool CellRunsEmptyParagraph(const THtmlNode *P, THtmlLayoutBuildState &AState)
{
  // The media test is needed besides the blank test because br does not end blank content. A p
  // holding just a br passes the first test, fails the second and is then rejected below for its
  // element child, so its line break survives.
  if (CellRunsBlankContent(P, &AState) && !HasMediaElement(P, &AState))
    return true;
  // The markup can only match with no element child: an element serializes as a tag. Skipping the
  // serialization then keeps a deep paragraph linear.
  for (int i = 0; i < P->Children.Count(); ++i)
    if (CellRunsIsElement(P->Children[i]))
      return false;
  return RegExIsMatch(SerializeHtmlWithSourceIds(P), CellRunsEmptyParagraphPattern());
}

void CellRunsLog(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), AText);
}

} // namespace

bool IsBlankBlockContent(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // A missing node has nothing to show and counts as blank.
  if (!ANode)
    return true;
  return CellRunsBlankContent(ANode, AState);
}

bool IsInlineTextTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState)
{
  if (!CellRunsTagIn(ATable, {u"table"}))
    return false;
  // Each count is capped one above the limit it is tested against, which is enough to tell "too
  // many" without counting a large table to its end. Raising a limit means raising its cap as
  // well.
  if (CountDescendantTag(ATable, u"img", 1, AState) > 0 || CountDescendantTag(ATable, u"picture", 1, AState) > 0 ||
      CountDescendantTag(ATable, u"table", 1, AState) > 0 || CountDescendantTag(ATable, u"tr", 2, AState) > 1)
    return false;
  // Header and data cells share one limit: three td and two th make 5 and fail.
  const int cells = CountDescendantTag(ATable, u"td", 5, AState) + CountDescendantTag(ATable, u"th", 5, AState);
  if (cells > 4)
    return false;
  const int text = NodeTextLength(ATable, AState);
  // A table without text fails too, so the collector treats it like a large table unless it is
  // walking an icon strip.
  return text >= 1 && text <= 80;
}

// Every limit here is at least as wide as in IsInlineTextTable, so a table that passes there
// passes here as well.
bool IsCompactTextTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState)
{
  if (!CellRunsTagIn(ATable, {u"table"}))
    return false;
  if (CountDescendantTag(ATable, u"img", 1, AState) > 0 || CountDescendantTag(ATable, u"picture", 1, AState) > 0 ||
      CountDescendantTag(ATable, u"table", 2, AState) > 1 || CountDescendantTag(ATable, u"tr", 4, AState) > 3)
    return false;
  const int cells = CountDescendantTag(ATable, u"td", 7, AState) + CountDescendantTag(ATable, u"th", 7, AState);
  if (cells > 6)
    return false;
  const int text = NodeTextLength(ATable, AState);
  return text >= 1 && text <= 160;
}

void EndRunsWithBreak(THtmlLayoutRuns &ARuns, const THtmlResolvedStyle &AStyle, bool AKeepAsLineSeparator)
{
  if (ARuns.isEmpty())
    return;
  if (!EndsWithLineBreak(ARuns)) {
    AppendLineBreakTo(ARuns, AStyle, AKeepAsLineSeparator, nullptr);
    return;
  }
  // The existing break is converted in place instead of adding a second one: "Hello" + CR LF
  // becomes "Hello" + U+2028. Text ending in any other break character stays as it is.
  if (AKeepAsLineSeparator && CellRunsLastIsText(ARuns)) {
    QString &t = ARuns.last().Text;
    if (t.endsWith(QLatin1String("\r\n"))) {
      t.chop(2);
      t += QChar(0x2028);
    }
  }
}

// Applies the same test as CellRunsRunVisible, which the collector uses while appending. The two
// must change together, or a finished array would be judged differently from a growing one.
bool RunsHaveVisibleContent(const THtmlLayoutRuns &ARuns)
{
  for (const THtmlLayoutRun &r : ARuns)
    if ((r.Kind == THtmlLayoutRunKind::mlrImage && !CellRunsBlank(r.ImageUrl)) ||
        r.Kind == THtmlLayoutRunKind::mlrFormControl || !CellRunsBlank(r.Text))
      return true;
  return false;
}

// An image run without an address does not count, even when it carries text.
bool RunsHaveImage(const THtmlLayoutRuns &ARuns)
{
  for (const THtmlLayoutRun &r : ARuns)
    if (r.Kind == THtmlLayoutRunKind::mlrImage && !CellRunsBlank(r.ImageUrl))
      return true;
  return false;
}

bool RunsAreBlankText(const THtmlLayoutRuns &ARuns)
{
  // An empty array gives false, so a caller can tell "nothing collected" from "only white space
  // collected".
  if (ARuns.isEmpty())
    return false;
  for (const THtmlLayoutRun &r : ARuns)
    if (r.Kind != THtmlLayoutRunKind::mlrText || !CellRunsBlank(r.Text))
      return false;
  return true;
}

void TrimRunsEdgeWhitespace(THtmlLayoutRuns &ARuns)
{
  // These runs stop the trimming from either side, since their white space or break is part of the
  // layout.
  const auto keeps = [](const THtmlLayoutRun &R) {
    return R.Kind != THtmlLayoutRunKind::mlrText || R.PreserveWhitespace || R.PreserveLineBreaks || R.IsTabStop ||
           R.IsStructuralBreak;
  };
  // A run trimmed to nothing stays in the array as an empty run and the trimming moves on to the
  // next: " " and "\n Hi " become "" and "Hi ", and the backward loop then leaves "Hi".
  for (qsizetype i = 0; i < ARuns.size(); ++i) {
    THtmlLayoutRun &r = ARuns[i];
    if (keeps(r))
      break;
    qsizetype n = 0;
    while (n < r.Text.size() && CellRunsEdgeSpace(r.Text[n]))
      ++n;
    r.Text.remove(0, n);
    if (r.SourceNodeId != 0) {
      // Cutting at the front moves the start of the source range too: offset 10 and length 5 with
      // two characters removed become 12 and 3. The length is held at zero when more is cut than
      // it records.
      r.SourceTextOffset += int32_t(n);
      r.SourceTextLength = std::max<int32_t>(0, r.SourceTextLength - int32_t(n));
    }
    if (!r.Text.isEmpty())
      break;
  }
  for (qsizetype i = ARuns.size() - 1; i >= 0; --i) {
    THtmlLayoutRun &r = ARuns[i];
    if (keeps(r))
      break;
    qsizetype n = 0;
    // A trailing CR LF in an ordinary text run is removed here, but U+2028 and U+2029 are not edge
    // white space and stay.
    while (n < r.Text.size() && CellRunsEdgeSpace(r.Text[r.Text.size() - 1 - n]))
      ++n;
    r.Text.chop(n);
    // Cutting at the end leaves the start of the source range where it was, so only the length
    // shrinks.
    if (r.SourceNodeId != 0)
      r.SourceTextLength = std::max<int32_t>(0, r.SourceTextLength - int32_t(n));
    if (!r.Text.isEmpty())
      break;
  }
}

QString RunsPlainText(const THtmlLayoutRuns &ARuns)
{
  QString t;
  // No separator is added between runs; line structure comes from the break characters already in
  // their texts. Text carried by image and form-control runs is included.
  for (const THtmlLayoutRun &r : ARuns)
    t += r.Text;
  return TrimAscii(t);
}

void AdoptUniformRunFont(THtmlLayoutCell &ACell)
{
  // A size of 1 or less is taken as "not set", for the cell here and for the runs below.
  if (ACell.FontSize > 1)
    return;
  const THtmlLayoutRun *first = nullptr;
  for (const THtmlLayoutRun &r : ACell.Runs) {
    if (r.Kind != THtmlLayoutRunKind::mlrText || CellRunsBlank(r.Text))
      continue;
    // One non-blank run without a size of its own stops the adoption, since the runs then share no
    // known size.
    if (r.FontSize <= 1)
      return;
    // Sizes are compared with the first run, not with the neighbour, so small steps cannot add up:
    // 14.000, 14.008 and 14.016 fail at the third.
    if (!first)
      first = &r;
    else if (std::abs(r.FontSize - first->FontSize) > 0.01f)
      return;
  }
  if (!first)
    return;
  // Only the size has to be uniform. Family, colour, weight, slant and line height come from the
  // first non-blank text run, and unset values leave the cell's own in place.
  ACell.FontSize = first->FontSize;
  if (!CellRunsBlank(first->FontFamily))
    ACell.FontFamily = first->FontFamily;
  if (first->FontColor != 0)
    ACell.FontColor = first->FontColor;
  ACell.Bold = ACell.Bold || first->Bold;
  ACell.Italic = ACell.Italic || first->Italic;
  if (first->LineHeight > 0)
    ACell.LineHeight = first->LineHeight;
}

void CollectCellInlineRuns(const THtmlNode *ANode, const THtmlResolvedStyle &AContextStyle, THtmlLayoutRuns &ARuns,
                           bool AIconStrip, THtmlLayoutBuildState &AState)
{
  if (!ANode)
    return;
  // The scan starts at index 0, so runs that were in the array before this call count as earlier
  // content when breaks are decided.
  TCellRunsTracker runs{ARuns};
  // A frame is a node whose children are being visited; Style is the context of its children.
  // Elements that close themselves remember what they need for it.
  struct TFrame {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style;
    // Index of the next child to visit; the frame closes once it reaches the child count.
    int Next = 0;
    bool Closes = false; // a block-like element
    // The break at the element's edge is to be U+2028 instead of CR LF.
    bool Keep = false;
    bool IsP = false;
  };
  std::vector<TFrame> stack;
  const auto context = std::make_shared<const THtmlResolvedStyle>(AContextStyle);

  // Visits one node in the context of its parent's style; pushes a frame when children follow.
  const auto visit = [&](const THtmlNode *N, const THtmlSharedResolvedStyle &ACtx) {
    if (N->Kind == THtmlNodeKind::hnText) {
      // Blank text is dropped only right after a break, where it is mere source indentation.
      // Between two inline elements it is the space that separates their words.
      if (!CellRunsBlank(N->Text) || !EndsWithLineBreak(ARuns))
        AppendTextRunTo(ARuns, N->Text, *ACtx, N);
      return;
    }
    // A node that is neither text nor element has no style, so its children get the parent's
    // context, and its frame closes without a break.
    if (N->Kind != THtmlNodeKind::hnElement) {
      stack.push_back(TFrame{N, ACtx});
      return;
    }
    THtmlSharedResolvedStyle own = ResolveHtmlNodeStyleShared(N, *ACtx, AState.Stylesheet);
    const THtmlResolvedStyle &S = *own;
    // Tested before any rule below, so a hidden element adds neither content nor a break.
    if (S.Display == THtmlDisplayKind::mdHidden)
      return;
    const bool isP = SameTextAscii(N->TagName, u"p");
    // 1. An empty paragraph: nothing, not even a break.
    if (isP && CellRunsEmptyParagraph(N, AState))
      return;
    const bool isTable = SameTextAscii(N->TagName, u"table");
    // 2. A table whose content is not collected ends the line.
    if (isTable && !AIconStrip && !IsInlineTextTable(N, &AState) && !IsCompactTextTable(N, &AState)) {
      if (runs.HasVisible())
        AppendLineBreakTo(ARuns, S, false, nullptr);
      return;
    }
    // 3. A br that ends the visible content is dropped.
    if (SameTextAscii(N->TagName, u"br")) {
      // A br before any visible content is kept without looking ahead. After visible content it
      // needs something following it, so "Hello" with a closing br gains no empty line.
      if (!runs.HasVisible() || HasFollowingContent(N, *ACtx, AState))
        AppendLineBreakTo(ARuns, S, true, N);
      return;
    }
    // 4. Form controls.
    if (HtmlFormControlKindOf(N) != THtmlViewerFormControlKind::hfckNone) {
      AppendFormControlRunTo(ARuns, N, S);
      return;
    }
    // 5. Rules.
    if (S.Display == THtmlDisplayKind::mdRule) {
      EndRunsWithBreak(ARuns, S, false);
      return;
    }
    // 6. Images.
    if (S.Display == THtmlDisplayKind::mdImage || SameTextAscii(N->TagName, u"img")) {
      const float width = ParseHtmlPxLength(N->Attr(u"width"), S.WidthPx);
      const float height = ExplicitHeightPx(N, S);
      const QString source = ResolveResponsiveImageUrl(N, std::max(S.WidthPx, width));
      const QString alt = TrimAscii(N->Attr(u"alt"));
      // An image without an address leaves its alt text in brackets, "Logo" giving "[Logo]", so
      // the reader still sees that something belongs here.
      if (CellRunsBlank(source)) {
        AppendTextRunTo(ARuns, alt.isEmpty() ? QStringLiteral("[Bild]") : QLatin1Char('[') + alt + QLatin1Char(']'), S,
                        nullptr);
        return;
      }
      const bool inlineImage =
          AIconStrip || ImageFlowsWithText(N, *ACtx, AState) || ImageHasTextInCell(N, *ACtx, AState);
      // There are three outcomes: an inline image becomes a run, an inline tracking pixel vanishes
      // silently, and an image that does not flow with text adds no run and is only logged.
      if (inlineImage && !IsTrackingPixelImage(source, alt, height, width))
        AppendImageRunTo(ARuns, N, source, alt, width, height, S);
      else if (!inlineImage)
        CellRunsLog(QStringLiteral("cell runs: image %1 left to the cell image").arg(N->NodeId));
      return;
    }
    // 7. Any other element.
    const bool blockLike = isTable || FastMatchText(N->TagName, {u"div", u"p", u"tr", u"ul", u"ol", u"li"}) ||
                           S.Display == THtmlDisplayKind::mdBlock || S.Display == THtmlDisplayKind::mdListItem ||
                           S.Display == THtmlDisplayKind::mdTable || S.Display == THtmlDisplayKind::mdTableRow ||
                           S.Display == THtmlDisplayKind::mdButton;
    // A paragraph or button keeps its breaks as U+2028, a div or center only when it is blank.
    bool keep = isP || S.Display == THtmlDisplayKind::mdButton;
    if (!keep && FastMatchText(N->TagName, {u"div", u"center"}))
      keep = IsBlankBlockContent(N, &AState);
    // Separates the element from what precedes it. In A<div>B</div><p>C</p> the div leaves CR LF
    // after B, and the opening p turns that same break into U+2028 instead of adding another.
    if (blockLike && runs.HasVisible())
      EndRunsWithBreak(ARuns, S, keep);
    // A button becomes a single text run in its own style; its children are not visited, so styles
    // inside it have no effect.
    if (S.Display == THtmlDisplayKind::mdButton) {
      AppendTextRunTo(ARuns, GetNodeText(N, &AState), S, nullptr);
      EndRunsWithBreak(ARuns, S, true);
      return;
    }
    // S stays valid after the move, because only the ownership of the style passes to the frame.
    TFrame f{N, std::move(own)};
    f.Closes = blockLike;
    f.Keep = keep;
    f.IsP = isP;
    stack.push_back(std::move(f));
  };

  visit(ANode, context);
  while (!stack.empty()) {
    // This reference must not be used after visit, whose push may reallocate the stack. Next is
    // therefore advanced before the call, and each round fetches the top frame again.
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      const THtmlSharedResolvedStyle ctx = f.Style; // the frame may move when visit pushes
      visit(c, ctx);
      continue;
    }
    // Reached once all children are done. An element that keeps its breaks may close even when
    // nothing visible has been collected, but an array of nothing but blank text gets no break.
    if (f.Closes && (runs.HasVisible() || (f.Keep && !ARuns.isEmpty() && runs.HasNonBlank()))) {
      const THtmlResolvedStyle &S = *f.Style;
      // At a 16 px font the threshold is 8, so a bottom margin of 8 gives a paragraph break and
      // one of 4 a plain line end. The floor of 1 keeps a zero margin from qualifying when the
      // font size is zero.
      const float threshold = std::max(0.5f * S.FontSize, 1.0f);
      if (f.IsP && (S.MarginBottom >= threshold || S.PaddingBottom >= threshold))
        AppendParagraphBreakTo(ARuns, S);
      else
        EndRunsWithBreak(ARuns, S, f.Keep);
    }
    // The pop comes last because S above refers to a style that this frame may be the last to own.
    stack.pop_back();
  }
}

} // namespace kivHtml
