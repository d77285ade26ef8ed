// Page layout and pagination, and the data bands (masters, groups, details, filters and
// sorting): golden dumps with the fixed measurer plus the positions and sums the layout rules
// fix, and a property test that splitting neither loses nor repeats text.
#include "RenderTestHelpers.h"

#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/render/kivReport.Rendering.Engine.h"
#include "report/render/kivReport.Rendering.RunContext.h"

#include "platform/rtl/DateUtils.h"

#include <QRandomGenerator>
#include <QSet>

#include <thread>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

const TDateTime kLtNow = 46370.4375;

// Every character 2 mm wide, every line 5 mm high, and texts split after whole lines.
class TLtSplitMeasurer : public TRtFakeMeasurer {
public:
  static int PerLine(const TkrDrawItem &AItem) { return int(std::max<TkrLength>(1, AItem.Width / 2000)); }
  bool SplitText(const TkrDrawItem &AItem, TkrLength AMaxHeight, QString &AFirst, QString &ARest) override
  {
    const int lines = int(AMaxHeight / 5000);
    const int take = lines * PerLine(AItem);
    if (lines <= 0 || take >= AItem.Text.size())
      return false;
    AFirst = AItem.Text.left(take);
    ARest = AItem.Text.mid(take);
    return true;
  }
};

struct TLtReport {
  std::unique_ptr<TkrReport> Report = std::make_unique<TkrReport>();
  TkrPage *Page = nullptr;
  TLtReport()
  {
    InitializeKivReportModel();
    Report->SetTitle(QStringLiteral("Layouttest"));
    Page = Report->AddPage(QStringLiteral("seite1"));
  }
  // A band with one text object across 60 mm and the band's height.
  TkrBand *Band(TkrBandKind AKind, double AMm, const QString &AName, const QString &AText)
  {
    TkrBand *b = Page->AddBand(AKind, KrMmToLength(AMm), AName);
    auto *t = b->AddObject<TkrTextObject>(AName + QStringLiteral("_t"));
    t->SetBounds(0, 0, 60000, KrMmToLength(AMm));
    t->Text = AText;
    return b;
  }
  std::shared_ptr<TkrMemoryDataSource> Source(const QString &AName)
  {
    auto s = std::make_shared<TkrMemoryDataSource>(AName);
    Report->RegisterDataSource(s);
    return s;
  }
  std::unique_ptr<TkrRenderedReport> Render(TkrTextMeasurer *AMeasurer = nullptr)
  {
    TRtFakeMeasurer fake;
    return TkrRenderEngine::Render(Report.get(), kLtNow, AMeasurer ? AMeasurer : &fake);
  }
};

// "page:top:text" of every text item of the report (watermarks left out).
QStringList LtTexts(const TkrRenderedReport &AReport)
{
  QStringList out;
  for (int p = 0; p < AReport.Count(); ++p)
    for (const TkrDrawItem &i : AReport.GetPage(p)->Items())
      if (i.Kind == TkrDrawKind::kdkText && i.Source != QLatin1String("#watermark"))
        out << QStringLiteral("%1:%2:%3").arg(p + 1).arg(i.Top / 1000.0).arg(i.Text);
  return out;
}

// Only the texts, in output order.
QStringList LtSequence(const TkrRenderedReport &AReport)
{
  QStringList out;
  for (int p = 0; p < AReport.Count(); ++p)
    for (const TkrDrawItem &i : AReport.GetPage(p)->Items())
      if (i.Kind == TkrDrawKind::kdkText && i.Source != QLatin1String("#watermark"))
        out << i.Text;
  return out;
}

void LtPicture(const TkrRenderedReport &AReport, const QString &AName)
{
  const double s = 1.0 / 500;
  for (int p = 0; p < std::min(AReport.Count(), 3); ++p) {
    const TkrRenderedPage *page = AReport.GetPage(p);
    RtPaint(page->Items(), s, int(page->Width() * s), int(page->Height() * s))
        .save(RtArtefactsDir() + QStringLiteral("/%1-%2.png").arg(AName).arg(p + 1));
  }
}

std::shared_ptr<TkrMemoryDataSource> LtNumbers(TLtReport &R, int ACount)
{
  auto s = R.Source(QStringLiteral("T"));
  s->AddField(QStringLiteral("n"), TkrFieldType::kftText).AddField(QStringLiteral("v"), TkrFieldType::kftInteger);
  for (int i = 1; i <= ACount; ++i)
    s->AddRow({QStringLiteral("n%1").arg(i), i});
  return s;
}

} // namespace

