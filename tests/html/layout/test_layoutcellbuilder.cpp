// The table cell builder: the content form a cell carries (runs, markup or image), the limits
// of heavy markup and short headers, style fallbacks, button-only cells and row spans.
#include <gtest/gtest.h>

#include <QString>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutCellBuilder.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// Builds the cell with id e at column AColumn of a fresh pending row.
struct TCellBuilderRun {
  kivLayoutTest::TStateDoc Doc;
  TPendingRowSpans Spans;
  THtmlLayoutCell Cell;
  explicit TCellBuilderRun(const QString &AHtml, int AColumn = 0) : Doc(AHtml)
  {
    Doc.State.AvailableWidth = 600;
    ResetLayoutBlock(Doc.State.CurrentBlock);
    EXPECT_NE(Doc.E(), nullptr);
    if (Doc.E())
      Cell = BuildLayoutCell(Doc.E(), Doc.Style(), AColumn, Spans, Doc.State);
  }
  bool HasRunImage() const { return RunsHaveImage(Cell.Runs); }
};

QString CellBuilderTable(const QString &ACell) { return "<table><tr>" + ACell + "</tr></table>"; }

// A table of ARows one-cell rows with a short text each.
QString CellBuilderRows(int ARows)
{
  QString t = "<table>";
  for (int i = 0; i < ARows; ++i)
    t += QStringLiteral("<tr><td>row %1 text</td></tr>").arg(i);
  return t + "</table>";
}

} // namespace

TEST(LayoutCellBuilder, ContentForms)
{
  enum TForm { cfRuns, cfMarkup, cfImage, cfNone };
  struct TCase {
    const char *Name;
    QString Html;
    TForm Form;
  };
  const QString kSpacer = "<td id=e class=\"rio-spacer\" style=\"background-image:url(https://x.example/bg.png)\">"
                          "<div style=\"height:30px\">&nbsp;</div></td>";
  const TCase cases[] = {
      {"text", CellBuilderTable("<td id=e>Hello <b>world</b></td>"), cfRuns},
      {"image", CellBuilderTable("<td id=e><img src=\"https://x.example/a.png\" width=200 height=100></td>"), cfImage},
      {"nested table of four rows", CellBuilderTable("<td id=e>" + CellBuilderRows(4) + "</td>"), cfMarkup},
      // The runs keep the small table's text inline beside the chosen markup.
      {"small text table", CellBuilderTable("<td id=e><table><tr><td>a</td><td>b</td></tr></table></td>"), cfMarkup},
      {"builder column", CellBuilderTable("<td id=e class=\"u-col u-col-100\"><div>Column text</div></td>"), cfMarkup},
      {"heading and list", CellBuilderTable("<td id=e><h2>Title</h2><ul><li>one</li><li>two</li></ul></td>"), cfMarkup},
      {"one short paragraph", CellBuilderTable("<td id=e><p>Short words</p></td>"), cfRuns},
      {"empty", CellBuilderTable("<td id=e>  </td>"), cfNone},
      {"spacer", CellBuilderTable(kSpacer), cfNone},
  };
  for (const TCase &c : cases) {
    TCellBuilderRun r(c.Html);
    const THtmlLayoutCell &cell = r.Cell;
    const TForm form = !cell.ContentHtml.isEmpty() ? cfMarkup
                       : !cell.ImageUrl.isEmpty()  ? cfImage
                       : !cell.Runs.isEmpty()      ? cfRuns
                                                   : cfNone;
    EXPECT_EQ(form, c.Form) << c.Name << " text=" << cell.Text.toStdString() << " content=" << cell.ContentHtml.toStdString();
    EXPECT_FALSE(cell.IsSpanContinuation) << c.Name;
    // An image cell carries no runs beside its image.
    if (form == cfImage) {
      EXPECT_TRUE(cell.Runs.isEmpty()) << c.Name;
    }
    // Every built cell below column 96 lands on the pending row with its text.
    ASSERT_EQ(r.Doc.State.CurrentBlock.CellItems.size(), 1) << c.Name;
    EXPECT_EQ(r.Doc.State.CurrentBlock.Cells.value(0), cell.Text) << c.Name;
  }
  TCellBuilderRun text(CellBuilderTable("<td id=e>Hello <b>world</b></td>"));
  EXPECT_EQ(text.Cell.Text, "Hello world");
  TCellBuilderRun image(CellBuilderTable("<td id=e><img src=\"https://x.example/a.png\" width=200 height=100></td>"));
  EXPECT_EQ(image.Cell.ImageWidth, 200);
  EXPECT_EQ(image.Cell.ImageHeight, 100);
  EXPECT_TRUE(image.Cell.Text.isEmpty());
  TCellBuilderRun small(CellBuilderTable("<td id=e><table><tr><td>a</td><td>b</td></tr></table></td>"));
  EXPECT_EQ(small.Cell.Text, "ab");
  TCellBuilderRun spacer(CellBuilderTable(kSpacer));
  EXPECT_EQ(spacer.Cell.HeightPx, 30);
  EXPECT_TRUE(spacer.Cell.Text.isEmpty());
  EXPECT_TRUE(spacer.Cell.BackgroundImageUrl.isEmpty());
  TCellBuilderRun attrHeight(CellBuilderTable("<td id=e height=20>x</td>"));
  EXPECT_EQ(attrHeight.Cell.HeightPx, 20);
}

