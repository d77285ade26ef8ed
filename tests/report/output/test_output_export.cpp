// Exports of a rendered report: the text grid, CSV, XLSX, HTML and RTF, each opened by a real
// reader (python3 csv, openpyxl and zipfile, html5lib, unrtf), plus the safety of what data puts in.
#include "report/output/kivReport.Export.h"

#include "report/model/kivReport.Core.Types.h"

#include "OutputTestHelpers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kivReport;

namespace {

// A text box of 40 by 5 mm at 10 points. The height matters to the grid tests, since texts whose
// tops differ by less than a third of it share a row.
TkrDrawItem ExText(const QString &AText, TkrLength ALeft, TkrLength ATop, bool ABold = false) {
  TkrDrawItem item = OtTextItem(AText, 10, 40000, 5000);
  item.Left = ALeft;
  item.Top = ATop;
  item.Bold = ABold;
  return item;
}

// Runs python3 with a script and arguments; the standard output, or a failure with its errors.
QString ExPython(const QString &AScript, const QStringList &AArgs) {
  // The script reads AArgs from sys.argv[1] on. A Python module that isn't installed ends in a
  // non-zero exit code and so counts as a failure, not as a skip; the caller then gets an empty
  // string.
  QProcess proc;
  proc.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), AScript} + AArgs);
  if (!proc.waitForFinished(60000) || proc.exitCode() != 0) {
    ADD_FAILURE() << "python3 failed: " << proc.readAllStandardError().toStdString();
    return QString();
  }
  return QString::fromUtf8(proc.readAllStandardOutput());
}

