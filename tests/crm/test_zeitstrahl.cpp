// The timeline control: day headers, row heights, the load-more rule, link and entry clicks that
// arrive after the mouse handler, the scroll thumb and the overdue marking.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "CrmTestHilfe.h"
#include "controls/kivERP.Zeitstrahl.h"
#include "platform/fonts/FontAliases.h"

// Feeds a TKivERPZeitstrahl with small entry lists and reads back its rows, its scroll position,
// the handler calls and, for the overdue colour, the painted pixels. The clock is fixed to noon
// for each test, because the day headers are worded relative to today; it captures the fixture and
// is therefore cleared in TearDown. The second argument of SetEntries says whether more entries
// can be loaded. Mouse actions and load requests only queue their handler call, so each test
// processes events before it looks at what a handler did.
struct TZeitstrahlFixture : ::testing::Test {
  // Monday, 14 December 2026, noon.
  const TDateTime Heute = EncodeDate(2026, 12, 14);
  TKivERPZeitstrahl Z;
  void SetUp() override
  {
    KivERPZeitstrahlUhr = [this] { return Heute + 0.5; };
    Z.resize(520, 400);
  }
  void TearDown() override { KivERPZeitstrahlUhr = nullptr; }
  static TKivERPZeitstrahlEintrag Eintrag(const QString &ATitel, TDateTime AZeit, const QString &AText = QString())
  {
    TKivERPZeitstrahlEintrag e;
    e.Id = ATitel;
    e.Titel = ATitel;
    e.Zeitpunkt = AZeit;
    e.Text = AText;
    e.ArtName = QStringLiteral("Anruf");
    return e;
  }
  // Three entries a day, going backwards, through the integer division: E0 to E2 are today, E3 to
  // E5 yesterday, each at 9:36 (0.4 * 24 = 9.6 hours).
  TKivERPZeitstrahlEintraege Viele(int AAnzahl)
  {
    TKivERPZeitstrahlEintraege v;
    for (int i = 0; i < AAnzahl; ++i)
      v << Eintrag(QStringLiteral("E%1").arg(i), Heute - i / 3 + 0.4, QStringLiteral("Text %1").arg(i));
    return v;
  }
};

TEST_F(TZeitstrahlFixture, TagesKoepfe)
{
  // The control keeps the order it is given and does not sort. "a" and "b" share one header, while
  // "g" comes back to today after other days. A time of 0 stands for no date.
  Z.SetEntries({Eintrag("a", Heute + 0.4), Eintrag("b", Heute + 0.3), Eintrag("c", Heute - 1 + 0.5),
                Eintrag("d", Heute + 1 + 0.5), Eintrag("e", 0), Eintrag("f", EncodeDateTime(2026, 12, 7, 8, 0, 0, 0)),
                Eintrag("g", Heute + 0.2)},
               false);
  QStringList koepfe;
  for (const auto &z : Z.Zeilen())
    if (z.Art == TKivERPZeitstrahl::TZeilenArt::zaTag)
      koepfe << z.Text;
  // Not adjacent entries of one day get another header each time the day changes.
  EXPECT_EQ(koepfe, (QStringList{"Heute", "Gestern", "Morgen", "Ohne Datum", "Montag, 07.12.2026", "Heute"}));
  EXPECT_EQ(Z.ZeitText(Eintrag("x", Heute + 0.375)), QStringLiteral("09:00"));
  EXPECT_TRUE(Z.ZeitText(Eintrag("x", 0)).isEmpty());
}

