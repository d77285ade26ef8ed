/*
 * Builds a TeiInvoice from a KSeF Faktura tree. ReadKSeFInvoice checks the root through IsKSeF,
 * then fills seller, buyer and the header before it reads the lines. The order matters from there
 * on: the VAT breakdown looks up its rates in the lines, the net and tax totals are summed from
 * the breakdown, and the gap between net and line total becomes a balancing allowance or charge.
 * KitVatCategoryRules runs at the end over the result. KsfRate and KsfGroup link the Polish rate
 * texts to category codes and to the numbered sum fields.
 */
#include "einvoice/readers/kivEInvoice.KSeF.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

using TKsfReader = TKitNsReader;

void KsfAddress(const TKsfReader &R, const N *AAdres, TeiAddress &A) {
  if (!AAdres) return;
  A.CountryCode = R.T(AAdres, "KodKraju");
  A.Line1 = R.T(AAdres, "AdresL1");
  const QString L2 = R.T(AAdres, "AdresL2");
  const qsizetype Space = L2.indexOf(QLatin1Char(' '));
  // A leading digit marks a post code: "00-001 Warszawa" gives 00-001 and Warszawa, while "Nowy
  // Targ" goes whole into City. Testing Space first also ensures that the text is not empty when
  // at(0) reads it.
  if (Space >= 0 && L2.at(0).isDigit()) {
    A.PostCode = L2.left(Space);
    A.City = L2.mid(Space + 1);
  } else {
    A.City = L2;
  }
}

void KsfContact(const TKsfReader &R, const N *AContact, TeiContact &C) {
  if (!AContact) return;
  C.Email = R.T(AContact, "Email");
  C.Phone = R.T(AContact, "Telefon");
}

// The listed texts carry their own category, and anything else is read as a number under S: "0
// WDT" gives K and 0, "23" gives S and 23. For "np I" the zero is only provisional, since
// KitVatCategoryRules empties the rate of O lines.
void KsfRate(const QString &AP12, QString &ACategory, TeiDecimal &ARate) {
  const TeiDecimal Zero = TeiDecimal::Zero();
  if (AP12 == QLatin1String("0 KR")) ACategory = QStringLiteral("Z"), ARate = Zero;
  else if (AP12 == QLatin1String("0 WDT")) ACategory = QStringLiteral("K"), ARate = Zero;
  else if (AP12 == QLatin1String("0 EX")) ACategory = QStringLiteral("G"), ARate = Zero;
  else if (AP12 == QLatin1String("zw")) ACategory = QStringLiteral("E"), ARate = Zero;
  else if (AP12 == QLatin1String("oo") || AP12 == QLatin1String("np II")) ACategory = QStringLiteral("AE"), ARate = Zero;
  else if (AP12 == QLatin1String("np I")) ACategory = QStringLiteral("O"), ARate = Zero;
  else ACategory = QStringLiteral("S"), ARate = DecimalOrEmpty(AP12);
}

// The result is the number at the end of the matching P_13 and P_14 field names. Rates 22 and 23
// share group 1. An empty rate becomes 0 through OrZero and, like other unlisted rates, falls into
// group 5.
int KsfGroup(const TeiDecimal &ARate) {
  const QString R = ARate.OrZero().ToString(0);
  if (R == QLatin1String("23") || R == QLatin1String("22")) return 1;
  if (R == QLatin1String("8") || R == QLatin1String("7")) return 2;
  if (R == QLatin1String("5")) return 3;
  if (R == QLatin1String("4") || R == QLatin1String("3")) return 4;
  return 5;
}

} // namespace

bool IsKSeF(const TeiXmlDocument *ADocument) {
  if (!ADocument || !ADocument->Root()) return false;
  const N *R = ADocument->Root();
  return R->LocalName() == QLatin1String("Faktura") && R->NamespaceURI().startsWith(NsBase::Ksef, Qt::CaseInsensitive);
}

