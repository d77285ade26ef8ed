// Boxes in the block flow beside headless Chromium: a box that paints (background, border) or
// keeps room (paddings) around block children, margins collapsing through such boxes or stopped
// by them, negative margins pulling later blocks up, and a box of a stated height whose child
// overflows it. Both sides lay out the same page at 600 px; what we paint (text items, images,
// table cells, filled or stroked items, down through the boxes' nested markup) is matched to
// Chromium's border boxes of the paragraphs, headings, images and of the elements that paint a
// background or a border.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

const char *const BoxedBrowser = "/usr/bin/chromium-headless-shell";

QString BoxedDocument(const QString &ABody)
{
  return QStringLiteral("<!doctype html><html><head><style>body{margin:0;font-family:sans-serif}</style></head>"
                        "<body>%1</body></html>")
      .arg(ABody);
}

// Every opening tag gets data-k="n" in document order, so both sides can name each element.
QString BoxedNumbered(const QString &AHtml)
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

struct TBoxedBox {
  TRectF Rect;
  QString What;
  QString Text;  // of a text item
};

bool BoxedBefore(const TBoxedBox &A, const TBoxedBox &B)
{
  if (std::fabs(A.Rect.Top - B.Rect.Top) > 0.01f)
    return A.Rect.Top < B.Rect.Top;
  return A.Rect.Height() > B.Rect.Height() + 0.01f;  // an enclosing box before what it holds
}

// Chromium's border boxes of the paragraphs and of the elements whose style paints a background or
// a border, ordered by top (an enclosing box first).
QList<TBoxedBox> BoxedTheirs(const QJsonObject &AAnswer, const QString &ANumbered)
{
  const QJsonObject boxes = AAnswer.value(QStringLiteral("boxes")).toObject();
  static const QRegularExpression open(QStringLiteral("<([a-zA-Z][a-zA-Z0-9]*) data-k=\"(\\d+)\"([^>]*)>"));
  QList<TBoxedBox> out;
  for (auto it = open.globalMatch(ANumbered); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString tag = m.captured(1).toLower(), attrs = m.captured(3);
    if (tag != QLatin1String("p") && tag != QLatin1String("h2") && tag != QLatin1String("h3") &&
        tag != QLatin1String("img") && !attrs.contains(QLatin1String("background")) &&
        !attrs.contains(QLatin1String("border")))
      continue;
    const QJsonArray r = boxes.value(m.captured(2)).toArray();
    if (r.size() >= 4)
      out << TBoxedBox{TRectF{float(r[0].toDouble()), float(r[1].toDouble()), float(r[0].toDouble() + r[2].toDouble()),
                              float(r[1].toDouble() + r[3].toDouble())},
                       tag + QLatin1Char('#') + m.captured(2)};
  }
  std::stable_sort(out.begin(), out.end(), BoxedBefore);
  return out;
}

bool BoxedPaints(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiText ||
         (AItem.Kind != THtmlPaintItemKind::mpiTableRow && ((AItem.FillColor >> 24) != 0 || AItem.StrokeThickness > 0));
}

// What a scene paints, down through the nested markup of its boxes, as the viewer draws it: the
// markup stands in the box's content rectangle, aligned and offset as the box says.
void BoxedCollect(const THtmlPaintItems &AItems, float ADx, float ADy, int ADepth, QList<TBoxedBox> &AOut)
{
  for (const THtmlPaintItem &item : AItems) {
    const TRectF r{item.Rect.Left + ADx, item.Rect.Top + ADy, item.Rect.Right + ADx, item.Rect.Bottom + ADy};
    if (item.Kind == THtmlPaintItemKind::mpiImage)
      AOut << TBoxedBox{r, QStringLiteral("image")};
    else if (BoxedPaints(item)) {
      QString text;
      for (const THtmlTextLayoutToken &t : item.TextTokens)
        text += t.Text;
      AOut << TBoxedBox{r, QString::fromLatin1(item.Kind == THtmlPaintItemKind::mpiText ? "text" : "box"),
                        text.trimmed()};
    }
    // A table row's cells stand for its cells' boxes (the fixtures' cells paint a background).
    if (item.Kind == THtmlPaintItemKind::mpiTableRow)
      for (const TRectF &c : item.CellRects)
        AOut << TBoxedBox{TRectF{c.Left + ADx, c.Top + ADy, c.Right + ADx, c.Bottom + ADy}, QStringLiteral("cell")};
    if (item.NestedHtml.trimmed().isEmpty() || ADepth > 8)
      continue;
    const TRectF content = PaintItemContentRect(item);
    TRectF box = AlignRectVertically(content, item.VerticalAlign, item.NestedVisualHeight);
    const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(item.NestedHtml, nullptr, std::max(box.Width(), 24.0f));
    BoxedCollect(entry->Items, box.Left + ADx, box.Top + item.NestedContentOffsetY + ADy, ADepth + 1, AOut);
  }
}

// The page as the viewer builds it at top level, or as the markup of a box (nested mode).
QList<TBoxedBox> BoxedOurs(const QString &AHtml, float AWidth, bool ATopLevel)
{
  QList<TBoxedBox> out;
  if (ATopLevel) {
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(AHtml, QString(), AWidth, AWidth);
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(blocks, kernel, AWidth);
    THtmlPaintItems items;
    BuildSceneBlock(blocks, true, nullptr, items, kernel, AWidth);
    BoxedCollect(items, 0, 0, 0, out);
  } else {
    BoxedCollect(GetNestedSceneEntry(AHtml, nullptr, AWidth)->Items, 0, 0, 0, out);
  }
  std::stable_sort(out.begin(), out.end(), BoxedBefore);
  return out;
}

