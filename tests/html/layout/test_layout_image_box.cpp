// A block box whose only content is images (a logo row: a division with paddings, a border or a
// background around one or two images) keeps its box: the images sit inside its paddings and
// what follows starts below it, as in headless Chromium, for images blocked (sized from their
// markup) and loaded (a data image with a natural size only).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

const char *const ImageBoxBrowser = "/usr/bin/chromium-headless-shell";

QString ImageBoxDocument(const QString &ABody)
{
  return QStringLiteral("<!doctype html><html><head><style>body{margin:0;font-family:sans-serif}</style></head>"
                        "<body>%1</body></html>")
      .arg(ABody);
}

// A 120 x 40 PNG as a data URL: an image the page loads, sized by its own pixels only.
QString ImageBoxLoadedUrl()
{
  QImage image(120, 40, QImage::Format_ARGB32);
  image.fill(0xff3070c0u);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The painted boxes of a scene in document coordinates: a container's nested scene is laid out at
// its content width and placed at its content box.
struct TImageBoxScene {
  QList<TRectF> Containers, Images, Texts;
};

void ImageBoxCollect(const THtmlPaintItems &AItems, float ADx, float ADy, int ADepth, TImageBoxScene &AOut)
{
  for (const THtmlPaintItem &item : AItems) {
    const TRectF r{item.Rect.Left + ADx, item.Rect.Top + ADy, item.Rect.Right + ADx, item.Rect.Bottom + ADy};
    if (item.Kind == THtmlPaintItemKind::mpiImage)
      AOut.Images << r;
    else if (item.Kind == THtmlPaintItemKind::mpiText)
      AOut.Texts << r;
    else if (item.Kind == THtmlPaintItemKind::mpiContainer)
      AOut.Containers << r;
    if (item.NestedHtml.trimmed().isEmpty() || ADepth > 4)
      continue;
    const TRectF content = PaintItemContentRect(item);
    const THtmlSceneCacheEntryPtr nested = GetNestedSceneEntry(item.NestedHtml, nullptr, content.Width());
    ImageBoxCollect(nested->Items, content.Left + ADx, content.Top + ADy, ADepth + 1, AOut);
  }
}

TImageBoxScene ImageBoxOurs(const QString &AHtml, float AWidth)
{
  TImageBoxScene out;
  ImageBoxCollect(GetNestedSceneEntry(AHtml, nullptr, AWidth)->Items, 0, 0, 0, out);
  return out;
}

// Every opening tag gets data-k="n" in document order, so both sides can name each element.
QString ImageBoxNumbered(const QString &AHtml)
{
  static const QRegularExpression open(QStringLiteral("<([a-zA-Z][a-zA-Z0-9]*)"));
  QString out;
  qsizetype last = 0;
  int n = 0;
  for (auto it = open.globalMatch(AHtml); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += AHtml.mid(last, m.capturedEnd() - last);
    out += QStringLiteral(" data-k=\"%1\"").arg(n++);
    last = m.capturedEnd();
  }
  return out + AHtml.mid(last);
}

// Chromium's border boxes of the numbered elements with the given tag, in document order.
QList<TRectF> ImageBoxTheirs(const QJsonObject &AAnswer, const QString &ANumbered, const char *ATag)
{
  const QJsonObject boxes = AAnswer.value(QStringLiteral("boxes")).toObject();
  static const QRegularExpression open(QStringLiteral("<([a-zA-Z][a-zA-Z0-9]*)[^>]*?data-k=\"(\\d+)\""));
  QList<TRectF> out;
  for (auto it = open.globalMatch(ANumbered); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(1).compare(QLatin1String(ATag), Qt::CaseInsensitive) != 0)
      continue;
    const QJsonArray r = boxes.value(m.captured(2)).toArray();
    if (r.size() >= 4)
      out << TRectF{float(r[0].toDouble()), float(r[1].toDouble()), float(r[0].toDouble() + r[2].toDouble()),
                    float(r[1].toDouble() + r[3].toDouble())};
  }
  return out;
}

std::string ImageBoxText(const TRectF &R)
{
  return QStringLiteral("[%1 %2 %3x%4]").arg(R.Left).arg(R.Top).arg(R.Width()).arg(R.Height()).toStdString();
}

} // namespace

