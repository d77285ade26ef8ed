// Structure tree: loading hand-made tagged files (bad structure included), standard types through
// role maps and namespaces, editing, the page content each MCID designates, and saving with the
// ParentTree, IDTree and RoleMap read back from the document.
#include "StructTestUtil.h"
#include "common/kivTestPrint.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"
#include "pdf/write/kivPdf.StructTree.h"

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace StructTest;

namespace {

// Root number 20 is the one the tests below use when they define the tree root, so the catalog
// text and the object map passed to TaggedObjects have to agree on it.
QByteArray TreeCatalog(int ARoot = 20) { return "/StructTreeRoot " + QByteArray::number(ARoot) + " 0 R"; }

// Collects the raw types as stored in the elements, not the role-mapped ones, and keeps their
// order. One comparison with a QStringList therefore checks types, count and sequence together.
QStringList StructTypesOf(const std::vector<TpdfStructElement *> &AElements)
{
  QStringList out;
  for (auto *e : AElements)
    out << e->StructType();
  return out;
}

} // namespace

// Loading -----------------------------------------------------------------------------------

TEST(PdfStructTreeLoad, NoStructTreeRootGivesAnEmptyTreeWithoutWarnings)
{
  // Without a second argument the catalog gets no StructTreeRoot. The tree must still offer a
  // usable root, because the editing tests add elements to it directly; Existed() is what tells
  // the two cases apart.
  auto doc = LoadObjects(TaggedObjects({"q Q"}));
  TpdfStructTree tree(doc.get());
  EXPECT_FALSE(tree.Existed());
  EXPECT_EQ(tree.Root()->KidCount(), 0);
  EXPECT_TRUE(tree.AllElements().empty());
  EXPECT_TRUE(tree.Warnings().isEmpty());
  EXPECT_TRUE(tree.Root()->IsRoot());
  EXPECT_EQ(tree.Root()->StandardType(), QString());
}

TEST(PdfStructTreeLoad, ElementListingItselfWarnsOnceAndLoadsOnce)
{
  // The self reference comes before the MCID in /K on purpose: the loader has to skip it and go
  // on, so that content 0 after it is still read.
  auto doc = LoadObjects(TaggedObjects({"q Q"}, TreeCatalog(), {
      {20, "<< /Type /StructTreeRoot /K 21 0 R >>"},
      {21, "<< /Type /StructElem /S /P /Pg 4 0 R /K [21 0 R 0] >>"}}));
  TpdfStructTree tree(doc.get());
  EXPECT_TRUE(tree.Existed());
  ASSERT_EQ(tree.AllElements().size(), 1u);
  // The list is compared as a whole, so a second warning for the same cycle would fail as well as
  // a changed text.
  EXPECT_EQ(tree.Warnings(), QStringList{"Strukturelement 21 mehrfach im Baum (Kreis)."});
  TpdfStructElement *p = tree.AllElements()[0];
  EXPECT_EQ(p->ObjNum(), 21);
  ASSERT_EQ(p->KidCount(), 1);
  EXPECT_EQ(p->Kids(0)->Kind(), TpdfStructKidKind::skContent);
  EXPECT_EQ(p->Kids(0)->PageIndex(), 0);
  // Only the content kid is left once the cycle is cut, so index 1 is already out of range and
  // throws.
  EXPECT_THROW(p->Kids(1), EpdfError);
}

TEST(PdfStructTreeLoad, ChainOf202ElementsLoads201LevelsAndWarnsOnce)
{
  // Builds objects 21 to 222. Each of the first 201 points to its successor, and the last one,
  // 222, is a leaf of type P.
  std::map<int, QByteArray> extra{{20, "<< /Type /StructTreeRoot /K 21 0 R >>"}};
  for (int i = 0; i < 202; ++i)
    extra[21 + i] = i < 201 ? "<< /S /Div /K " + QByteArray::number(22 + i) + " 0 R >>" : "<< /S /P >>";
  auto doc = LoadObjects(TaggedObjects({"q Q"}, TreeCatalog(), extra));
  TpdfStructTree tree(doc.get());
  const auto all = tree.AllElements();
  // Object 21 sits at depth 1, so depth 201 is object 21 + 200 = 221. Object 222 would be level
  // 202 and is cut off, which leaves 201 elements and one warning.
  ASSERT_EQ(all.size(), 201u);
  // In a single chain the last element of the walk is also the deepest one, so back() shows where
  // loading stopped.
  EXPECT_EQ(all.back()->Depth(), 201);
  EXPECT_EQ(all.back()->ObjNum(), 221);
  EXPECT_EQ(tree.Warnings(), QStringList{"Strukturbaum zu tief verschachtelt."});
}

TEST(PdfStructTreeLoad, ContentUnderTheRootIsIgnoredAndRefused)
{
  // The root's /K mixes two bare MCIDs, an MCR and an OBJR with one element, and only the element
  // survives. In object 21 the first content dictionary has neither /Type nor /Pg and must still
  // load, with its page taken from the element.
  auto doc = LoadObjects(TaggedObjects({"q Q"}, TreeCatalog(), {
      {20, "<< /Type /StructTreeRoot /K [0 1 << /Type /MCR /Pg 4 0 R /MCID 2 >> << /Type /OBJR /Obj 3 0 R >> 21 0 R] >>"},
      {21, "<< /S /P /Pg 4 0 R /K [<< /MCID 3 >> << /Type /MCR /Pg 6 0 R /MCID 7 /Stm 9 0 R >>] /T (Title) /Alt <> >>"}}));
  TpdfStructTree tree(doc.get());
  ASSERT_EQ(tree.Root()->KidCount(), 1);
  TpdfStructElement *p = tree.Root()->Kids(0)->Element();
  EXPECT_EQ(p->Title(), "Title");
  // Presence and text are separate facts: an /Alt that is there but empty counts as set, while a
  // missing /ActualText does not.
  EXPECT_TRUE(p->HasAlt());
  EXPECT_EQ(p->Alt(), QString());
  EXPECT_FALSE(p->HasActualText());
  ASSERT_EQ(p->KidCount(), 2);
  EXPECT_EQ(p->Kids(0)->Mcid(), 3);
  EXPECT_EQ(p->Kids(1)->Mcid(), 7);
  EXPECT_EQ(p->Kids(1)->Owner(), 9);
  // /Pg 6 0 R is no page: the parent's page stands in.
  EXPECT_EQ(p->Kids(1)->PageIndex(), 0);
  // The refused calls must also leave the kid list alone, which the count after them confirms.
  EXPECT_THROW(tree.Root()->AddContent(0, 5), EpdfError);
  EXPECT_THROW(tree.Root()->AddObject(0, 3), EpdfError);
  EXPECT_EQ(tree.Root()->KidCount(), 1);
}