TEST(LayoutCellBuilder, IconStripIsCentredRunsWithoutCellImage)
{
  QString icons;
  for (const char *n : {"fb", "tw", "in"})
    icons += QStringLiteral("<a href=\"https://%1.example\"><img src=\"https://x.example/%1.png\" width=24 height=24></a>")
                 .arg(QLatin1String(n));
  TCellBuilderRun r(CellBuilderTable("<td id=e>" + icons + "</td>"));
  EXPECT_TRUE(r.HasRunImage());
  EXPECT_EQ(r.Cell.Align, THtmlTextAlign::mtaCenter);
  EXPECT_TRUE(r.Cell.ImageUrl.isEmpty());
  EXPECT_TRUE(r.Cell.ContentHtml.isEmpty());
}

// Text the runs miss (it sits in a nested table) joins the runs when the runs' text is a prefix
// of the visible text more than 12 characters shorter; runs whose text does not occur in the
// visible text at all are replaced when they are more than 24 characters shorter.
TEST(LayoutCellBuilder, RunsFollowTheVisibleText)
{
  TCellBuilderRun prefix(CellBuilderTable("<td id=e>Intro " + CellBuilderRows(4) + "</td>"));
  EXPECT_TRUE(prefix.Cell.Text.startsWith("Intro")) << prefix.Cell.Text.toStdString();
  EXPECT_TRUE(prefix.Cell.Text.contains("row 3 text")) << prefix.Cell.Text.toStdString();

  TCellBuilderRun replaced(
      CellBuilderTable("<td id=e><span style=\"text-transform:uppercase\">intro</span> " + CellBuilderRows(4) + "</td>"));
  EXPECT_FALSE(replaced.Cell.Text.contains("INTRO")) << replaced.Cell.Text.toStdString();
  EXPECT_TRUE(replaced.Cell.Text.contains("intro")) << replaced.Cell.Text.toStdString();
  EXPECT_TRUE(replaced.Cell.Text.contains("row 3 text")) << replaced.Cell.Text.toStdString();

  // Nothing is missing: the runs stay as they are.
  TCellBuilderRun plain(CellBuilderTable("<td id=e><span style=\"text-transform:uppercase\">intro</span> words</td>"));
  EXPECT_EQ(plain.Cell.Text, "INTRO words");
}