// A fixed one-pixel PNG, so the golden files do not depend on the image encoder.
QByteArray ExPng() {
  return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// The fixture: a header row, two data rows, a watermark, shapes, an image, a rotated text, a rich
// text carrying markup from data and a link of a forbidden scheme; a second landscape page.
std::unique_ptr<TkrRenderedReport> ExFixture() {
  // The angle brackets and the umlaut in the title are there for the HTML export, which has to
  // escape the former and keep the latter.
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("Umsätze <2026>"));
  TkrRenderedPage *page = report->AddPage(210000, 297000);
  // The cells start at 10 and 80 mm, and the first data row is set 1 and 1.5 mm further right, so
  // the export has to bring slightly shifted texts into the same two columns.
  page->Add(ExText(QStringLiteral("Artikel"), 10000, 20000, true));
  page->Add(ExText(QStringLiteral("Betrag"), 80000, 20000, true));
  page->Add(ExText(QStringLiteral("Größe; \"XL\""), 11000, 30000));
  page->Add(ExText(QStringLiteral("1.234,50"), 81500, 30000));
  // This row pairs a text that a spreadsheet would run as a formula with a negative number. The
  // first needs a guard in CSV; the second also starts with a character that can open a formula
  // but must stay a number.
  page->Add(ExText(QStringLiteral("=HYPERLINK(\"http://x\")"), 10000, 40000));
  page->Add(ExText(QStringLiteral("-12,50"), 80000, 40000));
  TkrDrawItem mark = ExText(QStringLiteral("ENTWURF"), 10000, 100000);
  // This Source value is what keeps the item out of the text grid, and with it out of CSV and
  // XLSX.
  mark.Source = QStringLiteral("#watermark");
  page->Add(mark);
  TkrDrawItem rotated = ExText(QStringLiteral("Schräg"), 150000, 150000);
  // The angle counts anticlockwise. CSS counts clockwise, which is why the HTML test expects
  // rotate(-90deg).
  rotated.Rotation = 90;
  page->Add(rotated);
  // Mixes a tag that survives, two that must turn into plain text, and a span of which only the
  // colour may remain.
  TkrDrawItem rich = ExText(QStringLiteral("<b>Kunde</b> <img src=x onerror=alert(1)><script>alert(2)</script>"
                                           "<span style=\"color:red;background:url(javascript:x)\" onclick=\"y\">r</span>"),
                            10000, 200000);
  rich.RichText = true;
  // The export must drop this target but keep the text of the item.
  rich.Hyperlink = QStringLiteral("javascript:alert(3)");
  page->Add(rich);
  TkrDrawItem link = ExText(QStringLiteral("Webseite"), 10000, 220000);
  // The ampersand has to appear as &amp; inside the HTML attribute.
  link.Hyperlink = QStringLiteral("https://example.org/?a=1&b=2");
  page->Add(link);
  TkrDrawItem line;
  line.Kind = TkrDrawKind::kdkLine;
  line.Left = 10000;
  line.Top = 50000;
  line.Width = 100000;
  line.StrokeWidth = 500;
  line.StrokeColor = 0xFF000000;
  line.LineStyle = TkrLineStyle::lsDash;
  page->Add(line);
  // The box runs from 120 to 140 mm and from 60 to 70 mm, which gives the centre 130, 65 and the
  // radii 10 and 5 expected in the HTML. The alpha value 0x80 is 128 / 255 = 0.502.
  TkrDrawItem ellipse;
  ellipse.Kind = TkrDrawKind::kdkEllipse;
  ellipse.Left = 120000;
  ellipse.Top = 60000;
  ellipse.Width = 20000;
  ellipse.Height = 10000;
  ellipse.FillColor = 0x80FF0000;
  page->Add(ellipse);
  TkrDrawItem polygon;
  polygon.Kind = TkrDrawKind::kdkPolygon;
  polygon.Left = 10000;
  polygon.Top = 250000;
  polygon.Width = 20000;
  polygon.Height = 20000;
  // The points are relative to Left and Top: the last one, 10000, 20000, ends up at 20, 270 mm on
  // the page.
  polygon.Points = {{0, 0}, {20000, 0}, {10000, 20000}};
  polygon.Closed = true;
  polygon.FillColor = 0xFF00FF00;
  page->Add(polygon);
  TkrDrawItem image;
  image.Kind = TkrDrawKind::kdkImage;
  image.Left = 150000;
  image.Top = 20000;
  image.Width = 20000;
  image.Height = 15000;
  image.ImageData = ExPng();
  page->Add(image);
  // The frame is added last and lies around the table texts, yet the cells must come out
  // unchanged.
  TkrDrawItem rect;
  rect.Kind = TkrDrawKind::kdkRect;
  rect.Left = 5000;
  rect.Top = 15000;
  rect.Width = 120000;
  rect.Height = 35000;
  rect.StrokeWidth = 300;
  rect.StrokeColor = 0xFF336699;
  rect.LineStyle = TkrLineStyle::lsDot;
  page->Add(rect);
  // The other page size shows that each page is written with its own width and height, and its two
  // texts must continue the grid below the rows of the first page.
  TkrRenderedPage *second = report->AddPage(297000, 210000);
  second->Add(ExText(QStringLiteral("Summe"), 10000, 10000, true));
  second->Add(ExText(QStringLiteral("42"), 80000, 10000));
  return report;
}

} // namespace

