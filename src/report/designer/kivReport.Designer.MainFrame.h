#pragma once
// The whole report designer in one frame: a menu bar, the toolbar area, a dock manager with seven
// panels (Entwurf, Objektbaum, Objektinspektor, Daten, Meldungen, Skript, Vorschau) and a status
// line. The frame owns the edited report and is the hub between the panels: no panel knows
// another one, every panel event lands in a handler here, and the frame updates the others.
//
// Its methods live in several units: this one (composition, layout profiles, report lifecycle,
// status, palette), .Commands (menus, toolbar, keys, export), .Undo (snapshots and clipboard),
// .Editing (pages, bands, objects, deletion, text buttons) and .Data (host sources, base
// reports, fonts).
#include "dock/docking/kivDockManager.Theme.h"
#include "report/designer/kivReport.Designer.DataFrame.h"
#include "report/designer/kivReport.Designer.InspectorFrame.h"
#include "report/designer/kivReport.Designer.MessagesFrame.h"
#include "report/designer/kivReport.Designer.Surface.h"
#include "report/designer/kivReport.Designer.SurfaceFrame.h"
#include "report/designer/kivReport.Designer.TreeFrame.h"
#include "report/export/kivReport.PdfExport.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/output/kivReport.Export.h"
#include "report/preview/kivReport.Preview.Frame.h"

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

namespace kivDockManager {
class TkivDockManager;
} // namespace kivDockManager

namespace kivToolBar {
class TkivControlBar;
class TkivToolBar;
class TkivToolButton;
} // namespace kivToolBar

namespace kivReport {

class TkrDesignerFrame;

// The "Skript" panel is its own unit. The frame reaches it only through these hooks, which that
// unit fills (KrRegisterScriptPanel) before a designer is initialised. Without them the panel
// is a plain placeholder and the script is edited nowhere.
struct TkrScriptPanelHooks {
  // Builds the panel's frame (owned by the dock panel afterwards).
  std::function<QWidget *(TkrDesignerFrame *ADesigner)> Create;
  std::function<void(QWidget *APanel, TkrReport *AReport)> SetReport;
  // The panel calls AOnChanged after it wrote an edit into the report.
  std::function<void(QWidget *APanel, std::function<void()> AOnChanged)> SetOnChanged;
  std::function<void(QWidget *APanel, const kivDockManager::TkivDockPalette &APalette)> ApplyPalette;
  // Goes to the routine of that name or appends an empty one.
  std::function<void(QWidget *APanel, const QString &AName)> EnsureEventHandler;
};
TkrScriptPanelHooks &KrScriptPanelHooks();
void KrRegisterScriptPanel(const TkrScriptPanelHooks &AHooks);

// Designer options ("<profile>.designer.json"): the grid and ruler settings of the surface.
struct TkrDesignerOptions {
  bool HasShowGrid = false, ShowGrid = true;
  bool HasSnapToGrid = false, SnapToGrid = true;
  bool HasGridSize = false;
  qint64 GridSize = 2500;
  bool HasShowRulers = false, ShowRulers = true;
};
// Reads the options text; keys of the wrong type or a "gridSize" outside 100 ... 50000 are left
// out. Raises EkrError when the text is no JSON object (or nests deeper than the reader allows).
TkrDesignerOptions KrReadDesignerOptions(const QString &AText);
// The options object as stored: keys in fixed order, indented by 2, no byte-order mark.
QString KrWriteDesignerOptions(bool AShowGrid, bool ASnapToGrid, qint64 AGridSize, bool AShowRulers);
// "2,5 mm" for 2500: millimetres with at most one decimal, "," as separator.
QString KrGridSizeCaption(qint64 AGridSize);
// The message of an exception as the designer logs it.
QString KrDesignerErrorMessage(const std::exception &AError);
// (R*299 + G*587 + B*114) div 1000 on the 8-bit channels.
int KrColorLuminance(TkrColor AColor);
// The palette derived from a host style's window and text colours: dark when the text is light
// (luminance above 140); Content becomes the background when its lightness agrees.
kivDockManager::TkivDockPalette KrHostPaletteFrom(TkrColor ABackground, TkrColor AText);
// The same, with the colours taken from a widget's palette (QPalette::Window / WindowText).
kivDockManager::TkivDockPalette KrHostPalette(const QWidget *AHost);
// APreferred when its lightness is the opposite of the background's (luminance split at 128),
// else the text (or muted text) of the built-in palette that reads on that background.
TkrColor KrReadableOn(TkrColor ABackground, TkrColor APreferred, bool AMuted = false);
// The widget palette of the content panels (tree, inspector, data, messages, script): Content
// as background, readable text, Selection as highlight; the roles not named keep ABase's.
QPalette KrPanelPalette(const kivDockManager::TkivDockPalette &APalette, const QPalette &ABase);

// Clipboard texts above this size are ignored: they are never report objects a user copied.
constexpr qsizetype KrMaxDesignerClipboardBytes = 16LL * 1024 * 1024;
// Creates the objects of an object clipboard text in the band (with new unique names), moves
// them on by AOffset while the first lands exactly on another object of the band (at most 20
// times), and keeps each inside the band. Empty for any other text or one above the size cap.
std::vector<TkrObject *> KrPasteObjectsIntoBand(TkrBand *ABand, const QString &AText, TkrLength AOffset,
                                                QStringList *ANotes);
// Undo keeps at most this many older snapshots.
constexpr int KrMaxUndoSteps = 100;
// Font files above this size are refused before they are read.
constexpr qint64 KrMaxEmbedFontBytes = 32LL * 1024 * 1024;
// Option and toolbar files above this size are refused before they are parsed.
constexpr qint64 KrMaxDesignerFileBytes = 1LL * 1024 * 1024;

class TkrDesignerFrame : public QWidget {
  Q_OBJECT
public:
  explicit TkrDesignerFrame(QWidget *AOwner = nullptr);
  ~TkrDesignerFrame() override;

