// The designable mail list component with its row and group layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "mail/uMailFilter.h"
#include "mail/uMailGroupHeaderLayout.h"
#include "mail/uMailList.h"
#include "mail/uMailMessageRowLayout.h"
#include "mail_test_helfer.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/Exception.h"

namespace mail_liste_tests {

using namespace mailtest;

namespace {

// Collects the names of all descendants, depth first. Unnamed objects and those named by Qt itself
// ("qt_...") are left out of the list but still searched, because Qt repeats such names in each
// scroll area and they would break the check for duplicates.
void AlleNamen(QObject *AObjekt, QStringList &ANamen)
{
  for (QObject *k : AObjekt->children()) {
    if (!k->objectName().isEmpty() && !k->objectName().startsWith(QLatin1String("qt_")))
      ANamen.append(k->objectName());
    AlleNamen(k, ANamen);
  }
}

// Adds a row whose sender and subject carry the message index, so rows can be told apart. The list
// holds the returned item; callers only look at it.
TMailMessageItem *Zeile(TMailList &AListe, int AIndex, const QString &AGruppe, bool AUngelesen = false)
{
  return AListe.AddMessageItem(AIndex, AGruppe, QStringLiteral("Absender %1").arg(AIndex),
                               QStringLiteral("Betreff %1").arg(AIndex), QStringLiteral("Vorschau"),
                               QStringLiteral("16.12.2026"), QStringLiteral("12 KB"), AUngelesen, false);
}

} // namespace

// Two lists below one parent must not share a single object name. The test first brings rows into
// view, since names of widgets that do not exist yet could not clash.
TEST(MailListe, NamenMitPraefixUndZweiListenUnterEinemBesitzer)
{
  // On the stack, and parent of both lists, so it deletes them at the end of the test.
  QWidget besitzer;
  auto *a = new TMailList(&besitzer);
  auto *b = new TMailListComponent(&besitzer);
  // Both lists get a row with the same index and group, so only the prefix of each instance can
  // keep the names apart.
  Zeile(*a, 0, QStringLiteral("g"));
  a->AddGroupHeaderItem(QStringLiteral("g"), QStringLiteral("Heute"), false);
  Zeile(*b, 0, QStringLiteral("g"));
  // Rows take their widgets when they come into view.
  a->setGeometry(0, 0, 600, 300);
  // Placed below the first list without overlap, so that both show their rows.
  b->setGeometry(0, 300, 600, 300);
  besitzer.resize(600, 600);
  besitzer.show();
  QApplication::processEvents();
  QStringList namen;
  AlleNamen(&besitzer, namen);
  // Guards the checks below, which would also pass on a nearly empty list.
  ASSERT_GT(namen.size(), 40);
  // A set drops duplicates, so equal sizes mean that each name occurs once.
  EXPECT_EQ(QSet<QString>(namen.begin(), namen.end()).size(), namen.size());
  // The prefix names the kind of component, followed by eight capital hex digits and the plain
  // name.
  static const QRegularExpression kPraefix(
      QStringLiteral("^__km_(maillist|mailmessagerow|mailgroupheader)_[0-9A-F]{8}_[A-Za-z]+$"));
  for (const QString &n : namen)
    EXPECT_TRUE(kPraefix.match(n).hasMatch()) << n.toStdString();
  // Asking again for the same object gives the same prefix, so a name can be rebuilt from outside.
  const QString praefix = MailDesignNamePrefix(a, QStringLiteral("maillist"));
  EXPECT_EQ(a->ListBox()->objectName(), praefix + QStringLiteral("MailListBox"));
  // Prefixing again changes nothing.
  MailDesignPrefixComponentNames(a, QStringLiteral("maillist"));
  // The prefix must not be put in front twice, since a name with two prefixes would no longer be
  // found.
  EXPECT_EQ(a->ListBox()->objectName(), praefix + QStringLiteral("MailListBox"));

  try {
    // The message is built from the given name, unlike MailDesignRequire below, which takes the
    // whole message.
    MailDesignRequireResource(false, QStringLiteral("MailList"));
    // Reached only when nothing was thrown.
    ADD_FAILURE();
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "MailList resource could not be loaded.");
  }
  EXPECT_THROW(MailDesignRequire(false, QStringLiteral("MailList controls not loaded correctly.")), Exception);
  EXPECT_NO_THROW(MailDesignRequire(true, QStringLiteral("x")));

  // Comes before the lookups, which find a class by its name as text.
  InitializeKivMail();
  // TMainList and TMailList are both accepted, and so is TMailListComponent.
  for (const char *klasse : {"TMailList", "TMainList", "TMailListComponent", "TMailGroupHeaderLayout",
                             "TMailMessageRowLayout", "TMailTree", "TMailFilter", "TMailFilterTabs"}) {
    QWidget *w = CreateControlByClassName(QString::fromLatin1(klasse), &besitzer);
    EXPECT_NE(w, nullptr) << klasse;
  }
}

