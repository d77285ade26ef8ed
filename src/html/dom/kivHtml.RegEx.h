#pragma once
// Regular expressions for the HTML engine: every use names its pattern text and takes a
// compiled expression from a cache of the calling thread (no locks; at most 2048 patterns, then
// the cache is emptied). Each (pattern, options) pair has a ring of six lazily compiled slots
// handed out in turn.
//
// Subjects come from mail, so every match runs under the PCRE2 wrapper's match and depth
// limits. A limit hit counts as no match (RegExReplace gives its input back, RegExSplit one
// piece), is reported on the "MAILHTML" log channel and never raises. A pattern that does not
// compile raises ERegularExpressionError to the caller.
//
// Patterns are UTF-16 aware (a surrogate pair is one character) but use ASCII character
// classes: "\s" and "\w" never match U+00A0 or other non-ASCII characters. Match offsets are
// 0-based UTF-16 code units.
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "platform/rtl/Regex.h"

namespace kivHtml {

enum class TRegExOption : uint8_t {
  roNone = 1 << 0,
  roIgnoreCase = 1 << 1,
  roMultiLine = 1 << 2,
  roExplicitCapture = 1 << 3,  // plain groups do not capture
  roCompiled = 1 << 4,         // accepted and ignored: every pattern is compiled once per slot
  roSingleLine = 1 << 5,       // "." also matches line breaks
  roIgnorePatternSpace = 1 << 6,
  roNotEmpty = 1 << 7,         // an empty match never counts
};
Q_DECLARE_FLAGS(TRegExOptions, TRegExOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRegExOptions)

// The options of the functions without an options argument.
inline constexpr TRegExOptions DefaultRegExOptions = TRegExOptions(TRegExOption::roNotEmpty);

// Six compiled slots for one (pattern, options) pair, handed out in turn.
class TRegExRing {
public:
  TRegExRing(const QString &APattern, TRegExOptions AOptions);
  // The next slot's expression, compiled on its first turn; raises for an invalid pattern.
  const TRegex &Take();

private:
  QString FPattern;
  TRegExOptions FOptions;
  TRegex FSlots[6];
  bool FCreated[6] = {};
  int FNext = 0;
};

// A text matched literally inside a pattern: every character but ASCII letters and digits is
// escaped. Every name built into a pattern goes through it.
QString EscapeForRegex(const QString &AText);

bool RegExIsMatch(const QString &AInput, const QString &APattern, TRegExOptions AOptions = DefaultRegExOptions);
TRegexMatch RegExMatch(const QString &AInput, const QString &APattern, TRegExOptions AOptions = DefaultRegExOptions);
QList<TRegexMatch> RegExMatches(const QString &AInput, const QString &APattern,
                                TRegExOptions AOptions = DefaultRegExOptions);
// "$1", "${name}", "$0" and "$$" in AReplacement (the wrapper's syntax).
QString RegExReplace(const QString &AInput, const QString &APattern, const QString &AReplacement,
                     TRegExOptions AOptions = DefaultRegExOptions);
// Pieces between matches with the captured groups between them; an empty input gives an empty list.
QStringList RegExSplit(const QString &AInput, const QString &APattern);

// Inspection of the calling thread's cache (diagnostics and tests).
QString RegExCacheKey(const QString &APattern, TRegExOptions AOptions);
int RegExThreadCacheCount();
bool RegExThreadCacheContains(const QString &AKey);
// Number of compilations on the calling thread since it started.
int64_t RegExThreadCompileCount();
// Match and depth limits given to every compiled expression from now on (all threads); the
// defaults are the wrapper's.
void SetRegExMatchLimits(uint32_t AMatchLimit, uint32_t ADepthLimit);

} // namespace kivHtml
