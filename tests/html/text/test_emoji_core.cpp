// The emoji core beside IsEmojiCluster: code points read with their length, clusters split,
// asset keys and their candidates, emoji and text runs, and the emoji scale.
#include <gtest/gtest.h>

#include <limits>

#include "html/dom/kivHtml.TextUtils.h"

using namespace kivHtml;

// Pins how UTF-16 text is taken apart, from single code points up to clusters, asset keys and
// runs. The tests share no state: each feeds literal strings to free functions and compares the
// results. Unpaired surrogates, joiners and variation selectors appear on purpose, since such
// input must still give a definite answer.
TEST(HtmlEmojiCore, TryReadCodePoint)
{
  // Six UTF-16 units under one-based indexes: 2 and 3 are the emoji's surrogate pair, 4 a lone
  // high surrogate, 6 a lone low one. Index 3 lands inside the pair and yields just that half,
  // length 1; 0, 7 and -3 are refused.
  const QString text = QString::fromUtf16(u"a\U0001F600") + QChar(0xD800) + "b" + QChar(0xDC00);
  const std::tuple<int, bool, char32_t, int> cases[] = {
      {0, false, 0, 0}, {1, true, U'a', 1}, {2, true, 0x1F600, 2}, {3, true, 0xDE00, 1},
      {4, true, 0xD800, 1}, {5, true, U'b', 1}, {6, true, 0xDC00, 1}, {7, false, 0, 0}, {-3, false, 0, 0}};
  for (const auto &[index, ok, cp, length] : cases) {
    char32_t got = 0;
    int len = 0;
    EXPECT_EQ(TryReadCodePoint(text, index, got, len), ok) << index;
    if (ok) {
      EXPECT_EQ(got, cp) << index;
      EXPECT_EQ(len, length) << index;
    }
  }
}

TEST(HtmlEmojiCore, SplitGraphemeClusters)
{
  // Regional indicators pair from the left, so D, E, F give one flag and a lone F. CR LF is one
  // cluster, LF CR two.
  const std::pair<QString, QStringList> cases[] = {
      {"", {}},
      {"\r\n", {"\r\n"}},
      {"\n\r", {"\n", "\r"}},
      {QString::fromUtf16(u"\U0001F1E9\U0001F1EA\U0001F1EB"), {QString::fromUtf16(u"\U0001F1E9\U0001F1EA"), QString::fromUtf16(u"\U0001F1EB")}},
      {QString::fromUtf16(u"e\u0301x"), {QString::fromUtf16(u"e\u0301"), "x"}},
      {QString::fromUtf16(u"1\uFE0F\u20E3"), {QString::fromUtf16(u"1\uFE0F\u20E3")}},
      {QString::fromUtf16(u"a\u200D"), {QString::fromUtf16(u"a\u200D")}},
      {QString(QChar(0xD800)) + "a", {QString(QChar(0xD800)), "a"}},
  };
  for (const auto &[text, clusters] : cases) {
    EXPECT_EQ(SplitGraphemeClusters(text), clusters) << text.toStdString();
    // No unit may be lost in splitting, not even a lone surrogate.
    EXPECT_EQ(SplitGraphemeClusters(text).join(QString()), text);
    EXPECT_EQ(SplitGraphemeClusters(text).size(), GraphemeClusterCount(text));
  }
}

TEST(HtmlEmojiCore, AssetKeysAndCandidates)
{
  EXPECT_EQ(BuildEmojiAssetKey(QString::fromUtf16(u"\U0001F600"), true, true, false), "1f600");
  EXPECT_EQ(EmojiAssetKeyCandidates(QString::fromUtf16(u"\u00A9")), QStringList());
  EXPECT_EQ(EmojiAssetKeyCandidates(QString::fromUtf16(u"\u00A9\uFE0F")), (QStringList{"a9-fe0f", "a9"}));
  // A man with a skin tone at a laptop: full key, without the tone, the man alone.
  EXPECT_EQ(EmojiAssetKeyCandidates(QString::fromUtf16(u"\U0001F468\U0001F3FD\u200D\U0001F4BB")),
            (QStringList{"1f468-1f3fd-200d-1f4bb", "1f468-200d-1f4bb", "1f468"}));
  EXPECT_EQ(EmojiAssetKeyCandidates(QString::fromUtf16(u"1\uFE0F\u20E3")), (QStringList{"31-fe0f-20e3", "31-20e3"}));
  // Keys are lowercased before the duplicate check, so "1F600" adds nothing; the empty key is
  // dropped too.
  QStringList keys{"1f600"};
  AddEmojiAssetKey(keys, "1F600");
  AddEmojiAssetKey(keys, "");
  AddEmojiAssetKey(keys, "A9");
  EXPECT_EQ(keys, (QStringList{"1f600", "a9"}));
}

TEST(HtmlEmojiCore, EmojiTextRunsAndScale)
{
  // Flattens a run to kind, text and key; text runs have an empty key, hence their trailing colon.
  auto describe = [](const QString &AText) {
    QStringList out;
    for (const TEmojiTextRun &r : SplitEmojiTextRuns(AText))
      out << (r.Kind == TEmojiTextRunKind::etrEmoji ? "E:" : "T:") + r.Text + ":" + r.AssetKey;
    return out;
  };
  EXPECT_EQ(describe(QString::fromUtf16(u"ab\U0001F600cd")),
            (QStringList{"T:ab:", QString::fromUtf16(u"E:\U0001F600:1f600"), "T:cd:"}));
  // Adjacent emoji stay separate runs, since each needs its own asset key.
  EXPECT_EQ(describe(QString::fromUtf16(u"\U0001F600\u2764\uFE0F")),
            (QStringList{QString::fromUtf16(u"E:\U0001F600:1f600"), QString::fromUtf16(u"E:\u2764\uFE0F:2764-fe0f")}));
  EXPECT_EQ(describe("plain text"), (QStringList{"T:plain text:"}));
  EXPECT_TRUE(SplitEmojiTextRuns("").empty());
  EXPECT_EQ(EmojiScaleAtLeastOne(0.5f), 1.0f);
  EXPECT_EQ(EmojiScaleAtLeastOne(2.0f), 2.0f);
  EXPECT_EQ(EmojiScaleAtLeastOne(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}
