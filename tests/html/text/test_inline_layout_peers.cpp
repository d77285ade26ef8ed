// The inline layout with the Qt measurer beside headless Chromium: Latin paragraphs in
// Liberation Sans 16 px in a 300 px box, left, centre and right aligned. Every word lands on the
// same line as in Chromium (Range.getClientRects) and every line starts within 1 px, on the
// paragraphs whose line ends leave both engines at least 2 px of slack. Also the picture of a
// laid-out mixed-direction paragraph beside a float, with tabs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <vector>

#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "text_fallback_util.h"
#include "text_test_util.h"

using namespace kivHtml;

namespace {

// Both the existence check that decides on skipping and the arguments of the node process use this
// path, so the browser looked for is the one that gets started.
const char *const InlinePeerBrowser = "/usr/bin/chromium-headless-shell";

// Takes the first candidate that really holds puppeteer-core: the environment variable wins over
// the two directories set at build time. The result already includes /tools. An empty string means
// nothing was found, and the caller turns that into a skipped test rather than a failure.
QString InlinePeerNodeDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_HTML_TEXT_NODE_DIR),
                             QString::fromUtf8(KIV_HTML_TEXT_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/puppeteer-core/package.json"))
      return dir + "/tools";
  return QString();
}

// The fields stand in the order left, top, right, and both brace initialisations below rely on it:
// the arrays read from the script's output and the rectangles of the layout tokens.
struct TInlinePeerWord {
  float Left = 0, Top = 0, Right = 0;
};
using TInlinePeerLines = std::vector<std::vector<TInlinePeerWord>>;

// Words grouped into lines by their top.
TInlinePeerLines InlinePeerGroup(const std::vector<TInlinePeerWord> &AWords)
{
  // Words must come in reading order. Each is compared with the first word of the current line,
  // not with its neighbour, so small differences cannot add up along a line. Tops 0, 0.5 and 18
  // give two lines. No line is ever empty, because a new one gets its word at once; the front()
  // and back() calls here and below need that.
  TInlinePeerLines lines;
  for (const TInlinePeerWord &w : AWords) {
    if (lines.empty() || std::fabs(lines.back().front().Top - w.Top) > 2)
      lines.emplace_back();
    lines.back().push_back(w);
  }
  return lines;
}

// The least slack of the line ends: room left on each line, and how far the next line's first
// word would overrun it (with the space before it).
float InlinePeerSlack(const TInlinePeerLines &ALines, float AWidth, float ASpace)
{
  // An empty list returns this start value, which counts as plenty of slack.
  float slack = 1e9f;
  for (size_t i = 0; i < ALines.size(); ++i) {
    // Measured from the first word's left to the last word's right, so the offset of centred or
    // right aligned lines drops out.
    const float used = ALines[i].back().Right - ALines[i].front().Left;
    slack = std::min(slack, AWidth - used);
    if (i + 1 < ALines.size()) {
      const TInlinePeerWord &next = ALines[i + 1].front();
      // With width 300, 280 used, a space of 4 and a next word of 40, the room left is 20 and the
      // overrun is 280 + 4 + 40 - 300 = 24, so the slack is 20. A negative value means the next
      // word would have fitted. The last line has no next word and only its room counts.
      slack = std::min(slack, used + ASpace + (next.Right - next.Left) - AWidth);
    }
  }
  return slack;
}

} // namespace

