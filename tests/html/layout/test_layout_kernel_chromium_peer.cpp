// Flex and grid fixtures where the layout agrees with CSS, laid out by headless Chromium (one
// browser for the set): every item's border box equals the kernel's within 0.5 px. Fixtures
// where the layout differs on purpose are marked and must differ.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <vector>

#include "kernel_test_util.h"
#include "layout_test_util.h"

using namespace kivHtml;
using namespace kivKernelTest;

namespace {

const char *const KernelPeerBrowser = "/usr/bin/chromium-headless-shell";

// Offers the environment variable first and the two compile-time directories after it. An empty
// answer makes the test skip.
QString KernelPeerNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir({qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)}, {"puppeteer-core"});
}

// One item described twice, as CSS for the browser and as changes to a layout block for the
// kernel. Both must say the same, or the comparison means nothing.
struct TKernelPeerItem {
  // A width of 0 stands for no width: PeerHtml then leaves the declaration out, so that a grid
  // track can set it.
  float Width = 0, Height = 30;
  QString Css;  // extra declarations of the item
  // May be empty; OurBoxes checks before calling it.
  std::function<void(THtmlLayoutBlock &)> Ours;
};

struct TKernelPeerCase {
  const char *Name;
  bool Differs;  // the layout departs from CSS here on purpose
  float Width;
  QString ContainerCss;
  // Must be set in each case, since OurBoxes calls it without a check. It has to match
  // ContainerCss.
  std::function<void(THtmlLayoutBlock &)> Container;
  std::vector<TKernelPeerItem> Items;
};

TKernelPeerItem PeerItem(float AWidth, float AHeight = 30, QString ACss = {}, std::function<void(THtmlLayoutBlock &)> AOurs = {})
{
  return TKernelPeerItem{AWidth, AHeight, std::move(ACss), std::move(AOurs)};
}

std::vector<TKernelPeerItem> PeerItems(int ACount, float AWidth, float AHeight = 30)
{
  return std::vector<TKernelPeerItem>(size_t(ACount), PeerItem(AWidth, AHeight));
}

// Builds the browser's side of a case. The items are written in the order of C.Items, because the
// results are later compared by position.
QString PeerHtml(const TKernelPeerCase &C)
{
  QString html = QStringLiteral("<div id=\"c\" style=\"width:%1px;%2\">").arg(C.Width).arg(C.ContainerCss);
  for (const TKernelPeerItem &i : C.Items) {
    QString css = QStringLiteral("height:%1px;").arg(i.Height);
    if (i.Width > 0)
      css += QStringLiteral("width:%1px;").arg(i.Width);
    html += QStringLiteral("<div class=\"i\" style=\"%1%2\"></div>").arg(css, i.Css);
  }
  return html + "</div>";
}

// Builds the kernel's side of the same case. The paths make the items children of the container: c
// holds c/div[0], c/div[1] and so on. The viewport of 1200 is wider than any container in the
// cases, so it does not limit them.
std::vector<TRectF> OurBoxes(const TKernelPeerCase &C)
{
  THtmlLayoutBlock container = Box("c", C.Width, 0);
  C.Container(container);
  THtmlLayoutBlocks blocks{container};
  for (size_t i = 0; i < C.Items.size(); ++i) {
    THtmlLayoutBlock item = Box(QStringLiteral("c/div[%1]").arg(i), C.Items[i].Width, C.Items[i].Height);
    if (C.Items[i].Ours)
      C.Items[i].Ours(item);
    blocks << item;
  }
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, 1200);
  std::vector<TRectF> out;
  // Block 0 is the container, so item i is block i + 1.
  for (size_t i = 0; i < C.Items.size(); ++i)
    out.push_back(k.Fragments[k.BlockToFragmentIndexes[qsizetype(i + 1)]].Bounds);
  return out;
}

