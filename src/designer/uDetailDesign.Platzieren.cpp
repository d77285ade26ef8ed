// The designer's handling of the design surface: mouse down, move and up, the delete request,
// lookups of objects by key and by field, and placing a new object where the user clicks after
// arming an object kind, a database field or a relation.
#include "designer/uDetailDesign.h"

#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSet>

#include "controls/uERPDetailLayout.h"
#include "core/uERPSprache.h"
#include "controls/kivERP.Basis.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace {
// One row of the placing table: what an armed object kind becomes.
struct TPlatzierArt {
  const char *Art;
  const char *ControlType;  // empty: the armed kind itself
  const char *Caption;      // German source text; empty for none
  float W, H;
  bool TabStopp;
  const char *Zahlformat;
  int Dezimalstellen;
  const char *Ausrichtung;  // empty: "left"
  const char *Optionen;     // "html", or "%d" formats joined from 1 and 2 (see PlatzierOptionen)
  const char *Verankerung;
  const char *Feld;
  const char *GridParentFeld;
  const char *LookupModul;
};

// Rows are filled by position, so a new one needs all 14 values in this order. Use "" and not a
// null pointer for an unused text, because ObjektPlatzieren reads the first character of some of
// them. The row "zahl", for example, yields an "edit" with format "float", 2 decimals and right
// alignment.
const TPlatzierArt kPlatzierArten[] = {
    {"label", "", "Beschriftung", 180, 24, true, "", 0, "", "", "", "", "", ""},
    {"memo", "", "Memo", 460, 120, true, "", 0, "", "", "", "", "", ""},
    {"zahl", "edit", "Zahl", 300, 26, true, "float", 2, "right", "", "", "", "", ""},
    {"html", "memo", "Text", 460, 160, true, "", 0, "", "html", "", "", "", ""},
    {"checkbox", "", "Option", 220, 24, true, "", 0, "", "", "", "", "", ""},
    {"groupbox", "", "Gruppe", 320, 160, true, "", 0, "", "", "", "", "", ""},
    {"line", "", "", 320, 6, true, "", 0, "", "", "", "", "", ""},
    {"tabs", "", "Reiter", 620, 320, true, "", 0, "", "Page %d", "", "", "", ""},
    {"bild", "", "Bild", 140, 140, true, "", 0, "", "", "", "", "", ""},
    {"mailbaum", "", "Postfachbaum", 230, 600, true, "", 0, "", "", "none", "", "", ""},
    {"mailsuche", "", "Suchen in Betreff, Absender und Text - Enter", 560, 26, true, "", 0, "", "", "none", "", "", ""},
    {"mailfilter", "", "Filter", 560, 32, true, "", 0, "", "", "none", "", "", ""},
    {"mailansicht", "", "Mailliste + Lesebereich", 900, 520, true, "", 0, "", "", "none", "", "", ""},
    {"mailfuss", "", "Fußzeile", 1140, 22, true, "", 0, "", "", "none", "", "", ""},
    {"ticketdashboard", "", "Ticket-Dashboard", 900, 640, false, "", 0, "", "", "none", "", "", ""},
    {"lookup", "", "Auswahl", 460, 26, true, "", 0, "", "", "", "", "", ""},
    {"combo", "", "Auswahl", 460, 26, true, "", 0, "", "Option %d", "", "", "", ""},
    {"date", "", "Datum", 300, 26, true, "", 0, "", "", "", "", "", ""},
    {"gtin", "", "GTIN", 360, 26, true, "", 0, "", "", "", "", "", ""},
    {"ustid", "", "USt-IdNr.", 400, 26, true, "", 0, "", "", "", "", "", ""},
    {"telefon", "", "Telefon", 300, 26, true, "", 0, "", "", "", "", "", ""},
    {"stueckliste", "", "Stückliste aufgelöst", 1100, 320, false, "", 0, "", "", "", "", "", ""},
    {"positionen", "", "Positionen", 1100, 720, false, "", 0, "", "", "", "", "contract_id", "artikel"},
    {"grid", "", "Tabelle", 700, 240, true, "", 0, "", "", "", "", "article_id", ""},
    {"verknuepfungen", "", "Verknüpfungen", 700, 260, false, "", 0, "", "", "", "", "", ""},
    {"bilder", "", "Bilder", 760, 480, false, "", 0, "", "", "", "", "", ""},
    {"bildanzeige", "", "Bildanzeige", 320, 240, false, "", 0, "", "", "", "", "", ""},
    {"stuecklistenart", "", "Stücklistentyp", 360, 26, true, "", 0, "", "", "", "bom_type", "", ""},
    {"belegausgabe", "", "Belegausgabe", 900, 330, false, "", 0, "", "", "", "doc_output", "", ""},
};

