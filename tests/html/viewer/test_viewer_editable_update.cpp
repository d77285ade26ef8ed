// Editable incremental updates against the full load. Every accepted update is compared, field by
// field, with a fresh LoadHtml of the same editing HTML (viewer_incremental_harness.h); every
// refusal is followed by the editor's full load, which must leave nothing of the patched scene
// behind. Edits go through the editor's document model and so through the DOM commands.
#include "viewer_incremental_harness.h"
#include "viewer_lifecycle_test_util.h"

#include <QRandomGenerator>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/text/kivHtml.TextMeasure.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>

using namespace kivViewerLifecycleTest;
using namespace kivViewerIncrementalTest;

namespace {

class TViewerEditableUpdate : public TViewerFixture {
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

  // Which layout block fields differ from a fresh layout: where a scene difference comes from.
  std::string BlockDifferences()
  {
    const THtmlLayoutBlocks fresh =
        GetCachedHtmlLayout(FSession->Model().EditingHtml(), QString(), 0, FView->GetDocumentViewportWidth());
    const THtmlLayoutBlocks &shown = FView->Blocks();
    std::string r = "\nblocks shown " + std::to_string(shown.size()) + " fresh " + std::to_string(fresh.size());
    for (qsizetype b = 0; b < std::min(shown.size(), fresh.size()); ++b) {
      const QStringList a = DumpLayoutBlock(shown.at(b)), f = DumpLayoutBlock(fresh.at(b));
      for (qsizetype i = 0; i < std::min(a.size(), f.size()); ++i)
        if (a.at(i) != f.at(i))
          r += "\n block " + std::to_string(b) + ": " + a.at(i).left(200).toStdString() + " | " +
               f.at(i).left(200).toStdString();
    }
    return r;
  }

  void ExpectSameAsFullLoad(const char *AWhat)
  {
    const QStringList d = FSession->Differences();
    EXPECT_TRUE(d.isEmpty()) << AWhat << ":\n" << d.join(u'\n').toStdString() << BlockDifferences();
  }
};

THtmlTextSourceRange Span(const THtmlTextSourceRange &AStart, const THtmlTextSourceRange &AEnd)
{
  return {AStart.StartNodeId, AStart.StartTextOffset, AEnd.StartNodeId, AEnd.StartTextOffset};
}

// --- typing, deleting and overwriting ----------------------------------------------------------

TEST_F(TViewerEditableUpdate, TextReplacementsPatchTheRunAndEqualTheFullLoad)
{
  struct TCase {
    const char *Name;
    const char *Needle;
    int Start;       // offset in the node with the needle
    int End;         // -1: collapsed
    const char *Text;
    bool Patched;  // false: the viewport declines and the editor loads in full
  };
  const TCase cases[] = {
      {"typing at the end of a paragraph", "Ihr Team", -1, -1, "s", true},
      {"typing in the middle", "anbei die", 5, -1, "XYZ", true},
      {"typing at the start", "Sehr geehrte", 0, -1, "A", true},
      {"typing a long word that wraps the line", "anbei die", 10,
       -1, "Donaudampfschifffahrtsgesellschaftskapit\u00E4nsm\u00FCtzentr\u00E4gervereinsvorsitzenden"
           "stellvertretungsregelungsverordnungsentwurfsbegr\u00FCndungsanlagenverzeichnis", true},
      {"overwriting a selection", "anbei die", 6, 9, "das", true},
      {"deleting a selection", "anbei die", 10, 14, "", true},
      {"typing a space", "anbei die", 3, -1, " ", true},
      {"typing a word with its space", "anbei die", 6, -1, "neue ", true},
      {"deleting a space", "anbei die", 5, 6, "", true},
      {"a second space the layout would collapse", "anbei die", 5, -1, "XYZ ", false},
      {"deleting a word between two spaces", "anbei die", 6, 9, "", false},
      {"a character reference typed", "anbei die", 3, -1, "&lt;", false},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(ParagraphsFixture());
    const THtmlTextSourceRange at = s.CaretIn(QString::fromUtf8(c.Needle), c.Start);
    ASSERT_NE(at.StartNodeId, 0u) << c.Name;
    THtmlTextSourceRange range = at;
    if (c.End >= 0)
      range.EndTextOffset = c.End;
    EXPECT_EQ(s.Replace(range, QString::fromUtf8(c.Text)), c.Patched ? TEditPath::Text : TEditPath::FullLoad)
        << c.Name;
    EXPECT_EQ(FView->LastLoadTrace().startsWith(u"editable-text "), c.Patched) << c.Name;
    ExpectSameAsFullLoad(c.Name);
  }
}

TEST_F(TViewerEditableUpdate, TypingKeepsFindingTheCachedRunAndTheSnapshotStaysDeferred)
{
  TEditSession &s = Open(ParagraphsFixture());
  const QString html = FView->Html();
  THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Ihr Team"));
  for (QChar ch : QStringLiteral("sUndPartner")) {
    ASSERT_EQ(s.Replace(at, QString(ch)), TEditPath::Text);
    at = s.Caret();
  }
  // Typing hands no HTML: the viewport keeps its text until the editor serialises.
  EXPECT_EQ(FView->Html(), html);
  EXPECT_TRUE(FView->LastLoadTrace().contains(u"snapshot=deferred"));
  EXPECT_TRUE(FView->EditableSceneDetached());
  ExpectSameAsFullLoad("11 keystrokes");
  EXPECT_TRUE(FView->DocumentText().contains(u"Ihr TeamsUndPartner"));
}

TEST_F(TViewerEditableUpdate, RefusedTextReplacementsChangeNothing)
{
  TEditSession &s = Open(ParagraphsFixture());
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("anbei"), 3);
  const std::string before = FView->BuildSceneDumpText();
  const int generation = FView->DocumentGeneration();
  struct TCase {
    const char *Name;
    THtmlTextSourceRange Range;
    QString Text;
    QString Html;
  };
  const TCase cases[] = {
      {"a line feed", at, QStringLiteral("a\nb"), QString()},
      {"a carriage return", at, QStringLiteral("a\rb"), QString()},
      {"no node", {0, 0, 0, 0}, QStringLiteral("x"), QString()},
      {"a node no run holds", {999999, 0, 999999, 0}, QStringLiteral("x"), QString()},
      {"an offset past the run", {at.StartNodeId, 500, at.StartNodeId, 500}, QStringLiteral("x"), QString()},
      {"an end before the start", {at.StartNodeId, 4, at.StartNodeId, 2}, QStringLiteral("x"), QString()},
      {"a negative offset", {at.StartNodeId, -1, at.StartNodeId, -1}, QStringLiteral("x"), QString()},
      {"deleting a whole run without the editing HTML", {at.StartNodeId, 0, at.StartNodeId, 39}, QString(), QString()},
  };
  for (const TCase &c : cases) {
    EXPECT_FALSE(FView->TryApplyEditableTextReplacement(c.Range, c.Text, c.Html, false)) << c.Name;
    EXPECT_EQ(FView->DocumentGeneration(), generation) << c.Name;
    EXPECT_EQ(FView->BuildSceneDumpText(), before) << c.Name;
  }
}

