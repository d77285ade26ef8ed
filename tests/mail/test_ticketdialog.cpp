// The ticket-from-mail dialog against a real kivERPServer: the prefill from the server's own
// suggestion for a customer's mail, "Ticket anlegen" with and without acknowledgement (sent
// through the server to an aiosmtpd sink and read back by Python's e-mail package, or failing at a
// relay that does not answer), "Abbrechen", and the road from the binding through the hook.
#include "mail_dialog_suite.h"
#include "mail_test_helfer.h"

#include <QJsonDocument>
#include <QTest>

#include "connection/uERPServiceContracts.h"
#include "kivServerTestHilfen.h"
#include "controls/kivERP.MailView.h"
#include "core/uERPModules.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailStart.h"
#include "mail/uERPTicketDialog.h"
#include "mask/uERPDetailFrame.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPModulFrame.h"

using namespace maildialogtest;

namespace {

// The suggestion keys in their order; the table below feeds them every kind of JSON value.
TEST(TicketVorbelegung, NurNichtLeereTexteInFesterReihenfolge)
{
  struct Fall {
    const char *Name;
    const char *Json;
    QStringList Felder, Werte;
  };
  const Fall faelle[] = {
      {"alle sieben, andere Reihenfolge und fremde Schlüssel",
       R"({"description":"D","source_code":"email","contact_email":"a@b.example","contact_name":"Ann","customer_number":"K1",)"
       R"("group_code":"SUPPORT","subject":"S","neu":true,"ticketId":"","priority_code":"hoch"})",
       {"subject", "group_code", "customer_number", "contact_name", "contact_email", "source_code", "description"},
       {"S", "SUPPORT", "K1", "Ann", "a@b.example", "email", "D"}},
      {"ohne contact_email", R"({"subject":"S","contact_name":"Ann"})", {"subject", "contact_name"}, {"S", "Ann"}},
      {"leere Werte", R"({"subject":"","group_code":"","description":"x"})", {"description"}, {"x"}},
      {"falsche Typen zählen als fehlend",
       R"({"subject":42,"group_code":null,"customer_number":["K1"],"contact_name":{"a":"b"},"contact_email":true,"source_code":1.5,"description":"ok"})",
       {"description"}, {"ok"}},
      {"Leerzeichen bleiben, wie der Server sie schickt", R"({"subject":"  "})", {"subject"}, {"  "}},
      {"kein Objekt", R"(["subject","S"])", {}, {}},
      {"kaputtes JSON", R"({"subject":"S")", {}, {}},
      {"nackter Text", R"("subject")", {}, {}},
      {"leer", "", {}, {}},
  };
  for (const Fall &f : faelle) {
    QStringList felder{QStringLiteral("alt")}, werte{QStringLiteral("alt")};
    ERPTicketVorbelegung(ERPTicketVorschlagLesen(QString::fromUtf8(f.Json)), felder, werte);
    EXPECT_EQ(felder, f.Felder) << f.Name;
    EXPECT_EQ(werte, f.Werte) << f.Name;
  }
}

class TicketDialogPeer : public TMailDialogSuite {
protected:
  static void SetUpTestSuite()
  {
    TMailDialogSuite::SetUpTestSuite();
    if (!FServer || !FServer->Laeuft())
      return;
    // One relay; each case points it at a live sink or at a port where nothing listens.
    DbExec(QStringLiteral("INSERT INTO relayserver (id, tenant_id, row_version, is_deleted, created_at_utc, name, host, port, security,"
                          " from_address, from_name, groups_filter, enabled, username, password_new)"
                          " VALUES ('lokal', ?, 1, 0, '2026-01-01T00:00:00Z', 'lokal', '127.0.0.1', '1', 'none', 'service@kiverp.example',"
                          " 'Kundendienst', '', '1', '', '')"),
           {FMandant});
  }
  void SetUp() override
  {
    TMailDialogSuite::SetUp();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
  }
  static TERPModulDef TicketModul()
  {
    TERPModulDef def;
    EXPECT_TRUE(ERPModulSuchen(QStringLiteral("ticket"), def));
    return def;
  }
  // The server's suggestion for the customer's mail.
  static QJsonObject Vorschlag()
  {
    const QJsonObject o = ERPTicketVorschlagLesen(ERPMailService()->TicketVorschlag(FKundenMail));
    EXPECT_TRUE(o.value(QLatin1String("neu")).toBool()) << QJsonDocument(o).toJson().toStdString();
    return o;
  }
  static QString Ticket(const QString &AId, const QString &ASpalte)
  {
    return DbWert(QStringLiteral("SELECT coalesce(%1, '') FROM ticket WHERE id = ?").arg(ASpalte), {AId});
  }
  static void RelayPort(int APort) { DbExec(QStringLiteral("UPDATE relayserver SET port = ? WHERE id = 'lokal'"), {QString::number(APort)}); }

