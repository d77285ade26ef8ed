// The designer component: the frame built lazily, the pending file and its parent, the palette
// given or taken from the host's style and kept across style changes, the store set without a
// frame, the layout saved at destruction and the placeholder drawn in a form designer.
#include "ComponentTestHelpers.h"

#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "platform/gui/ClassRegistry.h"
#include "report/designer/kivReport.Designer.Component.h"
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/designer/kivReport.Designer.ScriptFrame.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "report/model/kivReport.Core.Storage.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kivComponentTest;

namespace {

// Fixture for the component tests. A test may swap the global report store or leave windows open,
// so TearDown undoes both and the next test starts from the state this one found.
class DesignerComponent : public ::testing::Test {
protected:
  void SetUp() override { InitializeKivReportModel(); }
  void TearDown() override
  {
    KrReportStore = FStore;
    CloseAllWindows();
  }
  // Initialised while the fixture object is constructed, before SetUp and the test body, so it
  // holds the store that was in place before the test changed anything.
  IkrReportStorePtr FStore = KrReportStore;
};

// A store in memory: what the designer reads and writes by name.
class TComponentStore : public IkrReportStore {
public:
  QHash<QString, QString> Reports;
  // An unknown name yields an empty string from the hash and so counts as not found. A report
  // stored as empty text is therefore treated as missing too, and AJson is overwritten in both
  // cases.
  bool ReadReport(const QString &AName, QString &AJson) override
  {
    AJson = Reports.value(AName);
    return !AJson.isEmpty();
  }
  void WriteReport(const QString &AName, const QString &AJson) override { Reports[AName] = AJson; }
  QStringList ReportNames() override { return Reports.keys(); }
};

// Gives 0 as long as the component has no dock manager, so a comparison with an opaque accent such
// as 0xFF123456 fails instead of dereferencing null.
QRgb ComponentAccent(TkivReportDesigner &AComponent)
{
  return AComponent.DockManager() ? AComponent.DockManager()->GetTheme()->Accent() : 0;
}

} // namespace

TEST_F(DesignerComponent, FrameIsBuiltOnFirstUseOnly)
{
  QWidget host;
  // The host owns the component and deletes it at the end of the test, hence the plain new.
  auto *c = new TkivReportDesigner(&host);
  EXPECT_EQ(c->size(), QSize(800, 600));
  EXPECT_TRUE(c->UseHostStyle());
  EXPECT_EQ(c->LayoutProfile(), QStringLiteral("designer"));
  EXPECT_FALSE(c->IsDesignerCreated());
  EXPECT_EQ(c->Report(), nullptr);
  EXPECT_EQ(c->DockManager(), nullptr);
  EXPECT_FALSE(c->Modified());
  c->SaveLayout(); // nothing to save without a frame, and no frame built for it
  c->SetReportStore(std::make_shared<TComponentStore>());
  EXPECT_FALSE(c->IsDesignerCreated());

  // Set while there is no frame yet: the component has to keep the name and hand it over once
  // NewReport builds the frame.
  c->SetLayoutProfile(QStringLiteral("mein-profil"));
  c->NewReport();
  ASSERT_TRUE(c->IsDesignerCreated());
  EXPECT_EQ(c->Frame()->LayoutProfile(), QStringLiteral("mein-profil"));
  EXPECT_EQ(c->Frame()->parentWidget(), c);
  // The script panel's unit handed the frame its hooks before the frame was initialised.
  EXPECT_TRUE(bool(KrScriptPanelHooks().Create));

  // A second component without a parent shows that ShowDesigner alone also builds the frame, and
  // that both component and frame end up visible.
  TkivReportDesigner shown;
  shown.ShowDesigner();
  EXPECT_TRUE(shown.IsDesignerCreated());
  EXPECT_TRUE(shown.isVisible());
  EXPECT_TRUE(shown.Frame()->isVisible());
}

TEST_F(DesignerComponent, PendingFileWaitsForAParent)
{
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("fehlt.krp"));
  TkivReportDesigner lone;
  // Written as try and catch because the message text is checked as well as the type. FAIL leaves
  // the test if the load returns normally.
  try {
    lone.LoadFromFile(missing);
    FAIL() << "a missing file raises";
  } catch (const EFileNotFoundException &E) {
    EXPECT_EQ(E.Message(), QStringLiteral("Reportdatei nicht gefunden: ") + missing);
  }
  // A refused load must leave nothing behind, neither a frame nor a remembered file name.
  EXPECT_FALSE(lone.IsDesignerCreated());
  EXPECT_TRUE(lone.FileName().isEmpty());

  const QString file = QString::fromUtf8(KIV_COMPONENT_INVOICE);
  auto *c = new TkivReportDesigner();
  // The file exists but the component has no parent, so the name is only remembered: FileName
  // already reports it while no frame has been built.
  c->LoadFromFile(file);
  EXPECT_FALSE(c->IsDesignerCreated());
  EXPECT_EQ(c->FileName(), file);
  QWidget form;
  // Getting a parent triggers the pending load within this call, as the checks follow without
  // running the event loop. From here on the form owns the component.
  c->setParent(&form);
  ASSERT_TRUE(c->IsDesignerCreated());
  EXPECT_EQ(c->FileName(), c->Frame()->FileName());
  ASSERT_TRUE(c->Report());
  EXPECT_EQ(c->Report()->Title(), QStringLiteral("Rechnungslauf"));

  // With a frame the frame's own error applies: no pending file, the frame's message.
  EXPECT_ANY_THROW(c->LoadFromFile(missing));
  // The failed load must not leave the missing path behind as the current file name.
  EXPECT_NE(c->FileName(), missing);
}

