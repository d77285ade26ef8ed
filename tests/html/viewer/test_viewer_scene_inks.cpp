// Where nested markup paints, measured on a scene build thread. The first paint of a scene culls
// its layers by the ink of every container's markup and every table's cells; a build thread that
// measured them for the cached scene hands them over, and the viewer takes them only where its
// own inputs (style text, image generation, remote switch, width, the items' markup, cells and
// boxes) are the measured ones. Over the newsletter fixtures the handed-over inks must equal what
// the viewer measures itself, item for item; a stale table (an image arrived since) is not taken.
#include "viewer_lifecycle_test_util.h"
#include "viewer_paint_test_util.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNestedCache.h"
#include "html/scene/kivHtml.SceneWarm.h"

using namespace kivViewerLifecycleTest;
using kivViewerPaintTest::TPaintAccess;

namespace {

class TViewerSceneInks : public TViewerFixture {};

struct TInk {
  TRectF Ink;
  bool Unculled = false;
  bool Positioned = false;
  bool operator==(const TInk &A) const
  {
    return Ink.Left == A.Ink.Left && Ink.Top == A.Ink.Top && Ink.Right == A.Ink.Right &&
           Ink.Bottom == A.Ink.Bottom && Unculled == A.Unculled && Positioned == A.Positioned;
  }
};

std::vector<TInk> AllInks(THtmlViewerViewport &AViewport)
{
  std::vector<TInk> r;
  for (int i = 0; i < AViewport.Items().size(); ++i) {
    TInk ink;
    ink.Ink = TPaintAccess::NestedInk(AViewport, i, ink.Unculled, ink.Positioned);
    r.push_back(ink);
  }
  return r;
}

QString InkText(const TInk &A)
{
  return QStringLiteral("(%1,%2,%3,%4 unculled=%5 positioned=%6)")
      .arg(A.Ink.Left)
      .arg(A.Ink.Top)
      .arg(A.Ink.Right)
      .arg(A.Ink.Bottom)
      .arg(A.Unculled)
      .arg(A.Positioned);
}

// Runs PrecomputeSceneInks on a thread with the scene builders' stack, as the warm-ups do.
bool PrecomputeOnBuildThread(const QString &AHtml, float AWidth)
{
  bool result = false;
  std::unique_ptr<QThread> thread(QThread::create(
      [&] { result = PrecomputeSceneInks(AHtml, false, AWidth, THtmlBrowserPreloadHints()); }));
  thread->setStackSize(uint(KHtmlSceneThreadStackBytes));
  thread->start();
  thread->wait();
  return result;
}

QStringList NewsletterNames(QDir &ADir)
{
  ADir = QDir(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/../pipeline/fixtures/newsletters"));
  QStringList names;
  for (const QString &n : ADir.entryList({QStringLiteral("??-*.html")}, QDir::Files, QDir::Name))
    if (!n.contains(QLatin1String(".primary.")))
      names << n;
  // The MJML newsletter of the viewer's own fixtures (sections, columns, buttons, social icons).
  names << ADir.relativeFilePath(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/newsletter_viewer.html"));
  return names;
}

// The fixture's exact scene shown at 600 units, as a mail is shown after its preparation.
std::unique_ptr<THtmlViewerViewport> ShowPrepared(const THtmlPreparedDocument &ADoc,
                                                  std::unique_ptr<THtmlViewerViewport> AViewport)
{
  AViewport->SetCaptureSnapshotMode(true);
  AViewport->LoadPreparedHtml(ADoc.PreparedHtml, ADoc.Blocks, QString());
  TPaintAccess::SetCapture(*AViewport, false);
  return AViewport;
}

} // namespace

TEST_F(TViewerSceneInks, InksMeasuredOnABuildThreadAreTheViewersOwn)
{
  QDir dir;
  const QStringList names = NewsletterNames(dir);
  ASSERT_GE(names.size(), 13);
  int measured = 0, inked = 0;
  for (const QString &name : names) {
    SCOPED_TRACE(qPrintable(name));
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(QString::fromUtf8(f.readAll()), 600);
    TPaintAccess::ForgetSceneInkTables();
    auto v = ShowPrepared(doc, MakeViewport());
    ASSERT_FALSE(v->Items().isEmpty());
    ASSERT_TRUE(PrecomputeOnBuildThread(doc.PreparedHtml, v->GetDocumentViewportWidth()));

    TPaintAccess::ForgetNestedInks(*v);
    const int64_t before = TPaintAccess::PrecomputedInksTaken(*v);
    const std::vector<TInk> handed = AllInks(*v);
    const int64_t taken = TPaintAccess::PrecomputedInksTaken(*v) - before;

    TPaintAccess::ForgetNestedInks(*v);
    TPaintAccess::ForgetSceneInkTables();
    const std::vector<TInk> own = AllInks(*v);
    EXPECT_EQ(TPaintAccess::PrecomputedInksTaken(*v) - before, taken);

    ASSERT_EQ(handed.size(), own.size());
    int measurable = 0;
    for (size_t i = 0; i < own.size(); ++i) {
      const THtmlPaintItem &item = v->Items().at(qsizetype(i));
      measurable += (item.Kind == THtmlPaintItemKind::mpiContainer && !item.OverflowHidden &&
                     !item.NestedHtml.isEmpty()) ||
                    ((item.Kind == THtmlPaintItemKind::mpiTableGroup || item.Kind == THtmlPaintItemKind::mpiTableRow) &&
                     !item.CellItems.isEmpty());
      inked += own[i].Ink.Width() > 0;
      EXPECT_TRUE(handed[i] == own[i]) << "item " << i << ": handed over " << qPrintable(InkText(handed[i]))
                                       << ", measured " << qPrintable(InkText(own[i]));
    }
    // Every item with markup or cells took its ink from the table (a container whose markup
    // rectangles are empty has none to take).
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, measurable);
    EXPECT_GE(taken, measurable * 9 / 10) << taken << " of " << measurable;
    measured += int(taken);
  }
  // Each fixture has tables or boxes with markup, most of them ink of their own.
  EXPECT_GE(measured, int(names.size()));
  EXPECT_GE(inked, int(names.size()));
}

TEST_F(TViewerSceneInks, AnApproximateScenesTablesAreNotLaidOutForTheirInks)
{
  // While placeholders stand for nested markup, a table's cells paint bars inside themselves: the
  // first paint culls by the table's own box and lays out no cell of a table out of view.
  QDir dir;
  const QStringList names = NewsletterNames(dir);
  int tables = 0;
  for (const QString &name : names) {
    SCOPED_TRACE(qPrintable(name));
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(QString::fromUtf8(f.readAll()), 600);
    auto v = MakeViewport();
    v->SetPreferDeferredFirstPaint(true);
    v->LoadPreparedHtml(doc.PreparedHtml, doc.Blocks, QString());
    Drain();
    ASSERT_TRUE(v->SceneUsesDeferredContentPlaceholders());
    ASSERT_TRUE(v->LastSceneKey().endsWith(QStringLiteral("|fast=1")));
    TPaintAccess::ForgetNestedInks(*v);
    ClearNestedSceneCache();
    const std::vector<TInk> inks = AllInks(*v);
    EXPECT_EQ(NestedSceneCacheCount(), 0);
    for (size_t i = 0; i < inks.size(); ++i) {
      const THtmlPaintItem &item = v->Items().at(qsizetype(i));
      if ((item.Kind != THtmlPaintItemKind::mpiTableGroup && item.Kind != THtmlPaintItemKind::mpiTableRow) ||
          item.CellItems.isEmpty())
        continue;
      ++tables;
      EXPECT_TRUE(inks[i] == TInk()) << "table " << i << ": " << qPrintable(InkText(inks[i]));
    }
  }
  EXPECT_GT(tables, 0);
}

TEST_F(TViewerSceneInks, AStaleOrForeignTableIsNotTaken)
{
  QDir dir;
  const QStringList names = NewsletterNames(dir);
  ASSERT_TRUE(names.contains(QStringLiteral("05-table-invoice.html")));
  QFile file(dir.filePath(QStringLiteral("05-table-invoice.html")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(QString::fromUtf8(file.readAll()), 600);
  TPaintAccess::ForgetSceneInkTables();
  auto v = ShowPrepared(doc, MakeViewport());
  const float width = v->GetDocumentViewportWidth();

  // No scene cached at another width: nothing measured.
  EXPECT_FALSE(PrecomputeOnBuildThread(doc.PreparedHtml, width + 37));

  // Measured, then an image arrives: the table no longer answers for the scene.
  ASSERT_TRUE(PrecomputeOnBuildThread(doc.PreparedHtml, width));
  RaiseImageCacheGeneration();
  TPaintAccess::ForgetNestedInks(*v);
  const int64_t before = TPaintAccess::PrecomputedInksTaken(*v);
  AllInks(*v);
  EXPECT_EQ(TPaintAccess::PrecomputedInksTaken(*v), before);

  // Measured for the current generation but the viewer shows other style text (another
  // document's table): not taken either.
  ASSERT_TRUE(PrecomputeOnBuildThread(doc.PreparedHtml, width));
  TPaintAccess::ForgetNestedInks(*v);
  auto other = ShowPrepared(
                            PrepareHtmlDocumentForWidth(QStringLiteral("<style>p{color:red}</style><table><tr><td><div "
                                                                       "style='position:relative;top:-40px'>x</div>"
                                                                       "</td></tr></table>"),
                                                        600),
                            MakeViewport());
  const int64_t otherBefore = TPaintAccess::PrecomputedInksTaken(*other);
  AllInks(*other);
  EXPECT_EQ(TPaintAccess::PrecomputedInksTaken(*other), otherBefore);
  // The matching viewer still takes it.
  AllInks(*v);
  EXPECT_GT(TPaintAccess::PrecomputedInksTaken(*v), before);
}
