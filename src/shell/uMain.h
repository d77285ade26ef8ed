#pragma once
// The program's main window: a frameless top-level window that carries the ribbon (standing in
// for the title bar), its backstage, the status bar and the tabbed document area. Creating it
// builds that frame; everything that talks to the server or may show dialogs runs afterwards as
// one queued start-up step on the message loop, with the start-up splash while the user's
// settings and the mask designs load.
//
// While the start-up step runs, the splash lets pending events through so that it can paint.
// A close request or a command arriving then must not run inside the half-finished start-up: it
// waits and runs once the step has ended.
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "shell/uERPUpdate.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;
class TERPDokumentBereich;
class TERPFensterRahmen;
class TERPRundgangLauf;
class TFrameERPDashboard;
class TERPMailArbeitsplatz;
class TFrameERPModul;
class TFrameERPSuche;
class TKivERPMailView;
namespace kivRibbon {
class TKivRibbon;
class TKivRibbonBackstage;
class TKivRibbonBackstageSection;
class TKivRibbonButton;
class TKivRibbonGroup;
class TKivRibbonMenuButton;
class TKivRibbonPage;
class TKivRibbonPopupMenu;
class TKivRibbonStatusBar;
class TKivRibbonStyler;
class TKivSvgImage;
} // namespace kivRibbon

// Whether the Ctrl key is held right now. Tests replace it; empty: the keyboard is asked.
extern std::function<bool()> ERPStrgGehaltenHook;

class TfrmMain : public QWidget {
public:
  // A command handler of the window; Sender is the clicked control (its tag is read from it).
  using TKlick = void (TfrmMain::*)(QObject *Sender);

  // Builds the window's design (caption, status bar) and runs FormCreate.
  explicit TfrmMain(QWidget *AParent = nullptr);
  ~TfrmMain() override;

  kivRibbon::TKivRibbon *Ribbon() const { return FRibbon; }
  kivRibbon::TKivRibbonStyler *Styler() const { return FStyler; }
  kivRibbon::TKivRibbonBackstage *Backstage() const { return FBackstage; }
  kivRibbon::TKivRibbonStatusBar *StatusBar() const { return sbBMain; }
  TERPDokumentBereich *Dokumente() const { return FDoks; }
  TERPFensterRahmen *Rahmen() const { return FRahmen; }
  // The design stamp the server reported while loading (empty offline).
  QString DesignStand() const { return FDesignStand; }
  // The Ctrl key was held when the window was created (the start-up then asks for the server).
  bool StrgGehalten() const { return FStrgGehalten; }
  // True while the queued start-up step runs, and once it has run through to its end.
  bool StartLaeuft() const { return FStartLaeuft; }
  bool StartBeendet() const { return FStartBeendet; }

  // Applies a theme to the whole window; with ASpeichern the choice is stored for the user.
  void ThemeWaehlen(int AIndex, bool ASpeichern);
  // Puts the backstage's design choice on the active theme without reacting to it.
  void DesignAuswahlAbgleichen();

  // Runs a command of the window now, or, while the start-up step runs, once it has ended.
  void BefehlAusfuehren(const std::function<void()> &ABefehl);

  // ===========================================================================================
  // Ribbon and command catalogue (uMain.Ribbon.cpp).
  kivRibbon::TKivRibbonPage *SeiteHinzufuegen(const QString &ACaption);
  kivRibbon::TKivRibbonGroup *GruppeHinzufuegen(kivRibbon::TKivRibbonPage *ASeite, const QString &ACaption);
  kivRibbon::TKivRibbonButton *KnopfHinzufuegen(kivRibbon::TKivRibbonGroup *AGruppe, const QString &ACaption,
                                               const QString &AGlyphe, const QString &ATag, TKlick AKlick,
                                               bool AGross);
  kivRibbon::TKivRibbonMenuButton *MenueKnopfHinzufuegen(kivRibbon::TKivRibbonGroup *AGruppe,
                                                        const QString &ACaption, const QString &AGlyphe,
                                                        kivRibbon::TKivRibbonPopupMenu *AMenue);
  void TrennerHinzufuegen(kivRibbon::TKivRibbonGroup *AGruppe);
  kivRibbon::TKivRibbonPopupMenu *PopupMenueErzeugen(const QStringList &AEintraege);
  void MenueBefehlHinzufuegen(kivRibbon::TKivRibbonPopupMenu *AMenue, const QString &ACaption, const QString &ATag,
                              TKlick AKlick);
  // The handler of a catalogue handler name; null for an unknown name.
  static TKlick KlickNachName(const QString &AName);
  kivRibbon::TKivRibbonPopupMenu *WeitereMenu() const { return FWeitereMenu; }