TEST_F(DesignerComponent, StoreSetWithoutFrameServesTheLaterLoad)
{
  auto store = std::make_shared<TComponentStore>();
  TScriptReport r;
  r.Report->SetTitle(QStringLiteral("Aus der Ablage"));
  // The report is serialised under the key "x". Its title is the marker that later proves the text
  // came from this store.
  store->Reports[QStringLiteral("x")] = TkrReportStorage::SaveToText(r.Report.get());
  TkivReportDesigner c;
  c.SetReportStore(store);
  // Setting the store on a component replaces the global one, which is why the fixture has to
  // restore it.
  EXPECT_EQ(KrReportStore, store);
  EXPECT_FALSE(c.IsDesignerCreated());
  // Builds the frame on the way, because Report() gives null as long as there is none.
  c.LoadFromStore(QStringLiteral("x"));
  ASSERT_TRUE(c.Report());
  EXPECT_EQ(c.Report()->Title(), QStringLiteral("Aus der Ablage"));
}

TEST_F(DesignerComponent, GivenPaletteWinsOverLaterStyleChanges)
{
  kivDockManager::TkivDockPalette given = kivDockManager::TkivDockPalette::Light();
  // A distinctive opaque colour, so that a match is unlikely to come from a palette derived from
  // the style.
  given.Accent = 0xFF123456;
  TkivReportDesigner c;
  // Applied before the frame exists, so the component must hold the palette until ShowDesigner
  // builds the frame.
  c.ApplyPalette(given);
  EXPECT_FALSE(c.IsDesignerCreated());
  c.ShowDesigner();
  EXPECT_EQ(ComponentAccent(c), 0xFF123456u);
  QPalette dark = c.palette();
  dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
  c.setPalette(dark);
  // Reactions to a style change are queued. Without this call the check below would pass simply
  // because nothing had been handled yet.
  QCoreApplication::processEvents();
  EXPECT_EQ(ComponentAccent(c), 0xFF123456u);
}

TEST_F(DesignerComponent, HostStyleChangesAreFollowedLater)
{
  TkivReportDesigner c;
  QPalette light = c.palette();
  light.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
  light.setColor(QPalette::WindowText, QColor(0x10, 0x10, 0x10));
  // A fixed light palette before the frame is built keeps the starting colours independent of the
  // desktop theme the test runs under.
  c.setPalette(light);
  c.ShowDesigner();
  const QRgb lightAccent = ComponentAccent(c);
  EXPECT_EQ(lightAccent, TkrDesignerFrame::HostPalette(&c).Accent);

  QPalette dark = c.palette();
  dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
  c.setPalette(dark);
  // Computed from the component's palette as it is now, already dark, while the frame still shows
  // the old colours.
  const kivDockManager::TkivDockPalette expected = TkrDesignerFrame::HostPalette(&c);
  // Queued: the frame keeps its colours until the event loop runs.
  EXPECT_EQ(ComponentAccent(c), lightAccent);
  QCoreApplication::processEvents();
  EXPECT_EQ(ComponentAccent(c), expected.Accent);

  // Without the host style the frame keeps what it has.
  c.SetUseHostStyle(false);
  // The palette goes back to light, yet the accent must stay the one taken from the dark palette.
  c.setPalette(light);
  QCoreApplication::processEvents();
  EXPECT_EQ(ComponentAccent(c), expected.Accent);
}

TEST_F(DesignerComponent, ForwardsGridAndStateChanges)
{
  TkivReportDesigner c;
  int states = 0;
  // The sender must be the component, not the inner frame in which the change arises.
  c.OnStateChanged = [&](QObject *ASender) {
    EXPECT_EQ(ASender, &c);
    ++states;
  };
  c.NewReport();
  // NewReport may itself report state changes, so the count reached here is the baseline and only
  // the increase after UpdateStatus matters.
  const int afterNew = states;
  c.Frame()->UpdateStatus();
  EXPECT_GT(states, afterNew);
  // The arguments are show, snap and size. Show and snap differ on purpose: if they were swapped
  // on the way to the surface, both checks below would fail.
  c.SetGrid(true, false, 5000);
  ASSERT_TRUE(c.Frame()->Surface());
  EXPECT_EQ(c.Frame()->Surface()->GridSize(), 5000);
  EXPECT_FALSE(c.Frame()->Surface()->SnapToGrid());
  EXPECT_TRUE(c.Frame()->Surface()->ShowGrid());
}

