// Heights, shaped widths, caret prefix widths and the widest word under the fake measurer, the
// height keys, the clamps of mail sizes, the map cache, and four threads measuring, asking
// availability and swapping the measurer at once.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"
#include "text_fallback_util.h"
#include "text_test_util.h"

using namespace kivHtml;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TFontMachine;
using kivTextTest::TMeasurerGuard;

namespace {

// Counts stores so that a test sees what reached the cache.
class TMetricsCountingCache final : public IHtmlTextMeasureCache {
public:
  // Counts each question, hit or miss, before passing it on, so a test can tell "never asked" from
  // "asked and not found".
  bool TryGetValue(const QString &AKey, float &AValue) override
  {
    ++Lookups;
    return Inner.TryGetValue(AKey, AValue);
  }
  void StoreValue(const QString &AKey, float AValue) override
  {
    ++Stores;
    Inner.StoreValue(AKey, AValue);
  }
  // Open to the tests, which read a stored value straight from here and leave both counters as
  // they were.
  THtmlTextMeasureMapCache Inner;
  int Lookups = 0;
  int Stores = 0;
};

// Lower-case hex digest of the UTF-8 bytes, computed here so that the expected key does not come
// from the functions under test.
QString MetricsMd5(const QString &AText)
{
  return QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

TEST(HtmlTextMetrics, HeightKeysAndIgnorableText)
{
  const QString md5 = MetricsMd5("Hallo");
  // The size goes into the height key in tenths of a pixel: 16.4 becomes 164, and 16.6 below
  // becomes 166. The family is lower-cased and the direction comes last.
  EXPECT_EQ(MakeTextHeightKey("Hallo", 1, "Arial", 200, 16.4f, 1), "text-height|" + md5 + "|200|164|1|arial|dir=1");
  EXPECT_EQ(MakeTextHeightKey("Hallo", 1, "Arial", 200, 16.6f, 2).section('|', 3, 3), "166");
  // This field of the width key holds whole pixels instead: 16.4 rounds down to 16 and 16.6 rounds
  // up to 17.
  EXPECT_EQ(MakeTextWidthKey("Hallo", 0, "Arial", 16.4f, 0).section('|', 2, 2), "16");
  EXPECT_EQ(MakeTextWidthKey("Hallo", 0, "Arial", 16.6f, 0).section('|', 2, 2), "17");

  TMeasurerGuard measurer(std::make_shared<THtmlFakeTextMeasurer>());
  TAvailabilityGuard availability(nullptr);
  TMetricsCountingCache cache;
  // A left-to-right mark and a right-to-left embedding: direction controls without a glyph, so
  // nothing is left once they are stripped.
  const QString ignorable = QString::fromUtf16(u"\u200E\u202B");
  EXPECT_EQ(MeasureHtmlTextHeight(&cache, ignorable, 0, 100, 16, "Arial"), 0);
  EXPECT_EQ(MeasureHtmlTextWidth(&cache, ignorable, 0, 16, "Arial", 0), 0);
  EXPECT_EQ(MeasureShapedTextWidth(&cache, ignorable, 0, 0, 1, "Arial", 16), 0);
  EXPECT_EQ(MeasureLongestTokenWidth(&cache, ignorable, 0, 1, "Arial", 16), 0);
  // Filled beforehand, so the check for an empty vector proves that the call clears old contents
  // even when there is nothing to measure.
  std::vector<float> widths{1, 2};
  MeasureTextPrefixWidths(&cache, ignorable, 0, widths, 0, 0, "Arial", 16);
  EXPECT_TRUE(widths.empty());
  // Ignorable text has to return before the cache is touched; a single lookup or store in any of
  // the five calls fails here.
  EXPECT_EQ(cache.Lookups + cache.Stores, 0);

  // A height is stored under its key with the text's direction and answered from the cache.
  const float h = MeasureHtmlTextHeight(&cache, QString::fromUtf16(u"\u200F\u05D0\u05D1"), 0, 100, 10, "Arial");
  EXPECT_EQ(cache.Stores, 1);
  // No height is negative, so a lookup that left this value alone could not pass for the stored
  // height.
  float stored = -1;
  // The key is built from the text without its leading U+200F and with direction 2 (right to
  // left), which shows that stripping comes before the key is made.
  EXPECT_TRUE(cache.Inner.TryGetValue(MakeTextHeightKey(QString::fromUtf16(u"\u05D0\u05D1"), 0, "Arial", 100, 10, 2), stored));
  EXPECT_EQ(stored, h);
  // The same text without the mark leads to the same key, so this answer comes from the entry
  // stored above and the store count stays at 1.
  EXPECT_EQ(MeasureHtmlTextHeight(&cache, QString::fromUtf16(u"\u05D0\u05D1"), 0, 100, 10, "Arial"), h);
  EXPECT_EQ(cache.Stores, 1);
}

TEST(HtmlTextMetrics, FakeHeightsWrapGreedilyAtLeastAt40)
{
  TMeasurerGuard measurer(std::make_shared<THtmlFakeTextMeasurer>());
  TAvailabilityGuard availability(nullptr);
  // Words of 20 px and a 5 px space at size 10; lines are 12 px.
  const std::tuple<const char *, float, float> cases[] = {
      {"aaaa aaaa", 100, 12}, {"aaaa aaaa", 45, 12}, {"aaaa aaaa", 44, 24}, {"aaaa aaaa", 10, 24},
      {"aaaa aaaa", -5, 24},  {"aaaa\naaaa", 500, 24}, {"aaaaaaaaaaaaaaaa", 40, 12}, {"a b c d e f g h", 40, 24}};
  // "aaaa aaaa" is 20 + 5 + 20 = 45 px: one line at 45, two at 44. The sixteen letters are 80 px
  // wide but stay on one line at 40, as a word is not broken. Of the single letters "a b c d"
  // takes 35 px, and " e" would make it 45, so the rest goes to a second line.
  for (const auto &[text, width, height] : cases)
    EXPECT_FLOAT_EQ(MeasureHtmlTextHeight(nullptr, text, 0, width, 10, ""), height) << text << " " << width;
  // An emoji is at least its font size high, and at least 1.
  EXPECT_FLOAT_EQ(MeasureHtmlTextHeight(nullptr, QString::fromUtf16(u"a\U0001F600"), 0, 500, 30, ""), 36);
  // The line would be 0.5 x 1.2 = 0.6 px and the emoji 0.5 px, so the floor of 1 decides. In the
  // case above the 36 px line is already higher than the 30 px emoji.
  EXPECT_FLOAT_EQ(MeasureHtmlTextHeight(nullptr, QString::fromUtf16(u"\U0001F600"), 0, 500, 0.5f, ""), 1);
  // The height limit holds for very long texts.
  const QString many = QString("wort ").repeated(20000);
  // Each word is 32 px, and two with their space are 72, so at 40 px every word has its own line:
  // 20000 x 19.2 = 384000 px without the limit.
  EXPECT_FLOAT_EQ(MeasureHtmlTextHeight(nullptr, many, 0, 40, 16, ""), KHtmlMaxTextHeightPx);
}

TEST(HtmlTextMetrics, ShapedWidthAndLongestWord)
{
  TMeasurerGuard measurer(std::make_shared<THtmlFakeTextMeasurer>());
  TAvailabilityGuard availability(nullptr);
  // Latin, space, Hebrew with letter spacing 1: runs "abc " (4 x 8 + 3) and the Hebrew word
  // (3 x 8 + 2), plus 1 between the two simple runs.
  const QString mixed = QString::fromUtf16(u"abc \u05D0\u05D1\u05D2");
  // 35 + 1 + 26 = 62, the same as seven characters of 8 px with six gaps: splitting into runs must
  // not lose the gap at the seam.
  EXPECT_FLOAT_EQ(MeasureShapedTextWidth(nullptr, mixed, 0, 0, 1, "Arial", 16), 62);
  // A complex run gets no letter spacing, nor the gap next to it.
  const QString arabic = QString::fromUtf16(u"ab\u0645\u0631");
  EXPECT_FLOAT_EQ(MeasureShapedTextWidth(nullptr, arabic, 0, 0, 1, "Arial", 16), (16 + 1) + 16);
  // One run: the plain width.
  EXPECT_FLOAT_EQ(MeasureShapedTextWidth(nullptr, "abc", 0, 0, 2, "Arial", 16), 28);

  // Words end at blanks and after URL punctuation: see, x.y/, a-, b?, c=, d.
  EXPECT_FLOAT_EQ(MeasureLongestTokenWidth(nullptr, "see x.y/a-b?c=d", 0, 0, "Arial", 16), 32);
  // The pieces are "a#", "bb&", "ccc\" and "dd"; each mark stays with the word before it, so the
  // widest is four characters of 5 px.
  EXPECT_FLOAT_EQ(MeasureLongestTokenWidth(nullptr, "a#bb&ccc\\dd", 0, 0, "Arial", 10), 20);
  // Tab, CR, LF and the double space only separate. "ab" and "cd" are the widest at 2 x 5 plus one
  // gap of 1 = 11.
  EXPECT_FLOAT_EQ(MeasureLongestTokenWidth(nullptr, "\tab\r\ncd  e", 0, 1, "Arial", 10), 11);
  EXPECT_FLOAT_EQ(MeasureLongestTokenWidth(nullptr, "   ", 0, 0, "Arial", 10), 0);
}

// The fast routine must give the same floats as the literal one, compared without tolerance, so a
// change in its order of additions can already fail here.
TEST(HtmlTextMetrics, PrefixWidthsEqualOneMeasurementPerPrefix)
{
  TMeasurerGuard measurer(std::make_shared<THtmlFakeTextMeasurer>());
  TFontMachine machine(kivTextTest::WindowsFamilies());
  TAvailabilityGuard availability(machine.Function());
  // Each text puts a strain on cluster or run borders: surrogate pairs, a skin tone, stacked
  // accents, a keycap sequence, Thai vowel signs, changes of script, and direction controls in the
  // middle of the text.
  const QString texts[] = {
      "Rechnung",
      QString::fromUtf16(u"ab\U0001F600cd\U0001F44D\U0001F3FDe"),
      QString::fromUtf16(u"Hallo \u0645\u0631\u062D\u0628\u0627 world"),
      QString::fromUtf16(u"e\u0301\u0301x \u05D0\u05D1 1\uFE0F\u20E3!"),
      QString::fromUtf16(u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 (\u65E5\u672C)"),
      QString::fromUtf16(u"\u202Ba\u202Cb"),
  };
  for (const QString &text : texts)
    for (float spacing : {0.0f, 1.5f, -0.5f})
      for (uint8_t styles : {uint8_t(0), uint8_t(1)}) {
        std::vector<float> fast, literal;
        MeasureTextPrefixWidths(nullptr, text, styles, fast, 0, spacing, "Arial", 13.5f);
        MeasureTextPrefixWidthsLiteral(nullptr, text, styles, literal, 0, spacing, "Arial", 13.5f);
        EXPECT_EQ(fast, literal) << text.toStdString() << " " << spacing;
        // One width per grapheme cluster of the stripped text, not per code unit: the last text
        // has four code units but gives two widths.
        EXPECT_EQ(fast.size(), size_t(GraphemeClusterCount(StripIgnorableCodePoints(text))));
      }
  // Caret positions of a plain word: one cluster width each.
  std::vector<float> widths;
  MeasureTextPrefixWidths(nullptr, "abc", 0, widths, 0, 2, "", 10);
  // The gap is added between clusters and not after the last: 5, then 5 + 2 + 5 = 12, then 12 + 2
  // + 5 = 19.
  EXPECT_EQ(widths, (std::vector<float>{5, 12, 19}));
}

TEST(HtmlTextMetrics, MailSizesAreClampedAndNothingIsNegativeOrNaN)
{
  TMeasurerGuard measurer(std::make_shared<THtmlFakeTextMeasurer>());
  TAvailabilityGuard availability(nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(HtmlClampFontSizePx(1e9f), KHtmlMaxFontSizePx);
  EXPECT_EQ(HtmlClampFontSizePx(nan), 0);
  EXPECT_EQ(HtmlClampFontSizePx(-3), 0);
  // Both sizes end at the same limit, so the widths agree; the emoji below is one em wide and
  // shows that limit as 1e4.
  EXPECT_FLOAT_EQ(MeasureHtmlTextWidth(nullptr, "ab", 0, 1e9f, "", 0), MeasureHtmlTextWidth(nullptr, "ab", 0, 1e4f, "", 0));
  EXPECT_FLOAT_EQ(MeasureHtmlTextWidth(nullptr, QString::fromUtf16(u"\U0001F600"), 0, 1e9f, "", 0), 1e4f);
  EXPECT_EQ(MeasureHtmlTextWidth(nullptr, "ab", 0, nan, "", 0), 0);
  // 3 x 5 px plus two gaps of -100 would be -185, and the result is held at 0.
  EXPECT_EQ(MeasureHtmlTextWidth(nullptr, "abc", 0, 10, "", -100), 0);
  // A negative spacing between two simple runs keeps caret positions at 0 or more.
  std::vector<float> carets;
  MeasureTextPrefixWidths(nullptr, QString::fromUtf16(u"a\u05D0"), 0, carets, 0, -20, "", 10);
  // The second position would be 5 - 20 + 5 = -10 and is raised to 0, so callers cannot count on
  // caret positions that only grow.
  EXPECT_EQ(carets, (std::vector<float>{5, 0}));
  for (float size : {nan, inf, -inf, -1.0f, 0.0f, 1e30f})
    for (float extra : {nan, inf, -inf, -1e6f, 0.0f, 3.0f}) {
      // `extra` is the letter spacing in three of these calls but the wrap width in the height
      // call, so both get the NaN, infinite and negative values.
      const float values[] = {MeasureHtmlTextWidth(nullptr, "ab c", 0, size, "", extra),
                              MeasureHtmlTextHeight(nullptr, "ab c", 0, extra, size, ""),
                              MeasureShapedTextWidth(nullptr, QString::fromUtf16(u"a \u05D0"), 0, 0, extra, "", size),
                              MeasureLongestTokenWidth(nullptr, "ab c", 0, extra, "", size)};
      for (float v : values)
        EXPECT_TRUE(std::isfinite(v) && v >= 0) << size << " " << extra << " " << v;
      std::vector<float> widths;
      MeasureTextPrefixWidths(nullptr, QString::fromUtf16(u"ab\U0001F600 \u05D0\u05D1"), 0, widths, 0, extra, "", size);
      for (float v : widths)
        EXPECT_TRUE(std::isfinite(v) && v >= 0) << size << " " << extra << " " << v;
    }
}

TEST(HtmlTextMetrics, MapCacheAnswersRepeatedMeasurements)
{
  TMeasurerGuard measurer(std::make_shared<THtmlFakeTextMeasurer>());
  TAvailabilityGuard availability(nullptr);
  THtmlTextMeasureMapCache cache;
  const float first = MeasureShapedTextWidth(&cache, QString::fromUtf16(u"abc \u05D0\u05D1"), 0, 0, 0, "Arial", 16);
  const int stored = cache.Count();
  // "abc " and the Hebrew word are cached separately; the sum over the runs is not an entry of its
  // own.
  EXPECT_EQ(stored, 2);  // one width per run
  EXPECT_EQ(MeasureShapedTextWidth(&cache, QString::fromUtf16(u"abc \u05D0\u05D1"), 0, 0, 0, "Arial", 16), first);
  EXPECT_EQ(cache.Count(), stored);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
}

TEST(HtmlTextMetrics, FourThreadsMeasureAskAndSwapAtOnce)
{
  TMeasurerGuard measurer(std::make_shared<THtmlFakeTextMeasurer>());
  TFontMachine machine(kivTextTest::WindowsFamilies());
  TAvailabilityGuard availability(machine.Function());
  THtmlTextMeasureMapCache cache;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  // Latin, Arabic, an emoji and CJK in one text, so that each call has several runs to split and
  // measure while the measurer and the availability function are changing.
  const QString text = QString::fromUtf16(u"Rechnung \u0645\u0631\u062D\u0628\u0627 \U0001F600 \u65E5\u672C");
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      const float w = MeasureShapedTextWidth(&cache, text, 0, 0, 0.5f, "Arial, sans-serif", 14);
      const float h = MeasureHtmlTextHeight(&cache, text, 0, 60, 14, "Arial");
      std::vector<float> widths;
      MeasureTextPrefixWidths(nullptr, text, 0, widths, 0, 0.5f, "Arial", 14);
      // Written as !(w > 0) so that a NaN counts as bad too. The widths must stay positive even in
      // the rounds where no measurer is set.
      if (!(w > 0) || !(h > 0) || widths.empty())
        bad.fetch_add(1);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i)
      if (MeasureLongestTokenWidth(nullptr, text, 1, 0, "'Roboto', Calibri", 12) <= 0)
        bad.fetch_add(1);
  });
  threads.emplace_back([&] {
    // Only 97 different names in 3000 questions, so each comes back about 31 times, often after
    // the availability function has been swapped.
    for (int i = 0; i < 3000; ++i)
      IsFontFamilyAvailable(QStringLiteral("Family %1").arg(i % 97));
  });
  threads.emplace_back([&] {
    TFontMachine other(kivTextTest::BareLinuxFamilies());
    // The last round is i = 199, an odd one, so the fake measurer and the function of `machine`
    // are left installed, and not that of `other`, which ends with this thread.
    for (int i = 0; i < 200; ++i) {
      SetHtmlRawTextMeasurer(i % 2 ? std::make_shared<THtmlFakeTextMeasurer>() : nullptr);
      SetHtmlFontAvailabilityFunction(i % 2 ? machine.Function() : other.Function());
    }
  });
  // Joined before the count is read, and before the cache and the guards that the threads use by
  // reference go out of scope.
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(bad.load(), 0);
}