  void ModulKnopfClick(QObject *Sender);
  void PlatzhalterKnopfClick(QObject *Sender);
  void CrmClick(QObject *Sender);
  void BerichtsdesignerClick(QObject *Sender);
  void NeuesTicketClick(QObject *Sender);
  void MaskenDesignerClick(QObject *Sender);
  void TabSchliessenClick(QObject *Sender);
  void AlleSchliessenClick(QObject *Sender);
  void ZwischenablageClick(QObject *Sender);
  void AdresseKopierenClick(QObject *Sender);
  void AnordnungClick(QObject *Sender);
  void MailOptionenClick(QObject *Sender);
  void ThemeHellClick(QObject *Sender);
  void ThemeDunkelClick(QObject *Sender);
  void ThemeOrvandtClick(QObject *Sender);
  void BelegflussClick(QObject *Sender);
  void VorgabenClick(QObject *Sender);
  void KiClick(QObject *Sender);
  void SperrListeClick(QObject *Sender);
  void SystemInfoClick(QObject *Sender);
  void UpdatePruefenClick(QObject *Sender);

  // ===========================================================================================
  // Update notice and update command (uMain.Update.cpp).
  // Attaches the update provider (none in the program itself) and takes its announcements.
  void UpdateAnbieterSetzen(std::shared_ptr<IERPUpdateAnbieter> AAnbieter);
  // Handler of an announcement, from any thread: the notice once per version and run.
  void UpdateGemeldet(const TERPUpdateInfo &AInfo);
  void UpdateBannerZeigen(const QString &ATitel, const QString &ADetails, bool AMandatory);
  void UpdateAusfuehren(bool AMitHinweis);
  // The setup that shut-down starts (empty: none).
  const TERPPendingUpdate &PendingUpdateInstaller() const { return FPendingUpdateInstaller; }
  bool UpdatePruefungLaeuft() const { return FUpdatePruefungLaeuft; }
  // The notice box while it is open.
  QWidget *UpdateBox() const;
  QTimer *WhatsNewTimer() const { return FWhatsNewTimer; }
  // After NeuigkeitenPruefen: a due version is shown 800 ms later, once.
  void WhatsNewTimerStarten();
  // The tag of a command control (its dynamic property "TagString"); empty for none.
  static QString TagVon(const QObject *ASender);
  // Enables each ribbon command whose later service is there and disables the others with the
  // hint ERPInVorbereitungText(caption). Runs when the ribbon is built and with RibbonZustand.
  void RibbonDiensteAbgleichen();
  // The address block of the module frame's current record, one CR LF ended line per value line.
  static QString AdressBlock(const TFrameERPModul *AFrame);

  // ===========================================================================================
  // Module and document opening (uMain.Dokumente.cpp).
  void ModulOeffnen(const QString &ATag);
  void PlatzhalterOeffnen(const QString &AName);
  void DashboardOeffnen();
  // Opens one stored document while the last session is restored.
  virtual void DokumentNachTagOeffnen(const QString &ATag);
  void VolltextSuchen(const QString &AText);
  // Enter in the search box runs the search; true when the key was taken.
  bool SucheTaste(QKeyEvent *AEvent);
  void TrefferOeffnen(const QString &AModul, const QString &AId);
  void DashboardModulOeffnen(const QString &AZiel);
  void VorDokumentSchliessen(QWidget *ASeite, bool &AErlaubt);
  void ModulDatensatzOeffnen(const QString &ATag, const QString &AId);
  void DokumentGewechselt();
  void AnsichtGeaendert();

  TFrameERPModul *AktivesModul() const;
  TERPMailArbeitsplatz *AktiveMail() const;
  TFrameERPDashboard *AktivesDashboard() const;

