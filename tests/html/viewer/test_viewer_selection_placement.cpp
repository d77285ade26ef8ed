// Where the selection stands against what is painted: the highlight of a button label (a link in a
// padded, coloured table cell that the painter draws as a pill with the label centred in it) lies
// over the label's pixels, and a click in proportional text puts the caret at the measured place
// nearest to it, where the caret is then drawn.
#include "viewer_input_test_util.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "html/scene/kivHtml.Canvas.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "viewer_paint_test_util.h"

using namespace kivViewerLifecycleTest;
using namespace kivViewerInputTest;

namespace {

class TViewerSelectionPlacement : public TViewerFixture {
protected:
  void SetUp() override
  {
    TViewerFixture::SetUp();
    FPrevious = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
  }
  void TearDown() override
  {
    SetHtmlRawTextMeasurer(FPrevious);
    TViewerFixture::TearDown();
  }
  // Loaded with the exact scene (the approximate first one draws nested markup as skeleton bars).
  std::unique_ptr<THtmlViewerViewport> Loaded(const QString &AHtml, int AHeight, bool AEditable = false)
  {
    auto v = MakeViewport(624, AHeight);
    v->SetEditable(AEditable);
    v->LoadHtml(AHtml);
    Drain();
    FClock->Advance(100);
    Drain();
    v->EnsureSelectionTokens();
    return v;
  }
  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

QRect PixelBounds(const QImage &AImage, const QRect &AArea, const std::function<bool(QRgb)> &AWanted)
{
  QRect bounds;
  const QRect area = AArea.intersected(AImage.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (AWanted(AImage.pixel(x, y)))
        bounds |= QRect(x, y, 1, 1);
  return bounds;
}

bool Near(QRgb APixel, QColor AColour, int ATolerance)
{
  return std::abs(qRed(APixel) - AColour.red()) + std::abs(qGreen(APixel) - AColour.green()) +
             std::abs(qBlue(APixel) - AColour.blue()) <=
         ATolerance;
}

// The MJML buttons (fixtures/mjml_buttons.mjml as tests/html/layout/newsletter_builders.mjs
// compiles it): the link is an inline block with the button's padding inside a coloured cell.
// The painter draws such a cell as a pill with the label centred vertically in it; the label's
// tokens were laid out from the cell's top, so the highlight stood a padding (10 to 14 px) above
// the text it selected.
TEST_F(TViewerSelectionPlacement, ButtonLabelHighlightLiesOverTheLabelsPixels)
{
  QFile file(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/mjml_buttons.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  auto v = Loaded(QString::fromUtf8(file.readAll()), 400);
  QImage page(600, 400, QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::white);
  kivViewerPaintTest::PaintInto(*v, page);

  const struct {
    QString Label;
    QColor Pill, Ink;
    QString Url;
  } buttons[] = {{QStringLiteral("Zum Angebot"), QColor(0xf0, 0xa8, 0x30), QColor(0x1d, 0x1d, 0x1d),
                  QStringLiteral("https://lindenhof.example.test/fruehling")},
                 {QStringLiteral("Gutschein einlösen"), QColor(0x35, 0x52, 0x4a), QColor(Qt::white),
                  QStringLiteral("https://lindenhof.example.test/gutschein")},
                 {QStringLiteral("Zum Kurs"), QColor(0x1f, 0x5f, 0xa8), QColor(Qt::white),
                  QStringLiteral("https://lindenhof.example.test/kurs")}};
  QImage marked = page.copy();
  QList<TRectF> all;
  for (const auto &b : buttons) {
    SCOPED_TRACE(b.Label.toStdString());
    const QRect pill = PixelBounds(page, page.rect(), [&](QRgb p) { return Near(p, b.Pill, 6); });
    ASSERT_FALSE(pill.isEmpty()) << "the button is painted";
    // The label's glyph cores, inside the pill (its rounded corners left out: the page shows there).
    const QRect ink = PixelBounds(page, pill.adjusted(4, 4, -4, -4), [&](QRgb p) { return Near(p, b.Ink, 90); });
    ASSERT_FALSE(ink.isEmpty()) << "the label is painted";
    // The label's link answers where the label is painted.
    QString url;
    EXPECT_TRUE(v->FindLinkUrlAt(TPointF{float(ink.center().x()), float(ink.center().y())}, v->Items(), url));
    EXPECT_EQ(url, b.Url);

    // The label's tokens (one, or a word each) as one selection.
    const THtmlSelectableTextTokens &tokens = v->SelectionTokens();
    int first = -1, last = -1;
    QString text;
    for (int i = 0; i < tokens.size() && last < 0; ++i) {
      if (first < 0 && !tokens.at(i).Text.trimmed().isEmpty() && b.Label.startsWith(tokens.at(i).Text.trimmed()))
        first = i;
      if (first >= 0) {
        text += tokens.at(i).Text;
        if (text.simplified() == b.Label)
          last = i;
        else if (!b.Label.startsWith(text.simplified()))
          first = -1, text.clear();
      }
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(last, first);
    v->StoreSelection({{first, 0}, {last, int(v->SelectionTokens().at(last).Text.size())}});
    QList<TRectF> rects;
    GetTextSelectionRects(v->SelectionTokens(), v->Selection(), rects);
    ASSERT_FALSE(rects.isEmpty());
    TRectF hl = rects.first();
    for (const TRectF &r : rects)
      hl = TRectF{std::min(hl.Left, r.Left), std::min(hl.Top, r.Top), std::max(hl.Right, r.Right),
                  std::max(hl.Bottom, r.Bottom)};
    all << rects;
    EXPECT_LE(hl.Top, ink.top() + 1) << "highlight " << hl.Top << ".." << hl.Bottom << ", text " << ink.top() << ".."
                                     << ink.bottom();
    EXPECT_GE(hl.Bottom, ink.bottom() + 1) << "highlight " << hl.Top << ".." << hl.Bottom << ", text " << ink.top()
                                           << ".." << ink.bottom();
    EXPECT_NEAR((hl.Top + hl.Bottom) / 2, (ink.top() + ink.bottom() + 1) / 2.0, 3.0) << "centred on the text";
    EXPECT_GE(hl.Top, pill.top()) << "inside the pill";
    EXPECT_LE(hl.Bottom, pill.bottom() + 1) << "inside the pill";
    EXPECT_NEAR(hl.Left, ink.left(), 3.0);
    EXPECT_NEAR(hl.Right, ink.right() + 1, 3.0);
  }

  // The picture: every label selected, as the viewer paints the highlight.
  const int end = int(v->SelectionTokens().size()) - 1;
  v->StoreSelection({{0, 0}, {end, int(v->SelectionTokens().at(end).Text.size())}});
  {
    QPainter painter(&marked);
    THtmlQtCanvas canvas(painter);
    v->PaintSelection(canvas);
  }
  const QString dir = QString::fromUtf8(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  EXPECT_TRUE(marked.save(dir + QStringLiteral("/selection-button-labels.png")));
}

void SendClick(QWidget *AWidget, QPointF APos)
{
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, APos, AWidget->mapToGlobal(APos), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AWidget, &e);
  }
}

// Clicks along words of wide and narrow letters: each puts the caret at the offset whose place,
// measured with the font (not read from the selection code), lies nearest to the click, and the
// caret is drawn there. By the share of letters a click on "iii" of "iiiWWW" went letters astray.
TEST_F(TViewerSelectionPlacement, AClickPutsTheCaretAtTheNearestMeasuredPlace)
{
  auto v = Loaded(QStringLiteral("<p style=\"font-family:'DejaVu Sans';font-size:20px\">Wim iiiWWW WWWiii Willkommen</p>"),
                  300, true);
  ASSERT_TRUE(FocusCanvas(*v));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(20);
  const QFontMetricsF metrics(font);
  int clicks = 0;
  int astray = 0;  // clicks where the share of letters names another offset
  for (const QString word : {QStringLiteral("Wim"), QStringLiteral("iiiWWW"), QStringLiteral("WWWiii"),
                             QStringLiteral("Willkommen")}) {
    SCOPED_TRACE(word.toStdString());
    const int index = TokenIndexOf(*v, word);
    ASSERT_GE(index, 0);
    const THtmlSelectableTextToken token = v->SelectionTokens().at(index);
    ASSERT_TRUE(token.Text.startsWith(word));
    const float y = (token.Rect.Top + token.Rect.Bottom) / 2;
    // The token's box holds the word's glyphs as measured.
    ASSERT_NEAR(token.Rect.Width(), metrics.horizontalAdvance(token.Text), 1.0);
    QList<double> places;
    for (int k = 0; k <= word.size(); ++k)
      places << token.Rect.Left + metrics.horizontalAdvance(word.left(k));
    // Every place, and either side of the middle between two places.
    QList<std::pair<double, int>> table;
    for (int k = 0; k <= word.size(); ++k) {
      table << std::pair{places[k], k};
      if (k < word.size()) {
        const double middle = (places[k] + places[k + 1]) / 2;
        table << std::pair{middle - 0.6, k} << std::pair{middle + 0.6, k + 1};
      }
    }
    for (const auto &[x, expected] : table) {
      SendClick(v->Canvas(), QPointF(v->DocumentToCanvas({float(x), y}).X, v->DocumentToCanvas({float(x), y}).Y));
      ++clicks;
      const THtmlTextSelection s = v->Selection();
      EXPECT_EQ(s.Active, (THtmlTextSelectionPoint{index, expected})) << "click at " << x;
      EXPECT_EQ(s.Anchor, s.Active) << "a click makes a caret";
      TRectF caret;
      ASSERT_TRUE(v->TryGetCaretBounds(caret));
      EXPECT_NEAR((caret.Left + caret.Right) / 2, places[expected], 0.75) << "the caret is drawn at the place";
      const int share = int(std::nearbyint(double(token.Text.size()) * (x - token.Rect.Left) / token.Rect.Width()));
      astray += share != expected;
    }
  }
  EXPECT_GT(astray, clicks / 4) << "the words must tell measured places from letter shares";
}

} // namespace
