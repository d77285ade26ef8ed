// Hybrid invoices: conformance levels, the XMP extension text, attachment names by flavour, and
// real PDFs carrying an invoice, read back by poppler, qpdf, pikepdf and our own PDF/A check.
#include "EInvoiceFixtures.h"

#include "write/PdfATestUtil.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Hybrid.h"
#include "pdf/write/kivPdf.Attachments.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;
using kivPdf::TpdfAFRelationship;
using kivPdf::TpdfDocument;

namespace {

// The pikepdf check in the peer test runs this fixed interpreter. That test asserts that the path
// exists before it uses it, so a machine with Python elsewhere fails there instead of skipping the
// check.
const char *const HybPython = "/usr/bin/python3";

// A three-page report as Qt's PDF writer makes it (the report renderer's own output comes later).
QByteArray HybReportPdf() {
  const QString Path = DocTest::TempDir() + "/hybrid-report.pdf";
  {
    // The inner block exists for its end: the painter is destroyed first and the writer after it,
    // which finishes the PDF on disk. Reading the path while either is alive could return an
    // incomplete file.
    QPdfWriter W(Path);
    W.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one drawing unit equals one PDF point, so the rectangles and lines below
    // are given in points.
    W.setResolution(72);
    W.setTitle("Rechnung 12115118");
    QPainter P(&W);
    P.setFont(QFont("DejaVu Sans", 16));
    for (int Page = 1; Page <= 3; ++Page) {
      // The painter starts on page 1 by itself, so a new page is requested just before pages 2 and
      // 3. Calling it for page 1 as well would give four pages and break the page count in the
      // peer test.
      if (Page > 1) W.newPage();
      P.drawText(QRectF(60, 60, 480, 40), QStringLiteral("Rechnung 12115118 – Seite %1").arg(Page));
      P.drawLine(60, 110, 540, 110);
    }
  }
  return DocTest::ReadFile(Path);
}

QByteArray HybFile(const QString &APath) {
  // A file that cannot be opened gives the same empty result as an empty file. Callers must
  // therefore assert that a reference file is not empty before they compare against it, or two
  // missing files would count as equal.
  QFile F(APath);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// The result points into AList, so the list must outlive it; callers keep the list in a named
// variable and do not pass a temporary. The name is compared with its case, which matters because
// two flavours differ in little more than capitals: zugferd-invoice.xml and ZUGFeRD-invoice.xml.
const kivPdf::TpdfAttachment *HybFind(const std::vector<kivPdf::TpdfAttachment> &AList, const QString &AName) {
  for (const auto &A : AList)
    if (A.FileName == AName) return &A;
  return nullptr;
}

} // namespace

// The level comes from the guideline text. The upper-case entry shows that case is ignored,
// "basicwl" must not be taken for "basic", and the XRechnung guideline wins over the EN 16931
// prefix it begins with. A bare EN 16931 guideline and an empty one both give "EN 16931".
TEST(EInvoiceHybrid, ConformanceLevels) {
  const struct {
    const char *Guideline, *Level;
  } Cases[] = {{"urn:factur-x.eu:1p0:minimum", "MINIMUM"},
               {"urn:factur-x.eu:1p0:basicwl", "BASIC WL"},
               {"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", "BASIC"},
               {"URN:CEN.EU:EN16931:2017#CONFORMANT#URN:FACTUR-X.EU:1P0:EXTENDED", "EXTENDED"},
               {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", "XRECHNUNG"},
               {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", "COMFORT"},
               {"urn:ferd:CrossIndustryDocument:invoice:1p0:extended", "EXTENDED"},
               {"urn:ferd:CrossIndustryDocument:invoice:1p0:basic", "BASIC"},
               {"urn:cen.eu:en16931:2017", "EN 16931"},
               {"", "EN 16931"}};
  for (const auto &C : Cases) EXPECT_EQ(HybridConformanceLevel(QString::fromLatin1(C.Guideline)), QString::fromLatin1(C.Level)) << C.Guideline;
}

TEST(EInvoiceHybrid, XmpExtensionText) {
  // The four properties share this value type and category; they differ in name and description
  // alone, so the common part is spliced in four times.
  const QString Vp = "<pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category>";
  const QString Expected =
      "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
      "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
      "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>Factur-X PDFA Extension Schema"
      "</pdfaSchema:schema><pdfaSchema:namespaceURI>urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#</pdfaSchema:namespaceURI>"
      "<pdfaSchema:prefix>fx</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>"
      "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>DocumentFileName</pdfaProperty:name>" + Vp +
      "<pdfaProperty:description>The name of the embedded XML document</pdfaProperty:description></rdf:li>"
      "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>DocumentType</pdfaProperty:name>" + Vp +
      "<pdfaProperty:description>The type of the hybrid document in capital letters, e.g. INVOICE or ORDER</pdfaProperty:description></rdf:li>"
      "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>Version</pdfaProperty:name>" + Vp +
      "<pdfaProperty:description>The actual version of the standard applying to the embedded XML document</pdfaProperty:description></rdf:li>"
      "<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>ConformanceLevel</pdfaProperty:name>" + Vp +
      "<pdfaProperty:description>The conformance level of the embedded XML document</pdfaProperty:description></rdf:li>"
      "</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:fx=\"urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#\">"
      "<fx:DocumentType>INVOICE</fx:DocumentType><fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>"
      "<fx:Version>1.0</fx:Version><fx:ConformanceLevel>EN 16931</fx:ConformanceLevel></rdf:Description>";
  // The whole text is compared, so a change in spacing, attribute order or property order fails
  // here. The schema lists DocumentFileName before DocumentType, while the values that follow
  // start with DocumentType; both orders are fixed by this string.
  EXPECT_EQ(HybridXmpExtension("urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#", "fx", "factur-x.xml", "1.0", "EN 16931")
                .toStdString(),
            Expected.toStdString());
  // A caller's text cannot add markup.
  const QString Hostile = HybridXmpExtension("urn:x", "fx", "a\"><rdf:li>&x.xml", "1.0", "<b>");
  // Quote, angle brackets and ampersand must each be escaped exactly once. The ampersand before
  // x.xml becomes &amp;x.xml; a second pass of escaping would turn it into &amp;amp;x.xml and fail
  // the match.
  EXPECT_TRUE(Hostile.contains("<fx:DocumentFileName>a&quot;&gt;&lt;rdf:li&gt;&amp;x.xml</fx:DocumentFileName>"));
  EXPECT_TRUE(Hostile.contains("<fx:ConformanceLevel>&lt;b&gt;</fx:ConformanceLevel>"));
}

// Flavour picks the file name, namespace and prefix; within flavour 0 the level matters too, since
// XRECHNUNG changes the file name from factur-x.xml to xrechnung.xml.
TEST(EInvoiceHybrid, NamesByFlavour) {
  EXPECT_EQ(HybridNames(0, "EN 16931").FileName, "factur-x.xml");
  EXPECT_EQ(HybridNames(0, "XRECHNUNG").FileName, "xrechnung.xml");
  // A flavour number outside 0 to 2 still gets the prefix of flavour 0.
  EXPECT_EQ(HybridNames(7, "XRECHNUNG").Prefix, "fx");
  EXPECT_EQ(HybridNames(1, "EN 16931").FileName, "zugferd-invoice.xml");
  EXPECT_EQ(HybridNames(1, "EN 16931").NamespaceURI, "urn:zugferd:pdfa:CrossIndustryDocument:invoice:2p0#");
  EXPECT_EQ(HybridNames(1, "EN 16931").Prefix, "zf");
  EXPECT_EQ(HybridNames(2, "COMFORT").FileName, "ZUGFeRD-invoice.xml");
  EXPECT_EQ(HybridNames(2, "COMFORT").NamespaceURI, "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#");
}

TEST(EInvoiceHybrid, AttachmentByLevelAndFlavour) {
  // The bytes are embedded as given: this is well-formed XML but no invoice, and it is accepted.
  // The level is therefore taken from the argument and is not derived from the content.
  const QByteArray Xml = "<x/>";
  const struct {
    const char *Level;
    TeiHybridFlavour Flavour;
    const char *File;
    // MINIMUM and BASIC WL are attached with the relationship Data, the other three levels in the
    // table as Alternative. The distinction follows the level, as flavour 0 appears with both.
    TpdfAFRelationship Rel;
  } Cases[] = {{"MINIMUM", 0, "factur-x.xml", TpdfAFRelationship::afrData},
               {"BASIC WL", 0, "factur-x.xml", TpdfAFRelationship::afrData},
               {"XRECHNUNG", 0, "xrechnung.xml", TpdfAFRelationship::afrAlternative},
               {"EN 16931", 1, "zugferd-invoice.xml", TpdfAFRelationship::afrAlternative},
               {"COMFORT", 2, "ZUGFeRD-invoice.xml", TpdfAFRelationship::afrAlternative}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Level);
    // Each case loads its own document, so an attachment left by the previous case cannot satisfy
    // the lookup.
    auto Doc = PdfATest::Load(PdfATest::PlainPdf());
    EmbedInvoiceXml(Doc.get(), Xml, C.Level, C.Flavour);
    const auto List = kivPdf::PdfListAttachments(Doc.get());
    const kivPdf::TpdfAttachment *A = HybFind(List, C.File);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Relationship, C.Rel);
    EXPECT_TRUE(A->InAF);
    EXPECT_EQ(A->MimeType, "text/xml");
    EXPECT_EQ(A->Description, QStringLiteral("Rechnung als XML (%1)").arg(C.Level));
  }
}

TEST(EInvoiceHybrid, ZugferdOneIsRefusedBeforeTouchingTheDocument) {
  const QByteArray Plain = PdfATest::PlainPdf();
  auto Doc = PdfATest::Load(Plain);
  auto Inv = LoadModel(FixtureDir() + "/CII_example1.json");
  try {
    // Flavour 2 is refused when the XML has to be written from the model. The previous test embeds
    // finished XML under the same flavour through EmbedInvoiceXml, which is accepted.
    EmbedInvoice(Doc.get(), *Inv, 2, nullptr);
    // FAIL returns from the test, so if no exception comes, the checks on the untouched document
    // below do not run.
    FAIL();
  } catch (const EeiXmlError &E) {
    EXPECT_EQ(E.Message(), "ZUGFeRD 1.0 wird nur gelesen; zum Erzeugen ZUGFeRD 2.x/Factur-X verwenden.");
  }
  EXPECT_TRUE(kivPdf::PdfListAttachments(Doc.get()).empty());
  // The attachment list alone would not show a half-done change, such as PDF/A identification
  // already written to the metadata. The saved bytes are therefore searched for the names that
  // embedding adds.
  const QByteArray After = Doc->SaveToBytes();
  EXPECT_FALSE(After.contains("/AF") || After.contains("pdfaid") || After.contains("/EmbeddedFiles"));
}

// A FatturaPA invoice keeps its Italian guideline: written in the full scope, embedded at level
// EN 16931 as factur-x.xml.
TEST(EInvoiceHybrid, FatturaPAEmbedsAtLevelEn16931) {
  auto Src = TeiXmlDocument::LoadFromFile(ReferenceDir() + "/national/fatturapa/invoice-hotel-complex.xml");
  auto Inv = ReadInvoice(Src.get());
  // The Italian guideline matches none of the narrower CII scopes, so it maps to the full scope.
  // The level in the PDF is decided separately and falls back to EN 16931, as the description
  // below shows.
  EXPECT_EQ(CiiScopeFromGuideline(Inv->Guideline), TeiCiiScope::csFull);
  auto Doc = PdfATest::Load(PdfATest::PlainPdf());
  QStringList Warnings;
  EmbedInvoice(Doc.get(), *Inv, 0, &Warnings);
  const auto List = kivPdf::PdfListAttachments(Doc.get());
  const kivPdf::TpdfAttachment *A = HybFind(List, "factur-x.xml");
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->Description, "Rechnung als XML (EN 16931)");
  // The attachment is read back through the normal dispatch, which proves that the embedded text
  // is an invoice the library itself accepts, with the same number and amount due.
  QByteArray Data;
  ASSERT_TRUE(kivPdf::PdfGetAttachmentData(Doc.get(), "factur-x.xml", Data));
  auto Back = ReadInvoice(TeiXmlDocument::Parse(Data).get());
  EXPECT_EQ(Back->Id, Inv->Id);
  EXPECT_EQ(Back->PayableAmount, Inv->PayableAmount);
}

