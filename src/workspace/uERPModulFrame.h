#pragma once
// The module frame: the workspace of one business module. It shows the module's list (a list
// frame fed page by page from the module's data source) and, in place of the list, the detail
// mask of one record; it opens, locks, creates, copies, saves and deletes records, raises the
// mask-script events and keeps the status line. The main window creates one per module tab; the
// record and lookup dialogs, the CRM window and the mail workspace create their own.
//
// Ownership: the frame owns (through Qt parents) its list frame, its detail frame, the lock bar
// and both timers; it owns the mask script (unique_ptr) and holds the data source by shared_ptr.
// The mask script gets the frame as a non-owning IERPSkriptMaske; it is freed before the frame's
// children go, so it never outlives what it points at.
//
// The unit splits over several sources:
//   uERPModulFrame.cpp            creation, Init, design and mask script, status line, list actions
//   uERPModulFrame.Liste.cpp      list loading and paging, demo rows, reloading one record
//   uERPModulFrame.Oeffnen.cpp    opening, creating and copying records, the script mask
//   uERPModulFrame.Sperre.cpp     record locks, the lock bar and its timers
//   uERPModulFrame.Speichern.cpp  saving and deleting
//   uERPModulFrame.Dienste.cpp    list settings, design commands, document status, server grouping
// UI thread only.
#include <QDate>
#include <QPointF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>

#include "core/uERPNummernfelder.h"
#include <functional>
#include <memory>
#include <vector>

#include "connection/uERPDatenzugriff.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "core/uERPNummernfelder.h"
#include "mask/uERPMaskenSkript.h"

class QLabel;
class QPushButton;
class QTimer;
class TFrameERPSearch;
class TFrameERPDetail;
class TKivERPGruppenKnoten;
class TKivERPRechteck;

using TERPModulNotifyEvent = std::function<void(QObject *Sender)>;

// ---------------------------------------------------------------------------------------------
// Hooks of the mask designer. Empty until the designer fills them; an empty hook means the
// designer is absent and nothing happens.

// Opens the designer on the module with these layout objects and the active section; the
// callback runs when the designer saves this module's mask.
extern std::function<void(const TERPModulDef &ADef, const TERPFieldLayoutArray &AFelder,
                          std::function<void()> ANachSpeichern, const QString &AAktiveSektion)>
    DesignerOeffnen;
// True when the designer window exists and is visible.
extern std::function<bool()> DesignerSichtbar;
// When the designer is visible and shows module AModul: selects the section or field AName.
extern std::function<void(const QString &AModul, const QString &AName)> DesignerFeldZeigen;

// ---------------------------------------------------------------------------------------------
// Status colour of the document list: the colour of a document status ("erledigt", "faellig",
// "uebergeben") in the current light or dark theme. The theme lives in the shell, above this
// unit, which fills the hook at start-up; while it is empty the rows keep the list's colours.
extern std::function<QRgb(const QString &AStatus)> ERPStatusFarbe;

// ---------------------------------------------------------------------------------------------
// The document-type table (ERPBelegArten, BelegArtSchluessel) lives in core/uERPBelegarten.h,
// which the server shares.

// ---------------------------------------------------------------------------------------------
class TFrameERPModul : public QWidget, public IERPSkriptMaske {
public:
  explicit TFrameERPModul(QWidget *AOwner = nullptr);
  // Releases the held lock, unsubscribes from the lock-lost message, stops the timers and frees
  // the mask script before the children go.
  ~TFrameERPModul() override;

  // --- form controls --------------------------------------------------------------------------
  QWidget *layStatus = nullptr;  // the status line's band, docked at the top; holds lblStatus
  QLabel *lblStatus = nullptr;
  QWidget *layListe = nullptr;   // host of the list frame (client)
  QWidget *layDetail = nullptr;  // host of the detail frame and the lock bar (client)

