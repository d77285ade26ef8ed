// CRM links from mail: the presets of activities and opportunities, what the mail uses of the
// CRM's services, and the binding with a real mail view against a real kivERPServer (partners in
// its tables, mails through its own import): chip and menu states, assigning through the real
// partner search, removing a link, new records, rights checked by the server again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.MailView.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmPartnerWahl.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"
#include "mail/uERPMailBindung.h"
#include "mask/uERPSuchDialog.h"
#include "platform/rtl/DateUtils.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "shell/uERPHintergrund.h"
#include "workspace/uERPDatensatzDialog.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "../common/kivModal.h"

using namespace kivMail;

namespace {

QJsonObject CrmTestObjekt(const char *AJson)
{
  return QJsonDocument::fromJson(QByteArray(AJson)).object();
}

QString CrmTestWert(const QStringList &AFelder, const QStringList &AWerte, const char *AFeld)
{
  const int i = AFelder.indexOf(QLatin1String(AFeld));
  return i >= 0 ? AWerte.value(i) : QStringLiteral("<fehlt>");
}

bool CrmTestWarten(const std::function<bool()> &ABis, int AMs = 15000)
{
  QElapsedTimer t;
  t.start();
  while (!ABis()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

} // namespace

// What the mail takes of the CRM: the type names, the UTC text form, the chosen row's parts.
TEST(MailCrmVertrag, WasDieMailVomCrmNutzt)
{
  EXPECT_EQ(ERPCrmPartnerArtName(QStringLiteral("K")), ERPText(QStringLiteral("Kunde")));
  EXPECT_EQ(ERPCrmPartnerArtName(QStringLiteral("I")), ERPText(QStringLiteral("Interessent")));
  EXPECT_EQ(ERPCrmPartnerArtName(QStringLiteral("L")), ERPText(QStringLiteral("Lieferant")));
  // The presets' *_utc texts have the CRM writer's form.
  const TDateTime lokal = EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(ERPCrmUtcText(lokal)).hasMatch());
  QStringList f, w;
  ERPMailAktivitaetVorgaben(CrmTestObjekt(R"({"receivedAt":"2026-03-04T05:06:07Z"})"), {}, {}, 0, {}, f, w);
  EXPECT_EQ(CrmTestWert(f, w, "start_utc"), ERPCrmUtcText(UtcToLocal(EncodeDateTime(2026, 3, 4, 5, 6, 7, 0))));
  // The partner search answers type, number, contact and the name shown.
  QString typ, nummer, kontakt, name;
  ASSERT_TRUE(ERPCrmPartnerWahlLesen({"c", "", "K|K1|AP2", "Alpha GmbH"}, typ, nummer, kontakt, name));
  EXPECT_EQ(QStringList({typ, nummer, kontakt, name}), (QStringList{"K", "K1", "AP2", "Alpha GmbH"}));
  // The hook the record dialogs of new records go through exists and starts empty.
  EXPECT_FALSE(bool(ERPCrmNeuDialogHook));
}

// The preset tables of a new activity and a new opportunity, case by case.
TEST(MailCrmVorgaben, AktivitaetUndChance)
{
  const TDateTime jetzt = EncodeDateTime(2026, 12, 16, 23, 30, 0, 0);
  const QString lang600 = QString(600, QLatin1Char('x'));
  // A subject with an emoji across the 500th/300th unit: the cut never leaves half a pair.
  const QString emoji = QString(299, QLatin1Char('a')) + QString::fromUtf8("😀") + QString(300, QLatin1Char('b'));
  struct {
    const char *Name;
    QJsonObject Mail;
    QString ZeilenTyp, ZeilenNummer;
    // expected: activity subject, opportunity title, start_utc, partner type|number|contact
    QString Betreff, Titel, Start, Partner;
  } faelle[] = {
      {"voll", CrmTestObjekt(R"({"subject":"Angebot","receivedAt":"2026-12-01T08:15:00Z","partnerType":"K","partnerNumber":"K1",
                                 "contactNumber":"AP2","fromName":" Anna ","fromAddress":"a@alpha.example","bodyText":"  Hallo  "})"),
       {}, {}, "Angebot", "Angebot", "2026-12-01T08:15:00Z", "K|K1|AP2"},
      {"ohne receivedAt", CrmTestObjekt(R"({"subject":"x"})"), {}, {}, "x", "x", "2026-12-16T23:30:00Z", "<fehlt>|<fehlt>|<fehlt>"},
      {"receivedAt kein Text", CrmTestObjekt(R"({"subject":"x","receivedAt":17})"), {}, {}, "x", "x", "2026-12-16T23:30:00Z",
       "<fehlt>|<fehlt>|<fehlt>"},
      {"ohne Betreff", CrmTestObjekt(R"({"subject":""})"), {}, {}, ERPText(QStringLiteral("(ohne Betreff)")),
       ERPText(QStringLiteral("(ohne Betreff)")), "2026-12-16T23:30:00Z", "<fehlt>|<fehlt>|<fehlt>"},
      {"600 Zeichen", QJsonObject{{"subject", lang600}}, {}, {}, QString(500, QLatin1Char('x')), QString(300, QLatin1Char('x')),
       "2026-12-16T23:30:00Z", "<fehlt>|<fehlt>|<fehlt>"},
      {"Emoji an der Schnittstelle", QJsonObject{{"subject", emoji}}, {}, {}, emoji.left(500), emoji.left(299), "2026-12-16T23:30:00Z",
       "<fehlt>|<fehlt>|<fehlt>"},
      {"Partner aus der Zeile", CrmTestObjekt(R"({"subject":"x","contactNumber":"AP1"})"), "I", "I1", "x", "x", "2026-12-16T23:30:00Z",
       "I|I1|AP1"},
      {"Objekt vor Zeile", CrmTestObjekt(R"({"subject":"x","partnerType":"L","partnerNumber":"L1"})"), "I", "I1", "x", "x",
       "2026-12-16T23:30:00Z", "L|L1|<fehlt>"},
      {"Kontakt ohne Partner", CrmTestObjekt(R"({"subject":"x","contactNumber":"AP1"})"), {}, {}, "x", "x", "2026-12-16T23:30:00Z",
       "<fehlt>|<fehlt>|<fehlt>"},
      {"Nummer falschen Typs", CrmTestObjekt(R"({"subject":"x","partnerType":"K","partnerNumber":7,"contactNumber":5})"), {}, {}, "x",
       "x", "2026-12-16T23:30:00Z", "<fehlt>|<fehlt>|<fehlt>"},
  };
  for (const auto &c : faelle) {
    SCOPED_TRACE(c.Name);
    QStringList f, w;
    ERPMailAktivitaetVorgaben(c.Mail, c.ZeilenTyp, c.ZeilenNummer, jetzt, QStringLiteral("anna"), f, w);
    EXPECT_EQ(f.size(), w.size());
    EXPECT_EQ(f.mid(0, 8), (QStringList{"kind", "subject", "direction", "owner_login", "start_utc", "done", "done_at_utc", "description"}));
    EXPECT_EQ(CrmTestWert(f, w, "kind"), QStringLiteral("email"));
    EXPECT_EQ(CrmTestWert(f, w, "subject"), c.Betreff);
    EXPECT_EQ(CrmTestWert(f, w, "direction"), QStringLiteral("ein"));
    EXPECT_EQ(CrmTestWert(f, w, "owner_login"), QStringLiteral("anna"));
    EXPECT_EQ(CrmTestWert(f, w, "start_utc"), c.Start);
    EXPECT_EQ(CrmTestWert(f, w, "done"), QStringLiteral("1"));
    EXPECT_EQ(CrmTestWert(f, w, "done_at_utc"), QStringLiteral("2026-12-16T23:30:00Z"));
    const QString partner = CrmTestWert(f, w, "partner_type") + QLatin1Char('|') + CrmTestWert(f, w, "partner_number") +
                            QLatin1Char('|') + CrmTestWert(f, w, "contact_number");
    EXPECT_EQ(partner, c.Partner);

    QStringList cf, cw;
    ERPMailChanceVorgaben(c.Mail, c.ZeilenTyp, c.ZeilenNummer, QStringLiteral("anna"), cf, cw);
    EXPECT_EQ(cf.mid(0, 5), (QStringList{"title", "owner_login", "status", "source", "description"}));
    EXPECT_EQ(CrmTestWert(cf, cw, "title"), c.Titel);
    EXPECT_EQ(CrmTestWert(cf, cw, "status"), QStringLiteral("offen"));
    EXPECT_EQ(CrmTestWert(cf, cw, "source"), ERPText(QStringLiteral("E-Mail")));
    EXPECT_EQ(CrmTestWert(cf, cw, "partner_type") + QLatin1Char('|') + CrmTestWert(cf, cw, "partner_number") + QLatin1Char('|') +
                  CrmTestWert(cf, cw, "contact_number"),
              c.Partner);
  }
  // The description: sender line, an empty line, the trimmed body cut to 2000.
  QStringList f, w;
  ERPMailAktivitaetVorgaben(CrmTestObjekt(R"({"fromName":" Anna ","fromAddress":"a@alpha.example","bodyText":"  Hallo  "})"), {}, {}, jetzt,
                            {}, f, w);
  EXPECT_EQ(CrmTestWert(f, w, "description"), QStringLiteral("E-Mail von Anna <a@alpha.example>\r\n\r\nHallo"));
  QJsonObject lang{{"bodyText", QStringLiteral("  ") + QString(2500, QLatin1Char('y'))}};
  ERPMailChanceVorgaben(lang, {}, {}, {}, f, w);
  EXPECT_EQ(CrmTestWert(f, w, "description"), QString(2000, QLatin1Char('y')));
}

