// The report PDF export: bookmarks from anchors, document information, PDF/A-3 and hybrid
// invoices, checked by qpdf, pdfinfo, pdfdetach and mutool; and the page image export.
#include "report/export/kivReport.PdfExport.h"

#include "OutputTestHelpers.h"
#include "kivSaxon.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Outline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "einvoice/kivEInvoice.Ubl.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kivReport;

namespace {

// Lengths count thousandths of a millimetre, so 210000 by 297000 is A4 portrait.
constexpr TkrLength kExpA4W = 210000, kExpA4H = 297000;

// Builds one line of text 20 mm from the left edge and ATop from the top of the page. Without
// AAnchor the anchor stays empty and the item yields no bookmark.
TkrDrawItem ExpText(const QString &AText, TkrLength ATop, const QString &AAnchor = QString())
{
  TkrDrawItem item = OtTextItem(AText, 10, 120000, KrMmToLength(6), QStringLiteral("Roboto"));
  item.Left = 20000;
  item.Top = ATop;
  item.WordWrap = false;
  item.Anchor = AAnchor;
  return item;
}

// Three pages; "Positionen" on pages 1 and 3 (the first wins), "Summe" on page 2, "Kopf" at the top edge.
std::unique_ptr<TkrRenderedReport> ExpReport(int APages = 3)
{
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("Rechnung 4711"));
  // APages also decides which anchors exist: one page has only "Kopf" and "Positionen", and
  // "Summe" needs a second. Pages after the third would repeat its two items.
  for (int p = 0; p < APages; ++p) {
    TkrRenderedPage *page = report->AddPage(kExpA4W, kExpA4H);
    if (p == 0) {
      page->Add(ExpText(QStringLiteral("Rechnung 4711"), 0, QStringLiteral("Kopf")));
      page->Add(ExpText(QStringLiteral("Pos. 1"), 50000, QStringLiteral("Positionen")));
    } else if (p == 1) {
      page->Add(ExpText(QStringLiteral("Summe"), 100000, QStringLiteral("Summe")));
    } else {
      page->Add(ExpText(QStringLiteral("Pos. 9"), 30000, QStringLiteral("Positionen")));
      // Differs from "Positionen" only in case and must still get a bookmark of its own.
      page->Add(ExpText(QStringLiteral("klein"), 40000, QStringLiteral("positionen")));
    }
  }
  return report;
}

// Result of an external program. Exit stays -1 unless the program started and finished in time, so
// a missing tool fails each check for exit code 0.
struct ExpPeer {
  int Exit = -1;
  QString Out;
};

// Runs a program to its end, with up to 30 seconds to start and 120 to finish. If either wait
// fails, the untouched result goes back with Exit -1 and no output; a process still running is
// killed when proc is destroyed.
ExpPeer ExpRun(const QString &AProgram, const QStringList &AArgs)
{
  QProcess proc;
  proc.start(AProgram, AArgs);
  ExpPeer run;
  if (!proc.waitForStarted(30000) || !proc.waitForFinished(120000))
    return run;
  run.Exit = proc.exitCode();
  // Standard error follows standard output in one string, so the failure messages of the tests
  // also carry what the tool complained about.
  run.Out = QString::fromUtf8(proc.readAllStandardOutput()) + QString::fromUtf8(proc.readAllStandardError());
  return run;
}

QByteArray ExpInvoice(const QString &ARelative)
{
  // The folder comes from a macro set by the build. A file that can't be opened gives an empty
  // array, which callers must rule out first, or they would export without real invoice data.
  QFile f(QString::fromUtf8(KIV_EXPORT_EINVOICE_SHARED) + QStringLiteral("/") + ARelative);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ExpCheckQpdf(const QString &AFile)
{
  // qpdf returns a non-zero code for warnings as well as errors, so a file it can read but finds
  // fault with also fails here.
  const ExpPeer check = ExpRun(QStringLiteral("qpdf"), {QStringLiteral("--check"), AFile});
  EXPECT_EQ(check.Exit, 0) << check.Out.toStdString();
}

} // namespace