// All fixtures go to one node process, one JSON object per line, and the answers come back one
// line each in the same order. The index alone ties an answer to its fixture.
TEST(HtmlInlineLayoutPeers, LatinLinesMatchChromium)
{
  const QString nodeDir = InlinePeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(InlinePeerBrowser))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  kivTextTest::TMeasurerGuard measurer(std::make_shared<THtmlQtTextMeasurer>());
  kivTextTest::TAvailabilityGuard fonts(HtmlQtFontFamilyAvailable);
  const QStringList words = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dogs", "invoice", "payment",
                             "delivery", "order", "customer", "supplier", "account", "Wednesday", "amount", "total",
                             "a", "is", "of", "reminder", "shipping", "warehouse"};
  // A fixed seed with unsigned 32-bit wrap-around gives the same texts on every run. The low bits
  // of such a generator repeat after short periods, so they are shifted out before the modulo.
  uint32_t seed = 424242u;
  auto next = [&seed](uint32_t AMod) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % AMod;
  };
  struct TFixture {
    QString Text;
    THtmlTextAlign Align;
    const char *Css;
  };
  std::vector<TFixture> fixtures;
  const std::pair<THtmlTextAlign, const char *> aligns[] = {
      {THtmlTextAlign::mtaLeft, "left"}, {THtmlTextAlign::mtaCenter, "center"}, {THtmlTextAlign::mtaRight, "right"}};
  // 40 texts of 12 to 41 words, each entered once per alignment, make 120 fixtures.
  for (int n = 0; n < 40; ++n) {
    QStringList text;
    const int count = 12 + int(next(30));
    for (int i = 0; i < count; ++i)
      text << words[int(next(uint32_t(words.size())))];
    for (const auto &[align, css] : aligns)
      fixtures.push_back({text.join(QLatin1Char(' ')), align, css});
  }
  QByteArray input;
  for (const TFixture &f : fixtures)
    input += QJsonDocument(QJsonObject{{"text", f.Text}, {"align", f.Css}, {"width", 300},
                                       {"font", "16px 'Liberation Sans'"}})
                 .toJson(QJsonDocument::Compact) +
             "\n";
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_TEXT_DIR) + QStringLiteral("/inline_lines.mjs"), nodeDir, InlinePeerBrowser});
  ASSERT_TRUE(node.waitForStarted());
  // Closing the write channel gives the script its end of input once the buffered data is written;
  // a script that reads to the end would otherwise wait until the timeout.
  node.write(input);
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  // Without trimming, the final newline would add an empty entry and the count below would not
  // match.
  const QList<QByteArray> out = node.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(out.size(), qsizetype(fixtures.size()));

  const float space = MeasureHtmlTextWidth(nullptr, QStringLiteral(" "), 0, 16, QStringLiteral("Liberation Sans"), 0);
  int checked = 0;
  for (size_t n = 0; n < fixtures.size(); ++n) {
    const TFixture &f = fixtures[n];
    std::vector<TInlinePeerWord> theirs;
    for (const QJsonValue &v : QJsonDocument::fromJson(out[qsizetype(n)]).array()) {
      const QJsonArray a = v.toArray();
      theirs.push_back({float(a[0].toDouble()), float(a[1].toDouble()), float(a[2].toDouble())});
    }
    THtmlParagraphFragment fragment;
    fragment.Text = f.Text;
    fragment.FontSize = 16;
    fragment.FontFamily = QStringLiteral("Liberation Sans");
    THtmlParagraphs ps;
    AppendHtmlParagraph(ps, {fragment}, THtmlParagraphBreakKind::mpbParagraph, 0, 0);
    THtmlTextLayoutTokens tokens;
    float height = 0;
    // The width of 300 must agree with the one sent in the JSON and the one given to
    // InlinePeerSlack.
    LayoutHtmlParagraphs(nullptr, ps, TRectF{0, 0, 300, 10000}, 16, QStringLiteral("Liberation Sans"), 0xFF000000u,
                         f.Align, 0, {}, height, 0, tokens);
    std::vector<TInlinePeerWord> ours;
    for (const THtmlTextLayoutToken &t : tokens)
      if (!t.IsCollapsibleWhitespace)
        ours.push_back({t.Rect.Left, t.Rect.Top, t.Rect.Right});
    // Checked for every fixture, also those skipped below for lack of slack. It needs one token
    // per word once the collapsible spaces are left out.
    ASSERT_EQ(ours.size(), theirs.size()) << f.Text.toStdString();
    const TInlinePeerLines ourLines = InlinePeerGroup(ours), theirLines = InlinePeerGroup(theirs);
    // A line end closer than 2 px in either engine could flip on a tiny difference in glyph
    // widths, so such a fixture says nothing about the breaking rules.
    if (std::min(InlinePeerSlack(ourLines, 300, space), InlinePeerSlack(theirLines, 300, space)) < 2)
      continue;
    ++checked;
    // Must stop the test on a mismatch, since the loop indexes both line lists with the same i.
    ASSERT_EQ(ourLines.size(), theirLines.size()) << f.Css << ": " << f.Text.toStdString();
    for (size_t i = 0; i < ourLines.size(); ++i) {
      // Both sides hold the same words in the same order, so equal counts on every line mean equal
      // breaks.
      EXPECT_EQ(ourLines[i].size(), theirLines[i].size()) << f.Css << " line " << i << ": " << f.Text.toStdString();
      EXPECT_NEAR(ourLines[i].front().Left, theirLines[i].front().Left, 1.0f)
          << f.Css << " line " << i << ": " << f.Text.toStdString();
    }
  }
  // At least 40 of the 120 must be compared; otherwise the skip above could empty the test without
  // notice.
  EXPECT_GE(checked, int(fixtures.size()) / 3) << "too few fixtures with clear line ends";
  RecordProperty("checked", checked);
}

