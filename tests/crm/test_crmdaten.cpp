// The CRM's data module: partner types, conversions, dates, activity kinds, stages, the record
// presets and the two hooks other parts of the client rely on.
#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>

#include "CrmTestHilfe.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "crm/uERPCrmDaten.h"
#include "shell/uERPNachbarDienste.h"

using namespace kivCrmTest;

// A partner type code is matched as a whole and without regard to case: lower-case "k" finds the
// customers' module. An unknown code gives an empty text, not a default partner type, so callers
// can test for isEmpty().
TEST(CrmDaten, PartnerTypenUndUnbekannteCodes)
{
  EXPECT_EQ(ERPCrmPartnerModul(QStringLiteral("k")), QStringLiteral("kunden"));
  EXPECT_EQ(ERPCrmPartnerNummernSpalte(QStringLiteral("I")), QStringLiteral("prospect_number"));
  EXPECT_EQ(ERPCrmPartnerArtName(QStringLiteral("L")), QStringLiteral("Lieferant"));
  EXPECT_EQ(ERPCrmPartnerArtName(QStringLiteral("I")), QStringLiteral("Interessent"));
  // "KI" is made of two valid letters and must still fail, which rules out a lookup that reads
  // just the first character.
  for (const char *c : {"", "X", "KI"}) {
    EXPECT_TRUE(ERPCrmPartnerModul(QString::fromLatin1(c)).isEmpty()) << c;
    EXPECT_TRUE(ERPCrmPartnerArtName(QString::fromLatin1(c)).isEmpty()) << c;
  }
}

TEST(CrmDaten, ZahlenAusZellen)
{
  // A comma decides how dots are read. In "1.200,5" the dots group thousands and the result is
  // 1200.5; in "1.5" there is no comma, so the dot is the decimal point. Text that is no number
  // gives 0, and so do "nan" and "inf", which a plain conversion to double could let through into
  // later sums.
  const struct {
    const char *Text;
    double Wert;
  } faelle[] = {{"1.200,5", 1200.5}, {"1,5", 1.5},   {"1.5", 1.5}, {"  -3,25 ", -3.25}, {"abc", 0},
                {"", 0},             {"nan", 0},     {"inf", 0},   {"12", 12},          {"1.234.567,89", 1234567.89}};
  for (const auto &f : faelle)
    EXPECT_DOUBLE_EQ(ERPCrmZahl(QString::fromUtf8(f.Text)), f.Wert) << f.Text;
}

TEST(CrmDaten, BetraegeDeutschMitUndOhneCent)
{
  EXPECT_EQ(ERPCrmBetrag(1234.5, true), QStringLiteral("1.234,50 €"));
  // Without cents the amount is rounded to whole euros, here 1234567.4 to 1.234.567, and the
  // decimal comma goes too.
  EXPECT_EQ(ERPCrmBetrag(1234567.4, false), QStringLiteral("1.234.567 €"));
  EXPECT_EQ(ERPCrmBetrag(0, true), QStringLiteral("0,00 €"));
  EXPECT_EQ(ERPCrmBetrag(-12.3, true), QStringLiteral("-12,30 €"));
}

TEST(CrmDaten, FarbenNurAusSechsHexZiffern)
{
  // The 7 is the default handed to the call. A parsed colour carries alpha 0xFF, so it can't be
  // mistaken for it. One "#" and outer blanks are allowed, but an eight-digit value with its own
  // alpha is not. The Arabic and full-width digits are digits to Unicode, so a check with
  // QChar::isDigit would wrongly accept them.
  const struct {
    const char *Text;
    QRgb Wert;
  } faelle[] = {{"#1565C0", 0xFF1565C0}, {"1565c0", 0xFF1565C0}, {" #aBcDeF ", 0xFFABCDEF}, {"#FFF0", 7},
                {"FF1565C0", 7},         {"12345g", 7},          {"", 7},                   {"##123456", 7},
                {"0x1234", 7},           {"١٢٣٤٥٦", 7},        {"12345٦", 7},             {"#１２３４５６", 7}};
  for (const auto &f : faelle)
    EXPECT_EQ(ERPCrmFarbe(QString::fromUtf8(f.Text), 7), f.Wert) << f.Text;
}

