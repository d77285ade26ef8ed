// What the editor surface keeps after its commands: each command shows a new editing HTML, and
// the layout of that one-off text must not stay behind in the process-wide layout cache (on a
// long text every command left one more whole layout there, tens of MB each). Offscreen, against
// the real viewer, document model and layout cache.
#include "surface_test_util.h"

#include "html/layout/kivHtml.LayoutTableGrid.h"

using namespace kivSurfaceTest;

namespace {

class TSurfaceMemory : public TSurfaceFixture {
protected:
  void SetUp() override { kivHtml::HtmlLayoutCache().Clear(); }
  void TearDown() override { kivHtml::HtmlLayoutCache().Clear(); }
};

// A command on a word, with what the document must hold afterwards.
struct TMemoryCommand {
  const char *Word;
  const char *Expected;
};

TEST_F(TSurfaceMemory, CommandsAndUndoLeaveNoLayoutInTheSharedCache)
{
  auto surface = MakeSurface(QStringLiteral("<html><body><p>eins zwei</p><ul><li>drei</li></ul>"
                                            "<p>vier <i>fuenf</i></p></body></html>"));
  const int opened = kivHtml::HtmlLayoutCache().Count();
  const int64_t openedBytes = kivHtml::HtmlLayoutCache().Bytes();
  const TMemoryCommand commands[] = {
      {"zwei", "bold\">zwei</span>"},
      {"drei", "bold\">drei</span>"},
      {"fuenf", "bold\">fuenf</span>"},
      {"eins", "bold\">eins</span>"}};
  for (const TMemoryCommand &c : commands) {
    SCOPED_TRACE(c.Word);
    surface->SetSelectionSourceRange(RangeOf(*surface, QString::fromLatin1(c.Word)));
    ASSERT_TRUE(surface->ToggleSelectionInlineFormat(kivHtml::heifBold));
    QCoreApplication::processEvents();
    EXPECT_TRUE(surface->EditedHtml().contains(QString::fromLatin1(c.Expected))) << qPrintable(surface->EditedHtml());
    // The view shows the model's editing HTML, laid out all the same.
    EXPECT_EQ(surface->Viewport()->Html(), surface->DocumentModel()->EditingHtml());
    EXPECT_FALSE(surface->Viewport()->Items().isEmpty());
    EXPECT_EQ(kivHtml::HtmlLayoutCache().Count(), opened);
    EXPECT_EQ(kivHtml::HtmlLayoutCache().Bytes(), openedBytes);
  }
  ASSERT_TRUE(surface->Undo());
  QCoreApplication::processEvents();
  EXPECT_FALSE(surface->EditedHtml().contains(QStringLiteral("bold\">eins"))) << qPrintable(surface->EditedHtml());
  EXPECT_EQ(surface->Viewport()->Html(), surface->DocumentModel()->EditingHtml());
  EXPECT_EQ(kivHtml::HtmlLayoutCache().Count(), opened);
}

} // namespace
