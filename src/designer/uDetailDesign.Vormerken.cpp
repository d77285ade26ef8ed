// Arming new objects: the object-kind palette's buttons with their restrictions, the field
// palette's chosen, dropped and double-clicked nodes, the free position of a double click, the
// hint line, the palette's marker of fields already on the mask, the link relations reported to
// the palette, and the two buttons that create the section menu and the header at once.
#include "designer/uDetailDesign.h"

#include <QAction>
#include <QGraphicsView>
#include <QIcon>
#include <QPixmap>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPSprache.h"
#include "designer/uFelderPalette.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace {
// Objects that count as the frame of the mask: FreiePosition neither places beneath them nor lets
// them push the lowest edge down.
bool VormerkenIstRand(const TERPFieldLayout &L) {
  return L.ControlType == QLatin1String("sektionsmenu") || L.ControlType == QLatin1String("kopfzeile");
}
} // namespace

// Derives the hint from the armed state, so it has to run after that state was changed. A relation
// wins over an object kind, and that over a column. The column index is checked against
// FDef.Columns again because it is stored as a plain number and may no longer fit. With nothing
// armed the text stays empty, which clears the hint.
void TfrmDetailDesign::PlatzierHinweis() {
  QString T;
  if (FPendingBeziehungAktiv)
    T = ERPTextFmt("Auf die Entwurfsfläche klicken, um \"%s\" zu platzieren.",
                   {FPendingBezugsfeld.isEmpty() ? FPendingBeziehung.Caption : FPendingBezugsfeldCaption});
  else if (!FPendingType.isEmpty())
    T = ERPTextFmt("Auf die Entwurfsfläche klicken, um das Objekt (%s) zu platzieren.", {FPendingType});
  else if (FPendingFieldIdx >= 0 && FPendingFieldIdx < FDef.Columns.size())
    T = ERPTextFmt("Auf die Entwurfsfläche klicken, um \"%s\" zu platzieren.", {FDef.Columns[FPendingFieldIdx].Caption});
  // Disarming clears only its own hint: a hint of the rebuild (a repaired hierarchy) stays.
  if (FHint && (!T.isEmpty() || FPlatzierHinweisGezeigt))
    Hinweisen(T);
  // Remembers whether the hint now showing came from here; the next call without an armed object
  // clears the line only in that case.
  FPlatzierHinweisGezeigt = !T.isEmpty();
  PaletteKnoepfeAktualisieren();
}

// Finds the first column whose key matches regardless of case, or returns -1. Callers must test
// for -1 before they arm the index.
int TfrmDetailDesign::FeldIndex(const QString &AKey) const {
  for (int I = 0; I < FDef.Columns.size(); ++I)
    if (CompareText(FDef.Columns[I].Key, AKey) == 0)
      return I;
  return -1;
}

// Translates a palette node into exactly one kind of armed state: a column index, a relation
// (optionally with one of its fields) or an object kind. True means that ObjektPlatzieren has
// something to place; false leaves nothing armed.
bool TfrmDetailDesign::KnotenVormerken(TERPFeldKnoten *AKnoten) {
  // Everything is disarmed first, so a leftover relation cannot outrank the new choice in
  // PlatzierHinweis.
  FPendingBeziehungAktiv = false;
  FPendingType.clear();
  FPendingFieldIdx = -1;
  FPendingBezugsfeld.clear();
  FPendingBezugsfeldCaption.clear();
  if (!AKnoten)
    return false;
  bool Ok = false;
  TERPBeziehung Eltern;
  switch (AKnoten->FArt) {
  case TERPKnotenArt::kaFeld:
    if (AKnoten->FTiefe == 0) {
      const int I = FeldIndex(AKnoten->FFeldKey);
      if (I < 0)
        return false;
      FPendingFieldIdx = I;
      Ok = true;
    } else if (AKnoten->FTiefe == 1 && AKnoten->ElternBeziehung(Eltern) && Eltern.Art == TERPBeziehungsArt::baBezug) {
      // A field one level down is reachable only through an N:1 relation of the main table, so the
      // relation is armed together with the field's key. The filled FPendingBezugsfeld tells this
      // case apart from a relation armed as a whole.
      FPendingBeziehung = Eltern;
      FPendingBeziehungAktiv = true;
      FPendingBezugsfeld = AKnoten->FFeldKey;
      FPendingBezugsfeldCaption = AKnoten->FFeldCaption;
      Ok = true;
    } else {
      Hinweisen(ERPText("Felder entfernter Tabellen lassen sich nicht direkt auf die Maske legen - nur Felder der "
                        "Haupttabelle und ihrer Bezüge (N:1)."));
    }
    break;
  case TERPKnotenArt::kaBeziehung:
    if (AKnoten->FTiefe == 1 && AKnoten->FBeziehung.Art != TERPBeziehungsArt::baBezug) {
      FPendingBeziehung = AKnoten->FBeziehung;
      FPendingBeziehungAktiv = true;
      Ok = true;
    } else if (AKnoten->FTiefe == 1) {
      // An N:1 relation is represented by the main table's own column that holds it, so that
      // column is armed instead of the relation.
      const int I = FeldIndex(AKnoten->FBeziehung.Feld);
      if (I < 0)
        return false;
      FPendingFieldIdx = I;
      Ok = true;
    } else {
      Hinweisen(ERPText("Beziehungen entfernter Tabellen dienen der Orientierung - auf die Maske kommen die "
                        "Beziehungen der Haupttabelle."));
    }
    break;
  case TERPKnotenArt::kaNeuVerknuepfung:
    FPendingType = QStringLiteral("verknuepfungen");
    Ok = true;
    break;
  case TERPKnotenArt::kaModul:
  case TERPKnotenArt::kaGruppe:
    break;
  }
  if (Ok)
    PlatzierHinweis();
  else
    PaletteKnoepfeAktualisieren();
  return Ok;
}

