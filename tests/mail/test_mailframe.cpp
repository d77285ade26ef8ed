// The mail workspace frame against a real kivERPServer: four mailboxes of different owners and
// visibility (one of them another user's private one, shared with nobody), a handful of mails
// imported by the server's own import. The tree's groups and counters come from the server's
// answer, folder choices load the server's pages, drops change the status on the server, the
// layout is stored through the server's design store. Hostile answers are fed to BaumFuellen
// directly.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QTest>
#include <QTreeWidgetItem>

#include <climits>
#include <memory>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.MailView.h"
#include "controls/uERPDialog.h"
#include "controls/uERPDetailLayout.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailFrame.h"
#include "mail/uMailFilter.h"
#include "mail/uMailTree.h"
#include "platform/gui/EdgeAlign.h"
#include "shell/uERPHintergrund.h"
#include "workspace/uERPModulFrame.h"

namespace {

QByteArray MailFrameTestMail(const QString &ABetreff, int ANr)
{
  // The chained arg calls fill the lowest remaining marker one after the other: the number takes
  // every %1, then the subject %2, then the minute %3. A subject that itself contained a percent
  // marker would be filled by the next call. The minute wraps at 60, so number 61 gives 10:01 and
  // the date stays valid.
  return QStringLiteral("From: Kunde %1 <kunde%1@example.com>\r\nTo: team@example.com\r\nSubject: %2\r\n"
                        "Date: Mon, 14 Dec 2026 10:%3:00 +0000\r\nMessage-ID: <frame-%1@example.com>\r\n"
                        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nText %1\r\n")
      .arg(ANr)
      .arg(ABetreff)
      .arg(ANr % 60, 2, 10, QLatin1Char('0'))
      .toUtf8();
}

// Lets every queued job and continuation finish.
void MailFrameRuhe()
{
  (void)QTest::qWaitFor([] { return !HintergrundLaeuft(); }, 15000);
  // The wait's result is dropped, so running into the 15 seconds fails no test by itself; the
  // checks after it do. The extra pass delivers events a job posted just before it ended.
  QCoreApplication::processEvents();
}

// The tree as lines: top-level captions, then folders indented with their badge.
QStringList MailFrameBaumZeilen(TMailTree *ABaum)
{
  // Two levels are walked, which is all the expected lists need. Section headings and mailboxes
  // both stand at the top level, so both come out without indentation; the folders are children of
  // the mailboxes.
  QStringList r;
  for (int i = 0; i < ABaum->topLevelItemCount(); ++i) {
    QTreeWidgetItem *n = ABaum->topLevelItem(i);
    r << n->text(0);
    for (int j = 0; j < n->childCount(); ++j) {
      // A count of zero prints no brackets, so "  Tickets" stands for a folder without a badge and
      // "  Posteingang (3)" for one with three unread mails.
      const int b = TMailTree::UnreadBadgeCount(n->child(j));
      r << QStringLiteral("  ") + n->child(j)->text(0) + (b > 0 ? QStringLiteral(" (%1)").arg(b) : QString());
    }
  }
  return r;
}

// What a layout store keeps of the workspace elements (it gives every element an object id of
// its own and fills in its defaults elsewhere).
QStringList MailFrameKurz(const TERPFieldLayoutArray &ALayout)
{
  // Two layouts give equal lists if kind, caption, section, position and size agree in the same
  // order. Keys, margins and the section menu's entries are not part of the line, so a difference
  // there goes unnoticed here.
  QStringList r;
  for (const TERPFieldLayout &f : ALayout)
    r << QStringLiteral("%1|%2|%3|%4|%5|%6|%7").arg(f.ControlType, f.Caption, f.Sektion).arg(f.X).arg(f.Y).arg(f.W).arg(f.H);
  return r;
}

// Finds a node by its encoded tag rather than its caption, because captions such as "Posteingang"
// repeat under each mailbox. Returns nullptr for an unknown tag, which one test uses to prove that
// a mailbox has gone.
QTreeWidgetItem *MailFrameKnoten(TMailTree *ABaum, const QString &ATag)
{
  for (QTreeWidgetItemIterator it(ABaum); *it; ++it)
    if (TMailTree::NodeTag(*it) == ATag)
      return *it;
  return nullptr;
}

} // namespace

// The tests share one server, one database and one signed-in user, while frame and dialog log
// belong to the single test. Rows changed by a test outlive it, so a test that alters mails, names
// or layouts puts them back at its end; others count on six unread mails and the original mailbox
// order.
class MailFramePeer : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    // FMails is static and would keep the ids of an earlier server across a second setup of the
    // suite.
    FMails.clear();
    FServer = new kivTest::TKivServer();
    // Leaving here reports no failure. SetUp asserts the running server again, so the failure
    // shows up in each test instead.
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    // Opens the server's own database file directly. The rows below go past the server's
    // interface, which allows mailboxes of other owners that the signed-in user could not set up
    // this way.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // Has to come before the inserts, which write to the mail tables.
    kivServer::MailSchemaAnlegen(db);
    // Mailboxes, mails and the share carry the admin's default tenant, the one the session works
    // in. value_or turns a missing row into an empty string, which the next line stops on.
    FMandant = db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    ASSERT_FALSE(FMandant.isEmpty());
    struct TKonto {
      const char *Id, *Name, *Besitzer, *Sicht;
      int Mails;
    };
    // The server lists by name; the owner's login differs in case from the signed-in one.
    for (const TKonto &k : {TKonto{"m_eigen", "A Eigenes", "ADMIN", "privat", 3}, TKonto{"m_frei", "B Freigegeben", "kollege", "privat", 1},
                            TKonto{"m_team", "C Team", "kollege", "", 2}, TKonto{"m_geheim", "D Geheim", "kollege", "privat", 1}}) {
      // With the table above, "m_eigen" gets mails 1 to 3, "m_frei" mail 4, "m_team" mails 5 and
      // 6, and "m_geheim" mail 7. The user may see the first three mailboxes, so the totals in the
      // tests are 3 + 1 + 2 = 6 and mail 7 must not turn up anywhere.
      db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                             " VALUES (?, ?, 1, 0, ?, ?, ?, '', '1')"),
              {QString::fromLatin1(k.Id), FMandant, QString::fromUtf8(k.Name), QString::fromLatin1(k.Besitzer), QString::fromLatin1(k.Sicht)});
      for (int i = 0; i < k.Mails; ++i) {
        // Counted up before use, so the first mail is "Frage 1". The counter runs on across
        // mailboxes, which keeps subjects and Message-IDs distinct.
        const int nr = ++FNummer;
        // One transaction per mail; the lambda's import result is handed through so that its id
        // and error text can be checked outside.
        const auto r = kivServer::InTransaktion(db, [&] {
          return kivServer::MailImportieren(db, FMandant, QString::fromLatin1(k.Id),
                                            MailFrameTestMail(QStringLiteral("Frage %1").arg(nr), nr), 1765000000000 + nr * 1000,
                                            QStringLiteral("test"));
        });
        ASSERT_FALSE(r.Id.isEmpty()) << r.Fehler.toStdString();
        // Ids are kept in import order: for "m_team", first() is "Frage 5" and last() is "Frage
        // 6".
        FMails[QString::fromLatin1(k.Id)] << r.Id;
      }
    }
    // This row alone lifts "m_frei" out of the hidden private mailboxes and into the "FREIGEGEBEN"
    // group. "m_geheim" has the same owner and visibility but no such row.
    db.Exec(QStringLiteral("INSERT INTO postfach_freigaben (id, tenant_id, row_version, is_deleted, user_login, account_id, can_edit)"
                           " VALUES ('fg1', ?, 1, 0, 'admin', 'm_frei', '0')"),
            {FMandant});
  }
  static void TearDownTestSuite()
  {
    // Running jobs may still use the connection, so they have to end before it is taken down and
    // the user signed out.
    MailFrameRuhe();
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer && FServer->Laeuft());
    // Dialogs are recorded as "kind|title|text" instead of waiting for a click. The handler is
    // global and captures this fixture, so it must not outlive it; TearDown resets it.
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Dialoge << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
    LesenNachSekundenSetzen(0);
    // An empty setting leaves the layout's widths in force. Without this, the widths one test
    // stores, such as 260 and 640, would still apply in the next.
    ERPEinstellungSetzen(QStringLiteral("mail.posteingang.baum_breite"), QString());
    ERPEinstellungSetzen(QStringLiteral("mail.posteingang.liste_breite"), QString());
  }
  void TearDown() override
  {
    // The frame goes first, then the remaining jobs drain, and the dialog handler is removed last,
    // so a late message is still recorded and opens no window.
    FFrame.reset();
    MailFrameRuhe();
    ERPDialogProtokoll = nullptr;
  }
  static void Sql(const QString &ASql, const QVariantList &AWerte = {})
  {
    // Opens the database anew for each call and writes past the server, so the frame learns
    // nothing of the change until the tree or the list is loaded again.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(ASql, AWerte);
  }
  // A shown frame after Init, with its tree and first page loaded.
  TFrameERPMail *Oeffnen(const QString &AStatus = QString())
  {
    // The fixture keeps ownership; the returned pointer is valid until TearDown or the next call
    // of this method.
    FFrame = std::make_unique<TFrameERPMail>(nullptr);
    FFrame->resize(1200, 700);
    FFrame->show();
    FFrame->Init(AStatus);
    // Both conditions are needed: a list that is not loading says nothing about whether the tree
    // has been built yet. EXPECT is used because ASSERT works only in functions returning void.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FFrame->BaumAufbauten() > 0 && !FFrame->Bindung()->Laedt(); }, 15000));
    MailFrameRuhe();
    return FFrame.get();
  }
  void Waehlen(const QString &ATag)
  {
    // The node is looked up at the moment of the choice, since a rebuild of the tree replaces its
    // items. An ASSERT that fails in here leaves this method but not the calling test.
    QTreeWidgetItem *n = MailFrameKnoten(FFrame->Baum(), ATag);
    ASSERT_NE(n, nullptr) << ATag.toStdString();
    // Takes the route of a user's choice: the current item changes and the frame reacts to it.
    // Choosing the item that is already current emits no change.
    FFrame->Baum()->setCurrentItem(n);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FFrame->Bindung()->Laedt(); }, 15000));
    MailFrameRuhe();
  }

  std::unique_ptr<TFrameERPMail> FFrame;
  QStringList Dialoge;
  static inline QString FMandant;
  static inline int FNummer = 0;
  static inline QHash<QString, QStringList> FMails;
};

