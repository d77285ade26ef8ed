// The function tour's report designer, script help and CRM steps. The table of the hooks they
// wait for (without a server); the CRM section on its own against a stand-in server, with a
// failing window self-test seeded and no test customer; and the tour against a stand-in test
// server with the report, document and CRM units filled in as the client fills them: the report
// designer opens and is photographed, the script help and the CRM window's steps are named as
// left out, the calendar service, the target-group editor and the GDPR information (PDF and
// preview) of the document flow's test customer pass. Pictures go to test-artefacts/rundgang.
#include <gtest/gtest.h>

#include "common/kivRundgangServerSuite.h"

#include "crm/uERPCrmDaten.h"
#include "crm/uERPCrmHaken.h"
#include "designer/uERPSkriptHilfe.h"
#include "documents/uERPBelege.h"
#include "reporting/client/uERPBelegDruck.h"
#include "reporting/client/uERPBerichtDesigner.h"
#include "shell/uERPRundgang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

const QString kRundgangCrmPasswort = QStringLiteral("Rundgang-Crm-pw-1");

// The CRM, script help and report designer hooks on top of the document and report ones, put
// back as they were.
struct TRundgangCrmHaken : kivTest::TTourHaken {
  decltype(::ERPSkriptHilfeZeigen) Hilfe = ::ERPSkriptHilfeZeigen;
  decltype(::ERPCrmFensterZeigen) Fenster = ::ERPCrmFensterZeigen;
  decltype(::ERPCrmFensterSelbsttest) Selbsttest = ::ERPCrmFensterSelbsttest;
  decltype(::ERPCrmAnsichtOeffnen) Ansicht = ::ERPCrmAnsichtOeffnen;
  decltype(::ERPCrmPartnerakteZeigen) Akte = ::ERPCrmPartnerakteZeigen;
  decltype(::ERPCrmAuskunftZeigenHook) Auskunft = ::ERPCrmAuskunftZeigenHook;
  decltype(::ERPCrmAuskunftPdfHook) AuskunftPdf = ::ERPCrmAuskunftPdfHook;
  decltype(::ERPCrmZielgruppeBearbeitenHook) Zielgruppe = ::ERPCrmZielgruppeBearbeitenHook;
  decltype(::ERPCrmFensterSchliessen) Schliessen = ::ERPCrmFensterSchliessen;
  decltype(::ERPCrmFensterOffen) Offen = ::ERPCrmFensterOffen;
  decltype(::ERPCrmThemeAnwenden) Theme = ::ERPCrmThemeAnwenden;
  decltype(::ERPCrmPartnerakteHook) AkteHaken = ::ERPCrmPartnerakteHook;
  ~TRundgangCrmHaken()
  {
    ::ERPSkriptHilfeZeigen = Hilfe;
    ::ERPCrmFensterZeigen = Fenster;
    ::ERPCrmFensterSelbsttest = Selbsttest;
    ::ERPCrmAnsichtOeffnen = Ansicht;
    ::ERPCrmPartnerakteZeigen = Akte;
    ::ERPCrmAuskunftZeigenHook = Auskunft;
    ::ERPCrmAuskunftPdfHook = AuskunftPdf;
    ::ERPCrmZielgruppeBearbeitenHook = Zielgruppe;
    ::ERPCrmFensterSchliessen = Schliessen;
    ::ERPCrmFensterOffen = Offen;
    ::ERPCrmThemeAnwenden = Theme;
    ::ERPCrmPartnerakteHook = AkteHaken;
  }
  // As the client program fills them at start.
  void WieImClient()
  {
    InitializeBerichte();
    InitializeBerichtDesigner();
    InitializeBelege();
    InitializeCrm();
    // The program start hands the tour the designer's script help window.
    ::ERPSkriptHilfeZeigen = [](const QString &ASuche) { SkriptHilfeZeigen(ASuche, nullptr); };
  }
  // The CRM window's own steps are left out: its self-test and views are tested with the window
  // (tests/crm); these tests are about the steps around it.
  void OhneCrmFenster()
  {
    ::ERPCrmFensterZeigen = nullptr;
    ::ERPCrmFensterSchliessen = nullptr;
    ::ERPCrmFensterOffen = nullptr;
    ::ERPCrmAnsichtOeffnen = nullptr;
    ::ERPCrmPartnerakteZeigen = nullptr;
  }
};

