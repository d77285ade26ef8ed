// The layout walk over real parsed documents: what blocks and runs the dispatch and the block
// rules make, and that a very deep document stays within the depth rule.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutWalk.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

QString WalkKindName(THtmlLayoutBlockKind AKind)
{
  switch (AKind) {
    case THtmlLayoutBlockKind::mlbParagraph: return QStringLiteral("P");
    case THtmlLayoutBlockKind::mlbHeading: return QStringLiteral("H");
    case THtmlLayoutBlockKind::mlbQuote: return QStringLiteral("Q");
    case THtmlLayoutBlockKind::mlbPreformatted: return QStringLiteral("PRE");
    case THtmlLayoutBlockKind::mlbListItem: return QStringLiteral("LI");
    case THtmlLayoutBlockKind::mlbTableRow: return QStringLiteral("TR");
    case THtmlLayoutBlockKind::mlbImage: return QStringLiteral("IMG");
    case THtmlLayoutBlockKind::mlbRule: return QStringLiteral("HR");
    case THtmlLayoutBlockKind::mlbButton: return QStringLiteral("BTN");
    case THtmlLayoutBlockKind::mlbContainer: return QStringLiteral("BOX");
  }
  return QStringLiteral("?");
}

// One compact line per block: kind, then its runs' texts in brackets ("P[a|b]").
struct TWalkResult {
  THtmlLayoutBlocks Blocks;
  QString Dump;
};

TWalkResult WalkDocument(const QString &AHtml, THtmlBoxAlignContext AContext = THtmlBoxAlignContext::None)
{
  kivLayoutTest::TStateDoc d(AHtml);
  d.State.AvailableWidth = 800;
  InstallTableBoxHints(d.State);
  ResetLayoutBlock(d.State);
  THtmlResolvedStyle base = d.Doc.Base;
  base.WidthPx = 800;
  VisitLayoutNode(d.State, d.Doc.Root.get(), base, AContext);
  FlushLayoutBlock(d.State);
  TWalkResult r;
  r.Blocks = d.State.Blocks;
  QStringList lines;
  for (const THtmlLayoutBlock &b : r.Blocks) {
    QStringList runs;
    for (const THtmlLayoutRun &run : b.Runs)
      runs << run.Text;
    lines << WalkKindName(b.Kind) + QLatin1Char('[') + runs.join(QLatin1Char('|')) + QLatin1Char(']');
  }
  r.Dump = lines.join(QLatin1Char(' '));
  return r;
}

struct TWalkCase {
  const char *Name;
  const char *Html;
  const char *Dump;
};

} // namespace

// The dispatch and block rules as a table: the document, and the blocks it must give.
TEST(LayoutWalk, DispatchAndBlockRules)
{
  const TWalkCase cases[] = {
      {"empty msonormal paragraph keeps one line", "<body><p class='MsoNormal'></p></body>", "P[ ]"},
      {"empty paragraph without the class emits nothing", "<body><p style='margin:30px'></p></body>", ""},
      {"blank paragraph with spaces emits nothing", "<body><p>  \n </p></body>", ""},
      {"empty div keeps one preserved space", "<body><div></div></body>", "P[ ]"},
      {"whitespace-only link is dropped", "<body><p>a<a href='x'>  </a>b</p></body>", "P[a|b]"},
      {"image without source becomes its alt text", "<body><p><img alt='Logo'></p></body>", "P[Logo]"},
      {"hidden element is skipped", "<body><p>a</p><div style='display:none'><p>b</p></div></body>", "P[a]"},
      {"heading and quote kinds", "<body><h2>T</h2><blockquote>q</blockquote><pre>x</pre></body>", "H[T] Q[q] PRE[x]"},
      {"rule block", "<body><p>a</p><hr><p>b</p></body>", "P[a] HR[] P[b]"},
      {"style-scope wrapper is transparent", "<body><div data-htmlviewer-scope='1'><p>a</p></div></body>", "P[a]"},
      {"plain div around a table opens no block", "<body><div><table><tr><td>a</td></tr></table></div></body>", "TR[]"},
  };
  for (const TWalkCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WalkDocument(QString::fromUtf8(c.Html)).Dump, QString::fromUtf8(c.Dump));
  }
}

