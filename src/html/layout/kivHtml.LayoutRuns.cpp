#include "html/layout/kivHtml.LayoutRuns.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutImages.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutText.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

QString RunsDecodeTwice(const QString &AText) { return DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(AText)); }

bool RunsIsTag(const THtmlNode *ANode, QStringView ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && SameTextAscii(ANode->TagName, ATag);
}

// The layout source id of a node; with a build state a text node finds its previous sibling
// through the state's memo (a paragraph of 100,000 text nodes stays linear).
uint64_t RunsSourceId(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode)
    return 0;
  if (AState && ANode->Kind == THtmlNodeKind::hnText && ANode->Parent) {
    const int i = AState->ChildIndexes.IndexOf(ANode);
    return GetLayoutSourceIdWithPrevious(ANode, i > 0 ? ANode->Parent->Children[i - 1] : nullptr);
  }
  return GetLayoutSourceId(ANode);
}

// The text style every text-bearing run takes from its style.
void RunsCopyTextStyle(THtmlLayoutRun &R, const THtmlResolvedStyle &S)
{
  R.TextDirection = S.TextDirection;
  R.UnicodeBidiKind = S.UnicodeBidiKind;
  R.FontSize = S.FontSize;
  R.FontFamily = S.FontFamily;
  R.FontColor = S.FontColor;
  R.BackgroundColor = S.BackgroundColor;
  R.Bold = S.Bold;
  R.Italic = S.Italic;
  R.Underline = S.Underline;
  R.StrikeThrough = S.StrikeThrough;
  R.LineHeight = S.LineHeight;
  R.LetterSpacing = S.LetterSpacing;
  R.PreserveWhitespace = S.PreserveWhitespace;
  R.PreserveLineBreaks = S.PreserveLineBreaks;
  R.NoWrapText = S.NoWrapText;
  R.WordBreakKind = S.WordBreakKind;
  R.OverflowWrapKind = S.OverflowWrapKind;
  R.TextTransform = S.TextTransform;
  R.LinkHref = S.LinkHref;
}

// White space for the walker: nothing but ASCII blanks once the invisible direction marks are
// taken out, and not made of such marks alone.
bool RunsIsBlank(const QString &AText)
{
  // An ASCII character above the blanks is no mark (all of those lie above U+0600): the text
  // shows something, which is the common case and needs no stripped copy.
  for (const QChar ch : AText) {
    const char16_t c = ch.unicode();
    if (c <= 0x20)
      continue;
    if (c < 0x80)
      return false;
    break;
  }
  return TrimAscii(QStringView(StripIgnorableCodePoints(AText))).isEmpty() && !IsOnlyIgnorableCodePoints(AText);
}

bool RunsLastIsText(const THtmlLayoutRuns &ARuns)
{
  return !ARuns.isEmpty() && ARuns.last().Kind == THtmlLayoutRunKind::mlrText;
}

