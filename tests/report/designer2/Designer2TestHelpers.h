#pragma once
// Shared pieces of the designer panel tests: a German number locale for the test's duration,
// a small report with a text and a table object and an in-memory data source, and saving
// offscreen pictures for the lead to look at.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kivDesigner2Test {

using namespace kivReport;

// Numbers show with "," while the guard lives; the previous default locale comes back after.
class TGermanLocale {
public:
  TGermanLocale() : FOld(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  ~TGermanLocale() { QLocale::setDefault(FOld); }

private:
  QLocale FOld;
};

struct TPanelReport {
  std::unique_ptr<TkrReport> Report = std::make_unique<TkrReport>();
  TkrPage *Page = nullptr;
  TkrBand *Data = nullptr;
  TkrTextObject *Text = nullptr;
  TkrTableObject *Table = nullptr;

  TPanelReport()
  {
    InitializeKivReportModel();
    Page = Report->AddPage();
    Data = Page->AddBand(TkrBandKind::bkMasterData, 30000);
    Text = Data->AddObject<TkrTextObject>();
    Text->SetBounds(5000, 2000, 10000, 6000);
    Table = Data->AddObject<TkrTableObject>();
    Table->SetBounds(20000, 2000, 90000, 20000);
    auto source = std::make_shared<TkrMemoryDataSource>(QStringLiteral("Positionen"));
    source->AddField(QStringLiteral("Artikel Nr."), TkrFieldType::kftText).AddField(QStringLiteral("Menge"), TkrFieldType::kftInteger);
    source->AddRow({"A-1", 3});
    source->AddRow({"B-2", 5});
    Report->RegisterDataSource(source);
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
  const QString dir = QString::fromUtf8(KIV_DESIGNER2_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  const QImage image = AWidget->grab().toImage();
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(image.save(dir + u'/' + AName));
}

} // namespace kivDesigner2Test
