// The editor clipboard with other programs on a real X server: xclip offers text/html (as a
// browser does, with the fragment comments, or as a bare document) or image/png, and the editor
// reads the cleaned fragment or an img element; after WriteHtmlToClipboard xclip lists our
// targets and reads the text/html document and the text.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include "richedit/kivRichEditor.Clipboard.h"

using namespace kivRichEditor;

namespace {

// Runs xclip while this process keeps serving the X server: when we own the clipboard, xclip's
// request is answered from our event loop.
QByteArray ClipXvfbRun(const QStringList &AArgs, const QByteArray &AInput = QByteArray())
{
  QProcess p;
  p.start(QStringLiteral(KIV_XCLIP), AArgs);
  if (!AInput.isNull()) {
    p.write(AInput);
    p.closeWriteChannel();
  }
  QElapsedTimer timer;
  timer.start();
  while (!p.waitForFinished(10) && timer.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(1000);
  }
  return p.readAllStandardOutput();
}

// Another program takes the clipboard with one type; xclip stays in the background serving it
// until the next owner. Waits until our side sees the type.
bool ClipXvfbOffer(const char *AType, const QByteArray &AData)
{
  ClipXvfbRun({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
               QString::fromLatin1(AType), QStringLiteral("-i")},
              AData);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 15000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data && data->hasFormat(QString::fromLatin1(AType)) && data->data(QString::fromLatin1(AType)) == AData)
      return true;
  }
  return false;
}

QByteArray ClipXvfbRead(const char *AType)
{
  return ClipXvfbRun({QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                      QStringLiteral("-t"), QString::fromLatin1(AType)});
}

QByteArray ClipXvfbPng()
{
  QImage image(5, 4, QImage::Format_RGB32);
  image.fill(qRgb(40, 90, 160));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

class RichEditClipboardXvfbPeer : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X server (run through xvfb-run)";
  }
};

} // namespace

TEST_F(RichEditClipboardXvfbPeer, PastesBrowserHtml)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile secret(dir.filePath(QStringLiteral("passport.png")));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write(ClipXvfbPng());
  secret.close();
  const QString secretUrl = QUrl::fromLocalFile(secret.fileName()).toString();
  const QByteArray html = "<html><body>\n<!--StartFragment--><td>Gr\xC3\xBC\xC3\x9F" "e</td><td><img src=\"" +
                          secretUrl.toUtf8() + "\"><img src=\"https://x.test/a.png\"></td><!--EndFragment-->\n</body></html>";
  ASSERT_TRUE(ClipXvfbOffer("text/html", html));
  EXPECT_TRUE(HtmlClipboardAvailable());
  QString out;
  ASSERT_TRUE(ReadHtmlFromClipboard(out));
  // Completed to a table; the private file is not embedded, the remote picture stays a link.
  EXPECT_EQ(out, QStringLiteral("<table><tbody><tr><td>Gr\u00fc\u00dfe</td><td><img src=\"https://x.test/a.png\"></td>"
                                "</tr></tbody></table>"));

  // A bare document as some programs put it: the whole text is the fragment.
  ASSERT_TRUE(ClipXvfbOffer("text/html", "<meta charset='utf-8'><p class=x>eins</p>"));
  ASSERT_TRUE(ReadHtmlFromClipboard(out));
  EXPECT_EQ(out, QStringLiteral("<meta charset='utf-8'><p class=x>eins</p>"));
}

TEST_F(RichEditClipboardXvfbPeer, PastesAPictureAsImage)
{
  const QByteArray png = ClipXvfbPng();
  ASSERT_TRUE(ClipXvfbOffer("image/png", png));
  QString out;
  ASSERT_TRUE(ReadHtmlFromClipboard(out));
  EXPECT_EQ(out, QStringLiteral("<img src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64()) +
                     QStringLiteral("\" alt=\"Bild\">"));
}

TEST_F(RichEditClipboardXvfbPeer, CopyIsReadByAnotherProgram)
{
  // The X server takes a new clipboard owner only with a time after the last owner's. A user's
  // copy comes with the time of its key press; here a window's title change brings this process
  // an event with the server's present time, which the copy then carries (without it the copy
  // could carry a time from before xclip took the clipboard in the test before, and fail).
  QWindow window;
  window.resize(40, 30);
  window.show();
  QList<QByteArray> targets;
  for (int attempt = 0; attempt < 20 && !targets.contains("text/html"); ++attempt) {
    window.setTitle(QStringLiteral("Kopie %1").arg(attempt));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(WriteHtmlToClipboard(QStringLiteral("<b>K\u00f6ln</b> &amp;nbsp;"), QStringLiteral("K\u00f6ln")));
    targets = ClipXvfbRead("TARGETS").split('\n');
  }
  EXPECT_TRUE(targets.contains("text/html"));
  EXPECT_TRUE(targets.contains("text/plain") || targets.contains("UTF8_STRING"));
  EXPECT_EQ(ClipXvfbRead("text/html"),
            QByteArray("<html><body><!--StartFragment--><b>K\xC3\xB6ln</b> &nbsp;<!--EndFragment--></body></html>"));
  EXPECT_EQ(QString::fromUtf8(ClipXvfbRead("UTF8_STRING")), QStringLiteral("K\u00f6ln"));
  // And back into the editor: our own offer pastes as the same fragment.
  QString out;
  ASSERT_TRUE(ReadHtmlFromClipboard(out));
  EXPECT_EQ(out, QStringLiteral("<b>K\u00f6ln</b> &nbsp;"));
}