// Whether a blank run here collapses into nothing: at the start of the list, or after text that
// already ends in a blank (or a line break). After a word it is the one space that keeps the word
// apart from the next element's ("<b>a</b> <i>b</i>").
bool RunsBlankCollapses(const THtmlLayoutRuns &ARuns)
{
  if (ARuns.isEmpty())
    return true;
  const THtmlLayoutRun &last = ARuns.last();
  if (last.Kind != THtmlLayoutRunKind::mlrText)
    return false;
  if (last.Text.isEmpty())
    return true;
  const char16_t c = last.Text.back().unicode();
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The text run of AText as the block walker (AState set) or a run array (AState null) builds it,
// into a fresh run; AAfterText: a blank here collapses (RunsBlankCollapses). False when nothing is
// to be appended.
bool RunsBuildTextRun(THtmlLayoutRun &ARun, bool AAfterText, const QString &AText, const THtmlResolvedStyle &S,
                      const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  const bool walker = AState != nullptr;
  // The walker asks every text of a paragraph: the answers above it are kept in the state.
  THtmlEditorMarkupMemo::TAnswer markup;
  if (walker)
    markup = AState->EditorMarkup.Of(ANode);
  const bool tab = walker ? ReadEditorTabElement(markup.TabElement, ARun.TabIntervalPx, ARun.TabPositionPx,
                                                 ARun.TabAlignment, ARun.TabLeader)
                          : ReadEditorTabAttributes(ANode, ARun.TabIntervalPx, ARun.TabPositionPx,
                                                    ARun.TabAlignment, ARun.TabLeader);
  const QString decodedText = walker ? RunsDecodeTwice(AText) : QString();
  QString t = NormalizeLayoutText(walker ? decodedText : AText, S.PreserveWhitespace, S.PreserveLineBreaks);
  t = ApplyHtmlTextTransform(t, S.TextTransform);
  if (tab)
    t = QString(QChar(u'\t'));
  if (!walker) {
    if (t.isEmpty())
      return false;
  } else if (!tab && RunsIsBlank(t)) {
    // White space: nothing at the start of a block or after a blank, else one blank.
    if (AAfterText)
      return false;
    t = QStringLiteral(" ");
  }
  ARun.Kind = THtmlLayoutRunKind::mlrText;
  ARun.IsTabStop = tab;
  ARun.IsEditorPlaceholder = walker ? markup.Placeholder : IsInEditorPlaceholder(ANode);
  ARun.IsStructuralBreak = RunsIsTag(ANode, u"br");
  if (ARun.IsStructuralBreak) {
    ARun.SourceNodeId = RunsSourceId(ANode, AState);
    ARun.SourceTextLength = 1;
  } else if (ANode && ANode->Kind == THtmlNodeKind::hnText && ANode->NodeId != 0) {
    // The walker passes the node's own text: decoded above already.
    const bool ownText = walker && AText.size() == ANode->Text.size() && AText.constData() == ANode->Text.constData();
    const QString decoded = ownText ? decodedText : RunsDecodeTwice(ANode->Text);
    // The transforms change letters only, one for one: a transformed run still shows its node's
    // text character by character, and the editor types into it and maps positions as into any
    // other (typed text then takes the transform the same way).
    if (t == decoded || (S.TextTransform != THtmlTextTransformKind::mttNone &&
                         t.size() == decoded.size() && t == ApplyHtmlTextTransform(decoded, S.TextTransform))) {
      ARun.SourceNodeId = RunsSourceId(ANode, AState);
      ARun.SourceTextOffset = 0;
      ARun.SourceTextLength = int32_t(decoded.size());
    }
  }
  RunsCopyTextStyle(ARun, S);
  if (tab)
    ARun.PreserveWhitespace = true;
  if (!walker)
    ARun.UnicodeBidiKind = THtmlUnicodeBidiKind::mubNormal;
  ARun.Text = std::move(t);
  return true;
}

// A text whose blank runs collapsed is shorter than its node's text, so the run as a whole cannot
// say where its letters sit in the node. Cut at the dropped blanks, each piece has the length of
// its source stretch again and carries its place in the node: the editor can select and replace
// across "a  b". False (APieces untouched) when the run is no such collapse of the node's text.
bool RunsSplitAtCollapsedBlanks(const THtmlLayoutRun &ARun, const THtmlNode *ANode, THtmlLayoutBuildState *AState,
                                THtmlLayoutRuns &APieces)
{
  if (ARun.Kind != THtmlLayoutRunKind::mlrText || ARun.SourceNodeId != 0 || ARun.IsStructuralBreak ||
      ARun.IsTabStop || ARun.PreserveWhitespace || ARun.PreserveLineBreaks || !ANode ||
      ANode->Kind != THtmlNodeKind::hnText || ANode->NodeId == 0)
    return false;
  const QString &source = ANode->Text;
  // References decode to texts of other lengths: their offsets cannot be carried over.
  if (source.contains(u'&'))
    return false;
  const uint64_t id = RunsSourceId(ANode, AState);
  if (id == 0)
    return false;
  auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  struct TPiece {
    int32_t Start;
    int32_t Length;
  };
  QList<TPiece> stretches;
  qsizetype shown = 0;
  const qsizetype n = source.size();
  qsizetype i = 0;
  while (i < n) {
    const qsizetype start = i;
    // A stretch runs up to and including the first blank of a blank run; the rest is dropped.
    while (i < n && !(isBlank(source.at(i)) && i > start && isBlank(source.at(i - 1))))
      ++i;
    stretches.append({int32_t(start), int32_t(i - start)});
    shown += i - start;
    while (i < n && isBlank(source.at(i)) && i > 0 && isBlank(source.at(i - 1)))
      ++i;
  }
  if (stretches.size() < 2 || shown != ARun.Text.size())
    return false;
  qsizetype at = 0;
  for (const TPiece &p : stretches) {
    // The shown text must be the stretch with its blanks made spaces, else this is no mere collapse.
    for (int32_t k = 0; k < p.Length; ++k) {
      const QChar c = source.at(p.Start + k);
      if (ARun.Text.at(at + k) != (isBlank(c) ? QChar(u' ') : c))
        return false;
    }
    at += p.Length;
  }
  at = 0;
  for (const TPiece &p : stretches) {
    THtmlLayoutRun piece = ARun;
    piece.Text = ARun.Text.mid(at, p.Length);
    piece.SourceNodeId = id;
    piece.SourceTextOffset = p.Start;
    piece.SourceTextLength = p.Length;
    APieces.append(std::move(piece));
    at += p.Length;
  }
  return true;
}

// The image run of an element without its address, alt text and sizes.
void RunsBuildImageRun(THtmlLayoutRun &R, const THtmlNode *AElement, const THtmlResolvedStyle &S)
{
  R.Kind = THtmlLayoutRunKind::mlrImage;
  const THtmlNode *idNode = AElement;
  if (AElement && AElement->Parent && IsEditorAtomicNode(AElement->Parent))
    idNode = AElement->Parent;
  R.SourceNodeId = GetLayoutSourceId(idNode);
  RunsCopyTextStyle(R, S);
  R.PreserveWhitespace = true;
  R.NoWrapText = true;
  R.ImageWidthPercent = S.WidthPercent;
  R.ImageMaxWidthPercent = S.MaxWidthPercent;
  R.ImageMaxWidthPx = S.MaxWidthPx;
  R.ImageMaxHeightPx = S.HasMaxHeightPx ? S.MaxHeightPx : 0.0f;
  R.ImageBorderRadius = std::max(S.BorderRadius, 0.0f);
  R.ImageOffsetX = S.MarginLeft;
  R.ImageOffsetY = S.MarginTop;
}

// The form-control run; false for elements that are no visible control.
bool RunsBuildFormControlRun(THtmlLayoutRun &R, const THtmlNode *E, const THtmlResolvedStyle &S)
{
  const THtmlViewerFormControlKind k = HtmlFormControlKindOf(E);
  if (k == THtmlViewerFormControlKind::hfckNone || k == THtmlViewerFormControlKind::hfckHidden)
    return false;
  R.Kind = THtmlLayoutRunKind::mlrFormControl;
  R.FormControlKind = k;
  R.SourceNodeId = GetLayoutSourceId(E);
  const QString id = TrimAscii(E->Attributes.Value(u"id"));
  R.FormControlKey = id.isEmpty() ? TrimAscii(E->Attributes.Value(u"name")) : id;
  RunsCopyTextStyle(R, S);
  R.LetterSpacing = 0;
  R.PreserveLineBreaks = false;
  R.LinkHref.clear();
  R.PreserveWhitespace = true;
  R.NoWrapText = true;
  R.FormControlMarginLeft = std::max(S.MarginLeft, 0.0f);
  R.FormControlMarginTop = std::max(S.MarginTop, 0.0f);
  R.FormControlMarginRight = std::max(S.MarginRight, 0.0f);
  R.FormControlMarginBottom = std::max(S.MarginBottom, 0.0f);
  R.FormControlBorderColor = S.BorderColor;
  R.FormControlBorderWidth = std::max(S.BorderWidth, 0.0f);
  R.FormControlBorderRadius = std::max(S.BorderRadius, 0.0f);
  R.FormControlHasLinearGradient = S.HasLinearGradient;
  R.FormControlLinearGradientAngleDeg = S.LinearGradientAngleDeg;
  R.FormControlLinearGradientStops = S.LinearGradientStops;
  R.FormControlHasShadow = S.HasShadow;
  R.FormControlPaddingLeft = std::max(S.PaddingLeft, 0.0f);
  R.FormControlPaddingTop = std::max(S.PaddingTop, 0.0f);
  R.FormControlPaddingRight = std::max(S.PaddingRight, 0.0f);
  R.FormControlPaddingBottom = std::max(S.PaddingBottom, 0.0f);
  R.FormControlTextAlign = S.TextAlign;
  LayoutFormControlSize(E, S, R.FormControlWidth, R.FormControlHeight);
  return true;
}

THtmlResolvedStyle RunsWithLineBreaks(const THtmlResolvedStyle &S)
{
  THtmlResolvedStyle c = S;
  c.PreserveLineBreaks = true;
  return c;
}

bool RunsEndsWithBreak(const QString &AText)
{
  return AText.endsWith(QLatin1String("\r\n")) || AText.endsWith(QChar(0x2028)) || AText.endsWith(QChar(0x2029));
}

} // namespace

