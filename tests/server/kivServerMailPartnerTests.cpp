// Links between mails and CRM partners: the rule at import and in the stock run decides alike,
// manual links check partner and contact, an unlinked mail stays unlinked, and rights, mailbox
// visibility and tenants hold on the server.
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServer.MailMime.h"
#include "kivServer.MailPartner.h"
#include "kivServer.Suchindex.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QFile>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;
using json = nlohmann::json;

namespace {

class ServerMailPartner : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    M = FInit.MandantId;
    BenutzerAnlegen(*FDb, QStringLiteral("crm"), QStringLiteral("pw-crm"), M,
                    {QStringLiteral("crm:bearbeiten"), QStringLiteral("posteingang:ansehen")});
    BenutzerAnlegen(*FDb, QStringLiteral("leser"), QStringLiteral("pw-leser"), M, {QStringLiteral("posteingang:ansehen")});
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
    ASSERT_TRUE(Anmelden(QStringLiteral("c"), QStringLiteral("crm"), QStringLiteral("pw-crm")));
    ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("leser"), QStringLiteral("pw-leser")));
    Zeile(QStringLiteral("postfaecher"), {{"id", "team"}, {"name", "Service"}, {"owner_login", "admin"}, {"visibility", "team"}});
    Zeile(QStringLiteral("postfaecher"), {{"id", "privat"}, {"name", "Admin"}, {"owner_login", "admin"}, {"visibility", "privat"}});
    // One owner per address, a shared address, a contact's address, a domain of one partner, a
    // domain of two, a deleted partner and the same address in another tenant.
    Zeile(QStringLiteral("kunden"), {{"customer_number", "K1"}, {"company", "Alpha GmbH"}, {"email", "Info@Alpha.example"}});
    Zeile(QStringLiteral("kunden"), {{"customer_number", "K2"}, {"first_name", "Gisela"}, {"name", "Geteilt"}, {"email", "team@geteilt.example"}});
    Zeile(QStringLiteral("lieferanten"), {{"supplier_number", "L1"}, {"company", "Liefer AG"}, {"email", "team@geteilt.example"}});
    Zeile(QStringLiteral("interessenten"), {{"prospect_number", "I1"}, {"company", "Beta KG"}, {"email", ""}});
    Zeile(QStringLiteral("kontaktadressen"), {{"number", "AP1"}, {"prospect_number", "I1"}, {"email", "anna@beta.example"}});
    Zeile(QStringLiteral("kontaktadressen"), {{"number", "AP2"}, {"customer_number", "K1"}, {"email", "bernd@alpha.example"}});
    Zeile(QStringLiteral("kunden"), {{"customer_number", "K9"}, {"company", "Gelöscht"}, {"email", "weg@gamma.example"}, {"is_deleted", "1"}});
    FMandantB = NeueId();
    InTransaktion(*FDb, [&] {
      FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, tenant_number, name) VALUES (?, ?, '2', 'Mandant 2')"), {FMandantB, FMandantB});
    });
    Zeile(QStringLiteral("kunden"), {{"customer_number", "B1"}, {"company", "Fremd"}, {"email", "fremd@delta.example"}}, FMandantB);
  }

  void Zeile(const QString &ATabelle, std::initializer_list<std::pair<const char *, const char *>> AWerte, QString AMandant = QString())
  {
    QString spalten = QStringLiteral("tenant_id, row_version, created_at_utc"), platz = QStringLiteral("?, 1, '2026-01-01T00:00:00Z'");
    QVariantList w{AMandant.isEmpty() ? M : AMandant};
    bool mitId = false, mitLoesch = false;
    for (const auto &[k, v] : AWerte) {
      spalten += QStringLiteral(", ") + QLatin1String(k);
      platz += QStringLiteral(", ?");
      w << QString::fromUtf8(v);
      mitId |= QLatin1String(k) == QLatin1String("id");
      mitLoesch |= QLatin1String(k) == QLatin1String("is_deleted");
    }
    if (!mitId)
      spalten += QStringLiteral(", id"), platz += QStringLiteral(", ?"), w << NeueId();
    if (!mitLoesch)
      spalten += QStringLiteral(", is_deleted"), platz += QStringLiteral(", 0");
    InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(ATabelle, spalten, platz), w); });
  }

  QString Import(const QString &AVon, const QString &APostfach = QStringLiteral("team"), const QString &AMandant = QString())
  {
    const QByteArray nr = QByteArray::number(++FNr);
    const QByteArray roh = "From: Jemand <" + AVon.toUtf8() + ">\r\nTo: service@kiverp.test\r\nSubject: Frage " + nr +
                           "\r\nMessage-ID: <m" + nr + "@kiverp.test>\r\n\r\nText\r\n";
    return InTransaktion(*FDb, [&] {
      return MailImportieren(*FDb, AMandant.isEmpty() ? M : AMandant, APostfach, roh, FJetzt, QStringLiteral("imap")).Id;
    });
  }

  // partner_type|partner_number|contact_number|assigned_how|partner_name of a mail.
  QString Link(const QString &AMail)
  {
    return FDb
        ->Wert(QStringLiteral("SELECT coalesce(partner_type, '') || '|' || coalesce(partner_number, '') || '|' || coalesce(contact_number, '')"
                              " || '|' || coalesce(assigned_how, '') || '|' || coalesce(partner_name, '') FROM posteingang WHERE id = ?"),
               {AMail})
        .value_or(QStringLiteral("?"));
  }

  json Crm(const QString &AClient, const char *AOp, std::vector<TParameter> AP)
  {
    return json::parse(Text(AClient, "CRMService", AOp, std::move(AP)).toStdString());
  }

  QString M, FMandantB;
  int FNr = 0;
};

