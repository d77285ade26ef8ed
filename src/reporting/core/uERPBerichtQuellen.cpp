/*
 * Turns rows of text cells into the data sources a document report reads. BelegQuellenLaden drives
 * the work: it orders the line items, sums their tax per rate, then completes the header from the
 * supplier, the tenant's settings, the bank account and the payment term. A cell belongs to the
 * field with the same index, so whatever appends a field must append its cell in the same step.
 * The tax summary has to come before the header, because the header shows the main rate found
 * there. Lookups of a missing field or cell give an empty text instead of failing.
 */
#include "reporting/core/uERPBerichtQuellen.h"

#include "core/uERPModules.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cstdlib>

using kivReport::TkrField;
using kivReport::TkrFieldType;
using kivReport::TkrValue;

namespace {

// AWert is written even on failure, as 0. The position code ignores the result and relies on that
// 0.
bool QuellenGanzzahl(const QString &AText, int64_t &AWert) {
  bool Ok = false;
  const qlonglong V = Trim(AText).toLongLong(&Ok);
  AWert = Ok ? V : 0;
  return Ok;
}

int QuellenFeldIndex(const TERPBerichtFelder &AFelder, const QString &AFeld) {
  for (size_t I = 0; I < AFelder.size(); ++I)
    if (SameText(AFelder[I].Name, AFeld))
      return int(I);
  return -1;
}

void QuellenSetzen(const TERPBerichtFelder &AFelder, QStringList &AZeile, const QString &AFeld, const QString &AWert) {
  const int I = QuellenFeldIndex(AFelder, AFeld);
  if (I < 0)
    return;
  // A row may be shorter than the field list, so it is filled up with empty cells until the index
  // exists.
  while (AZeile.size() <= I)
    AZeile.append(QString());
  AZeile[I] = AWert;
}

// Rounds a 128-bit value divided by ADivisor to the nearest integer, halves to the even one.
int64_t QuellenRundeGerade(__int128 AWert, __int128 ADivisor) {
  // Division truncates towards zero and the remainder takes the sign of AWert, so the remainder is
  // made positive before it is compared and the correction steps away from zero. ADivisor must be
  // positive. With divisor 100000000, 4750000000 gives Q 47 and an exact half; 47 is odd, so the
  // result is 48. 1050000000 gives 10 and a half and stays 10.
  __int128 Q = AWert / ADivisor;
  __int128 R = AWert % ADivisor;
  if (R < 0)
    R = -R;
  const __int128 Doppelt = R * 2;
  if (Doppelt > ADivisor || (Doppelt == ADivisor && (Q % 2) != 0))
    Q += AWert < 0 ? -1 : 1;
  return int64_t(Q);
}

} // namespace

TERPBerichtQuelle::TERPBerichtQuelle(const QString &AName, TERPBerichtFelder AFelder, TERPBerichtZellen AZeilen)
    : FName(AName), FFelder(std::move(AFelder)), FZeilen(std::move(AZeilen)) {}

TkrValue TERPBerichtQuelle::GetValue(int AFieldIndex) const {
  // Past the last row, and for an index outside the field list, the value is null. This has to be
  // tested before FZeilen and FFelder are indexed.
  if (Eof() || AFieldIndex < 0 || AFieldIndex >= FieldCount())
    return TkrValue::Null();
  const QStringList &Zeile = FZeilen[FIndex];
  if (AFieldIndex >= Zeile.size())
    return TkrValue::Null();
  const QString &Zelle = Zeile[AFieldIndex];
  // A blank cell is null for text columns too, since this test comes before the field type is
  // looked at.
  if (Trim(Zelle).isEmpty())
    return TkrValue::Null();
  switch (FFelder[size_t(AFieldIndex)].FieldType) {
  case TkrFieldType::kftDecimal:
  case TkrFieldType::kftFloat: {
    TCurrency Wert;
    if (BerichtBetragLesen(Zelle, Wert))
      return TkrValue::FromDecimal(Wert);
    // A cell that does not read as an amount reaches the report as its text instead of being
    // dropped.
    return TkrValue::FromString(Zelle);
  }
  case TkrFieldType::kftDate: {
    TDateTime Wert = 0;
    // Dates are read with the German settings; a text they do not accept is passed on unchanged as
    // a string.
    if (TryStrToDateTime(Trim(Zelle), Wert, GermanFormatSettings()))
      return TkrValue::FromDate(Wert);
    return TkrValue::FromString(Zelle);
  }
  default:
    return TkrValue::FromString(Zelle);
  }
}

