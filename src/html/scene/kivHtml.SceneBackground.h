#pragma once
// The background colour of a mail document, scanned from its raw HTML in a fixed order: the body
// tag, style rules for body, the wrapper elements with the ids bodyCell and bodyTable, style
// rules for #bodyCell, #bodyTable and html, and finally the one wrapper element that spans the
// whole visible body. The first colour found wins; -1 (all bits set) when there is none.
//
// Style blocks, comments and rules are found by linear scans: a regular expression over a large
// sheet would hit the match limit and silently find nothing, and the nesting depth of each rule
// comes from one forward pass instead of a rescan per rule.
#include <QString>

#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

constexpr TAlphaColor KHtmlNoBackgroundColor = 0xFFFFFFFFu;

// The document background colour, or KHtmlNoBackgroundColor (-1) when none is found. A found
// opaque white is the same value; callers paint white for both.
TAlphaColor ResolveDocumentBodyBackgroundColor(const QString &AHtml);
// The colour of a document text worked out once off the UI thread (where a message is prepared)
// and found again for that very text: the same shared string data, which the memo keeps alive,
// so an equal address and length mean equal content; a changed copy has data of its own. The last
// KHtmlBodyBackgroundMemoEntries texts are kept. Returns the colour.
constexpr int KHtmlBodyBackgroundMemoEntries = 8;
TAlphaColor RememberDocumentBodyBackgroundColor(const QString &AHtml);
// The remembered colour of this very text, else ResolveDocumentBodyBackgroundColor (not kept).
TAlphaColor DocumentBodyBackgroundColor(const QString &AHtml);
// A value parses when ParseCssBackgroundColor gives the same colour for two different fallbacks.
bool TryParseBackgroundColorValue(const QString &AValue, TAlphaColor &AColor);
// The same test for a background shorthand (current colour black).
bool TryResolveBackgroundLayerColor(const QString &AValue, TAlphaColor &AColor);
// The first declaration of the property; "background" goes through the shorthand test.
bool TryGetStyleBackgroundColor(const QString &AStyle, const QString &AProperty, TAlphaColor &AColor);
// bgcolor, else the style's background-color, else its background.
bool TryGetTagBackground(const QString &ATag, TAlphaColor &AColor);
bool TryGetBodyTagBackground(const QString &AHtml, TAlphaColor &AColor);
bool TryGetElementIdBackground(const QString &AHtml, const QString &AId, TAlphaColor &AColor);
// The last top-level rule of any style block whose selector list names the selector and that
// declares a colour (rules inside at-rule blocks such as media queries do not count).
bool TryGetStyleRuleBackground(const QString &AHtml, const QString &ASelector, TAlphaColor &AColor);
// The brace depth after the first ACount code units of a style sheet (strings and parentheses
// respected).
int StyleBlockDepth(const QString &ACss, qsizetype ACount);
bool TryGetFirstWrapperBackground(const QString &AHtml, TAlphaColor &AColor);

// One top-level-or-nested rule of a sheet as the background scan sees it.
struct THtmlSceneCssRule {
  qsizetype Index = 0;  // start of the selector text in the sheet
  int Depth = 0;        // StyleBlockDepth at Index
  QString Selectors;
  QString Declarations;
};
// Every "selectors { declarations }" pair without inner braces, in order, with its depth.
QList<THtmlSceneCssRule> ScanSceneCssRules(const QString &ACss);

} // namespace kivHtml
