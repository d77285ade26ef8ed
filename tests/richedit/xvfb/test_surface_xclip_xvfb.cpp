// The editor surface and a real X11 clipboard: xclip is the other program. It offers HTML (as a
// browser does) and a PNG picture; the surface pastes them. After a copy in the surface, xclip
// asks for the offered types and reads the HTML and the text back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "richedit/kivRichEditor.HtmlSurface.h"
#include "richedit_test_util.h"

using namespace kivRichEditor;
using kivHtml::THtmlTextSourceRange;

namespace {

// Runs xclip while the message loop turns, so that the clipboard owner on our side can answer
// its requests. The output, or a null array on failure.
QByteArray RunXclip(const QStringList &AArguments, const QByteArray &AInput = QByteArray())
{
  QProcess xclip;
  xclip.start(QStringLiteral(KIV_XCLIP), AArguments);
  if (!xclip.waitForStarted(5000))
    return QByteArray();
  if (!AInput.isNull()) {
    xclip.write(AInput);
    xclip.closeWriteChannel();
  }
  QElapsedTimer timer;
  timer.start();
  while (xclip.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    xclip.waitForFinished(10);
  }
  if (xclip.state() != QProcess::NotRunning || xclip.exitCode() != 0)
    return QByteArray();
  QByteArray out = xclip.readAllStandardOutput();
  return out.isNull() ? QByteArray("") : out;
}

// xclip -i stays in the background serving the selection; the clipboard shows it once the
// owner change arrives.
bool OfferWithXclip(const QString &AType, const QByteArray &AData)
{
  if (RunXclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), AType,
                QStringLiteral("-i")},
               AData)
          .isNull())
    return false;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (data && data->formats().contains(AType))
      return true;
  }
  return false;
}

class TSurfaceXclip : public ::testing::Test {
protected:
  TSurfaceXclip() { kivHtml::InstallHtmlQtTextMeasurer(); }
  kivHtml::THtmlViewerLifetime FLifetime;

  std::unique_ptr<TKivHtmlEditorSurface> Surface()
  {
    auto s = std::make_unique<TKivHtmlEditorSurface>();
    s->resize(600, 400);
    s->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(s.get()));
    s->LoadHtmlDocument(QStringLiteral("<html><body><p>Sehr geehrte Frau Weber,</p><p>danke.</p></body></html>"));
    s->SetSelectionSourceRange(kivRichEditTest::CaretAt(*s->DocumentModel(), QStringLiteral("danke")));
    return s;
  }
};

TEST_F(TSurfaceXclip, PastesHtmlAndAPictureFromAnotherProgram)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  auto s = Surface();
  ASSERT_TRUE(OfferWithXclip(QStringLiteral("text/html"),
                             QByteArray("<meta charset=\"utf-8\"><b>Fett</b> und <i>schr\xc3\xa4g</i> ")));
  ASSERT_TRUE(s->CanPaste());
  ASSERT_TRUE(s->PasteFromClipboard());
  const QString html = s->EditedHtml();
  EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<(b|strong)\\b[^>]*>Fett</")))) << html.toStdString();
  EXPECT_TRUE(html.contains(QString::fromUtf8("schr\xc3\xa4g")));

  QImage picture(5, 3, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  ASSERT_TRUE(OfferWithXclip(QStringLiteral("image/png"), png));
  ASSERT_TRUE(s->PasteFromClipboard());
  EXPECT_TRUE(s->EditedHtml().contains(QRegularExpression(QStringLiteral("<img[^>]+src=\"data:image/png;base64,"))));
}

TEST_F(TSurfaceXclip, CopyIsReadBackByAnotherProgram)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  auto s = Surface();
  s->SelectAll();
  s->Viewport()->CopySelectionToClipboard();
  const QByteArray targets =
      RunXclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"),
                QStringLiteral("TARGETS")});
  EXPECT_TRUE(targets.contains("text/html")) << targets.toStdString();
  EXPECT_TRUE(targets.contains("UTF8_STRING") || targets.contains("text/plain")) << targets.toStdString();
  const QByteArray html =
      RunXclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"),
                QStringLiteral("text/html")});
  EXPECT_TRUE(html.startsWith("<html>")) << html.left(80).toStdString();
  EXPECT_TRUE(html.contains("Frau Weber"));
  EXPECT_TRUE(html.contains("danke."));
  const QByteArray text =
      RunXclip({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"),
                QStringLiteral("UTF8_STRING")});
  EXPECT_EQ(text, QByteArray("Sehr geehrte Frau Weber,\r\ndanke."));
}

} // namespace
