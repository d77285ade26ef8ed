// Text input, several ranges, fragments, breaks with their layout fragments, delete and tabs of
// the document model.
#include "richedit_test_util.h"

#include "html/dom/kivHtml.EditorFormat.h"

#include <QFile>

using namespace kivRichEditTest;
using namespace kivRichEditor;

namespace {

const QChar KNbsp(0x00A0);

THtmlTextSourceRange TypeText(TKivHtmlDocumentModel &AModel, THtmlTextSourceRange ACaret, const QString &AText)
{
  for (QChar c : AText) {
    THtmlTextSourceRange next;
    const QString prepared = AModel.PrepareTextReplacement(ACaret, QString(c));
    EXPECT_TRUE(AModel.ReplaceTextInputRange(ACaret, prepared, kivHtml::THtmlEditorCharacterStyle(), next));
    EXPECT_TRUE(InvariantHolds(AModel));
    ACaret = next;
  }
  return ACaret;
}

} // namespace

TEST(RichEditText, TypedSpaceBecomesNoBreakWhereHtmlWouldCollapseIt)
{
  struct TCase {
    const char *Html;
    const char *Needle;
    int Delta;
    const char *Typed;
    bool ExpectNbsp;
  };
  const TCase cases[] = {
      {"<p>Welt</p>", "Welt", 0, " ", true},       // at offset 0
      {"<p>a b</p>", "b", 0, " ", true},            // right after a space
      {"<p>ab</p>", "b", 0, " ", false},            // after a letter
      {"<p>ab</p>", "b", 0, "  ", false},           // not exactly one space
      {"<p>ab</p>", "b", 0, "x", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Html);
    const QString typed = QString::fromUtf8(c.Typed);
    const QString prepared = m.PrepareTextReplacement(CaretAt(m, c.Needle, c.Delta), typed);
    EXPECT_EQ(prepared, c.ExpectNbsp ? QString(KNbsp) : typed);
  }
  // A selection is never changed.
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>ab</p>");
  EXPECT_EQ(m.PrepareTextReplacement(RangeOf(m, "ab"), " "), " ");
}

TEST(RichEditText, TypingSplicesEscapedTextWithoutReparse)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p class=x>Gr&uuml;&szlig;e</p><p>zwei</p>");
  THtmlTextSourceRange caret = CaretAt(m, QString::fromUtf8("Grüße"), 5);
  const uint64_t node = caret.StartNodeId;
  caret = TypeText(m, caret, "a<b&>" + QString(KNbsp) + QString::fromUtf8("😀"));
  EXPECT_EQ(caret.StartNodeId, node);  // no re-parse: the caret keeps its node
  EXPECT_TRUE(m.EditingHtml().contains(QString::fromUtf8("Grüßea&lt;b&amp;&gt;") + KNbsp + QString::fromUtf8("😀</p>")))
      << m.EditingHtml().toStdString();
  // The untouched paragraph and attribute keep their source form.
  EXPECT_TRUE(m.EditingHtml().startsWith("<p class=x>"));
  // Typing elsewhere (a new node) re-locates the span; then typing resumes there.
  caret = TypeText(m, CaretAt(m, "zwei", 0), "0");
  caret = TypeText(m, caret, "1");
  EXPECT_TRUE(m.EditingHtml().endsWith("<p>01zwei</p>"));
  EXPECT_EQ(m.UndoStack().size(), 2);
}

TEST(RichEditText, SpliceAtTheTextBoundaries)
{
  // Text nodes at the very start and the very end of the HTML, and a node whose text was deleted
  // down to nothing: the DOM's 1-based span converts to the cache's 0-based one at both ends.
  struct TCase {
    const char *Html;
    const char *Needle;
    int Delta;
    const char *Expected;
  };
  const TCase cases[] = {
      {"abc<p>x</p>", "abc", 0, "Q&lt;abc<p>x</p>"},
      {"abc<p>x</p>", "abc", 3, "abcQ&lt;<p>x</p>"},
      {"<p>x</p>tail", "tail", 4, "<p>x</p>tailQ&lt;"},
      {"<p>x</p>tail", "tail", 0, "<p>x</p>Q&lt;tail"},
      {"a&amp;b", "a&b", 3, "a&amp;bQ&lt;"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Html);
    TypeText(m, CaretAt(m, c.Needle, c.Delta), "Q<");
    EXPECT_EQ(m.EditingHtml(), c.Expected);
  }
  // Empty node: delete "x" backwards, then type into whatever holds the caret.
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>x</p><p>y</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.DeleteAt(CaretAt(m, "x", 1), true, caret));
  EXPECT_TRUE(InvariantHolds(m));
  TypeText(m, caret, "z&");
  EXPECT_TRUE(m.EditingHtml().contains("z&amp;")) << m.EditingHtml().toStdString();
  EXPECT_TRUE(m.EditingHtml().contains("<p>y</p>"));
}

