// The dashboard's tile model, the dashboard frame against a fake dashboard service (zones, list
// and key-figure values, links, the refresh tick on a manual clock, dragging and dropping, new
// tiles, a reload from the editor that frees the double-clicked tile), the tile editor, the
// search page against a fake search service and fake record sources, and ShellOeffnen.
#include <gtest/gtest.h>

#include "common/kivBoxen.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPServiceContracts.h"
#include "core/uERPModules.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.Linie.h"
#include "platform/gui/Clock.h"
#include "platform/gui/ShellOeffnen.h"
#include "platform/rtl/Exception.h"
#include "ribbon/kivRibbon.Glyphs.h"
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
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using dashjson = nlohmann::ordered_json;

// Returns the absolute path for a screenshot and creates the folder on the way, because
// QPixmap::save does not create missing directories. The folder lies beside the one named by
// KIV_WORKSPACE_ARTEFACTS_DIR, reached through "/..".
QString DashArtefakt(const QString &AName)
{
  const QString ordner = QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR) + QStringLiteral("/../dashboard");
  QDir().mkpath(ordner);
  return QDir(ordner).absoluteFilePath(AName);
}

// --- tile model ----------------------------------------------------------------------------------

TEST(DashKachelModell, LeerTypenJsonUndFarben)
{
  InitializeERPModules();
  // An empty object and a JSON null must both give exactly the record of Leer(), so a new field
  // needs the same default in AusJson and in Leer. The single checks below pin the values
  // themselves.
  const TERPKachel leer = TERPKachel::AusJson(dashjson::object());
  EXPECT_EQ(leer, TERPKachel::Leer());
  EXPECT_EQ(leer.TypName(), QStringLiteral("modul"));
  EXPECT_EQ(leer.Format, QStringLiteral("zahl"));
  EXPECT_EQ(leer.Farbe, QStringLiteral("#2F6FB3"));
  EXPECT_EQ(leer.Zone, QStringLiteral("rechts"));
  EXPECT_EQ(leer.Refresh, 300);
  EXPECT_EQ(TERPKachel::AusJson(nullptr), TERPKachel::Leer());
  // Type names are matched without regard to case, and an unknown name such as "tabelle" falls
  // back to the module type instead of failing.
  EXPECT_EQ(TERPKachel::AusJson(dashjson{{"typ", "LISTE"}}).Typ, TERPKachelTyp::ktListe);
  EXPECT_EQ(TERPKachel::AusJson(dashjson{{"typ", "tabelle"}}).Typ, TERPKachelTyp::ktModul);
  // Null and mistyped keys keep their defaults.
  const TERPKachel schief = TERPKachel::AusJson(dashjson{{"col", "3"}, {"refresh", nullptr}, {"gross", 1}, {"titel", 5}, {"row", 2.0}});
  // Text is not converted to a number, so "3" leaves column 0, and the number 1 does not count as
  // true. A float is accepted as a number, though: 2.0 arrives as row 2.
  EXPECT_EQ(schief.Col, 0);
  EXPECT_EQ(schief.Refresh, 300);
  EXPECT_FALSE(schief.Gross);
  EXPECT_TRUE(schief.Titel.isEmpty());
  EXPECT_EQ(schief.Row, 2);

  TERPKachel k = TERPKachel::Leer();
  // The whole text is compared, so this pins key order, compact form and the presence of every key
  // even at its default. Adding, renaming or moving a field in ZuJson means changing this string
  // too.
  EXPECT_EQ(k.ZuJson(), QStringLiteral("{\"id\":\"\",\"titel\":\"\",\"untertitel\":\"\",\"typ\":\"modul\",\"ziel\":\"\",\"sql\":\"\","
                                       "\"format\":\"zahl\",\"farbe\":\"#2F6FB3\",\"glyph\":\"\",\"zone\":\"rechts\",\"col\":0,"
                                       "\"row\":0,\"gross\":false,\"refresh\":300,\"sort\":0,\"nur_ich\":false}"));
  k.Titel = QStringLiteral("Übersicht");
  EXPECT_TRUE(k.ZuJson().contains(QStringLiteral("\"titel\":\"\\u00DCbersicht\"")));
  k.Gross = true;
  EXPECT_EQ(k.Breite(), 2);
  // Round trip.
  k.Typ = TERPKachelTyp::ktSql;
  k.Sql = QStringLiteral("SELECT 1");
  k.NurIch = true;
  // The record now holds an umlaut, quotes-free SQL, a type and two flags that all differ from the
  // defaults, so a field lost on either way breaks the equality instead of being hidden by its
  // default.
  EXPECT_EQ(TERPKachel::AusJson(dashjson::parse(k.ZuJson().toStdString())), k);

  // The "#" is optional, and case and outer blanks do not matter. Five digits or non-hex letters
  // give the default blue 2F6FB3, the same colour Leer() carries, with full alpha.
  EXPECT_EQ(ERPKachelFarbe(QStringLiteral("2e8b57")), ERPKachelFarbe(QStringLiteral("#2E8B57")));
  EXPECT_EQ(ERPKachelFarbe(QStringLiteral(" #2E8B57 ")), QRgb(0xFF2E8B57));
  EXPECT_EQ(ERPKachelFarbe(QStringLiteral("#2E8B5")), QRgb(0xFF2F6FB3));
  EXPECT_EQ(ERPKachelFarbe(QStringLiteral("#GGGGGG")), QRgb(0xFF2F6FB3));

  struct TFall {
    const char *Wert, *Typ, *Format, *Erwartet;
  };
  // Either side can ask for number formatting: type "text" with format "waehrung" gives "1.234,50
  // €", and type "zahl" with format "text" gives "1.234". With neither, the text stays as it came.
  // The last row shows that the type is case-sensitive ("Zahl" is not "zahl"), and "abc" shows
  // that an unparsable value passes through unchanged.
  const TFall faelle[] = {{"1234.5", "text", "waehrung", "1.234,50 €"}, {"1234", "zahl", "text", "1.234"},
                          {"1234.5", "text", "text", "1234.5"},        {"abc", "zahl", "zahl", "abc"},
                          {"12345.67", "zahl", "zahl", "12.345,67"},   {"1234.5", "Zahl", "text", "1234.5"}};
  for (const TFall &f : faelle)
    EXPECT_EQ(ERPKachelWertFormatieren(QString::fromUtf8(f.Wert), QLatin1String(f.Typ), QLatin1String(f.Format)),
              QString::fromUtf8(f.Erwartet))
        << f.Wert << " " << f.Typ << " " << f.Format;

  // A blank or unknown glyph name yields a null pointer and no substitute picture, so callers have
  // to test the result before using it.
  EXPECT_EQ(ERPKachelGlyph(QStringLiteral("  "), 52, 0xFFFFFFFF), nullptr);
  EXPECT_EQ(ERPKachelGlyph(QStringLiteral("gibt_es_nicht_xyz"), 52, 0xFFFFFFFF), nullptr);
  const auto box = ERPKachelGlyph(QStringLiteral("box"), 52, 0xFFFFFFFF);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->size(), QSize(52, 52));
}