void BeginLayoutBlock(THtmlLayoutBuildState &AState, THtmlLayoutBlockKind AKind, int32_t ALevel,
                      const THtmlResolvedStyle &S, const THtmlNode *ANode, THtmlLayoutSectionKind ASectionKind)
{
  FlushLayoutBlock(AState);
  AState.PendingKind = AKind;
  AState.PendingLevel = ALevel;
  AState.TextStyleTaken = true;
  AState.BlockBegun = true;
  THtmlLayoutBlock &b = AState.CurrentBlock;
  // The fields a block does not take from its own style when it starts keep the fresh values.
  const THtmlTextTransformKind transform = b.TextTransform;
  const THtmlVerticalAlign verticalAlign = b.VerticalAlign;
  const bool replacedIsBlock = b.ReplacedIsBlock;
  const bool layerSpansTable = b.BackgroundLayerSpansTable;
  const bool isGrid = b.IsGridContainer;
  const bool isFlex = b.IsFlexContainer;
  const THtmlFlexDirectionKind direction = b.FlexDirection;
  const THtmlFlexWrapKind wrap = b.FlexWrap;
  const float gap = b.FlexGap;
  const THtmlFlexJustifyKind justify = b.FlexJustify;
  const THtmlFlexAlignItemsKind alignItems = b.FlexAlignItems;
  CopySharedResolvedStyleFields(b, S);
  b.TextTransform = transform;
  b.VerticalAlign = verticalAlign;
  b.ReplacedIsBlock = replacedIsBlock;
  b.BackgroundLayerSpansTable = layerSpansTable;
  b.IsGridContainer = isGrid;
  b.IsFlexContainer = isFlex;
  b.FlexDirection = direction;
  b.FlexWrap = wrap;
  b.FlexGap = gap;
  b.FlexJustify = justify;
  b.FlexAlignItems = alignItems;
  b.Kind = AKind;
  b.Level = ALevel;
  b.SectionKind = ASectionKind;
  b.ListContentInset = 0;
  b.ListMarkerText.clear();
  AddHorizontalChromeToWidths(b.MinWidthPx, b.WidthPx, b.MaxWidthPx, S.PaddingLeft, S.PaddingRight, S.BorderWidth,
                              S.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox);
  DetectPositionCentering(b, ANode);
  b.ZIndex = S.ZIndex;
  AssignBlockSourceAndContext(b, ANode, S, &AState);
}

