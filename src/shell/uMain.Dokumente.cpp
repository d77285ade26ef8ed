// Module and document opening of the main window: command tags and stored document keys become
// documents of the document area (module frames, the mail workspace, the dashboard, the search
// page, placeholder pages); the close veto for unsaveable records; the tenant, workflow and mail
// commands that end in a module's record; and the binding of the detail masks' mail views.
//
// Command tags and stored keys are user data (ribbon settings, "app.dokumente"): only modules of
// the catalogue open, anything else opens nothing and says nothing. Texts of the server (tab
// captions from tags, search texts) are shown as plain text.
#include "shell/uMain.h"
#include "shell/uERPRahmenSuche.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.MailView.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/EdgeAlign.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "workspace/uERPModulFrame.h"

namespace {

const QString kModulPraefix = QStringLiteral("modul:");
const QString kPlatzhalterPraefix = QStringLiteral("ph:");
const QString kDashboard = QStringLiteral("dashboard");
const QString kSuche = QStringLiteral("suche");
const QString kPosteingang = QStringLiteral("posteingang");
const QString kListeBreiteKey = QStringLiteral("mail.ticket.liste_breite");

// A command tag in its parts: "module|field=value|caption"; every "|" separates.
struct TModulTag {
  QString Modul;
  QString Feld;
  QString Wert;
  QString Caption;
};

TModulTag TagZerlegen(const QString &ATag)
{
  const QStringList teile = ATag.split(QLatin1Char('|'));
  TModulTag t;
  t.Modul = teile.value(0);
  const QString filter = teile.value(1);
  const qsizetype gleich = filter.indexOf(QLatin1Char('='));
  if (gleich >= 0) {
    t.Feld = filter.left(gleich);
    t.Wert = filter.mid(gleich + 1);
    // The key keeps "@me", so the stored document is the same for every user of the computer.
    if (t.Wert == QLatin1String("@me"))
      t.Wert = ERPAngemeldet ? ERPAnmeldename : QString();
  }
  t.Caption = teile.value(2);
  return t;
}


// The content of a new page fills it. The page is already on screen when the content is made, so
// the content has to be shown by hand (a child made after its parent was shown stays hidden).
void SeiteFuellen(QWidget *AInhalt)
{
  SetAlign(AInhalt, TAlignLayout::Client);
  AInhalt->show();
}

// One label filling the page with a centred, plain-text message.
void HinweisSeite(QWidget *ASeite, const QString &AText)
{
  auto *l = new QLabel(ASeite);
  l->setObjectName(QStringLiteral("PlatzhalterText"));
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  l->setText(AText);
  SeiteFuellen(l);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening documents

void TfrmMain::ModulOeffnen(const QString &ATag)
{
  if (!FDoks)
    return;
  const TModulTag t = TagZerlegen(ATag);
  const QString key = kModulPraefix + ATag;
  const int offen = FDoks->Finden(key);
  if (offen >= 0) {
    FDoks->Aktivieren(offen);
    RibbonZustand();
    return;
  }

  if (t.Modul.compare(kPosteingang, Qt::CaseInsensitive) == 0) {
    if (!ERPMailArbeitsplatzErzeugen) {
      ERPInVorbereitungMelden(QStringLiteral("Posteingang"));
      return;
    }
    const QString caption = t.Caption.isEmpty() ? ERPText(QStringLiteral("E-Mail")) : ERPText(t.Caption);
    QWidget *seite = FDoks->Hinzufuegen(key, caption, true);
    if (!seite)
      return;
    TERPMailArbeitsplatz *mail = ERPMailArbeitsplatzErzeugen(seite);
    if (!mail)
      return;
    SeiteFuellen(mail);
    mail->OnViewChanged = [this](QObject *) { AnsichtGeaendert(); };
    mail->OnTicketOeffnen = [this](const QString &AId) { MailTicketOeffnen(AId); };
    mail->OnAbrufen = [this] { MailAbrufenClick(nullptr); };
    mail->OnTicketDialog = [this](const QJsonObject &AVorschlag, QString &AId) {
      return TicketDialogZeigen(AVorschlag, AId);
    };
    mail->Init(t.Feld.compare(QLatin1String("status"), Qt::CaseInsensitive) == 0 ? t.Wert : QString());
    RibbonZustand();
    return;
  }

  TERPModulDef def;
  if (!ERPModulSuchen(t.Modul, def))
    return;
  // The catalogue's caption is translated already.
  const QString caption = t.Caption.isEmpty() ? def.Caption : ERPText(t.Caption);
  QWidget *seite = FDoks->Hinzufuegen(key, caption, true);
  if (!seite)
    return;
  auto *frame = new TFrameERPModul(seite);
  SetAlign(frame, TAlignLayout::Client);
  frame->OnViewChanged = [this](QObject *) { AnsichtGeaendert(); };
  if (!t.Feld.isEmpty())
    frame->SetFestfilter(t.Feld, t.Wert);
  frame->Init(def);
  frame->show();  // made after its page was shown, so it shows only when told
  ThemeAnwenden(frame);
  RibbonZustand();
}

void TfrmMain::PlatzhalterOeffnen(const QString &AName)
{
  if (!FDoks)
    return;
  const QString key = kPlatzhalterPraefix + AName;
  const int offen = FDoks->Finden(key);
  if (offen >= 0)
    FDoks->Aktivieren(offen);
  else if (QWidget *seite = FDoks->Hinzufuegen(key, ERPText(AName), true))
    HinweisSeite(seite, ERPInVorbereitungText(AName));
  RibbonZustand();
}

void TfrmMain::DashboardOeffnen()
{
  if (!FDoks)
    return;
  const int offen = FDoks->Finden(kDashboard);
  if (offen >= 0) {
    FDoks->Aktivieren(offen);
  } else if (QWidget *seite = FDoks->Hinzufuegen(kDashboard, ERPText(QStringLiteral("Dashboard")), true)) {
    // Without the dashboard unit the page still opens, so the stored documents keep it.
    TFrameERPDashboard *dashboard = ERPDashboardErzeugen ? ERPDashboardErzeugen(seite) : nullptr;
    if (dashboard) {
      SeiteFuellen(dashboard);
      dashboard->OnModulOeffnen = [this](const QString &AZiel) { DashboardModulOeffnen(AZiel); };
      dashboard->Laden();
      ThemeAnwenden(dashboard);
    } else {
      HinweisSeite(seite, ERPInVorbereitungText(QStringLiteral("Dashboard")));
    }
  }
  RibbonZustand();
}

void TfrmMain::DashboardKnopfClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  DashboardOeffnen();
}

void TfrmMain::DashboardModulOeffnen(const QString &AZiel)
{
  const auto ist = [&AZiel](const char *AName) { return AZiel.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0; };
  if (ist("@freigaben")) {
    WorkflowAufgabenClick(nullptr);
  } else if (ist("@vorgaben")) {
    if (VorgabewerteZeigen)
      VorgabewerteZeigen();
    else
      ERPInVorbereitungMelden(QStringLiteral("Vorgabewerte"));
  } else if (ist("@uebernahme")) {
    if (ERPBelegflussDialogZeigen)
      ERPBelegflussDialogZeigen();
    else
      ERPInVorbereitungMelden(QStringLiteral("Belegübernahmeoptionen"));
  } else if (ist("@ki")) {
    if (ERPKIDialogZeigen)
      ERPKIDialogZeigen();
    else
      ERPInVorbereitungMelden(QStringLiteral("KI-Anbindung ..."));
  } else {
    ModulOeffnen(AZiel);
  }
}

void TfrmMain::DokumentNachTagOeffnen(const QString &ATag)
{
  if (ATag.compare(kDashboard, Qt::CaseInsensitive) == 0)
    DashboardOeffnen();
  else if (ATag.startsWith(kModulPraefix, Qt::CaseInsensitive))
    ModulOeffnen(ATag.mid(kModulPraefix.size()));
  else if (ATag.startsWith(kPlatzhalterPraefix))
    PlatzhalterOeffnen(ATag.mid(kPlatzhalterPraefix.size()));
  // Anything else, the search page among them, is not reopened.
}

// ---------------------------------------------------------------------------------------------
// Full-text search

bool TfrmMain::SucheTaste(QKeyEvent *AEvent)
{
  if (!AEvent || (AEvent->key() != Qt::Key_Return && AEvent->key() != Qt::Key_Enter))
    return false;
  AEvent->accept();
  VolltextSuchen(FEdSuche ? FEdSuche->text() : QString());
  return true;
}

void TfrmMain::VolltextSuchen(const QString &AText)
{
  const QString text = AText.trimmed();
  if (text.isEmpty() || !FDoks)
    return;
  const QString caption = ERPTextFmt(QStringLiteral("Suche: %s"), {text.left(24)});
  TFrameERPSuche *suche = nullptr;
  const int offen = FDoks->Finden(kSuche);
  if (offen < 0) {
    // Without the search unit nothing opens (its box is disabled then).
    if (!ERPSucheErzeugen)
      return;
    QWidget *seite = FDoks->Hinzufuegen(kSuche, caption, true);
    if (!seite)
      return;
    suche = ERPSucheErzeugen(seite);
    if (suche) {
      SeiteFuellen(suche);
      suche->OnTrefferOeffnen = [this](const QString &AModul, const QString &AId) { TrefferOeffnen(AModul, AId); };
      ThemeAnwenden(suche);
    }
  } else {
    suche = TiefeSuchen<TFrameERPSuche>(FDoks->Seite(offen));
    FDoks->SetzeCaption(offen, caption);
    FDoks->Aktivieren(offen);
  }
  RibbonZustand();
  if (suche)
    suche->Anzeigen(text);
}

void TfrmMain::TrefferOeffnen(const QString &AModul, const QString &AId)
{
  if (!FDoks)
    return;
  if (AModul.compare(kPosteingang, Qt::CaseInsensitive) != 0) {
    ModulOeffnen(AModul);
    if (TFrameERPModul *frame = ModulFrameZumTag(AModul))
      frame->OeffneDatensatz(AId);
  } else {
    // A hit on a mail goes to whichever mail workspace comes first.
    int mail = -1;
    for (int i = 0; i < FDoks->Anzahl() && mail < 0; ++i)
      if (FDoks->Tag(i).startsWith(kModulPraefix + kPosteingang, Qt::CaseInsensitive))
        mail = i;
    if (mail >= 0)
      FDoks->Aktivieren(mail);
    else
      ModulOeffnen(QStringLiteral("posteingang||Posteingang"));
    if (TERPMailArbeitsplatz *m = AktiveMail())
      m->MailAnzeigen(AId);
  }
  RibbonZustand();
}

// ---------------------------------------------------------------------------------------------
// Active document, its changes and closing

TFrameERPModul *TfrmMain::AktivesModul() const
{
  return FDoks ? TiefeSuchen<TFrameERPModul>(FDoks->AktiveSeite()) : nullptr;
}

TERPMailArbeitsplatz *TfrmMain::AktiveMail() const
{
  return FDoks ? TiefeSuchen<TERPMailArbeitsplatz>(FDoks->AktiveSeite()) : nullptr;
}

TFrameERPDashboard *TfrmMain::AktivesDashboard() const
{
  if (!FDoks || FDoks->AktiverTag() != kDashboard)
    return nullptr;
  return TiefeSuchen<TFrameERPDashboard>(FDoks->AktiveSeite());
}

TFrameERPModul *TfrmMain::ModulFrameZumTag(const QString &ATag) const
{
  // Only the document of this very tag: after an unknown module opened nothing, the active page
  // may belong to another module, whose records must not be asked for this id.
  if (!FDoks || FDoks->AktiverTag().compare(kModulPraefix + ATag, Qt::CaseInsensitive) != 0)
    return nullptr;
  return AktivesModul();
}

void TfrmMain::DokumentGewechselt()
{
  RibbonZustand();
}

void TfrmMain::AnsichtGeaendert()
{
  RibbonZustand();
}

void TfrmMain::VorDokumentSchliessen(QWidget *ASeite, bool &AErlaubt)
{
  if (FDockTestVeto) {
    AErlaubt = false;
    return;
  }
  TFrameERPModul *frame = TiefeSuchen<TFrameERPModul>(ASeite);
  // Unsaved changes with valid mandatory fields do not hold the page (nor are they saved);
  // changes that could not be saved at all do.
  if (frame && frame->KannSpeichern() && !frame->PflichtfelderGueltig()) {
    AErlaubt = false;
    return;
  }
  if (frame)
    frame->EinstellungenSichern();
  if (TERPMailArbeitsplatz *mail = TiefeSuchen<TERPMailArbeitsplatz>(ASeite))
    mail->EinstellungenSichern();
  ERPEinstellungenUebertragen();
}

void TfrmMain::ModulDatensatzOeffnen(const QString &ATag, const QString &AId)
{
  ModulOeffnen(ATag);
  TFrameERPModul *frame = ModulFrameZumTag(ATag);
  if (frame && !AId.isEmpty() && !frame->OeffneDatensatz(AId)) {
    // Perhaps created after the list was loaded: once more on a fresh list.
    frame->Aktualisieren();
    frame->OeffneDatensatz(AId);
  }
  RibbonZustand();
}

// ---------------------------------------------------------------------------------------------
// Tenant

void TfrmMain::MandantVerwaltenClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  if (!MandantenVerwaltungZeigen) {
    ERPInVorbereitungMelden(QStringLiteral("Wechseln und Verwalten"));
    return;
  }
  const QPointer<TfrmMain> selbst(this);
  MandantenVerwaltungZeigen(
      [selbst] {
        if (selbst)
          selbst->NachMandantWechsel();
      },
      [selbst](const QString &AId) {
        if (selbst)
          selbst->MandantDatensatzOeffnen(AId);
      });
}

