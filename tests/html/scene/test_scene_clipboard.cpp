// Copying from the viewer: the "HTML Format" payload byte for byte (offsets by hand and from a
// Python peer that counts the UTF-8 bytes itself), style and body scans, the document text with
// its source map against a per-character walk written from the rules (on fixtures and real mail
// documents), finding a selected text's DOM range, checking a fragment against the selection,
// the clipboard's mime data, and link activation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneClipboard.h"
#include "scene_build_test_util.h"

using namespace kivHtml;

namespace {

// ---------------------------------------------------------------------------------------------
// A second form of the text walk: one entry per character, recursive, written straight from the
// rules, to compare the run map with.

struct TClipboardOracle {
  // Grows in step with Map: each UTF-16 unit added here gets exactly one entry there, so an index
  // into Text is also an index into Map. Find depends on that.
  QString Text;
  THtmlClipboardSourceCharacters Map;
  // A line break that is owed but not yet written. It is a flag and not a counter, so several
  // reasons for a break in a row still give one, and a break owed at the end of the document is
  // never written.
  bool Pending = false;
  // The node that gave the latest character. It points into the walked document and is not owned,
  // so the document has to outlive the walk.
  const THtmlNode *Last = nullptr;
  // Offset just behind the last character of Last: the text length for a text node, 1 for an
  // atomic node. A break starts there in the map.
  int32_t LastLength = 0;

  // Writes the owed break just before new content, when both of its neighbours are known. CR and
  // LF get the same entry, from the end of Last to AOffset in ANext. For "x" and "y" in two divs
  // both are {x, 1, y, 0}.
  void Break(const THtmlNode *ANext, int32_t AOffset)
  {
    // Without text before it there is nothing to separate, so a break at the start of the document
    // is dropped. The flag is cleared below in either case.
    if (Pending && !Text.isEmpty() && Last) {
      for (int i = 0; i < 2; ++i)
        Map.append({Last->NodeId, LastLength, ANext->NodeId, AOffset});
      Text += QStringLiteral("\r\n");
    }
    Pending = false;
  }

  // Visits the nodes in document order and carries the state in the members, so one object serves
  // one document. The order of the checks matters: skipped tags come before atomic nodes, and
  // atomic nodes before blocks.
  void Walk(const THtmlNode *ANode)
  {
    // The contents of these elements never reach the text, but the element itself still separates
    // what stands before and after it.
    static const QStringList skipped = {"head", "style", "script", "title", "meta", "link", "base", "template", "noscript"};
    static const QStringList blocks = QStringLiteral(
        "address article aside blockquote dd div dl dt fieldset figcaption figure footer form h1 h2 h3 h4 h5 h6 header "
        "hgroup hr li main nav ol p pre section table tbody td tfoot th thead tr ul").split(QLatin1Char(' '));
    // Both lists are in lower case, so the tag is lowered once here and used for all the
    // comparisons below.
    const QString tag = AsciiLower(ANode->TagName);
    switch (ANode->Kind) {
    case THtmlNodeKind::hnText:
      // An empty text node must return before Break. Otherwise it would use up the owed break, and
      // the break would point at a node that has no characters.
      if (ANode->Text.isEmpty())
        return;
      Break(ANode, 0);
      // Counts UTF-16 units, not code points, so a character outside the basic plane such as
      // U+1F600 takes two entries in the map.
      for (int i = 0; i < ANode->Text.size(); ++i) {
        Text += ANode->Text[i];
        Map.append({ANode->NodeId, i, ANode->NodeId, i + 1});
      }
      Last = ANode;
      LastLength = int32_t(ANode->Text.size());
      return;
    // These leave no trace at all. Unlike a skipped element they do not ask for a break, so text
    // on both sides of a comment stays joined.
    case THtmlNodeKind::hnComment:
    case THtmlNodeKind::hnDoctype:
    case THtmlNodeKind::hnRawText:
      return;
    default:
      break;
    }
    // A skipped element acts as a separator: "a<script>b</script>c" gives "a", a break and "c".
    // With no text yet, nothing is owed.
    if (ANode->Kind == THtmlNodeKind::hnElement && skipped.contains(tag)) {
      Pending = Pending || !Text.isEmpty();
      return;
    }
    // An atomic node counts as one character and its children are not walked. A picture with an
    // img inside therefore gives a single U+FFFC and not two.
    if (IsEditorAtomicNode(ANode)) {
      // These two become a break instead of a placeholder. In "b<br><br>c" the second one finds
      // the flag already set, so only one CR LF is written.
      if (tag == QLatin1String("br") || tag == QLatin1String("hr")) {
        Pending = Pending || !Text.isEmpty();
        return;
      }
      Break(ANode, 0);
      // The object replacement character stands for the whole node. Its entry runs from offset 0
      // to 1 of the node itself, as if the node were a text of length one.
      Text += QChar(0xFFFC);
      Map.append({ANode->NodeId, 0, ANode->NodeId, 1});
      Last = ANode;
      LastLength = 1;
      return;
    }
    // The element check keeps the root and other nodes that are not elements from counting as
    // blocks.
    const bool block = ANode->Kind == THtmlNodeKind::hnElement && blocks.contains(tag);
    // A block breaks from the text before it even when it turns out to be empty: "x<p></p>y" owes
    // its break here, not after the children.
    if (block && !Text.isEmpty())
      Pending = true;
    // Remembered so that only a block whose children added text owes a break at its end. For
    // "<div>x</div><div>y</div>" the end of the first div sets the flag, the start of the second
    // leaves it set, and y writes one break.
    const qsizetype before = Text.size();
    for (const THtmlNode *child : ANode->Children)
      Walk(child);
    if (block && Text.size() > before)
      Pending = true;
  }

