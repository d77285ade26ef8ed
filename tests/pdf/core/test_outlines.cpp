// Name trees and outlines: reading with loops and depth limits, named destinations, building
// sorted trees, and writing outlines that read back (and that qpdf accepts).
#include "DocTestUtil.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.NameTree.h"
#include "pdf/core/kivPdf.Outline.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivPdf;

namespace {

// Three pages (objects 4, 5, 6) and whatever else the test needs; catalog extras in ACatalog.
std::unique_ptr<TpdfDocument> Doc(std::map<int, QByteArray> AObjects, const QByteArray &ACatalog = {})
{
  // Objects 1, 2, 4, 5 and 6 are set after the caller's map has been taken over, so a test that
  // passes one of these numbers loses its own version. Page index p is object p + 4: 5 0 R is
  // index 1.
  AObjects[1] = "<< /Type /Catalog /Pages 2 0 R " + ACatalog + " >>";
  AObjects[2] = "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 /MediaBox [0 0 595 842] >>";
  for (int p = 4; p <= 6; ++p) AObjects[p] = "<< /Type /Page /Parent 2 0 R >>";
  return TpdfDocument::LoadFromBytes(DocTest::BuildPdf(AObjects));
}

QStringList Keys(const std::vector<TpdfNameEntry> &AEntries)
{
  QStringList keys;
  for (const auto &e : AEntries) keys << e.KeyText();
  return keys;
}

} // namespace

TEST(PdfNameTree, ReadWithKidsLoopsAndDepth)
{
  // Object 10 names itself among its kids and 12 leads back to it, so the reader has to remember
  // visited nodes. /kein is no string key and (c) has no value, so neither yields an entry.
  auto doc = Doc({{10, "<< /Names [(a) 1 (b) 2 /kein 3 (c)] /Kids [11 0 R 10 0 R] >>"},
                  {11, "<< /Kids [12 0 R] /Names [(d) (vier)] >>"},
                  {12, "<< /Names [(e) 12 0 R (a) 99] /Kids [10 0 R] >>"}});
  auto *root = PdfAs<TpdfDict>(doc->GetObject(10));
  const auto entries = PdfReadNameTree(doc.get(), root);
  // A node's own names come before those of its kids, whatever the order of the two keys in the
  // dictionary: 10 gives a and b, 11 gives d, 12 gives e and a second a. The duplicate stays in
  // the list, and the lookup below finds the first.
  EXPECT_EQ(Keys(entries), QStringList({"a", "b", "d", "e", "a"}));
  EXPECT_EQ(PdfNameTreeLookup(doc.get(), root, "a")->ToPdfString(), "1");
  EXPECT_EQ(PdfNameTreeLookup(doc.get(), root, "e")->Kind(), TpdfObjectKind::okDict); // resolved
  EXPECT_EQ(PdfAs<TpdfRef>(entries[3].Value)->Num(), 12);                            // as stored
  EXPECT_EQ(PdfNameTreeLookup(doc.get(), root, "A"), nullptr);
  EXPECT_TRUE(PdfReadNameTree(doc.get(), nullptr).empty());

  std::map<int, QByteArray> deep;
  // Levels 0 to 33 make 34 nested nodes with one name each. The limit lets 33 of them through, so
  // k32 is the last key and k33 is dropped without an error.
  for (int level = 0; level < 34; ++level)
    deep[20 + level] = "<< /Names [(k" + QByteArray::number(level) + ") " + QByteArray::number(level) + "]" +
                       (level < 33 ? " /Kids [" + QByteArray::number(21 + level) + " 0 R]" : QByteArray()) + " >>";
  auto deepDoc = Doc(deep);
  const auto deepEntries = PdfReadNameTree(deepDoc.get(), PdfAs<TpdfDict>(deepDoc->GetObject(20)));
  ASSERT_EQ(deepEntries.size(), 33u);
  EXPECT_EQ(deepEntries.back().KeyText(), "k32");
}

TEST(PdfNameTree, BuildSortsByBytes)
{
  std::vector<std::unique_ptr<TpdfObject>> values;
  for (int i = 0; i < 4; ++i) values.push_back(TpdfNumber::CreateInt(i));
  // Keys and values are paired by position before the sort, so the numbers show where a key came
  // from: A was third and keeps 2. The bytes C3 A4 sort behind the ASCII letters and are written
  // in hex.
  auto tree = PdfBuildNameTree({"B", "AB", "A", QByteArray("\xC3\xA4", 2)}, std::move(values));
  EXPECT_EQ(tree->ToPdfString(), "<</Names [(A) 2 (AB) 1 (B) 0 <C3A4> 3]>>");
  EXPECT_FALSE(tree->Has("Kids"));
  EXPECT_THROW(PdfBuildNameTree({"A"}, {}), EpdfError);
}

