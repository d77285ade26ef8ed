/*
 * Derives indentation from the block keywords a line contains, either to re-indent a whole script
 * or to find the level for a new line. Walk runs down from the first line, tokenizes each one to
 * get its keywords and to carry an open comment onwards, and lets IndentStep turn the running
 * depth and pending step into a level. Both public entry points start from zero, so a level
 * depends on the lines above it.
 */
#include "dock/codeeditor/kivCodingEditor.Format.h"

#include "platform/rtl/SysUtils.h"

namespace kivCodingEditor {

namespace {

bool IsOneOf(const QString &AWord, std::initializer_list<const char *> AWords)
{
  for (const char *w : AWords)
    if (AWord == QLatin1String(w))
      return true;
  return false;
}

// Walks lines 0..ALast through the rule, calling AEmit for each with its start state, its text
// without trailing white space and its level (-1 for lines that take no part in the rule).
template <class F>
void Walk(const QStringList &ALines, int ALast, const TkivCodeLanguage &ALanguage, int &ADepth, int &APending, F AEmit)
{
  TkivCodeLineState state = TkivCodeLineState::clsNormal;
  for (int i = 0; i <= ALast && i < ALines.size(); ++i) {
    const TkivCodeLineState startState = state;
    const QStringList keywords = LineKeywords(ALines.at(i), ALanguage, state);
    const QString trimmed = TrimRight(ALines.at(i));
    // A line that starts inside a comment, or is blank, leaves depth and pending alone, so a
    // "then" still indents its statement across an empty line.
    if (startState != TkivCodeLineState::clsNormal || trimmed.isEmpty()) {
      AEmit(i, trimmed, -1);
      continue;
    }
    int level = 0;
    IndentStep(keywords, ADepth, APending, level);
    AEmit(i, trimmed, level);
  }
}

} // namespace

QStringList LineKeywords(const QString &ALine, const TkivCodeLanguage &ALanguage, TkivCodeLineState &AState)
{
  QStringList words;
  for (const TkivCodeToken &t : TokenizeLine(ALine, ALanguage, AState))
    if (t.Kind == TkivCodeTokenKind::ctkKeyword)
      words << ALine.mid(t.Start - 1, t.Length).toLower();
  return words;
}

int LeadingSpaces(const QString &ALine)
{
  int n = 0;
  while (n < ALine.size() && ALine.at(n) == u' ')
    ++n;
  return n;
}

void IndentStep(const QStringList &AKeywords, int &ADepth, int &APending, int &ALevel)
{
  const QString first = AKeywords.isEmpty() ? QString() : AKeywords.first();
  const QString last = AKeywords.isEmpty() ? QString() : AKeywords.last();
  // These words close or divide a block, so their own line sits one step left: at depth 1 both
  // "end" and "except" get level 0, but only "end" lowers the depth for what follows.
  const bool pulledOut = IsOneOf(first, {"end", "until", "except", "finally"});
  // After "if a then" a "begin" line stays level with the "if"; its body is indented through the
  // depth instead.
  if (first == QLatin1String("begin") && APending)
    APending = 0;
  ALevel = std::max(0, ADepth + APending - (pulledOut ? 1 : 0));
  APending = 0;
  bool sawBegin = false;
  for (const QString &w : AKeywords) {
    if (IsOneOf(w, {"begin", "try", "repeat", "case", "record"})) {
      ++ADepth;
      sawBegin = sawBegin || w == QLatin1String("begin");
    } else if (IsOneOf(w, {"end", "until"})) {
      --ADepth;
    }
  }
  ADepth = std::max(0, ADepth);
  if (!sawBegin && IsOneOf(last, {"then", "do", "else"}))
    APending = 1;
}

QStringList FormatLines(const QStringList &ALines, const TkivCodeLanguage &ALanguage, int AIndentWidth)
{
  const int width = AIndentWidth > 0 ? AIndentWidth : 2;
  QStringList result;
  result.reserve(ALines.size());
  int depth = 0, pending = 0;
  Walk(ALines, static_cast<int>(ALines.size()) - 1, ALanguage, depth, pending, [&](int, const QString &ATrimmed, int ALevel) {
    result << (ALevel < 0 ? ATrimmed : QString(ALevel * width, u' ') + TrimLeft(ATrimmed));
  });
  return result;
}

int IndentLevelAt(const QStringList &ALines, int AIndex, const TkivCodeLanguage &ALanguage)
{
  int depth = 0, pending = 0;
  // The walk includes line AIndex itself, so after an opening "begin" at depth 0 the result is 1;
  // a negative index visits nothing and gives 0.
  Walk(ALines, std::min<int>(AIndex, static_cast<int>(ALines.size()) - 1), ALanguage, depth, pending,
       [](int, const QString &, int) {});
  return std::max(0, depth + pending);
}

} // namespace kivCodingEditor
