/*
 * Gives tables, cross-tabs, charts and subreports their text-based property interface.
 * GetClassProperties turns the fields into rows that carry a key and a text value, and SetProperty
 * takes the same keys back, parses the text, stores the result and calls Changed(); keys it does
 * not know go on to TkrObject. Parsing comes before the assignment, so a value refused with an
 * exception leaves the field as it was and sends no change notice. The table also packs its whole
 * grid into one JSON text through CellsToText and CellsFromText. Aggregates and chart types are
 * kept as enum values that double as indexes into the key tables below.
 */
#include "report/model/kivReport.Core.DataObjects.h"

#include "report/model/kivReport.Core.Json.h"
#include "report/model/kivReport.Core.Objects.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace kivReport {

namespace {
// Declared [[noreturn]] so that callers can use it as the last word of a failed check without a
// dummy return value behind it.
[[noreturn]] void Raise(const QString &AMessage) { throw EkrError(AMessage); }

// The order must match TkrAggregateKind, because the enum value is used as the index: akAvg is 2
// and kAggKeys[2] is "avg". The keys are the property values, the German captions are for display.
const char *const kAggKeys[] = {"sum", "count", "avg", "min", "max"};
const char *const kAggCaptions[] = {"Summe", "Anzahl", "Durchschnitt", "Minimum", "Maximum"};
// Same rule with TkrChartType: ctPie is 4, which gives "pie" here and "Torte" in the captions.
// DisplayText of the chart indexes the captions directly, so both arrays need an entry for every
// enum value.
const char *const kChartKeys[] = {"column", "bar", "line", "area", "pie", "doughnut"};
const char *const kChartCaptions[] = {"Säulen", "Balken", "Linie", "Fläche", "Torte", "Ring"};
// The last argument is the number of entries. SetProperty passes the highest index as a literal, 4
// for aggregates and 5 for charts, so a new entry means changing the arrays, this count, the enum
// and those literals together.
constexpr TkrKeyTable kAggregates{kAggKeys, kAggCaptions, 5};
constexpr TkrKeyTable kCharts{kChartKeys, kChartCaptions, 6};

// Upper limits of the grid, used by the setters, the property rows and CellsFromText. The error
// text in CellsFromText spells out 50 and 200, so it has to be edited along with them.
constexpr int kMaxCols = 50;
constexpr int kMaxRows = 200;
// Used for the initial grid and for a width in the cell JSON that cannot be read as a whole
// number; a column added later copies its neighbour instead.
constexpr TkrLength kDefaultColWidth = 30000;
constexpr TkrLength kDefaultRowHeight = 6000;

// Builds a choice row from an enum index. The options come from the key table, and the index is
// turned into its key, so the row holds "avg" rather than 2. An index outside the list would give
// an empty value, since QStringList::value returns a default string there.
TkrProperty EnumRow(const QString &ACategory, const char *AKey, const QString &ACaption, int AValue,
                    const TkrKeyTable &ATable)
{
  QStringList keys, captions;
  KrMakeOptions(ATable, ATable.Count - 1, keys, captions);
  return KrEnumProperty(ACategory, QString::fromLatin1(AKey), ACaption, keys.value(AValue), keys, captions);
}

// Trims the name and refuses a blank one, so that a font family set through SetProperty is never
// empty. Whether such a font is installed is not checked here.
QString CheckedFamily(const QString &AValue)
{
  const QString family = Trim(AValue);
  if (family.isEmpty())
    Raise(QStringLiteral("Schriftart: bitte eine Schrift angeben."));
  return family;
}

// Text that is no whole number raises, but a number outside the limits is silently pulled to the
// nearest one: with 0 to 5000, "9000" becomes 5000 and "-3" becomes 0. Integer ranges and font
// sizes behave differently and raise.
TkrLength Clamped(const QString &AText, const QString &ALabel, TkrLength AMin, TkrLength AMax)
{
  return std::clamp(KrParseLength(AText, ALabel), AMin, AMax);
}

// Shared by the table, cross-tab and chart so that they offer the same limits. The 1 to 400 here
// must agree with KrParseFontSize, which does the actual check.
TkrProperty FontSizeRow(double AValue)
{
  return KrNumberProperty(QStringLiteral("Schrift"), QStringLiteral("fontSize"), QString::fromUtf8("Größe"), AValue, 1,
                          400, QStringLiteral("pt"));
}
} // namespace

