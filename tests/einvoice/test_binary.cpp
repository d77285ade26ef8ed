// Attachments read as Base64 text and decoded at the first look: the decoder against Qt's strict
// decoder on a table of edge cases and on random texts, the readers leaving the text undecoded,
// and the parser's text scan (line ends, references, line numbers) on long texts.
#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Model.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/kivEInvoice.Xml.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kivEInvoice;

namespace {

// The rule as it stood with Qt's decoder: line ends (and blanks) out, non-ASCII made invalid,
// strict decoding, any failure empty.
QByteArray BinQtDecode(const QString &AText, bool AAlsoBlanks) {
  QByteArray Raw;
  for (QChar C : AText) {
    const char16_t U = C.unicode();
    if (U == u'\n' || U == u'\r' || (AAlsoBlanks && U == u' ')) continue;
    Raw.append(U < 128 ? static_cast<char>(U) : '\x01');
  }
  const auto R = QByteArray::fromBase64Encoding(Raw, QByteArray::AbortOnBase64DecodingErrors);
  return R ? R.decoded : QByteArray();
}

} // namespace

TEST(EInvoiceBinary, DecodesLikeQtsStrictDecoder) {
  const QStringList Cases = {"",         "SGFsbG8=",   "SGFs\r\nbG8=", "SGFsbG8",    "SGVsbA==",  "SGVsbA=",   "SGVsbA===",
                             "SG=VsbA=", "SGVsbG=8",   "====",         "S===",       "SG==",      "SGV=",      "S",
                             "SG",       "SGV",        "kein base64!", "SGV sbA==",  "SGVsbA==\n", "SGVsbA==\n\n",
                             "äöü=",     "SGVs\tbA==", "SGVsbA== ",    " SGVsbA==",  "-_-_",      "AAAA\r\r\rAAAA"};
  for (const QString &C : Cases)
    for (bool Blanks : {false, true}) {
      SCOPED_TRACE(C.toStdString() + (Blanks ? " (blanks)" : ""));
      EXPECT_EQ(TeiBinary::DecodeBase64(C, Blanks), BinQtDecode(C, Blanks));
      EXPECT_EQ(TeiBinary::FromBase64(C, Blanks).Bytes(), BinQtDecode(C, Blanks));
    }
  // Random texts over the alphabet, padding and the characters that are skipped or refused;
  // half of them valid Base64 of random bytes with line breaks.
  QRandomGenerator G(113);
  const QString Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \r\n*é";
  int Valid = 0;
  for (int Round = 0; Round < 4000; ++Round) {
    QString T;
    if (Round % 2) {
      QByteArray Bytes(int(G.bounded(40)), Qt::Uninitialized);
      for (char &B : Bytes) B = char(G.bounded(256));
      const QString B64 = QString::fromLatin1(Bytes.toBase64());
      for (qsizetype I = 0; I < B64.size(); ++I) {
        if (G.bounded(8) == 0) T += G.bounded(2) ? QStringLiteral("\r\n") : QStringLiteral(" ");
        T += B64[I];
      }
    } else {
      const int Len = int(G.bounded(24));
      for (int I = 0; I < Len; ++I) T += Alphabet[int(G.bounded(int(Alphabet.size())))];
    }
    const bool Blanks = G.bounded(2);
    const QByteArray Expected = BinQtDecode(T, Blanks);
    Valid += !Expected.isEmpty();
    ASSERT_EQ(TeiBinary::DecodeBase64(T, Blanks), Expected) << T.toStdString() << (Blanks ? " (blanks)" : "");
  }
  EXPECT_GT(Valid, 1000); // the comparison saw real content, not only failures
}

