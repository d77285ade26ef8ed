// Documents in the module frame against a running kivERPServer with the demo data: an invoice of
// the demo opens in the mask the server stores for documents, with its line items; a new invoice
// shows the number the server drew as soon as it is saved, and a number typed that another
// document holds is refused with the server's message. Pictures under test-artefacts/workspace/.
#include "kivSatzHilfe.h"

#include "common/kivSatzHooks.h"
#include "common/kivTestPrint.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Positionen.h"

#include "kivServer.Beispieldaten.h"

#include <QDateTime>
#include <QDir>

using namespace kivSatzTest;

namespace {

const QString kBelege = QStringLiteral("belege");

class BelegnummernE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(0);
    if (!FServer || !FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::BeispieldatenAnlegen(db, FMandant);
  }
  // The masks opened here leave their layouts in the local layout folder: they go again, so later
  // suites find the folder as it was.
  void SetUp() override
  {
    TSatzSuite::SetUp();
    FLayoutsVorher = QDir(LayoutVerzeichnis()).entryList(QDir::Files);
  }
  void TearDown() override
  {
    QDir ordner(LayoutVerzeichnis());
    for (const QString &datei : ordner.entryList(QDir::Files))
      if (!FLayoutsVorher.contains(datei))
        ordner.remove(datei);
    TSatzSuite::TearDown();
  }
  QStringList FLayoutsVorher;
  // The frame's number field as the user sees it.
  static QLineEdit *NummernFeld(TFrameERPModul &AFrame)
  {
    return qobject_cast<QLineEdit *>(AFrame.Detail()->EditorControl(QStringLiteral("document_number")));
  }
};

} // namespace