TEST(ReportPdfExport, OutlineTakesTheFirstItemOfEachAnchorCaseSensitive)
{
  const auto report = ExpReport();
  const std::vector<TkrOutlineEntry> entries = KrCollectOutline(*report);
  // Five anchored items lie on the three pages, and the second "Positionen" is dropped, which
  // leaves four. The indexing below relies on this count.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Anchor, "Kopf");
  EXPECT_EQ(entries[1].Anchor, "Positionen");
  EXPECT_EQ(entries[1].PageIndex, 0);
  EXPECT_EQ(entries[1].Top, 50000);
  EXPECT_EQ(entries[2].Anchor, "Summe");
  EXPECT_EQ(entries[2].PageIndex, 1);
  EXPECT_EQ(entries[3].Anchor, "positionen");
  EXPECT_EQ(entries[3].PageIndex, 2);
}

TEST(ReportPdfExport, OutlineTargetsAreMediaBoxTopMinusTheAnchorTop)
{
  const auto report = ExpReport();
  const QByteArray pdf = KrRenderedReportToPdf(*report, TkrPdfExportOptions::Standard(), nullptr);
  // The bookmarks are read back from the finished bytes, so the check covers what was really
  // written.
  auto doc = kivPdf::TpdfDocument::LoadFromBytes(pdf);
  const auto root = kivPdf::PdfReadOutline(doc.get());
  ASSERT_EQ(root->Children().size(), 4u);
  // The graphics engine's page box is whole points; the targets follow whatever it wrote.
  const double top = doc->GetPage(0)->MediaBox().Top;
  EXPECT_EQ(root->Children()[0]->Title, "Kopf");
  EXPECT_NEAR(root->Children()[0]->Destination.Top, top, 0.001);
  EXPECT_EQ(root->Children()[1]->Destination.PageIndex, 0);
  // PDF measures upwards from the bottom and the report downwards from the top. 50000 is 50 mm, or
  // 50 * 72 / 25.4 = 141.73 points, so with a box top of 842 the target would be 700.27.
  EXPECT_NEAR(root->Children()[1]->Destination.Top, top - 50 * 72 / 25.4, 0.001);
  EXPECT_EQ(root->Children()[2]->Destination.PageIndex, 1);

  // Exporting again keeps the bookmarks already there first.
  auto again = std::make_unique<TkrRenderedReport>(QStringLiteral("y"));
  // Page 0 of this second report stands for page 0 of the document already loaded. Its single
  // bookmark must come fifth, after the four from the first export.
  again->AddPage(kExpA4W, kExpA4H)->Add(ExpText(QStringLiteral("neu"), 10000, QStringLiteral("Neu")));
  KrAddOutline(*again, doc.get());
  const auto root2 = kivPdf::PdfReadOutline(doc.get());
  ASSERT_EQ(root2->Children().size(), 5u);
  EXPECT_EQ(root2->Children()[0]->Title, "Kopf");
  EXPECT_EQ(root2->Children()[4]->Title, "Neu");

  // No anchors: the outline is left alone (none written).
  auto plain = std::make_unique<TkrRenderedReport>(QStringLiteral("ohne"));
  plain->AddPage(kExpA4W, kExpA4H)->Add(ExpText(QStringLiteral("Text"), 10000));
  // The only item has no anchor. Reading the outline still yields a root, just one without
  // children.
  auto doc2 = kivPdf::TpdfDocument::LoadFromBytes(KrRenderedReportToPdf(*plain, TkrPdfExportOptions::Standard(), nullptr));
  EXPECT_TRUE(kivPdf::PdfReadOutline(doc2.get())->Children().empty());
}

TEST(ReportPdfExport, AnAnchorAtTheTopEdgeOfAnA4PageTargetsTheMediaBoxTop)
{
  // The page is built by hand to get the exact A4 size in points: 297 / 25.4 * 72 = 841.8898. A
  // target rounded to whole points, 842, would miss the tolerance of 0.001 by far.
  kivPdf::TpdfDocument doc;
  kivPdf::TpdfRect a4;
  a4.Right = 595.2756;
  a4.Top = 841.8898;
  doc.InsertPage(0, a4);
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("A4"));
  report->AddPage(kExpA4W, kExpA4H)->Add(ExpText(QStringLiteral("oben"), 0, QStringLiteral("Oben")));
  // The report has two pages and the document one, so this anchor has no page to point to and must
  // be skipped without an error.
  report->AddPage(kExpA4W, kExpA4H)->Add(ExpText(QStringLiteral("zweite"), 0, QStringLiteral("Jenseits")));
  KrAddOutline(*report, &doc);
  const auto root = kivPdf::PdfReadOutline(&doc);
  ASSERT_EQ(root->Children().size(), 1u); // the second page is not in this document
  EXPECT_NEAR(root->Children()[0]->Destination.Top, 841.89, 0.001);
  EXPECT_EQ(root->Children()[0]->Destination.PageIndex, 0);
}

