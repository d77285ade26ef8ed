// Partial relayout: the layout phase lays out again only the items whose fragments are
// layout-dirty. Each case loads a real document, hands the viewport the blocks of the edited
// document (as the editable updates do), marks the edited item and runs the lifecycle; the result
// is then compared with a second viewport that loaded the edited document in full. Refusals are
// provoked one by one, and after each the full rebuild must give the same scene as a fresh load.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "viewer_lifecycle_test_util.h"

namespace kivHtml {

// Gives the tests access to the viewport's private state. The accessors return live references, so
// a test can damage a single link of the scene. The editing helpers put the viewport into the
// state a keystroke would, and are used in order: take the edited document, begin the edit, mark
// the item, run the lifecycle, end the edit.
struct THtmlViewerPartialRelayoutTestAccess {
  // Copies the source text and the blocks and nothing else. Items, fragments, kernel and layout
  // objects still describe the old document afterwards, and that mismatch is what a partial
  // relayout has to resolve.
  static void TakeDocument(THtmlViewerViewport &V, const THtmlViewerViewport &AFrom)
  {
    V.FHtml = AFrom.FHtml;
    V.FBlocks = AFrom.FBlocks;
  }
  static THtmlLayoutBlocks &Blocks(THtmlViewerViewport &V) { return V.FBlocks; }
  static THtmlPaintItems &Items(THtmlViewerViewport &V) { return V.FItems; }
  static THtmlLayoutKernel &Kernel(THtmlViewerViewport &V) { return V.FLayoutKernel; }
  static THtmlLayoutObjects &Objects(THtmlViewerViewport &V) { return V.FLayoutObjects; }
  // The fragments as a reader sees them (signatures written), for the test to change.
  static THtmlLayoutFragments &Fragments(THtmlViewerViewport &V)
  {
    // Called for its effect, the returned list is ignored. Taking the member without this call
    // could hand out fragments whose signatures are not written yet, and a test's change to them
    // could then be overwritten.
    V.LayoutFragments();
    return V.FLayoutFragments;
  }
  static THtmlIntegerList &FragmentToObject(THtmlViewerViewport &V) { return V.FFragmentToLayoutObjectIndexes; }
  static THtmlIntegerList &ItemRoots(THtmlViewerViewport &V) { return V.FItemRootFragmentIndexes; }
  static THtmlSelectableTextTokens &SelectionTokens(THtmlViewerViewport &V) { return V.FSelectionTokens; }
  // What the editable updates do: the edited item's root fragment alone is marked.
  static void MarkItemRoot(THtmlViewerViewport &V, int AItem, THtmlDocumentDirtyFlags AFlags)
  {
    // The flag list has to match the current fragments before it is indexed by a fragment number,
    // so the sync comes first.
    V.SyncFragmentDirtyFlags();
    const int32_t root = V.FItemRootFragmentIndexes.value(AItem, -1);
    // An item without a root fragment, or a root beyond the flag list, leaves everything unmarked
    // and reports nothing. A test would then see the refusal for a missing layout-dirty fragment.
    if (root >= 0 && root < V.FDirtyFragmentFlags.size()) {
      // The new bits are added to those already set, so an earlier mark on the same fragment
      // survives.
      V.FDirtyFragmentFlags[root].Bits |= AFlags.Bits;
      V.NoteFragmentDirtyMark(root);
    }
  }
  static void SetSceneUsesPlaceholders(THtmlViewerViewport &V, bool AValue)
  {
    V.FSceneUsesDeferredContentPlaceholders = AValue;
  }
  // Announces a text edit to the layout phase. The range is given in the old text: typing at the
  // end of a 62 character node is the empty range 62 to 62 with the typed text as replacement.
  static void BeginTextEdit(THtmlViewerViewport &V, const THtmlTextSourceRange &ARange, const QString &AReplacement)
  {
    V.FEditableTextUpdateActive = true;
    V.FEditableTextRange = ARange;
    V.FEditableTextReplacement = AReplacement;
  }
  static void EndTextEdit(THtmlViewerViewport &V)
  {
    // Also resets the authoritative block flag, which BeginTextEdit does not set, so that no trace
    // of an edit is left for the next lifecycle run.
    V.FEditableTextUpdateActive = false;
    V.FEditableAuthoritativeBlockUpdateActive = false;
    V.FEditableTextRange = THtmlTextSourceRange();
    V.FEditableTextReplacement.clear();
  }
  static bool SpliceSelectionTokens(THtmlSelectableTextTokens &ATokens, const THtmlPaintItem &AOld,
                                    const THtmlPaintItem &ANew)
  {
    return THtmlViewerViewport::SpliceSelectionTokens(ATokens, AOld, ANew);
  }
};

} // namespace kivHtml

