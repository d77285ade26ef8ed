// libFuzzer entry for tagged PDFs: load arbitrary bytes, build the structure tree, analyse every
// page through the content lookups, move one element and save the tree and the document. Any
// crash, hang or sanitizer report is a finding; EpdfError is the expected answer to garbage.
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/kivPdf.StructTree.h"

#include <cstddef>
#include <cstdint>

using namespace kivPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  try {
    auto doc = TpdfDocument::LoadFromBytes(QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize)));
    TpdfStructTree tree(doc.get());
    const int count = doc->PageCount();
    for (int i = 0; i < count && i < 64; ++i) {
      tree.ContentKeys(i);
      tree.NextMcid(i, 0);
      tree.ElementAt(i, TpdfPoint{100, 100});
    }
    const auto all = tree.AllElements();
    for (size_t i = 0; i < all.size() && i < 256; ++i) {
      tree.ElementText(all[i], 64);
      all[i]->StandardType();
      for (int32_t p : all[i]->Pages())
        if (p < 64)
          tree.ElementBounds(all[i], p);
    }
    if (all.size() >= 2 && !all.back()->IsAncestorOf(all.front()))
      all.back()->MoveTo(all.front()->Parent(), 0);
    else if (!all.empty())
      all.front()->MoveTo(tree.Root(), -1);
    tree.Save();
    doc->SaveToBytes();
  } catch (const EpdfError &) {
  }
  return 0;
}
