// Cell content and paint keys found again by their fingerprints: whatever was asked before, a
// key is always the digest of the key text of the cell as it is now.
#include <gtest/gtest.h>

#include <functional>

#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

class SceneCellKeyMemo : public TSceneStateTest {};

THtmlLayoutCell MemoBaseCell()
{
  THtmlLayoutCell c;
  c.Text = QStringLiteral("Zeile 1 mit etwas Text");
  THtmlLayoutRun run;
  run.Text = c.Text;
  run.FontFamily = QStringLiteral("Arial");
  run.FontSize = 13;
  c.Runs = {run};
  c.FontSize = 13;
  c.PaddingLeft = 4;
  c.ColSpan = c.RowSpan = 1;
  c.Opacity = 1;
  return c;
}

struct TMemoCase {
  const char *Name;
  std::function<void(THtmlLayoutCell &)> Change;
  bool ContentChanges;  // the content key text differs from the base cell's
  bool PaintChanges;    // the paint key text differs from the base cell's
};

// Checks both keys of the cell with and without its text against the digests of their key texts.
void ExpectKeysOfTexts(const THtmlLayoutCell &ACell, const char *AName)
{
  for (const QString &text : {ACell.Text, QString()}) {
    EXPECT_EQ(MakeCellContentKey(ACell, text), HtmlMd5Hex(CellContentKeyText(ACell, text))) << AName;
    EXPECT_EQ(MakeCellPaintKey(ACell, text), HtmlMd5Hex(CellPaintKeyText(ACell, text))) << AName;
  }
}

}  // namespace

// One field changed at a time after the base cell's keys were made (and again once the changed
// cell's own keys are known): a field the key text reads gives another key, one it reads only
// to the hundredth (13.001 px) gives the same key, and state beside the cell (the scene's style
// sheet, the viewer's image generation for markup with media) is followed as well.
TEST_F(SceneCellKeyMemo, EveryFieldTheKeyReadsIsFollowed)
{
  THtmlFakeSceneViewer viewer;
  viewer.FLastBuiltImageGeneration = 4;
  THtmlSceneContextScope scope;
  scope.SetActiveViewer(&viewer);
  scope.SetEmbeddedStylesText(QStringLiteral("p{color:red}"));
  const TMemoCase cases[] = {
      {"cell text", [](THtmlLayoutCell &c) { c.Text = QStringLiteral("Zeile 2 mit etwas Text"); }, true, true},
      {"run text", [](THtmlLayoutCell &c) { c.Runs[0].Text = QStringLiteral("Zeile 1 mit etwas Test"); }, true, true},
      {"run family (shaping)", [](THtmlLayoutCell &c) { c.Runs[0].FontFamily = QStringLiteral("Carlito"); }, true, true},
      {"run direction", [](THtmlLayoutCell &c) { c.Runs[0].TextDirection = THtmlTextDirectionKind::mtdRtl; }, true, true},
      {"second run", [](THtmlLayoutCell &c) { c.Runs.append(c.Runs[0]); }, true, true},
      {"padding", [](THtmlLayoutCell &c) { c.PaddingLeft = 4.5f; }, true, true},
      {"padding percent", [](THtmlLayoutCell &c) { c.PaddingTopPercent = 10; }, true, true},
      {"font size to the hundredth", [](THtmlLayoutCell &c) { c.FontSize = 13.01f; }, true, true},
      {"font size below the hundredth", [](THtmlLayoutCell &c) { c.FontSize = 13.001f; }, false, false},
      {"colour", [](THtmlLayoutCell &c) { c.FontColor = 0xFF102030u; }, true, true},
      {"row span", [](THtmlLayoutCell &c) { c.RowSpan = 2; }, true, true},
      {"cell link (paint only)", [](THtmlLayoutCell &c) { c.LinkHref = QStringLiteral("https://x.test"); }, false, true},
      {"run link (paint only)", [](THtmlLayoutCell &c) { c.Runs[0].LinkHref = QStringLiteral("https://y.test"); }, false, true},
      {"opacity (paint only)", [](THtmlLayoutCell &c) { c.Opacity = 0.5f; }, false, true},
      {"rotation (paint only)", [](THtmlLayoutCell &c) {
         c.HasTransform = true;
         c.TransformRotationDeg = 12;
       }, false, true},
      {"markup", [](THtmlLayoutCell &c) { c.NestedHtml = QStringLiteral("<p>text</p>"); }, true, true},
  };
  const THtmlLayoutCell base = MemoBaseCell();
  ExpectKeysOfTexts(base, "base");
  const QString baseContent = MakeCellContentKey(base, base.Text);
  const QString basePaint = MakeCellPaintKey(base, base.Text);
  for (const TMemoCase &test : cases) {
    THtmlLayoutCell cell = base;
    test.Change(cell);
    for (int round = 0; round < 2; ++round) {
      ExpectKeysOfTexts(cell, test.Name);
      ExpectKeysOfTexts(base, test.Name);
    }
    // The changed cell asked with the base cell's text, so that only the change itself counts.
    EXPECT_EQ(MakeCellContentKey(cell, base.Text) != baseContent, test.ContentChanges) << test.Name;
    EXPECT_EQ(MakeCellPaintKey(cell, base.Text) != basePaint, test.PaintChanges) << test.Name;
  }
  // State beside the cell: the style sheet for markup, the image generation for media in it.
  THtmlLayoutCell marked = base;
  marked.NestedHtml = QStringLiteral("<p>text</p>");
  const QString red = MakeCellContentKey(marked, QString());
  {
    THtmlSceneContextScope blue;
    blue.SetEmbeddedStylesText(QStringLiteral("p{color:blue}"));
    ExpectKeysOfTexts(marked, "style sheet");
    EXPECT_NE(MakeCellContentKey(marked, QString()), red);
  }
  EXPECT_EQ(MakeCellContentKey(marked, QString()), red);
  marked.NestedHtml = QStringLiteral("<p><img src=a.png></p>");
  ExpectKeysOfTexts(marked, "image generation 4");
  const QString gen4 = MakeCellPaintKey(marked, QString());
  viewer.FLastBuiltImageGeneration = 5;
  ExpectKeysOfTexts(marked, "image generation 5");
  EXPECT_NE(MakeCellPaintKey(marked, QString()), gen4);
  // Without media in the markup the generation does not reach the key text.
  marked.NestedHtml = QStringLiteral("<p>text</p>");
  EXPECT_EQ(MakeCellContentKey(marked, QString()), red);
}

