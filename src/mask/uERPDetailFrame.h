#pragma once
// The record detail mask: a frame that turns a stored mask layout into live controls, shows one
// record in them, reads the edited values back, checks mandatory fields, offers the field
// operations of the mask script and divides the mask into sections.
//
// The mask is rebuilt, never patched: every record display and every section switch frees all
// controls of the previous build and creates them anew from the layout. A rebuild may start
// inside a control's own signal (a section rule, a script switching sections from a field
// event), so the old controls are detached from the registry first and then hidden,
// disconnected and freed later (DeferredDelete): a vanishing control raises no event and is
// never deleted under its own feet.
//
// The unit splits over several sources: uERPDetailFrame.cpp (creation, hooks, sizes, focus),
// uERPDetailFrame.Aufbau.cpp (the build), uERPDetailFrame.Werte.cpp (values and mandatory
// fields), uERPDetailFrame.Skript.cpp (script field API and field events),
// uERPDetailFrame.Begleiter.cpp (field companions: side labels, check and text dialogs),
// uERPDetailFrame.Sektionen.cpp (sections) and uERPDetailFrame.Icons.cpp (section icons).
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPColumnDef.h"
#include "platform/rtl/DateUtils.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTimer;
class QTreeWidgetItem;
class TKivERPCheckBox;
class TKivERPComboBox;
class TKivERPEdit;
class TKivERPGrid;
class TKivERPGtinFeld;
struct TKivERPGtinBefund;
class TKivERPTextfeld;
class TKivERPKopfzeile;
class TKivERPLabel;
class TKivERPMailView;
class TKivERPPositionen;
class TKivERPRechteck;
class TKivERPSektionsmenu;
class TKivERPSuchfeld;
struct TKivERPStuecklistenZeile;
class TKivERPBilder;
class TKivERPBildanzeige;
struct TKivERPBildEintrag;
class TKivERPVerknuepfungen;
struct TKivERPVerknuepfung;
class TKivERPTicketDashboard;
struct TKivERPVerlaufEintrag;
struct TKivERPSteuersatz;

// ---------------------------------------------------------------------------------------------
// Types declared with the frame.

// Field events for the mask script: runtime key and event name ("onenter", "onexit",
// "onchange", "onclick", always lower case).
using TERPFeldEreignis = std::function<void(const QString &AKey, const QString &AEreignis)>;

// Answer of the column chooser of a sub-table.
enum class TSpaltenAuswahlErgebnis { saAbbruch = 0, saUebernehmen = 1, saAlsStandard = 2, saZuruecksetzen = 3 };

// One queued grid fill.
struct TGridAuftrag {
  QPointer<TKivERPGrid> Grid;
  QString Modul;
  QString ParentFeld;
  QString Spalten;
};

// A reference field: a read-only edit showing a column of a related record. Feld is
// key field, ".", column.
struct TBezugsfeld {
  QPointer<TKivERPEdit> Edit;
  QString Feld;
};

// Column lists of the image tables.
struct TBilderSpalten {
  QStringList Archiv;
  QStringList Zuordnung;
};

// What kind of value control a registered control is; the value tables of the mask read and
// write by this kind. Telephone fields and the hidden edit of a group choice count as edits.
enum class TERPEditorArt {
  eaKeine = 0,
  eaEdit,
  eaMemo,
  eaCheckBox,
  eaComboBox,
  eaSuchfeld,
  eaDatum,
  eaGtin,
  eaUStId,
  eaBelegausgabe,
  eaTextfeld,
};
TERPEditorArt ERPEditorArt(const QWidget *AControl);

// Tag text and tag object of controls (the layout's per-control markers such as the number
// format "zahl:..." of a number edit or "required-error" of the mandatory label). Kept as
// dynamic properties so that any widget can carry them.
QString ERPTagText(const QObject *AObjekt);
void ERPSetzeTagText(QObject *AObjekt, const QString &AText);
QObject *ERPTagObjekt(const QObject *AObjekt);
void ERPSetzeTagObjekt(QObject *AObjekt, QObject *AZiel);

// True when a column holds a secret: flagged in the catalogue, or its key names a password.
// Such a column is only ever a masked edit.
bool ERPSpalteGeheim(const QString &AKey, const TERPColumnDef *AColumn);

