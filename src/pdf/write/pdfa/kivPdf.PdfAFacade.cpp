// The public face of PDF/A: option records, conversion by options or by part, validation by part.
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

namespace kivPdf {

TpdfAOptions TpdfAOptions::Default()
{
  TpdfAOptions o;
  o.Part = 3;
  o.Conformance = QStringLiteral("B");
  o.Producer = QStringLiteral("kivPdf");
  return o;
}

// A Test below 1 leaves the bare clause; otherwise clause 6.1.2 with Test 3 reads 6.1.2-3.
QString TpdfAIssue::Rule() const
{
  return Test < 1 ? Clause : Clause + QLatin1Char('-') + QString::number(Test);
}

void ConvertToPdfA(TpdfDocument *ADocument, const TpdfAOptions &AOptions)
{
  // An empty Conformance leaves 0, meaning no letter, for part 4 and gives B for other parts. Just
  // the first character of a non-empty one counts, so "b" gives B.
  char16_t level = 0;
  if (!AOptions.Conformance.isEmpty()) {
    const char16_t c = AOptions.Conformance.at(0).unicode();
    level = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
  } else if (AOptions.Part != 4) {
    level = u'B';
  }
  TpdfAConvertOptions options = TpdfAConvertOptions::Create(TpdfAFlavour::Make(AOptions.Part, level));
  options.XmpExtra = AOptions.XmpExtra;
  options.Producer = AOptions.Producer;
  PdfAConvertDocument(ADocument, options);
}

void ConvertToPdfAPart(TpdfDocument *ADocument, int APart)
{
  TpdfAOptions options = TpdfAOptions::Default();
  options.Part = APart;
  // Default() sets B, and IsValid() accepts no B for part 4, so the letter has to go before
  // converting.
  if (APart == 4) options.Conformance.clear();
  ConvertToPdfA(ADocument, options);
}

QList<TpdfAIssue> ValidatePdfA(TpdfDocument *ADocument, int APart)
{
  if (APart < 1 || APart > 4) throw EpdfError(QString::fromUtf8("Unbekannte PDF/A-Variante."));
  TpdfAFlavour target = TpdfAFlavour::Make(APart, APart == 4 ? 0 : u'B');
  TpdfAFlavour declared;
  // Only the letter can change here. For APart 2 a document declaring 2u is checked as 2U, while
  // one declaring 3b, or nothing valid, is checked as 2B.
  if (PdfADeclaredFlavour(ADocument, declared) && declared.Part == APart) target = declared;
  return ValidatePdfAFlavour(ADocument, target);
}

} // namespace kivPdf