std::vector<TKernelPeerCase> KernelPeerCases()
{
  using J = THtmlFlexJustifyKind;
  // Returns a setter for the container. It captures by value because the justify kind and the gap
  // are parameters that are gone by the time the setter runs.
  auto flex = [](J AJustify, float AGap) {
    return [=](THtmlLayoutBlock &B) {
      B.IsFlexContainer = true;
      B.FlexJustify = AJustify;
      B.FlexGap = AGap;
    };
  };
  // AMore runs last, so a case can add named areas or dense packing to the common grid settings.
  auto grid = [](QString AColumns, float AGap, std::function<void(THtmlLayoutBlock &)> AMore = {}) {
    return [=](THtmlLayoutBlock &B) {
      B.IsGridContainer = true;
      B.GridTemplateColumnsText = AColumns;
      B.GridColumnGap = AGap;
      if (AMore)
        AMore(B);
    };
  };
  auto named = [](const char *AName) {
    return PeerItem(0, 30, QStringLiteral("grid-area:%1;").arg(QLatin1String(AName)),
                    [=](THtmlLayoutBlock &B) { B.GridAreaName = QString::fromLatin1(AName); });
  };
  // Takes CSS line numbers, which start at 1 and exclude the end: 2 to 4 covers the second and
  // third columns, 100 to 300 px with tracks of 100.
  auto lines = [](int AColumn, int AEnd, int ARow) {
    return PeerItem(0, 30, QStringLiteral("grid-column:%1/%2;grid-row:%3;").arg(AColumn).arg(AEnd).arg(ARow),
                    [=](THtmlLayoutBlock &B) {
                      B.GridColumnStart = AColumn;
                      B.GridColumnEnd = AEnd;
                      B.GridRowStart = ARow;
                    });
  };
  // In the dense case two spans of 2 cannot share a row of three tracks, so the last item, a span
  // of 1, goes back to fill the third column of the first row.
  auto span = [](int ASpan) {
    return PeerItem(0, 30, QStringLiteral("grid-column:span %1;").arg(ASpan), [=](THtmlLayoutBlock &B) { B.GridColumnSpan = ASpan; });
  };
  // Free space is shared by factor: two items of 50 in 300 leave 200, so factors 1 and 3 add 50
  // and 150, giving 100 and 200.
  auto grow = [](float AGrow) {
    return PeerItem(50, 30, QStringLiteral("flex:%1 0 auto;").arg(AGrow), [=](THtmlLayoutBlock &B) { B.FlexGrow = AGrow; });
  };
  // Two items of 200 in 300 are 100 too wide; factors 1 and 3 take off 25 and 75, leaving 175 and
  // 125. For 20 and 500, CSS gives about 11.54 and 288.46; stopping the first at 12 leaves 288,
  // still within 0.5.
  auto shrink = [](float AWidth, float AShrink) {
    return PeerItem(AWidth, 30, QStringLiteral("flex:0 %1 auto;").arg(AShrink), [=](THtmlLayoutBlock &B) { B.FlexShrink = AShrink; });
  };
  // Sets display alone, so items without a flex declaration keep the CSS shrink factor of 1. That
  // has no effect where they fit, as three of 80 with two gaps of 10 do in 400.
  const QString noShrink = "display:flex;";
  // In the case marked as differing, CSS takes the gap off before sharing out the space: 300 - 200
  // - 10 leaves 90, so the items start at 22.5 and 177.5. In the auto-fill case three tracks fit
  // into 350, as a fourth would need 430, and each grows to (350 - 20) / 3 = 110.
  return {
      {"flex start gap", false, 400, noShrink + "gap:10px;justify-content:flex-start", flex(J::mfjStart, 10), PeerItems(3, 80)},
      {"flex center gap", false, 400, noShrink + "gap:10px;justify-content:center", flex(J::mfjCenter, 10), PeerItems(3, 80)},
      {"flex end gap", false, 400, noShrink + "gap:10px;justify-content:flex-end", flex(J::mfjEnd, 10), PeerItems(3, 80)},
      {"flex space-between gap", false, 400, noShrink + "gap:10px;justify-content:space-between", flex(J::mfjSpaceBetween, 10),
       PeerItems(3, 80)},
      {"flex space-around", false, 400, noShrink + "justify-content:space-around", flex(J::mfjSpaceAround, 0), PeerItems(3, 80)},
      {"flex space-evenly", false, 400, noShrink + "justify-content:space-evenly", flex(J::mfjSpaceEvenly, 0), PeerItems(3, 80)},
      {"flex space-around with a gap", true, 300, noShrink + "gap:10px;justify-content:space-around", flex(J::mfjSpaceAround, 10),
       PeerItems(2, 100)},
      {"flex grow", false, 300, noShrink, flex(J::mfjStart, 0), {grow(1), grow(3)}},
      {"flex shrink in proportion", false, 300, noShrink, flex(J::mfjStart, 0), {shrink(200, 1), shrink(200, 3)}},
      {"flex shrink stops at 12", false, 300, noShrink, flex(J::mfjStart, 0), {shrink(20, 1), shrink(500, 1)}},
      {"flex wrap gap", false, 250, noShrink + "flex-wrap:wrap;gap:10px",
       [=](THtmlLayoutBlock &B) {
         // Reuses the common flex setter and then adds wrapping. Two items and a gap take 210 of
         // 250; the third would need 320 and starts a second line, at 40 in CSS because the gap
         // also separates lines.
         flex(J::mfjStart, 10)(B);
         B.FlexWrap = THtmlFlexWrapKind::mfwWrap;
       },
       PeerItems(3, 100)},
      {"grid repeat(3, 1fr)", false, 300, "display:grid;grid-template-columns:repeat(3,1fr)", grid("repeat(3, 1fr)", 0),
       PeerItems(5, 0)},
      {"grid 100px 1fr", false, 400, "display:grid;grid-template-columns:100px 1fr", grid("100px 1fr", 0), PeerItems(3, 0)},
      {"grid auto-fill minmax", false, 350, "display:grid;gap:10px;grid-template-columns:repeat(auto-fill,minmax(100px,1fr))",
       grid("repeat(auto-fill, minmax(100px, 1fr))", 10), PeerItems(4, 0)},
      {"grid fixed tracks with gaps", false, 400, "display:grid;gap:10px;grid-template-columns:80px 120px 60px",
       grid("80px 120px 60px", 10), PeerItems(5, 0)},
      {"grid named areas", false, 300,
       "display:grid;grid-template-columns:repeat(3,100px);grid-template-areas:'a a b' 'c d d'",
       grid("repeat(3, 100px)", 0, [](THtmlLayoutBlock &B) { B.GridTemplateAreasText = "\"a a b\" \"c d d\""; }),
       {named("d"), named("a"), named("c"), named("b")}},
      {"grid explicit lines", false, 300, "display:grid;grid-template-columns:repeat(3,100px)", grid("repeat(3, 100px)", 0),
       {lines(2, 4, 1), lines(1, 2, 2), lines(1, 3, 3)}},
      {"grid dense packing", false, 300, "display:grid;grid-template-columns:repeat(3,100px);grid-auto-flow:row dense",
       grid("repeat(3, 100px)", 0, [](THtmlLayoutBlock &B) { B.GridAutoFlowDense = true; }), {span(2), span(2), span(1)}},
  };
}

} // namespace