// Markup of a cell with text beside a nested table is chosen with the runs kept; heavy markup
// drops the runs.
TEST(LayoutCellBuilder, HeavyMarkupDropsRuns)
{
  struct TCase {
    const char *Name;
    QString Inner;
    bool RunsKept;
  };
  auto tables = [](int ACount, int ARows) {
    QString t;
    for (int i = 0; i < ACount; ++i)
      t += CellBuilderRows(ARows);
    return t;
  };
  auto spans = [](int ACount) { return QString("<span>s</span>").repeated(ACount); };
  // Element counts: a table of n rows is 2 + 2n elements (the parser adds its tbody).
  const TCase cases[] = {
      {"13 rows", "Intro " + CellBuilderRows(13), true},
      {"14 rows", "Intro " + CellBuilderRows(14), false},
      {"3 tables", "Intro " + tables(3, 4), true},
      {"4 tables", "Intro " + tables(4, 1), false},
      // 3 tables of 4 rows: 30 elements; spans fill to 79 and 80.
      {"3 tables, 79 elements", "Intro " + tables(3, 4) + spans(49), true},
      {"3 tables, 80 elements", "Intro " + tables(3, 4) + spans(50), false},
      {"2 tables, 200 elements", "Intro " + tables(2, 4) + spans(182), true},
  };
  for (const TCase &c : cases) {
    TCellBuilderRun r(CellBuilderTable("<td id=e>" + c.Inner + "</td>"));
    EXPECT_FALSE(r.Cell.ContentHtml.isEmpty()) << c.Name;
    EXPECT_EQ(!r.Cell.Runs.isEmpty(), c.RunsKept) << c.Name;
    EXPECT_EQ(!r.Cell.Text.isEmpty(), c.RunsKept) << c.Name;
  }
}

// The markup limit: the chosen markup of at most 12287 characters keeps the runs.
TEST(LayoutCellBuilder, MarkupLengthLimit)
{
  const QString head = "<td id=e>Intro " + CellBuilderRows(4) + "<span>";
  const QString tail = "</span></td>";
  // The length of the chosen markup with a one-character filler, measured the way the builder
  // serialises; each further filler character adds one.
  kivLayoutTest::TStateDoc probe(CellBuilderTable(head + "x" + tail));
  const int base = int(SerializeChildrenWithAnchorRepair(probe.E(), probe.Style(), probe.State.Stylesheet).length());
  ASSERT_GT(base, 0);
  for (int length : {12287, 12288}) {
    TCellBuilderRun r(CellBuilderTable(head + QString(length - base + 1, u'x') + tail));
    ASSERT_EQ(r.Cell.ContentHtml.length(), length) << length;
    EXPECT_EQ(!r.Cell.Runs.isEmpty(), length <= 12287) << length;
  }
}

// A th whose markup was chosen is laid out as plain runs up to 256 characters of text.
TEST(LayoutCellBuilder, ShortHeaderBecomesRuns)
{
  struct TCase {
    int Length;
    bool Runs;
  };
  for (const TCase &c : {TCase{40, true}, TCase{256, true}, TCase{257, false}}) {
    const QString text = QString("h").repeated(c.Length - 4);
    TCellBuilderRun r(CellBuilderTable("<th id=e class=\"header\"><span>" + text + "</span><b>end</b></th>"));
    EXPECT_EQ(r.Cell.ContentHtml.isEmpty(), c.Runs) << c.Length;
    EXPECT_EQ(!r.Cell.Runs.isEmpty(), c.Runs) << c.Length;
    EXPECT_TRUE(r.Cell.NestedHtml.isEmpty() || !c.Runs) << c.Length;
    if (c.Runs) {
      EXPECT_TRUE(r.Cell.Text.contains(text)) << c.Length;
      EXPECT_TRUE(r.Cell.Bold) << c.Length;
      EXPECT_EQ(r.Cell.Align, THtmlTextAlign::mtaLeft) << c.Length;
    }
  }
}