TEST_F(TZeitstrahlFixture, ZeilenHoehenUndAuszug)
{
  const qreal s = Z.Schriftgroesse();
  // Line height measured the way the excerpt rows need it: a font half a point smaller than the
  // base size, and never less than s + 3.
  const QFontMetricsF fm(AliasedFont(DefaultUiFontFamily(), s - 0.5));
  const qreal l = std::max(fm.boundingRect(QStringLiteral("Xg")).height(), s + 3);
  const QString lang = QString(QStringLiteral("Ein langer Text, der sicher mehr als zwei Zeilen füllt. ")).repeated(20);
  Z.SetEntries({Eintrag("leer", Heute, QStringLiteral(" \r\n ")), Eintrag("lang", Heute, lang),
                Eintrag("kurz", Heute, QStringLiteral("Kurz"))},
               false);
  const auto &z = Z.Zeilen();
  // All three entries are of today, so there is one day header and three entry rows.
  ASSERT_EQ(z.size(), 4);
  EXPECT_EQ(z[0].H, TKivERPZeitstrahl::kTagHoehe);
  // A text of nothing but white space counts as none, so the row has its bare height.
  EXPECT_EQ(z[1].H, 2 * s + 32);
  // However long the text, the excerpt stops at two lines plus 2 pixels.
  EXPECT_EQ(z[2].AuszugH, 2 * l + 2);
  EXPECT_EQ(z[2].H, 2 * s + 32 + 2 * l + 2);
  EXPECT_GE(z[3].AuszugH, l);
  EXPECT_LT(z[3].AuszugH, 2 * l);
  // 4 pixels above, 34 for the day header, the three rows and 8 pixels below.
  EXPECT_EQ(Z.InhaltHoehe(), 4 + 34 + z[1].H + z[2].H + z[3].H + 8);
  // Long texts are measured on a prefix first; a prefix that cannot decide falls back to the
  // whole text (here one of zero-width spaces ahead of the words).
  const qreal t = Z.width() - TKivERPZeitstrahl::kRinne - 22;
  EXPECT_EQ(Z.AuszugHoehe(lang.repeated(10), t), 2 * l + 2);
  // The zero-width spaces fill the prefix without giving it any width, so only the whole text
  // shows that two lines are needed.
  EXPECT_EQ(Z.AuszugHoehe(QString(3000, QChar(0x200B)) + lang, t), 2 * l + 2);
  // The counterpart: the same start with one short word has to stay at a single line, so the
  // fallback must really measure and not assume two.
  EXPECT_LT(Z.AuszugHoehe(QString(3000, QChar(0x200B)) + QStringLiteral("kurz"), t), 2 * l);
  // A narrow text column has no excerpt; the font size never goes below 8.
  EXPECT_EQ(Z.AuszugHoehe(lang, 19), 0);
  Z.SetSchriftgroesse(3);
  EXPECT_EQ(Z.Schriftgroesse(), 8);
  // Changing the font size lays the rows out again at once: 2 * 8 + 32 = 48.
  EXPECT_EQ(Z.Zeilen()[1].H, 2 * 8 + 32);
}

