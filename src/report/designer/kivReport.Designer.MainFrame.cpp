/*
 * Builds the report designer's window and keeps its panels, menus and files in step with one
 * report. BuildFrame, run by the constructor, makes the shell of menus, tool bars, dock area and
 * status bar; InitializeDesigner later creates the panels, wires their callbacks to this frame and
 * restores the saved layout and options. A report enters through AdoptReport, which hands it to
 * the panels before the previous one is freed. Edits reach ModelChanged or SetModified, which
 * refresh the views, record an undo step and update the status line. Selection, zoom and grid
 * state live in the design surface, and the frame reads them back from there.
 */
#include "report/designer/kivReport.Designer.MainFrame.h"

#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "dock/toolbar/kivToolBar.Theme.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"
#include "report/designer/kivReport.Designer.Dialogs.h"
#include "report/designer/kivReport.Designer.FormulaEditor.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/preview/kivReport.Preview.PrintDialog.h"
#include "report/render/kivReport.Rendering.Script.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QSaveFile>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>
#include <initializer_list>

using namespace kivDockManager;
using namespace kivToolBar;

namespace kivReport {

// ---------------------------------------------------------------------------------------------
// Free helpers

TkrScriptPanelHooks &KrScriptPanelHooks()
{
  // One instance serves the whole process and comes into being at the first call, so a
  // registration made during static initialisation does not depend on the order of translation
  // units.
  static TkrScriptPanelHooks hooks;
  return hooks;
}

// Replaces the whole set of hooks. Register before InitializeDesigner runs: it calls Create once
// per designer and puts a plain label into the script panel when there is none. Other hooks are
// looked up again at each use.
void KrRegisterScriptPanel(const TkrScriptPanelHooks &AHooks) { KrScriptPanelHooks() = AHooks; }

// Derives the theme from the text rather than the background: light text means a dark theme. The
// host's background is taken over only when it agrees with that choice. Text of grey 200 has
// luminance 200 and selects the dark palette; a background of grey 48 then becomes Content, while
// one of grey 180 is ignored and the palette keeps its own, so that text and background cannot end
// up equally light.
TkivDockPalette KrHostPaletteFrom(TkrColor ABackground, TkrColor AText)
{
  const bool dark = KrColorLuminance(AText) > 140;
  TkivDockPalette palette = dark ? TkivDockPalette::Dark() : TkivDockPalette::Light();
  const int background = KrColorLuminance(ABackground);
  if ((dark && background <= 128) || (!dark && background > 128))
    palette.Content = ABackground;
  return palette;
}

TkivDockPalette KrHostPalette(const QWidget *AHost)
{
  // A missing host is allowed; a default-constructed palette then supplies the two colours.
  const QPalette source = AHost ? AHost->palette() : QPalette();
  const TkrColor background = TkrColor(source.color(QPalette::Window).rgba());
  const TkrColor text = TkrColor(source.color(QPalette::WindowText).rgba());
  return KrHostPaletteFrom(background, text);
}

// Keeps the preferred colour when it lies on the other side of luminance 128 from the background,
// otherwise takes the built-in theme's text or muted text. On white (255) the muted 0xFF6B7480 has
// luminance 114 and stays; on a background of luminance 40 both fall on the dark side and the dark
// palette's colour is returned. Alpha plays no part in the test.
TkrColor KrReadableOn(TkrColor ABackground, TkrColor APreferred, bool AMuted)
{
  const bool lightBackground = KrColorLuminance(ABackground) > 128;
  if (lightBackground != (KrColorLuminance(APreferred) > 128))
    return APreferred;
  // The fallback theme is chosen by the background alone, so a dark palette with a light Content
  // gets the light theme's text here.
  const TkivDockPalette fallback = lightBackground ? TkivDockPalette::Light() : TkivDockPalette::Dark();
  return AMuted ? fallback.TextMuted : fallback.Text;
}

// Turns the dock palette into a Qt palette for a content panel. Roles that are not set here keep
// their value from ABase, and each text colour passes through KrReadableOn against the very colour
// it will be drawn on.
QPalette KrPanelPalette(const TkivDockPalette &APalette, const QPalette &ABase)
{
  QPalette result = ABase;
  const QColor content = QColor::fromRgba(APalette.Content);
  const QColor text = QColor::fromRgba(KrReadableOn(APalette.Content, APalette.Text));
  const QColor muted = QColor::fromRgba(KrReadableOn(APalette.Content, APalette.TextMuted, true));
  // Buttons get a mixture of Content and Line, so their text is tested against that mixture.
  // Testing it against Content could pass a colour that is unreadable on the button itself.
  const TkrColor buttonColor = BlendColors(APalette.Content, APalette.Line, 0.35f);
  const QColor button = QColor::fromRgba(buttonColor);
  const QColor buttonText = QColor::fromRgba(KrReadableOn(buttonColor, APalette.Text));
  const QColor selection = QColor::fromRgba(APalette.Selection);
  const QColor selectionText = QColor::fromRgba(KrReadableOn(APalette.Selection, APalette.Text));
  // setColor with a group touches that group alone. Leaving out Inactive would let a panel fall
  // back to the old colours as soon as its window loses the focus.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    result.setColor(group, QPalette::Window, content);
    result.setColor(group, QPalette::Base, content);
    result.setColor(group, QPalette::AlternateBase, QColor::fromRgba(BlendColors(APalette.Content, APalette.Line, 0.3f)));
    result.setColor(group, QPalette::WindowText, disabled ? muted : text);
    result.setColor(group, QPalette::Text, disabled ? muted : text);
    result.setColor(group, QPalette::PlaceholderText, muted);
    result.setColor(group, QPalette::Button, button);
    result.setColor(group, QPalette::ButtonText, disabled ? muted : buttonText);
    result.setColor(group, QPalette::Highlight, selection);
    result.setColor(group, QPalette::HighlightedText, selectionText);
    result.setColor(group, QPalette::Light, content.lighter(110));
    result.setColor(group, QPalette::Midlight, QColor::fromRgba(APalette.Line));
    result.setColor(group, QPalette::Mid, QColor::fromRgba(APalette.Border));
    result.setColor(group, QPalette::Dark, QColor::fromRgba(APalette.Border).darker(130));
    result.setColor(group, QPalette::Shadow, QColor::fromRgba(APalette.Border).darker(200));
    result.setColor(group, QPalette::ToolTipBase, content);
    result.setColor(group, QPalette::ToolTipText, text);
  }
  return result;
}

// Reads a profile file as UTF-8 text, byte-order mark dropped; raises when it is too large or
// unreadable, so that a damaged file never reaches the parsers unchecked.
static QString KrDesignerReadProfileText(const QString &AFileName)
{
  // The size is checked before the file is opened, so an oversized file is never read into memory.
  // A file of exactly KrMaxDesignerFileBytes is still accepted.
  QFile file(AFileName);
  if (file.size() > KrMaxDesignerFileBytes)
    throw EInOutError(QStringLiteral("Die Datei \"%1\" ist größer als %2 Bytes.").arg(AFileName).arg(KrMaxDesignerFileBytes));
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(AFileName));
  return JsonBytesToText(file.readAll());
}

// Creates the folder if needed and replaces the file in one step: QSaveFile writes to a temporary
// file and swaps it in at commit, so a failure part way leaves the previous profile intact. Raises
// EInOutError when opening or committing fails.
static void KrDesignerWriteProfileText(const QString &AFileName, const QString &AText)
{
  QDir().mkpath(QFileInfo(AFileName).absolutePath());
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(AFileName));
  // The UTF-8 byte-order mark goes first; KrDesignerReadProfileText drops it again when reading.
  file.write("\xEF\xBB\xBF");
  file.write(AText.toUtf8());
  // The results of the two writes need no check of their own, because QSaveFile remembers a write
  // error and commit then returns false.
  if (!file.commit())
    throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(AFileName));
}

