// Shared pieces of the scene-building tests: a scene viewer whose fields a test sets directly,
// and a fixture that gives every test its own freshly initialised scene state.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <functional>

#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivSceneBuildTest {

using namespace kivHtml;

// The getters hand back the fields as they are and nothing keeps them in step, so a test has to
// set related fields together: FWidth at 400 still leaves FDocumentWidth at 780. Calls to load or
// draw append to Queued and Drawn in call order, with repeats kept.
class THtmlFakeSceneViewer final : public IHtmlSceneViewer {
public:
  QString FHtml;
  bool FAllowRemoteImages = false;
  bool FPaintingLayerBitmap = false;
  bool FFastLayoutPassActive = false;
  bool FBuildSceneBusy = false;
  int64_t FActiveBuildImageGeneration = 0;
  int64_t FLastBuiltImageGeneration = 0;
  bool FSceneUsesDeferredContentPlaceholders = false;
  bool FCaptureSnapshotMode = false;
  QString FEmbeddedStylesText;
  // Independent of the rectangle below: setting only the rectangle leaves
  // HasPaintVisibleRectOverride answering false.
  bool FHasPaintVisibleRectOverride = false;
  TRectF FPaintVisibleRectOverride;
  TAlphaColor FDocumentBackgroundColor = 0xFFFFFFFFu;
  int64_t FLastBackgroundScanMs = 0;
  TPointF FScroll;
  float FWidth = 800;
  float FHeight = 600;
  float FDocumentWidth = 780;
  QStringList Queued;
  QStringList Drawn;
  // Runs after an item painter recorded its name (the item as the painter got it).
  std::function<void(IHtmlCanvas &, const QString &, const THtmlPaintItem &)> OnDraw;

  QString Html() const override { return FHtml; }
  bool AllowRemoteImages() const override { return FAllowRemoteImages; }
  bool PaintingLayerBitmap() const override { return FPaintingLayerBitmap; }
  bool FastLayoutPassActive() const override { return FFastLayoutPassActive; }
  bool BuildSceneBusy() const override { return FBuildSceneBusy; }
  int64_t ActiveBuildImageGeneration() const override { return FActiveBuildImageGeneration; }
  int64_t LastBuiltImageGeneration() const override { return FLastBuiltImageGeneration; }
  bool SceneUsesDeferredContentPlaceholders() const override { return FSceneUsesDeferredContentPlaceholders; }
  bool CaptureSnapshotMode() const override { return FCaptureSnapshotMode; }
  QString EmbeddedStylesText() const override { return FEmbeddedStylesText; }
  bool HasPaintVisibleRectOverride() const override { return FHasPaintVisibleRectOverride; }
  TRectF PaintVisibleRectOverride() const override { return FPaintVisibleRectOverride; }
  TAlphaColor DocumentBackgroundColor() const override { return FDocumentBackgroundColor; }
  int64_t LastBackgroundScanMs() const override { return FLastBackgroundScanMs; }
  TPointF ContentScrollPosition() const override { return FScroll; }
  float ViewportWidth() const override { return FWidth; }
  float ViewportHeight() const override { return FHeight; }
  float GetDocumentViewportWidth() const override { return FDocumentWidth; }
  void QueueImageLoad(const QString &AUrl, bool) override { Queued << AUrl; }
  // Bypasses Record, so OnDraw does not run for a skeleton, though its name still takes its place
  // in Drawn.
  void DrawSkeletonPlaceholder(IHtmlCanvas &, const TRectF &) override { Drawn << QStringLiteral("skeleton"); }
  void DrawTextItem(IHtmlCanvas &C, const THtmlPaintItem &I) override { Record(C, QStringLiteral("text"), I); }
  void DrawRuleItem(IHtmlCanvas &C, const THtmlPaintItem &I) override { Record(C, QStringLiteral("rule"), I); }
  void DrawImageItem(IHtmlCanvas &C, const THtmlPaintItem &I) override { Record(C, QStringLiteral("image"), I); }
  void DrawTableCellItem(IHtmlCanvas &C, const THtmlPaintItem &I) override { Record(C, QStringLiteral("cell"), I); }
  void DrawTableItem(IHtmlCanvas &C, const THtmlPaintItem &I) override { Record(C, QStringLiteral("table"), I); }
  void DrawContainerItem(IHtmlCanvas &C, const THtmlPaintItem &I) override { Record(C, QStringLiteral("container"), I); }
  void CollectNestedSceneProbes(const THtmlPaintItems &, TPointF, int, THtmlSceneProbes &,
                                THtmlSceneProbes &) override
  {
  }

private:
  void Record(IHtmlCanvas &ACanvas, const QString &AName, const THtmlPaintItem &AItem)
  {
    // The name is added before the callback, so when OnDraw starts, the last entry of Drawn is the
    // item being painted. An empty OnDraw is skipped, as calling an empty std::function throws.
    Drawn << AName;
    if (OnDraw)
      OnDraw(ACanvas, AName, AItem);
  }
};

// Every test starts from empty caches.
class TSceneStateTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture object for each test, so this member is constructed before the
  // test body and destroyed after it; a static member would share one lifetime between tests.
  THtmlSceneLifetime FLifetime;
};

inline bool SceneTestHasPython(const char *AModule)
{
  // A failed import exits with a non-zero code and an interpreter that cannot be started gives a
  // negative result, so both answer false. SceneTestRunPython uses the same interpreter path, so
  // the answer holds for its scripts.
  return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-c"), QStringLiteral("import ") + QLatin1String(AModule)}) == 0;
}

// Runs a python script of this folder with the arguments; its standard output, or a failure.
inline QByteArray SceneTestRunPython(const QString &AScript, const QStringList &AArgs, const QByteArray &AInput = {})
{
  QProcess p;
  QStringList args;
  args << QString(KIV_HTML_SCENE_DIR) + u'/' + AScript;
  args << AArgs;
  p.start(QStringLiteral("/usr/bin/python3"), args);
  p.waitForStarted();
  if (!AInput.isEmpty())
    p.write(AInput);
  // Closed even without input: a script that reads standard input to its end would otherwise keep
  // waiting for more.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. The test
  // carries on after a failure and still gets the output; standard error is read only when the
  // check fails, for its message.
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

} // namespace kivSceneBuildTest