  // --- composition and profiles ---
  void InitializeDesigner();
  bool Initialized() const { return FInitialized; }
  void ApplyDefaultLayout();
  void SaveLayout();
  // "Layout laden": false (and a log line) when no profile was saved yet.
  bool LoadLayout();
  QString OptionsFile() const;
  QString ToolbarLayoutFile() const;
  void LoadDesignerOptions();
  void SaveDesignerOptions();

  // --- report lifecycle ---
  void NewReport();
  void LoadFromFile(const QString &AFileName);
  void SaveToFile(const QString &AFileName);
  void LoadFromStore(const QString &AName);
  void SaveToStore(const QString &AName);
  // Takes ownership; every change of the edited report goes through here.
  void AdoptReport(std::unique_ptr<TkrReport> AReport);

  void Log(const QString &AText);
  void RefreshViews();
  void ModelChanged();
  void SetModified(bool AValue);
  void UpdateStatus();
  QString StatusText() const;

  void SetShowGrid(bool AValue);
  void SetSnapToGrid(bool AValue);
  void SetShowRulers(bool AValue);
  void SetGridSize(qint64 AValue);
  void ApplyZoom(float AValue);

  void ShowPreview();
  void ShowScriptPanel();
  bool PreviewActive() const;

  void ApplyPalette(const kivDockManager::TkivDockPalette &APalette);
  // The palette of the host's style as the designer component uses it.
  static kivDockManager::TkivDockPalette HostPalette(const QWidget *AHost) { return KrHostPalette(AHost); }

  // --- commands (menus, toolbar, keys) ---
  void SurfaceCommandKey(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift);
  void ConfirmDiscardThen(std::function<void()> AContinuation);
  void miNewClick();
  void miOpenClick();
  void miSaveClick();
  void miSaveAsClick();
  void miNewFromBaseClick();
  void miPreviewClick() { ShowPreview(); }
  void Print();
  void miExportPdfClick();
  void miExportPdfAClick();
  void miExportZugferdClick();
  void ExportPdf(const QString &AFileName);
  void ExportPdf(const QString &AFileName, const TkrPdfExportOptions &AOptions);
  void ExportTo(TkrExportFormat AFormat, const QString &AFileName);
  void SelectAll();
  void AlignSelection(TkrAlignMode AMode);
  void miZoomInClick();
  void miZoomOutClick();
  void miZoom100Click();
  void miLayoutSaveClick();
  void miLayoutLoadClick() { LoadLayout(); }
  void miLayoutResetClick();
  void miToolsLockedClick();
  void miShowPanelClick(const QString &APanelId);
  bool ApplyElementValue(TkrElement *AElement, const QString &AKey, const QString &AValue);
  void InspectorDialogEdit(TkrElement *AElement, const QString &AKey);
  void InspectorExpressionEdit(TkrElement *AElement, const QString &AKey);
  void SetupLabels();
  void EditEventHandler(TkrElement *AElement, const QString &AKey, bool ANewName);
  // Updates the enabled and checked states of a menu before it drops down.
  void EditMenuDropDown();
  void MenuViewDropDown();

  // --- undo, redo, clipboard ---
  bool CanUndo() const;
  bool CanRedo() const;
  void Undo();
  void Redo();
  void CopySelection();
  void CutSelection();
  bool CanPaste() const;
  std::vector<TkrObject *> PasteObjects();
  QString Snapshot() const;
  void ResetUndo();
  void RecordUndoStep();
  void RestoreSnapshot(const QString &AText);
  QString ReadClipboard() const;
  void WriteClipboard(const QString &AText);
  int UndoCount() const { return int(FUndo.size()); }
  int RedoCount() const { return int(FRedo.size()); }
  // Bytes held by the snapshot stacks (for the benchmark).
  qint64 UndoMemoryBytes() const;

