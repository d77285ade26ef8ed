// The render engine on stored fixture reports (golden dumps with the fixed measurer), its
// passes and warnings, the run context's names and aggregates, and the report script.
#include "RenderTestHelpers.h"

#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/render/kivReport.Rendering.Barcodes.h"
#include "report/render/kivReport.Rendering.Engine.h"
#include "report/render/kivReport.Rendering.Script.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exception.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

// 14.12.2026 10:30 as the run's time stamp.
const TDateTime kReNow = 46370.4375;

// KIV_RENDER_DATA_DIR is a string macro that the build must define; it is joined with a slash and
// read as UTF-8.
QString ReDataFile(const QString &AName) { return QString::fromUtf8(KIV_RENDER_DATA_DIR) + QLatin1Char('/') + AName; }

// Lengths are thousandths of a millimetre. The new object is returned so that a caller can set one
// more property in the same statement, as ReBuildBands does with CanGrow.
TkrTextObject *ReText(TkrBand *ABand, const QString &AName, TkrLength ALeft, TkrLength ATop, TkrLength AWidth,
                      TkrLength AHeight, const QString &AText)
{
  auto *t = ABand->AddObject<TkrTextObject>(AName);
  t->SetBounds(ALeft, ATop, AWidth, AHeight);
  t->Text = AText;
  return t;
}

// The fixture of band layouts: push-down, shrinking, highlights, borders, image fill, footer.
std::unique_ptr<TkrReport> ReBuildBands()
{
  auto r = std::make_unique<TkrReport>();
  r->SetTitle(QStringLiteral("Bandtest"));
  // Only the bare file name is stored here; ReLoadFixture points the source at the data directory
  // after loading.
  r->AddCsvSource(QStringLiteral("Kunden"), QStringLiteral("kunden.csv"));
  TkrPage *page = r->AddPage(QStringLiteral("seite1"));
  TkrBand *head = page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("kopf"));
  ReText(head, "gross1", 0, 0, 20000, 5000, "[Kunden.Name]")->CanGrow = true;           // 2 lines: +5 mm
  ReText(head, "gross2", 30000, 5000, 20000, 7000, "Zwei Zeilen hier")->CanGrow = true;  // 10 mm: +3 mm
  // Starts at 12 mm, exactly where the designed "gross2" ends, so both growing texts stand above
  // it and it shows which of their changes counts.
  ReText(head, "darunter", 0, 12000, 60000, 5000, "unter beiden");
  // Stands at the top of the band with nothing above it, so it must not move. It also covers the
  // title and the formatted date.
  ReText(head, "daneben", 100000, 0, 40000, 5000, "[Title] am [Date]");
  TkrBand *shrink = page->AddBand(TkrBandKind::bkPageHeader, 20000, QStringLiteral("schrumpf"));
  // One line needs 5 mm of the designed 15, so the text below has 10 mm to move up.
  ReText(shrink, "klein", 0, 0, 40000, 15000, "kurz")->CanShrink = true;
  ReText(shrink, "folgt", 0, 15000, 40000, 5000, "rueckt hoch");
  TkrBand *data = page->AddBand(TkrBandKind::bkMasterData, 20000, QStringLiteral("daten"));
  auto *hidden = ReText(data, "versteckt", 0, 0, 40000, 5000, "nie zu sehen");
  // The first customer's amount is 150.50, which meets the condition and hides the text on page 1.
  TkrHighlight hide = KrNewHighlight(QStringLiteral("Kunden.Betrag > 100"));
  hide.Hide = true;
  hidden->Highlights.push_back(hide);
  ReText(data, "bleibt", 0, 5000, 40000, 5000, "[Kunden.Betrag]")->DisplayFormat = QStringLiteral("#,##0.00");
  auto *colors = ReText(data, "farben", 50000, 0, 40000, 5000, "blau und fett");
  // A condition that holds for each row, so red is set first and a later highlight has something
  // to override.
  TkrHighlight red = KrNewHighlight(QStringLiteral("1 = 1"));
  red.SetColor = true;
  red.Color = 0xFFFF0000u;
  TkrHighlight blue = KrNewHighlight(QStringLiteral("Kunden.Anzahl = 1"));
  blue.SetColor = true;
  blue.Color = 0xFF0000FFu;
  blue.SetFont = true;
  blue.Bold = true;
  // This condition is false for the first customer; a green fill rectangle in the result would
  // mean that the highlight was applied regardless.
  TkrHighlight never = KrNewHighlight(QStringLiteral("Kunden.Anzahl = 7"));
  never.SetFill = true;
  never.FillColor = 0xFF00FF00u;
  colors->Highlights = {red, blue, never};
  // Collects several failures in one text: an unknown field, a condition that breaks off, a second
  // one that breaks off after a valid start, and a field of an unknown source. Each must end as a
  // warning and not stop the run.
  auto *bad = ReText(data, "fehler", 100000, 0, 40000, 5000, "[Kunden.Gibtsnicht]x");
  bad->Highlights = {KrNewHighlight(QStringLiteral("1 +")), KrNewHighlight(QStringLiteral("Kunden.Name > 1 +"))};
  bad->Highlights.push_back(KrNewHighlight(QStringLiteral("Gibtsnicht.Feld = 1")));
  auto *border = ReText(data, "rahmen", 50000, 8000, 20000, 5000, "waechst mit Rahmen");
  border->CanGrow = true;
  // Just two sides, so exactly two border lines are expected, and the bottom one has to follow the
  // grown text.
  border->BorderSides = TkrBorderSide::bsBottom | TkrBorderSide::bsLeft;
  border->FillColor = 0xFFEEEEEEu;
  auto *img = data->AddObject<TkrImageObject>(QStringLiteral("bild"));
  img->SetBounds(150000, 0, 20000, 10000);
  img->FillColor = 0xFFDDEEFFu;
  TkrBand *foot = page->AddBand(TkrBandKind::bkPageFooter, 10000, QStringLiteral("fuss"));
  // [TotalPages] in a text object is what makes the engine run a second pass for this report.
  ReText(foot, "seitenzahl", 0, 0, 60000, 5000, "Seite [Page] von [TotalPages]");
  return r;
}

