// Resolving, the object table and page operations.
#include "pdf/core/DocTestUtil.h"
#include "pdf/core/kivPdf.Document.h"

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace DocTest;

namespace {

// Returns the message of the EpdfError that AAction throws, or an empty string when nothing is
// thrown. Exceptions of other types pass through and fail the test.
QString ErrorOf(const std::function<void()> &AAction)
{
  try {
    AAction();
  } catch (const EpdfError &e) {
    return e.Message();
  }
  return QString();
}

std::unique_ptr<TpdfDocument> Load(const std::map<int, QByteArray> &AObjects)
{
  return TpdfDocument::LoadFromBytes(BuildPdf(AObjects));
}

} // namespace

TEST(PdfAccess, ResolvingFollowsAtMost32References)
{
  auto objs = PagesObjects(1);
  // Objects 100 to 132 each refer to the next number and 133 holds the string. From 101 the path
  // meets the references to 101 up to 133, which makes 33, one more than allowed; from 102 it
  // meets 32.
  for (int i = 0; i < 33; ++i)
    objs[100 + i] = QByteArray::number(101 + i) + " 0 R";
  objs[133] = "(end)";
  objs[140] = "<< /Length 3 >>\nstream\nabc\nendstream";
  auto doc = Load(objs);
  // counting the reference passed in: r33 meets 33 references, r32 meets 32
  TpdfRef r33(101, 0), r32(102, 0), r0(0, 0), beyond(5000, 0), streamRef(140, 0);
  EXPECT_EQ(doc->Resolve(&r33), nullptr);
  ASSERT_TRUE(PdfAs<TpdfString>(doc->Resolve(&r32)));
  EXPECT_EQ(doc->Resolve(&r0), nullptr);
  EXPECT_EQ(doc->Resolve(&beyond), nullptr);
  EXPECT_EQ(doc->Resolve(nullptr), nullptr);
  // A stream counts as a dictionary here: the call returns the stream's own one, not a copy. Asked
  // for an array it gives null, and asked for a number or a name it gives the passed default.
  TpdfDict *sd = doc->ResolveDict(&streamRef);
  ASSERT_TRUE(sd);
  EXPECT_EQ(sd, doc->ResolveStream(&streamRef)->Dict());
  EXPECT_EQ(doc->ResolveArray(&streamRef), nullptr);
  EXPECT_EQ(doc->ResolveNumber(&streamRef, 7.5), 7.5);
  EXPECT_EQ(doc->ResolveName(&streamRef, "x"), "x");
  EXPECT_EQ(doc->DictGet(nullptr, "A"), nullptr);
  EXPECT_EQ(doc->DictDict(doc->Catalog(), "Pages")->NameValue("Type"), "Pages");
}

TEST(PdfAccess, ObjectTable)
{
  TpdfDocument doc;
  EXPECT_EQ(doc.ObjectCount(), 2);
  EXPECT_EQ(doc.MaxObjectNumber(), 2);
  auto ref = doc.AddRef(std::make_unique<TpdfString>("x"));
  EXPECT_EQ(ref->Num(), 3);
  TpdfObject *x = doc.GetObject(3);
  EXPECT_EQ(doc.ObjectNumber(x), 3);
  EXPECT_EQ(doc.ObjectNumber(nullptr), -1);
  EXPECT_EQ(doc.ObjectNumber(doc.Catalog()->Get("Pages")), -1); // a direct object inside another one

  EXPECT_EQ(ErrorOf([&] { doc.ReplaceObject(0, std::make_unique<TpdfNull>()); }), "Ungültige Objektnummer 0.");
  doc.ReplaceObject(10, std::make_unique<TpdfString>("ten"));
  EXPECT_EQ(doc.MaxObjectNumber(), 10);
  // The jump to 10 leaves the numbers 4 to 9 empty. ObjectCount counts the filled slots, here 1,
  // 2, 3 and 10, while MaxObjectNumber gives the top of the table.
  EXPECT_EQ(doc.ObjectCount(), 4);
  // x is a plain pointer to an object the table owns. Freeing the old content before storing the
  // new would leave both the slot and x dangling.
  doc.ReplaceObject(3, x); // the object the slot already holds stays
  EXPECT_EQ(doc.GetObject(3), x);
  doc.DeleteObject(3);
  EXPECT_EQ(doc.GetObject(3), nullptr);
  EXPECT_EQ(doc.ObjectCount(), 3);
  doc.DeleteObject(99); // outside the table: nothing

  EXPECT_EQ(doc.InfoDict(false), nullptr);
  TpdfDict *info = doc.InfoDict(true);
  ASSERT_TRUE(info);
  EXPECT_EQ(doc.InfoDict(false), info);
  EXPECT_EQ(PdfAs<TpdfRef>(doc.Trailer()->Get("Info"))->Num(), doc.ObjectNumber(info));
}