// ---------------------------------------------------------------------------------------------
// Hooks of the detail mask. Empty (false) at program start; the module workspace, the shell and
// the mail subsystem fill them. A reader that finds a hook empty skips the feature silently.
extern std::function<TSpaltenAuswahlErgebnis(const QString &AModul, const QStringList &ASpalten,
                                             const QStringList &ACaptions, QStringList &AAuswahl, bool ADarfStandard)>
    ERPDetailSpaltenAuswahl;
extern std::function<void(const QString &AKey, bool AStandard, QString &AWert)> ERPDetailEinstellungLesen;
extern std::function<void(const QString &AKey, const QString &AWert, bool AStandard)> ERPDetailEinstellungSchreiben;
extern std::function<bool(const QString &AModul, const QString &AFeld, const QString &AWert, int AMax,
                          QStringList &ASpalten, QList<QStringList> &AZeilen)>
    ERPDetailTabellenLader;
extern std::function<void(const QString &AArtikelModul, const QString &AArtikelNummer, int AMaxEbenen,
                          std::vector<TKivERPStuecklistenZeile> &AZeilen)>
    ERPDetailStuecklisteLader;
extern std::function<bool(const QString &AModul)> ERPDetailDarfDesignen;
extern std::function<void(const QString &AMailId)> ERPDetailMailAnzeigen;
extern std::function<void(TKivERPMailView *AView, const QString &ATicketId)> ERPDetailMailAnsichtBinden;
// True while a record dialog opened from a mask that is not editable runs.
extern bool ERPDetailElternSchreibgeschuetzt;

// ---------------------------------------------------------------------------------------------
class TFrameERPDetail : public QWidget {
public:
  explicit TFrameERPDetail(QWidget *AOwner = nullptr);
  ~TFrameERPDetail() override;

  // --- form controls --------------------------------------------------------------------------
  QWidget *layHeader = nullptr;       // hidden before every record display; not filled here
  QLabel *lblTitle = nullptr;         // "Details"
  QScrollArea *sbContent = nullptr;   // the content area; every item goes into Inhalt()
  QListWidget *lbSektionen = nullptr; // hidden, never filled; its click switches sections
  QWidget *layFussDetail = nullptr;   // footer line, 22 high, docked at the bottom
  QLabel *lblFussDetail = nullptr;
  // The widget inside sbContent that holds the items: as wide as the viewport and as tall as
  // the larger of the viewport and the lowest item.
  QWidget *Inhalt() const { return FInhalt; }

  // --- layout and properties ------------------------------------------------------------------
  void SetLayout(const TERPFieldLayoutArray &ALayout) { FLayout = ALayout; }
  const TERPFieldLayoutArray &Layout() const { return FLayout; }
  const QVector<TERPColumnDef> &Columns() const { return FColumns; }
  const QStringList &Values() const { return FValues; }
  bool Bearbeitbar() const { return FBearbeitbar; }
  void SetBearbeitbar(bool AWert) { FBearbeitbar = AWert; }
  QString Modul() const { return FModul; }
  void SetModul(const QString &AWert) { FModul = AWert; }
  QString ActiveRecordId() const { return FActiveRecordId; }
  void SetActiveRecordId(const QString &AWert) { FActiveRecordId = AWert; }
  bool MenueVerbergen() const { return FMenueVerbergen; }
  void SetMenueVerbergen(bool AWert) { FMenueVerbergen = AWert; }
  QString AktiveSektion() const { return FAktiveSektion; }
  bool Loading() const { return FLoading; }

  // Events, fired only when set.
  std::function<void(QObject *Sender)> OnChanged;
  TERPFeldEreignis OnFeldEreignis;
  std::function<void(const QString &APfad)> OnSektionGewechselt;

  // --- build ----------------------------------------------------------------------------------
  void MaskeAufbauen();
  void AddLayoutItem(const TERPFieldLayout &AFeld);
  void AddLayoutItemRoh(const TERPFieldLayout &AFeld);
  void EditorRegistrieren(const QString &AKey, QWidget *AControl);
  void SchriftAnwenden(QWidget *AControl, const TERPFieldLayout &AFeld);
  void NurLesenAnwenden();
  void InhaltLeeren();
  int SpaltenIndex(const QString &AKey) const;
  // Number format (lower case, empty for plain text) and decimals of an object.
  std::pair<QString, int32_t> ZahlformatVon(const TERPFieldLayout &AFeld) const;
  void KopfzeileAufbauen(const TERPFieldLayout &AFeld);
  void ComboFuellen(TKivERPComboBox *ABox, const QString &AOptionen, const QString &AWert);
  void GruppenwahlAufbauen(QWidget *AInnen, const TERPFieldLayout &AFeld, int AIdx, const QString &AWert);
  void GruppenwahlGeaendert(TKivERPCheckBox *ABox);
  TKivERPLookupZeilen LookupZeilenGecacht(const QString &AModul, const QString &AAnzeige, const QString &AWert);
  QString LookupAnzeigeVon(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                           const QString &AWertSpalte);
  QString BezugsfeldWert(const QString &AFeld);
  void BezugsfelderAktualisieren(QWidget *AControl);
  void UebernahmeFelderAktualisieren(QWidget *AControl);
  void AbgeleiteteFelderNachladen();

