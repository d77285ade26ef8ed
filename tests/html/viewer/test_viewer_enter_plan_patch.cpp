// Enter patches the paint plan instead of building it again: the new item joins the edited one's
// chunk, the later items take their new indexes and move down, and the chunks, layers, contexts and
// property nodes come out as a full load builds them. A split that changes how the plan groups its
// items (an edited paragraph with effects of its own) builds the plan whole. Every step is compared
// with a full load of the same editing HTML, and the next key and a second Enter go on from the
// patched plan.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

#include "html/scene/kivHtml.SceneViewer.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerEnterPlanPatch : public TViewerFixture {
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
  }
};

const QString KPlain = QStringLiteral(
    "<html><body><p>Guten Tag Frau Berger, anbei die Unterlagen zur Lieferung.</p><p>Die Rechnung folgt mit "
    "getrennter Post.</p><ul><li>Punkt eins der Liste</li><li>Punkt zwei</li></ul><p>Mit freundlichen "
    "Gr\u00FC\u00DFen</p></body></html>");

// Below the edit: a box that clips (a clip node on a fragment that moves), a translucent paragraph
// (a stacking context of its own) and a rotated one (a transform node around a moving origin).
const QString KEffectsBelow = QStringLiteral(
    "<html><body><p>Erste Zeile mit etwas Text davor</p><p>Zweite Zeile</p>"
    "<div style=\"overflow:hidden;height:30px\"><p>Ein Kasten, der seinen Inhalt beschneidet und weiter "
    "reicht als er hoch ist, mit noch mehr Text darin</p></div><p style=\"opacity:0.5\">Halb durchsichtig</p>"
    "<p style=\"transform:rotate(3deg)\">Gedreht</p><table border=\"1\"><tr><td>Zelle</td></tr></table>"
    "<p>Ende</p></body></html>");

// The edited paragraph is translucent: it owns a chunk and a stacking context.
const QString KEffectOnTheEdit = QStringLiteral(
    "<html><body><p>Davor</p><p style=\"opacity:0.5\">Ein halb durchsichtiger Absatz</p><p>Danach</p></body></html>");

TEST_F(TViewerEnterPlanPatch, EnterPatchesThePlanAndEqualsTheFullLoad)
{
  struct TCase {
    const char *Name;
    const QString &Html;
    const char *Needle;
    int Offset;
    bool Paragraph;
    bool Patched;
  };
  const TCase cases[] = {
      {"middle of the first paragraph", KPlain, "Guten Tag", 10, true, true},
      {"end of a paragraph", KPlain, "getrennter", -1, true, true},
      {"start of a paragraph", KPlain, "getrennter", 0, true, true},
      {"last paragraph", KPlain, "freundlichen", 4, true, true},
      {"paragraph after a list", KPlain, "freundlichen", 0, true, true},
      {"line break (no new item)", KPlain, "Guten Tag", 10, false, true},
      {"clip, context and transform below", KEffectsBelow, "Erste Zeile", 6, true, true},
      {"line break above them", KEffectsBelow, "Zweite", 3, false, true},
      {"translucent paragraph", KEffectOnTheEdit, "halb durchsichtiger", 8, true, false},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(c.Html);
    const TEditPath path = s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph);
    EXPECT_TRUE(path == TEditPath::Structure) << c.Name << ": " << EditPathName(path) << " "
                                              << s.AttemptTrace().toStdString();
    if (path != TEditPath::Structure)
      continue;
    const QString trace = FView->LastLoadTrace();
    EXPECT_EQ(trace.contains(u"plan=patched"), c.Patched) << c.Name << ": " << trace.toStdString();
    ExpectSameAsFullLoad(c.Name);
    // The patched plan carries on: a letter, then a second Enter behind it.
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Text) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then a letter");
    const TEditPath again = s.Break(s.Caret(), true);
    EXPECT_NE(again, TEditPath::Refused) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then a second Enter");
  }
}