// ---------------------------------------------------------------------------------------------
// Against the server

class MailCrmPeer : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    InitializeUERPModulFrame();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::MailSchemaAnlegen(db);
    FMandant = db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    ASSERT_FALSE(FMandant.isEmpty());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("ohnecrm"), QStringLiteral("pw-ohnecrm"), FMandant,
                                   {QStringLiteral("posteingang:ansehen"), QStringLiteral("crm:ansehen")});
    Zeile(db, QStringLiteral("postfaecher"), {{"id", "team"}, {"name", "Service"}, {"owner_login", "admin"}, {"visibility", "team"},
                                              {"enabled", "1"}});
    Zeile(db, QStringLiteral("kunden"), {{"customer_number", "K1"}, {"company", "Alpha GmbH"}, {"email", "info@alpha.example"}});
    Zeile(db, QStringLiteral("interessenten"), {{"prospect_number", "I1"}, {"company", "Beta KG"}});
    Zeile(db, QStringLiteral("kunden"), {{"customer_number", "K7"}, {"company", "Verschwindet AG"}});
    // Alpha's mail is linked at import; the other sender is nobody's.
    FAlpha = Import(db, "info@alpha.example", "Angebot Alpha");
    FFremd = Import(db, "wer@nirgends.example", "Frage ohne Partner");
    FTicket = Import(db, "info@alpha.example", "Schon ein Ticket");
    db.Exec(QStringLiteral("UPDATE posteingang SET status = 'ticket' WHERE id = ?"), {FTicket});
    FServer->ClientAnbinden();
    AlsAdmin();
  }
  static void TearDownTestSuite()
  {
    CrmTestWarten([] { return !HintergrundLaeuft(); });
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    kivTest::TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  static void AlsAdmin()
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  }
  static void Zeile(kivServer::TDatenbank &ADb, const QString &ATabelle,
                    std::initializer_list<std::pair<const char *, const char *>> AWerte)
  {
    QString spalten = QStringLiteral("id, tenant_id, row_version, is_deleted, created_at_utc"), platz = QStringLiteral("?, ?, 1, 0, '2026-01-01T00:00:00Z'");
    QVariantList w{kivServer::NeueId(), FMandant};
    for (const auto &[k, v] : AWerte) {
      if (QLatin1String(k) == QLatin1String("id")) {
        w[0] = QString::fromUtf8(v);
        continue;
      }
      spalten += QStringLiteral(", ") + QLatin1String(k);
      platz += QStringLiteral(", ?");
      w << QString::fromUtf8(v);
    }
    kivServer::InTransaktion(ADb, [&] { ADb.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(ATabelle, spalten, platz), w); });
  }
  static QString Import(kivServer::TDatenbank &ADb, const char *AVon, const char *ABetreff)
  {
    static int nr = 0;
    const QByteArray n = QByteArray::number(++nr);
    const QByteArray roh = "From: Kunde <" + QByteArray(AVon) + ">\r\nTo: service@kiverp.test\r\nSubject: " + ABetreff +
                           "\r\nDate: Mon, 14 Dec 2026 09:30:00 +0000\r\nMessage-ID: <crm" + n + "@kiverp.test>\r\n\r\nBitte um Antwort.\r\n";
    return kivServer::InTransaktion(ADb, [&] {
      return kivServer::MailImportieren(ADb, FMandant, QStringLiteral("team"), roh, 1765704600000, QStringLiteral("test")).Id;
    });
  }
  static QString DbWert(const QString &ASql, const QVariantList &AWerte)
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }
  static QString Link(const QString &AMail)
  {
    return DbWert(QStringLiteral("SELECT coalesce(partner_type, '') || '|' || coalesce(partner_number, '') FROM posteingang WHERE id = ?"),
                  {AMail});
  }

  void SetUp() override
  {
    ASSERT_TRUE(FServer && FServer->Laeuft()) << (FServer ? FServer->Fehler().toStdString() : std::string());
    MailKompaktCacheLeeren();
    ERPCrmPartnerCacheLeeren();
    LesenNachSekundenSetzen(0);
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Dialoge << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
    FView = std::make_unique<TKivERPMailView>();
    FView->resize(1100, 700);
    FBindung = std::make_unique<TERPMailBindung>(nullptr, FView.get());
    FBindung->SetKontoId(QStringLiteral("team"));
    FBindung->OnHinweis = [this](QObject *, const QString &A) { Hinweise << A; };
    FBindung->SetPartnerAnzeigen(true);
    FBindung->Laden();
    ASSERT_TRUE(CrmTestWarten([this] { return FView->Count() >= 3 && !HintergrundLaeuft(); }));
  }
  void TearDown() override
  {
    CrmTestWarten([] { return !HintergrundLaeuft(); });
    if (FBindung && FBindung->Menu())
      FBindung->Menu()->hide();
    if (FBindung && FBindung->PartnerMenu())
      FBindung->PartnerMenu()->hide();
    FBindung.reset();
    FView.reset();
    ERPDialogProtokoll = nullptr;
    ERPFrageAntwort = nullptr;
    ERPCrmNeuDialogHook = nullptr;
    ERPCrmPartnerakteHook = nullptr;
    ERPSuchDialogGeoeffnet = nullptr;
  }
  // Shows the mail in the reading pane.
  void Zeigen(const QString &AId)
  {
    FBindung->MailAnzeigen(AId);
    ASSERT_TRUE(CrmTestWarten([&] { return FView->KopfDaten().Id == AId && !HintergrundLaeuft(); })) << AId.toStdString();
  }
  // The CRM items of a menu as "caption:enabled" (the menu is closed again).
  QStringList Zustand(bool APartnerMenue)
  {
    QStringList r;
    for (int i = 0; i < 5; ++i) {
      QAction *a = APartnerMenue ? FBindung->PartnerMenuEintrag(i) : FBindung->CrmMenuEintrag(i);
      r << (a ? a->text() + (a->isEnabled() ? QStringLiteral(":an") : QStringLiteral(":aus")) : QStringLiteral("-"));
    }
    return r;
  }

  std::unique_ptr<TKivERPMailView> FView;
  std::unique_ptr<TERPMailBindung> FBindung;
  QStringList Hinweise, Dialoge;
  static inline kivTest::TKivServer *FServer = nullptr;
  static inline QString FMandant, FAlpha, FFremd, FTicket;
};

