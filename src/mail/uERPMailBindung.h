#pragma once
// The one class that connects a mail view to the server's mail service: it loads the list page
// by page in background jobs, keeps it in step with the server, shows the selected mail with its
// inline pictures, marks mails read after the server's delay, files, deletes and turns mails
// into tickets, offers the context menu, downloads blocked external pictures and stores them on
// the server, opens attachments and a browser copy of the mail.
//
// Threads: job bodies run on the global QThreadPool with a snapshot of what they need and their
// proxy (taken on the UI thread); their continuations come back through the UI thread's queue
// and check a liveness token first, so a binding freed with a job in flight is never touched.
// Three locks (second-channel jobs, message loads, the compact cache) are never held together.
// Every job counts as running work of the background registry, so shut-down waits for it.
#include <QObject>
#include <QPointF>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "html/pipeline/uHtmlViewerPipeline.h"
#include "mail/uERPMailBindung.Teile.h"
#include "controls/uKivMailTypes.h"

class IERPMailService;
class TKivERPMailView;
class QAction;
class QMenu;
class QWidget;

// The shown mail's header as the view takes it.
struct TERPMailKopf {
  QString Id, Betreff, Von, An, Cc, Datum, Info, VonAdresse;
  bool PartnerChip = false;
  QString PartnerTyp, PartnerNummer, PartnerName, PartnerArt;
};

// What the binding needs of a mail view, and the view events it takes over. The mail view
// composite answers it through its adapter (uERPMailBindung.Ansicht); the binding never owns it.
class IERPMailAnsicht {
public:
  virtual ~IERPMailAnsicht() = default;
  virtual QWidget *MenuEltern() = 0;
  virtual void Clear() = 0;
  virtual void SetItems(const std::vector<kivMail::TERPMailZeile> &AItems, bool AMehr) = 0;
  virtual void AppendItems(const std::vector<kivMail::TERPMailZeile> &AItems, bool AMehr) = 0;
  virtual void LoadMoreDone(bool AMehr) = 0;
  virtual bool SelectId(const QString &AId) = 0;
  virtual bool SelectFirst() = 0;
  virtual void ListeAuswahlLoeschen() = 0;
  virtual void SetUnread(const QString &AId, bool AUngelesen) = 0;
  virtual bool UngelesenVon(const QString &AId) = 0;
  virtual void UpdateVorschau(const QString &AId, const QString &AVorschau) = 0;
  virtual QString VorschauVon(const QString &AId) = 0;
  virtual bool RemoveId(const QString &AId) = 0;
  virtual void SetInfo(const QString &AInfo) = 0;
  virtual bool PartnerVon(const QString &AId, QString &ATyp, QString &ANummer, QString &AName) = 0;
  // The list row always; the header and its chip too when AId is the mail in the header.
  virtual void UpdatePartner(const QString &AId, const QString &ATyp, const QString &ANummer, const QString &AName,
                             const QString &AArt) = 0;
  virtual TERPMailKopf KopfDaten() = 0;
  virtual int Count() = 0;
  virtual std::vector<kivMail::TERPMailZeile> Items() = 0;
  virtual QString SelectedId() = 0;
  virtual qreal ListeScrollPos() = 0;
  virtual void SetListeScrollPos(qreal APos) = 0;
  virtual void ShowLoading(const QString &AText) = 0;
  virtual void ShowEmpty(const QString &AText) = 0;
  virtual void ShowMessage(const TERPMailKopf &AKopf, const std::vector<kivMail::TERPMailAnhang> &AAnhaenge,
                           const kivHtml::THtmlPreparedDocument &ADoc, bool AExterneBilder) = 0;
  virtual void SetImagesLoading(bool ALaeuft) = 0;
  virtual float ViewerBreite() = 0;
  // The width the viewer lays a shown message's scene out at (its document width), read on the UI
  // thread; 0 when unknown. The message job builds the scene at it on the pool thread, so that
  // showing the message takes the built scene instead of building it on the UI thread.
  virtual float SzenenBreite() { return 0; }

