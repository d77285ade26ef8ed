#pragma once
// The CRM window: a second borderless top-level window beside the main window, with its own
// ribbon, a toolbar for the active module page, a docking document area whose pages are the CRM
// views (my week, calendar, pipeline, partner files) and plain module lists, and a status bar
// with the zoom control. It remembers its place, zoom and open pages in the user settings
// "crm.fenster", "crm.skala" and "crm.dokumente". At most one exists per process; the main window
// reaches it only through the hooks that InitializeCrm fills. UI thread only.
//
// Page tags (compared ignoring case): "meinewoche", "kalender", "pipeline", "modul:" + module id
// text ("code", optionally "|field=value", optionally "|caption"), "partner:" + type + ":" +
// number. Saved tags come back from the server, so they are read through ERPCrmSeitenTagLesen,
// which opens only what the window itself would have stored.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QToolButton;
class TERPDokumentBereich;
class TERPFensterRahmen;
class TERPCrmPartnerakte;
class TERPCrmPipeline;
class TFrameERPModul;
class TKivERPRechteck;
class TKivERPToolbar;
class TKivERPToolbarPanel;

namespace kivRibbon {
class TKivRibbon;
class TKivRibbonButton;
class TKivRibbonGroup;
class TKivRibbonPage;
class TKivRibbonStatusBar;
class TKivRibbonStyler;
} // namespace kivRibbon

// A module id text in its parts: "code|field=value|caption".
struct TERPCrmModulTag {
  QString Modul;
  QString Feld;
  QString Wert;    // "@me" stays as it is; the window puts the login in
  QString Caption; // shown as plain text
};
// Splits a module id text. False when the module is not in the catalogue, or when a filter field
// is given that is no column of that module (then nothing may be opened).
bool ERPCrmModulTagLesen(const QString &AId, TERPCrmModulTag &ATag);

// A page tag as the window opens it.
struct TERPCrmSeitenTag {
  enum class TArt { Keine, MeineWoche, Kalender, Pipeline, Modul, Partner };
  TArt Art = TArt::Keine;
  QString ModulId; // the text after "modul:"
  QString Typ;     // upper case "K", "I" or "L"
  QString Nummer;  // trimmed
};
// Reads a page tag (a saved one from the server): the three views, "modul:" with a module id text
// that ERPCrmModulTagLesen accepts, "partner:" with a partner type K, I or L and a non-empty
// number. Everything else is TArt::Keine and is ignored.
TERPCrmSeitenTag ERPCrmSeitenTagLesen(const QString &ATag);

class TfrmCRM : public QWidget {
public:
  explicit TfrmCRM(QWidget *AOwner = nullptr);
  ~TfrmCRM() override;

  void ThemeAnwenden();
  void StatusAktualisieren();

  // Openers: an open page with the tag is activated, otherwise the page is made.
  void OpenModul(const QString &AId);
  void OpenMeineWoche();
  void OpenKalender();
  void OpenPipeline();
  void OpenPartnerakte(const QString &ATyp, const QString &ANummer);
  // Reopens the saved pages of "crm.dokumente" (with the wait cursor), then "Meine Woche" when it
  // is missing.
  void SeitenWiederherstellen();
  // Place and pages as on closing (no transfer to the server).
  void ZustandSichern();
  // The list settings of every module frame on every page (partner-file sections included).
  void ListenEinstellungenSichern();

  // The module frame the toolbar and the commands work on: the active partner file's, else the
  // active pipeline's, else the first module frame of the active page.
  TFrameERPModul *AktiverModulFrame() const;
  TERPCrmPartnerakte *AktivePartnerakte() const;
  TERPCrmPipeline *AktivePipeline() const;
  void ToolbarAktualisieren();

  // Toolbar commands on the active module frame.
  void ListeDetailBefehl();
  void NeuBefehl();
  void SpeichernBefehl();
  void ZuruecksetzenBefehl();
  void LoeschenBefehl();
  void AktualisierenBefehl();
  // Reloads the active view after a command that changed CRM data.
  void AktiveAnsichtNeuLaden();

  // A key of the window or its document area: true (and the action queued) when it is bound to
  // one of the window's actions.
  bool TasteGedrueckt(int AKey, Qt::KeyboardModifiers AShift);
  void AktionAusfuehren(const QString &AId);