TEST(RichEditText, TypingIntoTextWithARawLessThanKeepsIds)
{
  // A '<' that starts no tag (here in the mangled tail of a fuzzed mail) is text spelled as
  // itself; written back it becomes "&lt;", so the text joins its neighbour in a fresh parse and
  // the '<' that later ids count is gone (a fuzz find). The editing text writes it so from the
  // load on, so typing before it keeps every id.
  QFile f(QString::fromUtf8(KIV_RICHEDIT_TEST_DIR) + "/fuzz-finds/ids-after-typing-1");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray data = f.readAll();
  TKivHtmlDocumentModel m;
  m.LoadHtml(QString::fromUtf8(data.left(data.indexOf('\0'))));
  THtmlNode *raw = nullptr;
  for (THtmlNode *n : m.Document()->EditableTextNodes())
    if (n->Text.contains(u'<'))
      raw = n;
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(m.EditingHtml().contains("&lt;")) << m.EditingHtml().toStdString();
  TypeText(m, Caret(raw->NodeId, int(raw->Text.indexOf(u'<'))), "ab");  // checks the invariant after each keystroke
  EXPECT_TRUE(m.EditingHtml().contains("ab&lt;")) << m.EditingHtml().toStdString();
}

// Mail writes "<" as itself before a blank, a digit or "=": the editor reads it as text, as a
// browser does, writes it back as "&lt;" and keeps it through typing and the export.
TEST(RichEditText, LessThanWrittenAsTextStaysText)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml(QString::fromUtf8("<p>Preis < 10 \u20AC, 1 <2, x<=y <3</p><p>a < b <i>c</i></p>"));
  EXPECT_NE(Element(m, "i"), nullptr);
  EXPECT_EQ(Element(m, "i", 1), nullptr);
  ASSERT_NE(TextNode(m, "Preis < 10"), nullptr);
  EXPECT_EQ(TextNode(m, "Preis")->Text, QString::fromUtf8("Preis < 10 \u20AC, 1 <2, x<=y <3"));
  EXPECT_TRUE(m.EditingHtml().contains(QString::fromUtf8("Preis &lt; 10 \u20AC, 1 &lt;2, x&lt;=y &lt;3")))
      << m.EditingHtml().toStdString();
  TypeText(m, CaretAt(m, "< b"), "z");  // checks the invariant after the keystroke
  EXPECT_TRUE(InvariantHolds(m));
  const QString saved = m.Html();
  EXPECT_TRUE(saved.contains("a z&lt; b <i>c</i>")) << saved.toStdString();
  TKivHtmlDocumentModel again;
  again.LoadHtml(saved);
  ASSERT_NE(TextNode(again, "Preis"), nullptr);
  EXPECT_EQ(TextNode(again, "Preis")->Text, TextNode(m, "Preis")->Text);
  ASSERT_NE(TextNode(again, "z< b"), nullptr);
}

TEST(RichEditText, TypingReplacesPlaceholderAndClearsItsMarks)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<div data-kiv-editor-scaffold=\"1\"><p data-kiv-editor-scaffold=\"1\">"
             "<span data-kiv-editor-placeholder=\"1\" style=\"color:#999\">Text hier</span></p></div>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.ReplaceTextInputRange(CaretAt(m, "hier", 0), "H", {}, caret));
  const QString html = m.EditingHtml();
  EXPECT_FALSE(html.contains("Text hier"));
  EXPECT_FALSE(html.contains("data-kiv-editor-placeholder"));
  EXPECT_FALSE(html.contains("data-kiv-editor-scaffold"));
  EXPECT_FALSE(html.contains("color:#999"));
  EXPECT_EQ(m.FindNodeById(caret.StartNodeId)->Text, "H");
  EXPECT_TRUE(InvariantHolds(m));
}