void ApplyFirstTextStyle(THtmlLayoutBuildState &AState, const THtmlResolvedStyle &S, const THtmlNode *ANode)
{
  if (AState.TextStyleTaken)
    return;
  AState.TextStyleTaken = true;
  THtmlLayoutBlock &b = AState.CurrentBlock;
  b.FontSize = S.FontSize;
  b.FontFamily = S.FontFamily;
  b.FontColor = S.FontColor;
  b.Bold = S.Bold;
  b.Italic = S.Italic;
  b.Underline = S.Underline;
  b.StrikeThrough = S.StrikeThrough;
  b.TextAlign = S.TextAlign;
  b.TextDirection = S.TextDirection;
  b.UnicodeBidiKind = S.UnicodeBidiKind;
  b.LineHeight = S.LineHeight;
  b.LetterSpacing = S.LetterSpacing;
  b.PreserveWhitespace = S.PreserveWhitespace;
  b.PreserveLineBreaks = S.PreserveLineBreaks;
  b.NoWrapText = S.NoWrapText;
  b.WordBreakKind = S.WordBreakKind;
  b.OverflowWrapKind = S.OverflowWrapKind;
  b.TextTransform = S.TextTransform;
  b.TextIndent = S.TextIndent;
  AssignBlockSourceAndContext(b, ANode, S, &AState);
}