// The fixture of drawn objects: subreport placeholders, every shape, check boxes, a barcode
// too narrow for its content, lines and rectangles, and a table with spans.
std::unique_ptr<TkrReport> ReBuildObjects()
{
  InitializeKivReportModel();
  auto r = std::make_unique<TkrReport>();
  r->SetTitle(QStringLiteral("Objekttest"));
  r->AddCsvSource(QStringLiteral("Kunden"), QStringLiteral("kunden.csv"));
  TkrPage *page = r->AddPage(QStringLiteral("seite1"));
  TkrBand *b = page->AddBand(TkrBandKind::bkReportTitle, 30000, QStringLiteral("objekte"));
  // The report has no page called "Anhang", and the second subreport below names no page at all;
  // the two lead to separate warnings.
  auto *sub = b->AddObject<TkrSubreportObject>(QStringLiteral("unter1"));
  sub->SetBounds(0, 0, 50000, 10000);
  sub->PageName = QStringLiteral("Anhang");
  b->AddObject<TkrSubreportObject>(QStringLiteral("unter2"))->SetBounds(60000, 0, 50000, 10000);
  auto *code = b->AddObject<TkrBarcodeObject>(QStringLiteral("code1"));
  code->SetBounds(120000, 0, 10000, 10000);
  code->Text = QStringLiteral("KIVERP-[Kunden.Anzahl]-0000000000-ABCDEFGHIJ-KLMNOPQRST");
  // Asks for a width of 0.4 mm in place of the 10 mm from SetBounds, far too little for the long
  // Code 128 content, so that the warning about the width appears.
  code->SetWidth(400);
  code->BarcodeType = TkrBarcodeType::btCode128;
  auto *line = b->AddObject<TkrLineObject>(QStringLiteral("linie1"));
  line->SetBounds(0, 12000, 180000, 0);
  line->Style = TkrLineStyle::lsDot;
  auto *rect = b->AddObject<TkrRectObject>(QStringLiteral("rechteck1"));
  rect->SetBounds(0, 14000, 30000, 10000);
  rect->CornerRadius = 2000;
  // A master band without a data source prints once. The test counts on this when it expects two
  // lines for the cross and a single item for "aus".
  TkrBand *shapes = page->AddBand(TkrBandKind::bkMasterData, 20000, QStringLiteral("formen"));
  // Walks the shape kinds by number, so the names form0, form1 and so on follow the order of the
  // enumeration. The test looks up form0 as the ellipse and form7 as the star; a kind inserted
  // before the star would shift those names.
  for (int k = 0; k <= int(TkrShapeKind::skArrowDown); ++k) {
    auto *s = shapes->AddObject<TkrShapeObject>(QStringLiteral("form%1").arg(k));
    s->Kind = TkrShapeKind(k);
    // The star gets a box twice as wide as high, so the test can tell stretching to the box from
    // scaling with fixed proportions.
    s->SetBounds(k * 15000, 0, k == int(TkrShapeKind::skStar) ? 30000 : 12000, k == int(TkrShapeKind::skStar) ? 15000 : 12000);
    s->FillColor = 0xFF80B0E0u;
  }
  TkrBand *checks = page->AddBand(TkrBandKind::bkMasterData, 15000, QStringLiteral("haken"));
  const TkrCheckStyle styles[] = {TkrCheckStyle::cksCheck, TkrCheckStyle::cksCross, TkrCheckStyle::cksFilled};
  for (int k = 0; k < 3; ++k) {
    auto *c = checks->AddObject<TkrCheckBoxObject>(QStringLiteral("haken%1").arg(k));
    c->SetBounds(k * 12000, 0, 10000, 10000);
    c->CheckStyle = styles[k];
  }
  auto *off = checks->AddObject<TkrCheckBoxObject>(QStringLiteral("aus"));
  off->SetBounds(40000, 0, 10000, 10000);
  // The first customer's field is "Ja", so the comparison is false and the box stays without a
  // mark.
  off->Value = QStringLiteral("[Kunden.Aktiv = 'Nein']");
  TkrBand *tables = page->AddBand(TkrBandKind::bkMasterData, 20000, QStringLiteral("tabellen"));
  auto *t = tables->AddObject<TkrTableObject>(QStringLiteral("tabelle1"));
  t->SetBounds(0, 0, 100000, 12000);
  t->SetColCount(4);
  t->SetRowCount(2);
  t->ColWidths = {10000, 20000, 30000, 40000};
  t->RowHeights = {6000, 6000};
  // Covers columns 1 to 3 and so ends exactly at the right edge of the four columns, while the
  // span of 5 set below on the last column reaches past it.
  TkrTableCell span3 = KrNewTableCell(QStringLiteral("ueber drei"));
  span3.ColSpan = 3;
  t->SetCell(0, 0, KrNewTableCell(QStringLiteral("[TotalPages]")));
  t->SetCell(0, 1, span3);
  TkrTableCell span5 = KrNewTableCell(QStringLiteral("letzte"));
  span5.ColSpan = 5;
  t->SetCell(1, 3, span5);
  t->Padding = 3500;  // above half the row: text items without height
  return r;
}

