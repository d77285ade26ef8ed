// PDF/A verdicts on files other writers make: metadata in every form XMP allows, colour spaces
// and actions the parts permit, and the clauses the loader's repairs would otherwise hide. Each
// case is a small file built here that shows one clause.
#include "PdfATestUtil.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace PdfATest;

namespace {

// Part and level are given outright, so the file is judged against exactly this flavour, whatever
// its own metadata declares.
QList<TpdfAIssue> PdfAVerdictRun(const QByteArray &AData, int APart, char16_t ALevel)
{
  auto doc = Load(AData);
  return ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(APart, ALevel));
}

// The rev entry goes with part 4 and conformance B with the others; mixing them up would add
// findings to every case below that expects a clean packet.
QString PdfAVerdictId(int APart)
{
  return PdfAIdBlock(QString::number(APart), APart == 4 ? QString() : QStringLiteral("B"),
                     APart == 4 ? QStringLiteral("<pdfaid:rev>2020</pdfaid:rev>") : QString());
}

// A file whose metadata stream holds the given bytes as they are.
QByteArray PdfAVerdictWithPacket(const QByteArray &APacket, const QByteArray &AInfo = {})
{
  // The page tree comes from the shared helper. The catalog is then written anew so that it points
  // at metadata object 20, whose bytes are not touched by any text conversion.
  auto objs = PdfATestPages(1);
  objs[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 20 0 R >>";
  // The length is taken from the byte array, so packets in UTF-16 or UTF-32 with zero bytes inside
  // are written whole.
  objs[20] = "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(APacket.size()) + " >>\nstream\n" + APacket +
             "\nendstream";
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]";
  // Without an Info dictionary neither the object nor the trailer entry is written, so nothing in
  // the file refers to a missing object 21.
  if (!AInfo.isEmpty()) {
    objs[21] = AInfo;
    opt.TrailerExtra += " /Info 21 0 R";
  }
  return DocTest::BuildPdf(objs, opt);
}

QByteArray PdfAVerdictStream(const QByteArray &ADict, const QByteArray &AData)
{
  // Length counts the data alone. The line feed before endstream is not part of it, which is what
  // the file-syntax rows ask for.
  return "<< " + ADict + " /Length " + QByteArray::number(AData.size()) + " >>\nstream\n" + AData + "\nendstream";
}

// Makes a small ICC profile with just a description tag. Colour space signatures have four
// characters, so RGB is passed with a blank at the end.
QByteArray PdfAVerdictProfile(const char *AClass, const char *ASpace)
{
  QByteArray p = IccAssemble(AClass, ASpace, "XYZ ", {{"desc", IccTextDescription("test")}});
  // Byte 8 of an ICC header is the major version, so the profile is marked as version 2.
  p[8] = char(2);
  return p;
}

// One page (object 3) with content object 4 and the given resources; extra objects from 10 on.
struct TPdfAVerdictDoc {
  // The operator n ends a path without painting. With it the page uses no colour, font or
  // resource, so a finding comes from what a test adds.
  QByteArray Content = "n";
  QByteArray Resources = "<< >>";
  // Raw dictionary entries that Run puts into the catalog as they are; Page does the same for the
  // page dictionary. Entries Run writes itself, such as /Resources or /Contents, belong in the
  // other fields and not here.
  QByteArray Catalog;
  QByteArray Page;
  // Keys 1 to 4 are overwritten by Run, so an object placed there would be lost without notice.
  std::map<int, QByteArray> Objects;

  // Builds the file anew on each call and changes no field, so a test can alter one field and run
  // again with the others still in force. Level 0 stands for the usual one: B for parts 1 to 3,
  // none for part 4.
  QList<TpdfAIssue> Run(int APart, char16_t ALevel = 0) const
  {
    std::map<int, QByteArray> o = Objects;
    o[1] = "<< /Type /Catalog /Pages 2 0 R " + Catalog + " >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + Resources + " /Contents 4 0 R " + Page + " >>";
    o[4] = PdfAVerdictStream("", Content);
    DocTest::TBuildOptions opt;
    // Part 4 accepts a 2.0 header and parts 2 and 3 accept 1.7; the wrong one would bring a header
    // finding.
    opt.Version = APart == 4 ? "2.0" : "1.7";
    opt.TrailerExtra = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
    auto doc = Load(DocTest::BuildPdf(o, opt));
    // A level that was passed wins. Otherwise part 4 gets 0 and the other parts get B, so Run(4)
    // checks plain part 4 while Run(4, u'F') checks 4F.
    return ValidatePdfAFlavour(doc.get(), TpdfAFlavour::Make(APart, ALevel ? ALevel : APart == 4 ? 0 : u'B'));
  }
};

// Findings of the rows outside the document level (the page, colour, font and action rows).
QStringList PdfAVerdictPageIds(const QList<TpdfAIssue> &AIssues, int APart)
{
  // Turns each finding's id back into its row number by searching the part's column. Findings
  // whose id stands in no page-level row are left out, so the tests need not care about metadata
  // or file structure.
  QStringList ids;
  for (const TpdfAIssue &i : AIssues)
    for (int row = 0; row < PdfARuleRows; ++row)
      if (!DocumentLevelRow(row) && PdfARuleCell(row, APart) == i.Rule()) {
        // The search stops at the first row with this id, so a finding adds one entry at most. Its
        // Count does not show in the result.
        ids << QString::number(row);
        break;
      }
  // Sorted as text, not as numbers, so 100 would stand before 35. Expected lists have to use the
  // same order.
  ids.sort();
  return ids;
}

} // namespace