  void MandantVerwaltenClick(QObject *Sender);
  void NachMandantWechsel();
  void MandantDatensatzOeffnen(const QString &AId);
  void MandantEinstellungenClick(QObject *Sender);
  void NeuerMandantClick(QObject *Sender);
  void DatenschutzClick(QObject *Sender);
  void DashboardKnopfClick(QObject *Sender);
  void WorkflowAufgabenClick(QObject *Sender);
  void WorkflowDesignerClick(QObject *Sender);
  void WorkflowLaeufeOeffnen(const QString &AWorkflowId);
  void MailTicketOeffnen(const QString &ATicketId);
  bool TicketDialogZeigen(const QJsonObject &AVorschlag, QString &ATicketId);
  void TicketMailAnbinden(TKivERPMailView *AView, const QString &ATicketId);
  // The module frame of the active document when that document is the one of command tag ATag.
  TFrameERPModul *ModulFrameZumTag(const QString &ATag) const;
  // Fills the detail mask's mail view hook with TicketMailAnbinden once the mail unit is there.
  void MailAnsichtHookSetzen();

  // ===========================================================================================
  // Context toolbar and its state (uMain.Leiste.cpp), print, send and transfer (uMain.Belege.cpp).
  void LeisteAufbauen();
  void RibbonZustand();
  void LeisteAnordnen();

  void ListeDetailClick(QObject *Sender);
  void NeuClick(QObject *Sender);
  void KopierenClick(QObject *Sender);
  void SpeichernClick(QObject *Sender);
  void ZuruecksetzenClick(QObject *Sender);
  void LoeschenClick(QObject *Sender);
  void AktualisierenClick(QObject *Sender);
  void SpaltenAnpassen();
  void KachelNeuClick(QObject *Sender);
  void KachelFertigClick(QObject *Sender);
  void DesignerUmschalten();
  void DesignerKnopfClick(QObject *Sender);
  void MaskenVersionenClick(QObject *Sender);
  void MailAbrufenClick(QObject *Sender);
  void MailTicketClick(QObject *Sender);
  void MailTicketOeffnenClick(QObject *Sender);
  void MailIgnorierenClick(QObject *Sender);
  void MailGelesenClick(QObject *Sender);
  void MailLoeschenClick(QObject *Sender);
  void PostfachTestClick(QObject *Sender);
  void UpdateSpaeterClick(QObject *Sender);
  void UpdateJetztClick(QObject *Sender);

  void DruckenClick(QObject *Sender);
  void SendenClick(QObject *Sender);
  void UebernehmenClick(QObject *Sender);
  void UebernahmeMenueClick(QObject *Sender);
  void BelegUebernehmen(const QString &ARegel);
  void VertragAusVorlage(TFrameERPModul *AFrame);

  bool DesignerErlaubt() const { return FDesignerErlaubt; }
  QLineEdit *SuchFeld() const { return FEdSuche; }
  QWidget *Toolbar() const { return FToolbar; }
  // Fills the accent strip (the theme choice recolours it).
  void AkzentStreifenFaerben(QRgb AFarbe);
  // A toolbar button by its field name ("FBtnDrucken", "FBtnSpeichern", ...); null when unknown.
  QToolButton *LeistenKnopf(const QString &AName) const;
  QWidget *UpdateBanner() const { return FUpdateBanner; }
  QMenu *ZahnradMenu() const { return FZahnradMenu; }
  QMenu *UebernahmeMenu() const { return FUebernahmeMenu; }
  // The preset of a new contract from the contract template that AFrame shows: the template's
  // filled columns except numbers, state and dates of its own, then "template_number" and
  // "status"; false when the template module is unknown.
  static bool VertragsVorgaben(const TFrameERPModul &AFrame, QStringList &AFelder, QStringList &AWerte);

  // ===========================================================================================
  // Key bindings (uMain.Tasten.cpp).
  // Runs the bound action of a key press; true when the key was consumed.
  bool TasteGedrueckt(int AKey, Qt::KeyboardModifiers AShift);
  // A key press of the window, of a control in it or of a detached document window.
  bool TasteWeiterleiten(QKeyEvent *AEvent);
  // Installs the key filter that lets bound keys reach TasteGedrueckt before the focused control.
  void TastenVerdrahten();
  void AktionAusfuehren(const QString &AId);
  void TastenbelegungClick(QObject *Sender);
  // Whether the toolbar command behind a key action may run now, as its button shows it ("neu",
  // "kopieren", "speichern", "loeschen", "uebernehmen", "beleg_senden"; true for the others).
  bool AktionKnopfAktiv(const QString &AId);

