#pragma once
// The preview of one report: renders it into pages, shows them in the page view with page
// navigation and zoom, prints through the print dialog and exports PDF, HTML, RTF, CSV, XLSX, PNG
// and JPEG. It never shows a message box: every result and failure is one German line to OnLog,
// which the host shows. A report with parameters lets the host ask for the values first; the
// answer may come later, and answers to a replaced request are ignored.
#include "report/export/kivReport.PdfExport.h"
#include "report/output/kivReport.Export.h"
#include "report/output/kivReport.Printing.h"
#include "report/preview/kivReport.Preview.View.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;
class QScrollArea;

namespace kivToolBar {
class TkivToolBar;
class TkivToolButton;
} // namespace kivToolBar

namespace kivReport {

class TkrReport;
class TkrPrintDialogForm;

using TkrPreviewLogEvent = std::function<void(QObject *Sender, const QString &AText)>;
using TkrAskParametersEvent = std::function<void(TkrReport *AReport, std::function<void(bool AConfirmed)> ADone)>;

// "desc|*.a;*.b" (pairs of description and patterns) as Qt's "desc (*.a *.b)", pairs joined by ";;".
QString KrPreviewQtFilter(const QString &AFilter);
// A file name from a report title: "/", "\" and control characters become "_"; blank gives "Bericht".
QString KrPreviewFileName(const QString &ATitle);

// Every save dialog of the preview goes through here: (parent, filter as "desc|*.ext", default
// suffix without dot, proposed file name) → the chosen file, empty when cancelled. Tests answer it.
using TkrPreviewSaveDialog = std::function<QString(QWidget *AParent, const QString &AFilter, const QString &ADefaultExt,
                                                   const QString &AFileName)>;
extern TkrPreviewSaveDialog KrPreviewSaveDialogHook;

class TkrPreviewFrame : public QWidget {
public:
  explicit TkrPreviewFrame(QWidget *AOwner = nullptr);
  ~TkrPreviewFrame() override;

  TkrReport *Report() const { return FReport; }
  void SetReport(TkrReport *AValue);
  TkrPreviewLogEvent OnLog;
  TkrAskParametersEvent OnAskParameters;

  // Render, asking for parameters first when needed; AThen runs after a render with pages.
  void Refresh(std::function<void()> AThen = nullptr);
  void RenderNow();
  // The direct calls raise; the menu, button and dialog paths log.
  void ExportTo(TkrExportFormat AFormat, const QString &AFileName);
  void ExportWithDialog(TkrExportFormat AFormat);
  void ExportPdf(const QString &AFileName);
  void ExportPdf(const QString &AFileName, const TkrPdfExportOptions &AOptions);
  TkrPrintDialogForm *PrintWithDialog();
  void PrintWith(const TkrPrintSettings &ASettings);
  void SetBackground(const QColor &AColor);

  TkrPreviewView *View() const { return FView; }
  QScrollArea *PageBox() const { return FPageBox; }
  kivToolBar::TkivToolBar *ToolBar() const { return FToolBar; }
  QMenu *ExportMenu() const { return FExportMenu; }
  bool Asking() const { return FAsking; }

  // The buttons, in toolbar order.
  kivToolBar::TkivToolButton *btnRefresh = nullptr, *btnFirst = nullptr, *btnPrior = nullptr, *btnPageInfo = nullptr,
                             *btnNext = nullptr, *btnLast = nullptr, *btnZoomOut = nullptr, *btnZoomInfo = nullptr,
                             *btnZoomIn = nullptr, *btnPageWidth = nullptr, *btnWholePage = nullptr,
                             *btnPrint = nullptr, *btnPdf = nullptr, *FBtnExport = nullptr;

  void UpdateButtons();
  void NavigateClick(QObject *ASender);
  void ZoomOutClick();
  void ZoomInClick();
  void ZoomInfoClick();
  void PageWidthClick();
  void WholePageClick();
  void PdfClick();
  void PrintClick() { PrintWithDialog(); }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void Log(const QString &AText);
  // The rendered pages for the direct calls: rendered when there are none; raises without.
  TkrRenderedReport &PagesForOutput();

  TkrReport *FReport = nullptr;
  kivToolBar::TkivToolBar *FToolBar = nullptr;
  QScrollArea *FPageBox = nullptr;
  TkrPreviewView *FView = nullptr;
  QMenu *FExportMenu = nullptr;
  bool FAsking = false;
  int FAskSerial = 0;
  QList<QPointer<TkrPrintDialogForm>> FDialogs;
};

} // namespace kivReport
