// Text drawn for real: fixture lines (Latin, mixed Hebrew and Latin, Arabic, emoji,
// letter-spaced, strike-through) laid out with the Qt measurer and painted through the token
// painter on the Qt canvas, written to test-artefacts/html-scene/token-draw-*.png for review;
// each token must have ink inside its rectangle and none far outside the line. The hb-view peer
// renders the same strings in the same font file and size with HarfBuzz: the horizontal ink
// extent of our drawn token equals hb-view's within 1 px.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "token_draw_test_util.h"

using namespace kivHtml;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TMeasurerGuard;
using kivTokenDrawTest::TEmojiDrawerGuard;
using kivTokenDrawTest::TokenDrawTextToken;

namespace {

struct TTokenPictureFixture {
  const char *Name;
  QString Text;
  QString Family;
  float LetterSpacing = 0;
  bool StrikeThrough = false;
  THtmlTextDirectionKind Direction = THtmlTextDirectionKind::mtdAuto;
};

std::vector<TTokenPictureFixture> TokenPictureFixtures()
{
  return {
      {"latin", QStringLiteral("Rechnung 2024-117 an Frau M\u00FCller, f\u00E4llig am 3. M\u00E4rz"), "Arial"},
      {"hebrew-latin", QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD Invoice 42 \u05EA\u05D5\u05D3\u05D4"), "Arial",
       0, false, THtmlTextDirectionKind::mtdRtl},
      {"arabic", QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0627\u0644\u0641\u0627\u062A\u0648\u0631\u0629"),
       "Arial", 0, false, THtmlTextDirectionKind::mtdRtl},
      {"emoji", QString::fromUtf16(u"Danke \U0001F600 und \U0001F44D bis bald"), "Arial"},
      {"letter-spaced", QStringLiteral("G E S P E R R T  spaced text"), "Arial", 3},
      {"strike-through", QStringLiteral("Alter Preis 49,90 EUR"), "Arial", 0, true},
  };
}

THtmlLayoutRun TokenPictureRun(const TTokenPictureFixture &AFixture, float ASize)
{
  THtmlLayoutRun run;
  run.Kind = THtmlLayoutRunKind::mlrText;
  run.Text = AFixture.Text;
  run.FontSize = ASize;
  run.FontFamily = AFixture.Family;
  run.FontColor = 0xFF000000u;
  run.LetterSpacing = AFixture.LetterSpacing;
  run.StrikeThrough = AFixture.StrikeThrough;
  run.TextDirection = AFixture.Direction;
  return run;
}

// Columns [first, last] holding a pixel darker than the threshold, or a strongly coloured one (colour
// emoji), in rows [ATop, ABottom); -1 none.
std::pair<int, int> TokenPictureInkColumns(const QImage &AImage, int ALeft, int ATop, int ARight, int ABottom)
{
  int first = -1;
  int last = -1;
  for (int x = std::max(ALeft, 0); x < std::min(ARight, AImage.width()); ++x)
    for (int y = std::max(ATop, 0); y < std::min(ABottom, AImage.height()); ++y)
      if (const QColor c = AImage.pixelColor(x, y); qGray(c.rgb()) < 160 || c.hsvSaturation() > 128) {
        if (first < 0)
          first = x;
        last = x;
        break;
      }
  return {first, last};
}

QString TokenPictureArtefactsDir()
{
  const QString dir = QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  return dir;
}

} // namespace