TEST(PdfPages, InheritedAttributesAndBoxes)
{
  auto objs = PagesObjects(2);
  // Page object 4 takes /Rotate 90 from this node, while object 6 overrides it with -90, which is
  // reported as 270.
  objs[2] = "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 /MediaBox [0 0 595 842] /Rotate 90 >>";
  objs[6] = "<< /Type /Page /Parent 2 0 R /CropBox [-10 -10 700 900] /Rotate -90 /Contents 7 0 R >>";
  auto doc = Load(objs);
  TpdfPage *p0 = doc->GetPage(0);
  EXPECT_EQ(p0->Rotate(), 90);
  EXPECT_EQ(p0->ViewWidth(), 842);
  EXPECT_EQ(p0->ViewHeight(), 595);
  TpdfPage *p1 = doc->GetPage(1);
  EXPECT_EQ(p1->Rotate(), 270);
  EXPECT_EQ(p1->CropBox(), TpdfRect::Create(0, 0, 595, 842)); // clipped to the media box
  EXPECT_EQ(p1->Resources(), nullptr);

  EXPECT_EQ(ErrorOf([&] { doc->GetPage(2); }), "Seite 3 gibt es nicht (2 Seiten).");

  // A crop box is cut to the media box, so a top of 250 becomes 100. If the two do not overlap,
  // the media box stands in; a media box without width or with three numbers gives way to 612 by
  // 792.
  struct TBox {
    QByteArray Media, Crop;
    TpdfRect Expected;
  } boxes[] = {
      {"[0 0 200 100]", "[50 50 150 250]", TpdfRect::Create(50, 50, 150, 100)},
      {"[0 0 200 100]", "[300 300 400 400]", TpdfRect::Create(0, 0, 200, 100)},
      {"[0 0 0 100]", "", TpdfRect::Create(0, 0, 612, 792)},
      {"[0 0 100]", "", TpdfRect::Create(0, 0, 612, 792)},
  };
  for (const auto &b : boxes) {
    auto o = PagesObjects(1, false);
    o[4] = "<< /Type /Page /Parent 2 0 R /MediaBox " + b.Media + (b.Crop.isEmpty() ? "" : " /CropBox " + b.Crop) + " >>";
    auto d = Load(o);
    EXPECT_EQ(d->GetPage(0)->CropBox(), b.Expected) << b.Media.constData() << b.Crop.constData();
  }

  // rotation normalisation
  for (auto [in, out] : std::vector<std::pair<int, int>>{{-90, 270}, {45, 0}, {100, 90}, {450, 90}, {-450, 270}}) {
    // The angle is cut to a multiple of 90 and then brought into 0 to 270: 100 becomes 90, 450
    // loses a full turn and becomes 90, -450 leaves -90 and becomes 270.
    p0->SetRotate(in);
    EXPECT_EQ(p0->Dict()->IntValue("Rotate", -1), out) << in;
  }

  // after a flattening change the page dictionaries hold the inherited values themselves
  doc->InsertPage(-1, TpdfRect::Create(0, 0, 100, 100));
  TpdfDict *first = doc->GetPage(0)->Dict();
  EXPECT_TRUE(first->Has("MediaBox"));
  EXPECT_EQ(first->IntValue("Rotate", -1), 270); // stored by the last SetRotate
  TpdfDict *root = doc->DictDict(doc->Catalog(), "Pages");
  // The inherited values have to leave the root once the pages hold them; a /Rotate 90 left here
  // would also turn the page just added.
  EXPECT_FALSE(root->Has("MediaBox"));
  EXPECT_FALSE(root->Has("Rotate"));
  EXPECT_EQ(root->IntValue("Count", 0), 3);
}

