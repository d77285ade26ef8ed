#pragma once
// The login session of the connection unit: password login, single sign-on through the server's
// "/sso/token" endpoint with a Kerberos (GSS-API SPNEGO) token, the rights of the signed-in
// user and the current tenant with the tenant switch.
//
// While ERPAngemeldet is false the program works offline and every right is granted. Login, sign-on
// and the tenant switch never raise: they answer false and give a user text in AFehler.
#include <QByteArray>
#include <QString>

#include <memory>

// --- session state (empty and false at start) -------------------------------------------------
extern bool ERPAngemeldet;        // true once the server accepted a login; never reset
extern QString ERPAnmeldename;    // login name (as typed, or the lower-cased user part of the UPN)
extern QString ERPRechte;         // rights text in the current tenant
extern QString ERPMandantId;
extern QString ERPMandantNummer;
extern QString ERPMandantName;
extern QString ERPMandantZusatz;

// --- the Kerberos boundary ----------------------------------------------------------------------
// Where sign-on gets its Kerberos knowledge. The default asks GSS-API and libkrb5; tests put a
// fake in its place.
class IERPSsoTokenQuelle {
public:
  virtual ~IERPSsoTokenQuelle() = default;
  // The first SPNEGO token for the service "HTTP@" + AHost; empty when none can be made.
  virtual QByteArray ErstesToken(const QString &AHost) = 0;
  // True when the machine takes part in Kerberos: a default realm and a credential cache exist.
  virtual bool DomaenenMitglied() = 0;
};

// The token source in use (the GSS-API one unless replaced).
std::shared_ptr<IERPSsoTokenQuelle> ERPSsoTokenQuelle();
// Replaces the token source; nullptr restores the GSS-API one. Also forgets the cached domain answer.
void ERPSsoTokenQuelleSetzen(std::shared_ptr<IERPSsoTokenQuelle> AQuelle);

// The GSS-API/libkrb5 source on its own (the default behind ERPSsoTokenQuelle).
std::shared_ptr<IERPSsoTokenQuelle> ERPGssTokenQuelle();

// --- routines -------------------------------------------------------------------------------------
bool ERPAnmelden(const QString &AUser, const QString &APasswort, QString &AFehler);
// Asked once per process (through the token source).
bool ERPIstDomaenenRechner();
bool ERPWindowsAnmelden(QString &AFehler);
// Base64 (no line breaks) of the first Negotiate token for "HTTP@" + AHost; empty on every failure.
QString ERPKerberosToken(const QString &AHost);
bool ERPDarf(const QString &AModul, const QString &AAktion);
void ERPMandantLaden();
bool ERPMandantWechseln(const QString &AId, QString &AFehler);
QString ERPMandantAnzeige();

// Sign-on request time-outs (connect, whole answer), in milliseconds.
inline constexpr int ERPSsoVerbindungsTimeoutMs = 4000;
inline constexpr int ERPSsoAntwortTimeoutMs = 8000;

// Back to the start state (offline, all texts empty, the GSS-API token source, domain not asked).
void FinalizeUERPConnectionAnmeldung();
