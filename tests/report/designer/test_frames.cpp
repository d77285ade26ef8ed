// The surface frame and the structure tree, and the pictures of the stored invoice report on the
// surface (zoom 1 and 2, guides, a multi-selection, dark colours).
#include "DesignerTestHelpers.h"

#include "common/kivMausSicherung.h"
#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Theme.h"
#include "report/designer/kivReport.Designer.SurfaceFrame.h"
#include "report/designer/kivReport.Designer.TreeFrame.h"
#include "report/model/kivReport.Core.Storage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

using namespace kivReport;
using namespace kivReportDesignerTest;

namespace {

// Checks the design surface, its scrolling frame and the structure tree, using a stored invoice
// and small reports built in memory. The invoice test paints the surface offscreen at two zoom
// levels and in dark colours, probes single pixels and saves the pictures. The frame tests compare
// scroll bar positions with object rectangles, and the tree test follows selection and commands
// through the callbacks a host installs. The report model has to be initialised before a report is
// made, which this loader and the TDesignerReport constructor both do.
std::unique_ptr<TkrReport> DesignerLoadInvoice()
{
  InitializeKivReportModel();
  QStringList notes;
  return TkrReportStorage::LoadFromFile(QString::fromUtf8(KIV_DESIGNER_INVOICE), &notes);
}

// Writes a picture into the artefact folder. A failed ASSERT leaves just this helper, so the
// calling test carries on.
void DesignerSaveArtefact(const QImage &AImage, const QString &AName)
{
  const QString dir = QString::fromUtf8(KIV_DESIGNER_ARTEFACTS_DIR);
  // Saving an image does not create folders, so the path is made first; an existing one is fine.
  QDir().mkpath(dir);
  ASSERT_TRUE(AImage.save(dir + u'/' + AName));
}

} // namespace

TEST(DesignerInvoice, SeededInvoiceOnTheSurfaceWithGuidesAndMultiSelection)
{
  auto report = DesignerLoadInvoice();
  ASSERT_TRUE(report);
  ASSERT_GE(report->PageCount(), 1);
  TkrDesignSurface s;
  s.SetReport(report.get());
  TkrPage *page = report->GetPage(0);
  // The second guide below hangs on band 1, so two bands are needed.
  ASSERT_GE(page->Count(), 2);
  // Lengths are in thousandths of a millimetre: one guide belongs to the page at 60 mm, the other
  // to the second band at 4 mm.
  s.AddGuide(true, page, 60000, nullptr);
  s.AddGuide(false, nullptr, 4000, page->GetBand(1));
  std::vector<TkrObject *> objects;
  // Takes the first three objects across the bands. Both loops test the size, so collecting also
  // stops in the middle of a band.
  for (int b = 0; b < page->Count() && objects.size() < 3; ++b)
    for (int o = 0; o < page->GetBand(b)->Count() && objects.size() < 3; ++o)
      objects.push_back(page->GetBand(b)->GetObject(o));
  ASSERT_GE(objects.size(), 2u);
  s.SelectObjects(objects, nullptr);
  for (float zoom : {1.0f, 2.0f}) {
    s.SetZoom(zoom);
    const QImage img = PaintSurface(s);
    // The selected objects are laid out; the margin shows the background colour.
    for (TkrObject *o : objects)
      EXPECT_FALSE(s.ObjectRect(o).isNull());
    // Point (3, 3) lies outside the paper at both zoom levels, so it shows the bare background.
    EXPECT_EQ(PixelAt(img, QPointF(3, 3)), QColor(0xD9, 0xDE, 0xE5).rgb());
    DesignerSaveArtefact(img, QStringLiteral("invoice-zoom%1.png").arg(int(zoom)));
  }
  TkrSurfaceColors dark;
  dark.Background = 0xFF1E1F22u;
  dark.Paper = 0xFF2B2D31u;
  dark.BandBar = 0xFF33404Fu;
  dark.BandBarText = 0xFFDCE4EEu;
  dark.Guide = 0xFF58606Bu;
  dark.Accent = 0xFF4EA1E6u;
  s.ApplyColors(dark);
  s.SetZoom(1);
  const QImage img = PaintSurface(s);
  EXPECT_EQ(PixelAt(img, QPointF(3, 3)), QColor(0x1E, 0x1F, 0x22).rgb());
  DesignerSaveArtefact(img, QStringLiteral("invoice-dark.png"));
  EXPECT_GT(s.CacheCount(), 0);
}