TEST(PdfPages, InsertDeleteMove)
{
  auto doc = Load(PagesObjects(5));
  // Object numbers identify the pages while their indexes change. The five pages start as 4, 6, 8,
  // 10 and 12.
  auto order = [&] {
    QList<int> nums;
    for (int i = 0; i < doc->PageCount(); ++i)
      nums << doc->GetPage(i)->Num();
    return nums;
  };
  EXPECT_EQ(order(), (QList<int>{4, 6, 8, 10, 12}));
  doc->MovePage(0, 0);
  EXPECT_EQ(order(), (QList<int>{4, 6, 8, 10, 12}));
  // The target is the index after the page has been taken out: without 4 the list is 6, 8, 10, 12,
  // and position 3 puts it before 12.
  doc->MovePage(0, 3);
  EXPECT_EQ(order(), (QList<int>{6, 8, 10, 4, 12}));
  EXPECT_EQ(ErrorOf([&] { doc->MovePage(0, 5); }), "Seite verschieben: ungültige Position.");
  EXPECT_EQ(ErrorOf([&] { doc->DeletePage(5); }), "Seite 6 gibt es nicht.");
  doc->DeletePage(0);
  EXPECT_EQ(order(), (QList<int>{8, 10, 4, 12}));
  TpdfPage *added = doc->InsertPage(-1, TpdfRect::Create(0, 0, 300, 400));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->Index(), 4);
  EXPECT_EQ(added->MediaBox(), TpdfRect::Create(0, 0, 300, 400));
  TpdfPage *front = doc->InsertPage(0, TpdfRect::Create(0, 0, 10, 10));
  EXPECT_EQ(front->Index(), 0);
  EXPECT_EQ(doc->PageCount(), 6);
  EXPECT_EQ(doc->GetObject(6) != nullptr, true); // the deleted page stays in the table

  // written and read again, and judged by poppler
  const QByteArray out = doc->SaveToBytes();
  auto back = TpdfDocument::LoadFromBytes(out);
  ASSERT_EQ(back->PageCount(), 6);
  EXPECT_EQ(back->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 3) Tj ET");
  EXPECT_FALSE(out.contains("(Seite 2)")); // the deleted page is not reachable any more
  if (HaveTool("pdfinfo")) {
    EXPECT_EQ(PopplerPages(out), 6);
  }
}

TEST(PdfPages, DirectKidsAndRootWithoutKidsAreFlattenedIntoObjects)
{
  std::map<int, QByteArray> objs;
  objs[1] = "<< /Type /Catalog /Pages << /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 50 50] >>] /Count 1 >> >>";
  auto doc = Load(objs);
  ASSERT_EQ(doc->PageCount(), 1);
  // The page is written straight into /Kids, so it has no object number, shown as -1. The
  // insertion below turns it into an object with a number of its own.
  EXPECT_EQ(doc->GetPage(0)->Num(), -1);
  doc->InsertPage(-1, TpdfRect::Create(0, 0, 10, 10));
  ASSERT_EQ(doc->PageCount(), 2);
  EXPECT_GT(doc->GetPage(0)->Num(), 0);
  EXPECT_EQ(doc->GetPage(0)->MediaBox(), TpdfRect::Create(0, 0, 50, 50));
  EXPECT_TRUE(PdfAs<TpdfRef>(doc->Catalog()->Get("Pages")));
  EXPECT_EQ(TpdfDocument::LoadFromBytes(doc->SaveToBytes())->PageCount(), 2);
}

TEST(PdfPages, ContentOperations)
{
  auto doc = Load(PagesObjects(1));
  TpdfPage *page = doc->GetPage(0);
  const int32_t oldContent = PdfAs<TpdfRef>(page->Dict()->Get("Contents"))->Num();
  // New content goes behind the old, which is enclosed in q and Q so that its graphics state does
  // not leak into the addition. That takes three streams: q, the untouched old one, and Q with the
  // new text.
  page->AddContent("0 0 m 10 10 l S", false);
  auto *arr = PdfAs<TpdfArray>(page->Dict()->Get("Contents"));
  ASSERT_TRUE(arr);
  ASSERT_EQ(arr->Count(), 3);
  EXPECT_EQ(PdfAs<TpdfRef>(arr->GetItem(1))->Num(), oldContent);
  EXPECT_EQ(page->ContentData(), "q\n\nBT /F1 12 Tf 72 720 Td (Seite 1) Tj ET\n\nQ\n0 0 m 10 10 l S");
  page->AddContent("1 0 0 RG", true);
  EXPECT_TRUE(page->ContentData().startsWith("1 0 0 RG\nq\n"));
  EXPECT_EQ(PdfAs<TpdfArray>(page->Dict()->Get("Contents"))->Count(), 4);

  page->SetContentData("BT ET", false);
  EXPECT_EQ(page->ContentData(), "BT ET");
  EXPECT_TRUE(doc->GetObject(oldContent)); // old streams stay in the table

  // a page without content gets just the new stream
  TpdfPage *empty = doc->InsertPage(-1, TpdfRect::Create(0, 0, 10, 10));
  empty->AddContent("n", false);
  EXPECT_EQ(PdfAs<TpdfArray>(empty->Dict()->Get("Contents"))->Count(), 1);
  EXPECT_EQ(empty->ContentData(), "n");

  EXPECT_EQ(empty->Annotations(false), nullptr);
  TpdfArray *annots = empty->Annotations(true);
  ASSERT_TRUE(annots);
  EXPECT_EQ(empty->Annotations(false), annots);

  // shared resources are returned as they are; inherited ones are copied into the page
  TpdfDict *res = doc->GetPage(0)->ResourcesForWrite();
  EXPECT_EQ(res, doc->GetPage(0)->Resources());
  auto objs = PagesObjects(1);
  objs[2] = "<< /Type /Pages /Kids [4 0 R] /Count 1 /Resources << /Font << /F1 3 0 R >> >> >>";
  objs[4] = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>";
  auto inh = Load(objs);
  TpdfPage *ip = inh->GetPage(0);
  TpdfDict *inherited = ip->Resources();
  TpdfDict *own = ip->ResourcesForWrite();
  // The page gets its own copy because a change to the inherited dictionary would reach other
  // pages under the same node.
  EXPECT_NE(own, inherited);
  EXPECT_EQ(ip->Dict()->Get("Resources"), own);
  EXPECT_TRUE(inh->DictDict(own, "Font")->Has("F1"));
}

