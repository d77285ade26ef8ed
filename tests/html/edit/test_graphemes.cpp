// User-perceived characters made of several code points (a letter with combining marks, a Hangul
// syllable spelt in jamo, emoji joined by U+200D, flags of two regional indicators): the cluster
// boundary routine against Unicode's conformance file, every command that cuts text keeping such
// a character whole, and Backspace and Delete beside them compared with Chromium's editable text.
#include "edit_test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QRandomGenerator>

#include "html/dom/kivHtml.EditorDelete.h"
#include "html/dom/kivHtml.EditorFormat.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorReplace.h"
#include "html/dom/kivHtml.EditorTabs.h"

#include <functional>
#include <set>

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Placeholders in the cases: "^" a letter e with U+0301 (2 code units), "%" a family of three
// joined by U+200D (8), "~" the flag DE (4 code units, 2 indicators), "=" the Hangul syllable GAG
// spelt in three jamo (3).
QString Cl(const char *AText)
{
  QString r = QString::fromUtf8(AText);
  r.replace(u'^', QString::fromUtf16(u"e\u0301"));
  r.replace(u'%', QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"));
  r.replace(u'~', QString::fromUtf16(u"\U0001F1E9\U0001F1EA"));
  r.replace(u'=', QString::fromUtf16(u"\u1100\u1161\u11A8"));
  return r;
}

// Text nodes of the document joined by "|" (a caret placeholder's U+00A0 shows as "#").
QString Texts(THtmlDomDocument &ADoc)
{
  QStringList parts;
  ForEachNodePreorder(ADoc.Root(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      parts << QString(n->Text).replace(QChar(0x00A0), u'#');
    return true;
  });
  return parts.join(u'|');
}

// One line of GraphemeBreakTest.txt: the text and its boundaries in UTF-16 offsets.
struct TBreakCase {
  QString Text;
  std::set<int> Boundaries;
  QString Line;
};

QList<TBreakCase> ReadGraphemeBreakTests()
{
  QList<TBreakCase> cases;
  QFile f("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  if (!f.open(QIODevice::ReadOnly))
    return cases;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    const QString rule = line.section(u'#', 0, 0).trimmed();
    if (rule.isEmpty())
      continue;
    TBreakCase c;
    c.Line = line;
    for (const QString &tok : rule.split(u' ', Qt::SkipEmptyParts)) {
      if (tok == QString::fromUtf8("÷"))
        c.Boundaries.insert(int(c.Text.size()));
      else if (tok != QString::fromUtf8("×")) {
        const char32_t cp = tok.toUInt(nullptr, 16);
        c.Text += QString::fromUcs4(&cp, 1);
      }
    }
    cases.append(c);
  }
  return cases;
}

// Every offset of the text, both directions, against the boundaries the case lists.
void ExpectBoundaries(const QString &AText, const std::set<int> &ABoundaries, const QString &ALine)
{
  for (int o = 0; o <= AText.size(); ++o) {
    const int back = *std::prev(ABoundaries.upper_bound(o));
    const int forward = *ABoundaries.lower_bound(o);
    EXPECT_EQ(GraphemeBoundary(AText, o, false), back) << ALine.toStdString() << " offset " << o;
    EXPECT_EQ(GraphemeBoundary(AText, o, true), forward) << ALine.toStdString() << " offset " << o;
  }
}

using TCommand = std::function<bool(THtmlDomDocument &, THtmlNode *&, int &)>;

TCommand Replace(const char *AStart, int AStartOffset, const char *AEnd, int AEndOffset, const char *AWith)
{
  return [=](THtmlDomDocument &d, THtmlNode *&c, int &o) {
    return d.ReplaceEditorRangeById(TextId(d, Cl(AStart)), AStartOffset, TextId(d, Cl(AEnd)), AEndOffset, Cl(AWith),
                                    c, o);
  };
}

TCommand Key(const char *AText, int AOffset, bool ABackwards)
{
  return [=](THtmlDomDocument &d, THtmlNode *&c, int &o) {
    return d.DeleteAtById(TextId(d, Cl(AText)), AOffset, ABackwards, c, o);
  };
}

} // namespace