// The type depends on the column name alone. The date test comes first and matches "date" anywhere
// in the name, while the decimal names must match in full. A new amount column that is not added
// to the list is treated as text.
TkrFieldType BerichtFeldTyp(const QString &ASpalte) {
  const QString N = ASpalte.toLower();
  if (N.contains(QLatin1String("date")) || N.endsWith(QLatin1String("_utc")))
    return TkrFieldType::kftDate;
  static const QStringList Dezimal{
      "quantity", "input_qty", "price_qty", "weight", "unit_price", "total_price", "net", "net_eur",
      "gross", "tax", "tax_percent", "discount", "discount2", "document_discount", "revenue",
      "currency_factor", "kalkulationspreis", "calc_price_eur", "r_net", "r_net_eur", "price_unit", "due_days"};
  if (Dezimal.contains(N))
    return TkrFieldType::kftDecimal;
  return TkrFieldType::kftText;
}

void BerichtFelderAusModul(const QString &AModul, TERPBerichtFelder &AFelder) {
  AFelder.clear();
  TERPModulDef Def;
  if (!ERPModulSuchen(AModul, Def))
    return;
  // BerichtZelle uses a field's place in this list as the index of its cell, so no column may be
  // skipped or moved here.
  for (const TERPColumnDef &C : Def.Columns)
    AFelder.push_back(TkrField{C.Key, BerichtFeldTyp(C.Key)});
}

bool BerichtBetragLesen(const QString &AText, TCurrency &AWert) {
  const QString T = Trim(AText);
  // AWert is left untouched for a blank text, so callers may use it only when the result is true.
  if (T.isEmpty())
    return false;
  // "1234,50" is taken by the German settings; "1234.50" is left to the second attempt with the
  // decimal point.
  return TCurrency::TryFromString(T, AWert, GermanFormatSettings()) ||
         TCurrency::TryFromString(T, AWert, InvariantFormatSettings());
}

// An unknown field, a row that is too short and an empty cell all give the same empty text. The
// cell is not trimmed, which is why callers do that themselves.
QString BerichtZelle(const TERPBerichtFelder &AFelder, const QStringList &AZeile, const QString &AFeld) {
  const int I = QuellenFeldIndex(AFelder, AFeld);
  return I >= 0 && I < AZeile.size() ? AZeile[I] : QString();
}

TCurrency BerichtBetrag(const TERPBerichtFelder &AFelder, const QStringList &AZeile, const QString &AFeld) {
  TCurrency Wert;
  return BerichtBetragLesen(BerichtZelle(AFelder, AZeile, AFeld), Wert) ? Wert : TCurrency();
}

QString BerichtBetragText(TCurrency AWert) {
  // Raw counts ten-thousandths, so after rounding to two decimals the division by 100 is exact:
  // 1234.5 is raw 12345000, that is 123450 cents and "1234,50".
  const int64_t Cent = AWert.RoundedTo(2).Raw() / 100;
  // The sign is printed separately from the magnitude. For -5 cents Abs is 5 and the text "-0,05";
  // the zero euros alone could not carry the minus. Adding 1 before negating keeps the step within
  // the signed range.
  const uint64_t Abs = Cent < 0 ? uint64_t(-(Cent + 1)) + 1 : uint64_t(Cent);
  return QStringLiteral("%1%2,%3")
      .arg(Cent < 0 ? QStringLiteral("-") : QString())
      .arg(Abs / 100)
      .arg(int(Abs % 100), 2, 10, QLatin1Char('0'));
}

