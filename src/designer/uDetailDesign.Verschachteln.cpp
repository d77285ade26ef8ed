// Nesting on the design surface. Every preview is a direct child of the surface; an object lies in
// a group box or on a tab page only through its container reference. This unit derives and keeps
// that reference while objects are dragged (drop target, adoption, repair of loops), moves
// contents with their containers, lays out anchored objects inside them, shows the current tab
// pages only, and selects objects through their enclosing pages. Every walk over references is
// bounded, so hostile stored layouts (loops, dangling or very deep chains) stay cheap.
#include "designer/uDetailDesign.h"

#include <QHash>
#include <QLabel>
#include <QSet>
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace {
// Descendant sets follow at most this many passes, container walks this many steps, and the
// loop checks of the repair and the ancestor test this many links.
constexpr int kVsNachfahrenPaesse = 21;
constexpr int kVsContainerSchritte = 10;
constexpr int kVsReparaturSchritte = 30;
constexpr int kVsVorfahrSchritte = 20;

bool VsGleich(const QString &A, const char *B) { return CompareText(A, QLatin1String(B)) == 0; }

// Section menus and headers take no part in nesting: AblageZiel, ElternZuordnen and
// ContainerUebernimmt skip them. The comparison is case-sensitive, unlike VsGleich.
bool VsMenueOderKopf(const TERPFieldLayout &L)
{
  return L.ControlType == QLatin1String("sektionsmenu") || L.ControlType == QLatin1String("kopfzeile");
}

// Blank text and "none" in any case both mean not anchored.
bool VsVerankert(const QString &AVerankerung)
{
  const QString V = AVerankerung.trimmed();
  return !V.isEmpty() && !VsGleich(V, "none");
}

// Reduces a reference to the lower-case key of its container, dropping the page: "Tabs1#2" gives
// "tabs1". Sets and maps in this unit use lower-case keys, so lookups must go through this form.
QString VsContainerSchluessel(const QString &ARef) { return TfrmDetailDesign::ContainerBezugLesen(ARef).Key.toLower(); }

// The chain check of the repair: from AKey along the container references in AMap; true when a
// key comes up a second time within the bound.
bool VsKetteSchleife(const QHash<QString, QString> &AMap, const QString &AKey)
{
  // The start key is entered first, so a chain that returns to it counts as a loop. The repeated
  // key may also lie further up: an object that merely hangs below a loop gives true as well.
  QSet<QString> gesehen;
  QString k = AKey.toLower();
  gesehen.insert(k);
  for (int schritt = 0; schritt < kVsReparaturSchritte; ++schritt) {
    const auto it = AMap.constFind(k);
    if (it == AMap.constEnd())
      return false;
    const QString c = VsContainerSchluessel(it.value());
    if (c.isEmpty())
      return false;
    if (gesehen.contains(c))
      return true;
    gesehen.insert(c);
    k = c;
  }
  return false;
}
} // namespace

// Splits a container reference. "Box1" is a plain key without a page; "Tabs1#2" gives key "Tabs1"
// and page 2. Text after the mark that is not a number gives page 0, still with MitSeite set.
TfrmDetailDesign::TContainerBezug TfrmDetailDesign::ContainerBezugLesen(const QString &ARef)
{
  TContainerBezug B;
  const int p = ARef.indexOf(QLatin1Char('#'));
  if (p < 0) {
    B.Key = ARef;
    return B;
  }
  B.Key = ARef.left(p);
  B.MitSeite = true;
  bool ok = false;
  // Nine characters at most are read, so the largest possible value, 999999999, still fits an int.
  const int n = ARef.mid(p + 1, 9).toInt(&ok);
  B.Seite = ok ? n : 0;
  return B;
}

bool TfrmDetailDesign::IstContainerArt(const QString &AArt) { return VsGleich(AArt, "groupbox") || VsGleich(AArt, "tabs"); }

// Returns a pointer into FItems itself, so writing through it changes the item's layout directly.
// Null and unknown controls give nullptr.
TERPFieldLayout *TfrmDetailDesign::ItemSchreibbar(QWidget *AControl)
{
  const int i = AControl ? FItemIndex.value(AControl, -1) : -1;
  return i < 0 ? nullptr : &FItems[size_t(i)].Layout;
}