// A header cell of blocks keeps its markup: as runs its heading and paragraph would share lines
// and lose the margin between them. So does any cell of two or more text blocks.
TEST(LayoutCellBuilder, CellsOfSeveralBlocksKeepTheirMarkup)
{
  for (const char *html : {"<th id=e><h4>Links</h4><p>Unsere neue Kollektion ist da.</p></th>",
                           "<th id=e class=\"header\"><p>Kopf</p><p>Ende</p></th>",
                           "<td id=e><h2>Ihre Vorteile</h2><p>Darum lohnt es sich.</p></td>",
                           "<td id=e><p>Erster Absatz.</p><blockquote>Zitat</blockquote></td>"}) {
    TCellBuilderRun r(CellBuilderTable(html));
    EXPECT_TRUE(r.Cell.Runs.isEmpty()) << html;
    EXPECT_TRUE(r.Cell.ContentHtml.contains(QStringLiteral("</p>"))) << html;
  }
  // One block stays a paragraph of runs.
  TCellBuilderRun one(CellBuilderTable("<td id=e><p>Nur ein Absatz mit etwas Text.</p></td>"));
  EXPECT_FALSE(one.Cell.Runs.isEmpty());
  EXPECT_TRUE(one.Cell.ContentHtml.isEmpty());
}

TEST(LayoutCellBuilder, StyleFallbacks)
{
  struct TCase {
    const char *Name;
    QString Html;
    float Radius;
    TAlphaColor Background;
    THtmlTextAlign Align;
    THtmlVerticalAlign VAlign;
  };
  const QString kSquare = "<style>td.sq { border-radius: 0 !important }</style>";
  const TCase cases[] = {
      // A sheet rule that wins over the declaration leaves only the declaration's own number.
      {"radius above 256", kSquare + CellBuilderTable("<td id=e class=sq style=\"border-radius:300px\">x</td>"), 256, 0,
       THtmlTextAlign::mtaAuto, THtmlVerticalAlign::mvaTop},
      {"radius in upper-case px", kSquare + CellBuilderTable("<td id=e class=sq style=\"border-radius:12PX\">x</td>"), 12,
       0, THtmlTextAlign::mtaAuto, THtmlVerticalAlign::mvaTop},
      {"radius below 0", CellBuilderTable("<td id=e style=\"border-radius:-4\">x</td>"), 0, 0, THtmlTextAlign::mtaAuto,
       THtmlVerticalAlign::mvaTop},
      {"radius without unit", CellBuilderTable("<td id=e style=\"border-radius:12\">x</td>"), 12, 0, THtmlTextAlign::mtaAuto,
       THtmlVerticalAlign::mvaTop},
      {"bgcolor attribute", CellBuilderTable("<td id=e bgcolor=\"#00ff00\">x</td>"), 0, 0xFF00FF00u, THtmlTextAlign::mtaAuto,
       THtmlVerticalAlign::mvaTop},
      {"align attribute", CellBuilderTable("<td id=e align=right>x</td>"), 0, 0, THtmlTextAlign::mtaRight,
       THtmlVerticalAlign::mvaTop},
      {"row align and valign", "<table><tr align=center valign=bottom><td id=e>x</td></tr></table>", 0, 0,
       THtmlTextAlign::mtaCenter, THtmlVerticalAlign::mvaBottom},
      {"cell align beats row", "<table><tr align=center><td id=e align=left>x</td></tr></table>", 0, 0,
       THtmlTextAlign::mtaLeft, THtmlVerticalAlign::mvaTop},
      {"row background", "<table><tr style=\"background-color:#0000ff\"><td id=e>x</td></tr></table>", 0, 0xFF0000FFu,
       THtmlTextAlign::mtaAuto, THtmlVerticalAlign::mvaTop},
      // The table's align attribute places the table; its text alignment and valign reach the cell.
      {"table align and colour", "<table align=right bgcolor=\"#ff0000\"><tr><td id=e>x</td></tr></table>", 0, 0xFFFF0000u,
       THtmlTextAlign::mtaAuto, THtmlVerticalAlign::mvaTop},
      {"table text-align and valign", "<table style=\"text-align:center\" valign=middle><tr><td id=e>x</td></tr></table>", 0,
       0, THtmlTextAlign::mtaCenter, THtmlVerticalAlign::mvaMiddle},
      {"row align beats table", "<table style=\"text-align:center\"><tr align=right><td id=e>x</td></tr></table>", 0, 0,
       THtmlTextAlign::mtaRight, THtmlVerticalAlign::mvaTop},
  };
  for (const TCase &c : cases) {
    TCellBuilderRun r(c.Html);
    EXPECT_FLOAT_EQ(r.Cell.BorderRadius, c.Radius) << c.Name;
    EXPECT_EQ(r.Cell.BackgroundColor, c.Background) << c.Name;
    EXPECT_EQ(r.Cell.Align, c.Align) << c.Name;
    EXPECT_EQ(r.Cell.VerticalAlign, c.VAlign) << c.Name;
  }
}