// Sets just the text; alignment, weight, fill and span keep the defaults of TkrTableCell.
TkrTableCell KrNewTableCell(const QString &AText)
{
  TkrTableCell c;
  c.Text = AText;
  return c;
}

// The text is read as a floating-point number first, so "3.0" is accepted as 3, while "2.5" fails
// because its floor is 2.
int KrParseIntRange(const QString &AText, const QString &ALabel, int AMin, int AMax)
{
  const double v = KrParseFloat(AText, ALabel);
  if (v != std::floor(v) || v < AMin || v > AMax)
    Raise(QStringLiteral("%1: erlaubt sind %2 bis %3.").arg(ALabel, QString::number(AMin), QString::number(AMax)));
  // The value is already known to be whole and between two int limits, so the conversion can
  // neither round nor overflow.
  return int(std::lround(v));
}

// Fractions such as 8.5 are allowed, unlike in KrParseIntRange. The limits are inclusive, and a
// value outside them raises instead of being clamped.
double KrParseFontSize(const QString &AText)
{
  const double v = KrParseFloat(AText, QString::fromUtf8("Schriftgröße"));
  if (v < 1 || v > 400)
    Raise(QString::fromUtf8("Schriftgröße: erlaubt sind 1 bis 400 pt."));
  return v;
}

// Adds the data source choice used by the table, cross-tab and chart. The options are built afresh
// on each call from the report's current names, so the row follows sources being added or removed.
void KrAddDataSourceProperty(const TkrObject *AObject, TkrPropertyList &AList, const QString &ACategory,
                             const QString &ACurrent)
{
  // The empty key stands for no data source and comes first. Keys and captions are parallel lists,
  // so each addition below has to extend both.
  QStringList keys{QString()}, captions{QStringLiteral("(keine)")};
  TkrReport *report = AObject->Report();
  // An object that belongs to no report yet still gets a row, with "(keine)" and its current value
  // as the options.
  if (report)
    for (const QString &n : report->DataSourceNames()) {
      keys << n;
      captions << n;
    }
  // Keeps a name that the report does not offer selectable and marks it. Without this entry the
  // current value would be missing from its own option list, and the row would show the bare name
  // with no hint.
  if (!ACurrent.isEmpty() && (!report || !report->HasDataSource(ACurrent))) {
    keys << ACurrent;
    captions << ACurrent + QString::fromUtf8(" (nicht verfügbar)");
  }
  AList << KrEnumProperty(ACategory, QStringLiteral("dataSource"), QStringLiteral("Datenquelle"), ACurrent, keys,
                          captions);
}

// ---------------------------------------------------------------------------------------
// Table

TkrTableObject::TkrTableObject()
{
  // A new table starts as a 3 by 3 grid. The three containers must agree in size from the start,
  // because ColCount and RowCount are read from the length vectors and not from the cells.
  ColWidths.assign(3, kDefaultColWidth);
  RowHeights.assign(3, kDefaultRowHeight);
  FCells.assign(3, std::vector<TkrTableCell>(3));
  // The first row is styled as a heading with the texts "Spalte 1" to "Spalte 3"; j counts from 0,
  // hence the j + 1.
  for (int j = 0; j < 3; ++j) {
    TkrTableCell &c = FCells[0][j];
    c.Text = QStringLiteral("Spalte %1").arg(j + 1);
    c.Bold = true;
    c.FillColor = 0xFFE8ECF1u;
  }
}