namespace {

using namespace kivHtml;
using namespace kivViewerLifecycleTest;
using TRelayoutAccess = THtmlViewerPartialRelayoutTestAccess;
using DF = THtmlDocumentDirtyFlag;

// Wraps a body in a page with a fixed font family and size, so both documents of a comparison wrap
// their text under the same rules.
QString PrDoc(const QString &ABody, const QString &AStyle = QString())
{
  // Both values go into one arg call, which replaces them in a single pass. With chained calls a
  // percent sign followed by a digit in the style would be taken for a place marker.
  return QStringLiteral("<html><head><style>body{font-family:sans-serif;font-size:14px}%1</style></head><body>%2"
                        "</body></html>")
      .arg(AStyle, ABody);
}

// 62 characters long. Several tests append to it until it reaches a wanted length, and its size
// serves as the edit offset for typing at the end.
const QString KPrFirst = QStringLiteral("Guten Tag, die Rechnung vom Oktober liegt dieser Nachricht bei");
// Follows the edited paragraph in most documents here. Paragraphs, a heading and a rule give later
// items of different kinds whose positions show whether the rest of the page was moved correctly.
const QString KPrLater = QStringLiteral("<p>Zweiter Absatz mit etwas Text.</p><h3>Eine Zwischenzeile</h3>"
                                      "<p>Dritter Absatz.</p><hr><p>Letzter Absatz.</p>");

// The first item holding a token of the text node whose text starts with AStart, and that node.
bool PrFindTextItem(const THtmlViewerViewport &V, const QString &AStart, int &AItem, uint64_t &ANode)
{
  // The test runs from the token to the text: a token matches if AStart begins with it, so the
  // single word "Guten" is enough. Blank tokens are excluded because every string starts with an
  // empty one, and offset 0 ties the token to the beginning of its node.
  for (int i = 0; i < V.Items().size(); ++i)
    for (const THtmlTextLayoutToken &t : V.Items()[i].TextTokens)
      if (AStart.startsWith(t.Text.trimmed()) && !t.Text.trimmed().isEmpty() && t.SourceNodeId != 0 &&
          t.SourceTextOffset == 0) {
        AItem = i;
        ANode = t.SourceNodeId;
        return true;
      }
  return false;
}

// Items of the two scenes field by field where the picture depends on them, within 0.01.
void PrExpectSameItems(const THtmlPaintItems &A, const THtmlPaintItems &B)
{
  // The sizes must agree before the loop indexes both lists. A failing ASSERT leaves this helper
  // alone; the calling test goes on with its next statement.
  ASSERT_EQ(A.size(), B.size());
  // Compares the four edges one by one rather than position and size, so a box that is shifted and
  // one that is stretched both fail.
  const auto near = [](const TRectF &X, const TRectF &Y) {
    return std::abs(X.Left - Y.Left) <= 0.01f && std::abs(X.Top - Y.Top) <= 0.01f &&
           std::abs(X.Right - Y.Right) <= 0.01f && std::abs(X.Bottom - Y.Bottom) <= 0.01f;
  };
  for (int i = 0; i < A.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "item " << i);
    const THtmlPaintItem &a = A[i], &b = B[i];
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_TRUE(near(a.Rect, b.Rect)) << a.Rect.Left << "," << a.Rect.Top << " " << a.Rect.Width() << "x"
                                      << a.Rect.Height() << " / " << b.Rect.Left << "," << b.Rect.Top << " "
                                      << b.Rect.Width() << "x" << b.Rect.Height();
    EXPECT_EQ(a.SourceBlockIndex, b.SourceBlockIndex);
    EXPECT_EQ(a.SourceBlockCount, b.SourceBlockCount);
    EXPECT_EQ(a.PaintOrder, b.PaintOrder);
    EXPECT_EQ(a.PositionKind, b.PositionKind);
    EXPECT_EQ(a.HasTextBreakToken, b.HasTextBreakToken);
    // Stops at a differing token count, since the loop below reads both lists with the same index.
    // The cell and row lists further down are guarded in the same way.
    ASSERT_EQ(a.TextTokens.size(), b.TextTokens.size());
    for (int t = 0; t < a.TextTokens.size(); ++t) {
      const THtmlTextLayoutToken &x = a.TextTokens[t], &y = b.TextTokens[t];
      EXPECT_EQ(x.Text, y.Text) << "token " << t;
      EXPECT_TRUE(near(x.Rect, y.Rect)) << "token " << t << " " << x.Rect.Left << "," << x.Rect.Top << " / "
                                        << y.Rect.Left << "," << y.Rect.Top;
      EXPECT_EQ(x.SourceNodeId, y.SourceNodeId) << "token " << t;
      EXPECT_EQ(x.SourceTextOffset, y.SourceTextOffset) << "token " << t;
      EXPECT_EQ(x.SourceTextLength, y.SourceTextLength) << "token " << t;
    }
    ASSERT_EQ(a.CellRects.size(), b.CellRects.size());
    for (int c = 0; c < a.CellRects.size(); ++c)
      EXPECT_TRUE(near(a.CellRects[c], b.CellRects[c])) << "cell " << c;
    ASSERT_EQ(a.TableRowRects.size(), b.TableRowRects.size());
    for (int r = 0; r < a.TableRowRects.size(); ++r)
      EXPECT_TRUE(near(a.TableRowRects[r], b.TableRowRects[r])) << "row " << r;
  }
}

// What painting reads of the plan: chunks and layers with their bounds and items.
void PrExpectSamePaintedPlan(const THtmlViewerViewport &A, const THtmlViewerViewport &B)
{
  ASSERT_EQ(A.PaintChunks().size(), B.PaintChunks().size());
  for (int k = 0; k < A.PaintChunks().size(); ++k) {
    EXPECT_EQ(A.PaintChunks()[k].ItemIndexes, B.PaintChunks()[k].ItemIndexes) << "chunk " << k;
    // Containment is asked in both directions with the same tolerance. One direction alone would
    // also accept bounds that are larger than the other plan's.
    EXPECT_TRUE(RectContainsRect(A.PaintChunks()[k].Bounds, B.PaintChunks()[k].Bounds, 0.01f) &&
                RectContainsRect(B.PaintChunks()[k].Bounds, A.PaintChunks()[k].Bounds, 0.01f))
        << "chunk " << k;
  }
  ASSERT_EQ(A.PaintLayers().size(), B.PaintLayers().size());
  for (int l = 0; l < A.PaintLayers().size(); ++l) {
    EXPECT_EQ(A.PaintLayers()[l].ItemIndexes, B.PaintLayers()[l].ItemIndexes) << "layer " << l;
    EXPECT_TRUE(RectContainsRect(A.PaintLayers()[l].Bounds, B.PaintLayers()[l].Bounds, 0.01f) &&
                RectContainsRect(B.PaintLayers()[l].Bounds, A.PaintLayers()[l].Bounds, 0.01f))
        << "layer " << l;
  }
}

// Shared steps of the typing tests. Loaded builds a viewport from a complete document and serves
// both for the viewport under test and for the reference it is compared with.
class TPartialRelayout : public TViewerFixture {
protected:
  std::unique_ptr<THtmlViewerViewport> Loaded(const QString &AHtml, bool AEditable = true)
  {
    auto v = MakeViewport();
    // The mode is set before the document is loaded, so the first layout already runs in it.
    v->SetEditable(AEditable);
    v->LoadHtml(AHtml);
    return v;
  }

