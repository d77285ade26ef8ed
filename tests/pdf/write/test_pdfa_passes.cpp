// PDF/A validation passes: page content, resources, form XObjects and patterns; output intents,
// ICC profiles, device colour, colour spaces, graphics states, images and JPEG 2000 colour boxes.
#include "PdfATestUtil.h"

#include <QByteArray>
#include <QFile>
#include <QHashSeed>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

using namespace kivPdf;
using namespace PdfATest;

namespace {

QByteArray PdfAPassStream(const QByteArray &ADict, const QByteArray &AData)
{
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// One page (object 3) with content object 4 and the given resources; extra objects from 10 on.
struct TPdfAPassDoc {
  QByteArray Content = "n"; // resources count when the content uses them
  QByteArray Resources = "<< >>";
  QByteArray Catalog;
  QByteArray Page;
  std::map<int, QByteArray> Objects;

  QByteArray Build(int APart) const
  {
    std::map<int, QByteArray> o = Objects;
    o[1] = "<< /Type /Catalog /Pages 2 0 R " + Catalog + " >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + Resources + " /Contents 4 0 R " + Page + " >>";
    o[4] = PdfAPassStream("", Content);
    DocTest::TBuildOptions opt;
    opt.Version = APart == 4 ? "2.0" : "1.7";
    opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
    return DocTest::BuildPdf(o, opt);
  }

  QList<TpdfAIssue> Run(int APart) const
  {
    auto doc = Load(Build(APart));
    return ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(APart, APart == 4 ? 0 : u'B'));
  }
};

TpdfAFlavour PdfAPassFlavour(int APart, char16_t ALevel) { return TpdfAFlavour::Make(APart, ALevel); }

// Findings as row numbers of the flavour's column: the rows of these passes, and the number limits
// that the content operands share with the object walk.
std::vector<int> PdfAPassRows(const QList<TpdfAIssue> &AIssues, int APart)
{
  std::vector<int> rows;
  for (const TpdfAIssue &i : AIssues)
    for (int row = 0; row < PdfARuleRows; ++row)
      if ((!DocumentLevelRow(row) || row == 13 || row == 14) && PdfARuleCell(row, APart) == i.Rule()) {
        rows.push_back(row);
        break;
      }
  return rows;
}

int PdfAPassCount(const QList<TpdfAIssue> &AIssues, int ARow, int APart)
{
  const TpdfAIssue *i = FindRule(AIssues, ARow, APart);
  return i ? i->Count : 0;
}

// A profile header of the given class and colour space; the validator reads the header only.
QByteArray PdfAPassProfile(const char *AClass, const char *ASpace, int AMajor = 2)
{
  QByteArray p = IccAssemble(AClass, ASpace, "XYZ ", {{"desc", IccTextDescription("test")}});
  p[8] = char(AMajor);
  return p;
}

QByteArray PdfAPassIntent(int AStream) { return "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile " + QByteArray::number(AStream) + " 0 R >>"; }

QByteArray PdfAPassBox(const char *AType, const QByteArray &AContent)
{
  QByteArray b;
  const quint32 len = quint32(8 + AContent.size());
  b.append(char(len >> 24)).append(char(len >> 16)).append(char(len >> 8)).append(char(len));
  return b + QByteArray(AType, 4) + AContent;
}

// A JP2 file: signature, ftyp, jp2h with ihdr (AComponents, ADepthByte) and the given colr boxes.
QByteArray PdfAPassJp2(int AComponents, int ADepthByte, const QList<QByteArray> &AColr, bool ABpcc = false)
{
  QByteArray ihdr(14, '\0');
  ihdr[3] = 16;
  ihdr[7] = 16;
  ihdr[8] = char(AComponents >> 8);
  ihdr[9] = char(AComponents);
  ihdr[10] = char(ADepthByte);
  ihdr[11] = 7;
  QByteArray header = PdfAPassBox("ihdr", ihdr);
  if (ABpcc) header += PdfAPassBox("bpcc", QByteArray(AComponents, '\x07'));
  for (const QByteArray &c : AColr) header += PdfAPassBox("colr", c);
  return PdfAPassBox("jP  ", QByteArray("\x0D\x0A\x87\x0A", 4)) + PdfAPassBox("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) +
         PdfAPassBox("jp2h", header) + PdfAPassBox("jp2c", QByteArray("\xFF\x4F\xFF\x51", 4));
}

QByteArray PdfAPassEnumColr(int ACs) { return QByteArray("\x01\x00\x00\x00\x00\x00", 3) + QByteArray("\0\0\0", 3) + char(ACs); }

} // namespace

// Content ---------------------------------------------------------------------------------------

TEST(PdfAPassesContent, ImplicitGrayAndColourState)
{
  struct Case {
    const char *Name;
    QByteArray Content;
    bool Gray;
  };
  const Case cases[] = {
      {"fill before any colour", "0 0 10 10 re f", true},
      {"fill after rg", "1 0 0 rg 0 0 10 10 re f", false},
      {"stroke after a fill colour only", "1 0 0 rg 0 0 10 10 re S", true},
      {"Q restores the unset state", "q 1 0 0 rg Q 0 0 10 10 re f", true},
      {"unmatched Q keeps the set state", "0 0 1 rg Q Q 0 0 10 10 re f", false},
      {"sc sets the fill colour", "/Pattern cs /P0 scn 0 0 10 10 re f", false},
      {"invisible text", "BT 3 Tr (a) Tj ET", false},
      {"clip-only text", "BT 7 Tr (a) Tj ET", false},
      {"filled text", "BT (a) Tj ET", true},
      {"stroked text", "BT 0 g 1 Tr (a) Tj ET", true},
  };
  for (const Case &c : cases) {
    TPdfAPassDoc doc;
    doc.Content = c.Content;
    const auto issues = doc.Run(2);
    EXPECT_EQ(PdfAPassCount(issues, 37, 2) > 0, c.Gray) << c.Name;
  }
}

TEST(PdfAPassesContent, FormsStartWithColoursSetAndInheritResources)
{
  TPdfAPassDoc doc;
  doc.Content = "/X0 Do";
  doc.Resources = "<< /XObject << /X0 10 0 R >> /Font << /F1 11 0 R >> >>";
  doc.Objects[11] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", "0 0 10 10 re f");
  auto issues = doc.Run(2);
  EXPECT_EQ(PdfAPassCount(issues, 37, 2), 0);
  EXPECT_EQ(PdfAPassCount(issues, 27, 2), 0);

  // without Resources the form borrows its parent's font: row 27
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "BT /F1 9 Tf ET");
  issues = doc.Run(2);
  EXPECT_EQ(PdfAPassCount(issues, 27, 2), 1);
  // part 4 also reports a name missing from the resources
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", "BT /F9 9 Tf ET");
  issues = doc.Run(4);
  ASSERT_NE(FindRule(issues, 28, 4), nullptr);
  EXPECT_EQ(FindRule(issues, 28, 4)->Message, QStringLiteral("Ressource Font/F9 nicht definiert."));
  EXPECT_EQ(PdfAPassCount(doc.Run(2), 28, 2), 0);
}

