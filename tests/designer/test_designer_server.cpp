// The mask designer against a running kivERPServer: the design lock on opening, switching
// modules, read-only opening, saving versions (read back with sqlite3, every stored text parsed by
// Python's json module with duplicate members refused), activation, loading a version, the tenant
// default of a window layout, and the road from the customer mask through the designer and back.
#include "kivDesignerServerSuite.h"
#include "kivFrischerStand.h"

#include <QComboBox>
#include <QGraphicsView>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTest>

#include "common/kivMausSicherung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPSprache.h"
#include "designer/uERPDockLayoutAblage.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "workspace/uERPModulFrame.h"

using namespace kivDesignerTest;
using namespace kivSatzTest;

namespace {

// Rows of the server's database as sqlite3 itself prints them, one line per row, "|" between cells.
QStringList Sqlite(const QString &ADatei, const QString &ASql)
{
  // Runs the command-line tool against the file, so the answer comes from outside the server and
  // the client's own database layer. A failed run adds a non-fatal failure and returns an empty
  // list, so the calling case goes on and its own comparison fails as well.
  QProcess p;
  p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), ADatei, ASql});
  // waitForFinished() also returns false when the program could not be started, so a missing
  // sqlite3 takes the same path as a timeout or a non-zero exit code.
  if (!p.waitForFinished(30000) || p.exitCode() != 0) {
    ADD_FAILURE() << "sqlite3: " << p.readAllStandardError().toStdString();
    return {};
  }
  // SkipEmptyParts drops the piece behind the last newline, but also a row whose only cell is
  // empty or NULL. A row with two cells survives even if the second is empty: "1|" stays "1|".
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Python's json module with duplicate members refused; answers "ok <number of fields>" or the error.
QString PythonPruefen(const QString &AJson)
{
  QProcess p;
  // The hook runs for every JSON object, nested ones included, so a duplicate member at any depth
  // ends the script with an exception. 'utf-8-sig' accepts the text with or without a byte order
  // mark. A design without "fields" answers "ok 0".
  p.start(QStringLiteral("/usr/bin/python3"),
          {QStringLiteral("-c"), QStringLiteral("import json,sys\n"
                                                "def h(pairs):\n"
                                                "    keys=[k for k,_ in pairs]\n"
                                                "    if len(keys)!=len(set(keys)): raise ValueError('duplicate member')\n"
                                                "    return dict(pairs)\n"
                                                "t=sys.stdin.buffer.read().decode('utf-8-sig')\n"
                                                "d=json.loads(t, object_pairs_hook=h)\n"
                                                "print('ok', len(d.get('fields', [])))\n")});
  p.write(AJson.toUtf8());
  // The script reads its input until end of file; without closing the channel it would wait until
  // the 30 seconds are over.
  p.closeWriteChannel();
  if (!p.waitForFinished(30000))
    return QStringLiteral("timeout");
  // On failure the last line of Python's traceback carries the message, for example "ValueError:
  // duplicate member". Trimming first matters, since the closing newline would otherwise make
  // last() an empty string.
  return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed()
                           : QString::fromUtf8(p.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last();
}

// Fixture for the mask designer cases. Its helpers look at the design lock from two sides:
// DesignSperren() counts the rows in the database, while FremdeDesignSperre() and
// FremdeDesignFreigabe() act as a second client. Both use the key "design:" plus the module id.
class DesignerServer : public TDesignerServerSuite {
protected:
  // Cases save, activate and lock designs of the customer mask, and the version chain counts from
  // an empty table: each case starts from the rows of the set-up, whatever ran before it.
  static void SetUpTestSuite()
  {
    TDesignerServerSuite::SetUpTestSuite();
    if (!FServer || !FServer->Laeuft())
      return;
    // ASSERT_TRUE inside the lambda leaves only the lambda: a failed login skips
    // AlsAdminAnmelden() and records the failure, but does not end SetUpTestSuite().
    kivTest::TFrischerStand::StandFuerJedenFall(FServer, [] {
      ASSERT_TRUE(ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort()));
      AlsAdminAnmelden();
    });
  }
  static void TearDownTestSuite()
  {
    // The stand was set up with FServer, so it is dropped before the base class tears the suite
    // down.
    kivTest::TFrischerStand::Vergessen();
    TDesignerServerSuite::TearDownTestSuite();
  }
  void SetUp() override
  {
    TDesignerServerSuite::SetUp();
    kivTest::TFrischerStand::FrischerStand();
  }
  static int DesignSperren(const QString &AModul)
  {
    // The prefix separates design locks from other locks in the same table, such as "tabelle:..."
    // for the table designer. The cases expect 0 when nobody designs the module and 1 while
    // somebody does.
    return DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks WHERE modul = ?"), {QStringLiteral("design:") + AModul}).toInt();
  }
  static bool FremdeDesignSperre(kivTest::TRohClient &AC, const QString &AModul)
  {
    // AC must belong to another user than the designer under test, otherwise the lock would not be
    // a foreign one. The request does not force, and an answer without the member "ok" counts as
    // refused.
    const json j = json::parse(AC.Text(QStringLiteral("SperrService"), QStringLiteral("Anfordern"),
                                       {{QStringLiteral("AModul"), QStringLiteral("design:") + AModul},
                                        {QStringLiteral("AId"), AModul},
                                        {QStringLiteral("ARechner"), QStringLiteral("WS-B")},
                                        {QStringLiteral("ATitel"), QStringLiteral("Maske")},
                                        {QStringLiteral("AErzwingen"), false}})
                                   .toStdString());
    return j.value("ok", false);
  }
  static void FremdeDesignFreigabe(kivTest::TRohClient &AC, const QString &AModul)
  {
    // Names the same AModul and AId pair as the request, and has to go through the client that
    // took the lock.
    AC.Rufen(QStringLiteral("SperrService"), QStringLiteral("Freigeben"),
             {{QStringLiteral("AModul"), QStringLiteral("design:") + AModul}, {QStringLiteral("AId"), AModul}});
  }
  static TERPFieldLayoutArray Maske()
  {
    // Two fields is a number the cases rely on: ItemAnzahl() is compared with 2 and Python's
    // answer with "ok 2".
    return {MaskenFeld(QStringLiteral("name"), QStringLiteral("Name"), 10),
            MaskenFeld(QStringLiteral("city"), QStringLiteral("Ort"), 50)};
  }
};

