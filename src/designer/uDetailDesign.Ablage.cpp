// The designer's own clipboard (copies of layouts, never the system clipboard), duplicating,
// deleting with contents, the surface's context menu, the stacking commands, the geometry
// readout and the grid toggles.
#include "designer/uDetailDesign.h"

#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Holds back the surface's change report while the designer places many objects itself; the
// report is restored when the scope ends or on Beenden, also when something raises.
class AbMeldungPause {
public:
  // Swaps the handler for an empty one and keeps it here. ASurface must not be null, as it is used
  // at once.
  explicit AbMeldungPause(TKivERPDesignSurface *ASurface)
      : FSurface(ASurface), FMeldung(std::exchange(ASurface->OnControlModified, nullptr)) {}
  ~AbMeldungPause() { Beenden(); }
  AbMeldungPause(const AbMeldungPause &) = delete;
  AbMeldungPause &operator=(const AbMeldungPause &) = delete;
  // May be called more than once: the handler is emptied after it is given back, so the destructor
  // does nothing after an early call. It is const, with a mutable handler, so that a pause
  // declared const can still be ended. The guarded pointer covers a surface that was destroyed in
  // the meantime.
  void Beenden() const
  {
    if (FSurface && FMeldung) {
      FSurface->OnControlModified = std::move(FMeldung);
      FMeldung = nullptr;
    }
  }

private:
  QPointer<TKivERPDesignSurface> FSurface;
  mutable TERPNotifyEvent FMeldung;
};

// The kinds that copying passes over; case does not matter.
bool AbMenueOderKopf(const QString &AArt)
{
  return CompareText(AArt, QStringLiteral("sektionsmenu")) == 0 || CompareText(AArt, QStringLiteral("kopfzeile")) == 0;
}

// The kinds that duplicating accepts. Copy and paste do not use this list, so they also take other
// kinds.
bool AbVisuell(const QString &AArt)
{
  for (const char *a : {"label", "groupbox", "tabs", "line", "bild"})
    if (CompareText(AArt, QLatin1String(a)) == 0)
      return true;
  return false;
}

// The part of a reference before "#" mapped through the key table, the "#" suffix kept.
QString AbBezugUmlenken(const QString &AParent, const QHash<QString, QString> &AMap)
{
  // With "g1" mapped to "g9", the reference "G1#2" becomes "g9#2". A key that is not in the table
  // leaves the reference as it is, so a copy whose parent was not copied stays with the original
  // parent. The table must hold its keys in lower case.
  const int p = AParent.indexOf(QLatin1Char('#'));
  const QString key = p < 0 ? AParent : AParent.left(p);
  const QString rest = p < 0 ? QString() : AParent.mid(p);
  const auto it = AMap.constFind(key.toLower());
  return it == AMap.constEnd() ? AParent : it.value() + rest;
}
} // namespace

void TfrmDetailDesign::KopierenClick()
{
  // The old content goes first, so copying with nothing selected leaves the clipboard empty.
  FClipboard.clear();
  QSet<QString> drin;
  // Selecting a container together with one of its children would reach the child twice; the key
  // set keeps the first hit. Layouts are stored by value, so they outlast the controls they came
  // from.
  const auto nehmen = [this, &drin](const TERPFieldLayout &L) {
    if (AbMenueOderKopf(L.ControlType) || drin.contains(L.Key.toLower()))
      return;
    drin.insert(L.Key.toLower());
    FClipboard.push_back(L);
  };
  for (int s = 0; s < FSurface->SelectionCount(); ++s) {
    QWidget *c = FSurface->Selection(s);
    const TERPFieldLayout *L = ItemVon(c);
    if (!L)
      continue;
    nehmen(*L);
    for (QWidget *n : Nachfahren(L->Key))
      if (const TERPFieldLayout *N = ItemVon(n))
        nehmen(*N);
  }
}

void TfrmDetailDesign::AusschneidenClick()
{
  // Copying must come first, because deleting removes the items whose layouts are copied.
  KopierenClick();
  AuswahlLoeschen();
}