// The rule at import and the stock run give the same link for every sender of the table.
TEST_F(ServerMailPartner, ImportUndBestandEntscheidenGleich)
{
  const struct {
    const char *Von, *Link;
  } faelle[] = {
      {"info@alpha.example", "K|K1||adresse|Alpha GmbH"},          // one owner, case folded
      {"  INFO@ALPHA.EXAMPLE ", "K|K1||adresse|Alpha GmbH"},       // case and blanks
      {"bernd@alpha.example", "K|K1|AP2|adresse|Alpha GmbH"},      // a contact person's address
      {"anna@beta.example", "I|I1|AP1|adresse|Beta KG"},           // a prospect's contact
      {"neu@alpha.example", "K|K1||domain|Alpha GmbH"},            // the domain of one partner
      {"jemand@beta.example", "I|I1||domain|Beta KG"},             // a domain known only by a contact
      {"team@geteilt.example", "||||"},                            // two owners, domain of two
      {"x@geteilt.example", "||||"},                               // domain of two partners
      {"weg@gamma.example", "||||"},                               // a deleted partner owns nothing
      {"fremd@delta.example", "||||"},                             // another tenant's partner
      {"ohne-domain", "||||"},                                     // no address at all
      {"", "||||"},
  };
  QStringList ids;
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Von);
    ids << Import(QString::fromUtf8(f.Von));
    ASSERT_FALSE(ids.back().isEmpty());
    EXPECT_EQ(Link(ids.back()), QString::fromUtf8(f.Link));
  }
  // The same mails unlinked the way old rows are (never touched): the stock run links them alike.
  InTransaktion(*FDb, [&] {
    FDb->Exec(QStringLiteral("UPDATE posteingang SET partner_type = NULL, partner_number = NULL, partner_name = NULL, contact_number = NULL,"
                             " assigned_how = NULL WHERE tenant_id = ?"),
              {M});
  });
  const json b = Crm(QStringLiteral("c"), "MailsZuordnenBestand", {});
  EXPECT_EQ(b["geprueft"].get<int>(), int(std::size(faelle)));
  EXPECT_EQ(b["zugeordnet"].get<int>(), 6);
  for (int i = 0; i < ids.size(); ++i)
    EXPECT_EQ(Link(ids[i]), QString::fromUtf8(faelle[i].Link)) << faelle[i].Von;

  // A mail of a ticket goes to the ticket's partner before its sender's.
  Zeile(QStringLiteral("ticket"), {{"id", "t1"}, {"ticket_number", "T-1"}, {"supplier_number", "L1"}});
  const QString zumTicket = Import(QStringLiteral("info@alpha.example"));
  InTransaktion(*FDb, [&] {
    FDb->Exec(QStringLiteral("UPDATE posteingang SET partner_number = '', assigned_how = '', ticket_id = 't1' WHERE id = ?"), {zumTicket});
  });
  Crm(QStringLiteral("c"), "MailsZuordnenBestand", {});
  EXPECT_EQ(Link(zumTicket), QStringLiteral("L|L1||ticket|Liefer AG"));
}

