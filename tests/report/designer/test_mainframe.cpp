// The designer frame: composition and profile files, status line, palette, the commands and
// keys, undo and redo by snapshots, and the object clipboard.
#include "MainFrameTestHelpers.h"

#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "report/designer/kivReport.Designer.Dialogs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

using namespace kivReport;
using namespace kivMainFrameTest;

namespace {

// Drives a complete TkrDesignerFrame through its menu handlers, keys, files and clipboard, and
// checks the report, the status line and the message log. The fixture gives each test a fresh
// frame on a temporary profile folder with a two-band report. Tests that change the model directly
// call RefreshViews, ResetUndo to set the starting point, and SetModified(true) to record an undo
// step. Undo and redo rebuild the report from snapshots, so elements must be looked up again
// afterwards. The report store, clipboard and script panel hooks are process-wide and are put back
// after use.
void MainFrameWriteOptions(const QString &AFile, const QByteArray &AText)
{
  QFile file(AFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(AText);
}

// Returns the visible message box below AParent, or null when none is open. The questions do not
// block, so a test can fetch the box after the call and press a button. Hidden boxes are skipped
// because a closed one may still be waiting for its deletion.
QMessageBox *MainFrameOpenQuestion(QWidget *AParent)
{
  for (QMessageBox *box : AParent->findChildren<QMessageBox *>())
    if (box->isVisible())
      return box;
  return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Frame

using DesignerMainFrame = DesignerFrameFixture;

TEST_F(DesignerMainFrame, SecondInitializeChangesNothingAndDefaultArrangementIsShown)
{
  auto *dock = Frame->DockManager();
  // SetUp has already initialised the frame once, so the call below is the second one; the values
  // are taken first for comparison.
  ASSERT_EQ(dock->PanelCount(), 7);
  TkrSurfaceFrame *surfaceFrame = Frame->SurfaceFrame();
  TkrReport *report = Frame->Report();
  const int menuItems = Frame->pmEdit->actions().size();
  Frame->InitializeDesigner();
  EXPECT_EQ(dock->PanelCount(), 7);
  EXPECT_EQ(Frame->SurfaceFrame(), surfaceFrame);
  EXPECT_EQ(Frame->Report(), report);
  EXPECT_EQ(Frame->pmEdit->actions().size(), menuItems);

  for (const char *id : {"design", "objecttree", "inspector", "data", "messages", "script", "preview"})
    EXPECT_TRUE(dock->IsPanelVisible(QLatin1String(id))) << id;
  ASSERT_NE(dock->ActivePanel(), nullptr);
  EXPECT_EQ(dock->ActivePanel()->Id(), QStringLiteral("design"));
  // design, preview and script are tabs of one group; the others each have their own.
  EXPECT_EQ(dock->FindGroupControl(QStringLiteral("preview")), dock->FindGroupControl(QStringLiteral("design")));
  EXPECT_EQ(dock->FindGroupControl(QStringLiteral("script")), dock->FindGroupControl(QStringLiteral("design")));
  EXPECT_NE(dock->FindGroupControl(QStringLiteral("inspector")), dock->FindGroupControl(QStringLiteral("objecttree")));
  EXPECT_NE(dock->FindGroupControl(QStringLiteral("data")), dock->FindGroupControl(QStringLiteral("design")));
  // The design panel cannot be closed, and the preview cannot be set to hide automatically.
  EXPECT_FALSE(dock->FindPanel(QStringLiteral("design"))->CanClose());
  EXPECT_FALSE(dock->FindPanel(QStringLiteral("preview"))->CanAutoHide());
  // The layout model places the tree on the left, data on the right, messages below.
  const QString layout = dock->SaveLayoutToString();
  EXPECT_TRUE(layout.contains(QStringLiteral("objecttree")));
  EXPECT_TRUE(layout.contains(QStringLiteral("inspector")));
}

TEST_F(DesignerMainFrame, OptionsFileAcceptsGridSizeOnlyWithinRange)
{
  struct TCase {
    const char *Text;
    qint64 Expected;
  };
  // The range is 100 to 50000 with both ends included: 50 and 60000 are ignored. A number written
  // as a string is ignored as well. A byte order mark, another format name and a higher version do
  // not stop the file from being read.
  const TCase cases[] = {
      {"{\"gridSize\": 50}", 2500},
      {"{\"gridSize\": 60000}", 2500},
      {"{\"gridSize\": 50000}", 50000},
      {"{\"gridSize\": 100}", 100},
      {"{\"gridSize\": \"5000\"}", 2500},
      {"\xEF\xBB\xBF{\"format\": \"x\", \"version\": 9, \"gridSize\": 5000, \"showGrid\": false}", 5000},
  };
  for (const TCase &c : cases) {
    // Put back before each case, so that a refused value shows as 2500 and not as the result of
    // the case before. Setting it on the surface leaves the options file alone.
    Surface()->SetGridSize(2500);
    MainFrameWriteOptions(Frame->OptionsFile(), c.Text);
    Frame->LoadDesignerOptions();
    EXPECT_EQ(Surface()->GridSize(), c.Expected) << c.Text;
  }
  // These checks read what the last case left behind, so the case with showGrid and 5000 has to
  // stay at the end of the table.
  EXPECT_FALSE(Surface()->ShowGrid());
  EXPECT_FALSE(Frame->btnShowGrid->Down());
  EXPECT_EQ(Frame->btnGridSize->Caption(), QStringLiteral("5 mm"));

  // Broken or hostile files are logged and change nothing.
  ClearLog();
  // The brackets balance, so this is well-formed JSON, yet it is refused. The grid size of 5000
  // from the last case must survive.
  MainFrameWriteOptions(Frame->OptionsFile(), QByteArray(200, '[') + QByteArray(200, ']'));
  Frame->LoadDesignerOptions();
  EXPECT_EQ(Surface()->GridSize(), 5000);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Designer-Einstellungen nicht lesbar: ")));
  // The bare reader throws when the root is an array; LoadDesignerOptions turns such an error into
  // a log line.
  EXPECT_THROW(KrReadDesignerOptions(QStringLiteral("[1]")), EkrError);
}

TEST_F(DesignerMainFrame, OptionsAreWrittenWithMarkIndentedAndInOrder)
{
  // Setting the size through the frame, not the surface, also writes the options file at once, so
  // no separate save is needed.
  Frame->SetGridSize(10000);
  QFile file(Frame->OptionsFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  // Skips the three bytes of the byte order mark, so that the text starts with the brace.
  const QString text = QString::fromUtf8(bytes.mid(3));
  EXPECT_TRUE(text.startsWith(QStringLiteral("{\n  \"format\": \"kivReport.DesignerOptions\",\n  \"version\": 1,")));
  EXPECT_LT(text.indexOf(QStringLiteral("showGrid")), text.indexOf(QStringLiteral("snapToGrid")));
  EXPECT_LT(text.indexOf(QStringLiteral("gridSize")), text.indexOf(QStringLiteral("showRulers")));
  EXPECT_TRUE(text.contains(QStringLiteral("\"gridSize\": 10000")));
  EXPECT_TRUE(LogText().contains(QStringLiteral("Rastergröße: 10 mm")));
  // Captions use a decimal comma and drop it for whole millimetres: 2500 gives "2,5 mm", 1000
  // gives "1 mm".
  EXPECT_EQ(KrGridSizeCaption(2500), QStringLiteral("2,5 mm"));
  EXPECT_EQ(KrGridSizeCaption(1000), QStringLiteral("1 mm"));
  EXPECT_EQ(KrGridSizeCaption(100), QStringLiteral("0,1 mm"));
}

TEST_F(DesignerMainFrame, StatusLineShowsUnnamedModifiedAndZoom)
{
  Frame->SetModified(true);
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("Unbenannt *  ·  ")));
  EXPECT_TRUE(Frame->StatusLabel()->text().endsWith(QStringLiteral("Zoom 100 %")));
  int fired = 0;
  Frame->OnStateChanged = [&fired](QObject *) { ++fired; };
  // Three clicks take the zoom from 100 to 195 %, which fits a factor of 1.25 per click: 1.25 ×
  // 1.25 × 1.25 = 1.953. Each click raises the state event once.
  for (int i = 0; i < 3; ++i)
    Frame->miZoomInClick();
  EXPECT_EQ(fired, 3);
  EXPECT_TRUE(Frame->StatusLabel()->text().endsWith(QStringLiteral("Zoom 195 %")));
  EXPECT_EQ(Frame->btnZoom100->Caption(), QStringLiteral("195 %"));
  Frame->miZoom100Click();
  EXPECT_EQ(Frame->btnZoom100->Caption(), QStringLiteral("100 %"));
  // The handler refers to a local counter, so it is removed before the steps below change the
  // state again.
  Frame->OnStateChanged = nullptr;

  // Without a file the line names the store entry "Speichern" writes to: after saving there, after
  // loading from there, and for a new report that would still be saved there; a file wins.
  auto store = std::make_shared<TMemoryStore>();
  // The store is a global that the frame reads; TearDown puts the previous one back.
  KrReportStore = store;
  Frame->SaveToStore(QStringLiteral("rechnung"));
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("rechnung  ·  "))) << Frame->StatusLabel()->text().toStdString();
  Frame->SetModified(true);
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("rechnung *  ·  ")));
  const QString file = Dir.filePath(QStringLiteral("bericht.krp"));
  Frame->SaveToFile(file);
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("bericht.krp  ·  ")));
  // A new report drops the file name but keeps the store name, so the line returns from
  // "bericht.krp" to "rechnung".
  Frame->NewReport();
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("rechnung  ·  ")));
  Frame->LoadFromStore(QStringLiteral("rechnung"));
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("rechnung  ·  ")));
  Frame->SetStoreName(QStringLiteral("lieferschein"));
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("lieferschein  ·  ")));
  // With neither a file nor a store name left, the line falls back to "Unbenannt".
  Frame->SetStoreName(QString());
  EXPECT_TRUE(Frame->StatusLabel()->text().startsWith(QStringLiteral("Unbenannt  ·  ")));
}

