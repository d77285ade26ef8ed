// The viewer's copy as other programs see it: on an X server, after WriteHtmlClipboard another
// process (xclip) reads text/html (the payload from its html tag on, UTF-8) and text/plain; after
// WriteHtmlImageClipboard it reads image/png, which python3-pil opens with the image's size.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "html/scene/kivHtml.SceneClipboard.h"

using namespace kivHtml;

namespace {

// Runs a program while this process keeps answering the X server: the clipboard's owner serves
// each request from its event loop, so a blocking wait would leave xclip waiting for ever.
QByteArray ClipboardXvfbRun(const QString &AProgram, const QStringList &AArgs, int *AExitCode = nullptr)
{
  QProcess p;
  p.start(AProgram, AArgs);
  QElapsedTimer timer;
  timer.start();
  while (!p.waitForFinished(10) && timer.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(1000);
  }
  if (AExitCode)
    *AExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput();
}

QByteArray ClipboardXvfbRead(const char *AType)
{
  return ClipboardXvfbRun(QStringLiteral(KIV_XCLIP),
                          {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                           QStringLiteral("-t"), QString::fromLatin1(AType)});
}

class SceneClipboardXvfbPeer : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X server (run through xvfb-run)";
  }
};

} // namespace

TEST_F(SceneClipboardXvfbPeer, AnotherProcessReadsHtmlAndText)
{
  const QString fragment = QStringLiteral("<p>Gr\u00fc\u00dfe aus <b>K\u00f6ln</b></p>");
  const QString source = QStringLiteral("<html><head><style>b{color:red}</style></head><body>") + fragment +
                         QStringLiteral("</body></html>");
  ASSERT_TRUE(WriteHtmlClipboard(fragment, QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln"), source));
  const QByteArray html = ClipboardXvfbRead("text/html");
  EXPECT_EQ(html, HtmlClipboardPayloadDocument(BuildHtmlClipboardPayload(fragment, source)));
  EXPECT_TRUE(html.contains(fragment.toUtf8()));
  EXPECT_TRUE(html.startsWith("<html><head><style>b{color:red}</style></head>"));
  EXPECT_EQ(QString::fromUtf8(ClipboardXvfbRead("text/plain")), QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln"));
}

TEST_F(SceneClipboardXvfbPeer, AnotherProcessReadsThePng)
{
  QImage image(37, 21, QImage::Format_ARGB32);
  image.fill(QColor(200, 30, 60));
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  ASSERT_TRUE(WriteHtmlImageClipboard(QStringLiteral("<img src=\"data:image/png;base64,\" alt=\"Bild\">"), QString(), png));
  const QByteArray read = ClipboardXvfbRead("image/png");
  EXPECT_EQ(read, png);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("kopie.png"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(read);
  f.close();
  int code = -1;
  const QByteArray size = ClipboardXvfbRun(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"), QStringLiteral("import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                                            "print('%dx%d %s' % (im.size[0], im.size[1], im.format))"),
       path},
      &code);
  if (code != 0 && size.isEmpty())
    GTEST_SKIP() << "python3-pil is not installed";
  EXPECT_EQ(size.trimmed().toStdString(), "37x21 PNG");
  EXPECT_TRUE(ClipboardXvfbRead("text/html").contains("alt=\"Bild\""));
}
