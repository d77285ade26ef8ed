// Enter in documents that hold tables: a break outside a table lays out the one or two new blocks
// and moves every other item, the tables included (one item for all rows of a table); a break in a
// cell swaps the table's rows. Beside them: typing that adds a line in a nested list item, the
// scene of the pre-edit text in the cache, and a fuzz find of the text patch. Each accepted update
// is compared with a full load of the same editing HTML.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

#include "html/scene/kivHtml.SceneViewer.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerEnterWithTables : public TViewerFixture {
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

// A table of two rows and a one-row table, text before, between and after them.
const QString KTwoTables = QStringLiteral(
    "<html><body><p>Guten Tag, hier die Liste.</p><table border=\"1\"><tr><td>Schraube</td><td>12</td></tr>"
    "<tr><td>Mutter</td><td>30</td></tr></table><p>Dazu noch eine zweite Aufstellung:</p><table border=\"1\">"
    "<tr><td>Kiste</td></tr></table><p>Mit freundlichen Gr\u00FC\u00DFen</p></body></html>");

// A table is known by the path of its element, which counts the siblings before it: a split before
// it moves that path on (the tables' keys were kept as they were, "table[1]" where a full load has
// "table[2]").
const QString KOneRowTable = QStringLiteral("<html><body><p>Eine kurze Zeile</p><table border=1><tr><td>Schraube</td>"
                                            "<td>12</td></tr></table></body></html>");

TEST_F(TViewerEnterWithTables, EnterOutsideATableMovesTheTablesAsWholeItems)
{
  struct TCase {
    const char *Name;
    const QString &Html;
    const char *Needle;
    int Offset;
    bool Paragraph;
  };
  const TCase cases[] = {
      {"Enter in the middle of the paragraph before both tables", KTwoTables, "Guten Tag", 5, true},
      {"Enter at the end of the paragraph before both tables", KTwoTables, "Guten Tag", -1, true},
      {"Enter at the start of the paragraph before both tables", KTwoTables, "Guten Tag", 0, true},
      {"Enter between the tables", KTwoTables, "zweite Aufstellung", 9, true},
      {"Enter after both tables", KTwoTables, "freundlichen", 4, true},
      {"Shift+Enter before both tables", KTwoTables, "Guten Tag", 6, false},
      // The text after the break starts with a blank that collapses at the line start: the caret
      // goes to the start of what is shown (it could not be placed, and the editor loaded in full).
      {"Shift+Enter before a blank", KTwoTables, "Guten Tag", 5, false},
      {"Enter before a blank", KTwoTables, "zweite Aufstellung", 8, true},
      {"Enter before a one-row table", KOneRowTable, "Eine kurze", 5, true},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(c.Html);
    const TEditPath path = s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph);
    EXPECT_TRUE(path == TEditPath::Structure) << c.Name << ": " << EditPathName(path) << " "
                                              << s.AttemptTrace().toStdString();
    ExpectSameAsFullLoad(c.Name);
    // The next key goes the text road again and still shows what a full load shows.
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Text) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then a letter");
  }
}

// A break in a cell whose text the layout then carries as markup: the rows are swapped in and the
// items after the table move by its growth. Before a blank the caret goes to the start of what is
// shown after the break.
TEST_F(TViewerEnterWithTables, EnterInACellBeforeABlankSwapsTheRowsAndPlacesTheCaret)
{
  const QString html = QStringLiteral("<html><body><p>Liste</p><table border=\"1\"><tr><td>Artikelnummer 499 "
                                      "Schraube</td><td>Menge zw\u00F6lf</td></tr></table><p>Ende</p></body></html>");
  for (const bool paragraph : {true}) {
    TEditSession &s = Open(html);
    EXPECT_EQ(s.Break(s.CaretIn(QStringLiteral("Artikelnummer"), 13), paragraph), TEditPath::Table)
        << s.AttemptTrace().toStdString();
    ExpectSameAsFullLoad(paragraph ? "Enter" : "Shift+Enter");
    EXPECT_NE(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Refused);
    ExpectSameAsFullLoad(paragraph ? "Enter, then a letter" : "Shift+Enter, then a letter");
  }
}