TEST(ReportExportGrid, ColumnsRowsJoinedCellsAndNoWatermark) {
  TkrRenderedReport report(QStringLiteral("Grid"));
  TkrRenderedPage *page = report.AddPage(210000, 297000);
  page->Add(ExText(QStringLiteral("a"), 10000, 10000));
  page->Add(ExText(QStringLiteral("b"), 80000, 10000));
  page->Add(ExText(QStringLiteral("c"), 11000, 20000));      // next line, 1 mm right: the 10 mm column
  page->Add(ExText(QStringLiteral("d"), 12000, 20500));      // 0.5 mm lower, within a third of 5 mm: same row
  page->Add(ExText(QStringLiteral("  \r\n "), 50000, 30000)); // empty after trimming: skipped
  TkrDrawItem mark = ExText(QStringLiteral("ENTWURF"), 40000, 40000);
  mark.Source = QStringLiteral("#watermark");
  page->Add(mark);
  // Bold, with a line break inside: the flag has to reach the grid, and the break has to become a
  // single space.
  page->Add(ExText(QStringLiteral("zwei\r\nZeilen"), 80000, 40000, true));
  const TkrTextGrid grid = KrTextGrid(report);
  // Starts at 10, 11 and 12 mm fall into one column and those at 80 mm into the other. The
  // watermark at 40 mm and the blank text at 50 mm would show up here as further columns if they
  // weren't left out.
  ASSERT_EQ(grid.ColumnWidths.size(), 2u);
  // A width is the distance to the next column's start: 80000 - 10000 = 70000. The last column has
  // no neighbour to measure against and gets 30000.
  EXPECT_EQ(grid.ColumnWidths[0], 70000);
  EXPECT_EQ(grid.ColumnWidths[1], 30000);
  ASSERT_EQ(grid.Rows.size(), 3u);
  EXPECT_EQ(grid.Rows[0], (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
  // Texts that share a cell are joined with a space, and a column without text still has an empty
  // entry, so the rows keep the same length.
  EXPECT_EQ(grid.Rows[1], (std::vector<QString>{QStringLiteral("c d"), QString()}));
  EXPECT_EQ(grid.Rows[2], (std::vector<QString>{QString(), QStringLiteral("zwei Zeilen")}));
  // Bold is indexed like Rows, first by row and then by column.
  EXPECT_TRUE(grid.Bold[2][1]);
  EXPECT_FALSE(grid.Bold[0][0]);

  // Pages stack: the second page's rows follow the first's; a page range picks pages.
  TkrRenderedPage *second = report.AddPage(210000, 297000);
  second->Add(ExText(QStringLiteral("e"), 10000, 10000));
  EXPECT_EQ(KrTextGrid(report).Rows.size(), 4u);
  // Page numbers are zero-based here, with both ends included: 1 to 1 is the second page alone.
  const TkrTextGrid only = KrTextGrid(report, 1, 1);
  ASSERT_EQ(only.Rows.size(), 1u);
  EXPECT_EQ(only.Rows[0][0], QStringLiteral("e"));
}

TEST(ReportExportGrid, NumberTestAndColumnLetters) {
  struct Case {
    const char *Text;
    bool Number;
    double Value;
  };
  // Numbers are read the German way: the comma is the decimal sign, and dots may only separate
  // groups of three digits. So "1.234.567" counts, while "12.50", "3.1416" and "1234.567" stay
  // text. A percent or euro sign is removed without scaling, so "-12,5 %" is -12.5 and not -0.125.
  const Case cases[] = {
      {"1.234,5", true, 1234.5},    {"-12,5 %", true, -12.5},  {"1,50", true, 1.5},     {"12.50", false, 0},
      {"3.1416", false, 0},         {"1.234.567", true, 1234567}, {"+1.234", true, 1234}, {"12.34,5", false, 0},
      {"1234.567", false, 0},       {"99 €", true, 99},       {"", false, 0},          {"%", false, 0},
      {"12a", false, 0},            {"1,2,3", false, 0},       {"-", false, 0},         {"0", true, 0},
  };
  for (const Case &c : cases) {
    double v = -1;
    EXPECT_EQ(KrExportIsNumber(QString::fromUtf8(c.Text), &v), c.Number) << c.Text;
    // The value is compared only for texts that are numbers; what the function leaves in v
    // otherwise is not laid down here.
    if (c.Number) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }
  // The letters count in base 26 without a zero, so Z is followed by AA: 52 = 1 * 26 + 26 gives
  // AZ, and 703 = 1 * 676 + 1 * 26 + 1 gives AAA.
  EXPECT_EQ(KrExportColumnLetters(1), QStringLiteral("A"));
  EXPECT_EQ(KrExportColumnLetters(26), QStringLiteral("Z"));
  EXPECT_EQ(KrExportColumnLetters(27), QStringLiteral("AA"));
  EXPECT_EQ(KrExportColumnLetters(52), QStringLiteral("AZ"));
  EXPECT_EQ(KrExportColumnLetters(703), QStringLiteral("AAA"));
}

TEST(ReportExportCsv, QuotesFormulaGuardAndPythonReadsTheGridBack) {
  const auto report = ExFixture();
  const QString csv = KrExportCsv(*report);
  // The field holds both the separator and quotes, so it is put in quotes and its own quotes are
  // doubled. The number beside it needs neither.
  EXPECT_TRUE(csv.contains(QStringLiteral("\"Größe; \"\"XL\"\"\";1.234,50\r\n")));
  // The apostrophe in front stops a spreadsheet from running the text as a formula. The minus in
  // -12,50 gets none because the whole text is a number.
  EXPECT_TRUE(csv.contains(QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\")\";-12,50\r\n")));
  EXPECT_FALSE(csv.contains(QStringLiteral("ENTWURF")));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("bericht.csv"));
  KrExportRendered(*report, file, TkrExportFormat::efCsv);
  // The file opens with the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding.
  EXPECT_TRUE(OtReadFile(file).startsWith("\xEF\xBB\xBF"));
  // The utf-8-sig codec takes the byte order mark off, which would otherwise stick to the first
  // cell, and newline='' leaves the line ends to the csv module.
  const QString rows = ExPython(QStringLiteral("import csv,sys\n"
                                               "with open(sys.argv[1],encoding='utf-8-sig',newline='') as f:\n"
                                               "  for r in csv.reader(f,delimiter=';'): print('|'.join(r))\n"),
                                {file});
  const QStringList lines = rows.split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("Artikel|Betrag"));
  EXPECT_EQ(lines[1], QStringLiteral("Größe; \"XL\"|1.234,50"));
  // To a plain CSV reader the apostrophe is part of the text, so it shows up in the cell.
  EXPECT_EQ(lines[2], QStringLiteral("'=HYPERLINK(\"http://x\")|-12,50"));
  EXPECT_TRUE(rows.contains(QStringLiteral("Summe|42")));
}

