// Scenes of whole documents (layout, kernel and BuildSceneBlock with the Qt text backend) beside
// headless Chromium at 600 and 360 px. Where the scene's rules agree with CSS (single-column
// stacks, fixed-width two- and three-column tables, a centred 600 px wrapper with automatic
// margins, full-width images) the boxes of images, paragraphs and cells equal Chromium's within
// 2 px; every other compared element goes into a difference report (element, ours, Chromium) in
// the test artefacts, not asserted.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "scene_build_test_util.h"

using namespace kivHtml;

namespace {

// The same path serves as the existence check before the run and as the script's second argument,
// so the browser that was checked for is the one named to the script.
const char *const KBlocksPeerBrowser = "/usr/bin/chromium-headless-shell";

// Returns the tools directory under the first candidate that holds puppeteer-core's package.json,
// or an empty string when none does. The environment variable comes first and so overrides the two
// directories compiled in.
QString BlocksPeerNodeDir()
{
  const QStringList candidates{qEnvironmentVariable("KIV_NODE_DIR"), QString(KIV_NODE_DIR),
                               QString(KIV_NODE_DIR_FALLBACK)};
  // An empty candidate must be skipped: with the suffix appended it would become the absolute path
  // /tools/node_modules and so on, and be looked up at the file system root.
  for (const QString &dir : candidates)
    if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/tools/node_modules/puppeteer-core/package.json")))
      return dir + QStringLiteral("/tools");
  return QString();
}

// Sends all jobs to one node process, one JSON object per input line, and returns its non-empty
// output lines. When node's packages or the browser are not found it returns an empty list without
// starting a process, which the test turns into a skip.
QStringList BlocksPeerRun(const QList<QJsonObject> &AJobs)
{
  const QString nodeDir = BlocksPeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(KBlocksPeerBrowser)))
    return {};
  QByteArray input;
  // Compact output escapes line breaks inside strings and adds none of its own, so the newline can
  // separate jobs even when the HTML has several lines.
  for (const QJsonObject &j : AJobs)
    input += QJsonDocument(j).toJson(QJsonDocument::Compact) + '\n';
  QProcess node;
  node.start(QStringLiteral("node"), {QString(KIV_HTML_SCENE_DIR) + QStringLiteral("/scene_blocks_chromium.mjs"),
                                      nodeDir, QString::fromLatin1(KBlocksPeerBrowser)});
  EXPECT_TRUE(node.waitForStarted());
  node.write(input);
  // Ends the child's standard input once the pending bytes are written; a reader that waits for
  // end of input would otherwise hang until the timeout below.
  node.closeWriteChannel();
  // The limit is in milliseconds, three minutes for the whole batch rather than for one document.
  EXPECT_TRUE(node.waitForFinished(180000));
  EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  // Output that ends in a newline would leave an empty last piece; dropping it keeps the line
  // count comparable with the job count.
  return QString::fromUtf8(node.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

enum class TFind { Image, Paragraph, Cell };

// One element to look up on both sides: Id is its id attribute in the body and finds Chromium's
// box, while Find and Key locate our rectangle. Agreed decides whether the two are asserted or
// only reported.
struct TProbe {
  const char *Id;
  TFind Find;
  const char *Key;  // image address or the element's whole text
  bool Agreed;
};

// Body is the markup placed inside the body element by Doc(). A probe's Id and Key must repeat
// what the markup says, so a text changed in one has to be changed in the other.
struct TFixture {
  const char *Name;
  const char *Body;
  QList<TProbe> Probes;
};

// Joins the tokens without a separator, so spaces between words have to come from the tokens
// themselves. simplified() then trims the ends and reduces runs of white space to one space, the
// form a Key must have to match.
QString ItemText(const THtmlPaintItem &AItem)
{
  QString t;
  for (const THtmlTextLayoutToken &tok : AItem.TextTokens)
    t += tok.Text;
  return t.simplified();
}

// Our rectangle of the probe; false when the scene has no such item.
bool FindOurs(const THtmlPaintItems &AItems, const TProbe &AProbe, TRectF &ARect)
{
  const QString key = QString::fromUtf8(AProbe.Key);
  // The first match in item order wins, so keys within a fixture need to differ. Without a match
  // ARect keeps the caller's value.
  for (const THtmlPaintItem &it : AItems) {
    switch (AProbe.Find) {
    case TFind::Image:
      if (it.Kind == THtmlPaintItemKind::mpiImage && it.ImageKey == key) {
        ARect = it.Rect;
        return true;
      }
      break;
    case TFind::Paragraph:
      // The item's whole text must equal the key; a text item that merely contains it does not
      // count.
      if (it.Kind == THtmlPaintItemKind::mpiText && ItemText(it) == key) {
        ARect = it.Rect;
        return true;
      }
      break;
    case TFind::Cell:
      // Cells and CellRects are read in parallel by index, and the double bound stops at the
      // shorter list.
      for (qsizetype c = 0; c < it.Cells.size() && c < it.CellRects.size(); ++c)
        if (it.Cells[c].simplified() == key) {
          ARect = it.CellRects[c];
          return true;
        }
      break;
    }
  }
  return false;
}

// Both engines get this same string. Body margin and cell padding are zeroed so boxes start at the
// edges, and paragraphs keep only a 10 px margin below.
QString Doc(const char *ABody)
{
  // An explicit line height: Chromium's normal line height comes from the font's metrics, the
  // text layout's from 1.2 x the size; the block geometry is what is compared here.
  return QStringLiteral("<!doctype html><html><head><style>body{margin:0;font-family:'DejaVu Sans';font-size:16px;"
                        "line-height:20px}p{margin:0 0 10px}td{font-family:'DejaVu Sans';font-size:16px;padding:0}"
                        "img{display:block;border:0}</style></head><body>") +
         QString::fromUtf8(ABody) + QStringLiteral("</body></html>");
}

// The fixed table and image widths go up to 330 px and so fit the narrower 360 px run too; the
// percentage widths are what change between the two runs.
QList<TFixture> Fixtures()
{
  return {
      {"single-column stack",
       "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">"
       "<tr><td id=\"k1\">First line of the stack</td></tr>"
       "<tr><td id=\"k2\">Second line</td></tr>"
       "<tr><td id=\"k3\">Third line</td></tr></table>",
       {{"k1", TFind::Cell, "First line of the stack", true},
        {"k2", TFind::Cell, "Second line", true},
        {"k3", TFind::Cell, "Third line", true}}},
      {"two fixed columns",
       "<table role=\"presentation\" width=\"320\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
       "style=\"table-layout:fixed\"><tr><td id=\"k1\" width=\"160\">Left</td>"
       "<td id=\"k2\" width=\"160\">Right</td></tr></table>",
       {{"k1", TFind::Cell, "Left", true}, {"k2", TFind::Cell, "Right", true}}},
      {"three fixed columns",
       "<table role=\"presentation\" width=\"330\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
       "style=\"table-layout:fixed\"><tr><td id=\"k1\" width=\"110\">One</td><td id=\"k2\" width=\"110\">Two</td>"
       "<td id=\"k3\" width=\"110\">Three</td></tr></table>",
       {{"k1", TFind::Cell, "One", true}, {"k2", TFind::Cell, "Two", true}, {"k3", TFind::Cell, "Three", true}}},
      {"centred tables",
       "<table id=\"k0\" align=\"center\" role=\"presentation\" width=\"300\" cellpadding=\"0\" cellspacing=\"0\" "
       "border=\"0\"><tr><td id=\"k1\">Centred by align</td></tr></table>"
       "<table role=\"presentation\" width=\"300\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
       "style=\"margin:0 auto\"><tr><td id=\"k2\">Centred by margins</td></tr></table>",
       {{"k1", TFind::Cell, "Centred by align", true}, {"k2", TFind::Cell, "Centred by margins", true}}},
      // The layout flattens a wrapper around paragraphs (no box of its own for them) and keeps a
      // wrapper around a table as nested HTML, whose scene is built elsewhere: reported only.
      {"centred wrapper",
       "<div style=\"max-width:300px;margin:0 auto\"><p id=\"k1\">Centred text</p></div>"
       "<div style=\"max-width:300px;margin:0 auto\"><table role=\"presentation\" width=\"100%\" "
       "cellpadding=\"0\" cellspacing=\"0\"><tr><td id=\"k2\">Wrapped cell</td></tr></table></div>",
       {{"k1", TFind::Paragraph, "Centred text", false}, {"k2", TFind::Cell, "Wrapped cell", false}}},
      {"full-width image",
       "<p id=\"k1\">Above the image</p><img id=\"k2\" src=\"https://example.test/full.png\" width=\"300\" "
       "height=\"100\" alt=\"Banner\" style=\"width:100%;height:auto\"><p id=\"k3\">Below the image</p>",
       {{"k1", TFind::Paragraph, "Above the image", true},
        {"k2", TFind::Image, "https://example.test/full.png", true},
        {"k3", TFind::Paragraph, "Below the image", true}}},
      {"fixed image",
       "<img id=\"k1\" src=\"https://example.test/logo.png\" width=\"200\" height=\"50\" alt=\"Logo\">"
       "<p id=\"k2\">After the logo</p>",
       {{"k1", TFind::Image, "https://example.test/logo.png", true},
        {"k2", TFind::Paragraph, "After the logo", true}}},
      // A rule advances the flow by its builder's 14 px, not by the hr's margins: reported only.
      // Columns of short plain texts take about the words' widths (no longer 80 px and more each);
      // both tables reported only: the first is 6 % wider than Chromium's, the second, not
      // presentational, keeps the table model's 36/48 px floors and text allowances.
      {"auto-width table of short texts",
       "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>"
       "<td id=\"k1\">Qty</td><td id=\"k2\">Article</td><td id=\"k3\">Price</td></tr></table>"
       "<table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>"
       "<td id=\"k4\">Units</td><td id=\"k5\">Total</td><td id=\"k6\">Ok</td></tr></table>",
       {{"k1", TFind::Cell, "Qty", false}, {"k2", TFind::Cell, "Article", false}, {"k3", TFind::Cell, "Price", false},
        {"k4", TFind::Cell, "Units", false}, {"k5", TFind::Cell, "Total", false}, {"k6", TFind::Cell, "Ok", false}}},
      {"rule and paragraphs",
       "<p id=\"k1\">Before the rule</p><hr><p id=\"k2\">After the rule</p>",
       {{"k1", TFind::Paragraph, "Before the rule", true}, {"k2", TFind::Paragraph, "After the rule", false}}},
  };
}

} // namespace

