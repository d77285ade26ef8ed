// The layout walk against headless Chromium at 1000 px, on documents without template
// heuristics: every block's source element is a box in Chromium, every table cell sits in
// Chromium's row and column (a fixed-layout table of 10 px columns and rows), and the body
// pass's left inset and width are Chromium's body content box within 1 px.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <memory>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

const char *const WalkPeerBrowser = "/usr/bin/chromium-headless-shell";

QString WalkPeerNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir(
      {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)},
      {"puppeteer-core"});
}

bool WalkPeerAvailable() { return !WalkPeerNodeDir().isEmpty() && QFile::exists(WalkPeerBrowser); }

// Every opening tag gets data-k="n" in document order, so both sides can name each element.
QString WalkPeerNumbered(const QString &AHtml)
{
  static const QRegularExpression open(QStringLiteral("<([a-zA-Z][a-zA-Z0-9]*)"));
  QString out;
  qsizetype last = 0;
  int n = 0;
  for (auto it = open.globalMatch(AHtml); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += AHtml.mid(last, m.capturedEnd() - last);
    out += QStringLiteral(" data-k=\"%1\"").arg(n++);
    last = m.capturedEnd();
  }
  return out + AHtml.mid(last);
}

QList<QJsonObject> WalkPeerRun(const QStringList &ADocs)
{
  QByteArray in;
  for (const QString &h : ADocs)
    in += QJsonDocument(QJsonObject{{"html", h}}).toJson(QJsonDocument::Compact) + '\n';
  QList<QJsonObject> out;
  for (const QByteArray &line : kivLayoutTest::LayoutPeerSession(
           QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/walk_boxes.mjs"), WalkPeerNodeDir(), WalkPeerBrowser, in))
    out << QJsonDocument::fromJson(line).object();
  return out;
}

// The element a layout path ("html[1]/body[2]/p[0]", indexes among all children) names in a
// parse of the same document; a text node's path gives its parent element.
const THtmlNode *WalkPeerResolve(const THtmlNode *ARoot, const QString &APath)
{
  const THtmlNode *n = ARoot;
  for (const QString &step : APath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const qsizetype open = step.lastIndexOf(QLatin1Char('['));
    const int index = step.mid(open + 1).chopped(1).toInt();
    if (!n || index < 0 || index >= n->Children.Count())
      return nullptr;
    n = n->Children[index];
  }
  while (n && n->Kind != THtmlNodeKind::hnElement)
    n = n->Parent;
  return n;
}

QString WalkPeerDocument(const QString &ABodyStyle, const QString &ABody)
{
  return WalkPeerNumbered(QStringLiteral("<!doctype html><html><head><style>body{font-family:sans-serif}</style></head>"
                                         "<body style=\"%1\">%2</body></html>")
                              .arg(ABodyStyle, ABody));
}

} // namespace

// Paragraphs, headings, nested lists and a data table with row and column spans: each block's
// source element is laid out by Chromium; each cell's column and row are Chromium's.
TEST(LayoutWalkChromiumPeer, BlocksAndCellsMatchChromium)
{
  if (!WalkPeerAvailable())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  const QString cellCss =
      QStringLiteral("style=\"padding:0;height:10px;font-size:6px;line-height:6px;overflow:hidden\"");
  QString table = QStringLiteral("<table style=\"table-layout:fixed;width:60px;border-collapse:collapse;border-spacing:0\">"
                                 "<colgroup>");
  for (int i = 0; i < 6; ++i)
    table += QStringLiteral("<col style=\"width:10px\">");
  table += QStringLiteral("</colgroup><thead><tr><th %1 rowspan=\"2\">h</th><th %1 colspan=\"5\">h</th></tr></thead><tbody>"
                          "<tr><td %1 colspan=\"2\">a</td><td %1 rowspan=\"3\">b</td><td %1>c</td><td %1>d</td><td %1>e</td></tr>"
                          "<tr><td %1 rowspan=\"2\">f</td><td %1>g</td><td %1 colspan=\"2\">h</td><td %1>i</td></tr>"
                          "<tr><td %1>j</td><td %1>k</td><td %1 colspan=\"2\">l</td></tr>"
                          "<tr><td %1 colspan=\"6\">m</td></tr></tbody></table>")
               .arg(cellCss);
  const QStringList docs = {
      WalkPeerDocument(QString(), QStringLiteral("<h1>Title</h1><p>First paragraph with <b>bold</b> text.</p><h2>Sub</h2>"
                                                 "<p>Second paragraph.</p><h3>Three</h3><blockquote>Quoted</blockquote>"
                                                 "<pre>pre  text</pre><hr><div>Plain division</div>")),
      WalkPeerDocument(QString(), QStringLiteral("<ul><li>One</li><li>Two<ul><li>Two a</li><li>Two b<ol><li>Deep</li>"
                                                 "<li>Deeper</li></ol></li></ul></li><li>Three</li></ul>"
                                                 "<ol start=\"3\"><li><p>Para in item</p></li><li>Four</li></ol>")),
      WalkPeerDocument(QString(), QStringLiteral("<p>Before</p>") + table + QStringLiteral("<p>After</p>")),
  };
  const QList<QJsonObject> theirs = WalkPeerRun(docs);
  ASSERT_EQ(theirs.size(), docs.size());
  for (qsizetype d = 0; d < docs.size(); ++d) {
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(docs[d], QString(), 1000, 1000);
    ASSERT_FALSE(blocks.isEmpty()) << d;
    const std::unique_ptr<THtmlNode> root = ParseHtmlNodeTree(docs[d]);
    QSet<QString> boxes;
    for (const QJsonValue &k : theirs[d].value(QStringLiteral("boxes")).toArray())
      boxes.insert(k.toString());
    const QJsonObject cells = theirs[d].value(QStringLiteral("cells")).toObject();
    QHash<QString, int> rowsOfTable;
    int checkedCells = 0;
    for (const THtmlLayoutBlock &b : blocks) {
      const THtmlNode *source = WalkPeerResolve(root.get(), b.SourceNodePath);
      ASSERT_NE(source, nullptr) << "document " << d << " path " << b.SourceNodePath.toStdString();
      const QString k = source->Attr(u"data-k");
      EXPECT_TRUE(boxes.contains(k)) << "document " << d << ": no Chromium box for the source <"
                                     << source->TagName.toStdString() << "> of a block, k=" << k.toStdString();
      if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
        continue;
      const int row = rowsOfTable[b.TableKey]++;
      // The row's own cells, in document order, against the row element's td and th children.
      QList<const THtmlNode *> sourceCells;
      for (const THtmlNode *c : source->Children)
        if (c->Kind == THtmlNodeKind::hnElement && (SameTextAscii(c->TagName, u"td") || SameTextAscii(c->TagName, u"th")))
          sourceCells << c;
      qsizetype next = 0;
      for (const THtmlLayoutCell &cell : b.CellItems) {
        if (cell.IsSpanContinuation)
          continue;
        ASSERT_LT(next, sourceCells.size()) << "row " << row;
        const QString ck = sourceCells[next++]->Attr(u"data-k");
        const QJsonArray at = cells.value(ck).toArray();
        ASSERT_EQ(at.size(), 2) << ck.toStdString();
        EXPECT_EQ(cell.ColumnIndex, at[0].toInt()) << "row " << row << " cell k=" << ck.toStdString();
        EXPECT_EQ(row, at[1].toInt()) << "cell k=" << ck.toStdString();
        ++checkedCells;
      }
      EXPECT_EQ(next, sourceCells.size()) << "row " << row;
    }
    if (d == 2) {
      EXPECT_EQ(checkedCells, 15);  // every cell of the table
    }
  }
}

// The body pass: the first block (a division without margins) starts at the body's content
// box and is as wide as it, for body margins, paddings, borders, widths and auto margins.
TEST(LayoutWalkChromiumPeer, BodyPassMatchesChromiumsBodyContentBox)
{
  if (!WalkPeerAvailable())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  struct TCase {
    const char *Style;
    bool Differs;  // the body pass departs from CSS here on purpose
  };
  const TCase cases[] = {
      {"", false},
      {"margin:20px 30px 0 40px;padding:5px 7px;border:3px solid #ff0000", false},
      {"width:600px;margin:0 auto", false},
      {"max-width:500px;margin:10px auto;padding:0 10px", false},
      {"width:80%;margin:0 0 0 auto", false},
      {"box-sizing:border-box;width:700px;padding:0 50px;margin:0 auto", false},
      {"margin:0;padding:0 12%", false},
      // The style keeps the 8 px of the default margin under a longhand "auto", and the pass adds it.
      {"width:80%;margin-left:auto;margin-right:0", true},
      // The pass only insets blocks: a body wider than the layout is not widened.
      {"min-width:1200px;margin:0", true},
  };
  QStringList docs;
  for (const TCase &c : cases)
    docs << WalkPeerDocument(QString::fromUtf8(c.Style), QStringLiteral("<div style=\"margin:0\">Body text</div><p>More</p>"));
  const QList<QJsonObject> theirs = WalkPeerRun(docs);
  ASSERT_EQ(theirs.size(), docs.size());
  for (qsizetype i = 0; i < docs.size(); ++i) {
    const TCase &c = cases[i];
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(docs[i], QString(), 1000, 1000);
    ASSERT_FALSE(blocks.isEmpty()) << c.Style;
    const QJsonArray body = theirs[i].value(QStringLiteral("body")).toArray();
    const double left = blocks[0].MarginLeft;
    const double width = 1000.0 - blocks[0].MarginLeft - blocks[0].MarginRight;
    const double worst = std::max(std::fabs(left - body[0].toDouble()), std::fabs(width - body[1].toDouble()));
    if (c.Differs) {
      EXPECT_GT(worst, 1.0) << "body style \"" << c.Style << "\" was expected to differ from CSS";
      continue;
    }
    EXPECT_NEAR(left, body[0].toDouble(), 1.0) << "body style \"" << c.Style << "\"";
    EXPECT_NEAR(width, body[1].toDouble(), 1.0) << "body style \"" << c.Style << "\"";
  }
}
