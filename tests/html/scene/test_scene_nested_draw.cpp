// Drawing nested fragments: blank fragments, deferred placeholders, degenerate rectangles,
// culling against the visible area (and none for layer bitmaps), an item whose painter raises,
// and a fragment that contains itself drawn on a scene thread until the depth limit.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "html/scene/kivHtml.Canvas.h"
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

namespace {

// One box of the fragment with the style's effects, drawn at (10, 20).
struct TEffectDraw {
  bool OnGivenCanvas = false;   // the item painter got the caller's canvas (no bitmap of its own)
  TRectF PaintedRect;           // the item's rectangle as the painter got it
  QList<THtmlCanvasOp> Images;  // the bitmaps composited onto the caller's canvas
  QList<THtmlCanvasOp> Matrices, Clips;
  int Painted = 0;
};

TEffectDraw DrawEffectBox(const char *AStyle, bool ALayer = false)
{
  ClearSharedSceneCaches();
  TDrawView v;
  v.Viewer.FPaintingLayerBitmap = ALayer;
  TEffectDraw r;
  v.Viewer.OnDraw = [&](IHtmlCanvas &ACanvas, const QString &, const THtmlPaintItem &AItem) {
    ++r.Painted;
    r.OnGivenCanvas = &ACanvas == &v.Canvas;
    r.PaintedRect = AItem.Rect;
  };
  v.Draw({10, 20, 410, 420},
         QStringLiteral("<div style=\"width:300px;height:200px;background:#ff0000;%1\"></div>").arg(QLatin1String(AStyle)));
  for (const THtmlCanvasOp &op : v.Canvas.Ops()) {
    if (op.Kind == THtmlCanvasOpKind::hcoDrawImage)
      r.Images << op;
    else if (op.Kind == THtmlCanvasOpKind::hcoMultiplyMatrix)
      r.Matrices << op;
    else if (op.Kind == THtmlCanvasOpKind::hcoIntersectClip)
      r.Clips << op;
  }
  return r;
}

} // namespace

// Opacity, filters and a rounded overflow clip go through a bitmap of the item composited at the
// item's opacity; a transform and a clip-path inset are applied on the caller's canvas; isolation
// alone changes nothing; an invisible item is not painted at all.
TEST_F(SceneNestedDraw, ItemsPaintWithTheirOwnEffects)
{
  const TRectF box{10, 20, 310, 220};
  struct TCase {
    const char *Style;
    bool OnGivenCanvas;
    int Images;
    float Opacity;
    bool Matrix;
    bool Clip;
  } cases[] = {
      {"", true, 0, 1, false, false},
      {"isolation:isolate", true, 0, 1, false, false},
      {"opacity:0.5", false, 1, 0.5f, false, false},
      {"filter:grayscale(1)", false, 1, 1, false, false},
      {"filter:blur(3px)", false, 1, 1, false, false},
      {"overflow:hidden;border-radius:20px", false, 1, 1, false, false},
      {"transform:translate(30px,40px)", true, 0, 1, true, false},
      {"clip-path:inset(10px 20px 30px 40px)", true, 0, 1, false, true},
      {"opacity:0.25;transform:translate(30px,40px)", false, 1, 0.25f, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Style);
    const TEffectDraw d = DrawEffectBox(c.Style);
    ASSERT_EQ(d.Painted, 1);
    EXPECT_EQ(d.OnGivenCanvas, c.OnGivenCanvas);
    // The painter sees the item where it is drawn, with or without a bitmap in between.
    EXPECT_FLOAT_EQ(d.PaintedRect.Left, box.Left);
    EXPECT_FLOAT_EQ(d.PaintedRect.Top, box.Top);
    ASSERT_EQ(d.Images.size(), c.Images);
    if (c.Images > 0) {
      EXPECT_FLOAT_EQ(d.Images[0].Opacity, c.Opacity);
      // The bitmap covers the visual bounds: the box, grown by twice a blur.
      const float grow = QByteArray(c.Style).contains("blur") ? 6 : 0;
      EXPECT_FLOAT_EQ(d.Images[0].Rect.Left, box.Left - grow);
      EXPECT_FLOAT_EQ(d.Images[0].Rect.Bottom, box.Bottom + grow);
      EXPECT_EQ(d.Images[0].ImageSize, QSize(int(box.Width() + 2 * grow), int(box.Height() + 2 * grow)));
    }
    ASSERT_EQ(!d.Matrices.isEmpty(), c.Matrix);
    if (c.Matrix) {
      EXPECT_FLOAT_EQ(d.Matrices[0].Matrix.m31, 30);
      EXPECT_FLOAT_EQ(d.Matrices[0].Matrix.m32, 40);
    }
    if (c.Clip) {
      ASSERT_EQ(d.Clips.size(), 1);
      // The inset is taken of the box where it is drawn.
      EXPECT_FLOAT_EQ(d.Clips[0].Rect.Left, box.Left + 40);
      EXPECT_FLOAT_EQ(d.Clips[0].Rect.Top, box.Top + 10);
      EXPECT_FLOAT_EQ(d.Clips[0].Rect.Right, box.Right - 20);
      EXPECT_FLOAT_EQ(d.Clips[0].Rect.Bottom, box.Bottom - 30);
    }
  }
  EXPECT_EQ(DrawEffectBox("opacity:0").Painted, 0);
}