  // --- the commands of the ribbon (uERPCrmBefehle.cpp) ----------------------------------------
  // The partner of the active page; false when none can be derived.
  bool AktuellerPartner(QString &ATyp, QString &ANummer) const;
  // The trimmed field of the current record when the active module frame shows AModul.
  QString AktuellerWertVon(const QString &AModul, const QString &AFeld) const;
  void NeueAktivitaet(const QString &AArt);
  void NeueChance();
  void InteressentAnlegen();
  void InKundeUmwandeln();
  void PartnerakteBefehl();
  void DsgvoAuskunft();
  void AngebotVerknuepfen();
  void ZielgruppeBearbeiten();
  void TeilnehmerErmitteln();
  void KampagneSenden();
  void MailsZuordnen();

  // Parts, for the self-test and the tests.
  kivRibbon::TKivRibbon *Ribbon() const { return FRibbon; }
  kivRibbon::TKivRibbonStyler *Styler() const { return FStyler; }
  kivRibbon::TKivRibbonStatusBar *Status() const { return FStatus; }
  TKivERPToolbarPanel *Leiste() const { return FLeiste; }
  TKivERPToolbar *Band() const { return FBand; }
  TERPDokumentBereich *Reiter() const { return FReiter; }
  TERPFensterRahmen *Rahmen() const { return FRahmen; }
  TKivERPRechteck *Linie() const { return FLinie; }
  QToolButton *BtnWechsel() const { return FBtnWechsel; }
  QToolButton *BtnNeu() const { return FBtnNeu; }
  QToolButton *BtnSpeichern() const { return FBtnSpeichern; }
  QToolButton *BtnZurueck() const { return FBtnZurueck; }
  QToolButton *BtnLoeschen() const { return FBtnLoeschen; }
  QToolButton *BtnAktualisieren() const { return FBtnAktualisieren; }
  QToolButton *BtnPartner() const { return FBtnPartner; }
  // The ribbon button with the (untranslated) caption on the ribbon page APage, or in the
  // "Partner" menu when APage is -1; null when none.
  kivRibbon::TKivRibbonButton *RibbonKnopf(int APage, const QString &ACaption) const;

protected:
  void closeEvent(QCloseEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void RibbonAufbauen();
  void ToolbarAufbauen();
  kivRibbon::TKivRibbonButton *Knopf(kivRibbon::TKivRibbonGroup *AGruppe, const QString &ACaption,
                                     const QString &AGlyphe, const QString &ATag, std::function<void()> ABefehl);
  void ModulKnopfClick(QObject *Sender);
  void SeiteSchliessen(QWidget *ASeite, bool &AErlaubt);
  void PartnerTitelGeaendert(QObject *Sender);
  bool GehoertZumFenster(QObject *AObjekt) const;
  QWidget *SeiteAnlegen(const QString &ATag, const QString &ACaption, bool ASchliessbar);

  kivRibbon::TKivRibbon *FRibbon = nullptr;
  kivRibbon::TKivRibbonStyler *FStyler = nullptr;
  kivRibbon::TKivRibbonStatusBar *FStatus = nullptr;
  TKivERPToolbarPanel *FLeiste = nullptr;
  TKivERPRechteck *FLeistenGrund = nullptr;
  TKivERPToolbar *FBand = nullptr;
  QToolButton *FBtnWechsel = nullptr, *FBtnNeu = nullptr, *FBtnSpeichern = nullptr, *FBtnZurueck = nullptr,
              *FBtnLoeschen = nullptr, *FBtnAktualisieren = nullptr, *FBtnPartner = nullptr;
  TERPDokumentBereich *FReiter = nullptr;
  TERPFensterRahmen *FRahmen = nullptr;
  TKivERPRechteck *FLinie = nullptr;
  QWidget *FDokHost = nullptr;
  QWidget *FPartnerMenue = nullptr;
};

// The one CRM window, null when none exists; the self-test sets the window it made.
TfrmCRM *ERPCrmFenster();
void ERPCrmFensterSetzen(TfrmCRM *AFenster);

// The module routines the main window calls (through the hooks InitializeCrm fills).
void ERPCrmFensterZeigenIntern();
void ERPCrmPartnerakteZeigenIntern(const QString &ATyp, const QString &ANummer);
void ERPCrmThemeAnwendenIntern();
void ERPCrmFensterSchliessenIntern();
bool ERPCrmFensterOffenIntern();
void ERPCrmAnsichtOeffnenIntern(const QString &ACode);