// Each level of pos_text becomes one integer: the pos_number of the row that has this prefix as
// its own text, or else the number written in the segment, 0 if it is none. If "1" has number 1,
// "1.9" number 2 and "1.10" number 3, the keys are {1}, {1,2} and {1,3}. A row without pos_text
// has its pos_number as the only level.
std::vector<int64_t> PositionenSchluessel(const TERPBerichtFelder &AFelder, const QStringList &AZeile,
                                          const QHash<QString, int64_t> &ANummern) {
  std::vector<int64_t> Key;
  const QString Text = Trim(BerichtZelle(AFelder, AZeile, QStringLiteral("pos_text")));
  if (Text.isEmpty()) {
    int64_t Nummer = 0;
    QuellenGanzzahl(BerichtZelle(AFelder, AZeile, QStringLiteral("pos_number")), Nummer);
    Key.push_back(Nummer);
    return Key;
  }
  const QStringList Teile = Text.split(QLatin1Char('.'));
  QString Praefix;
  for (int I = 0; I < Teile.size(); ++I) {
    // The prefix grows level by level, "1", then "1.2", then "1.2.1", to match the full texts that
    // ANummern is keyed by.
    Praefix = I == 0 ? Teile[I] : Praefix + QLatin1Char('.') + Teile[I];
    const auto It = ANummern.constFind(Praefix);
    int64_t Wert = 0;
    if (It != ANummern.constEnd())
      Wert = *It;
    else
      QuellenGanzzahl(Teile[I], Wert);
    Key.push_back(Wert);
  }
  // Vectors compare element by element and a shorter one sorts before its own extension, which
  // puts a parent ahead of its sub-positions.
  return Key;
}

void PositionenOrdnen(const TERPBerichtFelder &AFelder, TERPBerichtZellen &AZeilen) {
  if (AZeilen.size() < 2)
    return;
  // The numbers of all rows are collected before the first key is built, because a sub-position
  // may stand ahead of its parent in the input. If two rows share a pos_text, the number of the
  // later one counts for both.
  QHash<QString, int64_t> Nummern;
  for (const QStringList &Z : AZeilen) {
    const QString Text = Trim(BerichtZelle(AFelder, Z, QStringLiteral("pos_text")));
    if (Text.isEmpty())
      continue;
    int64_t Nummer = 0;
    QuellenGanzzahl(BerichtZelle(AFelder, Z, QStringLiteral("pos_number")), Nummer);
    Nummern.insert(Text, Nummer);
  }
  // Keys are built once per row and kept beside it. Only the keys are compared and the sort is
  // stable, so rows with equal keys keep the order they came in.
  std::vector<std::pair<std::vector<int64_t>, QStringList>> Sortiert;
  Sortiert.reserve(size_t(AZeilen.size()));
  for (const QStringList &Z : AZeilen)
    Sortiert.emplace_back(PositionenSchluessel(AFelder, Z, Nummern), Z);
  // Integer tuples compare as the zero-padded texts do, and stay right past six digits.
  std::stable_sort(Sortiert.begin(), Sortiert.end(),
                   [](const auto &A, const auto &B) { return A.first < B.first; });
  for (qsizetype I = 0; I < AZeilen.size(); ++I)
    AZeilen[I] = std::move(Sortiert[size_t(I)].second);
}

// The product is formed in 128 bits because two 64-bit raw values can overflow 64 bits. 2.50 at 19
// percent is 25000 × 190000, or 47.5 cents, which rounds to 48; times 100 this is raw 4800, an
// amount of 0.48.
TCurrency BerichtSteuerBetrag(TCurrency ABasis, TCurrency ASatz) {
  // basis × rate in (euro × percent) units is raw × raw / 10^8; rounded to an integer it is cents.
  const int64_t Cent = QuellenRundeGerade(__int128(ABasis.Raw()) * __int128(ASatz.Raw()), __int128(100000000));
  return TCurrency::FromRaw(Cent * 100);
}