TEST(ReportPdfExport, StandardGivesBookmarksAndInformationWithoutMessagesPeer)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("standard.pdf"));
  const auto report = ExpReport();
  TkrPdfExportOptions options = TkrPdfExportOptions::Standard();
  // The umlaut checks that text beyond ASCII survives the way into the document information and
  // back out through pdfinfo.
  options.Author = QStringLiteral("Anna Müller");
  options.Subject = QStringLiteral("Rechnung");
  QStringList messages;
  KrExportPdfFile(*report, file, options, &messages);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  ExpCheckQpdf(file);
  const ExpPeer info = ExpRun(QStringLiteral("pdfinfo"), {file});
  // pdfinfo pads its labels with blanks to line up the values, hence the flexible whitespace in
  // these patterns.
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Creator:\\s+kivReport")))) << info.Out.toStdString();
  // No title is set on the options above; the expected text is the name ExpReport gives its
  // report.
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Title:\\s+Rechnung 4711")))) << info.Out.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Author:\\s+Anna Müller")))) << info.Out.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Pages:\\s+3"))));
  const ExpPeer outline = ExpRun(QStringLiteral("mutool"), {QStringLiteral("show"), file, QStringLiteral("outline")});
  EXPECT_EQ(outline.Exit, 0);
  for (const char *name : {"Kopf", "Positionen", "Summe", "positionen"})
    EXPECT_TRUE(outline.Out.contains(QLatin1String(name))) << name << outline.Out.toStdString();
  // Counting is case-sensitive, so "positionen" does not add to it. A second hit would mean that
  // the repeated anchor on page 3 had got a bookmark too.
  EXPECT_EQ(outline.Out.count(QStringLiteral("Positionen")), 1);
  // The temporary folder is deleted when the test ends; the copy stays available for a look at the
  // result.
  QFile::copy(file, OtArtefactsDir() + QStringLiteral("/standard.pdf"));
}

TEST(ReportPdfExport, ArchiveReportsOnlyPdfALinesPeer)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("archiv.pdf"));
  QStringList messages;
  KrExportPdfFile(*ExpReport(), file, TkrPdfExportOptions::Archive(), &messages);
  // Findings are allowed here, but each must be a PDF/A line with a colon after the rule. An empty
  // list passes as well.
  for (const QString &line : messages)
    EXPECT_TRUE(line.startsWith(QStringLiteral("PDF/A ")) && line.contains(QStringLiteral(": "))) << line.toStdString();
  ExpCheckQpdf(file);
  const ExpPeer meta = ExpRun(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file});
  EXPECT_TRUE(meta.Out.contains(QStringLiteral("pdfaid:part")) && meta.Out.contains(QStringLiteral("3")))
      << meta.Out.toStdString();
  // Since findings don't fail the test, they are recorded as a property in the test result, where
  // they can still be read.
  RecordProperty("pdfa_findings", messages.join(QStringLiteral(" | ")).toStdString());
}

TEST(ReportPdfExport, ZugferdWithCiiEmbedsTheBytesUnchangedPeer)
{
  const QByteArray cii = ExpInvoice(QStringLiteral("examples/CII_example1.xml"));
  ASSERT_FALSE(cii.isEmpty());
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("zugferd.pdf"));
  QStringList messages;
  KrExportPdfFile(*ExpReport(), file, TkrPdfExportOptions::Zugferd(cii), &messages);
  // "umgewandelt" is the word in the conversion notice that the UBL test expects. CII input must
  // not produce it, while other messages are allowed.
  for (const QString &line : messages)
    EXPECT_FALSE(line.contains(QStringLiteral("umgewandelt"))) << line.toStdString();
  ExpCheckQpdf(file);
  const ExpPeer list = ExpRun(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), file});
  EXPECT_TRUE(list.Out.contains(QStringLiteral("factur-x.xml"))) << list.Out.toStdString();
  const QString saved = dir.filePath(QStringLiteral("out.xml"));
  // pdfdetach numbers attachments from 1, so this saves the first one.
  const ExpPeer save = ExpRun(QStringLiteral("pdfdetach"), {QStringLiteral("-save"), QStringLiteral("1"), QStringLiteral("-o"), saved, file});
  EXPECT_EQ(save.Exit, 0) << save.Out.toStdString();
  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A comparison byte by byte: parsing the invoice and writing it out again would already fail
  // here, even if the XML meant the same.
  EXPECT_EQ(f.readAll(), cii);
  // The attachment name has to appear in the XMP metadata too, not only in the list of embedded
  // files.
  const ExpPeer meta = ExpRun(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file});
  EXPECT_TRUE(meta.Out.contains(QStringLiteral("factur-x.xml"))) << meta.Out.toStdString();
  QFile::copy(file, OtArtefactsDir() + QStringLiteral("/zugferd-cii.pdf"));
}

