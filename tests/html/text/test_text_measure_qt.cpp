// The Qt backend: fractional sizes measure fractionally, families resolve through the alias
// table, worker threads agree with the main thread, and (peer) widths agree with the fonts'
// own advance tables read by python3-fonttools.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <atomic>
#include <thread>
#include <vector>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "platform/fonts/FontAliases.h"
#include "text_test_util.h"

using namespace kivHtml;

TEST(HtmlTextMeasureQt, FractionalSizesScaleLinearly)
{
  THtmlQtTextMeasurer qt;
  const float w16 = qt.RawTextWidth("Rechnungsnummer", 0, "Arial", 16);
  const float w165 = qt.RawTextWidth("Rechnungsnummer", 0, "Arial", 16.5f);
  const float w17 = qt.RawTextWidth("Rechnungsnummer", 0, "Arial", 17);
  ASSERT_GT(w16, 50);
  EXPECT_LT(w16, w165);
  EXPECT_LT(w165, w17);
  EXPECT_NEAR(w165 / w16, 16.5 / 16.0, 1e-4);
  EXPECT_GT(qt.RawTextWidth("Rechnungsnummer", 1, "Arial", 16), w16);  // bold
  EXPECT_EQ(qt.RawTextWidth("", 0, "Arial", 16), 0);
  EXPECT_EQ(qt.RawTextWidth("abc", 0, "Arial", 0), 0);
  EXPECT_EQ(qt.RawTextWidth("abc", 0, "Arial", std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(HtmlTextMeasureQt, FamilyListResolvesThroughTheAliasTable)
{
  EXPECT_EQ(ResolveHtmlMeasureFamily("Arial, sans-serif"), FontFamilyFor("Arial"));
  EXPECT_EQ(ResolveHtmlMeasureFamily("'Kein Font', \"Times New Roman\""), FontFamilyFor("Times New Roman"));
  EXPECT_EQ(ResolveHtmlMeasureFamily("NoSuchFamily, monospace"), FontFamilyFor("Courier New"));
  EXPECT_EQ(ResolveHtmlMeasureFamily("NoSuchFamily"), FontFamilyFor(QString()));
  EXPECT_EQ(ResolveHtmlMeasureFamily("dejavu sans"), "DejaVu Sans");
}

TEST(HtmlTextMeasureQt, WorkerThreadsAgreeWithTheMainThread)
{
  kivTextTest::TMeasurerGuard guard(std::make_shared<THtmlQtTextMeasurer>());
  const QStringList words = {"Angebot", "Lieferschein", "Gutschrift", "Mahnung"};
  std::vector<float> expected;
  for (const QString &w : words)
    expected.push_back(MeasureHtmlTextWidth(nullptr, w, 0, 13.5f, "Verdana", 0.25f));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&]() {
      for (int i = 0; i < 200; ++i)
        for (size_t j = 0; j < size_t(words.size()); ++j)
          if (MeasureHtmlTextWidth(nullptr, words[qsizetype(j)], 0, 13.5f, "Verdana", 0.25f) != expected[j])
            mismatches.fetch_add(1);
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(HtmlTextMeasureQtPeer, WidthsMatchTheFontsAdvanceTables)
{
  const QString dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const QString liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!QFile::exists("/usr/bin/python3") || !QFile::exists(dejavu) || !QFile::exists(liberation))
    GTEST_SKIP() << "python3, DejaVu Sans or Liberation Sans missing (scripts/install-deps installs them)";
  // Strings whose letter pairs carry no kerning in either font.
  const QStringList texts = {"minimum", "nun nimm", "1234567890", "Illinium", "mini um 42"};
  const QString script = R"PY(
import json, sys
from fontTools.ttLib import TTFont
req = json.load(sys.stdin)
out = []
for path in req["fonts"]:
    f = TTFont(path)
    cmap = f.getBestCmap(); hmtx = f["hmtx"]; upem = f["head"].unitsPerEm
    out.append([sum(hmtx[cmap[ord(c)]][0] for c in t) / upem for t in req["texts"]])
json.dump(out, sys.stdout)
)PY";
  QProcess py;
  py.start("/usr/bin/python3", {"-c", script});
  ASSERT_TRUE(py.waitForStarted());
  QJsonArray textArray;
  for (const QString &t : texts)
    textArray.append(t);
  py.write(QJsonDocument(QJsonObject{{"fonts", QJsonArray{dejavu, liberation}}, {"texts", textArray}}).toJson());
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  const QJsonArray perFont = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
  ASSERT_EQ(perFont.size(), 2);
  THtmlQtTextMeasurer qt;
  const QStringList families = {"DejaVu Sans", "Liberation Sans"};
  for (int f = 0; f < 2; ++f)
    for (int i = 0; i < texts.size(); ++i)
      for (float size : {12.0f, 15.5f, 32.0f}) {
        const double expected = perFont[f].toArray()[i].toDouble() * size;
        const double ours = qt.RawTextWidth(texts[i], 0, families[f], size);
        EXPECT_NEAR(ours, expected, expected * 0.005) << families[f].toStdString() << " " << texts[i].toStdString() << " " << size;
      }
}
