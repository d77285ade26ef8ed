#pragma once
// A print backend of three printers for the dialog and frame tests: "Laser" (default; trays
// "Oben"/upper and "Unten"/lower, duplex and colour), "Etiketten" (tray "Unten" under the id
// tray-2, neither duplex nor colour) and "Defekt", whose details cannot be read. Prints are
// recorded; the guard puts back whatever backend was registered before.
#include "report/output/kivReport.Printing.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kivPreviewTest {

using namespace kivReport;

class TFakeBackend : public IkrPrintBackend {
public:
  bool NoPrinters = false;
  struct Job {
    int Pages = 0;
    TkrPrintSettings Settings;
  };
  std::vector<Job> Jobs;

  QString Name() override { return QStringLiteral("Testspooler"); }
  std::vector<TkrPrinterInfo> Printers() override {
    if (NoPrinters)
      return {};
    std::vector<TkrPrinterInfo> list;
    for (const QString &n : {QStringLiteral("Laser"), QStringLiteral("Etiketten"), QStringLiteral("Defekt")}) {
      TkrPrinterInfo p;
      p.Name = n;
      p.IsDefault = n == QStringLiteral("Laser");
      list.push_back(p);
    }
    return list;
  }
  QString DefaultPrinter() override { return NoPrinters ? QString() : QStringLiteral("Laser"); }
  TkrPrinterInfo PrinterInfo(const QString &APrinter) override {
    TkrPrinterInfo p;
    p.Name = APrinter;
    if (APrinter == QStringLiteral("Laser")) {
      p.IsDefault = true;
      p.Sources = {{QStringLiteral("upper"), QStringLiteral("Oben")}, {QStringLiteral("lower"), QStringLiteral("Unten")}};
      p.SupportsDuplex = p.SupportsColor = true;
    } else if (APrinter == QStringLiteral("Etiketten")) {
      p.Sources = {{QStringLiteral("tray-2"), QStringLiteral("Unten")}};
    } else {
      throw EkrPrintError(QStringLiteral("Drucker \"%1\" ist nicht erreichbar: Zeitüberschreitung").arg(APrinter));
    }
    return p;
  }
  void Print(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings) override {
    Jobs.push_back({AReport.Count(), ASettings});
  }
};

struct TBackendGuard {
  std::shared_ptr<IkrPrintBackend> Before = KrPrintBackend();
  std::shared_ptr<TFakeBackend> Fake = std::make_shared<TFakeBackend>();
  explicit TBackendGuard(bool AInstall = true) {
    KrSetPrintBackend(AInstall ? Fake : nullptr);
  }
  ~TBackendGuard() { KrSetPrintBackend(Before); }
  TBackendGuard(const TBackendGuard &) = delete;
  TBackendGuard &operator=(const TBackendGuard &) = delete;
};

} // namespace kivPreviewTest
