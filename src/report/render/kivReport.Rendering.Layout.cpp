// Page layout and pagination: lays one page definition out onto as many output pages as its
// content needs (or, embedded, onto one tall page of a subreport), with page headers and
// footers, page breaks, band splitting, columns and the watermark.
#include "report/render/kivReport.Rendering.Engine.h"

#include "report/model/kivReport.Core.Expressions.h"
#include "report/render/kivReport.Rendering.RunContext.h"

#include "platform/rtl/Exception.h"

#include <algorithm>

namespace kivReport {

namespace {

// A split may only be tried when at least this much room is left on the page.
constexpr TkrLength kLyMinSplitRoom = 3000;
// Counts the loop turns of one band in PrintBand, splits and page changes alike.
constexpr int kLyMaxSplitSteps = 1000;

// With a script, a hidden band that has a handler passes too, since the handler may show it.
// Callers therefore test Visible again after firing the event.
bool LyWantsPrint(const TkrBand *ABand, bool AScript)
{
  return ABand->Visible || (AScript && !ABand->OnBeforePrint.trimmed().isEmpty());
}

// The carry-over of a page header or footer: the rows laid out up to it, and whether more follow.
struct TCarryScope {
  TkrRunContext &C;
  const bool Scope, Follows;
  const int To;
  TCarryScope(TkrRunContext &AContext, const TkrDataTable *ATable, int AEmitted)
      : C(AContext), Scope(AContext.CarryScope), Follows(AContext.CarryFollows), To(AContext.CarryTo)
  {
    C.CarryScope = true;
    C.CarryTo = AEmitted;
    // With 10 rows, an AEmitted of 4 means more follow and 9 means none do. Without a table
    // nothing follows.
    C.CarryFollows = ATable && AEmitted < ATable->RowCount() - 1;
  }
  ~TCarryScope()
  {
    C.CarryScope = Scope;
    C.CarryFollows = Follows;
    C.CarryTo = To;
  }
  TCarryScope(const TCarryScope &) = delete;
  TCarryScope &operator=(const TCarryScope &) = delete;
};

} // namespace

// Object events fire only during layouts made for printing, and only with a script. The old flag
// comes back on exit, so a nested layout does not change it for the outer one.
void TkrRenderEngine::LayoutBandPrinting(TkrBand *ABand, TkrBandInstance &AInstance)
{
  const bool old = FFireObjectEvents;
  FFireObjectEvents = FScript != nullptr;
  struct TRestore {
    bool &F;
    bool V;
    ~TRestore() { F = V; }
  } restore{FFireObjectEvents, old};
  LayoutBand(ABand, AInstance);
}

// Runs the full layout for its height and discards the items. Events are off, so no handler runs
// for a band that is only being measured.
TkrLength TkrRenderEngine::MeasureBand(TkrBand *ABand)
{
  const bool old = FFireObjectEvents;
  FFireObjectEvents = false;
  struct TRestore {
    bool &F;
    bool V;
    ~TRestore() { F = V; }
  } restore{FFireObjectEvents, old};
  TkrBandInstance inst;
  LayoutBand(ABand, inst);
  return inst.Height;
}

void TkrRenderEngine::RestoreAllTables()
{
  if (!FLayout)
    return;
  // Goes backwards through the replacements, so a key replaced twice ends up with the table it had
  // first.
  while (!FLayout->Replaced.empty()) {
    TkrLayoutState::TReplaced entry = std::move(FLayout->Replaced.back());
    FLayout->Replaced.pop_back();
    auto it = FTables.find(entry.Key);
    if (it != FTables.end()) {
      // The context must let go of the view's row before the erase, which may free the view.
      FContext->ClearRow(it.value().get());
      FTables.erase(it);
    }
    FTables.insert(entry.Key, entry.Table);
    ++FTablesGeneration;
  }
}

// Lays out one page definition in a fixed order: choose the driving table, start the page, print
// titles, page headers, data bands and summaries, then the last footers. The state lives on this
// stack frame and FLayout points to it, so a subreport can nest its own layout and the outer one
// returns afterwards.
void TkrRenderEngine::LayoutPage(TkrPage *APage, bool AEmbedded, TkrLength AWidth)
{
  TkrLayoutState state;
  TkrLayoutState *outer = FLayout;
  FLayout = &state;
  struct TRestore {
    TkrRenderEngine *E;
    TkrLayoutState *Outer;
    ~TRestore()
    {
      // Must come before FLayout changes, because it reads the replaced tables from the current
      // layout.
      E->RestoreAllTables();
      E->FContext->ClearPrefixCache();
      E->FDriverTable = nullptr;
      E->FLayout = Outer;
    }
  } restore{this, outer};

  // Views of this page definition will stand in the table map: no carried-over sum of another
  // mapping may be reused.
  FContext->ClearPrefixCache();
  TkrLayoutState &L = state;
  L.Page = APage;
  L.Embedded = AEmbedded;
  if (AEmbedded) {
    L.OutWidth = AWidth;
    // One kilometre high, so a subreport flows on without page breaks in practice; the height
    // really used is handed back through FEmbeddedHeight.
    L.OutHeight = KrMmToLength(1000000.0);
    L.Top = 0;
    L.ContentBottom = L.OutHeight;
    L.ContentLeft = 0;
    L.ContentWidth = AWidth;
    L.FooterReserve = 0;
  } else {
    L.OutWidth = APage->Width();
    L.OutHeight = APage->Height();
    L.Top = APage->MarginTop();
    L.ContentBottom = APage->Height() - APage->MarginBottom();
    L.ContentLeft = APage->MarginLeft();
    L.ContentWidth = APage->ContentWidth();
    for (int b = 0; b < APage->Count(); ++b) {
      const TkrBand *band = APage->GetBand(b);
      if (band->Kind() == TkrBandKind::bkPageFooter && band->Visible)
        L.FooterReserve += band->Height();
    }
  }
  // With a content bottom at 287000 and one footer of 15000, bands may reach down to 272000.
  L.UsableBottom = L.ContentBottom - L.FooterReserve;

  // The first visible master band whose source opens drives the page. One that cannot be opened
  // gets a warning and the search goes on.
  for (int b = 0; b < APage->Count(); ++b) {
    TkrBand *band = APage->GetBand(b);
    if (band->Kind() != TkrBandKind::bkMasterData || !band->Visible || band->DataSource.trimmed().isEmpty())
      continue;
    TkrDataTable *table = Table(band->DataSource);
    if (!table) {
      AddWarning(QStringLiteral("%1: Datenquelle \"%2\" ist nicht verfügbar.").arg(band->Name(), band->DataSource));
      continue;
    }
    L.MasterBand = band;
    L.MasterIndex = b;
    L.MasterTable = table;
    break;
  }
  // May return another table than the one passed in, so this runs before the driver is set and
  // before headers evaluate their fields.
  if (L.MasterBand)
    L.MasterTable = ApplyMasterOrder(L.MasterBand, L.MasterTable);
  FDriverTable = L.MasterTable;
  FEmittedLastRow = -1;

  StartPage();
  for (int b = 0; b < APage->Count(); ++b) {
    TkrBand *band = APage->GetBand(b);
    if (band->Kind() == TkrBandKind::bkReportTitle && band->Visible)
      PrintBand(band);
  }
  PrintPageHeaders();

  // Group and detail bands are only collected here, in page order; PrintMaster prints them around
  // the rows.
  for (int b = 0; b < APage->Count(); ++b) {
    TkrBand *band = APage->GetBand(b);
    if (!band->Visible)
      continue;
    switch (band->Kind()) {
    case TkrBandKind::bkGroupHeader: L.GroupHeaders.push_back(band); break;
    case TkrBandKind::bkDetailData:
      L.DetailBands.push_back(band);
      if (!L.FirstDetail)
        L.FirstDetail = band;
      break;
    case TkrBandKind::bkGroupFooter: L.GroupFooters.push_back(band); break;
    default: break;
    }
  }

  if (L.MasterBand) {
    // A visible master band before the main one has no source or an unavailable one, so it prints
    // once as a plain band.
    for (int b = 0; b < L.MasterIndex; ++b) {
      TkrBand *band = APage->GetBand(b);
      if (band->Kind() == TkrBandKind::bkMasterData)
        PrintBand(band);
    }
    PrintMaster(L.MasterBand, L.MasterTable, L.GroupHeaders, true, L.GroupFooters);
    for (int b = L.MasterIndex + 1; b < APage->Count(); ++b) {
      TkrBand *band = APage->GetBand(b);
      if (band->Kind() != TkrBandKind::bkMasterData || !band->Visible)
        continue;
      if (band->DataSource.trimmed().isEmpty())
        PrintBand(band);
      else
        PrintFurtherMaster(band);
    }
  } else {
    for (int b = 0; b < APage->Count(); ++b) {
      TkrBand *band = APage->GetBand(b);
      const TkrBandKind k = band->Kind();
      // Depends on the order of TkrBandKind: kinds outside the range from bkGroupHeader to
      // bkGroupFooter are printed elsewhere.
      if (int(k) < int(TkrBandKind::bkGroupHeader) || int(k) > int(TkrBandKind::bkGroupFooter))
        continue;
      // Without a driving table these bands have no rows to print. A visible master band already
      // got its warning in the search above.
      if ((k == TkrBandKind::bkMasterData || k == TkrBandKind::bkDetailData) && !band->DataSource.trimmed().isEmpty()) {
        if (k == TkrBandKind::bkDetailData)
          AddWarning(QStringLiteral("%1: Detailband ohne Datenband mit Datenquelle.").arg(band->Name()));
        continue;
      }
      PrintBand(band);
    }
  }

  for (int b = 0; b < APage->Count(); ++b) {
    TkrBand *band = APage->GetBand(b);
    if (band->Kind() != TkrBandKind::bkReportSummary)
      continue;
    if (L.MasterTable) {
      // Aggregates in a summary run over all rows of the driving table, and its plain fields show
      // the last row. An empty table gives the range 0 to -1, which holds no row.
      TkrAggScopeSaver scope(*FContext);
      struct TClear {
        TkrRunContext &C;
        const TkrDataTable *T;
        ~TClear()
        {
          C.ClearRow(T);
        }
      } clear{*FContext, L.MasterTable};
      FContext->AggTable = L.MasterTable;
      FContext->AggFrom = 0;
      FContext->AggTo = L.MasterTable->RowCount() - 1;
      FContext->AggRows.clear();
      FContext->AggExplicit = false;
      if (L.MasterTable->RowCount() > 0)
        FContext->SetRow(L.MasterTable, L.MasterTable->RowCount() - 1);
      PrintBand(band);
    } else {
      PrintBand(band);
    }
  }
  // Adds an unfinished row of columns to the cursor, which is read as the embedded height below.
  CloseColumnRow();
  PrintPageFooters();
  FEmbeddedHeight = L.Cursor;
}

void TkrRenderEngine::StartPage()
{
  TkrLayoutState &L = *FLayout;
  // Checked before the page is added: with a limit of 3, the request for a fourth page throws. A
  // limit of 0 or less switches the check off.
  if (FLimits.MaxPages > 0 && FResult->Count() >= FLimits.MaxPages)
    throw EkrRenderLimit(QStringLiteral("Der Bericht hätte mehr als %1 Seiten; die Ausgabe wurde abgebrochen.").arg(FLimits.MaxPages));
  L.Out = FResult->AddPage(L.OutWidth, L.OutHeight);
  FContext->Page = FResult->Count();
  // -1 means that no data row stands on this page yet; PrintPageFooters relies on it.
  FPageFirstRow = -1;
  FPageLastRow = -1;
  L.Cursor = L.Top;
  // Drawn before any band so that it lies behind them. A front watermark follows after the
  // footers.
  if (!L.Embedded && !L.Page->WatermarkFront)
    DrawWatermark();
}

// The order matters: footers need the page's row range and output page, both of which StartPage
// replaces.
void TkrRenderEngine::NewPage()
{
  CloseColumnRow();
  PrintPageFooters();
  StartPage();
  PrintPageHeaders();
}

// Aggregates cover row 0 up to the last emitted row, so a header can show what earlier pages
// brought. On the first page that range is empty.
void TkrRenderEngine::PrintPageHeaders()
{
  TkrLayoutState &L = *FLayout;
  if (L.Embedded)
    return;
  TkrAggScopeSaver scope(*FContext);
  const TCarryScope carry(*FContext, FDriverTable, FEmittedLastRow);
  FContext->AggTable = FDriverTable;
  FContext->AggFrom = 0;
  FContext->AggTo = FEmittedLastRow;
  FContext->AggRows.clear();
  FContext->AggExplicit = false;
  for (int b = 0; b < L.Page->Count(); ++b) {
    TkrBand *band = L.Page->GetBand(b);
    if (band->Kind() != TkrBandKind::bkPageHeader || !LyWantsPrint(band, FScript))
      continue;
    FireBeforePrint(band);
    if (!band->Visible)
      continue;
    TkrBandInstance inst;
    LayoutBandPrinting(band, inst);
    EmitInstance(inst, 0, L.Cursor);
    L.Cursor += inst.Height;
    FireAfterPrint(band);
  }
}

// Aggregates cover only the rows of this page, for example 10 to 19, while the carry-over reaches
// to the last emitted row. A page without data rows gets the empty range 0 to -1.
void TkrRenderEngine::PrintPageFooters()
{
  TkrLayoutState &L = *FLayout;
  if (L.Embedded)
    return;
  {
    TkrAggScopeSaver scope(*FContext);
    const TCarryScope carry(*FContext, FDriverTable, FEmittedLastRow);
    FContext->AggTable = FDriverTable;
    FContext->AggFrom = FPageFirstRow < 0 ? 0 : FPageFirstRow;
    FContext->AggTo = FPageFirstRow < 0 ? -1 : FPageLastRow;
    FContext->AggRows.clear();
    FContext->AggExplicit = false;
    TkrLength y = L.UsableBottom;
    for (int b = 0; b < L.Page->Count(); ++b) {
      TkrBand *band = L.Page->GetBand(b);
      if (band->Kind() != TkrBandKind::bkPageFooter || !LyWantsPrint(band, FScript))
        continue;
      FireBeforePrint(band);
      if (!band->Visible)
        continue;
      TkrBandInstance inst;
      LayoutBandPrinting(band, inst);
      EmitInstance(inst, 0, y);
      // Steps by the design height, the same measure LayoutPage used for the reserve.
      y += band->Height();
      FireAfterPrint(band);
    }
  }
  if (L.Page->WatermarkFront)
    DrawWatermark();
}

void TkrRenderEngine::DrawWatermark()
{
  TkrLayoutState &L = *FLayout;
  TkrPage *page = L.Page;
  if (L.Embedded || !page->HasWatermark())
    return;
  if (!page->WatermarkImage.isEmpty()) {
    TkrDrawItem i;
    i.Kind = TkrDrawKind::kdkImage;
    i.Source = QStringLiteral("#watermark");
    i.Left = page->MarginLeft();
    i.Top = page->MarginTop();
    i.Width = page->ContentWidth();
    i.Height = page->ContentHeight();
    i.ImageData = page->WatermarkImage;
    i.ImageMode = TkrImageMode::imFit;
    // Opacity is a percentage and the item wants the opposite as a fraction: 30 becomes 0.7.
    i.Transparency = float(1.0 - page->WatermarkOpacity / 100.0);
    L.Out->Add(i);
  }
  if (!page->WatermarkText.trimmed().isEmpty()) {
    TkrDrawItem i;
    i.Kind = TkrDrawKind::kdkText;
    i.Source = QStringLiteral("#watermark");
    i.Left = 0;
    i.Top = 0;
    i.Width = page->Width();
    i.Height = page->Height();
    // Takes the expansion's warnings, which are then dropped, so they do not reach the report.
    QStringList ignored;
    i.Text = KrExpandText(page->WatermarkText, FContext.get(), QString(), &ignored);
    i.FontFamily = QStringLiteral("Roboto");
    i.FontSize = page->WatermarkFontSize;
    i.Bold = true;
    i.TextColor = page->WatermarkColor;
    i.Align = TkrHAlign::haCenter;
    i.VAlign = TkrVAlign::vaCenter;
    i.WordWrap = true;
    i.Rotation = float(page->WatermarkAngle);
    L.Out->Add(i);
  }
}

// AX counts from the left edge of the content, AY from the top of the page. Each item is copied
// before it is moved, so the instance keeps its relative positions.
void TkrRenderEngine::EmitInstance(const TkrBandInstance &AInstance, TkrLength AX, TkrLength AY)
{
  TkrLayoutState &L = *FLayout;
  for (TkrDrawItem item : AInstance.Items) {
    item.Left += L.ContentLeft + AX;
    item.Top += AY;
    L.Out->Add(item);
  }
}

void TkrRenderEngine::EnsureSpace(bool AForce, TkrLength AHeight)
{
  TkrLayoutState &L = *FLayout;
  // At the top of the page nothing has been printed, so a break there would only leave an empty
  // page behind.
  if ((AForce || L.Cursor + AHeight > L.UsableBottom) && L.Cursor > L.Top)
    NewPage();
}

// Breaks only when the block fits on an empty page. With room from 20000 to 270000 and the cursor
// at 200000, a block of 100000 moves on, while one of 300000 stays because no page could hold it.
void TkrRenderEngine::KeepTogether(TkrLength AHeight)
{
  TkrLayoutState &L = *FLayout;
  if (L.Cursor > L.Top && L.Cursor + AHeight > L.UsableBottom && AHeight <= L.UsableBottom - L.Top)
    NewPage();
}

// Bands in columns leave the cursor alone until their row is full, so an open row must be closed
// before anything prints below it. A repeated call adds nothing.
void TkrRenderEngine::CloseColumnRow()
{
  TkrLayoutState &L = *FLayout;
  if (L.ColumnBand && L.ColumnIndex > 0)
    L.Cursor += L.ColumnRowHeight;
  L.ColumnBand = nullptr;
  L.ColumnIndex = 0;
  L.ColumnRowHeight = 0;
}

void TkrRenderEngine::PrintInColumns(TkrBand *ABand, TkrBandInstance &AInstance)
{
  TkrLayoutState &L = *FLayout;
  if (L.ColumnBand != ABand) {
    CloseColumnRow();
    L.ColumnBand = ABand;
  }
  // Room is checked only where a row of columns begins, so its cells stay together on one page.
  if (L.ColumnIndex == 0) {
    const int pages = FResult->Count();
    EnsureSpace(false, AInstance.Height);
    if (FResult->Count() != pages) {
      // NewPage closed the column row and cleared ColumnBand, so it is set again. The layout is
      // repeated because page-dependent text may differ now.
      L.ColumnBand = ABand;
      LayoutBandPrinting(ABand, AInstance);
    }
  }
  // Without a fixed width the columns share what the gaps leave: 180000 with 3 columns and gaps of
  // 6000 gives 56000 each, and the second starts at 62000.
  const TkrLength width =
      ABand->ColumnWidth > 0 ? ABand->ColumnWidth
                             : (L.ContentWidth - TkrLength(ABand->Columns - 1) * ABand->ColumnGap) / ABand->Columns;
  EmitInstance(AInstance, TkrLength(L.ColumnIndex) * (ABand->ColumnGap + width), L.Cursor);
  // The tallest cell decides how far the cursor moves once the row is complete.
  L.ColumnRowHeight = std::max(L.ColumnRowHeight, AInstance.Height);
  if (++L.ColumnIndex >= ABand->Columns) {
    L.Cursor += L.ColumnRowHeight;
    L.ColumnIndex = 0;
    L.ColumnRowHeight = 0;
  }
  FireAfterPrint(ABand);
}

// The handler runs first, since it may hide the band or change its content. The band is then laid
// out for its height and goes one of three ways: into columns, whole onto a page, or split across
// pages.
void TkrRenderEngine::PrintBand(TkrBand *ABand)
{
  TkrLayoutState &L = *FLayout;
  if (FScript && !ABand->OnBeforePrint.trimmed().isEmpty())
    FireBeforePrint(ABand);
  // Callers also hand over bands they did not filter (masters before the main one, summaries);
  // a hidden band never prints.
  if (!ABand->Visible)
    return;
  TkrBandInstance inst;
  LayoutBandPrinting(ABand, inst);
  if (ABand->Columns > 1 &&
      (ABand->Kind() == TkrBandKind::bkMasterData || ABand->Kind() == TkrBandKind::bkDetailData)) {
    PrintInColumns(ABand, inst);
    return;
  }
  CloseColumnRow();
  const int pages = FResult->Count();
  if (!ABand->AllowSplit) {
    EnsureSpace(ABand->StartNewPage, inst.Height);
    // A changed page count shows that EnsureSpace broke the page, so text that depends on the page
    // is laid out again.
    if (FResult->Count() != pages)
      LayoutBandPrinting(ABand, inst);
  } else {
    if (ABand->StartNewPage && L.Cursor > L.Top) {
      NewPage();
      LayoutBandPrinting(ABand, inst);
    }
    int steps = 0;
    // Emits as much as fits and carries the rest on: with 50000 left, a band of 120000 prints
    // 50000 here and keeps 70000 for the next page. The loop ends when the remainder fits.
    for (;;) {
      const TkrLength avail = L.UsableBottom - L.Cursor;
      if (inst.Height <= avail)
        break;
      if (++steps > kLyMaxSplitSteps) {
        AddWarning(ABand->Name() + QStringLiteral(": Band ließ sich nicht teilen."));
        break;
      }
      TkrBandInstance first, rest;
      if (avail >= kLyMinSplitRoom && SplitInstance(inst, avail, first, rest)) {
        EmitInstance(first, 0, L.Cursor);
        NewPage();
        inst = std::move(rest);
        continue;
      }
      if (L.Cursor <= L.Top)
        break;
      NewPage();
    }
  }
  EmitInstance(inst, 0, L.Cursor);
  L.Cursor += inst.Height;
  // Fires once for the band, after its last part, however many pages it took.
  FireAfterPrint(ABand);
}

// Sorts the items by where they lie: those above the limit go to the first part, those below move
// up by ALimit, and those crossing it are cut or carried over according to their kind.
bool TkrRenderEngine::SplitInstance(const TkrBandInstance &AInstance, TkrLength ALimit, TkrBandInstance &AFirst,
                                    TkrBandInstance &ARest)
{
  AFirst = TkrBandInstance();
  ARest = TkrBandInstance();
  AFirst.Height = ALimit;
  std::vector<size_t> continued;
  std::vector<size_t> bottomLines;
  TkrLength textRest = 0;
  for (const TkrDrawItem &item : AInstance.Items) {
    const TkrLength bottom = item.Top + item.Height;
    if (bottom <= ALimit) {
      AFirst.Items.push_back(item);
      continue;
    }
    if (item.Top >= ALimit) {
      TkrDrawItem r = item;
      r.Top -= ALimit;
      // A flat line on the band's lower edge is remembered, because it must stay at the bottom if
      // the rest grows.
      if (item.Kind == TkrDrawKind::kdkLine && item.Height == 0 && bottom == AInstance.Height)
        bottomLines.push_back(ARest.Items.size());
      ARest.Items.push_back(r);
      continue;
    }
    // Rectangles and upright lines are cut in two. With a limit of 25, one from 10 to 40 leaves 15
    // in the first part and 15 at the top of the rest.
    if (item.Kind == TkrDrawKind::kdkRect || (item.Kind != TkrDrawKind::kdkText && item.Width == 0)) {
      TkrDrawItem a = item;
      a.Height = ALimit - item.Top;
      AFirst.Items.push_back(a);
      TkrDrawItem b = item;
      b.Top = 0;
      b.Height = bottom - ALimit;
      continued.push_back(ARest.Items.size());
      ARest.Items.push_back(b);
      continue;
    }
    if (item.Kind == TkrDrawKind::kdkText) {
      TkrDrawItem r = item;
      r.Top = 0;
      r.VAlign = TkrVAlign::vaTop;
      QString firstText, restText;
      // Without a measurer, or when it finds no split, the whole text moves to the rest with its
      // full height.
      if (FMeasurer && FMeasurer->SplitText(item, ALimit - item.Top, firstText, restText)) {
        TkrDrawItem a = item;
        a.Text = firstText;
        a.VAlign = TkrVAlign::vaTop;
        a.Height = ALimit - item.Top;
        AFirst.Items.push_back(a);
        r.Text = restText;
        // The remaining text is measured anew but gets at least the height that lay below the
        // limit.
        r.Height = std::max(FMeasurer->MeasureHeight(r), bottom - ALimit);
      }
      textRest = std::max(textRest, r.Height);
      ARest.Items.push_back(r);
      continue;
    }
    // Other kinds, such as images, cannot be cut and move whole to the top of the rest.
    TkrDrawItem r = item;
    r.Top = 0;
    ARest.Items.push_back(r);
  }
  // Carried-over text can need more room than the cut left: with 70000 remaining and text of
  // 74000, the rest becomes 74000 high.
  ARest.Height = std::max({AInstance.Height - ALimit, TkrLength(0), textRest});
  // Cut rectangles and upright lines stretch to the end of the rest, so frames still enclose text
  // that made it taller.
  for (size_t i : continued)
    ARest.Items[i].Height = std::max(ARest.Items[i].Height, ARest.Height);
  for (size_t i : bottomLines)
    ARest.Items[i].Top = ARest.Height;
  return !AFirst.Items.empty();
}

} // namespace kivReport
