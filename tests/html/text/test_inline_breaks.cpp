// Line break opportunities between tokens: the pair rules against Unicode's LineBreakTest.txt for
// the classes they cover, the dictionary words of Thai, and lines of the inline layout that must
// not start with a closing mark or end after an opening one.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <QFile>
#include <QTextStream>

#include <cmath>

#include "html/text/kivHtml.InlineBreaks.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "text_inline_util.h"

using namespace kivHtml;
using namespace kivTextTest;

namespace {

// The classes the pair rules tell apart exactly; cases holding others (Hebrew letters, Hangul
// jamo, regional indicators, emoji modifiers, complex context, hard breaks) are left out.
bool BreakPeerCovered(char32_t ACp)
{
  switch (u_getIntPropertyValue(UChar32(ACp), UCHAR_LINE_BREAK)) {
  case U_LB_ALPHABETIC: case U_LB_AMBIGUOUS: case U_LB_UNKNOWN: case U_LB_IDEOGRAPHIC: case U_LB_NUMERIC:
  case U_LB_SPACE: case U_LB_OPEN_PUNCTUATION: case U_LB_CLOSE_PUNCTUATION: case U_LB_CLOSE_PARENTHESIS:
  case U_LB_EXCLAMATION: case U_LB_INFIX_NUMERIC: case U_LB_BREAK_SYMBOLS: case U_LB_NONSTARTER:
  case U_LB_CONDITIONAL_JAPANESE_STARTER: case U_LB_BREAK_AFTER: case U_LB_HYPHEN: case U_LB_BREAK_BEFORE:
  case U_LB_BREAK_BOTH: case U_LB_QUOTATION: case U_LB_GLUE: case U_LB_WORD_JOINER: case U_LB_ZWSPACE:
  case U_LB_ZWJ: case U_LB_COMBINING_MARK: case U_LB_INSEPARABLE: case U_LB_PREFIX_NUMERIC:
  case U_LB_POSTFIX_NUMERIC: case U_LB_CONTINGENT_BREAK:
    return true;
  default:
    return false;
  }
}

QStringList BreakLines(const THtmlTextLayoutTokens &ATokens)
{
  QStringList lines;
  float lastBottom = -1e9f;
  for (const THtmlTextLayoutToken &t : ATokens) {
    if (lines.isEmpty() || std::fabs(t.Rect.Bottom - lastBottom) > 0.5f)
      lines << QString();
    lastBottom = t.Rect.Bottom;
    lines.last() += t.Text;
  }
  return lines;
}

} // namespace