// Loads a stored report, so the tests also cover reading the file format. With
// KIV_RENDER_WRITE_GOLDEN set, the builder runs first and its report is saved over the file, which
// is then loaded in the same way.
std::unique_ptr<TkrReport> ReLoadFixture(const QString &AName, std::unique_ptr<TkrReport> (*ABuild)())
{
  const QString file = ReDataFile(AName + QStringLiteral(".krp"));
  if (qEnvironmentVariableIsSet("KIV_RENDER_WRITE_GOLDEN")) {
    auto built = ABuild();
    TkrReportStorage::SaveToFile(built.get(), file);
  }
  QStringList notes;
  InitializeKivReportModel();
  auto r = TkrReportStorage::LoadFromFile(file, &notes);
  // Registers each CSV source again under its own name, keeping only the file name of the stored
  // path and looking it up in the data directory. The fixture therefore works wherever the sources
  // are checked out.
  for (const QString &name : r->CsvSourceNames())
    r->AddCsvSource(name, ReDataFile(QFileInfo(r->CsvSourceFile(name)).fileName()));
  return r;
}

// Draws the first page for the eye only; nothing compares the picture. At 1/250 a page of 297000
// units becomes 1188 pixels high.
void RePicture(const TkrRenderedReport &AReport, const QString &AName)
{
  const TkrRenderedPage *page = AReport.GetPage(0);
  const double s = 1.0 / 250;  // 4 px per mm
  RtPaint(page->Items(), s, int(page->Width() * s), int(page->Height() * s))
      .save(RtArtefactsDir() + QLatin1Char('/') + AName + QStringLiteral(".png"));
}

// Returns the first item on page 1 with this source and kind, or nullptr. The pointer leads into
// the page's own items, so the report must outlive it. For a band that repeats, this is the item
// of the first data row.
const TkrDrawItem *ReItem(const TkrRenderedReport &AReport, const QString &ASource, TkrDrawKind AKind)
{
  for (const TkrDrawItem &i : AReport.GetPage(0)->Items())
    if (i.Source == ASource && i.Kind == AKind)
      return &i;
  return nullptr;
}

} // namespace

TEST(RenderEngine, BandsFixtureMatchesItsGoldenDump)
{
  auto report = ReLoadFixture(QStringLiteral("bands"), ReBuildBands);
  TRtFakeMeasurer measurer;
  auto result = TkrRenderEngine::Render(report.get(), kReNow, &measurer);
  RtExpectGolden(QStringLiteral("bands"), result->Dump());
  RePicture(*result, QStringLiteral("render-bands"));
  // The count belongs to the class and describes the latest run, so it has to be read before the
  // second Render at the end of this test.
  EXPECT_EQ(TkrRenderEngine::LastPassCount(), 2);
  EXPECT_FALSE(result->Dump().contains(KrTotalPagesPlaceholder()));

  // Push-down by the largest change (5 mm), not the sum (8 mm); the object beside stays.
  EXPECT_EQ(ReItem(*result, "darunter", TkrDrawKind::kdkText)->Top, 15000 + 17000);
  // Designed at 5 mm and pushed by the 5 mm that "gross1" above it grows.
  EXPECT_EQ(ReItem(*result, "gross2", TkrDrawKind::kdkText)->Top, 15000 + 10000);
  EXPECT_EQ(ReItem(*result, "daneben", TkrDrawKind::kdkText)->Top, 15000);
  EXPECT_EQ(ReItem(*result, "daneben", TkrDrawKind::kdkText)->Text, "Bandtest am 14.12.2026");
  // The shrunk text pulls the next one up; the band keeps its design height of 20 mm.
  // The title band: the grown second text ends at 10 + 10 mm and keeps its 8 mm to the bottom.
  const TkrLength shrinkTop = 15000 + 28000;
  // The text above shrinks from 15 to 5 mm, so this one moves from 15 to 5 mm within the band.
  EXPECT_EQ(ReItem(*result, "folgt", TkrDrawKind::kdkText)->Top, shrinkTop + 5000);
  // 15 + 28 + 20 = 63 mm from the top of the page; the first data row starts here.
  const TkrLength dataTop = shrinkTop + 20000;
  // The hidden text leaves no items and its place stays empty.
  EXPECT_EQ(ReItem(*result, "versteckt", TkrDrawKind::kdkText), nullptr);
  EXPECT_EQ(ReItem(*result, "bleibt", TkrDrawKind::kdkText)->Top, dataTop + 5000);
  EXPECT_EQ(ReItem(*result, "bleibt", TkrDrawKind::kdkText)->Text, "150,50");
  // Later formats win.
  const TkrDrawItem *colors = ReItem(*result, "farben", TkrDrawKind::kdkText);
  // Both the red and the blue condition hold for the first customer; blue stands later in the list
  // and also switches on bold.
  EXPECT_EQ(colors->TextColor, 0xFF0000FFu);
  EXPECT_TRUE(colors->Bold);
  // The green highlight does not apply, so no fill is drawn behind the text.
  EXPECT_EQ(ReItem(*result, "farben", TkrDrawKind::kdkRect), nullptr);
  // The bottom border follows the grown height.
  const TkrDrawItem *fill = ReItem(*result, "rahmen", TkrDrawKind::kdkRect);
  ASSERT_NE(fill, nullptr);
  std::vector<TkrDrawItem> lines;
  for (const auto &i : result->GetPage(0)->Items())
    if (i.Source == "rahmen" && i.Kind == TkrDrawKind::kdkLine)
      lines.push_back(i);
  ASSERT_EQ(lines.size(), 2u);
  // The left border is emitted first and the bottom one second, so index 1 is the bottom line.
  EXPECT_EQ(lines[1].Top, fill->Top + fill->Height);
  // The text breaks into two lines of 5 mm, twice its designed height.
  EXPECT_EQ(fill->Height, 10000);
  // The image without data: only its fill.
  EXPECT_NE(ReItem(*result, "bild", TkrDrawKind::kdkRect), nullptr);
  EXPECT_EQ(ReItem(*result, "bild", TkrDrawKind::kdkImage), nullptr);
  // The footer at the usable bottom with the final page count.
  const TkrDrawItem *foot = ReItem(*result, "seitenzahl", TkrDrawKind::kdkText);
  // Page height less the 15 mm margin and the 10 mm footer: the footer starts at 272 mm, however
  // little data the page holds.
  EXPECT_EQ(foot->Top, 297000 - 15000 - 10000);
  EXPECT_EQ(foot->Text, "Seite 1 von 1");

  // Each distinct failure once, in the order of first occurrence, across both passes.
  QStringList unique = result->Warnings();
  // removeDuplicates returns how many entries it removed, so 0 means that the second pass did not
  // repeat the warnings of the first. It changes the list, hence the copy.
  EXPECT_EQ(unique.removeDuplicates(), 0);
  // Two different failures contain this name: the unknown field of Kunden in the text and the
  // unknown source in the highlight.
  EXPECT_EQ(result->Warnings().filter("Gibtsnicht").size(), 2) << result->Warnings().join('\n').toStdString();
  EXPECT_EQ(result->Warnings().filter("fehler, bedingte Formatierung: \"1 +\"").size(), 1);
  RtExpectGolden(QStringLiteral("bands-warnings"), result->Warnings().join(QStringLiteral("\r\n")));

  // Without a measurer nothing grows or shrinks.
  auto flat = TkrRenderEngine::Render(report.get(), kReNow, nullptr);
  // The position is the designed 12 mm, where the measured run above gave 17 mm.
  EXPECT_EQ(ReItem(*flat, "darunter", TkrDrawKind::kdkText)->Top, 15000 + 12000);
}

