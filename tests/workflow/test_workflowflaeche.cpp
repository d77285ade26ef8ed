// The workflow canvas: zoom and view fitting, the free place for a new node, geometry and the
// three hit tests, the gestures (move with snap, connect, pan), the direct and deferred events,
// and a picture of a small graph.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "common/kivMausSicherung.h"
#include "common/kivTestPrint.h"
#include "workflow/kivERP.Workflow.h"

namespace {

TKivERPWfKnoten FlaecheTestKnoten(const QString &AId, const QString &ATyp, int AX, int AY,
                                  const QStringList &AAusgaenge = {QString()}, QRgb AFarbe = 0)
{
  TKivERPWfKnoten k;
  k.Id = AId;
  k.Typ = ATyp;
  k.Titel = AId.toUpper();
  k.Untertitel = ATyp;
  k.X = AX;
  k.Y = AY;
  k.Farbe = AFarbe;
  k.Ausgaenge = AAusgaenge;
  return k;
}

} // namespace

struct TWorkflowFlaecheFixture : ::testing::Test {
  kivTest::TMausSicherung Maus;
  TKivERPWorkflowFlaeche F;
  QStringList Ereignisse;

  void SetUp() override
  {
    F.resize(800, 500);
    // start s, condition b with "ja"/"nein", end e, refuse a.
    F.SetKnoten({FlaecheTestKnoten("s", "start", 60, 120, {QString()}, 0xFF2E7D32),
                 FlaecheTestKnoten("b", "bedingung", 300, 120, {"ja", "nein"}, 0xFF1565C0),
                 FlaecheTestKnoten("e", "ende", 540, 40, {QString()}, 0xFF455A64),
                 FlaecheTestKnoten("a", "ablehnen", 540, 240, {QString()}, 0xFFC62828)});
    F.SetKanten({{"s", "b", ""}, {"b", "e", "ja"}, {"b", "a", "nein"}});
    F.OnKnotenGewaehlt = [this](QObject *, const QString &AId) { Ereignisse << "gewaehlt:" + AId; };
    F.OnKanteGewaehlt = [this](QObject *, const QString &V, const QString &N, const QString &A) {
      Ereignisse << "kante:" + V + ">" + N + ":" + A;
    };
    F.OnKnotenDoppelklick = [this](QObject *, const QString &AId) { Ereignisse << "doppel:" + AId; };
    F.OnKanteErzeugt = [this](QObject *, const QString &V, const QString &N, const QString &A) {
      Ereignisse << "neu:" + V + ">" + N + ":" + A;
    };
    F.OnKnotenVerschoben = [this](QObject *, const QString &AId, int X, int Y) {
      Ereignisse << QStringLiteral("verschoben:%1:%2:%3").arg(AId).arg(X).arg(Y);
    };
    F.OnLoeschen = [this](QObject *) { Ereignisse << "loeschen"; };
    F.OnKontextmenue = [this](QObject *, const QString &AId, const QPointF &) { Ereignisse << "menue:" + AId; };
  }

  QPoint Mitte(int AIndex) const { return F.KnotenRect(AIndex).center().toPoint(); }
  QPoint Port(int AIndex, int AAusgang) const { return F.AusgangsPort(AIndex, AAusgang).toPoint(); }
  // Press, two moves, release; the deferred events are still queued afterwards.
  void Ziehen(const QPoint &AVon, const QPoint &ANach)
  {
    QTest::mousePress(&F, Qt::LeftButton, {}, AVon);
    QTest::mouseMove(&F, (AVon + ANach) / 2);
    QTest::mouseMove(&F, ANach);
    QTest::mouseRelease(&F, Qt::LeftButton, {}, ANach);
  }
  QStringList Abholen()
  {
    QCoreApplication::processEvents();
    QStringList e = Ereignisse;
    Ereignisse.clear();
    return e;
  }
};

