/*
 * Builds the report preview: a toolbar above a scrollable page view, with rendering, navigation,
 * zoom, export and printing behind the buttons. Rendering puts the pages into the view, and output
 * reads them from there, so what is exported or printed is what the view holds. Refresh may have
 * to wait for an answer about the report's parameters; work that depends on new pages is therefore
 * handed to it as a completion. UpdateButtons brings the toolbar in line with the view after each
 * of these steps. Failures of rendering, export and printing started from the toolbar end as log
 * lines.
 */
#include "report/preview/kivReport.Preview.Frame.h"
#include "platform/gui/DokumentenOrdner.h"

#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "platform/rtl/DateUtils.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Types.h"
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"
#include "report/preview/kivReport.Preview.PrintDialog.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

using namespace kivToolBar;

namespace kivReport {

namespace {

// The message of a failure as the log line shows it.
QString PvfMessage(const std::exception &AError) {
  // An Exception hands over its own message; the what() text of other exceptions is bytes, read
  // here in the local 8-bit encoding.
  if (const auto *e = dynamic_cast<const Exception *>(&AError))
    return e->Message();
  return QString::fromLocal8Bit(AError.what());
}

// Returns the chosen path, or an empty string when the user cancels; callers take empty as "do
// nothing".
QString PvfDefaultSaveDialog(QWidget *AParent, const QString &AFilter, const QString &ADefaultExt,
                             const QString &AFileName) {
  QFileDialog dialog(AParent, QString(), DokumentenOrdner());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(KrPreviewQtFilter(AFilter));
  // Qt appends this suffix when the typed name has none.
  dialog.setDefaultSuffix(ADefaultExt);
  dialog.selectFile(AFileName);
  // Qt asks before overwriting an existing file in save mode.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().constFirst();
}

} // namespace

// Both save paths of the frame call this variable instead of the dialog function, so another
// function can be put in its place. It has to keep the rule that an empty result means cancelled.
TkrPreviewSaveDialog KrPreviewSaveDialogHook = PvfDefaultSaveDialog;

// Turns a filter of description and pattern pairs separated by "|" into Qt's form:
// "A|*.a;*.b|B|*.c" becomes "A (*.a *.b);;B (*.c)".
QString KrPreviewQtFilter(const QString &AFilter) {
  const QStringList parts = AFilter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &p : patterns)
      p = p.trimmed();
    QString desc = parts[i];
    // A description that names its patterns already keeps them once.
    const QString shown = QStringLiteral("(") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    // For "PDF-Dokumente (*.pdf)|*.pdf" the bracketed part is cut off here and added again below,
    // which gives "PDF-Dokumente (*.pdf)" and not the pattern twice.
    if (desc.endsWith(shown))
      desc = desc.left(desc.size() - shown.size()).trimmed();
    filters << desc + QLatin1Char(' ') + shown;
  }
  // An odd number of parts means the last one has no pattern; it is passed on as it stands.
  if (parts.size() % 2 == 1 && !parts.constLast().isEmpty())
    filters << parts.constLast();
  return filters.join(QStringLiteral(";;"));
}