// A link or anchor naming the page total gets the count as the text does; the placeholder never
// reaches a link target.
TEST(RenderEngine, TotalPagesInLinksAndAnchorsBecomesTheCount)
{
  InitializeKivReportModel();
  TkrReport report;
  TkrPage *page = report.AddPage(QStringLiteral("seite1"));
  TkrBand *title = page->AddBand(TkrBandKind::bkReportTitle, 10000, QStringLiteral("titel"));
  // The visible text does not mention the total, so the replacement in the link and the anchor
  // cannot hang on one in the text.
  auto *link = ReText(title, "verweis", 0, 0, 60000, 5000, "Gesamt");
  link->Hyperlink = QStringLiteral("https://example.org/[TotalPages]");
  link->Anchor = QStringLiteral("seiten-[TotalPages]");
  TRtFakeMeasurer measurer;
  auto result = TkrRenderEngine::Render(&report, kReNow, &measurer);
  const TkrDrawItem *item = ReItem(*result, "verweis", TkrDrawKind::kdkText);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Hyperlink, QStringLiteral("https://example.org/1"));
  EXPECT_EQ(item->Anchor, QStringLiteral("seiten-1"));
}

TEST(RenderEngine, ObjectsFixtureMatchesItsGoldenDump)
{
  auto report = ReLoadFixture(QStringLiteral("objects"), ReBuildObjects);
  TRtFakeMeasurer measurer;
  auto result = TkrRenderEngine::Render(report.get(), kReNow, &measurer);
  RtExpectGolden(QStringLiteral("objects"), result->Dump());
  RePicture(*result, QStringLiteral("render-objects"));
  // A table cell's "[TotalPages]" does not make a second pass.
  EXPECT_EQ(TkrRenderEngine::LastPassCount(), 1);
  EXPECT_FALSE(result->Dump().contains(KrTotalPagesPlaceholder()));
  // Subreports without their page take no space and leave a warning each.
  EXPECT_EQ(ReItem(*result, "unter1", TkrDrawKind::kdkText), nullptr);
  EXPECT_EQ(ReItem(*result, "unter2", TkrDrawKind::kdkRect), nullptr);
  // The list is compared as a whole, so it also fixes the order: the warnings come in the order in
  // which the objects were added to the band.
  EXPECT_EQ(result->Warnings(),
            (QStringList{QString::fromUtf8("objekte: unter1: Unterberichtsseite \"Anhang\" fehlt."),
                         QString::fromUtf8("objekte: unter2: Unterberichtsseite \"\" fehlt."),
                         QString::fromUtf8("objekte: code1: Strichcode zu schmal für den Inhalt.")}));
  // The star stretched to its 30 x 15 mm box: the top point at (15, 0), the right arm at x 29.27 mm.
  const TkrDrawItem *star = ReItem(*result, "form7", TkrDrawKind::kdkPolygon);
  ASSERT_NE(star, nullptr);
  ASSERT_EQ(star->Points.size(), 10u);
  // The points are relative to the item's own box. The star stands at 105 mm in the band, yet its
  // top point has X = 15000, half the box width.
  EXPECT_EQ(star->Points[0].X, 15000);
  EXPECT_EQ(star->Points[0].Y, 0);
  // The ten points are 36 degrees apart, starting at -90, so index 2 lies at -90 + 72 = -18
  // degrees. With the box this gives X = 29266 and Y = 5182.
  EXPECT_EQ(star->Points[2].X, KrRoundEven(30000 * (0.5 + 0.5 * std::cos(-18 * M_PI / 180))));
  EXPECT_EQ(star->Points[2].Y, KrRoundEven(15000 * (0.5 + 0.5 * std::sin(-18 * M_PI / 180))));
  EXPECT_EQ(ReItem(*result, "form0", TkrDrawKind::kdkEllipse)->Width, 12000);
  // Check boxes: the cross has two lines, the filled mark a square of 0.56 of the box.
  int crossLines = 0;
  for (const auto &i : result->GetPage(0)->Items())
    crossLines += (i.Source == "haken1" && i.Kind == TkrDrawKind::kdkLine) ? 1 : 0;
  EXPECT_EQ(crossLines, 2);
  int unchecked = 0;
  for (const auto &i : result->GetPage(0)->Items())
    unchecked += i.Source == "aus" ? 1 : 0;
  // Counts items of any kind: what remains is the box itself without a mark.
  EXPECT_EQ(unchecked, 1);  // first row is "Ja": the expression is false
}

