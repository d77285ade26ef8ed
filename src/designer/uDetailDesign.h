#pragma once
// The mask designer window: one per process, a top-level window with its own taskbar entry. It
// holds the design lock of the module whose mask it edits, shows one section of the working
// layout on the design surface (on a zoomable canvas between two rulers), records changes for
// undo and redo, and stores the mask as a new version on the server or, offline, in the local
// layout file. The units uDetailDesign.*.cpp split it by area: the window furniture, the canvas,
// the working layout, saving, the window layouts and the entry routines.
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "designer/uERPBeziehungen.h"

class QAction;
class QComboBox;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QMenu;
class QPainter;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class TERPDockLayoutAblage;
class TERPZeile;
class TERPFeldKnoten;
class TfrmFelderPalette;
class TfrmObjektInspektor;
class TKivERPDesignSurface;
namespace kivToolBar {
class TkivControlBar;
class TkivToolBar;
class TkivToolButton;
} // namespace kivToolBar
namespace kivCodingEditor {
class TkivCodingEditor;
}
namespace kivDockManager {
class TkivDockManager;
}

// Fills the workspace's designer hooks. Called once by the program start.
void InitializeDetailDesign();
// Closes and frees the designer window when one exists (program end; tests start afresh).
void FinalizeDetailDesign();

// The entry routines behind the workspace hooks.
void DetailDesignOeffnen(const TERPModulDef &ADef, const TERPFieldLayoutArray &ALayout, std::function<void()> AOnGespeichert,
                         const QString &ASektion);
bool DetailDesignSichtbar();
void DetailDesignFeldZeigen(const QString &AModul, const QString &ASektion);
// The guided way to the save check: when the designer is visible, its events page and the code
// view, the mask event BeforeSave bound to a new routine while the script has none, then the
// script help. Without a visible designer nothing happens.
void DesignerEreignisBeforeSave();

// --- section bindings and paths (the section menu's `Optionen` and `Glyph` JSON objects) ---
// The binding text of a section: empty for a blank text, no JSON object or no string member.
QString SektionsBindungLesen(const QString &AJson, const QString &ASektion);
// The JSON text with the section's member removed and, for a non-empty binding, added again at
// the end; an empty object gives an empty text.
QString SektionsBindungSetzen(const QString &AJson, const QString &ASektion, const QString &ABindung);
// Splits a binding as the mask's section rules read it: "obj:" key "=" entries, or a field before
// "=". False for a blank text or one without "=".
bool BindungZerlegen(const QString &ABindung, QString &AKey, QString &AFeld, QStringList &AEintraege);
// Removes the entry of the steering object AKey from every other section's binding; AEntferntAus
// names the (last) section it was taken from. The members keep their order.
QString EintragAnderswoEntfernen(const QString &AJson, const QString &AKey, const QString &AEintrag,
                                 const QString &ASektion, QString &AEntferntAus);
// A steering object (a combo or BOM-type object with a bound field), its display text and its
// entry list ("name=text|...").
bool IstSteuerobjekt(const TERPFieldLayout &ALayout);
QString KomponentenAnzeige(const TERPFieldLayout &ALayout);
QString KomponentenEintraege(const TERPFieldLayout &ALayout);
// A path after the rename of AAlt to ANeu (sub-paths follow); other paths unchanged.
QString SektionPfadAbbilden(const QString &APfad, const QString &AAlt, const QString &ANeu);
// The member names of a JSON object text renamed by SektionPfadAbbilden, order and values kept;
// a text that is blank, no JSON or no object comes back unchanged.
QString SektionsJsonUmbenennen(const QString &AJson, const QString &AAlt, const QString &ANeu);
// The path a section gets one level deeper or higher; empty when nothing happens.
QString SektionEbenePfad(const QStringList &ASektionen, const QString &AName, bool ATiefer);

// The object tree's signature of a design: one line per object (section, key, kind, container,
// caption, a tab object's pages, a grid's module and role), sorted by UTF-16 code unit.
QString BaumSignatur(const TERPFieldLayoutArray &ALayout);

// Whether the effective theme is dark; the program start fills it (the designer lies below the
// shell). Unset: light.
extern std::function<bool()> DesignerThemeDunkel;
// Replaces the script help window when set (tests watch what F1 hands over).
extern std::function<void(const QString &ASuche, std::function<void(const QString &)> AEinfuegen)> DesignerSkriptHilfeZeigen;
// A routine name from parts: characters that are no letter or digit are dropped and start a new
// word; a word's first character is upper-cased when it is "a" to "z".
QString RoutinenName(const QStringList &ATeile);

class TfrmDetailDesign;
// The process-wide instance; null when no designer window exists.
TfrmDetailDesign *DetailDesignInstanz();