// Every case of LineBreakTest.txt (Unicode 15.0, numbers tailored as its header says) made only
// of covered classes: the answer at each position inside the text equals the file's.
TEST(HtmlInlineBreaks, LineBreakTestPairs)
{
  QFile f(QStringLiteral("/usr/share/unicode/auxiliary/LineBreakTest.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << "install the Debian package unicode-data";
  QTextStream in(&f);
  int cases = 0, positions = 0, lineNo = 0;
  QStringList wrong;
  int wrongCount = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine().section(QLatin1Char('#'), 0, 0).trimmed();
    ++lineNo;
    if (line.isEmpty())
      continue;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<char32_t> cps;
    std::vector<bool> breaks; // breaks[i]: opportunity before cps[i]
    bool covered = true;
    for (const QString &p : parts) {
      if (p == QStringLiteral("\u00F7") || p == QStringLiteral("\u00D7")) {
        breaks.push_back(p == QStringLiteral("\u00F7"));
        continue;
      }
      const char32_t cp = p.toUInt(nullptr, 16);
      covered = covered && BreakPeerCovered(cp);
      cps.push_back(cp);
    }
    if (!covered || breaks.size() != cps.size() + 1)
      continue;
    ++cases;
    const QString text = QString::fromUcs4(cps.data(), qsizetype(cps.size()));
    std::vector<int> starts;
    for (int i = 0, at = 0; i < int(cps.size()); ++i) {
      starts.push_back(at);
      at += cps[size_t(i)] > 0xFFFF ? 2 : 1;
    }
    for (size_t i = 1; i < cps.size(); ++i) {
      ++positions;
      const bool ours = LineBreakAllowedBetween(QStringView(text).left(starts[i]), QStringView(text).mid(starts[i]));
      if (ours != breaks[i] && ++wrongCount <= 12)
        wrong << QStringLiteral("line %1 position %2: %3").arg(lineNo).arg(i).arg(line);
    }
  }
  EXPECT_GT(cases, 3000);
  EXPECT_EQ(wrongCount, 0) << wrong.join(QLatin1Char('\n')).toStdString();
  RecordProperty("cases", cases);
  RecordProperty("positions", positions);
}

// Thai is written without spaces: a run is cut into dictionary words, each a segment.
TEST(HtmlInlineBreaks, ThaiRunsBreakIntoWords)
{
  const QString hello = QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35");  // sawatdi
  const QString polite = QStringLiteral("\u0E04\u0E23\u0E31\u0E1A");             // khrap
  const THtmlParagraphFragment f = InlineText(hello + polite + QStringLiteral("!"));
  THtmlLayoutSegment s;
  QStringList segments;
  for (int at = 0; NextLayoutSegment(f, at, s); at = s.Start + s.Length)
    segments << f.Text.mid(s.Start, s.Length);
  EXPECT_EQ(segments, QStringList({hello, polite + QStringLiteral("!")}));
  EXPECT_EQ(ComplexContextWordEnd(f.Text, 0, int(hello.size() + polite.size())), hello.size());
  EXPECT_TRUE(IsComplexContextCodePoint(0x0E2A));
  EXPECT_FALSE(IsComplexContextCodePoint(0x0E31)); // a mark goes with its letter
  EXPECT_FALSE(IsComplexContextCodePoint(u'a'));

  TInlineMachine machine;
  THtmlParagraphs ps{InlineParagraph({InlineText(hello + polite)})};
  EXPECT_EQ(BreakLines(InlineLayout(machine.Metrics.get(), ps, 40).Tokens), QStringList({hello, polite}));
}

// Lines at a box width where the plain token break would start a line with a closing mark, a
// small kana or the word after an opening bracket (fake measurer: 8 px per character at 16 px).
TEST(HtmlInlineBreaks, LinesKeepPunctuationWithItsWord)
{
  struct TCase {
    const char *Name;
    QString Text;
    float Width;
    QStringList Lines;
  };
  const QList<TCase> cases = {
      {"exclamation mark after a space", QStringLiteral("Dit Bonjour !"), 96,
       {QStringLiteral("Dit"), QStringLiteral("Bonjour !")}},
      {"a line without another opportunity overflows", QStringLiteral("Bonjour !"), 64, {QStringLiteral("Bonjour !")}},
      {"question mark after a space", QStringLiteral("Vraiment ?"), 72, {QStringLiteral("Vraiment ?")}},
      {"ideographic full stop", QStringLiteral("\u6F22\u5B57\u6F22\u5B57\u3002\u6F22"), 32,
       {QStringLiteral("\u6F22\u5B57\u6F22"), QStringLiteral("\u5B57\u3002\u6F22")}},
      {"ideographic comma", QStringLiteral("\u6F22\u5B57\u6F22\u5B57\u3001"), 32,
       {QStringLiteral("\u6F22\u5B57\u6F22"), QStringLiteral("\u5B57\u3001")}},
      {"corner brackets", QStringLiteral("\u6F22\u5B57\u300C\u6F22\u5B57\u300D"), 24,
       {QStringLiteral("\u6F22\u5B57"), QStringLiteral("\u300C\u6F22"), QStringLiteral("\u5B57\u300D")}},
      {"fullwidth closing parenthesis", QStringLiteral("\u6F22\u5B57\uFF09"), 16,
       {QStringLiteral("\u6F22"), QStringLiteral("\u5B57\uFF09")}},
      {"small kana", QStringLiteral("\u30A2\u30AD\u30E3"), 16, {QStringLiteral("\u30A2"), QStringLiteral("\u30AD\u30E3")}},
      {"prolonged sound mark", QStringLiteral("\u30A2\u30C7\u30FC"), 16, {QStringLiteral("\u30A2"), QStringLiteral("\u30C7\u30FC")}},
      {"break after a space before a parenthesis", QStringLiteral("foo (bar)"), 56,
       {QStringLiteral("foo"), QStringLiteral("(bar)")}},
      {"a zero-width space is an opportunity", QStringLiteral("abc\u200Bdefg"), 40,
       {QStringLiteral("abc\u200B"), QStringLiteral("defg")}},
      {"letters and digits that touch stay together", QStringLiteral("xy abc123"), 40,
       {QStringLiteral("xy"), QStringLiteral("abc123")}},
  };
  TInlineMachine machine;
  for (const TCase &c : cases) {
    THtmlParagraphs ps{InlineParagraph({InlineText(c.Text)})};
    EXPECT_EQ(BreakLines(InlineLayout(machine.Metrics.get(), ps, c.Width).Tokens), c.Lines) << c.Name;
  }
}

// The pairs the layout asks for most, by name.
TEST(HtmlInlineBreaks, Pairs)
{
  struct TCase {
    const char *Before;
    const char *After;
    bool Allowed;
  };
  const TCase cases[] = {
      {"Bonjour ", "!", false}, {"word ", "(x)", true}, {"word", "(x)", false}, {"(", "x", false},
      {"( ", "x", false},       {"a ", "b", true},      {"\u6F22", "\u5B57", true}, {"\u6F22", "\u3002", false},
      {"\u300C", "\u6F22", false}, {"\u6F22", "\u30E3", false}, {"well-", "known", true}, {"abc", "123", false},
      {"", "x", false},         {"x", "\uFFFC", true},  {"\t", "x", true},          {"x", "\t", false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(LineBreakAllowedBetween(QString::fromUtf8(c.Before), QString::fromUtf8(c.After)), c.Allowed)
        << c.Before << "|" << c.After;
}
