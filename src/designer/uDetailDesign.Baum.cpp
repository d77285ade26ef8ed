// The object tree of the mask designer: the mask, its sections, the objects nested by container
// and the pages of tab objects. It follows the surface's selection, selects what a node stands
// for, lets an object node be dragged onto a container, a page or a section, and offers the
// object commands in its context menu. It is rebuilt only when the design's signature changes.
#include "designer/uDetailDesign.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/uERPDialog.h"
#include "designer/uObjektInspektor.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/toolbar/kivToolBar.Bar.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Data role holding each node's tag, the text by which the tree knows what a node stands for:
// "SEK|section", "EL|section|key" or "TAB|section|key#page", with pages counted from 0. The root
// node gets no tag, and an object outside the sections has an empty middle part, as in "EL||key",
// so splitting at the bar still yields three parts.
constexpr int kBaumTagRolle = Qt::UserRole + 1;

bool BaumGleich(const QString &A, const QString &B) { return CompareText(A, B) == 0; }

// A null item gives an empty tag, the same as the root node, so callers can pass the result of
// itemAt without testing it first.
QString BaumTag(const QTreeWidgetItem *AItem) { return AItem ? AItem->data(0, kBaumTagRolle).toString() : QString(); }

// Hands the tree view's mouse events to the designer; the view keeps its own handling too.
class TBaumMausFilter : public QObject {
public:
  TBaumMausFilter(QObject *AParent, std::function<void(QEvent::Type, QMouseEvent *)> AAktion)
      : QObject(AParent), FAktion(std::move(AAktion))
  {
  }

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override
  {
    const QEvent::Type t = AEvent->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)
      FAktion(t, static_cast<QMouseEvent *>(AEvent));
    // Returning false passes the event on, so the view still selects and expands after the
    // designer has reacted. The designer therefore sees each press before the view does.
    return false;
  }

private:
  std::function<void(QEvent::Type, QMouseEvent *)> FAktion;
};

} // namespace

// Condenses what the tree shows of the design into one string, one line per object, which
// BaumAufbauen compares with the last one. A value left out here can change without the tree being
// rebuilt, so whatever a node starts to display has to be added.
QString BaumSignatur(const TERPFieldLayoutArray &ALayout)
{
  QStringList zeilen;
  zeilen.reserve(ALayout.size());
  for (const TERPFieldLayout &L : ALayout) {
    QString z = L.Sektion + QLatin1Char('/') + L.Key + QLatin1Char('/') + L.ControlType + QLatin1Char('/') + L.Parent +
                QLatin1Char('/') + L.Caption;
    // The page nodes under a tab object are made from its page list, so its options count here.
    // For other objects a change of options leaves the signature as it is.
    if (BaumGleich(L.ControlType, QStringLiteral("tabs")))
      z += QLatin1Char('/') + L.Optionen;
    if (!L.GridModul.isEmpty())
      z += QLatin1Char('/') + L.GridModul + QLatin1Char('/') + L.Rolle;
    zeilen << z;
  }
  // Ordinal by UTF-16 code unit, never by locale: the stacking order alone changes nothing.
  std::sort(zeilen.begin(), zeilen.end(), [](const QString &A, const QString &B) { return A < B; });
  return zeilen.join(QLatin1Char('\n'));
}