// True when the trimmed text equals the German source text or its translation (CompareText).
bool TextEntspricht(const QString &AText, const QString &AQuelle);

// One tick or label of a ruler: the pixel along the ruler, the value in layout units, and
// whether it is a long tick with a label (multiples of 100).
struct TLinealStrich {
  qreal Pixel = 0;
  qreal Wert = 0;
  bool Lang = false;
};
// The ticks of a ruler of the given length, zoom, scroll offset and canvas extent.
QVector<TLinealStrich> LinealStriche(qreal AZoom, qreal AOffset, qreal ALaenge, qreal AKanvas);

// One row of the object-kind palette.
struct TPalettenArt {
  const char *Gruppe;
  const char *Art;   // empty: the selection-mode button
  const char *Glyph;
  const char *Hinweis;
};
const std::vector<TPalettenArt> &PalettenArten();
// One button of a toolbar of the control bar (an empty glyph is a separator).
struct TLeistenKnopf {
  const char *Leiste;
  const char *Glyph;
  const char *Hinweis;
};
const std::vector<TLeistenKnopf> &LeistenKnoepfe();
// A recorded state of the working layout. Records that did not change since the state before are
// shared with it, so a long undo history costs little more than the records that changed.
using TDesignSchnappschuss = QVector<std::shared_ptr<const TERPFieldLayout>>;
// The state of ALayout, sharing every record equal to the one at the same place (or with the same
// key) in ABasis.
TDesignSchnappschuss DesignSchnappschuss(const TERPFieldLayoutArray &ALayout, const TDesignSchnappschuss &ABasis);
TERPFieldLayoutArray DesignAusSchnappschuss(const TDesignSchnappschuss &AStand);

// The locale the inspector reads and writes numbers with: the user's (QLocale::system()) unless
// the hook is set (tests pin a locale there).
extern std::function<QLocale()> InspektorLocaleHook;
QLocale InspektorLocale();
// An inspector number: the trimmed text (characters below 33 cut at both ends) read with
// InspektorLocale(); false for a text that is no number or no finite one.
bool InspektorZahl(const QString &AText, double &AZahl);
// Characters below code 33 removed at both ends.
QString InspektorGetrimmt(const QString &AText);
// A number as the inspector shows it: format "0" (halves to the even neighbour) or, with
// AStellen > 0, at most that many decimals ("0.##").
QString InspektorZahlText(double AZahl, int AStellen = 0);
// A font size as the inspector shows it: "11" when not above 0.
QString SchriftgroesseAlsText(double AGroesse);

// The glyph name as the glyph store spells it (lookups ignore ASCII case); empty when unknown.
QString DesignGlyphName(const QString &AName);

class TfrmDetailDesign : public QWidget {
public:
  TfrmDetailDesign();
  ~TfrmDetailDesign() override;

  // --- entry and lock ---
  void MaskeLaden(const TERPModulDef &ADef, const TERPFieldLayoutArray &ALayout, std::function<void()> AOnGespeichert);
  void SperreSetzen(const QString &AModul, bool ANurLesen, const QString &AWer);
  void SektionZeigen(const QString &ASektion);
  void NachVorne();
  void SetOnGespeichert(std::function<void()> AValue) { FOnGespeichert = std::move(AValue); }
  void Verzoegert(std::function<void()> AProc);
  void AenderungFesthalten();

