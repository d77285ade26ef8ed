/*
 * Hosts the report designer frame inside a plain widget and creates it on demand. Calls that need
 * the frame go through NeedFrame and EnsureFrame and do nothing when neither yields one, as while
 * designing. A file requested early waits in FPendingFile until EnsureFrame ends with LoadPending.
 * Palettes from the host and queued style changes both end in ApplyPaletteToFrame. The flags
 * FCreating, FApplying and FStyleQueued keep these paths from re-entering or repeating themselves.
 */
#include "report/designer/kivReport.Designer.Component.h"

#include "platform/gui/ClassRegistry.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/designer/kivReport.Designer.ScriptFrame.h"

#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

namespace kivReport {

TkivReportDesigner::TkivReportDesigner(QWidget *AOwner) : QWidget(AOwner)
{
  resize(800, 600);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

TkivReportDesigner::~TkivReportDesigner()
{
  // A palette update queued by StyleChanged returns at once when it finds this flag cleared.
  FStyleQueued = false;
  if (FFrame) {
    // The layout is saved on the way out; a failure must not stop the host from closing.
    try {
      FFrame->SaveLayout();
    } catch (...) {
    }
    // The frame is a child of ours: detach its callback before Qt destroys it.
    FFrame->OnStateChanged = nullptr;
  }
}

// Switching the host style off applies no palette by itself: without a stored host palette the
// frame keeps the colours it already has.
void TkivReportDesigner::SetUseHostStyle(bool AValue)
{
  if (FUseHostStyle == AValue)
    return;
  FUseHostStyle = AValue;
  ApplyPaletteToFrame();
}

// Affects only a frame not yet built. An existing frame stays and is still returned by
// EnsureFrame.
void TkivReportDesigner::SetDesigning(bool AValue)
{
  if (FDesigning == AValue)
    return;
  FDesigning = AValue;
  update();
}

TkrReport *TkivReportDesigner::Report() const { return FFrame ? FFrame->Report() : nullptr; }

// Until the frame exists this returns the waiting file, so the host can already read back the name
// it asked for.
QString TkivReportDesigner::FileName() const { return FFrame ? FFrame->FileName() : FPendingFile; }

bool TkivReportDesigner::Modified() const { return FFrame && FFrame->Modified(); }

kivDockManager::TkivDockManager *TkivReportDesigner::DockManager() const
{
  return FFrame ? FFrame->DockManager() : nullptr;
}

TkrDesignerFrame *TkivReportDesigner::EnsureFrame()
{
  if (FFrame || FDesigning || FCreating)
    return FFrame;
  // Building the frame can lead back into EnsureFrame. The flag makes such a nested call return
  // the current FFrame, possibly null, instead of building a second one.
  FCreating = true;
  try {
    KrInitializeScriptFrame();
    auto *frame = new TkrDesignerFrame(this);
    layout()->addWidget(frame);
    FFrame = frame;
    // The profile is handed over before InitializeDesigner, and the callback is set before it too,
    // so state changes raised during initialisation already reach the host.
    frame->SetLayoutProfile(FLayoutProfile);
    frame->OnStateChanged = [this](QObject *) {
      if (OnStateChanged)
        OnStateChanged(this);
    };
    frame->InitializeDesigner();
    ApplyPaletteToFrame();
  } catch (...) {
    FCreating = false;
    throw;
  }
  FCreating = false;
  // Runs after FCreating is cleared and outside the try block: an exception from loading reaches
  // the caller, while the finished frame stays in place.
  LoadPending();
  return FFrame;
}

TkrDesignerFrame *TkivReportDesigner::NeedFrame()
{
  return EnsureFrame();
}

void TkivReportDesigner::LoadPending()
{
  if (!FFrame || FPendingFile.isEmpty())
    return;
  // Forgotten before loading: a file that fails to load is not tried again on the next call.
  const QString file = FPendingFile;
  FPendingFile.clear();
  FFrame->LoadFromFile(file);
}

// The stored host palette wins over one derived from the host style. FApplying stops a nested
// call, and changeEvent reads it to ignore palette or style events raised while the frame is being
// recoloured.
void TkivReportDesigner::ApplyPaletteToFrame()
{
  if (!FFrame || FApplying)
    return;
  FApplying = true;
  try {
    if (FHasHostPalette)
      FFrame->ApplyPalette(FHostPalette);
    else if (FUseHostStyle)
      FFrame->ApplyPalette(TkrDesignerFrame::HostPalette(this));
  } catch (...) {
    FApplying = false;
    throw;
  }
  FApplying = false;
}

void TkivReportDesigner::ApplyPalette(const kivDockManager::TkivDockPalette &APalette)
{
  FHostPalette = APalette;
  FHasHostPalette = true;
  ApplyPaletteToFrame();
}

// Several change events in a row collapse into one update: the first sets FStyleQueued, the rest
// return until the queued call clears it. While designing nothing is queued.
void TkivReportDesigner::StyleChanged()
{
  if (FStyleQueued || FDesigning)
    return;
  FStyleQueued = true;
  // Deferred onto the UI thread's queue: the style is complete only after the change event.
  QMetaObject::invokeMethod(
    this,
    [this] {
      if (!FStyleQueued)
        return;
      FStyleQueued = false;
      ApplyPaletteToFrame();
    },
    Qt::QueuedConnection);
}

void TkivReportDesigner::changeEvent(QEvent *AEvent)
{
  QWidget::changeEvent(AEvent);
  switch (AEvent->type()) {
  case QEvent::PaletteChange:
  case QEvent::StyleChange:
    if (!FApplying)
      StyleChanged();
    break;
  // Second half of LoadFromFile: a file accepted while the control had no parent is loaded here,
  // through EnsureFrame, once it gets one.
  case QEvent::ParentChange:
    if (!FPendingFile.isEmpty() && parentWidget() && !FFrame)
      EnsureFrame();
    break;
  default:
    break;
  }
}

void TkivReportDesigner::paintEvent(QPaintEvent *AEvent)
{
  QWidget::paintEvent(AEvent);
  if (!FDesigning)
    return;
  QPainter p(this);
  const QColor color = QColor::fromRgba(0xFF1264A3u);
  QPen pen(color);
  pen.setStyle(Qt::DashLine);
  p.setPen(pen);
  // Moving the edges in by half a pixel centres the thin pen on whole pixels and keeps the right
  // and bottom lines inside the widget.
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("kivReport Designer – ") + objectName());
}

void TkivReportDesigner::ShowDesigner()
{
  show();
  if (TkrDesignerFrame *frame = EnsureFrame())
    frame->show();
}

void TkivReportDesigner::NewReport()
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->NewReport();
}

