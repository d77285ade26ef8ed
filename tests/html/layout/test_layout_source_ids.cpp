// Layout source ids and the layout's serializers: the id formats, escaping, hidden elements,
// content widths, anchor repair, and ids surviving repeated viewing-mode reparses.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <vector>

#include "html/dom/kivHtml.EditorPositions.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// The string becomes the tag name for elements and the text for every other kind, so comments take
// their content the same way as text nodes. An id of 0 stands for a node without an id.
THtmlNode *LayoutTestAdd(THtmlNode *AParent, THtmlNodeKind AKind, const QString &ATagOrText, uint64_t AId)
{
  auto *n = new THtmlNode(AKind);
  if (AKind == THtmlNodeKind::hnElement)
    n->TagName = ATagOrText;
  else
    n->Text = ATagOrText;
  n->NodeId = AId;
  AParent->AppendChild(n);
  return n;
}

} // namespace

TEST(LayoutSourceIds, TextMarkerIsReadBack)
{
  // The marker is matched without regard to case and with blanks around it and its number, so the
  // first case gives 77. Zero, letters, a negative number or a foreign comment are no ids, and the
  // text falls back to its own NodeId 5.
  struct TCase {
    const char *Comment;
    uint64_t Want;
  } cases[] = {{"  KIVMAIL-LAYOUT-TEXT-SOURCE-ID=  77  ", 77},
               {"kivmail-layout-text-source-id=0", 5},
               {"kivmail-layout-text-source-id=abc", 5},
               {"kivmail-layout-text-source-id=-3", 5},
               {"something else", 5}};
  for (const TCase &c : cases) {
    THtmlNode root(THtmlNodeKind::hnDocument);
    THtmlNode *p = LayoutTestAdd(&root, THtmlNodeKind::hnElement, "p", 9);
    // The marker has to come right before the text among the children of p, because a text node
    // has no attributes that could carry its id.
    LayoutTestAdd(p, THtmlNodeKind::hnComment, QString::fromLatin1(c.Comment), 0);
    THtmlNode *t = LayoutTestAdd(p, THtmlNodeKind::hnText, "x", 5);
    EXPECT_EQ(GetLayoutSourceId(t), c.Want) << c.Comment;
    EXPECT_EQ(LayoutTextSourceIdMarker(t), QStringLiteral("<!--kivmail-layout-text-source-id=%1-->").arg(c.Want));
  }
  // A text with neither a marker nor a NodeId has the id 0, and then the marker is an empty string
  // rather than a comment with a zero in it.
  THtmlNode root(THtmlNodeKind::hnDocument);
  THtmlNode *t = LayoutTestAdd(&root, THtmlNodeKind::hnText, "x", 0);
  EXPECT_EQ(LayoutTextSourceIdMarker(t), QString());
  EXPECT_EQ(GetLayoutSourceId(nullptr), 0u);
  THtmlNode *img = LayoutTestAdd(&root, THtmlNodeKind::hnElement, "img", 40);
  // On elements the attribute wins over NodeId 40 once its blanks are trimmed. Set to "0" below,
  // it counts as missing and the 40 comes back.
  img->Attributes.Append("data-kiv-layout-source-id", " 1234 ");
  EXPECT_EQ(GetLayoutSourceId(img), 1234u);
  img->Attributes.SetValueAt(0, "0");
  EXPECT_EQ(GetLayoutSourceId(img), 40u);
}