// The memo lives from the scene's initialisation to its finalisation, like the measurement
// cache: keys made outside a lifetime, and in a later one, are still the digests of their texts,
// and ending a lifetime leaves nothing behind that a later end would touch again.
TEST(SceneCellKeyMemoLifetime, KeysOutsideAndAcrossLifetimes)
{
  const THtmlLayoutCell cell = MemoBaseCell();
  const QString text = HtmlMd5Hex(CellContentKeyText(cell, cell.Text));
  for (int round = 0; round < 2; ++round) {
    {
      THtmlSceneLifetime lifetime;
      EXPECT_EQ(MakeCellContentKey(cell, cell.Text), text);
      EXPECT_EQ(MakeCellContentKey(cell, cell.Text), text);
    }
    EXPECT_EQ(MakeCellContentKey(cell, cell.Text), text);
    EXPECT_EQ(MakeCellPaintKey(cell, cell.Text), HtmlMd5Hex(CellPaintKeyText(cell, cell.Text)));
  }
}

// Cell heights kept beside the measurement cache: found only for the cell, width and state they
// were kept for (a field the height key reads, the width's bits, the image generation, the viewer
// and its fast pass), the first height kept for them stays, and a field only the paint key reads
// finds the same height.
TEST_F(SceneCellKeyMemo, CellHeightsAreFoundOnlyForWhatTheirKeyNames)
{
  THtmlFakeSceneViewer viewer, other;
  viewer.FLastBuiltImageGeneration = 4;
  THtmlSceneContextScope scope;
  scope.SetActiveViewer(&viewer);
  const THtmlLayoutCell base = MemoBaseCell();
  float h = 0;
  EXPECT_FALSE(FindCellHeightMemo(base, 100, h));
  KeepCellHeightMemo(base, 100, 31);
  KeepCellHeightMemo(base, 100, 99);
  ASSERT_TRUE(FindCellHeightMemo(base, 100, h));
  EXPECT_EQ(h, 31);
  const TMemoCase cells[] = {
      {"cell text", [](THtmlLayoutCell &c) { c.Text = QStringLiteral("Zeile 2 mit etwas Text"); }, true, true},
      {"run text", [](THtmlLayoutCell &c) { c.Runs[0].Text = QStringLiteral("Zeile 1 mit etwas Test"); }, true, true},
      {"run family", [](THtmlLayoutCell &c) { c.Runs[0].FontFamily = QStringLiteral("Carlito"); }, true, true},
      {"padding", [](THtmlLayoutCell &c) { c.PaddingLeft = 4.5f; }, true, true},
      {"font size below the hundredth", [](THtmlLayoutCell &c) { c.FontSize = 13.001f; }, true, true},
      {"markup", [](THtmlLayoutCell &c) { c.NestedHtml = QStringLiteral("<p>text</p>"); }, true, true},
      {"cell link (paint only)", [](THtmlLayoutCell &c) { c.LinkHref = QStringLiteral("https://x.test"); }, false, true},
      {"opacity (paint only)", [](THtmlLayoutCell &c) { c.Opacity = 0.5f; }, false, true},
  };
  for (const TMemoCase &test : cells) {
    THtmlLayoutCell cell = base;
    test.Change(cell);
    h = 0;
    EXPECT_EQ(FindCellHeightMemo(cell, 100, h), !test.ContentChanges) << test.Name;
    EXPECT_EQ(h, test.ContentChanges ? 0 : 31) << test.Name;
  }
  for (const float width : {100.004f, 99.0f, 0.0f})
    EXPECT_FALSE(FindCellHeightMemo(base, width, h)) << width;
  viewer.FLastBuiltImageGeneration = 5;
  EXPECT_FALSE(FindCellHeightMemo(base, 100, h));
  viewer.FLastBuiltImageGeneration = 4;
  viewer.FFastLayoutPassActive = true;
  EXPECT_FALSE(FindCellHeightMemo(base, 100, h));
  viewer.FFastLayoutPassActive = false;
  {
    THtmlSceneContextScope inner;
    inner.SetActiveViewer(&other);
    other.FLastBuiltImageGeneration = 4;
    EXPECT_FALSE(FindCellHeightMemo(base, 100, h));
    inner.SetActiveViewer(nullptr);
    EXPECT_FALSE(FindCellHeightMemo(base, 100, h));
  }
  EXPECT_TRUE(FindCellHeightMemo(base, 100, h));
}

