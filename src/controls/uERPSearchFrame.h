#pragma once
// The list and search frame of every module window: a search box, a column button, the list grid,
// the group bar, an optional status strip and a two-part footer. It holds the rows its owner hands
// it, shows them through a chosen set of columns, and asks the owner for more when the user
// scrolls near the end. It never talks to the server: the owner feeds it and answers its events.
//
// Owner protocol (the module workspace):
// - Create, set ModulId, SetColumns, then the stored settings (SetSpaltenAuswahl, SetzeAnsicht,
//   SetzeSpaltenBreiten, SetzeSortierung), assign the events, load with SetRows (first page),
//   SetZeilenInfos and SetzeGesamt; on OnNachladen append the next page with AppendRows.
// - Signed in, the owner assigns OnSucheGeaendert, OnSortierungGeaendert and OnNachladen and
//   reloads from the server with Suchtext and SpaltenAuswahl; offline it leaves them unassigned and
//   the frame searches, sorts and groups the rows it holds.
// - Owner-loaded grouping (OnGruppeLaden assigned): for a node that is not on the last level, the
//   owner asks IERPDatenquelle::Gruppen with the filters of the node's path and
//   AGruppe = GruppenFeld(n) + ":" + GruppenIntervall(n) whenever GruppenIntervall(n) is not empty
//   (n = the node's level + 1), so the server groups by exactly the interval the child groups are
//   later filtered with (a date filter of that interval, Art "tag", "monat" or "jahr"). It passes
//   SummenSpalten as the sums and GruppenAbsteigend(n) as the direction, calls SetzeGruppenTyp
//   (field, answer's type) and, for the root of a cut list, SetzeGruppenGekappt(true), then
//   GruppeAnlegen per group. For a node on the last level it appends the next page of that group's
//   rows with GruppenZeilenAnhaengen (all-loaded flag as AVollstaendig). On OnGruppierungGeaendert
//   it calls GruppenNeuLaden. An exception derived from Exception in OnGruppeLaden becomes the
//   node's retry row; the root load's own failure is the owner's to report.
#include <QHash>
#include <QPointer>
#include <QRgb>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

#include "controls/kivERP.GruppenBaum.h"
#include "core/uERPColumnDef.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTimer;
class QToolButton;
class QMimeData;
class TKivERPGrid;
class TKivERPGruppenLeiste;
class TKivERPFilterleiste;

class TFrameERPSearch;

using TERPNotifyEvent = std::function<void(QObject *Sender)>;
using TERPRecordSelectedEvent = std::function<void(QObject *Sender, const QStringList &AValues)>;
using TERPAktionEvent = std::function<void(QObject *Sender, const QString &AAktion)>;
using TERPAktionErlaubtEvent = std::function<bool(QObject *Sender, const QString &AAktion)>;
using TERPGruppeLadenEvent = std::function<void(QObject *Sender, TKivERPGruppenKnoten *AKnoten)>;
// True when AFarbe (in: 0) was set to the text colour of the row.
using TERPZeilenFarbeEvent = std::function<bool(QObject *Sender, int ADatenIndex, QRgb &AFarbe)>;

// Colour of the status dot of a ticket-kind cell: module id, column key, keys of all columns and
// the whole row in Columns order; true when AFarbe was set. Empty: the dot cells stay empty.
extern std::function<bool(const QString &AModul, const QString &ASpalte, const QStringList &ASchluessel,
                          const QStringList &AWerte, QRgb &AFarbe)>
    ERPListenPunktFarbe;

// Reads a list cell as a date: the longest digit run must be four digits (a year); then the
// current format settings, else "dd.mm.yyyy hh:nn:ss", else "yyyy-mm-dd".
bool ListenDatumLesen(const QString &AText, double &ADatum);

class TFrameERPSearch : public QWidget {
public:
  explicit TFrameERPSearch(QWidget *AOwner = nullptr);
  ~TFrameERPSearch() override;

