// Offsets that fall between the two halves of a character outside the BMP: every command that cuts
// text must cut at a code point boundary, so no lone surrogate reaches the tree, the caret or a
// copied fragment.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorFormat.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorReplace.h"
#include "html/dom/kivHtml.EditorTabs.h"

#include <functional>

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// "@" in a case stands for U+1F600, two UTF-16 code units; "a@b@c" has offsets 2 and 5 inside.
QString Emoji(const char *AText)
{
  // After the replacement "a@b@c" is seven units long: a at 0, the first pair at 1 and 2, b at 3,
  // the second pair at 4 and 5, c at 6. The offsets in the cases count these units, not the
  // characters of the literal.
  return QString::fromUtf8(AText).replace(u'@', QString::fromUtf8("\xF0\x9F\x98\x80"));
}

// Independent of the code under test: a high half must be followed by a low half and a low half
// preceded by a high one.
bool IsValidUtf16(const QString &AText)
{
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText.at(i);
    if (c.isHighSurrogate()) {
      if (i + 1 >= AText.size() || !AText.at(i + 1).isLowSurrogate())
        return false;
      // The low half has been checked with its high half, so it is skipped; otherwise the next
      // round would report it as a lone one.
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

// A null node, a node that is not text and either end of the text count as boundaries. In "a@b"
// offset 2 is refused, since unit 1 is a high half and unit 2 its low half, while 1 and 3 pass.
bool OnBoundary(const THtmlNode *ANode, int AOffset)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnText)
    return true;
  const QString &t = ANode->Text;
  // The two range checks come first, so that at() is not called outside the text.
  return AOffset <= 0 || AOffset >= t.size() || !(t.at(AOffset - 1).isHighSurrogate() && t.at(AOffset).isLowSurrogate());
}

// Text nodes of the document joined by "|" (a caret placeholder's U+00A0 shows as "#").
QString Texts(THtmlDomDocument &ADoc)
{
  // Neighbouring text nodes stay separate parts, so "a|@b" shows where a command split the text
  // and not just what the text is. The replacement works on a copy and leaves the document as it
  // is.
  QStringList parts;
  ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      parts << QString(n->Text).replace(QChar(0x00A0), u'#');
    return true;
  });
  return parts.join(u'|');
}

using TCommand = std::function<bool(THtmlDomDocument &, THtmlNode *&, int &)>;

// One command on one document. Html, Expected and CaretText are all written with "@" and pass
// through Emoji before use.
struct TSurrogateCase {
  const char *Name;
  const char *Html;
  TCommand Run;
  const char *Expected;   // text nodes afterwards, see Texts; null: refused, document unchanged
  const char *CaretText;  // null: the command returns no caret
  int CaretOffset;
};

// Binds the arguments of a range replacement for later. The capture copies the pointers, not the
// characters, so the arguments must be string literals or live as long as the command.
TCommand Replace(const char *AStart, int AStartOffset, const char *AEnd, int AEndOffset, const char *AWith)
{
  return [=](THtmlDomDocument &d, THtmlNode *&c, int &o) {
    return d.ReplaceEditorRangeById(TextId(d, Emoji(AStart)), AStartOffset, TextId(d, Emoji(AEnd)), AEndOffset,
                                    Emoji(AWith), c, o);
  };
}

} // namespace

