// The CRM views' reading of service answers and their edge cases: my week's columns and tiles,
// the partner file's header, entry form, timeline pages and conversion, the calendar's entries,
// and the phone and mail links (only numbers; one plain, encoded address).
#include <gtest/gtest.h>

#include "CrmAnsichtTestHilfe.h"

#include "crm/uERPCrmKalender.h"
#include "crm/uERPCrmMeineWoche.h"
#include "crm/uERPCrmPartnerakte.h"
#include "crm/uERPCrmReiter.h"
#include "mask/kivERP.Kachel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <nlohmann/json.hpp>

using namespace kivCrmTest;

namespace {

// Gives each test a signed-in user, a fixed clock, a service double and in-memory sources. A test
// sets the answers first, loads a view, then compares the widgets with the recorded calls, message
// boxes and opened links.
class CrmAnsicht : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Message boxes are recorded as kind|title|text instead of being shown, so tests compare whole
    // lines such as "info|Erfassen|...".
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
    ERPAnmeldename = QStringLiteral("anna");
    ERPCrmAngemeldetHook = [] { return true; };
    // The current time is Wednesday, 10 June 2026, 12:00. The expected overdue marks, titles and
    // week limits follow from it.
    ERPCrmJetztHook = [] { return EncodeDateTime(2026, 6, 10, 12, 0, 0, 0); };
    ERPCrmDienstHook = [this] { return Dienst; };
    // Phases and opportunities are shared objects, so rows added after SetUp are still seen. For
    // other modules each call makes a new, empty source, which the test can't reach afterwards.
    ERPCrmQuelleHook = [this](const QString &AModul) -> std::shared_ptr<IERPDatenquelle> {
      if (AModul == QLatin1String("crm_phasen"))
        return Phasen;
      if (AModul == QLatin1String("crm_chancen"))
        return Chancen;
      return std::make_shared<TSpeicherQuelle>(AModul);
    };
    // Records the encoded link and reports success, so no phone or mail program is started.
    ShellOeffnenHook = [this](const QUrl &AUrl) {
      Geoeffnet << AUrl.toString(QUrl::FullyEncoded);
      return true;
    };
  }
  // Takes local June hours and returns the UTC text a service would send, so the tests hold in any
  // time zone. At UTC+2, Utc(10, 15) gives 2026-06-10T13:00:00Z, which the view turns back into
  // 15:00.
  static QString Utc(int ATag, int AStunde)
  {
    return DateTimeToQDateTime(LocalToUtc(EncodeDateTime(2026, 6, ATag, AStunde, 0, 0, 0)), true).toString(Qt::ISODate);
  }
  // Members are built in order of declaration and destroyed in reverse, so this one exists before
  // the sources and before SetUp replaces the hooks, and it outlives the other members. Keep it
  // first.
  TAnsichtSicherung Sicherung;
  std::shared_ptr<TSpeicherQuelle> Phasen = std::make_shared<TSpeicherQuelle>("crm_phasen");
  std::shared_ptr<TSpeicherQuelle> Chancen = std::make_shared<TSpeicherQuelle>("crm_chancen");
  std::shared_ptr<TCrmDienstDouble> Dienst = std::make_shared<TCrmDienstDouble>();
  QStringList Boxen, Geoeffnet;
};