TEST(ReportExportXlsx, OpenpyxlReadsNumbersStringsBoldAndWidthsInEntryOrder) {
  const auto report = ExFixture();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("bericht.xlsx"));
  KrExportRendered(*report, file, TkrExportFormat::efXlsx);
  // The first three lines of output are the entry names, the compression check and the sheet
  // title; they are compared by position below, the cells and the rest by searching the whole
  // output.
  const QString out = ExPython(
      QStringLiteral("import sys,zipfile,openpyxl\n"
                     "z=zipfile.ZipFile(sys.argv[1])\n"
                     "print(','.join(i.filename for i in z.infolist()))\n"
                     "print(all(i.compress_type==zipfile.ZIP_DEFLATED for i in z.infolist()))\n"
                     "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                     "print(ws.title)\n"
                     "for row in ws.iter_rows():\n"
                     "  for c in row:\n"
                     "    if c.value is not None: print(c.coordinate, type(c.value).__name__, repr(c.value), c.font.b)\n"
                     "print('width', ws.column_dimensions['A'].width, ws.column_dimensions['B'].width)\n"
                     "print('formulas', '<f>' in z.read('xl/worksheets/sheet1.xml').decode())\n"),
      {file});
  const QStringList lines = out.split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 4);
  // The order is compared as well as the names, so moving an entry within the package fails the
  // test.
  EXPECT_EQ(lines[0], QStringLiteral("[Content_Types].xml,_rels/.rels,xl/worksheets/sheet1.xml,xl/workbook.xml,"
                                     "xl/_rels/workbook.xml.rels,xl/styles.xml"));
  EXPECT_EQ(lines[1], QStringLiteral("True"));
  EXPECT_EQ(lines[2], QStringLiteral("Bericht"));
  EXPECT_TRUE(out.contains(QStringLiteral("A1 str 'Artikel' True"))) << out.toStdString();
  // The text "1.234,50" arrives as a real number, so the sheet can calculate with it.
  EXPECT_TRUE(out.contains(QStringLiteral("B2 float 1234.5 False"))) << out.toStdString();
  // No apostrophe here, unlike in CSV, since the cell is stored as a string. openpyxl also returns
  // a real formula as a str starting with "=", so this line can't tell the two apart; the search
  // for <f> below does.
  EXPECT_TRUE(out.contains(QStringLiteral("A3 str '=HYPERLINK(\"http://x\")' False"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("B3 float -12.5 False"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("A2 str 'Größe; \"XL\"' False"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("ENTWURF")));
  // Column A is 70 mm wide in the grid, which becomes 35 width units, one for every 2 mm.
  EXPECT_TRUE(out.contains(QStringLiteral("width 35.0"))) << out.toStdString();
  // Formulas never reach the sheet: the worksheet holds no <f> element.
  EXPECT_TRUE(out.contains(QStringLiteral("formulas False"))) << out.toStdString();
}

TEST(ReportExportHtml, Html5libFindsNoScriptNoHandlerAndOnlySafeLinks) {
  const auto report = ExFixture();
  const QString html = KrExportHtml(*report);
  EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\">")));
  EXPECT_TRUE(html.contains(QStringLiteral("<title>Umsätze &lt;2026&gt;</title>")));
  // The b tag passes through, while img and script come out escaped and show as plain text.
  EXPECT_TRUE(html.contains(QStringLiteral("<span><b>Kunde</b> &lt;img src=x onerror=alert(1)&gt;&lt;script&gt;")));
  // Only the colour is left of the span: the background with its url() and the onclick handler are
  // gone.
  EXPECT_TRUE(html.contains(QStringLiteral("<span style=\"color:red\">r</span>")));
  EXPECT_TRUE(html.contains(QStringLiteral("transform:rotate(-90deg);")));
  EXPECT_TRUE(html.contains(QStringLiteral("stroke-dasharray=\"3,2\"")));
  EXPECT_TRUE(html.contains(QStringLiteral("<ellipse cx=\"130\" cy=\"65\" rx=\"10\" ry=\"5\" fill=\"rgba(255,0,0,0.502)\"")));
  EXPECT_TRUE(html.contains(QStringLiteral("<polygon points=\"10,250 30,250 20,270\" fill=\"#00FF00\"")));
  EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/png;base64,")));
  EXPECT_TRUE(html.contains(QStringLiteral("border:0.3mm dotted #336699;")));
  EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"p\" id=\"seite-2\" style=\"width:297mm;height:210mm\">")));
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org/?a=1&amp;b=2\"")));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("bericht.html"));
  KrExportRendered(*report, file, TkrExportFormat::efHtml);
  // html5lib builds the tree by the parsing rules browsers follow, so markup that only becomes
  // active after error correction is found too. Without namespaceHTMLElements=False the tags would
  // carry a namespace prefix and match none of the names. Comments have no string as tag and are
  // passed over.
  const QString out = ExPython(
      QStringLiteral("import sys,html5lib\n"
                     "doc=html5lib.parse(open(sys.argv[1],'rb'),namespaceHTMLElements=False)\n"
                     "bad=[]\n"
                     "for el in doc.iter():\n"
                     "  if not isinstance(el.tag,str): continue\n"
                     "  if el.tag in ('script','iframe','object','embed'): bad.append(el.tag)\n"
                     "  for k,v in el.attrib.items():\n"
                     "    if k.lower().startswith('on'): bad.append(k)\n"
                     "    if k=='href' and not v.split(':')[0] in ('http','https','mailto','tel') and not v.startswith('#'): bad.append(v)\n"
                     "print('links', len([e for e in doc.iter('a') if 'href' in e.attrib]), 'anchors', len(list(doc.iter('a'))))\n"
                     "print('texts', ''.join(doc.find('.//div[@id=\"seite-1\"]').itertext()).count('Kunde'))\n"
                     "print('bad', bad)\n"),
      {file});
  // Two items have a Hyperlink and both become anchors, but the javascript: one has no href.
  EXPECT_TRUE(out.contains(QStringLiteral("links 1 anchors 2"))) << out.toStdString();
  // Counted once on the first page, so the rich text isn't written a second time.
  EXPECT_TRUE(out.contains(QStringLiteral("texts 1"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("bad []"))) << out.toStdString();
}