TEST(PdfOutline, ReadItemsDestinationsAndActions)
{
  // The /Next chain runs 11, 12, 13 and back to 11. Item 11 has the chain 14, 15, 16 below it,
  // with a different kind of target in each: an unknown name, a name from the catalog's /Dests
  // dictionary and a page given as a number.
  auto doc = Doc({{10, "<< /Type /Outlines /First 11 0 R /Count 5 >>"},
                  {11, "<< /Title (Kapitel 1) /Dest [5 0 R /FitR 10 20 300 400] /Next 12 0 R /First 14 0 R /Count -3 "
                       "/F 3 /C [1 0.5 0] >>"},
                  {12, "<< /Title <FEFF00DC00620065007200730069006300680074> /A << /S /GoTo /D (kap2) >> /Next 13 0 R "
                       "/Count 2 >>"},
                  {13, "<< /Title (Netz) /A << /S /URI /URI (https://example.org/a?b=1) >> /Next 11 0 R >>"},
                  {14, "<< /Title (Unbekannt) /A << /S /GoTo /D /nirgends >> /Next 15 0 R >>"},
                  {15, "<< /Title (Benannt) /Dest /kap3 /Next 16 0 R >>"},
                  {16, "<< /Title (Zahl) /Dest [2 /FitH 700] /C [1 2] >>"},
                  {20, "<< /Dests 21 0 R >>"},
                  {21, "<< /Names [(kap2) [6 0 R /XYZ 72 null 1.5]] >>"},
                  {22, "<< /kap3 << /D [4 0 R /Fit] >> >>"}},
                 "/Outlines 10 0 R /Names 20 0 R /Dests 22 0 R");
  auto root = PdfReadOutline(doc.get());
  ASSERT_EQ(root->Children().size(), 3u); // item 13 points back to 11: the chain ends there
  // The value is counted from the items read, 3 at the top and 3 under the closed first one, and
  // not taken from the /Count 5 in object 10.
  EXPECT_EQ(root->Count(), 6);
  const TpdfOutlineItem &k1 = *root->Children()[0];
  EXPECT_EQ(k1.Title, "Kapitel 1");
  EXPECT_EQ(k1.Destination.PageIndex, 1);
  EXPECT_EQ(k1.Destination.Kind, "FitR");
  EXPECT_EQ(k1.Destination.Left, 10);
  EXPECT_EQ(k1.Destination.Top, 400);
  EXPECT_FALSE(k1.Open);
  // /F holds two flag bits, 1 for italic and 2 for bold, so 3 sets both.
  EXPECT_TRUE(k1.Bold && k1.Italic);
  EXPECT_EQ(k1.Color, (std::vector<double>{1, 0.5, 0}));
  ASSERT_EQ(k1.Children().size(), 3u);
  EXPECT_EQ(k1.Children()[0]->Destination.PageIndex, -1);
  EXPECT_EQ(k1.Children()[1]->Destination.PageIndex, 0);
  EXPECT_EQ(k1.Children()[1]->Destination.Kind, "Fit");
  EXPECT_EQ(k1.Children()[2]->Destination.PageIndex, 2);
  EXPECT_EQ(k1.Children()[2]->Destination.Top, 700);
  EXPECT_TRUE(k1.Children()[2]->Color.empty());

  const TpdfOutlineItem &k2 = *root->Children()[1];
  EXPECT_EQ(k2.Title, QString::fromUtf8("Übersicht"));
  EXPECT_TRUE(k2.Open);
  EXPECT_EQ(k2.Destination.PageIndex, 2);
  EXPECT_EQ(k2.Destination.Left, 72);
  // A null coordinate reads as NaN, which tells it from a real 0. NaN equals nothing, itself
  // included, so EXPECT_EQ cannot be used here.
  EXPECT_TRUE(std::isnan(k2.Destination.Top));
  EXPECT_EQ(k2.Destination.Zoom, 1.5);
  EXPECT_EQ(root->Children()[2]->Uri, "https://example.org/a?b=1");

  auto empty = Doc({});
  EXPECT_TRUE(PdfReadOutline(empty.get())->Children().empty());
}

