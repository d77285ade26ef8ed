// The FatturaPA reader: the six public samples and one hand-written document for the edges.
#include "EInvoiceFixtures.h"

#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/readers/kivEInvoice.FatturaPA.h"
#include "platform/rtl/DateUtils.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

// Bound to the prefix p in the test document, so it covers the root element only; the child
// elements are in no namespace.
const char *const FpaRtNs = "http://ivaservizi.agenziaentrate.gov.it/docs/xsd/fatture/v1.2";

// Wraps the given fragments in a minimal document. AExtraBody goes in after the first body, so a
// caller can add a second one. The XML tree is destroyed on return while the invoice lives on, so
// the invoice must not point into the tree. All fragments are filled in by one arg call, so a "%1"
// inside a fragment would stay as it is.
std::unique_ptr<TeiInvoice> FpaRtRead(const QString &AHeader, const QString &ABody, const QString &AExtraBody = QString()) {
  const QString Xml = QStringLiteral("<p:FatturaElettronica xmlns:p=\"%1\" versione=\"FPR12\"><FatturaElettronicaHeader>%2"
                                     "</FatturaElettronicaHeader><FatturaElettronicaBody>%3</FatturaElettronicaBody>%4"
                                     "</p:FatturaElettronica>")
                          .arg(QLatin1String(FpaRtNs), AHeader, ABody, AExtraBody);
  auto Doc = TeiXmlDocument::ParseString(Xml);
  return ReadFatturaPAInvoice(Doc.get());
}

// ACode is inserted without escaping, so it must not hold XML markup.
QString FpaRtDest(const QString &ACode) {
  return "<DatiTrasmissione><ProgressivoInvio>7</ProgressivoInvio><CodiceDestinatario>" + ACode +
         "</CodiceDestinatario></DatiTrasmissione>";
}

} // namespace

TEST(EInvoiceFatturaPA, SamplesRead) {
  const QString Dir = ReferenceDir() + "/national/fatturapa";
  const QStringList Files = QDir(Dir).entryList({"*.xml"}, QDir::Files, QDir::Name);
  // Without this check an empty or missing folder would let the loop pass without reading
  // anything. Adding a sample means raising the count.
  ASSERT_EQ(Files.size(), 6);
  for (const QString &F : Files) {
    SCOPED_TRACE(F.toStdString());
    auto Doc = TeiXmlDocument::LoadFromFile(Dir + "/" + F);
    ASSERT_EQ(DetectInvoiceFormat(Doc.get()), 3);
    // The loop goes through the general ReadInvoice, so it covers the dispatch as well; the checks
    // after it call the FatturaPA reader directly.
    auto I = ReadInvoice(Doc.get());
    EXPECT_FALSE(I->Id.isEmpty());
    EXPECT_GT(I->Lines().Count(), 0);
    EXPECT_GT(I->VatBreakdown.Count(), 0);
    EXPECT_TRUE(I->PayableAmount.HasValue());
    EXPECT_EQ(I->Guideline, "urn:cen.eu:en16931:2017#compliant#urn:fatturapa.gov.it:CIUS-IT:2.0.0");
    EXPECT_TRUE(I->Extensions.contains("IT.Formato"));
    EXPECT_TRUE(I->Extensions.contains("IT.RegimeFiscale"));
  }
  // The temporary document lives until the end of the full expression, long enough for the read.
  // TD04 is mapped to type code 381, and the national code stays available in Extensions.
  auto Credit = ReadFatturaPAInvoice(TeiXmlDocument::LoadFromFile(Dir + "/invoice-credit-note.xml").get());
  EXPECT_EQ(Credit->TypeCode, "381");
  EXPECT_EQ(Credit->Extensions.value("IT.TipoDocumento"), "TD04");
  EXPECT_EQ(Credit->Kind(), TeiInvoiceKind::ikCreditNote);

  auto Hotel = ReadFatturaPAInvoice(TeiXmlDocument::LoadFromFile(Dir + "/invoice-hotel-complex.xml").get());
  EXPECT_EQ(Hotel->Id, "INV4-000008");
  EXPECT_EQ(Hotel->TaxInclusiveAmount.ToString(2), "248.58");
  EXPECT_EQ(Hotel->Seller.Name, "Luxury Apartments");
  EXPECT_EQ(Hotel->Seller.VatId, "IT12345678903");
  EXPECT_EQ(Hotel->Seller.Contact.Email, "luxuryapartments@example.com");
  EXPECT_EQ(Hotel->Buyer.Address.City, "TRUCCAZZANO");
  EXPECT_TRUE(Hotel->Buyer.ElectronicAddress.IsEmpty()); // 0000000
  // The windows-1252 file decodes: its texts hold no replacement characters.
  auto Cp = ReadFatturaPAInvoice(TeiXmlDocument::LoadFromFile(Dir + "/invoice-windows1252.xml").get());
  for (const auto &L : Cp->Lines()) EXPECT_FALSE(L->ItemName.contains(QChar(0xFFFD)));
}

