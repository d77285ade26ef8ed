// The two repairs of the loaded document: a page list rebuilt from the page dictionaries when the
// catalog's tree gives none, and fingerprints computed from the kept bytes only when needed.
#include "DocTestUtil.h"

#include "pdf/core/kivPdf.Document.h"

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace DocTest;

namespace {

QByteArray PageRepairFixture()
{
  return ReadFile((QString::fromUtf8(KIV_PDF_FIXTURES) + QStringLiteral("/broken_pages_30.pdf")));
}

} // namespace

TEST(PdfPageRepair, BrokenPagesReferenceListsEveryPageInFileOrder)
{
  const QByteArray data = PageRepairFixture();
  ASSERT_FALSE(data.isEmpty());
  auto doc = TpdfDocument::LoadFromBytes(data);
  ASSERT_EQ(doc->PageCount(), 30);
  // file order is page order here: the page text says which page it is
  EXPECT_EQ(doc->GetPage(0)->ContentData(), "BT /F1 24 Tf 72 720 Td (Seite 1) Tj ET");
  EXPECT_EQ(doc->GetPage(29)->ContentData(), "BT /F1 24 Tf 72 720 Td (Seite 30) Tj ET");
  ASSERT_EQ(doc->Warnings().size(), 1);
  EXPECT_TRUE(doc->Warnings().at(0).contains("Seitenbaum")) << doc->Warnings().at(0).toStdString();
  // the catalog now holds a flat tree, and the pages point at it
  TpdfDict *root = doc->DictDict(doc->Catalog(), "Pages");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->IntValue("Count", 0), 30);
  EXPECT_EQ(doc->ResolveDict(doc->GetPage(5)->Dict()->Get("Parent")), root);

  // saved, the file is sound for the outside readers, and they count what we count
  const QByteArray saved = doc->SaveToBytes();
  auto again = TpdfDocument::LoadFromBytes(saved);
  EXPECT_EQ(again->PageCount(), 30);
  EXPECT_TRUE(again->Warnings().isEmpty());
  if (HaveTool("qpdf")) {
    QByteArray report;
    EXPECT_TRUE(QpdfCheck(saved, &report)) << report.toStdString();
  }
  if (HaveTool("pdfinfo")) {
    EXPECT_EQ(PopplerPages(saved), 30);
    // the same file with its reference intact reads as 30 pages for poppler too
    QByteArray intact = data;
    intact.replace("/Pages 0 0 R", "/Pages 2 0 R");
    EXPECT_EQ(PopplerPages(intact), 30);
  }
}

TEST(PdfPageRepair, IntactTreesAndPagelessFilesAreNeverTouched)
{
  // an intact tree, even one that leaves a stray page dictionary out
  auto objs = PagesObjects(2);
  objs[30] = "<< /Type /Page /MediaBox [0 0 10 10] >>";
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(objs));
  EXPECT_EQ(doc->PageCount(), 2);
  EXPECT_TRUE(doc->Warnings().isEmpty());
  EXPECT_EQ(PdfAs<TpdfRef>(doc->Catalog()->Get("Pages"))->Num(), 2);

  // an empty tree in a file without page dictionaries stays empty
  std::map<int, QByteArray> none;
  none[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  none[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
  auto empty = TpdfDocument::LoadFromBytes(BuildPdf(none));
  EXPECT_EQ(empty->PageCount(), 0);
  EXPECT_TRUE(empty->Warnings().isEmpty());
  EXPECT_EQ(PdfAs<TpdfRef>(empty->Catalog()->Get("Pages"))->Num(), 2);

  // a document made in memory is no file to repair
  TpdfDocument fresh;
  EXPECT_EQ(fresh.PageCount(), 0);
  EXPECT_TRUE(fresh.Warnings().isEmpty());
}

TEST(PdfPageRepair, LostParentKeepsWhatThePagesInherited)
{
  // the catalog points at a missing root; the pages' parent still resolves and carries the box
  auto objs = PagesObjects(3);
  objs[1] = "<< /Type /Catalog /Pages 40 0 R >>";
  auto doc = TpdfDocument::LoadFromBytes(BuildPdf(objs));
  ASSERT_EQ(doc->PageCount(), 3);
  EXPECT_EQ(doc->GetPage(2)->MediaBox().Right, 595);
  EXPECT_EQ(doc->GetPage(1)->ContentData(), "BT /F1 12 Tf 72 720 Td (Seite 2) Tj ET");
}

TEST(PdfLazyFingerprint, IncrementalSaveWritesOnlyWhatChanged)
{
  // plain objects and members of an object stream alike
  QByteArray source = BuildPdf(PagesObjects(3));
  QList<QByteArray> variants{source};
  if (HaveTool("qpdf")) {
    const QByteArray packed = Qpdf(source, {"--object-streams=generate"});
    ASSERT_FALSE(packed.isEmpty());
    variants << packed;
  }
  for (const QByteArray &data : variants) {
    auto doc = TpdfDocument::LoadFromBytes(data);
    ASSERT_EQ(doc->PageCount(), 3);
    // loaded and read, never changed: no fingerprint yet, nothing to write
    auto *font = PdfAs<TpdfDict>(doc->GetObject(3));
    ASSERT_TRUE(font);
    EXPECT_TRUE(doc->Slots()[3].HashPending);
    EXPECT_EQ(doc->SaveToBytes(TpdfSaveOptions::Incremental()).size() - data.size() < 400, true);

    // changed in memory without ReplaceObject: the fingerprint from the kept bytes tells
    font->PutName("BaseFont", "Courier");
    const QByteArray saved = doc->SaveToBytes(TpdfSaveOptions::Incremental());
    const QByteArray appended = saved.mid(data.size());
    EXPECT_TRUE(appended.contains("/Courier")) << appended.toStdString();
    EXPECT_FALSE(appended.contains("(Seite 1)")) << "an unchanged page content was written";
    auto reread = TpdfDocument::LoadFromBytes(saved);
    EXPECT_EQ(PdfAs<TpdfDict>(reread->GetObject(3))->NameValue("BaseFont"), "Courier");
  }
}

TEST(PdfLazyFingerprint, ReplaceObjectKeepsTheLoadedFingerprint)
{
  const QByteArray data = BuildPdf(PagesObjects(1));
  auto doc = TpdfDocument::LoadFromBytes(data);
  // changed in memory first, then replaced by an equal copy of the loaded form: nothing to write
  auto *font = PdfAs<TpdfDict>(doc->GetObject(3));
  ASSERT_TRUE(font);
  font->PutName("BaseFont", "Courier");
  auto copy = std::make_unique<TpdfDict>();
  copy->PutName("Type", "Font");
  copy->PutName("Subtype", "Type1");
  copy->PutName("BaseFont", "Helvetica");
  doc->ReplaceObject(3, std::move(copy));
  EXPECT_FALSE(doc->Slots()[3].HashPending);
  EXPECT_EQ(doc->Slots()[3].Hash.size(), 16);
  const QByteArray saved = doc->SaveToBytes(TpdfSaveOptions::Incremental());
  EXPECT_FALSE(saved.mid(data.size()).contains("/Font")) << saved.mid(data.size()).toStdString();
}
