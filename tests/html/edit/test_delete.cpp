// Backspace and Delete at a caret: grapheme clusters, tab elements, line breaks, objects, empty
// paragraphs and paragraph joins; the grapheme rule checked against Unicode's own test file.
#include "edit_test_util.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorDelete.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Checks deletion by one key press from three sides: the cluster lookup and the empty-block test
// on their own, DeleteAtById on small documents, and the same command on samples from Unicode's
// break file. The table compares markup, caret and offset after an edit and demands an untouched
// document where the command refuses. Rows use this tab markup whole, or chop 8 characters, the
// tab and its 7-character closing tag, to nest other content in it.
const QString HtmlEditDeleteTab =
    "<span data-kiv-editor-tab=\"1\" data-kiv-tab-interval-px=\"48\" "
    "style=\"white-space:pre;tab-size:4;-moz-tab-size:4;mso-tab-count:1\">\t</span>";

} // namespace

// Offsets count UTF-16 code units. An offset outside the text, or with nothing on the side asked
// for, finds no cluster. Flags pair up from the start of their run: four indicators take 8 units,
// so going back from 8 gives 4 to 8.
TEST(HtmlEditDelete, GraphemeClusters)
{
  const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 8 code units
  const struct {
    QString Text;
    int Offset;
    bool Backwards;
    bool Found;
    int Start, End;
  } cases[] = {
      {"abc", 0, true, false, 0, 0},          {"abc", 3, false, false, 0, 0},
      {"abc", 2, true, true, 1, 2},           {"abc", 2, false, true, 2, 3},
      {"a\r\nb", 3, true, true, 1, 3},        {"a\r\nb", 2, true, true, 1, 3},  // inside the pair: the whole pair
      {"x" + family, 9, true, true, 1, 9},    {"e\u0301x", 2, true, true, 0, 2},
      {QString::fromUtf16(u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 8, true, true, 4, 8},
      {"abc", -1, false, false, 0, 0},        {"abc", 4, true, false, 0, 0},
  };
  for (const auto &c : cases) {
    int s = -1, e = -1;
    EXPECT_EQ(FindGraphemeCluster(c.Text, c.Offset, c.Backwards, s, e), c.Found) << c.Text.toStdString();
    // Rows without a cluster leave their Start and End at 0 as filler, so the outputs are compared
    // only after a hit.
    if (c.Found) {
      EXPECT_EQ(s, c.Start) << c.Text.toStdString() << " " << c.Offset;
      EXPECT_EQ(e, c.End) << c.Text.toStdString() << " " << c.Offset;
    }
  }
  // A long text: the answer does not depend on where the walk may start.
  QString longText = QString(5000, u'a') + "e\u0301\u0301" + QString(10, u'b');
  int s = 0, e = 0;
  // The letter e is at 5000 and its two marks at 5001 and 5002, so offset 5003 is just behind the
  // cluster.
  ASSERT_TRUE(FindGraphemeCluster(longText, 5003, true, s, e));
  EXPECT_EQ(s, 5000);
  EXPECT_EQ(e, 5003);
}

// Placeholders, line breaks, blanks, no-break spaces and comments leave a block empty, and so does
// a nested block that is itself empty. An image counts as content, and an img element is not
// reported as an empty block although it has no children.
TEST(HtmlEditDelete, EmptyBlock)
{
  auto d = Doc("<p>" + PH + "<br></p><p>\u00a0 <!--c--></p><p><img src=\"a.png\"></p><div><p></p></div>");
  EXPECT_TRUE(IsEmptyEditorBlock(Element(*d, "p", 0)));
  EXPECT_TRUE(IsEmptyEditorBlock(Element(*d, "p", 1)));
  EXPECT_FALSE(IsEmptyEditorBlock(Element(*d, "p", 2)));
  EXPECT_TRUE(IsEmptyEditorBlock(Element(*d, "div")));
  EXPECT_FALSE(IsEmptyEditorBlock(Element(*d, "img")));
}

TEST(HtmlEditDelete, Table)
{
  const struct {
    const char *Name;
    QString Html;
    QString Text;
    int TextIndex;
    int Offset;
    bool Backwards;
    bool Result;
    // For a refused edit this repeats the input. The edit that succeeds in a table cell expects a
    // tbody that its input lacks.
    QString Expected;
    QString CaretText;
    int CaretOffset;
  } cases[] = {
      {"backspace a ZWJ emoji", QString::fromUtf16(u"<p>a\U0001F468\u200D\U0001F469</p>"),
       QString::fromUtf16(u"a\U0001F468\u200D\U0001F469"), 0, 6, true, true, "<p>a</p>", "a", 1},
      {"delete a letter", "<p>abc</p>", "abc", 0, 1, false, true, "<p>ac</p>", "ac", 1},
      {"backspace the br before the caret", "<p>ab<br>cd</p>", "cd", 0, 0, true, true, "<p>abcd</p>", "cd", 0},
      {"delete the br after the caret", "<p>ab<br>cd</p>", "ab", 0, 2, false, true, "<p>abcd</p>", "ab", 2},
      {"backspace joins sibling paragraphs", "<p>ab</p><p>cd</p>", "cd", 0, 0, true, true, "<p>abcd</p>", "ab", 2},
      {"delete joins sibling paragraphs", "<p>ab</p><p>cd</p>", "ab", 0, 2, false, true, "<p>abcd</p>", "ab", 2},
      {"delete an empty paragraph", "<p>" + PH + "</p><p>cd</p>", "\u00a0", 0, 0, false, true, "<p>cd</p>", "cd", 0},
      {"backspace an empty paragraph", "<p>ab</p><div>x</div><p>" + PH + "</p>", "\u00a0", 0, 1, true, true,
       "<p>ab</p><div>x</div>", "x", 1},
      {"backspace after an image", "<p>a<img src=\"i.png\">b</p>", "b", 0, 0, true, true, "<p>ab</p>", "a", 1},
      {"backspace inside a tab", "<p>a" + HtmlEditDeleteTab + "b</p>", "\t", 0, 1, true, true, "<p>ab</p>", "ab", 1},
      {"delete the tab after the text", "<p>ab" + HtmlEditDeleteTab + "</p>", "ab", 0, 2, false, true, "<p>ab</p>",
       "ab", 2},
      // A tab nested in a tab (as pasted or loaded mail may hold): the caret's own tab goes with
      // the outer one, so the caret must not stay in it.
      {"backspace into the tab around the caret's tab",
       "<p>x" + HtmlEditDeleteTab.chopped(8) + "\t" + HtmlEditDeleteTab.chopped(8) + "Y</span></span></p>", "Y", 0, 0,
       true, true, "<p>x</p>", "x", 1},
      {"delete into the tab around the caret's tab",
       "<p>" + HtmlEditDeleteTab.chopped(8) + HtmlEditDeleteTab.chopped(8) + "Y</span>\t</span>z</p>", "Y", 0, 1,
       false, true, "<p>z</p>", "z", 0},
      {"text directly in a cell", "<table><tr><td>ab</td></tr></table>", "ab", 0, 1, false, false,
       "<table><tr><td>ab</td></tr></table>", "", 0},
      {"blank text directly in a cell", "<table><tr><td>ab<b>c</b> </td></tr></table>", " ", 0, 0, true, true,
       "<table><tbody><tr><td>ab<b>c</b></td></tr></tbody></table>", "c", 1},
      {"backspace after a list", "<ul><li>a</li></ul><p>b</p>", "b", 0, 0, true, false,
       "<ul><li>a</li></ul><p>b</p>", "", 0},
      {"delete with a paragraph only before", "<p>a</p><p>b</p>", "a", 0, 0, true, false, "<p>a</p><p>b</p>", "", 0},
      {"delete at the end of the document", "<p>a</p>", "a", 0, 1, false, false, "<p>a</p>", "", 0},
      {"backspace in a placeholder joins", "<p>ab</p><p>" + PH + "</p>", "\u00a0", 0, 0, true, true, "<p>ab</p>",
       "ab", 2},
  };
  for (const auto &c : cases) {
    auto d = Doc(c.Html);
    THtmlNode *n = TextNode(*d, c.Text, c.TextIndex);
    ASSERT_NE(n, nullptr) << c.Name;
    TSnapshot snap(*d);
    // Starts as a non-null dummy, and the offset as -1, so that the checks for null and 0 after a
    // refusal prove that the command wrote both outputs.
    THtmlNode *caret = reinterpret_cast<THtmlNode *>(1);
    int offset = -1;
    ASSERT_EQ(d->DeleteAtById(n->NodeId, c.Offset, c.Backwards, caret, offset), c.Result) << c.Name;
    EXPECT_EQ(d->ToHtml(), c.Expected) << c.Name;
    if (!c.Result) {
      EXPECT_TRUE(snap.Unchanged()) << c.Name;
      EXPECT_EQ(caret, nullptr) << c.Name;
      EXPECT_EQ(offset, 0) << c.Name;
      continue;
    }
    ASSERT_NE(caret, nullptr) << c.Name;
    // Found by address in the live tree before it is read: a freed caret must fail here, not
    // crash or pass on stale memory.
    bool live = false;
    ForEachNodePreorder(d->Root(), [&](THtmlNode *x) {
      live = live || x == caret;
      return !live;
    });
    ASSERT_TRUE(live) << c.Name;
    EXPECT_EQ(caret->Text, c.CaretText) << c.Name;
    EXPECT_EQ(offset, c.CaretOffset) << c.Name;
    ExpectIdsSound(*d);
  }
}

// Unicode's grapheme break tests, restricted to what the editor's cluster rule covers: CR LF,
// regional-indicator pairs and extending marks after a base (no Hangul syllables, prepended
// marks, controls or zero-width joiners, which the rule treats more simply).
TEST(HtmlEditDelete, UnicodeGraphemeBreakSubset)
{
  QFile props("/usr/share/unicode/auxiliary/GraphemeBreakProperty.txt");
  QFile tests("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  if (!props.open(QIODevice::ReadOnly) || !tests.open(QIODevice::ReadOnly))
    GTEST_SKIP() << "unicode-data is not installed (scripts/install-deps installs it)";
  // Maps a code point to its break class. A code point that the property file does not list yields
  // an empty string further down and counts as an ordinary character.
  QHash<uint, QString> kind;
  // Captures the first code point, the optional end of a range and the class name, as in
  // "0300..036F ; Extend". Comment lines do not match.
  const QRegularExpression line(R"(^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+))");
  for (const QByteArray &raw : props.readAll().split('\n')) {
    const auto m = line.match(QString::fromLatin1(raw));
    if (!m.hasMatch())
      continue;
    const uint a = m.captured(1).toUInt(nullptr, 16);
    const uint b = m.captured(2).isEmpty() ? a : m.captured(2).toUInt(nullptr, 16);
    for (uint cp = a; cp <= b; ++cp)
      kind.insert(cp, m.captured(3));
  }
  const QStringList covered = {"CR", "LF", "Extend", "SpacingMark", "Regional_Indicator"};
  int checked = 0;
  for (const QByteArray &raw : tests.readAll().split('\n')) {
    const QString rule = QString::fromUtf8(raw).section(u'#', 0, 0).trimmed();
    if (rule.isEmpty())
      continue;
    QStringList clusters;
    QString current, text;
    bool ok = true;
    for (const QString &tok : rule.split(u' ', Qt::SkipEmptyParts)) {
      // A division sign closes the cluster collected so far. The one that opens a line finds
      // nothing collected and adds no empty cluster; the one that ends it stores the last cluster.
      if (tok == u"÷") {
        if (!current.isEmpty())
          clusters << current;
        current.clear();
      } else if (tok != u"×") {
        const uint cp = tok.toUInt(nullptr, 16);
        const QString k = kind.value(cp);
        // One code point of a class outside the covered list drops the whole line, while unlisted
        // ones are accepted.
        ok = ok && (k.isEmpty() || covered.contains(k));
        const char32_t c32 = cp;
        current += QString::fromUcs4(&c32, 1);
        text += QString::fromUcs4(&c32, 1);
      }
    }
    if (!ok)
      continue;
    ++checked;
    for (const bool backwards : {true, false}) {
      auto d = Doc("<p>x</p>");
      THtmlNode *n = TextNode(*d, "x");
      // Sets the text directly instead of through markup, because HTML parsing normalises line
      // endings and would lose the CR of a CR LF pair.
      d->SetNodeText(n, text);
      THtmlNode *caret = nullptr;
      int offset = 0;
      ASSERT_TRUE(d->DeleteAtById(n->NodeId, backwards ? int(text.size()) : 0, backwards, caret, offset)) << rule.toStdString();
      // Backspace starts at the end and must take the last cluster, Delete starts at 0 and must
      // take the first. For "a", U+0308, "b" the clusters are 2 and 1 units long, so Backspace
      // leaves the first two units and Delete leaves "b".
      const QString expected = backwards ? text.left(text.size() - clusters.last().size()) : text.mid(clusters.first().size());
      // Reads the node after the command, so the test relies on the node outliving the deletion,
      // even where the line is a single cluster and nothing is left.
      EXPECT_EQ(n->Text, expected) << rule.toStdString() << (backwards ? " backspace" : " delete");
    }
  }
  // Guards against an empty pass: if the files were read but no line parsed or qualified, the loop
  // above would check nothing.
  EXPECT_GT(checked, 60);
}