QString RundgangCrmVorbereitung(const char *ASchritt, const char *AModul)
{
  return QStringLiteral("INFO  ausgelassen: %1 (Modul \"%2\" ist in Vorbereitung.)").arg(QLatin1String(ASchritt), QLatin1String(AModul));
}

// Which hook each step waits for: a step runs once its own hook is filled, the steps named with
// the customer number follow the entry that ends in a blank, and the section needs any CRM hook.
TEST(RundgangCrmBedarf, SchritteWartenAufIhrenHaken)
{
  TRundgangCrmHaken haken;
  ::ERPSkriptHilfeZeigen = nullptr;
  ::ERPCrmFensterZeigen = nullptr;
  ::ERPCrmFensterSelbsttest = nullptr;
  ::ERPCrmAnsichtOeffnen = nullptr;
  ::ERPCrmPartnerakteZeigen = nullptr;
  ::ERPCrmAuskunftZeigenHook = nullptr;
  ::ERPCrmAuskunftPdfHook = nullptr;
  ::ERPCrmZielgruppeBearbeitenHook = nullptr;
  ::BerichtDesignerOeffnen = nullptr;

  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("CRM")), QStringLiteral("CRM")) << "no CRM unit at all: one line for the section";
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("Skripthilfe (F1)")), QStringLiteral("Skripthilfe"));
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("Berichtsdesigner oeffnen")), QStringLiteral("Berichtsdesigner"));

  InitializeCrm();
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("CRM")), QString());
  // The CRM unit brings its window: no step waits any more.
  for (const char *s : {"CRM: Fenster-Selbsttest (Dock, Zoom, Maximieren)", "CRM: Kalender-Ansicht", "CRM: Meine Woche", "CRM: Pipeline",
                        "CRM: Partnerakte Kunde 10001", "CRM: Fenster schliessen"})
    EXPECT_EQ(RundgangFehlendesModul(QLatin1String(s)), QString()) << s;
  haken.OhneCrmFenster();
  ::ERPCrmFensterSelbsttest = nullptr;
  struct TFall {
    const char *Schritt;
    const char *Fehlt; // with the CRM unit's other hooks filled, but no CRM window
  };
  for (const TFall &f : {TFall{"CRM: Fenster-Selbsttest (Dock, Zoom, Maximieren)", "CRM"}, TFall{"CRM: Kalender (CRMService.Kalender)", ""},
                         TFall{"CRM: Kalender-Ansicht", "CRM"}, TFall{"CRM: Meine Woche", "CRM"}, TFall{"CRM: Pipeline", "CRM"},
                         TFall{"CRM: Partnerakte Kunde 10001", "CRM"}, TFall{"CRM: Fenster schliessen", "CRM"},
                         TFall{"CRM: Zielgruppen-Editor (Dialog)", ""}, TFall{"CRM: DSGVO-Auskunft als PDF", ""},
                         TFall{"CRM: DSGVO-Auskunft Vorschau", ""}})
    EXPECT_EQ(RundgangFehlendesModul(QLatin1String(f.Schritt)), QLatin1String(f.Fehlt)) << f.Schritt;
  // The blank-ended entry stands for the steps it begins, not for a longer word.
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("CRM: Partnerakte Kundenliste")), QString());

  ::ERPCrmPartnerakteZeigen = [](const QString &, const QString &) {};
  ::ERPSkriptHilfeZeigen = [](const QString &) {};
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("CRM: Partnerakte Kunde 10001")), QString());
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("Skripthilfe (F1)")), QString());
  // Closing the window also needs to ask whether it is still there.
  ::ERPCrmFensterZeigen = [] {};
  ERPCrmFensterSchliessen = [] {};
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("CRM: Fenster schliessen")), QStringLiteral("CRM"));
  ERPCrmFensterOffen = [] { return false; };
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("CRM: Fenster schliessen")), QString());
  ERPCrmFensterSchliessen = nullptr;
  ERPCrmFensterOffen = nullptr;
}