bool CanMergeLayoutTextRuns(const THtmlLayoutRun &L, const THtmlLayoutRun &N)
{
  if (L.Kind != THtmlLayoutRunKind::mlrText || N.Kind != THtmlLayoutRunKind::mlrText)
    return false;
  if (L.IsStructuralBreak || N.IsStructuralBreak || L.IsTabStop || N.IsTabStop)
    return false;
  if (L.IsEditorPlaceholder != N.IsEditorPlaceholder || L.FontSize != N.FontSize ||
      !SameTextAscii(L.FontFamily, N.FontFamily) || L.FontColor != N.FontColor ||
      L.BackgroundColor != N.BackgroundColor || L.Bold != N.Bold || L.Italic != N.Italic ||
      L.Underline != N.Underline || L.StrikeThrough != N.StrikeThrough)
    return false;
  if (!(std::fabs(double(L.LineHeight) - double(N.LineHeight)) < 0.01) ||
      !(std::fabs(double(L.LetterSpacing) - double(N.LetterSpacing)) < 0.01))
    return false;
  if (L.PreserveWhitespace != N.PreserveWhitespace || L.PreserveLineBreaks != N.PreserveLineBreaks ||
      L.NoWrapText != N.NoWrapText || L.WordBreakKind != N.WordBreakKind || L.OverflowWrapKind != N.OverflowWrapKind ||
      L.TextDirection != N.TextDirection || L.UnicodeBidiKind != N.UnicodeBidiKind)
    return false;
  if (!SameTextAscii(L.LinkHref, N.LinkHref))
    return false;
  if (L.SourceNodeId == 0 && N.SourceNodeId == 0)
    return true;
  return L.SourceNodeId == N.SourceNodeId &&
         int64_t(L.SourceTextOffset) + int64_t(L.SourceTextLength) == int64_t(N.SourceTextOffset);
}

void AppendOrMergeLayoutRun(THtmlLayoutRuns &ARuns, THtmlLayoutRun &&ARun)
{
  if (!ARuns.isEmpty() && CanMergeLayoutTextRuns(ARuns.last(), ARun)) {
    // In place: QString grows its capacity geometrically, so a long paragraph merges in linear time.
    THtmlLayoutRun &last = ARuns.last();
    last.Text += ARun.Text;
    last.SourceTextLength += ARun.SourceTextLength;
    return;
  }
  ARuns.append(std::move(ARun));
}

void AppendTextRun(THtmlLayoutBuildState &AState, const QString &AText, const THtmlResolvedStyle &AStyle,
                   const THtmlNode *ANode)
{
  // Built in its place in the list, so the record is written once and not copied there; taken
  // out again when nothing is to be appended or it merges into the run before it.
  THtmlLayoutRuns &runs = AState.Runs;
  const bool afterText = RunsBlankCollapses(runs);
  THtmlLayoutRun &r = runs.emplaceBack();
  bool keep = false;
  try {
    keep = RunsBuildTextRun(r, afterText, AText, AStyle, ANode, &AState);
    if (keep)
      ApplyFirstTextStyle(AState, AStyle, ANode);
  } catch (...) {
    runs.removeLast();
    throw;
  }
  if (keep && r.SourceNodeId == 0) {
    THtmlLayoutRuns pieces;
    if (RunsSplitAtCollapsedBlanks(r, ANode, &AState, pieces)) {
      runs.removeLast();
      for (THtmlLayoutRun &piece : pieces)
        AppendOrMergeLayoutRun(runs, std::move(piece));
      return;
    }
  }
  const qsizetype n = runs.size();
  if (keep && n >= 2 && CanMergeLayoutTextRuns(runs.at(n - 2), runs.at(n - 1))) {
    THtmlLayoutRun &before = runs[n - 2];
    before.Text += runs.at(n - 1).Text;
    before.SourceTextLength += runs.at(n - 1).SourceTextLength;
    keep = false;
  }
  if (!keep)
    runs.removeLast();
}

