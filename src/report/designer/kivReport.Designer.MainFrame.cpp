#include "report/designer/kivReport.Designer.MainFrame.h"

#include "dock/docking/kivDockManager.Manager.h"
#include "report/designer/kivReport.Designer.DataFrame.h"
#include "report/designer/kivReport.Designer.InspectorFrame.h"
#include "report/designer/kivReport.Designer.MessagesFrame.h"
#include "report/designer/kivReport.Designer.SurfaceFrame.h"
#include "report/preview/kivReport.Preview.Frame.h"

namespace kivReport {

TkrScriptPanelHooks &KrScriptPanelHooks()
{
  static TkrScriptPanelHooks hooks;
  return hooks;
}

void KrRegisterScriptPanel(const TkrScriptPanelHooks &AHooks) { KrScriptPanelHooks() = AHooks; }

TkrDesignerOptions KrReadDesignerOptions(const QString &) { return {}; }
QString KrWriteDesignerOptions(bool, bool, qint64, bool) { return {}; }
QString KrGridSizeCaption(qint64) { return {}; }
int KrColorLuminance(TkrColor AColor) { return int((((AColor >> 16) & 0xFF) * 299 + ((AColor >> 8) & 0xFF) * 587 + (AColor & 0xFF) * 114) / 1000); }
kivDockManager::TkivDockPalette KrHostPaletteFrom(TkrColor, TkrColor) { return kivDockManager::TkivDockPalette::Light(); }
kivDockManager::TkivDockPalette KrHostPalette(const QWidget *) { return kivDockManager::TkivDockPalette::Light(); }

TkrDesignerFrame::TkrDesignerFrame(QWidget *AOwner) : QWidget(AOwner) {}
TkrDesignerFrame::~TkrDesignerFrame() = default;

TkrDesignSurface *TkrDesignerFrame::Surface() const { return FSurfaceFrame ? FSurfaceFrame->Surface() : nullptr; }

void TkrDesignerFrame::InitializeDesigner()
{
  
}

void TkrDesignerFrame::ApplyDefaultLayout()
{
  
}

void TkrDesignerFrame::SaveLayout()
{
  
}

bool TkrDesignerFrame::LoadLayout()
{
  return false;
}

QString TkrDesignerFrame::OptionsFile() const
{
  return {};
}

QString TkrDesignerFrame::ToolbarLayoutFile() const
{
  return {};
}

void TkrDesignerFrame::LoadDesignerOptions()
{
  
}

void TkrDesignerFrame::SaveDesignerOptions()
{
  
}

void TkrDesignerFrame::NewReport()
{
  
}

void TkrDesignerFrame::LoadFromFile(const QString &AFileName)
{
  
}

void TkrDesignerFrame::SaveToFile(const QString &AFileName)
{
  
}

void TkrDesignerFrame::LoadFromStore(const QString &AName)
{
  
}

void TkrDesignerFrame::SaveToStore(const QString &AName)
{
  
}

void TkrDesignerFrame::AdoptReport(std::unique_ptr<TkrReport> AReport)
{
  
}

void TkrDesignerFrame::Log(const QString &AText)
{
  
}

void TkrDesignerFrame::RefreshViews()
{
  
}

void TkrDesignerFrame::ModelChanged()
{
  
}

void TkrDesignerFrame::SetModified(bool AValue)
{
  
}

void TkrDesignerFrame::UpdateStatus()
{
  
}

QString TkrDesignerFrame::StatusText() const
{
  return {};
}

void TkrDesignerFrame::SetShowGrid(bool AValue)
{
  
}

void TkrDesignerFrame::SetSnapToGrid(bool AValue)
{
  
}

void TkrDesignerFrame::SetShowRulers(bool AValue)
{
  
}

void TkrDesignerFrame::SetGridSize(qint64 AValue)
{
  
}

void TkrDesignerFrame::ApplyZoom(float AValue)
{
  
}

void TkrDesignerFrame::ShowPreview()
{
  
}

void TkrDesignerFrame::ShowScriptPanel()
{
  
}

bool TkrDesignerFrame::PreviewActive() const
{
  return false;
}

void TkrDesignerFrame::ApplyPalette(const kivDockManager::TkivDockPalette &APalette)
{
  
}

void TkrDesignerFrame::SurfaceCommandKey(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift)
{
  
}

void TkrDesignerFrame::ConfirmDiscardThen(std::function<void()> AContinuation)
{
  
}

void TkrDesignerFrame::miNewClick()
{
  
}

void TkrDesignerFrame::miOpenClick()
{
  
}

void TkrDesignerFrame::miSaveClick()
{
  
}

void TkrDesignerFrame::miSaveAsClick()
{
  
}

void TkrDesignerFrame::miNewFromBaseClick()
{
  
}

void TkrDesignerFrame::Print()
{
  
}

void TkrDesignerFrame::miExportPdfClick()
{
  
}

void TkrDesignerFrame::miExportPdfAClick()
{
  
}

void TkrDesignerFrame::miExportZugferdClick()
{
  
}

void TkrDesignerFrame::ExportPdf(const QString &AFileName)
{
  
}

void TkrDesignerFrame::ExportPdf(const QString &AFileName, const TkrPdfExportOptions &AOptions)
{
  
}

void TkrDesignerFrame::ExportTo(TkrExportFormat AFormat, const QString &AFileName)
{
  
}

void TkrDesignerFrame::SelectAll()
{
  
}

void TkrDesignerFrame::AlignSelection(TkrAlignMode AMode)
{
  
}

void TkrDesignerFrame::miZoomInClick()
{
  
}

void TkrDesignerFrame::miZoomOutClick()
{
  
}

void TkrDesignerFrame::miZoom100Click()
{
  
}

void TkrDesignerFrame::miLayoutSaveClick()
{
  
}

void TkrDesignerFrame::miLayoutResetClick()
{
  
}

void TkrDesignerFrame::miToolsLockedClick()
{
  
}

void TkrDesignerFrame::miShowPanelClick(const QString &APanelId)
{
  
}

bool TkrDesignerFrame::ApplyElementValue(TkrElement *AElement, const QString &AKey, const QString &AValue)
{
  return false;
}

void TkrDesignerFrame::InspectorDialogEdit(TkrElement *AElement, const QString &AKey)
{
  
}

void TkrDesignerFrame::InspectorExpressionEdit(TkrElement *AElement, const QString &AKey)
{
  
}

void TkrDesignerFrame::SetupLabels()
{
  
}

void TkrDesignerFrame::EditEventHandler(TkrElement *AElement, const QString &AKey, bool ANewName)
{
  
}

void TkrDesignerFrame::EditMenuDropDown()
{
  
}

void TkrDesignerFrame::MenuViewDropDown()
{
  
}

bool TkrDesignerFrame::CanUndo() const
{
  return false;
}

bool TkrDesignerFrame::CanRedo() const
{
  return false;
}

void TkrDesignerFrame::Undo()
{
  
}

void TkrDesignerFrame::Redo()
{
  
}

void TkrDesignerFrame::CopySelection()
{
  
}

void TkrDesignerFrame::CutSelection()
{
  
}

bool TkrDesignerFrame::CanPaste() const
{
  return false;
}

std::vector<TkrObject *> TkrDesignerFrame::PasteObjects()
{
  return {};
}

QString TkrDesignerFrame::Snapshot() const
{
  return {};
}

void TkrDesignerFrame::ResetUndo()
{
  
}

void TkrDesignerFrame::RecordUndoStep()
{
  
}

void TkrDesignerFrame::RestoreSnapshot(const QString &AText)
{
  
}

QString TkrDesignerFrame::ReadClipboard() const
{
  return {};
}

void TkrDesignerFrame::WriteClipboard(const QString &AText)
{
  
}

qint64 TkrDesignerFrame::UndoMemoryBytes() const
{
  return 0;
}

TkrObject * TkrDesignerFrame::InsertObject(const TkrObjectClass &AClass, std::function<void(TkrObject *)> AInit)
{
  return nullptr;
}

TkrImageObject * TkrDesignerFrame::InsertImage(const QString &AFileName)
{
  return nullptr;
}

TkrObject * TkrDesignerFrame::InsertShape(TkrShapeKind AKind)
{
  return nullptr;
}

TkrPage * TkrDesignerFrame::AddPage()
{
  return nullptr;
}

TkrBand * TkrDesignerFrame::AddBand(TkrBandKind AKind)
{
  return nullptr;
}

bool TkrDesignerFrame::CanExecuteTreeCommand(TkrTreeCommand ACommand) const
{
  return false;
}

void TkrDesignerFrame::ExecuteTreeCommand(TkrTreeCommand ACommand, TkrBandKind ABandKind)
{
  
}

void TkrDesignerFrame::DeleteSelection()
{
  
}

void TkrDesignerFrame::EditSelectedText()
{
  
}

void TkrDesignerFrame::EditSelectedTextInWindow()
{
  
}

TkrPage * TkrDesignerFrame::CurrentPage() const
{
  return nullptr;
}

void TkrDesignerFrame::SelectAndShow(TkrElement *AElement)
{
  
}

void TkrDesignerFrame::UpdateTextButtons()
{
  
}

void TkrDesignerFrame::TextFormatClick(QObject *ASender)
{
  
}

void TkrDesignerFrame::RegisterDataSource(const IkrDataSourcePtr &ASource)
{
  
}

void TkrDesignerFrame::RegisterConnection(const IkrSqlConnectionPtr &AConnection)
{
  
}

void TkrDesignerFrame::UnregisterDataSource(const QString &AName)
{
  
}

TkrTextObject * TkrDesignerFrame::InsertExpression(const QString &AExpression)
{
  return nullptr;
}

void TkrDesignerFrame::EditParameters()
{
  
}

void TkrDesignerFrame::EditSqlSource(const QString &AName)
{
  
}

void TkrDesignerFrame::SqlButtonClick()
{
  
}

void TkrDesignerFrame::NewFromBase(const QString &ABaseFile)
{
  
}

void TkrDesignerFrame::RefreshFromBase()
{
  
}

void TkrDesignerFrame::DetachFromBase()
{
  
}

QString TkrDesignerFrame::EmbedFontFile(const QString &AFileName)
{
  return {};
}

void TkrDesignerFrame::miEmbedFontClick()
{
  
}

void TkrDesignerFrame::RefreshData()
{
  
}

void TkrDesignerFrame::DataChanged()
{
  
}

QStringList TkrDesignerFrame::DataFieldItems() const
{
  return {};
}

void TkrDesignerFrame::AddCsvDataSource(const QString &AName, const QString &AFileName)
{
  
}

void TkrDesignerFrame::BuildFrame()
{
}

void TkrDesignerFrame::BuildMenus()
{
  
}

void TkrDesignerFrame::FillObjectMenu()
{
  
}

void TkrDesignerFrame::ObjectMenuClick(QAction *AItem)
{
  
}

void TkrDesignerFrame::GridSizeClick(QAction *AItem)
{
  
}

void TkrDesignerFrame::LoadToolbarLayout()
{
  
}

void TkrDesignerFrame::UpdateGridButtons()
{
  
}

void TkrDesignerFrame::DockPanelActivated(const QString &APanelId)
{
  
}

void TkrDesignerFrame::ReportChanged()
{
  
}

void TkrDesignerFrame::SurfaceSelectionChanged(TkrElement *AElement)
{
  
}

void TkrDesignerFrame::SurfaceModified()
{
  
}

void TkrDesignerFrame::SurfaceTextEdited(TkrTextObject *AObject, const QString &AText)
{
  
}

void TkrDesignerFrame::TreeElementSelected(TkrElement *AElement)
{
  
}

void TkrDesignerFrame::InspectorPropertyChanged()
{
  
}

void TkrDesignerFrame::InspectorError(const QString &AText)
{
  
}

void TkrDesignerFrame::ScriptChanged()
{
  
}

QString TkrDesignerFrame::BaseFolder() const
{
  return {};
}

void TkrDesignerFrame::RunExport(const QString &AFailurePrefix, const std::function<void(const QString &)> &AWrite)
{
  
}

} // namespace kivReport