// The walk keeps the box as one container around the images' markup, for an image as a block, an
// image on its own in a line and a linked image; a box holding text as well stays a paragraph,
// and a wrapper without a box of its own is passed through as before.
TEST(LayoutImageBox, TheBoxAroundImagesAloneIsKeptAsAContainer)
{
  struct TCase {
    const char *Body;
    bool Container;
  } cases[] = {
      {"<div style=\"padding:12px 0\"><img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\" "
       "style=\"display:block\"></div>",
       true},
      {"<div style=\"border:2px solid #000\"> <img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\"> </div>",
       true},
      {"<div style=\"background:#eeeeee\"><a href=\"https://x.invalid/\"><img src=\"https://x.invalid/a.png\" "
       "width=\"200\" height=\"60\"></a></div>",
       true},
      {"<div style=\"padding:12px 0\"><img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\">caption</div>", false},
      {"<div><img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\" style=\"display:block\"></div>", false},
      {"<div style=\"padding:12px 0\"><img width=\"200\" height=\"60\" alt=\"logo\"></div>", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Body);
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(ImageBoxDocument(QString::fromUtf8(c.Body)), QString(), 600, 600);
    ASSERT_FALSE(blocks.isEmpty());
    const THtmlLayoutBlock &b = blocks.first();
    EXPECT_EQ(b.Kind == THtmlLayoutBlockKind::mlbContainer, c.Container);
    if (!c.Container)
      continue;
    EXPECT_EQ(blocks.size(), 1);
    EXPECT_TRUE(b.NestedHtml.contains(QLatin1String("<img"))) << b.NestedHtml.toStdString();
    EXPECT_FALSE(b.NestedHtml.contains(QLatin1String("<div"))) << "the box itself is the container";
    EXPECT_TRUE(b.SourceNodePath.endsWith(QLatin1String("/div[0]"))) << b.SourceNodePath.toStdString();
  }
  // The page's own background around a lone image stays the page's: the body is no container.
  const THtmlLayoutBlocks page = BuildHtmlLayout(
      QStringLiteral("<!doctype html><html><body style=\"background-color:#202020;padding:10px\"><img "
                     "src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\"></body></html>"),
      QString(), 600, 600);
  ASSERT_EQ(page.size(), 1);
  EXPECT_EQ(page[0].Kind, THtmlLayoutBlockKind::mlbImage);
  // The paddings and the background are the container's own.
  const THtmlLayoutBlocks padded = BuildHtmlLayout(
      ImageBoxDocument(QStringLiteral("<div style=\"padding:12px 8px 20px;background-color:#ffeecc\"><img "
                                      "src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\" style=\"display:block\"></div>")),
      QString(), 600, 600);
  ASSERT_EQ(padded.size(), 1);
  EXPECT_FLOAT_EQ(padded[0].PaddingTop, 12);
  EXPECT_FLOAT_EQ(padded[0].PaddingLeft, 8);
  EXPECT_FLOAT_EQ(padded[0].PaddingBottom, 20);
  EXPECT_EQ(padded[0].BackgroundColor, 0xffffeeccu);
}

