// Every operation of every proxy against a loopback endpoint that checks each request against
// the shared service table and answers the declared result type: names, types and order of the
// parameters on the wire, empty strings included, and the result read back.
#include <gtest/gtest.h>

#include "connection/uERPServiceProxies.h"
#include "platform/remoting/kivRemoting.Services.h"
#include "platform/remoting/kivTestHttpServer.h"

#include <mutex>

using namespace kivRemoting;

namespace {

// Fixture for one full round trip. A proxy call goes through FNachricht and FKanal to the loopback
// server, Antworten records the decoded request and replies, and the proxy hands the result back
// to the test. Pruefen then compares the recorded request with what the call should have sent.
// googletest builds a new fixture for each TEST_F, so the tests share no server, channel or
// recorded message.
class ProxyWire : public ::testing::Test {
protected:
  // The server comes first because the channel needs its URL. The handler captures this and so
  // works on the fixture's own FLetzte and FMutex.
  void SetUp() override {
    FServer = std::make_unique<TTestHttpServer>([this](const QByteArray &ABody) { return Antworten(ABody); });
    FKanal = std::make_shared<THttpChannel>(FServer->Url());
    FNachricht = std::make_shared<TBinMessage>();
  }

  // Server side of the round trip, called with the raw body of a request. It returns an HTTP
  // status and an encoded message: 500 with an error when CheckRequest objects, otherwise 200 with
  // a result of the type the table declares for that operation.
  std::pair<int, QByteArray> Antworten(const QByteArray &ABody) {
    const TMessage m = Decode(ABody);
    {
      // Recorded before the check, so Pruefen can still look at a refused request. The inner block
      // frees the lock before checking and encoding, which work on the local m.
      std::lock_guard<std::mutex> lock(FMutex);
      FLetzte = m;
    }
    // An empty text means the request is accepted. Any other text goes back as an error of class
    // EPruefung, and the operation gets no result.
    const QString fehler = CheckRequest(m);
    if (!fehler.isEmpty())
      return {500, Encode(TMessage::ErrorTo(m, QStringLiteral("EPruefung"), fehler))};
    // Both lookups are dereferenced without a null test and rely on CheckRequest having turned
    // away names the table lacks, so this line has to stay after that check.
    const TOperationDef *o = FindOperation(*FindService(m.Service), m.Operation);
    TMessage a = TMessage::AnswerTo(m);
    // An operation without a declared result gets an answer that carries no Result parameter at
    // all.
    if (o->Result) {
      switch (*o->Result) {
      case TValueType::String:
        // The operation's own name serves as the string result, so a test can tell that the answer
        // it reads belongs to the call it made: GetRechte must return the text GetRechte.
        a.WriteString(QStringLiteral("Result"), m.Operation);
        break;
      case TValueType::Integer:
        // An integer result is the length of the operation name: Anzahl gives 6, BilderSpeichern
        // and VertrauenLeeren give 15 each. Renaming such an operation can therefore change the
        // number its test expects.
        a.WriteInteger(QStringLiteral("Result"), int32_t(m.Operation.size()));
        break;
      case TValueType::Boolean:
        // True is the same for all Boolean operations and says nothing about which one ran; that
        // part of the proof comes from Pruefen.
        a.WriteBoolean(QStringLiteral("Result"), true);
        break;
      case TValueType::Rows:
        // A row is an id, the cell text and a row version. The operation name sits in the second
        // row, so a test that reads index 1 also shows that more than the first row survives the
        // trip.
        a.WriteRows(QStringLiteral("Result"),
                    {{QStringLiteral("1"), QStringLiteral("x"), 1}, {QStringLiteral("2"), m.Operation, 2}});
        break;
      }
    }
    return {200, Encode(a)};
  }

  // Checks the last request the server saw against the expected service, operation and parameter
  // list. It must directly follow the call under test, because the next call overwrites FLetzte.
  // Parameters are compared position by position, so the caller has to list them in wire order and
  // not just as a set.
  void Pruefen(const char *AService, const char *AOperation, std::vector<std::pair<const char *, TValue>> AParameter) {
    TMessage m;
    {
      // Copied under the lock and compared without it, so the handler is never held up by the
      // expectations.
      std::lock_guard<std::mutex> lock(FMutex);
      m = FLetzte;
    }
    EXPECT_EQ(m.Library, QStringLiteral("kivERP"));
    EXPECT_EQ(m.Service, QLatin1String(AService));
    EXPECT_EQ(m.Operation, QLatin1String(AOperation));
    // The request must carry the client id of the message object the proxy was given. The next
    // line is needed as well, since two empty ids would also be equal.
    EXPECT_EQ(m.ClientId, FNachricht->ClientId());
    EXPECT_FALSE(m.ClientId.isEmpty());
    // The loop below indexes both lists with the same i, so unequal lengths have to stop here. The
    // assertion leaves only Pruefen; the calling test goes on with its next block.
    ASSERT_EQ(m.Parameters.size(), AParameter.size()) << AOperation;
    for (size_t i = 0; i < AParameter.size(); ++i) {
      EXPECT_EQ(m.Parameters[i].Name, QLatin1String(AParameter[i].first)) << AOperation;
      EXPECT_EQ(m.Parameters[i].Value, AParameter[i].second) << AOperation << " " << AParameter[i].first;
    }
  }

  std::unique_ptr<TTestHttpServer> FServer;
  // Channel and message are shared pointers handed to the proxy of the test; one pair serves all
  // calls that test makes.
  std::shared_ptr<THttpChannel> FKanal;
  std::shared_ptr<TBinMessage> FNachricht;
  // Guards FLetzte, which the request handler writes and the test body reads.
  std::mutex FMutex;
  // Holds only the most recent request; there is no history to look back at.
  TMessage FLetzte;
};

} // namespace

// Checks the shape of the shared table itself, without a server. Adding or removing an operation
// makes this fail until the counts are adjusted.
TEST(ServiceTable, CountsAndOrder) {
  const auto &defs = ServiceDefs();
  // Must stop on a mismatch, because the loop uses i to index the 15 entries of anzahl.
  ASSERT_EQ(defs.size(), 15u);
  size_t summe = 0;
  // Operation counts by position in the table. The proxy tests below have the same numbers of
  // blocks in the same order: 4 for LoginService, 5 for TabellenService, 6 for EinstellungService,
  // 28 for MailService and so on to 18 for WorkflowService.
  const std::vector<size_t> anzahl = {4, 5, 6, 28, 12, 2, 6, 2, 8, 8, 2, 4, 14, 8, 18};
  for (size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(defs[i].Operations.size(), anzahl[i]) << defs[i].Name;
    summe += defs[i].Operations.size();
  }
  // The total follows from the counts above: 4 + 5 + 6 + 28 = 43, and the other eleven add 84.
  EXPECT_EQ(summe, 127u);
  const TServiceDef *crm = FindService(QStringLiteral("CRMService"));
  // The lookup returns a pointer that the next lines dereference, so a miss has to end the test
  // here.
  ASSERT_NE(crm, nullptr);
  EXPECT_STREQ(crm->Interface, "ICRMService");
  // Indexes 12 and 13 are the last two of the fourteen CRM operations, so this fixes the order at
  // the end of their list.
  EXPECT_STREQ(crm->Operations[12].Name, "ZuletztZugeordnet");
  EXPECT_STREQ(crm->Operations[13].Name, "Kalender");
  // Service names are matched with case: CRMService is found, crmservice is not.
  EXPECT_EQ(FindService(QStringLiteral("crmservice")), nullptr);
}

