// The viewer's road: a user reads a newsletter compiled from MJML (hero with a background image,
// two- and three-column sections, buttons, social icons, a tracking pixel, a remote style sheet
// with a web font) in a window holding a THtmlViewer, on a real X server with a window manager.
// xdotool is the hand, xclip reads the clipboard from another process, `import` takes a picture
// of the screen after every step (test-artefacts/html-viewer/road/NN_name.png).
//
// The images, the style sheet and the font lie on a loopback server that counts every request.
// Until the user presses "Bilder laden" nothing may reach it: the blocked images show
// "[Externes Bild blockiert]" placeholders. The wheel scrolls, a drag and Ctrl+C copy exactly the
// dragged words, a selected button's label lies under its highlight, hovering a link shows its
// target and raises the hover event only (an xdg-open stub early on the PATH records any attempt
// to open something), and "Bilder laden" brings every image with one request each.
//
// Where the placeholders and images stand comes from the viewer's own paint of the visible scene
// into a recording canvas; the screen picture then has to show them there (placeholder text
// pixels, each image's own colour), so neither a paint that never reached the screen nor pixels
// the scene does not account for pass. Every whole line of text in view must also look on the
// screen as its item paints straight onto a canvas, so no row of it is lost in the layer bitmaps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTransform>

#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "html/dom/kivHtml.Log.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/resources/kivResourceTestServer.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "road_window.h"

using namespace kivHtml;
using kivHtmlRoad::TRoadWindow;
using kivResourceTest::TResourceServer;

namespace {

const QString KBlockedText = QStringLiteral("[Externes Bild blockiert]");

// The newsletter's images: path, natural size (each one different, so a drawn image is known by
// its size), a colour of its own that nothing else on the page uses, and the width the mail asks
// for (0: a background, drawn to cover its box). Chromium lays the compiled mail out with these
// widths and the natural aspect.
struct TRoadImage {
  const char *Path;
  int Width, Height;
  QRgb Colour;
  int ShownWidth;
};
const TRoadImage KImages[] = {
    {"/img/logo.png", 200, 60, qRgb(31, 95, 168), 200},       {"/img/hero.png", 600, 260, qRgb(142, 59, 111), 0},
    {"/img/stauden.png", 500, 320, qRgb(63, 143, 47), 250},   {"/img/kurs.png", 500, 318, qRgb(194, 87, 26), 250},
    {"/img/erde.png", 240, 240, qRgb(107, 74, 43), 120},      {"/img/samen.png", 240, 236, qRgb(212, 177, 6), 120},
    {"/img/werkzeug.png", 236, 240, qRgb(90, 111, 128), 120}, {"/img/social-a.png", 48, 48, qRgb(14, 124, 134), 24},
    {"/img/social-b.png", 48, 46, qRgb(176, 32, 138), 24},
};
const char *const KPixelPath = "/t/open.gif";
const char *const KStylePath = "/fonts/kiv-serif.css";
const char *const KFontPath = "/fonts/kiv-serif.ttf";

std::string PngBytes(const TRoadImage &AImage)
{
  // The colour fills the image; a thin darker frame only helps the eye on the pictures.
  QImage img(AImage.Width, AImage.Height, QImage::Format_RGB32);
  img.fill(AImage.Colour);
  QPainter p(&img);
  p.setPen(QPen(QColor(AImage.Colour).darker(160), 2));
  p.drawRect(QRectF(1, 1, AImage.Width - 2, AImage.Height - 2));
  p.end();
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out.toStdString();
}

// The classic 1x1 transparent GIF of a tracking pixel.
std::string PixelGif()
{
  static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00,
                                      0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                                      0x44, 0x01, 0x00, 0x3b};
  return std::string(reinterpret_cast<const char *>(gif), sizeof gif);
}

QString ReadFile(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The npm tree with mjml (scripts/install-deps fills "<dir>/tools").
QString MjmlToolsDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                             QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/tools/node_modules/mjml/package.json")) &&
        QFile::exists(dir + QStringLiteral("/tools/node_modules/inky/package.json")) &&
        QFile::exists(dir + QStringLiteral("/tools/node_modules/juice/package.json")))
      return dir + QStringLiteral("/tools");
  return QString();
}

// The newsletter source with the server's address, compiled by the mail builders' script.
QString CompileNewsletter(const QString &ABase, QString &AError)
{
  const QString source = ReadFile(QString::fromUtf8(KIV_HTML_ROAD_DIR) + QStringLiteral("/newsletter.mjml"))
                             .replace(QStringLiteral("@BASE@"), ABase);
  if (source.isEmpty()) {
    AError = QStringLiteral("newsletter.mjml not readable");
    return QString();
  }
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/newsletter_builders.mjs"),
                                      MjmlToolsDir()});
  if (!node.waitForStarted(10000)) {
    AError = QStringLiteral("node does not start");
    return QString();
  }
  node.write(QJsonDocument(QJsonObject{{"kind", "mjml"}, {"source", source}}).toJson(QJsonDocument::Compact) + '\n');
  node.closeWriteChannel();
  node.waitForFinished(120000);
  const QByteArray out = node.readAllStandardOutput().trimmed();
  if (node.exitCode() != 0 || out.isEmpty()) {
    AError = QString::fromUtf8(node.readAllStandardError());
    return QString();
  }
  return QJsonDocument::fromJson("[" + out + "]").array().at(0).toString();
}

