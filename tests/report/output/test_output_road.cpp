// The road from a stored report to a PDF: the invoice run (a copy of the render fixture with a
// table-of-contents link, a web link, a javascript: link and the anchor they point at) paginated
// with the real Qt measurer, written as PDF and checked by qpdf, poppler-utils and mupdf-tools;
// pages 1, 2 and the last also as 150-dpi images under test-artefacts/report/.
#include "report/output/kivReport.Export.h"
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"

#include "OutputTestHelpers.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/render/RenderInvoiceFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kivReport;

namespace {

struct TOrrRun {
  int Exit = -1;
  QString Out;
  QString Err;
};

TOrrRun OrrRun(const QString &AProgram, const QStringList &AArgs)
{
  QProcess proc;
  proc.start(AProgram, AArgs);
  TOrrRun run;
  if (!proc.waitForStarted(30000) || !proc.waitForFinished(300000))
    return run;
  run.Exit = proc.exitCode();
  run.Out = QString::fromUtf8(proc.readAllStandardOutput());
  run.Err = QString::fromUtf8(proc.readAllStandardError());
  return run;
}

QString OrrArtefactsDir()
{
  // beside report-output: the road test's pictures are the report's, not one unit's
  const QString dir = QDir::cleanPath(OtArtefactsDir() + QStringLiteral("/../report"));
  QDir().mkpath(dir);
  return dir;
}

// The invoice fixture with its links: a contents line and two web links in the title, the
// anchor on the grand total. Saved and loaded again, so the links go through the stored form.
std::unique_ptr<TkrReport> OrrInvoiceWithLinks(const QString &AFolder)
{
  auto built = riInvoice::RiBuildInvoiceReport();
  auto *title = qobject_cast<TkrBand *>(built->FindElement(QStringLiteral("titel")));
  auto *total = qobject_cast<TkrTextObject *>(built->FindElement(QStringLiteral("gesamt")));
  if (!title || !total)
    return nullptr;
  title->SetHeight(KrMmToLength(20));
  auto *toc = riInvoice::RiText(title, QStringLiteral("inhalt"), 0, 10, 70, 5, QStringLiteral("Inhalt: Gesamtsumme"));
  toc->Hyperlink = QStringLiteral("#gesamt");
  auto *web = riInvoice::RiText(title, QStringLiteral("online"), 80, 10, 50, 5, QStringLiteral("Rechnungslauf online"));
  web->Hyperlink = QStringLiteral("https://example.org/rechnungslauf/[Title]");
  auto *evil = riInvoice::RiText(title, QStringLiteral("skript"), 140, 10, 40, 5, QStringLiteral("Nicht klicken"));
  evil->Hyperlink = QStringLiteral("javascript:app.alert(1)");
  total->Anchor = QStringLiteral("gesamt");
  const QString file = AFolder + QStringLiteral("/invoice-links.krp");
  TkrReportStorage::SaveToFile(built.get(), file);
  QStringList notes;
  auto loaded = TkrReportStorage::LoadFromFile(file, &notes);
  riInvoice::RiRegisterData(loaded.get(), 40, 12, 30, 59);
  return loaded;
}

const TkrDrawItem *OrrFindItem(const TkrRenderedReport &AReport, const QString &ASource, int *APage)
{
  for (int p = 0; p < AReport.Count(); ++p)
    for (const TkrDrawItem &i : AReport.GetPage(p)->Items())
      if (i.Source == ASource) {
        *APage = p;
        return &i;
      }
  return nullptr;
}

} // namespace

