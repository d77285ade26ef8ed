// Undo and redo by whole-report snapshots (the stored text, compared as strings) and the object
// clipboard: the system clipboard's text plus the designer's own copy, so that pasting still
// works when another program replaced the clipboard or none is available.
#include "report/designer/kivReport.Designer.MainFrame.h"

#include "report/model/kivReport.Core.Storage.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

namespace kivReport {

// An empty string stands for "no report"; RecordUndoStep relies on that and does not put an empty
// state on the undo list.
QString TkrDesignerFrame::Snapshot() const
{
  if (!FReport)
    return QString();
  return TkrReportStorage::SaveToText(FReport.get(), BaseFolder());
}

void TkrDesignerFrame::ResetUndo()
{
  if (!FHasUndoLists)
    return;
  FUndo.clear();
  FRedo.clear();
  FLastState = Snapshot();
}

// Makes the present state the new comparison base but leaves both lists alone, so changes made up
// to here produce no undo step of their own.
void TkrDesignerFrame::ResetUndoBase()
{
  if (FHasUndoLists)
    FLastState = Snapshot();
}

// Works after a change: it pushes the state before the change, which FLastState still holds. With
// FUndo = [A], FLastState = B and the report now at C, the result is FUndo = [A, B] and FLastState
// = C.
void TkrDesignerFrame::RecordUndoStep()
{
  if (FRestoring || !FHasUndoLists || !FReport)
    return;
  const QString state = Snapshot();
  // An unchanged text leaves the redo list intact, so calling this without a real change costs no
  // redo steps.
  if (state == FLastState)
    return;
  if (!FLastState.isEmpty())
    FUndo.append(FLastState);
  while (FUndo.size() > KrMaxUndoSteps)
    FUndo.removeFirst();
  // The redo entries continue from a state that this change has just left, so they no longer fit.
  FRedo.clear();
  FLastState = state;
}

bool TkrDesignerFrame::CanUndo() const { return FHasUndoLists && !FUndo.isEmpty(); }
bool TkrDesignerFrame::CanRedo() const { return FHasUndoLists && !FRedo.isEmpty(); }

// Counts two bytes per character without container overhead: three snapshots of 1000 characters
// give 6000.
qint64 TkrDesignerFrame::UndoMemoryBytes() const
{
  qint64 bytes = FLastState.size() * qint64(sizeof(QChar));
  for (const QString &entry : FUndo)
    bytes += entry.size() * qint64(sizeof(QChar));
  for (const QString &entry : FRedo)
    bytes += entry.size() * qint64(sizeof(QChar));
  return bytes;
}

// Moves one state across. With FUndo = [A, B] and C on screen, B is restored, FUndo becomes [A],
// FRedo gets C and FLastState ends as B. An open text edit is finished first, before CanUndo looks
// at the list.
void TkrDesignerFrame::Undo()
{
  if (Surface() && Surface()->IsEditingText())
    Surface()->EndTextEdit(true);
  if (!CanUndo())
    return;
  const QString entry = FUndo.takeLast();
  // Must happen before RestoreSnapshot, which overwrites FLastState.
  FRedo.append(FLastState);
  try {
    RestoreSnapshot(entry);
  } catch (const std::exception &E) {
    // A step that cannot be read again (its base report is gone) is dropped; the report stays.
    FRedo.removeLast();
    Log(QStringLiteral("Rückgängig nicht möglich: ") + KrDesignerErrorMessage(E));
    return;
  }
  Log(QStringLiteral("Rückgängig."));
}

// Mirror of Undo with the lists swapped. If the entry cannot be restored it is dropped, and the
// state just pushed onto FUndo is taken back, since it is still the current one.
void TkrDesignerFrame::Redo()
{
  if (Surface() && Surface()->IsEditingText())
    Surface()->EndTextEdit(true);
  if (!CanRedo())
    return;
  const QString entry = FRedo.takeLast();
  FUndo.append(FLastState);
  try {
    RestoreSnapshot(entry);
  } catch (const std::exception &E) {
    FUndo.removeLast();
    Log(QStringLiteral("Wiederholen nicht möglich: ") + KrDesignerErrorMessage(E));
    return;
  }
  Log(QStringLiteral("Wiederholt."));
}

// Replaces the report by the one stored in AText and carries the selection over by element name,
// because the selected pointers belong to the report being replaced. May throw; Undo and Redo then
// put their lists right.
void TkrDesignerFrame::RestoreSnapshot(const QString &AText)
{
  TkrDesignSurface *surface = Surface();
  QStringList names;
  QString primary;
  if (surface) {
    for (int i = 0; i < surface->SelectionCount(); ++i)
      if (TkrElement *element = surface->SelectionItems(i))
        names.append(element->Name());
    if (surface->Selected())
      primary = surface->Selected()->Name();
  }
  // Loading comes before anything is changed, so a text that cannot be read leaves the report,
  // FLastState and FRestoring as they were.
  std::unique_ptr<TkrReport> report = TkrReportStorage::LoadFromText(AText, nullptr, BaseFolder());
  // While this is set RecordUndoStep returns at once, so adopting the old state is not recorded as
  // a new change.
  FRestoring = true;
  try {
    AdoptReport(std::move(report));
    // Taken from the adopted report rather than copied from AText, so the next comparison is with
    // text this report itself produces.
    FLastState = Snapshot();
  } catch (...) {
    // Left set, the flag would switch off recording from here on.
    FRestoring = false;
    throw;
  }
  FRestoring = false;

  if (surface && FReport) {
    std::vector<TkrObject *> objects;
    TkrObject *primaryObject = nullptr;
    for (const QString &name : names)
      if (auto *object = qobject_cast<TkrObject *>(FReport->FindElement(name))) {
        objects.push_back(object);
        if (name == primary)
          primaryObject = object;
      }
    // Names that no longer exist, or that belong to an element other than a TkrObject, have
    // dropped out. With fewer than two objects left, the primary name decides.
    if (objects.size() > 1) {
      surface->SelectObjects(objects, primaryObject);
    } else if (!primary.isEmpty()) {
      surface->SetSelected(FReport->FindElement(primary));
    }
    FTreeFrame->Fill(FReport.get(), surface->Selected());
    FInspectorFrame->ShowElement(FReport.get(), surface->Selected());
    UpdateTextButtons();
  }
  FModified = true;
  UpdateStatus();
}

void TkrDesignerFrame::WriteClipboard(const QString &AText)
{
  // Stored before the system clipboard is tried, so the copy exists whatever happens there.
  FClipboard = AText;
  try {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
      clipboard->setText(AText);
  } catch (...) {
    // The system clipboard failing never stops a copy: the designer's own copy serves.
  }
}

// Falls back to FClipboard, which may be empty, when the system text is missing, too large or not
// report objects. CanPaste and PasteObjects both read through here and so judge the same text.
QString TkrDesignerFrame::ReadClipboard() const
{
  QString text;
  try {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
      text = clipboard->text();
  } catch (...) {
    text.clear();
  }
  // Clipboard text is outside input: a text this large is never objects a user copied here.
  if (text.size() > KrMaxDesignerClipboardBytes || !TkrReportStorage::IsClipboardObjects(text))
    return FClipboard;
  return text;
}

void TkrDesignerFrame::CopySelection()
{
  if (!Surface())
    return;
  const std::vector<TkrObject *> objects = Surface()->SelectedObjects();
  if (objects.empty())
    return;
  WriteClipboard(TkrReportStorage::ObjectsToClipboardText(objects));
  Log(QStringLiteral("%1 Objekt(e) kopiert.").arg(objects.size()));
}

void TkrDesignerFrame::CutSelection()
{
  if (!Surface() || Surface()->SelectedObjects().empty())
    return;
  // The copy has to come first, as it reads the objects that are then deleted.
  CopySelection();
  DeleteSelection();
}

bool TkrDesignerFrame::CanPaste() const
{
  if (!Surface() || !Surface()->TargetBand())
    return false;
  return TkrReportStorage::IsClipboardObjects(ReadClipboard());
}

std::vector<TkrObject *> TkrDesignerFrame::PasteObjects()
{
  TkrDesignSurface *surface = Surface();
  if (surface && surface->IsEditingText())
    surface->EndTextEdit(true);
  TkrBand *band = surface ? surface->TargetBand() : nullptr;
  if (!band)
    return {};
  const QString text = ReadClipboard();
  if (!TkrReportStorage::IsClipboardObjects(text))
    return {};
  QStringList notes;
  // The step is at least 1 mm, so a copy still moves visibly off its original when the grid is
  // finer or its size is 0.
  const TkrLength offset = std::max<TkrLength>(surface->GridSize(), KrMmToLength(1));
  std::vector<TkrObject *> pasted;
  try {
    pasted = KrPasteObjectsIntoBand(band, text, offset, &notes);
  } catch (const std::exception &E) {
    Log(QStringLiteral("Einfügen fehlgeschlagen: ") + KrDesignerErrorMessage(E));
    // The views are rebuilt after a failure too, in case the band was touched before the
    // exception.
    RefreshViews();
    return {};
  }
  // Logged before the empty check, so the notes still appear when no object came out of the text.
  for (const QString &note : notes)
    Log(note);
  if (pasted.empty())
    return {};
  RefreshViews();
  surface->SelectObjects(pasted, nullptr);
  SetModified(true);
  Log(QStringLiteral("%1 Objekt(e) in %2 eingefügt.").arg(pasted.size()).arg(band->DisplayText()));
  return pasted;
}

} // namespace kivReport
