#pragma once
// Nested HTML fragments (the NestedHtml of cells and container blocks) are laid out on their own,
// so they would lose the font, colour and alignment they inherit from their container. The
// fragment is wrapped once in a div that carries that style inline and is marked
// data-htmlviewer-inherit="1"; copies of the document's embedded style sheet are taken out of
// fragments while the thread's context supplies that sheet (it is neither applied twice nor
// hashed into the fragment's key).
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

QString BuildInheritedStyleNestedHtml(const QString &AHtml, const QString &AFontFamily, TAlphaColor AFontColor,
                                      float AFontSize, float ALineHeight, float ALetterSpacing,
                                      THtmlTextAlign ATextAlign, TFontStyles AFontStyles, bool ANoWrap,
                                      bool APreserveWhiteSpace, bool APreserveLineBreaks,
                                      THtmlWordBreakKind AWordBreak, THtmlOverflowWrapKind AOverflowWrap,
                                      bool AStrikeThrough, THtmlTextTransformKind ATextTransform,
                                      THtmlTextAlign ABoxAlign);
QString BuildBlockInheritedNestedHtml(const THtmlLayoutBlock &ABlock);
// A cell whose HTML holds a table and that is centred or right-aligned aligns the table's box
// that way and starts its text at the left.
QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &ACell, const QString &AHtml);
QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml);
// md5hex of the thread's embedded-styles text, computed once per thread while it stays the same.
QString GetEmbeddedStylesHash();

QString CssColorText(TAlphaColor AColor);
QString CssPxNumberText(float AValue);
QString CssTextAlignName(THtmlTextAlign AAlign);
QString CssWordBreakName(THtmlWordBreakKind AKind);
QString CssOverflowWrapName(THtmlOverflowWrapKind AKind);
QString CssWhiteSpaceName(bool APreserveWhiteSpace, bool APreserveLineBreaks, bool ANoWrap);

} // namespace kivHtml