// Changes the number of columns in the widths and in every cell row together, which keeps the grid
// rectangular. The value is clamped to 1 to 50, so 0 gives one column; SetProperty is stricter and
// raises before it gets here. Changed() is left to the caller.
void TkrTableObject::SetColCount(int AValue)
{
  const int n = std::clamp(AValue, 1, kMaxCols);
  while (ColCount() < n) {
    // A new column copies the width of the last one: widths 30000, 20000 grown to four become
    // 30000, 20000, 20000, 20000. This push also moves ColCount(), which ends the loop.
    ColWidths.push_back(ColWidths.empty() ? kDefaultColWidth : ColWidths.back());
    for (auto &row : FCells)
      row.push_back(KrNewTableCell({}));
  }
  // Has an effect only when shrinking, as after growing the sizes already match. Cells cut off
  // here are dropped, and growing again brings back empty ones.
  ColWidths.resize(size_t(n));
  for (auto &row : FCells)
    row.resize(size_t(n));
}

// Row counterpart of SetColCount, with the limits 1 to 200. It also keeps DataRow pointing at a
// row that exists.
void TkrTableObject::SetRowCount(int AValue)
{
  const int n = std::clamp(AValue, 1, kMaxRows);
  while (RowCount() < n) {
    RowHeights.push_back(RowHeights.empty() ? kDefaultRowHeight : RowHeights.back());
    // Builds a row of ColCount() empty cells in place, so a new row is as wide as the others.
    FCells.emplace_back(size_t(ColCount()), KrNewTableCell({}));
  }
  RowHeights.resize(size_t(n));
  FCells.resize(size_t(n));
  // DataRow counts from 1, with 0 for none, so it may equal the row count. Cutting the table to 2
  // rows resets a DataRow of 3 but leaves 2 alone. It goes to 0 rather than to the last row, so no
  // other row silently becomes the repeated one.
  if (n < DataRow)
    DataRow = 0;
}

// Writes the grid as an object with "cols", "rows" and "cells", where "cells" is a list of rows.
// Attributes at their default are left out, and CellsFromText restores them from the defaults of
// TkrTableCell; changing a default there therefore changes the meaning of texts already written.
// The result is also the value of the "cells" property, so one edited cell makes the whole text
// differ.
QString TkrTableObject::CellsToText() const
{
  TJson root = TJson::object();
  TJson cols = TJson::array(), rows = TJson::array(), cells = TJson::array();
  for (TkrLength w : ColWidths)
    cols.push_back(w);
  for (TkrLength h : RowHeights)
    rows.push_back(h);
  for (const auto &row : FCells) {
    TJson r = TJson::array();
    for (const TkrTableCell &c : row) {
      TJson o = TJson::object();
      o["text"] = KrJsonText(c.Text);
      if (c.Align != TkrHAlign::haLeft)
        o["align"] = KrJsonText(KrHAlignKey(c.Align));
      if (c.Bold)
        o["bold"] = true;
      // The top byte is the alpha part. With alpha 0 there is no fill to store, and the reader
      // falls back to the default colour, which has alpha 0 as well.
      if ((c.FillColor >> 24) != 0)
        o["fill"] = KrJsonText(KrColorToText(c.FillColor));
      if (c.ColSpan > 1)
        o["span"] = c.ColSpan;
      r.push_back(std::move(o));
    }
    cells.push_back(std::move(r));
  }
  root["cols"] = std::move(cols);
  root["rows"] = std::move(rows);
  root["cells"] = std::move(cells);
  return QString::fromStdString(JsonToAscii(root));
}

