/*
 * Exercises the regular expression helpers, with their per-thread cache of compiled patterns and
 * their match limits, and the log hooks through which a hit limit is reported. The limits, the log
 * sink and the enabled function outlive a single call, so tests that change them put them back for
 * those that follow.
 */
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"

#include <QStringList>

#include <stdexcept>
#include <thread>

using namespace kivHtml;

namespace {

// Collects log lines while it lives. The sink holds a pointer to this object, so the destructor
// must remove it; that also happens when a failed ASSERT leaves the test early.
struct TLogCapture {
  QStringList Lines;
  TLogCapture()
  {
    SetMailComponentLogSink([this](const QString &AChannel, const QString &AText) { Lines << AChannel + ": " + AText; });
  }
  ~TLogCapture()
  {
    SetMailComponentLogSink(nullptr);
    SetMailComponentLogEnabledFunc(nullptr);
  }
};

} // namespace

TEST(HtmlRegEx, CacheKeysAndRings)
{
  // A fresh thread starts with an empty cache and no compilations.
  std::thread([] {
    EXPECT_EQ(RegExThreadCacheCount(), 0);
    EXPECT_TRUE(RegExIsMatch("ab", "b"));
    EXPECT_TRUE(RegExIsMatch("aB", "b", TRegExOption::roIgnoreCase));
    EXPECT_EQ(RegExThreadCacheCount(), 2);
    // The key is the option number, a bar and the pattern, so the same "b" under two option sets
    // takes two entries.
    EXPECT_TRUE(RegExThreadCacheContains("64|b"));
    EXPECT_TRUE(RegExThreadCacheContains("1|b"));
    EXPECT_EQ(RegExCacheKey("x", {}), "0|x");

    // The count is compared before and after because earlier patterns have already added to it.
    const int64_t before = RegExThreadCompileCount();
    for (int i = 0; i < 7; ++i)
      RegExIsMatch("zzz", "z+");
    EXPECT_EQ(RegExThreadCompileCount() - before, 6);  // the seventh use takes the first slot again

    // Split of an empty input still takes a slot.
    const int64_t beforeSplit = RegExThreadCompileCount();
    EXPECT_TRUE(RegExSplit("", ",").isEmpty());
    EXPECT_EQ(RegExThreadCompileCount() - beforeSplit, 1);

    // The 2049th distinct pattern empties the cache first.
    for (int i = RegExThreadCacheCount(); i < 2048; ++i)
      RegExIsMatch("x", QStringLiteral("p%1").arg(i));
    // The loop starts at the current count and each numbered pattern is new, so it adds exactly
    // the entries missing up to 2048.
    EXPECT_EQ(RegExThreadCacheCount(), 2048);
    RegExIsMatch("x", "new-one");
    // Only the newcomer is left, since it is stored after the emptying.
    EXPECT_EQ(RegExThreadCacheCount(), 1);
    const int64_t again = RegExThreadCompileCount();
    RegExIsMatch("ab", "b");
    EXPECT_EQ(RegExThreadCompileCount() - again, 1);
  }).join();
}

TEST(HtmlRegEx, Operations)
{
  EXPECT_FALSE(RegExIsMatch("abc", "x*"));  // empty matches never count by default
  // Passing an empty option set replaces the default, and the empty match at the start then
  // counts.
  EXPECT_TRUE(RegExIsMatch("abc", "x*", {}));
  const TRegexMatch m = RegExMatch("width: 12px", "(\\d+)(px|em)");
  ASSERT_TRUE(m.Success());
  // "width:" and the space take places 0 to 6, so the number starts at 7.
  EXPECT_EQ(m.Offset(), 7);
  EXPECT_EQ(m.Captured(1), "12");
  EXPECT_EQ(RegExMatches("a1b22c333", "\\d+").size(), 3);
  EXPECT_EQ(RegExReplace("a-b-c", "-(\\w)", "[$1]"), "a[b][c]");
  EXPECT_EQ(RegExSplit("a, b,c", ",\\s*"), QStringList({"a", "b", "c"}));
  // Captured separators are kept in the split result, between the parts.
  EXPECT_EQ(RegExSplit("a1b", "(\\d)"), QStringList({"a", "1", "b"}));
  // Explicit capture: plain groups do not capture.
  EXPECT_EQ(RegExSplit("a1b", "(\\d)").size(), 3);
  // The count includes the whole match: that and the named group make 2, while the plain group
  // drops out.
  EXPECT_EQ(RegExMatch("a1b", "(\\d)(?<n>b)", TRegExOption::roExplicitCapture).GroupCount(), 2);
  EXPECT_TRUE(RegExIsMatch("A\nb", "a.b", TRegExOption::roIgnoreCase | TRegExOption::roSingleLine));
  EXPECT_TRUE(RegExIsMatch("x\nb", "^b", TRegExOption::roMultiLine));
  EXPECT_TRUE(RegExIsMatch("ab", "a b # comment", TRegExOption::roIgnorePatternSpace));
  // A bad pattern throws instead of passing for "no match", unlike a hit limit.
  EXPECT_THROW(RegExIsMatch("x", "(unclosed"), ERegularExpressionError);
  EXPECT_THROW(RegExIsMatch("x", "(unclosed"), ERegularExpressionError);  // still uncompiled
}