// Info and XMP agree when both hold the same text, blanks at the ends included, in the element
// form, the attribute form and as a qualified rdf:value; a null Info entry is no entry.
TEST(PdfAVerdicts, InfoAndXmpCompareAsWritten)
{
  const QString ns = " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"";
  // Agree means that the file has no finding at all, so the body must be valid in every other
  // respect. The pairs cover blanks after and before the text, and one case differs by nothing but
  // a blank at the end.
  const struct {
    const char *Info;
    QString Body;
    bool Agree;
  } cases[] = {
      {"<< /Producer (x ) >>", "<rdf:Description rdf:about=\"\"" + ns + "><pdf:Producer>x </pdf:Producer></rdf:Description>",
       true},
      {"<< /Producer (x ) >>", "<rdf:Description rdf:about=\"\"" + ns + " pdf:Producer=\"x \"/>", true},
      {"<< /Producer ( x) >>", "<rdf:Description rdf:about=\"\"" + ns + "><pdf:Producer> x</pdf:Producer></rdf:Description>",
       true},
      {"<< /Producer (x) >>", "<rdf:Description rdf:about=\"\"" + ns + "><pdf:Producer>x </pdf:Producer></rdf:Description>",
       false},
      {"<< /Producer (x) >>",
       "<rdf:Description rdf:about=\"\"" + ns +
           "><pdf:Producer rdf:parseType=\"Resource\"><rdf:value>x</rdf:value><xmpidq:Scheme "
           "xmlns:xmpidq=\"http://ns.adobe.com/xmp/Identifier/qual/1.0/\">kiv</xmpidq:Scheme></pdf:Producer>"
           "</rdf:Description>",
       true},
      {"<< /Producer null /Title null >>", QString(), true},
      {"<< /Producer (x) >>", QString(), false},
  };
  for (const auto &c : cases) {
    // An empty body leaves the packet with its identification only. Null Info entries then agree
    // with it, while a real /Producer has no counterpart and is reported.
    const auto issues = PdfAVerdictRun(PdfWithXmp(Xmp(PdfAVerdictId(1) + c.Body), {}, c.Info), 1, u'B');
    EXPECT_EQ(issues.isEmpty(), c.Agree) << c.Info << " " << c.Body.toStdString() << ": "
                                         << RuleIds(issues).join(' ').toStdString();
  }
}

// The product's own conversion of a file whose Info texts end in blanks passes its own validator.
TEST(PdfAVerdicts, ConvertedInfoWithBlanksPassesPartOne)
{
  auto objs = DocTest::PagesObjects(1);
  // The blanks stand at the end, at the front and on both sides. A conversion that trimmed them on
  // the XMP side but left Info as it was would fail the comparison rows.
  objs[30] = "<< /Producer (x ) /Title ( Bericht ) /Creator (kiv  ) /Keywords (a, b ) >>";
  DocTest::TBuildOptions opt;
  opt.TrailerExtra = "/ID [<00> <00>] /Info 30 0 R";
  auto doc = Load(DocTest::BuildPdf(objs, opt));
  ConvertToPdfAPart(doc.get(), 1);
  // Saved and read back, so that the check sees the Info and XMP that were really written and not
  // the state in memory.
  auto saved = SaveAndReload(doc.get());
  const auto issues = ValidatePdfAFlavour(saved.get(), TpdfAFlavour::Make(1, u'B'));
  // These rows compare Info with XMP. They are looked up one by one, so a finding elsewhere in
  // this plain document does not fail the test.
  for (int row = 110; row <= 117; ++row) EXPECT_FALSE(FindRule(issues, row, 1)) << row << ": " << RuleIds(issues).join(' ').toStdString();
  // The last argument set to false keeps the blanks at the ends. It shows that the XMP really
  // holds the blank and that the rows above did not pass on trimmed values.
  EXPECT_EQ(TpdfMetadata::XmpValue(TpdfMetadata::XmpOf(saved.get()), "pdf:Producer", false), "x ");
}

// A packet in UTF-16 or UTF-32, with or without a byte order mark, is read as that form.
TEST(PdfAVerdicts, XmpPacketsInEveryUnicodeForm)
{
  // The title has letters outside ASCII, so reading the packet in the wrong form would change the
  // text and not just its length.
  const QString packet = Xmp(PdfAVerdictId(2) + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                                "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Grüße</rdf:li></rdf:Alt>"
                                                "</dc:title></rdf:Description>");
  for (const auto encoding : {QStringConverter::Utf16BE, QStringConverter::Utf16LE, QStringConverter::Utf32BE,
                              QStringConverter::Utf32LE, QStringConverter::Utf8}) {
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder.encode(packet);
    // Tests the decoder by itself first. The run below then takes the same bytes through a stream
    // in a file, so a failure shows which of the two steps is at fault.
    EXPECT_EQ(TpdfMetadata::XmpValue(TpdfMetadata::XmpDecode(bytes), "dc:title"), QString::fromUtf8("Grüße")) << int(encoding);
    EXPECT_TRUE(PdfAVerdictRun(PdfAVerdictWithPacket(bytes), 2, u'B').isEmpty())
        << int(encoding) << ": " << RuleIds(PdfAVerdictRun(PdfAVerdictWithPacket(bytes), 2, u'B')).join(' ').toStdString();
    // without the mark of the xpacket header: the zero bytes around "<" tell
    QStringEncoder plain(encoding);
    // Cutting the text at the x:xmpmeta element drops the packet header and the mark inside it.
    // The form then has to be found from where the zero bytes lie: in UTF-16BE the less-than sign
    // is 00 3C, in UTF-16LE it is 3C 00.
    const QByteArray bare = plain.encode(packet.mid(packet.indexOf(QLatin1String("<x:xmpmeta"))));
    EXPECT_EQ(TpdfMetadata::XmpValue(TpdfMetadata::XmpDecode(bare), "pdfaid:part"), "2") << int(encoding);
  }
  // bytes that are no Unicode form stay one character per byte
  EXPECT_EQ(TpdfMetadata::XmpDecode("<a>\xE9</a>"), QString::fromLatin1("<a>\xE9</a>"));
}

