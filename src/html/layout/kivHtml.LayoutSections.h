#pragma once
// What a block of a mail template holds: its section kind (footer, speaker, call to action, hero,
// card) and the content shapes the walker chooses a block kind and promotion by (running text, an
// image with a caption, a strip of social icons, a builder's content block, a single image).
// All of them count tags below the element, measure its text and read class names; none
// resolves a style. With a build state the counts and texts of a subtree are kept for the run
// (see kivHtml.LayoutProbes), so a walker asking at every level of a template stays linear.
// Every walk is iterative.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

THtmlLayoutSectionKind ClassifySectionKind(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                           THtmlLayoutBuildState *AState = nullptr);
bool HasTextStructure(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
// Direct div, p, h1..h6, ul, ol and table children whose text is not blank.
int CountTextBlockChildren(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
// A display:block link holding two or more text blocks, within six levels, outside tables.
bool HasBlockLinkGroup(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool IsPlainParagraphGroup(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool IsImageWithCaption(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool IsImageArticle(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool IsIconLinkStrip(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool IsBuilderContentBlock(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool IsSingleImageCellTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
// Every table below (at any depth) is a single-image cell table; true for null.
bool AreNestedTablesImageCells(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool IsSingleImageBlock(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool MarkupHasPlainTextBlocks(const QString &AMarkup);
bool MarkupHasTextFormatting(const QString &AMarkup);
// An inline social table, or a centred table of one row holding one link and no image.
bool IsCenteredButtonTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);

} // namespace kivHtml
