// Layout records: percentage paddings, box chrome, the defaults of a fresh block, value copies,
// the fields a block shares with the resolved style reaching it through AppendStyledBlock, and
// how the block list grows.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;

TEST(LayoutRecords, PercentPaddingFoldsIntoPx)
{
  THtmlLayoutCell c;
  c.PaddingLeft = 4;
  c.PaddingLeftPercent = 10;
  c.PaddingTopPercent = 5;
  c.PaddingRight = -3;
  c.PaddingBottom = 2;
  ResolveLayoutCellPercentPadding(c, 300);
  EXPECT_FLOAT_EQ(c.PaddingLeft, 34);
  EXPECT_FLOAT_EQ(c.PaddingTop, 15);  // of the width, as CSS does
  EXPECT_FLOAT_EQ(c.PaddingRight, 0);
  EXPECT_FLOAT_EQ(c.PaddingBottom, 2);
  EXPECT_EQ(c.PaddingLeftPercent, 0);
  EXPECT_EQ(c.PaddingTopPercent, 0);

  THtmlLayoutBlock b;
  b.PaddingLeft = -5;
  b.PaddingRight = 7;
  b.PaddingRightPercent = 50;
  b.PaddingBottomPercent = 10;
  ResolveLayoutBlockPercentPadding(b, -1);
  EXPECT_FLOAT_EQ(b.PaddingLeft, 0);
  EXPECT_FLOAT_EQ(b.PaddingRight, 7);
  EXPECT_FLOAT_EQ(b.PaddingBottom, 0);
  EXPECT_EQ(b.PaddingRightPercent, 0);
  EXPECT_EQ(b.PaddingBottomPercent, 0);
}

TEST(LayoutRecords, HorizontalChrome)
{
  EXPECT_FLOAT_EQ(HorizontalBoxChrome(10, 10, 1), 22);
  EXPECT_FLOAT_EQ(HorizontalBoxChrome(-10, 5, -1), 5);
  float mn = 100, w = 0, mx = 300;
  AddHorizontalChromeToWidths(mn, w, mx, 10, 10, 1, false);
  EXPECT_FLOAT_EQ(mn, 122);
  EXPECT_FLOAT_EQ(w, 0);
  EXPECT_FLOAT_EQ(mx, 322);
  mn = 100, w = 200, mx = 300;
  AddHorizontalChromeToWidths(mn, w, mx, 10, 10, 1, true);
  EXPECT_FLOAT_EQ(mn, 100);
  EXPECT_FLOAT_EQ(w, 200);
  EXPECT_FLOAT_EQ(mx, 300);
  AddHorizontalChromeToWidths(mn, w, mx, -4, 0, 0, false);  // no positive chrome: nothing changes
  EXPECT_FLOAT_EQ(w, 200);
}

TEST(LayoutRecords, FreshBlockDefaults)
{
  THtmlLayoutBlock b;
  b.Kind = THtmlLayoutBlockKind::mlbImage;
  b.MetaText = QStringLiteral("x");
  b.Opacity = 0.2f;
  ResetLayoutBlock(b);
  EXPECT_EQ(b.FontColor, 0xFF000000u);
  EXPECT_EQ(b.Opacity, 1.0f);
  EXPECT_EQ(b.TransformScaleX, 1.0f);
  EXPECT_EQ(b.TransformScaleY, 1.0f);
  EXPECT_EQ(b.FilterBrightness, 1.0f);
  EXPECT_EQ(b.Kind, THtmlLayoutBlockKind::mlbParagraph);
  // Every other field is zero or empty: compare the dump against one with those five zeroed.
  THtmlLayoutBlock z;
  z.FontColor = 0;
  z.Opacity = z.TransformScaleX = z.TransformScaleY = z.FilterBrightness = 0;
  const QStringList dump = DumpLayoutBlock(b), zeros = DumpLayoutBlock(z);
  ASSERT_EQ(dump.size(), zeros.size());
  int differing = 0;
  for (int i = 0; i < dump.size(); ++i)
    if (dump[i] != zeros[i])
      ++differing;
  EXPECT_EQ(differing, 5);
  for (const QString &f : zeros) {
    const QString v = f.section(u'=', 1);
    EXPECT_TRUE(v == "0" || v == "\"\"" || v == "[]" || v == "$0" || v == "[0,0,0,0]" || v == "[$0,$0,$0,$0]" ||
                v == "{0,0,0,0}")
        << qPrintable(f);
  }
}