  // --- set-up and list (uERPModulFrame.cpp, uERPModulFrame.Liste.cpp) -------------------------
  // Sets the frame up for one module; once, right after construction. Lets through what
  // ERPDatenquelle raises for an unknown module.
  void Init(const TERPModulDef &ADef);
  // The fixed filter (column, value); owners call it before Init. After Init it changes the
  // source's filter without reloading.
  void SetFestfilter(const QString &AFeld, const QString &AWert);
  void Aktualisieren();
  void ListenAktion(QObject *Sender, const QString &AAktion);
  bool ListenAktionErlaubt(QObject *Sender, const QString &AAktion);
  void ListenAuswahlGeaendert(QObject *Sender, const QStringList &AValues);

  // Reloads the list from its first page (or the group tree), else shows the demo rows.
  void ListeNeuLaden();
  // One page after ARowCount loaded rows (0: a new query); false while a load runs or on error.
  bool ErsteSeiteLaden(int ARowCount, std::vector<QStringList> &ARows);
  // The list frame's request for more rows.
  void WeitereLaden();
  // Fetches a record that is not among the loaded rows into the row store; its data index in
  // AIndex (-1 when it fails).
  bool DatensatzNachladen(const QString &AId, int &AIndex);

  // Read-only views.
  const TERPModulDef &ModulDef() const { return FDef; }
  TFrameERPSearch *Suche() const { return FSearch; }
  TFrameERPDetail *Detail() const { return FDetail; }
  bool NurLesen() const { return FNurLesen; }
  QString SperrId() const { return FSperrId; }
  QString EntwurfId() const { return FEntwurfId; }
  QString StatusFilter() const { return FStatusFilter; }
  bool Belegliste() const;
  TERPModulNotifyEvent OnViewChanged;

  // The row store and the state behind it, for owners and tests.
  const QStringList &Ids() const { return FIds; }
  const QVector<int32_t> &RowVersions() const { return FRowVersions; }
  const QStringList &Infos() const { return FInfos; }
  const std::vector<QStringList> &Rows() const { return FRows; }
  bool VomServer() const { return FVomServer; }
  bool AlleGeladen() const { return FAlleGeladen; }
  bool Laedt() const { return FLaedt; }
  int CurrentIndex() const { return FCurrentIndex; }
  const QStringList &CurrentValues() const { return FCurrentValues; }
  bool Dirty() const { return FDirty; }
  QString StatusText() const;
  TERPMaskenSkript *Skript() const { return FSkript.get(); }
  const TERPDesign &Design() const { return FDesign; }
  const std::shared_ptr<IERPDatenquelle> &Quelle() const { return FQuelle; }

  // The number-field row of a module (shared with the server, core/uERPNummernfelder).
  static bool NummernfeldSuchen(const QString &AModul, TERPNummernfeld &ANummernfeld)
  {
    return ::NummernfeldSuchen(AModul, ANummernfeld);
  }
  static QString BelegArtSchluessel(const QString &ABuchstabe) { return ::BelegArtSchluessel(ABuchstabe); }

  // --- opening, creating and copying (uERPModulFrame.Oeffnen.cpp) ------------------------------
  bool OeffneDatensatz(const QString &AId);
  bool DatensatzOeffnen(const QString &AId);
  bool ErstenDatensatzOeffnen();
  void ZeigeDetailAuswahl();
  void ZeigeDetail();
  void ZeigeListe();
  bool ImDetail() const;
  void NeuerDatensatz();
  void NeuerDatensatzMit(const QStringList &AFelder, const QStringList &AWerte);
  void KopiereDatensatz();
  void VerwerfeAktuellenDatensatz();
  void AlsGeaendertMarkieren();
  void DetailFussAktualisieren();
  void Zuruecksetzen();
  QString AktuelleId() const;
  QString AktuellerWert(const QString &AKey) const;
  bool KannNeu() const;
  bool KannKopieren() const;

  // IERPSkriptMaske
  QString SkriptModul() override;
  QString SkriptDatensatzId() override;
  bool SkriptIstNeu() override;
  QString SkriptFeld(const QString &AKey) override;
  void SkriptSetzeFeld(const QString &AKey, const QString &AWert) override;
  void SkriptSichtbar(const QString &AKey, bool AWert) override;
  void SkriptAktiv(const QString &AKey, bool AWert) override;
  void SkriptFokus(const QString &AKey) override;
  void SkriptSektion(const QString &AName) override;

