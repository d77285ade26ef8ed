// The sign-on dialog against a running kivERPServer: a failed sign-in keeps the typed password
// (which is sent as typed, not trimmed) and the dialog open, a name with blanks around it signs in
// without them and is stored so; a returning user finds the password field focused; the Windows
// button exists only on a computer in a domain, where it signs in through the server's sign-on
// endpoint without touching the stored user name.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Sso.h"
#include "common/kivModal.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "core/uERPLokalePfade.h"
#include "shell/uLoginForm.h"

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

using kivTest::TKivServer;

namespace {

// Gives the sign-on fixed answers, set at construction, so the tests need no real domain. Without
// a second argument the token is empty, which plays a domain member that gets no ticket.
class TDomaene : public IERPSsoTokenQuelle {
public:
  explicit TDomaene(bool AMitglied, const QByteArray &AToken = QByteArray()) : FMitglied(AMitglied), FToken(AToken) {}
  QByteArray ErstesToken(const QString &) override { return FToken; }
  bool DomaenenMitglied() override { return FMitglied; }

private:
  bool FMitglied;
  QByteArray FToken;
};

// One server serves the whole suite, while the client's state is cleared before and after each
// test, so no test inherits a sign-in or a stored name from the one before.
class LoginDialog : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    FServer = TKivServer::MitSsoTestakzeptor();
    // A server that did not start ends the set-up here, and the check in SetUp then fails each
    // test with the server's own error text.
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("anna"), QStringLiteral("geheim-123"), mandant, {QStringLiteral("*:ansehen")});
    // The Windows sign-on test sends this same name in its token and expects to be signed in as
    // anna, so the two must stay equal.
    db.Exec(QStringLiteral("UPDATE kiv_users SET upn = 'anna@KIVERP.TEST' WHERE login = 'anna'"));
  }
  static void TearDownTestSuite()
  {
    // The client lets go of the server before the server is destroyed.
    Zuruecksetzen();
    FServer.reset();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // Clearing also detaches the client, so it has to come before ClientAnbinden.
    Zuruecksetzen();
    FServer->ClientAnbinden();
    // Clearing leaves the token source alone, so each test starts by replacing it. The default is
    // no domain member, whatever computer runs the tests.
    ERPSsoTokenQuelleSetzen(std::make_shared<TDomaene>(false));
  }
  void TearDown() override { Zuruecksetzen(); }
  // Runs in TearDown and again in the next SetUp, so each call in it must bear being repeated.
  static void Zuruecksetzen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    ERPLokalWertSetzen(QStringLiteral("letzterBenutzer"), QString()); // the setter keeps a name once stored
  }
  static inline std::unique_ptr<TKivServer> FServer;
};

} // namespace