// Device colour that a calibrated default space, a part-4 page intent or a part-4 blending space
// stands for, and a soft mask's grey, need no document output intent.
TEST(PdfAVerdicts, DeviceIndependentColourInEveryForm)
{
  TPdfAVerdictDoc doc;
  // Sets a grey and then an RGB fill before painting. The grey is replaced before the fill
  // happens, yet it is reported too, so setting a device colour is enough. Row 35 stands for RGB,
  // 36 for CMYK and 37 for grey.
  doc.Content = "0 g 1 0 0 rg 0 0 1 1 re f";
  EXPECT_EQ(PdfAVerdictPageIds(doc.Run(2), 2), (QStringList{"35", "37"}));
  // Each default space replaces one device space, so both are needed to clear both rows. The
  // content stays the same, which leaves the resources as the only change.
  doc.Resources = "<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
                  "/DefaultGray [/CalGray << /WhitePoint [0.9505 1 1.089] >>] >> >>";
  EXPECT_TRUE(PdfAVerdictPageIds(doc.Run(2), 2).isEmpty()) << PdfAVerdictPageIds(doc.Run(2), 2).join(' ').toStdString();
  // CalRGB is no default for grey
  doc.Resources = "<< /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
                  "/DefaultGray [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >> >>";
  // The grey default has three components where grey needs one, so it does not count and row 37
  // returns. The RGB default still holds, and row 35 stays away.
  EXPECT_EQ(PdfAVerdictPageIds(doc.Run(2), 2), QStringList{"37"});

  // part 4: the page's own output intent, and the blending space of the page group
  TPdfAVerdictDoc four;
  four.Content = "1 0 0 rg 0 0 1 1 re f";
  // The profile is in the file from the start, but nothing refers to it yet. The first run
  // therefore still reports the RGB fill.
  four.Objects[11] = PdfAVerdictStream("/N 3", PdfAVerdictProfile("mntr", "RGB "));
  EXPECT_EQ(PdfAVerdictPageIds(four.Run(4), 4), QStringList{"35"});
  four.Page = "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 11 0 R >>]";
  EXPECT_TRUE(PdfAVerdictPageIds(four.Run(4), 4).isEmpty()) << PdfAVerdictPageIds(four.Run(4), 4).join(' ').toStdString();
  // Replaces the page's output intent, so here the group's colour space alone has to stand for the
  // RGB fill.
  four.Page = "/Group << /S /Transparency /CS [/ICCBased 11 0 R] >>";
  EXPECT_TRUE(PdfAVerdictPageIds(four.Run(4), 4).isEmpty()) << PdfAVerdictPageIds(four.Run(4), 4).join(' ').toStdString();
  // a blending space of three components says nothing for CMYK, and parts 2 and 3 keep the rule
  four.Content = "0 0 0 1 k 0 0 1 1 re f";
  // The group with its RGB profile is still set from above. It cannot stand for a CMYK fill, so
  // row 36 is reported.
  EXPECT_EQ(PdfAVerdictPageIds(four.Run(4), 4), QStringList{"36"});
  four.Content = "1 0 0 rg 0 0 1 1 re f";
  // Same page and group as in the passing part 4 run; just the part has changed.
  EXPECT_EQ(PdfAVerdictPageIds(four.Run(2), 2), QStringList{"35"});

  // an image's soft mask is DeviceGray by definition
  TPdfAVerdictDoc masked;
  masked.Content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
  // transparency without an output intent needs a blending space
  masked.Page = "/Group << /S /Transparency /CS [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >>";
  // DefaultRGB covers the colours of the image itself. No DefaultGray is given, so a check of the
  // mask's grey would show up as row 37.
  masked.Resources = "<< /XObject << /Im0 10 0 R >> /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >> >>";
  // One pixel of three 8-bit components makes three data bytes; the mask below needs one byte.
  masked.Objects[10] = PdfAVerdictStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8 /SMask 11 0 R", QByteArray(3, '\x7f'));
  masked.Objects[11] = PdfAVerdictStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8", QByteArray(1, '\x7f'));
  EXPECT_TRUE(PdfAVerdictPageIds(masked.Run(2), 2).isEmpty()) << PdfAVerdictPageIds(masked.Run(2), 2).join(' ').toStdString();
  // the same grey image drawn as an image still needs its intent
  masked.Content = "q 10 0 0 10 0 0 cm /Im1 Do Q";
  // Object 11 is now named as an image in its own right and drawn by the content. Its DeviceGray
  // is judged like any other image's.
  masked.Resources = "<< /XObject << /Im1 11 0 R >> >>";
  EXPECT_EQ(PdfAVerdictPageIds(masked.Run(2), 2), QStringList{"37"});
}

// Actions and annotations that part 4 permits; an empty name of an optional-content configuration.
TEST(PdfAVerdicts, PartFourActionsAnnotationsAndOptionalContentNames)
{
  // Each text is an action name followed by that action's further entries, and it is put behind /S
  // / below. Parts 4 and 4E accept both actions, while part 2 reports them in row 97.
  for (const char *action : {"SetOCGState /State [/ON 12 0 R]", "GoTo3DView /TA 13 0 R /V 0"}) {
    TPdfAVerdictDoc doc;
    doc.Catalog = "/OpenAction << /S /" + QByteArray(action) + " >>";
    EXPECT_TRUE(PdfAVerdictPageIds(doc.Run(4, u'E'), 4).isEmpty()) << action;
    EXPECT_TRUE(PdfAVerdictPageIds(doc.Run(4), 4).isEmpty()) << action;
    EXPECT_EQ(PdfAVerdictPageIds(doc.Run(2), 2), QStringList{"97"}) << action;
  }
  TPdfAVerdictDoc attach;
  // Flag 4 is the Print bit, which PDF/A expects on annotations. The rectangle is empty, so the
  // annotation's subtype is what the test turns on.
  attach.Page = "/Annots [<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 0 0] /F 4 >>]";
  // (4f without an embedded file is reported on its own row, 136)
  EXPECT_FALSE(PdfAVerdictPageIds(attach.Run(4, u'F'), 4).contains("87"));
  EXPECT_EQ(PdfAVerdictPageIds(attach.Run(4), 4), QStringList{"87"});

  TPdfAVerdictDoc oc;
  oc.Objects[10] = "<< /Type /OCG /Name (a) >>";
  // The name is there but empty, which satisfies the rule that a configuration has a name. Leaving
  // the entry out, as further down, gives row 137.
  oc.Catalog = "/OCProperties << /OCGs [10 0 R] /D << /Name () /Order [10 0 R] >> >>";
  EXPECT_TRUE(PdfAVerdictPageIds(oc.Run(2), 2).isEmpty()) << RuleIds(oc.Run(2)).join(' ').toStdString();
  oc.Catalog = "/OCProperties << /OCGs [10 0 R] /D << /Order [10 0 R] >> >>";
  EXPECT_EQ(PdfAVerdictPageIds(oc.Run(2), 2), QStringList{"137"});
  // The default configuration and the one in /Configs now have the same name. Names have to differ
  // between configurations, and that holds for empty ones too, so row 138 is reported.
  oc.Catalog = "/OCProperties << /OCGs [10 0 R] /D << /Name () /Order [10 0 R] >> /Configs [<< /Name () >>] >>";
  EXPECT_EQ(PdfAVerdictPageIds(oc.Run(2), 2), QStringList{"138"});
}