// ---------------------------------------------------------------------------------------------
// Composition

TkrDesignerFrame::TkrDesignerFrame(QWidget *AOwner) : QWidget(AOwner)
{
  // This makes just the shell. Until InitializeDesigner has run there are no panels and no report,
  // and Surface() returns null.
  resize(1200, 760);
  BuildFrame();
}

// Tears down in dependency order: first the report's callback is cut so that nothing calls back
// into a half-destroyed frame, then the panels and open dialogs let go of the report, then the
// panels die with the dock manager, and the report goes last.
TkrDesignerFrame::~TkrDesignerFrame()
{
  if (FReport)
    FReport->OnChange = nullptr;
  // The panels may still show the report while they are torn down with the dock manager.
  if (FSurfaceFrame)
    FSurfaceFrame->Surface()->SetReport(nullptr);
  if (FPreviewFrame)
    FPreviewFrame->SetReport(nullptr);
  if (FScriptFrame && KrScriptPanelHooks().SetReport)
    KrScriptPanelHooks().SetReport(FScriptFrame, nullptr);
  TkrDialogForm::CancelFor(FReport.get());
  TkrFormulaForm::CancelFor(FReport.get());
  // Deleted by hand because a child widget would otherwise be destroyed in QWidget's destructor,
  // which runs after the member FReport is already gone.
  delete FDockManager;
  FDockManager = nullptr;
  FReport.reset();
}

