// Table width solving: the hint fast path, the metrics of the worked tables, full-width content
// rows of the grid model, and invariants of the metrics over generated constraints.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>

#include "html/text/kivHtml.TableConstraints.h"
#include "html/text/kivHtml.TableRowHeights.h"
#include "html/text/kivHtml.TableWidthMetrics.h"

using namespace kivHtml;

namespace {

THtmlTableColumnConstraint MetricsColumn(float Min, float Max) {
  THtmlTableColumnConstraint C;
  C.MinWidth = Min;
  C.MaxContentWidth = Max;
  C.LayoutMinWidthFloor = 24.0f;
  return C;
}

// Answers fixed constraints and records the available widths it was asked for.
struct TFakeConstraints {
  THtmlTableColumnConstraints Columns;
  std::vector<float> Asked;
  std::vector<qsizetype> HintCounts;
  THtmlTableConstraintBuilder Builder() {
    return [this](const THtmlLayoutBlock &ATable, float AAvailable, THtmlTableColumnConstraints &AConstraints) {
      Asked.push_back(AAvailable);
      HintCounts.push_back(ATable.TableColumnHints.size());
      AConstraints = Columns;
    };
  }
};

THtmlLayoutBlock TableRow(int Columns, std::initializer_list<std::pair<int, QString>> Cells) {
  THtmlLayoutBlock B;
  B.Kind = THtmlLayoutBlockKind::mlbTableRow;
  B.TableColumnCount = Columns;
  for (const auto &[Span, Text] : Cells) {
    THtmlLayoutCell C;
    C.ColumnIndex = B.CellItems.isEmpty() ? 0 : B.CellItems.last().ColumnIndex + B.CellItems.last().ColSpan;
    C.ColSpan = Span;
    C.RowSpan = 1;
    B.CellItems.push_back(C);
    B.Cells.push_back(Text);
  }
  return B;
}

} // namespace

TEST(TableWidthMetrics, HintsWithinToleranceAreTakenAsTheyAre) {
  const THtmlTableModel Model;
  TFakeConstraints Fake;
  for (float Hint : {200.0f, 300.0f, 100.0f}) Fake.Columns.push_back(MetricsColumn(50, Hint));
  THtmlTableWidths W;
  // 604 wide with spacing 2: content 600, the hints sum to 600.
  SolveTableLayoutWidths(Fake.Builder(), Model, 3, W, false, false, 2, {200, 300, 100}, 604);
  EXPECT_EQ(W, (THtmlTableWidths{200, 300, 100}));
  EXPECT_TRUE(Fake.Asked.empty());
  // Within the tolerance the hints are scaled to the content: 610 wide gives content 606.
  ASSERT_TRUE(TryTableHintColumnWidths(3, {200, 300, 100}, 2, 610, W));
  EXPECT_NEAR(W[0] + W[1] + W[2], 606, 1e-3);
  // 700 wide: content 696 lies 96 from the hints, above the tolerance of 27.84; the widths come
  // from the constraints at the column space 696, the excess going to the auto columns.
  EXPECT_FALSE(TryTableHintColumnWidths(3, {200, 300, 100}, 2, 700, W));
  SolveTableLayoutWidths(Fake.Builder(), Model, 3, W, false, false, 2, {200, 300, 100}, 700);
  ASSERT_EQ(W.size(), 3);
  EXPECT_NEAR(W[0], 232, 0.01);
  EXPECT_NEAR(W[1], 348, 0.01);
  EXPECT_NEAR(W[2], 116, 0.01);
  EXPECT_EQ(Fake.Asked, (std::vector<float>{700, 696}));
  // A hint of 0 or too few hints never take the fast path.
  EXPECT_FALSE(TryTableHintColumnWidths(3, {200, 0, 400}, 2, 604, W));
  EXPECT_FALSE(TryTableHintColumnWidths(3, {300, 300}, 2, 604, W));
  // The second build sees the hints padded to the column count.
  Fake.HintCounts.clear();
  SolveTableLayoutWidths(Fake.Builder(), Model, 3, W, false, false, 2, {200}, 700);
  ASSERT_EQ(Fake.HintCounts.size(), 2u);
  EXPECT_EQ(Fake.HintCounts[1], 3);
}