  // The Part's search over the per-character map and the collapse's index map.
  bool Find(const QString &ASelected, THtmlClipboardSourceCharacter &ARange) const
  {
    // Cleared first, so that each early return leaves the same default range that the tested
    // function has to give when it finds nothing.
    ARange = {};
    qsizetype first = -1, last = -1;
    // The exact text is tried first. An empty selection must not get here, because indexOf finds
    // an empty string at position 0.
    const qsizetype s = ASelected.isEmpty() ? -1 : Text.indexOf(ASelected);
    if (s >= 0) {
      // Both ends are inclusive indexes into Map, hence the minus one.
      first = s;
      last = s + ASelected.size() - 1;
    } else {
      // Maps each position of the collapsed text back to a position in Text. For "x\r\ny" it is
      // {0, 1, 3}, so the selection "x y" is found at 0 and gives first 0 and last 3.
      QList<qsizetype> index;
      const QString collapsed = CollapseWhitespaceWithIndexMap(Text, index);
      const QString selected = CollapseWhitespace(ASelected);
      // A selection of white space alone collapses to nothing and counts as not found.
      const qsizetype at = selected.isEmpty() ? -1 : collapsed.indexOf(selected);
      if (at < 0)
        return false;
      first = index[at];
      last = index[at + selected.size() - 1];
    }
    // Guards the two lookups in Map below, which must stay within its bounds.
    if (first < 0 || last < first || last > Map.size() - 1)
      return false;
    // The range joins the start of the first character with the end of the last one, so the two
    // may lie in different nodes.
    ARange = {Map[first].StartNodeId, Map[first].StartOffset, Map[last].EndNodeId, Map[last].EndOffset};
    // Node id 0 stands for no node, so a range that touches it is not a hit.
    return ARange.StartNodeId != 0 && ARange.EndNodeId != 0;
  }
};

// A file that cannot be opened gives an empty string and no failure here. The corpus leaves such a
// file out, and the count check in the comparison test notices when too many are gone.
QString ClipboardTestRead(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Ends with a slash, because callers append a relative path directly. It is the parent of the
// scene folder, where the layout and pipeline fixtures lie.
QString ClipboardTestDocuments() { return QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/../"); }

// Hand-made documents and real mail documents of the other HTML suites.
QStringList ClipboardTestCorpus()
{
  // Six small documents for the edge cases: adjacent blocks, skipped elements, atomic nodes, empty
  // cells, comments, and Unicode white space next to a character made of two UTF-16 units.
  QStringList r = {
      QStringLiteral("<div>x</div><div>y</div>"),
      QStringLiteral("<p>a<script>b</script>c</p><p>d<br>e<br><br>f</p>"),
      QStringLiteral("<head><title>T</title><style>p{}</style></head><body><p>Hallo <b>Welt</b></p><img src=a.png>"
                     "<picture><img src=b.png></picture>x<hr>y</body>"),
      QStringLiteral("<table><tr><td>1</td><td>2</td></tr><tr><td></td><td>3<!-- c --></td></tr></table>z"),
      QStringLiteral("<ul><li>eins</li><li><p>zwei</p></li></ul><noscript>n</noscript><template>t</template>Ende"),
      QStringLiteral("<p></p><div><span></span></div>   <p>\u00e4 \u2003 \U0001F600</p>")};
  // Five more when all files can be read, which makes eleven documents at most.
  for (const char *file : {"layout/fixtures/newsletters/10-event.html", "layout/fixtures/newsletters/11-digest.html",
                           "layout/fixtures/newsletters/12-receipt.html", "pipeline/fixtures/newsletter-soup.html",
                           "pipeline/fixtures/outlook-export.html"}) {
    const QString html = ClipboardTestRead(ClipboardTestDocuments() + QLatin1String(file));
    if (!html.isEmpty())
      r << html;
  }
  return r;
}

// Makes payloads comparable with the hex lines the peer prints, and keeps a mismatch readable in
// the test output.
QString Hex(const QByteArray &ABytes) { return QString::fromLatin1(ABytes.toHex()); }

} // namespace

// Computes the offsets from the parts instead of reading them back out of the payload, so an error
// in the header cannot confirm itself.
TEST(SceneClipboard, PayloadOffsetsByHand)
{
  struct TCase {
    QString Fragment, Source;
    qsizetype PrefixBytes, FragmentBytes;
  };
  // Pure ASCII, so the QString length, 45, is also the number of bytes. The same holds for the
  // styled prefix.
  const QString empty = QStringLiteral("<html><head></head><body><!--StartFragment-->");
  // The style blocks are taken over as they are written, in source order and from head and body
  // alike. The upper case tag and the blank in its end tag have to survive.
  const QString styled = QStringLiteral("<html><head><style>p{color:red}</style><STYLE type=\"text/css\">b{}</STYLE >"
                                        "</head><body><!--StartFragment-->");
  const TCase cases[] = {
      {QStringLiteral("x"), QString(), empty.size(), 1},
      {QStringLiteral("\u00e4"), QStringLiteral("<p>ohne Stil</p>"), empty.size(), 2},
      {QStringLiteral("<b>x</b>"),
       QStringLiteral("<head><style>p{color:red}</style></head><body><STYLE type=\"text/css\">b{}</STYLE ><p>x</p></body>"),
       styled.size(), 8},
  };
  for (const TCase &c : cases) {
    const QByteArray p = BuildHtmlClipboardPayload(c.Fragment, c.Source);
    // The 32 bytes behind the fragment are the 18 of the end marker and the 14 of
    // "</body></html>". For "x" without styles that makes 45 + 1 + 32 = 78.
    const qsizetype w = c.PrefixBytes + c.FragmentBytes + 32;
    // Each number is padded to ten digits, so the header is 105 bytes long whatever the values
    // are. For "x" the four offsets are 105, 183, 150 and 151.
    const QByteArray header = QStringLiteral("Version:1.0\r\nStartHTML:%1\r\nEndHTML:%2\r\nStartFragment:%3\r\nEndFragment:%4\r\n")
                                  .arg(105, 10, 10, QLatin1Char('0'))
                                  .arg(105 + w, 10, 10, QLatin1Char('0'))
                                  .arg(105 + c.PrefixBytes, 10, 10, QLatin1Char('0'))
                                  .arg(105 + c.PrefixBytes + c.FragmentBytes, 10, 10, QLatin1Char('0'))
                                  .toLatin1();
    // Checks the expected header itself. All offsets below build on 105, so the test stops when
    // this is wrong.
    ASSERT_EQ(header.size(), 105);
    EXPECT_EQ(p.left(105), header) << c.Fragment.toStdString();
    EXPECT_EQ(p.size(), 105 + w);
    EXPECT_TRUE(p.mid(105).startsWith("<html><head>"));
    // The header's fragment offsets must cut out exactly the fragment's bytes, without the markers
    // on either side.
    EXPECT_EQ(p.mid(105 + c.PrefixBytes, c.FragmentBytes), c.Fragment.toUtf8());
    EXPECT_TRUE(p.mid(105 + c.PrefixBytes + c.FragmentBytes).startsWith("<!--EndFragment-->"));
    EXPECT_TRUE(p.endsWith("</body></html>"));
    // The document part is what remains once the header is cut off.
    EXPECT_EQ(HtmlClipboardPayloadDocument(p), p.mid(105));
  }
  EXPECT_EQ(BuildHtmlClipboardPayload(QStringLiteral("x"), QString()).mid(105),
            QByteArray("<html><head></head><body><!--StartFragment-->x<!--EndFragment--></body></html>"));
}

TEST(SceneClipboard, PayloadMatchesThePythonPeer)
{
  if (!kivSceneBuildTest::SceneTestHasPython("json"))
    GTEST_SKIP() << "python3 is not installed";
  // Covers multi-byte text, mixed case tags with line breaks inside them, a style that is never
  // closed, names that merely begin with "style", and an empty fragment.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("x"), QString()},
      {QStringLiteral("\u00e4"), QStringLiteral("<p>\u00e4</p>")},
      {QStringLiteral("<p>Gr\u00fc\u00dfe \U0001F600</p>"),
       QStringLiteral("<html><head><style>p{color:red}</style><title>t</title></head><body>"
                      "<Style media=\"print\">\n.a{}\n</sTyle\n>text<style>.b{}</style ></body></html>")},
      {QStringLiteral("<table><tr><td>1</td></tr></table>"), QStringLiteral("<style>unclosed")},
      {QString(), QStringLiteral("<styles>no</styles><style>.c{}</style><stylex>")},
  };
  nlohmann::json input = nlohmann::json::array();
  for (const auto &[fragment, source] : cases)
    input.push_back({{"fragment", fragment.toStdString()}, {"source", source.toStdString()}});
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("cases.json"));
  {
    // The inner scope closes the file, and so flushes it, before the peer is started. Without it
    // the peer could read an incomplete file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(input.dump()));
  }
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          {QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/clipboard_html_format_peer.py"), path});
  // The peer gets at most 60 seconds. Exit code and line count are asserted as well, since the
  // loop below indexes the lines by case.
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), qsizetype(cases.size()));
  // The peer prints one line of hex per case in the order of the input, so the index alone pairs
  // them.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Hex(BuildHtmlClipboardPayload(cases[i].first, cases[i].second)).toStdString(), lines[i].toStdString())
        << "case " << i;
}