  // Components (owned through Qt parents).
  QWidget *layTop = nullptr;
  QLineEdit *edSearch = nullptr;
  QToolButton *btnColumns = nullptr;
  TKivERPGrid *grid = nullptr;
  QMenu *pmColumns = nullptr;
  QWidget *layFuss = nullptr;
  QLabel *lblFuss = nullptr;
  QLabel *lblFussLinks = nullptr;

  // ---- columns, rows and paging
  const QVector<TERPColumnDef> &Columns() const { return FColumns; }
  QString ModulId() const { return FModulId; }
  void SetModulId(const QString &AValue) { FModulId = AValue; }
  void SetColumns(const QVector<TERPColumnDef> &AColumns);
  void SetSpaltenAuswahl(const QStringList &AKeys);
  QStringList SpaltenAuswahl() const;
  void SetzeSpaltenBreiten(const QString &AText);
  QString SpaltenBreiten() const;
  void SetzeAnsicht(float AZeilenhoehe, float ASchriftgroesse);
  void SetRows(const std::vector<QStringList> &ARows);
  void AppendRows(const std::vector<QStringList> &ARows);
  int RowCount() const { return static_cast<int>(FData.size()); }
  const QStringList &Row(int ADatenIndex) const;
  void SetzeGesamt(int AGesamt);
  int Gesamt() const { return FGesamt; }
  void SetZeilenInfos(const QStringList &AInfos);
  void ZeileAktualisieren(int ADatenIndex, const QStringList &AWerte);
  int ZeileVerborgenAnhaengen(const QStringList &AWerte);
  void DatensatzMarkieren(int ADatenIndex);
  QStringList SelectedValues() const;
  int SelectedDataIndex() const;
  void SetzeMarkierungen(const QVector<int> &ADatenIndizes, const QStringList &ATexte);
  QString Markierung(int ADatenIndex) const;
  TKivERPGruppenBaum *Baum() const { return FBaum.get(); }
  TKivERPGruppenLeiste *Leiste() const { return FLeiste; }
  TKivERPFilterleiste *StatusLeiste() const { return FStatusLeiste; }
  QString StatusFilterEintraege() const;
  void SetStatusFilterEintraege(const QString &AValue);
  QString StatusFilter() const;
  void SetStatusFilter(const QString &AValue);
  // Data index of a grid row, -1 for a group or placeholder row or an invalid row.
  int DatenIndexVonZeile(int AZeile) const;
  // Display position of a grid column, -1 for the group column or an invalid column.
  int AnzeigePosition(int AGridSpalte) const { return AGridSpalte - FVersatz; }
  int Versatz() const { return FVersatz; }

  // ---- search, sort and actions
  QString Suchtext() const;
  void SetzeSortierung(const QString &AKey, bool AAbsteigend);
  QString SortKey() const { return FSortKey; }
  bool SortAbsteigend() const { return FSortDesc; }
  void AktionAusfuehren(const QString &AAktion);
  QMenu *Kontextmenue() const { return FMenu; }
  QAction *KontextEintrag(const QString &AAktion) const;
  // Prepares and pops up the row menu for a point in the grid's viewport.
  void KontextmenueOeffnen(const QPoint &AViewportPunkt);
  int KontextSpalte() const { return FKontextSpalte; }

