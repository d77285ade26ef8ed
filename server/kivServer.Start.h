#pragma once
// Command line of kivERPServer and the HTTP(S) front of the services.
#include <QString>
#include <QStringList>

namespace kivServer {

struct TStartOptionen {
  QString Daten;                                  // data folder (database, certificate)
  bool Init = false;                              // create the database and stop
  bool Beispieldaten = false;                     // with --init: demo customers and articles
  bool Testdaten = false;                         // with --init: the self-tests' users and ticket range
  QString UStIdVerzeichnis;                       // replace the VAT-id register from this file and stop
  QString AdminLogin = QStringLiteral("admin");
  QString Adresse = QStringLiteral("127.0.0.1");  // address to listen on
  int Port = 8443;                                // 0: any free port (printed at start)
  bool Http = false;                              // plain HTTP, loopback addresses only
  QStringList HostNamen;                          // further names for the certificate
  int SperrAblaufSek = 120;
  int SitzungAblaufSek = 12 * 3600;
  int Verbindungen = 256;                         // connections served at the same time
  int LeerlaufSek = 5;                            // a kept-alive connection idle this long is closed
  QString SsoKeytab;                              // keytab of the sign-on acceptor; empty: /sso/token answers 503
  bool SsoTestAkzeptor = false;                   // tests only: needs KIVERP_SSO_TEST=1 and a loopback address
  bool MailTest = false;                          // tests only: mail switches from the environment (KIVERP_MAIL_TEST=1, loopback)
  QString MailImport;                              // import this message file and stop
  QString MailPostfach;                            // with --mail-import: the mailbox id
  bool Hilfe = false;
};

// Parses the arguments (without the program name); raises Exception with a usable text.
TStartOptionen OptionenLesen(const QStringList &AArgumente);
QString Hilfetext();
bool IstLoopbackAdresse(const QString &AAdresse);

// Runs the server until SIGINT or SIGTERM; answers the process exit code.
int ServerAusfuehren(const TStartOptionen &AOptionen);

} // namespace kivServer