// Stacks menu bar, tool area, dock manager and status bar from top to bottom. The click handlers
// capture this frame and reach for panels that do not exist yet, so they may be triggered only
// after InitializeDesigner. The menus come first because the buttons take them as drop-downs.
void TkrDesignerFrame::BuildFrame()
{
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pmFile = new QMenu(this);
  pmFile->setObjectName(QStringLiteral("pmFile"));
  pmEdit = new QMenu(this);
  pmEdit->setObjectName(QStringLiteral("pmEdit"));
  pmView = new QMenu(this);
  pmView->setObjectName(QStringLiteral("pmView"));
  pmGridSize = new QMenu(this);
  pmGridSize->setObjectName(QStringLiteral("pmGridSize"));
  pmReport = new QMenu(this);
  pmReport->setObjectName(QStringLiteral("pmReport"));

  tbMenu = new TkivToolBar(this);
  tbMenu->setObjectName(QStringLiteral("tbMenu"));
  tbMenu->SetCaption(QStringLiteral("Hauptmenü"));
  tbMenu->SetBarStyle(TkivToolBarStyle::tbbMenuBar);
  tbMenu->setFixedHeight(28);
  auto menuButton = [this](const QString &ACaption, QMenu *AMenu) {
    TkivToolButton *button = tbMenu->AddButton(QString(), QString(), nullptr, TkivToolButtonStyle::tbsMenu, ACaption);
    button->SetShowCaption(true);
    button->SetDropdownMenu(AMenu);
    return button;
  };
  btnMenuFile = menuButton(QStringLiteral("Datei"), pmFile);
  btnMenuEdit = menuButton(QStringLiteral("Bearbeiten"), pmEdit);
  btnMenuView = menuButton(QStringLiteral("Ansicht"), pmView);
  btnMenuReport = menuButton(QStringLiteral("Bericht"), pmReport);
  layout->addWidget(tbMenu);

  FToolArea = new TkivControlBar(this);
  FToolArea->setObjectName(QStringLiteral("ToolArea"));
  FToolArea->setMinimumHeight(34);
  // The arrangement reaches its file only through SaveLayout.
  FToolArea->OnLayoutChanged = [](QObject *) {};
  // Creates one movable band in the tool area. The left offsets merely order the five bands on row
  // 0 at the start; a saved arrangement read by LoadToolbarLayout can place them elsewhere.
  auto band = [this](const char *AName, const QString &ACaption, float ALeft) {
    auto *bar = new TkivToolBar(FToolArea);
    bar->setObjectName(QLatin1String(AName));
    bar->SetCaption(ACaption);
    bar->SetRow(0);
    bar->SetBandLeft(ALeft);
    return bar;
  };
  tbStandard = band("tbStandard", QStringLiteral("Standard"), 0);
  tbInsert = band("tbInsert", QStringLiteral("Einfügen"), 270);
  tbText = band("tbText", QStringLiteral("Text"), 430);
  tbZoom = band("tbZoom", QStringLiteral("Zoom"), 610);
  tbGrid = band("tbGrid", QStringLiteral("Raster"), 760);

  // Glyphs are passed as path data, so the buttons need no image files. The object name is given
  // separately because the buttons have a hint but no text that could identify them.
  auto add = [](TkivToolBar *ABar, const char *AName, const char *APath, const QString &AHint,
                std::function<void(QObject *)> AOnClick, TkivToolButtonStyle AStyle = TkivToolButtonStyle::tbsButton) {
    TkivToolButton *button = ABar->AddButton(QString::fromUtf8(APath), AHint, std::move(AOnClick), AStyle);
    button->setObjectName(QLatin1String(AName));
    return button;
  };
  btnNew = add(tbStandard, "btnNew", "M6 3h8l4 4v14H6z M14 3v4h4", QStringLiteral("Neu"), [this](QObject *) { miNewClick(); });
  btnOpen = add(tbStandard, "btnOpen", "M3 7h6l2 2h10v10H3z", QStringLiteral("Öffnen"), [this](QObject *) { miOpenClick(); });
  btnSave = add(tbStandard, "btnSave", "M5 4h11l3 3v13H5z M8 4v5h7V4 M8 20v-6h8v6", QStringLiteral("Speichern"),
                [this](QObject *) { miSaveClick(); });
  tbStandard->AddSeparator();
  btnDelete = add(tbStandard, "btnDelete", "M6 6L18 18 M18 6L6 18", QStringLiteral("Löschen"), [this](QObject *) { DeleteSelection(); });
  tbStandard->AddSeparator();
  btnPreview = add(tbStandard, "btnPreview",
                   "M2 12s4 -7 10 -7s10 7 10 7s-4 7 -10 7s-10 -7 -10 -7z M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0",
                   QStringLiteral("Vorschau"), [this](QObject *) { ShowPreview(); });
  btnPrint = add(tbStandard, "btnPrint", "M7 9V4h10v5 M5 9h14v7H5z M7 14h10v6H7z", QStringLiteral("Drucken …"),
                 [this](QObject *) { Print(); });
  btnExportPdf = add(tbStandard, "btnExportPdf", "M6 3h8l4 4v14H6z M14 3v4h4 M9 13h6 M9 17h6",
                     QStringLiteral("Als PDF exportieren …"), [this](QObject *) { miExportPdfClick(); });

  btnInsertText = add(tbInsert, "btnInsertText", "M6 19L12 5l6 14 M8.5 14h7", QStringLiteral("Textfeld einfügen"),
                      [this](QObject *) { InsertObject(KrObjectClass<TkrTextObject>()); });
  btnInsertLine = add(tbInsert, "btnInsertLine", "M4 18L20 6", QStringLiteral("Linie einfügen"),
                      [this](QObject *) { InsertObject(KrObjectClass<TkrLineObject>()); });
  btnInsertRect = add(tbInsert, "btnInsertRect", "M5 6h14v12H5z", QStringLiteral("Rechteck einfügen"),
                      [this](QObject *) { InsertObject(KrObjectClass<TkrRectObject>()); });
  btnInsertImage = add(tbInsert, "btnInsertImage",
                       "M4 5h16v14H4z M4 16l5 -5l4 4l3 -3l4 4 M15 9.5a1.5 1.5 0 1 0 0.01 0", QStringLiteral("Bild einfügen …"),
                       [this](QObject *) { ExecuteTreeCommand(TkrTreeCommand::tcInsertImage); });
  btnInsertBand = add(tbInsert, "btnInsertBand", "M4 5h16v5H4z M4 14h16v5H4z", QStringLiteral("Band einfügen"), nullptr,
                      TkivToolButtonStyle::tbsMenu);
  // Shares pmReport with the "Bericht" menu, so the band commands exist once and both places offer
  // the same entries, including those that are not bands.
  btnInsertBand->SetDropdownMenu(pmReport);

  // Bold and the three alignment buttons share TextFormatClick, which is given the sender to tell
  // them apart.
  btnTextBold = add(tbText, "btnTextBold", "M7 5h6a3.5 3.5 0 0 1 0 7H7z M7 12h7a3.5 3.5 0 0 1 0 7H7z", QStringLiteral("Fett"),
                    [this](QObject *ASender) { TextFormatClick(ASender); }, TkivToolButtonStyle::tbsCheck);
  btnTextBold->SetAllowAllUp(true);
  tbText->AddSeparator();
  btnAlignLeft = add(tbText, "btnAlignLeft", "M4 6h16 M4 10h10 M4 14h16 M4 18h10", QStringLiteral("Linksbündig"),
                     [this](QObject *ASender) { TextFormatClick(ASender); }, TkivToolButtonStyle::tbsCheck);
  btnAlignCenter = add(tbText, "btnAlignCenter", "M4 6h16 M7 10h10 M4 14h16 M7 18h10", QStringLiteral("Zentriert"),
                       [this](QObject *ASender) { TextFormatClick(ASender); }, TkivToolButtonStyle::tbsCheck);
  btnAlignRight = add(tbText, "btnAlignRight", "M4 6h16 M10 10h10 M4 14h16 M10 18h10", QStringLiteral("Rechtsbündig"),
                      [this](QObject *ASender) { TextFormatClick(ASender); }, TkivToolButtonStyle::tbsCheck);
  // Group index 1 ties the three alignments together, while btnTextBold stays outside the group
  // and is switched on its own.
  for (TkivToolButton *button : {btnAlignLeft, btnAlignCenter, btnAlignRight}) {
    button->SetGroupIndex(1);
    button->SetAllowAllUp(true);
  }

  btnZoomOut = add(tbZoom, "btnZoomOut", "M4 10a6 6 0 1 0 12 0a6 6 0 1 0 -12 0 M14.5 14.5L20 20 M7 10h6",
                   QStringLiteral("Verkleinern"), [this](QObject *) { miZoomOutClick(); });
  // Added without the helper because it shows a caption instead of a glyph. "100 %" is just the
  // starting text: UpdateStatus overwrites it with the current zoom, although a click still goes
  // to miZoom100Click.
  btnZoom100 = tbZoom->AddButton(QString(), QStringLiteral("Originalgröße"), [this](QObject *) { miZoom100Click(); },
                                 TkivToolButtonStyle::tbsButton, QStringLiteral("100 %"));
  btnZoom100->setObjectName(QStringLiteral("btnZoom100"));
  btnZoom100->SetShowCaption(true);
  btnZoomIn = add(tbZoom, "btnZoomIn", "M4 10a6 6 0 1 0 12 0a6 6 0 1 0 -12 0 M14.5 14.5L20 20 M7 10h6 M10 7v6",
                  QStringLiteral("Vergrößern"), [this](QObject *) { miZoomInClick(); });

  // The button passes its own Down() state, whereas the menu entry for the same setting negates
  // the surface's state. Both end in SetShowGrid, which brings the buttons back in line with the
  // surface.
  btnShowGrid = add(tbGrid, "btnShowGrid",
                    "M6 6h.01 M12 6h.01 M18 6h.01 M6 12h.01 M12 12h.01 M18 12h.01 M6 18h.01 M12 18h.01 M18 18h.01",
                    QStringLiteral("Raster anzeigen"), [this](QObject *) { SetShowGrid(btnShowGrid->Down()); },
                    TkivToolButtonStyle::tbsCheck);
  btnShowGrid->SetAllowAllUp(true);
  // The glyph consists of nine strokes only 0.01 long, in effect points; the thicker stroke is
  // what makes them visible as dots.
  btnShowGrid->SetGlyphStrokeWidth(3);
  btnSnapToGrid = add(tbGrid, "btnSnapToGrid", "M4 4v16h16 M8 8h8v8H8z", QStringLiteral("Am Raster ausrichten"),
                      [this](QObject *) { SetSnapToGrid(btnSnapToGrid->Down()); }, TkivToolButtonStyle::tbsCheck);
  btnSnapToGrid->SetAllowAllUp(true);
  // "2,5 mm" stands here until UpdateGridButtons writes the surface's real grid size.
  btnGridSize = tbGrid->AddButton(QString(), QStringLiteral("Rastergröße"), nullptr, TkivToolButtonStyle::tbsMenu,
                                  QStringLiteral("2,5 mm"));
  btnGridSize->setObjectName(QStringLiteral("btnGridSize"));
  btnGridSize->SetShowCaption(true);
  btnGridSize->SetDropdownMenu(pmGridSize);
  layout->addWidget(FToolArea);

  FDockManager = new TkivDockManager(this);
  FDockManager->setObjectName(QStringLiteral("DockManager"));
  // The stretch factor 1 gives the dock manager the height left over by the bars, two of which
  // have a fixed height.
  layout->addWidget(FDockManager, 1);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setFixedHeight(24);
  lblStatus = new QLabel(QStringLiteral("Bereit"), StatusBar);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  StatusBar->addWidget(lblStatus, 1);
  layout->addWidget(StatusBar);

  // The menu items the form declares; BuildMenus adds the run-time ones around them.
  auto item = [](QMenu *AMenu, const QString &AText, const char *AName, std::function<void()> AOnClick) {
    QAction *action = AMenu->addAction(AText);
    action->setObjectName(QLatin1String(AName));
    // An entry without a handler stays unconnected. The menu serves as context object, so the
    // connection ends with the menu, and the wrapper drops the checked flag that triggered
    // delivers.
    if (AOnClick)
      QObject::connect(action, &QAction::triggered, AMenu, [AOnClick] { AOnClick(); });
    return action;
  };
  miNew = item(pmFile, QStringLiteral("Neu"), "miNew", [this] { miNewClick(); });
  miOpen = item(pmFile, QStringLiteral("Öffnen …"), "miOpen", [this] { miOpenClick(); });
  miSave = item(pmFile, QStringLiteral("Speichern"), "miSave", [this] { miSaveClick(); });
  miSaveAs = item(pmFile, QStringLiteral("Speichern unter …"), "miSaveAs", [this] { miSaveAsClick(); });
  miNewFromBase = item(pmFile, QStringLiteral("Neu aus Basisbericht …"), "miNewFromBase", [this] { miNewFromBaseClick(); });
  pmFile->addSeparator();
  miPreview = item(pmFile, QStringLiteral("Vorschau"), "miPreview", [this] { ShowPreview(); });
  miPrint = item(pmFile, QStringLiteral("Drucken …"), "miPrint", [this] { Print(); });
  miExportPdf = item(pmFile, QStringLiteral("Als PDF exportieren …"), "miExportPdf", [this] { miExportPdfClick(); });
  miExportPdfA = item(pmFile, QStringLiteral("Als PDF/A-3 exportieren (Archiv) …"), "miExportPdfA", [this] { miExportPdfAClick(); });
  miExportZugferd = item(pmFile, QStringLiteral("Als ZUGFeRD-Rechnung exportieren …"), "miExportZugferd",
                         [this] { miExportZugferdClick(); });

  // The part after the tab is shown in the shortcut column and registers no shortcut. The surface
  // asks for the same deletion through OnDeleteRequest.
  miDelete = item(pmEdit, QStringLiteral("Löschen\tDel"), "miDelete", [this] { DeleteSelection(); });

  miZoomIn = item(pmView, QStringLiteral("Vergrößern"), "miZoomIn", [this] { miZoomInClick(); });
  miZoomOut = item(pmView, QStringLiteral("Verkleinern"), "miZoomOut", [this] { miZoomOutClick(); });
  miZoom100 = item(pmView, QStringLiteral("Originalgröße (100 %)"), "miZoom100", [this] { miZoom100Click(); });
  pmView->addSeparator();
  // A checkable action flips its own mark before triggered is raised, so the new value is taken
  // from the surface and not from the mark.
  miShowGrid = item(pmView, QStringLiteral("Raster anzeigen"), "miShowGrid", [this] { SetShowGrid(!Surface()->ShowGrid()); });
  miShowGrid->setCheckable(true);
  miSnapToGrid = item(pmView, QStringLiteral("Am Raster ausrichten"), "miSnapToGrid",
                      [this] { SetSnapToGrid(!Surface()->SnapToGrid()); });
  miSnapToGrid->setCheckable(true);
  miGridSizeMenu = pmView->addMenu(QStringLiteral("Rastergröße"));
  miGridSizeMenu->setObjectName(QStringLiteral("miGridSize"));
  // The four arrays run in parallel, and each pass creates one size twice: for the view menu and
  // for the tool bar's drop-down. With i = 1 the text "2,5 mm" goes to miGrid25 and miGridBar25.
  // InitializeDesigner attaches the sizes themselves as action data.
  const char *gridNames[4] = {"1", "25", "5", "10"};
  const char *gridTexts[4] = {"1 mm", "2,5 mm", "5 mm", "10 mm"};
  QAction **viewItems[4] = {&miGrid1, &miGrid25, &miGrid5, &miGrid10};
  QAction **barItems[4] = {&miGridBar1, &miGridBar25, &miGridBar5, &miGridBar10};
  for (int i = 0; i < 4; ++i) {
    *viewItems[i] = miGridSizeMenu->addAction(QString::fromUtf8(gridTexts[i]));
    (*viewItems[i])->setObjectName(QStringLiteral("miGrid") + QLatin1String(gridNames[i]));
    (*viewItems[i])->setCheckable(true);
    *barItems[i] = pmGridSize->addAction(QString::fromUtf8(gridTexts[i]));
    (*barItems[i])->setObjectName(QStringLiteral("miGridBar") + QLatin1String(gridNames[i]));
    (*barItems[i])->setCheckable(true);
    // The action pointers are copied for the lambdas, since the arrays they come from are locals
    // that no longer exist when a click arrives.
    QAction *viewItem = *viewItems[i], *barItem = *barItems[i];
    connect(viewItem, &QAction::triggered, this, [this, viewItem] { GridSizeClick(viewItem); });
    connect(barItem, &QAction::triggered, this, [this, barItem] { GridSizeClick(barItem); });
  }
  pmView->addSeparator();
  miLayoutSave = item(pmView, QStringLiteral("Layout speichern"), "miLayoutSave", [this] { miLayoutSaveClick(); });
  miLayoutLoad = item(pmView, QStringLiteral("Layout laden"), "miLayoutLoad", [this] { LoadLayout(); });
  miLayoutReset = item(pmView, QStringLiteral("Standardlayout"), "miLayoutReset", [this] { miLayoutResetClick(); });
  miToolsLocked = item(pmView, QStringLiteral("Werkzeugleisten fixieren"), "miToolsLocked", [this] { miToolsLockedClick(); });
  miToolsLocked->setCheckable(true);
  pmView->addSeparator();
  // These ids must match the ones InitializeDesigner passes to AddPanel. The "design" panel has no
  // entry because it cannot be closed.
  const char *panelIds[6] = {"objecttree", "inspector", "data", "messages", "preview", "script"};
  const char *panelTexts[6] = {"Objektbaum", "Objektinspektor", "Daten", "Meldungen", "Vorschau", "Skript"};
  QAction **panelItems[6] = {&miShowTree, &miShowInspector, &miShowData, &miShowMessages, &miShowPreview, &miShowScript};
  for (int i = 0; i < 6; ++i) {
    const QString id = QLatin1String(panelIds[i]);
    *panelItems[i] = pmView->addAction(QString::fromUtf8(panelTexts[i]));
    (*panelItems[i])->setObjectName(QStringLiteral("miShow_") + id);
    (*panelItems[i])->setCheckable(true);
    connect(*panelItems[i], &QAction::triggered, this, [this, id] { miShowPanelClick(id); });
  }

  miNewPage = item(pmReport, QStringLiteral("Neue Seite"), "miNewPage", [this] { AddPage(); });
  pmReport->addSeparator();
  // The texts follow the numeric order of TkrBandKind, because the loop index is cast to the kind.
  // Index 3 gives "Band: Daten" and inserts TkrBandKind(3); reordering one side alone would make
  // entries insert the wrong band.
  const char *bandTexts[KrBandKindCount] = {"Reportkopf", "Seitenkopf", "Gruppenkopf", "Daten", "Detailkopf",
                                            "Detaildaten", "Detailfuß", "Gruppenfuß", "Seitenfuß", "Reportfuß"};
  for (int i = 0; i < KrBandKindCount; ++i) {
    QAction *action = pmReport->addAction(QStringLiteral("Band: ") + QString::fromUtf8(bandTexts[i]));
    // The name is built from the kind's key and not from the German caption, so it stays the same
    // when the caption is reworded.
    action->setObjectName(QStringLiteral("miBand") + KrBandKindKey(TkrBandKind(i)));
    const auto kind = TkrBandKind(i);
    connect(action, &QAction::triggered, this, [this, kind] { AddBand(kind); });
    miBandItems.append(action);
  }
  pmReport->addSeparator();
  miEmbedFont = item(pmReport, QStringLiteral("Schrift einbetten …"), "miEmbedFont", [this] { miEmbedFontClick(); });
  pmReport->addSeparator();
  miRefreshBase = item(pmReport, QStringLiteral("Vom Basisbericht aktualisieren"), "miRefreshBase", [this] { RefreshFromBase(); });
  miDetachBase = item(pmReport, QStringLiteral("Basisbericht lösen"), "miDetachBase", [this] { DetachFromBase(); });

  // The menus are brought up to date at the moment they open. The tool bar's grid menu uses the
  // same handler as the view menu, as both carry the grid sizes.
  connect(pmEdit, &QMenu::aboutToShow, this, [this] { EditMenuDropDown(); });
  connect(pmView, &QMenu::aboutToShow, this, [this] { MenuViewDropDown(); });
  connect(pmGridSize, &QMenu::aboutToShow, this, [this] { MenuViewDropDown(); });
}