// Sample values follow one scheme in all proxy tests. A string is the first three letters of the
// operation plus its position counted from 0, such as Log-0, but it is empty where the position
// leaves 1 when divided by 3, so at 1 and 4. An integer is position * 1000 - 7, so position 3
// gives 2993. A Boolean is true at an even position and false at an odd one. Neighbouring
// parameters thus differ, and a swapped pair shows up.
TEST_F(ProxyWire, LoginService) {
  auto p = std::make_shared<TERPLoginServiceProxy>(FNachricht, FKanal);
  {
    // The empty password has to arrive as a parameter of its own; a proxy that left out empty
    // strings would fail on the count, 1 instead of 2.
    EXPECT_TRUE(p->Login(QStringLiteral("Log-0"), QStringLiteral("")));
    Pruefen("LoginService", "Login",
            {{"AUserName", TValue(QStringLiteral("Log-0"))}, {"APassword", TValue(QStringLiteral(""))}});
  }
  {
    // Log-0 is also the first value of Login; the operation name and the parameter name ATicket
    // keep the two requests apart.
    EXPECT_TRUE(p->LoginSso(QStringLiteral("Log-0")));
    Pruefen("LoginService", "LoginSso", {{"ATicket", TValue(QStringLiteral("Log-0"))}});
  }
  {
    // No result is read, so the recorded request is the whole proof. The empty list matters here:
    // the proxy and its message object have already sent parameters in the blocks above, and none
    // of them may turn up again.
    p->Logout();
    Pruefen("LoginService", "Logout", {});
  }
  {
    EXPECT_EQ(p->GetRechte(), QStringLiteral("GetRechte"));
    Pruefen("LoginService", "GetRechte", {});
  }
}

// Covers string and integer results and, with Gruppen, the longest parameter list of the proxy
// tests: eight values of three types.
TEST_F(ProxyWire, TabellenService) {
  auto p = std::make_shared<TERPTabellenServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->TabelleSpeichern(QStringLiteral("Tab-0")), QStringLiteral("TabelleSpeichern"));
    Pruefen("TabellenService", "TabelleSpeichern", {{"ADefJson", TValue(QStringLiteral("Tab-0"))}});
  }
  {
    EXPECT_EQ(p->GetCustomTabellen(), QStringLiteral("GetCustomTabellen"));
    Pruefen("TabellenService", "GetCustomTabellen", {});
  }
  {
    EXPECT_EQ(p->FeldVorgaben(), QStringLiteral("FeldVorgaben"));
    Pruefen("TabellenService", "FeldVorgaben", {});
  }
  {
    // The 6 is the number of letters in Anzahl. Positions 1 and 4 are empty, so an empty string is
    // sent both inside the list and at its very end.
    EXPECT_EQ(p->Anzahl(QStringLiteral("Anz-0"), QStringLiteral(""), QStringLiteral("Anz-2"), QStringLiteral("Anz-3"),
                        QStringLiteral("")),
              6);
    Pruefen("TabellenService", "Anzahl",
            {{"AModul", TValue(QStringLiteral("Anz-0"))},
             {"AFilterFeld", TValue(QStringLiteral(""))},
             {"AFilterWert", TValue(QStringLiteral("Anz-2"))},
             {"ASuche", TValue(QStringLiteral("Anz-3"))},
             {"ASuchSpalten", TValue(QStringLiteral(""))}});
  }
  {
    // Position 6 is even, hence true, and position 7 gives 7 * 1000 - 7 = 6993.
    EXPECT_EQ(p->Gruppen(QStringLiteral("Gru-0"), QStringLiteral(""), QStringLiteral("Gru-2"), QStringLiteral("Gru-3"),
                         QStringLiteral(""), QStringLiteral("Gru-5"), true, 6993),
              QStringLiteral("Gruppen"));
    // The braces repeat the arguments in the order of the call and add the wire names; the cast
    // states the integer type expected for AMax.
    Pruefen("TabellenService", "Gruppen",
            {{"AModul", TValue(QStringLiteral("Gru-0"))},
             {"AFilter", TValue(QStringLiteral(""))},
             {"ASuche", TValue(QStringLiteral("Gru-2"))},
             {"ASuchSpalten", TValue(QStringLiteral("Gru-3"))},
             {"AGruppe", TValue(QStringLiteral(""))},
             {"ASummen", TValue(QStringLiteral("Gru-5"))},
             {"AAbsteigend", TValue(true)},
             {"AMax", TValue(int32_t(6993))}});
  }
}

// Reading and writing exist twice here, with and without Standard in the name, and both forms take
// the same parameters. Mixing them up would only show in the operation name, which the endpoint
// echoes in its results and Pruefen compares.
TEST_F(ProxyWire, EinstellungService) {
  auto p = std::make_shared<TERPEinstellungServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->GetEinstellung(QStringLiteral("Get-0")), QStringLiteral("GetEinstellung"));
    Pruefen("EinstellungService", "GetEinstellung", {{"ASchluessel", TValue(QStringLiteral("Get-0"))}});
  }
  {
    // An empty AWert still has to be sent beside the key. With no result to read, only the
    // recorded request can prove it.
    p->SetEinstellung(QStringLiteral("Set-0"), QStringLiteral(""));
    Pruefen("EinstellungService", "SetEinstellung",
            {{"ASchluessel", TValue(QStringLiteral("Set-0"))}, {"AWert", TValue(QStringLiteral(""))}});
  }
  {
    // Rows come back as an array object. ASSERT_TRUE ends the test on a null pointer before it is
    // dereferenced; then two rows must be there, and the second holds the operation name that
    // Antworten put in its cells.
    auto r = p->GetAlleEinstellungen();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetItems(1)->Zellen(), QStringLiteral("GetAlleEinstellungen"));
    Pruefen("EinstellungService", "GetAlleEinstellungen", {});
  }
  {
    auto r = p->GetAlleStandardEinstellungen();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetItems(1)->Zellen(), QStringLiteral("GetAlleStandardEinstellungen"));
    Pruefen("EinstellungService", "GetAlleStandardEinstellungen", {});
  }
  {
    // Argument and parameter name equal those of GetEinstellung, so the echoed result is what
    // shows that the Standard form was called.
    EXPECT_EQ(p->GetStandardEinstellung(QStringLiteral("Get-0")), QStringLiteral("GetStandardEinstellung"));
    Pruefen("EinstellungService", "GetStandardEinstellung", {{"ASchluessel", TValue(QStringLiteral("Get-0"))}});
  }
  {
    // SetEinstellung has the same parameter list and its test reads no result either, so the
    // operation name in Pruefen is the only difference between the two.
    p->SetStandardEinstellung(QStringLiteral("Set-0"), QStringLiteral(""));
    Pruefen("EinstellungService", "SetStandardEinstellung",
            {{"ASchluessel", TValue(QStringLiteral("Set-0"))}, {"AWert", TValue(QStringLiteral(""))}});
  }
}

