// Cell inline runs: the collector's rule order on real cells (break characters made visible as
// <CRLF>, <LS> and <PS>, runs separated by "|"), the edge trimming with source ranges, the run
// predicates, the uniform font, and the memoised subtree answers against their plain forms on
// generated trees.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>

#include <functional>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

QString CellRunsTestVisible(QString AText)
{
  AText.replace(QLatin1String("\r\n"), QLatin1String("<CRLF>"));
  AText.replace(QChar(0x2028), QLatin1String("<LS>"));
  AText.replace(QChar(0x2029), QLatin1String("<PS>"));
  return AText;
}

QString CellRunsTestRender(const THtmlLayoutRuns &ARuns)
{
  QStringList parts;
  for (const THtmlLayoutRun &r : ARuns) {
    if (r.Kind == THtmlLayoutRunKind::mlrImage)
      parts << QStringLiteral("[img ") + r.ImageUrl.section(u'/', -1) + u']';
    else if (r.Kind == THtmlLayoutRunKind::mlrFormControl)
      parts << QStringLiteral("[control]");
    else
      parts << CellRunsTestVisible(r.Text);
  }
  return parts.join(u'|');
}

// The runs of the cell with id "e" as the cell builder asks for them: the cell's children with
// the cell's style, then trimmed.
THtmlLayoutRuns CellRunsTestCollect(kivLayoutTest::TStateDoc &ADoc, bool ATrim = true, bool AIconStrip = false)
{
  THtmlLayoutRuns runs;
  const THtmlNode *cell = ADoc.E();
  const THtmlResolvedStyle style = ADoc.Style();
  for (int i = 0; i < cell->Children.Count(); ++i)
    CollectCellInlineRuns(cell->Children[i], style, runs, AIconStrip, ADoc.State);
  if (ATrim)
    TrimRunsEdgeWhitespace(runs);
  return runs;
}

QString CellRunsTestDoc(const QString &ACell) { return QStringLiteral("<table><tr>") + ACell + QStringLiteral("</tr></table>"); }

THtmlLayoutRun CellRunsTestText(const QString &AText, uint64_t ANode = 0, int32_t AOffset = 0, int32_t ALength = 0)
{
  THtmlLayoutRun r;
  r.Kind = THtmlLayoutRunKind::mlrText;
  r.Text = AText;
  r.SourceNodeId = ANode;
  r.SourceTextOffset = AOffset;
  r.SourceTextLength = ALength;
  return r;
}

} // namespace