TEST(PdfAPassesContent, NestingOfSaveRestore)
{
  TPdfAPassDoc doc;
  doc.Content = QByteArray("q ").repeated(28) + QByteArray("Q ").repeated(28);
  EXPECT_EQ(PdfAPassCount(doc.Run(2), 20, 2), 0);
  doc.Content = QByteArray("q ").repeated(29);
  EXPECT_EQ(PdfAPassCount(doc.Run(2), 20, 2), 1);
  doc.Content = QByteArray("q ").repeated(31);
  EXPECT_EQ(PdfAPassCount(doc.Run(1), 20, 1), 3);
  EXPECT_EQ(PdfAPassCount(doc.Run(4), 20, 4), 0); // no id in part 4

  // a form at depth 1 reaches the limit one q earlier
  doc.Content = "/X0 Do";
  doc.Resources = "<< /XObject << /X0 10 0 R >> >>";
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>", QByteArray("q ").repeated(28));
  EXPECT_EQ(PdfAPassCount(doc.Run(2), 20, 2), 1);
}

TEST(PdfAPassesContent, OperatorsOperandsAndInlineImages)
{
  struct Case {
    const char *Name;
    QByteArray Content;
    std::vector<int> Rows;
  };
  const Case cases[] = {
      {"unknown operator, operands untested", "3000000000 Zz", {26}},
      {"operand out of range", "3000000000 w", {13}},
      {"rendering intent", "/Bogus ri /Perceptual ri", {57}},
      {"inline LZW", "BI /W 1 /H 1 /BPC 8 /CS /RGB /F /LZW ID \x80\x0b\x60\x50 EI", {10, 35}},
      {"inline abbreviated filters", "BI /W 1 /H 1 /BPC 8 /CS /G /F [/AHx] ID 00> EI", {37}},
      {"inline interpolation", "BI /W 1 /H 1 /BPC 8 /CS /G /I true ID \x01 EI", {46, 37}},
  };
  for (const Case &c : cases) {
    TPdfAPassDoc doc;
    doc.Content = c.Content;
    EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), c.Rows) << c.Name;
  }
}

TEST(PdfAPassesContent, PageEntriesAndBoxesByPart)
{
  TPdfAPassDoc doc;
  doc.Page = "/AA << /O << /S /Named /N /NextPage >> >> /PresSteps << >> /CropBox [0 0 2 800] "
             "/Group << /S /Transparency >>";
  EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), (std::vector<int>{103, 142, 22}));
  EXPECT_EQ(PdfAPassRows(doc.Run(3), 3), (std::vector<int>{103, 142, 22}));
  EXPECT_EQ(PdfAPassRows(doc.Run(1), 1), (std::vector<int>{62}));
  // part 4 also names the page trigger /O as not allowed
  EXPECT_EQ(PdfAPassRows(doc.Run(4), 4), (std::vector<int>{104, 142}));
  const auto issues = doc.Run(2);
  EXPECT_EQ(FindRule(issues, 22, 2)->Message, QStringLiteral("Seite 1: /CropBox kleiner als 3 oder größer als 14400 Einheiten."));
}

TEST(PdfAPassesContent, TransparencyWithoutIntentOrGroupSpace)
{
  TPdfAPassDoc doc;
  doc.Content = "/G0 gs /I0 Do";
  doc.Resources = "<< /ExtGState << /G0 << /ca 0.5 >> >> >>";
  EXPECT_EQ(PdfAPassCount(doc.Run(2), 59, 2), 1);
  EXPECT_EQ(PdfAPassCount(doc.Run(1), 64, 1), 1);
  doc.Page = "/Group << /S /Transparency /CS /DeviceRGB >>";
  EXPECT_EQ(PdfAPassCount(doc.Run(2), 59, 2), 0);
  doc.Page.clear();
  doc.Resources = "<< /ExtGState << /G0 << /BM /Compatible >> >> /XObject << /I0 10 0 R >> >>";
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray /SMaskInData 1", "\x01");
  EXPECT_EQ(PdfAPassCount(doc.Run(3), 59, 3), 1);
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x01");
  EXPECT_EQ(PdfAPassCount(doc.Run(3), 59, 3), 0);
  // a transparent state the content never sets leaves the page opaque
  doc.Content = "/I0 Do";
  doc.Resources = "<< /ExtGState << /G0 << /ca 0.5 >> >> /XObject << /I0 10 0 R >> >>";
  EXPECT_EQ(PdfAPassCount(doc.Run(2), 59, 2), 0);
}

TEST(PdfAPassesContent, XObjectKindsAndDeepFormChains)
{
  TPdfAPassDoc doc;
  doc.Content = "/P0 Do /F0 Do /F1 Do";
  doc.Resources = "<< /XObject << /P0 10 0 R /F0 11 0 R /F1 12 0 R >> >>";
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /PS", "");
  doc.Objects[11] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >> /OPI << >>", "");
  doc.Objects[12] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >> /Ref << >> "
                                   "/Group << /S /Transparency >>", "");
  EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), (std::vector<int>{51, 49, 50}));
  EXPECT_EQ(PdfAPassRows(doc.Run(1), 1), (std::vector<int>{51, 45, 50, 62}));

  // a chain of 30 forms: entered up to depth 20, so the bad operator at the end is never reached,
  // while one at depth 20 still is
  TPdfAPassDoc chain;
  chain.Content = "/X Do";
  chain.Resources = "<< /XObject << /X 10 0 R >> >>";
  for (int i = 0; i < 30; ++i)
    chain.Objects[10 + i] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X " +
                                               QByteArray::number(11 + i) + " 0 R >> >>",
                                           i == 29 || i == 20 ? "Zz /X Do" : "/X Do");
  chain.Objects[40] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>", "");
  const auto issues = chain.Run(2);
  EXPECT_EQ(PdfAPassCount(issues, 26, 2), 1);

  // a form naming itself is interpreted once
  TPdfAPassDoc self;
  self.Content = "/X Do /X Do";
  self.Resources = "<< /XObject << /X 10 0 R >> >>";
  self.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X 10 0 R >> >>",
                                    "Zz /X Do");
  EXPECT_EQ(PdfAPassCount(self.Run(2), 26, 2), 1);
}

