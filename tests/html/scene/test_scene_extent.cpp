// Scene extent (items, hidden items, nested scenes of containers, the depth limit) and the image
// layout impact of paint items, with real nested scenes and the fake measurer.
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// Checks how far down a list of paint items reaches and how strongly an image URL bears on an
// item's layout. Extents are measured on plain items and on containers whose HTML is laid out as a
// nested scene. Expected values for those are computed from the same nested scene at the same
// content width, so they don't depend on font metrics. Both functions are driven by tables of
// named cases, and the name is printed when a case fails.
class SceneExtent : public TSceneStateTest {};

THtmlPaintItem ExtentItem(THtmlPaintItemKind AKind, const TRectF &ARect)
{
  THtmlPaintItem it;
  it.Kind = AKind;
  it.Rect = ARect;
  return it;
}

// Five paragraphs, so that the nested scene is far taller than the 10 px container that holds it.
const QString KExtentNested = QStringLiteral("<p>one</p><p>two</p><p>three</p><p>four</p><p>five</p>");

// Lowest item edge of the nested scene, in that scene's own coordinates. It starts at 0, so a
// scene without items measures 0.
float ExtentNestedBottom(const QString &AHtml, float AWidth)
{
  float b = 0;
  for (const THtmlPaintItem &it : GetNestedSceneEntry(AHtml, nullptr, AWidth)->Items)
    b = std::max(b, it.Rect.Bottom);
  return b;
}

} // namespace

TEST_F(SceneExtent, ItemsHiddenItemsAndNestedContainers)
{
  THtmlPaintItem hidden = ExtentItem(THtmlPaintItemKind::mpiText, {0, 0, 10, 500});
  // Its bottom of 500 would win over the 120 of the plain item if hidden items were measured.
  hidden.VisibilityHidden = true;
  const THtmlPaintItem plain = ExtentItem(THtmlPaintItemKind::mpiText, {0, 100, 10, 120});
  THtmlPaintItem container = ExtentItem(THtmlPaintItemKind::mpiContainer, {10, 30, 210, 40});
  container.NestedHtml = KExtentNested;
  container.PaddingTop = 5;
  container.PaddingLeft = 4;
  THtmlPaintItem recorded = container;
  // A recorded height takes the place of measuring the nested scene: 30 + 5 + 300 = 335. The
  // bottom padding of -7 must not bring that down to 328.
  recorded.NestedVisualHeight = 300;
  recorded.PaddingBottom = -7;  // negative paddings count as 0
  THtmlPaintItem clipped = container;
  // With hidden overflow the nested scene cannot show below the box, so the container's own bottom
  // of 40 is the answer.
  clipped.OverflowHidden = true;
  THtmlPaintItem narrow = container;
  narrow.Rect = {10, 30, 12, 40};
  narrow.PaddingLeft = 3;  // no content width left
  // Makes sure the nested scene sticks out of the box; otherwise the cases below would pass
  // without it being measured.
  ASSERT_GT(ExtentNestedBottom(KExtentNested, 196), 60);
  // The content starts at 30 + 5 = 35 and is 200 - 4 = 196 wide. Another width could wrap the text
  // differently and change the height.
  const float nested = 35 + ExtentNestedBottom(KExtentNested, 196);
  struct TCase {
    const char *Name;
    THtmlPaintItems Items;
    int Depth;
    float Expected;
  } cases[] = {
      {"hidden and plain", {hidden, plain}, 0, 120},
      {"nested scene at the content rectangle", {container}, 0, nested},
      {"recorded visual height", {recorded}, 0, 30 + 5 + 300},
      {"clipped container", {clipped}, 0, 40},
      {"no content width", {narrow}, 0, 40},
      {"depth 40 measures its items but not deeper", {container}, 40, 40},
      {"depth 41 measures nothing", {plain, container}, 41, 0},
      {"nothing", {}, 0, 0},
  };
  for (const TCase &c : cases)
    EXPECT_FLOAT_EQ(MeasureSceneItemsExtent(c.Items, nullptr, {0, 0}, c.Depth), c.Expected) << c.Name;
  // The y part of the offset shifts the result by 50; the x part of 3 leaves it alone, so it does
  // not narrow the nested scene either.
  EXPECT_FLOAT_EQ(MeasureSceneItemsExtent({container}, nullptr, {3, 50}, 0), nested + 50);
}