TEST(TableWidthMetrics, WorkedTables) {
  struct Case {
    const char *Name;
    THtmlTableColumnConstraints Columns;
    THtmlLayoutBlock Table;
    float Available;
    float WantUsed, WantMin;
  };
  THtmlTableColumnConstraint Half = MetricsColumn(30, 60);
  Half.PercentWidth = 48;  // 96 percent in all: nearly full
  Half.Seeded = true;
  THtmlLayoutBlock Presentation;
  Presentation.TableIsPresentation = true;
  THtmlLayoutBlock Px500;
  Px500.WidthPx = 500;
  THtmlLayoutBlock Plain;
  THtmlLayoutBlock Capped;
  Capped.MaxWidthPx = 250;
  const std::vector<Case> Cases = {
      {"presentation nearly full", {Half, Half}, Presentation, 600, 600, 60},
      {"ordinary table at 96 percent", {Half, Half}, Plain, 600, 576, 60},
      {"500 px in 800", {MetricsColumn(30, 60), MetricsColumn(30, 60)}, Px500, 800, 500, 60},
      {"narrower than its minimums", {MetricsColumn(300, 300), MetricsColumn(300, 300)}, Plain, 400, 600, 600},
      {"auto content", {MetricsColumn(30, 100), MetricsColumn(30, 200)}, Plain, 800, 300, 60},
      {"max width", {MetricsColumn(30, 100), MetricsColumn(30, 200)}, Capped, 800, 250, 60},
  };
  for (const auto &K : Cases) {
    SCOPED_TRACE(K.Name);
    THtmlTableWidthMetrics M;
    SolveTableWidthMetrics(K.Columns, K.Table, false, K.Available, M);
    EXPECT_NEAR(M.UsedWidth, K.WantUsed, 0.01);
    EXPECT_NEAR(M.MinWidth, K.WantMin, 0.01);
    EXPECT_GE(M.ColumnSpace, 80.0f);
  }
  // Spacing counts between the columns: 3 columns of 100 with spacing 5.
  THtmlLayoutBlock Spaced;
  Spaced.TableCellSpacing = 5;
  THtmlTableWidthMetrics M;
  SolveTableWidthMetrics({MetricsColumn(100, 100), MetricsColumn(100, 100), MetricsColumn(100, 100)}, Spaced, false,
                         1000, M);
  EXPECT_FLOAT_EQ(M.GridMinWidth, 310);
  EXPECT_FLOAT_EQ(M.MaxContentWidth, 310);
  EXPECT_FLOAT_EQ(M.UsedWidth, 310);
  EXPECT_FLOAT_EQ(M.ColumnSpace, 300);
  EXPECT_FLOAT_EQ(SumWidthsWithSpacing({10, -4, 20}, 3), 36);
  EXPECT_FLOAT_EQ(SumWidthsWithSpacing({10}, 3), 10);
}

TEST(TableWidthMetrics, FullWidthContentRows) {
  struct Case {
    const char *Name;
    THtmlLayoutBlocks Rows;
    bool Want;
  };
  const std::vector<Case> Cases = {
      {"banner over two text cells", {TableRow(2, {{2, "Banner"}}), TableRow(2, {{1, "a"}, {1, "b"}})}, true},
      {"banner and one text row", {TableRow(2, {{2, "Banner"}}), TableRow(2, {{1, "a"}, {1, ""}})}, true},
      {"blank banner", {TableRow(2, {{2, " "}}), TableRow(2, {{1, "a"}, {1, "b"}})}, false},
      {"banner and an empty full row", {TableRow(2, {{2, "Banner"}}), TableRow(2, {{2, ""}})}, false},
      {"two banners", {TableRow(2, {{2, "Banner"}}), TableRow(2, {{2, "Fuss"}})}, true},
      {"one row", {TableRow(2, {{1, "a"}, {1, "b"}})}, false},
      {"no banner", {TableRow(2, {{1, "a"}, {1, "b"}}), TableRow(2, {{1, "c"}, {1, "d"}})}, false},
  };
  for (const auto &K : Cases) {
    THtmlTableModel Model;
    BuildHtmlTableModel(K.Rows, Model);
    EXPECT_EQ(TableHasFullWidthContentRows(Model), K.Want) << K.Name;
  }
}