  // Types AReplacement at the end of the text node starting with AStart: the viewport takes the
  // edited document's blocks, the edited item is marked and the lifecycle runs. AFresh is the full
  // load of the edited document.
  bool TypeAtEnd(THtmlViewerViewport &V, const QString &AHtmlAfter, const QString &AStart, int AOldLength,
                 const QString &AReplacement, std::unique_ptr<THtmlViewerViewport> &AFresh)
  {
    // The reference takes over the editable state of V, otherwise the two scenes could differ for
    // a reason that has nothing to do with the edit.
    AFresh = Loaded(AHtmlAfter, V.Editable());
    int item = -1;
    uint64_t node = 0;
    // The item and its node are looked up while the old scene is still whole. The node id goes
    // into the edit range and the item index selects the fragment to mark.
    if (!PrFindTextItem(V, AStart, item, node)) {
      ADD_FAILURE() << "no item for " << AStart.toStdString();
      return false;
    }
    TRelayoutAccess::TakeDocument(V, *AFresh);
    // An empty range at AOldLength describes an insertion at the end. The offset counts characters
    // of the old text although the blocks are already those of the edited document.
    TRelayoutAccess::BeginTextEdit(V, {node, AOldLength, node, AOldLength}, AReplacement);
    TRelayoutAccess::MarkItemRoot(V, item, {DF::hddfLayout, DF::hddfPrePaint, DF::hddfPaint});
    // Two marks are needed: this one makes the document's layout phase run, the one on the item's
    // root fragment tells it which item to lay out. With the document mark alone the partial path
    // refuses.
    V.MarkDocumentDirty({DF::hddfLayout});
    V.RunDocumentLifecycle(false);
    TRelayoutAccess::EndTextEdit(V);
    // True if the update was taken partially. On false the caller finds the cause in
    // LastPartialLayoutRejectReason.
    return V.LastLayoutUsedPartialUpdate();
  }

  // Detects the line box that the partial path adds to the kernel when a paragraph grows by a
  // little. It is recognised by the ending of its node path.
  static bool KernelHasPartialLine(const THtmlViewerViewport &V)
  {
    for (const THtmlNgFragment &f : V.LayoutKernel().Fragments)
      if (f.SourceNodePath.endsWith(QStringLiteral("/partial-line")))
        return true;
    return false;
  }
};

// ---------------------------------------------------------------------------------------------
// Typing

TEST_F(TPartialRelayout, TypingAtTheEndRelaysOutTheItemAndMatchesAFullLoad)
{
  const QString before = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("</p>") + KPrLater);
  auto v = Loaded(before);
  std::unique_ptr<THtmlViewerViewport> fresh;
  const QString after = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("s</p>") + KPrLater);
  EXPECT_TRUE(TypeAtEnd(*v, after, KPrFirst, int(KPrFirst.size()), QStringLiteral("s"), fresh))
      << v->LastPartialLayoutRejectReason().toStdString();
  EXPECT_TRUE(v->LastPartialLayoutRejectReason().isEmpty());
  // One item was marked, that item changed, and nothing had to move because one more letter does
  // not add a line. The trailing space makes sure the last count is exactly 0.
  EXPECT_TRUE(v->LastLoadTrace().startsWith(QStringLiteral("editable-partial candidates=1 changed=1 shifted=0 ")))
      << v->LastLoadTrace().toStdString();
  PrExpectSameItems(v->Items(), fresh->Items());
  PrExpectSamePaintedPlan(*v, *fresh);
  EXPECT_NEAR(v->DocumentHeight(), fresh->DocumentHeight(), 0.01f);
}

