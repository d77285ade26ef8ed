// The preview frame with a recording log: zoom and page buttons, the asynchronous parameter
// request and its serial, printing through the dialog (rendering first when needed), exports
// through the save-dialog hook, and the lines every result and failure leaves in the log.
#include "PreviewFakeBackend.h"
#include "PreviewTestHelpers.h"

#include "dock/toolbar/kivToolBar.Button.h"
#include "report/preview/kivReport.Preview.Frame.h"
#include "report/preview/kivReport.Preview.PrintDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivReport;
using namespace kivPreviewTest;

namespace {

// Every test gets its own shown frame plus the lines it logs. The log handler captures this, so
// the fixture must stay where it was built: a copy or a move would leave the handler writing into
// the old object.
struct TFrameFixture {
  std::unique_ptr<TkrPreviewFrame> Frame = std::make_unique<TkrPreviewFrame>();
  QStringList Log;
  TFrameFixture() {
    Frame->resize(900, 700);
    // Each line must name the frame itself as its sender. Frame.reset() empties the pointer before
    // it deletes the frame, so a line logged during that deletion would fail this comparison.
    Frame->OnLog = [this](QObject *ASender, const QString &AText) {
      EXPECT_EQ(ASender, Frame.get());
      Log << AText;
    };
    Frame->show();
  }
};

// Answers the save dialogs of one test and puts the real dialog back.
struct TSaveAnswer {
  // Member initialisers run before the constructor body, so this holds the hook that was in place
  // before the replacement.
  TkrPreviewSaveDialog Before = KrPreviewSaveDialogHook;
  QStringList Asked;
  QString Answer;
  TSaveAnswer() {
    KrPreviewSaveDialogHook = [this](QWidget *, const QString &AFilter, const QString &AExt, const QString &AName) {
      // Filter, extension and proposed name are joined with '#' into one string, so a single
      // comparison covers all three arguments of a call.
      Asked << AFilter + QLatin1Char('#') + AExt + QLatin1Char('#') + AName;
      return Answer;
    };
  }
  ~TSaveAnswer() { KrPreviewSaveDialogHook = Before; }
};

// One parameter is enough to make the frame ask through OnAskParameters before it renders.
TkrReportParameter PftParameter() {
  TkrReportParameter p;
  p.Name = QStringLiteral("Jahr");
  p.Caption = QStringLiteral("Jahr");
  p.DefaultValue = QStringLiteral("2026");
  return p;
}

// Finds dialogs the frame opened without returning them, as PrintWithDialog does when it has to
// render first. The visibility check leaves out dialogs that are closed but still wait for their
// deferred deletion.
QList<TkrPrintDialogForm *> PftOpenDialogs() {
  QList<TkrPrintDialogForm *> list;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *d = dynamic_cast<TkrPrintDialogForm *>(w); d && d->isVisible())
      list << d;
  return list;
}

} // namespace

