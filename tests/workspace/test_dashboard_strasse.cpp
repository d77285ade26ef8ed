// The dashboard's road against a real kivERPServer with the demo data: signed in, the seeded
// tiles show the figures the sqlite3 tool computes on the server's file; edit mode drags
// "Artikel" into "rechts" and leaving it stores the positions; a new SQL tile is tested with
// "SQL testen" and saved; the search for "Müller" groups its hits and a hit opens its record.
// Pictures under test-artefacts/dashboard/.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "common/kivBoxen.h"

#include "kivServer.Beispieldaten.h"
#include "kivServer.Dashboard.h"
#include "kivServer.Datenbank.h"

#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "mask/kivERP.Kachel.h"
#include "workspace/uERPDashboardFrame.h"
#include "workspace/uERPKacheln.h"
#include "workspace/uERPSucheFrame.h"
#include "workspace/uKachelDesigner.h"

#include <QDeadlineTimer>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

QString StrasseArtefakt(const QString &AName)
{
  // The folder lies beside the workspace artefacts rather than inside them. mkpath also creates
  // missing parents and succeeds when the folder is already there, so repeated runs overwrite
  // their pictures.
  const QString ordner = QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR) + QStringLiteral("/../dashboard");
  QDir().mkpath(ordner);
  return QDir(ordner).absoluteFilePath(AName);
}

// Signs in and seeds the server's database once for the suite. The helpers give the test two
// independent views of the same data: the tiles as the frame shows them, and the file as the
// sqlite3 tool reads it.
class DashStrasse : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    // Seeding needs the database file of a running server, so it is left out when none came up.
    if (!FServer || !FServer->Laeuft())
      return;
    // The demo rows and tiles of "--init --beispieldaten", written by the same routines.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    // Both lookups are dereferenced directly, so the server must already have written its mandant
    // and the admin's row before the seeding starts.
    const QString mandant = *db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1"));
    kivServer::BeispieldatenAnlegen(db, mandant);
    const QString admin = *db.Wert(QStringLiteral("SELECT id FROM kiv_users WHERE login = ?"), {FServer->AdminLogin()});
    kivServer::InTransaktion(db, [&] { kivServer::DashboardBeispieleAnlegen(db, mandant, admin); });
  }
  // Runs the query in a separate process, so the expected figures do not pass through the client
  // or server code under test. Trimming removes the final newline: a single value compares
  // directly, while several rows stay separated by newlines.
  static QString Sqlite3(const QString &ASql)
  {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), FServer->DatenbankPfad(), ASql});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  static QString Mandant() { return DbWert(QStringLiteral("SELECT id FROM mandant LIMIT 1")); }
  // Keeps the event loop turning until the tiles have loaded, for at most 15 seconds. Running out
  // of time is not reported here; the caller's next check on the tiles has to show it. The last
  // processEvents handles what the final answer has queued.
  static void Fertig(TFrameERPDashboard &AFrame)
  {
    for (QDeadlineTimer frist(15000); !AFrame.LaderFertig() && !frist.hasExpired();)
      QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // Tiles are found by their exact title, since their ids are not known to the test. The first
  // match wins, so titles must be unique, and nullptr means that no tile has the title.
  static TKivERPKachel *Kachel(TFrameERPDashboard &AFrame, const QString &ATitel)
  {
    for (const TERPKachel &k : AFrame.Kacheln())
      if (k.Titel == ATitel)
        return AFrame.KachelControl(k.Id);
    return nullptr;
  }
};

