// The room the layout keeps for images that are not shown (blocked remote content) against what
// is painted there: a mail's sections are as high as their content laid out in full, also after
// the viewer's fast first pass, whose rough estimates must not stay in the exact scene; and next
// to headless Chromium with the same images failing to load, every section holding images
// differs only by the boxes the placeholders take (stated sizes kept, a stated width only giving
// the placeholder's own height).
#include "viewer_paint_test_util.h"
#include "viewer_peer_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTransform>

#include <algorithm>
#include <map>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"
#include "html/scene/kivHtml.SceneViewer.h"

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

QString ReadText(const QString &APath)
{
  QFile f(APath);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Where a section's blocked images are painted: the placeholder boxes in document coordinates.
QList<QRectF> PaintedPlaceholders(THtmlViewerViewport &AViewer, const THtmlPaintItem &AItem)
{
  THtmlRecordingCanvas rec;
  // As a layer bitmap is painted: nothing is culled against the visible part of the viewport.
  TPaintAccess::SetPaintingLayerBitmap(AViewer, true);
  AViewer.DrawPaintItem(rec, AItem);
  TPaintAccess::SetPaintingLayerBitmap(AViewer, false);
  QList<QRectF> r;
  QList<QTransform> saved;
  QTransform m;
  for (const THtmlCanvasOp &op : rec.Ops()) {
    switch (op.Kind) {
    case THtmlCanvasOpKind::hcoSave:
      saved << m;
      break;
    case THtmlCanvasOpKind::hcoRestore:
      if (!saved.isEmpty())
        m = saved.takeLast();
      break;
    case THtmlCanvasOpKind::hcoMultiplyMatrix:
      m = op.Matrix.ToQTransform() * m;
      break;
    case THtmlCanvasOpKind::hcoFillRect:
      if (op.Fill.Color == KHtmlPlaceholderFill)
        r << m.mapRect(QRectF(op.Rect.Left, op.Rect.Top, op.Rect.Width(), op.Rect.Height()));
      break;
    default:
      break;
    }
  }
  std::sort(r.begin(), r.end(), [](const QRectF &A, const QRectF &B) {
    return std::pair(qRound(A.top()), A.left()) < std::pair(qRound(B.top()), B.left());
  });
  return r;
}

class ViewerBlockedImageRoom : public TViewerFixture {
protected:
  // Shows AHtml with remote images blocked the way a mail is opened: a fast first pass when the
  // document is heavy, then the exact scene. AFastFirst tells whether the first pass was fast.
  std::unique_ptr<THtmlViewerViewport> Show(const QString &AHtml, bool *AFastFirst = nullptr)
  {
    auto v = MakeViewport(624, 800);
    v->LoadHtml(AHtml);
    Drain();
    if (AFastFirst)
      *AFastFirst = v->LastSceneKey().endsWith(QStringLiteral("|fast=1"));
    for (int i = 0; i < 20 && (v->SceneUsesDeferredContentPlaceholders() || v->DeferredRefineQueued() ||
                               v->DeferredExactRefineQueued() || v->ShowingDocumentSkeleton());
         ++i) {
      FClock->Advance(75);
      Drain();
    }
    return v;
  }
};

// The newsletter is fixtures/newsletter_viewer.mjml as tests/html/layout/newsletter_builders.mjs
// compiles it: heavy enough for a fast first pass, which sizes nested markup by counting its
// tags. The exact scene that follows keeps none of that: every section is as high as its content
// laid out afresh, and the logo row (padding 12px 0, an image of a stated width only) is the
// placeholder's box and its padding, painted where it is reserved.
TEST_F(ViewerBlockedImageRoom, TheExactSceneAfterAFastFirstPassKeepsNoEstimate)
{
  const QString html = ReadText(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/newsletter_viewer.html"));
  ASSERT_FALSE(html.isEmpty());
  ClearSharedSceneCaches();
  bool fastFirst = false;
  auto v = Show(html, &fastFirst);
  ASSERT_TRUE(fastFirst) << "the newsletter is shown through the fast first pass";
  ASSERT_TRUE(v->LastSceneKey().endsWith(QStringLiteral("|fast=0")));
  ASSERT_FALSE(v->SceneUsesDeferredContentPlaceholders());
  const THtmlPaintItems items = v->Items();
  ASSERT_GE(items.size(), 4);

  // Each section's content laid out afresh, without any scene of the first pass in the caches.
  ClearSharedSceneCaches();
  int containers = 0;
  for (const THtmlPaintItem &item : items) {
    if (item.Kind != THtmlPaintItemKind::mpiContainer || item.NestedHtml.trimmed().isEmpty())
      continue;
    ++containers;
    SCOPED_TRACE(item.Rect.Top);
    const TRectF content = PaintItemContentRect(item);
    const float fresh = GetNestedSceneEntry(item.NestedHtml, v.get(), content.Width())->Height;
    EXPECT_NEAR(item.NestedVisualHeight, fresh, 0.5f);
  }
  EXPECT_GE(containers, 4);

  const THtmlPaintItem &logo = items.first();
  const QList<QRectF> painted = PaintedPlaceholders(*v, logo);
  ASSERT_EQ(painted.size(), 1);
  EXPECT_NEAR(painted[0].left(), 200, 0.5);
  EXPECT_NEAR(painted[0].width(), 200, 0.5);
  EXPECT_NEAR(painted[0].top(), logo.Rect.Top + 12, 0.5);
  EXPECT_NEAR(painted[0].height(), KHtmlWidthOnlyImageHeight, 0.5);
  EXPECT_NEAR(logo.Rect.Height(), 12 + KHtmlWidthOnlyImageHeight + 12, 0.5);
}

// ---- Side by side with Chromium ----------------------------------------------------------------

struct TPeerImage {
  QRectF Box;
  bool StatedWidth = false, StatedHeight = false;
};
struct TPeerSection {
  float Top = 0, Height = 0;
  QList<TPeerImage> Images;
};

QList<QList<TPeerSection>> ChromiumSections(const QString &ANodeDir, const QStringList &ADocuments)
{
  QByteArray input;
  for (const QString &d : ADocuments)
    input += QJsonDocument(QJsonArray{d}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + '\n';
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/blocked_images_chromium.mjs"),
                                      ANodeDir, QString::fromLatin1(kivViewerPeerTest::KPeerBrowser)});
  QList<QList<TPeerSection>> r;
  if (!node.waitForStarted())
    return r;
  node.write(input);
  node.closeWriteChannel();
  if (!node.waitForFinished(180000) || node.exitCode() != 0) {
    ADD_FAILURE() << node.readAllStandardError().toStdString();
    return r;
  }
  for (const QByteArray &line : node.readAllStandardOutput().split('\n')) {
    if (line.trimmed().isEmpty())
      continue;
    QList<TPeerSection> sections;
    for (const QJsonValue &s : QJsonDocument::fromJson(line).object().value(QStringLiteral("sections")).toArray()) {
      const QJsonObject o = s.toObject();
      TPeerSection section;
      section.Top = float(o.value(QStringLiteral("top")).toDouble());
      section.Height = float(o.value(QStringLiteral("height")).toDouble());
      for (const QJsonValue &i : o.value(QStringLiteral("images")).toArray()) {
        const QJsonObject io = i.toObject();
        section.Images << TPeerImage{QRectF(io.value(QStringLiteral("left")).toDouble(), io.value(QStringLiteral("top")).toDouble(),
                                            io.value(QStringLiteral("width")).toDouble(), io.value(QStringLiteral("height")).toDouble()),
                                     io.value(QStringLiteral("statedWidth")).toBool(),
                                     io.value(QStringLiteral("statedHeight")).toBool()};
      }
      std::sort(section.Images.begin(), section.Images.end(), [](const TPeerImage &A, const TPeerImage &B) {
        return std::pair(qRound(A.Box.top()), A.Box.left()) < std::pair(qRound(B.Box.top()), B.Box.left());
      });
      sections << section;
    }
    r << sections;
  }
  return r;
}

// The road newsletter (logo, hero, two and three columns, buttons, social icons, a tracking
// pixel) compiled by mjml, its images on a host that never answers.
QString CompiledRoadNewsletter(const QString &ANodeDir)
{
  QString source = ReadText(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/road/newsletter.mjml"));
  if (source.isEmpty())
    return {};
  source.replace(QStringLiteral("@BASE@"), QStringLiteral("https://bilder.invalid"));
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/../layout/newsletter_builders.mjs"),
                                      ANodeDir});
  if (!node.waitForStarted())
    return {};
  node.write(QJsonDocument(QJsonObject{{QStringLiteral("kind"), QStringLiteral("mjml")}, {QStringLiteral("source"), source}})
                 .toJson(QJsonDocument::Compact) +
             '\n');
  node.closeWriteChannel();
  if (!node.waitForFinished(120000) || node.exitCode() != 0)
    return {};
  const QByteArray line = node.readAllStandardOutput().trimmed();
  return QJsonDocument::fromJson('[' + line + ']').array().at(0).toString();
}

