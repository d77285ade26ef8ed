#pragma once
// Flex and display-table fallback markup. The block model lays out tables well and flexible
// boxes only approximately, so a flex row or column of 1 to 6 items becomes a one-row or
// one-column presentation table, with spacer cells for gaps, margins and justify-content, and an
// element displayed as a table whose children are all table cells becomes a real table. The
// walker lays that markup out as the nested HTML of a container block.
//
// Whether a flex row fits its width, and with it the markup, depends on the installed text
// measurer (EstimateContentWidth measures through MeasureHtmlTextWidth). Everything written
// from mail text (attribute values, a copied cell style) is escaped as an attribute value; the
// declarations injected into tags are built from numbers and fixed words only. Every walk here
// is iterative.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// The fixed pieces of the generated markup.
namespace LayoutFallbackMarkup {
inline constexpr char SpacerStart[] = "<td style=\"width:";
inline constexpr char SpacerEnd[] = "px;font-size:0;line-height:0;\">&nbsp;</td>";
inline constexpr char FillerCell[] = "<td style=\"width:100%;font-size:0;line-height:0;\">&nbsp;</td>";
inline constexpr char GapRowStart[] = "<tr><td style=\"height:";
inline constexpr char GapRowEnd[] = "px;font-size:0;line-height:0;\">&nbsp;</td></tr>";
inline constexpr char TrailCell[] = "<td style=\"font-size:0;line-height:0;\">&nbsp;</td>";
inline constexpr char RowTableStart[] = "<table role=\"presentation\" style=\"width:100%;";
inline constexpr char FixedLayout[] = "table-layout:fixed;";
inline constexpr char RowTableHeadEnd[] = "border-collapse:collapse;border-spacing:0;\"><tr>";
inline constexpr char ColumnTableStart[] =
    "<table role=\"presentation\" style=\"width:100%;border-collapse:collapse;border-spacing:0;\">";
inline constexpr char CellOpen[] = "<td style=\"";
inline constexpr char TagClose[] = "\">";
inline constexpr char CellClose[] = "</td>";
inline constexpr char RowTableEnd[] = "</tr></table>";
inline constexpr char ColumnCellOpen[] = "<tr><td style=\"";
inline constexpr char ColumnCellClose[] = "</td></tr>";
inline constexpr char ImageTableStart[] = "<table role=\"presentation\" align=\"center\" width=\"";
inline constexpr char ImageTableStyle[] = "\" style=\"width:";
inline constexpr char ImageTableMiddle1[] = "px;margin-left:auto;margin-right:auto;border-collapse:collapse;";
inline constexpr char ImageTableMiddle2[] = "border-spacing:0;\"><tr><td align=\"center\" style=\"padding:0;";
inline constexpr char ImageTableMiddle3[] = "text-align:center;\">";
inline constexpr char ImageTableEnd[] = "</td></tr></table>";
inline constexpr char CssTableStart[] =
    "<table role=\"presentation\" data-htmlviewer-css-table-fallback=\"1\" style=\"width:100%;border-spacing:0;";
inline constexpr char CssTableHeadEnd[] = "\"><tbody><tr>";
inline constexpr char CssTableEnd[] = "</tr></tbody></table>";
inline constexpr char StyleOpener[] = " style=\"";
inline constexpr char AlignOpener[] = " align=\"";
inline constexpr char AttributeAssignment[] = "=\"";
inline constexpr char Quote[] = "\"";
} // namespace LayoutFallbackMarkup

// More than this many cells: no display-table fallback.
inline constexpr int KDisplayTableFallbackMaxCells = 32;

float GetOuterBoxWidth(const THtmlResolvedStyle &AStyle);
float GetBorderBoxWidth(const THtmlResolvedStyle &AStyle);
QString SpacerCellHtml(float AWidth);
// Estimated outer width of an element: its own width, an image's width attribute, or the wider
// of its measured text and its children (added up in a flex row), with padding and margins.
float EstimateContentWidth(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState);
QString InjectOpenTagStyle(const QString &AMarkup, const QString &ADeclarations);
QString SetTableAlignAttribute(const QString &AMarkup, const QString &AValue, bool AIsTable);
QString AddImageSizeStyle(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, const QString &AMarkup);
QString WrapCenteredImage(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, const QString &AMarkup);
QString CrossAxisVerticalAlign(const THtmlResolvedStyle &AContainerStyle);
QString CrossAxisTextAlign(const THtmlResolvedStyle &AContainerStyle);
QString BuildFlexItemCellStyle(const THtmlResolvedStyle &AItemStyle, const THtmlResolvedStyle &AContainerStyle, bool ARow);
void DistributeFlexFiller(const THtmlResolvedStyle &AContainerStyle, const QString &AFillerCell, QString &ALead,
                          QString &ABetween, QString &ATrail);
// The walker's frame gives the style sheet and the available width (AState.Stylesheet, .AvailableWidth).
QString BuildFlexFallbackTableHtml(const THtmlNode *AContainer, const THtmlResolvedStyle &AStyle,
                                   THtmlLayoutBuildState &AState);
QString BuildFlexChildrenFallbackHtml(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                      THtmlLayoutBuildState &AState);
QString BuildDisplayTableFallbackHtml(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                      THtmlLayoutBuildState &AState);
QString BuildInlineBlockFallbackHtml(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                     THtmlLayoutBuildState &AState);

} // namespace kivHtml
