// The owner-drawn mail list: entries, selection, load-more, display texts, groups, order and
// conversations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "mailliste_helfer.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/SysUtils.h"

namespace mailliste_daten_tests {

using namespace maillistetest;

namespace {

// Drives a mail list widget through its own methods and checks the resulting rows, selection,
// texts and metrics. Liste ties a list with a fixed clock and size to a Protokoll, which records
// selection reports in Auswahl and load requests in Laden. Tests that use it fill the list with
// SetEintraege, change something, then compare ZeilenBild, where "g:" marks a group header, ">" a
// conversation member and "+" the load-more row. Auswahl is cleared after the setup steps so that
// only the reports of the step under test are compared. Load requests arrive through the event
// loop, so that test has to let it run.
struct Liste {
  TKivERPMailListe L;
  Protokoll P;
  explicit Liste(int AW = 1000, int AH = 600)
  {
    // The clock is fixed before any entries arrive, so date groups such as "Heute" and "Gestern"
    // come out the same whatever day the test runs.
    L.SetClock(FesteUhr());
    L.resize(AW, AH);
    P.Verbinden(L);
  }
};

} // namespace

TEST(MailListeDaten, VorgabenUndKlasse)
{
  // Registered explicitly, so the lookup below does not depend on another test having created a
  // list first.
  InitializeKivERPMailListe();
  EXPECT_TRUE(IsControlClassRegistered(QStringLiteral("TKivERPMailListe")));
  // A bare list instead of Liste, so the values below are the defaults with no clock or size set
  // from outside.
  TKivERPMailListe l;
  EXPECT_EQ(l.ViewMode(), TKivERPMailListeAnsicht::mlaKompakt);
  EXPECT_EQ(l.PreviewLines(), 2);
  EXPECT_EQ(l.SortField(), TMailSortField::msfDate);
  EXPECT_TRUE(l.SortDescending());
  EXPECT_TRUE(l.GroupMessages());
  EXPECT_FALSE(l.ShowConversations());
  EXPECT_TRUE(l.TightSpacing());
  EXPECT_TRUE(l.ShowSortBar());
  EXPECT_EQ(l.Columns(), (TKivERPMailListeSpalten{TKivERPMailListeSpalte::mlsAbsender, TKivERPMailListeSpalte::mlsBetreff,
                                                  TKivERPMailListeSpalte::mlsEmpfangen, TKivERPMailListeSpalte::mlsGroesse}));
  EXPECT_EQ(l.FontFamily(), QStringLiteral("Segoe UI"));
  EXPECT_EQ(l.FontSize(), 12);
  EXPECT_EQ(l.PreviewFontSize(), 10);
  EXPECT_EQ(l.SelectedIndex(), -1);
  // Tests the TabFocus bit only; combined policies such as Qt::StrongFocus contain it and pass as
  // well.
  EXPECT_TRUE(l.focusPolicy() & Qt::TabFocus);
  // The theme palette is applied at creation.
  const TKivERPThemePalette pal;
  // Compared with a default-constructed palette instead of literal colours, so a changed theme
  // needs no change here.
  EXPECT_EQ(l.SurfaceColor(), pal.Inhalt);
  EXPECT_EQ(l.GroupColor(), pal.Sekundaer);
  EXPECT_EQ(l.AccentColor(), pal.Akzent);
  EXPECT_EQ(l.MutedTextColor(), pal.TextGedaempft);
}

TEST(MailListeDaten, EigenschaftenMitGrenzen)
{
  Liste t;
  auto &l = t.L;
  // Both font sizes share the upper limit of 32; the lower limit of 8 is checked for the main
  // font.
  l.SetFontSize(40);
  EXPECT_EQ(l.FontSize(), 32);
  l.SetFontSize(2);
  EXPECT_EQ(l.FontSize(), 8);
  l.SetPreviewFontSize(100);
  EXPECT_EQ(l.PreviewFontSize(), 32);
  // Preview lines are held to 0 to 3; 0 is a valid value and not an error.
  l.SetPreviewLines(5);
  EXPECT_EQ(l.PreviewLines(), 3);
  l.SetPreviewLines(-1);
  EXPECT_EQ(l.PreviewLines(), 0);
  // The subject column cannot be switched off: an empty set gets it back, and toggling it has no
  // effect.
  l.SetColumns({});
  EXPECT_TRUE(l.Columns().Has(TKivERPMailListeSpalte::mlsBetreff));
  l.ToggleColumn(TKivERPMailListeSpalte::mlsBetreff);
  EXPECT_TRUE(l.Columns().Has(TKivERPMailListeSpalte::mlsBetreff));
  // The categories column is not among the defaults, so a single toggle turns it on.
  l.ToggleColumn(TKivERPMailListeSpalte::mlsKategorien);
  EXPECT_TRUE(l.Columns().Has(TKivERPMailListeSpalte::mlsKategorien));
  // Column widths are clamped to 0 to 2000.
  l.SetSenderColumnWidth(5000);
  EXPECT_EQ(l.SenderColumnWidth(), 2000);
  l.SetSenderColumnWidth(-3);
  EXPECT_EQ(l.SenderColumnWidth(), 0);
  // ApplyColumnWidths clamps each width by itself: 2500 becomes 2000 for the received column,
  // while 80 reaches the size column unchanged.
  l.ApplyColumnWidths(-1, 2500, 80, 90);
  EXPECT_EQ(l.ReceivedColumnWidth(), 2000);
  EXPECT_EQ(l.SizeColumnWidth(), 80);
  // A name of nothing but spaces leaves Segoe UI in place; other names are stored trimmed.
  l.SetFontFamily(QStringLiteral("   "));
  EXPECT_EQ(l.FontFamily(), QStringLiteral("Segoe UI"));
  l.SetFontFamily(QStringLiteral("  Arial "));
  EXPECT_EQ(l.FontFamily(), QStringLiteral("Arial"));
}

TEST(MailListeDaten, GleicheEintraegeAendernNurMehr)
{
  Liste t;
  auto &l = t.L;
  const auto e = Heutige(5);
  l.SetEintraege(e, false);
  l.SelectSingle(2);
  t.P.Auswahl.clear();
  const QStringList vorher = ZeilenBild(l);
  // Setting the same entries again must neither report a selection nor rebuild different rows, or
  // a refresh would make the owner react to a message that is already open.
  l.SetEintraege(e, false);
  EXPECT_TRUE(t.P.Auswahl.isEmpty());
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m2"));
  EXPECT_EQ(ZeilenBild(l), vorher);
  // Only the flag for further entries differs, so the old rows stay and a "+" row is added at the
  // end.
  l.SetEintraege(e, true);
  EXPECT_EQ(ZeilenBild(l), vorher + QStringList{QStringLiteral("+")});
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m2"));
  EXPECT_TRUE(t.P.Auswahl.isEmpty());
}

TEST(MailListeDaten, ErsetzteSeiteTraegtAuswahlNachKennung)
{
  Liste t;
  auto &l = t.L;
  l.SetEintraege(Heutige(5), false);
  l.SelectSingle(1);  // m1 = "B"
  ASSERT_EQ(t.P.Auswahl, QStringList{QStringLiteral("m1")});
  t.P.Auswahl.clear();
  // A new page in which B sits elsewhere: kept, nothing raised.
  auto neu = Heutige(5);
  // Reversing five entries moves m1 from index 1 to index 3; the selection has to follow the id
  // and not the index.
  std::reverse(neu.begin(), neu.end());
  // A changed subject makes the page differ in content as well as in order.
  neu[0].Subject = QStringLiteral("geändert");
  l.SetEintraege(neu, false);
  EXPECT_EQ(l.SelectedIndex(), 3);
  EXPECT_TRUE(t.P.Auswahl.isEmpty());
  // B is gone while m3 is also selected: the first still-selected entry becomes primary.
  l.SelectSingle(1);     // m3 of the reversed page
  l.ToggleSelection(3);  // B added and primary again
  ASSERT_EQ(l.SelectedId(), QStringLiteral("m1"));
  t.P.Auswahl.clear();
  ASSERT_EQ(l.SelectedCount(), 2);
  auto ohneB = Heutige(5);
  // Index 1 is m1, the primary selection. Only m3 remains selected, so it becomes primary and is
  // reported once.
  ohneB.erase(ohneB.begin() + 1);
  l.SetEintraege(ohneB, false);
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m3"));
  EXPECT_EQ(t.P.Auswahl, QStringList{QStringLiteral("m3")});
  // Nothing selected survives: reported as empty.
  l.SetEintraege(Heutige(2), false);
  // This page contains m1 again, but the page before had dropped it from the selection, so its
  // return does not select it.
  EXPECT_EQ(l.SelectedIndex(), -1);
  EXPECT_EQ(t.P.Auswahl.last(), QString());
}

TEST(MailListeDaten, EntfernenVerschiebtDieAuswahl)
{
  // One removal: the index selected first, the id to remove, the id selected afterwards, and
  // whether a selection report is expected.
  struct Fall {
    int Auswahl;
    QString Weg;
    QString Danach;
    bool Gemeldet;
  };
  const Fall faelle[] = {
      {1, QStringLiteral("m1"), QStringLiteral("m2"), true},   // next row takes the place
      {3, QStringLiteral("m3"), QStringLiteral("m2"), true},   // at the end: the row before
      {1, QStringLiteral("m3"), QStringLiteral("m1"), false},  // another message: kept
      {0, QStringLiteral("x"), QStringLiteral("m0"), false},   // unknown id
  };
  for (const auto &f : faelle) {
    Liste t;
    t.L.SetEintraege(Heutige(4), false);
    t.L.SelectSingle(f.Auswahl);
    t.P.Auswahl.clear();
    // RemoveId returns whether the id was found; "x" is the one id in the table that does not
    // exist.
    EXPECT_EQ(t.L.RemoveId(f.Weg), f.Weg != QStringLiteral("x"));
    EXPECT_EQ(t.L.SelectedId(), f.Danach) << f.Weg.toStdString();
    EXPECT_EQ(t.L.SelectedCount(), 1);
    EXPECT_EQ(!t.P.Auswahl.isEmpty(), f.Gemeldet) << f.Weg.toStdString();
    // The prepared display senders must shrink together with the entries, otherwise later entries
    // would show the sender of a neighbour.
    EXPECT_EQ(t.L.DisplaySenders().size(), t.L.Count());
  }
  Liste t;
  t.L.SetEintraege(Heutige(1), false);
  t.L.SelectSingle(0);
  t.P.Auswahl.clear();
  // Ids match regardless of case, so "M0" removes m0. With no neighbour left, the selection
  // becomes empty and is reported as an empty id.
  t.L.RemoveId(QStringLiteral("M0"));
  EXPECT_EQ(t.L.SelectedIndex(), -1);
  EXPECT_EQ(t.P.Auswahl, QStringList{QString()});
}

TEST(MailListeDaten, NurUngelesenUndGelesenSetzen)
{
  Liste t;
  auto &l = t.L;
  auto e = Heutige(3);
  // All entries start unread, so the filter hides none of them at first.
  for (auto &x : e)
    x.IsRead = false;
  l.SetEintraege(e, false);
  l.SetUnreadOnly(true);
  l.SelectSingle(1);
  t.P.Auswahl.clear();
  // Under the unread filter a message marked as read loses its row but stays in the list, so
  // IsRead still finds it. Its selection is dropped with an empty report; unlike after RemoveId,
  // no neighbour takes over.
  l.SetRead(QStringLiteral("m1"), true);
  EXPECT_TRUE(l.IsRead(QStringLiteral("m1")));
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:Heute"), QStringLiteral("m0"), QStringLiteral("m2")}));
  EXPECT_EQ(l.SelectedId(), QString());
  EXPECT_EQ(t.P.Auswahl, QStringList{QString()});
  l.SetRead(QStringLiteral("m1"), false);  // unread again: the row comes back
  // One group header plus three messages.
  EXPECT_EQ(ZeilenBild(l).size(), 4);
  l.SetRead(QStringLiteral("m1"), true);
  // Unknown ids change nothing.
  l.SetRead(QStringLiteral("nix"), true);
  l.SetFlagged(QStringLiteral("nix"), true);
  l.UpdatePreview(QStringLiteral("nix"), QStringLiteral("x"));
  EXPECT_FALSE(l.IsRead(QStringLiteral("nix")));
  EXPECT_EQ(l.PreviewOf(QStringLiteral("nix")), QString());
  // The id is matched without regard to case. PreviewOf returns the raw text, while CleanPreviews
  // holds the cleaned one, decoded twice: &amp;amp; becomes &amp; and then &.
  l.UpdatePreview(QStringLiteral("M2"), QStringLiteral("a&amp;amp;b"));
  EXPECT_EQ(l.PreviewOf(QStringLiteral("m2")), QStringLiteral("a&amp;amp;b"));
  EXPECT_EQ(l.CleanPreviews()[2], QStringLiteral("a&b"));
}

TEST(MailListeDaten, AuswahlmodellStrgUmschaltUndAlle)
{
  Liste t;
  auto &l = t.L;
  l.SetEintraege(Heutige(4), false);
  l.SelectSingle(1);
  t.P.Auswahl.clear();
  l.ToggleSelection(1);  // the only selection stays
  EXPECT_EQ(l.SelectedCount(), 1);
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m1"));
  l.ToggleSelection(3);  // added and primary
  EXPECT_EQ(l.GetSelectedIds(), (QStringList{QStringLiteral("m1"), QStringLiteral("m3")}));
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m3"));
  l.ToggleSelection(3);  // removed: primary falls back to the first selected in entry order
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m1"));
  // One report for adding m3 and one for the fallback to m1; toggling the sole selection reported
  // nothing.
  EXPECT_EQ(t.P.Auswahl, (QStringList{QStringLiteral("m3"), QStringLiteral("m1")}));
  l.SelectSingle(1);  // same again: nothing
  EXPECT_EQ(t.P.Auswahl.size(), 2);
  l.SelectSingle(3);
  // The range runs upwards from the anchor at 3 to 1. The anchor stays, the far end becomes
  // primary, and the ids come back in entry order.
  l.SelectRange(1);
  EXPECT_EQ(l.GetSelectedIds(), (QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
  EXPECT_EQ(l.SelectionAnchorIndex(), 3);
  EXPECT_EQ(l.SelectedId(), QStringLiteral("m1"));
  l.ClearSelection();
  EXPECT_EQ(l.SelectedCount(), 0);
  EXPECT_EQ(t.P.Auswahl.last(), QString());
}

TEST(MailListeDaten, AlleWaehlenUeberspringtZugeklappteGruppe)
{
  Liste t;
  auto &l = t.L;
  auto e = Heutige(2);
  e.push_back(E(QStringLiteral("g1"), QStringLiteral("X"), QStringLiteral("gestern"), Heute() - 1));
  // 1.01 days back is 14.4 minutes before g1 and still yesterday, so g2 sorts directly below g1.
  e.push_back(E(QStringLiteral("g2"), QStringLiteral("Y"), QStringLiteral("gestern"), Heute() - 1.01));
  l.SetEintraege(e, false);
  l.CollapseAllGroups();
  l.ExpandAllGroups();
  l.SelectId(QStringLiteral("g1"));
  // Collapse "Heute" via the list's own toggle: SelectId expands, collapse by group list.
  l.CollapseAllGroups();
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:Heute"), QStringLiteral("g:Gestern")}));
  l.SelectId(QStringLiteral("g2"));  // expands its group again
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:Heute"), QStringLiteral("g:Gestern"), QStringLiteral("g1"),
                                        QStringLiteral("g2")}));
  // "Heute" is still collapsed, so m0 and m1 are left out. The primary selection stays on g2
  // although g1 comes first.
  l.SelectAllRows();
  EXPECT_EQ(l.GetSelectedIds(), (QStringList{QStringLiteral("g1"), QStringLiteral("g2")}));
  EXPECT_EQ(l.SelectedId(), QStringLiteral("g2"));
}