TEST(HtmlEditSurrogates, CommandsCutOnlyAtCodePoints)
{
  // A range widens to whole characters: 2 to 5 becomes 1 to 6, so "X" gives "aXc" with the caret
  // at 1 + 1 = 2. A collapsed position does not widen but moves back, 2 to 1, so nothing is
  // deleted; with nothing to insert the command is refused. Backspace and delete from inside a
  // character both remove all of it.
  const TSurrogateCase cases[] = {
      {"replace, start inside", "<p>a@b@c</p>", Replace("a@b@c", 2, "a@b@c", 3, "X"), "aXb@c", "aXb@c", 2},
      {"replace, end inside", "<p>a@b@c</p>", Replace("a@b@c", 0, "a@b@c", 2, "X"), "Xb@c", "Xb@c", 1},
      {"replace, both inside", "<p>a@b@c</p>", Replace("a@b@c", 2, "a@b@c", 5, "X"), "aXc", "aXc", 2},
      {"replace, both inside, reversed", "<p>a@b@c</p>", Replace("a@b@c", 5, "a@b@c", 2, ""), "ac", "ac", 1},
      {"replace, collapsed inside", "<p>a@b@c</p>", Replace("a@b@c", 2, "a@b@c", 2, "X"), "aX@b@c", "aX@b@c", 2},
      {"replace, collapsed inside, nothing to insert", "<p>a@b@c</p>", Replace("a@b@c", 2, "a@b@c", 2, ""), nullptr,
       nullptr, 0},
      {"replace, whole text from inside both ends", "<p>@</p>", Replace("@", 1, "@", 1, "X"), "X@", "X@", 1},
      {"replace across paragraphs", "<p>a@</p><p>@b</p>", Replace("a@", 2, "@b", 1, ""), "a|b", "a", 1},
      {"replace across paragraphs, ends given backwards", "<p>a@</p><p>@b</p>", Replace("@b", 1, "a@", 2, "Y"), "aY|b",
       "aY", 2},
      {"text range primitive", "<p>a@b@c</p>",
       [](THtmlDomDocument &d, THtmlNode *&, int &) {
         // The ends come in reverse and both lie inside a character; the range is still 1 to 6.
         // This call has no caret to return.
         return d.ReplaceTextRangeById(TextId(d, Emoji("a@b@c")), 5, TextId(d, Emoji("a@b@c")), 2, "X");
       },
       "aXc", nullptr, 0},
      {"typing", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         // Offset 2 moves back to 1, the X goes in before the character, and the caret lands after
         // it at 2.
         const uint64_t id = TextId(d, Emoji("a@b"));
         return d.ReplaceEditorRangeWithPlainTextById(id, 2, id, 2, "X", THtmlEditorCharacterStyle(), c, o);
       },
       "aX@b", "aX@b", 2},
      {"paragraph break", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         const uint64_t id = TextId(d, Emoji("a@b"));
         return d.InsertParagraphBreakById(id, 2, id, 2, c, o);
       },
       "a|@b", "@b", 0},
      {"paragraph break at a node", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         return d.InsertParagraphBreakAt(TextNode(d, Emoji("a@b")), 2, c, o);
       },
       "a|@b", "@b", 0},
      {"paragraph break over a range", "<p>a@b@c</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         // The reversed range 5 to 2 is deleted as 1 to 6 before the paragraph is split, which
         // leaves "a" and "c".
         const uint64_t id = TextId(d, Emoji("a@b@c"));
         return d.InsertParagraphBreakById(id, 5, id, 2, c, o);
       },
       "a|c", "c", 0},
      {"line break", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         // The br has no text of its own, so only the split between "a" and "@b" shows.
         const uint64_t id = TextId(d, Emoji("a@b"));
         return d.InsertLineBreakById(id, 2, id, 2, c, o);
       },
       "a|@b", "@b", 0},
      {"bold", "<p>a@b@c</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         // The start moves from 2 to 1, while 4 is already a boundary, just after b, and must
         // stay. The bold part is "@b", not "@b@".
         const uint64_t id = TextId(d, Emoji("a@b@c"));
         THtmlNode *end = nullptr;
         int endOffset = 0;
         return d.ApplyInlineFormatById(id, 2, id, 4, heifBold, true, c, o, end, endOffset);
       },
       "a|@b|@c", "@b", 0},
      {"link", "<p>a@b@c</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         // The mirror case of bold: the start 3 is a boundary and stays, and the end moves forward
         // from 5 to 6.
         const uint64_t id = TextId(d, Emoji("a@b@c"));
         THtmlNode *end = nullptr;
         int endOffset = 0;
         return d.SetLinkById(id, 3, id, 5, "https://example.org/", QString(), false, c, o, end, endOffset);
       },
       "a@|b@|c", "b@", 0},
      {"tab", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         return d.InsertDefaultTabById(TextId(d, Emoji("a@b")), 2, c, o);
       },
       "a|\t|@b", "@b", 0},
      {"image", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         return d.InsertImageById(TextId(d, Emoji("a@b")), 2, "cid:pic", QString(), 0, 0, c, o);
       },
       "a|@b", "@b", 0},
      {"table", "<div><p>a@b</p></div>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         // The "#" is the placeholder in the single new cell, and the caret goes there rather than
         // into the split-off text.
         return d.InsertTableById(TextId(d, Emoji("a@b")), 2, 1, 1, c, o);
       },
       "a|#|@b", "#", 0},
      {"structural tab in a list keeps the caret on a boundary", "<ul><li>x</li><li>a@b</li></ul>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         // The text itself does not change here, only the caret moves from 2 to 1. The changed
         // flag is read after the call, so a tab that is handled without changing anything fails
         // the case.
         bool changed = false;
         return d.HandleStructuralTabById(TextId(d, Emoji("a@b")), 2, false, c, o, changed) && changed;
       },
       "x|a@b", "a@b", 1},
      {"backspace inside", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) { return d.DeleteAtById(TextId(d, Emoji("a@b")), 2, true, c, o); },
       "ab", "ab", 1},
      {"delete inside", "<p>a@b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) { return d.DeleteAtById(TextId(d, Emoji("a@b")), 2, false, c, o); },
       "ab", "ab", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = Doc(Emoji(c.Html));
    const QString before = doc->ToHtml();
    THtmlNode *caret = nullptr;
    // No case expects -1, so a command that returns a caret but forgets its offset is caught.
    int caretOffset = -1;
    const bool done = c.Run(*doc, caret, caretOffset);
    const QString html = doc->ToHtml();
    // Checked before the outcome, so that a refused command is tested for lone halves too.
    EXPECT_TRUE(IsValidUtf16(html)) << html.toStdString();
    if (!c.Expected) {
      EXPECT_FALSE(done);
      EXPECT_EQ(html, before);
      continue;
    }
    ASSERT_TRUE(done) << html.toStdString();
    EXPECT_EQ(Texts(*doc), Emoji(c.Expected));
    if (!c.CaretText)
      continue;
    ASSERT_NE(caret, nullptr);
    EXPECT_TRUE(OnBoundary(caret, caretOffset)) << caretOffset;
    // After a split several text nodes exist; comparing the whole text tells which of them holds
    // the caret.
    EXPECT_EQ(QString(caret->Text).replace(QChar(0x00A0), u'#'), Emoji(c.CaretText));
    EXPECT_EQ(caretOffset, c.CaretOffset);
  }
}

