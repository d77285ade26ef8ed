// The measuring seam with the fake rule: stripping, keys, emoji squares, letter spacing, the
// caller's cache, the fallback without a measurer, and swaps while four threads measure.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHash>
#include <QStringList>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "text_test_util.h"

using namespace kivHtml;
using kivTextTest::TMeasurerGuard;

namespace {

class TCountingCache final : public IHtmlTextMeasureCache {
public:
  bool TryGetValue(const QString &AKey, float &AValue) override
  {
    ++Lookups;
    auto it = Values.find(AKey);
    if (it == Values.end())
      return false;
    AValue = it->second;
    return true;
  }
  void StoreValue(const QString &AKey, float AValue) override
  {
    ++Stores;
    Values[AKey] = AValue;
  }
  std::map<QString, float> Values;
  int Lookups = 0;
  int Stores = 0;
};

// Width = factor x size per character; counts its calls.
class TScaledMeasurer final : public IHtmlRawTextMeasurer {
public:
  explicit TScaledMeasurer(double AFactor) : Factor(AFactor) {}
  float RawTextWidth(const QString &AText, uint8_t, const QString &, float ASizePx) override
  {
    Calls.fetch_add(1);
    return float(Factor * double(GraphemeClusterCount(AText)) * double(ASizePx));
  }
  double Factor;
  std::atomic<int> Calls{0};
};

QString TextTestMd5(const QString &AText)
{
  return QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

TEST(HtmlTextMeasure, IgnorableCodePoints)
{
  struct TCase {
    QString Text;
    QString Stripped;
    bool OnlyIgnorable;
  };
  const QString rtlMark = QString(QChar(0x200F));
  const std::vector<TCase> cases = {
      {"", "", false},
      {"abc", "abc", false},
      {QString(QChar(0x200E)) + QChar(0x202B), "", true},
      {QString(QChar(0x061C)) + "a" + QChar(0x2066) + "b" + QChar(0x2069), "ab", false},
      {QString(QChar(0x202A)) + QChar(0x202E) + QChar(0x2067) + QChar(0x2068), "", true},
      // Neighbours of the ranges stay.
      {QString(QChar(0x200D)) + QChar(0x2029) + QChar(0x202F) + QChar(0x2065) + QChar(0x206A), QString(QChar(0x200D)) + QChar(0x2029) + QChar(0x202F) + QChar(0x2065) + QChar(0x206A), false},
      {rtlMark + QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80"), false},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(StripIgnorableCodePoints(c.Text), c.Stripped) << c.Text.toStdString();
    EXPECT_EQ(IsOnlyIgnorableCodePoints(c.Text), c.OnlyIgnorable) << c.Text.toStdString();
  }
}

TEST(HtmlTextMeasure, WidthKeys)
{
  const QString md5 = TextTestMd5("Hallo");
  EXPECT_EQ(MakeTextWidthKey("Hallo", 3, "Open Sans", 16.4f, 2), "text-width|" + md5 + "|16|0|3|open sans|ls=200");
  EXPECT_EQ(MakeTextWidthKey("Hallo", 0, "Arial", 16.6f, 0), "text-width|" + md5 + "|17|0|0|arial|ls=0");
  // Ties go to the even neighbour, in the size and in the letter spacing.
  EXPECT_EQ(MakeTextWidthKey("Hallo", 0, "", 16.5f, 0.005f).section('|', 2, 2), "16");
  EXPECT_EQ(MakeTextWidthKey("Hallo", 0, "", 17.5f, 0).section('|', 2, 2), "18");
  EXPECT_EQ(MakeTextWidthKey("Hallo", 0, "", 16, 0.125f).section('|', 6), "ls=12");
  EXPECT_EQ(MakeTextWidthKey("Hallo", 0, "", 16, -0.375f).section('|', 6), "ls=-38");
  // The family is lower-cased but not trimmed; the height key's second field is x 10.
  EXPECT_EQ(MakeTextMetricsBaseKey("a", 1, " Serif ", 200, 16.4).section('|', 1), "200|164|1| serif ");
  EXPECT_EQ(MakeTextMetricsBaseKey("a", 1, "x", 200, 16.6).section('|', 2, 2), "166");
  // Nothing breaks on values a font size never has.
  EXPECT_EQ(MakeTextWidthKey("a", 0, "", std::numeric_limits<float>::quiet_NaN(), 1e30f).section('|', 2, 2), "0");
  // Families are lowered as toLower() lowers them, beyond ASCII too (a dotted capital I becomes two
  // units); the height key carries its direction, negative ones included.
  for (const QString &family : {QStringLiteral("\u00C9COLE Sans"), QStringLiteral("\u0130stanbul Mono"),
                                QStringLiteral("ARIAL [Bold] 2"), QStringLiteral("\u039A\u03B1\u03BB\u03CC")}) {
    EXPECT_EQ(MakeTextWidthKey("Hallo", 0, family, 16, 0).section('|', 5, 5), family.toLower()) << family.toStdString();
    EXPECT_EQ(MakeTextHeightKey("Hallo", 2, family, 300, 12, -1),
              "text-height|" + md5 + "|300|120|2|" + family.toLower() + "|dir=-1");
  }
}

// Every unit's cache keys name texts by one MD5 helper: ASCII up to 256 characters is hashed from
// the stack, anything else through UTF-8, and all of it must equal the hash of the UTF-8 bytes.
TEST(HtmlTextMeasure, Md5HexOfTheUtf8Bytes)
{
  const QString texts[] = {QString(), QStringLiteral("Hallo"), QString(256, u'a'), QString(257, u'a'),
                           QStringLiteral("Grüße \u05e9\u05dc\u05d5\u05dd"), QString(300, u'\u00e9'),
                           QStringLiteral("\U0001F600 emoji")};
  for (const QString &text : texts) {
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    EXPECT_EQ(HtmlMd5Hex(text), expected) << text.size();
    QString key = QStringLiteral("k|");
    AppendHtmlMd5Hex(key, text);
    EXPECT_EQ(key, QStringLiteral("k|") + expected);
  }
  // The hash itself over every length around the block and padding edges (55, 56, 64, 119, 120,
  // 128 bytes) and a long one, of bytes of every value, and two sums of RFC 1321.
  QByteArray bytes;
  for (int i = 0; i < 1000; ++i)
    bytes.append(char((i * 131 + 7) & 0xFF));
  for (int length = 0; length <= 1000; length = length < 200 ? length + 1 : length + 400) {
    char hex[32];
    HtmlMd5HexOfBytes(bytes.constData(), length, hex);
    EXPECT_EQ(QByteArray(hex, 32),
              QCryptographicHash::hash(bytes.left(length), QCryptographicHash::Md5).toHex())
        << length;
  }
  char hex[32];
  HtmlMd5HexOfBytes("abc", 3, hex);
  EXPECT_EQ(QByteArray(hex, 32), "900150983cd24fb0d6963f7d28e17f72");
  const QByteArray digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  HtmlMd5HexOfBytes(digits.constData(), digits.size(), hex);
  EXPECT_EQ(QByteArray(hex, 32), "57edf4a22be3c955ac49da2e2107b67a");
}

// Width keys of repeated words reuse the digests of earlier keys: with more distinct words than
// the reuse keeps (they share places and push one another out), of lengths up to the longest that
// is kept and beyond, in three passes of different orders, every key still names its own text.
TEST(HtmlTextMeasure, RepeatedWordKeysNameTheirText)
{
  QStringList words;
  for (int i = 0; i < 12000; ++i)
    words << QStringLiteral("w%1").arg(i) + QString(i % 70, QChar(u'a' + i % 26));
  words << QString() << QStringLiteral("Grüße") << QString(64, u'x') << QString(65, u'x');
  for (int pass = 0; pass < 3; ++pass)
    for (qsizetype n = 0; n < words.size(); ++n) {
      const QString &word = words[pass == 1 ? words.size() - 1 - n : (n * 7919) % words.size()];
      const QString expected =
          QString::fromLatin1(QCryptographicHash::hash(word.toUtf8(), QCryptographicHash::Md5).toHex());
      ASSERT_EQ(MakeTextWidthKey(word, 0, "Arial", 16, 0), "text-width|" + expected + "|16|0|0|arial|ls=0")
          << pass << " " << word.toStdString();
    }
  // A key longer than the writer's room on the stack (a family name of 300 letters, upper and
  // lower case, and one beyond ASCII) is written whole.
  const QString md5 = TextTestMd5("Hallo");
  for (const QString &family : {QString(300, u'F') + QStringLiteral("ont"), QString(150, u'\u00C9') + QString(150, u'a')})
    EXPECT_EQ(MakeTextHeightKey("Hallo", 1, family, 200, 16, 1), "text-height|" + md5 + "|200|160|1|" + family.toLower() + "|dir=1");
}

// The in-memory width memo answers every word as MeasureHtmlTextWidth with a cache under the
// width keys does (cleared when full, as the memo is): the same width, from the same raw
// measurements. Keys that round alike share a width (the first measured), keys that differ in any
// field do not.
TEST(HtmlTextMeasure, WidthMemoAnswersAsTheKeyedCache)
{
  const auto measurer = std::make_shared<TScaledMeasurer>(0.5);
  TMeasurerGuard guard(measurer);
  constexpr int KLimit = 50;
  struct TReference final : IHtmlTextMeasureCache {
    bool TryGetValue(const QString &AKey, float &AValue) override
    {
      const auto it = Values.constFind(AKey);
      if (it == Values.constEnd())
        return false;
      AValue = *it;
      return true;
    }
    void StoreValue(const QString &AKey, float AValue) override
    {
      if (Values.size() >= KLimit)
        Values.clear();
      Values.insert(AKey, AValue);
    }
    QHash<QString, float> Values;
  } reference;
  struct TWord {
    QString Text;
    uint8_t Styles;
    float Size;
    QString Family;
    float Spacing;
  };
  const QString lrm(QChar(0x200E));
  std::vector<TWord> words = {
      {"Preis", 0, 13.4f, "Arial", 0}, {"Preis", 0, 12.6f, "Arial", 0},  // both size 13: the first width
      {"Preis", 0, 13.6f, "Arial", 0}, {"Preis", 0, 14.4f, "Arial", 0},  // 14
      {"Preis", 0, 12.5f, "Arial", 0},                                      // ties to even: 12
      {"Preis", 0, 13.4f, "ARIAL", 0}, {"Preis", 0, 13.4f, "Ärial", 0}, {"Preis", 0, 13.4f, "ärial", 0},
      {"Preis", 1, 13.4f, "Arial", 0}, {"Preis", 2, 13.4f, "Arial", 0},
      {"Preis", 0, 13.4f, "Arial", 0.004f}, {"Preis", 0, 13.4f, "Arial", 0.006f},
      {"Pre" + lrm + "is", 0, 13.4f, "Arial", 0}, {lrm + lrm, 0, 13.4f, "Arial", 0}, {"", 0, 13.4f, "Arial", 0},
      {"preis", 0, 13.4f, "Arial", 0}, {"Grüße", 0, 16, "Arial", 0}, {"Grüße", 0, 16, "", 0},
  };
  // Words enough to fill the memo several times, the first words again in between.
  for (int i = 0; i < 4 * KLimit; ++i) {
    words.push_back({QStringLiteral("w%1").arg(i % (KLimit + 7)), uint8_t(i % 3), float(10 + i % 5), "Arial", 0});
    if (i % 17 == 0)
      words.push_back(words[size_t(i / 17) % 18]);
  }
  THtmlTextWidthMemo memo(KLimit);
  for (int pass = 0; pass < 2; ++pass)
    for (const TWord &w : words) {
      const int before = measurer->Calls.load();
      const float expected = MeasureHtmlTextWidth(&reference, w.Text, w.Styles, w.Size, w.Family, w.Spacing);
      const int referenceCalls = measurer->Calls.load() - before;
      // The memo reads a view into a longer text.
      const QString around = "<" + w.Text + ">";
      const float got = memo.Measure(QStringView(around).mid(1, w.Text.size()), w.Styles, w.Size, w.Family, w.Spacing);
      ASSERT_EQ(got, expected) << pass << " " << w.Text.toStdString() << " " << w.Size << " " << w.Family.toStdString();
      ASSERT_EQ(measurer->Calls.load() - before - referenceCalls, referenceCalls) << w.Text.toStdString();
      ASSERT_LE(memo.Count(), KLimit);
    }
  // The widths are the measurer's: a shared key gives the first size's width, another key its own.
  THtmlTextWidthMemo fresh(KLimit);
  EXPECT_FLOAT_EQ(fresh.Measure(u"ab", 0, 13.4f, "Arial", 0), 13.4f);
  EXPECT_FLOAT_EQ(fresh.Measure(u"ab", 0, 12.6f, "arial", 0), 13.4f);
  EXPECT_FLOAT_EQ(fresh.Measure(u"ab", 0, 13.6f, "Arial", 0), 13.6f);
  EXPECT_FLOAT_EQ(fresh.Measure(u"abc", 0, 13.4f, "Arial", 0), 0.5f * 3 * 13.4f);
  EXPECT_EQ(fresh.Count(), 3);
}

TEST(HtmlTextMeasure, FakeRuleEmojiAndLetterSpacing)
{
  TMeasurerGuard guard(std::make_shared<THtmlFakeTextMeasurer>());
  struct TCase {
    QString Text;
    uint8_t Styles;
    float Size;
    float Spacing;
    float Width;
  };
  const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
  const std::vector<TCase> cases = {
      {"abc", 0, 16, 2, 3 * 8 + 2 * 2},      // three clusters, two gaps
      {"abc", 1, 16, 0, 3 * 16 * 0.55f},     // bold
      {"a" + grin + "b", 0, 16, 0, 8 + 16 + 8},
      {"a" + grin + "b", 0, 0.5f, 0, 0.25f + 1 + 0.25f},  // an emoji is at least 1 wide
      {grin + grin, 0, 10, 1, 10 + 10 + 1},
      {flag, 0, 20, 3, 20},                  // one cluster: no spacing
      {"e\u0301x", 0, 10, 1, 5 + 5 + 1},     // the accent belongs to its letter
      {QString(QChar(0x200E)) + "ab", 0, 10, 1, 5 + 5 + 1},
      {"1\uFE0F\u20E3", 0, 12, 0, 12},       // keycap
      {QString(QChar(0xA9)), 0, 12, 0, 6},   // a copyright sign alone is text
      {QString(QChar(0xA9)) + QChar(0xFE0F), 0, 12, 0, 12},
  };
  for (const TCase &c : cases)
    EXPECT_FLOAT_EQ(MeasureHtmlTextWidth(nullptr, c.Text, c.Styles, c.Size, "Arial", c.Spacing), c.Width)
        << c.Text.toStdString();
}

TEST(HtmlTextMeasure, CacheIsAskedFirstAndIgnorableTextNeverCached)
{
  auto measurer = std::make_shared<TScaledMeasurer>(0.5);
  TMeasurerGuard guard(measurer);
  TCountingCache cache;
  const QString text = QString(QChar(0x200F)) + "Rechnung";
  const float first = MeasureHtmlTextWidth(&cache, text, 1, 14, "Arial", 0.5f);
  EXPECT_FLOAT_EQ(first, 8 * 7 + 7 * 0.5f);
  ASSERT_EQ(cache.Values.size(), 1u);
  // The key is built from the stripped text.
  EXPECT_EQ(cache.Values.begin()->first, MakeTextWidthKey("Rechnung", 1, "Arial", 14, 0.5f));
  const int calls = measurer->Calls.load();
  cache.Values.begin()->second = 99;
  EXPECT_FLOAT_EQ(MeasureHtmlTextWidth(&cache, text, 1, 14, "Arial", 0.5f), 99);
  EXPECT_EQ(measurer->Calls.load(), calls);
  // Another spacing is another key.
  MeasureHtmlTextWidth(&cache, text, 1, 14, "Arial", 1);
  EXPECT_EQ(cache.Values.size(), 2u);
  const int lookups = cache.Lookups;
  EXPECT_EQ(MeasureHtmlTextWidth(&cache, QString(QChar(0x200E)) + QChar(0x202B), 0, 14, "Arial", 0), 0);
  EXPECT_EQ(cache.Lookups, lookups);
  EXPECT_EQ(cache.Values.size(), 2u);
}

TEST(HtmlTextMeasure, WithoutMeasurerTheFakeRuleAnswersAndSaysSoOnce)
{
  kivTextTest::TLogSinkGuard sinkGuard;
  std::mutex lock;
  QStringList lines;
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) {
    std::lock_guard<std::mutex> g(lock);
    lines << AChannel + ": " + AText;
  });
  TMeasurerGuard guard(nullptr);
  EXPECT_EQ(HtmlRawTextMeasurer(), nullptr);
  EXPECT_FLOAT_EQ(MeasureHtmlTextWidth(nullptr, "abcd", 0, 10, "", 0), 20);
  EXPECT_FLOAT_EQ(MeasureHtmlTextWidth(nullptr, "abcd", 1, 10, "", 0), 22);
  EXPECT_FLOAT_EQ(MeasureRawTextWidth("ab", 0, "", 10), 10);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith("MAILHTML: ")) << lines[0].toStdString();
  // A measurer that answers nonsense never leaks it.
  class TBad final : public IHtmlRawTextMeasurer {
  public:
    float RawTextWidth(const QString &, uint8_t, const QString &, float) override
    {
      return std::numeric_limits<float>::quiet_NaN();
    }
  };
  TMeasurerGuard bad(std::make_shared<TBad>());
  EXPECT_EQ(MeasureHtmlTextWidth(nullptr, "abcd", 0, 10, "", 0), 0);
}