std::string BoxedText(const TBoxedBox &B)
{
  return QStringLiteral("%1[%2 %3 %4x%5]")
      .arg(B.What)
      .arg(B.Rect.Left)
      .arg(B.Rect.Top)
      .arg(B.Rect.Width())
      .arg(B.Rect.Height())
      .toStdString();
}

QString BoxedNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir(
      {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)},
      {"puppeteer-core"});
}

QList<QJsonObject> BoxedChromium(const QString &ANodeDir, const QStringList &ANumbered)
{
  QByteArray in;
  for (const QString &html : ANumbered)
    in += QJsonDocument(QJsonObject{{"html", html}, {"width", 600}, {"png", ""}}).toJson(QJsonDocument::Compact) + '\n';
  QList<QJsonObject> out;
  for (const QByteArray &line :
       kivLayoutTest::LayoutPeerSession(QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/agreement_boxes.mjs"),
                                        ANodeDir, QString::fromLatin1(BoxedBrowser), in))
    out << QJsonDocument::fromJson(line).object();
  return out;
}

struct TBoxedCase {
  const char *Name;
  QString Body;
  // Where headings or small print stand, their line heights differ from Chromium's by up to a
  // pixel; that is the text's measure, not the flow's.
  float Tolerance = 0.5f;
  // Lines of text that stand in no element of their own (Chromium's anonymous blocks): ours only.
  QStringList Anonymous = {};
};

void BoxedCompare(const std::vector<TBoxedCase> &ACases)
{
  const QString nodeDir = BoxedNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(BoxedBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  THtmlSceneLifetime scene;
  QStringList numbered;
  for (const TBoxedCase &c : ACases)
    numbered << BoxedNumbered(BoxedDocument(c.Body));
  const QList<QJsonObject> answers = BoxedChromium(nodeDir, numbered);
  ASSERT_EQ(answers.size(), qsizetype(ACases.size()));
  for (qsizetype i = 0; i < answers.size(); ++i) {
    const QList<TBoxedBox> theirs = BoxedTheirs(answers[i], numbered[i]);
    for (const bool top : {true, false}) {
      const std::string where = std::string(ACases[size_t(i)].Name) + (top ? " (top level)" : " (a box's markup)");
      QList<TBoxedBox> ours = BoxedOurs(numbered[i], 600, top);
      ours.removeIf([&](const TBoxedBox &B) { return ACases[size_t(i)].Anonymous.contains(B.Text); });
      std::string all;
      for (const TBoxedBox &b : ours)
        all += ' ' + BoxedText(b);
      EXPECT_EQ(ours.size(), theirs.size()) << where << ", ours:" << all;
      for (qsizetype k = 0; k < std::min(ours.size(), theirs.size()); ++k) {
        const TRectF &a = ours[k].Rect, &b = theirs[k].Rect;
        const float t = ACases[size_t(i)].Tolerance;
        const bool near = std::fabs(a.Top - b.Top) <= t && std::fabs(a.Height() - b.Height()) <= t &&
                          std::fabs(a.Left - b.Left) <= t && std::fabs(a.Width() - b.Width()) <= t;
        EXPECT_TRUE(near) << where << ": " << BoxedText(ours[k]) << " Chromium " << BoxedText(theirs[k]);
      }
    }
  }
}

} // namespace

// A box with a background, a border or paddings around block children keeps its box around
// them; its children's margins stay inside where a padding or border stands between, and
// collapse through its edge where nothing does (a background alone does not stop them); the
// box's own margins collapse with its neighbours' as any block's.
TEST(LayoutBoxedFlowPeer, BoxesAroundBlocksStandWhereChromiumHasThem)
{
  BoxedCompare({
      {"background and paddings around paragraphs",
       QStringLiteral("<div style=\"background:#00a000;padding:10px 20px\"><p>one</p><p>two</p></div><p>next</p>")},
      {"background around boxes",
       QStringLiteral("<div style=\"background:#00a000\"><div style=\"height:30px;background:#0000ff\"></div>"
                      "<div style=\"height:20px;background:#ff0000\"></div></div><p>next</p>")},
      {"a border around paragraphs",
       QStringLiteral("<div style=\"border:4px solid #000000\"><p>one</p><p>two</p></div><p>next</p>")},
      {"margins collapse through a background",
       QStringLiteral("<p>before</p><div style=\"background:#eeeeee\"><p>inside</p></div><p>after</p>")},
      {"a left border and padding under a heading",
       QStringLiteral("<h3>Title</h3><div style=\"border-left:4px solid #c00000;padding-left:12px\">"
                      "<h3 style=\"margin:20px 0 8px\">Item</h3><p>text</p></div><p>next</p>")},
      {"an empty box's margins between paragraphs",
       QStringLiteral("<p>one</p><div style=\"margin:30px 0\"></div><p>two</p>")},
      {"the box's margins collapse with its neighbours'",
       QStringLiteral("<p>before</p><div style=\"margin:30px 0;padding:10px;background:#eeeeee\">"
                      "<p style=\"margin:0\">x</p></div><p>after</p>")},
      {"a digest's items: a left border and padding around a heading and a paragraph",
       QStringLiteral("<div style=\"max-width:560px;margin:0 auto;padding:0 20px\">"
                      "<h2>Weekly digest</h2>"
                      "<div style=\"border-left:4px solid #c0392b;padding-left:12px;margin-bottom:16px\"><h3>Article one</h3>"
                      "<p>Short teaser of the first article with a <a href=\"https://example.test/1\">link</a>.</p></div>"
                      "<div style=\"border-left:4px solid #c0392b;padding-left:12px;margin-bottom:16px\"><h3>Article two</h3>"
                      "<p>Short teaser of the second article.</p></div>"
                      "<p style=\"font-size:11px;color:#999999\">Sent to you by the newsroom.</p></div>"),
       1.5f},
      {"text before a paragraph in a painted box",
       QStringLiteral("<div style=\"background:#eeeeee;padding:10px\">Intro<p>para</p>tail</div><p>next</p>"), 0.5f,
       {QStringLiteral("Intro"), QStringLiteral("tail")}},
      {"boxes in boxes",
       QStringLiteral("<div style=\"background:#dddddd;padding:10px\"><div style=\"background:#bbbbbb;"
                      "border:2px solid #000000\"><p>x</p><p>y</p></div></div><p>next</p>")},
  });
}