// The largest service, with 28 operations sent through one proxy and one message object. Several
// share their first three letters and so their sample values, for example Nac-0 or Tic-0; such
// calls are told apart by operation and parameter names.
TEST_F(ProxyWire, MailService) {
  auto p = std::make_shared<TERPMailServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->PostfachTesten(QStringLiteral("Pos-0")), QStringLiteral("PostfachTesten"));
    Pruefen("MailService", "PostfachTesten", {{"AKontoId", TValue(QStringLiteral("Pos-0"))}});
  }
  {
    EXPECT_EQ(p->PostfachZertifikatVertrauen(QStringLiteral("Pos-0")), QStringLiteral("PostfachZertifikatVertrauen"));
    Pruefen("MailService", "PostfachZertifikatVertrauen", {{"AKontoId", TValue(QStringLiteral("Pos-0"))}});
  }
  {
    EXPECT_EQ(p->AbrufenJetzt(QStringLiteral("Abr-0")), QStringLiteral("AbrufenJetzt"));
    Pruefen("MailService", "AbrufenJetzt", {{"AKontoId", TValue(QStringLiteral("Abr-0"))}});
  }
  {
    // The second parameter is AGruppe here but ATicketId in TicketAusMailZuordnen below. Both are
    // sent empty, so their values cannot show a mix-up; their names do.
    EXPECT_EQ(p->TicketAusMail(QStringLiteral("Tic-0"), QStringLiteral("")), QStringLiteral("TicketAusMail"));
    Pruefen("MailService", "TicketAusMail",
            {{"AMailId", TValue(QStringLiteral("Tic-0"))}, {"AGruppe", TValue(QStringLiteral(""))}});
  }
  {
    EXPECT_EQ(p->TicketVorschlag(QStringLiteral("Tic-0")), QStringLiteral("TicketVorschlag"));
    Pruefen("MailService", "TicketVorschlag", {{"AMailId", TValue(QStringLiteral("Tic-0"))}});
  }
  {
    EXPECT_EQ(p->TicketAusMailZuordnen(QStringLiteral("Tic-0"), QStringLiteral("")),
              QStringLiteral("TicketAusMailZuordnen"));
    Pruefen("MailService", "TicketAusMailZuordnen",
            {{"AMailId", TValue(QStringLiteral("Tic-0"))}, {"ATicketId", TValue(QStringLiteral(""))}});
  }
  {
    // The expectation shows that a Boolean result is read back, and the check after it shows what
    // was asked.
    EXPECT_TRUE(p->MailIgnorieren(QStringLiteral("Mai-0")));
    Pruefen("MailService", "MailIgnorieren", {{"AMailId", TValue(QStringLiteral("Mai-0"))}});
  }
  {
    EXPECT_EQ(p->Kontakte(QStringLiteral("Kon-0"), QStringLiteral("")), QStringLiteral("Kontakte"));
    Pruefen("MailService", "Kontakte",
            {{"AKundeNr", TValue(QStringLiteral("Kon-0"))}, {"AInteressentNr", TValue(QStringLiteral(""))}});
  }
  {
    // Extends the parameters of Kontakte by ALieferantNr. Its value Kon-2 behind the empty
    // AInteressentNr shows that the empty one keeps its place and nothing moves up.
    EXPECT_EQ(p->KontaktePartner(QStringLiteral("Kon-0"), QStringLiteral(""), QStringLiteral("Kon-2")),
              QStringLiteral("KontaktePartner"));
    Pruefen("MailService", "KontaktePartner",
            {{"AKundeNr", TValue(QStringLiteral("Kon-0"))},
             {"AInteressentNr", TValue(QStringLiteral(""))},
             {"ALieferantNr", TValue(QStringLiteral("Kon-2"))}});
  }
  {
    EXPECT_EQ(p->KundenNachTelefon(QStringLiteral("Kun-0")), QStringLiteral("KundenNachTelefon"));
    Pruefen("MailService", "KundenNachTelefon", {{"AZiffern", TValue(QStringLiteral("Kun-0"))}});
  }
  {
    EXPECT_EQ(p->TicketBestaetigen(QStringLiteral("Tic-0"), QStringLiteral("")), QStringLiteral("TicketBestaetigen"));
    Pruefen("MailService", "TicketBestaetigen",
            {{"ATicketId", TValue(QStringLiteral("Tic-0"))}, {"ACode", TValue(QStringLiteral(""))}});
  }
  {
    EXPECT_EQ(p->Postfaecher(), QStringLiteral("Postfaecher"));
    Pruefen("MailService", "Postfaecher", {});
  }
  {
    // AMax stands at position 3, giving 3 * 1000 - 7 = 2993.
    EXPECT_EQ(p->Nachrichten(QStringLiteral("Nac-0"), QStringLiteral(""), QStringLiteral("Nac-2"), 2993),
              QStringLiteral("Nachrichten"));
    Pruefen("MailService", "Nachrichten",
            {{"AKontoId", TValue(QStringLiteral("Nac-0"))},
             {"AStatus", TValue(QStringLiteral(""))},
             {"ASuche", TValue(QStringLiteral("Nac-2"))},
             {"AMax", TValue(int32_t(2993))}});
  }
  {
    EXPECT_EQ(p->Nachricht(QStringLiteral("Nac-0")), QStringLiteral("Nachricht"));
    Pruefen("MailService", "Nachricht", {{"AMailId", TValue(QStringLiteral("Nac-0"))}});
  }
  {
    // Takes the same id under the same name as Nachricht; the two requests differ by the operation
    // alone.
    EXPECT_EQ(p->NachrichtKompakt(QStringLiteral("Nac-0")), QStringLiteral("NachrichtKompakt"));
    Pruefen("MailService", "NachrichtKompakt", {{"AMailId", TValue(QStringLiteral("Nac-0"))}});
  }
  {
    EXPECT_EQ(p->Anhang(QStringLiteral("Anh-0")), QStringLiteral("Anhang"));
    Pruefen("MailService", "Anhang", {{"AAnhangId", TValue(QStringLiteral("Anh-0"))}});
  }
  {
    EXPECT_TRUE(p->StatusSetzen(QStringLiteral("Sta-0"), QStringLiteral("")));
    Pruefen("MailService", "StatusSetzen",
            {{"AMailId", TValue(QStringLiteral("Sta-0"))}, {"AStatus", TValue(QStringLiteral(""))}});
  }
  {
    // AOffset and AAnzahl are both integers, so a swap would pass a type check. The different
    // values 2993 and 3993 make it visible.
    EXPECT_EQ(p->NachrichtenSeite(QStringLiteral("Nac-0"), QStringLiteral(""), QStringLiteral("Nac-2"), 2993, 3993),
              QStringLiteral("NachrichtenSeite"));
    Pruefen("MailService", "NachrichtenSeite",
            {{"AKontoId", TValue(QStringLiteral("Nac-0"))},
             {"AStatus", TValue(QStringLiteral(""))},
             {"ASuche", TValue(QStringLiteral("Nac-2"))},
             {"AOffset", TValue(int32_t(2993))},
             {"AAnzahl", TValue(int32_t(3993))}});
  }
  {
    // ASort in front of the two integers moves them from positions 3 and 4 to 4 and 5, and their
    // samples move with them to 3993 and 4993.
    EXPECT_EQ(p->NachrichtenSeiteSortiert(QStringLiteral("Nac-0"), QStringLiteral(""), QStringLiteral("Nac-2"),
                                          QStringLiteral("Nac-3"), 3993, 4993),
              QStringLiteral("NachrichtenSeiteSortiert"));
    Pruefen("MailService", "NachrichtenSeiteSortiert",
            {{"AKontoId", TValue(QStringLiteral("Nac-0"))},
             {"AStatus", TValue(QStringLiteral(""))},
             {"ASuche", TValue(QStringLiteral("Nac-2"))},
             {"ASort", TValue(QStringLiteral("Nac-3"))},
             {"AOffset", TValue(int32_t(3993))},
             {"AAnzahl", TValue(int32_t(4993))}});
  }
  {
    // The integers follow the id directly, so position 1 holds 993 and not an empty value: the
    // scheme leaves only strings empty.
    EXPECT_EQ(p->NachrichtenTicket(QStringLiteral("Nac-0"), 993, 1993), QStringLiteral("NachrichtenTicket"));
    Pruefen("MailService", "NachrichtenTicket",
            {{"ATicketId", TValue(QStringLiteral("Nac-0"))},
             {"AOffset", TValue(int32_t(993))},
             {"AAnzahl", TValue(int32_t(1993))}});
  }
  {
    // MailIgnorieren sends the same AMailId and also answers true, so here the operation name
    // carries the proof.
    EXPECT_TRUE(p->MailLoeschen(QStringLiteral("Mai-0")));
    Pruefen("MailService", "MailLoeschen", {{"AMailId", TValue(QStringLiteral("Mai-0"))}});
  }
  {
    // BilderSpeichern has 15 letters. The answer depends on the operation name alone, so
    // ABilderJson may be empty and no JSON is needed.
    EXPECT_EQ(p->BilderSpeichern(QStringLiteral("Bil-0"), QStringLiteral("")), 15);
    Pruefen("MailService", "BilderSpeichern",
            {{"AMailId", TValue(QStringLiteral("Bil-0"))}, {"ABilderJson", TValue(QStringLiteral(""))}});
  }
  {
    // Sends false and gets true back, so a proxy that returned its own argument would be caught.
    // It also shows that false is written to the wire and not left out as a default.
    EXPECT_TRUE(p->GelesenSetzen(QStringLiteral("Gel-0"), false));
    Pruefen("MailService", "GelesenSetzen",
            {{"AMailId", TValue(QStringLiteral("Gel-0"))}, {"AGelesen", TValue(false)}});
  }
  {
    EXPECT_EQ(p->Einstellungen(), QStringLiteral("Einstellungen"));
    Pruefen("MailService", "Einstellungen", {});
  }
  {
    EXPECT_TRUE(p->EinstellungenSetzen(QStringLiteral("Ein-0")));
    Pruefen("MailService", "EinstellungenSetzen", {{"AJson", TValue(QStringLiteral("Ein-0"))}});
  }
  {
    EXPECT_TRUE(p->Vertrauen(QStringLiteral("Ver-0"), QStringLiteral("")));
    Pruefen("MailService", "Vertrauen",
            {{"AArt", TValue(QStringLiteral("Ver-0"))}, {"AWert", TValue(QStringLiteral(""))}});
  }
  {
    // Again 15, because this name is as long as BilderSpeichern. The number cannot tell the two
    // apart; the operation name checked next does.
    EXPECT_EQ(p->VertrauenLeeren(), 15);
    Pruefen("MailService", "VertrauenLeeren", {});
  }
  {
    // Vertrauen, VertrauenLeeren and this operation answer with a Boolean, an integer and a
    // string, so a proxy method tied to the wrong one of them would also meet the wrong result
    // type.
    EXPECT_EQ(p->VertrauenListe(), QStringLiteral("VertrauenListe"));
    Pruefen("MailService", "VertrauenListe", {});
  }
}