TEST(SceneClipboard, StyleBlocksAndBodyByLinearScans)
{
  struct TCase {
    const char *Html;
    const char *Styles;
    const char *Body;  // null: unchanged
  };
  // A tag name has to end where "body" or "style" ends: "<bodyx>" and "<styles>" do not count,
  // while "<style-x>" does, because the hyphen ends the name. A body without an end tag leaves the
  // whole text unchanged, and a style that is never closed gives no block.
  const TCase cases[] = {
      {"<html><BODY class=x>inner</BODY ></html>", "", "inner"},
      {"kein Rumpf", "", nullptr},
      {"<bodyx>a</body>", "", nullptr},
      {"<body>a", "", nullptr},
      {"<body>a</body><body>b</body>", "", "a"},
      {"<body>a</bodyx>b</body\n\t>", "", "a</bodyx>b"},
      {"<body\n>\n</body>", "", "\n"},
      {"<style>a{}</style><body><STYLE x=1>b{}</STYLE ><p>t</p></body>", "<style>a{}</style><STYLE x=1>b{}</STYLE >",
       "<STYLE x=1>b{}</STYLE ><p>t</p>"},
      {"<style>a{}</style><style>offen", "<style>a{}</style>", nullptr},
      {"<styles>x</styles><style-x>y</style><style>z</style>", "<style-x>y</style><style>z</style>", nullptr},
      {"<style>a</style x><style>b</style>", "<style>a</style x><style>b</style>", nullptr},
  };
  for (const TCase &c : cases) {
    const QString html = QString::fromUtf8(c.Html);
    EXPECT_EQ(ExtractHtmlStyleBlocks(html).toStdString(), c.Styles) << c.Html;
    // The null pointer and the empty string differ here: null expects the input back, while ""
    // would expect an empty body.
    EXPECT_EQ(ExtractBodyInnerHtml(html).toStdString(), c.Body ? c.Body : c.Html) << c.Html;
  }
}