// The match is exact, including case. Kinds without a row give null, and ObjektPlatzieren then
// falls back to the caption "Feld" and 460 by 26.
const TPlatzierArt *PlatzierArtZu(const QString &AArt) {
  for (const TPlatzierArt &A : kPlatzierArten)
    if (AArt == QLatin1String(A.Art))
      return &A;
  return nullptr;
}

// "Page %d" becomes the translated texts for 1 and 2 joined by "|", in the source language "Page
// 1|Page 2". Texts not handled here, such as "html", pass unchanged, so a new format in the table
// also needs a branch here.
QString PlatzierOptionen(const char *AFormat) {
  const QString F = QString::fromUtf8(AFormat);
  if (F == QLatin1String("Page %d"))
    return ERPTextFmt("Page %d", {1}) + QLatin1Char('|') + ERPTextFmt("Page %d", {2});
  if (F == QLatin1String("Option %d"))
    return ERPTextFmt("Option %d", {1}) + QLatin1Char('|') + ERPTextFmt("Option %d", {2});
  return F;
}
} // namespace

// Connects the surface to the designer and creates the menus and drop indicators; FSurface must
// exist. The handlers capture this, which is why the destructor sets them to null. A handler added
// here needs the same there.
void TfrmDetailDesign::FlaecheEreignisseBinden() {
  // The menus' commands come with the clipboard, section and tab-page parts of the designer;
  // the right click already chooses the menu and remembers what it was opened on.
  FFlaechenMenue = new QMenu(this);
  FSektionsMenue = new QMenu(this);
  FReiterMenue = new QMenu(this);
  SektionsmenuePopupAufbauen();
  FSurface->OnMouseDown = [this](QObject *, Qt::MouseButton B, Qt::KeyboardModifiers, qreal X, qreal Y) {
    FlaecheMausGedrueckt(B, X, Y);
  };
  FSurface->OnMouseMove = [this](QObject *, Qt::MouseButtons B, Qt::KeyboardModifiers, qreal X, qreal Y) {
    FlaecheMausBewegt(B, X, Y);
  };
  FSurface->OnMouseUp = [this](QObject *, Qt::MouseButton B, Qt::KeyboardModifiers, qreal X, qreal Y) {
    FlaecheMausLosgelassen(B, X, Y);
  };
  FSurface->OnDeleteRequest = [this](QObject *S, QWidget *C) { LoeschAnforderung(S, C); };
  FSurface->OnSelectionChanged = [this](QObject *) { AuswahlGeaendert(); };
  FSurface->OnControlModified = [this](QObject *) { FlaecheGeaendert(); };
  FSurface->OnDragCompanions = [this](QObject *S, QWidget *C) { return Mitzieher(S, C); };
  FSurface->OnIsLocked = [this](QObject *S, QWidget *C) { return ObjektGesperrt(S, C); };
  FSurface->OnGeometry = [this](QObject *, const QRectF &R) { GeometrieAnzeigen(R); };
  FSurface->OnCopyRequest = [this](QObject *) { KopierenClick(); };
  FSurface->OnCutRequest = [this](QObject *) { AusschneidenClick(); };
  FSurface->OnPasteRequest = [this](QObject *) { EinfuegenClick(); };
  // The drop indicators: surface children without a layout, never hit and never moved.
  const TKivERPThemePalette Pal = ERPThemePalette();
  // The indicators are never entered in FItemIndex, so FlaechenObjekte passes over them and they
  // do not end up in a stored layout.
  auto *Rahmen = new TKivERPRechteck(FSurface);
  Rahmen->setObjectName(QStringLiteral("zielRahmen"));
  Rahmen->SetFuellung(0x302B579A);
  Rahmen->SetRand(Pal.Akzent);
  Rahmen->SetRandBreite(2);
  auto *Reiter = new TKivERPRechteck(FSurface);
  Reiter->setObjectName(QStringLiteral("zielReiter"));
  Reiter->SetFuellung(0x602B579A);
  Reiter->SetRand(Pal.Akzent);
  for (TKivERPRechteck *R : {Rahmen, Reiter}) {
    R->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    R->hide();
  }
  FZielRahmen = Rahmen;
  FZielReiter = Reiter;
  KontextmenueAufbauen();
  ReiterMenueErzeugen();
}