TEST(RenderLayout, TitleHeadersFootersCarryOverAndPageSums)
{
  TLtReport R;
  LtNumbers(R, 40);
  R.Band(TkrBandKind::bkReportTitle, 20, "titel", "Rechnungslauf");
  R.Band(TkrBandKind::bkPageHeader, 10, "kopf", "Übertrag [SUM(T.v)]");
  R.Band(TkrBandKind::bkMasterData, 10, "zeile", "[T.n] [T.v]")->DataSource = QStringLiteral("T");
  R.Band(TkrBandKind::bkPageFooter, 10, "fuss", "Seitensumme [SUM(T.v)] Seite [Page]");
  R.Band(TkrBandKind::bkReportSummary, 10, "summe", "Gesamt [SUM(T.v)]");
  auto result = R.Render();
  RtExpectGolden(QStringLiteral("layout-pages"), result->Dump());
  LtPicture(*result, QStringLiteral("layout-pages"));
  ASSERT_EQ(result->Count(), 2);
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
  const QStringList t = LtTexts(*result);
  // The title stands above the page header on page 1; 22 rows fit above the footer reserve.
  EXPECT_EQ(t[0], "1:15:Rechnungslauf");
  EXPECT_EQ(t[1], "1:35:Übertrag 0");
  EXPECT_EQ(t[2], "1:45:n1 1");
  EXPECT_EQ(t[23], "1:255:n22 22");
  EXPECT_EQ(t[24], "1:272:Seitensumme 253 Seite 1");
  EXPECT_EQ(t[25], "2:15:Übertrag 253");
  EXPECT_EQ(t[26], "2:25:n23 23");
  EXPECT_EQ(t[43], "2:195:n40 40");
  EXPECT_EQ(t[44], "2:205:Gesamt 820");
  EXPECT_EQ(t[45], "2:272:Seitensumme 567 Seite 2");
}

TEST(RenderLayout, GrowingPageFooterOverlapsTheNextOne)
{
  TLtReport R;
  R.Band(TkrBandKind::bkMasterData, 10, "daten", "x");
  auto *grow = R.Band(TkrBandKind::bkPageFooter, 5, "fuss1", QString(40, QLatin1Char('a')));
  static_cast<TkrTextObject *>(grow->GetObject(0))->CanGrow = true;  // 80 mm of text on 60 mm: 10 mm
  R.Band(TkrBandKind::bkPageFooter, 5, "fuss2", "zweiter");
  auto result = R.Render();
  const QStringList t = LtTexts(*result);
  ASSERT_EQ(t.size(), 3);
  // Reserve 10 mm: the footers start at 272 mm; the second one at the first one's design height.
  EXPECT_EQ(t[1], "1:272:" + QString(40, QLatin1Char('a')));
  EXPECT_EQ(t[2], "1:277:zweiter");
  EXPECT_EQ(result->GetPage(0)->Items()[1].Height, 10000);
}