// Maps lower-case keys to positions in FItems for the reference walks. Items without a control are
// left out, and of several items with the same key the first one wins.
QHash<QString, int> TfrmDetailDesign::SchluesselIndex() const
{
  QHash<QString, int> h;
  h.reserve(int(FItems.size()));
  for (int i = 0; i < int(FItems.size()); ++i)
    if (FItems[size_t(i)].Control && !h.contains(FItems[size_t(i)].Layout.Key.toLower()))
      h.insert(FItems[size_t(i)].Layout.Key.toLower(), i);
  return h;
}

// Collects contents at every depth by growing a set of keys: each pass adds the items whose
// container is already in the set, until a pass brings no new key. Items stored parent before
// child are found in one pass; in the reverse order each level needs a pass of its own.
QList<QWidget *> TfrmDetailDesign::Nachfahren(const QString &AKey) const
{
  QList<QWidget *> ergebnis;
  if (AKey.trimmed().isEmpty())
    return ergebnis;
  QSet<QString> menge{AKey.toLower()};
  std::vector<bool> drin(FItems.size(), false);
  for (int pass = 0; pass < kVsNachfahrenPaesse; ++pass) {
    bool neu = false;
    for (size_t i = 0; i < FItems.size(); ++i) {
      if (drin[i] || !FItems[i].Control || FItems[i].Layout.Parent.isEmpty())
        continue;
      if (menge.contains(VsContainerSchluessel(FItems[i].Layout.Parent))) {
        const QString k = FItems[i].Layout.Key.toLower();
        drin[i] = true;
        if (!menge.contains(k)) {
          menge.insert(k);
          neu = true;
        }
      }
    }
    if (!neu)
      break;
  }
  // Within a loop the start object can turn up as its own descendant. It is filtered out here, so
  // callers do not move or exclude it twice.
  const QString selbst = AKey.toLower();
  for (size_t i = 0; i < FItems.size(); ++i)
    if (drin[i] && FItems[i].Layout.Key.toLower() != selbst)
      ergebnis << FItems[i].Control.data();
  return ergebnis;
}

// Names the objects that go along with a dragged one: the full contents of a group box or tab
// control, and nothing for other objects.
QList<QWidget *> TfrmDetailDesign::Mitzieher(QObject *, QWidget *AControl) const
{
  const TERPFieldLayout *L = AControl ? ItemVon(AControl) : nullptr;
  if (!L || !IstContainerArt(L->ControlType))
    return {};
  return Nachfahren(L->Key);
}

bool TfrmDetailDesign::ObjektGesperrt(QObject *, QWidget *AControl) const
{
  if (!AControl)
    return false;
  // The two drop markers lie on the surface as controls too, and count as locked although they
  // have no layout entry.
  if (AControl == FZielRahmen || AControl == FZielReiter)
    return true;
  const TERPFieldLayout *L = ItemVon(AControl);
  return L && L->Gesperrt;
}

// Finds the innermost container under the centre of the object. Hidden containers, the object
// itself and its own contents are excluded, the last because dropping a box into its own child
// would close a loop. Without a hit AZiel stays empty and the result is false.
bool TfrmDetailDesign::AblageZiel(QWidget *AControl, QString &AZiel, QRectF &ARect) const
{
  AZiel.clear();
  ARect = QRectF();
  const TERPFieldLayout *L = AControl ? ItemVon(AControl) : nullptr;
  if (!L || VsMenueOderKopf(*L))
    return false;
  const QRectF eigen = TKivERPDesignSurface::ControlBounds(AControl);
  const QPointF mitte = eigen.center();
  QSet<QWidget *> innen;
  for (QWidget *w : Nachfahren(L->Key))
    innen.insert(w);
  qreal bestFlaeche = -1;
  for (const TItem &I : FItems) {
    QWidget *c = I.Control.data();
    if (!c || c == AControl || c->isHidden() || !IstContainerArt(I.Layout.ControlType) || innen.contains(c))
      continue;
    QRectF r = TKivERPDesignSurface::ControlBounds(c);
    const bool reiter = VsGleich(I.Layout.ControlType, "tabs");
    // The tab header strip is cut off, so a centre lying over the tabs themselves is not a drop
    // onto the page.
    if (reiter)
      r.setTop(r.top() + ReiterKopfHoehe(I.Layout));
    // The edges count as inside, as a point on a box's border lies on the box.
    if (mitte.x() < r.left() || mitte.x() > r.right() || mitte.y() < r.top() || mitte.y() > r.bottom())
      continue;
    // A container narrower or lower than the object is no target, even with the centre inside it.
    if (r.width() < eigen.width() || r.height() < eigen.height())
      continue;
    const qreal f = r.width() * r.height();
    // The smallest area wins: with a box of 400 x 300 (120000) around one of 200 x 100 (20000),
    // the inner one is chosen. On equal areas the first found stays.
    if (bestFlaeche >= 0 && f >= bestFlaeche)
      continue;
    bestFlaeche = f;
    ARect = r;
    // For tab controls the target includes the page now showing, for example "Tabs1#0".
    AZiel = reiter ? I.Layout.Key + QLatin1Char('#') + QString::number(AktiveSeite(I.Layout.Key)) : I.Layout.Key;
  }
  return bestFlaeche >= 0;
}