void TfrmMain::NachMandantWechsel()
{
  if (ERPCrmFensterSchliessen)
    ERPCrmFensterSchliessen();
  if (FDoks)
    FDoks->AlleSchliessen();
  StatuszeileAktualisieren();
  QMetaObject::invokeMethod(this, [this] { DashboardOeffnen(); }, Qt::QueuedConnection);
}

void TfrmMain::MandantDatensatzOeffnen(const QString &AId)
{
  ModulDatensatzOeffnen(QStringLiteral("mandant"), AId);
}

void TfrmMain::MandantEinstellungenClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  MandantDatensatzOeffnen(ERPMandantId);
}

void TfrmMain::NeuerMandantClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  if (!NeuenMandantAnlegen) {
    ERPInVorbereitungMelden(QStringLiteral("Neuer Mandant..."));
    return;
  }
  const QString id = NeuenMandantAnlegen();
  if (!id.isEmpty())
    MandantDatensatzOeffnen(id);
}

void TfrmMain::DatenschutzClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  MandantDatensatzOeffnen(ERPMandantId);
  TFrameERPModul *frame = ModulFrameZumTag(QStringLiteral("mandant"));
  if (frame && frame->ImDetail())
    frame->SkriptSektion(QStringLiteral("Adressverwaltung"));
}