  // --- field companions ----------------------------------------------------------------------
  // The long-text dialog of a text field: AUebernommen only for an applied change.
  void TextDialogBeantworten(TKivERPTextfeld *Sender, const QString &ATitel, QString &AWert, bool &AUebernommen);
  // Shows a lookup field's display text in its side label and fits the label's frame to it.
  void LookupSeitenlabel(QObject *Sender);
  // The side label's own font settings of a layout object; each one given marks the font
  // attribute as the label's own, so neither style nor parent font override it.
  static void LookupLabelStil(TKivERPLabel *ALabel, const TERPFieldLayout &AObjekt);
  // A GTIN check that took a correction over counts as the user's edit.
  void GtinGeprueft(QObject *Sender, const TKivERPGtinBefund &ABefund);
  // The VAT-id check dialog; a definite online answer is written into the three check columns.
  void UStIdGeprueft(QObject *Sender);
  // A stored check time ("yyyy-mm-dd[Thh:nn:ss]" or "dd.mm.yyyy hh:nn:ss"); 0 when unreadable.
  static TDateTime PruefZeitpunkt(const QString &AText);
  // --- grids of child rows and their fill queue (uERPDetailFrame.Grids.cpp) -------------------
  // Queues the fill of a grid; the jobs run after the build has returned to the message loop. A
  // job whose grid was freed or left the mask by then is dropped.
  void GridAuftragEinreihen(TKivERPGrid *AGrid, const QString &AModul, const QString &AParentFeld,
                            const QString &ASpalten);
  void GridAuftraegeAbarbeiten();
  // Replaces columns and rows of AGrid with the child rows of AModul.
  void GridFuellen(TKivERPGrid *AGrid, const QString &AModul, const QString &ASpalten, const QString &AParentFeld);
  void GridParentAufloesen(const QString &AParentFeld, QString &AKindFeld, QString &AZusatzfilter,
                           QString &AElternWert) const;
  // Settings keys "grid." + module of the mask + "." + the grid's field + suffix; AGrid may be any
  // grid widget (the field is empty for one that is not a TKivERPGrid).
  QString GridSpaltenSchluessel(const QWidget *AGrid) const;
  QString GridBreitenSchluessel(const QWidget *AGrid) const;
  QString GridSortSchluessel(const QWidget *AGrid) const;
  // The visible-column list in force: the stored choice, else AVorgabe; empty means all columns.
  QString GridAnzeigeSpalten(const QWidget *AGrid, const QString &AVorgabe) const;
  void GridBreitenSpeichern(TKivERPGrid *AGrid);
  void GridBreitenAnwenden(TKivERPGrid *AGrid);
  void GridsBreitenSpeichern();
  void GridSpaltenWaehlen(QObject *Sender);
  void GridKopfKlick(TKivERPGrid *AGrid, int ASpalte);
  void GridNeuKlick(QObject *Sender);
  void GridDoppelklick(QObject *Sender);
  void GridKnoepfeAusrichten(TKivERPGrid *AGrid);
  // The column button of AGrid ("☰"), or null.
  QPushButton *GridSpaltenKnopf(const TKivERPGrid *AGrid) const;
  // Opens the record dialog for child row AId, or for a new child row when AId is empty.
  void GridZeileOeffnen(TKivERPGrid *AGrid, const QString &AId);
  // Row ids and row versions of a grid in the order shown; empty for an unknown grid.
  QStringList GridZeilenIds(const QWidget *AGrid) const { return FGridRowIds.value(AGrid); }
  QList<int32_t> GridZeilenVersionen(const QWidget *AGrid) const { return FGridRowVersions.value(AGrid); }
  // The lower-case column keys of the columns a fill created, in column order.
  static QStringList GridSpaltenTags(const QWidget *AGrid);