TEST_F(TViewerEditableUpdate, DeletingAllTextWithTheEditingHtmlLaysOutTheDocumentAgain)
{
  TEditSession &s = Open(QStringLiteral("<html><body><p>weg</p><p>bleibt</p></body></html>"));
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("weg"), 0);
  EXPECT_EQ(s.Replace({at.StartNodeId, 0, at.StartNodeId, 3}, QString()), TEditPath::Text);
  ExpectSameAsFullLoad("emptied paragraph");
  EXPECT_FALSE(FView->DocumentText().contains(u"weg"));
}

TEST_F(TViewerEditableUpdate, APlaceholderParagraphTakesTheTypedTextWholeAndTheBlocksColour)
{
  TEditSession &s = Open(QStringLiteral("<html><body><p style=\"color:#336699\">Erste Zeile</p></body></html>"));
  ASSERT_NE(s.Break(s.CaretIn(QStringLiteral("Erste Zeile"))), TEditPath::Refused);
  ExpectSameAsFullLoad("after Enter");
  // The caret stands in the new, empty paragraph, whose run is the editor's placeholder.
  const THtmlTextSourceRange caret = s.Caret();
  bool placeholder = false;
  for (const THtmlLayoutBlock &b : FView->Blocks())
    for (const THtmlLayoutRun &r : b.Runs)
      placeholder |= r.SourceNodeId == caret.StartNodeId && r.IsEditorPlaceholder;
  ASSERT_TRUE(placeholder);
  ASSERT_EQ(s.Replace(caret, QStringLiteral("Z")), TEditPath::Text);
  for (const THtmlLayoutBlock &b : FView->Blocks())
    for (const THtmlLayoutRun &r : b.Runs)
      if (r.SourceNodeId == caret.StartNodeId) {
        EXPECT_EQ(r.Text, QStringLiteral("Z"));
        EXPECT_FALSE(r.IsEditorPlaceholder);
        EXPECT_EQ(r.FontColor, b.FontColor);
      }
  ExpectSameAsFullLoad("typing into the placeholder");
}

TEST_F(TViewerEditableUpdate, ANoBreakSpaceAfterTheSplitBecomesAPlainSpaceWhenTypedBefore)
{
  // Enter before a space leaves the new paragraph starting with a kept (no-break) space.
  TEditSession &s = Open(QStringLiteral("<html><body><p>Guten Tag</p></body></html>"));
  ASSERT_NE(s.Break(s.CaretIn(QStringLiteral("Guten Tag"), 5)), TEditPath::Refused);
  const THtmlTextSourceRange caret = s.Caret();
  ASSERT_EQ(s.Replace(caret, QStringLiteral("X")), TEditPath::Text);
  ExpectSameAsFullLoad("typing before the kept space");
  bool found = false;
  for (const THtmlLayoutBlock &b : FView->Blocks())
    for (const THtmlLayoutRun &r : b.Runs)
      if (r.SourceNodeId == caret.StartNodeId) {
        found = true;
        if (s.Model().LastTextEditNormalizedLeadingSpace()) {
          EXPECT_EQ(r.Text.left(2), QStringLiteral("X "));
        }
      }
  EXPECT_TRUE(found);
}

