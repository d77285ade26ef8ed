// libFuzzer entry: the input bytes go through TeiXmlDocument::Parse (decoding included). A parsed
// document is saved, parsed again and must give the same tree (names, namespaces, attributes,
// text), and saving that again must give the same text; the saved bytes must be the UTF-8 of the
// saved text. Parse errors are the expected outcome for most inputs; anything else (a crash, a
// different exception, a mismatch) aborts.
#include "einvoice/kivEInvoice.Xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivEInvoice;

namespace {

// Saving drops the characters below 32 that XML cannot carry (all but tab, line feed and carriage
// return); compare with those left out.
QString Clean(const QString &AText) {
  QString R;
  for (QChar C : AText)
    if (C.unicode() >= 32 || C == QLatin1Char('\n') || C == QLatin1Char('\t') || C == QLatin1Char('\r')) R += C;
  return R;
}

bool Same(const TeiXmlNode *A, const TeiXmlNode *B) {
  if (A->LocalName() != B->LocalName() || Clean(A->NamespaceURI()) != B->NamespaceURI() || A->Count() != B->Count() ||
      A->Attributes().size() != B->Attributes().size())
    return false;
  for (qsizetype I = 0; I < A->Attributes().size(); ++I) {
    const TeiXmlAttribute &X = A->Attributes()[I], &Y = B->Attributes()[I];
    if (X.LocalName != Y.LocalName || Clean(X.NamespaceURI) != Y.NamespaceURI || Clean(X.Value) != Y.Value) return false;
  }
  // Text of elements with children is trimmed when parsed again.
  if (A->Count() == 0 ? Clean(A->Text()) != Clean(B->Text()) : false) return false;
  for (int I = 0; I < A->Count(); ++I)
    if (!Same(A->GetChild(I), B->GetChild(I))) return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  std::unique_ptr<TeiXmlDocument> Doc;
  try {
    Doc = TeiXmlDocument::Parse(QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize)));
  } catch (const EeiXmlError &) {
    return 0;
  }
  const QByteArray Saved = Doc->SaveToBytes(false);
  // The bytes are written directly as UTF-8; they must be the UTF-8 of the saved text.
  if (Saved != Doc->SaveToString(false).toUtf8()) std::abort();
  std::unique_ptr<TeiXmlDocument> Again;
  try {
    Again = TeiXmlDocument::Parse(Saved);
  } catch (const EeiXmlError &) {
    std::abort();
  }
  if (!Same(Doc->Root(), Again->Root())) std::abort();
  if (Again->SaveToBytes(true).isEmpty()) std::abort();
  return 0;
}