  // --- images, links and ticket content (uERPDetailFrame.Bilder.cpp, uERPDetailFrame.Ticket.cpp) ---
  // All reads and writes go through the data hooks of the controls' base. A write the server
  // refuses is never silent: the reason shows under "Bilder" or "Verknüpfungen", then the list
  // is read again, so it always shows the server's state.
  // The module that owns the images of a "bilder" or "bildanzeige" object.
  QString BildModul(const TERPFieldLayout &AObjekt) const;
  // The images of the open record under AOwnerModul, in their sort order; ASpalten (optional)
  // receives the column lists of the two image tables.
  void BilderLaden(const QString &AOwnerModul, TBilderSpalten *ASpalten, std::vector<TKivERPBildEintrag> &AEintraege);
  void BilderAnzeigen(TKivERPBilder *AEditor);
  void BildHinzufuegen(QObject *Sender, const QString &ADateiname, const QString &AInhaltstyp, const QString &ABase64);
  void BildEntfernen(QObject *Sender, const TKivERPBildEintrag &AEintrag);
  void BilderSortieren(QObject *Sender, const QStringList &AIds);
  void VerknuepfungenLaden(TKivERPVerknuepfungen *AListe);
  void VerknuepfungHinzufuegen(QObject *Sender);
  void VerknuepfungEntfernen(QObject *Sender, const TKivERPVerknuepfung &AEintrag);
  void VerknuepfungenSortieren(QObject *Sender, const QStringList &ALinkIds);
  void VerknuepfungOeffnen(QObject *Sender, const TKivERPVerknuepfung &AEintrag);
  // Called by the build for a new control: wires its events and fills it.
  void BilderEinrichten(TKivERPBilder *AEditor);
  void BildanzeigeEinrichten(TKivERPBildanzeige *AAnzeige);
  void VerknuepfungenEinrichten(TKivERPVerknuepfungen *AListe);
  void TicketDashboardEinrichten(TKivERPTicketDashboard *ADashboard);
  // Tiles and history of the open ticket.
  void TicketDashboardFuellen(TKivERPTicketDashboard *ADashboard);
  void TicketVerlaufSammeln(const QString &ATabelle, QList<TKivERPVerlaufEintrag> &AEintraege);
  void VerlaufEintragKlick(QObject *Sender, const TKivERPVerlaufEintrag &AEintrag);
  // Plain text of a stored subject or body: the usual entities decoded, line breaks evened out.
  static QString VerlaufText(const QString &AText);
  // Runs AAktion on the message loop after the current click, unless the frame is gone by then.
  void NachDemKlick(std::function<void(TFrameERPDetail *AFrame)> AAktion);

  // Registry of the value controls of the current build: keys and controls in registration
  // order; a key may occur more than once. Lookups ignore case; the first is the lowest index.
  const QStringList &EditorKeys() const { return FEditorKeys; }
  const QList<QWidget *> &EditorControls() const { return FEditorControls; }
  int EditorIndex(const QString &AKey) const;                 // -1 when none
  QWidget *EditorControl(const QString &AKey) const;          // first control of the key, or null
  QList<QWidget *> EditorControlsVon(const QString &AKey) const;
  // The first layout object whose runtime key equals AKey (ignoring case), or null.
  const TERPFieldLayout *LayoutObjektVon(const QString &AKey) const;
  // Containers of the current build: group boxes and tab pages by container key.
  QWidget *Container(const QString &AKey) const { return FContainer.value(AKey); }
  TKivERPKopfzeile *Kopf() const { return FKopf; }
  TKivERPSektionsmenu *Nav() const { return FNav; }

  // --- showing and collecting a record ---------------------------------------------------------
  void ShowRecord(const QVector<TERPColumnDef> &AColumns, const QStringList &AValues);
  QStringList CollectValues() const;
  void SetzeFussInfo(const QString &AText);
  void NurLesenSchattieren(QWidget *AControl);
  void NurLesenEntschattieren(QWidget *AControl);

  // --- mandatory fields and hints --------------------------------------------------------------
  bool PflichtfelderGueltig();
  // Marks every field whose typed text its column cannot take (a number, a date, an IBAN) and
  // answers the first one's reason with the focus in it; empty when all can be stored.
  QString EingabeFehler();
  // The reason for one editor control, its mark set or cleared; empty when it takes its text.
  QString FeldEingabeFehler(QWidget *AControl);
  void PflichtMarkeSetzen(const QString &AKey, bool AZeigen, bool AFokus);
  void SetzeHinweis(const QString &AKey, const QString &AText);
  QString Hinweis(const QString &AKey) const;