QWidget *TfrmDetailDesign::StrukturErzeugen()
{
  FStruktur = new QWidget(this);
  FStruktur->setObjectName(QStringLiteral("struktur"));
  FStruktur->resize(240, 380);
  auto *lay = new QVBoxLayout(FStruktur);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto *leiste = new kivToolBar::TkivToolBar(FStruktur);
  leiste->setObjectName(QStringLiteral("tbBaum"));
  leiste->setFixedHeight(30);
  // The German caption serves twice: translated as the hint and untranslated as the object name,
  // which so stays the same in every language.
  const auto knopf = [&](const char *AHinweis, const char *AGlyph, std::function<void()> AAktion) {
    kivToolBar::TkivToolButton *k =
        leiste->AddButton(QString(), ERPText(QString::fromUtf8(AHinweis)), [AAktion](QObject *) { AAktion(); });
    k->setObjectName(QString::fromUtf8(AHinweis));
    KnopfGlyphSetzen(k, QString::fromLatin1(AGlyph));
  };
  knopf("In den Vordergrund", "arrow_export_up", [this] { VordergrundClick(); });
  knopf("In den Hintergrund", "arrow_import", [this] { HintergrundClick(); });
  leiste->AddSeparator();
  knopf("Löschen", "bin_full", [this] { AuswahlLoeschen(); });
  lay->addWidget(leiste);
  FBaum = new QTreeWidget(FStruktur);
  FBaum->setObjectName(QStringLiteral("baum"));
  FBaum->setHeaderHidden(true);
  FBaum->setColumnCount(1);
  FBaum->setSelectionMode(QAbstractItemView::SingleSelection);
  lay->addWidget(FBaum, 1);
  QObject::connect(FBaum, &QTreeWidget::itemSelectionChanged, this, [this] { BaumGewaehlt(); });
  // Mouse events of an item view arrive at its viewport, and itemAt expects viewport coordinates,
  // so the filter sits there and not on the tree itself. The tree owns the filter, which goes when
  // the tree goes. Global positions are passed on for the drag distance and the menu.
  FBaum->viewport()->installEventFilter(new TBaumMausFilter(FBaum, [this](QEvent::Type T, QMouseEvent *E) {
    QTreeWidgetItem *item = FBaum->itemAt(E->position().toPoint());
    if (T == QEvent::MouseButtonPress)
      BaumMausRunter(item, E->button(), E->globalPosition().toPoint());
    else if (T == QEvent::MouseMove)
      BaumMausBewegt(item, E->buttons(), E->globalPosition().toPoint());
    else
      BaumMausHoch(item);
  }));
  BaumMenueErzeugen();
  return FStruktur;
}