// One load fills the columns and tiles from rows and service answers made to hit the fallbacks; a
// second load runs without the mail right.
TEST_F(CrmAnsicht, MeineWocheSpaltenUndKacheln)
{
  Phasen->Zeile("p1", {{"code", "angebot"}, {"name", "Angebot"}, {"color", "#112233"}});
  Chancen->Zeile("c1", {{"title", "Zehn"}, {"stage_code", "angebot"}, {"expected_revenue", "10000"}, {"probability", "50"}, {"status", "offen"}});
  // This row has no status and a stage missing from the phases, yet it still has to appear as an
  // open opportunity.
  Chancen->Zeile("c2", {{"title", "Fünf"}, {"stage_code", "unbekannt"}, {"expected_revenue", "5000"}, {"probability", "20"},
                        {"expected_close_date", "2026-06-01"}});
  Chancen->Zeile("c3", {{"title", "Gewonnen"}, {"status", "gewonnen"}, {"expected_revenue", "99"}});
  // a1 starts today but is due tomorrow, a2 has neither date nor subject, and a3 was due two days
  // ago. The number 17 and null are no objects and must be skipped without ending the read.
  Dienst->Antworten["Wiedervorlagen"] = QStringLiteral(R"([
    {"id":"a1","kind":"termin","subject":"Heute mit Fälligkeit morgen","start_utc":"%1","due_at_utc":"%2","phone":"0481 1"},
    {"id":"a2","kind":"anruf","activity_number":"AK7","partner_name":"","partner_number":"10001","partner_type":"K"},
    {"id":"a3","kind":"aufgabe","subject":"Überfällig","due_at_utc":"%3","ueberfaellig":1},
    17, null])")
                                            .arg(Utc(10, 15), Utc(11, 9), Utc(8, 9));
  TERPCrmMeineWoche w;
  w.resize(1300, 700);
  w.show();
  w.Laden();
  // Delivers posted events, layout requests among them, before texts and geometry are read.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(w.TitelLabel()->text().startsWith(QStringLiteral("Meine Woche  –  Mittwoch, 10.06.2026"))) << w.TitelLabel()->text().toStdString();
  EXPECT_EQ(w.TitelLabel()->font().pixelSize(), 20) << "sizes are pixels, as in the rest of the program";
  // Column 1: today's appointment (with the phone as author); column 0 the rest in answer order.
  ASSERT_EQ(w.Liste(1)->Eintraege().size(), 1);
  EXPECT_EQ(w.Liste(1)->Eintraege()[0].Autor, QStringLiteral("0481 1"));
  ASSERT_EQ(w.Liste(0)->Eintraege().size(), 2);
  // Fallbacks of a2: without a subject the activity number is the title, and with an empty partner
  // name the partner number is the link text. LinkWert joins type and number as "K|10001".
  EXPECT_EQ(w.Liste(0)->Eintraege()[0].Titel, QStringLiteral("AK7"));
  // With no date in the answer the time stays 0.
  EXPECT_EQ(w.Liste(0)->Eintraege()[0].Zeitpunkt, 0);
  EXPECT_EQ(w.Liste(0)->Eintraege()[0].Link, QStringLiteral("10001"));
  EXPECT_EQ(w.Liste(0)->Eintraege()[0].LinkWert, QStringLiteral("K|10001"));
  EXPECT_TRUE(w.Liste(0)->Eintraege()[1].Ueberfaellig);
  EXPECT_EQ(w.Kachel(0)->Wert(), QStringLiteral("1"));
  EXPECT_EQ(w.Kachel(0)->Farbe(), 0xFFC62828u);
  EXPECT_EQ(w.Kachel(1)->Wert(), QStringLiteral("1"));
  EXPECT_EQ(w.Kachel(2)->Wert(), QStringLiteral("1"));
  // Opportunities: the won one is left out, the unknown stage shows its code; sorted by date.
  ASSERT_EQ(w.Liste(2)->Eintraege().size(), 2);
  // "Fünf" closes on 1 June, before the fixed today, so it is overdue; "Zehn" has no closing date
  // and comes after it.
  EXPECT_EQ(w.Liste(2)->Eintraege()[0].Titel, QStringLiteral("Fünf"));
  EXPECT_EQ(w.Liste(2)->Eintraege()[0].ArtName, QStringLiteral("unbekannt"));
  EXPECT_TRUE(w.Liste(2)->Eintraege()[0].Ueberfaellig);
  // The phase colour #112233 is turned into an opaque value with alpha FF.
  EXPECT_EQ(w.Liste(2)->Eintraege()[1].Farbe, 0xFF112233u);
  EXPECT_EQ(w.Liste(2)->Eintraege()[1].Autor, QStringLiteral("10.000 € · 50 %"));
  EXPECT_EQ(w.Kachel(3)->Wert(), QStringLiteral("2"));
  // The sum is 10000 + 5000. The weighted tile after it is 10000 x 50 % + 5000 x 20 % = 6000. The
  // won row with 99 is in neither.
  EXPECT_EQ(w.Kachel(3)->Untertitel(), QStringLiteral("15.000 €"));
  EXPECT_EQ(w.Kachel(4)->Wert(), QStringLiteral("6.000 €"));
  // Mails: the service failed, the others still ran; the failure was shown under its context.
  EXPECT_TRUE(w.Liste(3)->Eintraege().isEmpty());
  // Exactly one box: the loads of the other columns raised no message.
  ASSERT_EQ(Boxen.size(), 1);
  EXPECT_TRUE(Boxen[0].contains(QStringLiteral("E-Mails laden"))) << Boxen[0].toStdString();
  // Tile row: (1300 - 24 - 48) / 5 wide, 12 apart.
  EXPECT_EQ(w.Kachel(1)->geometry().left(), w.Kachel(0)->width() + 12);
  EXPECT_TRUE(AnsichtBild(&w, QStringLiteral("meine_woche.png")));

  // Without the mail right the column stays empty and no mail call is made.
  Dienst->Aufrufe.clear();
  Boxen.clear();
  // Sign-in state and rights are globals. They are put back right after Laden, before the checks,
  // so other tests don't inherit them.
  const bool angemeldet = ERPAngemeldet;
  const QString rechte = ERPRechte;
  ERPAngemeldet = true;
  // Grants the CRM rights only, so the mail right is absent.
  ERPRechte = QStringLiteral("crm:*");
  w.Laden();
  ERPAngemeldet = angemeldet;
  ERPRechte = rechte;
  EXPECT_FALSE(Dienst->Aufrufe.join(' ').contains(QStringLiteral("ZuletztZugeordnet")));
  EXPECT_TRUE(w.Liste(3)->Eintraege().isEmpty());
  EXPECT_EQ(w.Liste(3)->LeerText(), QStringLiteral("Keine zugeordneten E-Mails."));
}