// Chip and menus with and without a partner, the chip's clicks, and switching the CRM part off.
TEST_F(MailCrmPeer, ChipUndMenuesMitUndOhnePartner)
{
  EXPECT_EQ(Link(FAlpha), QStringLiteral("K|K1"));
  EXPECT_EQ(Link(FFremd), QStringLiteral("|"));
  const QStringList mit{"Partnerakte öffnen:an", "Anderen Partner zuordnen ...:an", "Zuordnung lösen:an",
                        "Aktivität aus E-Mail ...:an", "Chance aus E-Mail ...:an"};
  const QStringList ohne{"Partnerakte öffnen:aus", "Partner zuordnen ...:an", "Zuordnung lösen:aus", "Aktivität aus E-Mail ...:an",
                         "Chance aus E-Mail ...:an"};
  // The context menu on list rows (not shown): states from the rows.
  FBindung->KontextMenueZeigen(FAlpha, QPointF(10, 10));
  EXPECT_EQ(Zustand(false), mit);
  EXPECT_EQ(FBindung->MenuMailId(), FAlpha);
  FBindung->Menu()->hide();
  FBindung->KontextMenueZeigen(FFremd, QPointF(10, 10));
  EXPECT_EQ(Zustand(false), ohne);
  FBindung->Menu()->hide();

  // The chip of a mail without partner: a plain left click opens the menu, not a partner file.
  QStringList akten;
  ERPCrmPartnerakteHook = [&](const QString &ATyp, const QString &ANummer) { akten << ATyp + QLatin1Char('|') + ANummer; };
  Zeigen(FFremd);
  QTest::mouseClick(FView->Chip(), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(CrmTestWarten([&] { return FBindung->PartnerMenu()->isVisible(); }));
  EXPECT_EQ(Zustand(true), ohne);
  EXPECT_TRUE(akten.isEmpty());
  FBindung->PartnerMenu()->hide();

  // With a partner the left click opens the partner file, a right click the menu.
  Zeigen(FAlpha);
  EXPECT_EQ(FView->KopfDaten().PartnerName, QStringLiteral("Alpha GmbH"));
  QTest::mouseClick(FView->Chip(), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(CrmTestWarten([&] { return !akten.isEmpty(); }));
  EXPECT_EQ(akten, QStringList{"K|K1"});
  QTest::mouseClick(FView->Chip(), Qt::RightButton, {}, QPoint(3, 3));
  ASSERT_TRUE(CrmTestWarten([&] { return FBindung->PartnerMenu()->isVisible(); }));
  EXPECT_EQ(Zustand(true), mit);
  FBindung->PartnerMenu()->hide();

  // Off: the CRM items are hidden and the chip no longer reaches the binding.
  FBindung->SetPartnerAnzeigen(false);
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(FBindung->CrmMenuEintrag(i)->isVisible()) << i;
  EXPECT_FALSE(bool(FBindung->View()->OnPartner));
  FBindung->SetPartnerAnzeigen(true);
  EXPECT_TRUE(FBindung->CrmMenuEintrag(0)->isVisible());
  EXPECT_TRUE(bool(FBindung->View()->OnPartner));

  // The partner file of a mail without partner is a hint, not a call.
  FBindung->PartnerakteOeffnen(FFremd);
  EXPECT_EQ(Hinweise.value(Hinweise.size() - 1), QStringLiteral("Diese E-Mail ist keinem Partner zugeordnet."));
  EXPECT_EQ(akten.size(), 1);
}

// Assigning through the real partner search, then removing the link: row, header, the server's
// table and the delete flag follow; a partner gone meanwhile is the server's refusal.
TEST_F(MailCrmPeer, ZuordnenUndLoesenUeberDenServer)
{
  Zeigen(FFremd);
  QString suchvorgabe;
  const auto waehle = [&](const QString &AWert) {
    ERPSuchDialogGeoeffnet = [&suchvorgabe, AWert](TERPSuchDialog *d) {
      QTimer::singleShot(0, d, [&suchvorgabe, AWert, d] {
        suchvorgabe = d->Edit()->text();
        d->Edit()->clear();
        d->Filtern();
        for (int i = 0; i < d->Gefiltert().size(); ++i)
          if (d->Zeilen()[d->Gefiltert()[i]].Wert == AWert) {
            d->Grid()->selectRow(i);
            d->Uebernehmen();
            return;
          }
        d->reject();
      });
    };
  };
  waehle(QStringLiteral("I|I1"));
  FBindung->PartnerZuordnen(QString());
  EXPECT_EQ(suchvorgabe, QString());
  EXPECT_EQ(Link(FFremd), QStringLiteral("I|I1"));
  EXPECT_EQ(FView->KopfDaten().PartnerName, QStringLiteral("Beta KG"));
  EXPECT_EQ(FView->KopfDaten().PartnerArt, ERPText(QStringLiteral("Interessent")));
  EXPECT_EQ(Hinweise.value(Hinweise.size() - 1), QStringLiteral("E-Mail dem Partner Beta KG zugeordnet."));
  EXPECT_FALSE(FBindung->AktuellLoeschbar());

  // Removing it: the question names the partner; "Nein" changes nothing, "Ja" unlinks.
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  FBindung->PartnerZuordnungLoesen(FFremd);
  EXPECT_EQ(Link(FFremd), QStringLiteral("I|I1"));
  ERPFrageAntwort = [](const QString &, const QString &) { return true; };
  FBindung->PartnerZuordnungLoesen(FFremd);
  EXPECT_EQ(Dialoge.value(Dialoge.size() - 1).section(QLatin1Char('|'), 2),
            QStringLiteral("Die Zuordnung der E-Mail zum Partner Beta KG lösen? Die automatische Zuordnung greift danach für diese "
                           "E-Mail nicht mehr."));
  EXPECT_EQ(Link(FFremd), QStringLiteral("|"));
  EXPECT_TRUE(FView->KopfDaten().PartnerNummer.isEmpty());
  EXPECT_EQ(Hinweise.value(Hinweise.size() - 1), QStringLiteral("Zuordnung gelöst."));
  EXPECT_TRUE(FBindung->AktuellLoeschbar());
  // No partner: removing asks nothing.
  const int fragen = Dialoge.size();
  FBindung->PartnerZuordnungLoesen(FFremd);
  EXPECT_EQ(Dialoge.size(), fragen);

  // A mail with status "ticket" stays not deletable without its partner.
  Zeigen(FTicket);
  FBindung->PartnerZuordnungLoesen(QString());
  EXPECT_EQ(Link(FTicket), QStringLiteral("|"));
  EXPECT_FALSE(FBindung->AktuellLoeschbar());

  // The search starts with the partner's name; a partner deleted after the rows were read is
  // refused by the server and shown under the action's title, the link stays.
  Zeigen(FAlpha);
  ERPCrmPartnerZeilen(false);
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(QStringLiteral("UPDATE kunden SET is_deleted = 1 WHERE customer_number = 'K7'"));
  }
  waehle(QStringLiteral("K|K7"));
  FBindung->PartnerZuordnen(FAlpha);
  EXPECT_EQ(suchvorgabe, QStringLiteral("Alpha GmbH"));
  EXPECT_EQ(Link(FAlpha), QStringLiteral("K|K1"));
  ASSERT_FALSE(Dialoge.isEmpty());
  EXPECT_TRUE(Dialoge.last().startsWith(QStringLiteral("fehler|Partner zuordnen|"))) << Dialoge.last().toStdString();
  EXPECT_TRUE(Dialoge.last().contains(QStringLiteral("K7"))) << Dialoge.last().toStdString();
  // Cancelling the search does nothing.
  ERPSuchDialogGeoeffnet = [](TERPSuchDialog *d) { QTimer::singleShot(0, d, [d] { d->reject(); }); };
  const int vorher = Hinweise.size();
  FBindung->PartnerZuordnen(FAlpha);
  EXPECT_EQ(Hinweise.size(), vorher);
  EXPECT_EQ(Link(FAlpha), QStringLiteral("K|K1"));
}

// New activity and opportunity from a mail: presets from the server's mail object, the partner
// from the row when the object has none, the hint only for a saved record, a vanished mail.
TEST_F(MailCrmPeer, AktivitaetUndChanceAusMail)
{
  struct TAufruf {
    QString Modul;
    QStringList Felder, Werte;
  };
  std::vector<TAufruf> aufrufe;
  bool gespeichert = true;
  ERPCrmNeuDialogHook = [&](const QString &AModul, const QStringList &AFelder, const QStringList &AWerte) {
    aufrufe.push_back({AModul, AFelder, AWerte});
    return gespeichert;
  };
  FBindung->AktivitaetAusMail(FAlpha);
  ASSERT_EQ(aufrufe.size(), 1u);
  const TAufruf &a = aufrufe[0];
  EXPECT_EQ(a.Modul, QStringLiteral("crm_aktivitaeten"));
  EXPECT_EQ(CrmTestWert(a.Felder, a.Werte, "subject"), QStringLiteral("Angebot Alpha"));
  // The server's receive time of the mail, as ISO UTC.
  const QString empfangen = DbWert(QStringLiteral("SELECT received_at_utc FROM posteingang WHERE id = ?"), {FAlpha});
  EXPECT_EQ(CrmTestWert(a.Felder, a.Werte, "start_utc"),
            QDateTime::fromString(empfangen, Qt::ISODate).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z'))
      << empfangen.toStdString();
  EXPECT_EQ(CrmTestWert(a.Felder, a.Werte, "owner_login"), QStringLiteral("admin"));
  EXPECT_EQ(CrmTestWert(a.Felder, a.Werte, "partner_number"), QStringLiteral("K1"));
  EXPECT_EQ(CrmTestWert(a.Felder, a.Werte, "description"),
            QStringLiteral("E-Mail von Kunde <info@alpha.example>\r\n\r\nBitte um Antwort."));
  EXPECT_EQ(Hinweise.value(Hinweise.size() - 1), QStringLiteral("Aktivität aus der E-Mail angelegt."));

  // Not saved: no hint. The opportunity of the shown mail (empty id).
  gespeichert = false;
  Zeigen(FFremd);
  const int hinweise = Hinweise.size();
  FBindung->ChanceAusMail(QString());
  ASSERT_EQ(aufrufe.size(), 2u);
  EXPECT_EQ(aufrufe[1].Modul, QStringLiteral("crm_chancen"));
  EXPECT_EQ(CrmTestWert(aufrufe[1].Felder, aufrufe[1].Werte, "title"), QStringLiteral("Frage ohne Partner"));
  EXPECT_EQ(CrmTestWert(aufrufe[1].Felder, aufrufe[1].Werte, "partner_number"), QStringLiteral("<fehlt>"));
  EXPECT_EQ(Hinweise.size(), hinweise);

  // A mail gone from the server: the box, no dialog.
  EXPECT_FALSE([&] {
    QJsonObject o;
    return FBindung->MailJson(QStringLiteral("gibt-es-nicht"), o);
  }());
  FBindung->AktivitaetAusMail(QStringLiteral("gibt-es-nicht"));
  EXPECT_EQ(aufrufe.size(), 2u);
  EXPECT_EQ(Dialoge.value(Dialoge.size() - 1),
            QStringLiteral("info|Aktivität aus E-Mail|Die E-Mail ist nicht mehr vorhanden."));
}

// A user without "crm: bearbeiten" and without the "neu" rights: the items are disabled, the
// actions answer with boxes, and a call forged past the menus is refused by the server.
TEST_F(MailCrmPeer, OhneRechtAuchDerServerLehntAb)
{
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("ohnecrm"), QStringLiteral("pw-ohnecrm"), fehler)) << fehler.toStdString();
  FBindung->KontextMenueZeigen(FAlpha, QPointF(10, 10));
  EXPECT_EQ(Zustand(false), (QStringList{"Partnerakte öffnen:an", "Anderen Partner zuordnen ...:aus", "Zuordnung lösen:aus",
                                         "Aktivität aus E-Mail ...:aus", "Chance aus E-Mail ...:aus"}));
  FBindung->Menu()->hide();
  Dialoge.clear();
  FBindung->PartnerZuordnen(FAlpha);
  FBindung->PartnerZuordnungLoesen(FAlpha);
  FBindung->AktivitaetAusMail(FAlpha);
  FBindung->ChanceAusMail(FAlpha);
  EXPECT_EQ(Dialoge, (QStringList{"info|Partner zuordnen|Keine Berechtigung (crm: bearbeiten).",
                                  "info|Zuordnung lösen|Keine Berechtigung (crm: bearbeiten).",
                                  "info|Aktivität aus E-Mail|Keine Berechtigung zum Anlegen von Aktivitäten.",
                                  "info|Chance aus E-Mail|Keine Berechtigung zum Anlegen von Chancen."}));
  // Forged: straight to the server.
  EXPECT_ANY_THROW(ERPCRMService()->MailZuordnen(FFremd, QStringLiteral("K"), QStringLiteral("K1"), QString()));
  EXPECT_ANY_THROW(ERPCRMService()->MailZuordnungLoesen(FAlpha));
  EXPECT_EQ(Link(FFremd), QStringLiteral("|"));
  EXPECT_EQ(Link(FAlpha), QStringLiteral("K|K1"));
  AlsAdmin();
}