TEST(HtmlRegEx, AsciiClassesAndSurrogates)
{
  const QString nbsp(QChar(0xA0));
  // \s and \w cover ASCII only, so neither the no-break space nor "ü" belongs to them.
  EXPECT_FALSE(RegExIsMatch("a" + nbsp + "b", "a\\sb"));
  EXPECT_TRUE(RegExIsMatch("a b", "a\\sb"));
  EXPECT_FALSE(RegExIsMatch(QString::fromUtf8("ü"), "^\\w$"));
  // A surrogate pair is one character.
  EXPECT_TRUE(RegExIsMatch(QString::fromUtf8("a😀b"), "^a.b$"));
}

TEST(HtmlRegEx, LimitHitIsNoMatchAndLogged)
{
  TLogCapture log;
  SetRegExMatchLimits(10'000, 1'000);
  // The "!" rules out a match, yet 30 letters can be divided among the nested repeats in 2^29
  // ways, so backtracking runs into the lowered limit.
  const QString subject = QString(30, u'a') + "!";
  const QString pattern = "^(a+)+$";
  EXPECT_FALSE(RegExIsMatch(subject, pattern));
  EXPECT_FALSE(RegExMatch(subject, pattern).Success());
  EXPECT_TRUE(RegExMatches(subject, pattern).isEmpty());
  // When the limit is hit, replace and split hand back the subject unchanged.
  EXPECT_EQ(RegExReplace(subject, pattern, "x"), subject);
  EXPECT_EQ(RegExSplit(subject, "(a+)+$"), QStringList({subject}));
  // Restored before the ASSERT, which would otherwise return early and leave the low limits to
  // later tests. The five lines are one for each call above.
  SetRegExMatchLimits(TRegex::DefaultMatchLimit, TRegex::DefaultDepthLimit);
  ASSERT_EQ(log.Lines.size(), 5);
  EXPECT_TRUE(log.Lines[0].startsWith("MAILHTML: "));
}

TEST(HtmlLog, Hooks)
{
  // Without a sink logging is off, and a message is dropped quietly.
  EXPECT_FALSE(MailComponentLogEnabled());
  MailComponentLog("MAILHTML", "nobody listens");

  TLogCapture log;
  EXPECT_TRUE(MailComponentLogEnabled());
  MailComponentLog("MAILHTML", "one");
  ASSERT_EQ(log.Lines, QStringList({"MAILHTML: one"}));

  SetMailComponentLogEnabledFunc([] { return false; });
  MailComponentLog("MAILHTML", "two");
  // An enabled function that throws counts as "off" and its exception stays inside, so neither
  // "two" nor "three" arrives.
  SetMailComponentLogEnabledFunc([]() -> bool { throw std::runtime_error("broken"); });
  EXPECT_FALSE(MailComponentLogEnabled());
  MailComponentLog("MAILHTML", "three");
  EXPECT_EQ(log.Lines.size(), 1);

  // The enabled function has to go first, or the message would never reach the new sink. Unlike
  // the enabled function's, a sink's exception does reach the caller.
  SetMailComponentLogEnabledFunc(nullptr);
  SetMailComponentLogSink([](const QString &, const QString &) { throw std::runtime_error("sink"); });
  EXPECT_THROW(MailComponentLog("MAILHTML", "four"), std::runtime_error);
}