TEST(LayoutCellRuns, CollectRuleOrderCases)
{
  struct TCase {
    const char *Name;
    const char *Cell;
    const char *Runs;
  };
  const TCase cases[] = {
      // Rule 1: the empty paragraph adds nothing, not even a break.
      {"empty paragraph", "<td id=e><p>&nbsp;</p>Text</td>", "Text"},
      {"empty paragraph with spaces only", "<td id=e><p>   </p>Text</td>", "Text"},
      // Rule 3: a br that ends the visible content is dropped; one before the text is kept.
      {"final br", "<td id=e>Text<br></td>", "Text"},
      {"leading br", "<td id=e><br>Text</td>", "<LS>|Text"},
      {"br between", "<td id=e>One<br>Two</td>", "One|<LS>|Two"},
      // Rule 7: block-like elements end with one break; breaks never double.
      {"two divs", "<td id=e><div>A</div><div>B</div></td>", "A<CRLF>|B"},
      {"nested divs", "<td id=e><div><div><div>A</div></div></div><div>B</div></td>", "A<CRLF>|B"},
      {"blank div keeps a line separator", "<td id=e>A<div>&nbsp;</div>B</td>", "A<LS>|\u00A0<LS>|B"},
      // A paragraph ends with U+2029 when its bottom margin is at least half its font size.
      {"paragraph spacing", "<td id=e><p style=\"font-size:14px;margin:0 0 12px 0\">One</p>Two</td>", "One<PS>|Two"},
      {"paragraph without spacing", "<td id=e><p style=\"font-size:14px;margin:0 0 6px 0\">One</p>Two</td>",
       "One<LS>|Two"},
      {"paragraph padding", "<td id=e><p style=\"font-size:10px;margin:0;padding-bottom:5px\">One</p>Two</td>",
       "One<PS>|Two"},
      // Rule 6: images without a source show their alt text, or "[Bild]".
      {"image alt", "<td id=e><img alt=\" Logo \"></td>", "[Logo]"},
      {"image without alt", "<td id=e><img></td>", "[Bild]"},
      {"tracking pixel in text", "<td id=e>Hello <img src=\"https://t.example/track.gif\" width=1 height=1></td>",
       "Hello"},
      {"inline image", "<td id=e>Hello <img src=\"https://i.example/a.png\" width=20 height=20> there</td>",
       "Hello |[img a.png]| there"},
      {"standalone image left to the cell", "<td id=e><img src=\"https://i.example/a.png\" width=200></td>", ""},
      // Rule 2: a table is not collected; it ends the line when content came before.
      {"table after text",
       "<td id=e>Before<table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr></table>After</td>",
       "Before<CRLF>|After"},
      {"table first",
       "<td id=e><table><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr></table>After</td>",
       "After"},
      {"inline text table kept", "<td id=e>Price <table><tr><td>10</td><td>EUR</td></tr></table></td>",
       "Price <CRLF>|10|EUR"},
      // Rule 4 and rule 5.
      {"form control", "<td id=e>Name <input type=text name=q></td>", "Name |[control]"},
      {"rule", "<td id=e>A<hr>B</td>", "A<CRLF>|B"},
      // Hidden content adds nothing.
      {"hidden span", "<td id=e>A<span style=\"display:none\">B</span>C</td>", "A|C"},
      // White space right after a break is dropped.
      {"space after break", "<td id=e><div>A</div>   <div>B</div></td>", "A<CRLF>|B"},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TStateDoc doc(CellRunsTestDoc(QString::fromUtf8(c.Cell)));
    ASSERT_NE(doc.E(), nullptr) << c.Name;
    EXPECT_EQ(CellRunsTestRender(CellRunsTestCollect(doc)), QString::fromUtf8(c.Runs)) << c.Name;
  }
}

TEST(LayoutCellRuns, BreakSourcesAndIconStrips)
{
  // A kept br is its own run whose source is the br (length 1).
  kivLayoutTest::TStateDoc doc(CellRunsTestDoc(QStringLiteral("<td id=e><br id=b>Text</td>")));
  const THtmlLayoutRuns runs = CellRunsTestCollect(doc);
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(runs[0].SourceNodeId, doc.ById(QStringLiteral("b"))->NodeId);
  EXPECT_EQ(runs[0].SourceTextLength, 1);
  EXPECT_TRUE(runs[0].IsStructuralBreak);
  // The text run keeps the range of its text node.
  EXPECT_NE(runs[1].SourceNodeId, 0u);
  EXPECT_EQ(runs[1].SourceTextOffset, 0);
  EXPECT_EQ(runs[1].SourceTextLength, 4);

  // Images side by side flow with each other; a lone linked image is the cell's image unless
  // the cell is an icon strip, where every image stays inline.
  kivLayoutTest::TStateDoc pair(CellRunsTestDoc(QStringLiteral(
      "<td id=e><a href=\"https://f.example\"><img src=\"https://i.example/f.png\" width=24></a>"
      "<a href=\"https://t.example\"><img src=\"https://i.example/t.png\" width=24></a></td>")));
  EXPECT_EQ(CellRunsTestRender(CellRunsTestCollect(pair)), QStringLiteral("[img f.png]|[img t.png]"));
  kivLayoutTest::TStateDoc lone(CellRunsTestDoc(
      QStringLiteral("<td id=e><a href=\"https://f.example\"><img src=\"https://i.example/f.png\" width=24></a></td>")));
  EXPECT_EQ(CellRunsTestRender(CellRunsTestCollect(lone)), QString());
  EXPECT_EQ(CellRunsTestRender(CellRunsTestCollect(lone, true, true)), QStringLiteral("[img f.png]"));
}

