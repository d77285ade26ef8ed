// Cell content and paint keys found again by their fingerprints: whatever was asked before, a
// key is always the digest of the key text of the cell as it is now.
#include <gtest/gtest.h>

#include <functional>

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