TEST(PdfAPassesContent, TilingPatternsAreInterpretedOnce)
{
  TPdfAPassDoc doc;
  doc.Content = "/Pattern cs /P0 scn 0 0 1 1 re f /P1 scn 0 0 1 1 re f /S0 scn 0 0 1 1 re f";
  doc.Resources = "<< /Pattern << /P0 10 0 R /P1 10 0 R /S0 11 0 R >> >>";
  doc.Objects[10] = PdfAPassStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "0 0 1 1 re f");
  doc.Objects[11] = "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceCMYK >> /ExtGState << /TR /Identity >> >>";
  const auto issues = doc.Run(2);
  EXPECT_EQ(PdfAPassCount(issues, 37, 2), 1); // patterns start with no colour set
  EXPECT_EQ(PdfAPassCount(issues, 36, 2), 1);
  EXPECT_EQ(PdfAPassCount(issues, 52, 2), 1);
}

// Colour ----------------------------------------------------------------------------------------

TEST(PdfAPassesColour, DeviceColourAgainstTheOutputIntent)
{
  TPdfAPassDoc doc;
  doc.Catalog = "/OutputIntents [10 0 R]";
  doc.Objects[10] = PdfAPassIntent(11);
  doc.Objects[11] = PdfAPassStream("/N 3", PdfAPassProfile("mntr", "RGB "));
  doc.Content = "0 g 1 0 0 rg 0 0 1 1 re f";
  EXPECT_TRUE(PdfAPassRows(doc.Run(2), 2).empty());
  doc.Content = "0 0 0 1 k 0 0 1 1 re f";
  EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), std::vector<int>{36});

  // a DefaultCMYK ICC space lifts it
  doc.Resources = "<< /ColorSpace << /DefaultCMYK [/ICCBased 12 0 R] >> >>";
  doc.Objects[12] = PdfAPassStream("/N 4", PdfAPassProfile("prtr", "CMYK"));
  EXPECT_TRUE(PdfAPassRows(doc.Run(2), 2).empty());

  // without an intent every device space counts
  TPdfAPassDoc bare;
  bare.Content = "0 g 1 0 0 rg 0 0 0 1 k";
  EXPECT_EQ(PdfAPassRows(bare.Run(2), 2), (std::vector<int>{37, 35, 36}));
}

TEST(PdfAPassesColour, OutputIntentsAndProfiles)
{
  TPdfAPassDoc doc;
  doc.Catalog = "/OutputIntents [10 0 R 12 0 R]";
  doc.Objects[10] = PdfAPassIntent(11);
  doc.Objects[12] = PdfAPassIntent(11);
  doc.Objects[11] = PdfAPassStream("/N 3", PdfAPassProfile("mntr", "RGB "));
  EXPECT_TRUE(PdfAPassRows(doc.Run(2), 2).empty());
  doc.Objects[12] = PdfAPassIntent(13);
  doc.Objects[13] = doc.Objects[11];
  EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), std::vector<int>{30}); // equal bytes, other stream

  // a version 4 profile: fine from part 2 on, not for part 1
  TPdfAPassDoc v4;
  v4.Catalog = "/OutputIntents [10 0 R]";
  v4.Objects[10] = PdfAPassIntent(11);
  v4.Objects[11] = PdfAPassStream("/N 3", PdfAPassProfile("mntr", "RGB ", 4));
  EXPECT_TRUE(PdfAPassRows(v4.Run(2), 2).empty());
  EXPECT_EQ(PdfAPassRows(v4.Run(1), 1), std::vector<int>{29});
  v4.Objects[10] = "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 11 0 R /DestOutputProfileRef << >> >>";
  v4.Objects[11] = PdfAPassStream("/N 3", PdfAPassProfile("scnr", "RGB "));
  EXPECT_EQ(PdfAPassRows(v4.Run(4), 4), (std::vector<int>{31, 29}));
  EXPECT_EQ(PdfAPassRows(v4.Run(2), 2), std::vector<int>{29});

  // ICCBased spaces: wrong component count, unusable profile, CMYK space equal to the intent's profile
  TPdfAPassDoc icc;
  icc.Content = "/C0 cs /C1 cs /C2 cs";
  icc.Resources = "<< /ColorSpace << /C0 [/ICCBased 11 0 R] /C1 [/ICCBased 12 0 R] /C2 [/ICCBased 13 0 R] >> >>";
  icc.Objects[11] = PdfAPassStream("/N 3", PdfAPassProfile("mntr", "GRAY"));
  icc.Objects[12] = PdfAPassStream("/N 3", PdfAPassProfile("mntr", "RGB ", 4));
  icc.Objects[13] = PdfAPassStream("/N 4", PdfAPassProfile("prtr", "CMYK"));
  EXPECT_TRUE(PdfAPassRows(icc.Run(2), 2).empty()); // the /N test is part 1's only
  EXPECT_EQ(PdfAPassRows(icc.Run(1), 1), (std::vector<int>{33, 32}));
  icc.Catalog = "/OutputIntents [10 0 R]";
  icc.Objects[10] = PdfAPassIntent(14);
  icc.Objects[14] = icc.Objects[13];
  EXPECT_EQ(PdfAPassRows(icc.Run(4), 4), std::vector<int>{34});
}

TEST(PdfAPassesColour, ColourSpaceFamilies)
{
  TPdfAPassDoc doc;
  doc.Content = "/D0 cs /D1 cs /S0 cs /I0 cs";
  doc.Resources = "<< /ColorSpace << /D0 [/DeviceN [/Cyan /Magenta /SpotA /SpotB] /DeviceCMYK 10 0 R] "
                  "/D1 [/DeviceN [/Cyan /SpotC] /DeviceGray 10 0 R << /Colorants << /SpotC [/Separation /SpotC /DeviceGray 10 0 R] >> >>] "
                  "/S0 [/Separation /All /DeviceRGB 10 0 R] /I0 [/Indexed /DeviceRGB 1 <000000FFFFFF>] >> >>";
  doc.Objects[10] = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  const auto issues = doc.Run(2);
  EXPECT_EQ(PdfAPassRows(issues, 2), (std::vector<int>{38, 36, 37, 35}));
  EXPECT_EQ(FindRule(issues, 38, 2)->Message, QStringLiteral("DeviceN: Schmuckfarbe ohne /Colorants-Eintrag: SpotA"));
  EXPECT_EQ(FindRule(issues, 38, 2)->Count, 1);

  QByteArray names;
  for (int i = 0; i < 33; ++i) names += "/Black ";
  doc.Content = "/D0 cs";
  doc.Resources = "<< /ColorSpace << /D0 [/DeviceN [" + names + "] /DeviceCMYK 10 0 R] >> >>";
  EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), (std::vector<int>{21, 36}));
  EXPECT_EQ(PdfAPassRows(doc.Run(4), 4), std::vector<int>{36});
}