// A box with paddings or a border that paints around a table keeps its box around it (and around
// what stands beside the table in it); the table's cells stand inside the paddings.
TEST(LayoutBoxedFlowPeer, PaintedBoxesAroundTablesKeepTheirBox)
{
  const QString table = QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr>"
                                       "<td style=\"height:30px;background:#ff0000\"></td></tr></table>");
  BoxedCompare({
      {"background and paddings around a table",
       QStringLiteral("<div style=\"background:#00a000;padding:10px 20px\">") + table +
           QStringLiteral("</div><p>next</p>")},
      {"a border around a table", QStringLiteral("<div style=\"border:4px solid #000000\">") + table +
                                      QStringLiteral("</div><p>next</p>")},
      {"a paragraph and a narrow table in a box with margins",
       QStringLiteral("<p>before</p><div style=\"background:#dddddd;padding:8px;margin:12px 30px\"><p>Title</p>"
                      "<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:200px\"><tr>"
                      "<td style=\"height:20px;background:#0000ff\"></td></tr></table></div><p>next</p>")},
      {"a card in a painted frame",
       QStringLiteral("<div style=\"background:#eeeeee;padding:16px\"><div style=\"background:#ffffff;"
                      "border:1px solid #cccccc;padding:10px\">") +
           table + QStringLiteral("<p>text</p></div></div><p>next</p>")},
  });
}

// Negative margins pull what follows up (a negative bottom margin as much as a negative top
// margin, a placed box's own one from its static place), and a box of a stated height is that
// tall however far its child overflows it.
TEST(LayoutBoxedFlowPeer, NegativeMarginsAndOverflowingChildrenKeepChromiumsFlow)
{
  BoxedCompare({
      {"a negative bottom margin",
       QStringLiteral("<div style=\"height:50px;margin-bottom:-20px;background:#00a000\"></div>"
                      "<div style=\"height:40px;background:#ff0000\"></div>")},
      {"a negative bottom margin of a paragraph",
       QStringLiteral("<p style=\"margin-bottom:-10px\">one</p><p>two</p>")},
      {"a negative bottom margin of a translucent box around blocks",
       QStringLiteral("<div style=\"opacity:0.5;margin-bottom:-20px\"><div style=\"height:30px;background:#00a000\"></div>"
                      "<div style=\"height:20px;background:#00a0a0\"></div></div>"
                      "<div style=\"height:40px;background:#ff0000\"></div>")},
      {"a negative bottom margin of a painted box around blocks",
       QStringLiteral("<div style=\"background:#eeeeee;margin-bottom:-20px\"><div style=\"height:30px;background:#00a000\">"
                      "</div><p>x</p></div><div style=\"height:40px;background:#ff0000\"></div>")},
      {"a negative bottom margin of a table",
       QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%;margin-bottom:-20px\"><tr>"
                      "<td style=\"height:50px;background:#00a000\"></td></tr></table>"
                      "<div style=\"height:40px;background:#ff0000\"></div>")},
      {"a negative bottom margin of an image",
       QStringLiteral("<img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\" "
                      "style=\"display:block;margin-bottom:-20px\">"
                      "<div style=\"height:40px;background:#ff0000\"></div>")},
      {"a negative top margin",
       QStringLiteral("<div style=\"height:50px;background:#00a000\"></div>"
                      "<div style=\"margin-top:-20px;height:40px;background:#ff0000\"></div>"
                      "<div style=\"height:20px;background:#0000ff\"></div>")},
      {"a translucent box of a stated height",
       QStringLiteral("<div style=\"height:20px;opacity:0.5\"><div style=\"height:40px;background:#0000ff\"></div>"
                      "</div><div style=\"height:30px;background:#ff0000\"></div>")},
      {"a placed box pulled up by its own negative top margin",
       QStringLiteral("<div style=\"height:50px;margin-bottom:30px;background:#00a000\"></div>"
                      "<div style=\"position:absolute;left:100px;margin-top:-20px;width:30px;height:10px;"
                      "background:#0000ff\"></div><div style=\"height:20px;background:#ff0000\"></div>")},
      {"a placed box at its place after a pulled-up box",
       QStringLiteral("<div style=\"height:50px;background:#00a000\"></div>"
                      "<div style=\"margin-top:-20px;height:40px;background:#ff0000\"></div>"
                      "<div style=\"position:absolute;left:100px;width:30px;height:10px;background:#0000ff\"></div>")},
  });
}

namespace {

// Where the words of the one text item stand: the union of its non-blank tokens, as the viewer
// paints them (top level or as a box's markup), with the item's own box.
bool BoxedTextInk(const QString &AHtml, bool ATopLevel, TRectF &AItem, TRectF &AInk)
{
  THtmlPaintItems items;
  if (ATopLevel) {
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(AHtml, QString(), 600, 600);
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(blocks, kernel, 600);
    BuildSceneBlock(blocks, true, nullptr, items, kernel, 600);
  } else {
    items = GetNestedSceneEntry(AHtml, nullptr, 600)->Items;
  }
  for (const THtmlPaintItem &item : items) {
    if (item.Kind != THtmlPaintItemKind::mpiText)
      continue;
    bool any = false;
    for (const THtmlTextLayoutToken &t : item.TextTokens) {
      if (t.Text.trimmed().isEmpty())
        continue;
      AInk = any ? TRectF{std::min(AInk.Left, t.Rect.Left), std::min(AInk.Top, t.Rect.Top),
                          std::max(AInk.Right, t.Rect.Right), std::max(AInk.Bottom, t.Rect.Bottom)}
                 : t.Rect;
      any = true;
    }
    if (any) {
      AItem = item.Rect;
      return true;
    }
  }
  return false;
}

} // namespace

