/*
 * Holds the parts of the invoice model that need more than plain fields: emptiness tests, Base64
 * decoding on demand, the freeing of nested lines and the calculation of the totals. The Add
 * methods create objects that the invoice's lists own and return plain pointers for filling them
 * in. Calculate reads lines, allowances and payments, so it belongs after these are filled in.
 */
#include "einvoice/kivEInvoice.Model.h"

#include <QHash>
#include <QStringList>

namespace kivEInvoice {

bool TeiAddress::IsEmpty() const {
  return Line1.isEmpty() && Line2.isEmpty() && Line3.isEmpty() && City.isEmpty() && PostCode.isEmpty() &&
         Subdivision.isEmpty() && CountryCode.isEmpty();
}

bool TeiContact::IsEmpty() const { return Name.isEmpty() && Phone.isEmpty() && Email.isEmpty(); }

// One entry in Identifiers makes the party non-empty, even if its value is blank. The two single
// ids count only by their value, so a scheme alone leaves them empty.
bool TeiParty::IsEmpty() const {
  return Name.isEmpty() && TradingName.isEmpty() && VatId.isEmpty() && TaxRegistrationId.isEmpty() &&
         LegalInfo.isEmpty() && Identifiers.empty() && LegalRegistration.IsEmpty() && ElectronicAddress.IsEmpty() &&
         Address.IsEmpty() && Contact.IsEmpty();
}

TeiId TeiParty::FirstIdentifier() const { return Identifiers.empty() ? TeiId() : Identifiers.front(); }

bool TeiPayment::IsEmpty() const {
  return MeansCode.isEmpty() && MeansText.isEmpty() && RemittanceInfo.isEmpty() && CardPan.isEmpty() &&
         CardHolder.isEmpty() && MandateId.isEmpty() && CreditorId.isEmpty() && DebitedAccount.isEmpty() &&
         CreditTransfers.empty();
}

// Stores the text without checking it; errors show only as empty bytes at the first look. An empty
// text is not marked pending, as there is nothing to decode.
TeiBinary TeiBinary::FromBase64(const QString &AText, bool AAlsoBlanks) {
  TeiBinary R;
  R.FBase64 = AText;
  R.FPending = !AText.isEmpty();
  R.FAlsoBlanks = AAlsoBlanks;
  return R;
}

// Const because it runs inside the read accessors; the fields it changes are mutable. The text is
// dropped even when decoding fails, so later looks return the same empty bytes without another
// attempt.
void TeiBinary::Decode() const {
  FBytes = DecodeBase64(FBase64, FAlsoBlanks);
  FBase64.clear();
  FPending = false;
}

namespace {

// Base64 values of the ASCII characters; 64 marks "=", 255 anything that is no Base64 at all.
struct TBase64Table {
  uint8_t V[128];
  // Starts with 255 everywhere, so a character not set below counts as invalid. Real values are 0
  // to 63: "A" is 0, "a" is 26, "0" is 52.
  constexpr TBase64Table() : V() {
    for (int I = 0; I < 128; ++I) V[I] = 255;
    for (int I = 0; I < 26; ++I) {
      V['A' + I] = uint8_t(I);
      V['a' + I] = uint8_t(26 + I);
    }
    for (int I = 0; I < 10; ++I) V['0' + I] = uint8_t(52 + I);
    V['+'] = 62;
    V['/'] = 63;
    V['='] = 64;
  }
};
constexpr TBase64Table Base64Table;

} // namespace

QByteArray TeiBinary::DecodeBase64(QStringView AText, bool AAlsoBlanks) {
  // One pass straight from the UTF-16 text: skipped characters are passed over, and the groups
  // of four go out as three bytes each. Strict like Qt's decoder with aborting on errors:
  // padding only at the end (at most two, and the groups filled up by it), no other character;
  // bits of an unpadded last group that make no whole byte are dropped, as there.
  QByteArray Out(AText.size() / 4 * 3 + 3, Qt::Uninitialized);
  // The buffer is sized for the worst case and cut at the end: 6 characters reserve 6 bytes and
  // yield 4.
  char *O = Out.data();
  uint32_t Acc = 0;
  int InGroup = 0, Pad = 0;
  const QChar *P = AText.data(), *End = P + AText.size();
  while (P < End) {
    // The bulk: four Base64 characters at a group boundary go out at once.
    if (InGroup == 0 && End - P >= 4) {
      const char16_t A = P[0].unicode(), B = P[1].unicode(), C = P[2].unicode(), D = P[3].unicode();
      // One comparison proves all four characters to be ASCII, which also keeps the table indexes
      // in range.
      if ((A | B | C | D) < 128) {
        const uint32_t VA = Base64Table.V[A], VB = Base64Table.V[B], VC = Base64Table.V[C], VD = Base64Table.V[D];
        // Values 0 to 63 leave the top two bits clear, while 64 and 255 set at least one. A group
        // with padding, a line break or a foreign character therefore takes the slow path below.
        if (((VA | VB | VC | VD) & 0xC0) == 0) {
          if (Pad > 0) return QByteArray();
          // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
          const uint32_t G = (VA << 18) | (VB << 12) | (VC << 6) | VD;
          *O++ = char(G >> 16);
          *O++ = char(G >> 8);
          *O++ = char(G);
          P += 4;
          continue;
        }
      }
    }
    // Takes one character at a time and collects groups that are split by line breaks. Once a
    // group is complete, the fast path can take over again.
    const char16_t U = (P++)->unicode();
    if (U == u'\n' || U == u'\r' || (AAlsoBlanks && U == u' ')) continue;
    const uint32_t V = U < 128 ? Base64Table.V[U] : 255;
    if (V == 255) return QByteArray();
    if (V == 64) {
      ++Pad;
      continue;
    }
    if (Pad > 0) return QByteArray();
    Acc = (Acc << 6) | V;
    if (++InGroup == 4) {
      *O++ = char(Acc >> 16);
      *O++ = char(Acc >> 8);
      *O++ = char(Acc);
      Acc = 0;
      InGroup = 0;
    }
  }
  // Padding is optional, but if present it must fill the group: "TWE=" passes with 3 + 1, "TQ="
  // fails with 2 + 1, and "TWFu=" fails because no group is open.
  if (Pad > 0 && (Pad > 2 || (InGroup + Pad) % 4 != 0)) return QByteArray();
  // Two characters hold 12 bits and give one byte, three hold 18 and give two. "TQ" gives 1232,
  // and shifted by 4 that is 77, the letter "M". A single leftover character gives nothing.
  if (InGroup == 2) {
    *O++ = char(Acc >> 4);
  } else if (InGroup == 3) {
    *O++ = char(Acc >> 10);
    *O++ = char(Acc >> 2);
  }
  Out.truncate(O - Out.constData());
  return Out;
}

TeiInvoiceLine::~TeiInvoiceLine() {
  std::vector<std::unique_ptr<TeiInvoiceLine>> Pending = SubLines.TakeAll();
  while (!Pending.empty()) {
    std::unique_ptr<TeiInvoiceLine> L = std::move(Pending.back());
    Pending.pop_back();
    // The children move to the work list before L is destroyed, so the destructor of L finds an
    // empty list and goes no deeper.
    for (auto &Sub : L->SubLines.TakeAll()) Pending.push_back(std::move(Sub));
  }
}

TeiInvoiceLine *TeiInvoice::AddLine() {
  auto L = std::make_unique<TeiInvoiceLine>();
  L->Id = QString::number(FLines.Count() + 1);
  return FLines.Add(std::move(L));
}

TeiVatBreakdown *TeiInvoice::AddVat() { return VatBreakdown.Add(); }

TeiAllowanceCharge *TeiInvoice::AddAllowanceCharge(bool AIsCharge) {
  TeiAllowanceCharge *A = AllowanceCharges.Add();
  A->IsCharge = AIsCharge;
  return A;
}

TeiDocumentReference *TeiInvoice::AddDocument() { return AdditionalDocuments.Add(); }

void TeiInvoice::AddNote(const QString &AText, const QString &ASubjectCode) {
  Notes.push_back(TeiNote{ASubjectCode, AText});
}

// Compares the code as exact text; a code not listed, or an empty one, counts as an invoice.
TeiInvoiceKind TeiInvoice::Kind() const {
  static const char16_t *const kCreditCodes[] = {u"381", u"396", u"81", u"83", u"532", u"261"};
  for (const char16_t *C : kCreditCodes)
    if (TypeCode == QStringView(C)) return TeiInvoiceKind::ikCreditNote;
  return TeiInvoiceKind::ikInvoice;
}

// Amounts already present win over derived ones. As the results are stored in the same fields, a
// second call keeps them: after changing a quantity, NetAmount must be cleared to be derived
// again. Only the top-level lines are summed; SubLines are not visited.
void TeiInvoice::Calculate() {
  // Everything is computed into working values first and only then stored, so an overflow
  // anywhere leaves the invoice exactly as the caller had it.
  const TeiDecimal Hundred = TeiDecimal::FromInt(100);
  QHash<QString, qsizetype> GroupIndex;
  std::vector<std::unique_ptr<TeiVatBreakdown>> Groups;
  auto Group = [&](const QString &ACategory, const TeiDecimal &ARate) -> TeiVatBreakdown * {
    // An absent rate counts as zero in the key, so within one category lines without a rate and
    // lines with rate 0 share a group.
    const QString Key = ACategory + QLatin1Char('|') + ARate.OrZero().ToString();
    const auto It = GroupIndex.constFind(Key);
    if (It != GroupIndex.constEnd()) return Groups[static_cast<size_t>(*It)].get();
    auto G = std::make_unique<TeiVatBreakdown>();
    G->Category = ACategory;
    // The line or allowance that opens the group sets its rate. A missing rate becomes zero except
    // in category "O", which is outside the scope of VAT and stays without one.
    if (ARate.HasValue())
      G->Rate = ARate;
    else if (ACategory != QLatin1String("O"))
      G->Rate = TeiDecimal::Zero();
    G->TaxableAmount = TeiDecimal::Zero();
    GroupIndex.insert(Key, static_cast<qsizetype>(Groups.size()));
    Groups.push_back(std::move(G));
    return Groups.back().get();
  };

  TeiDecimal LineSum = TeiDecimal::Zero(), AllowanceSum = TeiDecimal::Zero(), ChargeSum = TeiDecimal::Zero();
  std::vector<TeiDecimal> LineAmounts;
  LineAmounts.reserve(static_cast<size_t>(FLines.Count()));
  for (const auto &L : FLines) {
    TeiDecimal Net = L->NetAmount;
    if (Net.IsEmpty() && L->Quantity.HasValue() && L->NetPrice.HasValue()) {
      const TeiDecimal P = L->Quantity * L->NetPrice;
      // A price may apply to several units: 250 pieces at 12.00 per 100 give 3000 / 100 = 30.00.
      // An absent or zero base quantity counts as one unit, which also avoids a division by zero.
      if (L->PriceBaseQuantity.HasValue() && !L->PriceBaseQuantity.IsZero())
        Net = P.Divide(L->PriceBaseQuantity, 2);
      else
        Net = P.Round(2);
      // Line allowances change only a derived amount; a given NetAmount is taken as it stands.
      for (const auto &A : L->AllowanceCharges)
        Net = A->IsCharge ? Net + A->Amount.OrZero() : Net - A->Amount.OrZero();
    }
    // Stored for unchanged lines as well, because the commit step matches amounts to lines by
    // position.
    LineAmounts.push_back(Net);
    LineSum = LineSum + Net;
    TeiVatBreakdown *G = Group(L->VatCategory, L->VatRate);
    G->TaxableAmount = G->TaxableAmount + Net;
  }

  std::vector<TeiDecimal> DocAmounts;
  DocAmounts.reserve(static_cast<size_t>(AllowanceCharges.Count()));
  for (const auto &A : AllowanceCharges) {
    TeiDecimal Amount = A->Amount;
    // A base of 200 at 5 percent gives 1000 / 100 = 10.00.
    if (Amount.IsEmpty() && A->BaseAmount.HasValue() && A->Percentage.HasValue())
      Amount = (A->BaseAmount * A->Percentage).Divide(Hundred, 2);
    DocAmounts.push_back(Amount);
    TeiVatBreakdown *G = Group(A->VatCategory, A->VatRate);
    if (A->IsCharge) {
      ChargeSum = ChargeSum + Amount;
      G->TaxableAmount = G->TaxableAmount + Amount;
    } else {
      AllowanceSum = AllowanceSum + Amount;
      G->TaxableAmount = G->TaxableAmount - Amount;
    }
  }

  // Exemption texts and codes cannot be derived from the lines, so they are carried over from the
  // old breakdown. Old entries without a matching group disappear; if several match, the last one
  // wins.
  for (const auto &B : VatBreakdown)
    for (const auto &G : Groups)
      if (G->Category == B->Category && G->Rate.OrZero() == B->Rate.OrZero()) {
        G->ExemptionReason = B->ExemptionReason;
        G->ExemptionCode = B->ExemptionCode;
        G->DueDateCode = B->DueDateCode;
      }

  TeiDecimal TaxSum = TeiDecimal::Zero();
  for (const auto &G : Groups) {
    // VAT is taken once from the rounded sum of the group, not per line: two lines of 0.50 at 5
    // percent give 1.00 and 0.05, whereas 0.025 per line would have to be rounded twice.
    G->TaxableAmount = G->TaxableAmount.Round(2);
    G->TaxAmount = (G->TaxableAmount * G->Rate.OrZero()).Divide(Hundred, 2);
    TaxSum = TaxSum + G->TaxAmount;
  }
  const TeiDecimal NewLineTotal = LineSum.Round(2);
  const TeiDecimal AllowanceRounded = AllowanceSum.Round(2), ChargeRounded = ChargeSum.Round(2);
  // Built from the rounded parts so that the stored totals add up. Lines of 100.00, an allowance
  // of 10.00 and a charge of 5.00 give 95.00; with 18.05 VAT at 19 percent that is 113.05, and
  // after 50.00 prepaid 63.05 remains payable.
  const TeiDecimal NewTaxExclusive = NewLineTotal - AllowanceRounded + ChargeRounded;
  const TeiDecimal NewTaxInclusive = NewTaxExclusive + TaxSum;
  TeiDecimal NewPayable = NewTaxInclusive - PrepaidAmount.OrZero() + RoundingAmount.OrZero();
  for (const TeiThirdPartyPayment &T : ThirdPartyPayments) NewPayable = NewPayable + T.Amount;

  // Commit: nothing below can fail but memory, and the only allocation is reserved up front.
  TeiObjectList<TeiVatBreakdown> NewBreakdown;
  NewBreakdown.Reserve(static_cast<qsizetype>(Groups.size()));
  for (auto &G : Groups) NewBreakdown.Add(std::move(G));
  for (qsizetype I = 0; I < FLines.Count(); ++I) FLines[I]->NetAmount = LineAmounts[static_cast<size_t>(I)];
  for (qsizetype I = 0; I < AllowanceCharges.Count(); ++I)
    AllowanceCharges[I]->Amount = DocAmounts[static_cast<size_t>(I)];
  // The old breakdown is freed on return, so pointers obtained earlier from AddVat are no longer
  // valid.
  std::swap(VatBreakdown, NewBreakdown);
  LineTotal = NewLineTotal;
  // Without document allowances both totals keep what they held, so an absent total stays absent
  // instead of becoming zero.
  if (!AllowanceCharges.IsEmpty()) {
    AllowanceTotal = AllowanceRounded;
    ChargeTotal = ChargeRounded;
  }
  TaxExclusiveAmount = NewTaxExclusive;
  // TaxTotalInTaxCurrency is left alone, as the model holds no exchange rate to derive it from.
  TaxTotal = TaxSum;
  TaxInclusiveAmount = NewTaxInclusive;
  PayableAmount = NewPayable;
}

} // namespace kivEInvoice
