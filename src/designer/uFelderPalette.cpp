/*
 * Shows the fields and relations of a module as a tree that loads on demand, with a filter line
 * above it. SetzeModul builds the root; below it groups list relations, and relations list the
 * groups and fields of their module, a placeholder child standing in until the node is expanded
 * and KnotenLaden fills it. FLaedt is set during a rebuild, so that only the outermost call
 * refreshes the marks and reapplies the filter. Mouse events on the tree go through eventFilter,
 * which turns them into selection, double-click and drop callbacks.
 */
#include "designer/uFelderPalette.h"

#include "core/uERPModules.h"
#include "core/uERPSprache.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
// The tree's own updates are switched off around every rebuild and restored to what they were,
// so nested brackets (a filter that expands and thereby loads groups) stay balanced.
class TFelderPaletteUpdateKlammer {
public:
  explicit TFelderPaletteUpdateKlammer(QWidget *AW) : FW(AW), FVorher(AW->updatesEnabled()) { FW->setUpdatesEnabled(false); }
  ~TFelderPaletteUpdateKlammer() { FW->setUpdatesEnabled(FVorher); }

private:
  QWidget *FW;
  bool FVorher;
};

// Counted in relation steps from the root at 0. A node at depth 4 still gets groups, so relations
// reach depth 5; there the fields are listed but no further groups.
constexpr int kFelderPaletteMaxTiefe = 5;
// Pixels on either axis that must be exceeded: a move of 6 is still a click, 7 starts a drag.
constexpr int kFelderPaletteZiehSchwelle = 6;

// The cast is unchecked, so the tree may hold nothing but TERPFeldKnoten items.
TERPFeldKnoten *FelderPaletteKnoten(QTreeWidgetItem *AItem) { return static_cast<TERPFeldKnoten *>(AItem); }

// Gives the node a child so that Qt offers to expand it. KnotenLaden recognises the row by
// FPlatzhalter and removes it; the parent must not be marked as loaded before that.
void FelderPalettePlatzhalter(TERPFeldKnoten *AEltern) {
  auto *P = new TERPFeldKnoten;
  P->FPlatzhalter = true;
  P->FGeladen = true;
  P->FBasisText = QString(QChar(0x2026));
  P->TextSetzen();
  AEltern->addChild(P);
}
} // namespace

// The mark goes in front of the shown text and not into FBasisText, so it can be taken away again
// and the filter does not search it.
void TERPFeldKnoten::TextSetzen() {
  setText(0, FMarkiert ? QStringLiteral("\u25CF ") + FBasisText : FBasisText);
}

// Starts at the parent, so a relation node gets the relation around it and not its own; the
// nearest one wins. False with a reset ABeziehung means that the node hangs under the root with no
// relation between.
bool TERPFeldKnoten::ElternBeziehung(TERPBeziehung &ABeziehung) const {
  for (QTreeWidgetItem *P = parent(); P; P = P->parent()) {
    auto *K = FelderPaletteKnoten(P);
    if (K->FArt == TERPKnotenArt::kaBeziehung) {
      ABeziehung = K->FBeziehung;
      return true;
    }
  }
  ABeziehung = TERPBeziehung();
  return false;
}

TERPFeldBaum::TERPFeldBaum(QWidget *AParent) : QTreeWidget(AParent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFrameShape(QFrame::NoFrame);
  // The palette's eventFilter opens nodes itself, after the double-click callback has had the
  // chance to claim the event.
  setExpandsOnDoubleClick(false);
  // Dragging is done by the same eventFilter, so Qt's own drag must stay out of the way.
  setDragEnabled(false);
}

// Walks the tree from top to bottom, so several fields are handed over in tree order and not in
// the order they were clicked. The iterator takes a non-const tree, hence the cast.
QList<TERPFeldKnoten *> TERPFeldBaum::GewaehlteKnoten() const {
  QList<TERPFeldKnoten *> R;
  for (QTreeWidgetItemIterator It(const_cast<TERPFeldBaum *>(this)); *It; ++It)
    if ((*It)->isSelected())
      R.append(FelderPaletteKnoten(*It));
  return R;
}

void TERPFeldBaum::NurWaehlen(TERPFeldKnoten *AKnoten) {
  clearSelection();
  if (!AKnoten)
    return;
  AKnoten->setSelected(true);
  // NoUpdate moves the current item without touching the selection made just before.
  setCurrentItem(AKnoten, 0, QItemSelectionModel::NoUpdate);
}

