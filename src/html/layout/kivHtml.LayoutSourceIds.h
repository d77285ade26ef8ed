#pragma once
// Layout source ids and the layout's own serializers. Restructuring passes write a subtree back
// to HTML, rewrite it and parse it again in viewing mode; the reparsed nodes have new ids, so the
// id of the node the user sees travels along: as data-kiv-layout-source-id on atomic elements
// and as the comment "<!--kivmail-layout-text-source-id=N-->" before a text. Both survive any
// number of such passes.
//
// Every serializer here walks with an explicit stack: mail trees nest a million deep.
#include <QString>

#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;

inline constexpr char16_t KLayoutSourceIdAttribute[] = u"data-kiv-layout-source-id";
inline constexpr char KLayoutTextSourceIdPrefix[] = "kivmail-layout-text-source-id=";

// The id of the displayed document's node this node stands for; 0 for no node.
uint64_t GetLayoutSourceId(const THtmlNode *ANode);
// The same where the caller knows the node's previous sibling (null when it has none); saves
// the search for the node among its siblings.
uint64_t GetLayoutSourceIdWithPrevious(const THtmlNode *ANode, const THtmlNode *APreviousSibling);
// The marker comment for a text node; empty for other nodes and an id of 0.
QString LayoutTextSourceIdMarker(const THtmlNode *ANode);

// True when the markup is plain text with at most the text source-id markers in it: what the
// layout writes for a text it already carries as runs. Such markup needs no layout of its own.
bool IsLayoutMarkedPlainText(QStringView AHtml);
// The same with inline phrasing elements around the words (b, i, span, font, a and the like,
// without a style that takes them out of the line): what the layout writes for a cell whose runs
// already carry those formats. Laid out again beside the runs, the words would show twice.
bool IsLayoutMarkedInlineText(QStringView AHtml);
// The same with plain blocks around the words as well (p, div, center, headings and the like, in
// the flow): what the layout writes for a cell of one block whose words it kept as runs, having
// turned the block's edge margins, paddings and borders into the cell's paddings. ABox (when
// given) is set when a block paints or sizes a box of its own (a background, border, shadow or
// outline, a width or height, or a class a style sheet may give one), which the runs cannot show.
bool IsLayoutMarkedBlockText(QStringView AHtml, bool *ABox = nullptr);

// The length of markup once its comments are removed; an unclosed comment ends the count.
int HtmlLengthWithoutComments(const QString &AHtml);

// Nested HTML longer than this without comments is never laid out as a container; serializers
// that build such offers stop there instead of writing the rest of a deep wrapper chain.
inline constexpr int KLayoutNestedHtmlBudget = 24576;

// A serializer's limit: counts the output's characters outside comments as it grows (each
// character looked at once) and notes when the count passes Limit.
struct THtmlMarkupBudget {
  int Limit = KLayoutNestedHtmlBudget;
  bool Oversized = false;
  // The output is trimmed at both ends before use (characters up to U+0020 do not count there).
  bool Trimmed = false;
  int Count = 0;    // characters outside comments in AOut[0, Scanned), trailing blanks of a trimmed output apart
  int Pending = 0;  // trailing blanks of a trimmed output, counted once something follows them
  int Scanned = 0;
  bool Started = false;
  bool InComment = false;
  // Scans what was appended to AOut since the last call. Without AFinal, a tail that may still
  // become a comment's opening or closing waits for more text. True when the limit is passed.
  bool Advance(const QString &AOut, bool AFinal = false);
};

// The subtree unchanged but for source-id attributes and text markers; text escaped.
QString SerializeHtmlWithSourceIds(const THtmlNode *ANode);
QString HtmlOpenTagMarkup(const THtmlNode *ANode);
QString HtmlCloseTagMarkup(const THtmlNode *ANode);
// The subtree as laid out: hidden elements dropped, children replaced by their inline-block
// fallback table where one applies. Text is written as stored (it keeps its references).
// With a budget the serializer stops once the budget is passed: the result is then empty and the
// budget says Oversized.
QString SerializeHtmlWithComputedStyles(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                        THtmlCssStylesheet *AStylesheet, float AAvailableWidth,
                                        THtmlMarkupBudget *ABudget = nullptr);
QString SerializeHtmlChildrenWithComputedStyles(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                                THtmlCssStylesheet *AStylesheet);
// The children through the computed-style serializer, with block content put back into the
// empty link that the markup wrapped around it.
QString SerializeChildrenWithAnchorRepair(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                          THtmlCssStylesheet *AStylesheet, THtmlMarkupBudget *ABudget = nullptr);

// The 14 void elements of the layout's serializers.
bool IsLayoutVoidElement(const QString &ATagName);

} // namespace kivHtml
