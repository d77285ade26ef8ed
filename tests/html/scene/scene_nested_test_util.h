// Pieces of the nested-scene tests: generated newsletter cells whose tables nest one to three
// levels deep, a measurer hook that runs inside a build on the building thread, a capture of the
// engine's diagnostic lines and threads with the scene stack.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivSceneNestedTest {

using namespace kivHtml;

// One newsletter story: a table with a headline, a text and a picture; each further level wraps
// the story into a cell of an outer table with a side column.
inline QString NewsletterCell(int AIndex, int ALevels)
{
  QString html = QStringLiteral(
                     "<table width=\"100%\" cellpadding=\"4\" cellspacing=\"0\" border=\"0\"><tr>"
                     "<td style=\"font-size:18px;font-weight:bold\">Story %1 headline</td></tr>"
                     "<tr><td style=\"font-size:14px;color:#333333\">Text of story %1 with a few words "
                     "more than fit on one line of a narrow column.</td></tr>"
                     "<tr><td><img src=\"https://images.example.invalid/story%1.png\" width=\"120\" "
                     "height=\"80\" alt=\"story %1\"></td></tr></table>")
                     .arg(AIndex);
  for (int level = 1; level < ALevels; ++level)
    html = QStringLiteral("<table width=\"100%\" cellpadding=\"6\" cellspacing=\"0\" border=\"0\" "
                          "style=\"background:#f4f4f4\"><tr><td width=\"70%\">%1</td>"
                          "<td width=\"30%\" style=\"font-size:12px\">Side note %2 of level %3</td></tr></table>")
               .arg(html, QString::number(AIndex), QString::number(level));
  return html;
}

// A whole newsletter: a header, rows of two story cells nesting ALevels deep, a footer.
inline QString Newsletter(int ARows, int ALevels, int ASeed = 0)
{
  QString body = QStringLiteral("<!doctype html><html><head><style>body{margin:0;font-family:'DejaVu Sans'}"
                                ".hdr{font-size:24px;padding:10px}</style></head><body>"
                                "<div class=\"hdr\">Newsletter %1</div><table width=\"600\" align=\"center\" "
                                "cellpadding=\"0\" cellspacing=\"0\" border=\"0\">")
                     .arg(ASeed);
  for (int r = 0; r < ARows; ++r)
    body += QStringLiteral("<tr><td width=\"300\" valign=\"top\">%1</td><td width=\"300\" valign=\"top\">%2</td></tr>")
                .arg(NewsletterCell(ASeed * 1000 + 2 * r, ALevels), NewsletterCell(ASeed * 1000 + 2 * r + 1, ALevels));
  body += QStringLiteral("</table><p style=\"font-size:11px;color:#777777\">Unsubscribe at any time.</p></body></html>");
  return body;
}

// The fake rule, with a hook called for every text measured while installed.
class THookMeasurer final : public IHtmlRawTextMeasurer {
public:
  explicit THookMeasurer(std::function<void(const QString &)> AHook) : FHook(std::move(AHook)) {}
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) override
  {
    FHook(AText);
    return FFake.RawTextWidth(AText, AStyles, AFamily, ASizePx);
  }
  void RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx, int ADirection,
                       std::vector<float> &AWidths) override
  {
    FHook(AText);
    FFake.RawPrefixWidths(AText, AStyles, AFamily, ASizePx, ADirection, AWidths);
  }

private:
  std::function<void(const QString &)> FHook;
  THtmlFakeTextMeasurer FFake;
};

class THookMeasurerScope {
public:
  explicit THookMeasurerScope(std::function<void(const QString &)> AHook)
      : FPrevious(SetHtmlRawTextMeasurer(std::make_shared<THookMeasurer>(std::move(AHook))))
  {
  }
  ~THookMeasurerScope() { SetHtmlRawTextMeasurer(FPrevious); }

private:
  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

// Collects the diagnostic lines while it lives.
class TLogCapture {
public:
  TLogCapture()
  {
    SetMailComponentLogSink([this](const QString &, const QString &AText) {
      std::lock_guard<std::mutex> g(FLock);
      FLines << AText;
    });
  }
  ~TLogCapture() { SetMailComponentLogSink({}); }
  bool Contains(const QString &AText) const
  {
    std::lock_guard<std::mutex> g(FLock);
    for (const QString &l : FLines)
      if (l.contains(AText))
        return true;
    return false;
  }
  int Count(const QString &AText) const
  {
    std::lock_guard<std::mutex> g(FLock);
    int n = 0;
    for (const QString &l : FLines)
      n += l.contains(AText) ? 1 : 0;
    return n;
  }

private:
  mutable std::mutex FLock;
  QStringList FLines;
};

// Starts AWork on a thread with the stack every scene-building thread gets; the caller waits for
// and deletes it.
// Joining a QThread synchronises inside Qt, where a ThreadSanitizer build cannot see it. Every
// scene thread's work ends with a release increment of this counter and JoinSceneThread reads it
// with acquire after the join, so what the thread wrote into the test's variables is ordered
// before the test reads it for the sanitizer as well.
inline std::atomic<int> GSceneThreadsDone{0};

inline QThread *RunOnSceneThread(std::function<void()> AWork)
{
  QThread *t = QThread::create([Work = std::move(AWork)] {
    Work();
    GSceneThreadsDone.fetch_add(1, std::memory_order_release);
  });
  t->setStackSize(uint(KHtmlSceneThreadStackBytes));
  t->start();
  return t;
}

// Waits for the thread, deletes it.
inline void JoinSceneThread(QThread *AThread)
{
  AThread->wait();
  delete AThread;
  (void)GSceneThreadsDone.load(std::memory_order_acquire);
}

} // namespace kivSceneNestedTest