  // ---- grouping
  bool Gruppiert() const { return !FGruppen.isEmpty(); }
  QStringList Gruppierung() const { return FGruppen; }
  void SetzeGruppierung(const QStringList &AFelder);
  QString GruppenFeld(int AEbene) const;
  QString GruppenIntervall(int AEbene) const;
  QString GruppenTyp(const QString &AFeld) const;
  void SetzeGruppenTyp(const QString &AFeld, const QString &ATyp);
  bool GruppenAbsteigend(int AEbene) const;
  bool IstUntersteEbene(const TKivERPGruppenKnoten *AKnoten) const;
  QStringList SummenSpalten() const;
  void GruppenNeuLaden();
  TKivERPGruppenKnoten *GruppeAnlegen(TKivERPGruppenKnoten *AEltern, const QString &AWert, bool ALeer, int AAnzahl,
                                      const QStringList &ASummenFelder, const QStringList &ASummenWerte);
  void GruppenZeilenAnhaengen(TKivERPGruppenKnoten *AKnoten, const std::vector<QStringList> &ARows,
                              bool AVollstaendig);
  void SetzeGruppenGekappt(bool AGekappt);
  void AlleGruppenOeffnen(bool AOffen);
  // Level caption and group value text as the rows show them.
  QString EbenenTitel(int AEbene) const;
  QString GruppenText(int AEbene, const QString &AWert, bool ALeer) const;
  // May the column become a new level (a column, not the ticket-kind column, not a secret, not grouped yet)?
  bool Gruppierbar(const QString &AKey) const;
  QMenu *GruppenMenue() const { return FGruppenMenu; }

  // ---- events
  TERPRecordSelectedEvent OnRecordSelected;
  TERPRecordSelectedEvent OnRecordActivated;
  TERPNotifyEvent OnDesignRequested;
  TERPNotifyEvent OnColumnsRequested;
  TERPNotifyEvent OnColumnsChanged;
  TERPNotifyEvent OnSucheGeaendert;
  TERPNotifyEvent OnNachladen;
  TERPNotifyEvent OnSortierungGeaendert;
  TERPAktionEvent OnAktion;
  TERPAktionErlaubtEvent OnAktionErlaubt;
  TERPGruppeLadenEvent OnGruppeLaden;
  TERPNotifyEvent OnGruppierungGeaendert;
  TERPNotifyEvent OnStatusFilterWechsel;
  TERPZeilenFarbeEvent OnZeilenFarbe;

  // Handlers (public so the owner's tests and forms can drive them like the controls do).
  void edSearchChangeTracking();
  void btnColumnsClick();
  void gridSelChanged();

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  struct TSpaltenFormat;
  static constexpr int kStatusLeisteBreite = 32;
  static constexpr int kStatusLeisteAbstand = 4;
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;
  void StatusLeisteAnordnen();

  // columns
  int SpalteVonKey(const QString &AKey) const;
  const QStringList &Keys() const;
  bool IstTicketArt(int ASpalte) const;
  void SpaltenAufbauen(bool AMerken = true);
  void SpaltenMenueAufbauen();
  void SpalteUmschalten(int ASpalte);
  void GridColumnMoved(int AAlt, int ANeu);
  void BreitenMerken();
  std::vector<TSpaltenFormat> SpaltenFormate();
  QStringList ZellTexte(int ADatenIndex, const std::vector<TSpaltenFormat> &AFormate);
  QString ZellText(int ADatenIndex, const TSpaltenFormat &AFormat);
  void SpaltenAusrichten(const std::vector<TSpaltenFormat> &AFormate);
  // The alignment sample: at least one of the first loaded rows has a cell in the column and
  // every such cell that is not blank reads as a number (codes and leading zeros do not).
  bool SpalteSiehtNachZahlAus(int ASpalte) const;
  // rows
  void Filtern();
  void Fuellen();
  void FuellenFlach();
  void FuellenGruppiert();
  void AuswahlMerken();
  void ZeileWaehlen(int AZeile);
  void FussAktualisieren();
  void FussLinksAktualisieren();
  void NachladenPlanen();
  void ViewportGeaendert();
  int ObersteZeile() const;
  int SichtbareZeilen() const;
  bool ZeilenFarbe(int AZeile, QRgb &AFarbe);
  // search, sort, actions
  void SucheAusloesen();
  void KopfKlick(int AGridSpalte);
  void SortierKopfSetzen();
  void LokalSortieren();
  void KontextmenueAufbauen();
  void ZelleDoppelklick(int AZeile, int AGridSpalte);
  bool TasteGedrueckt(int ATaste);
  bool Erlaubt(const QString &AAktion) const;
  void InZwischenablage(const QString &AText);
  // grouping
  void LeisteAktualisieren();
  void GruppierungAendern(const QStringList &AFelder);
  void LokalGruppieren();
  QString GruppenSchluessel(int ADatenIndex, int AEbene) const;
  int SchluesselVergleich(int AEbene, const QString &A, const QString &B) const;
  void KnotenBeschriften(TKivERPGruppenKnoten *AKnoten, const QStringList &AOffen);
  void SummenBerechnen(TKivERPGruppenKnoten *AKnoten, const QStringList &ASummen);
  void SummenTexteSetzen();
  void GruppeLaden(TKivERPGruppenKnoten *AKnoten);
  void GruppeUmschalten(TKivERPGruppenKnoten *AKnoten);
  void PlatzhalterAusloesen(TKivERPGruppenKnoten *AKnoten);
  void PlatzhalterPruefenPlanen();
  void PlatzhalterPruefen();
  void GruppenMenueZeigen(const QList<QAction *> &AEintraege, const QPointF &APunkt);
  void EintragKlick(int AEbene, const QPointF &APunkt);
  void Hinzufuegen(const QPointF &APunkt);
  void GruppenBefehl(const QString &ABefehl);
  bool AblegenPruefen(const QMimeData *AQuelle, QString &AKey) const;
  void GruppenSpalteBreite();