TfrmFelderPalette::TfrmFelderPalette(QWidget *AOwner) : QWidget(AOwner) {
  setWindowTitle(ERPText("Datenbankfelder"));
  auto *L = new QVBoxLayout(this);
  L->setContentsMargins(0, 0, 0, 0);
  L->setSpacing(0);
  FHinweis = new QLabel(this);
  FHinweis->setTextFormat(Qt::PlainText);
  FHinweis->setWordWrap(true);
  FHinweis->setText(ERPText("Ziehen (mehrere mit Strg/Umschalt), anklicken + auf die Fläche klicken, oder Doppelklick: "
                            "legt das Feld unter das gewählte Objekt."));
  auto *Zeile = new QWidget(this);
  Zeile->setFixedHeight(30);
  auto *ZL = new QHBoxLayout(Zeile);
  ZL->setContentsMargins(4, 4, 4, 0);
  FFilter = new QLineEdit(Zeile);
  FFilter->setPlaceholderText(ERPText("Felder filtern ..."));
  FFilter->setClearButtonEnabled(true);
  ZL->addWidget(FFilter);
  auto *BaumHuelle = new QWidget(this);
  auto *BL = new QVBoxLayout(BaumHuelle);
  BL->setContentsMargins(4, 4, 4, 0);
  FBaum = new TERPFeldBaum(BaumHuelle);
  BL->addWidget(FBaum);
  L->addWidget(FHinweis);
  L->addWidget(Zeile);
  L->addWidget(BaumHuelle, 1);
  FFilter->installEventFilter(this);
  // Item views receive their mouse events on the viewport, not on the tree widget itself.
  FBaum->viewport()->installEventFilter(this);
  QObject::connect(FFilter, &QLineEdit::textChanged, this, [this] { FilterAnwenden(); });
  QObject::connect(FBaum, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *I) { KnotenAusgeklappt(I); });
}

// Null until SetzeModul has run for the first time.
TERPFeldKnoten *TfrmFelderPalette::Wurzel() const {
  return FBaum->topLevelItemCount() ? FelderPaletteKnoten(FBaum->topLevelItem(0)) : nullptr;
}

void TfrmFelderPalette::SetzeModul(const QString &AModul) {
  FModul = AModul;
  // clear() below deletes the nodes, so a node remembered from a mouse press must be forgotten.
  FZiehKnoten = nullptr;
  FZieht = false;
  {
    TFelderPaletteUpdateKlammer K(FBaum);
    FLaedt = true;
    FBaum->clear();
    auto *W = new TERPFeldKnoten;
    W->FArt = TERPKnotenArt::kaModul;
    // Ids stand between bars so that the cycle test matches whole ids: "|kunden|" is not found in
    // "|kundengruppen|".
    W->FPfad = QLatin1Char('|') + AModul.toLower() + QLatin1Char('|');
    W->FTiefe = 0;
    W->FModul = AModul;
    W->FBasisText = ERPModulCaption(AModul) + QStringLiteral("  (") + AModul + QLatin1Char(')');
    // The root is filled right here; without this flag, expanding it would run KnotenLaden and add
    // its children a second time.
    W->FGeladen = true;
    W->TextSetzen();
    FBaum->addTopLevelItem(W);
    ModulKnotenFuellen(W);
    W->setExpanded(true);
    FLaedt = false;
  }
  MarkierungenAktualisieren();
  if (!FFilter->text().trimmed().isEmpty())
    FilterAnwenden();
}

// Only stored. GruppeFuellen reads the list when the link group is loaded, so a group that is
// already loaded keeps its rows until the next SetzeModul.
void TfrmFelderPalette::SetzeVerknuepfungen(const TERPBeziehungen &AListe) { FZusatz = AListe; }

// A group is no relation step: it takes over path, depth and module of its parent, and
// GruppeFuellen counts on from there.
void TfrmFelderPalette::GruppeAnlegen(TERPFeldKnoten *AEltern, TERPKnotenGruppe AGruppe, const QString &AText) {
  auto *G = new TERPFeldKnoten;
  G->FArt = TERPKnotenArt::kaGruppe;
  G->FGruppe = AGruppe;
  G->FPfad = AEltern->FPfad;
  G->FTiefe = AEltern->FTiefe;
  G->FModul = AEltern->FModul;
  G->FBasisText = AText;
  G->TextSetzen();
  AEltern->addChild(G);
  FelderPalettePlatzhalter(G);
}