TEST(CrmDaten, Initialen)
{
  // One word gives its first two letters, several give the first letter of the first and of the
  // last: "eva_maria  schmidt" becomes ES, not EM. What follows "@" and what precedes a backslash
  // don't count, so "FIRMA\jdoe" is read as "jdoe".
  const struct {
    const char *Text;
    const char *Wert;
  } faelle[] = {{"anna", "AN"},
                {"Hans-Peter Müller", "HM"},
                {"max.mustermann@beispiel.de", "MM"},
                {"FIRMA\\jdoe", "JD"},
                {"  eva_maria  schmidt ", "ES"},
                {"x", "X"},
                {"", ""}};
  for (const auto &f : faelle)
    EXPECT_EQ(ERPCrmInitialen(QString::fromUtf8(f.Text)), QString::fromUtf8(f.Wert)) << f.Text;
}

TEST(CrmDaten, WahrheitswerteNachsichtig)
{
  // Together the two lists rule out simple shortcuts: "-1" is true but "2" is not, so it isn't a
  // test for non-zero, and "yes" is true but "y" is not, so it isn't a test of the first letter.
  for (const char *t : {"1", "ja", "J", "true", "WAHR", "yes", "-1", " ja "})
    EXPECT_TRUE(ERPCrmIstWahr(QString::fromLatin1(t))) << t;
  for (const char *t : {"0", "nein", "", "2", "falsch", "y"})
    EXPECT_FALSE(ERPCrmIstWahr(QString::fromLatin1(t))) << t;
}

// The three readers keep their orders: locale text first or ISO 8601 first, and what they convert.
TEST(CrmDaten, DatumsleserUndIsoSchreiber)
{
  // Europe/Berlin (the test process's zone): winter +1 h, summer +2 h.
  const TDateTime winterLokal = EncodeDateTime(2026, 1, 15, 10, 30, 0, 0);
  const TDateTime sommerLokal = EncodeDateTime(2026, 7, 15, 10, 30, 0, 0);
  // The same wall-clock time, 10:30, becomes 09:30Z in January and 08:30Z in July. A writer with
  // one fixed offset would fail one of the two lines.
  EXPECT_EQ(ERPCrmUtcText(winterLokal), QStringLiteral("2026-01-15T09:30:00Z"));
  EXPECT_EQ(ERPCrmUtcText(sommerLokal), QStringLiteral("2026-07-15T08:30:00Z"));

  // TDateTime counts in days, so 1.0 / 86400 is one second and the tolerance a tenth of that.
  // Exact comparison could fail on the rounding of the day fraction.
  const auto gleich = [](TDateTime A, TDateTime B) { return std::abs(A - B) < 1.0 / 86400 / 10; };
  // Every written text reads back to the local time through all three readers.
  for (const TDateTime lokal : {winterLokal, sommerLokal}) {
    const QString text = ERPCrmUtcText(lokal);
    EXPECT_TRUE(gleich(ERPCrmUtcLokal(text), lokal)) << text.toStdString();
    EXPECT_TRUE(gleich(ERPCrmZeitLokal(text), lokal)) << text.toStdString();
    // ERPCrmDatum does convert ISO text ending in Z to local time; it is just the locale text
    // below that it leaves unconverted.
    EXPECT_TRUE(gleich(ERPCrmDatum(text), lokal)) << text.toStdString();
  }
  // The locale text: UtcLokal and ZeitLokal read it as UTC, Datum takes it as it is.
  const QString textUtc = QStringLiteral("15.01.2026 09:30:00");
  EXPECT_TRUE(gleich(ERPCrmUtcLokal(textUtc), winterLokal));
  EXPECT_TRUE(gleich(ERPCrmZeitLokal(textUtc), winterLokal));
  // The same text that the other two readers turn into 10:30 stays 09:30 here, so swapping the
  // readers shifts times by the zone's offset.
  EXPECT_TRUE(gleich(ERPCrmDatum(textUtc), EncodeDateTime(2026, 1, 15, 9, 30, 0, 0)));
  // A four-digit year is required: the two-digit short format would lose the century.
  EXPECT_EQ(ERPCrmDatum(QStringLiteral("15.01.26 09:30:00")), 0);
  // 0 is the readers' failure value. The last text has the shape of ISO 8601 but names month 13,
  // so matching the pattern alone is not enough.
  for (const char *t : {"", "morgen", "2026-13-45T00:00:00Z"}) {
    EXPECT_EQ(ERPCrmUtcLokal(QString::fromLatin1(t)), 0) << t;
    EXPECT_EQ(ERPCrmZeitLokal(QString::fromLatin1(t)), 0) << t;
    EXPECT_EQ(ERPCrmDatum(QString::fromLatin1(t)), 0) << t;
  }
}