TEST(LayoutRecords, CopiesAreIndependentValues)
{
  THtmlLayoutBlock a;
  THtmlLayoutCell cell;
  cell.Text = QStringLiteral("one");
  a.CellItems << cell;
  a.TableColumnHints << 10 << 20;
  a.BorderSideWidths = {1, 2, 3, 4};
  THtmlLayoutBlock b = a;
  EXPECT_EQ(a, b);
  b.CellItems[0].Text = QStringLiteral("two");
  b.TableColumnHints[1] = 99;
  b.BorderSideWidths[0] = 9;
  EXPECT_EQ(a.CellItems[0].Text, "one");
  EXPECT_EQ(a.TableColumnHints[1], 20);
  EXPECT_EQ(a.BorderSideWidths[0], 1);
  EXPECT_NE(a, b);
}

namespace {

// A body of a thousand paragraphs and its computed styles: a tree large enough for the block
// list to grow in steps.
void BuildThousandParagraphs(std::unique_ptr<THtmlNode> &ARoot, THtmlComputedStyleMap &AStyles)
{
  QString html = QStringLiteral("<body>");
  for (int i = 0; i < 1000; ++i)
    html += QStringLiteral("<p>Absatz</p>");
  html += QStringLiteral("</body>");
  ARoot = ParseHtmlNodeTree(html);
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  AStyles.Build(ARoot.get(), base, nullptr);
}


// A value different from the given one, for every field type of the resolved style.
void BumpField(bool &v) { v = !v; }
void BumpField(float &v) { v += 3.5f; }
void BumpField(int32_t &v) { v += 7; }
void BumpField(uint32_t &v) { v ^= 0x01020304u; }
void BumpField(uint8_t &v) { v ^= 0x05; }
void BumpField(QString &v) { v += QStringLiteral("x"); }
void BumpField(QStringList &v) { v << QStringLiteral("x"); }
void BumpField(THtmlIntrinsicSizeSpec &v)
{
  v.Kind = THtmlIntrinsicSizeKind::misFitContent;
  v.LimitPx += 5;
}
void BumpField(THtmlLinearGradientStops &v) { v << THtmlLinearGradientStop{0xFF112233u, 0.5f}; }
template <typename T, size_t K> void BumpField(std::array<T, K> &v) { BumpField(v[1]); }
template <typename E> requires std::is_enum_v<E> void BumpField(E &v) { v = E(uint8_t(v) + 1); }

void BumpStyleField(THtmlResolvedStyle &S, THtmlStyleField F)
{
  switch (F) {
#define KIV_TEST_BUMP(T, N, D, INH) \
  case THtmlStyleField::N: \
    BumpField(S.N); \
    break;
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_TEST_BUMP)
#undef KIV_TEST_BUMP
  default:
    break;
  }
}

} // namespace

TEST(LayoutRecords, EverySharedStyleFieldReachesTheBlock)
{
  const QList<THtmlStyleField> &shared = LayoutBlockSharedStyleFields();
  // The two lists share well over a hundred fields; a few the block has under other names or
  // types must not be among them.
  EXPECT_GT(shared.size(), 150);
  EXPECT_FALSE(shared.contains(THtmlStyleField::Display));
  EXPECT_FALSE(shared.contains(THtmlStyleField::BorderCollapse));  // the block's is TableBorderCollapse
  EXPECT_TRUE(shared.contains(THtmlStyleField::GridJustifySelf));
  EXPECT_TRUE(shared.contains(THtmlStyleField::LinearGradientStops));
  kivLayoutTest::TViewDoc doc(QStringLiteral("<div>x</div>"));
  const THtmlNode *div = doc.Find(QStringLiteral("div"));
  ASSERT_TRUE(div);
  for (THtmlStyleField f : shared) {
    THtmlResolvedStyle s;
    InitDefaultResolvedStyle(s);
    BumpStyleField(s, f);
    ASSERT_NE(s, DefaultResolvedStyle()) << ResolvedStyleFieldName(f);
    THtmlLayoutBuildState state;
    ResetLayoutBlock(state);
    AppendStyledBlock(THtmlLayoutBlockKind::mlbContainer, QString(), QString(), state, s,
                      THtmlLayoutSectionKind::mlsNone, div, 0, 0);
    ASSERT_EQ(state.Blocks.size(), 1);
    EXPECT_TRUE(LayoutBlockFieldEqualsStyle(state.Blocks[0], s, f)) << ResolvedStyleFieldName(f);
  }
}