// Mixes three result types: strings, Booleans and rows. Several operations take a lone ADesignId
// or a lone AModulId, so the operation names carry much of the proof.
TEST_F(ProxyWire, DesignService) {
  auto p = std::make_shared<TERPDesignServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->GetDesign(QStringLiteral("Get-0")), QStringLiteral("GetDesign"));
    Pruefen("DesignService", "GetDesign", {{"AModulId", TValue(QStringLiteral("Get-0"))}});
  }
  {
    auto r = p->GetAlleDesigns();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetItems(1)->Zellen(), QStringLiteral("GetAlleDesigns"));
    Pruefen("DesignService", "GetAlleDesigns", {});
  }
  {
    EXPECT_TRUE(p->SetDesign(QStringLiteral("Set-0"), QStringLiteral("")));
    Pruefen("DesignService", "SetDesign",
            {{"AModulId", TValue(QStringLiteral("Set-0"))}, {"AJson", TValue(QStringLiteral(""))}});
  }
  {
    EXPECT_EQ(p->GetVersion(QStringLiteral("Get-0")), QStringLiteral("GetVersion"));
    Pruefen("DesignService", "GetVersion", {{"ADesignId", TValue(QStringLiteral("Get-0"))}});
  }
  {
    // Unlike GetAlleDesigns this row operation takes a parameter, so rows are also read back after
    // a request that carried one.
    auto r = p->ListeDesigns(QStringLiteral("Lis-0"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetItems(1)->Zellen(), QStringLiteral("ListeDesigns"));
    Pruefen("DesignService", "ListeDesigns", {{"AModulId", TValue(QStringLiteral("Lis-0"))}});
  }
  {
    // ADesignId is empty between two filled values; AJson and ABezeichnung must still be found at
    // positions 2 and 3.
    EXPECT_EQ(p->SpeichereVersion(QStringLiteral("Spe-0"), QStringLiteral(""), QStringLiteral("Spe-2"),
                                  QStringLiteral("Spe-3")),
              QStringLiteral("SpeichereVersion"));
    Pruefen("DesignService", "SpeichereVersion",
            {{"AModulId", TValue(QStringLiteral("Spe-0"))},
             {"ADesignId", TValue(QStringLiteral(""))},
             {"AJson", TValue(QStringLiteral("Spe-2"))},
             {"ABezeichnung", TValue(QStringLiteral("Spe-3"))}});
  }
  {
    EXPECT_TRUE(p->Freigeben(QStringLiteral("Fre-0")));
    Pruefen("DesignService", "Freigeben", {{"ADesignId", TValue(QStringLiteral("Fre-0"))}});
  }
  {
    // Freigeben and Aktivieren take the same single parameter and both answer true. Only the
    // sample value and the operation name set them apart.
    EXPECT_TRUE(p->Aktivieren(QStringLiteral("Akt-0")));
    Pruefen("DesignService", "Aktivieren", {{"ADesignId", TValue(QStringLiteral("Akt-0"))}});
  }
  {
    EXPECT_TRUE(p->AlsStandard(QStringLiteral("Als-0"), QStringLiteral("")));
    Pruefen("DesignService", "AlsStandard",
            {{"AModulId", TValue(QStringLiteral("Als-0"))}, {"ADesignId", TValue(QStringLiteral(""))}});
  }
  {
    // ARolle sits between the two ids, so ADesignId moves from position 1 in AlsStandard to
    // position 2 and is filled here instead of empty.
    EXPECT_TRUE(p->Zuordnen(QStringLiteral("Zuo-0"), QStringLiteral(""), QStringLiteral("Zuo-2")));
    Pruefen("DesignService", "Zuordnen",
            {{"AModulId", TValue(QStringLiteral("Zuo-0"))},
             {"ARolle", TValue(QStringLiteral(""))},
             {"ADesignId", TValue(QStringLiteral("Zuo-2"))}});
  }
  {
    auto r = p->ListeZuordnungen(QStringLiteral("Lis-0"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetItems(1)->Zellen(), QStringLiteral("ListeZuordnungen"));
    Pruefen("DesignService", "ListeZuordnungen", {{"AModulId", TValue(QStringLiteral("Lis-0"))}});
  }
  {
    EXPECT_EQ(p->DesignStand(), QStringLiteral("DesignStand"));
    Pruefen("DesignService", "DesignStand", {});
  }
}

TEST_F(ProxyWire, UebersetzungService) {
  auto p = std::make_shared<TERPUebersetzungServiceProxy>(FNachricht, FKanal);
  {
    // The comparison needs the full operation name, so the row text GetAlleDesigns from another
    // service would not match.
    auto r = p->GetAlle(QStringLiteral("Get-0"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetItems(1)->Zellen(), QStringLiteral("GetAlle"));
    Pruefen("UebersetzungService", "GetAlle", {{"ASprache", TValue(QStringLiteral("Get-0"))}});
  }
  {
    // The middle one of three strings is empty, which pins both neighbours: Set-0 must stay first
    // and Set-2 third.
    EXPECT_TRUE(p->SetText(QStringLiteral("Set-0"), QStringLiteral(""), QStringLiteral("Set-2")));
    Pruefen("UebersetzungService", "SetText",
            {{"ASprache", TValue(QStringLiteral("Set-0"))},
             {"ASchluessel", TValue(QStringLiteral(""))},
             {"AText", TValue(QStringLiteral("Set-2"))}});
  }
}

// All six operations answer with a string, so each result equals the name of the operation called.
// Parameter names repeat within the service: AJson in two operations and AId in two others.
TEST_F(ProxyWire, DashboardService) {
  auto p = std::make_shared<TERPDashboardServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->Kacheln(), QStringLiteral("Kacheln"));
    Pruefen("DashboardService", "Kacheln", {});
  }
  {
    // Speichern also exists in MandantService and WorkflowService with other parameters. Pruefen
    // compares the service name too, so a proxy that names the wrong service fails.
    EXPECT_EQ(p->Speichern(QStringLiteral("Spe-0")), QStringLiteral("Speichern"));
    Pruefen("DashboardService", "Speichern", {{"AJson", TValue(QStringLiteral("Spe-0"))}});
  }
  {
    EXPECT_EQ(p->Loeschen(QStringLiteral("Loe-0")), QStringLiteral("Loeschen"));
    Pruefen("DashboardService", "Loeschen", {{"AId", TValue(QStringLiteral("Loe-0"))}});
  }
  {
    EXPECT_EQ(p->Positionen(QStringLiteral("Pos-0")), QStringLiteral("Positionen"));
    Pruefen("DashboardService", "Positionen", {{"AJson", TValue(QStringLiteral("Pos-0"))}});
  }
  {
    EXPECT_EQ(p->Wert(QStringLiteral("Wer-0")), QStringLiteral("Wert"));
    Pruefen("DashboardService", "Wert", {{"AId", TValue(QStringLiteral("Wer-0"))}});
  }
  {
    // ASql is a plain sample text. The endpoint only records the request and answers it, so no
    // statement is run.
    EXPECT_EQ(p->Testen(QStringLiteral("Tes-0")), QStringLiteral("Testen"));
    Pruefen("DashboardService", "Testen", {{"ASql", TValue(QStringLiteral("Tes-0"))}});
  }
}

