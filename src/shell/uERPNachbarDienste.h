#pragma once
// Services the main window calls in units that are built on top of it or beside it: tenant
// administration, CRM and telephony, documents and workflow, reports, mail, the mask designer,
// the dashboard, the full-text search and the update check. Each is a hook with its contract's
// signature, empty until the owning unit fills it at start-up. While a hook is empty the commands
// that need it are disabled in the ribbon with the hint ERPTextFmt("Modul \"%s\" ist in
// Vorbereitung.", caption); reached by key or stored tag instead, they show that text in the box
// "Hinweis" and do nothing else.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/uERPBelegarten.h"
#include "workspace/uERPDashboardFrame.h"
#include "workspace/uERPSucheFrame.h"

#include <functional>

#include "telephony/uERPAnrufTypen.h"

class TKivERPMailView;

// ERPTextFmt("Modul \"%s\" ist in Vorbereitung.", ERPText(ACaption)): the hint of a command whose
// service is not there yet, and the text of a placeholder page.
QString ERPInVorbereitungText(const QString &ACaption);
// Shows that text in the box "Hinweis": a command without its service reached by key or tag.
void ERPInVorbereitungMelden(const QString &ACaption);

// ---------------------------------------------------------------------------------------------
// Tenant administration and default values.

// The tenant list dialog; ANachWechsel runs after the user switched the tenant, ADatensatzOeffnen
// opens the settings record of a tenant id.
extern std::function<void(std::function<void()> ANachWechsel,
                          std::function<void(const QString &AMandantId)> ADatensatzOeffnen)>
    MandantenVerwaltungZeigen;
// The new-tenant dialog; the new tenant's id, empty when cancelled.
extern std::function<QString()> NeuenMandantAnlegen;
// The modal default values dialog.
extern std::function<void()> VorgabewerteZeigen;

// ---------------------------------------------------------------------------------------------
// CRM window and telephony.

extern std::function<void()> ERPCrmFensterZeigen;
extern std::function<void()> ERPCrmFensterSchliessen;
extern std::function<void()> ERPCrmThemeAnwenden;
// The CRM window's self-test (frame, zoom, maximize, restore, stored position and tabs): adds its
// own "OK    "/"FEHL  " lines to AListe and its pictures to AOrdner (ending with a separator);
// true when passed. Empty until the CRM unit fills it: the document area test then notes the
// check as left out and counts it neither way.
extern std::function<bool(QStringList &AListe, const QString &AOrdner)> ERPCrmFensterSelbsttest;
// True while the CRM window exists.
extern std::function<bool()> ERPCrmFensterOffen;
// Shows the CRM window with a view: "kalender", "meinewoche" or "pipeline".
extern std::function<void(const QString &AAnsicht)> ERPCrmAnsichtOeffnen;
// Shows the CRM window with the partner file of a type ("K", "I", "L") and number.
extern std::function<void(const QString &ATyp, const QString &ANummer)> ERPCrmPartnerakteZeigen;
// The data-protection information of a partner: previewed in the print window, or written as PDF
// (false with AMeldung saying why). Filled by the CRM unit, which owns the report.
extern std::function<void(const QString &ATyp, const QString &ANummer)> ERPCrmAuskunftZeigenHook;
extern std::function<bool(const QString &ATyp, const QString &ANummer, const QString &ADatei, QString &AMeldung)>
    ERPCrmAuskunftPdfHook;
// The campaign target-group editor on a definition text; true (and the new text) on OK.
extern std::function<bool(QString &ADefinition)> ERPCrmZielgruppeBearbeitenHook;

extern std::function<void(const QString &ALinie, TERPAnrufEvent AAnruf, TERPAnrufEndeEvent AEnde)> ERPTapiStart;
extern std::function<void()> ERPTapiStopp;
// The modal telephony settings dialog; true on OK.
extern std::function<bool()> ERPTapiEinstellungen;
extern std::function<void(const QString &AText)> ERPTapiLog;
extern std::function<void(const TERPAnruf &AAnruf)> ERPAnrufDialogZeigen;
extern std::function<void(uint32_t ACallId)> ERPAnrufBeendet;
// The pending call links (their files are deleted); empty while no telephony unit is there.
extern std::function<QStringList()> ERPAnrufLinksAbholen;
extern std::function<bool(const QString &ALink, TERPAnruf &AAnruf)> ERPAnrufLinkLesen;
// Loads the telephone number rules per country from the server (nothing offline).
extern std::function<void()> ERPTelefonRegelnLaden;
// Marks this process as the running main instance, which call links are handed to.
extern std::function<void()> ERPHauptinstanzMarkieren;
// Registers the call-link URL scheme "kiverp" for the current user.
extern std::function<void()> ERPAnrufSchemaRegistrieren;

// ---------------------------------------------------------------------------------------------
// Documents and workflow.

// The result of a document transfer.
struct TERPUebernahmeErgebnis {
  QString Id;
  QString Belegart;
  QString Nummer;
  int Positionen = 0;
  bool ZielOeffnen = false;
};

// Transfer targets of a source type: "rule code=target name" each; errors raise.
extern std::function<QStringList(const QString &ATyp)> ERPZielBelegarten;
// Runs the transfer with its own preview and options; true when the follow-up document exists.
extern std::function<bool(const QString &AId, const QString &ARegel, TERPUebernahmeErgebnis &AErgebnis)>
    ERPBelegUebernehmen;