TEST_F(TPartialRelayout, OnlyTheLastLineIsLaidOutAgainWhenTypingAtTheVeryEnd)
{
  // A mark on the paragraph's first token shows whether the lines above were laid out again.
  QString text = KPrFirst;
  // Adds 14 characters at a time to the 62 of the base text, ending at 202, which is long enough
  // to wrap. The check on the first and last token below depends on it.
  while (text.size() < 200)
    text += QStringLiteral(" und noch mehr");
  // Offset and Replacement are what the viewport is told about the edit. OnlyLastLine says whether
  // the lines above may be kept.
  struct TCase {
    const char *Name;
    int Offset; // where the edit happened in the old text
    QString Replacement;
    bool OnlyLastLine;
  };
  // Keeping the upper lines needs an insertion at the very end without a line feed. At offset 4
  // the first word itself changes, from "Guten" to "Gutesn", so its old token must not survive.
  const TCase cases[] = {
      {"at the end", int(text.size()), QStringLiteral("s"), true},
      {"inside the text", 4, QStringLiteral("s"), false},
      {"with a line feed", int(text.size()), QStringLiteral("s\n"), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = Loaded(PrDoc(QStringLiteral("<p>") + text + QStringLiteral("</p>") + KPrLater));
    int item = -1;
    uint64_t node = 0;
    ASSERT_TRUE(PrFindTextItem(*v, text, item, node));
    // Proves that the paragraph has at least two lines. With one line the first token would belong
    // to the last line and the mark would show nothing.
    ASSERT_GT(v->Items()[item].TextTokens.last().Rect.Top, v->Items()[item].TextTokens.first().Rect.Top);
    // The mark is put into the laid out token and not into the document, so laying out the first
    // line again replaces it with the real word.
    TRelayoutAccess::Items(*v)[item].TextTokens[0].Text = QStringLiteral("MARKE");
    // The document receives a plain "s" in all three cases. The line feed case differs from the
    // first one in the announced replacement alone, which shows that the decision is made from
    // that text.
    const QString edited = text.left(c.Offset) + QStringLiteral("s") + text.mid(c.Offset);
    auto fresh = Loaded(PrDoc(QStringLiteral("<p>") + edited + QStringLiteral("</p>") + KPrLater));
    TRelayoutAccess::TakeDocument(*v, *fresh);
    TRelayoutAccess::BeginTextEdit(*v, {node, c.Offset, node, c.Offset}, c.Replacement);
    TRelayoutAccess::MarkItemRoot(*v, item, {DF::hddfLayout, DF::hddfPrePaint, DF::hddfPaint});
    v->MarkDocumentDirty({DF::hddfLayout});
    v->RunDocumentLifecycle(false);
    TRelayoutAccess::EndTextEdit(*v);
    ASSERT_TRUE(v->LastLayoutUsedPartialUpdate()) << v->LastPartialLayoutRejectReason().toStdString();
    // The mark is still there exactly when the first line was kept. The partial update itself is
    // required in all three cases, so this separates reusing lines from laying out the whole item.
    EXPECT_EQ(v->Items()[item].TextTokens[0].Text == QStringLiteral("MARKE"), c.OnlyLastLine);
    // Apart from the mark, the scene is the full load's.
    TRelayoutAccess::Items(*v)[item].TextTokens[0].Text = fresh->Items()[item].TextTokens[0].Text;
    PrExpectSameItems(v->Items(), fresh->Items());
  }
}

TEST_F(TPartialRelayout, AParagraphGrowingByALineGetsAPartialLineBoxAndMovesTheRest)
{
  QString text = KPrFirst;
  while (text.size() < 150)
    text += QStringLiteral(" und noch mehr");
  const QString before = PrDoc(QStringLiteral("<p>") + text + QStringLiteral("</p>") + KPrLater);
  auto v = Loaded(before);
  const THtmlPaintItems oldItems = v->Items();
  // Typed words until the paragraph wraps once more; each step is one keystroke's update.
  QString current = text;
  // Holds the reference of the latest step. After the loop it is the full load of the final text,
  // which the plan and height checks at the end rely on.
  std::unique_ptr<THtmlViewerViewport> fresh;
  int item = -1;
  uint64_t node = 0;
  ASSERT_TRUE(PrFindTextItem(*v, text, item, node));
  const float startHeight = v->Items()[item].Rect.Height();
  THtmlLayoutKernel kernelBefore;
  // Stops at the first keystroke that makes the paragraph taller by more than 0.5, or after 40
  // steps, that is 200 typed characters. The item index stays valid because the number of items
  // does not change.
  for (int step = 0; step < 40 && v->Items()[item].Rect.Height() <= startHeight + 0.5f; ++step) {
    // Copied before every keystroke, so after the loop it holds the kernel from just before the
    // step that added the line. The comparisons below need that state and not the one from the
    // start.
    kernelBefore = v->LayoutKernel();
    const QString typed = QStringLiteral(" wort");
    const int oldLength = int(current.size());
    current += typed;
    const QString after = PrDoc(QStringLiteral("<p>") + current + QStringLiteral("</p>") + KPrLater);
    // Each update builds on the scene the previous partial update left behind. An error too small
    // to see after one step would add up and show in the item comparison.
    ASSERT_TRUE(TypeAtEnd(*v, after, text, oldLength, typed, fresh))
        << step << ": " << v->LastPartialLayoutRejectReason().toStdString();
    PrExpectSameItems(v->Items(), fresh->Items());
  }
  const float delta = v->Items()[item].Rect.Height() - startHeight;
  // The growth has to lie between 0.5 and 64. Below that no line was added, and above it the
  // kernel would be rebuilt instead of getting a partial line box.
  ASSERT_GT(delta, 0.5f);
  ASSERT_LE(delta, 64.0f);
  EXPECT_TRUE(KernelHasPartialLine(*v));
  // The kernel grew by one line box: the block and the root by the delta, later blocks moved.
  const THtmlLayoutKernel &k = v->LayoutKernel();
  // The new line box is appended at the end, so the indexes of the existing fragments stay the
  // same. That is why the checks below may read both kernels with one index.
  ASSERT_EQ(k.Fragments.size(), kernelBefore.Fragments.size() + 1);
  const int blockIndex = v->Items()[item].SourceBlockIndex;
  const int bf = k.BlockToFragmentIndexes.value(blockIndex, -1);
  ASSERT_GE(bf, 0);
  EXPECT_NEAR(k.Fragments[bf].Bounds.Bottom - kernelBefore.Fragments[bf].Bounds.Bottom, delta, 0.01f);
  EXPECT_NEAR(k.Fragments[k.RootFragmentIndex].Bounds.Bottom -
                  kernelBefore.Fragments[k.RootFragmentIndex].Bounds.Bottom,
              delta, 0.01f);
  EXPECT_NEAR(k.EstimatedContentHeight - kernelBefore.EstimatedContentHeight, delta, 0.01f);
  // The added box hangs under the paragraph's fragment and is as high as the growth, so it
  // accounts for all of the extra height.
  const THtmlNgFragment &line = k.Fragments.last();
  EXPECT_EQ(line.Kind, THtmlNgFragmentKind::mnfLineBox);
  EXPECT_EQ(line.ParentIndex, bf);
  EXPECT_NEAR(line.Bounds.Height(), delta, 0.01f);
  // Looks at later blocks whose fragment lies directly under the root. Blocks without a fragment
  // have -1 and are skipped, as are those nested inside another block.
  for (int b = blockIndex + 1; b < k.BlockToFragmentIndexes.size(); ++b) {
    const int f = k.BlockToFragmentIndexes[b];
    if (f >= 0 && k.Fragments[f].ParentIndex == k.RootFragmentIndex) {
      EXPECT_NEAR(k.Fragments[f].Bounds.Top - kernelBefore.Fragments[f].Bounds.Top, delta, 0.01f) << "block " << b;
    }
  }
  // Every later item moved down by the same delta.
  for (int i = item + 1; i < oldItems.size(); ++i)
    EXPECT_NEAR(v->Items()[i].Rect.Top - oldItems[i].Rect.Top, delta, 0.01f) << i;
  PrExpectSamePaintedPlan(*v, *fresh);
  EXPECT_NEAR(v->DocumentHeight(), fresh->DocumentHeight(), 0.01f);
}

TEST_F(TPartialRelayout, GrowingByMoreThan64RebuildsTheKernelAndStillMovesTheRest)
{
  const QString before = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("</p>") + KPrLater);
  auto v = Loaded(before);
  const THtmlPaintItems oldItems = v->Items();
  QString typed;
  // Ends at exactly 600 characters, 120 times five. Inserted in one update they make the paragraph
  // grow by several lines at once.
  while (typed.size() < 600)
    typed += QStringLiteral(" lang");
  std::unique_ptr<THtmlViewerViewport> fresh;
  const QString after = PrDoc(QStringLiteral("<p>") + KPrFirst + typed + QStringLiteral("</p>") + KPrLater);
  ASSERT_TRUE(TypeAtEnd(*v, after, KPrFirst, int(KPrFirst.size()), typed, fresh))
      << v->LastPartialLayoutRejectReason().toStdString();
  // The growth is beyond 64, so no partial line box may appear. TypeAtEnd still returned true:
  // rebuilding the kernel does not turn the relayout of the scene into a full one.
  EXPECT_FALSE(KernelHasPartialLine(*v));
  EXPECT_GT(v->Items()[0].Rect.Height() - oldItems[0].Rect.Height(), 64.0f);
  PrExpectSameItems(v->Items(), fresh->Items());
  EXPECT_NEAR(v->DocumentHeight(), fresh->DocumentHeight(), 0.01f);
}