// --- fake dashboard service ----------------------------------------------------------------------

class TDashFakeDienst : public IERPDashboardService {
public:
  QString KachelnAntwort;
  // Answers of Wert by tile id. An id without an entry gets the number 1, so tests fill in just
  // the tiles whose content they check.
  QHash<QString, QString> Werte;
  QString TestenAntwort = QStringLiteral("{\"typ\":\"zahl\",\"wert\":\"12345.67\",\"spalten\":[\"a\"],\"zeilen\":[[12345.67]]}");
  // Log of the service calls in the order they arrive. Calls that concern one tile or one query
  // carry it after a colon, as in "Wert:a", so a test can check both the last call and the count.
  QStringList Aufrufe;
  QString LetztePositionen, LetzteGespeichert;
  bool KachelnFehler = false;
  QString Kacheln() override
  {
    Aufrufe << QStringLiteral("Kacheln");
    // The failure comes after the log entry, so a call that throws is still counted.
    if (KachelnFehler)
      throw Exception(QStringLiteral("Server weg"));
    return KachelnAntwort;
  }
  QString Speichern(const QString &AJson) override
  {
    Aufrufe << QStringLiteral("Speichern");
    LetzteGespeichert = AJson;
    return QStringLiteral("{}");
  }
  QString Loeschen(const QString &AId) override
  {
    Aufrufe << QStringLiteral("Loeschen:") + AId;
    return QStringLiteral("{}");
  }
  QString Positionen(const QString &AJson) override
  {
    Aufrufe << QStringLiteral("Positionen");
    LetztePositionen = AJson;
    return QStringLiteral("{}");
  }
  QString Wert(const QString &AId) override
  {
    Aufrufe << QStringLiteral("Wert:") + AId;
    return Werte.value(AId, QStringLiteral("{\"typ\":\"zahl\",\"wert\":\"1\"}"));
  }
  QString Testen(const QString &ASql) override
  {
    Aufrufe << QStringLiteral("Testen:") + ASql;
    return TestenAntwort;
  }
  // Counts by prefix: "Wert:" matches the value calls of every tile, "Loeschen:g" those whose id
  // begins with g. Ids in one test should therefore not be prefixes of each other where a single
  // tile is counted.
  int Anzahl(const QString &APrefix) const
  {
    int n = 0;
    for (const QString &a : Aufrufe)
      n += a.startsWith(APrefix) ? 1 : 0;
    return n;
  }
};

// Builds one tile entry of the service answer. It goes through TERPKachel and ZuJson rather than a
// hand-written object, so the fake delivers the same keys the program writes and new fields turn
// up here by themselves.
dashjson DashKachelJson(const char *AId, const char *ATyp, const char *AZone, int ACol, int ARow, bool AGross = false,
                    const char *AZiel = "", const char *AFormat = "zahl", int ARefresh = 300)
{
  TERPKachel k = TERPKachel::Leer();
  k.Id = QLatin1String(AId);
  k.Titel = QLatin1String(AId);
  k.Typ = ERPKachelTypAusName(QLatin1String(ATyp));
  k.Zone = QLatin1String(AZone);
  k.Col = ACol;
  k.Row = ARow;
  k.Gross = AGross;
  k.Ziel = QLatin1String(AZiel);
  k.Format = QLatin1String(AFormat);
  k.Refresh = ARefresh;
  // Tiles that run a query get a dummy statement. The fake never looks at it, since Wert answers
  // by id.
  if (k.IstSql())
    k.Sql = QStringLiteral("SELECT 1");
  return dashjson::parse(k.ZuJson().toStdString());
}

