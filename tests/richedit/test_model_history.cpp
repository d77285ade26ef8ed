// The document model's state and history: loading and clearing, typed characters merged into one
// step by an injected clock, the 128-step limit, exact redo, and undo that places its caret by
// the logical text node index when node ids moved.
#include "richedit_test_util.h"

using namespace kivRichEditTest;
using namespace kivRichEditor;

namespace {

struct TClock {
  uint64_t Now = 1000000;
  TKivHtmlDocumentModel::TTickSource Source()
  {
    return [this] { return Now; };
  }
};

// Types one character at ACaret as the editor surface does; the caret after it.
THtmlTextSourceRange Type(TKivHtmlDocumentModel &AModel, const THtmlTextSourceRange &ACaret, const QString &AChar)
{
  THtmlTextSourceRange after;
  EXPECT_TRUE(AModel.ReplaceTextInputRange(ACaret, AModel.PrepareTextReplacement(ACaret, AChar),
                                           kivHtml::THtmlEditorCharacterStyle(), after))
      << AChar.toStdString();
  return after;
}

} // namespace

TEST(RichEditModel, LoadClearAndHtmlWhileUnmodified)
{
  TKivHtmlDocumentModel m;
  EXPECT_FALSE(m.HasDocument());
  const uint64_t rev0 = m.Revision();
  m.Clear();  // nothing to clear: the revision stays
  EXPECT_EQ(m.Revision(), rev0);
  // Not in the serializer's own form: upper-case tags, unquoted attributes, an entity.
  const QString src = "<P CLASS=x>Gr&uuml;&szlig;e <B>fett</B></P>\r\n<p>zwei</p>";
  m.LoadHtml(src);
  EXPECT_TRUE(m.HasDocument());
  EXPECT_FALSE(m.Modified());
  EXPECT_EQ(m.Html(), src);
  EXPECT_GT(m.Revision(), rev0);
  EXPECT_TRUE(InvariantHolds(m));
  m.Clear();
  EXPECT_FALSE(m.HasDocument());
  EXPECT_TRUE(m.Html().isEmpty());
  EXPECT_TRUE(m.EditingHtml().isEmpty());
  EXPECT_EQ(m.Revision(), rev0 + 2);
}