// Replaces the whole grid from the text CellsToText writes. Everything is read into local vectors
// first and moved into the object at the end, so an exception from a bad colour or alignment
// leaves the old table intact.
void TkrTableObject::CellsFromText(const QString &AText)
{
  const std::optional<TJson> parsed = JsonTryParse(AText);
  if (!parsed || !parsed->is_object())
    Raise(QStringLiteral("Tabelle: ungültige Zellen (JSON-Objekt erwartet)."));
  const TJson *cols = KrJsonMember(*parsed, "cols");
  const TJson *rows = KrJsonMember(*parsed, "rows");
  if (!cols || !rows || !cols->is_array() || !rows->is_array())
    Raise(QStringLiteral("Tabelle: \"cols\" und \"rows\" fehlen."));
  // The lengths of "cols" and "rows" alone decide the grid size; "cells" only fills it. The limits
  // are checked before any cell is allocated.
  const size_t c = cols->size(), r = rows->size();
  if (c < 1 || c > size_t(kMaxCols) || r < 1 || r > size_t(kMaxRows))
    Raise(QStringLiteral("Tabelle: 1 bis 50 Spalten und 1 bis 200 Zeilen."));
  // Reads widths or heights leniently: an entry that is no whole number takes the default, and one
  // below 1000 is raised to it. For columns, [20000, "x", 500] gives 20000, 30000, 1000.
  auto lengths = [](const TJson &AArray, TkrLength ADefault) {
    std::vector<TkrLength> result;
    for (const TJson &e : AArray) {
      int64_t v = 0;
      if (!TryStrToInt64(JsonValueText(e), v))
        v = ADefault;
      result.push_back(std::max<TkrLength>(v, 1000));
    }
    return result;
  };
  std::vector<TkrLength> widths = lengths(*cols, kDefaultColWidth);
  std::vector<TkrLength> heights = lengths(*rows, kDefaultRowHeight);
  // Starts with default cells in the full size, so the loop below can skip whatever the text does
  // not supply.
  std::vector<std::vector<TkrTableCell>> cells(r, std::vector<TkrTableCell>(c));
  const TJson *cellRows = KrJsonMember(*parsed, "cells");
  for (size_t i = 0; i < r; ++i)
    for (size_t j = 0; j < c; ++j) {
      // The cell list may be missing, short or ragged. Such gaps keep the default cell, while
      // surplus rows and cells are never visited. The order of the tests matters, since each index
      // is used only after its bound has been checked.
      if (!cellRows || !cellRows->is_array() || i >= cellRows->size() || !(*cellRows)[i].is_array() ||
          j >= (*cellRows)[i].size() || !(*cellRows)[i][j].is_object())
        continue;
      const TJson &o = (*cellRows)[i][j];
      TkrTableCell &cell = cells[i][j];
      cell.Text = KrJsonString(o, "text");
      // An "align" that is not a string is ignored, but a string that names no known alignment
      // raises. The fill below follows the same pattern through KrParseColor.
      if (const TJson *a = KrJsonMember(o, "align"); a && a->is_string()) {
        const QString key = KrJsonToQString(*a);
        if (!KrTryHAlignFromKey(key, cell.Align))
          Raise(QStringLiteral("Tabelle: unbekannte Ausrichtung \"%1\".").arg(key));
      }
      cell.Bold = KrJsonBool(o, "bold", false);
      if (const TJson *f = KrJsonMember(o, "fill"); f && f->is_string())
        cell.FillColor = KrParseColor(KrJsonToQString(*f), QStringLiteral("Tabelle, Hintergrund"));
      // A span may not reach past the right edge. In a table of 3 columns, a span of 5 in column
      // index 1 is cut to 3 - 1 = 2. As j is less than c, the upper limit is at least 1, which
      // std::clamp needs.
      if (std::optional<int64_t> span = KrJsonInt(o, "span"))
        cell.ColSpan = int(std::clamp<int64_t>(*span, 1, int64_t(c - j)));
    }
  // Nothing from here on parses or raises. The three moves belong together, because between them
  // the sizes can disagree.
  ColWidths = std::move(widths);
  RowHeights = std::move(heights);
  FCells = std::move(cells);
  // The new text may have fewer rows than the old grid, so the same reset as in SetRowCount is
  // needed.
  if (RowCount() < DataRow)
    DataRow = 0;
}

// Gives, for example, "Name: 3 × 4 · Source", with rows before columns; the part after the dot is
// left out when no data source is set.
QString TkrTableObject::DisplayText() const
{
  QString s = Name() + QStringLiteral(": ") + QString::number(RowCount()) + QString::fromUtf8(" × ") +
              QString::number(ColCount());
  if (!DataSource.isEmpty())
    s += QString::fromUtf8(" · ") + DataSource;
  return s;
}

