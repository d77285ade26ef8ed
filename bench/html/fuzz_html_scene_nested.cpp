// libFuzzer target of nested scenes. The input is a nested fragment (first byte: two widths and
// whether the rest is UTF-16). GetNestedSceneEntry runs at both widths with a viewer whose
// painters are the scene's own, MeasureSceneItemsHeight measures the entry and DrawNestedHtml
// paints it into a small QImage, with the fake measurer. Checks:
// - every entry is set, its height finite and not negative, one visual bounds rectangle per item;
// - a second request of a stored fragment hands out the same entry;
// - the entry's height is already its measured height (in-flow: what a relative offset moves
//   does not count);
// - the thread's scene context is back at its start after every call;
// then the input as a document: FindDomTextSourceRange of a piece of its text, HtmlFragmentMatchesText
// of the input and its own text, and ResolveLinkActivation of an href taken from it (reads only).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneClipboard.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneExtent.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedDraw.h"
#include "html/scene/kivHtml.TextDraw.h"

#include "../common/kivBenchSceneViewer.h"

using namespace kivHtml;

namespace {

void NestedFuzzCheckAt(bool ACondition, int ALine)
{
  if (!ACondition) {
    std::fprintf(stderr, "check failed at line %d\n", ALine);
    std::abort();
  }
}
#define Check(C) NestedFuzzCheckAt((C), __LINE__)

void CheckEntry(const THtmlSceneCacheEntryPtr &AEntry)
{
  Check(AEntry != nullptr);
  Check(std::isfinite(AEntry->Height) && AEntry->Height >= 0);
  Check(AEntry->ItemVisualBounds.size() == AEntry->Items.size());
  Check(SceneThreadContext() == THtmlSceneThreadContext());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static int argc = 1;
  static char name[] = "kiv_fuzz_html_scene_nested";
  static char *argv[] = {name, nullptr};
  static const bool platform = (qputenv("QT_QPA_PLATFORM", "offscreen"), true);
  static QGuiApplication app(argc, argv);
  static THtmlSceneLifetime lifetime;
  static TKivBenchSceneViewer viewer(160, 120, 600);
  (void)platform;
  if (ASize < 1 || ASize > 20000)
    return 0;
  const uint8_t mode = AData[0];
  const QString html = (mode & 1) ? QString(reinterpret_cast<const QChar *>(AData + 1), qsizetype((ASize - 1) / 2))
                                  : QString::fromUtf8(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
  const float widths[] = {float(mode >> 1) * 4.0f, 24.0f + float(mode & 0xF0)};

  for (const float w : widths) {
    const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(html, &viewer, w);
    CheckEntry(entry);
    const THtmlSceneCacheEntryPtr again = GetNestedSceneEntry(html, &viewer, w);
    CheckEntry(again);
    if (!TrimAscii(QStringView(html)).isEmpty() && entry->Items.size() <= KHtmlNestedSceneStorableItems &&
        !entry->Items.isEmpty())
      Check(again.get() == entry.get());
    const float measured = MeasureSceneItemsHeight(entry->Items, &viewer, 0, entry->Height, true);
    Check(measured == entry->Height);
    Check(SceneThreadContext() == THtmlSceneThreadContext());
  }

  QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    THtmlQtCanvas canvas(painter);
    DrawNestedHtml(&viewer, canvas, {4, 4, 156, 116}, html);
  }
  Check(SceneThreadContext() == THtmlSceneThreadContext());

  // The same text as a document: a piece of its own text is found again, and a link resolves to
  // the href given.
  const auto doc = ParseHtmlDocument(html);
  QString text;
  THtmlDomTextSourceMap map;
  if (doc && ExtractDomTextWithSourceMap(doc.get(), text, map)) {
    Check(map.Count() == text.size());
    const QString piece = text.mid(text.size() / 3, 1 + (mode >> 4));
    THtmlClipboardSourceCharacter range;
    if (!piece.trimmed().isEmpty())
      Check(FindDomTextSourceRange(doc.get(), piece, range));
  }
  (void)HtmlFragmentMatchesText(html, text);
  const qsizetype at = html.indexOf(QStringLiteral("href="));
  const QString href = at >= 0 ? html.mid(at + 5, 12) : QStringLiteral("x");
  THtmlViewerLinkActivation link;
  Check(ResolveLinkActivation(html, href, link, mode) == !TrimAscii(QStringView(href)).isEmpty());
  Check(link.Href == TrimAscii(href));
  // A long run grows the cache up to its limits and no further.
  Check(NestedSceneCacheCount() <= KHtmlNestedSceneCacheLimit);
  Check(NestedSceneCacheTotalCost() <= KHtmlNestedSceneCostLimit);
  return 0;
}