  // --- editing of pages, bands and objects ---
  TkrObject *InsertObject(const TkrObjectClass &AClass, std::function<void(TkrObject *)> AInit = nullptr);
  TkrImageObject *InsertImage(const QString &AFileName);
  TkrObject *InsertShape(TkrShapeKind AKind);
  TkrPage *AddPage();
  TkrBand *AddBand(TkrBandKind AKind);
  bool CanExecuteTreeCommand(TkrTreeCommand ACommand) const;
  void ExecuteTreeCommand(TkrTreeCommand ACommand, TkrBandKind ABandKind = TkrBandKind::bkMasterData);
  void DeleteSelection();
  void EditSelectedText();
  void EditSelectedTextInWindow();
  TkrPage *CurrentPage() const;
  void SelectAndShow(TkrElement *AElement);
  void UpdateTextButtons();
  // ASender: btnTextBold, btnAlignLeft, btnAlignCenter or btnAlignRight (its Down state counts).
  void TextFormatClick(QObject *ASender);

  // --- data sources, base reports, fonts ---
  void RegisterDataSource(const IkrDataSourcePtr &ASource);
  void RegisterConnection(const IkrSqlConnectionPtr &AConnection);
  void UnregisterDataSource(const QString &AName);
  TkrTextObject *InsertExpression(const QString &AExpression);
  void EditParameters();
  void EditSqlSource(const QString &AName);
  void SqlButtonClick();
  void NewFromBase(const QString &ABaseFile);
  void RefreshFromBase();
  void DetachFromBase();
  // Embeds the font file into the report; returns the family. Raises on a file that is no font.
  QString EmbedFontFile(const QString &AFileName);
  void miEmbedFontClick();
  void RefreshData();
  void DataChanged();
  QStringList DataFieldItems() const;
  void AddCsvDataSource(const QString &AName, const QString &AFileName);

  // --- properties ---
  TkrReport *Report() const { return FReport.get(); }
  QString FileName() const { return FFileName; }
  QString StoreName() const { return FStoreName; }
  void SetStoreName(const QString &AValue)
  {
    FStoreName = AValue;
    UpdateStatus();
  }
  bool Modified() const { return FModified; }
  QString LayoutProfile() const { return FLayoutProfile; }
  void SetLayoutProfile(const QString &AValue) { FLayoutProfile = AValue; }
  TkrSurfaceFrame *SurfaceFrame() const { return FSurfaceFrame; }
  TkrDesignSurface *Surface() const;
  TkrTreeFrame *TreeFrame() const { return FTreeFrame; }
  TkrInspectorFrame *InspectorFrame() const { return FInspectorFrame; }
  TkrDataFrame *DataFrame() const { return FDataFrame; }
  TkrMessagesFrame *MessagesFrame() const { return FMessagesFrame; }
  TkrPreviewFrame *PreviewFrame() const { return FPreviewFrame; }
  // The script panel's frame (the TkrScriptFrame when its unit registered, else a placeholder).
  QWidget *ScriptFrame() const { return FScriptFrame; }
  kivDockManager::TkivDockManager *DockManager() const { return FDockManager; }
  kivToolBar::TkivControlBar *ToolArea() const { return FToolArea; }
  QMenu *ObjectMenu() const { return pmObjects; }
  QLabel *StatusLabel() const { return lblStatus; }
  // Fired whenever the status line is updated.
  std::function<void(QObject *Sender)> OnStateChanged;

  // File choosers; tests replace them. Each returns the chosen file, empty when cancelled.
  std::function<QString()> ChooseOpenFile, ChooseSaveFile, ChooseBaseFile, ChooseImageFile, ChooseFontFile,
      ChooseInvoiceXml, ChoosePdfFile;

