// The mail workspace in the main window against a stand-in test server with two imported mails:
// the tour's module step "posteingang" runs (it is left out only while no mail unit is there), a
// search hit on a mail shows that mail in the first mail workspace, and the masks' mail views
// are bound to a ticket's mails once the mail unit was initialised before the window was made.
#include <gtest/gtest.h>

#include "common/kivRundgangServerSuite.h"

#include "controls/kivERP.MailView.h"
#include "kivServer.Mail.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailFrame.h"
#include "mail/uERPMailStart.h"
#include "mask/uERPDetailFrame.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPRundgang.h"

#include <memory>

namespace {

const QString kRundgangPosteingangPasswort = QStringLiteral("Rundgang-Posteingang-pw-1");

// The hooks InitializeMail fills, put back as they were.
struct TRundgangPosteingangHaken : kivTest::TTourHaken {
  decltype(::ERPMailArbeitsplatzErzeugen) Erzeugen = ::ERPMailArbeitsplatzErzeugen;
  decltype(::ERPMailBindungLaden) Binden = ::ERPMailBindungLaden;
  decltype(::ERPMailAbrufenJetzt) Abrufen = ::ERPMailAbrufenJetzt;
  decltype(::ERPTicketAusMail) Ticket = ::ERPTicketAusMail;
  decltype(::ERPMailEinstellungenZeigen) Einstellungen = ::ERPMailEinstellungenZeigen;
  decltype(::ERPMailDialogZeigen) Dialog = ::ERPMailDialogZeigen;
  decltype(::ERPTicketDialogAusfuehren) TicketDialog = ::ERPTicketDialogAusfuehren;
  decltype(::ERPPostfachTesten) Testen = ::ERPPostfachTesten;
  decltype(::ERPPostfachZertifikatVertrauen) Vertrauen = ::ERPPostfachZertifikatVertrauen;
  decltype(::ERPDetailMailAnzeigen) Anzeigen = ::ERPDetailMailAnzeigen;
  decltype(::ERPDetailMailAnsichtBinden) AnsichtBinden = ::ERPDetailMailAnsichtBinden;
  ~TRundgangPosteingangHaken()
  {
    ::ERPMailArbeitsplatzErzeugen = Erzeugen;
    ::ERPMailBindungLaden = Binden;
    ::ERPMailAbrufenJetzt = Abrufen;
    ::ERPTicketAusMail = Ticket;
    ::ERPMailEinstellungenZeigen = Einstellungen;
    ::ERPMailDialogZeigen = Dialog;
    ::ERPTicketDialogAusfuehren = TicketDialog;
    ::ERPPostfachTesten = Testen;
    ::ERPPostfachZertifikatVertrauen = Vertrauen;
    ::ERPDetailMailAnzeigen = Anzeigen;
    ::ERPDetailMailAnsichtBinden = AnsichtBinden;
  }
};

void RundgangPosteingangRuhe()
{
  (void)QTest::qWaitFor([] { return !HintergrundLaeuft(); }, 15000);
  QCoreApplication::processEvents();
}

} // namespace

class RundgangPosteingangPeer : public kivTest::TRundgangServerSuite {
protected:
  static void SetUpTestSuite()
  {
    ServerStarten(kRundgangPosteingangPasswort);
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::MailSchemaAnlegen(db);
    const QString mandant =
        db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    ASSERT_FALSE(mandant.isEmpty());
    db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                           " VALUES ('rg_team', ?, 1, 0, 'Rundgang Team', 'admin', 'team', '', '1')"),
            {mandant});
    for (int i = 1; i <= 2; ++i) {
      const QByteArray roh = QStringLiteral("From: Kundin %1 <kundin%1@example.com>\r\nTo: team@example.com\r\nSubject: Rundgang %1\r\n"
                                            "Date: Mon, 14 Dec 2026 09:0%1:00 +0000\r\nMessage-ID: <rundgang-%1@example.com>\r\n"
                                            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHallo %1\r\n")
                                 .arg(i)
                                 .toUtf8();
      const auto r = kivServer::InTransaktion(db, [&] {
        return kivServer::MailImportieren(db, mandant, QStringLiteral("rg_team"), roh, 1765700000000 + i * 1000, QStringLiteral("test"));
      });
      ASSERT_FALSE(r.Id.isEmpty()) << r.Fehler.toStdString();
      FMailIds << r.Id;
    }
    db.Exec(QStringLiteral("UPDATE posteingang SET ticket_id = 'rg-ticket-1' WHERE id = ?"), {FMailIds[1]});
  }
  void SetUp() override
  {
    kivTest::TRundgangServerSuite::SetUp();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    LesenNachSekundenSetzen(0);
  }
  void TearDown() override
  {
    RundgangPosteingangRuhe();
    kivTest::TRundgangServerSuite::TearDown();
  }
  static inline QStringList FMailIds;
};

