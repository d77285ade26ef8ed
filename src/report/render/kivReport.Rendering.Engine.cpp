/*
 * Carries a report from definition to finished pages. Render sets up an engine on the stack and
 * calls RunPass, which renders the report directly or, with a script, a private copy of it.
 * RenderPages then lays out each page definition that is no subreport and fills in the total page
 * count. Reports that mention the total run again until the count settles or the pass limit is
 * reached. Opened tables, compiled expressions, failed names and warnings stay in the engine
 * between passes, so later passes reuse them.
 */
#include "report/render/kivReport.Rendering.Engine.h"

#include "report/render/kivReport.Rendering.Script.h"

#include "platform/rtl/DateUtils.h"

namespace kivReport {

namespace {
thread_local int tEnPassCount = 0;
}

// The private-use characters around the letters keep the mark apart from ordinary report text, so
// the final replacement does not touch a plain "TP".
QString KrTotalPagesPlaceholder()
{
  return QString(QChar(0xE000)) + QStringLiteral("TP") + QChar(0xE000);
}

bool TkrTextMeasurer::SplitText(const TkrDrawItem &AItem, TkrLength AMaxHeight, QString &AFirst, QString &ARest)
{
  Q_UNUSED(AMaxHeight);
  AFirst.clear();
  ARest = AItem.Text;
  return false;
}

TkrRenderEngine::TkrRenderEngine() : FContext(std::make_unique<TkrRunContext>(this)) {}

TkrRenderEngine::~TkrRenderEngine() = default;

std::unique_ptr<TkrRenderEngine> TkrRenderEngine::CreateDetached(TkrReport *AReport, TDateTime ANow,
                                                                 TkrTextMeasurer *AMeasurer)
{
  if (!AReport)
    throw EkrError(QStringLiteral("Kein Report zum Rendern."));
  std::unique_ptr<TkrRenderEngine> e(new TkrRenderEngine());
  e->FCallerReport = AReport;
  e->FReport = AReport;
  e->FNow = ANow;
  e->FMeasurer = AMeasurer;
  // AddWarning drops its text while no result is open, so one is created before the first band is
  // laid out.
  e->FResult = std::make_unique<TkrRenderedReport>(AReport->Title());
  e->FContext->Page = 1;
  return e;
}

int TkrRenderEngine::LastPassCount() { return tEnPassCount; }

std::unique_ptr<TkrRenderedReport> TkrRenderEngine::Render(TkrReport *AReport) { return Render(AReport, ::Now(), nullptr); }

std::unique_ptr<TkrRenderedReport> TkrRenderEngine::Render(TkrReport *AReport, TDateTime ANow)
{
  return Render(AReport, ANow, nullptr);
}

namespace {

// A plain, case-insensitive text search. A hit that is no real use of the field, such as the word
// in a caption, costs further passes but does not change the output.
bool EnUsesTotalPages(const TkrReport *AReport)
{
  if (AReport->Script.toLower().contains(QLatin1String("totalpages")))
    return true;
  for (int p = 0; p < AReport->PageCount(); ++p) {
    const TkrPage *page = AReport->GetPage(p);
    for (int b = 0; b < page->Count(); ++b) {
      const TkrBand *band = page->GetBand(b);
      for (int o = 0; o < band->Count(); ++o)
        if (auto *t = qobject_cast<const TkrTextObject *>(band->GetObject(o)))
          if (t->Text.toLower().contains(QLatin1String("totalpages")))
            return true;
    }
  }
  return false;
}

} // namespace

std::unique_ptr<TkrRenderedReport> TkrRenderEngine::Render(TkrReport *AReport, TDateTime ANow,
                                                           TkrTextMeasurer *AMeasurer)
{
  return Render(AReport, ANow, AMeasurer, TkrRenderLimits());
}

std::unique_ptr<TkrRenderedReport> TkrRenderEngine::Render(TkrReport *AReport, TDateTime ANow,
                                                           TkrTextMeasurer *AMeasurer, const TkrRenderLimits &ALimits)
{
  if (!AReport)
    throw EkrError(QStringLiteral("Kein Report zum Rendern."));
  // Lives until the last pass has returned, so all passes run under the same format settings.
  const TkrFormatScope format(AReport->FormatSettings.get());
  TkrRenderEngine engine;
  engine.FLimits = ALimits;
  engine.FCallerReport = AReport;
  engine.FReport = AReport;
  engine.FNow = ANow;
  engine.FMeasurer = AMeasurer;
  tEnPassCount = 1;
  std::unique_ptr<TkrRenderedReport> result = engine.RunPass();
  if (!EnUsesTotalPages(AReport))
    return result;
  // At most three passes run. If the first gives 9 pages, the second runs with a known total of 9;
  // should that give 10, the third runs with 10 and its result is returned without another
  // comparison.
  for (int i = 0; i < 2; ++i) {
    if (result->Count() == engine.FKnownTotal)
      break;
    engine.FKnownTotal = result->Count();
    // Frees the old pages before the next pass builds its own, so two full results are not held at
    // once.
    result.reset();
    ++tEnPassCount;
    result = engine.RunPass();
  }
  return result;
}

bool TkrRenderEngine::PreviewExpression(TkrReport *AReport, const QString &AExpression, QString &AResult)
{
  // Characters up to and including the space count as blank, so tabs and line breaks alone are no
  // expression either.
  bool blank = true;
  for (QChar c : AExpression)
    if (c > QLatin1Char(' '))
      blank = false;
  if (blank) {
    AResult = QStringLiteral("Kein Ausdruck.");
    return false;
  }
  try {
    const TkrFormatScope format(AReport ? AReport->FormatSettings.get() : nullptr);
    TkrRenderEngine engine;
    engine.FCallerReport = AReport;
    engine.FReport = AReport;
    engine.FNow = ::Now();
    engine.FContext->Page = 1;
    engine.FContext->Line = 1;
    TkrExpression expr(AExpression);
    const TkrValue v = expr.Evaluate(engine.FContext.get());
    AResult = v.IsNull() ? QStringLiteral("(leer)") : v.AsText();
    return true;
  } catch (const Exception &e) {
    AResult = e.Message();
    return false;
  }
}

std::unique_ptr<TkrRenderedReport> TkrRenderEngine::RunPass()
{
  if (!KrReportNeedsScript(FCallerReport)) {
    FReport = FCallerReport;
    return RenderPages();
  }
  // The script works on this copy, so what it changes stays out of the caller's report and the
  // next pass starts from the unchanged definition.
  std::unique_ptr<TkrReport> copy = FCallerReport->CreateRenderCopy();
  // Declared after the copy and therefore destroyed before it: the script goes while the report it
  // points to still exists, also when the layout throws.
  struct TRestore {
    TkrRenderEngine *E;
    ~TRestore()
    {
      delete E->FScript;
      E->FScript = nullptr;
      E->FReport = E->FCallerReport;
    }
  } restore{this};
  FReport = copy.get();
  FScript = new TkrReportScript(
      copy.get(),
      [this](const QString &AText) {
        TkrExpression expr(AText);
        return expr.Evaluate(FContext.get());
      },
      [this] { return FContext->Page; }, [this] { return FContext->Line; },
      [this] { return FResult ? FResult->Count() : 0; }, true);
  FContext->ClearRows();
  FScript->RunMain();
  return RenderPages();
}

std::unique_ptr<TkrRenderedReport> TkrRenderEngine::RenderPages()
{
  FResult = std::make_unique<TkrRenderedReport>(FReport->Title());
  FResult->Warnings() = FWarnings;
  try {
    FContext->ClearRows();
    for (int p = 0; p < FReport->PageCount(); ++p) {
      TkrPage *page = FReport->GetPage(p);
      if (!page->Subreport)
        LayoutPage(page, false, 0);
    }
    // The count is final only after the last page is laid out, so the placeholders are replaced in
    // a second walk over the pages.
    const QString placeholder = KrTotalPagesPlaceholder();
    const QString total = QString::number(FResult->Count());
    for (int i = 0; i < FResult->Count(); ++i)
      FResult->GetPage(i)->ReplaceText(placeholder, total);
  } catch (...) {
    FResult.reset();
    throw;
  }
  // Leaves FResult null, which makes AddWarning ignore calls until the next pass opens a result.
  return std::move(FResult);
}

// Names are compared in lower case, so "Orders" and "orders" share one table. The map owns it and
// callers get a plain pointer. A failed name goes into FMissing, so its source is not tried again
// in this run.
TkrDataTable *TkrRenderEngine::Table(const QString &AName)
{
  const QString key = AName.toLower();
  auto it = FTables.find(key);
  if (it != FTables.end())
    return it.value().get();
  if (FMissing.contains(key))
    return nullptr;
  QString error;
  IkrDataSourcePtr source = FReport ? FReport->TryFindDataSource(AName, error) : nullptr;
  if (source) {
    try {
      auto table = std::make_shared<TkrDataTable>(*source);
      FTables.insert(key, table);
      ++FTablesGeneration;
      return table.get();
    } catch (const Exception &e) {
      AddWarning(QStringLiteral("Datenquelle \"%1\" nicht lesbar: %2").arg(AName, e.Message()));
      FMissing << key;
      return nullptr;
    }
  }
  if (!error.isEmpty())
    AddWarning(QStringLiteral("Datenquelle \"%1\": %2").arg(AName, error));
  FMissing << key;
  return nullptr;
}

void TkrRenderEngine::AddWarning(const QString &AText)
{
  if (!FResult)
    return;
  if (!FResult->Warnings().contains(AText))
    FResult->Warnings() << AText;
  if (!FWarnings.contains(AText))
    FWarnings << AText;
}

// The text alone is the key. A failed compile is stored as a null entry, so a second caller with
// the same text gets nullptr at once and no warning naming its own place.
TkrExpression *TkrRenderEngine::CompiledExpression(const QString &AText, const QString &AWhere)
{
  auto it = FExprCache.find(AText);
  if (it != FExprCache.end())
    return it.value().get();
  std::shared_ptr<TkrExpression> expr;
  try {
    expr = std::make_shared<TkrExpression>(AText);
  } catch (const Exception &e) {
    AddWarning(QStringLiteral("%1: \"%2\": %3").arg(AWhere, AText, e.Message()));
  }
  FExprCache.insert(AText, expr);
  return expr.get();
}

void TkrRenderEngine::FireBeforePrint(TkrElement *AElement)
{
  if (!FScript)
    return;
  if (FResult)
    FScript->SetPage(FContext->Page, FResult->Count());
  FScript->BeforePrint(AElement);
}

void TkrRenderEngine::FireAfterPrint(TkrBand *ABand)
{
  if (FScript)
    FScript->AfterPrint(ABand);
}

} // namespace kivReport
