// Cell text and image tests: flowing images, visible siblings, following content, tracking-pixel
// content, the single-image shapes, the first standalone image of a cell and its wrapper insets;
// and the memo of the sibling scans against the scans as written on generated trees.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "layout_test_util.h"

using namespace kivHtml;
using kivLayoutTest::TStateDoc;

namespace {

// The fragment lands in the body as written, so a case that begins at a td has to bring its own
// table and tr, as the loops further down do.
QString CellTestsDoc(const QString &ABody) { return "<html><body>" + ABody + "</body></html>"; }

// The questions under test take the style a node inherits, so the context is that of its parent.
// ANode->Parent is read without a check: the root cannot be passed.
THtmlResolvedStyle CellTestsParentStyle(const TStateDoc &D, const THtmlNode *ANode)
{
  return D.Doc.StyleOf(ANode->Parent);
}

} // namespace

TEST(LayoutCellTests, ImageFlowsWithTextCases)
{
  struct TCase {
    const char *Name;
    const char *Html;
    bool Flows;
  };
  // Most rows differ from a neighbour in one detail. In the first, neither the link nor the span
  // gives the image a neighbour, so the answer comes from "Hello " one level further up in the p.
  // The two "display: block" rows are a pair: with the space the image's own style is not
  // recognised and it still flows, while on a wrapping span it is recognised and ends the walk.
  const TCase cases[] = {
      {"img in a in span beside text", "<p>Hello <span><a href='x'><img id=e src='a.png' width=20></a></span></p>", true},
      {"own display:block never flows",
       "<p>Hello <span><a href='x'><img id=e style='display:block' src='a.png' width=20></a></span></p>", false},
      {"own display: block with a space is not read",
       "<p>Hello <span><a href='x'><img id=e style='display: block' src='a.png' width=20></a></span></p>", true},
      {"span display: block stops the walk (spaces removed)",
       "<p>Hello <span style='display: block'><a href='x'><img id=e src='a.png' width=20></a></span></p>", false},
      {"image alone in a cell", "<table><tr><td><a href='x'><img id=e src='a.png' width=20></a></td></tr></table>", false},
      {"br beside the image", "<table><tr><td><img id=e src='a.png' width=20><br></td></tr></table>", true},
      {"div is no inline wrapper", "<div>Text<div><img id=e src='a.png' width=20></div></div>", false},
      {"hidden text does not count", "<p><span style='display:none'>Hidden</span><img id=e src='a.png'></p>", false},
      {"second content image beside", "<p><img id=e src='a.png' width=20><img src='b.png' width=20></p>", true},
      {"tracking pixel beside is no content",
       "<p><img id=e src='a.png' width=20><img src='https://x/open/1.gif' width=1 height=1></p>", false},
  };
  for (const TCase &c : cases) {
    // A new document and state for each case, so no remembered answer passes from one row to the
    // next.
    TStateDoc d(CellTestsDoc(QString::fromUtf8(c.Html)));
    ASSERT_NE(d.E(), nullptr) << c.Name;
    const THtmlResolvedStyle ctx = CellTestsParentStyle(d, d.E());
    // Both forms are held against the expected value rather than against each other, so a mistake
    // they share still fails.
    EXPECT_EQ(ImageFlowsWithText(d.E(), ctx, d.State), c.Flows) << c.Name;
    EXPECT_EQ(ImageFlowsWithTextLiteral(d.E(), ctx, d.State), c.Flows) << c.Name;
  }
}