// The position in the list matters for dataRow: SetProperty checks it against the current
// RowCount(), so it stands after rowCount and cells. Values applied in list order then find the
// grid at its final size.
void TkrTableObject::GetClassProperties(TkrPropertyList &AList) const
{
  const QString table = QStringLiteral("Tabelle"), data = QStringLiteral("Daten");
  AList << KrNumberProperty(table, QStringLiteral("columnCount"), QStringLiteral("Spalten"), ColCount(), 1, kMaxCols,
                            QString());
  AList << KrNumberProperty(table, QStringLiteral("rowCount"), QStringLiteral("Zeilen"), RowCount(), 1, kMaxRows,
                            QString());
  // The value is the complete JSON text, while the display shows just the size, such as "3 × 3
  // Zellen".
  AList << KrDialogProperty(table, QStringLiteral("cells"), QStringLiteral("Zellen"), CellsToText(),
                            QString::fromUtf8("%1 × %2 Zellen").arg(RowCount()).arg(ColCount()));
  AList << KrBoolProperty(table, QStringLiteral("canGrow"), QStringLiteral("Zeilen wachsen mit"), CanGrow);
  KrAddDataSourceProperty(this, AList, data, DataSource);
  // The upper limit is the row count at this moment, so the row has to be built again after rows
  // were added or removed.
  AList << KrNumberProperty(data, QStringLiteral("dataRow"), QStringLiteral("Zeile je Datensatz (0 = keine)"), DataRow,
                            0, RowCount(), QString());
  AList << KrExpressionProperty(data, QStringLiteral("filter"), QStringLiteral("Filter"), Filter);
  AList << KrExpressionProperty(data, QStringLiteral("sort"), QStringLiteral("Sortierung"), Sort);
  AList << KrFontProperty(QStringLiteral("Schrift"), QStringLiteral("fontFamily"), QStringLiteral("Schriftart"),
                          FontFamily);
  AList << FontSizeRow(FontSize);
  AList << KrColorProperty(QStringLiteral("Schrift"), QStringLiteral("textColor"), QStringLiteral("Farbe"), TextColor);
  AList << KrColorProperty(QStringLiteral("Rahmen"), QStringLiteral("borderColor"), QStringLiteral("Farbe"), BorderColor);
  AList << KrLengthProperty(QStringLiteral("Rahmen"), QStringLiteral("borderWidth"), QString::fromUtf8("Stärke"),
                            BorderWidth, 0, 5000);
  AList << KrLengthProperty(QStringLiteral("Innenabstand"), QStringLiteral("padding"), QStringLiteral("Innenabstand"),
                            Padding, 0, 20000);
}

// Source names and expressions are trimmed, lengths are clamped, and counts and the font size
// raise when out of range. Any string is accepted as data source, filter or sort, even one that
// names nothing in the report.
bool TkrTableObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("columnCount"))
    SetColCount(KrParseIntRange(AValue, QStringLiteral("Spalten"), 1, kMaxCols));
  else if (AKey == QLatin1String("rowCount"))
    SetRowCount(KrParseIntRange(AValue, QStringLiteral("Zeilen"), 1, kMaxRows));
  else if (AKey == QLatin1String("cells"))
    CellsFromText(AValue);
  else if (AKey == QLatin1String("canGrow"))
    CanGrow = KrParseBool(AValue, QStringLiteral("Zeilen wachsen mit"));
  else if (AKey == QLatin1String("dataSource"))
    DataSource = Trim(AValue);
  else if (AKey == QLatin1String("filter"))
    Filter = Trim(AValue);
  else if (AKey == QLatin1String("sort"))
    Sort = Trim(AValue);
  else if (AKey == QLatin1String("dataRow"))
    DataRow = KrParseIntRange(AValue, QStringLiteral("Zeile je Datensatz"), 0, RowCount());
  else if (AKey == QLatin1String("fontFamily"))
    FontFamily = CheckedFamily(AValue);
  else if (AKey == QLatin1String("fontSize"))
    FontSize = KrParseFontSize(AValue);
  else if (AKey == QLatin1String("textColor"))
    TextColor = KrParseColor(AValue, QStringLiteral("Schriftfarbe"));
  else if (AKey == QLatin1String("borderColor"))
    BorderColor = KrParseColor(AValue, QStringLiteral("Rahmenfarbe"));
  else if (AKey == QLatin1String("borderWidth"))
    BorderWidth = Clamped(AValue, QString::fromUtf8("Rahmenstärke"), 0, 5000);
  else if (AKey == QLatin1String("padding"))
    Padding = Clamped(AValue, QStringLiteral("Innenabstand"), 0, 20000);
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  // Reached only when one of the keys above matched and its text was accepted. An unknown key has
  // already returned with the answer of TkrObject.
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Cross-tab

