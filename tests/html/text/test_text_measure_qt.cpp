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
#include <cmath>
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

// The measurer remembers its answers: asked again (in another order, after other questions, on
// other threads) it answers exactly what a fresh measurer lays out, every field of the question
// counts (text, styles, family, size to its last bit, wrap width, width against height), and the
// number kept stays within its two generations however many texts pass.
TEST(HtmlTextMeasureQt, RememberedAnswersEqualFreshLayouts)
{
  struct TQuestion {
    QString Text;
    uint8_t Styles;
    QString Family;
    float Size;
    float Wrap; // < 0: a width
  };
  const float nextSize = std::nextafter(14.0f, 15.0f);
  const QList<TQuestion> questions = {
      {"Rechnung", 0, "Arial", 14, -1},         {"Rechnung", 1, "Arial", 14, -1},
      {"Rechnung", 2, "Arial", 14, -1},         {"Rechnung", 0, "Times New Roman", 14, -1},
      {"Rechnung", 0, "Arial", nextSize, -1},   {"Rechnung ", 0, "Arial", 14, -1},
      {"\u0645\u0631\u062d\u0628\u0627", 0, "Arial", 14, -1},
      {"Sehr geehrte Damen und Herren, vielen Dank", 0, "Arial", 14, 80},
      {"Sehr geehrte Damen und Herren, vielen Dank", 0, "Arial", 14, 400},
      {"Sehr geehrte Damen und Herren, vielen Dank", 0, "Arial", 14, std::nextafter(80.0f, 81.0f)},
      {"Zeile eins\nZeile zwei", 0, "Arial", 14, 400},
  };
  const auto ask = [](THtmlQtTextMeasurer &AQt, const TQuestion &AQ) {
    return AQ.Wrap < 0 ? AQt.RawTextWidth(AQ.Text, AQ.Styles, AQ.Family, AQ.Size)
                       : AQt.RawTextHeight(AQ.Text, AQ.Styles, AQ.Family, AQ.Size, AQ.Wrap);
  };
  THtmlQtTextMeasurer kept;
  std::vector<float> first;
  for (const TQuestion &q : questions)
    first.push_back(ask(kept, q));
  EXPECT_EQ(kept.MemoizedCount(), questions.size());
  // Near-equal questions are different questions: the two sizes one bit apart differ.
  EXPECT_NE(first[0], first[4]);
  EXPECT_GT(first[7], first[8]); // wrapped at 80 px the text takes more lines than at 400
  for (qsizetype i = questions.size() - 1; i >= 0; --i) {
    THtmlQtTextMeasurer fresh;
    EXPECT_EQ(ask(kept, questions[i]), ask(fresh, questions[i])) << i;
    EXPECT_EQ(ask(kept, questions[i]), first[size_t(i)]) << i;
  }
  EXPECT_EQ(kept.MemoizedCount(), questions.size());
  // A long text is measured each time and not kept alive by the memo.
  const QString longText = QString(5000, u'w');
  THtmlQtTextMeasurer fresh;
  EXPECT_EQ(kept.RawTextWidth(longText, 0, "Arial", 12), fresh.RawTextWidth(longText, 0, "Arial", 12));
  EXPECT_EQ(kept.MemoizedCount(), questions.size());

  // Threads asking the same questions at once get the same answers.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t]() {
      for (int i = 0; i < 300; ++i) {
        const qsizetype k = (i + t) % questions.size();
        if (ask(kept, questions[k]) != first[size_t(k)])
          mismatches.fetch_add(1);
        kept.RawTextWidth(QStringLiteral("Wort %1 %2").arg(t).arg(i), 0, "Arial", 12);
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);

  // Beyond two generations the oldest answers go; the recent ones and the count stay bounded.
  THtmlQtTextMeasurer turning;
  const qsizetype total = 2 * KHtmlQtMeasureMemoGeneration + 1000;
  for (qsizetype i = 0; i < total; ++i)
    turning.RawTextWidth(QString::number(i), 0, "Arial", 12);
  EXPECT_LE(turning.MemoizedCount(), 2 * KHtmlQtMeasureMemoGeneration);
  EXPECT_GE(turning.MemoizedCount(), KHtmlQtMeasureMemoGeneration);
  EXPECT_EQ(turning.RawTextWidth(QString::number(total - 1), 0, "Arial", 12),
            fresh.RawTextWidth(QString::number(total - 1), 0, "Arial", 12));
  EXPECT_EQ(turning.RawTextWidth(QString::number(0), 0, "Arial", 12),
            fresh.RawTextWidth(QString::number(0), 0, "Arial", 12));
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
