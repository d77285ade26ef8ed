#pragma once
// The AI connection of a tenant for workflow steps: endpoint, model and key kept per tenant in
// kiv_ki; the key is stored but never answered (answers carry it empty with "api_key_gesetzt").
// The test request goes through a pluggable provider; the built-in one speaks the chat-completions
// shape over libcurl: https, or http only to this computer; certificates verified; 5 s to connect,
// 30 s in all; at most 1 MiB of answer; the key only in the Authorization header, never logged.
// No endpoint, model or key is built in.
#include "kivServer.Daten.h"

#include <QString>

#include <functional>
#include <memory>

namespace kivServer {

struct TKIEinstellung {
  QString Endpoint, Modell, Key;
};

class IKIAnbieter {
public:
  virtual ~IKIAnbieter() = default;
  // The model's answer to AFrage; raises EERPServerFehler with a message for every failure.
  virtual QString Fragen(const TKIEinstellung &AEinstellung, const QString &AFrage) = 0;
};

// The chat-completions provider over libcurl.
std::shared_ptr<IKIAnbieter> KIChatAnbieter();
// The provider in use (the chat provider unless replaced); replacing answers the previous one.
std::shared_ptr<IKIAnbieter> KIAnbieterSetzen(std::shared_ptr<IKIAnbieter> AAnbieter);

// Empty when AUrl may be called: https to any host, http only to a loopback address; else the
// reason.
QString KIAdressePruefen(const QString &AUrl);

// Hands "WorkflowService.KITesten", ".KIEinstellungen" and ".KIEinstellungenSpeichern" over.
void KIRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren);

} // namespace kivServer