// Positions as the editor hands them on: the earlier end moves back, the later one forward, a
// caret to the start of its character; atomic positions are left alone.
TEST(HtmlEditSurrogates, NormalizedRangesCoverWholeCharacters)
{
  auto doc = Doc(Emoji("<p>a@</p><p>@b<br></p>"));
  const uint64_t first = TextId(*doc, Emoji("a@")), second = TextId(*doc, Emoji("@b"));
  const uint64_t br = ElementId(*doc, "br");
  // The result keeps the order in which the ends were given; document order decides which one
  // moves back. In the second row the later end comes first, so it goes forward from 1 to 2 and
  // the other back from 2 to 1. In the fifth row the br stands after "@b", so the text position is
  // the earlier end and moves from 1 to 0.
  struct {
    uint64_t S;
    int SO;
    uint64_t E;
    int EO;
    uint64_t WantS;
    int WantSO;
    uint64_t WantE;
    int WantEO;
  } const cases[] = {
      {first, 2, second, 1, first, 1, second, 2},
      {second, 1, first, 2, second, 2, first, 1},
      {first, 2, first, 2, first, 1, first, 1},
      {first, 2, br, 1, first, 1, br, 1},
      {br, 0, second, 1, br, 0, second, 0},
      {first, 0, second, 2, first, 0, second, 2},
  };
  for (const auto &c : cases) {
    uint64_t s = 0, e = 0;
    int so = -1, eo = -1;
    ASSERT_TRUE(doc->NormalizeEditorRangeById(c.S, c.SO, c.E, c.EO, s, so, e, eo));
    EXPECT_EQ(s, c.WantS);
    EXPECT_EQ(so, c.WantSO);
    EXPECT_EQ(e, c.WantE);
    EXPECT_EQ(eo, c.WantEO);
  }
}

TEST(HtmlEditSurrogates, CopiedFragmentHoldsWholeCharacters)
{
  auto doc = Doc(Emoji("<p>a@b@c</p>"));
  const uint64_t id = TextId(*doc, Emoji("a@b@c"));
  QString fragment;
  // The range 2 to 5 has to grow to 1 to 6, which is "@b@". The contains check below leaves the
  // markup around the text open.
  ASSERT_TRUE(doc->SerializeEditorRangeFragmentById(id, 2, id, 5, fragment, false));
  EXPECT_TRUE(IsValidUtf16(fragment));
  EXPECT_TRUE(fragment.contains(Emoji("@b@"))) << fragment.toStdString();
}
