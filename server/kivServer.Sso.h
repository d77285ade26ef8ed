#pragma once
// Single sign-on: the "/sso/token" endpoint. A client that holds a Kerberos ticket sends its SPNEGO
// token ("Authorization: Negotiate <base64>"); the acceptor checks it, and when the authenticated
// principal is the UPN of an active user, the endpoint issues a one-time ticket that
// LoginService.LoginSso exchanges for a session. Without an acceptor (no keytab configured) the
// endpoint answers 503; it never issues a ticket without authentication.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kivServer {

class TDatenbank;

struct TSsoPruefung {
  bool Angenommen = false;
  QString Prinzipal;       // the authenticated client principal ("user@REALM")
  QByteArray AntwortToken; // the acceptor's answer token for mutual authentication (may be empty)
};

// Checks one SPNEGO token. Implementations must be usable from several threads.
class ISsoAkzeptor {
public:
  virtual ~ISsoAkzeptor() = default;
  virtual TSsoPruefung Pruefen(const QByteArray &AToken) = 0;
};

// The GSS-API acceptor with the service keys of AKeytab (any service principal in it).
// Raises Exception when the keytab cannot be read or holds no usable key.
std::unique_ptr<ISsoAkzeptor> GssAkzeptorErzeugen(const QString &AKeytab);

// Tests only: accepts exactly the token "kivERP-SSO-Test:" + principal. The server offers it only
// when started with --sso-testakzeptor, KIVERP_SSO_TEST=1 in its environment, and a loopback address.
inline constexpr const char *kSsoTestPraefix = "kivERP-SSO-Test:";
std::unique_ptr<ISsoAkzeptor> TestAkzeptorErzeugen();

struct TSsoAntwort {
  int Status = 500;
  std::string WwwAuthenticate; // empty: no header
  std::string Body;            // JSON
};

class TSsoDienst {
public:
  // ADb: a connection of the endpoint's own (the services keep theirs); AAkzeptor nullptr: 503.
  TSsoDienst(std::unique_ptr<TDatenbank> ADb, std::unique_ptr<ISsoAkzeptor> AAkzeptor, int64_t ATicketGueltigMs = 60000);
  ~TSsoDienst();

  // One GET: AAuthorization is the request's Authorization header (empty when none), AJetzt the
  // time in ms since the epoch.
  TSsoAntwort Bearbeiten(const std::string &AAuthorization, int64_t AJetzt);

private:
  std::mutex FMutex;
  std::unique_ptr<TDatenbank> FDb;
  std::unique_ptr<ISsoAkzeptor> FAkzeptor;
  int64_t FTicketGueltigMs;
};

} // namespace kivServer