TEST(EInvoiceFatturaPA, RootsAndRecipientCodes) {
  // The root name is right and only the namespace is foreign, so the name alone must not be
  // enough.
  auto Wrong = TeiXmlDocument::ParseString("<FatturaElettronica xmlns=\"http://example.org/fatture/\"/>");
  EXPECT_FALSE(IsFatturaPA(Wrong.get()));
  try {
    ReadFatturaPAInvoice(Wrong.get());
    // Reached only when nothing was raised; FAIL ends the test at once.
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "Keine FatturaPA-Datei");
  }
  // The length picks the scheme: six characters give 0201 and seven give 0205, except for the two
  // fill-in codes 0000000 and XXXXXXX. Those and the eight-character code leave the address empty.
  // The raw code is kept in Extensions in each case, so nothing from the file is lost.
  const struct {
    const char *Code, *Value, *Scheme;
  } Cases[] = {{"0000000", "", ""}, {"XXXXXXX", "", ""}, {"ABC123", "ABC123", "0201"},
               {"ABC1234", "ABC1234", "0205"}, {"ABCD1234", "", ""}};
  for (const auto &C : Cases) {
    // The body is empty here, so this also shows that missing document data does not make the
    // reader raise.
    auto I = FpaRtRead(FpaRtDest(C.Code), QString());
    EXPECT_EQ(I->Buyer.ElectronicAddress.Value, QString::fromLatin1(C.Value)) << C.Code;
    EXPECT_EQ(I->Buyer.ElectronicAddress.Scheme, QString::fromLatin1(C.Scheme)) << C.Code;
    EXPECT_EQ(I->Extensions.value("IT.CodiceDestinatario"), QString::fromLatin1(C.Code));
  }
}