// Mixed Latin, Hebrew and Arabic words beside a left float, with a decimal tab and a
// right-aligned rtl paragraph, drawn token by token; the box of every token and the float are
// outlined. The check: no token overlaps the float or leaves the box, and levels stay in range.
TEST(HtmlInlineLayoutPeers, PictureOfMixedDirectionLines)
{
  kivTextTest::TMeasurerGuard measurer(std::make_shared<THtmlQtTextMeasurer>());
  kivTextTest::TAvailabilityGuard fonts(HtmlQtFontFamilyAvailable);
  auto text = [](const QString &AText) {
    THtmlParagraphFragment f;
    f.Text = AText;
    f.FontSize = 16;
    f.FontFamily = QStringLiteral("Liberation Sans");
    return f;
  };
  THtmlParagraphFragment tab = text(QStringLiteral("\t"));
  tab.IsTabStop = true;
  tab.TabAlignment = hetaDecimal;
  tab.TabPositionPx = 250;
  THtmlParagraphs ps;
  AppendHtmlParagraph(ps,
                      {text(QStringLiteral("Invoice 2026-117 for \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD (Tel Aviv) "
                                           "and \u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 123 in one line of mail text "
                                           "that wraps beside the float and below it.")),
                       text(QStringLiteral(" Total:")), tab, text(QStringLiteral("1234.50"))},
                      THtmlParagraphBreakKind::mpbParagraph, 0, 0);
  AppendHtmlParagraph(ps, {text(QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, this line is rtl: 42 \u05E9\u05E7\u05DC\u05D9\u05DD."))},
                      THtmlParagraphBreakKind::mpbParagraph, 0, 0);
  const TRectF box{20, 20, 420, 1000};
  THtmlTextFlowExclusions ex;
  // The float takes the left 100 px of the box down to y = 80. The outline drawn below and the
  // limits 20, 80 and 120 in the checks repeat these numbers.
  ex.LeftRects << TRectF{20, 20, 120, 80};
  THtmlTextLayoutTokens tokens;
  float height = 0;
  LayoutHtmlParagraphs(nullptr, ps, box, 16, QStringLiteral("Liberation Sans"), 0xFF000000u, THtmlTextAlign::mtaAuto, 0,
                       ex, height, 0, tokens);
  ASSERT_FALSE(tokens.isEmpty());
  QImage image(440, int(std::ceil(height)) + 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QColor(200, 120, 0));
  p.drawRect(QRectF(20, 20, 100, 60));
  p.setPen(QColor(180, 180, 180));
  p.drawRect(QRectF(box.Left, box.Top, box.Width(), height));
  for (const THtmlTextLayoutToken &t : tokens) {
    EXPECT_TRUE(std::isfinite(t.Rect.Left) && std::isfinite(t.Rect.Top));
    // Resolving implicit levels can lift a character one level above the deepest explicit
    // embedding, hence the + 1.
    EXPECT_LE(t.BidiLevel, KHtmlBidiMaxDepth + 1);
    if (!t.IsCollapsibleWhitespace && !t.IsTabStop && t.Rect.Width() > 0) {
      // True for any vertical overlap with the float: a token with top 79 still has to keep clear
      // of it, one with top 80 may start at the box's left edge.
      const bool besideFloat = t.Rect.Top < 80 && t.Rect.Bottom > 20;
      EXPECT_TRUE(!besideFloat || t.Rect.Left >= 120 - 0.01f) << t.Text.toStdString();
      EXPECT_LE(t.Rect.Right, box.Right + 0.01f) << t.Text.toStdString();
    }
    // Odd levels run right to left and are outlined in red, even ones in blue.
    p.setPen(t.BidiLevel % 2 ? QColor(220, 60, 60) : QColor(60, 110, 220));
    p.drawRect(QRectF(t.Rect.Left, t.Rect.Top, t.Rect.Width(), t.Rect.Height()));
    QFont font(ResolveHtmlMeasureFamily(t.Style().FontFamily));
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(Qt::black);
    // The extra 40 px keep a text that draws wider than its token from being clipped, so a
    // measuring error shows up in the picture.
    p.drawText(QRectF(t.Rect.Left, t.Rect.Top, t.Rect.Width() + 40, t.Rect.Height()), Qt::AlignLeft | Qt::AlignTop,
               t.Text);
  }
  p.end();
  const QDir dir(QString::fromUtf8(KIV_HTML_TEXT_ARTEFACTS_DIR));
  ASSERT_TRUE(QDir().mkpath(dir.path()));
  ASSERT_TRUE(image.save(dir.filePath("inline-mixed-lines.png")));
}