TEST_F(TPartialRelayout, ARelativelyPositionedBlockKeepsItsOffset)
{
  // The offset of 20 and 7 shifts the picture of the paragraph but not its place in the flow. If
  // the relayout dropped it or applied it twice, the item would differ from the full load by that
  // amount.
  const QString style = QStringLiteral(".r{position:relative;left:20px;top:7px}");
  const QString before = PrDoc(QStringLiteral("<p class=\"r\">") + KPrFirst + QStringLiteral("</p>") + KPrLater, style);
  auto v = Loaded(before);
  std::unique_ptr<THtmlViewerViewport> fresh;
  const QString after = PrDoc(QStringLiteral("<p class=\"r\">") + KPrFirst + QStringLiteral("!</p>") + KPrLater, style);
  ASSERT_TRUE(TypeAtEnd(*v, after, KPrFirst, int(KPrFirst.size()), QStringLiteral("!"), fresh))
      << v->LastPartialLayoutRejectReason().toStdString();
  PrExpectSameItems(v->Items(), fresh->Items());
}

// ---------------------------------------------------------------------------------------------
// Refusals: each reason once, and the full rebuild afterwards equals a fresh load

TEST_F(TPartialRelayout, RefusalsNameTheirReasonAndTheFullRebuildMatchesAFreshLoad)
{
  // Prepare brings the viewport into a state the document alone cannot produce. It is empty where
  // the document itself causes the refusal.
  struct TCase {
    const char *Name;
    QString Before, After, Start;
    QString Reason; // a prefix
    std::function<void(THtmlViewerViewport &)> Prepare;
  };
  const QString plain = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("</p>") + KPrLater);
  const QString plainAfter = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("x</p>") + KPrLater);
  // Here the float is a neighbour and the edited paragraph is an ordinary block. The next pair of
  // documents makes the edited paragraph itself the float, which is refused for a different
  // reason.
  const QString floatDoc =
      PrDoc(QStringLiteral("<div style=\"float:right;width:120px\">Rand</div><p>") + KPrFirst + QStringLiteral("</p>") +
          KPrLater);
  const QString floatDocAfter =
      PrDoc(QStringLiteral("<div style=\"float:right;width:120px\">Rand</div><p>") + KPrFirst + QStringLiteral("x</p>") +
          KPrLater);
  const QString floated = PrDoc(QStringLiteral("<p style=\"float:left;width:300px\">") + KPrFirst +
                              QStringLiteral("</p>") + KPrLater);
  const QString floatedAfter = PrDoc(QStringLiteral("<p style=\"float:left;width:300px\">") + KPrFirst +
                                   QStringLiteral("x</p>") + KPrLater);
  // The last case ends the edit before the lifecycle runs. The text still changes, but no edit
  // explains it, so the changed shape of the item's fragments is refused.
  const TCase cases[] = {
      {"deferred scene", plain, plainAfter, KPrFirst, QStringLiteral("deferred-scene"),
       [](THtmlViewerViewport &V) { TRelayoutAccess::SetSceneUsesPlaceholders(V, true); }},
      {"another block floats", floatDoc, floatDocAfter, KPrFirst, QStringLiteral("float-layout"), nullptr},
      {"the block floats", floated, floatedAfter, KPrFirst, QStringLiteral("eligibility-float-clear"), nullptr},
      {"a new run changes the shape outside an edit", plain, plainAfter, KPrFirst, QStringLiteral("scene-child-shape"),
       [](THtmlViewerViewport &V) { TRelayoutAccess::EndTextEdit(V); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = Loaded(c.Before);
    auto fresh = Loaded(c.After);
    int item = -1;
    uint64_t node = 0;
    ASSERT_TRUE(PrFindTextItem(*v, c.Start, item, node));
    TRelayoutAccess::TakeDocument(*v, *fresh);
    TRelayoutAccess::BeginTextEdit(*v, {node, int(KPrFirst.size()), node, int(KPrFirst.size())}, QStringLiteral("x"));
    // Has to run after BeginTextEdit, because the last case takes back what that call set.
    if (c.Prepare)
      c.Prepare(*v);
    TRelayoutAccess::MarkItemRoot(*v, item, {DF::hddfLayout, DF::hddfPaint});
    v->MarkDocumentDirty({DF::hddfLayout});
    v->RunDocumentLifecycle(false);
    TRelayoutAccess::EndTextEdit(*v);
    // Three things are checked: the partial path declined, it gave the expected reason, and the
    // scene built instead is the same as that of a fresh load.
    EXPECT_FALSE(v->LastLayoutUsedPartialUpdate());
    EXPECT_TRUE(v->LastPartialLayoutRejectReason().startsWith(c.Reason))
        << v->LastPartialLayoutRejectReason().toStdString();
    PrExpectSameItems(v->Items(), fresh->Items());
    PrExpectSamePaintedPlan(*v, *fresh);
  }
}

TEST_F(TPartialRelayout, APlanThatNoLongerDescribesTheSceneIsRefusedWithItsReason)
{
  // Each case damages one link between the scene and the plan, marks the first paragraph (or the
  // table) for relayout and runs the lifecycle; the full rebuild must then equal a fresh load.
  const QString html = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("</p><table border=\"1\"><tr><td>Artikel"
                                                                          "</td><td>Menge</td></tr><tr><td>Schrauben"
                                                                          "</td><td>12</td></tr></table>") +
                           KPrLater);
  using TDamage = std::function<void(THtmlViewerViewport &, int AText, int ATable)>;
  // Finds the first fragment that lies under the item's root and belongs to the same item. The
  // cases index with the result directly, so the marked item must have such a child.
  const auto firstChild = [](THtmlViewerViewport &V, int AItem) {
    const int root = V.ItemRootFragmentIndexes()[AItem];
    for (int f = 0; f < V.LayoutFragments().size(); ++f)
      if (V.LayoutFragments()[f].ParentIndex == root && V.LayoutFragments()[f].ItemIndex == AItem)
        return f;
    return -1;
  };
  // Table selects which of the two items is marked. Damage must hit the same item, since the links
  // of unmarked items are not what is tested here.
  struct TCase {
    const char *Reason;
    bool Table;
    TDamage Damage;
  };
  // The document is the same before and after, so the damaged link is the sole obstacle. The
  // eligibility cases break the way from a fragment to its object, item, block and kernel
  // fragment; the scene-fragment cases break the match between the old fragments and those built
  // again.
  const TCase cases[] = {
      {"eligibility-layout-object", false,
       [](THtmlViewerViewport &V, int AText, int) { TRelayoutAccess::FragmentToObject(V)[V.ItemRootFragmentIndexes()[AText]] = -1; }},
      {"eligibility-item", false,
       [](THtmlViewerViewport &V, int AText, int) {
         TRelayoutAccess::Objects(V)[V.FragmentToLayoutObjectIndexes()[V.ItemRootFragmentIndexes()[AText]]].ItemIndex = 9999;
       }},
      {"eligibility-source-block", false,
       [](THtmlViewerViewport &V, int AText, int) { TRelayoutAccess::Items(V)[AText].SourceBlockIndex = 9999; }},
      {"eligibility-block-count", false,
       [](THtmlViewerViewport &V, int AText, int) { TRelayoutAccess::Items(V)[AText].SourceBlockCount = 2; }},
      {"eligibility-block-kind", false,
       [](THtmlViewerViewport &V, int AText, int ATable) {
         TRelayoutAccess::Items(V)[AText].SourceBlockIndex = V.Items()[ATable].SourceBlockIndex;
       }},
      {"eligibility-table-shape", true,
       [](THtmlViewerViewport &V, int, int ATable) { TRelayoutAccess::Items(V)[ATable].SourceBlockCount = 0; }},
      {"eligibility-kernel", false,
       [](THtmlViewerViewport &V, int AText, int) {
         TRelayoutAccess::Kernel(V).BlockToFragmentIndexes[V.Items()[AText].SourceBlockIndex] = -1;
       }},
      {"scene-fragment-root-signature", false,
       [](THtmlViewerViewport &V, int AText, int) {
         TRelayoutAccess::Fragments(V)[V.ItemRootFragmentIndexes()[AText]].ResumeSignature = QStringLiteral("alt");
       }},
      {"scene-fragment-child-count", false,
       [firstChild](THtmlViewerViewport &V, int AText, int) { TRelayoutAccess::Fragments(V)[firstChild(V, AText)].ItemIndex = -1; }},
      {"scene-fragment-text-signature", false,
       [firstChild](THtmlViewerViewport &V, int AText, int) {
         TRelayoutAccess::Fragments(V)[firstChild(V, AText)].SourceTextOffset += 1;
       }},
      {"scene-fragment-cell-signature", true,
       [](THtmlViewerViewport &V, int, int ATable) {
         const int root = V.ItemRootFragmentIndexes()[ATable];
         for (int f = 0; f < V.LayoutFragments().size(); ++f)
           if (V.LayoutFragments()[f].ParentIndex == root && V.LayoutFragments()[f].Kind == THtmlLayoutFragmentKind::mlfTableCell) {
             TRelayoutAccess::Fragments(V)[f].ResumeSignature = QStringLiteral("alt");
             return;
           }
       }},
      {"scene-fragment-item-map", false,
       [](THtmlViewerViewport &V, int AText, int) { TRelayoutAccess::ItemRoots(V).resize(AText); }},
  };
  // One reference serves all cases because it is only read.
  auto fresh = Loaded(html, false);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Reason);
    auto v = Loaded(html, false);
    int text = -1, table = -1;
    uint64_t node = 0;
    ASSERT_TRUE(PrFindTextItem(*v, KPrFirst, text, node));
    for (int i = 0; i < v->Items().size(); ++i)
      if (v->Items()[i].Kind == THtmlPaintItemKind::mpiTableGroup)
        table = i;
    ASSERT_GE(table, 0);
    // The mark is set before the damage, as it finds the fragment through the item to root list.
    // The last case shortens that list so that the text item no longer has an entry.
    TRelayoutAccess::MarkItemRoot(*v, c.Table ? table : text, {DF::hddfLayout, DF::hddfPaint});
    c.Damage(*v, text, table);
    v->MarkDocumentDirty({DF::hddfLayout});
    v->RunDocumentLifecycle(false);
    EXPECT_FALSE(v->LastLayoutUsedPartialUpdate());
    // Compares the whole reason, where the test above accepts a prefix. A refusal for some other
    // cause would also lead to a correct scene, so this line proves that the intended check was
    // reached.
    EXPECT_EQ(v->LastPartialLayoutRejectReason(), QString::fromLatin1(c.Reason));
    PrExpectSameItems(v->Items(), fresh->Items());
    PrExpectSamePaintedPlan(*v, *fresh);
  }
}

