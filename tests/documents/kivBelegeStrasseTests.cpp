// The document flow through the main window against a stand-in test server: an offer opened in
// its type view becomes an order through "Übernehmen" → "Auftrag anlegen" and the transfer dialog,
// and the order opens in the main window with the server's number; the function tour's
// document-flow section runs every step against the same server (workflow and CRM still skipped
// by name while their units are missing). Pictures go to test-artefacts/belege.
#include <gtest/gtest.h>

#include "common/kivBoxen.h"
#include "common/kivRundgangServerSuite.h"
#include "connection/uERPDatenzugriff.h"
#include "documents/uERPBelegUebernahme.h"
#include "documents/uERPBelege.h"
#include "reporting/client/uERPBelegDruck.h"
#include "shell/uERPRibbonKatalog.h"
#include "shell/uERPRundgang.h"
#include "workspace/uERPModulFrame.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kivBelege;

namespace {

const QString kStrasseTestPasswort = QStringLiteral("Beleg-Test-pw-1");

QString StrasseBilder()
{
  QDir().mkpath(QString::fromUtf8(KIV_BELEGE_ARTEFAKTE));
  return (QString::fromUtf8(KIV_BELEGE_ARTEFAKTE) + QStringLiteral("/"));
}

// The document and report hooks, filled as the client fills them and put back as they were.
struct TStrasseHooks : kivTest::TTourHaken {
  TStrasseHooks()
  {
    InitializeBerichte();
    InitializeBelege();
  }
  ~TStrasseHooks() { ERPUebernahmeDialogAusfuehren = nullptr; }
};

class BelegeStrassePeer : public kivTest::TRundgangServerSuite {
protected:
  static void SetUpTestSuite() { ServerStarten(kStrasseTestPasswort); }
  static QString Anlegen(const QString &AModul, const QList<std::pair<QString, QString>> &AWerte)
  {
    auto q = ERPDatenquelle(AModul);
    QStringList zellen;
    for (int i = 0; i < q->Spalten().size(); ++i)
      zellen << QString();
    for (const auto &[k, w] : AWerte) {
      const int i = int(q->Spalten().indexOf(k));
      EXPECT_GE(i, 0) << k.toStdString();
      if (i >= 0)
        zellen[i] = w;
    }
    QString id;
    EXPECT_TRUE(q->Anlegen(zellen, id));
    return id;
  }
};

// The road a user takes: the offer open in its view, "Übernehmen", "Auftrag anlegen" in the
// targets' menu, quantities in the dialog, and the order opens with the server's number.
TEST_F(BelegeStrassePeer, AngebotUeberDenKnopfZumAuftragDerAufgeht)
{
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  const QString angebot = Anlegen(QStringLiteral("belege"), {{"document_type", "A"}, {"document_date", "2026-03-02"}, {"company", "Berg GmbH"}});
  const QString p1 = Anlegen(QStringLiteral("belegpositionen"), {{"document_id", angebot}, {"pos_number", "1"}, {"line_type", "A"},
                                                                 {"quantity", "5"}, {"unit_price", "10.00"}, {"total_price", "50.00"},
                                                                 {"description", "Schraubendreher"}});
  Anlegen(QStringLiteral("belegpositionen"), {{"document_id", angebot}, {"pos_number", "2"}, {"line_type", "A"}, {"quantity", "3"},
                                              {"unit_price", "2.50"}, {"total_price", "7.50"}, {"description", "Bit-Satz"}});
  const QString angebotNr = DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {angebot});

  TStrasseHooks hooks;
  kivTest::TBoxen boxen;
  int gezeigt = 0;
  ERPUebernahmeDialogAusfuehren = [&](TERPUebernahmeDialog &d) {
    ++gezeigt;
    EXPECT_EQ(d.Grid()->rowCount(), 2);
    d.Grid()->item(0, TERPUebernahmeDialog::kSpalteUebernehmen)->setText(QStringLiteral("2,5"));
    d.Grid()->item(1, TERPUebernahmeDialog::kSpalteUebernehmen)->setText(QStringLiteral("0"));
    d.show();
    EXPECT_TRUE(d.grab().save(StrasseBilder() + QStringLiteral("strasse_uebernahme_dialog.png")));
    d.UebernehmenKlick();
    return d.result();
  };