TkrDesignSurface *TkrDesignerFrame::Surface() const { return FSurfaceFrame ? FSurfaceFrame->Surface() : nullptr; }

// Runs once; a second call returns at once. The order matters: frames, callbacks, menus, docking,
// saved layout, tool bars and options, and finally a default report if none was adopted, so that
// the first report meets panels that are complete and connected.
void TkrDesignerFrame::InitializeDesigner()
{
  if (FInitialized)
    return;
  // Set before the work starts, so a nested call cannot create the panels a second time.
  FInitialized = true;
  // A profile name set beforehand is kept. The name is the stem of the layout files: "designer"
  // leads to "designer.designer.json" and "designer.toolbars.v3.json".
  if (FLayoutProfile.isEmpty())
    FLayoutProfile = QStringLiteral("designer");

  // The frames start without a parent; addPanel below hands them to dock panels that own them.
  FSurfaceFrame = new TkrSurfaceFrame();
  FTreeFrame = new TkrTreeFrame();
  FInspectorFrame = new TkrInspectorFrame();
  FDataFrame = new TkrDataFrame();
  FMessagesFrame = new TkrMessagesFrame();
  const TkrScriptPanelHooks &hooks = KrScriptPanelHooks();
  FScriptFrame = hooks.Create ? hooks.Create(this) : nullptr;
  // The label keeps the "script" panel in existence without a registered editor, so the default
  // layout and the view menu can name that id in either case.
  if (!FScriptFrame) {
    auto *placeholder = new QLabel(QStringLiteral("Skript"));
    placeholder->setAlignment(Qt::AlignCenter);
    FScriptFrame = placeholder;
  }
  FScriptFrame->setObjectName(QStringLiteral("krScriptFrame"));
  // Create is tested too, because without it FScriptFrame is the plain label, which this hook must
  // not receive.
  if (hooks.SetOnChanged && hooks.Create)
    hooks.SetOnChanged(FScriptFrame, [this] { ScriptChanged(); });
  FPreviewFrame = new TkrPreviewFrame();
  FPreviewFrame->OnLog = [this](QObject *, const QString &AText) { Log(AText); };

  FDataFrame->OnInsertExpression = [this](QObject *, const QString &AExpression) { InsertExpression(AExpression); };
  FDataFrame->OnChanged = [this](QObject *) { DataChanged(); };
  FDataFrame->OnLog = [this](QObject *, const QString &AText) { Log(AText); };

  // Registering comes before the query for available families further down; otherwise the
  // inspector would be offered a list without the application's own fonts.
  const int fonts = KrRegisterAppFonts();
  if (fonts > 0)
    Log(QStringLiteral("%1 Schriftdateien aus \"Fonts\" registriert.").arg(KrRegisteredFontFamilies().size()));
  FInspectorFrame->SetFontFamilies(KrAvailableFontFamilies());

  // From here on the panels are coupled through this frame: each raises a callback, and the
  // frame's handler decides what the others are told.
  TkrDesignSurface *surface = Surface();
  surface->OnSelectionChanged = [this](QObject *, TkrElement *AElement) { SurfaceSelectionChanged(AElement); };
  surface->OnModified = [this](QObject *) { SurfaceModified(); };
  surface->OnDeleteRequest = [this](QObject *) { DeleteSelection(); };
  surface->OnDblClick = [this](QObject *) { EditSelectedText(); };
  surface->OnCommandKey = [this](QObject *, int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift) {
    SurfaceCommandKey(AKey, AKeyChar, AShift);
  };
  surface->OnTextEdited = [this](QObject *, TkrTextObject *AObject, const QString &AText) { SurfaceTextEdited(AObject, AText); };
  FTreeFrame->OnElementSelected = [this](QObject *, TkrElement *AElement) { TreeElementSelected(AElement); };
  FTreeFrame->OnCommand = [this](QObject *, TkrTreeCommand ACommand, TkrBandKind AKind) { ExecuteTreeCommand(ACommand, AKind); };
  FTreeFrame->OnCanCommand = [this](QObject *, TkrTreeCommand ACommand, bool &AEnabled) {
    AEnabled = CanExecuteTreeCommand(ACommand);
  };
  FInspectorFrame->OnPropertyChanged = [this](QObject *, TkrElement *, const QString &) { InspectorPropertyChanged(); };
  FInspectorFrame->OnError = [this](QObject *, const QString &AText) { InspectorError(AText); };
  // Asks the current report each time instead of keeping a list, so the inspector sees the
  // routines of the report that is loaded now. Without a report the list is empty.
  FInspectorFrame->OnGetEventRoutines = [this]() {
    return FReport ? TkrReportScript::EventRoutines(FReport.get()) : QStringList();
  };
  // The last argument is what separates the two event callbacks: false for the row's button, true
  // when a new handler is asked for.
  FInspectorFrame->OnEventButton = [this](QObject *, TkrElement *AElement, const QString &AKey) {
    EditEventHandler(AElement, AKey, false);
  };
  FInspectorFrame->OnEventNew = [this](QObject *, TkrElement *AElement, const QString &AKey) {
    EditEventHandler(AElement, AKey, true);
  };
  FInspectorFrame->OnDialogEdit = [this](QObject *, TkrElement *AElement, const QString &AKey) {
    InspectorDialogEdit(AElement, AKey);
  };
  FInspectorFrame->OnExpressionEdit = [this](QObject *, TkrElement *AElement, const QString &AKey) {
    InspectorExpressionEdit(AElement, AKey);
  };
  // The answer arrives through ADone and not as a return value, so the preview must continue in
  // that callback. An empty ADone is tolerated.
  FPreviewFrame->OnAskParameters = [](TkrReport *AReport, std::function<void(bool)> ADone) {
    TkrParameterPromptForm::Execute(AReport, [ADone](bool AOk) {
      if (ADone)
        ADone(AOk);
    });
  };

  // The lists have to be ready before NewReport at the end, because AdoptReport resets the undo
  // history.
  FHasUndoLists = true;
  FUndo.clear();
  FRedo.clear();
  BuildMenus();
  FDockManager->OnPanelActivated = [this](QObject *, TkivDockPanel *APanel) {
    if (APanel)
      DockPanelActivated(APanel->Id());
  };

  // Grid sizes are whole micrometres: 2500 is the entry "2,5 mm", and KrGridSizeCaption turns the
  // same number back into that text. The menu and tool bar entries must carry equal values.
  miGrid1->setData(1000);
  miGrid25->setData(2500);
  miGrid5->setData(5000);
  miGrid10->setData(10000);
  miGridBar1->setData(1000);
  miGridBar25->setData(2500);
  miGridBar5->setData(5000);
  miGridBar10->setData(10000);

  // EndUpdate has to run on both the normal and the failing path, or the dock manager would stay
  // in its update state. ApplyDefaultLayout opens a second pair inside this one.
  FDockManager->BeginUpdate();
  try {
    auto addPanel = [this](const char *AId, QWidget *AFrame, const QString &ACaption) {
      TkivDockPanel *panel = FDockManager->AddPanel(QLatin1String(AId), AFrame, ACaption);
      panel->SetOwnsContent(true);
      return panel;
    };
    // The design panel can be neither closed nor hidden automatically, since preview and script
    // are docked onto it as their anchor.
    TkivDockPanel *design = addPanel("design", FSurfaceFrame, QStringLiteral("Entwurf"));
    design->SetCanClose(false);
    design->SetCanAutoHide(false);
    design->SetMinWidth(240);
    addPanel("objecttree", FTreeFrame, QStringLiteral("Objektbaum"));
    addPanel("inspector", FInspectorFrame, QStringLiteral("Objektinspektor"));
    addPanel("data", FDataFrame, QStringLiteral("Daten"));
    addPanel("messages", FMessagesFrame, QStringLiteral("Meldungen"));
    addPanel("script", FScriptFrame, QStringLiteral("Skript"));
    addPanel("preview", FPreviewFrame, QStringLiteral("Vorschau"))->SetCanAutoHide(false);
    ApplyDefaultLayout();
  } catch (...) {
    FDockManager->EndUpdate();
    throw;
  }
  FDockManager->EndUpdate();

  // The default layout already stands, so a missing profile simply leaves it in place. After a
  // failed load it is applied again, in case some panels had already been moved. A damaged profile
  // is logged and does not stop the start.
  try {
    if (FDockManager->ProfileExists(FLayoutProfile))
      FDockManager->LoadProfile(FLayoutProfile);
  } catch (const std::exception &E) {
    Log(QStringLiteral("Gespeichertes Layout nicht lesbar, Standardlayout aktiv: ") + KrDesignerErrorMessage(E));
    ApplyDefaultLayout();
  }
  // Must follow the docking above: ApplyDefaultLayout also resets the tool area and would discard
  // an arrangement loaded earlier.
  LoadToolbarLayout();
  LoadDesignerOptions();
  if (!FReport)
    NewReport();
}