TEST_F(TWorkflowFlaecheFixture, ZoomKlemmtUndAlleSichtbar)
{
  struct Fall {
    qreal Setzen, Erwartet;
  };
  for (const Fall f : {Fall{3, 2}, Fall{0.1, 0.5}, Fall{1.25, 1.25}, Fall{2, 2}, Fall{0.5, 0.5}}) {
    F.SetZoom(f.Setzen);
    EXPECT_DOUBLE_EQ(F.Zoom(), f.Erwartet) << f.Setzen;
  }
  F.SetZoom(std::numeric_limits<qreal>::quiet_NaN());
  EXPECT_DOUBLE_EQ(F.Zoom(), 0.5);

  // One node in 800 by 500: (760/190 = 4, 460/58) would be 4, the fit stops at 1.5.
  F.SetKnoten({FlaecheTestKnoten("x", "notiz", 100, 200)});
  F.AlleSichtbar();
  EXPECT_DOUBLE_EQ(F.Zoom(), 1.5);
  EXPECT_EQ(F.Scroll(), QPointF(100 * 1.5 - 20, 200 * 1.5 - 20));
  EXPECT_EQ(F.KnotenRect(0).topLeft(), QPointF(20, 20));

  // A wide graph goes down to 0.5, not below.
  F.SetKnoten({FlaecheTestKnoten("x", "notiz", 0, 0), FlaecheTestKnoten("y", "notiz", 5000, 0)});
  F.AlleSichtbar();
  EXPECT_DOUBLE_EQ(F.Zoom(), 0.5);
  F.SetKnoten({FlaecheTestKnoten("x", "notiz", 0, 0), FlaecheTestKnoten("y", "notiz", 400, 300)});
  F.AlleSichtbar();
  EXPECT_DOUBLE_EQ(F.Zoom(), std::min(760.0 / 590, 460.0 / 358));

  F.Leeren();
  F.SetScroll(QPointF(33, 44));
  F.AlleSichtbar();
  EXPECT_DOUBLE_EQ(F.Zoom(), 1);
  EXPECT_EQ(F.Scroll(), QPointF(0, 0));
}

TEST_F(TWorkflowFlaecheFixture, FreiePosition)
{
  int x = 0, y = 0;
  F.SetKnoten({FlaecheTestKnoten("s", "start", 60, 120), FlaecheTestKnoten("n", "notiz", 300, 120)});
  F.Auswaehlen("S");
  EXPECT_TRUE(F.FreiePosition(x, y));
  EXPECT_EQ(QPoint(x, y), QPoint(300, 208));
  // Without a (valid) selection the last node is the reference.
  F.Auswaehlen("gibtsnicht");
  F.FreiePosition(x, y);
  EXPECT_EQ(QPoint(x, y), QPoint(540, 120));
  // Each node in the way pushes the place 88 units further down.
  F.SetKnoten({FlaecheTestKnoten("s", "start", 0, 0), FlaecheTestKnoten("n1", "notiz", 200, 30),
               FlaecheTestKnoten("n2", "notiz", 300, 100)});
  F.Auswaehlen("s");
  F.FreiePosition(x, y);
  EXPECT_EQ(QPoint(x, y), QPoint(240, 176));
  F.Leeren();
  EXPECT_TRUE(F.FreiePosition(x, y));
  EXPECT_EQ(QPoint(x, y), QPoint(60, 120));
}

