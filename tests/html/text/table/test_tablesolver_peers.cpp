// Column widths beside headless Chromium: one-row tables whose cells hold fixed-width
// inline-block boxes (a cell's minimum is its widest box, its max-content their sum), with px and
// percent widths, in automatic and fixed layout. The distribution of the same constraints agrees
// with Chromium's first-row cell widths within 1 px where both follow the CSS guesses; the rows
// marked as intended differences (soft guesses, the square-root blend of all-specified tables,
// percentages over 100) are checked to differ.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "html/text/kivHtml.TableRowHeights.h"
#include "html/text/kivHtml.TableSolver.h"

#include "common/kivBrowserPeer.h"

using namespace kivHtml;

namespace {

QString TablePeerNodeDir() {
  return kivBrowserPeer::ToolsDir(
      {QString::fromUtf8(KIV_HTML_TEXT_NODE_DIR), QString::fromUtf8(KIV_HTML_TEXT_NODE_DIR_FALLBACK)});
}

struct TPeerColumn {
  std::vector<int> Boxes;
  int Px = 0;       // width:Npx when above 0
  int Percent = 0;  // width:N% when above 0
};

struct TPeerCase {
  const char *Name;
  std::vector<TPeerColumn> Columns;
  int Available;
  bool Fixed;
  bool Differs;  // an intended difference
};

QString PeerTableMarkup(const TPeerCase &K) {
  QString S = QStringLiteral("<table style=\"width:%1px;table-layout:%2\"><tr>")
                  .arg(K.Available)
                  .arg(K.Fixed ? QStringLiteral("fixed") : QStringLiteral("auto"));
  for (const auto &C : K.Columns) {
    S += QStringLiteral("<td");
    if (C.Px > 0) S += QStringLiteral(" style=\"width:%1px\"").arg(C.Px);
    if (C.Percent > 0) S += QStringLiteral(" style=\"width:%1%\"").arg(C.Percent);
    S += QStringLiteral(">");
    for (int B : C.Boxes) S += QStringLiteral("<i style=\"width:%1px\"></i>").arg(B);
    S += QStringLiteral("</td>");
  }
  return S + QStringLiteral("</tr></table>");
}

// The constraints the table's cells give (as the constraint builder derives them for a cell
// with a px or percent width over such content).
THtmlTableColumnConstraints PeerConstraints(const TPeerCase &K) {
  THtmlTableColumnConstraints R;
  for (const auto &C : K.Columns) {
    THtmlTableColumnConstraint X;
    X.LayoutMinWidthFloor = 24;
    X.MinWidth = float(*std::max_element(C.Boxes.begin(), C.Boxes.end()));
    X.MaxContentWidth = float(std::accumulate(C.Boxes.begin(), C.Boxes.end(), 0));
    if (C.Px > 0) {
      X.Seeded = true;
      X.SpecifiedWidth = float(C.Px);
      X.MaxContentWidth = std::max(X.MaxContentWidth, float(C.Px));
      if (K.Fixed) {
        X.HasFixedWidth = true;
        X.FixedWidth = float(C.Px);
      }
    }
    if (C.Percent > 0) {
      X.Seeded = true;
      X.PercentWidth = float(C.Percent);
      X.IntrinsicPercentWidth = std::max(float(K.Available) * C.Percent / 100.0f, X.MinWidth);
    }
    X.SpecifiedWidth = X.SpecifiedWidth > 0 ? std::max(X.SpecifiedWidth, X.MinWidth) : X.SpecifiedWidth;
    X.MaxContentWidth = std::max(X.MaxContentWidth, X.SpecifiedWidth);
    R.push_back(X);
  }
  return R;
}

// One JSON object per input line from table_columns.mjs in the program's browser session (a
// failure of the peer fails the case there).
QList<QJsonObject> RunTablePeer(const QString &ANodeDir, const QByteArray &AInput) {
  QList<QJsonObject> R;
  for (const QByteArray &Line :
       kivBrowserPeer::Session(QString::fromUtf8(KIV_HTML_TEXT_DIR) + QStringLiteral("/table/table_columns.mjs"), ANodeDir, AInput))
    R.push_back(QJsonDocument::fromJson(Line).object());
  return R;
}

} // namespace