// Enter in a cell relays out the table alone and moves what follows by its growth, also when the
// split shortens the cell's longest line and the table comes out narrower (a column is as wide as
// its longest line); a centred table that narrows stands elsewhere and goes the full road. The
// selection tokens are spliced for the table's cells, not collected anew for the whole document,
// and must be the list a fresh collection gives.
TEST_F(TViewerEnterWithTables, EnterInACellRelaysOutTheTableAloneAndSplicesItsTokens)
{
  const QString html = QStringLiteral(
      "<html><body><p>Liste</p><table border=\"1\"><tr><td>Artikelnummer 24 Schraube</td><td>Menge zw\u00F6lf "
      "St\u00FCck</td></tr><tr><td>Mutter verzinkt</td><td>Menge drei\u00DFig St\u00FCck</td></tr></table>"
      "<p>Ende der Liste</p><table border=\"1\"><tr><td>Kiste</td><td>Deckel</td></tr></table><p>Gru\u00DF</p>"
      "</body></html>");
  const QString centred = QStringLiteral(
      "<html><body><p>Liste</p><table border=\"1\" style=\"margin-left:auto;margin-right:auto\"><tr><td>"
      "Artikelnummer 24 Schraube</td><td>12</td></tr></table><p>Ende</p></body></html>");
  struct TCase {
    const char *Name;
    const QString &Html;
    const char *Needle;
    int Offset;
    bool Partial;
  };
  const TCase cases[] = {
      {"in the middle of the longest line: the table narrows", html, "Artikelnummer", 12, true},
      {"at the end of a cell's text", html, "Menge zw", -1, true},
      {"in a cell of the second row", html, "Mutter", 3, true},
      {"in the table after the moved paragraph", html, "Deckel", 2, true},
      {"in a centred table that narrows", centred, "Artikelnummer", 12, false},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(c.Html);
    FView->EnsureSelectionTokens();
    const uint64_t builds = FView->SelectionTokenBuildCount();
    // Each item's tree node and top before the edit, by its root fragment (kept by the relayout).
    QHash<int32_t, std::pair<TRectF, float>> nodeBefore;
    for (qsizetype i = 0; i < FView->Items().size(); ++i) {
      const int32_t root = FView->ItemRootFragmentIndexes().value(i, -1);
      const int32_t node = FView->FragmentToTreeNodeIndexes().value(root, -1);
      if (node >= 0 && node < FView->FragmentTreeNodes().size())
        nodeBefore.insert(root, {FView->FragmentTreeNodes().at(node).Bounds, FView->Items().at(i).Rect.Top});
    }
    ASSERT_EQ(s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset)), TEditPath::Table)
        << c.Name << " " << s.AttemptTrace().toStdString();
    EXPECT_EQ(FView->LastLoadTrace().contains(u"partial=True"), c.Partial)
        << c.Name << " " << FView->LastLoadTrace().toStdString() << " " << FView->LastPartialLayoutRejectReason().toStdString();
    ExpectSameAsFullLoad(c.Name);
    if (c.Partial) {
      EXPECT_EQ(FView->SelectionTokenBuildCount(), builds) << c.Name;
      const THtmlSelectableTextTokens kept = FView->SelectionTokens();
      auto fresh = MakeViewport();
      fresh->SetEditable(true);
      fresh->LoadHtml(s.Model().EditingHtml());
      fresh->EnsureSelectionTokens();
      ASSERT_EQ(kept.size(), fresh->SelectionTokens().size()) << c.Name;
      for (qsizetype i = 0; i < kept.size(); ++i) {
        const THtmlSelectableTextToken &a = kept.at(i), &b = fresh->SelectionTokens().at(i);
        EXPECT_EQ(a.Text, b.Text) << c.Name << " " << i;
        EXPECT_NEAR(a.Rect.Top, b.Rect.Top, 0.01) << c.Name << " " << i;
        EXPECT_NEAR(a.Rect.Bottom, b.Rect.Bottom, 0.01) << c.Name << " " << i;
        EXPECT_NEAR(a.Rect.Left, b.Rect.Left, 0.01) << c.Name << " " << i;
        EXPECT_NEAR(a.Rect.Right, b.Rect.Right, 0.01) << c.Name << " " << i;
        EXPECT_EQ(a.StartsTextBlock, b.StartsTextBlock) << c.Name << " " << i;
        EXPECT_EQ(a.TableCellBreak, b.TableCellBreak) << c.Name << " " << i;
        EXPECT_EQ(a.SourceTextLength, b.SourceTextLength) << c.Name << " " << i;
      }
      THtmlTextSelection caret;
      EXPECT_TRUE(SelectionFromSourceRange(FView->SelectionTokens(), s.Caret(), caret)) << c.Name;
      // The tree nodes of the items below moved with them, not left at their old place.
      int moved = 0;
      for (qsizetype i = 0; i < FView->Items().size(); ++i) {
        const int32_t root = FView->ItemRootFragmentIndexes().value(i, -1);
        const int32_t node = FView->FragmentToTreeNodeIndexes().value(root, -1);
        const auto was = nodeBefore.constFind(root);
        if (was == nodeBefore.cend() || node < 0 || node >= FView->FragmentTreeNodes().size() ||
            std::abs(FView->Items().at(i).Rect.Top - was->second) <= 0.01f)
          continue;
        const float dy = FView->Items().at(i).Rect.Top - was->second;
        const TRectF a = FView->FragmentTreeNodes().at(node).Bounds, b = was->first;
        EXPECT_TRUE(std::abs(a.Top - (b.Top + dy)) <= 0.01f && std::abs(a.Bottom - (b.Bottom + dy)) <= 0.01f &&
                    std::abs(a.Left - b.Left) <= 0.01f && std::abs(a.Right - b.Right) <= 0.01f)
            << c.Name << ", item " << i << " moved by " << dy << ": node " << a.Top << ".." << a.Bottom << ", before "
            << b.Top << ".." << b.Bottom;
        ++moved;
      }
      EXPECT_GE(moved, 1) << c.Name << ": the items below the table move";
    }
    // The next key goes an incremental road and still shows what a full load shows.
    EXPECT_NE(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Refused) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then a letter");
    // So does a break in the paragraph after the table (the kernel was kept for the table's rows).
    const QString after = c.Partial ? QStringLiteral("Ende der") : QStringLiteral("Ende");
    EXPECT_NE(s.Break(s.CaretIn(after, 2)), TEditPath::Refused) << c.Name;
    ExpectSameAsFullLoad(std::string(c.Name) + ", then Enter below the table");
  }
}