// The plan of a patched Enter is the plan's own: its fragments, tree nodes and layout objects still
// index one another, the new item's fragments hang below its root, and the edited item's old
// tokens hang nowhere.
TEST_F(TViewerEnterPlanPatch, ThePatchedPlanIndexesStayConsistent)
{
  TEditSession &s = Open(KPlain);
  ASSERT_EQ(s.Break(s.CaretIn(QStringLiteral("Guten Tag"), 10), true), TEditPath::Structure);
  ASSERT_TRUE(FView->LastLoadTrace().contains(u"plan=patched")) << FView->LastLoadTrace().toStdString();
  const THtmlPaintItems &items = FView->Items();
  const THtmlLayoutFragments &fragments = FView->LayoutFragments();
  const THtmlIntegerList &roots = FView->ItemRootFragmentIndexes();
  ASSERT_EQ(roots.size(), items.size());
  ASSERT_EQ(FView->FragmentTreeNodes().size(), fragments.size());
  for (qsizetype i = 0; i < items.size(); ++i) {
    const int32_t root = roots.at(i);
    ASSERT_TRUE(root >= 0 && root < fragments.size()) << i;
    EXPECT_EQ(fragments.at(root).ItemIndex, i);
    int tokens = 0;
    for (qsizetype f = 0; f < fragments.size(); ++f)
      if (fragments.at(f).ItemIndex == i && fragments.at(f).Kind == THtmlLayoutFragmentKind::mlfTextToken) {
        EXPECT_EQ(fragments.at(f).ParentIndex, root) << i;
        ++tokens;
      }
    EXPECT_EQ(tokens, items.at(i).TextTokens.size()) << "item " << i;
    const int32_t object = FView->FragmentToLayoutObjectIndexes().at(root);
    ASSERT_TRUE(object >= 0 && object < FView->LayoutObjects().size()) << i;
    EXPECT_EQ(FView->LayoutObjects().at(object).ItemIndex, i);
    EXPECT_EQ(FView->LayoutObjects().at(object).RootFragmentIndex, root);
  }
  for (qsizetype n = 0; n < FView->FragmentTreeNodes().size(); ++n)
    for (int32_t child : FView->FragmentTreeNodes().at(n).ChildNodeIndexes)
      EXPECT_EQ(FView->FragmentTreeNodes().at(child).ParentIndex, n);
}

// An Enter as the first edit lets go of the scene of the text before it: the cache drops the entry
// unless a second viewer shows it, and that viewer keeps its picture while the first moves its
// items in place.
TEST_F(TViewerEnterPlanPatch, EnterAsTheFirstEditLeavesASecondViewersSceneAlone)
{
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  ASSERT_NE(cache, nullptr);
  for (const bool secondViewer : {false, true}) {
    cache->Clear();
    TEditSession &s = Open(KEffectsBelow);
    const QString key = FView->LastSceneKey();
    ASSERT_NE(cache->Find(key), nullptr);
    std::unique_ptr<THtmlViewerViewport> other;
    if (secondViewer) {
      other = MakeViewport();
      other->SetEditable(true);
      other->LoadHtml(s.Model().EditingHtml());
      ASSERT_EQ(other->LastSceneKey(), key);
    }
    const std::string otherBefore = other ? other->BuildSceneDumpText() : std::string();
    ASSERT_EQ(s.Break(s.CaretIn(QStringLiteral("Erste Zeile"), 6), true), TEditPath::Structure)
        << s.AttemptTrace().toStdString();
    EXPECT_EQ(cache->Find(key) != nullptr, secondViewer) << (secondViewer ? "shown twice" : "shown once");
    ExpectSameAsFullLoad(secondViewer ? "shown twice" : "shown once");
    if (other)
      EXPECT_EQ(other->BuildSceneDumpText(), otherBefore);
  }
}

} // namespace
