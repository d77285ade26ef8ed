// The client's proxies and factories against a running kivERPServer: the shared channel pinned
// to the server's self-signed certificate, and each implemented service through its proxy.
#include <gtest/gtest.h>

#include "kivE2eRohClient.h"
#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "connection/uERPConnection.h"
#include "connection/uERPServiceProxies.h"

#include <nlohmann/json.hpp>

using kivTest::TKivServer;
using json = nlohmann::json;

namespace {

class ProxyE2e : public kivTest::TAngemeldeteSuite {
protected:
};

// Searches the rows one by one for the id. A missing row gives a marker text and not an empty
// string, so a comparison can tell it from a row whose cells are empty.
QString Zellen(const std::unique_ptr<TERPZeilenArray> &A, const QString &AId)
{
  for (int i = 0; i < A->Count(); ++i)
    if (A->GetItems(i)->Id() == AId)
      return A->GetItems(i)->Zellen();
  return QStringLiteral("<fehlt>");
}

} // namespace

TEST_F(ProxyE2e, AnmeldungRechteUndFalscherPin)
{
  // No sign-in is needed here, because the suite's set-up has already done it on the shared
  // connection.
  auto login = ERPLoginService();
  EXPECT_EQ(login->GetRechte(), QStringLiteral("*:*"));
  // A wrong password is an ordinary false; the session of this client stays as it was.
  EXPECT_FALSE(ERPLoginService()->Login(FServer->AdminLogin(), QStringLiteral("falsch")));

  // A channel with a pin that does not match is refused with the pin's reason.
  QByteArray falsch = kivRemoting::PinBytes(FServer->Pin());
  // Flipping one bit keeps the length and the form of the pin, so the comparison is what fails and
  // not the parsing. A byte 0x12, for example, becomes 0x52.
  falsch[5] = static_cast<char>(falsch[5] ^ 0x40);
  // The channel is handed a pointer to this object and the reason is read from it after the failed
  // call, so it is declared before the channel and outlives it.
  TERPKanalPin pin;
  pin.SetPin(kivRemoting::PinText(falsch));
  auto kanal = ERPKanalErzeugen(nullptr, FServer->Url(), &pin);
  // The proxy gets a message and a channel of its own, which leaves the shared connection and its
  // session out of this attempt.
  TERPLoginServiceProxy fremd(std::make_shared<kivRemoting::TBinMessage>(), kanal);
  EXPECT_THROW(fremd.Login(FServer->AdminLogin(), FServer->AdminPasswort()), Exception);
  EXPECT_FALSE(pin.LetzterGrund().isEmpty());
}

TEST_F(ProxyE2e, EinstellungenTexteSucheUndMandant)
{
  ERPEinstellungService()->SetEinstellung(QStringLiteral("ui.style"), QStringLiteral("dunkel"));
  // A null string as value must pass through the proxy without an exception; what is stored for it
  // is not read back here.
  ERPEinstellungService()->SetEinstellung(QStringLiteral("leer"), QString());
  EXPECT_EQ(ERPEinstellungService()->GetEinstellung(QStringLiteral("ui.style")), QStringLiteral("dunkel"));
  auto alle = ERPEinstellungService()->GetAlleEinstellungen();
  EXPECT_EQ(Zellen(alle, QStringLiteral("ui.style")), QStringLiteral("dunkel"));
  ERPEinstellungService()->SetStandardEinstellung(QStringLiteral("vorgabe.land"), QStringLiteral("DE"));
  EXPECT_EQ(ERPEinstellungService()->GetStandardEinstellung(QStringLiteral("vorgabe.land")), QStringLiteral("DE"));
  EXPECT_EQ(Zellen(ERPEinstellungService()->GetAlleStandardEinstellungen(), QStringLiteral("vorgabe.land")), QStringLiteral("DE"));

  EXPECT_TRUE(ERPUebersetzungService()->SetText(QStringLiteral("en"), QStringLiteral("lbl.x"), QStringLiteral("Label")));
  EXPECT_EQ(Zellen(ERPUebersetzungService()->GetAlle(QStringLiteral("en")), QStringLiteral("lbl.x")), QStringLiteral("Label"));

  const json suche = json::parse(ERPSucheService()->Volltext(QStringLiteral("Hauptmandant"), QString(), 50).toStdString());
  ASSERT_TRUE(suche.contains("treffer"));
  // Exactly one hit is expected, so no other row that the search covers may contain this word when
  // the case runs.
  ASSERT_EQ(suche["treffer"].size(), 1u);
  EXPECT_EQ(suche["treffer"][0]["modul"], "mandant");
  EXPECT_FALSE(ERPSucheService()->Status().isEmpty());

  const QStringList aktuell = ERPMandantService()->AktuellerMandant().split(QChar(9));
  // The size is asserted first because aktuell[2] on a shorter list would be out of range and end
  // the whole test program.
  ASSERT_GE(aktuell.size(), 3);
  EXPECT_EQ(aktuell[2], QStringLiteral("Hauptmandant"));
  auto mandanten = ERPMandantService()->ListeMandanten();
  // The count of one holds as long as no other case has added a tenant.
  // JedeGebauteOperationUeberIhrenProxy does so on the same server, so it has to run after this
  // one, as it does in the order of definition.
  ASSERT_EQ(mandanten->Count(), 1);
  EXPECT_EQ(mandanten->GetItems(0)->Id(), aktuell[0]);
  // 357 tabs separate 358 cells, the same number that JedeGebauteOperationUeberIhrenProxy fills
  // when it creates a tenant.
  EXPECT_EQ(mandanten->GetItems(0)->Zellen().count(QChar(9)), 357);
  EXPECT_EQ(ERPMandantService()->Wechseln(aktuell[0]), QStringLiteral("*:*"));
  // A row version that is not the current one must be refused. The next call then succeeds with
  // the version from the list, which shows that the refused attempt did not move it on.
  EXPECT_FALSE(ERPMandantService()->Speichern(aktuell[0], mandanten->GetItems(0)->RowVersion() + 5, mandanten->GetItems(0)->Zellen()));
  EXPECT_TRUE(ERPMandantService()->Speichern(aktuell[0], mandanten->GetItems(0)->RowVersion(), mandanten->GetItems(0)->Zellen()));
}

