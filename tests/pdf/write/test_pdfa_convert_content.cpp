// PDF/A conversion of content streams: operand limits by part, unknown operators, q nesting,
// rendering intents, inline images, used codes per font (with q/Q restoring the font), over-long
// resource names, and unchanged content coming back byte for byte.
#include "PdfATestUtil.h"

#include "pdf/core/kivPdf.Content.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.TrueType.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// Changed and Data are what RewriteContent hands back, Notes is what the later Run returns. Data
// is meaningful even when Changed is false, because the tests then expect the input itself in it.
struct TPdfAContResult {
  bool Changed = false;
  QByteArray Data;
  QStringList Notes;
};

TpdfAConvertOptions PdfAContOptions(int APart)
{
  // Part 4 is made without a conformance letter, so it gets 0; the other parts are all tested at
  // level B.
  return TpdfAConvertOptions::Create(TpdfAFlavour::Make(APart, APart == 4 ? 0 : u'B'));
}

// ARes is the inside of a resource dictionary without its << >>; it becomes object 30. AContent
// never enters the document's page but goes straight to RewriteContent, so the result shows the
// rewriting alone.
TPdfAContResult PdfAContRewrite(const QByteArray &AContent, int APart, const QByteArray &ARes = "/Font << /F1 3 0 R >>")
{
  auto doc = Load(PlainPdf({}, {{30, "<< " + ARes + " >>"}}));
  TConverter conv(doc.get(), PdfAContOptions(APart));
  TPdfAContResult r;
  conv.RewriteContent(AContent, doc->ResolveDict(doc->GetObject(30)), r.Changed, r.Data);
  r.Notes = conv.Run(); // the notes so far come back with the run's
  return r;
}

// Compares whole lines, so "q" is not found inside "1 0 0 1 0 0 cm" or any longer line. It relies
// on rewritten content having one operation per line and is of no use on content that came back
// unchanged.
int PdfAContCountLines(const QByteArray &AData, const QByteArray &ALine)
{
  int n = 0;
  for (const QByteArray &l : AData.split('\n'))
    if (l == ALine) ++n;
  return n;
}

} // namespace

TEST(PdfAConvertContent, UnknownOperatorsAndQNesting)
{
  // The operands /X 12 belong to frob and have to go with it; left behind, they would become extra
  // operands of the following m.
  const TPdfAContResult r = PdfAContRewrite("q 1 0 0 1 0 0 cm /X 12 frob 0 0 m Q", 2);
  EXPECT_TRUE(r.Changed);
  EXPECT_EQ(r.Data, "q\n1 0 0 1 0 0 cm\n0 0 m\nQ\n");
  EXPECT_EQ(r.Notes.count("Unbekannte Operatoren in Inhaltsströmen entfernt."), 1);

  // Thirty nested pairs are two more than the 28 that part 2 keeps, so two q and two Q have to go
  // together. Part 4 has no such limit here and returns the string as it was, with its spaces and
  // without line breaks.
  QByteArray nested;
  for (int i = 0; i < 30; ++i) nested += "q ";
  nested += "0 0 m ";
  for (int i = 0; i < 30; ++i) nested += "Q ";
  for (int part : {2, 4}) {
    const TPdfAContResult n = PdfAContRewrite(nested, part);
    const int expect = part == 4 ? 30 : 28;
    EXPECT_EQ(n.Changed, part != 4) << part;
    if (part == 4) {
      EXPECT_EQ(n.Data, nested);
      continue;
    }
    // Equal counts of q and Q matter as much as the limit: dropping a q without its Q would
    // restore the graphics state too early.
    EXPECT_EQ(PdfAContCountLines(n.Data, "q"), expect) << part;
    EXPECT_EQ(PdfAContCountLines(n.Data, "Q"), expect) << part;
    EXPECT_TRUE(n.Notes.contains("Zu tief verschachtelte q/Q-Paare zusammengefasst."));
  }
}

