// Enter patches the layout kernel instead of building it whole, and every layout an edit asks for is
// made outside the shared layout cache. After each Enter the scene equals a full load of the same
// editing HTML, and the kernel the viewer keeps equals the kernel built whole from the blocks it
// keeps (the scene comparison leaves a carried kernel out, so it is compared here); the next key and
// a second Enter go on from the patched kernel.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

#include "html/layout/kivHtml.LayoutTableGrid.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// Twelve paragraphs of several lines each: an Enter in the eighth renumbers the four after it, one of
// them from one digit to two (its path and its lines' paths grow by a character).
const QString KTwelve = [] {
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < 12; ++i)
    html += QStringLiteral("<p>Absatz %1: die Lieferung vom Montag ist unterwegs, siehe die beigef\u00FCgte Rechnung "
                           "mit allen Positionen und Hinweisen zur Zahlung innerhalb von vierzehn Tagen ohne Abzug "
                           "und mit den besten Gr\u00FC\u00DFen aus dem Lager</p>")
                .arg(i);
  return html + QStringLiteral("</body></html>");
}();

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
      {"the eighth of twelve paragraphs, later paths from one digit to two", KTwelve, "Absatz 7:", 12, true, true},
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
  // The verification switch loads every accepted edit in full beside it, through the cache.
  if (THtmlViewerViewport::IncrementalVerificationEnabled())
    GTEST_SKIP() << "KIV_HTML_VERIFY_INCREMENTAL=1 fills the layout cache with its reference loads";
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

// The plan's tree after an Enter that patched the plan. The items below the edit are moved, and
// their tree nodes with them (not measured again): each moved item's node moves exactly as the item
// did. The layout's own boxes inside a moved item (its line boxes, fragments of no item) move with
// it too: each keeps its distance to its item's box (left behind, they stretched the item's node
// over its old place).
TEST_F(TViewerEnterKernelSplice, EnterMovesTheTreeBelowWithItsItems)
{
  const QString longer = QStringLiteral("<html><body>") +
                         QStringLiteral("<p>Erster Absatz mit einer Zeile, die lang genug ist, um umzubrechen, wenn "
                                        "das Fenster schmal ist und noch mehr Text folgt</p>") +
                         KLetter.mid(KLetter.indexOf(u"<p>"));
  struct TCase {
    const char *Name;
    const char *Needle;
    int Offset;
    bool Paragraph;
  };
  const TCase cases[] = {
      {"Enter in the first paragraph", "Erster", 3, true},
      {"Enter at the end of a paragraph", "getrennter", -1, true},
      {"line break in a wrapped paragraph", "Zeile, die lang", 6, false},
  };
  // Each layout box (a fragment of no item) below an item's box: its offset to that box's top.
  const auto boxOffsets = [](const THtmlViewerViewport &AView) {
    QHash<int32_t, float> out;
    const THtmlLayoutFragments &f = AView.LayoutFragments();
    for (int32_t i = 0; i < f.size(); ++i) {
      const int32_t p = f[i].ParentIndex;
      if (f[i].ItemIndex < 0 && p >= 0 && p < f.size() && f[p].ItemIndex >= 0 &&
          AView.ItemRootFragmentIndexes().value(f[p].ItemIndex, -1) == p)
        out.insert(i, f[i].Bounds.Top - f[p].Bounds.Top);
    }
    return out;
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(longer);
    {
      const QHash<int32_t, float> before = boxOffsets(*FView);
      // Each item's tree node before the edit and the item's top, by its root fragment (a moved
      // item keeps its root fragment).
      QHash<int32_t, std::pair<TRectF, float>> nodeBefore;
      for (qsizetype i = 0; i < FView->Items().size(); ++i) {
        const int32_t root = FView->ItemRootFragmentIndexes().value(i, -1);
        const int32_t node = FView->FragmentToTreeNodeIndexes().value(root, -1);
        if (node >= 0 && node < FView->FragmentTreeNodes().size())
          nodeBefore.insert(root, {FView->FragmentTreeNodes().at(node).Bounds, FView->Items().at(i).Rect.Top});
      }
      const float firstBottom = FView->Items().at(0).Rect.Bottom;
      const TEditPath path = s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph);
      ASSERT_EQ(path, TEditPath::Structure) << c.Name << " " << s.AttemptTrace().toStdString();
      ASSERT_TRUE(FView->LastLoadTrace().contains(u"plan=patched")) << c.Name << ": " << FView->LastLoadTrace().toStdString();
      const THtmlLayoutFragments &frags = FView->LayoutFragments();
      const THtmlFragmentTreeNodes &nodes = FView->FragmentTreeNodes();
      int checked = 0;
      for (qsizetype i = 0; i < FView->Items().size(); ++i) {
        const int32_t root = FView->ItemRootFragmentIndexes().value(i, -1);
        const int32_t node = FView->FragmentToTreeNodeIndexes().value(root, -1);
        ASSERT_TRUE(node >= 0 && node < nodes.size()) << c.Name << ", item " << i;
        const auto was = nodeBefore.constFind(root);
        const float itemTop = FView->Items().at(i).Rect.Top;
        if (was == nodeBefore.cend() || was->second == itemTop || itemTop <= firstBottom)
          continue;
        const float dy = itemTop - was->second;
        const TRectF a = nodes[node].Bounds, b = was->first;
        EXPECT_TRUE(Near(a.Left, b.Left) && Near(a.Top, b.Top + dy) && Near(a.Right, b.Right) &&
                    Near(a.Bottom, b.Bottom + dy))
            << c.Name << ", item " << i << " moved by " << dy << ": node " << a.Top << ".."
            << a.Bottom << ", before " << b.Top << ".." << b.Bottom;
        ++checked;
      }
      EXPECT_GT(checked, 3) << c.Name << ": the edit must move items below it";
      int boxes = 0;
      const QHash<int32_t, float> after = boxOffsets(*FView);
      for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.contains(it.key()) && frags[frags[it.key()].ParentIndex].Bounds.Top > firstBottom) {
          EXPECT_TRUE(Near(it.value(), before.value(it.key())))
              << c.Name << ", box " << it.key() << ": " << it.value() << " / "
              << before.value(it.key());
          ++boxes;
        }
      EXPECT_GT(boxes, 3) << c.Name << ": layout boxes below the edit";
    }
  }
}

