// Find and replace: the document as search text (blocks, skipped elements, atomic objects and
// the map back into the DOM), the match test with its folding and word rule, a Python reference
// over random texts, and the surface's find, replace-next, replace-all and selection by position.
#include "surface_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "html/dom/kivHtml.Dom.h"
#include "richedit/kivRichEditor.HtmlSearch.h"

using namespace kivSurfaceTest;
using namespace kivRichEditor;

namespace {

QString SearchTextOf(const QString &AHtml)
{
  std::unique_ptr<kivHtml::THtmlDomDocument> doc = kivHtml::THtmlDomDocument::Parse(AHtml);
  QString text;
  TKivHtmlSearchCharacters chars;
  EXPECT_TRUE(BuildSearchText(doc.get(), text, chars));
  EXPECT_EQ(qsizetype(chars.size()), text.size());
  return text;
}

TEST(HtmlSearchText, BlocksBreaksAndSkippedElements)
{
  EXPECT_EQ(SearchBlockTags().size(), 37);
  EXPECT_EQ(SearchSkippedTags().size(), 8);
  const struct {
    const char *Html;
    const char16_t *Text;
  } cases[] = {
      {"<p>ab</p><p>cd</p>", u"ab\r\ncd"},
      // Several block edges in a row give one break; none at the start or the end.
      {"<div><div><p>ab</p></div></div><ul><li>cd</li><li>ef</li></ul>", u"ab\r\ncd\r\nef"},
      {"<p></p><p>ab</p><p></p>", u"ab"},
      // Inline elements join.
      {"<p>a<b>b</b><span>c</span></p>", u"abc"},
      // Atomic objects separate like blocks.
      {"<p>ab<br>cd<img src=x.png>ef<hr>gh</p>", u"ab\r\ncd\r\nef\r\ngh"},
      {"<p>ab<br></p>", u"ab"},
      // Never searched.
      {"<p>ab<span contenteditable=\"FALSE\">xx</span>cd</p>", u"ab\r\ncd"},
      {"<p>ab<script>var x;</script><style>p{}</style>cd</p>", u"ab\r\ncd"},
      {"<html><head><title>T</title></head><body><p>ab</p></body></html>", u"ab"},
      {"<p>ab<!-- note -->cd</p>", u"abcd"},
      // Table cells are blocks.
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", u"a\r\nb\r\nc"},
      {"", u""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SearchTextOf(QString::fromUtf8(c.Html)), QString::fromUtf16(c.Text)) << c.Html;
  QString none;
  TKivHtmlSearchCharacters noChars;
  EXPECT_FALSE(BuildSearchText(nullptr, none, noChars));
}

TEST(HtmlSearchText, MapLeadsBackIntoTheDomAndDeepNestingDoesNotRecurse)
{
  std::unique_ptr<kivHtml::THtmlDomDocument> doc =
      kivHtml::THtmlDomDocument::Parse(QStringLiteral("<p>ab</p><p>cd</p>"));
  QString text;
  TKivHtmlSearchCharacters chars;
  ASSERT_TRUE(BuildSearchText(doc.get(), text, chars));
  ASSERT_EQ(text, QStringLiteral("ab\r\ncd"));
  const QList<kivHtml::THtmlNode *> nodes = doc->EditableTextNodes();
  ASSERT_EQ(nodes.size(), 2);
  const uint64_t ab = nodes.at(0)->NodeId, cd = nodes.at(1)->NodeId;
  const TKivHtmlSearchCharacters expected{{ab, 0, ab, 1}, {ab, 1, ab, 2}, {ab, 2, cd, 0},
                                          {ab, 2, cd, 0}, {cd, 0, cd, 1}, {cd, 1, cd, 2}};
  EXPECT_EQ(chars, expected);
  // Position to index: a start wins, else one past the last matching end, else -1.
  EXPECT_EQ(FindSearchCharIndex(chars, ab, 0), 0);
  EXPECT_EQ(FindSearchCharIndex(chars, ab, 1), 1);
  EXPECT_EQ(FindSearchCharIndex(chars, ab, 2), 2);  // the CR starts there
  EXPECT_EQ(FindSearchCharIndex(chars, cd, 0), 4);
  EXPECT_EQ(FindSearchCharIndex(chars, cd, 2), 6);
  EXPECT_EQ(FindSearchCharIndex(chars, cd, 5), -1);
  EXPECT_EQ(FindSearchCharIndex(chars, 0, 0), -1);

  // 200,000 nested elements: the walk keeps its own stack.
  const int depth = 200000;
  const QString deep = QStringLiteral("<span>").repeated(depth) + QStringLiteral("tief") +
                       QStringLiteral("</span>").repeated(depth);
  EXPECT_EQ(SearchTextOf(deep), QStringLiteral("tief"));
}

// The map keeps runs; every entry and every position lookup must agree with a plain list of
// entries searched one by one. Runs of one node that continue, restart or resume after another
// node, breaks of equal and of different edges, and empty appends.
TEST(HtmlSearchText, RunMapAgreesWithAPlainListOfEntries)
{
  QRandomGenerator random(20261217);
  for (int round = 0; round < 300; ++round) {
    TKivHtmlSearchCharacters map;
    std::vector<TKivHtmlSearchCharacter> plain;
    const int steps = random.bounded(1, 12);
    for (int s = 0; s < steps; ++s) {
      const uint64_t node = random.bounded(1, 4);
      const int32_t offset = random.bounded(0, 6);
      switch (random.bounded(4)) {
      case 0: {  // a text run through AppendText (possibly empty)
        const int32_t count = random.bounded(0, 5);
        map.AppendText(node, offset, count);
        for (int32_t k = 0; k < count; ++k)
          plain.push_back({node, offset + k, node, offset + k + 1});
        break;
      }
      case 1: {  // a text run entry by entry
        const int32_t count = random.bounded(1, 4);
        for (int32_t k = 0; k < count; ++k) {
          map.push_back({node, offset + k, node, offset + k + 1});
          plain.push_back({node, offset + k, node, offset + k + 1});
        }
        break;
      }
      case 2: {  // the text resumes where the last entry of the plain list ended
        if (plain.empty())
          break;
        const TKivHtmlSearchCharacter last = plain.back();
        map.AppendText(last.EndNodeId, last.EndOffset, 2);
        plain.push_back({last.EndNodeId, last.EndOffset, last.EndNodeId, last.EndOffset + 1});
        plain.push_back({last.EndNodeId, last.EndOffset + 1, last.EndNodeId, last.EndOffset + 2});
        break;
      }
      default: {  // a break: one or two equal edge entries, or an edge inside one node
        const uint64_t next = random.bounded(2) ? node : uint64_t(random.bounded(1, 4));
        const TKivHtmlSearchCharacter edge{node, offset, next, random.bounded(2) ? 0 : offset + 2};
        const int count = random.bounded(1, 3);
        for (int k = 0; k < count; ++k) {
          map.push_back(edge);
          plain.push_back(edge);
        }
      }
      }
    }
    ASSERT_EQ(map.size(), plain.size()) << "round " << round;
    for (size_t i = 0; i < plain.size(); ++i)
      ASSERT_EQ(map[i], plain[i]) << "round " << round << " index " << i;
    for (uint64_t node = 0; node <= 4; ++node)
      for (int offset = -1; offset <= 12; ++offset) {
        int expected = -1;
        for (size_t i = 0; i < plain.size() && expected < 0; ++i)
          if (plain[i].StartNodeId == node && plain[i].StartOffset == offset)
            expected = int(i);
        for (size_t i = plain.size(); i-- > 0 && expected < 0;)
          if (plain[i].EndNodeId == node && plain[i].EndOffset == offset)
            expected = int(i + 1);
        ASSERT_EQ(FindSearchCharIndex(map, node, offset), expected)
            << "round " << round << " node " << node << " offset " << offset;
      }
  }
  // A megabyte-sized text node is one run, whatever its length.
  TKivHtmlSearchCharacters big;
  big.AppendText(7, 0, 1 << 20);
  big.push_back({7, 1 << 20, 8, 0});
  big.push_back({7, 1 << 20, 8, 0});
  big.AppendText(8, 0, 3);
  EXPECT_EQ(big.RunCount(), 3u);
  EXPECT_EQ(big[(1 << 20) - 1], (TKivHtmlSearchCharacter{7, (1 << 20) - 1, 7, 1 << 20}));
  EXPECT_EQ(FindSearchCharIndex(big, 8, 3), (1 << 20) + 5);
}

TEST(HtmlSearchMatch, FoldingAndWholeWords)
{
  const struct {
    const char16_t *Text;
    const char16_t *Sought;
    int Index;
    bool WholeWord;
    bool MatchCase;
    bool Match;
  } cases[] = {
      {u"STRASSE", u"strasse", 0, false, true, false},
      {u"STRASSE", u"strasse", 0, false, false, true},
      {u"\u00c4rger", u"\u00e4", 0, false, false, false},  // only A-Z fold
      {u"\u00e4rger", u"\u00e4", 0, false, true, true},
      {u"Berg", u"er", 1, false, false, true},
      {u"Berg", u"er", 1, true, false, false},
      {u"er_1", u"er", 0, true, false, false},  // connector punctuation is part of a word
      {u"er.", u"er", 0, true, false, true},
      {u"der er", u"er", 4, true, false, true},  // at the very end
      {u"er", u"er", 0, true, false, true},
      {u"\u00fcber", u"ber", 1, true, false, false},
      {u"2er", u"er", 1, true, false, false},
      {u"e\u0301r", u"e", 0, true, false, false},  // a following combining mark
      {u"er\U0001D400", u"er", 0, true, false, false},  // the pair after it is one letter
      {u"\U0001D400er", u"er", 2, true, false, false},  // and before it
      {u"er\U0001F600", u"er", 0, true, false, true},    // an emoji is no word character
      {u"abc", u"abcd", 0, false, false, false},
      {u"abc", u"c", 3, false, false, false},
      {u"abc", u"a", -1, false, false, false},
      {u"", u"a", 0, false, false, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchSearchTextAt(QString::fromUtf16(c.Text), QString::fromUtf16(c.Sought), c.Index, c.WholeWord,
                                c.MatchCase),
              c.Match)
        << QString::fromUtf16(c.Text).toStdString() << " / " << QString::fromUtf16(c.Sought).toStdString();
  EXPECT_FALSE(IsSearchWordChar(QStringLiteral("ab"), 0));
  EXPECT_FALSE(IsSearchWordChar(QStringLiteral("ab"), 3));
  EXPECT_TRUE(IsSearchWordChar(QStringLiteral("ab"), 2));
  EXPECT_EQ(FindAllSearchMatches(QStringLiteral("aaaa"), QStringLiteral("aa"), false, false), (std::vector<int>{0, 2}));
}

// Random texts from an alphabet of letters in both cases, umlauts, digits, marks, connector and
// other punctuation and characters beyond the BMP; the reference and the routines must agree on
// every match position and on the replace-all scan.
TEST(HtmlSearchPeer, PythonReferenceAgreesOnRandomTexts)
{
  const QString alphabet = QString::fromUtf16(u"aAbBeErRsS\u00e4\u00c4\u00df_.- 1\u00b2\u0301\u4e2d\u203f\u01c5") +
                           QString::fromUcs4(U"\U0001D400\U0001F600");
  QList<QString> letters;
  for (qsizetype i = 0; i < alphabet.size(); ++i) {
    if (alphabet.at(i).isHighSurrogate()) {
      letters << alphabet.mid(i, 2);
      ++i;
    } else {
      letters << alphabet.mid(i, 1);
    }
  }
  QRandomGenerator random(138);
  QJsonArray cases;
  struct TCase {
    QString Text, Sought;
    bool MatchCase, WholeWord;
  };
  QList<TCase> mine;
  for (int n = 0; n < 1000; ++n) {
    QString text;
    const int length = random.bounded(0, 40);
    for (int i = 0; i < length; ++i)
      text += letters.at(random.bounded(int(letters.size())));
    QString sought;
    const int soughtLength = random.bounded(1, 4);
    for (int i = 0; i < soughtLength; ++i)
      sought += letters.at(random.bounded(4 + int(random.bounded(2)) * (int(letters.size()) - 4)));
    const TCase c{text, sought, random.bounded(2) == 1, random.bounded(2) == 1};
    mine << c;
    cases.append(QJsonObject{{"text", c.Text}, {"sought", c.Sought}, {"matchCase", c.MatchCase},
                             {"wholeWord", c.WholeWord}});
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("cases.json")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
  file.close();
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               QStringList{QString::fromUtf8(KIV_RICHEDIT_TEST_DIR) + QStringLiteral("/search_reference.py"),
                           file.fileName()});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonArray answers = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
  ASSERT_EQ(answers.size(), mine.size());
  int matched = 0;
  for (int n = 0; n < mine.size(); ++n) {
    const TCase &c = mine.at(n);
    std::vector<int> every;
    for (int i = 0; i < c.Text.size(); ++i)
      if (MatchSearchTextAt(c.Text, c.Sought, i, c.WholeWord, c.MatchCase))
        every.push_back(i);
    std::vector<int> refEvery, refScan;
    for (const QJsonValue v : answers.at(n).toObject().value("all").toArray())
      refEvery.push_back(v.toInt());
    for (const QJsonValue v : answers.at(n).toObject().value("scan").toArray())
      refScan.push_back(v.toInt());
    EXPECT_EQ(every, refEvery) << c.Text.toStdString() << " / " << c.Sought.toStdString();
    EXPECT_EQ(FindAllSearchMatches(c.Text, c.Sought, c.MatchCase, c.WholeWord), refScan)
        << c.Text.toStdString() << " / " << c.Sought.toStdString();
    matched += int(refScan.size());
  }
  // The random cases are worth something only when many of them match.
  EXPECT_GT(matched, 100);
}

// ---------------------------------------------------------------------------------------------
// The surface's commands

class TSurfaceSearch : public TSurfaceFixture {};

THtmlTextSourceRange SpanOf(TKivHtmlEditorSurface &S, const QString &ANeedle, int AFrom, int ALength)
{
  const THtmlTextSourceRange r = CaretAt(S, ANeedle);
  return {r.StartNodeId, r.StartTextOffset + AFrom, r.StartNodeId, r.StartTextOffset + AFrom + ALength};
}

TEST_F(TSurfaceSearch, FindSelectsMatchesInBothDirectionsWithAndWithoutWrap)
{
  auto s = MakeSurface(QStringLiteral("<html><body><p>Der Berg, der Ber und er.</p><p>ab</p><p>cd</p>"
                                      "<p contenteditable=\"false\">geheim</p><script>var geheim;</script>"
                                      "</body></html>"));
  const THtmlTextSourceRange first = SpanOf(*s, QStringLiteral("Der Berg"), 0, 3);
  const THtmlTextSourceRange second = SpanOf(*s, QStringLiteral("Der Berg"), 10, 3);
  // Without a selection forward starts at the beginning, backward at the end.
  s->Viewport()->ClearSelection();
  ASSERT_TRUE(s->FindText(QStringLiteral("der"), khsdForward, false, false, false));
  EXPECT_EQ(ViewerSelection(*s), first);
  ASSERT_TRUE(s->FindText(QStringLiteral("der"), khsdForward, false, false, false));
  EXPECT_EQ(ViewerSelection(*s), second);
  // From the last match: nothing further without wrap (the selection stays), the first with it.
  EXPECT_FALSE(s->FindText(QStringLiteral("der"), khsdForward, false, false, false));
  EXPECT_EQ(ViewerSelection(*s), second);
  ASSERT_TRUE(s->FindText(QStringLiteral("der"), khsdForward, false, false, true));
  EXPECT_EQ(ViewerSelection(*s), first);
  // Backward from the first: nothing without wrap, the last with it.
  EXPECT_FALSE(s->FindText(QStringLiteral("der"), khsdBackward, false, false, false));
  ASSERT_TRUE(s->FindText(QStringLiteral("der"), khsdBackward, false, false, true));
  EXPECT_EQ(ViewerSelection(*s), second);
  // Case and whole words.
  s->Viewport()->ClearSelection();
  ASSERT_TRUE(s->FindText(QStringLiteral("der"), khsdForward, true, false, false));
  EXPECT_EQ(ViewerSelection(*s), second);
  s->Viewport()->ClearSelection();
  ASSERT_TRUE(s->FindText(QStringLiteral("er"), khsdForward, false, true, false));
  EXPECT_EQ(ViewerSelection(*s), SpanOf(*s, QStringLiteral("Der Berg"), 22, 2));
  // Across a block edge.
  ASSERT_TRUE(s->FindText(QStringLiteral("b\r\nc"), khsdForward, false, false, true));
  const THtmlTextSourceRange ab = CaretAt(*s, QStringLiteral("ab"));
  const THtmlTextSourceRange cd = CaretAt(*s, QStringLiteral("cd"));
  EXPECT_EQ(ViewerSelection(*s), (THtmlTextSourceRange{ab.StartNodeId, 1, cd.StartNodeId, 1}));
  // Never in a non-editable element or a script; nothing longer than the document.
  EXPECT_FALSE(s->FindText(QStringLiteral("geheim"), khsdForward, false, false, true));
  EXPECT_FALSE(s->FindText(QStringLiteral("x").repeated(200), khsdForward, false, false, true));
  EXPECT_FALSE(s->FindText(QString(), khsdForward, false, false, true));
}

TEST_F(TSurfaceSearch, FindScrollsTheMatchIntoView)
{
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < 80; ++i)
    html += QStringLiteral("<p>Zeile %1</p>").arg(i);
  html += QStringLiteral("<p>Ende hier</p></body></html>");
  auto s = MakeSurface(html, 400, 200);
  s->Viewport()->ScrollTo(0, 0);
  ASSERT_TRUE(s->FindText(QStringLiteral("Ende"), khsdForward, true, true, false));
  kivHtml::TRectF match = s->Viewport()->Canvas()->GetSelectionRect();
  const float y = s->Viewport()->ContentScrollPosition().Y;
  EXPECT_GT(y, 0);
  EXPECT_GE(match.Top, y);
  EXPECT_LE(match.Bottom, y + s->Viewport()->ViewportHeight());
  // Back to the top: the first line lies above the view.
  ASSERT_TRUE(s->FindText(QStringLiteral("Zeile 0"), khsdBackward, true, true, false));
  match = s->Viewport()->Canvas()->GetSelectionRect();
  EXPECT_LE(s->Viewport()->ContentScrollPosition().Y, match.Top);
}

TEST_F(TSurfaceSearch, ReplaceNextReplacesTheFollowingMatch)
{
  auto s = MakeSurface(QStringLiteral("<html><body><p>eins eins eins</p></body></html>"));
  s->SetSelectionSourceRange(SpanOf(*s, QStringLiteral("eins"), 0, 4));
  ASSERT_TRUE(s->ReplaceNext(QStringLiteral("eins"), QStringLiteral("zwei"), false, false, false));
  EXPECT_EQ(BodyText(*s), QStringLiteral("eins zwei eins|"));
  ASSERT_TRUE(s->ReplaceNext(QStringLiteral("eins"), QStringLiteral("drei"), false, false, false));
  EXPECT_EQ(BodyText(*s), QStringLiteral("eins zwei drei|"));
  EXPECT_FALSE(s->ReplaceNext(QStringLiteral("eins"), QStringLiteral("vier"), false, false, false));
  ASSERT_TRUE(s->ReplaceNext(QStringLiteral("eins"), QStringLiteral("vier"), false, false, true));
  EXPECT_EQ(BodyText(*s), QStringLiteral("vier zwei drei|"));
}

TEST_F(TSurfaceSearch, ReplaceAllIsOneUndoStepWithoutOverlaps)
{
  auto s = MakeSurface(QStringLiteral("<html><body><p>aaaa</p><p>xAAx</p><p>aa_a</p></body></html>"));
  int changes = 0;
  s->OnChange = [&](QObject *) { ++changes; };
  const int undoBefore = int(s->DocumentModel()->UndoStack().size());
  EXPECT_EQ(s->ReplaceAll(QStringLiteral("aa"), QStringLiteral("b"), false, false), 4);
  EXPECT_EQ(BodyText(*s), QStringLiteral("bb|xbx|b_a|"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(int(s->DocumentModel()->UndoStack().size()), undoBefore + 1);
  EXPECT_EQ(s->Viewport()->Html(), s->DocumentModel()->EditingHtml());
  ASSERT_TRUE(s->Undo());
  EXPECT_EQ(BodyText(*s), QStringLiteral("aaaa|xAAx|aa_a|"));
  // Whole words and case; no match changes nothing.
  EXPECT_EQ(s->ReplaceAll(QStringLiteral("AA"), QStringLiteral("c"), true, false), 1);
  EXPECT_EQ(BodyText(*s), QStringLiteral("aaaa|xcx|aa_a|"));
  EXPECT_EQ(s->ReplaceAll(QStringLiteral("aa"), QStringLiteral("c"), false, true), 0);
  EXPECT_EQ(s->ReplaceAll(QStringLiteral("zz"), QStringLiteral("c"), false, false), 0);
  EXPECT_EQ(s->ReplaceAll(QStringLiteral("a").repeated(100), QStringLiteral("c"), false, false), 0);
  EXPECT_EQ(changes, 3);
}

TEST_F(TSurfaceSearch, SelectDocumentTextRangeByPosition)
{
  auto s = MakeSurface(QStringLiteral("<html><body><p>ab</p><p>cd</p></body></html>"));
  const THtmlTextSourceRange ab = CaretAt(*s, QStringLiteral("ab"));
  const THtmlTextSourceRange cd = CaretAt(*s, QStringLiteral("cd"));
  ASSERT_TRUE(s->SelectDocumentTextRange(1, 4));
  EXPECT_EQ(ViewerSelection(*s), (THtmlTextSourceRange{ab.StartNodeId, 1, cd.StartNodeId, 1}));
  EXPECT_TRUE(s->SelectDocumentTextRange(5, 1));
  EXPECT_FALSE(s->SelectDocumentTextRange(5, 2));
  EXPECT_FALSE(s->SelectDocumentTextRange(6, 1));
  EXPECT_FALSE(s->SelectDocumentTextRange(-1, 1));
  EXPECT_FALSE(s->SelectDocumentTextRange(0, 0));
}

} // namespace