TEST(RenderLayout, PageBreakEdgeCases)
{
  {  // StartNewPage at the top of a page makes no empty page.
    TLtReport R;
    R.Band(TkrBandKind::bkMasterData, 10, "daten", "oben")->StartNewPage = true;
    auto result = R.Render();
    EXPECT_EQ(result->Count(), 1);
    EXPECT_EQ(LtTexts(*result), QStringList{"1:15:oben"});
  }
  {  // Hidden bands print nowhere: not before the main master, not as a summary.
    TLtReport R;
    LtNumbers(R, 1);
    R.Band(TkrBandKind::bkMasterData, 10, "vorher", "vorher")->Visible = false;
    R.Band(TkrBandKind::bkMasterData, 10, "daten", "[T.n]")->DataSource = QStringLiteral("T");
    R.Band(TkrBandKind::bkReportSummary, 10, "summe", "summe")->Visible = false;
    auto result = R.Render();
    EXPECT_EQ(LtTexts(*result), QStringList{"1:15:n1"});
  }
  {  // Below the top it breaks the page.
    TLtReport R;
    R.Band(TkrBandKind::bkReportTitle, 10, "titel", "titel");
    R.Band(TkrBandKind::bkMasterData, 10, "daten", "neu")->StartNewPage = true;
    auto result = R.Render();
    EXPECT_EQ(LtTexts(*result), (QStringList{"1:15:titel", "2:15:neu"}));
  }
  {  // AllowSplit with 2 mm left: no split is tried, the band moves whole.
    TLtReport R;
    R.Band(TkrBandKind::bkReportTitle, 265, "titel", "titel");
    auto *b = R.Band(TkrBandKind::bkMasterData, 20, "daten", QString(90, QLatin1Char('b')));
    b->AllowSplit = true;
    TLtSplitMeasurer m;
    auto result = R.Render(&m);
    EXPECT_EQ(LtTexts(*result), (QStringList{"1:15:titel", "2:15:" + QString(90, QLatin1Char('b'))}));
  }
  {  // A straddling text the measurer cannot split moves whole; the first part keeps the rest.
    TLtReport R;
    R.Band(TkrBandKind::bkReportTitle, 250, "titel", "titel");
    TkrBand *b = R.Band(TkrBandKind::bkMasterData, 30, "daten", "oben");
    b->AllowSplit = true;
    b->GetObject(0)->SetBounds(0, 0, 60000, 5000);
    auto *lang = b->AddObject<TkrTextObject>(QStringLiteral("lang"));
    lang->SetBounds(0, 10000, 60000, 15000);
    lang->Text = QStringLiteral("geht nicht zu teilen");
    auto *box = b->AddObject<TkrRectObject>(QStringLiteral("kasten"));
    box->SetBounds(100000, 0, 20000, 30000);
    auto result = R.Render();
    RtExpectGolden(QStringLiteral("layout-split-whole"), result->Dump());
    EXPECT_EQ(LtTexts(*result), (QStringList{"1:15:titel", "1:265:oben", "2:15:geht nicht zu teilen"}));
    // The rectangle is cut at the 17 mm left and continued on page 2 to the rest's height.
    const auto &p2 = result->GetPage(1)->Items();
    const auto it = std::find_if(p2.begin(), p2.end(), [](const TkrDrawItem &i) { return i.Source == "kasten"; });
    ASSERT_NE(it, p2.end());
    EXPECT_EQ(it->Height, 15000);  // the whole moved text (15 mm) is above the 13 mm left over
  }
  {  // A band taller than an empty page that cannot be split sits at the top and runs over.
    TLtReport R;
    R.Band(TkrBandKind::bkReportTitle, 10, "titel", "titel");
    R.Band(TkrBandKind::bkMasterData, 400, "riese", "riese")->AllowSplit = true;
    R.Band(TkrBandKind::bkReportSummary, 10, "ende", "ende");
    auto result = R.Render();
    EXPECT_EQ(LtTexts(*result), (QStringList{"1:15:titel", "2:15:riese", "3:15:ende"}));
  }
}

TEST(RenderLayout, ColumnsAndClosingAColumnRow)
{
  TLtReport R;
  R.Page->SetMargins(10000, 15000, 10000, 15000);  // 190 mm content width
  LtNumbers(R, 4);
  auto s2 = R.Source(QStringLiteral("U"));
  s2->AddField(QStringLiteral("n"), TkrFieldType::kftText);
  s2->AddRow({"u1"});
  TkrBand *b = R.Band(TkrBandKind::bkMasterData, 10, "spalten", "[T.n]");
  b->DataSource = QStringLiteral("T");
  b->Columns = 3;
  b->ColumnGap = 5000;
  b->GetObject(0)->SetBounds(0, 0, 50000, 10000);
  TkrBand *b2 = R.Band(TkrBandKind::bkMasterData, 8, "zweite", "[U.n]");
  b2->DataSource = QStringLiteral("U");
  b2->Columns = 2;
  R.Band(TkrBandKind::bkReportSummary, 5, "ende", "ende");
  auto result = R.Render();
  RtExpectGolden(QStringLiteral("layout-columns"), result->Dump());
  LtPicture(*result, QStringLiteral("layout-columns"));
  std::vector<std::pair<TkrLength, TkrLength>> at;
  for (const TkrDrawItem &i : result->GetPage(0)->Items())
    at.emplace_back(i.Left, i.Top);
  // 190 mm less two 5 mm gaps in three: 60 mm columns.
  ASSERT_EQ(at.size(), 6u);
  EXPECT_EQ(at[0], std::make_pair(TkrLength(10000), TkrLength(15000)));
  EXPECT_EQ(at[1], std::make_pair(TkrLength(75000), TkrLength(15000)));
  EXPECT_EQ(at[2], std::make_pair(TkrLength(140000), TkrLength(15000)));
  EXPECT_EQ(at[3], std::make_pair(TkrLength(10000), TkrLength(25000)));
  // The second band starts a new row below the first band's last (incomplete) row, and its
  // own incomplete row is closed before the summary.
  EXPECT_EQ(at[4], std::make_pair(TkrLength(10000), TkrLength(35000)));
  EXPECT_EQ(at[5], std::make_pair(TkrLength(10000), TkrLength(43000)));
}