  QStringList Boxen;
};

// The suggestion's values land in the new record; keys with empty or wrong values leave their
// fields as a record without suggestion has them; "Abbrechen" and Escape leave no record behind.
TEST_F(TicketDialogPeer, VorbelegungAusDemVorschlagUndAbbrechen)
{
  const QJsonObject vorschlag = Vorschlag();
  QStringList felder, werte;
  ERPTicketVorbelegung(vorschlag, felder, werte);
  ASSERT_TRUE(felder.contains(QStringLiteral("subject")) && felder.contains(QStringLiteral("contact_email"))) << felder.join(u',').toStdString();

  TERPTicketDialog dlg(TicketModul(), vorschlag);
  EXPECT_EQ(dlg.size(), QSize(1180, 820));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ticket aus E-Mail erstellen"));
  ASSERT_FALSE(dlg.TicketId().isEmpty());
  EXPECT_TRUE(dlg.Frame()->ImDetail());
  EXPECT_TRUE(dlg.BtnAnlegen()->isEnabled());
  EXPECT_TRUE(dlg.BtnAnlegen()->isDefault());
  EXPECT_EQ(dlg.BtnAnlegen()->text(), QStringLiteral("Ticket anlegen"));
  EXPECT_EQ(dlg.BtnAbbrechen()->text(), QStringLiteral("Abbrechen"));
  for (int i = 0; i < felder.size(); ++i) {
    EXPECT_EQ(dlg.Frame()->AktuellerWert(felder[i]), werte[i]) << felder[i].toStdString();
    EXPECT_EQ(Ticket(dlg.TicketId(), felder[i]), werte[i]) << "stored with the provisional record: " << felder[i].toStdString();
  }

  dlg.show();
  QCoreApplication::processEvents();
  dlg.grab().save(mailtest::ArtefaktOrdner() + QStringLiteral("/ticketdialog.png"));

  // Empty and mistyped values against a record made without any suggestion.
  TERPTicketDialog ohne(TicketModul(), QJsonObject());
  ASSERT_FALSE(ohne.TicketId().isEmpty());
  QJsonObject leer = vorschlag;
  leer[QStringLiteral("subject")] = QString();
  leer[QStringLiteral("contact_email")] = 17;
  leer[QStringLiteral("description")] = QJsonValue::Null;
  TERPTicketDialog mitLeeren(TicketModul(), leer);
  ASSERT_FALSE(mitLeeren.TicketId().isEmpty());
  for (const char *k : {"subject", "contact_email", "description"})
    EXPECT_EQ(mitLeeren.Frame()->AktuellerWert(QLatin1String(k)), ohne.Frame()->AktuellerWert(QLatin1String(k))) << k;
  EXPECT_EQ(mitLeeren.Frame()->AktuellerWert(QStringLiteral("contact_name")), vorschlag.value(QLatin1String("contact_name")).toString());

  // "Abbrechen", Escape and the title bar's close: rejected, no id, the provisional record gone.
  const QString ids[] = {dlg.TicketId(), ohne.TicketId(), mitLeeren.TicketId()};
  dlg.AbbrechenKlick();
  ohne.show();
  QTest::keyClick(&ohne, Qt::Key_Escape);
  mitLeeren.show();
  mitLeeren.close();
  for (TERPTicketDialog *d : {&dlg, &ohne, &mitLeeren}) {
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(d->TicketId().isEmpty());
  }
  for (const QString &id : ids)
    EXPECT_EQ(Ticket(id, QStringLiteral("is_deleted")), QStringLiteral("1")) << id.toStdString();

  // The user leaves the new ticket for an existing one in the frame's list and cancels: the
  // existing ticket is a real record and stays; the given-up new one is gone all the same.
  const QString bestehend = QUuid::createUuid().toString(QUuid::WithoutBraces);
  DbExec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, is_deleted, created_at_utc, ticket_number, subject)"
                        " VALUES (?, ?, 1, 0, '2026-12-01T08:00:00Z', 'T-BESTEHT', 'Schon da')"),
         {bestehend, FMandant});
  TERPTicketDialog gewechselt(TicketModul(), vorschlag);
  const QString neuGewechselt = gewechselt.TicketId();
  ASSERT_FALSE(neuGewechselt.isEmpty());
  ASSERT_TRUE(gewechselt.Frame()->OeffneDatensatz(bestehend));
  ASSERT_EQ(gewechselt.Frame()->AktuelleId(), bestehend);
  EXPECT_TRUE(gewechselt.BtnAnlegen()->isEnabled());
  gewechselt.AbbrechenKlick();
  EXPECT_EQ(gewechselt.result(), QDialog::Rejected);
  EXPECT_EQ(Ticket(bestehend, QStringLiteral("is_deleted")), QStringLiteral("0"));
  EXPECT_EQ(Ticket(neuGewechselt, QStringLiteral("is_deleted")), QStringLiteral("1"));
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(u'\n').toStdString();
}

