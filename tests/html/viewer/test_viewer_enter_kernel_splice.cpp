// Enter patches the layout kernel instead of building it whole, and every layout an edit asks for is
// made outside the shared layout cache. After each Enter the scene equals a full load of the same
// editing HTML, and the kernel the viewer keeps equals the kernel built whole from the blocks it
// keeps (the scene comparison leaves a carried kernel out, so it is compared here); the next key and
// a second Enter go on from the patched kernel.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

#include "html/layout/kivHtml.LayoutTableGrid.h"

#include <cmath>
#include <limits>

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

bool Near(float A, float B)
{
  const float ulp = std::nextafter(std::fabs(A), std::numeric_limits<float>::infinity()) - std::fabs(A);
  return std::fabs(A - B) <= std::max(0.01f, 2 * ulp);
}

// The first difference between the viewer's kernel and one built whole from its blocks.
std::string KernelAgainstWholeBuild(const THtmlViewerViewport &AView)
{
  THtmlLayoutKernel whole;
  BuildHtmlLayoutKernel(AView.Blocks(), whole, AView.LayoutKernel().ViewportWidth);
  const THtmlLayoutKernel &k = AView.LayoutKernel();
  if (k.Fragments.size() != whole.Fragments.size() || k.ConstraintSpaces.size() != whole.ConstraintSpaces.size() ||
      k.BlockToFragmentIndexes != whole.BlockToFragmentIndexes)
    return "shape: fragments " + std::to_string(k.Fragments.size()) + " / " + std::to_string(whole.Fragments.size());
  if (!Near(k.EstimatedContentHeight, whole.EstimatedContentHeight))
    return "height";
  for (qsizetype i = 0; i < k.Fragments.size(); ++i) {
    const THtmlNgFragment &a = k.Fragments[i], &b = whole.Fragments[i];
    if (a.ParentIndex != b.ParentIndex || a.ChildIndexes != b.ChildIndexes || a.BlockIndex != b.BlockIndex ||
        a.ConstraintSpaceIndex != b.ConstraintSpaceIndex || a.SourceNodePath != b.SourceNodePath ||
        a.FormattingContextPath != b.FormattingContextPath || !Near(a.Bounds.Top, b.Bounds.Top) ||
        !Near(a.Bounds.Bottom, b.Bounds.Bottom) || !Near(a.ContentBox.Bottom, b.ContentBox.Bottom) ||
        !Near(a.BorderBox.Top, b.BorderBox.Top) || !Near(a.BlockSize, b.BlockSize) ||
        !Near(a.FragmentOffsetY, b.FragmentOffsetY))
      return "fragment " + std::to_string(i) + " " + a.SourceNodePath.toStdString() + " / " +
             b.SourceNodePath.toStdString() + " top " + std::to_string(a.Bounds.Top) + " / " +
             std::to_string(b.Bounds.Top);
  }
  for (qsizetype i = 0; i < k.ConstraintSpaces.size(); ++i) {
    const THtmlNgConstraintSpace &a = k.ConstraintSpaces[i], &b = whole.ConstraintSpaces[i];
    if (a.ParentIndex != b.ParentIndex || a.OwnerBlockIndex != b.OwnerBlockIndex ||
        a.OwnerFragmentIndex != b.OwnerFragmentIndex || a.OwnerNodePath != b.OwnerNodePath ||
        !Near(a.OriginY, b.OriginY) || !Near(a.AvailableBlockSize, b.AvailableBlockSize))
      return "space " + std::to_string(i) + " " + a.OwnerNodePath.toStdString();
  }
  return std::string();
}

class TViewerEnterKernelSplice : public TViewerFixture {
protected:
  std::unique_ptr<THtmlViewerViewport> FView;
  std::unique_ptr<TEditSession> FSession;

  TEditSession &Open(const QString &AHtml)
  {
    FSession.reset();
    FView = MakeViewport();
    FSession = std::make_unique<TEditSession>(*FView, AHtml);
    return *FSession;
  }

  void ExpectSameAsFullLoad(const std::string &AWhat)
  {
    const QStringList d = FSession->Differences();
    EXPECT_TRUE(d.isEmpty()) << AWhat << ":\n" << d.join(u'\n').toStdString();
    EXPECT_EQ(KernelAgainstWholeBuild(*FView), std::string()) << AWhat;
  }
};