// Installs the fake, a manual clock and a recording shell; restores everything afterwards.
class DashFrame : public ::testing::Test {
protected:
  void SetUp() override
  {
    InitializeERPModules();
    // Clock, hooks and server address are global to the process, so the old clock and address are
    // kept for TearDown. The frame itself is first created by Frame(), when the manual clock and
    // the fake service are already in place.
    FAlteUhr = KivClock();
    FUhr = std::make_shared<TKivManualClock>();
    KivClock() = FUhr;
    FDienst = std::make_shared<TDashFakeDienst>();
    // Each request hands out the same fake object, which lets a test change answers between two
    // loads and read the log afterwards.
    ERPDashboardDienstHook = [this] { return std::static_pointer_cast<IERPDashboardService>(FDienst); };
    // Records the address instead of starting a browser and reports success.
    ShellOeffnenHook = [this](const QUrl &AUrl) {
      Geoeffnet << AUrl.toString();
      return true;
    };
    FAlteUrl = ERPServerUrl;
  }
  void TearDown() override
  {
    // The frame goes first, while the fake service and the manual clock are still installed, so
    // nothing it does during destruction reaches the real ones. The hooks must then be cleared
    // because their lambdas refer to this fixture or to locals of the finished test body.
    FFrame.reset();
    ERPDashboardDienstHook = nullptr;
    KachelDesignerHook = nullptr;
    ShellOeffnenHook = nullptr;
    KivClock() = FAlteUhr;
    ERPServerUrl = FAlteUrl;
  }
  // Sets what the next Kacheln call returns. It has no effect on a frame already loaded until
  // Laden runs again. By default both the edit grant and the SQL grant are given.
  void Antwort(const dashjson &AKacheln, bool ABearbeiten = true, bool ASql = true)
  {
    FDienst->KachelnAntwort = QString::fromStdString(dashjson{{"bearbeiten", ABearbeiten}, {"sql", ASql}, {"kacheln", AKacheln}}.dump());
  }
  TFrameERPDashboard &Frame()
  {
    // Created on first use and then kept for the whole test. The fixed size keeps the geometry
    // checks repeatable.
    if (!FFrame) {
      FFrame = std::make_unique<TFrameERPDashboard>();
      FFrame->resize(1400, 900);
      FFrame->show();
    }
    return *FFrame;
  }
  // Laden and every queued loader step.
  void LadenFertig()
  {
    Frame().Laden();
    // Loading goes on in queued steps after Laden returns, so events are pumped until the loader
    // reports that it is done. The 15 second limit does not fail the test itself; it ends the
    // wait, and the checks that follow then fail instead of the run hanging.
    for (QDeadlineTimer frist(15000); !Frame().LaderFertig() && !frist.hasExpired();)
      QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // A drag of the tile by (dx, dy) in three mouse moves.
  void Ziehen(TKivERPKachel *AKachel, QPoint AVon, QPoint ADelta)
  {
    QTest::mousePress(AKachel, Qt::LeftButton, Qt::NoModifier, AVon);
    QPoint p = AVon;
    // Each target is rounded from the full distance, so the steps add up exactly: a distance of 10
    // gives targets 3, 7 and 10, thus steps of 3, 4 and 3.
    for (int i = 1; i <= 3; ++i) {
      const QPoint ziel = AVon + ADelta * i / 3;
      // The position is relative to the tile, and a dragged tile follows the mouse. Each event
      // therefore carries the grab point plus one step, not plus the distance covered so far; p
      // stays at the grab point on purpose. The event is built by hand so that the left button
      // counts as held.
      QMouseEvent e(QEvent::MouseMove, QPointF(p + (ziel - (AVon + ADelta * (i - 1) / 3))), AKachel->mapToGlobal(QPointF(p)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(AKachel, &e);
    }
    // Once the tile has followed the mouse, the pointer is over the grab point again, so the
    // release is at AVon.
    QTest::mouseRelease(AKachel, Qt::LeftButton, Qt::NoModifier, AVon);
  }
  // Returns a copy of the frame's current record, so it has to be fetched again after each drag.
  // An unknown id gives a default record, which makes the check fail rather than crash.
  TERPKachel KachelVon(const QString &AId)
  {
    for (const TERPKachel &k : Frame().Kacheln())
      if (k.Id == AId)
        return k;
    return {};
  }

  std::shared_ptr<TKivClock> FAlteUhr;
  std::shared_ptr<TKivManualClock> FUhr;
  std::shared_ptr<TDashFakeDienst> FDienst;
  std::unique_ptr<TFrameERPDashboard> FFrame;
  QStringList Geoeffnet;
  QString FAlteUrl;
};

TEST_F(DashFrame, ZonenWerteUndLinks)
{
  Antwort(dashjson::array({DashKachelJson("t1", "modul", "Tickets", 0, 0, false, "kunden"), DashKachelJson("t2", "modul", "tickets", 1, 0),
                       DashKachelJson("k", "sql", "rechts", 0, 0, false, "", "waehrung"),
                       DashKachelJson("lk", "liste", "rechts", 1, 0), DashKachelJson("lg", "liste", "rechts", 2, 0, true),
                       DashKachelJson("le", "liste", "links", 0, 0), DashKachelJson("f", "sql", "links", 1, 0),
                       DashKachelJson("u", "link", "rechts", 4, 0, false, "{SERVER}/hilfe")}));
  // Ten rows are more than either list tile shows, so the small one has to cut to 3 lines and the
  // large one to 8.
  dashjson zehn = dashjson::array();
  for (int i = 1; i <= 10; ++i)
    zehn.push_back(dashjson::array({i * 1000, "Zeile"}));
  FDienst->Werte[QStringLiteral("k")] = QStringLiteral("{\"typ\":\"zahl\",\"wert\":\"1234.5\"}");
  FDienst->Werte[QStringLiteral("lk")] = QString::fromStdString(dashjson{{"spalten", {"a", "b"}}, {"zeilen", zehn}}.dump());
  FDienst->Werte[QStringLiteral("lg")] = FDienst->Werte[QStringLiteral("lk")];
  FDienst->Werte[QStringLiteral("le")] = QStringLiteral("{\"spalten\":[\"a\"]}"); // "zeilen" missing: no rows
  FDienst->Werte[QStringLiteral("f")] = QStringLiteral("{\"fehler\":\"") + QString(150, QLatin1Char('x')) + QStringLiteral("\"}");
  LadenFertig();

  // "Tickets" with a capital T is not the zone "tickets".
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("t1"))->parentWidget(), Frame().Zone(2));
  // Zone names are compared exactly: "tickets" gives zone 0, while the unknown "Tickets" ends in
  // zone 2, the one used for "rechts". Grid cells are 162 px apart, so column 1, row 0 lies at
  // (162, 0).
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("t2"))->parentWidget(), Frame().Zone(0));
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("t2"))->pos(), QPoint(162, 0));
  // The zone begins 16 px right of the second separator: 684 + 16 = 700.
  EXPECT_EQ(Frame().Zone(2)->geometry().topLeft(), QPoint(700, 28));
  EXPECT_EQ(Frame().Trenner(0)->x(), 342);
  EXPECT_EQ(Frame().Trenner(1)->x(), 684);

  EXPECT_EQ(Frame().KachelControl(QStringLiteral("k"))->Wert(), QStringLiteral("1.234,50 €"));
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("lk"))->Wert().split(QLatin1Char('\n')).size(), 3);
  // The cells of a row are joined with three blanks, and numeric cells are formatted on the way,
  // so 1000 reads "1.000".
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("lk"))->Wert().split(QLatin1Char('\n')).first(), QStringLiteral("1.000   Zeile"));
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("lg"))->Wert().split(QLatin1Char('\n')).size(), 8);
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("le"))->Wert(), QStringLiteral("(keine Daten)"));
  // The message of 150 characters is cut to 120; the prefix "Fehler: " is not part of that limit.
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("f"))->Wert(), QStringLiteral("Fehler: ") + QString(120, QLatin1Char('x')));
  EXPECT_EQ(Frame().KachelControl(QStringLiteral("f"))->WertSchriftgroesse(), 10);
  // One server call per SQL tile, each in its own step.
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Wert:")), 5);

  // The address has a path of its own, which shows that {SERVER} stands for scheme, host and port
  // alone: the link becomes ":8443/hilfe" and not ":8443/bin/hilfe".
  ERPServerUrl = QStringLiteral("https://erp.example.com:8443/bin");
  QTest::mouseClick(Frame().KachelControl(QStringLiteral("u")), Qt::LeftButton);
  EXPECT_EQ(Geoeffnet, QStringList{QStringLiteral("https://erp.example.com:8443/hilfe")});
  QStringList modul;
  Frame().OnModulOeffnen = [&](const QString &AZiel) { modul << AZiel; };
  QTest::mouseClick(Frame().KachelControl(QStringLiteral("t1")), Qt::LeftButton);
  EXPECT_EQ(modul, QStringList{QStringLiteral("kunden")});
  Frame().grab().save(DashArtefakt(QStringLiteral("dashboard_fake.png")));

  // The service failing: the hint, no tiles.
  FDienst->KachelnFehler = true;
  // No event pumping is needed here: the exception is caught inside Laden, and the empty tile list
  // and the hint are in place as soon as it returns.
  Frame().Laden();
  EXPECT_TRUE(Frame().Kacheln().isEmpty());
  EXPECT_EQ(Frame().Hinweis(), QStringLiteral("Dashboard nicht verfügbar: Server weg"));
}