TEST(PdfAPassesColour, GraphicsStates)
{
  struct Case {
    QByteArray State;
    int Part;
    std::vector<int> Rows;
  };
  const Case cases[] = {
      {"/TR /Identity /TR2 /Identity", 2, {52, 53}},
      {"/TR2 /Default", 2, {}},
      {"/HTP [0] /HTO [0]", 2, {54}},
      {"/HTP [0] /HTO [0]", 4, {54}},
      {"/HT << /HalftoneType 6 /HalftoneName (x) >>", 3, {55, 56}},
      {"/HT << /HalftoneType 5 >> /RI /Perceptual", 3, {}},
      {"/RI /Other", 2, {57}},
      {"/BM /Luminosity", 2, {}},
      {"/BM [/Multiply /Normal]", 1, {58}},
      {"/BM /Glow", 4, {58}},
      {"/SMask /None /CA 1 /ca 1.0", 1, {}},
      {"/SMask << /S /Luminosity >> /CA 0.5 /ca 0.9999", 1, {60, 63, 64}},
  };
  for (const Case &c : cases) {
    TPdfAPassDoc doc;
    doc.Content = "/G0 gs";
    doc.Resources = "<< /ExtGState << /G0 << " + c.State + " >> >> >>";
    std::vector<int> rows = PdfAPassRows(doc.Run(c.Part), c.Part);
    std::erase(rows, 59); // the soft masks also make the page transparent
    EXPECT_EQ(rows, c.Rows) << c.State.constData() << " part " << c.Part;
  }
}

TEST(PdfAPassesColour, Images)
{
  TPdfAPassDoc doc;
  doc.Content = "/I0 Do /I0 Do /M0 Do";
  doc.Resources = "<< /XObject << /I0 10 0 R /M0 11 0 R >> >>";
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceRGB "
                                   "/Interpolate true /Alternates [] /OPI << >> /SMask 12 0 R",
                                   "\0\0\0\0\0\0");
  doc.Objects[11] = PdfAPassStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ImageMask true "
                                   "/ColorSpace /DeviceCMYK", "\0");
  doc.Objects[12] = PdfAPassStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 3 /ColorSpace /DeviceGray", "\0");
  auto issues = doc.Run(2);
  // the soft mask also makes the page transparent (59): there is no output intent; its own
  // DeviceGray is no device colour
  EXPECT_EQ(PdfAPassRows(issues, 2), (std::vector<int>{44, 45, 46, 47, 35, 48, 59}));
  EXPECT_EQ(FindRule(issues, 47, 2)->Message, QStringLiteral("Bild mit BitsPerComponent 3."));
  EXPECT_EQ(FindRule(issues, 35, 2)->Count, 2); // the colour space counts at every use
  issues = doc.Run(1);
  EXPECT_EQ(FindRule(issues, 47, 1)->Message, QStringLiteral("Bild mit BitsPerComponent 16."));
  EXPECT_EQ(PdfAPassCount(issues, 61, 1), 1);
}

TEST(PdfAPassesColour, JpegTwoThousandColourBoxes)
{
  // a raw codestream without a colour space entry
  TPdfAPassDoc doc;
  doc.Content = "/I0 Do";
  doc.Resources = "<< /XObject << /I0 10 0 R >> >>";
  doc.Objects[10] = PdfAPassStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode",
                                   QByteArray("\xFF\x4F\xFF\x51\x00\x29\x00\x00\x00\x00\x00\x01", 12));
  EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), (std::vector<int>{39, 40, 41, 43}));
  EXPECT_TRUE(PdfAPassRows(doc.Run(1), 1).empty());

  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {PdfAPassEnumColr(16)}), false), 0);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {PdfAPassEnumColr(19)}), false), 8);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(2, 7, {PdfAPassEnumColr(16)}), false), 1);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {PdfAPassEnumColr(16), PdfAPassEnumColr(17)}), false), 2);
  // two colr boxes of which one has APPROX 1 pass
  QByteArray approx = PdfAPassEnumColr(16);
  approx[2] = 1;
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {PdfAPassEnumColr(17), approx}), false), 0);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {QByteArray("\x05\x00\x00", 3)}), false), 4);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 0xFF, {PdfAPassEnumColr(16)}), false), 16);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {PdfAPassEnumColr(16)}, true), false), 16);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 38, {PdfAPassEnumColr(16)}), false), 16);
  // with a colour space entry the colr facts do not count
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {}), true), 0);
  EXPECT_EQ(Jp2ColourFlags(PdfAPassJp2(3, 7, {}), false), 6);
  // truncated boxes stop the reading without reading past the data
  const QByteArray jp2 = PdfAPassJp2(3, 7, {PdfAPassEnumColr(16)});
  for (int n = 0; n < jp2.size(); ++n) (void)Jp2ColourFlags(jp2.left(n), false);
  EXPECT_EQ(Jp2ColourFlags(jp2.left(11), false), 0);
}

// Annotations, actions and forms -------------------------------------------------------------------