// Typing that makes a paragraph a line taller grows the kept kernel by an estimated line box of its
// own (the typed item's growth, which the kernel's own estimate of the line need not match). An
// Enter after it, in that paragraph or another, still takes the structural road and shows what a
// full load shows; with two typed paragraphs, the kernel built whole for the split is compared with
// a kernel built whole from the blocks before it, not with the estimates the typing carried.
TEST_F(TViewerEnterKernelSplice, EnterAfterTypingThatAddedALine)
{
  struct TCase {
    const char *Name;
    const char *Style;
    std::vector<int> Typed;  // paragraphs typed into until each is a line taller
    int EnterIn;             // the paragraph Enter splits
  };
  const TCase cases[] = {
      {"in the typed paragraph", "", {1}, 1},
      {"in a paragraph below the typed one", "", {1}, 2},
      {"in a paragraph above the typed one", "", {1}, 0},
      {"in a typed paragraph below another typed one", "", {1, 2}, 2},
      {"13 px, in a typed paragraph below another typed one", "font-size:13px", {1, 2}, 2},
      {"15 px serif, in a typed paragraph below another typed one", "font-size:15px;font-family:serif", {1, 2}, 2},
      {"line height 1.3, in a typed paragraph below another typed one", "line-height:1.3", {1, 2}, 2},
  };
  const char *texts[] = {"Erster Absatz oben", "Guten Tag Frau Berger, anbei die Unterlagen zur Lieferung.",
                         "Die Rechnung folgt mit getrennter Post.", "Mit freundlichen Gr\u00FC\u00DFen"};
  for (const TCase &c : cases) {
    QString html = QStringLiteral("<html><body>");
    for (const char *t : texts)
      html += QStringLiteral("<p style=\"%1\">%2</p>").arg(QString::fromUtf8(c.Style), QString::fromUtf8(t));
    html += QStringLiteral("</body></html>");
    TEditSession &s = Open(html);
    for (int p : c.Typed) {
      const QString needle = QString::fromUtf8(texts[p]).left(8);
      THtmlTextSourceRange caret = s.CaretIn(needle);
      const float before = FView->Items().at(p).Rect.Height();
      for (int k = 0; k < 200 && FView->Items().at(p).Rect.Height() < before + 1; ++k) {
        ASSERT_EQ(s.Replace(caret, QString(QChar(u'a' + k % 26))), TEditPath::Text) << c.Name << " key " << k;
        caret = s.Caret();
      }
      ASSERT_GT(FView->Items().at(p).Rect.Height(), before + 1) << c.Name;
    }
    const QString needle = QString::fromUtf8(texts[c.EnterIn]).left(8);
    const TEditPath path = s.Break(s.CaretIn(needle, 4), true);
    EXPECT_EQ(path, TEditPath::Structure) << c.Name << ": " << EditPathName(path) << " " << s.AttemptTrace().toStdString();
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << c.Name << ":\n" << d.join(u'\n').toStdString();
    // A split spliced into the kernel built whole leaves no estimate behind.
    if (FView->LastLoadTrace().contains(u"old_kernel=rebuilt"))
      EXPECT_EQ(KernelAgainstWholeBuild(*FView), std::string()) << c.Name;
  }
}
