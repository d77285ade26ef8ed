#pragma once
// Cell inline runs: the inline content of a table cell gathered as one flat run array (text,
// image and form-control runs, and the line and paragraph breaks between block-level pieces),
// the small run-array predicates the cell builder asks afterwards, the trimming of the array's
// outer white space, its plain text, and the adoption of one uniform font into the cell.
//
// Break characters in run text: CR LF (a hard line break), U+2028 (a line break that also ends a
// block-like piece) and U+2029 (a paragraph break with spacing). Breaks never double: a block
// that ends where another already ended adds nothing.
//
// Cells nest a million elements deep and the walker does not cap them, so the collector walks
// with an explicit stack carrying each level's style, and everything it asks at every level of a
// deep chain (blank block content, media below, capped counts, node texts) is answered for a
// whole subtree at once and kept in the build state. The collector never changes the tree.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// Appends the runs of ANode's subtree, each element's style resolved from the one above it
// (AContextStyle for ANode). With AIconStrip (a strip of small linked icons) images always stay
// inline.
void CollectCellInlineRuns(const THtmlNode *ANode, const THtmlResolvedStyle &AContextStyle, THtmlLayoutRuns &ARuns,
                           bool AIconStrip, THtmlLayoutBuildState &AState);
// Ends the array with a break unless it already ends with one; with AKeepAsLineSeparator a final
// CR LF becomes U+2028. Nothing for an empty array.
void EndRunsWithBreak(THtmlLayoutRuns &ARuns, const THtmlResolvedStyle &AStyle, bool AKeepAsLineSeparator);

// An image run with an address, a form control, or text that is not blank.
bool RunsHaveVisibleContent(const THtmlLayoutRuns &ARuns);
bool RunsHaveImage(const THtmlLayoutRuns &ARuns);
// Not empty, and every run is a text run whose text is blank.
bool RunsAreBlankText(const THtmlLayoutRuns &ARuns);
// Removes tab, LF, CR and space at the outer edges of the array's text, run by run, up to the
// first run that keeps its white space (preserved, a tab stop, a structural break, not text).
// Runs with a source node keep their source range on the text that remains.
void TrimRunsEdgeWhitespace(THtmlLayoutRuns &ARuns);
// The texts of all runs, trimmed.
QString RunsPlainText(const THtmlLayoutRuns &ARuns);
// A cell without a font size of its own takes the font of its text runs when they all share one
// size (within 0.01 px).
void AdoptUniformRunFont(THtmlLayoutCell &ACell);

// A subtree with no visible text (U+00A0 counts as white space) and no img, picture, svg, canvas,
// video, hr or block-level element below the node. Script and style text is not visible. With a
// build state the answer of every node of the subtree is kept for the run.
bool IsBlankBlockContent(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
// Small text-only tables whose content a cell keeps inline. An inline text table: one row of at
// most four cells, no image, no nested table, 1 to 80 characters of text. A compact text table:
// at most three rows and six cells, at most one nested table, no image, 1 to 160 characters.
bool IsInlineTextTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
bool IsCompactTextTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);

} // namespace kivHtml
