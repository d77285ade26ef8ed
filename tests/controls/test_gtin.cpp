/*
 * Checks the GTIN functions from the prefix table and the check digit up to the full analysis by
 * GtinPruefen. The analysis cleans the input, picks a kind mainly by length, and fills a
 * TKivERPGtinBefund with the check digits, prefix, errors, hints and a proposed correction.
 * GtinFormatieren then turns such a result into grouped digits. The tests share no state; each
 * starts from a fresh result.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "controls/kivERP.GtinFeld.h"

namespace {

// Gives each call a new result object, so nothing from an earlier analysis can leak into the next
// one.
TKivERPGtinBefund Pruefe(const QString &AText)
{
  TKivERPGtinBefund b;
  GtinPruefen(AText, b);
  return b;
}

TEST(GtinPraefixTabelle, HatDie144ZeilenOhneUeberschneidung)
{
  const QList<TKivERPGs1Praefix> &t = GtinPraefixTabelle();
  ASSERT_EQ(t.size(), 144);
  QSet<int> belegt;
  int nichtVergeben = 0;
  for (const TKivERPGs1Praefix &r : t) {
    EXPECT_LE(0, r.Von);
    // Without Von <= Bis the two loops below would not run, and a reversed row would escape the
    // overlap check.
    EXPECT_LE(r.Von, r.Bis);
    EXPECT_LE(r.Bis, 999);
    EXPECT_FALSE(r.Text.isEmpty());
    // Each row is compared with the prefixes of the rows before it and only then added to the set.
    for (int p = r.Von; p <= r.Bis; ++p)
      EXPECT_FALSE(belegt.contains(p)) << "prefix " << p << " in two rows";
    for (int p = r.Von; p <= r.Bis; ++p)
      belegt.insert(p);
    // Counts rows, not prefixes; one such row may span many numbers.
    if (r.Text == u"nicht vergeben")
      ++nichtVergeben;
  }
  EXPECT_EQ(nichtVergeben, 13);
  EXPECT_EQ(t.first().Von, 0);
  EXPECT_EQ(t.first().Bis, 19);
  EXPECT_EQ(t.last().Text, u"nicht vergeben");

  struct Fall { int P; const char16_t *Text; };
  // Pairs such as 139/140 and 440/441 sit on both sides of a range border. 602 and 970 lie in no
  // row and give an empty text, unlike 381, whose row says "nicht vergeben".
  for (const Fall &f : {Fall{0, u"USA/Kanada (UPC)"}, Fall{139, u"USA/Kanada (UPC)"}, Fall{140, u"reserviert (GS1 USA)"},
                        Fall{400, u"Deutschland"}, Fall{440, u"Deutschland"}, Fall{441, u"nicht vergeben"},
                        Fall{381, u"nicht vergeben"}, Fall{383, u"Slowenien"}, Fall{965, u"GS1 Global Office (GTIN-8)"},
                        Fall{979, u"ISBN (Bücher) / ISMN (Noten)"}, Fall{999, u"Coupons"}, Fall{602, u""},
                        Fall{970, u""}})
    EXPECT_EQ(GtinPraefixText(f.P), QString::fromUtf16(f.Text)) << f.P;
}

TEST(GtinPruefziffer, Gs1Modulo10)
{
  // Weights alternate 3, 1, 3 from the right end. Here the weighted sum is 89, and 1 is missing to
  // reach 90.
  EXPECT_EQ(GtinPruefziffer(u"400638133393"_qs), 1);
  // Seven digits also start with weight 3 on the right: the sum is 86, so the check digit is 4.
  EXPECT_EQ(GtinPruefziffer(u"9638507"_qs), 4);
  // -1 marks input without a check digit, since 0 is a valid result.
  EXPECT_EQ(GtinPruefziffer(QString()), -1);
  EXPECT_EQ(GtinPruefziffer(u"12a4"_qs), -1);
  // Arabic-Indic and full-width digits are not digits here.
  EXPECT_EQ(GtinPruefziffer(QString::fromUtf16(u"\u0661\u0662\u0663")), -1);
  EXPECT_EQ(GtinPruefziffer(QString::fromUtf16(u"\uFF11\uFF12")), -1);
}

TEST(GtinUpcE, EntpacktNachDerLetztenZiffer)
{
  struct Fall { int S; const char *Sechs, *UpcA; };
  // The result has 11 digits, still without a check digit. The last of the six digits selects
  // where the zeros go: 0 to 2 moves behind the first two digits (123451 becomes 0 12 1 0000 345),
  // 3 keeps three digits (0 123 00000 45), 4 keeps four (1 1234 00000 5), and 5 to 9 keeps five
  // and stays at the end (0 12345 0000 5).
  for (const Fall &f : {Fall{0, "123450", "01200000345"}, Fall{0, "123451", "01210000345"},
                        Fall{0, "123452", "01220000345"}, Fall{0, "123453", "01230000045"},
                        Fall{1, "123454", "11234000005"}, Fall{0, "123455", "01234500005"},
                        Fall{0, "654329", "06543200009"}})
    EXPECT_EQ(GtinUpcEEntpacken(f.S, QString::fromLatin1(f.Sechs)), QString::fromLatin1(f.UpcA)) << f.Sechs;
  EXPECT_TRUE(GtinUpcEEntpacken(0, u"12345"_qs).isEmpty());
}

TEST(GtinPruefen, GueltigeGtin13MitPraefix)
{
  const TKivERPGtinBefund b = Pruefe(u"4006381333931"_qs);
  EXPECT_TRUE(b.Gueltig) << b.Fehler.join(u'|').toStdString();
  EXPECT_EQ(b.Art, TKivERPGtinArt::gaGtin13);
  EXPECT_EQ(b.ArtName, u"GTIN-13 (EAN-13)");
  EXPECT_EQ(b.Praefix, u"400");
  EXPECT_EQ(b.PraefixInfo, u"Deutschland");
  EXPECT_TRUE(b.Hinweise.contains(u"GS1-Präfix 400: Deutschland."_qs));
  EXPECT_TRUE(b.Hinweise.contains(u"Prüfziffer 1 stimmt."_qs));
  // The 14-digit form is the number padded with zeros on the left.
  EXPECT_EQ(b.Gtin14, u"04006381333931");
  EXPECT_EQ(b.Pruefziffer, 1);
  EXPECT_EQ(b.Erwartet, 1);
  EXPECT_TRUE(b.Korrektur.isEmpty());
  EXPECT_EQ(GtinFormatieren(b), u"4 006381 333931");
}

TEST(GtinPruefen, FalschePruefzifferSchlaegtKorrekturVor)
{
  const TKivERPGtinBefund b = Pruefe(u"4006381333932"_qs);
  EXPECT_FALSE(b.Gueltig);
  EXPECT_EQ(b.Pruefziffer, 2);
  EXPECT_EQ(b.Erwartet, 1);
  EXPECT_EQ(b.Korrektur, u"4006381333931");
  // value(0) yields an empty string for an empty list, so a missing error fails the comparison
  // instead of reading out of range.
  EXPECT_EQ(b.Fehler.value(0), u"Prüfziffer falsch: 2 eingegeben, 1 erwartet.");
  EXPECT_TRUE(b.Gtin14.isEmpty());
}

TEST(GtinPruefen, TrennzeichenWerdenEntfernt)
{
  // Spaces, hyphens, dots and tabs vanish even between digits; the table below shows that an
  // embedded line feed does not.
  const TKivERPGtinBefund b = Pruefe(u" 4006-3813\t3393.1 "_qs);
  EXPECT_EQ(b.Eingabe, u"4006381333931");
  EXPECT_TRUE(b.Gueltig);
}

TEST(GtinPruefen, ArtenUndFehler)
{
  struct Fall {
    const char16_t *Text;
    TKivERPGtinArt Art;
    bool Gueltig;
    const char16_t *Fehler;  // the first error, or the only one that must be there
    const char16_t *Korrektur;
  };
  using A = TKivERPGtinArt;
  // 06543217 shows how eight digits are decided: as GTIN-8 the body 0654321 needs check digit 1,
  // not 7, so it is tried as UPC-E. That expands to 06510000432, whose check digit is 7, and
  // passes. The numbers starting with 381, 602 and 140 have matching check digits, so it is their
  // prefix that makes them invalid.
  const Fall faelle[] = {
      {u"", A::gaUnbekannt, false, u"Keine Eingabe.", u""},
      {u"  \t ", A::gaUnbekannt, false, u"Keine Eingabe.", u""},
      {u"12345678901a", A::gaUnbekannt, false, u"Nur Ziffern erlaubt (Leerzeichen und Bindestriche werden entfernt).", u""},
      {u"4006381333931\u0001", A::gaGtin13, true, nullptr, u""},  // a trailing control character is trimmed
      {u"40063\u000A81333931", A::gaUnbekannt, false, u"Nur Ziffern erlaubt (Leerzeichen und Bindestriche werden entfernt).", u""},
      {u"\u0664006381333931", A::gaUnbekannt, false, u"Nur Ziffern erlaubt (Leerzeichen und Bindestriche werden entfernt).", u""},
      {u"123456789", A::gaUnbekannt, false, u"9 Stellen: GTIN hat 8, 12, 13 oder 14 Stellen (UPC-E 6-8).", u""},
      // GTIN-8 analysed by its own first three digits
      {u"96385074", A::gaGtin8, true, nullptr, u""},
      {u"40123455", A::gaGtin8, true, nullptr, u""},
      // six digits: UPC-E without check digit, the expansion with its check digit proposed
      {u"123453", A::gaUpcE, false, u"Prüfziffer fehlt.", u"012300000451"},
      {u"0123453", A::gaUpcE, false, u"Prüfziffer fehlt.", u"012300000451"},
      {u"2123453", A::gaUpcE, false, u"UPC-E: das Nummernsystem muss 0 oder 1 sein.", u""},
      // eight digits that fail as GTIN-8 but pass as UPC-E with check digit
      {u"06543217", A::gaUpcE, true, nullptr, u"065100004327"},
      // eight digits failing both: a GTIN-8 with the correction
      {u"96385070", A::gaGtin8, false, u"Prüfziffer falsch: 0 eingegeben, 4 erwartet.", u"96385074"},
      // ISBN-10 is never valid as such; small x read like X
      {u"3-86680-192-0", A::gaIsbn10, false, u"ISBN-10 ist kein GTIN; bitte die 13-stellige Form übernehmen.", u"9783866801929"},
      {u"080442957x", A::gaIsbn10, false, u"ISBN-10 ist kein GTIN; bitte die 13-stellige Form übernehmen.", u"9780804429573"},
      {u"0804429571", A::gaIsbn10, false, u"ISBN-10-Prüfziffer falsch: 1 eingegeben, X erwartet.", u"9780804429573"},
      {u"036000291452", A::gaGtin12, true, nullptr, u""},
      {u"10012345678902", A::gaGtin14, true, nullptr, u""},
      {u"0000000000000", A::gaGtin13, false, u"Lauter gleiche Ziffern: keine echte Artikelnummer.", u""},
      {u"3810000000002", A::gaGtin13, false, u"GS1-Präfix 381: nicht vergeben.", u""},
      {u"6020000000002", A::gaGtin13, false, u"GS1-Präfix 602 ist nicht vergeben.", u""},
      {u"1400000000007", A::gaGtin13, false, u"GS1-Präfix 140: reserviert (GS1 USA).", u""},
      {u"106141411234567897", A::gaSscc18, false, u"SSCC-18 ist kein GTIN.", u""},
  };
  for (const Fall &f : faelle) {
    const QString text = QString::fromUtf16(f.Text);
    const TKivERPGtinBefund b = Pruefe(text);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(b.Art, f.Art);
    EXPECT_EQ(b.Gueltig, f.Gueltig) << b.Fehler.join(u'|').toStdString();
    // A result is valid exactly when its error list is empty; for rows with a null Fehler this
    // also proves that no error was reported.
    EXPECT_EQ(b.Gueltig, b.Fehler.isEmpty());
    if (f.Fehler) {
      EXPECT_TRUE(b.Fehler.contains(QString::fromUtf16(f.Fehler))) << b.Fehler.join(u'|').toStdString();
    }
    // A filled Korrektur does not imply an error: the valid UPC-E 06543217 carries its expanded
    // UPC-A here.
    EXPECT_EQ(b.Korrektur, QString::fromUtf16(f.Korrektur));
    EXPECT_FALSE(b.ArtName.isEmpty());
    if (!b.Gueltig) {
      EXPECT_TRUE(b.Gtin14.isEmpty());
    }
  }
}

TEST(GtinPruefen, Einzelheiten)
{
  TKivERPGtinBefund b = Pruefe(u"96385074"_qs);
  // A GTIN-8 takes the prefix from its own first three digits, not from the zero-padded form,
  // which would give 000.
  EXPECT_EQ(b.Praefix, u"963");
  EXPECT_EQ(b.PraefixInfo, u"GS1 Global Office (GTIN-8)");
  EXPECT_EQ(b.Gtin14, u"00000096385074");
  EXPECT_TRUE(b.Hinweise.contains(u"GTIN-8 wird meist für kleine Packungen vergeben."_qs));
  EXPECT_EQ(GtinFormatieren(b), u"9638 5074");

  b = Pruefe(u"06543217"_qs);
  EXPECT_EQ(b.Pruefziffer, 7);
  EXPECT_EQ(b.Erwartet, 7);
  EXPECT_EQ(b.Gtin14, u"00065100004327");
  // The prefix comes from the expanded number padded to 13 digits: 0065100004327 gives 006.
  EXPECT_EQ(b.Praefix, u"006");
  EXPECT_TRUE(b.Hinweise.contains(u"Entpackte UPC-A (GTIN-12): 065100004327"_qs));
  EXPECT_EQ(GtinFormatieren(b), u"06543217");

  b = Pruefe(u"080442957x"_qs);
  EXPECT_EQ(b.Eingabe, u"080442957X");
  // X counts as 10. The digits weighted 10 down to 2 add up to 199, which leaves 1 modulo 11, and
  // 11 - 1 = 10.
  EXPECT_EQ(b.Pruefziffer, 10);
  EXPECT_EQ(b.Erwartet, 10);
  EXPECT_TRUE(b.Hinweise.contains(u"ISBN-10-Prüfziffer (Modulo 11) stimmt."_qs));
  EXPECT_TRUE(b.Hinweise.contains(u"Als GTIN-13 (ISBN-13): 9780804429573"_qs));

  b = Pruefe(u"10012345678902"_qs);
  EXPECT_TRUE(b.Hinweise.contains(u"Indikator 1: Verpackungsstufe (1-8)."_qs));
  // The leading indicator digit is skipped before the prefix is read, so 1 0012345678902 gives
  // 001.
  EXPECT_EQ(b.Praefix, u"001");
  EXPECT_EQ(GtinFormatieren(b), u"1 00 12345 67890 2");

  b = Pruefe(u"106141411234567897"_qs);
  // The check digit is computed and matches even though an SSCC-18 is never accepted as a GTIN.
  EXPECT_EQ(b.Pruefziffer, b.Erwartet);
  EXPECT_EQ(GtinFormatieren(b), u"1 0614141 123456789 7");

  b = Pruefe(u"036000291452"_qs);
  // Twelve digits get one leading zero first, so 036 is read as 003.
  EXPECT_EQ(b.Praefix, u"003");
  EXPECT_EQ(b.Gtin14, u"00036000291452");
  EXPECT_EQ(GtinFormatieren(b), u"0 36000 29145 2");

  b = Pruefe(u"9771234567003"_qs);
  EXPECT_TRUE(b.Hinweise.contains(u"ISSN einer Zeitschrift (977): Prüfziffer gilt für die EAN-Form."_qs));
  b = Pruefe(u"2012345678903"_qs);
  EXPECT_TRUE(b.Hinweise.contains(
      u"Interne Nummer (2x): nur innerhalb des Unternehmens gültig, z. B. Gewichtsware."_qs));

  b = Pruefe(u"123456789"_qs);
  EXPECT_EQ(b.ArtName, u"unbekanntes Format");
}

TEST(GtinPruefen, LangerEinfuegetextUndEinsameSurrogate)
{
  // A high surrogate before digits and a low one after a complete GTIN-13 both count as
  // non-digits. Unlike a trailing control character, the one at the end is not trimmed away.
  for (const QString &t : {QString(QChar(0xD800)) + u"123"_qs, u"4006381333931"_qs + QChar(0xDC00)}) {
    const TKivERPGtinBefund b = Pruefe(t);
    EXPECT_FALSE(b.Gueltig);
    EXPECT_EQ(b.Fehler.value(0), u"Nur Ziffern erlaubt (Leerzeichen und Bindestriche werden entfernt).");
  }
  const QString lang = QString(200000, u'7');
  const TKivERPGtinBefund b = Pruefe(lang);
  EXPECT_FALSE(b.Gueltig);
  // The length error comes first and names the full count, so very long input is neither shortened
  // nor given a kind by its first digits.
  EXPECT_EQ(b.Fehler.value(0), u"200000 Stellen: GTIN hat 8, 12, 13 oder 14 Stellen (UPC-E 6-8).");
}

}  // namespace
