/*
 * Checks TRegex, which runs on PCRE2: single and repeated matching, replacing, splitting, options,
 * error reports, limits and the cache. Offsets and lengths count UTF-16 units, with or without the
 * UTF option. Matching can run in the interpreter or as machine code; the last tests run the same
 * patterns both ways and demand equal results, limit hits included. That mode is set through the
 * static TRegex::SetJit and outlives the test, so a test that changes it restores it through a
 * guard.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <thread>

#include "platform/rtl/Regex.h"

TEST(Regex, MatchGivesGroupsWithOffsets)
{
  const TRegex re(QStringLiteral("(?<key>\\w+)=(\\d+)?(x)?"));
  EXPECT_EQ(re.CaptureCount(), 3);
  // The list starts at group 1, not at the whole match, and an unnamed group has an empty entry.
  EXPECT_EQ(re.GroupNames(), (QStringList{"key", "", ""}));
  EXPECT_EQ(re.GroupNumber("key"), 1);
  EXPECT_EQ(re.GroupNumber("nix"), -1);

  const TRegexMatch m = re.Match(QStringLiteral("-- abc=42;"));
  ASSERT_TRUE(m.Success());
  // In "-- abc=42;" the key starts at 3, "=" is at 6 and the digits are at 7 and 8, which gives
  // length 6 here and offset 7 for group 2.
  EXPECT_EQ(m.Offset(), 3);
  EXPECT_EQ(m.Length(), 6);
  EXPECT_EQ(m.Value(), QStringLiteral("abc=42"));
  // Counts the whole match as group 0, so it is one more than CaptureCount().
  EXPECT_EQ(m.GroupCount(), 4);
  EXPECT_EQ(m.Captured("key"), QStringLiteral("abc"));
  EXPECT_EQ(m.Group(2).Offset, 7);
  EXPECT_EQ(m.Group(2).Length, 2);
  EXPECT_FALSE(m.Group(3).Matched());  // did not take part
  // A group number out of range gives an unmatched group, not an error, just as an unknown name
  // gives an empty text.
  EXPECT_FALSE(m.Group(9).Matched());
  EXPECT_EQ(m.Captured("unbekannt"), QString());

  EXPECT_FALSE(re.Match(QStringLiteral("abc=1"), 4).Success());  // start behind the only match
  EXPECT_FALSE(re.Match(QStringLiteral("abc=1"), 99).Success());
  EXPECT_FALSE(re.IsMatch(QStringLiteral("---")));
}

// A subject is matched as UTF-16 (its check switched off) only when every surrogate is paired;
// the check tests sixteen units at a time, so lone and paired surrogates are put before, across
// and after such blocks. "." takes a pair whole and never a lone unit.
TEST(Regex, SubjectIsUtf16OnlyWithEverySurrogatePaired)
{
  const TRegex dot(QStringLiteral("."), TRegexOption::roUtf);
  struct Case {
    int Length, Pair, Lone;  // Pair: where a pair starts; Lone: where a lone unit replaces a letter, -1: none
    char16_t LoneUnit;
  } cases[] = {
      {40, 3, -1, 0},          {40, 15, -1, 0},         {40, 31, -1, 0},        {40, 38, -1, 0},
      {16, 14, -1, 0},         {200, 100, -1, 0},       {40, 3, 0, 0xDC00},     {40, 3, 15, 0xD800},
      {40, 3, 16, 0xDFFF},     {40, 3, 31, 0xDBFF},     {40, 3, 39, 0xD83D},    {40, 20, 5, 0xDE00},
      {17, 0, 16, 0xD800},     {200, 100, 190, 0xDC01}, {40, 20, 19, 0xD83D},   {40, 20, 22, 0xDE00},
  };
  for (const Case &c : cases) {
    QString subject(c.Length, QLatin1Char('a'));
    subject[c.Pair] = QChar(0xD83D);
    subject[c.Pair + 1] = QChar(0xDE00);
    // The lone unit is written after the pair and may sit right next to it: with a pair at 20, one
    // case puts a high surrogate at 19 and another a low one at 22.
    if (c.Lone >= 0)
      subject[c.Lone] = QChar(c.LoneUnit);
    const TRegexMatch pair = dot.Match(subject, c.Pair);
    ASSERT_TRUE(pair.Success());
    EXPECT_EQ(pair.Offset(), c.Pair);
    // Two units for one "." show that the pair was read as one character, even with a lone unit
    // elsewhere in the subject.
    EXPECT_EQ(pair.Length(), 2) << c.Length << " " << c.Pair << " " << c.Lone;
    if (c.Lone >= 0) {
      const TRegexMatch lone = dot.Match(subject, c.Lone);
      // A search from the lone unit may find a later letter or, at the end of the subject,
      // nothing; what it must not return is the lone unit itself.
      EXPECT_TRUE(!lone.Success() || lone.Offset() > c.Lone) << c.Length << " " << c.Pair << " " << c.Lone;
    }
  }
}

TEST(Regex, OptionsChangeWhatMatches)
{
  struct Case {
    const char *Pattern;
    TRegexOptions Options;
    QString Subject;
    QString Expected;  // value of the first match, "<none>" for no match
  } cases[] = {
      {"abc", {}, "xABCx", "<none>"},
      {"abc", TRegexOption::roCaseless, "xABCx", "ABC"},
      {"ä+", TRegexOption::roCaseless | TRegexOption::roUtf, "xÄäÄx", "ÄäÄ"},
      {"a.b", {}, "a\nb", "<none>"},
      {"a.b", TRegexOption::roDotAll, "a\nb", "a\nb"},
      {"^b$", {}, "a\nb\nc", "<none>"},
      {"^b$", TRegexOption::roMultiLine, "a\nb\nc", "b"},
      {"a b # comment", TRegexOption::roExtended, "xaby", "ab"},
      {"<.+>", {}, "<a><b>", "<a><b>"},
      {"<.+>", TRegexOption::roUngreedy, "<a><b>", "<a>"},
      {"^.$", TRegexOption::roUtf, QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
      {"^.$", {}, QStringLiteral("\U0001F600"), "<none>"},  // two code units without UTF
      {"b", TRegexOption::roAnchored, "ab", "<none>"},
      {"x*", TRegexOption::roNotEmpty, "abxx", "xx"},
  };
  for (const auto &c : cases) {
    const TRegexMatch m = TRegex(QString::fromUtf8(c.Pattern), c.Options).Match(c.Subject);
    EXPECT_EQ(m.Success() ? m.Value() : QStringLiteral("<none>"), c.Expected) << c.Pattern;
  }
  // Per-call options.
  const TRegex re(QStringLiteral("x*"));
  // "x*" is satisfied with nothing at offset 0, and that empty match wins; with roNotEmpty the
  // search goes on to "xx" at 2.
  EXPECT_EQ(re.Match(QStringLiteral("abxx")).Length(), 0);
  EXPECT_EQ(re.Match(QStringLiteral("abxx"), 0, TRegexOption::roNotEmpty).Value(), QStringLiteral("xx"));
  EXPECT_FALSE(TRegex(QStringLiteral("x")).Match(QStringLiteral("ax"), 0, TRegexOption::roAnchored).Success());
  // Invalid UTF-16 in the subject does not fail the call.
  QString lone = QStringLiteral("a");
  lone.append(QChar(0xD800));
  lone.append(QLatin1Char('b'));
  EXPECT_EQ(TRegex(QStringLiteral("b"), TRegexOption::roUtf).Match(lone).Offset(), 2);
}

TEST(Regex, AllMatchesStepOverEmptyMatches)
{
  auto values = [](const QList<TRegexMatch> &AList) {
    QStringList out;
    for (const auto &m : AList)
      out << QStringLiteral("%1:%2").arg(m.Offset()).arg(m.Value());
    return out;
  };
  EXPECT_EQ(values(TRegex(QStringLiteral("\\d+")).Matches(QStringLiteral("a1b22c333"))),
            (QStringList{"1:1", "3:22", "6:333"}));
  // After an empty match the search has to move on by itself. In "axxb" it is empty at 0, takes
  // "xx" from 1, is empty again before "b" at 3 and once more at the end, 4.
  EXPECT_EQ(values(TRegex(QStringLiteral("x*")).Matches(QStringLiteral("axxb"))),
            (QStringList{"0:", "1:xx", "3:", "4:"}));
  // Empty matches lie before, between and behind the two units. With UTF the middle one would
  // split the character, so only 0 and 2 remain.
  EXPECT_EQ(values(TRegex(QStringLiteral("")).Matches(QStringLiteral("\U0001F600"))).size(), 3);  // no UTF: 2 units
  EXPECT_EQ(values(TRegex(QStringLiteral(""), TRegexOption::roUtf).Matches(QStringLiteral("\U0001F600"))),
            (QStringList{"0:", "2:"}));
  EXPECT_TRUE(TRegex(QStringLiteral("z")).Matches(QStringLiteral("abc")).isEmpty());
}

TEST(Regex, ReplacementSyntax)
{
  // The match "Hallo Welt" leaves the full stop outside, which is why the expected texts end in
  // one. There is no "!" in the subject, so group 3 does not take part.
  const TRegex re(QStringLiteral("(?<vor>\\w+) (\\w+)(!)?"));
  struct Case {
    const char *Replacement;
    const char *Expected;
  } cases[] = {
      {"$2 $1", "Welt Hallo."},
      {"${vor}/${2}", "Hallo/Welt."},
      {"[$0][$&]", "[Hallo Welt][Hallo Welt]."},
      {"$$1 costs $", "$1 costs $."},
      {"<$3>", "<>."},        // group that did not take part
      {"<$9>", "<>."},        // group that does not exist
      {"<${nix}>", "<>."},    // unknown name
      {"$1$20", "HalloWelt0."},  // no group 20: one digit is taken
      {"${1", "${1."},        // unclosed brace stays literal
      {"\\1", "\\1."},        // backslash references are not special
  };
  for (const auto &c : cases)
    EXPECT_EQ(re.Replace(QStringLiteral("Hallo Welt."), QString::fromUtf8(c.Replacement)), QString::fromUtf8(c.Expected))
        << c.Replacement;

  const TRegex digits(QStringLiteral("\\d"));
  EXPECT_EQ(digits.Replace(QStringLiteral("a1b2c3"), QStringLiteral("#"), 2), QStringLiteral("a#b#c3"));
  // 0 means no replacement at all here, whereas Split takes 0 as no limit.
  EXPECT_EQ(digits.Replace(QStringLiteral("a1b2c3"), QStringLiteral("#"), 0), QStringLiteral("a1b2c3"));
  // "x*" is empty at 0, 1, 2 and 3, so a dash goes before each letter and one at the end.
  EXPECT_EQ(TRegex(QStringLiteral("x*")).Replace(QStringLiteral("abc"), QStringLiteral("-")), QStringLiteral("-a-b-c-"));
  EXPECT_EQ(digits.Replace(QStringLiteral("a1b2"),
                           [](const TRegexMatch &AMatch) { return QString::number(AMatch.Value().toInt() * 10); }),
            QStringLiteral("a10b20"));

  // Two-digit group numbers.
  QString pattern;
  // Twelve groups, "a" to "l". As group 12 exists, "$12" takes both digits and gives "l"; then
  // "$1" gives "a". With only three groups, "$20" above was read as "$2" followed by "0".
  for (int i = 0; i < 12; ++i)
    pattern += QStringLiteral("(%1)").arg(QChar('a' + i));
  EXPECT_EQ(TRegex(pattern).Replace(QStringLiteral("abcdefghijkl"), QStringLiteral("$12$1")), QStringLiteral("la"));
}

TEST(Regex, SplitKeepsCapturedSeparators)
{
  struct Case {
    const char *Pattern;
    const char *Subject;
    // The largest number of pieces, 0 for no limit; with 2, "a,b,c,d" is cut once and the rest
    // stays whole.
    int Limit;
    // Only groups that took part go between the pieces: in "a,b;c" each separator fills one of the
    // two groups, and the other adds no empty entry. The empty pattern adds no empty pieces at the
    // ends, and an empty subject gives one empty piece.
    QStringList Expected;
  } cases[] = {
      {",", "a,b,,c", 0, {"a", "b", "", "c"}},
      {",", ",a,", 0, {"", "a", ""}},
      {"(,)|(;)", "a,b;c", 0, {"a", ",", "b", ";", "c"}},
      {"\\s*(-)\\s*", "1 - 2-3", 0, {"1", "-", "2", "-", "3"}},
      {",", "a,b,c,d", 2, {"a", "b,c,d"}},
      {",", "a,b,c", 1, {"a,b,c"}},
      {"", "abc", 0, {"a", "b", "c"}},
      {"x", "", 0, {""}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TRegex(QString::fromUtf8(c.Pattern)).Split(QString::fromUtf8(c.Subject), c.Limit), c.Expected)
        << c.Pattern << " / " << c.Subject;
}

TEST(Regex, BadPatternsRaiseWithMessageAndOffset)
{
  try {
    TRegex re(QStringLiteral("ab(c"));
    FAIL() << "no exception";
  } catch (const ERegularExpressionError &e) {
    // Offset 4 is the end of "ab(c", where the closing parenthesis turns out to be missing.
    EXPECT_TRUE(e.Message().contains(QStringLiteral("offset 4"))) << e.what();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("missing closing parenthesis"))) << e.what();
  }
  EXPECT_THROW(TRegex::Cached(QStringLiteral("[z-a]")), ERegularExpressionError);
  // A default-constructed object has nothing to match with.
  EXPECT_THROW(TRegex().Match(QStringLiteral("x")), ERegularExpressionError);
}

TEST(Regex, HostileInputHitsTheLimitInsteadOfHanging)
{
  // Forty letters can be divided among the repeats of (a+)+ in 2^39 ways, and the "!" makes each
  // of them fail, so plain backtracking from the first letter alone would not end in useful time.
  const QString subject = QString(40, QLatin1Char('a')) + QLatin1Char('!');
  const TRegex re(QStringLiteral("(a+)+$"));
  QElapsedTimer t;
  t.start();
  EXPECT_THROW(re.Match(subject), ERegularExpressionError);
  EXPECT_THROW(re.Replace(subject, QStringLiteral("x")), ERegularExpressionError);
  EXPECT_LT(t.elapsed(), 20000);  // generous: only guards against an unbounded run

  TRegex tight(QStringLiteral("(a|b)*c"));
  // The "x" put before the "c" cuts the letters off from it, so a try from the first letter has to
  // back out through 5000 repetitions, and a limit of 1000 is soon used up.
  tight.SetMatchLimit(1000);
  const QString many = QString(5000, QLatin1Char('a'));
  try {
    tight.Match(many + QStringLiteral("xc"));
    FAIL() << "no exception";
  } catch (const ERegularExpressionError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("too complex")));
  }
  TRegex shallow(QStringLiteral("(?:(a)|b)*c"));
  // The depth grows with the repetitions, as each leaves a position to go back to: 5000 letters
  // against a limit of 10.
  shallow.SetDepthLimit(10);
  EXPECT_THROW(shallow.Match(many + QLatin1Char('c')), ERegularExpressionError);
  // The same pattern with the normal limits is fine.
  EXPECT_TRUE(TRegex(QStringLiteral("(?:(a)|b)*c")).IsMatch(many + QLatin1Char('c')));
}

TEST(Regex, CacheIsPerThreadAndKeyedByOptions)
{
  TRegex::ClearCache();
  const TRegex a = TRegex::Cached(QStringLiteral("ab"));
  // Same text, other options: if the cache key held the text alone, this would return the
  // case-sensitive expression from the line before.
  const TRegex b = TRegex::Cached(QStringLiteral("ab"), TRegexOption::roCaseless);
  EXPECT_FALSE(a.IsMatch(QStringLiteral("AB")));
  EXPECT_TRUE(b.IsMatch(QStringLiteral("AB")));
  EXPECT_EQ(b.Options(), TRegexOptions(TRegexOption::roCaseless));
  EXPECT_EQ(TRegex::Cached(QStringLiteral("ab")).Pattern(), QStringLiteral("ab"));

  // Compiled code is shared read-only across threads; each thread gets its own cache.
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&ok, &a, i] {
      // Collected in a local and written once to the thread's own element of ok, which the main
      // thread reads only after join().
      bool good = true;
      for (int n = 0; n < 200; ++n) {
        // a was compiled on the main thread and is used by four threads at once, whereas Cached()
        // below works on the calling thread's own cache.
        good = good && a.Matches(QStringLiteral("ab ab ab")).size() == 3;
        good = good && TRegex::Cached(QStringLiteral("(\\d+)")).Replace(QStringLiteral("x1y22"), QStringLiteral("<$1>")) ==
                           QStringLiteral("x<1>y<22>");
      }
      ok[i] = good;
    });
  for (auto &t : threads)
    t.join();
  for (bool b2 : ok)
    EXPECT_TRUE(b2);
}

namespace {

// Restores the machine-code mode a test changed.
struct TJitModeGuard {
  // The mode is read at construction, so the guard has to be created before the first SetJit().
  // The destructor also runs when an assertion leaves the test early.
  TRegexJit Saved = TRegex::Jit();
  ~TJitModeGuard() { TRegex::SetJit(Saved); }
};

// Every match with the offsets and texts of all groups, then a replacement and a split, as one
// text; a limit hit is part of the answer.
QString Describe(const QString &APattern, TRegexOptions AOptions, const QString &ASubject)
{
  QString out;
  try {
    const TRegex re(APattern, AOptions);
    for (const TRegexMatch &m : re.Matches(ASubject)) {
      out += QStringLiteral("[");
      for (int g = 0; g < m.GroupCount(); ++g)
        out += QStringLiteral("%1:%2:%3|").arg(m.Group(g).Offset).arg(m.Group(g).Length).arg(m.Group(g).Value);
      out += QStringLiteral("]");
    }
    // Options given per call and a start behind the first unit are compared too; a failed match
    // adds its offset and length like any other.
    const TRegexMatch first = re.Match(ASubject, 1, TRegexOption::roNotEmpty);
    out += QStringLiteral(" first@1=%1:%2").arg(first.Offset()).arg(first.Length());
    out += QStringLiteral(" anchored@1=%1").arg(re.Match(ASubject, 1, TRegexOption::roAnchored).Length());
    out += QStringLiteral(" replace=") + re.Replace(ASubject, QStringLiteral("<$0|$1>"));
    out += QStringLiteral(" split=") + re.Split(ASubject).join(QLatin1Char('/'));
  } catch (const ERegularExpressionLimit &) {
    // Text gathered before the limit is kept, so both modes have to get equally far before they
    // stop.
    out += QStringLiteral(" <limit>");
  }
  return out;
}

} // namespace

TEST(Regex, MachineCodeGivesTheInterpretersMatches)
{
  if (!TRegex::JitSupported())
    GTEST_SKIP() << "PCRE2 has no JIT on this machine";
  const TJitModeGuard guard;
  QString lone = QStringLiteral("ab");
  lone.append(QChar(0xDC00));  // a low surrogate alone
  lone += QStringLiteral("cd\U0001F600e");
  const QString script = QStringLiteral(
      "const btn = document.getElementById('go');\n"
      "btn.addEventListener('click', function (e) { e.preventDefault(); }, { once: true, passive: false });\n"
      "// btn.addEventListener('hover', f)\n"
      "el.removeEventListener(\"Click\", handler, true); ctrl.abort(); x.dispatchEvent(new CustomEvent('x', {detail: 2}));\n");
  struct Case {
    const char *Pattern;
    TRegexOptions Options;
    QString Subject;
  } cases[] = {
      {"(\\w+)\\.addEventListener\\(\\s*(['\"])([^'\"]+)\\2\\s*,\\s*(\\w+|function\\s*\\([^)]*\\))",
       TRegexOption::roUtf, script},
      {"(?<target>\\w+)\\.(add|remove)EventListener\\s*\\(", TRegexOption::roUtf | TRegexOption::roCaseless, script},
      {"\\{\\s*once\\s*:\\s*(true|false)(?:\\s*,\\s*passive\\s*:\\s*(\\w+))?", TRegexOption::roUtf, script},
      {"//[^\\n]*|/\\*.*?\\*/", TRegexOption::roUtf | TRegexOption::roDotAll, script},
      {"^\\s*(\\w+)", TRegexOption::roUtf | TRegexOption::roMultiLine, script},
      {"new\\s+CustomEvent\\((.*?)\\)", TRegexOption::roUtf | TRegexOption::roUngreedy, script},
      {"(?:(a)|b)*c", {}, QStringLiteral("ababcabc")},
      {"x*", {}, QStringLiteral("axxbx")},
      {"x*", TRegexOption::roNotEmpty, QStringLiteral("axxbx")},
      {"", TRegexOption::roUtf, QStringLiteral("a\U0001F600b")},
      {"", {}, QStringLiteral("a\U0001F600b")},
      {".", TRegexOption::roUtf, lone},
      {"[^a]+", TRegexOption::roUtf, lone},
      {"\\w+", TRegexOption::roUtf | TRegexOption::roCaseless, QStringLiteral("Straße ÄÖÜ äöü")},
      {"ä+", TRegexOption::roUtf | TRegexOption::roCaseless, QStringLiteral("xÄäÄxä")},
      {"(a)|(b)|(c)", TRegexOption::roNoAutoCapture, QStringLiteral("cab")},
      {"(?<n>a)|(b)", TRegexOption::roNoAutoCapture, QStringLiteral("cab")},
      {"b", TRegexOption::roAnchored, QStringLiteral("bab")},
      {"a b # spaces and a comment", TRegexOption::roExtended, QStringLiteral("xaby ab")},
      {"(?=(\\d\\d))", {}, QStringLiteral("12345")},
      {"a\\Kb", {}, QStringLiteral("abab")},
      {"(?<=a)b|c$", TRegexOption::roMultiLine, QStringLiteral("ab\nc\nbc")},
      {"(\\d+)(?:px|em)?", {}, QStringLiteral("width: 12px; 3em; 7")},
      {"(a+)+$", {}, QString(40, QLatin1Char('a')) + QLatin1Char('!')},  // both stop at the limit
  };
  for (const auto &c : cases) {
    const QString pattern = QString::fromUtf8(c.Pattern);
    // The interpreter runs first: its text is the expected answer for the machine code.
    TRegex::SetJit(TRegexJit::rjOff);
    const QString interpreted = Describe(pattern, c.Options, c.Subject);
    TRegex::SetJit(TRegexJit::rjAlways);
    const QString compiled = Describe(pattern, c.Options, c.Subject);
    EXPECT_EQ(compiled, interpreted) << c.Pattern;
    EXPECT_FALSE(interpreted.isEmpty());
  }
  EXPECT_TRUE(Describe(QStringLiteral("(a+)+$"), {}, QString(40, QLatin1Char('a')) + QLatin1Char('!'))
                  .endsWith(QStringLiteral("<limit>")));

  // Which matches ran as machine code: none when off, from the first when always, and in the
  // normal mode once a pattern has done some work (a long subject or many short ones).
  struct Mode {
    TRegexJit Jit;
    int ShortRuns;
    QString Subject;
    bool Expected;
  } modes[] = {
      {TRegexJit::rjOff, 1000, script, false},
      {TRegexJit::rjAlways, 1, QStringLiteral("x"), true},
      {TRegexJit::rjAuto, 1, QStringLiteral("x"), false},
      {TRegexJit::rjAuto, 1000, QStringLiteral("x"), true},
      {TRegexJit::rjAuto, 1, QString(64 * 1024, QLatin1Char('x')), true},
  };
  for (const auto &m : modes) {
    TRegex::SetJit(m.Jit);
    // The object is new for each mode, so matches run under an earlier mode do not count towards
    // this one's switch to machine code.
    const TRegex re(QStringLiteral("\\w+\\("));
    for (int i = 0; i < m.ShortRuns; ++i)
      re.IsMatch(m.Subject);
    // Asked before the Matches() below, whose run over the script is further work and could itself
    // bring on machine code in the normal mode.
    EXPECT_EQ(re.HasMachineCode(), m.Expected) << int(m.Jit) << " " << m.ShortRuns;
    // Counts the names directly followed by "(", the one in the script's comment line included;
    // the blank in "function (e)" keeps that one out.
    EXPECT_EQ(re.Matches(script).size(), 8);  // getElementById( … CustomEvent(
  }
}