  // ===========================================================================================
  // Status bar and background timers (uMain.Status.cpp).
  void StatuszeileAktualisieren();
  void FreigabenAnzeigen();
  void FreigabenTimer();
  // Reloads the designs when the server's design stamp moved since the last load.
  void DesignStandPruefen();
  void DesignsNeuLaden();
  void TapiStarten();
  void AnrufGemeldet(const struct TERPAnruf &AAnruf);
  void AnrufEnde(uint32_t ACallId);
  void AnrufLinksPruefen();
  void FensterGroesseGeaendert();
  // Creates the design, call-link and approvals timers once and enables them for the sign-in state.
  void TimerStarten();
  QTimer *DesignTimer() const { return FDesignTimer; }
  QTimer *AnrufLinkTimer() const { return FAnrufLinkTimer; }
  QTimer *AufgabenTimer() const { return FAufgabenTimer; }

  // Backstage pages "Optionen" and "Info", the theme and the language choice (uMain.Backstage.cpp).
  kivRibbon::TKivRibbonBackstageSection *BackstageSektion(const QString &ACaption, const QString &AGlyphe,
                                                          const QString &AUeberschrift, const QString &ABeschreibung);
  QLabel *BackstageBeschriftung(kivRibbon::TKivRibbonBackstageSection *ASektion, const QString &AText, int AY);
  QLabel *InfoZeileHinzufuegen(kivRibbon::TKivRibbonBackstageSection *ASektion, const QString &ACaption, int AY);
  // The new action (a kivRibbon::TKivRibbonBackstageAction).
  QWidget *BackstageAktionHinzufuegen(kivRibbon::TKivRibbonBackstageSection *ASektion, const QString &ACaption,
                                      TKlick AKlick, const QString &ABeschreibung, const QString &AGlyphe, int AY);
  void DesignGewaehlt();
  void SpracheGewaehlt();
  void TelefonieClick(QObject *Sender);
  QComboBox *DesignAuswahl() const { return FCbDesign; }
  class TKivERPComboBox *SprachAuswahl() const { return FCbSprache; }
  const QStringList &SprachKennungen() const { return FSprachKennungen; }
  QLabel *InfoVersion() const { return FInfoVersion; }
  QLabel *InfoServer() const { return FInfoServer; }
  // The closing window asks for the program to be started again (a new language, for one).
  bool NeustartNachEnde() const { return FNeustartNachEnde; }
  void NeustartNachEndeSetzen(bool AEin) { FNeustartNachEnde = AEin; }

  // ===========================================================================================
  // Start-up roads (uMain.Start.cpp): the switches, the sign-on before the loading steps, and the
  // what's-new check, --oeffne=, timers and telephony after them. The program's own start runs
  // them; a window built without (tests of the shell's parts, code in a process whose session is
  // settled) only runs the loading steps. A new window takes ProgrammStartVorgabe.
  static bool ProgrammStartVorgabe;
  void ProgrammStartSetzen(bool AEin) { FProgrammStart = AEin; }
  bool ProgrammStart() const { return FProgrammStart; }
  // The switches the start-up reads (without the program name); the application's unless set.
  void ArgumenteSetzen(const QStringList &AArgumente);
  QStringList Argumente() const;
  // Ends the process with a switch's exit code (3 failed test sign-in, 1 self-test not passed);
  // tests put a recorder here. Empty: the message loop ends with the code (the process, when no
  // loop runs).
  std::function<void(int ACode)> ProzessBeenden;
  // Stores the program version as the last one run; the version whose news are due, if any.
  void NeuigkeitenPruefen();
  QString WhatsNewVersion() const { return FWhatsNewVersion; }
  void ModulSchalterOeffnen();
  QString OeffneSchalter() const { return FOeffne; }
  // The password text of "testzugang.txt": byte order mark honoured, else UTF-8 when valid, else
  // Latin-1; trimmed.
  static QString TestzugangEntschluesseln(const QByteArray &ADaten);
  // The call of --tapi-test=: its number, the name "Testanruf", no call id, now, reported as the
  // telephony monitor reports a call (AnrufGemeldet).
  void TestanrufMelden();
  QString TapiTestSchalter() const { return FTapiTest; }