void Settle(int AMs)
{
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < AMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool WaitFor(const std::function<bool()> &ADone, int AMs)
{
  QElapsedTimer t;
  t.start();
  while (!ADone()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

// Runs a tool while this process keeps serving its X events (as clipboard owner it must answer
// xclip, and the tool may wait for this window to react).
QString RunTool(const QString &AProgram, const QStringList &AArgs, int *AExitCode = nullptr)
{
  QProcess p;
  p.start(AProgram, AArgs);
  if (!p.waitForStarted(5000)) {
    if (AExitCode)
      *AExitCode = -1;
    return QString();
  }
  QElapsedTimer t;
  t.start();
  while (p.state() != QProcess::NotRunning && t.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    p.waitForFinished(10);
  }
  if (AExitCode)
    *AExitCode = p.state() == QProcess::NotRunning ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

int Xdotool(const QStringList &AArgs)
{
  int rc = -1;
  RunTool(QStringLiteral("xdotool"), AArgs, &rc);
  return rc;
}

QString Clipboard(const char *AType)
{
  return RunTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-o"), QStringLiteral("-t"), QLatin1String(AType)});
}

// The placeholder text of a blocked image, or the start of it that a narrow placeholder shows
// (its first line, or its only line ending in an ellipsis).
bool IsBlockedText(const QString &AText)
{
  const QString start = AText.endsWith(QChar(0x2026)) ? AText.chopped(1) : AText;
  return !start.isEmpty() && KBlockedText.startsWith(start);
}

// What the visible part of the scene paints, in screen coordinates: the placeholder texts and
// the images drawn, with their sizes.
struct TPainted {
  QList<QRectF> BlockedTexts; // the text boxes of "[Externes Bild blockiert]" placeholders (IsBlockedText)
  struct TImage {
    QSize Size;
    QRectF Dest;
  };
  QList<TImage> Images;
  struct TText {
    QString Text;
    QRectF Box;
  };
  QList<TText> Texts;
};

TPainted PaintedScene(THtmlViewerViewport &AViewport)
{
  // Every item of the visible document drawn on its own: the live canvas composites layer
  // bitmaps, which a recording cannot look into. The items stay in document coordinates (the
  // painters cull nested content against the scrolled view there); the canvas moves them.
  THtmlViewerCanvas *canvas = AViewport.Canvas();
  const TPointF offset = AViewport.DocumentToCanvas(TPointF{0, 0});
  const TPointF top = AViewport.CanvasToDocument(TPointF{0, 0});
  const QRectF visibleDoc(top.X, top.Y, canvas->width(), canvas->height());
  THtmlRecordingCanvas rec;
  rec.Save();
  rec.MultiplyMatrix(TMatrix::FromQTransform(QTransform::fromTranslate(offset.X, offset.Y)));
  for (const THtmlPaintItem &item : AViewport.Items())
    if (QRectF(item.Rect.Left, item.Rect.Top, item.Rect.Width(), item.Rect.Height()).intersects(visibleDoc))
      AViewport.DrawPaintItem(rec, item);
  rec.Restore();
  const QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
  const QRectF visible(origin, canvas->size());
  TPainted r;
  // The recording keeps each operation's own coordinates; the transform and the clip in effect
  // are replayed.
  QList<std::pair<QTransform, QRectF>> saved;
  QTransform m;
  QRectF clip = visible.translated(-origin);
  const auto onScreen = [&](const TRectF &ARect) {
    return m.mapRect(QRectF(ARect.Left, ARect.Top, ARect.Width(), ARect.Height())).intersected(clip).translated(origin);
  };
  for (const THtmlCanvasOp &op : rec.Ops()) {
    switch (op.Kind) {
    case THtmlCanvasOpKind::hcoSave:
      saved << std::pair{m, clip};
      break;
    case THtmlCanvasOpKind::hcoRestore:
      if (!saved.isEmpty())
        std::tie(m, clip) = saved.takeLast();
      break;
    case THtmlCanvasOpKind::hcoMultiplyMatrix:
      m = op.Matrix.ToQTransform() * m;
      break;
    case THtmlCanvasOpKind::hcoIntersectClip:
      clip = clip.intersected(m.mapRect(QRectF(op.Rect.Left, op.Rect.Top, op.Rect.Width(), op.Rect.Height())));
      break;
    case THtmlCanvasOpKind::hcoFillText: {
      // The canvas draws no text into a box without width or height (a 24 px icon's or a
      // tracking pixel's placeholder has no room beside the glyph); mapped, it would look whole.
      if (!(op.Rect.Width() > 0 && op.Rect.Height() > 0))
        break;
      const QRectF box = onScreen(op.Rect);
      if (box.isEmpty())
        break;
      r.Texts << TPainted::TText{op.Text, box};
      if (IsBlockedText(op.Text))
        r.BlockedTexts << box;
      break;
    }
    case THtmlCanvasOpKind::hcoDrawImage: {
      const QRectF box = onScreen(op.Rect);
      if (!box.isEmpty())
        r.Images << TPainted::TImage{op.ImageSize, box};
      break;
    }
    default:
      break;
    }
  }
  return r;
}

int CountColour(const QImage &AScreen, const QRect &AArea, QRgb AColour, int ATolerance = 6)
{
  int n = 0;
  const QRect a = AArea.intersected(AScreen.rect());
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x) {
      const QRgb p = AScreen.pixel(x, y);
      n += std::abs(qRed(p) - qRed(AColour)) <= ATolerance && std::abs(qGreen(p) - qGreen(AColour)) <= ATolerance &&
           std::abs(qBlue(p) - qBlue(AColour)) <= ATolerance;
    }
  return n;
}

int DarkPixels(const QImage &AScreen, const QRect &AArea)
{
  int n = 0;
  const QRect a = AArea.intersected(AScreen.rect());
  for (int y = a.top(); y <= a.bottom(); ++y)
    for (int x = a.left(); x <= a.right(); ++x)
      n += qGray(AScreen.pixel(x, y)) < 175;
  return n;
}

// Every placeholder text on the screen: a line of the 12 px text fits its box, and the screen
// shows the text there.
void ExpectReadablePlaceholders(const TPainted &APainted, const QImage &AScreen)
{
  for (const QRectF &box : APainted.BlockedTexts) {
    EXPECT_GE(box.height(), 14.0) << "placeholder text box " << box.width() << "x" << box.height() << " at "
                                  << box.x() << "," << box.y();
    EXPECT_GE(DarkPixels(AScreen, box.toAlignedRect()), 30) << "no placeholder text on the screen at " << box.x()
                                                            << "," << box.y();
  }
}

// What the visible items paint straight onto a canvas of the viewer's size, with no layer bitmap
// in between (canvas coordinates), as PaintedScene draws them.
QImage DirectPaint(THtmlViewerViewport &AViewport)
{
  THtmlViewerCanvas *canvas = AViewport.Canvas();
  QImage image(canvas->size(), QImage::Format_RGB32);
  image.fill(QColor::fromRgba(AViewport.DocumentBackgroundColor() | 0xFF000000u));
  QPainter painter(&image);
  {
    THtmlQtCanvas out(painter);
    const TPointF offset = AViewport.DocumentToCanvas(TPointF{0, 0});
    const TPointF top = AViewport.CanvasToDocument(TPointF{0, 0});
    const QRectF visibleDoc(top.X, top.Y, canvas->width(), canvas->height());
    out.MultiplyMatrix(TMatrix::FromQTransform(QTransform::fromTranslate(offset.X, offset.Y)));
    for (const THtmlPaintItem &item : AViewport.Items())
      if (QRectF(item.Rect.Left, item.Rect.Top, item.Rect.Width(), item.Rect.Height()).intersects(visibleDoc))
        AViewport.DrawPaintItem(out, item);
  }
  painter.end();
  return image;
}

// Every line of text inside the view shows on the screen as its item paints it directly: no row
// of it lost, doubled or cut on its way through the layer bitmaps (a section below arriving
// images, at a fractional height, lost its text's baseline row in the composite). Glyph edges
// may differ slightly between a layer bitmap and the direct paint; a lost row differs along the
// whole line.
void ExpectTextAsPaintedDirectly(const TPainted &APainted, THtmlViewerViewport &AViewport, const QImage &AScreen)
{
  const QImage direct = DirectPaint(AViewport);
  const QPoint origin = AViewport.Canvas()->mapToGlobal(QPoint(0, 0));
  const QRect view(origin, AViewport.Canvas()->size());
  int checked = 0;
  for (const TPainted::TText &t : APainted.Texts) {
    const QRect box = t.Box.toAlignedRect();
    // A line cut by the view's edge is compared nowhere: the edge cuts both pictures alike.
    if (!view.contains(box) || !AScreen.rect().contains(box) || IsBlockedText(t.Text))
      continue;
    int differ = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QRgb a = AScreen.pixel(x, y), b = direct.pixel(x - origin.x(), y - origin.y());
        differ += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b))}) > 40;
      }
    ++checked;
    EXPECT_LE(differ, box.width() * box.height() / 50)
        << "\"" << t.Text.toStdString() << "\" at " << box.x() << "," << box.y() << " " << box.width() << "x"
        << box.height() << " differs from its direct paint in " << differ << " pixels";
  }
  EXPECT_GT(checked, 0) << "no whole line of text in view";
}