TEST(PdfAPassesActions, AnnotationsByPart)
{
  struct Case {
    const char *Name;
    QByteArray Annot;
    std::vector<int> Rows[4];
  };
  const QByteArray ap = "/AP << /N 20 0 R >>";
  const Case cases[] = {
      {"link without AP", "/Subtype /Link /F 4 /Rect [0 0 10 10]", {{}, {}, {}, {}}},
      {"square without AP", "/Subtype /Square /F 4 /Rect [0 0 10 10]", {{}, {95}, {95}, {95}}},
      {"square without AP, empty rect", "/Subtype /Square /F 4 /Rect [5 5 5 5]", {{}, {}, {}, {}}},
      {"popup without F", "/Subtype /Popup /Rect [0 0 10 10]", {{89}, {}, {}, {}}},
      {"print only", "/Subtype /Text /F 4 /Rect [0 0 10 10] " + ap, {{}, {}, {}, {}}},
      {"print and hidden", "/Subtype /Text /F 6 /Rect [0 0 10 10] " + ap, {{89}, {90}, {90}, {90}}},
      {"toggle no view", "/Subtype /Text /F 260 /Rect [0 0 10 10] " + ap, {{}, {90}, {90}, {90}}},
      {"file attachment", "/Subtype /FileAttachment /F 4 /Rect [0 0 10 10] " + ap, {{87}, {}, {}, {87}}},
      {"3D", "/Subtype /3D /F 4 /Rect [0 0 10 10] " + ap, {{87}, {87}, {87}, {87}}},
      {"opacity and colour", "/Subtype /Text /F 4 /CA 0.5 /C [1 0 0] /Rect [0 0 10 10] " + ap, {{88, 91}, {}, {}, {}}},
      {"appearance with D and N a dictionary", "/Subtype /Text /F 4 /Rect [0 0 10 10] /AP << /D 20 0 R /R 20 0 R /N << /On 20 0 R >> >>",
       {{92, 94}, {92, 94}, {92, 94}, {92, 94}}},
      {"button without subdictionary", "/Subtype /Widget /FT /Btn /F 4 /Rect [0 0 10 10] " + ap, {{93}, {93}, {93}, {93}}},
      {"widget without AP with action", "/Subtype /Widget /FT /Tx /F 4 /Rect [0 0 10 10] /A << /S /URI /URI (x) >>",
       {{96, 99}, {95, 99}, {95, 99}, {95, 99}}},
      {"field widget with AA", "/Subtype /Widget /FT /Tx /T (f) /F 4 /Rect [0 0 10 10] " + ap + " /AA << /K << /S /JavaScript /JS (x) >> >>",
       {{100, 101, 97}, {99, 101, 97}, {99, 101, 97}, {}}},
      {"launch and JavaScript", "/Subtype /Link /F 4 /Rect [0 0 1 1] /A << /S /Launch /Next << /S /JavaScript /JS (x) >> >>",
       {{97}, {97}, {97}, {97}}},
      {"named actions", "/Subtype /Link /F 4 /Rect [0 0 1 1] /A << /S /Named /N /Print /Next [<< /S /Named /N /NextPage >>] >>",
       {{98}, {98}, {98}, {98}}},
  };
  for (const Case &c : cases)
    for (int part = 1; part <= 4; ++part) {
      TPdfAPassDoc doc;
      doc.Page = "/Annots [<< /Type /Annot " + c.Annot + " >>]";
      doc.Objects[20] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", "");
      auto pdf = Load(doc.Build(part));
      const auto issues = ValidatePdfAFlavour(pdf.get(), PdfAPassFlavour(part, part == 4 ? 0 : u'B'));
      EXPECT_EQ(PdfAPassRows(issues, part), c.Rows[part - 1]) << c.Name << " part " << part;
    }
  // 3D annotations are allowed for PDF/A-4e only
  TPdfAPassDoc doc;
  doc.Page = "/Annots [<< /Type /Annot /Subtype /3D /F 4 /Rect [0 0 10 10] /AP << /N 20 0 R >> >>]";
  doc.Objects[20] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", "");
  auto pdf = Load(doc.Build(4));
  EXPECT_TRUE(PdfAPassRows(ValidatePdfAFlavour(pdf.get(), PdfAPassFlavour(4, u'E')), 4).empty());
  // (4f also wants embedded files)
  EXPECT_EQ(PdfAPassRows(ValidatePdfAFlavour(pdf.get(), PdfAPassFlavour(4, u'F')), 4), (std::vector<int>{87, 136}));
}

TEST(PdfAPassesActions, AppearanceStreamsAreCheckedAsForms)
{
  TPdfAPassDoc doc;
  doc.Page = "/Annots [<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 10 10] /AP << /N 20 0 R >> >>]";
  doc.Objects[20] = PdfAPassStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", "0 0 5 5 re f");
  // an appearance starts with no colour set
  EXPECT_EQ(PdfAPassRows(doc.Run(2), 2), std::vector<int>{37});
}

TEST(PdfAPassesActions, CatalogTriggersByPart)
{
  TPdfAPassDoc doc;
  doc.Catalog = "/AA << /WC << /S /GoTo /D [3 0 R /Fit] >> /E << /S /Launch /F (x) >> >>";
  auto issues = doc.Run(4);
  EXPECT_EQ(PdfAPassRows(issues, 4), (std::vector<int>{104, 97}));
  EXPECT_EQ(FindRule(issues, 104, 4)->Message, QStringLiteral("Unzulässige Zusatzaktion /WC"));
  for (int part = 1; part <= 3; ++part) {
    issues = doc.Run(part);
    EXPECT_EQ(PdfAPassRows(issues, part), std::vector<int>{97}) << part;
    EXPECT_NE(FindRule(issues, 102, part), nullptr) << part;
  }
}

TEST(PdfAPassesActions, DocumentActionsOutlineAndFormWalks)
{
  TPdfAPassDoc doc;
  doc.Catalog = "/OpenAction << /S /Named /N /Quit >> /Names << /JavaScript << /Names [(a) << /S /JavaScript /JS (1) >>] >> >> "
                "/Outlines 10 0 R /AcroForm 20 0 R";
  // an outline whose items name each other, and an action chain that loops
  doc.Objects[10] = "<< /Type /Outlines /First 11 0 R >>";
  doc.Objects[11] = "<< /Title (a) /Next 12 0 R /First 12 0 R /A 13 0 R >>";
  doc.Objects[12] = "<< /Title (b) /Next 11 0 R /A << /S /ImportData /F (x) >> >>";
  doc.Objects[13] = "<< /S /GoTo /D [3 0 R /Fit] /Next 13 0 R >>";
  // a field tree whose kids name their own field, many times over
  QByteArray kids;
  for (int i = 0; i < 5000; ++i) kids += "21 0 R ";
  doc.Objects[20] = "<< /Fields [21 0 R] /NeedAppearances true /XFA (x) >>";
  doc.Objects[21] = "<< /FT /Tx /T (f) /Kids [" + kids + "] /AA << /K << /S /SetOCGState >> >> >>";
  auto issues = doc.Run(2);
  EXPECT_EQ(PdfAPassRows(issues, 2), (std::vector<int>{98, 97, 105, 106, 101}));
  EXPECT_EQ(FindRule(issues, 97, 2)->Count, 3); // JavaScript tree entry, ImportData, SetOCGState
  EXPECT_EQ(FindRule(issues, 101, 2)->Count, 1);
  issues = doc.Run(4);
  EXPECT_EQ(PdfAPassRows(issues, 4), (std::vector<int>{98, 97, 105, 106}));
  EXPECT_EQ(FindRule(issues, 97, 4)->Count, 1); // ImportData; part 4 permits SetOCGState
}