TEST_F(BelegnummernE2e, BeispielrechnungOeffnetMitIhrenPositionen)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  const QString id = DbWert(QStringLiteral("SELECT id FROM belege WHERE document_type = 'R' AND coalesce(closed, '') = ''"
                                           " ORDER BY document_number LIMIT 1"));
  ASSERT_FALSE(id.isEmpty());
  const int positionen = DbWert(QStringLiteral("SELECT count(*) FROM belegpositionen WHERE document_id = ?"), {id}).toInt();
  ASSERT_GE(positionen, 1);

  auto f = Frame(kBelege);
  f->resize(1280, 860);
  ASSERT_TRUE(f->VomServer());
  ASSERT_TRUE(f->OeffneDatensatz(id));
  ASSERT_TRUE(f->ImDetail());
  // The stored document mask: its header band and its line items, not the default layout.
  bool kopf = false;
  for (const TERPFieldLayout &l : f->Design().Felder)
    kopf = kopf || l.ControlType == QLatin1String("kopfzeile");
  EXPECT_TRUE(kopf);
  EXPECT_EQ(Feld(*f, QStringLiteral("document_number")), DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {id}));
  EXPECT_EQ(Feld(*f, QStringLiteral("name")), DbWert(QStringLiteral("SELECT name FROM belege WHERE id = ?"), {id}));

  QList<TKivERPPositionen *> editoren;
  for (QWidget *w : f->Detail()->findChildren<QWidget *>())
    if (auto *p = dynamic_cast<TKivERPPositionen *>(w))
      editoren << p;
  ASSERT_EQ(editoren.size(), 1);
  TKivERPPositionen *e = editoren.first();
  EXPECT_EQ(e->Daten().Zeilen.size(), positionen);
  QStringList gezeigt, gespeichert;
  for (int z = 0; z < e->Grid()->ZeilenAnzahl(); ++z)
    for (int s = 0; s < e->Grid()->SpaltenAnzahl(); ++s)
      gezeigt << e->Grid()->Zelle(s, z).trimmed();
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  auto q = db.Abfrage(QStringLiteral("SELECT description, article_number FROM belegpositionen WHERE document_id = ?"), {id});
  while (q->Next()) {
    EXPECT_TRUE(gezeigt.contains(q->Text(0))) << q->Text(0).toStdString();
    EXPECT_TRUE(gezeigt.contains(q->Text(1))) << q->Text(1).toStdString();
  }
  BildSichern(f.get(), QStringLiteral("beleg_rechnung_mit_positionen.png"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(BelegnummernE2e, NeueRechnungZeigtIhreNummerNachDemSpeichern)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  auto f = Frame(kBelege);
  f->resize(1280, 860);
  ASSERT_TRUE(f->VomServer());

  // A new invoice of a demo customer: the number field promises the number.
  f->NeuerDatensatzMit({QStringLiteral("document_type"), QStringLiteral("address_number")}, {QStringLiteral("R"), QStringLiteral("10001")});
  ASSERT_TRUE(f->ImDetail());
  const QString id = f->EntwurfId();
  ASSERT_FALSE(id.isEmpty());
  QLineEdit *nummer = NummernFeld(*f);
  ASSERT_NE(nummer, nullptr);
  EXPECT_EQ(nummer->text(), QString());
  EXPECT_EQ(nummer->placeholderText(), QStringLiteral("wird beim Speichern vergeben"));
  Tippen(*f, QStringLiteral("name"), QStringLiteral("Neukunde"));
  BildSichern(f.get(), QStringLiteral("beleg_neu_vor_dem_speichern.png"));

  // Saved: the number the server drew is in the mask at once, the next of the demo's invoices.
  const QString letzte = DbWert(QStringLiteral("SELECT max(document_number) FROM belege WHERE document_type = 'R' AND is_deleted = 0"));
  f->SpeichernAktuell();
  ASSERT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(f->EntwurfId().isEmpty());
  const QString gespeichert = DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {id});
  const QString jahr = QString::number(QDateTime::currentDateTimeUtc().date().year());
  EXPECT_TRUE(gespeichert.startsWith(QStringLiteral("RE") + jahr)) << gespeichert.toStdString();
  EXPECT_GT(gespeichert, letzte);
  EXPECT_EQ(NummernFeld(*f)->text(), gespeichert);
  EXPECT_EQ(f->AktuellerWert(QStringLiteral("document_number")), gespeichert);
  EXPECT_EQ(NummernFeld(*f)->placeholderText(), QString());
  BildSichern(f.get(), QStringLiteral("beleg_neu_mit_nummer.png"));

  // A second new invoice with a number typed that the first one holds: the save is refused with
  // the server's reason, the input stays, nothing is written.
  f->NeuerDatensatzMit({QStringLiteral("document_type")}, {QStringLiteral("R")});
  const QString zweite = f->EntwurfId();
  ASSERT_FALSE(zweite.isEmpty());
  Tippen(*f, QStringLiteral("document_number"), gespeichert);
  f->SpeichernAktuell();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_TRUE(boxen.Liste[0].Text.contains(QStringLiteral("Die Nummer %1 ist bereits vergeben.").arg(gespeichert)))
      << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(f->EntwurfId(), zweite);
  EXPECT_EQ(Feld(*f, QStringLiteral("document_number")), gespeichert);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {zweite}), QString());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_draft FROM belege WHERE id = ?"), {zweite}), QStringLiteral("1"));

  // A free number typed instead is kept.
  Tippen(*f, QStringLiteral("document_number"), QStringLiteral("RE-EIGEN-1"));
  f->SpeichernAktuell();
  EXPECT_EQ(boxen.Liste.size(), 1u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {zweite}), QStringLiteral("RE-EIGEN-1"));
  EXPECT_EQ(Feld(*f, QStringLiteral("document_number")), QStringLiteral("RE-EIGEN-1"));
}

TEST_F(BelegnummernE2e, BeispielartikelOeffnetInSeinerMaske)
{
  TBoxen boxen;
  kivTest::TSatzHooks hooks;
  const QString id = DbWert(QStringLiteral("SELECT id FROM artikel WHERE article_number = '100001'"));
  ASSERT_FALSE(id.isEmpty());
  auto f = Frame(QStringLiteral("artikel"));
  f->resize(1280, 700);
  ASSERT_TRUE(f->OeffneDatensatz(id));
  ASSERT_TRUE(f->ImDetail());
  for (const char *feld : {"article_number", "description", "matchcode", "addition"})
    EXPECT_EQ(Feld(*f, QLatin1String(feld)), DbWert(QStringLiteral("SELECT %1 FROM artikel WHERE id = ?").arg(QLatin1String(feld)), {id}))
        << feld;
  bool preise = false;
  for (const TERPFieldLayout &l : f->Design().Felder)
    preise = preise || (l.ControlType == QLatin1String("groupbox") && l.Caption == QLatin1String("Preise"));
  EXPECT_TRUE(preise) << "the stored article mask";
  BildSichern(f.get(), QStringLiteral("beispielartikel.png"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}
