#pragma once
// The road-test suites that run the whole client against one stand-in test server per suite:
// the server is set up with its test users (whose password goes only into that set-up's
// environment) and sample data, each test starts with the client's connection pointed at it on
// a light desktop without a held Ctrl key, and afterwards every lock, the connection, the
// sign-in and the settings are dropped. TTourHaken keeps the main window's neighbour hooks the
// document and report units fill; TourLaufen runs the function tour through the program's start.
//
// Suites that include it define KIV_SERVER_BINARY (the path of kivERPServer) and link the shell.
#include <gtest/gtest.h>

#include "e2e/kivServerFixture.h"
#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "report/model/kivReport.Core.Objects.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>

#include <memory>

namespace kivTest {

// The neighbour hooks the document flow and the reports fill, put back as they were; a suite
// that fills more keeps those in a struct of its own derived from this one.
struct TTourHaken {
  decltype(::ERPZielBelegarten) Ziele = ::ERPZielBelegarten;
  decltype(::ERPBelegUebernehmen) Uebernehmen = ::ERPBelegUebernehmen;
  decltype(::ERPBelegSenden) Senden = ::ERPBelegSenden;
  decltype(::ERPBelegflussDialogZeigen) Regeln = ::ERPBelegflussDialogZeigen;
  decltype(::ERPKIDialogZeigen) Ki = ::ERPKIDialogZeigen;
  decltype(::BelegAlsPdfSchreiben) Pdf = ::BelegAlsPdfSchreiben;
  decltype(::BelegDrucken) Drucken = ::BelegDrucken;
  decltype(::BerichtDesignerOeffnen) Designer = ::BerichtDesignerOeffnen;
  decltype(::ERPDialogProtokoll) Protokoll = ::ERPDialogProtokoll;
  TTourHaken() = default;
  TTourHaken(const TTourHaken &) = delete;
  TTourHaken &operator=(const TTourHaken &) = delete;
  ~TTourHaken()
  {
    ::ERPZielBelegarten = Ziele;
    ::ERPBelegUebernehmen = Uebernehmen;
    ::ERPBelegSenden = Senden;
    ::ERPBelegflussDialogZeigen = Regeln;
    ::ERPKIDialogZeigen = Ki;
    ::BelegAlsPdfSchreiben = Pdf;
    ::BelegDrucken = Drucken;
    ::BerichtDesignerOeffnen = Designer;
    ::ERPDialogProtokoll = Protokoll;
  }
};

class TRundgangServerSuite : public ::testing::Test {
protected:
  // For the suite's SetUpTestSuite: ATestPasswort is the test users' password (test.a signs on
  // with it from testzugang.txt).
  static void ServerStarten(const QString &ATestPasswort)
  {
    ERPModuleRegistrieren();
    kivReport::InitializeKivReportModel();
    // A connection opened before keeps the address it had then; this suite's server is read anew.
    FinalizeUERPConnection();
    FTestPasswort = ATestPasswort;
    qputenv("KIVERP_TEST_PASSWORD", ATestPasswort.toUtf8());
    FServer = std::make_unique<TKivServer>(QStringList{}, 120000,
                                           QStringList{QStringLiteral("--testdaten"), QStringLiteral("--beispieldaten")});
    qunsetenv("KIVERP_TEST_PASSWORD");
  }
  static void TearDownTestSuite()
  {
    Zuruecksetzen();
    FServer.reset();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    Zuruecksetzen();
    FServer->ClientAnbinden();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
  }
  void TearDown() override
  {
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ERPAlleEntsperren();
    FinalizeUERPSatzsperre();
    Zuruecksetzen();
  }
  static void Zuruecksetzen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
  }
  // One value straight from the server's database.
  static QString DbWert(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }

  // The whole tour as the program start runs it, restricted to one short module (these suites
  // are about the sections after the module walk), signed on as test.a from testzugang.txt in
  // the fresh working folder AOrdner; the protocol's lines (none when it was not written) and
  // the exit codes in AExits.
  static QStringList TourLaufen(QTemporaryDir &AOrdner, QList<int> &AExits)
  {
    const QString vorherOrdner = QDir::currentPath();
    QDir::setCurrent(AOrdner.path());
    {
      QFile f(AOrdner.filePath(QStringLiteral("testzugang.txt")));
      EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
      f.write(FTestPasswort.toUtf8());
      f.close();
      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    qputenv("KIVERP_RUNDGANG_MODULE", "belegarten");
    {
      auto w = std::make_unique<TfrmMain>();
      w->ProgrammStartSetzen(true);
      w->ArgumenteSetzen({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--rundgang-test=tour/rundgang.txt")});
      w->ProzessBeenden = [&](int ACode) { AExits << ACode; };
      w->RundgangWarteProzent = 10;
      w->show();
      (void)QTest::qWaitFor([&] { return !AExits.isEmpty(); }, 300000);
    }
    qunsetenv("KIVERP_RUNDGANG_MODULE");
    QDir::setCurrent(vorherOrdner);
    QFile datei(AOrdner.filePath(QStringLiteral("tour/rundgang.txt")));
    if (!datei.open(QIODevice::ReadOnly))
      return {};
    QString text = QString::fromUtf8(datei.readAll());
    if (text.startsWith(QChar(0xFEFF)))
      text.remove(0, 1);
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  }
  // Whether the protocol has the step ASchritt as passed ("OK    <step> (<time>)").
  static bool SchrittOk(const QStringList &AZeilen, const QString &ASchritt)
  {
    for (const QString &z : AZeilen)
      if (z.startsWith(QStringLiteral("OK    ") + ASchritt + QStringLiteral(" (")))
        return true;
    return false;
  }
  // The tour's pictures, protocol and files from AOrdner/tour into AAblage, which holds nothing
  // else afterwards.
  static void TourAblegen(const QTemporaryDir &AOrdner, const QString &AAblage)
  {
    QDir(AAblage).removeRecursively();
    QDir().mkpath(AAblage);
    for (const QString &d : QDir(AOrdner.filePath(QStringLiteral("tour"))).entryList(QDir::Files))
      QFile::copy(AOrdner.filePath(QStringLiteral("tour/")) + d, AAblage + QLatin1Char('/') + d);
  }

  static inline std::unique_ptr<TKivServer> FServer;
  static inline QString FTestPasswort;
};

} // namespace kivTest