// One mail-builder section around a cell holding AImage.
QString Section(const QString &AImage)
{
  return QStringLiteral("<!doctype html><html><head><style>body{margin:0;padding:0}</style></head><body><div>"
                        "<div style=\"margin:0 auto;max-width:600px;background:#fff\"><table role=\"presentation\" "
                        "border=\"0\" cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\"><tr><td align=\"center\" "
                        "style=\"padding:12px 0\"><table role=\"presentation\" border=\"0\" cellpadding=\"0\" "
                        "cellspacing=\"0\" style=\"border-collapse:collapse\"><tr><td style=\"width:200px\">") +
         AImage +
         QStringLiteral("</td></tr></table></td></tr></table></div><div style=\"margin:0 auto;max-width:600px\">"
                        "<p style=\"margin:10px 0;font-size:15px;line-height:22px\">Darunter steht Text.</p></div>"
                        "</div></body></html>");
}

// The image straight in a section, outside any table (a block image of the flow).
QString BareSection(const QString &AImage)
{
  return QStringLiteral("<!doctype html><html><head><style>body{margin:0;padding:0}</style></head><body><div>"
                        "<div style=\"margin:0 auto;max-width:600px\">") +
         AImage +
         QStringLiteral("</div><div style=\"margin:0 auto;max-width:600px\"><p style=\"margin:10px 0;font-size:15px;"
                        "line-height:22px\">Darunter steht Text.</p></div></div></body></html>");
}