  // --- working layout (surface synchronisation and undo) ---
  QPointF InhaltsVersatz(const TERPFieldLayoutArray &ALayout) const;
  void FlaecheUebernehmen();
  TERPFieldLayoutArray FlaechenObjekte() const;
  TERPFieldLayoutArray FelderSammeln();
  void FlaecheAufbauen();
  void DesignSetzen(const TERPFieldLayoutArray &ALayout);
  void SektionsauswahlFuellen();
  void SektionsauswahlGeaendert();
  void VersatzPruefen();
  void CommitVerzoegert();
  void btnUndoClick();
  void btnRedoClick();
  QWidget *ObjektErzeugen(const TERPFieldLayout &ALayout);
  // --- previews ---
  void VorschauAktualisieren(QWidget *AControl);
  void SektionsmenuVorschau(QWidget *AControl, const TERPFieldLayout &ALayout);
  void LookupNebenfeld(QWidget *AControl, const TERPFieldLayout &ALayout);
  static bool IstEingabeArt(const QString &AArt);
  QString ObjektBeschriftung(const TERPFieldLayout &ALayout) const;
  QString ObjektTitel(const TERPFieldLayout &ALayout) const;
  QString Platzhaltertext(const TERPFieldLayout &ALayout) const;
  // The installed font families without empty or vertical ("@") names, once each, sorted
  // ignoring case.
  static QStringList SchriftFamilien();
  // The child rectangle tagged "inner"; null when the control has none.
  static QWidget *InhaltsRechteck(QWidget *AControl);
  // The lookup side label of a preview (it lies beside the preview, on the canvas, so nothing
  // clips it); null when there is none.
  static QWidget *LookupNebenfeldVon(QWidget *AControl);
  // Docks a control to an edge of its parent ("left", "links", ... exact), fills it ("client",
  // margins 2) or leaves it freely placed.
  static void AusrichtungAnwenden(QWidget *AControl, const QString &AAusrichtung);
  // A top-level object's anchoring on the surface; nested objects stay unaligned.
  void VerankerungAnwenden(QWidget *AControl, const TERPFieldLayout &ALayout);
  // The border sides of an object: its letters, else the bottom for a header, all with a frame.
  static TSides RahmenSeitenVon(const TERPFieldLayout &ALayout);
  // Width of the label part in the inspector's size calculation.
  static qreal LabelBreiteVorschau(const TERPFieldLayout &ALayout);
  // Width of the value part of an object AWidth wide; 0 when nothing is left.
  static int EingabeBreite(const TERPFieldLayout &ALayout, qreal AWidth);
  // Whether the module column AFeld suits an object of kind AArt.
  bool BindungPasst(const QString &AArt, const QString &AFeld) const;
  // The module a lookup offers: its own, else the one of its column's relation; empty when none.
  QString LookupModulVon(const TERPFieldLayout &ALayout) const;
  // The layout entry of a control on the surface; null when it has none.
  const TERPFieldLayout *ItemVon(QWidget *AControl) const;
  QWidget *ControlVon(const QString &AKey) const;
  int ItemAnzahl() const { return int(FItems.size()); }

  // --- saving ---
  TERPDesign SammleDesign();
  void LeereRoutinenEntfernen();
  void SpeichernAlsVersion(bool AAktivieren);
  void btnSaveClick() { SpeichernAlsVersion(false); }
  void btnSaveAktivClick() { SpeichernAlsVersion(true); }
  bool VersionWaehlen(QString &AId, QString &AText);
  void VersionBearbeiten();
  // Loads the version AId (chosen as AText) for editing; false when nothing was loaded.
  bool VersionLaden(const QString &AId, const QString &AText);
  static QString VersionZeilenText(const TERPZeile &AZeile);
  void btnVersionenClick();
  void btnCancelClick();

  // --- canvas ---
  void LinealeErzeugen();
  void FlaecheAnpassen();
  void ZoomAnwenden();
  void ZoomGewaehlt();
  void SetZoom(qreal AZoom);
  void LinealObenZeichnen(QPainter &ACanvas, qreal ABreite);
  void LinealLinksZeichnen(QPainter &ACanvas, qreal AHoehe);
  void HilfslinieX(Qt::MouseButton AButton, qreal AX);
  void HilfslinieY(Qt::MouseButton AButton, qreal AY);
  void HilfslinienLoeschenClick();
  qreal Zoom() const { return FZoom; }
  qreal CanvasW() const { return FCanvasW; }
  qreal CanvasH() const { return FCanvasH; }

  // --- window layouts ---
  void LayoutMenueFuellen();
  void LayoutLadenClick(const QString &AName);
  void LayoutSpeichernClick();
  void LayoutSpeichernUnterClick();
  void LayoutLoeschenClick();
  void StandardlayoutClick();
  void VorgabeFuerAlleClick();
  QString LeistenLayout() const;
  void LeistenLaden(const QString &AText);
  void LeistenSpeichern();
  void StandardAnordnung();
  QString LayoutAktuell() const { return FLayoutAktuell; }

  // --- palette ---
  void PaletteAufbauen();
  void PaletteAnordnen();
  void PaletteKnoepfeAktualisieren();
  void ArtVormerken(const QString &AArt);
  void PlatzierenAbbrechen();

