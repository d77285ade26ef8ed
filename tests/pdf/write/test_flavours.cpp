// PDF/A flavours: construction, parsing, names, the claimed flavour from XMP, and the list tests.
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Metadata.h"
#include "pdf/write/pdfa/kivPdf.PdfAValidate.h"

#include <gtest/gtest.h>

using namespace kivPdf;

// Make normalises the letter, so flavours built from 'b' and 'B' hold the same Level. It does not
// judge the result: part 7 with level '1' comes back as given, and rejecting it is left to
// IsValid().
TEST(PdfAFlavour, MakeUpperCasesLettersOnly)
{
  EXPECT_EQ(TpdfAFlavour::Make(3, u'b').Level, u'B');
  // Level 0 means that there is no conformance letter. It stays 0 and adds nothing to the text, so
  // part 4 prints as "4" and "PDF/A-4".
  EXPECT_EQ(TpdfAFlavour::Make(4, 0).Level, 0);
  EXPECT_EQ(TpdfAFlavour::Make(7, u'1').Level, u'1'); // no mapping, no range check
  EXPECT_EQ(TpdfAFlavour::Make(7, u'1').Part, 7);
  EXPECT_EQ(TpdfAFlavour::Make(4, 0).Code(), "4");
  EXPECT_EQ(TpdfAFlavour::Make(4, 0).Name(), "PDF/A-4");
  // Level is held in upper case but printed in lower case: u'B' gives "3b" here, and u'f' below
  // gives "4f".
  EXPECT_EQ(TpdfAFlavour::Make(3, u'B').Name(), "PDF/A-3b");
  EXPECT_EQ(TpdfAFlavour::Make(4, u'f').Code(), "4f");
}

TEST(PdfAFlavour, ValidCombinationsAreExactlyTheTable)
{
  // Six parts times seven levels are tried, 42 pairs. Parts 0 and 5 and the letter X probe just
  // outside the table.
  int valid = 0;
  for (int part = 0; part <= 5; ++part)
    for (char16_t level : {char16_t(0), u'A', u'B', u'U', u'E', u'F', u'X'}) {
      const bool expected = (part == 1 && (level == u'A' || level == u'B')) ||
                            ((part == 2 || part == 3) && (level == u'A' || level == u'B' || level == u'U')) ||
                            (part == 4 && (level == 0 || level == u'E' || level == u'F'));
      EXPECT_EQ(TpdfAFlavour::Make(part, level).IsValid(), expected) << part << " " << int(level);
      valid += expected;
    }
  // The total checks the expected formula itself: 2 levels for part 1, 3 each for parts 2 and 3,
  // and 3 for part 4 make 11.
  EXPECT_EQ(valid, 11);
}

TEST(PdfAFlavour, TryParse)
{
  struct Case {
    const char *Text;
    bool Ok;
    int Part;
    char16_t Level;
  } cases[] = {
      {"PDF/A-3b", true, 3, u'B'},  {"pdf/a-3B", true, 3, u'B'},     {"PDFA-2u", true, 2, u'U'},
      {"pdfa1a", true, 1, u'A'},    {"3b", true, 3, u'B'},           {"3-b", true, 3, u'B'},
      {"PDF/A-4", true, 4, 0},      {"  4f\t", true, 4, u'F'},       {"PDF/A-3-B", true, 3, u'B'},
      {"pdf/a-2u ", true, 2, u'U'}, {"3", false, 0, 0},              {"PDF/A-4b", false, 0, 0},
      {"5b", false, 0, 0},          {"3bx", false, 0, 0},            {"A-3b", false, 0, 0},
      {"PDF/A-1u", false, 0, 0},    {"PDF/A-4a", false, 0, 0},       {"", false, 0, 0},
  };
  for (const Case &c : cases) {
    // Part 9 and level Z occur in no row, so a parser that reports success without writing both
    // members fails. After a failed parse f is not looked at, so the test fixes no value for that
    // case.
    TpdfAFlavour f = TpdfAFlavour::Make(9, u'Z');
    EXPECT_EQ(TpdfAFlavour::TryParse(QString::fromUtf8(c.Text), f), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(f.Part, c.Part) << c.Text;
      EXPECT_EQ(f.Level, c.Level) << c.Text;
    }
  }
}