TkrCrossTabObject::TkrCrossTabObject() = default;

QString TkrCrossTabObject::DisplayText() const
{
  return DataSource.isEmpty() ? Name() : Name() + QStringLiteral(": ") + DataSource;
}

// The limits given with the three lengths repeat those in SetProperty. The row merely announces
// them and the setter applies them, so change both in step.
void TkrCrossTabObject::GetClassProperties(TkrPropertyList &AList) const
{
  const QString ct = QStringLiteral("Kreuztabelle");
  KrAddDataSourceProperty(this, AList, ct, DataSource);
  AList << KrExpressionProperty(ct, QStringLiteral("rowExpr"), QStringLiteral("Zeilen nach"), RowExpr);
  AList << KrExpressionProperty(ct, QStringLiteral("columnExpr"), QStringLiteral("Spalten nach"), ColumnExpr);
  AList << KrExpressionProperty(ct, QStringLiteral("valueExpr"), QStringLiteral("Wert"), ValueExpr);
  AList << EnumRow(ct, "aggregate", QStringLiteral("Zusammenfassen"), int(Aggregate), kAggregates);
  AList << KrBoolProperty(ct, QStringLiteral("rowTotals"), QStringLiteral("Zeilensummen"), RowTotals);
  AList << KrBoolProperty(ct, QStringLiteral("columnTotals"), QStringLiteral("Spaltensummen"), ColumnTotals);
  AList << KrTextProperty(ct, QStringLiteral("displayFormat"), QStringLiteral("Anzeigeformat"), DisplayFormat);
  AList << KrTextProperty(ct, QStringLiteral("corner"), QStringLiteral("Text oben links"), Corner);
  AList << KrLengthProperty(ct, QStringLiteral("headerWidth"), QStringLiteral("Breite Zeilenkopf"), HeaderWidth, 5000,
                            200000);
  AList << KrLengthProperty(ct, QStringLiteral("cellWidth"), QStringLiteral("Breite Wertspalte"), CellWidth, 5000,
                            200000);
  AList << KrLengthProperty(ct, QStringLiteral("rowHeight"), QString::fromUtf8("Zeilenhöhe"), RowHeight, 2000, 50000);
  AList << KrFontProperty(QStringLiteral("Schrift"), QStringLiteral("fontFamily"), QStringLiteral("Schriftart"),
                          FontFamily);
  AList << FontSizeRow(FontSize);
  AList << KrColorProperty(QString::fromUtf8("Füllung"), QStringLiteral("headerFill"), QStringLiteral("Kopfzeilen"),
                           HeaderFill);
  AList << KrColorProperty(QStringLiteral("Rahmen"), QStringLiteral("borderColor"), QStringLiteral("Farbe"), BorderColor);
}