// Checks the pixel layout of the header, then which sort field each caption reports, then the
// arrows.
TEST(MailListe, KopfLayoutUndSortierklick)
{
  TMailList l;
  // At a width of 1000 the right side is laid out from its end: 16 are reserved, so the last
  // separator is at 984. The size caption starts at 984 - 72 = 912 and the received caption at 912
  // - 128 = 784, with their separators 6 further left. The subject takes what is left, from 219 to
  // 774.
  l.resize(1000, 300);
  l.show();
  EXPECT_EQ(l.Header()->width(), 1000);
  EXPECT_EQ(l.Header()->height(), 26);
  // The left offset of 34 plus 8 gives x = 42, and the column of 146 less 8 gives a width of 138.
  EXPECT_EQ(l.HeaderFrom()->geometry(), QRect(42, 6, 138, 16));
  EXPECT_EQ(l.HeaderSubject()->geometry(), QRect(219, 6, 555, 16));
  EXPECT_EQ(l.HeaderReceived()->geometry(), QRect(784, 6, 120, 16));
  EXPECT_EQ(l.HeaderSize()->geometry(), QRect(912, 6, 64, 16));
  EXPECT_EQ(l.HeaderAttachIcon()->x(), 199);
  EXPECT_EQ(l.SepFrom()->x(), 188);
  EXPECT_EQ(l.SepAttachSubject()->x(), 217);
  EXPECT_EQ(l.SepReceived()->x(), 778);
  EXPECT_EQ(l.SepSize()->x(), 906);
  EXPECT_EQ(l.SepScrollReserve()->x(), 984);
  // The grab area is 9 wide and centred on the separator at 188, so the thin line can be caught
  // from both sides.
  EXPECT_EQ(l.SplitFrom()->geometry(), QRect(184, 2, 9, 22));
  EXPECT_EQ(l.HeaderFrom()->Text(), "Von");
  EXPECT_EQ(l.HeaderSize()->Text(), QString::fromUtf8("Größe"));
  // The subject caption keeps 40 in a narrow header.
  l.resize(300, 300);
  // At 300 the received column would begin at 84, left of the subject's start at 219, so the
  // computed width is negative and the lower limit applies.
  EXPECT_EQ(l.HeaderSubject()->width(), 40);

  std::vector<TMailSortField> felder;
  l.OnHeaderSort = [&](QObject *, TMailSortField F) { felder.push_back(F); };
  for (TMailText *c : {l.HeaderFrom(), l.HeaderSubject(), l.HeaderReceived(), l.HeaderSize()})
    QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
  // The fields arrive in the order of the clicks, one report for each click.
  EXPECT_EQ(felder, (std::vector<TMailSortField>{TMailSortField::msfFrom, TMailSortField::msfSubject,
                                                 TMailSortField::msfDate, TMailSortField::msfSize}));

  // The second argument means descending and gives the arrow pointing down. All four captions are
  // written anew, so an arrow does not stay behind on the column sorted before.
  l.UpdateSortHeader(TMailSortField::msfSize, true);
  EXPECT_EQ(l.HeaderSize()->Text(), QString::fromUtf8("Groesse ▼"));
  EXPECT_EQ(l.HeaderFrom()->Text(), "Von");
  EXPECT_EQ(l.HeaderSubject()->Text(), "Betreff");
  EXPECT_EQ(l.HeaderReceived()->Text(), "Erhalten");
  l.UpdateSortHeader(TMailSortField::msfFrom, false);
  EXPECT_EQ(l.HeaderFrom()->Text(), QString::fromUtf8("Von ▲"));
  EXPECT_EQ(l.HeaderSize()->Text(), "Groesse");
}