  // ===========================================================================================
  // Self-tests and tours (uMain.Selbsttest.cpp). Each test is a one-way road: it writes its
  // protocol and ends the process with its exit code (through Beenden).
  // Returns after at least AMs milliseconds, letting every pending event through in 10 ms steps;
  // a close request or command arriving meanwhile waits like during any start-up step.
  void RundgangWarten(int AMs);
  // The newest visible form of FormListe() that is not this window; null when there is none.
  QWidget *RundgangFenster() const;
  // Tour picture "rundgang-" + AName + ".png" in RundgangOrdner of RundgangFenster (else this
  // window); at most 80 a run, errors swallowed.
  void RundgangBild(const QString &AName);
  // While RundgangSchliessen holds: closes every other visible form, newest first (a dialog in
  // its own loop is rejected, others closed), swallowing the errors of each.
  void RundgangFensterSchliessen();
  QString RundgangOrdner() const { return FRundgangOrdner; }
  void SetzeRundgangOrdner(const QString &AOrdner) { FRundgangOrdner = AOrdner; }
  int RundgangBilder() const { return FRundgangBilder; }
  bool RundgangSchliessen() const { return FRundgangSchliessen; }
  void SetzeRundgangSchliessen(bool AWert) { FRundgangSchliessen = AWert; }
  static constexpr int RundgangBilderHoechstens = 80;
  // The document area and grouping self-tests; run from the start-up before any sign-in.
  void DockTestAusfuehren();
  void GruppenTestAusfuehren();
  // How long the real-mouse probes wait for the outside driver; tests in one process shorten them.
  int MausprobeWarteMs = 90000;
  int GruppenprobeWarteMs = 90000;
  int KlickprobeWarteMs = 60000;
  // Percentage of the self-tests' settling pauses; tests in one process shorten them. A pause
  // before a check still lasts until the check's condition holds (or a deadline passes).
  int SelbsttestWarteProzent = 100;
  // The drop search of the document area test: the first screen point left of the main site's
  // right edge where a drag of ATag's panel would dock right; (-1, -1) when there is none.
  // Virtual so a test can take the drop target away.
  virtual QPointF DockTestAblageSuchen(const QString &ATag);
  // The late switches of the screenshot tour and the script test; true when one of them took the
  // start-up over (it ends the process).
  bool TourSchalterLesen();
  void SkriptTestAusfuehren();