std::unique_ptr<TeiInvoice> ReadKSeFInvoice(const TeiXmlDocument *ADocument) {
  if (!IsKSeF(ADocument)) throw EeiXmlError(QStringLiteral("Keine KSeF-Rechnung (Faktura)"));
  const N *Root = ADocument->Root();
  const TKsfReader R{Root->NamespaceURI()};
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;
  I.Guideline = QStringLiteral("ksef:FA(3)");

  const N *P1 = R.E(Root, "Podmiot1");
  const N *P1Id = R.E(P1, "DaneIdentyfikacyjne");
  I.Seller.VatId = QStringLiteral("PL") + R.T(P1Id, "NIP");
  I.Seller.Name = R.T(P1Id, "Nazwa");
  KsfAddress(R, R.E(P1, "Adres"), I.Seller.Address);
  KsfContact(R, R.E(P1, "DaneKontaktowe"), I.Seller.Contact);

  const N *P2 = R.E(Root, "Podmiot2");
  const N *P2Id = R.E(P2, "DaneIdentyfikacyjne");
  // The first filled identifier wins. A NIP gets the PL prefix; an EU number is joined to its
  // country code, so "DE" and "123456789" give DE123456789; NrID goes to LegalRegistration and
  // leaves VatId untouched.
  if (!R.T(P2Id, "NIP").isEmpty())
    I.Buyer.VatId = QStringLiteral("PL") + R.T(P2Id, "NIP");
  else if (!R.T(P2Id, "NrVatUE").isEmpty())
    I.Buyer.VatId = R.T(P2Id, "KodUE") + R.T(P2Id, "NrVatUE");
  else if (!R.T(P2Id, "NrID").isEmpty())
    I.Buyer.LegalRegistration = TeiId::Create(R.T(P2Id, "NrID"), QString());
  I.Buyer.Name = R.T(P2Id, "Nazwa");
  KsfAddress(R, R.E(P2, "Adres"), I.Buyer.Address);
  KsfContact(R, R.E(P2, "DaneKontaktowe"), I.Buyer.Contact);
  const QString Client = R.T(P2, "NrKlienta");
  if (!Client.isEmpty()) I.Buyer.Identifiers.push_back(TeiId::Create(Client, QString()));

  const N *Fa = R.E(Root, "Fa");
  I.CurrencyCode = R.T(Fa, "KodWaluty");
  I.IssueDate = R.Date(Fa, "P_1");
  I.Id = R.T(Fa, "P_2");
  I.DespatchAdviceReference = R.T(Fa, "WZ");
  I.ActualDeliveryDate = R.Date(Fa, "P_6");
  const N *Period = R.E(Fa, "OkresFa");
  I.PeriodStart = R.Date(Period, "P_6_Od");
  I.PeriodEnd = R.Date(Period, "P_6_Do");
  const QString Rate = R.T(Fa, "KursWalutyZ");
  if (!Rate.isEmpty()) I.Extensions.insert(QStringLiteral("PL.KursWaluty"), Rate);
  const QString Kind = R.T(Fa, "RodzajFaktury");
  I.TypeCode = Kind == QLatin1String("KOR")   ? QStringLiteral("381")
               : Kind == QLatin1String("ZAL") ? QStringLiteral("386")
                                              : QStringLiteral("380");
  for (const N *K : R.All(Fa, "DaneFaKorygowanej"))
    I.PrecedingInvoices.push_back(TeiPrecedingInvoice{R.T(K, "NrFaKorygowanej"), R.Date(K, "DataWystFaKorygowanej")});
  for (const N *O : R.All(Fa, "DodatkowyOpis")) {
    const QString Key = R.T(O, "Klucz");
    // The key is passed on with the note except for "Uwagi", which yields a plain note without
    // one.
    I.AddNote(R.T(O, "Wartosc"), Key == QLatin1String("Uwagi") ? QString() : Key);
  }

  for (const N *W : R.All(Fa, "FaWiersz")) {
    TeiInvoiceLine *L = I.Lines().Add();
    L->Id = R.T(W, "NrWierszaFa");
    L->PeriodEnd = R.Date(W, "P_6A");
    L->ItemName = R.T(W, "P_7");
    L->SellerItemId = R.T(W, "Indeks");
    const QString Gtin = R.T(W, "GTIN");
    if (!Gtin.isEmpty()) L->StandardItemId = TeiId::Create(Gtin, QStringLiteral("0160"));
    L->UnitCode = R.T(W, "P_8A");
    L->Quantity = R.D(W, "P_8B");
    L->NetPrice = R.D(W, "P_9A");
    if (!R.T(W, "P_10").isEmpty()) {
      const TeiDecimal P10 = R.D(W, "P_10");
      TeiAllowanceCharge *A = L->AllowanceCharges.Add();
      // P_10 is a discount, so a positive value lowers the price: 5.00 becomes an allowance of
      // 5.00, -5.00 a charge of 5.00. If the text yields no decimal, the entry is still added, as
      // an allowance without an amount.
      A->IsCharge = P10.HasValue() && P10 < TeiDecimal::Zero();
      A->Amount = P10.HasValue() ? P10.Abs().Round(2) : P10;
      A->Reason = A->IsCharge ? QStringLiteral("Narzut") : QStringLiteral("Rabat");
    }
    L->NetAmount = R.D(W, "P_11");
    const QString P12 = R.T(W, "P_12");
    if (P12.isEmpty()) {
      L->VatCategory = QStringLiteral("S");
      L->VatRate = R.D(W, "P_12_XII");
    } else {
      KsfRate(P12, L->VatCategory, L->VatRate);
    }
  }

  static const int DefaultRates[] = {23, 8, 5, 4, 4};
  for (int G = 1; G <= 5; ++G) {
    const QByteArray Net = "P_13_" + QByteArray::number(G), Tax = "P_14_" + QByteArray::number(G);
    if (R.T(Fa, Net.constData()).isEmpty()) continue;
    TeiVatBreakdown *V = I.AddVat();
    V->Category = QStringLiteral("S");
    V->TaxableAmount = R.D(Fa, Net.constData());
    V->TaxAmount = R.T(Fa, Tax.constData()).isEmpty() ? TeiDecimal::Zero() : R.D(Fa, Tax.constData());
    // The default holds only until a line says more: the first S line of the same group sets the
    // rate, so group 1 shows 22 rather than 23 if that line has 22. This is why the lines have to
    // be read before the sums.
    V->Rate = TeiDecimal(DefaultRates[G - 1]);
    for (const auto &L : I.Lines())
      if (L->VatCategory == QLatin1String("S") && KsfGroup(L->VatRate) == G) {
        V->Rate = L->VatRate;
        break;
      }
  }
  static const struct {
    const char *Field, *Category;
  } Others[] = {{"P_13_6_1", "Z"}, {"P_13_6_2", "K"}, {"P_13_6_3", "G"}, {"P_13_7", "E"},
                {"P_13_8", "O"},   {"P_13_9", "AE"},  {"P_13_10", "AE"}};
  // No tax field is read for these sums, so their tax is set to zero. O gets no rate at all.
  // P_13_9 and P_13_10 both map to AE and can give two separate AE entries.
  for (const auto &O : Others) {
    if (R.T(Fa, O.Field).isEmpty()) continue;
    TeiVatBreakdown *V = I.AddVat();
    V->Category = QLatin1String(O.Category);
    V->TaxableAmount = R.D(Fa, O.Field);
    V->TaxAmount = TeiDecimal::Zero();
    if (V->Category != QLatin1String("O")) V->Rate = TeiDecimal::Zero();
  }
  const N *Exempt = R.E(R.E(Fa, "Adnotacje"), "Zwolnienie");
  if (Exempt && R.T(Exempt, "P_19") == QLatin1String("1")) {
    const QString Reason = R.T(Exempt, "P_19A") + R.T(Exempt, "P_19B") + R.T(Exempt, "P_19C");
    // The stated reason has to be in place before the next loop, which fills only reasons that are
    // still empty.
    for (const auto &V : I.VatBreakdown)
      if (V->Category == QLatin1String("E")) V->ExemptionReason = Reason;
  }
  // A K entry, for example, gets "KSeF P_13 (K)". Z entries get such a text too, but
  // KitVatCategoryRules clears it.
  for (const auto &V : I.VatBreakdown)
    if (V->Category != QLatin1String("S") && V->ExemptionReason.isEmpty())
      V->ExemptionReason = QStringLiteral("KSeF P_13 (") + V->Category + QLatin1Char(')');
  I.TaxInclusiveAmount = R.D(Fa, "P_15");

  if (const N *Pay = R.E(Fa, "Platnosc")) {
    I.DueDate = R.Date(R.E(Pay, "TerminPlatnosci"), "Termin");
    const QString Form = R.T(Pay, "FormaPlatnosci");
    if (Form == QLatin1String("1")) I.Payment.MeansCode = QStringLiteral("10");
    else if (Form == QLatin1String("2")) I.Payment.MeansCode = QStringLiteral("48");
    else if (Form == QLatin1String("4")) I.Payment.MeansCode = QStringLiteral("20");
    else if (Form == QLatin1String("6")) I.Payment.MeansCode = QStringLiteral("58");
    else if (!Form.isEmpty()) I.Payment.MeansCode = QStringLiteral("ZZZ");
    for (const N *Acc : R.All(Pay, "RachunekBankowy"))
      I.Payment.CreditTransfers.push_back(TeiCreditTransfer{R.T(Acc, "NrRB"), R.T(Acc, "NazwaBanku"), R.T(Acc, "SWIFT")});
  }
  if (const N *Cond = R.E(Fa, "WarunkiTransakcji")) {
    I.ContractReference = R.T(R.E(Cond, "Umowy"), "NrUmowy");
    I.PurchaseOrderReference = R.T(R.E(Cond, "Zamowienia"), "NrZamowienia");
  }
  I.Seller.LegalInfo = R.T(R.E(R.E(Root, "Stopka"), "Informacje"), "StopkaFaktury");

  TeiDecimal Lines = TeiDecimal::Zero(), Net = TeiDecimal::Zero(), Tax = TeiDecimal::Zero();
  for (const auto &L : I.Lines()) Lines = KitAdd(Lines, L->NetAmount);
  for (const auto &V : I.VatBreakdown) {
    Net = KitAdd(Net, V->TaxableAmount);
    Tax = KitAdd(Tax, V->TaxAmount);
  }
  I.LineTotal = Lines;
  I.TaxExclusiveAmount = Net;
  I.TaxTotal = Tax;
  // The sum fields rule; a difference to the lines becomes one balancing allowance or charge.
  const TeiDecimal Diff = KitSub(Net, Lines);
  // Lines of 1000 and sum fields of 950 give an allowance of 50; sum fields of 1020 give a charge
  // of 20. The HasValue tests skip this step when KitAdd or KitSub returned an empty value after a
  // decimal error.
  if (Net.HasValue() && Lines.HasValue() && Diff.HasValue() && !Diff.IsZero()) {
    const bool Charge = Net > Lines;
    TeiAllowanceCharge *A = I.AddAllowanceCharge(Charge);
    A->Amount = Diff.Abs();
    A->Reason = Charge ? QStringLiteral("Narzut") : QStringLiteral("Rabat");
    if (!I.VatBreakdown.IsEmpty()) {
      // One entry can hold one category, so it takes category and rate of the first breakdown
      // entry; without a breakdown neither is set here.
      A->VatCategory = I.VatBreakdown[0]->Category;
      A->VatRate = I.VatBreakdown[0]->Rate;
    }
    (Charge ? I.ChargeTotal : I.AllowanceTotal) = A->Amount;
  }
  // P_15 is the amount due unless Rozliczenie states DoZaplaty, which replaces it below.
  I.PayableAmount = I.TaxInclusiveAmount;
  if (const N *Settle = R.E(Fa, "Rozliczenie")) {
    if (!R.T(Settle, "DoZaplaty").isEmpty()) I.PayableAmount = R.D(Settle, "DoZaplaty");
    if (!R.T(Settle, "SumaOdliczen").isEmpty()) I.PrepaidAmount = R.D(Settle, "SumaOdliczen");
    if (!R.T(Settle, "SumaObciazen").isEmpty()) I.RoundingAmount = R.D(Settle, "SumaObciazen");
  }
  KitVatCategoryRules(*Inv);
  return Inv;
}

} // namespace kivEInvoice