// A paragraph's own border stands around its text: a border on one side moves the text away from
// that side by the border's width (and only that side), and the paragraph is taller by the
// borders above and below. Chromium's span around the words against our text tokens: the left or
// right edge of the words from the paragraph's border box, and how far down the words move
// against the same paragraph without a border (which takes the fonts' own line tops out).
TEST(LayoutBoxedFlowPeer, TextStandsInsideItsParagraphsBorders)
{
  const QString nodeDir = BoxedNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(BoxedBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  struct TCase {
    const char *Name;
    const char *Style;
    bool Right;  // the words are right-aligned: their right edge is compared
  };
  const TCase cases[] = {
      {"a left border and padding", "border-left:4px solid #c00000;padding-left:8px", false},
      {"a border all round", "border:4px solid #000000", false},
      {"a top border and padding", "border-top:6px solid #000000;padding-top:2px", false},
      {"a right border, right-aligned", "border-right:10px solid #000000;text-align:right", true},
      {"sides of their own widths",
       "border-top:3px solid #000000;border-bottom:9px solid #000000;border-left:5px solid #000000;padding:4px", false},
  };
  THtmlSceneLifetime scene;
  QStringList numbered;
  for (const TCase &c : cases)
    for (const char *style : {c.Style, c.Right ? "text-align:right" : ""})
      numbered << BoxedNumbered(BoxedDocument(QStringLiteral("<p style=\"margin:10px 0;%1\"><span>Words of the "
                                                             "paragraph</span></p><p>next</p>")
                                                  .arg(QLatin1String(style))));
  const QList<QJsonObject> answers = BoxedChromium(nodeDir, numbered);
  ASSERT_EQ(answers.size(), numbered.size());
  // Chromium's paragraph box and span box of one document (the first p and the first span).
  const auto theirs = [&](qsizetype AIndex, TRectF &AP, TRectF &ASpan) {
    const QJsonObject boxes = answers[AIndex].value(QStringLiteral("boxes")).toObject();
    const auto box = [&](const char *ATag) {
      const QRegularExpression open(QStringLiteral("<%1 data-k=\"(\\d+)\"").arg(QLatin1String(ATag)));
      const QJsonArray r = boxes.value(open.match(numbered[AIndex]).captured(1)).toArray();
      return r.size() < 4 ? TRectF{} : TRectF{float(r[0].toDouble()), float(r[1].toDouble()),
                                              float(r[0].toDouble() + r[2].toDouble()),
                                              float(r[1].toDouble() + r[3].toDouble())};
    };
    AP = box("p");
    ASpan = box("span");
  };
  for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
    const TCase &c = cases[i];
    TRectF p, span, plainP, plainSpan;
    theirs(2 * i, p, span);
    theirs(2 * i + 1, plainP, plainSpan);
    ASSERT_GT(span.Width(), 0) << c.Name;
    for (const bool top : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Name << (top ? " (top level)" : " (a box's markup)"));
      TRectF item, ink, plainItem, plainInk;
      ASSERT_TRUE(BoxedTextInk(numbered[2 * i], top, item, ink));
      ASSERT_TRUE(BoxedTextInk(numbered[2 * i + 1], top, plainItem, plainInk));
      if (c.Right)
        EXPECT_NEAR(item.Right - ink.Right, p.Right - span.Right, 0.5f);
      else
        EXPECT_NEAR(ink.Left - item.Left, span.Left - p.Left, 0.5f);
      EXPECT_NEAR((ink.Top - item.Top) - (plainInk.Top - plainItem.Top),
                  (span.Top - p.Top) - (plainSpan.Top - plainP.Top), 0.5f);
      EXPECT_NEAR(item.Height(), p.Height(), 0.5f);
    }
  }
}

namespace {

struct TListInk {
  QList<TRectF> Boxes;                      // painted boxes (a background or a border)
  QList<QPair<QString, TRectF>> Words;      // every non-blank token, where it is painted
  QList<QStringList> Lines;                 // the tokens of each text item, in order
};

// What a scene paints, down through its boxes' nested markup as the viewer draws it.
void ListCollect(const THtmlPaintItems &AItems, float ADx, float ADy, int ADepth, TListInk &AOut)
{
  for (const THtmlPaintItem &item : AItems) {
    const auto moved = [&](const TRectF &R) { return TRectF{R.Left + ADx, R.Top + ADy, R.Right + ADx, R.Bottom + ADy}; };
    if (item.Kind != THtmlPaintItemKind::mpiText && item.Kind != THtmlPaintItemKind::mpiTableRow &&
        ((item.FillColor >> 24) != 0 || item.StrokeThickness > 0))
      AOut.Boxes << moved(item.Rect);
    if (item.Kind == THtmlPaintItemKind::mpiText) {
      QStringList line;
      for (const THtmlTextLayoutToken &t : item.TextTokens)
        if (!t.Text.trimmed().isEmpty()) {
          AOut.Words << qMakePair(t.Text.trimmed(), moved(t.Rect));
          line << t.Text.trimmed();
        }
      AOut.Lines << line;
    }
    if (item.NestedHtml.trimmed().isEmpty() || ADepth > 8)
      continue;
    const TRectF content = PaintItemContentRect(item);
    const TRectF box = AlignRectVertically(content, item.VerticalAlign, item.NestedVisualHeight);
    const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(item.NestedHtml, nullptr, std::max(box.Width(), 24.0f));
    ListCollect(entry->Items, box.Left + ADx, box.Top + item.NestedContentOffsetY + ADy, ADepth + 1, AOut);
  }
}

TListInk ListOurs(const QString &AHtml, bool ATopLevel)
{
  TListInk out;
  if (ATopLevel) {
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(AHtml, QString(), 600, 600);
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(blocks, kernel, 600);
    THtmlPaintItems items;
    BuildSceneBlock(blocks, true, nullptr, items, kernel, 600);
    ListCollect(items, 0, 0, 0, out);
  } else {
    ListCollect(GetNestedSceneEntry(AHtml, nullptr, 600)->Items, 0, 0, 0, out);
  }
  return out;
}

} // namespace

