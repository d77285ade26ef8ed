// The single-mail dialog: its size on small and large work areas (a child run of this binary on a
// virtual screen of that size), and against a real kivERPServer: a mail shown without the list,
// a vanished mail, a blank id, Escape and the close button, the hooks that open it from a
// ticket's history and from the CRM, and a ticket mask's mail view listing the ticket's mails.
#include "mail_dialog_suite.h"
#include "mail_test_helfer.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "controls/kivERP.MailView.h"
#include "controls/kivERP.Toolbar.h"
#include "crm/uERPCrmDaten.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailDialog.h"
#include "mail/uERPMailStart.h"
#include "mail/uERPTicketDialog.h"
#include "../common/kivSatzHooks.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "mask/kivERP.TicketDashboard.h"
#include "mask/kivERP.VerlaufChat.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/Forms.h"
#include "shell/uERPNachbarDienste.h"

using namespace maildialogtest;

namespace {

// Each side is worked out on its own: the work area's side less 120, capped at 1100 for the width
// and 820 for the height. For 1366 x 728 the width 1246 is cut to 1100 while the height 608 stays.
TEST(MailDialogGroesse, ArbeitsbereichMinus120Hoechstens1100Mal820)
{
  struct Fall {
    QRectF Bereich;
    QSize Groesse;
  };
  // 1220 x 940 is the smallest area that reaches both caps (1220 - 120 = 1100, 940 - 120 = 820);
  // 1219 x 939 lies one pixel below on each side. In the fractional row 880.4 rounds down to 880
  // and 579.6 rounds up to 580.
  const Fall faelle[] = {
      {{0, 0, 1000, 700}, {880, 580}},
      {{0, 0, 2560, 1400}, {1100, 820}},
      {{0, 0, 1220, 940}, {1100, 820}},
      {{0, 0, 1219, 939}, {1099, 819}},
      {{100, 40, 1000.4, 699.6}, {880, 580}},  // rounded; the position plays no part
      {{0, 0, 1366, 728}, {1100, 608}},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(ERPMailDialogGroesse(f.Bereich), f.Groesse) << f.Bereich.width() << "x" << f.Bereich.height();
}

// Runs in a child of this binary on a virtual screen (KIV_MAILDIALOG_ERWARTET "WxH"); on its own
// it checks the dialog against the screen the tests run on.
TEST(MailDialogGroesse, DialogNimmtDieGroesseDesBildschirms)
{
  // The fallback expectation comes from the same function the test above pins down, so a run
  // without the variable only proves that the dialog applies it to the primary screen.
  QSize erwartet = ERPMailDialogGroesse(QRectF(PrimaryWorkArea()));
  const QByteArray vorgabe = qgetenv("KIV_MAILDIALOG_ERWARTET");
  if (!vorgabe.isEmpty()) {
    // "880x580" gives the parts 880 and 580. A part that is no number becomes 0 through toInt, and
    // the size comparison then fails instead of passing by accident.
    const QList<QByteArray> teile = vorgabe.split('x');
    ASSERT_EQ(teile.size(), 2);
    erwartet = QSize(teile[0].toInt(), teile[1].toInt());
  }
  // The dialog is measured without being shown, so its constructor must already have set the size.
  // A blank id is enough, since no mail is needed for that.
  TERPMailDialog dlg(QStringLiteral("   "));
  EXPECT_EQ(dlg.size(), erwartet) << "work area " << PrimaryWorkArea().width() << "x" << PrimaryWorkArea().height();
}

// The screen of a running Qt application is fixed by its platform plugin at start, so each screen
// size needs a process of its own. The parent only writes the screen description, passes the
// expected size and reads the child's verdict.
TEST(MailDialogGroesse, KleinerUndGrosserBildschirm)
{
  struct Fall {
    int B, H;
    const char *Erwartet;
  };
  for (const Fall &f : {Fall{1000, 700, "880x580"}, Fall{2560, 1440, "1100x820"}}) {
    // The folder lives for one turn of the loop and is deleted with the configuration in it, so
    // the child has to end within the same turn.
    QTemporaryDir dir;
    const QString konfig = dir.path() + QStringLiteral("/screen.json");
    QFile d(konfig);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(QStringLiteral(R"({"screens":[{"name":"Test","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                .arg(f.B)
                .arg(f.H)
                .toUtf8());
    // Closing writes out the buffered text; the child started below would otherwise read an empty
    // or cut configuration.
    d.close();
    QProcess kind;
    // The child gets the full environment of the parent with two entries replaced or added, so
    // library paths and other settings of the test run still apply to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + konfig);
    env.insert(QStringLiteral("KIV_MAILDIALOG_ERWARTET"), QString::fromLatin1(f.Erwartet));
    kind.setProcessEnvironment(env);
    // Error output is merged into the normal output, so a failed child shows its whole report in
    // the message below.
    kind.setProcessChannelMode(QProcess::MergedChannels);
    // The filter must name exactly the test above. Without it the child would run this test as
    // well and start children of its own.
    kind.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=MailDialogGroesse.DialogNimmtDieGroesseDesBildschirms")});
    ASSERT_TRUE(kind.waitForFinished(60000));
    const QString aus = QString::fromUtf8(kind.readAll());
    EXPECT_EQ(kind.exitCode(), 0) << f.Erwartet << "\n" << aus.toStdString();
    // The exit code alone is not enough: googletest can also end with 0 when the filter matches
    // nothing, for instance after the test was renamed. The line about one passed test proves that
    // it ran.
    EXPECT_TRUE(aus.contains(QStringLiteral("[  PASSED  ] 1 test"))) << aus.toStdString();
  }
}

// Fixture for the cases that show mails: it starts each of them with an empty compact cache and a
// read delay of 0, and collects message boxes in a list so that a case can assert that none
// appeared.
class MailDialogPeer : public TMailDialogSuite {
protected:
  void SetUp() override
  {
    TMailDialogSuite::SetUp();
    MailKompaktCacheLeeren();
    // With a delay of 0 a shown mail starts no read timer, so looking at the shared customer mail
    // does not change it for later cases.
    LesenNachSekundenSetzen(0);
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
  }
  // Waits until the view carries the wanted id and its header is no longer hidden. isHidden looks
  // at the header's own state and not at its parents, so the result does not depend on the window
  // being on screen.
  static bool Gezeigt(TERPMailDialog &ADlg, const QString &AId)
  {
    return WartenBis([&] { return ADlg.View()->KopfDaten().Id == AId && !ADlg.View()->Kopf()->isHidden(); });
  }
  QStringList Boxen;
};

TEST_F(MailDialogPeer, MailOhneListeEscUndSchliessen)
{
  // The blanks around the id must be trimmed: the view is expected to report the bare id below.
  TERPMailDialog dlg(QStringLiteral("  ") + FKundenMail + QStringLiteral(" "));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("E-Mail"));
  dlg.show();
  ASSERT_TRUE(Gezeigt(dlg, FKundenMail));
  EXPECT_EQ(dlg.View()->KopfDaten().Betreff, QStringLiteral("Drucker druckt nur Streifen"));
  EXPECT_FALSE(dlg.View()->ListeSichtbar());
  EXPECT_FALSE(dlg.View()->ListePanel()->isVisible());
  // Without a list there is nothing to page through: the partner column is off, and both the view
  // and its binding report no loaded entries although one mail is shown.
  EXPECT_FALSE(dlg.Bindung()->PartnerAnzeigen());
  EXPECT_EQ(dlg.View()->Count(), 0) << "no page is loaded";
  EXPECT_EQ(dlg.Bindung()->Geladen(), 0);
  EXPECT_EQ(dlg.Leiste()->height(), 36);
  EXPECT_EQ(dlg.BtnSchliessen()->toolTip(), QStringLiteral("Schließen (Esc)"));
  EXPECT_GE(dlg.View()->y(), 36) << "the view lies below the toolbar";
  JobsAbwarten();
  dlg.grab().save(mailtest::ArtefaktOrdner() + QStringLiteral("/maildialog.png"));

  // Escape closes with Cancel and goes no further (a key event the dialog took).
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers at once and leaves the event object with the caller, so its accepted flag
  // can be read afterwards. An accepted key is not passed on to a parent widget.
  QApplication::sendEvent(&dlg, &esc);
  EXPECT_TRUE(esc.isAccepted());
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);

  // The result is set to Accepted first, because the Rejected left by Escape would otherwise
  // satisfy the last check even if the button set nothing.
  dlg.setResult(QDialog::Accepted);
  dlg.show();
  dlg.BtnSchliessen()->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(u'\n').toStdString();
}

TEST_F(MailDialogPeer, VerschwundeneMailUndLeereId)
{
  // A mail deleted on the server since it was referenced, and an id that never existed.
  const QString weg = Importieren("From: a@b.example\r\nSubject: Gleich weg\r\nMessage-ID: <weg@b.example>\r\n\r\nx\r\n");
  // Importing first and deleting afterwards gives an id that was once valid. It must lead to the
  // same text as an id that was never assigned.
  ASSERT_TRUE(ERPMailService()->MailLoeschen(weg));
  for (const QString &id : {weg, QStringLiteral("gibt-es-nicht")}) {
    TERPMailDialog dlg(id);
    dlg.show();
    ASSERT_TRUE(WartenBis([&] { return dlg.View()->Leer()->isVisible(); })) << id.toStdString();
    EXPECT_EQ(dlg.View()->Leer()->text(), QStringLiteral("Die E-Mail ist nicht mehr vorhanden.")) << id.toStdString();
    EXPECT_TRUE(dlg.View()->KopfDaten().Id.isEmpty());
    // Pending work is waited for while the dialog still exists; it is destroyed at the end of this
    // turn.
    JobsAbwarten();
  }

  // Blank ids open nothing: the call returns at once without a dialog.
  int dialoge = 0;
  for (const QString &id : {QString(), QStringLiteral("   "), QStringLiteral("\t \n")}) {
    // The watcher has to be in place before the call, because a modal dialog would hold the call
    // until it is closed. Rejecting it lets the test go on and fail by its count instead of
    // hanging.
    auto gesehen = BeimDialog<TERPMailDialog>([&](TERPMailDialog *d) { d->reject(); });
    ERPMailDialogOeffnen(id);
    QCoreApplication::processEvents();
    // The short wait gives a dialog that opens with a delay the chance to be counted.
    QTest::qWait(60);
    dialoge += gesehen->Gesehen();
  }
  EXPECT_EQ(dialoge, 0);
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(u'\n').toStdString();
}

// The hooks: the history of a ticket's detail mask, read from the server, holds an incoming mail;
// a click on its bubble opens the mail in the modal dialog (ERPDetailMailAnzeigen), and so does a
// CRM timeline entry of the mail module (ERPCrmDatensatzOeffnen).
TEST_F(MailDialogPeer, HakenAusDerDetailmaskeUndDemCrm)
{
  kivTest::TSatzHooks hooks;
  const auto altZeigen = ERPMailDialogZeigen;
  const auto altTicket = ERPTicketDialogAusfuehren;
  // These two hooks are emptied first, so the checks below prove that the call filled them and not
  // some earlier start-up.
  ERPDetailMailAnzeigen = nullptr;
  ERPMailDialogZeigen = nullptr;
  ERPMailDialogeHakenSetzen();
  ASSERT_TRUE(ERPDetailMailAnzeigen);
  ASSERT_TRUE(ERPMailDialogZeigen);
  ASSERT_TRUE(ERPTicketDialogAusfuehren);

  const QString ticket = QUuid::createUuid().toString(QUuid::WithoutBraces);
  DbExec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, is_deleted, created_at_utc, ticket_number, subject)"
                        " VALUES (?, ?, 1, 0, '2026-12-15T09:31:00Z', 'T-900', 'Drucker')"),
         {ticket, FMandant});
  // The row's mail_message_id is what ties the history entry to the mail; the bubble later carries
  // it as Verweis and is found by it.
  DbExec(QStringLiteral("INSERT INTO ticket_verlauf (id, tenant_id, row_version, is_deleted, created_at_utc, ticket_id, entry_date,"
                        " entry_type_code, direction, sender_name, subject, mail_message_id)"
                        " VALUES (?, ?, 1, 0, '2026-12-15T09:31:00Z', ?, '2026-12-15 09:30', 'mail_in', 'in', 'Zoe Kunde',"
                        " 'Drucker druckt nur Streifen', ?)"),
         {QUuid::createUuid().toString(QUuid::WithoutBraces), FMandant, ticket, FKundenMail});
  TERPModulDef modul;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("ticket"), modul));
  TERPFieldLayout dash;
  dash.Key = QStringLiteral("dash");
  dash.ControlType = QStringLiteral("ticketdashboard");
  dash.X = 10;
  dash.W = 860;
  dash.H = 600;
  dash.Dezimalstellen = -1;
  TERPDatensatz satz;
  ASSERT_TRUE(ERPDatenquelle(QStringLiteral("ticket"))->Einzeln(ticket, satz));
  TFrameERPDetail detail;
  detail.resize(900, 640);
  detail.SetModul(QStringLiteral("ticket"));
  detail.SetBearbeitbar(true);
  detail.SetActiveRecordId(ticket);
  detail.SetLayout({dash});
  detail.ShowRecord(modul.Columns, satz.Zellen);
  detail.show();
  QCoreApplication::processEvents();
  TKivERPTicketDashboard *d = nullptr;
  // The mask builds its controls itself from the layout, so the dashboard can only be reached by
  // searching the child widgets for its type.
  for (QWidget *w : detail.findChildren<QWidget *>())
    if (d == nullptr)
      d = dynamic_cast<TKivERPTicketDashboard *>(w);
  ASSERT_NE(d, nullptr);
  TVerlaufBlase *blase = nullptr;
  for (TVerlaufBlase *b : d->Chat()->Blasen())
    if (b->Eintrag.Verweis == FKundenMail)
      blase = b;
  ASSERT_NE(blase, nullptr) << "the history row of the mail";

  QStringList gesehen;
  // Must be called before each action that opens the dialog: the handler runs while the modal
  // dialog blocks that action, and its Escape lets the action return.
  auto zeigen = [&] {
    return BeimDialog<TERPMailDialog>([&](TERPMailDialog *ADlg) {
      EXPECT_TRUE(ADlg->isModal());
      // If the mail does not appear in time, nothing is added and the list comparison below fails,
      // but Escape still closes the dialog and the test does not hang.
      if (Gezeigt(*ADlg, FKundenMail))
        gesehen << ADlg->View()->KopfDaten().Betreff;
      JobsAbwarten();
      QTest::keyClick(ADlg, Qt::Key_Escape);
    });
  };
  auto a = zeigen();
  QTest::mouseClick(blase, Qt::LeftButton);
  EXPECT_TRUE(a->Gesehen());

  auto b = zeigen();
  // The call returns false even though the dialog opens, so its result is no sign of success; the
  // watcher is.
  EXPECT_FALSE(ERPCrmDatensatzOeffnen(QStringLiteral("Posteingang"), FKundenMail));
  EXPECT_TRUE(b->Gesehen());

  EXPECT_EQ(gesehen, (QStringList{QStringLiteral("Drucker druckt nur Streifen"), QStringLiteral("Drucker druckt nur Streifen")}));
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(u'\n').toStdString();
  ERPMailDialogZeigen = altZeigen;
  ERPTicketDialogAusfuehren = altTicket;
}