void TfrmDetailDesign::ObjekteEntfernen(const QList<QWidget *> &AControls)
{
  // A set, because callers may list a control twice, for instance once as selected and once as a
  // descendant. Controls without an item are ignored.
  QSet<QWidget *> weg;
  for (QWidget *w : AControls)
    if (w && FItemIndex.contains(w))
      weg.insert(w);
  if (weg.isEmpty())
    return;
  std::vector<TItem> rest;
  rest.reserve(FItems.size());
  for (TItem &I : FItems)
    if (!weg.contains(I.Control.data()))
      rest.push_back(std::move(I));
  FItems = std::move(rest);
  // The index maps a control to its position in FItems. Closing the gaps shifts the positions, so
  // it is rebuilt in full.
  FItemIndex.clear();
  for (int j = 0; j < int(FItems.size()); ++j)
    if (FItems[size_t(j)].Control)
      FItemIndex.insert(FItems[size_t(j)].Control.data(), j);
  // The selection is cut down to the remaining controls before the others are released, so the
  // surface does not keep pointers to controls about to be freed.
  QList<QWidget *> bleibt;
  for (int j = 0; j < FSurface->SelectionCount(); ++j)
    if (!weg.contains(FSurface->Selection(j)))
      bleibt << FSurface->Selection(j);
  FSurface->SelectControls(bleibt);
  // Each control is detached before it is queued for deletion. If one is nested in another,
  // freeing the outer one then cannot free the inner one a second time.
  for (QWidget *w : weg) {
    w->hide();
    // The request may come from inside the surface's own key event: free the control afterwards.
    w->setParent(nullptr);
    DeferredDelete(w);
  }
  ObjektIndexLeeren();
}

void TfrmDetailDesign::AuswahlLoeschen()
{
  // The whole list is gathered before anything is removed, since the removal changes both the
  // selection and the items that the loop reads. Descendants go along with their container, and
  // the deletion is recorded as one change.
  QList<QWidget *> weg;
  for (int s = 0; s < FSurface->SelectionCount(); ++s) {
    QWidget *c = FSurface->Selection(s);
    const TERPFieldLayout *L = ItemVon(c);
    if (!L)
      continue;
    weg << c;
    weg << Nachfahren(L->Key);
  }
  if (weg.isEmpty())
    return;
  ObjekteEntfernen(weg);
  AenderungFesthalten();
  InspektorFuellen();
}

void TfrmDetailDesign::EinfuegenClick()
{
  if (FClipboard.isEmpty())
    return;
  // Keys in use: on the surface and in every other section of the working layout. A copy whose
  // key is taken anywhere gets a new one, so a layout never holds one key twice.
  QSet<QString> belegt;
  for (const TItem &I : FItems)
    if (I.Control)
      belegt.insert(I.Layout.Key.toLower());
  for (const TERPFieldLayout &l : FDesign)
    if (!AufFlaeche(l))
      belegt.insert(l.Key.toLower());
  // Only taken keys get a replacement; a free key, as after cutting, is kept. The table must be
  // complete before the first copy is made, because a child selected before its container also
  // stands before it in the clipboard and its reference has to be redirected all the same.
  QHash<QString, QString> map;
  for (const TERPFieldLayout &l : FClipboard)
    if (belegt.contains(l.Key.toLower()) && !map.contains(l.Key.toLower()))
      map.insert(l.Key.toLower(), NeueObjektId());
  QList<QWidget *> neu;
  // The surface repaints once, after all copies stand, and the paste is one change: the copies
  // do not report themselves one by one (which re-ran the whole after-change sequence and
  // recorded an undo step per copy).
  FSurface->setUpdatesEnabled(false);
  const AbMeldungPause pause(FSurface);
  for (const TERPFieldLayout &quelle : FClipboard) {
    TERPFieldLayout l = quelle;
    // The copy goes to the section being edited, whichever one it came from. The clipboard entry
    // itself is not changed, so pasting again starts from the same position: a source at X 100
    // gives 116 each time.
    l.Sektion = FAktiveSektion;
    l.X += 16;
    l.Y += 16;
    l.Key = map.value(l.Key.toLower(), l.Key);
    l.Parent = AbBezugUmlenken(l.Parent, map);
    QWidget *c = ObjektErzeugen(l);
    ItemEintragen(c, l);
    neu << c;
  }
  FSurface->setUpdatesEnabled(true);
  pause.Beenden();
  if (neu.isEmpty())
    return;
  // The follow-up steps run once, with all copies entered. During the loop the parent of a copy
  // may not exist yet.
  ObjektIndexLeeren();
  AblageZielZeigen(QString());
  HierarchieReparieren();
  VerankerteAnordnen();
  EbenenNachTiefe();
  SeitenSichtbarkeit();
  FSurface->SelectControls(neu);
  AenderungFesthalten();
  FlaecheAnpassen();
}

void TfrmDetailDesign::AllesWaehlenClick()
{
  QList<QWidget *> alle;
  // Items whose control is already gone are skipped, so the selection gets no null pointers.
  for (const TItem &I : FItems)
    if (I.Control)
      alle << I.Control.data();
  FSurface->SelectControls(alle);
}