// A list with a background or a border keeps its box (paddings and all) around its items, and the
// items keep what they take from the list element: their numbers (start, reversed, an item's own
// value, the numbering type) and where their markers and words stand. Chromium's box of the list
// and of each item's words (a span) against our painted box and word tokens; the paragraph after
// the list stands where Chromium has it; the markers are the list's own.
TEST(LayoutBoxedFlowPeer, PaintedListsKeepTheirBoxNumbersAndMarkers)
{
  const QString nodeDir = BoxedNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(BoxedBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  struct TCase {
    const char *Name;
    QString List;
    QStringList Markers;  // the first token of each item
  };
  const auto items = [](const QStringList &AValues) {
    QString s;
    for (const QString &v : AValues)
      s += QStringLiteral("<li%1><span>item</span></li>").arg(v);
    return s;
  };
  const TCase cases[] = {
      {"a painted list with paddings",
       QStringLiteral("<ul style=\"background:#eeeeee;padding:12px\">") + items({"", ""}) + QStringLiteral("</ul>"),
       {QStringLiteral("\u2022"), QStringLiteral("\u2022")}},
      {"reversed from a start, padding on the left",
       QStringLiteral("<ol start=\"3\" reversed style=\"background:#eeeeee;padding:10px 10px 10px 30px;margin:0\">") +
           items({"", "", ""}) + QStringLiteral("</ol>"),
       {QStringLiteral("3."), QStringLiteral("2."), QStringLiteral("1.")}},
      {"lettered with a border and an item's own value",
       QStringLiteral("<ol type=\"a\" style=\"border:2px solid #000000;padding-left:40px\">") +
           items({"", " value=\"5\"", ""}) + QStringLiteral("</ol>"),
       {QStringLiteral("a."), QStringLiteral("e."), QStringLiteral("f.")}},
      {"a list without paint, as before",
       QStringLiteral("<ol start=\"7\">") + items({"", ""}) + QStringLiteral("</ol>"),
       {QStringLiteral("7."), QStringLiteral("8.")}},
  };
  THtmlSceneLifetime scene;
  QStringList numbered;
  for (const TCase &c : cases)
    numbered << BoxedNumbered(BoxedDocument(QStringLiteral("<p>before</p>") + c.List + QStringLiteral("<p>next</p>")));
  const QList<QJsonObject> answers = BoxedChromium(nodeDir, numbered);
  ASSERT_EQ(answers.size(), numbered.size());
  for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
    const TCase &c = cases[i];
    const QJsonObject boxes = answers[i].value(QStringLiteral("boxes")).toObject();
    const auto theirs = [&](const QString &ATag) {
      QList<TRectF> out;
      static const QRegularExpression open(QStringLiteral("<([a-z]+) data-k=\"(\\d+)\""));
      for (auto it = open.globalMatch(numbered[i]); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QJsonArray r = boxes.value(m.captured(2)).toArray();
        if (m.captured(1) == ATag && r.size() >= 4)
          out << TRectF{float(r[0].toDouble()), float(r[1].toDouble()), float(r[0].toDouble() + r[2].toDouble()),
                        float(r[1].toDouble() + r[3].toDouble())};
      }
      return out;
    };
    const QList<TRectF> lists = theirs(c.List.mid(1, 2)), spans = theirs(QStringLiteral("span")),
                        paragraphs = theirs(QStringLiteral("p"));
    ASSERT_EQ(lists.size(), 1);
    ASSERT_EQ(spans.size(), c.Markers.size());
    ASSERT_EQ(paragraphs.size(), 2);
    const bool painted = c.List.contains(QLatin1String("style="));
    for (const bool top : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Name << (top ? " (top level)" : " (a box's markup)"));
      const TListInk ours = ListOurs(numbered[i], top);
      EXPECT_EQ(ours.Boxes.size(), painted ? 1 : 0);
      if (painted && ours.Boxes.size() == 1) {
        const TRectF &a = ours.Boxes.first(), &b = lists.first();
        EXPECT_TRUE(std::fabs(a.Left - b.Left) <= 0.5f && std::fabs(a.Top - b.Top) <= 0.5f &&
                    std::fabs(a.Width() - b.Width()) <= 0.5f && std::fabs(a.Height() - b.Height()) <= 0.5f)
            << "box " << a.Left << "," << a.Top << " " << a.Width() << "x" << a.Height() << ", Chromium " << b.Left
            << "," << b.Top << " " << b.Width() << "x" << b.Height();
      }
      QList<TRectF> words;
      TRectF next;
      for (const auto &[text, rect] : ours.Words) {
        if (text == QLatin1String("item"))
          words << rect;
        else if (text == QLatin1String("next"))
          next = rect;
      }
      ASSERT_EQ(words.size(), spans.size());
      for (qsizetype k = 0; k < words.size(); ++k)
        EXPECT_NEAR(words[k].Left, spans[k].Left, 0.5f) << "item " << k;
      // Where the next paragraph's words stand, against the last item's: the list's bottom
      // padding and border and the margins between (the fonts' line tops cancel out).
      EXPECT_NEAR(next.Top - words.last().Top, paragraphs[1].Top - spans.last().Top, 0.5f);
      QStringList markers;
      for (const QStringList &line : ours.Lines)
        if (line.size() == 2 && line[1] == QLatin1String("item"))
          markers << line[0];
      EXPECT_EQ(markers, c.Markers);
    }
  }
}