// The readers keep an attachment as its text until it is looked at; then it decodes once.
TEST(EInvoiceBinary, ReadersDecodeOnFirstLook) {
  const QByteArray Payload = QByteArray("%PDF-1.7 ") + QByteArray(3000, '\xA5');
  QString Wrapped;
  const QString B64 = QString::fromLatin1(Payload.toBase64());
  for (qsizetype I = 0; I < B64.size(); I += 76) Wrapped += B64.mid(I, 76) + "\r\n";
  const QString Cii =
      "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
      "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100\">"
      "<rsm:SupplyChainTradeTransaction><ram:ApplicableHeaderTradeAgreement><ram:AdditionalReferencedDocument>"
      "<ram:IssuerAssignedID>A1</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode>"
      "<ram:AttachmentBinaryObject mimeCode=\"application/pdf\" filename=\"a.pdf\">" +
      Wrapped +
      "</ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument></ram:ApplicableHeaderTradeAgreement>"
      "</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>";
  const QString Ubl = "<Invoice xmlns=\"" + UblNs::Invoice + "\" xmlns:cbc=\"" + UblNs::Cbc + "\" xmlns:cac=\"" +
                      UblNs::Cac + "\"><cbc:ID>1</cbc:ID>"
                      "<cac:AdditionalDocumentReference><cbc:ID>A1</cbc:ID><cac:Attachment><cbc:EmbeddedDocumentBinaryObject "
                      "mimeCode=\"application/pdf\" filename=\"a.pdf\">" +
                      Wrapped + "</cbc:EmbeddedDocumentBinaryObject></cac:Attachment></cac:AdditionalDocumentReference></Invoice>";
  for (const QString &Xml : {Cii, Ubl}) {
    auto Doc = TeiXmlDocument::ParseString(Xml);
    auto I = ReadInvoice(Doc.get());
    ASSERT_EQ(I->AdditionalDocuments.Count(), 1);
    const TeiBinary &C = I->AdditionalDocuments[0]->Content;
    EXPECT_TRUE(C.IsPending());
    EXPECT_EQ(C.size(), Payload.size());
    EXPECT_FALSE(C.IsPending());
    EXPECT_EQ(C, Payload);
    EXPECT_EQ(I->AdditionalDocuments[0]->FileName, "a.pdf");
  }
  // Bytes set directly are never pending; bad Base64 decodes to nothing.
  TeiBinary Direct = QByteArray("abc");
  EXPECT_FALSE(Direct.IsPending());
  EXPECT_EQ(Direct, "abc");
  EXPECT_TRUE(TeiBinary::FromBase64("kein base64!", false).isEmpty());
}

// The text scan passes blocks of eight characters at once; references, line ends and line
// numbers must come out the same wherever in a block they stand.
TEST(EInvoiceBinary, LongTextsKeepReferencesLineEndsAndLineNumbers) {
  QRandomGenerator G(7);
  const QStringList Pieces = {"a", "Z", "0", "+", "/", "=", " ", "\n", "\r\n", "\r", "&amp;", "&lt;", "&#65;", "ä"};
  const QStringList Plain = {"a", "Z", "0", "+", "/", "=", " ", "\n", "\r\n", "\r", "&", "<", "A", "ä"};
  for (int Round = 0; Round < 300; ++Round) {
    QString Source, Expected;
    int Lines = 0;
    const int Count = int(G.bounded(120));
    for (int I = 0; I < Count; ++I) {
      const int K = int(G.bounded(int(Pieces.size())));
      Source += Pieces[K];
      Expected += Plain[K];
      Lines += Pieces[K].contains('\n');
    }
    Expected.replace("\r\n", "\n");
    Expected.replace('\r', '\n');
    auto Doc = TeiXmlDocument::ParseString("<r><t>" + Source + "</t>\n<u/></r>");
    ASSERT_EQ(Doc->Root()->Count(), 2);
    EXPECT_EQ(Doc->Root()->GetChild(0)->Text(), Expected) << Source.toStdString();
    EXPECT_EQ(Doc->Root()->GetChild(1)->Line(), Lines + 2) << Source.toStdString();
  }
}