TEST(LayoutCellBuilder, ButtonOnlyCellChrome)
{
  struct TCase {
    const char *Name;
    const char *Sizing;
    float ChromeWidth;
  };
  const TCase cases[] = {
      {"content box", "content-box", 224 + 2 + 2},
      {"border box", "border-box", 200},
  };
  for (const TCase &c : cases) {
    TCellBuilderRun r(CellBuilderTable(
        QStringLiteral("<td id=e style=\"padding:5px\"><a href=\" https://x.example/go \" style=\"display:inline-block;"
                       "width:200px;padding:12px;border:2px solid #000000;background-color:#ff0000;box-sizing:%1\">"
                       "Go now</a></td>")
            .arg(QLatin1String(c.Sizing))));
    const THtmlLayoutCell &cell = r.Cell;
    ASSERT_TRUE(cell.HasInlineChrome) << c.Name;
    EXPECT_FLOAT_EQ(cell.InlineChromeWidthPx, c.ChromeWidth) << c.Name;
    EXPECT_FALSE(cell.InlineChromeWidthAuto) << c.Name;
    EXPECT_EQ(cell.Text, "Go now") << c.Name;
    EXPECT_EQ(cell.LinkHref, "https://x.example/go") << c.Name;
    EXPECT_EQ(cell.SectionKind, THtmlLayoutSectionKind::mlsCta) << c.Name;
    EXPECT_EQ(cell.BackgroundColor, 0xFFFF0000u) << c.Name;
    EXPECT_TRUE(cell.NoWrapText) << c.Name;
    EXPECT_TRUE(cell.Runs.isEmpty()) << c.Name;
    EXPECT_TRUE(cell.ContentHtml.isEmpty()) << c.Name;
    EXPECT_FLOAT_EQ(cell.InlineChromePaddingLeft, 12) << c.Name;
    EXPECT_FLOAT_EQ(cell.InlineChromeOuterInsetLeft, 5) << c.Name;
    EXPECT_FLOAT_EQ(cell.PaddingLeft, 5) << c.Name;
  }
}

// The button paints on the cell's own surface when a full-width table's cell has the button's
// colour.
TEST(LayoutCellBuilder, ButtonUsesCellSurface)
{
  struct TCase {
    const char *Name;
    const char *Table, *CellAttrs;
    bool Uses;
  };
  const TCase cases[] = {
      {"full-width table, same colour", "width=\"100%\"", "bgcolor=\"#ff0000\"", true},
      {"narrow table, link with its own background", "width=\"50%\"", "bgcolor=\"#ff0000\"", false},
      {"cell without colour", "width=\"100%\"", "", false},
  };
  for (const TCase &c : cases) {
    TCellBuilderRun r(QStringLiteral("<table %1><tr><td id=e %2><a href=\"https://x.example\" style=\"display:inline-block;"
                                     "padding:12px;background-color:#ff0000\">Go</a></td></tr></table>")
                          .arg(QLatin1String(c.Table), QLatin1String(c.CellAttrs)));
    ASSERT_TRUE(r.Cell.HasInlineChrome) << c.Name;
    EXPECT_EQ(r.Cell.InlineChromeUsesCellSurface, c.Uses) << c.Name;
  }
}