// Groups by owner and visibility as the server lists them (another user's private mailbox
// without a share is not sent at all); counters and badges; the initial folder; the footer.
TEST_F(MailFramePeer, BaumGruppenZaehlerUndStartordner)
{
  TFrameERPMail *f = Oeffnen();
  // The first entry is a heading without children; "Alle Postfächer" below it is the pseudo
  // mailbox whose 6 is the sum of 3, 1 and 2. "D Geheim" is missing although it exists in the
  // database.
  const QStringList erwartet{QStringLiteral("POSTFAECHER"),
                             QStringLiteral("Alle Postfächer"),
                             QStringLiteral("  Posteingang (6)"),
                             QStringLiteral("  Tickets"),
                             QStringLiteral("  Ignoriert"),
                             QStringLiteral("  Alle E-Mails"),
                             QStringLiteral("MEINE POSTFÄCHER"),
                             QStringLiteral("A Eigenes"),
                             QStringLiteral("  Posteingang (3)"),
                             QStringLiteral("  Tickets"),
                             QStringLiteral("  Ignoriert"),
                             QStringLiteral("  Alle E-Mails"),
                             QStringLiteral("FREIGEGEBEN"),
                             QStringLiteral("B Freigegeben"),
                             QStringLiteral("  Posteingang (1)"),
                             QStringLiteral("  Tickets"),
                             QStringLiteral("  Ignoriert"),
                             QStringLiteral("  Alle E-Mails"),
                             QStringLiteral("TEAM"),
                             QStringLiteral("C Team"),
                             QStringLiteral("  Posteingang (2)"),
                             QStringLiteral("  Tickets"),
                             QStringLiteral("  Ignoriert"),
                             QStringLiteral("  Alle E-Mails")};
  EXPECT_EQ(MailFrameBaumZeilen(f->Baum()), erwartet);
  // The pseudo mailbox at index 0 plus three visible ones. Index 2 is "B Freigegeben" and index 3
  // "C Team", in the server's order by name.
  ASSERT_EQ(f->Konten().size(), 4);
  EXPECT_TRUE(f->Konten()[0].Id.isEmpty());
  EXPECT_EQ(f->Konten()[0].Gesamt, 6);
  EXPECT_EQ(f->Konten()[2].Sichtbarkeit, QStringLiteral("privat"));
  EXPECT_EQ(f->Konten()[3].Sichtbarkeit, QStringLiteral("team")) << "an empty visibility is the server's default";
  // Init without status: "Alle E-Mails" of "Alle Postfächer" is selected, every visible mail listed.
  EXPECT_EQ(TMailTree::NodeTag(f->Baum()->currentItem()), TMailTree::EncodeFolderNode(QStringLiteral("*"), QStringLiteral("alle")));
  EXPECT_EQ(f->Bindung()->Geladen(), 6);
  EXPECT_EQ(f->Fuss()->text(), QStringLiteral("6 von 6 E-Mails geladen"));
  // Index 1, because index 0 is the heading "POSTFAECHER".
  EXPECT_TRUE(f->Baum()->topLevelItem(1)->isExpanded());
}