// Found by the edit fuzz target: a deletion from the start of the text after a line break into the
// next text. The editor keeps that line with a placeholder in the emptied text's place; the patched
// runs showed the line without it. Such a deletion goes the full road; one that keeps a letter of
// the first text is still patched.
TEST_F(TViewerEnterWithTables, ADeletionEmptyingTheTextAfterALineBreakIsDeclined)
{
  const QString html = QStringLiteral("<html><body><p><span>eins<br>zwei</span><span>Donaudampfschiff</span></p>"
                                      "</body></html>");
  for (const int from : {0, 1}) {
    TEditSession &s = Open(html);
    const THtmlTextSourceRange start = s.CaretIn(QStringLiteral("zwei"), from);
    const THtmlTextSourceRange end = s.CaretIn(QStringLiteral("Donaudampf"), 12);
    const TEditPath path = s.Replace({start.StartNodeId, from, end.StartNodeId, 12}, QString());
    EXPECT_EQ(path == TEditPath::FullLoad, from == 0) << from << " " << EditPathName(path);
    ExpectSameAsFullLoad(from == 0 ? "emptied after the break" : "a letter kept");
  }
}

// Found by the edit fuzz target: a line break in a cell before its text's last blank. Laid out alone
// the fragment kept a line after the break that the document's layout collapses, and the table came
// out a line taller than in a full load. A line break in a cell goes the full road.
TEST_F(TViewerEnterWithTables, ABreakBesideOnlyBlanksOrALineBreakInACellIsDeclined)
{
  const QString html = QStringLiteral("<html><body><p>Pos</p><table border=\"1\"><tr><td>AWort </td><td>12</td></tr>"
                                      "<tr><td>Schraube</td><td>30</td></tr></table><p>Ende</p></body></html>");
  struct TCase {
    const char *Name;
    const char *Needle;
    int Offset;
    bool Paragraph;
  };
  const TCase cases[] = {
      {"Shift+Enter before the cell's last blank", "AWort", 5, false},
      {"Shift+Enter in the middle of a cell's text", "Schraube", 4, false},
      {"Shift+Enter at the end of a cell's text", "Schraube", -1, false},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(html);
    EXPECT_EQ(s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph), TEditPath::FullLoad) << c.Name;
    EXPECT_TRUE(s.AttemptTrace().contains(u"table-structure-cell-html")) << c.Name << " " << s.AttemptTrace().toStdString();
    ExpectSameAsFullLoad(c.Name);
  }
}