TEST_F(TViewerEditableUpdate, ANodeInTwoRunsIsRefused)
{
  auto v = MakeViewport();
  v->SetEditable(true);
  const QString html = QStringLiteral("<html><body><p>eins zwei</p></body></html>");
  THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 0, v->GetDocumentViewportWidth());
  ASSERT_FALSE(blocks.isEmpty());
  ASSERT_FALSE(blocks[0].Runs.isEmpty());
  // The same text node shown in two runs (as a node split around an inline object is).
  THtmlLayoutRun second = blocks[0].Runs.first();
  blocks[0].Runs.first().Text = QStringLiteral("eins ");
  blocks[0].Runs.first().SourceTextLength = 5;
  second.Text = QStringLiteral("zwei");
  second.SourceTextOffset = 5;
  second.SourceTextLength = 4;
  blocks[0].Runs << second;
  v->LoadPreparedHtml(html, blocks, QString());
  const uint64_t node = second.SourceNodeId;
  EXPECT_FALSE(v->TryApplyEditableTextReplacement({node, 6, node, 6}, QStringLiteral("x"), QString(), false));
}

// --- the shared scene cache --------------------------------------------------------------------

TEST_F(TViewerEditableUpdate, ASecondViewerOfTheSameDocumentKeepsItsPicture)
{
  const QString html = ParagraphsFixture();
  auto other = MakeViewport();
  other->SetEditable(true);
  other->LoadHtml(TEditSession(*MakeViewport(), html).Model().EditingHtml());
  const std::string otherBefore = other->BuildSceneDumpText();
  TEditSession &s = Open(html);
  THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Ihr Team"));
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(s.Replace(at, QStringLiteral("!")), TEditPath::Text);
    at = s.Caret();
  }
  // A resize makes the edited viewer build its scene in full from its patched blocks: that scene
  // must not be stored under the key of the text it started from.
  FView->resize(600, 400);
  FView->resize(624, 400);
  FView->SetCaptureSnapshotMode(true);
  EXPECT_EQ(other->BuildSceneDumpText(), otherBefore);
  auto third = MakeViewport();
  third->SetEditable(true);
  third->LoadHtml(other->Html());
  EXPECT_EQ(third->BuildSceneDumpText(), otherBefore);
  EXPECT_FALSE(third->DocumentText().contains(u"Team!!!!!"));
  ExpectSameAsFullLoad("after the rebuild");
}

// An edit that keeps the text's length still gives the scene key of the new text: the document
// digest is kept per text, never per length or place.
TEST_F(TViewerEditableUpdate, AnEditOfEqualLengthKeysTheSceneByTheNewText)
{
  TEditSession &s = Open(ParagraphsFixture());
  const QString before = FView->Html();
  const QString keyBefore = MakeSceneCacheKey(before, false, false, 600, 0);
  ASSERT_EQ(keyBefore.left(32), HtmlMd5Hex(before));
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Ihr Team"), 4);
  ASSERT_EQ(s.Replace({at.StartNodeId, 4, at.EndNodeId, 5}, QStringLiteral("D")), TEditPath::Text);
  const QString after = FView->Html();
  ASSERT_EQ(after.size(), before.size());
  ASSERT_NE(after, before);
  EXPECT_EQ(MakeSceneCacheKey(after, false, false, 600, 0).left(32), HtmlMd5Hex(after));
  // The edited viewer's next full build keys the text it holds now.
  FView->BuildScene(false);
  EXPECT_TRUE(FView->LastSceneKey().startsWith(HtmlMd5Hex(after))) << FView->LastSceneKey().toStdString();
  EXPECT_EQ(MakeSceneCacheKey(before, false, false, 600, 0), keyBefore);
}

// --- paragraph and line breaks -----------------------------------------------------------------

TEST_F(TViewerEditableUpdate, EnterLaysOutTheNewBlocksAndMovesTheRest)
{
  struct TCase {
    const char *Name;
    const char *Needle;
    int Offset;
  };
  const TCase cases[] = {
      {"Enter at the end of the first paragraph", "Sehr geehrte", -1},
      {"Enter in the middle of a paragraph", "anbei die", 6},
      {"Enter at the end of the last paragraph", "Ihr Team", -1},
      {"Enter at the start of a paragraph", "Mit freundlichen", 0},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(ParagraphsFixture());
    const TEditPath path = s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset));
    EXPECT_TRUE(path == TEditPath::Structure || path == TEditPath::StructureFromFullHtml) << c.Name << ": "
                                                                                          << EditPathName(path);
    EXPECT_TRUE(FView->LastLoadTrace().startsWith(u"editable-structure blocks=5 delta=1")) << c.Name;
    ExpectSameAsFullLoad(c.Name);
    // Typing right after the break goes the text road again.
    EXPECT_EQ(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Text) << c.Name;
    ExpectSameAsFullLoad(c.Name);
  }
}

