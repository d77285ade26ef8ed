#pragma once
// The road to the application server: its address, the one shared channel and message (created on
// first use, kept for the life of the process), the extra channels of the mail jobs, and the
// factories that hand out a fresh proxy for every call.
#include <QObject>
#include <QString>

#include <memory>

#include "connection/uERPKanalZertifikat.h"
#include "connection/uERPServiceContracts.h"
#include "platform/remoting/kivRemoting.Channel.h"
#include "platform/remoting/kivRemoting.Message.h"

// Built-in default address (no pin is built in; see ERPServerPin).
extern const char ERPStandardServerUrl[];
// The address in use: the default until the first channel creation (KIVERP_SERVER_URL, then
// verbindung.json) and every ERPServerUrlSetzen.
extern QString ERPServerUrl;

QString ERPVerbindungsDatei();
// Trimmed "serverUrl" of verbindung.json; empty when missing or unusable. Never raises.
QString ERPGespeicherteServerUrl();
bool ERPServerUrlKonfiguriert();
// Sets the address, retargets the shared and the two mail channels, writes verbindung.json
// (keeping a "serverPin" member that is there). Write errors reach the caller.
void ERPServerUrlSetzen(const QString &AUrl);
QString ERPServerBasis();

// The configured certificate pin: KIVERP_SERVER_PIN (trimmed) when set, else the trimmed
// "serverPin" of verbindung.json; empty when none.
QString ERPServerPin();
// Stores the pin in verbindung.json (keeping "serverUrl"); an empty text removes it.
void ERPServerPinSetzen(const QString &APin);

// A new channel to AUrl with keep-alive and APin attached; when AOwner is given, the channel
// lives at least as long as AOwner.
std::shared_ptr<kivRemoting::THttpChannel> ERPKanalErzeugen(QObject *AOwner, const QString &AUrl, TERPKanalPin *APin);
void ERPKanalAnlegen();
void ERPVerbinden();
std::shared_ptr<kivRemoting::THttpChannel> ERPKanal();
std::shared_ptr<kivRemoting::TBinMessage> ERPNachricht();
// Rejection text of the shared pin; empty when the shared channel was never created.
QString ERPZertifikatFehler();

std::shared_ptr<IERPLoginService> ERPLoginService();
std::shared_ptr<IERPTabellenService> ERPTabellenService();
std::shared_ptr<IERPDesignService> ERPDesignService();
std::shared_ptr<IERPMailService> ERPMailService();
std::shared_ptr<IERPUebersetzungService> ERPUebersetzungService();
std::shared_ptr<IERPMandantService> ERPMandantService();
std::shared_ptr<IERPSucheService> ERPSucheService();
std::shared_ptr<IERPDashboardService> ERPDashboardService();
std::shared_ptr<ICRMService> ERPCRMService();
std::shared_ptr<IERPSperrService> ERPSperrService();
std::shared_ptr<IERPUStIdService> ERPUStIdService();
std::shared_ptr<IERPBelegAusgabeService> ERPBelegAusgabeService();
std::shared_ptr<IERPBelegService> ERPBelegService();
std::shared_ptr<IERPWorkflowService> ERPWorkflowService();
// The settings service has no factory of its own in the design; the settings routines and tests
// take their proxy here, made the same way.
std::shared_ptr<IERPEinstellungService> ERPEinstellungService();

// Mail proxies for background jobs: on the second or third channel (created on first use), or on
// a private channel and message owned by the new object returned in AOwner, which the caller
// frees after the call. Each carries the shared message's client id.
std::shared_ptr<IERPMailService> ERPMailServiceZweitkanal();
std::shared_ptr<IERPMailService> ERPMailServiceDrittkanal();
std::shared_ptr<IERPMailService> ERPMailServiceEigenerKanal(std::unique_ptr<QObject> &AOwner);

// UStIdService.Pruefen; the answer goes to AJson; exceptions reach the caller.
void ERPUStIdOnlinePruefen(const QString &AModul, const QString &AId, const QString &AUStId, QString &AJson);

// Fills the VAT-id online-check hook.
void InitializeUERPConnection();
// Frees the channels, messages and pins and clears ERPServerUrl.
void FinalizeUERPConnection();