TEST(LayoutCellBuilder, RowSpanLeavesContinuation)
{
  TCellBuilderRun r("<table><tr><td>a</td><td>b</td><td>c</td><td id=e rowspan=2 style=\"background-color:#00ff00\" "
                    "height=40><b>x</b></td></tr><tr><td>d</td></tr></table>",
                    3);
  ASSERT_EQ(r.Spans.size(), 1);
  const TPendingRowSpan &s = r.Spans.first();
  EXPECT_EQ(s.ColumnIndex, 3);
  EXPECT_EQ(s.RemainingRows, 1);
  EXPECT_TRUE(s.Cell.IsSpanContinuation);
  EXPECT_EQ(s.Cell.RowSpan, 1);
  EXPECT_EQ(s.Cell.BackgroundColor, 0xFF00FF00u);
  EXPECT_TRUE(s.Cell.Text.isEmpty());
  EXPECT_TRUE(s.Cell.Runs.isEmpty());
  EXPECT_EQ(s.Cell.HeightPx, 0);
  EXPECT_EQ(r.Cell.RowSpan, 2);
  EXPECT_EQ(r.Cell.HeightPx, 40);
  EXPECT_EQ(r.Cell.Text, "x");
  EXPECT_FALSE(r.Cell.IsSpanContinuation);
}

TEST(LayoutCellBuilder, ColumnLimit)
{
  for (int column : {95, 96, 200}) {
    TCellBuilderRun r("<table><tr><td id=e rowspan=3>x</td></tr><tr><td>a</td></tr><tr><td>b</td></tr></table>", column);
    const bool placed = column < 96;
    EXPECT_EQ(r.Doc.State.CurrentBlock.CellItems.size(), placed ? 1 : 0) << column;
    EXPECT_EQ(r.Spans.size(), placed ? 1 : 0) << column;
    EXPECT_EQ(r.Cell.Text, "x") << column;  // built either way
    if (placed) {
      EXPECT_EQ(r.Spans.first().RemainingRows, 2);
    }
  }
}

// Two floated percent-wide blocks become a two-cell row of their widths; the runs and the cell
// markup give way to it.
TEST(LayoutCellBuilder, PercentPairMarkup)
{
  struct TCase {
    const char *Name;
    const char *Inner;
    bool Pair;
  };
  const TCase cases[] = {
      {"40 and 60", "<div style=\"float:left;width:40%\">Left text here</div> <div style=\"float:right;width:60%\">Right text</div>",
       true},
      {"over 100", "<div style=\"float:left;width:50%\">Left</div><div style=\"float:right;width:60%\">Right</div>", false},
      {"not floated", "<div style=\"width:40%\">Left</div><div style=\"width:60%\">Right</div>", false},
      {"text beside", "<div style=\"float:left;width:40%\">Left</div>and<div style=\"float:right;width:60%\">Right</div>", false},
  };
  for (const TCase &c : cases) {
    TCellBuilderRun r(CellBuilderTable(QStringLiteral("<td id=e>%1</td>").arg(QString::fromUtf8(c.Inner))));
    const bool pair = r.Cell.ContentHtml.contains("data-htmlviewer-aligned-percent-pair=\"1\"");
    EXPECT_EQ(pair, c.Pair) << c.Name << " " << r.Cell.ContentHtml.toStdString();
    if (pair) {
      EXPECT_TRUE(r.Cell.Runs.isEmpty()) << c.Name;
      EXPECT_TRUE(r.Cell.NestedHtml.isEmpty()) << c.Name;
      EXPECT_TRUE(r.Cell.ContentHtml.contains("width=\"40%\"")) << c.Name;
      EXPECT_TRUE(r.Cell.ContentHtml.contains("Right text")) << c.Name;
    }
  }
}