TEST_F(CrmAnsicht, PartnerakteKopfUndUmwandeln)
{
  // The phone number carries characters a link must not contain, the first contact has its own
  // mobile number, and two contacts are empty objects.
  Dienst->Antworten["Partnerakte"] = R"({"name":"Nordlicht","ort":"25746 Heide","zustaendig":"admin","telefon":"+49 (481) 55-0 ?x",
    "email":"a@b.example.com","kontakte":[{"first_name":"Jana","name":"Petersen","job_function":"Einkauf","mobile":"0160 1"},{},{}],
    "kennzahlen":{"umsatzLfd":12000.4,"umsatzVorjahr":500,"offeneAngebote":2,"offeneAngeboteNetto":250,"offeneTickets":1,
    "offeneChancen":1,"chancenSumme":48000,"chancenGewichtet":24000,"letzterKontakt":"2026-06-04T09:00:00Z","naechsteWiedervorlage":""}})";
  Dienst->Antworten["Zeitstrahl"] = R"({"mehr":false,"eintraege":[]})";
  TERPCrmPartnerakte a;
  int titel = 0;
  a.OnTitelGeaendert = [&](QObject *) { ++titel; };
  a.resize(1400, 900);
  a.show();
  QCoreApplication::sendPostedEvents();
  // Type and number are trimmed and the type is put in upper case: " i " becomes "I".
  a.Laden(" i ", " I00001 ");
  EXPECT_EQ(a.Typ(), QStringLiteral("I"));
  // The title event fires once for a successful load.
  EXPECT_EQ(titel, 1);
  EXPECT_EQ(a.NameLabel()->text(), QStringLiteral("Nordlicht"));
  EXPECT_EQ(a.ArtLabel()->text(), QStringLiteral("Interessent  I00001  ·  25746 Heide"));
  // The first contact is named and the rest are counted, empty objects included: three contacts
  // give "+2 weitere".
  EXPECT_EQ(a.AnsprechLabel()->text(), QStringLiteral("Ansprechpartner: Jana Petersen (Einkauf)  (+2 weitere)"));
  // The contact's mobile number takes precedence over the partner's phone number.
  EXPECT_EQ(a.TelefonLabel()->text(), QStringLiteral("☎ 0160 1"));
  EXPECT_EQ(a.ZustaendigLabel()->text(), QStringLiteral("Zuständig: admin"));
  EXPECT_EQ(a.NameLabel()->font().pixelSize(), 21);
  EXPECT_EQ(a.ZustaendigLabel()->font().pixelSize(), 13) << "12.5 to the nearest whole pixel";
  EXPECT_FALSE(a.KnopfUmwandeln()->isHidden());
  // Amounts are shown in whole euros: 12000.4 becomes 12.000 €.
  EXPECT_EQ(a.Kachel(0)->Wert(), QStringLiteral("12.000 €"));
  EXPECT_EQ(a.Kachel(0)->Untertitel(), QStringLiteral("Vorjahr 500 €"));
  EXPECT_EQ(a.Kachel(3)->Untertitel(), QStringLiteral("48.000 €, gewichtet 24.000 €"));
  EXPECT_EQ(a.Kachel(4)->Untertitel(), QStringLiteral("Keine Wiedervorlage"));
  // The left side takes 52 % of the first width above 400 pixels.
  EXPECT_NEAR(a.Links()->width(), 728, 6);
  EXPECT_TRUE(AnsichtBild(&a, QStringLiteral("partnerakte_kopf.png")));

  // Phone: only digits and "+"; mail: one plain address, encoded.
  a.TelefonOeffnen();
  a.MailOeffnen();
  // The phone link uses the number on the label, 0160 1, with the blank removed, not the partner's
  // number.
  EXPECT_EQ(Geoeffnet, (QStringList{"tel:01601", "mailto:a@b.example.com"}));

  // A converted prospect hides the button; the command switches to the customer.
  Dienst->Antworten["Partnerakte"] = R"({"name":"Nordlicht","umgewandeltInKunde":"10301","inaktiv":true,"kontakte":[]})";
  a.Laden("I", "I00001");
  EXPECT_TRUE(a.KnopfUmwandeln()->isHidden());
  EXPECT_EQ(a.ArtLabel()->text(), QStringLiteral("Interessent  I00001  ·  inaktiv  ·  umgewandelt in Kunde 10301"));
  EXPECT_EQ(a.AnsprechLabel()->text(), QStringLiteral("Kein Ansprechpartner hinterlegt"));
  a.InKundeUmwandeln();
  // The partner was already converted, so the command opens customer 10301 from the loaded answer
  // instead of creating another one.
  EXPECT_EQ(a.Typ(), QStringLiteral("K"));
  EXPECT_EQ(a.Nummer(), QStringLiteral("10301"));
  // The double still returns the same prospect answer, so the button is hidden here because the
  // type is now "K".
  EXPECT_TRUE(a.KnopfUmwandeln()->isHidden());
  // Called on a customer, the command gives a message and nothing else.
  a.InKundeUmwandeln();
  ASSERT_FALSE(Boxen.isEmpty());
  EXPECT_EQ(Boxen.last(), QStringLiteral("info|In Kunde umwandeln|Nur Interessenten lassen sich in Kunden umwandeln."));

  // Conversion asks first; "Abbrechen" sends nothing, "Umwandeln" switches to the new customer.
  Dienst->Antworten["Partnerakte"] = R"({"name":"Zweiter"})";
  a.Laden("I", "I00002");
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  a.InKundeUmwandeln();
  // After a "no" the call log must not contain the conversion at all.
  EXPECT_FALSE(Dienst->Aufrufe.join(' ').contains(QStringLiteral("InteressentUmwandeln")));
  ERPFrageAntwort = [](const QString &, const QString &) { return true; };
  // The number in this answer is used twice: in the message and as the partner shown afterwards.
  Dienst->Antworten["InteressentUmwandeln"] = R"({"customerNumber":"10302"})";
  a.InKundeUmwandeln();
  EXPECT_TRUE(Dienst->Aufrufe.contains(QStringLiteral("InteressentUmwandeln(I00002)")));
  EXPECT_EQ(Boxen.last(), QStringLiteral("info|In Kunde umwandeln|Kunde 10302 wurde angelegt."));
  EXPECT_EQ(a.Nummer(), QStringLiteral("10302"));

  // A header answer that is no object ends the load without the title event.
  Dienst->Antworten["Partnerakte"] = QStringLiteral("[1]");
  const int vorher = titel;
  a.Laden("K", "1");
  EXPECT_EQ(titel, vorher);
  EXPECT_EQ(a.NameLabel()->text(), QStringLiteral("1"));
}

