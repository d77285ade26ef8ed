// Whole documents through scene, plan and painter: the plan of every fixture keeps its
// invariants, and each fixture is painted offscreen into a PNG under the build tree's
// test-artefacts/html-viewer/ for reading.
#include "viewer_paint_fixtures.h"
#include "viewer_paint_test_util.h"

#include <QDir>

#include <set>

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

class ViewerPaintFixtures : public TViewerFixture {};

// Loads the page synchronously (capture mode) and paints it as the canvas would.
std::unique_ptr<THtmlViewerViewport> LoadFixture(const QString &AHtml, int AWidth, int AHeight)
{
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
  v->resize(AWidth, AHeight);
  v->show();
  v->SetCaptureSnapshotMode(true);
  v->LoadHtml(AHtml);
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
  return v;
}

QImage PaintViewport(THtmlViewerViewport &AViewport, int AWidth, int AHeight)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  THtmlQtCanvas canvas(painter);
  AViewport.PaintSceneToCanvas(canvas, TRectF{0, 0, float(AWidth), float(AHeight)});
  return image;
}

void CheckPlanInvariants(const THtmlViewerViewport &V)
{
  const THtmlPaintLayers &layers = V.PaintLayers();
  const THtmlPaintChunks &chunks = V.PaintChunks();
  const THtmlStackingContexts &contexts = V.StackingContexts();
  const int items = int(V.Items().size());
  // Parents and children agree, indexes in range.
  for (int i = 0; i < layers.size(); ++i) {
    const THtmlPaintLayer &l = layers[i];
    ASSERT_GE(l.ParentLayerIndex, -1);
    ASSERT_LT(l.ParentLayerIndex, layers.size());
    if (l.ParentLayerIndex >= 0)
      EXPECT_TRUE(layers[l.ParentLayerIndex].ChildLayerIndexes.contains(i)) << "layer " << i;
    for (const int c : l.ChildLayerIndexes) {
      ASSERT_GE(c, 0);
      ASSERT_LT(c, layers.size());
      EXPECT_EQ(layers[c].ParentLayerIndex, i);
    }
    for (const int it : l.ItemIndexes) {
      EXPECT_GE(it, 0);
      EXPECT_LT(it, items);
    }
    EXPECT_GE(l.ChunkIndex, -1);
    EXPECT_LT(l.ChunkIndex, chunks.size());
  }
  // Every item in exactly one chunk, every chunk in one context.
  std::vector<int> itemChunks(size_t(items), 0);
  for (const THtmlPaintChunk &c : chunks)
    for (const int it : c.ItemIndexes)
      if (it >= 0 && it < items)
        ++itemChunks[size_t(it)];
  for (int i = 0; i < items; ++i)
    EXPECT_EQ(itemChunks[size_t(i)], 1) << "item " << i;
  std::vector<int> chunkContexts(size_t(chunks.size()), 0);
  // A chunk belongs to a context either as the chunk that makes it (its ChunkIndex) or as one
  // of the chunks painted in it.
  for (const THtmlStackingContext &c : contexts) {
    if (c.ChunkIndex >= 0 && c.ChunkIndex < chunks.size())
      ++chunkContexts[size_t(c.ChunkIndex)];
    for (const int ch : c.ChunkIndexes)
      if (ch >= 0 && ch < chunks.size())
        ++chunkContexts[size_t(ch)];
  }
  for (int i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunkContexts[size_t(i)], 1) << "chunk " << i;
    EXPECT_GE(chunks[i].ContextIndex, 0);
    EXPECT_LT(chunks[i].ContextIndex, contexts.size());
  }
  for (int i = 0; i < contexts.size(); ++i) {
    const THtmlStackingContext &c = contexts[i];
    ASSERT_GE(c.ParentIndex, -1);
    ASSERT_LT(c.ParentIndex, contexts.size());
    if (c.ParentIndex >= 0)
      EXPECT_TRUE(contexts[c.ParentIndex].ChildContextIndexes.contains(i)) << "context " << i;
  }
}

TEST_F(ViewerPaintFixtures, EveryFixtureKeepsThePlanInvariantsAndIsWrittenAsPng)
{
  const QString dir = QString(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  for (const TPaintFixture &f : PaintFixtures()) {
    SCOPED_TRACE(f.Name);
    auto v = LoadFixture(PaintFixturePage(f.Body), 240, 160);
    ASSERT_FALSE(v->Items().isEmpty());
    EXPECT_FALSE(v->PaintLayers().isEmpty());
    CheckPlanInvariants(*v);
    const QImage image = PaintViewport(*v, 240, 160);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4)
        colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 1u) << "something besides the background is painted";
    if (qEnvironmentVariableIsSet("KIV_DUMP_LAYERS")) {
      for (const THtmlPaintLayer &l : v->PaintLayers())
        qInfo().noquote() << f.Name << DumpSceneRecord(l).join(u' ');
      for (const THtmlPaintItem &it : v->Items())
        qInfo().noquote() << f.Name << "item" << it.Rect.Left << it.Rect.Top << it.Rect.Right << it.Rect.Bottom << it.HasTransform << it.Opacity << it.FillColor;
    }
    EXPECT_TRUE(image.save(dir + QStringLiteral("/paint-") + QString::fromLatin1(f.Name) + QStringLiteral(".png")));
  }
}

} // namespace