TEST(RenderEngine, RenderFailsOnlyOnTheDocumentedCases)
{
  EXPECT_EQ(ErrorOfRender([] { TkrRenderEngine::Render(nullptr); }), "Kein Report zum Rendern.");
  // A missing data source is one warning, also when several texts name it.
  TkrReport r;
  TkrPage *page = r.AddPage();
  TkrBand *b = page->AddBand(TkrBandKind::bkReportTitle, 10000, QStringLiteral("b1"));
  ReText(b, "a", 0, 0, 10000, 5000, "[Fehlt.Feld]");
  ReText(b, "b", 0, 5000, 10000, 5000, "[Fehlt.Feld] [1 +]");
  // A source that fails while it is read: warned once, not read again.
  struct TBroken : TkrMemoryDataSource {
    TBroken() : TkrMemoryDataSource(QStringLiteral("Kaputt")) { AddField(QStringLiteral("X"), TkrFieldType::kftText); }
    void First() override
    {
      ++Reads;
      throw EkrDataError(QStringLiteral("Lesefehler"));
    }
    int Reads = 0;
  };
  auto broken = std::make_shared<TBroken>();
  r.RegisterDataSource(broken);
  // Two expressions use the broken source, one of them with a field it does not have; neither may
  // start a second read or add another warning about reading.
  ReText(b, "c", 20000, 0, 10000, 5000, "[Kaputt.X][Kaputt.Y]");
  // The SQL source names a connection that nobody has registered in this test, so it fails before
  // any query could run.
  r.AddSqlSource(QStringLiteral("Offen"), QStringLiteral("Lager"), QStringLiteral("select 1"));
  ReText(b, "d", 40000, 0, 10000, 5000, "[Offen.X]");
  auto result = TkrRenderEngine::Render(&r, kReNow);
  EXPECT_TRUE(result->Warnings().contains(
      QStringLiteral("Datenquelle \"Offen\": Verbindung \"Lager\" ist nicht angemeldet.")))
      << result->Warnings().join(QLatin1Char(10)).toStdString();
  EXPECT_EQ(result->Warnings().filter(QStringLiteral("Datenquelle \"Kaputt\" nicht lesbar: Lesefehler")).size(), 1)
      << result->Warnings().join(QLatin1Char(10)).toStdString();
  // The test keeps its own shared pointer to the source, which is why the counter can still be
  // read after the run.
  EXPECT_EQ(broken->Reads, 1);
  // The failures leave warnings, but the page is still produced.
  EXPECT_EQ(result->Count(), 1);
  // PreviewExpression.
  QString text;
  // The result and the error share the output text: on true it holds the value, on false the
  // message. An expression of blanks only counts as empty.
  EXPECT_FALSE(TkrRenderEngine::PreviewExpression(&r, QStringLiteral(" \t "), text));
  EXPECT_EQ(text, "Kein Ausdruck.");
  EXPECT_TRUE(TkrRenderEngine::PreviewExpression(&r, QStringLiteral("1 + 2"), text));
  EXPECT_EQ(text, "3");
  EXPECT_FALSE(TkrRenderEngine::PreviewExpression(&r, QStringLiteral("1 +"), text));
  EXPECT_FALSE(text.isEmpty());
}

// ---- run context