TEST(LayoutCellTests, VisibleTextSiblingsAndFollowingContent)
{
  // One document serves several questions. The last two divs have the same shape and differ only
  // in what follows the inner span: "&nbsp;" after f, a plain space and an empty b after g.
  TStateDoc d(CellTestsDoc("<table><tr><td id=c><span><img id=e src='a.png' width=20></span><span id=s>"
                           "Caption</span></td></tr></table><p id=p>A<br>B<span style='display:none'>X</span></p>"
                           "<div><span id=f>x</span>&nbsp;</div><div><span id=g>x</span> <b></b></div>"));
  THtmlNode *p = d.ById("p");
  // The br comes out as CR LF and the hidden span's X is left out, hence "A\r\nB".
  EXPECT_EQ(VisibleNodeText(p, d.Doc.StyleOf(p->Parent), d.State), QStringLiteral("A\r\nB"));
  // The image's span has a visible sibling in the cell, and an inline one: the image flows.
  EXPECT_TRUE(ImageHasTextInCell(d.E(), d.Doc.StyleOf(d.E()->Parent), d.State));
  EXPECT_TRUE(ImageFlowsWithText(d.E(), d.Doc.StyleOf(d.E()->Parent), d.State));
  // Only the caption's element changes, from span to div. That is enough to part the two answers:
  // the image still has text in its cell but no longer flows with it, so neither function can
  // replace the other.
  TStateDoc b(CellTestsDoc("<table><tr><td><span><img id=e src='a.png' width=20></span><div>Caption</div></td></tr></table>"));
  EXPECT_TRUE(ImageHasTextInCell(b.E(), b.Doc.StyleOf(b.E()->Parent), b.State));
  EXPECT_FALSE(ImageFlowsWithText(b.E(), b.Doc.StyleOf(b.E()->Parent), b.State));  // a block caption
  // "&nbsp;" after a node is following content; a blank space and an empty element are not.
  THtmlNode *f = d.ById("f");
  THtmlNode *g = d.ById("g");
  EXPECT_TRUE(HasFollowingContent(f, d.Doc.StyleOf(f->Parent), d.State));
  EXPECT_FALSE(HasFollowingContent(g, d.Doc.StyleOf(g->Parent), d.State));
  // Following content is not looked for beyond a block parent.
  TStateDoc e(CellTestsDoc("<div><div><span id=e>x</span></div>More text</div>"));
  EXPECT_FALSE(HasFollowingContent(e.E(), e.Doc.StyleOf(e.E()->Parent), e.State));
  // The b is inline, so the search climbs out of it and reaches "More text". In the case before,
  // the same text follows, but the inner div ends the search.
  TStateDoc i(CellTestsDoc("<div><b><span id=e>x</span></b>More text</div>"));
  EXPECT_TRUE(HasFollowingContent(i.E(), i.Doc.StyleOf(i.E()->Parent), i.State));
}

TEST(LayoutCellTests, TrackingPixelAndMediaContent)
{
  struct TCase {
    const char *Html;
    bool PixelOnly;
  };
  // A true answer needs at least one pixel and nothing else that shows. A br or an input beside
  // the pixel spoils it, a hidden div does not, and an alt text on the pixel itself is enough to
  // make it count as content.
  const TCase cases[] = {
      {"<td id=e> <img src='https://t.example/q/abc.gif' width=1 height=1> </td>", true},
      {"<td id=e> <img src='https://t.example/q/abc.gif' width=1 height=1 alt='pixel'> </td>", false},
      {"<td id=e>\xc2\xa0<span><img src='https://t.example/track.gif' width=1 height=1></span></td>", true},
      {"<td id=e>&nbsp;<span><img src='https://t.example/track.gif' width=1 height=1></span></td>", false},  // raw text
      {"<td id=e> </td>", false},  // no pixel seen
      {"<td id=e><img src='https://t.example/q/abc.gif' width=1 height=1><br></td>", false},
      {"<td id=e><img src='https://t.example/q/abc.gif' width=1 height=1><input type=text></td>", false},
      {"<td id=e><img src='https://t.example/q/abc.gif' width=1 height=1><div style='display:none'>x</div></td>", true},
  };
  for (const TCase &c : cases) {
    // Each row must carry id=e, since E()->Parent is read directly here.
    TStateDoc d(CellTestsDoc("<table><tr>" + QString::fromUtf8(c.Html) + "</tr></table>"));
    EXPECT_EQ(IsTrackingPixelOnlyContent(d.E(), d.Doc.StyleOf(d.E()->Parent), d.State), c.PixelOnly) << c.Html;
  }
  // The hr sits two levels below e, behind a span that has only text, so the search must go past
  // the first child and below the direct children. Bold text alone, as in n, is no media.
  TStateDoc m(CellTestsDoc("<div id=e><span><b>x</b></span><span><hr></span></div><div id=n><b>y</b></div>"));
  EXPECT_TRUE(HasMediaElement(m.E()));
  EXPECT_TRUE(HasMediaElement(m.E(), &m.State));
  EXPECT_FALSE(HasMediaElement(m.ById("n"), &m.State));
  EXPECT_FALSE(HasMediaElement(m.ById("n")));
}