  // --- record locks (uERPModulFrame.Sperre.cpp) -----------------------------------------------
  // The bar's text, plus "  [" caption "]" when its button shows; empty while it is hidden.
  QString SperrLeisteText() const;
  void SperrPruefenJetzt();
  void SperrKnopfJetzt();
  void ListenSperrenAktualisieren();
  int IndexVonId(const QString &AId) const;
  // Module caption, ": " and the first two filled non-system values of the row (FRows at the
  // index, else FCurrentValues).
  QString SperrTitel(int AIndex) const;
  QTimer *SperrTimer() const { return FSperrTimer; }
  QTimer *ListenTimer() const { return FListenTimer; }

  // --- saving and deleting (uERPModulFrame.Speichern.cpp) -------------------------------------
  bool KannSpeichern() const;
  bool PflichtfelderGueltig();
  void SpeichernAktuell();
  int LoeschIndex() const;
  bool KannLoeschen() const;
  void LoeschenAktuell();

  // --- list settings and design commands (uERPModulFrame.Dienste.cpp) -------------------------
  void EinstellungenSichern();
  bool KannSpalten() const;
  void SpaltenAnpassen();
  void DesignNeuLaden();
  void DesignZuruecksetzen();
  void OeffneDesigner();
  bool DarfDesignen() const;
  QPointF DesignGroesse() const;
  QPointF DialogGroesse() const;
  void MenueVerbergen();
  void SucheFokus();
  void SektionWaehlen(const QString &APfad);

  // --- document list status and server grouping (uERPModulFrame.Dienste.cpp) ------------------
  void StatusFilterSetzen(const QString &AFilter);
  bool ServerGruppiert() const;
  QVector<TERPListenFilter> StatusZusatzFilter() const;
  // "uebergeben", "erledigt", "faellig" or empty for a row of the document list.
  QString BelegStatus(const QStringList &AZeile) const;
  // BelegStatus without "faellig": the statuses that make a document read-only.
  QString BelegSperrStatus(const QStringList &AZeile) const;
  static bool DatumLesen(const QString &AText, QDate &ADatum);

protected:
  // Where Init gets the module's data source: ERPDatenquelle. A test overrides it only to
  // produce what the server cannot (a page request while a load runs).
  virtual std::shared_ptr<IERPDatenquelle> QuelleErzeugen(const QString &AModul);

private:
  // --- set-up, design and status line (uERPModulFrame.cpp) ------------------------------------
  // The module's design as the mask shows it: the stored one, else the default (stored at once
  // when the server could be asked), normalised either way.
  TERPDesign DesignLadenNormalisiert();
  TERPFieldLayoutArray DesignLadenUndAnwenden();
  void SkriptErzeugen();
  void AnsichtGeaendert();
  // Writes the status line and shows it (a text nobody can see would hide refusals).
  void StatusSetzen(const QString &AText);
  // The list shows the demo rows, the mask becomes read-only.
  void DemoZeigen(bool AAngemeldet);
  void SektionGewechselt(const QString &APfad);

  // --- list (uERPModulFrame.Liste.cpp) ---------------------------------------------------------
  void ZeilenInfosWeitergeben();
  void SatzAnhaengen(const TERPDatensatz &ASatz);
  bool SatzInIndex(int AIndex) const { return AIndex >= 0 && AIndex < FIds.size(); }

  // --- opening, creating and copying -----------------------------------------------------------
  void ZeileAktiviert(QObject *Sender, const QStringList &AValues);
  void DetailGeaendert(QObject *Sender);
  void FeldEreignis(const QString &AKey, const QString &AEreignis);
  bool SkriptEreignis(const QString &AEreignis);
  bool EntwurfVerlassen();
  void EntwurfOeffnen(const QString &AId);
  void NummernHinweis();
  // (private helpers of opening, creating and copying go here)
  // Back to the list with no record current (lock dialog cancelled, or a stale record).
  void MaskeVerlassenOhneSatz();
  // The mask shows the open provisional record.
  bool EntwurfGezeigt() const;
  // Deletes the open provisional record on the server (errors swallowed) and forgets it.
  void EntwurfVerwerfen();
  void EntwurfAnlegen(const QStringList &AWerte, const QString &AFehlText, const QString &AKontext);