TEST_F(DashFrame, EineAktualisierungProTickNichtImBearbeiten)
{
  // Two tiles refresh every 60 seconds; a refresh of 0 switches the repetition off for the third.
  Antwort(dashjson::array({DashKachelJson("a", "sql", "rechts", 0, 0, false, "", "zahl", 60),
                       DashKachelJson("b", "sql", "rechts", 1, 0, false, "", "zahl", 60),
                       DashKachelJson("c", "sql", "rechts", 2, 0, false, "", "zahl", 0)}));
  LadenFertig();
  // The first load fetches every tile, including the one without refresh.
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Wert:")), 3);
  FUhr->Advance(30000); // 30 s: not due yet
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Wert:")), 3);
  FUhr->Advance(30000); // 60 s: both due, one per tick
  EXPECT_EQ(FDienst->Aufrufe.last(), QStringLiteral("Wert:a"));
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Wert:")), 4);
  // At 90 s only "b" is left over from the tick at 60 s. "a" was fetched at 60 s and is not due
  // again before 120 s, so the two tiles take turns instead of calling the server together.
  FUhr->Advance(30000);
  EXPECT_EQ(FDienst->Aufrufe.last(), QStringLiteral("Wert:b"));
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Wert:")), 5);
  // Never the tile without refresh; nothing at all in edit mode.
  Frame().BearbeitenUmschalten();
  ASSERT_TRUE(Frame().Bearbeiten());
  // 300 seconds are several full intervals for "a" and "b", so an unchanged count means that edit
  // mode holds the refresh back.
  FUhr->Advance(300000);
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Wert:")), 5);
  Frame().BearbeitenUmschalten();
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Positionen")), 0); // no drag, no positions sent
  // Without the grant edit mode does not start.
  Antwort(dashjson::array(), false, false);
  // The grant arrives with the tile answer, so the new answer has to be loaded before the attempt
  // to switch.
  Frame().Laden();
  Frame().BearbeitenUmschalten();
  EXPECT_FALSE(Frame().Bearbeiten());
}

TEST_F(DashFrame, ZiehenUndAblegen)
{
  // "x" occupies column 1, row 0 of "tickets" and is there to be in the way of the first drop.
  Antwort(dashjson::array({DashKachelJson("s", "modul", "rechts", 0, 0), DashKachelJson("g", "modul", "rechts", 3, 0, true),
                       DashKachelJson("x", "modul", "tickets", 1, 0), DashKachelJson("m", "modul", "links", 0, 0)}));
  LadenFertig();
  Frame().BearbeitenUmschalten();
  ASSERT_TRUE(Frame().Bearbeiten());
  // The pointer is used throughout the test: a drop gives the control a new parent and position
  // but does not rebuild it.
  TKivERPKachel *s = Frame().KachelControl(QStringLiteral("s"));
  // Under 3 px: no drag, nothing dropped, nothing changed.
  Ziehen(s, QPoint(20, 20), QPoint(2, 2));
  EXPECT_FALSE(Frame().Geaendert());
  EXPECT_EQ(KachelVon(QStringLiteral("s")).Col, 0);
  EXPECT_EQ(s->parentWidget(), Frame().Zone(2));
  // Runs what the release has queued, so that no leftover from this attempt mixes with the next
  // drag.
  QCoreApplication::processEvents();

  // Left of the first separator: zone "tickets"; far right there is column 1, taken by "x", so
  // the tile is pushed down to row 1.
  const QPoint nachTickets = QPoint(16 + 210, 28 + 10) - s->mapTo(Frame().Flaeche(), QPoint(0, 0));
  // The distance is the wanted corner minus the present one, both measured on the common surface.
  // With zone offsets of 16 and 28 the tile lands at (210, 10) inside the zone, about 1.3 cells to
  // the right, which makes column 1, row 0 before the push.
  Ziehen(s, QPoint(20, 20), nachTickets);
  EXPECT_TRUE(Frame().DragBewegt()); // the click after the release still sees the drag
  QCoreApplication::processEvents();
  // The flag is cleared by a queued event and not by the release itself, hence the round of events
  // between the two checks.
  EXPECT_FALSE(Frame().DragBewegt());
  EXPECT_TRUE(Frame().Geaendert());
  EXPECT_EQ(KachelVon(QStringLiteral("s")).Zone, QStringLiteral("tickets"));
  EXPECT_EQ(KachelVon(QStringLiteral("s")).Col, 1);
  EXPECT_EQ(KachelVon(QStringLiteral("s")).Row, 1);
  EXPECT_EQ(s->parentWidget(), Frame().Zone(0));
  // The tile snaps to its cell, column 1 and row 1 at 162 px each, and does not stay where the
  // mouse let go.
  EXPECT_EQ(s->pos(), QPoint(162, 162));

  // A large tile in "tickets" always lands in column 0; in "rechts" its column is at most 5.
  TKivERPKachel *g = Frame().KachelControl(QStringLiteral("g"));
  // "tickets" ends with column 1 and the tile is two columns wide, so column 0 is the only one
  // where it fits.
  Ziehen(g, QPoint(20, 20), QPoint(16, 28 + 400) - g->mapTo(Frame().Flaeche(), QPoint(0, 0)));
  QCoreApplication::processEvents();
  EXPECT_EQ(KachelVon(QStringLiteral("g")).Zone, QStringLiteral("tickets"));
  EXPECT_EQ(KachelVon(QStringLiteral("g")).Col, 0);
  // 1150 px into the zone would be column 7 (1150 / 162 is about 7.1); the result is limited to 5,
  // where the double tile covers columns 5 and 6.
  Ziehen(g, QPoint(20, 20), QPoint(700 + 1150, 28 + 10) - g->mapTo(Frame().Flaeche(), QPoint(0, 0)));
  QCoreApplication::processEvents();
  EXPECT_EQ(KachelVon(QStringLiteral("g")).Zone, QStringLiteral("rechts"));
  EXPECT_EQ(KachelVon(QStringLiteral("g")).Col, 5);
  Frame().grab().save(DashArtefakt(QStringLiteral("dashboard_bearbeiten.png")));

  // Leaving edit mode sends every tile's position once.
  Frame().BearbeitenUmschalten();
  // Three drops have taken place by now, yet there is one call: positions are collected and sent
  // when edit mode ends, after which the frame counts as unchanged.
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Positionen")), 1);
  EXPECT_FALSE(Frame().Geaendert());
  const dashjson p = dashjson::parse(FDienst->LetztePositionen.toStdString());
  // The list holds all four tiles, including "x" and "m", which were never dragged.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], dashjson({{"id", "s"}, {"zone", "tickets"}, {"col", 1}, {"row", 1}, {"gross", false}}));
}