// Adds up total_price per rate first and computes the tax once on each sum, so rounding happens
// once per rate and not per line. Three lines of 2.50 at 19 percent give 1.42 on the sum of 7.50,
// where rounding each line would give 1.44.
void BerichtSteuernBerechnen(const TERPBerichtFelder &AFelder, const TERPBerichtZellen &AZeilen,
                             TERPBerichtZellen &ASteuern, QString &AHauptsatz) {
  ASteuern.clear();
  AHauptsatz.clear();
  QVector<TCurrency> Saetze, Basen;
  for (const QStringList &Z : AZeilen) {
    const QString Art = Trim(BerichtZelle(AFelder, Z, QStringLiteral("line_type")));
    // Only line types "A" and "H" count towards the tax; rows of another type, or of none, are
    // passed over.
    if (!SameText(Art, QStringLiteral("A")) && !SameText(Art, QStringLiteral("H")))
      continue;
    const TCurrency Satz = BerichtBetrag(AFelder, Z, QStringLiteral("tax_percent"));
    // Rates are compared as amounts, so "19" and "19,00" fall into one group. A missing or
    // unreadable rate counts as 0. Groups keep the order in which their rates first appear.
    qsizetype I = Saetze.indexOf(Satz);
    if (I < 0) {
      Saetze.append(Satz);
      Basen.append(TCurrency());
      I = Saetze.size() - 1;
    }
    Basen[I] += BerichtBetrag(AFelder, Z, QStringLiteral("total_price"));
  }
  TCurrency Groesste;
  for (qsizetype I = 0; I < Saetze.size(); ++I) {
    // A rate whose lines cancel out, such as 100 and -100, gets no summary row and cannot become
    // the main rate.
    if (Basen[I] == TCurrency())
      continue;
    ASteuern.append({BerichtBetragText(Saetze[I]), BerichtBetragText(Basen[I]),
                     BerichtBetragText(BerichtSteuerBetrag(Basen[I], Saetze[I]))});
    // The first remaining rate is taken whatever its sign, because Groesste starts at 0 and
    // negative bases would never exceed it. After that only a strictly larger basis replaces it.
    if (AHauptsatz.isEmpty() || Basen[I] > Groesste) {
      Groesste = Basen[I];
      AHauptsatz = BerichtBetragText(Saetze[I]);
    }
  }
}

QString BerichtBearbeiterMail(const QString &ABearbeiter, const QString &AVertriebMail, const QString &ADomain) {
  const QString Name = Trim(ABearbeiter);
  bool Gueltig = !Name.isEmpty();
  // Umlauts pass as letters here and are spelled out further down. One digit or full stop is
  // enough to send the mail to the general sales address.
  for (const QChar C : Name)
    if (!C.isLetter() && C != QLatin1Char(' ') && C != QLatin1Char('-'))
      Gueltig = false;
  if (!Gueltig)
    return Trim(AVertriebMail);
  // Without a configured domain there is no address to make up.
  if (Trim(ADomain).isEmpty())
    return QString();
  QString Lokal;
  bool LetztesLeer = false;
  for (const QChar C : Name) {
    // A run of spaces yields a single dot: "Süd  Ost" becomes "sued.ost" in front of the "@".
    if (C == QLatin1Char(' ')) {
      if (!LetztesLeer)
        Lokal += QLatin1Char('.');
      LetztesLeer = true;
      continue;
    }
    LetztesLeer = false;
    // The codes are ä, ö, ü with their capitals, and ß; a capital umlaut also becomes lower-case
    // letters.
    switch (C.unicode()) {
    case 0xE4: case 0xC4: Lokal += QLatin1String("ae"); break;
    case 0xF6: case 0xD6: Lokal += QLatin1String("oe"); break;
    case 0xFC: case 0xDC: Lokal += QLatin1String("ue"); break;
    case 0xDF: Lokal += QLatin1String("ss"); break;
    default:
      Lokal += (C >= QLatin1Char('A') && C <= QLatin1Char('Z')) ? QChar(C.unicode() + 32) : C;
    }
  }
  return Lokal + QLatin1Char('@') + Trim(ADomain);
}

