// The owner-drawn mail list: columns, painting (sampled pixels and pictures), mouse, wheel, keys
// and the sort menu; shortening by whole characters against the Unicode test file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include "controls/uMailSenderAvatar.h"
#include "mail_test_helfer.h"
#include "mailliste_helfer.h"

namespace mailliste_bild_tests {

using namespace maillistetest;
using S = TKivERPMailListeSpalte;

namespace {

// The order follows the arguments of ApplyPalette, so a swapped pair here would recolour the list
// without a compile error. All values are opaque, because the pixel tests compare some of them
// exactly with QImage::pixel.
constexpr QRgb kFlaeche = 0xFFFFFFFF, kGruppe = 0xFFF2F2F2, kText = 0xFF222222, kGedaempft = 0xFF666666,
               kLinie = 0xFFE1E1E1, kAuswahl = 0xFFCFE8F6, kHover = 0xFFE5F3FB, kAkzent = 0xFF2B88D8;

// Each test builds its own list through this struct, so no scroll offset, selection or recorded
// report carries over from one test or table row to the next.
struct Liste {
  TKivERPMailListe L;
  Protokoll P;
  explicit Liste(int AW = 1000, int AH = 600)
  {
    // The clock is replaced before a test hands over entries, so the day groups are formed from
    // the same fixed day that Heute() stands for in the test data.
    L.SetClock(FesteUhr());
    L.resize(AW, AH);
    L.ApplyPalette(kFlaeche, kGruppe, kText, kGedaempft, kLinie, kAuswahl, kHover, kAkzent);
    // The recorder is connected last but before the test acts, so calls made by the test itself,
    // such as SetSortField, would also show up in its lists if they raised a report.
    P.Verbinden(L);
  }
};

// Builds one mouse event and delivers it synchronously with sendEvent, so the handlers have
// finished when this returns and a test can check the state on the next line. A move with the
// default button counts as a drag; pass Qt::NoButton for plain hovering.
void Maus(QWidget &W, QEvent::Type AArt, QPointF APos, Qt::MouseButton AKnopf = Qt::LeftButton,
          Qt::KeyboardModifiers AMod = Qt::NoModifier)
{
  Qt::MouseButtons gedrueckt = AArt == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(AKnopf);
  if (AArt == QEvent::MouseMove && AKnopf == Qt::NoButton)
    gedrueckt = Qt::NoButton;
  // Follows Qt's convention: a move has no causing button and reports held ones in buttons(),
  // while a release names its button but no longer lists it as held.
  QMouseEvent e(AArt, APos, W.mapToGlobal(APos), AArt == QEvent::MouseMove ? Qt::NoButton : AKnopf, gedrueckt, AMod);
  QApplication::sendEvent(&W, &e);
}

void Klick(QWidget &W, QPointF APos, Qt::MouseButton AKnopf = Qt::LeftButton, Qt::KeyboardModifiers AMod = Qt::NoModifier)
{
  Maus(W, QEvent::MouseButtonPress, APos, AKnopf, AMod);
  Maus(W, QEvent::MouseButtonRelease, APos, AKnopf, AMod);
}

void Rad(QWidget &W, int ADelta)
{
  // The pixel delta stays null, so only the angle delta carries movement. Qt counts 120 units per
  // wheel notch and negative values scroll down: -240 is two notches towards the end of the list.
  QWheelEvent e(QPointF(300, 200), W.mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, ADelta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&W, &e);
}

// Sends a key press without a release, straight to the widget, so the list needs neither focus nor
// a visible window.
void Taste(QWidget &W, int AKey, Qt::KeyboardModifiers AMod = Qt::NoModifier)
{
  QKeyEvent e(QEvent::KeyPress, AKey, AMod);
  QApplication::sendEvent(&W, &e);
}

// Local y of the middle of the row showing entry AId.
qreal ZeilenMitte(TKivERPMailListe &L, const QString &AId)
{
  // Row tops are measured from the start of the content, so the sort bar is added and the scroll
  // offset taken away to get widget coordinates. The result goes stale after scrolling, resizing
  // or collapsing. An entry without a row, for instance in a closed conversation, gives -1, which
  // lies above the widget.
  for (const auto &r : L.Rows())
    if (r.Kind == TKivERPMailListe::TRowKind::rkMessage && L.Eintraege()[size_t(r.MessageIndex)].Id == AId)
      return L.SortBarHeight() + r.Top - L.ScrollOffset() + r.Height / 2;
  return -1;
}

// Computes the colour seen when AOben is painted with opacity AAlpha over an opaque AUnten,
// rounding each channel; the alpha bytes of both inputs are ignored. For kAkzent at 0.72 over
// kAuswahl, red is 43 * 0.72 + 207 * 0.28 = 88.92, so 89; green gives 163 and blue 224.
QRgb Mischung(QRgb AOben, qreal AAlpha, QRgb AUnten)
{
  auto k = [&](int o, int u) { return int(std::lround(o * AAlpha + u * (1 - AAlpha))); };
  return qRgb(k(qRed(AOben), qRed(AUnten)), k(qGreen(AOben), qGreen(AUnten)), k(qBlue(AOben), qBlue(AUnten)));
}

// Test data for rows that look different: an unread entry with every extra, a two-message
// conversation spread over two days, a low priority and a sender without a name. Dates count in
// days, so 0.01 is about 14 minutes and 1.1 reaches into the previous day.
TKivERPMailListeEintraege Bildeintraege()
{
  TKivERPMailListeEintraege e;
  auto a = E(QStringLiteral("a"), QStringLiteral("Anna Becker"), QStringLiteral("Angebot 4711 \xF0\x9F\x9A\x80 bitte prüfen"),
             Heute() - 0.01, false);
  // Sets the subject again because QStringLiteral makes a UTF-16 literal, where each \x escape
  // becomes a character of its own. Decoding the four bytes with fromUtf8 yields the single emoji,
  // stored as a surrogate pair.
  a.Subject = QString::fromUtf8("Angebot 4711 \xF0\x9F\x9A\x80 bitte prüfen");
  a.Priority = 1;
  a.HasAttachments = true;
  a.SizeBytes = 2400000;
  // The ampersand is escaped twice on purpose of the data: decoding once leaves &amp;amp; as an
  // entity, and decoding again leaves the bare sign.
  a.Preview = QStringLiteral("Guten Tag,&nbsp;anbei das <b>Angebot</b> &amp;amp; die Preisliste. Bitte bis Freitag.");
  a.PartnerZeigen = true;
  a.PartnerName = QStringLiteral("Becker GmbH");
  a.CategoryText = QStringLiteral("Vertrieb");
  a.CategoryColor = 0xFF43A047;
  e.push_back(a);
  auto b = E(QStringLiteral("b"), QStringLiteral("Carl Dorn"), QStringLiteral("Re: Lieferung KW 51"), Heute() - 0.02);
  b.ConversationId = QStringLiteral("lief");
  b.HasReminder = true;
  b.IsFlagged = true;
  b.PartnerZeigen = true;
  e.push_back(b);
  auto b2 = E(QStringLiteral("b2"), QStringLiteral("Eva Falk"), QStringLiteral("Lieferung KW 51"), Heute() - 1.2);
  // Shares its conversation id with "b", so with conversations switched on it appears beneath "b"
  // once that is expanded, although its own date is a day older.
  b2.ConversationId = QStringLiteral("lief");
  e.push_back(b2);
  auto c = E(QStringLiteral("c"), QStringLiteral("Gerd Hahn"), QStringLiteral("Rechnung 2026-118"), Heute() - 0.03);
  c.Priority = -1;
  e.push_back(c);
  auto d = E(QStringLiteral("d"), QString(), QStringLiteral("Newsletter Dezember"), Heute() - 1.1, false);
  d.FromAddress = QStringLiteral("news@example.org");
  e.push_back(d);
  return e;
}

} // namespace

TEST(MailListeBild, SpaltenGeometrie)
{
  struct Fall {
    int Breite;
    TKivERPMailListeSpalten Spalten;
    qreal Absender;
    qreal SenderRight, ReceivedLeft, SizeLeft, CategoryLeft, RightEdge;
    bool Wide;
  };
  // The variable hides the namespace name for plain use, yet std:: still works below it, because
  // lookup before :: ignores variables.
  const TKivERPMailListeSpalten std{S::mlsAbsender, S::mlsBetreff, S::mlsEmpfangen, S::mlsGroesse};
  const TKivERPMailListeSpalten kat{S::mlsAbsender, S::mlsBetreff, S::mlsEmpfangen, S::mlsGroesse, S::mlsKategorien};
  // The columns are laid out from the right. The edge is the width less 34, so 1000 gives 966;
  // size takes 76 (890) and received 126 (764). With categories, 98 comes off first: 868, 792,
  // 666. When not wide, received takes 98 and the missing columns collapse onto the right edge, as
  // in 700: 666 and 568.
  const Fall faelle[] = {
      {1000, std, 0, 200, 764, 890, 966, 966, true},
      {1000, kat, 0, 200, 666, 792, 868, 966, true},
      {760, std, 0, 196, 524, 650, 726, 726, true},
      {700, kat, 0, 196, 568, 666, 666, 666, false},  // not wide: no size or category column
      {1000, std, 1000, 454, 764, 890, 966, 966, true},
      {600, std, 1000, 368, 468, 566, 566, 566, false},  // the sender leaves the subject 100
      {400, std, 0, 196, 268, 366, 366, 366, false},
  };
  for (const auto &f : faelle) {
    Liste t(f.Breite, 600);
    t.L.SetViewMode(TKivERPMailListeAnsicht::mlaEinzeilig);
    t.L.SetColumns(f.Spalten);
    t.L.SetSenderColumnWidth(f.Absender);
    const auto c = t.L.ComputeColumns();
    EXPECT_EQ(c.Wide, f.Wide) << f.Breite;
    EXPECT_DOUBLE_EQ(c.SenderRight, f.SenderRight) << f.Breite;
    EXPECT_DOUBLE_EQ(c.ReceivedLeft, f.ReceivedLeft) << f.Breite;
    EXPECT_DOUBLE_EQ(c.SizeLeft, f.SizeLeft) << f.Breite;
    EXPECT_DOUBLE_EQ(c.CategoryLeft, f.CategoryLeft) << f.Breite;
    EXPECT_DOUBLE_EQ(c.RightEdge, f.RightEdge) << f.Breite;
  }
}

TEST(MailListeBild, SpaltenkantenZiehen)
{
  Liste t(1000, 600);
  auto &l = t.L;
  l.SetEintraege(Heutige(3), false);
  const qreal h = l.SortBarHeight() / 2;
  // A grab need not hit the edge exactly: 203 is 3 px right of the sender edge at 200, and 760 is
  // 4 px left of the received edge at 764. The height matters too, since the same x below the
  // header finds nothing.
  EXPECT_EQ(l.ColumnResizeTargetAt(203, h), TKivERPMailListe::TColumnResizeTarget::crtSender);
  EXPECT_EQ(l.ColumnResizeTargetAt(760, h), TKivERPMailListe::TColumnResizeTarget::crtReceived);
  EXPECT_EQ(l.ColumnResizeTargetAt(890, h), TKivERPMailListe::TColumnResizeTarget::crtSize);
  EXPECT_EQ(l.ColumnResizeTargetAt(890, l.SortBarHeight() + 3), TKivERPMailListe::TColumnResizeTarget::crtNone);
  EXPECT_EQ(l.ColumnResizeTargetAt(500, h), TKivERPMailListe::TColumnResizeTarget::crtNone);
  // Real mouse: the sender edge dragged to x = 40 stores 162; release reports the view change once.
  Maus(l, QEvent::MouseButtonPress, QPointF(200, h));
  EXPECT_EQ(l.ColumnResizeTarget(), TKivERPMailListe::TColumnResizeTarget::crtSender);
  Maus(l, QEvent::MouseMove, QPointF(40, h));
  // The sender column starts at 34, so a width of 162 puts its right edge at 196. The pointer at
  // 40 would leave just 6 px, so this is the lower limit taking effect.
  EXPECT_EQ(l.SenderColumnWidth(), 162);
  Maus(l, QEvent::MouseMove, QPointF(990, h));  // past the received column
  // The received column begins at 764. Leaving 100 for the subject puts the sender's edge at 664
  // at most, and less the 34 px start that is a stored width of 630.
  EXPECT_EQ(l.SenderColumnWidth(), 764 - 134);
  EXPECT_LE(l.ComputeColumns().SenderRight, l.ComputeColumns().ReceivedLeft - 100);
  // The width already changes while dragging, but the report waits for the release, so listeners
  // are not called for each mouse move.
  EXPECT_EQ(t.P.Ansicht, 0);
  Maus(l, QEvent::MouseButtonRelease, QPointF(990, h));
  EXPECT_EQ(t.P.Ansicht, 1);
  // The drag began and ended inside the header, so this makes sure that its release is not also
  // taken as a click that sorts.
  EXPECT_TRUE(t.P.Sortierung.isEmpty());
  struct Kante {
    TKivERPMailListe::TColumnResizeTarget Ziel;
    qreal X;
    qreal Erwartet;
  };
  // Each width is the column's right edge minus the pointer, then limited. Received ends at 890: x
  // = 880 would give 10 and is raised to 70, while x = 100 would give 790 and stops with its left
  // edge at 236, so 654. Size and category are measured from 966: 266 is cut to 180, 6 is raised
  // to 50, and 866 is cut to 320.
  const Kante kanten[] = {
      {TKivERPMailListe::TColumnResizeTarget::crtReceived, 880, 70},
      {TKivERPMailListe::TColumnResizeTarget::crtReceived, 100, 890 - 236},
      {TKivERPMailListe::TColumnResizeTarget::crtSize, 700, 180},
      {TKivERPMailListe::TColumnResizeTarget::crtSize, 960, 50},
      {TKivERPMailListe::TColumnResizeTarget::crtCategory, 100, 320},
  };
  for (const auto &k : kanten) {
    Liste u(1000, 600);
    u.L.ApplyColumnResize(k.Ziel, k.X);
    const qreal w = k.Ziel == TKivERPMailListe::TColumnResizeTarget::crtReceived ? u.L.ReceivedColumnWidth()
                    : k.Ziel == TKivERPMailListe::TColumnResizeTarget::crtSize   ? u.L.SizeColumnWidth()
                                                                                 : u.L.CategoryColumnWidth();
    EXPECT_DOUBLE_EQ(w, k.Erwartet) << k.X;
  }
}

TEST(MailListeBild, KopfKlicksSortieren)
{
  struct Fall {
    TMailSortField VorherFeld;
    bool VorherAb;
    qreal X;
    bool Sortiert;
    TMailSortField Feld;
    bool Ab;
  };
  // Clicking the current field flips its direction; a new field starts ascending, except the date,
  // which starts descending. The x values lie well inside the columns: sender up to 200, subject
  // up to 764, received up to 890, size up to 966, then the flag.
  const Fall faelle[] = {
      {TMailSortField::msfDate, false, 800, true, TMailSortField::msfDate, true},     // received: toggles
      {TMailSortField::msfDate, true, 400, true, TMailSortField::msfSubject, false},  // subject ascending
      {TMailSortField::msfDate, true, 150, true, TMailSortField::msfFrom, false},
      {TMailSortField::msfFrom, false, 920, true, TMailSortField::msfSize, false},
      {TMailSortField::msfSubject, true, 800, true, TMailSortField::msfDate, true},    // date descending
      {TMailSortField::msfDate, true, 980, false, TMailSortField::msfDate, true},     // flag column
  };
  for (const auto &f : faelle) {
    Liste t(1000, 600);
    t.L.SetEintraege(Heutige(40), false);
    t.L.SetSortField(f.VorherFeld);
    t.L.SetSortDescending(f.VorherAb);
    // Scrolls away from the top first; otherwise the later check that sorting returns to offset 0
    // would pass without proving anything.
    t.L.SetScrollOffset(300);
    Klick(t.L, QPointF(f.X, 10));
    EXPECT_EQ(t.L.SortField(), f.Feld) << f.X;
    EXPECT_EQ(t.L.SortDescending(), f.Ab) << f.X;
    // Exactly one report also shows that the two setters above stayed silent, as the recorder was
    // already connected when they ran.
    EXPECT_EQ(t.P.Sortierung.size(), f.Sortiert ? 1 : 0) << f.X;
    if (f.Sortiert) {
      EXPECT_EQ(t.P.Sortierung[0].first, f.Feld);
      EXPECT_EQ(t.L.ScrollOffset(), 0);
    }
  }
  // The categories column of the header does not sort.
  Liste t(1000, 600);
  t.L.SetColumns({S::mlsAbsender, S::mlsBetreff, S::mlsEmpfangen, S::mlsKategorien});
  Klick(t.L, QPointF(900, 10));
  EXPECT_TRUE(t.P.Sortierung.isEmpty());
}

TEST(MailListeBild, KlickenZiehenUndAblegen)
{
  Liste t(1000, 600);
  auto &l = t.L;
  l.SetEintraege(Heutige(5), false);
  // These heights can be reused through the test because five rows fit into 600 px and nothing
  // scrolls or collapses.
  const qreal y1 = ZeilenMitte(l, QStringLiteral("m1"));
  const qreal y3 = ZeilenMitte(l, QStringLiteral("m3"));
  Klick(l, QPointF(400, y1));
  Klick(l, QPointF(400, y3), Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(l.SelectedCount(), 3);
  // A plain click on one of them and release without moving: only that one.
  Klick(l, QPointF(400, ZeilenMitte(l, QStringLiteral("m2"))));
  // Pressing on a selected message must not reduce the selection at once, or a drag could not keep
  // it. The reduction to "m2" happens when the button comes up without a drag.
  EXPECT_EQ(l.GetSelectedIds(), QStringList{QStringLiteral("m2")});
  Klick(l, QPointF(400, y1));
  Klick(l, QPointF(400, y3), Qt::LeftButton, Qt::ShiftModifier);
  // Empties the record so that the check after both drags covers the selection changes raised by
  // the drags alone.
  t.P.Auswahl.clear();
  // Moving 6 px drags the clicked message and keeps the selection; a release inside raises nothing.
  const qreal y2 = ZeilenMitte(l, QStringLiteral("m2"));
  Maus(l, QEvent::MouseButtonPress, QPointF(400, y2));
  Maus(l, QEvent::MouseMove, QPointF(405, y2));
  // The threshold lies between the two moves: 5 px from the press is still a click, 6 px starts
  // the drag.
  EXPECT_FALSE(l.DragAktiv());
  Maus(l, QEvent::MouseMove, QPointF(406, y2));
  EXPECT_TRUE(l.DragAktiv());
  Maus(l, QEvent::MouseButtonRelease, QPointF(300, 300));
  EXPECT_FALSE(l.DragAktiv());
  EXPECT_TRUE(t.P.Drop.isEmpty());
  EXPECT_EQ(l.SelectedCount(), 3);
  // Released outside: the dragged message is reported.
  Maus(l, QEvent::MouseButtonPress, QPointF(400, y2));
  Maus(l, QEvent::MouseMove, QPointF(400, y2 + 10));
  // x = -40 lies left of the widget, which is what turns this release into a drop; the earlier one
  // at (300, 300) was inside.
  Maus(l, QEvent::MouseButtonRelease, QPointF(-40, 100));
  EXPECT_EQ(t.P.Drop, QStringList{QStringLiteral("m2")});
  EXPECT_EQ(l.SelectedCount(), 3);
  EXPECT_TRUE(t.P.Auswahl.isEmpty());
  // Ctrl-click on the only selection keeps it.
  Klick(l, QPointF(400, y1));
  Klick(l, QPointF(400, y1), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(l.GetSelectedIds(), QStringList{QStringLiteral("m1")});
  // Right button: an unselected message becomes the selection, a selected one keeps the set.
  Klick(l, QPointF(400, y3), Qt::LeftButton, Qt::ShiftModifier);
  Klick(l, QPointF(400, y2), Qt::RightButton);
  EXPECT_EQ(l.SelectedCount(), 3);
  Klick(l, QPointF(400, ZeilenMitte(l, QStringLiteral("m4"))), Qt::RightButton);
  EXPECT_EQ(l.GetSelectedIds(), QStringList{QStringLiteral("m4")});
  EXPECT_EQ(t.P.Kontext, (QStringList{QStringLiteral("m2"), QStringLiteral("m4")}));
  // Double click reports the clicked message.
  Maus(l, QEvent::MouseButtonPress, QPointF(400, y1));
  Maus(l, QEvent::MouseButtonRelease, QPointF(400, y1));
  Maus(l, QEvent::MouseButtonDblClick, QPointF(400, y1));
  Maus(l, QEvent::MouseButtonRelease, QPointF(400, y1));
  EXPECT_EQ(t.P.Doppel, QStringList{QStringLiteral("m1")});
}

TEST(MailListeBild, GruppenGespraecheUndZeilenknoepfe)
{
  Liste t(1000, 600);
  auto &l = t.L;
  l.SetEintraege(Bildeintraege(), false);
  l.SetShowConversations(true);
  // Group row click collapses "Heute", a second click opens it.
  Klick(l, QPointF(300, l.SortBarHeight() + 5));
  // The group is asked for in lower case here and as "Heute" further down, so the lookup has to
  // ignore case.
  EXPECT_TRUE(l.IsGroupCollapsed(QStringLiteral("heute")));
  EXPECT_EQ(ZeilenBild(l).first(), QStringLiteral("g:Heute"));
  // The second row is the next header, which proves that every row of the collapsed group is gone.
  // Yesterday's group exists because of entry "d".
  EXPECT_EQ(ZeilenBild(l).at(1), QStringLiteral("g:Gestern"));
  Klick(l, QPointF(300, l.SortBarHeight() + 5));
  EXPECT_FALSE(l.IsGroupCollapsed(QStringLiteral("Heute")));
  // The conversation toggle left of x = 34.
  const qreal yb = ZeilenMitte(l, QStringLiteral("b"));
  Klick(l, QPointF(20, yb));
  EXPECT_TRUE(ZeilenBild(l).contains(QStringLiteral(">b2")));
  // Neither the two group clicks nor the conversation toggle may select a message; without this
  // check a click falling through to the row would go unnoticed.
  EXPECT_TRUE(t.P.Auswahl.isEmpty());
  // Row actions of the hovered row.
  l.SetShowRowActions(true);
  // The action buttons belong to the hovered row, so the pointer has to be moved there without a
  // button before the clicks.
  Maus(l, QEvent::MouseMove, QPointF(500, yb), Qt::NoButton);
  // The buttons are placed from the right end of the content, which can be narrower than the
  // widget when the scrollbar takes its lane: the flag sits 48 px from it, delete 18 px.
  const qreal cw = l.ContentWidth();
  Klick(l, QPointF(cw - 48, yb));
  EXPECT_EQ(t.P.Flagge, QStringList{QStringLiteral("b")});
  Klick(l, QPointF(cw - 18, yb));
  EXPECT_EQ(t.P.Loeschen, QStringList{QStringLiteral("b")});
  EXPECT_EQ(l.SelectedId(), QStringLiteral("b"));
}

TEST(MailListeBild, RadLandetAufZeilen)
{
  Liste t(1000, 300);
  auto &l = t.L;
  // The rows become: 0 the "Heute" header, 1 to 3 the messages m0 to m2, 4 the "Gestern" header
  // and 5 onwards y0 to y4. The indices used below rely on this.
  auto e = Heutige(3);
  for (int i = 0; i < 5; ++i)
    e.push_back(E(QStringLiteral("y%1").arg(i), QStringLiteral("Y"), QStringLiteral("y"), Heute() - 1 - i * 0.01));
  l.SetEintraege(e, false);
  const auto &r = l.Rows();
  ASSERT_EQ(ZeilenBild(l).at(4), QStringLiteral("g:Gestern"));
  Rad(l, -240);  // two notches: m0 -> m2
  // The target is checked instead of the offset because the target changes at once while the
  // offset follows in an animation.
  EXPECT_FLOAT_EQ(float(l.ScrollTarget()), r[3].Top);
  Rad(l, -120);  // to y0, whose group header shows above it
  // The next message is row 5, but the scroll stops at row 4 so that the header above the first
  // message of a group stays in view.
  EXPECT_FLOAT_EQ(float(l.ScrollTarget()), r[4].Top);
  Rad(l, 120);
  EXPECT_FLOAT_EQ(float(l.ScrollTarget()), r[3].Top);
  // Runs the event loop until the animation ends, for at most three seconds; without it the
  // timer-driven offset would not move. The offset may then still differ slightly, hence the
  // tolerance.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !l.ScrollAnimationLaeuft(); }, 3000));
  EXPECT_NEAR(l.ScrollOffset(), r[3].Top, 0.11);
  Rad(l, 5000);  // many notches up: stops at the first message, its header included
  // 5000 units are more than 41 notches, far more than the list has rows. Stopping at the top of
  // m0 would leave a target above 0 and hide its header.
  EXPECT_EQ(l.ScrollTarget(), 0);
}

TEST(MailListeBild, TastenUndSeitenklicks)
{
  Liste t(1000, 400);
  auto &l = t.L;
  auto e = Heutige(2);
  e.push_back(E(QStringLiteral("y0"), QStringLiteral("Y"), QStringLiteral("y"), Heute() - 1));
  e.push_back(E(QStringLiteral("y1"), QStringLiteral("Y"), QStringLiteral("y"), Heute() - 1.01));
  l.SetEintraege(e, false);
  // Nothing is selected yet, so the first Down picks the first message instead of moving on from
  // one.
  Taste(l, Qt::Key_Down);
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m0"));
  Taste(l, Qt::Key_Down, Qt::ShiftModifier);
  Taste(l, Qt::Key_Down, Qt::ShiftModifier);  // across the "Gestern" header
  EXPECT_EQ(l.GetSelectedIds(), (QStringList{QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("y0")}));
  Taste(l, Qt::Key_End);
  EXPECT_EQ(l.GetSelectedIds(), QStringList{QStringLiteral("y1")});
  Taste(l, Qt::Key_Down);  // no wrap-around
  EXPECT_EQ(l.SelectedId(), QStringLiteral("y1"));
  Taste(l, Qt::Key_Home);
  Taste(l, Qt::Key_Up);
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m0"));
  Taste(l, Qt::Key_Return);
  Taste(l, Qt::Key_Delete);
  // Return is recorded in the same list as a double click, so both ways of opening a message share
  // one report.
  EXPECT_EQ(t.P.Doppel, QStringList{QStringLiteral("m0")});
  EXPECT_EQ(t.P.Loeschen, QStringList{QStringLiteral("m0")});
  // Ctrl+A with the "Heute" group collapsed selects only the visible messages.
  Klick(l, QPointF(300, l.SortBarHeight() + 5));
  Taste(l, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(l.GetSelectedIds(), (QStringList{QStringLiteral("y0"), QStringLiteral("y1")}));

  // Page clicks in the lane move by exactly the visible height.
  Liste s(1000, 400);
  s.L.SetEintraege(Heutige(30), false);
  ASSERT_TRUE(s.L.ScrollbarVisible());
  s.L.ScrollTo(1000);
  QRectF track, thumb;
  s.L.ScrollbarRects(track, thumb);
  Klick(s.L, QPointF(995, thumb.top() - 3));
  EXPECT_NEAR(s.L.ScrollOffset(), 1000 - s.L.ViewportHeight(), 0.01);
  // The thumb has moved with the page click, so its rectangle must be read again; the old one
  // would place the next click wrongly.
  s.L.ScrollbarRects(track, thumb);
  Klick(s.L, QPointF(995, thumb.bottom() + 3));
  EXPECT_NEAR(s.L.ScrollOffset(), 1000, 0.01);
  // Dragging the thumb to the bottom of the track reaches the end.
  s.L.ScrollbarRects(track, thumb);
  Maus(s.L, QEvent::MouseButtonPress, QPointF(995, thumb.center().y()));
  // y = 2000 is far below the 400 px widget. The drag goes on outside it and the offset is limited
  // to the maximum.
  Maus(s.L, QEvent::MouseMove, QPointF(995, 2000));
  Maus(s.L, QEvent::MouseButtonRelease, QPointF(995, 2000));
  EXPECT_NEAR(s.L.ScrollOffset(), s.L.MaxScrollOffset(), 0.01);
}

TEST(MailListeBild, SortleisteUndMenue)
{
  Liste t(600, 500);
  auto &l = t.L;
  l.SetEintraege(Heutige(3), false);
  const QImage bild = mailtest::Bild(l);
  ASSERT_TRUE(l.IsAdaptiveCompact());
  ASSERT_GT(l.SortBarTextRect().width(), 20);
  // The sort bar's text is in the text colour (the column header's captions are muted).
  EXPECT_GT(mailtest::ZaehleNahe(bild, l.SortBarTextRect().toRect(), kText, 40), 10);
  // The list starts sorted by date, descending. The arrow flips the direction without opening the
  // menu and causes the first of the three reports counted at the end.
  Klick(l, l.SortBarPfeilRect().center());
  EXPECT_FALSE(l.SortDescending());
  Klick(l, l.SortBarTextRect().center());
  ASSERT_NE(l.SortMenu(), nullptr);
  auto acts = l.SortMenu()->actions();
  // Four sort fields, a separator, then ascending and descending; the indices below depend on this
  // order.
  ASSERT_EQ(acts.size(), 7);
  EXPECT_EQ(acts[3]->text(), QStringLiteral("Größe"));
  EXPECT_TRUE(acts[0]->isChecked());
  EXPECT_TRUE(acts[4]->isSeparator());
  EXPECT_TRUE(acts[5]->isChecked());  // ascending
  EXPECT_FALSE(acts[6]->isChecked());
  acts[0]->trigger();                 // the current field: nothing
  EXPECT_EQ(t.P.Sortierung.size(), 1);
  acts[2]->trigger();  // Betreff: ascending
  EXPECT_EQ(l.SortField(), TMailSortField::msfSubject);
  EXPECT_FALSE(l.SortDescending());
  l.SortMenu()->hide();
  // The menu is opened again and its actions are fetched anew, so the test does not rely on
  // pointers from the first opening.
  Klick(l, l.SortBarTextRect().center());
  acts = l.SortMenu()->actions();
  acts[6]->trigger();
  EXPECT_TRUE(l.SortDescending());
  l.SortMenu()->hide();
  // The three reports come from the arrow, the change to Betreff and the switch to descending;
  // triggering the current field added none.
  EXPECT_EQ(t.P.Sortierung.size(), 3);

  Liste c(1000, 500);
  c.L.SetEintraege(Heutige(3), false);
  const QImage kopf = mailtest::Bild(c.L);
  // The counterpart to the compact case: at 1000 px the bar shows column captions, and no pixel
  // may come near the text colour. The last pixel row is left out of the area.
  EXPECT_EQ(mailtest::ZaehleNahe(kopf, QRect(0, 0, 1000, int(c.L.SortBarHeight()) - 1), kText, 40), 0);
}

TEST(MailListeBild, PixelUndBilder)
{
  const QString ordner = mailtest::ArtefaktOrdner();
  Liste t(1000, 600);
  auto &l = t.L;
  l.SetColumns({S::mlsAbsender, S::mlsBetreff, S::mlsEmpfangen, S::mlsGroesse, S::mlsKategorien, S::mlsMarkierung});
  l.SetShowConversations(true);
  l.OnLoadMore = nullptr;  // the load-more row stays idle
  l.SetEintraege(Bildeintraege(), true);
  l.ExpandAllConversations();
  l.SelectId(QStringLiteral("c"));
  l.show();
  Maus(l, QEvent::MouseMove, QPointF(500, ZeilenMitte(l, QStringLiteral("b"))), Qt::NoButton);
  // The index counts entries, not rows: "b" is the second entry, although its row is the third
  // after the group header.
  ASSERT_EQ(l.HoveredIndex(), 1);
  QImage img = mailtest::Bild(l);
  img.save(ordner + QStringLiteral("/mailliste_spalten_1000.png"));

  // Gives the inside of a row in widget pixels, rounded inwards so that samples do not fall on a
  // neighbouring row. It leaves out the scroll offset, so it holds only while the list is at the
  // top, and it must be called again after a resize.
  auto zeile = [&](const QString &AId) {
    for (const auto &r : l.Rows())
      if (r.Kind == TKivERPMailListe::TRowKind::rkMessage && l.Eintraege()[size_t(r.MessageIndex)].Id == AId)
        return QRect(0, int(std::ceil(l.SortBarHeight() + r.Top)), int(l.ContentWidth()), int(r.Height) - 1);
    return QRect();
  };
  const QRect ra = zeile(QStringLiteral("a"));
  const QRect rb = zeile(QStringLiteral("b"));
  const QRect rc = zeile(QStringLiteral("c"));
  // Unread bar in the accent colour; none on a read row.
  EXPECT_EQ(img.pixel(3, ra.center().y()), kAkzent);
  EXPECT_NE(img.pixel(3, rc.center().y()), kAkzent);
  // Hovered row fill, selected row fill and its frame.
  EXPECT_EQ(img.pixel(rb.right() - 2, rb.top() + 2), kHover);
  EXPECT_EQ(img.pixel(rc.right() - 40, rc.top() + 3), kAuswahl);
  // The frame is looked for in the leftmost pixel column, where the accent at 0.72 over the
  // selection fill gives about (89, 163, 224). More than half the row's height has to match; the
  // plain fill has red 207 and does not count.
  EXPECT_GT(mailtest::ZaehleNahe(img, QRect(0, rc.top() + 2, 1, rc.height() - 4), Mischung(kAkzent, 0.72, kAuswahl), 30),
            rc.height() / 2);
  // Avatar disc in the colour of the one rule; "d" has no name, so the address decides.
  const QRgb scheibe = TMailSenderAvatar::ColorFor(QString(), QStringLiteral("news@example.org"));
  const QRect rd = zeile(QStringLiteral("d"));
  // Sampled 5 px inside the disc's left edge at x = 7, away from the middle where lettering would
  // disturb the colour.
  EXPECT_TRUE(mailtest::FarbeNahe(img.pixel(7 + 5, rd.center().y()), scheibe, 6));
  // The load-more row's text in the accent colour while idle, muted while a page is pending.
  const auto &rows = l.Rows();
  const auto &mehr = rows.back();
  ASSERT_EQ(mehr.Kind, TKivERPMailListe::TRowKind::rkLoadMore);
  const QRect rm(0, int(l.SortBarHeight() + mehr.Top) + 1, int(l.ContentWidth()), int(mehr.Height) - 2);
  EXPECT_GT(mailtest::ZaehleNahe(img, rm, kAkzent, 20), 20);
  // The callback does nothing, so the request stays pending until LoadMoreDone is called below and
  // the waiting state can be painted in between.
  l.OnLoadMore = [](QObject *) {};
  l.RequestLoadMore();
  const QImage wartend = mailtest::Bild(l);
  EXPECT_EQ(mailtest::ZaehleNahe(wartend, rm, kAkzent, 20), 0);
  EXPECT_GT(mailtest::ZaehleNahe(wartend, rm, kGedaempft, 30), 20);
  l.LoadMoreDone(true);
  l.OnLoadMore = nullptr;

  // Further pictures: 700 wide, compact at 600, and the dark palette.
  l.resize(700, 600);
  l.grab().save(ordner + QStringLiteral("/mailliste_spalten_700.png"));
  l.resize(600, 640);
  ASSERT_TRUE(l.IsAdaptiveCompact());
  // The compact layout puts the rows at other heights, so the pointer is placed on "b" again.
  Maus(l, QEvent::MouseMove, QPointF(300, ZeilenMitte(l, QStringLiteral("b"))), Qt::NoButton);
  const QImage kompakt = mailtest::Bild(l);
  kompakt.save(ordner + QStringLiteral("/mailliste_kompakt_600.png"));
  const QRect ka = zeile(QStringLiteral("a"));
  EXPECT_EQ(kompakt.pixel(3, ka.center().y()), kAkzent);
  l.ApplyPalette(0xFF1E1E1E, 0xFF2A2D31, 0xFFE8E8E8, 0xFFA0A4AA, 0xFF3A3D42, 0xFF264F78, 0xFF2A3A4A, 0xFF4FA3E8);
  const QImage dunkel = mailtest::Bild(l);
  dunkel.save(ordner + QStringLiteral("/mailliste_kompakt_600_dunkel.png"));
  // The accent is the eighth palette argument. The bar at the same spot must take the new colour,
  // which shows that no colour from the light palette was kept.
  EXPECT_EQ(dunkel.pixel(3, ka.center().y()), 0xFF4FA3E8);
  l.resize(1000, 600);
  mailtest::Bild(l).save(ordner + QStringLiteral("/mailliste_spalten_1000_dunkel.png"));
}

TEST(MailListeBild, AvatarBilderEinmalUndCache)
{
  QTemporaryDir dir;
  QImage foto(40, 20, QImage::Format_ARGB32);
  foto.fill(0xFF00AA00);
  TKivERPMailListeEintraege e;
  for (int i = 0; i < 130; ++i) {
    const QString pfad = dir.path() + QStringLiteral("/f%1.png").arg(i);
    foto.save(pfad);
    auto x = E(QStringLiteral("p%1").arg(i), QStringLiteral("P"), QStringLiteral("s"), Heute() - i * 0.0001);
    // The leading spaces make the test depend on the path being trimmed; otherwise none of the
    // photos would be found.
    x.PhotoPath = QStringLiteral("  ") + pfad;
    e.push_back(x);
  }
  // Dated slightly later than the photo entries, so it sorts to the front: row 0 is the group
  // header, row 1 this entry and row 2 the first photo.
  auto kaputt = E(QStringLiteral("k"), QStringLiteral("K"), QStringLiteral("s"), Heute() + 0.001);
  kaputt.PhotoPath = dir.path() + QStringLiteral("/fehlt.png");
  e.insert(e.begin(), kaputt);
  // Tall enough to paint all 131 messages in one go, since the read counts below assume that every
  // avatar is drawn in each picture.
  Liste t(1000, 3800);
  auto &l = t.L;
  l.SetPreviewLines(0);
  l.SetEintraege(e, false);
  const QImage img = mailtest::Bild(l);
  // 129 distinct photos: the cache was emptied once before the 129th.
  EXPECT_EQ(l.AvatarCacheCount(), 2);
  EXPECT_EQ(l.AvatarFailureCount(), 1);
  EXPECT_EQ(l.AvatarReadCount(), 131);
  mailtest::Bild(l);
  // The failed path is not read again; the emptied photos are, and the cache runs over once more
  // (at the 127th photo), so the last two are read again as well.
  EXPECT_EQ(l.AvatarReadCount(), 131 + 130);
  // The photo is drawn: green in the middle of the first photo row's avatar.
  const auto &r = l.Rows()[2];
  const int y = int(l.SortBarHeight() + r.Top + r.Height / 2);
  EXPECT_TRUE(mailtest::FarbeNahe(img.pixel(7 + 14, y), 0xFF00AA00, 10));
}

TEST(MailListeBild, KuerzenNurZwischenGanzenZeichen)
{
  // Every UTF-16 unit is 10 wide: the shortened text must still end on a cluster boundary.
  const TKivERPMailListe::TMeasure fest = [](const QString &A) { return qreal(A.size()) * 10; };
  // Accepts either the unchanged text or a run of whole clusters, with trailing spaces removed,
  // followed by the ellipsis. AText must not begin or end with characters up to the space, as
  // shortening strips them and the comparison would fail.
  auto pruefe = [&](const QString &AText, qreal AMax) {
    const QString r = TKivERPMailListe::EllipsizeTextWith(AText, AMax, fest);
    if (!r.endsWith(QChar(0x2026)))
      return r == AText;
    const QString kopf = r.chopped(1);
    const QStringList cl = kivHtml::SplitGraphemeClusters(AText);
    QString prefix;
    // Adds clusters until the shortened length is reached. A cut inside a cluster makes the prefix
    // too long: with "ab" and a flag of four units, a cut after three units yields a prefix of
    // six, so the comparison fails.
    for (const QString &c : cl) {
      if (prefix.size() >= kopf.size())
        break;
      prefix += c;
    }
    QString rechts = prefix;
    while (!rechts.isEmpty() && rechts.back().unicode() <= 32)
      rechts.chop(1);
    // Nothing fits: the ellipsis alone.
    return rechts == kopf && (kopf.isEmpty() || fest(r) <= AMax);
  };
  // Three emoji joined by two zero-width joiners: 2 + 1 + 2 + 1 + 2 = 8 UTF-16 units, yet one
  // character to the reader. The flag has 4 units and the letter with two accents 3.
  const QString familie = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  const QString flagge = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
  const QString kombiniert = QString::fromUtf8("e\xCC\x81\xCC\x82");
  const QStringList eigene = {familie + familie + QStringLiteral("x"), QStringLiteral("ab") + flagge + flagge,
                              kombiniert + kombiniert + kombiniert};
  for (const QString &s : eigene)
    for (int w = 0; w <= 200; w += 5)
      EXPECT_TRUE(pruefe(s, w)) << s.toStdString() << " " << w;
  // Both families need 160. One family and the ellipsis take 90 and fit into 100; the space left
  // over must not be filled with part of the second.
  EXPECT_EQ(TKivERPMailListe::EllipsizeTextWith(familie + familie, 100, fest), familie + QChar(0x2026));
  // A width of 0 means no limit: the ends are trimmed, the double space inside stays and no
  // ellipsis is added.
  EXPECT_EQ(TKivERPMailListe::EllipsizeTextWith(QStringLiteral(" \r\nab  cd\n"), 0, fest), QStringLiteral("ab  cd"));
  // Four units and the ellipsis fit into 50 exactly, but the cut would end in two spaces, which
  // are dropped before the ellipsis.
  EXPECT_EQ(TKivERPMailListe::EllipsizeTextWith(QStringLiteral("ab  cdef"), 50, fest), QStringLiteral("ab") + QChar(0x2026));

  // The Unicode data must be installed on the machine at this path; if it is not, the test fails
  // here instead of skipping the check.
  QFile f(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  int geprueft = 0;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine());
    if (!line.startsWith(u"÷"))
      continue;
    const QString comment = line.mid(line.indexOf(u'#'));
    // The cases the cluster rule here covers (as its own test reads them).
    if (comment.contains(QStringLiteral("[9.2]")) || comment.contains(QStringLiteral("[4.0]")) ||
        comment.contains(QStringLiteral("[5.0]")) || comment.contains(QStringLiteral("[11.0]")) ||
        comment.contains(QStringLiteral("[12.0]")) || comment.contains(QStringLiteral("[13.0]")) ||
        comment.contains(QStringLiteral("[9.3]")) ||
        comment.contains(QRegularExpression(QString::fromUtf8("ZERO WIDTH JOINER \\([^)]*\\) ÷"))))
      continue;
    QString text;
    // The part before the # lists code points in hex, with ÷ for a boundary and × for none. The
    // marks are skipped because the expected clusters come from SplitGraphemeClusters.
    for (const QString &tok : line.left(line.indexOf(u'#')).trimmed().split(u' ', Qt::SkipEmptyParts))
      if (tok != u"÷" && tok != u"×") {
        const char32_t cp = tok.toUInt(nullptr, 16);
        text += QString::fromUcs4(&cp, 1);
      }
    // Shortening trims characters up to the space first; the check is on that text.
    QString t = text;
    while (!t.isEmpty() && t.front().unicode() <= 32)
      t.remove(0, 1);
    while (!t.isEmpty() && t.back().unicode() <= 32)
      t.chop(1);
    // Runs from room for the ellipsis alone up to the full width: three units give 10, 20 and 30.
    // A text that is empty after trimming is not tried at all.
    for (int w = 10; w < fest(t) + 10; w += 10)
      ASSERT_TRUE(pruefe(t, w)) << line.toStdString() << " width " << w;
    ++geprueft;
  }
  // Guards against an empty success: if the file's format changed or the filter above grew too
  // wide, the loop would check little and still pass.
  EXPECT_GT(geprueft, 250);
}

} // namespace mailliste_bild_tests
