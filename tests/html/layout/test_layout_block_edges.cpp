// Boxes beside headless Chromium: the room a block whose box paints nothing keeps around the
// blocks inside it (its margins and paddings around images, paragraphs and wrappers), a table
// cell whose stated height sizes its content box, and a cell around a table of stated width.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

const char *const BlockEdgesBrowser = "/usr/bin/chromium-headless-shell";

QString BlockEdgesDocument(const QString &ABody)
{
  return QStringLiteral("<!doctype html><html><head><style>body{margin:0;font-family:sans-serif}</style></head>"
                        "<body>%1</body></html>")
      .arg(ABody);
}

// Every opening tag gets data-k="n" in document order, so both sides can name each element.
QString BlockEdgesNumbered(const QString &AHtml)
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

// Chromium's border boxes of the numbered elements with one of the tags, in document order.
QList<TRectF> BlockEdgesTheirs(const QJsonObject &AAnswer, const QString &ANumbered, const QStringList &ATags)
{
  const QJsonObject boxes = AAnswer.value(QStringLiteral("boxes")).toObject();
  static const QRegularExpression open(QStringLiteral("<([a-zA-Z][a-zA-Z0-9]*)[^>]*?data-k=\"(\\d+)\""));
  QList<TRectF> out;
  for (auto it = open.globalMatch(ANumbered); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (!ATags.contains(m.captured(1).toLower()))
      continue;
    const QJsonArray r = boxes.value(m.captured(2)).toArray();
    if (r.size() >= 4)
      out << TRectF{float(r[0].toDouble()), float(r[1].toDouble()), float(r[0].toDouble() + r[2].toDouble()),
                    float(r[1].toDouble() + r[3].toDouble())};
  }
  return out;
}

// Our painted items of the given kinds at the top of the scene, in document order.
QList<TRectF> BlockEdgesOurs(const QString &AHtml, float AWidth, std::initializer_list<THtmlPaintItemKind> AKinds)
{
  QList<TRectF> out;
  for (const THtmlPaintItem &item : GetNestedSceneEntry(AHtml, nullptr, AWidth)->Items)
    if (std::find(AKinds.begin(), AKinds.end(), item.Kind) != AKinds.end())
      out << item.Rect;
  std::stable_sort(out.begin(), out.end(), [](const TRectF &A, const TRectF &B) { return A.Top < B.Top; });
  return out;
}

std::string BlockEdgesText(const TRectF &R)
{
  return QStringLiteral("[%1 %2 %3x%4]").arg(R.Left).arg(R.Top).arg(R.Width()).arg(R.Height()).toStdString();
}

QString BlockEdgesNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir(
      {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)},
      {"puppeteer-core"});
}

QList<QJsonObject> BlockEdgesChromium(const QString &ANodeDir, const QStringList &ANumbered)
{
  QByteArray in;
  for (const QString &html : ANumbered)
    in += QJsonDocument(QJsonObject{{"html", html}, {"width", 600}, {"png", ""}}).toJson(QJsonDocument::Compact) + '\n';
  QList<QJsonObject> out;
  for (const QByteArray &line :
       kivLayoutTest::LayoutPeerSession(QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/agreement_boxes.mjs"),
                                        ANodeDir, QString::fromLatin1(BlockEdgesBrowser), in))
    out << QJsonDocument::fromJson(line).object();
  return out;
}

// A one-cell table of a stated row height (the cell's line estimate is not what is compared).
const QString KBlockTable = QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr><td "
                                           "style=\"height:30px\">cell</td></tr></table>");

const QString KBlockImage =
    QStringLiteral("<img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\" style=\"display:block\">");

} // namespace