// One window goes through every step, and each step builds on the state the last one left: the
// single undo step recorded early on is what makes the designer ask before switching, and what
// must survive both refused switches.
TEST_F(DesignerServer, OpeningHoldsTheLockAndSwitchingAsksFirst)
{
  TBoxen boxen;
  DetailDesignOeffnen(Modul(kKunden), Maske(), nullptr, QString());
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(DetailDesignSichtbar());
  EXPECT_EQ(d->SperrModul(), kKunden);
  EXPECT_EQ(DesignSperren(kKunden), 1) << "the lock is on the server";

  // The same module again keeps the changes and the undo history; only the callback is new.
  d->AenderungFesthalten();
  int neu = 0;
  // The empty field list is deliberate: had the mask been rebuilt from the arguments, the item
  // count below would be 0 instead of 2.
  DetailDesignOeffnen(Modul(kKunden), {}, [&neu] { ++neu; }, QString());
  EXPECT_EQ(DetailDesignInstanz(), d);
  EXPECT_TRUE(d->Geaendert());
  EXPECT_EQ(d->UndoAnzahl(), 1);
  EXPECT_EQ(d->ItemAnzahl(), 2);

  // Another module, answered "Nein": nothing changes.
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  // The pending change triggers the question, and the hook answers it with false. The module id
  // and the lock row must both still be the old ones, so the old lock may not be given up before
  // the user has agreed.
  DetailDesignOeffnen(Modul(QStringLiteral("artikel")), {}, nullptr, QString());
  EXPECT_EQ(d->Def().Id, kKunden);
  EXPECT_EQ(DesignSperren(kKunden), 1);
  ASSERT_FALSE(boxen.Liste.empty());
  EXPECT_EQ(boxen.Liste.back().Titel, QStringLiteral("Frage"));
  EXPECT_TRUE(boxen.Liste.back().Text.startsWith(QStringLiteral("Der Maskendesigner hat ungespeicherte Änderungen an \"")));

  // "Ja", then the lock dialog of a foreign lock is cancelled: nothing changes either.
  auto b = Sitzung();
  // The second client must hold the lock before the switch is tried, or the designer would simply
  // get it and no lock dialog would appear.
  ASSERT_TRUE(FremdeDesignSperre(*b, QStringLiteral("artikel")));
  // Clearing the hook takes the "Nein" away. That the lock dialog is then reached exactly once
  // shows the question was passed.
  ERPFrageAntwort = nullptr;
  int dialog = 0;
  ERPSperrDialog = [&dialog](const QString &, const QString &, const QStringList &, int) {
    ++dialog;
    return 0; // "Abbrechen"
  };
  DetailDesignOeffnen(Modul(QStringLiteral("artikel")), {}, nullptr, QString());
  EXPECT_EQ(dialog, 1);
  EXPECT_EQ(d->Def().Id, kKunden);
  // The designer still holds the customer lock after the cancelled dialog, so a switch has to
  // secure the new lock before it lets go of the old one.
  EXPECT_EQ(d->SperrModul(), kKunden);
  EXPECT_EQ(d->UndoAnzahl(), 1);
  FremdeDesignFreigabe(*b, QStringLiteral("artikel"));

  // Switching to a free module replaces lock and mask; the old lock is released.
  DetailDesignOeffnen(Modul(QStringLiteral("lieferanten")), {}, nullptr, QString());
  EXPECT_EQ(d->Def().Id, QStringLiteral("lieferanten"));
  EXPECT_EQ(DesignSperren(kKunden), 0);
  EXPECT_EQ(DesignSperren(QStringLiteral("lieferanten")), 1);
  EXPECT_EQ(d->UndoAnzahl(), 0);
  d->close();
  // The checks for the vanished window and the released lock come after a round of events, so that
  // closing work waiting in the event queue is done by then.
  QApplication::processEvents();
  EXPECT_EQ(DetailDesignInstanz(), nullptr);
  EXPECT_EQ(DesignSperren(QStringLiteral("lieferanten")), 0) << "closing releases the lock";
}