// Serves the root and relation nodes alike. A module missing from the catalogue still gets its
// groups but no fields.
void TfrmFelderPalette::ModulKnotenFuellen(TERPFeldKnoten *AKnoten) {
  if (AKnoten->FModul.isEmpty())
    return;
  if (AKnoten->FTiefe < kFelderPaletteMaxTiefe) {
    GruppeAnlegen(AKnoten, TERPKnotenGruppe::kgBezuege, ERPText("Bezüge (N:1)"));
    GruppeAnlegen(AKnoten, TERPKnotenGruppe::kgDetails, ERPText("Details (1:N)"));
    // The N:M links belong to the module the palette was opened for, so only the root offers them.
    if (AKnoten->FTiefe == 0)
      GruppeAnlegen(AKnoten, TERPKnotenGruppe::kgVerknuepfungen, ERPText("Verknüpfungen (N:M)"));
  }
  TERPModulDef D;
  if (!ERPModulSuchen(AKnoten->FModul, D))
    return;
  for (const TERPColumnDef &C : D.Columns) {
    auto *F = new TERPFeldKnoten;
    F->FArt = TERPKnotenArt::kaFeld;
    F->FModul = AKnoten->FModul;
    F->FPfad = AKnoten->FPfad;
    F->FTiefe = AKnoten->FTiefe;
    F->FFeldKey = C.Key;
    F->FFeldCaption = C.Caption;
    F->FBasisText = C.Caption + QStringLiteral("  (") + C.Key + QLatin1Char(')');
    F->FGeladen = true;
    F->TextSetzen();
    AKnoten->addChild(F);
  }
}

void TfrmFelderPalette::GruppeFuellen(TERPFeldKnoten *AKnoten) {
  TERPBeziehungen Liste;
  switch (AKnoten->FGruppe) {
  case TERPKnotenGruppe::kgBezuege:
    Liste = ERPBezuegeVon(AKnoten->FModul);
    break;
  case TERPKnotenGruppe::kgDetails:
    Liste = ERPDetailsVon(AKnoten->FModul);
    break;
  case TERPKnotenGruppe::kgVerknuepfungen:
    Liste = ERPBildVerknuepfungen(AKnoten->FModul) + FZusatz;
    break;
  case TERPKnotenGruppe::kgKeine:
    return;
  }
  for (const TERPBeziehung &B : Liste) {
    auto *R = new TERPFeldKnoten;
    R->FArt = TERPKnotenArt::kaBeziehung;
    R->FBeziehung = B;
    R->FModul = B.Modul;
    R->FTiefe = AKnoten->FTiefe + 1;
    // The path grows by one id per relation: "|kunden|" and the module "auftraege" give
    // "|kunden|auftraege|".
    R->FPfad = AKnoten->FPfad + B.Modul.toLower() + QLatin1Char('|');
    R->FBasisText = B.Caption + QStringLiteral("  (") + B.Technik() + QLatin1Char(')');
    R->TextSetzen();
    AKnoten->addChild(R);
    // A module already on the way from the root is a cycle: shown, but never expanded, so a
    // self-referencing catalogue cannot make the tree endless.
    const bool Zyklus = AKnoten->FPfad.contains(QLatin1Char('|') + B.Modul.toLower() + QLatin1Char('|'));
    // Going from kunden over auftraege back to kunden, the path so far is "|kunden|auftraege|" and
    // contains "|kunden|", so the new node counts as loaded and gets no placeholder.
    if (B.Modul.isEmpty() || Zyklus || R->FTiefe > kFelderPaletteMaxTiefe)
      R->FGeladen = true;
    else
      FelderPalettePlatzhalter(R);
  }
  // The row for a new link ends this group even when there are no links, so "(keine)" is used only
  // for the other groups.
  if (AKnoten->FGruppe == TERPKnotenGruppe::kgVerknuepfungen) {
    auto *N = new TERPFeldKnoten;
    N->FArt = TERPKnotenArt::kaNeuVerknuepfung;
    N->FPfad = AKnoten->FPfad;
    N->FTiefe = AKnoten->FTiefe;
    N->FBasisText = ERPText("Datensätze eines anderen Moduls verknüpfen...") + QStringLiteral("  (verknuepfungen)");
    N->FGeladen = true;
    N->TextSetzen();
    AKnoten->addChild(N);
  } else if (Liste.isEmpty()) {
    auto *K = new TERPFeldKnoten;
    K->FArt = TERPKnotenArt::kaGruppe;
    // Marks a plain text row: GruppeFuellen returns at once for this value.
    K->FGruppe = TERPKnotenGruppe::kgKeine;
    K->FPfad = AKnoten->FPfad;
    K->FTiefe = AKnoten->FTiefe;
    K->FBasisText = ERPText("(keine)");
    K->FGeladen = true;
    K->TextSetzen();
    AKnoten->addChild(K);
  }
}