// Standard types ----------------------------------------------------------------------------

TEST(PdfStructTreeTypes, RoleMapNamespacesAndTheStandardLists)
{
  // Namespace 31 is not listed in /Namespaces and is reached only through the /Head mapping of
  // namespace 30. The second entry of /Namespaces is an inline dictionary, so both forms are
  // loaded.
  auto doc = LoadObjects(TaggedObjects({"q Q"}, TreeCatalog(), {
      {20, "<< /Type /StructTreeRoot /K 21 0 R /RoleMap << /Custom /P /A /B /B /A /Bad 5 >> /Namespaces [30 0 R << /NS (urn:direct) >>] >>"},
      {21, "<< /S /Fancy /NS 30 0 R >>"},
      {30, "<< /Type /Namespace /NS (urn:own) /RoleMapNS << /Fancy /Sect /Head [/H7 31 0 R] /Broken [/X] /Loop [/Loop 30 0 R] >> >>"},
      {31, "<< /Type /Namespace /NS (http://iso.org/pdf2/ssn) >>"}}));
  TpdfStructTree tree(doc.get());
  // Custom, A and B count; /Bad maps to a number instead of a name and is dropped.
  EXPECT_EQ(tree.RoleMap().size(), 3u);
  // An empty Expected means that no standard type is reached. That covers cycles (A, Loop), a
  // mapping array without its namespace (Broken), unmapped names and unknown namespaces. Heading
  // numbers start at 1 and take no leading zero, hence H0 and H01 fail while H7 passes in PDF 2.0.
  struct TCase {
    QString Type, Ns, Expected;
  } cases[] = {
      {"Custom", "", "P"},
      {"A", "", ""},          // A -> B -> A
      {"P", "", "P"},
      {"Title", "", ""},      // PDF 2.0 only
      {"Title", PdfNsPdf20, "Title"},
      {"H7", PdfNsPdf20, "H7"},
      {"H0", PdfNsPdf20, ""},
      {"H01", PdfNsPdf20, ""},
      {"H", PdfNsPdf20, "H"},
      {"Art", PdfNsPdf20, ""},
      {"Art", PdfNsPdf17, "Art"},
      {"mrow", PdfNsMathML, "mrow"},
      {"Fancy", "urn:own", "Sect"},
      {"Head", "urn:own", "H7"},
      {"Broken", "urn:own", ""},
      {"Loop", "urn:own", ""},
      {"Nope", "urn:own", ""},
      {"Fancy", "urn:unknown", ""},
      {"Custom", PdfNsPdf17, ""}, // the plain role map applies only without namespace
  };
  // Type and namespace are added to the message because a failure inside the loop would otherwise
  // not tell which row it came from.
  for (const auto &c : cases)
    EXPECT_EQ(tree.StandardTypeOf(c.Type, c.Ns), c.Expected) << c.Type.toStdString() << " " << c.Ns.toStdString();
  ASSERT_EQ(tree.AllElements().size(), 1u);
  EXPECT_EQ(tree.AllElements()[0]->Namespace(), "urn:own");
  EXPECT_EQ(tree.AllElements()[0]->StandardType(), "Sect");
  // Each hit adds 1, so the sum equals the length of the list only if every name in it is
  // accepted.
  int n17 = 0;
  for (const char *t : {"Document", "Part", "Art", "Sect", "Div", "BlockQuote", "Caption", "TOC", "TOCI", "Index",
                        "NonStruct", "Private", "P", "H", "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI", "Lbl",
                        "LBody", "Table", "TR", "TH", "TD", "THead", "TBody", "TFoot", "Span", "Quote", "Note",
                        "Reference", "BibEntry", "Code", "Link", "Annot", "Ruby", "RB", "RT", "RP", "Warichu",
                        "WT", "WP", "Figure", "Formula", "Form"})
    n17 += TpdfStructTree::IsPdf17StandardType(t);
  EXPECT_EQ(n17, 49);
  // The PDF 1.7 headings end at H6, and names are compared with regard to case.
  EXPECT_FALSE(TpdfStructTree::IsPdf17StandardType("H7"));
  EXPECT_FALSE(TpdfStructTree::IsPdf17StandardType("p"));
  // PDF 2.0 headings may have many digits, but nothing other than digits may follow the H, as H7a
  // shows.
  EXPECT_TRUE(TpdfStructTree::IsPdf20StandardType("H1234567890"));
  EXPECT_TRUE(TpdfStructTree::IsPdf20StandardType("DocumentFragment"));
  EXPECT_FALSE(TpdfStructTree::IsPdf20StandardType("H7a"));
}

// Editing -----------------------------------------------------------------------------------

