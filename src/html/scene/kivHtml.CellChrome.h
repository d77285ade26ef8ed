#pragma once
// Inline chrome of table cells. Mail templates build call-to-action buttons as table cells: a
// short link label in a cell with a background, a radius, a border or a shadow. Painted as a whole
// cell such a button fills its column; the viewer draws a pill sized to the label (plus paddings)
// inside the cell instead. This unit decides which cells get that chrome and computes the chrome
// rectangle and the text insets; the cell painter and the cell probe collector call it, the
// viewer's cell adapter answers its callback interface.
//
// Cell data comes from mail: numbers that are not finite (widths, paddings, insets, font sizes,
// rectangle edges, measured widths) count as 0, and every rectangle handed out has
// Left <= Right and Top <= Bottom.
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

// What only the viewer knows about a cell.
class IHtmlTableCellChromeContext {
public:
  virtual ~IHtmlTableCellChromeContext() = default;
  // The cell's plain text.
  virtual QString BuildCellPlainText(const THtmlLayoutCell &ACell) = 0;
  // The text has visible content once whitespace is normalised.
  virtual bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) = 0;
  // The cell looks like a compact action (button) cell.
  virtual bool IsCompactActionCell(const THtmlLayoutCell &ACell) = 0;
  // The cell's link carries button chrome.
  virtual bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell) = 0;
  // Width of the text in the font; AStyles is the font style byte (bold 1, italic 2, underline 4).
  virtual float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                                 float ALetterSpacing) = 0;
};
using THtmlTableCellChromeContextRef = std::shared_ptr<IHtmlTableCellChromeContext>;

// The smallest width of a chrome pill, and the tolerance by which an explicit chrome width may
// exceed the cell before it is kept wider than the cell.
constexpr float KHtmlCellChromeMinWidth = 72.0f;
constexpr float KHtmlCellChromeOverflowTolerance = 0.5f;
// Neighbour cells at most this wide in the button's colour are spacers of one coloured group.
constexpr float KHtmlCellChromeSpacerMaxWidth = 32.0f;
// Candidate cells by text alignment alone: centred with a font size up to this.
constexpr float KHtmlCellChromeCenteredMaxFontSize = 28.0f;

// The markers of embedded objects in a cell's markup (compared with the lower-cased markup).
inline constexpr const char *KHtmlCellEmbeddedObjectMarkers[] = {"<button", "<canvas", "<hr",    "<iframe", "<img",
                                                                 "<input",  "<svg",    "<table", "<video"};

// The lower-cased markup contains one of the embedded object markers.
bool HasEmbeddedObjectMarkup(const QString &AHtml);

// The cell gets an inline chrome: it declares one, or it is a candidate (call-to-action section,
// a border on all four edges, a radius, a shadow, or centred with a small font) that the context
// calls a compact action cell or whose link carries button chrome. False without a context.
bool ShouldUseCellInlineChrome(const THtmlTableCellChromeContextRef &AContext, const THtmlLayoutCell &ACell);

// The cell has no image, background image, link, embedded object or visible text. False without
// a context.
bool IsContentlessCell(const THtmlTableCellChromeContextRef &AContext, const THtmlLayoutCell &ACell);

// A contentless neighbour in the same row, at most 32 px wide, shares this cell's visible
// background colour: the button is the whole coloured group and is painted as plain cells. The
// grid positions come from the metas; indexes outside the arrays are skipped.
bool HasThinSameColorNeighbourCell(const THtmlTableCellChromeContextRef &AContext, const THtmlPaintTableCellMeta &AMeta,
                                   int ACellIndex, const THtmlLayoutCells &ACells, const THtmlPaintTableCellMetas &AMetas,
                                   const QList<TRectF> &ACellRects);

// ShouldUseCellInlineChrome of the cell at ACellIndex, unless a thin spacer neighbour in its
// colour makes it part of a plain coloured group. False for an index outside the cells.
bool UseInlineChromeForCell(const THtmlTableCellChromeContextRef &AContext, const THtmlPaintTableCellMeta &AMeta,
                            int ACellIndex, const THtmlLayoutCells &ACells, const THtmlPaintTableCellMetas &AMetas,
                            const QList<TRectF> &ACellRects);

// Width of the cell's border on one edge: 0 when the edge is not in the cell's edges; else the
// side's own width, or the cell's border width when the side has none (never below 0).
float CellChromeBorderSideWidth(const THtmlLayoutCell &ACell, THtmlBorderEdge AEdge);

// The chrome rectangle of the cell and the text insets inside it. Without chrome (or without a
// label) the rectangle is the cell's and the paddings are the cell's own. The pill is at least
// 72 px wide and no wider than the cell, unless an explicit chrome width asks for more than half
// a pixel beyond it.
void ResolveCellInlineChromeRect(const THtmlTableCellChromeContextRef &AContext, const TRectF &ACellRect,
                                 const QString &ALabel, const THtmlLayoutCell &ACell, TRectF &AChromeRect,
                                 float &APadLeft, float &APadTop, float &APadRight, float &APadBottom);

} // namespace kivHtml
