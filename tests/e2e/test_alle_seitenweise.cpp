// Full reads (Alle, Detailzeilen) page through the server with a keyset cursor: against a running
// kivERPServer, with nulls, empty texts and repeats in the sort column, a small page size gives
// the rows and the order of one unbounded answer, nothing lost or repeated. Long reads show the
// busy window, repainted directly (no event loop runs inside a read) and gone at the end, also
// when a page fails.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPModules.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace {

const QString kArtikel = QStringLiteral("artikel");

class AlleSeitenweiseE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer->Laeuft())
      return;
    // 1,000 rows whose "ean" has nulls, empty texts and many repeats; "addition" groups them for
    // the child-row read.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < 1000; ++i) {
        QVariant ean;
        if (i % 7 == 0)
          ean = QVariant();
        else if (i % 11 == 0)
          ean = QString();
        else
          ean = QStringLiteral("E%1").arg(i % 37, 2, 10, QLatin1Char('0'));
        db.Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, ean, matchcode, addition, description) "
                               "VALUES (?, ?, ?, 'seiten', ?, ?)"),
                {kivServer::NeueId(), mandant, ean, i % 3 == 0 ? QStringLiteral("drei") : QStringLiteral("rest"),
                 QStringLiteral("Artikel %1").arg(i)});
      }
    });
  }

  static std::shared_ptr<TERPTabelle> Tabelle()
  {
    auto t = std::dynamic_pointer_cast<TERPTabelle>(ERPDatenquelle(kArtikel));
    t->SetzeFilter(QStringLiteral("matchcode"), QStringLiteral("seiten"));
    return t;
  }
};

QStringList Ids(const TERPDatensaetze &AZeilen)
{
  QStringList r;
  for (const TERPDatensatz &d : AZeilen)
    r << d.Id;
  return r;
}

TEST_F(AlleSeitenweiseE2e, KleineSeitenGebenDieZeilenEinerAntwort)
{
  auto t = Tabelle();
  EXPECT_EQ(t->LeseSeitenGroesse(), 1000);
  for (bool absteigend : {false, true}) {
    SCOPED_TRACE(absteigend ? "absteigend" : "aufsteigend");
    t->SetzeSortierung(QStringLiteral("ean"), absteigend);
    t->SetLeseSeitenGroesse(1000000); // one answer: the reference
    const TERPDatensaetze eine = t->Alle(-1);
    ASSERT_EQ(eine.size(), 1000);
    t->SetLeseSeitenGroesse(7);
    const TERPDatensaetze seiten = t->Alle(-1);
    const QStringList ids = Ids(seiten);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 1000); // nothing repeated
    EXPECT_EQ(ids, Ids(eine));                                      // nothing lost, same order
    for (int i = 0; i < seiten.size(); ++i)
      ASSERT_EQ(seiten[i].Zellen, eine[i].Zellen) << i;
    // A bounded read stops inside a page; 0 reads nothing.
    EXPECT_EQ(Ids(t->Alle(20)), ids.mid(0, 20));
    EXPECT_EQ(Ids(t->Alle(14)), ids.mid(0, 14));
    EXPECT_TRUE(t->Alle(0).isEmpty());
    // Child rows page the same way.
    t->SetLeseSeitenGroesse(1000000);
    const QStringList kinderEine = Ids(t->Detailzeilen(QStringLiteral("addition"), QStringLiteral("drei")));
    t->SetLeseSeitenGroesse(7);
    const QStringList kinder = Ids(t->Detailzeilen(QStringLiteral("addition"), QStringLiteral("drei")));
    EXPECT_EQ(kinder.size(), 334);
    EXPECT_EQ(kinder, kinderEine);
  }
  // A full read leaves the list's own paging where it was.
  t->SetzeSortierung(QStringLiteral("ean"), false);
  const QStringList ersteSeite = Ids(t->NaechsteSeite());
  t->Alle(-1);
  const QStringList zweiteSeite = Ids(t->NaechsteSeite());
  ASSERT_EQ(ersteSeite.size(), 50);
  ASSERT_EQ(zweiteSeite.size(), 50);
  t->SetLeseSeitenGroesse(1000000);
  EXPECT_EQ(ersteSeite + zweiteSeite, Ids(t->Alle(100)));
}

// Records the busy window's text whenever a paint of it shows a new one.
class TBeschaeftigtBeobachter : public QObject {
public:
  QStringList Texte;
  std::function<void()> BeimZeichnen;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    if (AEvent->type() == QEvent::Paint && BeschaeftigtFenster() != nullptr && AObject == static_cast<QObject *>(BeschaeftigtFenster())) {
      const QString text = BeschaeftigtAktuellerText();
      if (!Texte.isEmpty() && Texte.last() == text)
        return false;
      Texte << text;
      if (BeimZeichnen)
        BeimZeichnen();
    }
    return false;
  }
};

TEST_F(AlleSeitenweiseE2e, BeschaeftigtFensterZaehltUndVerschwindet)
{
  auto t = Tabelle();
  t->SetLeseSeitenGroesse(100);
  TBeschaeftigtBeobachter beobachter;
  qApp->installEventFilter(&beobachter);
  bool timerLief = false;
  QTimer::singleShot(0, [&] { timerLief = true; });

  // Within the half second there is no window at all.
  t->SetBeschaeftigtNach(60000);
  EXPECT_EQ(t->Alle(-1).size(), 1000);
  EXPECT_TRUE(beobachter.Texte.isEmpty());

  // Past it, one text per further page, repainted inside the read without any event loop.
  t->SetBeschaeftigtNach(0);
  beobachter.BeimZeichnen = [&] {
    if (beobachter.Texte.size() == 3) {
      QImage bild = BeschaeftigtFenster()->grab().toImage();
      QDir().mkpath(QString::fromUtf8(KIV_MASK_ARTEFACTS_DIR));
      bild.save((QString::fromUtf8(KIV_MASK_ARTEFACTS_DIR) + QStringLiteral("/beschaeftigt_laden.png")));
    }
  };
  EXPECT_EQ(t->Alle(-1).size(), 1000);
  QStringList erwartet;
  for (int n = 100; n <= 1000; n += 100) // a full last page is followed by an empty one
    erwartet << QStringLiteral("%1 Datensätze geladen …").arg(n);
  EXPECT_EQ(beobachter.Texte.join(u'|').toStdString(), erwartet.join(u'|').toStdString());
  EXPECT_EQ(BeschaeftigtFenster(), nullptr);
  EXPECT_EQ(BeschaeftigtTiefe(), 0);
  EXPECT_FALSE(timerLief);
  EXPECT_TRUE(QFileInfo::exists((QString::fromUtf8(KIV_MASK_ARTEFACTS_DIR) + QStringLiteral("/beschaeftigt_laden.png"))));

  // A page that fails (the session is gone after the second page) removes the window as well.
  beobachter.Texte.clear();
  beobachter.BeimZeichnen = [&] {
    if (beobachter.Texte.size() == 2) {
      kivServer::TDatenbank db(FServer->DatenbankPfad());
      db.Exec(QStringLiteral("DELETE FROM kiv_sessions"));
    }
  };
  EXPECT_ANY_THROW(t->Alle(-1));
  EXPECT_EQ(beobachter.Texte.size(), 2);
  EXPECT_EQ(BeschaeftigtFenster(), nullptr);
  EXPECT_EQ(BeschaeftigtTiefe(), 0);
  qApp->removeEventFilter(&beobachter);
  QApplication::processEvents();
  EXPECT_TRUE(timerLief);
  ASSERT_TRUE(ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort()));
}

} // namespace
