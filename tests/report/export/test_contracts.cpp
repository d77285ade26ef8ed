// What the report integration calls in the rendering, PDF/A and e-invoice libraries, pinned
// where it relies on a signature, a text or a code.
#include "report/render/kivReport.Rendering.Engine.h"

#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Hybrid.h"
#include "einvoice/kivEInvoice.Xml.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace kivEInvoice;

TEST(ReportIntegrationContracts, RenderTakesReportTimeAndMeasurer)
{
  using TRender = std::unique_ptr<kivReport::TkrRenderedReport> (*)(kivReport::TkrReport *, TDateTime,
                                                                     kivReport::TkrTextMeasurer *);
  const TRender Render = &kivReport::TkrRenderEngine::Render;
  EXPECT_NE(Render, nullptr);
}

TEST(ReportIntegrationContracts, PdfAIssueRuleIsClauseOrClauseTest)
{
  kivPdf::TpdfAIssue Issue;
  Issue.Clause = QStringLiteral("6.1.2");
  EXPECT_EQ(Issue.Rule(), "6.1.2");
  Issue.Test = 3;
  EXPECT_EQ(Issue.Rule(), "6.1.2-3");
}

TEST(ReportIntegrationContracts, InvoiceFormatCodesAndNames)
{
  const QStringList Names{"unbekannt",       "UBL 2.1",     "UN/CEFACT CII D16B", "FatturaPA 1.2.2",
                          "Facturae 3.2.2",  "ebInterface 6.1", "KSeF FA(3)",     "ISDOC 6.0.2",
                          "Finvoice 3.0",    "OIOUBL 2.1",  "ZUGFeRD 1.0 (CII D13B)"};
  ASSERT_EQ(InvoiceFormatNames.size(), size_t(Names.size()));
  for (int I = 0; I < Names.size(); ++I)
    EXPECT_EQ(InvoiceFormatNames[size_t(I)], Names[I]) << I;
  const struct {
    const char *Xml;
    int Code;
  } Faelle[] = {
      {"<Bestellung/>", 0},
      {"<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>", 1},
      {"<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"/>", 2},
      {"<Finvoice/>", 8},
      {"<rsm:CrossIndustryDocument xmlns:rsm=\"urn:ferd:CrossIndustryDocument:invoice:1p0\"/>", 10},
  };
  for (const auto &F : Faelle) {
    const auto Doc = TeiXmlDocument::Parse(F.Xml);
    EXPECT_EQ(int(DetectInvoiceFormat(Doc.get())), F.Code) << F.Xml;
  }
  EXPECT_EQ(DetectInvoiceFormat(nullptr), 0);
}

TEST(ReportIntegrationContracts, HybridLevelsAndAttachmentNames)
{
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
    EXPECT_EQ(HybridNames(0, Level).FileName, F.File) << F.Guideline;
  }
}