TEST_F(ProxyWire, SucheService) {
  auto p = std::make_shared<TERPSucheServiceProxy>(FNachricht, FKanal);
  {
    // ALimit at position 2 is 2 * 1000 - 7 = 1993, behind one filled and one empty string.
    EXPECT_EQ(p->Volltext(QStringLiteral("Vol-0"), QStringLiteral(""), 1993), QStringLiteral("Volltext"));
    Pruefen("SucheService", "Volltext",
            {{"AText", TValue(QStringLiteral("Vol-0"))},
             {"AModul", TValue(QStringLiteral(""))},
             {"ALimit", TValue(int32_t(1993))}});
  }
  {
    // SperrService has a Status as well, with two parameters; here the list must be empty.
    EXPECT_EQ(p->Status(), QStringLiteral("Status"));
    Pruefen("SucheService", "Status", {});
  }
}

// ARowVersion is sent as an integer by Speichern and Loeschen. It stands at position 1 in both and
// so has the sample 993.
TEST_F(ProxyWire, MandantService) {
  auto p = std::make_shared<TERPMandantServiceProxy>(FNachricht, FKanal);
  {
    auto r = p->ListeMandanten();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetItems(1)->Zellen(), QStringLiteral("ListeMandanten"));
    Pruefen("MandantService", "ListeMandanten", {});
  }
  {
    EXPECT_EQ(p->AktuellerMandant(), QStringLiteral("AktuellerMandant"));
    Pruefen("MandantService", "AktuellerMandant", {});
  }
  {
    EXPECT_EQ(p->Wechseln(QStringLiteral("Wec-0")), QStringLiteral("Wechseln"));
    Pruefen("MandantService", "Wechseln", {{"AId", TValue(QStringLiteral("Wec-0"))}});
  }
  {
    // Seven parameters of the same type, so only names and values can reveal a wrong order.
    // Positions 1 and 4, AName and ATyp, are the empty ones.
    EXPECT_EQ(p->NeuerMandant(QStringLiteral("Neu-0"), QStringLiteral(""), QStringLiteral("Neu-2"),
                              QStringLiteral("Neu-3"), QStringLiteral(""), QStringLiteral("Neu-5"),
                              QStringLiteral("Neu-6")),
              QStringLiteral("NeuerMandant"));
    Pruefen("MandantService", "NeuerMandant",
            {{"ANummer", TValue(QStringLiteral("Neu-0"))},
             {"AName", TValue(QStringLiteral(""))},
             {"AFirma", TValue(QStringLiteral("Neu-2"))},
             {"ALand", TValue(QStringLiteral("Neu-3"))},
             {"ATyp", TValue(QStringLiteral(""))},
             {"AVorlageNr", TValue(QStringLiteral("Neu-5"))},
             {"AWaehrung", TValue(QStringLiteral("Neu-6"))}});
  }
  {
    // ATyp is at position 1 here and at 4 in NeuerMandant; both leave 1 when divided by 3, so it
    // is empty in both.
    EXPECT_TRUE(p->TypAendern(QStringLiteral("Typ-0"), QStringLiteral("")));
    Pruefen("MandantService", "TypAendern",
            {{"AId", TValue(QStringLiteral("Typ-0"))}, {"ATyp", TValue(QStringLiteral(""))}});
  }
  {
    // An integer between two strings: 993 has to arrive as an integer and not as text.
    EXPECT_TRUE(p->Speichern(QStringLiteral("Spe-0"), 993, QStringLiteral("Spe-2")));
    Pruefen("MandantService", "Speichern",
            {{"AId", TValue(QStringLiteral("Spe-0"))},
             {"ARowVersion", TValue(int32_t(993))},
             {"AZellen", TValue(QStringLiteral("Spe-2"))}});
  }
  {
    // AZellen is the third parameter of Speichern but the first here, so its sample ends in 0 and
    // not in 2.
    EXPECT_EQ(p->Anlegen(QStringLiteral("Anl-0")), QStringLiteral("Anlegen"));
    Pruefen("MandantService", "Anlegen", {{"AZellen", TValue(QStringLiteral("Anl-0"))}});
  }
  {
    // Loeschen in DashboardService takes only the id and returns a string; this one adds the row
    // version and returns a Boolean.
    EXPECT_TRUE(p->Loeschen(QStringLiteral("Loe-0"), 993));
    Pruefen("MandantService", "Loeschen",
            {{"AId", TValue(QStringLiteral("Loe-0"))}, {"ARowVersion", TValue(int32_t(993))}});
  }
}