void TfrmDetailDesign::btnDuplizierenClick()
{
  // The sources are fixed up front, so the loop does not depend on the selection while new objects
  // are created.
  QList<QWidget *> quellen;
  for (int s = 0; s < FSurface->SelectionCount(); ++s)
    quellen << FSurface->Selection(s);
  QHash<QString, QString> map;
  QList<QWidget *> oben;
  // As for a paste: the copies are one change, taken up once when all stand.
  const AbMeldungPause pause(FSurface);
  // Unlike a paste, each copy gets a new key and the clipboard is left alone. The key is entered
  // in the table before the reference is redirected, so a container has to be copied before its
  // contents: group "g1" becomes "g9", and a label with parent "g1" copied after it gets parent
  // "g9".
  const auto kopie = [this, &map](const TERPFieldLayout &AQuelle) {
    TERPFieldLayout l = AQuelle;
    const QString neuKey = NeueObjektId();
    map.insert(AQuelle.Key.toLower(), neuKey);
    l.Key = neuKey;
    l.Parent = AbBezugUmlenken(AQuelle.Parent, map);
    l.Sektion = FAktiveSektion;
    l.X += 16;
    l.Y += 16;
    QWidget *c = ObjektErzeugen(l);
    ItemEintragen(c, l);
    return c;
  };
  for (QWidget *q : quellen) {
    const TERPFieldLayout *L = ItemVon(q);
    if (!L || !AbVisuell(L->ControlType))
      continue;
    // Taken by value, because entering the copy can grow FItems and move the layout that L points
    // to. The copy made of N further down has the same reason.
    const TERPFieldLayout quelle = *L;
    const QList<QWidget *> innen = Nachfahren(quelle.Key);
    // The top-level copy is not mapped for its own reference: it stays where its source lies.
    const QString eigenerParent = quelle.Parent;
    QWidget *c = kopie(quelle);
    // Matters when a container and its child are both selected. Once "g1" has been copied as "g9",
    // the child's own turn would redirect its reference to "g9"; this puts "g1" back, so that copy
    // lies beside its source.
    if (TERPFieldLayout *K = ItemSchreibbar(c); K && K->Parent != eigenerParent) {
      K->Parent = eigenerParent;
    }
    // Only the copies of selected objects end up selected, not those of their contents.
    oben << c;
    for (QWidget *n : innen) {
      const TERPFieldLayout *N = ItemVon(n);
      if (N && AbVisuell(N->ControlType))
        kopie(TERPFieldLayout(*N));
    }
  }
  pause.Beenden();
  // Nothing in the selection could be duplicated, so no change is recorded.
  if (oben.isEmpty())
    return;
  ObjektIndexLeeren();
  AblageZielZeigen(QString());
  HierarchieReparieren();
  VerankerteAnordnen();
  EbenenNachTiefe();
  SeitenSichtbarkeit();
  FSurface->SelectControls(oben);
  AenderungFesthalten();
  FlaecheAnpassen();
}

void TfrmDetailDesign::KontextmenueAufbauen()
{
  if (!FFlaechenMenue)
    return;
  // Emptied first, so the menu can be built again without doubling its entries.
  FFlaechenMenue->clear();
  const auto punkt = [this](const char *ACaption, const char *AGlyph, std::function<void()> AAktion) {
    QAction *a = FFlaechenMenue->addAction(ERPText(QString::fromUtf8(ACaption)));
    // The object name keeps the untranslated caption, so an entry can be found whatever the
    // language.
    a->setObjectName(QString::fromUtf8(ACaption));
    MenuGlyph(a, DesignGlyphName(QString::fromLatin1(AGlyph)));
    // The action is captured by value because the parameter ends with this call. With the form as
    // context, the connection ends when the form is destroyed.
    QObject::connect(a, &QAction::triggered, this, [AAktion] { AAktion(); });
  };
  punkt("Ausschneiden", "screen_cut", [this] { AusschneidenClick(); });
  punkt("Kopieren", "document_copy", [this] { KopierenClick(); });
  punkt("Einfügen", "clipboard_paste", [this] { EinfuegenClick(); });
  punkt("Duplizieren", "copy_add", [this] { btnDuplizierenClick(); });
  punkt("Löschen", "delete_thin", [this] { AuswahlLoeschen(); });
  FFlaechenMenue->addSeparator();
  punkt("In den Vordergrund", "position_to_front", [this] { VordergrundClick(); });
  punkt("In den Hintergrund", "position_to_back", [this] { HintergrundClick(); });
  punkt("Eine Ebene nach vorn", "position_forward", [this] { EbeneVorClick(); });
  punkt("Eine Ebene nach hinten", "position_backward", [this] { EbeneZurueckClick(); });
  FFlaechenMenue->addSeparator();
  punkt("Ausrichten: Links", "align_left", [this] { FSurface->AlignSelectionLeft(); });
  punkt("Ausrichten: Oben", "align_top", [this] { FSurface->AlignSelectionTop(); });
  punkt("Gleiche Breite", "auto_fit_width", [this] { FSurface->MakeSelectionSameWidth(); });
  punkt("Gleiche Höhe", "auto_fit_height", [this] { FSurface->MakeSelectionSameHeight(); });
  punkt("Horizontal verteilen", "align_space_evenly_horizontal", [this] { FSurface->DistributeSelectionHorizontally(); });
  punkt("Vertikal verteilen", "align_space_evenly_vertical", [this] { FSurface->DistributeSelectionVertically(); });
  FFlaechenMenue->addSeparator();
  punkt("Alles auswählen", "select_all_on", [this] { AllesWaehlenClick(); });
}