const QString KLetter = QStringLiteral(
    "<html><body><p>Guten Tag Frau Berger, anbei die Unterlagen zur Lieferung vom Montag mit allen Positionen.</p>"
    "<p>Die Rechnung folgt mit getrennter Post.</p><table border=\"1\"><tr><td>Artikel</td><td>Menge</td></tr>"
    "<tr><td>Schraube</td><td>12</td></tr></table><ul><li>Punkt eins der Liste</li><li>Punkt zwei</li></ul>"
    "<div style=\"padding:10px\"><p>Im Kasten mit Rand, der weiter reicht</p><p>Zweiter im Kasten</p></div>"
    "<p>Mit freundlichen Gr\u00FC\u00DFen</p></body></html>");

const QString KFlex = QStringLiteral(
    "<html><body><div style=\"display:flex\"><p>Links steht ein Absatz mit Text</p><p>Rechts</p></div>"
    "<p>Danach</p></body></html>");

TEST_F(TViewerEnterKernelSplice, EnterSplicesTheKernelAndEqualsTheFullLoad)
{
  struct TCase {
    const char *Name;
    const QString &Html;
    const char *Needle;
    int Offset;
    bool Paragraph;
    bool Spliced;
  };
  const TCase cases[] = {
      {"middle of the first paragraph, a table and a list below", KLetter, "Guten Tag", 10, true, true},
      {"end of the paragraph before the table", KLetter, "getrennter", -1, true, true},
      {"the last paragraph", KLetter, "freundlichen", 4, true, true},
      {"line break (one block, taller)", KLetter, "Guten Tag", 10, false, true},
      {"a paragraph in a flex box", KFlex, "Links steht", 6, true, false},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(c.Html);
    const TEditPath path = s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph);
    if (path != TEditPath::Structure) {
      // The flex box may decline the structural road before the kernel is asked.
      EXPECT_FALSE(c.Spliced) << c.Name << ": " << EditPathName(path) << " " << s.AttemptTrace().toStdString();
      ExpectSameAsFullLoad(c.Name);
      continue;
    }
    const QString trace = FView->LastLoadTrace();
    EXPECT_EQ(trace.contains(u"layout_kernel=spliced"), c.Spliced) << c.Name << ": " << trace.toStdString();
    ExpectSameAsFullLoad(c.Name);
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Text) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then a letter");
    EXPECT_NE(s.Break(s.Caret(), true), TEditPath::Refused) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then a second Enter");
  }
}

// Typing, a deletion that empties a text, Enter and a structural update from the whole editing HTML
// each lay out what they need on their own: the shared layout cache holds what the load put there
// and nothing more (each of them used to add a layout, a whole document's for the last).
TEST_F(TViewerEnterKernelSplice, EditsLeaveTheSharedLayoutCacheAsItWas)
{
  HtmlLayoutCache().Clear();
  TEditSession &s = Open(KLetter);
  const int loaded = HtmlLayoutCache().Count();
  ASSERT_GE(loaded, 1);
  EXPECT_EQ(s.Replace(s.CaretIn(QStringLiteral("getrennter"), -1), QStringLiteral("x")), TEditPath::Text);
  EXPECT_EQ(HtmlLayoutCache().Count(), loaded) << "typing";
  const THtmlTextSourceRange word = s.CaretIn(QStringLiteral("Punkt zwei"), 0);
  EXPECT_NE(s.Replace({word.StartNodeId, 0, word.StartNodeId, 10}, QString()), TEditPath::Refused);
  EXPECT_EQ(HtmlLayoutCache().Count(), loaded) << "a text emptied";
  EXPECT_EQ(s.Break(s.CaretIn(QStringLiteral("Guten Tag"), 10), true), TEditPath::Structure) << s.AttemptTrace().toStdString();
  EXPECT_EQ(HtmlLayoutCache().Count(), loaded) << "Enter";
  // The structural update from the whole editing HTML (the road of an editor that sends no fragment;
  // it takes documents whose items are one block each).
  TEditSession &plain = Open(QStringLiteral("<html><body><p>Erster Absatz mit Text</p><p>Zweiter Absatz</p>"
                                            "<p>Dritter</p></body></html>"));
  const int reloaded = HtmlLayoutCache().Count();
  const THtmlTextSourceRange at = plain.CaretIn(QStringLiteral("Zweiter"), 4);
  THtmlTextSourceRange caret;
  QString fragment;
  ASSERT_TRUE(plain.Model().InsertParagraphBreak(at, caret, fragment));
  // Taken or declined after its layout (a fresh parse numbers the nodes otherwise), it leaves no layout.
  FView->TryApplyEditableStructuralUpdate(at, caret, plain.Model().EditingHtml());
  EXPECT_EQ(HtmlLayoutCache().Count(), reloaded) << "structural update from the whole text";
}

} // namespace