// Each choice in the tree becomes the binding's filters and the server's page; the footer counts
// against the chosen mailbox's counter.
TEST_F(MailFramePeer, OrdnerwahlSetztFilterUndLaedt)
{
  TFrameERPMail *f = Oeffnen(QStringLiteral("neu"));
  EXPECT_EQ(TMailTree::NodeTag(f->Baum()->currentItem()), TMailTree::EncodeFolderNode(QStringLiteral("*"), QStringLiteral("neu")))
      << "Init's status picks the matching folder";
  struct TFall {
    QString Tag, Konto, Status;
    int Zeilen;
    QString Fuss;
  };
  // The tag "*" becomes an empty mailbox filter and "alle" an empty status, so the last case
  // filters nothing. A mailbox node selects all its mails, whatever their status. The last case
  // must leave the status empty, as the heading check after the loop relies on it.
  const QVector<TFall> faelle{
      {TMailTree::EncodeFolderNode(QStringLiteral("m_eigen"), QStringLiteral("neu")), QStringLiteral("m_eigen"), QStringLiteral("neu"), 3,
       QStringLiteral("3 von 3 E-Mails geladen")},
      {TMailTree::EncodeFolderNode(QStringLiteral("m_team"), QStringLiteral("ticket")), QStringLiteral("m_team"), QStringLiteral("ticket"),
       0, QStringLiteral("0 von 0 E-Mails geladen")},
      {TMailTree::EncodeMailboxNode(QStringLiteral("m_frei")), QStringLiteral("m_frei"), QString(), 1,
       QStringLiteral("1 von 1 E-Mails geladen")},
      {TMailTree::EncodeFolderNode(QStringLiteral("*"), QStringLiteral("alle")), QString(), QString(), 6,
       QStringLiteral("6 von 6 E-Mails geladen")},
  };
  for (const TFall &c : faelle) {
    Waehlen(c.Tag);
    EXPECT_EQ(f->Bindung()->KontoId(), c.Konto) << c.Tag.toStdString();
    EXPECT_EQ(f->Bindung()->Status(), c.Status) << c.Tag.toStdString();
    EXPECT_EQ(f->Bindung()->Geladen(), c.Zeilen) << c.Tag.toStdString();
    EXPECT_EQ(f->Fuss()->text(), c.Fuss) << c.Tag.toStdString();
  }
  // A section heading changes nothing.
  f->Baum()->setCurrentItem(f->Baum()->topLevelItem(0));
  // Checked without waiting: a heading that started a load would show it right here.
  EXPECT_FALSE(f->Bindung()->Laedt());
  EXPECT_EQ(f->Bindung()->Status(), QString());
}