TEST(MailListeDaten, WeitereLadenEinmalImNaechstenDurchlauf)
{
  Liste t(1000, 900);
  auto &l = t.L;
  l.show();
  // Ten message rows of 57.4 px take 574 of the 900 px, so the list asks for more without being
  // scrolled.
  l.SetEintraege(Heutige(10), true);
  EXPECT_EQ(t.P.Laden, 0);  // never inside the call
  EXPECT_TRUE(l.LadeAngefordert());
  // The first pass may spend a while on the first paint; the event comes once, on a later pass.
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.P.Laden > 0; }, 5000));
  // Leaves time for a second event, which would show up as a count of 2.
  QTest::qWait(20);
  EXPECT_EQ(t.P.Laden, 1);
  l.SetScrollOffset(5);
  // Scrolling and an explicit request both come while the first request is still open, and neither
  // may raise another event.
  l.RequestLoadMore();
  QTest::qWait(20);
  EXPECT_EQ(t.P.Laden, 1);  // no second request until the owner answers
  // Ends the open request and says that more entries exist; only then can CheckLoadMore start the
  // next one, again outside the call.
  l.LoadMoreDone(true);
  EXPECT_FALSE(l.LadeAngefordert());
  l.CheckLoadMore();
  EXPECT_EQ(t.P.Laden, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.P.Laden > 1; }, 5000));
  EXPECT_EQ(t.P.Laden, 2);
  // Appending is an answer too: false means that nothing more follows, so the "+" row goes and no
  // further event comes.
  l.AppendEintraege({E(QStringLiteral("z"), QStringLiteral("Z"), QStringLiteral("z"), Heute() - 3)}, false);
  QTest::qWait(20);
  EXPECT_EQ(t.P.Laden, 2);
  EXPECT_FALSE(ZeilenBild(l).contains(QStringLiteral("+")));
  // An answer that ends the request before the timer fires cancels the event.
  l.SetEintraege(Heutige(3), true);
  // LoadMoreDone(true) does not start a new request by itself, so the count stays at 2.
  l.LoadMoreDone(true);
  QTest::qWait(20);
  EXPECT_EQ(t.P.Laden, 2);
  // No entries: no load-more row.
  l.SetEintraege({}, true);
  EXPECT_EQ(ZeilenBild(l), QStringList());
}