TEST(HtmlTokenDrawPictures, TextFixturesDrawnThroughTheTokenPainter)
{
  TMeasurerGuard measurer(std::make_shared<THtmlQtTextMeasurer>());
  TAvailabilityGuard availability(&HtmlQtFontFamilyAvailable);
  TEmojiDrawerGuard emoji(nullptr); // the font draws the emoji until the renderer is installed
  const float size = 24;
  const float lineWidth = 760;
  QImage image(800, 80 * 6 + 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  auto canvas = std::make_unique<THtmlQtCanvas>(painter);
  float top = 20;
  struct TDrawn {
    QString Name;
    THtmlTextLayoutTokens Tokens;
  };
  std::vector<TDrawn> drawn;
  for (const TTokenPictureFixture &fixture : TokenPictureFixtures()) {
    THtmlParagraphs paragraphs;
    BuildHtmlParagraphs({TokenPictureRun(fixture, size)}, paragraphs);
    THtmlTextLayoutTokens tokens;
    float height = 0;
    LayoutHtmlParagraphs(nullptr, paragraphs, {20, top, 20 + lineWidth, top + 70}, size, "Arial", 0xFF000000u,
                         THtmlTextAlign::mtaAuto, 0, THtmlTextFlowExclusions(), height, 0, tokens);
    ASSERT_FALSE(tokens.isEmpty()) << fixture.Name;
    EXPECT_LT(height, 70) << fixture.Name << ": one line";
    // The laid-out rectangles in a light frame, then the tokens.
    painter.setPen(QColor(200, 215, 240));
    for (const THtmlTextLayoutToken &t : tokens)
      painter.drawRect(QRectF(t.Rect.Left, t.Rect.Top, t.Rect.Width(), t.Rect.Height()));
    DrawTextTokens(nullptr, canvas.get(), tokens);
    drawn.push_back({fixture.Name, tokens});
    top += 80;
  }
  canvas.reset();
  painter.end();
  ASSERT_TRUE(image.save(QDir(TokenPictureArtefactsDir()).filePath("token-draw-fixtures.png")));

  for (const TDrawn &d : drawn) {
    float left = 1e9f, right = -1e9f, lineTop = 1e9f, lineBottom = -1e9f;
    for (const THtmlTextLayoutToken &t : d.Tokens) {
      left = std::min(left, t.Rect.Left);
      right = std::max(right, t.Rect.Right);
      lineTop = std::min(lineTop, t.Rect.Top);
      lineBottom = std::max(lineBottom, t.Rect.Bottom);
      if (t.IsCollapsibleWhitespace || t.Text.trimmed().isEmpty())
        continue;
      // Ink inside the token's own rectangle: it was drawn where it was laid out.
      const auto ink = TokenPictureInkColumns(image, int(t.Rect.Left) + 1, int(t.Rect.Top) + 2, int(t.Rect.Right) - 1,
                                              int(t.Rect.Bottom) - 2);
      EXPECT_GE(ink.first, 0) << d.Name.toStdString() << ": no ink in token \"" << t.Text.toStdString() << "\"";
    }
    // Nothing beyond the line's tokens (3 px for antialiasing and the run slack).
    const auto before = TokenPictureInkColumns(image, 0, int(lineTop) + 2, int(left) - 3, int(lineBottom) - 2);
    const auto after = TokenPictureInkColumns(image, int(right) + 3, int(lineTop) + 2, image.width(), int(lineBottom) - 2);
    EXPECT_EQ(before.first, -1) << d.Name.toStdString();
    EXPECT_EQ(after.first, -1) << d.Name.toStdString();
  }
}

// The strings drawn by one token each, in a font that has every glyph of them, against hb-view.
TEST(HtmlTokenDrawPeer, InkExtentAgreesWithHbView)
{
  const QString hbView = QStandardPaths::findExecutable(QStringLiteral("hb-view"));
  ASSERT_FALSE(hbView.isEmpty()) << "hb-view (Debian libharfbuzz-bin) is not installed";
  TMeasurerGuard measurer(std::make_shared<THtmlQtTextMeasurer>());
  TAvailabilityGuard availability(&HtmlQtFontFamilyAvailable);
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const float size = 32;
  struct TCase {
    const char *Name;
    QString Text;
    THtmlTextDirectionKind Direction;
  };
  const TCase cases[] = {
      {"latin", QStringLiteral("Rechnung 2024-117 an Frau M\u00FCller"), THtmlTextDirectionKind::mtdLtr},
      {"hebrew-latin", QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD Invoice 42 \u05EA\u05D5\u05D3\u05D4"),
       THtmlTextDirectionKind::mtdRtl},
      {"arabic", QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0627\u0644\u0641\u0627\u062A\u0648\u0631\u0629"),
       THtmlTextDirectionKind::mtdRtl},
  };
  const QString family = QStringLiteral("DejaVu Sans");
  // Ours above hb-view's, one pair per string.
  QImage composite(1000, 240 * int(std::size(cases)), QImage::Format_RGB32);
  composite.fill(Qt::white);
  QPainter compositePainter(&composite);
  int row = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Our side: one token over the text's measured width, painted on the Qt canvas.
    const float width = MeasureShapedTextWidth(nullptr, c.Text, 0, int(c.Direction), 0, family, size);
    const float height = MeasureHtmlTextHeight(nullptr, c.Text, 0, 10000, size, family);
    THtmlTextLayoutToken token = TokenDrawTextToken(c.Text, {40, 20, 40 + width, 20 + height}, size, c.Direction, family);
    token.EditStyle().FontColor = 0xFF000000u;
    QImage ours(int(width) + 80, int(height) + 40, QImage::Format_RGB32);
    ours.fill(Qt::white);
    {
      QPainter painter(&ours);
      THtmlQtCanvas canvas(painter);
      DrawTextToken(&canvas, token);
    }
    // Every run must be drawn in the one font hb-view is given.
    int textOps = 0;
    {
      THtmlRecordingCanvas recording;
      DrawTextToken(&recording, token);
      for (const THtmlCanvasOp &op : recording.Ops()) {
        if (op.Kind != THtmlCanvasOpKind::hcoFillText)
          continue;
        ++textOps;
        EXPECT_EQ(QFontInfo(HtmlQtTextFont(op.Font.Styles, op.Font.Family)).family(), family) << op.Text.toStdString();
      }
    }
    const QString fontFile = [&] {
      QProcess fc;
      fc.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), family});
      fc.waitForFinished(30000);
      return QString::fromUtf8(fc.readAllStandardOutput()).trimmed();
    }();
    ASSERT_TRUE(QFile::exists(fontFile)) << fontFile.toStdString();
    const QString out = temp.filePath(QStringLiteral("%1.png").arg(c.Name));
    QProcess hb;
    hb.start(hbView, {QStringLiteral("--font-file=") + fontFile, QStringLiteral("--font-size=%1").arg(size),
                      QStringLiteral("--margin=16"), QStringLiteral("--background=FFFFFF"),
                      QStringLiteral("--foreground=000000"), QStringLiteral("--output-format=png"),
                      QStringLiteral("--output-file=") + out, QStringLiteral("--text=") + c.Text});
    ASSERT_TRUE(hb.waitForFinished(60000));
    ASSERT_EQ(hb.exitCode(), 0) << hb.readAllStandardError().toStdString();
    QImage theirs(out);
    ASSERT_FALSE(theirs.isNull());
    theirs = theirs.convertToFormat(QImage::Format_RGB32);
    const auto ourInk = TokenPictureInkColumns(ours, 0, 0, ours.width(), ours.height());
    const auto theirInk = TokenPictureInkColumns(theirs, 0, 0, theirs.width(), theirs.height());
    ASSERT_GE(ourInk.first, 0);
    ASSERT_GE(theirInk.first, 0);
    // A right-to-left token steps to each further run by its width plus the 2 px of slack, so
    // its runs stand 2 px apart each; that spacing is the painter's own and is taken off.
    const int slack = c.Direction == THtmlTextDirectionKind::mtdRtl ? 2 * (textOps - 1) : 0;
    const int ourExtent = ourInk.second - ourInk.first + 1 - slack;
    const int theirExtent = theirInk.second - theirInk.first + 1;
    EXPECT_LE(std::abs(ourExtent - theirExtent), 1) << "ours " << ourExtent << " px, hb-view " << theirExtent << " px";
    compositePainter.drawImage(QPointF(0, row * 240), ours);
    compositePainter.drawImage(QPointF(0, row * 240 + 120), theirs);
    ++row;
  }
  compositePainter.end();
  EXPECT_TRUE(composite.save(QDir(TokenPictureArtefactsDir()).filePath("token-draw-hb-view.png")));
}