  // The view's events, set by the binding.
  std::function<void(const QString &AId)> OnSelect;
  std::function<void()> OnLoadMore;
  std::function<void(const kivMail::TERPMailAnhang &AItem)> OnOpenAttachment;
  std::function<void()> OnLoadImages;
  std::function<void(const QString &AArt, const QString &AWert)> OnVertrauen;
  std::function<void()> OnBilderEinstellungen;
  std::function<void()> OnImBrowser;
  std::function<void(const QString &AHref)> OnLinkClick;
  std::function<void(TMailSortField AFeld, bool AAbsteigend)> OnSortChanged;
  std::function<void(const QString &AId, const QPointF &AScreenPos)> OnItemContextMenu;
  // The partner chip: AMenu false for a plain click, true for the menu (right click, or a left
  // click on a chip without partner).
  std::function<void(const QString &AId, bool AMenu, const QPointF &AScreenPos)> OnPartner;
};

// The mail view composite as the binding sees it; the adapter converts rows, header and
// attachments and passes the view's events on. The view stays its owner's.
std::unique_ptr<IERPMailAnsicht> ERPMailAnsichtFuer(TKivERPMailView *AView);

class TERPMailBindung : public QObject {
public:
  // Binds the mail view composite (through its adapter, which the binding keeps).
  TERPMailBindung(QObject *AOwner, TKivERPMailView *AView);
  // Binds any view that answers the binding's questions; AView stays the caller's.
  TERPMailBindung(QObject *AOwner, IERPMailAnsicht *AView);
  ~TERPMailBindung() override;

  using TJob = std::function<void()>;
  // AJob on a pool thread under ASperre (the job lock when null), then on the UI thread ADanach,
  // or AFehler (when set) after "Fehler: %s" was reported for a failed job. ANachSperre (when set)
  // runs on the same pool thread after AJob, with the lock released, before the continuation: long
  // work on the job's own results that must not hold up the next job waiting for the lock; it is
  // skipped when AJob failed, and its failure counts as the job's.
  void ImHintergrund(TJob AJob, TJob ADanach, std::mutex *ASperre = nullptr, TJob AFehler = {},
                     TJob ANachSperre = {});

  void Laden();
  void MailAnzeigen(const QString &AId);
  void Aktualisieren();
  void Abgleichen();
  void WeitereLaden();
  void NachrichtZeigen(const QString &AId);
  QString TicketAnlegen();
  void TicketOeffnen();
  void Ignorieren();
  void GelesenUmschalten();
  void GelesenSetzenFuer(const QString &AId, bool AGelesen);
  void StatusSetzenFuer(const QString &AId, const QString &AStatus);
  bool Loeschen();
  void BilderLaden();
  bool Loeschbar(const QString &AId);
  bool AktuellLoeschbar();
  bool AktuellGelesen();
  bool AktuellIgnoriert();
  bool IstIgnoriert(const QString &AId);

  // Handlers of the view's message-pane events.
  void ViewOpenAttachment(const kivMail::TERPMailAnhang &AItem);
  void ViewVertrauen(const QString &AArt, const QString &AWert);
  void NachrichtImBrowser();
  void LinkOeffnen(const QString &AHref);
  void KontextMenueZeigen(const QString &AId, const QPointF &AScreenPos);

  IERPMailAnsicht *View() const { return FView; }
  QString KontoId() const { return FKontoId; }
  void SetKontoId(const QString &A) { FKontoId = A; }
  QString Status() const { return FStatus; }
  void SetStatus(const QString &A) { FStatus = A; }
  QString Suche() const { return FSuche; }
  void SetSuche(const QString &A) { FSuche = A; }
  bool NurNeu() const { return FNurNeu; }
  void SetNurNeu(bool A) { FNurNeu = A; }
  QString TicketId() const { return FTicketId; }
  void SetTicketId(const QString &A) { FTicketId = A; }
  int Geladen() const { return FGeladen; }
  bool MehrVorhanden() const { return FMehrVorhanden; }
  bool Laedt() const { return FLaedt; }
  bool AbgleichLaeuft() const { return FAbgleichLaeuft; }
  bool BilderLaufen() const { return FBilderLaufen; }
  QString AktuelleId() const { return FAktuelleId; }
  QString AktuellesTicketId() const { return FAktuellesTicketId; }
  QString AktuellesTicketNr() const { return FAktuellesTicketNr; }
  QString AktuellerStatus() const { return FAktuellerStatus; }
  bool HatExterneBilder() const { return FHatExterneBilder; }
  QString AktuellesHtml() const { return FAktuellesHtml; }
  bool PartnerAnzeigen() const { return FPartnerAnzeigen; }
  void SetPartnerAnzeigen(bool AWert);
  QMenu *Menu() const { return FMenu; }

