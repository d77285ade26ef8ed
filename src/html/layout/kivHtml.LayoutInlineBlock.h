#pragma once
// Inline-block fallback tables. Responsive mail templates put columns side by side as
// inline-block boxes and rely on the mail program to wrap them; the layout has no line breaking
// for whole boxes, so a row of such boxes becomes a one-row presentation table, with a new row
// wherever the boxes would not fit.
//
// The fallback of an element serializes its children, whose serialization asks for their own
// fallbacks: nesting is followed KInlineBlockFallbackMaxNesting levels deep, below that the
// children are written as they are, so hostile nesting cannot exhaust the stack.
#include <QString>

#include <functional>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;

inline constexpr int KInlineBlockFallbackMaxNesting = 64;

// The table HTML for the children of AElement, or an empty text when they do not qualify.
QString BuildInlineBlockFallbackTable(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                      THtmlCssStylesheet *AStylesheet, float AAvailableWidth, bool ADiagnostics);
// The same with the available width asked only when the children qualify.
QString BuildInlineBlockFallbackTable(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                      THtmlCssStylesheet *AStylesheet, const std::function<float()> &AAvailableWidth,
                                      bool ADiagnostics);
// The fallback table of a whole document (the first qualifying element on the sole content
// path); False with an empty result when there is none. A width of 0 or less counts as 800.
bool RewriteInlineBlockFallbackHtml(const QString &AHtml, QString &AResult, const QString &AExtraCss, float AWidth);
bool RewriteInlineBlockFallbackHtmlCore(const QString &AHtml, QString &AResult, const QString &AExtraCss, float AWidth);

// The width AElement's content box can have at most: AAvailable, narrowed by every ancestor of a
// fixed or maximum pixel width less the padding and borders between (a column group inside a
// 480 px wrapper of a 600 px page wraps at 480). Styles come from the published computed-style
// map; without one, AAvailable. An AAvailable of 0 or less means no limit given: the ancestors'
// limit, or AAvailable where none has one.
float InlineBlockContainingWidth(const THtmlNode *AElement, float AAvailable);

bool IsPlainInlineBlockWrapper(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, bool AAllPercent);
bool IsTinyInlineText(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle);
bool HasNonBlankTextChild(const THtmlNode *ANode);
bool HasColumnGroupMarker(const THtmlNode *AElement);
bool IsNonContentElement(const THtmlNode *AElement);
int CountSignificantChildren(const THtmlNode *ANode);
bool IsOnSoleContentPath(const THtmlNode *ANode);
// All text descendants joined as stored.
QString ConcatenatedText(const THtmlNode *ANode);
// Removes padding and vertical margin declarations from the first tag of the markup.
QString StripOpeningTagSpacing(const QString &AHtml);

} // namespace kivHtml
