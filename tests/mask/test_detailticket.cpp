// Ticket content of the detail mask: the tiles and history bubbles it builds from the ticket's
// child tables, the plain text of stored subjects and bodies, what a click on a bubble does
// (the rebuild it may start runs after the click has returned), and the mail view stand-in.
// End to end, a ticket mask with dashboard, chat and mail view shows its history from a
// kivERPServer; a picture of it goes to the test artefacts.
#include "mask/uERPDetailFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>

#include "DetailTestHilfe.h"
#include "MaskeServerSuite.h"
#include "common/kivModal.h"
#include "common/kivSatzHooks.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.MailView.h"
#include "core/uERPModules.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.TicketDashboard.h"
#include "mask/kivERP.VerlaufChat.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"
#include "workspace/uERPModulFrame.h"

using namespace kivTest;

namespace {

// Shows ticket masks in a TFrameERPDetail and reads back the tiles and history bubbles that were
// built from the child tables. TFakeVerlauf supplies those tables from memory through the
// grid-data and lookup hooks; it must be filled before the mask is shown, because the history is
// read while the mask is built. Clicks on bubbles leave through further hooks that the tests
// replace, and a rebuild or section switch that follows is queued, so it shows only after
// processEvents. The last test uses records on a server instead, and two small ones check the text
// conversion and the mail view alone.
TERPFieldLayout ObjDetailticket(const QString &ATyp, const QString &AFeld, float AY, float AH, const QString &ASektion = QString())
{
  TERPFieldLayout f;
  f.Key = ObjektIdAusSchluessel(ATyp + AFeld + QString::number(AY));
  f.ControlType = ATyp;
  f.Feld = AFeld;
  f.Sektion = ASektion;
  f.X = 10;
  f.Y = AY;
  f.W = 860;
  f.H = AH;
  f.Dezimalstellen = -1;
  return f;
}

// The tests pass the ticket's values as plain lists in this order: status, priority, owner,
// watcher, due date, last activity. A column moved here shifts the meaning of those lists.
const QStringList kTicketSpalten{"status_code", "priority_code", "owner_login", "watcher_login", "due_at_utc",
                                 "last_activity_at_utc"};

// One column per key and in the same order, so that a value list lines up with the columns by
// index.
QVector<TERPColumnDef> TicketSpalten(const QStringList &AKeys)
{
  QVector<TERPColumnDef> r;
  for (const QString &k : AKeys)
    r << ERPColumnDef(k, k, 100, true, QString());
  return r;
}

// The record id is set before ShowRecord, because the history rows are selected by the ticket id
// while the mask is being built. Afterwards it would come too late for the first dashboard.
std::unique_ptr<TFrameERPDetail> ZeigenDetailticket(const TERPFieldLayoutArray &ALayout, const QVector<TERPColumnDef> &ASpalten,
                                        const QStringList &AWerte, const QString &AId)
{
  auto f = std::make_unique<TFrameERPDetail>();
  f->resize(900, 800);
  f->SetModul(QStringLiteral("ticket"));
  f->SetBearbeitbar(true);
  f->SetActiveRecordId(AId);
  f->SetLayout(ALayout);
  f->ShowRecord(ASpalten, AWerte);
  return f;
}

// History tables and lookup tables in memory, behind the grid-data and lookup hooks; the hooks
// are put back afterwards.
class TFakeVerlauf : public THookSicherung {
public:
  // Both loaders capture this object, so it has to outlive each frame that may still read through
  // them; the tests therefore create it ahead of the frame.
  TFakeVerlauf()
  {
    ERPGridDatenLader = [this](const QString &AModul, const QString &AFeld, const QString &AWert) {
      // Looked up on each call, so a test can make a table unreadable between two builds of the
      // same mask.
      if (Kaputt.contains(AModul))
        throw Exception(QStringLiteral("Tabelle nicht lesbar"));
      TKivERPGridDaten d;
      d.Spalten = Spalten.value(AModul);
      // An unknown column gives -1, for which value() yields an empty string. No row then matches
      // a ticket id, and nothing is read out of range.
      const int i = d.Spalten.indexOf(AFeld);
      for (const TKivERPGridZeile &z : Zeilen.value(AModul))
        if (z.Zellen.value(i) == AWert)
          d.Zeilen << z;
      return d;
    };
    // The other two arguments are ignored: the whole table comes back, or an empty list for a
    // table the test did not fill.
    ERPLookupLader = [this](const QString &AModul, const QString &, const QString &) { return Lookups.value(AModul); };
  }
  // Adds a row that belongs to ticket T1. Only the cells a test cares about are given, the others
  // stay empty. Table and column names must occur in Spalten, since an unknown name would lead to
  // a write at index -1.
  void Zeile(const QString &ATabelle, const QString &AId, const QList<std::pair<QString, QString>> &AWerte)
  {
    QStringList zellen;
    for (int i = 0; i < Spalten[ATabelle].size(); ++i)
      zellen << QString();
    // Set before the given values, so a ticket_id among them would win.
    zellen[Spalten[ATabelle].indexOf(QStringLiteral("ticket_id"))] = QStringLiteral("T1");
    for (const auto &[k, w] : AWerte)
      zellen[Spalten[ATabelle].indexOf(k)] = w;
    Zeilen[ATabelle] << TKivERPGridZeile{AId, 1, zellen};
  }
  // ticket_id stands first in each table. The test that moves a row to another ticket counts on it
  // and writes cell 0.
  QHash<QString, QStringList> Spalten{
      {"ticket_verlauf", {"ticket_id", "entry_date", "entry_type_code", "direction", "is_internal", "user_login",
                          "sender_name", "subject", "body", "mail_message_id", "number"}},
      {"ticket_notizen", {"ticket_id", "entry_date", "user_login", "subject", "body", "number"}},
      {"ticket_aufgaben", {"ticket_id", "entry_date", "user_login", "assignee_login", "subject", "body", "due_at_utc",
                           "is_done", "number"}},
      {"ticket_zeiten", {"ticket_id", "work_date", "user_login", "activity_code", "minutes", "note", "number"}}};
  QHash<QString, QList<TKivERPGridZeile>> Zeilen;
  QHash<QString, TKivERPLookupZeilen> Lookups;
  // Tables whose reading throws an exception.
  QStringList Kaputt;
};

// The result points into AListe and is valid only as long as that list is not changed or
// destroyed. It is nullptr for a missing id, which one test uses to show that a bubble is gone.
const TKivERPVerlaufEintrag *EintragVon(const QList<TKivERPVerlaufEintrag> &AListe, const QString &AId)
{
  for (const TKivERPVerlaufEintrag &e : AListe)
    if (e.Id == AId)
      return &e;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

TEST(DetailTicket, VerlaufTextDekodiertNurEchteEntitaeten)
{
  // Ein is the stored text, Aus the text on the bubble. An entity counts only with its ampersand,
  // so "gt;" alone is an ordinary word. Both \r\n and a lone \r become \n. Five line breaks in a
  // row shrink to two, which leaves one empty line, while lines that hold just a blank vanish
  // entirely.
  const struct {
    const char *Ein, *Aus;
  } faelle[] = {
      {"a &lt;b&gt; &amp; &quot;c&quot;", "a <b> & \"c\""},
      {"&amp;lt;", "<"},                       // the escaped entity still ends as its character
      {"Termin liegt; gt; amp; nbsp;", "Termin liegt; gt; amp; nbsp;"},  // bare words stay words
      {"a&nbsp;b", "a b"},
      {"eins\r\nzwei\rdrei", "eins\nzwei\ndrei"},
      {"a\n\n\n\n\nb", "a\n\nb"},
      {"a\n \n \nb", "a\nb"},
      {"  \r\n  x  \n ", "x"},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(TFrameERPDetail::VerlaufText(QString::fromUtf8(f.Ein)), QString::fromUtf8(f.Aus)) << f.Ein;
}

// Each row carries one special case, and the checks further down find it by its id: an unknown
// type, a missing date, a sender beside a user, a row of another ticket.
TEST(DetailTicket, KachelnUndBlasenAusDenVerlaufstabellen)
{
  TFakeVerlauf v;
  // The members are id, display text, value and extra text. The display text repeats the code
  // before the description, and only the part behind the code is to appear: "mail_in  E-Mail"
  // becomes "E-Mail".
  v.Lookups["ticket_vorgangsart"] = {{"1", "mail_in  E-Mail", "mail_in", ""}, {"2", "telefon  Telefonat", "telefon", ""}};
  v.Lookups["benutzer"] = {{"u1", "Anna Admin", "anna", ""}, {"u2", "Bernd Bearbeiter", "bernd", ""}};
  v.Lookups["ticket_status"] = {{"s", "OFFEN  Offen", "OFFEN", ""}};
  v.Lookups["ticket_aktivitaetsart"] = {{"a", "SUP  Support", "SUP", ""}};
  // phone_call has no row in the lookup table, so its label must be made from the code itself:
  // "Phone call". The blanks around the number are dropped.
  v.Zeile("ticket_verlauf", "v1", {{"entry_date", "2025-03-01 09:30"}, {"entry_type_code", "phone_call"},
                                   {"user_login", "anna"}, {"subject", "Rückruf &amp; mehr"}, {"number", " V-7 "}});
  // Has both a sender and a user; for an incoming mail the sender is the author. The direction is
  // given in capitals here and in small letters in the other rows.
  v.Zeile("ticket_verlauf", "v2", {{"entry_date", "2025-03-02 10:00"}, {"entry_type_code", "mail_in"},
                                   {"direction", "IN"}, {"sender_name", " Kunde Karl "}, {"user_login", "anna"},
                                   {"mail_message_id", " m-1 "}, {"is_internal", "ja"}});
  // Without a sender the author comes from the user's login, shown as the display name.
  v.Zeile("ticket_verlauf", "v3", {{"entry_date", "2025-03-03"}, {"entry_type_code", "mail_out"},
                                   {"direction", "out"}, {"user_login", "anna"}});
  v.Zeile("ticket_verlauf", "v4", {{"entry_type_code", "telefon"}, {"direction", "out"}});
  // Neither type nor date can be used. The entry must still appear, with a general label and
  // glyph.
  v.Zeile("ticket_verlauf", "v5", {{"entry_type_code", ""}, {"entry_date", "kein Datum"}});
  v.Zeile("ticket_notizen", "n1", {{"entry_date", "2025-03-04"}, {"user_login", "bernd"}, {"body", "x\r\n\r\n\r\ny"}});
  // The creator and the assignee differ, so that the check on the author can tell which of them
  // was taken.
  v.Zeile("ticket_aufgaben", "a1", {{"user_login", "anna"}, {"assignee_login", "bernd"}, {"due_at_utc", ""},
                                    {"is_done", "1"}});
  v.Zeile("ticket_aufgaben", "a2", {{"user_login", "anna"}, {"due_at_utc", "2025-04-01T12:00:00.000Z"}});
  v.Zeile("ticket_zeiten", "z1", {{"work_date", "2025-03-05"}, {"user_login", "bernd"}, {"minutes", "45"},
                                  {"activity_code", "SUP"}, {"note", "<b>roh</b>"}, {"number", "Z-1"}});
  v.Zeile("ticket_zeiten", "fremd", {{"minutes", "5"}});
  // Zeile() has put the row under T1; overwriting the first cell moves it to another ticket.
  v.Zeilen["ticket_zeiten"].last().Zellen[0] = QStringLiteral("T2");

  // With the dashboard as the only object there is no grid on the mask, so the history must come
  // through the loader alone.
  auto f = ZeigenDetailticket({ObjDetailticket(QStringLiteral("ticketdashboard"), QString(), 0, 700)}, TicketSpalten(kTicketSpalten),
                  {"OFFEN", "", "", "", "2025-03-10T12:00:00.000Z", ""}, QStringLiteral("T1"));
  auto *d = Erstes<TKivERPTicketDashboard>(f->Inhalt());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Kachel(0)->Titel(), QStringLiteral("Status"));
  EXPECT_EQ(d->Kachel(0)->Wert(), QStringLiteral("Offen"));
  EXPECT_TRUE(d->Kachel(0)->Untertitel().isEmpty()) << "no priority, no subtitle";
  EXPECT_EQ(d->Kachel(0)->Farbe(), ERPThemePalette().Akzent);
  EXPECT_EQ(d->Kachel(1)->Wert(), QStringLiteral("–")) << "a ticket without owner";
  EXPECT_EQ(d->Kachel(1)->Untertitel(), QStringLiteral("kein Beobachter"));
  // The owner tile uses the same accent colour as the status tile, darkened by a quarter.
  EXPECT_EQ(d->Kachel(1)->Farbe(), ERPFarbeAufhellen(ERPThemePalette().Akzent, -0.25f));
  // The time stamp is cut after the minutes; the hour stays as stored and is not converted to
  // local time.
  EXPECT_EQ(d->Kachel(2)->Wert(), QStringLiteral("2025-03-10T12:00"));
  EXPECT_EQ(d->Kachel(2)->Untertitel(), QStringLiteral("Letzte Aktivität: –"));

  const QList<TKivERPVerlaufEintrag> &e = d->Chat()->Eintraege();
  // Ten rows were added: five history entries, one note, two tasks and two times. One of the times
  // belongs to T2, which leaves nine.
  ASSERT_EQ(e.size(), 9) << "the time of another ticket stays out";
  const TKivERPVerlaufEintrag *anruf = EintragVon(e, "v1");
  // The label is followed by two blanks and the trimmed number; entries without a number have the
  // label alone.
  EXPECT_EQ(anruf->Art, QStringLiteral("Phone call  V-7"));
  EXPECT_EQ(anruf->Glyph, QStringLiteral("call"));
  EXPECT_EQ(anruf->Farbe, 0xFFE07A1Fu);
  EXPECT_EQ(anruf->Autor, QStringLiteral("Anna Admin"));
  EXPECT_EQ(anruf->Betreff, QStringLiteral("Rückruf & mehr"));
  EXPECT_EQ(anruf->Modul, QStringLiteral("ticket_verlauf"));
  const TKivERPVerlaufEintrag *ein = EintragVon(e, "v2");
  EXPECT_EQ(ein->Art, QStringLiteral("E-Mail"));
  EXPECT_EQ(ein->Autor, QStringLiteral("Kunde Karl"));
  EXPECT_FALSE(ein->VonUns);
  EXPECT_TRUE(ein->Intern);
  EXPECT_EQ(ein->Verweis, QStringLiteral("m-1"));
  // The arrow follows the direction: down for this incoming mail, up for the outgoing v3.
  EXPECT_EQ(ein->Glyph, QStringLiteral("mail_arrow_down"));
  EXPECT_EQ(ein->Farbe, 0xFF2F6FB3u);
  const TKivERPVerlaufEintrag *aus = EintragVon(e, "v3");
  EXPECT_TRUE(aus->VonUns);
  EXPECT_EQ(aus->Autor, QStringLiteral("Anna Admin"));
  EXPECT_EQ(aus->Glyph, QStringLiteral("mail_arrow_up"));
  EXPECT_EQ(aus->Art, QStringLiteral("Mail out"));
  EXPECT_EQ(EintragVon(e, "v4")->Art, QStringLiteral("Telefonat")) << "a lookup row is shown unchanged";
  EXPECT_EQ(EintragVon(e, "v5")->Art, QStringLiteral("Verlauf"));
  EXPECT_EQ(EintragVon(e, "v5")->Glyph, QStringLiteral("comment"));
  EXPECT_EQ(EintragVon(e, "v5")->Zeitpunkt, 0) << "an unreadable date gives 0";
  EXPECT_EQ(EintragVon(e, "n1")->Art, QStringLiteral("Notiz"));
  // Three line breaks of the stored body are reduced to two, as in the text test above.
  EXPECT_EQ(EintragVon(e, "n1")->Text, QStringLiteral("x\n\ny"));
  EXPECT_EQ(EintragVon(e, "n1")->Farbe, 0xFFE0A800u);
  const TKivERPVerlaufEintrag *aufgabe = EintragVon(e, "a1");
  EXPECT_EQ(aufgabe->Art, QStringLiteral("Aufgabe")) << "an empty due date has no due part";
  EXPECT_EQ(aufgabe->Autor, QStringLiteral("Bernd Bearbeiter")) << "the assignee is the author";
  EXPECT_TRUE(aufgabe->Erledigt);
  EXPECT_EQ(EintragVon(e, "a2")->Art, QStringLiteral("Aufgabe (fällig 2025-04-01T12:00)"));
  const TKivERPVerlaufEintrag *zeit = EintragVon(e, "z1");
  EXPECT_EQ(zeit->Art, QStringLiteral("Leistung (45 min)  Z-1"));
  EXPECT_EQ(zeit->Betreff, QStringLiteral("Support"));
  // Only entities are decoded. Markup in a note stays as typed and shows up as text.
  EXPECT_EQ(zeit->Text, QStringLiteral("<b>roh</b>"));
  EXPECT_EQ(zeit->Glyph, QStringLiteral("timer"));
  TDateTime fuenfter = 0;
  ASSERT_TRUE(TryEncodeDateTime(2025, 3, 5, 0, 0, 0, 0, fuenfter));
  EXPECT_EQ(zeit->Zeitpunkt, fuenfter) << "a booked time is dated by its work date";
  // Among the rows with a usable date the work date of z1, March 5, is the latest; the note n1
  // follows one day earlier.
  EXPECT_EQ(e.first().Id, QStringLiteral("z1")) << "newest first";

  // One table the hook cannot read drops only its own bubbles.
  v.Kaputt << QStringLiteral("ticket_notizen");
  // Builds the mask anew at once and reads the tables again. From here on d and the list e belong
  // to the replaced dashboard and are not used for entries any more.
  f->MaskeAufbauen();
  auto *d2 = Erstes<TKivERPTicketDashboard>(f->Inhalt());
  ASSERT_NE(d2, nullptr);
  ASSERT_NE(d2, d);
  const QList<TKivERPVerlaufEintrag> &e2 = d2->Chat()->Eintraege();
  // Nine entries less the one note. The exception of the loader must not reach the caller or cost
  // the other three tables their bubbles.
  EXPECT_EQ(e2.size(), 8);
  EXPECT_EQ(EintragVon(e2, "n1"), nullptr);
}

// The answer of the record dialog decides what follows a click: false leaves the mask as it is,
// true asks for a rebuild. The rebuild is queued, because the clicked bubble is itself among the
// widgets that it destroys.
TEST(DetailTicket, KlickAufBlaseOeffnetZeileUndBautDanachNeu)
{
  TFakeVerlauf v;
  v.Zeile("ticket_verlauf", "v1", {{"entry_date", "2025-03-02"}, {"entry_type_code", "mail"}, {"direction", "in"},
                                   {"mail_message_id", "m-1"}});
  v.Zeile("ticket_notizen", "n1", {{"entry_date", "2025-03-01"}});
  TERPFieldLayout dash = ObjDetailticket(QStringLiteral("ticketdashboard"), QString(), 0, 700);
  TERPFieldLayout notizen = ObjDetailticket(QStringLiteral("grid"), QStringLiteral("notizen"), 0, 300, QStringLiteral("Notizen"));
  // Ties the grid to the table of the notes. With a dialog opener installed the click goes to the
  // dialog and not to this grid.
  notizen.GridModul = QStringLiteral("ticket_notizen");
  auto f = ZeigenDetailticket({dash, notizen}, TicketSpalten(kTicketSpalten), {"", "", "", "", "", ""}, QStringLiteral("T1"));
  f->show();
  // Set to null by Qt when the dashboard is deleted, so the test can observe the rebuild without
  // touching a dead widget.
  QPointer<TKivERPTicketDashboard> d = Erstes<TKivERPTicketDashboard>(f->Inhalt());
  ASSERT_FALSE(d.isNull());
  ASSERT_EQ(d->Chat()->Blasen().size(), 2);
  // Goes through d on each call, so it finds the new bubbles once d has been pointed at the
  // rebuilt dashboard.
  auto blaseVon = [&](const QString &AId) -> TVerlaufBlase * {
    for (TVerlaufBlase *b : d->Chat()->Blasen())
      if (b->Eintrag.Id == AId)
        return b;
    return nullptr;
  };

  // The mail bubble: without a mail dialog it opens its history row in the record dialog.
  QStringList geoeffnet;
  bool antwort = false;
  // Notes module, link column, parent id and row id joined by bars, and then returns the answer
  // that the test has set.
  ERPDatensatzDialogOeffner = [&](const QString &AModul, const QString &AFeld, const QString &AParent, const QString &AId) {
    geoeffnet << QStringList{AModul, AFeld, AParent, AId}.join(u'|');
    return antwort;
  };
  QTest::mouseClick(blaseVon("v1"), Qt::LeftButton);
  EXPECT_EQ(geoeffnet, QStringList({"ticket_verlauf|ticket_id|T1|v1"}));
  // Gives a queued rebuild the chance to run. Without this the next check would hold in any case.
  QCoreApplication::processEvents();
  EXPECT_FALSE(d.isNull()) << "an unchanged row rebuilds nothing";

  // With a mail dialog, a mail bubble shows the mail and never opens the record dialog.
  QStringList mails;
  ERPDetailMailAnzeigen = [&](const QString &AId) { mails << AId; };
  QTest::mouseClick(blaseVon("v1"), Qt::LeftButton);
  EXPECT_EQ(mails, QStringList({"m-1"}));
  // Still the one call from before, so the mail path does not open the record dialog in addition.
  EXPECT_EQ(geoeffnet.size(), 1);
  // Taken out again, so that later clicks cannot end up in the mail path.
  ERPDetailMailAnzeigen = nullptr;

  // A changed row: the mask is rebuilt once the click has returned, and the old chat goes.
  // The dialog double saved a second note.
  antwort = true;
  // Added while the mask is already built. The new row can appear only if the history is read
  // again.
  v.Zeile("ticket_notizen", "n2", {{"entry_date", "2025-03-03"}});
  QPointer<TVerlaufBlase> geklickt = blaseVon("n1");
  QTest::mouseClick(geklickt, Qt::LeftButton);
  EXPECT_FALSE(geklickt.isNull()) << "nothing is rebuilt inside the click";
  EXPECT_EQ(Erstes<TKivERPTicketDashboard>(f->Inhalt()), d.data());
  QCoreApplication::processEvents();
  // Widgets released with deleteLater are not removed by processEvents when no event loop is
  // running. Their deletion has to be delivered explicitly before the pointers turn null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(geklickt.isNull());
  EXPECT_TRUE(d.isNull());
  d = Erstes<TKivERPTicketDashboard>(f->Inhalt());
  ASSERT_FALSE(d.isNull());
  // The two bubbles from the start plus the note n2.
  EXPECT_EQ(d->Chat()->Blasen().size(), 3) << "the rebuild read the history again";

  // A frame gone before the queued rebuild runs: nothing happens.
  QTest::mouseClick(blaseVon("n1"), Qt::LeftButton);
  // The click has queued a rebuild for this frame. Running the queue afterwards must not call into
  // the destroyed object; the test passes by getting through these lines.
  f.reset();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// No opener for the record dialog is set here, so the click falls back to the section whose grid
// shows the bubble's table.
TEST(DetailTicket, OhneDialogWechseltDieBlaseZurSektionIhrerTabelle)
{
  TFakeVerlauf v;
  v.Zeile("ticket_notizen", "n1", {{"entry_date", "2025-03-01"}});
  // The dashboard needs a section of its own, or there would be no other active section to leave.
  TERPFieldLayout dash = ObjDetailticket(QStringLiteral("ticketdashboard"), QString(), 0, 700, QStringLiteral("Übersicht"));
  TERPFieldLayout notizen = ObjDetailticket(QStringLiteral("grid"), QStringLiteral("notizen"), 0, 300, QStringLiteral("Notizen"));
  // Written in capitals, while the bubble carries ticket_notizen: the table name must be compared
  // without regard to case.
  notizen.GridModul = QStringLiteral("TICKET_NOTIZEN");
  auto f = ZeigenDetailticket({dash, notizen}, TicketSpalten(kTicketSpalten), {"", "", "", "", "", ""}, QStringLiteral("T1"));
  f->show();
  auto *d = Erstes<TKivERPTicketDashboard>(f->Inhalt());
  ASSERT_EQ(d->Chat()->Blasen().size(), 1);
  ASSERT_EQ(f->AktiveSektion(), QStringLiteral("Übersicht"));
  QTest::mouseClick(d->Chat()->Blasen()[0], Qt::LeftButton);
  EXPECT_EQ(f->AktiveSektion(), QStringLiteral("Übersicht")) << "no switch inside the click";
  // The switch is queued like a rebuild, since leaving the section removes the chat that is still
  // handling the click.
  QCoreApplication::processEvents();
  EXPECT_EQ(f->AktiveSektion(), QStringLiteral("Notizen"));
}

TEST(DetailTicket, MailViewStandIn)
{
  TKivERPMailView m;
  m.resize(1000, 500);
  // Arranges the panels by hand, as the view has not been shown yet and the checks need their
  // positions.
  Realign(&m);
  EXPECT_EQ(m.ListeBreite(), 560);
  int gemeldet = 0;
  // Reports a new list width with the view itself as sender. The counter shows how often, not just
  // that it happened.
  m.OnListeBreiteChanged = [&](QObject *Sender) {
    EXPECT_EQ(Sender, &m);
    ++gemeldet;
  };
  m.SetListeBreite(420);
  EXPECT_EQ(m.ListePanel()->width(), 420);
  EXPECT_EQ(gemeldet, 1);
  // The splitter starts where the list ends and is 5 wide, so the right side begins at 420 + 5 =
  // 425.
  EXPECT_EQ(m.Splitter()->geometry(), QRect(420, 0, 5, 500));
  EXPECT_EQ(m.Rechts()->x(), 425);
  EXPECT_EQ(m.Leer()->text(), QStringLiteral("Wählen Sie eine E-Mail aus."));
  // Dragging the splitter resizes the list panel and reports it.
  m.show();
  // Pressed at x = 2 and released at x = 62 of the splitter, a way of 60, which takes the list
  // from 420 to 480.
  QTest::mousePress(m.Splitter(), Qt::LeftButton, {}, QPoint(2, 100));
  QTest::mouseMove(m.Splitter(), QPoint(62, 100));
  QTest::mouseRelease(m.Splitter(), Qt::LeftButton, {}, QPoint(62, 100));
  EXPECT_EQ(m.ListeBreite(), 480);
  // One report for the whole drag, although it consists of a move and a release.
  EXPECT_EQ(gemeldet, 2);
  m.ShowEmpty(QStringLiteral("Keine E-Mails"));
  EXPECT_EQ(m.Leer()->text(), QStringLiteral("Keine E-Mails"));
}

// ---------------------------------------------------------------------------------------------

using DetailTicketServer = TMaskeServerSuite;

// The same path as with the tables in memory, but with real records, lookups and the real record
// dialog. The codes, the user and the ticket are created first, since the mask looks them up as
// soon as it is built.
TEST_F(DetailTicketServer, TicketmaskeZeigtIhrenVerlaufVomServer)
{
  // Installs the real record dialog for the time of this test.
  TSatzHooks hooks(MitDatensatzDialog);
  // The chat's and the tiles' glyphs from the glyph store, as the program installs them.
  InitializeERPDetailFrame();

  Anlegen(QStringLiteral("ticket_status"), {{QStringLiteral("number"), QStringLiteral("IB")},
                                            {QStringLiteral("description"), QStringLiteral("In Bearbeitung")}});
  Anlegen(QStringLiteral("ticket_prioritaet"), {{QStringLiteral("number"), QStringLiteral("H")},
                                                {QStringLiteral("description"), QStringLiteral("Hoch")}});
  Anlegen(QStringLiteral("ticket_vorgangsart"), {{QStringLiteral("number"), QStringLiteral("mail_in")},
                                                 {QStringLiteral("description"), QStringLiteral("E-Mail eingehend")}});
  Anlegen(QStringLiteral("benutzer"), {{QStringLiteral("username"), QStringLiteral("sonja")},
                                       {QStringLiteral("display_name"), QStringLiteral("Sonja Support")}});
  TERPModulDef m;
  // The module's own column list is needed further down, because the cells of a record read from
  // the data source follow its order.
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("ticket"), m));
  // The returned id is what the child rows below store in ticket_id; the visible number T-100
  // plays no part in the link.
  const QString ticket = Anlegen(QStringLiteral("ticket"), {{QStringLiteral("ticket_number"), QStringLiteral("T-100")},
                                                            {QStringLiteral("subject"), QStringLiteral("Drucker druckt nicht")},
                                                            {QStringLiteral("status_code"), QStringLiteral("IB")},
                                                            {QStringLiteral("priority_code"), QStringLiteral("H")},
                                                            {QStringLiteral("owner_login"), QStringLiteral("sonja")},
                                                            {QStringLiteral("due_at_utc"), QStringLiteral("2025-03-20T16:00:00")}});
  // Subject and body are stored with entities. The bubble must show them decoded, whereas the
  // record dialog shows the stored form.
  Anlegen(QStringLiteral("ticket_verlauf"),
          {{QStringLiteral("ticket_id"), ticket}, {QStringLiteral("entry_date"), QStringLiteral("2025-03-10 08:15")},
           {QStringLiteral("entry_type_code"), QStringLiteral("mail_in")}, {QStringLiteral("direction"), QStringLiteral("in")},
           {QStringLiteral("sender_name"), QStringLiteral("Kunde Klaus")},
           {QStringLiteral("subject"), QStringLiteral("Drucker &amp; Scanner")},
           {QStringLiteral("body"), QStringLiteral("Seit heute &lt;nichts&gt; mehr.")},
           {QStringLiteral("mail_message_id"), QStringLiteral("mail-42")}});
  Anlegen(QStringLiteral("ticket_notizen"), {{QStringLiteral("ticket_id"), ticket},
                                             {QStringLiteral("entry_date"), QStringLiteral("2025-03-10 09:00")},
                                             {QStringLiteral("user_login"), QStringLiteral("sonja")},
                                             {QStringLiteral("body"), QStringLiteral("Toner geprüft.")},
                                             {QStringLiteral("number"), QStringLiteral("N-1")}});
  Anlegen(QStringLiteral("ticket_aufgaben"), {{QStringLiteral("ticket_id"), ticket},
                                              {QStringLiteral("entry_date"), QStringLiteral("2025-03-10 09:30")},
                                              {QStringLiteral("subject"), QStringLiteral("Techniker schicken")},
                                              {QStringLiteral("assignee_login"), QStringLiteral("sonja")},
                                              {QStringLiteral("due_at_utc"), QStringLiteral("2025-03-12T10:00:00")}});
  // Has no user, so its bubble has an empty author.
  Anlegen(QStringLiteral("ticket_zeiten"), {{QStringLiteral("ticket_id"), ticket},
                                            {QStringLiteral("work_date"), QStringLiteral("2025-03-11")},
                                            {QStringLiteral("minutes"), QStringLiteral("45")},
                                            {QStringLiteral("note"), QStringLiteral("Vor Ort")}});
  // Another ticket's history never shows.
  Anlegen(QStringLiteral("ticket_notizen"), {{QStringLiteral("ticket_id"), QStringLiteral("anderes")},
                                             {QStringLiteral("body"), QStringLiteral("fremd")}});

  TERPFieldLayoutArray layout;
  TERPFieldLayout dash = ObjDetailticket(QStringLiteral("ticketdashboard"), QString(), 0, 560);
  // The dashboard covers x from 10 to 570 and the mail view starts at 580, so the two stand side
  // by side within the width of 1200.
  dash.W = 560;
  TERPFieldLayout mail = ObjDetailticket(QStringLiteral("mailview"), QString(), 0, 560);
  mail.X = 580;
  mail.W = 600;
  layout << dash << mail;
  TERPDatensatz satz;
  // Reads the ticket back through the data source, so the mask gets the values as the server
  // returns them.
  ASSERT_TRUE(ERPDatenquelle(QStringLiteral("ticket"))->Einzeln(ticket, satz));
  auto f = std::make_unique<TFrameERPDetail>();
  f->resize(1200, 620);
  f->SetModul(QStringLiteral("ticket"));
  f->SetBearbeitbar(true);
  f->SetActiveRecordId(ticket);
  f->SetLayout(layout);
  f->ShowRecord(m.Columns, satz.Zellen);
  f->show();
  QCoreApplication::processEvents();

  auto *d = Erstes<TKivERPTicketDashboard>(f->Inhalt());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Kachel(0)->Wert(), QStringLiteral("In Bearbeitung"));
  EXPECT_EQ(d->Kachel(0)->Untertitel(), QStringLiteral("Priorität: Hoch"));
  EXPECT_EQ(d->Kachel(1)->Wert(), QStringLiteral("Sonja Support"));
  // The seconds are cut off here as well.
  EXPECT_EQ(d->Kachel(2)->Wert(), QStringLiteral("2025-03-20T16:00"));
  QStringList arten;
  // One string per entry with label, author, subject and text. Comparing the whole list checks the
  // order too, from March 11 down to March 10, 08:15.
  for (const TKivERPVerlaufEintrag &e : d->Chat()->Eintraege())
    arten << e.Art + u'|' + e.Autor + u'|' + e.Betreff + u'|' + e.Text;
  // The time entry and the task were inserted without a number: the server gave them the first of
  // their ranges.
  EXPECT_EQ(arten, QStringList({"Leistung (45 min)  1|||Vor Ort", "Aufgabe (fällig 2025-03-12T10:00)  1|Sonja Support|Techniker schicken|",
                                "Notiz  N-1|Sonja Support||Toner geprüft.",
                                "E-Mail eingehend|Kunde Klaus|Drucker & Scanner|Seit heute <nichts> mehr."}));
  EXPECT_EQ(d->Chat()->Blasen().size(), 4);