// Where a list's markers leave its words: a list without a left padding hangs its markers out
// before its items' box (into a margin, or off the edge) and its words start at the box, as in
// Chromium; a list inside a list item stands under that item's words, at every depth, painted or
// not, and whatever follows the inner list in the item stays under the item's words too.
// Chromium's box of each item's words (a span) and of each painted list against our tokens and
// painted boxes; every marker still stands before its item's words.
TEST(LayoutBoxedFlowPeer, ListsHangTheirMarkersAndNestUnderTheItemsWords)
{
  const QString nodeDir = BoxedNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(BoxedBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  const QString item = QStringLiteral("<li><span>item</span></li>");
  const struct {
    const char *Name;
    QString List;
  } cases[] = {
      {"no padding, the markers in the list's margin",
       QStringLiteral("<ul style=\"padding-left:0;margin-left:30px\">") + item + item + QStringLiteral("</ul>")},
      {"no padding or margin at all", QStringLiteral("<ol style=\"padding:0;margin:0\">") + item + item +
                                          QStringLiteral("</ol>")},
      {"no padding, room in the items' own margins",
       QStringLiteral("<ul style=\"margin:0;padding:0\"><li style=\"margin-left:24px\"><span>item</span></li></ul>")},
      {"a painted list without a left padding",
       QStringLiteral("<ul style=\"background:#eeeeee;padding:8px 8px 8px 0;margin-left:30px\">") + item + item +
           QStringLiteral("</ul>")},
      {"a list in an item", QStringLiteral("<ul><li><span>item</span><ul>") + item + item +
                                QStringLiteral("</ul></li>") + item + QStringLiteral("</ul>")},
      {"three levels, numbered inside bulleted",
       QStringLiteral("<ul><li><span>item</span><ol><li><span>item</span><ul>") + item +
           QStringLiteral("</ul></li></ol></li></ul>")},
      {"the outer list's margin and padding",
       QStringLiteral("<ol style=\"margin-left:20px;padding-left:25px\"><li><span>item</span><ol>") + item +
           QStringLiteral("</ol></li></ol>")},
      {"words after the inner list", QStringLiteral("<ul><li><span>item</span><ul>") + item +
                                         QStringLiteral("</ul><span>item</span></li></ul>")},
      {"a painted list in an item",
       QStringLiteral("<ul><li><span>item</span><ul style=\"background:#eeeeee;padding:6px 6px 6px 30px\">") + item +
           item + QStringLiteral("</ul></li>") + item + QStringLiteral("</ul>")},
  };
  THtmlSceneLifetime scene;
  QStringList numbered;
  for (const auto &c : cases)
    numbered << BoxedNumbered(BoxedDocument(QStringLiteral("<p>before</p>") + c.List + QStringLiteral("<p>next</p>")));
  const QList<QJsonObject> answers = BoxedChromium(nodeDir, numbered);
  ASSERT_EQ(answers.size(), numbered.size());
  for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
    const QJsonObject boxes = answers[i].value(QStringLiteral("boxes")).toObject();
    QList<TRectF> spans, painted;
    static const QRegularExpression open(QStringLiteral("<([a-z]+) data-k=\"(\\d+)\"( style=\"background)?"));
    for (auto it = open.globalMatch(numbered[i]); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      const QJsonArray r = boxes.value(m.captured(2)).toArray();
      if (r.size() < 4)
        continue;
      const TRectF rect{float(r[0].toDouble()), float(r[1].toDouble()), float(r[0].toDouble() + r[2].toDouble()),
                        float(r[1].toDouble() + r[3].toDouble())};
      if (m.captured(1) == QLatin1String("span"))
        spans << rect;
      else if (!m.captured(3).isEmpty())
        painted << rect;
    }
    for (const bool top : {true, false}) {
      SCOPED_TRACE(testing::Message() << cases[i].Name << (top ? " (top level)" : " (a box's markup)"));
      const TListInk ours = ListOurs(numbered[i], top);
      QList<TRectF> words;
      for (const auto &[text, rect] : ours.Words)
        if (text == QLatin1String("item"))
          words << rect;
      ASSERT_EQ(words.size(), spans.size());
      for (qsizetype k = 0; k < words.size(); ++k)
        EXPECT_NEAR(words[k].Left, spans[k].Left, 0.5f) << "item " << k;
      ASSERT_EQ(ours.Boxes.size(), painted.size());
      for (qsizetype k = 0; k < painted.size(); ++k) {
        const TRectF &a = ours.Boxes[k], &b = painted[k];
        EXPECT_TRUE(std::fabs(a.Left - b.Left) <= 0.5f && std::fabs(a.Width() - b.Width()) <= 0.5f &&
                    std::fabs(a.Height() - b.Height()) <= 0.5f)
            << "box " << a.Left << "," << a.Top << " " << a.Width() << "x" << a.Height() << ", Chromium " << b.Left
            << "," << b.Top << " " << b.Width() << "x" << b.Height();
      }
      // Each item's marker is the token before its words on the same line and ends before them.
      for (qsizetype k = 1; k < ours.Words.size(); ++k)
        if (ours.Words[k].first == QLatin1String("item") && ours.Words[k - 1].first != QLatin1String("item") &&
            std::fabs(ours.Words[k - 1].second.Top - ours.Words[k].second.Top) < 1)
          EXPECT_LE(ours.Words[k - 1].second.Right, ours.Words[k].second.Left + 0.5f) << "marker before word " << k;
    }
  }
}