// A header that already has a name is left entirely alone, even if parts of its address are blank.
// Without a match for the address number nothing changes either; with several matches the first
// one is used.
void BerichtLieferantErgaenzen(IERPBerichtDaten &ADaten, const TERPBerichtFelder &AFelder, QStringList &AZeile) {
  const QString Nummer = Trim(BerichtZelle(AFelder, AZeile, QStringLiteral("address_number")));
  if (!Trim(BerichtZelle(AFelder, AZeile, QStringLiteral("name"))).isEmpty() || Nummer.isEmpty())
    return;
  if (!ADaten.Vorhanden(QStringLiteral("lieferanten")))
    return;
  const TERPBerichtZeilen Lieferanten =
      ADaten.ZeilenMit(QStringLiteral("lieferanten"), QStringLiteral("supplier_number"), Nummer);
  if (Lieferanten.isEmpty())
    return;
  TERPBerichtFelder LFelder;
  BerichtFelderAusModul(QStringLiteral("lieferanten"), LFelder);
  const QStringList &L = Lieferanten.first().Zellen;
  const auto LWert = [&](const char *AFeld) { return Trim(BerichtZelle(LFelder, L, QLatin1String(AFeld))); };
  const QString Name = LWert("name");
  QuellenSetzen(AFelder, AZeile, QStringLiteral("name"), Name.isEmpty() ? LWert("company") : Name);
  for (const char *Feld : {"salutation", "addition1", "street"})
    if (Trim(BerichtZelle(AFelder, AZeile, QLatin1String(Feld))).isEmpty())
      QuellenSetzen(AFelder, AZeile, QLatin1String(Feld), LWert(Feld));
  // Zip, city and country are replaced together, decided by the zip alone, so that the supplier's
  // zip is not combined with a city from the header.
  if (Trim(BerichtZelle(AFelder, AZeile, QStringLiteral("zip"))).isEmpty())
    for (const char *Feld : {"zip", "city", "country"})
      QuellenSetzen(AFelder, AZeile, QLatin1String(Feld), LWert(Feld));
}