TEST(ReportExportHtml, RichTextRewriterKeepsTheSubsetAndEscapesTheRest) {
  struct Case {
    const char *In;
    const char *Out;
  };
  // Known tags come out in lower case with double-quoted attributes, and an attribute outside the
  // subset is dropped. An unknown tag is escaped as a whole, its closing tag too. In the third
  // case the tag ends at the first ">" even though that stands inside the quotes: the face value
  // is emptied, and the rest follows as escaped text.
  const Case cases[] = {
      {"<B>fett</B> &amp; <i>kursiv</i><br/>", "<b>fett</b> &amp; <i>kursiv</i><br>"},
      {"<font color=\"#F00\" face='Arial' onmouseover=\"x\">f</font>", "<font color=\"#F00\" face=\"Arial\">f</font>"},
      {"<font face=\"a&quot;><script>\">x</font>", "<font face=\"\">&lt;script&gt;&quot;&gt;x</font>"},
      {"<!-- c --><a href=\"javascript:x\">l</a>", "&lt;!-- c --&gt;&lt;a href=&quot;javascript:x&quot;&gt;l&lt;/a&gt;"},
      {"<span style=\"font-size:12pt;color:expression(alert(1))\">s</span>", "<span style=\"font-size:12pt\">s</span>"},
      {"a < b > c", "a &lt; b &gt; c"},
      {"<svg onload=alert(1)>", "&lt;svg onload=alert(1)&gt;"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KrExportSafeRichText(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(ReportExportRtf, UnrtfReadsTheTextsAndUmlautsAreUnicodeEscapes) {
  const auto report = ExFixture();
  const QString rtf = KrExportRtf(*report);
  EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl{\\f0\\fswiss Roboto;}}")));
  EXPECT_TRUE(rtf.contains(QStringLiteral("Gr\\u246?\\u223?e; \"XL\"\\par}")));
  // RTF measures in twips, 1440 to the inch: 210 / 25.4 * 1440 = 11906 and 297 mm gives 16838.
  EXPECT_TRUE(rtf.contains(QStringLiteral("\\paperw11906\\paperh16838\\margl0")));
  // The picture's target size comes from its box of 20 by 15 mm, which is 1134 by 850 twips, not
  // from its single pixel. The image data follows as hex digits.
  EXPECT_TRUE(rtf.contains(QStringLiteral("{\\pict\\pngblip\\picwgoal1134\\pichgoal850\r\n89504E47")));
  EXPECT_TRUE(rtf.contains(QStringLiteral("\\page\r\n")));
  EXPECT_TRUE(rtf.contains(QStringLiteral("\\dpellipse")));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("bericht.rtf"));
  KrExportRendered(*report, file, TkrExportFormat::efRtf);
  // Comes after the checks on the RTF source, so those run on machines without unrtf as well.
  if (QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty())
    GTEST_SKIP() << "unrtf is missing (scripts/install-deps)";
  // Converts the file once per output mode. The exit code isn't checked; a failed conversion shows
  // in the missing texts below.
  const auto unrtf = [&](const QString &AMode) {
    QProcess proc;
    proc.setWorkingDirectory(dir.path()); // pictures land beside the file, not in the build tree
    proc.start(QStringLiteral("unrtf"), {QStringLiteral("--nopict"), AMode, file});
    EXPECT_TRUE(proc.waitForFinished(60000));
    return QString::fromUtf8(proc.readAllStandardOutput());
  };
  const QString text = unrtf(QStringLiteral("--text"));
  for (const char *t : {"Artikel", "Betrag", "1.234,50", "Summe", "=HYPERLINK(\"http://x\")"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.toStdString();
  // The text mode prints "?" for every character beyond ASCII; the HTML mode names the umlauts.
  EXPECT_TRUE(unrtf(QStringLiteral("--html")).contains(QStringLiteral("Gr&ouml;&szlig;")));
}

TEST(ReportExportFile, RefusesPdfAndImagesAndKeepsTheOldFileOnFailure) {
  const auto report = ExFixture();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("alt.png"));
  {
    // Closed at the end of the block, so the old content is on disk before the first export is
    // tried.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("alt");
  }
  // The file name stays alt.png throughout, so the refusal follows from the format passed in and
  // not from the extension. The message has to name the refused format.
  for (TkrExportFormat format : {TkrExportFormat::efPng, TkrExportFormat::efJpeg, TkrExportFormat::efPdf}) {
    try {
      KrExportRendered(*report, file, format);
      ADD_FAILURE() << "no error";
    } catch (const EkrError &e) {
      EXPECT_TRUE(e.Message().contains(KrExportFormatCaption(format))) << e.Message().toStdString();
    }
  }
  // Needs no check that an error came at all, since the loop above has already shown that for PNG;
  // here the exact wording counts.
  try {
    KrExportRendered(*report, file, TkrExportFormat::efPng);
  } catch (const EkrError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Format Bild (PNG) wird hier nicht geschrieben (PDF und Bilder über die Skia-Ausgabe)."));
  }
  // Four refused exports have been pointed at this file by now, so any opening for writing before
  // the format check would have emptied it.
  EXPECT_EQ(OtReadFile(file), QByteArray("alt"));
  // The folder "fehlt" doesn't exist. A file that can't be written must end in an exception, not
  // in a silent return.
  EXPECT_ANY_THROW(KrExportRendered(*report, dir.filePath(QStringLiteral("fehlt/x.csv")), TkrExportFormat::efCsv));
  EXPECT_EQ(KrExportFormatExtension(TkrExportFormat::efXlsx), QStringLiteral(".xlsx"));
  EXPECT_EQ(KrExportFormatCaption(TkrExportFormat::efRtf), QStringLiteral("RTF (Word)"));
}

// Golden files of the fixture; with KIV_UPDATE_GOLDEN=1 in the environment they are written anew
// (then look at the diff before committing).
TEST(ReportExportFile, HtmlRtfAndCsvOfTheFixtureMatchTheirGoldenFiles) {
  const auto report = ExFixture();
  const QString goldenDir = (QString::fromUtf8(KIV_OUTPUT_GOLDEN_DIR) + QStringLiteral("/"));
  // These are the strings from the export functions, not files written by KrExportRendered.
  const std::pair<const char *, QString> outputs[] = {
      {"export_fixture.html", KrExportHtml(*report)},
      {"export_fixture.rtf", KrExportRtf(*report)},
      {"export_fixture.csv", KrExportCsv(*report)},
  };
  for (const auto &[name, text] : outputs) {
    const QString path = goldenDir + QLatin1String(name);
    // Only the presence of the variable counts, whatever its value. In this mode nothing is
    // compared, so the test passes as long as the files can be opened.
    if (qEnvironmentVariableIsSet("KIV_UPDATE_GOLDEN")) {
      QFile f(path);
      // Opened without the text flag, so the line ends, CRLF in the CSV for one, are stored as
      // they are on every platform.
      ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
      f.write(text.toUtf8());
      continue;
    }
    // A missing golden file reads as empty and so fails as a difference.
    EXPECT_EQ(QString::fromUtf8(OtReadFile(path)), text) << name;
  }
}