TEST(SceneClipboard, TextExtraction)
{
  struct TCase {
    const char *Html;
    QString Text;
  };
  // Breaks stand only between pieces of text, never at the start or the end, and neighbouring
  // reasons for a break merge into one. Inline elements such as span join without any separator.
  const TCase cases[] = {
      {"<div>x</div><div>y</div>", QStringLiteral("x\r\ny")},
      {"<div>x</div><script>y</script><div>z</div>", QStringLiteral("x\r\nz")},
      {"<p>a<script>b</script>c</p>", QStringLiteral("a\r\nc")},
      {"<div></div><p>x</p><p></p><p>y</p><div></div>", QStringLiteral("x\r\ny")},
      {"a<br>b<br><br>c<hr>d", QStringLiteral("a\r\nb\r\nc\r\nd")},
      {"<br>a<br>", QStringLiteral("a")},
      {"<p>a<img src=x>b</p>", QStringLiteral("a\uFFFCb")},
      {"<picture><img src=x></picture>", QStringLiteral("\uFFFC")},
      {"<head><title>T</title></head><body>Hallo<!-- nein --></body>", QStringLiteral("Hallo")},
      {"<ul><li>eins</li><li>zwei</li></ul>", QStringLiteral("eins\r\nzwei")},
      {"<table><tr><td>1</td><td>2</td></tr></table>", QStringLiteral("1\r\n2")},
      {"<span>a</span><span>b</span>", QStringLiteral("ab")},
  };
  for (const TCase &c : cases) {
    const auto doc = ParseHtmlDocument(QString::fromUtf8(c.Html));
    ASSERT_NE(doc, nullptr) << c.Html;
    QString text;
    THtmlDomTextSourceMap map;
    EXPECT_TRUE(ExtractDomTextWithSourceMap(doc.get(), text, map)) << c.Html;
    EXPECT_EQ(text, c.Text) << c.Html;
    // The map covers every UTF-16 unit of the text, both characters of each line break included.
    EXPECT_EQ(map.Count(), text.size()) << c.Html;
  }
  // Text and map are filled beforehand, so the checks after the null document prove that the call
  // empties them and does not just leave them alone.
  QString text = QStringLiteral("alt");
  THtmlDomTextSourceMap map;
  map.AppendText(7, 3);
  EXPECT_FALSE(ExtractDomTextWithSourceMap(nullptr, text, map));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(map.Count(), 0);
  EXPECT_TRUE(map.Runs().isEmpty());

  // The map of two divs: x, the line break (both characters from the end of x to the start of
  // y), y.
  const auto doc = ParseHtmlDocument(QStringLiteral("<div>x</div><div>y</div>"));
  ASSERT_TRUE(ExtractDomTextWithSourceMap(doc.get(), text, map));
  uint64_t x = 0, y = 0;
  // The document has exactly two text nodes, so whatever is not "x" must be y. The ids are looked
  // up because the test does not know how the parser numbers its nodes.
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *ANode) {
    if (ANode->Kind == THtmlNodeKind::hnText)
      (ANode->Text == QLatin1String("x") ? x : y) = ANode->NodeId;
    return true;
  });
  ASSERT_NE(x, 0u);
  ASSERT_NE(y, 0u);
  const THtmlClipboardSourceCharacters expected = {{x, 0, x, 1}, {x, 1, y, 0}, {x, 1, y, 0}, {y, 0, y, 1}};
  EXPECT_EQ(map.ToCharacters(), expected);
  // Three runs hold the four characters: x, the break as one run of two, and y.
  EXPECT_EQ(map.Runs().size(), 3);
}