class ViewerBlockedImagesPeer : public ViewerBlockedImageRoom {};

TEST_F(ViewerBlockedImagesPeer, SectionsKeepWhatChromiumKeepsBesideThePlaceholders)
{
  const QString nodeDir = kivViewerPeerTest::PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(kivViewerPeerTest::KPeerBrowser)) ||
      !QFile::exists(nodeDir + QStringLiteral("/node_modules/mjml/package.json")))
    GTEST_SKIP() << "mjml, puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  const QString road = CompiledRoadNewsletter(nodeDir);
  ASSERT_FALSE(road.isEmpty()) << "mjml compiles the road newsletter";
  const struct {
    const char *Name;
    QString Html;
  } cases[] = {
      {"stated width and height",
       Section(QStringLiteral("<img src=\"https://bilder.invalid/a.png\" width=\"200\" height=\"100\" alt=\"\" "
                              "style=\"display:block\">"))},
      {"stated width only, as mail builders write it",
       Section(QStringLiteral("<img src=\"https://bilder.invalid/b.png\" width=\"200\" height=\"auto\" alt=\"\" "
                              "style=\"display:block;height:auto;width:100%\">"))},
      {"stated width only, with alternative text",
       Section(QStringLiteral("<img src=\"https://bilder.invalid/c.png\" width=\"200\" alt=\"Logo\" "
                              "style=\"display:block\">"))},
      {"no size stated", Section(QStringLiteral("<img src=\"https://bilder.invalid/d.png\" alt=\"\" style=\"display:block\">"))},
      {"outside a table, stated width and height",
       BareSection(QStringLiteral("<img src=\"https://bilder.invalid/e.png\" width=\"300\" height=\"80\" alt=\"\" "
                                  "style=\"display:block\">"))},
      {"outside a table, stated width only",
       BareSection(QStringLiteral("<img src=\"https://bilder.invalid/f.png\" width=\"300\" alt=\"\" style=\"display:block\">"))},
      {"MJML columns: the road newsletter", road},
      {"MJML columns: the viewer's newsletter",
       ReadText(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/newsletter_viewer.html"))},
  };
  QStringList documents;
  for (const auto &c : cases)
    documents << c.Html;
  const QList<QList<TPeerSection>> chromium = ChromiumSections(nodeDir, documents);
  ASSERT_EQ(chromium.size(), qsizetype(std::size(cases)));

  int compared = 0;
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].Name);
    ClearSharedSceneCaches();
    auto v = Show(cases[k].Html);
    const THtmlPaintItems items = v->Items();
    const QList<TPeerSection> &sections = chromium[qsizetype(k)];
    // One top-level item per section, as the builders nest everything else inside.
    ASSERT_EQ(items.size(), sections.size());
    for (qsizetype s = 0; s < sections.size(); ++s) {
      const TPeerSection &peer = sections[s];
      if (peer.Images.isEmpty())
        continue;
      SCOPED_TRACE(QStringLiteral("section %1").arg(s).toStdString());
      const QList<QRectF> painted = PaintedPlaceholders(*v, items[s]);
      ASSERT_EQ(painted.size(), peer.Images.size()) << "every image of the section shows its placeholder";
      // Room beside the images: the section minus, row by row, the tallest image box.
      std::map<int, float> oursRows, peerRows;
      for (qsizetype i = 0; i < painted.size(); ++i) {
        const TPeerImage &img = peer.Images[i];
        const QRectF &box = painted[i];
        SCOPED_TRACE(QStringLiteral("image %1").arg(i).toStdString());
        if (img.StatedWidth && img.StatedHeight) {
          EXPECT_NEAR(box.width(), img.Box.width(), 0.5) << "a stated size keeps its box";
          EXPECT_NEAR(box.height(), img.Box.height(), 0.5);
        } else if (img.StatedWidth) {
          EXPECT_NEAR(box.width(), img.Box.width(), 0.5) << "the stated width is kept";
          EXPECT_NEAR(box.height(), std::min(float(box.width()), KHtmlWidthOnlyImageHeight), 0.5)
              << "the placeholder's own height";
        }
        float &ours = oursRows[qRound(img.Box.top())];
        ours = std::max(ours, float(box.height()));
        float &theirs = peerRows[qRound(img.Box.top())];
        theirs = std::max(theirs, float(img.Box.height()));
      }
      float oursRoom = items[s].Rect.Height(), peerRoom = peer.Height;
      for (const auto &[top, h] : oursRows)
        oursRoom -= h;
      for (const auto &[top, h] : peerRows)
        peerRoom -= h;
      EXPECT_NEAR(oursRoom, peerRoom, 1.0) << "the section keeps no room beside its images that Chromium does not";
      ++compared;
    }
  }
  EXPECT_GE(compared, 14);
}

} // namespace