TEST(PdfStructTreeEdit, MoveToWithinOneParentAndRefusedTargets)
{
  TpdfDocument doc;
  doc.InsertPage(0, TpdfRect{0, 0, 595, 842});
  TpdfStructTree tree(&doc);
  TpdfStructElement *root = tree.Root();
  auto *a = root->AddElement("A");
  auto *b = root->AddElement("B");
  root->AddElement("C");
  root->AddElement("D");
  auto *child = a->AddElement("Span");
  // The target index counts positions before the element is taken out. In A B C D index 3 means in
  // front of D; once B has left slot 1 the others move up, so B ends at index 2.
  b->MoveTo(root, 3);
  EXPECT_EQ(b->IndexInParent(), 2);
  EXPECT_EQ(StructTypesOf(root->Elements()), (QStringList{"A", "C", "B", "D"}));
  // Moving an element below itself or its own descendant would cut the pair off from the root as a
  // cycle. The root has no parent to leave, so it can be neither moved nor removed.
  EXPECT_THROW(a->MoveTo(child, 0), EpdfError);
  EXPECT_THROW(a->MoveTo(a, 0), EpdfError);
  EXPECT_THROW(a->MoveTo(nullptr, 0), EpdfError);
  EXPECT_THROW(root->MoveTo(a, 0), EpdfError);
  EXPECT_THROW(root->Remove(false), EpdfError);
  // Checks that the refused calls above changed nothing, and that the walk is in pre-order: Span
  // comes right after its parent A.
  EXPECT_EQ(StructTypesOf(tree.AllElements()), (QStringList{"A", "Span", "C", "B", "D"}));
  // Index -1 appends. The depth is counted from the root at 0, so a child of the top-level element
  // B has depth 2.
  child->MoveTo(b, -1);
  EXPECT_EQ(child->Parent(), b);
  EXPECT_EQ(child->Depth(), 2);
  EXPECT_TRUE(b->IsAncestorOf(child));
  EXPECT_FALSE(a->IsAncestorOf(child));
  child->MoveTo(root, 0); // the root is a valid target
  EXPECT_EQ(root->Elements()[0], child);
  // Insert positions: negative and beyond the count append, 0 goes first.
  auto *first = b->AddElement("First", 0);
  // The last argument is the insert position, here 99 and below -5, so both kids land behind First
  // in the order of the calls.
  b->AddContent(0, 4, 0, 99);
  b->AddObject(0, 3, -5);
  EXPECT_EQ(b->Kids(0)->Element(), first);
  EXPECT_EQ(b->Kids(1)->Mcid(), 4);
  EXPECT_EQ(b->Kids(2)->ObjNum(), 3);
  // Two kids lie on page 0, but the page is reported once.
  EXPECT_EQ(b->Pages(), std::vector<int32_t>{0});
}

TEST(PdfStructTreeEdit, RemoveKeepingChildrenDropsContentUnderTheRootAndSaveDeletesObjects)
{
  // Sect 21 owns MCIDs 0 and 1 directly and P 22 as a child. When it is removed with its children
  // kept, 22 can move up to the root, but the two MCIDs cannot, since the root takes no content.
  auto doc = LoadObjects(TaggedObjects({"q Q"}, TreeCatalog(), {
      {20, "<< /Type /StructTreeRoot /K [21 0 R 24 0 R] >>"},
      {21, "<< /S /Sect /Pg 4 0 R /K [0 1 22 0 R] >>"},
      {22, "<< /S /P /Pg 4 0 R /K 2 >>"},
      {24, "<< /S /Div /K 25 0 R >>"},
      {25, "<< /S /P /Pg 4 0 R /K 3 >>"}}));
  TpdfStructTree tree(doc.get());
  TpdfStructElement *sect = tree.Root()->Kids(0)->Element();
  sect->Remove(true);
  // P 22 takes the slot of the removed Sect, in front of Div 24, so the reading order stays the
  // same.
  ASSERT_EQ(tree.Root()->KidCount(), 2);
  EXPECT_EQ(StructTypesOf(tree.AllElements()), (QStringList{"P", "Div", "P"}));
  EXPECT_EQ(tree.Root()->Kids(0)->Element()->Parent(), tree.Root());
  // Without keeping children the whole subtree goes, kids by index too.
  tree.Root()->DeleteKid(1);
  EXPECT_EQ(StructTypesOf(tree.AllElements()), QStringList{"P"});
  // Objects of removed elements must leave the document on Save: 21 from Remove, and 24 with its
  // child 25 from DeleteKid. Otherwise they would stay behind with no parent listing them.
  tree.Save();
  EXPECT_EQ(doc->GetObject(21), nullptr);
  EXPECT_EQ(doc->GetObject(24), nullptr);
  EXPECT_EQ(doc->GetObject(25), nullptr);
  ASSERT_NE(doc->GetObject(22), nullptr);
  // The array is indexed by MCID. Slots 0 and 1 lost their owner and read as 0, and slot 2 still
  // names object 22.
  EXPECT_EQ(ParentArray(doc.get(), 0), (std::vector<int>{0, 0, 22}));
  // Content kids under an element are kept when it is removed with its children kept.
  TpdfStructElement *p = tree.AllElements()[0];
  // The Span goes in front of MCID 2, so its content 5 must come back at index 0 when the Span is
  // dissolved.
  TpdfStructElement *span = p->AddElement("Span", 0);
  span->AddContent(0, 5);
  span->Remove(true);
  ASSERT_EQ(p->KidCount(), 2);
  EXPECT_EQ(p->Kids(0)->Mcid(), 5);
  EXPECT_EQ(p->Kids(1)->Mcid(), 2);
}