// Brings the tree in line with FDesign. With an unchanged signature only the selection is updated;
// otherwise all nodes are deleted and built anew, so no item pointer may be kept across this call.
void TfrmDetailDesign::BaumAufbauen()
{
  if (!FBaum)
    return;
  const QString sig = BaumSignatur(FDesign);
  if (sig == FBaumSig) {
    BaumAuswahlZeigen();
    return;
  }
  FBaumSig = sig;
  // Clearing and refilling changes the current item; while this flag is set, BaumGewaehlt ignores
  // that and does not select anything in the designer.
  FSuppressBaum = true;
  QSet<QString> zu;
  // Remembers the collapsed nodes by tag, since the items themselves are about to be deleted. The
  // untagged root is left out and so comes back expanded after each rebuild.
  for (QTreeWidgetItemIterator it(FBaum); *it; ++it)
    if ((*it)->childCount() > 0 && !(*it)->isExpanded() && !BaumTag(*it).isEmpty())
      zu.insert(BaumTag(*it).toLower());
  FBaum->setUpdatesEnabled(false);
  FBaum->clear();
  // These pointers refer to items that clear() has just deleted. Resetting them together with the
  // key and the flag also ends a drag that was under way.
  FBaumZiel = nullptr;
  FBaumZiehItem = nullptr;
  FBaumZiehKey.clear();
  FBaumZieht = false;

  const auto knoten = [](QTreeWidgetItem *AEltern, const QString &AText, const QString &ATag) {
    auto *k = new QTreeWidgetItem(AEltern, QStringList{AText});
    k->setData(0, kBaumTagRolle, ATag);
    return k;
  };
  auto *wurzel = new QTreeWidgetItem(FBaum, QStringList{FDef.Caption});
  // Objects without a section hang directly under the root. Entries of type "sektion" and "dialog"
  // describe the section or the mask itself and get no object node.
  for (const TERPFieldLayout &L : FDesign)
    if (L.Sektion.isEmpty() && !BaumGleich(L.ControlType, QStringLiteral("sektion")) &&
        !BaumGleich(L.ControlType, QStringLiteral("dialog")))
      knoten(wurzel, ObjektTitel(L), QStringLiteral("EL||") + L.Key);

  for (const QString &sektion : FSektionen) {
    QTreeWidgetItem *sek = knoten(wurzel, sektion, QStringLiteral("SEK|") + sektion);
    QVector<int> offen;
    for (int i = 0; i < FDesign.size(); ++i)
      if (BaumGleich(FDesign[i].Sektion, sektion) && !BaumGleich(FDesign[i].ControlType, QStringLiteral("sektion")))
        offen << i;
    // Maps a container reference to its node: a plain key for an object, "key#0", "key#1" and so
    // on for the pages of a tab object. These are the forms in which Parent names a container.
    QHash<QString, QTreeWidgetItem *> register_;
    // Adds an object's node and registers it as a possible parent. A tab object with two pages and
    // the key T registers T, T#0 and T#1, so children of either page can be hung below it
    // afterwards.
    const auto eintragen = [&](const TERPFieldLayout &L, QTreeWidgetItem *AEltern) {
      QTreeWidgetItem *k = knoten(AEltern, ObjektTitel(L), QStringLiteral("EL|") + sektion + QLatin1Char('|') + L.Key);
      register_.insert(L.Key, k);
      if (BaumGleich(L.ControlType, QStringLiteral("tabs"))) {
        const QStringList seiten = SeitenListe(L);
        for (int s = 0; s < seiten.size(); ++s) {
          const QString ref = L.Key + QLatin1Char('#') + QString::number(s);
          register_.insert(ref, knoten(k, seiten[s] + QStringLiteral("  [Page]"),
                                       QStringLiteral("TAB|") + sektion + QLatin1Char('|') + ref));
        }
      }
    };
    QVector<int> rest;
    for (int i : offen) {
      if (FDesign[i].Parent.isEmpty())
        eintragen(FDesign[i], sek);
      else
        rest << i;
    }
    // The design need not list containers before their content, so passes are repeated while at
    // least one object finds its parent. With C in B and B in A, listed as C, B, A: A is already
    // placed, the first pass places B, the second C. A pass without progress ends the loop, which
    // also stops at parents that refer to each other in a circle.
    for (bool weiter = true; weiter && !rest.isEmpty();) {
      weiter = false;
      QVector<int> noch;
      for (int i : rest) {
        if (QTreeWidgetItem *e = register_.value(FDesign[i].Parent)) {
          eintragen(FDesign[i], e);
          weiter = true;
        } else {
          noch << i;
        }
      }
      rest = noch;
    }
    // What is left names a parent that does not exist in this section or belongs to a circle. It
    // is shown directly under the section, so it can still be selected and dragged elsewhere.
    for (int i : rest)
      knoten(sek, ObjektTitel(FDesign[i]), QStringLiteral("EL|") + sektion + QLatin1Char('|') + FDesign[i].Key);
  }
  FBaum->expandAll();
  // Expanding everything first and then closing the remembered nodes means that new nodes appear
  // open, while those the user had closed stay closed.
  for (QTreeWidgetItemIterator it(FBaum); *it; ++it)
    if (zu.contains(BaumTag(*it).toLower()))
      (*it)->setExpanded(false);
  FBaum->setUpdatesEnabled(true);
  FSuppressBaum = false;
  ObjektListeFuellen();
  BaumAuswahlZeigen();
}