// A layout of many small cells keeps no growth slack per record: blocks without runs (table rows)
// hold no run buffer, run and cell lists are as long as their capacity, and a cell's markup text is not
// kept in a buffer reserved for a long one.
TEST(LayoutRecords, RecordsKeepNoSlack)
{
  QString html = QStringLiteral("<p>Kopf <b>fett</b> und <i>schr&auml;g</i></p><table>");
  for (int i = 0; i < 50; ++i)
    html += QStringLiteral("<tr><td><b>a%1</b></td><td><p>b%1</p><p>c%1</p></td></tr>").arg(i);
  html += QStringLiteral("</table><p>Fu&szlig; <a href=\"https://example.test\">Link</a></p>");
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
  int rows = 0, cellsWithMarkup = 0;
  for (const THtmlLayoutBlock &b : blocks) {
    EXPECT_EQ(b.Runs.capacity(), b.Runs.size()) << b.SourceNodePath.toStdString();
    if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
      continue;
    ++rows;
    EXPECT_EQ(b.CellItems.capacity(), b.CellItems.size());
    for (const THtmlLayoutCell &c : b.CellItems)
      for (const QString *markup : {&c.ContentHtml, &c.NestedHtml}) {
        if (markup->isEmpty())
          continue;
        ++cellsWithMarkup;
        EXPECT_LE(markup->capacity(), markup->size() + 8) << markup->toStdString();
      }
  }
  EXPECT_EQ(rows, 50);
  EXPECT_GT(cellsWithMarkup, 0);
}

// A full block list grows to the count the walk's place in the tree promises, within a quarter
// more and four times its size; a walk whose place is unknown, or a list with room or of fewer
// than 256 blocks, grows as the list itself would.
TEST(LayoutRecords, BlockListGrowsByTheWalksProgress)
{
  std::unique_ptr<THtmlNode> root;
  THtmlComputedStyleMap styles;
  BuildThousandParagraphs(root, styles);
  const int total = styles.Count();
  ASSERT_GT(total, 2000);
  std::vector<const THtmlNode *> preorder;
  for (std::vector<const THtmlNode *> stack{root.get()}; !stack.empty();) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    preorder.push_back(n);
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  ASSERT_EQ(int(preorder.size()), total);
  const std::unique_ptr<THtmlNode> stranger = ParseHtmlNodeTree(QStringLiteral("<p>fremd</p>"));

  struct TCase {
    const char *Name;
    int Blocks;
    bool Full;
    const THtmlNode *Node;
    bool WithStyles;
    double MinFactor, MaxFactor;  // of the capacity afterwards over the block count; 0: unchanged
  };
  const TCase cases[] = {
      {"half way: twice and an eighth", 400, true, preorder[size_t(total / 2 - 1)], true, 2.2, 2.3},
      {"near the end: a quarter more", 400, true, preorder[size_t(total - 2)], true, 1.25, 1.26},
      {"at the start: four times", 400, true, preorder[1], true, 4.0, 4.01},
      {"at the last node: as the list grows", 400, true, preorder[size_t(total - 1)], true, 0, 0},
      {"room left", 400, false, preorder[1], true, 0, 0},
      {"few blocks", 100, true, preorder[1], true, 0, 0},
      {"no node", 400, true, nullptr, true, 0, 0},
      {"a node of another tree", 400, true, stranger->Children.Count() ? stranger->Children[0] : stranger.get(), true, 0, 0},
      {"no styles", 400, true, preorder[1], false, 0, 0},
  };
  for (const TCase &c : cases) {
    THtmlLayoutBuildState state;
    state.Blocks.reserve(c.Blocks);
    state.Blocks.resize(c.Blocks);
    if (!c.Full)
      state.Blocks.reserve(c.Blocks + 10);
    const qsizetype before = state.Blocks.capacity();
    ASSERT_EQ(before == c.Blocks, c.Full) << c.Name;
    state.ComputedStyles = c.WithStyles ? &styles : nullptr;
    state.WalkNode = c.Node;
    MakeRoomForLayoutBlock(state);
    const double factor = double(state.Blocks.capacity()) / c.Blocks;
    if (c.MaxFactor == 0)
      EXPECT_EQ(state.Blocks.capacity(), before) << c.Name;
    else {
      EXPECT_GE(factor, c.MinFactor) << c.Name;
      EXPECT_LE(factor, c.MaxFactor) << c.Name;
    }
    EXPECT_EQ(state.Blocks.size(), c.Blocks) << c.Name;
  }
}