// Places one marker over the inner area of the target and, for a tab page, a second one over its
// tab. An empty target, or one without a usable inner area, hides both.
void TfrmDetailDesign::AblageZielZeigen(const QString &AZiel)
{
  if (!FZielRahmen || !FZielReiter)
    return;
  QRectF innen;
  if (AZiel.isEmpty() || !Innenflaeche(AZiel, innen)) {
    FZielRahmen->hide();
    FZielReiter->hide();
    return;
  }
  TKivERPDesignSurface::SetControlBounds(FZielRahmen, innen);
  FZielRahmen->show();
  FZielRahmen->raise();
  FZielReiter->hide();
  const TContainerBezug B = ContainerBezugLesen(AZiel);
  if (!B.MitSeite)
    return;
  QWidget *reiter = ControlVon(B.Key);
  if (!reiter)
    return;
  for (QObject *k : reiter->children()) {
    auto *w = qobject_cast<QWidget *>(k);
    if (w && CompareText(w->property("kivTag").toString(), AZiel) == 0) {
      const QRectF r = TKivERPDesignSurface::ControlBounds(reiter);
      // The tab's geometry is relative to the tab control, while the marker lies on the surface,
      // so the control's position is added.
      TKivERPDesignSurface::SetControlBounds(FZielReiter, QRectF(r.topLeft() + QPointF(w->geometry().topLeft()), QSizeF(w->size())));
      FZielReiter->show();
      FZielReiter->raise();
      return;
    }
  }
}

void TfrmDetailDesign::ElternZuordnen()
{
  for (int s = 0; s < FSurface->SelectionCount(); ++s) {
    QWidget *c = FSurface->Selection(s);
    TERPFieldLayout *L = ItemSchreibbar(c);
    if (!L || VsMenueOderKopf(*L))
      continue;
    QString ziel;
    QRectF r;
    // The result is not needed: without a target ziel is empty, and that is exactly the new
    // reference of an object lying on the bare mask.
    AblageZiel(c, ziel, r);
    if (CompareText(ziel, L->Parent) == 0)
      continue;
    // Leaving every container: an anchoring inside the container means nothing on the mask.
    if (!L->Parent.isEmpty() && ziel.isEmpty() && VsVerankert(L->Verankerung)) {
      L->Verankerung = QStringLiteral("none");
      if (Align(c) != TAlignLayout::None)
        SetAlign(c, TAlignLayout::None, AlignMargins(c));
    }
    L->Parent = ziel;
  }
}

// The counterpart to ElternZuordnen: a container that was moved or resized takes in the objects
// now lying inside it. For a tab control they go onto the active page.
void TfrmDetailDesign::ContainerUebernimmt(QWidget *AControl)
{
  const TERPFieldLayout *C = AControl ? ItemVon(AControl) : nullptr;
  if (!C || !IstContainerArt(C->ControlType))
    return;
  const QString ziel = VsGleich(C->ControlType, "tabs") ? C->Key + QLatin1Char('#') + QString::number(AktiveSeite(C->Key)) : C->Key;
  QRectF innen;
  if (!Innenflaeche(ziel, innen))
    return;
  QSet<QWidget *> ausgenommen;
  for (QWidget *w : Nachfahren(C->Key))
    ausgenommen.insert(w);
  const QString eltern = C->Parent;
  const QString containerKey = C->Key;
  // An object may stick out by up to 2 units per side and still be taken in, but its centre must
  // lie within the inner area proper.
  const QRectF weit = innen.adjusted(-2, -2, 2, 2);
  for (TItem &I : FItems) {
    QWidget *w = I.Control.data();
    if (!w || w == AControl || w->isHidden() || VsMenueOderKopf(I.Layout) || ausgenommen.contains(w))
      continue;
    // Only objects with the same parent as the container are taken. What lies deeper keeps its
    // reference and comes along through its own container. Objects that enclose the container are
    // ruled out, as adopting one would make a loop.
    if (CompareText(I.Layout.Parent, eltern) != 0 || IstVorfahr(I.Layout.Key, eltern))
      continue;
    const QRectF r = TKivERPDesignSurface::ControlBounds(w);
    const QPointF m = r.center();
    if (m.x() < innen.left() || m.x() > innen.right() || m.y() < innen.top() || m.y() > innen.bottom())
      continue;
    if (r.left() < weit.left() || r.top() < weit.top() || r.right() > weit.right() || r.bottom() > weit.bottom())
      continue;
    if (CompareText(I.Layout.Key, containerKey) == 0)
      continue;
    I.Layout.Parent = ziel;
  }
  HierarchieReparieren();
}