// Brings back closed panels first and then docks them in dependency order: "objecttree" before
// "inspector" and "design" before "preview" and "script", because the later ones name the earlier
// as their target. Used at the start and again whenever a stored profile cannot be read.
void TkrDesignerFrame::ApplyDefaultLayout()
{
  FDockManager->BeginUpdate();
  try {
    for (const char *id : {"design", "objecttree", "inspector", "data", "messages", "script", "preview"})
      FDockManager->ShowPanel(QLatin1String(id));
    FDockManager->Dock(QStringLiteral("design"), TkivDockPosition::dkCenter);
    FDockManager->Dock(QStringLiteral("messages"), TkivDockPosition::dkBottom, QString(), 0.18);
    FDockManager->Dock(QStringLiteral("objecttree"), TkivDockPosition::dkLeft, QString(), 0.22);
    FDockManager->Dock(QStringLiteral("inspector"), TkivDockPosition::dkBottom, QStringLiteral("objecttree"), 0.6);
    FDockManager->Dock(QStringLiteral("data"), TkivDockPosition::dkRight, QString(), 0.2);
    FDockManager->Dock(QStringLiteral("preview"), TkivDockPosition::dkCenter, QStringLiteral("design"));
    FDockManager->Dock(QStringLiteral("script"), TkivDockPosition::dkCenter, QStringLiteral("design"));
    // Activated last, because preview and script have just been docked into the same place and the
    // designer should open on the drawing surface.
    FDockManager->ActivatePanel(QStringLiteral("design"));
  } catch (...) {
    FDockManager->EndUpdate();
    throw;
  }
  FDockManager->EndUpdate();
  // Resets the tool bands as well, so a stored arrangement has to be loaded after this method.
  FToolArea->ResetLayout();
}

