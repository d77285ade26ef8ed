// Inline-block fallback tables: qualification, percent and px rows, cell styles, the document
// rewrite on the sole content path; the tables parse as fragments in html5lib without error.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// Wraps the inner markup in a div and runs the table builder on that div with its computed style.
// AWidth serves both as the document's width and as the row width handed to the builder; the last
// argument keeps diagnostics off.
QString LayoutTestFallback(const QString &AInner, const QString &AParentStyle = QString(), float AWidth = 800)
{
  // The two-argument form of arg fills both places in one pass, so percent signs inside the style
  // or the markup are not taken for markers.
  const QString html = QStringLiteral("<div id=\"wrap\" style=\"%1\">%2</div>").arg(AParentStyle, AInner);
  kivLayoutTest::TViewDoc doc(html, AWidth);
  const THtmlNode *wrap = doc.Find("div");
  return BuildInlineBlockFallbackTable(wrap, doc.StyleOf(wrap), doc.Sheet.get(), AWidth, false);
}

// Makes ACount boxes of the same style with no white space between them, holding c0, c1 and so on.
// AStyle must not contain a percent sign directly followed by a digit, because the second arg call
// would take that for a marker.
QString LayoutTestBoxes(int ACount, const QString &AStyle)
{
  QString r;
  for (int i = 0; i < ACount; ++i)
    r += QStringLiteral("<div style=\"display:inline-block;%1\">c%2</div>").arg(AStyle).arg(i);
  return r;
}

} // namespace

TEST(LayoutInlineBlock, PercentColumns)
{
  const QString two = LayoutTestFallback(LayoutTestBoxes(2, "width:50%"));
  EXPECT_TRUE(two.startsWith("<table data-htmlviewer-inlineblock-fallback=\"1\" role=\"presentation\" "
                             "style=\"width:100%;table-layout:fixed;border-collapse:collapse;border-spacing:0;\"><tr>"))
      << two.toStdString();
  // Two boxes of 50% fill one row exactly, and each keeps its share as the width of its cell.
  EXPECT_EQ(two.count("<td style=\"vertical-align:top;width:50%;\">"), 2) << two.toStdString();
  EXPECT_EQ(two.count("<tr>"), 1);
  EXPECT_TRUE(two.endsWith("</tr></table>"));
  // The first two take 80% and the third would make 120%, so it opens a second row: one row break.
  const QString three = LayoutTestFallback(LayoutTestBoxes(3, "width:40%"));
  EXPECT_EQ(three.count("</tr><tr>"), 1);  // 40 + 40 + 40 > 100.5
  // Three times 33.3333 is 99.9999 and stays in one row; the cell width is written with three
  // decimals.
  const QString thirds = LayoutTestFallback(LayoutTestBoxes(3, "width:33.3333%"));
  EXPECT_EQ(thirds.count("</tr><tr>"), 0);
  EXPECT_TRUE(thirds.contains("width:33.333%;")) << thirds.toStdString();
}

TEST(LayoutInlineBlock, PxColumnsWrapByRowWidth)
{
  // The parent's own width of 500 sets the row, not the 800 passed in: 300 + 300 is over 500 but
  // would fit 800.
  EXPECT_EQ(LayoutTestFallback(LayoutTestBoxes(2, "width:300px"), "width:500px").count("</tr><tr>"), 1);
  // No row width known: one row.
  EXPECT_EQ(LayoutTestFallback(LayoutTestBoxes(2, "width:300px"), QString(), 0).count("</tr><tr>"), 0);
  const QString cell = LayoutTestFallback(LayoutTestBoxes(2, "width:300.5px"), QString(), 0);
  EXPECT_TRUE(cell.contains("width:300px;")) << cell.toStdString();  // halves to even
  // The pair of values is needed: 300 for 300.5 rules out rounding halves up, and 302 for 301.5
  // rules out cutting off the fraction.
  const QString odd = LayoutTestFallback(LayoutTestBoxes(2, "width:301.5px"), QString(), 0);
  EXPECT_TRUE(odd.contains("width:302px;")) << odd.toStdString();
}