void AppendImageRun(THtmlLayoutBuildState &AState, const THtmlNode *E, const THtmlResolvedStyle &S)
{
  if (!E)
    return;
  THtmlLayoutRun r;
  RunsBuildImageRun(r, E, S);
  const QString widthAttr = E->Attributes.Value(u"width");
  r.ImageUrl = ResolveResponsiveImageUrl(E, std::max(S.WidthPx, ParseHtmlPxLength(widthAttr, 0)));
  r.ImageAlt = TrimAscii(E->Attributes.Value(u"alt"));
  r.ImageWidth = ParseHtmlPxLength(widthAttr, S.WidthPx);
  r.ImageHeight = ExplicitHeightPx(E, S);
  if (TrimAscii(r.ImageUrl).isEmpty())
    return;
  ApplyFirstTextStyle(AState, S, E);
  AState.Runs.append(std::move(r));
}

void LayoutFormControlSize(const THtmlNode *E, const THtmlResolvedStyle &S, float &AWidth, float &AHeight)
{
  const double bw = 2.0 * std::max(double(S.BorderWidth), 0.0);
  const double chromeH = std::max(double(S.PaddingLeft), 0.0) + std::max(double(S.PaddingRight), 0.0) + bw;
  const double chromeV = std::max(double(S.PaddingTop), 0.0) + std::max(double(S.PaddingBottom), 0.0) + bw;
  double w = S.WidthPx, h = S.HeightPx;
  if (S.BoxSizingKind != THtmlBoxSizingKind::mbxBorderBox) {
    if (w > 0)
      w += chromeH;
    if (h > 0)
      h += chromeV;
  }
  if (w <= 0) {
    const THtmlViewerFormControlKind k = HtmlFormControlKindOf(E);
    const QString text = (k == THtmlViewerFormControlKind::hfckSelect && HtmlSelectIsListBox(E))
                             ? HtmlSelectLongestOptionLabel(E)
                             : HtmlFormControlDisplayText(E);
    if (k == THtmlViewerFormControlKind::hfckSubmit || k == THtmlViewerFormControlKind::hfckReset ||
        k == THtmlViewerFormControlKind::hfckButton) {
      const uint8_t styles = uint8_t((S.Bold ? 1 : 0) | (S.Italic ? 2 : 0));
      w = std::max(double(MeasureHtmlTextWidth(nullptr, text, styles, S.FontSize, S.FontFamily, S.LetterSpacing)) + chromeH,
                   24.0);
    } else
      w = std::max(std::max(double(S.FontSize) * 0.55, 5.0) * double(text.size()) + chromeH + 12.0, 24.0);
  }
  if (h <= 0) {
    double lh = S.LineHeight;
    if (lh <= 0)
      lh = std::nearbyint(double(S.FontSize) * 1.15);
    h = std::max(lh + chromeV, 21.0);
  }
  AWidth = float(std::max(w, 1.0));
  AHeight = float(std::max(h, 1.0));
}

void AppendFormControlRun(THtmlLayoutBuildState &AState, const THtmlNode *E, const THtmlResolvedStyle &S)
{
  const THtmlViewerFormControlKind k = HtmlFormControlKindOf(E);
  if (k == THtmlViewerFormControlKind::hfckNone || k == THtmlViewerFormControlKind::hfckHidden)
    return;
  ApplyFirstTextStyle(AState, S, E);
  THtmlLayoutRun r;
  if (RunsBuildFormControlRun(r, E, S))
    AState.Runs.append(std::move(r));
}