// Makes a report title usable as a proposed file name: "Rechnung 1/2" becomes "Rechnung 1_2", so
// the slash is not read as a folder.
QString KrPreviewFileName(const QString &ATitle) {
  QString name = ATitle.trimmed();
  for (QChar &c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
      c = QLatin1Char('_');
  // A title that is empty or only blanks still needs a name in front of the extension.
  return name.isEmpty() ? QStringLiteral("Bericht") : name;
}

// Creates all buttons, the export menu and the view before the first UpdateButtons, which uses
// nearly all of them.
TkrPreviewFrame::TkrPreviewFrame(QWidget *AOwner) : QWidget(AOwner) {
  setObjectName(QStringLiteral("krPreviewFrame"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FToolBar = new TkivToolBar(this);
  FToolBar->setObjectName(QStringLiteral("tbPreview"));
  FToolBar->SetCaption(QStringLiteral("Vorschau"));
  // Glyphs are SVG path data of our own on the toolbar's 24-unit box.
  btnRefresh = FToolBar->AddButton(QStringLiteral("M19 12a7 7 0 1 1 -2 -5 M19 4v4h-4"), QStringLiteral("Aktualisieren"),
                                   [this](QObject *) { Refresh(); });
  FToolBar->AddSeparator()->setObjectName(QStringLiteral("sepNav"));
  // The four page buttons share one handler, which tells them apart by the sender.
  auto nav = [this](QObject *ASender) { NavigateClick(ASender); };
  btnFirst = FToolBar->AddButton(QStringLiteral("M7 6v12 M17 6l-6 6l6 6"), QStringLiteral("Erste Seite"), nav);
  btnPrior = FToolBar->AddButton(QStringLiteral("M15 6l-6 6l6 6"), QStringLiteral("Vorherige Seite"), nav);
  btnPageInfo = FToolBar->AddButton(QString(), QStringLiteral("Aktuelle Seite"), nullptr, TkivToolButtonStyle::tbsButton,
                                    QStringLiteral("Keine Seiten"));
  btnNext = FToolBar->AddButton(QStringLiteral("M9 6l6 6l-6 6"), QStringLiteral("Nächste Seite"), nav);
  btnLast = FToolBar->AddButton(QStringLiteral("M17 6v12 M7 6l6 6l-6 6"), QStringLiteral("Letzte Seite"), nav);
  FToolBar->AddSeparator()->setObjectName(QStringLiteral("sepZoom"));
  btnZoomOut = FToolBar->AddButton(QStringLiteral("M4 10a6 6 0 1 0 12 0a6 6 0 1 0 -12 0 M14.5 14.5l5.5 5.5 M7 10h6"),
                                   QStringLiteral("Verkleinern"), [this](QObject *) { ZoomOutClick(); });
  btnZoomInfo = FToolBar->AddButton(QString(), QStringLiteral("Originalgröße"), [this](QObject *) { ZoomInfoClick(); },
                                    TkivToolButtonStyle::tbsButton, QStringLiteral("100 %"));
  btnZoomIn = FToolBar->AddButton(QStringLiteral("M4 10a6 6 0 1 0 12 0a6 6 0 1 0 -12 0 M14.5 14.5l5.5 5.5 M7 10h6 M10 7v6"),
                                  QStringLiteral("Vergrößern"), [this](QObject *) { ZoomInClick(); });
  btnPageWidth = FToolBar->AddButton(QStringLiteral("M4 6h16v12h-16z M7 12h10 M7 12l2 -2 M7 12l2 2 M17 12l-2 -2 M17 12l-2 2"),
                                     QStringLiteral("Seitenbreite"), [this](QObject *) { PageWidthClick(); });
  btnWholePage = FToolBar->AddButton(QStringLiteral("M7 3h10v18h-10z M10 8h4 M10 12h4 M10 16h4"),
                                     QStringLiteral("Ganze Seite"), [this](QObject *) { WholePageClick(); });
  FToolBar->AddSeparator()->setObjectName(QStringLiteral("sepOutput"));
  btnPrint = FToolBar->AddButton(QStringLiteral("M7 9v-5h10v5 M5 16h-1v-7h16v7h-1 M7 13h10v7h-10z"), QStringLiteral("Drucken …"),
                                 [this](QObject *) { PrintClick(); });
  btnPdf = FToolBar->AddButton(QStringLiteral("M6 3h8l4 4v14h-12z M14 3v4h4"), QStringLiteral("Als PDF exportieren …"),
                               [this](QObject *) { PdfClick(); }, TkivToolButtonStyle::tbsButton, QStringLiteral("PDF"));
  const std::pair<TkivToolButton **, const char *> names[] = {
      {&btnRefresh, "btnRefresh"},     {&btnFirst, "btnFirst"},         {&btnPrior, "btnPrior"},
      {&btnPageInfo, "btnPageInfo"},   {&btnNext, "btnNext"},           {&btnLast, "btnLast"},
      {&btnZoomOut, "btnZoomOut"},     {&btnZoomInfo, "btnZoomInfo"},   {&btnZoomIn, "btnZoomIn"},
      {&btnPageWidth, "btnPageWidth"}, {&btnWholePage, "btnWholePage"}, {&btnPrint, "btnPrint"},
      {&btnPdf, "btnPdf"}};
  for (const auto &[button, name] : names)
    (*button)->setObjectName(QLatin1String(name));
  for (TkivToolButton *b : {btnPageInfo, btnZoomInfo, btnPdf})
    b->SetShowCaption(true);

  FExportMenu = new QMenu(this);
  FExportMenu->setObjectName(QStringLiteral("FExportMenu"));
  for (TkrExportFormat f : {TkrExportFormat::efPdf, TkrExportFormat::efHtml, TkrExportFormat::efRtf, TkrExportFormat::efCsv,
                            TkrExportFormat::efXlsx, TkrExportFormat::efPng, TkrExportFormat::efJpeg}) {
    QAction *a = FExportMenu->addAction(KrExportFormatCaption(f) + QStringLiteral(" …"));
    // The format is also kept as the action's data; the click itself uses the captured value.
    a->setData(int(f));
    connect(a, &QAction::triggered, this, [this, f] { ExportWithDialog(f); });
  }
  FBtnExport = FToolBar->AddButton(QStringLiteral("M12 3v12 M7 10l5 5l5 -5 M5 19h14"), QStringLiteral("In weitere Formate exportieren"),
                                   nullptr, TkivToolButtonStyle::tbsMenu, QStringLiteral("Export"));
  FBtnExport->setObjectName(QStringLiteral("FBtnExport"));
  FBtnExport->SetShowCaption(true);
  FBtnExport->SetDropdownMenu(FExportMenu);
  FToolBar->setFixedHeight(int(FToolBar->Theme()->RowSize()));
  FToolBar->ArrangeContent();
  layout->addWidget(FToolBar);

  FPageBox = new QScrollArea(this);
  FPageBox->setObjectName(QStringLiteral("PageBox"));
  FPageBox->setWidgetResizable(false);
  FPageBox->setFrameShape(QFrame::NoFrame);
  FView = new TkrPreviewView;
  FView->setObjectName(QStringLiteral("FView"));
  // The scroll area takes ownership of the view, which was created without a parent.
  FPageBox->setWidget(FView);
  FPageBox->viewport()->setAutoFillBackground(true);
  // Resizes of the scroll area arrive in eventFilter, where the view is fitted to the new space.
  FPageBox->installEventFilter(this);
  FView->OnPageChanged = [this](QObject *) { UpdateButtons(); };
  layout->addWidget(FPageBox, 1);
  btnPageWidth->SetDown(true);
  UpdateButtons();
}

// The child widgets outlive this body, as the base class deletes them afterwards. Everything that
// could call back into the frame is therefore detached here.
TkrPreviewFrame::~TkrPreviewFrame() {
  FPageBox->removeEventFilter(this);
  // An open print dialog closes with the frame; its completion runs with "not accepted".
  const QList<QPointer<TkrPrintDialogForm>> dialogs = FDialogs;
  // The loop runs over a copy and the member is emptied first, so nothing that happens while a
  // dialog closes can disturb the iteration. Entries of dialogs that are already gone are null.
  FDialogs.clear();
  for (const QPointer<TkrPrintDialogForm> &d : dialogs)
    if (d)
      d->close();
  // The callback captures this frame and must not run while the view is being destroyed.
  FView->OnPageChanged = nullptr;
}

// Only watches: the event is passed on to the base class, so the scroll area still handles its own
// resize.
bool TkrPreviewFrame::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == FPageBox && AEvent->type() == QEvent::Resize) {
    FView->UpdateSize();
    UpdateButtons();
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TkrPreviewFrame::Log(const QString &AText) {
  if (OnLog)
    OnLog(this, AText);
}

// Reads the whole toolbar state back from the view, so the handlers need not track it themselves.
// On page 1 of 3, for example, the first and previous buttons are off, the next and last buttons
// on.
void TkrPreviewFrame::UpdateButtons() {
  const int count = FView->GetPageCount();
  const int current = FView->GetCurrentPage();
  btnPageInfo->SetCaption(count == 0 ? QStringLiteral("Keine Seiten")
                                     : QStringLiteral("Seite %1 von %2").arg(current).arg(count));
  // Rounded to whole percent: a zoom of 0.874 shows as "87 %".
  btnZoomInfo->SetCaption(QStringLiteral("%1 %").arg(std::lround(FView->EffectiveZoom() * 100)));
  btnFirst->setEnabled(count > 0 && current > 1);
  btnPrior->setEnabled(count > 0 && current > 1);
  btnNext->setEnabled(current < count);
  btnLast->setEnabled(current < count);
  btnPrint->setEnabled(count > 0);
  btnPdf->setEnabled(count > 0);
  btnPageWidth->SetDown(FView->ZoomMode() == TkrPreviewZoomMode::pzmPageWidth);
  btnWholePage->SetDown(FView->ZoomMode() == TkrPreviewZoomMode::pzmWholePage);
  FToolBar->ArrangeContent();
}

// Only stores the pointer: the old report is not deleted, and the view keeps its pages until the
// next render. Setting the same report again leaves an open parameter request valid.
void TkrPreviewFrame::SetReport(TkrReport *AValue) {
  if (AValue == FReport)
    return;
  // An open parameter request belongs to the old report: its answer is ignored.
  FAsking = false;
  // The flag alone would not do, as a new request sets it again. If request 1 is open, this makes
  // the number 2 and the next request gets 3, so a late answer to 1 no longer matches.
  ++FAskSerial;
  FReport = AValue;
}

// Renders anew and then runs AThen, but only if the view has pages. With parameters and a handler
// to ask for them, this happens once the answer is confirmed, which may be after this call has
// returned.
void TkrPreviewFrame::Refresh(std::function<void()> AThen) {
  if (!FReport || FReport->Parameters().empty() || !OnAskParameters) {
    RenderNow();
    if (AThen && FView->GetPageCount() > 0)
      AThen();
    return;
  }
  // While a request is open, a further call does nothing, and its AThen is dropped with it.
  if (FAsking)
    return;
  // Set before the handler is called, since it may answer before it returns and the completion
  // checks both flag and number.
  FAsking = true;
  // Every request has its own number, and a request is answered once: a second call of the same
  // completion, or one of an older request, changes nothing.
  const int serial = ++FAskSerial;
  // The answer may come after the frame is gone; the guarded pointer is then null.
  QPointer<TkrPreviewFrame> self(this);
  OnAskParameters(FReport, [self, serial, AThen](bool AConfirmed) {
    if (!self || self->FAskSerial != serial || !self->FAsking)
      return;
    self->FAsking = false;
    if (!AConfirmed) {
      self->Log(QStringLiteral("Ausgabe abgebrochen (Parameter)."));
      return;
    }
    self->RenderNow();
    if (self && AThen && self->FView->GetPageCount() > 0)
      AThen();
  });
}

// Renders with the parameter values as they stand, without asking. Errors are logged and not
// thrown, so callers have to look at the page count to learn whether it worked.
void TkrPreviewFrame::RenderNow() {
  if (!FReport) {
    FView->Clear();
    UpdateButtons();
    return;
  }
  try {
    KrRegisterReportFonts(FReport);
    std::unique_ptr<TkrRenderedReport> rendered = TkrRenderEngine::Render(FReport, Now(), KrSharedTextMeasurer());
    for (const QString &w : rendered->Warnings())
      Log(QStringLiteral("Vorschau: ") + w);
    // The pointer is given up here, so the view is responsible for the pages from now on; the
    // warnings had to be read before.
    FView->SetPages(rendered.release(), true);
  } catch (const std::exception &e) {
    // A failed render empties the view, so pages of an earlier run are not taken for the current
    // result.
    FView->Clear();
    Log(QStringLiteral("Vorschau fehlgeschlagen: ") + PvfMessage(e));
  }
  UpdateButtons();
}

// Gives the pages in the view, rendering first if there are none. The reference belongs to the
// view and should not be kept across another render.
TkrRenderedReport &TkrPreviewFrame::PagesForOutput() {
  if (FView->GetPageCount() == 0)
    RenderNow();
  // RenderNow has only logged its failure, so it becomes an exception here and the export stops.
  if (!FView->Pages())
    throw EkrError(QStringLiteral("Keine Seiten zum Exportieren."));
  return *FView->Pages();
}

void TkrPreviewFrame::ExportPdf(const QString &AFileName) {
  TkrRenderedReport &pages = PagesForOutput();
  KrWriteReportPdfFile(pages, AFileName);
  // The file name is filled in last: a later arg() would replace a marker such as %1 inside the
  // name.
  Log(QStringLiteral("PDF exportiert (%1 Seiten): %2").arg(pages.Count()).arg(AFileName));
}

void TkrPreviewFrame::ExportPdf(const QString &AFileName, const TkrPdfExportOptions &AOptions) {
  TkrRenderedReport &pages = PagesForOutput();
  QStringList messages;
  KrExportPdfFile(pages, AFileName, AOptions, &messages);
  // Invoice data decides the label first: with both InvoiceXml and PdfA set, the log says
  // "ZUGFeRD-PDF".
  const QString kind = !AOptions.InvoiceXml.isEmpty() ? QStringLiteral("ZUGFeRD-PDF")
                       : AOptions.PdfA                ? QStringLiteral("PDF/A-3")
                                                      : QStringLiteral("PDF");
  Log(QStringLiteral("%1 exportiert (%2 Seiten): %3").arg(kind).arg(pages.Count()).arg(AFileName));
  for (const QString &m : messages)
    Log(QStringLiteral("  Hinweis: ") + m);
}

// Writes the pages in the view to a file; errors are thrown, and the success line is logged only
// after writing.
void TkrPreviewFrame::ExportTo(TkrExportFormat AFormat, const QString &AFileName) {
  TkrRenderedReport &pages = PagesForOutput();
  switch (AFormat) {
  case TkrExportFormat::efPdf:
    // Fetches the pages again, which costs no second render as the view has them by now.
    ExportPdf(AFileName);
    return;
  case TkrExportFormat::efPng:
  case TkrExportFormat::efJpeg: {
    QStringList files;
    KrExportImages(pages, AFileName, AFormat == TkrExportFormat::efJpeg, files, 150);
    // An image export can write several files, so the log names their number and the first one.
    Log(QStringLiteral("%1: %2 Bild(er) geschrieben, erstes: %3")
            .arg(KrExportFormatCaption(AFormat))
            .arg(files.size())
            .arg(files.isEmpty() ? QString() : files.constFirst()));
    return;
  }
  default:
    KrExportRendered(pages, AFileName, AFormat);
    Log(QStringLiteral("%1 exportiert (%2 Seiten): %3").arg(KrExportFormatCaption(AFormat)).arg(pages.Count()).arg(AFileName));
  }
}

// Asks for the file first and then refreshes, so the export holds newly rendered pages. If the
// parameter request is cancelled, nothing is written.
void TkrPreviewFrame::ExportWithDialog(TkrExportFormat AFormat) {
  const QString name = KrPreviewFileName(FReport ? FReport->Title() : QString());
  const QString caption = KrExportFormatCaption(AFormat);
  const QString ext = KrExportFormatExtension(AFormat);
  // The extension comes with its dot: ".csv" gives the pattern "*.csv", while the default suffix
  // is passed without the dot, as "csv".
  const QString file = KrPreviewSaveDialogHook(this, QStringLiteral("%1 (*%2)|*%2").arg(caption, ext), ext.mid(1), name + ext);
  if (file.isEmpty())
    return;
  QPointer<TkrPreviewFrame> self(this);
  Refresh([self, AFormat, file] {
    if (!self)
      return;
    // Caught inside the completion, because it can run long after ExportWithDialog has returned.
    try {
      self->ExportTo(AFormat, file);
    } catch (const std::exception &e) {
      self->Log(QStringLiteral("Export fehlgeschlagen: ") + PvfMessage(e));
    }
  });
}

// Unlike the export menu, this writes the pages already shown and does not refresh or ask for
// parameters.
void TkrPreviewFrame::PdfClick() {
  const QString proposed = FReport ? KrPreviewFileName(FReport->Title()) + QStringLiteral(".pdf") : QString();
  const QString file = KrPreviewSaveDialogHook(this, QStringLiteral("PDF-Dokumente (*.pdf)|*.pdf"), QStringLiteral("pdf"), proposed);
  if (file.isEmpty())
    return;
  try {
    ExportPdf(file);
  } catch (const std::exception &e) {
    Log(QStringLiteral("PDF-Export fehlgeschlagen: ") + PvfMessage(e));
  }
}

// Returns the open dialog, or null if it could not be opened or pages had to be rendered first. In
// that case the dialog comes up later, through the completion.
TkrPrintDialogForm *TkrPreviewFrame::PrintWithDialog() {
  if (FView->GetPageCount() == 0) {
    QPointer<TkrPreviewFrame> self(this);
    // This cannot loop: the completion runs only when there are pages, and the second call then
    // skips this branch.
    Refresh([self] {
      if (self)
        self->PrintWithDialog();
    });
    return nullptr;
  }
  try {
    TkrPrintSettings settings;
    KrPrintSettingsFromReport(FReport, settings);
    QPointer<TkrPreviewFrame> self(this);
    TkrPrintDialogForm *dialog = TkrPrintDialogForm::Execute(
        settings, FView->GetPageCount(), [self](bool AAccepted, const TkrPrintSettings &ASettings, bool AStore) {
          if (!self || !AAccepted)
            return;
          // Stored before printing, so the settings stay in the report even if the print job
          // fails.
          if (AStore && self->FReport) {
            KrPrintSettingsToReport(*self->FReport, ASettings);
            self->Log(QStringLiteral("Druckvorgaben im Bericht gespeichert."));
          }
          self->PrintWith(ASettings);
        });
    // Dialogs destroyed since the last call have turned into null entries; they are removed so the
    // list does not grow. The destructor closes those still listed.
    FDialogs.removeAll(nullptr);
    FDialogs << dialog;
    return dialog;
  } catch (const std::exception &e) {
    Log(QStringLiteral("Drucken fehlgeschlagen: ") + PvfMessage(e));
    return nullptr;
  }
}

void TkrPreviewFrame::PrintWith(const TkrPrintSettings &ASettings) {
  try {
    if (FView->GetPageCount() == 0)
      RenderNow();
    // Still no pages means that rendering failed or gave none; a failure is already in the log.
    if (FView->GetPageCount() == 0)
      return;
    KrPrintReport(*FView->Pages(), ASettings);
    Log(QStringLiteral("Gedruckt auf %1.").arg(ASettings.PrinterName.isEmpty() ? QStringLiteral("Standarddrucker")
                                                                                : ASettings.PrinterName));
  } catch (const std::exception &e) {
    Log(QStringLiteral("Drucken fehlgeschlagen: ") + PvfMessage(e));
  }
}

void TkrPreviewFrame::SetBackground(const QColor &AColor) { FView->SetBackground(AColor); }

// The neighbouring page is not checked against the range here; UpdateButtons disables the buttons
// at the first and last page.
void TkrPreviewFrame::NavigateClick(QObject *ASender) {
  const int current = FView->GetCurrentPage();
  if (ASender == btnFirst)
    FView->GoToPage(1);
  else if (ASender == btnPrior)
    FView->GoToPage(current - 1);
  else if (ASender == btnNext)
    FView->GoToPage(current + 1);
  else if (ASender == btnLast)
    FView->GoToPage(FView->GetPageCount());
  UpdateButtons();
}

void TkrPreviewFrame::ZoomOutClick() {
  // Starts from the zoom in effect, so the step follows on from a fitted size too. One step in
  // undoes one step out: 1 / 1.25 = 0.8 and 0.8 * 1.25 = 1.
  FView->SetZoom(FView->EffectiveZoom() / 1.25);
  UpdateButtons();
}

void TkrPreviewFrame::ZoomInClick() {
  FView->SetZoom(FView->EffectiveZoom() * 1.25);
  UpdateButtons();
}

void TkrPreviewFrame::ZoomInfoClick() {
  FView->SetZoom(1);
  UpdateButtons();
}

void TkrPreviewFrame::PageWidthClick() {
  // Only the mode is set; UpdateButtons reads it back and shows the matching button as pressed.
  FView->SetZoomMode(TkrPreviewZoomMode::pzmPageWidth);
  UpdateButtons();
}

void TkrPreviewFrame::WholePageClick() {
  FView->SetZoomMode(TkrPreviewZoomMode::pzmWholePage);
  UpdateButtons();
}

} // namespace kivReport