// Tells whether AKey appears on the chain starting at the reference AParent, that container
// included. An empty key or a reference to an unknown object gives false.
bool TfrmDetailDesign::IstVorfahr(const QString &AKey, const QString &AParent) const
{
  const QString k = AKey.toLower();
  if (k.isEmpty())
    return false;
  const QHash<QString, int> index = SchluesselIndex();
  QString c = VsContainerSchluessel(AParent);
  for (int schritt = 0; schritt < kVsVorfahrSchritte && !c.isEmpty(); ++schritt) {
    if (c == k)
      return true;
    const int i = index.value(c, -1);
    if (i < 0)
      return false;
    c = VsContainerSchluessel(FItems[size_t(i)].Layout.Parent);
  }
  return false;
}

// Brings the stacking order in line with the nesting, so that a container does not cover its own
// contents. The depth is the number of references up to the mask: an object in a box on a tab page
// has depth 2.
void TfrmDetailDesign::EbenenNachTiefe()
{
  if (!FSurface)
    return;
  const QHash<QString, int> index = SchluesselIndex();
  QHash<QWidget *, int> tiefe;
  int maxTiefe = 0;
  for (const TItem &I : FItems) {
    if (!I.Control)
      continue;
    int t = 0;
    QString c = VsContainerSchluessel(I.Layout.Parent);
    for (int schritt = 0; schritt < kVsContainerSchritte && !c.isEmpty(); ++schritt) {
      ++t;
      const int i = index.value(c, -1);
      // An unknown container still counts as one level, so an object with a dangling reference is
      // stacked with the nested ones.
      if (i < 0)
        break;
      c = VsContainerSchluessel(FItems[size_t(i)].Layout.Parent);
    }
    tiefe.insert(I.Control.data(), t);
    maxTiefe = std::max(maxTiefe, t);
  }
  if (maxTiefe > 0) {
    // Raising depth by depth in the current order gives: every child of depth 0 (and every
    // other child) in its order, then the nested ones sorted stably by depth. Only the children
    // from the first one out of that place on are raised: each raise costs a walk of the list,
    // and after the first modification most surfaces are already in order.
    QList<QWidget *> jetzt, flach, kinder;
    for (QObject *o : FSurface->children())
      if (auto *w = qobject_cast<QWidget *>(o); w && w != FZielRahmen && w != FZielReiter) {
        jetzt << w;
        (tiefe.value(w, 0) > 0 ? kinder : flach) << w;
      }
    std::stable_sort(kinder.begin(), kinder.end(), [&tiefe](QWidget *a, QWidget *b) { return tiefe.value(a) < tiefe.value(b); });
    const QList<QWidget *> soll = flach + kinder;
    qsizetype gleich = 0;
    while (gleich < soll.size() && soll[gleich] == jetzt[gleich])
      ++gleich;
    // Children of depth 0 are not raised themselves: their mutual order is already right, and they
    // end up below once the nested ones have been raised.
    for (qsizetype i = std::max(gleich, flach.size()); i < soll.size(); ++i)
      soll[i]->raise();
  }
  // The markers come last so that they stay above the objects just raised.
  if (FZielRahmen)
    FZielRahmen->raise();
  if (FZielReiter)
    FZielReiter->raise();
}

