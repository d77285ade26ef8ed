// The line monitor against a scripted telephone system.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include "core/uERPSprache.h"
#include "kivSkriptTapi.h"
#include "shell/uERPHintergrund.h"

using namespace kivTelefonie;

namespace {

// Drives the line monitor with a scripted provider in place of a telephone system and checks the
// calls, end events, error text and log it produces. SetUp installs a fresh provider; Starten then
// hands the monitor two callbacks that fill Enden and Anrufe. A case scripts call states, waits
// until Abgearbeitet reports them processed, and pumps the event loop before it reads those lists.
// TearDown stops the monitor first, because the callbacks point into the fixture.
class TapiMonitor : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The log has one path for every case, and AnrufVerlaeufe checks each line and the last one,
    // so leftovers would falsify it.
    QFile::remove(ERPTapiLogDatei());
    FProvider = std::make_shared<TSkriptTapiProvider>();
    ERPTapiProviderSetzen(FProvider);
  }
  void TearDown() override
  {
    ERPTapiStopp();
    ERPTapiProviderSetzen(nullptr);
    ERPTapiFehlerSetzen(QString());
  }
  void Starten(const QString &ALinie = QString())
  {
    ERPTapiStart(
        ALinie, [this](uint32_t AId) { Enden << AId; }, [this](const TERPAnruf &A) { Anrufe << A; });
  }
  // Waits for the thread to end by itself (it does when no line opens).
  static bool Beendet()
  {
    // At most 2000 rounds of 5 ms, about 10 s, so a thread that never ends fails the case instead
    // of hanging the run.
    for (int i = 0; i < 2000 && ERPTapiLaeuft(); ++i)
      QThread::msleep(5);
    return !ERPTapiLaeuft();
  }
  static QStringList LogZeilen()
  {
    QFile f(ERPTapiLogDatei());
    if (!f.open(QIODevice::ReadOnly))
      return {};
    // The log ends its lines with CRLF; skipping empty parts drops the piece after the final one,
    // so last() is a real entry.
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  static TTapiAnrufInfo Info(uint32_t AHerkunft, const char *AVonNr, const char *AVonName, const char *AAnNr, const char *AAnName)
  {
    TTapiAnrufInfo i;
    i.Herkunft = AHerkunft;
    i.AnruferId = QString::fromUtf8(AVonNr);
    i.AnruferName = QString::fromUtf8(AVonName);
    i.AngerufenId = QString::fromUtf8(AAnNr);
    i.AngerufenName = QString::fromUtf8(AAnName);
    return i;
  }

  std::shared_ptr<TSkriptTapiProvider> FProvider;
  QList<TERPAnruf> Anrufe;
  QList<uint32_t> Enden;
};

} // namespace

TEST_F(TapiMonitor, OhneLeitungenEndetMitFehlertext)
{
  // Takes the place of the scripted provider from SetUp.
  ERPTapiProviderSetzen(nullptr); // the null provider of this build
  EXPECT_TRUE(ERPTapiLeitungen().isEmpty());
  Starten();
  ASSERT_TRUE(Beendet());
  EXPECT_EQ(ERPTapiFehler(), ERPText(QStringLiteral("Keine TAPI-Leitung geöffnet")));
}

TEST_F(TapiMonitor, FilterOhneTrefferUndGrossKleinschreibung)
{
  FProvider->Leitungen = {{QStringLiteral("Anlage 1")}, {QStringLiteral("Anlage 2")}};
  EXPECT_EQ(ERPTapiLeitungen(), (QStringList{QStringLiteral("Anlage 1"), QStringLiteral("Anlage 2")}));
  Starten(QStringLiteral("Fax"));
  ASSERT_TRUE(Beendet());
  EXPECT_EQ(ERPTapiFehler(), ERPText(QStringLiteral("Keine TAPI-Leitung geöffnet")));
  // A filter without a match must not even try to open a line.
  EXPECT_TRUE(FProvider->Oeffnungen().isEmpty());

  // Second start on the same provider after the first thread ended: the filter ignores case, and
  // the error text of the failed start must be gone.
  Starten(QStringLiteral("ANLAGE 2"));
  ASSERT_TRUE(FProvider->Abgearbeitet());
  EXPECT_TRUE(ERPTapiLaeuft());
  EXPECT_TRUE(ERPTapiFehler().isEmpty());
  EXPECT_EQ(FProvider->Oeffnungen(), QStringList{QStringLiteral("1:1:2:4")}) << "monitor privilege, interactive voice";
}