// Qt reports each expansion; FGeladen lets just the first one load.
void TfrmFelderPalette::KnotenAusgeklappt(QTreeWidgetItem *AItem) {
  auto *K = FelderPaletteKnoten(AItem);
  if (K->FGeladen)
    return;
  K->FGeladen = true;
  KnotenLaden(K);
}

void TfrmFelderPalette::KnotenLaden(TERPFeldKnoten *AKnoten) {
  if (!AKnoten)
    return;
  AKnoten->FGeladen = true;
  // True when no other rebuild is running. Inside FilterAnwenden it is false, and marks and filter
  // are left to that caller; otherwise the two methods would call each other again.
  const bool Aussen = !FLaedt;
  {
    TFelderPaletteUpdateKlammer K(FBaum);
    FLaedt = true;
    // Runs backwards because taking a child out shifts the indexes behind it.
    for (int I = AKnoten->childCount() - 1; I >= 0; --I)
      if (FelderPaletteKnoten(AKnoten->child(I))->FPlatzhalter)
        delete AKnoten->takeChild(I);
    if (AKnoten->FArt == TERPKnotenArt::kaModul || AKnoten->FArt == TERPKnotenArt::kaBeziehung)
      ModulKnotenFuellen(AKnoten);
    else if (AKnoten->FArt == TERPKnotenArt::kaGruppe)
      GruppeFuellen(AKnoten);
    if (Aussen)
      FLaedt = false;
  }
  if (Aussen) {
    MarkierungenAktualisieren();
    if (!FFilter->text().trimmed().isEmpty())
      FilterAnwenden();
  }
}

// Without a FMarkierer all marks go away. Only nodes that exist are visited, so it must run again
// after each load. The text is set just where the mark has changed.
void TfrmFelderPalette::MarkierungenAktualisieren() {
  for (QTreeWidgetItemIterator It(FBaum); *It; ++It) {
    auto *K = FelderPaletteKnoten(*It);
    if (K->FArt != TERPKnotenArt::kaFeld && K->FArt != TERPKnotenArt::kaBeziehung)
      continue;
    const bool M = FMarkierer && FMarkierer(K);
    if (M != K->FMarkiert) {
      K->FMarkiert = M;
      K->TextSetzen();
    }
  }
}

void TfrmFelderPalette::FilterAnwenden() {
  const QString T = FFilter->text().trimmed();
  const bool Aussen = !FLaedt;
  TFelderPaletteUpdateKlammer K(FBaum);
  FLaedt = true;
  // The filter can find only loaded nodes, so the groups directly under the root are opened and
  // loaded first. Relations further down are searched as far as they have been loaded.
  if (!T.isEmpty())
    if (TERPFeldKnoten *W = Wurzel())
      for (int I = 0; I < W->childCount(); ++I) {
        auto *G = FelderPaletteKnoten(W->child(I));
        if (G->FArt != TERPKnotenArt::kaGruppe)
          continue;
        G->setExpanded(true);
        // Expanding usually loads the group through itemExpanded; this covers a group that was
        // already open and sent no signal.
        if (!G->FGeladen)
          KnotenLaden(G);
      }
  for (QTreeWidgetItemIterator It(FBaum); *It; ++It) {
    auto *N = FelderPaletteKnoten(*It);
    if (N->FArt != TERPKnotenArt::kaFeld && N->FArt != TERPKnotenArt::kaBeziehung)
      continue;
    // The label holds caption and key, so "Name  (name1)" is found by either part. An empty filter
    // shows all fields and relations again; opened groups stay open.
    N->setHidden(!T.isEmpty() && !N->FBasisText.contains(T, Qt::CaseInsensitive));
  }
  if (Aussen) {
    FLaedt = false;
    // Groups may have been loaded above, and their nodes have no marks yet. With an empty filter
    // nothing was loaded.
    if (!T.isEmpty())
      MarkierungenAktualisieren();
  }
}

void TfrmFelderPalette::FilterFokus() {
  FFilter->setFocus();
  FFilter->selectAll();
}

