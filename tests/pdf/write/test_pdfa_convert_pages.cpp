// PDF/A conversion of pages, resources and graphics states: page boxes, page entries, the walk of
// shared forms, graphics-state entries by part, the fonts-only run and progress.
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Progress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// These tests build small PDFs in memory, convert them in place and read the outcome from the same
// document object. The helpers above the tests supply the steps: one assembles a page with extra
// entries and resources, this one runs the whole conversion and returns its notes, and another
// reads a page box back. Tests that need to see what the walk gathered create a TConverter
// themselves, call FixPages and only then read its owners, resource lists and fonts. Part 4 is run
// without a conformance level, the other parts with level B.
QStringList PdfAPgRun(TpdfDocument *ADoc, int APart, bool AFontsOnly = false)
{
  TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, APart == 4 ? 0 : u'B'));
  o.FontsOnly = AFontsOnly;
  return PdfAConvertDocument(ADoc, o);
}

// ADict is the inside of the dictionary without its brackets, since /Length is appended here. The
// length counts AData alone, so the line break before endstream stays outside it.
QByteArray PdfAPgStream(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// One page (object 4) with the given page entries and resources; the tree root carries ARootExtra.
std::unique_ptr<TpdfDocument> PdfAPgDoc(const QByteArray &APageExtra, const QByteArray &ARes = {},
                                        const std::map<int, QByteArray> &AMore = {}, const QByteArray &ARootExtra = {})
{
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[2] = "<< /Type /Pages /Kids [4 0 R] /Count 1 " + ARootExtra + " >>";
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << " + ARes + " >> /Contents 5 0 R " + APageExtra + " >>";
  // AMore is applied last, so an entry with a number already in the map replaces that object,
  // including the page tree (2) and the page (4) set just above.
  for (const auto &[num, body] : AMore) objs[num] = body;
  return Load(DocTest::BuildPdf(objs, {}));
}

// Reads the page's own dictionary without looking at the parent. An empty result therefore means
// that the page has no such entry itself, which is how the test tells an inherited box from one
// written into the page.
QByteArray PdfAPgBox(TpdfDocument *ADoc, const char *AKey)
{
  TpdfObject *box = ADoc->GetPage(0)->Dict()->Get(AKey);
  return box ? box->ToPdfBytes() : QByteArray();
}

} // namespace

TEST(PdfAConvertPages, PageBoxesClampedAndInheritedBoxesWrittenIntoThePage)
{
  struct Case {
    const char *Name;
    // Page goes into the page dictionary, Root into the page tree node above it, from which the
    // page inherits.
    QByteArray Page, Root;
    const char *Key;
    // The box expected in the page itself; empty when the page must not receive one of its own.
    QByteArray Expect;
    bool Note;
  } cases[] = {
      {"tiny media box", "/MediaBox [0 0 2 2]", "", "MediaBox", "[0 0 3 3]", true},
      {"wide media box", "/MediaBox [0 0 20000 100]", "", "MediaBox", "[0 0 14400 100]", true},
      {"thin crop box", "/MediaBox [0 0 600 800] /CropBox [0 0 2 500]", "", "CropBox", "[0 0 3 500]", true},
      {"reversed crop box of five", "/MediaBox [0 0 600 800] /CropBox [10 10 5 5]", "", "CropBox", "[10 10 5 5]", false},
      {"inherited media box", "", "/MediaBox [0 0 1 1]", "MediaBox", "[0 0 3 3]", true},
      {"inherited crop box", "/MediaBox [0 0 600 800]", "/CropBox [0 0 1 500]", "CropBox", "[0 0 3 500]", true},
      {"fine inherited box stays inherited", "/MediaBox [0 0 600 800]", "/TrimBox [0 0 100 100]", "TrimBox", "", false},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh document because conversion changes it. For the inherited /MediaBox
    // [0 0 1 1] the sides of 1 are below the minimum of 3, so the page must end up with its own [0
    // 0 3 3]. The crop box [10 10 5 5] has sides of 5 whichever corner comes first, so it keeps
    // its order and gives no note.
    auto doc = PdfAPgDoc(c.Page, {}, {}, c.Root);
    const QStringList notes = PdfAPgRun(doc.get(), 2);
    EXPECT_EQ(PdfAPgBox(doc.get(), c.Key), c.Expect) << c.Name;
    // Compared with the flag rather than just expected to be true, so that a note about an
    // untouched box fails too.
    EXPECT_EQ(notes.contains("Seitengrößen auf 3 bis 14400 Einheiten begrenzt."), c.Note) << c.Name;
    if (c.Note) {
      // the validator reads inherited boxes too: after conversion the box row is clear
      auto back = SaveAndReload(doc.get());
      EXPECT_FALSE(FindRule(ValidatePdfAFlavour(back.get(), TpdfAFlavour::Make(2, u'B')), 22, 2)) << c.Name;
    }
  }
}

