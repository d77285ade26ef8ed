// Mail theme, mailbox tree and filter tabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "mail_test_helfer.h"
#include "mail/uMailFilter.h"
#include "mail/uMailTheme.h"
#include "mail/uMailTree.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/os/Paths.h"

namespace mail_thema_tests {

using namespace mailtest;

// ---------------------------------------------------------------------------------------------
// Theme

TEST(MailThema, WortAusDemDateiinhalt)
{
  // The word counts only when the whole trimmed content is "dark", in any letter case, so "darker"
  // and "dark mode" fall back to "win10". A leading UTF-8 byte order mark is skipped, while FF FE
  // before the word spoils it. The literals after the hex escapes are split because "\xBFda" would
  // otherwise be read as one longer escape. The last row passes its length of 5, since a plain
  // literal would lose the trailing zero byte.
  struct Fall {
    QByteArray Inhalt;
    const char *Thema;
  } faelle[] = {
      {"dark", "dark"},         {"DARK", "dark"},           {"  Dark \r\n", "dark"},
      {"\t\ndark\n\n", "dark"}, {"\xEF\xBB\xBF" "dark", "dark"}, {"darker", "win10"},
      {"dark mode", "win10"},   {"", "win10"},              {"light", "win10"},
      {"d a r k", "win10"},     {"\xFF\xFE" "dark", "win10"}, {QByteArray("dark\0", 5), "dark"},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(MailThemeWordFromBytes(f.Inhalt), QString::fromUtf8(f.Thema)) << f.Inhalt.toStdString();
}

TEST(MailThema, DateiUnterAppDataSonstImRoamingOrdner)
{
  ThemaUmgebung env;
  EXPECT_EQ(MailThemeFilePath(), env.Ordner() + QStringLiteral("/Orvandt Software GmbH/kivMail/ui-theme.txt"));
  // A value made of blanks counts as not set, so it must give the same path as the removed
  // variable below instead of a path that starts with spaces.
  qputenv("APPDATA", "   ");
  EXPECT_EQ(MailThemeFilePath(), RoamingDataFolder() + QStringLiteral("/Orvandt Software GmbH/kivMail/ui-theme.txt"));
  qunsetenv("APPDATA");
  EXPECT_EQ(MailThemeFilePath(), RoamingDataFolder() + QStringLiteral("/Orvandt Software GmbH/kivMail/ui-theme.txt"));
}

TEST(MailThema, FarbenBeiderSpalten)
{
  ThemaUmgebung env;
  // Each row holds the colour routine itself, not its result, so the same table can be run again
  // after the theme file has changed.
  struct Zeile {
    QRgb (*Routine)();
    QRgb Dunkel, Hell;
  } zeilen[] = {
      {MailThemeAccentColor, 0xFF4DA3FF, 0xFF1A66CC},        {MailThemeTextColor, 0xFFF1F5FA, 0xFF2D3B4F},
      {MailThemeSecondaryTextColor, 0xFFB7C4D5, 0xFF5D6673}, {MailThemeMutedTextColor, 0xFF95A6BC, 0xFF6E7781},
      {MailThemeLineColor, 0xFF334155, 0xFFD9D9D9},          {MailThemeSurfaceColor, 0xFF1E232B, 0xFFFFFFFF},
      {MailThemeBackgroundColor, 0xFF252C36, 0xFFF5F5F5},    {MailThemeGroupHeaderColor, 0xFF2A3039, 0xFFE6E6E6},
  };
  // No file: light.
  EXPECT_EQ(MailThemeName(), "win10");
  EXPECT_FALSE(MailThemeIsDark());
  for (const auto &z : zeilen)
    EXPECT_EQ(z.Routine(), z.Hell);
  // The very next call must see the new content, although no clock is moved here.
  env.Setzen(" DARK\n");
  EXPECT_EQ(MailThemeName(), "dark");
  EXPECT_TRUE(MailThemeIsDark());
  for (const auto &z : zeilen)
    EXPECT_EQ(z.Routine(), z.Dunkel);
  // "darkish" starts with the right word but is not equal to it, so the theme returns to light
  // instead of staying dark.
  env.Setzen("darkish");
  EXPECT_EQ(MailThemeName(), "win10");
  // A file beyond 4 KiB is not read: light.
  env.Setzen("dark" + QByteArray(5000, ' '));
  // The content is 4 + 5000 = 5004 bytes and would trim to "dark", so only the size limit of 4096
  // can produce "win10" here.
  EXPECT_EQ(MailThemeName(), "win10");
}

TEST(MailThema, AenderungZeigtSichNachHoechstens500ms)
{
  ThemaUmgebung env;
  int64_t jetzt = 1000;
  // The lambda captures jetzt by reference, so changing the variable moves the theme's clock and
  // the test needs no sleeping.
  MailThemeSetClock([&] { return jetzt; });
  env.Schreiben("dark");
  EXPECT_TRUE(MailThemeIsDark());
  // Six bytes instead of four: the size alone gives the change away, even if both writes get the
  // same file time.
  env.Schreiben("win10 ");  // another size
  // The last look was at 1000, so 1499 is still inside the interval and the cached "dark" must be
  // returned.
  jetzt += 499;
  EXPECT_TRUE(MailThemeIsDark());  // not looked at yet
  // At 1500 exactly 500 ms have passed, and the limit itself already counts as expired.
  jetzt += 1;
  EXPECT_FALSE(MailThemeIsDark());
  // Same size, other time: read again.
  env.Schreiben("dark  ");
  // "dark  " has six bytes just like "win10 " before it, so only the modification time can reveal
  // the change. It is set 60 seconds ahead because two quick writes may share one time stamp on a
  // coarse file system.
  QFile f(env.Datei());
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
  f.close();
  jetzt += 500;
  EXPECT_TRUE(MailThemeIsDark());
  // Removed: light at the next look.
  QFile::remove(env.Datei());
  jetzt += 500;
  EXPECT_FALSE(MailThemeIsDark());
  // A clock that runs backwards does not freeze the answer.
  env.Schreiben("dark");
  // The clock drops from 2500 to -7500. A plain test for "at least 500 ms since the last look"
  // would see -10000 and keep answering light until the clock had caught up.
  jetzt -= 10000;
  EXPECT_TRUE(MailThemeIsDark());
}

// ---------------------------------------------------------------------------------------------
// Tree: tags

TEST(MailBaum, KennungenKodierenUndDekodieren)
{
  // Encoding trims the ids, so a tag built from padded text equals the one built from clean text.
  EXPECT_EQ(TMailTree::EncodeMailboxNode(QStringLiteral("  info ")), "M:info");
  EXPECT_EQ(TMailTree::EncodeFolderNode(QStringLiteral(" info "), QStringLiteral(" INBOX ")), "F:info::INBOX");
  EXPECT_EQ(TMailTree::FavoritesNodeTag(), "S:FAVORITES");

  // The first "::" after the prefix separates the two ids, so "F:info::a::b" gives "info" and
  // "a::b", and a folder id may contain the separator itself. The prefix is accepted in either
  // case. Blank parts are rejected, but valid parts keep their spaces, unlike in the mailbox
  // decoder below.
  struct Ordner {
    const char *Tag;
    bool Ok;
    const char *Postfach, *Ordner;
  } ordner[] = {
      {"F:info::INBOX", true, "info", "INBOX"},
      {"f:info::a::b", true, "info", "a::b"},
      {"F: info :: Archiv ", true, " info ", " Archiv "},
      {"F:::INBOX", false, "", ""},
      {"F:  ::INBOX", false, "", ""},
      {"F:info::", false, "", ""},
      {"F:info::  ", false, "", ""},
      {"F:info", false, "", ""},
      {"M:info::x", false, "", ""},
      {"", false, "", ""},
      {"F:", false, "", ""},
  };
  for (const auto &o : ordner) {
    // Both outputs start with "alt" to prove that a failed decode empties them; a caller never
    // keeps ids from an earlier node.
    QString m = QStringLiteral("alt"), f = QStringLiteral("alt");
    EXPECT_EQ(TMailTree::TryDecodeFolderNode(QString::fromUtf8(o.Tag), m, f), o.Ok) << o.Tag;
    EXPECT_EQ(m, QString::fromUtf8(o.Postfach)) << o.Tag;
    EXPECT_EQ(f, QString::fromUtf8(o.Ordner)) << o.Tag;
    EXPECT_EQ(TMailTree::IsFolderNode(QString::fromUtf8(o.Tag)), o.Ok);
  }
  // Here the decoded id is trimmed: "m: info " gives "info". A folder tag is no mailbox tag, and
  // the colon is part of the prefix, so "Minfo" fails.
  struct Postfach {
    const char *Tag;
    bool Ok;
    const char *Id;
  } postfaecher[] = {{"M:info", true, "info"},   {"m: info ", true, "info"}, {"M:   ", false, ""},
                     {"M:", false, ""},          {"F:info::x", false, ""},   {"Minfo", false, ""}};
  for (const auto &p : postfaecher) {
    QString m = QStringLiteral("alt");
    EXPECT_EQ(TMailTree::TryDecodeMailboxNode(QString::fromUtf8(p.Tag), m), p.Ok) << p.Tag;
    EXPECT_EQ(m, QString::fromUtf8(p.Id));
    EXPECT_EQ(TMailTree::IsMailboxNode(QString::fromUtf8(p.Tag)), p.Ok);
  }
  for (const char *fav : {"S:FAVORITES", " s:favorites ", "S:Favorites"})
    EXPECT_TRUE(TMailTree::IsFavoritesNode(QString::fromUtf8(fav))) << fav;
  // The tag is compared as a whole, not by its beginning.
  EXPECT_FALSE(TMailTree::IsFavoritesNode(QStringLiteral("S:FAVORITES2")));
}

// ---------------------------------------------------------------------------------------------
// Tree: nodes, badges, selection

TEST(MailBaum, KnotentabelleUndOrdnerUnterIhremPostfach)
{
  ThemaUmgebung env;
  TMailTree baum;
  auto *sektion = baum.AddSectionNode(QStringLiteral("Favoriten"), QStringLiteral(" S:FAVORITES "));
  auto *postfach = baum.AddMailboxNode(QStringLiteral(" info "), QStringLiteral("info@firma.de"));
  // The last argument marks a folder as a favourite row: in the table below it gets 13 pixel text
  // and a height of 29, where the ordinary folder has 12 and 28.
  auto *fav = baum.AddFolderNode(postfach, QStringLiteral("info"), QStringLiteral("INBOX"), QStringLiteral("Posteingang"), 7, true);
  auto *ordner = baum.AddFolderNode(postfach, QStringLiteral("info"), QStringLiteral("Archiv"), QStringLiteral("Archiv"), 0, false);
  TMailTree fremd;
  auto *fremdesPostfach = fremd.AddMailboxNode(QStringLiteral("x"), QStringLiteral("x"));
  // The parent belongs to another tree. The new folder must not end up there, so it becomes a
  // top-level node of baum, as it does with a null parent.
  auto *oben = baum.AddFolderNode(fremdesPostfach, QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("z"), 0, false);
  auto *ohneEltern = baum.AddFolderNode(nullptr, QStringLiteral("y"), QStringLiteral("w"), QStringLiteral("w"), 0, false);

  EXPECT_EQ(TMailTree::NodeTag(sektion), "S:FAVORITES");
  EXPECT_EQ(TMailTree::NodeTag(postfach), "M:info");
  EXPECT_EQ(TMailTree::NodeTag(fav), "F:info::INBOX");
  EXPECT_EQ(fav->parent(), postfach);
  EXPECT_EQ(ordner->parent(), postfach);
  EXPECT_EQ(oben->parent(), nullptr);
  EXPECT_EQ(ohneEltern->parent(), nullptr);
  // The four are the section, the mailbox and the two folders without a usable parent; the other
  // two folders hang below the mailbox.
  EXPECT_EQ(baum.topLevelItemCount(), 4);

  struct Zeile {
    QTreeWidgetItem *Knoten;
    int Pixel;
    bool Fett;
    QRgb Farbe;
    int Hoehe, Rand;
    bool Waehlbar;
  } zeilen[] = {
      {sektion, 13, true, 0xFF5D6673, 30, 8, false},
      {postfach, 15, true, 0xFF2D3B4F, 34, 8, true},
      {fav, 13, false, 0xFF5D6673, 29, 42, true},
      {ordner, 12, false, 0xFF5D6673, 28, 42, true},
  };
  for (const auto &z : zeilen) {
    const QString tag = TMailTree::NodeTag(z.Knoten);
    EXPECT_EQ(z.Knoten->font(0).pixelSize(), z.Pixel) << tag.toStdString();
    EXPECT_EQ(z.Knoten->font(0).bold(), z.Fett) << tag.toStdString();
    EXPECT_EQ(z.Knoten->foreground(0).color().rgba(), z.Farbe) << tag.toStdString();
    EXPECT_EQ(z.Knoten->data(0, kMailTreeHeightRole).toInt(), z.Hoehe) << tag.toStdString();
    EXPECT_EQ(z.Knoten->data(0, kMailTreeRightPaddingRole).toInt(), z.Rand) << tag.toStdString();
    EXPECT_EQ(bool(z.Knoten->flags() & Qt::ItemIsSelectable), z.Waehlbar) << tag.toStdString();
  }
  EXPECT_EQ(TMailTree::UnreadBadgeCount(fav), 7);
  // Rows below a collapsed mailbox have no visible rectangle, so the tree is expanded, shown and
  // given a chance to lay itself out before the heights are measured.
  baum.expandAll();
  baum.show();
  QApplication::processEvents();
  // The height stored in the node's role must also reach the real layout, not just the item data
  // checked above.
  EXPECT_EQ(baum.visualItemRect(postfach).height(), 34);
  EXPECT_EQ(baum.visualItemRect(ordner).height(), 28);
  EXPECT_EQ(TMailTree::UnreadBadgeCount(ordner), 0);
}

TEST(MailBaum, UngelesenBadge)
{
  // 7 and 99 share the width 30, which acts as a minimum; from three digits on the badge grows
  // with the text, from 37 for 100 to 73 for 1000000.
  struct Fall {
    int Anzahl, Breite;
  } faelle[] = {{7, 30}, {99, 30}, {100, 37}, {1234, 46}, {1000000, 73}};
  for (const auto &f : faelle)
    EXPECT_EQ(TMailTree::UnreadBadgeWidth(f.Anzahl), f.Breite) << f.Anzahl;
  // The badge sits 4 pixels from the row's right edge: 200 - 4 - 46 = 150 is its left side. Top
  // and height are taken from the row unchanged.
  EXPECT_EQ(TMailTree::UnreadBadgeRect(QRect(0, 10, 200, 28), 1234), QRect(200 - 4 - 46, 10, 46, 28));

  TMailTree baum;
  auto *o = baum.AddFolderNode(nullptr, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b"), 3, false);
  // Rebuilding replaces the count and does not add to it: 3, then 5, then 12 ends at 12.
  TMailTree::RebuildUnreadBadge(o, 5);
  TMailTree::RebuildUnreadBadge(o, 12);
  EXPECT_EQ(TMailTree::UnreadBadgeCount(o), 12);
  TMailTree::RebuildUnreadBadge(o, 0);
  EXPECT_EQ(TMailTree::UnreadBadgeCount(o), 0);
  // Zero removes the stored value instead of keeping a 0, so the role reads as unset.
  EXPECT_FALSE(o->data(0, kMailTreeUnreadRole).isValid());
  TMailTree::RebuildUnreadBadge(o, -4);
  EXPECT_EQ(TMailTree::UnreadBadgeCount(o), 0);
  TMailTree::RebuildUnreadBadge(nullptr, 5);  // nothing happens
}

TEST(MailBaum, AuswahlUndSektionNichtAnklickbar)
{
  TMailTree baum;
  baum.resize(260, 300);
  auto *sektion = baum.AddSectionNode(QStringLiteral("Postfächer"), QString());
  auto *postfach = baum.AddMailboxNode(QStringLiteral("info"), QStringLiteral("info@firma.de"));
  auto *ordner = baum.AddFolderNode(postfach, QStringLiteral("info"), QStringLiteral("a::b"), QStringLiteral("Projekte"), 2, false);
  baum.expandAll();
  baum.show();
  // The clicks below aim at row rectangles, which are reliable only once the window is really on
  // screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&baum));

  QString m, f;
  EXPECT_EQ(baum.SelectionKind(), TMailTreeSelectionKind::mtsNone);
  EXPECT_FALSE(baum.TryGetSelectedMailbox(m));
  EXPECT_EQ(baum.SelectedMailboxId(), "");

  // visualItemRect answers in viewport coordinates, so the click has to go to the viewport and not
  // to the tree widget.
  QTest::mouseClick(baum.viewport(), Qt::LeftButton, {}, baum.visualItemRect(sektion).center());
  EXPECT_TRUE(baum.selectedItems().isEmpty());
  EXPECT_EQ(baum.SelectionKind(), TMailTreeSelectionKind::mtsNone);

  QTest::mouseClick(baum.viewport(), Qt::LeftButton, {}, baum.visualItemRect(ordner).center());
  EXPECT_EQ(baum.SelectionKind(), TMailTreeSelectionKind::mtsFolder);
  // The mailbox id is also answered for a selected folder, whereas TryGetSelectedMailbox below
  // succeeds only when the mailbox node itself is selected.
  EXPECT_EQ(baum.SelectedMailboxId(), "info");
  EXPECT_EQ(baum.SelectedFolderId(), "a::b");
  ASSERT_TRUE(baum.TryGetSelectedFolder(m, f));
  EXPECT_FALSE(baum.TryGetSelectedMailbox(m));

  QTest::mouseClick(baum.viewport(), Qt::LeftButton, {}, baum.visualItemRect(postfach).center());
  EXPECT_EQ(baum.SelectionKind(), TMailTreeSelectionKind::mtsMailbox);
  EXPECT_EQ(baum.SelectedMailboxId(), "info");
  EXPECT_EQ(baum.SelectedFolderId(), "");
  // f still holds "a::b" from the folder selected before; the failing call must clear it.
  EXPECT_FALSE(baum.TryGetSelectedFolder(m, f));
  EXPECT_EQ(f, "");
}

namespace {

// Draws a sample tree and checks one badge in the picture. The colours come from the current
// theme, so the caller has to set the theme file before the call; ADunkel only adjusts the
// palette. Use EXPECT checks in here, because the ASSERT macros return without a value and this
// function returns an image.
QImage BaumBild(bool ADunkel)
{
  TMailTree baum;
  baum.resize(280, 300);
  if (ADunkel) {
    QPalette pal = baum.palette();
    pal.setColor(QPalette::Base, QColor::fromRgba(MailThemeBackgroundColor()));
    baum.setPalette(pal);
  }
  baum.AddSectionNode(QStringLiteral("Favoriten"), TMailTree::FavoritesNodeTag());
  baum.AddFolderNode(nullptr, QStringLiteral("info"), QStringLiteral("INBOX"), QStringLiteral("Posteingang"), 7, true);
  baum.AddSectionNode(QStringLiteral("Postfächer"), QString());
  auto *info = baum.AddMailboxNode(QStringLiteral("info"), QStringLiteral("info@firma.de"));
  baum.AddFolderNode(info, QStringLiteral("info"), QStringLiteral("INBOX"), QStringLiteral("Posteingang"), 7, false);
  auto *gross = baum.AddFolderNode(info, QStringLiteral("info"), QStringLiteral("Rechnungen"), QStringLiteral("Rechnungen"), 1234, false);
  baum.AddFolderNode(info, QStringLiteral("info"), QStringLiteral("Archiv"), QStringLiteral("Archiv"), 0, false);
  auto *vertrieb = baum.AddMailboxNode(QStringLiteral("vertrieb"), QStringLiteral("vertrieb@firma.de"));
  baum.AddFolderNode(vertrieb, QStringLiteral("vertrieb"), QStringLiteral("INBOX"), QStringLiteral("Posteingang"), 42, false);
  baum.expandAll();
  baum.show();
  QApplication::processEvents();
  QImage img = Bild(baum, 0xFFFFFFFF);
  // The badge of "Rechnungen": accent pixels inside its rectangle, none in the caption's padding
  // left of it.
  const QRect zeile = baum.visualItemRect(gross).translated(baum.viewport()->pos());
  // The row rectangle is moved by the viewport's position because the picture shows the whole
  // widget. It is then widened to the viewport's right edge, from which the badge position is
  // calculated.
  const QRect badge = TMailTree::UnreadBadgeRect(QRect(zeile.left(), zeile.top(), baum.viewport()->width() - zeile.left(), zeile.height()).translated(0, 0), 1234);
  EXPECT_GT(ZaehleNahe(img, badge, MailThemeAccentColor(), 40), 10);
  // The strip ends one pixel column short of the badge, so blended edge pixels there cannot be
  // counted as accent colour in the caption area.
  EXPECT_EQ(ZaehleNahe(img, QRect(zeile.left(), zeile.top(), badge.left() - zeile.left() - 1, zeile.height()),
                       MailThemeAccentColor(), 40),
            0);
  return img;
}

} // namespace

TEST(MailBaum, BildHellUndDunkelMitBadges)
{
  ThemaUmgebung env;
  // Without a theme file the environment is light, so the light picture has to be taken before
  // "dark" is written.
  BaumBild(false).save(ArtefaktOrdner() + QStringLiteral("/mailbaum_hell.png"));
  env.Setzen("dark");
  BaumBild(true).save(ArtefaktOrdner() + QStringLiteral("/mailbaum_dunkel.png"));
}

// ---------------------------------------------------------------------------------------------
// Filter tabs

TEST(MailFilter, TabsKlickenUndEigenschaften)
{
  TMailFilter f;
  EXPECT_EQ(f.size(), QSize(142, 32));
  EXPECT_EQ(f.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(f.Filter(), TMailListFilter::mlfAll);
  EXPECT_EQ(f.TabButtonStyleLookup(), "kivmailfiltertabbutton");
  // The two tabs fill the control without a gap: 50 + 92 = 142.
  EXPECT_EQ(f.AllTabRect(), QRectF(0, 0, 50, 32));
  EXPECT_EQ(f.UnreadTabRect(), QRectF(50, 0, 92, 32));
  std::vector<TMailListFilter> meldungen;
  f.OnFilterChanged = [&](QObject *Sender, TMailListFilter AFilter) {
    EXPECT_EQ(Sender, &f);
    meldungen.push_back(AFilter);
  };
  // x = 20 lies in the "Alle" tab, which is active already, so nothing may be reported.
  QTest::mouseClick(&f, Qt::LeftButton, {}, QPoint(20, 16));
  EXPECT_TRUE(meldungen.empty());
  QTest::mouseClick(&f, Qt::LeftButton, {}, QPoint(100, 16));
  // Fatal on purpose: the next line reads the first entry and needs it to exist.
  ASSERT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(meldungen[0], TMailListFilter::mlfUnread);
  QTest::mouseClick(&f, Qt::RightButton, {}, QPoint(20, 16));
  EXPECT_EQ(meldungen.size(), 1u);
  EXPECT_EQ(f.property("Filter").toInt(), int(TMailListFilter::mlfUnread));
  // Setting the property by number takes the same path as a click, so the handler is called a
  // second time.
  EXPECT_TRUE(f.setProperty("Filter", int(TMailListFilter::mlfAll)));
  EXPECT_EQ(f.Filter(), TMailListFilter::mlfAll);
  EXPECT_EQ(meldungen.size(), 2u);
  f.SetFilterOrdinal(7);  // no filter of that number
  EXPECT_EQ(f.Filter(), TMailListFilter::mlfAll);
  QObject liste;
  EXPECT_TRUE(f.setProperty("MailList", QVariant::fromValue<QObject *>(&liste)));
  EXPECT_EQ(f.MailList(), &liste);

  // The control is now narrower than the first tab. That tab is cut to 40 and the second gets
  // width 0, not the negative 40 - 50.
  f.resize(40, 32);
  EXPECT_EQ(f.AllTabRect(), QRectF(0, 0, 40, 32));
  EXPECT_EQ(f.UnreadTabRect().width(), 0);

  f.SetTabButtonStyleLookup(QStringLiteral("  KivMailFilterTabButton "));
  EXPECT_EQ(f.TabButtonStyleLookup(), "kivmailfiltertabbutton");
  f.SetTabButtonStyleLookup(QStringLiteral(" anders "));
  EXPECT_EQ(f.TabButtonStyleLookup(), "anders");

  TMailFilterTabs tabs;
  EXPECT_EQ(tabs.size(), QSize(142, 32));
  InitializeMailFilter();
  QWidget eltern;
  // A class name that yields nothing and an object of another class both end as null after the
  // cast, so one check covers both.
  EXPECT_NE(qobject_cast<TMailFilterTabs *>(CreateControlByClassName(QStringLiteral("TMailFilterTabs"), &eltern)), nullptr);
}

TEST(MailFilter, FarbenUndUnterstrichInBeidenZustaenden)
{
  ThemaUmgebung env;
  TMailFilter f;
  // The order is inactive background, active surface, inactive caption, active caption, underline;
  // SetzeFarben below takes its arguments in the same order.
  const TMailFilterFarben hell = {0xFFF1F1F1, 0xFFFFFFFF, 0xFF4F4F4F, 0xFF1A66CC, 0xFF1A66CC};
  EXPECT_EQ(f.Farben(), hell);
  QImage alle = Bild(f);
  // Active "Alle": surface, accent underline in the two bottom rows; "Ungelesen" on background.
  EXPECT_EQ(alle.pixel(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(alle.pixel(3, 31), 0xFF1A66CCu);
  EXPECT_EQ(alle.pixel(3, 30), 0xFF1A66CCu);
  EXPECT_EQ(alle.pixel(3, 29), 0xFFFFFFFFu);
  EXPECT_EQ(alle.pixel(139, 31), 0xFFF1F1F1u);
  // The counted area stops at row 27 because the underline in rows 30 and 31 has the same colour
  // as the active caption and would satisfy the check by itself.
  EXPECT_GT(ZaehleNahe(alle, QRect(0, 0, 50, 28), 0xFF1A66CC, 60), 5);   // the active caption
  EXPECT_GT(ZaehleNahe(alle, QRect(50, 0, 92, 28), 0xFF4F4F4F, 60), 5);  // the inactive one
  alle.save(ArtefaktOrdner() + QStringLiteral("/filter_alle.png"));

  f.SetFilter(TMailListFilter::mlfUnread);
  QImage ungelesen = Bild(f);
  EXPECT_EQ(ungelesen.pixel(3, 31), 0xFFF1F1F1u);
  EXPECT_EQ(ungelesen.pixel(139, 31), 0xFF1A66CCu);
  EXPECT_EQ(ungelesen.pixel(139, 3), 0xFFFFFFFFu);
  ungelesen.save(ArtefaktOrdner() + QStringLiteral("/filter_ungelesen.png"));

  // Red is used for the underline alone, so the fifth colour is told apart from the active
  // caption, which shares its value in the default sets.
  f.SetzeFarben(0xFF101010, 0xFF202020, 0xFF303030, 0xFF404040, 0xFFFF0000);
  QImage eigen = Bild(f);
  EXPECT_EQ(eigen.pixel(139, 31), 0xFFFF0000u);
  EXPECT_EQ(eigen.pixel(3, 3), 0xFF101010u);
  EXPECT_EQ(eigen.pixel(139, 3), 0xFF202020u);
  // Dropping the own colours also makes the control follow the theme again: the same object
  // answers with the dark set further down.
  f.FarbenZuruecksetzen();
  EXPECT_EQ(f.Farben(), hell);

  env.Setzen("dark");
  // The dark set matches the theme's dark background, surface, text and accent colours.
  const TMailFilterFarben dunkel = {0xFF252C36, 0xFF1E232B, 0xFFF1F5FA, 0xFF4DA3FF, 0xFF4DA3FF};
  EXPECT_EQ(f.Farben(), dunkel);
  QImage d = Bild(f);
  // The filter is still on unread, so the underline is looked for in the right tab.
  EXPECT_EQ(d.pixel(139, 31), 0xFF4DA3FFu);
  EXPECT_EQ(d.pixel(3, 3), 0xFF252C36u);
  d.save(ArtefaktOrdner() + QStringLiteral("/filter_ungelesen_dunkel.png"));
}

} // namespace mail_thema_tests
