// A THtmlViewer window on a real X server: a heavy mail (more than 4095 characters) shows the
// loading text first; the window's picture of that state is saved for review and checked for the
// text's dark pixels on the white document background; one message-loop turn later the loading
// text is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"

using namespace kivHtml;

namespace {

QString HeavyNewsletter()
{
  QString html = QStringLiteral("<html><body style=\"background:#ffffff\">");
  for (int i = 0; i < 60; ++i)
    html += QStringLiteral("<table width=\"100%\"><tr><td><h2>Angebot %1</h2><p>Unser Sortiment der Woche mit "
                           "vielen Neuheiten f\u00fcr Haus und Garten.</p></td></tr></table>")
                .arg(i);
  return html + QStringLiteral("</body></html>");
}

// Pixels clearly darker than the background.
int DarkPixels(const QImage &AImage, const QRect &AArea)
{
  int n = 0;
  for (int y = AArea.top(); y <= AArea.bottom(); ++y)
    for (int x = AArea.left(); x <= AArea.right(); ++x)
      n += qGray(AImage.pixel(x, y)) < 160 ? 1 : 0;
  return n;
}

} // namespace

TEST(HtmlViewerXvfb, DeferredFirstPaintShowsTheLoadingText)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  const QString html = HeavyNewsletter();
  ASSERT_GT(html.size(), 4095);
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(html, 600);
  ASSERT_FALSE(doc.Blocks.isEmpty());

  THtmlViewer viewer;
  viewer.setWindowTitle(QStringLiteral("kivERP HTML viewer"));
  viewer.resize(600, 400);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));

  viewer.LoadPreparedHtml(doc.PreparedHtml, doc.Blocks, doc.PreloadHints, doc.SourceHtml);
  ASSERT_EQ(viewer.Viewport()->LoadingText(), QString::fromUtf16(KHtmlViewerDeferredText));
  const QImage picture = viewer.grab().toImage().convertToFormat(QImage::Format_RGB32);

  const QString dir = QString::fromUtf8(KIV_HTML_VIEWER_XVFB_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  ASSERT_TRUE(picture.save(dir + QStringLiteral("/deferred-first-paint.png")));
  ASSERT_EQ(picture.size(), QSize(600, 400));
  // The text sits in the top 80 pixels; below it the document background is white.
  EXPECT_GT(DarkPixels(picture, QRect(0, 0, 600, 80)), 40);
  EXPECT_EQ(DarkPixels(picture, QRect(0, 120, 600, 280)), 0);
  EXPECT_EQ(picture.pixel(5, 300), qRgb(255, 255, 255));

  // One message-loop turn later the refine has replaced the text by the document.
  for (int i = 0; i < 100 && !viewer.Viewport()->LoadingText().isEmpty(); ++i)
    QTest::qWait(50);
  EXPECT_TRUE(viewer.Viewport()->LoadingText().isEmpty());
}
