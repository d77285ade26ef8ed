// Shared pieces of the viewport lifecycle and scene-build tests: a fixture with the viewer's
// shared state and a manual clock, viewports of a known size, documents of a known shape and a
// recorder of the lifecycle phases a viewport passes through.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

#include "html/scene/kivHtml.SceneWarm.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/gui/Clock.h"

namespace kivViewerLifecycleTest {

using namespace kivHtml;

// "phase[flags]" for every phase a viewport enters, with the dirty flags at that moment.
struct TPhaseRecorder {
  QStringList Entries;
  void Attach(THtmlViewerViewport &AViewport)
  {
    AViewport.OnLifecyclePhase = [this](THtmlDocumentLifecyclePhase APhase, THtmlDocumentDirtyFlags AFlags) {
      Entries << LifecyclePhaseName(APhase) + u'[' + DirtyFlagsText(AFlags) + u']';
    };
  }
  QString Text() const { return Entries.join(u' '); }
  QStringList Phases() const
  {
    QStringList r;
    for (const QString &e : Entries)
      r << e.left(e.indexOf(u'['));
    return r;
  }
  void Reset() { Entries.clear(); }
};

class TViewerFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    FOldClock = KivClock();
    FClock = std::make_shared<TKivManualClock>();
    KivClock() = FClock;
    FLifetime = std::make_unique<THtmlViewerLifetime>();
  }
  void TearDown() override
  {
    FLifetime.reset();
    KivClock() = FOldClock;
  }

  // A shown viewport whose document width is AWidth - 24 (padding 12 on both sides).
  template <class T = THtmlViewerViewport>
  std::unique_ptr<T> MakeViewport(int AWidth = 624, int AHeight = 400)
  {
    auto v = std::make_unique<T>(nullptr);
    v->resize(AWidth, AHeight);
    v->show();
    QCoreApplication::processEvents();
    return v;
  }

  static void Drain()
  {
    for (int i = 0; i < 3; ++i)
      QCoreApplication::processEvents();
  }

  // Runs the event loop until ADone holds or five seconds passed.
  static bool WaitFor(const std::function<bool()> &ADone)
  {
    QElapsedTimer t;
    t.start();
    while (!ADone()) {
      if (t.elapsed() > 5000)
        return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
    return true;
  }

public:
  std::shared_ptr<TKivClock> FOldClock;
  std::shared_ptr<TKivManualClock> FClock;
  std::unique_ptr<THtmlViewerLifetime> FLifetime;
};

// A light document: a few paragraphs, far below every threshold.
inline QString SmallHtml(int ASeed = 0)
{
  return QStringLiteral("<html><body><p>Guten Tag %1,</p><p>die Rechnung liegt bei.</p></body></html>").arg(ASeed);
}

// Exactly ALength characters of HTML with one paragraph.
inline QString HtmlOfLength(int ALength)
{
  const QString head = QStringLiteral("<html><body><p>");
  const QString tail = QStringLiteral("</p></body></html>");
  QString text;
  const int n = ALength - int(head.size() + tail.size());
  for (int i = 0; i < n; ++i)
    text += (i % 7 == 6) ? u' ' : u'x';
  return head + text + tail;
}

inline THtmlLayoutBlock TextBlock()
{
  THtmlLayoutBlock b;
  b.Kind = THtmlLayoutBlockKind::mlbParagraph;
  return b;
}

} // namespace kivViewerLifecycleTest