const TRoadImage *ImageOfSize(QSize ASize)
{
  for (const TRoadImage &i : KImages)
    if (QSize(i.Width, i.Height) == ASize)
      return &i;
  return nullptr;
}

// The image whose colour the screen shows most in the box (none when no colour shows).
const TRoadImage *ImageByColour(const QImage &AScreen, const QRect &ABox)
{
  const TRoadImage *found = nullptr;
  int best = 0;
  for (const TRoadImage &i : KImages) {
    const int n = CountColour(AScreen, ABox, i.Colour);
    if (n > best) {
      best = n;
      found = &i;
    }
  }
  return found;
}

class HtmlViewerRoad : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const char *tool : {"xdotool", "xclip", "import", "node"})
      ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " missing";
    if (MjmlToolsDir().isEmpty())
      GTEST_SKIP() << "mjml, inky or juice missing (scripts/install-deps installs them)";
    InstallHtmlQtTextMeasurer();
    FPictures = QString::fromUtf8(KIV_HTML_VIEWER_ROAD_ARTEFACTS_DIR);
    QDir(FPictures).removeRecursively();
    QDir().mkpath(FPictures);
    // Opening anything from here would go through xdg-open (or $BROWSER): both are a stub that
    // writes down what it was asked to open.
    ASSERT_TRUE(FStubDir.isValid());
    FOpenLog = FStubDir.path() + QStringLiteral("/opened.log");
    const QString stub = FStubDir.path() + QStringLiteral("/xdg-open");
    QFile s(stub);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1'\n").arg(FOpenLog).toUtf8());
    s.close();
    s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::link(stub, FStubDir.path() + QStringLiteral("/x-www-browser"));
    qputenv("PATH", (FStubDir.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")).toLocal8Bit());
    qputenv("BROWSER", stub.toLocal8Bit());

    FOldSettings = SharedBrowserResourceLoader().Settings();
    THtmlBrowserLoaderSettings settings = FOldSettings;
    settings.AllowPrivateHosts = true; // the loopback server stands in for the senders' servers
    SharedBrowserResourceLoader().SetSettings(settings);
    SharedBrowserResourceLoader().ClearCache();
    for (const TRoadImage &i : KImages)
      FServer.Static(i.Path, PngBytes(i));
    FServer.Static(KPixelPath, PixelGif(), {}, 200, "image/gif");
    FServer.Static(KStylePath,
                   "@font-face { font-family: 'Kiv Serif'; src: url('" + FServer.Base() + KFontPath +
                       "') format('truetype'); }\n",
                   {}, 200, "text/css");
    FServer.Static(KFontPath, std::string(4096, '\0'), {}, 200, "font/ttf");
    // On request (KIV_ROAD_ENGINE_LOG=1) the engine's log (image loads, preloads, paints) goes
    // beside the pictures, with the time. Off by default: the logging changes the timing of the
    // image workers, and the road runs as a user's viewer runs.
    FLogClock.start();
    if (qEnvironmentVariableIntValue("KIV_ROAD_ENGINE_LOG") == 1)
      SetMailComponentLogSink([this](const QString &AChannel, const QString &AText) {
        std::lock_guard<std::mutex> l(FLogLock);
        FLog << QStringLiteral("%1 %2 %3").arg(FLogClock.elapsed(), 7).arg(AChannel, AText);
      });
    FLifetime = std::make_unique<THtmlViewerLifetime>();
  }
  void TearDown() override
  {
    FLifetime.reset();
    SetMailComponentLogSink(nullptr);
    QFile log(FPictures + QStringLiteral("/engine.log"));
    if (!FLog.isEmpty() && log.open(QIODevice::WriteOnly))
      log.write(FLog.join(QLatin1Char('\n')).toUtf8());
    SharedBrowserResourceLoader().SetSettings(FOldSettings);
    SharedBrowserResourceLoader().ClearCache();
  }

  // A picture of the whole screen as NN_name.png; the picture comes back for the pixel checks.
  QImage Picture(const char *AName)
  {
    const QString file = QStringLiteral("%1/%2_%3.png").arg(FPictures).arg(++FStep, 2, 10, QLatin1Char('0'))
                             .arg(QLatin1String(AName));
    int rc = -1;
    RunTool(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"), file},
            &rc);
    EXPECT_EQ(rc, 0) << "import " << file.toStdString();
    return QImage(file).convertToFormat(QImage::Format_RGB32);
  }

  // The viewer has shown its final scene and the screen holds still.
  void Calm(TRoadWindow &AWindow)
  {
    THtmlViewerViewport *v = AWindow.Viewer->Viewport();
    EXPECT_TRUE(WaitFor(
        [&] {
          return v->LoadingText().isEmpty() && !v->DeferredRefineQueued() && !v->DeferredExactRefineQueued() &&
                 !v->PendingImageLayoutRefresh() && v->GetPendingImageLoadCount() == 0;
        },
        20000))
        << "the viewer does not come to rest";
    QImage last;
    for (int i = 0; i < 40; ++i) {
      Settle(150);
      const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      if (now == last)
        return;
      last = now;
    }
  }

  // The first token from AFrom on that is the word (or, with AWithin, holds it: a button's
  // label is one token).
  int TokenIndex(THtmlViewerViewport &AViewport, const QString &AText, int AFrom = 0, bool AWithin = false)
  {
    AViewport.EnsureSelectionTokens();
    const THtmlSelectableTextTokens &tokens = AViewport.SelectionTokens();
    for (int i = AFrom; i < tokens.size(); ++i)
      if (AWithin ? tokens.at(i).Text.contains(AText) : tokens.at(i).Text.trimmed() == AText)
        return i;
    return -1;
  }

  // The screen point of a place in a token (AFraction of its width, vertically centred).
  QPoint ScreenPoint(THtmlViewerViewport &AViewport, int AToken, float AFraction)
  {
    const TRectF r = AViewport.SelectionTokens().at(AToken).Rect;
    const TPointF c = AViewport.DocumentToCanvas(TPointF{r.Left + AFraction * r.Width(), (r.Top + r.Bottom) / 2});
    return AViewport.Canvas()->mapToGlobal(QPoint(int(c.X), int(c.Y)));
  }

  QRect ViewerOnScreen(THtmlViewerViewport &AViewport)
  {
    return QRect(AViewport.Canvas()->mapToGlobal(QPoint(0, 0)), AViewport.Canvas()->size());
  }

  // Wheel steps over the viewer until the token stands inside it (ADown: scroll down).
  bool WheelUntilVisible(THtmlViewerViewport &AViewport, const QString &AToken, bool ADown, bool AWithin = false)
  {
    const QRect area = ViewerOnScreen(AViewport).adjusted(0, 40, 0, -40);
    // The right margin beside the newsletter's column: the pointer rests on no link there.
    Xdotool({QStringLiteral("mousemove"), QString::number(area.right() - 20), QString::number(area.center().y())});
    for (int i = 0; i < 60; ++i) {
      const int t = TokenIndex(AViewport, AToken, 0, AWithin);
      if (t >= 0 && area.contains(ScreenPoint(AViewport, t, 0.5f)))
        return true;
      Xdotool({QStringLiteral("click"), ADown ? QStringLiteral("5") : QStringLiteral("4")});
      Settle(60);
    }
    return false;
  }

  // Wheel steps over the viewer until the scroll position reaches its top or bottom end.
  bool WheelToEnd(THtmlViewerViewport &AViewport, bool ADown)
  {
    const QRect area = ViewerOnScreen(AViewport);
    Xdotool({QStringLiteral("mousemove"), QString::number(area.right() - 20), QString::number(area.center().y())});
    QScrollBar *bar = AViewport.verticalScrollBar();
    for (int i = 0; i < 80; ++i) {
      if (bar->value() == (ADown ? bar->maximum() : bar->minimum()))
        return true;
      Xdotool({QStringLiteral("click"), ADown ? QStringLiteral("5") : QStringLiteral("4")});
      Settle(60);
    }
    return false;
  }

  // Every image drawn in the visible scene shows on the screen in its own colour over most of its
  // box; one drawn whole has the size the mail asks for, and no text is painted over it. Answers
  // the images seen.
  QSet<QString> CheckDrawnImages(THtmlViewerViewport &AViewport, const QImage &AScreen)
  {
    QSet<QString> seen;
    const TPainted painted = PaintedScene(AViewport);
    std::string drawn;
    for (const TPainted::TImage &d : painted.Images)
      drawn += " " + std::to_string(d.Size.width()) + "x" + std::to_string(d.Size.height());
    std::printf("images drawn at step %d:%s\n", FStep, drawn.c_str());
    const QRectF inside = QRectF(ViewerOnScreen(AViewport)).adjusted(1, 1, -1, -1);
    for (const TPainted::TImage &d : painted.Images) {
      // Known by its natural size; an image the painter scaled first (rounded corners) by the
      // colour the screen shows most in its box.
      const TRoadImage *img = ImageOfSize(d.Size);
      if (!img)
        img = ImageByColour(AScreen, d.Dest.toAlignedRect());
      if (!img && d.Size.width() > 1) // the tracking pixel is no image of the newsletter's
        ADD_FAILURE() << "an image of " << d.Size.width() << "x" << d.Size.height() << " drawn at " << d.Dest.x()
                      << "," << d.Dest.y() << " shows none of the newsletter's images";
      if (!img)
        continue;
      if (img->ShownWidth > 0 && inside.contains(d.Dest)) {
        const double h = double(img->ShownWidth) * img->Height / img->Width;
        EXPECT_NEAR(d.Dest.width(), img->ShownWidth, 2) << img->Path;
        EXPECT_NEAR(d.Dest.height(), h, 2) << img->Path;
        for (const TPainted::TText &t : painted.Texts)
          EXPECT_FALSE(t.Box.adjusted(1, 1, -1, -1).intersects(d.Dest))
              << img->Path << " lies over the text \"" << t.Text.toStdString() << "\"";
      }
      // Inside the frame the pixels are the image's colour, scaled or not.
      const QRect inner = d.Dest.toAlignedRect().adjusted(3, 3, -3, -3);
      if (inner.width() < 4 || inner.height() < 4)
        continue;
      const int n = CountColour(AScreen, inner, img->Colour);
      EXPECT_GE(n, inner.width() * inner.height() * 8 / 10)
          << img->Path << " drawn at " << inner.x() << "," << inner.y() << " " << inner.width() << "x" << inner.height()
          << " but only " << n << " pixels of its colour on the screen";
      seen << QLatin1String(img->Path);
    }
    return seen;
  }

  void ExpectNoRequestYet(const char *AWhen)
  {
    EXPECT_EQ(FServer.Total(), 0) << "requests " << AWhen << ": " << FServer.Total()
                                  << (FServer.Total() ? " first " + FServer.Log().front().Path : std::string());
  }

  TResourceServer FServer;
  THtmlBrowserLoaderSettings FOldSettings;
  std::unique_ptr<THtmlViewerLifetime> FLifetime;
  QTemporaryDir FStubDir;
  std::mutex FLogLock;
  QStringList FLog;
  QElapsedTimer FLogClock;
  QString FOpenLog;
  QString FPictures;
  int FStep = 0;
};