// A nested list item that gains or loses a line moves everything after it by that much: the kernel
// places the outer list's items after a nested list by a flow of its own and cannot say so, the
// scene stacks them. Typing that wraps is patched (it was loaded in full), and so is the delete
// that takes the line back.
TEST_F(TViewerEnterWithTables, ALineMoreOrLessInANestedListItemMovesWhatFollows)
{
  TEditSession &s = Open(QStringLiteral("<html><body><ol><li>Eins<ol><li>Ein</li><li>Wort</li><li>X</li></ol></li>"
                                        "<li>Zwei</li></ol><table border=\"1\"><tr><td>Zelle</td></tr></table>"
                                        "<p>Ende</p></body></html>"));
  const QString word = QStringLiteral(" Donaudampfschifffahrtsgesellschaftskapit\u00E4n");
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Wort"));
  for (int i = 0; i < 4; ++i) {
    const float before = FView->Items().last().Rect.Top;
    ASSERT_EQ(s.Replace(s.CaretIn(QStringLiteral("Wort")), word), TEditPath::Text) << i;
    EXPECT_TRUE(FView->LastLoadTrace().contains(u"partial=True")) << i << " " << FView->LastLoadTrace().toStdString();
    ExpectSameAsFullLoad("word " + std::to_string(i));
    if (i == 3)
      EXPECT_GT(FView->Items().last().Rect.Top, before);
  }
  // Deleting the words again takes the lines back.
  const THtmlTextSourceRange end = s.CaretIn(QStringLiteral("Wort"));
  EXPECT_EQ(s.Replace({at.StartNodeId, at.StartTextOffset, end.StartNodeId, end.StartTextOffset}, QString()),
            TEditPath::Text);
  ExpectSameAsFullLoad("the words deleted");
}

// The first edit leaves the scene of the text before it to the cache only while another viewer shows
// that text: otherwise the cache would keep the old scene beside the viewer's patched one, and every
// item the edits move had its tokens copied away from it (+45 MB over 200 keys in a 1 MB mail).
TEST_F(TViewerEnterWithTables, TheFirstEditDropsThePreEditSceneFromTheCacheUnlessAnotherViewerShowsIt)
{
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  ASSERT_NE(cache, nullptr);
  for (const bool secondViewer : {false, true}) {
    cache->Clear();
    TEditSession &s = Open(KTwoTables);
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
    ASSERT_EQ(s.Replace(s.CaretIn(QStringLiteral("Guten Tag")), QStringLiteral("x")), TEditPath::Text);
    EXPECT_EQ(cache->Find(key) != nullptr, secondViewer) << (secondViewer ? "shown twice" : "shown once");
    ExpectSameAsFullLoad(secondViewer ? "shown twice" : "shown once");
    if (other) {
      EXPECT_EQ(other->BuildSceneDumpText(), otherBefore);
    }
    // Further keys and a break still show what a full load shows.
    ASSERT_EQ(s.Replace(s.Caret(), QStringLiteral("y")), TEditPath::Text);
    ASSERT_EQ(s.Break(s.Caret()), TEditPath::Structure) << s.AttemptTrace().toStdString();
    ExpectSameAsFullLoad("a key and a break later");
  }
}

} // namespace