// Files, optional content, structure ----------------------------------------------------------------

namespace {

QList<TpdfAIssue> PdfAPassRunAs(const TPdfAPassDoc &ADoc, int APart, char16_t ALevel)
{
  auto pdf = Load(ADoc.Build(APart));
  return ValidatePdfAFlavour(pdf.get(), PdfAPassFlavour(APart, ALevel));
}

// A catalog naming one attachment (spec 10, file 11) in the EmbeddedFiles tree.
TPdfAPassDoc PdfAPassAttachment(const QByteArray &ASpecExtra, const QByteArray &AFile, const QByteArray &ASubtype = "/text#2Fplain")
{
  TPdfAPassDoc doc;
  doc.Catalog = "/Names << /EmbeddedFiles << /Names [(a.txt) 10 0 R] >> >>";
  doc.Objects[10] = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 11 0 R >> " + ASpecExtra + " >>";
  doc.Objects[11] = PdfAPassStream("/Type /EmbeddedFile /Subtype " + ASubtype, AFile);
  return doc;
}

} // namespace

TEST(PdfAPassesFiles, AttachmentsByPart)
{
  TPdfAPassDoc doc = PdfAPassAttachment("/AFRelationship /Data", "hello");
  EXPECT_EQ(PdfAPassRows(doc.Run(1), 1), (std::vector<int>{12, 11}));
  EXPECT_EQ(PdfAPassRows(doc.Run(3), 3), std::vector<int>{135}); // in no AF array
  // part 4 has no row 135; 4e does not load the text file as PDF, plain part 4 does
  EXPECT_TRUE(PdfAPassRows(PdfAPassRunAs(doc, 4, u'E'), 4).empty());
  EXPECT_EQ(PdfAPassRows(doc.Run(4), 4), std::vector<int>{132});
  // named in the catalog's AF array too: the embedded file's dictionary is reached twice and examined once
  doc.Catalog += " /AF [10 0 R]";
  EXPECT_TRUE(PdfAPassRows(doc.Run(3), 3).empty());

  TPdfAPassDoc bare = PdfAPassAttachment("", "hello", "/text#2F");
  bare.Objects[10] = "<< /Type /Filespec /F (a.txt) /EF << /F 11 0 R >> >>";
  EXPECT_EQ(PdfAPassRows(bare.Run(3), 3), (std::vector<int>{131, 133, 134, 135}));
  EXPECT_EQ(PdfAPassRows(PdfAPassRunAs(bare, 4, u'E'), 4), (std::vector<int>{131, 133, 134}));
  EXPECT_EQ(PdfAPassRows(bare.Run(2), 2), (std::vector<int>{131, 132})); // not a PDF at all

  // PDF/A-4f needs embedded files; 4 and 4e do not
  TPdfAPassDoc none;
  EXPECT_EQ(PdfAPassRows(PdfAPassRunAs(none, 4, u'F'), 4), std::vector<int>{136});
  EXPECT_TRUE(PdfAPassRows(PdfAPassRunAs(none, 4, u'E'), 4).empty());
  EXPECT_TRUE(PdfAPassRows(PdfAPassRunAs(none, 4, 0), 4).empty());
}

TEST(PdfAPassesFiles, EmbeddedPdfMustBeAMatchingPdfA)
{
  auto embedded = [](const QString &APart, const QString &ALevel) {
    return PdfAPassAttachment("/AFRelationship /Source", PdfWithXmp(Xmp(PdfAIdBlock(APart, ALevel))), "/application#2Fpdf");
  };
  EXPECT_EQ(PdfAPassRows(embedded("3", "B").Run(2), 2), std::vector<int>{132});
  EXPECT_TRUE(PdfAPassRows(embedded("1", "B").Run(2), 2).empty());
  EXPECT_TRUE(PdfAPassRows(embedded("2", "U").Run(2), 2).empty());
  EXPECT_EQ(PdfAPassRows(PdfAPassRunAs(embedded("3", "B"), 4, 0), 4), std::vector<int>{132});
  EXPECT_TRUE(PdfAPassRows(PdfAPassRunAs(embedded("4", ""), 4, 0), 4).empty());
  // 4f and 4e do not load the file; part 3 has no such rule
  EXPECT_TRUE(PdfAPassRows(PdfAPassRunAs(embedded("3", "B"), 4, u'F'), 4).empty());
  EXPECT_EQ(PdfAPassRows(embedded("3", "B").Run(3), 3), std::vector<int>{135});
  // a damaged file is no matching PDF/A file, and no error
  EXPECT_EQ(PdfAPassRows(PdfAPassAttachment("", "%PDF-1.7\n1 0 obj << /Type", "/application#2Fpdf").Run(2), 2),
            std::vector<int>{132});
}

TEST(PdfAPassesFiles, MimeTypesAndLanguageTags)
{
  for (const char *ok : {"text/xml", "application/pdf", "ab/c"}) EXPECT_TRUE(IsMimeType(QString::fromLatin1(ok))) << ok;
  for (const char *bad : {"text/", "/xml", "a/b/c", "text/plain; charset=utf-8", "", "a/b c", "x"})
    EXPECT_FALSE(IsMimeType(QString::fromLatin1(bad))) << bad;
  struct Case {
    const char *Tag;
    bool Part1, Part2;
  };
  const Case cases[] = {{"de-DE", true, true}, {"en-US-x1", false, true}, {"", true, true},   {"de--DE", false, false},
                        {"1de", false, false},  {"toolongtag", false, false}, {"de-", false, false}, {"i-klingon", true, true}};
  for (const Case &c : cases) {
    EXPECT_EQ(IsLanguageTag(QString::fromLatin1(c.Tag), 1), c.Part1) << c.Tag;
    EXPECT_EQ(IsLanguageTag(QString::fromLatin1(c.Tag), 2), c.Part2) << c.Tag;
  }
}

