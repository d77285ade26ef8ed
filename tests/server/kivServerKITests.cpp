// The AI connection per tenant: the key stored but never answered, an empty key keeping it, the
// address rule (https, http only to this computer), the test request through the chat provider
// against a loopback double of the chat shape, its limits, and the right to change it.
#include <gtest/gtest.h>

#include "kivServer.KI.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include "kivKIDouble.h"

using namespace kivServer;
using namespace kivServerTest;

namespace {

const QString kKIGeheim = QStringLiteral("sk-test-Geheim-4711");

class ServerKI : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  QString Speichern(const QString &AEndpoint, const QString &AModell, const QString &AKey)
  {
    return Text(QStringLiteral("a"), "WorkflowService", "KIEinstellungenSpeichern",
                {S("AEndpoint", AEndpoint), S("AModell", AModell), S("AKey", AKey)});
  }
  // Every answer text, to make sure the key is in none of them.
  QStringList Antworten;
  QString Merken(const QString &AText)
  {
    Antworten << AText;
    return AText;
  }
};

TEST_F(ServerKI, AdressRegel)
{
  struct {
    const char *Url;
    bool Erlaubt;
  } const faelle[] = {{"https://ki.example.com/v1/chat/completions", true},
                      {"http://127.0.0.1:8080/v1/chat/completions", true},
                      {"http://localhost/v1", true},
                      {"http://[::1]:9/x", true},
                      {"http://ki.example.com/v1/chat/completions", false},
                      {"http://10.0.0.1/v1", false},
                      {"http://127.0.0.1.example.com/v1", false},
                      {"ftp://ki.example.com/", false},
                      {"file:///etc/passwd", false},
                      {"https://nutzer:pw@ki.example.com/", false},
                      {"kein url", false}};
  for (const auto &f : faelle)
    EXPECT_EQ(KIAdressePruefen(QLatin1String(f.Url)).isEmpty(), f.Erlaubt) << f.Url;
}

TEST_F(ServerKI, SchluesselBleibtAufDemServerUndDerTestErreichtDasDouble)
{
  kivServerTest::TKIDouble ki;
  EXPECT_EQ(Merken(Text(QStringLiteral("a"), "WorkflowService", "KITesten")), QStringLiteral("Keine KI-Anbindung eingerichtet."));
  EXPECT_EQ(Merken(Text(QStringLiteral("a"), "WorkflowService", "KIEinstellungen")),
            QStringLiteral(R"({"endpoint":"","modell":"","api_key":"","api_key_gesetzt":false})"));

  // http to another computer is refused when stored.
  const auto [klasse, meldung] = Fehler(QStringLiteral("a"), "WorkflowService", "KIEinstellungenSpeichern",
                                        {S("AEndpoint", QStringLiteral("http://ki.example.com/v1/chat/completions")),
                                         S("AModell", QStringLiteral("m")), S("AKey", kKIGeheim)});
  EXPECT_EQ(klasse, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_FALSE(meldung.contains(kKIGeheim));

  Merken(Speichern(QStringLiteral("  ") + ki.Url() + QStringLiteral("  "), QStringLiteral("modell-1"), kKIGeheim));
  const QString einst = Merken(Text(QStringLiteral("a"), "WorkflowService", "KIEinstellungen"));
  EXPECT_EQ(einst, QStringLiteral(R"({"endpoint":"%1","modell":"modell-1","api_key":"","api_key_gesetzt":true})").arg(ki.Url()));
  // Saving again with an empty key keeps it.
  Merken(Speichern(ki.Url(), QStringLiteral("modell-2"), QString()));
  EXPECT_EQ(Merken(Text(QStringLiteral("a"), "WorkflowService", "KITesten")), QStringLiteral("OK vom Double"));
  EXPECT_EQ(ki.Anfragen, 1);
  EXPECT_EQ(ki.Autorisierung, "Bearer " + kKIGeheim.toStdString());
  EXPECT_NE(ki.Koerper.find("\"model\":\"modell-2\""), std::string::npos);
  EXPECT_EQ(ki.Koerper.find(kKIGeheim.toStdString()), std::string::npos); // only in the header

  // Failures of the endpoint are errors, without the key.
  ki.Modus = 1;
  const auto f500 = Fehler(QStringLiteral("a"), "WorkflowService", "KITesten");
  EXPECT_EQ(f500.second, QStringLiteral("Die KI antwortet mit HTTP 500."));
  ki.Modus = 2;
  const auto fGross = Fehler(QStringLiteral("a"), "WorkflowService", "KITesten");
  EXPECT_EQ(fGross.second, QStringLiteral("Die Antwort der KI ist zu groß (höchstens 1 MiB)."));
  Antworten << f500.second << fGross.second;
  for (const QString &a : Antworten)
    EXPECT_FALSE(a.contains(kKIGeheim)) << a.toStdString();
  // A settings row a data read could reach does not exist: the key lives only in kiv_ki.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT api_key FROM kiv_ki")), kKIGeheim);
}

TEST_F(ServerKI, NurMitRecht)
{
  BenutzerAnlegen(*FDb, QStringLiteral("ohne"), QStringLiteral("pw-ohne"), FInit.MandantId, {QStringLiteral("workflow:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("o"), QStringLiteral("ohne"), QStringLiteral("pw-ohne")));
  for (const char *op : {"KITesten", "KIEinstellungen"})
    EXPECT_EQ(Fehler(QStringLiteral("o"), "WorkflowService", op).first, QStringLiteral("EERPKeineBerechtigung")) << op;
  EXPECT_EQ(Fehler(QStringLiteral("o"), "WorkflowService", "KIEinstellungenSpeichern",
                   {S("AEndpoint", QString()), S("AModell", QString()), S("AKey", QString())})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));
}

} // namespace
