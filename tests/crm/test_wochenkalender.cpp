// The week calendar: the ISO week start (checked against date(1) and QDate), the property
// refusals, the layout with its overlap columns, slot times and the queued events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>

#include "CrmTestHilfe.h"
#include "controls/kivERP.Wochenkalender.h"

namespace {
// Tests TKivERPWochenkalender on three levels: its static week and overlap calculations, the boxes
// its layout puts into Kaesten, and its answers to synthetic mouse and wheel events. The fixture
// pins the clock before it creates the control, so the shown week is the same on every run.
// Expected positions come from fixed pixel values and from the helper Y, which follows the
// control's own hour height and scroll position. The week start is compared with the system's date
// program, run by the function here; it returns an empty string if the program cannot be started,
// and the check for Monday then fails.
QString KalenderTestDateAusgabe(const QString &ADatum, const QString &AFormat)
{
  QProcess p;
  p.start(QStringLiteral("date"), {QStringLiteral("-d"), ADatum, QLatin1Char('+') + AFormat});
  p.waitForFinished(10000);
  return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}
} // namespace

TEST(WochenkalenderPeer, IsoWocheWieDateUndQDate)
{
  // Dates around the turn of the year, where calendar year and ISO year differ: 2021-01-03 and
  // 2020-12-31 both belong to week 2020-53, and 2027-01-01 to 2026-53. A Monday and a leap day are
  // among them too.
  for (const char *tag : {"2020-12-31", "2021-01-03", "2026-12-28", "2027-01-01", "2026-12-14", "2024-02-29"}) {
    const QDate d = QDate::fromString(QString::fromLatin1(tag), Qt::ISODate);
    // The added 0.7 is a time of day, which the week start has to drop; the floor comparison below
    // checks that.
    const TDateTime montag = TKivERPWochenkalender::WochenAnfang(EncodeDate(d.year(), d.month(), d.day()) + 0.7);
    int j = 0, m = 0, t = 0;
    DecodeDate(montag, j, m, t);
    const QDate mo(j, m, t);
    EXPECT_EQ(montag, std::floor(montag)) << tag;
    EXPECT_EQ(KalenderTestDateAusgabe(mo.toString(Qt::ISODate), QStringLiteral("%u")), QStringLiteral("1")) << tag;
    const QString woche = KalenderTestDateAusgabe(QString::fromLatin1(tag), QStringLiteral("%G-%V"));
    EXPECT_EQ(KalenderTestDateAusgabe(mo.toString(Qt::ISODate), QStringLiteral("%G-%V")), woche) << tag;
    int jahr = 0;
    const int nr = mo.weekNumber(&jahr);
    // QDate hands back the ISO year through the pointer. The week is padded to two digits to match
    // %V.
    EXPECT_EQ(QStringLiteral("%1-%2").arg(jahr).arg(nr, 2, 10, QLatin1Char('0')), woche) << tag;
    // Being a Monday and lying 0 to 6 days before the date leaves exactly one possible day.
    EXPECT_LE(d.toJulianDay() - mo.toJulianDay(), 6) << tag;
    EXPECT_GE(d.toJulianDay() - mo.toJulianDay(), 0) << tag;
  }
}