TEST_F(TWorkflowFlaecheFixture, GeometrieUndTreffer)
{
  F.SetZoom(1.5);
  F.SetScroll(QPointF(30, -10));
  EXPECT_EQ(F.KnotenRect(1), QRectF(QPointF(300 * 1.5 - 30, 120 * 1.5 + 10), QPointF(490 * 1.5 - 30, 178 * 1.5 + 10)));
  const QRectF r = F.KnotenRect(1);
  EXPECT_EQ(F.EingangsPort(1), QPointF(r.left(), r.center().y()));
  EXPECT_EQ(F.AusgangsPort(1, 0), QPointF(r.right(), r.top() + r.height() / 3));
  EXPECT_EQ(F.AusgangsPort(1, 1), QPointF(r.right(), r.top() + r.height() * 2 / 3));
  EXPECT_EQ(F.AusgangsPort(0, 0), QPointF(F.KnotenRect(0).right(), F.KnotenRect(0).center().y()));

  // Topmost node wins; ports take 10 pixels either way; ports of "ende" take part too.
  F.SetZoom(1);
  F.SetScroll(QPointF(0, 0));
  EXPECT_EQ(F.KnotenBei(QPointF(310, 130)), 1);
  EXPECT_EQ(F.KnotenBei(QPointF(10, 10)), -1);
  QString ausgang;
  EXPECT_EQ(F.AusgangBei(F.AusgangsPort(1, 1) + QPointF(10, 10), ausgang), 1);
  EXPECT_EQ(ausgang, "nein");
  // Ports are tried in port order: between two ports the upper one wins.
  EXPECT_EQ(F.AusgangBei(F.AusgangsPort(1, 1) + QPointF(0, -10), ausgang), 1);
  EXPECT_EQ(ausgang, "ja");
  EXPECT_EQ(F.AusgangBei(F.AusgangsPort(1, 1) + QPointF(10.5, 0), ausgang), -1);
  EXPECT_EQ(F.AusgangBei(F.AusgangsPort(2, 0), ausgang), 2);
  EXPECT_EQ(ausgang, "");

  // Edge hit: first and last sample are the ports; 6 pixels either way.
  EXPECT_EQ(F.KanteBei(F.EingangsPort(2) + QPointF(-1, 6)), 1);
  EXPECT_EQ(F.KanteBei(F.EingangsPort(2) + QPointF(-1, 7)), -1);
  EXPECT_EQ(F.KanteBei(F.EingangsPort(3)), 2);

  // An output name that the source lacks leaves through the first output (last match otherwise,
  // ignoring case); an edge to a missing node is neither drawn nor hit.
  F.SetKanten({{"b", "a", "vielleicht"}, {"b", "weg", ""}, {"b", "e", "NEIN"}});
  EXPECT_EQ(F.KantenAusgang(F.Kanten()[0], 1), 0);
  EXPECT_EQ(F.KantenAusgang(F.Kanten()[2], 1), 1);
  EXPECT_EQ(F.KanteBei(F.AusgangsPort(1, 0) + QPointF(1, 0)), 0);
  EXPECT_EQ(F.KanteBei(F.AusgangsPort(1, 1) + QPointF(1, 0)), 2);
  F.SetKanten({{"b", "weg", ""}});
  EXPECT_EQ(F.KanteBei(F.AusgangsPort(1, 0) + QPointF(1, 0)), -1);
  // Selections stay only as far as they remain valid.
  F.Auswaehlen("a");
  F.SetKnoten({F.Knoten()[0], F.Knoten()[1]});
  EXPECT_EQ(F.Auswahl(), "");
}

TEST_F(TWorkflowFlaecheFixture, VerschiebenRastetEinUndKleineZuegeMeldenNichts)
{
  // A move of less than one unit is no move.
  const QPoint m = Mitte(1);
  QTest::mousePress(&F, Qt::LeftButton, {}, m);
  EXPECT_EQ(F.Drag(), TKivERPWfDrag::dkKnoten);
  EXPECT_EQ(Ereignisse, QStringList{"gewaehlt:b"});
  Ereignisse.clear();
  F.SetZoom(2); // half a pixel at zoom 2 is a quarter unit
  QTest::mouseMove(&F, m + QPoint(1, 1));
  QTest::mouseRelease(&F, Qt::LeftButton, {}, m + QPoint(1, 1));
  EXPECT_TRUE(Abholen().isEmpty());
  EXPECT_EQ(F.Knoten()[1].X, 300);
  EXPECT_EQ(F.Drag(), TKivERPWfDrag::dkKeins);

  // Snap to 10 units with halves to even: 300 + 15 = 315 -> 320, 120 + 25 = 145 -> 140.
  F.SetZoom(1);
  Ziehen(Mitte(1), Mitte(1) + QPoint(15, 25));
  EXPECT_EQ(F.Knoten()[1].X, 320);
  EXPECT_EQ(F.Knoten()[1].Y, 140);
  // The event waits for the event loop.
  EXPECT_EQ(Ereignisse, QStringList{"gewaehlt:b"});
  EXPECT_EQ(Abholen(), (QStringList{"gewaehlt:b", "verschoben:b:320:140"}));
  Ziehen(Mitte(1), Mitte(1) + QPoint(-33, 7));
  EXPECT_EQ(F.Knoten()[1].X % 10, 0);
  EXPECT_EQ(F.Knoten()[1].X, 290);
  EXPECT_EQ(F.Knoten()[1].Y, 150);
}