void AppendLineBreakRun(THtmlLayoutBuildState &AState, const THtmlNode *E, const THtmlResolvedStyle &S)
{
  ApplyFirstTextStyle(AState, S, E);
  THtmlLayoutRun r;
  r.Kind = THtmlLayoutRunKind::mlrText;
  r.Text = QStringLiteral("\r\n");
  r.SourceNodeId = GetLayoutSourceId(E);
  r.SourceTextLength = 1;
  r.IsStructuralBreak = true;
  RunsCopyTextStyle(r, S);
  r.PreserveLineBreaks = true;
  AState.Runs.append(std::move(r));
}

void AppendSpaceRun(THtmlLayoutBuildState &AState, const THtmlResolvedStyle &S)
{
  ApplyFirstTextStyle(AState, S, nullptr);
  THtmlLayoutRun r;
  r.Kind = THtmlLayoutRunKind::mlrText;
  r.Text = QStringLiteral(" ");
  RunsCopyTextStyle(r, S);
  r.UnicodeBidiKind = THtmlUnicodeBidiKind::mubNormal;
  r.PreserveWhitespace = true;
  AState.Runs.append(std::move(r));
}

QString LayoutSpacingText(float AFontSize, float AWidthPx)
{
  if (!(AWidthPx > 0.1f))
    return QString();
  // Capped before the loops: a hostile length in a tiny font must not build millions of spaces.
  double x = std::min(double(AWidthPx), double(KLayoutSpacingRunMaxWidthPx));
  double a = double(AFontSize);
  if (!(a >= 1.0))
    a = 1.0;
  QString t;
  while (x >= 0.8 * a) {
    t += QChar(0x2003);
    x -= a;
  }
  while (x >= 0.12 * a) {
    t += QChar(0x2009);
    x -= 0.2 * a;
  }
  if (t.isEmpty())
    t = QString(QChar(0x200A));
  return t;
}

void AppendSpacingRun(THtmlLayoutBuildState &AState, const THtmlResolvedStyle &S, float AWidthPx)
{
  const QString t = LayoutSpacingText(S.FontSize, AWidthPx);
  if (t.isEmpty())
    return;
  THtmlResolvedStyle c = S;
  c.LinkHref.clear();
  c.Underline = false;
  c.StrikeThrough = false;
  AppendTextRun(AState, t, c, nullptr);
}

bool IsVisuallyEmpty(const THtmlNode *AElement, THtmlCssStylesheet *AStylesheet)
{
  if (!AElement)
    return true;
  struct TFrame {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle ParentStyle;
  };
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  std::vector<TFrame> stack;
  stack.push_back({AElement, std::make_shared<const THtmlResolvedStyle>(base)});
  while (!stack.empty()) {
    TFrame f = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = f.Node;
    if (n->Kind == THtmlNodeKind::hnText) {
      QString t = RunsDecodeTwice(n->Text);
      t.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
      t.replace(QLatin1String("&#160;"), QLatin1String(" "), Qt::CaseInsensitive);
      t.replace(QLatin1String("&#xA0;"), QLatin1String(" "), Qt::CaseInsensitive);
      for (QChar &c : t)
        if (c.unicode() == 0x00A0 || c.unicode() == 0x200B || c.unicode() == 0xFEFF)
          c = QLatin1Char(' ');
      if (!TrimAscii(QStringView(t)).isEmpty())
        return false;
      continue;
    }
    THtmlSharedResolvedStyle childStyle = f.ParentStyle;
    if (n->Kind == THtmlNodeKind::hnElement) {
      if (SameTextAscii(n->TagName, u"br"))
        continue;
      THtmlSharedResolvedStyle r = ResolveHtmlNodeStyleShared(n, *f.ParentStyle, AStylesheet);
      if (r->Display == THtmlDisplayKind::mdHidden)
        continue;
      if (n == AElement || r->Display == THtmlDisplayKind::mdInline || r->Display == THtmlDisplayKind::mdImage) {
        if (FastMatchText(n->TagName, {u"img", u"picture", u"svg", u"canvas", u"video", u"hr"}))
          return false;
      } else
        return false;
      childStyle = r;
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], childStyle});
  }
  return true;
}