TEST(PdfStructTreeEdit, SetAttributeByOwner)
{
  // /A starts as a single dictionary of owner Layout, the form that has to grow into an array once
  // a second owner appears.
  auto doc = LoadObjects(TaggedObjects({"q Q"}, TreeCatalog(), {
      {20, "<< /Type /StructTreeRoot /K 21 0 R >>"},
      {21, "<< /S /Table /A << /O /Layout /Placement /Block >> >>"}}));
  TpdfStructTree tree(doc.get());
  TpdfStructElement *table = tree.AllElements()[0];
  table->SetAttribute("Layout", "Width", TpdfNumber::CreateInt(300));
  // For an element that already has an object the change shows up there at once, without Save, so
  // the same dictionary can be checked after each step.
  TpdfDict *d = doc->ResolveDict(doc->GetObject(21));
  EXPECT_EQ(d->Get("A")->ToPdfString(), "<</O /Layout/Placement /Block/Width 300>>");
  // Table is a new owner and turns /A into an array. Height then has to find the Layout entry
  // inside that array instead of adding a second one.
  table->SetAttribute("Table", "Summary", TpdfString::CreateText("S"));
  table->SetAttribute("Layout", "Height", TpdfNumber::CreateInt(20));
  table->SetAttribute("List", "ListNumbering", std::make_unique<TpdfName>("Decimal"));
  EXPECT_EQ(d->Get("A")->ToPdfString(),
            "[<</O /Layout/Placement /Block/Width 300/Height 20>> <</O /Table/Summary (S)>> <</O /List/ListNumbering /Decimal>>]");
  // A new element keeps attributes until Save gives it its object.
  TpdfStructElement *fresh = tree.Root()->AddElement("Figure");
  fresh->SetAttribute("Layout", "BBox", TpdfRect{1, 2, 3, 4}.ToArray());
  tree.Save();
  // The object number may be read only after Save, because a new element has none before.
  TpdfDict *fd = doc->ResolveDict(doc->GetObject(fresh->ObjNum()));
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->Get("A")->ToPdfString(), "<</O /Layout/BBox [1 2 3 4]>>");
  EXPECT_EQ(fd->NameValue("S"), "Figure");
}

TEST(PdfStructTreeEdit, DeepChainsFreeAndWalkWithoutRecursion)
{
  // The depth limit applies to loading only, so AddElement can build a chain of 200000 levels.
  // Each call below has to walk it with a loop; one stack frame per level could exhaust the stack.
  TpdfDocument doc;
  doc.InsertPage(0, TpdfRect{0, 0, 595, 842});
  auto tree = std::make_unique<TpdfStructTree>(&doc);
  TpdfStructElement *e = tree->Root();
  for (int i = 0; i < 200000; ++i)
    e = e->AddElement("Div");
  e->AddContent(0, 0);
  EXPECT_EQ(e->Depth(), 200000);
  EXPECT_EQ(tree->AllElements().size(), 200000u);
  // Pages() gathers from the whole subtree: the only content hangs at the bottom, yet the topmost
  // element reports its page.
  EXPECT_EQ(tree->Root()->Elements()[0]->Pages(), std::vector<int32_t>{0});
  EXPECT_EQ(tree->ElementText(tree->Root()), QString());
  EXPECT_EQ(tree->FindContent(0, 0, 0), e);
  // Frees the tree inside the test body while the document still exists, so the document outlives
  // the tree that points to it.
  tree.reset(); // must not overflow the stack
  SUCCEED();
}

// Content lookup ----------------------------------------------------------------------------

TEST(PdfStructContent, NextMcidAboveContentAndTreeReferences)
{
  // Page 1 numbers its content 0 to 4, so the next free id is 5; page 2 has no marked content and
  // starts at 0.
  QByteArray five;
  for (int i = 0; i < 5; ++i)
    five += "/P <</MCID " + QByteArray::number(i) + ">> BDC 0 0 10 10 re f EMC\n";
  auto doc = LoadObjects(TaggedObjects({five, "q Q"}));
  TpdfStructTree tree(doc.get());
  EXPECT_EQ(tree.NextMcid(0, 0), 5);
  EXPECT_EQ(tree.NextMcid(1, 0), 0);
  EXPECT_EQ(tree.NextMcid(7, 0), 0); // no such page: empty analysis
  TpdfStructElement *p = tree.Root()->AddElement("P");
  p->AddContent(1, 41);
  // Content 41 exists only as a reference in the tree and not in the page stream, but it must
  // still be counted, or a new id could collide with it.
  EXPECT_EQ(tree.NextMcid(1, 0), 42);
  // Ids run out at 2^31 - 1 instead of wrapping.
  p->AddContent(1, 2147483647);
  EXPECT_THROW(tree.NextMcid(1, 0), EpdfError);
}

TEST(PdfStructContent, FormsWithOwnStructParentsAndPlainForms)
{
  // Replaces page object 4 so that the page has the form XObjects in its resources beside the
  // font.
  auto page = [](const QByteArray &AXObjects) {
    return "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /XObject << " + AXObjects +
           " >> >> /Contents 5 0 R >>";
  };
  // Form 30 has its own /StructParents and therefore its own set of MCIDs. Form 31 has none and
  // counts as part of the page content around it: its 10 by 10 square is doubled by /Matrix and
  // moved by 100, which gives 100 to 120 in both directions.
  auto doc = LoadObjects(TaggedObjects({"/P <</MCID 1>> BDC /Fo Do EMC\n/P <</MCID 2>> BDC q 1 0 0 1 100 100 cm /Fp Do Q EMC"}, {}, {
      {4, page("/Fo 30 0 R /Fp 31 0 R")},
      {30, Stm("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /StructParents 5", "/Span <</MCID 9>> BDC 0 0 5 5 re f EMC 50 50 m 60 60 l S")},
      {31, Stm("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 0 0]", "0 0 10 10 re f")}}));
  TpdfStructTree tree(doc.get());
  // A key holds the owner in the upper 32 bits and the MCID in the lower ones, with owner 0 for
  // the page itself. Ids of the page and of the form can thus be equal without clashing, and page
  // keys sort first.
  EXPECT_EQ(tree.ContentKeys(0), (std::vector<int64_t>{2, (int64_t(30) << 32) | 9}));
  // NextMcid takes the page and then the owner, while ContentBounds takes the MCID between them.
  EXPECT_EQ(tree.NextMcid(0, 0), 3);
  EXPECT_EQ(tree.NextMcid(0, 30), 10);
  EXPECT_EQ(tree.ContentBounds(0, 9, 30), (TpdfRect{0, 0, 5, 5}));
  // The plain form adds its painted area, transformed, to the MCID around it.
  EXPECT_EQ(tree.ContentBounds(0, 2, 0), (TpdfRect{100, 100, 120, 120}));
  // MCID 1 only holds the form with its own ids, whose unnumbered path belongs to no id.
  EXPECT_EQ(tree.ContentBounds(0, 1, 0), (TpdfRect{}));
}