// Six operations return a value that is checked. For Freigeben and AlleFreigeben only the request
// is checked.
TEST_F(ProxyWire, SperrService) {
  auto p = std::make_shared<TERPSperrServiceProxy>(FNachricht, FKanal);
  {
    // AErzwingen has position 4, where a string would be empty; as a Boolean it follows the even
    // rule and is true.
    EXPECT_EQ(p->Anfordern(QStringLiteral("Anf-0"), QStringLiteral(""), QStringLiteral("Anf-2"),
                           QStringLiteral("Anf-3"), true),
              QStringLiteral("Anfordern"));
    Pruefen("SperrService", "Anfordern",
            {{"AModul", TValue(QStringLiteral("Anf-0"))},
             {"AId", TValue(QStringLiteral(""))},
             {"ARechner", TValue(QStringLiteral("Anf-2"))},
             {"ATitel", TValue(QStringLiteral("Anf-3"))},
             {"AErzwingen", TValue(true)}});
  }
  {
    EXPECT_EQ(p->Status(QStringLiteral("Sta-0"), QStringLiteral("")), QStringLiteral("Status"));
    Pruefen("SperrService", "Status",
            {{"AModul", TValue(QStringLiteral("Sta-0"))}, {"AId", TValue(QStringLiteral(""))}});
  }
  {
    // Freigeben in DesignService takes one ADesignId and returns a Boolean. Here module and id are
    // sent and no result is read, so the request has to prove service, operation and both
    // parameters.
    p->Freigeben(QStringLiteral("Fre-0"), QStringLiteral(""));
    Pruefen("SperrService", "Freigeben",
            {{"AModul", TValue(QStringLiteral("Fre-0"))}, {"AId", TValue(QStringLiteral(""))}});
  }
  {
    EXPECT_EQ(p->Erneuern(), QStringLiteral("Erneuern"));
    Pruefen("SperrService", "Erneuern", {});
  }
  {
    // With no parameters and no result to compare, the names in the recorded request and its
    // client id are all there is to check.
    p->AlleFreigeben();
    Pruefen("SperrService", "AlleFreigeben", {});
  }
  {
    EXPECT_EQ(p->Liste(), QStringLiteral("Liste"));
    Pruefen("SperrService", "Liste", {});
  }
  {
    // Sends the same two parameters as Freigeben, but has a Boolean result.
    EXPECT_TRUE(p->Aufheben(QStringLiteral("Auf-0"), QStringLiteral("")));
    Pruefen("SperrService", "Aufheben",
            {{"AModul", TValue(QStringLiteral("Auf-0"))}, {"AId", TValue(QStringLiteral(""))}});
  }
  {
    // The ids come back as one string and not as a row array, so the echoed name is compared
    // directly.
    EXPECT_EQ(p->GesperrteIds(QStringLiteral("Ges-0")), QStringLiteral("GesperrteIds"));
    Pruefen("SperrService", "GesperrteIds", {{"AModul", TValue(QStringLiteral("Ges-0"))}});
  }
}

TEST_F(ProxyWire, UStIdService) {
  auto p = std::make_shared<TERPUStIdServiceProxy>(FNachricht, FKanal);
  {
    // The call on p is the proxy operation; the bare Pruefen after it is the fixture's check.
    // BelegAusgabeService has an operation of that name too.
    EXPECT_EQ(p->Pruefen(QStringLiteral("Pru-0"), QStringLiteral(""), QStringLiteral("Pru-2")),
              QStringLiteral("Pruefen"));
    Pruefen("UStIdService", "Pruefen",
            {{"AModul", TValue(QStringLiteral("Pru-0"))},
             {"AId", TValue(QStringLiteral(""))},
             {"AUStId", TValue(QStringLiteral("Pru-2"))}});
  }
  {
    // Takes the first two parameters of the call before but no AUStId, so a leftover third one
    // would break the count of 2.
    EXPECT_EQ(p->Verlauf(QStringLiteral("Ver-0"), QStringLiteral("")), QStringLiteral("Verlauf"));
    Pruefen("UStIdService", "Verlauf",
            {{"AModul", TValue(QStringLiteral("Ver-0"))}, {"AId", TValue(QStringLiteral(""))}});
  }
}

TEST_F(ProxyWire, BelegAusgabeService) {
  auto p = std::make_shared<TERPBelegAusgabeServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->Info(QStringLiteral("Inf-0")), QStringLiteral("Info"));
    Pruefen("BelegAusgabeService", "Info", {{"ABelegId", TValue(QStringLiteral("Inf-0"))}});
  }
  {
    EXPECT_EQ(p->Erzeugen(QStringLiteral("Erz-0"), QStringLiteral("")), QStringLiteral("Erzeugen"));
    Pruefen("BelegAusgabeService", "Erzeugen",
            {{"ABelegId", TValue(QStringLiteral("Erz-0"))}, {"AFormat", TValue(QStringLiteral(""))}});
  }
  {
    // Parameter names equal those of Erzeugen, and AFormat is empty in both; the operation name
    // and the value of ABelegId differ.
    EXPECT_EQ(p->Pruefen(QStringLiteral("Pru-0"), QStringLiteral("")), QStringLiteral("Pruefen"));
    Pruefen("BelegAusgabeService", "Pruefen",
            {{"ABelegId", TValue(QStringLiteral("Pru-0"))}, {"AFormat", TValue(QStringLiteral(""))}});
  }
  {
    // AFormat and the closing AText are empty. Losing the last one would leave the other four in
    // place, so the count of 5 is what catches it.
    EXPECT_EQ(p->Senden(QStringLiteral("Sen-0"), QStringLiteral(""), QStringLiteral("Sen-2"), QStringLiteral("Sen-3"),
                        QStringLiteral("")),
              QStringLiteral("Senden"));
    Pruefen("BelegAusgabeService", "Senden",
            {{"ABelegId", TValue(QStringLiteral("Sen-0"))},
             {"AFormat", TValue(QStringLiteral(""))},
             {"AAn", TValue(QStringLiteral("Sen-2"))},
             {"ABetreff", TValue(QStringLiteral("Sen-3"))},
             {"AText", TValue(QStringLiteral(""))}});
  }
}