  // Components built by the frame (public as in a form, for hosts and tests).
  kivToolBar::TkivToolBar *tbMenu = nullptr;
  kivToolBar::TkivToolButton *btnMenuFile = nullptr, *btnMenuEdit = nullptr, *btnMenuView = nullptr,
                             *btnMenuReport = nullptr;
  kivToolBar::TkivControlBar *FToolArea = nullptr;
  kivToolBar::TkivToolBar *tbStandard = nullptr, *tbInsert = nullptr, *tbText = nullptr, *tbZoom = nullptr,
                          *tbGrid = nullptr;
  kivToolBar::TkivToolButton *btnNew = nullptr, *btnOpen = nullptr, *btnSave = nullptr, *btnDelete = nullptr,
                             *btnPreview = nullptr, *btnPrint = nullptr, *btnExportPdf = nullptr,
                             *btnInsertText = nullptr, *btnInsertLine = nullptr, *btnInsertRect = nullptr,
                             *btnInsertImage = nullptr, *btnInsertBand = nullptr, *btnInsertObjects = nullptr,
                             *btnTextBold = nullptr, *btnAlignLeft = nullptr, *btnAlignCenter = nullptr,
                             *btnAlignRight = nullptr, *btnZoomOut = nullptr, *btnZoom100 = nullptr,
                             *btnZoomIn = nullptr, *btnShowGrid = nullptr, *btnSnapToGrid = nullptr,
                             *btnGridSize = nullptr, *btnDataSql = nullptr;
  QMenu *pmFile = nullptr, *pmEdit = nullptr, *pmView = nullptr, *pmGridSize = nullptr, *pmReport = nullptr,
        *pmObjects = nullptr, *pmExport = nullptr, *miAlign = nullptr, *miGridSizeMenu = nullptr;
  QAction *miNew = nullptr, *miOpen = nullptr, *miSave = nullptr, *miSaveAs = nullptr, *miNewFromBase = nullptr,
          *miPreview = nullptr, *miPrint = nullptr, *miExportPdf = nullptr, *miExportPdfA = nullptr,
          *miExportZugferd = nullptr, *miUndo = nullptr, *miRedo = nullptr, *miCut = nullptr, *miCopy = nullptr,
          *miPaste = nullptr, *miDuplicate = nullptr, *miDelete = nullptr, *miSelectAll = nullptr,
          *miEditText = nullptr, *miEditTextDialog = nullptr, *miZoomIn = nullptr, *miZoomOut = nullptr,
          *miZoom100 = nullptr, *miShowGrid = nullptr, *miSnapToGrid = nullptr, *miGrid1 = nullptr,
          *miGrid25 = nullptr, *miGrid5 = nullptr, *miGrid10 = nullptr, *miGridBar1 = nullptr,
          *miGridBar25 = nullptr, *miGridBar5 = nullptr, *miGridBar10 = nullptr, *miLayoutSave = nullptr,
          *miLayoutLoad = nullptr, *miLayoutReset = nullptr, *miToolsLocked = nullptr, *miShowTree = nullptr,
          *miShowInspector = nullptr, *miShowData = nullptr, *miShowMessages = nullptr, *miShowPreview = nullptr,
          *miShowScript = nullptr, *miShowRulers = nullptr, *miClearGuides = nullptr, *miNewPage = nullptr,
          *miEmbedFont = nullptr, *miRefreshBase = nullptr, *miDetachBase = nullptr, *miParameters = nullptr,
          *miLabels = nullptr, *miSql = nullptr;
  QAction *miAlignItems[10] = {};
  QList<QAction *> miBandItems;
  QStatusBar *StatusBar = nullptr;
  QLabel *lblStatus = nullptr;

private:
  void BuildFrame();
  void BuildMenus();
  void FillObjectMenu();
  void ObjectMenuClick(QAction *AItem);
  void GridSizeClick(QAction *AItem);
  void LoadToolbarLayout();
  void UpdateGridButtons();
  void DockPanelActivated(const QString &APanelId);
  void ReportChanged();
  void SurfaceSelectionChanged(TkrElement *AElement);
  void SurfaceModified();
  void SurfaceTextEdited(TkrTextObject *AObject, const QString &AText);
  void TreeElementSelected(TkrElement *AElement);
  void InspectorPropertyChanged();
  void InspectorError(const QString &AText);
  void ScriptChanged();
  QString BaseFolder() const;
  // The snapshot of the current state again, after the base folder of the stored text changed.
  void ResetUndoBase();
  void RunExport(const QString &AFailurePrefix, const std::function<void(const QString &)> &AWrite);

  std::unique_ptr<TkrReport> FReport;
  QString FFileName;
  QString FStoreName;
  bool FModified = false;
  bool FInitialized = false;
  QString FLayoutProfile;
  QPointer<TkrSurfaceFrame> FSurfaceFrame;
  QPointer<TkrTreeFrame> FTreeFrame;
  QPointer<TkrInspectorFrame> FInspectorFrame;
  QPointer<TkrDataFrame> FDataFrame;
  QPointer<TkrMessagesFrame> FMessagesFrame;
  QPointer<QWidget> FScriptFrame;
  QPointer<TkrPreviewFrame> FPreviewFrame;
  kivDockManager::TkivDockManager *FDockManager = nullptr;
  std::vector<IkrDataSourcePtr> FHostSources;
  std::vector<IkrSqlConnectionPtr> FHostConnections;
  bool FHasUndoLists = false;
  QStringList FUndo, FRedo;
  QString FLastState;
  bool FRestoring = false;
  QString FClipboard;
};

} // namespace kivReport