QString TkrDesignerFrame::OptionsFile() const
{
  return QDir(FDockManager->ProfileDirectoryPath()).filePath(FLayoutProfile + QStringLiteral(".designer.json"));
}

// The version is part of the file name, so an arrangement stored under another version's name is
// not picked up and the default bands apply.
QString TkrDesignerFrame::ToolbarLayoutFile() const
{
  return QDir(FDockManager->ProfileDirectoryPath()).filePath(FLayoutProfile + QStringLiteral(".toolbars.v3.json"));
}

// Lets write errors through to the caller, unlike SaveDesignerOptions. The dock profile is written
// first and is therefore already stored if the tool bar file fails.
void TkrDesignerFrame::SaveLayout()
{
  FDockManager->SaveProfile(FLayoutProfile);
  KrDesignerWriteProfileText(ToolbarLayoutFile(), FToolArea->SaveLayout());
}

// Returns true once the dock profile is loaded. A missing profile leaves the current arrangement
// untouched; an unreadable one switches to the default layout. Both give false. Trouble with the
// tool bar file is logged and does not change the result.
bool TkrDesignerFrame::LoadLayout()
{
  if (!FDockManager->ProfileExists(FLayoutProfile)) {
    Log(QStringLiteral("Noch kein gespeichertes Layout vorhanden."));
    return false;
  }
  try {
    FDockManager->LoadProfile(FLayoutProfile);
  } catch (const std::exception &E) {
    Log(QStringLiteral("Gespeichertes Layout nicht lesbar, Standardlayout aktiv: ") + KrDesignerErrorMessage(E));
    ApplyDefaultLayout();
    return false;
  }
  LoadToolbarLayout();
  Log(QStringLiteral("Layout geladen: ") + FLayoutProfile);
  return true;
}

void TkrDesignerFrame::LoadToolbarLayout()
{
  const QString file = ToolbarLayoutFile();
  // No file is the normal state before the first SaveLayout, so nothing is logged.
  if (!QFileInfo::exists(file))
    return;
  try {
    // A refusal by return value is turned into an exception, so that unreadable files and rejected
    // arrangements end in the same log line.
    if (!FToolArea->LoadLayout(KrDesignerReadProfileText(file)))
      throw EkrError(QStringLiteral("Die Leistenanordnung ist ungültig."));
  } catch (const std::exception &E) {
    Log(QStringLiteral("Leistenanordnung nicht lesbar: ") + KrDesignerErrorMessage(E));
  }
}

// Applies just the settings that the file holds in valid form; the rest keep the surface's values.
// A gridSize of 75, for example, lies outside 100 to 50000, so HasGridSize stays false and the
// grid is left as it is.
void TkrDesignerFrame::LoadDesignerOptions()
{
  const QString file = OptionsFile();
  if (QFileInfo::exists(file) && Surface()) {
    try {
      const TkrDesignerOptions options = KrReadDesignerOptions(KrDesignerReadProfileText(file));
      // Uses the surface's setters and not the frame's own, which would write the options file
      // back after each value while it is still being applied.
      TkrDesignSurface *surface = Surface();
      if (options.HasShowGrid)
        surface->SetShowGrid(options.ShowGrid);
      if (options.HasSnapToGrid)
        surface->SetSnapToGrid(options.SnapToGrid);
      if (options.HasGridSize)
        surface->SetGridSize(options.GridSize);
      if (options.HasShowRulers)
        surface->SetShowRulers(options.ShowRulers);
    } catch (const std::exception &E) {
      Log(QStringLiteral("Designer-Einstellungen nicht lesbar: ") + KrDesignerErrorMessage(E));
    }
  }
  // Runs without a file as well, because the buttons still show the starting state from
  // BuildFrame.
  UpdateGridButtons();
}

// Writes the surface's four settings together. Errors are logged and not raised, so a read-only
// profile folder does not prevent the user from switching the grid.
void TkrDesignerFrame::SaveDesignerOptions()
{
  TkrDesignSurface *surface = Surface();
  if (!surface)
    return;
  try {
    KrDesignerWriteProfileText(OptionsFile(), KrWriteDesignerOptions(surface->ShowGrid(), surface->SnapToGrid(),
                                                                      surface->GridSize(), surface->ShowRulers()));
  } catch (const std::exception &E) {
    Log(QStringLiteral("Designer-Einstellungen nicht gespeichert: ") + KrDesignerErrorMessage(E));
  }
}

// Copies the surface's state to the buttons, never the other way round. A grid of 2500 gives the
// caption "2,5 mm", one of 5000 gives "5 mm".
void TkrDesignerFrame::UpdateGridButtons()
{
  TkrDesignSurface *surface = Surface();
  if (!surface)
    return;
  btnShowGrid->SetDown(surface->ShowGrid());
  btnSnapToGrid->SetDown(surface->SnapToGrid());
  btnGridSize->SetCaption(KrGridSizeCaption(surface->GridSize()));
}

// ---------------------------------------------------------------------------------------------
// Report lifecycle

QString TkrDesignerFrame::BaseFolder() const
{
  // Empty for a report that has no file, which includes one loaded from the store.
  return FFileName.isEmpty() ? QString() : QFileInfo(FFileName).absolutePath();
}