struct TKalenderFixture : ::testing::Test {
  const TDateTime Montag = EncodeDate(2026, 12, 14);
  std::unique_ptr<TKivERPWochenkalender> K;
  void SetUp() override
  {
    // Wednesday 16 December 2026, 11:30.
    KivERPWochenkalenderUhr = [this] { return Montag + 2 + 11.5 / 24; };
    K = std::make_unique<TKivERPWochenkalender>();
  }
  void TearDown() override
  {
    // The control goes first, while its clock still works; the clock captures this fixture and
    // must not outlive it.
    K.reset();
    KivERPWochenkalenderUhr = nullptr;
  }
  // Builds an entry from a day offset (0 is Monday, 7 the Monday after) and hours as decimals.
  // TDateTime counts in days, hence the division by 24; hour 24 is midnight of the next day. The
  // title doubles as the key by which KaestenVon finds the boxes.
  TKivERPKalenderEintrag E(const QString &ATitel, int ATag, double AVonStunde, double ABisStunde,
                           bool AGanztag = false)
  {
    TKivERPKalenderEintrag e;
    e.Id = ATitel;
    e.Titel = ATitel;
    e.Beginn = Montag + ATag + AVonStunde / 24;
    e.Ende = Montag + ATag + ABisStunde / 24;
    e.Ganztag = AGanztag;
    return e;
  }
  // An empty result means that the entry was not laid out at all.
  QVector<TKivERPWochenkalender::TKasten> KaestenVon(const QString &ATitel) const
  {
    QVector<TKivERPWochenkalender::TKasten> v;
    for (const auto &k : K->Kaesten())
      if (K->Eintraege()[k.Index].Titel == ATitel)
        v << k;
    return v;
  }
  // Widget y of an hour: with the defaults, 9 o'clock lies 3 * 48 = 144 pixels below the grid's
  // top, less the scroll offset.
  qreal Y(double AStunde) const
  {
    return K->RasterOben() + (AStunde - K->StundeVon()) * K->StundenHoehe() - K->ScrollY();
  }
};

TEST_F(TKalenderFixture, VorgabenUndVerweigerteEigenschaften)
{
  EXPECT_EQ(K->WochenStart(), Montag);
  EXPECT_EQ(K->size(), QSize(900, 600));
  // Refused values leave the property as it was and are not clamped: an end after 24, an end equal
  // to the start at 6, a start below 0 or equal to the end at 20, and an hour height of 19.
  K->SetStundeBis(25);
  K->SetStundeBis(6);
  K->SetStundenHoehe(19);
  K->SetStundeVon(-1);
  K->SetStundeVon(20);
  EXPECT_EQ(K->StundeVon(), 6);
  EXPECT_EQ(K->StundeBis(), 20);
  EXPECT_EQ(K->StundenHoehe(), 48);
  K->SetStundeBis(24);
  EXPECT_EQ(K->StundeBis(), 24);
  // Montag + 9.6 is the Wednesday afternoon of the following week, so the property falls back to
  // that week's Monday, Montag + 7.
  K->SetWochenStart(Montag + 9.6);
  EXPECT_EQ(K->WochenStart(), Montag + 7);
}

TEST_F(TKalenderFixture, GanztagStreifenHoechstensSechsZeilen)
{
  TKivERPKalenderEintraege v;
  // Entries that begin and end at midnight go into the all-day strip without the Ganztag flag.
  // Seven on one day are one more than the strip has rows for.
  for (int i = 0; i < 7; ++i)
    v << E(QStringLiteral("g%1").arg(i), 1, 0, 0);
  v << E(QStringLiteral("mittwoch"), 2, 0, 24, true);
  K->SetEntries(v);
  EXPECT_EQ(K->GanztagZeilen(), 6);
  // A head of 44 pixels, six rows of 20 and 6 pixels of margin: the grid starts at 170.
  EXPECT_EQ(K->RasterOben(), 44 + 6 * 20 + 6);
  EXPECT_EQ(KaestenVon(QStringLiteral("g5")).size(), 1);
  EXPECT_TRUE(KaestenVon(QStringLiteral("g6")).isEmpty());
  ASSERT_EQ(KaestenVon(QStringLiteral("mittwoch")).size(), 1);
  const QRectF r = KaestenVon(QStringLiteral("mittwoch"))[0].Rect;
  EXPECT_EQ(r.top(), 44 + 3);
  EXPECT_EQ(r.height(), 18);
  // The day columns start at 52; Wednesday is two columns further, with an inset of 2.
  EXPECT_EQ(r.left(), 52 + 2 * K->SpaltenBreite() + 2);
}