// Drags each column border by a given distance and checks the limits. A column has its own range,
// and within it the subject keeps 120 as long as the window is wide enough.
TEST(MailListe, SpaltenziehenMitGrenzen)
{
  // Window width, dragged column, distance in pixels, and the three widths expected afterwards.
  struct Fall {
    int Breite;
    THeaderDragColumn Spalte;
    qreal Weg;
    qreal From, Received, Size;
  } faelle[] = {
      {1000, THeaderDragColumn::hdcFrom, 300, 360, 128, 72},
      {600, THeaderDragColumn::hdcFrom, 300, 181, 128, 72},
      {1000, THeaderDragColumn::hdcFrom, -1000, 90, 128, 72},
      {1000, THeaderDragColumn::hdcFrom, 10.4, 156, 128, 72},
      {600, THeaderDragColumn::hdcReceived, -300, 146, 163, 72},
      {1000, THeaderDragColumn::hdcReceived, -1000, 146, 260, 72},
      {1000, THeaderDragColumn::hdcReceived, 1000, 146, 90, 72},
      {1000, THeaderDragColumn::hdcSize, -1000, 146, 128, 180},
      {1000, THeaderDragColumn::hdcSize, 1000, 146, 128, 56},
      {400, THeaderDragColumn::hdcSize, -1000, 146, 128, 56},
  };
  // A new list in each round also resets the process-wide layout, so every case starts from 34,
  // 146, 24, 128 and 72. The from column grows to the right and ranges from 90 to 360. The other
  // two grow when dragged to the left, from 90 to 260 and from 56 to 180. At a width of 400 there
  // is no room for the subject's 120, and the size column still keeps its 56.
  for (const auto &f : faelle) {
    TMailList l;
    l.resize(f.Breite, 300);
    l.show();
    std::vector<TMailColumnLayout> gemeldet;
    l.OnColumnsChanged = [&](QObject *, const TMailColumnLayout &L) { gemeldet.push_back(L); };
    // The starting point 500 is arbitrary; only the distance to the later position counts.
    l.BeginColumnDrag(f.Spalte, 500);
    l.MoveColumnDrag(500 + f.Weg);
    l.EndColumnDrag();
    const TMailColumnLayout c = l.ColumnLayout();
    EXPECT_EQ(c.FromWidth, f.From) << f.Breite << " " << f.Weg;
    EXPECT_EQ(c.ReceivedWidth, f.Received) << f.Breite << " " << f.Weg;
    EXPECT_EQ(c.SizeWidth, f.Size) << f.Breite << " " << f.Weg;
    // These two columns cannot be dragged and keep their defaults throughout.
    EXPECT_EQ(c.LeftOffsetWidth, 34);
    EXPECT_EQ(c.AttachWidth, 24);
    // One report for the whole drag, so a handler that stores the widths is not called for each
    // move.
    ASSERT_EQ(gemeldet.size(), 1u);
    EXPECT_EQ(gemeldet[0], c);
    // The finished widths also become the process-wide layout that new rows take.
    EXPECT_EQ(MailCurrentColumnLayout(), c);
    EXPECT_EQ(l.DragColumn(), THeaderDragColumn::hdcNone);
    // Besides the columns the layout uses 41 pixels: 600 - 41 - 34 - 181 - 24 - 128 - 72 = 120.
    // The subject's minimum is therefore what stopped the from column at 181.
    if (f.Breite == 600 && f.Weg == 300)
      EXPECT_EQ(TMailList::SubjectWidthFor(600, c), 120);
    // The same sum with 146 for the from column and 163 for the received column gives 120 again.
    if (f.Breite == 600 && f.Weg == -300)
      EXPECT_EQ(TMailList::SubjectWidthFor(600, c), 120);
  }
  // A move without a drag does nothing.
  TMailList l;
  l.resize(1000, 300);
  // 900 lies far from any start, so a width computed without the check for a running drag would
  // show.
  l.MoveColumnDrag(900);
  EXPECT_EQ(l.ColumnLayout(), MailDefaultColumnLayout());
}