TEST(EInvoiceFatturaPA, BodyEdges) {
  const QString Lines =
      "<DatiBeniServizi>"
      "<DettaglioLinee><NumeroLinea>1</NumeroLinea><Descrizione>Ohne Menge</Descrizione><PrezzoUnitario>10.00</PrezzoUnitario>"
      "<ScontoMaggiorazione><Tipo>SC</Tipo><Percentuale>10</Percentuale></ScontoMaggiorazione>"
      "<PrezzoTotale>9.004</PrezzoTotale><AliquotaIVA>22.00</AliquotaIVA></DettaglioLinee>"
      "<DettaglioLinee><NumeroLinea>2</NumeroLinea><Quantita>-4.00</Quantita><PrezzoUnitario>5.00</PrezzoUnitario>"
      "<ScontoMaggiorazione><Tipo>SC</Tipo><Importo>0.50</Importo></ScontoMaggiorazione>"
      "<ScontoMaggiorazione><Tipo>MG</Tipo><Importo>0.25</Importo></ScontoMaggiorazione>"
      "<PrezzoTotale>-18.00</PrezzoTotale><AliquotaIVA>0.00</AliquotaIVA><Natura>N2.2</Natura>"
      "<AltriDatiGestionali><TipoDato>NOTA</TipoDato><RiferimentoTesto>erste</RiferimentoTesto></AltriDatiGestionali>"
      "<AltriDatiGestionali><TipoDato>NOTA</TipoDato><RiferimentoTesto>letzte</RiferimentoTesto></AltriDatiGestionali>"
      "</DettaglioLinee>"
      "<DatiRiepilogo><AliquotaIVA>22.00</AliquotaIVA><ImponibileImporto>9.00</ImponibileImporto><Imposta>1.98</Imposta>"
      "<EsigibilitaIVA>I</EsigibilitaIVA></DatiRiepilogo>"
      "<DatiRiepilogo><AliquotaIVA>0.00</AliquotaIVA><Natura>N2.2</Natura><ImponibileImporto>-18.00</ImponibileImporto>"
      "<Imposta>0.00</Imposta></DatiRiepilogo>"
      "<DatiRiepilogo><AliquotaIVA>0.00</AliquotaIVA><Natura>N3.5</Natura><ImponibileImporto>1.00</ImponibileImporto>"
      "<Imposta>0.00</Imposta><RiferimentoNormativo>Art. 8</RiferimentoNormativo><EsigibilitaIVA>S</EsigibilitaIVA></DatiRiepilogo>"
      "</DatiBeniServizi>";
  // Only the first detail has an amount and an IBAN, and the last one uses another means of
  // payment, so the checks can tell which detail each field comes from.
  const QString Payment =
      "<DatiPagamento><DettaglioPagamento><ModalitaPagamento>MP05</ModalitaPagamento>"
      "<DataScadenzaPagamento>2025-03-31</DataScadenzaPagamento><ImportoPagamento>3.00</ImportoPagamento>"
      "<IBAN>IT60X0542811101000000123456</IBAN><BIC>BPPIITRRXXX</BIC></DettaglioPagamento>"
      "<DettaglioPagamento><ModalitaPagamento>MP05</ModalitaPagamento><DataScadenzaPagamento>2025-04-30</DataScadenzaPagamento>"
      "</DettaglioPagamento><DettaglioPagamento><ModalitaPagamento>MP08</ModalitaPagamento>"
      "<DataScadenzaPagamento>2025-05-31</DataScadenzaPagamento></DettaglioPagamento></DatiPagamento>";
  // The first Base64 text is broken by a line end, which decoding must skip. The second is no
  // Base64 at all and also has no format element.
  const QString Attachments =
      "<Allegati><NomeAttachment>a.pdf</NomeAttachment><FormatoAttachment>PDF</FormatoAttachment>"
      "<Attachment>SGFs\r\nbG8=</Attachment></Allegati>"
      "<Allegati><NomeAttachment>b.txt</NomeAttachment><Attachment>kein base64!</Attachment></Allegati>";
  // Holds two notes and two purchase orders, because the reader keeps both notes but only the
  // first order. The rounding amount of 0.01 matters for the payable amount at the end of the
  // test.
  const QString General = "<DatiGenerali><DatiGeneraliDocumento><TipoDocumento>TD04</TipoDocumento><Divisa>EUR</Divisa>"
                          "<Data>2025-02-06</Data><Numero>7</Numero><Arrotondamento>0.01</Arrotondamento>"
                          "<ScontoMaggiorazione><Tipo>SC</Tipo><Importo>1.005</Importo></ScontoMaggiorazione>"
                          "<Causale>erste Zeile</Causale><Causale>zweite</Causale></DatiGeneraliDocumento>"
                          "<DatiOrdineAcquisto><IdDocumento>PO-1</IdDocumento><CodiceCUP>CUP1</CodiceCUP></DatiOrdineAcquisto>"
                          "<DatiOrdineAcquisto><IdDocumento>PO-2</IdDocumento></DatiOrdineAcquisto></DatiGenerali>";
  const QString Second = "<FatturaElettronicaBody><DatiGenerali><DatiGeneraliDocumento><Numero>ZWEI</Numero>"
                         "</DatiGeneraliDocumento></DatiGenerali></FatturaElettronicaBody>";
  auto I = FpaRtRead(FpaRtDest("ABC1234"), General + Lines + Payment + Attachments, Second);

  EXPECT_EQ(I->Id, "7"); // the first body only
  EXPECT_EQ(I->TypeCode, "381");
  EXPECT_EQ(I->Extensions.value("IT.TipoDocumento"), "TD04");
  EXPECT_EQ(I->Extensions.value("IT.CodiceCUP"), "CUP1");
  // A missing element leaves no key in Extensions, so contains tells "absent" from "present but
  // empty".
  EXPECT_FALSE(I->Extensions.contains("IT.CodiceCIG"));
  EXPECT_FALSE(I->Extensions.contains("IT.PECDestinatario"));
  EXPECT_EQ(I->Extensions.value("IT.EsigibilitaIVA"), "S"); // a later summary overwrites
  EXPECT_EQ(I->PurchaseOrderReference, "PO-1");
  ASSERT_EQ(I->Notes.size(), 2u);
  EXPECT_EQ(I->Notes[1].Text, "zweite");
  // The element is read by index right after, so a wrong count has to stop the test here.
  ASSERT_EQ(I->AllowanceCharges.Count(), 1);
  EXPECT_EQ(I->AllowanceCharges[0]->Amount.ToString(2), "1.01"); // half away from zero
  EXPECT_EQ(I->AllowanceCharges[0]->Reason, "Sconto");

  ASSERT_EQ(I->Lines().Count(), 2);
  const TeiInvoiceLine *L1 = I->Lines()[0], *L2 = I->Lines()[1];
  // A missing Quantita is read as 1 with unit C62.
  EXPECT_EQ(L1->Quantity.ToString(), "1");
  EXPECT_EQ(L1->UnitCode, "C62");
  ASSERT_EQ(L1->AllowanceCharges.Count(), 1);
  EXPECT_EQ(L1->AllowanceCharges[0]->Percentage.ToString(), "10");
  // The percentage is not turned into an amount. Without Importo the amount is a real zero; an
  // empty value would print as "".
  EXPECT_EQ(L1->AllowanceCharges[0]->Amount.ToString(2), "0.00");
  // ToString(2) would print 9.004 in full, so this shows that the reader itself rounds the net
  // amount to two places.
  EXPECT_EQ(L1->NetAmount.ToString(2), "9.00");
  EXPECT_EQ(L1->VatCategory, "S");
  ASSERT_EQ(L2->AllowanceCharges.Count(), 2);
  EXPECT_EQ(L2->AllowanceCharges[0]->Amount.ToString(2), "2.00"); // 0.50 x |-4|
  // MG marks a surcharge and SC a discount; IsCharge and the reason text follow from that.
  EXPECT_TRUE(L2->AllowanceCharges[1]->IsCharge);
  EXPECT_EQ(L2->AllowanceCharges[1]->Reason, "Maggiorazione");
  EXPECT_EQ(L2->VatCategory, "O");
  // Both entries have the type NOTA, and the later one replaces the earlier.
  EXPECT_EQ(L2->Note, "letzte");

  // The entries keep the order of the summaries in the file, so the indexes below match the three
  // DatiRiepilogo blocks.
  ASSERT_EQ(I->VatBreakdown.Count(), 3);
  EXPECT_EQ(I->VatBreakdown[0]->Category, "S");
  EXPECT_EQ(I->VatBreakdown[0]->ExemptionReason, "");
  EXPECT_EQ(I->VatBreakdown[1]->Category, "O");
  // N2.2 has no RiferimentoNormativo here, so the reason is built from the Natura code.
  EXPECT_EQ(I->VatBreakdown[1]->ExemptionReason, "Natura N2.2");
  EXPECT_EQ(I->VatBreakdown[2]->Category, "Z");
  EXPECT_EQ(I->VatBreakdown[2]->ExemptionReason, ""); // zero-rated entries carry no exemption reason

  // The due date comes from the first detail, although two later dates follow.
  EXPECT_EQ(I->DueDate, EncodeDate(2025, 3, 31));
  EXPECT_EQ(I->Payment.MeansCode, "48"); // the last detail decides
  // The second MP05 detail has no IBAN and so adds no transfer.
  ASSERT_EQ(I->Payment.CreditTransfers.size(), 1u);
  EXPECT_EQ(I->Payment.CreditTransfers[0].ServiceProviderId, "BPPIITRRXXX");

  ASSERT_EQ(I->AdditionalDocuments.Count(), 2);
  EXPECT_EQ(I->AdditionalDocuments[0]->Content, "Hallo");
  EXPECT_EQ(I->AdditionalDocuments[0]->MimeCode, "application/pdf");
  // Undecodable content gives an empty attachment that stays in the list. With no format given,
  // the MIME type is the bare "application/".
  EXPECT_TRUE(I->AdditionalDocuments[1]->Content.isEmpty());
  EXPECT_EQ(I->AdditionalDocuments[1]->MimeCode, "application/");

  // Totals: no ImportoTotaleDocumento, so total = taxable + tax; the only payment amount is payable
  // and nothing is called prepaid that the file does not say.
  EXPECT_EQ(I->LineTotal.ToString(2), "-9.00");
  EXPECT_EQ(I->AllowanceTotal.ToString(2), "1.01");
  EXPECT_TRUE(I->ChargeTotal.IsEmpty());
  // Sums the taxable amounts of the summaries, 9.00 - 18.00 + 1.00 = -8.00. Line total less
  // allowances would give -10.01 instead.
  EXPECT_EQ(I->TaxExclusiveAmount.ToString(2), "-8.00");
  EXPECT_EQ(I->TaxTotal.ToString(2), "1.98");
  // -8.00 + 1.98 = -6.02; the rounding amount is not part of it.
  EXPECT_EQ(I->TaxInclusiveAmount.ToString(2), "-6.02");
  // The amount stated in the payment detail wins over the computed total, even with the opposite
  // sign.
  EXPECT_EQ(I->PayableAmount.ToString(2), "3.00");
  EXPECT_TRUE(I->PrepaidAmount.IsEmpty());

  // Without ImportoPagamento the payable amount is total plus rounding, and nothing is prepaid.
  auto NoPay = FpaRtRead(FpaRtDest("0000000"), General + Lines);
  // -6.02 + 0.01 = -6.01.
  EXPECT_EQ(NoPay->PayableAmount.ToString(2), "-6.01");
  EXPECT_TRUE(NoPay->PrepaidAmount.IsEmpty());
}