TEST(PdfStructContent, MarkedContentNestingAndFormDepth)
{
  // Builds nested forms from object 30 on. Each one only draws the next, and the last one paints
  // the square, so the square is found only if the walk gets down to the last form.
  auto chain = [](int AForms) {
    std::map<int, QByteArray> o;
    o[4] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 30 0 R >> >> /Contents 5 0 R >>";
    for (int i = 0; i < AForms; ++i) {
      const bool last = i + 1 == AForms;
      o[30 + i] = Stm("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm " +
                          QByteArray::number(31 + i) + " 0 R >> >>",
                      last ? "0 0 10 10 re f" : "/Fm Do");
    }
    return o;
  };
  {
    auto doc = LoadObjects(TaggedObjects({"/P <</MCID 0>> BDC /Fm Do EMC"}, {}, chain(12)));
    TpdfStructTree tree(doc.get());
    EXPECT_EQ(tree.ContentBounds(0, 0, 0), (TpdfRect{0, 0, 10, 10}));
  }
  {
    // Twelve nested forms are followed, the thirteenth is not. Its square is then missing without
    // a warning, and MCID 0 has no painted content left to be listed.
    auto doc = LoadObjects(TaggedObjects({"/P <</MCID 0>> BDC /Fm Do EMC"}, {}, chain(13)));
    TpdfStructTree tree(doc.get());
    EXPECT_EQ(tree.ContentBounds(0, 0, 0), (TpdfRect{}));
    EXPECT_TRUE(tree.ContentKeys(0).empty());
    EXPECT_TRUE(tree.Warnings().isEmpty());
  }
  // A BMC inside numbered content keeps the number; after the BDC's EMC nothing is recorded.
  auto doc = LoadObjects(TaggedObjects({
      "/P <</MCID 3>> BDC /Inner BMC 10 10 m 20 30 l S EMC 40 40 m 50 45 l S EMC 100 100 m 200 200 l S\n"
      "/Span /MC0 BDC 0 500 5 5 re f EMC /Span BMC 0 0 1 1 re n EMC EMC EMC",
  }, {}, {{4, "<< /Type /Page /Parent 2 0 R /Resources << /Properties << /MC0 << /MCID 6 >> >> >> /Contents 5 0 R >>"}}));
  TpdfStructTree tree(doc.get());
  // The box joins the lines inside and after the inner BMC: 10,10 to 20,30 and 40,40 to 50,45. The
  // line from 100 to 200 comes after the outer EMC and must not widen it.
  EXPECT_EQ(tree.ContentBounds(0, 3, 0), (TpdfRect{10, 10, 50, 45}));
  // The number 6 comes from the page's /Properties through the name MC0. The EMCs left over at the
  // end of the stream must not disturb what was recorded.
  EXPECT_EQ(tree.ContentBounds(0, 6, 0), (TpdfRect{0, 500, 5, 505}));
  EXPECT_EQ(tree.ContentKeys(0), (std::vector<int64_t>{3, 6}));
}

TEST(PdfStructContent, RunawayFormsEndInOneWarningPerAnalysis)
{
  // A form that draws itself eight times: the walk stops at the operator limit instead of
  // running 8^12 times, and the page keeps what was gathered before.
  auto doc = LoadObjects(TaggedObjects({"/P <</MCID 0>> BDC 0 0 10 10 re f /Fm Do EMC"}, {}, {
      {4, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 30 0 R >> >> /Contents 5 0 R >>"},
      {30, Stm("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm 30 0 R >> >>",
               "/Fm Do /Fm Do /Fm Do /Fm Do /Fm Do /Fm Do /Fm Do /Fm Do")}}));
  TpdfStructTree tree(doc.get());
  // The square is painted before the first form is drawn, so it was gathered before the limit
  // struck.
  EXPECT_EQ(tree.ContentBounds(0, 0, 0), (TpdfRect{0, 0, 10, 10}));
  // Uses the stored analysis of the page, which is why there is still one warning after both
  // calls.
  EXPECT_EQ(tree.NextMcid(0, 0), 1);
  EXPECT_EQ(tree.Warnings(), QStringList{"Seite 1: Inhalt nicht auswertbar (zu viele Operatoren)."});
  // Drops the stored analysis, so the next query runs into the limit again and adds the second
  // warning.
  tree.InvalidateContent(-1);
  tree.ContentKeys(0);
  EXPECT_EQ(tree.Warnings().size(), 2);
}

TEST(PdfStructContent, ElementTextJoinsPiecesAndCuts)
{
  // The artifact line carries no MCID, so its text must not turn up in the results below.
  auto doc = LoadObjects(TaggedObjects({
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Hello) Tj ET EMC\n"
      "/P <</MCID 1>> BDC BT /F1 12 Tf 72 680 Td (World) Tj ET EMC\n"
      "/P <</MCID 2>> BDC BT /F1 12 Tf 72 660 Td (The quick brown fox jumps) Tj ET EMC\n"
      "/Artifact BMC BT /F1 12 Tf 72 640 Td (Page 1) Tj ET EMC\n"}));
  TpdfStructTree tree(doc.get());
  auto *sect = tree.Root()->AddElement("Sect");
  auto *a = sect->AddElement("P");
  a->AddContent(0, 0);
  a->AddContent(0, 1);
  auto *b = sect->AddElement("P");
  b->AddContent(0, 2);
  // MCID 0 is also held by the first P. The Span's ActualText stands in for its content, so
  // "Hello" does not appear a second time in the Sect.
  auto *c = sect->AddElement("Span");
  c->SetActualText("replacement");
  c->AddContent(0, 0);
  EXPECT_EQ(tree.ContentText(0, 0, 0), "Hello");
  EXPECT_EQ(tree.ContentText(0, 9, 0), QString());
  EXPECT_EQ(tree.ElementText(a), "Hello World");
  // The limit counts the characters kept, and the ellipsis comes on top: "The quick " has 10
  // characters, the result 11.
  EXPECT_EQ(tree.ElementText(b, 10), QString("The quick ") + QChar(0x2026));
  EXPECT_EQ(tree.ElementText(c), "replacement");
  EXPECT_EQ(tree.ElementText(sect), "Hello World The quick brown fox jumps replacement");
  // A piece that starts with a space is joined as it is; line feeds become spaces.
  c->SetActualText(" tail\r\nnext");
  EXPECT_EQ(tree.ElementText(b), "The quick brown fox jumps");
  // No second space is put before "tail", and the pair of carriage return and line feed becomes a
  // single space.
  EXPECT_EQ(tree.ElementText(sect), "Hello World The quick brown fox jumps tail next");
  EXPECT_EQ(tree.FindContent(0, 1, 0), a);
  // No element refers to MCID 3, so the lookup gives null and does not throw.
  EXPECT_EQ(tree.FindContent(0, 3, 0), nullptr);
}