  // --- surface interaction and placing objects ---
  void FlaecheEreignisseBinden();
  void FlaecheMausGedrueckt(Qt::MouseButton AButton, qreal X, qreal Y);
  void FlaecheMausBewegt(Qt::MouseButtons AButtons, qreal X, qreal Y);
  void FlaecheMausLosgelassen(Qt::MouseButton AButton, qreal X, qreal Y);
  void AuswahlGeaendert();
  void LoeschAnforderung(QObject *ASurface, QWidget *AControl);
  // Places the armed kind, field or relation at a point of the surface; false when nothing was
  // armed or the field was already on the surface (then that object is selected).
  bool ObjektPlatzieren(qreal X, qreal Y);
  QWidget *ObjektZuFeld(const QString &AFeld) const;
  QWidget *ObjektZuSchluessel(const QString &AKey);
  void ObjektIndexLeeren() { FPanelIndex.clear(); }
  QWidget *InspektorZielObjekt() const;
  // The section of the row of the section menu preview AMenue at the surface height AY.
  bool SektionAnPosition(QWidget *AMenue, qreal AY, QString &AName) const;
  // A surface point in screen coordinates, through the canvas view at every zoom.
  QPoint FlaecheZuBildschirm(qreal X, qreal Y) const;
  QString MenuSektion() const { return FMenuSektion; }
  QString PopupSektion() const { return FPopupSektion; }
  QString PopupTabKey() const { return FPopupTabKey; }
  int PopupTabSeite() const { return FPopupTabSeite; }
  QMenu *FlaechenMenue() const { return FFlaechenMenue; }
  QMenu *SektionsMenue() const { return FSektionsMenue; }
  QMenu *ReiterMenue() const { return FReiterMenue; }
  // The context menu the last right click on the surface chose.
  QMenu *KontextMenue() const { return FKontextMenue; }
  // Arms the module column at AIndex of the designed module; false for an index out of range.
  bool FeldVormerken(int AIndex);
  // Arms a relation; for a reference, ABezugsfeld is the column of the related module to show.
  void BeziehungVormerken(const TERPBeziehung &ABeziehung, const QString &ABezugsfeld = QString(),
                          const QString &ABezugsfeldCaption = QString());
  int PendingFieldIdx() const { return FPendingFieldIdx; }

  // --- arming from the object-kind palette and the field palette ---
  void PlatzierHinweis();
  int FeldIndex(const QString &AKey) const;
  bool KnotenVormerken(TERPFeldKnoten *AKnoten);
  void KnotenGewaehlt(TERPFeldKnoten *AKnoten) { KnotenVormerken(AKnoten); }
  void KnotenAbgelegt(const QList<TERPFeldKnoten *> &AKnoten, const QPoint &AScreenPt);
  void KnotenDoppelklick(TERPFeldKnoten *AKnoten, bool &AErledigt);
  QPointF FreiePosition() const;
  bool KnotenPlatziert(TERPFeldKnoten *AKnoten) const;
  void VerknuepfungenMelden();
  void btnAddSektionsmenuClick();
  void btnAddKopfzeileClick();
  void btnTabellenClick();
  static void MenuGlyph(QAction *AItem, const QString &AName);
  TfrmFelderPalette *FelderPalette() const { return FFelder; }
  bool PendingBeziehungAktiv() const { return FPendingBeziehungAktiv; }

  // --- sections: the section entry in the inspector and the section commands ---
  TERPFieldLayoutArray KomponentenKandidaten() const;
  const TERPFieldLayout *SektionsmenuItem() const;
  // Shows the rows of one section entry; false when the section is unknown.
  bool SektionEintragZeigen(const QString &ASektion);
  // Applies a row of the section entry to the menu's copy; true when the copy is to be committed.
  bool SektionEintragAnwenden(TERPFieldLayout &L, const QString &AEigenschaft, const QString &AWert);
  void SektionAnIndexVerzoegert(const QString &AName, int ANeuerIndex);
  void WechsleSektionVerzoegert(const QString &ASektion);
  void NeueSektionVerzoegert(const QString &ASektion);
  void SektionUmbenennenVerzoegert(const QString &AAlt, const QString &ANeu);
  void SektionLoeschenVerzoegert(const QString &AName);
  void SektionVerschiebenVerzoegert(const QString &AName, int ADelta);
  void SektionEbeneVerzoegert(const QString &AName, bool ATiefer);
  void SektionPfadErsetzen(const QString &AAlt, const QString &ANeu);
  void btnSektionHinzuClick();
  void btnSektionLoeschenClick();
  void SektionsmenuePopupAufbauen();
  void SektionUmbenennenClick();
  void SektionLoeschenClick();
  void SektionNachObenClick();
  void SektionNachUntenClick();
  void SektionTieferClick();
  void SektionHoeherClick();
  void SektionsmenuWaehlen(const QString &AMenuSektion);
  void SetMenuSektion(const QString &AValue) { FMenuSektion = AValue; }
  void SetPopupSektion(const QString &AValue) { FPopupSektion = AValue; }

  // --- the object tree ---
  QWidget *StrukturErzeugen();
  void BaumAuswahlZeigen();
  void BaumGewaehlt();
  void BaumMausRunter(QTreeWidgetItem *AItem, Qt::MouseButton AButton, const QPoint &AGlobal);
  void BaumMausBewegt(QTreeWidgetItem *AItem, Qt::MouseButtons AButtons, const QPoint &AGlobal);
  void BaumMausHoch(QTreeWidgetItem *AItem);
  void BaumZielMarkieren(QTreeWidgetItem *AItem);
  void BaumAblegen(const QString &AZielTag);
  void BaumMenueErzeugen();
  // Sets the menu's context for a node; false for the root and section nodes (no menu).
  bool BaumMenueKontext(const QString &ATag);
  void BaumMenueZeigen(const QString &ATag, const QPoint &AScreen);
  void BaumEigenschaftenClick();
  void BaumBeschriftungClick();
  void BaumVordergrundClick();
  void BaumHintergrundClick();
  void BaumLoeschenClick();
  QTreeWidget *Baum() const { return FBaum; }
  QMenu *BaumPopup() const { return FBaumPopup; }
  bool BaumZieht() const { return FBaumZieht; }
  QString BaumSig() const { return FBaumSig; }
  // The next BaumAufbauen rebuilds even an unchanged design.
  void BaumSigLeeren() { FBaumSig.clear(); }