  // --- script field API and field events -------------------------------------------------------
  bool SkriptHatFeld(const QString &AKey) const;
  QString SkriptFeldWert(const QString &AKey) const;
  void SkriptSetzeFeld(const QString &AKey, const QString &AWert);
  void SkriptSichtbar(const QString &AKey, bool AWert);
  void SkriptAktiv(const QString &AKey, bool AWert);
  void SkriptFokus(const QString &AKey);
  QStringList SkriptFelder() const;
  QString AktuellerFeldwert(const QString &AKey) const;
  QString EditorSchluessel(const QObject *AControl) const;
  void PartnerNummernAbgleichen();

  // --- sections -------------------------------------------------------------------------------
  QStringList Sektionen() const;
  void SektionWaehlen(const QString &APfad);
  void lbSektionenClick(QObject *Sender);

  // --- line items and bill of materials (uERPDetailFrame.Positionen.cpp) ----------------------
  // Data the build gives a line-items editor: tax rates (regular ones by rate, highest first,
  // then the special ones such as EU or reverse charge), units, and the number formats of the
  // child module's columns ("key=format,decimals,rechts" joined by ";").
  std::vector<TKivERPSteuersatz> Steuersaetze() const;
  QStringList Einheiten() const;
  QString PositionenSpaltenformate(const QString &AModul) const;
  // Handlers of the line-items editor's events.
  void ArtikelDatenHolen(QObject *Sender, const QString &AArtikelNr, QString &ABezeichnung, QString &AZusatz,
                         QString &AEinheit, QString &ASteuerCode, double &APreis, bool &AGefunden);
  void StuecklisteHolen(QObject *Sender, const QString &AArtikelNr, std::vector<TKivERPStuecklistenZeile> &AZeilen);
  void PositionenSortierungGeaendert(QObject *Sender, const QString &ASortKey, bool AAbsteigend);
  void PositionenSpaltenWaehlen(QObject *Sender);
  void PositionenGeaendert(QObject *Sender);
  // Fills a grid with the exploded bill of materials of the open article and a summary row.
  void StuecklisteFuellen(TKivERPGrid *AGrid);
  static double ProzentAusText(const QString &AText);
  static bool IstSondersteuer(const QString &ABezeichnung);
  static void SteuersatzEinfuegen(std::vector<TKivERPSteuersatz> &AListe, const TKivERPSteuersatz &ASatz);

private:
  // Build steps of a positionen object after its creation: data, handlers, lookup, sort, rows.
  void PositionenAufbauen(TKivERPPositionen *AEditor, const TERPFieldLayout &AFeld);
  // The editor's grid carries its column keys the way a filled child grid does, so the width
  // routines of the child grids store and apply its widths too.
  void PositionenSpaltenMarkieren(TKivERPPositionen *AEditor);

public:
  // --- creation, icons and sizes --------------------------------------------------------------
  QPointF DialogGroesse() const;
  QPointF DesignGroesse() const;
  // Puts the focus into the mask's start field (the dialog's named field, else the first tab
  // stop); a frame not shown yet does it once the current message has been handled.
  void StartfokusSetzen();
  // The start focus now; false when the frame is not shown (nothing was done).
  bool StartfokusJetzt(const QString &AStart);
  static QString SektionsIconSvg(const QString &AName);
  static QString SektionsIconHuelle(const QString &AInhalt);
  // A new icon control owned by and placed on AOwner, AGroesse square, transparent to clicks;
  // null for a blank icon or when the icon cannot be made.
  static QWidget *IconErzeugen(QWidget *AOwner, const QString &AIcon, qreal AGroesse);

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  // --- build (uERPDetailFrame.Aufbau.cpp) -----------------------------------------------------
  void AnzeigeVorbereiten();
  void InhaltGroesseAnpassen();
  void RechteAnwenden();
  void TabReihenfolgeAnwenden();
  QWidget *EditorFokusZiel(QWidget *AControl) const;
  void AlteControlsEntsorgen(QWidget *AControl);
  void EmbeddedAufbauen(const TERPFieldLayout &AFeld, const QString &AKey, QWidget *AInnen, QWidget *AItem);
  void DatenControlAufbauen(const TERPFieldLayout &AFeld, const QString &ATyp, const QString &AKey, int AIdx,
                            const QString &AWert, const QString &ACaption, QWidget *AInnen, QWidget *AItem,
                            TKivERPLabel *ACaptionLabel);
  void ControlVerdrahten(QWidget *AControl);
  void ItemRahmenUndHintergrund(const TERPFieldLayout &AFeld, QWidget *AInnen);
  // The frame and label beside a lookup field with LookupRechts (uERPDetailFrame.Begleiter.cpp).
  void LookupSeitenlabelAufbauen(const TERPFieldLayout &AFeld, TKivERPSuchfeld *AFeldControl, QWidget *AItem,
                                 const TKivERPLabel *ACaptionLabel);

