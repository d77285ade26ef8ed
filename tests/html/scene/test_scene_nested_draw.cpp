// Drawing nested fragments: blank fragments, deferred placeholders, degenerate rectangles,
// culling against the visible area (and none for layer bitmaps), an item whose painter raises,
// and a fragment that contains itself drawn on a scene thread until the depth limit.
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "platform/rtl/Exception.h"
#include "scene_build_test_util.h"
#include "scene_nested_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;
using namespace kivSceneNestedTest;

namespace {

class SceneNestedDraw : public TSceneStateTest {};

const QString KDrawThree = QStringLiteral("<p>first line</p><p>second line</p><p>third line</p>");

// A viewer that sees 0..800 x 0..600 (the 200 px margin makes it -200..1000 x -200..800).
struct TDrawView {
  THtmlFakeSceneViewer Viewer;
  THtmlRecordingCanvas Canvas;
  TDrawView()
  {
    Viewer.FWidth = 800;
    Viewer.FHeight = 600;
  }
  QStringList Draw(const TRectF &ARect, const QString &AHtml)
  {
    Viewer.Drawn.clear();
    DrawNestedHtml(&Viewer, Canvas, ARect, AHtml);
    return Viewer.Drawn;
  }
};

} // namespace

TEST_F(SceneNestedDraw, WhatIsDrawnWhere)
{
  const QStringList three{QStringLiteral("text"), QStringLiteral("text"), QStringLiteral("text")};
  struct TCase {
    const char *Name;
    TRectF Rect;
    QString Html;
    bool Deferred, Capture, Layer;
    QStringList Expected;
  } cases[] = {
      {"a plain fragment", {10, 10, 300, 200}, KDrawThree, false, false, false, three},
      {"white space only", {10, 10, 300, 200}, QStringLiteral(" \n\t"), false, false, false, {}},
      {"deferred placeholders", {10, 10, 300, 200}, KDrawThree, true, false, false, {QStringLiteral("skeleton")}},
      {"deferred placeholders in capture mode", {10, 10, 300, 200}, KDrawThree, true, true, false, three},
      {"height 0 draws into one pixel", {10, 10, 300, 10}, KDrawThree, false, false, false, three},
      {"width 0 draws nothing", {10, 10, 10, 200}, KDrawThree, false, false, false, {}},
      {"far below the visible area", {10, 900, 300, 1000}, KDrawThree, false, false, false, {}},
      {"touching the grown visible area", {10, 800, 300, 1000}, QStringLiteral("<div>one</div>"), false, false,
       false, {QStringLiteral("text")}},
      {"far below, painting a layer bitmap", {10, 900, 300, 1000}, KDrawThree, false, false, true, three},
  };
  for (const TCase &c : cases) {
    ClearSharedSceneCaches();
    TDrawView v;
    v.Viewer.FSceneUsesDeferredContentPlaceholders = c.Deferred;
    v.Viewer.FCaptureSnapshotMode = c.Capture;
    v.Viewer.FPaintingLayerBitmap = c.Layer;
    EXPECT_EQ(v.Draw(c.Rect, c.Html), c.Expected) << c.Name;
    // Nothing drawn for a blank fragment also means the cache was not asked.
    if (c.Html.trimmed().isEmpty())
      EXPECT_EQ(NestedSceneCacheCount(), 0) << c.Name;
  }
}

TEST_F(SceneNestedDraw, ItemsAreMovedIntoTheRectangleAndCulledOneByOne)
{
  QString tall;
  for (int i = 0; i < 60; ++i)
    tall += QStringLiteral("<p style=\"margin:0;line-height:40px\">row %1</p>").arg(i);
  TDrawView v;
  QList<TRectF> rects;
  v.Viewer.OnDraw = [&](IHtmlCanvas &, const QString &, const THtmlPaintItem &AItem) { rects << AItem.Rect; };
  const QStringList drawn = v.Draw({100, 50, 400, 2450}, tall);
  const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(tall, &v.Viewer, 300);
  ASSERT_EQ(entry->Items.size(), 60);
  // Rows reaching into -200..800 are painted, moved by the rectangle's corner; the rest skipped.
  int expected = 0;
  for (const TRectF &b : entry->ItemVisualBounds)
    expected += (b.Top + 50 <= 800 && b.Bottom + 50 >= -200) ? 1 : 0;
  EXPECT_EQ(drawn.size(), expected);
  EXPECT_LT(expected, 60);
  ASSERT_FALSE(rects.isEmpty());
  EXPECT_FLOAT_EQ(rects[0].Left, entry->Items[0].Rect.Left + 100);
  EXPECT_FLOAT_EQ(rects[0].Top, entry->Items[0].Rect.Top + 50);
  // The same with a layer bitmap: every row.
  v.Viewer.FPaintingLayerBitmap = true;
  EXPECT_EQ(v.Draw({100, 50, 400, 2450}, tall).size(), 60);
}