TEST(RenderRunContext, ParametersNamesAndAggregates)
{
  TkrReport r;
  r.SetTitle(QStringLiteral("Lauf"));
  TkrReportParameters params;
  auto param = [&](const char *AName, TkrParameterType AType) {
    TkrReportParameter p;
    p.Name = QString::fromLatin1(AName);
    p.ParamType = AType;
    params.push_back(p);
  };
  param("I", TkrParameterType::ptInteger);
  param("N", TkrParameterType::ptNumber);
  param("D", TkrParameterType::ptDate);
  param("B", TkrParameterType::ptBoolean);
  param("T", TkrParameterType::ptText);
  r.SetParameters(params);
  auto ds = std::make_shared<TkrMemoryDataSource>(QStringLiteral("Zahlen"));
  ds->AddField(QStringLiteral("I"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("F"), TkrFieldType::kftFloat)
      .AddField(QStringLiteral("D"), TkrFieldType::kftDecimal)
      .AddField(QStringLiteral("X"), TkrFieldType::kftInteger);
  // The first two rows have small values with known sums. The largest integer and the largest
  // decimal stand only in the third row, so overflow is reached by widening the range to it.
  ds->AddRow({1, 1.5, TCurrency::FromDouble(0.1), nullptr});
  ds->AddRow({2, 2, TCurrency::FromDouble(0.2), 9});
  ds->AddRow({INT64_MAX, 0.25, TCurrency::MaxValue(), nullptr});
  r.RegisterDataSource(ds);
  // Creates an engine whose context can be set by hand, without rendering a page. ctx is a
  // reference into the engine, which must therefore stay alive to the end of the test.
  auto engine = TkrRenderEngine::CreateDetached(&r, kReNow, nullptr);
  TkrRunContext &ctx = engine->Context();
  auto eval = [&](const QString &AText) { return TkrExpression(AText).Evaluate(&ctx); };

  // Each case converts a stored text by the parameter's type. Numbers that do not parse become 0,
  // as "12x" and "1,234,5" do. A date is read only in the form year-month-day and otherwise stays
  // a string. "TRUE" is true in capitals too, "ja" is not, and an empty text parameter is null.
  const struct {
    const char *Param, *Text;
    TkrValueKind Kind;
    const char *Shown;
  } cases[] = {
      {"I", "12x", TkrValueKind::vkInt, "0"},
      {"I", "-42", TkrValueKind::vkInt, "-42"},
      {"N", "1,5", TkrValueKind::vkFloat, "1,5"},
      {"N", "1,234,5", TkrValueKind::vkFloat, "0"},
      {"D", "2024-02-29", TkrValueKind::vkDate, "29.02.2024"},
      {"D", "29.02.2024", TkrValueKind::vkString, "29.02.2024"},
      {"B", "TRUE", TkrValueKind::vkBool, "Ja"},
      {"B", "ja", TkrValueKind::vkBool, "Nein"},
      {"T", "", TkrValueKind::vkNull, ""},
  };
  for (const auto &c : cases) {
    // Typed-in values are checked on entry; a stored default is not, so it carries the case.
    for (TkrReportParameter &p : params)
      p.DefaultValue = p.Name == QLatin1String(c.Param) ? QString::fromUtf8(c.Text) : QString();
    // params is a local list, so the changed defaults reach the report only through this call. The
    // loop above also empties the other parameters, so one case leaves nothing to the next.
    r.SetParameters(params);
    const TkrValue v = eval(QStringLiteral("Param.") + QString::fromLatin1(c.Param));
    EXPECT_EQ(v.Kind, c.Kind) << c.Param << " " << c.Text;
    EXPECT_EQ(v.AsText(), QString::fromUtf8(c.Shown)) << c.Param << " " << c.Text;
  }
  EXPECT_EQ(eval("Title").AsText(), "Lauf");
  EXPECT_EQ(eval("Date").AsText(), "14.12.2026");
  EXPECT_EQ(eval("Time").AsText(), "10:30");
  // The context cannot know the total yet and hands out the placeholder, which is replaced once
  // the pages are laid out.
  EXPECT_EQ(eval("TotalPages").S, KrTotalPagesPlaceholder());
  EXPECT_EQ(eval("Page").I, 1);
  // An un-iterated table stands on row 0; a row outside gives null.
  EXPECT_EQ(eval("Zahlen.I").I, 1);
  // Looks the table up in lower case, so names are matched without regard to case. Row 7 lies
  // beyond the three rows.
  ctx.SetRow(engine->Table("zahlen"), 7);
  EXPECT_TRUE(eval("Zahlen.I").IsNull());
  // Removes the row set above; otherwise the HasRow check further down would find it.
  ctx.ClearRow(engine->Table("zahlen"));

  // Aggregates over rows 0..1, then all three.
  ctx.AggTable = engine->Table("Zahlen");
  // The range counts from 0 and includes both ends, so 0 to 1 means the first two rows.
  ctx.AggFrom = 0;
  ctx.AggTo = 1;
  // The kind follows the operands: integers sum to an integer, and one float operand makes the sum
  // a float.
  EXPECT_EQ(eval("Sum(Zahlen.I)").Kind, TkrValueKind::vkInt);
  EXPECT_EQ(eval("Sum(Zahlen.I)").I, 3);
  EXPECT_EQ(eval("Sum(Zahlen.I + Zahlen.F)").Kind, TkrValueKind::vkFloat);
  EXPECT_EQ(eval("Sum(Zahlen.D)").AsText(), "0,3");
  // (1 + 2) / 2 = 1.5 comes back as a decimal. Its raw value is scaled by 10000, hence 15000.
  const TkrValue avg = eval("Avg(Zahlen.I)");
  EXPECT_EQ(avg.Kind, TkrValueKind::vkDecimal);
  EXPECT_EQ(avg.D.Raw(), 15000);
  // Without an argument Count counts the rows of the range; with one it skips nulls, and X has a
  // value only in the second row.
  EXPECT_EQ(eval("Count()").I, 2);
  EXPECT_EQ(eval("Count(Zahlen.X)").I, 1);
  EXPECT_EQ(eval("Max(Zahlen.F)").F, 2.0);
  ctx.AggTo = 2;
  // Integer sums wrap in two's complement; decimal overflow is the model's range error.
  EXPECT_EQ(eval("Sum(Zahlen.I)").I, static_cast<int64_t>(static_cast<uint64_t>(INT64_MAX) + 3));
  EXPECT_EQ(ErrorOfRender([&] { eval("Sum(Zahlen.D)"); }), QString::fromUtf8("Zahl außerhalb des zulässigen Bereichs."));
  // The current row comes back after an aggregate, also after a failing one.
  EXPECT_FALSE(ctx.HasRow(engine->Table("Zahlen")));
  // An end before the start makes the range empty: Min has nothing to return and gives null, while
  // Sum and Count give 0.
  ctx.AggTo = -1;
  EXPECT_TRUE(eval("Min(Zahlen.I)").IsNull());
  EXPECT_EQ(eval("Sum(Zahlen.I)").I, 0);
  EXPECT_EQ(eval("Count()").I, 0);
}

// ---- report script

namespace {

// Builds the smallest report the scripts need. They address the elements by name as Band1, Text1
// and Bild1, so renaming one here breaks the scripts; the case of the letters does not matter.
std::unique_ptr<TkrReport> ReScripted(const QString &AScript)
{
  auto r = std::make_unique<TkrReport>();
  r->SetTitle(QStringLiteral("Skripttest"));
  TkrPage *page = r->AddPage(QStringLiteral("seite1"));
  TkrBand *b = page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("band1"));
  ReText(b, "text1", 0, 0, 40000, 5000, "Alt");
  auto *img = b->AddObject<TkrImageObject>(QStringLiteral("bild1"));
  img->SetBounds(50000, 0, 10000, 10000);
  r->Script = AScript;
  return r;
}

// Returns the message of the error that rendering with this script raises. The tests look for
// "(kein Fehler)" in it to notice a script that ran through.
QString ReScriptError(const QString &AScript)
{
  auto r = ReScripted(AScript);
  return ErrorOfRender([&] { TkrRenderEngine::Render(r.get(), kReNow); });
}

} // namespace

