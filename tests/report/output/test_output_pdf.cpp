// Report PDFs: link geometry and the safe-scheme filter on their own, then a three-page invoice
// display list checked by the real peers (qpdf, poppler-utils, mupdf-tools) in the ...Peer suite.
#include "report/output/kivReport.Rendering.Pdf.h"
#include "report/output/kivReport.Rendering.Painting.h"

#include "OutputTestHelpers.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kivReport;

namespace {

// Builds reports in memory, writes them as PDF and checks the result on three levels. The
// collected links and destinations are examined directly, the file handling is tested with writes
// that must fail, and the finished files go through external programs whose output is parsed.
// InvoiceReport supplies the shared display list for the first three tests, while the last two
// build small pages of cells of their own. Where pixels matter, mutool draws the PDF at 150 dpi,
// and the picture is compared with the page painted by KrRenderPageImage or searched for ink
// outside the cells.
constexpr TkrLength kA4W = 210000, kA4H = 297000;

// The box height follows the font size at 0.6 mm per point: 10 pt gives 6 mm, while the type
// itself is about 3.5 mm high, so one line fits. Wrapping is off, so a text wider than AWidth
// overflows sideways instead of growing downwards.
TkrDrawItem PdfText(const QString &AText, TkrLength ALeft, TkrLength ATop, TkrLength AWidth, double ASize = 10)
{
  TkrDrawItem item = OtTextItem(AText, ASize, AWidth, KrMmToLength(ASize * 0.6), QStringLiteral("Roboto"));
  item.Left = ALeft;
  item.Top = ATop;
  item.WordWrap = false;
  return item;
}

// A stroke colour of 0 stands for no outline and sets the width to 0 as well; any other colour
// gets a 0.3 mm line.
TkrDrawItem PdfRect(TkrLength ALeft, TkrLength ATop, TkrLength AW, TkrLength AH, TkrColor AFill, TkrColor AStroke = 0)
{
  TkrDrawItem item;
  item.Kind = TkrDrawKind::kdkRect;
  item.Left = ALeft;
  item.Top = ATop;
  item.Width = AW;
  item.Height = AH;
  item.FillColor = AFill;
  item.StrokeColor = AStroke;
  item.StrokeWidth = AStroke ? 300 : 0;
  return item;
}

QByteArray PdfPng()
{
  // Both colour ramps stay inside a byte: red ends at 39 * 6 = 234 and green falls to 255 - 19 *
  // 10 = 65. The picture therefore has smooth gradients without wrapping round.
  QImage img(40, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      img.setPixel(x, y, qRgb(x * 6, 255 - y * 10, 80));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// Three pages (A4, A4 landscape, A4): a title with a table of contents, invoice rows, footers
// with page numbers, a URI link, a javascript: link, an image, an SVG logo and the anchor.
std::unique_ptr<TkrRenderedReport> InvoiceReport()
{
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("Rechnung 2026-0815"));
  const int pages = 3;
  // Counts on across the pages and is not reset, so every invoice row has its own number and text:
  // 1 to 22, 23 to 36 and 37 to 58. The per-page text check relies on this to notice a row that
  // lands on the wrong page.
  int row = 0;
  for (int p = 0; p < pages; ++p) {
    const bool landscape = p == 1;
    // Lengths are thousandths of a millimetre, 25400 to the inch. The middle page swaps width and
    // height, so everything below is placed from w and h rather than from the A4 constants.
    TkrRenderedPage *page = report->AddPage(landscape ? kA4H : kA4W, landscape ? kA4W : kA4H);
    const TkrLength w = page->Width(), h = page->Height();
    page->Add(PdfRect(15000, 12000, w - 30000, 12000, 0xFFE0E8F0));
    page->Add(PdfText(QStringLiteral("Rechnung 2026-0815"), 18000, 14000, 120000, 16));
    TkrDrawItem logo;
    logo.Kind = TkrDrawKind::kdkImage;
    // The viewBox of 50 x 20 has the same 2.5 : 1 ratio as the 25 x 10 mm box, so fitting the logo
    // leaves no empty margin.
    logo.ImageMode = TkrImageMode::imFit;
    logo.Left = w - 45000;
    logo.Top = 13000;
    logo.Width = 25000;
    logo.Height = 10000;
    logo.ImageData = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 50 20\"><rect width=\"50\" height=\"20\" rx=\"4\" "
                     "fill=\"#1f4e79\"/><circle cx=\"10\" cy=\"10\" r=\"6\" fill=\"#ffffff\"/></svg>";
    page->Add(logo);
    TkrLength y = 30000;
    // The order in which linked items are added matters: the link test expects the contents entry
    // first, the web link second and the stamp on the last page third. The three texts sit side by
    // side, from 15 to 105, 110 to 150 and 155 to 195 mm, so their areas do not overlap.
    if (p == 0) {
      TkrDrawItem toc = PdfText(QStringLiteral("Inhalt: Zusammenfassung auf Seite 3"), 15000, y, 90000);
      toc.Hyperlink = QStringLiteral("#summe");
      toc.TextColor = 0xFF0000CC;
      page->Add(toc);
      TkrDrawItem web = PdfText(QStringLiteral("Online ansehen"), 110000, y, 40000);
      web.Hyperlink = QStringLiteral("https://example.org/rechnung?id=0815");
      page->Add(web);
      TkrDrawItem evil = PdfText(QStringLiteral("Nicht klicken"), 155000, y, 40000);
      evil.Hyperlink = QStringLiteral("javascript:app.alert(1)");
      page->Add(evil);
      TkrDrawItem picture;
      picture.Kind = TkrDrawKind::kdkImage;
      picture.ImageData = PdfPng();
      picture.Left = 15000;
      picture.Top = y + 8000;
      picture.Width = 40000;
      picture.Height = 20000;
      page->Add(picture);
      // Moves past the links and the picture, which ends at 30000 + 8000 + 20000 = 58000, and
      // leaves 4 mm before the table head.
      y += 32000;
    }
    page->Add(PdfRect(15000, y, w - 30000, 7000, 0xFF1F4E79));
    TkrDrawItem head = PdfText(QStringLiteral("Pos  Artikel  Menge  Betrag"), 17000, y + 1000, 120000);
    head.TextColor = 0xFFFFFFFF;
    head.Bold = true;
    page->Add(head);
    y += 9000;
    // The landscape page is only 210 mm high. Its rows start at 39000, so 14 of them end at
    // 137000, well above the footer line at 190000; 22 would reach 193000 and run through it.
    const int rows = landscape ? 14 : 22;
    for (int r = 0; r < rows; ++r, ++row) {
      if (r % 2 == 0)
        page->Add(PdfRect(15000, y, w - 30000, 7000, 0xFFF2F2F2));
      // Row index 22, the first on page two, gives "23  Schraube M9 verzinkt  20 Stk  78,50 €": 3
      // + 22 % 8 = 9, 10 * (22 % 7 + 1) = 20 and 22 * 3 + 12 = 78. The double spaces are the
      // reason texts are normalised before they are searched for.
      page->Add(PdfText(QStringLiteral("%1  Schraube M%2 verzinkt  %3 Stk  %4,50 €").arg(row + 1).arg(3 + row % 8).arg(10 * (row % 7 + 1)).arg(row * 3 + 12),
                        17000, y + 1000, 150000, 9));
      y += 7000;
    }
    if (p == pages - 1) {
      TkrDrawItem sum = PdfText(QStringLiteral("Zusammenfassung: Gesamtbetrag 4.711,00 €"), 15000, y + 8000, 150000, 12);
      // Must equal the contents entry's link target without its "#"; the tests look for this name
      // as the destination on page three.
      sum.Anchor = QStringLiteral("summe");
      sum.Bold = true;
      page->Add(sum);
      TkrDrawItem turned = PdfText(QStringLiteral("Bezahlt"), 120000, y + 30000, 50000, 20);
      // The one rotated item. It exercises the bounding box of a turned link, and the text
      // extraction check leaves it out because turned words do not come back as a plain line.
      turned.Rotation = 30;
      turned.TextColor = 0xFFCC0000;
      turned.Hyperlink = QStringLiteral("mailto:buchhaltung@example.org");
      page->Add(turned);
    }
    TkrDrawItem line;
    line.Kind = TkrDrawKind::kdkLine;
    line.Left = 15000;
    line.Top = h - 20000;
    line.Width = w - 30000;
    line.StrokeColor = 0xFF000000;
    line.StrokeWidth = 250;
    page->Add(line);
    page->Add(PdfText(QStringLiteral("Seite %1 von %2").arg(p + 1).arg(pages), w - 50000, h - 17000, 35000, 8));
  }
  return report;
}

// Trims the text and turns each run of whitespace into one space. Both sides of a comparison need
// it, since pdftotext -layout pads with spaces to imitate the page and breaks lines.
QString Normalised(const QString &AText) { return AText.simplified(); }

struct PeerRun {
  // Stays -1 when the program cannot be started or does not finish in time, so a missing tool
  // fails the checks for exit code 0.
  int Exit = -1;
  QString Out;
};

// Runs one program to its end and returns its exit code and standard output. Starting may take 30
// seconds and finishing 120; past either limit the default PeerRun comes back, with empty output.
// A process still running then is killed when proc is destroyed.
PeerRun RunPeer(const QString &AProgram, const QStringList &AArgs)
{
  QProcess proc;
  // Keeps diagnostics on standard error out of Out, which the tests parse as tables and JSON.
  proc.setProcessChannelMode(QProcess::SeparateChannels);
  proc.start(AProgram, AArgs);
  PeerRun run;
  if (!proc.waitForStarted(30000) || !proc.waitForFinished(120000))
    return run;
  run.Exit = proc.exitCode();
  run.Out = QString::fromUtf8(proc.readAllStandardOutput());
  return run;
}

} // namespace

TEST(ReportPdf, LinksAreFilteredAndPlacedAfterRotationInPdfSpace)
{
  auto report = InvoiceReport();
  std::vector<TkrPdfLink> links;
  std::vector<TkrPdfDestination> dests;
  KrCollectPdfLinks(*report, links, dests);
  // Fatal on purpose: the checks below index up to links[2], which would read past the end of a
  // shorter list.
  ASSERT_EQ(links.size(), 3u); // #summe, https, mailto; the javascript: link is gone
  for (const TkrPdfLink &l : links)
    EXPECT_FALSE(l.Target.startsWith(QLatin1String("javascript")));
  EXPECT_EQ(links[0].Target, QStringLiteral("#summe"));
  EXPECT_EQ(links[0].Page, 0);
  // Points per length unit. The contents entry at 15000 from the left starts at 42.52 pt, and its
  // top at 30000 becomes (297000 - 30000) * pt = 756.85 pt, because PDF measures y upwards from
  // the bottom edge. That is why QRectF's bottom(), the larger y, is the upper edge here.
  const double pt = 72.0 / 25400;
  EXPECT_NEAR(links[0].Rect.left(), 15000 * pt, 1e-6);
  EXPECT_NEAR(links[0].Rect.bottom(), (kA4H - 30000) * pt, 1e-6); // upper edge: page height - item top
  // the rotated "Bezahlt" stamp: its bounding box is taller than the item and keeps its centre
  const TkrPdfLink &stamp = links[2];
  EXPECT_EQ(stamp.Page, 2);
  // Unrotated, the stamp is 20 * 0.6 = 12 mm high. Turned by 30 degrees, its 50 x 12 mm box spans
  // 50 * sin 30 + 12 * cos 30, about 35.4 mm, so a rectangle that ignored the rotation would fail.
  EXPECT_GT(stamp.Rect.height(), KrMmToLength(12) * pt);
  ASSERT_EQ(dests.size(), 1u);
  EXPECT_EQ(dests[0].Name, QStringLiteral("summe"));
  EXPECT_EQ(dests[0].Page, 2);
}

TEST(ReportPdf, FailedWritesLeaveTheOldFile)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("rechnung.pdf"));
  auto report = InvoiceReport();
  KrWriteReportPdfFile(*report, path);
  const QByteArray first = OtReadFile(path);
  // Makes sure there is a real PDF to preserve; otherwise the comparison after the failed write
  // could pass on two empty reads.
  ASSERT_TRUE(first.startsWith("%PDF-"));
  TkrRenderedReport empty(QStringLiteral("leer"));
  // A report without pages is the first failure: it must throw, and the target from the successful
  // write must keep its bytes.
  EXPECT_THROW(KrWriteReportPdfFile(empty, path), EkrError);
  EXPECT_EQ(OtReadFile(path), first);
  // The second failure is a folder that does not exist. The writer must report it rather than
  // create the folder or leave a partial file.
  EXPECT_ANY_THROW(KrWriteReportPdfFile(*report, dir.filePath(QStringLiteral("fehlt/rechnung.pdf"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fehlt/rechnung.pdf"))));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("rechnung.pdf")}); // no temporary left
}

TEST(ReportPdfPeer, InvoicePdfPassesQpdfPopplerAndMupdf)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pdf = dir.filePath(QStringLiteral("rechnung.pdf"));
  auto report = InvoiceReport();
  KrWriteReportPdfFile(*report, pdf);
  // QFile::copy refuses to overwrite, so a copy from an earlier run has to go first. The copy
  // outlives the temporary directory and can be opened after a failure.
  QFile::remove(OtArtefactsDir() + QStringLiteral("/invoice.pdf"));
  QFile::copy(pdf, OtArtefactsDir() + QStringLiteral("/invoice.pdf"));

  const PeerRun check = RunPeer(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  EXPECT_EQ(check.Exit, 0) << check.Out.toStdString();
  // The exit code and the message are both required, so that a run which ends normally without
  // reaching this verdict does not pass.
  EXPECT_TRUE(check.Out.contains(QLatin1String("No syntax or stream encoding errors"))) << check.Out.toStdString();

  // The page range makes pdfinfo print a size for each page instead of one for the document.
  const PeerRun info = RunPeer(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("3"), pdf});
  ASSERT_EQ(info.Exit, 0);
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.Out.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Producer:\\s+kivReport \\(Skia/PDF\\)")))) << info.Out.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Title:\\s+Rechnung 2026-0815")))) << info.Out.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Creator:\\s+kivReport\\n")))) << info.Out.toStdString();
  // 210 mm is 595.276 pt and 297 mm is 841.89 pt; the open-ended digits leave room for the
  // rounding in pdfinfo's output. Page two must show the same numbers swapped.
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Page\\s+1 size:\\s+595.27\\d* x 841.8\\d* pts")))) << info.Out.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Page\\s+2 size:\\s+841.8\\d* x 595.27\\d* pts")))) << info.Out.toStdString();

  const PeerRun dests = RunPeer(QStringLiteral("pdfinfo"), {QStringLiteral("-dests"), pdf});
  EXPECT_TRUE(dests.Out.contains(QRegularExpression(QStringLiteral("\\n\\s*3 \\[ XYZ[^\\]]*\\] \"summe\"")))) << dests.Out.toStdString();

  const PeerRun fonts = RunPeer(QStringLiteral("pdffonts"), {pdf});
  ASSERT_EQ(fonts.Exit, 0);
  // Drops the column titles and the dashed rule, leaving one line per font. The three "yes"
  // columns then demand that each font is embedded, subset and mapped to Unicode.
  const QStringList fontLines = fonts.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
  // A loop over an empty list would pass without checking anything, so a document with no fonts
  // has to stop here.
  ASSERT_FALSE(fontLines.isEmpty()) << fonts.Out.toStdString();
  for (const QString &line : fontLines) // name type encoding emb sub uni object ID
    EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+yes\\s+yes\\s+\\d+\\s+\\d+\\s*$")))) << line.toStdString();

  for (int p = 0; p < report->Count(); ++p) {
    SCOPED_TRACE(p + 1);
    // Extracts a single page to standard output, so a text found there is known to be on the right
    // page. The text of the dropped javascript: link is still expected: filtering removes the
    // link, not the words.
    const PeerRun text = RunPeer(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(p + 1),
                                                                QStringLiteral("-l"), QString::number(p + 1), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.Exit, 0);
    const QString pageText = Normalised(text.Out);
    for (const TkrDrawItem &item : report->GetPage(p)->Items()) {
      if (item.Kind == TkrDrawKind::kdkText && item.Rotation == 0) {
        EXPECT_TRUE(pageText.contains(Normalised(item.Text))) << item.Text.toStdString() << " in " << pageText.toStdString();
      }
    }
  }

  const PeerRun images = RunPeer(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
  ASSERT_EQ(images.Exit, 0);
  const QStringList imageLines = images.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
  ASSERT_FALSE(imageLines.isEmpty()) << images.Out.toStdString();
  for (const QString &line : imageLines) {
    EXPECT_FALSE(line.contains(QLatin1String("jpeg"))) << line.toStdString(); // the PNG stays lossless
    EXPECT_FALSE(line.contains(QLatin1String("jpx"))) << line.toStdString();
  }

  const PeerRun json = RunPeer(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), pdf});
  ASSERT_EQ(json.Exit, 0);
  QStringList uris, namedDests;
  bool destsTree = false;
  OtWalkJson(QJsonDocument::fromJson(json.Out.toUtf8()).object(), [&](const QJsonObject &AObj) {
    // Link annotations carry either an action with a URI or a named destination, and the two are
    // collected apart. In qpdf's JSON, strings start with "u:" or "b:"; the prefix is stripped
    // from destinations for an exact comparison, while URIs keep it and are matched by substring.
    if (AObj.value(QLatin1String("/Subtype")).toString() == QLatin1String("/Link")) {
      if (AObj.contains(QLatin1String("/A")))
        uris << AObj.value(QLatin1String("/A")).toObject().value(QLatin1String("/URI")).toString();
      if (AObj.contains(QLatin1String("/Dest")))
        namedDests << AObj.value(QLatin1String("/Dest")).toString().remove(QRegularExpression(QStringLiteral("^[ub]:")));
    }
    if (AObj.contains(QLatin1String("/Dests")))
      destsTree = true;
  });
  // An action without a /URI would add an empty string, so a script action on a link also breaks
  // this count of two.
  EXPECT_EQ(uris.size(), 2) << uris.join(u' ').toStdString();
  EXPECT_TRUE(uris.filter(QStringLiteral("https://example.org/rechnung?id=0815")).size() == 1) << uris.join(u' ').toStdString();
  EXPECT_TRUE(uris.filter(QStringLiteral("mailto:buchhaltung@example.org")).size() == 1);
  EXPECT_TRUE(uris.filter(QStringLiteral("javascript"), Qt::CaseInsensitive).isEmpty());
  EXPECT_EQ(namedDests, QStringList{QStringLiteral("summe")});
  EXPECT_TRUE(destsTree);
  EXPECT_FALSE(json.Out.contains(QLatin1String("javascript"), Qt::CaseInsensitive));

  // mutool's rendering of our PDF against our own page images: dark pixels agree
  const double scale = 150.0 / 25400;
  for (int p : {0, 1, report->Count() - 1}) {
    SCOPED_TRACE(p + 1);
    const QString png = dir.filePath(QStringLiteral("mu-%1.png").arg(p + 1));
    const PeerRun draw = RunPeer(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("150"),
                                                            QStringLiteral("-o"), png, pdf, QString::number(p + 1)});
    ASSERT_EQ(draw.Exit, 0);
    const QImage theirs(png);
    ASSERT_FALSE(theirs.isNull());
    const QImage ours = KrRenderPageImage(*report->GetPage(p), scale);
    ours.save(OtArtefactsDir() + QStringLiteral("/invoice-page-%1.png").arg(p + 1));
    EXPECT_NEAR(theirs.width(), ours.width(), 1);
    EXPECT_NEAR(theirs.height(), ours.height(), 1);
    EXPECT_GE(OtDarkOverlap(ours, theirs, 1), 0.97);
    EXPECT_GE(OtDarkOverlap(ours, theirs), 0.93); // exact pixels: glyph edges differ between the rasterisers
    // Dropping the top two rows moves mutool's picture up against ours. The score has to fall
    // below 0.9, which proves that the measure notices misplacement and that the high scores above
    // mean something.
    EXPECT_LT(OtDarkOverlap(ours, theirs.copy(0, 2, theirs.width(), theirs.height() - 2)), 0.9); // a 2-pixel shift shows
  }
}