TEST_F(HtmlViewerRoad, NewsletterFromMjml)
{
  QString error;
  const QString html = CompileNewsletter(QString::fromStdString(FServer.Base()), error);
  ASSERT_FALSE(html.isEmpty()) << error.toStdString();
  ASSERT_TRUE(html.contains(QStringLiteral("/img/hero.png")) && html.contains(QString::fromLatin1(KStylePath)) &&
              html.contains(QString::fromLatin1(KPixelPath)))
      << "the compiled newsletter lacks its hero, style sheet or pixel";
  {
    QFile f(FPictures + QStringLiteral("/newsletter.html"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(html.toUtf8());
  }

  TRoadWindow w;
  w.resize(900, 740);
  w.move(0, 0);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  THtmlViewerViewport *v = w.Viewer->Viewport();

  // 1. Opened: the blocked images show their placeholders, readable, and nothing was asked for.
  w.Viewer->LoadHtml(html);
  Calm(w);
  QImage screen = Picture("geoeffnet");
  {
    const TPainted painted = PaintedScene(*v);
    EXPECT_GE(painted.BlockedTexts.size(), 2) << "placeholders painted: " << painted.BlockedTexts.size();
    EXPECT_TRUE(painted.Images.isEmpty()) << painted.Images.size() << " images drawn while blocked";
    ExpectReadablePlaceholders(painted, screen);
    ExpectTextAsPaintedDirectly(painted, *v, screen);
    for (const TRoadImage &i : KImages)
      EXPECT_LT(CountColour(screen, ViewerOnScreen(*v), i.Colour), 20) << i.Path << " shows although blocked";
  }
  ExpectNoRequestYet("after opening");

  // 2. The wheel scrolls: the position moves and the picture changes.
  {
    const QRect area = ViewerOnScreen(*v);
    const int before = v->verticalScrollBar()->value();
    ASSERT_GT(v->verticalScrollBar()->maximum(), 0);
    Xdotool({QStringLiteral("mousemove"), QString::number(area.center().x()), QString::number(area.center().y())});
    EXPECT_EQ(Xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"), QStringLiteral("--delay"),
                       QStringLiteral("40"), QStringLiteral("5")}),
              0);
    Calm(w);
    const QImage after = Picture("gescrollt");
    EXPECT_GT(v->verticalScrollBar()->value(), before);
    EXPECT_NE(after.copy(area), screen.copy(area)) << "the wheel moved nothing on the screen";
    ExpectTextAsPaintedDirectly(PaintedScene(*v), *v, after);
    screen = after;
  }
  ExpectNoRequestYet("after scrolling");

  // 3. A drag over the first column's sentence and Ctrl+C: exactly those words on the clipboard.
  {
    ASSERT_TRUE(WheelUntilVisible(*v, QStringLiteral("Schatten."), true));
    Calm(w);
    const int to = TokenIndex(*v, QStringLiteral("Schatten."));
    int from = to;
    while (from > 0 && v->SelectionTokens().at(from).Text != QStringLiteral("Stauden"))
      --from;
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    const QPoint a = ScreenPoint(*v, from, 0.02f), b = ScreenPoint(*v, to, 0.98f);
    const QPoint mid((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
    EXPECT_EQ(Xdotool({QStringLiteral("mousemove"), QString::number(a.x()), QString::number(a.y()),
                       QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                       QString::number(mid.x()), QString::number(mid.y()), QStringLiteral("mousemove"),
                       QString::number(b.x()), QString::number(b.y()), QStringLiteral("mouseup"), QStringLiteral("1")}),
              0);
    Settle(200);
    EXPECT_EQ(Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+c")}), 0);
    Settle(200);
    Calm(w);
    Picture("markiert_kopiert");
    const QString expected = QStringLiteral("Stauden f\u00fcr den Schatten.");
    EXPECT_EQ(v->GetSelectedText(), expected);
    EXPECT_EQ(Clipboard("text/plain"), expected);
    const QString copiedHtml = Clipboard("text/html");
    EXPECT_EQ(copiedHtml.count(QStringLiteral("Schatten")), 1) << copiedHtml.toStdString();
    EXPECT_FALSE(copiedHtml.contains(QStringLiteral("Pflanzkurs"))) << copiedHtml.toStdString();
  }

  // 4. Select all and copy: every sentence of the newsletter comes once, none twice.
  {
    EXPECT_EQ(Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")}), 0);
    Settle(200);
    EXPECT_EQ(Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+c")}), 0);
    Settle(200);
    Calm(w);
    Picture("alles_markiert");
    const QString all = Clipboard("text/plain");
    // A click on the margin beside a line of text ends the selection (selected images are tinted).
    // Beside an image it would select the image: a click takes the nearest token, and a click on
    // an image selects it whole.
    const QRect area = ViewerOnScreen(*v);
    const int line = TokenIndex(*v, QStringLiteral("Schatten."));
    ASSERT_GE(line, 0);
    Xdotool({QStringLiteral("mousemove"), QString::number(area.right() - 20),
             QString::number(ScreenPoint(*v, line, 0.5f).y()), QStringLiteral("click"), QStringLiteral("1")});
    Settle(200);
    EXPECT_EQ(v->GetSelectedText(), QString());
    for (const char *sentence :
         {"Der Fr\u00fchling ist da", "Zum Angebot", "Liebe Gartenfreunde, die ersten Stauden sind da.",
          "Stauden f\u00fcr den Schatten.", "Pflanzkurs am Samstag.", "Torffreie Erde",
          "Alte Sorten", "Gutes Werkzeug", "Mit dem Gutschein FRUEHLING24 sparen Sie zehn Prozent.",
          "Gutschein einl\u00f6sen", "Folgen", "Bilder", "Abmelden"})
      EXPECT_EQ(all.count(QString::fromUtf8(sentence)), 1) << sentence << " in:\n" << all.toStdString();
  }
  ExpectNoRequestYet("after copying");

  // 4b. The button's label under a selection: the highlight lies over the label, so no pixel of
  //     the white label inside the button stays untinted (it stood a padding above the text).
  {
    ASSERT_TRUE(WheelUntilVisible(*v, QStringLiteral("einl\u00f6sen"), true, true));
    Calm(w);
    EXPECT_EQ(Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")}), 0);
    Settle(200);
    Calm(w);
    const QImage shot = Picture("button_markiert");
    const int t = TokenIndex(*v, QStringLiteral("einl\u00f6sen"), 0, true);
    ASSERT_GE(t, 0);
    const QPoint c = ScreenPoint(*v, t, 0.5f);
    // The button: the pixels of its colour around the label, the rounded corners left out.
    QRect pill;
    const QRect around = QRect(c.x() - 150, c.y() - 40, 300, 80).intersected(shot.rect());
    for (int y = around.top(); y <= around.bottom(); ++y)
      for (int x = around.left(); x <= around.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        if (std::abs(qRed(p) - 0x35) + std::abs(qGreen(p) - 0x52) + std::abs(qBlue(p) - 0x4a) < 12)
          pill |= QRect(x, y, 1, 1);
      }
    ASSERT_FALSE(pill.isEmpty()) << "the button is on the screen";
    int white = 0, tinted = 0;
    const QRect inner = pill.adjusted(4, 4, -4, -4);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x) {
        const QRgb p = shot.pixel(x, y);
        white += qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235;
        tinted += qBlue(p) > 225 && qRed(p) < 215 && qRed(p) > 140;
      }
    EXPECT_EQ(white, 0) << "label pixels outside the highlight";
    EXPECT_GT(tinted, 30) << "the label under the highlight";
    const QRect area = ViewerOnScreen(*v);
    Xdotool({QStringLiteral("mousemove"), QString::number(area.right() - 20), QString::number(c.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    Settle(200);
  }

  // 5. Hovering links: the target shows (tool tip and status line), the hover event is all that
  //    is raised, and nothing is opened.
  {
    w.Hovered.clear();
    const QStringList expectedTargets{QStringLiteral("https://lindenhof.example.test/gutschein"),
                                      QStringLiteral("https://lindenhof.example.test/abmelden?k=4711")};
    const char *tokens[] = {"einl\u00f6sen", "Abmelden"};
    const char *names[] = {"link_gutschein", "link_abmelden"};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(names[i]);
      ASSERT_TRUE(WheelUntilVisible(*v, QString::fromUtf8(tokens[i]), true, true));
      Calm(w);
      const int t = TokenIndex(*v, QString::fromUtf8(tokens[i]), 0, true);
      ASSERT_GE(t, 0);
      const QPoint p = ScreenPoint(*v, t, 0.5f);
      EXPECT_EQ(Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}), 0);
      const bool tip = WaitFor([&] { return QToolTip::isVisible(); }, 4000);
      Settle(300);
      // The first stop shows the three-column pictures, whose 120 px placeholders are narrower
      // than their text.
      ExpectReadablePlaceholders(PaintedScene(*v), Picture(names[i]));
      EXPECT_TRUE(tip) << "no tool tip over the link";
      EXPECT_EQ(QToolTip::text(), expectedTargets[i]);
      EXPECT_EQ(w.Status->text(), expectedTargets[i]);
      EXPECT_TRUE(v->Canvas()->cursor().shape() == Qt::PointingHandCursor) << "no pointing hand over the link";
      // Off the link again: the hover event says so and the status line empties.
      const QRect area = ViewerOnScreen(*v);
      Xdotool({QStringLiteral("mousemove"), QString::number(area.right() - 20), QString::number(p.y())});
      Settle(300);
      EXPECT_EQ(w.Status->text(), QString());
    }
    QStringList targets;
    for (const QString &h : w.Hovered)
      if (!h.isEmpty())
        targets << h;
    EXPECT_EQ(targets, expectedTargets);
    EXPECT_TRUE(w.Hovered.isEmpty() || w.Hovered.last().isEmpty()) << w.Hovered.join(u' ').toStdString();
    EXPECT_TRUE(w.Clicked.isEmpty()) << w.Clicked.join(u' ').toStdString();
    EXPECT_TRUE(w.Activated.isEmpty()) << w.Activated.join(u' ').toStdString();
    Settle(500);
    EXPECT_FALSE(QFile::exists(FOpenLog)) << ReadFile(FOpenLog).toStdString();
  }
  ExpectNoRequestYet("after hovering");

  // 6. "Bilder laden": every image arrives with one request each, the placeholders go.
  {
    const QPoint button = w.LoadImagesButton->mapToGlobal(w.LoadImagesButton->rect().center());
    EXPECT_EQ(Xdotool({QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                       QStringLiteral("click"), QStringLiteral("1")}),
              0);
    EXPECT_TRUE(WaitFor([&] { return !w.LoadReports.isEmpty(); }, 20000)) << "no completion of the requested load";
    Calm(w);
    Settle(500);
    QSet<QString> seen;
    screen = Picture("bilder_geladen");
    EXPECT_EQ(w.LoadReports.size(), 1);
    EXPECT_TRUE(PaintedScene(*v).BlockedTexts.isEmpty());
    ExpectTextAsPaintedDirectly(PaintedScene(*v), *v, screen);
    seen += CheckDrawnImages(*v, screen);
    for (const auto &[token, down, name] : {std::tuple{"Werkzeug", false, "bilder_mitte"},
                                            std::tuple{"", false, "bilder_oben"}, std::tuple{"", true, "bilder_unten"}}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(*token ? WheelUntilVisible(*v, QString::fromUtf8(token), down) : WheelToEnd(*v, down));
      Calm(w);
      screen = Picture(name);
      EXPECT_TRUE(PaintedScene(*v).BlockedTexts.isEmpty());
      ExpectTextAsPaintedDirectly(PaintedScene(*v), *v, screen);
      seen += CheckDrawnImages(*v, screen);
    }
    for (const TRoadImage &i : KImages) {
      EXPECT_TRUE(seen.contains(QLatin1String(i.Path))) << i.Path << " never drawn";
      EXPECT_EQ(FServer.Count(i.Path), 1) << i.Path;
    }
    EXPECT_EQ(FServer.Count(KPixelPath), 1);
    std::map<std::string, int> perPath;
    for (const auto &q : FServer.Log())
      ++perPath[q.Path];
    std::string all;
    for (const auto &[path, n] : perPath)
      all += path + "=" + std::to_string(n) + " ";
    std::printf("requests after \"Bilder laden\": %s\n", all.c_str());
    for (const auto &[path, n] : perPath)
      EXPECT_EQ(n, 1) << path << " asked for " << n << " times";
  }
  EXPECT_FALSE(QFile::exists(FOpenLog)) << ReadFile(FOpenLog).toStdString();
}

} // namespace
