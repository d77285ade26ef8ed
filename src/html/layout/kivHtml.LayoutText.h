#pragma once
// Small shared services of the layout walker: the text a run shows, list markers, the editor's
// tab and placeholder markup as it reaches the layout, and the readers of heights and px lengths
// the mail-template heuristics use.
//
// List numbers are computed in 64 bits: a start of 2147483647 and a few items must not wrap.
// Numbering a whole list once (with a build state) keeps 100,000 items linear.
#include <QString>
#include <QStringList>

#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/kivHtml.EditorTabs.h"

namespace kivHtml {

class THtmlNode;
struct THtmlLayoutBuildState;

// The text a run shows: references decoded twice, "&nbsp;" (any case) to U+00A0, line endings
// to CR LF, then white space collapsed as the two flags say. U+00A0 is never collapsed.
QString NormalizeLayoutText(const QString &AText, bool APreserveWhitespace, bool APreserveLineBreaks);
// Every run of U+0020 becomes one.
QString CollapseSpaceRuns(const QString &AText);
// U+0020 (only) removed at both ends.
QString TrimSpaces(const QString &AText);

// The marker of a list item ("• ", "3. ", "iv. " ...); empty without a parent or for none.
// With a state the item's list is numbered once and remembered.
QString ListMarkerText(const THtmlNode *AItem, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState *AState = nullptr);
// The item's number within the list (start, reversed and value attributes); 1 when not found.
int64_t ListItemOrdinal(const THtmlNode *AList, const THtmlNode *AItem, THtmlLayoutBuildState *AState = nullptr);
QString AlphabeticListOrdinal(int64_t ANumber, bool AUpper);
QString RomanListOrdinal(int64_t ANumber, bool AUpper);

// Whether the node lies inside an editor tab, with the tab stop it records.
bool ReadEditorTabAttributes(const THtmlNode *ANode, float &AIntervalPx, float &APositionPx,
                             THtmlEditorTabAlignment &AAlignment, THtmlEditorTabLeader &ALeader);
// The tab stop recorded on a tab element as found by ReadEditorTabAttributes (or by the build
// state's THtmlEditorMarkupMemo); false with the defaults for null.
bool ReadEditorTabElement(const THtmlNode *ATabElement, float &AIntervalPx, float &APositionPx,
                          THtmlEditorTabAlignment &AAlignment, THtmlEditorTabLeader &ALeader);
// The node or an element above it has data-kiv-editor-placeholder="1".
bool IsInEditorPlaceholder(const THtmlNode *ANode);
// A px length of markup: default for empty or a percentage, 0 for keywords and words, else
// clamped to 1 .. 32768.
float ParseHtmlPxLength(const QString &AText, float ADefault);
// The element's explicit height: from its style declaration (the resolved height) or its height attribute.
float ExplicitHeightPx(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle);
// The lower-cased text contains a lower-cased, non-empty entry of the list.
bool ContainsAnyText(const QString &AText, const QStringList &AList);

} // namespace kivHtml