QPoint TfrmDetailDesign::FlaecheZuBildschirm(qreal X, qreal Y) const {
  if (!FScroll)
    return QPoint(int(X), int(Y));
  const qreal Z = FZoom > 0 ? FZoom : 1;
  return FScroll->viewport()->mapToGlobal(FScroll->mapFromScene(QPointF(X * Z, Y * Z)));
}

// Finds the section row at a height given in surface coordinates. For a menu at y 40, a click at y
// 100 becomes 60 and hits a row covering 50 to 79. On a miss AName is empty, and callers rely on
// that.
bool TfrmDetailDesign::SektionAnPosition(QWidget *AMenue, qreal AY, QString &AName) const {
  AName.clear();
  const TERPFieldLayout *L = AMenue ? ItemVon(AMenue) : nullptr;
  if (!L || CompareText(L->ControlType, QStringLiteral("sektionsmenu")) != 0)
    return false;
  const qreal Y = AY - TKivERPDesignSurface::ControlBounds(AMenue).y();
  for (QObject *K : AMenue->children()) {
    auto *W = qobject_cast<QWidget *>(K);
    const QString Tag = W ? W->property("kivTag").toString() : QString();
    if (!Tag.startsWith(QLatin1String("sek:")) || W->isHidden())
      continue;
    // The lower edge is excluded, so a click on the border of two adjoining rows belongs to one of
    // them only.
    if (Y >= W->y() && Y < W->y() + W->height()) {
      // Skips the four characters of "sek:", so the tag "sek:Preise" gives "Preise".
      AName = Tag.mid(4);
      return true;
    }
  }
  return false;
}

// A right press selects and opens the menu that fits the object. A left press notes where it
// began, for the move and release handlers, and places an armed object at once instead of waiting
// for the release.
void TfrmDetailDesign::FlaecheMausGedrueckt(Qt::MouseButton AButton, qreal X, qreal Y) {
  if (AButton == Qt::RightButton) {
    // The click selects what lies under it; empty space keeps the selection.
    QWidget *C = FSurface->ControlAt(X, Y);
    if (C)
      FSurface->SetSelectedControl(C);
    InspektorFuellen();
    const QPoint Bildschirm = FlaecheZuBildschirm(X, Y);
    const TERPFieldLayout *L = C ? ItemVon(C) : nullptr;
    if (L && CompareText(L->ControlType, QStringLiteral("sektionsmenu")) == 0) {
      // FPopupSektion is emptied when no row was hit, so the menu does not act on the section of
      // an earlier click.
      SektionAnPosition(C, Y, FPopupSektion);
      FKontextMenue = FSektionsMenue;
    } else if (L && CompareText(L->ControlType, QStringLiteral("tabs")) == 0) {
      FPopupTabKey = L->Key;
      // A click on a tab names its page; one on the page area the page shown.
      const qreal Oben = TKivERPDesignSurface::ControlBounds(C).y();
      // Only the strip of tab heads is tested against X; below it the result is -1 and the page
      // shown is used.
      const int Tab = Y - Oben < ReiterKopfHoehe(*L) ? ReiterAnPunkt(C, *L, X) : -1;
      FPopupTabSeite = Tab >= 0 ? Tab : AktiveSeite(L->Key);
      FKontextMenue = FReiterMenue;
    } else {
      FKontextMenue = FFlaechenMenue;
    }
    // An empty menu would show as a bare frame.
    if (FKontextMenue && !FKontextMenue->isEmpty())
      FKontextMenue->popup(Bildschirm);
    return;
  }
  if (AButton != Qt::LeftButton)
    return;
  // FlaecheMausLosgelassen measures from this point to tell a click from a drag.
  FDownPt = QPointF(X, Y);
  // Null over empty space, which also keeps FlaecheMausBewegt from looking for a drop target.
  FDownPanel = FSurface->ControlAt(X, Y);
  // The position before any movement, needed to put the section menu back after a click that
  // shifted it slightly.
  if (FDownPanel)
    FDownPanelPos = TKivERPDesignSurface::ControlBounds(FDownPanel).topLeft();
  if (!FPendingType.isEmpty() || FPendingFieldIdx >= 0 || FPendingBeziehungAktiv)
    ObjektPlatzieren(X, Y);
}

