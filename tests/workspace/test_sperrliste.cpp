// The lock overview against a running kivERPServer: the rows of other sessions' and the own
// locks, the time texts, lifting a lock (the server's row goes), an empty list, and the two
// boxes without sign-in or without the right. A picture under test-artefacts/admin/.
#include "kivSatzHilfe.h"

#include <QLabel>

#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Grid.h"
#include "platform/rtl/DateUtils.h"
#include "workspace/uERPSperrListe.h"

using namespace kivSatzTest;

namespace {

class SperrListeE2e : public TSatzSuite {
protected:
  void TearDown() override
  {
    KivERPDatumUhr = nullptr;
    TSatzSuite::TearDown();
  }
  static int ZeileVon(const TERPSperrListe &AListe, const QString &AId) { return AListe.Ids().indexOf(AId); }
};

void SperrListeBildSichern(QWidget *AWidget, const QString &AName)
{
  const QString ordner = (QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR) + QStringLiteral("/../admin"));
  QDir().mkpath(ordner);
  EXPECT_TRUE(AWidget->grab().toImage().save(ordner + QLatin1Char('/') + AName)) << AName.toStdString();
}

TEST(SperrListeZeit, HeuteGesternUndUnlesbar)
{
  // "Now" is 10 March 2026, 12:00 local time; the server writes UTC.
  const QDateTime jetzt(QDate(2026, 3, 10), QTime(12, 0));
  KivERPDatumUhr = [jetzt] { return QDateTimeToDateTime(jetzt); };
  auto utc = [](const QDateTime &ALokal) { return ALokal.toUTC().toString(Qt::ISODateWithMs); };
  struct Fall {
    QString Ein, Aus;
  } faelle[] = {
      {utc(QDateTime(QDate(2026, 3, 10), QTime(9, 15, 30))), QStringLiteral("09:15:30")},
      {utc(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 1))), QStringLiteral("00:00:01")},
      {utc(QDateTime(QDate(2026, 3, 9), QTime(23, 50))), QStringLiteral("09.03.2026 23:50")},
      {utc(QDateTime(QDate(2025, 12, 31), QTime(8, 5))), QStringLiteral("31.12.2025 08:05")},
      {QStringLiteral("gestern"), QStringLiteral("gestern")},
      {QString(), QString()},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TERPSperrListe::ZeitText(f.Ein), f.Aus) << f.Ein.toStdString();
  KivERPDatumUhr = nullptr;
}

TEST_F(SperrListeE2e, ZeigtFremdeUndEigeneSperrenUndHebtEineAuf)
{
  TBoxen boxen;
  auto b = Sitzung();
  // The other session locks without a title; this one locks with its own.
  const json j = json::parse(b->Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
                                     {{QStringLiteral("AModul"), kKunden},
                                      {QStringLiteral("AId"), QStringLiteral("k001")},
                                      {QStringLiteral("ARechner"), QStringLiteral("WS-B")},
                                      {QStringLiteral("ATitel"), QString()},
                                      {QStringLiteral("AErzwingen"), false}})
                                 .toStdString());
  ASSERT_TRUE(j.value("ok", false));
  TERPSperrInhaber inhaber;
  ASSERT_EQ(ERPSperren(kKunden, QStringLiteral("k002"), QStringLiteral("Kunde 2"), false, inhaber), 0);

  TERPSperrListe liste;
  liste.show();
  QApplication::processEvents();
  EXPECT_EQ(liste.size(), QSize(900, 520));
  EXPECT_EQ(liste.windowTitle(), QStringLiteral("Datensatzsperren"));
  TKivERPGrid *g = liste.Grid();
  ASSERT_EQ(g->ZeilenAnzahl(), 2);
  EXPECT_EQ(g->ERPAktuelleZeile(), 0) << "the first row is selected";
  const int fremd = ZeileVon(liste, QStringLiteral("k001")), eigen = ZeileVon(liste, QStringLiteral("k002"));
  ASSERT_GE(fremd, 0);
  ASSERT_GE(eigen, 0);
  EXPECT_EQ(g->Zelle(0, fremd), QStringLiteral("kunden k001"));
  EXPECT_EQ(g->Zelle(1, fremd), QStringLiteral("Zweite Person"));
  EXPECT_EQ(g->Zelle(2, fremd), QStringLiteral("WS-B"));
  EXPECT_EQ(g->Zelle(0, eigen), QStringLiteral("Kunde 2"));
  EXPECT_TRUE(g->Zelle(1, eigen).endsWith(QStringLiteral(" (diese Sitzung)"))) << g->Zelle(1, eigen).toStdString();
  // Taken just now: today's locks show the time alone.
  EXPECT_EQ(g->Zelle(3, fremd).size(), 8) << g->Zelle(3, fremd).toStdString();
  EXPECT_EQ(g->Zelle(4, fremd).size(), 8) << g->Zelle(4, fremd).toStdString();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(g->columnWidth(i), (QList<int>{300, 170, 120, 120, 110}[i]));
  SperrListeBildSichern(&liste, QStringLiteral("datensatzsperren.png"));

  // Lifting the other session's lock asks with its record and holder, then the row is gone on
  // the server and in the list.
  g->selectRow(fremd);
  liste.AufhebenKlick();
  ASSERT_EQ(boxen.Liste.size(), 1u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(boxen.Liste[0].Art, QStringLiteral("frage"));
  EXPECT_TRUE(boxen.Liste[0].Text.startsWith(QStringLiteral("Sperre von \"kunden k001\" (Zweite Person) aufheben?")))
      << boxen.Liste[0].Text.toStdString();
  EXPECT_EQ(ServerSperren(QStringLiteral("k001")), 0);
  ASSERT_EQ(g->ZeilenAnzahl(), 1);
  EXPECT_EQ(liste.Ids(), QStringList{QStringLiteral("k002")});

  // The own lock too: then an empty array empties the grid, and lifting with no row does nothing.
  liste.AufhebenKlick();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")).toInt(), 0);
  EXPECT_EQ(g->ZeilenAnzahl(), 0);
  const size_t vorher = boxen.Liste.size();
  liste.AufhebenKlick();
  EXPECT_EQ(boxen.Liste.size(), vorher);
  EXPECT_TRUE(liste.Ids().isEmpty());
}

