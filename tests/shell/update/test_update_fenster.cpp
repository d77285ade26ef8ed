// The update dialog, the notice and the update command of the main window, the hand-over at
// shut-down, and the what's-new window: against the TLS test server and a fake provider.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/kivBeendenSicherung.h"
#include "common/kivKinder.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "kivUpdateTestUmgebung.h"
#include "platform/os/Paths.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.SVGImage.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPStackTrace.h"
#include "shell/uERPTheme.h"
#include "shell/uERPUpdateDialog.h"
#include "shell/uERPWhatsNewDialog.h"
#include "shell/uMain.h"

using namespace kivUpdateTest;

// A provider as the tests need it: its offer, whether the check works, and how often it ran.
class TUpdateTestAnbieter : public IERPUpdateAnbieter {
public:
  // The offer is copied out whether or not the check counts as working, so a caller has to go by
  // the result and not by what AInfo holds.
  bool Pruefen(TERPUpdateInfo &AInfo) override
  {
    // Counted before the hook runs, so a hook that looks at Pruefungen already sees the running
    // check.
    ++Pruefungen;
    if (WaehrendPruefung)
      WaehrendPruefung();
    AInfo = Angebot;
    return Funktioniert;
  }
  // Plays the announcement a provider makes by itself. The handler runs in the thread that calls
  // Melden, which lets a test announce from the window's thread or from one of its own. With no
  // handler set nothing happens.
  void Melden(const TERPUpdateInfo &AInfo)
  {
    if (OnUpdateGemeldet)
      OnUpdateGemeldet(AInfo);
  }
  // Inside this class the name hides the free function Angebot() of the test surroundings. The
  // tests may replace the offer between two checks, since Pruefen reads it anew on each call.
  TERPUpdateInfo Angebot;
  bool Funktioniert = true;
  int Pruefungen = 0;
  // Runs in the middle of a check, before the offer is copied, so a test can act while the
  // window's update command is still busy.
  std::function<void()> WaehrendPruefung;
};

// One logged message. The log hook fills it by position, so the order kind, title, text must match
// that of the hook's parameters.
struct TUpdateBox {
  QString Art, Titel, Text;
};


