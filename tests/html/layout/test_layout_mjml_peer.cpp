// MJML templates of two, three and four columns compiled by mjml at test time: headless
// Chromium lays out the template and our inline-block fallback table at 600 px, and every
// column's left edge and width agree within 2 px. The compiled templates also keep their
// layout source ids through three viewing-mode reparses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <memory>
#include <vector>

#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "layout_test_util.h"

using namespace kivHtml;

// Declared at global scope because the definition lives in another test source: inside the unnamed
// namespace below, the name would mean a separate function without a body and the link would fail.
void LayoutTestExpectIdsSurviveReparses(const QString &AHtml, const char *AName);  // test_layout_source_ids.cpp

namespace {

const char *const LayoutPeerBrowser = "/usr/bin/chromium-headless-shell";

QString LayoutPeerNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir({qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)}, {"mjml", "puppeteer-core"});
}

// Input is one JSON value per line, and callers expect one output line per input line in the same
// order, as results are matched to templates by index.
QList<QByteArray> LayoutPeerRun(const QString &ANodeDir, const char *AMode, const QByteArray &AInput)
{
  return kivLayoutTest::LayoutPeerRunNode((QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/mjml_columns.mjs")), ANodeDir,
                                          QLatin1String(LayoutPeerBrowser), AMode, AInput);
}

// An empty width leaves the attribute out, so mjml shares the section equally: two empty entries
// give 300 px each of the 600 px body.
QString LayoutPeerSection(const QStringList &AWidths)
{
  QString cols;
  // The width goes in first, then the column number. A width such as 25% is safe before the second
  // arg because its percent sign is followed by a quote, not a digit, and so is no place marker.
  for (int i = 0; i < AWidths.size(); ++i)
    cols += QStringLiteral("<mj-column%1><mj-text>Spalte %2 mit etwas Text</mj-text>"
                           "<mj-image src=\"https://example.test/%2.png\" alt=\"Bild %2\"></mj-image></mj-column>")
                .arg(AWidths[i].isEmpty() ? QString() : QStringLiteral(" width=\"%1\"").arg(AWidths[i]))
                .arg(i + 1);
  return QStringLiteral("<mjml><mj-body width=\"600px\"><mj-section>") + cols +
         QStringLiteral("</mj-section></mj-body></mjml>");
}

} // namespace

TEST(LayoutMjmlPeer, FallbackColumnsMatchChromium)
{
  const QString nodeDir = LayoutPeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(LayoutPeerBrowser))
    GTEST_SKIP() << "mjml, puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  // The explicit widths of each template fill the 600 px body exactly, so its columns fit on one
  // row: three-mixed is 150 + 300 + 150, four-mixed 100 + 150 + 150 + 200.
  const std::vector<std::pair<const char *, QStringList>> templates = {
      {"two-percent", {"", ""}},
      {"three-percent", {"", "", ""}},
      {"four-percent", {"", "", "", ""}},
      {"two-fixed", {"200px", "400px"}},
      {"three-fixed", {"150px", "200px", "250px"}},
      {"three-mixed", {"25%", "300px", "150px"}},
      {"four-mixed", {"100px", "25%", "25%", "200px"}},
  };
  QByteArray sources;
  // QJsonDocument holds only an array or object at the top, so the string is wrapped in an array
  // and the two brackets are cut off again. Compact output escapes line breaks, which keeps each
  // template on one line.
  for (const auto &t : templates)
    sources += QJsonDocument(QJsonArray{LayoutPeerSection(t.second)}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + '\n';
  const QList<QByteArray> compiled = LayoutPeerRun(nodeDir, "compile", sources);
  ASSERT_EQ(compiled.size(), qsizetype(templates.size()));

  const QString artefacts = QString::fromUtf8(KIV_HTML_LAYOUT_ARTEFACTS_DIR);
  QDir().mkpath(artefacts);
  QByteArray measure;
  std::vector<QString> htmls;
  for (size_t i = 0; i < templates.size(); ++i) {
    // The reverse of the wrapping above: brackets turn the bare JSON string back into a parsable
    // document.
    const QString html = QJsonDocument::fromJson("[" + compiled[qsizetype(i)] + "]").array().at(0).toString();
    ASSERT_TRUE(html.contains("mj-column-")) << templates[i].first;
    htmls.push_back(html);
    QString table;
    // The 600 here must equal the body width of the template and the width sent for measuring, or
    // the two layouts would not be comparable.
    ASSERT_TRUE(RewriteInlineBlockFallbackHtml(html, table, QString(), 600)) << templates[i].first;
    // Index 5 is three-mixed, the one template given a picture path; reordering the list means
    // changing this number too.
    QJsonObject o{{"original", html}, {"rewrite", table}, {"width", 600},
                  {"png", i == 5 ? artefacts + "/mjml-three-mixed" : QString()}};
    measure += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }
  const QList<QByteArray> boxes = LayoutPeerRun(nodeDir, "measure", measure);
  ASSERT_EQ(boxes.size(), qsizetype(templates.size()));
  for (size_t i = 0; i < templates.size(); ++i) {
    const QJsonObject o = QJsonDocument::fromJson(boxes[qsizetype(i)]).object();
    const QJsonArray orig = o["original"].toArray(), ours = o["rewrite"].toArray();
    // The column counts are checked first, since the loop below indexes both arrays by the same
    // column.
    ASSERT_EQ(orig.size(), qsizetype(templates[i].second.size())) << templates[i].first;
    ASSERT_EQ(ours.size(), orig.size()) << templates[i].first << " " << boxes[qsizetype(i)].toStdString();
    for (qsizetype c = 0; c < orig.size(); ++c) {
      // Each measured box is an array with the left edge at 0 and the width at 1.
      EXPECT_NEAR(ours[c].toArray()[0].toDouble(), orig[c].toArray()[0].toDouble(), 2.0) << templates[i].first << " column " << c;
      EXPECT_NEAR(ours[c].toArray()[1].toDouble(), orig[c].toArray()[1].toDouble(), 2.0) << templates[i].first << " column " << c;
    }
  }
  // This takes the compiled templates themselves, not the rewritten tables.
  for (size_t i = 0; i < htmls.size(); ++i)
    LayoutTestExpectIdsSurviveReparses(htmls[i], templates[i].first);
}
