// The face a word is drawn in is the face it was measured in. Paragraphs in generic families
// (sans-serif, serif, monospace, system-ui), fallback lists and unknown names are laid out and
// painted by a viewer offscreen; every word's ink must lie inside the box the layout gave it and
// reach across most of it, and each paragraph must be drawn and measured in the face this
// machine maps its list to. The viewer is started in a process that installed no measurer of its
// own, as a test program or a tool does: its layout must still come from Qt's fonts.
#include "viewer_paint_test_util.h"

#include <QDir>
#include <QFontInfo>

#include <algorithm>
#include <map>
#include <vector>

#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasureQt.h"

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

struct TFaceCase {
  const char *List;
  const char *Face;  // the installed face the list draws in here
};

// The faces come from the fonts scripts/install-deps installs and the font alias table.
const TFaceCase KFaceCases[] = {
    {"sans-serif", "Liberation Sans"},
    {"serif", "Liberation Serif"},
    {"monospace", "DejaVu Sans Mono"},
    {"system-ui", "Noto Sans"},
    {"Arial, Helvetica, sans-serif", "Liberation Sans"},
    {"'Helvetica Neue', Helvetica, Arial, sans-serif", "Liberation Sans"},
    {"\"Courier New\", monospace", "Liberation Mono"},
    {"Calibri, sans-serif", "Carlito"},
    {"'DejaVu Sans', Arial", "DejaVu Sans"},
    {"Kein Solcher Font", "Liberation Serif"},
};

// Columns [first, last] holding a dark pixel in rows [ATop, ABottom); -1 none.
std::pair<int, int> InkColumns(const QImage &AImage, int ALeft, int ATop, int ARight, int ABottom)
{
  int first = -1, last = -1;
  for (int x = std::max(ALeft, 0); x < std::min(ARight, AImage.width()); ++x)
    for (int y = std::max(ATop, 0); y < std::min(ABottom, AImage.height()); ++y)
      if (qGray(AImage.pixel(x, y)) < 140) {
        if (first < 0)
          first = x;
        last = x;
        break;
      }
  return {first, last};
}

// Runs the case with no raw measurer and no availability lookup installed, as a program that
// installs neither, and puts back what was installed before.
class ViewerTextFaces : public TViewerFixture {
protected:
  void SetUp() override
  {
    TViewerFixture::SetUp();
    FLifetime.reset();
    FMeasurer = SetHtmlRawTextMeasurer(nullptr);
    FScript = SetHtmlScriptFontFunction(nullptr);
    FAvailability = SetHtmlFontAvailabilityFunction(nullptr);
    FLifetime = std::make_unique<THtmlViewerLifetime>();
  }
  void TearDown() override
  {
    TViewerFixture::TearDown();
    SetHtmlRawTextMeasurer(FMeasurer);
    SetHtmlFontAvailabilityFunction(FAvailability);
    SetHtmlScriptFontFunction(FScript);
  }
  std::shared_ptr<IHtmlRawTextMeasurer> FMeasurer;
  THtmlFontAvailabilityFunction FAvailability;
  THtmlScriptFontFunction FScript;
};