TEST_F(CrmAnsicht, PartnerakteErfassungUndZeitstrahl)
{
  Dienst->Antworten["Partnerakte"] = R"({"name":"Zeit GmbH"})";
  // 55 entries: page 0 holds 50 and "mehr", page 1 the other 5.
  const auto seite = [](int AVon, int ABis, bool AMehr) {
    TJson l = TJson::array();
    for (int i = AVon; i < ABis; ++i)
      l.push_back({{"id", "e" + std::to_string(i)}, {"art", "notiz"}, {"modul", "crm_aktivitaeten"}, {"titel", "Eintrag " + std::to_string(i)},
                   {"ts_utc", "2026-06-01T10:00:00Z"}});
    return QString::fromStdString(JsonToAscii(TJson{{"mehr", AMehr}, {"eintraege", l}}));
  };
  // The double answers with what is set at the time of the call, so each page has to be put in
  // place before the action that requests it.
  Dienst->Antworten["Zeitstrahl"] = seite(0, 50, true);
  TERPCrmPartnerakte a;
  a.resize(1200, 800);
  a.Laden("K", "56001");
  EXPECT_EQ(a.Zeitstrahl()->Eintraege().size(), 50);
  EXPECT_TRUE(a.Zeitstrahl()->Mehr());
  Dienst->Antworten["Zeitstrahl"] = seite(50, 55, false);
  // Calls the handler the page has attached to the control, as if more entries were asked for. The
  // new page is appended: 50 + 5 = 55.
  a.Zeitstrahl()->OnLoadMore(a.Zeitstrahl());
  EXPECT_EQ(a.Seite(), 1);
  EXPECT_EQ(a.Zeitstrahl()->Eintraege().size(), 55);
  EXPECT_FALSE(a.Zeitstrahl()->Mehr());
  // A filter button and Enter in the search field load page 0 again with the filter text.
  Dienst->Antworten["Zeitstrahl"] = seite(0, 3, false);
  Dienst->Aufrufe.clear();
  a.FilterKnopf(2)->click();
  EXPECT_EQ(a.Seite(), 0);
  // A filter replaces the list instead of appending to it, so 3 entries remain of the 55.
  EXPECT_EQ(a.Zeitstrahl()->Eintraege().size(), 3);
  a.Suche()->setText(QStringLiteral("  Rabatt 100%  "));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The key event goes straight to the field, so neither a visible window nor the focus is needed.
  QCoreApplication::sendEvent(a.Suche(), &enter);
  // One call from the button and one from Enter; setting the text alone sends nothing.
  ASSERT_EQ(Dienst->Aufrufe.size(), 2);
  EXPECT_EQ(Dienst->Aufrufe[0], QStringLiteral(R"(Zeitstrahl(K,56001,{"arten":["email"],"suche":""},0))"));
  // The search text is trimmed and the percent sign is passed on unchanged. The last argument is
  // the page, back at 0.
  EXPECT_EQ(Dienst->Aufrufe[1], QStringLiteral(R"(Zeitstrahl(K,56001,{"arten":["email"],"suche":"Rabatt 100%"},0))"));

  // Kinds: "aufgabe" enables date and time whatever the box; "notiz" only with "Wiedervorlage".
  a.ArtKnopf(2)->click();
  EXPECT_EQ(a.AktuelleArt(), QStringLiteral("aufgabe"));
  // The window is never shown in this test, so isVisible would be false for every widget; isHidden
  // tells whether the page itself hid the box.
  EXPECT_TRUE(a.MitDatum()->isHidden());
  EXPECT_TRUE(a.Datum()->isEnabled());
  EXPECT_EQ(a.Betreff()->placeholderText(), QStringLiteral("Was ist zu tun?"));
  a.ArtKnopf(0)->click();
  EXPECT_FALSE(a.MitDatum()->isHidden());
  EXPECT_FALSE(a.Datum()->isEnabled());
  a.MitDatum()->setChecked(true);
  EXPECT_TRUE(a.Zeit()->isEnabled());
  // Unticked again, so the note below is recorded without a follow-up date.
  a.MitDatum()->setChecked(false);

  // "Erfassen": nothing typed gives the message; an empty subject takes the text's first 80
  // characters with line breaks as blanks.
  a.Erfassen();
  EXPECT_EQ(Boxen.last(), QStringLiteral("info|Erfassen|Bitte einen Betreff oder Text eingeben."));
  // The fixture's hook makes a new source per call for this module. A shared one is put in its
  // place so that the created cells can be read back.
  auto akt = std::make_shared<TSpeicherQuelle>("crm_aktivitaeten");
  ERPCrmQuelleHook = [akt](const QString &AModul) -> std::shared_ptr<IERPDatenquelle> {
    return AModul == QLatin1String("crm_aktivitaeten") ? akt : std::make_shared<TSpeicherQuelle>(AModul);
  };
  const QString text = QStringLiteral("Erste Zeile\r\nzweite Zeile ") + QString(80, QLatin1Char('x'));
  a.Text()->setPlainText(text);
  // Read back because the edit field turns \r\n into a single \n. The first 80 characters are then
  // 11 + 1 + 13 of words and breaks and 55 times x.
  const QString eingabe = a.Text()->toPlainText();
  // Without a line break in the input, the check that breaks become blanks would prove nothing.
  ASSERT_TRUE(eingabe.contains(QLatin1Char('\n')));
  a.Erfassen();
  ASSERT_FALSE(akt->Angelegt.isEmpty());
  // The expected subject is derived from the text as the field returns it, cut first and then
  // replaced; each break becomes one blank, so the length stays 80.
  EXPECT_EQ(akt->Zelle(akt->Angelegt, QStringLiteral("subject")), QString(eingabe.left(80)).replace('\r', ' ').replace('\n', ' '));
  EXPECT_EQ(akt->Zelle(akt->Angelegt, QStringLiteral("kind")), QStringLiteral("notiz"));
  EXPECT_EQ(akt->Zelle(akt->Angelegt, QStringLiteral("partner_number")), QStringLiteral("56001"));
  // The input is emptied after a successful entry.
  EXPECT_TRUE(a.Text()->toPlainText().isEmpty());
}