// Only previews where the dragged object would land; no layout is changed here. An empty target
// hides the indicators.
void TfrmDetailDesign::FlaecheMausBewegt(Qt::MouseButtons AButtons, qreal, qreal) {
  if (!(AButtons & Qt::LeftButton) || !FDownPanel || !FSurface->IsSelected(FDownPanel))
    return;
  QString Ziel;
  QRectF Flaeche;
  AblageZiel(FDownPanel, Ziel, Flaeche);
  AblageZielZeigen(Ziel);
}

void TfrmDetailDesign::FlaecheMausLosgelassen(Qt::MouseButton AButton, qreal X, qreal Y) {
  // Comes before the first return, so the indicators vanish after a drag as well as after a click.
  AblageZielZeigen(QString());
  // A press and release within 4 units is a click, not a drag.
  if (AButton != Qt::LeftButton || std::abs(X - FDownPt.x()) > 4 || std::abs(Y - FDownPt.y()) > 4)
    return;
  QWidget *C = FSurface->SelectedControl();
  const TERPFieldLayout *L = C ? ItemVon(C) : nullptr;
  if (L && CompareText(L->ControlType, QStringLiteral("tabs")) == 0) {
    // A click on a tab makes its page the current one.
    const qreal Oben = TKivERPDesignSurface::ControlBounds(C).y();
    const int Tab = Y - Oben < ReiterKopfHoehe(*L) ? ReiterAnPunkt(C, *L, X) : -1;
    // Showing another page is a matter of view, like a section switch, and is not recorded for
    // undo.
    if (Tab >= 0 && Tab != AktiveSeite(L->Key)) {
      SetAktiveSeite(L->Key, Tab);
      VorschauAktualisieren(C);
      SeitenSichtbarkeit();
      FSurface->update();
    }
    return;
  }
  if (!L || CompareText(L->ControlType, QStringLiteral("sektionsmenu")) != 0)
    return;
  SektionAnPosition(C, Y, FMenuSektion);
  // Without a row, or on the section already shown, there is nothing to rebuild; the inspector
  // just follows FMenuSektion.
  if (FMenuSektion.isEmpty() || CompareText(FMenuSektion, FAktiveSektion) == 0) {
    InspektorFuellen();
    return;
  }
  // The click moves nothing; the switch rebuilds the surface, so it waits for the event's end.
  if (C == FDownPanel)
    TKivERPDesignSurface::SetControlBounds(C, QRectF(FDownPanelPos, TKivERPDesignSurface::ControlBounds(C).size()));
  // Copied for the deferred step, because AuswahlGeaendert may clear FMenuSektion before that
  // runs.
  const QString Sektion = FMenuSektion;
  Verzoegert([this, Sektion] {
    SektionZeigen(Sektion);
    // The rebuild replaced every control, so the old menu pointer is useless. The new menu is
    // looked up and selected again, and the clicked row is remembered once more for the inspector.
    for (const TItem &I : FItems)
      if (I.Control && CompareText(I.Layout.ControlType, QStringLiteral("sektionsmenu")) == 0) {
        FSurface->SetSelectedControl(I.Control.data());
        break;
      }
    FMenuSektion = Sektion;
    InspektorFuellen();
  });
}

// Runs after each change of the selection. The early return matters during a rebuild, when the
// selection is cleared while the controls are being replaced.
void TfrmDetailDesign::AuswahlGeaendert() {
  if (FLaedt)
    return;
  // A remembered section row belongs to the section menu alone.
  if (!FMenuSektion.isEmpty()) {
    const TERPFieldLayout *L = FSurface->SelectionCount() == 1 ? ItemVon(FSurface->SelectedControl()) : nullptr;
    if (!L || CompareText(L->ControlType, QStringLiteral("sektionsmenu")) != 0)
      FMenuSektion.clear();
  }
  InspektorFuellen();
  BaumAufbauen();
}

void TfrmDetailDesign::LoeschAnforderung(QObject *, QWidget *AControl) {
  const TERPFieldLayout *L = AControl ? ItemVon(AControl) : nullptr;
  if (!L)
    return;
  // A container goes with everything nested in it, on every page.
  QList<QWidget *> Weg{AControl};
  // Collected before anything is removed: the search needs the key, and L points into FItems, so
  // it must not be used after ObjekteEntfernen.
  Weg << Nachfahren(L->Key);
  ObjekteEntfernen(Weg);
  // Deferred, so deleting several objects in one go gives a single undo step.
  CommitVerzoegert();
}

