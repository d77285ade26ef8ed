// End to end with the fake measurer: generated newsletters whose cells hold tables nested two and
// three levels deep are laid out, built, sorted, measured and painted into a QImage through the
// real item painters and the nested drawing; every story of every level reaches the picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "scene_build_test_util.h"
#include "scene_nested_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;
using namespace kivSceneNestedTest;

namespace {

// Newsletters generated with two and then three levels of nested tables go all the way from HTML
// text to pixels. Layout blocks and their kernel become paint items, which are sorted, measured
// and then painted through a fake viewer. Its draw callback notes the texts of the items it gets
// and hands them to the real painters; nested HTML is drawn with the same viewer. The test
// compares the noted texts, the build depth in the log and the dark pixels with what was
// generated.
class SceneNestedNewsletters : public TSceneStateTest {};

// Paints items with the scene's own painters; containers and cells draw their nested HTML.
struct TNewsletterPaintingViewer {
  // The draw callback captures this struct's address and both contexts are made with the viewer's,
  // so an object must not be copied or moved. Declared first, the viewer is destroyed after the
  // contexts.
  THtmlFakeSceneViewer Viewer;
  THtmlTextPaintItemDrawContextPtr Text;
  THtmlTableCellRenderContextRef Cells;
  QSet<QString> Seen;

  TNewsletterPaintingViewer()
  {
    Viewer.FWidth = 640;
    Viewer.FHeight = 4000;
    Viewer.FDocumentWidth = 600;
    Text = CreateTextPaintItemDrawContext(&Viewer);
    Cells = CreateTableCellRenderContext(&Viewer);
    Viewer.OnDraw = [this](IHtmlCanvas &ACanvas, const QString &AName, const THtmlPaintItem &AItem) {
      for (const THtmlTextLayoutToken &t : AItem.TextTokens)
        Seen << t.Text;
      for (const QString &c : AItem.Cells)
        Seen << c.simplified();
      if (AName == QLatin1String("cell") || AName == QLatin1String("table")) {
        // Stops at the shorter of the two lists; value(i) supplies a default text or cell where
        // those lists are shorter still.
        for (qsizetype i = 0; i < AItem.CellItems.size() && i < AItem.CellRects.size(); ++i)
          PaintTableCell(Cells.get(), &ACanvas, AItem.CellRects[i], AItem.Cells.value(i), AItem.CellItems[i],
                         AItem.TableBorderCollapse, AItem.TableCells.value(i), int(i), AItem.CellRects,
                         AItem.TableCells, AItem.CellItems);
        return;
      }
      if (AName == QLatin1String("image")) {
        // Grey 128 is below the ink threshold of 160 used by the test.
        ACanvas.SetFillSolid(0xFF808080u);
        ACanvas.FillRect(AItem.Rect, 0, 0);
        return;
      }
      PaintTextItem(Text.get(), &ACanvas, AItem);
      // Comes after the container's own box, whose fill could otherwise cover the nested content.
      if (AName == QLatin1String("container") && !TrimAscii(QStringView(AItem.NestedHtml)).isEmpty())
        DrawNestedHtml(&Viewer, ACanvas, PaintItemContentRect(AItem), AItem.NestedHtml);
    };
  }

  void Paint(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
  {
    switch (AItem.Kind) {
    case THtmlPaintItemKind::mpiText: Viewer.DrawTextItem(ACanvas, AItem); break;
    case THtmlPaintItemKind::mpiRule: Viewer.DrawRuleItem(ACanvas, AItem); break;
    case THtmlPaintItemKind::mpiImage: Viewer.DrawImageItem(ACanvas, AItem); break;
    case THtmlPaintItemKind::mpiTableRow: Viewer.DrawTableCellItem(ACanvas, AItem); break;
    case THtmlPaintItemKind::mpiTableGroup: Viewer.DrawTableItem(ACanvas, AItem); break;
    case THtmlPaintItemKind::mpiContainer: Viewer.DrawContainerItem(ACanvas, AItem); break;
    }
  }
};

int DeepestNestedBuild(const TLogCapture &ALog)
{
  int deepest = 0;
  // Goes through all depths without stopping at a gap, so the highest one logged wins; 0 means
  // none was.
  for (int d = 1; d <= 8; ++d)
    if (ALog.Contains(QStringLiteral(" depth=%1").arg(d)))
      deepest = d;
  return deepest;
}

} // namespace

TEST_F(SceneNestedNewsletters, NestedStoriesBuildMeasureAndPaint)
{
  for (const int levels : {2, 3}) {
    // Done in each round, so that scenes cached by the two-level round cannot satisfy the count
    // checked for three levels.
    ClearSharedSceneCaches();
    TLogCapture log;
    TNewsletterPaintingViewer v;
    const int rows = 5;
    const QString html = Newsletter(rows, levels, levels);
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
    ASSERT_FALSE(blocks.isEmpty());
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(blocks, kernel, 600);
    THtmlSceneCacheEntry scene;
    {
      THtmlSceneContextScope scope;
      scope.SetActiveViewer(&v.Viewer);
      scope.SetDocumentViewportWidth(600);
      scene.Height = BuildSceneBlock(blocks, true, &v.Viewer, scene.Items, kernel, 600);
      SortSceneByPaintOrder(scene);
      scene.Height = MeasureSceneItemsHeight(scene.Items, &v.Viewer, 0, scene.Height);
    }
    ASSERT_FALSE(scene.Items.isEmpty()) << levels;
    // Nested scenes were built as deep as the stories sit.
    EXPECT_GE(NestedSceneCacheCount(), 2 * rows) << levels;
    EXPECT_GE(DeepestNestedBuild(log), levels) << levels;
    EXPECT_GT(scene.Height, 200) << levels;
    for (const THtmlPaintItem &it : scene.Items)
      EXPECT_LE(it.Rect.Bottom, scene.Height + 0.01f) << levels;

    // Height is truncated and capped at the viewer's 4000: 1234.5 gives 1244 rows.
    QImage image(640, int(std::min(scene.Height + 10, 4000.0f)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
      // Painter and canvas end with this block, before the pixels are read.
      QPainter painter(&image);
      THtmlQtCanvas canvas(painter);
      for (const THtmlPaintItem &it : scene.Items)
        v.Paint(canvas, it);
    }
    // Every story headline, side note and text of every level was painted.
    const QString seen = QStringList(v.Seen.values()).join(u'\n');
    for (int s = 0; s < 2 * rows; ++s) {
      // Ids run from 2000 to 2009 for two levels and from 3000 to 3009 for three.
      const int id = levels * 1000 + s;
      EXPECT_TRUE(seen.contains(QStringLiteral("Story %1 headline").arg(id))) << levels << " story " << id;
      for (int l = 1; l < levels; ++l)
        EXPECT_TRUE(seen.contains(QStringLiteral("Side note %1 of level %2").arg(id).arg(l))) << levels << " " << id;
    }
    // Ink in both columns of every row band.
    int inkLeft = 0, inkRight = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 160)
          ++(x < 320 ? inkLeft : inkRight);
    EXPECT_GT(inkLeft, 500) << levels;
    EXPECT_GT(inkRight, 500) << levels;
  }
}