// Cuts loops first among the surface items, with a hint for each cut, then silently in the working
// layout FDesign. An object whose link is cut lies on the mask again.
void TfrmDetailDesign::HierarchieReparieren()
{
  QHash<QString, QString> map;
  for (const TItem &I : FItems)
    if (I.Control)
      map.insert(I.Layout.Key.toLower(), I.Layout.Parent);
  QList<QWidget *> liste;
  for (const TItem &I : FItems)
    if (I.Control && !I.Layout.Parent.isEmpty() && VsKetteSchleife(map, I.Layout.Key))
      liste << I.Control.data();
  for (QWidget *w : liste) {
    TERPFieldLayout *L = ItemSchreibbar(w);
    if (!L)
      continue;
    const QString k = L->Key.toLower();
    // Each candidate is checked again, because an earlier cut may have opened its loop. With A in
    // B and B in A both are candidates; A is released, and B then stays in A.
    map.insert(k, L->Parent);
    if (!VsKetteSchleife(map, k))
      continue;
    L->Parent.clear();
    map.insert(k, QString());
    Hinweisen(ERPTextFmt("Hierarchie repariert: \"%s\" lag in einem eigenen Unterobjekt.", {L->Key}));
  }
  map.clear();
  for (const TERPFieldLayout &l : FDesign)
    map.insert(l.Key.toLower(), l.Parent);
  for (TERPFieldLayout &l : FDesign) {
    if (l.Parent.isEmpty() || !VsKetteSchleife(map, l.Key))
      continue;
    l.Parent.clear();
    map.insert(l.Key.toLower(), QString());
  }
}

void TfrmDetailDesign::FlaecheGeaendert()
{
  // Building the surface places controls, which the surface reports as modifications.
  if (FLaedt)
    return;
  QWidget *sel = FSurface->SelectedControl();
  if (sel && sel == FDownPanel)
    FDownPanelPos = TKivERPDesignSurface::ControlBounds(sel).topLeft();
  AblageZielZeigen(QString());
  // The order matters: ContainerUebernimmt compares with the container's own parent, so that must
  // be settled first. Repair comes before the steps that walk the references, and the layout is
  // recorded only after everything has its place.
  ElternZuordnen();
  for (int s = 0; s < FSurface->SelectionCount(); ++s)
    ContainerUebernimmt(FSurface->Selection(s));
  HierarchieReparieren();
  VerankerteAnordnen();
  EbenenNachTiefe();
  SeitenSichtbarkeit();
  if (TERPFieldLayout *L = ItemSchreibbar(sel); L && L->ControlType == QLatin1String("kopfzeile")) {
    const QRectF r = TKivERPDesignSurface::ControlBounds(sel);
    // Differences up to half a unit are ignored. A header dragged from 40 to 10 is set to 24, and
    // that value goes into the layout.
    if (std::abs(r.height() - L->H) > 0.5) {
      // A header is never lower than its text row; its new height moves the content origin.
      const qreal h = std::max<qreal>(r.height(), 24);
      TKivERPDesignSurface::SetControlBounds(sel, QRectF(r.topLeft(), QSizeF(r.width(), h)));
      if (Align(sel) != TAlignLayout::None)
        Realign(FSurface);
      L->H = float(h);
    }
  }
  AenderungFesthalten();
  InspektorFuellen();
  FlaecheAnpassen();
}

// Computes the area left for contents, in surface coordinates. A group box at 100, 50 sized 200 x
// 100 without margins or padding gives left 102, top 72 (20 for the title plus 2), right 298 and
// bottom 148.
bool TfrmDetailDesign::Innenflaeche(const QString &ARef, QRectF &ARect) const
{
  ARect = QRectF();
  const TContainerBezug B = ContainerBezugLesen(ARef);
  QWidget *c = B.Key.isEmpty() ? nullptr : ControlVon(B.Key);
  const TERPFieldLayout *L = c ? ItemVon(c) : nullptr;
  if (!L)
    return false;
  const QRectF g = TKivERPDesignSurface::ControlBounds(c);
  qreal links = g.x() + L->MarL + L->PadL;
  qreal oben = g.y() + L->MarT + L->PadT;
  qreal rechts = g.x() + g.width() - L->MarR - L->PadR;
  qreal unten = g.y() + g.height() - L->MarB - L->PadB;
  if (VsGleich(L->ControlType, "tabs"))
    oben = g.y() + ReiterKopfHoehe(*L) + 2;
  else if (VsGleich(L->ControlType, "groupbox"))
    oben += 20;
  links += 2;
  oben += 2;
  rechts -= 2;
  unten -= 2;
  // More than 10 units must remain in both directions. Written as a negated comparison, the test
  // also turns away NaN.
  if (!(rechts - links > 10) || !(unten - oben > 10))
    return false;
  ARect = QRectF(QPointF(links, oben), QPointF(rechts, unten));
  return true;
}