TEST_F(DashFrame, NeueKachelZeileUndNeuLadenNachDoppelklick)
{
  Antwort(dashjson::array({DashKachelJson("g", "modul", "rechts", 0, 2, true), DashKachelJson("t", "modul", "tickets", 0, 7)}));
  LadenFertig();
  TERPKachel gesehen;
  // Stands in for the dialog. The record is copied before the title changes, so "gesehen" shows
  // what the frame proposed, while the change made through the reference is what the frame should
  // save.
  KachelDesignerHook = [&](TERPKachel &AKachel, bool) {
    gesehen = AKachel;
    AKachel.Titel = QStringLiteral("Neu");
    return TKachelDesignerErgebnis::kdGespeichert;
  };
  Frame().NeueKachel();
  // The new tile goes below everything in "rechts": the large tile starts at row 2 and is two rows
  // high, so 2 + 2 = 4. The tile at row 7 does not count because it is in another zone.
  EXPECT_EQ(gesehen.Row, 4);
  EXPECT_EQ(gesehen.Zone, QStringLiteral("rechts"));
  EXPECT_TRUE(gesehen.Id.isEmpty());
  EXPECT_EQ(dashjson::parse(FDienst->LetzteGespeichert.toStdString())["titel"], "Neu");

  // A double click in edit mode edits; the reload frees the tile that was double-clicked, which
  // must not be touched again (the sanitizer build checks that).
  Frame().BearbeitenUmschalten();
  const int vorher = FDienst->Anzahl(QStringLiteral("Kacheln"));
  // A QPointer turns null when its object is destroyed, so the test can see that the tile is gone
  // without touching freed memory.
  QPointer<TKivERPKachel> alt = Frame().KachelControl(QStringLiteral("g"));
  KachelDesignerHook = [](TERPKachel &, bool) { return TKachelDesignerErgebnis::kdGeloescht; };
  QTest::mouseDClick(alt.data(), Qt::LeftButton);
  QCoreApplication::processEvents();
  // processEvents called from outside an event loop leaves deleteLater requests pending, so they
  // are delivered explicitly. Without this line the old tile would still exist at the next check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The fake still lists "g" after the deletion, so the reload builds a new control with that id;
  // the pointer refers to the old one.
  EXPECT_TRUE(alt.isNull());
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Loeschen:g")), 1);
  EXPECT_EQ(FDienst->Anzahl(QStringLiteral("Kacheln")), vorher + 1);
  EXPECT_TRUE(Frame().Bearbeiten()); // edit mode survives the reload

  // On an empty dashboard a new tile gets row 0.
  KachelDesignerHook = [&](TERPKachel &AKachel, bool) {
    // Cancelling is enough, since this part is just about the row the frame proposes.
    gesehen = AKachel;
    return TKachelDesignerErgebnis::kdAbgebrochen;
  };
  Antwort(dashjson::array());
  Frame().Laden();
  Frame().NeueKachel();
  EXPECT_EQ(gesehen.Row, 0);
}

// --- tile editor ---------------------------------------------------------------------------------