TEST(ReportRoadPeer, InvoiceRunBecomesACheckedPdfWithLinksAndPageImages)
{
  if (KrRegisterAppFonts() == 0)
    KrRegisterFontFolder(QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto report = OrrInvoiceWithLinks(dir.path());
  ASSERT_NE(report, nullptr);
  auto result = TkrRenderEngine::Render(report.get(), 46370.4375, KrSharedTextMeasurer());
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
  ASSERT_GE(result->Count(), 3);
  const int pages = result->Count();

  const QString pdf = dir.filePath(QStringLiteral("rechnungslauf.pdf"));
  KrWriteReportPdfFile(*result, pdf);
  const QString art = OrrArtefactsDir();
  QFile::remove(art + QStringLiteral("/invoice-road.pdf"));
  QFile::copy(pdf, art + QStringLiteral("/invoice-road.pdf"));

  const TOrrRun check = OrrRun(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  EXPECT_EQ(check.Exit, 0) << check.Out.toStdString() << check.Err.toStdString();
  EXPECT_TRUE(check.Out.contains(QLatin1String("No syntax or stream encoding errors"))) << check.Out.toStdString();
  EXPECT_TRUE(check.Err.trimmed().isEmpty()) << check.Err.toStdString(); // not even a warning

  // pdfinfo: the page count and sizes the engine laid out, the report's title
  const TOrrRun info = OrrRun(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                          QString::number(pages), pdf});
  ASSERT_EQ(info.Exit, 0) << info.Err.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) << info.Out.toStdString();
  EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Title:\\s+%1\\n").arg(result->Title())))) << info.Out.toStdString();
  for (int p = 0; p < pages; ++p) {
    const double w = result->GetPage(p)->Width() * 72.0 / 25400, h = result->GetPage(p)->Height() * 72.0 / 25400;
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+) pts").arg(p + 1)).match(info.Out);
    ASSERT_TRUE(size.hasMatch()) << p + 1;
    EXPECT_NEAR(size.captured(1).toDouble(), w, 0.01) << p + 1;
    EXPECT_NEAR(size.captured(2).toDouble(), h, 0.01) << p + 1;
  }

  // pdffonts: every font embedded as a subset with a Unicode map, and the faces are the ones
  // the items ask for (regular, bold for the order heads, italic for the notes)
  const TOrrRun fonts = OrrRun(QStringLiteral("pdffonts"), {pdf});
  ASSERT_EQ(fonts.Exit, 0) << fonts.Err.toStdString();
  const QStringList fontLines = fonts.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
  ASSERT_FALSE(fontLines.isEmpty()) << fonts.Out.toStdString();
  QSet<QString> faces;
  for (const QString &line : fontLines) {
    EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+yes\\s+yes\\s+\\d+\\s+\\d+\\s*$")))) << line.toStdString();
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^[A-Z]{6}\\+(\\S+)")).match(line);
    if (m.hasMatch())
      faces << m.captured(1);
  }
  EXPECT_TRUE(faces.contains(QStringLiteral("Roboto-Regular"))) << fonts.Out.toStdString();
  EXPECT_TRUE(faces.contains(QStringLiteral("Roboto-Bold"))) << fonts.Out.toStdString();
  EXPECT_TRUE(faces.contains(QStringLiteral("Roboto-Italic"))) << fonts.Out.toStdString();

  // pdftotext: one text page a page, each holding every word the page's upright items print
  const TOrrRun text = OrrRun(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_EQ(text.Exit, 0) << text.Err.toStdString();
  QStringList pageTexts = text.Out.split(QLatin1Char('\f'));
  if (pageTexts.size() == pages + 1 && pageTexts.last().trimmed().isEmpty())
    pageTexts.removeLast();
  ASSERT_EQ(pageTexts.size(), pages);
  int checkedItems = 0;
  for (int p = 0; p < pages; ++p) {
    const QStringList words = pageTexts[p].simplified().split(QLatin1Char(' '));
    const QSet<QString> wordSet(words.begin(), words.end());
    for (const TkrDrawItem &item : result->GetPage(p)->Items()) {
      if (item.Kind != TkrDrawKind::kdkText || item.Rotation != 0 || item.Text.trimmed().isEmpty())
        continue;
      ++checkedItems;
      for (const QString &word : item.Text.simplified().split(QLatin1Char(' ')))
        EXPECT_TRUE(wordSet.contains(word)) << "page " << p + 1 << ": \"" << word.toStdString() << "\" of \""
                                            << item.Text.toStdString() << "\"";
    }
    // the page's own number and carry-over line come out whole, not as scattered glyphs
    EXPECT_TRUE(pageTexts[p].simplified().contains(QStringLiteral("Seite %1").arg(p + 1))) << p + 1;
  }
  EXPECT_GT(checkedItems, pages * 20);

  // the links: the contents line points at the named destination of the grand total, whose page
  // and position are those of the anchored item; the web link is there, the script link is not
  int anchorPage = -1, tocPage = -1;
  const TkrDrawItem *anchor = OrrFindItem(*result, QStringLiteral("gesamt"), &anchorPage);
  ASSERT_NE(anchor, nullptr);
  ASSERT_EQ(anchor->Anchor, QStringLiteral("gesamt"));
  ASSERT_NE(OrrFindItem(*result, QStringLiteral("inhalt"), &tocPage), nullptr);
  EXPECT_EQ(tocPage, 0);
  EXPECT_GT(anchorPage, 0);
  const TOrrRun dests = OrrRun(QStringLiteral("pdfinfo"), {QStringLiteral("-dests"), pdf});
  ASSERT_EQ(dests.Exit, 0) << dests.Err.toStdString();
  const QRegularExpressionMatch dest =
      QRegularExpression(QStringLiteral("\\n\\s*(\\d+) \\[ XYZ\\s+([\\d.]+)\\s+([\\d.]+)[^\\]]*\\] \"gesamt\"")).match(dests.Out);
  ASSERT_TRUE(dest.hasMatch()) << dests.Out.toStdString();
  EXPECT_EQ(dest.captured(1).toInt(), anchorPage + 1);
  const double anchorHeight = result->GetPage(anchorPage)->Height();
  EXPECT_NEAR(dest.captured(2).toDouble(), anchor->Left * 72.0 / 25400, 1.0);
  EXPECT_NEAR(dest.captured(3).toDouble(), (anchorHeight - anchor->Top) * 72.0 / 25400, 1.0);

  const TOrrRun json = OrrRun(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), pdf});
  ASSERT_EQ(json.Exit, 0) << json.Err.toStdString();
  QStringList uris, namedDests;
  bool destsTree = false;
  OtWalkJson(QJsonDocument::fromJson(json.Out.toUtf8()).object(), [&](const QJsonObject &AObj) {
    if (AObj.value(QLatin1String("/Subtype")).toString() == QLatin1String("/Link")) {
      if (AObj.contains(QLatin1String("/A")))
        uris << AObj.value(QLatin1String("/A")).toObject().value(QLatin1String("/URI")).toString().remove(QRegularExpression(QStringLiteral("^[ub]:")));
      if (AObj.contains(QLatin1String("/Dest")))
        namedDests << AObj.value(QLatin1String("/Dest")).toString().remove(QRegularExpression(QStringLiteral("^[ub]:")));
    }
    if (AObj.contains(QLatin1String("/Dests")))
      destsTree = true;
  });
  EXPECT_EQ(namedDests, QStringList{QStringLiteral("gesamt")});
  EXPECT_TRUE(destsTree);
  EXPECT_EQ(uris, QStringList{QStringLiteral("https://example.org/rechnungslauf/Rechnungslauf")});
  EXPECT_FALSE(json.Out.contains(QLatin1String("javascript"), Qt::CaseInsensitive));
  EXPECT_TRUE(pageTexts[0].contains(QLatin1String("Nicht klicken"))); // the text stays, only the link goes

  // pages 1, 2 and the last at 150 dpi; mutool's rendering of the PDF puts the ink where ours does
  const double scale = 150.0 / 25400;
  for (int p : {0, 1, pages - 1}) {
    SCOPED_TRACE(p + 1);
    const QImage ours = KrRenderPageImage(*result->GetPage(p), scale);
    EXPECT_EQ(ours.width(), int(std::lround(result->GetPage(p)->Width() * scale)));
    EXPECT_EQ(ours.height(), int(std::lround(result->GetPage(p)->Height() * scale)));
    ASSERT_TRUE(ours.save(art + QStringLiteral("/invoice-road-page-%1.png").arg(p + 1)));
    const QString png = dir.filePath(QStringLiteral("mu-%1.png").arg(p + 1));
    const TOrrRun draw = OrrRun(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                                           QStringLiteral("150"), QStringLiteral("-o"), png, pdf, QString::number(p + 1)});
    ASSERT_EQ(draw.Exit, 0) << draw.Err.toStdString();
    const QImage theirs(png);
    ASSERT_FALSE(theirs.isNull());
    EXPECT_NEAR(theirs.width(), ours.width(), 1);
    EXPECT_NEAR(theirs.height(), ours.height(), 1);
    EXPECT_GE(OtDarkOverlap(ours, theirs, 1), 0.95);
    EXPECT_LT(OtDarkOverlap(ours, theirs.copy(0, 3, theirs.width(), theirs.height() - 3), 1), 0.9); // a shift shows
  }
}