TEST(PdfStructContent, BoundsOfAnnotationsAndTheSmallestElementUnderAPoint)
{
  // The annotation's /Rect has its corners swapped, so the bounds must be put in order: [110 40 10
  // 20] becomes 10,20 to 110,40.
  auto doc = LoadObjects(TaggedObjects({"/P <</MCID 0>> BDC 0 0 200 100 re f EMC /Link <</MCID 1>> BDC 50 50 10 10 re f EMC"}, {}, {
      {30, "<< /Type /Annot /Subtype /Link /Rect [110 40 10 20] >>"}}));
  TpdfStructTree tree(doc.get());
  auto *p = tree.Root()->AddElement("P");
  p->AddContent(0, 0);
  auto *link = p->AddElement("Link");
  link->AddContent(0, 1);
  auto *annot = tree.Root()->AddElement("Annot");
  annot->AddObject(0, 30);
  EXPECT_EQ(tree.ElementBounds(annot, 0), (TpdfRect{10, 20, 110, 40}));
  // The annotation is on the first page only, so its bounds on another page are empty.
  EXPECT_EQ(tree.ElementBounds(annot, 1), (TpdfRect{}));
  EXPECT_EQ(tree.ElementBounds(p, 0), (TpdfRect{0, 0, 200, 100}));
  EXPECT_EQ(tree.FindObject(30), annot);
  // The point lies in the boxes of both P and Link, and the smaller box wins. The annotation ends
  // at y 40 and is not hit.
  EXPECT_EQ(tree.ElementAt(0, TpdfPoint{55, 55}), link);
  EXPECT_EQ(tree.ElementAt(0, TpdfPoint{150, 20}), p);
  EXPECT_EQ(tree.ElementAt(0, TpdfPoint{200.5, 100.5}), p); // edges grown by 0.5 count
  EXPECT_EQ(tree.ElementAt(0, TpdfPoint{300, 300}), nullptr);
}

// Saving ------------------------------------------------------------------------------------

TEST(PdfStructSave, EmptyTreeSavesAMarkedRoot)
{
  TpdfDocument doc;
  doc.InsertPage(0, TpdfRect{0, 0, 595, 842});
  TpdfStructTree tree(&doc);
  tree.Save();
  // The root must be a reference and not an inline dictionary, since top-level elements name it in
  // their /P.
  auto *ref = PdfAs<TpdfRef>(doc.Catalog()->Get("StructTreeRoot"));
  ASSERT_NE(ref, nullptr);
  TpdfDict *root = StructRoot(&doc);
  EXPECT_EQ(root->NameValue("Type"), "StructTreeRoot");
  // Empty parts are left out, but the ParentTree is written even with no entries.
  EXPECT_FALSE(root->Has("K"));
  EXPECT_FALSE(root->Has("IDTree"));
  EXPECT_FALSE(root->Has("RoleMap"));
  EXPECT_EQ(root->IntValue("ParentTreeNextKey", -1), 0);
  EXPECT_EQ(doc.DictArray(doc.DictDict(root, "ParentTree"), "Nums")->Count(), 0);
  EXPECT_TRUE(doc.DictDict(doc.Catalog(), "MarkInfo")->BoolValue("Marked", false));
  // Saving puts the root into the document, so from then on the tree counts as existing.
  EXPECT_TRUE(tree.Existed());
  EXPECT_TRUE(DocTest::QpdfCheck(doc.SaveToBytes()));
}