TEST(PreviewFrame, ButtonsFollowPagesAndZoomStepsByAQuarter) {
  TFrameFixture f;
  TkrPreviewFrame &frame = *f.Frame;
  // The state before any report: no page caption, page-width zoom as the starting mode, and
  // printing and PDF export disabled.
  EXPECT_EQ(frame.btnPageInfo->Caption(), QStringLiteral("Keine Seiten"));
  EXPECT_TRUE(frame.btnPageWidth->Down());
  EXPECT_FALSE(frame.btnPrint->isEnabled());
  EXPECT_FALSE(frame.btnPdf->isEnabled());
  EXPECT_EQ(frame.ExportMenu()->actions().size(), 7);
  // The position in the menu is part of the check, so inserting or reordering export actions
  // breaks this line.
  EXPECT_EQ(frame.ExportMenu()->actions()[4]->text(), QStringLiteral("Excel (xlsx) …"));
  EXPECT_EQ(frame.FBtnExport->Caption(), QStringLiteral("Export"));
  EXPECT_EQ(frame.FBtnExport->DropdownMenu(), frame.ExportMenu());
  EXPECT_TRUE(frame.FBtnExport->HasGlyph());

  auto report = PvtReport(3);
  frame.SetReport(report.get());
  // SetReport only assigns the report; the pages come from Refresh. A successful rendering leaves
  // no line in the log.
  frame.Refresh();
  ASSERT_EQ(frame.View()->GetPageCount(), 3);
  EXPECT_TRUE(f.Log.isEmpty()) << f.Log.join('\n').toStdString();
  EXPECT_EQ(frame.btnPageInfo->Caption(), QStringLiteral("Seite 1 von 3"));
  EXPECT_FALSE(frame.btnFirst->isEnabled());
  EXPECT_TRUE(frame.btnNext->isEnabled());
  frame.NavigateClick(frame.btnLast);
  EXPECT_EQ(frame.btnPageInfo->Caption(), QStringLiteral("Seite 3 von 3"));
  EXPECT_TRUE(frame.btnPrior->isEnabled());
  EXPECT_FALSE(frame.btnLast->isEnabled());
  frame.NavigateClick(frame.btnPrior);
  EXPECT_EQ(frame.btnPageInfo->Caption(), QStringLiteral("Seite 2 von 3"));

  // A click on the zoom caption sets the fixed factor 1, which also leaves page-width mode and
  // releases its button.
  frame.ZoomInfoClick();
  EXPECT_EQ(frame.btnZoomInfo->Caption(), QStringLiteral("100 %"));
  EXPECT_FALSE(frame.btnPageWidth->Down());
  frame.ZoomInClick();
  // Each step multiplies by 1.25: 1.00 becomes 1.25, and 1.25 becomes 1.5625, shown without
  // decimals as 156 %.
  EXPECT_EQ(frame.btnZoomInfo->Caption(), QStringLiteral("125 %"));
  frame.ZoomInClick();
  EXPECT_EQ(frame.btnZoomInfo->Caption(), QStringLiteral("156 %"));
  EXPECT_EQ(frame.btnPageInfo->Caption(), QStringLiteral("Seite 2 von 3")) << "zoom keeps the page";
  // 0.1 is the smallest zoom, so another step out leaves the caption at 10 % instead of going
  // below it.
  frame.View()->SetZoom(0.1);
  frame.ZoomOutClick();
  EXPECT_EQ(frame.btnZoomInfo->Caption(), QStringLiteral("10 %"));
  // The two fitting modes exclude each other: choosing one releases the button of the other.
  frame.WholePageClick();
  EXPECT_TRUE(frame.btnWholePage->Down());
  EXPECT_FALSE(frame.btnPageWidth->Down());
  frame.PageWidthClick();
  EXPECT_TRUE(frame.btnPageWidth->Down());
  frame.grab().save(PvtArtefactsDir() + QStringLiteral("/preview-frame.png"));
  // The report is declared after the fixture and so is destroyed before the frame. Detaching it
  // here keeps the frame from holding a pointer to a dead report.
  frame.SetReport(nullptr);
}

TEST(PreviewFrame, AParameterRequestRendersOnConfirmationLogsACancelAndIgnoresALateAnswer) {
  TFrameFixture f;
  TkrPreviewFrame &frame = *f.Frame;
  auto report = PvtReport(2);
  report->SetParameters({PftParameter()});
  int asked = 0;
  // The handler only stores the completion, so the test decides when, how often and with which
  // result the request is answered.
  std::function<void(bool)> answer;
  frame.OnAskParameters = [&](TkrReport *AReport, std::function<void(bool)> ADone) {
    EXPECT_EQ(AReport, report.get());
    ++asked;
    answer = std::move(ADone);
  };
  frame.SetReport(report.get());
  int then = 0;
  frame.Refresh([&] { ++then; });
  EXPECT_EQ(asked, 1);
  // The request is open and nothing is rendered yet: the page count stays 0 until the answer
  // arrives.
  EXPECT_TRUE(frame.Asking());
  EXPECT_EQ(frame.View()->GetPageCount(), 0);
  frame.Refresh();
  EXPECT_EQ(asked, 1) << "an open request swallows further refreshes";
  // Confirming renders within this call, then runs the callback that was passed to Refresh.
  answer(true);
  EXPECT_EQ(frame.View()->GetPageCount(), 2);
  EXPECT_EQ(then, 1);
  EXPECT_FALSE(frame.Asking());
  // The same completion called again finds its request already closed, so neither the callback nor
  // a rendering runs a second time.
  answer(true);
  EXPECT_EQ(then, 1) << "an answer counts once";

  frame.Refresh([&] { ++then; });
  ASSERT_EQ(asked, 2);
  // The address of the page set is kept because a new rendering of the same report would also have
  // 2 pages; only the pointer shows that nothing was replaced.
  TkrRenderedReport *shown = frame.View()->Pages();
  // A refusal leaves one log line and drops the callback, so the counter stays at 1.
  answer(false);
  EXPECT_EQ(f.Log, QStringList{QStringLiteral("Ausgabe abgebrochen (Parameter).")});
  EXPECT_EQ(frame.View()->Pages(), shown) << "the old pages stay";
  EXPECT_EQ(then, 1);

  // The report is replaced while a request is open: its late answer renders nothing.
  auto other = PvtReport(3);
  other->SetParameters({PftParameter()});
  frame.Refresh();
  ASSERT_EQ(asked, 3);
  std::function<void(bool)> late = answer;
  // Changing the report ends the open request at once but leaves the old pages in the view until
  // the next rendering.
  frame.SetReport(other.get());
  EXPECT_FALSE(frame.Asking());
  late(true);
  EXPECT_EQ(frame.View()->Pages(), shown);
  EXPECT_EQ(frame.View()->GetPageCount(), 2);

  // Without a handler (the print window) a report with parameters renders at once.
  frame.OnAskParameters = nullptr;
  // The 3 pages show that this renders the second report, which the late answer above did not.
  frame.Refresh();
  EXPECT_EQ(frame.View()->GetPageCount(), 3);
  frame.SetReport(nullptr);
}