  // --- CRM links (uERPMailBindung.Crm.cpp) -------------------------------------------------------
  // Active only while PartnerAnzeigen: the CRM items of the context menu, the partner chip and
  // its menu. The client's right checks only shape the menus and boxes; the server checks every
  // assign and remove again. An empty AId means the current mail.
  void PartnerakteOeffnen(const QString &AId);
  void PartnerZuordnen(const QString &AId);
  void PartnerZuordnungLoesen(const QString &AId);
  void AktivitaetAusMail(const QString &AId);
  void ChanceAusMail(const QString &AId);
  // Type, number and name of the mail's partner: from the header for the mail in the header,
  // else from its list row; false when the mail is neither.
  bool PartnerVon(const QString &AId, QString &ATyp, QString &ANummer, QString &AName);
  // Takes an answer of MailZuordnen / MailZuordnungLoesen into the view (row, header, chip) and
  // the current mail's delete flag.
  void PartnerUebernehmen(const QString &AId, const QString &AJson);
  // The compact mail object: from the cache, else asked of the server (not cached); false when
  // there is none (gone, an error, no JSON object).
  bool MailJson(const QString &AId, QJsonObject &AObjekt);
  // Captions and enabled states of the CRM items of the context menu (APartnerMenue false) or
  // of the partner menu (true) for mail AId.
  void MenueZustandPartner(const QString &AId, bool APartnerMenue);
  // The view's partner chip event (set while PartnerAnzeigen).
  void ViewPartner(const QString &AId, bool AMenu, const QPointF &AScreenPos);
  QMenu *PartnerMenu() const { return FPartnerMenu; }
  QString MenuMailId() const { return FMenuMailId; }
  // The CRM items: [0] partner file, [1] assign, [2] remove, [3] activity, [4] opportunity.
  QAction *CrmMenuEintrag(int AIndex) const;
  QAction *PartnerMenuEintrag(int AIndex) const;
  bool GelesenTimerAktiv() const { return FGelesenTimer.isActive(); }

  // The sync interval (60 000 ms unless a test sets another).
  void SetAbgleichIntervall(int AMs);

  std::function<void(QObject *Sender)> OnChanged;
  std::function<void(QObject *Sender, const QString &AText)> OnHinweis;
  std::function<void(QObject *Sender)> OnGeladen;
  std::function<void(QObject *Sender)> OnGelesen;
  std::function<void(QObject *Sender, const QString &ATicketId, const QString &ATicketNummer)> OnTicketOeffnen;
  std::function<void(QObject *Sender)> OnAbrufen;
  std::function<void(QObject *Sender)> OnBilderEinstellungen;
  // A new ticket must be entered for the suggestion (a JSON object); the handler returns the
  // new ticket's id, empty when cancelled.
  std::function<void(QObject *Sender, const QString &AVorschlagJson, QString &ATicketId)> OnTicketDialog;
  // Opens a file the binding wrote (an attachment, the browser copy); true when it was opened.
  // Empty: the desktop's file opener for the program's temporary folder.
  std::function<bool(const QString &APfad)> DateiOeffnenHook;
  // Opens a link (http, https, mailto); empty: ShellOeffnen.
  std::function<bool(const QString &AUrl)> LinkOeffnenHook;

private:
  void SeiteLaden(bool AWeiter);
  void SeiteUebernehmen(const std::vector<kivMail::TERPMailZeile> &AZeilen, bool AWeiter);
  bool ErsteSeiteGleich(const std::vector<kivMail::TERPMailZeile> &AZeilen);
  void ListeNachStatusAnpassen(const QString &AId, const QString &AStatus, bool AEntfernen, const QString &ATicketNr);
  bool HatTicket(const QString &AId);
  void GelesenTimerStarten(const QString &AId, bool AIstGelesen);
  void GelesenTimerAbgelaufen();
  void GelesenTimerStoppen();
  void AktuellesLeeren();
  void Hinweis(const QString &AText);
  void Geaendert();
  bool DateiOeffnenMitHinweis(const QString &APfad, bool ABrowser);
  void MenuBauen();
  void Verbinden();
  // CRM links (uERPMailBindung.Crm.cpp).
  void CrmMenuEintraegeBauen();
  void PartnerMenuBauen();
  void NeuAusMail(bool AChance, const QString &AId);