  // The function tour of --rundgang-test= (uMain.Rundgang.cpp): every dialog and module a user
  // reaches, each step timed and failures photographed; ends the process with 0 or 1.
  void RundgangSelbsttestAusfuehren();
  // Percentage of the tour's own waits; tests in one process shorten them.
  int RundgangWarteProzent = 100;
  // One timed tour step: its result line, a failure for an exception of the Exception family or
  // a failure box reported meanwhile, then the other windows closed (up to 12 tries). A step
  // whose unit is not built yet is noted as left out instead.
  void RundgangSchritt(TERPRundgangLauf &ALauf, const QString &AName, const std::function<void()> &AStep,
                       bool ASchliessen);
  void RundgangFensterAufraeumen(TERPRundgangLauf &ALauf);
  // One module or document type view: list, first record and its sections, new and discard.
  void ModulRundgang(TERPRundgangLauf &ALauf, const QString &ATag, const QString &AName);
  // The tour's document flow (uMain.RundgangBelege.cpp): a test customer, the tenant's rules, an
  // offer made and saved, transferred through the service, the button bar and the dialog, the
  // chain, the rules dialog, the document list's filters, preview, PDF and print.
  void BelegflussPruefen(TERPRundgangLauf &ALauf);
  // The tour's workflow section (uMain.RundgangWorkflow.cpp): the workflow service's operations
  // against the offer, the designer empty and loaded, the runs view, approvals and AI dialogs.
  void WorkflowPruefen(TERPRundgangLauf &ALauf);
  // The tour's CRM section (uMain.RundgangCrm.cpp): the window self-test, the calendar service,
  // the three views, the test customer's partner file, the target-group editor and the GDPR
  // information as PDF and preview; each step waits for its own hook.
  void CrmPruefen(TERPRundgangLauf &ALauf);
  // The record-lock self-test of --sperr-test= (uMain.Sperrtest.cpp), client A or B; ends the
  // process with 0 or 1.
  void SperrTestAusfuehren();
  // How long one client waits for the other's marker; tests in one process shorten it.
  int SperrTestWarteSek = 240;
  // The screenshot tour of --shots= (uMain.Bilder.cpp).
  void BilderSchritt();
  bool BilderDialogSchritt();
  void BildSpeichern(QWidget *AForm, const QString &AName);
  QTimer *ShotTimer() const { return FShotTimer; }
  int ShotSchritt() const { return FShotSchritt; }
  // The screenshot tour's tick; tests in one process shorten it.
  int ShotIntervallMs = 5000;

private:
  // Runs the switches and the sign-on; false when the start-up ends here (a switch ended it).
  bool StartAnmelden();
  // The halves of TimerStarten (uMain.Status.cpp): the design timer, then the call-link and
  // approvals timers; the start-up loads the telephony between them.
  void DesignTimerStarten();
  void AnrufUndFreigabenTimerStarten();
  QString FTapiTest;
  // Runs what follows the loading steps.
  void StartAbschliessen();
  void Beenden(int ACode);
  bool FProgrammStart = ProgrammStartVorgabe;
  bool FArgumenteGesetzt = false;
  QStringList FArgumente;
  QString FDockTest;
  QString FGruppenTest;
  QString FSkriptTest;
  QString FRundgangOrdner;
  int FRundgangBilder = 0;
  bool FRundgangSchliessen = false;
  // Dock test helpers: screen points of a document's tab and drop target, its group's rectangle.
  QPointF DockTestReiterMitte(const QString &ATag);
  QRectF DockTestGruppenRechteck(const QString &ATag);
  QString DockTestPanel(const QString &ATag) const;
  QString FSperrTest;
  QString FRundgangTest;
  // Screenshot tour state (uMain.Bilder.cpp).
  void ShotSchalterLesen();
  QTimer *FShotTimer = nullptr;
  int FShotSchritt = 0;
  QString FShotOrdner;
  QString FShotModul;
  QStringList FShotSektionen;
  QString FShotSatz;
  QString FShotDialog;
  QString FShotMail;
  bool FShotEditor = false;
  bool FShotDesigner = false;
  bool FShotCode = false;
  bool FShotHilfe = false;
  QString FShotBeleg;
  QString FShotBelegId;
  bool FShotBleiben = false;
  bool FShotDialogOffen = false;
  int FShotDialogTicks = 0;
  void ShotEnde(int ACode);
  QString FOeffne;
  QString FWhatsNewVersion;
  QTimer *FWhatsNewTimer = nullptr;
  void WhatsNewZeigen();