  QVector<TERPColumnDef> FColumns;
  // A deque: appending a page never moves the rows already loaded.
  std::deque<QStringList> FData;
  std::vector<int> FFiltered;
  bool FRebuilding = false;
  std::vector<int> FOrder;
  QString FModulId;
  QTimer *FSuchTimer = nullptr;
  QString FSortKey;
  mutable QStringList FKeys;
  mutable bool FKeysGueltig = false;
  bool FSortDesc = false;
  int FGesamt = -1;
  QMenu *FMenu = nullptr;
  QAction *FMiOeffnen = nullptr, *FMiNeu = nullptr, *FMiKopieren = nullptr, *FMiLoeschen = nullptr,
          *FMiZelle = nullptr, *FMiZeile = nullptr, *FMiGruppieren = nullptr, *FMiGruppeAus = nullptr,
          *FMiAuf = nullptr, *FMiZu = nullptr, *FMiTrennGruppe = nullptr;
  int FKontextSpalte = -1;
  QHash<QString, float> FBreiten;
  QStringList FZeilenInfos;
  TKivERPGruppenLeiste *FLeiste = nullptr;
  std::unique_ptr<TKivERPGruppenBaum> FBaum;
  QStringList FGruppen;
  QHash<QString, QString> FGruppenTyp;
  int FVersatz = 0;
  bool FAlleOffen = false;
  QStringList FOffenePfade;
  bool FGruppenGekappt = false;
  bool FPruefenGeplant = false;
  bool FNachladenGeplant = false;
  bool FColLinien = false;
  QHash<int, QString> FMarkiert;
  QMenu *FGruppenMenu = nullptr;
  TKivERPFilterleiste *FStatusLeiste = nullptr;
  QHash<int, QRgb> FZeilenFarben;
  bool FZerstoert = false;
  // Keys of the grid's data columns and the offset they were built with (widths, moves, drops).
  QStringList FGebauteKeys;
  int FGebauterVersatz = 0;
  // The selected grouped row by kind, node path and data index: survives rebuilt trees.
  struct TAuswahl {
    bool Gueltig = false;
    TKivERPGruppenZeilenArt Art = TKivERPGruppenZeilenArt::gzDaten;
    QString Pfad;
    int DatenIndex = -1;
  };
  TAuswahl FAuswahl;
  // Display texts of the ungrouped rows by data index (empty: not built yet) and the formats they
  // were built with; a refill reuses them, so typing in the search box does not format every
  // cell again. Not used while a dot column is shown: the dot hook may answer differently.
  std::deque<QStringList> FAnzeige;
  std::vector<TSpaltenFormat> FAnzeigeFormate;
};