TEST_F(ServerMailPartner, ManuellMitUndOhneKontakt)
{
  const QString mail = Import(QStringLiteral("x@geteilt.example"));
  const json k = Crm(QStringLiteral("c"), "MailZuordnen", {S("AMailId", mail), S("ATyp", QStringLiteral("k")), S("ANummer", QStringLiteral("K2")),
                                                            S("AKontakt", QString())});
  EXPECT_EQ(k, json({{"partnerType", "K"}, {"partnerNumber", "K2"}, {"partnerName", "Gisela Geteilt"}}));
  EXPECT_EQ(Link(mail), QStringLiteral("K|K2||manuell|Gisela Geteilt"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT assigned_by || ' ' || assigned_at_utc FROM posteingang WHERE id = ?"), {mail}).value_or(QString()),
            QStringLiteral("crm 2023-11-14T22:13:20.000Z"));

  Crm(QStringLiteral("c"), "MailZuordnen", {S("AMailId", mail), S("ATyp", QStringLiteral("I")), S("ANummer", QStringLiteral("I1")),
                                            S("AKontakt", QStringLiteral("AP1"))});
  EXPECT_EQ(Link(mail), QStringLiteral("I|I1|AP1|manuell|Beta KG"));

  // Refused, and the link stays as it was: a contact of another partner, unknown or deleted
  // partners, another tenant's partner, an unknown type, an unknown mail.
  const struct {
    const char *Typ, *Nummer, *Kontakt, *Mail;
  } falsch[] = {{"K", "K1", "AP1", nullptr}, {"I", "I1", "AP2", nullptr}, {"K", "K1", "AP99", nullptr}, {"K", "K404", "", nullptr},
                {"K", "K9", "", nullptr},    {"K", "B1", "", nullptr},    {"X", "K1", "", nullptr},    {"K", "K1", "", "gibt-es-nicht"},
                {"K", "K1' OR '1'='1", "", nullptr}};
  for (const auto &f : falsch) {
    SCOPED_TRACE(std::string(f.Typ) + f.Nummer + "/" + f.Kontakt);
    EXPECT_EQ(Fehler(QStringLiteral("c"), "CRMService", "MailZuordnen",
                     {S("AMailId", f.Mail ? QString::fromUtf8(f.Mail) : mail), S("ATyp", QLatin1String(f.Typ)), S("ANummer", QString::fromUtf8(f.Nummer)),
                      S("AKontakt", QLatin1String(f.Kontakt))})
                  .first,
              QStringLiteral("EERPUngueltigeAnfrage"));
    EXPECT_EQ(Link(mail), QStringLiteral("I|I1|AP1|manuell|Beta KG"));
  }
}

// 21.105: the automatic rule leaves a mail alone that a user unlinked, in the stock run and when
// the same message arrives again.
TEST_F(ServerMailPartner, GeloesteMailBleibtGeloest)
{
  const QString mail = Import(QStringLiteral("info@alpha.example"));
  ASSERT_EQ(Link(mail), QStringLiteral("K|K1||adresse|Alpha GmbH"));
  EXPECT_EQ(Crm(QStringLiteral("c"), "MailZuordnungLoesen", {S("AMailId", mail)}),
            json({{"partnerType", ""}, {"partnerNumber", ""}, {"partnerName", ""}}));
  EXPECT_EQ(Link(mail), QStringLiteral("|||geloest|"));
  const json b = Crm(QStringLiteral("c"), "MailsZuordnenBestand", {});
  EXPECT_EQ(b["zugeordnet"].get<int>(), 0);
  EXPECT_EQ(b["geprueft"].get<int>(), 0);
  EXPECT_EQ(Link(mail), QStringLiteral("|||geloest|"));
  // The same source again is the known message: nothing new, nothing relinked.
  const QByteArray roh = FDb->Wert(QStringLiteral("SELECT CAST(raw AS TEXT) FROM kiv_mail_roh WHERE mail_id = ?"), {mail}).value_or(QString()).toUtf8();
  const TMailImport wieder = InTransaktion(*FDb, [&] { return MailImportieren(*FDb, M, QStringLiteral("team"), roh, FJetzt, QStringLiteral("imap")); });
  EXPECT_TRUE(wieder.Doppelt);
  EXPECT_EQ(Link(mail), QStringLiteral("|||geloest|"));
  // A user may link it by hand again.
  Crm(QStringLiteral("c"), "MailZuordnen", {S("AMailId", mail), S("ATyp", QStringLiteral("K")), S("ANummer", QStringLiteral("K1")), S("AKontakt", QString())});
  EXPECT_EQ(Link(mail), QStringLiteral("K|K1||manuell|Alpha GmbH"));
}

TEST_F(ServerMailPartner, RechteSichtbarkeitUndMandanten)
{
  const QString team = Import(QStringLiteral("info@alpha.example"));
  const QString privat = Import(QStringLiteral("info@alpha.example"), QStringLiteral("privat"));
  const QString fremd = Import(QStringLiteral("fremd@delta.example"), QString(), FMandantB);
  ASSERT_EQ(Link(fremd), QStringLiteral("K|B1||adresse|Fremd"));
  const auto zuordnen = [&](const QString &AClient, const QString &AMail) {
    return Fehler(AClient, "CRMService", "MailZuordnen",
                  {S("AMailId", AMail), S("ATyp", QStringLiteral("K")), S("ANummer", QStringLiteral("K2")), S("AKontakt", QString())})
        .first;
  };
  // Without crm:bearbeiten: refused, in both operations and the stock run.
  EXPECT_EQ(zuordnen(QStringLiteral("l"), team), QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler(QStringLiteral("l"), "CRMService", "MailZuordnungLoesen", {S("AMailId", team)}).first, QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler(QStringLiteral("l"), "CRMService", "MailsZuordnenBestand", {}).first, QStringLiteral("EERPKeineBerechtigung"));
  // Another user's private mailbox and another tenant's mail are as good as gone.
  EXPECT_EQ(zuordnen(QStringLiteral("c"), privat), QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Fehler(QStringLiteral("c"), "CRMService", "MailZuordnungLoesen", {S("AMailId", privat)}).first, QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(zuordnen(QStringLiteral("c"), fremd), QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(zuordnen(QStringLiteral("a"), fremd), QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Link(privat), QStringLiteral("K|K1||adresse|Alpha GmbH"));
  EXPECT_EQ(Link(fremd), QStringLiteral("K|B1||adresse|Fremd"));
  EXPECT_EQ(zuordnen(QStringLiteral("a"), privat), QString());
  EXPECT_EQ(zuordnen(QStringLiteral("c"), team), QString());
}

// The stock run takes at most its batch and the next run goes on after it, so unmatched mails at
// the front never block the rest; after the end it starts over.
TEST_F(ServerMailPartner, BestandGehtUeberMehrereLaeufeWeiter)
{
  QStringList ohne, mit;
  for (int i = 0; i < 5; ++i)
    ohne << Import(QStringLiteral("n%1@nirgends.example").arg(i));
  for (int i = 0; i < 3; ++i)
    mit << Import(QStringLiteral("info@alpha.example"));
  InTransaktion(*FDb, [&] { FDb->Exec(QStringLiteral("UPDATE posteingang SET partner_number = '', assigned_how = ''")); });
  int geprueft = 0, zugeordnet = 0;
  for (int lauf = 0; lauf < 3; ++lauf) {
    const TMailPartnerLauf l = InTransaktion(*FDb, [&] { return MailPartnerBestand(*FDb, M, QStringLiteral("2026-01-01T00:00:00Z"), QStringLiteral("t"), 3); });
    EXPECT_EQ(l.Geprueft, 3);
    geprueft += l.Geprueft;
    zugeordnet += l.Zugeordnet;
  }
  EXPECT_EQ(geprueft, 9); // the 8 mails and, starting over, the first unmatched one again
  EXPECT_EQ(zugeordnet, 3);
  for (const QString &id : mit)
    EXPECT_EQ(Link(id), QStringLiteral("K|K1||adresse|Alpha GmbH"));
}

// A message the chain fuzzer found: a sender name of broken Base64 and a long list of
// recipients; its compact view must still be one JSON object.
// The stock run writes its links in one go with the search index's per-row trigger off and the
// index texts rewritten afterwards: the global search then finds the mails by their partner, the
// index equals one rebuilt from scratch, and later single changes reach the index again.
TEST_F(ServerMailPartner, SucheFindetMailsNachDemBestandslaufUeberIhrenPartner)
{
  QStringList omega;
  for (int i = 0; i < 3; ++i)
    omega << Import(QStringLiteral("post@omega.example"));
  const QString fremd = Import(QStringLiteral("x@nirgends.example"));
  const auto suche = [&](const QString &AText) {
    const json j = json::parse(Text(QStringLiteral("a"), "SucheService", "Volltext", {S("AText", AText), S("AModul", QStringLiteral("posteingang")), I("ALimit", 50)})
                                   .toStdString());
    std::set<std::string> ids;
    for (const auto &t : j["treffer"])
      ids.insert(t["id"].get<std::string>());
    return ids;
  };
  const auto index = [&] {
    std::map<std::string, std::string> r;
    auto q = FDb->Abfrage(QStringLiteral("SELECT i.satz_id, t.text FROM kiv_suchindex i JOIN kiv_suchtext t ON t.rowid = i.rowid WHERE i.modul = 'posteingang'"));
    while (q->Next())
      r[q->Text(0).toStdString()] = q->Text(1).toStdString();
    return r;
  };
  // The partner appears after the mails came in.
  Zeile(QStringLiteral("kunden"), {{"customer_number", "K7"}, {"company", "Omega Werkzeugbau"}, {"email", "post@omega.example"}});
  EXPECT_TRUE(suche(QStringLiteral("Omega Werkzeugbau")).empty());
  const json b = Crm(QStringLiteral("c"), "MailsZuordnenBestand", {});
  EXPECT_EQ(b["zugeordnet"].get<int>(), 3);
  const std::set<std::string> alle{omega[0].toStdString(), omega[1].toStdString(), omega[2].toStdString()};
  EXPECT_EQ(suche(QStringLiteral("Omega Werkzeugbau")), alle);
  EXPECT_EQ(suche(QStringLiteral("K7")), alle);
  const std::map<std::string, std::string> nachLauf = index();
  EXPECT_EQ(nachLauf.size(), 4u);
  EXPECT_EQ(Link(fremd), QStringLiteral("||||"));
  EXPECT_NE(nachLauf.at(omega[0].toStdString()).find("Omega Werkzeugbau"), std::string::npos);
  InTransaktion(*FDb, [&] {
    FDb->Exec(QStringLiteral("DELETE FROM kiv_meta WHERE key = 'suchindex'"));
    SuchindexAnlegen(*FDb);
  });
  EXPECT_EQ(index(), nachLauf);
  // The triggers run again: unlinking one mail takes it out of the partner's hits.
  Crm(QStringLiteral("c"), "MailZuordnungLoesen", {S("AMailId", omega[1])});
  EXPECT_EQ(suche(QStringLiteral("Omega Werkzeugbau")), (std::set<std::string>{omega[0].toStdString(), omega[2].toStdString()}));
}

// A mutated mail found by fuzzing the whole chain: the sender's name is broken Base64 that decodes
// to a backslash among other bytes. The compact view stays JSON, and a reply built from it, as the
// ticket acknowledgement builds one, reads back with its one recipient: the recipients' display
// text must stay readable as addresses (it once kept the backslash escaped but unquoted).
TEST_F(ServerMailPartner, KompaktBleibtJsonBeiKaputtemNamen)
{
  QFile datei(QString(KIV_MAIL_FIXTURES) + QStringLiteral("/fund-name-mit-rueckstrich.eml"));
  ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
  const QByteArray roh = datei.readAll();
  // The sender is a customer, so the import links the mail.
  Zeile(QStringLiteral("kunden"), {{"customer_number", "KZ"}, {"company", "Zoë"}, {"email", "zoe@latin.example"}});
  const QString id = InTransaktion(*FDb, [&] { return MailImportieren(*FDb, M, QStringLiteral("team"), roh, FJetzt, QStringLiteral("imap")).Id; });
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(Link(id), QStringLiteral("K|KZ||adresse|Zoë"));
  const auto antwort = Rufen(QStringLiteral("a"), "MailService", "NachrichtKompakt", {S("AMailId", id)});
  const QString text = antwort.ReadString(QStringLiteral("Result"));
  const json k = json::parse(text.toStdString(), nullptr, false);
  ASSERT_TRUE(k.is_object()) << text.toStdString();
  const QString name = QString::fromStdString(k.value("fromName", std::string())), adresse = QString::fromStdString(k.value("fromAddress", std::string()));
  ASSERT_TRUE(name.contains(QLatin1Char('\\'))) << name.toStdString();
  EXPECT_EQ(adresse, QStringLiteral("zoe@latin.example"));

  TMailAntwort m;
  m.VonName = QStringLiteral("Kundendienst");
  m.VonAdresse = QStringLiteral("service@kiverp.example");
  m.AnName = name;
  m.AnAdresse = adresse;
  m.Betreff = QStringLiteral("Re: ") + QString::fromStdString(k.value("subject", std::string()));
  m.Text = QStringLiteral("Danke");
  m.Html = QStringLiteral("<p>Danke</p>");
  m.MessageId = QStringLiteral("antwort@kiverp.example");
  m.DatumMs = FJetzt;
  const TMailGelesen r = MailLesen(MailAntwortBauen(m));
  EXPECT_EQ(MailEinzelAdresse(r.An), QStringLiteral("zoe@latin.example")) << r.An.toStdString();
  // The stored recipients of the mail read back as the eight addresses GMime finds in its header.
  const QString an = QString::fromStdString(k.value("to", std::string()));
  const TMailGelesen wieder = MailLesen("From: x@kiverp.test\r\nTo: " + an.toUtf8() + "\r\n\r\n");
  EXPECT_EQ(wieder.An, an);
  EXPECT_EQ(an.count(QLatin1Char('@')), 8) << an.toStdString();
}

} // namespace