// Enter at the end of a link's text gives a paragraph holding an editor placeholder inside the link;
// Enter before that placeholder leaves it beside an empty link. Its run keeps its text and place
// but loses the link, so the paragraph's old item (a linked, underlined placeholder) may not be
// taken for the new first block.
TEST_F(TViewerEditableUpdate, EnterBeforeAPlaceholderThatLeavesItsLinkLaysTheParagraphOutAgain)
{
  TEditSession &s = Open(QStringLiteral("<html><body><p>Text und <a href=\"https://a.example/x\">Link</a></p>"
                                        "<p>Danach</p></body></html>"));
  ASSERT_NE(s.Break(s.CaretIn(QStringLiteral("Link"), -1)), TEditPath::Refused);
  ExpectSameAsFullLoad("Enter at the end of the link");
  ASSERT_TRUE(s.Model().EditingHtml().contains(QStringLiteral("x\"><span data-kiv-editor-placeholder")))
      << s.Model().EditingHtml().toStdString();
  const TEditPath path = s.Break(s.Caret());
  EXPECT_NE(path, TEditPath::Refused) << s.AttemptTrace().toStdString();
  EXPECT_TRUE(s.Model().EditingHtml().contains(QStringLiteral("x\"></a><span data-kiv-editor-placeholder")))
      << s.Model().EditingHtml().toStdString();
  ExpectSameAsFullLoad("Enter before the placeholder in the link");
}

// A deletion from a paragraph's first letter to the start of a text in a nested span empties the
// paragraph's first node: the editor puts a placeholder in its place, which the patched runs would
// not show (the span's text then stood a blank's width too far left).
TEST_F(TViewerEditableUpdate, DeletingAcrossRunsFromABlocksStartKeepsTheEditorsPlaceholder)
{
  TEditSession &s = Open(QStringLiteral("<html><body><p>Vorher</p><p style=\"margin-left:40px\">E<span><span>x\u0301"
                                        "</span></span></p></body></html>"));
  const THtmlTextSourceRange first = s.CaretIn(QStringLiteral("E"), 0);
  const THtmlTextSourceRange nested = s.CaretIn(QStringLiteral("x\u0301"), 0);
  const TEditPath path = s.Replace({first.StartNodeId, 0, nested.StartNodeId, 0}, QString());
  EXPECT_NE(path, TEditPath::Refused);
  ASSERT_TRUE(s.Model().EditingHtml().contains(QStringLiteral("40px\"><span data-kiv-editor-placeholder")))
      << s.Model().EditingHtml().toStdString();
  ExpectSameAsFullLoad("deleted from the paragraph's start into the nested span");
}

// The token list is spliced, not collected anew: at the end of a run the new item's tokens go
// after the run's last token; elsewhere (the middle, a line break) the edited item's tokens are
// replaced by its new items'. Either way the list must be the one a fresh collection gives.
TEST_F(TViewerEditableUpdate, EnterKeepsTheSelectionTokensSplicedAtTheEndAndInTheMiddle)
{
  struct TCase {
    const char *Name;
    QString Html;
    const char *Needle;
    int Offset;
    bool Paragraph;
  };
  const QString withTable = QStringLiteral("<html><body><p>anbei die Rechnung</p><table border=\"1\"><tr><td>Posten"
                                           "</td><td>12</td></tr></table><p>Gru\u00DF</p></body></html>");
  const TCase cases[] = {
      {"Enter at the end of a paragraph", ParagraphsFixture(), "anbei die", -1, true},
      {"Enter in the middle of a paragraph", ParagraphsFixture(), "anbei die", 6, true},
      {"Shift+Enter in the middle of a paragraph", ParagraphsFixture(), "anbei die", 6, false},
      {"Enter in the middle of a paragraph before a table", withTable, "anbei die", 6, true},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(c.Html);
    FView->EnsureSelectionTokens();
    const uint64_t builds = FView->SelectionTokenBuildCount();
    ASSERT_EQ(s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph), TEditPath::Structure)
        << c.Name << " " << s.AttemptTrace().toStdString();
    const THtmlSelectableTextTokens kept = FView->SelectionTokens();
    EXPECT_EQ(FView->SelectionTokenBuildCount(), builds) << c.Name;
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
      EXPECT_NEAR(a.LineOriginX, b.LineOriginX, 0.01) << c.Name << " " << i;
      EXPECT_EQ(a.StartsTextBlock, b.StartsTextBlock) << c.Name << " " << i;
      EXPECT_EQ(a.TableCellBreak, b.TableCellBreak) << c.Name << " " << i;
      EXPECT_EQ(a.SourceTextOffset, b.SourceTextOffset) << c.Name << " " << i;
      EXPECT_EQ(a.SourceTextLength, b.SourceTextLength) << c.Name << " " << i;
    }
    // The caret stands where the editor put it, on the spliced list.
    THtmlTextSelection caret;
    EXPECT_TRUE(SelectionFromSourceRange(FView->SelectionTokens(), s.Caret(), caret)) << c.Name;
  }
}