TEST(PreviewFrame, PrintingRendersFirstThenPrintsThroughTheDialogAndStoresDefaults) {
  // Declared before the frame so that it is destroyed after it; the fake backend has to be in
  // place as long as a frame may print.
  TBackendGuard backend;
  TFrameFixture f;
  TkrPreviewFrame &frame = *f.Frame;
  auto report = PvtReport(2);
  frame.SetReport(report.get());
  // The null result does not mean failure here: the dialog opens once the pages are rendered, so
  // the test looks for it among the top-level windows.
  EXPECT_EQ(frame.PrintWithDialog(), nullptr) << "no pages yet: render, then the dialog";
  EXPECT_EQ(frame.View()->GetPageCount(), 2);
  QList<TkrPrintDialogForm *> dialogs = PftOpenDialogs();
  ASSERT_EQ(dialogs.size(), 1);
  dialogs[0]->cbPrinter->setCurrentIndex(1);
  dialogs[0]->chkStoreDefaults->setChecked(true);
  // The click prints before it returns, so job and log can be checked without an event loop.
  dialogs[0]->btnOk->click();
  ASSERT_EQ(backend.Fake->Jobs.size(), 1u);
  EXPECT_EQ(backend.Fake->Jobs[0].Pages, 2);
  EXPECT_EQ(backend.Fake->Jobs[0].Settings.PrinterName, QStringLiteral("Etiketten"));
  EXPECT_EQ(backend.Fake->Jobs[0].Settings.JobName, QStringLiteral("Testbericht"));
  // The order matters: the defaults are written to the report before the job is sent, and each
  // step logs its own line.
  EXPECT_EQ(f.Log, (QStringList{QStringLiteral("Druckvorgaben im Bericht gespeichert."), QStringLiteral("Gedruckt auf Etiketten.")}));
  // Reads the settings back out of the report, which proves that they were really stored and not
  // just logged.
  TkrPrintSettings stored;
  KrPrintSettingsFromReport(report.get(), stored);
  EXPECT_EQ(stored.PrinterName, QStringLiteral("Etiketten"));

  // The next dialog starts on the stored printer; the frame's end closes it unaccepted.
  f.Log.clear();
  // The pages exist by now, so the dialog comes back directly. QPointer turns null when the dialog
  // is deleted, which makes its end observable.
  QPointer<TkrPrintDialogForm> open = frame.PrintWithDialog();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->cbPrinter->currentText(), QStringLiteral("Etiketten"));
  f.Frame.reset();
  // No event loop runs in the test, so objects marked for later deletion go away only when these
  // events are delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(open);
  // Closing the dialog together with its frame adds no job and no line: it counts neither as a
  // print nor as a failure.
  EXPECT_EQ(backend.Fake->Jobs.size(), 1u);
  EXPECT_TRUE(f.Log.isEmpty());

  // Printing straight: an empty printer name reads "Standarddrucker"; failures are logged.
  TFrameFixture g;
  g.Frame->SetReport(report.get());
  // Prints with the given settings and no dialog, without a Refresh beforehand.
  g.Frame->PrintWith(TkrPrintSettings());
  EXPECT_EQ(backend.Fake->Jobs.size(), 2u);
  EXPECT_EQ(g.Log, QStringList{QStringLiteral("Gedruckt auf Standarddrucker.")});
  g.Log.clear();
  {
    // Passing false leaves this block without a print backend, so both ways of printing fail with
    // the same message.
    TBackendGuard none(false);
    g.Frame->PrintWith(TkrPrintSettings());
    // The error raised on opening the dialog is caught by the frame and logged; the caller only
    // sees a null pointer.
    EXPECT_EQ(g.Frame->PrintWithDialog(), nullptr);
  }
  EXPECT_EQ(g.Log, (QStringList{QStringLiteral("Drucken fehlgeschlagen: Drucken wird auf dieser Plattform nicht unterstützt."),
                                QStringLiteral("Drucken fehlgeschlagen: Drucken wird auf dieser Plattform nicht unterstützt.")}));
  g.Frame->SetReport(nullptr);
}