  // --- record locks ----------------------------------------------------------------------------
  void SperrLeisteErzeugen();
  void SperrLeisteZeigen(const QString &AText, const QString &AKnopf);
  void SperrLeisteVerbergen();
  void SperreFreigeben();
  void FremdSperreZeigen();
  bool SatzNeuLaden();
  void SperrTimerAbgelaufen();
  void ListenTimerAbgelaufen();
  void SperrKnopfKlick();
  void SperreVerloren(const TERPSperreVerlorenNachricht &ANachricht);
  // (private helpers of the record locks go here)

  // --- saving and deleting ---------------------------------------------------------------------
  // (private helpers of saving and deleting go here)
  // Asks the mask event; a refusal always leaves a reason on the status line.
  bool SpeichernErlaubtVomSkript(const QString &AEreignis);
  // The cached row version to send; AKonflikt when it is unknown for a versioned row.
  int32_t GespeicherteVersion(int AIndex, bool &AKonflikt);

  // --- list settings, document status and grouping (uERPModulFrame.Dienste.cpp) ---------------
  void EinstellungenLaden();
  // The stored grouping levels that the list can take (module columns, known date intervals).
  QStringList GespeicherteGruppierung() const;
  void SpaltenGeaendert(QObject *Sender);
  void SortierungGeaendert(QObject *Sender);
  QString SpaltenSchluessel() const;
  QString AnsichtSchluessel() const;
  QString BreitenSchluessel() const;
  QString SortSchluessel() const;
  QString GruppenSchluessel() const;
  void StatusLeisteAnlegen();
  bool BelegZeilenFarbe(QObject *Sender, int ADatenIndex, QRgb &AFarbe);
  void StatusFilterGewechselt(QObject *Sender);
  void GruppeLaden(QObject *Sender, TKivERPGruppenKnoten *AKnoten);
  void GruppierungGeaendert(QObject *Sender);
  QVector<TERPListenFilter> GruppenFilter(const TKivERPGruppenKnoten *AKnoten) const;
  void BelegWiederOeffnen();
  void SummenPruefen();

  // --- data (declaration order of the design) --------------------------------------------------
  TERPModulDef FDef;
  TFrameERPSearch *FSearch = nullptr;
  TFrameERPDetail *FDetail = nullptr;
  TERPDesign FDesign;
  // A design reload into the mask started and has not run through (see DesignNeuLaden).
  bool FDesignNeuBauen = false;
  std::unique_ptr<TERPMaskenSkript> FSkript;
  QStringList FIds;
  QVector<int32_t> FRowVersions;
  QStringList FInfos;
  std::vector<QStringList> FRows;
  bool FVomServer = false;
  QStringList FCurrentValues;
  int FCurrentIndex = -1;
  bool FDirty = false;
  QString FFilterFeld, FFilterWert;
  bool FAlleGeladen = false;
  bool FLaedt = false;
  std::shared_ptr<IERPDatenquelle> FQuelle;
  QString FGruppenSummen;
  QString FSperrId;
  bool FNurLesen = false;
  TERPSperrInhaber FSperrInhaber;
  TKivERPRechteck *FSperrLeiste = nullptr;
  QLabel *FSperrText = nullptr;
  QPushButton *FSperrKnopf = nullptr;
  QTimer *FSperrTimer = nullptr;
  QTimer *FListenTimer = nullptr;
  int FVerlorenAbo = 0;
  QString FEntwurfId;
  QString FStatusFilter = QStringLiteral("alle");
  QString FStatusSperre;
  int FSpalteClosed = -1, FSpalteFibu = -1, FSpalteLiefer = -1, FSpalteClosedDate = -1;
  // Set while the destructor runs: callbacks from children going away do nothing.
  bool FWirdZerstoert = false;
};