namespace {

// Keeps a picture of the widget for people to look at. The result of saving is not examined, so a
// picture that cannot be written does not fail the test.
void UpdateBildSpeichern(QWidget *AWidget, const char *AName)
{
  QDir().mkpath(QString::fromUtf8(KIV_UPDATE_ARTEFAKTE));
  AWidget->grab().save((QString::fromUtf8(KIV_UPDATE_ARTEFAKTE) + QStringLiteral("/")) + QString::fromLatin1(AName));
}

// The command as the ribbon carries it.
kivRibbon::TKivRibbonButton *UpdateRibbonKnopf(TfrmMain &AFenster, const QString &ASeite, const QString &ACaption)
{
  // Captions are compared as shown, so callers pass texts that went through ERPText. The search
  // goes page, group, button, and the first match wins.
  kivRibbon::TKivRibbon *ribbon = AFenster.Ribbon();
  for (int i = 0; i < ribbon->PageCount(); ++i)
    if (ribbon->PageByIndex(i)->Caption() == ASeite)
      for (auto *g : kivTest::KinderVom<kivRibbon::TKivRibbonGroup>(ribbon->PageByIndex(i)))
        for (auto *b : kivTest::KinderVom<kivRibbon::TKivRibbonButton>(g))
          if (b->Caption() == ACaption)
            return b;
  // Reached when the page is missing or holds no button of that caption; the caller has to check
  // before clicking.
  return nullptr;
}

// Hidden and system files are listed too, so a partial download under a dotted name would be
// noticed. A folder that does not exist gives the same empty list as an empty one.
QStringList UpdateDateienFenster()
{
  return QDir(TERPUpdateInstaller::DownloadOrdner()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The dialog

class UpdatePeerDialog : public ::testing::Test {
protected:
  // The order matters: the server needs the certificate files, and the constants need the port
  // that the system gave the server. If the key material could not be made, the fatal assertion
  // keeps the test body from running.
  void SetUp() override
  {
    ASSERT_TRUE(Schluessel().Ok);
    FServer = std::make_unique<TUpdateServer>();
    FKonstanten = std::make_unique<TKonstantenSicherung>(FServer->Port());
    FSetup = TestSetup();
    FServer->Datei("kiverp-setup.run", FSetup);
    // Leftovers of an earlier test would otherwise show up in the comparisons with an empty
    // folder.
    QDir(TERPUpdateInstaller::DownloadOrdner()).removeRecursively();
  }
  void TearDown() override
  {
    // The observers capture locals of the test body by reference, and those are gone by now, so
    // the hook must not stay set.
    ERPUpdateDialogBeobachter = nullptr;
    FKonstanten.reset();
    FServer.reset();
  }
  // A long download the tests interrupt: a body of 256 MiB offered as such.
  TERPUpdateInfo LangesAngebot()
  {
    // First built for the single byte "x", then given the size of the endless body, 256 << 20 =
    // 268435456 bytes.
    TERPUpdateInfo a = Angebot(QByteArray("x"), QStringLiteral("lang.run"), FServer->Url("/endlos"));
    a.FileSize = int64_t(TUpdateServer::kEndlos);
    // The manifest contains file_size_bytes, so changing FileSize makes the first signature stale
    // and the offer has to be signed again.
    Signieren(a, ManifestZu(a));
    return a;
  }
  std::unique_ptr<TUpdateServer> FServer;
  std::unique_ptr<TKonstantenSicherung> FKonstanten;
  QByteArray FSetup;
  kivTest::TBeendenSicherung FBeenden;
};

// The observer is called while UpdateDialogAusfuehren is still running. What can only be seen
// during the download is checked or recorded there, and the locals are compared after the call has
// returned.
TEST_F(UpdatePeerDialog, DownloadsShowsProgressAndReturnsTheSetup)
{
  const TERPUpdateInfo a = Angebot(FSetup, QStringLiteral("kiverp-setup.run"), FServer->Url("/datei/kiverp-setup.run"));
  QString offenWaehrend, letzterDetail;
  int letzterWert = -1;
  bool geschlossenWaehrend = true;
  ERPUpdateDialogBeobachter = [&](TERPUpdateDialog *d, const QString &AEreignis) {
    if (AEreignis == u"gezeigt") {
      // Read now because the activity is registered only for the length of the download; after the
      // call the same function has to return an empty text.
      offenWaehrend = HintergrundOffen();
      EXPECT_EQ(d->size(), QSize(520, 250));
      EXPECT_EQ(d->windowTitle(), QStringLiteral("kivERP Update"));
      EXPECT_EQ(d->Titel()->text(), QStringLiteral("kivERP ") + a.LatestVersion);
      EXPECT_EQ(d->Status()->text(), ERPText(QStringLiteral("Update wird sicher heruntergeladen ...")));
      // The window cannot be closed while the download runs.
      d->close();
      geschlossenWaehrend = !d->isVisible();
    } else if (AEreignis == u"fortschritt") {
      // Each report overwrites the one before, so after the call these two hold the last report
      // made.
      letzterDetail = d->Detail()->text();
      letzterWert = d->Fortschritt()->value();
    } else if (AEreignis == u"fertig") {
      EXPECT_EQ(d->Status()->text(), ERPText(QStringLiteral("Update wurde geprüft und ist bereit.")));
      EXPECT_EQ(d->Fortschritt()->value(), 100);
      UpdateBildSpeichern(d, "update-dialog.png");
    }
  };
  QString setup;
  // Fatal on failure, because the path and the recorded values below mean something only after a
  // successful download.
  ASSERT_TRUE(UpdateDialogAusfuehren(a, setup));
  EXPECT_EQ(setup, TERPUpdateInstaller::DownloadOrdner() + QStringLiteral("/kiverp-setup.run"));
  EXPECT_EQ(offenWaehrend, QStringLiteral("Update-Download"));
  EXPECT_FALSE(geschlossenWaehrend);
  EXPECT_EQ(HintergrundOffen(), QString());
  // The last progress always gets through: the whole size, 100 percent.
  EXPECT_EQ(letzterWert, 100);
  EXPECT_TRUE(letzterDetail.endsWith(QStringLiteral(" 100 %"))) << letzterDetail.toStdString();
}

// The server sends this file in chunks and names no length, so there is no total to work out a
// percentage from. The bar has to stay at 0 although the offer itself states a file size.
TEST_F(UpdatePeerDialog, WithoutContentLengthOnlyMegabytesAreShown)
{
  const TERPUpdateInfo a = Angebot(FSetup, QStringLiteral("kiverp-setup.run"), FServer->Url("/ohne-laenge/kiverp-setup.run"));
  QStringList details;
  QList<int> werte;
  ERPUpdateDialogBeobachter = [&](TERPUpdateDialog *d, const QString &AEreignis) {
    if (AEreignis == u"fortschritt") {
      details << d->Detail()->text();
      werte << d->Fortschritt()->value();
    }
  };
  QString setup;
  ASSERT_TRUE(UpdateDialogAusfuehren(a, setup));
  // Without at least one report both loops below would pass without checking anything.
  ASSERT_FALSE(details.isEmpty());
  // The pattern accepts a point or a comma as decimal separator, as in "0.1 MB geladen" or "0,1 MB
  // geladen". Being anchored at both ends, it also rules out a percentage behind the amount.
  for (const QString &d : details)
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+[.,]\\d MB geladen$")).match(d).hasMatch()) << d.toStdString();
  for (int w : werte)
    EXPECT_EQ(w, 0);
}

TEST_F(UpdatePeerDialog, AFailureStaysOnScreenUntilClosed)
{
  // The offer is made for a copy with one bit flipped in byte 100, while the server still delivers
  // the unchanged file. Size and manifest signature therefore fit and only the checksum differs.
  // The setup must be longer than 100 bytes for this.
  QByteArray anders = FSetup;
  anders[100] = char(anders[100] ^ 1);
  const TERPUpdateInfo a = Angebot(anders, QStringLiteral("kiverp-setup.run"), FServer->Url("/datei/kiverp-setup.run"));
  bool gesehen = false;
  // Only the final report matters here. The click on the button is queued, so it is handled after
  // the observer has returned and not in the middle of the dialog's own report.
  ERPUpdateDialogBeobachter = [&](TERPUpdateDialog *d, const QString &AEreignis) {
    if (AEreignis != u"fertig")
      return;
    gesehen = true;
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Status()->text(), ERPText(QStringLiteral("Das Update konnte nicht geladen werden.")));
    EXPECT_EQ(d->Detail()->text(), ERPText(QStringLiteral("Die SHA-256-Prüfsumme des Downloads ist ungültig.")));
    EXPECT_EQ(d->KnopfAbbrechen()->text(), ERPText(QStringLiteral("Schließen")));
    EXPECT_TRUE(d->KnopfAbbrechen()->isEnabled());
    UpdateBildSpeichern(d, "update-dialog-fehler.png");
    // The user reads the reason and closes.
    QMetaObject::invokeMethod(d, [d] { d->KnopfAbbrechen()->click(); }, Qt::QueuedConnection);
  };
  // Starts with a text so that the check below shows that a failed run clears the path instead of
  // leaving it untouched.
  QString setup = QStringLiteral("vorher");
  EXPECT_FALSE(UpdateDialogAusfuehren(a, setup));
  EXPECT_TRUE(gesehen);
  EXPECT_TRUE(setup.isEmpty());
  // The rejected download must not stay on the disk, neither under its final name nor under a
  // temporary one.
  EXPECT_EQ(UpdateDateienFenster(), QStringList());
}

TEST_F(UpdatePeerDialog, CancelTwiceAndForcedShutdownEndWithCancel)
{
  // Both ways of stopping have to end the same: no setup path, no file left behind and no activity
  // still registered.
  for (const bool erzwungen : {false, true}) {
    SCOPED_TRACE(erzwungen ? "forced shut-down" : "cancel button");
    int abbrueche = 0;
    ERPUpdateDialogBeobachter = [&](TERPUpdateDialog *d, const QString &AEreignis) {
      // Other events leave the counter alone because the first condition already decides. The
      // first progress report finds 0, raises it to 1 and goes on to cancel; later reports find 1
      // or more and return, so the cancel is asked for once per round.
      if (AEreignis != u"fortschritt" || abbrueche++ > 0)
        return;
      if (erzwungen) {
        // Shut-down asks every activity to stop and does not wait here.
        HintergrundBeenden(0);
        return;
      }
      // Cancelling is only a request: the button is disabled and the status changes at once, while
      // the dialog stays busy until the download has really ended.
      d->AbbrechenClick();
      EXPECT_FALSE(d->KnopfAbbrechen()->isEnabled());
      EXPECT_EQ(d->Status()->text(), ERPText(QStringLiteral("Download wird abgebrochen ...")));
      // A second press does nothing: still busy, still open.
      d->AbbrechenClick();
      EXPECT_TRUE(d->Busy());
      EXPECT_TRUE(d->isVisible());
    };
    QString setup = QStringLiteral("vorher");
    EXPECT_FALSE(UpdateDialogAusfuehren(LangesAngebot(), setup));
    EXPECT_GE(abbrueche, 1);
    EXPECT_TRUE(setup.isEmpty());
    EXPECT_EQ(UpdateDateienFenster(), QStringList());
    EXPECT_EQ(HintergrundOffen(), QString());
    // Shows that the transfer stopped early rather than running to its end. The server sets this
    // count from the offset of each block instead of adding up, so the second round is not
    // distorted by the first.
    EXPECT_LT(FServer->EndlosGeliefert(), TUpdateServer::kEndlos);
    HintergrundZuruecksetzen();
  }
}

// ---------------------------------------------------------------------------------------------
// The notice and the command

class UpdateBefehl : public ::testing::Test {
protected:
  // The hooks are set before the window is built, so its construction already runs with them.
  // Theme and Ctrl key get fixed answers and the tests do not depend on the desktop or on a key
  // held down.
  void SetUp() override
  {
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    // Each message ends up in FBoxen, where the tests read it. The lambda captures the fixture, so
    // TearDown has to remove it. The one test that examines the real message box clears this hook
    // first.
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      FBoxen.append({AArt, ATitel, AText});
    };
    FAnbieter = std::make_shared<TUpdateTestAnbieter>();
    FFenster = std::make_unique<TfrmMain>();
    FFenster->ErzwingenHook = [](int) {};
    // A restart is only counted, never carried out.
    FFenster->NeustartHook = [this] { ++FNeustarts; };
  }
  void TearDown() override
  {
    // The window goes first, while the hooks it may still call on its way out are in place.
    FFenster.reset();
    ERPFrageAntwort = nullptr;
    ERPDialogProtokoll = nullptr;
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
  }
  // What a provider returns when there is nothing newer than the running program.
  TERPUpdateInfo Aktuell() const
  {
    TERPUpdateInfo a;
    a.UpdateAvailable = false;
    return a;
  }
  // Enough for a notice but not for a download: there is no address, checksum or signature. Title
  // and notes stay empty, so the window has to build its texts from version, file name and
  // platform.
  TERPUpdateInfo Meldung(const QString &AVersion, bool AMandatory = false) const
  {
    TERPUpdateInfo a;
    a.UpdateAvailable = true;
    a.LatestVersion = AVersion;
    a.Mandatory = AMandatory;
    a.FileName = QStringLiteral("kiverp-setup.run");
    a.PlatformOs = QStringLiteral("linux");
    a.CpuArch = QStringLiteral("x86_64");
    return a;
  }
  // A notice does not run the update command inside Melden but leaves it to the event loop. Tests
  // call this before they count the checks, both to let a command run and to show that none was
  // waiting.
  void Pumpen()
  {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  QList<TUpdateBox> FBoxen;
  // The fixture keeps its own reference after handing the provider to the window, so that tests
  // can change the offer and read the counter later.
  std::shared_ptr<TUpdateTestAnbieter> FAnbieter;
  std::unique_ptr<TfrmMain> FFenster;
  int FNeustarts = 0;
  kivTest::TBeendenSicherung FBeenden;
};

// Two clicks, one without a provider and one with a provider but without constants, must give the
// same message.
TEST_F(UpdateBefehl, WithoutProviderOrConstantsTheCommandSaysSo)
{
  const QString nicht = ERPText(QStringLiteral("Die Updateprüfung ist nicht verfügbar (Velmaro nicht gestartet)."));
  FFenster->UpdatePruefenClick(nullptr);
  // A provider without release constants is no better.
  FFenster->UpdateAnbieterSetzen(FAnbieter);
  // In a build that carries constants the second click would start a real check, so the rest does
  // not apply there.
  if (ERPUpdateVerfuegbar())
    GTEST_SKIP() << "this build carries release constants";
  FFenster->UpdatePruefenClick(nullptr);
  ASSERT_EQ(FBoxen.size(), 2);
  for (const TUpdateBox &b : FBoxen) {
    EXPECT_EQ(b.Titel, ERPText(QStringLiteral("Hinweis")));
    EXPECT_EQ(b.Text, nicht);
  }
  // Missing constants have to stop the command before the provider is asked.
  EXPECT_EQ(FAnbieter->Pruefungen, 0);
}

TEST_F(UpdateBefehl, CheckFailsOrClientIsCurrent)
{
  // Port and platform keep their defaults because nothing is downloaded here. The object only
  // makes the constants available, and its destructor resets them at the end of the test.
  TKonstantenSicherung k;
  FFenster->UpdateAnbieterSetzen(FAnbieter);
  FAnbieter->Funktioniert = false;
  FFenster->UpdatePruefenClick(nullptr);
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Text,
            ERPText(QStringLiteral("Die Updateprüfung konnte nicht abgeschlossen werden. Bitte Internetverbindung prüfen.")));
  FBoxen.clear();
  FAnbieter->Funktioniert = true;
  FAnbieter->Angebot = Aktuell();
  // Shown by hand first; otherwise the check that the command hides the banner would pass without
  // the command doing anything.
  FFenster->UpdateBanner()->show();
  FFenster->UpdatePruefenClick(nullptr);
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Titel, ERPText(QStringLiteral("Hinweis")));
  EXPECT_TRUE(FBoxen[0].Text.startsWith(QStringLiteral("kivERP ") + ProgrammVersion()));
  EXPECT_TRUE(FBoxen[0].Text.endsWith(QStringLiteral("ist aktuell.")));
  EXPECT_TRUE(FFenster->UpdateBanner()->isHidden());
  // The same through "Jetzt aktualisieren": nothing to say.
  FBoxen.clear();
  FFenster->UpdateJetztClick(nullptr);
  EXPECT_TRUE(FBoxen.isEmpty());
  // One check for the failed click, one for the click that found the client current and one for
  // "Jetzt aktualisieren".
  EXPECT_EQ(FAnbieter->Pruefungen, 3);
  // The busy mark must be gone after every outcome; while it is set, announcements are ignored.
  EXPECT_FALSE(FFenster->UpdatePruefungLaeuft());
}

