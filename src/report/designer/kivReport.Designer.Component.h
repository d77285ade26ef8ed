#pragma once
// The control a host places on a window to get the whole report designer. It builds the designer
// frame only when it is first needed, forwards a small host interface to it, gives it a palette
// (the host's or one derived from the host's style) and keeps that palette in step with style
// changes. In a form designer it only draws a dashed placeholder.
#include "dock/docking/kivDockManager.Theme.h"
#include "platform/rtl/Exception.h"
#include "report/export/kivReport.PdfExport.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/output/kivReport.Export.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kivDockManager {
class TkivDockManager;
}

namespace kivReport {

class TkrDesignerFrame;

KIV_DECLARE_EXCEPTION(EFileNotFoundException, EInOutError)

class TkivReportDesigner : public QWidget {
  Q_OBJECT
public:
  explicit TkivReportDesigner(QWidget *AOwner = nullptr);
  ~TkivReportDesigner() override;

  // Published properties.
  bool UseHostStyle() const { return FUseHostStyle; }
  void SetUseHostStyle(bool AValue);
  QString LayoutProfile() const { return FLayoutProfile; }
  void SetLayoutProfile(const QString &AValue) { FLayoutProfile = AValue; }
  // Fired with the component as sender when the designer's file, modified flag or zoom change.
  std::function<void(QObject *Sender)> OnStateChanged;

  // Read-only properties; none or empty while no frame exists.
  TkrReport *Report() const;
  QString FileName() const;
  bool Modified() const;
  kivDockManager::TkivDockManager *DockManager() const;
  TkrDesignerFrame *Frame() const { return FFrame; }

  // In a form designer the control draws only its placeholder and never builds the frame.
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool AValue);

  void ShowDesigner();
  bool IsDesignerCreated() const { return FFrame != nullptr; }
  void NewReport();
  // Sets the report model's process-wide store; needs no frame.
  void SetReportStore(const IkrReportStorePtr &AStore);
  void LoadFromStore(const QString &AName);
  void SaveToStore(const QString &AName);
  // Without a frame a missing file raises EFileNotFoundException; an existing one waits until
  // the frame exists (at once when the control already has a parent).
  void LoadFromFile(const QString &AFileName);
  void SaveToFile(const QString &AFileName);
  void SaveLayout();
  void ShowPreview();
  void ExportPdf(const QString &AFileName);
  void ExportPdf(const QString &AFileName, const TkrPdfExportOptions &AOptions);
  void ExportTo(TkrExportFormat AFormat, const QString &AFileName);
  void Print();
  void RegisterConnection(const IkrSqlConnectionPtr &AConnection);
  void RegisterDataSource(const IkrDataSourcePtr &ASource);
  void UnregisterDataSource(const QString &AName);
  void NewReportFromBase(const QString &ABaseFile);
  void InsertImage(const QString &AFileName);
  QString EmbedFont(const QString &AFileName);
  void AddCsvDataSource(const QString &AName, const QString &AFileName);
  void SetGrid(bool AShow, bool ASnap, qint64 ASize);
  // Remembered as the host palette; later style changes re-apply this one.
  void ApplyPalette(const kivDockManager::TkivDockPalette &APalette);

  // Builds the frame when it does not exist yet (never while designing); the frame or none.
  TkrDesignerFrame *EnsureFrame();

  QSize sizeHint() const override { return QSize(800, 600); }

protected:
  void changeEvent(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;

private:
  TkrDesignerFrame *NeedFrame(); // EnsureFrame that raises when no frame can exist
  void ApplyPaletteToFrame();
  void StyleChanged();
  void LoadPending();

  QPointer<TkrDesignerFrame> FFrame;
  QString FPendingFile;
  bool FUseHostStyle = true;
  kivDockManager::TkivDockPalette FHostPalette;
  bool FHasHostPalette = false;
  QString FLayoutProfile = QStringLiteral("designer");
  bool FDesigning = false;
  bool FStyleQueued = false;
  bool FApplying = false;
  bool FCreating = false;
};

// Registers the component's class by name so that stored forms can create it (idempotent).
void InitializeKivReportDesignerComponent();

} // namespace kivReport