TEST_F(ProxyE2e, DesignVersionen)
{
  auto d = ERPDesignService();
  EXPECT_TRUE(d->SetDesign(QStringLiteral("lager"), QStringLiteral("{\"version\":6}")));
  EXPECT_EQ(d->GetDesign(QStringLiteral("lager")), QStringLiteral("{\"version\":6}"));
  EXPECT_EQ(Zellen(d->GetAlleDesigns(), QStringLiteral("lager")), QStringLiteral("{\"version\":6}"));
  // Taken before the new version is saved, so that the later comparison shows whether saving
  // changes this value.
  const QString stand = d->DesignStand();
  // An empty design id asks for a new version, and the answer is the id that the following calls
  // work with.
  const QString v = d->SpeichereVersion(QStringLiteral("lager"), QString(), QStringLiteral("{\"version\":7}"), QString());
  ASSERT_FALSE(v.isEmpty());
  EXPECT_NE(d->DesignStand(), stand);
  EXPECT_TRUE(d->Aktivieren(v));
  auto liste = d->ListeDesigns(QStringLiteral("lager"));
  // One entry comes from SetDesign and one from SpeichereVersion, so saving a version must not
  // replace the design that was there before.
  ASSERT_EQ(liste->Count(), 2);
  // The fourth cell is 1 for the version just activated. value(3) gives an empty string for a
  // shorter row, so such a row fails the check and does not crash.
  EXPECT_EQ(Zellen(liste, v).split(QChar(9)).value(3), QStringLiteral("1"));
  EXPECT_TRUE(d->Zuordnen(QStringLiteral("lager"), QStringLiteral("Administrator"), QString()));
  EXPECT_EQ(d->GetVersion(v), QStringLiteral("{\"version\":7}"));
}

TEST_F(ProxyE2e, SperrenMitZweiterSitzung)
{
  auto s = ERPSperrService();
  EXPECT_TRUE(json::parse(s->Anfordern(QStringLiteral("kunden"), QStringLiteral("42"), QStringLiteral("PC-1"), QStringLiteral("Kunde 42"), false).toStdString())["ok"]);
  // The second client signs in as the same user but has its own client id, so the server sees a
  // different session that does not own the lock.
  kivTest::TRohClient zweiter(*FServer);
  ASSERT_TRUE(zweiter.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  const json belegt = json::parse(zweiter.Text(QStringLiteral("SperrService"), QStringLiteral("Status"),
                                               {{QStringLiteral("AModul"), QStringLiteral("kunden")}, {QStringLiteral("AId"), QStringLiteral("42")}})
                                      .toStdString());
  EXPECT_FALSE(belegt["ok"].get<bool>());
  EXPECT_EQ(belegt["rechner"], "PC-1");
  // Renewal answers the locks this session still holds, each as module and id joined by a bar. The
  // answer is compared as a whole, so an additional lock would fail it too.
  EXPECT_EQ(json::parse(s->Erneuern().toStdString()), json::array({"kunden|42"}));
  EXPECT_EQ(json::parse(s->Liste().toStdString()).size(), 1u);
  EXPECT_TRUE(json::parse(s->GesperrteIds(QStringLiteral("kunden")).toStdString()).empty()); // own locks are not listed
  // The other session takes it away; this one finds it gone at renewal.
  EXPECT_TRUE(zweiter.Rufen(QStringLiteral("SperrService"), QStringLiteral("Aufheben"),
                            {{QStringLiteral("AModul"), QStringLiteral("kunden")}, {QStringLiteral("AId"), QStringLiteral("42")}})
                  .ReadBoolean(QStringLiteral("Result")));
  EXPECT_TRUE(json::parse(s->Erneuern().toStdString()).empty());
  // The lock is already gone, so lifting it again answers false. The two releases after it must
  // still pass without an exception, although nothing is left to release.
  EXPECT_FALSE(s->Aufheben(QStringLiteral("kunden"), QStringLiteral("42")));
  s->Freigeben(QStringLiteral("kunden"), QStringLiteral("42"));
  s->AlleFreigeben();
}

TEST_F(ProxyE2e, NichtGebauteOperationMeldetDas)
{
  // Caught by hand because the message is examined too. ADD_FAILURE throws nothing, so it cannot
  // end up in the handler below.
  try {
    ERPMailService()->Kontakte(QStringLiteral("x"), QString());
    ADD_FAILURE() << "keine Ausnahme";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("nicht implementiert"))) << e.Message().toStdString();
  }
}