  // --- steps that later parts of the designer fill; called in their order ---
  void SkriptUebernehmen();
  void InspektorFuellen();
  void BaumAufbauen();
  void FeldMarkierungenAktualisieren();
  void VerankerteAnordnen();
  void HierarchieReparieren();
  void ZReihenfolgeNachTiefe() { EbenenNachTiefe(); }
  void ElternZuordnen();
  void SeitenSichtbarkeit();
  void CodeUmschalten() { CodeUmschalten(!FCodeAn); }
  void SkriptPruefen() { CodePruefenClick(); }
  void SkriptHilfe() { CodeHilfeClick(); }
  void EreignisseZeigen(const QString &AKey);

  // --- the code view and the events page ---
  void BaueCode();
  void SkriptInEditor(const QString &AText);
  void CodeUmschalten(bool AAn);
  void CodePruefenClick();
  void CodeFormatClick();
  void CodeHilfeClick();
  // The word at the caret while the code view is on, else empty: the help's search text.
  QString CodeHilfeSuche() const;
  void CodeBeispielEinfuegen(const QString &AText);
  void CodeGeaendert();
  void CodeSchreibmarke();
  QString EreignisOptionen();
  void EreignisGeaendert(const QString &AEreignis, const QString &ARoutine);
  // DesignerEreignisBeforeSave's steps in this window.
  void EreignisBeforeSaveZeigen();
  // Ctrl+F: the field palette's filter takes the keys (not while the code view is on).
  void FelderFilterFokus();
  bool CodeAn() const { return FCodeAn; }
  kivCodingEditor::TkivCodingEditor *Editor() const { return FEditor; }
  QLabel *CodeStatus() const { return FCodeStatus; }
  QWidget *CodeHuelle() const { return FCodeHuelle; }
  void AuswahlEbeneHoch();

  // --- nesting on the surface, containers and their moves ---
  // A container reference: the key before the first "#", and the page after it (at most nine
  // characters, 0 when they are no number).
  struct TContainerBezug {
    QString Key;
    int Seite = 0;
    bool MitSeite = false;
  };
  static TContainerBezug ContainerBezugLesen(const QString &ARef);
  static bool IstContainerArt(const QString &AArt);
  QList<QWidget *> Nachfahren(const QString &AKey) const;
  QList<QWidget *> Mitzieher(QObject *ASurface, QWidget *AControl) const;
  bool ObjektGesperrt(QObject *ASurface, QWidget *AControl) const;
  bool AblageZiel(QWidget *AControl, QString &AZiel, QRectF &ARect) const;
  void AblageZielZeigen(const QString &AZiel);
  void ContainerUebernimmt(QWidget *AControl);
  bool IstVorfahr(const QString &AKey, const QString &AParent) const;
  void EbenenNachTiefe();
  void FlaecheGeaendert();
  bool Innenflaeche(const QString &ARef, QRectF &ARect) const;
  bool ObjektUmhaengen(const QString &ASektion, const QString &AKey, const QString &AParent);
  void InhaltVerschieben(const QString &AKey, qreal dx, qreal dy);
  void ObjektWaehlen(const QString &ASektion, const QString &AKey);
  void ObjektFreilegen(QWidget *AControl, QString &ABeschreibung);
  // "Aus dem Container lösen" for the object AKey (the tree's node).
  void AusContainerLoesenClick(const QString &AKey);
  QWidget *ZielRahmen() const { return FZielRahmen; }
  QWidget *ZielReiter() const { return FZielReiter; }

