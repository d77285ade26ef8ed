// The working layout: which objects stand on the surface, the content origin their positions are
// stored against, storing the surface back, rebuilding it for the active section, the section
// box, recording changes, deferred steps, and undo and redo.
#include "designer/uDetailDesign.h"

#include <QComboBox>
#include <QHash>
#include <QMetaObject>
#include <QPainter>

#include "controls/kivERP.Basis.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/kivERP.Rechteck.h"

#include <memory>

namespace {

bool DetailDesignGleich(const QString &A, const char *B)
{
  return QString::compare(A, QLatin1String(B), Qt::CaseInsensitive) == 0;
}

bool DetailDesignGleich(const QString &A, const QString &B) { return QString::compare(A, B, Qt::CaseInsensitive) == 0; }

bool DetailDesignEinerVon(const QString &A, std::initializer_list<const char *> AListe)
{
  for (const char *b : AListe)
    if (DetailDesignGleich(A, b))
      return true;
  return false;
}

} // namespace

// Compares each layout with ABasis and shares the stored pointer where nothing differs, so a chain
// of snapshots costs memory only for changed objects. With 40 objects and one of them moved, 39
// pointers are shared and one layout is copied. Sharing works because the elements are const: a
// change always means a new element.
TDesignSchnappschuss DesignSchnappschuss(const TERPFieldLayoutArray &ALayout, const TDesignSchnappschuss &ABasis)
{
  QHash<QString, int> nachSchluessel;
  TDesignSchnappschuss stand;
  stand.reserve(ALayout.size());
  for (int i = 0; i < ALayout.size(); ++i) {
    const TERPFieldLayout &l = ALayout[i];
    // The same position is tried first, which settles every object as long as the order is
    // unchanged.
    if (i < ABasis.size() && *ABasis[i] == l) {
      stand.push_back(ABasis[i]);
      continue;
    }
    // The key index is built only at the first mismatch, for objects that changed place in the
    // z-order. With an empty ABasis it stays empty and each layout is copied.
    if (nachSchluessel.isEmpty())
      for (int j = 0; j < ABasis.size(); ++j)
        nachSchluessel.insert(ABasis[j]->Key, j);
    const int j = nachSchluessel.value(l.Key, -1);
    // A matching key only finds the candidate. The whole layout must be equal, or the snapshot
    // would keep the old values.
    if (j >= 0 && *ABasis[j] == l)
      stand.push_back(ABasis[j]);
    else
      stand.push_back(std::make_shared<const TERPFieldLayout>(l));
  }
  return stand;
}

// Copies the values out, so later edits of the result cannot reach the shared snapshot.
TERPFieldLayoutArray DesignAusSchnappschuss(const TDesignSchnappschuss &AStand)
{
  TERPFieldLayoutArray l;
  l.reserve(AStand.size());
  for (const auto &r : AStand)
    l.push_back(*r);
  return l;
}

// Adds up the room that section menu and header take at the left and top edge. A menu anchored
// left with W 180 and a header with H 50 give (180, 50); stored positions of the other objects are
// relative to that point.
QPointF TfrmDetailDesign::InhaltsVersatz(const TERPFieldLayoutArray &ALayout) const
{
  QPointF o(0, 0);
  for (const TERPFieldLayout &l : ALayout) {
    if (DetailDesignGleich(l.ControlType, "sektionsmenu")) {
      // Left is the fallback: an empty or unknown anchor counts as left. A menu at the right or
      // bottom shifts nothing.
      if (DetailDesignEinerVon(l.Verankerung, {"top", "oben"}))
        o.ry() += l.H;
      else if (!DetailDesignEinerVon(l.Verankerung, {"right", "rechts", "bottom", "unten"}))
        o.rx() += l.W;
    } else if (DetailDesignGleich(l.ControlType, "kopfzeile")) {
      if (!DetailDesignEinerVon(l.Verankerung, {"bottom", "unten"}))
        o.ry() += l.H;
    }
  }
  return o;
}

