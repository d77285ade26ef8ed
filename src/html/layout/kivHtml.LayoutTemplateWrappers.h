#pragma once
// The wrapper layers of newsletter templates as the layout walk and the table cell builder meet
// them: builder sections, centred fixed-width columns and sections, containers that only hold
// tables, one-cell tables around content and 100 % wide one-cell tables, and the markup they
// are offered with (the wrapper reset to a neutral block, the container of tables, aligned
// columns as one table row, an image above a table without the blanks between).
//
// Styles are resolved with the build state's style sheet. Descents through wrappers stop after
// KTemplateWrapperMaxDescent levels, so a deep chain costs each element a bounded amount.
// Serializers that build an offer take a budget (see THtmlMarkupBudget): an empty result with
// the budget oversized means the text would have been too long to lay out as a container.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
struct THtmlLayoutBuildState;
struct THtmlMarkupBudget;

inline constexpr int KTemplateWrapperMaxDescent = 16;

// A builder's section or column wrapper: a div, center, section, article, table, td or th whose
// class or id names a builder section, wrapper, container or column, or that carries
// data-htmlviewer-inherit="1". Button classes never are.
bool IsTemplateSectionWrapper(const THtmlNode *AElement);
// A div, center, section, article or table centred by align="center" or both auto margins and
// given a fixed width (width or max-width in pixels, or a pixel width attribute).
bool IsCenteredSectionWrapper(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle);
// A div, center, section or article (not a style-scope wrapper) centred by both auto margins or
// align="center", 120 to 1200 pixels wide (width or max-width), without direct text, holding a
// table or structured content.
bool IsCenteredColumnWrapper(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                             THtmlLayoutBuildState &AState);
// A div, center, section or article whose visible content is one or more tables and nothing
// else, or a table whose single cell holds only tables.
bool IsTableWrapperContainer(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                             THtmlLayoutBuildState &AState);
// The content below a wrapper: from a one-cell table into its cell, from a div, center, section,
// article or a cell into its only visible element child when that is a table or such a block
// (no direct text), as far as it goes. False when the element is no such wrapper. The content's
// style is resolved along the way from AStyle.
bool FindWrapperContent(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, const THtmlNode *&AContent,
                        THtmlResolvedStyle &AContentStyle, THtmlLayoutBuildState &AState);
// A 100 % wide or high one-cell table without box chrome (its cell neither) whose cell holds a
// table: the cell and the table's style merged with the cell's.
bool FindFullSizeWrapperContent(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, const THtmlNode *&AContent,
                                THtmlResolvedStyle &AWrapperStyle, THtmlLayoutBuildState &AState);

// The element's subtree with its outer element reset to a neutral block (class and id kept, box,
// background and sizes cleared, marked as a style scope); children laid out with AStyle, the
// element's own style.
QString SerializeNeutralWrapperSubtree(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                       THtmlLayoutBuildState &AState, THtmlMarkupBudget *ABudget = nullptr);
// The markup of a container that holds tables, as promoted containers are written (a table
// marked as a promoted source, else the children; laid out with AStyle, the element's own style);
// empty when no table is below it.
QString SerializeTableContainer(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                THtmlLayoutBuildState &AState, THtmlMarkupBudget *ABudget = nullptr);
// The markup without the width attribute of its first table tag.
QString StripFirstTableWidth(const QString &AMarkup);
// A cell whose visible children are two to eight tables or blocks placed side by side by their
// align attribute ("left" or "right"), with no text between them: one presentation table row,
// the left columns in order, then a free cell, then the right columns from the outermost in;
// empty for any other cell.
QString AlignedColumnsHtml(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState &AState);
// The children of an image-above-table cell without blank text and without the line breaks
// between the image and the table, trimmed; empty for any other cell.
QString ImageAboveTableCellHtml(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle,
                                THtmlLayoutBuildState &AState);

} // namespace kivHtml