// Unicode's conformance file, every line and every offset; and the same texts between plain text
// on both sides (kept apart by tabs, which always break), where the routine looks at a stretch
// around the offset only.
TEST(HtmlEditGraphemes, BoundariesFollowUnicodeConformanceFile)
{
  const QList<TBreakCase> cases = ReadGraphemeBreakTests();
  if (cases.isEmpty())
    GTEST_SKIP() << "unicode-data is not installed (scripts/install-deps installs it)";
  ASSERT_GT(cases.size(), 600);  // the file of Unicode 15 holds 602 cases
  for (const TBreakCase &c : cases) {
    ExpectBoundaries(c.Text, c.Boundaries, c.Line);
    const QString prefix = QStringLiteral("ab\t"), suffix = QStringLiteral("\tcd");
    std::set<int> embedded = {0, 1, 2};
    for (int b : c.Boundaries)
      embedded.insert(b + int(prefix.size()));
    const int end = int(prefix.size() + c.Text.size());
    embedded.insert({end + 1, end + 2, end + 3});
    ExpectBoundaries(prefix + c.Text + suffix, embedded, "embedded " + c.Line);
  }
  // A long text: the stretch looked at ends at plain pairs, so the answer is that of the whole.
  const QString family = Cl("%");
  const QString longText = QString(3000, u'a') + family.repeated(200) + Cl("~~~") + QString(3000, u'b');
  EXPECT_EQ(GraphemeBoundary(longText, 3000 + 8 * 100 + 3, false), 3000 + 8 * 100);
  EXPECT_EQ(GraphemeBoundary(longText, 3000 + 8 * 100 + 3, true), 3000 + 8 * 101);
  EXPECT_EQ(GraphemeBoundary(longText, 3000 + 1600 + 6, false), 3000 + 1600 + 4);
  EXPECT_EQ(GraphemeBoundary(longText, 3000 + 1600 + 10, true), 3000 + 1600 + 12);
}

TEST(HtmlEditGraphemes, CommandsCutOnlyBetweenClusters)
{
  struct TCase {
    const char *Name;
    const char *Html;
    TCommand Run;
    const char *Expected;   // text nodes afterwards, see Texts; null: refused, document unchanged
    const char *CaretText;  // null: not checked
    int CaretOffset;
  };
  const TCase cases[] = {
      {"replace, start between letter and mark", "<p>a^b</p>", Replace("a^b", 2, "a^b", 3, "X"), "aXb", "aXb", 2},
      {"replace, end between letter and mark", "<p>a^b</p>", Replace("a^b", 0, "a^b", 2, "X"), "Xb", "Xb", 1},
      {"replace, ends inside two emoji, reversed", "<p>a%b%c</p>", Replace("a%b%c", 14, "a%b%c", 5, ""), "ac", "ac",
       1},
      {"replace, collapsed between two indicators", "<p>a~b</p>", Replace("a~b", 3, "a~b", 3, "X"), "aX~b", "aX~b", 2},
      {"replace, collapsed inside jamo", "<p>=</p>", Replace("=", 2, "=", 2, "X"), "X=", "X=", 1},
      {"replace, collapsed inside, nothing to insert", "<p>a^b</p>", Replace("a^b", 2, "a^b", 2, ""), nullptr, nullptr,
       0},
      {"replace across paragraphs", "<p>a^</p><p>^b</p>", Replace("a^", 2, "^b", 1, ""), "a|b", "a", 1},
      {"replace across paragraphs, ends given backwards", "<p>a~</p><p>~b</p>", Replace("~b", 2, "a~", 3, "Y"),
       "aY|b", "aY", 2},
      {"typing plain text", "<p>a%b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         const uint64_t id = TextId(d, Cl("a%b"));
         return d.ReplaceEditorRangeWithPlainTextById(id, 4, id, 4, "X", THtmlEditorCharacterStyle(), c, o);
       },
       "aX%b", "aX%b", 2},
      {"paragraph break", "<p>a^b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         const uint64_t id = TextId(d, Cl("a^b"));
         return d.InsertParagraphBreakById(id, 2, id, 2, c, o);
       },
       "a|^b", "^b", 0},
      {"paragraph break at a node", "<p>a=b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) { return d.InsertParagraphBreakAt(TextNode(d, Cl("a=b")), 3, c, o); },
       "a|=b", "=b", 0},
      {"line break over a range", "<p>a^b^c</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         const uint64_t id = TextId(d, Cl("a^b^c"));
         return d.InsertLineBreakById(id, 5, id, 2, c, o);
       },
       "a|c", "c", 0},
      {"bold", "<p>a^b^c</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         const uint64_t id = TextId(d, Cl("a^b^c"));
         THtmlNode *end = nullptr;
         int endOffset = 0;
         return d.ApplyInlineFormatById(id, 2, id, 5, heifBold, true, c, o, end, endOffset);
       },
       "a|^b^|c", "^b^", 0},
      {"link", "<p>a~b~c</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         const uint64_t id = TextId(d, Cl("a~b~c"));
         THtmlNode *end = nullptr;
         int endOffset = 0;
         return d.SetLinkById(id, 3, id, 7, "https://example.org/", QString(), false, c, o, end, endOffset);
       },
       "a|~b~|c", "~b~", 0},
      {"tab", "<p>a^b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) { return d.InsertDefaultTabById(TextId(d, Cl("a^b")), 2, c, o); },
       "a|\t|^b", "^b", 0},
      {"image", "<p>a%b</p>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         return d.InsertImageById(TextId(d, Cl("a%b")), 6, "cid:pic", QString(), 0, 0, c, o);
       },
       "a|%b", "%b", 0},
      {"table", "<div><p>a=b</p></div>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) { return d.InsertTableById(TextId(d, Cl("a=b")), 2, 1, 1, c, o); },
       "a|#|=b", "#", 0},
      {"structural tab in a list", "<ul><li>x</li><li>a^b</li></ul>",
       [](THtmlDomDocument &d, THtmlNode *&c, int &o) {
         bool changed = false;
         return d.HandleStructuralTabById(TextId(d, Cl("a^b")), 2, false, c, o, changed) && changed;
       },
       "x|a^b", "a^b", 1},
      // Backspace and Delete take a whole cluster; where Chromium does the same, the peer test below
      // asks it.
      {"backspace after a combining mark takes the whole letter", "<p>a^b</p>", Key("a^b", 3, true), "ab", "ab", 1},
      {"backspace after jamo takes the syllable", "<p>a=</p>", Key("a=", 4, true), "a", "a", 1},
      {"backspace after a joined emoji takes it whole", "<p>a%</p>", Key("a%", 9, true), "a", "a", 1},
      {"backspace after a flag takes it whole", "<p>~~</p>", Key("~~", 8, true), "~", "~", 4},
      {"backspace after a skin tone takes the emoji", "<p>a\U0001F44D\U0001F3FD</p>",
       Key("a\U0001F44D\U0001F3FD", 5, true), "a", "a", 1},
      {"backspace after a keycap takes it whole", "<p>a1\uFE0F\u20E3</p>", Key("a1\uFE0F\u20E3", 4, true), "a", "a",
       1},
      {"backspace inside a cluster takes the cluster", "<p>a=b</p>", Key("a=b", 3, true), "ab", "ab", 1},
      {"delete before a combining mark's letter takes both", "<p>a^b</p>", Key("a^b", 1, false), "ab", "ab", 1},
      {"delete before jamo takes the syllable", "<p>=b</p>", Key("=b", 0, false), "b", "b", 0},
      {"backspace into the text before, a mark", "<p><b>a^</b>x</p>", Key("x", 0, true), "a|x", "a", 1},
      {"backspace into the text before, an emoji", "<p><b>a%</b>x</p>", Key("x", 0, true), "a|x", "a", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = Doc(Cl(c.Html));
    const QString before = doc->ToHtml();
    THtmlNode *caret = nullptr;
    int caretOffset = -1;
    const bool done = c.Run(*doc, caret, caretOffset);
    if (!c.Expected) {
      EXPECT_FALSE(done);
      EXPECT_EQ(doc->ToHtml(), before);
      continue;
    }
    ASSERT_TRUE(done) << doc->ToHtml().toStdString();
    EXPECT_EQ(Texts(*doc), Cl(c.Expected));
    ExpectIdsSound(*doc);
    if (!c.CaretText)
      continue;
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(QString(caret->Text).replace(QChar(0x00A0), u'#'), Cl(c.CaretText));
    EXPECT_EQ(caretOffset, c.CaretOffset);
    EXPECT_EQ(GraphemeBoundary(caret->Text, caretOffset, false), caretOffset) << "caret inside a cluster";
  }
}