TEST(LayoutInlineBlock, ChildrenThatDoNotQualify)
{
  // A table needs at least two boxes. A paragraph beside a single box does not make up the number,
  // and loose text between two good boxes rejects the whole group.
  EXPECT_EQ(LayoutTestFallback(LayoutTestBoxes(1, "width:50%")), QString());
  EXPECT_EQ(LayoutTestFallback(LayoutTestBoxes(1, "width:50%") + "<p>para</p>"), QString());
  EXPECT_EQ(LayoutTestFallback(LayoutTestBoxes(1, "width:50%") + "loose text" + LayoutTestBoxes(1, "width:50%")), QString());
  // 49 boxes of 2% take only 98% of a row, so it is their number that rejects them; 48 is the
  // largest count accepted.
  EXPECT_EQ(LayoutTestFallback(LayoutTestBoxes(49, "width:2%")), QString());
  EXPECT_FALSE(LayoutTestFallback(LayoutTestBoxes(48, "width:2%")).isEmpty());
  // Hidden children and comments do not count.
  EXPECT_FALSE(LayoutTestFallback(LayoutTestBoxes(2, "width:50%") + "<div style=\"display:none\">x</div><!-- c -->").isEmpty());
}

TEST(LayoutInlineBlock, TinySpanBetweenBoxes)
{
  const QString out = LayoutTestFallback(LayoutTestBoxes(1, "width:50%") + "<span>&nbsp;</span>" + LayoutTestBoxes(1, "width:50%"));
  ASSERT_FALSE(out.isEmpty());
  // The span holds only a non-breaking space, yet it gets a cell of its own between the two boxes.
  EXPECT_EQ(out.count("<td "), 3);
  EXPECT_FALSE(out.contains("table-layout:fixed"));  // a tiny child clears all-percent
}

TEST(LayoutInlineBlock, CentredBoxesWithoutWidths)
{
  // Without widths the table shrinks to its content and is centred by its align attribute, in
  // place of the full-width fixed layout of percent columns.
  const QString out = LayoutTestFallback(LayoutTestBoxes(2, "padding:4px 6px"), "text-align:center");
  EXPECT_TRUE(out.startsWith("<table data-htmlviewer-inlineblock-fallback=\"1\" role=\"presentation\" align=\"center\" "
                             "style=\"width:auto;border-collapse:collapse;border-spacing:0;\"><tr>"))
      << out.toStdString();
  // The box's padding of 4px 6px moves to the cell, split into its four sides. The text is
  // compared as one piece, so the order of the declarations counts too.
  EXPECT_TRUE(out.contains("white-space:nowrap;padding-left:6px;padding-right:6px;padding-top:4px;padding-bottom:4px;"
                           "box-sizing:border-box;"))
      << out.toStdString();
}

TEST(LayoutInlineBlock, VerticalMarginsBecomeCellPadding)
{
  // The cell takes margin and padding as one sum: 10 + 5 = 15.
  const QString out = LayoutTestFallback(LayoutTestBoxes(2, "width:50%;margin-top:10px;padding-top:5px"));
  EXPECT_TRUE(out.contains("padding-top:15px;box-sizing:border-box;")) << out.toStdString();
}

TEST(LayoutInlineBlock, StripOpeningTagSpacing)
{
  // Only the first tag loses its padding and margins. Its colour stays, and so does the padding of
  // the paragraph inside.
  EXPECT_EQ(StripOpeningTagSpacing(QStringLiteral("<div style=\"padding:4px;margin-top:3px;color:red\"><p style=\"padding:1px\">x</p></div>")),
            QStringLiteral("<div style=\"color:red\"><p style=\"padding:1px\">x</p></div>"));
}

TEST(LayoutInlineBlock, DiagnosticsOnlyForColumnGroups)
{
  QStringList lines;
  // The sink holds a reference to lines, so it must be removed before lines goes out of scope.
  SetMailComponentLogSink([&](const QString &, const QString &AText) { lines << AText; });
  const QString html = QStringLiteral("<div class=\"mj-column-per-50 X\">") + LayoutTestBoxes(1, "width:50%") +
                       QStringLiteral("</div>");
  kivLayoutTest::TViewDoc doc(html);
  const THtmlNode *d = doc.Find("div");
  // The last argument turns diagnostics on. One box is too few for a table, so the call returns
  // nothing and logs its reason.
  EXPECT_EQ(BuildInlineBlockFallbackTable(d, doc.StyleOf(d), doc.Sheet.get(), 600, true), QString());
  // Removed ahead of the first ASSERT, which could otherwise leave the test with the sink still
  // pointing at a dead list.
  SetMailComponentLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1);
  // The single box is counted as visible, and the class is logged in lower case: X becomes x.
  EXPECT_EQ(lines[0], QStringLiteral("inlineblock fallback skip visible=1 tag=div class=mj-column-per-50 x"));
}