TEST(LayoutCellTests, SingleImageShapes)
{
  struct TCase {
    const char *Cell;
    bool ImageAboveTable;
  };
  // The first row is the full shape: a centred, linked image followed by a table. Each later row
  // breaks it in one way: no table, no image, text in front, two images side by side, two images
  // in one wrapper, or a p in place of the center element.
  const TCase cases[] = {
      {"<td id=e><center><a href='x'><img src='a.png'></a></center><table><tr><td>t</td></tr></table></td>", true},
      {"<td id=e><center><a href='x'><img src='a.png'></a></center></td>", false},
      {"<td id=e><table><tr><td>t</td></tr></table></td>", false},
      {"<td id=e>Text<center><img src='a.png'></center><table></table></td>", false},
      {"<td id=e><img src='a.png'><img src='b.png'><table></table></td>", false},
      {"<td id=e><div><img src='a.png'><img src='b.png'></div><table></table></td>", false},
      {"<td id=e><p><img src='a.png'></p><table></table></td>", false},
  };
  for (const TCase &c : cases) {
    TStateDoc d(CellTestsDoc("<table><tr>" + QString::fromUtf8(c.Cell) + "</tr></table>"));
    EXPECT_EQ(IsImageAboveTableCell(d.E()), c.ImageAboveTable) << c.Cell;
  }
  // The blank before the link, the link, the picture and its source element do not stop this from
  // being a wrapper of one single image.
  TStateDoc w(CellTestsDoc("<div id=e> <a href='x'><picture><source srcset='a.webp'><img src='a.png'></picture></a></div>"));
  EXPECT_TRUE(IsSingleImageWrapper(w.E()));
  EXPECT_FALSE(IsImageAboveTableCell(w.E()));  // only for cells
}

TEST(LayoutCellTests, FindCellImage)
{
  {
    // A text link before the banner (in the row's first cell): its href is kept, not the
    // banner's own link.
    TStateDoc d(CellTestsDoc("<table><tr id=e><td><p><a href=' https://shop/text '>Shop</a></p></td><td>"
                             "<div style='text-align:center'><a href='https://shop/banner'><img src='banner.png' "
                             "width=600 height=200 alt=' Banner ' style='max-width:100%;border-radius:4px'></a></div>"
                             "</td></tr></table>"));
    THtmlCellImage img;
    // The id is on the row here, not on a cell, so the search runs through both cells and meets
    // the text link before the banner.
    FindCellImage(d.E(), d.Doc.StyleOf(d.E()->Parent), img, d.State);
    EXPECT_EQ(img.Source, QStringLiteral("banner.png"));
    // The href and the alt text are written with spaces at both ends in the markup and are
    // expected without them.
    EXPECT_EQ(img.LinkHref, QStringLiteral("https://shop/text"));
    EXPECT_EQ(img.Alt, QStringLiteral("Banner"));
    EXPECT_EQ(img.Width, 600);
    EXPECT_EQ(img.Height, 200);
    // Width and height come from the attributes, these two from the style: "100%" gives 100 and
    // "4px" gives 4. The alignment below is that of the div around the link.
    EXPECT_EQ(img.MaxWidthPercent, 100);
    EXPECT_EQ(img.BorderRadius, 4);
    EXPECT_EQ(img.Alignment, THtmlTextAlign::mtaCenter);
    EXPECT_NE(img.SourceNodeId, 0u);
  }
  {
    // The first image is a tracking pixel: the second is taken; href found on the way stays.
    TStateDoc d(CellTestsDoc("<table><tr><td id=e><a href='https://t/open'><img src='https://t/open/p.gif' width=1 "
                             "height=1></a><img src='hero.jpg' width=300></td></tr></table>"));
    THtmlCellImage img;
    FindCellImage(d.E(), d.Doc.StyleOf(d.E()->Parent), img, d.State);
    EXPECT_EQ(img.Source, QStringLiteral("hero.jpg"));
    EXPECT_EQ(img.Width, 300);
    // The hero image stands outside the link, so this address can only come from the link around
    // the skipped pixel.
    EXPECT_EQ(img.LinkHref, QStringLiteral("https://t/open"));
  }
  {
    // An image in a line of text is not standalone; nor is any table entered but a simple image table.
    TStateDoc d(CellTestsDoc("<table><tr><td id=e>Call us <img src='phone.png' width=16> now"
                             "<table><tr><td>Data</td><td><img src='data.png'></td></tr></table>"
                             "<table><tr><td><img src='inner.png' width=50></td></tr></table></td></tr></table>"));
    THtmlCellImage img;
    FindCellImage(d.E(), d.Doc.StyleOf(d.E()->Parent), img, d.State);
    // Three images compete in document order. phone.png has text on both sides, data.png shares
    // its table with a text cell, and only inner.png is alone in its table.
    EXPECT_EQ(img.Source, QStringLiteral("inner.png"));
  }
}

