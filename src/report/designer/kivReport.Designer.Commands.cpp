// The designer's commands: the run-time menu items, the object menu, the Ctrl keys of the
// surface, the question before discarding changes, zoom, grid, layout and panel commands, print
// and export, and the dialogs opened from inspector rows.
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "platform/gui/DokumentenOrdner.h"

#include "dock/docking/kivDockManager.Manager.h"
#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "platform/rtl/Exception.h"
#include "report/designer/kivReport.Designer.Dialogs.h"
#include "report/designer/kivReport.Designer.FormulaEditor.h"
#include "report/model/kivReport.Core.Storage.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>

using namespace kivToolBar;

namespace kivReport {

namespace {

// Returns the chosen path, or an empty string when the user cancels, which the callers treat as
// "do nothing". ADefaultExt and AProposed only matter when saving; the open branch ignores them.
QString CommandsChooseFile(QWidget *AParent, bool ASave, const QString &ATitle, const QString &AFilter,
                           const QString &ADefaultExt, const QString &AProposed = QString())
{
  if (ASave) {
    // An installed hook replaces the save dialog entirely and receives the unconverted filter
    // text, but not the title. The open branch has no such detour.
    if (KrPreviewSaveDialogHook)
      return KrPreviewSaveDialogHook(AParent, AFilter, ADefaultExt, AProposed);
    QFileDialog dialog(AParent, ATitle, ImDokumentenOrdner(AProposed.isEmpty() ? DokumentenOrdner() : AProposed), KrPreviewQtFilter(AFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt appends this suffix only when the typed name has none, so "bericht" becomes "bericht.krp"
    // while "bericht.krp" stays as it is.
    dialog.setDefaultSuffix(ADefaultExt);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first() : QString();
  }
  return QFileDialog::getOpenFileName(AParent, ATitle, DokumentenOrdner(), KrPreviewQtFilter(AFilter));
}

// Caption and pattern alternate, separated by bars. KrPreviewQtFilter converts this form before a
// Qt dialog gets it, so new filters must keep the pairs complete.
const QString kCommandsReportFilter = QStringLiteral("kivReport-Berichte (*.krp)|*.krp|Alle Dateien (*.*)|*.*");
const QString kCommandsPdfFilter = QStringLiteral("PDF-Dokumente (*.pdf)|*.pdf");

} // namespace

// Adds to the menus pmFile, pmEdit, pmView and pmReport and to the toolbar tbInsert, so these and
// miDelete must exist before the call. Each call appends its entries, so a second run would show
// them twice.
void TkrDesignerFrame::BuildMenus()
{
  // Creates an action owned by the frame but puts it in no menu; the caller adds it where it
  // belongs. The object name is set from a Latin-1 literal, so AName must stay plain ASCII.
  auto item = [this](const QString &AText, const char *AName, std::function<void()> AOnClick) {
    auto *action = new QAction(AText, this);
    action->setObjectName(QLatin1String(AName));
    if (AOnClick)
      connect(action, &QAction::triggered, this, [AOnClick] { AOnClick(); });
    return action;
  };

  // "Datei": the export submenu, one item per format.
  pmExport = pmFile->addMenu(QStringLiteral("Exportieren"));
  pmExport->setObjectName(QStringLiteral("miExport"));
  // The position in this array is cast to TkrExportFormat below, so the captions must follow the
  // order of that enum: "CSV (Daten)" at index 3 triggers TkrExportFormat(3).
  const char *formatCaptions[7] = {"PDF", "HTML (Webseite)", "RTF (Word)", "CSV (Daten)", "Excel (xlsx)", "Bild (PNG)", "Bild (JPEG)"};
  for (int i = 0; i < 7; ++i) {
    QAction *action = pmExport->addAction(QString::fromUtf8(formatCaptions[i]) + QStringLiteral(" …"));
    action->setData(i);
    // Copied into the lambda by value, because the loop variable is gone by the time of the click.
    // The preview frame, in contrast, is looked up at click time, so it may be created after the
    // menu.
    const auto format = TkrExportFormat(i);
    connect(action, &QAction::triggered, this, [this, format] {
      if (FPreviewFrame)
        FPreviewFrame->ExportWithDialog(format);
    });
  }

  // "Bearbeiten": shortcut texts are shown only; the surface hands the keys to SurfaceCommandKey.
  miUndo = item(QStringLiteral("Rückgängig\tCtrl+Z"), "miUndo", [this] { Undo(); });
  miRedo = item(QStringLiteral("Wiederholen\tCtrl+Y"), "miRedo", [this] { Redo(); });
  miCut = item(QStringLiteral("Ausschneiden\tCtrl+X"), "miCut", [this] { CutSelection(); });
  miCopy = item(QStringLiteral("Kopieren\tCtrl+C"), "miCopy", [this] { CopySelection(); });
  miPaste = item(QStringLiteral("Einfügen\tCtrl+V"), "miPaste", [this] { PasteObjects(); });
  miDuplicate = item(QStringLiteral("Duplizieren\tCtrl+D"), "miDuplicate", [this] { ExecuteTreeCommand(TkrTreeCommand::tcDuplicate); });
  miSelectAll = item(QStringLiteral("Alles auswählen\tCtrl+A"), "miSelectAll", [this] { SelectAll(); });
  miEditText = item(QStringLiteral("Text bearbeiten\tF2"), "miEditText", [this] { EditSelectedText(); });
  miEditTextDialog = item(QStringLiteral("Text bearbeiten (Fenster) …"), "miEditTextDialog", [this] { EditSelectedTextInWindow(); });
  // miDelete already sits in this menu. Taking it out and adding it again further down places it
  // between "Duplizieren" and "Alles auswählen" instead of at the top.
  pmEdit->removeAction(miDelete);
  pmEdit->addAction(miUndo);
  pmEdit->addAction(miRedo);
  pmEdit->addSeparator();
  pmEdit->addAction(miCut);
  pmEdit->addAction(miCopy);
  pmEdit->addAction(miPaste);
  pmEdit->addAction(miDuplicate);
  pmEdit->addAction(miDelete);
  pmEdit->addAction(miSelectAll);
  pmEdit->addSeparator();
  miAlign = pmEdit->addMenu(QStringLiteral("Ausrichten"));
  miAlign->setObjectName(QStringLiteral("miAlign"));
  // The index is both the TkrAlignMode value and the slot in miAlignItems, and EditMenuDropDown
  // relies on the same numbering. A new entry needs the enum, this array, miAlignItems and both
  // loops over 10 changed together.
  const char *alignTexts[10] = {"Links", "Horizontal zentriert", "Rechts", "Oben", "Vertikal zentriert", "Unten",
                                "Gleiche Breite", "Gleiche Höhe", "Waagerecht gleich verteilen", "Senkrecht gleich verteilen"};
  for (int i = 0; i < 10; ++i) {
    // Separators before entries 3, 6 and 8 split the list into horizontal alignment (0-2),
    // vertical alignment (3-5), equal size (6-7) and even distribution (8-9).
    if (i == 3 || i == 6 || i == 8)
      miAlign->addSeparator();
    miAlignItems[i] = miAlign->addAction(QString::fromUtf8(alignTexts[i]));
    miAlignItems[i]->setData(i);
    const auto mode = TkrAlignMode(i);
    connect(miAlignItems[i], &QAction::triggered, this, [this, mode] { AlignSelection(mode); });
  }
  pmEdit->addSeparator();
  pmEdit->addAction(miEditText);
  pmEdit->addAction(miEditTextDialog);

  // "Ansicht"
  pmView->addSeparator();
  // The new state is derived from the surface, not from the tick that Qt flips on a checkable
  // action. MenuViewDropDown sets the tick from the surface again.
  miShowRulers = item(QStringLiteral("Lineale"), "miShowRulers", [this] {
    if (Surface())
      SetShowRulers(!Surface()->ShowRulers());
  });
  miShowRulers->setCheckable(true);
  pmView->addAction(miShowRulers);
  miClearGuides = item(QStringLiteral("Hilfslinien entfernen"), "miClearGuides", [this] {
    if (Surface())
      Surface()->ClearGuides();
    Log(QStringLiteral("Hilfslinien entfernt."));
  });
  pmView->addAction(miClearGuides);

  // "Bericht": the object menu, parameters, labels, SQL sources.
  pmObjects = new QMenu(this);
  pmObjects->setObjectName(QStringLiteral("pmObjects"));
  // Has to run before the loop below, which takes over the actions that exist in pmObjects at that
  // moment.
  FillObjectMenu();
  pmReport->addSeparator();
  QMenu *insertMenu = pmReport->addMenu(QStringLiteral("Objekt einfügen"));
  insertMenu->setObjectName(QStringLiteral("miInsertObject"));
  // The submenu shares the QAction objects of pmObjects instead of creating its own, so a click in
  // either menu reaches the same ObjectMenuClick connection. Actions added to pmObjects later do
  // not appear here by themselves.
  for (QAction *action : pmObjects->actions())
    insertMenu->addAction(action);
  pmReport->addSeparator();
  miParameters = item(QStringLiteral("Parameter …"), "miParameters", [this] { EditParameters(); });
  miLabels = item(QStringLiteral("Etiketten einrichten …"), "miLabels", [this] { SetupLabels(); });
  miSql = item(QStringLiteral("SQL-Datenquelle …"), "miSql", [this] { EditSqlSource(QString()); });
  pmReport->addAction(miParameters);
  pmReport->addAction(miLabels);
  pmReport->addAction(miSql);

  // No click handler is passed, because the button's work is done by the pmObjects menu attached
  // below.
  btnInsertObjects = tbInsert->AddButton(
      QStringLiteral("M4 5v14 M7 5v14 M10 5v10 M12 5v10 M15 5v14 M19 5v14 M9 19h2 M14 19h2"),
      QStringLiteral("Weitere Objekte einfügen (Strichcode, QR-Code, Form, Kontrollkästchen)"), nullptr,
      TkivToolButtonStyle::tbsMenu);
  btnInsertObjects->setObjectName(QStringLiteral("btnInsertObjects"));
  btnInsertObjects->SetDropdownMenu(pmObjects);
  if (FDataFrame && FDataFrame->tbData) {
    btnDataSql = FDataFrame->tbData->AddButton(
        QStringLiteral("M5 6c0-1.7 3.1-3 7-3s7 1.3 7 3s-3.1 3-7 3s-7-1.3-7-3z M5 6v12c0 1.7 3.1 3 7 3s7-1.3 7-3V6 M5 12c0 1.7 3.1 3 7 3s7-1.3 7-3"),
        QStringLiteral("SQL-Datenquelle (SQL-Assistent) …"), [this](QObject *) { SqlButtonClick(); },
        TkivToolButtonStyle::tbsButton, QStringLiteral("SQL"));
    btnDataSql->setObjectName(QStringLiteral("btnDataSql"));
    btnDataSql->SetShowCaption(true);
  }
}

// Builds one entry per registered class and a submenu for the shape class. Each action carries a
// number that ObjectMenuClick decodes: the registry index for a class, 1000 plus the shape index
// for a shape. The two ranges stay apart only while the registry has at most 1000 classes.
void TkrDesignerFrame::FillObjectMenu()
{
  pmObjects->clear();
  // Index k becomes TkrShapeKind(k) on a click, so the order must match the enum. "Stern" at index
  // 7, for example, gets the number 1007.
  const char *shapeTexts[12] = {"Ellipse", "Dreieck", "Rechtwinkliges Dreieck", "Raute", "Fünfeck", "Sechseck",
                                "Achteck", "Stern", "Pfeil nach rechts", "Pfeil nach links", "Pfeil nach oben",
                                "Pfeil nach unten"};
  const std::vector<TkrObjectClass> classes = TkrObjectRegistry::Classes();
  for (int i = 0; i < int(classes.size()); ++i) {
    // The shape class gets a submenu in place of a direct entry; the continue below keeps it from
    // being added a second time as a plain one.
    if (classes[size_t(i)] == KrObjectClass<TkrShapeObject>()) {
      QMenu *shapes = pmObjects->addMenu(classes[size_t(i)].TypeCaption());
      for (int k = 0; k < 12; ++k) {
        QAction *action = shapes->addAction(QString::fromUtf8(shapeTexts[k]));
        action->setData(1000 + k);
        connect(action, &QAction::triggered, this, [this, action] { ObjectMenuClick(action); });
      }
      continue;
    }
    QAction *action = pmObjects->addAction(classes[size_t(i)].TypeCaption());
    action->setData(i);
    connect(action, &QAction::triggered, this, [this, action] { ObjectMenuClick(action); });
  }
}

// Reverses the numbering of FillObjectMenu: 1007 gives 1007 - 1000 = 7 and inserts
// TkrShapeKind(7), while 4 inserts the class at registry index 4. Numbers outside both ranges do
// nothing.
void TkrDesignerFrame::ObjectMenuClick(QAction *AItem)
{
  const int tag = AItem->data().toInt();
  if (tag >= 1000) {
    if (tag - 1000 <= int(TkrShapeKind::skArrowDown))
      InsertShape(TkrShapeKind(tag - 1000));
    return;
  }
  // The registry is read afresh, so the stored index only fits if the order of classes has not
  // changed since the menu was filled. The range check covers a list that has become shorter.
  const std::vector<TkrObjectClass> classes = TkrObjectRegistry::Classes();
  if (tag >= 0 && tag < int(classes.size()))
    InsertObject(classes[size_t(tag)]);
}

void TkrDesignerFrame::GridSizeClick(QAction *AItem)
{
  // An action without data yields 0 here and is ignored, so only positive sizes reach SetGridSize.
  const qint64 tag = AItem->data().toLongLong();
  if (tag > 0)
    SetGridSize(tag);
}

// Runs the command that belongs to a letter key. Both key arguments are references: they are
// cleared when a command was found and left untouched otherwise, which tells the caller whether
// the key is used up. Ctrl itself is not tested here, so the caller must do that.
void TkrDesignerFrame::SurfaceCommandKey(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift)
{
  QChar letter;
  // Qt's codes for Key_A to Key_Z equal the capital letters' character codes, so the key converts
  // directly. It is preferred over the character because Ctrl combinations often deliver a control
  // character, such as U+0003 for Ctrl+C.
  if (AKey >= Qt::Key_A && AKey <= Qt::Key_Z)
    letter = QChar(AKey);
  else
    letter = AKeyChar.toUpper();
  switch (letter.unicode()) {
  case 'A': SelectAll(); break;
  case 'C': CopySelection(); break;
  case 'D': ExecuteTreeCommand(TkrTreeCommand::tcDuplicate); break;
  case 'V': PasteObjects(); break;
  case 'X': CutSelection(); break;
  case 'Y': Redo(); break;
  case 'Z':
    if (AShift & Qt::ShiftModifier)
      Redo();
    else
      Undo();
    break;
  // Leaves before the clearing below, so an unknown key keeps its values for further handling.
  default: return;
  }
  AKey = 0;
  AKeyChar = QChar();
}

// Runs the continuation at once when nothing is modified, otherwise only after the user answers
// Yes. In the second case the method returns before the answer, so callers must put everything
// that depends on it into the continuation. An empty continuation is allowed.
void TkrDesignerFrame::ConfirmDiscardThen(std::function<void()> AContinuation)
{
  if (!FModified) {
    if (AContinuation)
      AContinuation();
    return;
  }
  auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("kivReport Designer"),
                              QStringLiteral("Der Bericht hat ungespeicherte Änderungen. Verwerfen?"),
                              QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName(QStringLiteral("ConfirmDiscard"));
  // The box outlives this method, so it deletes itself on closing.
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Pressing Enter without choosing keeps the changes.
  box->setDefaultButton(QMessageBox::No);
  QPointer<TkrDesignerFrame> self(this);
  // Closing the box with Escape counts as No, so only an explicit Yes discards. The frame is the
  // receiver of the connection and is also checked through the QPointer before the continuation
  // runs.
  connect(box, &QMessageBox::finished, this, [self, AContinuation](int AResult) {
    if (self && AResult == QMessageBox::Yes && AContinuation)
      AContinuation();
  });
  // Shows the box without blocking; the answer arrives later through the finished signal.
  box->open();
}

void TkrDesignerFrame::miNewClick()
{
  ConfirmDiscardThen([this] { NewReport(); });
}

void TkrDesignerFrame::miOpenClick()
{
  // The file is chosen first and the question about unsaved changes follows, so cancelling the
  // choice asks nothing. ChooseOpenFile, when set, stands in for the dialog.
  const QString file = ChooseOpenFile ? ChooseOpenFile()
                                      : CommandsChooseFile(this, false, QStringLiteral("Öffnen"), kCommandsReportFilter, QStringLiteral("krp"));
  if (file.isEmpty())
    return;
  ConfirmDiscardThen([this, file] {
    // The try block has to be inside the lambda: after a question this code runs from the event
    // loop, when miOpenClick has long returned and could no longer catch anything.
    try {
      LoadFromFile(file);
    } catch (const std::exception &E) {
      Log(QStringLiteral("Öffnen fehlgeschlagen: ") + KrDesignerErrorMessage(E));
    }
  });
}

void TkrDesignerFrame::miSaveClick()
{
  try {
    // The store has priority when it is present and the report has a store name. Next comes the
    // known file name, and a report with neither goes to "Speichern unter".
    if (KrReportStore && !FStoreName.isEmpty())
      SaveToStore(FStoreName);
    else if (!FFileName.isEmpty())
      SaveToFile(FFileName);
    else
      miSaveAsClick();
  } catch (const std::exception &E) {
    // The store's refusal (a lock held elsewhere, a newer version) keeps the changes marked.
    Log(QStringLiteral("Speichern fehlgeschlagen: ") + KrDesignerErrorMessage(E));
    lblStatus->setText(KrDesignerErrorMessage(E));
  }
}

void TkrDesignerFrame::miSaveAsClick()
{
  // Saving under a new name goes to a file even for a report that came from the store.
  const QString file = ChooseSaveFile ? ChooseSaveFile()
                                      : CommandsChooseFile(this, true, QStringLiteral("Speichern unter"),
                                                           QStringLiteral("kivReport-Berichte (*.krp)|*.krp"), QStringLiteral("krp"));
  if (file.isEmpty())
    return;
  try {
    SaveToFile(file);
  } catch (const std::exception &E) {
    Log(QStringLiteral("Speichern fehlgeschlagen: ") + KrDesignerErrorMessage(E));
  }
}

// Refreshes the preview first and opens the print dialog from the callback, so printing follows
// the refresh instead of running beside it.
void TkrDesignerFrame::Print()
{
  if (!FPreviewFrame)
    return;
  // Becomes null if the preview frame is destroyed before the refresh calls back, and the dialog
  // is then skipped.
  QPointer<TkrPreviewFrame> preview(FPreviewFrame);
  FPreviewFrame->Refresh([preview] {
    if (preview)
      preview->PrintWithDialog();
  });
}

// Common course of the PDF exports: propose a name, ask for the target, call AWrite with it and
// log a failure with the caller's prefix. AWrite reports errors by throwing; cancelling the choice
// means it is not called at all.
void TkrDesignerFrame::RunExport(const QString &AFailurePrefix, const std::function<void(const QString &)> &AWrite)
{
  const QString proposed = FReport ? KrPreviewFileName(FReport->Title()) + QStringLiteral(".pdf") : QString();
  const QString file = ChoosePdfFile ? ChoosePdfFile()
                                     : CommandsChooseFile(this, true, QStringLiteral("PDF exportieren"), kCommandsPdfFilter,
                                                          QStringLiteral("pdf"), proposed);
  if (file.isEmpty())
    return;
  try {
    AWrite(file);
  } catch (const std::exception &E) {
    Log(AFailurePrefix + KrDesignerErrorMessage(E));
  }
}

void TkrDesignerFrame::miExportPdfClick()
{
  RunExport(QStringLiteral("PDF-Export fehlgeschlagen: "), [this](const QString &AFile) { ExportPdf(AFile); });
}

void TkrDesignerFrame::miExportPdfAClick()
{
  RunExport(QStringLiteral("PDF/A-Export fehlgeschlagen: "),
            [this](const QString &AFile) { ExportPdf(AFile, TkrPdfExportOptions::Archive()); });
}

// Asks for the invoice XML first and for the PDF target second; cancelling either ends the
// command. The XML is read only inside the writer, so its errors are caught and logged by
// RunExport.
void TkrDesignerFrame::miExportZugferdClick()
{
  const QString invoice = ChooseInvoiceXml ? ChooseInvoiceXml()
                                           : CommandsChooseFile(this, false, QStringLiteral("E-Rechnung (XML) für ZUGFeRD wählen"),
                                                                QStringLiteral("XML-Rechnungen (*.xml)|*.xml|Alle Dateien (*.*)|*.*"),
                                                                QStringLiteral("xml"));
  if (invoice.isEmpty())
    return;
  RunExport(QStringLiteral("ZUGFeRD-Export fehlgeschlagen: "), [this, invoice](const QString &AFile) {
    QFile file(invoice);
    // The exporter refuses larger XML as well; reading stops here before the whole file is loaded.
    if (file.size() > KrMaxInvoiceXmlBytes)
      throw EkrError(QStringLiteral("Die Rechnungsdatei ist größer als %1 Bytes.").arg(KrMaxInvoiceXmlBytes));
    // A file that no longer exists has size 0 and passes the size check above, so it is reported
    // here.
    if (!file.open(QIODevice::ReadOnly))
      throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(invoice));
    ExportPdf(AFile, TkrPdfExportOptions::Zugferd(file.readAll()));
  });
}

void TkrDesignerFrame::ExportPdf(const QString &AFileName)
{
  if (!FPreviewFrame)
    return;
  // Rendering comes before the export so that the file does not depend on an earlier preview run.
  // The other export methods keep the same order.
  FPreviewFrame->RenderNow();
  FPreviewFrame->ExportPdf(AFileName);
}

void TkrDesignerFrame::ExportPdf(const QString &AFileName, const TkrPdfExportOptions &AOptions)
{
  if (!FPreviewFrame)
    return;
  // Works on a copy because the caller's options are const. The report title is filled in only
  // when the options bring none.
  TkrPdfExportOptions options = AOptions;
  if (options.Title.isEmpty() && FReport)
    options.Title = FReport->Title();
  FPreviewFrame->RenderNow();
  FPreviewFrame->ExportPdf(AFileName, options);
}

void TkrDesignerFrame::ExportTo(TkrExportFormat AFormat, const QString &AFileName)
{
  if (!FPreviewFrame)
    return;
  FPreviewFrame->RenderNow();
  FPreviewFrame->ExportTo(AFormat, AFileName);
}

void TkrDesignerFrame::SelectAll()
{
  if (Surface())
    Surface()->SelectAllObjects();
}

void TkrDesignerFrame::AlignSelection(TkrAlignMode AMode)
{
  if (Surface())
    Surface()->AlignSelection(AMode);
}

void TkrDesignerFrame::miZoomInClick() { ApplyZoom(Surface()->Zoom() * 1.25f); }
void TkrDesignerFrame::miZoomOutClick() { ApplyZoom(Surface()->Zoom() / 1.25f); }
void TkrDesignerFrame::miZoom100Click() { ApplyZoom(1.0f); }

void TkrDesignerFrame::miLayoutSaveClick()
{
  try {
    SaveLayout();
    // Reached only when SaveLayout did not throw, so the log does not claim success after a
    // failure.
    Log(QStringLiteral("Layout gespeichert: ") + FLayoutProfile);
  } catch (const std::exception &E) {
    Log(QStringLiteral("Layout nicht gespeichert: ") + KrDesignerErrorMessage(E));
  }
}

void TkrDesignerFrame::miLayoutResetClick()
{
  ApplyDefaultLayout();
  Log(QStringLiteral("Standardlayout hergestellt."));
}

void TkrDesignerFrame::miToolsLockedClick()
{
  FToolArea->SetLocked(!FToolArea->Locked());
  // Reads the state back after the switch, so the message names the new state.
  Log(FToolArea->Locked() ? QStringLiteral("Werkzeugleisten fixiert.") : QStringLiteral("Werkzeugleisten lösbar."));
}

void TkrDesignerFrame::miShowPanelClick(const QString &APanelId)
{
  const bool visible = FDockManager->IsPanelVisible(APanelId);
  // A hidden preview is opened through ShowPreview instead of the dock manager's plain ShowPanel.
  // A visible one closes like the other panels.
  if (APanelId == QLatin1String("preview") && !visible)
    ShowPreview();
  else if (visible)
    FDockManager->ClosePanel(APanelId);
  else
    FDockManager->ShowPanel(APanelId);
}

// Sets the enabled state of the edit commands from the current selection and undo state. miUndo
// serves as the sign that BuildMenus has run, since the other entries are created there too.
void TkrDesignerFrame::EditMenuDropDown()
{
  TkrDesignSurface *surface = Surface();
  if (!surface || !miUndo)
    return;
  TkrElement *selected = surface->Selected();
  const bool objects = !surface->SelectedObjects().empty();
  // qobject_cast gives null for a null pointer as well, so without a selection both text commands
  // are disabled.
  const bool text = qobject_cast<TkrTextObject *>(selected) != nullptr;
  miUndo->setEnabled(CanUndo());
  miRedo->setEnabled(CanRedo());
  miCut->setEnabled(objects);
  miCopy->setEnabled(objects);
  miPaste->setEnabled(CanPaste());
  miDuplicate->setEnabled(CanExecuteTreeCommand(TkrTreeCommand::tcDuplicate));
  miDelete->setEnabled(selected != nullptr);
  for (int i = 0; i < 10; ++i)
    miAlignItems[i]->setEnabled(surface->CanAlign(TkrAlignMode(i)));
  // The whole submenu follows amLeft: if left alignment is not possible, the submenu is closed
  // off, whatever the single entries allow.
  miAlign->setEnabled(surface->CanAlign(TkrAlignMode::amLeft));
  miEditText->setEnabled(text);
  miEditTextDialog->setEnabled(text);
}

// Takes the ticks from the dock manager, the surface and the tool area instead of keeping its own
// record, so changes made outside this menu show up too.
void TkrDesignerFrame::MenuViewDropDown()
{
  TkrDesignSurface *surface = Surface();
  if (!surface)
    return;
  miShowTree->setChecked(FDockManager->IsPanelVisible(QStringLiteral("objecttree")));
  miShowInspector->setChecked(FDockManager->IsPanelVisible(QStringLiteral("inspector")));
  miShowData->setChecked(FDockManager->IsPanelVisible(QStringLiteral("data")));
  miShowMessages->setChecked(FDockManager->IsPanelVisible(QStringLiteral("messages")));
  miShowPreview->setChecked(FDockManager->IsPanelVisible(QStringLiteral("preview")));
  miShowScript->setChecked(FDockManager->IsPanelVisible(QStringLiteral("script")));
  miShowGrid->setChecked(surface->ShowGrid());
  miSnapToGrid->setChecked(surface->SnapToGrid());
  // Each action's data is compared with the current grid size, so menu and bar entries of the same
  // size are ticked together. A size that no action carries leaves them all unticked.
  for (QAction *action : {miGrid1, miGrid25, miGrid5, miGrid10, miGridBar1, miGridBar25, miGridBar5, miGridBar10})
    action->setChecked(action->data().toLongLong() == surface->GridSize());
  miToolsLocked->setChecked(FToolArea->Locked());
  if (miShowRulers)
    miShowRulers->setChecked(surface->ShowRulers());
}

// Writes one property and reports whether it was taken. A null AElement addresses the report
// itself. An exception is logged and counts as not taken.
bool TkrDesignerFrame::ApplyElementValue(TkrElement *AElement, const QString &AKey, const QString &AValue)
{
  if (!FReport)
    return false;
  bool taken = false;
  try {
    // True when the inspector is showing the target, so that the value is applied through it. For
    // the report, a null inspector element is not enough: nothing may be selected on the surface
    // either.
    const bool shown = FInspectorFrame && FInspectorFrame->Element() == AElement &&
                       (AElement != nullptr || (Surface() && Surface()->Selected() == nullptr));
    if (shown)
      taken = FInspectorFrame->ApplyValue(AKey, AValue);
    else if (AElement)
      taken = AElement->SetProperty(AKey, AValue, TkrValueOrigin::voDesigner);
    else
      taken = FReport->SetProperty(AKey, AValue);
  } catch (const std::exception &E) {
    Log(KrDesignerErrorMessage(E));
    return false;
  }
  // A refused value does not trigger ModelChanged.
  if (taken)
    ModelChanged();
  return taken;
}

// Opens the dialog that belongs to the property key, with the stored value as its starting point.
// The result comes back through the apply callback and ends in ApplyElementValue.
void TkrDesignerFrame::InspectorDialogEdit(TkrElement *AElement, const QString &AKey)
{
  if (!FReport)
    return;
  const QString value = AElement ? AElement->GetPropertyValue(AKey) : FReport->GetPropertyValue(AKey);
  const QString name = AElement ? AElement->Name() : QString();
  QPointer<TkrElement> element(AElement);
  // Remembered separately because a deleted element turns the QPointer null, which
  // ApplyElementValue would take for the report. Without this flag, a value meant for a deleted
  // element would be written to the report.
  const bool forReport = AElement == nullptr;
  auto apply = [this, element, forReport, AKey](bool AOk, const QString &AValue) {
    if (!AOk || (!forReport && !element))
      return;
    ApplyElementValue(element, AKey, AValue);
  };
  try {
    // "highlights" and "cells" hand their result to apply. "parameters" goes to EditParameters,
    // which receives neither the element nor the callback.
    if (AKey == QLatin1String("highlights"))
      TkrHighlightsForm::Edit(FReport.get(), name, value, apply);
    else if (AKey == QLatin1String("parameters"))
      EditParameters();
    else if (AKey == QLatin1String("cells"))
      TkrTableCellsForm::Edit(FReport.get(), name, value, apply);
    else
      Log(QStringLiteral("Für \"%1\" gibt es keinen Dialog.").arg(AKey));
  } catch (const std::exception &E) {
    // A stored value the dialog cannot read opens nothing; the reason goes to the log.
    Log(KrDesignerErrorMessage(E));
  }
}

void TkrDesignerFrame::InspectorExpressionEdit(TkrElement *AElement, const QString &AKey)
{
  if (!FReport)
    return;
  const QString value = AElement ? AElement->GetPropertyValue(AKey) : FReport->GetPropertyValue(AKey);
  // The window title shows where the expression belongs: element "Text1" with key "visible" gives
  // "Text1, visible", and a report property shows just its key.
  const QString title = AElement ? AElement->Name() + QStringLiteral(", ") + AKey : AKey;
  QPointer<TkrElement> element(AElement);
  const bool forReport = AElement == nullptr;
  try {
    TkrFormulaForm::Edit(FReport.get(), title, value, [this, element, forReport, AKey](bool AOk, const QString &AValue) {
      // Cancelled, or the element was deleted while the editor was open; a report property has no
      // element and passes this test.
      if (!AOk || (!forReport && !element))
        return;
      ApplyElementValue(element, AKey, AValue);
    });
  } catch (const std::exception &E) {
    Log(KrDesignerErrorMessage(E));
  }
}

void TkrDesignerFrame::SetupLabels()
{
  if (!FReport)
    return;
  try {
    // The callback carries only a success flag and no value, so there is nothing to apply here,
    // only the change to announce.
    TkrLabelWizardForm::Execute(FReport.get(), CurrentPage(), [this](bool AOk) {
      if (!AOk)
        return;
      ModelChanged();
      Log(QStringLiteral("Etiketten eingerichtet."));
    });
  } catch (const std::exception &E) {
    Log(KrDesignerErrorMessage(E));
  }
}

// Determines the handler name, has the script panel provide the handler and then stores the name
// in the event property. A name already stored is kept unless ANewName asks for the standard one.
void TkrDesignerFrame::EditEventHandler(TkrElement *AElement, const QString &AKey, bool ANewName)
{
  if (!AElement)
    return;
  QString name = AElement->GetPropertyValue(AKey);
  // Element "Band1" with key "onAfterPrint" gets "Band1AfterPrint"; any other key gets the ending
  // "BeforePrint".
  if (ANewName || name.isEmpty())
    name = AElement->Name() +
           (AKey == QLatin1String("onAfterPrint") ? QStringLiteral("AfterPrint") : QStringLiteral("BeforePrint"));
  ShowScriptPanel();
  // Needs the script frame and both hooks. If one is absent, this step is skipped and the name is
  // still stored below.
  if (FScriptFrame && KrScriptPanelHooks().EnsureEventHandler && KrScriptPanelHooks().Create)
    KrScriptPanelHooks().EnsureEventHandler(FScriptFrame, name);
  try {
    // As in ApplyElementValue, the inspector applies the value when it shows this element.
    // Otherwise the element is set directly, and the report is marked as modified only if the
    // value was taken.
    if (FInspectorFrame && FInspectorFrame->Element() == AElement)
      FInspectorFrame->ApplyValue(AKey, name);
    else if (AElement->SetProperty(AKey, name, TkrValueOrigin::voDesigner))
      SetModified(true);
  } catch (const std::exception &E) {
    Log(KrDesignerErrorMessage(E));
  }
}

} // namespace kivReport
