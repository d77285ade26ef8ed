// The main window's deferred start-up: switches, sign-on, the loading steps behind the splash,
// and what a running program needs afterwards.
#include "shell/uMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringDecoder>
#include <QThread>

#include <cstdlib>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPSprache.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPServerDialog.h"
#include "shell/uERPStart.h"
#include "shell/uERPVersion.h"
#include "shell/uLoginForm.h"

bool TfrmMain::ProgrammStartVorgabe = false;

namespace {

const QString kTestzugangDatei = QStringLiteral("testzugang.txt");

// True when one argument is ASchalter as a whole (case-insensitive).
bool SchalterVorhanden(const QStringList &AArgumente, const QString &ASchalter)
{
  for (const QString &a : AArgumente)
    if (a.compare(ASchalter, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

bool OhneUpdateSchalter(const QStringList &AArgumente)
{
  return SchalterVorhanden(AArgumente, QStringLiteral("--no-update")) ||
         SchalterVorhanden(AArgumente, QStringLiteral("-no-update"));
}

// A switch's value, empty when it is missing or has none.
QString Schalter(const QStringList &AArgumente, const char *ASchalter)
{
  QString wert;
  if (!ERPSchalterWert(AArgumente, QLatin1String(ASchalter), wert))
    return {};
  return wert;
}

} // namespace

void TfrmMain::ArgumenteSetzen(const QStringList &AArgumente)
{
  FArgumente = AArgumente;
  FArgumenteGesetzt = true;
}

QStringList TfrmMain::Argumente() const
{
  if (FArgumenteGesetzt)
    return FArgumente;
  return QCoreApplication::arguments().mid(1);
}

QString TfrmMain::TestzugangEntschluesseln(const QByteArray &ADaten)
{
  // A byte order mark names the encoding; without one, UTF-8 when the bytes are valid UTF-8,
  // else the single-byte code page of the files such tests were written with.
  if (const auto bom = QStringConverter::encodingForData(ADaten)) {
    QStringDecoder dekoder(*bom);
    return QString(dekoder(ADaten)).trimmed();
  }
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = utf8(ADaten);
  if (!utf8.hasError())
    return text.trimmed();
  return QString::fromLatin1(ADaten).trimmed();
}

void TfrmMain::Beenden(int ACode)
{
  if (ProzessBeenden) {
    ProzessBeenden(ACode);
    return;
  }
  // Inside the message loop the loop ends with the code and the program tears down as on any
  // other end (the window, the application object and their libraries' caches go with it).
  if (QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0) {
    QCoreApplication::exit(ACode);
    return;
  }
  std::exit(ACode);
}

bool TfrmMain::StartAnmelden()
{
  const QStringList argumente = Argumente();

  // 1. Self-tests that run before any sign-on.
  FDockTest = Schalter(argumente, "--dock-test");
  if (!FDockTest.isEmpty()) {
    DockTestAusfuehren();
    return false;
  }
  FGruppenTest = Schalter(argumente, "--gruppen-test");
  if (!FGruppenTest.isEmpty()) {
    GruppenTestAusfuehren();
    return false;
  }

  // 2. The remaining switches.
  FSperrTest.clear();
  for (const QChar c : Schalter(argumente, "--sperr-test"))
    FSperrTest += (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? c.toUpper() : c;
  QString testName = Schalter(argumente, "--testanmeldung");
  FRundgangTest = Schalter(argumente, "--rundgang-test");
  FOeffne = Schalter(argumente, "--oeffne");
  FTapiTest = Schalter(argumente, "--tapi-test");
  if (!FSperrTest.isEmpty())
    testName = QStringLiteral("test.") + FSperrTest.toLower();

  // 3. Test road: the password lies beside the program and is never logged or shown.
  const QString zugang = QDir::current().absoluteFilePath(kTestzugangDatei);
  if (!testName.isEmpty() && QFileInfo::exists(zugang)) {
    QFile f(zugang);
    QString passwort;
    if (f.open(QIODevice::ReadOnly))
      passwort = TestzugangEntschluesseln(f.readAll());
    QString fehler;
    if (!ERPAnmelden(testName, passwort, fehler)) {
      Beenden(3);
      return false;
    }
    return true;
  }

  // Normal road; every outcome leaves the program running, offline when nobody signed in.
  if (FStrgGehalten || !ERPServerUrlKonfiguriert())
    TERPServerDialog::Ausfuehren();
  bool angemeldet = false;
  if (ERPIstDomaenenRechner()) {
    QString fehler;
    angemeldet = ERPWindowsAnmelden(fehler);
  }
  if (!angemeldet)
    LoginDialogZeigen();
  return true;
}

void TfrmMain::StartFortsetzen()
{
  // 1.-3. Switches and sign-on belong to the program's own start.
  if (FProgrammStart && !StartAnmelden())
    return;

  // 4. The splash only for a signed-in start: offline there is nothing to load.
  if (ERPAngemeldet)
    LadeFormZeigen();

  // 5. Loading; 6. whatever happens, the last splash step shows and the splash closes.
  const auto schritt6 = [] {
    LadeFormSchritt(QStringLiteral("Fertig"), 4, 4);
    LadeFormSchliessen();
  };
  try {
    LadeFormSchritt(QStringLiteral("Benutzereinstellungen und Vorgaben ..."), 1, 4);
    EinstellungenLaden();
    LadeFormSchritt(QStringLiteral("Maskendesigns ..."), 2, 4);
    DesignsLaden();
    LadeFormSchritt(QStringLiteral("Arbeitsbereich ..."), 3, 4);
    setCursor(Qt::WaitCursor);
    try {
      DokumenteLaden();
    } catch (...) {
      unsetCursor();
      throw;
    }
    unsetCursor();
  } catch (...) {
    schritt6();
    throw;
  }
  schritt6();

  if (FProgrammStart)
    StartAbschliessen();
}

void TfrmMain::StartAbschliessen()
{
  // 7. Self-tests after the loading steps.
  if (!FSperrTest.isEmpty()) {
    QMetaObject::invokeMethod(this, [this] { SperrTestAusfuehren(); }, Qt::QueuedConnection);
    return;
  }
  if (!FRundgangTest.isEmpty()) {
    QMetaObject::invokeMethod(this, [this] { RundgangSelbsttestAusfuehren(); }, Qt::QueuedConnection);
    return;
  }

  // 8. What's new, then the screenshot tour (and the script test when the entry did not take it).
  NeuigkeitenPruefen();
  WhatsNewTimerStarten();
  if (TourSchalterLesen())
    return;

  // 9. A module asked for on the command line, once signed in.
  if (!FOeffne.isEmpty() && ERPAngemeldet)
    QMetaObject::invokeMethod(this, [this] { ModulSchalterOeffnen(); }, Qt::QueuedConnection);

  // 10. The design timer.
  DesignTimerStarten();

  // 11. Telephony: the number rules, the monitor, this process as the one call links go to, and
  // the call-link scheme, whose registration never stops a start.
  if (ERPTelefonRegelnLaden)
    ERPTelefonRegelnLaden();
  TapiStarten();
  if (ERPHauptinstanzMarkieren)
    ERPHauptinstanzMarkieren();
  try {
    if (ERPAnrufSchemaRegistrieren)
      ERPAnrufSchemaRegistrieren();
  } catch (...) {
  }

  // 12., 13. The call-link and approvals timers (the approvals shown once at once).
  AnrufUndFreigabenTimerStarten();

  // 14. The simulated call of --tapi-test=.
  if (!FTapiTest.isEmpty())
    QMetaObject::invokeMethod(this, [this] { TestanrufMelden(); }, Qt::QueuedConnection);
}

void TfrmMain::TestanrufMelden()
{
  TERPAnruf anruf;
  anruf.Nummer = FTapiTest;
  anruf.Name = ERPText(QStringLiteral("Testanruf"));
  // The line name the telephony gives its test calls.
  anruf.Leitung = QStringLiteral("Test");
  anruf.Zeitpunkt = QDateTime::currentDateTime();
  AnrufGemeldet(anruf);
}

void TfrmMain::ModulSchalterOeffnen()
{
  ModulOeffnen(FOeffne);
}

void TfrmMain::NeuigkeitenPruefen()
{
  const QStringList argumente = Argumente();
  if (OhneUpdateSchalter(argumente))
    return;
  const QString version = ProgrammVersion();
  const QString letzte = ERPLetzteVersion();
  if (!SchalterVorhanden(argumente, QStringLiteral("--whatsnew"))) {
    if (version.isEmpty() || version.compare(letzte, Qt::CaseInsensitive) == 0)
      return;
    ERPLetzteVersionSetzen(version);
    // A first run has nothing new to tell.
    if (letzte.isEmpty())
      return;
  }
  // The what's-new dialog reads this once it exists.
  FWhatsNewVersion = version;
}