TEST_F(DesignerServer, ReadOnlyShowsTheHolderAndHoldsNoLock)
{
  TBoxen boxen;
  auto b = Sitzung();
  ASSERT_TRUE(FremdeDesignSperre(*b, kKunden));
  // Answer 1 of the lock dialog opens the mask read-only, where 0 in the case above cancels.
  ERPSperrDialog = [](const QString &, const QString &, const QStringList &, int) { return 1; };
  DetailDesignOeffnen(Modul(kKunden), Maske(), nullptr, QString());
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->NurLesen());
  // An empty lock module means the designer has nothing to release when it closes; the one row
  // counted after closing is therefore the second client's.
  EXPECT_TRUE(d->SperrModul().isEmpty());
  EXPECT_TRUE(d->windowTitle().endsWith(QStringLiteral("  (schreibgeschützt)"))) << d->windowTitle().toStdString();
  EXPECT_TRUE(d->Hinweis().startsWith(QStringLiteral("Schreibgeschützt: Zweite Person"))) << d->Hinweis().toStdString();
  DesignerBild(d, QStringLiteral("schreibgeschuetzt.png"));
  d->close();
  QApplication::processEvents();
  EXPECT_EQ(DesignSperren(kKunden), 1) << "the other user's lock stays";
  FremdeDesignFreigabe(*b, kKunden);
}