TEST_F(DesignerMainFrame, LayoutLoadBeforeAnySaveAndAfterIt)
{
  // Nothing has been saved in the fresh profile folder, so loading logs a message and leaves the
  // panels as they are.
  Frame->miLayoutLoadClick();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Noch kein gespeichertes Layout vorhanden.")));
  EXPECT_TRUE(Frame->DockManager()->IsPanelVisible(QStringLiteral("data")));

  // The menu item toggles: the data panel was visible, so it is hidden now, and this is the state
  // that gets saved.
  Frame->miShowPanelClick(QStringLiteral("data"));
  EXPECT_FALSE(Frame->DockManager()->IsPanelVisible(QStringLiteral("data")));
  Frame->miLayoutSaveClick();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Layout gespeichert: test")));
  QFile toolbars(Frame->ToolbarLayoutFile());
  ASSERT_TRUE(toolbars.open(QIODevice::ReadOnly));
  EXPECT_TRUE(toolbars.readAll().startsWith("\xEF\xBB\xBF"));

  // Reset brings the default arrangement back on screen but leaves the saved layout alone, so the
  // load below hides the data panel again.
  Frame->miLayoutResetClick();
  EXPECT_TRUE(Frame->DockManager()->IsPanelVisible(QStringLiteral("data")));
  Frame->miLayoutLoadClick();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Layout geladen: test")));
  EXPECT_FALSE(Frame->DockManager()->IsPanelVisible(QStringLiteral("data")));

  // A second designer on the same profile starts with the stored arrangement; a damaged toolbar
  // file is only logged.
  MainFrameWriteOptions(Frame->ToolbarLayoutFile(), "{\"bands\": 7");
  // The folder and profile name are set before InitializeDesigner, which reads the stored
  // arrangement.
  TkrDesignerFrame second;
  second.DockManager()->SetProfileDirectory(Dir.path());
  second.SetLayoutProfile(QStringLiteral("test"));
  second.InitializeDesigner();
  // The panel layout is stored apart from the toolbars, so it still loads although the toolbar
  // file is cut off.
  EXPECT_FALSE(second.DockManager()->IsPanelVisible(QStringLiteral("data")));
  EXPECT_TRUE(second.MessagesFrame()->MessageMemo->toPlainText().contains(QStringLiteral("Leistenanordnung nicht lesbar: ")));
}