// The edges of a box-less block whose content starts with blocks of its own stay around those
// blocks: a padding as a spacer of its height, a margin as an empty block carrying it. A box
// that holds text first keeps its own block, and an empty wrapper stays without blocks.
TEST(LayoutBlockEdges, AWrappersEdgesGoToTheBlocksInside)
{
  struct TCase {
    const char *Name;
    const char *Body;
    // Per block of the result: its kind, its top and bottom margin, and its height for a spacer.
    struct TBlock {
      THtmlLayoutBlockKind Kind;
      float MarginTop, MarginBottom, Height;
    };
    std::vector<TBlock> Blocks;
  };
  using K = THtmlLayoutBlockKind;
  const char *const image = "<img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\" style=\"display:block\">";
  const TCase cases[] = {
      {"margins around an image",
       "<div style=\"margin:20px 0\">%1</div>",
       {{K::mlbContainer, 20, 0, 0}, {K::mlbImage, 0, 0, 0}, {K::mlbContainer, 0, 20, 0}}},
      {"margins around two images",
       "<div style=\"margin:30px 0 10px\">%1%1</div>",
       {{K::mlbContainer, 30, 0, 0}, {K::mlbImage, 0, 0, 0}, {K::mlbImage, 0, 0, 0}, {K::mlbContainer, 0, 10, 0}}},
      {"margins folded into the paragraph's",
       "<div style=\"margin:10px 0 24px\"><p style=\"margin:16px 0\">a</p></div>",
       {{K::mlbParagraph, 16, 24, 0}}},
      {"an office paragraph keeps its own spacing",
       "<div style=\"margin:10px 0 24px\"><p class=\"MsoNormal\" style=\"margin:16px 0\">a</p></div>",
       {{K::mlbContainer, 10, 0, 0}, {K::mlbParagraph, 16, 16, 0}, {K::mlbContainer, 0, 24, 0}}},
      {"paddings around a paragraph",
       "<div style=\"padding:12px 0 8px\"><p style=\"margin:0\">a</p></div>",
       {{K::mlbContainer, 0, 0, 12}, {K::mlbParagraph, 0, 0, 0}, {K::mlbContainer, 0, 0, 8}}},
      {"paddings and margins",
       "<div style=\"margin:5px 0 7px;padding:12px 0\"><p style=\"margin:3px 0\">a</p></div>",
       {{K::mlbContainer, 5, 0, 0},
        {K::mlbContainer, 0, 0, 12},
        {K::mlbParagraph, 3, 3, 0},
        {K::mlbContainer, 0, 0, 12},
        {K::mlbContainer, 0, 7, 0}}},
      {"nested wrappers",
       "<div style=\"margin:20px 0\"><div style=\"margin:8px 0;padding-top:6px\"><p>a</p></div></div>",
       {{K::mlbContainer, 20, 0, 0}, {K::mlbContainer, 8, 0, 0}, {K::mlbContainer, 0, 0, 6}, {K::mlbParagraph, 16, 20, 0}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const THtmlLayoutBlocks blocks =
        BuildHtmlLayout(BlockEdgesDocument(QString::fromUtf8(c.Body).replace(QStringLiteral("%1"), QString::fromUtf8(image))),
                        QString(), 600, 600);
    ASSERT_EQ(blocks.size(), qsizetype(c.Blocks.size()));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(blocks[i].Kind, c.Blocks[size_t(i)].Kind);
      EXPECT_FLOAT_EQ(blocks[i].MarginTop, c.Blocks[size_t(i)].MarginTop);
      EXPECT_FLOAT_EQ(blocks[i].MarginBottom, c.Blocks[size_t(i)].MarginBottom);
      if (blocks[i].Kind == K::mlbContainer) {
        EXPECT_FLOAT_EQ(blocks[i].HeightPx, c.Blocks[size_t(i)].Height);
        EXPECT_TRUE(blocks[i].NestedHtml.isEmpty() && blocks[i].Runs.isEmpty()) << "a spacer holds nothing";
        EXPECT_EQ(blocks[i].BackgroundColor >> 24, 0u);
      }
    }
  }
  // Side paddings become the inner blocks' side margins; a centred block keeps its auto margin.
  const THtmlLayoutBlocks sides = BuildHtmlLayout(
      BlockEdgesDocument(QStringLiteral("<div style=\"padding:0 30px 0 12px\"><p style=\"margin:0 5px\">a</p>"
                                        "<p style=\"margin:0 auto;width:200px\">b</p></div>")),
      QString(), 600, 600);
  ASSERT_EQ(sides.size(), 2);
  EXPECT_FLOAT_EQ(sides[0].MarginLeft, 17);
  EXPECT_FLOAT_EQ(sides[0].MarginRight, 35);
  EXPECT_TRUE(sides[1].MarginLeftAuto && sides[1].MarginRightAuto);
  // Text before the inner block keeps the wrapper's own block with its paddings; nothing more.
  const THtmlLayoutBlocks text = BuildHtmlLayout(
      BlockEdgesDocument(QStringLiteral("<div style=\"padding:12px 0\">lead<p style=\"margin:0\">a</p></div>")), QString(),
      600, 600);
  ASSERT_EQ(text.size(), 2);
  EXPECT_FLOAT_EQ(text[0].PaddingTop, 12);
  EXPECT_EQ(text[1].Kind, K::mlbParagraph);
  // An empty wrapper keeps its own block (a blank line) with its edges, and no spacers.
  const THtmlLayoutBlocks empty = BuildHtmlLayout(
      BlockEdgesDocument(QStringLiteral("<div style=\"margin:20px 0;padding:4px\"></div>")), QString(), 600, 600);
  ASSERT_EQ(empty.size(), 1);
  EXPECT_EQ(empty[0].Kind, K::mlbParagraph);
  EXPECT_FLOAT_EQ(empty[0].PaddingTop, 4);
  EXPECT_FLOAT_EQ(empty[0].MarginTop, 20);
}

// Side by side with headless Chromium at 600 px: every image's, paragraph's and table cell's box,
// for wrappers whose box paints nothing around images, paragraphs, tables and other wrappers.
TEST(LayoutBlockEdgesPeer, WrappersKeepChromiumsRoomAroundTheirBlocks)
{
  const QString nodeDir = BlockEdgesNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(BlockEdgesBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  THtmlSceneLifetime scene;
  struct TCase {
    const char *Name;
    QString Body;
  };
  const TCase cases[] = {
      {"margins around an image", QStringLiteral("<div style=\"margin:20px 0\">%1</div>").arg(KBlockImage)},
      {"margins around two images after a paragraph",
       QStringLiteral("<p>before</p><div style=\"margin:30px 0\">%1%1</div>").arg(KBlockImage)},
      {"margins around a linked image",
       QStringLiteral("<div style=\"margin:24px 0 12px\"><a href=\"https://x.invalid/\">%1</a></div>").arg(KBlockImage)},
      {"margins around a paragraph", QStringLiteral("<div style=\"margin:20px 0\"><p style=\"margin:0\">para</p></div>")},
      {"margins collapse with the paragraph's", QStringLiteral("<div style=\"margin:10px 0 30px\"><p>para</p></div>")},
      {"paddings around a paragraph", QStringLiteral("<div style=\"padding:12px 0\"><p style=\"margin:0\">para</p></div>")},
      {"paddings around two paragraphs with margins",
       QStringLiteral("<p>before</p><div style=\"padding:12px 0 20px\"><p>one</p><p>two</p></div>")},
      {"paddings and margins around paragraphs",
       QStringLiteral("<p>before</p><div style=\"margin:18px 0;padding:9px 0 14px\"><p>one</p><p style=\"margin:0\">two</p>"
                      "</div>")},
      {"margins around an image between paragraphs",
       QStringLiteral("<p>before</p><div style=\"margin:22px 0 6px\">%1</div>").arg(KBlockImage)},
      {"nested wrappers",
       QStringLiteral("<div style=\"margin:20px 0\"><div style=\"margin:8px 0;padding:6px 0\"><p>para</p></div></div>")},
      {"side paddings around paragraphs",
       QStringLiteral("<div style=\"padding:10px 30px 4px 50px\"><p>one</p><p style=\"margin:0 20px\">two</p></div>")},
      {"margins around a paragraph and an image",
       QStringLiteral("<div style=\"margin:26px 0\"><p style=\"margin:10px 0\">Title</p>%1</div>").arg(KBlockImage)},
      {"paddings and margins around a table",
       QStringLiteral("<p>before</p><div style=\"padding:20px 0 10px;margin:24px 0\">%1</div>").arg(KBlockTable)},
      {"margins around a table", QStringLiteral("<p>before</p><div style=\"margin:30px 0\">%1</div>").arg(KBlockTable)},
  };
  QStringList numbered;
  for (const TCase &c : cases)
    numbered << BlockEdgesNumbered(BlockEdgesDocument(c.Body + QStringLiteral("<p>next</p>")));
  const QList<QJsonObject> answers = BlockEdgesChromium(nodeDir, numbered);
  ASSERT_EQ(answers.size(), qsizetype(std::size(cases)));
  for (qsizetype i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    // A table row stands for its one cell.
    const QList<TRectF> theirs =
        BlockEdgesTheirs(answers[i], numbered[i], {QStringLiteral("img"), QStringLiteral("p"), QStringLiteral("td")});
    const QList<TRectF> ours = BlockEdgesOurs(
        numbered[i], 600, {THtmlPaintItemKind::mpiImage, THtmlPaintItemKind::mpiText, THtmlPaintItemKind::mpiTableRow});
    ASSERT_EQ(ours.size(), theirs.size());
    for (qsizetype k = 0; k < ours.size(); ++k) {
      const std::string both = BlockEdgesText(ours[k]) + " Chromium " + BlockEdgesText(theirs[k]);
      EXPECT_NEAR(ours[k].Top, theirs[k].Top, 0.5) << k << both;
      EXPECT_NEAR(ours[k].Height(), theirs[k].Height(), 0.5) << k << both;
      EXPECT_NEAR(ours[k].Left, theirs[k].Left, 0.5) << k << both;
      EXPECT_NEAR(ours[k].Width(), theirs[k].Width(), 0.5) << k << both;
    }
  }
}

// The cell record holds the height of the cell's border box, as the row sizes it: a stated
// content height takes the cell's own paddings and borders, not the insets of a wrapper inside.
TEST(LayoutCellHeight, TheCellHoldsItsBorderBoxHeight)
{
  struct TCase {
    const char *Cell;
    float Height;
  } cases[] = {
      {"<td style=\"padding:70px 30px;height:120px\">x</td>", 260},
      {"<td height=\"120\" style=\"padding:70px 30px\">x</td>", 260},
      {"<td style=\"padding:20px;height:120px;box-sizing:border-box\">x</td>", 120},
      {"<td style=\"padding:20px;height:120px;border:5px solid #000000\">x</td>", 170},
      {"<td style=\"padding:20px\">x</td>", 0},
      {"<td style=\"height:40px\">x</td>", 40},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Cell);
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(
        BlockEdgesDocument(QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr>%1</tr></table>")
                               .arg(QString::fromUtf8(c.Cell))),
        QString(), 600, 600);
    ASSERT_EQ(blocks.size(), 1);
    ASSERT_EQ(blocks[0].CellItems.size(), 1);
    EXPECT_FLOAT_EQ(blocks[0].CellItems[0].HeightPx, c.Height);
  }
}

// A cell's stated height (style or attribute) sizes its content box: its paddings and borders
// come on top, unless it sizes the border box; the row is as high as Chromium's.
TEST(LayoutCellHeightPeer, AStatedCellHeightIsItsContentBoxes)
{
  const QString nodeDir = BlockEdgesNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(BlockEdgesBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  THtmlSceneLifetime scene;
  const char *const cells[] = {
      "<td style=\"padding:70px 30px;height:120px\">x</td>",
      "<td height=\"120\" style=\"padding:70px 30px\">x</td>",
      "<td style=\"padding:20px;height:120px;box-sizing:border-box\">x</td>",
      "<td style=\"padding:20px;height:120px;border:5px solid #c00000\">x</td>",
      "<td style=\"padding:10px 0 30px;height:20px\">x</td>",
      "<td style=\"height:50px\">x</td>",
      // A mail builder's hero: a fixed-height cell around a heading and a button.
      "<td style=\"background:#35524a;padding:70px 30px;vertical-align:top;height:120px\" height=\"120\">"
      "<div style=\"font-size:30px;line-height:36px;text-align:center;color:#ffffff\">Der Fr&uuml;hling ist da</div>"
      "</td>",
  };
  QStringList numbered;
  for (const char *cell : cells)
    numbered << BlockEdgesNumbered(
        BlockEdgesDocument(QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr>%1</tr></table>")
                               .arg(QString::fromUtf8(cell))));
  const QList<QJsonObject> answers = BlockEdgesChromium(nodeDir, numbered);
  ASSERT_EQ(answers.size(), qsizetype(std::size(cells)));
  for (qsizetype i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cells[i]);
    const QList<TRectF> theirs = BlockEdgesTheirs(answers[i], numbered[i], {QStringLiteral("td")});
    const QList<TRectF> ours = BlockEdgesOurs(numbered[i], 600, {THtmlPaintItemKind::mpiTableRow});
    ASSERT_EQ(theirs.size(), 1);
    ASSERT_EQ(ours.size(), 1);
    EXPECT_NEAR(ours[0].Top, theirs[0].Top, 0.5) << BlockEdgesText(ours[0]) << " Chromium " << BlockEdgesText(theirs[0]);
    EXPECT_NEAR(ours[0].Height(), theirs[0].Height(), 0.5)
        << BlockEdgesText(ours[0]) << " Chromium " << BlockEdgesText(theirs[0]);
  }
}

// A cell holding a table of a stated pixel width (its style's first declaration, as mail builders
// write it) takes at least that width, beside a column of long text, as in Chromium.
TEST(LayoutTableMarkupWidthPeer, CellsAroundStyledTablesTakeChromiumsColumns)
{
  const QString nodeDir = BlockEdgesNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(BlockEdgesBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  THtmlSceneLifetime scene;
  const QString text = QStringLiteral("<td>Ein langer Absatz mit vielen Worten, der die Spalte so breit machen will.</td>");
  const char *const cells[] = {
      "<td><p style=\"margin:0\">Kurz</p><table cellpadding=\"0\" cellspacing=\"0\" style=\"width:280px\"><tr><td></td></tr>"
      "</table></td>",
      "<td><div><table cellpadding=\"0\" cellspacing=\"0\" style=\"width:300px;max-width:100%\"><tr><td>Box</td></tr></table>"
      "</div></td>",
      "<td><table style=\"width:260px !important\" cellpadding=\"0\"><tr><td><img src=\"https://x.invalid/a.png\" width=\"40\" "
      "height=\"20\"></td></tr></table></td>",
      "<td><table role=\"presentation\" style=\"width:240px;\"><tr><td>Box</td></tr></table></td>",
  };
  QStringList numbered;
  for (const char *cell : cells)
    numbered << BlockEdgesNumbered(BlockEdgesDocument(
        QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr>%1%2</tr></table>")
            .arg(text, QString::fromUtf8(cell))));
  const QList<QJsonObject> answers = BlockEdgesChromium(nodeDir, numbered);
  ASSERT_EQ(answers.size(), qsizetype(std::size(cells)));
  for (qsizetype i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cells[i]);
    // The outer row's two cells come first in document order.
    const QList<TRectF> theirs = BlockEdgesTheirs(answers[i], numbered[i], {QStringLiteral("td")}).mid(0, 2);
    const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(numbered[i], nullptr, 600);
    const auto row = std::find_if(entry->Items.cbegin(), entry->Items.cend(),
                                  [](const THtmlPaintItem &AItem) { return AItem.Kind == THtmlPaintItemKind::mpiTableRow; });
    ASSERT_NE(row, entry->Items.cend());
    ASSERT_EQ(theirs.size(), 2);
    ASSERT_EQ(row->CellRects.size(), 2);
    for (qsizetype k = 0; k < 2; ++k) {
      const std::string both = BlockEdgesText(row->CellRects[k]) + " Chromium " + BlockEdgesText(theirs[k]);
      EXPECT_NEAR(row->CellRects[k].Left, theirs[k].Left, 0.5) << k << both;
      EXPECT_NEAR(row->CellRects[k].Width(), theirs[k].Width(), 0.5) << k << both;
    }
  }
}
