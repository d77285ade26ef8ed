// Texts measured in pieces cut at spaces must measure exactly what one layout of the whole text
// gives, in every installed font the mail fonts map to, in all four styles: kerning pairs with
// the space, ligature-prone letters at piece edges, pieces without a Latin letter, runs of
// spaces at both ends, and texts that are never cut (marks, right-to-left, CJK, emoji). The
// one-run test of the shaping runs is checked against the run builder itself.
#include <gtest/gtest.h>

#include <QFontDatabase>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextScripts.h"

using namespace kivHtml;

namespace {

// Families as mail names them; each maps to an installed face through the alias table.
const QStringList KPieceFamilies = {"Arial",   "DejaVu Sans", "Times New Roman", "Courier New", "Lato",
                                    "Carlito", "Caladea",     "Noto Sans",       "C059",        "Nimbus Sans",
                                    "Georgia", "Verdana"};

// Kerning with the space (A, T, V, W, Y, L, P, 1 and quotes kern with it in common faces),
// ligature letters at the edges, pieces of digits and punctuation only, doubled and edge spaces,
// Latin-1 and Latin Extended letters, and texts that are never cut.
const QStringList KPieceTexts = {
    "A Y", "Ta To Tu", "AV AW  Ay", "L T' P.", "1 1 11 1", "f i ff fi fl ffi", "Wa. Ye, Vo; Ty:",
    "  A  ", "A ", " A", "P. A. Y.", "Nr.\u00a01 T", "Größe Übermaß Ærø", "Ōmega ǅ ǈ ɏ", "x  y   z",
    "123 456", "... ,,, ;;", "- -", "A 1 B", "\"Y\" 'T' \u00abA\u00bb", "office affine fjord", "f. f, f; f",
    "e\u0301 T\u0308", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "\u0645\u0631\u062d\u0628\u0627 \u0628\u0643",
    "\u6f22\u5b57 \u304b\u306a", "Daumen \U0001F44D hoch", "Soft\u00adhy phen", "tab\there x", "Y\u200b Y",
};

QString RandomPieceText(std::mt19937 &ARng)
{
  // Letters that kern, ligate and carry no script of their own, with spaces between and around.
  static const QString units = QStringLiteral("AVWYTLPFfiltjrvwy.,;:'\"-1 470\u00a0\u00e9\u00c4\u00df\u0141\u01c4 ");
  QString r;
  const int n = 1 + int(ARng() % 14);
  for (int i = 0; i < n; ++i)
    r += units[qsizetype(ARng() % uint32_t(units.size()))];
  return r;
}

} // namespace

TEST(HtmlTextMeasurePieces, PiecesMeasureWhatTheWholeLayoutGives)
{
  std::mt19937 rng(137);
  int cutFonts = 0;
  for (const QString &family : KPieceFamilies) {
    for (uint8_t styles = 0; styles < 4; ++styles) {
      THtmlQtTextMeasurer qt;
      const QString kind = qt.SpaceShapingKind(styles, family);
      cutFonts += kind != u"whole";
      QStringList texts = KPieceTexts;
      for (int i = 0; i < 150; ++i)
        texts << RandomPieceText(rng);
      for (const QString &text : texts)
        for (const float size : {13.0f, 16.5f}) {
          // The measurer keeps the pieces of earlier texts: later texts are summed from them.
          const float laidOut = qt.RawTextWidthLaidOut(text, styles, family, size);
          ASSERT_EQ(qt.RawTextWidth(text, styles, family, size), laidOut)
              << family.toStdString() << " styles " << int(styles) << " (" << kind.toStdString() << ") \""
              << text.toStdString() << "\" at " << size;
          THtmlQtTextMeasurer fresh;
          ASSERT_EQ(fresh.RawTextWidth(text, styles, family, std::nextafter(size, 100.0f)),
                    fresh.RawTextWidthLaidOut(text, styles, family, std::nextafter(size, 100.0f)))
              << family.toStdString() << " \"" << text.toStdString() << "\"";
        }
    }
  }
  // Of the 48 faces and styles, 20 are cut here (Liberation, Lato, Carlito, Caladea and more):
  // enough that this test compares sums of pieces, not only layouts with themselves.
  EXPECT_GE(cutFonts, 16);
}