// Generated constraints and tables: every metric finite and at least 0, the used width at least
// the minimum, the column space at least 80.
TEST(TableWidthMetrics, GeneratedTablesKeepTheInvariants) {
  std::mt19937 Rng(127);
  std::uniform_real_distribution<float> Px(-20.0f, 500.0f), Pct(-10.0f, 120.0f), U(0.0f, 1.0f);
  for (int Round = 0; Round < 2000; ++Round) {
    THtmlTableColumnConstraints C;
    const int N = 1 + int(Rng() % 10);
    for (int I = 0; I < N; ++I) {
      auto K = MetricsColumn(Px(Rng), Px(Rng));
      K.Seeded = U(Rng) < 0.5f;
      if (U(Rng) < 0.3f) K.PercentWidth = Pct(Rng);
      if (U(Rng) < 0.3f) K.SpecifiedWidth = Px(Rng);
      if (U(Rng) < 0.1f) {
        K.HasFixedWidth = true;
        K.FixedWidth = Px(Rng);
      }
      C.push_back(K);
    }
    THtmlLayoutBlock T;
    T.TableIsPresentation = U(Rng) < 0.5f;
    T.TableLayoutFixed = U(Rng) < 0.3f;
    T.TableCellSpacing = U(Rng) < 0.1f ? -2.0f : U(Rng) * 8.0f;
    if (U(Rng) < 0.2f) T.WidthPx = Px(Rng);
    if (U(Rng) < 0.2f) T.WidthPercent = Pct(Rng);
    if (U(Rng) < 0.1f) T.MaxWidthPx = Px(Rng);
    if (U(Rng) < 0.1f) T.MaxWidthPercent = Pct(Rng);
    if (U(Rng) < 0.1f) T.MinWidthPx = Px(Rng);
    if (U(Rng) < 0.05f) T.WidthPx = std::numeric_limits<float>::infinity();
    const float Available = U(Rng) < 0.05f ? std::nanf("") : Px(Rng) * 3.0f;
    THtmlTableWidthMetrics M;
    SolveTableWidthMetrics(C, T, U(Rng) < 0.5f, Available, M);
    for (float V : {M.GridMinWidth, M.MaxContentWidth, M.IntrinsicPreferredWidth, M.SoftPreferredWidth,
                    M.ContentPreferredWidth, M.MinWidth, M.UsedWidth, M.ColumnSpace})
      ASSERT_TRUE(std::isfinite(V) && V >= 0.0f) << Round;
    EXPECT_GE(M.UsedWidth + 0.01f, M.MinWidth) << Round;
    EXPECT_GE(M.ColumnSpace, 80.0f) << Round;
  }
}

namespace {

// Text 10 px per character (the longest token likewise), no images, no nested HTML; records
// every text it measured.
class TFakeIntrinsicContext : public IHtmlTableIntrinsicContext {
public:
  QStringList Measured;
  void ResolveInlineImageDimensions(const QString &, float AWidthHint, float AHeightHint, float &AResolvedWidth,
                                    float &AResolvedHeight) override {
    AResolvedWidth = AWidthHint;
    AResolvedHeight = AHeightHint;
  }
  float MeasureLongestTokenWidth(const QString &AText, float, uint8_t, const QString &, float) override {
    Measured.push_back(AText);
    qsizetype Longest = 0;
    for (const auto &W : AText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) Longest = std::max(Longest, W.size());
    return 10.0f * float(Longest);
  }
  float MeasureTextWidth(const QString &AText, float, uint8_t, const QString &, float) override {
    Measured.push_back(AText);
    return 10.0f * float(AText.size());
  }
  QString GetCellStructuredHtml(const THtmlLayoutCell &) override { return QString(); }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override { return false; }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &, const QString &AHtml) override { return AHtml; }
  QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml) override { return AHtml; }
  void ExtractNestedHtmlIntrinsicWidths(const QString &, float &AMinWidth, float &APreferredWidth) override {
    AMinWidth = 0;
    APreferredWidth = 0;
  }
  bool HtmlHasComplexIntrinsicLayoutStructure(const QString &) override { return false; }
  void ExtractIntrinsicInlineHtmlMetrics(const QString &, QString &AText, float &AMinWidth,
                                         float &APreferredWidth) override {
    AText.clear();
    AMinWidth = 0;
    APreferredWidth = 0;
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return ACell.Text; }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &) override { return false; }
  bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &, const QString &) override { return false; }
  bool IsCompactActionCell(const THtmlLayoutCell &) override { return false; }
};

THtmlLayoutBlock TextRow(std::initializer_list<QString> Texts) {
  THtmlLayoutBlock B;
  B.Kind = THtmlLayoutBlockKind::mlbTableRow;
  B.TableColumnCount = int(Texts.size());
  int Column = 0;
  for (const auto &T : Texts) {
    THtmlLayoutCell C;
    C.ColumnIndex = Column++;
    C.ColSpan = 1;
    C.RowSpan = 1;
    C.Text = T;
    C.FontSize = 12;
    B.CellItems.push_back(C);
    B.Cells.push_back(T);
  }
  return B;
}

} // namespace