// The proxy class is spelled TERPCrmServiceProxy, but the name on the wire is CRMService.
// FindService matches case, so the request has to use the latter spelling.
TEST_F(ProxyWire, CRMService) {
  auto p = std::make_shared<TERPCrmServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->Partnerakte(QStringLiteral("Par-0"), QStringLiteral("")), QStringLiteral("Partnerakte"));
    Pruefen("CRMService", "Partnerakte",
            {{"ATyp", TValue(QStringLiteral("Par-0"))}, {"ANummer", TValue(QStringLiteral(""))}});
  }
  {
    // ASeite at position 3 becomes 2993. The endpoint does not act on the number, so it need not
    // be a page that exists.
    EXPECT_EQ(p->Zeitstrahl(QStringLiteral("Zei-0"), QStringLiteral(""), QStringLiteral("Zei-2"), 2993),
              QStringLiteral("Zeitstrahl"));
    Pruefen("CRMService", "Zeitstrahl",
            {{"ATyp", TValue(QStringLiteral("Zei-0"))},
             {"ANummer", TValue(QStringLiteral(""))},
             {"AFilter", TValue(QStringLiteral("Zei-2"))},
             {"ASeite", TValue(int32_t(2993))}});
  }
  {
    EXPECT_EQ(p->InteressentUmwandeln(QStringLiteral("Int-0")), QStringLiteral("InteressentUmwandeln"));
    Pruefen("CRMService", "InteressentUmwandeln", {{"AInteressentNr", TValue(QStringLiteral("Int-0"))}});
  }
  {
    // AMailId in front shifts ATyp and ANummer by one place compared with Partnerakte. That makes
    // ATyp the empty one here, while there it is ANummer.
    EXPECT_EQ(
        p->MailZuordnen(QStringLiteral("Mai-0"), QStringLiteral(""), QStringLiteral("Mai-2"), QStringLiteral("Mai-3")),
        QStringLiteral("MailZuordnen"));
    Pruefen("CRMService", "MailZuordnen",
            {{"AMailId", TValue(QStringLiteral("Mai-0"))},
             {"ATyp", TValue(QStringLiteral(""))},
             {"ANummer", TValue(QStringLiteral("Mai-2"))},
             {"AKontakt", TValue(QStringLiteral("Mai-3"))}});
  }
  {
    EXPECT_EQ(p->MailZuordnungLoesen(QStringLiteral("Mai-0")), QStringLiteral("MailZuordnungLoesen"));
    Pruefen("CRMService", "MailZuordnungLoesen", {{"AMailId", TValue(QStringLiteral("Mai-0"))}});
  }
  {
    // Sends nothing after several calls with parameters, so each request has to start with an
    // empty list.
    EXPECT_EQ(p->MailsZuordnenBestand(), QStringLiteral("MailsZuordnenBestand"));
    Pruefen("CRMService", "MailsZuordnenBestand", {});
  }
  {
    EXPECT_EQ(p->ChancePhase(QStringLiteral("Cha-0"), QStringLiteral(""), QStringLiteral("Cha-2")),
              QStringLiteral("ChancePhase"));
    Pruefen("CRMService", "ChancePhase",
            {{"ANummer", TValue(QStringLiteral("Cha-0"))},
             {"APhase", TValue(QStringLiteral(""))},
             {"AVerlustgrund", TValue(QStringLiteral("Cha-2"))}});
  }
  {
    // Shares ANummer and the sample Cha-0 with ChancePhase, but its second parameter is AAngebotNr
    // instead of APhase.
    EXPECT_EQ(p->ChanceAngebotVerknuepfen(QStringLiteral("Cha-0"), QStringLiteral("")),
              QStringLiteral("ChanceAngebotVerknuepfen"));
    Pruefen("CRMService", "ChanceAngebotVerknuepfen",
            {{"ANummer", TValue(QStringLiteral("Cha-0"))}, {"AAngebotNr", TValue(QStringLiteral(""))}});
  }
  {
    EXPECT_EQ(p->KampagneTeilnehmer(QStringLiteral("Kam-0")), QStringLiteral("KampagneTeilnehmer"));
    Pruefen("CRMService", "KampagneTeilnehmer", {{"ANummer", TValue(QStringLiteral("Kam-0"))}});
  }
  {
    EXPECT_EQ(p->KampagneSenden(QStringLiteral("Kam-0")), QStringLiteral("KampagneSenden"));
    Pruefen("CRMService", "KampagneSenden", {{"ANummer", TValue(QStringLiteral("Kam-0"))}});
  }
  {
    EXPECT_EQ(p->Wiedervorlagen(QStringLiteral("Wie-0")), QStringLiteral("Wiedervorlagen"));
    Pruefen("CRMService", "Wiedervorlagen", {{"ALogin", TValue(QStringLiteral("Wie-0"))}});
  }
  {
    EXPECT_EQ(p->PipelineSumme(QStringLiteral("Pip-0")), QStringLiteral("PipelineSumme"));
    Pruefen("CRMService", "PipelineSumme", {{"AOwner", TValue(QStringLiteral("Pip-0"))}});
  }
  {
    // Position 0 gives 0 * 1000 - 7 = -7, the one negative integer in these tests. It shows that
    // the sign survives the trip.
    EXPECT_EQ(p->ZuletztZugeordnet(-7), QStringLiteral("ZuletztZugeordnet"));
    Pruefen("CRMService", "ZuletztZugeordnet", {{"AAnzahl", TValue(int32_t(-7))}});
  }
  {
    // An empty AVon must not pull ABis forward: Kal-2 has to stay at position 2.
    EXPECT_EQ(p->Kalender(QStringLiteral("Kal-0"), QStringLiteral(""), QStringLiteral("Kal-2")),
              QStringLiteral("Kalender"));
    Pruefen("CRMService", "Kalender",
            {{"ALogin", TValue(QStringLiteral("Kal-0"))},
             {"AVon", TValue(QStringLiteral(""))},
             {"ABis", TValue(QStringLiteral("Kal-2"))}});
  }
}

// Eight operations, all with a string result, so each answer must equal the name of the operation
// called.
TEST_F(ProxyWire, BelegService) {
  auto p = std::make_shared<TERPBelegServiceProxy>(FNachricht, FKanal);
  {
    EXPECT_EQ(p->ZielBelegarten(QStringLiteral("Zie-0")), QStringLiteral("ZielBelegarten"));
    Pruefen("BelegService", "ZielBelegarten", {{"AQuellTyp", TValue(QStringLiteral("Zie-0"))}});
  }
  {
    EXPECT_EQ(p->UebernahmeVorschau(QStringLiteral("Ueb-0"), QStringLiteral("")), QStringLiteral("UebernahmeVorschau"));
    Pruefen("BelegService", "UebernahmeVorschau",
            {{"ABelegId", TValue(QStringLiteral("Ueb-0"))}, {"ARegelCode", TValue(QStringLiteral(""))}});
  }
  {
    // Adds AOptionenJson to the two parameters of UebernahmeVorschau. Both names start with Ueb,
    // so the first two values are equal as well, and the third parameter and the operation name
    // make the difference.
    EXPECT_EQ(p->Uebernehmen(QStringLiteral("Ueb-0"), QStringLiteral(""), QStringLiteral("Ueb-2")),
              QStringLiteral("Uebernehmen"));
    Pruefen("BelegService", "Uebernehmen",
            {{"ABelegId", TValue(QStringLiteral("Ueb-0"))},
             {"ARegelCode", TValue(QStringLiteral(""))},
             {"AOptionenJson", TValue(QStringLiteral("Ueb-2"))}});
  }
  {
    EXPECT_EQ(p->Belegkette(QStringLiteral("Bel-0")), QStringLiteral("Belegkette"));
    Pruefen("BelegService", "Belegkette", {{"ABelegId", TValue(QStringLiteral("Bel-0"))}});
  }
  {
    // Four operation names begin with Regel. Whole names are compared, so a shortened or confused
    // one would not pass.
    EXPECT_EQ(p->Regeln(), QStringLiteral("Regeln"));
    Pruefen("BelegService", "Regeln", {});
  }
  {
    // AAktiv has the odd position 3, so false is sent, and as the last parameter it would be
    // missed by the count if it were left out.
    EXPECT_EQ(p->RegelSpeichern(QStringLiteral("Reg-0"), QStringLiteral(""), QStringLiteral("Reg-2"), false),
              QStringLiteral("RegelSpeichern"));
    Pruefen("BelegService", "RegelSpeichern",
            {{"ACode", TValue(QStringLiteral("Reg-0"))},
             {"AName", TValue(QStringLiteral(""))},
             {"ARegelJson", TValue(QStringLiteral("Reg-2"))},
             {"AAktiv", TValue(false)}});
  }
  {
    EXPECT_EQ(p->RegelVorgabe(QStringLiteral("Reg-0")), QStringLiteral("RegelVorgabe"));
    Pruefen("BelegService", "RegelVorgabe", {{"ACode", TValue(QStringLiteral("Reg-0"))}});
  }
  {
    EXPECT_EQ(p->RegelnZuruecksetzen(), QStringLiteral("RegelnZuruecksetzen"));
    Pruefen("BelegService", "RegelnZuruecksetzen", {});
  }
}