// An empty name must find nothing; otherwise the first object without a field, such as a label,
// would be returned.
QWidget *TfrmDetailDesign::ObjektZuFeld(const QString &AFeld) const {
  if (AFeld.trimmed().isEmpty())
    return nullptr;
  for (const TItem &I : FItems)
    if (I.Control && CompareText(I.Layout.Feld, AFeld) == 0)
      return I.Control.data();
  return nullptr;
}

// Looks a key up through FPanelIndex, a cache that may be outdated. A part from "#" on is cut off,
// so "x#1" finds the object "x". An entry that fails the check causes one rebuild of the cache
// from FItems and a second try; an unknown key therefore costs a full pass.
QWidget *TfrmDetailDesign::ObjektZuSchluessel(const QString &AKey) {
  const QString K = AKey.section(QLatin1Char('#'), 0, 0).toLower();
  // A hit counts only if the control is still registered and still carries this key, since a
  // rebuild or a changed key leaves old entries behind.
  const auto Passt = [this, &K](QWidget *C) {
    const TERPFieldLayout *L = C ? ItemVon(C) : nullptr;
    return L && CompareText(L->Key, K) == 0;
  };
  QWidget *C = FPanelIndex.value(K).data();
  if (Passt(C))
    return C;
  FPanelIndex.clear();
  for (const TItem &I : FItems)
    if (I.Control)
      FPanelIndex.insert(I.Layout.Key.toLower(), I.Control);
  C = FPanelIndex.value(K).data();
  return Passt(C) ? C : nullptr;
}

// The target set explicitly goes before the selection. Both count only while they are in
// FItemIndex, so a control that has been removed is not handed to the inspector.
QWidget *TfrmDetailDesign::InspektorZielObjekt() const {
  if (FInspektorZiel && FItemIndex.contains(FInspektorZiel.data()))
    return FInspektorZiel.data();
  QWidget *S = FSurface ? FSurface->SelectedControl() : nullptr;
  return S && FItemIndex.contains(S) ? S : nullptr;
}

// Arms a column for the next click. Object kind, field and relation exclude each other, so arming
// one resets the other two. An invalid index returns before that and leaves the current choice as
// it is.
bool TfrmDetailDesign::FeldVormerken(int AIndex) {
  if (AIndex < 0 || AIndex >= FDef.Columns.size())
    return false;
  FPendingType.clear();
  FPendingBeziehungAktiv = false;
  FPendingFieldIdx = AIndex;
  PaletteKnoepfeAktualisieren();
  PlatzierHinweis();
  return true;
}

// Keeps its own copy of the relation and the field names, because the click that uses them comes
// later.
void TfrmDetailDesign::BeziehungVormerken(const TERPBeziehung &ABeziehung, const QString &ABezugsfeld,
                                          const QString &ABezugsfeldCaption) {
  FPendingType.clear();
  FPendingFieldIdx = -1;
  FPendingBeziehungAktiv = true;
  FPendingBeziehung = ABeziehung;
  FPendingBezugsfeld = ABezugsfeld;
  FPendingBezugsfeldCaption = ABezugsfeldCaption;
  PaletteKnoepfeAktualisieren();
  PlatzierHinweis();
}