TEST_F(UpdateBefehl, EachVersionIsAnnouncedOncePerRun)
{
  TKonstantenSicherung k;
  FFenster->UpdateAnbieterSetzen(FAnbieter);
  FAnbieter->Angebot = Aktuell();
  // Answers each question with no, so no announcement in this test may lead to a check.
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  FAnbieter->Melden(Meldung(QStringLiteral("9.1.0.0")));
  FAnbieter->Melden(Meldung(QStringLiteral("9.1.0.0")));
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Art, QStringLiteral("frage"));
  // Without title and notes the texts are built from the offer.
  EXPECT_EQ(FBoxen[0].Text, ERPTextFmt(QStringLiteral("Neue kivERP-Version %s"), {QStringLiteral("9.1.0.0")}) +
                                QStringLiteral("\r\n\r\n") +
                                ERPTextFmt(QStringLiteral("%s für %s/%s ist verfügbar."),
                                           {QStringLiteral("kiverp-setup.run"), QStringLiteral("linux"), QStringLiteral("x86_64")}) +
                                QStringLiteral("\r\n\r\n") +
                                ERPText(QStringLiteral("Jetzt aktualisieren? (Das Setup startet nach dem Beenden von kivERP.)")));
  // "Nein": nothing runs.
  Pumpen();
  EXPECT_EQ(FAnbieter->Pruefungen, 0);
  // Another version is announced again; the case of the version does not count.
  FAnbieter->Melden(Meldung(QStringLiteral("9.2.0.0-RC")));
  // Differs from the version before only in its letter case, so the count of boxes stays at two.
  FAnbieter->Melden(Meldung(QStringLiteral("9.2.0.0-rc")));
  EXPECT_EQ(FBoxen.size(), 2);
  // Long notes are cut to 600 characters; a title is used as it is.
  TERPUpdateInfo lang = Meldung(QStringLiteral("9.3"));
  // The blanks around the title are trimmed, as the expected start of the text shows.
  lang.Title = QStringLiteral("  Frühjahr  ");
  // 704 characters in all. Exactly 600 of them followed by the line breaks prove the place of the
  // cut, and the missing "ENDE" proves that the rest is dropped.
  lang.ReleaseNotes = QString(700, u'n') + QStringLiteral("ENDE");
  FAnbieter->Melden(lang);
  ASSERT_EQ(FBoxen.size(), 3);
  EXPECT_TRUE(FBoxen[2].Text.startsWith(QStringLiteral("Frühjahr\r\n\r\n") + QString(600, u'n') + QStringLiteral("\r\n\r\n")));
  EXPECT_FALSE(FBoxen[2].Text.contains(QStringLiteral("ENDE")));
}