TEST_F(DesignerMainFrame, HostPaletteFollowsTheLuminanceRule)
{
  // White gives the maximum of 255, and an even grey gives its own channel value: 0x80 is 128.
  EXPECT_EQ(KrColorLuminance(0xFFFFFFFFu), 255);
  EXPECT_EQ(KrColorLuminance(0xFF808080u), 128);
  // Light text on a dark background: the dark palette with the host's background as Content.
  auto dark = KrHostPaletteFrom(0xFF202020u, 0xFFF0F0F0u);
  EXPECT_EQ(dark.Content, 0xFF202020u);
  // Content comes from the host; the accent stays that of the built-in dark palette.
  EXPECT_EQ(dark.Accent, kivDockManager::TkivDockPalette::Dark().Accent);
  // A light background that disagrees with dark text colour... stays with the built-in colour.
  auto mixed = KrHostPaletteFrom(0xFFF0F0F0u, 0xFFF0F0F0u);
  // The light text selects the dark palette, but the light background does not fit it, so the
  // palette keeps its own Content.
  EXPECT_EQ(mixed.Content, kivDockManager::TkivDockPalette::Dark().Content);
  auto light = KrHostPaletteFrom(0xFFFAFAFAu, 0xFF101010u);
  EXPECT_EQ(light.Content, 0xFFFAFAFAu);
  // Luminance 140 is still light text; background luminance 128 counts as dark.
  EXPECT_EQ(KrHostPaletteFrom(0xFF808080u, 0xFF8C8C8Cu).Content, kivDockManager::TkivDockPalette::Light().Content);
  // Text 0x8C has luminance 140 and selects the light palette, where a background of 128 does not
  // fit, so the built-in Content stays. Text 0x8D has 141, selects the dark palette and lets the
  // host's 0x808080 through.
  EXPECT_EQ(KrHostPaletteFrom(0xFF808080u, 0xFF8D8D8Du).Content, 0xFF808080u);
}