// "Ticket anlegen" in every way the acknowledgement can go: the ticket is saved with its number
// each time and the dialog closes with OK; the question comes only with a contact address, the
// mail goes out only on "Senden", and a relay that cannot be reached is reported as such.
TEST_F(TicketDialogPeer, AnlegenMitUndOhneEingangsbestaetigung)
{
  TSmtpSenke senke;
  ASSERT_TRUE(senke.Laeuft()) << "python3-aiosmtpd";
  const int totPort = kivTest::FreierLoopbackPort();

  enum TAntwort { KeineFrage, NichtSenden, Senden };
  struct Fall {
    const char *Name;
    bool OhneKontakt;    // suggestion without contact_email
    bool KontaktLeeren;  // the field is emptied before saving
    TAntwort Antwort;
    bool RelayLebt;
    int Mails;           // messages in the sink afterwards (cumulative)
  };
  const Fall faelle[] = {
      {"ohne contact_email", true, false, KeineFrage, true, 0},
      {"Feld geleert", false, true, KeineFrage, true, 0},
      {"Nicht senden", false, false, NichtSenden, true, 0},
      {"Senden", false, false, Senden, true, 1},
      {"Senden an totes Relay", false, false, Senden, false, 1},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Name);
    Boxen.clear();
    RelayPort(f.RelayLebt ? senke.Port : totPort);
    QStringList fragen;
    ERPFrageAntwort = [&](const QString &ATitel, const QString &AText) {
      fragen << ATitel + QLatin1Char('|') + AText;
      return f.Antwort == Senden;
    };
    QJsonObject vorschlag = Vorschlag();
    if (f.OhneKontakt)
      vorschlag.remove(QStringLiteral("contact_email"));
    TERPTicketDialog dlg(TicketModul(), vorschlag);
    ASSERT_FALSE(dlg.TicketId().isEmpty());
    if (f.KontaktLeeren) {
      // The ticket mask shows no address field by default; its script empties it (to blanks).
      dlg.Frame()->SkriptSetzeFeld(QStringLiteral("contact_email"), QStringLiteral("   "));
      ASSERT_EQ(dlg.Frame()->AktuellerWert(QStringLiteral("contact_email")), QStringLiteral("   "));
    }
    const int ausgangVorher = DbWert(QStringLiteral("SELECT COUNT(*) FROM mail_ausgang")).toInt();
    dlg.AnlegenKlick();

    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QString id = dlg.TicketId();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(Ticket(id, QStringLiteral("is_draft")), QStringLiteral("0"));
    EXPECT_EQ(Ticket(id, QStringLiteral("is_deleted")), QStringLiteral("0"));
    const QString nummer = Ticket(id, QStringLiteral("ticket_number"));
    EXPECT_FALSE(nummer.isEmpty());
    EXPECT_EQ(Ticket(id, QStringLiteral("subject")), QStringLiteral("Drucker druckt nur Streifen"));
    EXPECT_EQ(Ticket(id, QStringLiteral("contact_email")).trimmed(),
              f.OhneKontakt || f.KontaktLeeren ? QString() : QStringLiteral("zoe@kunde.example"));

    if (f.Antwort == KeineFrage) {
      EXPECT_TRUE(fragen.isEmpty()) << fragen.join(u'\n').toStdString();
      EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(u'\n').toStdString();
    } else {
      EXPECT_EQ(fragen, QStringList{QStringLiteral("Ticket-Eingang bestätigen|Ticket %1 wurde angelegt.\n\n"
                                                   "Eingangsbestätigung per E-Mail an zoe@kunde.example senden?")
                                        .arg(nummer)});
    }
    const int ausgang = DbWert(QStringLiteral("SELECT COUNT(*) FROM mail_ausgang")).toInt() - ausgangVorher;
    if (f.Antwort == NichtSenden) {
      EXPECT_EQ(Boxen, QStringList{QStringLiteral("frage|Ticket-Eingang bestätigen|") + fragen.value(0).section(u'|', 1)});
      EXPECT_EQ(ausgang, 0);
    }
    if (f.Antwort == Senden) {
      ASSERT_EQ(Boxen.size(), 2) << Boxen.join(u'\n').toStdString();
      EXPECT_EQ(ausgang, 1);
      const QString status = DbWert(QStringLiteral("SELECT status FROM mail_ausgang WHERE ticket_id = ?"), {id});
      if (f.RelayLebt) {
        EXPECT_EQ(Boxen[1], QStringLiteral("info|Eingangsbestätigung|Eingangsbestätigung an zoe@kunde.example gesendet."));
        EXPECT_EQ(status, QStringLiteral("gesendet"));
      } else {
        // The server's refusal, never a confirmation.
        EXPECT_TRUE(Boxen[1].startsWith(QStringLiteral("info|Eingangsbestätigung|Versand nicht möglich: "))) << Boxen[1].toStdString();
        EXPECT_FALSE(Boxen[1].contains(QStringLiteral("gesendet."))) << Boxen[1].toStdString();
        EXPECT_NE(status, QStringLiteral("gesendet"));
      }
    }
    const json gelesen = senke.Gelesen();
    ASSERT_EQ(int(gelesen.size()), f.Mails);
    if (f.Mails == 1 && f.RelayLebt) {
      const json &m = gelesen[0];
      EXPECT_EQ(m["defekte"], json::array()) << m.dump();
      ASSERT_EQ(m["an"].size(), 1u);
      EXPECT_EQ(JsonText(m["an"][0][1]), QStringLiteral("zoe@kunde.example"));
      EXPECT_EQ(JsonText(m["kopf"]["In-Reply-To"]), QStringLiteral("<frage-1@kunde.example>"));
      EXPECT_TRUE(JsonText(m["kopf"]["Subject"]).contains(nummer)) << m["kopf"].dump();
    }
  }
}