// Fits anchored objects to the inner area of their container; objects directly on the mask are not
// touched. With an inner area from 102 to 298, a right-anchored object 50 wide starts at 248. An
// unknown anchoring word leaves the bounds as they are.
void TfrmDetailDesign::VerankerteAnordnen()
{
  if (!FSurface)
    return;
  QList<QWidget *> verankert;
  for (const TItem &I : FItems)
    if (I.Control && !I.Layout.Parent.isEmpty() && VsVerankert(I.Layout.Verankerung))
      verankert << I.Control.data();
  if (verankert.isEmpty())
    return;
  // Three passes let anchored containers inside anchored containers settle.
  for (int pass = 0; pass < 3; ++pass)
    for (QWidget *w : verankert) {
      const TERPFieldLayout *L = ItemVon(w);
      QRectF innen;
      if (!L || !Innenflaeche(L->Parent, innen))
        continue;
      // An alignment would compete with the bounds set below, so it is taken off first while its
      // margins are kept.
      if (Align(w) != TAlignLayout::None)
        SetAlign(w, TAlignLayout::None, AlignMargins(w));
      const QRectF alt = TKivERPDesignSurface::ControlBounds(w);
      QRectF neu = alt;
      const QString &a = L->Verankerung;
      if (VsGleich(a, "client"))
        neu = innen;
      else if (VsGleich(a, "left") || VsGleich(a, "links"))
        neu = QRectF(innen.left(), innen.top(), alt.width(), innen.height());
      else if (VsGleich(a, "right") || VsGleich(a, "rechts"))
        neu = QRectF(innen.right() - alt.width(), innen.top(), alt.width(), innen.height());
      else if (VsGleich(a, "top") || VsGleich(a, "oben"))
        neu = QRectF(innen.left(), innen.top(), innen.width(), alt.height());
      else if (VsGleich(a, "bottom") || VsGleich(a, "unten"))
        neu = QRectF(innen.left(), innen.bottom() - alt.height(), innen.width(), alt.height());
      // Unchanged objects are skipped, which makes the later passes cheap once the layout has
      // settled.
      if (neu != alt) {
        TKivERPDesignSurface::SetControlBounds(w, neu);
        VorschauAktualisieren(w);
      }
    }
}

// Hides an object as soon as one tab page on its way up to the mask is not the active one, so
// contents of a box on a hidden page vanish with the box. A dangling reference ends the walk and
// hides nothing further.
void TfrmDetailDesign::SeitenSichtbarkeit()
{
  const QHash<QString, int> index = SchluesselIndex();
  for (const TItem &I : FItems) {
    QWidget *w = I.Control.data();
    if (!w)
      continue;
    bool verborgen = false;
    QString ref = I.Layout.Parent;
    for (int schritt = 0; schritt < kVsContainerSchritte && !ref.isEmpty(); ++schritt) {
      const TContainerBezug B = ContainerBezugLesen(ref);
      const int i = index.value(B.Key.toLower(), -1);
      if (i < 0)
        break;
      if (B.MitSeite && B.Seite != AktiveSeite(B.Key))
        verborgen = true;
      ref = FItems[size_t(i)].Layout.Parent;
    }
    // isHidden reports the control's own state; isVisible would also be false while the surface
    // itself is not shown.
    if (w->isHidden() != verborgen)
      w->setVisible(!verborgen);
  }
}