TEST_F(UpdateBefehl, MandatoryOffersOnlyOkAndStartsTheCommand)
{
  TKonstantenSicherung k;
  FFenster->UpdateAnbieterSetzen(FAnbieter);
  FAnbieter->Angebot = Aktuell();
  // An announcement while the command runs is ignored.
  FAnbieter->WaehrendPruefung = [this] { FAnbieter->Melden(Meldung(QStringLiteral("9.9"))); };
  FFenster->UpdatePruefenClick(nullptr);
  ASSERT_EQ(FBoxen.size(), 1);  // only "ist aktuell."
  // Removed before the next step, since the check started by the mandatory notice would otherwise
  // announce 9.9 again.
  FAnbieter->WaehrendPruefung = nullptr;
  FBoxen.clear();
  FAnbieter->Melden(Meldung(QStringLiteral("10.0"), true));
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Art, QStringLiteral("info"));
  EXPECT_TRUE(FBoxen[0].Text.endsWith(ERPText(QStringLiteral("Dieses Update ist erforderlich und wird jetzt installiert."))));
  // Still the one check from the click above: the mandatory notice has been logged, but its
  // command waits in the event queue until Pumpen.
  EXPECT_EQ(FAnbieter->Pruefungen, 1);
  Pumpen();
  EXPECT_EQ(FAnbieter->Pruefungen, 2);
  // Started without the note: the client being current says nothing.
  EXPECT_EQ(FBoxen.size(), 1);
}