// Eighteen operations, all answering with a string. MeineAufgaben sends the only Boolean and
// Instanzen the only integer of this service.
TEST_F(ProxyWire, WorkflowService) {
  auto p = std::make_shared<TERPWorkflowServiceProxy>(FNachricht, FKanal);
  {
    // SperrService also has a Liste without parameters and with a string result. The service name
    // is what separates the two requests.
    EXPECT_EQ(p->Liste(), QStringLiteral("Liste"));
    Pruefen("WorkflowService", "Liste", {});
  }
  {
    EXPECT_EQ(p->Laden(QStringLiteral("Lad-0")), QStringLiteral("Laden"));
    Pruefen("WorkflowService", "Laden", {{"AId", TValue(QStringLiteral("Lad-0"))}});
  }
  {
    // Five strings with ACode and the closing AStatus empty. The same operation name in
    // DashboardService takes a single AJson, so the count differs too.
    EXPECT_EQ(p->Speichern(QStringLiteral("Spe-0"), QStringLiteral(""), QStringLiteral("Spe-2"),
                           QStringLiteral("Spe-3"), QStringLiteral("")),
              QStringLiteral("Speichern"));
    Pruefen("WorkflowService", "Speichern",
            {{"AId", TValue(QStringLiteral("Spe-0"))},
             {"ACode", TValue(QStringLiteral(""))},
             {"AName", TValue(QStringLiteral("Spe-2"))},
             {"ADefinitionJson", TValue(QStringLiteral("Spe-3"))},
             {"AStatus", TValue(QStringLiteral(""))}});
  }
  {
    EXPECT_EQ(p->Aktivieren(QStringLiteral("Akt-0")), QStringLiteral("Aktivieren"));
    Pruefen("WorkflowService", "Aktivieren", {{"AId", TValue(QStringLiteral("Akt-0"))}});
  }
  {
    // Aktivieren, Deaktivieren and Loeschen each send a lone AId and return a string, so a mix-up
    // shows in the sample value, the result and the operation name.
    EXPECT_EQ(p->Deaktivieren(QStringLiteral("Dea-0")), QStringLiteral("Deaktivieren"));
    Pruefen("WorkflowService", "Deaktivieren", {{"AId", TValue(QStringLiteral("Dea-0"))}});
  }
  {
    EXPECT_EQ(p->Loeschen(QStringLiteral("Loe-0")), QStringLiteral("Loeschen"));
    Pruefen("WorkflowService", "Loeschen", {{"AId", TValue(QStringLiteral("Loe-0"))}});
  }
  {
    EXPECT_EQ(p->Vorgaben(), QStringLiteral("Vorgaben"));
    Pruefen("WorkflowService", "Vorgaben", {});
  }
  {
    // The first id is named AWorkflowId here, not AId as in the blocks above; the name check makes
    // that difference count.
    EXPECT_EQ(p->Starten(QStringLiteral("Sta-0"), QStringLiteral(""), QStringLiteral("Sta-2"), QStringLiteral("Sta-3")),
              QStringLiteral("Starten"));
    Pruefen("WorkflowService", "Starten",
            {{"AWorkflowId", TValue(QStringLiteral("Sta-0"))},
             {"AModul", TValue(QStringLiteral(""))},
             {"ARecordId", TValue(QStringLiteral("Sta-2"))},
             {"AVariablen", TValue(QStringLiteral("Sta-3"))}});
  }
  {
    // ADefinitionJson takes the place that AWorkflowId has in Starten, followed by the same AModul
    // and ARecordId.
    EXPECT_EQ(p->Probelauf(QStringLiteral("Pro-0"), QStringLiteral(""), QStringLiteral("Pro-2")),
              QStringLiteral("Probelauf"));
    Pruefen("WorkflowService", "Probelauf",
            {{"ADefinitionJson", TValue(QStringLiteral("Pro-0"))},
             {"AModul", TValue(QStringLiteral(""))},
             {"ARecordId", TValue(QStringLiteral("Pro-2"))}});
  }
  {
    // AMax is 1993 at position 2, whereas Nachrichten in MailService has it at position 3 with
    // 2993: the sample depends on the position and not on the name.
    EXPECT_EQ(p->Instanzen(QStringLiteral("Ins-0"), QStringLiteral(""), 1993), QStringLiteral("Instanzen"));
    Pruefen("WorkflowService", "Instanzen",
            {{"AWorkflowId", TValue(QStringLiteral("Ins-0"))},
             {"AStatus", TValue(QStringLiteral(""))},
             {"AMax", TValue(int32_t(1993))}});
  }
  {
    EXPECT_EQ(p->Protokoll(QStringLiteral("Pro-0")), QStringLiteral("Protokoll"));
    Pruefen("WorkflowService", "Protokoll", {{"AInstanzId", TValue(QStringLiteral("Pro-0"))}});
  }
  {
    EXPECT_EQ(p->Abbrechen(QStringLiteral("Abb-0")), QStringLiteral("Abbrechen"));
    Pruefen("WorkflowService", "Abbrechen", {{"AInstanzId", TValue(QStringLiteral("Abb-0"))}});
  }
  {
    // Position 0 counts as even, so true is sent.
    EXPECT_EQ(p->MeineAufgaben(true), QStringLiteral("MeineAufgaben"));
    Pruefen("WorkflowService", "MeineAufgaben", {{"ANurOffene", TValue(true)}});
  }
  {
    EXPECT_EQ(p->OffeneAufgaben(), QStringLiteral("OffeneAufgaben"));
    Pruefen("WorkflowService", "OffeneAufgaben", {});
  }
  {
    // The empty AEntscheidung in the middle is passed on as it is; the endpoint does not judge
    // which decisions are allowed.
    EXPECT_EQ(p->Entscheiden(QStringLiteral("Ent-0"), QStringLiteral(""), QStringLiteral("Ent-2")),
              QStringLiteral("Entscheiden"));
    Pruefen("WorkflowService", "Entscheiden",
            {{"ATaskId", TValue(QStringLiteral("Ent-0"))},
             {"AEntscheidung", TValue(QStringLiteral(""))},
             {"AKommentar", TValue(QStringLiteral("Ent-2"))}});
  }
  {
    EXPECT_EQ(p->KITesten(), QStringLiteral("KITesten"));
    Pruefen("WorkflowService", "KITesten", {});
  }
  {
    EXPECT_EQ(p->KIEinstellungen(), QStringLiteral("KIEinstellungen"));
    Pruefen("WorkflowService", "KIEinstellungen", {});
  }
  {
    // The sample prefix is cut after three letters, which gives KIE. KIEinstellungen above takes
    // no parameters, so a confusion of the two would already fail on the count of 3.
    EXPECT_EQ(p->KIEinstellungenSpeichern(QStringLiteral("KIE-0"), QStringLiteral(""), QStringLiteral("KIE-2")),
              QStringLiteral("KIEinstellungenSpeichern"));
    Pruefen("WorkflowService", "KIEinstellungenSpeichern",
            {{"AEndpoint", TValue(QStringLiteral("KIE-0"))},
             {"AModell", TValue(QStringLiteral(""))},
             {"AKey", TValue(QStringLiteral("KIE-2"))}});
  }
}
