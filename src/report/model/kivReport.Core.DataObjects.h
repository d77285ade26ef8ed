/*
 * Declares four TkrObject classes that share one pattern: public fields with their defaults,
 * GetClassProperties to list them as text, and SetProperty to change them from text. Code that
 * writes the fields directly bypasses the parsing, the limits and the Changed() call found in
 * SetProperty. State with rules of its own, such as the table cells and the chart series, is
 * private and reached through methods. The krTypeKey and krTypeCaption class infos tie each class
 * to its type name.
 */
#pragma once
// Data-bound report objects: grid tables with their own cells (stored as one JSON text),
// cross-tabs, charts of up to three series, and subreports printing another page.
#include "report/model/kivReport.Core.Model.h"

#include <array>

namespace kivReport {

// The numeric values index the aggregate key table in the source file, so new entries go at the
// end and need a key and a caption there.
enum class TkrAggregateKind { akSum, akCount, akAvg, akMin, akMax };
// Indexes the chart key and caption tables in the same way; keep the order.
enum class TkrChartType { ctColumn, ctBar, ctLine, ctArea, ctPie, ctDoughnut };

struct TkrTableCell {
  QString Text;
  TkrHAlign Align = TkrHAlign::haLeft;
  bool Bold = false;
  // Alpha 0 means no fill. CellsToText then writes no "fill" at all, so the colour part of such a
  // value is not kept.
  TkrColor FillColor = 0x00FFFFFFu;
  // Counts the cell itself, so 1 is an unmerged cell and 3 covers two more columns to its right.
  int ColSpan = 1;
};
TkrTableCell KrNewTableCell(const QString &AText);

// "%s: erlaubt sind %d bis %d." unless the text is a whole number within the range.
int KrParseIntRange(const QString &AText, const QString &ALabel, int AMin, int AMax);
// Accepts 1 to 400, fractions included, and raises otherwise.
double KrParseFontSize(const QString &AText);
void KrAddDataSourceProperty(const TkrObject *AObject, TkrPropertyList &AList, const QString &ACategory,
                             const QString &ACurrent);

// The grid lives in three containers that must stay in step: FCells holds RowCount() rows of
// ColCount() cells. Use SetColCount, SetRowCount or CellsFromText to change the size; resizing
// ColWidths or RowHeights directly would leave the cells behind. Single widths and heights may be
// assigned freely.
class TkrTableObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "table")
  Q_CLASSINFO("krTypeCaption", "Tabelle")
public:
  Q_INVOKABLE TkrTableObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;

  int ColCount() const { return int(ColWidths.size()); }
  int RowCount() const { return int(RowHeights.size()); }
  void SetColCount(int AValue);
  void SetRowCount(int AValue);
  // Both indexes start at 0 and are not checked, so the caller must stay below RowCount() and
  // ColCount(). The result is a copy; changes to it take effect only through SetCell.
  TkrTableCell GetCell(int ARow, int ACol) const { return FCells[ARow][ACol]; }
  void SetCell(int ARow, int ACol, const TkrTableCell &ACell) { FCells[ARow][ACol] = ACell; }
  QString CellsToText() const;
  void CellsFromText(const QString &AText);

  std::vector<TkrLength> ColWidths;
  std::vector<TkrLength> RowHeights;
  QString DataSource;
  // Number of the row repeated per record, counted from 1, with 0 for none. It corresponds to cell
  // row DataRow - 1.
  int DataRow = 0;
  QString Filter, Sort;
  QString FontFamily = QStringLiteral("Roboto");
  double FontSize = 9;
  TkrColor TextColor = 0xFF000000u;
  TkrColor BorderColor = 0xFF808080u;
  TkrLength BorderWidth = 200;
  TkrLength Padding = 1000;
  bool CanGrow = true;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;

private:
  // Outer index is the row, inner index the column.
  std::vector<std::vector<TkrTableCell>> FCells;
};

class TkrCrossTabObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "crosstab")
  Q_CLASSINFO("krTypeCaption", "Kreuztabelle")
public:
  Q_INVOKABLE TkrCrossTabObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  QString DataSource, RowExpr, ColumnExpr, ValueExpr;
  TkrAggregateKind Aggregate = TkrAggregateKind::akSum;
  bool RowTotals = true, ColumnTotals = true;
  QString DisplayFormat;
  TkrLength HeaderWidth = 35000, CellWidth = 25000, RowHeight = 6000;
  QString FontFamily = QStringLiteral("Roboto");
  double FontSize = 9;
  TkrColor HeaderFill = 0xFFE8ECF1u;
  TkrColor BorderColor = 0xFF808080u;
  QString Corner;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

// Holds a fixed number of three series, each made up of an expression, a name and a colour at the
// same index. Series with a blank expression do not count in SeriesCount().
class TkrChartObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "chart")
  Q_CLASSINFO("krTypeCaption", "Diagramm")
public:
  Q_INVOKABLE TkrChartObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  int SeriesCount() const;
  // The index runs from 0 to 2, whereas the property keys count from 1. The setters store the
  // value as it is and send no change notice.
  QString GetSeriesExpr(int AIndex) const { return FSeriesExpr[AIndex]; }
  void SetSeriesExpr(int AIndex, const QString &AValue) { FSeriesExpr[AIndex] = AValue; }
  QString GetSeriesName(int AIndex) const { return FSeriesName[AIndex]; }
  void SetSeriesName(int AIndex, const QString &AValue) { FSeriesName[AIndex] = AValue; }
  TkrColor GetSeriesColor(int AIndex) const { return FSeriesColor[AIndex]; }
  void SetSeriesColor(int AIndex, TkrColor AValue) { FSeriesColor[AIndex] = AValue; }

  TkrChartType ChartType = TkrChartType::ctColumn;
  QString DataSource, CategoryExpr;
  TkrAggregateKind Aggregate = TkrAggregateKind::akSum;
  QString Title;
  bool ShowLegend = true, ShowValues = false, ShowGrid = true;
  QString FontFamily = QStringLiteral("Roboto");
  double FontSize = 8;
  QString Filter;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;

private:
  std::array<QString, 3> FSeriesExpr;
  std::array<QString, 3> FSeriesName;
  std::array<TkrColor, 3> FSeriesColor{0xFF1F6FB2u, 0xFFE07B24u, 0xFF3A9E4Fu};
};

class TkrSubreportObject : public TkrObject {
  Q_OBJECT
  Q_CLASSINFO("krTypeKey", "subreport")
  Q_CLASSINFO("krTypeCaption", "Unterbericht")
public:
  Q_INVOKABLE TkrSubreportObject();
  QString DisplayText() const override;
  bool SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin) override;
  // Refers to the page by name and not by pointer, so it can outlive the page; the property list
  // then marks it as missing.
  QString PageName;

protected:
  void GetClassProperties(TkrPropertyList &AList) const override;
};

} // namespace kivReport