  auto *mv = Erstes<TKivERPMailView>(f->Inhalt());
  ASSERT_NE(mv, nullptr);
  // Within the mask the list is 420 wide without the test setting it, unlike the bare view above,
  // which starts at 560.
  EXPECT_EQ(mv->ListeBreite(), 420);
  EXPECT_TRUE(mv->Leer()->isVisibleTo(f.get()));
  EXPECT_EQ(mv->Leer()->text(), QStringLiteral("Wählen Sie eine E-Mail aus."));

  // The mail bubble opens its history row in the record dialog: no mail dialog is installed.
  QStringList geoeffnet;
  // Kept so that the replacement can note the arguments and still open the real dialog.
  const auto dialog = ERPDatensatzDialogOeffner;
  ERPDatensatzDialogOeffner = [&](const QString &AModul, const QString &AFeld, const QString &AParent, const QString &AId) {
    // The ids given by the server are replaced by fixed words, so that the expected string can be
    // written down.
    geoeffnet << QStringList{AModul, AFeld, AParent == ticket ? "ticket" : AParent, AId.isEmpty() ? "" : "id"}.join(u'|');
    return dialog(AModul, AFeld, AParent, AId);
  };
  QString betreff;
  // Starts as true, so the check for false also proves that the dialog really came up.
  bool neu = true;
  // Has to be set up before the click, because the modal dialog holds the click until it is
  // closed. The callback reads what it needs and closes the dialog, which lets the click return.
  WennModal<TERPDatensatzDialog>([&](TERPDatensatzDialog *ADialog) {
    neu = ADialog->Neu();
    betreff = ADialog->Frame()->AktuellerWert(QStringLiteral("subject"));
    ADialog->Schliessen();
  });
  // Only the mail entry has a Verweis, so a single bubble is clicked and a single call is
  // expected.
  for (TVerlaufBlase *b : d->Chat()->Blasen())
    if (!b->Eintrag.Verweis.isEmpty())
      QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(geoeffnet, QStringList({"ticket_verlauf|ticket_id|ticket|id"}));
  EXPECT_FALSE(neu);
  EXPECT_EQ(betreff, QStringLiteral("Drucker &amp; Scanner")) << "the dialog shows the mail's history row";

  QDir().mkpath(ArtefaktOrdner());
  // Renders the frame with its child widgets into a picture; saving fails without the folder
  // created just before.
  const QImage bild = f->grab().toImage();
  EXPECT_TRUE(bild.save(ArtefaktOrdner() + QStringLiteral("/ticket_maske.png")));
}

} // namespace