TEST_F(DashStrasse, DashboardBearbeitenNeueKachelUndSuche)
{
  kivTest::TBoxen boxen;
  TFrameERPDashboard frame;
  frame.resize(1500, 900);
  frame.show();
  frame.Laden();
  Fertig(frame);
  ASSERT_EQ(frame.Kacheln().size(), 7) << frame.Hinweis().toStdString();
  EXPECT_TRUE(frame.DarfBearbeiten());

  // The key figures equal what sqlite3 computes on the file, restricted by hand to the tenant.
  const QString m = Mandant();
  const QString kunden = Sqlite3(QStringLiteral("SELECT count(*) FROM kunden WHERE tenant_id = '%1' AND is_deleted = 0").arg(m));
  EXPECT_EQ(Kachel(frame, QStringLiteral("Kunden gesamt"))->Wert(),
            ERPKachelWertFormatieren(kunden, QStringLiteral("zahl"), QStringLiteral("zahl")));
  // The cast makes the sum numeric whatever way gross is stored, and rounding to two places drops
  // floating-point residue before formatting.
  const QString summe = Sqlite3(QStringLiteral("SELECT round(sum(CAST(gross AS REAL)), 2) FROM belege WHERE document_type = 'R'"
                                               " AND tenant_id = '%1' AND is_deleted = 0")
                                    .arg(m));
  EXPECT_EQ(Kachel(frame, QStringLiteral("Rechnungen brutto"))->Wert(),
            ERPKachelWertFormatieren(summe, QStringLiteral("zahl"), QStringLiteral("waehrung")));
  // The comparison above uses the same formatter on both sides, so the currency sign is checked on
  // its own.
  EXPECT_TRUE(Kachel(frame, QStringLiteral("Rechnungen brutto"))->Wert().endsWith(QStringLiteral(" €")));
  const QStringList neueste = Sqlite3(QStringLiteral("SELECT customer_number FROM kunden WHERE tenant_id = '%1' AND is_deleted = 0"
                                                     " ORDER BY customer_number DESC LIMIT 8")
                                          .arg(m))
                                  .split(QLatin1Char('\n'));
  // A list tile's value holds one line per row. Only the start of each line is compared, because
  // further columns may follow the customer number.
  const QStringList zeilen = Kachel(frame, QStringLiteral("Neueste Kunden"))->Wert().split(QLatin1Char('\n'));
  ASSERT_EQ(zeilen.size(), 8); // a large list tile shows eight rows
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(zeilen[i].startsWith(ERPKachelWertFormatieren(neueste[i], QStringLiteral("zahl"), QStringLiteral("zahl")))) << i;
  frame.grab().save(StrasseArtefakt(QStringLiteral("strasse_1_dashboard.png")));

  // Edit mode: "Artikel" from "links" into "rechts", below the tiles there; leaving stores it.
  frame.BearbeitenUmschalten();
  ASSERT_TRUE(frame.Bearbeiten());
  TKivERPKachel *artikel = Kachel(frame, QStringLiteral("Artikel"));
  ASSERT_NE(artikel, nullptr);
  // The tile's corner is expressed in the surface's coordinates, the same system as the target, so
  // their difference is the way to drag.
  const QPoint start = artikel->mapTo(frame.Flaeche(), QPoint(0, 0));
  // The target is 10 pixels inside the cell: x = 700 + 648 + 10 = 1358 and y = 28 + 324 + 10 =
  // 362, which must be stored as column 4, row 2 of "rechts".
  const QPoint ziel(700 + 4 * 162 + 10, 28 + 2 * 162 + 10);
  QTest::mousePress(artikel, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  for (int i = 1; i <= 4; ++i) {
    const QPoint schritt = (ziel - start) / 4;
    // The local position is the same in every round because the tile follows the pointer: after
    // each move the grip is back at (30, 30), and four quarter steps add up to the whole way. The
    // event is built by hand so that it reports the left button as held.
    QMouseEvent e(QEvent::MouseMove, QPointF(QPoint(30, 30) + schritt), artikel->mapToGlobal(QPointF(30, 30) + schritt),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(artikel, &e);
  }
  frame.grab().save(StrasseArtefakt(QStringLiteral("strasse_2_ziehen.png")));
  QTest::mouseRelease(artikel, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  QCoreApplication::processEvents();
  frame.BearbeitenUmschalten();
  EXPECT_FALSE(frame.Geaendert());
  // Read from the database and not from the frame, so this proves that leaving edit mode really
  // stored the position.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT zone || ':' || \"col\" || ':' || \"row\" FROM kiv_dashboard_kacheln WHERE titel = 'Artikel'")),
            QStringLiteral("rechts:4:2"));

  // A new SQL tile: "SQL testen" against the server, then saved.
  QString testErgebnis;
  // Stands in for the designer's modal run: the dialog is shown and operated through its controls,
  // without waiting for a user. AKachel takes the edited tile only after a successful save.
  KachelDesignerHook = [&](TERPKachel &AKachel, bool ADarfSql) {
    TfrmKachelDesigner d(AKachel, ADarfSql);
    d.show();
    d.EdTitel()->setText(QStringLiteral("Artikel gesamt"));
    d.CbTyp()->setCurrentIndex(int(TERPKachelTyp::ktSql));
    // The statement names no tenant and no is_deleted, yet the expected count further down has
    // both conditions. The test thus also proves that the restriction is added on the way to the
    // data.
    d.MemoSql()->setPlainText(QStringLiteral("SELECT count(*) FROM artikel"));
    d.BtnTesten()->click();
    // The label is read straight after the click, so the SQL test must have finished by the time
    // click() returns.
    testErgebnis = d.LblSqlErgebnis()->text();
    d.grab().save(StrasseArtefakt(QStringLiteral("strasse_3_designer.png")));
    d.SpeichernKlick();
    if (d.Ergebnis() == TKachelDesignerErgebnis::kdGespeichert)
      AKachel = d.Kachel();
    return d.Ergebnis();
  };
  frame.NeueKachel();
  // The hook refers to local variables of this test and must not outlive them.
  KachelDesignerHook = nullptr;
  const QString artikelAnzahl = Sqlite3(QStringLiteral("SELECT count(*) FROM artikel WHERE tenant_id = '%1' AND is_deleted = 0").arg(m));
  EXPECT_EQ(testErgebnis, QStringLiteral("OK: Wert = %1, 1 Zeile(n), Spalten: [\"count(*)\"]")
                              .arg(ERPKachelWertFormatieren(artikelAnzahl, QStringLiteral("zahl"), QStringLiteral("zahl"))));
  // The new tile fetches its value like the others, so the frame has to finish loading again
  // before it is checked.
  Fertig(frame);
  TKivERPKachel *neu = Kachel(frame, QStringLiteral("Artikel gesamt"));
  ASSERT_NE(neu, nullptr);
  EXPECT_EQ(neu->Wert(), ERPKachelWertFormatieren(artikelAnzahl, QStringLiteral("zahl"), QStringLiteral("zahl")));
  frame.grab().save(StrasseArtefakt(QStringLiteral("strasse_4_neue_kachel.png")));
  EXPECT_TRUE(boxen.Liste.empty());

  // The search: "Müller" grouped per module; titles filled in; a hit opens its record.
  TFrameERPSuche suche;
  suche.resize(1200, 800);
  suche.show();
  suche.Anzeigen(QStringLiteral("Müller"));
  ASSERT_FALSE(suche.Kacheln().isEmpty()) << suche.Kopf().toStdString();
  // Calls the timer's handler directly instead of waiting for it, until no hit is left without its
  // title.
  while (suche.Wartend() > 0)
    suche.NachladenTimer();
  QString modul, id;
  // Takes the place of opening the record and only notes which module and id the click reported.
  suche.OnTrefferOeffnen = [&](const QString &AModul, const QString &AId) {
    modul = AModul;
    id = AId;
  };
  TKivERPKachel *treffer = suche.Kacheln().first();
  QTest::mouseClick(treffer, Qt::LeftButton);
  ASSERT_FALSE(id.isEmpty());
  TERPDatensatz satz;
  // Reads the record anew by the reported id, which shows that the hit leads to a real record
  // containing the search word and not merely to a matching caption.
  ASSERT_TRUE(ERPDatenquelle(modul)->Einzeln(id, satz));
  EXPECT_TRUE(satz.Zellen.join(QLatin1Char('|')).contains(QStringLiteral("Müller"))) << satz.Zellen.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(treffer->Titel().contains(QStringLiteral("Müller")) || treffer->Untertitel().contains(QStringLiteral("Müller")))
      << treffer->Titel().toStdString();
  suche.grab().save(StrasseArtefakt(QStringLiteral("strasse_5_suche.png")));
}

} // namespace