TEST(RichEditText, LetterBeforeEditorLeadingSpaceNormalisesIt)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>Hallo Welt</p>");
  THtmlTextSourceRange caret;
  QString fragment;
  // Enter before " Welt": the new paragraph starts with an editor-inserted no-break space.
  ASSERT_TRUE(m.InsertParagraphBreak(CaretAt(m, " Welt"), caret, fragment));
  ASSERT_FALSE(fragment.isEmpty());
  THtmlNode *node = m.FindNodeById(caret.StartNodeId);
  ASSERT_TRUE(node && node->EditorLeadingSpace);
  ASSERT_EQ(node->Text, QString(KNbsp) + "Welt");
  THtmlTextSourceRange after;
  ASSERT_TRUE(m.ReplaceTextInputRange(caret, "x", {}, after));
  EXPECT_TRUE(m.LastTextEditNormalizedLeadingSpace());
  EXPECT_EQ(m.FindNodeById(after.StartNodeId)->Text, "x Welt");
  EXPECT_TRUE(InvariantHolds(m));
  // The next keystroke does not report it again.
  ASSERT_TRUE(m.ReplaceTextInputRange(after, "y", {}, after));
  EXPECT_FALSE(m.LastTextEditNormalizedLeadingSpace());
}

TEST(RichEditText, MultiLineTextBecomesParagraphsAndIsNotMerged)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>ab</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.ReplaceTextInputRange(CaretAt(m, "b"), "x", {}, caret));
  ASSERT_TRUE(m.ReplaceTextInputRange(caret, "1\r\n2", {}, caret));
  EXPECT_EQ(m.UndoStack().size(), 2);
  EXPECT_FALSE(m.UndoStack().last().CoalescibleTextInput);
  EXPECT_EQ(m.EditingHtml().count("<p"), 2) << m.EditingHtml().toStdString();
  EXPECT_TRUE(InvariantHolds(m));
}

TEST(RichEditText, StyledTypingAppliesTheStyleToTheTypedText)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>ab</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.ReplaceTextRange(CaretAt(m, "b"), "X", kivHtml::InlineFormatBit(kivHtml::heifBold),
                                 kivHtml::InlineFormatBit(kivHtml::heifBold), caret));
  THtmlNode *n = m.FindNodeById(caret.StartNodeId);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(kivHtml::IsInlineFormatActiveByAncestors(n, kivHtml::heifBold));
  EXPECT_TRUE(n->Text.endsWith("X"));
  EXPECT_TRUE(InvariantHolds(m));
}

TEST(RichEditText, ReplaceTextRangesOrderRules)
{
  const QString src = "<p>one two three</p><p>four</p>";
  TKivHtmlDocumentModel m;
  m.LoadHtml(src);
  const THtmlTextSourceRange one = RangeOf(m, "one"), two = RangeOf(m, "two"), four = RangeOf(m, "four");
  const THtmlTextSourceRange overlap{two.StartNodeId, two.StartTextOffset - 2, two.EndNodeId, two.EndTextOffset};
  const THtmlTextSourceRange empty = {one.StartNodeId, 1, one.StartNodeId, 1};
  const QList<QList<THtmlTextSourceRange>> refused = {{two, one}, {one, overlap, two}, {one, empty}, {four, two}};
  const TModelState state = TModelState::Of(m);
  for (const auto &ranges : refused) {
    THtmlTextSourceRange caret{1, 1, 1, 1};
    EXPECT_EQ(m.ReplaceTextRanges(ranges, "X", one, caret), 0);
    EXPECT_EQ(caret, THtmlTextSourceRange());
    EXPECT_EQ(TModelState::Of(m), state);
  }
  // Touching ranges are allowed; three ordered ranges give 3, one Undo brings all back.
  const THtmlTextSourceRange touching{one.EndNodeId, one.EndTextOffset, one.EndNodeId, one.EndTextOffset + 1};
  THtmlTextSourceRange caret;
  EXPECT_EQ(m.ReplaceTextRanges({one, touching, four}, "#", one, caret), 3);
  EXPECT_TRUE(m.EditingHtml().contains("<p>##two three</p><p>#</p>")) << m.EditingHtml().toStdString();
  EXPECT_TRUE(InvariantHolds(m));
  EXPECT_EQ(m.UndoStack().size(), 1);
  ASSERT_TRUE(m.Undo(caret));
  EXPECT_EQ(m.Html(), src);
}

namespace {

// Every occurrence of ANeedle inside a text node, in document order.
QList<THtmlTextSourceRange> RangesOfEvery(TKivHtmlDocumentModel &AModel, const QString &ANeedle)
{
  QList<THtmlTextSourceRange> out;
  for (THtmlNode *n : AModel.Document()->EditableTextNodes())
    for (qsizetype i = n->Text.indexOf(ANeedle); i >= 0; i = n->Text.indexOf(ANeedle, i + ANeedle.size()))
      out.append({n->NodeId, int(i), n->NodeId, int(i + ANeedle.size())});
  return out;
}

} // namespace