// Search on Enter (trimmed) with its footer whatever the folder; the unread filter with the
// mailbox's unread counter.
TEST_F(MailFramePeer, SucheUndFilterMitFusszeile)
{
  TFrameERPMail *f = Oeffnen();
  Waehlen(TMailTree::EncodeFolderNode(QStringLiteral("m_eigen"), QStringLiteral("neu")));
  // Mail 2 belongs to "m_eigen", the mailbox chosen above, so the search must find exactly one
  // mail.
  const QString betreff = QStringLiteral("Frage %1").arg(2);
  f->Suche()->setText(QStringLiteral("  ") + betreff + QStringLiteral(" "));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(f->Suche(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The blanks around the text are gone, and the filter is set as soon as the key is handled,
  // before the page arrives.
  EXPECT_EQ(f->Bindung()->Suche(), betreff);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Bindung()->Laedt(); }, 15000));
  MailFrameRuhe();
  EXPECT_EQ(f->Bindung()->Geladen(), 1);
  EXPECT_EQ(f->Fuss()->text(), QStringLiteral("Suche \"Frage 2\": 1 E-Mails geladen"));

  // An empty search is run to lift the search filter; otherwise the unread filter below would
  // count within one hit instead of within the whole mailbox.
  f->Suche()->clear();
  f->SucheAusfuehren();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Bindung()->Laedt(); }, 15000));
  // The owner reads one mail; the unread filter then lists two of three.
  const QString gelesen = FMails[QStringLiteral("m_eigen")].first();
  // The old value is kept for the reset at the end. coalesce writes NULL as the word 'null', which
  // keeps a missing value apart from a stored 0.
  const QString gelesenVorher = DbWert(QStringLiteral("SELECT coalesce(is_read, 'null') FROM kiv_mail_zustand WHERE mail_id = ?"), {gelesen});
  Sql(QStringLiteral("UPDATE kiv_mail_zustand SET is_read = 1 WHERE mail_id = ?"), {gelesen});
  // The footer takes its total from the tree's counters. They must be fetched again first, or it
  // would read "2 von 3".
  f->BaumLaden();
  MailFrameRuhe();
  f->Filter()->SetFilter(TMailListFilter::mlfUnread);
  EXPECT_TRUE(f->Bindung()->NurNeu());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Bindung()->Laedt(); }, 15000));
  MailFrameRuhe();
  EXPECT_EQ(f->Bindung()->Geladen(), 2);
  EXPECT_EQ(f->Fuss()->text(), QStringLiteral("2 von 2 E-Mails geladen"));
  EXPECT_EQ(TMailTree::UnreadBadgeCount(f->PosteingangKnoten(QStringLiteral("m_eigen"))), 2);
  // An empty QVariant binds NULL, so the row returns to its exact former state and not to a 0 that
  // was not there before.
  Sql(QStringLiteral("UPDATE kiv_mail_zustand SET is_read = ? WHERE mail_id = ?"),
      {gelesenVorher == QLatin1String("null") ? QVariant() : QVariant(gelesenVorher), gelesen});
}