void BerichtKopfErgaenzen(IERPBerichtDaten &ADaten, TERPBerichtFelder &AFelder, QStringList &AZeile,
                          const QString &AHauptsatz) {
  // The main rate of the line items has priority. Without one, the rate is worked out from the
  // header totals: tax 38.00 on net 200.00 gives 3800 / 200, "19,00". A net of 0 is caught first
  // because it would be the divisor.
  QString Prozent = AHauptsatz;
  if (Prozent.isEmpty()) {
    const TCurrency Netto = BerichtBetrag(AFelder, AZeile, QStringLiteral("net"));
    if (Netto == TCurrency())
      Prozent = QStringLiteral("0,00");
    else
      Prozent = BerichtBetragText((BerichtBetrag(AFelder, AZeile, QStringLiteral("tax")) * 100) / Netto);
  }
  const QString Zeichen0 = BerichtZelle(AFelder, AZeile, QStringLiteral("our_reference"));
  QString Bearbeiter, Zeichen;
  // The reference may hold two parts: "Ost|AB 12" gives the clerk "Ost" and the sign "AB 12".
  // Without a bar the whole text is the clerk and the sign stays empty.
  const qsizetype Strich = Zeichen0.indexOf(QLatin1Char('|'));
  if (Strich >= 0) {
    Bearbeiter = Trim(Zeichen0.left(Strich));
    Zeichen = Trim(Zeichen0.mid(Strich + 1));
  } else {
    Bearbeiter = Trim(Zeichen0);
  }
  if (Bearbeiter.isEmpty())
    Bearbeiter = Trim(BerichtZelle(AFelder, AZeile, QStringLiteral("employee")));
  // The mail is derived before the contact person stands in for a missing clerk. So a document
  // without a clerk gets the general sales address, not one built from the contact person's name.
  const QString Mail = BerichtBearbeiterMail(Bearbeiter, ADaten.MandantWert(QStringLiteral("vertrieb_email")),
                                             ADaten.MandantWert(QStringLiteral("mitarbeiter_maildomain")));
  const auto M = [&](const char *AFeld) { return Trim(ADaten.MandantWert(QLatin1String(AFeld))); };
  // Without a clerk the letter names the tenant's contact person (its third address addition).
  if (Bearbeiter.isEmpty())
    Bearbeiter = M("addition3");
  QString BearbeiterMail = Mail;
  if (BearbeiterMail.isEmpty())
    BearbeiterMail = M("email");
  // The row must be as long as the field list before both grow; otherwise the appended cells would
  // end up under earlier fields.
  while (AZeile.size() < qsizetype(AFelder.size()))
    AZeile.append(QString());
  AFelder.push_back(TkrField{QStringLiteral("steuer_prozent"), TkrFieldType::kftDecimal});
  AFelder.push_back(TkrField{QStringLiteral("bearbeiter"), TkrFieldType::kftText});
  AFelder.push_back(TkrField{QStringLiteral("bearbeiter_mail"), TkrFieldType::kftText});
  AFelder.push_back(TkrField{QStringLiteral("zeichen"), TkrFieldType::kftText});
  // The cells follow the order of the four fields pushed above.
  AZeile << Prozent << Bearbeiter << BearbeiterMail << Zeichen;
  BerichtBriefErgaenzen(ADaten, AFelder, AZeile);
}