TEST(SceneClipboard, RunMapAnswersAsThePerCharacterMap)
{
  const QStringList corpus = ClipboardTestCorpus();
  // The corpus has eleven documents when complete, so this tolerates two unreadable files but not
  // the loss of all of them, which would leave only the six small ones.
  ASSERT_GE(corpus.size(), 9) << "the mail documents of the layout and pipeline suites are missing";
  for (const QString &html : corpus) {
    const auto doc = ParseHtmlDocument(html);
    ASSERT_NE(doc, nullptr);
    TClipboardOracle oracle;
    oracle.Walk(doc->Root());
    QString text;
    THtmlDomTextSourceMap map;
    ASSERT_TRUE(ExtractDomTextWithSourceMap(doc.get(), text, map));
    // The text is compared first and ends the test on a difference, because the map entries can
    // only be compared for equal texts.
    ASSERT_EQ(text, oracle.Text) << html.left(80).toStdString();
    ASSERT_TRUE(map.ToCharacters() == oracle.Map) << html.left(80).toStdString();
    // Selections at several places, as they are and with their white space changed.
    for (int k = 0; k < 8 && !text.isEmpty(); ++k) {
      // Eight starting points spread over the text. With 400 characters they are 0, 50, 100 and so
      // on up to 350. Near the end mid simply returns fewer than 40 characters.
      const qsizetype at = text.size() * k / 8;
      QString selected = text.mid(at, 40);
      // The first variant is found by the exact search. The other two change line breaks or add
      // white space at the ends, which generally leads to the search in the collapsed text.
      for (const QString &variant : {selected, QString(selected).replace(QStringLiteral("\r\n"), QStringLiteral("  ")),
                                     QStringLiteral(" ") + selected.simplified() + QStringLiteral("\t")}) {
        THtmlClipboardSourceCharacter mine, theirs;
        const bool found = FindDomTextSourceRange(doc.get(), variant, mine);
        // This call also fills theirs, so the comparison of the ranges has to come after it. Where
        // both searches fail, both ranges must be the default one.
        EXPECT_EQ(found, oracle.Find(variant, theirs)) << variant.toStdString();
        EXPECT_TRUE(mine == theirs) << variant.toStdString();
      }
    }
  }
}