TEST(CrmDaten, SpaltenUndZellenNachSchluessel)
{
  THookSicherung sicherung;
  // Column names are found regardless of case, and the index counts from zero. An unknown column
  // and an unknown module both give -1, so a caller must check before using the result as an
  // index.
  EXPECT_EQ(ERPCrmSpalte(QStringLiteral("crm_phasen"), QStringLiteral("SORT")), 2);
  EXPECT_EQ(ERPCrmSpalte(QStringLiteral("crm_phasen"), QStringLiteral("gibtsnicht")), -1);
  EXPECT_EQ(ERPCrmSpalte(QStringLiteral("gibtsnicht"), QStringLiteral("code")), -1);
  TERPDatensatz kurz;
  // The record has one cell while "sort" is column 2. A record shorter than its module's column
  // list must read as empty there, not past the end of the list.
  kurz.Zellen = {QStringLiteral("neu")};
  EXPECT_EQ(ERPCrmZelle(QStringLiteral("crm_phasen"), kurz, QStringLiteral("code")), QStringLiteral("neu"));
  EXPECT_TRUE(ERPCrmZelle(QStringLiteral("crm_phasen"), kurz, QStringLiteral("sort")).isEmpty());
}

TEST(CrmDaten, AktivitaetsartenMitServerZeilenVerschmolzen)
{
  THookSicherung sicherung;
  auto quelle = std::make_shared<TSpeicherQuelle>(QStringLiteral("crm_aktivitaetsarten"));
  // The blanks and the capital letter are part of the case: the code must still meet the built-in
  // "anruf". The row brings no glyph or colour, so those two have to survive the merge.
  quelle->Zeile(QStringLiteral("1"), {{QStringLiteral("code"), QStringLiteral(" Anruf ")},
                                      {QStringLiteral("name"), QStringLiteral("Telefonat")}});
  quelle->Zeile(QStringLiteral("2"), {{QStringLiteral("code"), QStringLiteral("messe")},
                                      {QStringLiteral("name"), QStringLiteral("Messe")},
                                      {QStringLiteral("glyph"), QStringLiteral("building")},
                                      {QStringLiteral("color"), QStringLiteral("#112233")}});
  // A row without a code can't be looked up and is dropped, which is why the count below is 10 and
  // not 11.
  quelle->Zeile(QStringLiteral("3"), {{QStringLiteral("name"), QStringLiteral("ohne Code")}});
  ERPCrmQuelleHook = [quelle](const QString &) { return quelle; };
  bool angemeldet = true;
  // Captured by reference, so setting the local to false further down signs the client out for the
  // next load. The hook must not be called once this test's locals are gone.
  ERPCrmAngemeldetHook = [&angemeldet] { return angemeldet; };

  // Loading fills the shared list of kinds that ERPCrmArt and ERPCrmArtCodes read, so it has to
  // run before them and again after each change to the source.
  ERPCrmArtenLaden();
  EXPECT_EQ(quelle->LetztesMax, 500);
  const TERPCrmArt anruf = ERPCrmArt(QStringLiteral("ANRUF"));
  EXPECT_EQ(anruf.Name, QStringLiteral("Telefonat"));
  EXPECT_EQ(anruf.Glyph, QStringLiteral("call"));
  EXPECT_EQ(anruf.Farbe, 0xFF2E7D32u);
  EXPECT_EQ(ERPCrmArt(QStringLiteral("messe")), (TERPCrmArt{QStringLiteral("messe"), QStringLiteral("Messe"),
                                                             QStringLiteral("building"), 0xFF112233}));
  QStringList codes = ERPCrmArtCodes();
  // Nine built-in kinds plus "messe". The row for "anruf" changes its built-in entry instead of
  // adding one, and a kind known to the server alone comes after the built-ins.
  EXPECT_EQ(codes.size(), 10);
  EXPECT_EQ(codes.first(), QStringLiteral("anruf"));
  EXPECT_EQ(codes.last(), QStringLiteral("messe"));
  // A code nobody knows becomes a kind of its own name with the note glyph.
  EXPECT_EQ(ERPCrmArt(QStringLiteral("Webinar")),
            (TERPCrmArt{QStringLiteral("Webinar"), QStringLiteral("Webinar"), QStringLiteral("note"), 0}));

  // A failing server leaves the nine built-ins; offline the server is not asked.
  quelle->Fehler = true;
  ERPCrmArtenLaden();
  EXPECT_EQ(ERPCrmArtCodes().size(), 9);
  // The name is back to the built-in "Anruf": a failed load starts again from the built-ins and
  // does not keep the "Telefonat" merged earlier.
  EXPECT_EQ(ERPCrmArt(QStringLiteral("anruf")).Name, QStringLiteral("Anruf"));
  angemeldet = false;
  // The source is still set to fail, so the list alone would look the same whether or not it was
  // asked. Comparing the number of reads tells the two apart.
  const int vorher = quelle->Lesungen;
  ERPCrmArtenLaden();
  EXPECT_EQ(quelle->Lesungen, vorher);
  EXPECT_EQ(ERPCrmArt(QStringLiteral("chance")).Farbe, 0xFFF9A825u);
}