TEST(PdfPages, ImportCopiesSharedObjectsOncePerCall)
{
  auto source = Load(PagesObjects(3));
  TpdfDocument target;
  // Counts the font dictionaries in the target's table; the source pages share one, so the number
  // shows how often it was copied.
  auto fontCopies = [&] {
    int n = 0;
    for (int i = 1; i <= target.MaxObjectNumber(); ++i)
      if (auto *d = PdfAs<TpdfDict>(target.GetObject(i)); d && d->IsType("Font"))
        ++n;
    return n;
  };
  target.ImportPages(source.get(), {0, 1}, -1);
  EXPECT_EQ(target.PageCount(), 2);
  EXPECT_EQ(fontCopies(), 1);
  // The record of copied objects lasts for one call, so the third page brings its font again
  // although an equal copy exists.
  target.ImportPages(source.get(), {2}, 0);
  EXPECT_EQ(fontCopies(), 2);
  ASSERT_EQ(target.PageCount(), 3);
  EXPECT_EQ(target.GetPage(0)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 3) Tj ET");
  EXPECT_EQ(target.GetPage(2)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
  // inherited attributes travel with the page, the source tree does not
  EXPECT_EQ(target.GetPage(1)->MediaBox(), TpdfRect::Create(0, 0, 595, 842));
  EXPECT_EQ(PdfAs<TpdfRef>(target.GetPage(1)->Dict()->Get("Parent"))->Num(),
            PdfAs<TpdfRef>(target.Catalog()->Get("Pages"))->Num());

  // importing from the same document, pages that refer to each other
  auto self = Load(PagesObjects(2));
  // The two pages now refer to each other, so the copy has to note an object before following its
  // references, or it would not end.
  PdfAs<TpdfDict>(self->GetObject(4))->PutRef("Next", 6, 0);
  PdfAs<TpdfDict>(self->GetObject(6))->PutRef("Next", 4, 0);
  // Source and target are one document: the copies land at index 1 and 2, giving page 1, copy of
  // 1, copy of 2, page 2. The indexes 0 and 1 mean the pages as they were before.
  self->ImportPages(self.get(), {0, 1}, 1);
  ASSERT_EQ(self->PageCount(), 4);
  EXPECT_EQ(self->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 1) Tj ET");
  EXPECT_EQ(self->GetPage(3)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
  auto back = TpdfDocument::LoadFromBytes(self->SaveToBytes());
  EXPECT_EQ(back->PageCount(), 4);
  EXPECT_EQ(TpdfDocument::LoadFromBytes(target.SaveToBytes())->PageCount(), 3);
}

TEST(PdfPages, ReplacingAPageDictionaryRebuildsTheList)
{
  auto doc = Load(PagesObjects(2));
  TpdfPage *before = doc->GetPage(0);
  EXPECT_EQ(before->Num(), 4);
  auto d = std::make_unique<TpdfDict>();
  d->PutName("Type", "Page");
  d->PutRef("Parent", 2, 0);
  d->Put("MediaBox", TpdfRect::Create(0, 0, 1, 2).ToArray());
  doc->ReplaceObject(4, std::move(d));
  // The page is fetched again because the earlier pointer belongs to the list that the replacement
  // has dropped.
  TpdfPage *after = doc->GetPage(0);
  EXPECT_EQ(after->MediaBox(), TpdfRect::Create(0, 0, 1, 2));
  EXPECT_EQ(after->Dict(), doc->GetObject(4));

  // deleting a page dictionary drops the list too instead of leaving it dangling
  doc->DeleteObject(6);
  EXPECT_EQ(doc->PageCount(), 1);
}
