// Editing of the report's structure shared by the menus, the toolbar, the object tree, the
// surface and the data panel: inserting objects with fixed placement rules, pages and bands,
// the tree commands, deletion with the protection of inherited elements, the text buttons and
// the text editor window.
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "platform/gui/DokumentenOrdner.h"

#include "dock/toolbar/kivToolBar.Button.h"
#include "platform/rtl/Exception.h"
#include "report/designer/kivReport.Designer.TextEditor.h"
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"

#include <QFileDialog>
#include <QLabel>

#include <algorithm>

namespace kivReport {

// Tries the selected page, then the page of the selected band, then the page of the selected
// object's band. A band without a page does not end the search but falls through to the report's
// first page. The result is null only without a report or when the report has no pages.
TkrPage *TkrDesignerFrame::CurrentPage() const
{
  if (!FReport)
    return nullptr;
  TkrElement *selected = Surface() ? Surface()->Selected() : nullptr;
  if (auto *page = qobject_cast<TkrPage *>(selected))
    return page;
  if (auto *band = qobject_cast<TkrBand *>(selected))
    if (band->Page())
      return band->Page();
  if (auto *object = qobject_cast<TkrObject *>(selected))
    if (object->Band() && object->Band()->Page())
      return object->Band()->Page();
  return FReport->PageCount() > 0 ? FReport->GetPage(0) : nullptr;
}

void TkrDesignerFrame::SelectAndShow(TkrElement *AElement)
{
  // Comes first so that the surface and the tree already know a newly added element when they are
  // asked to select it below. AElement may be null, which clears the selection and skips the
  // scrolling.
  RefreshViews();
  TkrDesignSurface *surface = Surface();
  if (!surface)
    return;
  surface->SetSelected(AElement);
  FTreeFrame->SelectElement(AElement);
  FInspectorFrame->ShowElement(FReport.get(), AElement);
  if (AElement)
    FSurfaceFrame->EnsureVisible(AElement);
  UpdateTextButtons();
}

// Adds the object with default bounds first, then corrects them by type, lets AInit change the
// result and only then refreshes the views and marks the report as modified. Returns null, with a
// log line, when there is no target band or the class is invalid; callers must expect that.
TkrObject *TkrDesignerFrame::InsertObject(const TkrObjectClass &AClass, std::function<void(TkrObject *)> AInit)
{
  TkrDesignSurface *surface = Surface();
  TkrBand *band = surface ? surface->TargetBand() : nullptr;
  if (!band || !AClass.IsValid()) {
    Log(QStringLiteral("Kein Band vorhanden: zuerst über \"Bericht\" ein Band anlegen."));
    return nullptr;
  }
  TkrPage *page = band->Page();
  const TkrLength contentWidth = page ? page->ContentWidth() : 0;
  auto snap = [surface](TkrLength AValue) { return surface->Snap(AValue); };
  const TkrLength mm1 = KrMmToLength(1), mm2 = KrMmToLength(2);

  // Looks for the right edge of the rightmost object and adds a gap of 2 mm: objects ending at 30
  // mm and 50 mm give 52 mm, an empty band gives 0. This has to happen before AddObject, or the
  // new object would be measured too.
  TkrLength x = 0;
  for (int i = 0; i < band->Count(); ++i) {
    TkrObject *other = band->GetObject(i);
    x = std::max(x, other->Left() + other->Width() + mm2);
  }
  // A new object needs 40 mm. On a content width of 190 mm a start at 52 mm fits, while 160 mm
  // would end at 200 mm and goes back to the left edge. Without a page the width is 0, so the
  // start is the left edge as well.
  if (x + KrMmToLength(40) > contentWidth)
    x = 0;

  TkrObject *object = band->AddObject(AClass);
  const TkrLength left = snap(x), top = snap(mm1);
  const TkrLength width = std::max(snap(KrMmToLength(40)), mm1);
  // Wants 6 mm but stays inside the band: with the top at 1 mm, a band 4 mm high leaves 3 mm. The
  // outer max keeps the height from turning negative in a band lower than the top offset.
  const TkrLength height = std::max<TkrLength>(0, std::min(snap(KrMmToLength(6)), band->Height() - snap(mm1)));
  object->SetBounds(left, top, width, height);
  // The same limit for heights set by type below, measured from the object's actual top: in a band
  // of 10 mm with the top at 1 mm, a barcode gets 9 mm instead of 15 mm.
  auto capped = [&](TkrLength AValue) { return std::max<TkrLength>(0, std::min(AValue, band->Height() - object->Top())); };

  if (auto *text = qobject_cast<TkrTextObject *>(object)) {
    text->SetText(QStringLiteral("Text"));
  } else if (qobject_cast<TkrLineObject *>(object)) {
    // With no height the line runs level instead of crossing its box diagonally.
    object->SetHeight(0);
  } else if (qobject_cast<TkrCheckBoxObject *>(object)) {
    object->SetWidth(snap(KrMmToLength(5)));
    object->SetHeight(capped(snap(KrMmToLength(5))));
  } else if (qobject_cast<TkrBarcodeObject *>(object) || qobject_cast<TkrShapeObject *>(object)) {
    object->SetHeight(capped(snap(KrMmToLength(15))));
  }

  // Charts, subreports and both kinds of table are too large for the place beside other objects.
  // They go to the left edge below everything in the band, and the band grows for them instead of
  // cutting them off.
  const bool isChart = qobject_cast<TkrChartObject *>(object) != nullptr;
  const bool isSubreport = qobject_cast<TkrSubreportObject *>(object) != nullptr;
  const bool isTable = qobject_cast<TkrTableObject *>(object) != nullptr || qobject_cast<TkrCrossTabObject *>(object) != nullptr;
  if (isChart || isSubreport || isTable) {
    // Starts at 1 mm for an otherwise empty band. The new object is already in the band with its
    // provisional bounds, so it has to be left out, or it would be placed below itself.
    TkrLength below = mm1;
    for (int i = 0; i < band->Count(); ++i) {
      TkrObject *other = band->GetObject(i);
      if (other != object)
        below = std::max(below, other->Top() + other->Height() + mm2);
    }
    TkrLength w = 0, h = 0;
    if (isChart) {
      w = std::min(KrMmToLength(120), contentWidth);
      h = KrMmToLength(60);
    } else if (isSubreport) {
      w = contentWidth;
      h = KrMmToLength(10);
    } else {
      w = std::min(KrMmToLength(120), contentWidth);
      h = KrMmToLength(18);
    }
    const TkrLength t = snap(below);
    // Grows the band and never shrinks it, keeping 1 mm free at the bottom: a table of 18 mm
    // placed at 14 mm needs 33 mm, so a band of 20 mm is raised and one of 40 mm stays.
    if (t + h + mm1 > band->Height())
      band->SetHeight(t + h + mm1);
    object->SetBounds(0, t, std::max<TkrLength>(w, 0), h);
  }

  if (isSubreport && page) {
    // A subreport needs a page to print, so one modelled on the current page is added at once with
    // a master data band. The object refers to it by name and not by pointer, so the name must
    // keep matching.
    TkrPage *subPage = FReport->AddPageLike(page);
    subPage->Subreport = true;
    subPage->AddBand(TkrBandKind::bkMasterData, KrMmToLength(6));
    static_cast<TkrSubreportObject *>(object)->PageName = subPage->Name();
    Log(QStringLiteral("Unterberichtsseite %1 angelegt.").arg(subPage->Name()));
  }

  // Runs after the default placement, so it can override it, and before the refresh and
  // SetModified, so its changes belong to the same step as the insertion.
  if (AInit)
    AInit(object);
  RefreshViews();
  surface->SetSelected(object);
  SetModified(true);
  Log(QStringLiteral("%1 %2 in %3 eingefügt.").arg(AClass.TypeCaption(), object->Name(), band->DisplayText()));
  return object;
}

TkrImageObject *TkrDesignerFrame::InsertImage(const QString &AFileName)
{
  // The picture is loaded inside the insertion, so inserting it is one undo step.
  QString failure;
  auto *image = static_cast<TkrImageObject *>(InsertObject(KrObjectClass<TkrImageObject>(), [&](TkrObject *AObject) {
    auto *target = static_cast<TkrImageObject *>(AObject);
    // Catching here lets the insertion finish: an unreadable file leaves an image object in the
    // band, and the reason is reported after InsertObject has returned.
    try {
      target->LoadFromFile(AFileName);
      // Raises a low picture to 15 mm and leaves a taller one as it is.
      target->SetHeight(std::max(KrMmToLength(15), target->Height()));
    } catch (const std::exception &E) {
      failure = KrDesignerErrorMessage(E);
    }
  }));
  if (!image)
    return nullptr;
  SelectAndShow(image);
  if (!failure.isEmpty()) {
    Log(QStringLiteral("Bild nicht geladen: ") + failure);
    lblStatus->setText(failure);
  }
  return image;
}

TkrObject *TkrDesignerFrame::InsertShape(TkrShapeKind AKind)
{
  // The kind is set through AInit, so the first refresh already shows the right shape.
  return InsertObject(KrObjectClass<TkrShapeObject>(), [AKind](TkrObject *AObject) {
    if (auto *shape = qobject_cast<TkrShapeObject *>(AObject))
      shape->Kind = AKind;
  });
}

TkrPage *TkrDesignerFrame::AddPage()
{
  if (!FReport)
    return nullptr;
  TkrPage *current = CurrentPage();
  // A new page is modelled on the current one; the plain AddPage is used only when the report has
  // no page to follow.
  TkrPage *page = current ? FReport->AddPageLike(current) : FReport->AddPage();
  SelectAndShow(page);
  SetModified(true);
  Log(QStringLiteral("Neue Seite %1 (%2).").arg(page->Name(), page->DisplayText()));
  return page;
}

TkrBand *TkrDesignerFrame::AddBand(TkrBandKind AKind)
{
  if (!FReport)
    return nullptr;
  // Guarantees that CurrentPage finds at least the first page, because its result is used below
  // without a null check.
  if (FReport->PageCount() == 0)
    FReport->AddPage();
  TkrPage *page = CurrentPage();
  TkrBand *band = page->AddBand(AKind, KrMmToLength(10));
  SelectAndShow(band);
  SetModified(true);
  Log(QStringLiteral("Band angelegt: %1 auf %2").arg(band->DisplayText(), page->Name()));
  return band;
}

// Answers for the current selection whether a command can run. ExecuteTreeCommand asks here first
// and relies on it, so a condition loosened here needs a matching check there.
bool TkrDesignerFrame::CanExecuteTreeCommand(TkrTreeCommand ACommand) const
{
  if (!FReport || !Surface())
    return false;
  TkrElement *element = Surface()->Selected();
  auto *object = qobject_cast<TkrObject *>(element);
  auto *band = qobject_cast<TkrBand *>(element);
  auto *page = qobject_cast<TkrPage *>(element);
  switch (ACommand) {
  case TkrTreeCommand::tcNewPage:
  case TkrTreeCommand::tcAddBand:
    return true;
  case TkrTreeCommand::tcInsertText:
  case TkrTreeCommand::tcInsertLine:
  case TkrTreeCommand::tcInsertRect:
  case TkrTreeCommand::tcInsertImage:
    // The same question InsertObject asks, so an enabled command finds its band.
    return Surface()->TargetBand() != nullptr;
  case TkrTreeCommand::tcDuplicate:
    return object != nullptr && object->Band() != nullptr;
  case TkrTreeCommand::tcMoveUp:
  case TkrTreeCommand::tcMoveDown: {
    const int delta = ACommand == TkrTreeCommand::tcMoveUp ? -1 : 1;
    if (object && object->Band()) {
      // Takes the place the object would move to and tests it against the list: moving up from
      // index 0 gives -1, moving down from index 2 of 3 gives 3, and both are refused.
      const int index = object->Band()->IndexOf(object) + delta;
      return index >= 0 && index < object->Band()->Count();
    }
    if (band && band->Page()) {
      const int index = band->Page()->IndexOf(band) + delta;
      if (index < 0 || index >= band->Page()->Count())
        return false;
      // Bands trade places only with a neighbour of the same kind, so moving cannot mix the groups
      // of band kinds on a page.
      return band->Page()->GetBand(index)->Kind() == band->Kind();
    }
    if (page) {
      const int index = FReport->IndexOf(page) + delta;
      return index >= 0 && index < FReport->PageCount();
    }
    return false;
  }
  case TkrTreeCommand::tcDelete:
    if (!element || element->IsInherited())
      return false;
    // The last page stays, since a report should not lose its only page; objects and bands have no
    // such limit.
    return object != nullptr || band != nullptr || (page != nullptr && FReport->PageCount() > 1);
  }
  return false;
}

void TkrDesignerFrame::ExecuteTreeCommand(TkrTreeCommand ACommand, TkrBandKind ABandKind)
{
  // From here on the selection fits the command, which is why Surface(), Band() and Page() are
  // used below without further checks.
  if (!CanExecuteTreeCommand(ACommand))
    return;
  TkrElement *element = Surface()->Selected();
  switch (ACommand) {
  case TkrTreeCommand::tcNewPage:
    AddPage();
    break;
  case TkrTreeCommand::tcAddBand:
    AddBand(ABandKind);
    break;
  case TkrTreeCommand::tcInsertText:
    InsertObject(KrObjectClass<TkrTextObject>());
    break;
  case TkrTreeCommand::tcInsertLine:
    InsertObject(KrObjectClass<TkrLineObject>());
    break;
  case TkrTreeCommand::tcInsertRect:
    InsertObject(KrObjectClass<TkrRectObject>());
    break;
  case TkrTreeCommand::tcInsertImage: {
    // A ChooseImageFile callback, where set, replaces the file dialog. An empty name means the
    // choice was cancelled, and nothing is inserted.
    const QString file = ChooseImageFile ? ChooseImageFile()
                                         : QFileDialog::getOpenFileName(
                                               this, QStringLiteral("Bild einfügen"), DokumentenOrdner(),
                                               KrPreviewQtFilter(QStringLiteral("Bilder (*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp)|"
                                                                                "*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp")));
    if (!file.isEmpty())
      InsertImage(file);
    break;
  }
  case TkrTreeCommand::tcDuplicate: {
    auto *object = qobject_cast<TkrObject *>(element);
    // At least 1 mm, so that a copy does not cover its original exactly even with a very fine
    // grid: 0.5 mm becomes 1 mm, while 5 mm stays 5 mm.
    const TkrLength offset = std::max<TkrLength>(Surface()->GridSize(), KrMmToLength(1));
    TkrObject *copy = object->Band()->DuplicateObject(object, offset);
    SelectAndShow(copy);
    SetModified(true);
    Log(QStringLiteral("%1 dupliziert als %2.").arg(object->Name(), copy ? copy->Name() : QString()));
    break;
  }
  case TkrTreeCommand::tcMoveUp:
  case TkrTreeCommand::tcMoveDown: {
    const int delta = ACommand == TkrTreeCommand::tcMoveUp ? -1 : 1;
    if (auto *object = qobject_cast<TkrObject *>(element))
      object->Band()->MoveObject(object, delta);
    else if (auto *band = qobject_cast<TkrBand *>(element))
      band->Page()->MoveBand(band, delta);
    else if (auto *page = qobject_cast<TkrPage *>(element))
      FReport->MovePage(page, delta);
    // Refreshes the views in the new order and keeps the moved element selected, so the command
    // can be repeated at once.
    SelectAndShow(element);
    SetModified(true);
    break;
  }
  case TkrTreeCommand::tcDelete:
    DeleteSelection();
    break;
  }
}

// Handles two or more selected objects in one go and anything else as a single element. Inherited
// elements survive both ways: in a group they are skipped with a log line, alone they end the
// command with a hint to hide them.
void TkrDesignerFrame::DeleteSelection()
{
  TkrDesignSurface *surface = Surface();
  if (!surface || !FReport)
    return;
  const std::vector<TkrObject *> objects = surface->SelectedObjects();
  if (objects.size() >= 2) {
    // Weak pointers, because removing one object may take another from the list with it; a
    // destroyed one then reads as null and is skipped.
    std::vector<QPointer<TkrObject>> guarded(objects.begin(), objects.end());
    // Cleared before the first removal, so the surface holds no pointer to an object that is about
    // to go.
    surface->SetSelected(nullptr);
    int removed = 0;
    for (const QPointer<TkrObject> &object : guarded) {
      if (!object)
        continue;
      if (object->IsInherited()) {
        Log(QStringLiteral("%1 ist aus dem Basisbericht geerbt und bleibt erhalten.").arg(object->Name()));
        continue;
      }
      object->Band()->RemoveObject(object);
      ++removed;
    }
    RefreshViews();
    SetModified(true);
    Log(QStringLiteral("%1 Objekte gelöscht.").arg(removed));
    return;
  }

  TkrElement *element = surface->Selected();
  if (!element)
    return;
  if (element->IsInherited()) {
    Log(QStringLiteral("%1 ist aus dem Basisbericht geerbt und kann nicht gelöscht werden – stattdessen \"Sichtbar\" ausschalten.")
            .arg(element->Name()));
    lblStatus->setText(QStringLiteral("Geerbtes Element: nur ausblenden (Sichtbar = Nein)."));
    return;
  }
  // Copied now because the element is gone by the time the log line at the end needs its name.
  const QString name = element->Name();
  if (auto *page = qobject_cast<TkrPage *>(element)) {
    if (FReport->PageCount() <= 1) {
      Log(QStringLiteral("Die letzte Seite kann nicht gelöscht werden."));
      surface->SetSelected(page);
      return;
    }
    surface->SetSelected(nullptr);
    FReport->RemovePage(page);
  } else if (auto *band = qobject_cast<TkrBand *>(element)) {
    surface->SetSelected(nullptr);
    band->Page()->RemoveBand(band);
  } else if (auto *object = qobject_cast<TkrObject *>(element)) {
    surface->SetSelected(nullptr);
    object->Band()->RemoveObject(object);
  } else {
    return;
  }
  RefreshViews();
  SetModified(true);
  Log(QStringLiteral("Gelöscht: ") + name);
}

void TkrDesignerFrame::EditSelectedText()
{
  if (!Surface())
    return;
  if (auto *text = qobject_cast<TkrTextObject *>(Surface()->Selected()))
    Surface()->BeginTextEdit(text);
}

void TkrDesignerFrame::EditSelectedTextInWindow()
{
  if (!Surface() || !FReport)
    return;
  auto *text = qobject_cast<TkrTextObject *>(Surface()->Selected());
  if (!text)
    return;
  // The callback may come long after this method has returned, so it holds the object weakly and
  // the name by value.
  QPointer<TkrTextObject> guarded(text);
  const QString name = text->Name();
  TkrTextEditorForm::Edit(QStringLiteral("Text bearbeiten – ") + name, text->Text, DataFieldItems(),
                          [this, guarded, name](bool AOk, const QString &AText) {
                            // Taken only while the report still holds this very object under its name.
                            if (!AOk || !guarded || !FReport || FReport->FindElement(name) != guarded.data())
                              return;
                            guarded->SetText(AText);
                            SelectAndShow(guarded);
                            SetModified(true);
                          });
}

void TkrDesignerFrame::SurfaceTextEdited(TkrTextObject *AObject, const QString &AText)
{
  if (!AObject)
    return;
  AObject->SetText(AText);
  SelectAndShow(AObject);
  SetModified(true);
}

// The buttons mirror the selected text object and are disabled for other selections. Bold is also
// released then, as it would otherwise go on showing the state of the last text.
void TkrDesignerFrame::UpdateTextButtons()
{
  auto *text = Surface() ? qobject_cast<TkrTextObject *>(Surface()->Selected()) : nullptr;
  for (kivToolBar::TkivToolButton *button : {btnTextBold, btnAlignLeft, btnAlignCenter, btnAlignRight})
    button->setEnabled(text != nullptr);
  if (!text) {
    btnTextBold->SetDown(false);
    return;
  }
  btnTextBold->SetDown(text->Bold);
  btnAlignLeft->SetDown(text->Align == TkrHAlign::haLeft);
  btnAlignCenter->SetDown(text->Align == TkrHAlign::haCenter);
  btnAlignRight->SetDown(text->Align == TkrHAlign::haRight);
}

// One handler for four buttons, told apart by the sender; an unknown sender leaves the report
// untouched and unmodified.
void TkrDesignerFrame::TextFormatClick(QObject *ASender)
{
  auto *text = Surface() ? qobject_cast<TkrTextObject *>(Surface()->Selected()) : nullptr;
  if (!text)
    return;
  // Takes over the button's own state instead of flipping the object's, so the two cannot drift
  // apart.
  if (ASender == btnTextBold)
    text->Bold = btnTextBold->Down();
  else if (ASender == btnAlignCenter)
    text->Align = TkrHAlign::haCenter;
  else if (ASender == btnAlignRight)
    text->Align = TkrHAlign::haRight;
  else if (ASender == btnAlignLeft)
    text->Align = TkrHAlign::haLeft;
  else
    return;
  // Bold and Align are plain fields, so writing them notifies nobody; the notice and the redraw
  // have to be requested here.
  text->Changed();
  Surface()->Rebuild();
  FInspectorFrame->ShowElement(FReport.get(), text);
  SetModified(true);
}

// The way from the surface to the other views. TreeElementSelected is the opposite way: it moves
// only the surface's selection and scrolls, leaving the inspector alone.
void TkrDesignerFrame::SurfaceSelectionChanged(TkrElement *AElement)
{
  UpdateTextButtons();
  FTreeFrame->SelectElement(AElement);
  FInspectorFrame->ShowElement(FReport.get(), AElement);
}

void TkrDesignerFrame::SurfaceModified()
{
  SetModified(true);
  // An edit on the surface can change values the inspector is showing, so the selected element is
  // read again.
  FInspectorFrame->ShowElement(FReport.get(), Surface()->Selected());
}

void TkrDesignerFrame::TreeElementSelected(TkrElement *AElement)
{
  Surface()->SetSelected(AElement);
  if (AElement)
    FSurfaceFrame->EnsureVisible(AElement);
}

// Redraws the surface and refills the tree, since a property can alter what either of them shows.
// The inspector is left out, as the change came from there.
void TkrDesignerFrame::InspectorPropertyChanged()
{
  Surface()->Rebuild();
  FTreeFrame->Fill(FReport.get(), Surface()->Selected());
  UpdateTextButtons();
  SetModified(true);
}

void TkrDesignerFrame::InspectorError(const QString &AText)
{
  Log(QStringLiteral("Ungültiger Wert: ") + AText);
  lblStatus->setText(AText);
}

void TkrDesignerFrame::ScriptChanged() { SetModified(true); }

} // namespace kivReport