// Positions as the editor hands them on: the earlier end moves back, the later one forward, a
// caret to the start of its cluster; atomic positions are left alone; a copy holds whole clusters.
TEST(HtmlEditGraphemes, NormalizedRangesAndCopiesCoverWholeClusters)
{
  auto doc = Doc(Cl("<p>a^</p><p>~b<br></p>"));
  const uint64_t first = TextId(*doc, Cl("a^")), second = TextId(*doc, Cl("~b"));
  const uint64_t br = ElementId(*doc, "br");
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
      {first, 2, second, 2, first, 1, second, 4},  {second, 2, first, 2, second, 4, first, 1},
      {first, 2, first, 2, first, 1, first, 1},    {first, 2, br, 1, first, 1, br, 1},
      {br, 0, second, 3, br, 0, second, 0},        {first, 0, second, 4, first, 0, second, 4},
      {second, 1, second, 3, second, 0, second, 4},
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
  auto copyDoc = Doc(Cl("<p>a^b%c</p>"));
  const uint64_t id = TextId(*copyDoc, Cl("a^b%c"));
  QString fragment;
  ASSERT_TRUE(copyDoc->SerializeEditorRangeFragmentById(id, 2, id, 7, fragment, false));
  EXPECT_TRUE(fragment.contains(Cl("^b%"))) << fragment.toStdString();
}