// The single way a report enters the designer. Takes ownership, replaces null with a default
// report, moves the panels over and starts with a clear modified flag. File and store names are
// left to the caller, who sets them afterwards.
void TkrDesignerFrame::AdoptReport(std::unique_ptr<TkrReport> AReport)
{
  if (FReport) {
    FReport->OnChange = nullptr;
    TkrDialogForm::CancelFor(FReport.get());
    TkrFormulaForm::CancelFor(FReport.get());
  }
  // The panels let go of the old report before it is freed.
  std::unique_ptr<TkrReport> old = std::move(FReport);
  FReport = std::move(AReport);
  if (!FReport)
    FReport = TkrReport::CreateDefault();
  // The report's fonts are registered before a panel sees the report, so that drawing can already
  // use them. The inspector's list is renewed only if fonts were added.
  if (KrRegisterReportFonts(FReport.get()) > 0 && FInspectorFrame)
    FInspectorFrame->SetFontFamilies(KrAvailableFontFamilies());
  // Sources and connections supplied by the host belong to the designer and not to a report, so
  // each newly adopted report has to receive them again.
  for (const IkrDataSourcePtr &source : FHostSources)
    FReport->RegisterDataSource(source);
  for (const IkrSqlConnectionPtr &connection : FHostConnections)
    FReport->RegisterConnection(connection);
  // Connected after the registrations above, so that they do not count as changes made by the
  // user.
  FReport->OnChange = [this](QObject *) { ReportChanged(); };
  if (Surface()) {
    // The selected element belongs to the old report, so the selection is dropped before the
    // surface changes over.
    Surface()->SetSelected(nullptr);
    Surface()->SetReport(FReport.get());
  }
  if (FPreviewFrame)
    FPreviewFrame->SetReport(FReport.get());
  if (FScriptFrame && KrScriptPanelHooks().SetReport && KrScriptPanelHooks().Create)
    KrScriptPanelHooks().SetReport(FScriptFrame, FReport.get());
  if (FInspectorFrame)
    FInspectorFrame->ShowElement(FReport.get(), nullptr);
  // Cleared after the panels were switched, in case that raised OnChange, and before RefreshViews
  // writes the status line.
  FModified = false;
  RefreshData();
  RefreshViews();
  if (Surface())
    Surface()->SetSelected(nullptr);
  // The old report can go now: surface, preview, script and inspector hold the new one, and
  // RefreshViews has refilled the tree.
  old.reset();
  // A preview in the background is not rendered here; DockPanelActivated refreshes it when it
  // comes to the front.
  if (PreviewActive())
    FPreviewFrame->Refresh();
  // While FRestoring is set the undo history must survive the change of report, so it is left
  // alone.
  if (!FRestoring)
    ResetUndo();
}

void TkrDesignerFrame::NewReport()
{
  AdoptReport(TkrReport::CreateDefault());
  FFileName.clear();
  Log(QStringLiteral("Neuer Bericht angelegt (Id ") + FReport->Id() + QStringLiteral(")."));
  UpdateStatus();
}

void TkrDesignerFrame::LoadFromFile(const QString &AFileName)
{
  QStringList notes;
  // Loaded into a local first: if reading raises, the current report, its file name and its undo
  // history remain as they were.
  std::unique_ptr<TkrReport> report = TkrReportStorage::LoadFromFile(AFileName, &notes);
  AdoptReport(std::move(report));
  FFileName = AFileName;
  // The snapshots are written against the report's folder, which is known only now.
  ResetUndo();
  Log(QStringLiteral("Geladen: ") + AFileName);
  for (const QString &note : notes)
    Log(QStringLiteral("Hinweis: ") + note);
  UpdateStatus();
}

void TkrDesignerFrame::LoadFromStore(const QString &AName)
{
  QStringList notes;
  std::unique_ptr<TkrReport> report = TkrReportStorage::LoadFromStore(AName, &notes);
  AdoptReport(std::move(report));
  // Cleared before ResetUndo, because BaseFolder and with it the snapshots depend on the file
  // name, and a stored report has no folder.
  FFileName.clear();
  FStoreName = AName;
  ResetUndo();
  Log(QStringLiteral("Geladen: ") + AName);
  for (const QString &note : notes)
    Log(QStringLiteral("Hinweis: ") + note);
  UpdateStatus();
}

// Does nothing without a report. If writing raises, the file name and the undo base stay unchanged
// and the modified flag is not cleared.
void TkrDesignerFrame::SaveToFile(const QString &AFileName)
{
  if (!FReport)
    return;
  FReport->Touch();
  TkrReportStorage::SaveToFile(FReport.get(), AFileName);
  // Compared before the name is overwritten. The snapshots are tied to the report's folder, so a
  // new path needs a new undo base, while saving again under the same name does not.
  const bool moved = FFileName != AFileName;
  FFileName = AFileName;
  if (moved)
    ResetUndoBase();
  // Cleared after the save and not before, since Touch may raise OnChange and set the flag again.
  FModified = false;
  Log(QStringLiteral("Gespeichert: ") + AFileName);
  UpdateStatus();
}

void TkrDesignerFrame::SaveToStore(const QString &AName)
{
  if (!FReport)
    return;
  FReport->Touch();
  // A refused save (lock, version conflict) raises before anything below changes, so the
  // modified flag stays set and the caller reports the store's message.
  TkrReportStorage::SaveToStore(FReport.get(), AName);
  FStoreName = AName;
  // Leaving a file for the store takes away the folder the snapshots refer to. Going from one
  // store entry to another changes nothing in that respect, as neither has a file name.
  const bool moved = !FFileName.isEmpty();
  FFileName.clear();
  if (moved)
    ResetUndoBase();
  FModified = false;
  Log(QStringLiteral("Gespeichert: ") + AName);
  UpdateStatus();
}

// Messages are dropped while the messages panel does not exist, so this can be called before
// InitializeDesigner.
void TkrDesignerFrame::Log(const QString &AText)
{
  if (FMessagesFrame)
    FMessagesFrame->Add(AText);
}

// Rebuilds the surface first and then passes its selection to tree and inspector, so that the
// three agree on the element. Does nothing before the panels exist.
void TkrDesignerFrame::RefreshViews()
{
  TkrDesignSurface *surface = Surface();
  if (!surface)
    return;
  surface->Rebuild();
  FTreeFrame->Fill(FReport.get(), surface->Selected());
  FInspectorFrame->ShowElement(FReport.get(), surface->Selected());
  UpdateStatus();
}

// To be called after a change to the report's structure or content. The flag is set after the
// refresh, and SetModified updates the status line once more so that the asterisk appears.
void TkrDesignerFrame::ModelChanged()
{
  RefreshViews();
  SetModified(true);
}

// Passing true also records an undo step, so it should be called once per completed edit. Passing
// false clears the flag and leaves the history alone.
void TkrDesignerFrame::SetModified(bool AValue)
{
  FModified = AValue;
  if (AValue)
    RecordUndoStep();
  UpdateStatus();
}

// Runs from the report's OnChange and therefore just raises the flag; the undo step and the status
// line belong to SetModified.
void TkrDesignerFrame::ReportChanged() { FModified = true; }

QString TkrDesignerFrame::StatusText() const
{
  // Without a file "Speichern" writes to the store entry, so the line names that entry rather
  // than calling a stored report unnamed.
  QString name = !FFileName.isEmpty()  ? QFileInfo(FFileName).fileName()
                 : !FStoreName.isEmpty() ? FStoreName
                                         : QStringLiteral("Unbenannt");
  if (FModified)
    name += QStringLiteral(" *");
  // Rounded, because the zoom is a float: 1.15 is stored slightly below that value and would be
  // cut to 114 %. Without a surface 100 is shown.
  const int zoom = Surface() ? int(std::lround(double(Surface()->Zoom()) * 100.0)) : 100;
  return QStringLiteral("%1  ·  %2  ·  Zoom %3 %").arg(name, FReport ? FReport->Title() : QString()).arg(zoom);
}

// Shows name, title and zoom, copies the zoom to its button and then notifies the host. It runs
// for zooming as well as for loading, saving and editing, so OnStateChanged should be cheap.
void TkrDesignerFrame::UpdateStatus()
{
  lblStatus->setText(StatusText());
  const int zoom = Surface() ? int(std::lround(double(Surface()->Zoom()) * 100.0)) : 100;
  btnZoom100->SetCaption(QStringLiteral("%1 %").arg(zoom));
  if (OnStateChanged)
    OnStateChanged(this);
}