// The same mailboxes in the same order only update counters and badges (a renamed mailbox keeps
// its caption); a new, removed or reordered mailbox rebuilds the tree and selects the folder of
// the current filters again.
TEST_F(MailFramePeer, ZaehlerOhneNeuaufbauOderNeuaufbauMitAuswahl)
{
  TFrameERPMail *f = Oeffnen();
  Waehlen(TMailTree::EncodeFolderNode(QStringLiteral("m_team"), QStringLiteral("ignoriert")));
  const QString mail = FMails[QStringLiteral("m_team")].first();
  const QString gelesenVorher = DbWert(QStringLiteral("SELECT coalesce(is_read, 'null') FROM kiv_mail_zustand WHERE mail_id = ?"), {mail});
  struct TSchritt {
    QString Sql;
    QVariantList Werte;
    bool Neuaufbau;
    QString TeamName;  // the caption of m_team's node afterwards
    int TeamUngelesen, TeamIgnoriert, AlleUngelesen;
  };
  // The steps build on each other. The ignored mail stays unread, so step one leaves 2 unread in
  // the team and 6 overall; reading it gives 1 and 5. The rename shows up with the next rebuild,
  // here when "m_neu" arrives. "0 Team" sorts before "A Eigenes", so the order changes though the
  // mailboxes are the same.
  const QVector<TSchritt> schritte{
      {QStringLiteral("UPDATE posteingang SET status = 'ignoriert' WHERE id = ?"), {mail}, false, QStringLiteral("C Team"), 2, 1, 6},
      {QStringLiteral("UPDATE kiv_mail_zustand SET is_read = 1 WHERE mail_id = ?"), {mail}, false, QStringLiteral("C Team"), 1, 1, 5},
      {QStringLiteral("UPDATE postfaecher SET name = 'C Team umbenannt' WHERE id = 'm_team'"), {}, false, QStringLiteral("C Team"), 1, 1, 5},
      {QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                      " VALUES ('m_neu', ?, 1, 0, 'E Neu', 'kollege', 'team', '', '1')"),
       {FMandant}, true, QStringLiteral("C Team umbenannt"), 1, 1, 5},
      {QStringLiteral("UPDATE postfaecher SET is_deleted = 1 WHERE id = 'm_neu'"), {}, true, QStringLiteral("C Team umbenannt"), 1, 1, 5},
      // Renamed to sort first: same mailboxes, another order.
      {QStringLiteral("UPDATE postfaecher SET name = '0 Team' WHERE id = 'm_team'"), {}, true, QStringLiteral("0 Team"), 1, 1, 5},
  };
  // Taken as the base because opening the frame has already built the tree at least once.
  int aufbauten = f->BaumAufbauten();
  for (const TSchritt &s : schritte) {
    Sql(s.Sql, s.Werte);
    f->BaumLaden();
    MailFrameRuhe();
    // The exact count is compared, so a rebuild too many fails just like a missing one.
    aufbauten += s.Neuaufbau ? 1 : 0;
    EXPECT_EQ(f->BaumAufbauten(), aufbauten) << s.Sql.toStdString();
    // Looked up again in every step: after a rebuild a pointer from the step before would be
    // dangling.
    QTreeWidgetItem *team = MailFrameKnoten(f->Baum(), TMailTree::EncodeMailboxNode(QStringLiteral("m_team")));
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->text(0), s.TeamName) << s.Sql.toStdString();
    EXPECT_EQ(TMailTree::UnreadBadgeCount(f->PosteingangKnoten(QStringLiteral("m_team"))), s.TeamUngelesen) << s.Sql.toStdString();
    EXPECT_EQ(TMailTree::UnreadBadgeCount(f->PosteingangKnoten(QStringLiteral("*"))), s.AlleUngelesen) << s.Sql.toStdString();
    // Without this flag the check of the ignored counter would pass silently if "m_team" were
    // missing from the list.
    bool gefunden = false;
    for (const TERPMailKonto &k : f->Konten())
      if (k.Id == QLatin1String("m_team")) {
        gefunden = true;
        EXPECT_EQ(k.Ignoriert, s.TeamIgnoriert) << s.Sql.toStdString();
      }
    EXPECT_TRUE(gefunden);
    // Holds for rebuilds too: the new tree has new items, and the selection is found again from
    // the mailbox and status filters.
    EXPECT_EQ(TMailTree::NodeTag(f->Baum()->currentItem()),
              TMailTree::EncodeFolderNode(QStringLiteral("m_team"), QStringLiteral("ignoriert")))
        << s.Sql.toStdString();
    EXPECT_EQ(f->Bindung()->Status(), QStringLiteral("ignoriert"));
  }
  // The row is still in the table, marked as deleted, and so must not appear in the tree.
  EXPECT_EQ(MailFrameKnoten(f->Baum(), TMailTree::EncodeMailboxNode(QStringLiteral("m_neu"))), nullptr);
  // The list was loaded before the mail was ignored; refreshing loads it again with the tree.
  f->Aktualisieren();
  // Refreshing also reloads the page, so the footer must wait for it. The ignored folder of
  // "m_team" now holds the one mail from step one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->Bindung()->Laedt(); }, 15000));
  MailFrameRuhe();
  EXPECT_EQ(f->Fuss()->text(), QStringLiteral("1 von 1 E-Mails geladen"));
  // Name, status and read state go back, because other tests expect "C Team" in third place and
  // six unread mails.
  Sql(QStringLiteral("UPDATE postfaecher SET name = 'C Team' WHERE id = 'm_team'"));
  Sql(QStringLiteral("UPDATE posteingang SET status = 'neu' WHERE id = ?"), {mail});
  Sql(QStringLiteral("UPDATE kiv_mail_zustand SET is_read = ? WHERE mail_id = ?"),
      {gelesenVorher == QLatin1String("null") ? QVariant() : QVariant(gelesenVorher), mail});
}

// A drop reaches the frame through the view's OnItemDrop; on "Posteingang" and "Ignoriert" the
// server gets the status, on "Tickets", "Alle E-Mails", a mailbox or outside the tree nothing.
TEST_F(MailFramePeer, AblegenAufOrdner)
{
  TFrameERPMail *f = Oeffnen();
  const QString mail = FMails[QStringLiteral("m_team")].last();
  // Reads the status straight from the database, so it proves what the server stored and not what
  // the frame displays.
  auto status = [&] { return DbWert(QStringLiteral("SELECT status FROM posteingang WHERE id = ?"), {mail}); };
  struct TFall {
    QString Tag, Vorher, Nachher;
  };
  // Where a drop must change nothing, both values are equal. The "alle" case starts from
  // "ignoriert", so a wrongly written "neu" would be noticed. The second case drops on the inbox
  // of "Alle Postfächer", which works although the mail belongs to "m_team".
  const QVector<TFall> faelle{
      {TMailTree::EncodeFolderNode(QStringLiteral("m_team"), QStringLiteral("ignoriert")), QStringLiteral("neu"), QStringLiteral("ignoriert")},
      {TMailTree::EncodeFolderNode(QStringLiteral("*"), QStringLiteral("neu")), QStringLiteral("ignoriert"), QStringLiteral("neu")},
      {TMailTree::EncodeFolderNode(QStringLiteral("m_team"), QStringLiteral("ticket")), QStringLiteral("neu"), QStringLiteral("neu")},
      {TMailTree::EncodeFolderNode(QStringLiteral("m_eigen"), QStringLiteral("alle")), QStringLiteral("ignoriert"), QStringLiteral("ignoriert")},
      {TMailTree::EncodeMailboxNode(QStringLiteral("m_team")), QStringLiteral("neu"), QStringLiteral("neu")},
      {QString(), QStringLiteral("neu"), QStringLiteral("neu")},  // on the list itself
  };
  // Calling an empty std::function throws, so the handler is checked before the loop uses it.
  ASSERT_TRUE(f->View()->OnItemDrop);
  for (const TFall &c : faelle) {
    // Sets the starting status anew, which makes each case independent of the one before.
    Sql(QStringLiteral("UPDATE posteingang SET status = ? WHERE id = ?"), {c.Vorher, mail});
    QPoint global;
    if (c.Tag.isEmpty()) {
      global = f->View()->mapToGlobal(f->View()->rect().center());
    } else {
      QTreeWidgetItem *n = MailFrameKnoten(f->Baum(), c.Tag);
      ASSERT_NE(n, nullptr);
      // The rectangle of an item scrolled out of view lies outside the viewport, and the drop
      // point would miss the tree. Scrolling also opens collapsed parents, without which the
      // rectangle would be empty.
      f->Baum()->scrollToItem(n);
      // visualItemRect is in viewport coordinates, so the viewport does the mapping and not the
      // tree widget with its frame.
      global = f->Baum()->viewport()->mapToGlobal(f->Baum()->visualItemRect(n).center());
    }
    // Calls the view's handler with a global point, as at the end of a drag; finding the folder
    // under that point is left to the frame.
    f->View()->OnItemDrop(f->View(), mail, QPointF(global));
    MailFrameRuhe();
    EXPECT_EQ(status(), c.Nachher) << c.Tag.toStdString();
  }
  Sql(QStringLiteral("UPDATE posteingang SET status = 'neu' WHERE id = ?"), {mail});
}

