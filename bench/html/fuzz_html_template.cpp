// libFuzzer entry for the mail-template probes. The input is split at its first NUL byte: HTML,
// then CSS (placed in a style element before the HTML). Every probe runs on every element (the
// table predicates on every table), the table collectors on the root, MergeAlignedSiblingTables on
// every element, TryAppendContainerBlock with and without force on every element, and the
// section, card and wrapper probes on every element, the cell tests, table boxes and column
// hints on every element, and the cell runs with the trim and the button-cell predicates on
// every cell and ExtractButton on every element. Checked: nothing
// crashes or hangs, the plain walks and the state-kept answers agree, and the viewing tree
// serializes the same before and after each call that may touch it.
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutButtonCells.h"
#include "html/layout/kivHtml.LayoutButtons.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutFallback.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRestructure.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutCards.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutWrappers.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTableColumns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kivHtml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static const bool logOn = [] {
    // Format every decision line, as a logging embedder would.
    SetMailComponentLogSink([](const QString &, const QString &) {});
    return true;
  }();
  (void)logOn;
  const uint8_t *end = AData + ASize;
  const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(AData, 0, ASize));
  const uint8_t *htmlEnd = nul ? nul : end;
  const uint8_t *cssStart = nul ? nul + 1 : end;
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(htmlEnd - AData));
  const QString css = QString::fromUtf8(reinterpret_cast<const char *>(cssStart), qsizetype(end - cssStart));
  const QString full = (css.isEmpty() ? QString() : QStringLiteral("<style>") + css + QStringLiteral("</style>")) + html;

  auto root = ParseHtmlNodeTree(full);
  auto sheet = ParseHtmlStylesheet(full, 600);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  const QString before = SerializeHtmlWithSourceIds(root.get());

  // Every element with its parent's style, in document order (capped: fuzz inputs stay small).
  std::vector<std::pair<THtmlNode *, THtmlSharedResolvedStyle>> elements;
  std::vector<std::pair<THtmlNode *, THtmlSharedResolvedStyle>> stack{
      {root.get(), std::make_shared<const THtmlResolvedStyle>(base)}};
  while (!stack.empty() && elements.size() < 400) {
    auto [n, parent] = stack.back();
    stack.pop_back();
    THtmlSharedResolvedStyle own = parent;
    if (n->Kind == THtmlNodeKind::hnElement) {
      elements.emplace_back(n, parent);
      own = ResolveHtmlNodeStyleShared(n, *parent, sheet.get());
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.emplace_back(n->Children[i], own);
  }

  (void)CollectStyledTablesHtml(root.get(), base, sheet.get());
  (void)CollectTablesHtmlWithSourceIds(root.get());
  THtmlLayoutBuildState state;
  state.Stylesheet = sheet.get();
  state.AvailableWidth = 600;
  ResetLayoutBlock(state);
  for (auto &[e, parent] : elements) {
    THtmlResolvedStyle s;
    ResolveHtmlNodeStyle(e, *parent, sheet.get(), s);
    (void)FindScopeAncestor(e);
    (void)CountVisibleContentChildren(e, s, sheet.get());
    (void)CountVisibleElementChildren(e, s, sheet.get());
    (void)HasSingleVisibleTableChild(e, s, sheet.get());
    (void)HasSingleVisibleTableContent(e, s, sheet.get());
    (void)CountWithClassOrId(e, 96);
    (void)CountClassIdContaining(e, QStringLiteral(" u-col"), 16);
    int budget = 256;
    // The budget counts the texts taken, not the single blanks that join them.
    const QString sample = CollectTextSample(e, 0, budget);
    if (sample.size() - sample.count(QLatin1Char(' ')) > 256 || budget < 0)
      std::abort();
    if (NodeTextLength(e, &state) != NodeTextLength(e))
      std::abort();
    QString value;
    TAlphaColor colour = 0;
    (void)MatchStyleDeclaration(e->Attr(u"style"), QStringLiteral("background"), value);
    if (ParseSimpleCssColor(value, colour) && (colour >> 24) != 0xFF)
      std::abort();
    (void)DeclaresVisibleStyleValue(e, QStringLiteral("background-color"));
    if (IsSingleColumnTable(e, &state) != IsSingleColumnTable(e) || HasStyledRows(e, &state) != HasStyledRows(e) ||
        HasColumnBuilderClass(e, &state) != HasColumnBuilderClass(e) ||
        IsCompactTextContent(e, &state) != IsCompactTextContent(e) ||
        HasCompactMultiColumnTable(e, &state) != HasCompactMultiColumnTable(e) ||
        HasImageWithoutWidth(e, &state) != HasImageWithoutWidth(e))
      std::abort();
    const THtmlNode *cell = nullptr;
    (void)FindSingleTableCell(e, cell);
    (void)IsLayoutTable(e);
    (void)IsArticleTable(e, &state);
    (void)IsSoleContentChain(e);
    (void)IsPlainDataTable(e);
    (void)IsPlainSingleColumnTable(e);
    (void)IsImageOnlyContent(e, s, state);
    (void)HasVisibleNonImageContent(e, s, state);
    if (IsDecoratedBox(e, s, &state) != IsDecoratedBox(e, s))
      std::abort();
    if (IsBlankSpacerNode(e, &state) != IsBlankSpacerNode(e))
      std::abort();
    (void)WrapScopedChildren(e, s, sheet.get());
    (void)PromotedContainerHtml(e, *parent, state);
    (void)MergeAlignedSiblingTables(e, s, sheet.get());
    if (SerializeHtmlWithSourceIds(root.get()) != before)
      std::abort();
    // The flex and display-table fallbacks: markup or nothing, the tree untouched.
    (void)EstimateContentWidth(e, s, state);
    (void)BuildFlexFallbackTableHtml(e, s, state);
    (void)BuildFlexChildrenFallbackHtml(e, s, state);
    (void)BuildDisplayTableFallbackHtml(e, s, state);
    (void)BuildInlineBlockFallbackHtml(e, s, state);
    if (SerializeHtmlWithSourceIds(root.get()) != before)
      std::abort();
    const QString inner = SerializeChildrenWithAnchorRepair(e, s, sheet.get());
    for (bool force : {false, true})
      if (TryAppendContainerBlock(s, THtmlLayoutSectionKind::mlsNone, inner, force, e, state) &&
          state.Blocks.last().Kind != THtmlLayoutBlockKind::mlbContainer)
        std::abort();
    // Section kinds, content shapes, cards and wrappers: the run's kept answers agree with a
    // fresh state's, a merged style keeps its clamps, and the tree stays as it was.
    THtmlLayoutBuildState fresh;
    fresh.Stylesheet = sheet.get();
    if (ClassifySectionKind(e, s, &state) != ClassifySectionKind(e, s, &fresh) ||
        HasTextStructure(e, &state) != HasTextStructure(e) || IsIconLinkStrip(e, &state) != IsIconLinkStrip(e) ||
        IsBuilderContentBlock(e, &state) != IsBuilderContentBlock(e) || IsSingleImageBlock(e, &state) != IsSingleImageBlock(e) ||
        AreNestedTablesImageCells(e, &state) != AreNestedTablesImageCells(e) ||
        IsCenteredButtonTable(e, &state) != IsCenteredButtonTable(e) ||
        IsPromotedContainerSource(e, &state) != IsPromotedContainerSource(e, &fresh) ||
        IsBoxedContentContainer(e, s, &state) != IsBoxedContentContainer(e, s, &fresh) ||
        GetInheritedContainerBackground(e, &state) != GetInheritedContainerBackground(e, &fresh))
      std::abort();
    (void)CountTextBlockChildren(e, &state);
    (void)IsPlainParagraphGroup(e, &state);
    (void)IsImageWithCaption(e, &state);
    (void)IsImageArticle(e, &state);
    (void)IsSingleImageCellTable(e, &state);
    (void)IsDecoratedCardTable(e, &state);
    (void)IsWrappedCardTable(e, &state);
    (void)IsCenteredCardTable(e, s, &state);
    (void)IsLayoutWrapperTable(e, s, &state);
    (void)IsMailSectionContainer(e, s, &state);
    (void)IsTransparentTableWrapper(e, s, &state);
    const QString markup = SerializeChildrenWithAnchorRepair(e, s, sheet.get());
    (void)MarkupHasPlainTextBlocks(markup);
    (void)MarkupHasTextFormatting(markup);
    THtmlResolvedStyle cellStyle, merged;
    if (MatchSingleCellWrapperTable(e, s, cell, cellStyle, &state) && (!cell || cell->Parent == nullptr))
      std::abort();
    if (MatchCollapsibleSingleCellTable(e, s, cell, merged, &state) &&
        (!cell || merged.FilterGrayscale < 0 || merged.FilterGrayscale > 1))
      std::abort();
    MergeWrapperStyle(*parent, s, merged);
    if (merged.FilterGrayscale < 0 || merged.FilterGrayscale > 1 || merged.BorderRadius < s.BorderRadius)
      std::abort();
    if (SerializeHtmlWithSourceIds(root.get()) != before)
      std::abort();

    // ---- Cell tests, table boxes and column hints: every predicate on every element; the memo
    // answers agree with the scans as written, and the tree stays as it was.
    {
      const THtmlResolvedStyle &ctx = *parent;
      if (ImageFlowsWithText(e, ctx, state) != ImageFlowsWithTextLiteral(e, ctx, state) ||
          ImageHasTextInCell(e, ctx, state) != ImageHasTextInCellLiteral(e, ctx, state) ||
          HasVisibleSibling(e, ctx, state) != HasVisibleSiblingLiteral(e, ctx, state) ||
          HasFollowingContent(e, ctx, state) != HasFollowingContentLiteral(e, ctx, state) ||
          HasVisibleNodeText(e, ctx, state) == TrimAscii(VisibleNodeText(e, ctx, state)).isEmpty() ||
          HasMediaElement(e, &state) != HasMediaElement(e))
        std::abort();
      (void)ContainsContentImage(e, ctx, state);
      (void)IsTrackingPixelOnlyContent(e, ctx, state);
      (void)IsSingleImageWrapper(e);
      (void)IsImageAboveTableCell(e);
      (void)EnclosingTableCell(e);
      THtmlCellImage image;
      FindCellImage(e, ctx, image, state);
      if (!image.Source.isEmpty() && image.SourceNodeId == 0 && image.Width < 0)
        std::abort();
      THtmlImageWrapperInsets insets;
      MeasureImageWrapperInsets(e, s, insets, state);
      if (insets.Left < 0 || insets.Top < 0 || insets.Right < 0 || insets.Bottom < 0)
        std::abort();
      THtmlTableBoxHints kept, plain;
      if (ResolveTableBoxHints(e, ctx, kept, state) != ResolveTableBoxHintsUncached(e, ctx, plain, state) ||
          kept.WidthPx != plain.WidthPx || kept.WidthPercent != plain.WidthPercent || kept.MaxWidthPx != plain.MaxWidthPx ||
          kept.MaxWidthPercent != plain.MaxWidthPercent || kept.Alignment != plain.Alignment ||
          kept.MarginLeftAuto != plain.MarginLeftAuto || kept.MarginRightAuto != plain.MarginRightAuto)
        std::abort();
      const THtmlNode *row = FindTableRow(e, true);
      if (row && !SameTextAscii(row->TagName, u"tr"))
        std::abort();
      (void)FindTableRow(e, false);
      (void)ResolveCellAlignment(e, state);
      (void)TableFloatSide(e, ctx, state);
      (void)OwningTableOutsideCells(e);
      (void)IsSingleCellTable(EnclosingTable(e), e);
      (void)SingleElementChild(e);
      THtmlColumnWidthHints columns;
      CollectColumnWidthHints(e, s, columns, state);
      if (columns.Hints.size() > 96 || columns.Hints.size() != columns.PercentHints.size() ||
          columns.MinHints.size() != columns.Hints.size() || columns.MinPercentHints.size() != columns.Hints.size())
        std::abort();
      if (TableCellSpacing(e, s) < 0 || ParseCellSpacing(e->Attr(u"cellspacing")) < 0)
        std::abort();
      (void)IsTableLayoutFixed(e, s);
      if (SerializeHtmlWithSourceIds(root.get()) != before)
        std::abort();
    }
    // ---- end of cell tests, table boxes and column hints
  }

  // ---- Cell runs, buttons and button cells -------------------------------------------------
  // CollectCellInlineRuns with the trim and the uniform font on every cell, the cell predicates
  // on every cell, ExtractButton on every element. A run state's kept answers agree with a fresh
  // state's; trimmed source ranges never go negative; the tree stays as it was.
  THtmlLayoutBuildState cells;
  cells.Stylesheet = sheet.get();
  cells.AvailableWidth = 600;
  for (auto &[e, parent] : elements) {
    THtmlResolvedStyle s;
    ResolveHtmlNodeStyle(e, *parent, sheet.get(), s);
    THtmlLayoutBuildState fresh;
    fresh.Stylesheet = sheet.get();
    fresh.AvailableWidth = 600;
    if (IsBlankBlockContent(e, &cells) != IsBlankBlockContent(e) ||
        IsInlineTextTable(e, &cells) != IsInlineTextTable(e) || IsCompactTextTable(e, &cells) != IsCompactTextTable(e) ||
        IsBuilderTemplateColumn(e, &cells) != IsBuilderTemplateColumn(e))
      std::abort();
    THtmlButtonInfo kept, plain;
    const bool button = ExtractButton(e, *parent, kept, cells);
    if (button != ExtractButton(e, *parent, plain, fresh) || kept.Label != plain.Label || kept.Href != plain.Href ||
        kept.AutoWidth != plain.AutoWidth || (!button && !kept.Label.isEmpty()))
      std::abort();
    if (!FastMatchText(e->TagName, {u"td", u"th"}))
      continue;
    THtmlLayoutCell cell;
    cell.FontSize = 0;
    for (int i = 0; i < e->Children.Count(); ++i)
      CollectCellInlineRuns(e->Children[i], s, cell.Runs, false, cells);
    THtmlLayoutRuns again;
    for (int i = 0; i < e->Children.Count(); ++i)
      CollectCellInlineRuns(e->Children[i], s, again, false, fresh);
    if (RunsPlainText(cell.Runs) != RunsPlainText(again))
      std::abort();
    TrimRunsEdgeWhitespace(cell.Runs);
    for (const THtmlLayoutRun &r : cell.Runs)
      if (r.SourceTextLength < 0 || r.SourceTextOffset < 0)
        std::abort();
    (void)RunsHaveVisibleContent(cell.Runs);
    (void)RunsHaveImage(cell.Runs);
    (void)RunsAreBlankText(cell.Runs);
    AdoptUniformRunFont(cell);
    if (cell.FontSize < 0)
      std::abort();
    THtmlLayoutRuns strip;
    for (int i = 0; i < e->Children.Count(); ++i)
      CollectCellInlineRuns(e->Children[i], s, strip, true, cells);
    THtmlSpacerLineHeights spacers;
    (void)IsButtonOnlyCell(e, s, spacers, cells);
    if (spacers.Before < 0 || spacers.After < 0)
      std::abort();
    float height = 0;
    if (CellSpacerHeight(e, s, height, cells) && height <= 0)
      std::abort();
    THtmlTextAlign align;
    (void)UniformBlockAlignment(e, s, align, cells);
    (void)CellSpansAllColumns(e);
    (void)IsInButtonContainer(e);
    (void)LinkHasBackground(e, QString(), cells);
    QString row;
    (void)SingleChildInlineBlockRowHtml(e, s, row, cells);
    if (SerializeHtmlWithSourceIds(root.get()) != before)
      std::abort();
  }
  if (SerializeHtmlWithSourceIds(root.get()) != before)
    std::abort();
  return 0;
}