// With a caret placed, each key's pre-paint used to collect the whole document's tokens again. A
// spliced list already equals a fresh collection, so the keys collect nothing; after them the
// list and the caret placed from the editor's source range are those of a full load.
TEST_F(TViewerEditableUpdate, TypingWithACaretCollectsNoTokensAndKeepsListAndCaretOfAFullLoad)
{
  struct TCase {
    const char *Name;
    QString Html;
    const char *Needle;
    int Offset;
    QStringList Keys;
  };
  const QString withTable = QStringLiteral("<html><body><p>anbei die Rechnung</p><table border=\"1\"><tr><td>Posten"
                                           "</td><td>12</td></tr></table><p>Gru\u00DF</p></body></html>");
  const QStringList letters{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
  const TCase cases[] = {
      {"letters at the end of a paragraph", ParagraphsFixture(), "anbei die", -1, letters},
      {"letters in the middle of a paragraph", ParagraphsFixture(), "anbei die", 6, letters},
      {"a blank inside a word (a token more)", ParagraphsFixture(), "Sehr geehrte", 2,
       {QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("y")}},
      {"letters in the last paragraph", ParagraphsFixture(), "Ihr Team", -1, letters},
      {"letters above a table", withTable, "anbei die", 3, letters},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TEditSession &s = Open(c.Html);
    THtmlTextSourceRange caret = s.CaretIn(QString::fromUtf8(c.Needle), c.Offset);
    ASSERT_TRUE(FView->SetSelectionSourceRange(caret));
    ASSERT_GE(FView->Selection().Active.TokenIndex, 0);
    const uint64_t builds = FView->SelectionTokenBuildCount();
    for (const QString &key : c.Keys) {
      ASSERT_EQ(s.Replace(caret, key), TEditPath::Text);
      caret = s.Caret();
      ASSERT_TRUE(FView->LastLoadTrace().contains(QStringLiteral("partial=True"))) << FView->LastLoadTrace().toStdString();
      EXPECT_TRUE(FView->SelectionTokensValid());
      // The editor places its caret from the source range after each command.
      ASSERT_TRUE(FView->SetSelectionSourceRange(s.Caret()));
    }
    EXPECT_EQ(FView->SelectionTokenBuildCount(), builds) << "spliced, not collected anew";
    const QStringList d = s.Differences();
    EXPECT_TRUE(d.isEmpty()) << d.join(u'\n').toStdString();
    auto fresh = MakeViewport();
    fresh->SetEditable(true);
    fresh->LoadHtml(s.Model().EditingHtml());
    ASSERT_TRUE(fresh->SetSelectionSourceRange(s.Caret()));
    const THtmlSelectableTextTokens &a = FView->SelectionTokens(), &b = fresh->SelectionTokens();
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(a.at(i).Text, b.at(i).Text);
      EXPECT_NEAR(a.at(i).Rect.Left, b.at(i).Rect.Left, 0.01);
      EXPECT_NEAR(a.at(i).Rect.Top, b.at(i).Rect.Top, 0.01);
      EXPECT_NEAR(a.at(i).Rect.Right, b.at(i).Rect.Right, 0.01);
      EXPECT_EQ(a.at(i).SourceTextOffset, b.at(i).SourceTextOffset);
    }
    EXPECT_EQ(FView->Selection(), fresh->Selection());
  }
}

TEST_F(TViewerEditableUpdate, StructuralUpdatesThatCannotBeReusedAreRefused)
{
  TEditSession &s = Open(ParagraphsFixture());
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("anbei die"), 6);
  const std::string before = FView->BuildSceneDumpText();
  const QString threeBlocks =
      QStringLiteral("<html><body><p>anbei </p><p>die</p><p>Rechnung</p></body></html>");
  EXPECT_FALSE(FView->TryApplyEditableStructuralFragment(at, {at.StartNodeId + 1, 0, at.StartNodeId + 1, 0},
                                                         QString(), threeBlocks));
  // A full update that adds two blocks.
  QString twoMore = s.Model().EditingHtml();
  twoMore.replace(QStringLiteral("</body>"), QStringLiteral("<p>a</p><p>b</p></body>"));
  EXPECT_FALSE(FView->TryApplyEditableStructuralUpdate(at, at, twoMore));
  // A caret outside any node, and a range that is no caret.
  EXPECT_FALSE(FView->TryApplyEditableStructuralUpdate({}, at, s.Model().EditingHtml()));
  EXPECT_FALSE(FView->TryApplyEditableStructuralUpdate({at.StartNodeId, 1, at.StartNodeId, 3}, at,
                                                       s.Model().EditingHtml()));
  EXPECT_EQ(FView->BuildSceneDumpText(), before);

  // A document with embedded styles is never updated from its full text.
  TEditSession &styled =
      Open(QStringLiteral("<html><head><style>p{color:#123456}</style></head><body><p>eins</p><p>zwei</p></body></html>"));
  EXPECT_EQ(styled.Break(styled.CaretIn(QStringLiteral("eins"))), TEditPath::FullLoad);
  ExpectSameAsFullLoad("styled document");
}

TEST_F(TViewerEditableUpdate, AFullUpdateRemapsTheIdsOfLaterParagraphs)
{
  TEditSession &s = Open(ParagraphsFixture());
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Sehr geehrte"), 4);
  THtmlTextSourceRange range;
  ASSERT_TRUE(s.Model().NormalizeSourceRange(at, range));
  const uint64_t lastBefore = s.CaretIn(QStringLiteral("Ihr Team")).StartNodeId;
  THtmlTextSourceRange caret;
  ASSERT_TRUE(s.Model().InsertParagraphBreak(range, caret));
  const uint64_t lastAfter = s.CaretIn(QStringLiteral("Ihr Team")).StartNodeId;
  ASSERT_NE(lastBefore, lastAfter);  // the split put markup before it
  ASSERT_TRUE(FView->TryApplyEditableStructuralUpdate(range, caret, s.Model().EditingHtml()))
      << FView->LastPartialLayoutRejectReason().toStdString();
  bool remapped = false;
  for (const THtmlPaintItem &it : FView->Items())
    for (const THtmlTextLayoutToken &t : it.TextTokens)
      remapped |= t.SourceNodeId == lastAfter;
  EXPECT_TRUE(remapped);
  ExpectSameAsFullLoad("full structural update");
}

