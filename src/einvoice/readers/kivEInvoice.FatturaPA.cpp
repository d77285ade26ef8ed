/*
 * Turns a FatturaPA XML tree into the shared invoice model. The small helpers fetch children,
 * text, decimals and dates by name, and the mapping helpers above the entry point translate
 * Italian codes into the code lists the model uses. ReadFatturaPAInvoice checks the root, then
 * fills header, document data, lines, VAT summaries, payments and attachments in that sequence.
 * The totals come last because they are added up from the lines, allowances and VAT entries
 * already stored in the invoice. Amounts missing from the file stay empty until a fallback near
 * the end fills them.
 */
#include "einvoice/readers/kivEInvoice.FatturaPA.h"

#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/readers/kivEInvoice.ReaderKit.h"

namespace kivEInvoice {

namespace {

using N = TeiXmlNode;

// FatturaPA elements below the root are unqualified.
const N *FpaE(const N *AParent, const char *AName) { return N::Find(AParent, QString(), QLatin1String(AName)); }
QList<N *> FpaAll(const N *AParent, const char *AName) { return N::FindAll(AParent, QString(), QLatin1String(AName)); }
QString FpaT(const N *AParent, const char *AName) { return N::ChildText(AParent, QString(), QLatin1String(AName)); }
TeiDecimal FpaD(const N *AParent, const char *AName) { return DecimalOrEmpty(FpaT(AParent, AName)); }
double FpaDate(const N *AParent, const char *AName) { return IsoDateToDate(FpaT(AParent, AName)); }

// Country and number are joined without a separator, so IT and 01234567890 give IT01234567890.
// Without the element the result is empty.
QString FpaVat(const N *AIdFiscale) {
  if (!AIdFiscale) return QString();
  return FpaT(AIdFiscale, "IdPaese") + FpaT(AIdFiscale, "IdCodice");
}

// A company name in Denominazione wins. Otherwise first name and surname are joined, and the trim
// removes the stray blank when one of the two is missing.
QString FpaName(const N *AAnagrafica) {
  if (!AAnagrafica) return QString();
  const QString D = FpaT(AAnagrafica, "Denominazione");
  if (!D.isEmpty()) return D;
  return KitTrim(FpaT(AAnagrafica, "Nome") + QLatin1Char(' ') + FpaT(AAnagrafica, "Cognome"));
}

// Without an ASede element the address is left as it was. The trim on Line1 drops the trailing
// blank when the house number is not given separately.
void FpaAddress(const N *ASede, TeiAddress &A) {
  if (!ASede) return;
  A.Line1 = KitTrim(FpaT(ASede, "Indirizzo") + QLatin1Char(' ') + FpaT(ASede, "NumeroCivico"));
  A.PostCode = FpaT(ASede, "CAP");
  A.City = FpaT(ASede, "Comune");
  A.Subdivision = FpaT(ASede, "Provincia");
  A.CountryCode = FpaT(ASede, "Nazione");
}

// Maps the Natura code to a VAT category letter; no Natura means the line is taxed normally (S).
// The prefixes N3.1 and N3.2 must be tested before plain N3, or exports (G) and intra-Community
// supplies (K) would end up as Z. N6.3, for example, gives AE by its prefix, while N2.1 matches
// nothing and falls through to O.
QString FpaCategory(const QString &ANatura) {
  if (ANatura.isEmpty()) return QStringLiteral("S");
  if (ANatura.startsWith(QLatin1String("N4"))) return QStringLiteral("E");
  if (ANatura.startsWith(QLatin1String("N3.1"))) return QStringLiteral("G");
  if (ANatura.startsWith(QLatin1String("N3.2"))) return QStringLiteral("K");
  if (ANatura.startsWith(QLatin1String("N3")) || ANatura.startsWith(QLatin1String("N5"))) return QStringLiteral("Z");
  if (ANatura.startsWith(QLatin1String("N6"))) return QStringLiteral("AE");
  return QStringLiteral("O");
}

// Credit notes become 381, the two advance-payment types 386 and debit notes 383. Any other type,
// also an empty one, is treated as a plain invoice, 380.
QString FpaTypeCode(const QString &ATipo) {
  if (ATipo == QLatin1String("TD04")) return QStringLiteral("381");
  if (ATipo == QLatin1String("TD02") || ATipo == QLatin1String("TD03")) return QStringLiteral("386");
  if (ATipo == QLatin1String("TD05")) return QStringLiteral("383");
  return QStringLiteral("380");
}

// Codes without a row of their own, such as MP05 or an empty value, end up as 58, SEPA credit
// transfer. The three SEPA direct debit codes share 59.
QString FpaMeansCode(const QString &AModalita) {
  if (AModalita == QLatin1String("MP01")) return QStringLiteral("10");
  if (AModalita == QLatin1String("MP02")) return QStringLiteral("20");
  if (AModalita == QLatin1String("MP08")) return QStringLiteral("48");
  if (AModalita == QLatin1String("MP19") || AModalita == QLatin1String("MP20") || AModalita == QLatin1String("MP21"))
    return QStringLiteral("59");
  if (AModalita == QLatin1String("MP16")) return QStringLiteral("49");
  return QStringLiteral("58");
}

// Sets direction, percentage and reason but leaves the amount to the caller, because Importo
// counts per unit on a line and for the whole document in the general data. Everything except MG
// is taken as a discount.
void FpaAllowance(const N *ASconto, TeiAllowanceCharge &A) {
  A.IsCharge = FpaT(ASconto, "Tipo") == QLatin1String("MG");
  A.Percentage = FpaD(ASconto, "Percentuale");
  A.Reason = A.IsCharge ? QStringLiteral("Maggiorazione") : QStringLiteral("Sconto");
}

void FpaLine(const N *ALine, TeiInvoiceLine &L) {
  L.Id = FpaT(ALine, "NumeroLinea");
  // One article may carry several codes, and the type decides the target field. A type such as
  // SID0088 carries the scheme after its prefix, so mid(3, 10) yields 0088. Types not recognised
  // go to BuyerItemId, and where two codes share a target the later one stays.
  for (const N *Code : FpaAll(ALine, "CodiceArticolo")) {
    const QString Tipo = FpaT(Code, "CodiceTipo"), Valore = FpaT(Code, "CodiceValore");
    if (Tipo == QLatin1String("SA"))
      L.SellerItemId = Valore;
    else if (Tipo == QLatin1String("EAN"))
      L.StandardItemId = TeiId::Create(Valore, QStringLiteral("0160"));
    else if (Tipo.startsWith(QLatin1String("SID")))
      L.StandardItemId = TeiId::Create(Valore, Tipo.mid(3, 10));
    else
      L.BuyerItemId = Valore;
  }
  L.ItemName = FpaT(ALine, "Descrizione");
  L.Quantity = FpaD(ALine, "Quantita");
  // A line without a quantity counts as one piece. This has to be settled before the discount
  // loop, which multiplies by L.Quantity.
  if (L.Quantity.IsEmpty()) L.Quantity = TeiDecimal::Create(1, 0);
  L.UnitCode = FpaT(ALine, "UnitaMisura");
  if (L.UnitCode.isEmpty()) L.UnitCode = QStringLiteral("C62");
  L.PeriodStart = FpaDate(ALine, "DataInizioPeriodo");
  L.PeriodEnd = FpaDate(ALine, "DataFinePeriodo");
  L.NetPrice = FpaD(ALine, "PrezzoUnitario");
  // The absolute quantity keeps the sign of the discount independent of the quantity: 0.50 per
  // unit on a quantity of -4 gives 2.00, not -2.00.
  for (const N *S : FpaAll(ALine, "ScontoMaggiorazione")) {
    TeiAllowanceCharge *A = L.AllowanceCharges.Add();
    FpaAllowance(S, *A);
    // The file gives the discount per unit; the line carries it for the whole quantity.
    const TeiDecimal Amount = KitMul(FpaD(S, "Importo").OrZero(), L.Quantity.Abs());
    // Rounding comes after the multiplication, so 0.333 per unit on 3 units becomes 0.999 and then
    // 1.00. Rounding the unit value first would give 0.99.
    A->Amount = Amount.HasValue() ? Amount.Round(2) : Amount;
  }
  // The line total is the file's own figure, not price times quantity. An absent total stays empty
  // and is not turned into zero.
  const TeiDecimal Total = FpaD(ALine, "PrezzoTotale");
  L.NetAmount = Total.HasValue() ? Total.Round(2) : Total;
  L.VatRate = FpaD(ALine, "AliquotaIVA");
  L.VatCategory = FpaCategory(FpaT(ALine, "Natura"));
  // Only entries of type NOTA become the line note; with several of them the last one stays.
  for (const N *Altri : FpaAll(ALine, "AltriDatiGestionali"))
    if (FpaT(Altri, "TipoDato") == QLatin1String("NOTA")) L.Note = FpaT(Altri, "RiferimentoTesto");
}

} // namespace

bool IsFatturaPA(const TeiXmlDocument *ADocument) {
  if (!ADocument || !ADocument->Root()) return false;
  const N *R = ADocument->Root();
  return R->LocalName() == QLatin1String("FatturaElettronica") &&
         R->NamespaceURI().startsWith(NsBase::FatturaPA, Qt::CaseInsensitive);
}

std::unique_ptr<TeiInvoice> ReadFatturaPAInvoice(const TeiXmlDocument *ADocument) {
  // This check also rules out a null document or a missing root, so Root can be used below without
  // another test.
  if (!IsFatturaPA(ADocument)) throw EeiXmlError(QStringLiteral("Keine FatturaPA-Datei"));
  const N *Root = ADocument->Root();
  auto Inv = KitNewInvoice();
  TeiInvoice &I = *Inv;
  auto Ext = [&I](const QString &AKey, const QString &AValue) { I.Extensions.insert(AKey, AValue); };

  // The guideline is a fixed text whatever the file says; the versione attribute of the root is
  // kept beside it in the extensions.
  I.Guideline = QStringLiteral("urn:cen.eu:en16931:2017#compliant#urn:fatturapa.gov.it:CIUS-IT:2.0.0");
  Ext(QStringLiteral("IT.Formato"), Root->Attr(QStringLiteral("versione")));

  const N *Header = FpaE(Root, "FatturaElettronicaHeader");
  const N *Trans = FpaE(Header, "DatiTrasmissione");
  Ext(QStringLiteral("IT.ProgressivoInvio"), FpaT(Trans, "ProgressivoInvio"));
  const QString Dest = FpaT(Trans, "CodiceDestinatario");
  Ext(QStringLiteral("IT.CodiceDestinatario"), Dest);
  const QString Pec = FpaT(Trans, "PECDestinatario");
  if (!Pec.isEmpty()) Ext(QStringLiteral("IT.PECDestinatario"), Pec);
  // The length picks the scheme: six characters get 0201, seven get 0205. The two excluded values
  // are fillers that name no recipient channel, so they must not become an electronic address.
  if ((Dest.size() == 6 || Dest.size() == 7) && Dest != QLatin1String("0000000") && Dest != QLatin1String("XXXXXXX"))
    I.Buyer.ElectronicAddress = TeiId::Create(Dest, Dest.size() == 6 ? QStringLiteral("0201") : QStringLiteral("0205"));

  const N *Seller = FpaE(Header, "CedentePrestatore");
  const N *SellerData = FpaE(Seller, "DatiAnagrafici");
  I.Seller.VatId = FpaVat(FpaE(SellerData, "IdFiscaleIVA"));
  I.Seller.TaxRegistrationId = FpaT(SellerData, "CodiceFiscale");
  I.Seller.Name = FpaName(FpaE(SellerData, "Anagrafica"));
  FpaAddress(FpaE(Seller, "Sede"), I.Seller.Address);
  if (const N *Contatti = FpaE(Seller, "Contatti")) {
    I.Seller.Contact.Phone = FpaT(Contatti, "Telefono");
    I.Seller.Contact.Email = FpaT(Contatti, "Email");
  }
  Ext(QStringLiteral("IT.RegimeFiscale"), FpaT(SellerData, "RegimeFiscale"));
  if (const N *RepData = FpaE(FpaE(Header, "RappresentanteFiscale"), "DatiAnagrafici")) {
    I.TaxRepresentative.VatId = FpaVat(FpaE(RepData, "IdFiscaleIVA"));
    I.TaxRepresentative.Name = FpaName(FpaE(RepData, "Anagrafica"));
  }
  const N *Buyer = FpaE(Header, "CessionarioCommittente");
  const N *BuyerData = FpaE(Buyer, "DatiAnagrafici");
  I.Buyer.VatId = FpaVat(FpaE(BuyerData, "IdFiscaleIVA"));
  // The buyer's CodiceFiscale goes to LegalRegistration without a scheme, whereas the seller's
  // goes to TaxRegistrationId.
  const QString Cf = FpaT(BuyerData, "CodiceFiscale");
  if (!Cf.isEmpty()) I.Buyer.LegalRegistration = TeiId::Create(Cf, QString());
  I.Buyer.Name = FpaName(FpaE(BuyerData, "Anagrafica"));
  FpaAddress(FpaE(Buyer, "Sede"), I.Buyer.Address);

  const N *Body = FpaE(Root, "FatturaElettronicaBody");
  const N *DG = FpaE(Body, "DatiGenerali");
  const N *DGD = FpaE(DG, "DatiGeneraliDocumento");
  const QString Tipo = FpaT(DGD, "TipoDocumento");
  Ext(QStringLiteral("IT.TipoDocumento"), Tipo);
  I.TypeCode = FpaTypeCode(Tipo);
  I.CurrencyCode = FpaT(DGD, "Divisa");
  I.IssueDate = FpaDate(DGD, "Data");
  I.Id = FpaT(DGD, "Numero");
  for (const N *S : FpaAll(DGD, "ScontoMaggiorazione")) {
    // The false is provisional: FpaAllowance sets IsCharge from Tipo right after. Importo is used
    // as it stands here, with no quantity to multiply by.
    TeiAllowanceCharge *A = I.AddAllowanceCharge(false);
    FpaAllowance(S, *A);
    const TeiDecimal Amount = FpaD(S, "Importo");
    A->Amount = Amount.HasValue() ? Amount.Round(2) : Amount;
  }
  I.TaxInclusiveAmount = FpaD(DGD, "ImportoTotaleDocumento");
  I.RoundingAmount = FpaD(DGD, "Arrotondamento");
  for (const N *C : FpaAll(DGD, "Causale")) I.AddNote(C->Text(), QString());
  if (const N *Ord = FpaE(DG, "DatiOrdineAcquisto")) {
    I.PurchaseOrderReference = FpaT(Ord, "IdDocumento");
    const QString Cup = FpaT(Ord, "CodiceCUP"), Cig = FpaT(Ord, "CodiceCIG");
    if (!Cup.isEmpty()) Ext(QStringLiteral("IT.CodiceCUP"), Cup);
    if (!Cig.isEmpty()) Ext(QStringLiteral("IT.CodiceCIG"), Cig);
  }
  I.ContractReference = FpaT(FpaE(DG, "DatiContratto"), "IdDocumento");
  I.ReceivingAdviceReference = FpaT(FpaE(DG, "DatiRicezione"), "IdDocumento");
  // Each linked invoice becomes its own entry, so a credit note covering several invoices keeps
  // them all.
  for (const N *F : FpaAll(DG, "DatiFattureCollegate"))
    I.PrecedingInvoices.push_back(TeiPrecedingInvoice{FpaT(F, "IdDocumento"), FpaDate(F, "Data")});
  if (const N *Ddt = FpaE(DG, "DatiDDT")) {
    I.DespatchAdviceReference = FpaT(Ddt, "NumeroDDT");
    I.ActualDeliveryDate = FpaDate(Ddt, "DataDDT");
  }

  const N *Goods = FpaE(Body, "DatiBeniServizi");
  for (const N *L : FpaAll(Goods, "DettaglioLinee")) FpaLine(L, *I.Lines().Add());
  for (const N *R : FpaAll(Goods, "DatiRiepilogo")) {
    TeiVatBreakdown *V = I.AddVat();
    V->Rate = FpaD(R, "AliquotaIVA");
    const QString Natura = FpaT(R, "Natura");
    V->Category = FpaCategory(Natura);
    V->TaxableAmount = FpaD(R, "ImponibileImporto");
    V->TaxAmount = FpaD(R, "Imposta");
    V->ExemptionReason = FpaT(R, "RiferimentoNormativo");
    // A category other than S implies that Natura is not empty, so the substitute text always
    // names a code, for example "Natura N2.1".
    if (V->Category != QLatin1String("S") && V->ExemptionReason.isEmpty())
      V->ExemptionReason = QStringLiteral("Natura ") + Natura;
    const QString Esig = FpaT(R, "EsigibilitaIVA");
    if (!Esig.isEmpty()) Ext(QStringLiteral("IT.EsigibilitaIVA"), Esig);
  }

  // Several details are instalments, all open as far as the file says: the amount due is their
  // sum, not the first one.
  TeiDecimal Instalments;
  // The model has one payment block for all details, so the fields merge differently: the means
  // code comes from the last detail, the due date from the first one that has a date, the
  // remittance text from the last non-empty code, while every IBAN is collected.
  for (const N *DP : FpaAll(Body, "DatiPagamento"))
  for (const N *P : FpaAll(DP, "DettaglioPagamento")) {
    I.Payment.MeansCode = FpaMeansCode(FpaT(P, "ModalitaPagamento"));
    if (I.DueDate == 0) I.DueDate = FpaDate(P, "DataScadenzaPagamento");
    const QString Code = FpaT(P, "CodicePagamento");
    if (!Code.isEmpty()) I.Payment.RemittanceInfo = Code;
    const QString Iban = FpaT(P, "IBAN");
    if (!Iban.isEmpty()) I.Payment.CreditTransfers.push_back(TeiCreditTransfer{Iban, FpaT(P, "Beneficiario"), FpaT(P, "BIC")});
    const TeiDecimal Amount = FpaD(P, "ImportoPagamento");
    if (Amount.HasValue()) Instalments = KitAdd(Instalments, Amount);
  }
  // Instalments starts empty, not at zero. A file without any payment amount therefore leaves
  // PayableAmount empty, which is what the fallback further down tests for.
  I.PayableAmount = Instalments;

  for (const N *A : FpaAll(Body, "Allegati")) {
    TeiDocumentReference *D = I.AddDocument();
    D->Id = FpaT(A, "NomeAttachment");
    D->FileName = D->Id;
    D->Description = FpaT(A, "DescrizioneAttachment");
    D->Content = TeiBinary::FromBase64(FpaT(A, "Attachment"), false);
    // The format is lower-cased for the MIME type, so PDF becomes application/pdf.
    D->MimeCode = QStringLiteral("application/") + FpaT(A, "FormatoAttachment").toLower();
  }

  TeiDecimal Sum = TeiDecimal::Zero();
  for (const auto &L : I.Lines()) Sum = KitAdd(Sum, L->NetAmount);
  I.LineTotal = Sum;
  // Covers the document-level entries only; line discounts hang on their lines and are not counted
  // here.
  for (const auto &A : I.AllowanceCharges) {
    if (A->IsCharge)
      I.ChargeTotal = KitAdd(I.ChargeTotal, A->Amount);
    else
      I.AllowanceTotal = KitAdd(I.AllowanceTotal, A->Amount);
  }
  // The net and tax totals are summed from the VAT summaries, not from the lines. Summaries of
  // 100.00 and 50.00 with tax of 22.00 and 5.00 give 150.00 and 27.00.
  TeiDecimal Taxable = TeiDecimal::Zero(), Tax = TeiDecimal::Zero();
  for (const auto &V : I.VatBreakdown) {
    Taxable = KitAdd(Taxable, V->TaxableAmount);
    Tax = KitAdd(Tax, V->TaxAmount);
  }
  I.TaxExclusiveAmount = Taxable;
  I.TaxTotal = Tax;
  // The stated document total has priority. Only without it are the two sums above added, so this
  // must follow them and precede the PayableAmount fallback, which builds on the result.
  if (I.TaxInclusiveAmount.IsEmpty()) I.TaxInclusiveAmount = KitAdd(I.TaxExclusiveAmount, I.TaxTotal);
  // FatturaPA states no prepaid amount; where the instalments differ from the total (withholdings,
  // fund contributions) the difference stays the file's own and is not called prepaid.
  if (I.PayableAmount.IsEmpty()) I.PayableAmount = KitAdd(I.TaxInclusiveAmount, I.RoundingAmount);
  KitVatCategoryRules(*Inv);
  return Inv;
}

} // namespace kivEInvoice
