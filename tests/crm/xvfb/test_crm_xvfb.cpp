// The CRM window on a real X server with a window manager (openbox on Xvfb, started by
// mit_openbox.sh): the window stands on its own (no WM_TRANSIENT_FOR, so the task bar lists it)
// and asks for no decorations; maximised through the ribbon library it covers exactly the work
// area the window manager announces; a key bound to closing a page, sent by xdotool, closes the
// active page; and the self-test passes every check, the work-area one included. The client is
// not signed in: the views show no data, which none of this needs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "workspace/uERPModulFrame.h"
#include "core/uERPModules.h"
#include "crm/uERPCrmFenster.h"
#include "crm/uERPCrmSelbsttest.h"
#include "ribbon/kivRibbon.WindowSupport.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"

namespace {

// Operates the CRM window as a desktop user would and checks it from outside the process: xprop
// and xwininfo tell what the X server and the window manager hold, xdotool sends the key. The
// fixture skips where these are missing, silences messages and closes the window after each test;
// Zeigen opens it and waits until it is on screen. The last test also starts a test server, signs
// in and goes through the main window's ribbon, comparing the open pages before and after a
// restart of the CRM window. The function here runs a tool and returns its output.
QString CrmXvfbAusgabe(const QString &AProgramm, const QStringList &AArgs)
{
  QProcess p;
  p.start(AProgramm, AArgs);
  // False after ten seconds and also when the program could not be started. The marker text
  // matches none of the expected outputs, so the caller's check fails and shows it.
  if (!p.waitForFinished(10000))
    return QStringLiteral("<%1 haengt>").arg(AProgramm);
  // The error stream is joined on, so a failing check prints the tool's own complaint as well.
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

class CrmXvfb : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The tools address the window by its X id, which only the xcb platform provides.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X server (run through xvfb-run)";
    for (const char *tool : {"openbox", "xprop", "xwininfo", "xdotool"})
      if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
        GTEST_SKIP() << "needs " << tool;
    // An installed openbox need not be running. A window manager that follows the EWMH standard
    // sets this property on the root window, so its presence is the proof.
    if (!CrmXvfbAusgabe(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
             .contains(QStringLiteral("window id")))
      GTEST_SKIP() << "no window manager runs on this display";
    ERPModuleRegistrieren();
    // Kept so that TearDown can put it back; until then an empty handler receives the messages.
    FProtokoll = ERPDialogProtokoll;
    ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
  }
  void TearDown() override
  {
    // The window is closed while the silent handler is still in place. No event loop runs between
    // tests, so the deferred deletion is delivered by hand and the next test starts without a
    // window.
    ERPCrmFensterSchliessenIntern();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ERPDialogProtokoll = FProtokoll;
  }
  // Returns null if no window came up, which is why callers assert on it. A window that is not
  // exposed in time is recorded as a failure, but the test goes on.
  static TfrmCRM *Zeigen()
  {
    ERPCrmFensterZeigenIntern();
    TfrmCRM *f = ERPCrmFenster();
    if (f) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(f, 5000));
    }
    return f;
  }
  // The X id in the hexadecimal form with 0x that the tools take after -id.
  static QString Fenster(const QWidget *AForm) { return QStringLiteral("0x%1").arg(AForm->winId(), 0, 16); }
  decltype(ERPDialogProtokoll) FProtokoll;
};