TEST(PdfAConvertContent, OperandLimitsByPart)
{
  // 40000 bytes are more than the 32767 a string keeps in part 2, while parts 1 and 4 leave the
  // same string whole.
  const QByteArray big(40000, 'a');
  // Integers that are too large are clamped, not removed: 3000000000 becomes 2147483647 and
  // -3000000000 becomes -2147483647. The lowest 32-bit value, -2147483648, is still allowed and
  // stays, so the negative replacement is one above the lowest accepted number. The real 40000.5
  // is cut to 32767 in part 1 only, and part 4 keeps even the big integer.
  struct Case {
    const char *Name;
    int Part;
    QByteArray In;
    QByteArray Expect; // empty: unchanged
  } cases[] = {
      {"rendering intent", 2, "/Vivid ri", "/RelativeColorimetric ri\n"},
      {"allowed intent", 2, "/Saturation ri", ""},
      {"big integer", 2, "3000000000 0 m", "2147483647 0 m\n"},
      {"small integer", 3, "-3000000000 0 m", "-2147483647 0 m\n"},
      {"lowest integer stays", 2, "-2147483648 0 m", ""},
      {"big real in part 1", 1, "40000.5 0 m", "32767 0 m\n"},
      {"big real in part 3", 3, "40000.5 0 m", ""},
      {"integers in part 4", 4, "3000000000 0 m", ""},
      {"number in an array", 2, "[3000000000 (x)] TJ", "[2147483647 (x)] TJ\n"},
      {"long string part 2", 2, "(" + big + ") Tj", "(" + QByteArray(32767, 'a') + ") Tj\n"},
      {"long string part 1", 1, "(" + big + ") Tj", ""},
      {"long string part 4", 4, "(" + big + ") Tj", ""},
  };
  for (const Case &c : cases) {
    const TPdfAContResult r = PdfAContRewrite(c.In, c.Part);
    // No case expects empty output, which leaves the empty string free to mean that the input must
    // come back untouched.
    if (c.Expect.isEmpty()) {
      EXPECT_FALSE(r.Changed) << c.Name;
      EXPECT_EQ(r.Data, c.In) << c.Name;
    } else {
      EXPECT_TRUE(r.Changed) << c.Name;
      EXPECT_EQ(r.Data, c.Expect) << c.Name;
    }
  }
}

TEST(PdfAConvertContent, UnchangedIrregularContentComesBackByteForByte)
{
  // Double spaces, an empty line, CR LF, a comment and a missing space before Tj would all be lost
  // if the content were written out again. Equality therefore shows that the input itself is
  // returned when no operation needs a change.
  const QByteArray in = "  q\n\n1 0 0   1 0 0 cm  BT /F1 12 Tf (x)Tj\r\nET %comment\n Q  /Saturation ri 0.5 g";
  const TPdfAContResult r = PdfAContRewrite(in, 2);
  EXPECT_FALSE(r.Changed);
  EXPECT_EQ(r.Data, in);
}