TEST(PdfAPassesFiles, OptionalContentConfigurations)
{
  TPdfAPassDoc doc;
  doc.Catalog = "/OCProperties << /OCGs [10 0 R 11 0 R] /D << /Name (Default) /Order [10 0 R [11 0 R]] >> "
                "/Configs [<< /Name (Default) /AS [] /Order [10 0 R] >> << /Order [] >> << /Name (Default) >>] >>";
  doc.Objects[10] = "<< /Type /OCG /Name (a) >>";
  doc.Objects[11] = "<< /Type /OCG /Name (b) >>";
  auto issues = doc.Run(2);
  EXPECT_EQ(PdfAPassRows(issues, 2), (std::vector<int>{138, 140, 139, 137}));
  EXPECT_EQ(FindRule(issues, 138, 2)->Count, 2);
  EXPECT_EQ(FindRule(issues, 138, 2)->Message, QStringLiteral("Name einer Konfiguration optionaler Inhalte doppelt: Default"));
  EXPECT_EQ(PdfAPassRows(doc.Run(4), 4), (std::vector<int>{138, 139, 137}));
  EXPECT_TRUE(PdfAPassRows(doc.Run(1), 1).empty()); // part 1 forbids the dictionary as a whole (row 23)
}

TEST(PdfAPassesFiles, StructureForLevelA)
{
  TPdfAPassDoc doc;
  doc.Catalog = "/Lang (de--DE)";
  EXPECT_TRUE(PdfAPassRows(PdfAPassRunAs(doc, 2, u'B'), 2).empty());
  EXPECT_EQ(PdfAPassRows(PdfAPassRunAs(doc, 2, u'A'), 2), (std::vector<int>{130, 127, 128}));

  doc.Catalog = "/Lang (de-DE) /MarkInfo << /Marked true >> /StructTreeRoot 10 0 R";
  doc.Objects[10] = "<< /Type /StructTreeRoot /K [11 0 R 11 0 R] /RoleMap << /Chapter /Section /Section /P /Loop1 /Loop2 "
                    "/Loop2 /Loop1 >> >>";
  doc.Objects[11] = "<< /Type /StructElem /S /Document /K [12 0 R 13 0 R << /Type /MCR /Pg 3 0 R /MCID 0 >>] >>";
  doc.Objects[12] = "<< /Type /StructElem /S /Chapter /Lang (en-US-x1) /K [11 0 R] >>";
  doc.Objects[13] = "<< /Type /StructElem /S /Loop1 /K [<< /Type /StructElem /S /Unmapped >>] >>";
  auto issues = PdfAPassRunAs(doc, 2, u'A');
  EXPECT_EQ(PdfAPassRows(issues, 2), std::vector<int>{129});
  EXPECT_EQ(FindRule(issues, 129, 2)->Count, 2);
  EXPECT_EQ(FindRule(issues, 129, 2)->Message, QStringLiteral("Strukturtyp ohne Zuordnung zu einem Standardtyp: Loop1"));
  // the digit in the element's tag is a part-1 fault
  EXPECT_EQ(PdfAPassRows(PdfAPassRunAs(doc, 1, u'A'), 1), (std::vector<int>{130, 129}));
  EXPECT_TRUE(PdfAPassRows(PdfAPassRunAs(doc, 2, u'U'), 2).empty());
}

// Determinism ---------------------------------------------------------------------------------------

TEST(PdfAPassesDeterminism, SameFindingsUnderEveryHashSeed)
{
  // many fonts (not embedded, shown in a mixed order), annotations, colours and structure types:
  // everything whose order could follow a hash
  TPdfAPassDoc doc;
  QByteArray fonts, content = "BT ";
  for (int i = 0; i < 40; ++i) {
    const QByteArray n = QByteArray::number(i);
    doc.Objects[100 + i] = "<< /Type /Font /Subtype /Type1 /BaseFont /Font" + n + " /FirstChar 65 /LastChar 65 /Widths [500] >>";
    fonts += "/F" + n + " " + QByteArray::number(100 + i) + " 0 R ";
    content += "/F" + QByteArray::number((i * 17) % 40) + " 9 Tf q /F" + QByteArray::number((i * 7) % 40) + " 9 Tf (A) Tj Q (A) Tj ";
  }
  doc.Content = content + "ET 0 0 0 1 k 0 0 1 1 re f 0 g";
  doc.Resources = "<< /Font << " + fonts + " >> >>";
  doc.Page = "/Annots [<< /Subtype /Square /Rect [0 0 1 1] >> << /Subtype /Sound /F 2 /Rect [0 0 1 1] >>]";
  doc.Catalog = "/MarkInfo << /Marked true >> /StructTreeRoot << /K [<< /S /Zeta >> << /S /Alpha >> << /S /Mid >>] >>";
  const QByteArray pdf = doc.Build(2);

  auto run = [&pdf] {
    auto loaded = Load(pdf);
    QStringList out;
    for (const TpdfAIssue &i : ValidatePdfAFlavour(loaded.get(), TpdfAFlavour::Make(2, u'A')))
      out << i.Rule() + " " + QString::number(i.Count) + " " + i.Message;
    return out;
  };
  const bool deterministic = qEnvironmentVariableIsSet("QT_HASH_SEED") && qEnvironmentVariableIntValue("QT_HASH_SEED") == 0;
  QHashSeed::setDeterministicGlobalSeed();
  const QStringList first = run();
  for (int i = 0; i < 20; ++i) {
    QHashSeed::resetRandomGlobalSeed();
    EXPECT_EQ(run(), first) << "run " << i;
  }
  if (deterministic) QHashSeed::setDeterministicGlobalSeed();
  else QHashSeed::resetRandomGlobalSeed();

  // the fonts are reported in first-use order, and both the outer and the inner font of q/Q count
  ASSERT_FALSE(first.isEmpty());
  const auto issues = [&pdf] {
    auto loaded = Load(pdf);
    return ValidatePdfAFlavour(loaded.get(), TpdfAFlavour::Make(2, u'A'));
  }();
  ASSERT_NE(FindRule(issues, 75, 2), nullptr);
  EXPECT_EQ(FindRule(issues, 75, 2)->Message, QStringLiteral("Schrift \"Font0\" ist nicht eingebettet."));
  EXPECT_EQ(FindRule(issues, 75, 2)->Count, 40);
  // the structure walk is a stack: the last kid of an array is met first
  EXPECT_EQ(FindRule(issues, 129, 2)->Message, QStringLiteral("Strukturtyp ohne Zuordnung zu einem Standardtyp: Mid"));
  EXPECT_EQ(FindRule(issues, 129, 2)->Count, 3);
}

// Committed per-row files ---------------------------------------------------------------------------