TEST(MailListeDaten, Anzeigetexte)
{
  // Raw preview and expected result, both as UTF-8 bytes. A literal is split after a hex escape
  // when the next letter is itself a hex digit, because the compiler would otherwise read it as
  // part of the escape.
  struct Vorschau {
    const char *Ein;
    const char *Aus;
  };
  // Entities are decoded twice, so &amp;#246; becomes &#246; and then ö. Text that then shows
  // style rules or MSO-TABLE yields an empty preview, even with "Hallo" behind it. Tags go, and
  // runs of whitespace, including no-break spaces, the line separator and the em space, become one
  // space. Soft hyphens, zero-width spaces and control characters vanish, but the zero-width
  // joiner stays. A "<" that opens no tag is kept.
  const Vorschau vorschau[] = {
      {"A&amp;amp;B", "A&B"},
      {"A &amp;amp; B", "A & B"},
      {"&lt;style&gt;td{border-collapse:collapse}&lt;/style&gt;Hallo", ""},
      {"x MSO-TABLE y", ""},
      {"<p>Hallo</p>\r\n\t<b>Welt</b>", "Hallo Welt"},
      {"  a&nbsp;&NBSP;b  ", "a b"},
      {"a\xc2\xad" "b\xe2\x80\x8b" "c\xe2\x80\x8d" "d\x01", "abc\xe2\x80\x8d" "d"},
      {"x < y und z", "x < y und z"},
      {"a<b", "a<b"},
      {"&#228;&amp;#246;", "\xc3\xa4\xc3\xb6"},
      {"a\xe2\x80\xa8\xe2\x80\x83" "b", "a b"},
      {"&quot;zitiert&QUOT;", "\"zitiert\""},
  };
  for (const auto &v : vorschau)
    EXPECT_EQ(TKivERPMailListe::CleanPreview(QString::fromUtf8(v.Ein)), QString::fromUtf8(v.Aus)) << v.Ein;

  const auto &de = GermanFormatSettings();
  struct Groesse {
    int64_t Bytes;
    const char *Text;
  };
  // Below 1 MB sizes round up to whole KB: 1025 bytes give 2 KB, and 1048575 give 1024 KB, not 1,0
  // MB. From 1048576 on there is one decimal. Zero and negative sizes give no text.
  const Groesse groessen[] = {{0, ""}, {-5, ""}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"},
                              {1048575, "1024 KB"}, {1048576, "1,0 MB"}, {5 * 1048576 + 104858, "5,1 MB"}};
  for (const auto &g : groessen)
    EXPECT_EQ(TKivERPMailListe::FormatListSize(g.Bytes, de), QString::fromUtf8(g.Text)) << g.Bytes;
  // The decimal separator comes from the format settings passed in.
  EXPECT_EQ(TKivERPMailListe::FormatListSize(1048576, InvariantFormatSettings()), QStringLiteral("1.0 MB"));

  TKivERPMailListeEintrag e;
  // A name of only spaces counts as missing, so the trimmed address is shown instead.
  e.FromName = QStringLiteral("  ");
  e.FromAddress = QStringLiteral(" a@b.de ");
  EXPECT_EQ(TKivERPMailListe::DisplaySender(e), QStringLiteral("a@b.de"));

  const auto uhr = FesteUhr();
  struct Datum {
    TDateTime Zeit;
    const char *Text;
  };
  // Calendar days decide, not 24-hour spans, with 16 December 2026 as today. Today shows the time,
  // one to six days back the weekday and time, so 10 December is still "Do 23:59". Seven days back
  // and future days show the full date. NaN and 1e300 must give empty text, since converting
  // either to an integer day number is undefined in C++.
  const Datum daten[] = {
      {0, ""},
      {EncodeDateTime(2026, 12, 16, 0, 5, 0, 0), "00:05"},
      {EncodeDateTime(2026, 12, 15, 0, 30, 0, 0), "Di 00:30"},
      {EncodeDateTime(2026, 12, 10, 23, 59, 0, 0), "Do 23:59"},
      {EncodeDateTime(2026, 12, 9, 8, 0, 0, 0), "09.12.2026"},
      {EncodeDateTime(2026, 12, 17, 8, 0, 0, 0), "17.12.2026"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {1e300, ""},
  };
  for (const auto &d : daten)
    EXPECT_EQ(TKivERPMailListe::FormatListDate(d.Zeit, uhr, de), QString::fromUtf8(d.Text)) << d.Text;
}

TEST(MailListeDaten, DatumsgruppenTabelle)
{
  struct Fall {
    TDateTime Heute;
    TDateTime Datum;
    const char *Gruppe;
  };
  const TDateTime montag = EncodeDate(2026, 12, 14);
  const TDateTime neujahr = EncodeDate(2027, 1, 1);  // a Friday
  // Weeks start on Monday and are tested before months. Seen from Monday the 14th, day -7 opens
  // last week, -8 is the Sunday before it, and -21 (23 November) opens the third week back; -22
  // falls through to last month. "Gestern" comes before the week rule, so the Sunday before a
  // Monday is not "Letzte Woche". From 1 January, 27 December is "Letzte Woche" although it lies
  // in the previous month.
  const Fall faelle[] = {
      {montag, montag, "Heute"},
      {montag, montag - 1, "Gestern"},
      {montag, montag - 2, "Letzte Woche"},  // Saturday before a Monday
      {montag, montag - 7, "Letzte Woche"},
      {montag, montag - 8, "Vor zwei Wochen"},
      {montag, montag - 21, "Vor drei Wochen"},
      {montag, montag - 22, "Letzter Monat"},  // 22 November
      {montag, EncodeDate(2026, 10, 31), "Älter"},
      {montag + 3, montag + 1, "Dienstag"},
      {montag + 6, montag, "Montag"},
      {neujahr, neujahr - 1, "Gestern"},
      {neujahr, EncodeDate(2026, 12, 28), "Montag"},
      {neujahr, EncodeDate(2026, 12, 27), "Letzte Woche"},
      {neujahr, EncodeDate(2026, 12, 3), "Letzter Monat"},  // across the year change
      {neujahr, EncodeDate(2026, 11, 30), "Älter"},
      {EncodeDate(2026, 12, 31), EncodeDate(2026, 12, 2), "Früher in diesem Monat"},
  };
  // The date is passed as noon of the day, then the local day number and today's day number as
  // integers.
  for (const auto &f : faelle)
    EXPECT_EQ(TKivERPMailListe::DateGroupCaption(f.Datum + 0.5, int64_t(f.Datum), int64_t(f.Heute)),
              QString::fromUtf8(f.Gruppe))
        << FormatDateTime(QStringLiteral("dd.mm.yyyy"), f.Datum).toStdString();
  // A date of 0 means no date and gets its own group.
  EXPECT_EQ(TKivERPMailListe::DateGroupCaption(0, 0, int64_t(montag)), QStringLiteral("Ohne Datum"));

  // "Gestern" also for 00:30 yesterday in the list itself.
  Liste t;
  t.L.SetEintraege({E(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("s"), EncodeDateTime(2026, 12, 15, 0, 30, 0, 0))},
                   false);
  EXPECT_EQ(ZeilenBild(t.L), (QStringList{QStringLiteral("g:Gestern"), QStringLiteral("a")}));
}

TEST(MailListeDaten, SortierungStabilUndGruppen)
{
  Liste t;
  auto &l = t.L;
  // Equal dates throughout, so only the sender can decide the order.
  TKivERPMailListeEintraege e = {
      E(QStringLiteral("1"), QStringLiteral("bert"), QStringLiteral("x"), Heute()),
      E(QStringLiteral("2"), QStringLiteral("Anna"), QStringLiteral("x"), Heute()),
      E(QStringLiteral("3"), QStringLiteral("Bert"), QStringLiteral("x"), Heute()),
      E(QStringLiteral("4"), QStringLiteral(""), QStringLiteral("x"), Heute()),
  };
  // Without this the sender would fall back to the address and the entry would not land in "Ohne
  // Absender".
  e[3].FromAddress.clear();
  l.SetEintraege(e, false);
  l.SetSortField(TMailSortField::msfFrom);
  l.SetSortDescending(false);
  // "bert" and "Bert" compare equal, so 1 stays before 3, and both fall under the upper-case
  // initial.
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:Ohne Absender"), QStringLiteral("4"), QStringLiteral("g:A"),
                                        QStringLiteral("2"), QStringLiteral("g:B"), QStringLiteral("1"), QStringLiteral("3")}));
  l.SetSortDescending(true);
  // Descending turns the groups round but keeps 1 before 3; simply reversing the ascending rows
  // would swap them.
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:B"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("g:A"),
                                        QStringLiteral("2"), QStringLiteral("g:Ohne Absender"), QStringLiteral("4")}));

  TKivERPMailListeEintraege g = {
      E(QStringLiteral("leer"), QStringLiteral("a"), QStringLiteral("s"), Heute()),
      E(QStringLiteral("anl"), QStringLiteral("a"), QStringLiteral("s"), Heute()),
      E(QStringLiteral("klein"), QStringLiteral("a"), QStringLiteral("s"), Heute()),
      E(QStringLiteral("mittel"), QStringLiteral("a"), QStringLiteral("s"), Heute()),
      E(QStringLiteral("gross"), QStringLiteral("a"), QStringLiteral("s"), Heute()),
      E(QStringLiteral("riesig"), QStringLiteral("a"), QStringLiteral("s"), Heute()),
  };
  // The sizes sit on the group limits: 102399 is the last small one, 102400 (100 times 1024) the
  // first medium one, and exactly 5242880 already counts as over 5 MB. Size 0 is split by whether
  // there are attachments.
  g[0].SizeBytes = 0;
  g[1].SizeBytes = 0;
  g[1].HasAttachments = true;
  g[2].SizeBytes = 102399;
  g[3].SizeBytes = 102400;
  g[4].SizeBytes = 1048576;
  g[5].SizeBytes = 5242880;
  l.SetEintraege(g, false);
  l.SetSortField(TMailSortField::msfSize);
  l.SetSortDescending(false);
  EXPECT_EQ(ZeilenBild(l),
            (QStringList{QStringLiteral("g:Ohne Anlagen"), QStringLiteral("leer"), QStringLiteral("g:Mit Anlagen"),
                         QStringLiteral("anl"), QStringLiteral("g:Klein (unter 100 KB)"), QStringLiteral("klein"),
                         QStringLiteral("g:Mittel (100 KB bis 1 MB)"), QStringLiteral("mittel"),
                         QStringLiteral("g:Groß (1 bis 5 MB)"), QStringLiteral("gross"),
                         QStringLiteral("g:Sehr groß (über 5 MB)"), QStringLiteral("riesig")}));
  l.SetSortField(TMailSortField::msfSubject);
  l.SetGroupMessages(false);
  // Without grouping only the six message rows remain, with no headers.
  EXPECT_EQ(ZeilenBild(l).size(), 6);
}