// Returning true keeps an event from the tree. The press stores the node and the state, the move
// decides whether it becomes a drag, and the release acts on it.
bool TfrmFelderPalette::eventFilter(QObject *AObjekt, QEvent *AEvent) {
  if (AObjekt == FFilter) {
    if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape) {
      // clear() sends textChanged, which runs FilterAnwenden; returning true keeps Escape from
      // going further.
      FFilter->clear();
      return true;
    }
    return false;
  }
  if (!FBaum || AObjekt != FBaum->viewport())
    return false;
  switch (AEvent->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    auto *E = static_cast<QMouseEvent *>(AEvent);
    if (E->button() != Qt::LeftButton)
      return false;
    QTreeWidgetItem *I = FBaum->itemAt(E->position().toPoint());
    FZiehKnoten = I ? FelderPaletteKnoten(I) : nullptr;
    FZiehStart = E->position().toPoint();
    FZieht = false;
    FDoppelklick = AEvent->type() == QEvent::MouseButtonDblClick;
    // Read before the tree handles the press, which may itself select the node; the release needs
    // the earlier state.
    FWarGewaehlt = I && I->isSelected();
    // Pressing a selected node without Shift must keep the whole selection, or a
    // multi-selection could never be dragged; the release decides what the click selects.
    if (FDoppelklick || (FWarGewaehlt && !(E->modifiers() & Qt::ShiftModifier)))
      return true;
    return false;
  }
  case QEvent::MouseMove: {
    auto *E = static_cast<QMouseEvent *>(AEvent);
    if (!(E->buttons() & Qt::LeftButton) || !FZiehKnoten)
      return false;
    const QPoint D = E->position().toPoint() - FZiehStart;
    // Once the threshold is passed the drag stays on, even if the mouse returns to its start.
    if (!FZieht && (qAbs(D.x()) > kFelderPaletteZiehSchwelle || qAbs(D.y()) > kFelderPaletteZiehSchwelle)) {
      FZieht = true;
      FBaum->viewport()->setCursor(Qt::DragMoveCursor);
    }
    // During a drag the tree must not see the moves, or it would change the selection under the
    // cursor.
    return FZieht;
  }
  case QEvent::MouseButtonRelease: {
    auto *E = static_cast<QMouseEvent *>(AEvent);
    if (E->button() != Qt::LeftButton || !FZiehKnoten)
      return false;
    TERPFeldKnoten *Kandidat = FZiehKnoten;
    // Forgotten before any callback runs, so mouse events arriving meanwhile find no pending
    // press.
    FZiehKnoten = nullptr;
    if (FZieht) {
      FZieht = false;
      FBaum->viewport()->unsetCursor();
      QList<TERPFeldKnoten *> Knoten = FBaum->GewaehlteKnoten();
      // A drag that began on a node outside the selection carries that node alone.
      if (!Knoten.contains(Kandidat))
        Knoten = {Kandidat};
      // Screen coordinates, because the drop usually ends over another widget, which has to map
      // them to its own.
      const QPoint Bild = FBaum->viewport()->mapToGlobal(E->position().toPoint());
      if (FOnKnotenAbgelegt)
        FOnKnotenAbgelegt(Knoten, Bild);
      return true;
    }
    // A release over another node without a drag is no click on either.
    if (FBaum->itemAt(E->position().toPoint()) != Kandidat)
      return false;
    if (FDoppelklick) {
      FDoppelklick = false;
      bool Erledigt = false;
      if (FOnKnotenDoppelklick)
        FOnKnotenDoppelklick(Kandidat, Erledigt);
      // The callback did not claim the double click, so it opens or closes the node. A placeholder
      // counts as a child, so unloaded nodes open too and are filled by itemExpanded; nodes cut
      // off as a cycle have none and stay as they are.
      if (!Erledigt && Kandidat->childCount() > 0)
        Kandidat->setExpanded(!Kandidat->isExpanded());
      return true;
    }
    // Without Shift the press on a selected node was held back, so its effect follows now: Ctrl
    // takes the node out of the selection without a callback, a plain click reduces the selection
    // to this node and reports it.
    if (FWarGewaehlt) {
      if (E->modifiers() & Qt::ControlModifier) {
        Kandidat->setSelected(false);
        return true;
      }
      FBaum->NurWaehlen(Kandidat);
      if (FOnKnotenGewaehlt)
        FOnKnotenGewaehlt(Kandidat);
      return true;
    }
    // The tree's own selection rules already ran on the press (Ctrl and Shift extend it).
    if (FOnKnotenGewaehlt)
      FOnKnotenGewaehlt(Kandidat);
    return false;
  }
  default:
    return false;
  }
}