TEST(TableSolverPeers, ColumnWidthsBesideChromium) {
  const QString NodeDir = TablePeerNodeDir();
  if (!kivBrowserPeer::Available(NodeDir))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  const TPeerColumn A100{{50, 50}}, A200{{50, 50, 50, 50}}, A300{{50, 50, 50, 50, 50, 50}};
  std::vector<TPeerCase> Cases;
  // Auto columns only: the guesses G0 .. G3 differ by (max - min) alike, so Chromium's linear
  // interpolation and the chain agree at every width from the minimum sum on.
  for (int A : {150, 200, 300, 456, 550, 600, 900})
    Cases.push_back({"three auto columns", {A100, A200, A300}, A, false, false});
  // An auto column beside a 100 px column: minimum to specified guess, then excess to the auto one.
  const TPeerColumn Auto120{{40, 40, 40}}, Px100{{60}, 100};
  for (int A : {100, 120, 140, 220, 400})
    Cases.push_back({"auto and px", {Auto120, Px100}, A, false, false});
  // A 20 % column beside an auto column, above the max-content sum.
  const TPeerColumn Pct20{{30}, 0, 20}, Auto300{{30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};
  Cases.push_back({"percent and auto", {Auto300, Pct20}, 500, false, false});
  Cases.push_back({"percent and auto", {Auto300, Pct20}, 800, false, false});
  // Fixed layout: px and percent columns filling the table.
  Cases.push_back({"fixed px", {{{30}, 200}, {{30}, 300}, {{30}, 100}}, 600, true, false});
  Cases.push_back({"fixed px and percent", {{{30}, 200}, {{30}, 0, 50}, {{30}, 100}}, 600, true, false});
  // Intended differences.
  Cases.push_back({"all specified: square-root blend", {{{40}, 100}, {{40}, 300}}, 250, false, true});
  Cases.push_back({"percentages over 100 are scaled", {{{30}, 0, 60}, {{30}, 0, 60}, {{30}, 0, 30}}, 1000, false,
                   true});
  const TPeerColumn Pct20Wide{{30, 30, 30, 30, 30}, 0, 20};
  Cases.push_back({"soft guesses of a percent column", {Auto300, Pct20Wide}, 350, false, true});

  QByteArray Input;
  for (const auto &K : Cases)
    Input += QJsonDocument(QJsonObject{{"table", PeerTableMarkup(K)}}).toJson(QJsonDocument::Compact) + '\n';
  const QList<QJsonObject> Out = RunTablePeer(NodeDir, Input);
  ASSERT_EQ(Out.size(), qsizetype(Cases.size()));
  for (size_t I = 0; I < Cases.size(); ++I) {
    const auto &K = Cases[I];
    const QJsonArray Peer = Out[qsizetype(I)].value("cells").toArray();
    THtmlTableWidths Ours;
    DistributeTableColumnWidths(PeerConstraints(K), K.Fixed, Ours, float(K.Available));
    ASSERT_EQ(Peer.size(), Ours.size()) << K.Name;
    double Worst = 0;
    std::string Text;
    for (qsizetype C = 0; C < Ours.size(); ++C) {
      Worst = std::max(Worst, std::fabs(Ours[C] - Peer[C].toDouble()));
      Text += " " + std::to_string(Ours[C]) + "/" + std::to_string(Peer[C].toDouble());
    }
    if (K.Differs)
      EXPECT_GT(Worst, 1.0) << K.Name << " at " << K.Available << " (ours/Chromium):" << Text;
    else
      EXPECT_LE(Worst, 1.0) << K.Name << " at " << K.Available << " (ours/Chromium):" << Text;
  }
}

namespace {

// Cells of a row-height case: a box of the given height (0: an empty cell) and a row span.
struct TPeerRowCell {
  int Height;
  int RowSpan;
};

// Answers a cell's box height, kept in its text.
class TPeerBoxHeights : public IHtmlTableCellHeightMeasure {
public:
  float MeasureCellHeight(const THtmlLayoutCell &ACell, float) override { return ACell.Text.toFloat(); }
};

} // namespace

// Rows of fixed-height boxes with row-spanning cells taller than their rows, border-spacing 2px,
// one case for each distribution mode: Chromium distributes all three alike, so every row box
// agrees within 1 px.
TEST(TableSolverPeers, RowHeightsBesideChromium) {
  const QString NodeDir = TablePeerNodeDir();
  if (!kivBrowserPeer::Available(NodeDir))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  struct Case {
    const char *Name;
    std::vector<std::vector<TPeerRowCell>> Rows;
  };
  const std::vector<Case> Cases = {
      {"proportional-nonempty", {{{300, 3}, {50, 1}}, {{0, 1}}, {{50, 1}}}},
      {"last-row", {{{300, 3}, {0, 1}}, {{0, 1}}, {{0, 1}}}},
      {"originating-rows", {{{200, 2}, {50, 1}}, {{100, 2}, {50, 1}}, {{50, 1}}}},
  };
  QByteArray Input;
  for (const auto &K : Cases) {
    QString T = QStringLiteral("<table style=\"border-spacing:2px\">");
    for (const auto &Row : K.Rows) {
      T += QStringLiteral("<tr>");
      for (const auto &C : Row) {
        T += C.RowSpan > 1 ? QStringLiteral("<td rowspan=\"%1\">").arg(C.RowSpan) : QStringLiteral("<td>");
        if (C.Height > 0) T += QStringLiteral("<i style=\"width:10px;height:%1px\"></i>").arg(C.Height);
        T += QStringLiteral("</td>");
      }
      T += QStringLiteral("</tr>");
    }
    T += QStringLiteral("</table>");
    Input += QJsonDocument(QJsonObject{{"table", T}}).toJson(QJsonDocument::Compact) + '\n';
  }
  const QList<QJsonObject> Out = RunTablePeer(NodeDir, Input);
  ASSERT_EQ(Out.size(), qsizetype(Cases.size()));
  for (size_t I = 0; I < Cases.size(); ++I) {
    const auto &K = Cases[I];
    // The same table as row blocks: the grid columns the cells take below row spans.
    THtmlLayoutBlocks Blocks;
    std::vector<int> Pending(8, 0);
    for (const auto &Row : K.Rows) {
      THtmlLayoutBlock B;
      B.Kind = THtmlLayoutBlockKind::mlbTableRow;
      int Column = 0;
      for (const auto &C : Row) {
        while (Pending[size_t(Column)] > 0) ++Column;
        THtmlLayoutCell Cell;
        Cell.ColumnIndex = Column;
        Cell.ColSpan = 1;
        Cell.RowSpan = C.RowSpan;
        Cell.Text = QString::number(C.Height);
        Pending[size_t(Column)] = C.RowSpan;
        B.CellItems.push_back(Cell);
        ++Column;
      }
      for (int &P : Pending)
        if (P > 0) --P;
      Blocks.push_back(B);
    }
    THtmlTableWidths Heights;
    THtmlPaintTableRowSpanAdjustments Adjustments;
    SolveTableRowHeights(std::make_shared<TPeerBoxHeights>(), Blocks, {10, 10, 10}, 2, Heights, Adjustments);
    ASSERT_EQ(Adjustments.size(), 1) << K.Name;
    EXPECT_EQ(Adjustments[0].DistributionMode, QString::fromLatin1(K.Name));
    const QJsonArray Peer = Out[qsizetype(I)].value("rows").toArray();
    ASSERT_EQ(Peer.size(), Heights.size()) << K.Name;
    double Worst = 0;
    std::string Text;
    for (qsizetype R = 0; R < Heights.size(); ++R) {
      Worst = std::max(Worst, std::fabs(Heights[R] - Peer[R].toDouble()));
      Text += " " + std::to_string(Heights[R]) + "/" + std::to_string(Peer[R].toDouble());
    }
    EXPECT_LE(Worst, 1.0) << K.Name << " (ours/Chromium):" << Text;
  }
}