TEST(RichEditText, ReplaceTextRangesManyInOneNodeAndAcrossNodes)
{
  struct TCase {
    const char *Html;
    const char *Needle;
    const char *Replacement;
    const char *Expected;    // in the editing HTML afterwards
    const char *CaretAfter;  // the caret node's text before the caret
  };
  const TCase cases[] = {
      {"<p>aXbXcX</p>", "X", "yy", "<p>ayybyycyy</p>", "ayy"},
      {"<p>XaXbX</p>", "X", "", "<p>ab</p>", ""},
      {"<p>XX</p><p>aXX</p>", "X", "Z", "<p>ZZ</p><p>aZZ</p>", "Z"},  // touching, node by node
      {"<p>X<b>XX</b>X<i>-</i>X</p>", "X", "Z", "<p>Z<b>ZZ</b>Z<i>-</i>Z</p>", "Z"},
      {"<p>a&lt;X&gt;X</p>", "X", "&", "<p>a&lt;&amp;&gt;&amp;</p>", "a<&"},  // escaped as the serialiser does
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Html);
    const QString src = m.Html();
    const QList<THtmlTextSourceRange> ranges = RangesOfEvery(m, QString::fromUtf8(c.Needle));
    ASSERT_GE(ranges.size(), 2);
    THtmlTextSourceRange caret;
    ASSERT_EQ(m.ReplaceTextRanges(ranges, QString::fromUtf8(c.Replacement), ranges.first(), caret),
              int(ranges.size()));
    const QString after = m.EditingHtml();
    EXPECT_TRUE(after.contains(QString::fromUtf8(c.Expected))) << after.toStdString();
    EXPECT_TRUE(InvariantHolds(m));
    // The caret follows the first replacement.
    const THtmlNode *at = m.FindNodeById(caret.StartNodeId);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->Text.left(caret.StartTextOffset), QString::fromUtf8(c.CaretAfter));
    // One step, undone and redone exactly.
    EXPECT_EQ(m.UndoStack().size(), 1);
    ASSERT_TRUE(m.Undo(caret));
    EXPECT_EQ(m.Html(), src);
    ASSERT_TRUE(m.Redo(caret));
    EXPECT_EQ(m.EditingHtml(), after);
  }
}

TEST(RichEditText, ReplaceTextRangesTouchingRangesEqualTheirUnion)
{
  // Two touching ranges that empty a node end where the one range over both ends, node clean-up
  // and caret included.
  const QString src = "<p>ab<b>XY</b>cd</p>";
  TKivHtmlDocumentModel pieces, whole;
  pieces.LoadHtml(src);
  whole.LoadHtml(src);
  THtmlTextSourceRange caretPieces, caretWhole;
  ASSERT_EQ(pieces.ReplaceTextRanges({RangeOf(pieces, "X"), RangeOf(pieces, "Y")}, "", {}, caretPieces), 2);
  ASSERT_EQ(whole.ReplaceTextRanges({RangeOf(whole, "XY")}, "", {}, caretWhole), 1);
  EXPECT_EQ(pieces.EditingHtml(), whole.EditingHtml());
  EXPECT_EQ(caretPieces, caretWhole);
  EXPECT_TRUE(InvariantHolds(pieces));
}

TEST(RichEditText, ReplaceTextRangesRefusesWhenALaterRangeDropsAnEarlierRangesNode)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>ab<b>cd</b></p><p>aXbX</p>");
  const THtmlTextSourceRange ab = RangeOf(m, "ab"), cd = RangeOf(m, "cd");
  // The second range empties "cd", which goes; the first still ends in it.
  const THtmlTextSourceRange intoCd{ab.StartNodeId, 1, cd.StartNodeId, 0};
  // The snapshot is restored (which counts as a revision of its own).
  auto restored = [&m, state = TModelState::Of(m)] {
    TModelState now = TModelState::Of(m);
    now.Revision = state.Revision;
    return now == state && m.Html() == m.OriginalHtml();
  };
  THtmlTextSourceRange caret{1, 1, 1, 1};
  EXPECT_EQ(m.ReplaceTextRanges({intoCd, cd}, "", {}, caret), 0);
  EXPECT_EQ(caret, THtmlTextSourceRange());
  EXPECT_TRUE(restored());
  EXPECT_TRUE(InvariantHolds(m));
  // A replacement that changes nothing is refused by the DOM's command; spliced ranges in one
  // node are refused the same way, whichever of them it is.
  EXPECT_EQ(m.ReplaceTextRanges(RangesOfEvery(m, "X"), "X", {}, caret), 0);
  EXPECT_TRUE(restored());
}