TEST(LayoutCellRuns, EndRunsWithBreakNeverDoubles)
{
  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  THtmlLayoutRuns runs;
  EndRunsWithBreak(runs, s, false);
  EXPECT_TRUE(runs.isEmpty());
  runs << CellRunsTestText(QStringLiteral("A"));
  EndRunsWithBreak(runs, s, false);
  EndRunsWithBreak(runs, s, false);
  EXPECT_EQ(CellRunsTestRender(runs), QStringLiteral("A<CRLF>"));
  // Keep turns the final CR LF into one line separator, once.
  EndRunsWithBreak(runs, s, true);
  EndRunsWithBreak(runs, s, true);
  EXPECT_EQ(CellRunsTestRender(runs), QStringLiteral("A<LS>"));
  // After an image run the list does not end with a break.
  THtmlLayoutRun image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.ImageUrl = QStringLiteral("https://i.example/x.png");
  runs << image;
  EndRunsWithBreak(runs, s, true);
  EXPECT_EQ(CellRunsTestRender(runs), QStringLiteral("A<LS>|[img x.png]|<LS>"));
}

TEST(LayoutCellRuns, TrimEdgeWhitespaceMovesSourceRanges)
{
  // The edge case of the rules: a lone space, then two spaces, a word and a space.
  THtmlLayoutRuns runs{CellRunsTestText(QStringLiteral(" "), 7, 0, 1), CellRunsTestText(QStringLiteral("  word "), 8, 0, 7)};
  TrimRunsEdgeWhitespace(runs);
  EXPECT_EQ(runs[0].Text, QString());
  EXPECT_EQ(runs[0].SourceTextOffset, 1);
  EXPECT_EQ(runs[0].SourceTextLength, 0);
  EXPECT_EQ(runs[1].Text, QStringLiteral("word"));
  EXPECT_EQ(runs[1].SourceTextOffset, 2);
  EXPECT_EQ(runs[1].SourceTextLength, 4);

  // Without a source node the offsets stay; only tab, LF, CR and space are white space.
  THtmlLayoutRuns plain{CellRunsTestText(QStringLiteral("\t\r\n\u00A0x\u2028 "), 0, 3, 5)};
  TrimRunsEdgeWhitespace(plain);
  EXPECT_EQ(plain[0].Text, QStringLiteral("\u00A0x\u2028"));
  EXPECT_EQ(plain[0].SourceTextOffset, 3);
  EXPECT_EQ(plain[0].SourceTextLength, 5);

  // A run that keeps its white space stops the trim on its side; lengths never go below 0.
  THtmlLayoutRun pre = CellRunsTestText(QStringLiteral("  pre  "));
  pre.PreserveWhitespace = true;
  THtmlLayoutRuns kept{pre, CellRunsTestText(QStringLiteral("  tail  "), 9, 0, 1)};
  TrimRunsEdgeWhitespace(kept);
  EXPECT_EQ(kept[0].Text, QStringLiteral("  pre  "));
  EXPECT_EQ(kept[1].Text, QStringLiteral("  tail"));
  EXPECT_EQ(kept[1].SourceTextLength, 0);
}

TEST(LayoutCellRuns, RunPredicatesAndPlainText)
{
  THtmlLayoutRun image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  THtmlLayoutRun control;
  control.Kind = THtmlLayoutRunKind::mlrFormControl;
  const THtmlLayoutRuns blank{CellRunsTestText(QStringLiteral(" \r\n"))};
  EXPECT_FALSE(RunsHaveVisibleContent(blank));
  EXPECT_TRUE(RunsAreBlankText(blank));
  EXPECT_FALSE(RunsAreBlankText(THtmlLayoutRuns()));
  EXPECT_FALSE(RunsHaveImage(THtmlLayoutRuns{image}));          // no address
  EXPECT_FALSE(RunsHaveVisibleContent(THtmlLayoutRuns{image}));
  EXPECT_FALSE(RunsAreBlankText(THtmlLayoutRuns{image}));
  EXPECT_TRUE(RunsHaveVisibleContent(THtmlLayoutRuns{control}));
  image.ImageUrl = QStringLiteral("https://i.example/a.png");
  EXPECT_TRUE(RunsHaveImage(THtmlLayoutRuns{blank[0], image}));
  EXPECT_TRUE(RunsHaveVisibleContent(THtmlLayoutRuns{blank[0], image}));
  EXPECT_EQ(RunsPlainText(THtmlLayoutRuns{CellRunsTestText(QStringLiteral(" A\r\n")), CellRunsTestText(QStringLiteral("B "))}),
            QStringLiteral("A\r\nB"));
}