  // --- tab pages ---
  int AktiveSeite(const QString &AKey) const;
  void SetAktiveSeite(const QString &AKey, int ASeite) { FTabSeite.insert(AKey.toLower(), ASeite); }
  static QStringList SeitenListe(const TERPFieldLayout &ALayout);
  static QString SeitenTitel(const TERPFieldLayout &ALayout, int N);
  static qreal ReiterKopfHoehe(const TERPFieldLayout &ALayout);
  static qreal ReiterBreite(const QString &ATitel, const TERPFieldLayout &ALayout);
  int ReiterAnPunkt(QWidget *AControl, const TERPFieldLayout &ALayout, qreal X) const;
  void ReiterKopfAufbauen(QWidget *AControl);
  void ReiterKopfAufbauen(QWidget *AControl, const TERPFieldLayout &ALayout);
  void SeiteWaehlen(const QString &ASektion, const QString &ARef);
  void SeitenSetzen(const QString &AKey, const QStringList &ATitel);
  const TERPFieldLayout *PopupReiterLayout();
  void SeiteTauschen(int ARichtung);
  void SeitenUmnummerieren(const QString &AKey, const QVector<int> &AMap);
  static QString SeitenTitelSetzen(const TERPFieldLayout &ALayout, int N, const QString &ATitel);
  bool SeiteGewaehltVon(const TERPFieldLayout &ALayout) const;
  QString SeiteGewaehlt() const { return FSeiteGewaehlt; }
  struct TInspektorZeile {
    QString Name, Wert, Option;
  };
  void SeiteImInspektor(const TERPFieldLayout &ALayout);
  QString SeitenObjektTitel() const { return FSeitenObjektTitel; }
  const QVector<TInspektorZeile> &SeitenZeilen() const { return FSeitenZeilen; }
  QString SeitenObjektEintrag() const { return FSeitenObjektEintrag; }
  void ReiterMenueErzeugen();
  void SetPopupTab(const QString &AKey, int ASeite) { FPopupTabKey = AKey; FPopupTabSeite = ASeite; }
  void NeueSeiteClick();
  void SeiteUmbenennenClick();
  void SeiteEntfernenClick();
  void SeiteLinksClick();
  void SeiteRechtsClick();

  // --- clipboard, deleting and arranging ---
  void KopierenClick();
  void AusschneidenClick();
  void EinfuegenClick();
  void AllesWaehlenClick();
  void btnDuplizierenClick();
  void AuswahlLoeschen();
  void KontextmenueAufbauen();
  const TERPFieldLayoutArray &Zwischenablage() const { return FClipboard; }
  void VordergrundClick();
  void HintergrundClick();
  void EbeneVorClick();
  void EbeneZurueckClick();
  void GeometrieAnzeigen(const QRectF &ABounds);
  void RasterToggleClick();
  void EinrastenToggleClick();
  QString GeometrieText() const;
  void btnTabReihenfolgeClick();
  void btnAlignReihenfolgeClick();

  // --- object inspector: rows, applying values, the mask object, grid columns ---
  TfrmObjektInspektor *Inspektor() const { return FInspektor; }
  void InspektorZeigen(const QString &ATitel, const QStringList &ANamen, const QStringList &AWerte,
                       const QStringList &AOptionen, const QStringList &AKategorien);
  void MehrfachauswahlZeigen();
  void RahmenSchriftZeilen(const TERPFieldLayout &ALayout, bool AMitSchrift, QStringList &ANamen, QStringList &AWerte,
                           QStringList &AOptionen, QStringList &AKategorien);
  QString SchriftenListe();
  int DialogIndex() const;
  void ZeigeDialogInspektor();
  void StartfokusSetzen(const QString &AFeld);
  void DialogGroesseSetzen(int ABreite, int AHoehe);
  void InspektorWert(const QString &AEigenschaft, const QString &AWert);
  void InspektorGlyphBearbeiten(const QString &AEigenschaft, const QString &AAktuell);
  void KopfzeileHoeheSetzen(QWidget *AControl, TERPFieldLayout &ALayout, qreal AHoehe);
  void KopfzeileVorschau(QWidget *AControl, const TERPFieldLayout &ALayout);
  void FensterAktivieren();
  void SpaltenZeilen(const TERPFieldLayout &ALayout, const TERPModulDef &ADetail, QStringList &ANamen, QStringList &AWerte,
                     QStringList &AOptionen, QStringList &AKategorien);
  void SpaltenWertSetzen(TERPFieldLayout &ALayout, const QString &AEigenschaft, const QString &AWert);
  void GridSpaltenBearbeiten(const QString &AEigenschaft, const QString &AWert);
  void InspektorObjektGewaehlt(const QString &AObjektId);
  void InspektorZuruecksetzen();
  // The title the inspector shows now (the object's, "%d objects", the mask's).
  QString InspektorTitel() const { return FInspektorTitel; }

