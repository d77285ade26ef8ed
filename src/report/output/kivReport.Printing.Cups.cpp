/*
 * Sends a rendered report to a CUPS printer, or writes it as a PDF file when the settings name
 * one. Printing first plans the sequence of faces, then opens the printer, resolves the planned
 * trays to its tray ids, groups the faces into runs of one tray and submits one PDF job per run.
 * The URIs registered by name are the state the lookups share: they extend the printer list and
 * decide how a printer is opened. CUPS errors raised while opening, querying or submitting are
 * rethrown as EkrPrintError.
 */
#include "report/output/kivReport.Printing.Cups.h"

#include "platform/print/CupsPrint.h"
#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <memory>

namespace kivReport {

namespace {

// A name with a registered URI is opened by that URI even if a queue has the same name; other
// names are opened as CUPS names.
std::unique_ptr<kivPrint::TkpPrinter> KrCupsOpen(const QHash<QString, QString> &AUris, const QString &AName) {
  try {
    const auto uri = AUris.constFind(AName);
    return uri != AUris.constEnd() ? kivPrint::TkpPrinter::OpenUri(uri.value()) : kivPrint::TkpPrinter::OpenNamed(AName);
  } catch (const kivPrint::EkpCupsError &e) {
    throw EkrPrintError(QStringLiteral("Drucker \"%1\" ist nicht erreichbar: %2").arg(AName, e.Message()));
  }
}

// Asks the open printer for its trays and capabilities. Whether it is the default is not asked
// here, so the caller passes that in.
TkrPrinterInfo KrCupsInfo(kivPrint::TkpPrinter &APrinter, const QString &AName, bool AIsDefault) {
  TkrPrinterInfo info;
  info.Name = AName;
  info.IsDefault = AIsDefault;
  try {
    for (const kivPrint::TkpTray &tray : APrinter.Trays())
      info.Sources.push_back({tray.Keyword, tray.Name});
    info.SupportsDuplex = APrinter.SupportsDuplex();
    info.SupportsColor = APrinter.SupportsColor();
  } catch (const kivPrint::EkpCupsError &e) {
    throw EkrPrintError(QStringLiteral("Drucker \"%1\" ist nicht erreichbar: %2").arg(AName, e.Message()));
  }
  return info;
}

} // namespace

// Entries carry just the name and the default flag; trays and capabilities stay unset until
// PrinterInfo opens the printer in question.
std::vector<TkrPrinterInfo> TkrCupsPrintBackend::Printers() {
  std::vector<TkrPrinterInfo> result;
  for (const kivPrint::TkpDestination &dest : kivPrint::KpListDestinations()) {
    TkrPrinterInfo info;
    info.Name = dest.Name;
    info.IsDefault = dest.IsDefault;
    result.push_back(info);
  }
  // QHash returns its keys in no fixed order, so they are sorted to keep the list stable. A name
  // that is also a queue keeps its queue entry and is not listed twice.
  QStringList injected = FUris.keys();
  injected.sort();
  for (const QString &name : injected)
    if (std::none_of(result.begin(), result.end(), [&](const TkrPrinterInfo &p) { return p.Name == name; })) {
      TkrPrinterInfo info;
      info.Name = name;
      result.push_back(info);
    }
  return result;
}

QString TkrCupsPrintBackend::DefaultPrinter() {
  const std::vector<TkrPrinterInfo> printers = Printers();
  for (const TkrPrinterInfo &p : printers)
    if (p.IsDefault)
      return p.Name;
  // With one printer only (a queue or a printer reached by URI) that one is the default.
  return printers.size() == 1 ? printers.front().Name : QString();
}

TkrPrinterInfo TkrCupsPrintBackend::PrinterInfo(const QString &APrinter) {
  const QString name = APrinter.isEmpty() ? DefaultPrinter() : APrinter;
  if (name.isEmpty())
    throw EkrPrintError(QStringLiteral("Kein Drucker installiert."));
  std::unique_ptr<kivPrint::TkpPrinter> printer = KrCupsOpen(FUris, name);
  return KrCupsInfo(*printer, name, name == DefaultPrinter());
}

void TkrCupsPrintBackend::Print(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings) {
  if (AReport.Count() == 0)
    throw EkrPrintError(QStringLiteral("Keine Seiten zum Drucken."));
  std::vector<TkrPlannedPage> plan;
  KrPlanPrintPages(AReport.Count(), ASettings, plan);
  const QString jobName = KrPrintJobName(AReport, ASettings);

  if (!ASettings.OutputFile.isEmpty()) {
    // A file the user chose: no spooler, no waiting; the old file stays when writing fails.
    const QByteArray pdf = KrPlannedFacesPdf(AReport, plan, 0, plan.size(), ASettings.Dpi);
    QString error;
    if (!TryWriteFileAtomic(ASettings.OutputFile, pdf, &error))
      throw EkrPrintError(QStringLiteral("Druckdatei \"%1\" lässt sich nicht ersetzen: %2").arg(ASettings.OutputFile, error));
    return;
  }

  const QString name = ASettings.PrinterName.isEmpty() ? DefaultPrinter() : ASettings.PrinterName;
  if (name.isEmpty())
    throw EkrPrintError(QStringLiteral("Kein Drucker installiert."));
  std::unique_ptr<kivPrint::TkpPrinter> printer = KrCupsOpen(FUris, name);
  // The default flag is not used below, so false saves listing the printers again.
  const TkrPrinterInfo info = KrCupsInfo(*printer, name, false);

  // Runs of equal trays; a run only ends where a sheet begins, so a duplex sheet never splits.
  std::vector<QString> trays(plan.size());
  // A tray the printer does not know gives an empty id, just like no tray at all; such a run is
  // sent without media-source.
  for (size_t i = 0; i < plan.size(); ++i)
    KrPrinterSourceId(info, plan[i].Source, trays[i]);
  std::vector<std::pair<size_t, size_t>> runs;
  // Runs are half-open ranges of plan indexes. One-sided faces with trays A, B, B give (0,1) and
  // (1,3); a second collated copy adds (3,4) and (4,6), as the order of faces must not change.
  for (size_t i = 0; i < plan.size(); ++i) {
    if (runs.empty() || (plan[i].FirstOfSheet && trays[i] != trays[runs.back().first]))
      runs.emplace_back(i, i + 1);
    else
      runs.back().second = i + 1;
  }

  QString sides = QStringLiteral("one-sided");
  if (ASettings.Duplex == TkrDuplex::dxLongEdge)
    sides = QStringLiteral("two-sided-long-edge");
  else if (ASettings.Duplex == TkrDuplex::dxShortEdge)
    sides = QStringLiteral("two-sided-short-edge");

  for (size_t r = 0; r < runs.size(); ++r) {
    // The plan already contains a face for each copy, so the job asks for one copy; the settings'
    // count here would multiply them.
    std::vector<std::pair<QString, QString>> options{{QStringLiteral("copies"), QStringLiteral("1")}};
    if (info.SupportsDuplex)
      options.emplace_back(QStringLiteral("sides"), sides);
    if (info.SupportsColor)
      options.emplace_back(QStringLiteral("print-color-mode"),
                           ASettings.Monochrome ? QStringLiteral("monochrome") : QStringLiteral("color"));
    if (!trays[runs[r].first].isEmpty())
      options.emplace_back(QStringLiteral("media-source"), trays[runs[r].first]);
    const QString title =
        runs.size() > 1 ? QStringLiteral("%1 (%2/%3)").arg(jobName).arg(r + 1).arg(runs.size()) : jobName;
    const QByteArray pdf = KrPlannedFacesPdf(AReport, plan, runs[r].first, runs[r].second, ASettings.Dpi);
    try {
      printer->SubmitPdf(title, options, pdf);
    } catch (const kivPrint::EkpCupsError &e) {
      throw EkrPrintError(QStringLiteral("Druckauftrag lässt sich nicht starten: %1").arg(e.Message()));
    }
  }
}

void KrRegisterDefaultPrintBackend() {
  if (!KrPrintBackend())
    KrSetPrintBackend(std::make_shared<TkrCupsPrintBackend>());
}

} // namespace kivReport