TEST(RenderLayout, WatermarkBehindOrInFront)
{
  for (bool front : {false, true}) {
    TLtReport R;
    LtNumbers(R, 30);
    R.Band(TkrBandKind::bkMasterData, 10, "zeile", "[T.n]")->DataSource = QStringLiteral("T");
    R.Band(TkrBandKind::bkPageFooter, 10, "fuss", "Seite [Page]");
    R.Page->WatermarkText = QStringLiteral("ENTWURF [Page]");
    R.Page->WatermarkImage = QByteArray("\x89PNG-fake", 9);
    R.Page->WatermarkFront = front;
    auto result = R.Render();
    ASSERT_EQ(result->Count(), 2);
    for (int p = 0; p < 2; ++p) {
      const auto &items = result->GetPage(p)->Items();
      ASSERT_GE(items.size(), 3u);
      const size_t img = front ? items.size() - 2 : 0;
      EXPECT_EQ(items[img].Kind, TkrDrawKind::kdkImage);
      EXPECT_EQ(items[img].Source, "#watermark");
      EXPECT_EQ(items[img].Left, 15000);
      EXPECT_EQ(items[img].Height, 267000);
      EXPECT_FLOAT_EQ(items[img].Transparency, 0.75f);
      EXPECT_EQ(items[img + 1].Kind, TkrDrawKind::kdkText);
      EXPECT_EQ(items[img + 1].Text, QStringLiteral("ENTWURF %1").arg(p + 1));
      EXPECT_EQ(items[img + 1].Width, 210000);
      EXPECT_FLOAT_EQ(items[img + 1].Rotation, 45.0f);
    }
    if (front)
      RtExpectGolden(QStringLiteral("layout-watermark-front"), result->GetPage(1)->Dump());
  }
}

// ---- data bands