TEST_F(UpdateBefehl, TheNoticeIsANonModalPlainTextBox)
{
  TKonstantenSicherung k;
  // Without the log the window shows a real message box, which is what this test looks at.
  ERPDialogProtokoll = nullptr;
  FFenster->UpdateAnbieterSetzen(FAnbieter);
  FAnbieter->Angebot = Aktuell();
  TERPUpdateInfo m = Meldung(QStringLiteral("11.0"));
  m.Title = QStringLiteral("<b>Neu</b>");
  // The announcement comes from the provider's own thread, which waits for the notice.
  QEventLoop schleife;
  // Melden waits until the window's thread has shown the notice, so that thread must run an event
  // loop meanwhile; joining at once would block both for good. The quit is queued because a direct
  // call made before exec() would be lost.
  std::thread anbieter([&] {
    FAnbieter->Melden(m);
    QMetaObject::invokeMethod(&schleife, [&] { schleife.quit(); }, Qt::QueuedConnection);
  });
  schleife.exec();
  anbieter.join();
  auto *box = qobject_cast<QMessageBox *>(FFenster->UpdateBox());
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  // The tags have to appear as typed, because the title comes from outside the program and must
  // not be read as markup.
  EXPECT_TRUE(box->text().startsWith(QStringLiteral("<b>Neu</b>\r\n")));
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
  UpdateBildSpeichern(box, "update-hinweis.png");
  box->button(QMessageBox::No)->click();
  Pumpen();
  EXPECT_EQ(FAnbieter->Pruefungen, 0);
  // This time announced from the window's own thread, where the call returns with the box open.
  // The version must differ from 11.0, which was already announced and would bring no second box.
  FAnbieter->Melden(Meldung(QStringLiteral("11.1")));
  box = qobject_cast<QMessageBox *>(FFenster->UpdateBox());
  ASSERT_NE(box, nullptr);
  box->button(QMessageBox::Yes)->click();
  Pumpen();
  EXPECT_EQ(FAnbieter->Pruefungen, 1);
}

TEST_F(UpdateBefehl, RibbonCommandReachesTheWindowDirectly)
{
  // No service hook decides about the command any more: its handler is the window's own.
  EXPECT_EQ(TfrmMain::KlickNachName(QStringLiteral("UpdatePruefenClick")), &TfrmMain::UpdatePruefenClick);
  // No provider is set in this test, so the message tells that the window's own handler answered.
  FFenster->UpdatePruefenClick(nullptr);
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Text, ERPText(QStringLiteral("Die Updateprüfung ist nicht verfügbar (Velmaro nicht gestartet).")));
}

// ---------------------------------------------------------------------------------------------
// The road: fake provider, "Nach Updates suchen", dialog, closing starts the setup