// A paragraph of nothing but a tracking pixel: a spacer carrying its margin, or nothing.
TEST(LayoutWalk, TrackingPixelParagraphBecomesMarginSpacer)
{
  TWalkResult r = WalkDocument(QStringLiteral(
      "<body><p style='margin:12px 0 0 0'><img src='https://x.test/open/1.gif' width='1' height='1'></p></body>"));
  ASSERT_EQ(r.Blocks.size(), 1);
  EXPECT_EQ(r.Blocks[0].Kind, THtmlLayoutBlockKind::mlbContainer);
  EXPECT_FLOAT_EQ(r.Blocks[0].MarginTop, 12.0f);
  EXPECT_EQ(WalkDocument(QStringLiteral(
                "<body><p style='margin:0'><img src='https://x.test/open/1.gif' width='1' height='1'></p></body>"))
                .Dump,
            QString());
}

// A list item with one paragraph: one item block with the marker and the text; the paragraph's
// margins reach the item.
TEST(LayoutWalk, ParagraphJoinsItsListItem)
{
  TWalkResult r = WalkDocument(QStringLiteral("<body><ul><li><p style='margin:9px 0 7px 0'>Text</p></li></ul></body>"));
  ASSERT_EQ(r.Blocks.size(), 1) << r.Dump.toStdString();
  const THtmlLayoutBlock &b = r.Blocks[0];
  EXPECT_EQ(b.Kind, THtmlLayoutBlockKind::mlbListItem);
  ASSERT_EQ(b.Runs.size(), 2);
  EXPECT_EQ(b.Runs[0].Text, b.ListMarkerText);
  EXPECT_FALSE(b.ListMarkerText.isEmpty());
  EXPECT_EQ(b.Runs[1].Text, QStringLiteral("Text"));
  EXPECT_GE(b.MarginTop, 9.0f);
  EXPECT_GE(b.MarginBottom, 7.0f);
}

// Text of a CSS table reaches the blocks whether or not a fallback table results.
TEST(LayoutWalk, CssTableKeepsItsText)
{
  const QString dump = WalkDocument(QStringLiteral(
                                        "<body><div style='display:table'><div style='display:table-row'>"
                                        "<div style='display:table-cell'>one</div><div style='display:table-cell'>two</div>"
                                        "</div></div></body>"))
                           .Dump;
  EXPECT_TRUE(dump.contains(QStringLiteral("one"))) << dump.toStdString();
  EXPECT_TRUE(dump.contains(QStringLiteral("two"))) << dump.toStdString();
  EXPECT_LT(dump.indexOf(QStringLiteral("one")), dump.indexOf(QStringLiteral("two")));
}

// A row outside any table keeps its visible text instead of being dropped with it.
TEST(LayoutWalk, RowWithoutTableKeepsItsText)
{
  EXPECT_TRUE(WalkDocument(QStringLiteral("<body><div style='display:table-row'>kept</div></body>"))
                  .Dump.contains(QStringLiteral("kept")));
}

// Below the depth limit every element still opens its block; beyond it the chain is inline
// content: its text survives, the walk does not recurse, and paths stay bounded by the limit.
TEST(LayoutWalk, DeepChainIsInlineBeyondTheDepthLimit)
{
  const int depth = 5000;
  QString html = QStringLiteral("<body>");
  for (int i = 0; i < depth; ++i)
    html += QStringLiteral("<div>");
  html += QStringLiteral("deep");
  for (int i = 0; i < depth; ++i)
    html += QStringLiteral("</div>");
  html += QStringLiteral("<p>after</p></body>");
  TWalkResult r = WalkDocument(html);
  EXPECT_EQ(r.Dump, QStringLiteral("P[deep] P[after]"));
  ASSERT_FALSE(r.Blocks.isEmpty());
  EXPECT_LE(r.Blocks[0].SourceNodePath.count(QLatin1Char('/')), KLayoutWalkMaxDepth + 4);
  EXPECT_GE(r.Blocks[0].SourceNodePath.count(QLatin1Char('/')), KLayoutWalkMaxDepth - 4);

  // A chain just within the limit opens its innermost block normally.
  QString shallow = QStringLiteral("<body>");
  for (int i = 0; i < 10; ++i)
    shallow += QStringLiteral("<div>");
  shallow += QStringLiteral("x");
  TWalkResult s = WalkDocument(shallow);
  ASSERT_EQ(s.Blocks.size(), 1);
  EXPECT_GE(s.Blocks[0].SourceNodePath.count(QLatin1Char('/')), 10);
}

