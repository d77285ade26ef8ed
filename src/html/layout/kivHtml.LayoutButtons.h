#pragma once
// Button detection of the mail layout. Call-to-action buttons in mail are rarely button elements:
// they are links with a background and rounded corners, small one-cell tables with a coloured
// cell around a link (bulletproof buttons), links wrapping such a table, or elements whose class
// says "button" or "cta". ExtractButton finds such a button in a subtree and assembles its label,
// link, style and width rule from the link, its cell and its table(s); the walker and the cell
// builder show it as one button block.
//
// Every routine only reads the tree; styles resolve with the build state's style sheet. The
// child search of ExtractButton and every subtree walk here are iterative; the search visits each
// node of the subtree at most once. Counts and node texts are the build state's kept answers.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// What ExtractButton found: the label, the trimmed link, the button's style and whether it sizes
// to its content (instead of a fixed or full width).
struct THtmlButtonInfo {
  QString Label;
  QString Href;
  THtmlResolvedStyle Style;
  bool AutoWidth = false;
};

// All outputs start empty (the style as the default base style); true when a button was found.
bool ExtractButton(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlButtonInfo &AButton,
                   THtmlLayoutBuildState &AState);

// A table of at most one row and two cells holding exactly one link, no image and at most 64
// characters (a presentation table skips the link, image and text tests); no nested table.
bool IsSmallButtonTable(const THtmlNode *ATable, THtmlLayoutBuildState &AState);
bool HasVisualChrome(const THtmlNode *AElement);
// BorderWidth above 0 on all four edges.
bool HasFullBorder(const THtmlResolvedStyle &AStyle);
// A background colour or image, a full border, a radius or a shadow.
bool HasButtonSurface(const THtmlResolvedStyle &AStyle);
// The button label of a subtree: its node text normalised as button text.
QString ButtonLabelOf(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState);
// A table with role presentation or none.
bool IsPresentationTable(const THtmlNode *ATable);

// The innermost enclosing table (walking outward) whose outermost cell around the node makes a
// button cell. Both styles start as the default base style.
bool FindButtonTableCell(const THtmlNode *ANode, const THtmlNode *&ATable, const THtmlNode *&ACell,
                         THtmlResolvedStyle &ATableStyle, THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState &AState);
bool ButtonHasNoExplicitWidth(const THtmlNode *ANode, THtmlLayoutBuildState &AState);
bool ButtonTableHasExplicitWidth(const THtmlNode *ANode, THtmlLayoutBuildState &AState);
bool IsAnchorButton(const THtmlNode *AAnchor, const THtmlResolvedStyle &AStyle, const THtmlResolvedStyle &AContext,
                    THtmlLayoutBuildState &AState);
// The last text-bearing element in document order supplies the button's font.
void AdoptButtonTextStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlResolvedStyle &AButtonStyle,
                          THtmlLayoutBuildState &AState);
bool AllLinksShareHref(const THtmlNode *ANode, const QString &AHref);
bool FindLinkWrappedButtonTable(const THtmlNode *AAnchor, const THtmlNode *&ATable, const THtmlNode *&ACell,
                                THtmlLayoutBuildState &AState);
void ApplyButtonTableWidth(const THtmlResolvedStyle &ATableStyle, const THtmlResolvedStyle &ACellStyle,
                           THtmlResolvedStyle &AMerged);
void MergeButtonTableIntoStyle(const THtmlNode *AAnchor, THtmlResolvedStyle &AButtonStyle, THtmlLayoutBuildState &AState);

// The content style with its unset float, clear, position, background and gradient taken from
// the wrapper.
THtmlResolvedStyle MergeWrapperBoxIntoStyle(const THtmlResolvedStyle &AWrapper, const THtmlResolvedStyle &AContent);

} // namespace kivHtml