TEST_F(TWorkflowFlaecheFixture, VerbindenNurAufGueltigeZiele)
{
  // "ablehnen" has no visible port, but a drag from it connects.
  Ziehen(Port(3, 0), Mitte(1));
  EXPECT_EQ(F.Drag(), TKivERPWfDrag::dkKeins);
  EXPECT_EQ(F.ZielIndex(), -1);
  EXPECT_TRUE(Ereignisse.isEmpty());
  EXPECT_EQ(Abholen(), QStringList{"neu:a>b:"});
  // The canvas never adds the edge itself.
  EXPECT_EQ(F.Kanten().size(), 3);

  // From a named output; the connection starts at the port.
  QTest::mousePress(&F, Qt::LeftButton, {}, Port(1, 1) + QPoint(4, 3));
  EXPECT_EQ(F.Drag(), TKivERPWfDrag::dkVerbinden);
  QTest::mouseMove(&F, Mitte(3));
  EXPECT_EQ(F.ZielIndex(), 3);
  QTest::mouseRelease(&F, Qt::LeftButton, {}, Mitte(3));
  EXPECT_EQ(Abholen(), QStringList{"neu:b>a:nein"});

  // Releasing over the source, over a start node or over empty space raises nothing.
  for (const QPoint ziel : {Mitte(1), Mitte(0), QPoint(700, 480)}) {
    Ziehen(Port(1, 0), ziel);
    EXPECT_TRUE(Abholen().isEmpty()) << ziel.x() << "," << ziel.y();
  }

  // From "ende" the press lands on the node: it moves instead.
  Ziehen(Port(2, 0) - QPoint(3, 0), Port(2, 0) + QPoint(40, 40));
  EXPECT_EQ(Abholen(), (QStringList{"gewaehlt:e", "verschoben:e:580:80"}));
}

TEST_F(TWorkflowFlaecheFixture, KlicksAufKanteLeereFlaecheUndRechtsklick)
{
  // An edge click selects the edge, clears the node selection and reports at once.
  F.Auswaehlen("b");
  const QPointF aufKante = (F.AusgangsPort(0, 0) + F.EingangsPort(1)) / 2;
  QTest::mouseClick(&F, Qt::LeftButton, {}, aufKante.toPoint());
  EXPECT_EQ(F.KanteAuswahl(), 0);
  EXPECT_EQ(F.Auswahl(), "");
  EXPECT_EQ(Ereignisse, QStringList{"kante:s>b:"});
  Ereignisse.clear();

  // Right-click on space keeps the selection and raises the menu later with an empty id.
  QTest::mouseClick(&F, Qt::RightButton, {}, QPoint(700, 480));
  EXPECT_EQ(F.KanteAuswahl(), 0);
  EXPECT_TRUE(Ereignisse.isEmpty());
  EXPECT_EQ(Abholen(), QStringList{"menue:"});
  // On a node it selects the node first (directly), then the menu.
  QTest::mouseClick(&F, Qt::RightButton, {}, Mitte(3));
  EXPECT_EQ(F.Auswahl(), "a");
  EXPECT_EQ(F.KanteAuswahl(), -1);
  EXPECT_EQ(Abholen(), (QStringList{"gewaehlt:a", "menue:a"}));

  // Delete while something is selected.
  QTest::keyClick(&F, Qt::Key_Delete);
  EXPECT_EQ(Ereignisse, QStringList{"loeschen"});
  Ereignisse.clear();

  // A left click on space pans and clears the selection once.
  Ziehen(QPoint(700, 480), QPoint(650, 460));
  EXPECT_EQ(F.Scroll(), QPointF(50, 20));
  EXPECT_EQ(F.Auswahl(), "");
  EXPECT_EQ(Abholen(), QStringList{"gewaehlt:"});
  QTest::keyClick(&F, Qt::Key_Delete);
  QTest::mouseClick(&F, Qt::LeftButton, {}, QPoint(700, 480));
  EXPECT_TRUE(Abholen().isEmpty());
}