  // --- update notice and command --------------------------------------------------------------
  std::shared_ptr<IERPUpdateAnbieter> FUpdateAnbieter;
  bool FUpdatePruefungLaeuft = false;
  QString FUpdateDialogVersion;
  TERPPendingUpdate FPendingUpdateInstaller;
  QPointer<QWidget> FUpdateBox;

public:
  // ===========================================================================================
  // Shut-down (uMain.Beenden.cpp).
  // The close event: ASchliessen becomes false when an open record with missing mandatory
  // fields holds the window open, and stays as it is otherwise.
  void FormClose(QObject *Sender, bool &ASchliessen);
  // Saves the list settings of the page's first module frame and first mail workspace.
  void ListenEinstellungenSichern(QWidget *ASeite);
  // The restart and the forced-exit watchdog at the end of closing. When a hook is set it runs
  // in place of the real step; without one the real step runs only when ProzessSteuern is set,
  // which the program entry does, so a window inside a test never starts its program again nor
  // ends the process.
  std::function<void()> NeustartHook;
  std::function<void(int AWarteMs)> ErzwingenHook;
  static inline bool ProzessSteuern = false;

protected:
  void closeEvent(QCloseEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

  // The three loading steps of the start-up, each behind its splash step.
  virtual void EinstellungenLaden();
  virtual void DesignsLaden();
  virtual void DokumenteLaden();

  // Filled by the backstage's option page; null until it exists.
  QComboBox *FCbDesign = nullptr;
  bool FThemeAktualisiert = false;

private:
  void FormCreate();
  void BackstageAufbauen();
  void RibbonAufbauen();
  void RahmenAufbauen();
  void RahmenLageLaden();
  void StartFortsetzen();
  void StartAusfuehren();
  void MausLogTakt();
  void MausLogSchreiben(const QString &AZeile);

  kivRibbon::TKivRibbonStatusBar *sbBMain = nullptr;
  kivRibbon::TKivRibbon *FRibbon = nullptr;
  kivRibbon::TKivRibbonStyler *FStyler = nullptr;
  TERPDokumentBereich *FDoks = nullptr;
  QWidget *FDokHost = nullptr;
  TERPFensterRahmen *FRahmen = nullptr;
  QTimer *FMausLog = nullptr;
  QString FMausLogLetzt;
  QString FDesignStand;
  kivRibbon::TKivRibbonBackstage *FBackstage = nullptr;

  // --- ribbon and command catalogue -----------------------------------------------------------
  kivRibbon::TKivRibbonPopupMenu *FWeitereMenu = nullptr;
  // Commands whose service comes from a later unit, with the check whether it is there.
  struct TDienstBefehl {
    QPointer<QWidget> Knopf;
    QString Caption;
    QString Hinweis;  // the control's own hint, shown again once the service is there
    std::function<bool()> Vorhanden;
  };
  QList<TDienstBefehl> FDienstBefehle;
  void DienstBefehlMerken(kivRibbon::TKivRibbonButton *AKnopf, const QString &ACaption, const QString &AHandler,
                          const QString &ATag);

  // --- document opening -----------------------------------------------------------------------
  // Set by the document area's self-test: every close is refused.
  bool FDockTestVeto = false;

  // --- context toolbar ------------------------------------------------------------------------
  QWidget *FAkzentStreifen = nullptr;
  QWidget *FSuchBar = nullptr;
  QLineEdit *FEdSuche = nullptr;
  QWidget *FUpdateBanner = nullptr;
  QLabel *FUpdateText = nullptr;
  QToolButton *FBtnUpdateSpaeter = nullptr;
  QToolButton *FBtnUpdateJetzt = nullptr;
  QWidget *FToolbar = nullptr;
  QList<QWidget *> FToolbarLinks;
  QMenu *FZahnradMenu = nullptr;
  QMenu *FUebernahmeMenu = nullptr;
  bool FDesignerErlaubt = false;
  kivRibbon::TKivSvgImage *FBtnWechselIcon = nullptr;
  kivRibbon::TKivSvgImage *FIconMailIgnorieren = nullptr;
  kivRibbon::TKivSvgImage *FIconMailGelesen = nullptr;
  QToolButton *FBtnWechsel = nullptr;
  QToolButton *FBtnNeu = nullptr;
  QToolButton *FBtnKopieren = nullptr;
  QToolButton *FBtnSpeichern = nullptr;
  QToolButton *FBtnAbbrechen = nullptr;
  QToolButton *FBtnLoeschen = nullptr;
  QToolButton *FBtnAktualisieren = nullptr;
  QToolButton *FBtnDrucken = nullptr;
  QToolButton *FBtnSenden = nullptr;
  QToolButton *FBtnUebernehmen = nullptr;
  QToolButton *FBtnPostfachTest = nullptr;
  QToolButton *FBtnMailAbrufen = nullptr;
  QToolButton *FBtnMailTicket = nullptr;
  QToolButton *FBtnMailTicketOeffnen = nullptr;
  QToolButton *FBtnMailIgnorieren = nullptr;
  QToolButton *FBtnMailGelesen = nullptr;
  QToolButton *FBtnMailLoeschen = nullptr;
  QToolButton *FBtnMailAktualisieren = nullptr;
  QToolButton *FBtnKachelNeu = nullptr;
  QToolButton *FBtnKachelFertig = nullptr;
  QToolButton *FBtnEinstellungen = nullptr;
  QToolButton *FBtnTabClose = nullptr;
  QList<QWidget *> FMailTrenner;

  // --- key bindings ---------------------------------------------------------------------------

  // --- backstage pages and options ------------------------------------------------------------
  class TKivERPComboBox *FCbSprache = nullptr;
  QStringList FSprachKennungen;
  QLabel *FInfoVersion = nullptr;
  QLabel *FInfoServer = nullptr;
  bool FNeustartNachEnde = false;

  // --- status bar and timers ------------------------------------------------------------------
  QTimer *FDesignTimer = nullptr;
  QTimer *FAnrufLinkTimer = nullptr;
  QTimer *FAufgabenTimer = nullptr;

  bool FStrgGehalten = false;
  bool FStartLaeuft = false;
  bool FStartBeendet = false;
  bool FSchliessenWartet = false;
  QList<std::function<void()>> FWartendeBefehle;
};

// The main window while it exists (null before and after); other units reach the shell here.
extern QPointer<TfrmMain> frmMain;
