#pragma once
// The print backend of this platform: printers and trays come from CUPS, and a print job is one
// PDF of the planned faces painted by the report painter, sent as application/pdf. CUPS applies
// options per job, so faces that change tray go out as consecutive jobs, one per run of equal trays.
#include "report/output/kivReport.Printing.h"

#include <QHash>
#include <QString>

namespace kivReport {

class TkrCupsPrintBackend : public IkrPrintBackend {
public:
  QString Name() override { return QStringLiteral("CUPS"); }
  std::vector<TkrPrinterInfo> Printers() override;
  QString DefaultPrinter() override;
  TkrPrinterInfo PrinterInfo(const QString &APrinter) override;
  void Print(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings) override;

  // A printer without a queue, reached by its IPP URI and listed under AName.
  void SetDestinationUri(const QString &AName, const QString &AUri) { FUris.insert(AName, AUri); }

private:
  QHash<QString, QString> FUris;
};

// Registers the CUPS backend unless a backend is registered already (an earlier one wins).
void KrRegisterDefaultPrintBackend();

} // namespace kivReport