TEST(PdfAConvertContent, InlineImages)
{
  // The length is given explicitly: two marker bytes, six for " jpeg " and two more make 10. The
  // bytes are no real image, which is enough because the DCT layer is never decoded.
  const QByteArray jpeg("\xFF\xD8 jpeg \xFF\xD9", 10);
  struct Case {
    const char *Name;
    QByteArray Dict, Data;
    QByteArray ExpectFilter; // "-": none
    QByteArray ExpectData;
    // The two flags are separate because dropping /I changes the content without earning the note
    // about filters.
    bool Changed, FilterNote;
  } cases[] = {
      {"LZW alone decoded", "/W 1 /H 1 /BPC 8 /CS /RGB /F /LZW", PdfATestLzw("abc"), "-", "abc", true, true},
      {"LZW then DCT keeps DCT", "/W 1 /H 1 /BPC 8 /CS /RGB /F [/LZW /DCT]", PdfATestLzw(jpeg), "DCTDecode", jpeg, true, true},
      {"Fl alone untouched", "/W 1 /H 1 /BPC 8 /CS /G /F /Fl", PdfDeflate("x", 6), "Fl", PdfDeflate("x", 6), false, false},
      {"I true removed without a note", "/W 1 /H 1 /BPC 8 /CS /G /I true", "x", "-", "x", true, false},
  };
  for (const Case &c : cases) {
    // The one space after ID is the separator the syntax asks for and does not belong to the image
    // data.
    const QByteArray content = "q BI " + c.Dict + " ID " + c.Data + " EI Q";
    auto doc = Load(PlainPdf());
    TConverter conv(doc.get(), PdfAContOptions(2));
    bool changed = false;
    QByteArray out;
    // No resources are passed: the inline dictionaries use only the built-in abbreviations /RGB
    // and /G, so there is no name to look up.
    conv.RewriteContent(content, nullptr, changed, out);
    EXPECT_EQ(changed, c.Changed) << c.Name;
    // The output is parsed again instead of compared as text, so key order and spacing do not
    // matter. The parser delivers an inline image as a single BI operation whose first operand is
    // a stream with dictionary and data.
    TpdfContentParser parser(out);
    QString op;
    bool seen = false;
    while (parser.Next(op)) {
      if (op != QLatin1String("BI")) continue;
      auto *img = PdfAs<TpdfStream>(parser.Operand(0));
      ASSERT_TRUE(img) << c.Name;
      seen = true;
      // In the LZW and DCT case the filter array shrinks to the single name /DCTDecode, written in
      // full, whereas the untouched image keeps its short /Fl.
      TpdfObject *f = img->Dict()->Get("F");
      if (c.ExpectFilter == "-") EXPECT_FALSE(f) << c.Name;
      else EXPECT_EQ(f ? f->ToPdfBytes() : QByteArray(), "/" + c.ExpectFilter) << c.Name;
      // Data() is compared in its stored form: the /Fl case expects the deflated bytes, not "x".
      EXPECT_EQ(img->Data(), c.ExpectData) << c.Name;
      EXPECT_FALSE(img->Dict()->Has("I")) << c.Name;
    }
    // Without this check an output that lost its image would pass, since the loop would have
    // nothing to test.
    EXPECT_TRUE(seen) << c.Name;
    const QStringList notes = conv.Run();
    EXPECT_EQ(notes.contains("Unzulässige Filter (z. B. LZW) durch Flate ersetzt."), c.FilterNote) << c.Name;
  }
}