class UpdatePeerStrasse : public UpdateBefehl {
protected:
  // The base class comes first because it creates the provider and the window used below. The
  // server then has to exist before its port and its address can go into the constants and the
  // offer.
  void SetUp() override
  {
    UpdateBefehl::SetUp();
    ASSERT_TRUE(Schluessel().Ok);
    FServer = std::make_unique<TUpdateServer>();
    FKonstanten = std::make_unique<TKonstantenSicherung>(FServer->Port());
    FSetup = TestSetup();
    FServer->Datei("kiverp-setup.run", FSetup);
    QDir(TERPUpdateInstaller::DownloadOrdner()).removeRecursively();
    // The address takes two redirects: /kette/1 leads to /kette/0 with 307, and that one to
    // /datei/ with 302.
    FAnbieter->Angebot = Angebot(FSetup, QStringLiteral("kiverp-setup.run"), FServer->Url("/kette/1/kiverp-setup.run"));
    FFenster->UpdateAnbieterSetzen(FAnbieter);
    FMarker = FOrdner.path() + QStringLiteral("/marker");
    // A named pipe lets the test wait for the setup process without polling a file that may be
    // half written.
    mkfifo(FMarker.toLocal8Bit().constData(), 0600);
    // Opened for reading and writing, so neither this call nor the setup's fopen waits for the
    // other side, and the pipe has a writer throughout. O_CLOEXEC keeps the descriptor from the
    // setup, which would otherwise report it as an "fd:" line.
    FMarkerFd = open(FMarker.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    FMarkerVorher = qgetenv("KIV_UPDATE_MARKER");
    // Set in this process because the setup inherits the environment from it.
    qputenv("KIV_UPDATE_MARKER", FMarker.toLocal8Bit());
  }
  void TearDown() override
  {
    qputenv("KIV_UPDATE_MARKER", FMarkerVorher);
    close(FMarkerFd);
    ERPUpdateDialogBeobachter = nullptr;
    // The window is destroyed here, before the constants and the server it worked with are taken
    // away.
    UpdateBefehl::TearDown();
    FKonstanten.reset();
    FServer.reset();
  }
  // The window shown with its start-up step run through.
  void Zeigen()
  {
    FFenster->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return FFenster->StartBeendet(); }, 10000));
  }
  // Waits for the setup's whole report. The test holds a write end of the pipe itself, so no end
  // of file ever arrives and the line "ENDE" is the only sign that the setup is done.
  QStringList SetupArgumente()
  {
    QByteArray gelesen;
    while (!gelesen.endsWith("ENDE\n")) {
      pollfd p{FMarkerFd, POLLIN, 0};
      // Up to 30 seconds for each piece of the report; a timeout or an error ends the wait.
      if (poll(&p, 1, 30000) <= 0)
        break;
      char puffer[4096];
      const ssize_t n = read(FMarkerFd, puffer, sizeof puffer);
      if (n > 0)
        gelesen.append(puffer, n);
    }
    // Takes off the five bytes of "ENDE" and its line break. A report of "--a", "--b", "ENDE" thus
    // becomes a list of two entries.
    gelesen.chop(5);
    return QString::fromLocal8Bit(gelesen).split(u'\n', Qt::SkipEmptyParts);
  }
  std::unique_ptr<TUpdateServer> FServer;
  std::unique_ptr<TKonstantenSicherung> FKonstanten;
  QByteArray FSetup;
  QTemporaryDir FOrdner;
  QString FMarker;
  int FMarkerFd = -1;
  QByteArray FMarkerVorher;
};

TEST_F(UpdatePeerStrasse, SearchDownloadCloseStartsOnlyTheSetup)
{
  FFenster->resize(1000, 700);
  Zeigen();
  // A restart asked for at the same time gives way to the setup.
  FFenster->NeustartNachEndeSetzen(true);
  kivRibbon::TKivRibbonButton *knopf =
      UpdateRibbonKnopf(*FFenster, ERPText(QStringLiteral("Hilfe")), ERPText(QStringLiteral("Nach Updates suchen")));
  ASSERT_NE(knopf, nullptr);
  EXPECT_TRUE(knopf->isEnabled());
  // The whole road runs inside this call: check, dialog, download, verification and closing the
  // window. That is why the next line can already expect the window to be hidden.
  knopf->Click();
  EXPECT_FALSE(FFenster->isVisible());
  EXPECT_TRUE(FFenster->PendingUpdateInstaller().Leer());  // consumed by closing
  const QStringList argv = SetupArgumente();
  // The comparison covers the complete report, so it also shows that the setup inherited no
  // descriptor above the standard three: each would add an "fd:" line behind the arguments.
  EXPECT_EQ(argv, (QStringList{"--kiverp-update=1", "--kiverp-pid=" + QString::number(getpid()),
                              "--dir=" + QFileInfo(ProgramFileName()).absolutePath(), "--scope=system"}));
  EXPECT_EQ(FNeustarts, 0);
  EXPECT_TRUE(FBoxen.isEmpty());
}

TEST_F(UpdatePeerStrasse, AFailedStartIsReportedAndTheRestartStaysOff)
{
  // The verified setup disappears before closing.
  ERPUpdateDialogBeobachter = [](TERPUpdateDialog *, const QString &AEreignis) {
    // At this point the download has passed its checks but the window has not closed yet, so the
    // file is missing exactly when the setup is to be started.
    if (AEreignis == u"fertig")
      QDir(TERPUpdateInstaller::DownloadOrdner()).removeRecursively();
  };
  Zeigen();
  FFenster->NeustartNachEndeSetzen(true);
  FFenster->UpdatePruefenClick(nullptr);
  ASSERT_EQ(FBoxen.size(), 1);
  EXPECT_EQ(FBoxen[0].Titel, ERPText(QStringLiteral("Hinweis")));
  EXPECT_EQ(FBoxen[0].Text, ERPTextFmt(QStringLiteral("Update-Setup konnte nicht gestartet werden: %s"),
                                       {ERPText(QStringLiteral("Das geprüfte Update-Setup wurde nicht gefunden."))}));
  // The pending setup is used up even when its start fails, so it cannot be tried a second time.
  EXPECT_TRUE(FFenster->PendingUpdateInstaller().Leer());
  EXPECT_EQ(FNeustarts, 0);
}

TEST_F(UpdatePeerStrasse, ACancelledDownloadLeavesTheClientRunning)
{
  ERPUpdateDialogBeobachter = [](TERPUpdateDialog *d, const QString &AEreignis) {
    // Cancels at the first event, before any progress has been reported.
    if (AEreignis == u"gezeigt")
      d->AbbrechenClick();
  };
  Zeigen();
  FFenster->UpdatePruefenClick(nullptr);
  EXPECT_TRUE(FFenster->isVisible());
  EXPECT_TRUE(FFenster->PendingUpdateInstaller().Leer());
  EXPECT_FALSE(FFenster->UpdatePruefungLaeuft());
  EXPECT_EQ(UpdateDateienFenster(), QStringList());
}

// ---------------------------------------------------------------------------------------------
// What's new