// A user who may start tickets but not save them: "Ticket anlegen" keeps the dialog open with the
// record still provisional, and no acknowledgement is offered for a ticket that does not exist.
// A user who may not even start one gets no dialog and no ticket.
TEST_F(TicketDialogPeer, NichtGespeichertBleibtOffenNichtAngelegtOhneDialog)
{
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("nurneu"), QStringLiteral("pw-nurneu"), FMandant,
                                   {QStringLiteral("ticket:ansehen"), QStringLiteral("ticket:neu"), QStringLiteral("posteingang:ansehen")});
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("nurlesen"), QStringLiteral("pw-nurlesen"), FMandant,
                                   {QStringLiteral("ticket:ansehen"), QStringLiteral("posteingang:ansehen")});
  }
  const QJsonObject vorschlag = Vorschlag();
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("nurlesen"), QStringLiteral("pw-nurlesen"), fehler)) << fehler.toStdString();
  const int tickets = DbWert(QStringLiteral("SELECT COUNT(*) FROM ticket")).toInt();
  auto wache = BeimDialog<TERPTicketDialog>([](TERPTicketDialog *d) { d->AbbrechenKlick(); });
  QString ticketId = QStringLiteral("alt");
  EXPECT_FALSE(TERPTicketDialog::Ausfuehren(vorschlag, ticketId));
  EXPECT_TRUE(ticketId.isEmpty());
  EXPECT_FALSE(wache->Gesehen());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM ticket")).toInt(), tickets);

  ASSERT_TRUE(ERPAnmelden(QStringLiteral("nurneu"), QStringLiteral("pw-nurneu"), fehler)) << fehler.toStdString();
  QStringList fragen;
  ERPFrageAntwort = [&](const QString &ATitel, const QString &) {
    fragen << ATitel;
    return true;
  };
  QString id;
  {
    TERPTicketDialog dlg(TicketModul(), vorschlag);
    id = dlg.TicketId();
    if (!id.isEmpty()) {
      dlg.show();
      dlg.AnlegenKlick();
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_NE(dlg.result(), QDialog::Accepted);
      EXPECT_EQ(Ticket(id, QStringLiteral("is_draft")), QStringLiteral("1"));
      EXPECT_TRUE(fragen.isEmpty()) << fragen.join(u',').toStdString();
      dlg.AbbrechenKlick();
      EXPECT_TRUE(dlg.TicketId().isEmpty());
    }
  }
  ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  ASSERT_FALSE(id.isEmpty()) << "a user with the right \"ticket:neu\" starts a new ticket; " << Boxen.join(u'\n').toStdString();
}