// Amounts beyond the decimal range in the reader's own arithmetic give absent values, no error.
TEST(EInvoiceFatturaPA, HugeAmountsDoNotFail) {
  // Each number fits into int64_t by itself, so parsing succeeds. Only the results overflow:
  // discount times quantity, and the sum of the two lines, 18000000000000000000.
  const QString Lines = "<DatiBeniServizi><DettaglioLinee><NumeroLinea>1</NumeroLinea><Quantita>9000000000000000000</Quantita>"
                        "<ScontoMaggiorazione><Tipo>SC</Tipo><Importo>9000000000000000000</Importo></ScontoMaggiorazione>"
                        "<PrezzoTotale>9000000000000000000</PrezzoTotale></DettaglioLinee>"
                        "<DettaglioLinee><NumeroLinea>2</NumeroLinea><PrezzoTotale>9000000000000000000</PrezzoTotale></DettaglioLinee>"
                        "</DatiBeniServizi>";
  auto I = FpaRtRead(FpaRtDest("0000000"), Lines);
  ASSERT_EQ(I->Lines().Count(), 2);
  // The discount entry itself is kept; only its amount is empty.
  EXPECT_TRUE(I->Lines()[0]->AllowanceCharges[0]->Amount.IsEmpty());
  EXPECT_TRUE(I->LineTotal.IsEmpty());
}