// Rows of blocks in a flex box stand side by side as in Chromium: widths from a stated width,
// a flex basis and the grow factors, the gap between them, the cross axis stretched, started or
// centred, a row that wraps, and items holding paragraphs of their own.
TEST(LayoutBoxedFlowPeer, FlexRowsOfBlocksStandSideBySide)
{
  BoxedCompare({
      {"a stated width beside a growing item",
       QStringLiteral("<div style=\"display:flex\"><div style=\"width:200px;height:40px;background:#ff0000\"></div>"
                      "<div style=\"flex:1;height:60px;background:#0000ff\"></div></div><p>next</p>")},
      {"three equal items",
       QStringLiteral("<div style=\"display:flex\"><div style=\"flex:1;height:30px;background:#ff0000\"></div>"
                      "<div style=\"flex:1;height:50px;background:#00a000\"></div>"
                      "<div style=\"flex:1;height:40px;background:#0000ff\"></div></div><p>next</p>")},
      {"a basis and grow factors",
       QStringLiteral("<p>before</p><div style=\"display:flex\"><div style=\"flex:0 0 150px;height:30px;"
                      "background:#ff0000\"></div><div style=\"width:100px;flex-grow:2;height:30px;"
                      "background:#00a000\"></div><div style=\"width:50px;flex-grow:1;height:30px;"
                      "background:#0000ff\"></div></div><p>next</p>")},
      {"items stretched to the row",
       QStringLiteral("<div style=\"display:flex\"><div style=\"width:300px;height:70px;background:#ff0000\"></div>"
                      "<div style=\"flex:1;background:#0000ff\"><p style=\"margin:0\">text</p></div></div>"
                      "<p>next</p>")},
      {"items centred across the row",
       QStringLiteral("<div style=\"display:flex;align-items:center\"><div style=\"width:200px;height:80px;"
                      "background:#ff0000\"></div><div style=\"width:200px;height:30px;background:#0000ff\"></div>"
                      "</div><p>next</p>")},
      {"items at the start of the row",
       QStringLiteral("<div style=\"display:flex;align-items:flex-start\"><div style=\"width:200px;height:80px;"
                      "background:#ff0000\"></div><div style=\"width:200px;height:30px;background:#0000ff\"></div>"
                      "</div><p>next</p>")},
      {"a gap between the items",
       QStringLiteral("<div style=\"display:flex;gap:20px\"><div style=\"flex:1;height:40px;background:#ff0000\">"
                      "</div><div style=\"flex:1;height:40px;background:#0000ff\"></div></div><p>next</p>")},
      {"a row that wraps",
       QStringLiteral("<div style=\"display:flex;flex-wrap:wrap\"><div style=\"width:250px;height:40px;"
                      "background:#ff0000\"></div><div style=\"width:250px;height:30px;background:#00a000\"></div>"
                      "<div style=\"width:250px;height:20px;background:#0000ff\"></div></div><p>next</p>")},
      {"paragraphs in the items",
       QStringLiteral("<div style=\"display:flex\"><div style=\"width:50%\"><p>left</p></div>"
                      "<div style=\"width:50%\"><p>right</p></div></div><p>next</p>")},
  });
}

// A table keeps its side margins, a table's and an image's margins collapse with their
// neighbours' as every block's, and what a relative offset or a transform moves inside a cell
// neither grows the cell nor pushes what follows (the moved box only paints elsewhere).
// A cell of a table that is no layout grid keeps 2 px beyond its content, so those cases allow
// that much.
TEST(LayoutBoxedFlowPeer, TablesAndImagesKeepChromiumsMarginsAndCellHeights)
{
  BoxedCompare({
      {"an indented table",
       QStringLiteral("<p>before</p><table cellpadding=\"0\" cellspacing=\"0\" style=\"margin-left:40px;"
                      "width:300px\"><tr><td style=\"background:#e0e0e0;height:30px\">cell</td></tr></table>"
                      "<p>after</p>")},
      {"a table indented on both sides",
       QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"margin:10px 60px 0 25px;width:200px\">"
                      "<tr><td style=\"background:#e0e0e0;height:30px\">cell</td></tr></table><p>after</p>")},
      {"a table between paragraphs",
       QStringLiteral("<p>a</p><table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%;margin-top:10px\">"
                      "<tr><td style=\"height:30px;background:#e0e0e0\"></td></tr></table><p>b</p>")},
      {"a table of two rows and its bottom margin",
       QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%;margin-bottom:24px;"
                      "background:#e0e0e0\"><tr><td style=\"height:20px\"></td></tr><tr><td style=\"height:20px\">"
                      "</td></tr></table><p>b</p>")},
      {"an image after a bottom margin",
       QStringLiteral("<div style=\"height:20px;margin-bottom:30px;background:#ff0000\"></div>"
                      "<img src=\"https://x.invalid/a.png\" style=\"display:block;margin-top:20px\" width=\"100\" "
                      "height=\"50\"><p>after</p>")},
      {"a box moved down in a cell",
       QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:200px\"><tr><td style=\""
                      "background:#e0e0e0\"><div style=\"height:30px;position:relative;top:50px\"></div>"
                      "<div style=\"height:30px\"></div></td></tr></table><p>after</p>"),
       2.5f},
      {"a box moved down in a cell by a transform",
       QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:200px\"><tr><td style=\""
                      "background:#e0e0e0\"><div style=\"height:30px;transform:translate(0,50px)\"></div>"
                      "<div style=\"height:30px\"></div></td></tr></table><p>after</p>"),
       2.5f},
  });
}