// A translucent item much larger than the visible area gets a bitmap of what can reach the visible
// area only; painting a layer bitmap (no culling) it gets all of it, up to the size limit of one
// bitmap, beyond which it is painted straight onto the canvas without its opacity.
TEST_F(SceneNestedDraw, CompositeBitmapsStayWithinTheVisibleAreaAndTheLimits)
{
  ClearSharedSceneCaches();
  const QString tall = QStringLiteral("<div style=\"width:300px;height:5000px;background:#ff0000;opacity:0.5\"></div>");
  const QString huge = QStringLiteral("<div style=\"width:3000px;height:3000px;background:#ff0000;opacity:0.5\"></div>");
  struct TCase {
    const char *Name;
    QString Html;
    TRectF Rect;
    bool Layer;
    int Images;
    TRectF Dest;
  } cases[] = {
      // The viewer sees -200..1000 x -200..800 with its margin.
      {"tall, culled", tall, {10, 20, 310, 5020}, false, 1, {10, 20, 310, 800}},
      {"tall, in a layer bitmap", tall, {10, 20, 310, 5020}, true, 1, {10, 20, 310, 5020}},
      {"beyond one bitmap's pixels", huge, {0, 0, 3000, 3000}, true, 0, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TDrawView v;
    v.Viewer.FPaintingLayerBitmap = c.Layer;
    bool onGiven = false;
    v.Viewer.OnDraw = [&](IHtmlCanvas &ACanvas, const QString &, const THtmlPaintItem &) {
      onGiven = &ACanvas == &v.Canvas;
    };
    ASSERT_EQ(v.Draw(c.Rect, c.Html).size(), 1);
    QList<THtmlCanvasOp> images;
    for (const THtmlCanvasOp &op : v.Canvas.Ops())
      if (op.Kind == THtmlCanvasOpKind::hcoDrawImage)
        images << op;
    ASSERT_EQ(images.size(), c.Images);
    EXPECT_EQ(onGiven, c.Images == 0);
    if (c.Images > 0) {
      EXPECT_EQ(images[0].Rect, c.Dest);
      EXPECT_FLOAT_EQ(images[0].Opacity, 0.5f);
    }
  }
}

// Composites nest with the fragments, each level holding its bitmap while the next paints; past
// 64 MiB on the thread a level paints straight onto the canvas it was given.
TEST_F(SceneNestedDraw, NestedCompositesShareOneBudget)
{
  ClearSharedSceneCaches();
  // 2800 x 2800 pixels are 31.4 MB: two levels fit, the third does not.
  const QString level = QStringLiteral("<div style=\"width:2800px;height:2800px;background:#00ff00;opacity:0.9\"></div>");
  TDrawView v;
  v.Viewer.FPaintingLayerBitmap = true;
  std::vector<IHtmlCanvas *> canvases;
  v.Viewer.OnDraw = [&](IHtmlCanvas &ACanvas, const QString &, const THtmlPaintItem &AItem) {
    canvases.push_back(&ACanvas);
    if (canvases.size() < 4)
      DrawNestedHtml(&v.Viewer, ACanvas, AItem.Rect, level);
  };
  v.Draw({0, 0, 2800, 2800}, level);
  ASSERT_EQ(canvases.size(), 4u);
  EXPECT_NE(canvases[0], &v.Canvas);
  EXPECT_NE(canvases[1], canvases[0]);
  // The third level paints onto the second level's bitmap, and so does the fourth.
  EXPECT_EQ(canvases[2], canvases[1]);
  EXPECT_EQ(canvases[3], canvases[1]);
}

// A composite's bitmap goes back onto the canvas pixel for pixel: at a device pixel ratio of 1.5 a
// box of an odd number of units covers a fractional number of pixels, and a bitmap of the
// rounded-up size drawn back into the box was squeezed by a third of a pixel, which drops a row
// or a column (a line of text lost its baseline that way). Rows one unit apart show it: the
// rounded clip's inside must look as the same box painted straight onto the canvas.
TEST_F(SceneNestedDraw, ACompositeBitmapGoesBackPixelForPixel)
{
  struct TCase {
    const char *Name;
    qreal Ratio;
    int Width, Height;
  } cases[] = {
      {"ratio 1.5, odd sides", 1.5, 101, 61},
      {"ratio 1.5, even sides", 1.5, 100, 60},
      {"ratio 1.25", 1.25, 103, 59},
      {"ratio 2", 2, 101, 61},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QImage shown[2];
    for (int rounded = 0; rounded < 2; ++rounded) {
      ClearSharedSceneCaches();
      THtmlFakeSceneViewer viewer;
      viewer.FWidth = 800;
      viewer.FHeight = 600;
      // Dark one-unit rows every other unit and a column every third, over the whole box.
      viewer.OnDraw = [](IHtmlCanvas &ACanvas, const QString &, const THtmlPaintItem &AItem) {
        ACanvas.SetFillSolid(0xFF202020u);
        for (float y = AItem.Rect.Top; y + 1 <= AItem.Rect.Bottom; y += 2)
          ACanvas.FillRect({AItem.Rect.Left, y, AItem.Rect.Right, y + 1}, 0, 0);
        for (float x = AItem.Rect.Left + 1; x + 1 <= AItem.Rect.Right; x += 3)
          ACanvas.FillRect({x, AItem.Rect.Top, x + 1, AItem.Rect.Bottom}, 0, 0);
      };
      QImage image(int(200 * c.Ratio), int(120 * c.Ratio), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(c.Ratio);
      image.fill(Qt::white);
      {
        QPainter painter(&image);
        THtmlQtCanvas canvas(painter);
        const QString style = rounded ? QStringLiteral("overflow:hidden;border-radius:6px;") : QString();
        DrawNestedHtml(&viewer, canvas, {10, 20, 190, 110},
                       QStringLiteral("<div style=\"%1width:%2px;height:%3px;background:#ffffff\"></div>")
                           .arg(style)
                           .arg(c.Width)
                           .arg(c.Height));
      }
      shown[rounded] = image;
    }
    // The inside of the box, away from the rounded corners.
    int differing = 0;
    const int left = int(std::ceil((10 + 8) * c.Ratio)), top = int(std::ceil((20 + 8) * c.Ratio));
    const int right = int((10 + c.Width - 8) * c.Ratio), bottom = int((20 + c.Height - 8) * c.Ratio);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        differing += std::abs(qGray(shown[0].pixel(x, y)) - qGray(shown[1].pixel(x, y))) > 8;
    EXPECT_EQ(differing, 0);
  }
}
