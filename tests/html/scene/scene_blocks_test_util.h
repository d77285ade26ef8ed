// Block arrays for the scene-block tests: paragraphs, table rows with text, spacer and image
// cells, images, rules, buttons and containers, and a layout kernel with chosen fragments. Text
// is measured by the fake rule (0.5 x size per character) unless a test installs a measurer.
#pragma once

#include <QString>
#include <QStringList>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivSceneBlocksTest {

// Twice as wide as the fake rule: a measurer whose answers differ from the default one.
class TWideTextMeasurer final : public kivHtml::IHtmlRawTextMeasurer {
public:
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) override
  {
    return 2 * FFake.RawTextWidth(AText, AStyles, AFamily, ASizePx);
  }

private:
  kivHtml::THtmlFakeTextMeasurer FFake;
};

using namespace kivHtml;

inline THtmlLayoutRun TextRun(const QString &AText, float AFontSize = 16)
{
  THtmlLayoutRun r;
  r.Text = AText;
  r.FontSize = AFontSize;
  r.FontColor = 0xFF000000u;
  return r;
}

inline THtmlLayoutBlock Paragraph(const QString &AText, float AMarginTop = 0, float AMarginBottom = 0)
{
  THtmlLayoutBlock b;
  ResetLayoutBlock(b);
  b.Kind = THtmlLayoutBlockKind::mlbParagraph;
  b.Level = 1;
  b.FontSize = 16;
  b.Runs = {TextRun(AText)};
  b.MarginTop = AMarginTop;
  b.MarginBottom = AMarginBottom;
  return b;
}

inline THtmlLayoutCell TextCell(const QString &AText, int AColumn = 0)
{
  THtmlLayoutCell c;
  c.Text = AText;
  c.Runs = {TextRun(AText)};
  c.FontSize = 16;
  c.ColumnIndex = AColumn;
  c.ColSpan = 1;
  c.RowSpan = 1;
  c.Opacity = 1;
  c.TransformScaleX = c.TransformScaleY = 1;
  c.FilterBrightness = 1;
  return c;
}

inline THtmlLayoutCell SpacerCell(float AHeight, int AColumn = 0)
{
  THtmlLayoutCell c = TextCell(QString(), AColumn);
  c.Runs.clear();
  c.HeightPx = AHeight;
  return c;
}

inline THtmlLayoutCell ImageCell(const QString &AUrl)
{
  THtmlLayoutCell c = TextCell(QString());
  c.Runs.clear();
  c.ImageUrl = AUrl;
  return c;
}

// One table row of the table AKey with the cells in order (column indexes as the cells say).
inline THtmlLayoutBlock TableRow(const QString &AKey, const THtmlLayoutCells &ACells, int ARowIndex = 0,
                                 bool APresentation = true)
{
  THtmlLayoutBlock b;
  ResetLayoutBlock(b);
  b.Kind = THtmlLayoutBlockKind::mlbTableRow;
  b.Level = 1;
  b.TableKey = AKey;
  b.TableRowIndex = ARowIndex;
  b.TableIsPresentation = APresentation;
  b.CellItems = ACells;
  int cols = 0;
  for (const THtmlLayoutCell &c : ACells) {
    b.Cells << c.Text;
    cols = std::max(cols, c.ColumnIndex + std::max(c.ColSpan, 1));
  }
  b.TableColumnCount = cols;
  for (THtmlLayoutCell &c : b.CellItems)
    c.TableIsPresentation = APresentation;
  return b;
}

inline THtmlLayoutBlocks Table(const QString &AKey, int ARows, int AColumns, bool APresentation = true)
{
  THtmlLayoutBlocks rows;
  for (int r = 0; r < ARows; ++r) {
    THtmlLayoutCells cells;
    for (int c = 0; c < AColumns; ++c)
      cells << TextCell(QStringLiteral("r%1c%2").arg(r).arg(c), c);
    rows << TableRow(AKey, cells, r, APresentation);
  }
  return rows;
}

inline THtmlLayoutBlock KindBlock(THtmlLayoutBlockKind AKind)
{
  THtmlLayoutBlock b;
  ResetLayoutBlock(b);
  b.Kind = AKind;
  b.Level = 1;
  return b;
}

inline THtmlLayoutBlock ImageBlock(const QString &AUrl, float AMetaWidth = 0, float AMetaHeight = 0,
                                   const QString &AAlt = QStringLiteral("picture"))
{
  THtmlLayoutBlock b = KindBlock(THtmlLayoutBlockKind::mlbImage);
  b.MetaUrl = AUrl;
  b.MetaWidth = AMetaWidth;
  b.MetaHeight = AMetaHeight;
  b.MetaText = AAlt;
  return b;
}

inline THtmlLayoutBlock ButtonBlock(const QString &AText, float AFontSize = 20)
{
  THtmlLayoutBlock b = KindBlock(THtmlLayoutBlockKind::mlbButton);
  b.MetaText = AText;
  b.FontSize = AFontSize;
  return b;
}

// A kernel in which block AIndex has the border box ABorder and the content box AContent.
inline THtmlLayoutKernel KernelWith(int AIndex, const TRectF &ABorder, const TRectF &AContent)
{
  THtmlLayoutKernel k;
  k.BlockToFragmentIndexes = QList<int32_t>(AIndex + 1, -1);
  THtmlNgFragment f;
  f.BorderBox = ABorder;
  f.ContentBox = AContent;
  f.Bounds = ABorder;
  k.Fragments << f;
  k.BlockToFragmentIndexes[AIndex] = 0;
  return k;
}

} // namespace kivSceneBlocksTest