// The diagnostic line of a cell with a nested table, written only while logging is on.
TEST(LayoutCellBuilder, MixedTableDiagnosticLine)
{
  // The hooks are uninstalled on every way out, also after a failed assertion.
  struct TLogHooksGuard {
    ~TLogHooksGuard()
    {
      SetMailComponentLogEnabledFunc(nullptr);
      SetMailComponentLogSink(nullptr);
    }
  } guard;
  QStringList lines;
  SetMailComponentLogSink([&lines](const QString &AChannel, const QString &AText) { lines << AChannel + ": " + AText; });
  const QString html = CellBuilderTable("<td id=e class=\"mix\"><img src=\"https://x.example/a.png\">" + CellBuilderRows(4) + "</td>");
  {
    TCellBuilderRun r(html);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("MAILHTML: mixed-table-content sourceImages=1 nestedImages=1 top=true topExcept=true nestedLen="))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().endsWith(" class=mix")) << lines.first().toStdString();
  }
  lines.clear();
  SetMailComponentLogEnabledFunc([] { return false; });
  { TCellBuilderRun r(html); }
  EXPECT_TRUE(lines.isEmpty());
}

// A cell nesting 100,000 elements deep is built without exhausting the stack; its text survives.
TEST(LayoutCellBuilder, DeepCellContent)
{
  const int depth = 100000;
  const QString html = CellBuilderTable("<td id=e>" + QString("<div>").repeated(depth) + "deep text" +
                                        QString("</div>").repeated(depth) + "</td>");
  TCellBuilderRun r(html);
  EXPECT_TRUE(r.Cell.Text.contains("deep text") || r.Cell.ContentHtml.contains("deep text")) << r.Cell.Text.toStdString();
}

// A cell laid out from its runs keeps the margins of the blocks at its edges inside its box, as a
// cell is its own formatting context: a paragraph's 10 px bottom margin in a framework's column
// made the browser's row 10 px higher than ours. Margins collapse down a chain of blocks up to a
// padding, which adds itself and starts anew; text before the block or an inline child ends it.
TEST(LayoutCellBuilder, EdgeMarginsOfRunCellsStayInside)
{
  struct TCase {
    const char *Cell;
    float Top, Bottom;  // padding of the built cell
  };
  const TCase cases[] = {
      {"<td id=e style=\"padding:0 0 16px\"><p style=\"margin:0 0 10px\">Eins</p></td>", 0, 26},
      {"<td id=e><div style=\"margin:4px 0 2px\"><p style=\"margin:6px 0\">Zwei</p></div></td>", 6, 6},
      {"<td id=e><div style=\"padding-top:3px;margin-top:4px\"><p style=\"margin:12px 0 0\">Drei</p></div></td>", 19, 0},
      {"<td id=e>vorher<p style=\"margin:8px 0\">Vier</p></td>", 0, 8},
      {"<td id=e><p style=\"margin:8px 0\">F\u00fcnf</p>nachher</td>", 8, 0},
      {"<td id=e><span style=\"margin:8px\">Sechs</span></td>", 0, 0},
      {"<td id=e style=\"padding:5px\">Sieben</td>", 5, 5},
  };
  for (const TCase &c : cases) {
    TCellBuilderRun run(CellBuilderTable(QString::fromUtf8(c.Cell)));
    ASSERT_FALSE(run.Cell.Runs.isEmpty()) << c.Cell;
    EXPECT_FLOAT_EQ(run.Cell.PaddingTop, c.Top) << c.Cell;
    EXPECT_FLOAT_EQ(run.Cell.PaddingBottom, c.Bottom) << c.Cell;
  }
}