// Expressions and the data source are trimmed, but displayFormat and corner are stored exactly as
// given, so blanks at their ends survive.
bool TkrCrossTabObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("dataSource"))
    DataSource = Trim(AValue);
  else if (AKey == QLatin1String("rowExpr"))
    RowExpr = Trim(AValue);
  else if (AKey == QLatin1String("columnExpr"))
    ColumnExpr = Trim(AValue);
  else if (AKey == QLatin1String("valueExpr"))
    ValueExpr = Trim(AValue);
  else if (AKey == QLatin1String("aggregate"))
    Aggregate = TkrAggregateKind(KrIndexOfKey(kAggregates, 4, AValue, QStringLiteral("Zusammenfassen")));
  else if (AKey == QLatin1String("rowTotals"))
    RowTotals = KrParseBool(AValue, QStringLiteral("Zeilensummen"));
  else if (AKey == QLatin1String("columnTotals"))
    ColumnTotals = KrParseBool(AValue, QStringLiteral("Spaltensummen"));
  else if (AKey == QLatin1String("displayFormat"))
    DisplayFormat = AValue;
  else if (AKey == QLatin1String("corner"))
    Corner = AValue;
  else if (AKey == QLatin1String("headerWidth"))
    HeaderWidth = Clamped(AValue, QStringLiteral("Breite Zeilenkopf"), 5000, 200000);
  else if (AKey == QLatin1String("cellWidth"))
    CellWidth = Clamped(AValue, QStringLiteral("Breite Wertspalte"), 5000, 200000);
  else if (AKey == QLatin1String("rowHeight"))
    RowHeight = Clamped(AValue, QString::fromUtf8("Zeilenhöhe"), 2000, 50000);
  else if (AKey == QLatin1String("fontFamily"))
    FontFamily = CheckedFamily(AValue);
  else if (AKey == QLatin1String("fontSize"))
    FontSize = KrParseFontSize(AValue);
  else if (AKey == QLatin1String("headerFill"))
    HeaderFill = KrParseColor(AValue, QStringLiteral("Kopfzeilen"));
  else if (AKey == QLatin1String("borderColor"))
    BorderColor = KrParseColor(AValue, QStringLiteral("Rahmenfarbe"));
  else
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Chart

TkrChartObject::TkrChartObject() = default;

// Counts the series that have an expression, not the highest one in use: with series 1 and 3
// filled the result is 2. It is therefore no upper bound for an index. Trim is needed because
// SetSeriesExpr stores its text unchanged, blanks included.
int TkrChartObject::SeriesCount() const
{
  int n = 0;
  for (const QString &e : FSeriesExpr)
    if (!Trim(e).isEmpty())
      ++n;
  return n;
}

QString TkrChartObject::DisplayText() const
{
  return Name() + QStringLiteral(": ") + QString::fromUtf8(kChartCaptions[int(ChartType)]);
}

// The three series share one loop. Their keys are a stem plus a number from 1 to 3, while the
// arrays count from 0, so "seriesColor2" belongs to FSeriesColor[1].
void TkrChartObject::GetClassProperties(TkrPropertyList &AList) const
{
  const QString chart = QStringLiteral("Diagramm"), data = QStringLiteral("Daten");
  AList << EnumRow(chart, "chartType", QStringLiteral("Art"), int(ChartType), kCharts);
  AList << KrTextProperty(chart, QStringLiteral("title"), QStringLiteral("Titel"), Title);
  AList << KrBoolProperty(chart, QStringLiteral("showLegend"), QStringLiteral("Legende"), ShowLegend);
  AList << KrBoolProperty(chart, QStringLiteral("showValues"), QStringLiteral("Werte anzeigen"), ShowValues);
  AList << KrBoolProperty(chart, QStringLiteral("showGrid"), QStringLiteral("Gitterlinien"), ShowGrid);
  KrAddDataSourceProperty(this, AList, data, DataSource);
  AList << KrExpressionProperty(data, QStringLiteral("filter"), QStringLiteral("Filter"), Filter);
  AList << KrExpressionProperty(data, QStringLiteral("categoryExpr"), QStringLiteral("Kategorie"), CategoryExpr);
  AList << EnumRow(data, "aggregate", QStringLiteral("Zusammenfassen"), int(Aggregate), kAggregates);
  for (int i = 0; i < 3; ++i) {
    const QString n = QString::number(i + 1);
    AList << KrExpressionProperty(data, QStringLiteral("series") + n, QStringLiteral("Reihe %1: Wert").arg(n),
                                  FSeriesExpr[i]);
    AList << KrTextProperty(data, QStringLiteral("seriesName") + n, QStringLiteral("Reihe %1: Name").arg(n),
                            FSeriesName[i]);
    AList << KrColorProperty(data, QStringLiteral("seriesColor") + n, QStringLiteral("Reihe %1: Farbe").arg(n),
                             FSeriesColor[i]);
  }
  AList << KrFontProperty(QStringLiteral("Schrift"), QStringLiteral("fontFamily"), QStringLiteral("Schriftart"),
                          FontFamily);
  AList << FontSizeRow(FontSize);
}

