// libFuzzer entry for the form filler: list the fields of arbitrary bytes, set a value on the first
// field of each type, flatten, save and load the result again. Any crash, hang or sanitizer report
// is a finding; EpdfError is the expected answer to garbage and to fields that refuse a value.
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/kivPdf.Forms.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace kivPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  try {
    auto doc = TpdfDocument::LoadFromBytes(QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize)));
    const std::vector<TpdfField> fields = PdfReadFormFields(doc.get());
    TpdfFormFiller filler(doc.get(), nullptr);
    QSet<int> done;
    for (const TpdfField &f : fields) {
      const int type = static_cast<int>(f.FieldType);
      if (done.contains(type))
        continue;
      done.insert(type);
      try {
        switch (f.FieldType) {
        case TpdfFieldType::ftText: filler.SetText(f.FullName, QStringLiteral("Wert 123456 \u00e4\u00df")); break;
        case TpdfFieldType::ftCheckBox: filler.SetChecked(f.FullName, true); break;
        case TpdfFieldType::ftRadio:
          filler.SetRadio(f.FullName, f.Widgets.empty() ? QString() : f.Widgets.back().OnState);
          break;
        case TpdfFieldType::ftCombo:
        case TpdfFieldType::ftList:
          filler.SetChoice(f.FullName, f.ExportValues.isEmpty() ? QStringLiteral("x") : f.ExportValues.last());
          break;
        default: filler.SetTextDisplay(f.FullName, QStringLiteral("v"), QStringLiteral("Anzeige")); break;
        }
      } catch (const EpdfError &) {
      }
    }
    filler.Flatten();
    filler.Finish();
    auto again = TpdfDocument::LoadFromBytes(doc->SaveToBytes());
    PdfReadFormFields(again.get());
  } catch (const EpdfError &) {
  }
  return 0;
}