TEST(DashDesigner, RegelnVorschauUndFilter)
{
  InitializeERPModules();
  // Collects message boxes and answers them, so no dialog waits for a user and their texts can be
  // checked.
  kivTest::TBoxen boxen;
  auto dienst = std::make_shared<TDashFakeDienst>();
  // The lambda holds its own reference to the fake, which stays alive as long as the hook is set.
  ERPDashboardDienstHook = [dienst] { return std::static_pointer_cast<IERPDashboardService>(dienst); };

  // The second argument is the SQL grant. Without it the SQL type can be selected, but the query
  // field and the test button stay disabled.
  TfrmKachelDesigner neu(TERPKachel::Leer(), false);
  EXPECT_EQ(neu.windowTitle(), QStringLiteral("Neue Kachel"));
  // The dialog is never shown, so isVisible would be false for every button. isVisibleTo asks
  // whether it would appear along with the dialog.
  EXPECT_FALSE(neu.BtnLoeschen()->isVisibleTo(&neu));
  EXPECT_EQ(neu.size(), QSize(1180, 784));
  // The entries of the type box must stand in the order of TERPKachelTyp, because the enum value
  // is used directly as the index.
  neu.CbTyp()->setCurrentIndex(int(TERPKachelTyp::ktSql));
  EXPECT_FALSE(neu.MemoSql()->isEnabled());
  EXPECT_FALSE(neu.BtnTesten()->isEnabled());
  EXPECT_EQ(neu.LblSqlErgebnis()->text(), QStringLiteral("SQL-Kacheln erfordern das Recht dashboard:sql."));
  // With the title filled in, the missing query is what saving has to object to.
  neu.EdTitel()->setText(QStringLiteral("X"));
  neu.SpeichernKlick(); // no SQL text: the note, the dialog stays
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, QStringLiteral("Bitte eine SQL-Abfrage eingeben."));
  EXPECT_EQ(neu.Ergebnis(), TKachelDesignerErgebnis::kdAbgebrochen);

  struct TRefresh {
    const char *Text;
    int Wert;
  };
  // A negative interval becomes 0, text that is no number gives the default 300, and outer blanks
  // are ignored.
  for (const TRefresh &r : {TRefresh{"-5", 0}, TRefresh{"abc", 300}, TRefresh{" 90 ", 90}}) {
    neu.EdRefresh()->setText(QLatin1String(r.Text));
    EXPECT_EQ(neu.WerteLesen().Refresh, r.Wert) << r.Text;
  }
  neu.CbTyp()->setCurrentIndex(int(TERPKachelTyp::ktModul));
  // Index -1 means nothing is selected; reading the values must then give an empty target.
  neu.CbModul()->setCurrentIndex(-1);
  EXPECT_TRUE(neu.WerteLesen().Ziel.isEmpty());
  EXPECT_EQ(neu.LblZiel()->text(), QStringLiteral("URL"));
  neu.CbTyp()->setCurrentIndex(int(TERPKachelTyp::ktText));
  EXPECT_EQ(neu.LblZiel()->text(), QStringLiteral("Text"));

  TERPKachel k = TERPKachel::Leer();
  k.Id = QStringLiteral("id1");
  k.Titel = QStringLiteral("Umsatz");
  k.Typ = TERPKachelTyp::ktSql;
  k.Sql = QStringLiteral("SELECT 1");
  k.Farbe = QStringLiteral("#6c5ce7");
  k.Gross = true;
  TfrmKachelDesigner d(k, true);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Kachel bearbeiten"));
  EXPECT_TRUE(d.BtnLoeschen()->isVisibleTo(&d));
  EXPECT_EQ(d.CbFarbe()->currentIndex(), 4);
  // Entry 1 is the currency format. The preview reacts at once with a sample value, before any
  // query has been tested in this dialog.
  d.CbFormat()->setCurrentIndex(1);
  EXPECT_EQ(d.Vorschau()->Wert(), QStringLiteral("12.345,67 €"));
  d.SqlTesten();
  // The value 12345.67 of the fake's answer is shown in the format just selected, the rows are
  // counted, and the column list appears as raw JSON.
  EXPECT_EQ(d.LblSqlErgebnis()->text(), QStringLiteral("OK: Wert = 12.345,67 €, 1 Zeile(n), Spalten: [\"a\"]"));
  dienst->TestenAntwort = QStringLiteral("{\"fehler\":\"Nicht erlaubt\"}");
  d.SqlTesten();
  EXPECT_EQ(d.LblSqlErgebnis()->text(), QStringLiteral("Abgelehnt: Nicht erlaubt"));
  dienst->TestenAntwort = QStringLiteral("{\"typ\":\"zahl\",\"wert\":\"5\"}"); // no rows, no columns: counted as null
  d.SqlTesten();
  EXPECT_EQ(d.LblSqlErgebnis()->text(), QStringLiteral("OK: Wert = 5,00 €, 0 Zeile(n), Spalten: null"));
  d.grab().save(DashArtefakt(QStringLiteral("kacheldesigner.png")));

  // The glyph list: at most 300 names in ordinal order.
  d.EdGlyph()->setText(QString());
  const QStringList alle = kivRibbon::AvailableGlyphNames();
  // With 300 names or fewer the limit checked next would prove nothing.
  ASSERT_GT(alle.size(), 300);
  EXPECT_EQ(d.LbGlyphs()->count(), 300);
  // Strictly ascending, so the loop rules out duplicates as well as a wrong order.
  for (int i = 1; i < d.LbGlyphs()->count(); ++i)
    ASSERT_LT(d.LbGlyphs()->item(i - 1)->text().compare(d.LbGlyphs()->item(i)->text()), 0);
  // The same field filters the list and holds the chosen name, so the typed text is also what
  // WerteLesen returns.
  d.EdGlyph()->setText(QStringLiteral("receipt_money"));
  EXPECT_GE(d.LbGlyphs()->count(), 1);
  EXPECT_EQ(d.WerteLesen().Glyph, QStringLiteral("receipt_money"));

  d.LoeschenKlick(); // the box answers yes
  EXPECT_EQ(d.Ergebnis(), TKachelDesignerErgebnis::kdGeloescht);
  ERPDashboardDienstHook = nullptr;
}

TEST(DashShell, NurWebUndMailAdressen)
{
  QStringList geoeffnet;
  ShellOeffnenHook = [&](const QUrl &AUrl) {
    geoeffnet << AUrl.toString();
    return true;
  };
  EXPECT_FALSE(ShellOeffnen(QStringLiteral("   ")));
  // Each of these must be refused before the hook is reached: other schemes, a bare path, and an
  // http address without a host. The empty list below confirms that nothing got through.
  for (const char *boese : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "smb://host/x", "http://", "ftp://x.de/"})
    EXPECT_FALSE(ShellOeffnen(QLatin1String(boese))) << boese;
  EXPECT_TRUE(geoeffnet.isEmpty());
  EXPECT_TRUE(ShellOeffnen(QStringLiteral("https://example.com/hilfe")));
  EXPECT_TRUE(ShellOeffnen(QStringLiteral("mailto:info@example.com")));
  EXPECT_EQ(geoeffnet.size(), 2);
  ShellOeffnenHook = nullptr;
}

// --- search page ---------------------------------------------------------------------------------

class TDashFakeSuche : public IERPSucheService {
public:
  QString Antwort;
  QString Volltext(const QString &, const QString &, int32_t) override { return Antwort; }
  QString Status() override { return {}; }
};