namespace {

// One manifest line: the file, the part and level it declares, its rows in its own column, and the
// exact rows of any other column where these differ from the table's cells of its rows.
struct TPdfAFixtureLine {
  QString File;
  int Part = 0;
  char16_t Level = 0;
  std::vector<int> Rows;
  std::map<int, std::vector<int>> Columns;
};

void PdfAFixtureColumns(const QList<QByteArray> &AFields, int AFrom, TPdfAFixtureLine &ALine)
{
  for (int i = AFrom; i < AFields.size(); ++i) {
    const QByteArray &f = AFields[i];
    if (f.startsWith('c') && f.contains(':')) {
      std::vector<int> &rows = ALine.Columns[f.mid(1, f.indexOf(':') - 1).toInt()];
      for (const QByteArray &r : f.mid(f.indexOf(':') + 1).split(','))
        if (!r.isEmpty()) rows.push_back(r.toInt());
    } else {
      ALine.Rows.push_back(f.toInt());
    }
  }
}

// manifest.txt ("file part rows"), then manifest_rows.txt ("file flavour rows [cN:rows]", and
// "= file cN:rows" amending a file of the first list).
std::vector<TPdfAFixtureLine> PdfAFixtureManifest(const QString &ADir)
{
  std::vector<TPdfAFixtureLine> lines;
  for (const char *name : {"manifest.txt", "manifest_rows.txt"}) {
    QFile manifest(ADir + "/" + QString::fromLatin1(name));
    EXPECT_TRUE(manifest.open(QIODevice::ReadOnly)) << name;
    for (const QByteArray &text : manifest.readAll().split('\n')) {
      if (text.isEmpty() || text.startsWith('#')) continue;
      const QList<QByteArray> f = text.split(' ');
      if (f[0] == "=") {
        auto it = std::find_if(lines.begin(), lines.end(), [&f](const TPdfAFixtureLine &L) { return L.File == QString::fromLatin1(f[1]); });
        EXPECT_NE(it, lines.end()) << text.constData();
        if (it != lines.end()) PdfAFixtureColumns(f, 2, *it);
        continue;
      }
      TPdfAFixtureLine line;
      line.File = QString::fromLatin1(f[0]);
      line.Part = f[1].left(1).toInt();
      if (f[1].size() > 1) line.Level = char16_t(f[1][1]);
      PdfAFixtureColumns(f, 2, line);
      lines.push_back(line);
    }
  }
  return lines;
}

// The level a file is validated at in a column: its own where the part has it, else B (none for 4).
char16_t PdfAFixtureLevel(const TPdfAFixtureLine &ALine, int ACol)
{
  if (ALine.Level == u'A') return ACol == 4 ? 0 : u'A';
  if (ALine.Level == u'F') return ACol == 4 ? u'F' : u'B';
  return ACol == 4 ? 0 : u'B';
}

QString PdfAFixtureRowsText(const QList<TpdfAIssue> &AIssues, int ACol)
{
  QStringList rows;
  for (const TpdfAIssue &i : AIssues) {
    int found = -1;
    for (int row = 0; row < PdfARuleRows && found < 0; ++row)
      if (PdfARuleCell(row, ACol) == i.Rule()) found = row;
    rows << QString::number(found) + "(" + i.Rule() + ")";
  }
  return rows.join(' ');
}

} // namespace

// Every file in every column of parts 1 to 4: in its own column exactly its rows; in the others
// exactly the cells of its rows there (none where the row has no id), unless the manifest names
// that column's rows. The header version and the pdfaid identification are the file's own part's:
// in the other columns their rows (0, 124, 125, 126; for part-4 files also the extension-schema
// rows 121 and 122 that pdfaid:rev gives in parts 1 to 3) are left out.
TEST(PdfAPassesFixtures, EachFileGivesExactlyItsRows)
{
  const QString dir = (QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/pdfa/passes"));
  const std::vector<int> identity = {0, 124, 125, 126};
  const std::vector<int> identity4 = {0, 121, 122, 124, 125, 126};
  std::set<int> covered;
  int files = 0;
  for (const TPdfAFixtureLine &line : PdfAFixtureManifest(dir)) {
    QFile file(dir + "/" + line.File);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << line.File.toStdString();
    const QByteArray data = file.readAll();
    for (int col = 1; col <= 4; ++col) {
      const auto over = line.Columns.find(col);
      const std::vector<int> &rows = over != line.Columns.end() ? over->second : line.Rows;
      QStringList expected;
      for (int row : rows)
        if (!PdfARuleCell(row, col).isEmpty()) expected << PdfARuleCell(row, col);
      auto doc = Load(data);
      auto issues = ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(col, PdfAFixtureLevel(line, col)));
      if (col != line.Part) {
        const std::vector<int> &skip = line.Part == 4 ? identity4 : identity;
        issues.removeIf([&](const TpdfAIssue &AIssue) {
          return std::any_of(skip.begin(), skip.end(), [&](int ARow) { return PdfARuleCell(ARow, col) == AIssue.Rule(); });
        });
      }
      EXPECT_EQ(RuleIds(issues), expected) << line.File.toStdString() << " in part " << col << ": " << PdfAFixtureRowsText(issues, col).toStdString();
      if (col == line.Part && RuleIds(issues) == expected)
        for (int row : line.Rows) covered.insert(row);
    }
    ++files;
  }
  EXPECT_GE(files, 90);
  // Every row of these passes has a file here that gives it in its own column (the document-level
  // rows have theirs in the first set, but for 19: more than 8,388,607 objects make no small file).
  std::vector<int> missing;
  for (int row = 10; row < PdfARuleRows; ++row)
    if (!covered.contains(row) && !DocumentLevelRow(row)) missing.push_back(row);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST(PdfAPassesActions, OutlineWalkStopsAtTheCap)
{
  // a chain of outline items whose last item carries a Launch action: seen at 100,000 items, not
  // beyond (the walk takes at most 100,000)
  auto run = [](int AItems) {
    TPdfAPassDoc doc;
    doc.Catalog = "/Outlines 10 0 R";
    doc.Objects[10] = "<< /Type /Outlines /First 11 0 R >>";
    for (int i = 0; i < AItems; ++i)
      doc.Objects[11 + i] = i + 1 < AItems ? "<< /Title (x) /Next " + QByteArray::number(12 + i) + " 0 R >>"
                                           : QByteArray("<< /Title (x) /A << /S /Launch /F (x) >> >>");
    return PdfAPassCount(doc.Run(2), 97, 2);
  };
  EXPECT_EQ(run(100000), 1);
  EXPECT_EQ(run(100001), 0);
}