TEST_F(TZeitstrahlFixture, NachladenFeuertEinmalVonSelbst)
{
  int laden = 0;
  Z.OnLoadMore = [&](QObject *) { ++laden; };
  // Three entries do not fill the view, so its end is in sight straight away and the request goes
  // out without any scrolling.
  Z.SetEntries(Viele(3), true);
  EXPECT_TRUE(Z.LadeAngefordert());
  EXPECT_EQ(laden, 0); // queued, not from inside SetEntries
  QCoreApplication::processEvents();
  EXPECT_EQ(laden, 1);
  // Resizing and scrolling both look at the load rule again; the pending request has to keep them
  // from asking a second time.
  Z.resize(520, 420);
  Z.SetScrollY(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(laden, 1);
  // A click on the "more" row while the request is pending asks nothing either.
  const auto &mehr = Z.Zeilen().last();
  ASSERT_EQ(mehr.Art, TKivERPZeitstrahl::TZeilenArt::zaMehr);
  // The row's Y counts from the start of the content, which equals the widget's y only because the
  // scroll position is 0.
  QTest::mouseClick(&Z, Qt::LeftButton, {}, QPoint(200, int(mehr.Y + 20)));
  QCoreApplication::processEvents();
  EXPECT_EQ(laden, 1);
  // Appending answers the pending request. The five entries still leave the end in sight, so the
  // next request follows by itself.
  Z.AppendEntries(Viele(2), true);
  QCoreApplication::processEvents();
  EXPECT_EQ(laden, 2);
  // Long content: only near the end.
  Z.SetEntries(Viele(60), true);
  QCoreApplication::processEvents();
  EXPECT_EQ(laden, 2);
  // With 60 entries the end is far away at first; only scrolling there triggers the third request.
  Z.SetScrollY(Z.MaxScroll());
  QCoreApplication::processEvents();
  EXPECT_EQ(laden, 3);
}

TEST_F(TZeitstrahlFixture, LinkKlickUndEintragsKlickNachDemMaushandler)
{
  TKivERPZeitstrahlEintrag e = Eintrag("mit Link", Heute + 0.4, QStringLiteral("Text"));
  e.Autor = QStringLiteral("mmeier");
  e.Link = QStringLiteral("Muster GmbH");
  e.LinkWert = QStringLiteral("K|10001");
  Z.SetEntries({e, Eintrag("ohne", Heute + 0.3)}, false);
  QStringList ereignisse;
  QString linkWert;
  Z.OnLinkClick = [&](QObject *, const TKivERPZeitstrahlEintrag &A) {
    ereignisse << "link:" + A.Titel;
    linkWert = A.LinkWert;
  };
  Z.OnEntryClick = [&](QObject *, const TKivERPZeitstrahlEintrag &A) {
    ereignisse << "klick:" + A.Titel;
    // The handler replaces the data; its own copy stays intact.
    Z.SetEntries({}, false);
    ereignisse << "danach:" + A.Titel;
  };
  Z.OnEntryDblClick = [&](QObject *, const TKivERPZeitstrahlEintrag &A) { ereignisse << "doppel:" + A.Titel; };
  const auto &zeile = Z.Zeilen()[1];
  ASSERT_FALSE(zeile.LinkRect.isEmpty());
  // LinkRect is relative to its row, so the row's Y is added; nothing is scrolled here.
  const QPointF link = zeile.LinkRect.translated(0, zeile.Y).center();
  QTest::mouseClick(&Z, Qt::LeftButton, {}, link.toPoint());
  EXPECT_TRUE(ereignisse.isEmpty());
  QCoreApplication::processEvents();
  // A click on the link reports the link alone, not the entry as well.
  EXPECT_EQ(ereignisse, QStringList{"link:mit Link"});
  EXPECT_EQ(linkWert, QStringLiteral("K|10001"));
  // A point near the lower right of the row, clear of the link. It is calculated before the click,
  // because the handler then replaces the rows that zeile refers to.
  const QPoint daneben(Z.width() - 40, int(zeile.Y + zeile.H - 6));
  QTest::mouseClick(&Z, Qt::LeftButton, {}, daneben);
  QCoreApplication::processEvents();
  EXPECT_EQ(ereignisse, (QStringList{"link:mit Link", "klick:mit Link", "danach:mit Link"}));
  EXPECT_TRUE(Z.Eintraege().isEmpty());
  Z.SetEntries({e}, false);
  // Sent as a single event: QTest::mouseDClick would add presses and releases, which could queue
  // an entry click too.
  QMouseEvent doppel(QEvent::MouseButtonDblClick, QPointF(daneben), Z.mapToGlobal(QPointF(daneben)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&Z, &doppel);
  QCoreApplication::processEvents();
  EXPECT_EQ(ereignisse.last(), QStringLiteral("doppel:mit Link"));
}

TEST_F(TZeitstrahlFixture, DaumenZiehenUndSpurSprung)
{
  Z.SetEntries(Viele(40), false);
  const qreal max = Z.MaxScroll();
  ASSERT_GT(max, 0);
  const QRectF d = Z.Daumen();
  EXPECT_EQ(d.top(), 2);
  QTest::mousePress(&Z, Qt::LeftButton, {}, QPoint(Z.width() - 5, int(d.center().y())));
  // The drag ends 200 pixels below the widget, so the position has to be limited to the maximum.
  QTest::mouseMove(&Z, QPoint(Z.width() - 5, Z.height() + 200));
  QTest::mouseRelease(&Z, Qt::LeftButton, {}, QPoint(Z.width() - 5, Z.height() + 200));
  EXPECT_EQ(Z.ScrollY(), max);
  EXPECT_NEAR(Z.Daumen().bottom() + 2, Z.height(), 0.001);
  // The empty track above the thumb: a proportional jump.
  QTest::mouseClick(&Z, Qt::LeftButton, {}, QPoint(Z.width() - 5, 100));
  EXPECT_NEAR(Z.ScrollY(), 100 * max / Z.height(), 0.001);
  // The wheel: half the delta, towards the start for a positive delta.
  const qreal vorher = Z.ScrollY();
  QWheelEvent rad(QPointF(100, 100), Z.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&Z, &rad);
  // 120 / 2 = 60 pixels towards the start; the jump before left enough room that the limit at 0
  // plays no part.
  EXPECT_EQ(Z.ScrollY(), vorher - 60);
}

TEST_F(TZeitstrahlFixture, UeberfaelligAberErledigtOhneRot)
{
  TKivERPZeitstrahlEintrag offen = Eintrag("offen", Heute - 1 + 0.4);
  offen.Ueberfaellig = true;
  // The copy keeps Ueberfaellig set, so the checks show that Erledigt overrides it in the text and
  // in the painting.
  TKivERPZeitstrahlEintrag fertig = offen;
  fertig.Titel = QStringLiteral("fertig");
  fertig.Erledigt = true;
  fertig.IstAufgabe = true;
  EXPECT_TRUE(Z.ZeitText(offen).startsWith(QStringLiteral("überfällig  ")));
  EXPECT_EQ(Z.ZeitText(fertig), QStringLiteral("09:36"));
  // Paints one entry into an image and counts strongly red pixels, in the top 120 lines only,
  // where the header and the start of the entry are. The fixed image format makes the colour
  // values comparable whatever the screen uses.
  const auto rotePunkte = [&](const TKivERPZeitstrahlEintrag &AE) {
    Z.SetEntries({AE}, false);
    const QImage bild = Z.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < Z.width(); ++x) {
        const QRgb c = bild.pixel(x, y);
        n += qRed(c) > 170 && qGreen(c) < 80 && qBlue(c) < 80;
      }
    return n;
  };
  EXPECT_GT(rotePunkte(offen), 20);
  EXPECT_EQ(rotePunkte(fertig), 0);
}