TEST(RichEditModel, EveryCommandWithoutDocumentRefusesWithZeroRange)
{
  TKivHtmlDocumentModel m;
  const THtmlTextSourceRange some{5, 1, 5, 1};
  THtmlTextSourceRange out{9, 9, 9, 9};
  const auto zeroed = [&] {
    const bool z = out == THtmlTextSourceRange();
    out = {9, 9, 9, 9};
    return z;
  };
  EXPECT_FALSE(m.ReplaceTextRange(some, "x", out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.ReplaceTextInputRange(some, "x", {}, out)); EXPECT_TRUE(zeroed());
  EXPECT_EQ(m.ReplaceTextRanges({some}, "x", some, out), 0); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.ReplaceHtmlFragment(some, "<b>x</b>", out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.InsertParagraphBreak(some, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.InsertLineBreak(some, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.RebaseSelectionAfterIncrementalEdit(some, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.DeleteAt(some, true, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.HandleTab(some, false, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.InsertTabStop(some, 50, kivHtml::hetaLeft, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.InsertImage(some, "a.png", "", 1, 1, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.InsertTable(some, 2, 2, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.ExecuteTableCommand(some, khtcInsertRowAfter, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.SetLink(some, "http://x", "", false, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.SetInlineFormat(some, kivHtml::heifBold, true, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.SetParagraphStyle(some, kivHtml::hepsHeading1, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.ToggleList(some, kivHtml::helkBullet, out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.Undo(out)); EXPECT_TRUE(zeroed());
  EXPECT_FALSE(m.Redo(out)); EXPECT_TRUE(zeroed());
  QString fragment = "x";
  EXPECT_FALSE(m.SerializeHtmlFragment(some, fragment));
  EXPECT_TRUE(fragment.isEmpty());
  EXPECT_EQ(m.FindNodeById(1), nullptr);
  EXPECT_FALSE(m.CanInsertImage(some));
  EXPECT_FALSE(m.CanUndo());
}

TEST(RichEditModel, TypedCharactersWithinTheWindowAreOneStep)
{
  struct TCase {
    const char *Name;
    uint64_t Gap;        // ms between the keystrokes
    bool MoveCaret;      // the third keystroke comes at another place
    int ExpectedSteps;
  };
  const TCase cases[] = {
      {"three within 1500 ms", 700, false, 1},
      {"exactly 1500 ms", 1500, false, 1},
      {"1501 ms starts a new step", 1501, false, 3},
      {"a moved caret starts a new step", 10, true, 2},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TClock clock;
    TKivHtmlDocumentModel m;
    m.SetTickSource(clock.Source());
    m.LoadHtml("<p>Hallo Welt</p>");
    const QString loaded = m.EditingHtml();
    THtmlTextSourceRange caret = CaretAt(m, "Welt");
    const THtmlTextSourceRange first = caret;
    caret = Type(m, caret, "a");
    clock.Now += c.Gap;
    caret = Type(m, caret, "b");
    clock.Now += c.Gap;
    if (c.MoveCaret)
      caret = Caret(caret.StartNodeId, 0);
    caret = Type(m, caret, "c");
    EXPECT_TRUE(InvariantHolds(m));
    EXPECT_EQ(m.UndoStack().size(), c.ExpectedSteps);
    THtmlTextSourceRange undone;
    for (int i = 0; i < c.ExpectedSteps; ++i)
      ASSERT_TRUE(m.Undo(undone));
    EXPECT_EQ(m.EditingHtml(), loaded);
    EXPECT_EQ(undone, first);
    EXPECT_FALSE(m.Modified());
    EXPECT_TRUE(InvariantHolds(m));
  }
}

TEST(RichEditModel, ClockGoingBackNeverMerges)
{
  TClock clock;
  TKivHtmlDocumentModel m;
  m.SetTickSource(clock.Source());
  m.LoadHtml("<p>x</p>");
  THtmlTextSourceRange caret = Type(m, CaretAt(m, "x", 1), "a");
  clock.Now -= 10;  // the unsigned difference is huge
  Type(m, caret, "b");
  EXPECT_EQ(m.UndoStack().size(), 2);
}

TEST(RichEditModel, HistoryKeeps128Steps)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>start</p>");
  const QString loaded = m.EditingHtml();
  THtmlTextSourceRange caret = CaretAt(m, "start", 5);
  QString afterFirst;
  for (int i = 0; i < 129; ++i) {
    // Not input: every replacement is a step of its own.
    ASSERT_TRUE(m.ReplaceTextRange(caret, QString::number(i % 10), caret)) << i;
    if (i == 0)
      afterFirst = m.EditingHtml();
  }
  EXPECT_EQ(m.UndoStack().size(), 128);
  THtmlTextSourceRange undone;
  int undos = 0;
  while (m.Undo(undone))
    ++undos;
  EXPECT_EQ(undos, 128);
  EXPECT_EQ(m.EditingHtml(), afterFirst);  // the state before the first command is gone
  EXPECT_NE(m.EditingHtml(), loaded);
  EXPECT_TRUE(m.Modified());
  EXPECT_TRUE(InvariantHolds(m));
}

TEST(RichEditModel, RedoRestoresExactlyAndANewStepClearsIt)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>eins</p><p>zwei</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.InsertParagraphBreak(CaretAt(m, "eins", 2), caret));
  ASSERT_TRUE(m.ReplaceTextRange(caret, "X", caret));
  const QString current = m.EditingHtml();
  const QString exported = m.Html();
  THtmlTextSourceRange undone, redone;
  ASSERT_TRUE(m.Undo(undone));
  EXPECT_TRUE(m.CanRedo());
  ASSERT_TRUE(m.Redo(redone));
  EXPECT_EQ(m.EditingHtml(), current);
  EXPECT_EQ(m.Html(), exported);
  EXPECT_EQ(redone, caret);
  EXPECT_TRUE(InvariantHolds(m));
  ASSERT_TRUE(m.Undo(undone));
  ASSERT_TRUE(m.ReplaceTextRange(undone, "Y", caret));
  EXPECT_FALSE(m.CanRedo());
}

TEST(RichEditModel, UndoOfOnlyChangeGivesBackTheLoadedText)
{
  TKivHtmlDocumentModel m;
  const QString src = "<DIV>a&amp;b</DIV><p>c</p>";
  m.LoadHtml(src);
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.SetInlineFormat(RangeOf(m, "c"), kivHtml::heifBold, true, caret));
  EXPECT_TRUE(m.Modified());
  EXPECT_NE(m.Html(), src);
  ASSERT_TRUE(m.Undo(caret));
  EXPECT_FALSE(m.Modified());
  EXPECT_EQ(m.Html(), src);
}

TEST(RichEditModel, UndoPlacesCaretByLogicalIndexWhenIdsMoved)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>alpha</p><p>beta</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.ReplaceTextRange(CaretAt(m, "beta", 2), "Z", caret));
  ASSERT_EQ(m.UndoStack().last().BeforeSelectionTextNodeIndex, 1);
  // The recorded caret names a node id the before-text does not have (as after a break whose
  // new nodes were not rebased yet).
  TKivHtmlHistoryEntry &entry = TKivHtmlDocumentModelTestAccess::LastUndo(m);
  entry.BeforeSelection = Caret(999999, 3);
  THtmlTextSourceRange undone;
  ASSERT_TRUE(m.Undo(undone));
  ASSERT_NE(m.FindNodeById(undone.StartNodeId), nullptr);
  EXPECT_EQ(m.FindNodeById(undone.StartNodeId)->Text, "beta");
  EXPECT_EQ(undone, Caret(undone.StartNodeId, 3));

  // The same with an offset beyond that node's text: Undo refuses and changes nothing.
  THtmlTextSourceRange redone;
  ASSERT_TRUE(m.Redo(redone));
  TKivHtmlDocumentModelTestAccess::LastUndo(m).BeforeSelection = Caret(999999, 5);
  const TModelState state = TModelState::Of(m);
  EXPECT_FALSE(m.Undo(undone));
  EXPECT_EQ(undone, THtmlTextSourceRange());
  EXPECT_EQ(TModelState::Of(m), state);
  // A range (not a caret) never falls back to the index.
  TKivHtmlDocumentModelTestAccess::LastUndo(m).BeforeSelection = {999999, 0, 999999, 1};
  EXPECT_FALSE(m.Undo(undone));
  EXPECT_EQ(TModelState::Of(m), state);
}

TEST(RichEditModel, BreakRecordsTheCaretsIndexAsTheDocumentNumbersIt)
{
  // The step after a break numbers its caret by walks of the changed tree; the document's own
  // numbering (by its id index) must agree, for Enter and Shift+Enter, in a body and in a cell.
  const char *docs[] = {"<p>eins</p><p>zwei drei</p><!-- x --><p>vier</p>",
                        "<table><tr><td>a</td><td>zwei drei</td></tr></table><p>ende</p>"};
  for (const char *html : docs)
    for (const bool paragraph : {true, false}) {
      TKivHtmlDocumentModel m;
      m.LoadHtml(QString::fromUtf8(html));
      THtmlTextSourceRange caret;
      QString fragment;
      ASSERT_TRUE(paragraph ? m.InsertParagraphBreak(CaretAt(m, "drei"), caret, fragment)
                            : m.InsertLineBreak(CaretAt(m, "drei"), caret, fragment))
          << html;
      const int expected = m.Document()->EditableTextNodeLogicalIndex(caret.StartNodeId);
      EXPECT_GT(expected, 0) << html;
      EXPECT_EQ(m.UndoStack().last().AfterSelectionTextNodeIndex, expected) << html << paragraph;
    }
}

TEST(RichEditModel, BreaksFindTheirCaretNearTheEditAsTheWholeTreeWould)
{
  // A break finds its caret, the node it started in and the caret's number among the texts by a
  // search near the edit. Each case is checked against the walks of the whole tree: the number
  // the document gives, the fragment built from the node found by its id, and the invariant
  // after the rebase. "twice" breaks again at the caret the first break (and its rebase) gave:
  // an empty list item leaves its list, an empty nested item moves out one level.
  struct TCase {
    const char *Html;
    const char *Needle;
    int Delta;
    bool Twice;
  };
  const TCase cases[] = {
      {"<p>eins <b>zwei drei</b> vier</p><p>f\xc3\xbcnf</p>", "drei", 0, false},
      {"<p>eins</p><p>zwei</p><p>drei</p>", "zwei", 0, false},
      {"<p>eins</p><p>zwei</p><p>drei</p>", "zwei", 4, false},
      {"<ul><li>a</li><li>b c</li><li>d</li></ul><p>x</p>", "c", 0, false},
      {"<p>vor</p><ul><li>a</li><li>b</li></ul><p>nach</p>", "b", 1, true},
      {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "b", 1, true},
      {"<table><tr><td>a</td><td>zwei drei</td></tr></table><p>ende</p>", "drei", 0, false},
      {"<table><tr><td><p>a b</p></td></tr></table>", "b", 0, true},
      {"<blockquote><p>z x</p></blockquote><p>e</p>", "x", 0, false},
      {"<div>eins zwei</div><div>drei</div>", "zwei", 0, false},
      {"<p>eins</p><!-- x --><p>zwei drei</p>", "drei", 0, false},
      {"<p>eins</p><p>zwei</p>", "zwei", 0, true},
      {"<p><a href=\"https://example.org/\">Verweis</a> und <i>mehr</i> Text</p>", "mehr", 2, true},
  };
  for (const TCase &c : cases)
    for (const bool paragraph : {true, false}) {
      const QString html = QString::fromUtf8(c.Html);
      SCOPED_TRACE(html.toStdString() + (paragraph ? " Enter" : " Shift+Enter"));
      TKivHtmlDocumentModel m;
      m.LoadHtml(html);
      THtmlTextSourceRange at = CaretAt(m, QString::fromUtf8(c.Needle), c.Delta);
      ASSERT_NE(at.StartNodeId, 0u);
      for (int round = 0; round < (c.Twice ? 2 : 1); ++round) {
        THtmlTextSourceRange caret;
        QString fragment;
        ASSERT_TRUE(paragraph ? m.InsertParagraphBreak(at, caret, fragment) : m.InsertLineBreak(at, caret, fragment))
            << round;
        if (!fragment.isEmpty()) {
          // The tree is as the break left it: the walks see what the search saw.
          THtmlNode *node = m.FindNodeById(caret.StartNodeId);
          ASSERT_NE(node, nullptr);
          EXPECT_EQ(fragment, m.BuildLayoutFragmentHtml(
                                  node, paragraph ? TKivHtmlBreakKind::Paragraph : TKivHtmlBreakKind::Line,
                                  at.StartNodeId))
              << round;
          EXPECT_EQ(m.UndoStack().last().AfterSelectionTextNodeIndex,
                    m.Document()->EditableTextNodeLogicalIndex(caret.StartNodeId))
              << round;
          THtmlTextSourceRange rebased;
          ASSERT_TRUE(m.RebaseSelectionAfterIncrementalEdit(caret, rebased)) << round;
          caret = rebased;
        }
        EXPECT_TRUE(InvariantHolds(m)) << round;
        at = caret;
      }
      // Undo and redo of the last break still place their carets.
      THtmlTextSourceRange undone, redone;
      ASSERT_TRUE(m.Undo(undone));
      EXPECT_NE(m.FindNodeById(undone.StartNodeId), nullptr);
      ASSERT_TRUE(m.Redo(redone));
      EXPECT_EQ(redone, at);
      // Typing at the caret the break left, then Enter once more: the step records the caret's
      // number as the document gives it (counted with the last mapping, carried over the keys).
      THtmlTextSourceRange typed = at;
      for (const char *key : {"x", "<", " "}) {
        THtmlTextSourceRange next;
        ASSERT_TRUE(m.ReplaceTextInputRange(typed, m.PrepareTextReplacement(typed, key),
                                            kivHtml::THtmlEditorCharacterStyle(), next))
            << key;
        typed = next;
      }
      const int expected = m.Document()->EditableTextNodeLogicalIndex(typed.StartNodeId);
      THtmlTextSourceRange broken;
      ASSERT_TRUE(paragraph ? m.InsertParagraphBreak(typed, broken) : m.InsertLineBreak(typed, broken));
      EXPECT_EQ(m.UndoStack().last().BeforeSelectionTextNodeIndex, expected);
      EXPECT_TRUE(InvariantHolds(m));
    }
}

TEST(RichEditModel, RebaseSplicesTheBreaksRegionAsAWholeParseWould)
{
  // The rebase after a break parses only the region the break rewrote and moves the ids after
  // it. What it leaves must be what a parse of the whole editing HTML gives: the node ids (the
  // invariant), the root's id and the next fresh id; and a second break on that tree splices
  // again. Nested regions check the ids moved at every level above the region; a "<" inside an
  // attribute, a comment or a script counts for the ids like any other. A text that asks for
  // inherited parsing is parsed as a whole.
  using kivRichEditor::TKivHtmlDocumentModelTestAccess;
  struct TCase {
    const char *Html;
    const char *Needle;
    int Delta;
    bool Spliced;
  };
  const TCase cases[] = {
      {"<p>eins zwei</p><p>drei</p>", "zwei", 0, true},
      {"<p>eins</p><p>zwei</p>", "eins", 4, true},  // at a paragraph's end: the new one is empty
      {"<table><tr><td>x</td><td><table><tr><td>in ner</td></tr></table></td><td>z</td></tr><tr><td>w</td></tr>"
       "</table><p>ende</p>",
       "ner", 0, true},
      {"<ul><li>a</li><li>b c</li></ul><ol><li>d</li></ol><p>e</p>", "c", 0, true},
      {"<p title=\"a<b\">x y</p><p title=\"c<d\">z</p>", "y", 0, true},
      {"<p>a &amp; b</p><!-- c<d --><script>if (a<b) x();</script><p>e &lt; f</p>", "b", 0, true},
      {"<!DOCTYPE html><html><head><title>t</title></head><body><p>eins zwei</p>\n<p>drei</p></body></html>",
       "zwei", 0, true},
      {"<div data-htmlviewer-inherit=\"1\">eins zwei</div><p>drei</p>", "zwei", 0, false},
      {"<p>eins zwei</p><p title='DATA-HTMLVIEWER-Inherit=\"1\"'>drei</p>", "zwei", 0, false},
      {"<p>eins zwei</p><p title='data-htmlviewer-inherit=\"2\"'>drei</p>", "zwei", 0, true},
  };
  for (const TCase &c : cases)
    for (const bool paragraph : {true, false}) {
      const QString html = QString::fromUtf8(c.Html);
      SCOPED_TRACE(html.toStdString() + (paragraph ? " Enter" : " Shift+Enter"));
      TKivHtmlDocumentModel m;
      m.LoadHtml(html);
      THtmlTextSourceRange at = CaretAt(m, QString::fromUtf8(c.Needle), c.Delta);
      ASSERT_NE(at.StartNodeId, 0u);
      for (int round = 1; round <= 2; ++round) {
        THtmlTextSourceRange caret, rebased;
        QString fragment;
        ASSERT_TRUE(paragraph ? m.InsertParagraphBreak(at, caret, fragment) : m.InsertLineBreak(at, caret, fragment));
        ASSERT_FALSE(fragment.isEmpty());
        const uint64_t spliced = TKivHtmlDocumentModelTestAccess::SplicedRebases(m);
        ASSERT_TRUE(m.RebaseSelectionAfterIncrementalEdit(caret, rebased));
        EXPECT_EQ(TKivHtmlDocumentModelTestAccess::SplicedRebases(m) - spliced, c.Spliced ? 1u : 0u) << round;
        ASSERT_TRUE(InvariantHolds(m)) << round;
        auto fresh = kivHtml::ParseHtmlDocument(m.EditingHtml());
        EXPECT_EQ(m.Document()->Root()->NodeId, fresh->Root()->NodeId) << round;
        EXPECT_EQ(m.Document()->NextNodeId(), fresh->NextNodeId()) << round;
        // The rebased caret is where a whole parse maps it: the same node by id, and its number
        // kept for the next break is the document's.
        THtmlNode *node = m.FindNodeById(rebased.StartNodeId);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(fresh->FindNodeById(rebased.StartNodeId)->Text, node->Text);
        const int number = m.Document()->EditableTextNodeLogicalIndex(rebased.StartNodeId);
        THtmlTextSourceRange again;
        ASSERT_TRUE(m.InsertLineBreak(rebased, again));
        EXPECT_EQ(m.UndoStack().last().BeforeSelectionTextNodeIndex, number) << round;
        ASSERT_TRUE(m.Undo(again));
        EXPECT_EQ(again, rebased);
        at = rebased;
      }
      // Undo of both breaks gives back the loaded text.
      THtmlTextSourceRange undone;
      ASSERT_TRUE(m.Undo(undone));
      ASSERT_TRUE(m.Undo(undone));
      EXPECT_FALSE(m.Modified());
      EXPECT_EQ(m.Html(), html);
    }
}

TEST(RichEditModel, EnterAfterUndoRecordsTheCaretsNumberAsTheDocumentGivesIt)
{
  // Undo of a break puts the caret back with the number the break counted in the same text, so
  // the next Enter needs no walk for it; that number must be the document's, also after keys
  // typed at the caret and after an Undo that placed the caret by its number.
  const char *const docs[] = {"<p>eins</p><p>zwei drei</p><p>vier</p>",
                              "<p>a <b>b</b> c</p><ul><li>d e</li></ul><table><tr><td>f g</td></tr></table>",
                              "<p>eins</p><!-- x --><p>zwei</p><p>drei vier</p>"};
  for (const char *doc : docs)
    for (int i = 0;; ++i) {
      SCOPED_TRACE(std::string(doc) + " text " + std::to_string(i));
      TKivHtmlDocumentModel m;
      m.LoadHtml(QString::fromUtf8(doc));
      const QList<THtmlNode *> texts = m.Document()->EditableTextNodes();
      if (i >= texts.size())
        break;
      THtmlNode *target = texts[i];
      if (target->Text.size() < 2)
        continue;
      const QString text = target->Text;
      THtmlTextSourceRange at = Caret(target->NodeId, 1), caret, undone;
      ASSERT_TRUE(m.InsertParagraphBreak(at, caret));
      ASSERT_TRUE(m.Undo(undone));
      ASSERT_EQ(m.FindNodeById(undone.StartNodeId)->Text, text);
      int expected = m.Document()->EditableTextNodeLogicalIndex(undone.StartNodeId);
      ASSERT_TRUE(m.InsertParagraphBreak(undone, caret));
      EXPECT_EQ(m.UndoStack().last().BeforeSelectionTextNodeIndex, expected) << text.toStdString();
      ASSERT_TRUE(m.Undo(undone));
      THtmlTextSourceRange typed;
      ASSERT_TRUE(m.ReplaceTextInputRange(undone, "x", kivHtml::THtmlEditorCharacterStyle(), typed));
      expected = m.Document()->EditableTextNodeLogicalIndex(typed.StartNodeId);
      ASSERT_TRUE(m.InsertLineBreak(typed, caret));
      EXPECT_EQ(m.UndoStack().last().BeforeSelectionTextNodeIndex, expected) << text.toStdString();
      ASSERT_TRUE(m.Undo(undone));
      ASSERT_TRUE(m.Undo(undone));
      EXPECT_TRUE(InvariantHolds(m));
      EXPECT_FALSE(m.Modified());
    }
}