// Moves the tree's current item to the object or page selected in the designer, without sending
// that selection back.
void TfrmDetailDesign::BaumAuswahlZeigen()
{
  if (!FBaum || FBaum->topLevelItemCount() == 0)
    return;
  QString soll;
  QWidget *ziel = InspektorZielObjekt();
  if (const TERPFieldLayout *L = ziel ? ItemVon(ziel) : nullptr) {
    // A chosen page takes precedence over its tab object, but only if it belongs to the object
    // that is now the target; a page left over from another tab object is passed over.
    if (!FSeiteGewaehlt.isEmpty() && SeiteGewaehltVon(*L))
      soll = QStringLiteral("TAB|") + L->Sektion + QLatin1Char('|') + FSeiteGewaehlt;
    else
      soll = QStringLiteral("EL|") + L->Sektion + QLatin1Char('|') + L->Key;
  }
  // With no object selected the root is marked. If a tag is wanted but no node carries it, the
  // current item stays where it was.
  QTreeWidgetItem *treffer = soll.isEmpty() ? FBaum->topLevelItem(0) : nullptr;
  for (QTreeWidgetItemIterator it(FBaum); *it && !treffer; ++it)
    if (BaumGleich(BaumTag(*it), soll))
      treffer = *it;
  if (!treffer || FBaum->currentItem() == treffer)
    return;
  // The earlier value is put back instead of false, because the caller may have set the flag
  // itself and still rely on it.
  const bool alt = FSuppressBaum;
  FSuppressBaum = true;
  FBaum->setCurrentItem(treffer);
  FSuppressBaum = alt;
}

// The way from the tree to the designer: a section node switches the section box, a page node
// selects the page, an object node the object. The root has no tag and so changes nothing.
void TfrmDetailDesign::BaumGewaehlt()
{
  if (FSuppressBaum || !FBaum)
    return;
  const QString tag = BaumTag(FBaum->currentItem());
  const QStringList f = tag.split(QLatin1Char('|'));
  if (tag.startsWith(QLatin1String("SEK|"))) {
    // The text after the four characters "SEK|" is looked up as a whole, ignoring case. A section
    // missing from the box gives -1 and leaves the choice alone.
    const int i = FCboSektion->findText(tag.mid(4), Qt::MatchFixedString);
    if (i >= 0)
      FCboSektion->setCurrentIndex(i);
  } else if (tag.startsWith(QLatin1String("TAB|")) && f.size() >= 3 && f[2].contains(QLatin1Char('#'))) {
    SeiteWaehlen(f[1], f[2]);
  } else if (tag.startsWith(QLatin1String("EL|")) && f.size() >= 3) {
    ObjektWaehlen(f[1], f[2]);
  }
}

// Each press first discards what an earlier drag may have left behind. The right button selects
// the node and opens its menu; the left one only notes an object as a drag candidate, since pages
// and sections cannot be dragged.
void TfrmDetailDesign::BaumMausRunter(QTreeWidgetItem *AItem, Qt::MouseButton AButton, const QPoint &AGlobal)
{
  FBaumZiehKey.clear();
  FBaumZiehItem = nullptr;
  FBaumZieht = false;
  FBaumZiel = nullptr;
  if (!AItem)
    return;
  if (AButton == Qt::RightButton) {
    // Done without the suppress flag, so that a change of node also selects the object in the
    // designer before the menu opens.
    FBaum->setCurrentItem(AItem);
    BaumMenueZeigen(BaumTag(AItem), AGlobal);
  } else if (AButton == Qt::LeftButton && BaumTag(AItem).startsWith(QLatin1String("EL|"))) {
    FBaumZiehKey = BaumTag(AItem);
    FBaumZiehItem = AItem;
    FBaumZiehStart = AGlobal;
  }
}