TEST(RenderScript, EventRoutinesAndCheckScript)
{
  auto r = ReScripted(QStringLiteral("procedure A; begin end;\nprocedure B(S: TObject); begin end;\n"
                                     "procedure C(X, Y: Integer); begin end;\nfunction D: Integer; begin Result := 1 end;\n"
                                     "begin end."));
  // From a script that compiles, only procedures with at most one parameter are offered: C has two
  // and D is a function.
  EXPECT_EQ(TkrReportScript::EventRoutines(r.get()), (QStringList{"A", "B"}));
  // The stray bracket keeps this script from compiling, so the names are found in its text
  // instead. That finds procedures in either case of the keyword but does not judge their
  // parameters, which is why C is listed this time.
  r->Script = QStringLiteral("procedure A; begin end;\n  PROCEDURE B_2(S: TObject); begin\nprocedure C(X, Y: Integer);\n"
                             "function D: Integer;\nbegin ) end.");
  EXPECT_EQ(TkrReportScript::EventRoutines(r.get()), (QStringList{"A", "B_2", "C"}));
  r->Script = QStringLiteral("   ");
  EXPECT_TRUE(TkrReportScript::EventRoutines(r.get()).isEmpty());

  kivPascalScript::TkpsErrorInfo error;
  // Uses the report, the band and the text as objects, so the check passes only if the element
  // names are known to the compiler.
  r->Script = QStringLiteral("begin\n  Report.Title := Band1.Name + Text1.Text;\nend.");
  EXPECT_TRUE(TkrReportScript::CheckScript(r.get(), error)) << error.Message.toStdString();
  EXPECT_TRUE(error.Message.isEmpty());
  r->Script = QStringLiteral("begin\n  Report.Title := 'x';\n  Reprot.Title := 'y';\nend.");
  EXPECT_FALSE(TkrReportScript::CheckScript(r.get(), error));
  // Line and column count from 1: "Reprot" stands on the third line after two blanks.
  EXPECT_EQ(error.Line, 3);
  EXPECT_EQ(error.Col, 3);
  EXPECT_TRUE(error.IsCompileError);
}