TEST(SceneClipboard, FindingTheRangeOfASelectedText)
{
  // In the first text node the line feed is at 5, three blanks follow, and "Welt" runs from 9 to
  // 13. These are the offsets used in the cases below.
  const auto doc = ParseHtmlDocument(QStringLiteral("<p>Hallo\n   Welt</p><div>x</div><div>y</div><p>a\u00a0b</p>"));
  ASSERT_NE(doc, nullptr);
  QString text;
  THtmlDomTextSourceMap map;
  ASSERT_TRUE(ExtractDomTextWithSourceMap(doc.get(), text, map));
  uint64_t hallo = 0, x = 0, y = 0;
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *ANode) {
    if (ANode->Kind == THtmlNodeKind::hnText) {
      if (ANode->Text.startsWith(QLatin1String("Hallo")))
        hallo = ANode->NodeId;
      else if (ANode->Text == QLatin1String("x"))
        x = ANode->NodeId;
      else if (ANode->Text == QLatin1String("y"))
        y = ANode->NodeId;
    }
    return true;
  });
  struct TCase {
    QString Selected;
    bool Found;
    THtmlClipboardSourceCharacter Range;
  };
  // "Hallo  Welt" with two blanks does not occur literally and is found by collapsing, yet its
  // range covers the original white space. "Welt\r\nx" is found as it stands, because the
  // extraction puts that break between the blocks.
  const TCase cases[] = {
      {QStringLiteral("Welt"), true, {hallo, 9, hallo, 13}},
      {QStringLiteral("Hallo  Welt"), true, {hallo, 0, hallo, 13}},
      {QStringLiteral("x y"), true, {x, 0, y, 1}},
      {QStringLiteral("Welt\r\nx"), true, {hallo, 9, x, 1}},
      {QStringLiteral("a b"), true, {}},
      {QString(), false, {}},
      {QStringLiteral(" \t "), false, {}},
      {QStringLiteral("nirgends"), false, {}},
  };
  for (const TCase &c : cases) {
    // Starts with values that fit no case, so a failed search has to reset the range and cannot
    // just return false.
    THtmlClipboardSourceCharacter range{1, 2, 3, 4};
    EXPECT_EQ(FindDomTextSourceRange(doc.get(), c.Selected, range), c.Found) << c.Selected.toStdString();
    if (!c.Found)
      EXPECT_TRUE(range == THtmlClipboardSourceCharacter()) << c.Selected.toStdString();
    else if (c.Range.StartNodeId != 0)
      EXPECT_TRUE(range == c.Range) << c.Selected.toStdString() << " " << range.StartNodeId << ":" << range.StartOffset
                                    << "-" << range.EndNodeId << ":" << range.EndOffset;
  }
  THtmlClipboardSourceCharacter range;
  EXPECT_FALSE(FindDomTextSourceRange(nullptr, QStringLiteral("x"), range));
}