// Level U: a Type 0 font over one of Adobe's CJK collections needs no ToUnicode; another does.
TEST(PdfAVerdicts, CjkCollectionsNeedNoToUnicode)
{
  for (const char *ordering : {"Japan1", "GB1", "CNS1", "Korea1", "Identity"}) {
    TPdfAVerdictDoc doc;
    // Text mode 3 shows the text without painting it. The code 0102 has two bytes because
    // Identity-H reads codes in pairs.
    doc.Content = "BT /F0 12 Tf 3 Tr 10 10 Td <0102> Tj ET";
    doc.Resources = "<< /Font << /F0 10 0 R >> >>";
    doc.Objects[10] = "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding /Identity-H "
                      "/DescendantFonts [11 0 R] >>";
    // The ordering is the one thing that changes between the runs. The font never has a ToUnicode
    // map, so the collection alone decides whether its text has known Unicode values.
    doc.Objects[11] = "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular /CIDSystemInfo << /Registry "
                      "(Adobe) /Ordering (" + QByteArray(ordering) + ") /Supplement 0 >> /FontDescriptor 12 0 R >>";
    doc.Objects[12] = "<< /Type /FontDescriptor /FontName /KozMinPr6N-Regular /Flags 4 /FontBBox [0 0 1000 1000] "
                      "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>";
    const bool collection = QByteArray(ordering) != "Identity";
    // Only row 84 is examined. The font has no embedded program and may bring other rows, which do
    // not matter here.
    EXPECT_EQ(PdfAVerdictPageIds(doc.Run(2, u'U'), 2).contains("84"), !collection)
        << ordering << ": " << PdfAVerdictPageIds(doc.Run(2, u'U'), 2).join(' ').toStdString();
  }
}