// With the mail unit the module step opens the real workspace, which lists the server's mails.
TEST_F(RundgangPosteingangPeer, PosteingangSchrittLaeuft)
{
  TRundgangPosteingangHaken haken;
  InitializeMail();
  auto w = std::make_unique<TfrmMain>();
  w->resize(1200, 800);
  w->show();
  w->RundgangWarteProzent = 10;
  // The window's start-up finishes on the message loop first (it may open its start page).
  QTest::qWait(500);
  RundgangPosteingangRuhe();
  TERPRundgangLauf lauf;
  ::ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) {
    lauf.RundgangDialogMelden(AArt, ATitel, AText);
  };
  w->ModulRundgang(lauf, QStringLiteral("posteingang"), QStringLiteral("posteingang"));
  const QString alles = lauf.L.join(QLatin1Char('\n'));
  EXPECT_TRUE(SchrittOk(lauf.L, QStringLiteral("Modul posteingang: Liste"))) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("ausgelassen"))) << alles.toStdString();
  EXPECT_EQ(lauf.Fehler, 0) << alles.toStdString();
  // The step closes its document; opened as the ribbon does, the workspace lists the server's mails.
  w->ModulOeffnen(QStringLiteral("posteingang|status=neu|Posteingang"));
  auto *mail = dynamic_cast<TFrameERPMail *>(w->AktiveMail());
  ASSERT_NE(mail, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mail->BaumAufbauten() > 0 && !mail->Bindung()->Laedt(); }, 15000));
  RundgangPosteingangRuhe();
  QStringList konten;
  for (const TERPMailKonto &k : mail->Konten())
    konten << k.Id;
  EXPECT_TRUE(konten.contains(QStringLiteral("rg_team"))) << konten.join(' ').toStdString();
  EXPECT_EQ(mail->Bindung()->Status(), QStringLiteral("neu"));
  EXPECT_GE(mail->Bindung()->Geladen(), 2);
  w.reset();
}

// A search hit on a mail opens the mail workspace and shows that mail; a second hit reuses the
// same document.
TEST_F(RundgangPosteingangPeer, TrefferAufMailZeigtSieImArbeitsplatz)
{
  TRundgangPosteingangHaken haken;
  InitializeMail();
  QStringList dialoge;
  ::ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) { dialoge << AArt + ATitel + AText; };
  auto w = std::make_unique<TfrmMain>();
  w->resize(1200, 800);
  w->show();
  for (const QString &id : {FMailIds[0], FMailIds[1]}) {
    w->TrefferOeffnen(QStringLiteral("posteingang"), id);
    TERPMailArbeitsplatz *m = w->AktiveMail();
    ASSERT_NE(dynamic_cast<TFrameERPMail *>(m), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->AktuelleMailId() == id; }, 15000)) << id.toStdString();
  }
  int arbeitsplaetze = 0;
  for (QWidget *f : w->findChildren<QWidget *>())
    arbeitsplaetze += dynamic_cast<TFrameERPMail *>(f) != nullptr;
  EXPECT_EQ(arbeitsplaetze, 1);
  EXPECT_TRUE(dialoge.isEmpty()) << dialoge.join(' ').toStdString();
  w.reset();
}

// InitializeMail before the window: the masks' mail views are bound to the ticket's mails, and a
// view bound again for another record keeps one binding.
TEST_F(RundgangPosteingangPeer, MaskenansichtZeigtDieMailsDesTickets)
{
  TRundgangPosteingangHaken haken;
  ::ERPDetailMailAnsichtBinden = nullptr;
  InitializeMail();
  auto w = std::make_unique<TfrmMain>();
  ASSERT_TRUE(::ERPDetailMailAnsichtBinden);
  TKivERPMailView view;
  view.SetListeBreite(420);
  ::ERPDetailMailAnsichtBinden(&view, QStringLiteral("rg-ticket-1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.Count() == 1; }, 15000));
  EXPECT_EQ(view.Items().front().Id, FMailIds[1]);
  EXPECT_EQ(qRound(view.ListeBreite()), 420);
  ::ERPDetailMailAnsichtBinden(&view, QStringLiteral("rg-ticket-ohne-mails"));
  RundgangPosteingangRuhe();
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.Count() == 0; }, 15000));
  int bindungen = 0;
  for (QObject *c : view.children())
    bindungen += dynamic_cast<TERPMailBindung *>(c) != nullptr;
  EXPECT_EQ(bindungen, 1);
  w.reset();
}