// Places the dropped nodes one below the other, starting at the drop point and keeping its x. Each
// node is armed and placed in turn, since the armed state holds just one object at a time.
void TfrmDetailDesign::KnotenAbgelegt(const QList<TERPFeldKnoten *> &AKnoten, const QPoint &AScreenPt) {
  if (!FSurface || AKnoten.isEmpty())
    return;
  // The canvas view scales the surface, so the point goes through the view and its scene.
  const QPoint ImView = Scroll()->viewport()->mapFromGlobal(AScreenPt);
  const QPointF ImScene = Scroll()->mapToScene(ImView);
  // Scene coordinates include the zoom, surface coordinates do not: at zoom 2 the scene point
  // (200, 100) becomes (100, 50). A zoom of 0 or less counts as 1 to avoid dividing by it.
  const QPointF P = ImScene / (FZoom > 0 ? FZoom : 1);
  // Both tests are needed: a point outside the viewport can still map onto a part of the surface
  // that is scrolled out of sight.
  if (!QRectF(QPointF(0, 0), QSizeF(FSurface->size())).contains(P) || !Scroll()->viewport()->rect().contains(ImView)) {
    Hinweisen(ERPText("Zum Platzieren den Eintrag auf der Entwurfsfläche loslassen."));
    return;
  }
  qreal Y = P.y();
  QList<QWidget *> Neue;
  for (TERPFeldKnoten *K : AKnoten) {
    // Arming comes first, and the short circuit keeps ObjektPlatzieren from running for a node
    // that could not be armed. After a placement the surface's selection is taken as the new
    // control.
    if (KnotenVormerken(K) && ObjektPlatzieren(P.x(), Y) && FSurface->SelectedControl()) {
      QWidget *C = FSurface->SelectedControl();
      Neue << C;
      const QRectF G = TKivERPDesignSurface::ControlBounds(C);
      // The next object follows the real height of this one: a bottom edge at 64 puts it at 70.
      Y = G.bottom() + 6;
    } else {
      Y += 32;
    }
  }
  // Each placement leaves just its own control selected, so several new ones are selected together
  // at the end.
  if (Neue.size() > 1)
    FSurface->SelectControls(Neue);
  NachVorne();
}

// AErledigt stays false for modules, groups and nodes that cannot be armed, which leaves the
// double click to the caller.
void TfrmDetailDesign::KnotenDoppelklick(TERPFeldKnoten *AKnoten, bool &AErledigt) {
  AErledigt = false;
  if (!FSurface || !AKnoten || AKnoten->FArt == TERPKnotenArt::kaModul || AKnoten->FArt == TERPKnotenArt::kaGruppe)
    return;
  if (!KnotenVormerken(AKnoten))
    return;
  const QPointF P = FreiePosition();
  ObjektPlatzieren(P.x(), P.y());
  NachVorne();
  AErledigt = true;
}