// ---------------------------------------------------------------------------------------------
// Workflow

void TfrmMain::WorkflowAufgabenClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  if (!ERPWorkflowAufgabenZeigen) {
    ERPInVorbereitungMelden(QStringLiteral("Aufgaben"));
    return;
  }
  const QPointer<TfrmMain> selbst(this);
  ERPWorkflowAufgabenZeigen([selbst](const QString &ATag, const QString &AId) {
    if (selbst)
      selbst->ModulDatensatzOeffnen(ATag, AId);
  });
  if (selbst)
    FreigabenAnzeigen();
}

void TfrmMain::WorkflowDesignerClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  // The runs hook stays unset while there is no designer to call it.
  if (!ERPWorkflowDesignerOeffnen) {
    ERPInVorbereitungMelden(QStringLiteral("Workflow-Designer"));
    return;
  }
  const QPointer<TfrmMain> selbst(this);
  ERPWorkflowLaeufeHook = [selbst](const QString &AWorkflowId) {
    if (selbst)
      selbst->WorkflowLaeufeOeffnen(AWorkflowId);
  };
  ERPWorkflowDesignerOeffnen(QString());
}

void TfrmMain::WorkflowLaeufeOeffnen(const QString &AWorkflowId)
{
  if (AWorkflowId.isEmpty())
    ModulOeffnen(QStringLiteral("workflow_instanzen"));
  else
    ModulOeffnen(QStringLiteral("workflow_instanzen|workflow_id=") + AWorkflowId + QLatin1Char('|') +
                 ERPText(QStringLiteral("Workflow-Läufe")));
}