// The body's box is recorded for the body pass and taken off the style its children inherit.
TEST(LayoutWalk, BodyStyleIsRecorded)
{
  kivLayoutTest::TStateDoc d(QStringLiteral("<body style='margin:20px;padding:5px'><p>a</p></body>"));
  ResetLayoutBlock(d.State);
  VisitLayoutNode(d.State, d.Doc.Root.get(), d.Doc.Base, THtmlBoxAlignContext::None);
  FlushLayoutBlock(d.State);
  EXPECT_TRUE(d.State.BodySeen);
  EXPECT_FLOAT_EQ(d.State.BodyStyle.MarginLeft, 20.0f);
  EXPECT_FLOAT_EQ(d.State.BodyStyle.PaddingTop, 5.0f);
  ASSERT_EQ(d.State.Blocks.size(), 1);
  EXPECT_FLOAT_EQ(d.State.Blocks[0].MarginLeft, 0.0f);
}

namespace {

QList<const THtmlLayoutBlock *> WalkRows(const TWalkResult &&) = delete;
QList<const THtmlLayoutBlock *> WalkRows(const TWalkResult &AResult)
{
  QList<const THtmlLayoutBlock *> rows;
  for (const THtmlLayoutBlock &b : AResult.Blocks)
    if (b.Kind == THtmlLayoutBlockKind::mlbTableRow)
      rows << &b;
  return rows;
}

// "c0 c1 ..." for the column indexes of a row's cells, a continuation marked "+".
QString WalkRowColumns(const THtmlLayoutBlock &ARow)
{
  QStringList cols;
  for (const THtmlLayoutCell &c : ARow.CellItems)
    cols << (c.IsSpanContinuation ? QStringLiteral("+") : QString()) + QString::number(c.ColumnIndex);
  return cols.join(QLatin1Char(' '));
}

} // namespace

// Row spans continue in the following rows of their own section only.
TEST(LayoutWalk, RowSpansContinueWithinTheirSection)
{
  TWalkResult r = WalkDocument(QStringLiteral(
      "<body><table><thead><tr><th rowspan='2'>h</th><th>h2</th></tr></thead>"
      "<tbody><tr><td rowspan='3'>a</td><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr>"
      "<tr><td>e</td></tr></tbody></table></body>"));
  const QList<const THtmlLayoutBlock *> rows = WalkRows(r);
  ASSERT_EQ(rows.size(), 5) << r.Dump.toStdString();
  EXPECT_EQ(rows[0]->TableSectionKind, THtmlLayoutTableSectionKind::mtsHead);
  EXPECT_EQ(WalkRowColumns(*rows[1]), QStringLiteral("0 1"));
  EXPECT_EQ(WalkRowColumns(*rows[2]), QStringLiteral("+0 1"));
  EXPECT_EQ(WalkRowColumns(*rows[3]), QStringLiteral("+0 1"));
  EXPECT_EQ(WalkRowColumns(*rows[4]), QStringLiteral("0"));
  for (const THtmlLayoutBlock *row : rows)
    EXPECT_EQ(row->TableKey, rows[0]->TableKey);
  EXPECT_FALSE(rows[0]->TableKey.isEmpty());
}

// At most 96 columns per row.
TEST(LayoutWalk, RowOfHundredCellsKeepsNinetySix)
{
  QString html = QStringLiteral("<body><table><tr>");
  for (int i = 0; i < 100; ++i)
    html += QStringLiteral("<td>%1</td>").arg(i);
  html += QStringLiteral("</tr></table></body>");
  const TWalkResult r = WalkDocument(html);
  const QList<const THtmlLayoutBlock *> rows = WalkRows(r);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->CellItems.size(), 96);
  EXPECT_EQ(rows[0]->TableColumnCount, 96);
}