// The road: a report PDF and CII_example1.xml become a Factur-X PDF/A-3B that outside readers
// accept; the XML comes out byte for byte. Our own PDF/A check covers the document-level rules
// that exist today (file structure, catalog, metadata); the page-content checks come later.
TEST(EInvoiceHybridPeers, ReportPlusCiiExampleBecomesFacturX) {
  const QByteArray Xml = HybFile(ReferenceDir() + "/examples/CII_example1.xml");
  ASSERT_FALSE(Xml.isEmpty());
  auto Cii = TeiXmlDocument::Parse(Xml);
  // Format code 2 is what detection returns for this CII example. The check stops the test early
  // if the reference file is replaced by something else.
  ASSERT_EQ(DetectInvoiceFormat(Cii.get()), 2);
  const QString Level = HybridConformanceLevel(ReadInvoice(Cii.get())->Guideline);
  EXPECT_EQ(Level, "EN 16931");

  auto Doc = PdfATest::Load(HybReportPdf());
  EmbedInvoiceXml(Doc.get(), Xml, Level, 0);
  QByteArray Saved;
  // The checks run on the document as reloaded from its saved bytes, so they cover what was
  // written and not the state in memory. The same bytes go to the outside tools below.
  auto Again = PdfATest::SaveAndReload(Doc.get(), &Saved);
  EXPECT_EQ(Again->PageCount(), 3);
  const auto Issues = kivPdf::ValidatePdfA(Again.get(), 3);
  EXPECT_TRUE(PdfATest::DocumentLevelIds(Issues, 3).isEmpty()) << PdfATest::DocumentLevelIds(Issues, 3).join("\n").toStdString();
  QByteArray Back;
  ASSERT_TRUE(kivPdf::PdfGetAttachmentData(Again.get(), "factur-x.xml", Back));
  // Equality of the raw bytes shows that embedding does not parse and rewrite the XML; even its
  // whitespace survives.
  EXPECT_EQ(Back, Xml);

  const QString File = DocTest::WriteTemp("hybrid-facturx.pdf", Saved);
  ASSERT_TRUE(DocTest::HaveTool("pdfdetach") && DocTest::HaveTool("pdfinfo") && DocTest::HaveTool("qpdf"))
      << "poppler-utils and qpdf are test peers (scripts/install-deps)";
  const auto List = DocTest::RunTool("pdfdetach", {"-list", File});
  EXPECT_TRUE(List.Out.contains("factur-x.xml")) << List.Out.toStdString();
  const QString Out = DocTest::TempDir() + "/detached-factur-x.xml";
  // A file left by an earlier run would still hold the right XML and could hide that pdfdetach
  // wrote nothing, so it is removed first.
  QFile::remove(Out);
  // pdfdetach counts attachments from 1, and this document holds a single one, so index 1 is the
  // invoice.
  EXPECT_EQ(DocTest::RunTool("pdfdetach", {"-save", "1", "-o", Out, File}).ExitCode, 0);
  EXPECT_EQ(HybFile(Out), Xml);
  const auto Meta = DocTest::RunTool("pdfinfo", {"-meta", File});
  // The four values must appear as elements in exactly this form. The same properties written as
  // attributes of rdf:Description would be equivalent XMP but would not match.
  for (const char *Want : {"<fx:DocumentType>INVOICE</fx:DocumentType>", "<fx:DocumentFileName>factur-x.xml</fx:DocumentFileName>",
                           "<fx:Version>1.0</fx:Version>", "<fx:ConformanceLevel>EN 16931</fx:ConformanceLevel>"})
    EXPECT_TRUE(Meta.Out.contains(Want)) << Want;
  QByteArray Report;
  EXPECT_TRUE(DocTest::QpdfCheck(Saved, &Report)) << Report.toStdString();

  ASSERT_TRUE(QFile::exists(HybPython));
  // The script prints one "key=value" line for each fact, and the checks below look for those
  // lines. The file path follows the script on the command line and arrives as sys.argv[1]. The
  // status comes from the PDF/A part and level in the XMP metadata, so 3B confirms the
  // identification as an outside library reads it.
  const auto Pike = DocTest::RunTool(HybPython, {"-c",
                                                 "import sys, pikepdf\n"
                                                 "with pikepdf.open(sys.argv[1]) as p:\n"
                                                 "    af = p.Root.AF[0]\n"
                                                 "    print('name=' + str(af.UF))\n"
                                                 "    print('rel=' + str(af.AFRelationship))\n"
                                                 "    print('files=' + ','.join(p.attachments.keys()))\n"
                                                 "    print('status=' + p.open_metadata().pdfa_status)\n",
                                                 File});
  // Python ends with a non-zero code when pikepdf is absent or raises an error; its message then
  // appears through Pike.Err, and the output checks are not reached.
  ASSERT_EQ(Pike.ExitCode, 0) << Pike.Err.toStdString();
  EXPECT_TRUE(Pike.Out.contains("name=factur-x.xml")) << Pike.Out.toStdString();
  EXPECT_TRUE(Pike.Out.contains("rel=/Alternative")) << Pike.Out.toStdString();
  EXPECT_TRUE(Pike.Out.contains("files=factur-x.xml")) << Pike.Out.toStdString();
  EXPECT_TRUE(Pike.Out.contains("status=3B")) << Pike.Out.toStdString();

  // A picture of the first page for a look.
  if (DocTest::HaveTool("pdftoppm")) {
    QDir().mkpath(QString::fromUtf8(KIV_EINVOICE_ARTEFACTS_DIR));
    const QString Base = (QString::fromUtf8(KIV_EINVOICE_ARTEFACTS_DIR) + QStringLiteral("/hybrid-facturx"));
    // With -singlefile pdftoppm adds just ".png" to the base name and no page number, which is why
    // the next line can name the picture directly.
    EXPECT_EQ(DocTest::RunTool("pdftoppm", {"-r", "50", "-png", "-singlefile", "-f", "1", "-l", "1", File, Base}).ExitCode, 0);
    EXPECT_FALSE(QImage(Base + ".png").isNull());
  }
}