// --- table cells ---------------------------------------------------------------------------------

// A break in a cell turns its text into paragraphs (or a text with a line break) that the layout
// carries as the cell's markup. The rows are swapped in from the fragment, the table item is laid
// out again and what follows moves by its growth; a letter typed at the new caret still shows what
// a full load shows.
TEST_F(TViewerEditableUpdate, BreaksInATableCellSwapTheRowsAndEqualTheFullLoad)
{
  struct TCase {
    const char *Name;
    const char *Needle;
    int Offset;
    bool Paragraph;
    // Whether the table item alone is laid out again (a column that narrows changes the table's
    // width, which the pipeline's full scene build handles). A line break in a cell goes the full
    // road (TViewerEnterWithTables.ABreakBesideOnlyBlanksOrALineBreakInACellIsDeclined).
    bool Partial;
  };
  const TCase cases[] = {
      {"Enter at the end of a cell's text", "Schraube", -1, true, true},
      {"Enter in the middle of a cell's text", "Schraube", 4, true, true},
      {"Enter at the start of a cell's text", "Schraube", 0, true, true},
  };
  for (const TCase &c : cases) {
    TEditSession &s = Open(TwoColumnTableFixture());
    EXPECT_EQ(s.Break(s.CaretIn(QString::fromUtf8(c.Needle), c.Offset), c.Paragraph), TEditPath::Table)
        << c.Name << ": " << s.AttemptTrace().toStdString();
    EXPECT_EQ(FView->LastLoadTrace().contains(u"partial=True"), c.Partial)
        << c.Name << ": " << FView->LastLoadTrace().toStdString();
    ExpectSameAsFullLoad(c.Name);
    const TEditPath typed = s.Replace(s.Caret(), QStringLiteral("q"));
    EXPECT_NE(typed, TEditPath::Refused) << c.Name;
    ExpectSameAsFullLoad((std::string(c.Name) + ", then a letter").c_str());
  }
}

TEST_F(TViewerEditableUpdate, TableFragmentsThatDoNotFitAreRefusedWithTheirReason)
{
  TEditSession &s = Open(TwoColumnTableFixture());
  const THtmlTextSourceRange at = s.CaretIn(QStringLiteral("Schraube"));
  const THtmlTextSourceRange caret{at.StartNodeId + 50, 0, at.StartNodeId + 50, 0};
  const QString html = s.Model().EditingHtml();
  const std::string before = FView->BuildSceneDumpText();
  const QString twoRows =
      QStringLiteral("<html><body><table border=\"1\"><tr><td>Artikel</td><td>Menge</td></tr><tr><td>x</td>"
                     "<td>y</td></tr></table></body></html>");
  EXPECT_FALSE(FView->TryApplyEditableTableStructure(at, caret, html, twoRows));
  EXPECT_EQ(FView->LastPartialLayoutRejectReason(), QStringLiteral("table-structure-fragment-count-2-3"));
  EXPECT_FALSE(FView->TryApplyEditableTableStructure(at, caret, QString(), twoRows));
  EXPECT_EQ(FView->LastPartialLayoutRejectReason(), QStringLiteral("table-structure-state"));
  EXPECT_EQ(FView->BuildSceneDumpText(), before);
  // The editor then loads in full, which replaces everything.
  s.LoadFull();
  ExpectSameAsFullLoad("after the refusal");
}

TEST_F(TViewerEditableUpdate, ANodeInTwoCellsIsReportedAsTwoMatches)
{
  auto v = MakeViewport();
  v->SetEditable(true);
  const QString html = QStringLiteral("<html><body><table><tr><td>links</td><td>rechts</td></tr></table></body></html>");
  THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 0, v->GetDocumentViewportWidth());
  ASSERT_EQ(blocks.size(), 1);
  ASSERT_EQ(blocks[0].CellItems.size(), 2);
  ASSERT_FALSE(blocks[0].CellItems[0].Runs.isEmpty());
  ASSERT_FALSE(blocks[0].CellItems[1].Runs.isEmpty());
  const uint64_t node = blocks[0].CellItems[0].Runs[0].SourceNodeId;
  blocks[0].CellItems[1].Runs[0].SourceNodeId = node;
  v->LoadPreparedHtml(html, blocks, QString());
  EXPECT_FALSE(v->TryApplyEditableTableStructure({node, 2, node, 2}, {node + 9, 0, node + 9, 0}, html, html));
  EXPECT_EQ(v->LastPartialLayoutRejectReason(), QStringLiteral("table-structure-match-2"));
}