TEST(MailListeDaten, GespraecheUeberDatumsgruppen)
{
  Liste t;
  auto &l = t.L;
  auto e = TKivERPMailListeEintraege{
      E(QStringLiteral("alt"), QStringLiteral("A"), QStringLiteral("Re"), Heute() - 9),
      E(QStringLiteral("neu"), QStringLiteral("B"), QStringLiteral("Re"), Heute()),
      E(QStringLiteral("solo"), QStringLiteral("C"), QStringLiteral("x"), Heute() - 1),
      E(QStringLiteral("mitte"), QStringLiteral("D"), QStringLiteral("Re"), Heute() - 1.5, false),
  };
  // Conversation ids are compared trimmed and without regard to case, so these three spellings
  // form one conversation.
  e[0].ConversationId = QStringLiteral(" t1 ");
  e[1].ConversationId = QStringLiteral("T1");
  e[3].ConversationId = QStringLiteral("t1");
  l.SetEintraege(e, false);
  l.SetShowConversations(true);
  // A collapsed conversation shows just its newest message, placed in that message's date group;
  // the older members do not appear under their own dates.
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:Heute"), QStringLiteral("neu"), QStringLiteral("g:Gestern"),
                                        QStringLiteral("solo")}));
  const auto &rows = l.Rows();
  EXPECT_TRUE(rows[1].IsConversationRoot);
  EXPECT_EQ(rows[1].ConversationCount, 3);
  EXPECT_EQ(l.ConversationCount(1), 3);
  EXPECT_FALSE(rows[3].IsConversationRoot);
  l.ExpandAllConversations();
  // Members follow their root newest first: mitte is 1.5 days old, alt 9 days.
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:Heute"), QStringLiteral("neu"), QStringLiteral(">mitte"),
                                        QStringLiteral(">alt"), QStringLiteral("g:Gestern"), QStringLiteral("solo")}));
  l.CollapseAllConversations();
  EXPECT_EQ(ZeilenBild(l).size(), 4);
  // Only unread ones count when UnreadOnly is on.
  l.SetUnreadOnly(true);
  // Only mitte is unread, so it stands for the conversation and moves to its own date group,
  // Monday. With a count of 1 it is no longer a root.
  EXPECT_EQ(ZeilenBild(l), (QStringList{QStringLiteral("g:Montag"), QStringLiteral("mitte")}));
  EXPECT_EQ(l.Rows()[1].ConversationCount, 1);
  EXPECT_FALSE(l.Rows()[1].IsConversationRoot);
}