// The table's attributes reach every row: spacing and the background image layer.
TEST(LayoutWalk, RowsTakeTheirTablesAttributes)
{
  struct TSpacingCase {
    const char *Html;
    float Spacing;
  } spacing[] = {
      {"<body><table cellspacing='0'><tr><td>a</td></tr></table></body>", 0.0f},
      {"<body><table><tr><td>a</td></tr></table></body>", 2.0f},
  };
  for (const TSpacingCase &c : spacing) {
    SCOPED_TRACE(c.Html);
    const TWalkResult one = WalkDocument(QString::fromUtf8(c.Html));
    const QList<const THtmlLayoutBlock *> rows = WalkRows(one);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FLOAT_EQ(rows[0]->TableCellSpacing, c.Spacing);
  }
  TWalkResult r = WalkDocument(QStringLiteral(
      "<body><table style=\"background-image:url('https://x.test/t.png')\"><tr><td>a</td></tr>"
      "<tr style=\"background-image:url('https://x.test/r.png')\"><td>b</td></tr></table></body>"));
  const QList<const THtmlLayoutBlock *> rows = WalkRows(r);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->BackgroundImageUrl, QStringLiteral("https://x.test/t.png"));
  EXPECT_TRUE(rows[0]->BackgroundLayerSpansTable);
  EXPECT_EQ(rows[1]->BackgroundImageUrl, QStringLiteral("https://x.test/r.png"));
  EXPECT_FALSE(rows[1]->BackgroundLayerSpansTable);
}

// A style-scope wrapper's centre or right alignment reaches the rows of a table inside it.
TEST(LayoutWalk, AlignmentContextAlignsTableRows)
{
  auto rowOf = [](const char *AAlign) {
    const TWalkResult r = WalkDocument(
        QStringLiteral("<body><div data-htmlviewer-scope='1' data-htmlviewer-box-align='%1'><table><tr><td>a</td></tr>"
                       "</table></div></body>")
            .arg(QLatin1String(AAlign)));
    const QList<const THtmlLayoutBlock *> rows = WalkRows(r);
    EXPECT_EQ(rows.size(), 1);
    return rows.isEmpty() ? THtmlLayoutBlock() : *rows[0];
  };
  const THtmlLayoutBlock none = rowOf("none");
  const THtmlLayoutBlock centred = rowOf("CENTER");
  const THtmlLayoutBlock right = rowOf("right");
  EXPECT_FALSE(none.MarginLeftAuto && none.MarginRightAuto);
  EXPECT_TRUE(centred.MarginLeftAuto);
  EXPECT_TRUE(centred.MarginRightAuto);
  EXPECT_TRUE(right.MarginLeftAuto);
  EXPECT_FALSE(right.MarginRightAuto);
}

// Through the layout entry: a small newsletter gives its blocks in order, every row block has
// one grid slot per column, and a 20,000-deep chain below it costs no recursion.
TEST(LayoutWalk, NewsletterThroughTheLayoutEntry)
{
  QString deep;
  for (int i = 0; i < 20000; ++i)
    deep += QStringLiteral("<div>");
  deep += QStringLiteral("bottom");
  const QString html = QStringLiteral(
                           "<!doctype html><html><body><h1>Offers</h1><p>Hello</p><ul><li>One</li><li>Two</li></ul>"
                           "<img src='https://x.test/b.png' width='300' height='100' alt='Banner'>"
                           "<table><tr><td rowspan='2'>A</td><td colspan='2'>B</td></tr><tr><td>C</td><td>D</td></tr></table>"
                           "<hr>") +
                       deep + QStringLiteral("</body></html>");
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 1000, 0);
  QStringList kinds;
  for (const THtmlLayoutBlock &b : blocks)
    kinds << WalkKindName(b.Kind);
  EXPECT_EQ(kinds.join(QLatin1Char(' ')), QStringLiteral("H P LI LI IMG TR TR HR P")) << kinds.join(' ').toStdString();
  int rows = 0;
  for (const THtmlLayoutBlock &b : blocks) {
    if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
      continue;
    ++rows;
    EXPECT_EQ(b.TableColumnCount, 3);
    EXPECT_EQ(b.TableGridSlots.size(), b.TableColumnCount);
  }
  EXPECT_EQ(rows, 2);
  ASSERT_FALSE(blocks.isEmpty());
  EXPECT_EQ(blocks.last().Runs.value(0).Text, QStringLiteral("bottom"));
}