// Decides whether an entry gets a control in the active section. An empty Sektion means the object
// belongs to every section.
bool TfrmDetailDesign::AufFlaeche(const TERPFieldLayout &ALayout) const
{
  if (DetailDesignEinerVon(ALayout.ControlType, {"sektion", "dialog"}))
    return false;
  return ALayout.Sektion.isEmpty() || DetailDesignGleich(ALayout.Sektion, FAktiveSektion);
}

// The result points into FItems, so use it at once and do not hold it across ItemEintragen,
// ItemsLeeren or a rebuild.
const TERPFieldLayout *TfrmDetailDesign::ItemVon(QWidget *AControl) const
{
  const int i = FItemIndex.value(AControl, -1);
  return i < 0 ? nullptr : &FItems[size_t(i)].Layout;
}

QWidget *TfrmDetailDesign::ControlVon(const QString &AKey) const
{
  for (const TItem &i : FItems)
    if (i.Control && DetailDesignGleich(i.Layout.Key, AKey))
      return i.Control;
  return nullptr;
}

// The index stores the position in FItems, so it is taken before the append. FItems and FItemIndex
// must change together, or ItemVon returns another object's layout.
void TfrmDetailDesign::ItemEintragen(QWidget *AControl, const TERPFieldLayout &ALayout)
{
  FItemIndex.insert(AControl, int(FItems.size()));
  FItems.push_back({AControl, ALayout});
}

void TfrmDetailDesign::ItemsLeeren()
{
  FItems.clear();
  FItemIndex.clear();
}

// Reads the surface back into layouts: properties come from FItems, geometry from the live
// controls. Children that are not in FItemIndex, such as the drop indicators, are skipped.
TERPFieldLayoutArray TfrmDetailDesign::FlaechenObjekte() const
{
  TERPFieldLayoutArray ergebnis;
  // The surface's children in their order are the z-order, and that order is stored.
  for (QObject *c : FSurface->children()) {
    auto *w = qobject_cast<QWidget *>(c);
    const int i = w ? FItemIndex.value(w, -1) : -1;
    if (i < 0)
      continue;
    TERPFieldLayout l = FItems[size_t(i)].Layout;
    const QRectF g = TKivERPDesignSurface::ControlBounds(w);
    if (DetailDesignGleich(l.ControlType, "sektionsmenu")) {
      l.Sektion.clear();
      l.Sektionen = FSektionen.join(QLatin1Char('|'));
      l.X = l.Y = 0;
    } else if (DetailDesignGleich(l.ControlType, "kopfzeile")) {
      l.Sektion.clear();
      l.X = l.Y = 0;
    } else {
      // An object of every section stays in every section.
      if (!l.Sektion.isEmpty())
        l.Sektion = FAktiveSektion;
      // Takes the content offset off again: a control at x 230 with an offset of 180 is stored as
      // 50.
      l.X = float(g.x() - FContentOffset.x());
      l.Y = float(g.y() - FContentOffset.y());
    }
    const bool client = DetailDesignGleich(l.Verankerung, "client");
    l.W = client ? 0 : float(g.width());
    l.H = client ? 0 : float(g.height());
    ergebnis.push_back(l);
  }
  return ergebnis;
}

// Rebuilds FDesign from two halves: entries the surface does not show are kept, then those it
// shows are appended with their current state. Objects without a section are left out of the first
// half because they stand on the surface and would otherwise appear twice.
void TfrmDetailDesign::FlaecheUebernehmen()
{
  TERPFieldLayoutArray neu;
  for (const TERPFieldLayout &l : FDesign) {
    if (DetailDesignGleich(l.ControlType, "dialog"))
      neu.push_back(l);
    else if (!DetailDesignEinerVon(l.ControlType, {"sektionsmenu", "sektion"}) && !l.Sektion.isEmpty() &&
             !DetailDesignGleich(l.Sektion, FAktiveSektion))
      neu.push_back(l);
  }
  neu += FlaechenObjekte();
  FDesign = neu;
}

TERPFieldLayoutArray TfrmDetailDesign::FelderSammeln()
{
  FlaecheUebernehmen();
  return FDesign;
}

