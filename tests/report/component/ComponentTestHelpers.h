#pragma once
// Shared pieces of the script panel, script help and designer component tests: a small report
// with named bands and text objects, closing left-over windows, and pictures for the lead.
#include "report/model/kivReport.Core.Objects.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kivComponentTest {

using namespace kivReport;

struct TScriptReport {
  std::unique_ptr<TkrReport> Report = std::make_unique<TkrReport>();
  TkrPage *Page = nullptr;
  TkrBand *Title = nullptr, *Data = nullptr;
  TkrTextObject *Text1 = nullptr, *Text2 = nullptr;

  TScriptReport()
  {
    InitializeKivReportModel();
    Page = Report->AddPage();
    Title = Page->AddBand(TkrBandKind::bkReportTitle, 20000);
    Data = Page->AddBand(TkrBandKind::bkMasterData, 30000);
    Text1 = Title->AddObject<TkrTextObject>();
    Text2 = Data->AddObject<TkrTextObject>();
  }
};

// Closes every top-level window a test left open, so that none outlives its test.
inline void CloseAllWindows()
{
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible())
      w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void SaveArtefact(QWidget *AWidget, const QString &AName)
{
  const QString dir = QString::fromUtf8(KIV_COMPONENT_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  const QImage image = AWidget->grab().toImage();
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(image.save(dir + u'/' + AName));
}

} // namespace kivComponentTest