TEST_F(ViewerTextFaces, EveryFamilyListIsDrawnInTheFaceItWasMeasuredIn)
{
  QString html = QStringLiteral("<html><body style=\"margin:16px\">");
  for (const TFaceCase &c : KFaceCases)
    html += QStringLiteral("<p style=\"font-family:%1;font-size:24px;margin:0 0 18px 0\">Liebe Kundin, lieber "
                           "Kunde, in dieser Woche gibt es 20 % auf alles.</p>")
                .arg(QString::fromUtf8(c.List).toHtmlEscaped());
  html += QStringLiteral("</body></html>");
  auto v = MakeViewport(1280, 900);
  v->LoadHtml(html);
  v->EnsureSelectionTokens();
  QImage image = WhiteImage(1280, 900);
  PaintInto(*v, image);
  image.save(QDir(QString::fromUtf8(KIV_HTML_VIEWER_ARTEFACTS_DIR)).filePath(QStringLiteral("text-faces.png")));

  // The words of each paragraph (one line each, in the order of the cases).
  struct TWord {
    QString Text;
    TRectF Rect;
    QString List;
  };
  std::map<int, std::vector<TWord>> lines;
  for (const THtmlSelectableTextToken &t : v->SelectionTokens())
    if (!t.IsImage && !t.Text.trimmed().isEmpty())
      lines[int(std::lround(t.Rect.Top))].push_back({t.Text.trimmed(), t.Rect, t.Style().FontFamily});
  ASSERT_EQ(lines.size(), std::size(KFaceCases));
  std::vector<std::vector<TWord>> paragraphs;
  for (auto &[y, words] : lines) {
    std::sort(words.begin(), words.end(), [](const TWord &A, const TWord &B) { return A.Rect.Left < B.Rect.Left; });
    EXPECT_EQ(words.size(), 13u);
    paragraphs.push_back(std::move(words));
  }

  for (size_t p = 0; p < paragraphs.size(); ++p) {
    const TFaceCase &c = KFaceCases[p];
    SCOPED_TRACE(c.List);
    // The word drawn alone by Qt in the face the list maps to, at the same size, unhinted.
    QFont face(QString::fromUtf8(c.Face));
    face.setPixelSize(24);
    face.setHintingPreference(QFont::PreferNoHinting);
    ASSERT_EQ(QFontInfo(face).family().toStdString(), c.Face);
    const std::vector<TWord> &words = paragraphs[p];
    for (size_t i = 0; i < words.size(); ++i) {
      const TWord &w = words[i];
      const std::string text = w.Text.toStdString();
      // The face the layout measured the word in.
      EXPECT_EQ(QFontInfo(HtmlQtTextFont(0, ResolveTextFontFamily(w.List, w.Text))).family().toStdString(), c.Face)
          << text;
      // Its ink, looked for from the end of the word before to the start of the word after:
      // inside its own box (1 px of antialiasing) ...
      const int from = i > 0 ? int(std::ceil(words[i - 1].Rect.Right)) : int(w.Rect.Left) - 12;
      const int to = i + 1 < words.size() ? int(words[i + 1].Rect.Left) : int(w.Rect.Right) + 12;
      const auto ink = InkColumns(image, from, int(w.Rect.Top) + 1, to, int(w.Rect.Bottom) - 1);
      ASSERT_GE(ink.first, 0) << "no ink for \"" << text << "\"";
      EXPECT_GE(ink.first, int(std::floor(w.Rect.Left)) - 1) << "\"" << text << "\" starts left of its box";
      EXPECT_LE(ink.second, int(std::ceil(w.Rect.Right)) + 1) << "\"" << text << "\" reaches past its box";
      // ... and the ink of that face's glyphs (the same extent from the box's left edge).
      QImage alone(int(w.Rect.Width()) + 40, 60, QImage::Format_RGB32);
      alone.fill(Qt::white);
      {
        QPainter painter(&alone);
        painter.setFont(face);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(20 + (w.Rect.Left - std::floor(w.Rect.Left)), 40), w.Text);
      }
      const auto own = InkColumns(alone, 0, 0, alone.width(), alone.height());
      ASSERT_GE(own.first, 0) << text;
      const int left = int(std::floor(w.Rect.Left)) - 20;
      EXPECT_LE(std::abs(ink.first - (own.first + left)), 1) << "\"" << text << "\" drawn in another face";
      EXPECT_LE(std::abs(ink.second - (own.second + left)), 1) << "\"" << text << "\" drawn in another face";
    }
  }
}