// Turns whatever is armed into a layout, creates the control and records one change. Returns false
// when nothing was created, which includes a field that is already on the mask.
bool TfrmDetailDesign::ObjektPlatzieren(qreal X, qreal Y) {
  if (FPendingType.isEmpty() && FPendingFieldIdx < 0 && !FPendingBeziehungAktiv)
    return false;
  TERPFieldLayout L;
  L.Sektion = FAktiveSektion;
  L.Ausrichtung = QStringLiteral("left");
  L.TabStopp = true;
  if (FPendingBeziehungAktiv) {
    const TERPBeziehung &B = FPendingBeziehung;
    L.Key = NeueObjektId();
    switch (B.Art) {
    case TERPBeziehungsArt::baDetail:
      L.ControlType = QStringLiteral("grid");
      L.Caption = B.Caption;
      L.GridModul = B.Modul;
      L.GridParentFeld = B.GridParent();
      L.W = 700;
      L.H = 240;
      break;
    case TERPBeziehungsArt::baVerknuepfung:
      if (CompareText(B.Rolle, QStringLiteral("bilder")) == 0) {
        L.ControlType = QStringLiteral("bilder");
        L.Caption = ERPText("Bilder");
        L.W = 760;
        L.H = 480;
      } else {
        L.ControlType = QStringLiteral("verknuepfungen");
        L.Caption = B.Caption;
        L.GridModul = B.Modul;
        L.Rolle = B.Rolle;
        L.W = 700;
        L.H = 260;
      }
      L.TabStopp = false;
      break;
    case TERPBeziehungsArt::baBezug:
      L.ControlType = QStringLiteral("bezugsfeld");
      // Relation field and chosen field are joined by a dot: "customer_id" and "name" give
      // "customer_id.name".
      L.Feld = B.Feld + QLatin1Char('.') + FPendingBezugsfeld;
      L.Caption = FPendingBezugsfeldCaption;
      L.NurLesen = true;
      L.TabStopp = false;
      L.W = 460;
      L.H = 26;
      break;
    }
  } else if (!FPendingType.isEmpty()) {
    L.Key = NeueObjektId();
    const TPlatzierArt *A = PlatzierArtZu(FPendingType);
    // An empty ControlType in the row stands for the kind itself: "html" becomes "memo", "label"
    // stays "label", and a kind without a row is used as it is.
    L.ControlType = A && *A->ControlType ? QString::fromUtf8(A->ControlType) : FPendingType;
    if (A) {
      L.Caption = *A->Caption ? ERPText(QString::fromUtf8(A->Caption)) : QString();
      L.W = A->W;
      L.H = A->H;
      L.TabStopp = A->TabStopp;
      L.Zahlformat = QString::fromUtf8(A->Zahlformat);
      L.Dezimalstellen = A->Dezimalstellen;
      if (*A->Ausrichtung)
        L.Ausrichtung = QString::fromUtf8(A->Ausrichtung);
      L.Optionen = PlatzierOptionen(A->Optionen);
      L.Verankerung = QString::fromUtf8(A->Verankerung);
      L.Feld = QString::fromUtf8(A->Feld);
      L.GridParentFeld = QString::fromUtf8(A->GridParentFeld);
      L.LookupModul = QString::fromUtf8(A->LookupModul);
    } else {
      L.Caption = ERPText("Feld");
      L.W = 460;
      L.H = 26;
    }
  } else {
    // Tested again although FeldVormerken did so, because FDef can be replaced between arming and
    // clicking.
    if (FPendingFieldIdx >= FDef.Columns.size()) {
      PlatzierenAbbrechen();
      return false;
    }
    const TERPColumnDef &C = FDef.Columns[FPendingFieldIdx];
    // A second object for a column found here is not created; the one already present is selected
    // and the arming ends.
    if (QWidget *Da = ObjektZuFeld(C.Key)) {
      FSurface->SetSelectedControl(Da);
      PlatzierenAbbrechen();
      Hinweisen(ERPTextFmt("\"%s\" liegt bereits auf der Maske - ausgewählt.", {C.Caption}));
      return false;
    }
    L.Key = NeueObjektId();
    L.Feld = C.Key;
    L.ControlType = QStringLiteral("edit");
    L.W = 460;
    L.H = 26;
  }
  // Snaps on the surface first, then removes the content offset and limits the result to 0 to
  // 20000. With an offset of 180, a snapped x of 230 gives 50, while 100 would give -80 and
  // becomes 0.
  L.X = float(std::min<qreal>(std::max<qreal>(FSurface->Snap(X) - FContentOffset.x(), 0), 20000));
  L.Y = float(std::min<qreal>(std::max<qreal>(FSurface->Snap(Y) - FContentOffset.y(), 0), 20000));
  QWidget *C = ObjektErzeugen(L);
  // Registered before it is selected, because AuswahlGeaendert and the inspector find the layout
  // only through FItemIndex.
  ItemEintragen(C, L);
  ObjektIndexLeeren();
  FSurface->SetSelectedControl(C);
  // Parent and depth are settled before AenderungFesthalten, so the recorded state already
  // contains the container and the final order, and one undo removes the object completely.
  ElternZuordnen();
  ZReihenfolgeNachTiefe();
  AenderungFesthalten();
  // Disarms after success, so one arming places one object.
  PlatzierenAbbrechen();
  return true;
}