TEST(PreviewFrame, ExportsGoThroughTheSaveDialogHookAndLogOneLineEach) {
  TFrameFixture f;
  TkrPreviewFrame &frame = *f.Frame;
  TSaveAnswer save;
  QTemporaryDir dir;
  // The name carries both kinds of slash and a trailing tab. The slashes become underscores in the
  // proposed file name, while the tab is dropped: Jahres_Bericht_2026.
  auto report = PvtReport(3, QStringLiteral("Jahres/Bericht\\2026\t"));
  frame.SetReport(report.get());

  save.Answer = dir.filePath(QStringLiteral("seiten.png"));
  // The action is found by the format number in its data, not by text or position. Nothing has
  // been rendered yet, so the export has to produce the pages itself.
  for (QAction *a : frame.ExportMenu()->actions())
    if (a->data().toInt() == int(TkrExportFormat::efPng))
      a->trigger();
  EXPECT_EQ(save.Asked, QStringList{QStringLiteral("Bild (PNG) (*.png)|*.png#png#Jahres_Bericht_2026.png")});
  // Images are written one file per page, with the page number added before the extension:
  // seiten.png gives seiten-1.png to seiten-3.png. The log names the first of them.
  EXPECT_EQ(f.Log, QStringList{QStringLiteral("Bild (PNG): 3 Bild(er) geschrieben, erstes: ") +
                               dir.filePath(QStringLiteral("seiten-1.png"))});
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("seiten-%1.png").arg(i)))) << i;

  f.Log.clear();
  save.Answer = dir.filePath(QStringLiteral("tabelle.xlsx"));
  frame.ExportWithDialog(TkrExportFormat::efXlsx);
  EXPECT_EQ(f.Log, QStringList{QStringLiteral("Excel (xlsx) exportiert (3 Seiten): ") + save.Answer});
  EXPECT_TRUE(QFile(save.Answer).size() > 0);

  // The PDF button writes the pages it has; a cancelled dialog writes nothing.
  f.Log.clear();
  save.Answer = dir.filePath(QStringLiteral("bericht.pdf"));
  frame.PdfClick();
  EXPECT_EQ(save.Asked.constLast(), QStringLiteral("PDF-Dokumente (*.pdf)|*.pdf#pdf#Jahres_Bericht_2026.pdf"));
  EXPECT_EQ(f.Log, QStringList{QStringLiteral("PDF exportiert (3 Seiten): ") + save.Answer});
  f.Log.clear();
  // A cleared answer is how the hook reports a cancelled dialog; both the PDF button and the
  // export call then return without a log line.
  save.Answer.clear();
  frame.PdfClick();
  frame.ExportWithDialog(TkrExportFormat::efCsv);
  EXPECT_TRUE(f.Log.isEmpty());

  // Failures: logged by the menu and button paths, raised by the direct calls.
  save.Answer = dir.filePath(QStringLiteral("fehlt/x.html"));
  frame.ExportWithDialog(TkrExportFormat::efHtml);
  ASSERT_EQ(f.Log.size(), 1);
  EXPECT_TRUE(f.Log[0].startsWith(QStringLiteral("Export fehlgeschlagen: "))) << f.Log[0].toStdString();
  frame.SetReport(nullptr);
  // Rendering without a report leaves the view without pages, the precondition for the two
  // failures that follow.
  frame.RenderNow();
  EXPECT_EQ(frame.btnPageInfo->Caption(), QStringLiteral("Keine Seiten"));
  EXPECT_THROW(frame.ExportTo(TkrExportFormat::efCsv, dir.filePath(QStringLiteral("x.csv"))), EkrError);
  f.Log.clear();
  save.Answer = dir.filePath(QStringLiteral("leer.pdf"));
  frame.PdfClick();
  EXPECT_EQ(f.Log, QStringList{QStringLiteral("PDF-Export fehlgeschlagen: Keine Seiten zum Exportieren.")});
  // The missing pages are noticed before the target is created, so no empty file stays behind.
  EXPECT_FALSE(QFileInfo::exists(save.Answer));
}