TEST_F(SceneNestedDraw, AnItemWhosePainterRaisesIsSkipped)
{
  TDrawView v;
  int calls = 0;
  v.Viewer.OnDraw = [&](IHtmlCanvas &, const QString &, const THtmlPaintItem &) {
    if (++calls == 2)
      throw EInvalidOp(QStringLiteral("painter failed"));
  };
  TLogCapture log;
  EXPECT_EQ(v.Draw({0, 0, 300, 200}, KDrawThree).size(), 3);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(log.Contains(QStringLiteral("nested scene draw failed idx=1 kind=0 err=EInvalidOp: painter failed")));
  EXPECT_EQ(SceneThreadContext(), THtmlSceneThreadContext());
}

TEST_F(SceneNestedDraw, TheContextIsSetForThePaintersAndRestored)
{
  TDrawView v;
  v.Viewer.FEmbeddedStylesText = QStringLiteral("<style>p{color:green}</style>");
  THtmlSceneThreadContext seen;
  v.Viewer.OnDraw = [&](IHtmlCanvas &, const QString &, const THtmlPaintItem &) { seen = SceneThreadContext(); };
  v.Draw({0, 0, 300, 200}, KDrawThree);
  EXPECT_EQ(seen.ActiveViewer, &v.Viewer);
  EXPECT_EQ(seen.EmbeddedStylesText, v.Viewer.FEmbeddedStylesText);
  EXPECT_EQ(seen.NestedDrawDepth, 1);
  EXPECT_EQ(SceneThreadContext(), THtmlSceneThreadContext());
}

// A fragment whose item paints the fragment again, on a thread with the scene stack (the suite
// also runs under AddressSanitizer): 44 levels are drawn as the fragment, the 45th as text, and
// the next call draws nothing.
TEST_F(SceneNestedDraw, AFragmentContainingItselfStopsAtTheDepthLimit)
{
  const QString self = QStringLiteral("<div style=\"color:#0000c0\"><b>SELF</b> contains itself</div>");
  TLogCapture log;
  int deepest = 0;
  int paints = 0;
  QStringList textsAt45;
  std::vector<bool> recursed(64, false);
  QThread *t = RunOnSceneThread([&] {
    TDrawView v;
    v.Viewer.OnDraw = [&](IHtmlCanvas &ACanvas, const QString &, const THtmlPaintItem &AItem) {
      ++paints;
      const int depth = SceneThreadContext().NestedDrawDepth;
      deepest = std::max(deepest, depth);
      if (depth == 45)
        for (const THtmlTextLayoutToken &tok : AItem.TextTokens)
          textsAt45 << tok.Text;
      // One item per level paints the fragment again (several would multiply the calls).
      if (!recursed[depth]) {
        recursed[depth] = true;
        DrawNestedHtml(&v.Viewer, ACanvas, AItem.Rect, self);
      }
    };
    v.Draw({0, 0, 400, 100}, self);
  });
  JoinSceneThread(t);
  EXPECT_EQ(deepest, 45);
  EXPECT_GE(paints, 45);
  EXPECT_EQ(log.Count(QStringLiteral("nested-scene draw fallback depth=44 ")), 1);
  EXPECT_GE(log.Count(QStringLiteral("nested-scene draw depth limit hit depth=45 ")), 1);
  // The innermost level shows the fragment's text.
  EXPECT_TRUE(textsAt45.join(QString()).contains(QStringLiteral("SELF")));
}

// The same fragment built 45 levels deep on a scene thread: beyond 40 levels it is built as text.
TEST_F(SceneNestedDraw, ADeepBuildOnASceneThreadTurnsIntoText)
{
  TLogCapture log;
  int deepest = 0;
  THtmlSceneCacheEntryPtr top;
  QThread *t = RunOnSceneThread([&] {
    THookMeasurerScope hook([&](const QString &AText) {
      static const QRegularExpression level(QStringLiteral("DEEP(\\d+)"));
      const QRegularExpressionMatch m = level.match(AText);
      if (!m.hasMatch())
        return;
      const int n = m.captured(1).toInt();
      deepest = std::max(deepest, SceneThreadContext().NestedSceneDepth);
      if (n < 48)
        GetNestedSceneEntry(QStringLiteral("<p>DEEP%1</p>").arg(n + 1), nullptr, 200);
    });
    top = GetNestedSceneEntry(QStringLiteral("<p>DEEP1</p>"), nullptr, 200);
  });
  JoinSceneThread(t);
  ASSERT_TRUE(top);
  EXPECT_FALSE(top->Items.isEmpty());
  EXPECT_EQ(deepest, 48);
  EXPECT_EQ(log.Count(QStringLiteral("nested-scene depth limit hit depth=")), 8);
}