TEST(Regex, MachineCodeKeepsTheDepthLimit)
{
  if (!TRegex::JitSupported())
    GTEST_SKIP() << "PCRE2 has no JIT on this machine";
  const TJitModeGuard guard;
  // Every repetition of the group leaves backtracking positions behind: at 50,000 the machine
  // stack runs out (from about 30,000) and the interpreter finds the match within its depth
  // limit; at 100,000 the depth limit stops both modes.
  const TRegex re(QStringLiteral("(?:(a)|b)*c"));
  struct Case {
    int Length;
    bool Limit;
  } cases[] = {{1000, false}, {50'000, false}, {100'000, true}};
  for (const auto &c : cases)
    for (const TRegexJit mode : {TRegexJit::rjOff, TRegexJit::rjAlways}) {
      TRegex::SetJit(mode);
      const QString subject = QString(c.Length, QLatin1Char('a')) + QLatin1Char('c');
      bool limit = false;
      int length = -1;
      try {
        length = re.Match(subject).Length();
      } catch (const ERegularExpressionLimit &) {
        // Only the limit is caught: any other exception leaves the test body and fails the test.
        limit = true;
      }
      EXPECT_EQ(limit, c.Limit) << c.Length << " mode " << int(mode);
      if (!c.Limit) {
        EXPECT_EQ(length, c.Length + 1) << c.Length << " mode " << int(mode);
      }
    }
  // A tightened depth limit is counted by the interpreter even where machine code is on.
  TRegex::SetJit(TRegexJit::rjAlways);
  TRegex shallow(QStringLiteral("(?:(a)|b)*c"));
  // 100 repetitions are far beyond 10, yet 1000 matched above with the normal limit, so the
  // exception can only come from the tightened one.
  shallow.SetDepthLimit(10);
  EXPECT_THROW(shallow.Match(QString(100, QLatin1Char('a')) + QLatin1Char('c')), ERegularExpressionLimit);
}