// The letter's own data beside the document's: the tenant as sender (letterhead, return address,
// footer with register, tax ids and bank), the dates in the document's language and the payment
// term with its due date.
void BerichtBriefErgaenzen(IERPBerichtDaten &ADaten, TERPBerichtFelder &AFelder, QStringList &AZeile) {
  const auto M = [&](const char *AFeld) { return Trim(ADaten.MandantWert(QLatin1String(AFeld))); };
  const auto Z = [&](const char *AFeld) { return Trim(BerichtZelle(AFelder, AZeile, QLatin1String(AFeld))); };
  const bool En = Z("language").startsWith(QLatin1String("en"), Qt::CaseInsensitive);
  const auto Datum = [&](const QString &AIso) {
    // Only the first ten characters are read, so a time behind the date is ignored. A text that is
    // no ISO date is returned as it came.
    const QDate D = QDate::fromString(AIso.left(10), Qt::ISODate);
    if (!D.isValid())
      return AIso;
    return En ? QLocale(QLocale::English, QLocale::UnitedKingdom).toString(D, QStringLiteral("d MMMM yyyy"))
              : D.toString(QStringLiteral("dd.MM.yyyy"));
  };
  QString Firma = M("company");
  if (Firma.isEmpty())
    Firma = M("name");
  const QString Strasse = (M("street") + QLatin1Char(' ') + M("house_number")).trimmed();
  const QString Ort = (M("zip") + QLatin1Char(' ') + M("city")).trimmed();
  // Empty parts are left out, so the joined sender line has no stray separator.
  QStringList Absender;
  for (const QString &T : {Firma, Strasse, Ort})
    if (!T.isEmpty())
      Absender << T;
  // The tenant's bank account: the one its settings name, else the first.
  QString Iban, Bic, Bank;
  if (ADaten.Vorhanden(QStringLiteral("bankkonten"))) {
    TERPBerichtFelder BFelder;
    BerichtFelderAusModul(QStringLiteral("bankkonten"), BFelder);
    TERPBerichtZeilen Konten = ADaten.Zeilen(QStringLiteral("bankkonten"));
    const QString Gewaehlt = M("pay_default_bank");
    // The first account is taken provisionally and later ones are skipped until the chosen number
    // turns up. With "3" chosen among 1, 2 and 3, account 1 is read, 2 skipped, and 3 replaces 1.
    // If the chosen number does not exist, account 1 remains. While the account taken has no IBAN,
    // the next one may still replace it.
    for (const TERPBerichtZeile &K : Konten) {
      const QString Nummer = Trim(BerichtZelle(BFelder, K.Zellen, QStringLiteral("number")));
      if (!Iban.isEmpty() && Nummer != Gewaehlt)
        continue;
      Iban = Trim(BerichtZelle(BFelder, K.Zellen, QStringLiteral("iban")));
      Bic = Trim(BerichtZelle(BFelder, K.Zellen, QStringLiteral("bic")));
      Bank = Trim(BerichtZelle(BFelder, K.Zellen, QStringLiteral("description")));
      if (Gewaehlt.isEmpty() || Nummer == Gewaehlt)
        break;
    }
  }
  // Payment term: its text and the due date from the document's days, else the term's.
  QString Bedingung, Faellig;
  const QString Kurz = Z("payment_term");
  QString Tage = Z("due_days");
  if (!Kurz.isEmpty() && ADaten.Vorhanden(QStringLiteral("zahlungsbedingungen"))) {
    TERPBerichtFelder ZFelder;
    BerichtFelderAusModul(QStringLiteral("zahlungsbedingungen"), ZFelder);
    const TERPBerichtZeilen Z2 = ADaten.ZeilenMit(QStringLiteral("zahlungsbedingungen"), QStringLiteral("abbreviation"), Kurz);
    if (!Z2.isEmpty()) {
      Bedingung = Trim(BerichtZelle(ZFelder, Z2.first().Zellen, QStringLiteral("description")));
      // The days of the payment term count only if the document has none of its own.
      if (Tage.isEmpty())
        Tage = Trim(BerichtZelle(ZFelder, Z2.first().Zellen, QStringLiteral("due_days")));
    }
  }
  bool TageOk = false;
  const int TageZahl = Tage.toInt(&TageOk);
  const QDate Belegdatum = QDate::fromString(Z("document_date").left(10), Qt::ISODate);
  // A due date needs both a whole number of days and a valid document date. 2024-01-20 plus 14
  // days is 2024-02-03, shown as "03.02.2024" or "3 February 2024".
  if (TageOk && Belegdatum.isValid())
    Faellig = Datum(Belegdatum.addDays(TageZahl).toString(Qt::ISODate));
  // The address lines of the recipient, their parts joined by one blank each: without a
  // salutation or a first name no line starts with a blank or holds two.
  const auto Zeile = [&](std::initializer_list<const char *> ATeile) {
    QStringList Teile;
    for (const char *T : ATeile)
      if (const QString W = Z(T); !W.isEmpty())
        Teile << W;
    return Teile.join(QLatin1Char(' '));
  };
  QString Leistung = Z("service_date");
  if (Leistung.isEmpty())
    Leistung = Z("delivery_date");
  // All values are computed before the loop below appends the first one, so the lookups still see
  // the header unextended. The loop then adds field and cell in pairs.
  const std::pair<const char *, QString> Werte[] = {
      {"firma", Firma},
      {"firma_strasse", Strasse},
      {"firma_ort", Ort},
      {"firma_absender", Absender.join(QStringLiteral(" · "))},
      {"firma_telefon", M("phone1")},
      {"firma_email", M("email")},
      {"firma_web", M("homepage")},
      {"firma_ustid", M("vat_id")},
      {"firma_steuernummer", M("tax_number")},
      {"firma_register", M("addition1")},
      {"firma_geschaeftsfuehrung", M("addition2")},
      {"firma_iban", Iban},
      {"firma_bic", Bic},
      {"firma_bank", Bank},
      {"datum_text", Datum(Z("document_date"))},
      {"leistungsdatum_text", Leistung.isEmpty() ? QString() : Datum(Leistung)},
      {"faellig_text", Faellig},
      // The due date as a sentence, empty without one, so that no bare label is printed.
      {"faellig_satz", Faellig.isEmpty() ? QString() : (En ? QStringLiteral("Payable by %1.") : QStringLiteral("Zahlbar bis %1.")).arg(Faellig)},
      {"zahlungsbedingung", Bedingung},
      {"anschrift_name", Zeile({"salutation", "first_name", "name"})},
      {"anschrift_ort", Zeile({"zip", "city"})}};
  for (const auto &[Feld, Wert] : Werte) {
    AFelder.push_back(TkrField{QLatin1String(Feld), TkrFieldType::kftText});
    AZeile << Wert;
  }
}

