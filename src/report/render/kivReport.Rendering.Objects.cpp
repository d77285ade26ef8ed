/*
 * Turns the objects of a report band into flat draw items with positions, sizes and colours.
 * LayoutBand works in passes: it first settles visibility, text, colours and height per object,
 * then moves objects according to height changes above them, and then emits the items. Tables,
 * cross tabs, charts and subreports come to the last pass with items already built, while shapes,
 * check boxes and barcodes go through KrRenderObject. That function also draws design-time
 * samples, so it takes the expansion function and a design flag instead of using engine state.
 * ExpandText fills in the bracketed fields and shares its caches of split texts and parsed
 * expressions across bands.
 */
#include "report/render/kivReport.Rendering.Objects.h"

#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/render/kivReport.Rendering.Barcodes.h"
#include "report/render/kivReport.Rendering.Charts.h"
#include "report/render/kivReport.Rendering.Engine.h"
#include "report/render/kivReport.Rendering.Grid.h"

#include <algorithm>

namespace kivReport {

namespace {

// Colours carry alpha in the top byte, so anything above 0x00FFFFFF has some alpha and counts as a
// fill. A half-transparent colour passes too; just alpha 0 is skipped.
bool ObOpaque(TkrColor AColor) { return AColor > 0x00FFFFFFu; }

// Lengths scaled to a new total; the last one takes the rounding rest.
std::vector<TkrLength> ObScaled(const std::vector<TkrLength> &ASizes, TkrLength ATotal)
{
  // Negative sizes count as 0. An empty list, a sum of 0 or a total of 0 or less gives zeros,
  // which also keeps the division below from running with a zero sum. Example: {1, 2} scaled to 10
  // gives 3 for the first and the rest, 7, for the last.
  std::vector<TkrLength> out(ASizes.size(), 0);
  TkrLength sum = 0;
  for (TkrLength s : ASizes)
    sum += std::max<TkrLength>(0, s);
  if (ASizes.empty() || sum <= 0 || ATotal <= 0)
    return out;
  TkrLength used = 0;
  for (size_t i = 0; i + 1 < ASizes.size(); ++i) {
    out[i] = KrRoundEven(double(std::max<TkrLength>(0, ASizes[i])) * double(ATotal) / double(sum));
    used += out[i];
  }
  // Rounding up in the earlier entries can already use more than the total, which would make the
  // rest negative. With {1, 1, 1, 0} and a total of 2 the first three become 1 each, so the last
  // is held at 0 instead of -1.
  out.back() = std::max<TkrLength>(0, ATotal - used);
  return out;
}

// Draws one barcode into the given box: fill first, then bars and readable text. AContent must
// already be expanded. An EkrBarcodeError does not leave this function; it becomes a warning, if a
// list is given, and a red box with the message in place of the code.
void ObBarcode(TkrBarcodeObject *AObject, const QString &AContent, TkrLength ATop, TkrLength AHeight,
               std::vector<TkrDrawItem> &AItems, QStringList *AWarnings)
{
  const TkrLength left = AObject->Left(), width = AObject->Width(), height = AHeight;
  if (ObOpaque(AObject->FillColor)) {
    TkrDrawItem f = KrObjectDrawItem(AObject, TkrDrawKind::kdkRect, left, ATop, width, height);
    f.FillColor = AObject->FillColor;
    AItems.push_back(f);
  }
  // Bars and text are collected here and appended to AItems after the try block, so an error
  // halfway through leaves no partial code next to the error box.
  std::vector<TkrDrawItem> bars;
  try {
    if (AObject->BarcodeType == TkrBarcodeType::btQr) {
      const TkrQrMatrix m = KrQrMatrix(AContent, AObject->QrLevel);
      const int n = int(m.size());
      const int q = AObject->QuietZone ? 4 : 0;
      const TkrLength total = n + 2 * q;
      // Whole-number division gives each module the same width, and the remainder is split evenly
      // around the code. Example: 21 modules with a quiet zone make 29; in a 30000 by 30000 box a
      // module is 1034, the code takes 29986, and 7 are left over before it. The first dark module
      // can then start at 7 + 4 * 1034 = 4143 from the left edge.
      const TkrLength mod = std::min(width, height) / total;
      if (mod <= 0) {
        return;
      }
      const TkrLength x0 = left + (width - mod * total) / 2 + q * mod;
      const TkrLength y0 = ATop + (height - mod * total) / 2 + q * mod;
      for (int r = 0; r < n; ++r) {
        int i = 0;
        // Neighbouring dark modules in a row become one rectangle, which saves items and avoids
        // seams between them. Modules 2 to 4 set, for instance, give one bar of width 3 * mod at
        // x0 + 2 * mod.
        while (i < n) {
          if (!m[r][i]) {
            ++i;
            continue;
          }
          int j = i;
          while (j < n && m[r][j])
            ++j;
          TkrDrawItem b = KrObjectDrawItem(AObject, TkrDrawKind::kdkRect, x0 + i * mod, y0 + r * mod, (j - i) * mod, mod);
          b.FillColor = AObject->BarColor;
          bars.push_back(b);
          i = j;
        }
      }
    } else {
      const TkrBarcode1D p = KrBarcodePattern(AObject->BarcodeType, AContent);
      const int q = AObject->QuietZone ? 10 : 0;
      const TkrLength len = p.Modules.size();
      // The quiet zone of 10 modules per side only lowers the module width here. It needs no
      // offset of its own, because centring the bars below leaves at least those 10 modules free
      // on both sides.
      const TkrLength mod = width / (len + 2 * q);
      if (mod <= 0)
        throw EkrBarcodeError(QString::fromUtf8("Strichcode zu schmal für den Inhalt."));
      const TkrLength used = mod * len;
      const TkrLength x0 = left + (width - used) / 2;
      // Points are converted at 72 per inch and 25400 length units per inch, so a unit is a
      // thousandth of a millimetre. The factor 1.25 leaves room for the line height: 8 pt gives a
      // text row of 3528. Without ShowText the row is 0 and the bars use the full height.
      const TkrLength t = AObject->ShowText ? KrRoundEven(AObject->FontSize * 25400.0 / 72.0 * 1.25) : 0;
      // Normal bars stop above the text row but keep at least 1000 units, even when the text would
      // use up the box.
      const TkrLength b = std::max<TkrLength>(height - t, 1000);
      // Guard bars reach halfway into the text row. With height 20000 and a text row of 3528,
      // normal bars are 16472 high and guard bars 18236.
      const TkrLength g = std::max(b, height - t / 2);
      // Guards marks the guard modules position by position, so it is used only when it is as long
      // as Modules. Otherwise no bar counts as a guard and the text is not split into groups.
      const bool hasGuards = p.Guards.size() == p.Modules.size();
      auto guardAt = [&](qsizetype i) { return hasGuards && p.Guards[i] == QLatin1Char('1'); };
      qsizetype i = 0;
      while (i < p.Modules.size()) {
        if (p.Modules[i] != QLatin1Char('1')) {
          ++i;
          continue;
        }
        const bool guard = guardAt(i);
        qsizetype j = i;
        // A run also ends where the guard mark changes, since the two parts may need different
        // heights and so separate rectangles.
        while (j < p.Modules.size() && p.Modules[j] == QLatin1Char('1') && guardAt(j) == guard)
          ++j;
        TkrDrawItem r = KrObjectDrawItem(AObject, TkrDrawKind::kdkRect, x0 + i * mod, ATop, (j - i) * mod,
                                         (guard && AObject->ShowText) ? g : b);
        r.FillColor = AObject->BarColor;
        bars.push_back(r);
        i = j;
      }
      if (AObject->ShowText && t > 0) {
        // Adds one piece of readable text directly under the normal bars. A width of 0 or less
        // adds nothing, which covers side digits that have no room left.
        auto text = [&](const QString &S, TkrLength L, TkrLength W, TkrHAlign AAlign) {
          if (W <= 0)
            return;
          TkrDrawItem ti = KrObjectDrawItem(AObject, TkrDrawKind::kdkText, L, ATop + b, W, t);
          ti.Text = S;
          ti.FontFamily = AObject->FontFamily;
          ti.FontSize = AObject->FontSize;
          ti.TextColor = AObject->BarColor;
          ti.Align = AAlign;
          ti.VAlign = TkrVAlign::vaTop;
          bars.push_back(ti);
        };
        // Finds the stretches without guard marks, under which the digits are centred. A stretch
        // that runs to the end with no guard after it is not taken. Example: Guards "1110001"
        // gives the pair (4, 6), so the text starts at x0 + 3 * mod and is 3 modules wide.
        std::vector<std::pair<qsizetype, qsizetype>> groups;  // 1-based first, last
        if (hasGuards) {
          qsizetype k = 0;
          while (k < p.Guards.size()) {
            if (p.Guards[k] != QLatin1Char('0')) {
              ++k;
              continue;
            }
            qsizetype e = k;
            while (e < p.Guards.size() && p.Guards[e] == QLatin1Char('0'))
              ++e;
            if (e < p.Guards.size())
              groups.emplace_back(k + 1, e);
            k = e;
          }
        }
        const qsizetype kc = qsizetype(groups.size());
        // The readable text is cut into equal parts, one per stretch: 12 characters over 2
        // stretches give 6 each. If there is no stretch or the length does not divide evenly, the
        // whole text is centred under the code.
        if (kc >= 1 && p.Human.size() % kc == 0) {
          const qsizetype part = p.Human.size() / kc;
          for (qsizetype gi = 0; gi < kc; ++gi)
            text(p.Human.mid(gi * part, part), x0 + (groups[gi].first - 1) * mod,
                 (groups[gi].second - groups[gi].first + 1) * mod, TkrHAlign::haCenter);
        } else {
          text(p.Human, x0, used, TkrHAlign::haCenter);
        }
        // The left side text is 8 modules wide and ends one module before the first bar, unless
        // the object's left edge pushes it to the right. The right side text also keeps one module
        // distance and is cut to the width remaining inside the object.
        if (!p.HumanLeft.isEmpty())
          text(p.HumanLeft, std::max(x0 - 9 * mod, left), 8 * mod, TkrHAlign::haRight);
        if (!p.HumanRight.isEmpty())
          text(p.HumanRight, x0 + used + mod, std::min(8 * mod, left + width - (x0 + used) - mod), TkrHAlign::haLeft);
      }
    }
  } catch (const EkrBarcodeError &e) {
    if (AWarnings)
      *AWarnings << AObject->Name() + QStringLiteral(": ") + e.Message();
    TkrDrawItem box = KrObjectDrawItem(AObject, TkrDrawKind::kdkRect, left, ATop, width, height);
    box.StrokeColor = 0xFFD03030u;
    box.StrokeWidth = 300;
    box.LineStyle = TkrLineStyle::lsDash;
    AItems.push_back(box);
    TkrDrawItem t = KrObjectDrawItem(AObject, TkrDrawKind::kdkText, left + 500, ATop, std::max<TkrLength>(0, width - 1000),
                                     height);
    t.Text = e.Message();
    t.FontFamily = QStringLiteral("Roboto");
    t.FontSize = 6;
    t.TextColor = 0xFFD03030u;
    t.Align = TkrHAlign::haCenter;
    t.VAlign = TkrVAlign::vaCenter;
    t.WordWrap = true;
    AItems.push_back(t);
    return;
  }
  // Reached only when no barcode error occurred, so the bars lie after the fill in the item list.
  AItems.insert(AItems.end(), bars.begin(), bars.end());
}

// Builds a fixed example grid from the cross tab's layout settings without evaluating any data.
// Its height follows from RowHeight and the number of rows, not from the height of the object.
void ObCrossTabSample(TkrCrossTabObject *AObject, TkrLength ATop, std::vector<TkrDrawItem> &AItems)
{
  TkrGrid grid;
  grid.Style.FontFamily = AObject->FontFamily;
  grid.Style.FontSize = AObject->FontSize;
  grid.Style.BorderColor = AObject->BorderColor;
  grid.Style.BorderWidth = 200;
  grid.Style.Padding = 1000;
  const TkrColor h = AObject->HeaderFill;
  grid.ColWidths = {AObject->HeaderWidth, AObject->CellWidth, AObject->CellWidth};
  // Each optional total column must be added in step here, in the head, in the value rows and in
  // the total row, so that the cell count matches the column widths.
  if (AObject->RowTotals)
    grid.ColWidths.push_back(AObject->CellWidth);
  // Header cells are left aligned whatever AAlign says and take the header fill; value cells get a
  // colour with alpha 0.
  auto cell = [&](const QString &S, bool AHeader, TkrHAlign AAlign = TkrHAlign::haRight) {
    return TkrGridCell::Create(S, AHeader ? TkrHAlign::haLeft : AAlign, AHeader, AHeader ? h : 0x00FFFFFFu);
  };
  std::vector<TkrGridCell> head{cell(AObject->Corner, true), cell(QStringLiteral("[Spalte 1]"), true),
                                cell(QStringLiteral("[Spalte 2]"), true)};
  if (AObject->RowTotals)
    head.push_back(cell(QStringLiteral("Summe"), true));
  grid.AddRow(head, AObject->RowHeight);
  // The third column is the row total and is left out without RowTotals. The numbers add up: 1 + 2
  // = 3 and 3 + 4 = 7, with column totals 4, 6 and 10 written further below. Change them together.
  const int values[2][3] = {{1, 2, 3}, {3, 4, 7}};
  for (int r = 0; r < 2; ++r) {
    std::vector<TkrGridCell> row{cell(QStringLiteral("[Zeile %1]").arg(r + 1), true)};
    for (int c = 0; c < (AObject->RowTotals ? 3 : 2); ++c)
      row.push_back(cell(QString::number(values[r][c]), false));
    grid.AddRow(row, AObject->RowHeight);
  }
  if (AObject->ColumnTotals) {
    std::vector<TkrGridCell> row{cell(QStringLiteral("Summe"), true), cell(QStringLiteral("4"), false),
                                 cell(QStringLiteral("6"), false)};
    if (AObject->RowTotals)
      row.push_back(cell(QStringLiteral("10"), false));
    grid.AddRow(row, AObject->RowHeight);
  }
  KrEmitGrid(grid, AObject->Name(), AItems, ATop, AObject->Left());
}

} // namespace

// Appends the items for one object and returns true if its type is handled here; otherwise it adds
// nothing and returns false. ATop and AHeight replace the object's own values, so a moved or grown
// object is drawn where the layout put it. AExpand may be empty, in which case texts are used as
// they stand. With ADesign, bracketed fields in check boxes and barcodes are replaced by samples
// instead of being evaluated.
bool KrRenderObject(TkrObject *AObject, const TkrExpandFunc &AExpand, bool ADesign, TkrLength ATop, TkrLength AHeight,
                    std::vector<TkrDrawItem> &AItems, QStringList *AWarnings)
{
  if (auto *table = qobject_cast<TkrTableObject *>(AObject)) {
    TkrGrid grid;
    grid.Style.FontFamily = table->FontFamily;
    grid.Style.FontSize = table->FontSize;
    grid.Style.TextColor = table->TextColor;
    grid.Style.BorderColor = table->BorderColor;
    grid.Style.BorderWidth = table->BorderWidth;
    grid.Style.Padding = table->Padding;
    // Columns are stretched to the object's width and rows to AHeight, so the stored sizes act as
    // proportions. RowHeights needs an entry for each row, since rows is indexed by row number
    // below.
    grid.ColWidths = ObScaled(table->ColWidths, table->Width());
    const std::vector<TkrLength> rows = ObScaled(table->RowHeights, AHeight);
    for (int r = 0; r < table->RowCount(); ++r) {
      std::vector<TkrGridCell> cells;
      for (int c = 0; c < table->ColCount(); ++c) {
        const TkrTableCell tc = table->GetCell(r, c);
        TkrGridCell gc = TkrGridCell::Create(tc.Text, tc.Align, tc.Bold, tc.FillColor);
        gc.ColSpan = tc.ColSpan;
        cells.push_back(gc);
      }
      grid.AddRow(cells, rows[r]);
    }
    KrEmitGrid(grid, table->Name(), AItems, ATop, table->Left());
    return true;
  }
  if (auto *cross = qobject_cast<TkrCrossTabObject *>(AObject)) {
    ObCrossTabSample(cross, ATop, AItems);
    return true;
  }
  if (auto *chart = qobject_cast<TkrChartObject *>(AObject)) {
    QStringList names;
    std::vector<TkrColor> colors;
    // The first series is kept even with a blank expression, so the sample has at least one. Names
    // and colours are added together and so stay matched by index when a later series is skipped.
    for (int i = 0; i < 3; ++i)
      if (i == 0 || !chart->GetSeriesExpr(i).trimmed().isEmpty()) {
        names << chart->GetSeriesName(i);
        colors.push_back(chart->GetSeriesColor(i));
      }
    TkrChartData data;
    KrChartSampleData(int(names.size()), names, colors, data);
    TkrChartStyle style;
    style.ChartType = chart->ChartType;
    style.Title = chart->Title;
    style.ShowLegend = chart->ShowLegend;
    style.ShowValues = chart->ShowValues;
    style.ShowGrid = chart->ShowGrid;
    style.FontFamily = chart->FontFamily;
    style.FontSize = chart->FontSize;
    KrDrawChart(data, style, chart->Name(), chart->Left(), ATop, chart->Width(), AHeight, AItems);
    return true;
  }
  // Draws a dashed placeholder with the page name, or a prompt to choose a page, rather than the
  // content of the subreport.
  if (auto *sub = qobject_cast<TkrSubreportObject *>(AObject)) {
    TkrDrawItem r = KrObjectDrawItem(sub, TkrDrawKind::kdkRect, sub->Left(), ATop, sub->Width(), AHeight);
    r.FillColor = 0xFFF4F7FBu;
    r.StrokeColor = 0xFF7A93B3u;
    r.StrokeWidth = 300;
    r.LineStyle = TkrLineStyle::lsDash;
    AItems.push_back(r);
    TkrDrawItem t = KrObjectDrawItem(sub, TkrDrawKind::kdkText, sub->Left() + 1000, ATop,
                                     std::max<TkrLength>(0, sub->Width() - 2000), AHeight);
    t.Text = sub->PageName.isEmpty() ? QString::fromUtf8("Unterbericht (Seite wählen)")
                                     : QStringLiteral("Unterbericht: ") + sub->PageName;
    t.FontFamily = QStringLiteral("Roboto");
    t.FontSize = 8;
    t.TextColor = 0xFF3B5B80u;
    t.Align = TkrHAlign::haCenter;
    t.VAlign = TkrVAlign::vaCenter;
    t.WordWrap = true;
    AItems.push_back(t);
    return true;
  }
  if (auto *shape = qobject_cast<TkrShapeObject *>(AObject)) {
    KrShapeItems(shape, AItems, ATop, AHeight);
    return true;
  }
  if (auto *box = qobject_cast<TkrCheckBoxObject *>(AObject)) {
    bool checked;
    // A field has no value at design time, so a bracketed value is shown as checked. A plain text
    // is still converted, which makes a fixed value look as it will in print.
    if (ADesign && box->Value.contains(QLatin1Char('[')))
      checked = true;
    else
      checked = KrTextToBool(AExpand ? AExpand(box->Value) : box->Value);
    KrCheckBoxItems(box, checked, AItems, ATop, AHeight);
    return true;
  }
  if (auto *code = qobject_cast<TkrBarcodeObject *>(AObject)) {
    QString content = code->Text;
    // The sample depends on the barcode type because the field text itself, brackets included, may
    // not be valid content for that type.
    if (ADesign && content.contains(QLatin1Char('[')))
      content = KrBarcodeSampleText(code->BarcodeType);
    else if (AExpand)
      content = AExpand(content);
    ObBarcode(code, content, ATop, AHeight, AItems, AWarnings);
    return true;
  }
  return false;
}

// ---- band layout

namespace {

// What LayoutBand keeps about one visible object between its passes. Colours and font flags are
// copies, so conditional formatting changes this instance and leaves the report object as it was
// for the next row.
struct TObPlaced {
  TkrObject *Obj = nullptr;
  TkrLength Top = 0;
  TkrLength Height = 0;
  QString Text;
  TkrColor Color = 0, Fill = 0;
  bool Bold = false, Italic = false, Underline = false;
  // Set when Items was filled during the first pass. Those items are placed relative to the
  // object's top, and the final Top is added when they are emitted.
  bool Prebuilt = false;
  std::vector<TkrDrawItem> Items;
};

// Builds the text item inside the padding, using the highlighted style from P. LayoutBand calls it
// for measuring and again for the final item, so both use the same width, font and wrapping.
// Padding larger than the object gives size 0, not a negative one.
TkrDrawItem ObTextItem(const TkrTextObject *T, const TObPlaced &P, TkrLength ATop, TkrLength AHeight)
{
  TkrDrawItem i = KrObjectDrawItem(T, TkrDrawKind::kdkText, T->Left() + T->PaddingLeft, ATop + T->PaddingTop,
                                   std::max<TkrLength>(0, T->Width() - T->PaddingLeft - T->PaddingRight),
                                   std::max<TkrLength>(0, AHeight - T->PaddingTop - T->PaddingBottom));
  i.Text = P.Text;
  i.FontFamily = T->FontFamily;
  i.FontSize = T->FontSize;
  i.Bold = P.Bold;
  i.Italic = P.Italic;
  i.Underline = P.Underline;
  i.TextColor = P.Color;
  i.Align = T->Align;
  i.VAlign = T->VAlign;
  i.WordWrap = T->WordWrap;
  i.TextDirection = T->TextDirection;
  i.RichText = T->Html;
  return i;
}

} // namespace

// Expansion without a display format, used as the callback for objects drawn by KrRenderObject.
QString TkrRenderEngine::ExpandForBand(const QString &AText, QStringList &AWarnings)
{
  return ExpandText(AText, QString(), &AWarnings);
}

// Replaces each bracketed expression with its formatted value. A text without an opening bracket
// comes back unchanged, so AFormat has no effect on it. A field that fails does not stop the rest:
// it stays in the result in brackets and adds a warning if a list is given.
QString TkrRenderEngine::ExpandText(const QString &AText, const QString &AFormat, QStringList *AWarnings)
{
  if (!AText.contains(QLatin1Char('[')))
    return AText;
  // The parts of a text are split once: the same object texts come on every row. The list is
  // held here, as evaluating a field may expand further texts into the cache.
  auto cached = FPartsCache.constFind(AText);
  if (cached == FPartsCache.cend()) {
    // Bounds the cache by emptying it completely at 4096 texts. A list in use by an outer call
    // survives this through its own shared pointer.
    if (FPartsCache.size() >= 4096)
      FPartsCache.clear();
    cached = FPartsCache.insert(AText, std::make_shared<const std::vector<TkrTextPart>>(KrSplitTextParts(AText)));
  }
  const std::shared_ptr<const std::vector<TkrTextPart>> parts = cached.value();
  QString result;
  for (const TkrTextPart &part : *parts) {
    if (!part.IsExpression) {
      result += part.Text;
      continue;
    }
    auto it = FFieldCache.find(part.Text);
    if (it == FFieldCache.end()) {
      TFieldExpr f;
      // A parse error is stored with the field and leaves Expr empty. The faulty text is then
      // parsed just once, while each later use throws the stored message again below and gets the
      // same fallback and warning.
      try {
        f.Expr = std::make_shared<TkrExpression>(part.Text);
      } catch (const Exception &e) {
        f.Error = e.Message();
      }
      it = FFieldCache.insert(part.Text, f);
    }
    try {
      if (!it->Expr)
        throw Exception(it->Error);
      TkrPrefixCacheScope cacheable(*FContext);
      result += KrFormatValue(it->Expr->Evaluate(FContext.get()), AFormat);
    } catch (const Exception &e) {
      // Puts the field back as written, so "Total: [A+B]" prints unchanged when A+B cannot be
      // evaluated.
      result += QLatin1Char('[') + part.Text + QLatin1Char(']');
      if (AWarnings)
        AWarnings->append(QStringLiteral("[%1]: %2").arg(part.Text, e.Message()));
    }
  }
  return result;
}

// Fills AInstance with the height and items of one band for the current data in FContext; earlier
// content is dropped. The height starts at the design height and is only raised, so shrinking
// objects do not make the band lower than designed.
void TkrRenderEngine::LayoutBand(TkrBand *ABand, TkrBandInstance &AInstance)
{
  AInstance = TkrBandInstance();
  AInstance.Height = ABand->Height();
  QStringList warnings;
  std::vector<TObPlaced> placed;
  for (int o = 0; o < ABand->Count(); ++o) {
    TkrObject *obj = ABand->GetObject(o);
    // Must run before the object is read, so that changes made by the event, including to
    // visibility, count for this instance.
    if (FFireObjectEvents)
      FireBeforePrint(obj);
    if (!obj->Visible())
      continue;
    TObPlaced p;
    p.Obj = obj;
    p.Top = obj->Top();
    p.Height = obj->Height();
    if (auto *t = qobject_cast<TkrTextObject *>(obj)) {
      p.Color = t->Color;
      p.Fill = t->FillColor;
      p.Bold = t->Bold;
      p.Italic = t->Italic;
      p.Underline = t->Underline;
      bool hidden = false;
      // All matching rules apply in order, not just the first. If one sets the colour and a later
      // one the fill, both take effect; if both set the colour, the later one wins. Hiding cannot
      // be undone by a later rule. A condition that fails to evaluate gives a warning and counts
      // as not met.
      for (const TkrHighlight &h : t->Highlights) {
        if (h.Condition.trimmed().isEmpty())
          continue;
        TkrExpression *expr = CompiledExpression(h.Condition, t->Name() + QStringLiteral(", bedingte Formatierung"));
        if (!expr)
          continue;
        bool on = false;
        try {
          on = expr->Evaluate(FContext.get()).AsBool();
        } catch (const Exception &e) {
          warnings << QStringLiteral("%1: bedingte Formatierung \"%2\": %3").arg(t->Name(), h.Condition, e.Message());
          on = false;
        }
        if (!on)
          continue;
        if (h.SetColor)
          p.Color = h.Color;
        if (h.SetFill)
          p.Fill = h.FillColor;
        if (h.SetFont) {
          p.Bold = h.Bold;
          p.Italic = h.Italic;
          p.Underline = h.Underline;
        }
        if (h.Hide)
          hidden = true;
      }
      // A hidden text is not placed at all: its fields are not expanded, and it neither moves
      // other objects nor adds to the band height.
      if (hidden)
        continue;
      p.Text = ExpandText(t->Text, t->DisplayFormat, &warnings);
      // Measuring comes after highlighting and expansion because a bold font or a long value
      // changes the height needed. The padding is added back since the item covers just the inner
      // area. Without a measurer the design height stays.
      if ((t->CanGrow || t->CanShrink) && FMeasurer) {
        const TkrDrawItem item = ObTextItem(t, p, 0, obj->Height());
        const TkrLength need = FMeasurer->MeasureHeight(item) + t->PaddingTop + t->PaddingBottom;
        if (t->CanGrow && need > p.Height)
          p.Height = need;
        if (t->CanShrink && need < p.Height)
          p.Height = need;
      }
    } else if (qobject_cast<TkrTableObject *>(obj) || qobject_cast<TkrCrossTabObject *>(obj) ||
               qobject_cast<TkrChartObject *>(obj) || qobject_cast<TkrSubreportObject *>(obj)) {
      // Laid out from their data before the other objects, since their height depends on it.
      LayoutDataObject(obj, p.Height, p.Items, warnings);
      p.Prebuilt = true;
    }
    placed.push_back(std::move(p));
  }
  const QString prefix = ABand->Name() + QStringLiteral(": ");
  for (const QString &w : warnings)
    AddWarning(prefix + w);

  // Push down by the largest change among the objects above, not the sum.
  std::vector<TkrLength> tops(placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    const TkrLength designTop = placed[i].Obj->Top();
    TkrLength best = 0;
    for (size_t j = 0; j < placed.size(); ++j) {
      if (j == i)
        continue;
      const TkrLength change = placed[j].Height - placed[j].Obj->Height();
      if (change == 0)
        continue;
      // Above is judged by design positions, so objects side by side do not affect each other and
      // the order of the list matters only for ties, where the first wins. The sign is kept:
      // changes of -4000 and +3000 move the object up by 4000.
      if (placed[j].Obj->Top() + placed[j].Obj->Height() <= designTop && std::llabs(change) > std::llabs(best))
        best = change;
    }
    tops[i] = std::max<TkrLength>(0, designTop + best);
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    placed[i].Top = tops[i];
    // Keeps the designed gap between the object and the lower band edge. In a band of 30000, an
    // object at 5000 with height 10000 has 15000 below it; if it grows to 14000, the band becomes
    // 5000 + 14000 + 15000 = 34000.
    const TkrLength below = std::max<TkrLength>(0, ABand->Height() - (placed[i].Obj->Top() + placed[i].Obj->Height()));
    AInstance.Height = std::max(AInstance.Height, placed[i].Top + placed[i].Height + below);
  }

  // Warnings from this pass need their own list, as the first one has already been reported.
  QStringList emitWarnings;
  auto expand = [&](const QString &AText) { return ExpandForBand(AText, emitWarnings); };
  // Items are appended in the band's object order, and within an object the fill comes before the
  // content and the borders after it.
  for (TObPlaced &p : placed) {
    TkrObject *obj = p.Obj;
    if (p.Prebuilt) {
      for (TkrDrawItem item : p.Items) {
        item.Top += p.Top;
        AInstance.Items.push_back(item);
      }
    } else if (auto *t = qobject_cast<TkrTextObject *>(obj)) {
      if (ObOpaque(p.Fill)) {
        TkrDrawItem f = KrObjectDrawItem(t, TkrDrawKind::kdkRect, t->Left(), p.Top, t->Width(), p.Height);
        f.FillColor = p.Fill;
        AInstance.Items.push_back(f);
      }
      TkrDrawItem ti = ObTextItem(t, p, p.Top, p.Height);
      // Expansion errors in links and anchors are collected here and dropped, so they do not
      // appear among the report's warnings.
      QStringList ignored;
      if (!t->Hyperlink.isEmpty())
        ti.Hyperlink = KrExpandText(t->Hyperlink, FContext.get(), QString(), &ignored);
      if (!t->Anchor.isEmpty())
        ti.Anchor = KrExpandText(t->Anchor, FContext.get(), QString(), &ignored);
      AInstance.Items.push_back(ti);
      // Borders follow the outer edges of the object at its final height, not the padded text
      // area. Each side is its own line item, with width 0 for vertical and height 0 for
      // horizontal lines.
      if (t->BorderSides && t->BorderWidth > 0) {
        auto line = [&](TkrLength L, TkrLength T, TkrLength W, TkrLength H) {
          TkrDrawItem l = KrObjectDrawItem(t, TkrDrawKind::kdkLine, L, T, W, H);
          l.StrokeColor = t->BorderColor;
          l.StrokeWidth = t->BorderWidth;
          l.LineStyle = t->BorderStyle;
          l.Width = W;
          AInstance.Items.push_back(l);
        };
        if (t->BorderSides.testFlag(TkrBorderSide::bsLeft))
          line(t->Left(), p.Top, 0, p.Height);
        if (t->BorderSides.testFlag(TkrBorderSide::bsTop))
          line(t->Left(), p.Top, t->Width(), 0);
        if (t->BorderSides.testFlag(TkrBorderSide::bsRight))
          line(t->Left() + t->Width(), p.Top, 0, p.Height);
        if (t->BorderSides.testFlag(TkrBorderSide::bsBottom))
          line(t->Left(), p.Top + p.Height, t->Width(), 0);
      }
    } else if (auto *l = qobject_cast<TkrLineObject *>(obj)) {
      TkrDrawItem i = KrObjectDrawItem(l, TkrDrawKind::kdkLine, l->Left(), p.Top, l->Width(), p.Height);
      i.StrokeColor = l->Color;
      i.StrokeWidth = l->Thickness;
      i.LineStyle = l->Style;
      AInstance.Items.push_back(i);
    } else if (auto *r = qobject_cast<TkrRectObject *>(obj)) {
      TkrDrawItem i = KrObjectDrawItem(r, TkrDrawKind::kdkRect, r->Left(), p.Top, r->Width(), p.Height);
      i.FillColor = r->FillColor;
      i.StrokeColor = r->StrokeColor;
      i.StrokeWidth = r->StrokeWidth;
      i.LineStyle = r->StrokeStyle;
      i.CornerRadius = r->CornerRadius;
      AInstance.Items.push_back(i);
    } else if (auto *img = qobject_cast<TkrImageObject *>(obj)) {
      if (ObOpaque(img->FillColor)) {
        TkrDrawItem f = KrObjectDrawItem(img, TkrDrawKind::kdkRect, img->Left(), p.Top, img->Width(), p.Height);
        f.FillColor = img->FillColor;
        AInstance.Items.push_back(f);
      }
      // An image object without data still shows its fill but gets no image item.
      if (!img->Data().isEmpty()) {
        TkrDrawItem i = KrObjectDrawItem(img, TkrDrawKind::kdkImage, img->Left(), p.Top, img->Width(), p.Height);
        i.ImageData = img->Data();
        i.ImageMode = img->Mode;
        AInstance.Items.push_back(i);
      }
    } else {
      // Takes the remaining types, such as shapes, check boxes and barcodes. The design flag is
      // false, so their bracketed fields are evaluated. The return value is not used: an unknown
      // type simply adds no items.
      KrRenderObject(obj, expand, false, p.Top, p.Height, AInstance.Items, &emitWarnings);
    }
  }
  for (const QString &w : emitWarnings)
    AddWarning(prefix + w);
}

} // namespace kivReport