TEST(DesignerSurfaceFrame, EnsureVisibleScrollsToSixteenAboveTheTop)
{
  TDesignerReport r;
  // A band of 250 mm makes the page much taller than the 400 pixel frame, so there is something to
  // scroll.
  r.Data2->SetHeight(250000);
  auto *low = r.Add<TkrTextObject>(r.Data2, 0, 120000, 30000, 10000);
  auto *high = r.Add<TkrTextObject>(r.Header, 0, 0, 30000, 10000);
  TkrSurfaceFrame frame;
  frame.resize(500, 400);
  frame.Surface()->SetReport(r.Report.get());
  frame.show();
  QScrollBar *v = frame.SurfaceScroll()->verticalScrollBar();
  ASSERT_EQ(v->value(), 0);
  // The object in the header is already in view, so nothing may move.
  frame.EnsureVisible(high);
  EXPECT_EQ(v->value(), 0);
  frame.EnsureVisible(low);
  // Scrolling leaves 16 pixels above the object. The rectangle is read after the call, in surface
  // coordinates, which do not depend on the scroll position.
  EXPECT_EQ(v->value(), int(frame.Surface()->ObjectRect(low).top() - 16));
  const int before = v->value();
  // Once the object is in view, asking again must not shift the view.
  frame.EnsureVisible(low);
  EXPECT_EQ(v->value(), before);
  frame.EnsureVisible(nullptr);
  EXPECT_EQ(v->value(), before);
}

namespace {

class DesignerTree : public ::testing::Test {
protected:
  // As a member it is built before the test body and destroyed after it, even when an ASSERT
  // leaves the body early.
  kivTest::TMausSicherung Maus;
};

// Finds the first item at any depth whose text starts with AText, or returns null. A prefix is
// enough because the tree appends marks such as the inherited arrow to the display text.
QTreeWidgetItem *DesignerFindText(QTreeWidget *ATree, const QString &AText)
{
  const auto items = ATree->findItems(AText, Qt::MatchStartsWith | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}

} // namespace

TEST_F(DesignerTree, FillMarksSelectionAndCommands)
{
  TDesignerReport r;
  r.Report->SetTitle(QStringLiteral("Rechnung"));
  auto *text = r.Add<TkrTextObject>(r.Data1, 0, 0, 30000, 10000);
  text->Text = QStringLiteral("Kunde");
  r.Data2->MarkInherited();
  TkrTreeFrame tree;
  EXPECT_EQ(tree.tbTree->Theme()->ButtonSize(), 22.0f);
  QList<TkrElement *> selected;
  tree.OnElementSelected = [&selected](QObject *, TkrElement *AElement) { selected << AElement; };
  // The callback is installed before filling, so a selection event raised by Fill itself would
  // show up in the list.
  tree.Fill(r.Report.get(), text);
  EXPECT_EQ(tree.ObjectTree->topLevelItem(0)->text(0), QStringLiteral("Bericht: Rechnung"));
  EXPECT_EQ(tree.SelectedElement(), text);
  EXPECT_TRUE(selected.isEmpty());   // selections made by the host raise nothing
  const QTreeWidgetItem *inherited = DesignerFindText(tree.ObjectTree, r.Data2->DisplayText());
  ASSERT_TRUE(inherited);
  EXPECT_TRUE(inherited->text(0).endsWith(QStringLiteral("  ⇧")));
  EXPECT_FALSE(DesignerFindText(tree.ObjectTree, r.Data1->DisplayText())->text(0).contains(QStringLiteral("⇧")));

  r.Report->SetBaseFile(QStringLiteral("/irgendwo/vorlagen/basis.krp"));
  tree.Fill(r.Report.get(), nullptr);
  // Just the file name of the base is shown, not its folder.
  EXPECT_EQ(tree.ObjectTree->topLevelItem(0)->text(0), QStringLiteral("Bericht: Rechnung  (Basis: basis.krp)"));
  EXPECT_EQ(tree.SelectedElement(), nullptr);

  // The user selects the root: the event carries none.
  tree.ObjectTree->setCurrentItem(tree.ObjectTree->topLevelItem(0));
  // Exactly one event also proves that the second Fill raised none.
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.last(), nullptr);

