#pragma once
// Helpers of the structure tree and canvas tests: hand-made tagged files, and the ParentTree of a
// saved document read back as key -> value.
#include "core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QByteArray>

#include <map>
#include <memory>

namespace StructTest {

// A stream object body with the given extra dictionary entries.
inline QByteArray Stm(const QByteArray &AExtra, const QByteArray &AContent)
{
  return "<< " + AExtra + " /Length " + QByteArray::number(AContent.size()) + " >>\nstream\n" + AContent + "\nendstream";
}

// Catalog 1, Pages 2, Helvetica 3, then one page per content (page i: object 4 + 2i, content 5 + 2i).
// AExtraCatalog goes into the catalog, APageExtra into every page, AObjects are added (and may
// replace the defaults).
inline std::map<int, QByteArray> TaggedObjects(const std::vector<QByteArray> &AContents, const QByteArray &AExtraCatalog = {},
                                               const std::map<int, QByteArray> &AObjects = {},
                                               const QByteArray &APageExtra = {})
{
  std::map<int, QByteArray> o;
  QByteArray kids;
  for (size_t i = 0; i < AContents.size(); ++i)
    kids += QByteArray::number(4 + 2 * int(i)) + " 0 R ";
  o[1] = "<< /Type /Catalog /Pages 2 0 R " + AExtraCatalog + " >>";
  o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(int(AContents.size())) +
         " /MediaBox [0 0 595 842] >>";
  o[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  for (size_t i = 0; i < AContents.size(); ++i) {
    const int p = 4 + 2 * int(i);
    o[p] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           QByteArray::number(p + 1) + " 0 R " + APageExtra + " >>";
    o[p + 1] = Stm({}, AContents[i]);
  }
  for (const auto &[num, body] : AObjects)
    o[num] = body;
  return o;
}

inline std::unique_ptr<kivPdf::TpdfDocument> LoadObjects(const std::map<int, QByteArray> &AObjects)
{
  return kivPdf::TpdfDocument::LoadFromBytes(DocTest::BuildPdf(AObjects));
}

inline kivPdf::TpdfDict *StructRoot(kivPdf::TpdfDocument *ADoc)
{
  return ADoc->DictDict(ADoc->Catalog(), QStringLiteral("StructTreeRoot"));
}

// Key -> value as stored (references) of the ParentTree's Nums array (one level, as the saver writes).
inline std::map<int64_t, kivPdf::TpdfObject *> ParentTreeNums(kivPdf::TpdfDocument *ADoc)
{
  std::map<int64_t, kivPdf::TpdfObject *> out;
  kivPdf::TpdfDict *pt = ADoc->DictDict(StructRoot(ADoc), QStringLiteral("ParentTree"));
  kivPdf::TpdfArray *nums = ADoc->DictArray(pt, QStringLiteral("Nums"));
  for (int i = 0; nums && i + 1 < nums->Count(); i += 2)
    out[static_cast<int64_t>(ADoc->ResolveNumber(nums->GetItem(i), -1))] = nums->GetItem(i + 1);
  return out;
}

// The ParentTree array of a key as object numbers, 0 for null entries.
inline std::vector<int> ParentArray(kivPdf::TpdfDocument *ADoc, int64_t AKey)
{
  std::vector<int> out;
  auto nums = ParentTreeNums(ADoc);
  auto it = nums.find(AKey);
  if (it == nums.end())
    return {-1};
  kivPdf::TpdfArray *arr = ADoc->ResolveArray(it->second);
  for (int i = 0; arr && i < arr->Count(); ++i) {
    auto *ref = kivPdf::PdfAs<kivPdf::TpdfRef>(arr->GetItem(i));
    out.push_back(ref ? ref->Num() : 0);
  }
  return out;
}

} // namespace StructTest