// Saves twice, the second time with activation, and checks the result in the database, in the
// client's design cache and in the window. Then it goes back to the first version.
TEST_F(DesignerServer, SavesChainVersionsAndActivationRunsInOrder)
{
  TBoxen boxen;
  QStringList reihe;
  DetailDesignOeffnen(Modul(kKunden), Maske(), nullptr, QString());
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  // The procedure name serves as a marker: it is looked for later in the stored texts, in the
  // reloaded design cache and in the version loaded back. It stands in both the script and the
  // mask event, so losing either one is noticed.
  d->SetSkript(QStringLiteral("procedure Pruefe(Sender: TObject);\r\nbegin\r\n  Form.Focus('name');\r\nend;\r\n"));
  QString ereignisse;
  EreignisSetzen(ereignisse, QStringLiteral("AfterOpen"), QStringLiteral("Pruefe"));
  d->SetMaskenEreignisse(ereignisse);
  const QString db = FServer->DatenbankPfad();

  d->btnSaveClick();
  const QString erste = d->EditDesignId();
  ASSERT_FALSE(erste.isEmpty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(d->Hinweis().startsWith(QStringLiteral("Als neue Version gespeichert (nicht aktiv).")));
  // The first version has no predecessor, so its second cell is empty and the row reads "1|".
  EXPECT_EQ(Sqlite(db, QStringLiteral("SELECT nummer, ifnull(basis_id, '') FROM kiv_designs WHERE modul = 'kunden' ORDER BY nummer")),
            QStringList{QStringLiteral("1|")});
  EXPECT_EQ(Sqlite(db, QStringLiteral("SELECT count(*) FROM kiv_design_state WHERE modul = 'kunden' AND aktiv_id IS NOT NULL")),
            QStringList{QStringLiteral("0")})
      << "a plain save activates nothing";

  // The second save continues from the first; activation, cache reload and callback in order.
  d->SetOnGespeichert([&] {
    // The callback writes down what it can see at the moment it runs. If it came before the
    // activation, the query would give no row or another id; if it came before the cache reload,
    // the last entry would be "cache alt". It is set after the plain save, so only the activating
    // save is recorded.
    reihe << QStringLiteral("callback");
    reihe << Sqlite(db, QStringLiteral("SELECT aktiv_id FROM kiv_design_state WHERE modul = 'kunden'"));
    reihe << (ERPDesign(kKunden).contains(QStringLiteral("Pruefe")) ? QStringLiteral("cache neu") : QStringLiteral("cache alt"));
  });
  // A real move before the change is recorded, so that the second version differs from the first.
  // first() needs at least one widget on the surface, which the two-field mask provides.
  TKivERPDesignSurface::SetControlBounds(d->Surface()->findChildren<QWidget *>().first(), QRectF(40, 80, 300, 24));
  d->AenderungFesthalten();
  d->btnSaveAktivClick();
  const QString zweite = d->EditDesignId();
  ASSERT_NE(zweite, erste);
  // basis_id links each version to the one it was edited from: row 2 must name the id of row 1.
  EXPECT_EQ(Sqlite(db, QStringLiteral("SELECT nummer, ifnull(basis_id, '') FROM kiv_designs WHERE modul = 'kunden' ORDER BY nummer")),
            (QStringList{QStringLiteral("1|"), QStringLiteral("2|") + erste}));
  EXPECT_EQ(reihe, (QStringList{QStringLiteral("callback"), zweite, QStringLiteral("cache neu")}));
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Version gespeichert und aktiviert - die Maske gilt jetzt für alle."));
  EXPECT_FALSE(d->Geaendert());

  // Every stored text is JSON without duplicate members.
  for (const QString &id : {erste, zweite}) {
    const QString text = DbWert(QStringLiteral("SELECT json FROM kiv_designs WHERE id = ?"), {id});
    EXPECT_EQ(PythonPruefen(text), QStringLiteral("ok 2")) << id.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Pruefe")));
  }

  // The version chooser's rows, and loading the first version keeps script and mask events.
  const auto zeilen = ERPDesignService()->ListeDesigns(kKunden);
  ASSERT_EQ(zeilen->Count(), 2);
  // The activated version is the second one saved and is expected at index 1, so the list runs
  // from oldest to newest.
  EXPECT_TRUE(TfrmDetailDesign::VersionZeilenText(*zeilen->GetItems(1)).endsWith(QStringLiteral("  [AKTIV]")));
  EXPECT_FALSE(TfrmDetailDesign::VersionZeilenText(*zeilen->GetItems(0)).contains(QStringLiteral("[AKTIV]")));
  // Records a change on purpose, so that the undo count of 0 and the cleared change flag after
  // loading prove a reset and not merely an untouched window.
  d->AenderungFesthalten();
  ASSERT_TRUE(d->VersionLaden(erste, QStringLiteral("v1")));
  EXPECT_EQ(d->EditDesignId(), erste);
  EXPECT_EQ(d->UndoAnzahl(), 0);
  EXPECT_FALSE(d->Geaendert());
  EXPECT_EQ(EreignisWert(d->MaskenEreignisse(), QStringLiteral("AfterOpen")), QStringLiteral("Pruefe"));
  EXPECT_TRUE(d->Skript().contains(QStringLiteral("Pruefe")));
  EXPECT_TRUE(d->windowTitle().endsWith(QStringLiteral("   [v1]")));
  // Questions are collected in this list too, so an empty list also shows that loading a version
  // over a pending change did not ask.
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(DesignerServer, TenantDefaultStandsBehindAnEmptyUserValue)
{
  ERPEinstellungenLaden();
  ERPStandardEinstellungSetzen(QStringLiteral("designer.dock.Team"), QStringLiteral("{\"format\":\"x\"}"));
  ERPEinstellungSetzen(QStringLiteral("designer.layouts"), QStringLiteral("Team"));
  // The user value exists but is empty. ReadLayout() must treat that as no value and fall back to
  // the tenant default set above, instead of returning an empty layout.
  ERPEinstellungSetzen(QStringLiteral("designer.dock.Team"), QString());
  TERPDockLayoutAblage a;
  QString json;
  // The leading blank is part of the check: the name is trimmed before the lookup.
  EXPECT_TRUE(a.ReadLayout(QStringLiteral(" Team"), json));
  EXPECT_EQ(json, QStringLiteral("{\"format\":\"x\"}"));
  EXPECT_EQ(a.LayoutNames(), QStringList{QStringLiteral("Team")});
  // Empties the layout list again, so that the name does not stay behind in the user's settings.
  ERPEinstellungSetzen(QStringLiteral("designer.layouts"), QString());
  ERPEinstellungenUebertragen();
}

// Follows one field through the whole round trip: its place in the customer mask, a drag in the
// designer, saving and activating, the mask again, and finally the server's answer to another
// client. The distance measured after the drag is the yardstick for all later checks.
TEST_F(DesignerServer, RoadFromTheCustomerMaskAndBack)
{
  TBoxen boxen;
  LayoutSpeichern(kKunden, Maske());
  // The design was just stored, so the cache is reloaded before the frame is built; otherwise the
  // frame could show an older mask.
  ERPDesignsNeuLaden();
  auto f = Frame();
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k001")));
  BildSichern(f.get(), QStringLiteral("strasse-1-maske.png"));
  // Looks the editor up anew on each call, because activating a design may replace the widgets.
  // The position is in frame coordinates, and (-1, -1) stands for a missing editor.
  const auto feldLage = [&f] {
    QWidget *e = f->Detail()->EditorControl(QStringLiteral("name"));
    return e ? e->mapTo(f.get(), QPoint(0, 0)) : QPoint(-1, -1);
  };
  const QPoint maskeVorher = feldLage();
  ASSERT_TRUE(f->DarfDesignen());
  f->OeffneDesigner();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(DesignSperren(kKunden), 1);
  d->resize(1200, 800);
  QApplication::processEvents();
  BildSichern(d, QStringLiteral("strasse-2-designer.png"));

  // Drag the first field by 40 x 30 through the view.
  QWidget *feld = nullptr;
  // The surface may have children that are no mask fields; ItemVon() gives null for those, hence
  // the test before Feld is read.
  for (QObject *c : d->Surface()->children())
    if (auto *w = qobject_cast<QWidget *>(c); w && d->ItemVon(w) && d->ItemVon(w)->Feld == QLatin1String("name"))
      feld = w;
  ASSERT_NE(feld, nullptr);
  const QRectF vorher = TKivERPDesignSurface::ControlBounds(feld);
  // Grid snapping would round the target to grid steps and blur the 40 x 30 distance; the smart
  // snap stays on and is covered by the tolerance below.
  d->Surface()->SetSnapToGrid(false);
  QWidget *vp = d->Scroll()->viewport();
  // Grabs the field 20 to the right of and 10 below its top left corner. Surface units are used
  // directly as viewport coordinates, which relies on the view being neither zoomed nor scrolled,
  // so the drag must come before the zoom step.
  const QPoint start = (vorher.topLeft() + QPointF(20, 10)).toPoint();
  QTest::mousePress(vp, Qt::LeftButton, {}, start);
  QTest::mouseMove(vp, start + QPoint(20, 15));
  QTest::mouseMove(vp, start + QPoint(40, 30));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, start + QPoint(40, 30));
  // The smart snap may pull the field a few units towards its neighbour's edges.
  const QPointF gezogen = TKivERPDesignSurface::ControlBounds(feld).topLeft() - vorher.topLeft();
  // Accepts 32 to 48 across and 22 to 38 down. The later checks use the distance really reached,
  // not 40 and 30.
  EXPECT_NEAR(gezogen.x(), 40, 8);
  EXPECT_NEAR(gezogen.y(), 30, 8);
  EXPECT_TRUE(d->Geaendert());
  EXPECT_EQ(d->UndoAnzahl(), 1);
  BildSichern(d, QStringLiteral("strasse-3-gezogen.png"));
  // Undo and redo must cancel out, since the dragged position is what gets saved below.
  d->btnUndoClick();
  EXPECT_EQ(d->RedoAnzahl(), 1);
  d->btnRedoClick();
  EXPECT_EQ(d->UndoAnzahl(), 1);

  // Saving happens at 200 %, yet the stored coordinates are compared without any factor, so the
  // zoom must not find its way into the design.
  d->ZoomBox()->setCurrentText(QStringLiteral("200 %"));
  EXPECT_DOUBLE_EQ(d->Zoom(), 2.0);
  BildSichern(d, QStringLiteral("strasse-4-zoom-200.png"));

  const QString zaehlen = QStringLiteral("SELECT count(*) FROM kiv_designs WHERE modul = 'kunden'");
  // Storing the starting layout may already have created versions, so the checks count from here:
  // with 1 present, Ctrl+S must give 2 rows and Ctrl+Shift+S must activate number 3.
  const int vorhanden = Sqlite(FServer->DatenbankPfad(), zaehlen).value(0).toInt();
  // Qt matches window shortcuts against the active window, so the designer is activated before the
  // keys are sent.
  d->activateWindow();
  QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Sqlite(FServer->DatenbankPfad(), zaehlen), QStringList{QString::number(vorhanden + 1)});
  // If no version is active, value(0) is an empty string, which differs from the new id as well.
  EXPECT_EQ(Sqlite(FServer->DatenbankPfad(), QStringLiteral("SELECT ifnull(aktiv_id, '') FROM kiv_design_state WHERE modul = 'kunden'"))
                .value(0) == d->EditDesignId(),
            false)
      << "Ctrl+S leaves the new version inactive";
  EXPECT_TRUE(d->Hinweis().startsWith(QStringLiteral("Als neue Version gespeichert"))) << d->Hinweis().toStdString();
  BildSichern(d, QStringLiteral("strasse-5-gespeichert.png"));
  QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Sqlite(FServer->DatenbankPfad(),
                   QStringLiteral("SELECT d.nummer FROM kiv_design_state s JOIN kiv_designs d ON d.id = s.aktiv_id WHERE s.modul = 'kunden'")),
            QStringList{QString::number(vorhanden + 2)});
  BildSichern(d, QStringLiteral("strasse-6-aktiviert.png"));
  // Read before closing, because the window is gone afterwards while the offset is still needed to
  // convert the coordinates.
  const QPointF versatz = d->ContentOffset();
  d->close();
  QApplication::processEvents();
  EXPECT_EQ(DetailDesignInstanz(), nullptr);
  EXPECT_EQ(DesignSperren(kKunden), 0);

  // The module frame shows the moved field.
  QApplication::processEvents();
  BildSichern(f.get(), QStringLiteral("strasse-7-maske-neu.png"));
  const QPoint maskeNachher = feldLage();
  // Comparing two positions in the same frame cancels margins and headers out, leaving only the
  // shift. The tolerance of 1 covers rounding to whole pixels.
  EXPECT_NEAR(maskeNachher.x() - maskeVorher.x(), gezogen.x(), 1) << "the module frame shows the moved field";
  EXPECT_NEAR(maskeNachher.y() - maskeVorher.y(), gezogen.y(), 1);
  const TERPFieldLayoutArray aktiv = FelderAusJson(ERPDesign(kKunden));
  const TERPFieldLayout *name = nullptr;
  // The pointer refers into aktiv, which must therefore stay alive and unchanged until the last
  // use of name.
  for (const TERPFieldLayout &l : aktiv)
    if (l.Feld == QLatin1String("name"))
      name = &l;
  ASSERT_NE(name, nullptr);
  // Stored coordinates are relative to the content and not to the surface: a field at surface x
  // 50, dragged by 40 with an offset of 20, is stored with X = 70.
  EXPECT_FLOAT_EQ(name->X, float(vorher.x() + gezogen.x() - versatz.x()));
  EXPECT_FLOAT_EQ(name->Y, float(vorher.y() + gezogen.y() - versatz.y()));

  // A second client after sign-in gets the moved field from the server.
  auto zweiter = Sitzung(FServer->AdminLogin());
  // Asks the service directly through a separate session, so this client's design cache cannot
  // supply the answer.
  const QString text = zweiter->Text(QStringLiteral("DesignService"), QStringLiteral("GetDesign"), {{QStringLiteral("AModulId"), kKunden}});
  const TERPFieldLayoutArray dort = FelderAusJson(text);
  bool gefunden = false;
  for (const TERPFieldLayout &l : dort)
    if (l.Feld == QLatin1String("name")) {
      gefunden = true;
      EXPECT_FLOAT_EQ(l.X, name->X);
      EXPECT_FLOAT_EQ(l.Y, name->Y);
    }
  EXPECT_TRUE(gefunden);
  EXPECT_EQ(PythonPruefen(text).left(2), QStringLiteral("ok"));
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

} // namespace