// The road of "Ticket aus E-Mail erstellen": the binding asks the server, the hook shows the
// dialog modally, the user creates the ticket (or cancels), and the mail is assigned to it.
TEST_F(TicketDialogPeer, BindungUeberDenHakenBisZurZuordnung)
{
  ERPMailDialogeHakenSetzen();
  ASSERT_TRUE(ERPTicketDialogAusfuehren);
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  const QString mail = Importieren("From: Kim Kunde <kim@kunde.example>\r\nSubject: Rechnung fehlt\r\n"
                                   "Message-ID: <frage-2@kunde.example>\r\nContent-Type: text/plain\r\n\r\nBitte senden.\r\n");
  TKivERPMailView view;
  view.resize(900, 600);
  TERPMailBindung b(nullptr, &view);
  b.OnTicketDialog = [](QObject *, const QString &AJson, QString &ATicketId) {
    ERPTicketDialogAusfuehren(ERPTicketVorschlagLesen(AJson), ATicketId);
  };
  b.MailAnzeigen(mail);
  ASSERT_TRUE(WartenBis([&] { return b.AktuelleId() == mail && !b.Laedt(); }));
  JobsAbwarten();

  // Cancelled: no ticket, the mail stays as it was.
  QString verworfen;
  auto abgebrochen = BeimDialog<TERPTicketDialog>([&](TERPTicketDialog *d) {
    verworfen = d->TicketId();
    d->BtnAbbrechen()->click();
  });
  EXPECT_TRUE(b.TicketAnlegen().isEmpty());
  EXPECT_TRUE(abgebrochen->Gesehen());
  EXPECT_EQ(Ticket(verworfen, QStringLiteral("is_deleted")), QStringLiteral("1"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT coalesce(ticket_id, '') FROM posteingang WHERE id = ?"), {mail}), QString());

  // Created: the number the binding reports is the new ticket's, and the mail points at it.
  QString neu;
  auto angelegt = BeimDialog<TERPTicketDialog>([&](TERPTicketDialog *d) {
    EXPECT_EQ(d->Frame()->AktuellerWert(QStringLiteral("subject")), QStringLiteral("Rechnung fehlt"));
    d->BtnAnlegen()->click();
    neu = d->TicketId();
  });
  const QString nummer = b.TicketAnlegen();
  EXPECT_TRUE(angelegt->Gesehen());
  ASSERT_FALSE(neu.isEmpty());
  EXPECT_EQ(nummer, Ticket(neu, QStringLiteral("ticket_number")));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT ticket_id FROM posteingang WHERE id = ?"), {mail}), neu);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM posteingang WHERE id = ?"), {mail}), QStringLiteral("ticket"));
  EXPECT_EQ(Boxen.size(), 1) << "only the question, answered \"Nicht senden\": " << Boxen.join(u'\n').toStdString();
}

