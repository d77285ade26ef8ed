// libFuzzer entry: load arbitrary bytes and walk what a caller would touch. Any crash, hang or
// sanitizer report is a finding; EpdfError is the expected answer to garbage.
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/core/kivPdf.Outline.h"
#include "pdf/core/kivPdf.Text.h"

#include <cstddef>
#include <cstdint>

using namespace kivPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  try {
    auto doc = TpdfDocument::LoadFromBytes(QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize)));
    const int count = doc->PageCount();
    for (int i = 0; i < count; ++i) {
      TpdfPage *page = doc->GetPage(i);
      page->MediaBox();
      page->CropBox();
      page->Rotate();
      page->Resources();
      page->ContentData();
    }
    // Text extraction interprets content streams, fonts, CMaps and forms from the file.
    {
      TpdfTextExtractor extractor(doc.get());
      for (int i = 0; i < count && i < 64; ++i) {
        auto text = extractor.Extract(doc->GetPage(i));
        text->Find(QStringLiteral("a"), false);
        text->QuadsFor(0, 16);
      }
    }
    PdfReadOutline(doc.get());
    TpdfMetadata metadata;
    metadata.Load(doc.get());
    for (int n = 1; n <= doc->MaxObjectNumber() && n < 100000; ++n)
      if (auto *s = PdfAs<TpdfStream>(doc->GetObject(n)))
        doc->StreamData(s);
    if (count > 0)
      doc->MovePage(0, count - 1);
    doc->InsertPage(-1, TpdfRect::Create(0, 0, 10, 10));
    doc->SaveToBytes();
    doc->SaveToBytes(TpdfSaveOptions::Incremental());
  } catch (const EpdfError &) {
  }
  return 0;
}