// The surface is changed first because the next two steps read the value back from it: the buttons
// follow, then the options file is written. SetSnapToGrid and SetGridSize work the same way.
void TkrDesignerFrame::SetShowGrid(bool AValue)
{
  Surface()->SetShowGrid(AValue);
  UpdateGridButtons();
  SaveDesignerOptions();
}

void TkrDesignerFrame::SetSnapToGrid(bool AValue)
{
  Surface()->SetSnapToGrid(AValue);
  UpdateGridButtons();
  SaveDesignerOptions();
}

void TkrDesignerFrame::SetGridSize(qint64 AValue)
{
  Surface()->SetGridSize(AValue);
  UpdateGridButtons();
  SaveDesignerOptions();
  // Logged after UpdateGridButtons, because the text is taken from the caption refreshed there.
  Log(QStringLiteral("Rastergröße: ") + btnGridSize->Caption());
}

// There is no ruler button to update, so the value goes straight from the surface to the options
// file.
void TkrDesignerFrame::SetShowRulers(bool AValue)
{
  Surface()->SetShowRulers(AValue);
  SaveDesignerOptions();
}

// The zoom is not among the stored options, so just the status line and the zoom button are
// updated.
void TkrDesignerFrame::ApplyZoom(float AValue)
{
  Surface()->SetZoom(AValue);
  UpdateStatus();
}

// ---------------------------------------------------------------------------------------------
// Panels and palette

void TkrDesignerFrame::ShowPreview()
{
  if (!FPreviewFrame)
    return;
  // A closed preview returns as a tab beside the design panel, while ShowScriptPanel leaves the
  // place to ShowPanel.
  if (!FDockManager->IsPanelVisible(QStringLiteral("preview")))
    FDockManager->Dock(QStringLiteral("preview"), TkivDockPosition::dkCenter, QStringLiteral("design"));
  FDockManager->ActivatePanel(QStringLiteral("preview"));
  // Refreshed explicitly as well, so that the preview is rebuilt even when its panel was already
  // in front.
  FPreviewFrame->Refresh();
}

void TkrDesignerFrame::ShowScriptPanel()
{
  if (!FScriptFrame)
    return;
  if (!FDockManager->IsPanelVisible(QStringLiteral("script")))
    FDockManager->ShowPanel(QStringLiteral("script"));
  FDockManager->ActivatePanel(QStringLiteral("script"));
}

// True only when the preview is the active panel; being visible next to it is not enough. There
// may be no active panel at all.
bool TkrDesignerFrame::PreviewActive() const
{
  if (!FPreviewFrame)
    return false;
  TkivDockPanel *active = FDockManager->ActivePanel();
  return active && active->Id() == QLatin1String("preview");
}

// Refreshing on activation is what allows AdoptReport to skip a preview that is not active.
void TkrDesignerFrame::DockPanelActivated(const QString &APanelId)
{
  if (APanelId == QLatin1String("preview") && FPreviewFrame)
    FPreviewFrame->Refresh();
}

// Spreads one palette over dock manager, dialogs, tool bars and panels. Panels that do not exist
// yet are skipped, so it has to be called after InitializeDesigner to reach them.
void TkrDesignerFrame::ApplyPalette(const TkivDockPalette &APalette)
{
  // Through SetTheme, so that the dock manager repaints its controls with the new colours.
  TkivDockTheme theme;
  // Starts from the current theme, so that settings other than the colours survive. SetTheme must
  // come before the surface colours below, which ask the manager whether the theme is dark.
  theme.Assign(*FDockManager->GetTheme());
  theme.ApplyPalette(APalette);
  FDockManager->SetTheme(theme);
  // These three setters are static, so they affect the dialogs of other designers in the process
  // too.
  TkrPrintDialogForm::SetPalette(APalette);
  TkrFormulaForm::SetPalette(APalette);
  TkrDialogForm::SetPalette(APalette);
  if (FScriptFrame && KrScriptPanelHooks().ApplyPalette && KrScriptPanelHooks().Create)
    KrScriptPanelHooks().ApplyPalette(FScriptFrame, APalette);

  // The tool bars have a palette type of their own, so the shared colours are copied field by
  // field; a new colour has to be added here as well.
  TkivToolBarPalette bars;
  bars.Accent = APalette.Accent;
  bars.Header = APalette.Header;
  bars.Content = APalette.Content;
  bars.Surface = APalette.Surface;
  bars.Border = APalette.Border;
  bars.Line = APalette.Line;
  bars.Text = APalette.Text;
  bars.TextMuted = APalette.TextMuted;
  bars.Selection = APalette.Selection;
  bars.Hover = APalette.Hover;
  bars.AccentText = APalette.AccentText;
  FToolArea->Theme()->ApplyPalette(bars);
  tbMenu->Theme()->ApplyPalette(bars);
  // The bars inside tree, data and preview panels are not part of FToolArea and have their own
  // themes, so they are coloured one by one.
  if (FTreeFrame && FTreeFrame->tbTree)
    FTreeFrame->tbTree->Theme()->ApplyPalette(bars);
  if (FDataFrame && FDataFrame->tbData)
    FDataFrame->tbData->Theme()->ApplyPalette(bars);
  if (FPreviewFrame && FPreviewFrame->ToolBar())
    FPreviewFrame->ToolBar()->Theme()->ApplyPalette(bars);

  // The content panels follow the palette too; without it they keep the application's colours
  // (white in a dark designer). The surface and the preview paint their own backgrounds below.
  const std::initializer_list<QWidget *> panels = {FTreeFrame.data(), FInspectorFrame.data(), FDataFrame.data(),
                                                   FMessagesFrame.data(), FScriptFrame.data()};
  for (QWidget *panel : panels) {
    if (!panel)
      continue;
    // Without automatic filling a child widget does not paint its Window colour itself, and the
    // new background might not show.
    panel->setAutoFillBackground(true);
    panel->setPalette(KrPanelPalette(APalette, panel->palette()));
  }
  // The status bar sits on the Header colour and not on Content, so its text is tested against
  // Header.
  QPalette status = StatusBar->palette();
  status.setColor(QPalette::Window, QColor::fromRgba(APalette.Header));
  status.setColor(QPalette::WindowText, QColor::fromRgba(KrReadableOn(APalette.Header, APalette.Text)));
  StatusBar->setAutoFillBackground(true);
  StatusBar->setPalette(status);

  // The muted text is drawn on the content colour, so it must read there (the built-in dark
  // palette pairs a light content with a light muted text).
  if (FInspectorFrame)
    FInspectorFrame->ApplyColors(APalette.Header, BlendColors(APalette.Content, APalette.Accent, 0.1f), APalette.Line,
                                 KrReadableOn(APalette.Content, APalette.TextMuted, true));
  if (TkrDesignSurface *surface = Surface()) {
    // Starts from the defaults so that surface colours without a counterpart in the palette keep a
    // defined value.
    TkrSurfaceColors colors = TkrSurfaceColors::Default();
    colors.Background = APalette.Surface;
    colors.Accent = APalette.Accent;
    colors.BandBar = BlendColors(APalette.Content, APalette.Accent, 0.14f);
    // Kept as the designer has always drawn it: in a dark theme the caption is opaque black.
    colors.BandBarText = FDockManager->GetTheme()->IsDark() ? 0xFF000000u : APalette.Text;
    surface->ApplyColors(colors);
  }
  if (FPreviewFrame) {
    // The preview lies on the Surface colour mixed with a quarter of black, so that it differs
    // from the design surface, which uses Surface unchanged.
    const TAlphaColor background = BlendColors(APalette.Surface, 0xFF000000u, 0.25f);
    FPreviewFrame->SetBackground(QColor::fromRgba(background));
  }
  update();
}

} // namespace kivReport