TEST(PdfStructSave, KidsAsIntegersOrReferencesAndParentTreeArrays)
{
  // Nothing draws form 30 on a page; the test names it as owner itself, so Save has to work from
  // the tree alone.
  auto doc = LoadObjects(TaggedObjects({"q Q", "q Q"}, {}, {
      {30, Stm("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "q Q")},
      {31, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"}}));
  TpdfStructTree tree(doc.get());
  auto *p = tree.Root()->AddElement("P");
  p->AddContent(0, 0);
  auto *q = tree.Root()->AddElement("P");
  q->AddContent(0, 2);
  q->AddContent(1, 0);
  q->AddContent(0, 0, 30);
  auto *link = tree.Root()->AddElement("Link");
  link->AddObject(0, 31);
  tree.Save();
  TpdfDict *pd = doc->ResolveDict(doc->GetObject(p->ObjNum()));
  // A single kid is written without an array, and content on the element's own /Pg as a bare
  // number.
  EXPECT_EQ(pd->Get("K")->ToPdfString(), "0");
  EXPECT_EQ(pd->Get("Pg")->ToPdfString(), "4 0 R");
  TpdfDict *qd = doc->ResolveDict(doc->GetObject(q->ObjNum()));
  // Only MCID 2 lies on the element's own page. The other two need an MCR dictionary, one to name
  // the second page, the other to name the form through /Stm.
  EXPECT_EQ(qd->Get("K")->ToPdfString(),
            "[2 <</Type /MCR/Pg 6 0 R/MCID 0>> <</Type /MCR/Pg 4 0 R/Stm 30 0 R/MCID 0>>]");
  TpdfDict *ld = doc->ResolveDict(doc->GetObject(link->ObjNum()));
  EXPECT_EQ(ld->Get("K")->ToPdfString(), "<</Type /OBJR/Pg 4 0 R/Obj 31 0 R>>");
  // Keys: page 1, page 2, the form (page order, then owner), then the annotation.
  TpdfDict *page1 = doc->GetPage(0)->Dict();
  EXPECT_EQ(page1->IntValue("StructParents", -1), 0);
  EXPECT_EQ(doc->GetPage(1)->Dict()->IntValue("StructParents", -1), 2);
  // The form belongs to page 1 and is numbered right after it, so it gets key 1 and the second
  // page key 2.
  EXPECT_EQ(doc->ResolveStream(doc->GetObject(30))->Dict()->IntValue("StructParents", -1), 1);
  EXPECT_EQ(doc->ResolveDict(doc->GetObject(31))->IntValue("StructParent", -1), 3);
  // Slot 1 stays empty because the page uses only MCIDs 0 and 2.
  EXPECT_EQ(ParentArray(doc.get(), 0), (std::vector<int>{p->ObjNum(), 0, q->ObjNum()}));
  EXPECT_EQ(ParentArray(doc.get(), 1), std::vector<int>{q->ObjNum()});
  EXPECT_EQ(ParentArray(doc.get(), 2), std::vector<int>{q->ObjNum()});
  // An annotation is one object with one owner, so its entry is a plain reference and not an
  // array, and its key is stored as /StructParent.
  EXPECT_EQ(ParentTreeNums(doc.get())[3]->ToPdfString(), QString("%1 0 R").arg(link->ObjNum()));
  EXPECT_EQ(StructRoot(doc.get())->IntValue("ParentTreeNextKey", -1), 4);
  EXPECT_EQ(StructRoot(doc.get())->Get("K")->ToPdfString(),
            QString("[%1 0 R %2 0 R %3 0 R]").arg(p->ObjNum()).arg(q->ObjNum()).arg(link->ObjNum()));
  EXPECT_TRUE(DocTest::QpdfCheck(doc->SaveToBytes()));
}

// Keys end one below the largest integer (ParentTreeNextKey must still be one): past an existing
// key at the end of the range new keys take the free ones below it.
TEST(PdfStructSave, KeysNearTheEndOfTheRangeStayPositive)
{
  // Page 1 holds the highest allowed key and page 2 holds 0, while page 3 has no key. The next key
  // upwards, 2147483647, is out of range, so page 3 must take the lowest free one, which is 1.
  auto doc = LoadObjects(TaggedObjects({"q Q", "q Q", "q Q"}, {}, {
      {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /StructParents 2147483646 >>"},
      {6, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /StructParents 0 >>"}}));
  TpdfStructTree tree(doc.get());
  auto *p = tree.Root()->AddElement("P");
  p->AddContent(0, 0);
  p->AddContent(1, 0);
  p->AddContent(2, 0);
  tree.Save();
  EXPECT_EQ(doc->GetPage(0)->Dict()->IntValue("StructParents", -1), 2147483646);
  EXPECT_EQ(doc->GetPage(1)->Dict()->IntValue("StructParents", -1), 0);
  EXPECT_EQ(doc->GetPage(2)->Dict()->IntValue("StructParents", -1), 1);
  // One above the highest key in use, and still a valid 32-bit integer.
  EXPECT_EQ(StructRoot(doc.get())->IntValue("ParentTreeNextKey", -1), 2147483647);
  EXPECT_EQ(ParentArray(doc.get(), 1), std::vector<int>{p->ObjNum()});
  // a key above the range is taken as no key at all
  auto big = LoadObjects(TaggedObjects({"q Q", "q Q"}, {}, {
      {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /StructParents 2147483647 >>"}}));
  TpdfStructTree bigTree(big.get());
  auto *b = bigTree.Root()->AddElement("P");
  b->AddContent(0, 0);
  b->AddContent(1, 0);
  bigTree.Save();
  // The page gets a fresh key from 0 on, as if /StructParents were not there, and the next key
  // stays small.
  EXPECT_EQ(big->GetPage(0)->Dict()->IntValue("StructParents", -1), 0);
  EXPECT_EQ(big->GetPage(1)->Dict()->IntValue("StructParents", -1), 1);
  EXPECT_EQ(StructRoot(big.get())->IntValue("ParentTreeNextKey", -1), 2);
  EXPECT_TRUE(DocTest::QpdfCheck(doc->SaveToBytes()));
}

TEST(PdfStructSave, ExistingKeysAreKeptOnceAndNewKeysGoAbove)
{
  // Two pages share key 7, but one key can hold only one array. The first page keeps it and the
  // second gets a new one.
  auto doc = LoadObjects(TaggedObjects({"q Q", "q Q", "q Q"}, {}, {
      {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /StructParents 7 >>"},
      {6, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /StructParents 7 >>"}}));
  TpdfStructTree tree(doc.get());
  auto *p = tree.Root()->AddElement("P");
  p->AddContent(0, 0);
  p->AddContent(1, 0);
  p->AddContent(2, 0);
  tree.Save();
  EXPECT_EQ(doc->GetPage(0)->Dict()->IntValue("StructParents", -1), 7);
  EXPECT_EQ(doc->GetPage(1)->Dict()->IntValue("StructParents", -1), 8);
  // New keys go on from the highest one, 8 and then 9, although 0 to 6 are free; lower keys are
  // used only at the end of the range.
  EXPECT_EQ(doc->GetPage(2)->Dict()->IntValue("StructParents", -1), 9);
  EXPECT_EQ(StructRoot(doc.get())->IntValue("ParentTreeNextKey", -1), 10);
  // A second save keeps the keys and rebuilds the ParentTree with the new element.
  auto *q = tree.Root()->AddElement("P");
  // Adds a second element to page 2, so its array under key 8 must grow to two slots, one for each
  // MCID.
  q->AddContent(1, 1);
  // Setting an empty text still writes /Alt, while the element whose Alt was never set gets no
  // entry.
  q->SetAlt(QString());
  tree.Save();
  EXPECT_EQ(doc->GetPage(1)->Dict()->IntValue("StructParents", -1), 8);
  EXPECT_EQ(ParentArray(doc.get(), 8), (std::vector<int>{p->ObjNum(), q->ObjNum()}));
  TpdfDict *qd = doc->ResolveDict(doc->GetObject(q->ObjNum()));
  EXPECT_EQ(qd->Get("Alt")->ToPdfString(), "()");
  EXPECT_FALSE(doc->ResolveDict(doc->GetObject(p->ObjNum()))->Has("Alt"));
  EXPECT_EQ(tree.AllElements().size(), 2u);
}

TEST(PdfStructSave, NamespacesIdsRoleMapAndHugeMcids)
{
  TpdfDocument doc;
  doc.InsertPage(0, TpdfRect{0, 0, 595, 842});
  TpdfStructTree tree(&doc);
  auto *a = tree.Root()->AddElement("Title");
  a->SetNamespace(PdfNsPdf20);
  a->SetId("first");
  auto *b = tree.Root()->AddElement("Strong");
  b->SetNamespace(PdfNsPdf20);
  b->SetId("zweite Ü");
  auto *c = tree.Root()->AddElement("Custom");
  // The ParentTree array is indexed by MCID, so this one would need over two billion slots. Save
  // leaves it out there with a warning but keeps it in the element's /K, from which the loaded
  // copy reads it back.
  c->AddContent(0, 2000000000);
  c->AddContent(0, 1);
  tree.RoleMap()["Custom"] = "P";
  tree.Save();
  TpdfDict *root = StructRoot(&doc);
  // Both elements use the same namespace and must share one object instead of getting one each.
  TpdfArray *nss = doc.DictArray(root, "Namespaces");
  ASSERT_NE(nss, nullptr);
  ASSERT_EQ(nss->Count(), 1);
  const QString nsRef = nss->GetItem(0)->ToPdfString();
  EXPECT_EQ(doc.ResolveDict(doc.GetObject(a->ObjNum()))->Get("NS")->ToPdfString(), nsRef);
  EXPECT_EQ(doc.ResolveDict(doc.GetObject(b->ObjNum()))->Get("NS")->ToPdfString(), nsRef);
  EXPECT_EQ(doc.ResolveDict(nss->GetItem(0))->TextValue("NS"), PdfNsPdf20);
  EXPECT_EQ(root->Get("RoleMap")->ToPdfString(), "<</Custom /P>>");
  // Names alternates between id and reference, so two ids give four items, sorted by id.
  TpdfArray *names = doc.DictArray(doc.DictDict(root, "IDTree"), "Names");
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->Count(), 4);
  EXPECT_EQ(PdfAs<TpdfString>(names->GetItem(0))->AsText(), "first");
  EXPECT_EQ(PdfAs<TpdfString>(names->GetItem(2))->AsText(), "zweite Ü");
  EXPECT_EQ(names->GetItem(3)->ToPdfString(), QString("%1 0 R").arg(b->ObjNum()));
  // Slot 0 is unused and slot 1 belongs to the Custom element; the huge MCID does not stretch the
  // array.
  EXPECT_EQ(ParentArray(&doc, 0), (std::vector<int>{0, c->ObjNum()}));
  EXPECT_TRUE(tree.Warnings().contains("MCID 2000000000 zu groß; nicht im ParentTree."));
  // A loaded copy reads the namespace and the ids back.
  auto again = TpdfDocument::LoadFromBytes(doc.SaveToBytes());
  TpdfStructTree loaded(again.get());
  ASSERT_EQ(loaded.AllElements().size(), 3u);
  EXPECT_EQ(loaded.AllElements()[0]->Namespace(), PdfNsPdf20);
  // Title is standard only in PDF 2.0, so this also shows that the namespace was saved and loaded.
  // Custom becomes P through the role map.
  EXPECT_EQ(loaded.AllElements()[0]->StandardType(), "Title");
  EXPECT_EQ(loaded.AllElements()[1]->Id(), "zweite Ü");
  EXPECT_EQ(loaded.AllElements()[2]->StandardType(), "P");
  EXPECT_EQ(loaded.AllElements()[2]->Kids(0)->Mcid(), 2000000000);
}

TEST(PdfStructSave, InlineRootAndInlineElementsBecomeObjects)
{
  auto doc = LoadObjects(TaggedObjects({"q Q"}, "/StructTreeRoot << /Type /StructTreeRoot /K << /S /Sect /K [<< /S /P /Pg 4 0 R /K 0 >>] >> >>"));
  TpdfStructTree tree(doc.get());
  ASSERT_EQ(StructTypesOf(tree.AllElements()), (QStringList{"Sect", "P"}));
  // Inline elements have no object number until Save turns them into objects of their own.
  EXPECT_EQ(tree.AllElements()[1]->ObjNum(), -1);
  tree.Save();
  auto *ref = PdfAs<TpdfRef>(doc->Catalog()->Get("StructTreeRoot"));
  ASSERT_NE(ref, nullptr);
  // The same elements are read again after Save, which now carry their numbers.
  TpdfStructElement *sect = tree.AllElements()[0], *p = tree.AllElements()[1];
  EXPECT_GT(sect->ObjNum(), 0);
  EXPECT_EQ(p->ObjNum(), sect->ObjNum() + 1); // numbered in pre-order
  EXPECT_EQ(StructRoot(doc.get())->Get("K")->ToPdfString(), QString("%1 0 R").arg(sect->ObjNum()));
  TpdfDict *sd = doc->ResolveDict(doc->GetObject(sect->ObjNum()));
  EXPECT_EQ(sd->Get("K")->ToPdfString(), QString("%1 0 R").arg(p->ObjNum()));
  // A top-level element names the root object as its parent, so the root needs a number before its
  // kids are written.
  EXPECT_EQ(sd->Get("P")->ToPdfString(), QString("%1 0 R").arg(ref->Num()));
  EXPECT_FALSE(sd->Has("Pg")); // no content of its own
  EXPECT_EQ(ParentArray(doc.get(), 0), std::vector<int>{p->ObjNum()});
  EXPECT_TRUE(DocTest::QpdfCheck(doc->SaveToBytes()));
}