TEST(PdfAConvertPages, PageEntriesAndTransparencyGroups)
{
  for (int part : {1, 2}) {
    auto doc = PdfAPgDoc("/AA << /O << /S /JavaScript /JS (x) >> >> /PresSteps << >> /Group << /S /Transparency >>");
    const QStringList notes = PdfAPgRun(doc.get(), part);
    TpdfDict *pd = doc->GetPage(0)->Dict();
    EXPECT_FALSE(pd->Has("AA")) << part;
    EXPECT_FALSE(pd->Has("PresSteps")) << part;
    // The transparency group goes only in part 1; the two entries checked before it go in both
    // parts.
    EXPECT_EQ(pd->Has("Group"), part != 1) << part;
    EXPECT_TRUE(notes.contains("Zusatzaktionen (/AA) entfernt.")) << part;
  }
}

TEST(PdfAConvertPages, GraphicsStatesByPart)
{
  struct Case {
    const char *Name;
    // The same entry can have different outcomes by part: /Multiply stays in part 2 and becomes
    // /Normal in part 1.
    int Part;
    QByteArray State;
    const char *Key;
    QByteArray Expect; // empty: removed
  } cases[] = {
      {"TR removed", 2, "/TR /Identity", "TR", ""},
      {"TR2 Identity to Default", 2, "/TR2 /Identity", "TR2", "/Default"},
      {"TR2 Default stays", 2, "/TR2 /Default", "TR2", "/Default"},
      {"HTP removed in part 2", 2, "/HTP [1 2]", "HTP", ""},
      {"HTO removed in part 4", 4, "/HTO [1 2]", "HTO", ""},
      {"HTO kept in part 2", 2, "/HTO [1 2]", "HTO", "[1 2]"},
      {"halftone type 6 removed", 2, "/HT << /HalftoneType 6 /Width 1 /Height 1 >>", "HT", ""},
      {"halftone type 5 keeps itself", 2, "/HT << /HalftoneType 5 /HalftoneName (x) >>", "HT", "<</HalftoneType 5>>"},
      {"halftone by name stays", 2, "/HT /Default", "HT", "/Default"},
      {"unknown intent", 2, "/RI /Vivid", "RI", "/RelativeColorimetric"},
      {"Multiply in part 2 stays", 2, "/BM /Multiply", "BM", "/Multiply"},
      {"Multiply in part 1 to Normal", 1, "/BM /Multiply", "BM", "/Normal"},
      {"unknown blend mode array", 2, "/BM [/Funky /Multiply]", "BM", "/Normal"},
      {"CA almost 1 stays in part 1", 1, "/CA 0.9999995 /ca 1", "CA", "0.9999995"},
      {"CA 0.5 goes in part 1", 1, "/CA 0.5 /ca 1", "ca", ""},
      {"CA 0.5 stays in part 2", 2, "/CA 0.5", "CA", "0.5"},
      {"soft mask to None in part 1", 1, "/SMask << /S /Luminosity /G 40 0 R >>", "SMask", "/None"},
  };
  for (const Case &c : cases) {
    // the state is reached directly and through a shading pattern
    for (bool viaPattern : {false, true}) {
      // Both routes refer to object 30 instead of holding the state inline, so the converted state
      // can be read from one place either way.
      const QByteArray res = viaPattern ? "/Pattern << /P1 << /PatternType 2 /Shading << >> /ExtGState 30 0 R >> >>"
                                        : "/ExtGState << /G1 30 0 R >>";
      // Object 40 is the form that the soft mask case names as its group; the other states do not
      // refer to it.
      auto doc = PdfAPgDoc({}, res,
                           {{30, "<< /Type /ExtGState " + c.State + " >>"},
                            {40, PdfAPgStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "")}});
      PdfAPgRun(doc.get(), c.Part);
      TpdfDict *gs = doc->ResolveDict(doc->GetObject(30));
      TpdfObject *v = gs->Get(c.Key);
      QByteArray got = v ? v->ToPdfBytes() : QByteArray();
      // Spaces are dropped on both sides, so the comparison does not depend on how the writer
      // separates tokens: "[1 2]" is compared as "[12]".
      got.replace(" ", "");
      QByteArray expect = c.Expect;
      expect.replace(" ", "");
      // Expected numbers are compared by value, not by spelling. The tolerance of 1e-9 still tells
      // 0.9999995 from 1, which are 5e-7 apart, and a missing key reads as -1 and fails. Arrays
      // start with a bracket and so take the text comparison.
      if (!expect.isEmpty() && (expect[0] == '0' || expect[0] == '1'))
        EXPECT_NEAR(gs->NumberValue(c.Key, -1), expect.toDouble(), 1e-9) << c.Name << (viaPattern ? " via pattern" : "");
      else
        EXPECT_EQ(got, expect) << c.Name << (viaPattern ? " via pattern" : "");
    }
  }
  // part 1 notes transparency; part 2 notes only unknown blend modes
  auto one = PdfAPgDoc({}, "/ExtGState << /G1 << /BM /Multiply >> >>");
  EXPECT_TRUE(PdfAPgRun(one.get(), 1).contains("Transparenz (Füllmethoden, Deckkraft, weiche Masken) entfernt (PDF/A-1)."));
  auto two = PdfAPgDoc({}, "/ExtGState << /G1 << /BM /Funky >> >>");
  EXPECT_TRUE(PdfAPgRun(two.get(), 2).contains("Unbekannte Füllmethoden durch Normal ersetzt."));
}

