// PDF/A conversion of faults other writers leave: composite-font widths and CID sets, spot colours
// of DeviceN spaces without colorants, content that names resources that are not there, buttons
// without an appearance and names past the length limit. Each file is converted, saved, read back
// and validated; the same file before conversion shows the fault.
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// /Length is counted from AData, so ADict must not bring its own. The line break before endstream
// is not counted, and data with zero bytes, such as a CID map, passes through whole.
QByteArray PdfARepStream(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// One page (object 4, content 5) with the given resources and content; extra objects from 10 on.
QByteArray PdfARepFile(const QByteArray &AResources, const QByteArray &AContent, const std::map<int, QByteArray> &AObjects = {},
                       const QByteArray &APageExtra = {}, const QByteArray &ACatalogExtra = {}, int APart = 2)
{
  // The caller's objects go in first and 1, 2, 4 and 5 are written over them, so an extra object
  // under one of those numbers would be lost without a message.
  std::map<int, QByteArray> objs = AObjects;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R " + ACatalogExtra + " >>";
  objs[2] = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
  objs[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + AResources + " /Contents 5 0 R " + APageExtra +
            " >>";
  objs[5] = PdfARepStream("", AContent);
  DocTest::TBuildOptions opt;
  // Part 4 builds on PDF 2.0, so its files say 2.0; the files for the other parts say 1.7, part 1
  // included.
  opt.Version = APart == 4 ? "2.0" : "1.7";
  // PDF/A asks for a file identifier in the trailer. With one given here, its absence does not add
  // a fault that the tests are not about.
  opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  return DocTest::BuildPdf(objs, opt);
}

// Part 4 has no level B, so its level is 0; the other parts are tested at level B.
TpdfAFlavour PdfARepFlavour(int APart) { return TpdfAFlavour::Make(APart, APart == 4 ? 0 : u'B'); }

// The file converted, saved and read back; the conversion's notes in ANotes.
std::unique_ptr<TpdfDocument> PdfARepConvert(const QByteArray &AData, int APart, QStringList *ANotes = nullptr)
{
  // The converted document lives only inside this function. What the caller gets has been through
  // the writer and the parser, so the checks see what is in the file, and object numbers from the
  // source no longer hold.
  auto doc = Load(AData);
  const QStringList notes = PdfAConvertDocument(doc.get(), TpdfAConvertOptions::Create(PdfARepFlavour(APart)));
  if (ANotes) *ANotes = notes;
  return SaveAndReload(doc.get());
}

// One line for each asked row that has an issue, in the order asked. An empty result means that
// these rows are clear; issues of other rows are left out, so they do not fail the test. Callers
// join the list and compare it with "" so that a failure prints the messages.
QStringList PdfARepRows(TpdfDocument *ADoc, int APart, std::initializer_list<int> ARows)
{
  const QList<TpdfAIssue> issues = ValidatePdfAFlavour(ADoc, PdfARepFlavour(APart));
  QStringList found;
  for (int row : ARows)
    if (const TpdfAIssue *i = FindRule(issues, row, APart)) found << QString::number(row) + ": " + i->Message;
  return found;
}

// The page's content after conversion.
QByteArray PdfARepContent(TpdfDocument *ADoc) { return ADoc->GetPage(0)->ContentData(); }

} // namespace

// A composite TrueType font whose /W disagrees with the program for the glyphs shown gets the
// program's widths (other entries kept); a part-1 subset gets a CID set listing the program's CIDs,
// through an identity map and through a map stream.
TEST(PdfAConvertRepairs, CompositeFontWidthsAndCidSetsFollowTheProgram)
{
  const QByteArray face = DocTest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(face.isEmpty());
  const TpdfTrueType tt(face, 0);
  const uint16_t gA = tt.GlyphIndex('A'), gB = tt.GlyphIndex('B'), gC = tt.GlyphIndex('C');
  // Glyph 0 is .notdef, which is what a character missing from the face maps to; the test needs
  // three real glyphs.
  ASSERT_TRUE(gA > 0 && gB > 0 && gC > 0);
  const QByteArray packed = PdfDeflate(face, 6);
  // Identity-H reads two bytes per code, so a CID must be written as four hex digits: 36 becomes
  // 0024. Shorter digits would run into the next code.
  auto hex4 = [](uint32_t v) { return QByteArray::number(v, 16).rightJustified(4, '0'); };

  for (const bool identity : {true, false}) {
    SCOPED_TRACE(identity ? "identity map" : "map stream");
    std::map<int, QByteArray> objs;
    objs[10] = "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H /DescendantFonts [11 0 R] >>";
    // C is listed but not shown: its wrong width stays as written
    const uint32_t cidA = identity ? gA : 1, cidB = identity ? gB : 2, cidC = identity ? gC : 3;
    // /W is written in both its forms: a list for A (500) and a range for C (123). B has no entry
    // and so falls back to /DW 1000. A and B are thus both wrong against the program, one by its
    // entry and one by the default.
    objs[11] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 12 0 R /DW 1000 /W [" +
               QByteArray::number(cidA) + " [500] " + QByteArray::number(cidC) + " " + QByteArray::number(cidC) + " 123] " +
               (identity ? "/CIDToGIDMap /Identity" : "/CIDToGIDMap 14 0 R") + " >>";
    objs[12] = "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
               "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 13 0 R >>";
    // /Length1 is the size of the unpacked program and /Length that of the packed bytes, so this
    // stream cannot come from PdfARepStream with plain data.
    objs[13] = "<< /Filter /FlateDecode /Length1 " + QByteArray::number(face.size()) + " /Length " + QByteArray::number(packed.size()) +
               " >>\nstream\n" + packed + "\nendstream";
    // Two bytes for each of the CIDs 0 to 3, high byte first. CID 0 keeps glyph 0. With glyph 36
    // for CID 1, offsets 2 and 3 hold 00 24.
    QByteArray map(8, '\0');
    for (const auto &[cid, gid] : {std::pair<int, int>{1, gA}, {2, gB}, {3, gC}}) {
      map[cid * 2] = char(gid >> 8);
      map[cid * 2 + 1] = char(gid & 0xFF);
    }
    // Written in both rounds, though the font refers to it only in the map stream round.
    objs[14] = PdfARepStream("", map);
    const QByteArray file = PdfARepFile("<< /Font << /F1 10 0 R >> >>", "BT /F1 12 Tf 0 g 10 10 Td <" + hex4(cidA) + hex4(cidB) + "> Tj ET",
                                        objs, {}, {}, 1);

    // The unconverted file has to show both faults first; otherwise clear rows after the
    // conversion would prove nothing.
    auto before = Load(file);
    const QList<TpdfAIssue> old = ValidatePdfAFlavour(before.get(), PdfARepFlavour(1));
    EXPECT_TRUE(FindRule(old, 78, 1)) << "a part-1 subset without a CID set";
    EXPECT_TRUE(FindRule(old, 79, 1)) << "widths against the program";

    QStringList notes;
    auto doc = PdfARepConvert(file, 1, &notes);
    EXPECT_EQ(PdfARepRows(doc.get(), 1, {76, 78, 79}).join(" | ").toStdString(), "");
    // objects are renumbered on saving: the font is found from the page
    TpdfDict *type0 = doc->ResolveDict(doc->ResolveDict(doc->GetPage(0)->Resources()->Get("Font"))->Get("F1"));
    ASSERT_TRUE(type0);
    TpdfDict *cidFont = doc->ResolveDict(doc->ResolveArray(type0->Get("DescendantFonts"))->GetItem(0));
    TpdfFont font(doc.get(), type0);
    // Under Identity-H the code is the CID, so Width can be asked with the CID itself. The
    // tolerance of 1 leaves room for rounding in the written widths.
    EXPECT_NEAR(font.Width(cidA), tt.Advance1000(gA), 1) << notes.join(" | ").toStdString();
    EXPECT_NEAR(font.Width(cidB), tt.Advance1000(gB), 1);
    EXPECT_EQ(font.Width(cidC), 123) << "an entry of a glyph not shown stays";
    ASSERT_TRUE(cidFont);

    TpdfStream *cidSet = doc->ResolveStream(doc->ResolveDict(cidFont->Get("FontDescriptor"))->Get("CIDSet"));
    ASSERT_TRUE(cidSet);
    const QByteArray bits = doc->StreamData(cidSet);
    // CIDs are counted from the highest bit of the first byte: CID 10 is in byte 1 under the mask
    // 0x80 >> 2 = 0x20. The size is tested first, so a CID past the end counts as not listed
    // instead of reading outside the data.
    auto has = [&](uint32_t ACid) { return ACid / 8 < uint32_t(bits.size()) && (uint8_t(bits[ACid / 8]) & (0x80 >> (ACid % 8))) != 0; };
    if (identity) {
      // With the identity map the set covers all glyphs of the program, one bit each, rounded up
      // to whole bytes: 10 glyphs would take 2 bytes. Glyph 0 and the last glyph check both ends.
      EXPECT_EQ(bits.size(), (tt.NumGlyphs() + 7) / 8);
      EXPECT_TRUE(has(0) && has(gA) && has(uint32_t(tt.NumGlyphs() - 1)));
    } else {
      // The map has 8 bytes, so 4 CIDs, which fit in one byte. CID 4 falls in that same byte, and
      // its bit must stay 0 because the map does not reach it.
      EXPECT_EQ(bits.size(), 1) << "CIDs 0 to 3 only";
      EXPECT_TRUE(has(0) && has(1) && has(2) && has(3));
      EXPECT_FALSE(has(4));
    }
  }
}

// A DeviceN space with spot colours and no /Colorants gets one Separation per spot colour: the
// same tint transform for one component, a calculator function for several, or the slice of a
// sampled function along the colour's axis where the others are 0.
TEST(PdfAConvertRepairs, DeviceNSpotColoursGetColorants)
{
  // With a = 0.3 and b = 0 the stack goes from 0.3 0 to 0.3 0 0.15; the roll then takes the mean
  // below the other two, and the result is 0.15 0.3 0 0.
  const QByteArray program = "{ 2 copy add 0.5 mul 3 1 roll 0 }"; // a b -> a b (a+b)/2 0
  // Four output bytes per sample, 2 * 3 * 4 = 24 in all. Gold must be the inner loop because the
  // first input of a sampled function varies fastest, and /Size [2 3] gives Gold first.
  QByteArray sampled;
  for (int silver = 0; silver < 3; ++silver)
    for (int gold = 0; gold < 2; ++gold) sampled += char(gold * 100 + silver * 10) + QByteArray("\x01\x02\x03");
  // Function is the body of object 20, which Space refers to as the tint transform. Fixed is false
  // where the conversion cannot split the transform and is expected to leave a note instead.
  struct TCase {
    const char *Name;
    QByteArray Space;
    QByteArray Function;
    bool Fixed;
  } cases[] = {
      {"one spot colour, exponential function", "[/DeviceN [/Gold] /DeviceCMYK 20 0 R]",
       "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 0.9 0.1] /N 1 >>", true},
      {"two spot colours, calculator function", "[/DeviceN [/Gold /Silver] /DeviceCMYK 20 0 R]",
       PdfARepStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", program), true},
      {"process and spot colours, attributes without colorants", "[/DeviceN [/Cyan /Gold /Silver] /DeviceCMYK 20 0 R << >>]",
       PdfARepStream("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ add 0.5 mul 0 0 }"),
       true},
      {"two spot colours, sampled function", "[/DeviceN [/Gold /Silver] /DeviceCMYK 20 0 R]",
       PdfARepStream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [2 3] /BitsPerSample 8", sampled),
       true},
      {"sampled function whose 0 falls between samples", "[/DeviceN [/Gold /Silver] /DeviceCMYK 20 0 R]",
       PdfARepStream("/FunctionType 0 /Domain [0 1 -1 1] /Range [0 1 0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8",
                     QByteArray(16, '\x40')),
       false},
  };
  // the samples of the sampled case: (gold, silver) holds gold * 100 + silver * 10, 1, 2, 3; gold runs fastest
  const std::map<QString, QByteArray> slices = {{"Gold", QByteArray("\x00\x01\x02\x03\x64\x01\x02\x03", 8)},
                                                {"Silver", QByteArray("\x00\x01\x02\x03\x0A\x01\x02\x03\x14\x01\x02\x03", 12)}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray file = PdfARepFile("<< /ColorSpace << /CS0 " + c.Space + " >> >>", "/CS0 cs 0.5 0.5 0.5 scn 0 0 10 10 re f",
                                        {{20, c.Function}});
    auto before = Load(file);
    EXPECT_TRUE(FindRule(ValidatePdfAFlavour(before.get(), PdfARepFlavour(2)), 38, 2));
    QStringList notes;
    auto doc = PdfARepConvert(file, 2, &notes);
    // Silver has samples at -1 and 1 here, so its 0 lands at position 0.5 between them and there
    // is no stored slice to take over. The note is compared word for word, and the checks below
    // need colorants, so the case ends here.
    if (!c.Fixed) {
      EXPECT_TRUE(notes.contains("DeviceN-Farbraum ohne /Colorants: die Farbumrechnung lässt sich nicht zerlegen."))
          << notes.join(" | ").toStdString();
      continue;
    }
    EXPECT_EQ(PdfARepRows(doc.get(), 2, {38}).join(" | ").toStdString(), "");
    TpdfDict *res = doc->GetPage(0)->Resources();
    TpdfArray *space = doc->ResolveArray(doc->ResolveDict(res->Get("ColorSpace"))->Get("CS0"));
    // The attributes dictionary is the fifth element. Most cases start with four elements, so the
    // conversion has to add it; the process colour case starts with an empty one that has to be
    // filled.
    ASSERT_TRUE(space && space->Count() == 5);
    TpdfDict *colorants = doc->ResolveDict(doc->ResolveDict(space->GetItem(4))->Get("Colorants"));
    ASSERT_TRUE(colorants);
    // Cyan is a process colour of DeviceCMYK, not a spot colour, so it must not get a Separation.
    EXPECT_FALSE(colorants->Has("Cyan"));
    TpdfArray *names = doc->ResolveArray(space->GetItem(1));
    for (int i = 0; i < names->Count(); ++i) {
      const QString name = doc->ResolveName(names->GetItem(i), QString());
      if (name == QLatin1String("Cyan")) continue;
      TpdfArray *sep = doc->ResolveArray(colorants->Get(name));
      ASSERT_TRUE(sep && sep->Count() == 4) << name.toStdString();
      EXPECT_EQ(doc->ResolveName(sep->GetItem(0), QString()), "Separation");
      EXPECT_EQ(doc->ResolveName(sep->GetItem(1), QString()), name);
      EXPECT_EQ(doc->ResolveName(sep->GetItem(2), QString()), "DeviceCMYK");
      // This is null for the exponential function, which is a plain dictionary and not a stream;
      // it is therefore asserted only after the branch for a single colour.
      TpdfStream *fn = doc->ResolveStream(sep->GetItem(3));
      if (names->Count() == 1) {
        // The pointers are compared, not the contents: the Separation must refer to the very
        // function object of the DeviceN space, not to a copy.
        EXPECT_EQ(doc->ResolveDict(sep->GetItem(3)), doc->ResolveDict(space->GetItem(3))) << "the same function";
        continue;
      }
      ASSERT_TRUE(fn);
      const double type = doc->ResolveNumber(doc->ResolveStream(space->GetItem(3))->Dict()->Get("FunctionType"), -1);
      EXPECT_EQ(doc->ResolveNumber(fn->Dict()->Get("FunctionType"), -1), type);
      // Only sampled functions are compared byte by byte. For calculator functions the type is
      // enough here, as the ghostscript test below runs the programs.
      if (type == 0) {
        // Gold keeps the samples with Silver at 0, first bytes 0 and 100 (0x64); Silver keeps
        // those with Gold at 0, first bytes 0, 10 and 20 (0x0A, 0x14).
        EXPECT_EQ(doc->StreamData(fn), slices.at(name)) << name.toStdString();
        EXPECT_EQ(doc->ResolveArray(fn->Dict()->Get("Size"))->ToPdfString(), name == "Gold" ? "[2]" : "[3]");
        EXPECT_EQ(doc->ResolveArray(fn->Dict()->Get("Domain"))->ToPdfString(), "[0 1]");
      }
    }
  }
}

// The calculator function of a spot colour feeds the DeviceN program the other components at 0:
// ghostscript runs both programs and gets the same values.
TEST(PdfAConvertRepairsPeer, SpotColourTintsAgreeWithGhostscript)
{
  if (!DocTest::HaveTool("gs")) GTEST_SKIP() << "ghostscript missing";
  const struct {
    QByteArray Names;
    QByteArray Program;
  } cases[] = {
      {"/Gold /Silver", "{ 2 copy add 0.5 mul 3 1 roll 0 }"},
      {"/Cyan /Gold /Silver", "{ add 0.5 mul 0 0 }"},
      {"/Gold /Silver /Copper", "{ 3 copy add add 0.3 mul 4 1 roll }"},
  };
  int compared = 0;
  for (const auto &c : cases) {
    QByteArray domain;
    // The domain needs one pair per component, and each name brings one slash: "/Gold /Silver"
    // gives "0 1 0 1 ".
    for (int k = 0, n = int(c.Names.count('/')); k < n; ++k) domain += "0 1 ";
    const QByteArray file = PdfARepFile("<< /ColorSpace << /CS0 [/DeviceN [" + c.Names + "] /DeviceCMYK 20 0 R] >> >>", "/CS0 cs",
                                        {{20, PdfARepStream("/FunctionType 4 /Domain [" + domain + "] /Range [0 1 0 1 0 1 0 1]", c.Program)}});
    auto doc = PdfARepConvert(file, 2);
    TpdfArray *space = doc->ResolveArray(doc->ResolveDict(doc->GetPage(0)->Resources()->Get("ColorSpace"))->Get("CS0"));
    ASSERT_TRUE(space && space->Count() == 5);
    TpdfDict *colorants = doc->ResolveDict(doc->ResolveDict(space->GetItem(4))->Get("Colorants"));
    ASSERT_TRUE(colorants);
    TpdfArray *names = doc->ResolveArray(space->GetItem(1));
    // The DeviceN program is read from the converted file, so both programs that are run come from
    // the same saved document.
    const QByteArray original = doc->StreamData(doc->ResolveStream(space->GetItem(3)));
    for (int i = 0; i < names->Count(); ++i) {
      const QString name = doc->ResolveName(names->GetItem(i), QString());
      if (name == QLatin1String("Cyan")) continue;
      TpdfArray *sep = doc->ResolveArray(colorants->Get(name));
      ASSERT_TRUE(sep && sep->Count() == 4) << name.toStdString();
      TpdfStream *fn = doc->ResolveStream(sep->GetItem(3));
      ASSERT_TRUE(fn);
      for (const QByteArray tint : {QByteArray("0.3"), QByteArray("1")}) {
        QByteArray direct;
        // All components are 0 except the one under test: for Silver in "/Gold /Silver" at 0.3
        // this is "0 0.3 ".
        for (int k = 0; k < names->Count(); ++k) direct += k == i ? tint + " " : "0 ";
        // The program is a procedure in braces, so it is only pushed until exec runs it. pstack
        // then prints the stack one value per line, and -q keeps the start-up text out of the
        // output that is compared.
        auto run = [](const QByteArray &AProgram) {
          return DocTest::RunTool("gs", {"-q", "-dNODISPLAY", "-dSAFER", "-c", QString::fromLatin1(AProgram + " exec pstack quit")});
        };
        // The spot colour's function takes the tint alone; the original needs the full list of
        // components. Equal stacks mean that the new function supplies the zeros itself, in the
        // right places.
        const DocTest::TToolResult a = run(tint + " " + doc->StreamData(fn)), b = run(direct + original);
        ASSERT_EQ(a.ExitCode, 0) << a.Err.toStdString();
        EXPECT_EQ(a.Out.toStdString(), b.Out.toStdString()) << name.toStdString() << " " << tint.constData();
        EXPECT_EQ(a.Out.count('\n'), 4) << "four CMYK values";
        ++compared;
      }
    }
  }
  // The three sets have 2, 2 and 3 spot colours, and each is run with 2 tints: 7 * 2 = 14. A loop
  // that skipped a colour would otherwise pass unnoticed.
  EXPECT_EQ(compared, 14);
}

// Content that names resources the dictionary lacks loses those operations (and the colour values
// of a missing colour space); what exists stays. Text in a missing font keeps its text in
// Helvetica, as readers show it, embedded by the font pass.
TEST(PdfAConvertRepairs, OperationsOnUndefinedResourcesAreDropped)
{
  // Calls that are to go stand next to ones that are to stay: /Fm beside /Gone, a missing colour
  // space before /DeviceGray, and a missing font used by both Tj and the quote operator.
  const QByteArray content = "q /Fm Do Q /Gone Do /GS9 gs /Sh9 sh\n"
                             "/CS9 cs 0.1 0.2 scn 0 0 5 5 re f /DeviceGray cs 0.4 sc 0 0 5 5 re f\n"
                             "/Pattern cs /P9 scn 0 0 5 5 re f\n"
                             "/OC /MC9 BDC 0 0 5 5 re f EMC\n"
                             "BT /F9 12 Tf (kept) Tj 14 TL (kept too) ' ET";
  std::map<int, QByteArray> objs;
  objs[10] = PdfARepStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", "0 0 1 1 re n");
  const QByteArray file = PdfARepFile("<< /XObject << /Fm 10 0 R >> >>", content, objs, {}, {}, 4);
  auto before = Load(file);
  const QList<TpdfAIssue> old = ValidatePdfAFlavour(before.get(), PdfARepFlavour(4));
  int undefined = 0;
  // Issues are counted by rule, as a bool adds 0 or 1. At least one is asked for, so the test does
  // not depend on how the validator groups several missing resources.
  for (const TpdfAIssue &i : old) undefined += i.Rule() == PdfARuleCell(28, 4);
  EXPECT_GE(undefined, 1);

  QStringList notes;
  auto doc = PdfARepConvert(file, 4, &notes);
  EXPECT_EQ(PdfARepRows(doc.get(), 4, {28, 75}).join(" | ").toStdString(), "");
  // The page had no /Font dictionary at all, so finding F9 here shows that the conversion added
  // both the dictionary and the entry.
  TpdfDict *f9 = doc->ResolveDict(doc->ResolveDict(doc->GetPage(0)->Resources()->Get("Font"))->Get("F9"));
  ASSERT_TRUE(f9);
  // Which installed face stands in for Helvetica depends on the machine, so either the name or a
  // descriptor is accepted.
  EXPECT_TRUE(doc->ResolveName(f9->Get("BaseFont"), QString()).contains("Helvetica") ||
              doc->ResolveDict(f9->Get("FontDescriptor")))
      << "Helvetica, or the program embedded in its place";
  EXPECT_TRUE(notes.contains("Fehlende Schriften durch Helvetica ersetzt.")) << notes.join(" | ").toStdString();
  EXPECT_TRUE(notes.contains("Verweise auf nicht vorhandene Ressourcen entfernt.")) << notes.join(" | ").toStdString();
  const QByteArray out = PdfARepContent(doc.get());
  // "0.1 0.2" are the values set for the missing /CS9. Left behind, they would be read as
  // components of whatever space is current.
  for (const char *gone : {"/Gone", "/GS9", "/Sh9", "/CS9", "0.1 0.2", "/P9", "/MC9"})
    EXPECT_FALSE(out.contains(gone)) << gone << "\n" << out.toStdString();
  // The marked content loses its property name but not its bracket: BDC becomes BMC with the same
  // tag, so the EMC still has a partner.
  for (const char *kept : {"/Fm Do", "/DeviceGray cs", "0.4 sc", "/OC BMC", "EMC", "/F9 12 Tf", "(kept) Tj", "(kept too) '"})
    EXPECT_TRUE(out.contains(kept)) << kept << "\n" << out.toStdString();
  // a file whose resources all exist comes back as written
  const QByteArray clean = "q /Fm Do Q 0 0 5 5 re f";
  auto same = PdfARepConvert(PdfARepFile("<< /XObject << /Fm 10 0 R >> >>", clean, objs, {}, {}, 4), 4);
  EXPECT_EQ(PdfARepContent(same.get()), clean);
}

// A button without an appearance gets a drawn one under a state dictionary, its own state or Off.
TEST(PdfAConvertRepairs, ButtonsWithoutAppearanceGetAStateDictionary)
{
  for (const QByteArray state : {QByteArray(), QByteArray("Yes")}) {
    SCOPED_TRACE(state.isEmpty() ? "no state" : "state Yes");
    std::map<int, QByteArray> objs;
    // The widget has no /AP. /F 4 is the print flag, which PDF/A asks of annotations, so the
    // missing appearance is the fault that counts here.
    objs[10] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Box) /Rect [10 10 30 30] /F 4 " +
               (state.isEmpty() ? QByteArray() : "/AS /" + state + " /V /" + state) + " /P 4 0 R >>";
    const QByteArray file = PdfARepFile("<< >>", "0 0 1 1 re n", objs, "/Annots [10 0 R]", "/AcroForm << /Fields [10 0 R] >>");
    auto doc = PdfARepConvert(file, 2);
    EXPECT_EQ(PdfARepRows(doc.get(), 2, {92, 93, 94, 95}).join(" | ").toStdString(), "");
    TpdfDict *widget = doc->ResolveDict(doc->GetPage(0)->Annotations(false)->GetItem(0));
    ASSERT_TRUE(widget);
    TpdfDict *states = doc->ResolveDict(doc->ResolveDict(widget->Get("AP"))->Get("N"));
    ASSERT_TRUE(states);
    // A button that names no state must end up with /AS /Off; one that has /Yes must keep it.
    const QString expected = state.isEmpty() ? QStringLiteral("Off") : QString::fromLatin1(state);
    EXPECT_EQ(doc->ResolveName(widget->Get("AS"), QString()), expected);
    // /AS chooses among the entries of /N, so the drawn stream has to be under the same name;
    // under another one the button would show nothing.
    EXPECT_TRUE(doc->ResolveStream(states->Get(expected)));
  }
}

// Names of more than 127 bytes are cut to the limit at a character boundary, keys and values
// alike and the same way, so a structure type still finds its role-map entry; content keeps
// naming the renamed resource.
TEST(PdfAConvertRepairs, NamesPastTheLimitAreCutAlike)
{
  const QByteArray longAscii = QByteArray(140, 'R');
  const QByteArray longUmlaut = QString(70, QChar(0xE4)).toUtf8(); // 140 bytes in 70 characters
  QByteArray escaped;
  // Each byte is written as a # escape, so one ä becomes #C3#A4. The cast to uint8_t matters where
  // char is signed: 0xC3 would turn into a negative number.
  for (char ch : longUmlaut) escaped += "#" + QByteArray::number(uint8_t(ch), 16).toUpper();
  std::map<int, QByteArray> objs;
  // Both long names are keys of the role map; the first is also the type of the structure element,
  // the second also a value in object 13.
  objs[10] = "<< /Type /StructTreeRoot /K 11 0 R /RoleMap << /" + longAscii + " /P /" + escaped + " /Span >> >>";
  objs[11] = "<< /Type /StructElem /S /" + longAscii + " /P 10 0 R >>";
  objs[12] = PdfARepStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", "0 0 1 1 re n");
  objs[13] = "<< /Custom [/" + escaped + "] >>";
  // The page's own entry /KivNames leads to a long name inside an array, to show that values
  // nested below the page are cut as well. The content calls the form by its long name.
  const QByteArray file = PdfARepFile("<< /XObject << /" + longAscii + " 12 0 R >> >>", "/" + longAscii + " Do", objs,
                                      "/KivNames 13 0 R", "/StructTreeRoot 10 0 R", 2);
  auto before = Load(file);
  EXPECT_TRUE(FindRule(ValidatePdfAFlavour(before.get(), PdfARepFlavour(2)), 16, 2));

  auto doc = PdfARepConvert(file, 2);
  EXPECT_EQ(PdfARepRows(doc.get(), 2, {16}).join(" | ").toStdString(), "");
  TpdfDict *root = doc->ResolveDict(doc->Catalog()->Get("StructTreeRoot"));
  ASSERT_TRUE(root);
  const QString type = doc->ResolveName(doc->ResolveDict(root->Get("K"))->Get("S"), QString());
  EXPECT_LE(type.toUtf8().size(), 127);
  // The test for an empty name is needed because any string starts with the empty one.
  EXPECT_TRUE(!type.isEmpty() && QString::fromLatin1(longAscii).startsWith(type));
  TpdfDict *roleMap = doc->ResolveDict(root->Get("RoleMap"));
  ASSERT_TRUE(roleMap);
  EXPECT_EQ(doc->ResolveName(roleMap->Get(type), QString()), "P") << "the cut type still finds its role";
  // 63 characters of two bytes are 126 bytes; byte 127 would be the first half of the 64th
  // character, so the cut falls one byte short of the limit.
  const QString umlauts = QString(63, QChar(0xE4));
  EXPECT_TRUE(roleMap->Has(umlauts)) << "63 two-byte characters, not a broken one";
  TpdfArray *custom = doc->ResolveArray(doc->ResolveDict(doc->GetPage(0)->Dict()->Get("KivNames"))->Get("Custom"));
  ASSERT_TRUE(custom);
  // The same name was a key in the role map and is a value here; both must be cut to the same 63
  // characters.
  EXPECT_EQ(doc->ResolveName(custom->GetItem(0), QString()), umlauts);
  TpdfDict *xobjects = doc->ResolveDict(doc->GetPage(0)->Resources()->Get("XObject"));
  // A count of 1 shows that the short key took the place of the long one and was not added beside
  // it. That key is then used to look for the call in the content, so dictionary and content must
  // agree.
  ASSERT_TRUE(xobjects && xobjects->Count() == 1);
  EXPECT_TRUE(PdfARepContent(doc.get()).contains("/" + xobjects->GetKey(0).toUtf8() + " Do"));
}