  // Right-click selects the item before the menu opens.
  tree.show();
  QTreeWidgetItem *item = DesignerFindText(tree.ObjectTree, text->DisplayText());
  ASSERT_TRUE(item);
  // visualItemRect is in viewport coordinates, so the click below goes to the viewport and not to
  // the tree widget.
  const QPoint at = tree.ObjectTree->visualItemRect(item).center();
  QTest::mouseClick(tree.ObjectTree->viewport(), Qt::RightButton, {}, at);
  EXPECT_EQ(selected.last(), text);
  tree.pmTree->hide();
  tree.resize(320, 360);
  DesignerSaveArtefact(tree.grab().toImage(), QStringLiteral("tree.png"));

  // Commands: OnCanCommand decides, OnCommand carries them out.
  QList<TkrTreeCommand> run;
  QList<TkrBandKind> kinds;
  tree.OnCommand = [&](QObject *, TkrTreeCommand ACommand, TkrBandKind AKind) {
    run << ACommand;
    kinds << AKind;
  };
  // The handler changes the flag for one command and leaves the value it was given for the others,
  // which is why Delete stays enabled.
  tree.OnCanCommand = [](QObject *, TkrTreeCommand ACommand, bool &AEnabled) {
    if (ACommand == TkrTreeCommand::tcInsertText)
      AEnabled = false;
  };
  tree.UpdateCommands();
  EXPECT_FALSE(tree.btnTreeInsert->isEnabled());
  EXPECT_FALSE(tree.miTreeInsert->menuAction()->isEnabled());
  EXPECT_TRUE(tree.btnTreeDelete->isEnabled());
  tree.miTreeDelete->trigger();
  // The refused command must not reach OnCommand: two entries are expected below, from Delete and
  // from the band item.
  tree.RunCommand(TkrTreeCommand::tcInsertText, TkrBandKind::bkMasterData);
  auto *bandItem = tree.pmTreeBands->findChild<QAction *>(QStringLiteral("miBarBandPageFooter"));
  ASSERT_TRUE(bandItem);
  bandItem->trigger();
  ASSERT_EQ(run.size(), 2);
  EXPECT_EQ(run[0], TkrTreeCommand::tcDelete);
  // Delete has no band kind of its own and arrives with bkMasterData.
  EXPECT_EQ(kinds[0], TkrBandKind::bkMasterData);
  EXPECT_EQ(run[1], TkrTreeCommand::tcAddBand);
  EXPECT_EQ(kinds[1], TkrBandKind::bkPageFooter);
}

TEST(DesignerSurfaceFrame, EnsureVisibleScrollsSidewaysWhenTheLeftEdgeIsOutOfView)
{
  TDesignerReport r;
  // The object spans 150 to 180 mm, the right end of the content, well outside a frame 300 pixels
  // wide.
  auto *right = r.Add<TkrTextObject>(r.Data1, 150000, 0, 30000, 10000);
  TkrSurfaceFrame frame;
  frame.resize(300, 400);
  frame.Surface()->SetReport(r.Report.get());
  frame.show();
  QScrollBar *h = frame.SurfaceScroll()->horizontalScrollBar();
  ASSERT_EQ(h->value(), 0);
  frame.EnsureVisible(right);
  // So near the right edge the wanted position may lie beyond the scroll range, hence the cap at
  // the maximum.
  EXPECT_EQ(h->value(), std::min(h->maximum(), int(frame.Surface()->ObjectRect(right).left() - 16)));
  EXPECT_GT(h->value(), 0);
  EXPECT_EQ(frame.SurfaceScroll()->verticalScrollBar()->value(), 0);
}
