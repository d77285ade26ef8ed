#pragma once
// Intrinsic widths of table cells: the minimum width (below which the content overflows) and the
// preferred width (at which nothing wraps). A cell's content becomes intrinsic fragments (its text
// runs as paragraphs, its image, its structured inner HTML), each with its own minimum and
// preferred width; padding and borders are added, presentation tables of mail templates get
// damped preferred widths and compact action cells (buttons, button-like links) keep their label
// width. Text metrics, image sizes and nested HTML metrics come from the viewer through
// IHtmlTableIntrinsicContext.
//
// Answers of the context that are not finite count as 0, and no width leaving these routines is
// negative, NaN or infinite.
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

enum class THtmlCellFragmentKind : uint8_t { mcfText, mcfImage, mcfNestedHtml };

struct THtmlCellIntrinsicFragment {
  THtmlCellFragmentKind Kind = THtmlCellFragmentKind::mcfText;
  QString Text;
  float MinWidth = 0.0f;
  float PreferredWidth = 0.0f;
  bool operator==(const THtmlCellIntrinsicFragment &) const = default;
};
using THtmlCellIntrinsicFragments = QList<THtmlCellIntrinsicFragment>;

// The viewer's adapter: text measurement, image sizes and nested HTML metrics. AStyles is the
// font style byte (bold 1, italic 2, underline 4, strike-out 8).
class IHtmlTableIntrinsicContext {
public:
  virtual ~IHtmlTableIntrinsicContext() = default;
  virtual void ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint, float AHeightHint,
                                            float &AResolvedWidth, float &AResolvedHeight) = 0;
  virtual float MeasureLongestTokenWidth(const QString &AText, float AFontSize, uint8_t AStyles,
                                         const QString &AFontFamily, float ALetterSpacing) = 0;
  virtual float MeasureTextWidth(const QString &AText, float AFontSize, uint8_t AStyles, const QString &AFontFamily,
                                 float ALetterSpacing) = 0;
  virtual QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) = 0;
  virtual bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AStructuredHtml) = 0;
  virtual QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &ACell, const QString &AHtml) = 0;
  virtual QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml) = 0;
  virtual void ExtractNestedHtmlIntrinsicWidths(const QString &AHtml, float &AMinWidth, float &APreferredWidth) = 0;
  virtual bool HtmlHasComplexIntrinsicLayoutStructure(const QString &AHtml) = 0;
  virtual void ExtractIntrinsicInlineHtmlMetrics(const QString &AHtml, QString &AText, float &AMinWidth,
                                                 float &APreferredWidth) = 0;
  virtual bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) = 0;
  virtual QString BuildCellPlainText(const THtmlLayoutCell &ACell) = 0;
  virtual bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell) = 0;
  virtual bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &ACell, const QString &AStructuredHtml) = 0;
  virtual bool IsCompactActionCell(const THtmlLayoutCell &ACell) = 0;
};
using THtmlTableIntrinsicContextRef = std::shared_ptr<IHtmlTableIntrinsicContext>;

// Everything one build of a cell's fragments gives: the fragments, the resolved widths (damping
// and compact-cell rules applied) and the fragments' plain preferred width, each with the
// cell's insets and limits as the three entry points below give them.
struct THtmlCellIntrinsicWidths {
  THtmlCellIntrinsicFragments Fragments;
  float MinWidth = 0.0f;               // CellIntrinsicMinWidth
  float PreferredWidth = 0.0f;         // CellIntrinsicPreferredWidth
  float FragmentPreferredWidth = 0.0f; // CellFragmentPreferredWidth
};

// v limited to lo..hi; lo wins when lo > hi.
float EnsureRange(float AValue, float ALow, float AHigh);
// Padding left and right plus the border on both sides.
float CellHorizontalInsets(const THtmlLayoutCell &ACell);
// Bold, italic and underline of the cell (strike-through is not passed).
uint8_t CellFontStyles(const THtmlLayoutCell &ACell);

float CellIntrinsicMinWidth(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth);
float CellIntrinsicPreferredWidth(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth);
float CellFragmentPreferredWidth(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth);
// The three above (and the fragments) from a single build of the cell's fragments: a structured
// cell asks the viewer for a nested layout on every build.
THtmlCellIntrinsicWidths MeasureCellIntrinsicWidths(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell,
                                                    float AMaxWidth);

void BuildCellIntrinsicFragments(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell,
                                 THtmlCellIntrinsicFragments &AFragments, float AMaxWidth);
// (min, pref) before insets, from fragments already built (Structured is the cell's structured HTML).
void ResolveCellIntrinsicWidths(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth,
                                const THtmlCellIntrinsicFragments &AFragments, const QString &AStructuredHtml,
                                float &AMinWidth, float &APreferredWidth);
// Builds the fragments itself.
void ResolveCellIntrinsicWidths(IHtmlTableIntrinsicContext &AContext, const THtmlLayoutCell &ACell, float AMaxWidth,
                                float &AMinWidth, float &APreferredWidth);

// The text cut into maximal runs of blanks (tab, LF, CR, space) and of other characters, the sum
// of MeasureTextWidth of every run.
float MeasureTextWidthBySegments(IHtmlTableIntrinsicContext &AContext, const QString &AText, uint8_t AStyles,
                                 float ALetterSpacing, const QString &AFontFamily, float AFontSize);
// The largest px width (attribute or inline style) of any table tag in the markup; 0 when none.
float TableMarkupMaxWidth(const QString &AHtml);

}  // namespace kivHtml
