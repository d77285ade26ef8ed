// A THtmlViewer window gets real X input from xdotool (XTEST): a mouse drag across two
// paragraphs and Ctrl+C, after which xclip in another process reads the clipboard as text/plain
// and text/html from this process; a double click selects a word; the wheel scrolls a long mail.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"

using namespace kivHtml;

namespace {

// Runs a tool while this process keeps serving its X events (the clipboard owner must answer).
QString RunTool(const QString &AProgram, const QStringList &AArgs, int *AExitCode = nullptr)
{
  QProcess p;
  p.start(AProgram, AArgs);
  // A tool that fails to start returns an empty string and leaves AExitCode untouched, which is
  // why callers preset rc to -1: a missing xdotool then fails their first check.
  if (!p.waitForStarted(5000))
    return QString();
  QElapsedTimer t;
  t.start();
  while (p.state() != QProcess::NotRunning && t.elapsed() < 10000) {
    // Waiting is cut into slices of about 10 ms, so events are served between them. One long
    // blocking wait would leave xclip's request to this process unanswered until the limit of 10
    // seconds.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    p.waitForFinished(10);
  }
  if (AExitCode)
    *AExitCode = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs the event loop for the whole time, with no early exit. xdotool can return before this
// process has handled the input it sent, so the tests settle before they check results.
void Settle(int AMs = 150)
{
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < AMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Returns the first match in token order. "Absatz" occurs in both paragraphs of the drag test, and
// the one found is in the first.
int TokenIndex(const THtmlViewerViewport &AViewport, const QString &AText)
{
  const THtmlSelectableTextTokens &tokens = AViewport.SelectionTokens();
  for (int i = 0; i < tokens.size(); ++i)
    if (tokens.at(i).Text.trimmed() == AText)
      return i;
  return -1;
}

// The screen point of a place in a token (AFraction of its width, vertically centred).
QPoint ScreenPoint(THtmlViewerViewport &AViewport, int AToken, float AFraction)
{
  // The index must be valid, so callers assert the result of TokenIndex before they come here.
  const TRectF r = AViewport.SelectionTokens().at(AToken).Rect;
  // With Left 100, a width of 40 and AFraction 0.5, the document X is 100 + 0.5 * 40 = 120.
  const TPointF c = AViewport.DocumentToCanvas(TPointF{r.Left + AFraction * r.Width(), (r.Top + r.Bottom) / 2});
  return AViewport.Canvas()->mapToGlobal(QPoint(int(c.X), int(c.Y)));
}

// xdotool runs several commands from one argument list, so these pieces can be appended to each
// other and sent as one call.
QStringList At(QPoint APoint) { return {QStringLiteral("mousemove"), QString::number(APoint.x()), QString::number(APoint.y())}; }

class HtmlViewerInputXvfb : public ::testing::Test {
protected:
  void SetUp() override
  {
    // xdotool's events reach only windows on an X server. A failure here is fatal and keeps the
    // test body from running.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    InstallHtmlQtTextMeasurer();
  }
  // As a fixture member it outlives the viewers, which are locals of the test bodies.
  THtmlViewerLifetime FLifetime;
};

TEST_F(HtmlViewerInputXvfb, DragCopyAndXclipReadBackTextAndHtml)
{
  THtmlViewer viewer;
  viewer.resize(600, 400);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  viewer.LoadHtml(QStringLiteral("<html><body><p>Erster Absatz mit Text</p><p>Zweiter <b>fetter</b> Absatz</p>"
                                 "</body></html>"));
  Settle();
  THtmlViewerViewport *v = viewer.Viewport();
  // TokenIndex and ScreenPoint only read the token list, so it has to be built first.
  v->EnsureSelectionTokens();
  const int absatz = TokenIndex(*v, QStringLiteral("Absatz"));
  const int fetter = TokenIndex(*v, QStringLiteral("fetter"));
  ASSERT_GE(absatz, 0);
  ASSERT_GT(fetter, absatz);

  // The drag starts at 2% and ends at 98% of a word's width, just inside the outer edges, so both
  // words are selected whole.
  QStringList drag = At(ScreenPoint(*v, absatz, 0.02f));
  drag << QStringLiteral("mousedown") << QStringLiteral("1");
  drag << At(ScreenPoint(*v, fetter, 0.5f)) << At(ScreenPoint(*v, fetter, 0.98f));
  drag << QStringLiteral("mouseup") << QStringLiteral("1");
  int rc = -1;
  RunTool(QStringLiteral("xdotool"), drag, &rc);
  ASSERT_EQ(rc, 0);
  Settle();
  // The paragraph break comes out as CRLF; "Erster" before the start and "Absatz" after the end
  // stay out.
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("Absatz mit Text\r\nZweiter fetter"));

  RunTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")}, &rc);
  ASSERT_EQ(rc, 0);
  Settle();
  const QString plain = RunTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                          QStringLiteral("-o"), QStringLiteral("-t"),
                                                          QStringLiteral("text/plain")});
  EXPECT_EQ(plain, QStringLiteral("Absatz mit Text\r\nZweiter fetter"));
  const QString html = RunTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                         QStringLiteral("-o"), QStringLiteral("-t"),
                                                         QStringLiteral("text/html")});
  EXPECT_TRUE(html.contains(QStringLiteral("<b>fetter</b>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<!--StartFragment-->"))) << html.toStdString();
  // Text ahead of the drag's start must not travel along in the HTML.
  EXPECT_FALSE(html.contains(QStringLiteral("Erster"))) << html.toStdString();
}

TEST_F(HtmlViewerInputXvfb, DoubleClickSelectsAWordAndTheWheelScrolls)
{
  THtmlViewer viewer;
  viewer.resize(600, 300);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  QString html = QStringLiteral("<html><body><p>Sehr geehrte Kundin</p>");
  for (int i = 0; i < 80; ++i)
    html += QStringLiteral("<p>Zeile %1 des Schreibens</p>").arg(i);
  viewer.LoadHtml(html + QStringLiteral("</body></html>"));
  // Waits at most 100 * 50 ms = 5 s, and not at all when no loading text is shown.
  for (int i = 0; i < 100 && !viewer.Viewport()->LoadingText().isEmpty(); ++i)
    QTest::qWait(50);
  Settle();
  THtmlViewerViewport *v = viewer.Viewport();
  v->EnsureSelectionTokens();
  const int geehrte = TokenIndex(*v, QStringLiteral("geehrte"));
  ASSERT_GE(geehrte, 0);

  QStringList click = At(ScreenPoint(*v, geehrte, 0.4f));
  click << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2") << QStringLiteral("--delay")
        << QStringLiteral("60") << QStringLiteral("1");
  int rc = -1;
  RunTool(QStringLiteral("xdotool"), click, &rc);
  ASSERT_EQ(rc, 0);
  Settle();
  EXPECT_EQ(v->GetSelectedText(), QStringLiteral("geehrte"));

  // Without a scroll range the last check could not pass, however well the wheel works.
  ASSERT_GT(v->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(v->verticalScrollBar()->value(), 0);
  // Button 5 is wheel down in X. The pointer still rests on the double-clicked word, so no move is
  // needed.
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                                      QStringLiteral("5")},
          &rc);
  ASSERT_EQ(rc, 0);
  Settle();
  EXPECT_GT(v->verticalScrollBar()->value(), 0);
}

} // namespace