TEST(PdfAConvertContent, UsedCodesFollowTheFontThatQAndQRestore)
{
  auto doc = Load(PlainPdf({}, {{30, "<< /Font << /F1 31 0 R /F2 32 0 R >> >>"},
                                {31, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                {32, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}));
  TConverter conv(doc.get(), PdfAContOptions(2));
  bool changed = false;
  QByteArray out;
  // F1 is set in the first text object and outlives its ET. Inside q the font is F2, which shows
  // only a; Q brings F1 back, and b to f follow through Tj, TJ, ' and \". The -20 in the array and
  // the 1 and 2 before \" are spacing, not codes.
  conv.RewriteContent("BT /F1 12 Tf ET q BT /F2 10 Tf (a) Tj ET Q BT (b) Tj [(c) -20 (d)] TJ (e) ' 1 2 (f) \" ET", doc->ResolveDict(doc->GetObject(30)), changed, out);
  EXPECT_FALSE(changed);
  // Used() is keyed by the address of the font dictionary, so the lookup depends on ResolveDict
  // giving the same object the converter saw.
  const TpdfDict *f1 = doc->ResolveDict(doc->GetObject(31));
  const TpdfDict *f2 = doc->ResolveDict(doc->GetObject(32));
  ASSERT_TRUE(conv.Used().count(f1));
  ASSERT_TRUE(conv.Used().count(f2));
  // The sets are compared exactly: if Q did not restore the font, b to f would turn up under F2.
  EXPECT_EQ(conv.Used().at(f2), (std::set<uint32_t>{'a'}));
  EXPECT_EQ(conv.Used().at(f1), (std::set<uint32_t>{'b', 'c', 'd', 'e', 'f'}));
}

TEST(PdfAConvertContent, LongResourceNamesShortenedWithTheirKeys)
{
  // 130 bytes; and a name of 70 two-byte letters, whose first 100 characters exceed 127 bytes
  const QByteArray ascii(130, 'X');
  QString umlauts;
  // Each letter takes two bytes in UTF-8, so the name has 140. A cut at 100 characters would leave
  // all 70 letters in place; the limit has to be checked in bytes as well.
  for (int i = 0; i < 70; ++i) umlauts += QChar(0xE4);
  const QByteArray umlautName = PdfEscapeName(umlauts).toUtf8();
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /" + ascii + " 30 0 R /" + umlautName +
            " 31 0 R >> >> /Contents 5 0 R >>";
  const QByteArray content = "q 10 0 0 10 0 0 cm /" + ascii + " Do /" + umlautName + " Do Q";
  objs[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  // The two images are separate objects with the same content, so only the object number tells
  // later which one a name leads to.
  objs[30] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n\x01\nendstream";
  objs[31] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n\x01\nendstream";
  auto doc = Load(DocTest::BuildPdf(objs, {}));
  PdfAConvertDocument(doc.get(), PdfAContOptions(2));
  // Saving and loading again makes the checks see the names as a reader of the written file would.
  auto back = SaveAndReload(doc.get());
  TpdfDict *xobjects = back->ResolveDict(back->GetPage(0)->Resources()->Get("XObject"));
  ASSERT_TRUE(xobjects);
  ASSERT_EQ(xobjects->Count(), 2);
  // every name the content draws is a key of the resources, at most 127 bytes long
  TpdfContentParser parser(back->GetPage(0)->ContentData());
  QString op;
  // Collects object numbers, not names: two different numbers prove that the shortened names did
  // not end up on the same image.
  QSet<int32_t> drawn;
  while (parser.Next(op)) {
    if (op != QLatin1String("Do")) continue;
    const QString name = parser.Name(0);
    EXPECT_LE(name.toUtf8().size(), 127);
    ASSERT_TRUE(xobjects->Has(name)) << name.toStdString();
    drawn.insert(PdfAs<TpdfRef>(xobjects->Get(name))->Num());
  }
  EXPECT_EQ(drawn.size(), 2);
  EXPECT_TRUE(xobjects->Has(QString(ascii.left(100))));
}

namespace {

const char *const PdfAContFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One page whose font F1 embeds DejaVu Sans, with code 1 named uniE000 (a character the face does
// not have), and whose font F2 is Helvetica without a program.
std::unique_ptr<TpdfDocument> PdfAContMissingGlyphDoc(const QByteArray &AContent)
{
  const QByteArray face = DocTest::ReadFile(PdfAContFace);
  const QByteArray packed = PdfDeflate(face, 6);
  QByteArray widths;
  // Codes 1 to 66 need 66 widths to match /FirstChar and /LastChar. Code 1 alone has 777, so that
  // number in the converted text can only come from the removed code.
  for (int c = 1; c <= 66; ++c) widths += c == 1 ? "777 " : "600 ";
  std::map<int, QByteArray> objs = PdfATestPages(1);
  objs[4] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 40 0 R /F2 3 0 R >> >> /Contents 5 0 R >>";
  objs[5] = "<< /Length " + QByteArray::number(AContent.size()) + " >>\nstream\n" + AContent + "\nendstream";
  objs[40] = "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 1 /LastChar 66 /Widths [" + widths +
             "] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /uniE000] >> /FontDescriptor 41 0 R >>";
  objs[41] = "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
             "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 42 0 R >>";
  objs[42] = "<< /Filter /FlateDecode /Length1 " + QByteArray::number(face.size()) + " /Length " +
             QByteArray::number(packed.size()) + " >>\nstream\n" + packed + "\nendstream";
  return Load(DocTest::BuildPdf(objs, {}));
}

// Keeps the listed text operators with their operands, one per line, and drops the rest, so the
// expected strings need not repeat BT, Tf, TL or q.
QByteArray PdfAContTextOps(const QByteArray &AContent)
{
  QByteArray ops;
  TpdfContentParser parser(AContent);
  QString op;
  while (parser.Next(op)) {
    if (op != QLatin1String("Tj") && op != QLatin1String("TJ") && op != QLatin1String("T*") && op != QLatin1String("'")) continue;
    for (const TpdfObjectPtr &o : parser.Operands()) ops += o->ToPdfBytes() + ' ';
    ops += op.toLatin1() + '\n';
  }
  return ops;
}

} // namespace

TEST(PdfAConvertContent, CodesWithoutGlyphsLeaveTheTextKeepingItsSpacing)
{
  if (!QFile::exists(PdfAContFace)) GTEST_SKIP() << "DejaVu Sans missing";
  {
    // the face really lacks U+E000 and has A and B
    TpdfTrueType face(DocTest::ReadFile(PdfAContFace), 0);
    ASSERT_EQ(face.GlyphIndex(0xE000), 0);
    ASSERT_NE(face.GlyphIndex('A'), 0);
  }
  // A removed code leaves its width as a negative TJ number, which moves the text on by the same
  // distance: (A\\001B) Tj becomes [(A) -777 (B)] TJ. The operator ' also starts a new line, so it
  // is split into T* and a TJ.
  struct Case {
    const char *Name;
    QByteArray Content;
    QByteArray Expect; // the text operations after conversion
  } cases[] = {
      {"missing middle code", "BT /F1 12 Tf (A\\001B) Tj ET", "[(A) -777 (B)] TJ\n"},
      {"TJ with a missing middle code", "BT /F1 12 Tf [(A\\001B) -50 (A)] TJ ET", "[(A) -777 (B) -50 (A)] TJ\n"},
      {"quote showing only a missing code", "BT /F1 12 Tf 14 TL (\\001) ' ET", "T*\n[-777] TJ\n"},
      {"nothing missing stays", "BT /F1 12 Tf (AB) Tj ET", "(AB) Tj\n"},
      // the font set inside q is gone after Q: the outer text is shown with F2 and keeps its codes
      {"q/Q restores the font", "BT /F2 12 Tf q /F1 12 Tf (\\001A) Tj Q (A\\001B) Tj ET",
       "[-777 (A)] TJ\n(A\\001B) Tj\n"},
      {"font without program untouched", "BT /F2 12 Tf (A\\001B) Tj ET", "(A\\001B) Tj\n"},
  };
  for (const Case &c : cases) {
    auto doc = PdfAContMissingGlyphDoc(c.Content);
    // F2 stays without a program: no substitute is embedded for it
    TpdfAConvertOptions o = PdfAContOptions(2);
    o.EmbedFonts = false;
    const QStringList notes = PdfAConvertDocument(doc.get(), o);
    QByteArray expect = c.Expect;
    // the serializer's form of code 1 in a literal string
    const QByteArray got = PdfAContTextOps(doc->GetPage(0)->ContentData());
    // Parsing the string and writing it out again gives the serializer's own spelling, so the test
    // does not depend on how it escapes code 1.
    TpdfContentParser probe("(A\\001B) Tj");
    QString op;
    probe.Next(op);
    expect.replace("(A\\001B)", probe.Operand(0)->ToPdfBytes());
    EXPECT_EQ(got, expect) << c.Name;
    // An expected 777 marks exactly the cases in which a code was removed, and only those may
    // carry the note.
    const bool removed = c.Expect.contains("777");
    EXPECT_EQ(notes.contains("Nicht darstellbare Zeichen (Verweise auf .notdef) aus dem Text entfernt; der Abstand bleibt erhalten."),
              removed)
        << c.Name;
  }
}