TEST_F(SperrListeE2e, OhneAnmeldungOderOhneRechtNurEinHinweis)
{
  TBoxen boxen;
  const bool angemeldet = ERPAngemeldet;
  const QString rechte = ERPRechte;
  ERPAngemeldet = false;
  ERPSperrListeZeigen();
  ERPAngemeldet = angemeldet;
  ERPRechte = QStringLiteral("kunden:*");
  ERPSperrListeZeigen();
  ERPRechte = rechte;
  EXPECT_EQ(boxen.Texte(), (QStringList{
                               QStringLiteral("info|Datensatzsperren|Die Datensatzsperren gibt es nur mit Server-Anmeldung."),
                               QStringLiteral("info|Datensatzsperren|Für die Übersicht der Datensatzsperren fehlt das Recht "
                                              "\"sperren:zivod\" (Rolle Administrator)."),
                           }));
}

// The server keeps its own counsel: a session without the right cannot list or lift.
TEST_F(SperrListeE2e, ServerVerweigertListeOhneRecht)
{
  auto b = Sitzung(QStringLiteral("leser"));
  // A reader may not see every user's locks.
  EXPECT_THROW(b->Rufen(QStringLiteral("SperrService"), QStringLiteral("Liste")), kivRemoting::ERemotingServerError);

}

// The road: a mask holds its lock, the overview lifts it, and the mask's next renewal finds it
// gone and turns read-only, keeping the input visible.
TEST_F(SperrListeE2e, AufgehobeneSperreMachtDieMaskeBeimErneuernSchreibgeschuetzt)
{
  TBoxen boxen;
  auto f = Frame();
  const QString id = QStringLiteral("k050");
  ASSERT_TRUE(f->OeffneDatensatz(id));
  ASSERT_EQ(f->SperrId(), id);
  Tippen(*f, QStringLiteral("city"), QStringLiteral("Ungespeichert"));

  TERPSperrListe liste;
  const int zeile = liste.Ids().indexOf(id);
  ASSERT_GE(zeile, 0);
  liste.Grid()->selectRow(zeile);
  liste.AufhebenKlick();
  EXPECT_EQ(ServerSperren(id), 0);
  EXPECT_FALSE(f->NurLesen()) << "the mask learns it from its renewal";
  ERPSperrVerwaltung()->Erneuern();
  EXPECT_TRUE(f->NurLesen());
  EXPECT_FALSE(f->Detail()->Bearbeitbar());
  EXPECT_FALSE(f->KannSpeichern());
}

} // namespace