TEST_F(TPartialRelayout, WithoutALayoutDirtyFragmentTheStateReasonEndsInFalse)
{
  auto v = Loaded(PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("</p>")));
  const int items = int(v->Items().size());
  // The document is marked for layout but no fragment is, so there is no item to start from.
  v->MarkDocumentDirty({DF::hddfLayout});
  v->RunDocumentLifecycle(false);
  EXPECT_FALSE(v->LastLayoutUsedPartialUpdate());
  const QString reason = v->LastPartialLayoutRejectReason();
  // The start of the reason carries the item count of the scene, and its end names the two missing
  // conditions. The numbers between them are left unchecked.
  EXPECT_TRUE(reason.startsWith(QStringLiteral("eligibility-state items=%1 blocks=").arg(items)))
      << reason.toStdString();
  EXPECT_TRUE(reason.endsWith(QStringLiteral(" style=False layout-dirty=False"))) << reason.toStdString();
  EXPECT_EQ(int(v->Items().size()), items);
}

TEST_F(TPartialRelayout, EmptyBoxesAreEligibleOnlyWithAFixedHeight)
{
  struct TCase {
    const char *Name;
    QString Box;
    bool Eligible;
  };
  // A height given in the style settles the size of a box without text. With padding alone the
  // height follows from the contents, and such a box is refused.
  const TCase cases[] = {
      {"fixed height", QStringLiteral("<div style=\"height:40px;background:#eee\"></div>"), true},
      {"only padding", QStringLiteral("<div style=\"padding:10px;background:#eee\"></div>"), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = Loaded(PrDoc(QStringLiteral("<p>Oben</p>") + c.Box + QStringLiteral("<p>Unten</p>")));
    int empty = -1;
    // Looks for an item without tokens that still has a height. The paragraphs above and below
    // have tokens, and the kind check leaves out rules and images.
    for (int i = 0; i < v->Items().size(); ++i)
      if (v->Items()[i].TextTokens.isEmpty() && v->Items()[i].Rect.Height() > 0 &&
          (v->Items()[i].Kind == THtmlPaintItemKind::mpiText || v->Items()[i].Kind == THtmlPaintItemKind::mpiContainer))
        empty = i;
    ASSERT_GE(empty, 0);
    TRelayoutAccess::MarkItemRoot(*v, empty, {DF::hddfLayout});
    THtmlIntegerList candidates;
    // Asks the selection step directly, without a lifecycle run, so the result is not mixed with
    // later checks on the scene.
    EXPECT_EQ(v->CollectPartialLayoutCandidates(candidates), c.Eligible)
        << v->LastPartialLayoutRejectReason().toStdString();
    if (c.Eligible)
      EXPECT_EQ(candidates, THtmlIntegerList{empty});
    else
      EXPECT_EQ(v->LastPartialLayoutRejectReason(), QStringLiteral("eligibility-empty-text"));
  }
}

TEST_F(TPartialRelayout, UnchangedItemsOfEveryKindAreRebuiltInPlace)
{
  // An image whose size did not change, a table, a rule and a boxed container: laid out again from
  // their own blocks they give the same items, and the update is taken partially.
  struct TCase {
    const char *Name;
    THtmlPaintItemKind Kind;
    QString Body;
  };
  // The image has its width and height in the markup, so its box does not depend on the bitmap.
  const TCase cases[] = {
      {"image", THtmlPaintItemKind::mpiImage,
       QStringLiteral("<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" width=\"80\" height=\"40\">")},
      {"table", THtmlPaintItemKind::mpiTableGroup,
       QStringLiteral("<table border=\"1\"><tr><td>Artikel</td><td>Menge</td></tr><tr><td>Schrauben</td>"
                      "<td>12</td></tr></table>")},
      {"rule", THtmlPaintItemKind::mpiRule, QStringLiteral("<hr>")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = Loaded(PrDoc(QStringLiteral("<p>Oben</p>") + c.Body + QStringLiteral("<p>Unten</p>")), false);
    int target = -1;
    for (int i = 0; i < v->Items().size(); ++i)
      if (v->Items()[i].Kind == c.Kind)
        target = i;
    ASSERT_GE(target, 0);
    // The scene's own earlier items are the reference here. The document does not change, so the
    // relayout must reproduce them.
    const THtmlPaintItems before = v->Items();
    TRelayoutAccess::MarkItemRoot(*v, target, {DF::hddfLayout, DF::hddfPaint});
    v->MarkDocumentDirty({DF::hddfLayout});
    v->RunDocumentLifecycle(false);
    EXPECT_TRUE(v->LastLayoutUsedPartialUpdate()) << v->LastPartialLayoutRejectReason().toStdString();
    PrExpectSameItems(v->Items(), before);
  }
}

TEST_F(TPartialRelayout, AnArrivingImageThatChangesItsBoxIsRefusedWithItsGeometry)
{
  // The document names an image the viewer does not have yet; then its bitmap arrives with a size
  // of its own, and the item showing it is marked for relayout.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("bild.png"));
  // At 160 by 120 the bitmap differs from the box the item has while the image is missing. An
  // equal size would leave nothing to refuse.
  QImage picture(160, 120, QImage::Format_ARGB32);
  picture.fill(0xFF336699u);
  ASSERT_TRUE(picture.save(file));
  const QString url = QStringLiteral("kiv-partial-test-bild.png");
  const QString html = PrDoc(QStringLiteral("<p>Oben</p><img src=\"%1\"><p>Unten</p>").arg(url));
  // Loaded before the image is registered, so the item gets its box without knowing the real size.
  auto v = Loaded(html, false);
  int image = -1;
  for (int i = 0; i < v->Items().size(); ++i)
    if (v->Items()[i].Kind == THtmlPaintItemKind::mpiImage)
      image = i;
  ASSERT_GE(image, 0);
  // A copy, because the rebuild replaces the items and both the expected reason and the final
  // height check need the old box.
  const TRectF old = v->Items()[image].Rect;
  ASSERT_TRUE(v->RegisterLocalImage(url, file));
  // Only the image's item is marked (the arrival also marks its layer's other items).
  v->ClearFragmentDirtyFlags();
  TRelayoutAccess::MarkItemRoot(*v, image, {DF::hddfLayout, DF::hddfPaint});
  v->MarkDocumentDirty({DF::hddfLayout});
  v->RunDocumentLifecycle(false);
  const QString reason = v->LastPartialLayoutRejectReason();
  EXPECT_FALSE(v->LastLayoutUsedPartialUpdate());
  // The reason begins with the old position and size, each with two decimals. The new geometry is
  // not predicted; the test checks that the old values are right and that a kernel part follows.
  const QString expected = QString::asprintf("flow-geometry old=%.2f,%.2f %.2fx%.2f new=", double(old.Left),
                                             double(old.Top), double(old.Width()), double(old.Height()));
  EXPECT_TRUE(reason.startsWith(expected)) << reason.toStdString();
  EXPECT_TRUE(reason.contains(QStringLiteral(" kernel="))) << reason.toStdString();
  // The full rebuild shows the image at its own size, as a fresh load does.
  auto fresh = Loaded(html, false);
  // Makes sure the comparison below means something. If the fresh viewport did not know the bitmap
  // either, both scenes could agree on the old box.
  EXPECT_GT(std::abs(fresh->Items()[image].Rect.Height() - old.Height()), 0.5f);
  PrExpectSameItems(v->Items(), fresh->Items());
}

// ---------------------------------------------------------------------------------------------
// Selection tokens

TEST_F(TPartialRelayout, TypingKeepsTheSelectionTokensOnlyWhenTheOldTokensOccurOnce)
{
  const QString before = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("</p>") + KPrLater);
  const QString after = PrDoc(QStringLiteral("<p>") + KPrFirst + QStringLiteral("e</p>") + KPrLater);
  // Both runs make the same edit and must be taken partially. They differ in whether the old
  // tokens can be found at a single place in the selection list.
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "twice" : "once");
    auto v = Loaded(before);
    // The list has to exist before the edit, otherwise there would be nothing to keep and the flag
    // checked below would say nothing about the splice.
    v->EnsureSelectionTokens();
    ASSERT_TRUE(v->SelectionTokensValid());
    if (twice) {
      // The paragraph's tokens appear a second time in the list.
      THtmlSelectableTextTokens &tokens = TRelayoutAccess::SelectionTokens(*v);
      // The copy is taken first so that the list is not appended to itself while it grows. Every
      // token then occurs twice and the place to replace is ambiguous.
      const THtmlSelectableTextTokens copy = tokens;
      tokens.append(copy);
    }
    std::unique_ptr<THtmlViewerViewport> fresh;
    ASSERT_TRUE(TypeAtEnd(*v, after, KPrFirst, int(KPrFirst.size()), QStringLiteral("e"), fresh))
        << v->LastPartialLayoutRejectReason().toStdString();
    // An ambiguous match costs the list its validity but not the partial layout, which was already
    // required above.
    EXPECT_EQ(v->SelectionTokensValid(), !twice);
    if (!twice) {
      // The reference builds its list from the full load. Comparing with it shows that the tokens
      // after the edit are as good as newly collected ones.
      fresh->EnsureSelectionTokens();
      ASSERT_EQ(v->SelectionTokens().size(), fresh->SelectionTokens().size());
      for (int i = 0; i < v->SelectionTokens().size(); ++i) {
        EXPECT_EQ(v->SelectionTokens()[i].Text, fresh->SelectionTokens()[i].Text) << i;
        EXPECT_EQ(v->SelectionTokens()[i].SourceTextOffset, fresh->SelectionTokens()[i].SourceTextOffset) << i;
        EXPECT_NEAR(v->SelectionTokens()[i].Rect.Left, fresh->SelectionTokens()[i].Rect.Left, 0.01f) << i;
      }
    }
  }
}