// Discards all controls and builds them anew from FDesign. Edits made on the surface are lost
// unless FlaecheUebernehmen ran before. Must not be called from an event of a control it deletes;
// Verzoegert is there for that.
void TfrmDetailDesign::FlaecheAufbauen()
{
  // Guarded pointers, because a control destroyed along with another one turns null here and
  // deleting null does nothing.
  QList<QPointer<QWidget>> alt;
  for (const TItem &i : FItems)
    alt << i.Control;
  FSurface->setUpdatesEnabled(false);
  // While this is set, AuswahlGeaendert and AenderungFesthalten return at once, so the rebuild is
  // not recorded as a change.
  FLaedt = true;
  FSeiteGewaehlt.clear();
  ItemsLeeren();
  FSurface->ClearSelection();
  for (const QPointer<QWidget> &w : alt)
    delete w.data();

  FContentOffset = InhaltsVersatz(FDesign);
  std::vector<bool> gebaut(size_t(FDesign.size()), false);
  QSet<QString> schluessel;
  const auto bauen = [&](int AIndex) {
    const TERPFieldLayout &l = FDesign[AIndex];
    ItemEintragen(ObjektErzeugen(l), l);
    gebaut[size_t(AIndex)] = true;
    schluessel.insert(l.Key.toLower());
  };
  for (int i = 0; i < FDesign.size(); ++i)
    if (AufFlaeche(FDesign[i]) && FDesign[i].Parent.isEmpty())
      bauen(i);
  // Builds containers before their contents and repeats until a pass adds nothing. With C in B, B
  // in A, listed C, B, A: A comes from the loop above, B from the first pass, C from the second. A
  // parent such as "x#1" is looked up as "x". Objects that name each other as parent are never
  // reached here, so the loop still ends.
  for (bool weiter = true; weiter;) {
    weiter = false;
    for (int i = 0; i < FDesign.size(); ++i)
      if (!gebaut[size_t(i)] && AufFlaeche(FDesign[i]) && schluessel.contains(FDesign[i].Parent.section(QLatin1Char('#'), 0, 0).toLower())) {
        bauen(i);
        weiter = true;
      }
  }
  // Objects whose container is missing or lies in another section are still built.
  for (int i = 0; i < FDesign.size(); ++i)
    if (!gebaut[size_t(i)] && AufFlaeche(FDesign[i]))
      bauen(i);

  HierarchieReparieren();
  VerankerteAnordnen();
  ZReihenfolgeNachTiefe();
  SeitenSichtbarkeit();
  FLaedt = false;
  FSurface->setUpdatesEnabled(true);
  FSurface->update();

  VerankerteAnordnen();
  InspektorFuellen();
  BaumAufbauen();
  FlaecheAnpassen();
  FeldMarkierungenAktualisieren();
}

// The order counts: the section list first, then the choice of the active section, then the build
// that filters by it. Undo and redo come through here, and the new FLastSnapshot makes the next
// change start from the restored state.
void TfrmDetailDesign::DesignSetzen(const TERPFieldLayoutArray &ALayout)
{
  FDesign = ALayout;
  FSektionen = SektionenVon(ALayout);
  SektionsauswahlFuellen();
  FlaecheAufbauen();
  FLastSnapshot = DesignSchnappschuss(ALayout, FLastSnapshot);
}

// The flag keeps refilling the box from being taken for a user's choice in
// SektionsauswahlGeaendert. If the active section no longer exists, for instance after an undo,
// the first one takes its place.
void TfrmDetailDesign::SektionsauswahlFuellen()
{
  FSuppressCbo = true;
  FCboSektion->clear();
  FCboSektion->addItems(FSektionen);
  int gewaehlt = -1;
  for (int i = 0; i < FSektionen.size() && gewaehlt < 0; ++i)
    if (DetailDesignGleich(FSektionen[i], FAktiveSektion))
      gewaehlt = i;
  if (gewaehlt < 0 && !FSektionen.isEmpty()) {
    gewaehlt = 0;
    FAktiveSektion = FSektionen.first();
  }
  FCboSektion->setCurrentIndex(gewaehlt);
  FSuppressCbo = false;
}