TEST(RichEditText, HtmlFragmentsInAndOut)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>Hallo Welt</p>");
  THtmlTextSourceRange caret;
  const TModelState state = TModelState::Of(m);
  EXPECT_FALSE(m.ReplaceHtmlFragment(CaretAt(m, "Welt"), "  \r\n ", caret));
  EXPECT_EQ(TModelState::Of(m), state);
  ASSERT_TRUE(m.ReplaceHtmlFragment(RangeOf(m, "Welt"), "<b>Erde</b>", caret));
  EXPECT_TRUE(m.EditingHtml().contains("<b>Erde</b>")) << m.EditingHtml().toStdString();
  EXPECT_TRUE(InvariantHolds(m));
  QString fragment;
  ASSERT_TRUE(m.SerializeHtmlFragment(RangeOf(m, "Erde"), fragment));
  EXPECT_TRUE(fragment.contains("Erde"));
  EXPECT_EQ(m.UndoStack().size(), 1);  // serialising makes no step
}

TEST(RichEditText, BreakFragmentsByteForByte)
{
  struct TCase {
    const char *Name;
    const char *Html;
    const char *Needle;
    int Delta;
    bool Paragraph;
    const char *Fragment;
  };
  const TCase cases[] = {
      // Both paragraphs, wrapped in the body and html tag markup; the new text carries a fresh id.
      {"Enter in a body paragraph", "<html><body><p>Hallo Welt</p></body></html>", "Welt", 0, true,
       "<html><body><p><!--kivmail-layout-text-source-id=27-->Hallo </p>"
       "<p><!--kivmail-layout-text-source-id=362-->Welt</p></body></html>"},
      // The whole table; its parent is the document node, so nothing wraps it. The implied tbody
      // is spelled out when the text is loaded, so the ids count its tag too.
      {"Enter in a cell", "<table><tr><td>ab</td></tr></table>", "ab", 1, true,
       "<table><tbody><tr><td><p><!--kivmail-layout-text-source-id=35-->a</p>"
       "<p><!--kivmail-layout-text-source-id=419-->b</p></td></tr></tbody></table>"},
      // The one block.
      {"Shift+Enter", "<html><body><p>Hallo Welt</p></body></html>", "Welt", 0, false,
       "<html><body><p><!--kivmail-layout-text-source-id=27-->Hallo <br data-kiv-layout-source-id=\"361\">"
       "<!--kivmail-layout-text-source-id=362-->Welt</p></body></html>"},
      // A list item: the items wrapped in the list's own markup.
      {"Enter in a list item", "<ul class=\"l\"><li>eins zwei</li></ul>", "zwei", 0, true,
       "<ul class=\"l\"><li><!--kivmail-layout-text-source-id=19-->eins </li>"
       "<li><!--kivmail-layout-text-source-id=314-->zwei</li></ul>"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Html);
    THtmlTextSourceRange caret;
    QString fragment;
    const bool ok = c.Paragraph ? m.InsertParagraphBreak(CaretAt(m, c.Needle, c.Delta), caret, fragment)
                                : m.InsertLineBreak(CaretAt(m, c.Needle, c.Delta), caret, fragment);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fragment.toStdString(), c.Fragment);
    EXPECT_TRUE(InvariantHolds(m, false));
    THtmlTextSourceRange rebased;
    ASSERT_TRUE(m.RebaseSelectionAfterIncrementalEdit(caret, rebased));
    EXPECT_TRUE(InvariantHolds(m));
    // The rebased caret is where the break put it: at the start of the text after the break.
    ASSERT_NE(m.FindNodeById(rebased.StartNodeId), nullptr);
    EXPECT_EQ(m.FindNodeById(rebased.StartNodeId)->Text, QString::fromUtf8(c.Needle).mid(c.Delta));
    EXPECT_EQ(rebased.StartTextOffset, 0);
  }
}

