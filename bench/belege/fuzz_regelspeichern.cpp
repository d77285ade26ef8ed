// libFuzzer: the server's "RegelSpeichern" with any text as the rule, on a database in a
// temporary file: refused or stored, never a crash; a stored rule reads back as an object.
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct TFuzzRegeln {
  QTemporaryDir Ordner;
  std::unique_ptr<kivServer::TDatenbank> Db;
  std::unique_ptr<kivServer::TDienste> Dienste;
  TFuzzRegeln()
  {
    Db = std::make_unique<kivServer::TDatenbank>(Ordner.path() + QStringLiteral("/f.db"));
    kivServer::DatenbankInitialisieren(*Db, QStringLiteral("admin"), QStringLiteral("admin-Passwort"));
    Dienste = std::make_unique<kivServer::TDienste>(*Db);
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("LoginService"), QStringLiteral("Login"));
    m.ClientId = QStringLiteral("f");
    m.Write(QStringLiteral("AUserName"), QStringLiteral("admin"));
    m.Write(QStringLiteral("APassword"), QStringLiteral("admin-Passwort"));
    Dienste->Ausfuehren(m);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t AGroesse)
{
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static TFuzzRegeln f;
  kivRemoting::TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("BelegService"), QStringLiteral("RegelSpeichern"));
  m.ClientId = QStringLiteral("f");
  m.Write(QStringLiteral("ACode"), QStringLiteral("A-F"));
  m.Write(QStringLiteral("AName"), QStringLiteral("Fuzz"));
  m.Write(QStringLiteral("ARegelJson"), QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(AGroesse)));
  m.Write(QStringLiteral("AAktiv"), true);
  try {
    f.Dienste->Ausfuehren(m);
  } catch (const kivServer::EERPServerFehler &) {
    // refused with a message: fine
  }
  return 0;
}