TEST(CrmDaten, PhasenStabilSortiertUndHalbeZurGeradenZahl)
{
  THookSicherung sicherung;
  auto quelle = std::make_shared<TSpeicherQuelle>(QStringLiteral("crm_phasen"));
  const auto phase = [&](const char *ACode, const char *ASort, const char *AWon = "0") {
    quelle->Zeile(QString::fromLatin1(ACode), {{QStringLiteral("code"), QString::fromLatin1(ACode)},
                                               {QStringLiteral("sort"), QString::fromLatin1(ASort)},
                                               {QStringLiteral("probability"), QStringLiteral("12,5")},
                                               {QStringLiteral("is_won"), QString::fromLatin1(AWon)}});
  };
  phase("zehn", "10");
  phase("fuenfA", "5");
  phase("fuenfB", "5", "ja");
  // With sort 1 this stage would come first if it were kept; a row without a code is left out.
  phase("", "1");
  phase("zweiHalb", "2,5");
  phase("dreiHalb", "3.5");
  ERPCrmQuelleHook = [quelle](const QString &) { return quelle; };
  const TERPCrmPhasen p = ERPCrmPhasenLaden();
  EXPECT_EQ(quelle->LetztesMax, 200);
  QStringList codes;
  for (const TERPCrmPhase &x : p)
    codes << x.Code + QLatin1Char('=') + QString::number(x.Sort);
  // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, where ordinary rounding
  // would make the first one 3. The two stages with sort 5 keep the order in which the source
  // delivered them, so the sort has to be stable.
  EXPECT_EQ(codes.join(QLatin1Char(' ')), QStringLiteral("zweiHalb=2 dreiHalb=4 fuenfA=5 fuenfB=5 zehn=10"));
  // The rows carry no name, so the code stands in for it.
  EXPECT_EQ(p[0].Name, QStringLiteral("zweiHalb"));
  EXPECT_DOUBLE_EQ(p[0].Wahrscheinlichkeit, 12.5);
  EXPECT_TRUE(p[3].Gewonnen);
  EXPECT_FALSE(p[2].Gewonnen);
  EXPECT_EQ(ERPCrmPhaseIndex(p, QStringLiteral("ZEHN")), 4);
  EXPECT_EQ(ERPCrmPhaseIndex(p, QStringLiteral("elf")), -1);
  // The stage loader leaves server failures to its caller.
  quelle->Fehler = true;
  EXPECT_ANY_THROW(ERPCrmPhasenLaden());
}