// The memo is bounded: two generations of 65,536, a height asked for again moves to the newer
// one, one left unasked is gone two generations later; and it lives with the measurement cache.
TEST(SceneCellHeightMemoLifetime, GenerationsAndLifetimes)
{
  const THtmlLayoutCell cell = MemoBaseCell();
  float h = 0;
  KeepCellHeightMemo(cell, 100, 31);
  EXPECT_FALSE(FindCellHeightMemo(cell, 100, h));  // no lifetime, no memo
  {
    THtmlSceneLifetime lifetime;
    KeepCellHeightMemo(cell, 100, 31);
    KeepCellHeightMemo(cell, 200, 17);
    for (int i = 0; i < 65536; ++i)
      KeepCellHeightMemo(cell, 1000.0f + float(i), 1);
    EXPECT_TRUE(FindCellHeightMemo(cell, 100, h));  // from the older generation, now in the newer
    EXPECT_EQ(h, 31);
    for (int i = 0; i < 65536 * 2; ++i)
      KeepCellHeightMemo(cell, 100000.0f + float(i), 1);
    EXPECT_FALSE(FindCellHeightMemo(cell, 200, h));
    EXPECT_FALSE(FindCellHeightMemo(cell, 100, h));
    KeepCellHeightMemo(cell, 300, 5);
  }
  THtmlSceneLifetime later;
  EXPECT_FALSE(FindCellHeightMemo(cell, 300, h));
}

// Through the scene's flow adapter: a table cell's height is kept under the cell as measured, and
// once the measurement cache has turned over, the heights found are the ones first measured.
TEST_F(SceneCellKeyMemo, TableCellHeightsSurviveTheMeasurementCacheTurningOver)
{
  std::vector<THtmlLayoutCell> cells;
  for (int i = 0; i < 8; ++i) {
    THtmlLayoutCell c = MemoBaseCell();
    c.Text = c.Runs[0].Text = QStringLiteral("Zelle %1 mit einem etwas längeren Text, der umbricht").arg(i);
    c.PaddingLeft = float(i);
    cells.push_back(c);
  }
  std::vector<float> first;
  for (const THtmlLayoutCell &c : cells)
    for (const float width : {60.0f, 240.0f})
      first.push_back(MeasureCellContentHeight(c, width));
  float h = 0;
  ASSERT_TRUE(FindCellHeightMemo(cells[3], 60, h));
  EXPECT_EQ(h, first[6]);
  EXPECT_GT(first[0], first[1]);  // the narrow cell wraps
  for (int i = 0; i < KHtmlMeasureCacheLimit; ++i)
    StoreTextMeasureValue(QStringLiteral("filler|%1").arg(i), 1);
  size_t k = 0;
  for (const THtmlLayoutCell &c : cells)
    for (const float width : {60.0f, 240.0f})
      EXPECT_EQ(MeasureCellContentHeight(c, width), first[k++]);
}