  // --- values and mandatory fields (uERPDetailFrame.Werte.cpp) ---------------------------------
  // (private helpers of the values and mandatory-field work go here)

  // --- script field API and field events (uERPDetailFrame.Skript.cpp) --------------------------
  void FeldEreignisAusloesen(QObject *AControl, const QString &AEreignis);
  void EditorEnter(QObject *Sender);
  void EditorExit(QObject *Sender);
  void EditorGeaendert(QObject *Sender);
  void ComboPopupGeschlossen(QObject *Sender);
  void SuchfeldGeaendert(QObject *Sender);
  // (private helpers of the script field API go here)

  // --- sections and icons (uERPDetailFrame.Sektionen.cpp, uERPDetailFrame.Icons.cpp) -----------
  void SektionsmenuAufbauen(const TERPFieldLayout &AFeld);
  QTreeWidgetItem *NavKnotenSuchen(QTreeWidgetItem *AEltern, const QString &APfad) const;
  void NavRahmenAnpassen();
  void NavGewechselt();
  void NavTimerAbgelaufen();
  QString SektionsRegel(const QString &APfad) const;
  bool SektionSichtbar(const QString &APfad) const;
  bool SektionsKnotenPruefen(QTreeWidgetItem *AKnoten, QTreeWidgetItem *&AErstesBlatt, bool &AAktivSichtbar);
  void SektionsRegelnAnwenden(bool AWechseln);
  // (private helpers of the sections and icons go here)
  // An item icon of the section menu, AGroesse square at the pixel scale ASkala: markup drawn by
  // the glyph renderer's guarded path, a glyph name from the store in TextGedaempft; null for a
  // blank icon or one that draws nothing.
  static QIcon SektionsIconBild(const QString &AIcon, int AGroesse, qreal ASkala);
  // The menu's switch to a node's path: values collected, announced, rebuilt on the timer.
  void NavWechseln(const QString &APfad);

  // --- data (declaration order of the design) --------------------------------------------------
  TERPFieldLayoutArray FLayout;
  QVector<TERPColumnDef> FColumns;
  QStringList FValues;
  QStringList FEditorKeys;
  QList<QWidget *> FEditorControls;
  QList<TBezugsfeld> FBezugsfelder;
  std::unique_ptr<QHash<QString, QString>> FBezugCache;
  bool FBearbeitbar = false;
  int FGruppenwahlSperre = 0;
  QString FAktiveSektion;
  bool FHatSektionsmenu = false;
  QHash<QString, QWidget *> FContainer;
  QHash<QString, QPointF> FContainerPos;
  QHash<const QWidget *, QStringList> FGridRowIds;
  QHash<const QWidget *, QList<int32_t>> FGridRowVersions;
  TKivERPSektionsmenu *FNav = nullptr;
  QTimer *FNavTimer = nullptr;
  TKivERPRechteck *FNavRahmen = nullptr;
  QTimer *FGridTimer = nullptr;
  QList<TGridAuftrag> FGridAuftraege;
  std::unique_ptr<QHash<QString, TKivERPGridDaten>> FGridCache;
  std::unique_ptr<QHash<QString, TKivERPLookupZeilen>> FLookupCache;
  TKivERPKopfzeile *FKopf = nullptr;
  bool FLoading = false;
  QString FModul;
  QString FActiveRecordId;
  bool FMenueVerbergen = false;
  bool FWirdZerstoert = false;
  QWidget *FInhalt = nullptr;
  QWidget *FAblage = nullptr;  // hidden holder of an earlier build's controls until they are freed

};

// Glyph provider of the ticket-history chat: the glyph of the store's coloured collection, else
// of its white one, at AGroesse with AFarbe in both colour slots; a null image when neither has it.
QImage ChatGlyphBitmap(const QString &AName, int AGroesse, QRgb AFarbe);

void InitializeERPDetailFrame();