// Stored layouts: none (the built-in one is stored), only other elements (completed in front,
// the section menu learns "Posteingang"), and a workspace layout with values out of range.
TEST_F(MailFramePeer, DesignLadenUndAnwenden)
{
  // An empty layout puts the store into the state "nothing stored". The frames in this test get no
  // Init, which shows that the constructor already loads and applies the design.
  LayoutSpeichern(QStringLiteral("posteingang"), {});
  {
    TFrameERPMail f(nullptr);
    EXPECT_EQ(f.Design(), MailStandardDesign());
    // Compared in the short form, since the stored elements come back with other ids and defaults.
    EXPECT_EQ(MailFrameKurz(LayoutLaden(QStringLiteral("posteingang"))), MailFrameKurz(MailStandardDesign()))
        << "the built-in layout is stored";
  }

  TERPFieldLayout label;
  label.Key = QStringLiteral("l1");
  label.ControlType = QStringLiteral("label");
  label.Caption = QStringLiteral("Hallo");
  TERPFieldLayout menu;
  menu.Key = QStringLiteral("s1");
  menu.ControlType = QStringLiteral("SektionsMenu");
  menu.Sektionen = QStringLiteral("Allgemein|Details");
  // Neither element belongs to the workspace, so the frame has to add the five built-in ones
  // itself.
  LayoutSpeichern(QStringLiteral("posteingang"), {label, menu});
  {
    TFrameERPMail f(nullptr);
    // Five built-in elements in front, then the two stored ones in their old order: 5 + 2 = 7. The
    // label is therefore at index 5 and the menu at index 6.
    ASSERT_EQ(f.Design().size(), 7);
    EXPECT_EQ(f.Design().mid(0, 5), MailStandardDesign());
    EXPECT_EQ(f.Design()[5].Caption, QStringLiteral("Hallo"));
    EXPECT_EQ(f.Design()[6].Sektionen, QStringLiteral("Posteingang|Allgemein|Details"));
    EXPECT_FALSE(f.Links()->isHidden());
  }

  // Width, height and caption can be given; everything else keeps its default. The kind is stored
  // in capitals, for example "MAILBAUM", to test the comparison along the way.
  auto element = [](const char *AKind, float AW, float AH, const QString &ACaption = QString()) {
    TERPFieldLayout e;
    e.Key = QLatin1String(AKind);
    e.ControlType = QString::fromLatin1(AKind).toUpper();  // kinds compare ignoring case
    e.W = AW;
    e.H = AH;
    e.Caption = ACaption;
    return e;
  };
  TERPFieldLayout baum = element("mailbaum", 300, 0);
  baum.MarT = 6;
  // A layout with at least some workspace elements is taken as it is and not completed. It names
  // no filter row, so that row is hidden further down.
  LayoutSpeichern(QStringLiteral("posteingang"), {baum, element("mailsuche", 0, 40, QStringLiteral("Wo?")),
                                                  element("mailansicht", 100, 0), element("mailfuss", 0, 10)});
  {
    TFrameERPMail f(nullptr);
    f.resize(1200, 700);
    f.show();
    // The edge alignment works on the shown frame; the sizes are read after its events have run.
    QApplication::processEvents();
    EXPECT_EQ(f.Links()->width(), 300);
    EXPECT_EQ(AlignMargins(f.Links()).top(), 6);
    EXPECT_EQ(f.Suche()->height(), 40);
    EXPECT_EQ(f.Suche()->placeholderText(), QStringLiteral("Wo?"));
    EXPECT_TRUE(f.FilterZeile()->isHidden());
    // 40 for the search plus 4 for its margin; the hidden filter row adds nothing.
    EXPECT_EQ(f.View()->ListeKopf()->height(), 44) << "search height and its bottom margin only";
    EXPECT_EQ(f.View()->ListeBreite(), 560) << "a list width of 100 is out of range";
    EXPECT_FALSE(f.Fuss()->isHidden());
    EXPECT_EQ(f.Fuss()->height(), 22) << "a footer height below 16 is ignored";
    EXPECT_EQ(AlignMargins(f.Fuss()).left(), 4);
    // A layout without workspace element changes nothing.
    f.DesignAnwenden({label});
    // Unlike a stored layout on loading, one passed in directly is not completed with the built-in
    // elements; the frame keeps the state it had.
    EXPECT_TRUE(f.FilterZeile()->isHidden());
    EXPECT_EQ(f.Links()->width(), 300);
    // The designer is absent here: opening it does nothing.
    const auto alt = DesignerOeffnen;
    DesignerOeffnen = nullptr;
    f.OeffneDesigner();
    int geoeffnet = 0;
    // Plays the designer: it stores another layout and then calls ANach, in that order, because
    // the frame fetches the stored layout in that callback.
    DesignerOeffnen = [&](const TERPModulDef &ADef, const TERPFieldLayoutArray &AFelder, std::function<void()> ANach, const QString &) {
      ++geoeffnet;
      EXPECT_EQ(ADef.Id, QStringLiteral("posteingang"));
      // Four elements, the stored layout; the single label from the direct call above has not
      // replaced it.
      EXPECT_EQ(AFelder.size(), 4);
      LayoutSpeichern(QStringLiteral("posteingang"), MailStandardDesign());
      ANach();
    };
    f.OeffneDesigner();
    DesignerOeffnen = alt;
    EXPECT_EQ(geoeffnet, 1);
    EXPECT_FALSE(f.FilterZeile()->isHidden()) << "the stored layout is applied afterwards";
  }
  // Later tests start from the built-in widths and need this layout in the store.
  LayoutSpeichern(QStringLiteral("posteingang"), MailStandardDesign());
}