TEST(LayoutSourceIds, SourceIdSerializer)
{
  THtmlNode root(THtmlNodeKind::hnDocument);
  THtmlNode *div = LayoutTestAdd(&root, THtmlNodeKind::hnElement, "div", 10);
  div->Attributes.Append("title", "");
  div->Attributes.Append("data-x", "a\"<&>");
  // Neither serializer writes this comment. The only comments in their output are the id markers
  // that they put before texts.
  LayoutTestAdd(div, THtmlNodeKind::hnComment, "gone", 0);
  LayoutTestAdd(div, THtmlNodeKind::hnText, "a<b & c", 17);
  THtmlNode *pic = LayoutTestAdd(div, THtmlNodeKind::hnElement, "picture", 25);
  // Id 33 must not show up in the output: picture is written with its id, and the img inside it
  // stays bare.
  THtmlNode *inner = LayoutTestAdd(pic, THtmlNodeKind::hnElement, "img", 33);
  inner->Attributes.Append("src", "a.png");
  THtmlNode *img = LayoutTestAdd(div, THtmlNodeKind::hnElement, "img", 41);
  // The attribute that is already there is kept and written once, so 999 appears and NodeId 41
  // does not. Adding a second attribute would leave two ids on one tag.
  img->Attributes.Append("data-kiv-layout-source-id", "999");
  LayoutTestAdd(div, THtmlNodeKind::hnElement, "br", 49);
  THtmlNode *p = LayoutTestAdd(div, THtmlNodeKind::hnElement, "p", 57);
  // With id 0 this text gets no marker. The p and the div have ids, yet go out without them, as
  // ordinary containers do not carry the attribute.
  LayoutTestAdd(p, THtmlNodeKind::hnText, "t", 0);
  EXPECT_EQ(SerializeHtmlWithSourceIds(&root),
            QStringLiteral("<div title=\"\" data-x=\"a&quot;&lt;&amp;&gt;\">"
                           "<!--kivmail-layout-text-source-id=17-->a&lt;b &amp; c"
                           "<picture data-kiv-layout-source-id=\"25\"><img src=\"a.png\"></picture>"
                           "<img data-kiv-layout-source-id=\"999\">"
                           "<br data-kiv-layout-source-id=\"49\"><p>t</p></div>"));
  // The computed-style serializer: text as stored, only quotes escaped in attributes.
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  EXPECT_EQ(SerializeHtmlWithComputedStyles(div, base, nullptr, 0),
            QStringLiteral("<div title=\"\" data-x=\"a&quot;<&>\">"
                           "<!--kivmail-layout-text-source-id=17-->a<b & c"
                           "<picture data-kiv-layout-source-id=\"25\"><img src=\"a.png\"></picture>"
                           "<img data-kiv-layout-source-id=\"999\">"
                           "<br data-kiv-layout-source-id=\"49\"><p>t</p></div>"));
  EXPECT_EQ(HtmlOpenTagMarkup(div), QStringLiteral("<div title=\"\" data-x=\"a&quot;&lt;&amp;&gt;\">"));
  EXPECT_EQ(HtmlCloseTagMarkup(div), QStringLiteral("</div>"));
  // A text node has no tag, so its markup is empty, just as the whole output is for a null root
  // below.
  EXPECT_EQ(HtmlOpenTagMarkup(p->Children[0]), QString());
  EXPECT_EQ(SerializeHtmlWithSourceIds(nullptr), QString());
}

TEST(LayoutSourceIds, ComputedStylesDropHiddenAndNarrowTheWidth)
{
  kivLayoutTest::TViewDoc doc(QStringLiteral("<section><div style=\"display:none\"><p>gone</p></div><p>kept<br>x</p></section>"));
  const THtmlNode *section = doc.Find("section");
  // The style passed in is that of the section's parent, not of the section itself. Only the
  // children are written, so the output has to start with the p that follows the hidden div.
  const QString out = SerializeHtmlChildrenWithComputedStyles(section, doc.StyleOf(section->Parent), doc.Sheet.get());
  EXPECT_FALSE(out.contains("gone"));
  EXPECT_FALSE(out.contains("</br>"));
  EXPECT_TRUE(out.contains("kept")) << out.toStdString();
  EXPECT_TRUE(out.startsWith("<p>")) << out.toStdString();

  // The children get the content width: visible through the row breaks of their fallback.
  auto rows = [](const QString &AHtml, float AWidth) {
    kivLayoutTest::TViewDoc d(AHtml);
    // The outer div holds the max-width and the inline blocks sit one level deeper, so the count
    // of rows tells which width reached the inner div.
    const THtmlNode *outer = d.Find("div", 0);
    const QString s = SerializeHtmlWithComputedStyles(outer, d.StyleOf(outer->Parent), d.Sheet.get(), AWidth);
    // Without this check a missing fallback would only show up as a count of 0 rows, with no
    // markup to explain it.
    EXPECT_TRUE(s.contains("data-htmlviewer-inlineblock-fallback")) << s.toStdString();
    return int(s.count("<tr>"));
  };
  const QString wide = QStringLiteral("<div style=\"max-width:400px\"><div>"
                                      "<div style=\"display:inline-block;width:220px\">a</div>"
                                      "<div style=\"display:inline-block;width:220px\">b</div></div></div>");
  const QString narrow = QString(wide).replace("220px", "180px");
  EXPECT_EQ(rows(wide, 600), 2);   // C = 400: 440 does not fit
  // A width of 0 sets no limit of its own, so max-width alone gives the 400. In the last call the
  // 300 is the smaller of the two and wins: 360 no longer fits.
  EXPECT_EQ(rows(wide, 0), 2);     // C = 400
  EXPECT_EQ(rows(narrow, 600), 1); // C = 400: 360 fits
  EXPECT_EQ(rows(narrow, 300), 2); // C = 300
}