TEST_F(DesignerComponent, LayoutIsSavedWhenTheComponentGoes)
{
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  QStringList before = QDir(config).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  {
    // The inner scope ends the component's life before the second one is created. No SaveLayout is
    // called, so writing the layout is left to the destructor.
    TkivReportDesigner c;
    c.SetLayoutProfile(QStringLiteral("komponente-test"));
    c.ShowDesigner();
    ASSERT_FALSE(c.Frame()->ToolbarLayoutFile().isEmpty());
  }
  TkivReportDesigner again;
  // The same profile name as before, so that this component looks for the layout the first one
  // left.
  again.SetLayoutProfile(QStringLiteral("komponente-test"));
  again.ShowDesigner();
  EXPECT_TRUE(QFile::exists(again.Frame()->ToolbarLayoutFile())) << again.Frame()->ToolbarLayoutFile().toStdString();
  EXPECT_TRUE(again.Frame()->LoadLayout());
}

TEST_F(DesignerComponent, FormDesignerShowsOnlyThePlaceholder)
{
  InitializeKivReportDesignerComponent();
  QWidget form;
  QWidget *created = CreateControlByClassName(QStringLiteral("TkivReportDesigner"), &form);
  // The cast gives null both when no control was created and when it has another type, and the
  // assertion then stops the test.
  auto *c = dynamic_cast<TkivReportDesigner *>(created);
  ASSERT_NE(c, nullptr);
  c->setObjectName(QStringLiteral("Designer1"));
  // Must come before NewReport and ShowDesigner: with the flag set, neither of them builds a
  // frame.
  c->SetDesigning(true);
  c->resize(300, 120);
  c->NewReport();
  c->ShowDesigner();
  EXPECT_FALSE(c->IsDesignerCreated());
  const QImage image = c->grab().toImage();
  const QRgb blue = 0xFF1264A3;
  // Dashes along the top edge: blue and gaps.
  int dash = 0, gap = 0;
  // Samples 148 pixels of the top row, x from 2 to 149. A solid line would leave no gaps and a
  // missing border no dashes, so either one fails a check below.
  for (int x = 2; x < 150; ++x)
    (image.pixel(x, 0) == blue ? dash : gap)++;
  EXPECT_GT(dash, 20);
  EXPECT_GT(gap, 20);
  int text = 0;
  // The region starts 8 pixels in from the left and top, so the dashed border is not counted as
  // text.
  for (int y = 8; y < 40; ++y)
    for (int x = 8; x < 280; ++x)
      text += qBlue(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 40 ? 1 : 0;
  EXPECT_GT(text, 30) << "the caption \"kivReport Designer – Designer1\" in blue";
  SaveArtefact(c, QStringLiteral("component-placeholder.png"));
}

TEST_F(DesignerComponent, ScriptPanelEditsTheDesignedReportAndCreatesEventRoutines)
{
  TkivReportDesigner c;
  c.resize(1200, 800);
  c.ShowDesigner();
  c.NewReport();
  TkrDesignerFrame *frame = c.Frame();
  TkrReport *report = c.Report();
  ASSERT_TRUE(report && report->PageCount() > 0 && report->GetPage(0)->Count() > 0);
  // The default report's third text object.
  auto *text = qobject_cast<TkrTextObject *>(report->FindElement(QStringLiteral("text_3")));
  ASSERT_NE(text, nullptr);
  frame->SelectAndShow(text);
  // Selecting an element is no edit. This also makes the later check of Modified meaningful.
  EXPECT_FALSE(c.Modified());

  // "(neu)" on the before-print event: the panel shows, the routine exists, the event names it.
  frame->EditEventHandler(text, QStringLiteral("onBeforePrint"), true);
  auto *panel = qobject_cast<TkrScriptFrame *>(frame->ScriptFrame());
  ASSERT_NE(panel, nullptr) << "the designer hosts this unit's script panel";
  ASSERT_TRUE(panel->Editor());
  // The routine's name is the element's name plus the event's name without "on". The body line
  // holds two blanks, where the caret is to wait.
  EXPECT_TRUE(report->Script.contains(QStringLiteral("procedure text_3BeforePrint(Sender: TObject);\r\nbegin\r\n  \r\nend;")))
    << report->Script.toStdString();
  EXPECT_EQ(text->GetPropertyValue(QStringLiteral("onBeforePrint")), QStringLiteral("text_3BeforePrint"));
  // Lines and columns count from 0, so this is the third line, just after its two blanks.
  EXPECT_EQ(panel->Editor()->Document()->Caret(), kivCodingEditor::TkivCodePos::Make(2, 2));
  EXPECT_TRUE(c.Modified());
  EXPECT_TRUE(panel->CheckScript());

  // Typing in the panel is an undoable change of the report.
  const int undo = frame->UndoCount();
  // The keys go straight to the editor and land at the caret left by EditEventHandler, so the text
  // follows the two blanks of the empty body.
  QTest::keyClicks(panel->Editor(), QStringLiteral("Sender.Visible := False;"));
  EXPECT_TRUE(report->Script.contains(QStringLiteral("  Sender.Visible := False;")));
  EXPECT_GT(frame->UndoCount(), undo);
  QCoreApplication::processEvents();
  SaveArtefact(&c, QStringLiteral("component-script-panel.png"));
}