TEST(SceneClipboard, CollapsingWhiteSpaceKeepsTheSourceIndexes)
{
  struct TCase {
    QString Text, Collapsed;
    QList<qsizetype> Index;
  };
  // A run of white space becomes one blank that carries the index of its first character, and
  // white space at either end disappears. In the first case a is at 2, the run starts at 3 and b
  // is at 8. No-break space, U+0085 and U+2028 count as white space too.
  const TCase cases[] = {
      {QStringLiteral("  a \t\r\n b  "), QStringLiteral("a b"), {2, 3, 8}},
      {QStringLiteral("a\u00a0\u2003\u0085b\u2028c"), QStringLiteral("a b c"), {0, 1, 4, 5, 6}},
      {QStringLiteral("\v\f"), QString(), {}},
      {QStringLiteral("abc"), QStringLiteral("abc"), {0, 1, 2}},
  };
  for (const TCase &c : cases) {
    QList<qsizetype> index;
    EXPECT_EQ(CollapseWhitespaceWithIndexMap(c.Text, index), c.Collapsed);
    EXPECT_EQ(index, c.Index);
    // Both forms must collapse alike, since a position found in the output of one is looked up in
    // the index of the other.
    EXPECT_EQ(CollapseWhitespace(c.Text), c.Collapsed);
  }
}

TEST(SceneClipboard, FragmentMatchesTheSelectedText)
{
  struct TCase {
    const char *Fragment;
    const char *Selected;
    bool Expected;
  };
  // White space is compared after collapsing, so the CR LF between two paragraphs matches a plain
  // line feed. Letter case still counts, script content does not, and an image matches U+FFFC,
  // written here as its three UTF-8 bytes.
  const TCase cases[] = {
      {"<b>Hallo</b>  <i>Welt</i>", "Hallo Welt", true},
      {"<p>Hallo</p><p>Welt</p>", "Hallo\nWelt", true},
      {"<p>Hallo</p>", "hallo", false},
      {"<p>Hallo<script>x</script></p>", "Hallo", true},
      {"<p>Hallo</p>", "Hallo Welt", false},
      {"<img src=a.png>", "\xEF\xBF\xBC", true},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(HtmlFragmentMatchesText(QString::fromUtf8(c.Fragment), QString::fromUtf8(c.Selected)), c.Expected)
        << c.Fragment;
}

TEST(SceneClipboard, ClipboardGetsOneSetOfData)
{
  const QString source = QStringLiteral("<head><style>p{}</style></head><body><p>Gr\u00fc\u00dfe</p></body>");
  ASSERT_TRUE(WriteHtmlClipboard(QStringLiteral("<p>Gr\u00fc\u00dfe</p>"), QStringLiteral("Gr\u00fc\u00dfe"), source));
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("Gr\u00fc\u00dfe"));
  // The text/html entry holds the document with its markers and the style blocks of the source,
  // but not the header with the offsets.
  EXPECT_EQ(data->data(QStringLiteral("text/html")),
            QByteArray("<html><head><style>p{}</style></head><body><!--StartFragment-->") +
                QStringLiteral("<p>Gr\u00fc\u00dfe</p>").toUtf8() + "<!--EndFragment--></body></html>");
  EXPECT_FALSE(data->hasFormat(QStringLiteral("image/png")));

  // Not a complete image. The bytes have to come back unchanged, so nothing may decode and encode
  // them again on the way.
  const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray("rest");
  ASSERT_TRUE(WriteHtmlImageClipboard(QStringLiteral("<img src=\"data:image/png;base64,AA\" alt=\"Bild\">"), source, png));
  // Fetched again after the write, since new clipboard data replaces the object the old pointer
  // referred to.
  data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data(QStringLiteral("image/png")), png);
  EXPECT_TRUE(data->text().isEmpty());
  EXPECT_TRUE(data->data(QStringLiteral("text/html")).contains("alt=\"Bild\""));
  // Without image bytes the format is left out altogether. The image of the write before must be
  // gone too, as each write replaces the whole set.
  ASSERT_TRUE(WriteHtmlImageClipboard(QStringLiteral("<img>"), QString(), QByteArray()));
  EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
}

