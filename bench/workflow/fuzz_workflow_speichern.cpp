// libFuzzer: the server's workflow "Speichern" with any text as the definition, on a database in a
// temporary file; a stored workflow is loaded again and the same text is test-run: refused with a
// message or answered, never a crash.
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Sets up a server with a logged-in client once and then passes calls to it, so that an input
// costs only its own requests. The constructor creates the database, then the services on top of
// it, then logs in as client "f"; Rufen uses the same client id, so its calls belong to that
// login. The members are destroyed in reverse order, the services before the database and the
// database before its folder.
struct TFuzzWorkflow {
  QTemporaryDir Ordner;
  std::unique_ptr<kivServer::TDatenbank> Db;
  std::unique_ptr<kivServer::TDienste> Dienste;
  TFuzzWorkflow()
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
  QString Rufen(const QString &ADienst, const QString &AOp, std::vector<kivRemoting::TParameter> AP)
  {
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), ADienst, AOp);
    m.ClientId = QStringLiteral("f");
    for (auto &p : AP)
      m.Write(p.Name, p.Value);
    // Only the server's own refusal is caught and becomes an empty text. Any other exception
    // escapes, ends the process and is reported by libFuzzer as a finding.
    try {
      return Dienste->Ausfuehren(m).ReadString(QStringLiteral("Result"));
    } catch (const kivServer::EERPServerFehler &) {
      return QString();  // refused with a message: fine
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t AGroesse)
{
  // QCoreApplication keeps a reference to argc and uses argv, so both must live as long as the
  // static application.
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  // Shared by all inputs of the process and built on the first one, after the application object.
  static TFuzzWorkflow f;
  const QString def = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(AGroesse));
  const QString a = f.Rufen(QStringLiteral("WorkflowService"), QStringLiteral("Speichern"),
                            {{QStringLiteral("AId"), QString()}, {QStringLiteral("ACode"), QString()}, {QStringLiteral("AName"), QStringLiteral("Fuzz")},
                             {QStringLiteral("ADefinitionJson"), def}, {QStringLiteral("AStatus"), QStringLiteral("aktiv")}});
  // A refused save gives an empty text and so no match. The search pattern is 6 characters long: a
  // match at 1 puts the start of the id at 7.
  const qsizetype p = a.indexOf(QLatin1String("\"id\":\""));
  if (p >= 0) {
    const QString id = a.mid(p + 6, 36);
    f.Rufen(QStringLiteral("WorkflowService"), QStringLiteral("Laden"), {{QStringLiteral("AId"), id}});
    // Removes the workflow again, so that stored definitions do not pile up in the shared database
    // from input to input.
    f.Rufen(QStringLiteral("WorkflowService"), QStringLiteral("Loeschen"), {{QStringLiteral("AId"), id}});
  }
  // Runs whether or not the save was accepted, so definitions that were refused reach the test run
  // too.
  f.Rufen(QStringLiteral("WorkflowService"), QStringLiteral("Probelauf"),
          {{QStringLiteral("ADefinitionJson"), def}, {QStringLiteral("AModul"), QString()}, {QStringLiteral("ARecordId"), QString()}});
  return 0;
}