class UpdateWhatsNew : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The depth is needed by the search in the build tree: from a/b/bin two levels up lies a, and
    // there Build/changes is expected.
    QDir().mkpath(FOrdner.path() + QStringLiteral("/a/b/bin"));
    FProgramm = FOrdner.path() + QStringLiteral("/a/b/bin");
    ERPWhatsNewProgrammOrdner = [this] { return FProgramm + u'/'; };
    // The tests compare the complete list of log lines, so the log has to start empty.
    QFile::remove(FehlerLogPfad());
  }
  void TearDown() override
  {
    ERPWhatsNewProgrammOrdner = nullptr;
    ERPWhatsNewBeobachter = nullptr;
  }
  // Creates the folder if needed and replaces earlier content. The file is closed when the
  // function returns, so a reader called next sees all of it.
  void Schreiben(const QString &APfad, const QByteArray &AInhalt)
  {
    QDir().mkpath(QFileInfo(APfad).absolutePath());
    QFile f(APfad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AInhalt);
  }
  static QStringList LogZeilen()
  {
    // A log that does not exist counts as no lines, which is how the tests recognise that nothing
    // was logged.
    QFile f(FehlerLogPfad());
    if (!f.open(QIODevice::ReadOnly))
      return {};
    QStringList zeilen;
    for (const QString &z : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
      zeilen << z.mid(20);  // without "yyyy-mm-dd hh:nn:ss "
    return zeilen;
  }
  QTemporaryDir FOrdner;
  QString FProgramm;
};

TEST_F(UpdateWhatsNew, FileBesideTheProgramWinsOverTheBuildTree)
{
  EXPECT_EQ(WhatsNewDateiFinden(QStringLiteral("2.0.0.0")), QString());
  const QString bau = FOrdner.path() + QStringLiteral("/a/Build/changes/2.0.0.0.json");
  Schreiben(bau, "[]");
  EXPECT_EQ(WhatsNewDateiFinden(QStringLiteral("2.0.0.0")), bau);
  // The file in the build tree is found by the version in its name, so another version finds
  // nothing.
  EXPECT_EQ(WhatsNewDateiFinden(QStringLiteral("2.0.0.1")), QString());
  Schreiben(FProgramm + QStringLiteral("/whatsnew.json"), "[]");
  EXPECT_EQ(WhatsNewDateiFinden(QStringLiteral("2.0.0.0")), FProgramm + QStringLiteral("/whatsnew.json"));
}

TEST_F(UpdateWhatsNew, ShapesEntriesAndLogLines)
{
  // Eight elements, of which three remain. "Intern" is not meant for customers, one title is
  // empty, and the number, the text and the null are not objects. A missing type becomes
  // "improvement", the case of a type does not count, and a null description turns into an empty
  // text.
  const QByteArray eintraege =
      R"([{"change_type":"Feature","title":"Eins","description":"Größer"},
          {"title":"Zwei"},
          {"change_type":"bugfix","title":"Drei","description":null,"is_customer_visible":true},
          {"change_type":"feature","title":"Intern","is_customer_visible":false},
          {"change_type":"feature","title":""},
          42, "text", null])";
  const QString datei = FProgramm + QStringLiteral("/whatsnew.json");
  QList<TERPAenderung> feld, objekt;
  Schreiben(datei, eintraege);
  AenderungenLaden(QStringLiteral("3.0"), feld);
  // With a byte-order mark and as an object with "change_items" the list is the same.
  Schreiben(datei, "\xEF\xBB\xBF{\"version\":\"3.0\",\"change_items\":" + eintraege + "}");
  AenderungenLaden(QStringLiteral("3.0"), objekt);
  // Fatal, because the loop and the checks below index both lists.
  ASSERT_EQ(feld.size(), 3);
  ASSERT_EQ(objekt.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(feld[i].Art, objekt[i].Art);
    EXPECT_EQ(feld[i].Titel, objekt[i].Titel);
    EXPECT_EQ(feld[i].Beschreibung, objekt[i].Beschreibung);
  }
  EXPECT_EQ(feld[0].Art, QStringLiteral("feature"));
  EXPECT_EQ(feld[0].Beschreibung, QStringLiteral("Größer"));
  EXPECT_EQ(feld[1].Art, QStringLiteral("improvement"));
  EXPECT_EQ(feld[2].Beschreibung, QString());
  EXPECT_EQ(WhatsNewGlyphe(feld[0].Art), QStringLiteral("sparkle"));
  EXPECT_EQ(WhatsNewArtText(feld[0].Art), ERPText(QStringLiteral("Neu")));
  EXPECT_EQ(WhatsNewGlyphe(feld[1].Art), QStringLiteral("arrow_trending"));
  EXPECT_EQ(WhatsNewArtText(feld[1].Art), ERPText(QStringLiteral("Verbessert")));
  EXPECT_EQ(WhatsNewGlyphe(feld[2].Art), QStringLiteral("bug"));
  EXPECT_EQ(WhatsNewArtText(feld[2].Art), ERPText(QStringLiteral("Behoben")));

  // An object without "change_items": only the version line. Broken JSON: its message.
  QFile::remove(FehlerLogPfad());
  Schreiben(datei, "{\"items\":[]}");
  QList<TERPAenderung> liste;
  AenderungenLaden(QStringLiteral("3.0"), liste);
  EXPECT_TRUE(liste.isEmpty());
  Schreiben(datei, "[{\"title\":");
  AenderungenLaden(QStringLiteral("3.0"), liste);
  Schreiben(datei, "");
  AenderungenLaden(QStringLiteral("3.0"), liste);
  QFile::remove(datei);
  AenderungenLaden(QStringLiteral("3.0"), liste);
  const QStringList log = LogZeilen();
  // One line for the object without a list, two each for the broken and the empty file, and one
  // for the missing file: 1 + 2 + 2 + 1 = 6.
  ASSERT_EQ(log.size(), 6) << log.join(u'|').toStdString();
  const QString kopf = QStringLiteral("whatsnew: Version 3.0, Datei \"") + datei + u'"';
  EXPECT_EQ(log[0], kopf);
  EXPECT_EQ(log[1], kopf);
  EXPECT_TRUE(log[2].startsWith(QStringLiteral("whatsnew: "))) << log[2].toStdString();
  // Broken JSON has to be logged with the parser's own message; the fixed text belongs to the
  // empty file.
  EXPECT_NE(log[2], QStringLiteral("whatsnew: JSON nicht lesbar"));
  EXPECT_EQ(log[3], kopf);
  EXPECT_EQ(log[4], QStringLiteral("whatsnew: JSON nicht lesbar"));
  EXPECT_EQ(log[5], QStringLiteral("whatsnew: Version 3.0, Datei \"\""));
}