// Fixed keys are tried first, then the numbered series keys, and last the base class.
bool TkrChartObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey == QLatin1String("chartType"))
    ChartType = TkrChartType(KrIndexOfKey(kCharts, 5, AValue, QStringLiteral("Diagrammart")));
  else if (AKey == QLatin1String("title"))
    Title = AValue;
  else if (AKey == QLatin1String("showLegend"))
    ShowLegend = KrParseBool(AValue, QStringLiteral("Legende"));
  else if (AKey == QLatin1String("showValues"))
    ShowValues = KrParseBool(AValue, QStringLiteral("Werte anzeigen"));
  else if (AKey == QLatin1String("showGrid"))
    ShowGrid = KrParseBool(AValue, QStringLiteral("Gitterlinien"));
  else if (AKey == QLatin1String("dataSource"))
    DataSource = Trim(AValue);
  else if (AKey == QLatin1String("filter"))
    Filter = Trim(AValue);
  else if (AKey == QLatin1String("categoryExpr"))
    CategoryExpr = Trim(AValue);
  else if (AKey == QLatin1String("aggregate"))
    Aggregate = TkrAggregateKind(KrIndexOfKey(kAggregates, 4, AValue, QStringLiteral("Zusammenfassen")));
  else if (AKey == QLatin1String("fontFamily"))
    FontFamily = CheckedFamily(AValue);
  else if (AKey == QLatin1String("fontSize"))
    FontSize = KrParseFontSize(AValue);
  else {
    // Rebuilds the same keys as GetClassProperties and compares them whole, so "series1" cannot be
    // mistaken for "seriesName1". A match reports the change and returns at once, because the line
    // after the loop hands the key to the base class.
    for (int i = 0; i < 3; ++i) {
      const QString n = QString::number(i + 1);
      if (AKey == QStringLiteral("series") + n) {
        FSeriesExpr[i] = Trim(AValue);
        Changed();
        return true;
      }
      if (AKey == QStringLiteral("seriesName") + n) {
        FSeriesName[i] = AValue;
        Changed();
        return true;
      }
      if (AKey == QStringLiteral("seriesColor") + n) {
        FSeriesColor[i] = KrParseColor(AValue, QStringLiteral("Reihe %1: Farbe").arg(n));
        Changed();
        return true;
      }
    }
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  }
  Changed();
  return true;
}

// ---------------------------------------------------------------------------------------
// Subreport

TkrSubreportObject::TkrSubreportObject() = default;

QString TkrSubreportObject::DisplayText() const
{
  return PageName.isEmpty() ? Name() : Name() + QStringLiteral(": ") + PageName;
}

// Offers the report's pages as choices, limited to those flagged as subreport pages. The page name
// is the stored key, and its display text is the caption.
void TkrSubreportObject::GetClassProperties(TkrPropertyList &AList) const
{
  QStringList keys{QString()}, captions{QStringLiteral("(keine)")};
  if (TkrReport *report = Report())
    for (int i = 0; i < report->PageCount(); ++i) {
      const TkrPage *page = report->GetPage(i);
      if (page->Subreport) {
        keys << page->Name();
        captions << page->DisplayText();
      }
    }
  // The chosen page may have been renamed, removed or had its flag cleared. It then stays in the
  // list marked "(fehlt)", so the reference remains visible instead of vanishing.
  if (!PageName.isEmpty() && !keys.contains(PageName)) {
    keys << PageName;
    captions << PageName + QStringLiteral(" (fehlt)");
  }
  AList << KrEnumProperty(QStringLiteral("Daten"), QStringLiteral("page"), QStringLiteral("Seite"), PageName, keys,
                          captions);
}

bool TkrSubreportObject::SetProperty(const QString &AKey, const QString &AValue, TkrValueOrigin AOrigin)
{
  if (AKey != QLatin1String("page"))
    return TkrObject::SetProperty(AKey, AValue, AOrigin);
  // The name is not checked against the report, so a subreport can be set before its page exists.
  // An empty name means no page.
  PageName = Trim(AValue);
  Changed();
  return true;
}

} // namespace kivReport