TEST_F(TViewerEditableUpdate, EnterInAnEmptyCellFindsTheCellByItsOneDifference)
{
  TEditSession &s = Open(QStringLiteral("<html><body><table border=\"1\"><tr><td>voll</td><td></td></tr>"
                                        "</table></body></html>"));
  // The caret anchor the editor keeps in the empty cell: no run of the table holds its node, so
  // the cell is found as the one the fragment changed (row 0, cell 1).
  const QList<THtmlNode *> nodes = s.TextNodes();
  ASSERT_GE(nodes.size(), 2);
  THtmlNode *anchor = nodes.last();
  ASSERT_FALSE(anchor->Text.contains(u"voll"));
  // The two empty paragraphs the cell now holds are carried as its markup, which names the caret's
  // node: the rows are swapped in.
  EXPECT_EQ(s.Break({anchor->NodeId, 0, anchor->NodeId, 0}), TEditPath::Table) << s.AttemptTrace().toStdString();
  ExpectSameAsFullLoad("Enter in an empty cell");
  EXPECT_NE(s.Replace(s.Caret(), QStringLiteral("q")), TEditPath::Refused);
  ExpectSameAsFullLoad("Enter in an empty cell, then a letter");
}

// --- the differential comparison itself ----------------------------------------------------------

TEST_F(TViewerEditableUpdate, TheComparisonSeesWhatDiffersAndIgnoresTimings)
{
  TJson a = TJson::parse(R"({"contentHeight":100,"items":[{"rect":{"left":1.0,"top":2},"text":"a",
                            "sourceNodeId":5,"tableSolverTrace":{"totalMs":3}}],"paintLayers":[]})");
  TJson b = a;
  EXPECT_TRUE(THtmlViewerViewport::CompareIncrementalSceneDumps(a, b).isEmpty());
  b["items"][0]["rect"]["left"] = 1.009;
  b["items"][0]["tableSolverTrace"]["totalMs"] = 99;
  EXPECT_TRUE(THtmlViewerViewport::CompareIncrementalSceneDumps(a, b).isEmpty());
  b["items"][0]["rect"]["left"] = 1.02;
  EXPECT_EQ(THtmlViewerViewport::CompareIncrementalSceneDumps(a, b).size(), 1);
  b = a;
  b["items"][0]["text"] = "b";
  b["items"][0]["sourceNodeId"] = 6;
  EXPECT_EQ(THtmlViewerViewport::CompareIncrementalSceneDumps(a, b).size(), 2);
  EXPECT_EQ(THtmlViewerViewport::CompareIncrementalSceneDumps(a, b, 0.01, true).size(), 1);
  b = a;
  b["items"].push_back(a["items"][0]);
  EXPECT_FALSE(THtmlViewerViewport::CompareIncrementalSceneDumps(a, b).isEmpty());
  b = a;
  b.erase("paintLayers");
  EXPECT_FALSE(THtmlViewerViewport::CompareIncrementalSceneDumps(a, b).isEmpty());
}

TEST_F(TViewerEditableUpdate, ACarriedLayoutLeavesOutOnlyWhatIsNotPainted)
{
  TJson a = TJson::parse(R"({"contentHeight":100,
      "items":[{"rect":{"left":1.0,"top":2},"text":"a"}],
      "layoutKernelFragments":[{"inlineSize":67.2}],
      "layoutFragments":[{"text":"a","resumeSignature":"k1"}],
      "fragmentTreeNodes":[{"bounds":{"right":75.2}}],
      "layoutObjects":[{"bounds":{"right":75.2}}],
      "paintChunks":[{"bounds":{"top":2},"itemIndexes":[0],"fragmentIndexes":[5]}],
      "paintLayers":[{"bounds":{"top":2},"itemIndexes":[0],"fragmentIndexes":[5]}]})");
  TJson carried = a;
  carried["layoutKernelFragments"][0]["inlineSize"] = 76.16;
  carried["layoutFragments"].push_back(a["layoutFragments"][0]);
  carried["layoutFragments"][0]["resumeSignature"] = "";
  carried["fragmentTreeNodes"][0]["bounds"]["right"] = 84.16;
  carried["layoutObjects"][0]["bounds"]["right"] = 84.16;
  carried["paintChunks"][0]["fragmentIndexes"][0] = 7;
  carried["paintLayers"][0]["fragmentIndexes"][0] = 7;
  EXPECT_EQ(THtmlViewerViewport::CompareIncrementalSceneDumps(carried, a, 0.01, false, 50).size(), 7);
  EXPECT_TRUE(THtmlViewerViewport::CompareIncrementalSceneDumps(carried, a, 0.01, false, 50, true).isEmpty());

  // What is painted stays compared with a carried layout.
  struct TPainted {
    const char *Path;
    TJson Value;
  };
  const TPainted painted[] = {{"/items/0/rect/left", 1.5},          {"/items/0/text", "b"},
                              {"/paintChunks/0/bounds/top", 3},     {"/paintChunks/0/itemIndexes/0", 1},
                              {"/paintLayers/0/bounds/top", 3},     {"/paintLayers/0/itemIndexes/0", 1},
                              {"/contentHeight", 101}};
  for (const TPainted &p : painted) {
    TJson changed = carried;
    changed[TJson::json_pointer(p.Path)] = p.Value;
    EXPECT_EQ(THtmlViewerViewport::CompareIncrementalSceneDumps(changed, a, 0.01, false, 50, true).size(), 1)
        << p.Path;
  }
}

// --- random differential scripts ----------------------------------------------------------------

struct TScriptTally {
  std::map<std::string, int> Paths;
  std::map<std::string, int> Reasons;
};