// A ticket's detail mask lists the ticket's mails: the mask makes its mail view 420 wide and hands
// it to the window's hook with the record id, which binds it through the start-up's
// ERPMailBindungLaden (as the main window does); the list holds exactly the mails the server
// assigned to the ticket.
TEST_F(MailDialogPeer, TicketMaskeListetIhreMails)
{
  kivTest::TSatzHooks hooks;
  // Copies nine hooks when it is created and puts them back in its destructor, which also runs
  // when an ASSERT leaves the test early. It has to be created before InitializeMail, or it would
  // save the values set there.
  struct TMailHakenSicherung {
    decltype(ERPMailArbeitsplatzErzeugen) A = ERPMailArbeitsplatzErzeugen;
    decltype(ERPMailBindungLaden) B = ERPMailBindungLaden;
    decltype(ERPMailAbrufenJetzt) C = ERPMailAbrufenJetzt;
    decltype(ERPTicketAusMail) D = ERPTicketAusMail;
    decltype(ERPMailDialogZeigen) E = ERPMailDialogZeigen;
    decltype(ERPTicketDialogAusfuehren) F = ERPTicketDialogAusfuehren;
    decltype(ERPMailEinstellungenZeigen) G = ERPMailEinstellungenZeigen;
    decltype(ERPPostfachTesten) H = ERPPostfachTesten;
    decltype(ERPPostfachZertifikatVertrauen) I = ERPPostfachZertifikatVertrauen;
    ~TMailHakenSicherung()
    {
      ERPMailArbeitsplatzErzeugen = A;
      ERPMailBindungLaden = B;
      ERPMailAbrufenJetzt = C;
      ERPTicketAusMail = D;
      ERPMailDialogZeigen = E;
      ERPTicketDialogAusfuehren = F;
      ERPMailEinstellungenZeigen = G;
      ERPPostfachTesten = H;
      ERPPostfachZertifikatVertrauen = I;
    }
  } sicherung;
  InitializeMail();
  ASSERT_TRUE(ERPMailBindungLaden);
  QStringList gebunden;
  // Takes the main window's place: it notes the list width and the record id at the moment of the
  // call and then passes both on. It must be set before the mask builds its mail view.
  ERPDetailMailAnsichtBinden = [&](TKivERPMailView *AView, const QString &ATicketId) {
    gebunden << QString::number(AView->ListeBreite()) + QLatin1Char('|') + ATicketId;
    ERPMailBindungLaden(AView, ATicketId);
  };

  const QString erste = Importieren("From: Zoe Kunde <zoe@kunde.example>\r\nSubject: Erste Nachricht\r\n"
                                    "Message-ID: <liste-1@kunde.example>\r\n\r\neins\r\n");
  const QString zweite = Importieren("From: Zoe Kunde <zoe@kunde.example>\r\nSubject: Zweite Nachricht\r\n"
                                     "Message-ID: <liste-2@kunde.example>\r\n\r\nzwei\r\n");
  // This mail stays without a ticket; a list that ignored the ticket would show it and never
  // settle at two entries.
  Importieren("From: Kim <kim@anders.example>\r\nSubject: Fremde Nachricht\r\nMessage-ID: <liste-3@anders.example>\r\n\r\ndrei\r\n");
  // The first mail creates the ticket, whose id is read back from the mail's row; the second mail
  // is then assigned to that existing ticket.
  ASSERT_FALSE(ERPMailService()->TicketAusMail(erste, QString()).isEmpty());
  const QString ticket = DbWert(QStringLiteral("SELECT ticket_id FROM posteingang WHERE id = ?"), {erste});
  ASSERT_FALSE(ERPMailService()->TicketAusMailZuordnen(zweite, ticket).isEmpty());

  TERPModulDef modul;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("ticket"), modul));
  TERPFieldLayout mail;
  mail.Key = QStringLiteral("mails");
  mail.ControlType = QStringLiteral("mailview");
  mail.X = 10;
  mail.W = 1000;
  mail.H = 560;
  mail.Dezimalstellen = -1;
  TERPDatensatz satz;
  ASSERT_TRUE(ERPDatenquelle(QStringLiteral("ticket"))->Einzeln(ticket, satz));
  TFrameERPDetail detail;
  detail.resize(1040, 620);
  detail.SetModul(QStringLiteral("ticket"));
  detail.SetBearbeitbar(true);
  detail.SetActiveRecordId(ticket);
  detail.SetLayout({mail});
  detail.ShowRecord(modul.Columns, satz.Zellen);
  detail.show();
  // Comparing the whole list also proves that the mask called the hook exactly once, and that the
  // width of 420 was set before the call.
  EXPECT_EQ(gebunden, QStringList{QStringLiteral("420|") + ticket});
  TKivERPMailView *view = nullptr;
  for (QWidget *w : detail.findChildren<QWidget *>())
    if (view == nullptr)
      view = dynamic_cast<TKivERPMailView *>(w);
  ASSERT_NE(view, nullptr);
  // The list is filled asynchronously, so both conditions are awaited: the two entries and a
  // selected mail.
  ASSERT_TRUE(WartenBis([&] { return view->Count() == 2 && !view->SelectedId().isEmpty(); })) << view->Count();
  QStringList ids;
  for (const auto &z : view->Items())
    ids << z.Id;
  // Both id lists are sorted because only the set of mails matters here, not their order in the
  // view.
  ids.sort();
  QStringList erwartet{erste, zweite};
  erwartet.sort();
  EXPECT_EQ(ids, erwartet);
  EXPECT_TRUE(view->ListeSichtbar());
  JobsAbwarten();
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join(u'\n').toStdString();
}

} // namespace