// Picks a spot in surface coordinates from the inspector's target: beneath an ordinary object,
// inside a group box or tab control, otherwise beneath the lowest object of the mask.
QPointF TfrmDetailDesign::FreiePosition() const {
  QWidget *Ziel = InspektorZielObjekt();
  const TERPFieldLayout *ZL = Ziel ? ItemVon(Ziel) : nullptr;
  // isHidden is true only for a widget that is hidden itself, so controls still count while merely
  // an ancestor is not shown.
  const auto Sichtbar = [](QWidget *W) { return W && !W->isHidden(); };
  if (!ZL || VormerkenIstRand(*ZL)) {
    QPointF P(FContentOffset.x() + 16, FContentOffset.y() + 16);
    // Starting below zero lets the first control with a bottom edge of 0 or more replace the
    // default. A control at x 20 ending at 200 yields (20, 206); on equal edges the earlier one
    // stays.
    qreal Unten = -1;
    for (const TItem &I : FItems) {
      if (!Sichtbar(I.Control) || VormerkenIstRand(I.Layout))
        continue;
      const QRectF G = TKivERPDesignSurface::ControlBounds(I.Control);
      if (G.bottom() > Unten) {
        Unten = G.bottom();
        P = QPointF(G.x(), G.bottom() + 6);
      }
    }
    return P;
  }
  const QRectF ZG = TKivERPDesignSurface::ControlBounds(Ziel);
  const bool Gruppe = ZL->ControlType == QLatin1String("groupbox");
  const bool Reiter = ZL->ControlType == QLatin1String("tabs");
  if (!Gruppe && !Reiter)
    return QPointF(ZG.x(), ZG.bottom() + 6);
  // The tab header row's own height arrives with the tab controls; until then it is the header
  // of a group box.
  QPointF P(ZG.x() + 12, ZG.y() + 28);
  qreal Unten = -1;
  for (const TItem &I : FItems) {
    // Parent may carry a suffix after '#', so only the part before it is compared with the
    // container's key: "t1#2" belongs to "t1". Children with different suffixes are therefore
    // measured together.
    if (!Sichtbar(I.Control) || I.Control == Ziel ||
        CompareText(I.Layout.Parent.section(QLatin1Char('#'), 0, 0), ZL->Key) != 0)
      continue;
    const QRectF G = TKivERPDesignSurface::ControlBounds(I.Control);
    if (G.bottom() > Unten) {
      Unten = G.bottom();
      P = QPointF(G.x(), G.bottom() + 6);
    }
  }
  return P;
}

// Chooses a test that fits the node and then runs it over the layouts in FDesign and over the
// controls on the surface. Nodes without a test, such as modules, groups or anything deeper than
// one level, count as not placed.
bool TfrmDetailDesign::KnotenPlatziert(TERPFeldKnoten *AKnoten) const {
  if (!AKnoten)
    return false;
  std::function<bool(const TERPFieldLayout &)> Passt;
  TERPBeziehung Eltern;
  const TERPBeziehung &B = AKnoten->FBeziehung;
  if (AKnoten->FArt == TERPKnotenArt::kaFeld && AKnoten->FTiefe == 0) {
    const QString K = AKnoten->FFeldKey;
    Passt = [K](const TERPFieldLayout &L) { return CompareText(L.Feld, K) == 0; };
  } else if (AKnoten->FArt == TERPKnotenArt::kaFeld && AKnoten->FTiefe == 1 && AKnoten->ElternBeziehung(Eltern) &&
             Eltern.Art == TERPBeziehungsArt::baBezug) {
    // A field of a related table is stored under a dotted name: relation field "kunde" and key
    // "ort" give "kunde.ort".
    const QString K = Eltern.Feld + QLatin1Char('.') + AKnoten->FFeldKey;
    Passt = [K](const TERPFieldLayout &L) { return CompareText(L.Feld, K) == 0; };
  } else if (AKnoten->FArt == TERPKnotenArt::kaBeziehung && AKnoten->FTiefe == 1) {
    switch (B.Art) {
    case TERPBeziehungsArt::baBezug:
      Passt = [B](const TERPFieldLayout &L) { return CompareText(L.Feld, B.Feld) == 0; };
      break;
    case TERPBeziehungsArt::baDetail:
      Passt = [B](const TERPFieldLayout &L) {
        return (L.ControlType == QLatin1String("grid") || L.ControlType == QLatin1String("positionen")) &&
               CompareText(L.GridModul, B.Modul) == 0;
      };
      break;
    case TERPBeziehungsArt::baVerknuepfung:
      // For the picture role either kind of picture object is enough, whatever module it names;
      // other links must match in both module and role.
      if (CompareText(B.Rolle, QStringLiteral("bilder")) == 0)
        Passt = [](const TERPFieldLayout &L) {
          return L.ControlType == QLatin1String("bilder") || L.ControlType == QLatin1String("bildanzeige");
        };
      else
        Passt = [B](const TERPFieldLayout &L) {
          return L.ControlType == QLatin1String("verknuepfungen") && CompareText(L.GridModul, B.Modul) == 0 &&
                 CompareText(L.Rolle, B.Rolle) == 0;
        };
      break;
    }
  }
  if (!Passt)
    return false;
  for (const TERPFieldLayout &L : FDesign)
    if (Passt(L))
      return true;
  for (const TItem &I : FItems)
    if (I.Control && Passt(I.Layout))
      return true;
  return false;
}