// Chromium's editable text with Backspace and Delete at the end of, or before, each cluster kind
// where it takes the cluster whole as the editor does (after a trailing combining mark, jamo or
// vowel sign Chromium takes back only that mark; the editor removes the user-perceived character):
// the characters left and the caret equal ours.
TEST(HtmlEditPeerGraphemeKeys, BackspaceAndDeleteAsChromium)
{
  const QString nodeDir = HtmlEditPuppeteerDir();
  if (!kivBrowserPeer::Available(nodeDir))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  const struct {
    QString Text;
    int Offset;
    bool Backwards;
  } cases[] = {
      {Cl("a^b"), 1, false},
      {Cl("=b"), 0, false},
      {Cl("a%"), 9, true},
      {Cl("a%b"), 1, false},
      {Cl("~~"), 8, true},
      {Cl("~~"), 0, false},
      {QString::fromUtf16(u"a\U0001F44D\U0001F3FD"), 5, true},
      {QString::fromUtf16(u"a1\uFE0F\u20E3"), 4, true},
      {QString::fromUtf16(u"a\u2764\uFE0F"), 3, true},
      {QString::fromUtf16(u"x\u0915\u093F"), 1, false},
  };
  QByteArray input;
  for (const auto &c : cases)
    input += QJsonDocument(QJsonObject{{"text", c.Text},
                                       {"offset", c.Offset},
                                       {"key", c.Backwards ? "Backspace" : "Delete"}})
                 .toJson(QJsonDocument::Compact) +
             "\n";
  const QList<QByteArray> lines = kivBrowserPeer::Session(QString::fromUtf8(KIV_HTML_EDIT_DIR) + "/cluster_keys.mjs", nodeDir, input);
  ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const auto &c = cases[i];
    const QJsonObject theirs = QJsonDocument::fromJson(lines[i]).object();
    SCOPED_TRACE(c.Text.toStdString() + " at " + std::to_string(c.Offset) + (c.Backwards ? " backspace" : " delete"));
    auto doc = Doc("<p>" + c.Text + "</p>");
    THtmlNode *caret = nullptr;
    int offset = -1;
    ASSERT_TRUE(doc->DeleteAtById(TextId(*doc, c.Text), c.Offset, c.Backwards, caret, offset));
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret->Text, theirs.value("text").toString());
    EXPECT_EQ(offset, theirs.value("offset").toInt());
  }
}

// Random texts of the characters the conformance file samples (one of each break class) and a few
// more (a spacing vowel sign, a skin tone, a variation selector, a keycap, tag characters, Thai),
// segmented by Chromium's Intl.Segmenter: the file tests pairs and triples, this longer mixtures
// (indicator runs after joined emoji, marks after flags and the like).
TEST(HtmlEditPeerGraphemeKeys, RandomTextsSegmentAsChromium)
{
  const QString nodeDir = HtmlEditPuppeteerDir();
  if (!kivBrowserPeer::Available(nodeDir))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  const QList<char32_t> pool = {0x20,   0x0D,   0x0A,    0x01,    0x34F,   0x1F1E6, 0x1F1E7, 0x600,  0x903,
                                0x1100, 0x1160, 0x11A8,  0xAC00,  0xAC01,  0x231A,  0x300,   0x200D, 0x61,
                                0x93F,  0x915,  0x1F3FB, 0xFE0F,  0x20E3,  0x31,    0xA9,    0x1F600, 0xE0067,
                                0xE007F, 0x1F3F4, 0xE33,  0xE01,   0x1F468, 0x1F469, 0xAD,    0x2764};
  QRandomGenerator random(20261217);
  QStringList texts;
  for (int i = 0; i < 400; ++i) {
    QString t;
    const int n = 2 + random.bounded(9);
    for (int k = 0; k < n; ++k) {
      const char32_t cp = pool[random.bounded(int(pool.size()))];
      t += QString::fromUcs4(&cp, 1);
    }
    texts << t;
  }
  QByteArray input;
  for (const QString &t : texts)
    input += QJsonDocument(QJsonObject{{"segment", t}}).toJson(QJsonDocument::Compact) + "\n";
  const QList<QByteArray> lines = kivBrowserPeer::Session(QString::fromUtf8(KIV_HTML_EDIT_DIR) + "/cluster_keys.mjs", nodeDir, input);
  ASSERT_EQ(lines.size(), texts.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    std::set<int> boundaries;
    for (const QJsonValue v : QJsonDocument::fromJson(lines[i]).object().value("boundaries").toArray())
      boundaries.insert(v.toInt());
    QString codes;
    for (char32_t cp : texts[i].toUcs4())
      codes += QString::number(uint(cp), 16) + u' ';
    ExpectBoundaries(texts[i], boundaries, codes);
  }
}