// The flex shorthand and flex-basis share a row as Chromium does: a bare number, "1 1 0" and a
// basis of 0 or 0% start every item from nothing, so the row is shared by the grow factors alone
// whatever the items' widths or words; "auto" starts from the width, "none" and "0 0 120px" keep
// their size. A flex box that paints (laid out as a table of one row) shares it alike.
TEST(LayoutBoxedFlowPeer, FlexShorthandsShareTheRowAsChromiumDoes)
{
  const auto row = [](const char *AFirst, const char *ASecond, const char *AFill = "", const char *ABox = "") {
    return QStringLiteral("<div style=\"display:flex%4\"><div style=\"%1;height:30px;background:#ff0000\">%3</div>"
                          "<div style=\"%2;height:30px;background:#0000ff\"></div></div><p>next</p>")
        .arg(QLatin1String(AFirst), QLatin1String(ASecond), QLatin1String(AFill), QLatin1String(ABox));
  };
  BoxedCompare({
      {"flex:1 beside flex:1 over unequal widths", row("flex:1;width:300px", "flex:1")},
      {"flex:2 beside flex:1", row("flex:2;width:50px", "flex:1;width:250px")},
      {"flex:1 1 0", row("flex:1 1 0;width:400px", "flex:1 1 0;width:100px")},
      {"flex:1 1, two numbers", row("flex:1 1;width:400px", "flex:1 1")},
      {"flex-basis:0 beside an auto basis", row("flex-basis:0;flex-grow:1;width:300px", "flex-grow:1;width:100px")},
      {"flex-basis:0%", row("flex-basis:0%;flex-grow:1;width:300px", "flex-basis:0%;flex-grow:3")},
      {"flex:auto starts from the width", row("flex:auto;width:100px", "flex:auto;width:200px")},
      {"flex:none keeps its width", row("flex:none;width:120px", "flex:1")},
      {"flex:0 0 120px", row("flex:0 0 120px", "flex:1;width:500px")},
      {"flex:1 over unequal words", row("flex:1", "flex:1", "a few words of text")},
      {"a painted box: flex:2 beside flex:1", row("flex:2;width:50px", "flex:1;width:250px", "", ";background:#e0e0e0")},
      {"a painted box: flex-basis:0 beside a width",
       row("flex-basis:0;flex-grow:1;width:300px", "flex-grow:1;width:100px", "", ";border:2px solid #000000")},
      {"a painted box: flex:1 over unequal words",
       row("flex:1", "flex:1", "a few words of text", ";padding:10px;background:#e0e0e0")},
  });
}

// A flex box of column direction stacks its items as Chromium does: no margins collapse between
// items or through the box, the gap between them, each item across the box stretched, centred or
// at the end, and along a box of a stated height placed by justify-content or grown by flex.
TEST(LayoutBoxedFlowPeer, ColumnFlexBoxesStackTheirItems)
{
  const auto column = [](const char *ABox, const QString &AItems) {
    return QStringLiteral("<p>before</p><div style=\"display:flex;flex-direction:column;%1\">%2</div><p>after</p>")
        .arg(QLatin1String(ABox), AItems);
  };
  const QString three = QStringLiteral("<div style=\"height:30px;background:#ff0000\"></div>"
                                       "<div style=\"height:20px;background:#00a000\"></div>"
                                       "<div style=\"height:40px;background:#0000ff\"></div>");
  const QString sized = QStringLiteral("<div style=\"width:200px;height:30px;background:#ff0000\"></div>"
                                       "<div style=\"width:100px;height:20px;background:#0000ff\"></div>");
  BoxedCompare({
      {"items stacked with a gap", column("gap:12px", three)},
      {"margins between items stay apart",
       column("", QStringLiteral("<div style=\"margin:10px 0;height:30px;background:#ff0000\"></div>"
                                 "<div style=\"margin:15px 0;height:20px;background:#0000ff\"></div>"))},
      {"items centred across", column("align-items:center", sized)},
      {"items at the end across", column("align-items:flex-end", sized)},
      {"items stretched across", column("align-items:stretch", three)},
      {"a tall box centres its items", column("height:200px;justify-content:center", three)},
      {"a tall box spreads its items", column("height:200px;justify-content:space-between", three)},
      {"a tall box ends its items", column("height:150px;justify-content:flex-end;gap:5px", three)},
      {"an item grows down the box",
       column("height:200px", QStringLiteral("<div style=\"height:30px;background:#ff0000\"></div>"
                                             "<div style=\"flex:1;background:#0000ff\"></div>"))},
      {"paragraphs in the items",
       column("gap:8px", QStringLiteral("<div style=\"background:#e0e0e0\"><p>one</p></div>"
                                        "<div style=\"background:#c0c0ff\"><p>two</p><p>three</p></div>"))},
  });
}

// Border widths stated with two, three or four values, and border styles with several values,
// inset each side of a box by its own width, as Chromium does.
TEST(LayoutBoxedFlowPeer, MultiValueBorderWidthsInsetEachSide)
{
  const auto framed = [](const char *AStyle) {
    return QStringLiteral("<div style=\"%1;background:#e0e0e0\"><div style=\"height:40px;background:#ff0000\">"
                          "</div></div><p>after</p>")
        .arg(QLatin1String(AStyle));
  };
  BoxedCompare({
      {"four widths", framed("border-style:solid;border-color:#000000;border-width:3px 0 9px 5px")},
      {"three widths", framed("border:solid #000000;border-width:4px 8px 12px")},
      {"two widths", framed("border:1px solid #000000;border-width:2px 10px")},
      {"widths then a style of two values", framed("border:6px solid #000000;border-style:solid none")},
      {"a style of four values", framed("border-width:5px;border-style:none solid dashed none;border-color:#000000")},
      {"colours of two values", framed("border:4px solid;border-color:#ff0000 #0000ff")},
  });
}