// The link relations are reported first, so the markers are refreshed against the current list.
void TfrmDetailDesign::FeldMarkierungenAktualisieren() {
  VerknuepfungenMelden();
  if (FFelder)
    FFelder->MarkierungenAktualisieren();
}

// Collects the links from FDesign and from the live controls. One that occurs in both, or on
// several objects, is reported once per module and role, ignoring case. An object without a module
// has no target yet and is skipped.
void TfrmDetailDesign::VerknuepfungenMelden() {
  if (!FFelder)
    return;
  TERPBeziehungen Liste;
  const auto Nehmen = [this, &Liste](const TERPFieldLayout &L) {
    if (L.ControlType != QLatin1String("verknuepfungen") || L.GridModul.isEmpty())
      return;
    for (const TERPBeziehung &B : Liste)
      if (CompareText(B.Modul, L.GridModul) == 0 && CompareText(B.Rolle, L.Rolle) == 0)
        return;
    Liste.append(ERPVerknuepfung(FDef.Id, L.GridModul, L.Rolle));
  };
  for (const TERPFieldLayout &L : FDesign)
    Nehmen(L);
  for (const TItem &I : FItems)
    if (I.Control)
      Nehmen(I.Layout);
  // An empty list is passed on as well, so the palette learns that the last link is gone.
  FFelder->SetzeVerknuepfungen(Liste);
}

// Keeps the section menu unique: an existing control is merely selected, and a layout in FDesign
// without a control blocks a second one.
void TfrmDetailDesign::btnAddSektionsmenuClick() {
  if (QWidget *C = ObjektZuSchluessel(QStringLiteral("sektionsmenu"))) {
    FSurface->SetSelectedControl(C);
    return;
  }
  for (const TERPFieldLayout &L : FDesign)
    if (L.ControlType == QLatin1String("sektionsmenu"))
      return;
  TERPFieldLayout L;
  L.Key = QStringLiteral("sektionsmenu");
  L.ControlType = QStringLiteral("sektionsmenu");
  L.Sektionen = FSektionen.join(QLatin1Char('|'));
  L.W = 150;
  L.H = 320;
  QWidget *C = ObjektErzeugen(L);
  ItemEintragen(C, L);
  // The index is emptied after the entry was added, so later lookups do not work from one built
  // without the new object.
  ObjektIndexLeeren();
  FSurface->SetSelectedControl(C);
  AenderungFesthalten();
}

// Follows the same pattern as the section menu: select an existing header, stop if FDesign already
// holds one, otherwise create, register, select and record the change in that order.
void TfrmDetailDesign::btnAddKopfzeileClick() {
  if (QWidget *C = ObjektZuSchluessel(QStringLiteral("kopfzeile"))) {
    FSurface->SetSelectedControl(C);
    return;
  }
  for (const TERPFieldLayout &L : FDesign)
    if (L.ControlType == QLatin1String("kopfzeile"))
      return;
  TERPFieldLayout L;
  L.Key = QStringLiteral("kopfzeile");
  L.ControlType = QStringLiteral("kopfzeile");
  L.Verankerung = QStringLiteral("top");
  L.Ausrichtung = QStringLiteral("left");
  L.TabStopp = false;
  L.W = 600;
  L.H = 48;
  // The first two columns preset the header, joined by '|': keys "nr" and "name" give "nr|name", a
  // single column gives "nr", and no columns leave it empty.
  if (!FDef.Columns.isEmpty())
    L.Optionen = FDef.Columns[0].Key;
  if (FDef.Columns.size() >= 2)
    L.Optionen += QLatin1Char('|') + FDef.Columns[1].Key;
  QWidget *C = ObjektErzeugen(L);
  ItemEintragen(C, L);
  ObjektIndexLeeren();
  FSurface->SetSelectedControl(C);
  AenderungFesthalten();
}

// Gives a menu entry its glyph in the theme's text colour. If no image is found, the action keeps
// the icon it had.
void TfrmDetailDesign::MenuGlyph(QAction *AItem, const QString &AName) {
  if (!AItem || AName.isEmpty())
    return;
  const QRgb Farbe = ERPThemePalette().Text;
  const QImage *Bild = kivRibbon::GlyphBitmap(AName, {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")},
                                              32, Farbe, Farbe);
  if (Bild)
    AItem->setIcon(QIcon(QPixmap::fromImage(*Bild)));
}