// A list whose growth crosses 4 MB moves into a newly allocated array (asked for huge pages before
// it is written) by the blocks' bytes: every block keeps its texts, runs and cells, the
// old array is freed without destroying them (a sanitizer build sees a double free or a leak
// otherwise), and a list shared with a copy is copied as before, the copy left as it was.
TEST(LayoutRecords, LargeBlockListMovesIntoNewArrayIntact)
{
  std::unique_ptr<THtmlNode> root;
  THtmlComputedStyleMap styles;
  BuildThousandParagraphs(root, styles);
  const THtmlNode *early = root.get();
  while (early->Children.Count())
    early = early->Children[0];

  auto filled = [](int ACount) {
    THtmlLayoutBlocks blocks;
    blocks.reserve(ACount);
    for (int i = 0; i < ACount; ++i) {
      THtmlLayoutBlock b;
      b.SourceNodePath = QStringLiteral("body[0]/p[%1]").arg(i);
      b.Level = i;
      THtmlLayoutRun r;
      r.Text = QStringLiteral("Wort %1").arg(i);
      b.Runs.append(r);
      if (i % 7 == 0)
        b.Cells.append(QStringLiteral("Zelle %1").arg(i));
      blocks.append(std::move(b));
    }
    return blocks;
  };
  auto intact = [](const THtmlLayoutBlocks &ABlocks, int ACount) {
    if (ABlocks.size() != ACount)
      return false;
    for (int i = 0; i < ACount; ++i) {
      const THtmlLayoutBlock &b = ABlocks.at(i);
      if (b.SourceNodePath != QStringLiteral("body[0]/p[%1]").arg(i) || b.Level != i || b.Runs.size() != 1 ||
          b.Runs.at(0).Text != QStringLiteral("Wort %1").arg(i) || b.Cells.size() != (i % 7 == 0 ? 1 : 0))
        return false;
    }
    return true;
  };

  // 3,000 blocks of over a kilobyte each, at the walk's start: four times that, past 4 MB.
  constexpr int KBlocks = 3000;
  ASSERT_LT(size_t(KBlocks) * sizeof(THtmlLayoutBlock), cLayoutHugePagesFrom);
  ASSERT_GE(size_t(KBlocks) * sizeof(THtmlLayoutBlock) * 4, cLayoutHugePagesFrom);
  for (const bool shared : {false, true}) {
    THtmlLayoutBuildState state;
    state.Blocks = filled(KBlocks);
    ASSERT_EQ(state.Blocks.capacity(), KBlocks);
    const THtmlLayoutBlock *before = state.Blocks.constData();
    THtmlLayoutBlocks copy;
    if (shared)
      copy = state.Blocks;
    state.ComputedStyles = &styles;
    state.WalkNode = early;
    MakeRoomForLayoutBlock(state);
    EXPECT_GE(state.Blocks.capacity(), 4 * KBlocks) << shared;
    EXPECT_NE(state.Blocks.constData(), before) << shared;
    EXPECT_TRUE(intact(state.Blocks, KBlocks)) << shared;
    if (shared)
      EXPECT_TRUE(intact(copy, KBlocks));
    // The list goes on growing and being written as before.
    state.Blocks.append(THtmlLayoutBlock());
    state.Blocks.last().SourceNodePath = QStringLiteral("neu");
    EXPECT_EQ(state.Blocks.size(), KBlocks + 1);
    EXPECT_EQ(state.Blocks.at(KBlocks).SourceNodePath, QStringLiteral("neu"));
    state.Blocks.removeLast();
    EXPECT_TRUE(intact(state.Blocks, KBlocks)) << shared;
  }
}