// Sends real mouse events to the grab area and drives the clock by hand, to show that the header
// follows at once while the rows are laid out less often.
TEST(MailListe, SpaltenziehenMitDerMausUndDrosselDerZeilen)
{
  TMailList l;
  l.resize(1000, 400);
  for (int i = 0; i < 4; ++i)
    Zeile(l, i, QStringLiteral("g"));
  l.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&l));
  // The list asks this variable for the time, so the throttle depends on the steps below and not
  // on the speed of the machine.
  uint32_t jetzt = 1000;
  l.SetTickSource([&] { return jetzt; });
  int gemeldet = 0;
  l.OnColumnsChanged = [&](QObject *, const TMailColumnLayout &) { ++gemeldet; };
  // No group header was added, so item 0 is already a message row.
  auto *zeile = dynamic_cast<TMailMessageItem *>(l.ListBox()->item(0));
  ASSERT_NE(zeile, nullptr);
  EXPECT_EQ(zeile->Row()->FromCol()->width(), 146);

  QWidget *griff = l.SplitFrom();
  // The grab area follows the drag, so each event is given where the pointer is over it now.
  const QPoint start = griff->mapTo(l.Header(), griff->rect().center());
  // ADx is the distance from the start of the drag, not from the last event. The point is mapped
  // back into the grab area before each event, and sendEvent delivers at once, so the results can
  // be checked on the next line.
  const auto sende = [&](QEvent::Type AArt, int ADx, Qt::MouseButton AKnopf, Qt::MouseButtons AKnoepfe) {
    const QPointF pos = griff->mapFrom(l.Header(), QPoint(start.x() + ADx, start.y()));
    QMouseEvent e(AArt, pos, griff->mapToGlobal(pos), AKnopf, AKnoepfe, Qt::NoModifier);
    QApplication::sendEvent(griff, &e);
  };
  sende(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(l.DragColumn(), THeaderDragColumn::hdcFrom);
  // Laying out may have happened before the drag, so the checks count from here.
  const int vorher = l.RowRelayoutCount();
  sende(QEvent::MouseMove, 10, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(l.ColumnLayout().FromWidth, 156);
  EXPECT_EQ(l.RowRelayoutCount(), vorher + 1);  // the first move re-lays at once
  EXPECT_EQ(zeile->Row()->FromCol()->width(), 156);
  // 10 ms after the last layout of the rows is still too early.
  jetzt += 10;
  sende(QEvent::MouseMove, 20, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(l.ColumnLayout().FromWidth, 166);
  // The caption is 8 narrower than its column.
  EXPECT_EQ(l.HeaderFrom()->width(), 166 - 8);  // the header follows every move
  EXPECT_EQ(l.RowRelayoutCount(), vorher + 1);  // the rows wait
  EXPECT_EQ(zeile->Row()->FromCol()->width(), 156);
  // Now 25 ms have passed since the rows were laid out, and they catch up straight to 176,
  // skipping the 166 they missed.
  jetzt += 15;
  sende(QEvent::MouseMove, 30, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(l.RowRelayoutCount(), vorher + 2);
  EXPECT_EQ(zeile->Row()->FromCol()->width(), 176);
  // Only 1 ms later, so this move waits again and the rows still stand at 176 when the button is
  // released.
  jetzt += 1;
  sende(QEvent::MouseMove, 40, Qt::NoButton, Qt::LeftButton);
  sende(QEvent::MouseMove, 40, Qt::NoButton, Qt::LeftButton);  // unchanged: nothing
  EXPECT_EQ(l.RowRelayoutCount(), vorher + 2);
  // Four different positions were passed without a report.
  EXPECT_EQ(gemeldet, 0);
  sende(QEvent::MouseButtonRelease, 40, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(gemeldet, 1);
  // The release lays out the rows whatever the clock says; without that they would stay at the
  // last throttled width.
  EXPECT_EQ(l.RowRelayoutCount(), vorher + 3);
  // Every row gets the final 146 + 40 = 186, not just the one watched above.
  for (int i = 0; i < l.ListBox()->count(); ++i)
    EXPECT_EQ(dynamic_cast<TMailMessageItem *>(l.ListBox()->item(i))->Row()->FromCol()->width(), 186);
}

// Sets the widths from code instead of by dragging, and checks how they reach existing rows, later
// rows and a second list.
TEST(MailListe, SpaltenlayoutSetzen)
{
  TMailList l;
  l.resize(1000, 300);
  auto *alt = Zeile(l, 0, QStringLiteral("g"));
  const int vorher = l.RowRelayoutCount();
  int gemeldet = 0;
  l.OnColumnsChanged = [&](QObject *, const TMailColumnLayout &) { ++gemeldet; };
  // Each value rounds to the default, so nothing changes and the rows are not laid out again.
  l.SetColumnLayout({34.3, 146.4, 23.6, 127.8, 72.2});
  EXPECT_EQ(l.ColumnLayout(), MailDefaultColumnLayout());
  EXPECT_EQ(l.RowRelayoutCount(), vorher);
  // The order is left offset, from, attachment, received and size.
  const TMailColumnLayout neu{20, 200, 30, 150, 80};
  l.SetColumnLayout(neu);
  EXPECT_EQ(l.ColumnLayout(), neu);
  EXPECT_EQ(MailCurrentColumnLayout(), neu);
  EXPECT_EQ(l.RowRelayoutCount(), vorher + 1);
  // Only the user's drag is reported. A handler that calls SetColumnLayout itself therefore does
  // not start a loop.
  EXPECT_EQ(gemeldet, 0);
  EXPECT_EQ(alt->Row()->FromCol()->width(), 200);
  EXPECT_EQ(alt->Row()->ReceivedCol()->width(), 150);
  EXPECT_EQ(alt->Row()->AttachIcon()->x(), 9);  // centred in 30
  // New rows take the process-wide layout; a new list resets it.
  auto *spaeter = Zeile(l, 1, QStringLiteral("g"));
  EXPECT_EQ(spaeter->Row()->SizeCol()->width(), 80);
  TMailList zweite;
  EXPECT_EQ(MailCurrentColumnLayout(), MailDefaultColumnLayout());
  // An attachment width of 0 stands for no usable value; the row below falls back to 24.
  MailSetCurrentColumnLayout({34, 146, 0, 128, 72});
  auto *mitNull = Zeile(zweite, 0, QStringLiteral("g"));
  EXPECT_EQ(mitNull->Row()->AttachCol()->width(), 24);
}

// Covers the cutting of the preview text first and then the texts a row shows for blank or padded
// values.
TEST(MailListe, ZeilentexteUndVorschau)
{
  // A preview text and what the row shows of it.
  struct Fall {
    QString Vorschau;
    QString Erwartet;
  } faelle[] = {
      {QString(600, QLatin1Char('x')), QString(520, QLatin1Char('x')) + QStringLiteral("...")},
      {QString(520, QLatin1Char('y')), QString(520, QLatin1Char('y'))},
      {QString(515, QLatin1Char('z')) + QStringLiteral("      tail"), QString(515, QLatin1Char('z')) + QStringLiteral("...")},
      {QString(519, QLatin1Char('a')) + QString::fromUtf16(u"\U0001F600") + QStringLiteral("bbb"),
       QString(519, QLatin1Char('a')) + QStringLiteral("...")},
      {QString(), QString()},
  };
  // The limit is 520 characters plus three dots, and a text of exactly 520 stays whole. In the
  // third case the cut leaves 515 letters and 5 blanks, and the blanks go before the dots are
  // added. In the fourth the cut at 520 would split the emoji, so it falls away and 519 letters
  // remain.
  for (const auto &f : faelle)
    EXPECT_EQ(TMailMessageRowLayout::PreviewText(f.Vorschau), f.Erwartet) << f.Vorschau.size();

  TMailList l;
  // Blanks and tabs alone count as empty, so sender, subject and date get their substitutes.
  auto *z = l.AddMessageItem(3, QStringLiteral("g"), QStringLiteral("   "), QStringLiteral(" \t"), QString(600, 'p'),
                             QStringLiteral("  "), QStringLiteral("1 KB"), false, true);
  EXPECT_EQ(z->Row()->FromLabel()->Text(), "(ohne Absender)");
  EXPECT_EQ(z->Row()->SubjectLabel()->Text(), "(ohne Betreff)");
  EXPECT_EQ(z->Row()->DateLabel()->Text(), "--");
  EXPECT_EQ(z->Row()->SizeLabel()->Text(), "1 KB");
  // 520 characters and the three dots.
  EXPECT_EQ(z->Row()->PreviewLabel()->Text().size(), 523);
  // isHidden() is asked because the list is not shown, and isVisible() would be false for any
  // icon.
  EXPECT_FALSE(z->Row()->AttachIcon()->isHidden());
  auto *y = l.AddMessageItem(4, QStringLiteral("g"), QStringLiteral(" Max "), QStringLiteral(" Hallo "), QString(),
                             QStringLiteral("heute"), QString(), true, false);
  EXPECT_EQ(y->Row()->FromLabel()->Text(), "Max");
  EXPECT_EQ(y->Row()->SubjectLabel()->Text(), "Hallo");
  EXPECT_EQ(y->Row()->DateLabel()->Text(), "heute");
  EXPECT_TRUE(y->Row()->AttachIcon()->isHidden());
  // The height is known without the list being shown, so scrolling works for rows that have no
  // widget yet.
  EXPECT_EQ(z->sizeHint().height(), 60);
}

// The expected colours are asked from the theme functions in each round, so the test compares
// roles and not fixed values.
TEST(MailListe, ZeilenfarbenGelesenUndUngelesenNachThema)
{
  ThemaUmgebung env;
  for (const bool dunkel : {false, true}) {
    env.Setzen(dunkel ? "dark" : "win10");
    // Created after the theme is set, so it takes its colours from the new theme.
    TMailMessageRowLayout r;
    r.Configure(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                QStringLiteral("e"), true, true);
    EXPECT_EQ(r.UnreadBar()->Fill(), MailThemeAccentColor());
    EXPECT_EQ(r.SubjectLabel()->Color(), MailThemeAccentColor());
    EXPECT_EQ(r.DateLabel()->Color(), MailThemeAccentColor());
    EXPECT_TRUE(r.SubjectLabel()->Bold());
    EXPECT_TRUE(r.SizeLabel()->Bold());
    EXPECT_EQ(r.FromLabel()->Color(), MailThemeTextColor());
    EXPECT_EQ(r.PreviewLabel()->Color(), MailThemeMutedTextColor());
    EXPECT_EQ(r.AttachIcon()->StrokeColor(), MailThemeMutedTextColor());
    EXPECT_EQ(r.BottomLine()->Fill(), MailThemeLineColor());
    // Switches to the read state without new texts; colours and bold type have to follow the flag
    // alone.
    r.ApplyColors(false);
    // The bar becomes fully transparent.
    EXPECT_EQ(qAlpha(r.UnreadBar()->Fill()), 0);
    EXPECT_EQ(r.SubjectLabel()->Color(), MailThemeTextColor());
    EXPECT_EQ(r.DateLabel()->Color(), MailThemeSecondaryTextColor());
    EXPECT_FALSE(r.SubjectLabel()->Bold());
    TMailGroupHeaderLayout g;
    g.Configure(QStringLiteral("Heute"), true);
    EXPECT_EQ(g.ArrowLabel()->Text(), QString::fromUtf8("▶"));
    EXPECT_EQ(g.Bg()->Fill(), MailThemeGroupHeaderColor());
    EXPECT_EQ(g.TextLabel()->Color(), MailThemeSecondaryTextColor());
    // The same object is configured again, so the arrow has to turn with the state and not only on
    // creation.
    g.Configure(QStringLiteral("Heute"), false);
    EXPECT_EQ(g.ArrowLabel()->Text(), QString::fromUtf8("▼"));
  }
}

// The first part checks the tag texts that mark the kind of a row, the second how rows find each
// other through their group key.
TEST(MailListe, KennungenUndVerwandteZeilen)
{
  // A tag text, the kind it is recognised as, and whether a key can be taken from it.
  struct Tag {
    const char *Text;
    bool Gruppe, Mail, Mehr, Schluessel;
    const char *Key;
  } tags[] = {
      {"__GROUP__:heute", true, false, false, true, "heute"},
      {"__group__:Heute", true, false, false, true, "Heute"},
      {"__MAIL__:heute", false, true, false, true, "heute"},
      {"__mail__:a:b", false, true, false, true, "a:b"},
      {"__MAIL__", false, false, false, false, ""},
      {"__MAIL__:  ", false, true, false, false, ""},
      {"__LOAD_MORE__", false, false, true, false, ""},
      {"__load_more__", false, false, true, false, ""},
      {"", false, false, false, false, ""},
  };
  // The prefix is compared without regard to case, but the key keeps its spelling. Only the prefix
  // is cut off, so "a:b" stays whole. Without its colon "__MAIL__" is no message tag; with a colon
  // and blanks it is one, but yields no key.
  for (const auto &t : tags) {
    const QString s = QString::fromUtf8(t.Text);
    EXPECT_EQ(TMailList::IsGroupTag(s), t.Gruppe) << t.Text;
    EXPECT_EQ(TMailList::IsMessageTag(s), t.Mail) << t.Text;
    EXPECT_EQ(TMailList::IsLoadMoreTag(s), t.Mehr) << t.Text;
    // Starts with a value, so that a failed extraction is seen to clear it.
    QString key = QStringLiteral("alt");
    EXPECT_EQ(TMailList::TryExtractGroupKey(s, key), t.Schluessel) << t.Text;
    EXPECT_EQ(key, QString::fromUtf8(t.Key)) << t.Text;
  }
  EXPECT_EQ(TMailList::BuildGroupTag(QStringLiteral("x")), "__GROUP__:x");
  EXPECT_EQ(TMailList::BuildMessageTag(QStringLiteral("x")), "__MAIL__:x");

  // The header of "gestern" deliberately comes after its message, so the search for a partner
  // cannot rely on the header standing first.
  TMailList l;
  l.AddGroupHeaderItem(QStringLiteral("heute"), QStringLiteral("Heute"), false);  // 0
  Zeile(l, 10, QStringLiteral("heute"));                                          // 1
  Zeile(l, 11, QStringLiteral("heute"));                                          // 2
  l.AddGroupHeaderItem(QStringLiteral("leer"), QStringLiteral("Leer"), true);     // 3
  Zeile(l, 12, QStringLiteral("gestern"));                                        // 4
  l.AddGroupHeaderItem(QStringLiteral("gestern"), QStringLiteral("Gestern"), false);  // 5
  auto *mehr = l.AddLoadMoreItem(QStringLiteral("Weitere laden ..."));           // 6
  EXPECT_EQ(mehr->sizeHint().height(), 36);
  EXPECT_EQ(mehr->text(), "Weitere laden ...");
  // A row index and the index of its partner, or -1 for none.
  struct Verwandt {
    int Von, Nach;
  } verwandt[] = {{1, 0}, {2, 0}, {0, 1}, {3, -1}, {4, 5}, {5, 4}, {6, -1}, {-1, -1}, {99, -1}};
  // A message leads to its group header and a header to the first message of its group. An empty
  // group, the load-more row and indexes outside the list give -1.
  for (const auto &v : verwandt)
    EXPECT_EQ(l.FindRelatedItemIndex(v.Von), v.Nach) << v.Von;
  // 11 is the message index given when the row was added, while 2 is its place in the list.
  EXPECT_EQ(l.FindItemByMessageIndex(11), l.ListBox()->item(2));
  EXPECT_EQ(l.FindItemByMessageIndex(99), nullptr);
  // Starts at 7, so the -1 after the failed call below must come from the call.
  int index = 7;
  EXPECT_TRUE(l.TryGetMessageIndex(l.ListBox()->item(4), index));
  EXPECT_EQ(index, 12);
  EXPECT_FALSE(l.TryGetMessageIndex(l.ListBox()->item(0), index));
  EXPECT_EQ(index, -1);
  QString key;
  EXPECT_TRUE(l.TryGetGroupKey(l.ListBox()->item(3), key));
  EXPECT_EQ(key, "leer");
  EXPECT_FALSE(l.TryGetGroupKey(l.ListBox()->item(1), key));  // a message row is no group header
  EXPECT_TRUE(l.IsLoadMoreItem(mehr));
  EXPECT_FALSE(l.IsLoadMoreItem(l.ListBox()->item(0)));
  // mehr is not used after this, since its row leaves the list.
  l.RemoveTrailingLoadMoreItem();
  EXPECT_EQ(l.ListBox()->count(), 6);
  // The last row is now a group header, so a second call must not remove anything.
  l.RemoveTrailingLoadMoreItem();
  EXPECT_EQ(l.ListBox()->count(), 6);
}

// The list asks its linked controls for search, filter and sort values whenever they are needed,
// and falls back to defaults when a control is missing or gives something unusable.
TEST(MailListe, GekoppelteSteuerelemente)
{
  TMailList l;
  EXPECT_EQ(l.CurrentSearchText(), "");
  EXPECT_EQ(l.CurrentSearchScope(), TMailSearchScope::mssCurrentMailbox);
  EXPECT_EQ(l.CurrentFilter(), TMailListFilter::mlfAll);
  EXPECT_EQ(l.CurrentSortField(), TMailSortField::msfDate);
  EXPECT_TRUE(l.CurrentSortDescending());

  // Declared after the list and so destroyed before it; the list has to cope with controls that go
  // first.
  TMailFilter eins, zwei;
  l.SetFilterTabs(&eins);
  // The link goes both ways: the list sets itself on the control.
  EXPECT_EQ(eins.MailList(), &l);
  eins.SetFilter(TMailListFilter::mlfUnread);
  EXPECT_EQ(l.CurrentFilter(), TMailListFilter::mlfUnread);
  // Goes through the property by name, as a form loader would. The old control has to lose its
  // link to the list, and the filter now comes from the new one, which still stands at all.
  EXPECT_TRUE(l.setProperty("FilterTabs", QVariant::fromValue<QObject *>(&zwei)));
  EXPECT_EQ(eins.MailList(), nullptr);
  EXPECT_EQ(zwei.MailList(), &l);
  EXPECT_EQ(l.CurrentFilter(), TMailListFilter::mlfAll);

  // Plain objects with dynamic properties are enough, because the list reads the values by
  // property name and needs no certain class.
  QObject suche, sortierung;
  suche.setProperty("CurrentSearchText", QStringLiteral("Rechnung"));
  suche.setProperty("CurrentSearchScope", int(TMailSearchScope::mssAllMailboxes));
  sortierung.setProperty("SortField", int(TMailSortField::msfSize));
  sortierung.setProperty("SortDescending", false);
  l.SetSearchControl(&suche);
  l.SetSortDropdown(&sortierung);
  EXPECT_FALSE(suche.property("MailList").isValid());  // no such property: none is made
  EXPECT_EQ(l.CurrentSearchText(), "Rechnung");
  EXPECT_EQ(l.CurrentSearchScope(), TMailSearchScope::mssAllMailboxes);
  EXPECT_EQ(l.CurrentSortField(), TMailSortField::msfSize);
  EXPECT_FALSE(l.CurrentSortDescending());
  // Values of another kind, or outside the enumeration, give the defaults.
  suche.setProperty("CurrentSearchText", 42);
  suche.setProperty("CurrentSearchScope", QStringLiteral("alle"));
  // 17 is an integer but no sort field; casting it unchecked would give an invalid enum value.
  sortierung.setProperty("SortField", 17);
  sortierung.setProperty("SortDescending", QStringLiteral("nein"));
  EXPECT_EQ(l.CurrentSearchText(), "");
  EXPECT_EQ(l.CurrentSearchScope(), TMailSearchScope::mssCurrentMailbox);
  EXPECT_EQ(l.CurrentSortField(), TMailSortField::msfDate);
  EXPECT_TRUE(l.CurrentSortDescending());
  {
    // Goes out of scope while it is still linked, so without the release the list would keep a
    // dangling pointer.
    TMailFilter kurz;
    l.SetFilterTabs(&kurz);
  }
  EXPECT_EQ(l.FilterTabs(), nullptr);  // a destroyed control is let go
  EXPECT_EQ(l.CurrentFilter(), TMailListFilter::mlfAll);
}

// Draws the list into an image and checks single pixels, which shows that the rows are really
// placed and painted.
TEST(MailListe, BildMitGruppeUndDreiZeilen)
{
  ThemaUmgebung env;
  TMailList l;
  l.resize(900, 300);
  l.AddGroupHeaderItem(QStringLiteral("heute"), QStringLiteral("Heute"), false);
  l.AddMessageItem(0, QStringLiteral("heute"), QStringLiteral("Anna Meier"), QStringLiteral("Angebot 2026-114"),
                   QStringLiteral("Guten Tag, anbei unser Angebot für die Wartung der Anlage im kommenden Jahr."),
                   QStringLiteral("16.12.2026 09:12"), QStringLiteral("1,2 MB"), true, true);
  l.AddMessageItem(1, QStringLiteral("heute"), QStringLiteral("Max Mustermann"), QStringLiteral("Rückfrage Lieferung"),
                   QStringLiteral("Können Sie den Termin bestätigen?"), QStringLiteral("16.12.2026 08:40"),
                   QStringLiteral("14 KB"), false, false);
  // Empty texts, so the image also shows the substitutes for sender, subject and date.
  l.AddMessageItem(2, QStringLiteral("heute"), QString(), QString(), QString(), QString(), QStringLiteral("2 KB"),
                   false, false);
  l.UpdateSortHeader(TMailSortField::msfDate, true);
  l.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&l));
  QApplication::processEvents();
  // The group header and the three rows all fit, as 29 + 3 x 60 = 209 is less than the 274 below
  // the header.
  EXPECT_EQ(l.AttachedRowCount(), 4);
  const QImage img = Bild(l, 0xFFFFFFFF);
  // Saved for looking at; the checks use the image in memory.
  img.save(ArtefaktOrdner() + QStringLiteral("/mailliste.png"));
  const QRect erste = l.ListBox()->visualItemRect(l.ListBox()->item(1));
  // Row rectangles are relative to the viewport, while the image covers the whole list with its
  // header, so this offset is added to each point.
  const QPoint ursprung = l.ListBox()->viewport()->mapTo(&l, QPoint(0, 0));
  // The unread bar on the left of the first row, the group header band above it.
  EXPECT_EQ(img.pixel(ursprung.x() + 1, ursprung.y() + erste.top() + 20), MailThemeAccentColor());
  EXPECT_EQ(img.pixel(ursprung.x() + 300, ursprung.y() + 2), MailThemeGroupHeaderColor());
  // The second row is read: no bar.
  const QRect zweite = l.ListBox()->visualItemRect(l.ListBox()->item(2));
  // Same place within the row as before, so only the read state can account for the difference.
  EXPECT_NE(img.pixel(ursprung.x() + 1, ursprung.y() + zweite.top() + 20), MailThemeAccentColor());
}

// Widgets are created only for rows that come into view, which keeps long lists cheap. The row's
// content and layout must be usable before that.
TEST(MailListe, ZeilenBekommenIhrWidgetErstImBlick)
{
  TMailList l;
  l.resize(900, 300);
  l.AddGroupHeaderItem(QStringLiteral("g"), QStringLiteral("Heute"), false);
  for (int i = 0; i < 60; ++i)
    Zeile(l, i, QStringLiteral("g"));
  QApplication::processEvents();
  // Events have been processed, so an attachment that was merely delayed would have happened by
  // now.
  EXPECT_EQ(l.AttachedRowCount(), 0);  // nothing in view before the list is shown
  l.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&l));
  QApplication::processEvents();
  // The group and the rows that fit in 274 px (29 + 4 x 60 and a part of the fifth).
  EXPECT_EQ(l.AttachedRowCount(), 6);
  l.ListBox()->scrollToBottom();
  QApplication::processEvents();
  EXPECT_NE(l.ListBox()->itemWidget(l.ListBox()->item(l.ListBox()->count() - 1)), nullptr);
  // Jumping to the end passes over the middle, so row 20 has still not been in view.
  EXPECT_EQ(l.ListBox()->itemWidget(l.ListBox()->item(20)), nullptr);
  // Column widths reach rows without a widget too, and rows keep them once shown.
  l.SetColumnLayout({34, 200, 24, 128, 72});
  // The item can already be asked for its row and its column width, although no widget is attached
  // to the list yet.
  auto *mitte = dynamic_cast<TMailMessageItem *>(l.ListBox()->item(20));
  EXPECT_EQ(mitte->Row()->FromCol()->width(), 200);
  l.ListBox()->scrollToItem(mitte);
  QApplication::processEvents();
  // The widget the list shows is the item's own host, so the width set earlier is still there.
  EXPECT_EQ(l.ListBox()->itemWidget(mitte), mitte->Host());
  EXPECT_EQ(mitte->Row()->FromCol()->width(), 200);
  // Removing rows frees their widgets, shown or not.
  l.ListBox()->clear();
  // clear() has deleted the items, so mitte must not be used from here on.
  QApplication::processEvents();
  EXPECT_EQ(l.ListBox()->count(), 0);
}

} // namespace mail_liste_tests