TEST(HtmlTextMeasure, FourThreadsMeasureWhileTheMeasurerIsSwapped)
{
  auto half = std::make_shared<TScaledMeasurer>(0.5);
  auto whole = std::make_shared<TScaledMeasurer>(1.0);
  TMeasurerGuard guard(half);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> measured{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t]() {
      const QString text = QString("Kunde %1").arg(t);  // 7 characters
      while (!stop.load()) {
        const float w = MeasureHtmlTextWidth(nullptr, text, 0, 10, "Arial", 0);
        if (w != 35.0f && w != 70.0f)
          wrong.fetch_add(1);
        measured.fetch_add(1);
      }
    });
  for (int i = 0; i < 2000 || measured.load() < 4000; ++i)
    SetHtmlRawTextMeasurer(i % 2 ? std::shared_ptr<IHtmlRawTextMeasurer>(half) : whole);
  stop = true;
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(half->Calls.load() + whole->Calls.load(), 0);
}

TEST(HtmlTextMeasure, ClusterCountAndEmojiClusters)
{
  struct TCase {
    QString Text;
    int Clusters;
    bool Emoji;  // of the text as one cluster
  };
  const std::vector<TCase> cases = {
      {"", 0, false},
      {"abc", 3, false},
      {"\r\n", 1, false},
      {"\n\r", 2, false},
      {QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9"), 2, true},  // flag + single indicator
      {QString::fromUtf8("\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1, true},
      {QString(QChar(0xA9)), 1, false},
      {QString(QChar(0xA9)) + QChar(0xFE0F), 1, true},
      {QString(QChar(0x2B50)), 1, true},
      {QString(QChar(0x2190)), 1, false},
      {QString(QChar(0xD800)) + "a", 2, false},  // a lone surrogate is its own cluster
      {"a" + QString(QChar(0x200D)), 1, false},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(GraphemeClusterCount(c.Text), c.Clusters) << c.Text.toStdString();
    EXPECT_EQ(IsEmojiCluster(c.Text), c.Emoji) << c.Text.toStdString();
  }
}