// Gives an object a new parent in the working layout FDesign, takes its contents along, then
// rebuilds the surface and selects the object. An empty AParent puts it on the mask. It returns
// false for an empty or unknown key, for the object itself as target and for a target among its
// own contents.
bool TfrmDetailDesign::ObjektUmhaengen(const QString &ASektion, const QString &AKey, const QString &AParent)
{
  const QString zielKey = ContainerBezugLesen(AParent).Key;
  if (AKey.trimmed().isEmpty() || CompareText(AKey, AParent) == 0 || CompareText(AKey, zielKey) == 0)
    return false;
  FlaecheUebernehmen();
  int pos = -1;
  // An empty section matches every section; the first object with the key is taken.
  for (int i = 0; i < FDesign.size() && pos < 0; ++i)
    if (CompareText(FDesign[i].Key, AKey) == 0 && (ASektion.isEmpty() || CompareText(FDesign[i].Sektion, ASektion) == 0))
      pos = i;
  if (pos < 0)
    return false;
  // The object and its descendants over the whole working layout.
  QSet<QString> menge{AKey.toLower()};
  std::vector<bool> drin(size_t(FDesign.size()), false);
  drin[size_t(pos)] = true;
  for (int pass = 0; pass < kVsNachfahrenPaesse; ++pass) {
    bool neu = false;
    for (int i = 0; i < FDesign.size(); ++i)
      if (!drin[size_t(i)] && !FDesign[i].Parent.isEmpty() && menge.contains(VsContainerSchluessel(FDesign[i].Parent))) {
        drin[size_t(i)] = true;
        menge.insert(FDesign[i].Key.toLower());
        neu = true;
      }
    if (!neu)
      break;
  }
  if (!zielKey.isEmpty() && menge.contains(zielKey.toLower())) {
    Hinweisen(ERPText("Ein Objekt kann nicht in eines seiner eigenen Unterobjekte gehängt werden."));
    return false;
  }
  TERPFieldLayout &o = FDesign[pos];
  const float altX = o.X, altY = o.Y;
  o.Parent = AParent;
  if (!AParent.isEmpty()) {
    // The container is looked up in the working layout, so one of another section counts too.
    int ci = -1;
    for (int i = 0; i < FDesign.size() && ci < 0; ++i)
      if (i != pos && CompareText(FDesign[i].Key, zielKey) == 0)
        ci = i;
    if (ci >= 0) {
      const TERPFieldLayout &C = FDesign[ci];
      // An object outside the new container is placed near its top left corner. For a group box at
      // 100, 50, an object at 10, 10 moves to 112, 74. One that already starts inside keeps its
      // position.
      const qreal kopf = VsGleich(C.ControlType, "tabs") ? ReiterKopfHoehe(C) + 6 : 24;
      const qreal cx = C.X, cy = C.Y;
      if (o.X < cx || o.Y < cy + kopf || o.X > cx + C.W - 20 || o.Y > cy + C.H - 10) {
        o.X = float(cx + 12);
        o.Y = float(cy + kopf);
      }
      o.Sektion = C.Sektion;
    }
  }
  const float dx = o.X - altX, dy = o.Y - altY;
  const QString sektion = o.Sektion;
  // Contents shift by the same distance, 102 and 64 in that example, so their place relative to
  // the object stays the same; they also follow it into the container's section.
  for (int i = 0; i < FDesign.size(); ++i)
    if (drin[size_t(i)] && i != pos) {
      FDesign[i].X += dx;
      FDesign[i].Y += dy;
      FDesign[i].Sektion = sektion;
    }
  FlaecheAufbauen();
  if (QWidget *w = ControlVon(AKey))
    FSurface->SetSelectedControl(w);
  BaumAufbauen();
  AenderungFesthalten();
  return true;
}

// Moves the object up by one level, into whatever holds its present container. If that container
// lies on the mask or cannot be found, the object goes to the mask.
void TfrmDetailDesign::AusContainerLoesenClick(const QString &AKey)
{
  QWidget *w = ControlVon(AKey);
  const TERPFieldLayout *L = w ? ItemVon(w) : nullptr;
  if (!L || L->Parent.isEmpty())
    return;
  QString neu;
  if (QWidget *c = ControlVon(ContainerBezugLesen(L->Parent).Key))
    if (const TERPFieldLayout *C = ItemVon(c))
      neu = C->Parent;
  ObjektUmhaengen(L->Sektion, L->Key, neu);
}

void TfrmDetailDesign::InhaltVerschieben(const QString &AKey, qreal dx, qreal dy)
{
  if (AKey.trimmed().isEmpty() || (dx == 0 && dy == 0))
    return;
  for (QWidget *w : Nachfahren(AKey)) {
    const TERPFieldLayout *L = ItemVon(w);
    // Anchored objects are left out, since VerankerteAnordnen derives their bounds from the
    // container. Nachfahren already covers every depth, so a single shift per object is enough.
    if (!L || VsVerankert(L->Verankerung))
      continue;
    TKivERPDesignSurface::SetControlBounds(w, TKivERPDesignSurface::ControlBounds(w).translated(dx, dy));
  }
}