// Text cells clip their text in the PDF as on screen, also where the painter leaves the clip out
// for cells whose glyphs lie inside: fitting and overflowing cells alternate, so the clip goes off
// and on again. mutool draws the page; nothing of an overflowing text shows outside its cell.
TEST(ReportPdfPeer, TextCellsStayClippedWhereTheTextOverflows)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TkrRenderedReport report(QStringLiteral("Zellen"));
  TkrRenderedPage *page = report.AddPage(kA4W, kA4H);
  struct Cell {
    TkrDrawItem Item;
    bool Overflows;
  };
  std::vector<Cell> cells;
  const QString longText = QStringLiteral("Überlange Artikelbezeichnung ohne Umbruch, die weit über ihre Zelle hinausgeht");
  for (int row = 0; row < 3; ++row) {
    // Rows are 40 mm apart while the wrapping cells are 5 mm high, which leaves 35 mm of white
    // below them where unclipped lines would show. Likewise the gap from 110 to 140 mm beside the
    // wide cell exposes text running out to the right before the next cell begins.
    const TkrLength top = 20000 + row * 40000;
    TkrDrawItem fit = PdfText(QStringLiteral("Passt %1").arg(row), 20000, top, 40000, 10);
    cells.push_back({fit, false});
    TkrDrawItem wide = PdfText(longText, 80000, top, 30000, 10); // runs out to the right
    cells.push_back({wide, true});
    TkrDrawItem tall = OtTextItem(longText + QStringLiteral(" ") + longText, 10, 40000, KrMmToLength(5)); // wraps below
    tall.Left = 140000;
    tall.Top = top;
    cells.push_back({tall, true});
  }
  TkrDrawItem right = PdfText(QStringLiteral("Betrag 1.234.567,89 EUR"), 20000, 160000, 15000, 10);
  right.Align = TkrHAlign::haRight; // its own width is wider than the cell: runs out to the left
  // Replaces the 20000 passed above. The cell now spans 60 to 75 mm, with blank page on its left
  // for any text that escapes the clip.
  right.Left = 60000;
  cells.push_back({right, true});
  for (const Cell &c : cells)
    page->Add(c.Item);
  const QString pdf = dir.filePath(QStringLiteral("zellen.pdf"));
  KrWriteReportPdfFile(report, pdf);
  const QString png = dir.filePath(QStringLiteral("zellen.png"));
  const PeerRun draw = RunPeer(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("150"),
                                                          QStringLiteral("-o"), png, pdf, QStringLiteral("1")});
  ASSERT_EQ(draw.Exit, 0);
  const QImage drawn(png);
  ASSERT_FALSE(drawn.isNull());
  drawn.save(OtArtefactsDir() + QStringLiteral("/pdf-cell-clips.png"));
  const double px = 150.0 / 25400;
  // A working copy in which the cells are blanked one by one. The drawn image stays untouched, so
  // looking for ink in a later cell is not affected by the blanking of earlier ones.
  QImage rest = drawn.convertToFormat(QImage::Format_RGB32);
  for (const Cell &c : cells) {
    // Rounds outwards to whole pixels so that partly covered edge pixels belong to the cell. The
    // first cell runs from 118.11 to 354.33 across and 118.11 to 153.54 down, which becomes 118 to
    // 355 and 118 to 154.
    const QRect cell = QRectF(c.Item.Left * px, c.Item.Top * px, c.Item.Width * px, c.Item.Height * px).toAlignedRect();
    SCOPED_TRACE(c.Item.Text.left(20).toStdString());
    // Without this, a clip that hid the text altogether would pass the search for stray ink.
    EXPECT_FALSE(OtInkBox(drawn.copy(cell)).isNull()); // the text shows in its cell
    // the cell and a pixel of anti-aliasing around it go white; nothing dark may remain
    QPainter p(&rest);
    p.fillRect(cell.adjusted(-1, -1, 1, 1), Qt::white);
  }
  EXPECT_TRUE(OtInkBox(rest).isNull()) << "ink outside the cells at " << OtInkBox(rest).x() << "," << OtInkBox(rest).y();
  // The short texts must also survive as text. If pdftotext does not run, its output is empty and
  // these checks fail.
  const PeerRun text = RunPeer(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  for (int row = 0; row < 3; ++row)
    EXPECT_TRUE(text.Out.contains(QStringLiteral("Passt %1").arg(row))) << text.Out.toStdString();
}