// Properties of the predefined schemas carry their value types; unknown names there are reported.
TEST(PdfAVerdicts, PredefinedXmpPropertiesHaveTheirValueTypes)
{
  // Declares all the prefixes at once, so every case below can be written without its own
  // declarations. A declaration without a property gives no finding.
  const QString ns = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                     "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                     "xmlns:xmpRights=\"http://ns.adobe.com/xap/1.0/rights/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                     "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                     "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\" "
                     "xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"";
  // Row 121 stands for a name the schema does not know, row 122 for a wrong value type. A year
  // alone is a valid date and 300/1 a valid rational, but a Boolean must be True or False, so ja,
  // yes and 1 fail. A list needs its own container: dc:creator passes as a Seq and fails as a Bag.
  const struct {
    const char *Body; // inside a description, or its attributes when it starts with a blank
    const char *Rows; // expected rows, blank-separated
  } cases[] = {
      {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>", ""},
      {"<dc:title>T</dc:title>", "122"},
      {"<dc:creator><rdf:Bag><rdf:li>A</rdf:li></rdf:Bag></dc:creator>", "122"},
      {"<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>", ""},
      {"<xmp:CreateDate>2026-03-01T10:00:00+01:00</xmp:CreateDate><xmp:ModifyDate>2026</xmp:ModifyDate>", ""},
      {"<xmp:CreateDate>1. März 2026</xmp:CreateDate>", "122"},
      {" xmp:MetadataDate=\"gestern\"", "122"},
      {" pdf:Producer=\"x\" xmp:Rating=\"3\"", ""},
      {" dc:subject=\"a\"", "122"},
      {"<pdf:Producer><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag></pdf:Producer>", "122"},
      {"<pdf:Producer rdf:parseType=\"Resource\"><rdf:value>x</rdf:value></pdf:Producer>", ""},
      {"<xmpRights:Marked>True</xmpRights:Marked><xmpMM:SaveID>12</xmpMM:SaveID>", ""},
      {"<xmpRights:Marked>ja</xmpRights:Marked>", "122"},
      {"<xmpMM:DerivedFrom rdf:parseType=\"Resource\"><stRef:documentID xmlns:stRef=\"http://ns.adobe.com/xap/1.0/sType/ResourceRef#\">"
       "uuid:1</stRef:documentID></xmpMM:DerivedFrom>", ""},
      {"<xmpMM:DerivedFrom>uuid:1</xmpMM:DerivedFrom>", "122"},
      {"<xmpMM:History><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><stEvt:when xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">"
       "x</stEvt:when></rdf:li></rdf:Seq></xmpMM:History>", ""},
      {"<pdf:Author>A</pdf:Author>", "121"},
      {" xmp:Colour=\"red\"", "121"},
      // the schemas of images, pages and media: their listed properties are typed, others pass
      {"<tiff:Orientation>upside down</tiff:Orientation>", "122"},
      {" tiff:Orientation=\"6\" tiff:XResolution=\"300/1\" tiff:Make=\"Kamera\"", ""},
      {"<tiff:Copyright>c</tiff:Copyright>", "122"},
      {"<exif:DateTimeOriginal>2026-01-02T03:04:05</exif:DateTimeOriginal><exif:PixelXDimension>640</exif:PixelXDimension>", ""},
      {"<exif:ISOSpeedRatings>100</exif:ISOSpeedRatings>", "122"},
      {"<exif:Flash rdf:parseType=\"Resource\"><exif:Fired>False</exif:Fired></exif:Flash>", ""},
      {" photoshop:Urgency=\"hoch\"", "122"},
      {"<photoshop:SupplementalCategories><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></photoshop:SupplementalCategories>", ""},
      {" crs:HasCrop=\"yes\"", "122"},
      {" crs:Exposure=\"+0.50\" crs:HasSettings=\"True\"", ""},
      {"<xmpTPg:NPages>eins</xmpTPg:NPages>", "122"},
      {"<xmpTPg:Fonts><rdf:Bag/></xmpTPg:Fonts><xmpTPg:NPages>1</xmpTPg:NPages>", ""},
      {" xmpDM:trackNumber=\"3\" xmpDM:loop=\"True\"", ""},
      {" xmpDM:loop=\"1\"", "122"},
      {" photoshop:LaterAddition=\"x\" exif:GPSHPositioningError=\"1/2\"", ""},
  };
  for (const auto &c : cases) {
    // Read as UTF-8 because one body holds a month name with an umlaut.
    const QString body = QString::fromUtf8(c.Body);
    // A leading blank marks a body made of attributes, which goes inside a self-closed
    // description; other bodies become its child elements. Without the blank, attributes would end
    // up as plain text.
    const QString description = body.startsWith(' ')
                                    ? "<rdf:Description rdf:about=\"\"" + ns + body + "/>"
                                    : "<rdf:Description rdf:about=\"\"" + ns + ">" + body + "</rdf:Description>";
    for (int part : {1, 2}) {
      QStringList rows;
      const auto issues = PdfAVerdictRun(PdfWithXmp(Xmp(PdfAVerdictId(part) + description)), part, u'B');
      // The other rows are left out here; the failure text lists them all.
      for (int row : {121, 122})
        if (FindRule(issues, row, part)) rows << QString::number(row);
      EXPECT_EQ(rows.join(' '), QString::fromLatin1(c.Rows)) << part << " " << c.Body << ": " << RuleIds(issues).join(' ').toStdString();
    }
  }
  // the product's own packets pass
  TpdfMetadata md;
  md.Title = "T";
  md.Author = "A";
  md.Subject = "S";
  md.Keywords = "k";
  md.Creator = "c";
  md.Producer = "p";
  // The fraction gives the date a time of day, so the packet's date properties carry a time as
  // well.
  md.CreationDate = md.ModDate = 46000.5;
  md.PdfAPart = 2;
  md.PdfAConformance = "B";
  // The packet comes from BuildXmp and not from the test helper, so the writer's container and
  // date forms have to satisfy the checks of the table above.
  EXPECT_TRUE(PdfAVerdictRun(PdfWithXmp(md.BuildXmp()), 2, u'B').isEmpty());
}

// File syntax that the loader mends on reading is judged on the bytes as written.
TEST(PdfAVerdicts, FileSyntaxAsWritten)
{
  // The text string holds a less-than sign, an escaped bracket and the words stream and endobj. A
  // scan of the bytes has to skip strings as units, or it would take these for syntax. The hex
  // string is the target of several edits below.
  const QByteArray clean = PdfWithXmp(Xmp(PdfAVerdictId(2)), "/KivHex <0A1B> /KivText (x<y \\) stream\nendobj)");
  auto departures = [](const QByteArray &AData, int APart) {
    QStringList rows;
    const auto issues = PdfAVerdictRun(AData, APart, u'B');
    // The departure rows lie behind the rule table. Their numbers are given relative to its end,
    // so the cases below do not depend on the table's size.
    for (int row = PdfARuleRows; row < PdfARuleRows + PdfADepartureRows; ++row)
      if (FindRule(issues, row, APart)) rows << QString::number(row - PdfARuleRows);
    return rows.join(' ');
  };
  // The base file must be clean, or the rows found after an edit could not be put down to that
  // edit.
  ASSERT_TRUE(PdfAVerdictRun(clean, 2, u'B').isEmpty()) << RuleIds(PdfAVerdictRun(clean, 2, u'B')).join(' ').toStdString();
  // A blank inside a hex string is allowed, an odd number of digits is not. A blank after the
  // stream keyword breaks two rows, the line end and the Length. The last case puts the same text
  // back and shows that a less-than sign inside a string starts no hex string.
  const struct {
    const char *From;
    const char *To;
    const char *Rows; // departure rows from 0: xref keyword, xref header, hex even, hex digits, stream EOL, Length, framing
  } cases[] = {
      {"xref\n", "xref \n", "0"},
      {"xref\n0 ", "xref\n0  ", "1"},
      {"<0A1B>", "<0A1>", "2"},
      {"<0A1B>", "<0A 1B>", ""},
      {"<0A1B>", "<0G1>", "3"},
      {">>\nstream\n", ">>\nstream \n", "4 5"},
      {"\nendstream", "endstream", "4"},
      {"/Length 0 >>", "/Length 3 >>", "5"},
      {"1 0 obj\n", "1  0 obj\n", "6"},
      {"1 0 obj\n", "1 0 obj ", "6"},
      {">>\nendobj", ">> endobj", "6"},
      {"(x<y", "(x<y", ""},
  };
  for (const auto &c : cases) {
    QByteArray data = clean;
    // The first occurrence is the one that changes. For the xref cases that is the table's own
    // keyword, since startxref comes later in the file.
    const qsizetype at = data.indexOf(c.From);
    ASSERT_GE(at, 0) << c.From;
    // Edits that change the length move what follows, so offsets in the cross-reference table may
    // no longer fit. The loader copes with this, and the expected rows show that the move itself
    // counts as no departure.
    data.replace(at, qsizetype(strlen(c.From)), c.To);
    EXPECT_EQ(departures(data, 2), QString::fromLatin1(c.Rows)) << c.From << " -> " << c.To;
  }
  // the ids follow the part's numbering
  QByteArray odd = clean;
  odd.replace("<0A1B>", "<0A1>");
  // The ids differ by part although the row is the same, so callers must go through PdfARuleCell
  // and not keep an id as a constant.
  EXPECT_TRUE(RuleIds(PdfAVerdictRun(odd, 2, u'B')).contains("6.1.6-1"));
  EXPECT_EQ(PdfARuleCell(PdfARowStreamEol, 1), "6.1.7-1");
  EXPECT_EQ(PdfARuleCell(PdfARowStreamLength, 4), "6.1.6.1-1");
  EXPECT_EQ(PdfARuleCell(PdfARuleRows + PdfADepartureRows, 1), "");

  // a stream whose data holds "endstream", with an indirect /Length
  for (const char *length : {"13", "12"}) {
    // The data is 01 FF, then the nine letters of endstream, then CR LF: 2 + 9 + 2 = 13 bytes.
    // Length 13 is right and 12 is a departure. The literal is split because the e of endstream
    // would otherwise be read as another digit of the escape before it.
    const QByteArray data = PdfWithXmp(Xmp(PdfAVerdictId(2)), {}, {},
                                       {{30, "<< /Length 31 0 R >>\nstream\n\x01\xFF" "endstream\r\n\nendstream"}, {31, length}});
    EXPECT_EQ(departures(data, 2), QByteArray(length) == "13" ? "" : "5") << length;
  }

  // what the product writes passes
  auto doc = Load(PlainPdf({}, {{30, "<< /Length 4 >>\nstream\n\x01\xFF\r\n\nendstream"}}));
  // The stream in object 30 holds four bytes that end in CR LF, with a separate line feed before
  // endstream. A writer that took the data's own line end for the separator would get the Length
  // wrong.
  ConvertToPdfAPart(doc.get(), 2);
  QByteArray saved;
  // The second argument receives the bytes as written, and the check runs on those and not on the
  // document in memory.
  SaveAndReload(doc.get(), &saved);
  EXPECT_EQ(departures(saved, 2), "");
}

// A device blending space of a page or form group is device colour against the output intent.
TEST(PdfAVerdicts, BlendingSpaceAgainstTheOutputIntent)
{
  TPdfAVerdictDoc doc;
  doc.Objects[11] = PdfAVerdictStream("/N 3", PdfAVerdictProfile("mntr", "RGB "));
  doc.Page = "/Group << /S /Transparency /CS /DeviceRGB >>";
  // The content paints nothing, so the finding comes from the group's colour space alone. The
  // profile in object 11 is not referred to yet.
  for (int part : {2, 4}) EXPECT_EQ(PdfAVerdictPageIds(doc.Run(part), part), QStringList{"35"}) << part;
  // The intent stays in the catalog for the rest of the test. An RGB profile covers the RGB group,
  // but not the CMYK groups that follow.
  doc.Catalog = "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 11 0 R >>]";
  EXPECT_TRUE(PdfAVerdictPageIds(doc.Run(2), 2).isEmpty());
  doc.Page = "/Group << /S /Transparency /CS /DeviceCMYK >>";
  for (int part : {2, 3, 4}) EXPECT_EQ(PdfAVerdictPageIds(doc.Run(part), part), QStringList{"36"}) << part;
  // a form group inside the page
  doc.Page.clear();
  doc.Content = "/Fm0 Do";
  doc.Resources = "<< /XObject << /Fm0 12 0 R >> >>";
  // The form's own content paints nothing either, so its group is the only source of a device
  // colour.
  doc.Objects[12] = PdfAVerdictStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceCMYK >>", "n");
  EXPECT_EQ(PdfAVerdictPageIds(doc.Run(2), 2), QStringList{"36"});
}

// From part 2 on: a named CMap is predefined or missing; an embedded one agrees with its own
// writing mode and builds on predefined CMaps only.
TEST(PdfAVerdicts, CMapsArePredefinedOrEmbeddedWhole)
{
  // The writing mode in the dictionary must equal the one in the data, and a missing one counts as
  // 0: both missing agree, while 1 in the data alone is a finding. A base CMap, named by usecmap
  // in the data or by /UseCMap in the dictionary, must be a predefined one.
  const struct {
    const char *Encoding;
    const char *CMap; // dictionary entries and data of an embedded CMap (object 13)
    const char *Data;
    bool Finding;
  } cases[] = {
      {"/90ms-RKSJ-H", "", "", false},
      {"/UniKS-UTF16-V", "", "", false},
      {"/Kiv-Custom-H", "", "", true},
      {"13 0 R", "/WMode 0", "/WMode 0 def begincmap 1 begincidrange <00> <ff> 0 endcidrange endcmap", false},
      {"13 0 R", "", "begincmap 1 begincidrange <00> <ff> 0 endcidrange endcmap", false},
      {"13 0 R", "/WMode 1", "/WMode 0 def begincmap endcmap", true},
      {"13 0 R", "", "/WMode 1 def begincmap endcmap", true},
      {"13 0 R", "", "/90ms-RKSJ-H usecmap begincmap endcmap", false},
      {"13 0 R", "", "/Kiv-Other usecmap begincmap endcmap", true},
      {"13 0 R", "/UseCMap /Kiv-Other", "begincmap endcmap", true},
  };
  for (const auto &c : cases) {
    TPdfAVerdictDoc doc;
    doc.Content = "BT /F0 12 Tf 3 Tr 10 10 Td <01> Tj ET";
    doc.Resources = "<< /Font << /F0 10 0 R >> >>";
    // The encoding is either a name or a reference to object 13, so it goes in without a slash of
    // its own.
    doc.Objects[10] = "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding " + QByteArray(c.Encoding) +
                      " /DescendantFonts [11 0 R] >>";
    doc.Objects[11] = "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular /CIDSystemInfo << /Registry "
                      "(Adobe) /Ordering (Japan1) /Supplement 0 >> /FontDescriptor 12 0 R >>";
    doc.Objects[12] = "<< /Type /FontDescriptor /FontName /KozMinPr6N-Regular /Flags 4 /FontBBox [0 0 1000 1000] "
                      "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>";
    // Written in every case, also where the encoding is a name. Then nothing refers to it and it
    // must not influence the result.
    doc.Objects[13] = PdfAVerdictStream("/Type /CMap /CMapName /Kiv " + QByteArray(c.CMap), c.Data);
    // Row 74 alone is examined, as the font is not embedded and other rows may be reported beside
    // it.
    for (int part : {2, 4})
      EXPECT_EQ(PdfAVerdictPageIds(doc.Run(part), part).contains("74"), c.Finding)
          << part << " " << c.Encoding << " " << c.CMap << " " << c.Data << ": "
          << PdfAVerdictPageIds(doc.Run(part), part).join(' ').toStdString();
  }
}

// Level A: text whose Unicode values lie in a private-use area needs an ActualText around it.
TEST(PdfAVerdicts, PrivateUseTextNeedsActualText)
{
  // E041 lies in the private-use area E000 to F8FF. DB80 DC41 is a surrogate pair: 380 hex times
  // 400 hex, plus 41, plus 10000 gives F0041, a private-use plane. The ActualText must enclose the
  // text; one on an outer sequence counts, one that is already closed does not. Level B does not
  // ask for it.
  const struct {
    const char *Content;
    const char *Unicode;
    char16_t Level;
    bool Finding;
  } cases[] = {
      {"BT /F0 12 Tf 10 10 Td (A) Tj ET", "E041", u'A', true},
      {"BT /F0 12 Tf 10 10 Td [(A)] TJ ET", "DB80DC41", u'A', true},
      {"/Span << /ActualText (A) >> BDC BT /F0 12 Tf 10 10 Td (A) Tj ET EMC", "E041", u'A', false},
      {"/Span /MC0 BDC /P << /MCID 0 >> BDC BT /F0 12 Tf 10 10 Td (A) Tj ET EMC EMC", "E041", u'A', false},
      {"/P << /MCID 0 >> BDC BT /F0 12 Tf 10 10 Td (A) Tj ET EMC", "E041", u'A', true},
      {"/Span << /ActualText (A) >> BDC EMC BT /F0 12 Tf 10 10 Td (A) Tj ET", "E041", u'A', true},
      {"BT /F0 12 Tf 10 10 Td (A) Tj ET", "0041", u'A', false},
      {"BT /F0 12 Tf 10 10 Td (A) Tj ET", "E041", u'B', false},
  };
  for (const auto &c : cases) {
    TPdfAVerdictDoc doc;
    doc.Content = c.Content;
    // MC0 is the named property list that one of the contents refers to, so an ActualText has to
    // be found through the resources as well as in the content itself.
    doc.Resources = "<< /Font << /F0 10 0 R >> /Properties << /MC0 << /ActualText (A) >> >> >>";
    doc.Objects[10] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 11 0 R >>";
    // Maps the code 41 hex, the letter A shown by every content above, to the value under test.
    doc.Objects[11] = PdfAVerdictStream("", "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <" +
                                                QByteArray(c.Unicode) + "> endbfchar endcmap");
    for (int part : {2, 3}) {
      const auto issues = doc.Run(part, c.Level);
      // The constant gives the row, so the test goes on working if rows are added before it. Other
      // findings of level A, such as missing structure, are ignored.
      EXPECT_EQ(FindRule(issues, PdfARowPrivateUse, part) != nullptr, c.Finding)
          << part << " " << c.Content << " " << c.Unicode << ": " << RuleIds(issues).join(' ').toStdString();
    }
  }
  // Part 1 has no such rule; its empty cell keeps the row from being recorded there.
  EXPECT_EQ(PdfARuleCell(PdfARowPrivateUse, 1), "");
}

// Extension schemas follow the structure of the PDF/A schema value types.
TEST(PdfAVerdicts, ExtensionSchemasHaveTheirStructure)
{
  const QString open = "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
                       "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
                       "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\" "
                       "xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\" xmlns:pdfaField=\"http://www.aiim.org/pdfa/ns/field#\">"
                       "<pdfaExtension:schemas>";
  const QString close = "</pdfaExtension:schemas></rdf:Description>";
  const QString head = "<pdfaSchema:schema>Kiv</pdfaSchema:schema><pdfaSchema:namespaceURI>http://example.org/kiv/"
                       "</pdfaSchema:namespaceURI><pdfaSchema:prefix>kiv</pdfaSchema:prefix>";
  // The slot takes the category, for which internal is accepted and intern is not. The other
  // entries are complete, so the category alone decides.
  const QString property = "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>Nr"
                           "</pdfaProperty:name><pdfaProperty:valueType>Integer</pdfaProperty:valueType><pdfaProperty:category>"
                           "%1</pdfaProperty:category><pdfaProperty:description>d</pdfaProperty:description></rdf:li>"
                           "</rdf:Seq></pdfaSchema:property>";
  // The slot takes a further attribute of the field. Filled with a description the type is
  // complete, left empty the field lacks a required entry.
  const QString type = "<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><pdfaType:type>T</pdfaType:type>"
                       "<pdfaType:namespaceURI>http://example.org/kiv/t#</pdfaType:namespaceURI><pdfaType:prefix>kivt"
                       "</pdfaType:prefix><pdfaType:description>d</pdfaType:description><pdfaType:field><rdf:Seq><rdf:li>"
                       "<rdf:Description pdfaField:name=\"a\" pdfaField:valueType=\"Text\" %1/></rdf:li></rdf:Seq>"
                       "</pdfaType:field></rdf:li></rdf:Seq></pdfaSchema:valueType>";
  // The faults are a Seq where a Bag is needed, a schema without name and prefix, an entry the
  // schema type does not know, a wrong category, a field without description and an item that is
  // plain text. Entries may also be written as attributes of an inner description, which passes.
  const struct {
    QString Schemas;
    bool Fault;
  } cases[] = {
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\">" + head + property.arg("internal") + type.arg("pdfaField:description=\"d\"") +
           "</rdf:li></rdf:Bag>",
       false},
      // the same schema as an inner description with attributes
      {"<rdf:Bag><rdf:li><rdf:Description pdfaSchema:schema=\"Kiv\" pdfaSchema:namespaceURI=\"http://example.org/kiv/\" "
       "pdfaSchema:prefix=\"kiv\"/></rdf:li></rdf:Bag>",
       false},
      {"<rdf:Seq><rdf:li rdf:parseType=\"Resource\">" + head + "</rdf:li></rdf:Seq>", true},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfaSchema:namespaceURI>http://example.org/kiv/"
       "</pdfaSchema:namespaceURI></rdf:li></rdf:Bag>",
       true},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\">" + head + "<pdfaSchema:owner>x</pdfaSchema:owner></rdf:li></rdf:Bag>", true},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\">" + head + property.arg("intern") + "</rdf:li></rdf:Bag>", true},
      {"<rdf:Bag><rdf:li rdf:parseType=\"Resource\">" + head + type.arg("") + "</rdf:li></rdf:Bag>", true},
      {"<rdf:Bag><rdf:li>Kiv</rdf:li></rdf:Bag>", true},
  };
  for (const auto &c : cases)
    for (int part : {1, 2}) {
      // The packet uses no kiv property, so the schema description is judged for its own structure
      // and not for what it describes.
      const auto issues = PdfAVerdictRun(PdfWithXmp(Xmp(PdfAVerdictId(part) + open + c.Schemas + close)), part, u'B');
      EXPECT_EQ(FindRule(issues, PdfARowExtensionSchema, part) != nullptr, c.Fault)
          << part << " " << c.Schemas.toStdString() << ": " << RuleIds(issues).join(' ').toStdString();
    }
  EXPECT_EQ(PdfARuleCell(PdfARowExtensionSchema, 1), "6.7.8-1");
  EXPECT_EQ(PdfARuleCell(PdfARowExtensionSchema, 2), "6.6.2.3.3-1");
}