// Through the real record dialog: the activity saved as it was preset holds the mail's receive
// instant in start_utc and the partner of the mail.
TEST_F(MailCrmPeer, AktivitaetImEchtenDatensatzDialogGespeichert)
{
  InitializeUERPDatensatzDialog();
  bool gesehen = false;
  kivTest::WennModal<TERPDatensatzDialog>([&](TERPDatensatzDialog *d) {
    gesehen = true;
    EXPECT_TRUE(d->Neu());
    EXPECT_TRUE(d->Speichern());
    d->Schliessen();
  });
  FBindung->AktivitaetAusMail(FAlpha);
  ASSERT_TRUE(gesehen);
  EXPECT_EQ(Hinweise.value(Hinweise.size() - 1), QStringLiteral("Aktivität aus der E-Mail angelegt."));
  const QString zeile = DbWert(QStringLiteral("SELECT start_utc || '|' || kind || '|' || partner_type || '|' || partner_number || '|' ||"
                                              " direction || '|' || owner_login FROM crm_aktivitaeten WHERE subject = ? AND is_deleted = 0"),
                               {QStringLiteral("Angebot Alpha")});
  const QString empfangen = DbWert(QStringLiteral("SELECT received_at_utc FROM posteingang WHERE id = ?"), {FAlpha});
  const QDateTime start = QDateTime::fromString(zeile.section(QLatin1Char('|'), 0, 0), Qt::ISODate);
  ASSERT_TRUE(start.isValid()) << zeile.toStdString();
  EXPECT_EQ(start.toUTC(), QDateTime::fromString(empfangen, Qt::ISODate).toUTC()) << zeile.toStdString() << " " << empfangen.toStdString();
  EXPECT_EQ(zeile.section(QLatin1Char('|'), 1), QStringLiteral("email|K|K1|ein|admin"));
}