TEST(LayoutSourceIds, AnchorRepair)
{
  // An empty anchor is wrapped around the block that follows it. A closing empty anchor with the
  // same href is swallowed, one with another href stays. Blanks and hidden elements in between are
  // dropped, while text or an inline span leaves the anchor empty.
  struct TCase {
    const char *Html;
    const char *Want;
  } cases[] = {
      {"<td><a href=\"x\"></a><div>in</div><a href=\"x\"></a></td>", "<a href=\"x\"><div>in</div></a>"},
      {"<td><a href=\"x\"> </a> <span style=\"display:none\">h</span> <div>in</div> <a href=\"x\"></a></td>",
       "<a href=\"x\"><div>in</div></a>"},
      {"<td><a href=\"x\"></a><div>in</div><a href=\"y\"></a></td>", "<a href=\"x\"><div>in</div></a><a href=\"y\"></a>"},
      {"<td><a href=\"x\"></a>text</td>", "<a href=\"x\"></a><!--kivmail-layout-text-source-id=*-->text"},
      {"<td><a href=\"x\"></a><span>in</span></td>", "<a href=\"x\"></a><span>"},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TViewDoc doc(QString::fromLatin1(c.Html));
    const THtmlNode *td = doc.Find("td");
    ASSERT_TRUE(td) << c.Html;
    // Here the style is that of the td itself, unlike the call for the section's children above,
    // which takes the style of the parent.
    QString out = SerializeChildrenWithAnchorRepair(td, doc.StyleOf(td), doc.Sheet.get());
    // The parser hands out the ids, so each number is replaced by a star to keep the expected
    // strings independent of them.
    out.replace(QRegularExpression("source-id=\\d+"), "source-id=*");
    // The lookahead removes only markers that stand before the word "in". The marker before "text"
    // stays, because the fourth case expects it.
    out.remove(QRegularExpression("<!--kivmail-layout-text-source-id=\\*-->(?=in)"));
    EXPECT_TRUE(out.startsWith(QString::fromLatin1(c.Want))) << c.Html << "\n -> " << out.toStdString();
  }
}

namespace {

// Text nodes and atomic elements in document order with the ids they report.
std::vector<std::pair<QString, uint64_t>> LayoutTestIds(const THtmlNode *ARoot)
{
  // The tree is walked with an explicit stack. Each entry carries the sibling before the node,
  // since a text's id may stand in the marker comment just ahead of it.
  std::vector<std::pair<QString, uint64_t>> r;
  std::vector<std::pair<const THtmlNode *, const THtmlNode *>> stack{{ARoot, nullptr}};
  while (!stack.empty()) {
    // The pair is copied out before the pop, which destroys the stack's own entry.
    auto [n, prev] = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText)
      r.push_back({QStringLiteral("#text"), GetLayoutSourceIdWithPrevious(n, prev)});
    else if (IsEditorAtomicNode(n))
      r.push_back({n->TagName, GetLayoutSourceId(n)});
    // Children are pushed from last to first, so they are popped in document order. The lists of
    // two parses can then be compared entry by entry.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], i > 0 ? n->Children[i - 1] : nullptr});
  }
  return r;
}

QString LayoutTestReadFixture(const char *AName)
{
  QFile f((QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/fixtures/")) + QLatin1String(AName));
  // An ASSERT macro returns without a value and cannot be used in a function that returns a
  // string, so a failed open is only recorded here.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << AName;
  return QString::fromUtf8(f.readAll());
}

} // namespace

void LayoutTestExpectIdsSurviveReparses(const QString &AHtml, const char *AName)
{
  std::unique_ptr<THtmlNode> tree = ParseHtmlNodeTree(AHtml);
  const auto original = LayoutTestIds(tree.get());
  // Too short a list would let the comparisons below pass without proving much. The assert leaves
  // only this function, so the caller still goes on to its next fixture.
  ASSERT_GT(original.size(), 5u) << AName;
  int nonZero = 0;
  for (const auto &e : original)
    nonZero += e.second != 0;
  // More than half of the ids must be set, as lists full of zeros would also compare equal.
  EXPECT_GT(nonZero, int(original.size()) / 2) << AName;
  QString html = SerializeHtmlWithSourceIds(tree.get());
  // Each pass parses what the pass before it wrote, but is compared with the first parse. An id
  // that drifts a little in each round is therefore caught as well.
  for (int pass = 1; pass <= 3; ++pass) {
    std::unique_ptr<THtmlNode> again = ParseHtmlNodeTree(html);
    EXPECT_EQ(LayoutTestIds(again.get()), original) << AName << " pass " << pass;
    html = SerializeHtmlWithSourceIds(again.get());
  }
}

TEST(LayoutSourceIds, IdsSurviveRepeatedViewingParses)
{
  for (const char *name : {"newsletter.html", "office.html"})
    LayoutTestExpectIdsSurviveReparses(LayoutTestReadFixture(name), name);
}

TEST(LayoutSourceIds, DeepTreesSerializeWithoutRecursion)
{
  // At this depth a function that called itself for each level would run out of stack, so parsing,
  // styling and both serializers have to manage without recursion.
  const int depth = 200000;
  QString html;
  html.reserve(depth * 11 + 16);
  for (int i = 0; i < depth; ++i)
    html += QStringLiteral("<div>");
  // No div is closed in the input. The end tags counted below come from the serializer, one for
  // each of the 200000 levels.
  html += QStringLiteral("deep");
  kivLayoutTest::TViewDoc doc(html);
  const QString ids = SerializeHtmlWithSourceIds(doc.Root.get());
  // The search is for the bare tag, so the count also shows that no div was given an id attribute.
  EXPECT_EQ(ids.count("<div>"), depth);
  const QString computed = SerializeHtmlWithComputedStyles(doc.Root.get(), doc.Base, doc.Sheet.get(), 600);
  EXPECT_EQ(computed.count("</div>"), depth);
  EXPECT_TRUE(computed.contains("deep"));
}