TEST(LayoutKernelChromiumPeer, FlexAndGridItemsMatchChromium)
{
  const QString nodeDir = KernelPeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(KernelPeerBrowser))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  TFakeMeasurerScope measurer;
  const std::vector<TKernelPeerCase> cases = KernelPeerCases();
  QByteArray input;
  // One JSON object per line, which needs the compact form: the indented one contains line breaks
  // of its own.
  for (const TKernelPeerCase &c : cases)
    input += QJsonDocument(QJsonObject{{"html", PeerHtml(c)}}).toJson(QJsonDocument::Compact) + "\n";
  QProcess node;
  node.start("node", {(QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/kernel_boxes.mjs")), nodeDir, KernelPeerBrowser});
  ASSERT_TRUE(node.waitForStarted());
  node.write(input);
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  // The final line break has to go before the split, or it would add an empty entry and upset the
  // count checked next.
  const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), qsizetype(cases.size()));
  for (size_t n = 0; n < cases.size(); ++n) {
    const TKernelPeerCase &c = cases[n];
    const QJsonArray theirs = QJsonDocument::fromJson(lines[qsizetype(n)]).array();
    const std::vector<TRectF> ours = OurBoxes(c);
    // Text that is not valid JSON turns into an empty array, so a broken answer stops here and not
    // in the loop below.
    ASSERT_EQ(theirs.size(), qsizetype(ours.size())) << c.Name;
    double worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const QJsonArray r = theirs[qsizetype(i)].toArray();
      // The browser's entry for an item is left, top, width and height, in that order.
      const double d[] = {std::fabs(ours[i].Left - r[0].toDouble()), std::fabs(ours[i].Top - r[1].toDouble()),
                          std::fabs(ours[i].Width() - r[2].toDouble()), std::fabs(ours[i].Height() - r[3].toDouble())};
      for (double v : d)
        worst = std::max(worst, v);
      if (!c.Differs) {
        EXPECT_TRUE(d[0] <= 0.5 && d[1] <= 0.5 && d[2] <= 0.5 && d[3] <= 0.5)
            << c.Name << " item " << i << ": ours (" << ours[i].Left << ", " << ours[i].Top << ", " << ours[i].Width() << ", "
            << ours[i].Height() << ") Chromium (" << r[0].toDouble() << ", " << r[1].toDouble() << ", " << r[2].toDouble() << ", "
            << r[3].toDouble() << ")";
      }
    }
    // The test is reversed for these cases: one item off by more than 0.5 is enough, and the case
    // fails if the layout comes to agree with CSS, so that the mark cannot go stale.
    if (c.Differs) {
      EXPECT_GT(worst, 0.5) << c.Name << " was expected to differ from CSS";
    }
  }
}