TEST(PdfAConvertPages, SharedFormWalkedOnceWithTheFirstPagesResources)
{
  std::map<int, QByteArray> objs = PdfATestPages(3);
  // The form uses /F1 but has no /Resources, so the name can only be resolved through a page that
  // draws it.
  objs[40] = PdfAPgStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "/F1 12 Tf");
  for (int i = 0; i < 3; ++i) {
    const QByteArray font = QByteArray::number(50 + i);
    // Page i is object 4 + 2i with its contents in 5 + 2i, and names its font /F1, /F2 or /F3. The
    // font name found in the form afterwards thus shows which page supplied the resources.
    objs[4 + 2 * i] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 40 0 R >> /Font << /F" +
                      QByteArray::number(i + 1) + " " + font + " 0 R >> >> /Contents " + QByteArray::number(5 + 2 * i) +
                      " 0 R >>";
    objs[50 + i] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  }
  auto doc = Load(DocTest::BuildPdf(objs, {}));
  TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B')));
  conv.FixPages();
  TpdfStream *form = PdfAs<TpdfStream>(doc->GetObject(40));
  TpdfDict *res = doc->ResolveDict(form->Dict()->Get("Resources"));
  ASSERT_TRUE(res);
  TpdfDict *fonts = doc->ResolveDict(res->Get("Font"));
  ASSERT_TRUE(fonts);
  EXPECT_TRUE(fonts->Has("F1"));
  // /F2 would appear here if the second page's resources had been merged in or had replaced the
  // first page's.
  EXPECT_FALSE(fonts->Has("F2"));
  int formOwners = 0;
  for (const TContentOwner &o : conv.Owners())
    if (o.Stream == form) ++formOwners;
  EXPECT_EQ(formOwners, 1);
  // three pages, one form, their resources each once; three fonts met once each
  EXPECT_EQ(conv.Owners().size(), 4u);
  EXPECT_EQ(conv.ResList().size(), 4u);
  EXPECT_EQ(conv.Fonts().size(), 3u);
}