TEST_F(TKalenderFixture, ZeitKaestenUndGrenzen)
{
  K->SetEntries({E("kurz", 0, 10, 10 + 10.0 / 60), E("offen", 0, 11, 11), E("spaet", 1, 18, 23), E("frueh", 2, 5, 5.5),
                 E("halb", 2, 5.5, 7), E("nacht", 3, 0, 8), E("naechsteWoche", 7, 10, 11), E("ab20", 4, 20.5, 21)});
  const qreal h = K->StundenHoehe();
  auto k = KaestenVon("kurz");
  ASSERT_EQ(k.size(), 1);
  EXPECT_NEAR(k[0].Rect.top(), Y(10), 1e-9);
  // Ten minutes are drawn as twenty, the least height: 20 / 60 * 48 - 1 = 15 pixels.
  EXPECT_NEAR(k[0].Rect.height(), 20.0 / 60 * h - 1, 1e-9);
  k = KaestenVon("offen");
  ASSERT_EQ(k.size(), 1);
  // An entry whose end equals its start counts as half an hour here: 24 - 1 = 23 pixels.
  EXPECT_NEAR(k[0].Rect.height(), 30.0 / 60 * h - 1, 1e-9);
  k = KaestenVon("spaet");
  ASSERT_EQ(k.size(), 1);
  // 18 to 23 o'clock is cut off at the visible end, 20.
  EXPECT_NEAR(k[0].Rect.bottom(), Y(20) - 1, 1e-9);
  EXPECT_TRUE(KaestenVon("frueh").isEmpty());
  k = KaestenVon("halb");
  ASSERT_EQ(k.size(), 1);
  // Starts at 5:30, before the visible day, so its top is cut to 6. "frueh" ends at 5:30 and gets
  // no box.
  EXPECT_NEAR(k[0].Rect.top(), Y(6), 1e-9);
  EXPECT_NEAR(k[0].Rect.bottom(), Y(7) - 1, 1e-9);
  k = KaestenVon("nacht");
  ASSERT_EQ(k.size(), 1);
  // A start at midnight alone does not make an entry all-day: this one lasts eight hours and stays
  // in the grid.
  EXPECT_FALSE(k[0].Ganztag);
  EXPECT_NEAR(k[0].Rect.top(), Y(6), 1e-9);
  EXPECT_NEAR(k[0].Rect.bottom(), Y(8) - 1, 1e-9);
  EXPECT_TRUE(KaestenVon("naechsteWoche").isEmpty());
  EXPECT_TRUE(KaestenVon("ab20").isEmpty());
}

TEST_F(TKalenderFixture, UeberlappungZweiSpalten)
{
  const TKivERPKalenderEintraege v{E("a", 0, 9, 10), E("b", 0, 9.5, 10.5), E("c", 0, 10, 11), E("d", 0, 12, 13)};
  // "b" overlaps both "a" and "c", so the three form one group of two columns. "c" starts just as
  // "a" ends and takes over column 0. "d" touches none of them and keeps the full width.
  const auto zeiten = TKivERPWochenkalender::TagesZeiten(v, Montag, 6, 20);
  ASSERT_EQ(zeiten.size(), 4);
  QStringList s;
  for (const auto &z : zeiten)
    s << QStringLiteral("%1:%2/%3").arg(v[z.Index].Titel).arg(z.Spalte).arg(z.Spalten);
  EXPECT_EQ(s, (QStringList{"a:0/2", "b:1/2", "c:0/2", "d:0/1"}));
  K->SetEntries(v);
  // 4 pixels of the day column are margin; the rest is shared by the group's columns.
  const qreal teil = (K->SpaltenBreite() - 4) / 2;
  EXPECT_NEAR(KaestenVon("b")[0].Rect.left(), 52 + 2 + teil, 1e-9);
  EXPECT_NEAR(KaestenVon("c")[0].Rect.width(), teil - 1, 1e-9);
  EXPECT_NEAR(KaestenVon("d")[0].Rect.width(), K->SpaltenBreite() - 4 - 1, 1e-9);
}