TEST_F(DesignerMainFrame, PaletteColoursTheSurfaceWithBlackBandTextWhenDark)
{
  Frame->ApplyPalette(kivDockManager::TkivDockPalette::Dark());
  // In the dark palette the band captions are black and do not follow the palette's text colour;
  // in the light one they do.
  EXPECT_EQ(Surface()->Colors().BandBarText, 0xFF000000u);
  EXPECT_EQ(Surface()->Colors().Background, kivDockManager::TkivDockPalette::Dark().Surface);
  Frame->ApplyPalette(kivDockManager::TkivDockPalette::Light());
  EXPECT_EQ(Surface()->Colors().BandBarText, kivDockManager::TkivDockPalette::Light().Text);
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(DesignerMainFrame, CtrlKeysRunTheirCommandsAndLeaveOthersToTheSurface)
{
  auto *a = Data->AddObject<TkrTextObject>();
  a->SetBounds(0, 1000, 40000, 6000);
  auto *b = Data->AddObject<TkrTextObject>();
  b->SetBounds(50000, 1000, 40000, 6000);
  Frame->RefreshViews();
  // Makes the report with its two objects the starting point, so that undo cannot go back to
  // before they were added.
  Frame->ResetUndo();
  Surface()->SetSelected(a);

  struct TCase {
    int Key;
    QChar Char;
    Qt::KeyboardModifiers Shift;
    bool Consumed;
  };
  // A command may arrive as a key code or as a plain character with key 0, as for copy. The cases
  // build on each other in this order: select, copy, paste, undo, redo.
  const TCase cases[] = {
      {Qt::Key_A, QChar(), Qt::ControlModifier, true},   {0, QChar('c'), Qt::ControlModifier, true},
      {Qt::Key_V, QChar(), Qt::ControlModifier, true},   {Qt::Key_Z, QChar(), Qt::ControlModifier, true},
      {Qt::Key_Z, QChar(), Qt::ControlModifier | Qt::ShiftModifier, true},
      {Qt::Key_Y, QChar(), Qt::ControlModifier, true},   {Qt::Key_B, QChar(), Qt::ControlModifier, false},
      {Qt::Key_S, QChar('s'), Qt::ControlModifier, false},
  };
  for (const TCase &c : cases) {
    // SurfaceCommandKey changes its arguments, so it works on copies of the table's values.
    int key = c.Key;
    QChar ch = c.Char;
    Frame->SurfaceCommandKey(key, ch, c.Shift);
    // A handled key comes back with both the key and the character cleared; an unhandled one, such
    // as Ctrl+S, keeps its values for the surface.
    EXPECT_EQ(key == 0 && ch.isNull(), c.Consumed) << c.Key << " " << c.Char.toLatin1();
  }
  // A selected all, C copied, V pasted one copy of the two (then Z took it back and Shift+Z and Y
  // brought it again: Y found nothing more to redo).
  EXPECT_TRUE(LogText().contains(QStringLiteral("2 Objekt(e) kopiert.")));
  // The band is fetched through the report again, because undo and redo have replaced the objects
  // that Data pointed to.
  EXPECT_EQ(Frame->Report()->GetPage(0)->GetBand(1)->Count(), 4);
  int key = 0;
  QChar ch('z');
  Frame->SurfaceCommandKey(key, ch, Qt::ControlModifier);
  EXPECT_EQ(Frame->Report()->GetPage(0)->GetBand(1)->Count(), 2);
  // The call before has cleared ch, so this redo is recognised by the key code alone.
  key = Qt::Key_Z;
  Frame->SurfaceCommandKey(key, ch, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Frame->Report()->GetPage(0)->GetBand(1)->Count(), 4);
}

TEST_F(DesignerMainFrame, ConfirmDiscardAsksOnlyForAModifiedReport)
{
  int runs = 0;
  Frame->ConfirmDiscardThen([&runs] { ++runs; });
  // An unmodified report needs no question, so the callback has already run when the call returns.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(MainFrameOpenQuestion(Frame.get()), nullptr);

  Frame->SetModified(true);
  for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    Frame->ConfirmDiscardThen([&runs] { ++runs; });
    QMessageBox *box = MainFrameOpenQuestion(Frame.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Der Bericht hat ungespeicherte Änderungen. Verwerfen?"));
    box->button(answer)->click();
    // Delivers pending deletions now, so that the answered box is gone before the next question is
    // looked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // One run came from the unmodified report and one from Yes; No added none.
  EXPECT_EQ(runs, 2);

  // "Neu" on a modified report: No keeps it.
  TkrReport *before = Frame->Report();
  Frame->miNewClick();
  MainFrameOpenQuestion(Frame.get())->button(QMessageBox::No)->click();
  EXPECT_EQ(Frame->Report(), before);
  Frame->miNewClick();
  MainFrameOpenQuestion(Frame.get())->button(QMessageBox::Yes)->click();
  EXPECT_NE(Frame->Report(), before);
  EXPECT_FALSE(Frame->Modified());
}

TEST_F(DesignerMainFrame, SaveGoesToStoreThenFileThenDialog)
{
  auto store = std::make_shared<TMemoryStore>();
  int dialogs = 0;
  const QString file = Dir.filePath(QStringLiteral("a.krp"));
  // Replaces the file dialog with a fixed answer and counts how often the frame asks for one.
  Frame->ChooseSaveFile = [&dialogs, file] {
    ++dialogs;
    return file;
  };
  // Neither name: the dialog.
  Frame->miSaveClick();
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(Frame->FileName(), file);

  // A file alone: the file.
  QFile::remove(file);
  // The file was deleted above, so its return proves that the save wrote it again without asking.
  Frame->SetModified(true);
  Frame->miSaveClick();
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_FALSE(Frame->Modified());

  // Store and name: the store, even with a file; StoreName without a store: the file.
  Frame->SetStoreName(QStringLiteral("rechnung"));
  // A store name without an installed store does not redirect the save, so the memory store stays
  // untouched.
  Frame->miSaveClick();
  EXPECT_EQ(store->Writes, 0);
  KrReportStore = store;
  Frame->SetModified(true);
  Frame->miSaveClick();
  EXPECT_EQ(store->Writes, 1);
  EXPECT_TRUE(store->Reports.contains(QStringLiteral("rechnung")));
  // Saving to the store clears the file name, so the report then belongs to the store entry.
  EXPECT_TRUE(Frame->FileName().isEmpty());
  EXPECT_FALSE(Frame->Modified());

  // A refused save is logged and keeps the modified flag.
  store->Refuse = true;
  Frame->SetModified(true);
  Frame->miSaveClick();
  EXPECT_TRUE(Frame->Modified());
  EXPECT_TRUE(LogText().contains(QStringLiteral("gesperrt")));
  EXPECT_EQ(store->Writes, 1);
}

TEST_F(DesignerMainFrame, InspectorDialogForUnknownKeyOnlyLogs)
{
  // The element is null as well, so an unknown key must be dealt with before the element is used.
  Frame->InspectorDialogEdit(nullptr, QStringLiteral("x"));
  EXPECT_TRUE(LogText().contains(QStringLiteral("Für \"x\" gibt es keinen Dialog.")));
  EXPECT_FALSE(Frame->Modified());
}

TEST_F(DesignerMainFrame, MenusShowShortcutsAndRunTimeItemsInOrder)
{
  QStringList edit;
  for (QAction *a : Frame->pmEdit->actions())
    edit << (a->isSeparator() ? QStringLiteral("—") : a->text());
  const QStringList expected = {"Rückgängig\tCtrl+Z", "Wiederholen\tCtrl+Y", "—", "Ausschneiden\tCtrl+X",
                                "Kopieren\tCtrl+C", "Einfügen\tCtrl+V", "Duplizieren\tCtrl+D", "Löschen\tDel",
                                "Alles auswählen\tCtrl+A", "—", "Ausrichten", "—", "Text bearbeiten\tF2",
                                "Text bearbeiten (Fenster) …"};
  // Comparing the whole list pins the order and the separators, not just the presence of the
  // items.
  EXPECT_EQ(edit, expected);
  // The menus show the shortcut text but bind no key.
  for (QAction *a : Frame->pmEdit->actions())
    EXPECT_TRUE(a->shortcut().isEmpty());
  // Lists the item texts of a menu with a dash for each separator, so that a menu can be compared
  // with a plain list.
  auto texts = [](QMenu *AMenu) {
    QStringList list;
    for (QAction *a : AMenu->actions())
      list << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return list;
  };
  EXPECT_EQ(texts(Frame->pmFile),
            QStringList({"Neu", "Öffnen …", "Speichern", "Speichern unter …", "Neu aus Basisbericht …", "—", "Vorschau",
                         "Drucken …", "Als PDF exportieren …", "Als PDF/A-3 exportieren (Archiv) …",
                         "Als ZUGFeRD-Rechnung exportieren …", "Exportieren"}));
  const QStringList report = texts(Frame->pmReport);
  // Checked first, because the slices below go by position: rows 0 to 2 are the start, and the
  // twelve rows from 11 complete the 23.
  ASSERT_EQ(report.size(), 23);
  EXPECT_EQ(report.mid(0, 3), QStringList({"Neue Seite", "—", "Band: Reportkopf"}));
  EXPECT_EQ(report.mid(11),
            QStringList({"Band: Reportfuß", "—", "Schrift einbetten …", "—", "Vom Basisbericht aktualisieren",
                         "Basisbericht lösen", "—", "Objekt einfügen", "—", "Parameter …", "Etiketten einrichten …",
                         "SQL-Datenquelle …"}));
  const QStringList view = texts(Frame->pmView);
  // Counted from the end, so items added further up do not disturb this check.
  EXPECT_EQ(view.mid(view.size() - 9), QStringList({"Objektbaum", "Objektinspektor", "Daten", "Meldungen", "Vorschau", "Skript",
                                                    "—", "Lineale", "Hilfslinien entfernen"}));
  EXPECT_EQ(Frame->pmExport->actions().size(), 7);
  EXPECT_EQ(Frame->pmExport->actions().at(6)->text(), QStringLiteral("Bild (JPEG) …"));
  EXPECT_EQ(Frame->miAlign->actions().size(), 13);
  // The objects menu: the registry's classes, the shape with twelve kinds.
  EXPECT_EQ(Frame->ObjectMenu()->actions().size(), int(TkrObjectRegistry::Classes().size()));
}

// ---------------------------------------------------------------------------------------------
// Undo and clipboard

TEST_F(DesignerMainFrame, UndoGoesBackAtMostHundredStepsAndRedoIsClearedByAChange)
{
  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(0, 0, 40000, 6000);
  // Objects added to the model directly are unknown to the views until they are refreshed;
  // ResetUndo then makes this state the starting point.
  Frame->RefreshViews();
  Frame->ResetUndo();
  // The name is kept because the pointer does not survive an undo.
  const QString name = text->Name();
  // Each SetModified(true) records the state before the change, so 101 changes offer the left
  // positions 0, 100, up to 10000. The limit of 100 steps drops the oldest, which is 0.
  for (int i = 1; i <= 101; ++i) {
    text->SetLeft(i * 100);
    Frame->SetModified(true);
  }
  EXPECT_EQ(Frame->UndoCount(), 100);
  int steps = 0;
  while (Frame->CanUndo()) {
    Frame->Undo();
    ++steps;
  }
  EXPECT_EQ(steps, 100);
  auto *restored = qobject_cast<TkrObject *>(Frame->Report()->FindElement(name));
  ASSERT_NE(restored, nullptr);
  // The hundredth undo therefore ends at 100 and not at the original 0; one redo then leads to
  // 200.
  EXPECT_EQ(restored->Left(), 100);
  EXPECT_EQ(Frame->RedoCount(), 100);
  Frame->Redo();
  EXPECT_EQ(qobject_cast<TkrObject *>(Frame->Report()->FindElement(name))->Left(), 200);
  EXPECT_TRUE(Frame->Modified());

  // A change with nothing different records nothing; a real change empties redo.
  Frame->SetModified(true);
  // One of the 100 redo steps has been used, and marking an unchanged report as modified must not
  // discard the other 99.
  EXPECT_EQ(Frame->RedoCount(), 99);
  // A real difference starts a new branch, so the remaining redo steps no longer apply and are
  // dropped.
  qobject_cast<TkrObject *>(Frame->Report()->FindElement(name))->SetTop(2000);
  Frame->SetModified(true);
  EXPECT_EQ(Frame->RedoCount(), 0);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Rückgängig.")));
  EXPECT_TRUE(LogText().contains(QStringLiteral("Wiederholt.")));
}

TEST_F(DesignerMainFrame, UndoOfAnInsertionReselectsByName)
{
  auto *first = Frame->InsertObject(KrObjectClass<TkrTextObject>());
  ASSERT_NE(first, nullptr);
  // Names are what connects an object before an undo with its rebuilt counterpart after it.
  const QString firstName = first->Name();
  auto *second = Frame->InsertObject(KrObjectClass<TkrRectObject>());
  ASSERT_NE(second, nullptr);
  const QString secondName = second->Name();
  // The selection is moved to the object that outlives the undo; otherwise the name to restore
  // would belong to the removed rectangle.
  Surface()->SetSelected(Frame->Report()->FindElement(firstName));
  Frame->Undo();
  // The latest step was inserting the rectangle, so that is what disappears, while the text object
  // is rebuilt under its old name.
  EXPECT_EQ(Frame->Report()->FindElement(secondName), nullptr);
  ASSERT_NE(Surface()->Selected(), nullptr);
  EXPECT_EQ(Surface()->Selected()->Name(), firstName);
  Frame->Redo();
  EXPECT_NE(Frame->Report()->FindElement(secondName), nullptr);

  // A multi-selection comes back as a multi-selection.
  std::vector<TkrObject *> both = {qobject_cast<TkrObject *>(Frame->Report()->FindElement(firstName)),
                                   qobject_cast<TkrObject *>(Frame->Report()->FindElement(secondName))};
  // The second argument is the main object of the selection; the undo must restore that choice
  // too, not just the number of objects.
  Surface()->SelectObjects(both, both[1]);
  both[0]->SetTop(3000);
  Frame->SetModified(true);
  Frame->Undo();
  EXPECT_EQ(Surface()->SelectedObjects().size(), 2u);
  // Read from the surface again, because the pointers in both belong to the report from before the
  // undo.
  EXPECT_EQ(Surface()->Selected()->Name(), secondName);
}

TEST_F(DesignerMainFrame, PastesLandFurtherEachTimeAndStayInsideTheBand)
{
  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(10000, 5000, 40000, 6000);
  Frame->RefreshViews();
  Surface()->SetSelected(text);
  Frame->CopySelection();
  for (int i = 1; i <= 2; ++i) {
    auto pasted = Frame->PasteObjects();
    ASSERT_EQ(pasted.size(), 1u);
    // With the grid at 2.5 mm the copies lie at 12500/7500 and then 15000/10000, so they do not
    // cover each other or the source.
    EXPECT_EQ(pasted[0]->Left(), 10000 + i * 2500) << i;
    EXPECT_EQ(pasted[0]->Top(), 5000 + i * 2500) << i;
    EXPECT_NE(pasted[0]->Name(), text->Name());
  }
  EXPECT_TRUE(LogText().contains(QStringLiteral("1 Objekt(e) in ")));

  // With the grid below 1 mm the offset is 1 mm.
  Frame->Surface()->SetGridSize(500);
  auto pasted = Frame->PasteObjects();
  ASSERT_EQ(pasted.size(), 1u);
  // The third paste lies one step of 1000 from the source and not three, so the count does not
  // carry over when the step changes.
  EXPECT_EQ(pasted[0]->Left(), 10000 + 1000);

  // An object wider than the page content lands at Left 0.
  auto *wide = Data->AddObject<TkrRectObject>();
  // 200 mm is wider than the 180 mm content and 40 mm higher than the 30 mm band, so neither
  // direction has room and both positions end at 0.
  wide->SetBounds(5000, 0, 200000, 40000);
  Surface()->SetSelected(wide);
  Frame->CopySelection();
  pasted = Frame->PasteObjects();
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(pasted[0]->Left(), 0);
  EXPECT_EQ(pasted[0]->Top(), 0);
}

TEST_F(DesignerMainFrame, ForeignOrHugeClipboardTextStillPastesTheDesignersCopy)
{
  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(0, 1000, 40000, 6000);
  Frame->RefreshViews();
  Surface()->SetSelected(text);
  Frame->CopySelection();
  EXPECT_TRUE(TkrReportStorage::IsClipboardObjects(QGuiApplication::clipboard()->text()));
  // Foreign text takes over the system clipboard, but the designer keeps its own copy and falls
  // back to it.
  QGuiApplication::clipboard()->setText(QStringLiteral("Hallo aus einem anderen Programm"));
  EXPECT_TRUE(Frame->CanPaste());
  EXPECT_EQ(Frame->PasteObjects().size(), 1u);

  // Objects in the system clipboard (from another designer) win over the own copy.
  auto *rect = Data->AddObject<TkrRectObject>();
  // Written to the clipboard without CopySelection, so the designer's own copy still holds the
  // text object.
  const QString other = TkrReportStorage::ObjectsToClipboardText({rect});
  QGuiApplication::clipboard()->setText(other);
  auto pasted = Frame->PasteObjects();
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_NE(qobject_cast<TkrRectObject *>(pasted[0]), nullptr);

  // Above the size cap the system text is ignored, even when it would parse.
  QString huge = other;
  // The padding goes in before the closing brace, so the text stays valid JSON and its size is the
  // sole reason to refuse it.
  huge.insert(huge.size() - 1, QStringLiteral(", \"pad\": \"") + QString(int(KrMaxDesignerClipboardBytes), QLatin1Char('x')) +
                                   QStringLiteral("\""));
  QGuiApplication::clipboard()->setText(huge);
  // The result is the text object and not the rectangle, so pasting foreign objects did not
  // replace the own copy either.
  EXPECT_EQ(Frame->ReadClipboard(), TkrReportStorage::ObjectsToClipboardText({text}));
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST_F(DesignerMainFrame, PicturesOfTheInvoiceInLightAndDark)
{
  Frame->LoadFromFile(QString::fromUtf8(KIV_DESIGNER_INVOICE));
  ASSERT_GE(Frame->Report()->PageCount(), 1);
  Frame->show();
  // Delivers the pending layout events, so that the picture shows the finished arrangement.
  QCoreApplication::sendPostedEvents();
  double luminance[2] = {0, 0};
  const char *names[2] = {"designer-frame-light.png", "designer-frame-dark.png"};
  for (int i = 0; i < 2; ++i) {
    Frame->ApplyPalette(i == 0 ? kivDockManager::TkivDockPalette::Light() : kivDockManager::TkivDockPalette::Dark());
    QCoreApplication::sendPostedEvents();
    const QImage image = Frame->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString dir = QString::fromUtf8(KIV_DESIGNER_ARTEFACTS_DIR);
    QDir().mkpath(dir);
    ASSERT_TRUE(image.save(dir + u'/' + QLatin1String(names[i])));
    qint64 sum = 0;
    // Every fourth pixel in both directions is enough for a mean brightness and keeps the loop
    // short.
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4)
        sum += qGray(image.pixel(x, y));
    luminance[i] = double(sum) / ((image.height() / 4 + 1) * (image.width() / 4 + 1));
  }
  // The dark palette darkens the whole designer, not just a panel.
  EXPECT_GT(luminance[0], luminance[1] + 20);
  Frame->hide();
}

// ---------------------------------------------------------------------------------------------
// Wiring of the surface keys, opening, and event routines

TEST_F(DesignerMainFrame, SurfaceKeysAndOpenReachTheFrame)
{
  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(0, 1000, 40000, 6000);
  Frame->RefreshViews();
  Frame->ResetUndo();
  Surface()->SetSelected(text);
  // A real key event on the surface, unlike the direct SurfaceCommandKey calls above, also tests
  // the connection from the surface to the frame.
  QTest::keyClick(Surface(), Qt::Key_D, Qt::ControlModifier);
  // Duplicating adds to the existing band, so Data is still valid here; after the undo below the
  // band has to be fetched again.
  EXPECT_EQ(Data->Count(), 2);
  QTest::keyClick(Surface(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Frame->Report()->GetPage(0)->GetBand(1)->Count(), 1);

  // "Öffnen …": a file that is no report is logged and the report stays.
  const QString broken = Dir.filePath(QStringLiteral("kaputt.krp"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[1, 2");
  // Closing flushes the text to disk before the frame opens the same file.
  file.close();
  TkrReport *before = Frame->Report();
  // A modified report would bring up the discard question, and opening would wait for an answer.
  Frame->SetModified(false);
  Frame->ChooseOpenFile = [broken] { return broken; };
  Frame->miOpenClick();
  EXPECT_EQ(Frame->Report(), before);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Öffnen fehlgeschlagen: ")));
  Frame->ChooseOpenFile = [] { return QString::fromUtf8(KIV_DESIGNER_INVOICE); };
  Frame->miOpenClick();
  EXPECT_EQ(Frame->FileName(), QString::fromUtf8(KIV_DESIGNER_INVOICE));
  EXPECT_FALSE(Frame->Modified());
  // A loaded report starts with an empty history, so undo cannot lead back into the previous
  // report.
  EXPECT_FALSE(Frame->CanUndo());
}

TEST_F(DesignerMainFrame, EventButtonNamesTheRoutineAndAsksTheScriptPanel)
{
  // The hooks are shared by the process, so the registered ones are kept and put back at the end.
  const TkrScriptPanelHooks saved = KrScriptPanelHooks();
  QStringList ensured;
  TkrScriptPanelHooks hooks;
  hooks.Create = [](TkrDesignerFrame *) { return new QWidget(); };
  hooks.EnsureEventHandler = [&ensured](QWidget *, const QString &AName) { ensured << AName; };
  // Registered before the frame is built, so that its script panel comes from these hooks.
  KrRegisterScriptPanel(hooks);
  {
    // The inner block destroys this frame before the old hooks return, so it lives with one set of
    // hooks throughout.
    TkrDesignerFrame frame;
    frame.DockManager()->SetProfileDirectory(Dir.path());
    frame.InitializeDesigner();
    auto report = std::make_unique<TkrReport>();
    TkrBand *band = report->AddPage()->AddBand(TkrBandKind::bkMasterData, 20000);
    frame.AdoptReport(std::move(report));
    auto *text = band->AddObject<TkrTextObject>(QStringLiteral("text_3"));
    frame.RefreshViews();
    frame.Surface()->SetSelected(text);
    frame.EditEventHandler(text, QStringLiteral("onBeforePrint"), true);
    // The routine name is the element's name plus the event without its "on": "text_3" and
    // "onBeforePrint" give "text_3BeforePrint".
    EXPECT_EQ(text->GetPropertyValue(QStringLiteral("onBeforePrint")), QStringLiteral("text_3BeforePrint"));
    frame.EditEventHandler(band, QStringLiteral("onAfterPrint"), false);
    EXPECT_EQ(band->GetPropertyValue(QStringLiteral("onAfterPrint")), band->Name() + QStringLiteral("AfterPrint"));
    // Both calls asked the script panel for the routine, whatever the last argument was.
    EXPECT_EQ(ensured, QStringList({QStringLiteral("text_3BeforePrint"), band->Name() + QStringLiteral("AfterPrint")}));
    EXPECT_EQ(frame.DockManager()->ActivePanel()->Id(), QStringLiteral("script"));
    EXPECT_TRUE(frame.Modified());
  }
  KrRegisterScriptPanel(saved);
}

TEST_F(DesignerMainFrame, HighlightsDialogAppliesThroughTheInspector)
{
  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(0, 1000, 40000, 6000);
  Frame->RefreshViews();
  Frame->ResetUndo();
  Surface()->SetSelected(text);
  Frame->InspectorDialogEdit(text, QStringLiteral("highlights"));
  TkrHighlightsForm *form = nullptr;
  // The dialog does not block and is a window of its own, so it is found among the visible
  // top-level widgets.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *f = qobject_cast<TkrHighlightsForm *>(w); f && f->isVisible())
      form = f;
  ASSERT_NE(form, nullptr);
  form->AddRule(QStringLiteral("[Zeilen.Betrag] > 100"));
  form->BoldBox()->setChecked(true);
  form->UseFont()->setChecked(true);
  form->Accept();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Accepting the dialog changes the object in place, so the pointer still holds, and the change
  // is recorded as an undo step.
  ASSERT_EQ(text->Highlights.size(), 1u);
  EXPECT_TRUE(Frame->Modified());
  EXPECT_TRUE(Frame->CanUndo());

  // Adopting another report cancels a dialog still open for the old one.
  Frame->InspectorDialogEdit(text, QStringLiteral("highlights"));
  // The new report replaces the one that owns text, so a dialog left open would work on an object
  // that is gone.
  Frame->NewReport();
  int open = 0;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *f = qobject_cast<TkrHighlightsForm *>(w); f && f->isVisible())
      ++open;
  EXPECT_EQ(open, 0);
}

TEST_F(DesignerMainFrame, UndoOfADerivedReportWhoseBaseIsGoneIsLoggedAndKeepsTheReport)
{
  const QString base = Dir.filePath(QStringLiteral("Basis.krp"));
  // The saved report serves as the base, and the next line derives a new report that depends on
  // this file.
  Frame->SaveToFile(base);
  Frame->NewFromBase(base);
  Frame->ResetUndo();
  // Adding a page gives exactly the kind of step that undo would have to rebuild.
  Frame->AddPage();
  ASSERT_TRUE(Frame->CanUndo());
  // With the base file gone, the snapshot of the derived report can no longer be restored.
  ASSERT_TRUE(QFile::remove(base));
  TkrReport *before = Frame->Report();
  const int pages = before->PageCount();
  Frame->Undo();
  EXPECT_EQ(Frame->Report(), before);
  EXPECT_EQ(Frame->Report()->PageCount(), pages);
  EXPECT_TRUE(LogText().contains(QStringLiteral("Rückgängig nicht möglich: ")));
  // The failed undo must not leave a redo entry behind for a step that was not taken back.
  EXPECT_FALSE(Frame->CanRedo());
}

TEST_F(DesignerMainFrame, DropDownsShowTheCurrentStateAndToggles)
{
  Surface()->SetSelected(nullptr);
  // Calls the handler that runs when the menu opens, so the items are brought up to date without
  // showing a menu.
  Frame->EditMenuDropDown();
  EXPECT_FALSE(Frame->miUndo->isEnabled());
  EXPECT_FALSE(Frame->miCopy->isEnabled());
  EXPECT_FALSE(Frame->miDelete->isEnabled());
  EXPECT_FALSE(Frame->miEditText->isEnabled());

  auto *text = Data->AddObject<TkrTextObject>();
  text->SetBounds(0, 1000, 40000, 6000);
  Frame->RefreshViews();
  Surface()->SetSelected(text);
  // Records the added object as a step, which is what enables Undo; nothing has been undone yet,
  // so Redo stays off.
  Frame->SetModified(true);
  Frame->EditMenuDropDown();
  EXPECT_TRUE(Frame->miUndo->isEnabled());
  EXPECT_TRUE(Frame->miCopy->isEnabled());
  EXPECT_TRUE(Frame->miDuplicate->isEnabled());
  EXPECT_TRUE(Frame->miEditText->isEnabled());
  EXPECT_FALSE(Frame->miRedo->isEnabled());

  Frame->miGridBar5->trigger();
  EXPECT_EQ(Surface()->GridSize(), 5000);
  // The toolbar and the view menu have separate grid items, and the menu's check marks are brought
  // up to date when it opens.
  Frame->MenuViewDropDown();
  EXPECT_TRUE(Frame->miGrid5->isChecked());
  EXPECT_FALSE(Frame->miGrid25->isChecked());
  EXPECT_TRUE(Frame->miShowData->isChecked());

  // The state is read first and compared inverted, so the test does not depend on the default.
  const bool grid = Surface()->ShowGrid();
  Frame->miShowGrid->trigger();
  EXPECT_EQ(Surface()->ShowGrid(), !grid);
  EXPECT_EQ(Frame->btnShowGrid->Down(), !grid);
  // Reads the options file back to show that the toggle was stored at once and not just applied on
  // screen.
  EXPECT_EQ(KrReadDesignerOptions(QString::fromUtf8([&] {
              QFile f(Frame->OptionsFile());
              return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }()))
                .ShowGrid,
            !grid);

  Frame->miToolsLocked->trigger();
  EXPECT_TRUE(Frame->ToolArea()->Locked());
  EXPECT_TRUE(LogText().contains(QStringLiteral("Werkzeugleisten fixiert.")));
  // The same handler toggles, so the second call releases the toolbars that the first one fixed.
  Frame->miToolsLockedClick();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Werkzeugleisten lösbar.")));

  const bool rulers = Surface()->ShowRulers();
  Frame->miShowRulers->trigger();
  EXPECT_EQ(Surface()->ShowRulers(), !rulers);
  Frame->miClearGuides->trigger();
  EXPECT_TRUE(LogText().contains(QStringLiteral("Hilfslinien entfernt.")));
}