TEST_F(TWorkflowFlaecheFixture, DoppelklickUndRadUndHandlerDieDieArraysErsetzen)
{
  // The double click reaches its handler later and starts no gesture.
  QMouseEvent doppel(QEvent::MouseButtonDblClick, QPointF(Mitte(1)), F.mapToGlobal(QPointF(Mitte(1))), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&F, &doppel);
  EXPECT_EQ(F.Drag(), TKivERPWfDrag::dkKeins);
  EXPECT_TRUE(Ereignisse.isEmpty());
  EXPECT_EQ(Abholen(), QStringList{"doppel:b"});

  // Handlers of deferred events may replace both arrays: they run after the mouse handler.
  int laeufe = 0;
  F.OnKanteErzeugt = [this, &laeufe](QObject *, const QString &V, const QString &N, const QString &A) {
    ++laeufe;
    QVector<TKivERPWfKante> k = F.Kanten();
    k << TKivERPWfKante{V, N, A};
    F.SetKnoten({F.Knoten()[0], F.Knoten()[1], F.Knoten()[3]});
    F.SetKanten(k);
  };
  F.OnKnotenVerschoben = [this, &laeufe](QObject *, const QString &, int, int) {
    ++laeufe;
    F.Leeren();
  };
  Ziehen(Port(1, 0), Mitte(3));
  EXPECT_EQ(laeufe, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(laeufe, 1);
  EXPECT_EQ(F.Knoten().size(), 3);
  EXPECT_EQ(F.Kanten().last(), (TKivERPWfKante{"b", "a", "ja"}));
  Ziehen(Mitte(2), Mitte(2) + QPoint(30, 30));
  QCoreApplication::processEvents();
  EXPECT_EQ(laeufe, 2);
  EXPECT_TRUE(F.Knoten().isEmpty());
  // Moves over the emptied canvas do nothing harmful.
  QTest::mouseMove(&F, QPoint(100, 100));

  // Wheel: Ctrl zooms through the clamp, Shift scrolls sideways, plain scrolls down.
  F.SetScroll(QPointF(0, 0));
  F.SetZoom(1);
  const auto rad = [this](int ADelta, Qt::KeyboardModifiers AMod) {
    QWheelEvent e(QPointF(100, 100), F.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, ADelta), Qt::NoButton, AMod,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&F, &e);
    EXPECT_TRUE(e.isAccepted());
  };
  rad(120, Qt::ControlModifier);
  EXPECT_NEAR(F.Zoom(), 1.1, 1e-6);
  rad(-120, Qt::ControlModifier);
  EXPECT_NEAR(F.Zoom(), 1.0, 1e-6);
  for (int i = 0; i < 12; ++i)
    rad(120, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(F.Zoom(), 2);
  rad(-120, Qt::ShiftModifier);
  EXPECT_EQ(F.Scroll(), QPointF(60, 0));
  rad(120, Qt::NoModifier);
  EXPECT_EQ(F.Scroll(), QPointF(60, -60));
}

TEST_F(TWorkflowFlaecheFixture, BildEinesKleinenGraphen)
{
  QVector<TKivERPWfKnoten> k = F.Knoten();
  k[3].Fehler = true;
  k[0].Untertitel = "Datensatz angelegt";
  F.SetKnoten(k);
  F.Auswaehlen("b");
  F.SetZoom(1);
  const QImage bild = F.grab().toImage();
  const QString ordner = QString::fromUtf8(KIV_WORKFLOW_ARTEFACTS_DIR);
  QDir().mkpath(ordner);
  EXPECT_TRUE(bild.save(ordner + "/workflow_flaeche.png"));

  const TKivERPThemePalette p = F.Palette();
  const qreal dpr = bild.devicePixelRatio();
  const auto farbe = [&](const QPointF &APunkt) { return bild.pixel((APunkt * dpr).toPoint()) | 0xFF000000u; };
  // The strip in the node's colour, the selected node's border in the accent, the background.
  EXPECT_EQ(farbe(F.KnotenRect(1).topLeft() + QPointF(3, 15)), 0xFF1565C0u);
  EXPECT_EQ(farbe(QPointF(F.KnotenRect(1).center().x(), F.KnotenRect(1).top() + 0.2)), p.Akzent | 0xFF000000u);
  // The straight edge from the start node is drawn (an edge without height is still in view).
  // (1.6 pixels wide, so its middle row is mostly, not fully, the edge colour).
  EXPECT_LT(qRed(farbe((F.AusgangsPort(0, 0) + F.EingangsPort(1)) / 2)), (qRed(p.Inhalt) + qRed(p.TextGedaempft)) / 2);
  // The input port is a white disc on the left edge.
  EXPECT_EQ(farbe(F.EingangsPort(1)), p.Inhalt | 0xFF000000u);
  EXPECT_EQ(farbe(F.KnotenRect(3).center() + QPointF(0, F.KnotenRect(3).height() / 2 - 0.5)), 0xFFD32F2Fu);
  EXPECT_EQ(farbe(QPointF(795, 5)), p.Inhalt | 0xFF000000u);

  // At zoom 2 the strip is wider than the corner's radius.
  F.SetZoom(2);
  F.SetScroll(QPointF(200, 100));
  const QImage gross = F.grab().toImage();
  EXPECT_TRUE(gross.save(ordner + "/workflow_flaeche_zoom2.png"));
  const auto farbe2 = [&](const QPointF &APunkt) { return gross.pixel((APunkt * dpr).toPoint()) | 0xFF000000u; };
  EXPECT_EQ(farbe2(F.KnotenRect(1).topLeft() + QPointF(12, 30)), 0xFF1565C0u);
  EXPECT_EQ(farbe2(F.KnotenRect(1).topLeft() + QPointF(16, 30)), ERPFarbeMischen(p.Inhalt, p.Sekundaer, 0.6f) | 0xFF000000u);

  // An empty canvas shows its hint; nothing is drawn outside the control.
  F.Leeren();
  const QImage leer = F.grab().toImage();
  EXPECT_TRUE(leer.save(ordner + "/workflow_flaeche_leer.png"));
  bool textPixel = false;
  for (int x = 0; x < leer.width() && !textPixel; ++x)
    textPixel = (leer.pixel(x, leer.height() / 2) | 0xFF000000u) != (p.Inhalt | 0xFF000000u);
  EXPECT_TRUE(textPixel);
}

// The texts of a card and its output names never run under each other: a long title or subtitle
// ends before the widest output name, each text stays in its room and a text cut for it shows
// "…"; an edge's output name gets the room it needs up to a limit. At every zoom step.
TEST_F(TWorkflowFlaecheFixture, BeschriftungenUeberlappenNichtUndSindGanzOderGekuerzt)
{
  TKivERPWfKnoten lang = FlaecheTestKnoten("f", "freigabe", 300, 120, {"genehmigt", "abgelehnt", "zurückgestellt"});
  lang.Titel = "Freigabe durch die Geschäftsführung";
  lang.Untertitel = "Betrag über 10.000 EUR oder neuer Lieferant";
  TKivERPWfKnoten viele = FlaecheTestKnoten("v", "verzweigung", 60, 300, {"eins", "zwei", "drei", "vier"});
  viele.Untertitel = "Verzweigung nach Kundengruppe und Land";
  F.SetKnoten({FlaecheTestKnoten("s", "start", 60, 120), lang, viele,
               FlaecheTestKnoten("e", "ende", 620, 40), FlaecheTestKnoten("a", "ablehnen", 620, 240)});
  F.SetKanten({{"s", "f", ""}, {"f", "e", "genehmigt"}, {"f", "a", "zurückgestellt"}, {"v", "e", "Sonderfreigabe durch den Vorstand"}});
  F.resize(1800, 1100);
  for (const qreal zoom : {0.5, 0.75, 1.0, 1.5, 2.0}) {
    SCOPED_TRACE(zoom);
    F.SetZoom(zoom);
    F.SetScroll(QPointF(0, 0));
    const QImage bild = F.grab().toImage();
    if (zoom == 1.0)
      bild.save(QString::fromUtf8(KIV_WORKFLOW_ARTEFACTS_DIR) + "/workflow_flaeche_beschriftungen.png");
    const QVector<TKivERPWfText> &texte = F.GezeichneteTexte();
    ASSERT_GE(texte.size(), 15);  // titles, subtitles, 7 output names, 4 edge names
    bool kanteGanz = false;
    for (int i = 0; i < texte.size(); ++i) {
      const TKivERPWfText &t = texte[i];
      // In its room, whole or cut with "…" from the front of the text.
      EXPECT_LE(t.Flaeche.left(), t.Flaeche.right());
      EXPECT_GE(t.Flaeche.left(), t.Box.left() - 0.5) << t.Text.toStdString();
      EXPECT_LE(t.Flaeche.right(), t.Box.right() + 0.5) << t.Text.toStdString();
      if (t.Gezeigt != t.Text) {
        ASSERT_TRUE(t.Gezeigt.endsWith(QChar(0x2026))) << t.Gezeigt.toStdString();
        EXPECT_TRUE(t.Text.startsWith(t.Gezeigt.chopped(1).trimmed())) << t.Gezeigt.toStdString();
      }
      if (t.Knoten < 0 && t.Text == "genehmigt")
        kanteGanz = t.Gezeigt == t.Text;
      // No two texts of one card share a pixel.
      for (int j = i + 1; j < texte.size(); ++j)
        if (t.Knoten >= 0 && texte[j].Knoten == t.Knoten)
          EXPECT_FALSE(t.Flaeche.adjusted(0.5, 0.5, -0.5, -0.5).intersects(texte[j].Flaeche))
              << "\"" << t.Gezeigt.toStdString() << "\" over \"" << texte[j].Gezeigt.toStdString() << "\"";
    }
    EXPECT_TRUE(kanteGanz || zoom < 1) << "the edge's name \"genehmigt\" is shown whole";
  }
}

TEST_F(TWorkflowFlaecheFixture, KantenendenOhneGrossKleinBeimErstenKnoten)
{
  // Ends are found ignoring case (also beyond ASCII); of two ids that differ only in case, the
  // first node is the end, for the hit test and for the picture alike.
  F.SetKnoten({FlaecheTestKnoten("x", "notiz", 60, 120), FlaecheTestKnoten(QStringLiteral("Äpfel"), "notiz", 300, 120),
               FlaecheTestKnoten(QStringLiteral("äpfel"), "notiz", 300, 300)});
  F.SetKanten({{"X", QStringLiteral("äPFEL"), ""}});
  const QPointF mitte = (F.AusgangsPort(0, 0) + F.EingangsPort(1)) / 2;
  EXPECT_EQ(F.KanteBei(mitte), 0);
  EXPECT_EQ(F.KanteBei(F.EingangsPort(2) - QPointF(8, 0)), -1);
  const QImage bild = F.grab().toImage();
  const QRgb grund = F.Palette().Inhalt | 0xFF000000u;
  EXPECT_NE(bild.pixel(mitte.toPoint()) | 0xFF000000u, grund);
  // Nothing runs towards the second node's input.
  EXPECT_EQ(bild.pixel((F.EingangsPort(2) - QPointF(20, 0)).toPoint()) | 0xFF000000u, grund);
}

namespace {

// The largest difference of a colour channel between two pictures within a rectangle.
int FlaecheTestAbweichung(const QImage &A, const QImage &B, const QRect &ABereich)
{
  int m = 0;
  for (int y = ABereich.top(); y <= ABereich.bottom(); ++y)
    for (int x = ABereich.left(); x <= ABereich.right(); ++x) {
      const QRgb p = A.pixel(x, y), q = B.pixel(x, y);
      m = std::max({m, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return m;
}

// AZeilen rows of three nodes, the first two joined by a short level edge, the second joined to
// the next row's third by a labelled edge that runs down.
void FlaecheTestZeilen(TKivERPWorkflowFlaeche &AF, int AZeilen)
{
  QVector<TKivERPWfKnoten> k;
  QVector<TKivERPWfKante> e;
  for (int r = 0; r < AZeilen; ++r) {
    k << FlaecheTestKnoten(QStringLiteral("a%1").arg(r), "notiz", 60, 40 + 140 * r)
      << FlaecheTestKnoten(QStringLiteral("b%1").arg(r), "notiz", 300, 40 + 140 * r)
      << FlaecheTestKnoten(QStringLiteral("c%1").arg(r), "notiz", 540, 40 + 140 * r);
    e << TKivERPWfKante{QStringLiteral("a%1").arg(r), QStringLiteral("b%1").arg(r), QString()};
    if (r + 1 < AZeilen)
      e << TKivERPWfKante{QStringLiteral("b%1").arg(r), QStringLiteral("c%1").arg(r + 1), QStringLiteral("weiter")};
  }
  AF.SetKnoten(k);
  AF.SetKanten(e);
}

} // namespace

TEST_F(TWorkflowFlaecheFixture, KantenGleicherFormWieEinzelnGezeichnet)
{
  // Edges of the same shape (here: every row's) look as an edge drawn alone does: exactly where
  // they lie on whole pixels; elsewhere within a sixteenth of a pixel's shift, which changes a
  // border pixel's cover by at most a sixteenth (16 of 255).
  struct Fall {
    qreal Zoom;
    QPointF Scroll;
    int Toleranz;
  };
  for (const Fall fall : {Fall{1, QPointF(0, 0), 1}, Fall{0.85, QPointF(0.3, 0.55), 16}}) {
    SCOPED_TRACE(fall.Zoom);
    TKivERPWorkflowFlaeche alle, einzeln;
    for (TKivERPWorkflowFlaeche *f : {&alle, &einzeln}) {
      f->resize(800, 500);
      f->SetZoom(fall.Zoom);
      f->SetScroll(fall.Scroll);
    }
    FlaecheTestZeilen(alle, 3);
    const QImage bild = alle.grab().toImage();

    // The level edge of the first row, between the ports (which cover its ends).
    FlaecheTestZeilen(einzeln, 1);
    const QImage eins = einzeln.grab().toImage();
    const QPointF von = alle.AusgangsPort(0, 0), nach = alle.EingangsPort(1);
    const QRect waagrecht(QPoint(int(von.x()) + 9, int(von.y()) - 6), QPoint(int(nach.x()) - 10, int(von.y()) + 6));
    ASSERT_GT(waagrecht.width(), 10);
    EXPECT_LE(FlaecheTestAbweichung(bild, eins, waagrecht), fall.Toleranz);
    // (The edge is there: its middle differs from the background.)
    EXPECT_NE(bild.pixel(((von + nach) / 2).toPoint()) | 0xFF000000u, alle.Palette().Inhalt | 0xFF000000u);

    // The edge down from the first row to the second, with its label, between the two rows.
    einzeln.SetKnoten({alle.Knoten()[1], alle.Knoten()[5]});
    einzeln.SetKanten({alle.Kanten()[1]});
    const QImage runter = einzeln.grab().toImage();
    const QRect zwischen(QPoint(0, int(alle.KnotenRect(0).bottom()) + 5), QPoint(799, int(alle.KnotenRect(3).top()) - 3));
    EXPECT_LE(FlaecheTestAbweichung(bild, runter, zwischen), fall.Toleranz);
    EXPECT_NE(FlaecheTestAbweichung(runter, eins, zwischen), 0);
  }

  // The selected edge keeps its own colour among edges of its shape.
  TKivERPWorkflowFlaeche f;
  f.resize(800, 500);
  FlaecheTestZeilen(f, 3);
  const QPointF erste = (f.AusgangsPort(0, 0) + f.EingangsPort(1)) / 2;
  QTest::mouseClick(&f, Qt::LeftButton, {}, erste.toPoint());
  ASSERT_EQ(f.KanteAuswahl(), 0);
  const QImage bild = f.grab().toImage();
  const QRgb akzent = f.Palette().Akzent | 0xFF000000u;
  EXPECT_EQ(bild.pixel(erste.toPoint()) | 0xFF000000u, akzent);
  EXPECT_NE(bild.pixel(((f.AusgangsPort(3, 0) + f.EingangsPort(4)) / 2).toPoint()) | 0xFF000000u, akzent);
}

TEST_F(TWorkflowFlaecheFixture, RasterPunkteWieEinzelnGesetzt)
{
  // The grid as the painter sets its dots one by one: from -frac(scroll/step)*step on, every
  // 20*zoom pixels; none at steps under 8 pixels. One node lies far out of view, so the picture
  // holds nothing else (and no hint).
  struct Fall {
    qreal Zoom;
    QPointF Scroll;
  };
  for (const Fall fall : {Fall{1, QPointF(0, 0)}, Fall{0.514286, QPointF(10.86, 10.86)}, Fall{1.37, QPointF(-33.3, 17.55)},
                          Fall{0.5, QPointF(-5.5, -0.25)}, Fall{0.35, QPointF(0, 0)}}) {
    SCOPED_TRACE(fall.Zoom);
    TKivERPWorkflowFlaeche f;
    f.resize(317, 203);
    f.SetKnoten({FlaecheTestKnoten("weit", "notiz", 100000, 100000)});
    f.SetZoom(fall.Zoom);
    f.SetScroll(fall.Scroll);
    const QImage bild = f.grab().toImage();

    QImage erwartet(bild.size(), bild.format());
    erwartet.fill(QColor::fromRgba(f.Palette().Inhalt));
    const qreal schritt = 20 * f.Zoom();
    if (schritt >= 8) {
      QPainter p(&erwartet);
      p.setPen(QPen(QColor::fromRgba(ERPFarbeMischen(f.Palette().Inhalt, f.Palette().TextGedaempft, 0.25f)), 1));
      const qreal x0 = -(f.Scroll().x() / schritt - std::trunc(f.Scroll().x() / schritt)) * schritt;
      const qreal y0 = -(f.Scroll().y() / schritt - std::trunc(f.Scroll().y() / schritt)) * schritt;
      for (qreal y = y0; y < f.height(); y += schritt)
        for (qreal x = x0; x < f.width(); x += schritt)
          p.drawPoint(QPointF(x, y));
    }
    EXPECT_EQ(FlaecheTestAbweichung(bild, erwartet, bild.rect()), 0);
    // (There are dots where the step allows them.)
    QImage leer(bild.size(), bild.format());
    leer.fill(QColor::fromRgba(f.Palette().Inhalt));
    EXPECT_EQ(FlaecheTestAbweichung(bild, leer, bild.rect()) != 0, schritt >= 8);
  }
}