TEST(LayoutCellRuns, AdoptUniformRunFont)
{
  const auto cellOf = [](std::initializer_list<float> ASizes) {
    THtmlLayoutCell cell;
    cell.FontSize = 0;
    for (float s : ASizes) {
      THtmlLayoutRun r = CellRunsTestText(QStringLiteral("x"));
      r.FontSize = s;
      r.FontFamily = QStringLiteral("Arial");
      r.FontColor = 0xFF112233u;
      r.LineHeight = 20;
      r.Bold = true;
      cell.Runs << r;
    }
    return cell;
  };
  THtmlLayoutCell same = cellOf({14.0f, 14.005f});
  AdoptUniformRunFont(same);
  EXPECT_FLOAT_EQ(same.FontSize, 14.0f);
  EXPECT_EQ(same.FontFamily, QStringLiteral("Arial"));
  EXPECT_EQ(same.FontColor, 0xFF112233u);
  EXPECT_FLOAT_EQ(same.LineHeight, 20.0f);
  EXPECT_TRUE(same.Bold);

  THtmlLayoutCell differs = cellOf({14.0f, 16.0f});
  const THtmlLayoutCell before = differs;
  AdoptUniformRunFont(differs);
  EXPECT_EQ(differs, before);

  // A run without a size ends the scan; a cell with a size of its own keeps it; blank runs and
  // image runs do not count.
  THtmlLayoutCell unsized = cellOf({14.0f, 1.0f});
  AdoptUniformRunFont(unsized);
  EXPECT_FLOAT_EQ(unsized.FontSize, 0.0f);
  THtmlLayoutCell own = cellOf({14.0f});
  own.FontSize = 12;
  AdoptUniformRunFont(own);
  EXPECT_FLOAT_EQ(own.FontSize, 12.0f);
  THtmlLayoutCell mixed = cellOf({14.0f});
  THtmlLayoutRun blank = CellRunsTestText(QStringLiteral("  "));
  blank.FontSize = 30;
  THtmlLayoutRun image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.FontSize = 0;
  mixed.Runs << blank << image;
  AdoptUniformRunFont(mixed);
  EXPECT_FLOAT_EQ(mixed.FontSize, 14.0f);
}

TEST(LayoutCellRuns, BlankBlockContentAndSmallTextTables)
{
  struct TCase {
    const char *Html;
    bool Blank;
  };
  const TCase blank[] = {
      {"<div id=e>&nbsp; <span> </span><br></div>", true},
      {"<div id=e><span>x</span></div>", false},
      {"<div id=e><img src=a.png></div>", false},
      {"<div id=e><p></p></div>", false}, // a block-level element below
      {"<div id=e><hr></div>", false},
      {"<div id=e>&amp;nbsp;</div>", false}, // a visible ampersand text after one decoding
  };
  for (const TCase &c : blank) {
    kivLayoutTest::TStateDoc doc(QString::fromUtf8(c.Html));
    EXPECT_EQ(IsBlankBlockContent(doc.E(), &doc.State), c.Blank) << c.Html;
    EXPECT_EQ(IsBlankBlockContent(doc.E()), c.Blank) << c.Html;
  }
  struct TTable {
    const char *Html;
    bool Inline, Compact;
  };
  const TTable tables[] = {
      {"<table id=e><tr><td>10</td><td>EUR</td></tr></table>", true, true},
      {"<table id=e><tr><td>a</td></tr><tr><td>b</td></tr></table>", false, true},
      {"<table id=e><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr></table>", false, false},
      {"<table id=e><tr><td><img src=a.png>x</td></tr></table>", false, false},
      {"<table id=e><tr><td></td></tr></table>", false, false},
      {"<table id=e><tr><td><table><tr><td>x</td></tr></table></td></tr></table>", false, true},
  };
  for (const TTable &t : tables) {
    kivLayoutTest::TStateDoc doc(QString::fromUtf8(t.Html));
    EXPECT_EQ(IsInlineTextTable(doc.E(), &doc.State), t.Inline) << t.Html;
    EXPECT_EQ(IsCompactTextTable(doc.E(), &doc.State), t.Compact) << t.Html;
  }
}