// ---------------------------------------------------------------------------------------------
// Mail

void TfrmMain::MailTicketOeffnen(const QString &ATicketId)
{
  ModulOeffnen(QStringLiteral("ticket"));
  TFrameERPModul *frame = ModulFrameZumTag(QStringLiteral("ticket"));
  if (!frame)
    return;
  frame->Aktualisieren();
  if (!ATicketId.isEmpty())
    frame->OeffneDatensatz(ATicketId);
}

bool TfrmMain::TicketDialogZeigen(const QJsonObject &AVorschlag, QString &ATicketId)
{
  ATicketId.clear();
  if (!ERPTicketDialogAusfuehren)
    return false;
  QString id;
  if (!ERPTicketDialogAusfuehren(AVorschlag, id))
    return false;
  ATicketId = id;
  return true;
}

void TfrmMain::TicketMailAnbinden(TKivERPMailView *AView, const QString &ATicketId)
{
  if (!AView)
    return;
  bool zahl = false;
  const int breite = ERPEinstellung(kListeBreiteKey).trimmed().toInt(&zahl);
  if (zahl && breite >= 200 && breite <= 1600)
    AView->SetListeBreite(breite);
  AView->OnListeBreiteChanged = [AView](QObject *) {
    const qreal neu = AView->ListeBreite();
    if (neu < 200)
      return;
    const QString wert = QString::number(std::llround(neu));
    if (ERPEinstellung(kListeBreiteKey) != wert)
      ERPEinstellungSetzen(kListeBreiteKey, wert);
  };
  AView->OnItemDblClick = [](QObject *, const QString &AMailId) {
    if (ERPMailDialogZeigen && !AMailId.isEmpty())
      ERPMailDialogZeigen(AMailId);
  };
  if (ERPMailBindungLaden)
    ERPMailBindungLaden(AView, ATicketId);
}

void TfrmMain::MailAnsichtHookSetzen()
{
  // The detail masks' mail views stay unbound while no mail unit can load their mails.
  if (!ERPMailBindungLaden)
    return;
  const QPointer<TfrmMain> selbst(this);
  ERPDetailMailAnsichtBinden = [selbst](TKivERPMailView *AView, const QString &ATicketId) {
    if (selbst)
      selbst->TicketMailAnbinden(AView, ATicketId);
  };
}