class RundgangCrmPeer : public kivTest::TRundgangServerSuite {
protected:
  static void SetUpTestSuite() { ServerStarten(kRundgangCrmPasswort); }
};

// The section alone, signed in but without a test customer: the window's self-test writes its
// own lines and its failure fails the step; the service and the dialog run; the window's steps
// are left out by name; partner file and GDPR need the customer and do not appear at all.
TEST_F(RundgangCrmPeer, AbschnittOhneFensterUndOhneTestkunde)
{
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  TRundgangCrmHaken haken;
  haken.WieImClient();
  haken.OhneCrmFenster();
  QStringList selbsttestOrdner;
  ::ERPCrmFensterSelbsttest = [&](QStringList &AListe, const QString &AOrdner) {
    selbsttestOrdner << AOrdner;
    AListe << QStringLiteral("OK    CRM-Fenster: Rahmen") << QStringLiteral("FEHL  CRM-Fenster: Zoom 125 %");
    return false;
  };
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());

  auto w = std::make_unique<TfrmMain>();
  w->resize(1200, 800);
  w->show();
  w->RundgangWarteProzent = 10;
  w->SetzeRundgangOrdner(ordner.path() + QLatin1Char('/'));
  TERPRundgangLauf lauf;
  lauf.Pfad = ordner.filePath(QStringLiteral("rundgang.txt"));
  lauf.Bild = [&](const QString &AName) { w->RundgangBild(AName); };
  ::ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) {
    lauf.RundgangDialogMelden(AArt, ATitel, AText);
  };
  // The tour's closing timer: the target-group editor is modal.
  QTimer zu;
  zu.setInterval(100);
  QObject::connect(&zu, &QTimer::timeout, w.get(), [&] { w->RundgangFensterSchliessen(); });
  zu.start();
  w->CrmPruefen(lauf);
  zu.stop();

  const QString alles = lauf.L.join(QLatin1Char('\n'));
  const qsizetype eigene = lauf.L.indexOf(QStringLiteral("FEHL  CRM-Fenster: Zoom 125 %"));
  const qsizetype schritt =
      lauf.L.indexOf(QStringLiteral("FEHL  CRM: Fenster-Selbsttest (Dock, Zoom, Maximieren) - Ausnahme Exception: siehe CRM-Zeilen"));
  ASSERT_GE(eigene, 0) << alles.toStdString();
  EXPECT_GT(schritt, eigene) << alles.toStdString();
  EXPECT_EQ(selbsttestOrdner, QStringList{ordner.path() + QLatin1Char('/')});
  EXPECT_TRUE(SchrittOk(lauf.L, QStringLiteral("CRM: Kalender (CRMService.Kalender)"))) << alles.toStdString();
  EXPECT_TRUE(SchrittOk(lauf.L, QStringLiteral("CRM: Zielgruppen-Editor (Dialog)"))) << alles.toStdString();
  for (const char *s : {"CRM: Kalender-Ansicht", "CRM: Meine Woche", "CRM: Pipeline", "CRM: Fenster schliessen"})
    EXPECT_TRUE(lauf.L.contains(RundgangCrmVorbereitung(s, "CRM"))) << s << "\n" << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("Partnerakte"))) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("DSGVO"))) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("Fenster bleibt offen"))) << alles.toStdString();
  // The seeded window failure is the only one: counted once, photographed once.
  EXPECT_EQ(lauf.Fehler, 1);
  EXPECT_EQ(lauf.Pruefungen, 3);
  EXPECT_EQ(lauf.Ausgelassen, 4);
  EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QStringLiteral("rundgang-001-CRM_Fenster-Selbsttest_Dock_Zoom_Maximieren_-_Ausnahme_Excep.png"))))
      << QDir(ordner.path()).entryList(QDir::Files).join(' ').toStdString();
  // The protocol on disk holds the window test's own lines too.
  QFile datei(lauf.Pfad);
  ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(datei.readAll()).contains(QStringLiteral("OK    CRM-Fenster: Rahmen\r\n")));
  w.reset();
}