TEST_F(ProxyE2e, JedeGebauteOperationUeberIhrenProxy)
{
  // Every operation the server answers, once through its proxy, in a sequence that makes each
  // answer meaningful.
  EXPECT_FALSE(ERPLoginService()->LoginSso(QStringLiteral("kein-ticket")));
  EXPECT_FALSE(ERPLoginService()->LoginSso(QString()));

  auto m = ERPMandantService();
  const QString neu = m->NeuerMandant(QStringLiteral("5"), QStringLiteral("Fünf"), QStringLiteral("Fünf AG"), QStringLiteral("AT"),
                                      QStringLiteral("test"), QString(), QStringLiteral("EUR"));
  ASSERT_FALSE(neu.isEmpty());
  EXPECT_TRUE(m->TypAendern(neu, QStringLiteral("archive")));
  // Only the first cell, the number, is filled. Joining keeps the 357 tabs between the empty
  // cells, so each cell stays in its position.
  QStringList zellen(358);
  zellen[0] = QStringLiteral("6");
  const QString sechs = m->Anlegen(zellen.join(QChar(9)));
  ASSERT_FALSE(sechs.isEmpty());
  EXPECT_TRUE(m->Anlegen(zellen.join(QChar(9))).isEmpty()); // number 6 is taken now
  auto liste = m->ListeMandanten();
  // Stays at -1 when the new row is not in the list, and the assertion after the loop then stops
  // before a deletion with a meaningless version.
  int rv = -1;
  for (int i = 0; i < liste->Count(); ++i)
    if (liste->GetItems(i)->Id() == sechs)
      rv = liste->GetItems(i)->RowVersion();
  ASSERT_GE(rv, 1);
  EXPECT_TRUE(m->Loeschen(sechs, rv));
  // The same id and version again: the row no longer exists, so the answer is false and not an
  // error.
  EXPECT_FALSE(m->Loeschen(sechs, rv));
  EXPECT_EQ(m->Wechseln(neu), QStringLiteral("*:*"));
  EXPECT_TRUE(m->AktuellerMandant().startsWith(neu));

  auto d = ERPDesignService();
  const QString v1 = d->SpeichereVersion(QStringLiteral("kunden"), QString(), QStringLiteral("{\"a\":1}"), QStringLiteral("Erste"));
  EXPECT_TRUE(d->Freigeben(v1));
  EXPECT_TRUE(d->AlsStandard(QStringLiteral("kunden"), v1));
  EXPECT_EQ(d->GetDesign(QStringLiteral("kunden")), QStringLiteral("{\"a\":1}")); // the standard, nothing active
  EXPECT_TRUE(d->Zuordnen(QStringLiteral("kunden"), QStringLiteral("Administrator"), v1));
  auto zu = d->ListeZuordnungen(QStringLiteral("kunden"));
  ASSERT_EQ(zu->Count(), 1);
  // The third cell is the label given to SpeichereVersion above, so the list takes it from the
  // assigned version.
  EXPECT_EQ(zu->GetItems(0)->Zellen(), QStringLiteral("Administrator\t1\tErste"));

  EXPECT_TRUE(json::parse(ERPSperrService()->Status(QStringLiteral("kunden"), QStringLiteral("1")).toStdString())["ok"].get<bool>());

  // Signing out ends the session of the shared client id; signing in again starts a new one.
  ERPLoginService()->Logout();
  EXPECT_THROW(ERPLoginService()->GetRechte(), Exception);
  // The connection is shared by the suite, so a case that runs after this one depends on being
  // signed in again.
  ASSERT_TRUE(ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort()));
  EXPECT_EQ(ERPLoginService()->GetRechte(), QStringLiteral("*:*"));
}