  auto w = std::make_unique<TfrmMain>();
  w->resize(1400, 860);
  w->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 20000));
  w->ModulDatensatzOeffnen(BelegTag(QStringLiteral("A"), QStringLiteral("Angebot")), angebot);
  TFrameERPModul *quelle = w->AktivesModul();
  ASSERT_NE(quelle, nullptr);
  ASSERT_TRUE(quelle->ImDetail());
  ASSERT_EQ(quelle->AktuelleId(), angebot);
  w->RibbonZustand();
  EXPECT_TRUE(w->grab().save(StrasseBilder() + QStringLiteral("strasse_angebot.png")));

  // An offer has several targets: a menu under the button, one entry per target.
  w->UebernehmenClick(nullptr);
  QMenu *menu = w->UebernahmeMenu();
  ASSERT_NE(menu, nullptr) << boxen.Texte().join('\n').toStdString();
  QAction *auftrag = nullptr;
  QStringList eintraege;
  for (QAction *a : menu->actions()) {
    eintraege << a->text();
    if (a->text() == QStringLiteral("Auftrag anlegen"))
      auftrag = a;
  }
  ASSERT_NE(auftrag, nullptr) << eintraege.join(", ").toStdString();
  menu->hide();
  auftrag->trigger();
  EXPECT_EQ(gezeigt, 1);
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join('\n').toStdString();

  // The order is open in its own view, with the number the server gave it.
  TFrameERPModul *ziel = w->AktivesModul();
  ASSERT_NE(ziel, nullptr);
  ASSERT_TRUE(ziel->ImDetail());
  const QString auftragId = ziel->AktuelleId();
  EXPECT_NE(auftragId, angebot);
  EXPECT_EQ(ziel->AktuellerWert(QStringLiteral("document_type")), QStringLiteral("F"));
  const QString nummer = ziel->AktuellerWert(QStringLiteral("document_number"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^AB\\d{4}\\d{5}$")).match(nummer).hasMatch()) << nummer.toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {auftragId}), nummer);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM belegpositionen WHERE document_id = ? AND line_type = 'A'"), {auftragId}),
            QStringLiteral("1"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT transfer_open_qty FROM belegpositionen WHERE id = ?"), {p1}), QStringLiteral("2.5"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_number FROM belegkette WHERE document_id = ?"), {auftragId}), angebotNr);
  QTest::qWait(50);
  EXPECT_TRUE(w->grab().save(StrasseBilder() + QStringLiteral("strasse_auftrag_offen.png")));
  w.reset();
}

// The tour's document flow against the test server: every step OK, the offer and its order in
// the database, the pictures and the PDF in the tour's folder; workflow and CRM are skipped by
// name while their units are missing.
TEST_F(BelegeStrassePeer, RundgangBelegflussAmTestserver)
{
  TStrasseHooks hooks;
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  // The tour with its short module walk: this test is about the document flow.
  QList<int> exits;
  const QStringList z = TourLaufen(ordner, exits);
  ASSERT_FALSE(z.isEmpty()) << "the tour writes its protocol";
  const QString alles = z.join(QLatin1Char('\n'));
  for (const char *schritt :
       {"Belegfluss: Kundennummer ermitteln", "Belegfluss: Regeln des Mandanten (BelegService.Regeln)", "Belegfluss: Regelvorgabe A-F",
        "Belegfluss: Zielbelegarten fuer Angebot", "Belegfluss: Angebot anlegen und speichern", "Belegfluss: Uebernahmevorschau A-F",
        "Belegfluss: Uebernehmen A-F (Dienst)", "Belegfluss: Belegkette", "Belegfluss: Folgebeleg in der Maske oeffnen",
        "Belegfluss: Uebernehmen ueber die Buttonleiste", "Belegfluss: Uebernahme-Dialog",
        "Belegfluss: Regel-Editor (Beleguebernahmeoptionen)", "Belegfluss: Belegdefinition (Modul belegarten)", "Belegliste: Statusfilter",
        "Belegfluss: Belegvorschau (Druck)", "Belegfluss: Beleg als PDF", "Belegfluss: Beleg drucken ueber die Buttonleiste",
        "SLA: Vertrag aus Vorlage"})
    EXPECT_TRUE(SchrittOk(z, QLatin1String(schritt))) << schritt << "\n" << alles.toStdString();
  EXPECT_TRUE(z.contains(QStringLiteral("INFO  Zielbelegarten A: A-F=Auftrag, A-L=Lieferschein, A-R=Rechnung, A-P=Packzettel")) ||
              alles.contains(QStringLiteral("INFO  Zielbelegarten A: A-F=Auftrag")))
      << alles.toStdString();
  // Sections whose unit is missing are named once, and counted as skipped in the closing line.
  for (const auto &[abschnitt, modul] : {std::pair{"Workflows", "Workflow"}, std::pair{"CRM", "CRM"}})
    if (!RundgangFehlendesModul(QLatin1String(abschnitt)).isEmpty()) {
      EXPECT_TRUE(z.contains(QStringLiteral("INFO  ausgelassen: %1 (Modul \"%2\" ist in Vorbereitung.)").arg(QLatin1String(abschnitt), QLatin1String(modul))))
          << alles.toStdString();
    }
  EXPECT_EQ(z.last(), QStringLiteral("Ergebnis: bestanden")) << alles.toStdString();
  EXPECT_EQ(exits, QList<int>{0});

  // The offer the tour made, and its order from the service step, are in the test tenant.
  const QRegularExpression angebotZeile(QStringLiteral("^INFO  Angebot (\\S+) \\((\\S+)\\)$"));
  QString angebotId;
  for (const QString &zeile : z)
    if (const auto m = angebotZeile.match(zeile); m.hasMatch())
      angebotId = m.captured(2);
  ASSERT_FALSE(angebotId.isEmpty()) << alles.toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_type FROM belege WHERE id = ?"), {angebotId}), QStringLiteral("A"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM belegkette WHERE document_id = ? AND direction = 'nachfolger'"), {angebotId}),
            QStringLiteral("1"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_locks")), QStringLiteral("0")) << "every lock released";
  QFile pdf(ordner.filePath(QStringLiteral("tour/rundgang-angebot.pdf")));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
  for (const char *bild : {"angebot", "folgebeleg", "belegliste", "belegvorschau"})
    EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QStringLiteral("tour/rundgang-%1.png").arg(QLatin1String(bild))))) << bild;
  TourAblegen(ordner, StrasseBilder() + QStringLiteral("rundgang"));
}

} // namespace