void TfrmDetailDesign::SektionsauswahlGeaendert()
{
  if (FSuppressCbo || FCboSektion->currentIndex() < 0)
    return;
  const QString name = FCboSektion->currentText();
  if (DetailDesignGleich(name, FAktiveSektion))
    return;
  // A section switch is no change: nothing is recorded.
  FlaecheUebernehmen();
  // The name may change only after FlaecheUebernehmen: FlaechenObjekte writes FAktiveSektion into
  // the objects, so the other order would move them all into the new section.
  FAktiveSektion = name;
  FlaecheAufbauen();
}

// Does nothing for an empty, unknown or already active name. The spelling is taken from
// FSektionen, not from the caller.
void TfrmDetailDesign::SektionZeigen(const QString &ASektion)
{
  const QString name = ASektion.trimmed();
  if (name.isEmpty() || DetailDesignGleich(name, FAktiveSektion))
    return;
  for (const QString &s : FSektionen)
    if (DetailDesignGleich(s, name)) {
      FlaecheUebernehmen();
      FAktiveSektion = s;
      SektionsauswahlFuellen();
      FlaecheAufbauen();
      return;
    }
}

// Resizing or moving the menu or header shifts the origin, and the other controls must follow. The
// test is repeated in the deferred step because a rebuild may have happened in between.
void TfrmDetailDesign::VersatzPruefen()
{
  if (InhaltsVersatz(FDesign) == FContentOffset)
    return;
  Verzoegert([this] {
    if (InhaltsVersatz(FDesign) != FContentOffset)
      FlaecheAufbauen();
  });
}

// Merges several requests made before the queue runs into one undo step. The flag is reset first,
// so a request raised while recording is queued again.
void TfrmDetailDesign::CommitVerzoegert()
{
  if (FCommitGeplant)
    return;
  FCommitGeplant = true;
  Verzoegert([this] {
    FCommitGeplant = false;
    AenderungFesthalten();
    InspektorFuellen();
  });
}

void TfrmDetailDesign::Verzoegert(std::function<void()> AProc)
{
  // The window is the context: a step queued by a window that is gone never runs.
  QMetaObject::invokeMethod(
      this,
      [this, AProc] {
        if (DetailDesignInstanz() == this && !FSchliessend)
          AProc();
      },
      Qt::QueuedConnection);
}

// Call this after the change: FLastSnapshot still holds the state before it and moves to the undo
// stack.
void TfrmDetailDesign::AenderungFesthalten()
{
  if (FLaedt)
    return;
  FGeaendert = true;
  // Must be built before FLastSnapshot is moved away, as it serves as the base for sharing.
  TDesignSchnappschuss neu = DesignSchnappschuss(FelderSammeln(), FLastSnapshot);
  FUndo.push_back(std::move(FLastSnapshot));
  FLastSnapshot = std::move(neu);
  FRedo.clear();
  BaumAufbauen();
  VersatzPruefen();
  FeldMarkierungenAktualisieren();
}

// With states A, B, C and C showing, FUndo holds A, B. One undo leaves A there, puts C on FRedo
// and shows B.
void TfrmDetailDesign::btnUndoClick()
{
  if (FUndo.empty())
    return;
  FRedo.push_back(DesignSchnappschuss(FelderSammeln(), FLastSnapshot));
  const TDesignSchnappschuss l = std::move(FUndo.back());
  FUndo.pop_back();
  DesignSetzen(DesignAusSchnappschuss(l));
}

// The mirror of btnUndoClick. It does not go through AenderungFesthalten, which would clear the
// remaining redo steps.
void TfrmDetailDesign::btnRedoClick()
{
  if (FRedo.empty())
    return;
  FUndo.push_back(DesignSchnappschuss(FelderSammeln(), FLastSnapshot));
  const TDesignSchnappschuss l = std::move(FRedo.back());
  FRedo.pop_back();
  DesignSetzen(DesignAusSchnappschuss(l));
}