// The scene builder's entry points over the grid model with a measuring context: the metrics
// bracket the columns' needs, the layout widths fill the column space, hints that fit skip the
// measuring, and without a context there are no constraints.
TEST(TableWidthMetrics, EntryPointsMeasureThroughTheContext) {
  THtmlTableModel Model;
  BuildHtmlTableModel({TextRow({"aaaaaaaaaa bb", "cc"}), TextRow({"d", "eeeeeeeeeeeeeeeeeeee"})}, Model);
  auto Context = std::make_shared<TFakeIntrinsicContext>();
  THtmlLayoutBlock Table;
  Table.TableColumnCount = 2;
  THtmlTableWidthMetrics M;
  SolveTableColumnWidths(Context, Model, Table, M, 1200, 1000);
  EXPECT_FALSE(Context->Measured.isEmpty());
  EXPECT_GE(M.GridMinWidth, 300.0f);  // the longest tokens: 10 and 20 characters
  EXPECT_GE(M.MaxContentWidth, 330.0f);
  EXPECT_LE(M.GridMinWidth, M.UsedWidth);
  EXPECT_LE(M.UsedWidth, 1000.0f);

  THtmlTableWidths W;
  SolveTableLayoutWidths(Context, Model, 0, W, 1200, false, false, 4, {}, 600);
  ASSERT_EQ(W.size(), 2);
  EXPECT_NEAR(W[0] + W[1], 596, 0.05);
  EXPECT_GE(W[0], 100.0f);
  EXPECT_GE(W[1], 200.0f);

  Context->Measured.clear();
  SolveTableLayoutWidths(Context, Model, 0, W, 1200, false, false, 2, {200, 300, 100}, 604);
  EXPECT_EQ(W, (THtmlTableWidths{200, 300, 100}));
  EXPECT_TRUE(Context->Measured.isEmpty());

  SolveTableLayoutWidths(nullptr, Model, 0, W, 1200, false, false, 4, {}, 600);
  EXPECT_TRUE(W.isEmpty());
}

// One solve measures each cell once: the layout widths build the constraints twice (for the
// metrics and at the column space), the builder keeps the cells' widths between the builds, and
// the widths equal those of builds that measure anew every time. A new builder measures again.
TEST(TableWidthMetrics, ASolveMeasuresEachCellOnce) {
  THtmlLayoutBlock Spanning = TextRow({"Zusammenfassung der Lieferung", "x"});
  Spanning.CellItems[0].ColSpan = 2;
  Spanning.CellItems[1].ColumnIndex = 2;
  Spanning.TableColumnCount = 3;
  THtmlTableModel Model;
  BuildHtmlTableModel({TextRow({"aaaaaaaaaa bb", "cc", "Betrag"}), Spanning, TextRow({"d", "eeeeeeeeeeeeeeee", "f"})},
                      Model);
  for (const bool Presentation : {false, true}) {
    auto Once = std::make_shared<TFakeIntrinsicContext>();
    auto Anew = std::make_shared<TFakeIntrinsicContext>();
    int AnewBuilds = 0;
    const THtmlTableConstraintBuilder Uncached = [&](const THtmlLayoutBlock &ATable, float AAvailable,
                                                     THtmlTableColumnConstraints &AConstraints) {
      ++AnewBuilds;
      BuildTableColumnConstraints(*Anew, Model, ATable.TableColumnMinHints, 900, AAvailable,
                                  ATable.TableIsPresentation, ATable.TableLayoutFixed, ATable.TableColumnPercentHints,
                                  ATable.TableColumnHints, ATable.TableColumnMinPercentHints, AConstraints);
    };
    THtmlTableWidths Cached, Plain;
    SolveTableLayoutWidths(Once, Model, 0, Cached, 900, Presentation, false, 2, {}, 500);
    SolveTableLayoutWidths(Uncached, Model, 0, Plain, Presentation, false, 2, {}, 500);
    EXPECT_EQ(Cached, Plain) << Presentation;
    ASSERT_EQ(AnewBuilds, 2);
    ASSERT_FALSE(Once->Measured.isEmpty());
    EXPECT_EQ(Once->Measured.size() * 2, Anew->Measured.size()) << Presentation;
    EXPECT_EQ(Once->Measured, Anew->Measured.mid(0, Once->Measured.size()));
    const qsizetype First = Once->Measured.size();
    SolveTableLayoutWidths(Once, Model, 0, Cached, 900, Presentation, false, 2, {}, 500);
    EXPECT_EQ(Once->Measured.size(), 2 * First);
    EXPECT_EQ(Cached, Plain);
    // Metrics and widths sharing their measures: one measuring for both, the same results.
    Once->Measured.clear();
    THtmlLayoutBlock Table;
    Table.TableIsPresentation = Presentation;
    THtmlTableWidthMetrics Alone, Shared;
    SolveTableColumnWidths(Once, Model, Table, Alone, 900, 700);
    Once->Measured.clear();
    auto Measures = std::make_shared<THtmlTableCellMeasures>();
    SolveTableColumnWidths(Once, Model, Table, Shared, 900, 700, Measures);
    SolveTableLayoutWidths(Once, Model, 0, Cached, 900, Presentation, false, 2, {}, 500, Measures);
    EXPECT_EQ(Shared, Alone);
    EXPECT_EQ(Cached, Plain);
    EXPECT_EQ(Once->Measured.size(), First);
  }
}