bool BelegQuellenLaden(IERPBerichtDaten &ADaten, const QString &ABelegId, kivReport::IkrDataSourcePtr &ABeleg,
                       kivReport::IkrDataSourcePtr &APositionen, QString &ASprache,
                       kivReport::IkrDataSourcePtr &ASteuern) {
  // All outputs are cleared first, so nothing from an earlier call survives a failure.
  ABeleg.reset();
  APositionen.reset();
  ASteuern.reset();
  ASprache.clear();
  TERPBerichtFelder PFelder;
  BerichtFelderAusModul(QStringLiteral("belegpositionen"), PFelder);
  TERPBerichtZellen Positionen;
  if (ADaten.Vorhanden(QStringLiteral("belegpositionen"))) {
    for (const TERPBerichtZeile &Z :
         ADaten.ZeilenMit(QStringLiteral("belegpositionen"), QStringLiteral("document_id"), ABelegId))
      Positionen.append(Z.Zellen);
    // Sorting comes before the tax summary, whose rates appear in the order of the line items and
    // whose main rate on a tie is the first.
    PositionenOrdnen(PFelder, Positionen);
    APositionen = std::make_shared<TERPBerichtQuelle>(QStringLiteral("Positionen"), PFelder, Positionen);
  }
  TERPBerichtZellen Steuern;
  QString Hauptsatz;
  BerichtSteuernBerechnen(PFelder, Positionen, Steuern, Hauptsatz);
  // This source is created even without line items; it then simply has no rows.
  ASteuern = std::make_shared<TERPBerichtQuelle>(
      QStringLiteral("Steuern"),
      TERPBerichtFelder{{QStringLiteral("prozent"), TkrFieldType::kftDecimal},
                        {QStringLiteral("basis"), TkrFieldType::kftDecimal},
                        {QStringLiteral("betrag"), TkrFieldType::kftDecimal}},
      Steuern);
  TERPBerichtZeile Kopf;
  if (!ADaten.Vorhanden(QStringLiteral("belege")) || !ADaten.Zeile(QStringLiteral("belege"), ABelegId, Kopf))
    return false;
  TERPBerichtFelder KFelder;
  BerichtFelderAusModul(QStringLiteral("belege"), KFelder);
  QStringList Zeile = Kopf.Zellen;
  // The supplier's data must be in the row before BerichtKopfErgaenzen runs, because the
  // recipient's address lines are composed there from name, zip and city.
  BerichtLieferantErgaenzen(ADaten, KFelder, Zeile);
  ASprache = Trim(BerichtZelle(KFelder, Zeile, QStringLiteral("language")));
  BerichtKopfErgaenzen(ADaten, KFelder, Zeile, Hauptsatz);
  ABeleg = std::make_shared<TERPBerichtQuelle>(QStringLiteral("Beleg"), KFelder, TERPBerichtZellen{Zeile});
  return true;
}