namespace {

void LtGroupData(TLtReport &R)
{
  auto s = R.Source(QStringLiteral("T"));
  s->AddField(QStringLiteral("a"), TkrFieldType::kftText)
      .AddField(QStringLiteral("b"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("v"), TkrFieldType::kftInteger);
  s->AddRow({"A", 1, 1});
  s->AddRow({"A", 1, 2});
  s->AddRow({"A", 2, 4});
  s->AddRow({"B", 2, 8});
}

} // namespace

TEST(RenderDataBands, GroupLevelsAndTotalFooters)
{
  TLtReport R;
  LtGroupData(R);
  R.Band(TkrBandKind::bkGroupHeader, 5, "gk1", "H1 [T.a]")->Condition = QStringLiteral("T.a");
  R.Band(TkrBandKind::bkGroupHeader, 5, "gk2", "H2 [T.b]")->Condition = QStringLiteral("T.b");
  R.Band(TkrBandKind::bkMasterData, 5, "m", "M[Line] [T.v]")->DataSource = QStringLiteral("T");
  R.Band(TkrBandKind::bkGroupFooter, 5, "gf2", "F2 [SUM(T.v)]");
  R.Band(TkrBandKind::bkGroupFooter, 5, "gf1", "F1 [SUM(T.v)]");
  R.Band(TkrBandKind::bkGroupFooter, 5, "gft", "Total [SUM(T.v)] [COUNT()]");
  auto result = R.Render();
  RtExpectGolden(QStringLiteral("databands-groups"), result->Dump());
  EXPECT_EQ(LtSequence(*result), (QStringList{"H1 A", "H2 1", "M1 1", "M2 2", "F2 3", "H2 2", "M3 4", "F2 4", "F1 7",
                                              "H1 B", "H2 2", "M4 8", "F2 8", "F1 8", "Total 15 4"}));
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
}

TEST(RenderDataBands, EmptyMasterStillPrintsTheSummary)
{
  TLtReport R;
  auto s = R.Source(QStringLiteral("T"));
  s->AddField(QStringLiteral("a"), TkrFieldType::kftText).AddField(QStringLiteral("v"), TkrFieldType::kftInteger);
  R.Band(TkrBandKind::bkGroupHeader, 5, "gk", "H [T.a]")->Condition = QStringLiteral("T.a");
  R.Band(TkrBandKind::bkMasterData, 5, "m", "M")->DataSource = QStringLiteral("T");
  R.Band(TkrBandKind::bkGroupFooter, 5, "gf", "F");
  R.Band(TkrBandKind::bkReportSummary, 5, "s", "Summe [SUM(T.v)] [COUNT()]");
  auto result = R.Render();
  EXPECT_EQ(LtSequence(*result), QStringList{"Summe 0 0"});
}

TEST(RenderDataBands, DetailsLinksHeadersAndOrphans)
{
  TLtReport R;
  auto o = R.Source(QStringLiteral("O"));
  o->AddField(QStringLiteral("id"), TkrFieldType::kftInteger);
  o->AddRow({1});
  o->AddRow({2});
  o->AddRow({3});
  auto p = R.Source(QStringLiteral("P"));
  p->AddField(QStringLiteral("o"), TkrFieldType::kftInteger).AddField(QStringLiteral("x"), TkrFieldType::kftText);
  p->AddRow({1, "a"});
  p->AddRow({3, "b"});
  p->AddRow({1, "c"});
  auto q = R.Source(QStringLiteral("Q"));
  q->AddField(QStringLiteral("x"), TkrFieldType::kftText);
  q->AddRow({"q1"});
  q->AddRow({"q2"});
  R.Band(TkrBandKind::bkMasterData, 5, "auftrag", "A[O.id]")->DataSource = QStringLiteral("O");
  R.Band(TkrBandKind::bkMasterData, 5, "andere", "Q[Q.x]")->DataSource = QStringLiteral("Q");
  R.Band(TkrBandKind::bkDetailHeader, 5, "dk", "DK[COUNT()]")->ParentBand = QStringLiteral("posten");
  TkrBand *d = R.Band(TkrBandKind::bkDetailData, 5, "posten", "P[Line] [P.x]");
  d->DataSource = QStringLiteral("P");
  d->ParentBand = QStringLiteral("AUFTRAG");
  d->Filter = QStringLiteral("P.o = O.id");
  d->Sort = QStringLiteral("P.x desc");
  R.Band(TkrBandKind::bkDetailData, 5, "waise", "W");  // no parent: under the main master only
  R.Band(TkrBandKind::bkDetailFooter, 5, "df", "DF[SUM(P.o)]")->ParentBand = QStringLiteral("posten");
  auto result = R.Render();
  RtExpectGolden(QStringLiteral("databands-details"), result->Dump());
  EXPECT_EQ(LtSequence(*result), (QStringList{"A1", "DK2", "P1 c", "P2 a", "DF2", "W", "A2", "W", "A3", "DK1", "P1 b",
                                              "DF3", "W", "Qq1", "Qq2"}));
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
}

TEST(RenderDataBands, SortFilterAndTheViewSeenByOtherBands)
{
  TLtReport R;
  auto s = R.Source(QStringLiteral("T"));
  s->AddField(QStringLiteral("a"), TkrFieldType::kftText)
      .AddField(QStringLiteral("b"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("r"), TkrFieldType::kftInteger);
  s->AddRow({"A", 2, 0});
  s->AddRow({"B", 1, 1});
  s->AddRow({"A", 1, 2});
  s->AddRow({"B", 1, 3});
  s->AddRow({"A", 2, 4});
  s->AddRow({"C", 9, 5});
  R.Band(TkrBandKind::bkPageHeader, 5, "kopf", "erste [T.r]");
  TkrBand *m = R.Band(TkrBandKind::bkMasterData, 5, "m", "[T.a][T.b] r[T.r]");
  m->DataSource = QStringLiteral("T");
  m->Filter = QStringLiteral("T.a <> 'C'");
  m->Sort = QStringLiteral(" T.a DESC ; ; T.b asc ");
  R.Band(TkrBandKind::bkReportSummary, 5, "s", "n=[COUNT()] letzte [T.r]");
  auto result = R.Render();
  // The page header reads the filtered and sorted view; rows equal in both keys keep their order.
  EXPECT_EQ(LtSequence(*result),
            (QStringList{"erste 1", "B1 r1", "B1 r3", "A1 r2", "A2 r0", "A2 r4", "n=5 letzte 4"}));
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
}

// Field names are looked up once and remembered, yet always read the table in force: the sorted
// view of the first band stands in for the table for the rest of the page, the filtered view of
// the second (made from it) only while its band prints, so the third band reads the sorted view.
TEST(RenderDataBands, FieldNamesFollowTheTableInForceAcrossBands)
{
  TLtReport R;
  auto s = R.Source(QStringLiteral("T"));
  s->AddField(QStringLiteral("r"), TkrFieldType::kftInteger).AddField(QStringLiteral("k"), TkrFieldType::kftText);
  s->AddRow({0, "z"});
  s->AddRow({1, "x"});
  s->AddRow({2, "y"});
  TkrBand *sortiert = R.Band(TkrBandKind::bkMasterData, 5, "sortiert", "s[T.r][T.k]");
  sortiert->DataSource = QStringLiteral("T");
  sortiert->Sort = QStringLiteral("T.k");
  TkrBand *gefiltert = R.Band(TkrBandKind::bkMasterData, 5, "gefiltert", "f[T.r][t.K]");
  gefiltert->DataSource = QStringLiteral("T");
  gefiltert->Filter = QStringLiteral("T.r <> 1");
  R.Band(TkrBandKind::bkMasterData, 5, "roh", "u[T.r][T.k]")->DataSource = QStringLiteral("t");
  auto result = R.Render();
  EXPECT_EQ(LtSequence(*result), (QStringList{"s1x", "s2y", "s0z", "f2y", "f0z", "u1x", "u2y", "u0z"}));
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
}

TEST(RenderDataBands, BrokenContentBecomesWarnings)
{
  TLtReport R;
  LtGroupData(R);
  R.Band(TkrBandKind::bkGroupHeader, 5, "gk", "H")->Condition = QStringLiteral("T.a +");
  R.Band(TkrBandKind::bkMasterData, 5, "fehlt", "X")->DataSource = QStringLiteral("Gibtsnicht");
  TkrBand *m = R.Band(TkrBandKind::bkMasterData, 5, "m", "M[T.v]");
  m->DataSource = QStringLiteral("T");
  m->Filter = QStringLiteral("T.v / (T.v - 2) > 0");
  TkrBand *d = R.Band(TkrBandKind::bkDetailData, 5, "d", "D");
  d->DataSource = QStringLiteral("T");
  d->ParentBand = QStringLiteral("m");
  d->Filter = QStringLiteral("T.v = (");
  auto result = R.Render();
  EXPECT_EQ(LtSequence(*result), (QStringList{"X", "H", "M4", "M8"}));
  RtExpectGolden(QStringLiteral("databands-warnings"), result->Warnings().join(QStringLiteral("\r\n")));
  EXPECT_EQ(result->Warnings().size(), 4) << result->Warnings().join('\n').toStdString();
}

TEST(RenderDataBands, KeepTogetherGroups)
{
  {  // A group taller than an empty page starts where it is.
    TLtReport R;
    LtNumbers(R, 30);
    R.Band(TkrBandKind::bkReportTitle, 20, "titel", "titel");
    TkrBand *h = R.Band(TkrBandKind::bkGroupHeader, 10, "gk", "gruppe");
    h->Condition = QStringLiteral("1");
    h->KeepTogether = true;
    R.Band(TkrBandKind::bkMasterData, 10, "m", "[T.n]")->DataSource = QStringLiteral("T");
    auto result = R.Render();
    const QStringList t = LtTexts(*result);
    EXPECT_EQ(t[1], "1:35:gruppe");
  }
  {  // A group that fits an empty page but not the rest of this one moves to the next page.
    TLtReport R;
    LtNumbers(R, 5);
    R.Band(TkrBandKind::bkReportTitle, 230, "titel", "titel");
    TkrBand *h = R.Band(TkrBandKind::bkGroupHeader, 10, "gk", "gruppe");
    h->Condition = QStringLiteral("1");
    h->KeepTogether = true;
    R.Band(TkrBandKind::bkMasterData, 10, "m", "[T.n]")->DataSource = QStringLiteral("T");
    auto result = R.Render();
    EXPECT_EQ(LtTexts(*result)[1], "2:15:gruppe");
  }
}

// Random texts and band heights: whatever the splits, the texts of all pages joined are the
// input texts, and every item stays inside the usable part of its page.
TEST(RenderLayout, SplittingNeitherLosesNorRepeatsText)
{
  QRandomGenerator rng(59);
  for (int round = 0; round < 25; ++round) {
    TLtReport R;
    auto s = R.Source(QStringLiteral("T"));
    s->AddField(QStringLiteral("text"), TkrFieldType::kftText);
    QString expected;
    const int rows = 1 + int(rng.bounded(12));
    for (int i = 0; i < rows; ++i) {
      QString text;
      const int len = 1 + int(rng.bounded(1500));
      for (int c = 0; c < len; ++c)
        text += QChar(QLatin1Char(char('a' + rng.bounded(26))));
      s->AddRow({text});
      expected += text;
    }
    R.Band(TkrBandKind::bkReportTitle, double(rng.bounded(200)) + 1, "titel", "T");
    TkrBand *b = R.Band(TkrBandKind::bkMasterData, double(5 + rng.bounded(40)), "m", "[T.text]");
    b->DataSource = QStringLiteral("T");
    b->AllowSplit = true;
    auto *t = static_cast<TkrTextObject *>(b->GetObject(0));
    t->CanGrow = true;
    t->SetBounds(0, KrMmToLength(double(rng.bounded(6))), 60000, 5000);
    TLtSplitMeasurer m;
    auto result = R.Render(&m);
    QString joined;
    for (int p = 0; p < result->Count(); ++p)
      for (const TkrDrawItem &i : result->GetPage(p)->Items()) {
        EXPECT_GE(i.Top, 15000) << round;
        EXPECT_LE(i.Top + i.Height, 282000) << round << " page " << p + 1;
        if (i.Source == QLatin1String("m_t"))
          joined += i.Text;
      }
    EXPECT_EQ(joined, expected) << round;
    EXPECT_TRUE(result->Warnings().isEmpty()) << round;
  }
}

// The page header's carry-over extends the last page's accumulators; every page's figures
// equal a fresh computation over rows 0 to the last row printed before it.
TEST(RenderLayout, CarryOverEqualsANaiveRecomputation)
{
  TLtReport R;
  auto s = R.Source(QStringLiteral("T"));
  s->AddField(QStringLiteral("k"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("i"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("f"), TkrFieldType::kftFloat)
      .AddField(QStringLiteral("d"), TkrFieldType::kftDecimal);
  QRandomGenerator rng(200);
  for (int k = 0; k < 2600; ++k) {
    if (k % 97 == 5)
      s->AddRow({k, nullptr, nullptr, nullptr});
    else
      s->AddRow({k, int(rng.bounded(2000)) - 1000, rng.generateDouble() * 1e3 - 333.3,
                 TCurrency::FromRaw(qint64(rng.bounded(10000000)) - 3000000)});
  }
  const QString fields = QStringLiteral(
      "SUM(T.i)|SUM(T.f)|SUM(T.d)|AVG(T.f)|AVG(T.d)|MIN(T.d)|MAX(T.i)|COUNT(T.i)|COUNT()|SUM(T.i * 2 + T.d)");
  QString header;
  for (const QString &f : fields.split('|'))
    header += QLatin1Char('[') + f + QStringLiteral("];");
  TkrBand *h = R.Band(TkrBandKind::bkPageHeader, 5, "kopf", header);
  h->GetObject(0)->SetWidth(190000);
  R.Band(TkrBandKind::bkMasterData, 20, "m", "[T.k]")->DataSource = QStringLiteral("T");
  TkrRunContext::AggregatedRows() = 0;
  auto result = R.Render();
  ASSERT_GE(result->Count(), 200);
  // Linear: each of the ten aggregates reads every row about once, not once per page.
  EXPECT_LE(TkrRunContext::AggregatedRows(), 10 * 2600 * 2);
  TkrRunContext::AggregatedRows() = 0;

  TRtFakeMeasurer m;
  auto naive = TkrRenderEngine::CreateDetached(R.Report.get(), kLtNow, &m);
  TkrDataTable *table = naive->Table(QStringLiteral("T"));
  ASSERT_NE(table, nullptr);
  int lastRow = -1;
  for (int p = 0; p < result->Count(); ++p) {
    const auto &items = result->GetPage(p)->Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].Source, "kopf_t");
    naive->Context().AggTable = table;
    naive->Context().AggFrom = 0;
    naive->Context().AggTo = lastRow;
    QString expected;
    for (const QString &f : fields.split('|')) {
      TkrExpression expr(f);
      expected += KrFormatValue(expr.Evaluate(&naive->Context()), QString()) + QLatin1Char(';');
    }
    ASSERT_EQ(items[0].Text, expected) << "page " << p + 1;
    for (const TkrDrawItem &i : items)
      if (i.Source == QLatin1String("m_t"))
        lastRow = i.Text.toInt();
  }
  EXPECT_EQ(lastRow, 2599);
}

// The carry-over lines of a document: empty on the first page's top and the last page's bottom,
// and the bottom of a page equal to the top of the next and to the sum of every row before it.
// Outside a page header or footer the carry-over functions are an error.
TEST(RenderLayout, CarryOverAtTheBottomOfAPageAndTheTopOfTheNext)
{
  TLtReport R;
  LtNumbers(R, 50);
  const QString carry = QStringLiteral("[IIF(HASCARRY(), 'Übertrag ' + CARRYSUM(T.v), '')]");
  R.Band(TkrBandKind::bkPageHeader, 10, "kopf", carry);
  R.Band(TkrBandKind::bkMasterData, 10, "zeile", "[T.v]")->DataSource = QStringLiteral("T");
  R.Band(TkrBandKind::bkPageFooter, 10, "fuss", carry);
  R.Band(TkrBandKind::bkReportSummary, 10, "summe", "[CARRYSUM(T.v)]");
  auto result = R.Render();
  ASSERT_EQ(result->Count(), 3);
  ASSERT_EQ(result->Warnings().size(), 1);
  EXPECT_TRUE(result->Warnings()[0].contains(QStringLiteral("CARRYSUM"))) << result->Warnings()[0].toStdString();
  int sum = 0;
  QStringList oben, unten;
  for (int p = 0; p < result->Count(); ++p)
    for (const TkrDrawItem &i : result->GetPage(p)->Items()) {
      if (i.Source == QLatin1String("kopf_t"))
        oben << i.Text;
      else if (i.Source == QLatin1String("fuss_t")) {
        unten << i.Text;
        if (p + 1 < result->Count())
          EXPECT_EQ(i.Text, QStringLiteral("Übertrag %1").arg(sum)) << "page " << p + 1;
      } else if (i.Source == QLatin1String("zeile_t"))
        sum += i.Text.toInt();
    }
  ASSERT_EQ(oben.size(), 3);
  ASSERT_EQ(unten.size(), 3);
  EXPECT_EQ(oben[0], QString());
  EXPECT_EQ(oben[1], unten[0]);
  EXPECT_EQ(oben[2], unten[1]);
  EXPECT_NE(unten[0], QString());
  EXPECT_NE(unten[0], unten[1]);
  EXPECT_EQ(unten[2], QString());
  EXPECT_EQ(sum, 50 * 51 / 2);
}

// Every rendering writes numbers and dates in the settings its report carries; renderings in
// two languages at once on two threads each keep their own, and a report without settings
// keeps the default.
TEST(RenderLayout, NumberFormatPerRenderingAcrossThreads)
{
  auto Bericht = [](const QString &ASprache) {
    auto R = std::make_unique<TLtReport>();
    auto s = R->Source(QStringLiteral("T"));
    s->AddField(QStringLiteral("v"), TkrFieldType::kftDecimal).AddField(QStringLiteral("d"), TkrFieldType::kftDate);
    for (int i = 0; i < 300; ++i)  // 1234.5678 on 15 December 2026
      s->AddValues({TkrValue::FromDecimal(TCurrency::FromRaw(qint64(12345678))), TkrValue::FromDate(EncodeDate(2026, 12, 15))});
    TkrBand *b = R->Band(TkrBandKind::bkMasterData, 10, "zeile", "[T.v] [FORMATDATE(T.d, 'ddddd')]");
    b->DataSource = QStringLiteral("T");
    static_cast<TkrTextObject *>(b->GetObject(0))->DisplayFormat = QStringLiteral("#,##0.00");
    if (!ASprache.isEmpty())
      R->Report->FormatSettings = std::make_shared<const TFormatSettings>(KrFormatSettingsForLanguage(ASprache));
    return R;
  };
  auto Texte = [](TLtReport &R) {
    QSet<QString> out;
    for (const QString &t : LtSequence(*R.Render()))
      out.insert(t);
    return out;
  };
  auto de = Bericht(QString()), en = Bericht(QStringLiteral("en")), fr = Bericht(QStringLiteral("fr"));
  QSet<QString> ausDe, ausEn;
  for (int runde = 0; runde < 5; ++runde) {
    std::thread t([&] { ausEn = Texte(*en); });
    ausDe = Texte(*de);
    t.join();
    EXPECT_EQ(ausDe, QSet<QString>{QStringLiteral("1.234,57 15.12.2026")}) << runde;
    EXPECT_EQ(ausEn, QSet<QString>{QStringLiteral("1,234.57 12/15/2026")}) << runde;
  }
  EXPECT_EQ(Texte(*fr), QSet<QString>{QString::fromUtf8("1\u00a0234,57 15/12/2026")});
  // Nothing stays behind on the thread once a rendering ends.
  EXPECT_EQ(KrFormatSettingsRef().DecimalSeparator, QLatin1Char(','));
  EXPECT_EQ(KrFormatSettingsForLanguage(QStringLiteral("de")).ThousandSeparator, QLatin1Char('.'));
}

// A run stops at its page limit with a clear error instead of growing without end; the limit
// itself is reachable, and the default holds a report whose rows each start a page.
TEST(RenderLayout, PageLimitEndsTheRun)
{
  TLtReport R;
  LtNumbers(R, 40);
  TkrBand *zeile = R.Band(TkrBandKind::bkMasterData, 10, "zeile", "[T.n]");
  zeile->DataSource = QStringLiteral("T");
  zeile->StartNewPage = true;
  TRtFakeMeasurer fake;
  TkrRenderLimits genau;
  genau.MaxPages = 40;
  EXPECT_EQ(TkrRenderEngine::Render(R.Report.get(), kLtNow, &fake, genau)->Count(), 40);
  EXPECT_EQ(R.Render()->Count(), 40);
  TkrRenderLimits knapp;
  knapp.MaxPages = 39;
  try {
    TkrRenderEngine::Render(R.Report.get(), kLtNow, &fake, knapp);
    ADD_FAILURE() << "40 pages rendered under a limit of 39";
  } catch (const EkrRenderLimit &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Der Bericht hätte mehr als 39 Seiten; die Ausgabe wurde abgebrochen."));
  }
  // The total-page passes render the report again: the limit holds in each of them.
  R.Band(TkrBandKind::bkPageFooter, 10, "fuss", "von [TotalPages]");
  EXPECT_THROW(TkrRenderEngine::Render(R.Report.get(), kLtNow, &fake, knapp), EkrRenderLimit);
  EXPECT_EQ(TkrRenderEngine::Render(R.Report.get(), kLtNow, &fake, genau)->Count(), 40);
}