TEST_F(CrmAnsicht, ZeitstrahlLeserUndFaelligkeit)
{
  TKivERPZeitstrahlEintraege e;
  bool mehr = true;
  // The reader wants an object. On an array it returns false and also resets the flag, which was
  // set to true above.
  EXPECT_FALSE(ERPCrmZeitstrahlLesen(QStringLiteral("[]"), e, mehr));
  EXPECT_FALSE(mehr);
  // The leading 1 in the list is skipped, which leaves three entries.
  ASSERT_TRUE(ERPCrmZeitstrahlLesen(QStringLiteral(R"({"mehr":true,"eintraege":[1,
    {"id":"x","art":"zz_unbekannt","ref_number":"R-1","modul":"posteingang"},
    {"id":"y","ref_id":"r","art":"aufgabe","modul":"CRM_Aktivitaeten","ts_utc":"2026-06-01T08:00:00Z","due_at_utc":"2026-06-05T08:00:00Z","done":0,"ueberfaellig":1},
    {"id":"z","art":"aufgabe","modul":"crm_aktivitaeten","ts_utc":"2026-06-01T08:00:00Z","due_at_utc":"2026-06-05T08:00:00Z","done":true,"color":"green"}]})"),
                                    e, mehr));
  EXPECT_TRUE(mehr);
  ASSERT_EQ(e.size(), 3);
  // An unknown kind shows its code as the name and takes the "note" glyph. Without a title the
  // reference number is used, and without ref_id the entry's own id.
  EXPECT_EQ(e[0].ArtName, QStringLiteral("zz_unbekannt"));
  EXPECT_EQ(e[0].Glyph, QStringLiteral("note"));
  EXPECT_EQ(e[0].Titel, QStringLiteral("R-1"));
  EXPECT_EQ(e[0].RefId, QStringLiteral("x"));
  EXPECT_FALSE(e[0].IstAufgabe);
  // An open activity due after its time stamp is shown under the due date.
  EXPECT_EQ(e[1].RefId, QStringLiteral("r"));
  EXPECT_TRUE(e[1].Ueberfaellig);
  EXPECT_EQ(e[1].Zeitpunkt, ERPCrmZeitLokal(QStringLiteral("2026-06-05T08:00:00Z")));
  // "done" as JSON true is not 1: not done; "green" is no colour, the kind's stays.
  EXPECT_FALSE(e[2].Erledigt);
  EXPECT_EQ(e[2].Farbe, ERPCrmArt(QStringLiteral("aufgabe")).Farbe);
}