TEST(RichEditText, BackspaceAfterAndDeleteBeforeAnImageRemoveIt)
{
  for (const bool backwards : {true, false}) {
    SCOPED_TRACE(backwards ? "Backspace" : "Delete");
    TKivHtmlDocumentModel m;
    m.LoadHtml("<p>a<img src=\"x.png\">b</p>");
    THtmlNode *img = Element(m, "img");
    ASSERT_NE(img, nullptr);
    THtmlTextSourceRange caret;
    ASSERT_TRUE(m.DeleteAt(Caret(img->NodeId, backwards ? 1 : 0), backwards, caret));
    EXPECT_FALSE(m.EditingHtml().contains("<img")) << m.EditingHtml().toStdString();
    EXPECT_TRUE(InvariantHolds(m));
    // Not a caret: refused.
    const TModelState state = TModelState::Of(m);
    EXPECT_FALSE(m.DeleteAt(RangeOf(m, "a"), true, caret));
    EXPECT_EQ(TModelState::Of(m), state);
  }
}

TEST(RichEditText, TabStopsAndTheTabKey)
{
  TKivHtmlTabStops stops;
  int notices = 0;
  stops.OnChange = [&](TKivHtmlTabStopItem *) { ++notices; };
  TKivHtmlTabStopItem *a = stops.Add();
  TKivHtmlTabStopItem *b = stops.Add();
  TKivHtmlTabStopItem *c = stops.Add();
  EXPECT_FLOAT_EQ(a->PositionPx(), 48);
  EXPECT_FLOAT_EQ(b->PositionPx(), 96);
  EXPECT_FLOAT_EQ(c->PositionPx(), 144);
  const int afterAdds = notices;
  c->SetPositionPx(144.0005f);  // below 0.001: ignored
  EXPECT_EQ(notices, afterAdds);
  struct TClamp {
    float Given, Stored;
  };
  for (const TClamp &t : {TClamp{5, 8}, TClamp{200000, 100000}, TClamp{300, 300}}) {
    TKivHtmlTabStopItem *item = stops.Add();
    item->SetPositionPx(t.Given);
    EXPECT_FLOAT_EQ(item->PositionPx(), t.Stored);
  }
  EXPECT_EQ(stops.GetItem(99), nullptr);
  EXPECT_EQ(stops.GetItem(-1), nullptr);

  struct TFind {
    float At;
    float Expected;  // -1: none
  };
  TKivHtmlTabStops three;
  three.Add();
  three.Add();
  three.Add();
  for (const TFind &f : {TFind{100, 144}, TFind{95.6f, 144}, TFind{95.4f, 96}, TFind{0, 48}, TFind{144, -1}}) {
    TKivHtmlTabStopItem *found = nullptr;
    EXPECT_EQ(three.FindNextAfter(f.At, found), f.Expected >= 0) << f.At;
    if (found)
      EXPECT_FLOAT_EQ(found->PositionPx(), f.Expected) << f.At;
  }

  TKivHtmlDocumentModel m;
  m.SetTabStops(&three);
  EXPECT_EQ(m.TabStops().Count(), 3);
  m.LoadHtml("<p>ab</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.HandleTabAtPosition(CaretAt(m, "b"), false, 100, caret));
  EXPECT_TRUE(m.EditingHtml().contains("data-kiv-tab-position-px=\"144\"")) << m.EditingHtml().toStdString();
  EXPECT_EQ(m.UndoStack().size(), 1);
  EXPECT_TRUE(InvariantHolds(m));
  // No stop beyond: a default tab.
  ASSERT_TRUE(m.HandleTabAtPosition(caret, false, 500, caret));
  EXPECT_EQ(m.EditingHtml().count("data-kiv-editor-tab"), 2);
  // Shift+Tab outside lists and tables.
  const TModelState state = TModelState::Of(m);
  EXPECT_FALSE(m.HandleTab(caret, true, caret));
  EXPECT_EQ(TModelState::Of(m), state);
  // A positioned tab stop of its own.
  ASSERT_TRUE(m.InsertTabStop(CaretAt(m, "a"), 200, kivHtml::hetaRight, kivHtml::hetlDots, caret));
  EXPECT_TRUE(m.EditingHtml().contains("data-kiv-tab-leader")) << m.EditingHtml().toStdString();
}

TEST(RichEditText, TabInATableMovesWithoutAStep)
{
  TKivHtmlDocumentModel m;
  m.LoadHtml("<table><tr><td>a</td><td>b</td></tr></table>");
  const TModelState state = TModelState::Of(m);
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.HandleTab(CaretAt(m, "a", 1), false, caret));
  EXPECT_EQ(m.FindNodeById(caret.StartNodeId)->Text, "b");
  EXPECT_EQ(TModelState::Of(m), state);
}