void RunRandomScript(TViewerEditableUpdate *AFixture, TEditSession &ASession, uint32_t ASeed, int ASteps,
                     TScriptTally &ATally, QStringList &AFailures)
{
  QRandomGenerator rng(ASeed);
  QStringList history;
  for (int step = 0; step < ASteps && AFailures.size() < 3; ++step) {
    const QList<THtmlNode *> nodes = ASession.TextNodes();
    if (nodes.isEmpty())
      break;
    THtmlNode *node = nodes.at(rng.bounded(int(nodes.size())));
    // The model may parse its text again: nothing of the node is read after the edit.
    const uint64_t nodeId = node->NodeId;
    const QString nodeText = node->Text;
    const int len = int(node->Text.size());
    const int offset = rng.bounded(len + 1);
    const THtmlTextSourceRange caret{node->NodeId, offset, node->NodeId, offset};
    const int kind = rng.bounded(10);
    TEditPath path;
    const char *what;
    if (kind < 5) {
      static const QString KTyped[] = {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("\u00E4"),
                                       QStringLiteral("Wort "), QStringLiteral("1")};
      what = "type";
      path = ASession.Replace(caret, KTyped[rng.bounded(5)]);
    } else if (kind < 7) {
      what = "delete";
      const int end = std::min(len, offset + 1 + rng.bounded(4));
      path = end > offset ? ASession.Replace({node->NodeId, offset, node->NodeId, end}, QString())
                          : ASession.Replace(caret, QStringLiteral("x"));
    } else if (kind < 8) {
      what = "overwrite";
      const int start = rng.bounded(len + 1);
      const int end = std::min(len, start + rng.bounded(6));
      path = ASession.Replace({node->NodeId, start, node->NodeId, end}, QStringLiteral("neu"));
    } else {
      what = "enter";
      path = ASession.Break(caret, kind != 9 || rng.bounded(2) == 0);
    }
    history << QStringLiteral("%1 node=%2 \"%3\" at %4 -> %5")
                   .arg(QString::fromUtf8(what))
                   .arg(nodeId)
                   .arg(QString(nodeText).replace(QChar(0xA0), u'~'))
                   .arg(offset)
                   .arg(QString::fromUtf8(EditPathName(path)));
    ++ATally.Paths[std::string(what) + "/" + EditPathName(path)];
    const QString reason = ASession.Viewport().LastPartialLayoutRejectReason();
    if (!reason.isEmpty())
      ++ATally.Reasons[reason.toStdString()];
    if (path == TEditPath::Refused || path == TEditPath::FullLoad)
      continue;
    const QStringList d = ASession.Differences();
    if (!d.isEmpty())
      AFailures << QStringLiteral("seed %1 step %2 %3/%4:\n%5\nlast steps:\n%6")
                       .arg(ASeed)
                       .arg(step)
                       .arg(QString::fromUtf8(what), QString::fromUtf8(EditPathName(path)), d.join(u'\n'),
                            history.mid(std::max<qsizetype>(0, history.size() - 4)).join(u'\n'));
  }
  (void)AFixture;
}

TEST_F(TViewerEditableUpdate, RandomScriptsOnFixtureDocumentsEqualTheFullLoadAfterEveryStep)
{
  // The least number of steps each document must take on an incremental road: cells that carry
  // their content as HTML go the full road for most edits, plain paragraphs and lists seldom do.
  struct TFixtureDoc {
    const char *Name;
    QString Html;
    int MinIncremental;
  };
  const TFixtureDoc docs[] = {{"paragraphs", ParagraphsFixture(), 50},
                              {"list", ListFixture(), 50},
                              {"two-column table", TwoColumnTableFixture(), 3},
                              {"mail with nested tables", NestedTableMailFixture(), 5},
                              {"mail with a quote", QuotedMailFixture(), 50}};
  uint32_t seed = 1351;
  const int64_t checksBefore = THtmlViewerViewport::IncrementalVerificationCount();
  const int64_t failuresBefore = THtmlViewerViewport::IncrementalVerificationFailureCount();
  for (const TFixtureDoc &doc : docs) {
    TEditSession &s = Open(doc.Html);
    TScriptTally tally;
    QStringList failures;
    RunRandomScript(this, s, seed++, 200, tally, failures);
    std::string summary = std::string(doc.Name) + ":";
    int incremental = 0;
    for (const auto &[k, n] : tally.Paths) {
      summary += " " + k + "=" + std::to_string(n);
      if (k.find("full-load") == std::string::npos && k.find("refused") == std::string::npos)
        incremental += n;
    }
    for (const auto &[k, n] : tally.Reasons)
      summary += " [" + k + "]=" + std::to_string(n);
    std::printf("%s\n", summary.c_str());
    EXPECT_TRUE(failures.isEmpty()) << doc.Name << "\n" << failures.join(u"\n\n").toStdString();
    // The incremental roads are taken at all: a change that silently stops them shows here.
    EXPECT_GE(incremental, doc.MinIncremental) << summary;
  }
  // Under KIV_HTML_VERIFY_INCREMENTAL=1 the viewer checked its own accepted updates (those that came
  // with the editing HTML; typing without it is not comparable inside the viewer).
  if (THtmlViewerViewport::IncrementalVerificationEnabled()) {
    EXPECT_GT(THtmlViewerViewport::IncrementalVerificationCount(), checksBefore);
    EXPECT_EQ(THtmlViewerViewport::IncrementalVerificationFailureCount(), failuresBefore);
  }
}

} // namespace