TEST(LayoutInlineBlock, DocumentRewriteFollowsTheSoleContentPath)
{
  // Starts with old text to show that a refused rewrite empties the result instead of leaving it
  // alone.
  QString result = QStringLiteral("stale");
  // The heading stands beside the div, so the div is not the sole content and nothing is
  // rewritten.
  EXPECT_FALSE(RewriteInlineBlockFallbackHtml(QStringLiteral("<body><h1>Title</h1><div>") + LayoutTestBoxes(2, "width:50%") +
                                                  QStringLiteral("</div></body>"),
                                              result, QString(), 600));
  EXPECT_EQ(result, QString());
  // Body, center and div each hold just one element, so the path leads down to the boxes; the
  // title in the head does not get in the way.
  ASSERT_TRUE(RewriteInlineBlockFallbackHtml(QStringLiteral("<html><head><title>t</title></head><body><center><div>") +
                                                 LayoutTestBoxes(2, "width:50%") + QStringLiteral("</div></center></body></html>"),
                                             result, QString(), 600));
  EXPECT_TRUE(result.startsWith("<table data-htmlviewer-inlineblock-fallback=\"1\"")) << result.toStdString();
  EXPECT_FALSE(RewriteInlineBlockFallbackHtml(QStringLiteral("  "), result, QString(), 600));
  // The extra CSS (style markup) takes part in the cascade.
  ASSERT_TRUE(RewriteInlineBlockFallbackHtml(QStringLiteral("<div><div class=\"c\">a</div><div class=\"c\">b</div></div>"), result,
                                             QStringLiteral("<style>.c{display:inline-block;width:50%}</style>"), 0));
}

TEST(LayoutInlineBlockPeer, FallbackTablesParseCleanlyInHtml5lib)
{
  // execute returns a negative value when Python cannot be started, so a missing interpreter skips
  // the test just as a missing module does.
  if (QProcess::execute("/usr/bin/python3", {"-c", "import html5lib"}) != 0)
    GTEST_SKIP() << "python3-html5lib is not installed (scripts/install-deps installs it)";
  const QStringList inputs = {
      LayoutTestBoxes(2, "width:50%"), LayoutTestBoxes(3, "width:40%"),
      LayoutTestBoxes(1, "width:50%") + "<span>&nbsp;</span>" + LayoutTestBoxes(1, "width:50%"),
      "<table style=\"display:inline-block;width:50%\"><tr><td>t</td></tr></table>" + LayoutTestBoxes(1, "width:50%"),
      "<div style=\"display:inline-block\"><a href=\"x\"></a><div>in</div><a href=\"x\"></a></div>" + LayoutTestBoxes(1, "padding:3px"),
  };
  QStringList tables;
  for (const QString &in : inputs) {
    const QString t = LayoutTestFallback(in, QString(), 600);
    // An empty fragment would parse without errors and count as a pass, so each input must really
    // give a table.
    ASSERT_FALSE(t.isEmpty()) << in.toStdString();
    tables << t;
  }
  QProcess p;
  // With strict off the parser collects its errors instead of raising the first, and the script
  // prints one count for each table.
  p.start("/usr/bin/python3",
          {"-c", "import sys, html5lib\n"
                 "docs = sys.stdin.read().split('\\x00')\n"
                 "for d in docs:\n"
                 "    parser = html5lib.HTMLParser(strict=False)\n"
                 "    parser.parseFragment(d, container='div')\n"
                 "    print(len(parser.errors))\n"});
  ASSERT_TRUE(p.waitForStarted());
  // A NUL character separates the tables, so one Python process can parse them all.
  p.write(tables.join(QChar(0)).toUtf8());
  // The script reads to the end of its input; without closing the channel it would wait until the
  // timeout.
  p.closeWriteChannel();
  ASSERT_TRUE(p.waitForFinished(60000));
  const QStringList counts = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // A script that fails part way prints too few counts; this stops before the lists are indexed
  // together and shows Python's message.
  ASSERT_EQ(counts.size(), tables.size()) << p.readAllStandardError().toStdString();
  for (int i = 0; i < counts.size(); ++i)
    EXPECT_EQ(counts[i], "0") << tables[i].toStdString();
}