// The kept subtree answers (blank block content, media, capped counts) equal the answers asked
// without a state on random trees, whatever order the nodes are asked in.
TEST(LayoutCellRuns, MemoAgreesWithPlainFormsOnGeneratedTrees)
{
  const char *const tags[] = {"div", "p", "span", "b", "center", "img", "br", "table", "td", "a", "hr"};
  const char *const texts[] = {"", " ", "&nbsp;", "x", "\u00A0"};
  QRandomGenerator rng(92);
  for (int round = 0; round < 40; ++round) {
    QString html;
    std::vector<const char *> open;
    for (int i = 0; i < 60; ++i) {
      const int pick = int(rng.bounded(4));
      if (pick == 0 && !open.empty()) {
        html += QStringLiteral("</%1>").arg(QLatin1String(open.back()));
        open.pop_back();
      } else if (pick == 1) {
        html += QString::fromUtf8(texts[rng.bounded(int(std::size(texts)))]);
      } else {
        const char *tag = tags[rng.bounded(int(std::size(tags)))];
        html += QStringLiteral("<%1>").arg(QLatin1String(tag));
        if (QByteArray(tag) != "img" && QByteArray(tag) != "br" && QByteArray(tag) != "hr")
          open.push_back(tag);
      }
    }
    kivLayoutTest::TStateDoc doc(html);
    std::vector<THtmlNode *> nodes;
    ForEachNodePreorder(doc.Doc.Root.get(), [&](THtmlNode *n) {
      nodes.push_back(n);
      return true;
    });
    // Asked from the leaves upward in one state, from the root downward in another.
    kivLayoutTest::TStateDoc down(html);
    std::vector<THtmlNode *> downNodes;
    ForEachNodePreorder(down.Doc.Root.get(), [&](THtmlNode *n) {
      downNodes.push_back(n);
      return true;
    });
    ASSERT_EQ(nodes.size(), downNodes.size());
    for (size_t k = nodes.size(); k-- > 0;) {
      const THtmlNode *n = nodes[k];
      ASSERT_EQ(IsBlankBlockContent(n, &doc.State), IsBlankBlockContent(n)) << html.toStdString();
      ASSERT_EQ(HasMediaElement(n, &doc.State), HasMediaElement(n)) << html.toStdString();
      ASSERT_EQ(CountDescendantTag(n, u"div", 1 << 20, &doc.State), CountDescendantTag(n, u"div", 1 << 20))
          << html.toStdString();
    }
    for (size_t k = 0; k < downNodes.size(); ++k)
      ASSERT_EQ(IsBlankBlockContent(downNodes[k], &down.State), IsBlankBlockContent(nodes[k])) << html.toStdString();
    // The collector gives the same runs with a fresh state as with one already filled.
    THtmlLayoutRuns a, b;
    CollectCellInlineRuns(doc.Doc.Root.get(), doc.Doc.Base, a, false, doc.State);
    kivLayoutTest::TStateDoc fresh(html);
    CollectCellInlineRuns(fresh.Doc.Root.get(), fresh.Doc.Base, b, false, fresh.State);
    ASSERT_EQ(CellRunsTestRender(a), CellRunsTestRender(b)) << html.toStdString();
  }
}

// A cell that nests a 100,000-deep div chain collects its text without recursion.
TEST(LayoutCellRuns, DeepDivChainIsIterative)
{
  const int depth = 100000;
  QString html = QStringLiteral("<table><tr><td id=e>");
  html.reserve(depth * 12 + 64);
  for (int i = 0; i < depth; ++i)
    html += QLatin1String("<div>");
  html += QLatin1String("deep");
  html += QLatin1String("</td></tr></table>");
  kivLayoutTest::TStateDoc doc(html);
  ASSERT_NE(doc.E(), nullptr);
  EXPECT_EQ(CellRunsTestRender(CellRunsTestCollect(doc, false)), QStringLiteral("deep<CRLF>"));
}