// A narrow wrapper whose markup is too large for a nested container: the rejected offer leaves no
// block, and the oversized-wrapper rule lays it out as its top padding, its rows and its bottom
// padding.
TEST(LayoutWalk, OversizedWrapperIsSplitAroundItsContent)
{
  const QString text = QString(30000, QLatin1Char('x'));
  TWalkResult r = WalkDocument(QStringLiteral("<body><p>before</p><div style='margin:0 20px;padding:10px 0 20px 0'>"
                                              "<table><tr><td>%1</td></tr></table></div></body>")
                                   .arg(text));
  QStringList kinds;
  for (const THtmlLayoutBlock &b : r.Blocks)
    kinds << WalkKindName(b.Kind);
  ASSERT_EQ(kinds.join(QLatin1Char(' ')), QStringLiteral("P BOX TR BOX"));
  EXPECT_FLOAT_EQ(r.Blocks[1].MetaHeight, 10.0f);
  EXPECT_FLOAT_EQ(r.Blocks[1].HeightPx, 10.0f);
  EXPECT_FLOAT_EQ(r.Blocks[3].MetaHeight, 20.0f);
  EXPECT_TRUE(r.Blocks[1].NestedHtml.isEmpty());
  EXPECT_FLOAT_EQ(r.Blocks[1].PaddingTop, 0.0f);
}

// The hero diagnostic line reaches an installed log and is not made without one.
TEST(LayoutWalk, HeroDiagnosticOnlyWithTheLog)
{
  const QString html = QStringLiteral("<body><div class='Hero' bgcolor='#112233' style='display:flex'><p>a</p></div></body>");
  QStringList lines;
  SetMailComponentLogSink([&lines](const QString &, const QString &AText) { lines << AText; });
  struct TLogReset {
    ~TLogReset()
    {
      SetMailComponentLogSink(nullptr);
      SetMailComponentLogEnabledFunc(nullptr);
    }
  } reset;
  SetMailComponentLogEnabledFunc([] { return false; });
  WalkDocument(html);
  EXPECT_TRUE(lines.isEmpty());
  SetMailComponentLogEnabledFunc(nullptr);
  WalkDocument(html);
  bool found = false;
  for (const QString &l : lines)
    found = found || (l.startsWith(QStringLiteral("visit hero-node tag=div")) && l.contains(QStringLiteral("class=hero")));
  EXPECT_TRUE(found) << lines.join('\n').toStdString();
}

// A table that floats to the left by its align attribute but is as wide as its line floats
// beside nothing: where its cell is laid out in place, its heading, paragraphs and button stack as
// in a browser (they took the table's float and were laid on one another at its top).
TEST(LayoutWalk, FullWidthLeftTableStacksItsBlocks)
{
  const QString html = QStringLiteral(
      "<div data-htmlviewer-inherit=\"1\"><table width=\"100%\" valign=\"top\" align=\"left\"><tbody><tr>"
      "<th align=\"left\"><h1>Hallo Anna,</h1><p class=\"lead\">Unsere neue Kollektion ist da: leichte Stoffe, "
      "klare Farben und faire Preise.</p><p>Noch ein Absatz.</p><table class=\"button large expand\" width=\"100%\" "
      "align=\"left\"><tbody><tr><td><table width=\"100%\" align=\"left\"><tbody><tr><td><center><a "
      "href=\"https://example.test\" align=\"center\" class=\"float-center\">Zum Konto</a></center></td></tr>"
      "</tbody></table></td></tr></tbody></table></th></tr></tbody></table></div>");
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
  ASSERT_EQ(blocks.size(), 4);
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, 600);
  float bottom = 0;
  for (int32_t g = 0; g < blocks.size(); ++g) {
    EXPECT_EQ(blocks[g].FloatKind, THtmlFloatKind::mfNone) << "block " << g;
    const TRectF box = k.Fragments[k.BlockToFragmentIndexes[g]].BorderBox;
    EXPECT_GT(box.Height(), 1.0f) << "block " << g;
    EXPECT_GE(box.Top, bottom - 0.5f) << "block " << g;
    bottom = box.Bottom;
  }
}