// A record source that answers single records from a table and counts the fetches.
class TDashFakeQuelle : public TERPTabelle {
public:
  // The log belongs to the caller and must outlive the source. A pointer is used so that the
  // sources of several modules write into one common list.
  TDashFakeQuelle(const QString &AModul, QHash<QString, QStringList> AZeilen, QStringList *AGeholt)
      : TERPTabelle(AModul, {}, QString(), false), FZeilen(std::move(AZeilen)), FGeholt(AGeholt)
  {
  }
  bool Einzeln(const QString &AId, TERPDatensatz &ASatz) override
  {
    *FGeholt << AId;
    // The id has been logged already, so fetches for missing records count too. The record is left
    // untouched when false is returned.
    if (!FZeilen.contains(AId))
      return false;
    ASatz.Id = AId;
    ASatz.Zellen = FZeilen.value(AId);
    return true;
  }

private:
  QHash<QString, QStringList> FZeilen;
  QStringList *FGeholt;
};

// The hit tiles of a group, in order (the tile has no Q_OBJECT, so findChildren cannot tell it).
QVector<TKivERPKachel *> DashGruppenKacheln(QWidget *AGruppe)
{
  QVector<TKivERPKachel *> r;
  for (QObject *o : AGruppe->children())
    if (auto *k = dynamic_cast<TKivERPKachel *>(o))
      r << k;
  return r;
}

class DashSuche : public ::testing::Test {
protected:
  void SetUp() override
  {
    InitializeERPModules();
    FDienst = std::make_shared<TDashFakeSuche>();
    ERPSucheDienstHook = [this] { return std::static_pointer_cast<IERPSucheService>(FDienst); };
    // Each request builds a new source with a copy of the rows held at that moment, so FZeilen has
    // to be filled before the page asks. A module without rows gets a source that finds nothing.
    ERPSucheDatenquelleHook = [this](const QString &AModul) -> std::shared_ptr<IERPDatenquelle> {
      return std::make_shared<TDashFakeQuelle>(AModul, FZeilen.value(AModul), &FGeholt);
    };
  }
  void TearDown() override
  {
    ERPSucheDienstHook = nullptr;
    ERPSucheDatenquelleHook = nullptr;
  }
  // Looks up the position of a column by its key, so the tests do not depend on the column order.
  // It gives -1 for an unknown key, which is no valid index into a row, so callers must pass keys
  // that exist.
  static int Spalte(const char *AModul, const char *AKey)
  {
    TERPModulDef d;
    ERPModulSuchen(QLatin1String(AModul), d);
    for (int i = 0; i < d.Columns.size(); ++i)
      if (d.Columns[i].Key == QLatin1String(AKey))
        return i;
    return -1;
  }
  std::shared_ptr<TDashFakeSuche> FDienst;
  QHash<QString, QHash<QString, QStringList>> FZeilen;
  QStringList FGeholt;
};

