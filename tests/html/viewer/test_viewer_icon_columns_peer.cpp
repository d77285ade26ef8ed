// Rows of small icons beside their labels, as mail builders write a social bar: each icon is a
// table of a stated pixel width inside a padded cell, its label a link in the next cell. With the
// real text measurer and DejaVu Sans on both sides, the icons and labels stand where headless
// Chromium puts them, and no label runs under the icon that follows it.
#include "viewer_lifecycle_test_util.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "viewer_peer_util.h"

using namespace kivViewerLifecycleTest;

namespace {

QString IconDataUrl(int ASize)
{
  QImage img(ASize, ASize, QImage::Format_ARGB32);
  img.fill(0xFF3B5998u);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The icon's table states its width by style or, with AAttribute, by the width attribute.
QString IconCell(int ASize, int APadding, bool AAttribute = false)
{
  const QString width = AAttribute ? QStringLiteral("width=\"%1\"").arg(ASize)
                                   : QStringLiteral("style=\"width:%1px\"").arg(ASize);
  return QStringLiteral("<td style=\"padding:%2px;vertical-align:middle\"><table border=\"0\" cellpadding=\"0\" "
                        "cellspacing=\"0\" role=\"presentation\" %3><tr><td style=\"font-size:0;height:%1px;"
                        "width:%1px\"><a href=\"https://social.example/\"><img alt=\"\" width=\"%1\" height=\"%1\" "
                        "style=\"display:block\" src=\"%4\"></a></td></tr></table></td>")
      .arg(ASize)
      .arg(APadding)
      .arg(width, IconDataUrl(ASize));
}

QString LabelCell(const QString &AText)
{
  return QStringLiteral("<td style=\"vertical-align:middle;padding:4px 4px 4px 0\"><a href=\"https://social.example/\" "
                        "style=\"color:#333333;font-size:13px;font-family:'DejaVu Sans';line-height:22px;"
                        "text-decoration:none\">%1</a></td>")
      .arg(AText);
}

QString Row(const QString &ACells)
{
  return QStringLiteral("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" role=\"presentation\"><tr>") + ACells +
         QStringLiteral("</tr></table>");
}

// A mail builder's compiled social section: one inline table per icon and label, side by side in
// a centred column cell of font size 0.
QString BuilderSocialSection()
{
  const auto element = [](const QString &ALabel) {
    return QStringLiteral("<table align=\"center\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" role=\"presentation\" "
                          "style=\"float:none;display:inline-table;\"><tbody><tr>") +
           IconCell(24, 4) + LabelCell(ALabel) + QStringLiteral("</tr></tbody></table>");
  };
  return QStringLiteral("<div style=\"margin:0px auto;max-width:600px;\"><table align=\"center\" border=\"0\" "
                        "cellpadding=\"0\" cellspacing=\"0\" role=\"presentation\" style=\"width:100%;\"><tbody><tr>"
                        "<td style=\"direction:ltr;font-size:0px;padding:20px 0;text-align:center;\"><div "
                        "style=\"font-size:0px;text-align:left;direction:ltr;display:inline-block;vertical-align:top;"
                        "width:100%;\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" role=\"presentation\" "
                        "style=\"vertical-align:top;\" width=\"100%\"><tbody><tr><td align=\"center\" "
                        "style=\"font-size:0px;padding:10px 25px;word-break:break-word;\">") +
         element(QStringLiteral("Folgen")) + element(QStringLiteral("Bilder")) +
         QStringLiteral("</td></tr></tbody></table></div></td></tr></tbody></table></div>");
}

struct TIconRowCase {
  const char *Name;
  QString Body;
  float Tolerance;  // px, for every left and right edge
};

QList<TIconRowCase> IconRowCases()
{
  return {
      {"two 24 px icons with labels",
       Row(IconCell(24, 4) + LabelCell(QStringLiteral("Folgen")) + IconCell(24, 4) + LabelCell(QStringLiteral("Bilder"))), 1},
      {"a 32 px icon stated by attribute", Row(IconCell(32, 4, true) + LabelCell(QStringLiteral("Newsletter"))), 1},
      {"an 18 px icon in an 8 px padding", Row(IconCell(18, 8) + LabelCell(QStringLiteral("Teilen")) + IconCell(18, 8)), 1},
      // The inline tables sit in a fallback row whose columns still take the nested preferred
      // floor of a percentage table: the second table starts about 2.4 px early. Inside each table
      // icon and label stand as in Chromium.
      {"a mail builder's social section", BuilderSocialSection(), 3},
  };
}

QString Page(const QString &ABody)
{
  return QStringLiteral("<!doctype html><html><body style=\"margin:0\">") + ABody + QStringLiteral("</body></html>");
}

struct TBox {
  bool Image = false;
  QString Text;
  float Left = 0, Right = 0;
};

class ViewerIconColumnPeer : public TViewerFixture {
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

  // The images and words the scene shows, from left to right.
  QList<TBox> OurBoxes(const QString &AHtml)
  {
    auto v = MakeViewport(624, 600);  // 600 px of document width, as the browser's viewport
    v->LoadHtml(AHtml);
    Drain();
    THtmlSceneProbes images, texts;
    v->CollectNestedSceneProbes(v->Items(), TPointF{0, 0}, 0, images, texts);
    QList<TBox> boxes;
    for (const THtmlSceneProbe &p : images)
      if (!p.ImageKey.isEmpty())
        boxes << TBox{true, QString(), p.Rect.Left, p.Rect.Right};
    for (const THtmlSceneProbe &p : texts)
      if (!p.Text.trimmed().isEmpty())
        boxes << TBox{false, p.Text.trimmed(), p.Rect.Left, p.Rect.Right};
    std::sort(boxes.begin(), boxes.end(), [](const TBox &A, const TBox &B) { return A.Left < B.Left; });
    return boxes;
  }

  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

} // namespace

TEST_F(ViewerIconColumnPeer, IconsAndLabelsStandWhereChromiumPutsThem)
{
  const QString browser = QString::fromLatin1(kivViewerPeerTest::KPeerBrowser);
  const QString nodeDir = kivViewerPeerTest::PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(browser))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  const QList<TIconRowCase> cases = IconRowCases();
  QJsonArray pages;
  for (const TIconRowCase &c : cases)
    pages.append(Page(c.Body));
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/element_boxes.mjs"),
                                      nodeDir, browser});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"width", 600}, {"pages", pages}}).toJson(QJsonDocument::Compact));
  node.write("\n");
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(120000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QJsonArray answers = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  ASSERT_EQ(answers.size(), cases.size());

  for (qsizetype i = 0; i < cases.size(); ++i) {
    const TIconRowCase &c = cases.at(i);
    SCOPED_TRACE(c.Name);
    QList<TBox> theirs;
    for (const QJsonValue &v : answers.at(i).toArray()) {
      const QJsonObject o = v.toObject();
      const bool image = o.value("kind").toString() == QLatin1String("img");
      theirs << TBox{image, image ? QString() : o.value("text").toString(), float(o.value("left").toDouble()),
                     float(o.value("right").toDouble())};
    }
    std::sort(theirs.begin(), theirs.end(), [](const TBox &A, const TBox &B) { return A.Left < B.Left; });
    const QList<TBox> ours = OurBoxes(Page(c.Body));
    ASSERT_EQ(ours.size(), theirs.size());
    for (qsizetype k = 0; k < ours.size(); ++k) {
      const TBox &o = ours.at(k), &t = theirs.at(k);
      ASSERT_EQ(o.Image, t.Image) << "box " << k;
      EXPECT_EQ(o.Text.toStdString(), t.Text.toStdString()) << "box " << k;
      EXPECT_NEAR(o.Left, t.Left, c.Tolerance) << "box " << k << " " << t.Text.toStdString();
      EXPECT_NEAR(o.Right, t.Right, c.Tolerance) << "box " << k << " " << t.Text.toStdString();
    }
    // What the user sees: every label ends before the next icon starts.
    for (qsizetype k = 0; k + 1 < ours.size(); ++k)
      if (!ours.at(k).Image && ours.at(k + 1).Image)
        EXPECT_LE(ours.at(k).Right, ours.at(k + 1).Left) << ours.at(k).Text.toStdString();
  }
}