// The two user widths: applied within their ranges, ignored outside, dragged and stored back.
TEST_F(MailFramePeer, BreitenAusDenEinstellungen)
{
  // The cases hit both ends: 120 and 800 for the tree and 200 and 1600 for the list still count,
  // while 100, 900, 150 and 1700 fall outside. "abc" is no number and "" no setting; both leave
  // the layout's width.
  struct TFall {
    const char *Baum, *Liste;
    int BaumIst, ListeIst;
  };
  // Without a usable setting the built-in layout's widths stay: tree 230, list 900.
  for (const TFall &c : {TFall{"100", "150", 230, 900}, TFall{"900", "1700", 230, 900}, TFall{"300", "700", 300, 700},
                         TFall{"120", "200", 120, 200}, TFall{"800", "1600", 800, 1600}, TFall{"abc", "", 230, 900}}) {
    ERPEinstellungSetzen(QStringLiteral("mail.posteingang.baum_breite"), QLatin1String(c.Baum));
    ERPEinstellungSetzen(QStringLiteral("mail.posteingang.liste_breite"), QLatin1String(c.Liste));
    // Created after the settings are written, since the widths are applied while the frame is
    // built.
    TFrameERPMail f(nullptr);
    // Wide enough for the largest pair, 800 + 1600 = 2400, so that lack of room does not shrink a
    // width.
    f.resize(2800, 700);
    EXPECT_EQ(f.Links()->width(), c.BaumIst) << c.Baum;
    EXPECT_EQ(qRound(f.View()->ListeBreite()), c.ListeIst) << c.Liste;
  }
  // The last case left "abc" and "" behind, so this frame starts with the layout's widths.
  TFrameERPMail f(nullptr);
  f.resize(1600, 700);
  f.show();
  QApplication::processEvents();
  // The splitter beside the tree drags its width; the new width is stored at once.
  const int vorher = f.Links()->width();
  const QPoint griff = f.Trenner()->rect().center();
  QTest::mousePress(f.Trenner(), Qt::LeftButton, Qt::NoModifier, griff);
  // Built by hand to carry the held left button, with no button as the cause of the event, as in a
  // real drag. The local and the global position both move by 40.
  QMouseEvent zug(QEvent::MouseMove, QPointF(griff + QPoint(40, 0)), f.Trenner()->mapToGlobal(QPointF(griff + QPoint(40, 0))),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.Trenner(), &zug);
  QTest::mouseRelease(f.Trenner(), Qt::LeftButton, Qt::NoModifier, griff + QPoint(40, 0));
  QApplication::processEvents();
  EXPECT_EQ(f.Links()->width(), vorher + 40);
  // Nothing has called EinstellungenSichern yet, so the value must come from the drag itself.
  EXPECT_EQ(ERPEinstellung(QStringLiteral("mail.posteingang.baum_breite")), QString::number(vorher + 40));
  // Resizing the panel from code is not a drag; the 260 reaches the settings through
  // EinstellungenSichern, which reads the current widths of panel and list.
  f.Links()->resize(260, f.Links()->height());
  f.View()->SetListeBreite(640);
  f.EinstellungenSichern();
  EXPECT_EQ(ERPEinstellung(QStringLiteral("mail.posteingang.baum_breite")), QStringLiteral("260"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("mail.posteingang.liste_breite")), QStringLiteral("640"));
}

