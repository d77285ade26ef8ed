#pragma once
// A designer frame on a private profile folder with a small report (one A4 page, 180 mm content
// width, a page header of 20 mm and a master-data band of 30 mm), an in-memory report store, and
// guards for the process-wide state the frame touches (report store, clipboard).
#include "dock/docking/kivDockManager.Manager.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/designer/kivReport.Designer.MessagesFrame.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <memory>

namespace kivMainFrameTest {

using namespace kivReport;

class TMemoryStore : public IkrReportStore {
public:
  bool ReadReport(const QString &AName, QString &AJson) override
  {
    if (!Reports.contains(AName))
      return false;
    AJson = Reports.value(AName);
    return true;
  }
  void WriteReport(const QString &AName, const QString &AJson) override
  {
    if (Refuse)
      throw EkrError(QStringLiteral("Bericht \"%1\" ist von einem anderen Benutzer gesperrt.").arg(AName));
    Reports.insert(AName, AJson);
    ++Writes;
  }
  QStringList ReportNames() override { return Reports.keys(); }
  QHash<QString, QString> Reports;
  bool Refuse = false;
  int Writes = 0;
};

class DesignerFrameFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    InitializeKivReportModel();
    FSavedStore = KrReportStore;
    FSavedClipboard = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(Dir.isValid());
    Frame = std::make_unique<TkrDesignerFrame>();
    Frame->DockManager()->SetProfileDirectory(Dir.path());
    Frame->SetLayoutProfile(QStringLiteral("test"));
    Frame->resize(1200, 760);
    Frame->InitializeDesigner();
    AdoptTestReport();
  }

  void TearDown() override
  {
    Frame.reset();
    KrReportStore = FSavedStore;
    QGuiApplication::clipboard()->setText(FSavedClipboard);
  }

  // One page with a page header (20 mm) and a master-data band (30 mm); grid 2.5 mm, snapping on.
  void AdoptTestReport()
  {
    auto report = std::make_unique<TkrReport>();
    Page = report->AddPage();
    Header = Page->AddBand(TkrBandKind::bkPageHeader, 20000);
    Data = Page->AddBand(TkrBandKind::bkMasterData, 30000);
    Frame->AdoptReport(std::move(report));
    Frame->Surface()->SetGridSize(2500);
    Frame->Surface()->SetSnapToGrid(true);
  }

  QString LogText() const { return Frame->MessagesFrame()->MessageMemo->toPlainText(); }
  void ClearLog() { Frame->MessagesFrame()->MessageMemo->clear(); }
  TkrDesignSurface *Surface() const { return Frame->Surface(); }

  QTemporaryDir Dir;
  std::unique_ptr<TkrDesignerFrame> Frame;
  TkrPage *Page = nullptr;
  TkrBand *Header = nullptr, *Data = nullptr;

private:
  IkrReportStorePtr FSavedStore;
  QString FSavedClipboard;
};

} // namespace kivMainFrameTest