void TkivReportDesigner::SetReportStore(const IkrReportStorePtr &AStore)
{
  KrReportStore = AStore;
}

void TkivReportDesigner::LoadFromStore(const QString &AName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->LoadFromStore(AName);
}

void TkivReportDesigner::SaveToStore(const QString &AName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->SaveToStore(AName);
}

// With a frame the file goes straight to it. Without one the path is only remembered, and a second
// call before the frame exists replaces the first.
void TkivReportDesigner::LoadFromFile(const QString &AFileName)
{
  if (FFrame) {
    FFrame->LoadFromFile(AFileName);
    return;
  }
  // Checked now because the load itself may come much later, when this caller could no longer
  // catch the error. A directory is rejected as well.
  if (!QFileInfo(AFileName).isFile())
    throw EFileNotFoundException(QStringLiteral("Reportdatei nicht gefunden: %1").arg(AFileName));
  FPendingFile = AFileName;
  if (parentWidget())
    EnsureFrame();
}

void TkivReportDesigner::SaveToFile(const QString &AFileName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->SaveToFile(AFileName);
}

// Uses FFrame directly rather than NeedFrame: without a frame there is no layout to save, and
// building one for that would be pointless.
void TkivReportDesigner::SaveLayout()
{
  if (FFrame)
    FFrame->SaveLayout();
}

void TkivReportDesigner::ShowPreview()
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->ShowPreview();
}

void TkivReportDesigner::ExportPdf(const QString &AFileName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->ExportPdf(AFileName);
}

void TkivReportDesigner::ExportPdf(const QString &AFileName, const TkrPdfExportOptions &AOptions)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->ExportPdf(AFileName, AOptions);
}

void TkivReportDesigner::ExportTo(TkrExportFormat AFormat, const QString &AFileName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->ExportTo(AFormat, AFileName);
}

void TkivReportDesigner::Print()
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->Print();
}

void TkivReportDesigner::RegisterConnection(const IkrSqlConnectionPtr &AConnection)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->RegisterConnection(AConnection);
}

void TkivReportDesigner::RegisterDataSource(const IkrDataSourcePtr &ASource)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->RegisterDataSource(ASource);
}

void TkivReportDesigner::UnregisterDataSource(const QString &AName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->UnregisterDataSource(AName);
}

void TkivReportDesigner::NewReportFromBase(const QString &ABaseFile)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->NewFromBase(ABaseFile);
}

void TkivReportDesigner::InsertImage(const QString &AFileName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->InsertImage(AFileName);
}

QString TkivReportDesigner::EmbedFont(const QString &AFileName)
{
  // An empty result means that no frame could be built; a failure to embed comes as an exception
  // from EmbedFontFile.
  TkrDesignerFrame *frame = NeedFrame();
  return frame ? frame->EmbedFontFile(AFileName) : QString();
}

void TkivReportDesigner::AddCsvDataSource(const QString &AName, const QString &AFileName)
{
  if (TkrDesignerFrame *frame = NeedFrame())
    frame->AddCsvDataSource(AName, AFileName);
}

void TkivReportDesigner::SetGrid(bool AShow, bool ASnap, qint64 ASize)
{
  if (TkrDesignerFrame *frame = NeedFrame()) {
    frame->SetGridSize(ASize);
    frame->SetSnapToGrid(ASnap);
    frame->SetShowGrid(AShow);
  }
}

void InitializeKivReportDesignerComponent()
{
  RegisterControlClass<TkivReportDesigner>(QStringLiteral("TkivReportDesigner"));
}

} // namespace kivReport