TEST_F(TPartialRelayout, SpliceReplacesInPlaceOrRebuildsAroundTheMatch)
{
  // Builds a token 30 wide on the line from 10 to 28. Node, offset and left edge can be chosen,
  // which is enough to tell the tokens of this test apart.
  const auto token = [](uint64_t ANode, int AOffset, float ALeft, const QString &AText) {
    THtmlTextLayoutToken t;
    t.Text = AText;
    t.SourceNodeId = ANode;
    t.SourceTextOffset = AOffset;
    t.SourceTextLength = int(AText.size());
    t.Rect = TRectF{ALeft, 10, ALeft + 30, 28};
    return t;
  };
  THtmlPaintItem old;
  old.Kind = THtmlPaintItemKind::mpiText;
  old.TextTokens << token(5, 0, 0, QStringLiteral("ab")) << token(5, 3, 40, QStringLiteral("cd"));
  // Has the same number of tokens as the old item, so the new ones fit into the old places. The
  // next item has one more and forces the list to grow.
  THtmlPaintItem same = old;
  same.TextTokens[1].Text = QStringLiteral("cde");
  THtmlPaintItem longer = same;
  longer.TextTokens << token(5, 7, 80, QStringLiteral("fg"));
  THtmlSelectableTextTokens list;
  const auto selectable = [](const THtmlTextLayoutToken &T) {
    THtmlSelectableTextToken s;
    s.Rect = T.Rect;
    s.Text = T.Text;
    s.SourceNodeId = T.SourceNodeId;
    s.SourceTextOffset = T.SourceTextOffset;
    return s;
  };
  // The item's two tokens stand at positions 1 and 2, between neighbours from other nodes. The
  // neighbours show that nothing outside the match is lost or moved.
  list << selectable(token(1, 0, 0, QStringLiteral("vor"))) << selectable(old.TextTokens[0])
       << selectable(old.TextTokens[1]) << selectable(token(9, 0, 0, QStringLiteral("nach")));

  THtmlSelectableTextTokens a = list;
  ASSERT_TRUE(TRelayoutAccess::SpliceSelectionTokens(a, old, same));
  // Two tokens replaced two, so the size stays 4 and "nach" keeps its position 3.
  ASSERT_EQ(a.size(), 4);
  EXPECT_EQ(a[2].Text, QStringLiteral("cde"));
  EXPECT_EQ(a[3].Text, QStringLiteral("nach"));

  THtmlSelectableTextTokens b = list;
  ASSERT_TRUE(TRelayoutAccess::SpliceSelectionTokens(b, old, longer));
  // One token before, three new ones and one after make 5. "fg" takes position 3 and "nach" moves
  // from 3 to 4.
  ASSERT_EQ(b.size(), 5);
  EXPECT_EQ(b[0].Text, QStringLiteral("vor"));
  EXPECT_EQ(b[3].Text, QStringLiteral("fg"));
  EXPECT_EQ(b[4].Text, QStringLiteral("nach"));

  // Not found (moved by more than half a unit), or found twice: no splice.
  THtmlSelectableTextTokens c = list;
  // The tolerance for a match is half a unit, and 0.6 is just beyond it. One token out of place is
  // enough to reject the whole run.
  c[1].Rect.Left += 0.6f;
  EXPECT_FALSE(TRelayoutAccess::SpliceSelectionTokens(c, old, same));
  // Eight tokens with the match at positions 1 and 5. Replacing just one of them could change the
  // wrong place.
  THtmlSelectableTextTokens d = list + list;
  EXPECT_FALSE(TRelayoutAccess::SpliceSelectionTokens(d, old, same));
  // A refused splice must leave the list as it was, with no part of the new tokens written into
  // it.
  EXPECT_EQ(d, list + list);
}

} // namespace