void TfrmDetailDesign::VordergrundClick()
{
  // Raising in selection order puts the last selected on top: A, B, C end up stacked with C
  // uppermost.
  for (int s = 0; s < FSurface->SelectionCount(); ++s)
    FSurface->Selection(s)->raise();
  AenderungFesthalten();
}

void TfrmDetailDesign::HintergrundClick()
{
  // Runs backwards so that the group keeps the order that raising gives it: C, B, A are lowered in
  // turn, which leaves A at the bottom and C above B.
  for (int s = FSurface->SelectionCount() - 1; s >= 0; --s)
    FSurface->Selection(s)->lower();
  AenderungFesthalten();
}

namespace {
// Qt keeps child widgets in stacking order, bottom first, so a position in this list is a level.
// Windows are left out because they do not stack among their parent's children.
QList<QWidget *> AbKinder(QWidget *AEltern)
{
  QList<QWidget *> k;
  for (QObject *o : AEltern->children())
    if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
      k << w;
  return k;
}
} // namespace

void TfrmDetailDesign::EbeneVorClick()
{
  QWidget *w = InspektorZielObjekt();
  if (!w || !w->parentWidget())
    return;
  // With siblings A, B, C and A as the target, B is put under A, giving B, A, C. The topmost
  // sibling has nothing to pass, so nothing is recorded for it.
  const QList<QWidget *> kinder = AbKinder(w->parentWidget());
  const int i = int(kinder.indexOf(w));
  if (i < 0 || i >= int(kinder.size()) - 1)
    return;
  // One index higher: the next sibling goes under it.
  kinder[i + 1]->stackUnder(w);
  FSurface->SetSelectedControl(w);
  AenderungFesthalten();
}

void TfrmDetailDesign::EbeneZurueckClick()
{
  QWidget *w = InspektorZielObjekt();
  if (!w || !w->parentWidget())
    return;
  const QList<QWidget *> kinder = AbKinder(w->parentWidget());
  const int i = int(kinder.indexOf(w));
  // Covers both a control that is not in the list (-1) and one already at the bottom (0).
  // Otherwise A, B, C with target C becomes A, C, B.
  if (i <= 0)
    return;
  w->stackUnder(kinder[i - 1]);
  FSurface->SetSelectedControl(w);
  AenderungFesthalten();
}

void TfrmDetailDesign::GeometrieAnzeigen(const QRectF &ABounds)
{
  FLblStatus->setText(Format(ERPText("X: %.0f   Y: %.0f   B: %.0f   H: %.0f"),
                             {ABounds.x(), ABounds.y(), ABounds.width(), ABounds.height()}));
  QWidget *sel = FSurface->SelectedControl();
  const TERPFieldLayout *L = sel ? ItemVon(sel) : nullptr;
  if (!L)
    return;
  // A pure move ends here; the steps below are needed only for a new size. The remembered size is
  // not updated for a skipped difference, so small steps add up: from 200, a width of 200.4 is
  // ignored, but 200.8 counts.
  if (std::abs(ABounds.width() - FGeometrieGroesse.width()) < 0.5 && std::abs(ABounds.height() - FGeometrieGroesse.height()) < 0.5)
    return;
  FGeometrieGroesse = ABounds.size();
  // Only for containers does a new size also renew the preview and lay out the anchored objects
  // again.
  if (IstContainerArt(L->ControlType)) {
    VorschauAktualisieren(sel);
    VerankerteAnordnen();
  }
}

QString TfrmDetailDesign::GeometrieText() const { return FLblStatus ? FLblStatus->text() : QString(); }

void TfrmDetailDesign::RasterToggleClick()
{
  FSurface->SetShowGrid(!FSurface->ShowGrid());
  // The surface holds the state and the action follows it. If a click has already switched the
  // check mark, the two agree and it is not set again.
  if (FRasterAktion && FRasterAktion->isChecked() != FSurface->ShowGrid())
    FRasterAktion->setChecked(FSurface->ShowGrid());
}

void TfrmDetailDesign::EinrastenToggleClick()
{
  // Same scheme as for the grid: switch the surface first, then bring the action in line with what
  // the surface reports.
  FSurface->SetSnapToGrid(!FSurface->SnapToGrid());
  if (FEinrastenAktion && FEinrastenAktion->isChecked() != FSurface->SnapToGrid())
    FEinrastenAktion->setChecked(FSurface->SnapToGrid());
}