TEST(CrmDaten, VorgabenEinesTerminsOhneUhrzeitNeunBisZehnInUtc)
{
  // The login name is a global that this test changes, so it is saved here and put back on the
  // last line. The checks between are EXPECT, which carry on after a failure and so still reach
  // that line.
  const QString login = ERPAnmeldename;
  ERPAnmeldename = QStringLiteral("mmeier");
  QStringList felder, werte;
  const TDateTime jetzt = EncodeDateTime(2026, 3, 10, 14, 25, 0, 0);
  // The kind is recognised without regard to case, since "Termin" gets its start and end, but it
  // is written to the record as it was passed in.
  ERPCrmAktivitaetVorgaben(QStringLiteral("Termin"), QStringLiteral("K"), QStringLiteral("10001"),
                           EncodeDate(2026, 3, 12), jetzt, felder, werte);
  EXPECT_EQ(felder, (QStringList{"kind", "owner_login", "partner_type", "partner_number", "start_utc", "end_utc"}));
  // A date without a time means 09:00 to 10:00 local. On 12 March Berlin is still on winter time,
  // one hour ahead of UTC, hence 08:00Z to 09:00Z.
  EXPECT_EQ(werte, (QStringList{"Termin", "mmeier", "K", "10001", "2026-03-12T08:00:00Z", "2026-03-12T09:00:00Z"}));
  // Without a date: the next full hour after now plus 60 minutes; no partner without both keys.
  ERPCrmAktivitaetVorgaben(QStringLiteral("termin"), QStringLiteral("K"), QString(), 0, jetzt, felder, werte);
  EXPECT_EQ(felder, (QStringList{"kind", "owner_login", "start_utc", "end_utc"}));
  // From 14:25 the next full hour is 15:00 local, which is 14:00Z, and the end follows an hour
  // later. Both lists are refilled by each call, not appended to.
  EXPECT_EQ(werte.mid(2), (QStringList{"2026-03-10T14:00:00Z", "2026-03-10T15:00:00Z"}));
  ERPCrmAktivitaetVorgaben(QStringLiteral("anruf"), QString(), QString(), 0, jetzt, felder, werte);
  EXPECT_EQ(felder.last(), QStringLiteral("direction"));
  EXPECT_EQ(werte.last(), QStringLiteral("aus"));

  ERPCrmChanceVorgaben(QStringLiteral("I"), QStringLiteral("20001"), QStringLiteral("angebot"), felder, werte);
  EXPECT_EQ(felder, (QStringList{"owner_login", "status", "stage_code", "partner_type", "partner_number"}));
  EXPECT_EQ(werte, (QStringList{"mmeier", "offen", "angebot", "I", "20001"}));
  ERPAnmeldename = login;
}

TEST(CrmDaten, NeueDatensaetzeGehenDurchDenDatensatzDialog)
{
  THookSicherung sicherung;
  QString modul;
  QStringList felder, werte;
  // The hook takes the dialog's place and records what it would be opened with. Its return value
  // becomes the result of the two calls below.
  ERPCrmNeuDialogHook = [&](const QString &AModul, const QStringList &AFelder, const QStringList &AWerte) {
    modul = AModul;
    felder = AFelder;
    werte = AWerte;
    return true;
  };
  EXPECT_TRUE(ERPCrmAktivitaetNeu(QStringLiteral("notiz"), QStringLiteral("K"), QStringLiteral("1"), 0));
  EXPECT_EQ(modul, QStringLiteral("crm_aktivitaeten"));
  EXPECT_EQ(felder.first(), QStringLiteral("kind"));
  EXPECT_TRUE(ERPCrmChanceNeu(QString(), QString(), QString()));
  EXPECT_EQ(modul, QStringLiteral("crm_chancen"));
  // With partner and stage empty, their fields are absent altogether instead of being passed with
  // empty values.
  EXPECT_EQ(felder, (QStringList{"owner_login", "status"}));
}