TEST_F(UpdateWhatsNew, TwentyEntriesScrollEightyUnitsEach)
{
  QList<TERPAenderung> liste;
  // The kinds take turns: 0 is a feature, 1 a bugfix, 2 an improvement, 3 a feature again.
  for (int i = 0; i < 20; ++i)
    liste.append({i % 3 == 0 ? QStringLiteral("feature") : i % 3 == 1 ? QStringLiteral("bugfix") : QStringLiteral("improvement"),
                  QStringLiteral("Punkt %1").arg(i + 1), QStringLiteral("<i>Beschreibung</i> %1").arg(i + 1)});
  bool gezeigt = false;
  ERPWhatsNewBeobachter = [&](QDialog *d) {
    gezeigt = true;
    EXPECT_EQ(d->windowTitle(), ERPText(QStringLiteral("Neu in kivERP")));
    auto *scroll = d->findChild<QScrollArea *>(QStringLiteral("WhatsNewListe"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget()->height(), 20 * 80);
    const auto eintraege = scroll->widget()->findChildren<QWidget *>(QStringLiteral("WhatsNewEintrag"));
    ASSERT_EQ(eintraege.size(), 20);
    EXPECT_EQ(eintraege[1]->y() - eintraege[0]->y(), 80);
    const auto titel = scroll->widget()->findChildren<QLabel *>(QStringLiteral("WhatsNewTitel"));
    EXPECT_EQ(titel[0]->textFormat(), Qt::PlainText);
    // The scroll range is known only after the dialog has been shown and laid out, so this has to
    // come before the check of the scroll bar.
    d->show();
    QCoreApplication::processEvents();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Queued, so that the dialog is closed after the observer has returned.
    QMetaObject::invokeMethod(d, [d] { d->done(mrOk); }, Qt::QueuedConnection);
  };
  QFile::remove(FehlerLogPfad());
  AenderungenZeigen(QStringLiteral("4.0.0.0"), liste);
  EXPECT_TRUE(gezeigt);
  EXPECT_EQ(LogZeilen(), QStringList{QStringLiteral("whatsnew: Dialog 1")});
  // An empty list shows nothing and logs nothing.
  gezeigt = false;
  AenderungenZeigen(QStringLiteral("4.0.0.0"), {});
  EXPECT_FALSE(gezeigt);
}

TEST_F(UpdateWhatsNew, WhatsNewSwitchShowsTheShippedFileAfterTheTimer)
{
  // The file the build ships beside the program.
  ASSERT_TRUE(QFile::copy(QString::fromUtf8(KIV_UPDATE_WHATSNEW_QUELLE), FProgramm + QStringLiteral("/whatsnew.json")));
  // Set before the window is built, as in the fixture of the update command.
  WindowsDunkelHook = [] { return false; };
  TfrmMain w;
  w.ArgumenteSetzen({QStringLiteral("--whatsnew")});
  w.NeuigkeitenPruefen();
  w.WhatsNewTimerStarten();
  ASSERT_NE(w.WhatsNewTimer(), nullptr);
  EXPECT_TRUE(w.WhatsNewTimer()->isSingleShot());
  EXPECT_EQ(w.WhatsNewTimer()->interval(), 800);
  EXPECT_TRUE(w.WhatsNewTimer()->isActive());
  // Keeps -1 until the observer has counted, so an empty list and a dialog that never came can be
  // told apart.
  int eintraege = -1;
  QEventLoop schleife;
  ERPWhatsNewBeobachter = [&](QDialog *d) {
    auto *scroll = d->findChild<QScrollArea *>(QStringLiteral("WhatsNewListe"));
    eintraege = int(scroll->widget()->findChildren<QWidget *>(QStringLiteral("WhatsNewEintrag")).size());
    EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("WhatsNewVersion"))->text(), ProgrammVersion());
    d->show();
    QCoreApplication::processEvents();
    UpdateBildSpeichern(d, "whatsnew.png");
    QMetaObject::invokeMethod(d, [d] { d->done(mrOk); }, Qt::QueuedConnection);
    // Posted after the closing of the dialog, so the test's own loop ends behind it.
    QMetaObject::invokeMethod(&schleife, [&] { schleife.quit(); }, Qt::QueuedConnection);
  };
  // Not waiting the 800 ms: the same timer, fired at once.
  w.WhatsNewTimer()->setInterval(0);
  // Starting a running timer again replaces the wait already begun with the new interval.
  w.WhatsNewTimer()->start();
  schleife.exec();
  // The number of entries in the shipped file that customers may see; it has to follow when that
  // file changes.
  EXPECT_EQ(eintraege, 4);
  WindowsDunkelHook = nullptr;
}