// The PDF painter lays a text out once per document and draws the glyphs of neighbouring cells in
// one run. One text in cells that differ in one thing that decides its layout (alignment, size,
// weight, width, wrapping) and in colour, on two pages: each cell shows where the screen painter,
// which lays out every cell on its own, puts it, and in its own colour.
TEST(ReportPdfPeer, RepeatedTextsKeepTheirOwnLayoutAndColour)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TkrRenderedReport report(QStringLiteral("Wiederholt"));
  const QString text = QStringLiteral("Menge 12,50 kg");
  std::vector<TkrDrawItem> cells;
  auto add = [&](const std::function<void(TkrDrawItem &)> &AChange) {
    // Stacks the cells 14 mm apart by their index, taken before the new one is stored. The tallest
    // is 12 mm, so no cell's ink falls into another's rectangle. AChange runs on the finished
    // default item and overrides what it needs.
    TkrDrawItem item = PdfText(text, 20000, 20000 + TkrLength(cells.size()) * 14000, 60000);
    AChange(item);
    cells.push_back(item);
  };
  add([](TkrDrawItem &) {});
  add([](TkrDrawItem &i) { i.Align = TkrHAlign::haRight; });
  add([](TkrDrawItem &i) { i.Align = TkrHAlign::haCenter; });
  add([](TkrDrawItem &i) { i.FontSize = 14; });
  add([](TkrDrawItem &i) { i.Bold = true; });
  // Right-aligned like the second cell but 45 instead of 60 mm wide, so a layout reused without
  // regard to the width would put the text 15 mm off.
  add([](TkrDrawItem &i) { i.Width = 45000; i.Align = TkrHAlign::haRight; });
  add([](TkrDrawItem &i) { i.Width = 18000; i.WordWrap = true; i.Height = 12000; });
  add([](TkrDrawItem &i) { i.TextColor = 0xFFD00000; });
  // The unchanged cell again, straight after the red one: it must return to the default layout and
  // must not inherit the colour.
  add([](TkrDrawItem &) {});
  for (int p = 0; p < 2; ++p) {
    TkrRenderedPage *page = report.AddPage(kA4W, kA4H);
    for (const TkrDrawItem &c : cells)
      page->Add(c);
  }
  const QString pdf = dir.filePath(QStringLiteral("wiederholt.pdf"));
  KrWriteReportPdfFile(report, pdf);
  const double px = 150.0 / 25400;
  // Both pages hold the same items, so the first page painted on screen serves as the reference
  // for both PDF pages.
  const QImage ours = KrRenderPageImage(*report.GetPage(0), px).convertToFormat(QImage::Format_RGB32);
  for (int p = 1; p <= 2; ++p) {
    const QString png = dir.filePath(QStringLiteral("wiederholt-%1.png").arg(p));
    const PeerRun draw = RunPeer(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("150"),
                                                            QStringLiteral("-o"), png, pdf, QString::number(p)});
    ASSERT_EQ(draw.Exit, 0);
    const QImage drawn = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(drawn.isNull());
    if (p == 2)
      drawn.save(OtArtefactsDir() + QStringLiteral("/pdf-repeated-texts.png"));
    for (size_t i = 0; i < cells.size(); ++i) {
      const TkrDrawItem &c = cells[i];
      SCOPED_TRACE(QStringLiteral("page %1, cell %2").arg(p).arg(i).toStdString());
      const QRect cell = QRectF(c.Left * px, c.Top * px, c.Width * px, c.Height * px).toAlignedRect();
      const QRect want = OtInkBox(ours.copy(cell));
      const QRect got = OtInkBox(drawn.copy(cell));
      // Two empty ink boxes would agree on all four sides, so both pictures must show ink before
      // their edges are compared.
      ASSERT_FALSE(want.isNull());
      ASSERT_FALSE(got.isNull());
      // Two pixels are about 0.34 mm: enough for differences between the rasterisers, far less
      // than the shift from a wrong alignment in a 60 mm cell.
      EXPECT_NEAR(got.left(), want.left(), 2);
      EXPECT_NEAR(got.right(), want.right(), 2);
      EXPECT_NEAR(got.top(), want.top(), 2);
      EXPECT_NEAR(got.bottom(), want.bottom(), 2);
      // the darkest pixel of the cell carries the cell's colour
      QRgb darkest = qRgb(255, 255, 255);
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
          if (qGray(drawn.pixel(x, y)) < qGray(darkest))
            darkest = drawn.pixel(x, y);
      // Full red has 208 - 0 = 208 between red and green, and a pixel covered to a share c about
      // 208 * c, so 120 needs one covered to roughly 58 percent. Neutral text has nearly equal
      // channels, and a difference under 30 tolerates slight tinting.
      if (c.TextColor == 0xFFD00000)
        EXPECT_GT(qRed(darkest) - qGreen(darkest), 120);
      else
        EXPECT_LT(std::abs(qRed(darkest) - qGreen(darkest)), 30);
    }
  }
}