TEST(CrmDaten, AktivitaetOhneDialogSchreibtIsoUtc)
{
  THookSicherung sicherung;
  auto quelle = std::make_shared<TSpeicherQuelle>(QStringLiteral("crm_aktivitaeten"));
  ERPCrmQuelleHook = [quelle](const QString &) { return quelle; };
  const auto zelle = [&](const char *ASpalte) { return quelle->Zelle(quelle->Angelegt, QString::fromLatin1(ASpalte)); };

  EXPECT_EQ(ERPCrmAktivitaetAnlegen(QStringLiteral("termin"), QStringLiteral("K"), QStringLiteral("10001"),
                                    QStringLiteral("Besprechung"), QStringLiteral("Text"),
                                    EncodeDateTime(2026, 7, 1, 9, 0, 0, 0)),
            QStringLiteral("neu-1"));
  // 09:00 in July is 07:00Z. The call names no end, so the appointment gets 60 minutes, and the
  // end and duration_min must agree on that.
  EXPECT_EQ(zelle("start_utc"), QStringLiteral("2026-07-01T07:00:00Z"));
  EXPECT_EQ(zelle("end_utc"), QStringLiteral("2026-07-01T08:00:00Z"));
  EXPECT_EQ(zelle("duration_min"), QStringLiteral("60"));
  EXPECT_EQ(zelle("done"), QStringLiteral("0"));
  EXPECT_EQ(zelle("subject"), QStringLiteral("Besprechung"));
  EXPECT_EQ(zelle("partner_number"), QStringLiteral("10001"));

  ERPCrmAktivitaetAnlegen(QStringLiteral("anruf"), QStringLiteral("K"), QStringLiteral("1"), QStringLiteral("x"),
                          QString(), 0);
  // A call is recorded as already done, with the time of completion, while an appointment or a
  // task starts out open.
  EXPECT_EQ(zelle("done"), QStringLiteral("1"));
  EXPECT_TRUE(zelle("done_at_utc").endsWith(QLatin1Char('Z')));
  // Now() is local time, so the stored UTC text has to be converted first. The one-hour limit is
  // tight enough to notice a missing conversion, as Berlin is at least an hour from UTC.
  EXPECT_TRUE(std::abs(ERPCrmZeitLokal(zelle("done_at_utc")) - Now()) < 1.0 / 24);
  EXPECT_EQ(zelle("direction"), QStringLiteral("aus"));
  EXPECT_TRUE(zelle("due_at_utc").isEmpty());

  ERPCrmAktivitaetAnlegen(QStringLiteral("aufgabe"), QString(), QString(), QStringLiteral("x"), QString(),
                          EncodeDate(2026, 12, 24));
  // A due date without a time is local midnight, so in UTC it falls on the evening before. Reading
  // only the date part of the stored text would be a day off.
  EXPECT_EQ(zelle("due_at_utc"), QStringLiteral("2026-12-23T23:00:00Z"));
  EXPECT_EQ(zelle("done"), QStringLiteral("0"));
}

// The partner-file hook and the mail dialog hook are the contracts mail and CRM meet at.
TEST(CrmDaten, PartnerakteUndMailHookVertrag)
{
  THookSicherung sicherung;
  QStringList aufrufe;
  ERPCrmPartnerakteHook = [&](const QString &ATyp, const QString &ANummer) { aufrufe << ATyp + QLatin1Char('|') + ANummer; };
  // Type and number are both needed to name a partner; if either is empty, the hook isn't called.
  ERPCrmPartnerakteOeffnen(QStringLiteral("K"), QString());
  ERPCrmPartnerakteOeffnen(QString(), QStringLiteral("10001"));
  EXPECT_TRUE(aufrufe.isEmpty());
  ERPCrmPartnerakteOeffnen(QStringLiteral("K"), QStringLiteral("10001"));
  EXPECT_EQ(aufrufe, QStringList{QStringLiteral("K|10001")});
  ERPCrmPartnerakteHook = nullptr;
  // With no hook set the call must do nothing. Invoking an empty std::function would throw and
  // fail the test here.
  ERPCrmPartnerakteOeffnen(QStringLiteral("K"), QStringLiteral("10001"));

  // The mail hook is saved and put back by hand, because the lambda below refers to a local list
  // that ends with this test.
  const auto mailVorher = ERPMailDialogZeigen;
  QStringList mails;
  ERPMailDialogZeigen = [&](const QString &AId) { mails << AId; };
  // The mail is shown and the result is still false, so callers can't take false to mean that
  // nothing was opened.
  EXPECT_FALSE(ERPCrmDatensatzOeffnen(QStringLiteral("Posteingang"), QStringLiteral("m-7")));
  EXPECT_EQ(mails, QStringList{QStringLiteral("m-7")});
  EXPECT_FALSE(ERPCrmDatensatzOeffnen(QStringLiteral("posteingang"), QString()));
  EXPECT_FALSE(ERPCrmDatensatzOeffnen(QString(), QStringLiteral("m-8")));
  // Still the one mail from the first call: a missing id or a missing module opened no dialog.
  EXPECT_EQ(mails.size(), 1);
  ERPMailDialogZeigen = nullptr;
  EXPECT_FALSE(ERPCrmDatensatzOeffnen(QStringLiteral("posteingang"), QStringLiteral("m-9")));
  ERPMailDialogZeigen = mailVorher;
}