TEST(PdfAConvertPages, Type3GlyphsAndAppearancesAreOwners)
{
  // Both glyph names point to stream 31, and the annotation's normal appearance is a dictionary of
  // two states with a form each. The walk has to go through both levels and still list the shared
  // glyph stream once.
  auto doc = PdfAPgDoc("/Annots [60 0 R]", "/Font << /T3 30 0 R >>",
                       {{30, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                             "/CharProcs << /a 31 0 R /b 31 0 R >> /Resources << /ProcSet [/PDF] >> /FirstChar 97 "
                             "/LastChar 98 /Widths [1 1] /Encoding << /Differences [97 /a /b] >> >>"},
                        {31, PdfAPgStream("", "0 0 d0")},
                        {60, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N << /On 61 0 R /Off 62 0 R >> >> >>"},
                        {61, PdfAPgStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")},
                        {62, PdfAPgStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")}});
  TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B')));
  conv.FixPages();
  int glyphs = 0, appearances = 0;
  for (const TContentOwner &o : conv.Owners()) {
    if (o.Stream == doc->GetObject(31)) ++glyphs;
    if (o.Stream == doc->GetObject(61) || o.Stream == doc->GetObject(62)) ++appearances;
  }
  EXPECT_EQ(glyphs, 1); // one stream under two glyph names
  EXPECT_EQ(appearances, 2);
  // page, font and the two appearances' fresh resources
  EXPECT_EQ(conv.ResList().size(), 4u);
}

TEST(PdfAConvertPages, FontsOnlyChangesNothingButGathers)
{
  // The page and the state hold entries that a full run would change: a box that is too small,
  // /AA, /TR and an unknown blend mode.
  auto doc = PdfAPgDoc("/MediaBox [0 0 2 2] /AA << >>", "/ExtGState << /G1 30 0 R >> /Font << /F1 3 0 R >>",
                       {{30, "<< /TR /Identity /BM /Funky >>"}});
  // Object 30 is added separately because the page's bytes contain only the reference to it, so a
  // change inside the state would otherwise go unnoticed.
  const QByteArray before = doc->GetPage(0)->Dict()->ToPdfBytes() + doc->GetObject(30)->ToPdfBytes();
  TConverter conv(doc.get(), [] {
    TpdfAConvertOptions o = TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B'));
    o.FontsOnly = true;
    return o;
  }());
  conv.FixPages();
  EXPECT_EQ(doc->GetPage(0)->Dict()->ToPdfBytes() + doc->GetObject(30)->ToPdfBytes(), before);
  EXPECT_EQ(conv.Fonts().size(), 1u);
  EXPECT_EQ(conv.Owners().size(), 1u);
  EXPECT_EQ(conv.ResList().size(), 1u);
}

TEST(PdfAConvertPages, ProgressPerPage)
{
  auto doc = Load(PlainPdf({}, {}, "1.7", 3));
  // Asking for the count before the hook is set keeps the page tree's own reports out of the
  // recorded list.
  ASSERT_EQ(doc->PageCount(), 3); // the page tree reports its own loading progress; that is done here
  std::vector<std::pair<int32_t, int32_t>> seen;
  PdfProgressHook = [&](int32_t ADone, int32_t ATotal) { seen.emplace_back(ADone, ATotal); };
  PdfAPgRun(doc.get(), 2);
  // The hook holds a reference to the local list, so it must be cleared before the test returns; a
  // later report would write to a destroyed vector.
  PdfProgressHook = nullptr;
  // The first number runs from 0 to 2 for three pages, so no closing {3, 3} is expected.
  const std::vector<std::pair<int32_t, int32_t>> expect = {{0, 3}, {1, 3}, {2, 3}};
  EXPECT_EQ(seen, expect);
}
