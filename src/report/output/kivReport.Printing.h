#pragma once
// Printing a rendered report, the part that does not depend on the operating system: the print
// settings and how a report definition keeps them, printers and their trays, the one registered
// print backend, and the print plan that turns a page count and the settings into the exact
// sequence of physical faces a backend emits. The plan is pure, so it is tested without a printer.
#include "report/model/kivReport.Rendering.DisplayList.h"
#include "platform/rtl/Exception.h"

#include <QString>

#include <memory>
#include <vector>

namespace kivReport {

class TkrReport;

KIV_DECLARE_EXCEPTION(EkrPrintError, Exception)

enum class TkrDuplex { dxNone, dxLongEdge, dxShortEdge };
// "none", "longEdge", "shortEdge" as a report definition stores them.
QString KrDuplexKey(TkrDuplex AValue);

struct TkrPrintSettings {
  QString PrinterName;
  int32_t Copies = 1;
  bool Collate = true;
  TkrDuplex Duplex = TkrDuplex::dxNone;
  int32_t FromPage = 0, ToPage = 0;
  QString SourceFirst;
  QString SourceOther;
  bool Monochrome = false;
  QString JobName;
  QString OutputFile;
  int32_t Dpi = 0;
  static TkrPrintSettings Default() { return TkrPrintSettings(); }
};

struct TkrPaperSource {
  QString Id;
  QString Name;
};

struct TkrPrinterInfo {
  QString Name;
  bool IsDefault = false;
  std::vector<TkrPaperSource> Sources;
  bool SupportsDuplex = false;
  bool SupportsColor = false;
  // Index of the first tray whose Name or Id equals ANameOrId ignoring case; -1 for none.
  int FindSource(const QString &ANameOrId) const;
};

struct TkrPlannedPage {
  int32_t PageIndex = -1; // -1: a blank face
  QString Source;
  int32_t Copy = 1;
  bool FirstOfSheet = true;
};

class IkrPrintBackend {
public:
  virtual ~IkrPrintBackend() = default;
  virtual QString Name() = 0;
  virtual std::vector<TkrPrinterInfo> Printers() = 0;
  virtual QString DefaultPrinter() = 0;
  virtual TkrPrinterInfo PrinterInfo(const QString &APrinter) = 0;
  virtual void Print(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings) = 0;
};

std::shared_ptr<IkrPrintBackend> KrPrintBackend();
void KrSetPrintBackend(std::shared_ptr<IkrPrintBackend> ABackend);

void KrPrintSettingsFromReport(const TkrReport *AReport, TkrPrintSettings &ASettings);
void KrPrintSettingsToReport(TkrReport &AReport, const TkrPrintSettings &ASettings);
void KrPrintReport(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings);
void KrPlanPrintPages(int APageCount, const TkrPrintSettings &ASettings, std::vector<TkrPlannedPage> &APlan);
void KrPrinterSourceId(const TkrPrinterInfo &AInfo, const QString &ANameOrId, QString &AId);

// The job name: the settings' JobName, else the report's title, else "kivReport". Line breaks and
// control characters become blanks, so a title from data cannot shape the spooler's records.
QString KrPrintJobName(const TkrRenderedReport &AReport, const TkrPrintSettings &ASettings);

// A rendered report of the planned faces AFrom..ATo-1 in plan order: each face a copy of its page
// (own size and orientation); a blank face is an empty page of the size of the sheet's front (or of
// the page before it), so a duplex sheet keeps one paper size.
std::unique_ptr<TkrRenderedReport> KrPlannedFacesReport(const TkrRenderedReport &AReport,
                                                        const std::vector<TkrPlannedPage> &APlan,
                                                        size_t AFrom, size_t ATo);
// The faces as one PDF: vector by default, every face as an image at ADpi (72..600) when ADpi > 0.
QByteArray KrPlannedFacesPdf(const TkrRenderedReport &AReport, const std::vector<TkrPlannedPage> &APlan,
                             size_t AFrom, size_t ATo, int ADpi);

} // namespace kivReport
