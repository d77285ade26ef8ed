#pragma once
// The format-neutral invoice: what every reader fills and the CII writer reads. A plain tree of
// objects with public fields; it validates and converts nothing. Texts are empty when absent,
// amounts are absent TeiDecimals, dates are whole days since 1899-12-30 with 0 for absent.
#include "einvoice/kivEInvoice.Decimal.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kivEInvoice {

using TeiDate = double;

// A list that owns its objects: appending hands the object over, removing or clearing frees it.
// Index access beyond the end raises std::out_of_range like the records' lists.
template <class T>
class TeiObjectList {
public:
  T *Add(std::unique_ptr<T> AItem) {
    FItems.push_back(std::move(AItem));
    return FItems.back().get();
  }
  T *Add() { return Add(std::make_unique<T>()); }
  qsizetype Count() const { return static_cast<qsizetype>(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  T *operator[](qsizetype AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
  T *Items(qsizetype AIndex) const { return (*this)[AIndex]; }
  void Delete(qsizetype AIndex) { FItems.erase(FItems.begin() + CheckIndex(AIndex)); }
  void Clear() { FItems.clear(); }
  void Reserve(qsizetype ACount) { FItems.reserve(static_cast<size_t>(ACount)); }
  std::unique_ptr<T> Extract(qsizetype AIndex) {
    std::unique_ptr<T> R = std::move(FItems.at(static_cast<size_t>(AIndex)));
    FItems.erase(FItems.begin() + AIndex);
    return R;
  }
  // Hands every item over and leaves the list empty.
  std::vector<std::unique_ptr<T>> TakeAll() { return std::exchange(FItems, {}); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  qsizetype CheckIndex(qsizetype AIndex) const {
    if (AIndex < 0 || AIndex >= Count()) throw std::out_of_range("TeiObjectList index");
    return AIndex;
  }
  std::vector<std::unique_ptr<T>> FItems;
};

struct TeiId {
  QString Value, Scheme, SchemeVersion;
  static TeiId Create(const QString &AValue, const QString &AScheme) { return TeiId{AValue, AScheme, QString()}; }
  bool IsEmpty() const { return Value.isEmpty(); }
};

struct TeiNote {
  QString SubjectCode, Text;
};

struct TeiPrecedingInvoice {
  QString Id;
  TeiDate IssueDate = 0;
};

struct TeiCreditTransfer {
  QString AccountId, AccountName, ServiceProviderId;
};

struct TeiPaymentTerm {
  QString Description;
  TeiDate DueDate = 0;
  int32_t DiscountDays = 0;
  TeiDecimal DiscountPercent, DiscountBase, DiscountAmount;
  int32_t PenaltyDays = 0;
  TeiDecimal PenaltyPercent;
};

struct TeiThirdPartyPayment {
  QString TypeId;
  TeiDecimal Amount;
  QString Description;
};

struct TeiItemAttribute {
  QString Name, Value;
};

enum class TeiInvoiceKind { ikInvoice, ikCreditNote };

class TeiAddress {
public:
  QString Line1, Line2, Line3, City, PostCode, Subdivision, CountryCode;
  bool IsEmpty() const;
  void Assign(const TeiAddress &ASource) { *this = ASource; }
};

class TeiContact {
public:
  QString Name, Phone, Email;
  bool IsEmpty() const;
  void Assign(const TeiContact &ASource) { *this = ASource; }
};

class TeiParty {
public:
  QString Name;
  QString TradingName;
  std::vector<TeiId> Identifiers;
  TeiId LegalRegistration;
  QString VatId;
  QString TaxRegistrationId;
  QString LegalInfo;
  TeiId ElectronicAddress;
  TeiAddress Address;
  TeiContact Contact;

  bool IsEmpty() const;
  TeiId FirstIdentifier() const;
  void Assign(const TeiParty &ASource) { *this = ASource; }
};

class TeiPayment {
public:
  QString MeansCode, MeansText, RemittanceInfo;
  std::vector<TeiCreditTransfer> CreditTransfers;
  QString CardPan, CardHolder, MandateId, CreditorId, DebitedAccount;
  bool IsEmpty() const;
};

class TeiAllowanceCharge {
public:
  bool IsCharge = false;
  TeiDecimal Amount, BaseAmount, Percentage;
  QString VatCategory;
  TeiDecimal VatRate;
  QString Reason, ReasonCode;
  void Assign(const TeiAllowanceCharge &ASource) { *this = ASource; }
};

class TeiVatBreakdown {
public:
  TeiDecimal TaxableAmount, TaxAmount;
  QString Category;
  TeiDecimal Rate;
  QString ExemptionReason, ExemptionCode, DueDateCode;
};

// The bytes of an attachment. A reader hands over the Base64 text as the document gave it (the
// string is shared, not copied) and the bytes are decoded at the first look, once: most callers
// of a reader never look at attachments, and megabytes of Base64 decoded eagerly made reading
// an invoice with attachments many times slower than parsing it. Decoding follows the readers'
// rule: line feeds and carriage returns (and blanks, where the format allows them) are left out,
// the rest must be strict Base64, and anything else gives empty bytes without an error. Like the
// rest of the model it is not meant for use from two threads at once.
class TeiBinary {
public:
  TeiBinary() = default;
  TeiBinary(const QByteArray &ABytes) : FBytes(ABytes) {}
  TeiBinary(QByteArray &&ABytes) : FBytes(std::move(ABytes)) {}
  static TeiBinary FromBase64(const QString &AText, bool AAlsoBlanks);
  // Base64 decoding with the rule above, at once.
  static QByteArray DecodeBase64(QStringView AText, bool AAlsoBlanks);

  const QByteArray &Bytes() const {
    if (FPending) Decode();
    return FBytes;
  }
  operator const QByteArray &() const { return Bytes(); }
  bool isEmpty() const { return Bytes().isEmpty(); }
  qsizetype size() const { return Bytes().size(); }
  QByteArray toBase64() const { return Bytes().toBase64(); }
  // True while the bytes are still the undecoded text.
  bool IsPending() const { return FPending; }

  friend bool operator==(const TeiBinary &A, const TeiBinary &B) { return A.Bytes() == B.Bytes(); }
  friend bool operator==(const TeiBinary &A, const QByteArray &B) { return A.Bytes() == B; }
  friend bool operator==(const TeiBinary &A, const char *B) { return A.Bytes() == B; }
  friend bool operator!=(const TeiBinary &A, const TeiBinary &B) { return !(A == B); }
  friend bool operator!=(const TeiBinary &A, const QByteArray &B) { return !(A == B); }
  friend bool operator!=(const TeiBinary &A, const char *B) { return !(A == B); }

private:
  void Decode() const;
  mutable QByteArray FBytes;
  mutable QString FBase64;
  mutable bool FPending = false;
  bool FAlsoBlanks = false;
};

class TeiDocumentReference {
public:
  QString Id, TypeCode, Description, ExternalUri;
  TeiBinary Content;
  QString MimeCode, FileName;
};

class TeiInvoiceLine {
public:
  TeiInvoiceLine() = default;
  TeiInvoiceLine(const TeiInvoiceLine &) = delete;
  TeiInvoiceLine &operator=(const TeiInvoiceLine &) = delete;
  // Frees the sub-line tree without recursion, so no tree depth can exhaust the stack.
  ~TeiInvoiceLine();

  QString Id;
  QString Note;
  TeiId ObjectId;
  TeiDecimal Quantity;
  QString UnitCode;
  TeiDecimal NetAmount;
  QString OrderLineReference;
  QString AccountingReference;
  TeiDate PeriodStart = 0, PeriodEnd = 0;
  TeiObjectList<TeiAllowanceCharge> AllowanceCharges;
  TeiDecimal NetPrice;
  TeiDecimal PriceDiscount;
  TeiDecimal GrossPrice;
  TeiDecimal PriceBaseQuantity;
  QString PriceBaseUnitCode;
  QString VatCategory;
  TeiDecimal VatRate;
  QString ItemName, ItemDescription;
  QString SellerItemId, BuyerItemId;
  TeiId StandardItemId;
  std::vector<TeiId> Classifications;
  QString OriginCountry;
  std::vector<TeiItemAttribute> Attributes;
  TeiObjectList<TeiInvoiceLine> SubLines;
  QString LineStatusCode;
};

class TeiInvoice {
public:
  TeiInvoice() = default;
  TeiInvoice(const TeiInvoice &) = delete;
  TeiInvoice &operator=(const TeiInvoice &) = delete;

  const TeiObjectList<TeiInvoiceLine> &Lines() const { return FLines; }
  TeiObjectList<TeiInvoiceLine> &Lines() { return FLines; }

  QString Id;
  TeiDate IssueDate = 0;
  QString TypeCode = QStringLiteral("380");
  QString CurrencyCode = QStringLiteral("EUR");
  QString TaxCurrencyCode;
  TeiDate TaxPointDate = 0;
  QString VatPointDateCode;
  TeiDate DueDate = 0;
  QString BuyerReference;
  QString ProjectReference, ProjectName;
  QString ContractReference;
  QString PurchaseOrderReference, SalesOrderReference;
  QString ReceivingAdviceReference, DespatchAdviceReference;
  QString TenderOrLotReference;
  TeiId InvoicedObject;
  QString BuyerAccountingReference;
  QString PaymentTermsText;
  std::vector<TeiNote> Notes;
  QString BusinessProcess;
  QString Guideline;  // the guideline (profile) identifier of the document context
  std::vector<TeiPrecedingInvoice> PrecedingInvoices;
  TeiParty Seller, Buyer, Payee, TaxRepresentative;
  QString DeliverToName;
  TeiId DeliverToLocation;
  TeiDate ActualDeliveryDate = 0;
  TeiDate PeriodStart = 0, PeriodEnd = 0;
  TeiAddress DeliverToAddress;
  TeiPayment Payment;
  std::vector<TeiPaymentTerm> PaymentTerms;
  std::vector<TeiThirdPartyPayment> ThirdPartyPayments;
  TeiObjectList<TeiAllowanceCharge> AllowanceCharges;
  TeiDecimal LineTotal;
  TeiDecimal AllowanceTotal, ChargeTotal;
  TeiDecimal TaxExclusiveAmount;
  TeiDecimal TaxTotal;
  TeiDecimal TaxTotalInTaxCurrency;
  TeiDecimal TaxInclusiveAmount;
  TeiDecimal PrepaidAmount;
  TeiDecimal RoundingAmount;
  TeiDecimal PayableAmount;
  TeiObjectList<TeiVatBreakdown> VatBreakdown;
  TeiObjectList<TeiDocumentReference> AdditionalDocuments;
  TeiParty ShipFrom, Invoicer, Invoicee;
  QMap<QString, QString> Extensions;

  TeiInvoiceLine *AddLine();
  TeiVatBreakdown *AddVat();
  TeiAllowanceCharge *AddAllowanceCharge(bool AIsCharge);
  TeiDocumentReference *AddDocument();
  void AddNote(const QString &AText, const QString &ASubjectCode);
  TeiInvoiceKind Kind() const;
  // Derives missing line and allowance amounts, the VAT breakdown and the totals. All or
  // nothing: when the arithmetic overflows, the invoice is left exactly as it was.
  void Calculate();

private:
  TeiObjectList<TeiInvoiceLine> FLines;
};

} // namespace kivEInvoice