// The document output dialog; true when the document was sent.
extern std::function<bool(const QString &AId)> ERPBelegSenden;
extern std::function<void()> ERPBelegflussDialogZeigen;
extern std::function<void()> ERPKIDialogZeigen;
// The approvals and tasks dialog; AOeffnen opens a record of a module tag.
extern std::function<void(std::function<void(const QString &AModulTag, const QString &AId)> AOeffnen)>
    ERPWorkflowAufgabenZeigen;
extern std::function<void(const QString &AWorkflowId)> ERPWorkflowDesignerOeffnen;
// Set by the main window before it opens the workflow designer: shows the runs of a workflow.
extern std::function<void(const QString &AWorkflowId)> ERPWorkflowLaeufeHook;
// Open approvals and tasks of the user; -1 while it cannot be determined (and while empty).
extern std::function<int()> ERPOffeneAufgabenAnzahl;

// ERPBelegartName (the German name of a document type letter) lives in core/uERPBelegarten.h.

// ---------------------------------------------------------------------------------------------
// Reports.

extern std::function<void(const QString &AId, const QString &ATyp, const QString &ATitel)> BelegDrucken;
// Writes a document as the plain report PDF to ADatei; false with AMeldung saying why.
extern std::function<bool(const QString &AId, const QString &ATyp, const QString &ADatei, QString &AMeldung)> BelegAlsPdfSchreiben;
// The report designer; an empty id starts a new report.
extern std::function<void(const QString &ABerichtId)> BerichtDesignerOeffnen;

// ---------------------------------------------------------------------------------------------
// Mail.

// The mail workspace as the main window drives it; the mail unit's TFrameERPMail is the real one.
class TERPMailArbeitsplatz : public QWidget {
public:
  using QWidget::QWidget;
  virtual void Init(const QString &AStatusFilter) = 0;
  virtual void Aktualisieren() = 0;
  virtual void Hinweis(const QString &AText) = 0;
  virtual QString AktuelleMailId() const = 0;
  virtual QString AktuellesTicketId() const = 0;
  virtual bool AktuellIgnoriert() const = 0;
  virtual bool AktuellGelesen() const = 0;
  virtual bool AktuellLoeschbar() const = 0;
  virtual void TicketAnlegen() = 0;
  virtual void TicketOeffnen() = 0;
  virtual void Ignorieren() = 0;
  virtual void GelesenUmschalten() = 0;
  virtual void Loeschen() = 0;
  virtual void MailAnzeigen(const QString &AId) = 0;
  virtual bool DarfDesignen() const = 0;
  virtual void OeffneDesigner() = 0;
  virtual void EinstellungenSichern() = 0;

  std::function<void(QObject *Sender)> OnViewChanged;
  std::function<void(const QString &ATicketId)> OnTicketOeffnen;
  std::function<void()> OnAbrufen;
  std::function<bool(const QJsonObject &AVorschlag, QString &ATicketId)> OnTicketDialog;
};

// Creates the mail workspace in AOwner.
extern std::function<TERPMailArbeitsplatz *(QWidget *AOwner)> ERPMailArbeitsplatzErzeugen;
// The modal mail settings dialog.
extern std::function<void()> ERPMailEinstellungenZeigen;
// Shows one mail in the modal mail dialog.
extern std::function<void(const QString &AMailId)> ERPMailDialogZeigen;
// The ticket-from-mail dialog; true when a ticket was chosen or created.
extern std::function<bool(const QJsonObject &AVorschlag, QString &ATicketId)> ERPTicketDialogAusfuehren;
// Binds a mail view to the mail service and lists the mails of a ticket (owned by the view).
extern std::function<void(TKivERPMailView *AView, const QString &ATicketId)> ERPMailBindungLaden;
// The mail service's operations behind the toolbar's mail commands.
extern std::function<QString(const QString &AKontoId)> ERPMailAbrufenJetzt;
extern std::function<QString(const QString &AMailId, const QString &AGruppe)> ERPTicketAusMail;
extern std::function<QString(const QString &AKontoId)> ERPPostfachTesten;
extern std::function<QString(const QString &AKontoId)> ERPPostfachZertifikatVertrauen;

// ---------------------------------------------------------------------------------------------
// Workspace services that come later: dashboard, full-text search, lock list, mask versions.

// The dashboard and the search page are the workspace's (uERPDashboardFrame, uERPSucheFrame);
// the hooks below make them, so the main window can do without them.
extern std::function<TFrameERPDashboard *(QWidget *AOwner)> ERPDashboardErzeugen;
extern std::function<TFrameERPSuche *(QWidget *AOwner)> ERPSucheErzeugen;

// The record lock list (checks sign-in and the right "sperren:zivod" itself).
extern std::function<void()> SperrListeZeigen;
// The mask versions of a module; ANachAktivieren runs when a version was activated.
extern std::function<void(const QString &AModul, const QString &ACaption, std::function<void()> ANachAktivieren)>
    MaskenVersionenZeigen;
// The mask script's help window "Was kann das Maskenskript?" prefilled with a search, without an
// insert callback (the tours open it this way).
extern std::function<void(const QString &ASuche)> ERPSkriptHilfeZeigen;