TEST(PdfOutline, DeepNestingIsCutOff)
{
  std::map<int, QByteArray> o;
  o[10] = "<< /First 11 0 R >>";
  for (int i = 0; i < 70; ++i)
    o[11 + i] = "<< /Title (L" + QByteArray::number(i) + ") " + (i < 69 ? "/First " + QByteArray::number(12 + i) + " 0 R" : "") + " >>";
  auto doc = Doc(o, "/Outlines 10 0 R");
  auto root = PdfReadOutline(doc.get());
  // A level holds one item, so Count() equals the number of levels read. The 70 levels written
  // must stay above PdfMaxOutlineDepth, or the test no longer reaches the cut.
  EXPECT_EQ(root->Count(), PdfMaxOutlineDepth);
}

TEST(PdfOutline, WriteAndReadBack)
{
  auto doc = Doc({});
  TpdfOutlineItem root;
  TpdfOutlineItem *open = root.Add("Offen", 0, 500);
  open->Open = true;
  open->Add("A", 1)->Add("A.1", 2);
  open->Add("B", 2);
  TpdfOutlineItem *closed = root.Add(QString::fromUtf8("Geschlossen – ä"), 1);
  closed->Add("C", 0);
  closed->Add("D", 0);
  TpdfOutlineItem *fitr = root.Add("FitR", 2);
  fitr->Destination.Kind = "FitR";
  fitr->Destination.Left = 10;
  fitr->Bold = true;
  fitr->Color = {0, 0.5, 1};
  TpdfOutlineItem *link = root.Add("Link", 1);
  link->Uri = "https://example.org";
  root.Add("Ohne Seite", 7);
  PdfWriteOutline(doc.get(), &root);

  TpdfDict *outlines = doc->DictDict(doc->Catalog(), "Outlines");
  ASSERT_NE(outlines, nullptr);
  EXPECT_EQ(outlines->IntValue("Count", 0), root.Count());
  TpdfDict *first = doc->DictDict(outlines, "First");
  // An open item counts its descendants at both levels, A, A.1 and B, as a positive number; the
  // closed item after it writes its two as -2.
  EXPECT_EQ(first->IntValue("Count", 0), 3);
  TpdfDict *second = doc->DictDict(first, "Next");
  EXPECT_EQ(second->IntValue("Count", 0), -2);
  TpdfDict *third = doc->DictDict(second, "Next");
  // FitR needs four edges and just Left was set, so the writer falls back to /Fit, which takes no
  // coordinates.
  EXPECT_EQ(doc->DictArray(third, "Dest")->ToPdfString(), "[6 0 R /Fit]");
  EXPECT_EQ(third->IntValue("F", 0), 2);
  EXPECT_EQ(doc->DictArray(third, "C")->ToPdfString(), "[0 0.5 1]");
  TpdfDict *fourth = doc->DictDict(third, "Next");
  // The link was added with page 1 as well, but a set Uri wins: no /Dest is written, and the page
  // reads back as -1 further down.
  EXPECT_FALSE(fourth->Has("Dest"));
  // Page index 7 lies outside the three pages; the item is still written, with an empty
  // destination array.
  EXPECT_EQ(doc->DictArray(doc->DictDict(fourth, "Next"), "Dest")->Count(), 0);
  EXPECT_EQ(doc->DictArray(first, "Dest")->ToPdfString(), "[4 0 R /XYZ null 500 null]");

  const QByteArray saved = doc->SaveToBytes();
  if (DocTest::HaveTool("qpdf")) {
    QByteArray report;
    EXPECT_TRUE(DocTest::QpdfCheck(saved, &report)) << report.toStdString();
  }
  auto reread = TpdfDocument::LoadFromBytes(saved);
  auto back = PdfReadOutline(reread.get());
  ASSERT_EQ(back->Children().size(), 5u);
  EXPECT_TRUE(back->Children()[0]->Open);
  EXPECT_EQ(back->Children()[0]->Children()[0]->Children()[0]->Title, "A.1");
  EXPECT_EQ(back->Children()[0]->Destination.Top, 500);
  EXPECT_EQ(back->Children()[1]->Title, QString::fromUtf8("Geschlossen – ä"));
  EXPECT_FALSE(back->Children()[1]->Open);
  EXPECT_EQ(back->Children()[3]->Uri, "https://example.org");
  EXPECT_EQ(back->Children()[3]->Destination.PageIndex, -1);

  TpdfOutlineItem none;
  PdfWriteOutline(doc.get(), &none);
  EXPECT_FALSE(doc->Catalog()->Has("Outlines"));
}