  // --- state read by tests and the other parts ---
  const TERPModulDef &Def() const { return FDef; }
  const TERPFieldLayoutArray &Design() const { return FDesign; }
  const QStringList &Sektionen() const { return FSektionen; }
  QString AktiveSektion() const { return FAktiveSektion; }
  bool Geaendert() const { return FGeaendert; }
  void SetGeaendert(bool AValue) { FGeaendert = AValue; }
  bool NurLesen() const { return FNurLesen; }
  QString SperrWer() const { return FSperrWer; }
  QString SperrModul() const { return FSperrModul; }
  QString EditDesignId() const { return FEditDesignId; }
  QString Skript() const { return FSkript; }
  void SetSkript(const QString &AValue) { FSkript = AValue; }
  QString MaskenEreignisse() const { return FMaskenEreignisse; }
  void SetMaskenEreignisse(const QString &AValue) { FMaskenEreignisse = AValue; }
  int UndoAnzahl() const { return int(FUndo.size()); }
  int RedoAnzahl() const { return int(FRedo.size()); }
  QString Hinweis() const;
  QPointF ContentOffset() const { return FContentOffset; }
  TKivERPDesignSurface *Surface() const { return FSurface; }
  QGraphicsView *Scroll() const { return FScroll; }
  QWidget *RulerTop() const { return FRulerTop; }
  QWidget *RulerLeft() const { return FRulerLeft; }
  QComboBox *ZoomBox() const { return FZoomBox; }
  QComboBox *SektionsBox() const { return FCboSektion; }
  kivDockManager::TkivDockManager *DockManager() const { return FDock; }
  kivToolBar::TkivToolBar *MenueLeiste() const { return FMenueLeiste; }
  kivToolBar::TkivControlBar *ControlBar() const { return FControlBar; }
  QScrollArea *Palette() const { return FPalette; }
  const QList<QWidget *> &PalettenGruppen() const { return FPalGruppen; }
  const QList<kivToolBar::TkivToolButton *> &PalettenKnoepfe() const { return FPalKnoepfe; }
  kivToolBar::TkivToolButton *PfeilKnopf() const { return FPfeilKnopf; }
  QAction *EinfuegenAktion(const QString &AArt) const;
  QMenu *Menue(const QString &ACaption) const;
  QMenu *LayoutLadenMenue() const { return FLayoutLadenMenue; }
  QString PendingType() const { return FPendingType; }
  bool Schliessend() const { return FSchliessend; }

protected:
  void keyPressEvent(QKeyEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  struct TItem {
    QPointer<QWidget> Control;
    TERPFieldLayout Layout;
  };

  void OberflaecheAufbauen();
  void VorschauFuellen(QWidget *AControl, const TERPFieldLayout &ALayout);
  void PaletteLoesen();
  void PanelsAufbauen();
  QMenu *MenueAnlegen(const QString &ACaption);
  QAction *Eintrag(QMenu *AMenue, const QString &ACaption, std::function<void()> AAktion, const QKeySequence &ATaste);
  void KnopfGlyphSetzen(kivToolBar::TkivToolButton *AKnopf, const QString &AGlyph);
  bool FormCloseQuery();
  void FormClose();
  void Hinweisen(const QString &AText);
  void ItemsLeeren();
  void ItemEintragen(QWidget *AControl, const TERPFieldLayout &ALayout);
  bool AufFlaeche(const TERPFieldLayout &ALayout) const;
  void AnsichtHaken();
  bool SektionZeileDa();
  QWidget *FCodeHuelle = nullptr;
  kivCodingEditor::TkivCodingEditor *FEditor = nullptr;
  QLabel *FCodeStatus = nullptr;
  bool FCodeAn = false;
  bool FSkriptLaden = false;
  QString FRoutinenSkript;
  QStringList FRoutinenNamen;
  QAction *FMiCode = nullptr;
  QWidget *BaumObjekt(QString &ASektion) const;
  QWidget *FStruktur = nullptr;
  QTreeWidget *FBaum = nullptr;
  QString FBaumSig;
  bool FSuppressBaum = false;
  QString FBaumZiehKey;
  QTreeWidgetItem *FBaumZiehItem = nullptr;
  QPoint FBaumZiehStart;
  bool FBaumZieht = false;
  QTreeWidgetItem *FBaumZiel = nullptr;
  QMenu *FBaumPopup = nullptr;
  QString FBaumKey, FBaumTabSeite;

  TERPModulDef FDef;
  TERPFieldLayoutArray FDesign;
  QString FSkript, FMaskenEreignisse;
  QStringList FSektionen;
  QString FAktiveSektion;
  bool FGeaendert = false;
  bool FNurLesen = false;
  QString FSperrWer;
  QString FSperrModul;
  std::function<void()> FOnGespeichert;
  QString FEditDesignId;
  std::vector<TDesignSchnappschuss> FUndo, FRedo;
  TDesignSchnappschuss FLastSnapshot;
  QString FLayoutAktuell;
  bool FLayoutGeladen = false;
  QString FPendingType;
  int FPendingFieldIdx = -1;
  bool FPendingBeziehungAktiv = false;
  TERPBeziehung FPendingBeziehung;
  QString FPendingBezugsfeld, FPendingBezugsfeldCaption;
  QPointF FDownPt;
  QPointer<QWidget> FDownPanel;
  QPointF FDownPanelPos;
  QPointer<QWidget> FInspektorZiel;
  QString FMenuSektion, FPopupSektion;
  QString FPopupTabKey;
  int FPopupTabSeite = -1;
  QMenu *FFlaechenMenue = nullptr;
  QMenu *FSektionsMenue = nullptr;
  QMenu *FReiterMenue = nullptr;
  QMenu *FKontextMenue = nullptr;  // one of the three menus above, which live with the window
  QHash<QString, QPointer<QWidget>> FPanelIndex;
  TfrmFelderPalette *FFelder = nullptr;

  // The objects on the surface in creation order, with an index by control.
  std::vector<TItem> FItems;
  QHash<QWidget *, int> FItemIndex;
  QPointF FContentOffset;
  bool FCommitGeplant = false;
  bool FLaedt = false;
  bool FSuppressCbo = false;
  bool FSchliessend = false;
  bool FSchliessenBestaetigt = false;

  qreal FZoom = 1;
  qreal FCanvasW = 1000, FCanvasH = 760;

  QLabel *FHint = nullptr;
  QLabel *FLblStatus = nullptr;
  QWidget *FStatusBar = nullptr;
  kivToolBar::TkivToolBar *FMenueLeiste = nullptr;
  kivToolBar::TkivControlBar *FControlBar = nullptr;
  QComboBox *FZoomBox = nullptr;
  QComboBox *FCboSektion = nullptr;
  QWidget *FEntwurf = nullptr;
  QWidget *FRulerTop = nullptr;
  QWidget *FRulerLeft = nullptr;
  QGraphicsView *FScroll = nullptr;
  QGraphicsScene *FScene = nullptr;
  QGraphicsProxyWidget *FProxy = nullptr;
  QWidget *FScaled = nullptr;
  TKivERPDesignSurface *FSurface = nullptr;
  QScrollArea *FPalette = nullptr;
  QWidget *FPaletteInhalt = nullptr;
  QList<QWidget *> FPalGruppen;
  QList<QLabel *> FPalTitel;
  QList<kivToolBar::TkivToolButton *> FPalKnoepfe;
  kivToolBar::TkivToolButton *FPfeilKnopf = nullptr;
  QHash<QObject *, QString> FGlyphZuKnopf;
  kivDockManager::TkivDockManager *FDock = nullptr;
  std::shared_ptr<TERPDockLayoutAblage> FAblage;
  QList<QMenu *> FMenues;
  QHash<QString, QAction *> FEinfuegenAktionen;
  QHash<QString, QAction *> FAnsichtAktionen;
  QMenu *FLayoutLadenMenue = nullptr;

  // Nesting, tab pages and the clipboard.
  TERPFieldLayout *ItemSchreibbar(QWidget *AControl);
  QHash<QString, int> SchluesselIndex() const;
  void ObjekteEntfernen(const QList<QWidget *> &AControls);
  QWidget *FZielRahmen = nullptr;
  QWidget *FZielReiter = nullptr;
  QHash<QString, int> FTabSeite;
  QString FSeiteGewaehlt;
  QString FSeitenObjektTitel, FSeitenObjektEintrag;
  QVector<TInspektorZeile> FSeitenZeilen;
  TERPFieldLayoutArray FClipboard;
  QSizeF FGeometrieGroesse;
  QAction *FRasterAktion = nullptr;
  QAction *FEinrastenAktion = nullptr;
  bool FPlatzierHinweisGezeigt = false;

  // The object inspector.
  TfrmObjektInspektor *FInspektor = nullptr;
  bool FSammeln = false;
  bool FCommitSammeln = false;
  QStringList FSammelNamen, FSammelWerte, FSammelOpt, FSammelKat;
  QString FSchriften;
  QString FInspektorTitel;
  QString FObjektListeSig;
  void InspektorBauen();
  void ObjektListeFuellen();
  void ObjektZeilen(const TERPFieldLayout &ALayout, QWidget *AControl, const QString &AModulListe,
                    const QString &ALookupListe, QStringList &ANamen, QStringList &AWerte, QStringList &AOptionen,
                    QStringList &AKategorien);
  void KopfZeilen(const TERPFieldLayout &ALayout, QWidget *AControl, QStringList &ANamen, QStringList &AWerte,
                  QStringList &AOptionen, QStringList &AKategorien);
  void SektionsmenueZeilen(const TERPFieldLayout &ALayout, QWidget *AControl, QStringList &ANamen, QStringList &AWerte,
                           QStringList &AOptionen, QStringList &AKategorien);
  // Applies one row to the copy; false when the rule ends the routine itself (deferred rebuild).
  bool EigenschaftAnwenden(QWidget *AControl, TERPFieldLayout &L, const QString &AName, const QString &AWert);
};