// A row that leaves the filtered list (here: "Posteingang", moved to "Ignoriert") leaves the server's
// page under the same filters too: the loaded count drops with it, so the next page starts at the
// right row and the footer counts what the list shows.
TEST_F(TicketDialogPeer, ZeileVerlaesstDenOrdnerUndDieSeiteRueckt)
{
  for (int i = 0; i < 3; ++i)
    Importieren(QStringLiteral("From: Ole <ole@kunde.example>\r\nSubject: Ordner %1\r\nMessage-ID: <ordner-%1@kunde.example>\r\n\r\nx\r\n")
                    .arg(i)
                    .toUtf8());
  TKivERPMailView view;
  view.resize(900, 600);
  TERPMailBindung b(nullptr, &view);
  b.SetStatus(QStringLiteral("neu"));
  b.Laden();
  ASSERT_TRUE(WartenBis([&] { return !b.Laedt() && view.Count() > 0; }));
  JobsAbwarten();
  const int vorher = view.Count();
  ASSERT_EQ(b.Geladen(), vorher);
  const QString weg = view.Items().front().Id;
  b.StatusSetzenFuer(weg, QStringLiteral("ignoriert"));
  EXPECT_EQ(view.Count(), vorher - 1);
  EXPECT_EQ(b.Geladen(), vorher - 1);
  // The same list read afresh from the server has exactly as many rows as are counted now.
  const QString seite = ERPMailService()->NachrichtenSeiteSortiert(QString(), QStringLiteral("neu"), QString(), QStringLiteral("date_desc"), 0, 50);
  EXPECT_EQ(int(kivMail::MailSeiteLesen(seite, false).size()), b.Geladen());
  b.StatusSetzenFuer(weg, QStringLiteral("neu"));
}

// The binding a ticket mask puts on its mail view goes while the view is still whole: it unhooks
// itself from the view's events on the way out, which must not reach a view already half gone.
TEST_F(TicketDialogPeer, MaskenBindungEndetVorIhrerAnsicht)
{
  const auto altBinden = ERPMailBindungLaden;
  InitializeMail();
  ASSERT_TRUE(ERPMailBindungLaden);
  auto *view = new TKivERPMailView;
  QWidget *alsWidget = view;
  ERPMailBindungLaden(view, QStringLiteral("kein-ticket"));
  ERPMailBindungLaden(view, QStringLiteral("kein-ticket"));
  const QList<QObject *> bindungen = view->findChildren<QObject *>(QStringLiteral("ERPMailBindung"), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(bindungen.size(), 1) << "a view bound again keeps its one binding";
  EXPECT_TRUE(bool(view->OnSelect));
  JobsAbwarten();
  bool gesehen = false, ganz = false;
  QObject::connect(bindungen.front(), &QObject::destroyed, [&] {
    gesehen = true;
    // Still the mail view (its destructor runs), not a plain QWidget whose mail members are gone.
    ganz = dynamic_cast<TKivERPMailView *>(alsWidget) != nullptr;
  });
  delete view;
  EXPECT_TRUE(gesehen);
  EXPECT_TRUE(ganz);
  ERPMailBindungLaden = altBinden;
}

} // namespace
