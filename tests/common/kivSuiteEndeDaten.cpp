// For the programs whose suites share one process and reach the local data folder: what a suite
// leaves in the process must not reach the next one, as it could not when each ran alone. After
// every suite (its own tear-down done):
//  - the local data folder (layouts, the settings file) is looked up anew, under the next suite's
//    fresh home, and the settings cache is emptied: both are kept once per process otherwise;
//  - objects whose deletion was posted are deleted, and windows the suite left showing are hidden
//    and named on stderr: a later case that looks for "the newest window" (the tour's screenshot
//    and close steps) must not find a leftover of an earlier suite.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdio>

#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPLokalePfade.h"

namespace {

class TSuiteEnde : public ::testing::EmptyTestEventListener {
public:
  void OnTestSuiteStart(const ::testing::TestSuite &) override
  {
    FVorher.clear();
    for (QWidget *w : QApplication::topLevelWidgets())
      FVorher << w;
  }
  void OnTestSuiteEnd(const ::testing::TestSuite &ASuite) override
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeERPLokalePfade();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList offen;
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->windowType() == Qt::Desktop || Vorher(w))
        continue;
      offen << QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), w->windowTitle());
      w->hide();
    }
    if (!offen.isEmpty())
      std::fprintf(stderr, "[kivTest] %s left windows open (now hidden): %s\n", ASuite.name(),
                   qPrintable(offen.join(QStringLiteral(", "))));
  }

private:
  bool Vorher(const QWidget *AW) const
  {
    for (const QPointer<QWidget> &v : FVorher)
      if (v.data() == AW)
        return true;
    return false;
  }
  QList<QPointer<QWidget>> FVorher;
};

// gtest owns the listener; appended before main runs, it sees every suite.
[[maybe_unused]] const bool kAngemeldet = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TSuiteEnde);
  return true;
}();

} // namespace
