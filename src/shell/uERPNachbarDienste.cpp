/*
 * Defines the storage for the hooks through which the main window reaches the units around it,
 * plus the one message for a command whose hook is still empty. The hooks are plain globals that
 * start empty: the unit owning a service assigns a callable, and callers test the hook before
 * calling it, since calling an empty std::function throws std::bad_function_call. Each type here
 * must match its extern declaration exactly, or the build stops.
 */
#include "shell/uERPNachbarDienste.h"

#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "workspace/uERPModulFrame.h"

// Translates the caption before inserting it, so callers pass the source text. With no translation
// in force, "Kalender" gives: Modul "Kalender" ist in Vorbereitung.
QString ERPInVorbereitungText(const QString &ACaption)
{
  return ERPTextFmt(QStringLiteral("Modul \"%s\" ist in Vorbereitung."), {ERPText(ACaption)});
}

// Hands the caption on untranslated because ERPInVorbereitungText translates it; doing it here too
// would look it up twice.
void ERPInVorbereitungMelden(const QString &ACaption)
{
  ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPInVorbereitungText(ACaption));
}

// Both callbacks arrive by value, so the implementation owns its copies and can keep them after
// the call returns.
std::function<void(std::function<void()>, std::function<void(const QString &)>)> MandantenVerwaltungZeigen;
std::function<QString()> NeuenMandantAnlegen;
std::function<void()> VorgabewerteZeigen;

std::function<void()> ERPCrmFensterZeigen;
std::function<void()> ERPCrmFensterSchliessen;
std::function<bool(QStringList &AListe, const QString &AOrdner)> ERPCrmFensterSelbsttest;
std::function<void()> ERPCrmThemeAnwenden;
std::function<bool()> ERPCrmFensterOffen;
std::function<void(const QString &)> ERPCrmAnsichtOeffnen;
std::function<void(const QString &, const QString &)> ERPCrmPartnerakteZeigen;
std::function<void(const QString &, const QString &)> ERPCrmAuskunftZeigenHook;
std::function<bool(const QString &, const QString &, const QString &, QString &)> ERPCrmAuskunftPdfHook;
std::function<bool(QString &)> ERPCrmZielgruppeBearbeitenHook;

std::function<void(const QString &, TERPAnrufEvent, TERPAnrufEndeEvent)> ERPTapiStart;
std::function<void()> ERPTapiStopp;
std::function<bool()> ERPTapiEinstellungen;
std::function<void(const QString &)> ERPTapiLog;
std::function<void(const TERPAnruf &)> ERPAnrufDialogZeigen;
std::function<void(uint32_t)> ERPAnrufBeendet;
std::function<QStringList()> ERPAnrufLinksAbholen;
std::function<bool(const QString &, TERPAnruf &)> ERPAnrufLinkLesen;
std::function<void()> ERPTelefonRegelnLaden;
std::function<void()> ERPHauptinstanzMarkieren;
std::function<void()> ERPAnrufSchemaRegistrieren;

std::function<QStringList(const QString &)> ERPZielBelegarten;
std::function<bool(const QString &, const QString &, TERPUebernahmeErgebnis &)> ERPBelegUebernehmen;
std::function<bool(const QString &)> ERPBelegSenden;
std::function<void()> ERPBelegflussDialogZeigen;
std::function<void()> ERPKIDialogZeigen;
std::function<void(std::function<void(const QString &, const QString &)>)> ERPWorkflowAufgabenZeigen;
std::function<void(const QString &)> ERPWorkflowDesignerOeffnen;
std::function<void(const QString &)> ERPWorkflowLaeufeHook;
// An empty hook cannot return -1 itself; the caller has to test it and use -1 in its place.
std::function<int()> ERPOffeneAufgabenAnzahl;

std::function<void(const QString &, const QString &, const QString &)> BelegDrucken;
std::function<bool(const QString &, const QString &, const QString &, QString &)> BelegAlsPdfSchreiben;
std::function<void(const QString &)> BerichtDesignerOeffnen;

// Returns the abstract base, so the main window drives the workspace through its virtual methods
// without knowing the real class.
std::function<TERPMailArbeitsplatz *(QWidget *)> ERPMailArbeitsplatzErzeugen;
std::function<void()> ERPMailEinstellungenZeigen;
std::function<void(const QString &)> ERPMailDialogZeigen;
std::function<bool(const QJsonObject &, QString &)> ERPTicketDialogAusfuehren;
// The view type is merely forward-declared; a pointer in the signature needs no more, which keeps
// the mail view's header out of this unit.
std::function<void(TKivERPMailView *, const QString &)> ERPMailBindungLaden;
std::function<QString(const QString &)> ERPMailAbrufenJetzt;
std::function<QString(const QString &, const QString &)> ERPTicketAusMail;
std::function<QString(const QString &)> ERPPostfachTesten;
std::function<QString(const QString &)> ERPPostfachZertifikatVertrauen;

std::function<TFrameERPDashboard *(QWidget *)> ERPDashboardErzeugen;
std::function<TFrameERPSuche *(QWidget *)> ERPSucheErzeugen;
std::function<void()> SperrListeZeigen;
std::function<void(const QString &, const QString &, std::function<void()>)> MaskenVersionenZeigen;
std::function<void(const QString &)> ERPSkriptHilfeZeigen;