// A press becomes a drag only once the pointer has moved more than 6 pixels along one axis: an
// offset of 6 and 6 is still a click, 7 and 0 starts the drag. After that each move updates the
// marked target.
void TfrmDetailDesign::BaumMausBewegt(QTreeWidgetItem *AItem, Qt::MouseButtons AButtons, const QPoint &AGlobal)
{
  if (FBaumZiehKey.isEmpty() || !(AButtons & Qt::LeftButton))
    return;
  if (!FBaumZieht) {
    if (std::abs(AGlobal.x() - FBaumZiehStart.x()) <= 6 && std::abs(AGlobal.y() - FBaumZiehStart.y()) <= 6)
      return;
    FBaumZieht = true;
    FBaum->setCursor(Qt::DragMoveCursor);
    Hinweisen(ERPText(QStringLiteral("Objekt auf einen Container (Gruppenbox, Reiterseite) oder auf die Sektion ziehen.")));
  }
  BaumZielMarkieren(AItem);
}

// Shows the possible drop target by making it the tree's current item, and goes back to the
// dragged node where a drop makes no sense. The suppress flag keeps the designer's selection on
// the dragged object meanwhile.
void TfrmDetailDesign::BaumZielMarkieren(QTreeWidgetItem *AItem)
{
  const QString tag = BaumTag(AItem);
  const QStringList f = tag.split(QLatin1Char('|'));
  // Pages and sections are valid targets, and so are other objects that have a control on the
  // surface. The dragged node itself, the root and empty space are not.
  bool gueltig = AItem && tag != FBaumZiehKey &&
                 (tag.startsWith(QLatin1String("TAB|")) || tag.startsWith(QLatin1String("SEK|")) ||
                  (tag.startsWith(QLatin1String("EL|")) && f.size() >= 3 && ControlVon(f[2])));
  QTreeWidgetItem *ziel = gueltig ? AItem : nullptr;
  if (ziel == FBaumZiel)
    return;
  FBaumZiel = ziel;
  const bool alt = FSuppressBaum;
  FSuppressBaum = true;
  FBaum->setCurrentItem(ziel ? ziel : FBaumZiehItem);
  FSuppressBaum = alt;
}

void TfrmDetailDesign::BaumMausHoch(QTreeWidgetItem *AItem)
{
  if (FBaumZieht) {
    FBaum->unsetCursor();
    FBaumZiel = nullptr;
    FBaumZieht = false;
    // BaumAblegen still needs FBaumZiehKey, so the key is cleared only afterwards. The target's
    // tag is handed over as text, which stays valid even if the drop rebuilds the tree.
    BaumAblegen(BaumTag(AItem));
  }
  FBaumZiehKey.clear();
  FBaumZiehItem = nullptr;
  FBaumZieht = false;
}

// Turns the target node into a container reference and hangs the dragged object there. The
// reference stays empty for a section, the root or empty space, which means no container.
void TfrmDetailDesign::BaumAblegen(const QString &AZielTag)
{
  // The source is copied out of the members before they are cleared, so the drag state is already
  // clean when the design changes below.
  const QStringList quelle = FBaumZiehKey.split(QLatin1Char('|'));
  FBaumZiehKey.clear();
  FBaumZiehItem = nullptr;
  if (quelle.size() < 3 || quelle[0] != QLatin1String("EL"))
    return;
  const QString sektion = quelle[1], key = quelle[2];
  const QStringList z = AZielTag.split(QLatin1Char('|'));
  QString ref;
  if (z.size() >= 3 && z[0] == QLatin1String("TAB")) {
    ref = z[2];
  } else if (z.size() >= 3 && z[0] == QLatin1String("EL")) {
    if (BaumGleich(z[2], key))
      return;
    const TERPFieldLayout *Z = nullptr;
    for (const TERPFieldLayout &L : FDesign)
      if (BaumGleich(L.Key, z[2]) && BaumGleich(L.Sektion, z[1])) {
        Z = &L;
        break;
      }
    if (QWidget *c = ControlVon(z[2]))  // the surface has the newest state
      if (const TERPFieldLayout *S = ItemVon(c))
        Z = S;
    if (Z) {
      // A group box takes the object itself, a tab object takes it on its active page, as in "T#1"
      // for the second one. Any other object is no container, so the dragged one becomes its
      // sibling: dropped on a field inside G, it goes into G.
      if (BaumGleich(Z->ControlType, QStringLiteral("groupbox")))
        ref = Z->Key;
      else if (BaumGleich(Z->ControlType, QStringLiteral("tabs")))
        ref = Z->Key + QLatin1Char('#') + QString::number(AktiveSeite(Z->Key));
      else
        ref = Z->Parent;
    }
  }
  if (ObjektUmhaengen(sektion, key, ref))
    Hinweisen(ERPText(QStringLiteral("Objekt mit allen Unterobjekten umgehängt.")));
}