TEST_F(TKalenderFixture, ArbeitsbeginnRadUndSlotZeiten)
{
  K->SetEntries({});
  // The first SetEntries scrolls by one hour height, so 7 o'clock stands at the top of a day that
  // begins at 6.
  EXPECT_EQ(K->ScrollY(), 48);
  K->ScrollenAuf(100);
  // Later data must not move the view away from where it was scrolled to.
  K->SetEntries({E("x", 0, 9, 10)});
  EXPECT_EQ(K->ScrollY(), 100);
  QWheelEvent rad(QPointF(300, 300), K->mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(K.get(), &rad);
  EXPECT_EQ(K->ScrollY(), std::min<qreal>(148, K->MaxScroll()));
  K->ScrollenAuf(48);

  // One and a half columns to the right of the edge is the middle of Tuesday, hence Montag + 1
  // below.
  const qreal x = 52 + 1.5 * K->SpaltenBreite();
  // Times snap to the nearest half hour, and an exact quarter goes to the even half-hour count
  // since midnight: 9:15 is 18.5 halves and becomes 18 (9:00), 9:45 is 19.5 and becomes 20
  // (10:00), 10:15 is 20.5 and becomes 20 as well.
  const struct {
    int Minute;
    int Erwartet;
  } faelle[] = {{9 * 60 + 14, 9 * 60}, {9 * 60 + 15, 9 * 60}, {9 * 60 + 16, 9 * 60 + 30}, {9 * 60 + 45, 10 * 60},
                {10 * 60 + 15, 10 * 60}};
  for (const auto &f : faelle) {
    TDateTime t = 0;
    ASSERT_TRUE(K->SlotZeit(QPointF(x, Y(f.Minute / 60.0)), t));
    // Rounded to whole minutes, since fractions of a day are not exact in a double.
    EXPECT_EQ(std::llround((t - (Montag + 1)) * 1440), f.Erwartet) << f.Minute;
  }
  TDateTime t = 0;
  // y = 50 lies in the all-day strip, which yields the day at midnight. Left of the columns (x =
  // 40) and in the day heads (y = 30) there is no slot.
  ASSERT_TRUE(K->SlotZeit(QPointF(x, 50), t));
  EXPECT_EQ(t, Montag + 1);
  EXPECT_FALSE(K->SlotZeit(QPointF(40, 200), t));
  EXPECT_FALSE(K->SlotZeit(QPointF(x, 30), t));
}

TEST_F(TKalenderFixture, EreignisseNachDemMaushandlerMitKopie)
{
  K->SetEntries({E("termin", 1, 9, 11)});
  QStringList ereignisse;
  // The handler empties the control's list before it reads A, so the title survives only if A is a
  // copy and not a reference into that list.
  K->OnEntryClick = [&](QObject *, const TKivERPKalenderEintrag &A) {
    K->SetEntries({});
    ereignisse << "klick:" + A.Titel;
  };
  K->OnEntryDblClick = [&](QObject *, const TKivERPKalenderEintrag &A) { ereignisse << "doppel:" + A.Titel; };
  TDateTime slot = 0;
  K->OnSlotDblClick = [&](QObject *, TDateTime AZeit) {
    slot = AZeit;
    ereignisse << "slot";
  };
  const QPointF mitte = KaestenVon("termin")[0].Rect.center();
  QTest::mouseClick(K.get(), Qt::LeftButton, {}, mitte.toPoint());
  EXPECT_TRUE(ereignisse.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(ereignisse, QStringList{"klick:termin"});
  // Free space (the entries are gone now): a double click gives the slot.
  QMouseEvent doppel(QEvent::MouseButtonDblClick, mitte, K->mapToGlobal(mitte), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
  QCoreApplication::sendEvent(K.get(), &doppel);
  EXPECT_EQ(ereignisse.size(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(ereignisse.last(), QStringLiteral("slot"));
  // The point is the centre of a box from 9 to 11, so the slot is 10:00 on Tuesday.
  EXPECT_EQ(std::llround((slot - (Montag + 1)) * 1440), 10 * 60);
  // The same event at the same point now meets an entry, which takes precedence over the slot.
  K->SetEntries({E("termin", 1, 9, 11)});
  QCoreApplication::sendEvent(K.get(), &doppel);
  QCoreApplication::processEvents();
  EXPECT_EQ(ereignisse.last(), QStringLiteral("doppel:termin"));
}