TEST(MailListeDaten, ZeilenZusammenhaengendUndSuche)
{
  Liste t;
  auto &l = t.L;
  l.SetEintraege(Heutige(30), true);
  const auto &r = l.Rows();
  // Summed in float and compared exactly: each row must start precisely where the one before ends,
  // without gaps or rounding drift.
  float top = 0;
  for (const auto &z : r) {
    EXPECT_EQ(z.Top, top);
    top += z.Height;
  }
  EXPECT_DOUBLE_EQ(l.ContentHeight(), top);
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(l.RowIndexAt(r[i].Top + 0.5), int(i));
    // The lower edge still belongs to the row above it, not to the next row, which is why the
    // check before it probes half a pixel inside.
    EXPECT_EQ(l.RowIndexAt(r[i].Top + r[i].Height), int(i));
  }
  // Below the last row the search returns the row count and not -1, so the result must be checked
  // before it is used as an index.
  EXPECT_EQ(l.RowIndexAt(top + 1), int(r.size()));
  // Metrics at the default sizes: column layout, two preview lines.
  EXPECT_NEAR(l.MainLineHeight(), 12 * 1.45, 1e-9);
  // 17.4 for the main line, 11 extra and 29 for two preview lines make 57.4 px.
  EXPECT_NEAR(l.MessageRowHeight(), 12 * 1.45 + 11 + 2 * 10 * 1.45, 1e-9);
  l.resize(600, 600);
  EXPECT_TRUE(l.IsAdaptiveCompact());
  // At 600 px the list switches to two main lines: 34.8 + 5 + 29 = 68.8 px.
  EXPECT_NEAR(l.MessageRowHeight(), 2 * 12 * 1.45 + 5 + 2 * 10 * 1.45, 1e-9);
  l.SetViewMode(TKivERPMailListeAnsicht::mlaVorschau);
  // With the preview mode chosen, the same narrow width no longer counts as adaptive compact.
  EXPECT_FALSE(l.IsAdaptiveCompact());
}