void TfrmDetailDesign::BaumMenueErzeugen()
{
  if (FBaumPopup)
    return;
  FBaumPopup = new QMenu(this);
  const auto punkt = [this](const char *ACaption, const char *AGlyph, std::function<void()> AAktion) {
    QAction *a = FBaumPopup->addAction(ERPText(QString::fromUtf8(ACaption)));
    a->setObjectName(QString::fromUtf8(ACaption));
    MenuGlyph(a, QString::fromLatin1(AGlyph));
    QObject::connect(a, &QAction::triggered, this, [AAktion] { AAktion(); });
  };
  punkt("Eigenschaften", "settings", [this] { BaumEigenschaftenClick(); });
  punkt("Beschriftung ändern...", "rename_a", [this] { BaumBeschriftungClick(); });
  FBaumPopup->addSeparator();
  // FBaumKey is read when the command is chosen, not when the menu is built. From "section|key"
  // only the part after the first bar is passed.
  punkt("Aus dem Container lösen", "arrow_export_up", [this] { AusContainerLoesenClick(FBaumKey.section(QLatin1Char('|'), 1)); });
  punkt("In den Vordergrund", "position_to_front", [this] { BaumVordergrundClick(); });
  punkt("In den Hintergrund", "position_to_back", [this] { BaumHintergrundClick(); });
  FBaumPopup->addSeparator();
  punkt("Neue Seite...", "document_add", [this] { NeueSeiteClick(); });
  punkt("Seite umbenennen...", "rename_a", [this] { SeiteUmbenennenClick(); });
  punkt("Seite entfernen", "delete_thin", [this] { SeiteEntfernenClick(); });
  FBaumPopup->addSeparator();
  punkt("Löschen", "delete_thin", [this] { BaumLoeschenClick(); });
}

// Sets what the menu commands will act on and tells whether the node has a menu at all; the root
// and the sections have none. The old context is cleared first, so that no command can reach the
// node of an earlier click.
bool TfrmDetailDesign::BaumMenueKontext(const QString &ATag)
{
  FBaumKey.clear();
  FBaumTabSeite.clear();
  SetPopupTab(QString(), -1);
  const QStringList f = ATag.split(QLatin1Char('|'));
  if (f.size() >= 3 && f[0] == QLatin1String("EL")) {
    FBaumKey = f[1] + QLatin1Char('|') + f[2];
    // On a tab object the page commands refer to its active page. FBaumTabSeite stays empty, so
    // renaming and deleting still apply to the object itself.
    if (QWidget *c = ControlVon(f[2]))
      if (const TERPFieldLayout *L = ItemVon(c); L && BaumGleich(L->ControlType, QStringLiteral("tabs")))
        SetPopupTab(L->Key, AktiveSeite(L->Key));
    return true;
  }
  if (f.size() >= 3 && f[0] == QLatin1String("TAB")) {
    FBaumTabSeite = f[2];
    if (f[2].contains(QLatin1Char('#'))) {
      const TContainerBezug B = ContainerBezugLesen(f[2]);
      SetPopupTab(B.Key, B.Seite);
      // For a page FBaumKey names the tab object that owns it, so the properties command works
      // there too, while FBaumTabSeite steers renaming and deleting to the page.
      FBaumKey = f[1] + QLatin1Char('|') + B.Key;
    }
    return true;
  }
  return false;
}