// Several payment details are instalments: the amount due is their sum (over every DatiPagamento),
// not the first one with the rest made up as prepaid. Natura N1, N2 and N7 lines are "not subject
// to VAT" (O) without a rate; a zero-rated summary (N3, N5) keeps no exemption reason, an exempt one
// (N4) keeps its legal reference.
TEST(EInvoiceFatturaPA, InstalmentsAndNotSubjectLines) {
  // The stated total of 100.00 equals both the sum of the five lines and the sum of the three
  // instalments, so no remainder is left to explain.
  const QString General = "<DatiGenerali><DatiGeneraliDocumento><TipoDocumento>TD01</TipoDocumento><Divisa>EUR</Divisa>"
                          "<Data>2025-02-06</Data><Numero>8</Numero><ImportoTotaleDocumento>100.00</ImportoTotaleDocumento>"
                          "</DatiGeneraliDocumento></DatiGenerali>";
  // %2 appears twice, so the unit price and the line total are the same amount.
  const QString Line = "<DettaglioLinee><NumeroLinea>%1</NumeroLinea><Descrizione>X</Descrizione><PrezzoUnitario>%2"
                       "</PrezzoUnitario><PrezzoTotale>%2</PrezzoTotale><AliquotaIVA>0.00</AliquotaIVA><Natura>%3</Natura>"
                       "</DettaglioLinee>";
  const QString Summary = "<DatiRiepilogo><AliquotaIVA>0.00</AliquotaIVA><Natura>%1</Natura><ImponibileImporto>%2"
                          "</ImponibileImporto><Imposta>0.00</Imposta>%3</DatiRiepilogo>";
  // Five lines but only four summaries: N7 has none, so the breakdown below has four entries. N5
  // and N4 both bring a legal reference, so a reason dropped for N5 is the reader's choice and not
  // missing data.
  const QString Goods = "<DatiBeniServizi>" + Line.arg("1", "40.00", "N1") + Line.arg("2", "10.00", "N2.1") +
                        Line.arg("3", "10.00", "N7") + Line.arg("4", "20.00", "N5") + Line.arg("5", "20.00", "N4") +
                        Summary.arg("N1", "40.00", "") + Summary.arg("N2.1", "10.00", "") +
                        Summary.arg("N5", "20.00", "<RiferimentoNormativo>Art. 74</RiferimentoNormativo>") +
                        Summary.arg("N4", "20.00", "<RiferimentoNormativo>Art. 10</RiferimentoNormativo>") + "</DatiBeniServizi>";
  const QString Detail = "<DettaglioPagamento><ModalitaPagamento>MP05</ModalitaPagamento><ImportoPagamento>%1"
                         "</ImportoPagamento></DettaglioPagamento>";
  // Splits the instalments over two DatiPagamento blocks, 50.00 + 30.00 and 20.00. Reading only
  // the first block would give 80.00, and only the first detail 50.00.
  const QString Payment = "<DatiPagamento><CondizioniPagamento>TP01</CondizioniPagamento>" + Detail.arg("50.00") +
                          Detail.arg("30.00") + "</DatiPagamento><DatiPagamento><CondizioniPagamento>TP01</CondizioniPagamento>" +
                          Detail.arg("20.00") + "</DatiPagamento>";
  auto I = FpaRtRead(FpaRtDest("0000000"), General + Goods + Payment);
  EXPECT_EQ(I->PayableAmount.ToString(2), "100.00");
  EXPECT_TRUE(I->PrepaidAmount.IsEmpty());

  ASSERT_EQ(I->Lines().Count(), 5);
  // Covers N1, N2.1 and N7. The file states a rate of 0.00 for them, and the reader has to drop
  // it.
  for (int L = 0; L < 3; ++L) {
    SCOPED_TRACE(L);
    EXPECT_EQ(I->Lines()[L]->VatCategory, "O");
    EXPECT_TRUE(I->Lines()[L]->VatRate.IsEmpty());
  }
  // The N5 line keeps its zero rate; an empty one would print as "" and not as "0".
  EXPECT_EQ(I->Lines()[3]->VatRate.ToString(0), "0");
  ASSERT_EQ(I->VatBreakdown.Count(), 4);
  // The indexes follow the summaries: 0 is N1, 1 is N2.1, 2 is N5 and 3 is N4.
  EXPECT_EQ(I->VatBreakdown[0]->Category, "O");
  EXPECT_EQ(I->VatBreakdown[0]->ExemptionReason, "Natura N1");
  EXPECT_EQ(I->VatBreakdown[2]->Category, "Z");
  EXPECT_EQ(I->VatBreakdown[2]->ExemptionReason, "");
  EXPECT_EQ(I->VatBreakdown[3]->Category, "E");
  EXPECT_EQ(I->VatBreakdown[3]->ExemptionReason, "Art. 10");
}