// Side by side with headless Chromium at 600 px: the box's border box, every image's box and the
// paragraph after the box. An image alone in a line stands on the text's baseline in Chromium,
// which keeps the line's descent below it; the layout gives a lone image no line, so there the box
// may be shorter by less than that descent (the images' places agree all the same).
TEST(LayoutImageBoxPeer, BoxesAroundImagesMatchChromium)
{
  const QString nodeDir = kivLayoutTest::LayoutPeerToolsDir(
      {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)},
      {"puppeteer-core"});
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(ImageBoxBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (ln -s /work/main/build/node build/node)";
  THtmlSceneLifetime scene;
  const QString loaded = ImageBoxLoadedUrl();
  const QString blockImage =
      QStringLiteral("<img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\" style=\"display:block\">");
  struct TCase {
    const char *Name;
    QString Box;
    bool InLine;  // the images stand in a line of text in Chromium
  };
  const TCase cases[] = {
      {"padding top and bottom", QStringLiteral("<div style=\"padding:12px 0\">%1</div>").arg(blockImage), false},
      {"padding top only", QStringLiteral("<div style=\"padding-top:20px\">%1</div>").arg(blockImage), false},
      {"padding bottom only", QStringLiteral("<div style=\"padding-bottom:20px\">%1</div>").arg(blockImage), false},
      {"border and padding", QStringLiteral("<div style=\"border:3px solid #202020;padding:5px\">%1</div>").arg(blockImage),
       false},
      {"background and side paddings",
       QStringLiteral("<div style=\"background-color:#ffeecc;padding:10px 30px\">%1</div>").arg(blockImage), false},
      {"two images", QStringLiteral("<div style=\"padding:12px 0;background-color:#eeeeee\">%1\n%1</div>").arg(blockImage),
       false},
      {"linked image",
       QStringLiteral("<div style=\"padding:16px 0\"><a href=\"https://x.invalid/\">%1</a></div>").arg(blockImage), false},
      {"paragraph box", QStringLiteral("<p style=\"padding:12px 0;margin:0\">%1</p>").arg(blockImage), false},
      {"inline image",
       QStringLiteral("<div style=\"padding:12px 0\"><img src=\"https://x.invalid/a.png\" width=\"200\" height=\"60\"></div>"),
       true},
      {"loaded image", QStringLiteral("<div style=\"padding:14px 0;background-color:#eeeeee\"><img src=\"%1\" "
                                      "style=\"display:block\"></div>")
                           .arg(loaded),
       false},
      {"loaded inline image",
       QStringLiteral("<div style=\"border:2px solid #000;padding:6px\"><img src=\"%1\"></div>").arg(loaded), true},
  };
  QStringList numbered;
  QByteArray in;
  for (const TCase &c : cases) {
    numbered << ImageBoxNumbered(ImageBoxDocument(c.Box + QStringLiteral("<p>next</p>")));
    in += QJsonDocument(QJsonObject{{"html", numbered.last()}, {"width", 600}, {"png", ""}}).toJson(QJsonDocument::Compact) +
          '\n';
  }
  const QList<QByteArray> lines = kivLayoutTest::LayoutPeerSession(
      QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/agreement_boxes.mjs"), nodeDir,
      QString::fromLatin1(ImageBoxBrowser), in);
  ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
  {
    // The loaded image's natural size, as the viewer stores it once the image has arrived.
    THtmlImageLock lock;
    bool changed = false;
    StoreImageNaturalSize(lock, loaded, QSizeF(120, 40), changed);
  }
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const TCase &c = cases[i];
    SCOPED_TRACE(c.Name);
    const QJsonObject answer = QJsonDocument::fromJson(lines[i]).object();
    const QString box = c.Box.startsWith(QLatin1String("<p")) ? QStringLiteral("p") : QStringLiteral("div");
    const QList<TRectF> theirBoxes = ImageBoxTheirs(answer, numbered[i], qPrintable(box));
    const QList<TRectF> theirImages = ImageBoxTheirs(answer, numbered[i], "img");
    const QList<TRectF> theirParagraphs = ImageBoxTheirs(answer, numbered[i], "p");
    ASSERT_FALSE(theirBoxes.isEmpty());
    ASSERT_FALSE(theirParagraphs.isEmpty());
    const TRectF theirBox = theirBoxes.first();
    const TRectF theirNext = theirParagraphs.last();

    const TImageBoxScene ours = ImageBoxOurs(numbered[i], 600);
    ASSERT_EQ(ours.Containers.size(), 1) << "the box is painted as one box";
    ASSERT_EQ(ours.Images.size(), theirImages.size());
    ASSERT_FALSE(ours.Texts.isEmpty());
    const TRectF ourBox = ours.Containers.first();
    const TRectF ourNext = ours.Texts.last();
    EXPECT_NEAR(ourBox.Top, theirBox.Top, 0.5) << ImageBoxText(ourBox) << " Chromium " << ImageBoxText(theirBox);
    EXPECT_NEAR(ourBox.Left, theirBox.Left, 0.5) << ImageBoxText(ourBox) << " Chromium " << ImageBoxText(theirBox);
    EXPECT_NEAR(ourBox.Width(), theirBox.Width(), 0.5) << ImageBoxText(ourBox) << " Chromium " << ImageBoxText(theirBox);
    for (qsizetype k = 0; k < theirImages.size(); ++k) {
      const std::string both = ImageBoxText(ours.Images[k]) + " Chromium " + ImageBoxText(theirImages[k]);
      EXPECT_NEAR(ours.Images[k].Left, theirImages[k].Left, 0.5) << k << both;
      EXPECT_NEAR(ours.Images[k].Top, theirImages[k].Top, 0.5) << k << both;
      EXPECT_NEAR(ours.Images[k].Width(), theirImages[k].Width(), 0.5) << k << both;
      EXPECT_NEAR(ours.Images[k].Height(), theirImages[k].Height(), 0.5) << k << both;
    }
    // What follows keeps Chromium's distance to the box's bottom.
    EXPECT_NEAR(ourNext.Top - ourBox.Bottom, theirNext.Top - theirBox.Bottom, 0.5)
        << ImageBoxText(ourNext) << " Chromium " << ImageBoxText(theirNext);
    const float slack = theirBox.Height() - ourBox.Height();
    if (c.InLine) {
      // Chromium's line keeps its descent below the image: less than a line.
      EXPECT_GE(slack, -0.5f) << ImageBoxText(ourBox) << " Chromium " << ImageBoxText(theirBox);
      EXPECT_LT(slack, 6.0f) << ImageBoxText(ourBox) << " Chromium " << ImageBoxText(theirBox);
    } else {
      EXPECT_NEAR(slack, 0, 0.5) << ImageBoxText(ourBox) << " Chromium " << ImageBoxText(theirBox);
    }
  }
}