TEST(ReportPdfExport, ZugferdWithUblConvertsToCiiAndSaysSoFirstPeer)
{
  const QByteArray ubl = ExpInvoice(QStringLiteral("ubl/examples/ubl-tc434-example1.xml"));
  ASSERT_FALSE(ubl.isEmpty());
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("ubl.pdf"));
  QStringList messages;
  KrExportPdfFile(*ExpReport(1), file, TkrPdfExportOptions::Zugferd(ubl), &messages);
  ASSERT_FALSE(messages.isEmpty());
  // The notice must come first because PDF/A findings may share the list. Its full wording is
  // pinned, including the name of the source format.
  EXPECT_EQ(messages.first(), QStringLiteral("E-Rechnung aus UBL 2.1 nach UN/CEFACT CII (EN 16931) umgewandelt."));
  ExpCheckQpdf(file);
  const QString saved = dir.filePath(QStringLiteral("out.xml"));
  const ExpPeer save = ExpRun(QStringLiteral("pdfdetach"), {QStringLiteral("-save"), QStringLiteral("1"), QStringLiteral("-o"), saved, file});
  ASSERT_EQ(save.Exit, 0) << save.Out.toStdString();
  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray embedded = f.readAll();
  EXPECT_TRUE(embedded.contains("CrossIndustryInvoice"));
  EXPECT_TRUE(embedded.contains("urn:cen.eu:en16931:2017"));
  // No UBL namespace at all: the part every UBL namespace starts with.
  const QString &ublNs = kivEInvoice::UblNs::Cbc;
  // Cutting at ":schema" turns the Cbc namespace into "urn:oasis:names:specification:ubl", which
  // also catches the invoice and aggregate namespaces, not just Cbc.
  EXPECT_FALSE(embedded.contains(ublNs.left(ublNs.indexOf(QLatin1String(":schema"))).toUtf8()));
  // Without a schema xmllint only checks that the XML is well formed, so a failure here is told
  // apart from a schema violation below.
  const ExpPeer lint = ExpRun(QStringLiteral("xmllint"), {QStringLiteral("--noout"), saved});
  EXPECT_EQ(lint.Exit, 0) << lint.Out.toStdString();

  // The converted invoice is valid CII (the D16B schema) and breaks no EN 16931 business rule
  // (the CII Schematron compiled to XSLT, run by Saxon-HE as the e-invoice tests do).
  const QString shared = QString::fromUtf8(KIV_EXPORT_EINVOICE_SHARED);
  const ExpPeer xsd = ExpRun(QStringLiteral("xmllint"),
                             {QStringLiteral("--noout"), QStringLiteral("--schema"),
                              shared + QStringLiteral("/cii-d16b/uncefact/data/standard/CrossIndustryInvoice_100pD16B.xsd"), saved});
  EXPECT_EQ(xsd.Exit, 0) << xsd.Out.toStdString();
  // Saxon is required, not optional: if something it needs is missing, the test fails with that
  // text instead of skipping the rules.
  ASSERT_TRUE(kivSaxon::Missing().isEmpty()) << kivSaxon::Missing().toStdString();
  const QString svrl = dir.filePath(QStringLiteral("out.svrl"));
  // Ok only tells that the transformation ran. Whether the invoice keeps the rules is written to
  // the SVRL file, which is why that is read next.
  const kivSaxon::TResult rules = kivSaxon::Run(shared + QStringLiteral("/en16931-cii/EN16931-CII-validation.xslt"), saved, svrl);
  ASSERT_TRUE(rules.Ok()) << rules.Messages.left(2000).toStdString();
  QFile report(svrl);
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QString svrlText = QString::fromUtf8(report.readAll());
  // Shows that a real report was written. Without it, an empty file would pass the search for
  // failed assertions below.
  EXPECT_TRUE(svrlText.contains(QStringLiteral("schematron-output")));
  EXPECT_FALSE(svrlText.contains(QStringLiteral("failed-assert"))) << svrlText.left(3000).toStdString();
}