TEST_F(LoginDialog, FehlschlagBehaeltPasswortDannGetrimmterNameGespeichert)
{
  const QString passwort = FServer->AdminPasswort();
  bool geprueft = false;
  // Registered before LoginDialogZeigen, which does not return until the dialog is closed; the
  // checks therefore run inside that call.
  kivTest::WennModal<TfrmLogin>([&](TfrmLogin *d) {
    EXPECT_TRUE(d->edBenutzer()->text().isEmpty());
    d->edBenutzer()->setText(QStringLiteral("  admin  "));
    // The password goes as typed: a blank behind it makes it wrong.
    d->edPasswort()->setText(passwort + QLatin1Char(' '));
    QTest::mouseClick(d->btnAnmelden(), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->lblFehler()->text(), QStringLiteral("Benutzername oder Passwort falsch."));
    // As plain text, markup in an error message is shown literally; a QLabel left at its default
    // would detect and render it.
    EXPECT_EQ(d->lblFehler()->textFormat(), Qt::PlainText);
    EXPECT_EQ(d->edPasswort()->text(), passwort + QLatin1Char(' '));
    EXPECT_TRUE(d->btnAnmelden()->isEnabled());
    EXPECT_TRUE(d->btnOffline()->isEnabled());
    EXPECT_FALSE(ERPAngemeldet);
    // A failed attempt stores no name, not even the trimmed one.
    EXPECT_TRUE(ERPLetzterBenutzer().isEmpty());
    QDir().mkpath((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/../road")));
    d->grab().save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/../road/login-fehler.png")));

    // Enter in the password field signs in.
    d->edPasswort()->setText(passwort);
    QTest::keyClick(d->edPasswort(), Qt::Key_Return);
    geprueft = true;
  });
  EXPECT_TRUE(LoginDialogZeigen());
  // Fails if the callback never ran to its end, since its checks would then have been skipped
  // silently.
  ASSERT_TRUE(geprueft);
  EXPECT_TRUE(ERPAngemeldet);
  EXPECT_EQ(ERPAnmeldename, QStringLiteral("admin"));
  EXPECT_EQ(ERPLetzterBenutzer(), QStringLiteral("admin"));
}

TEST_F(LoginDialog, OfflineUndSchliessenMeldenKeineAnmeldung)
{
  kivTest::WennModal<TfrmLogin>([](TfrmLogin *d) { QTest::mouseClick(d->btnOffline(), Qt::LeftButton); });
  EXPECT_FALSE(LoginDialogZeigen());
  kivTest::WennModal<TfrmLogin>([](TfrmLogin *d) { d->close(); });
  EXPECT_FALSE(LoginDialogZeigen());
  EXPECT_FALSE(ERPAngemeldet);
}

TEST_F(LoginDialog, ServerNichtErreichbar)
{
  // Undoes the binding made in SetUp, so that the address set below is the one tried.
  TKivServer::ClientLoesen();
  FinalizeUERPConnection();
  qputenv("KIVERP_SERVER_URL", "https://127.0.0.1:1/bin");
  TfrmLogin d;
  d.edBenutzer()->setText(QStringLiteral("admin"));
  d.edPasswort()->setText(QStringLiteral("x"));
  // The handler is called directly on a dialog that was never shown, so no modal loop is involved.
  // A result of 0 then means that the dialog was not accepted.
  d.btnAnmeldenClick();
  // Just the fixed beginning is compared, as the rest carries the reason for the failed
  // connection.
  EXPECT_TRUE(d.lblFehler()->text().startsWith(QStringLiteral("Server nicht erreichbar: "))) << d.lblFehler()->text().toStdString();
  EXPECT_EQ(d.result(), 0);
  EXPECT_TRUE(ERPLetzterBenutzer().isEmpty());
}

TEST_F(LoginDialog, FokusImPasswortBeiGespeichertemBenutzer)
{
  {
    TfrmLogin d;
    d.show();
    QTest::qWait(30);
    EXPECT_TRUE(d.edBenutzer()->text().isEmpty());
    // The dialog's own focusWidget is asked, which holds even if the window system has not made
    // the window active.
    EXPECT_EQ(d.focusWidget(), d.edBenutzer());
  }
  // Stored before the dialog is created: the name is already in the field before show.
  ERPLetzterBenutzerSetzen(QStringLiteral("anna"));
  TfrmLogin d;
  EXPECT_EQ(d.edBenutzer()->text(), QStringLiteral("anna"));
  d.show();
  QTest::qWait(30);
  EXPECT_EQ(d.focusWidget(), d.edPasswort());
  QDir().mkpath((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/../road")));
  d.grab().save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/../road/login.png")));
}

TEST_F(LoginDialog, WindowsKnopfNurInDerDomaene)
{
  {
    TfrmLogin d;
    // Outside a domain the button is not created at all, rather than hidden; the loop also rules
    // out a second button with that text.
    EXPECT_EQ(d.btnWindows(), nullptr);
    for (QPushButton *k : d.findChildren<QPushButton *>())
      EXPECT_NE(k->text(), QStringLiteral("Windows-Anmeldung"));
  }
  // Has to precede the new dialog, because the one built above under the other source has no
  // button.
  ERPSsoTokenQuelleSetzen(std::make_shared<TDomaene>(true));
  TfrmLogin d;
  d.show();
  ASSERT_NE(d.btnWindows(), nullptr);
  EXPECT_TRUE(d.btnWindows()->isVisible());
  EXPECT_EQ(d.btnWindows()->text(), QStringLiteral("Windows-Anmeldung"));
  // No ticket to be had: the sign-on's own error stays in the dialog.
  d.btnWindowsClick();
  EXPECT_FALSE(d.lblFehler()->text().isEmpty());
  EXPECT_EQ(d.result(), 0);
  EXPECT_FALSE(ERPAngemeldet);
}

TEST_F(LoginDialog, WindowsAnmeldungLaesstDenLetztenBenutzer)
{
  ERPLetzterBenutzerSetzen(QStringLiteral("admin"));
  // The token is the test prefix followed by the upn given to anna in SetUpTestSuite.
  ERPSsoTokenQuelleSetzen(std::make_shared<TDomaene>(true, QByteArray(kivServer::kSsoTestPraefix) + "anna@KIVERP.TEST"));
  kivTest::WennModal<TfrmLogin>([](TfrmLogin *d) {
    ASSERT_NE(d->btnWindows(), nullptr);
    QTest::mouseClick(d->btnWindows(), Qt::LeftButton);
  });
  EXPECT_TRUE(LoginDialogZeigen());
  EXPECT_TRUE(ERPAngemeldet);
  EXPECT_EQ(ERPAnmeldename, QStringLiteral("anna"));
  // The session belongs to anna, yet the next password sign-in still offers admin.
  EXPECT_EQ(ERPLetzterBenutzer(), QStringLiteral("admin"));
}