// The tour against the test server with the units the client carries: report designer and script
// help opened and photographed, the CRM window's steps, the calendar service, the target-group
// editor and the test customer's GDPR information passed; the PDF is
// in the tour's folder, every lock released, exit 0.
TEST_F(RundgangCrmPeer, BerichtsdesignerSkripthilfeUndCrmAmTestserver)
{
  TRundgangCrmHaken haken;
  haken.WieImClient();
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  // The tour with its short module walk: this test is about the designer, help and CRM steps.
  QList<int> exits;
  const QStringList z = TourLaufen(ordner, exits);
  ASSERT_FALSE(z.isEmpty()) << "the tour writes its protocol";
  const QString alles = z.join(QLatin1Char('\n'));

  // The report designer opens without a report, is photographed, and closes with the step.
  const qsizetype designer = [&] {
    for (qsizetype i = 0; i < z.size(); ++i)
      if (z[i].startsWith(QStringLiteral("OK    Berichtsdesigner oeffnen (")))
        return i;
    return qsizetype(-1);
  }();
  ASSERT_GE(designer, 0) << alles.toStdString();
  EXPECT_FALSE(z.value(designer + 1).startsWith(QStringLiteral("INFO  Fenster bleibt offen"))) << alles.toStdString();
  EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QStringLiteral("tour/rundgang-berichtsdesigner.png"))));
  EXPECT_EQ(kivBerichte::BerichtDesignerFenster(), nullptr);
  // The script help opens on the tour's search word, is photographed, and is closed with the step.
  EXPECT_TRUE(SchrittOk(z, QStringLiteral("Skripthilfe (F1)"))) << alles.toStdString();
  EXPECT_FALSE(alles.contains(QStringLiteral("ausgelassen: Skripthilfe"))) << alles.toStdString();
  EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QStringLiteral("tour/rundgang-skripthilfe.png"))));
  EXPECT_EQ(SkriptHilfeInstanz(), nullptr);

  // The CRM section, after the document flow found the test customer.
  QString kunde;
  for (const QString &zeile : z)
    if (zeile.startsWith(QStringLiteral("INFO  Testkunde ")))
      kunde = zeile.mid(16);
  ASSERT_FALSE(kunde.isEmpty()) << alles.toStdString();
  const qsizetype crm = z.indexOf(QStringLiteral("--- CRM"));
  ASSERT_GE(crm, 0) << alles.toStdString();
  const QString partnerakte = QStringLiteral("CRM: Partnerakte Kunde ") + kunde;
  // The CRM window's steps run with the window the client carries; its self-test writes its own
  // lines, the work-area check left out on the offscreen platform.
  for (const QString &s : {QStringLiteral("CRM: Fenster-Selbsttest (Dock, Zoom, Maximieren)"), QStringLiteral("CRM: Kalender-Ansicht"),
                           QStringLiteral("CRM: Meine Woche"), QStringLiteral("CRM: Pipeline"), partnerakte,
                           QStringLiteral("CRM: Fenster schliessen")})
    EXPECT_TRUE(SchrittOk(z, s)) << s.toStdString() << "\n" << alles.toStdString();
  EXPECT_TRUE(z.contains(QStringLiteral("OK    CRM: Fenster geschlossen"))) << alles.toStdString();
  for (const char *s : {"CRM: Kalender (CRMService.Kalender)", "CRM: Zielgruppen-Editor (Dialog)", "CRM: DSGVO-Auskunft als PDF",
                        "CRM: DSGVO-Auskunft Vorschau"})
    EXPECT_TRUE(SchrittOk(z, QLatin1String(s))) << s << "\n" << alles.toStdString();
  QFile pdf(ordner.filePath(QStringLiteral("tour/rundgang-auskunft.pdf")));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");

  EXPECT_TRUE(z.value(z.size() - 2).contains(QStringLiteral(" ausgelassen"))) << alles.toStdString();
  EXPECT_EQ(z.last(), QStringLiteral("Ergebnis: bestanden")) << alles.toStdString();
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_locks")), QStringLiteral("0")) << "every lock released";

  TourAblegen(ordner, QString::fromUtf8(KIV_RUNDGANG_ARTEFAKTE) + QStringLiteral("/tour"));
}

} // namespace