// A word of printable ASCII takes its height from the face's line without a layout of its own:
// it must be the height one layout of the word gives, in every face and style, at sizes and
// widths where the word fits, only just fits or wraps, and for words that are not such a word.
TEST(HtmlTextMeasurePieces, WordHeightsAreWhatTheirLayoutGives)
{
  std::mt19937 rng(271);
  QStringList words = {"x", "Wg", "|", "_", "Absatz", "1234:", "Herren,", "(a)", "~^`", "Qy", "\\", "a\"b",
                       "WWWWWWWWWWWWWWWWWWWW", "\u00c4rger", "a b", " a", "\u05e9\u05dc", "\u6f22", "x\ny"};
  static const QString printable = [] {
    QString r;
    for (char16_t u = 0x21; u < 0x7F; ++u)
      r += QChar(u);
    return r;
  }();
  for (int i = 0; i < 40; ++i) {
    QString w;
    const int n = 1 + int(rng() % 24);
    for (int k = 0; k < n; ++k)
      w += printable[qsizetype(rng() % uint32_t(printable.size()))];
    words << w;
  }
  QStringList families = KPieceFamilies;
  families << "Unbekannte Schrift" << "";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const QString &family : families)
    for (const uint8_t styles : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4 | 8)}) {
      THtmlQtTextMeasurer qt;
      for (const QString &word : words)
        for (const float size : {13.0f, 16.5f, 40.0f})
          for (const float wrap : {10000.0f, 600.0f, 60.0f, 8.0f, 0.0f, nan})
            ASSERT_EQ(qt.RawTextHeight(word, styles, family, size, wrap),
                      qt.RawTextHeightLaidOut(word, styles, family, size, wrap))
                << family.toStdString() << " styles " << int(styles) << " \"" << word.toStdString() << "\" at "
                << size << " in " << wrap;
    }
}

// The faces of the common mail fonts: Liberation kerns letters with the space (pairs only);
// DejaVu's Latin contexts match classes of glyphs, where "any other glyph" may be a space.
TEST(HtmlTextMeasurePieces, FontsAreReadForHowTheirShapingTreatsSpaces)
{
  THtmlQtTextMeasurer qt;
  EXPECT_EQ(qt.SpaceShapingKind(0, "Arial"), "paired");
  EXPECT_EQ(qt.SpaceShapingKind(1, "Arial"), "paired");
  EXPECT_EQ(qt.SpaceShapingKind(0, "DejaVu Sans"), "whole");
  // The kerning is real: the space narrows beside an A.
  const float a = qt.RawTextWidthLaidOut("A", 0, "Arial", 100), space = qt.RawTextWidthLaidOut(" ", 0, "Arial", 100);
  EXPECT_LT(qt.RawTextWidth("A A", 0, "Arial", 100), 2 * a + space - 1);
}

TEST(HtmlTextMeasurePieces, ThreadsMeasuringPiecesAgreeWithOneLayout)
{
  THtmlQtTextMeasurer shared;
  std::mt19937 rng(8);
  QStringList texts;
  for (int i = 0; i < 400; ++i)
    texts << RandomPieceText(rng) + QStringLiteral(" Angebot ") + RandomPieceText(rng);
  std::vector<float> expected;
  THtmlQtTextMeasurer reference;
  for (const QString &t : texts)
    expected.push_back(reference.RawTextWidthLaidOut(t, 0, "Arial", 14));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t]() {
      for (qsizetype i = 0; i < texts.size(); ++i) {
        const qsizetype k = (i * 7 + t * 50) % texts.size();
        if (shared.RawTextWidth(texts[k], 0, "Arial", 14) != expected[size_t(k)])
          mismatches.fetch_add(1);
      }
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The one-run answer agrees with the run builder on every unit it accepts, on pairs of them and
// on random texts, for two family lists and both left-to-right base directions; right-to-left
// bases and other units are never answered.
TEST(HtmlTextMeasurePieces, SingleRunTextsBuildOneRun)
{
  std::vector<THtmlTextShapingRun> runs;
  QString accepted;
  for (char16_t u = 0; u < 0x300; ++u) {
    const QString one(QChar{u});
    if (!IsSingleRunText(one, 0))
      continue;
    accepted += one;
    for (const QString &families : {QStringLiteral("Arial"), QStringLiteral("'Noto Sans', serif")}) {
      BuildTextShapingRuns(one, families, 0, runs);
      EXPECT_LE(runs.size(), 1u) << int(u);
    }
  }
  // Printable ASCII and most of Latin-1; never the soft hyphen, controls, marks or Hebrew.
  EXPECT_GE(accepted.size(), 180);
  for (const char16_t u : {u'\u00ad', u'\t', u'\u0085', u'\u0301', u'\u05d0'})
    EXPECT_FALSE(IsSingleRunText(QString(QChar{u}), 0)) << int(u);
  EXPECT_FALSE(IsSingleRunText(QStringLiteral("abc"), 2));
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    QString t;
    const int n = 1 + int(rng() % 12);
    for (int k = 0; k < n; ++k)
      t += accepted[qsizetype(rng() % uint32_t(accepted.size()))];
    for (const int direction : {0, 1}) {
      ASSERT_TRUE(IsSingleRunText(t, direction));
      BuildTextShapingRuns(t, QStringLiteral("Arial"), direction, runs);
      ASSERT_LE(runs.size(), 1u) << t.toStdString();
    }
  }
}