TEST(ReportPdfExport, RefusedInvoiceDataLeavesNoFile)
{
  QTemporaryDir dir;
  // The first case is well-formed XML that is no known invoice. The second is one byte over the
  // limit and all blanks, so getting the size message means the size is checked before the content
  // is parsed. The third is broken XML, whose error must come from the reader and not as an
  // EkrError.
  const struct {
    QByteArray Xml;
    const char *Message; // null: the XML reader's own error
  } cases[] = {
      {"<?xml version=\"1.0\"?><Bestellung><Nr>1</Nr></Bestellung>", "Die eingebettete Datei ist keine bekannte E-Rechnung."},
      {QByteArray(KrMaxInvoiceXmlBytes + 1, ' '), "Die E-Rechnung ist zu groß (höchstens 16 MB)."},
      {"<Invoice><unclosed>", nullptr},
  };
  for (const auto &c : cases) {
    const QString file = dir.filePath(QStringLiteral("fehler.pdf"));
    bool raised = false;
    try {
      // The null message list must be accepted too, so an error can't depend on the caller
      // collecting messages.
      KrExportPdfFile(*ExpReport(1), file, TkrPdfExportOptions::Zugferd(c.Xml), nullptr);
    } catch (const EkrError &e) {
      raised = true;
      if (c.Message)
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
      else
        ADD_FAILURE() << "malformed XML should raise the XML reader's error, got " << e.Message().toStdString();
    } catch (const Exception &e) {
      raised = true;
      // Only the malformed case may arrive here. For a case with a fixed text, any exception other
      // than EkrError counts as a failure.
      EXPECT_EQ(c.Message, nullptr) << e.Message().toStdString();
    }
    // Catches the case where the export returned normally and neither handler ran.
    EXPECT_TRUE(raised);
    // All cases share one file name, so this has to hold after each round, not just at the end.
    EXPECT_FALSE(QFile::exists(file));
  }
}

TEST(ReportPdfExport, AReportWithoutPagesWritesNoFile)
{
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("leer.pdf"));
  TkrRenderedReport empty(QStringLiteral("leer"));
  EXPECT_THROW(KrExportPdfFile(empty, file, TkrPdfExportOptions::Standard(), nullptr), EkrError);
  EXPECT_FALSE(QFile::exists(file));
  // The list starts with an old entry to show that the image export empties it even when it
  // raises; a caller never sees names left from an earlier run.
  QStringList files{QStringLiteral("alt")};
  try {
    KrExportImages(empty, dir.filePath(QStringLiteral("b.png")), false, files, 96);
    ADD_FAILURE() << "no pages must raise";
  } catch (const EkrError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Keine Seiten zum Exportieren."));
  }
  EXPECT_TRUE(files.isEmpty());
}

TEST(ReportPdfExport, ImagesOnePerPageNamedByNumber)
{
  QTemporaryDir dir;
  QStringList files;
  const QString one = dir.filePath(QStringLiteral("Bericht.png"));
  KrExportImages(*ExpReport(1), one, false, files, 96);
  // A single page keeps the given name, without a number.
  ASSERT_EQ(files, QStringList{one});
  QImage img(one);
  // 210 mm at 96 dpi is 793.7 pixels, so the image must be 794 wide.
  EXPECT_EQ(img.width(), qRound(210 / 25.4 * 96));
  // A non-empty ink box proves that the page was drawn and is not just a blank image of the right
  // size.
  EXPECT_FALSE(OtInkBox(img).isNull());

  const QString three = dir.filePath(QStringLiteral("Seiten.jpg"));
  // The same list is passed again while it still holds the PNG name. Three entries afterwards, not
  // four, show that it is replaced and not extended.
  KrExportImages(*ExpReport(3), three, true, files, 72);
  ASSERT_EQ(files.size(), 3);
  for (int n = 1; n <= 3; ++n) {
    // Page numbers count from 1 and go before the extension: Seiten-1.jpg up to Seiten-3.jpg.
    EXPECT_EQ(files[n - 1], dir.filePath(QStringLiteral("Seiten-%1.jpg").arg(n)));
    QFile f(files[n - 1]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(3).startsWith("\xFF\xD8\xFF")); // a JPEG
  }
  // With several pages the plain name is only a pattern, and no file may appear under it.
  EXPECT_FALSE(QFile::exists(three));
  QFile::copy(one, OtArtefactsDir() + QStringLiteral("/bericht-seite.png"));
}
