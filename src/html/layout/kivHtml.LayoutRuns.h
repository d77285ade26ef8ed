#pragma once
// Block start and inline runs: the walker starts a block from a resolved style and fills its run
// list with text, image, form-control, break and spacing runs; table cells and nested content
// fill run arrays of their own with the same rules. Adjacent text runs of one style whose sources
// continue merge into one run, so a viewer hit maps back to an editor node and offset.
//
// Merging appends to the last run's text in place: a paragraph of 100,000 text nodes merges in
// linear time. A spacing run is capped at KLayoutSpacingRunMaxWidthPx before its loops, so a
// hostile length cannot build a run of a billion spaces. Every walk here is iterative.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;

inline constexpr float KLayoutSpacingRunMaxWidthPx = 32768.0f;

// Flushes the pending block and starts a new one from the style (the text style counts as taken).
void BeginLayoutBlock(THtmlLayoutBuildState &AState, THtmlLayoutBlockKind AKind, int32_t ALevel,
                      const THtmlResolvedStyle &AStyle, const THtmlNode *ANode, THtmlLayoutSectionKind ASectionKind);
// The first inline content of a block not begun from a style decides the block's text style.
void ApplyFirstTextStyle(THtmlLayoutBuildState &AState, const THtmlResolvedStyle &AStyle, const THtmlNode *ANode);

// The merge rule of adjacent text runs: same look within 0.01 px for line height and letter
// spacing, family and link equal under A-Z folding, neither a break nor a tab, and continuing
// sources (both none, or one node with the offsets running on).
bool CanMergeLayoutTextRuns(const THtmlLayoutRun &ALast, const THtmlLayoutRun &ANew);
// Merges ARun into the last run of the list when the rule allows, else appends it.
void AppendOrMergeLayoutRun(THtmlLayoutRuns &ARuns, THtmlLayoutRun &&ARun);

void AppendTextRun(THtmlLayoutBuildState &AState, const QString &AText, const THtmlResolvedStyle &AStyle,
                   const THtmlNode *ANode);
void AppendImageRun(THtmlLayoutBuildState &AState, const THtmlNode *AElement, const THtmlResolvedStyle &AStyle);
void AppendFormControlRun(THtmlLayoutBuildState &AState, const THtmlNode *AElement, const THtmlResolvedStyle &AStyle);
void AppendLineBreakRun(THtmlLayoutBuildState &AState, const THtmlNode *AElement, const THtmlResolvedStyle &AStyle);
void AppendSpaceRun(THtmlLayoutBuildState &AState, const THtmlResolvedStyle &AStyle);
void AppendSpacingRun(THtmlLayoutBuildState &AState, const THtmlResolvedStyle &AStyle, float AWidthPx);
// The text of a spacing run of about that width: em spaces, then thin spaces, else one hair
// space; empty for 0.1 px or less. The width is capped at KLayoutSpacingRunMaxWidthPx.
QString LayoutSpacingText(float AFontSize, float AWidthPx);
// The size of a form control without a width or height of its own (also with one).
void LayoutFormControlSize(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, float &AWidth, float &AHeight);

// The element shows nothing: no visible text and no object or block below it.
bool IsVisuallyEmpty(const THtmlNode *AElement, THtmlCssStylesheet *AStylesheet);

// The plain text of an inline element for a single run or a block's meta text.
QString NormalizeInlineText(const QString &AText, const THtmlResolvedStyle &AStyle);
void AppendTextRunTo(THtmlLayoutRuns &ARuns, const QString &AText, const THtmlResolvedStyle &AStyle,
                     const THtmlNode *ANode);
void AppendImageRunTo(THtmlLayoutRuns &ARuns, const THtmlNode *ANode, const QString &AImageUrl, const QString &AAltText,
                      float AWidth, float AHeight, const THtmlResolvedStyle &AStyle);
void AppendFormControlRunTo(THtmlLayoutRuns &ARuns, const THtmlNode *AElement, const THtmlResolvedStyle &AStyle);
void AppendLineBreakTo(THtmlLayoutRuns &ARuns, const THtmlResolvedStyle &AStyle, bool ASoft, const THtmlNode *ANode);
void AppendParagraphBreakTo(THtmlLayoutRuns &ARuns, const THtmlResolvedStyle &AStyle);
bool EndsWithLineBreak(const THtmlLayoutRuns &ARuns);

} // namespace kivHtml