namespace {
// An empty part or conformance leaves its element out of the packet altogether, rather than
// writing it empty. With AWithXmp false the document is returned before any metadata is saved.
std::unique_ptr<TpdfDocument> DocWithXmp(const QString &APart, const QString &AConformance, bool AWithXmp = true)
{
  auto doc = std::make_unique<TpdfDocument>();
  if (!AWithXmp) return doc;
  TpdfMetadata md;
  md.XmpExtra = QString(); // the claimed flavour is written below by hand
  // Save has to come first: it puts the /Metadata reference into the catalog that is looked up
  // below, and only then can the stream's data be replaced.
  md.Save(doc.get(), false);
  // Replace the packet with one that carries exactly the identification under test.
  QString xmp = QStringLiteral("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                               "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                               "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">");
  if (!APart.isEmpty()) xmp += "<pdfaid:part>" + APart + "</pdfaid:part>";
  if (!AConformance.isEmpty()) xmp += "<pdfaid:conformance>" + AConformance + "</pdfaid:conformance>";
  xmp += QStringLiteral("</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
  auto *ref = PdfAs<TpdfRef>(doc->Catalog()->Get("Metadata"));
  // ASSERT_NE would not compile in a function that returns a value, hence the non-fatal check
  // followed by a test of ref.
  EXPECT_NE(ref, nullptr);
  if (ref) doc->ResolveStream(ref)->SetData(xmp.toUtf8());
  return doc;
}
} // namespace

TEST(PdfAFlavour, DeclaredFlavourFromXmp)
{
  // Part and level are read independently and are written even when the result is not valid: "2"
  // without a letter returns false but leaves part 2, and "x" with "B" leaves part 0 and level B.
  // Of "bx" only the first letter counts.
  struct Case {
    QString Part, Conformance;
    bool WithXmp, Valid;
    int ExpPart;
    char16_t ExpLevel;
  } cases[] = {
      {"3", "b", true, true, 3, u'B'},   {"4", "", true, true, 4, 0},     {"2", "", true, false, 2, 0},
      {"", "", false, false, 0, 0},      {"3", "bx", true, true, 3, u'B'}, {"x", "B", true, false, 0, u'B'},
  };
  for (const Case &c : cases) {
    auto doc = DocWithXmp(c.Part, c.Conformance, c.WithXmp);
    TpdfAFlavour f;
    EXPECT_EQ(PdfADeclaredFlavour(doc.get(), f), c.Valid) << c.Part.toStdString() << c.Conformance.toStdString();
    EXPECT_EQ(f.Part, c.ExpPart);
    EXPECT_EQ(f.Level, c.ExpLevel);
  }
}

TEST(PdfAFlavour, ListTests)
{
  // The commas at both ends let the first and last items be delimited like those in the middle.
  // GoTo is also the beginning of GoToR, so a match has to cover a whole item.
  const QString actions = QStringLiteral(",GoTo,GoToR,Thread,URI,Named,SubmitForm,");
  EXPECT_TRUE(InCommaList(actions, "URI"));
  EXPECT_TRUE(InCommaList(actions, "GoTo"));
  EXPECT_FALSE(InCommaList(actions, "Go"));    // part of an item is no item
  EXPECT_FALSE(InCommaList(actions, "uri"));   // case-sensitive
  EXPECT_FALSE(InCommaList(actions, ""));      // empty item would match ",,"
  EXPECT_FALSE(InCommaList(",,", ""));
  EXPECT_TRUE(InNameList({"DeviceRGB", "DeviceGray"}, "DeviceGray"));
  EXPECT_FALSE(InNameList({"DeviceRGB", "DeviceGray"}, "devicegray"));
  EXPECT_FALSE(InNameList({}, ""));
}
