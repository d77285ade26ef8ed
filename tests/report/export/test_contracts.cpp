// What the report integration calls in the rendering, PDF/A and e-invoice libraries, pinned
// where it relies on a signature, a text or a code.
#include "report/output/kivReport.Export.h"
#include "report/output/kivReport.Printing.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Hybrid.h"
#include "einvoice/kivEInvoice.Ubl.h"
#include "einvoice/kivEInvoice.Xml.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <type_traits>

using namespace kivEInvoice;

// Render is pinned at compile time: the pointer type spells out the return type and all three
// parameters, so a changed signature stops this assignment from compiling before the test can run.
// A non-static Render would not fit the plain function pointer either.
TEST(ReportIntegrationContracts, RenderTakesReportTimeAndMeasurer)
{
  using TRender = std::unique_ptr<kivReport::TkrRenderedReport> (*)(kivReport::TkrReport *, TDateTime,
                                                                     kivReport::TkrTextMeasurer *);
  const TRender Render = &kivReport::TkrRenderEngine::Render;
  EXPECT_NE(Render, nullptr);
}

TEST(ReportIntegrationContracts, PdfAIssueRuleIsClauseOrClauseTest)
{
  // The first expectation rests on the Test value a new issue starts with, which must add no
  // suffix. Setting Test to 3 on the same object then turns "6.1.2" into "6.1.2-3".
  kivPdf::TpdfAIssue Issue;
  Issue.Clause = QStringLiteral("6.1.2");
  EXPECT_EQ(Issue.Rule(), "6.1.2");
  Issue.Test = 3;
  EXPECT_EQ(Issue.Rule(), "6.1.2-3");
}

TEST(ReportIntegrationContracts, InvoiceFormatCodesAndNames)
{
  // The position in this list is the format code: index 1 is UBL 2.1, index 8 Finvoice 3.0, index
  // 10 the old ZUGFeRD. Inserting a name in the middle would shift the codes after it.
  const QStringList Names{"unbekannt",       "UBL 2.1",     "UN/CEFACT CII D16B", "FatturaPA 1.2.2",
                          "Facturae 3.2.2",  "ebInterface 6.1", "KSeF FA(3)",     "ISDOC 6.0.2",
                          "Finvoice 3.0",    "OIOUBL 2.1",  "ZUGFeRD 1.0 (CII D13B)"};
  // This has to stop the test, because the loop below indexes the library's table by the length of
  // this list.
  ASSERT_EQ(InvoiceFormatNames.size(), size_t(Names.size()));
  for (int I = 0; I < Names.size(); ++I)
    EXPECT_EQ(InvoiceFormatNames[size_t(I)], Names[I]) << I;
  // Each sample is a lone root element, so its name and namespace are all that detection can go
  // by. Code is the index into the names above.
  const struct {
    QByteArray Xml;
    int Code;
  } Faelle[] = {
      {"<Bestellung/>", 0},
      {"<Invoice xmlns=\"" + UblNs::Invoice.toUtf8() + "\"/>", 1},
      {"<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"/>", 2},
      {"<Finvoice/>", 8},
      {"<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\"/>", 10},
  };
  for (const auto &F : Faelle) {
    const auto Doc = TeiXmlDocument::Parse(F.Xml);
    EXPECT_EQ(int(DetectInvoiceFormat(Doc.get())), F.Code) << F.Xml.constData();
  }
  EXPECT_EQ(DetectInvoiceFormat(nullptr), 0);
}

TEST(ReportIntegrationContracts, HybridLevelsAndAttachmentNames)
{
  // The part after the last # decides: the EN 16931 identifier alone gives EN 16931, but followed
  // by the Factur-X basic identifier it gives BASIC.
  const struct {
    const char *Guideline, *Level, *File;
  } Faelle[] = {
      {"urn:factur-x.eu:1p0:minimum", "MINIMUM", "factur-x.xml"},
      {"urn:factur-x.eu:1p0:basicwl", "BASIC WL", "factur-x.xml"},
      {"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", "BASIC", "factur-x.xml"},
      {"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended", "EXTENDED", "factur-x.xml"},
      {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", "XRECHNUNG", "xrechnung.xml"},
      {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", "COMFORT", "factur-x.xml"},
      {"urn:cen.eu:en16931:2017", "EN 16931", "factur-x.xml"},
  };
  for (const auto &F : Faelle) {
    const QString Level = HybridConformanceLevel(F.Guideline);
    EXPECT_EQ(Level, F.Level) << F.Guideline;
    // The computed level is passed on, not the expected one, so this covers the chain from
    // guideline to file name. Of these levels only XRECHNUNG changes the name.
    EXPECT_EQ(HybridNames(0, Level).FileName, F.File) << F.Guideline;
  }
}

// The export writes the four text formats and refuses PDF and images with the caption in the text;
// printing without a registered backend says so instead of printing nothing.
TEST(ReportIntegrationContracts, ExportRenderedAndPrintReport)
{
  using namespace kivReport;
  TkrRenderedReport rendered(QStringLiteral("Vertrag"));
  rendered.AddPage(210000, 297000);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString csv = dir.filePath(QStringLiteral("a.csv"));
  KrExportRendered(rendered, csv, TkrExportFormat::efCsv);
  EXPECT_TRUE(QFile::exists(csv));
  try {
    KrExportRendered(rendered, dir.filePath(QStringLiteral("a.pdf")), TkrExportFormat::efPdf);
    ADD_FAILURE() << "PDF was written";
  } catch (const EkrError &E) {
    // Only the start and end of the sentence are compared, which leaves the caption between them
    // free to change.
    EXPECT_TRUE(QString::fromUtf8(E.what()).startsWith(QStringLiteral("Format ")));
    EXPECT_TRUE(QString::fromUtf8(E.what()).contains(QStringLiteral("wird hier nicht geschrieben")));
  }
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.pdf"))));

  // The backend is shared state outside this test, so it is kept here and put back at the end for
  // whatever runs later in the process.
  const std::shared_ptr<IkrPrintBackend> before = KrPrintBackend();
  KrSetPrintBackend(nullptr);
  try {
    KrPrintReport(rendered, TkrPrintSettings());
    ADD_FAILURE() << "printed without a backend";
  } catch (const EkrPrintError &E) {
    EXPECT_EQ(QString::fromUtf8(E.what()), QString::fromUtf8("Drucken wird auf dieser Plattform nicht unterstützt."));
  }
  KrSetPrintBackend(before);
}