TEST(RenderScript, ProxiesFunctionsAndErrors)
{
  // Moving a text and reading it back; RGB wraps its arguments to eight bits.
  auto r = ReScripted(QStringLiteral("begin\n  Text1.Left := 10;\n  Text1.Text := FloatToStr(Text1.Left) + ' ' + "
                                     "RGB(300, 0, -1) + ' ' + Value('Title');\nend."));
  // The report is compared as stored text before and after the run, which covers whatever the
  // storage writes, not only the text the script changes.
  const QString before = TkrReportStorage::SaveToText(r.get());
  auto result = TkrRenderEngine::Render(r.get(), kReNow);
  const TkrDrawItem *t = ReItem(*result, "text1", TkrDrawKind::kdkText);
  ASSERT_NE(t, nullptr);
  // The script counts in millimetres: 10 becomes 10000 units, to which the page margin of 15000 is
  // added.
  EXPECT_EQ(t->Left, 15000 + 10000);
  // 300 keeps its low eight bits, 300 - 256 = 44 or 2C, and -1 becomes FF; the leading FF is the
  // alpha value. Value evaluates a report expression from inside the script.
  EXPECT_EQ(t->Text, "10 #FF2C00FF Skripttest");
  // The caller's report is untouched.
  EXPECT_EQ(TkrReportStorage::SaveToText(r.get()), before);

  // Column 7 is where Band1 starts, after "begin" and a blank.
  EXPECT_EQ(ReScriptError(QStringLiteral("begin Band1.Text := 'x' end.")),
            "Berichtsskript: Skript Zeile 1, Spalte 7: band1 hat keinen Text. (Hauptprogramm (Zeile 1))");
  EXPECT_TRUE(ReScriptError(QStringLiteral("begin Text1.SetProp('gibtsnicht', '1') end."))
                  .contains("text1 hat keine Eigenschaft \"gibtsnicht\"."));
  // A script cannot make the program read a file.
  EXPECT_FALSE(ReScriptError(QStringLiteral("begin Bild1.SetProp('image', 'file:/etc/hostname') end."))
                   .contains("(kein Fehler)"));
  // The element proxies give no way to the model element itself.
  EXPECT_FALSE(ReScriptError(QStringLiteral("begin Text1.Element.Free end.")).contains("(kein Fehler)"));
  // The step limit holds per call.
  EXPECT_TRUE(ReScriptError(QStringLiteral("begin while True do ; end.")).contains("Schrittlimit von 50000000"));

  // A routine the event names that the script does not have.
  auto missing = ReScripted(QString());
  static_cast<TkrTextObject *>(missing->FindElement("text1"))->SetOnBeforePrint(QStringLiteral("Fehlt"));
  // The script itself is empty; the event name alone is enough to make the report need one.
  EXPECT_TRUE(KrReportNeedsScript(missing.get()));
  EXPECT_EQ(ErrorOfRender([&] { TkrRenderEngine::Render(missing.get(), kReNow); }),
            "text1 (Vor der Ausgabe): Die Skriptroutine \"Fehlt\" gibt es nicht.");

  // An event routine with one parameter gets the element's proxy.
  auto withEvent = ReScripted(QStringLiteral("var Zaehler: Integer;\nprocedure Vorher(S: TObject);\nbegin\n"
                                             "  Zaehler := Zaehler + 1;\n  Text1.Text := S.Name + ' ' + IntToStr(Zaehler);\nend;\n"
                                             "begin Zaehler := 40 end."));
  // The event names the routine in lower case although the script writes "Vorher".
  static_cast<TkrTextObject *>(withEvent->FindElement("text1"))->SetOnBeforePrint(QStringLiteral("vorher"));
  // Script variables can be read in text expressions. This text comes after "text1" in the band,
  // so it is evaluated once the event has run.
  ReText(static_cast<TkrBand *>(withEvent->FindElement("band1")), "zeige", 0, 10000, 40000, 5000, "[Zaehler]");
  auto ev = TkrRenderEngine::Render(withEvent.get(), kReNow);
  // The main program runs first and sets 40, then the event adds 1. A second call of the event
  // before the text is drawn would show 42.
  EXPECT_EQ(ReItem(*ev, "text1", TkrDrawKind::kdkText)->Text, "text1 41");
  EXPECT_EQ(ReItem(*ev, "zeige", TkrDrawKind::kdkText)->Text, "41");

  // After print of a band runs before the next band; the report proxy knows the page.
  auto after = ReScripted(QStringLiteral("var Stand: Integer;\nprocedure Nachher;\nbegin\n"
                                         "  Stand := Report.Page * 100 + Report.PageCount + Page();\nend;\nbegin end."));
  static_cast<TkrBand *>(after->FindElement("band1"))->OnAfterPrint = QStringLiteral("Nachher");
  // The page header is printed below the title band on page 1, so its text is evaluated after the
  // title's event has set Stand.
  TkrBand *header = after->GetPage(0)->AddBand(TkrBandKind::bkPageHeader, 10000, QStringLiteral("kopf"));
  ReText(header, "stand", 0, 0, 40000, 5000, "[Stand]");
  auto af = TkrRenderEngine::Render(after.get(), kReNow);
  // Page 1 times 100, plus a page count of 1, plus 1 from the function Page().
  EXPECT_EQ(ReItem(*af, "stand", TkrDrawKind::kdkText)->Text, "102");
  EXPECT_EQ(ReItem(*af, "stand", TkrDrawKind::kdkText)->Top, 15000 + 20000);
}

TEST(RenderScript, NamesClashWithTheReportFunctions)
{
  auto r = ReScripted(QStringLiteral("begin end."));
  // The script already knows the report under the name "report", so an element of that name cannot
  // be registered next to it.
  r->RenameElement(r->FindElement("band1"), QStringLiteral("report"));
  kivPascalScript::TkpsErrorInfo error;
  const QString clash = QStringLiteral("\"report\" ist bereits als Objekt registriert.");
  // The clash is raised as an exception by all three entry points, also by CheckScript, which
  // reports compile errors through its error record instead.
  EXPECT_EQ(ErrorOfRender([&] { TkrReportScript::CheckScript(r.get(), error); }), clash);
  EXPECT_EQ(ErrorOfRender([&] { TkrReportScript::EventRoutines(r.get()); }), clash);
  EXPECT_EQ(ErrorOfRender([&] { TkrRenderEngine::Render(r.get(), kReNow); }), clash);
  auto v = ReScripted(QStringLiteral("begin end."));
  // Value is a function and not an object, yet an element with its name is refused in the same
  // way, regardless of case.
  v->RenameElement(v->FindElement("text1"), QStringLiteral("value"));
  EXPECT_TRUE(ErrorOfRender([&] { TkrRenderEngine::Render(v.get(), kReNow); }).contains("ist bereits als"));
}