namespace {

// 10 px per character (as the intrinsic context), 16 px per started line.
class TFakeLineHeights : public IHtmlTableCellHeightMeasure {
public:
  float MeasureCellHeight(const THtmlLayoutCell &ACell, float AWidth) override {
    const double PerLine = std::max(1.0, std::floor(AWidth / 10.0));
    return 16.0f * float(std::ceil(std::max<qsizetype>(ACell.Text.size(), 1) / PerLine));
  }
};

} // namespace

// The whole road on a small invoice table (a banner over three columns, a row-spanning note),
// painted to test-artefacts/html-text/table-solved.png: every cell's box from the solved column
// widths and row heights, the row span at least as tall as its text needs.
TEST(TableWidthMetrics, SolvedTablePicture) {
  struct TFixtureTable {
    int Row, Column, ColSpan, RowSpan;
    const char *Text;
  };
  const std::vector<TFixtureTable> Tabellen = {
      {0, 0, 3, 1, "Rechnung 2026-0042"},
      {1, 0, 1, 1, "Position"},          {1, 1, 1, 1, "Menge"}, {1, 2, 1, 3, "Hinweis: Lieferung in zwei Teilen, Rest folgt im Mai nach Abruf durch den Kunden"},
      {2, 0, 1, 1, "Schrauben M4 verzinkt"}, {2, 1, 1, 1, "400"},
      {3, 0, 1, 1, "Muttern"},           {3, 1, 1, 1, "400"},
  };
  THtmlLayoutBlocks Rows(4);
  for (auto &B : Rows) {
    B.Kind = THtmlLayoutBlockKind::mlbTableRow;
    B.TableColumnCount = 3;
    B.TableCellSpacing = 4;
  }
  for (const auto &S : Tabellen) {
    THtmlLayoutCell C;
    C.ColumnIndex = S.Column;
    C.ColSpan = S.ColSpan;
    C.RowSpan = S.RowSpan;
    C.Text = QString::fromUtf8(S.Text);
    C.FontSize = 16;
    Rows[S.Row].CellItems.push_back(C);
    Rows[S.Row].Cells.push_back(C.Text);
  }
  THtmlTableModel Model;
  BuildHtmlTableModel(Rows, Model);
  ASSERT_EQ(Model.ColumnCount, 3);
  auto Context = std::make_shared<TFakeIntrinsicContext>();
  THtmlTableWidthMetrics M;
  // Narrow enough that the note, at its column's share, is taller than its three rows.
  SolveTableColumnWidths(Context, Model, Rows.front(), M, 1200, 340);
  THtmlTableWidths W;
  SolveTableLayoutWidths(Context, Model, 3, W, 1200, false, false, 4, {}, M.UsedWidth);
  ASSERT_EQ(W.size(), 3);
  EXPECT_NEAR(W[0] + W[1] + W[2] + 8, M.UsedWidth, 0.5);
  THtmlTableWidths H;
  THtmlPaintTableRowSpanAdjustments Adjustments;
  auto Lines = std::make_shared<TFakeLineHeights>();
  SolveTableRowHeights(Lines, Rows, W, 4, H, Adjustments);
  ASSERT_EQ(H.size(), 4);
  ASSERT_EQ(Adjustments.size(), 1);  // the note is taller than its three rows
  EXPECT_EQ(Adjustments[0].DistributionMode, QStringLiteral("proportional-nonempty"));

  std::vector<float> X{0}, Y{0};
  for (float V : W) X.push_back(X.back() + V + 4);
  for (float V : H) Y.push_back(Y.back() + V + 4);
  QImage Image(int(X.back()) + 40, int(Y.back()) + 40, QImage::Format_RGB32);
  Image.fill(Qt::white);
  QPainter P(&Image);
  QFont F(QStringLiteral("DejaVu Sans Mono"));
  F.setPixelSize(12);  // narrower and lower than the fake's 10 px per character, 16 px per line
  P.setFont(F);
  for (const auto &S : Tabellen) {
    const QRectF Box(20 + X[size_t(S.Column)], 20 + Y[size_t(S.Row)],
                     X[size_t(S.Column + S.ColSpan)] - X[size_t(S.Column)] - 4,
                     Y[size_t(S.Row + S.RowSpan)] - Y[size_t(S.Row)] - 4);
    P.fillRect(Box, S.RowSpan > 1 ? QColor(255, 236, 200) : S.ColSpan > 1 ? QColor(210, 228, 255) : QColor(235, 235, 235));
    P.setPen(Qt::black);
    P.drawText(Box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(S.Text));
    // Every cell's box is as tall as its text needs at its width.
    THtmlLayoutCell Probe;
    Probe.Text = QString::fromUtf8(S.Text);
    EXPECT_GE(Box.height() + 0.01, Lines->MeasureCellHeight(Probe, float(Box.width()))) << S.Text;
  }
  P.end();
  const QDir Dir(QString::fromUtf8(KIV_HTML_TEXT_ARTEFACTS_DIR));
  ASSERT_TRUE(QDir().mkpath(Dir.path()));
  ASSERT_TRUE(Image.save(Dir.filePath(QStringLiteral("table-solved.png"))));
}