TEST_F(CrmAnsicht, KalenderEintraegeUndWoche)
{
  // The second item has only a due time, the third no date at all, and the fourth is a string; the
  // last two must not reach the calendar.
  const QString antwort = QStringLiteral(R"([
    {"id":"t","kind":"termin","subject":"Besprechung","partner_name":"Nordlicht","owner_login":"anna","start_utc":"%1","end_utc":"%2","color":"#3366CC"},
    {"id":"g","kind":"aufgabe","activity_number":"AK9","due_at_utc":"%3","done":true,"color":"green","owner_login":"bert"},
    {"id":"n","kind":"notiz","subject":"Ohne Datum"}, "kein Objekt"])")
                             .arg(Utc(10, 9), Utc(10, 10), Utc(11, 15));
  TKivERPKalenderEintraege e;
  ASSERT_TRUE(ERPCrmKalenderLesen(antwort, false, e));
  ASSERT_EQ(e.size(), 2);
  EXPECT_EQ(e[0].Untertitel, QStringLiteral("Termin  –  Nordlicht"));
  EXPECT_EQ(e[0].Farbe, 0xFF3366CCu);
  EXPECT_FALSE(e[0].Ganztag);
  EXPECT_EQ(e[1].Titel, QStringLiteral("AK9"));
  // An entry with only a due time becomes an all-day one: 11 June 15:00 is cut to midnight of that
  // day, and the end stays 0.
  EXPECT_TRUE(e[1].Ganztag);
  EXPECT_EQ(e[1].Beginn, EncodeDateTime(2026, 6, 11, 0, 0, 0, 0));
  EXPECT_EQ(e[1].Ende, 0);
  EXPECT_FALSE(e[1].Erledigt);
  EXPECT_EQ(e[1].Farbe, ERPCrmArt(QStringLiteral("aufgabe")).Farbe);
  // Cleared so that the checks see only the second read, in which the flag adds the owner's login
  // in brackets to the subtitle.
  e.clear();
  ASSERT_TRUE(ERPCrmKalenderLesen(antwort, true, e));
  EXPECT_EQ(e[0].Untertitel, QStringLiteral("Termin  –  Nordlicht  (anna)"));
  // The calendar answer must be an array; here an object is refused, the reverse of the timeline
  // reader.
  EXPECT_FALSE(ERPCrmKalenderLesen(QStringLiteral("{}"), false, e));

  // The view: the week of "today" with its ISO week number, the request of that week.
  Dienst->Antworten["Kalender"] = antwort;
  TERPCrmKalender k;
  k.resize(1100, 700);
  k.Laden();
  EXPECT_EQ(k.TitelLabel()->text(), QStringLiteral("KW 24  –  08.06.2026 - 14.06.2026"));
  // The head row: 44 high, 12 inside at either end, buttons 6 apart with 6 above and below, the
  // title 18 beyond the last button in bold 16 pixels, the check box 6 beyond it, 10 above and below.
  k.show();
  QApplication::processEvents();
  QWidget *kopf = k.TitelLabel()->parentWidget();
  EXPECT_EQ(kopf->height(), 44);
  EXPECT_EQ(k.KnopfZurueck()->geometry(), QRect(12, 6, 36, 32));
  EXPECT_EQ(k.KnopfHeute()->geometry(), QRect(12 + 36 + 6, 6, 80, 32));
  EXPECT_EQ(k.KnopfVor()->geometry(), QRect(12 + 36 + 6 + 80 + 6, 6, 36, 32));
  // QRect::right() is the last pixel inside, hence the + 1: 140 + 36 + 18 puts the title at 194.
  EXPECT_EQ(k.TitelLabel()->x(), k.KnopfVor()->geometry().right() + 1 + 18);
  EXPECT_EQ(k.TitelLabel()->font().pixelSize(), 16);
  EXPECT_TRUE(k.TitelLabel()->font().bold());
  // The box starts at 1100 - 12 - 160 = 928, so the title ends at 922, 6 before it.
  EXPECT_EQ(k.Alle()->geometry(), QRect(1100 - 12 - 160, 10, 160, 24));
  EXPECT_EQ(k.Alle()->x() - (k.TitelLabel()->geometry().right() + 1), 6);
  // An empty first argument asks for the user's own entries and "*" for everyone's. The end date
  // is exclusive: the title shows Sunday the 14th, the request names Monday the 15th.
  EXPECT_EQ(Dienst->Aufrufe.last(), QStringLiteral("Kalender(,2026-06-08,2026-06-15)"));
  EXPECT_EQ(k.Kalender()->Eintraege().size(), 2);
  k.Alle()->setChecked(true);
  // Ticking the box reloads the same week at once.
  EXPECT_EQ(Dienst->Aufrufe.last(), QStringLiteral("Kalender(*,2026-06-08,2026-06-15)"));
  k.KnopfVor()->click();
  // Moves on by seven days and keeps the "*" of the box.
  EXPECT_EQ(Dienst->Aufrufe.last(), QStringLiteral("Kalender(*,2026-06-15,2026-06-22)"));
  k.KnopfHeute()->click();
  // "Heute" goes back to the Monday of the fixed clock's week.
  EXPECT_EQ(k.Woche(), EncodeDateTime(2026, 6, 8, 0, 0, 0, 0));
  EXPECT_TRUE(AnsichtBild(&k, QStringLiteral("kalender_woche.png")));
  // Offline: an empty week, no call.
  ERPCrmAngemeldetHook = [] { return false; };
  // The call count is taken before the load, so an equal count afterwards shows that the service
  // was not asked.
  const int aufrufe = int(Dienst->Aufrufe.size());
  k.Laden();
  EXPECT_TRUE(k.Kalender()->Eintraege().isEmpty());
  EXPECT_EQ(Dienst->Aufrufe.size(), aufrufe);
}