TEST(PreviewFrame, AHybridInvoiceExportLogsItsKindAndEachNote) {
  QFile ubl((QString::fromUtf8(KIV_PREVIEW_EINVOICE_SHARED) + QStringLiteral("/ubl/examples/ubl-tc434-example1.xml")));
  // GTEST_SKIP leaves the test at once, so a machine without the shared examples reports a skip
  // and not a failure.
  if (!ubl.open(QIODevice::ReadOnly))
    GTEST_SKIP() << "the e-invoice examples are missing: " << ubl.fileName().toStdString();
  TFrameFixture f;
  auto report = PvtReport(1);
  f.Frame->SetReport(report.get());
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("rechnung.pdf"));
  // The invoice is read as UBL and handed to the export as plain bytes; no Refresh is needed
  // before it.
  f.Frame->ExportPdf(file, TkrPdfExportOptions::Zugferd(ubl.readAll()));
  // Stops the test here if a line is missing, because the next checks index the first two entries.
  ASSERT_GE(f.Log.size(), 2);
  EXPECT_EQ(f.Log[0], QStringLiteral("ZUGFeRD-PDF exportiert (1 Seiten): ") + file);
  EXPECT_EQ(f.Log[1], QStringLiteral("  Hinweis: E-Rechnung aus UBL 2.1 nach UN/CEFACT CII (EN 16931) umgewandelt."));
  // The number of notes is left open, but each line after the first must carry the indented note
  // prefix.
  for (const QString &line : f.Log.mid(1))
    EXPECT_TRUE(line.startsWith(QStringLiteral("  Hinweis: "))) << line.toStdString();
  f.Log.clear();
  f.Frame->ExportPdf(dir.filePath(QStringLiteral("archiv.pdf")), TkrPdfExportOptions::Archive());
  ASSERT_FALSE(f.Log.isEmpty());
  EXPECT_TRUE(f.Log[0].startsWith(QStringLiteral("PDF/A-3 exportiert (1 Seiten): "))) << f.Log[0].toStdString();
  f.Frame->SetReport(nullptr);
}

TEST(PreviewFrame, SaveFiltersAndProposedNames) {
  // Input is label and pattern in turn, separated by bars; Qt wants "label (patterns)" joined by
  // two semicolons. Bilder|*.png;*.jpg becomes Bilder (*.png *.jpg), while a label that already
  // ends in its pattern does not get it twice.
  const std::pair<const char *, const char *> filters[] = {
      {"PDF-Dokumente (*.pdf)|*.pdf", "PDF-Dokumente (*.pdf)"},
      {"Bild (PNG) (*.png)|*.png", "Bild (PNG) (*.png)"},
      {"Bilder|*.png;*.jpg", "Bilder (*.png *.jpg)"},
      {"A|*.a|B|*.b;*.c", "A (*.a);;B (*.b *.c)"},
  };
  for (const auto &[in, out] : filters)
    EXPECT_EQ(KrPreviewQtFilter(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  // Both slashes, the backslash and the control character each become an underscore; the leading
  // dots stay. A name of blanks alone falls back to Bericht, and inner blanks are kept.
  EXPECT_EQ(KrPreviewFileName(QStringLiteral("../a/b\\c\x01")), QStringLiteral(".._a_b_c_"));
  EXPECT_EQ(KrPreviewFileName(QStringLiteral("  ")), QStringLiteral("Bericht"));
  EXPECT_EQ(KrPreviewFileName(QStringLiteral("Rechnung RE-1")), QStringLiteral("Rechnung RE-1"));
}