// A list has no box of its own: its vertical margins meet its first and last item's and collapse
// with the blocks around it, as the browser places them (a heading with 10 px below it, lists of
// 16 px margins, a closing paragraph); a list with padding keeps its margin outside the padding.
TEST(LayoutWalk, ListMarginsCollapseThroughTheList)
{
  struct TCase {
    const char *Name;
    const char *ListStyle;
    float GapAbove, GapBetween, GapBelow;  // heading to first item, list to list, last item to paragraph
  };
  for (const TCase &c : {TCase{"plain lists", "", 16, 16, 16},
                         TCase{"lists with 24 px margins", "margin:24px 0", 24, 24, 24},
                         TCase{"lists with padding", "padding:4px 0 4px 40px", 0, 0, 0}}) {
    const QString html = QStringLiteral(
                             "<h3 style=\"margin:0 0 10px;font-size:20px;line-height:24px\">Neuigkeiten</h3>"
                             "<ul style=\"%1\"><li>Erster Punkt</li><li>Zweiter Punkt</li></ul>"
                             "<ol style=\"%1\"><li>Schritt</li></ol><p style=\"margin:0 0 10px\">Schluss</p>")
                             .arg(QString::fromUtf8(c.ListStyle));
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
    ASSERT_EQ(blocks.size(), 5) << c.Name;
    THtmlLayoutKernel k;
    BuildHtmlLayoutKernel(blocks, k, 600);
    auto box = [&](int g) { return k.Fragments[k.BlockToFragmentIndexes[g]].BorderBox; };
    // With padding the items' own boxes carry no margin of the list; the padding is not the
    // layout's to draw here, so only the margins are asked.
    if (std::string(c.ListStyle).find("padding") != std::string::npos) {
      EXPECT_EQ(blocks[1].MarginTop, 0) << c.Name;
      EXPECT_EQ(blocks[3].MarginBottom, 0) << c.Name;
      continue;
    }
    EXPECT_FLOAT_EQ(box(1).Top - box(0).Bottom, c.GapAbove) << c.Name;
    EXPECT_FLOAT_EQ(box(3).Top - box(2).Bottom, c.GapBetween) << c.Name;
    EXPECT_FLOAT_EQ(box(4).Top - box(3).Bottom, c.GapBelow) << c.Name;
    EXPECT_FLOAT_EQ(box(2).Top, box(1).Bottom) << c.Name;
  }
}

// Markup laid out on its own (a column group's nested markup) that is a row of inline blocks
// stands side by side as a row, as in a browser; the columns used to stack one below the other.
TEST(LayoutWalk, InlineBlocksOfNestedMarkupStandSideBySide)
{
  const QString html = QStringLiteral(
      "<div data-htmlviewer-inherit=\"1\"><div style=\"display:inline-block;width:50%;vertical-align:top\">"
      "<p style=\"margin:0\">Gruppe A</p></div><div style=\"display:inline-block;width:50%;vertical-align:top\">"
      "<p style=\"margin:0\">Gruppe B</p></div></div>");
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_EQ(blocks[0].Kind, THtmlLayoutBlockKind::mlbTableRow);
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, 600);
  QList<TRectF> cells;
  for (int32_t c : k.Fragments[k.BlockToFragmentIndexes[0]].ChildIndexes)
    if (k.Fragments[c].Kind == THtmlNgFragmentKind::mnfTableCell)
      cells << k.Fragments[c].BorderBox;
  ASSERT_EQ(cells.size(), 2);
  EXPECT_NEAR(cells[0].Left, 0, 1);
  EXPECT_NEAR(cells[1].Left, 300, 1);
  EXPECT_NEAR(cells[0].Top, cells[1].Top, 0.5f);
}