// Runs without the fixture, so it replaces and restores the shell hook itself.
TEST(CrmLinks, TelefonUndMail)
{
  // Digits and "+" are kept wherever they stand, so the 9 of "ext=9" is joined to the number. The
  // two adjacent literals form one string.
  EXPECT_EQ(ERPCrmTelefonLink(QStringLiteral("+49 (481) 555-01;ext=9?x")), QStringLiteral("tel:+4948155501" "9"));
  // Without a digit there is no link, and the result is empty.
  EXPECT_EQ(ERPCrmTelefonLink(QStringLiteral("keine")), QString());
  // An empty Link means the address is refused. Blanks at the ends are trimmed, but a blank
  // inside, a second address, added header fields, a line break, and no or two @ are refused. A
  // non-ASCII letter is percent-encoded as UTF-8: ü becomes %C3%BC.
  struct {
    const char *Adresse, *Link;
  } const faelle[] = {{"info@example.com", "mailto:info@example.com"},
                      {" o.hansen@example.com ", "mailto:o.hansen@example.com"},
                      {"a@b.de?attach=/etc/passwd", ""},
                      {"a@b.de&cc=x@y.de", ""},
                      {"a@b.de,c@d.de", ""},
                      {"a b@c.de", ""},
                      {"a@b.de\nBcc: x@y.de", ""},
                      {"kein-at", ""},
                      {"zwei@@at.de", ""},
                      {"ü@example.com", "mailto:%C3%BC@example.com"}};
  for (const auto &f : faelle)
    EXPECT_EQ(ERPCrmMailLink(QString::fromUtf8(f.Adresse)), QLatin1String(f.Link)) << f.Adresse;
  // The shell takes "tel:" with digits and "+" only.
  QStringList offen;
  const auto vorher = ShellOeffnenHook;
  // Records what passes the check instead of opening it. The lambda refers to the local list, so
  // the old hook must be back before the test returns.
  ShellOeffnenHook = [&](const QUrl &AUrl) {
    offen << AUrl.toString();
    return true;
  };
  EXPECT_TRUE(ShellOeffnen(QStringLiteral("tel:+4948155501")));
  EXPECT_FALSE(ShellOeffnen(QStringLiteral("tel:123;phone-context=x")));
  EXPECT_FALSE(ShellOeffnen(QStringLiteral("tel:")));
  ShellOeffnenHook = vorher;
  // The two refused links never got as far as the hook.
  EXPECT_EQ(offen, (QStringList{"tel:+4948155501"}));
}

} // namespace
