/*
 * Pins down how VAT identification numbers are cleaned, checked and displayed. UStIdPruefen takes
 * raw text and fills a TKivERPUStIdBefund with the cleaned input, country, number, errors and
 * hints; UStIdFormatieren then works from that result and not from the raw text, so checking has
 * to come first. The country table supplies the patterns, and UStIdMusterPasst compares a number
 * with one pattern. Expected messages are compared word for word, so rewording a German text in
 * the control means changing it here too.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "controls/kivERP.UStIdFeld.h"

namespace {

TKivERPUStIdBefund PruefeUstid(const QString &AText)
{
  // A new result for each call, so no error or hint from an earlier number can leak into the next
  // expectation.
  TKivERPUStIdBefund b;
  UStIdPruefen(AText, b);
  return b;
}

TEST(UStIdLaenderTabelle, Hat32RegelnMitDenGespeichertenAlternativen)
{
  const QList<TLandRegel> &t = UStIdLaenderTabelle();
  // ASSERT rather than EXPECT: with a wrong size the test ends here, so first() and last() further
  // down are not reached on an empty list.
  ASSERT_EQ(t.size(), 32);
  QSet<QString> codes;
  int eu = 0;
  for (const TLandRegel &r : t) {
    EXPECT_EQ(r.Kennung.size(), 2);
    // Country codes must be unique, because a lookup by code such as the one below stops at the
    // first hit and would hide a second entry.
    EXPECT_FALSE(codes.contains(r.Kennung)) << r.Kennung.toStdString();
    codes.insert(r.Kennung);
    EXPECT_FALSE(r.Name.isEmpty());
    EXPECT_FALSE(r.Muster.isEmpty());
    if (r.EU)
      ++eu;
  }
  // With 32 rules in total, this leaves four entries whose EU flag is off; Switzerland is one of
  // them, as the CH case further down shows.
  EXPECT_EQ(eu, 28);
  const auto alt = [&t](const char *ACode) {
    for (const TLandRegel &r : t)
      if (r.Kennung == QLatin1String(ACode))
        return r.Alternativen;
    // A marker instead of an empty string: DE is expected to have empty alternatives, so a missing
    // country has to look different from a country without alternatives.
    return QStringLiteral("<none>");
  };
  // The alternatives are one string separated by '|'. Romania lists every length from three to ten
  // digits, which is why RO123 passes below and eleven digits fail.
  EXPECT_EQ(alt("RO"), u"999|9999|99999|999999|9999999|99999999|999999999|9999999999");
  EXPECT_EQ(alt("CZ"), u"999999999|9999999999");
  EXPECT_EQ(alt("IE"), u"9999999AA|9X99999A");
  EXPECT_EQ(alt("XI"), u"999999999999|GD999|HA999");
  EXPECT_EQ(alt("GB"), u"999999999999|GD999|HA999");
  EXPECT_EQ(alt("CH"), u"E999999999TVA|E999999999IVA|E999999999");
  EXPECT_EQ(alt("BE"), u"999999999");
  EXPECT_EQ(alt("DE"), u"");
  EXPECT_EQ(t.first().Kennung, u"AT");
  EXPECT_EQ(t.last().Kennung, u"LI");
}

TEST(UStIdMuster, ZeichenKlassen)
{
  EXPECT_TRUE(UStIdMusterPasst(u"A1234567B"_qs, u"X9999999X"_qs));
  // X is wider than letters and digits: '+' and '*' pass as well. Lower case does not, so text has
  // to be in capitals before it is matched.
  EXPECT_TRUE(UStIdMusterPasst(u"+1234567*"_qs, u"X9999999X"_qs));
  EXPECT_FALSE(UStIdMusterPasst(u"a1234567B"_qs, u"X9999999X"_qs));
  // The lengths must agree; a text that merely fits the start of the pattern is no match.
  EXPECT_FALSE(UStIdMusterPasst(u"123"_qs, u"9999"_qs));
  EXPECT_TRUE(UStIdMusterPasst(u"123456789MVA"_qs, u"999999999MVA"_qs));
  // M and V in a pattern stand for themselves, so the W in place of V is enough to fail.
  EXPECT_FALSE(UStIdMusterPasst(u"123456789MWA"_qs, u"999999999MVA"_qs));
  // U+0669 is a digit to Unicode and Ä in the next line is a capital letter, yet neither may
  // match. A test built on QChar::isDigit or isUpper would let them through; 9 and A mean the
  // ASCII ranges.
  EXPECT_FALSE(UStIdMusterPasst(QString::fromUtf16(u"12345678\u0669"), u"999999999"_qs));
  EXPECT_FALSE(UStIdMusterPasst(QString::fromUtf16(u"1234567\u00C4"), u"9999999A"_qs));
}

TEST(UStIdPruefen, Faelle)
{
  struct Fall {
    const char16_t *Text;
    const char16_t *Eingabe;
    const char16_t *Land;
    bool Gueltig;
    const char16_t *Meldung;  // an error when invalid, a hint when valid; nullptr: not checked
  };
  // Valid and invalid numbers often come in pairs that differ only in the last digit, such as
  // DE123456788 and DE123456789, so only the check digit can decide. Cleaning drops blanks, dots
  // and hyphens, raises the case and turns GR into EL. In the expected layouts 9 is shown as 0 and
  // X as '?', so the Spanish X9999999X reads ES?0000000?. An empty Land means that no country code
  // was recognised, which also covers the too short DE1.
  const Fall faelle[] = {
      {u"de 123.456-788", u"DE123456788", u"DE", true, u"Prüfziffer stimmt."},
      {u"DE123456789", u"DE123456789", u"DE", false, u"Prüfziffer falsch: die Nummer ist so nicht vergeben."},
      {u"DE012345678", u"DE012345678", u"DE", false, u"Deutsche USt-IdNr. beginnt nicht mit 0."},
      {u"DE12345678", u"DE12345678", u"DE", false, u"Aufbau passt nicht zu Deutschland: erwartet DE000000000."},
      {u"gr 123456789", u"EL123456789", u"EL", true, u"Aufbau stimmt (9 Zeichen nach der Länderkennung)."},
      {u"ATU13585627", u"ATU13585627", u"AT", true, u"Prüfziffer stimmt."},
      {u"ATU13585628", u"ATU13585628", u"AT", false, u"Prüfziffer falsch: die Nummer ist so nicht vergeben."},
      {u"IT 00743110157", u"IT00743110157", u"IT", true, u"Prüfziffer stimmt."},
      {u"IT00743110158", u"IT00743110158", u"IT", false, u"Prüfziffer falsch: die Nummer ist so nicht vergeben."},
      {u"DK 13 58 56 28", u"DK13585628", u"DK", true, u"Prüfziffer stimmt."},
      {u"DK13585629", u"DK13585629", u"DK", false, u"Prüfziffer falsch: die Nummer ist so nicht vergeben."},
      {u"DK88888888", u"DK88888888", u"DK", false, u"Lauter gleiche Zeichen: keine echte Nummer."},
      {u"FI20774740", u"FI20774740", u"FI", true, u"Prüfziffer stimmt."},
      {u"FI20774741", u"FI20774741", u"FI", false, u"Prüfziffer falsch: die Nummer ist so nicht vergeben."},
      {u"PL8567346215", u"PL8567346215", u"PL", true, u"Prüfziffer stimmt."},
      {u"PL8567346216", u"PL8567346216", u"PL", false, u"Prüfziffer falsch: die Nummer ist so nicht vergeben."},
      {u"SI50223054", u"SI50223054", u"SI", true, u"Prüfziffer stimmt."},
      {u"SI50223055", u"SI50223055", u"SI", false, u"Prüfziffer falsch: die Nummer ist so nicht vergeben."},
      {u"CHE-123.456.789 MWST", u"CHE123456789MWST", u"CH", true,
       u"Schweiz (CH): kein EU-Mitgliedstaat, keine Prüfung über VIES möglich."},
      {u"CHE123456789", u"CHE123456789", u"CH", true, nullptr},
      {u"NL004495445B01", u"NL004495445B01", u"NL", true, u"Niederlande (NL): Mitgliedstaat, online über VIES prüfbar."},
      {u"ESA1234567B", u"ESA1234567B", u"ES", true, nullptr},
      {u"IE8Z49289F", u"IE8Z49289F", u"IE", true, nullptr},
      {u"IE1234567FA", u"IE1234567FA", u"IE", true, nullptr},
      {u"RO123", u"RO123", u"RO", true, nullptr},
      {u"RO12345678901", u"RO12345678901", u"RO", false, u"Aufbau passt nicht zu Rumänien: erwartet RO00."},
      {u"GBGD123", u"GBGD123", u"GB", true, nullptr},
      {u"ESAB234567B", u"ESAB234567B", u"ES", false, u"Aufbau passt nicht zu Spanien: erwartet ES?0000000?."},
      {u"CY12345678A", u"CY12345678A", u"CY", true, nullptr},
      {u"CY123456789", u"CY123456789", u"CY", false, u"Aufbau passt nicht zu Zypern: erwartet CY00000000A."},
      {u"US123456789", u"US123456789", u"US", false, u"Länderkennung US ist keine USt-IdNr.-Kennung der EU."},
      {u"DE1", u"DE1", u"", false, u"Die USt-IdNr. beginnt mit der zweistelligen Länderkennung (z. B. DE, AT, FR)."},
      {u"1E123456789", u"1E123456789", u"", false,
       u"Die USt-IdNr. beginnt mit der zweistelligen Länderkennung (z. B. DE, AT, FR)."},
      {u"\u00C4T123456789", u"\u00C4T123456789", u"", false,
       u"Die USt-IdNr. beginnt mit der zweistelligen Länderkennung (z. B. DE, AT, FR)."},
      {u"  ", u"", u"", false, u"Keine Eingabe."},
      {u"DE12345678\u0669", u"DE12345678\u0669", u"DE", false, nullptr},
  };
  for (const Fall &f : faelle) {
    const QString text = QString::fromUtf16(f.Text);
    SCOPED_TRACE(text.toStdString());
    const TKivERPUStIdBefund b = PruefeUstid(text);
    EXPECT_EQ(b.Eingabe, QString::fromUtf16(f.Eingabe));
    // For rows with an empty country it does not matter whether the result holds a null or an
    // empty QString; Qt compares them as equal.
    EXPECT_EQ(b.Land, QString::fromUtf16(f.Land));
    EXPECT_EQ(b.Gueltig, f.Gueltig) << b.Fehler.join(u'|').toStdString();
    // Invariant for every input: a number is valid exactly when the error list is empty. A new
    // rule that rejects a number must therefore also add an error.
    EXPECT_EQ(b.Gueltig, b.Fehler.isEmpty());
    if (f.Meldung) {
      // QStringList::contains compares whole entries, so a message that is only part of a longer
      // entry does not count.
      EXPECT_TRUE((f.Gueltig ? b.Hinweise : b.Fehler).contains(QString::fromUtf16(f.Meldung)))
          << b.Hinweise.join(u'|').toStdString() << " / " << b.Fehler.join(u'|').toStdString();
    }
  }
}

TEST(UStIdPruefen, NurSiebenLaenderHabenEinenPruefziffernTest)
{
  // A number whose check digit would be wrong in Germany: no test for a country without one.
  for (const char16_t *t : {u"BE0123456789", u"EE123456789", u"HU12345678", u"SE123456789101", u"LU12345678"}) {
    const TKivERPUStIdBefund b = PruefeUstid(QString::fromUtf16(t));
    EXPECT_TRUE(b.Gueltig) << QString::fromUtf16(t).toStdString();
    EXPECT_FALSE(b.Hinweise.contains(u"Prüfziffer stimmt."_qs));
  }
  // The German zero rule ends the checks: no check-digit message at all.
  const TKivERPUStIdBefund b = PruefeUstid(u"DE012345678"_qs);
  // Exactly one error proves that the checks stop at the leading zero; a check-digit error on top
  // would make it two.
  EXPECT_EQ(b.Fehler.size(), 1);
  EXPECT_FALSE(b.Hinweise.contains(u"Prüfziffer stimmt."_qs));
}

TEST(UStIdPruefen, EinzelheitenDesBefunds)
{
  const TKivERPUStIdBefund b = PruefeUstid(u"de 123.456-788"_qs);
  EXPECT_EQ(b.LandName, u"Deutschland");
  EXPECT_TRUE(b.EU);
  // Nummer excludes the country code, whereas Eingabe keeps it.
  EXPECT_EQ(b.Nummer, u"123456788");
  // Comparing whole lists fixes the order as well: membership, then layout, then check digit, with
  // nothing in between.
  EXPECT_EQ(b.Hinweise, QStringList({u"Deutschland (DE): Mitgliedstaat, online über VIES prüfbar."_qs,
                                     u"Aufbau stimmt (9 Zeichen nach der Länderkennung)."_qs, u"Prüfziffer stimmt."_qs}));
  const TKivERPUStIdBefund ch = PruefeUstid(u"CHE123456789MWST"_qs);
  EXPECT_FALSE(ch.EU);
  EXPECT_EQ(ch.LandName, u"Schweiz");
}

TEST(UStIdFormatieren, Gruppen)
{
  struct Fall { const char16_t *Text, *Ergebnis; };
  // After the country code a leading letter stands alone, and the rest is cut into threes from the
  // left whatever the characters are: E123456789MWST gives E, 123, 456, 789, MWS, T. An unknown
  // country such as US is grouped all the same, and x, which has no country, comes back as the
  // cleaned input.
  for (const Fall &f : {Fall{u"de 123.456-788", u"DE 123 456 788"}, Fall{u"ATU13585627", u"AT U 135 856 27"},
                        Fall{u"NL004495445B01", u"NL 004 495 445 B01"}, Fall{u"CHE123456789MWST", u"CH E 123 456 789 MWS T"},
                        Fall{u"x", u"X"}, Fall{u"US123456789", u"US 123 456 789"}}) {
    TKivERPUStIdBefund b;
    UStIdPruefen(QString::fromUtf16(f.Text), b);
    EXPECT_EQ(UStIdFormatieren(b), QString::fromUtf16(f.Ergebnis)) << QString::fromUtf16(f.Text).toStdString();
  }
}

TEST(UStIdPruefen, LangerEinfuegetextUndEinsameSurrogate)
{
  // The lone surrogate brings the part after DE to nine characters, so the length fits and only
  // the character class can reject it. The country must still be recognised.
  const TKivERPUStIdBefund s = PruefeUstid(u"DE12345678"_qs + QChar(0xD800));
  EXPECT_FALSE(s.Gueltig);
  EXPECT_EQ(s.Land, u"DE");
  // Here the surrogate takes the place of the first letter of the country code, so no country may
  // be found.
  EXPECT_TRUE(PruefeUstid(QString(QChar(0xDBFF)) + u"E123456788"_qs).Fehler.contains(
      u"Die USt-IdNr. beginnt mit der zweistelligen Länderkennung (z. B. DE, AT, FR)."_qs));
  // Pasted text has no length limit; 100000 digits must end in the ordinary layout error.
  const TKivERPUStIdBefund b = PruefeUstid(u"DE"_qs + QString(100000, u'1'));
  EXPECT_FALSE(b.Gueltig);
  EXPECT_TRUE(b.Fehler.contains(u"Aufbau passt nicht zu Deutschland: erwartet DE000000000."_qs));
}

}  // namespace