TEST_F(TapiMonitor, BeideOeffnungenScheitern)
{
  // The two codes answer the two attempts on a line: the first the opening as owner, the second
  // the one as observer.
  FProvider->Leitungen = {{QStringLiteral("Anlage 1"), int32_t(0x80000048u), int32_t(0x80000049u)}};
  Starten();
  ASSERT_TRUE(Beendet());
  EXPECT_EQ(FProvider->Oeffnungen(), (QStringList{QStringLiteral("0:0:2:4"), QStringLiteral("0:0:1:6")}));
  // The text carries the code of the last attempt, 80000049, not the 80000048 of the first.
  EXPECT_EQ(ERPTapiFehler(), ERPTextFmt(QStringLiteral("lineOpen \"%s\" fehlgeschlagen (0x%s)"), {QStringLiteral("Anlage 1"), QStringLiteral("80000049")}));
  // The provider is shut down once even though no line was ever opened.
  EXPECT_EQ(FProvider->Heruntergefahren(), 1);
}

TEST_F(TapiMonitor, AnrufVerlaeufe)
{
  // Line 0 opens only as an observer; line 1 as owner.
  FProvider->Leitungen = {{QStringLiteral("Anlage 1"), int32_t(0x80000048u), 0}, {QStringLiteral("Anlage 2")}};
  // "ü" is two bytes in UTF-8, so reading the bytes as Latin-1 gives a name of seven characters
  // instead of six. That is the damaged text the monitor has to repair. Info copies it before the
  // temporary string dies at the end of the statement.
  FProvider->Infos[7] = Info(0x4, "0711 123456", QString::fromLatin1(QStringLiteral("Müller").toUtf8()).toStdString().c_str(), "", "");
  // The value is 0x5, so the direction has to come from testing the 0x1 bit; comparing the whole
  // value with 0x1 would report this call as incoming.
  FProvider->Infos[8] = Info(0x1 | 0x4, "", "", "", ""); // outgoing, number not dialled yet
  Starten();
  ASSERT_TRUE(FProvider->Abgearbeitet());
  // Incoming: OFFERING, CONNECTED, DISCONNECTED, IDLE.
  FProvider->Zustand(7, kivTapi::CS_OFFERING, 0);
  FProvider->Zustand(7, kivTapi::CS_CONNECTED, 0);
  // The end event belongs here; the IDLE that follows must not add a second one.
  FProvider->Zustand(7, kivTapi::CS_DISCONNECTED, 0);
  // IDLE makes the monitor release the handle. Handle 9 below gets only this state, so it is
  // released without an end event.
  FProvider->Zustand(7, kivTapi::CS_IDLE, 0);
  // Released without ever being reported.
  FProvider->Zustand(9, kivTapi::CS_IDLE, 1);
  // Outgoing: DIALING without number, then RINGBACK with it, then CONNECTED.
  FProvider->Zustand(8, kivTapi::CS_DIALING, 1);
  // DIALING has to be processed before the number is filled in below. Otherwise the thread might
  // already find it at DIALING, and holding the report back would go untested.
  ASSERT_TRUE(FProvider->Abgearbeitet());
  QCoreApplication::processEvents();
  // Only call 7 so far: call 8 is held back while it has no number.
  EXPECT_EQ(Anrufe.size(), 1);
  FProvider->Infos[8] = Info(0x1 | 0x4, "", "", "030 9876", "Zentrale");
  FProvider->Zustand(8, kivTapi::CS_RINGBACK, 1);
  // The call was reported at RINGBACK, so CONNECTED must not report it again.
  FProvider->Zustand(8, kivTapi::CS_CONNECTED, 1);
  // A state without information: skipped, tried again later.
  FProvider->Zustand(11, kivTapi::CS_OFFERING, 1);
  ASSERT_TRUE(FProvider->Abgearbeitet());
  QCoreApplication::processEvents();

  ASSERT_EQ(Anrufe.size(), 2);
  EXPECT_EQ(Anrufe[0].CallId, 7u);
  EXPECT_EQ(Anrufe[0].Richtung, TERPAnrufRichtung::arEingehend);
  EXPECT_EQ(Anrufe[0].Nummer, QStringLiteral("0711 123456"));
  EXPECT_EQ(Anrufe[0].Name, QStringLiteral("Müller")) << "UTF-8 bytes in the wide field are repaired";
  EXPECT_EQ(Anrufe[0].Leitung, QStringLiteral("Anlage 1"));
  EXPECT_TRUE(Anrufe[0].Zeitpunkt.isValid());
  EXPECT_EQ(Anrufe[1].CallId, 8u);
  EXPECT_EQ(Anrufe[1].Richtung, TERPAnrufRichtung::arAusgehend) << "outbound bit among others";
  EXPECT_EQ(Anrufe[1].Nummer, QStringLiteral("030 9876"));
  EXPECT_EQ(Anrufe[1].Leitung, QStringLiteral("Anlage 2"));
  EXPECT_EQ(Enden, QList<uint32_t>{7u}) << "one end event, at DISCONNECTED";
  // Call 8 is missing because it never reached IDLE.
  EXPECT_EQ(FProvider->Freigegeben(), (QList<uint64_t>{7, 9}));

  const QStringList log = LogZeilen();
  const QRegularExpression stempel(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
  for (const QString &z : log)
    EXPECT_TRUE(stempel.match(z).hasMatch()) << z.toStdString();
  auto hat = [&log](const QString &ATeil) {
    // The stamp takes 24 characters: date 10, blank 1, time 8, milliseconds with their point 4,
    // blank 1. The rest must equal the expected text exactly.
    return std::any_of(log.begin(), log.end(), [&](const QString &z) { return z.mid(24) == ATeil; });
  };
  EXPECT_TRUE(hat(QStringLiteral("lineInitializeEx -> 0x0, Geräte=2, API=0x20002")));
  EXPECT_TRUE(hat(QStringLiteral("Leitung 0 = \"Anlage 1\" (Filter \"\")")));
  EXPECT_TRUE(hat(QStringLiteral("lineOpen \"Anlage 1\" als Besitzer (Gerät 0, API 0x20002) -> 0x80000048 hLine=0")));
  EXPECT_TRUE(hat(QStringLiteral("lineOpen \"Anlage 1\" als Beobachter (Gerät 0, API 0x20002) -> 0x0 hLine=1000")));
  EXPECT_TRUE(hat(QStringLiteral("CALLSTATE hCall=7 Status=0x2 Leitung=Anlage 1")));
  EXPECT_TRUE(hat(QStringLiteral("MELDUNG hCall=7 eingehend Nummer=\"0711 123456\" Name=\"Müller\"")));
  EXPECT_TRUE(hat(QStringLiteral("MELDUNG hCall=8 ausgehend Nummer=\"030 9876\" Name=\"Zentrale\"")));
  EXPECT_TRUE(hat(QStringLiteral("lineGetCallInfo hCall=11 -> 0x80000012")));

  // Stopping is bounded by one wait for a message (500 ms); a thread that did not see the stop
  // would wait on for good. The bound leaves a loaded machine room.
  QElapsedTimer t;
  t.start();
  ERPTapiStopp();
  EXPECT_LT(t.elapsed(), 2500);
  EXPECT_FALSE(ERPTapiLaeuft());
  // Both handles are closed in the order they were opened.
  EXPECT_EQ(FProvider->Geschlossen(), (QList<uint64_t>{1000, 1001}));
  EXPECT_EQ(FProvider->Heruntergefahren(), 1);
  // The thread's closing entry is already in the file when ERPTapiStopp returns, so stopping waits
  // for the thread to finish.
  EXPECT_TRUE(LogZeilen().last().endsWith(QLatin1String(" TAPI-Thread beendet")));
}

TEST_F(TapiMonitor, ProgrammendeStopptDenMonitor)
{
  FProvider->Leitungen = {{QStringLiteral("Anlage 1")}};
  Starten();
  // Makes sure the monitor is up and working when the shut-down arrives.
  ASSERT_TRUE(FProvider->Abgearbeitet());
  ASSERT_TRUE(ERPTapiLaeuft());
  // The shut-down asks every registered activity to stop: the monitor is one.
  EXPECT_TRUE(HintergrundBeenden(2000));
  HintergrundZuruecksetzen();
  EXPECT_FALSE(ERPTapiLaeuft());
  // A second stop must do no harm; TearDown also stops a monitor that has already ended.
  ERPTapiStopp(); // nothing left to stop
  EXPECT_FALSE(ERPTapiLaeuft());
}