// A form control's text is drawn in the face its caret and selection are measured in: the
// measurer resolves the control's family list for the text, so the canvas must be given that
// resolution, not the list.
TEST_F(ViewerTextFaces, FormControlTextsAreDrawnInTheFaceTheirCaretIsMeasuredIn)
{
  const char *const lists[] = {"monospace", "system-ui", "Kein Solcher Font", "serif", "Arial, sans-serif"};
  QString body;
  for (const char *list : lists)
    body += QStringLiteral("<p><input style=\"font-family:%1;font-size:20px\" value=\"Wolke 7\"> "
                           "<select style=\"font-family:%1\"><option>Montag</option></select> "
                           "<textarea style=\"font-family:%1\">Zeile</textarea></p>")
                .arg(QString::fromUtf8(list).toHtmlEscaped());
  auto v = MakeViewport(900, 900);
  v->LoadHtml(QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>"));
  Drain();
  int drawn = 0;
  for (const THtmlPaintItem &item : v->Items()) {
    if (item.SourceNodeId == 0 || (item.FormControlKind != THtmlViewerFormControlKind::hfckText &&
                                   item.FormControlKind != THtmlViewerFormControlKind::hfckSelect &&
                                   item.FormControlKind != THtmlViewerFormControlKind::hfckTextarea))
      continue;
    SCOPED_TRACE(item.FontFamily.toStdString());
    THtmlRecordingCanvas canvas;
    v->PaintFormControl(canvas, item);
    for (const THtmlCanvasOp &op : canvas.DrawOps()) {
      if (op.Kind != THtmlCanvasOpKind::hcoFillText || op.Text.size() < 2)
        continue;  // the select's arrow is a symbol of its own
      ++drawn;
      const QString measured = ResolveTextFontFamily(item.FontFamily.trimmed(), op.Text);
      EXPECT_EQ(QFontInfo(HtmlQtTextFont(op.Font.Styles, op.Font.Family)).family().toStdString(),
                QFontInfo(HtmlQtTextFont(item.FontStyles, measured)).family().toStdString())
          << op.Text.toStdString();
    }
  }
  EXPECT_EQ(drawn, 3 * int(std::size(lists)));
}

// Starting the viewer installs the Qt measurer only where none is installed, and ending it takes
// back only what it installed.
TEST_F(ViewerTextFaces, TheViewerStartUpTakesTheMeasurerAProgramInstalled)
{
  ASSERT_TRUE(HtmlRawTextMeasurer());
  EXPECT_TRUE(std::dynamic_pointer_cast<THtmlQtTextMeasurer>(HtmlRawTextMeasurer()));
  EXPECT_TRUE(HasHtmlFontAvailabilityFunction());
  FLifetime.reset();
  EXPECT_FALSE(HtmlRawTextMeasurer());
  EXPECT_FALSE(HasHtmlFontAvailabilityFunction());

  // A measurer of the program's own stays through start and end.
  const auto own = std::make_shared<THtmlFakeTextMeasurer>();
  SetHtmlRawTextMeasurer(own);
  FLifetime = std::make_unique<THtmlViewerLifetime>();
  EXPECT_EQ(HtmlRawTextMeasurer(), own);
  FLifetime.reset();
  EXPECT_EQ(HtmlRawTextMeasurer(), own);
  SetHtmlRawTextMeasurer(nullptr);

  // So does an availability lookup of its own.
  SetHtmlFontAvailabilityFunction([](const QString &) { return false; });
  FLifetime = std::make_unique<THtmlViewerLifetime>();
  EXPECT_TRUE(std::dynamic_pointer_cast<THtmlQtTextMeasurer>(HtmlRawTextMeasurer()));
  EXPECT_EQ(ResolveTextFontFamily(QStringLiteral("Arial"), QStringLiteral("x")).toStdString(), "Times New Roman");
  FLifetime.reset();
  EXPECT_TRUE(HasHtmlFontAvailabilityFunction());
  SetHtmlFontAvailabilityFunction(nullptr);

  // One installed while the viewer runs is the program's too.
  FLifetime = std::make_unique<THtmlViewerLifetime>();
  SetHtmlRawTextMeasurer(own);
  FLifetime.reset();
  EXPECT_EQ(HtmlRawTextMeasurer(), own);
  SetHtmlRawTextMeasurer(nullptr);
  FLifetime = std::make_unique<THtmlViewerLifetime>();
}

} // namespace