QString NormalizeInlineText(const QString &AText, const THtmlResolvedStyle &S)
{
  QString t = NormalizeLayoutText(AText, S.PreserveWhitespace, S.PreserveLineBreaks);
  for (QChar &c : t)
    if (c.unicode() == 0x00A0 || c.unicode() == 0x202F)
      c = QLatin1Char(' ');
  t.remove(QChar(0x2060));
  t = TrimAscii(ApplyHtmlTextTransform(t, S.TextTransform));
  const auto isBreak = [](QChar c) {
    return c == u'\r' || c == u'\n' || c.unicode() == 0x2028 || c.unicode() == 0x2029;
  };
  qsizetype a = 0, b = t.size();
  while (a < b && isBreak(t[a]))
    ++a;
  while (b > a && isBreak(t[b - 1]))
    --b;
  return TrimAscii(t.mid(a, b - a));
}

void AppendTextRunTo(THtmlLayoutRuns &ARuns, const QString &AText, const THtmlResolvedStyle &AStyle,
                     const THtmlNode *ANode)
{
  THtmlLayoutRun r;
  if (!RunsBuildTextRun(r, RunsBlankCollapses(ARuns), AText, AStyle, ANode, nullptr))
    return;
  THtmlLayoutRuns pieces;
  if (RunsSplitAtCollapsedBlanks(r, ANode, nullptr, pieces)) {
    for (THtmlLayoutRun &piece : pieces)
      AppendOrMergeLayoutRun(ARuns, std::move(piece));
    return;
  }
  AppendOrMergeLayoutRun(ARuns, std::move(r));
}

void AppendImageRunTo(THtmlLayoutRuns &ARuns, const THtmlNode *ANode, const QString &AImageUrl, const QString &AAltText,
                      float AWidth, float AHeight, const THtmlResolvedStyle &AStyle)
{
  if (TrimAscii(AImageUrl).isEmpty())
    return;
  THtmlLayoutRun r;
  RunsBuildImageRun(r, ANode, AStyle);
  r.ImageUrl = AImageUrl;
  r.ImageAlt = AAltText;
  r.ImageWidth = AWidth;
  r.ImageHeight = AHeight;
  ARuns.append(std::move(r));
}

void AppendFormControlRunTo(THtmlLayoutRuns &ARuns, const THtmlNode *AElement, const THtmlResolvedStyle &AStyle)
{
  THtmlLayoutRun r;
  if (RunsBuildFormControlRun(r, AElement, AStyle))
    ARuns.append(std::move(r));
}

void AppendLineBreakTo(THtmlLayoutRuns &ARuns, const THtmlResolvedStyle &S, bool ASoft, const THtmlNode *ANode)
{
  if (!ASoft) {
    if (RunsLastIsText(ARuns))
      ARuns.last().Text += QLatin1String("\r\n");
    else
      AppendTextRunTo(ARuns, QStringLiteral("\r\n"), RunsWithLineBreaks(S), nullptr);
    return;
  }
  const QString ls(QChar(0x2028));
  if (ANode)
    AppendTextRunTo(ARuns, ls, S, ANode);
  else if (RunsLastIsText(ARuns))
    ARuns.last().Text += ls;
  else
    AppendTextRunTo(ARuns, ls, S, nullptr);
}

void AppendParagraphBreakTo(THtmlLayoutRuns &ARuns, const THtmlResolvedStyle &S)
{
  const QChar ps(0x2029);
  if (RunsLastIsText(ARuns)) {
    THtmlLayoutRun &last = ARuns.last();
    if (!last.Text.endsWith(ps))
      last.Text += ps;
    last.PreserveLineBreaks = true;
    return;
  }
  AppendTextRunTo(ARuns, QString(ps), RunsWithLineBreaks(S), nullptr);
}

bool EndsWithLineBreak(const THtmlLayoutRuns &ARuns)
{
  if (!RunsLastIsText(ARuns))
    return false;
  return RunsEndsWithBreak(ARuns.last().Text);
}

} // namespace kivHtml