TEST_F(CrmXvfb, EigenerTaskleisteneintragOhneDekoration)
{
  TfrmCRM *f = Zeigen();
  ASSERT_NE(f, nullptr);
  const QString id = Fenster(f);
  const QString transient = CrmXvfbAusgabe(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_TRANSIENT_FOR")});
  // "not found" is what xprop prints for a property that is not set on the window.
  EXPECT_TRUE(transient.contains(QStringLiteral("not found"))) << transient.toStdString();
  // _MOTIF_WM_HINTS: flags, functions, decorations, ...; the decorations word is 0.
  const QString motif = CrmXvfbAusgabe(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_MOTIF_WM_HINTS")});
  // The part after "=" is a comma-separated list of numbers, some in hex; base 0 in toInt lets the
  // 0x prefix decide.
  const QStringList teile = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
  ASSERT_GE(teile.size(), 3) << motif.toStdString();
  EXPECT_EQ(teile[2].trimmed().toInt(nullptr, 0), 0) << motif.toStdString();
  // A normal top-level window, not a dialog or tool window the task bar would leave out.
  const QString typ = CrmXvfbAusgabe(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
  EXPECT_TRUE(typ.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL"))) << typ.toStdString();
}

TEST_F(CrmXvfb, MaximiertGenauDieArbeitsflaeche)
{
  TfrmCRM *f = Zeigen();
  ASSERT_NE(f, nullptr);
  // "_NET_WORKAREA(CARDINAL) = x, y, w, h, ..." of the first desktop.
  const QString flaeche = CrmXvfbAusgabe(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
  // The property holds four numbers for each desktop in turn; the first four are enough here.
  const QStringList z = flaeche.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
  ASSERT_GE(z.size(), 4) << flaeche.toStdString();
  const QRect arbeit(z[0].trimmed().toInt(), z[1].trimmed().toInt(), z[2].trimmed().toInt(), z[3].trimmed().toInt());
  kivRibbon::SetRibbonWindowState(f, Qt::WindowMaximized);
  // Runs xwininfo anew on each call, because the window manager resizes the window in its own
  // time. A line such as "Width: 1280" yields 1280, and a value that is not found yields -1, so
  // the rectangle cannot match by accident.
  const auto geometrie = [&] {
    const QString info = CrmXvfbAusgabe(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Fenster(f)});
    const auto wert = [&](const char *AName) {
      const QRegularExpressionMatch m = QRegularExpression(QLatin1String(AName) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
      return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(wert("Absolute upper-left X"), wert("Absolute upper-left Y"), wert("Width"), wert("Height"));
  };
  // Position and size both have to match, so a window that covers a panel or is shifted fails even
  // if it is as large as the work area.
  EXPECT_TRUE(QTest::qWaitFor([&] { return geometrie() == arbeit; }, 5000)) << "xwininfo " << geometrie().width() << "x"
                                                                             << geometrie().height() << " in " << arbeit.width()
                                                                             << "x" << arbeit.height();
  // The frame's own idea of its state has to agree with what the X server reports.
  EXPECT_TRUE(f->Rahmen()->IstMaximiert());
  kivRibbon::SetRibbonWindowState(f, Qt::WindowNoState);
  // Going back to normal also reaches the server later, so the width is polled too.
  EXPECT_TRUE(QTest::qWaitFor([&] { return geometrie().width() < arbeit.width(); }, 5000));
}

TEST_F(CrmXvfb, TasteSchliesstDieAktiveSeite)
{
  TfrmCRM *f = Zeigen();
  ASSERT_NE(f, nullptr);
  // The calendar becomes the active page and thus the one the key has to close.
  f->OpenKalender();
  ASSERT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("kalender"));
  f->activateWindow();
  QCoreApplication::processEvents();
  // --sync waits until the window is active before the key goes out, and --clearmodifiers keeps a
  // held modifier from changing the combination.
  const QString aus = CrmXvfbAusgabe(QStringLiteral("xdotool"),
                                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"), Fenster(f), QStringLiteral("key"),
                                      QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+w")});
  // The key arrives as an X event, and the process was blocked while xdotool ran. Only the event
  // processing inside qWaitFor lets the window react.
  EXPECT_TRUE(QTest::qWaitFor([&] { return f->Reiter()->Finden(QStringLiteral("kalender")) < 0; }, 5000)) << aus.toStdString();
  // My week is still there: only the active page went.
  EXPECT_GE(f->Reiter()->Finden(QStringLiteral("meinewoche")), 0);
}

TEST_F(CrmXvfb, SelbsttestAlleZehnPruefungen)
{
  // The self-test saves its pictures under this directory, so it has to exist beforehand. The path
  // is passed on with a slash at its end.
  QDir().mkpath(QString::fromUtf8(KIV_CRM_ARTEFACTS_DIR));
  // A recognisable value in the stored window setting: the self-test has to leave it as it found
  // it, which is compared at the end.
  ERPEinstellungSetzen(QStringLiteral("crm.fenster"), QStringLiteral("{\"vorher\":1}"));
  QStringList protokoll;
  const bool ok = ERPCrmFensterSelbsttestAusfuehren(protokoll, (QString::fromUtf8(KIV_CRM_ARTEFACTS_DIR) + QStringLiteral("/")));
  const QString alles = protokoll.join(QLatin1Char('\n'));
  EXPECT_TRUE(ok) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("FEHL"))) << alles.toStdString();
  // A check left out would not show up as a failure, so the log is searched for it as well; with a
  // window manager running, none may be skipped.
  EXPECT_FALSE(alles.contains(QStringLiteral("ausgelassen"))) << alles.toStdString();
  EXPECT_TRUE(alles.contains(QStringLiteral("OK    CRM: maximiert nur die Arbeitsflaeche ("))) << alles.toStdString();
  for (const char *b : {"crm-1-fenster.png", "crm-2-zoom125.png", "crm-3-maximiert.png"})
    EXPECT_TRUE(QFileInfo::exists((QString::fromUtf8(KIV_CRM_ARTEFACTS_DIR) + QStringLiteral("/")) + QLatin1String(b))) << b;
  EXPECT_EQ(ERPEinstellung(QStringLiteral("crm.fenster")), QStringLiteral("{\"vorher\":1}"));
  // Emptied so that the marker does not reach a later test that opens the window.
  ERPEinstellungSetzen(QStringLiteral("crm.fenster"), QString());
}

} // namespace

// --- the road on a real screen against the stand-in ------------------------------------------

#include "kivServerFixture.h"

#include "common/kivBeendenSicherung.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmHaken.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"

namespace {

// The CRM from the main window's ribbon, the lists, pipeline, calendar and a partner file opened,
// pictures light and dark at 100 % and 125 %; closed by the user and, at the next start from the
// ribbon, the same pages back.
TEST_F(CrmXvfb, StrasseVomHauptfensterUndZurueck)
{
  kivTest::TBeendenSicherung beenden;
  ERPModuleRegistrieren();
  // Ends any connection left from before, ahead of tying the client to the new server.
  FinalizeUERPConnection();
  // The sample data matter: the customer list further down must have at least one row.
  kivTest::TKivServer server({}, 60000, {QStringLiteral("--beispieldaten")});
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  server.ClientAnbinden();
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(server.AdminLogin(), server.AdminPasswort(), fehler)) << fehler.toStdString();
  // The CRM hooks are global. They are saved before InitializeCrm and put back at the end, so that
  // tests later in this process find them unchanged; saving them afterwards would keep the wrong
  // ones.
  const auto zeigen = ::ERPCrmFensterZeigen;
  const auto schliessen = ::ERPCrmFensterSchliessen;
  const auto offen = ::ERPCrmFensterOffen;
  const auto ansicht = ::ERPCrmAnsichtOeffnen;
  const auto akte = ::ERPCrmPartnerakteZeigen;
  const auto theme = ::ERPCrmThemeAnwenden;
  const auto selbsttest = ::ERPCrmFensterSelbsttest;
  const auto auskunft = ::ERPCrmAuskunftZeigenHook;
  const auto auskunftPdf = ::ERPCrmAuskunftPdfHook;
  const auto zielgruppe = ::ERPCrmZielgruppeBearbeitenHook;
  const auto akteHaken = ::ERPCrmPartnerakteHook;
  const int themaVorher = AktivesTheme();
  InitializeCrm();
  {
    auto w = std::make_unique<TfrmMain>();
    // Restart and forced exit do nothing here, so neither can take the test process down with it.
    w->NeustartHook = [] {};
    w->ErzwingenHook = [](int) {};
    w->resize(1200, 800);
    w->show();
    // The ribbon is searched only after the main window has finished its start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 20000));
    kivRibbon::TKivRibbonButton *crm = nullptr;
    // The button is found by the command it carries, not by its caption. If the widget is of
    // another type the cast gives null, and the assertion below stops the test.
    for (QWidget *k : w->Ribbon()->findChildren<QWidget *>())
      if (k->property("Befehl").toString() == u"CrmClick")
        crm = dynamic_cast<kivRibbon::TKivRibbonButton *>(k);
    ASSERT_NE(crm, nullptr);
    crm->Click();
    TfrmCRM *f = ERPCrmFenster();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f, 5000));
    EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("meinewoche"));
    f->setGeometry(40, 30, 1360, 860);
    f->RibbonKnopf(1, QStringLiteral("Meine Aktivitäten"))->Click();
    f->RibbonKnopf(1, QStringLiteral("Pipeline"))->Click();
    f->RibbonKnopf(1, QStringLiteral("Kalender"))->Click();
    f->RibbonKnopf(-1, QStringLiteral("Kunden"))->Click();
    // Brings the customer list to the front by name, because AktiverModulFrame looks at the active
    // page.
    f->OpenModul(QStringLiteral("kunden"));
    TFrameERPModul *kunden = f->AktiverModulFrame();
    ASSERT_NE(kunden, nullptr);
    ASSERT_FALSE(kunden->Ids().isEmpty());
    // The partner file is opened for the marked record. Pending events are processed first, so
    // that the selection has taken effect when the button is clicked.
    kunden->Suche()->DatensatzMarkieren(0);
    QCoreApplication::processEvents();
    f->RibbonKnopf(0, QStringLiteral("Partnerakte"))->Click();
    // What follows "partner:K:" depends on the data, so only the start is checked. The full tag is
    // kept for the comparison after reopening.
    EXPECT_TRUE(f->Reiter()->AktiverTag().startsWith(QStringLiteral("partner:K:"))) << f->Reiter()->AktiverTag().toStdString();
    const QString akteTag = f->Reiter()->AktiverTag();
    QDir().mkpath(QString::fromUtf8(KIV_CRM_ARTEFACTS_DIR));
    struct TBild {
      int Theme, Skala;
      const char *Name;
    };
    // Each picture sets theme and scale in full, so none depends on the one before. The short wait
    // lets the window lay itself out and repaint before it is grabbed.
    for (const TBild &b : {TBild{ThemeHell, 100, "strasse-hell-100.png"}, TBild{ThemeHell, 125, "strasse-hell-125.png"},
                           TBild{ThemeDunkel, 100, "strasse-dunkel-100.png"}, TBild{ThemeDunkel, 125, "strasse-dunkel-125.png"}}) {
      ThemeSetzen(b.Theme, false);
      ERPCrmThemeAnwenden();
      f->Rahmen()->SkalaSetzen(b.Skala, false);
      f->Rahmen()->SkalaAnwenden();
      QTest::qWait(50);
      EXPECT_TRUE(f->grab().save((QString::fromUtf8(KIV_CRM_ARTEFACTS_DIR) + QStringLiteral("/")) + QLatin1String(b.Name))) << b.Name;
    }
    ThemeSetzen(themaVorher, false);
    f->Rahmen()->SkalaSetzen(100, false);

    // Closed by the user, opened again from the ribbon: the same pages, the partner file in front.
    QStringList vorher;
    for (int i = 0; i < f->Reiter()->Anzahl(); ++i)
      vorher << f->Reiter()->Tag(i);
    // Both lists are sorted, so the comparison is about which pages are open and not their order;
    // the page in front is checked on its own.
    vorher.sort();
    EXPECT_TRUE(f->close());
    // Closing only schedules the deletion. Until that is delivered ERPCrmFenster would still
    // return the old window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ERPCrmFenster(), nullptr);
    crm->Click();
    // The old pointer is dead by now, so f has to be fetched again.
    f = ERPCrmFenster();
    ASSERT_NE(f, nullptr);
    QStringList nachher;
    for (int i = 0; i < f->Reiter()->Anzahl(); ++i)
      nachher << f->Reiter()->Tag(i);
    nachher.sort();
    EXPECT_EQ(nachher, vorher);
    EXPECT_EQ(f->Reiter()->AktiverTag(), akteTag);
    // The main window closes it as it closes.
    EXPECT_TRUE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The CRM window was still open when the main window closed, so it must have gone with it.
    EXPECT_EQ(ERPCrmFenster(), nullptr);
  }
  ::ERPCrmFensterZeigen = zeigen;
  ::ERPCrmFensterSchliessen = schliessen;
  ::ERPCrmFensterOffen = offen;
  ::ERPCrmAnsichtOeffnen = ansicht;
  ::ERPCrmPartnerakteZeigen = akte;
  ::ERPCrmThemeAnwenden = theme;
  ::ERPCrmFensterSelbsttest = selbsttest;
  ::ERPCrmAuskunftZeigenHook = auskunft;
  ::ERPCrmAuskunftPdfHook = auskunftPdf;
  ::ERPCrmZielgruppeBearbeitenHook = zielgruppe;
  ::ERPCrmPartnerakteHook = akteHaken;
  // The server object lives until the test returns, so it is still there while the connection is
  // ended and the client is then released from it.
  FinalizeUERPConnection();
  kivTest::TKivServer::ClientLoesen();
}

} // namespace