void TfrmDetailDesign::ObjektWaehlen(const QString &ASektion, const QString &AKey)
{
  if (!ASektion.isEmpty() && CompareText(ASektion, FAktiveSektion) != 0)
    SektionZeigen(ASektion);
  FSeiteGewaehlt.clear();
  QWidget *w = ControlVon(AKey);
  if (!w)
    return;
  QString beschreibung;
  // Pages around the object are switched before it is selected; otherwise the selection could fall
  // on a hidden control.
  ObjektFreilegen(w, beschreibung);
  // If the object is already the sole selection, the inspector and tree are refreshed directly:
  // the chosen page or the active tab may have changed although the selection did not.
  if (FSurface->SelectedControl() == w && FSurface->SelectionCount() == 1) {
    InspektorFuellen();
    BaumAufbauen();
  } else {
    FSurface->SetSelectedControl(w);
  }
}

// Walks from the object outwards, activates each tab page it lies on and describes the path,
// innermost container first. Without a caption a group takes the caption of the column bound to
// it, and failing that the field name.
void TfrmDetailDesign::ObjektFreilegen(QWidget *AControl, QString &ABeschreibung)
{
  ABeschreibung.clear();
  const TERPFieldLayout *L = AControl ? ItemVon(AControl) : nullptr;
  if (!L)
    return;
  QStringList teile;
  bool umgeschaltet = false;
  QString ref = L->Parent;
  for (int schritt = 0; schritt < kVsContainerSchritte && !ref.isEmpty(); ++schritt) {
    const TContainerBezug B = ContainerBezugLesen(ref);
    QWidget *c = ControlVon(B.Key);
    const TERPFieldLayout *C = c ? ItemVon(c) : nullptr;
    if (!C)
      break;
    if (!B.MitSeite) {
      QString titel = C->Caption;
      if (titel.isEmpty())
        for (const TERPColumnDef &col : FDef.Columns)
          if (CompareText(col.Key, C->Feld) == 0) {
            titel = col.Caption;
            break;
          }
      if (titel.isEmpty())
        titel = C->Feld;
      teile << ERPTextFmt("Gruppe \"%s\"", {titel});
    } else {
      teile << ERPTextFmt("Reiter \"%s\", Seite \"%s\"", {C->Caption, SeitenTitel(*C, B.Seite)});
      if (B.Seite != AktiveSeite(C->Key)) {
        SetAktiveSeite(C->Key, B.Seite);
        VorschauAktualisieren(c);
        umgeschaltet = true;
      }
    }
    ref = C->Parent;
  }
  ABeschreibung = teile.join(QLatin1Char(' ') + ERPText("in") + QLatin1Char(' '));
  // Visibility is worked out once after the walk, when all pages on the path are set.
  if (umgeschaltet) {
    SeitenSichtbarkeit();
    FSurface->update();
  }
}

// Goes up one step per call: from a chosen menu section to the menu, from a chosen page to its tab
// control, from an object to its page or group box, and finally to no selection at all.
void TfrmDetailDesign::AuswahlEbeneHoch()
{
  QWidget *ziel = InspektorZielObjekt();
  const TERPFieldLayout *L = ziel ? ItemVon(ziel) : nullptr;
  if (L && !FMenuSektion.isEmpty() && L->ControlType == QLatin1String("sektionsmenu")) {
    FMenuSektion.clear();
    InspektorFuellen();
    BaumAufbauen();
    return;
  }
  if (L && SeiteGewaehltVon(*L)) {
    FSeiteGewaehlt.clear();
    InspektorFuellen();
    BaumAufbauen();
    return;
  }
  if (L && L->Parent.contains(QLatin1Char('#'))) {
    SeiteWaehlen(L->Sektion, L->Parent);
    return;
  }
  // References with a page were dealt with above, so the parent here is a plain key and can be
  // looked up directly. If the container is not found, the selection is cleared below.
  if (L && !L->Parent.isEmpty()) {
    if (QWidget *c = ControlVon(L->Parent)) {
      ObjektWaehlen(ItemVon(c)->Sektion, ItemVon(c)->Key);
      return;
    }
  }
  FSeiteGewaehlt.clear();
  FSurface->ClearSelection();
  InspektorFuellen();
  BaumAufbauen();
}