TEST(MailListeDaten, AnkerNachDemAnhaengen)
{
  Liste t(1000, 400);
  auto &l = t.L;
  l.SetEintraege(Heutige(40), true);
  l.SetScrollOffset(700);
  // One pixel below the sort bar, in widget coordinates, lies the topmost visible message.
  const QString oben = l.IdAt(300, l.SortBarHeight() + 1);
  // How far that row is already scrolled past its own top; this has to survive as well as the
  // message itself.
  const qreal abstand = l.ScrollOffset() - l.Rows()[size_t(l.RowIndexAt(l.ScrollOffset()))].Top;
  // A page whose entries sort before the current ones moves every row down.
  TKivERPMailListeEintraege neu;
  for (int i = 0; i < 10; ++i)
    neu.push_back(E(QStringLiteral("n%1").arg(i), QStringLiteral("N"), QStringLiteral("n"), Heute() + 0.01));
  // The new entries are 14.4 minutes later and sort to the top, pushing the rest down by ten rows
  // of 57.4 px. The scroll offset must grow by the same 574 px.
  l.AppendEintraege(neu, true);
  EXPECT_EQ(l.IdAt(300, l.SortBarHeight() + 1), oben);
  EXPECT_NEAR(l.ScrollOffset() - l.Rows()[size_t(l.RowIndexAt(l.ScrollOffset()))].Top, abstand, 0.01);
  // The font size keeps the message too.
  l.SetFontSize(20);
  EXPECT_EQ(l.IdAt(300, l.SortBarHeight() + 1), oben);
}

} // namespace mailliste_daten_tests
