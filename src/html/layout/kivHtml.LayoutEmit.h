#pragma once
// Block emission and layout context: flushing the walker's current block, emitting whole
// blocks (images, rules, buttons, form controls, containers) with everything they take from the
// resolved style, and what a block learns about its place: source id, node paths, formatting
// context, margin collapsing, centring by the translate idiom and the z-index escaping it.
//
// Node paths take child positions from the build state's memo, so 100,000 sibling paragraphs
// cost linear time; MaxEscapingZIndex walks with an explicit stack.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutPages.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// The current block gets its defaults with kind mlbParagraph; nothing pending, not begun.
void ResetLayoutBlock(THtmlLayoutBuildState &AState);
// Appends the current block when it has runs or cells; always resets it.
void FlushLayoutBlock(THtmlLayoutBuildState &AState);
// Room for one more block in the list. A full list grows to the count the walk's progress
// promises (blocks so far times nodes in all over nodes visited, an eighth more), at least by a
// quarter and at most fourfold; without a known progress, or below 256 blocks, as the list grows.
void MakeRoomForLayoutBlock(THtmlLayoutBuildState &AState);

// Emits one whole block at once.
void AppendStyledBlock(THtmlLayoutBlockKind AKind, const QString &AMetaText, const QString &AMetaUrl,
                       THtmlLayoutBuildState &AState, const THtmlResolvedStyle &AStyle,
                       THtmlLayoutSectionKind ASectionKind, const THtmlNode *ANode, float AMetaWidth, float AMetaHeight);
// Emits the block of a form control (nothing for none and hidden inputs).
void AppendFormControlBlock(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState);
void AssignBlockSourceAndContext(THtmlLayoutBlock &ABlock, const THtmlNode *ANode, const THtmlResolvedStyle &AStyle,
                                 THtmlLayoutBuildState *AState = nullptr);
void DetectPositionCentering(THtmlLayoutBlock &ABlock, const THtmlNode *AElement);
// "html[0]/body[1]/div[2]": tag (empty for text) and position among all children, from the
// topmost node below the root. With a state the positions come from its memo.
QString LayoutNodePath(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
QString ParentElementPath(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
bool EstablishesFormattingContext(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle);
bool CreatesStackingContext(const THtmlResolvedStyle &AStyle);
// The largest positive z-index of a positioned descendant that escapes the element; 0 for none.
int32_t MaxEscapingZIndex(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState);

} // namespace kivHtml