// The same invoice run exported in every text format and opened by a reader of each: python's csv
// module, openpyxl, html5lib and unrtf all find the first order's heading and its sum.
TEST(ReportRoadPeer, InvoiceRunExportsOpenInTheirReaders)
{
  if (QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty())
    GTEST_SKIP() << "unrtf is missing (scripts/install-deps)";
  if (KrRegisterAppFonts() == 0)
    KrRegisterFontFolder(QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto report = OrrInvoiceWithLinks(dir.path());
  ASSERT_NE(report, nullptr);
  auto result = TkrRenderEngine::Render(report.get(), 46370.4375, KrSharedTextMeasurer());
  const auto lesen = [](const QString &AProgram, const QStringList &AArgs) {
    QProcess proc;
    proc.start(AProgram, AArgs);
    EXPECT_TRUE(proc.waitForFinished(120000));
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    return QString::fromUtf8(proc.readAllStandardOutput());
  };
  const QString py = QStringLiteral("/usr/bin/python3");
  // unrtf's text mode writes no en dash, so the heading is looked for in its two halves
  const QStringList erwartet{QStringLiteral("Auftrag 10000"), QStringLiteral("Wagner Elektro"), QStringLiteral("Summe Auftrag: 16227,44")};
  const struct {
    TkrExportFormat Format;
    const char *Datei;
    QString Programm;
    QStringList Argumente;
  } faelle[] = {
      {TkrExportFormat::efCsv, "lauf.csv", py,
       {QStringLiteral("-c"), QStringLiteral("import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding='utf-8-sig'),delimiter=';'):\n print('|'.join(r))")}},
      {TkrExportFormat::efXlsx, "lauf.xlsx", py,
       {QStringLiteral("-c"), QStringLiteral("import openpyxl,sys\nfor r in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):\n print('|'.join('' if v is None else str(v) for v in r))")}},
      {TkrExportFormat::efHtml, "lauf.html", py,
       {QStringLiteral("-c"), QStringLiteral("import html5lib,sys\nd=html5lib.parse(open(sys.argv[1],'rb'),namespaceHTMLElements=False)\nprint('\\n'.join(t.strip() for t in d.itertext() if t.strip()))")}},
      {TkrExportFormat::efRtf, "lauf.rtf", QStringLiteral("unrtf"), {QStringLiteral("--nopict"), QStringLiteral("--text")}},
  };
  for (const auto &f : faelle) {
    const QString datei = dir.filePath(QString::fromLatin1(f.Datei));
    KrExportRendered(*result, datei, f.Format);
    const QString text = lesen(f.Programm, f.Argumente + QStringList{datei});
    for (const QString &e : erwartet)
      EXPECT_TRUE(text.contains(e)) << f.Datei << ": " << e.toStdString() << "\n" << text.left(600).toStdString();
  }
}