  std::unique_ptr<IERPMailAnsicht> FEigeneAnsicht;
  IERPMailAnsicht *FView = nullptr;
  QString FKontoId, FStatus, FSuche, FTicketId;
  bool FNurNeu = false;
  int FGeladen = 0;
  bool FMehrVorhanden = false;
  bool FLaedt = false;
  int FListenGeneration = 0;
  int FMailGeneration = 0;
  // The message generation as the message jobs read it: a superseded job stops before its inline
  // parts and its preparation. Shared, so a job may outlive its binding.
  std::shared_ptr<std::atomic<int>> FMailStand = std::make_shared<std::atomic<int>>(0);
  // A message job in flight is no longer wanted (another mail, none, the mail gone).
  int NachrichtVerwerfen();
  QString FAktuelleId, FAktuellesTicketId, FAktuellesTicketNr, FAktuellerStatus;
  bool FHatExterneBilder = false;
  QString FGewuenschteId;
  bool FGewuenschtExplizit = false;
  QString FAktuellesHtml;
  bool FBilderLaufen = false;
  QTimer FGelesenTimer;
  QTimer FAbgleichTimer;
  bool FAbgleichLaeuft = false;
  bool FAutoBilder = false;
  QString FSort;
  QString FAktuellesKonto;
  bool FPartnerAnzeigen = false;
  bool FAktuellLoeschbar = false;
  QString FAktuellerText;
  TDateTime FAktuellesDatumUtc = 0;
  QString FGelesenId;
  QString FMenuMailId;
  // Mails whose trusted-sender download ran once in this binding: a server that keeps answering
  // external addresses starts no loop.
  QSet<QString> FAutoBilderErledigt;
  QMenu *FMenu = nullptr;
  QAction *FMenuIgnorieren = nullptr;
  QAction *FMenuGelesen = nullptr;
  QAction *FMenuLoeschen = nullptr;
  // CRM items of the context menu and the partner chip's menu (made on first need).
  QAction *FMenuCrmTrenner = nullptr;
  QAction *FMenuCrm[5] = {};
  QMenu *FPartnerMenu = nullptr;
  QAction *FPmCrm[5] = {};
};

// The three locks of the mail binding, shared by all bindings (and the mailbox tree's job).
std::mutex &MailJobSperre();
std::mutex &MailNachrichtSperre();
// The message job's last step on the pool thread: the document's background colour for the viewer
// and its scene at the viewer's document width (IERPMailAnsicht::SzenenBreite) into the scene
// cache all viewers share, built on a thread with the scene builders' stack while the caller
// waits. Showing the message then does neither on the UI thread. Nothing is kept when the build
// fails; the viewer then builds the scene itself.
void MailSzeneVorbauen(const kivHtml::THtmlPreparedDocument &ADoc, float ASzenenBreite);
// The read delay in seconds (-1: not read yet from the server's settings).
int MailLesenNachSekunden();
void LesenNachSekundenSetzen(int ASekunden);
// Reads readAfterSeconds through AProxy; 3 for a missing key, another answer or an error.
int MailEinstellungenLaden(IERPMailService &AProxy);

// The presets of a new activity (module "crm_aktivitaeten") and a new opportunity
// ("crm_chancen") from the compact mail object AMail: AZeilenTyp/AZeilenNummer stand in for a
// partner the object lacks (the mail's list row), AJetztUtc is the current UTC time, ALogin the
// signed-in user. Times are written as ISO UTC texts, the form the masks read in *_utc columns.
void ERPMailAktivitaetVorgaben(const QJsonObject &AMail, const QString &AZeilenTyp, const QString &AZeilenNummer,
                               TDateTime AJetztUtc, const QString &ALogin, QStringList &AFelder, QStringList &AWerte);
void ERPMailChanceVorgaben(const QJsonObject &AMail, const QString &AZeilenTyp, const QString &AZeilenNummer,
                           const QString &ALogin, QStringList &AFelder, QStringList &AWerte);