// Only what the content draws with is checked: faulty entries a resource dictionary holds but no
// operator names give no finding, and the same entries give theirs once the content uses them.
// A used form's own resources count, an unused form's do not.
TEST(PdfAVerdicts, OnlyResourcesTheContentUsesAreChecked)
{
  // Nearly every entry would break a rule if used: a transfer function, transparency, an indexed
  // space over DeviceRGB, a font that is not embedded, and so on. The first three contents below
  // must still give nothing. /Rgb is calibrated and serves as the harmless colour.
  const QByteArray resources =
      "<< /ExtGState << /Tr << /TR /Identity >> /Soft << /ca 0.5 >> >> /ColorSpace << /Rgb [/CalRGB << /WhitePoint [1 1 1] >>] "
      "/Dev [/Indexed /DeviceRGB 1 <000000FFFFFF>] >> /Font << /F0 10 0 R >> /Pattern << /P0 11 0 R >> "
      "/XObject << /Fm 12 0 R >> /Shading << /Sh 13 0 R >> >>";
  // The faults of the pattern and the form lie one level deeper, the pattern's in its content and
  // the form's in its own resources. They are found only if the check follows the name into the
  // object.
  const std::map<int, QByteArray> objects = {
      {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {11, PdfAVerdictStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 /Resources << >>",
                             "1 0 0 rg 0 0 2 2 re f")},
      {12, PdfAVerdictStream("/Type /XObject /Subtype /Form /BBox [0 0 4 4] /Resources << /ExtGState << /H << /HTP [1] >> >> >>",
                             "/H gs 0 0 1 1 re n")},
      {13, "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
           "/C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >> >>"},
  };
  // Each faulty content uses one entry and expects one row. The text case selects /Rgb first, so
  // that the letters are not painted in the initial DeviceGray and the font is the only fault. In
  // /Soft gs the path is not painted, yet the transparency is still reported.
  const struct {
    const char *Content;
    QStringList Rows; // page-level rows the content brings, part 2
  } cases[] = {
      {"n", {}},
      {"0 0 1 1 re n", {}},
      {"/Rgb cs 0.2 0.3 0.4 sc 0 0 1 1 re f", {}},
      {"/Tr gs", {"52"}},
      {"/Soft gs 0 0 1 1 re n", {"59"}},
      {"/Dev cs 0 sc 0 0 1 1 re f", {"35"}},
      {"BT /F0 12 Tf /Rgb cs 0 0 0 sc (a) Tj ET", {"75"}},
      {"/Pattern cs /P0 scn 0 0 1 1 re f", {"35"}},
      {"/Fm Do", {"54"}},
      {"/Sh sh", {"36"}},
  };
  for (const auto &c : cases) {
    TPdfAVerdictDoc d;
    d.Resources = resources;
    d.Objects = objects;
    d.Content = c.Content;
    // A sorted copy, because PdfAVerdictPageIds returns its rows sorted as text and the table need
    // not follow that order.
    QStringList rows = c.Rows;
    rows.sort();
    // Compared as joined strings, so a failure prints both row lists in readable form.
    EXPECT_EQ(PdfAVerdictPageIds(d.Run(2), 2).join(' ').toStdString(), rows.join(' ').toStdString()) << c.Content;
  }
}