void TfrmDetailDesign::BaumMenueZeigen(const QString &ATag, const QPoint &AScreen)
{
  if (BaumMenueKontext(ATag) && FBaumPopup)
    FBaumPopup->popup(AScreen);
}

// Finds the control of the menu's object and returns its section through the parameter. A control
// without a layout entry counts as not found, which is why the callers can use ItemVon on the
// result without a further test.
QWidget *TfrmDetailDesign::BaumObjekt(QString &ASektion) const
{
  ASektion = FBaumKey.section(QLatin1Char('|'), 0, 0);
  QWidget *c = ControlVon(FBaumKey.section(QLatin1Char('|'), 1));
  return c && ItemVon(c) ? c : nullptr;
}

void TfrmDetailDesign::BaumEigenschaftenClick()
{
  QString sektion;
  QWidget *c = BaumObjekt(sektion);
  if (!c)
    return;
  ObjektWaehlen(sektion, ItemVon(c)->Key);
  if (FInspektor && FInspektor->isVisible())
    FDock->ActivatePanel(QStringLiteral("inspektor"));
}

void TfrmDetailDesign::BaumBeschriftungClick()
{
  if (!FBaumTabSeite.isEmpty()) {
    SeiteUmbenennenClick();
    return;
  }
  QString sektion;
  QWidget *c = BaumObjekt(sektion);
  if (!c || FNurLesen)
    return;
  QString text = ItemVon(c)->Caption;
  if (!ERPEingabeAbfrage(ERPText(QStringLiteral("Beschriftung ändern")), ERPText(QStringLiteral("Beschriftung:")), text))
    return;
  if (TERPFieldLayout *L = ItemSchreibbar(c))
    L->Caption = text;
  VorschauAktualisieren(c);
  // With the signature emptied, the next BaumAufbauen builds a filled design anew instead of only
  // moving the selection.
  FBaumSig.clear();
  InspektorFuellen();
  AenderungFesthalten();
}

// The command works on the surface's selection, so the menu's object is selected first. The
// signature ignores stacking order; without clearing it, BaumAufbauen would take the tree as
// unchanged and keep the old order of nodes.
void TfrmDetailDesign::BaumVordergrundClick()
{
  QString sektion;
  if (QWidget *c = BaumObjekt(sektion)) {
    FSurface->SetSelectedControl(c);
    VordergrundClick();
    FBaumSig.clear();
    BaumAufbauen();
  }
}

void TfrmDetailDesign::BaumHintergrundClick()
{
  QString sektion;
  if (QWidget *c = BaumObjekt(sektion)) {
    FSurface->SetSelectedControl(c);
    HintergrundClick();
    FBaumSig.clear();
    BaumAufbauen();
  }
}

void TfrmDetailDesign::BaumLoeschenClick()
{
  // On a page node only that page is meant. Without this branch the command would go on to delete
  // the whole tab object, because FBaumKey names the owner.
  if (!FBaumTabSeite.isEmpty()) {
    SeiteEntfernenClick();
    return;
  }
  QString sektion;
  QWidget *c = BaumObjekt(sektion);
  if (!c || FNurLesen)
    return;
  const QString text = ERPTextFmt(QStringLiteral("\"%s\" wirklich löschen?"), {ObjektTitel(*ItemVon(c))}) +
                       QStringLiteral("\r\n") + ERPText(QStringLiteral("Objekte, die darin liegen, werden mit gelöscht."));
  if (!ERPFrageDialog(ERPText(QStringLiteral("Frage")), text, ERPText(QStringLiteral("Ja")), ERPText(QStringLiteral("Nein"))))
    return;
  FSurface->SetSelectedControl(c);
  AuswahlLoeschen();
  FBaumSig.clear();
}