// Hostile and odd answers: never more than the valid mailboxes, counters clamped, the tree
// still has its "Alle Postfächer" part, and a group without mailboxes has no section.
TEST_F(MailFramePeer, FremdeAntwortenImBaum)
{
  struct TFall {
    const char *Json;
    QStringList Konten;  // ids after the pseudo mailbox
    int AlleUngelesen, AlleGesamt;
    QStringList Abschnitte;
  };
  const QStringList nurAlle{QStringLiteral("POSTFAECHER")};
  const QVector<TFall> faelle{
      {"", {}, 0, 0, nurAlle},
      {"{\"id\":\"x\"}", {}, 0, 0, nurAlle},
      {"[1, \"x\", null, [], {\"id\": 5}, {\"id\": \"\"}, {\"id\": \"*\"}, {\"id\": \"a::b\"}, {\"id\": \" a\"}, {\"id\": \":\"}, {\"id\": \"a:\"}]", {}, 0, 0,
       nurAlle},
      {"[{\"id\":\"a:b\",\"ungelesen\":3},{\"id\":\":a\"}]", {QStringLiteral("a:b"), QStringLiteral(":a")}, 3, 0,
       {QStringLiteral("POSTFAECHER"), QStringLiteral("TEAM")}},
      {"[{\"id\":\"d\",\"ungelesen\":1},{\"id\":\"d\",\"ungelesen\":4}]", {QStringLiteral("d")}, 1, 0, {QStringLiteral("POSTFAECHER"), QStringLiteral("TEAM")}},
      {"[{\"id\":\"a\",\"ungelesen\":\"7\",\"gesamt\":-3,\"neu\":true}]", {QStringLiteral("a")}, 0, 0,
       {QStringLiteral("POSTFAECHER"), QStringLiteral("TEAM")}},
      {"[{\"id\":\"a\",\"ungelesen\":1e300,\"gesamt\":2147483648},{\"id\":\"b\",\"ungelesen\":5,\"gesamt\":9,\"visibility\":7}]",
       {QStringLiteral("a"), QStringLiteral("b")}, INT_MAX, INT_MAX, {QStringLiteral("POSTFAECHER"), QStringLiteral("TEAM")}},
      {"[{\"id\":\"p\",\"visibility\":\"PRIVAT\",\"ownerLogin\":\"jemand\",\"ungelesen\":2,\"gesamt\":4},"
       "{\"id\":\"o\",\"ownerLogin\":\"Admin\",\"visibility\":\"privat\",\"gesamt\":1}]",
       {QStringLiteral("p"), QStringLiteral("o")}, 2, 5,
       {QStringLiteral("POSTFAECHER"), QStringLiteral("MEINE POSTFÄCHER"), QStringLiteral("FREIGEGEBEN")}},
  };
  // One frame takes all the answers in turn, so mailboxes of an earlier answer must be gone after
  // the next.
  TFrameERPMail f(nullptr);
  for (const TFall &c : faelle) {
    f.BaumFuellen(QString::fromUtf8(c.Json));
    QStringList ids;
    // Starts at 1 because index 0 is the pseudo mailbox, which exists even when the answer is
    // empty or no array.
    for (qsizetype i = 1; i < f.Konten().size(); ++i)
      ids << f.Konten()[i].Id;
    // Entries that are no objects are dropped, as are ids that are no text, empty, "*", start with
    // a blank, contain "::" or end with ":". A single colon inside or in front is allowed, as in
    // "a:b" and ":a". Of two equal ids the first wins, so "d" keeps its 1 unread mail.
    EXPECT_EQ(ids, c.Konten) << c.Json;
    ASSERT_FALSE(f.Konten().isEmpty());
    // The text "7", -3 and true all count as 0. 1e300 and 2147483648 are cut to INT_MAX, and
    // adding 5 or 9 from the second mailbox leaves the sum at INT_MAX instead of overflowing.
    EXPECT_EQ(f.Konten()[0].Ungelesen, c.AlleUngelesen) << c.Json;
    EXPECT_EQ(f.Konten()[0].Gesamt, c.AlleGesamt) << c.Json;
    QStringList abschnitte;
    // Mailboxes stand at the top level too, so they are filtered out by their tag. "PRIVAT" of
    // another owner lands under "FREIGEGEBEN", owner "Admin" under "MEINE POSTFÄCHER" despite the
    // capital, and a missing or non-text visibility under "TEAM".
    for (int i = 0; i < f.Baum()->topLevelItemCount(); ++i)
      if (!TMailTree::IsMailboxNode(TMailTree::NodeTag(f.Baum()->topLevelItem(i))))
        abschnitte << f.Baum()->topLevelItem(i)->text(0);
    EXPECT_EQ(abschnitte, c.Abschnitte) << c.Json;
    EXPECT_NE(f.PosteingangKnoten(QStringLiteral("*")), nullptr) << c.Json;
    for (const TERPMailKonto &k : f.Konten())
      EXPECT_TRUE(k.Neu >= 0 && k.Ungelesen >= 0 && k.Gesamt >= 0 && k.Ticket >= 0 && k.Ignoriert >= 0) << c.Json;
  }
  // The same two mailboxes again with other counters: in place, the sums follow.
  const int aufbauten = f.BaumAufbauten();
  // The last case left "p" and "o" in this order, so the counters change in place. 9 + 2147483647
  // exceeds the range, and the sum stays at INT_MAX.
  f.BaumFuellen(QStringLiteral("[{\"id\":\"p\",\"ungelesen\":9},{\"id\":\"o\",\"ungelesen\":2147483647}]"));
  EXPECT_EQ(f.BaumAufbauten(), aufbauten);
  EXPECT_EQ(f.Konten()[0].Ungelesen, INT_MAX);
  EXPECT_EQ(TMailTree::UnreadBadgeCount(f.PosteingangKnoten(QStringLiteral("p"))), 9);
}

// Without a current mail "Ticket aus E-Mail" says so, and the CRM links do nothing at all.
TEST_F(MailFramePeer, OhneAktuelleMail)
{
  // Without Init no mail has been chosen, so there is no current mail.
  TFrameERPMail f(nullptr);
  f.TicketAnlegen();
  EXPECT_EQ(Dialoge, QStringList{QStringLiteral("info|Hinweis|Keine E-Mail ausgewählt.")});
  // Emptied so that the check at the end sees nothing but the dialogs of the four calls that
  // follow.
  Dialoge.clear();
  f.PartnerZuordnen();
  f.PartnerZuordnungLoesen();
  f.AktivitaetAusMail();
  f.ChanceAusMail();
  EXPECT_TRUE(Dialoge.isEmpty()) << Dialoge.join(' ').toStdString();
}
