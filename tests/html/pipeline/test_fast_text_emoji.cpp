#include <gtest/gtest.h>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.TextScripts.h"

#include <QFile>

using namespace kivHtml;

TEST(HtmlFastText, SameIndexPosAndContains)
{
  EXPECT_TRUE(FastSameText(u"TABLE", u"table"));
  EXPECT_TRUE(FastSameText(u"", u""));
  EXPECT_FALSE(FastSameText(u"table", u"tables"));
  // Only A-Z fold: umlauts and accented capitals, the sharp s and the Kelvin sign stay apart.
  EXPECT_FALSE(FastSameText(u"\u00C4", u"\u00E4"));
  EXPECT_FALSE(FastSameText(u"\u00C9T\u00C9", u"\u00E9t\u00E9"));
  EXPECT_FALSE(FastSameText(u"stra\u00DFe", u"strasse"));
  EXPECT_FALSE(FastSameText(u"\u212A", u"k"));
  // A surrogate pair only equals the same pair.
  EXPECT_TRUE(FastSameText(u"a\U0001F600", u"A\U0001F600"));
  EXPECT_FALSE(FastSameText(u"a\U0001F600", u"a\U0001F601"));

  EXPECT_EQ(FastIndexText(u"td", {u"tr", u"TD", u"td"}), 1);
  EXPECT_EQ(FastIndexText(u"th", {u"tr", u"td"}), -1);
  EXPECT_EQ(FastIndexText(u"th", std::initializer_list<QStringView>{}), -1);
  const QStringView names[] = {u"a", u"b", u"c"};
  EXPECT_EQ(FastIndexText(u"C", names, 2), 2);
  EXPECT_EQ(FastIndexText(u"C", names, 1), -1);

  // Twelve units holding the same tag name twice: capitals at 2..5, small letters at 8..11.
  const QStringView text = u"xSPANxxspanx";
  ASSERT_EQ(text.size(), 12);
  struct TCase {
    QStringView Sub;
    qsizetype Start;
    qsizetype Expected;
  } cases[] = {
      {u"span", 3, 8}, {u"span", 1, 2},  {u"span", 0, 2},   {u"span", -5, 2}, {u"span", 2, 2},  {u"span", 9, 0},
      {u"span", 100, 0}, {u"", 1, 0},    {u"x", 12, 12},    {u"x", 13, 0},    {u"spanx", 8, 8}, {u"spanxy", 1, 0},
      {u"XX", 1, 6},     {u"\u00C4", 1, 0},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(FastPosText(c.Sub, text, c.Start), c.Expected) << c.Sub.toString().toStdString() << " from " << c.Start;
  // The start may lie beyond the last possible match without reading past the text: a view of
  // the first five units of a longer buffer must not find the match that follows it.
  const QString buffer = QStringLiteral("abcdeSPAN");
  EXPECT_EQ(FastPosText(u"span", QStringView(buffer).left(5), 2), 0);
  EXPECT_EQ(FastPosText(u"e", QStringView(buffer).left(5), 5), 5);

  EXPECT_TRUE(FastContainsText(u"Content-Type: TEXT/html", u"text/HTML"));
  EXPECT_FALSE(FastContainsText(u"abc", u""));
  EXPECT_FALSE(FastContainsText(u"", u"a"));
  EXPECT_TRUE(FastStartsText(u"", u""));
  EXPECT_TRUE(FastEndsText(u"", u"abc"));
}

TEST(HtmlEmojiCore, CodePointClasses)
{
  struct TCase {
    char32_t Cp;
    bool Vs, Skin, Ri, Tag, Comb, Ext, Pres, Emoji;
  } cases[] = {
      {u'a', false, false, false, false, false, false, false, false},
      {0x0301, false, false, false, false, true, true, false, false},
      {0x20E3, false, false, false, false, true, true, false, false},
      {0xFE0F, true, false, false, false, false, true, false, false},
      {0xFE0E, true, false, false, false, false, true, false, false},
      {0xE0100, true, false, false, false, false, true, false, false},
      {0x1F3FB, false, true, false, false, false, true, true, true},
      {0x1F1E6, false, false, true, false, false, false, true, true},
      {0x1F1FF, false, false, true, false, false, false, true, true},
      {0x1F200, false, false, false, false, false, false, true, true},
      {0xE0020, false, false, false, true, false, true, false, false},
      {0xE007F, false, false, false, true, false, true, false, false},
      {0x1F600, false, false, false, false, false, false, true, true},
      {0x2B50, false, false, false, false, false, false, true, true},
      {0x00A9, false, false, false, false, false, false, false, true},
      {0x2122, false, false, false, false, false, false, false, true},
      {0x2934, false, false, false, false, false, false, false, true},
      {0x2B05, false, false, false, false, false, false, false, true},
      {0x2B08, false, false, false, false, false, false, false, false},
      {0x200D, false, false, false, false, false, false, false, false},
      // A spacing mark is no combining mark of the emoji rules but the walker keeps it.
      {0x093E, false, false, false, false, false, true, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(uint32_t(c.Cp)));
    EXPECT_EQ(IsVariationSelector(c.Cp), c.Vs);
    EXPECT_EQ(IsSkinToneModifier(c.Cp), c.Skin);
    EXPECT_EQ(IsRegionalIndicator(c.Cp), c.Ri);
    EXPECT_EQ(IsTagCharacter(c.Cp), c.Tag);
    EXPECT_EQ(IsCombiningMark(c.Cp), c.Comb);
    EXPECT_EQ(IsGraphemeExtender(c.Cp), c.Ext);
    EXPECT_EQ(IsEmojiPresentationCodePoint(c.Cp), c.Pres);
    EXPECT_EQ(IsEmojiCodePoint(c.Cp), c.Emoji);
  }
  // Every variation selector, skin tone and tag character and every assigned combining mark is
  // an extender of the walker (its set is Unicode's, a superset of the named classes).
  for (char32_t cp = 0; cp <= 0xE01EF; ++cp) {
    const bool named = IsVariationSelector(cp) || IsSkinToneModifier(cp) || IsTagCharacter(cp) ||
                       (IsCombiningMark(cp) && IsHtmlMarkCategory(HtmlGeneralCategoryOf(cp)));
    if (named)
      ASSERT_TRUE(IsGraphemeExtender(cp)) << std::hex << uint32_t(cp);
  }
}

TEST(HtmlEmojiCore, SkipGraphemeExtenders)
{
  const QString text = QString::fromUtf8("e\u0301\u0308x\U0001F44D\U0001F3FD\uFE0F") + QChar(0xDB40) + QChar(0xDC61);
  EXPECT_EQ(SkipGraphemeExtenders(text, 1), 1);   // "e" is no extender
  EXPECT_EQ(SkipGraphemeExtenders(text, 2), 4);   // past both accents to "x"
  EXPECT_EQ(SkipGraphemeExtenders(text, 0), 1);   // below 1 counts as 1
  EXPECT_EQ(SkipGraphemeExtenders(text, 7), text.size() + 1); // skin tone, FE0F, tag: to the end
  EXPECT_EQ(SkipGraphemeExtenders(text, 99), text.size() + 1);
  EXPECT_EQ(SkipGraphemeExtenders(u"", 1), 1);
  // A lone high surrogate is no extender; a lone low one neither.
  QString lone;
  lone.append(QChar(0xD83C));
  EXPECT_EQ(SkipGraphemeExtenders(lone, 1), 1);
}

namespace {

QString Ucs(std::initializer_list<char32_t> ACps)
{
  QString s;
  for (char32_t c : ACps)
    s += QString::fromUcs4(&c, 1);
  return s;
}

} // namespace

// The edge list of the emoji rules. The walker takes Unicode's Extend set, which holds the skin
// tones: a skin tone after a flag joins the flag here instead of starting a cluster.
TEST(HtmlEmojiCore, ClustersAndCandidates)
{
  struct TCase {
    QString Text;
    QStringList Clusters;
  } cases[] = {
      {"\r\n", {"\r\n"}},
      {"\n\r", {"\n", "\r"}},
      {Ucs({0x1F1E9, 0x1F1EA}), {Ucs({0x1F1E9, 0x1F1EA})}},
      {Ucs({0x1F1E9, 0x1F1EA, 0x1F1EB}), {Ucs({0x1F1E9, 0x1F1EA}), Ucs({0x1F1EB})}},
      {Ucs({0x1F1E9, 0x1F1EA, 0x1F3FB}), {Ucs({0x1F1E9, 0x1F1EA, 0x1F3FB})}},
      {Ucs({'e', 0x301}), {Ucs({'e', 0x301})}},
      {Ucs({'1', 0xFE0F, 0x20E3}), {Ucs({'1', 0xFE0F, 0x20E3})}},
      {Ucs({0x1F468, 0x1F3FD, 0x200D, 0x1F469, 0x1F3FB, 0x200D, 0x1F467}),
       {Ucs({0x1F468, 0x1F3FD, 0x200D, 0x1F469, 0x1F3FB, 0x200D, 0x1F467})}},
      {Ucs({'a', 'b', 0x200D}), {"a", Ucs({'b', 0x200D})}},
      // Hangul: a decomposed syllable (L V T) is one character, as is L L V, LV T and LVT T; a
      // T never starts a syllable with a following V.
      {Ucs({0x1100, 0x1161, 0x11A8}), {Ucs({0x1100, 0x1161, 0x11A8})}},
      {Ucs({0x1100, 0x1100, 0x1161, 'x'}), {Ucs({0x1100, 0x1100, 0x1161}), "x"}},
      {Ucs({0xAC00, 0x11A8, 0xAC01, 0x11A8}), {Ucs({0xAC00, 0x11A8}), Ucs({0xAC01, 0x11A8})}},
      {Ucs({0xAC01, 0x1161}), {Ucs({0xAC01}), Ucs({0x1161})}},
      {Ucs({0x11A8, 0x1161}), {Ucs({0x11A8}), Ucs({0x1161})}},
      {Ucs({0xAC00, 0x1161, 0x11A8, 0x0301}), {Ucs({0xAC00, 0x1161, 0x11A8, 0x0301})}},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(SplitGraphemeClusters(c.Text), c.Clusters) << c.Text.toStdString();
    EXPECT_EQ(GraphemeClusterCount(c.Text), c.Clusters.size()) << c.Text.toStdString();
  }
  QString lone = "a";
  lone.append(QChar(0xD800));
  lone += "b";
  EXPECT_EQ(SplitGraphemeClusters(lone), QStringList({"a", QString(QChar(0xD800)), "b"}));
  char32_t cp = 0;
  int length = 0;
  ASSERT_TRUE(TryReadCodePoint(lone, 2, cp, length));
  EXPECT_EQ(cp, 0xD800u);
  EXPECT_EQ(length, 1);
  EXPECT_FALSE(TryReadCodePoint(lone, 0, cp, length));
  EXPECT_FALSE(TryReadCodePoint(lone, 4, cp, length));

  EXPECT_FALSE(IsEmojiCluster(Ucs({0xA9})));
  EXPECT_TRUE(IsEmojiCluster(Ucs({0xA9, 0xFE0F})));
  EXPECT_EQ(EmojiAssetKeyCandidates(Ucs({0xA9, 0xFE0F})), QStringList({"a9-fe0f", "a9"}));
  EXPECT_EQ(EmojiAssetKeyCandidates(Ucs({0x1F468, 0x1F3FD, 0x200D, 0x1F4BB})),
            QStringList({"1f468-1f3fd-200d-1f4bb", "1f468-200d-1f4bb", "1f468"}));
  EXPECT_TRUE(EmojiAssetKeyCandidates(u"a").isEmpty());

  const auto kinds = [](const QString &AText) {
    QString out;
    for (const TEmojiTextRun &r : SplitEmojiTextRuns(AText))
      out += (r.Kind == TEmojiTextRunKind::etrEmoji ? "E:" + r.AssetKey : "T:" + r.Text) + "|";
    return out;
  };
  EXPECT_EQ(kinds(Ucs({'h', 'i', 0x1F600, '!', '?'})), "T:hi|E:1f600|T:!?|");
  EXPECT_EQ(kinds(Ucs({0x1F600, 0x1F601})), "E:1f600|E:1f601|");
  EXPECT_EQ(kinds("plain"), "T:plain|");
  EXPECT_EQ(EmojiScaleAtLeastOne(0.5f), 1.0f);
  EXPECT_EQ(EmojiScaleAtLeastOne(2.0f), 2.0f);
}

// Unicode's emoji test file: every fully-qualified sequence is one cluster, an emoji, and its
// own code points are its first candidate key. That includes the five arrows U+2934, U+2935 and
// U+2B05-2B07 with U+FE0F, which this engine draws as emoji too.
TEST(HtmlEmojiCore, AgreesWithUnicodeEmojiTest)
{
  QFile f("/usr/share/unicode/emoji/emoji-test.txt");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "install the Debian package unicode-data";
  int sequences = 0;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine());
    const qsizetype semi = line.indexOf(u';');
    if (line.startsWith(u'#') || semi < 0 || !line.mid(semi + 1).trimmed().startsWith(u"fully-qualified"))
      continue;
    QString text;
    QStringList hex;
    for (const QString &tok : line.left(semi).split(u' ', Qt::SkipEmptyParts)) {
      const char32_t cp = tok.toUInt(nullptr, 16);
      text += QString::fromUcs4(&cp, 1);
      hex << QString::number(uint32_t(cp), 16);
    }
    ++sequences;
    const QStringList clusters = SplitGraphemeClusters(text);
    ASSERT_EQ(clusters.size(), 1) << line.toStdString();
    EXPECT_TRUE(IsEmojiCluster(text)) << line.toStdString();
    const QStringList keys = EmojiAssetKeyCandidates(text);
    ASSERT_FALSE(keys.isEmpty()) << line.toStdString();
    EXPECT_EQ(keys.front(), hex.join(u'-')) << line.toStdString();
    const auto runs = SplitEmojiTextRuns(text);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().Kind, TEmojiTextRunKind::etrEmoji);
  }
  EXPECT_EQ(sequences, 3655);
}