// The constraint builder leaves every column's percentage and specified levels at its minimum at
// least. Auto columns still want their content's width: an auto table takes the sum of its
// columns' max-content widths (within the space), and each column gets its own; a column with a
// width of its own keeps that width in the content guess.
TEST(TableWidthMetrics, AutoColumnsWantTheirContentWidth) {
  auto BuilderColumn = [](float Min, float Max) {
    THtmlTableColumnConstraint C = MetricsColumn(Min, Max);
    C.SpecifiedWidth = C.IntrinsicPercentWidth = Min;  // as the builder's last pass leaves them
    return C;
  };
  const THtmlTableModel Model;
  THtmlLayoutBlock Table = TableRow(2, {});
  Table.TableCellSpacing = 2;
  TFakeConstraints Fake;
  Fake.Columns = {BuilderColumn(60.89f, 100.88f), BuilderColumn(56, 60)};
  THtmlTableWidthMetrics M;
  SolveTableColumnWidths(Fake.Builder(), Model, Table, M, 600);
  EXPECT_NEAR(M.GridMinWidth, 118.89, 0.01);
  EXPECT_NEAR(M.IntrinsicPreferredWidth, 162.88, 0.01);
  EXPECT_NEAR(M.UsedWidth, 162.88, 0.01);
  THtmlTableWidths W;
  SolveTableLayoutWidths(Fake.Builder(), Model, 2, W, false, false, 2, {}, M.UsedWidth);
  ASSERT_EQ(W.size(), 2);
  EXPECT_NEAR(W[0], 100.88, 0.01);
  EXPECT_NEAR(W[1], 60, 0.01);
  // Less room than that: the columns share it, none below its minimum.
  SolveTableColumnWidths(Fake.Builder(), Model, Table, M, 140);
  EXPECT_NEAR(M.UsedWidth, 140, 0.01);

  // A column with a specified width, or a percentage, is no auto column.
  THtmlTableColumnConstraint Specified = BuilderColumn(30, 300);
  Specified.Seeded = true;
  Specified.SpecifiedWidth = 80;
  THtmlTableColumnConstraint Percent = BuilderColumn(30, 300);
  Percent.PercentWidth = 20;
  Percent.IntrinsicPercentWidth = 120;
  THtmlTableWidths D;
  BuildColumnContentGuess({BuilderColumn(30, 300), Specified, Percent}, {30, 30, 30}, D);
  EXPECT_EQ(D, (THtmlTableWidths{300, 80, 120}));
}