TEST_F(DashSuche, GruppenSpaltenUndLeereSuche)
{
  QStringList module;
  // Ten modules besides "kunden" give eleven groups in all, enough to run past the end of the
  // group colours.
  for (int i = 0; i < ERPModulAnzahl() && module.size() < 10; ++i) {
    TERPModulDef d;
    ERPModulAn(i, d);
    if (d.Id != QLatin1String("kunden"))
      module << d.Id;
  }
  dashjson treffer = dashjson::array();
  for (int i = 0; i < 30; ++i)
    treffer.push_back({{"modul", "kunden"}, {"id", "k" + std::to_string(i)}, {"titel", "Kunde " + std::to_string(i)}});
  treffer.push_back({{"modul", ""}, {"id", "x"}, {"titel", "ohne Modul"}});
  for (const QString &m : module)
    treffer.push_back({{"modul", m.toStdString()}, {"id", "1"}, {"titel", "T"}});
  FDienst->Antwort = QString::fromStdString(dashjson{{"treffer", treffer}}.dump());
  TFrameERPSuche s;
  s.resize(1028, 700);
  s.show();
  s.Anzeigen(QStringLiteral(" Müller "));
  // The 31st hit names no module and is dropped: one group for "kunden" plus ten others makes 11.
  ASSERT_EQ(s.Gruppen().size(), 11);
  // The heading shows the search text with its blanks as typed, whereas the message for an empty
  // result further down trims it.
  EXPECT_EQ(s.Kopf(), QStringLiteral("Suche:  Müller   -  11 Module"));
  TERPModulDef kunden;
  ERPModulSuchen(QStringLiteral("kunden"), kunden);
  // Of the 30 hits 24 become tiles, and the number in the title is that of the tiles shown, not of
  // the hits.
  EXPECT_EQ(s.Gruppen()[0]->findChild<QLabel *>(QStringLiteral("Gruppentitel"))->text(), kunden.Caption + QStringLiteral("  (24)"));
  EXPECT_EQ(DashGruppenKacheln(s.Gruppen()[0]).size(), 24);
  // The tenth group takes the first colour again.
  EXPECT_EQ(DashGruppenKacheln(s.Gruppen()[9]).first()->Farbe(), ERPKachelFarbe(QStringLiteral("#2F6FB3")));
  // 1000 wide: four tile columns; 500 wide: one.
  s.resize(1000 + 0, 700);
  const auto kacheln = DashGruppenKacheln(s.Gruppen()[0]);
  // Tiles are 238 px apart across and 108 px down, starting at (4, 34) below the group title. The
  // fourth is thus at x = 718, and the fifth opens the second row at y = 142.
  EXPECT_EQ(kacheln[3]->pos(), QPoint(3 * 238 + 4, 34));
  EXPECT_EQ(kacheln[4]->pos(), QPoint(4, 108 + 34));
  s.resize(500, 700);
  EXPECT_EQ(kacheln[1]->pos(), QPoint(4, 108 + 34));

  FDienst->Antwort = QStringLiteral("{}");
  s.Anzeigen(QStringLiteral("  xyz "));
  // The previous groups are removed by deleteLater. Without delivering those requests their labels
  // would still be found and counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto labels = s.Scroll()->widget()->findChildren<QLabel *>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("Keine Treffer für \"xyz\"."));
  // A hint from the service replaces the usual message, and a null hit list is treated like an
  // empty one.
  FDienst->Antwort = QStringLiteral("{\"hinweis\":\"Bitte mindestens zwei Zeichen eingeben.\",\"treffer\":null}");
  s.Anzeigen(QStringLiteral("x"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(s.Scroll()->widget()->findChildren<QLabel *>().first()->text(), QStringLiteral("Bitte mindestens zwei Zeichen eingeben."));
}

TEST_F(DashSuche, TitelRegelnUndSichtbareZuerst)
{
  // Document types are trimmed and matched without regard to case. A type without a short form of
  // its own is shown in upper case.
  EXPECT_EQ(BelegartKuerzel(QStringLiteral(" r ")), QStringLiteral("RE"));
  EXPECT_EQ(BelegartKuerzel(QStringLiteral("x")), QStringLiteral("X"));
  EXPECT_EQ(BelegartGlyph(QString()), QStringLiteral("document"));
  EXPECT_EQ(BelegartGlyph(QStringLiteral("X")), QStringLiteral("document"));
  EXPECT_EQ(BelegartGlyph(QStringLiteral("g")), QStringLiteral("receipt"));
  EXPECT_EQ(ModulGlyph(QStringLiteral("Kunden")), QStringLiteral("people"));
  EXPECT_EQ(ModulGlyph(QStringLiteral("belegpositionen")), QStringLiteral("apps_list"));
  EXPECT_EQ(ModulGlyph(QStringLiteral("zzz")), QStringLiteral("search"));

  TERPModulDef belege, kunden;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("belege"), belege));
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("kunden"), kunden));
  // One empty cell per column, filled by index below, as the page reads records by column
  // position.
  QStringList beleg(belege.Columns.size());
  beleg[Spalte("belege", "document_type")] = QStringLiteral("R");
  beleg[Spalte("belege", "document_number")] = QStringLiteral(" 2024-17 ");
  QStringList belegX = beleg;
  belegX[Spalte("belege", "document_type")] = QStringLiteral("X");
  // The third hit, "weg", has no row here on purpose, so its fetch returns false.
  FZeilen[QStringLiteral("belege")] = {{QStringLiteral("b1"), beleg}, {QStringLiteral("b2"), belegX}};
  // A customer row whose first visible columns read "DE", "Müller GmbH", "Berlin".
  QVector<int> sichtbar;
  for (int i = 0; i < kunden.Columns.size() && sichtbar.size() < 4; ++i)
    if (kunden.Columns[i].Visible)
      sichtbar << i;
  ASSERT_GE(sichtbar.size(), 3);
  QStringList kunde(kunden.Columns.size());
  kunde[sichtbar[0]] = QStringLiteral("DE");
  kunde[sichtbar[1]] = QStringLiteral("Müller GmbH");
  kunde[sichtbar[2]] = QStringLiteral("Berlin");
  QHash<QString, QStringList> kz{{QStringLiteral("k1"), kunde}};
  dashjson treffer = dashjson::array({{{"modul", "belege"}, {"id", "b1"}, {"titel", "t"}}, {{"modul", "belege"}, {"id", "b2"}, {"titel", "t"}},
                              {{"modul", "belege"}, {"id", "weg"}, {"titel", "Suchtitel"}}});
  for (int i = 0; i < 24; ++i) {
    const QString id = QStringLiteral("k%1").arg(i + 1);
    kz.insert(id, kunde);
    treffer.push_back({{"modul", "kunden"}, {"id", id.toStdString()}, {"titel", "Kunde"}});
  }
  FZeilen[QStringLiteral("kunden")] = kz;
  FDienst->Antwort = QString::fromStdString(dashjson{{"treffer", treffer}}.dump());
  TFrameERPSuche s;
  s.resize(520, 300); // one column: only the first tiles are in view
  s.show();
  s.Anzeigen(QStringLiteral("Müller"));
  // Three document hits and 24 customers wait for their records. No event loop runs in this test,
  // so the real timer cannot interfere and each step is triggered by hand.
  ASSERT_EQ(s.Wartend(), 27);
  EXPECT_TRUE(s.TimerAktiv());
  s.NachladenTimer();
  // One step fetches two records, beginning with tiles that are in view.
  EXPECT_EQ(FGeholt, QStringList({QStringLiteral("b1"), QStringLiteral("b2")}));
  // Scrolled to the end: the tiles now in view come next.
  s.Scroll()->verticalScrollBar()->setValue(s.Scroll()->verticalScrollBar()->maximum());
  // The expected order is worked out from screen geometry, independently of the page: the viewport
  // and each tile are compared in global coordinates, leaving out the two tiles already fetched.
  const QRect sicht(s.Scroll()->viewport()->mapToGlobal(QPoint(0, 0)), s.Scroll()->viewport()->size());
  QStringList imBild;
  for (TKivERPKachel *k : s.Kacheln().mid(2))
    if (QRect(k->mapToGlobal(QPoint(0, 0)), k->size()).intersects(sicht))
      imBild << k->KachelId();
  ASSERT_GE(imBild.size(), 2);
  ASSERT_NE(imBild.first(), QStringLiteral("weg")); // the tiles at the end, not the next ones in order
  s.NachladenTimer();
  EXPECT_EQ(FGeholt.mid(2), imBild.mid(0, 2));
  while (s.Wartend() > 0)
    s.NachladenTimer();
  // The timer stops itself once nothing is waiting.
  EXPECT_FALSE(s.TimerAktiv());
  const auto alle = s.Kacheln();
  // Short form plus trimmed number: type "R" gives "RE", and " 2024-17 " loses its blanks.
  EXPECT_EQ(alle[0]->Titel(), QStringLiteral("RE2024-17"));
  EXPECT_EQ(alle[1]->Titel(), QStringLiteral("X2024-17"));
  EXPECT_EQ(alle[2]->Titel(), QStringLiteral("Suchtitel")); // the record is gone: the search title stays
  // The first visible column is just "DE", so the second is added to the title and the third moves
  // up to the subtitle.
  EXPECT_EQ(alle[3]->Titel(), QStringLiteral("DE Müller GmbH"));
  EXPECT_EQ(alle[3]->Untertitel(), QStringLiteral("Berlin"));
  s.Scroll()->verticalScrollBar()->setValue(0);
  s.resize(1000, 700);
  s.grab().save(DashArtefakt(QStringLiteral("suche_fake.png")));

  QStringList geoeffnet;
  s.OnTrefferOeffnen = [&](const QString &AModul, const QString &AId) { geoeffnet << AModul + QLatin1Char('/') + AId; };
  // The fourth tile is the first customer, after the three document hits.
  QTest::mouseClick(alle[3], Qt::LeftButton);
  EXPECT_EQ(geoeffnet, QStringList{QStringLiteral("kunden/k1")});
}

} // namespace