TEST(LayoutCellTests, ImageWrapperInsets)
{
  TStateDoc d(CellTestsDoc("<table><tr><td id=e><span style='display:none'><img src='h.png'></span>"
                           "<div style='padding:10px;text-align:center'><a href='x'><img src='a.png' "
                           "style='margin:4px'></a></div><div style='padding:30px'><img src='b.png'></div>"
                           "</td></tr></table>"));
  THtmlImageWrapperInsets in;
  // The context is the cell's own style, not its parent's as in the FindCellImage calls, because
  // the walk starts at the cell's children.
  MeasureImageWrapperInsets(d.E(), d.Doc.StyleOf(d.E()), in, d.State);
  // 10 of padding on the div plus 4 of margin on the image give 14 on each side. The hidden image
  // in front is passed over, and the 30 around b.png is not added because measuring ends with the
  // first image that counts.
  EXPECT_EQ(in.Left, 14);
  EXPECT_EQ(in.Top, 14);
  EXPECT_EQ(in.Right, 14);
  EXPECT_EQ(in.Bottom, 14);
  EXPECT_EQ(in.Alignment, THtmlTextAlign::mtaCenter);
  // A wrapper without an image adds nothing; the innermost non-auto alignment wins.
  TStateDoc e(CellTestsDoc("<table><tr><td id=e><div style='padding:7px'>text</div><div style='text-align:right;"
                           "padding-left:5px'><p style='text-align:left;margin:0'><img src='a.png'></p></div></td></tr></table>"));
  // The same record is passed again while it still holds the 14s. A result of 5, not 19, shows
  // that the call starts afresh instead of adding to old values.
  MeasureImageWrapperInsets(e.E(), e.Doc.StyleOf(e.E()), in, e.State);
  EXPECT_EQ(in.Left, 5);
  EXPECT_EQ(in.Top, 0);
  EXPECT_EQ(in.Alignment, THtmlTextAlign::mtaLeft);
}

// Generated cells: the memo and the scans as written give the same answers for every node. The
// scans as written run first, over the whole tree, so the memo cannot have fed them.
TEST(LayoutCellTests, MemoAgreesWithLiteralScansOnGeneratedTrees)
{
  // The fixed seed yields the same trees on each run, so a failure can be repeated.
  QRandomGenerator rng(9203);
  // Opening and closing tags are drawn independently, so the markup is often unbalanced and the
  // parser's repairs add to the variety of trees. A new question for the memo should bring the
  // pieces that can change its answer.
  const QStringList pieces{"text ",         " ",          "&nbsp;",     "<br>",      "<img src='i.png' width=20>",
                           "<img src='https://t/q/1.gif' width=1 height=1>", "<span>",  "</span>", "<a href='x'>",
                           "</a>",          "<div>",      "</div>",     "<b style='display:none'>h</b>",
                           "<span style='display:block'>", "<font>",     "</font>",    "<img style='display:block' src='b.png'>",
                           "<pre>",         "</pre>",     "<table><tr><td>",               "</td></tr></table>"};
  for (int tree = 0; tree < 40; ++tree) {
    QString body = "<table><tr><td>";
    const int n = 20 + int(rng.bounded(60));
    for (int i = 0; i < n; ++i)
      body += pieces[int(rng.bounded(pieces.size()))];
    body += "</td></tr></table>";
    TStateDoc d(CellTestsDoc(body));
    std::vector<THtmlNode *> nodes;
    ForEachNodePreorder(d.Doc.Root.get(), [&](THtmlNode *x) {
      // The root has no parent to take a context from, so it is left out.
      if (x->Parent)
        nodes.push_back(x);
      return true;
    });
    // Runs parallel to nodes and is filled once before both passes, so the two forms are asked
    // with identical contexts.
    std::vector<THtmlResolvedStyle> contexts;
    for (THtmlNode *x : nodes)
      contexts.push_back(d.Doc.StyleOf(x->Parent));
    // Gives six answers per node in a fixed order, the literal or the remembered form of each. The
    // failure message below divides by that six, so a question added here must change it there
    // too.
    auto answers = [&](bool ALiteral) {
      std::vector<int> out;
      for (size_t i = 0; i < nodes.size(); ++i) {
        THtmlNode *x = nodes[i];
        const THtmlResolvedStyle &ctx = contexts[i];
        out.push_back(ALiteral ? ImageFlowsWithTextLiteral(x, ctx, d.State) : ImageFlowsWithText(x, ctx, d.State));
        out.push_back(ALiteral ? ImageHasTextInCellLiteral(x, ctx, d.State) : ImageHasTextInCell(x, ctx, d.State));
        out.push_back(ALiteral ? HasVisibleSiblingLiteral(x, ctx, d.State) : HasVisibleSibling(x, ctx, d.State));
        out.push_back(ALiteral ? HasFollowingContentLiteral(x, ctx, d.State) : HasFollowingContent(x, ctx, d.State));
        // This question has no separate literal form: the full visible text is built, trimmed and
        // tested for being empty.
        out.push_back(ALiteral ? !TrimAscii(VisibleNodeText(x, ctx, d.State)).isEmpty()
                               : HasVisibleNodeText(x, ctx, d.State));
        out.push_back(ALiteral ? HasMediaElement(x) : HasMediaElement(x, &d.State));
      }
      return out;
    };
    const std::vector<int> literal = answers(true);
    const std::vector<int> memo = answers(false);
    ASSERT_EQ(literal.size(), memo.size());
    // The index leads back to the question: 20 is node 3, question 2, which is HasVisibleSibling.
    for (size_t i = 0; i < literal.size(); ++i)
      EXPECT_EQ(memo[i], literal[i]) << "node " << i / 6 << " question " << i % 6 << " in " << body.toStdString();
  }
}