TEST(SceneBlocksChromiumPeer, AgreedStructuresWithin2Px)
{
  // The measurer is shared state, so the previous one is kept and put back after the last scene is
  // built. Layout, kernel and scene must all run in between to measure with the same fonts.
  const auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
  THtmlSceneLifetime lifetime;
  const QList<TFixture> fixtures = Fixtures();
  QList<QJsonObject> jobs;
  QList<THtmlPaintItems> scenes;
  // jobs, scenes and runs grow together, one entry for each fixture and width, so one index j
  // addresses all three and the answer line.
  QList<QPair<int, float>> runs;  // fixture, width
  for (int f = 0; f < fixtures.size(); ++f)
    for (const float width : {600.0f, 360.0f}) {
      const QString html = Doc(fixtures[f].Body);
      // Layout, kernel and scene take the same width, and the kernel is built from the very blocks
      // the scene walks.
      const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), width, width);
      THtmlLayoutKernel kernel;
      BuildHtmlLayoutKernel(blocks, kernel, width);
      THtmlPaintItems items;
      BuildSceneBlock(blocks, true, nullptr, items, kernel, width);
      scenes << items;
      runs << qMakePair(f, width);
      jobs << QJsonObject{{QStringLiteral("html"), html}, {QStringLiteral("width"), double(width)}};
    }
  // Restored before the skip and the fatal assertions below, because those return from the test at
  // once.
  SetHtmlRawTextMeasurer(previous);
  const QStringList answers = BlocksPeerRun(jobs);
  if (answers.isEmpty())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  // Answers are matched to jobs by position alone, so one line too few or too many would compare a
  // scene with another document's boxes.
  ASSERT_EQ(answers.size(), jobs.size());
  QStringList report{QStringLiteral("fixture\twidth\telement\tagreed\tours\tchromium")};
  int compared = 0;
  for (int j = 0; j < answers.size(); ++j) {
    const TFixture &fx = fixtures[runs[j].first];
    // Each answer is an array of boxes, each box holding id, left, top, width and height in that
    // order.
    const QJsonArray boxes = QJsonDocument::fromJson(answers[j].toUtf8()).array();
    for (const TProbe &probe : fx.Probes) {
      QJsonArray theirs;
      for (const QJsonValue &b : boxes)
        if (b.toArray().at(0).toString() == QLatin1String(probe.Id))
          theirs = b.toArray();
      // Must hold before entries 1 to 4 are read. A line that is not valid JSON parses to an empty
      // array and fails here as well.
      ASSERT_FALSE(theirs.isEmpty()) << fx.Name << " " << probe.Id;
      // Turns position and size into edges: left 160, top 0, width 160 and height 20 become 160,
      // 0, 320, 20.
      const TRectF chromium{float(theirs[1].toDouble()), float(theirs[2].toDouble()),
                            float(theirs[1].toDouble() + theirs[3].toDouble()),
                            float(theirs[2].toDouble() + theirs[4].toDouble())};
      TRectF ours;
      const bool found = FindOurs(scenes[j], probe, ours);
      const auto text = [](const TRectF &R) {
        return QStringLiteral("%1,%2 %3x%4").arg(R.Left, 0, 'f', 1).arg(R.Top, 0, 'f', 1).arg(R.Width(), 0, 'f', 1)
            .arg(R.Height(), 0, 'f', 1);
      };
      // The row is added before the Agreed test, so reported-only probes and items missing from
      // our scene, shown as "-", appear too. The columns must follow the header's order.
      report << QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                    .arg(QString::fromUtf8(fx.Name))
                    .arg(double(runs[j].second))
                    .arg(QLatin1String(probe.Id))
                    .arg(probe.Agreed ? 1 : 0)
                    .arg(found ? text(ours) : QStringLiteral("-"), text(chromium));
      if (!probe.Agreed)
        continue;
      ++compared;
      ASSERT_TRUE(found) << fx.Name << " " << probe.Id << " at " << runs[j].second;
      // Position and size are checked separately, so a right or bottom edge may differ by up to 4
      // px in all. These checks are not fatal: a mismatch still lets the report be written.
      EXPECT_NEAR(ours.Left, chromium.Left, 2) << fx.Name << " " << probe.Id << " at " << runs[j].second;
      EXPECT_NEAR(ours.Top, chromium.Top, 2) << fx.Name << " " << probe.Id << " at " << runs[j].second;
      EXPECT_NEAR(ours.Width(), chromium.Width(), 2) << fx.Name << " " << probe.Id << " at " << runs[j].second;
      EXPECT_NEAR(ours.Height(), chromium.Height(), 2) << fx.Name << " " << probe.Id << " at " << runs[j].second;
    }
  }
  // Guards against a run that passes by asserting almost nothing. The fixtures hold 16 agreed
  // probes, which gives 32 comparisons over two widths.
  EXPECT_GT(compared, 20);
  const QDir dir(QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR));
  // Creates the directory itself with any missing parents, since opening the file would not.
  dir.mkpath(QStringLiteral("."));
  QFile out(dir.filePath(QStringLiteral("scene-blocks-chromium.tsv")));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(report.join(QLatin1Char('\n')).toUtf8() + '\n');
}