TEST(SceneClipboard, LinkActivation)
{
  const QString html = QStringLiteral(
      "<p><a href=\"https://a.example/x\">eins</a> <a href=\"https://a.example/x\" download=\"bericht.pdf\">"
      "<b>zwei</b></a> <a href=\"/datei\" download>drei</a> <a href=\"/leer\" download=\"\">vier</a>"
      " <a href=\"/pfad\" download=\"../../etc/passwd\">f\u00fcnf</a> <a href=\"/ohne\">sechs</a></p>");
  // Node ids of a parsed copy are those the viewer's document has.
  const auto doc = THtmlDomDocument::Parse(html);
  // The text inside the second link. That link shares its address with the first one, so only the
  // node tells them apart.
  uint64_t zwei = 0;
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *ANode) {
    if (ANode->Kind == THtmlNodeKind::hnText && ANode->Text == QLatin1String("zwei"))
      zwei = ANode->NodeId;
    return true;
  });
  ASSERT_NE(zwei, 0u);
  struct TCase {
    QString Html, Href;
    uint64_t Node;
    bool Result;
    THtmlViewerLinkActivation Link;
  };
  // Without a node the shared address resolves to the first link, which has no download attribute.
  // With zwei it resolves to the link around that text. A download attribute without a value, or
  // with an empty one, sets the flag and leaves the name empty. An address found nowhere still
  // succeeds as a plain link; only a blank one fails.
  const TCase cases[] = {
      {html, QStringLiteral("https://a.example/x"), 0, true, {QStringLiteral("https://a.example/x"), false, {}}},
      {html, QStringLiteral(" https://a.example/x\n"), zwei, true,
       {QStringLiteral("https://a.example/x"), true, QStringLiteral("bericht.pdf")}},
      {html, QStringLiteral("/datei"), 0, true, {QStringLiteral("/datei"), true, {}}},
      {html, QStringLiteral("/leer"), 0, true, {QStringLiteral("/leer"), true, {}}},
      {html, QStringLiteral("/pfad"), 0, true, {QStringLiteral("/pfad"), true, QStringLiteral("../../etc/passwd")}},
      {html, QStringLiteral("/ohne"), 0, true, {QStringLiteral("/ohne"), false, {}}},
      {html, QStringLiteral("/OHNE"), 0, true, {QStringLiteral("/OHNE"), false, {}}},
      {html, QStringLiteral("/unbekannt"), 999999, true, {QStringLiteral("/unbekannt"), false, {}}},
      {QStringLiteral("  "), QStringLiteral("/datei"), 0, true, {QStringLiteral("/datei"), false, {}}},
      {html, QStringLiteral(" \t"), zwei, false, {}},
  };
  for (const TCase &c : cases) {
    // Filled with old values, so that every case, the failing one included, proves that all three
    // fields are written anew.
    THtmlViewerLinkActivation link{QStringLiteral("alt"), true, QStringLiteral("alt")};
    EXPECT_EQ(ResolveLinkActivation(c.Html, c.Href, link, c.Node), c.Result) << c.Href.toStdString();
    EXPECT_TRUE(link == c.Link) << c.Href.toStdString() << " -> " << link.Href.toStdString() << " "
                                << link.HasDownloadAttribute << " " << link.SuggestedFileName.toStdString();
  }
}