// The answer table keeps every key's bits through its growth, tells keys apart that differ in
// the node or in either context hash alone, and answers null for keys never stored.
TEST(LayoutCellTests, AnswerTableKeepsEveryKeyThroughGrowth)
{
  // Addresses 8 bytes apart, never read: the table keys by address alone.
  std::vector<uint64_t> places(700);
  std::vector<THtmlCellTestKey> keys;
  // The loop variable must be a reference. With a copy, &p would be the address of the loop
  // variable and not of the element, and the keys would no longer have 700 distinct nodes.
  for (const uint64_t &p : places)
    for (uint64_t a : {0ull, 7ull, 0x8000000000000000ull})
      for (uint64_t b : {0ull, 7ull})
        keys.push_back(THtmlCellTestKey{reinterpret_cast<const THtmlNode *>(&p), a, b});
  // Values run from 1 to 15 and are never 0, so a slot that was made but lost its bits is noticed.
  // They also leave the top bit free for the 0x80 below.
  const auto bitsOf = [](size_t AIndex) { return uint8_t(1 + AIndex % 15); };
  THtmlCellTestAnswers table;
  // Each place has six keys in a row with b alternating between 0 and 7, so the even indexes store
  // b = 0 and leave b = 7 out. Every missing key thus has a stored twin that differs in b alone.
  for (size_t i = 0; i < keys.size(); i += 2)  // every other key stored
    table.Ref(keys[i]) = bitsOf(i);
  // 700 places times 3 times 2 make 4200 keys, of which 2100 are stored.
  EXPECT_EQ(table.Size(), keys.size() / 2);
  int wrong = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint8_t *bits = table.Find(keys[i]);
    // Counts lost or changed bits for stored keys and false hits for the others. The null test
    // comes first, as the pointer is read right after it.
    wrong += i % 2 == 0 ? (!bits || *bits != bitsOf(i)) : bits != nullptr;
  }
  EXPECT_EQ(wrong, 0);
  table.Ref(keys[0]) |= 0x80;  // an existing key's bits, not a new slot
  // bitsOf(0) is 1, so 0x81 is expected: the new bit is added and the old one stays.
  EXPECT_EQ(*table.Find(keys[0]), uint8_t(bitsOf(0) | 0x80));
  EXPECT_EQ(table.Size(), keys.size() / 2);
  // A table that has never stored a key must also answer a lookup.
  EXPECT_EQ(THtmlCellTestAnswers().Find(keys[0]), nullptr);
}