TEST_F(SceneExtent, HeightTakesTheTopAndTheFlow)
{
  const THtmlPaintItems items{ExtentItem(THtmlPaintItemKind::mpiText, {0, 10, 10, 120})};
  // The result is the larger of the item extent and the flow. A top of 20 is added to the 120, but
  // one of -20 is taken as 0 and does not give 100. Without items the flow of 77 stands, even
  // above the top of 50.
  struct TCase {
    THtmlPaintItems Items;
    float Top, Flow, Expected;
  } cases[] = {
      {items, 0, 0, 120},   {items, 20, 0, 140}, {items, -20, 0, 120},
      {items, 0, 300, 300}, {{}, 50, 77, 77},
  };
  for (const TCase &c : cases)
    EXPECT_FLOAT_EQ(MeasureSceneItemsHeight(c.Items, nullptr, c.Top, c.Flow), c.Expected) << c.Top << " " << c.Flow;
}

TEST_F(SceneExtent, ImageLayoutImpact)
{
  const QString url = QStringLiteral("https://img.example.invalid/a.png");
  // Differs from the first URL only in the case of its scheme and must still match it.
  const QString same = QStringLiteral("HTTPS://img.example.invalid/a.png");
  THtmlPaintItem sized = ExtentItem(THtmlPaintItemKind::mpiImage, {0, 0, 10, 10});
  sized.ImageKey = url;
  sized.ImageWidthHint = 100;
  sized.ImageHeightHint = 50;
  THtmlPaintItem unsized = sized;
  // One missing hint is enough: the size then depends on the loaded image, and the impact rises
  // from 1 to 2.
  unsized.ImageHeightHint = 0;
  THtmlPaintItem background = ExtentItem(THtmlPaintItemKind::mpiContainer, {});
  background.BackgroundImageKey = same;
  THtmlPaintItem nested = ExtentItem(THtmlPaintItemKind::mpiContainer, {});
  nested.NestedHtml = QStringLiteral("<div><img src=\"%1\"></div>").arg(url);
  THtmlPaintItem nestedClipped = nested;
  // Whatever size the nested image takes, it cannot push anything outside a clipped box, so the
  // impact drops from 2 to 1.
  nestedClipped.OverflowHidden = true;
  THtmlPaintItem token = ExtentItem(THtmlPaintItemKind::mpiText, {});
  token.TextTokens.resize(2);
  // The image is the second token, so a search that looks at the first one only would miss it.
  token.TextTokens[1].Kind = THtmlLayoutRunKind::mlrImage;
  token.TextTokens[1].EditEmbed().ImageKey = url;
  THtmlPaintItem textNamingUrl = ExtentItem(THtmlPaintItemKind::mpiText, {});
  textNamingUrl.TextTokens.resize(1);
  textNamingUrl.TextTokens[0].EditEmbed().ImageKey = url;  // a text token, not an image
  THtmlPaintItem cell = ExtentItem(THtmlPaintItemKind::mpiTableRow, {});
  cell.CellItems.resize(1);
  cell.CellItems[0].ImageUrl = url;
  THtmlPaintItem row = ExtentItem(THtmlPaintItemKind::mpiTableGroup, {});
  row.TableRows.resize(2);
  // Only the second row carries the background, which proves that the search goes past the first.
  row.TableRows[1].BackgroundImageKey = url;
  THtmlPaintItem sizedWithRowBackground = sized;
  sizedWithRowBackground.TableRows = row.TableRows;
  // Expected is 0 when the item does not use the URL, 1 when it does but keeps its layout, and 2
  // when the image's size can change the layout.
  struct TCase {
    const char *Name;
    THtmlPaintItem Item;
    QString Url;
    uint8_t Expected;
  } cases[] = {
      {"image with both hints", sized, url, 1},
      {"image without a height hint", unsized, url, 2},
      {"image of another URL", sized, QStringLiteral("https://img.example.invalid/b.png"), 0},
      {"background image (case ignored)", background, url, 1},
      {"nested unsized image", nested, url, 2},
      {"clipped container with a nested unsized image", nestedClipped, url, 1},
      {"image token", token, url, 2},
      {"text token naming the URL", textNamingUrl, url, 0},
      {"unsized cell image", cell, url, 2},
      {"row background", row, url, 1},
      {"sized image and row background", sizedWithRowBackground, url, 1},
      {"nothing", ExtentItem(THtmlPaintItemKind::mpiText, {}), url, 0},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(GetSceneImageLayoutImpact(c.Item, c.Url), c.Expected) << c.Name;
}
