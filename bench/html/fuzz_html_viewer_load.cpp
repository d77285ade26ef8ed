// libFuzzer target of the viewer control: the input (UTF-8) is loaded with LoadHtml into a
// THtmlViewer at the widths 320 and 800 (offscreen, the fake text measurer, the manual clock so
// that the refresh timers never run on their own), the queued refine steps are run, and the scene
// dump is written. Checked: no crash and no sanitizer report; the dump is version 14 with as many
// items and probes as its counts say, every number in it is finite, its text form is the same
// document; the shown document survives the dump; the paint plan's layers point only at layers
// and items that exist, parents and children agree; the first screen paints into an image with
// the layer bitmaps within their budget; destroying the viewer with work still queued touches
// nothing freed.
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "html/text/kivHtml.TextMeasure.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/Clock.h"
#include "platform/rtl/Json.h"

using namespace kivHtml;

namespace {

void Check(bool ACondition)
{
  if (!ACondition)
    std::abort();
}

void CheckNumbers(const TJson &AValue)
{
  if (AValue.is_number_float())
    Check(std::isfinite(AValue.get<double>()));
  else if (AValue.is_array() || AValue.is_object())
    for (const auto &item : AValue)
      CheckNumbers(item);
}

QApplication *App()
{
  static int argc = 1;
  static char name[] = "kiv_fuzz_html_viewer_load";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto *a = new QApplication(argc, argv);
    SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
    KivClock() = std::make_shared<TKivManualClock>();
    InitializeHtmlViewer();
    return a;
  }();
  return app;
}

void CheckPlanAndPaint(THtmlViewerViewport &AViewport, int AWidth)
{
  const THtmlPaintLayers &layers = AViewport.PaintLayers();
  const qsizetype items = AViewport.Items().size();
  for (qsizetype i = 0; i < layers.size(); ++i) {
    const THtmlPaintLayer &l = layers[i];
    Check(l.ParentLayerIndex >= -1 && l.ParentLayerIndex < layers.size());
    if (l.ParentLayerIndex >= 0)
      Check(layers[l.ParentLayerIndex].ChildLayerIndexes.contains(int32_t(i)));
    for (const int32_t c : l.ChildLayerIndexes)
      Check(c >= 0 && c < layers.size() && layers[c].ParentLayerIndex == i);
    for (const int32_t it : l.ItemIndexes)
      Check(it >= 0 && it < items);
  }
  QImage image(AWidth, 600, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    THtmlQtCanvas canvas(painter);
    AViewport.PaintSceneToCanvas(canvas, TRectF{0, 0, float(AWidth), 600});
  }
  Check(AViewport.LayerBitmapBytes() <= THtmlViewerViewport::KLayerBitmapBudgetBytes);
}

void LoadAndDump(const QString &AHtml, int AWidth, bool AEditable)
{
  auto *clock = static_cast<TKivManualClock *>(KivClock().get());
  auto viewer = std::make_unique<THtmlViewer>();
  viewer->resize(AWidth, 600);
  viewer->SetEditable(AEditable);
  viewer->LoadHtml(AHtml);
  const QString shown = viewer->Html();
  // The deferred refine runs one message-loop turn later, the exact refine 75 ms after it.
  QCoreApplication::processEvents();
  clock->Advance(100);
  const TJson dump = viewer->BuildSceneDumpJson();
  Check(dump["sceneVersion"] == 14);
  Check(dump["itemCount"] == dump["items"].size());
  Check(dump["textProbeCount"] == dump["textProbes"].size());
  Check(dump["imageProbeCount"] == dump["imageProbes"].size());
  Check(dump["htmlLength"] == shown.size());
  CheckNumbers(dump);
  Check(viewer->Viewport()->BuildSceneDumpText() == JsonToAscii(dump));
  Check(viewer->Html() == shown);
  CheckPlanAndPaint(*viewer->Viewport(), AWidth);
  // A second load leaves work of the first one queued; the viewer goes with it pending.
  viewer->LoadHtml(AHtml);
  viewer.reset();
  QCoreApplication::processEvents();
  clock->Advance(600);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  App();
  if (ASize > 64 * 1024)
    return 0;
  const QString html = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  LoadAndDump(html, 320, false);
  LoadAndDump(html, 800, false);
  // Editable loads skip the preparation: the raw text goes straight to the layout.
  if (ASize > 0 && (AData[0] & 1))
    LoadAndDump(html, 320, true);
  return 0;
}
