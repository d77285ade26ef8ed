// libFuzzer target of the scene-block walker. The input is read as a block array: per block a
// kind, table key, row index, cells (text, column, spans, sizes, image), sizes of every sort
// (widths, heights, margins, paddings, offsets; chosen among 0, small values, NaN, infinities and
// +-1e30), float, clear and position kinds and a text. BuildSceneBlock runs at top level and
// nested with the fake measurer, and checks:
// - PaintOrder is the item's index and the height is finite and at least every item's bottom
//   (nested, a relatively positioned item only paints where its offset moves it: it may reach
//   below the height, which is the markup's layout height);
// - every item, cell, row and token rectangle is finite and within the coordinate limit;
// - a table item stands for table rows of one key (ignoring case), non-blank when it has two or
//   more rows, and the row after the run does not continue it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QString>

#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"

using namespace kivHtml;

namespace {

void BlocksFuzzCheckAt(bool ACondition, int ALine)
{
  if (!ACondition) {
    std::fprintf(stderr, "check failed at line %d\n", ALine);
    std::abort();
  }
}
#define Check(C) BlocksFuzzCheckAt((C), __LINE__)

class TReader {
public:
  TReader(const uint8_t *AData, size_t ASize) : FData(AData), FSize(ASize) {}
  bool AtEnd() const { return FPos >= FSize; }
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  bool Flag() { return (Byte() & 1) != 0; }
  float Length()
  {
    const uint8_t b = Byte();
    switch (b % 16) {
    case 0: return 0;
    case 1: return std::nanf("");
    case 2: return INFINITY;
    case 3: return -INFINITY;
    case 4: return 1e30f;
    case 5: return -1e30f;
    case 6: return 16777216.0f * 2;
    case 7: return -float(Byte());
    default: return float(Byte()) * float(1 + b / 16) / 4;
    }
  }
  QString Text()
  {
    const int n = Byte() % 40;
    QString t;
    for (int i = 0; i < n; ++i) {
      const uint8_t c = Byte();
      t += c < 16 ? QChar(u' ') : (c < 24 ? QChar(u'\n') : QChar(char16_t(0x20 + c % 95)));
    }
    return t;
  }

private:
  const uint8_t *FData;
  size_t FSize;
  size_t FPos = 0;
};

THtmlLayoutRun Run(const QString &AText, float ASize)
{
  THtmlLayoutRun r;
  r.Text = AText;
  r.FontSize = ASize;
  return r;
}

THtmlLayoutBlocks ReadBlocks(TReader &R)
{
  static const QString keys[] = {QStringLiteral("T1"), QStringLiteral("t1"), QStringLiteral("x"), QString(),
                                 QStringLiteral(" ")};
  THtmlLayoutBlocks blocks;
  while (!R.AtEnd() && blocks.size() < 64) {
    THtmlLayoutBlock b;
    ResetLayoutBlock(b);
    b.Kind = THtmlLayoutBlockKind(R.Byte() % 10);
    b.Level = R.Byte() % 6;
    b.FontSize = R.Length();
    b.LineHeight = R.Length();
    b.Runs = {Run(R.Text(), R.Length())};
    b.MetaText = R.Text();
    b.MetaUrl = R.Flag() ? QStringLiteral("https://example.com/%1.png").arg(R.Byte()) : QString();
    b.MetaWidth = R.Length();
    b.MetaHeight = R.Length();
    b.WidthPx = R.Length();
    b.WidthPercent = R.Length();
    b.MinWidthPx = R.Length();
    b.MaxWidthPx = R.Length();
    b.MaxWidthPercent = R.Length();
    b.HeightPx = R.Length();
    b.HasMaxHeightPx = R.Flag();
    b.MaxHeightPx = R.Length();
    b.MarginTop = R.Length();
    b.MarginBottom = R.Length();
    b.MarginLeft = R.Length();
    b.MarginRight = R.Length();
    b.MarginLeftAuto = R.Flag();
    b.MarginRightAuto = R.Flag();
    b.PaddingLeft = R.Length();
    b.PaddingTop = R.Length();
    b.PaddingRight = R.Length();
    b.PaddingBottom = R.Length();
    b.PaddingLeftPercent = R.Length();
    b.BorderWidth = R.Length();
    b.TextAlign = THtmlTextAlign(R.Byte() % 5);
    b.TableIsPresentation = R.Flag();
    b.FloatKind = THtmlFloatKind(R.Byte() % 3);
    b.ClearKind = THtmlClearKind(R.Byte() % 4);
    b.PositionKind = THtmlPositionKind(R.Byte() % 3);
    b.HasPositionLeft = R.Flag();
    b.PositionLeftPx = R.Length();
    b.HasPositionTop = R.Flag();
    b.PositionTopPx = R.Length();
    b.HasPositionRight = R.Flag();
    b.PositionRightPx = R.Length();
    b.PositionCenterX = R.Flag();
    b.ListContentInset = R.Length();
    b.ListMarkerText = R.Flag() ? QStringLiteral("1.") : QString();
    b.SectionKind = THtmlLayoutSectionKind(R.Byte() % 6);
    b.NestedHtml = R.Flag() ? QStringLiteral("<p>nested</p>") : QString();
    if (b.Kind == THtmlLayoutBlockKind::mlbTableRow) {
      b.TableKey = keys[R.Byte() % 5];
      b.TableRowIndex = R.Byte() % 4;
      b.TableCellSpacing = R.Length();
      b.TablePaddingLeft = R.Length();
      b.TablePaddingTop = R.Length();
      b.TableHeightPx = R.Length();
      b.TableMinHeightPx = R.Length();
      b.TableLayoutFixed = R.Flag();
      if (R.Flag())
        b.TableColumnHints = {R.Length(), R.Length()};
      if (R.Flag())
        b.TableColumnPercentHints = {R.Length()};
      const int cells = R.Byte() % 5;
      for (int c = 0; c < cells; ++c) {
        THtmlLayoutCell cell;
        cell.Text = R.Text();
        if (R.Flag())
          cell.Runs = {Run(cell.Text, R.Length())};
        cell.ColumnIndex = int(int8_t(R.Byte()));
        cell.ColSpan = int(int8_t(R.Byte()));
        cell.RowSpan = R.Byte() % 4;
        cell.WidthPx = R.Length();
        cell.HeightPx = R.Length();
        cell.PaddingLeft = R.Length();
        cell.PaddingTop = R.Length();
        cell.PaddingLeftPercent = R.Length();
        cell.ImageUrl = R.Flag() ? QStringLiteral("https://example.com/c%1.png").arg(c) : QString();
        cell.ImageHeight = R.Length();
        cell.OverflowHidden = R.Flag();
        cell.IsSpanContinuation = R.Flag();
        cell.Opacity = 1;
        b.CellItems << cell;
        b.Cells << cell.Text;
      }
      b.TableColumnCount = R.Byte() % 8;
    }
    blocks << b;
  }
  return blocks;
}

bool RectSane(const TRectF &ARect)
{
  for (float v : {ARect.Left, ARect.Top, ARect.Right, ARect.Bottom})
    if (!std::isfinite(v) || std::fabs(v) > KHtmlSceneCoordinateLimit)
      return false;
  return true;
}

void CheckScene(const THtmlLayoutBlocks &ABlocks, const THtmlPaintItems &AItems, float AHeight, bool ATopLevel)
{
  Check(std::isfinite(AHeight));
  for (qsizetype i = 0; i < AItems.size(); ++i) {
    const THtmlPaintItem &it = AItems[i];
    Check(it.PaintOrder == i);
    Check(RectSane(it.Rect));
    if (ATopLevel || it.PositionKind != THtmlPositionKind::mpRelative)
      Check(AHeight >= it.Rect.Bottom);
    for (const TRectF &r : it.CellRects)
      Check(RectSane(r));
    for (const TRectF &r : it.TableRowRects)
      Check(RectSane(r));
    for (const THtmlTextLayoutToken &t : it.TextTokens)
      Check(RectSane(t.Rect));
    if (it.Kind != THtmlPaintItemKind::mpiTableGroup && it.Kind != THtmlPaintItemKind::mpiTableRow)
      continue;
    const int s = it.SourceBlockIndex, n = it.SourceBlockCount;
    Check(s >= 0 && n >= 1 && s + n <= ABlocks.size());
    const QString key = ABlocks[s].TableKey;
    for (int k = s; k < s + n; ++k) {
      Check(ABlocks[k].Kind == THtmlLayoutBlockKind::mlbTableRow);
      Check(ABlocks[k].TableKey.compare(key, Qt::CaseInsensitive) == 0);
    }
    if (n >= 2)
      Check(!key.trimmed().isEmpty());
    if (s + n < ABlocks.size() && !key.trimmed().isEmpty())
      Check(!(ABlocks[s + n].Kind == THtmlLayoutBlockKind::mlbTableRow &&
              ABlocks[s + n].TableKey.compare(key, Qt::CaseInsensitive) == 0));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static THtmlSceneLifetime lifetime;
  if (ASize < 2 || ASize > 20000)
    return 0;
  TReader reader(AData, ASize);
  const float width = reader.Length();
  const THtmlLayoutBlocks blocks = ReadBlocks(reader);
  for (const bool top : {true, false}) {
    THtmlPaintItems items;
    const float height = BuildSceneBlock(blocks, top, nullptr, items, THtmlLayoutKernel(), width);
    CheckScene(blocks, items, height, top);
  }
  if (TableMetricsCacheCount() > 200)
    ClearTableMetricsCache();
  return 0;
}
