#pragma once
// Regular expressions on PCRE2's 16-bit API, which matches QString's UTF-16 directly.
// Offsets and lengths are 0-based UTF-16 code units of the subject.
//
// Patterns compile once; TRegex objects are cheap to copy (the compiled code is shared and
// read-only). TRegex::Cached keeps one compiled pattern per pattern text and options per thread.
//
// Every match runs under a match limit and a depth limit, so a hostile pattern or subject
// cannot hang the UI: exceeding a limit raises ERegularExpressionError (no crash, no partial
// result). Bad patterns raise ERegularExpressionError with PCRE2's message and the offset.
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/rtl/Exception.h"

KIV_DECLARE_EXCEPTION(ERegularExpressionError, Exception)
// Raised when a match exceeds the match, depth or heap limit (a subclass, so callers that treat
// a limit as "no match" can tell it from a bad pattern).
KIV_DECLARE_EXCEPTION(ERegularExpressionLimit, ERegularExpressionError)

struct TRegexCode;  // compiled pattern, private to Regex.cpp

enum class TRegexOption : unsigned {
  roNone = 0,
  roCaseless = 1u << 0,   // case-insensitive (Unicode-aware with roUtf)
  roDotAll = 1u << 1,     // "." also matches line breaks
  roMultiLine = 1u << 2,  // "^" and "$" at every line
  roExtended = 1u << 3,   // whitespace and # comments in the pattern are ignored
  roUngreedy = 1u << 4,   // quantifiers lazy by default
  roUtf = 1u << 5,        // treat pattern and subject as UTF-16 (surrogate pairs are one character)
  roNotEmpty = 1u << 6,   // a match of the empty string does not count
  roAnchored = 1u << 7,   // match only at the start position
  roNoAutoCapture = 1u << 8,  // plain "(...)" groups do not capture; only named groups do
};
Q_DECLARE_FLAGS(TRegexOptions, TRegexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRegexOptions)

// Whether matches run as machine code (PCRE2's JIT) where the library has it. rjAuto gives a
// pattern machine code once it has done some work in the interpreter; rjAlways at its first
// match; rjOff never. Answers are the same in every mode; only a match that hits the match limit
// may hit it at another point, since machine code counts its steps differently. Machine code is
// used only while a pattern's match and depth limits are at least the defaults; tighter limits
// are always counted by the interpreter.
enum class TRegexJit { rjAuto, rjAlways, rjOff };

struct TRegexGroup {
  int Offset = -1;   // -1 when the group took no part in the match
  int Length = 0;
  QString Value;
  bool Matched() const { return Offset >= 0; }
};

class TRegexMatch {
public:
  bool Success() const { return !FGroups.isEmpty(); }
  int Offset() const { return Success() ? FGroups[0].Offset : -1; }
  int Length() const { return Success() ? FGroups[0].Length : 0; }
  QString Value() const { return Success() ? FGroups[0].Value : QString(); }
  // Groups including group 0 (the whole match); 0 when there was no match.
  int GroupCount() const { return int(FGroups.size()); }
  // An empty group for numbers or names that do not exist or did not take part.
  TRegexGroup Group(int AIndex) const;
  TRegexGroup Group(const QString &AName) const;
  QString Captured(int AIndex) const { return Group(AIndex).Value; }
  QString Captured(const QString &AName) const { return Group(AName).Value; }

private:
  friend struct TRegexMatchBuilder;
  QList<TRegexGroup> FGroups;
  std::shared_ptr<const TRegexCode> FCode;
};

class TRegex {
public:
  static constexpr uint32_t DefaultMatchLimit = 5'000'000;
  static constexpr uint32_t DefaultDepthLimit = 250'000;

  TRegex() = default;  // invalid until assigned; matching an invalid TRegex raises
  explicit TRegex(const QString &APattern, TRegexOptions AOptions = {});

  // Compiled once per thread for a given pattern text and options.
  static TRegex Cached(const QString &APattern, TRegexOptions AOptions = {});
  // Empties the calling thread's cache (tests, memory pressure).
  static void ClearCache();
  // For all threads; patterns that already have machine code keep it unless rjOff is set.
  static void SetJit(TRegexJit AMode);
  static TRegexJit Jit();
  // True when the library can make machine code on this machine.
  static bool JitSupported();

  bool IsValid() const { return FCode != nullptr; }
  QString Pattern() const;
  TRegexOptions Options() const;
  // Number of capturing groups (without group 0) and their names (empty for unnamed groups),
  // index 0 stands for group 1.
  int CaptureCount() const;
  QStringList GroupNames() const;
  int GroupNumber(const QString &AName) const;  // -1 when unknown
  // True once matches of this pattern (with valid or invalid UTF-16 subjects) run as machine code.
  bool HasMachineCode() const;

  // Limits of this object (copies share the compiled code, not the limits).
  void SetMatchLimit(uint32_t AValue) { FMatchLimit = AValue; }
  void SetDepthLimit(uint32_t AValue) { FDepthLimit = AValue; }
  uint32_t MatchLimit() const { return FMatchLimit; }
  uint32_t DepthLimit() const { return FDepthLimit; }

  bool IsMatch(const QString &ASubject, int AStart = 0) const;
  // First match at or after AStart; AOptions may add roNotEmpty / roAnchored for this call.
  TRegexMatch Match(const QString &ASubject, int AStart = 0, TRegexOptions AOptions = {}) const;
  // All non-overlapping matches from left to right. After an empty match the next attempt
  // starts one character further (a surrogate pair counts as one character with roUtf).
  QList<TRegexMatch> Matches(const QString &ASubject, int AStart = 0) const;

  // Replaces up to ACount matches (all when negative). In AReplacement "$0" and "$&" stand for
  // the whole match, "$1".."$99" and "${12}" for numbered groups, "${name}" for named groups,
  // "$$" for a dollar sign; a reference to a group that does not exist or did not take part
  // gives the empty text; any other "$" is kept literally.
  QString Replace(const QString &ASubject, const QString &AReplacement, int ACount = -1) const;
  // Replaces matches with the text an evaluator returns for each one.
  QString Replace(const QString &ASubject, const std::function<QString(const TRegexMatch &)> &AEvaluator,
                  int ACount = -1) const;
  // Expands a replacement template for one match (the "$" syntax above).
  static QString ExpandReplacement(const TRegexMatch &AMatch, const QString &AReplacement);

  // Pieces of ASubject between matches; the texts of capturing groups that took part are put
  // between the pieces in group order. With ALimit > 0 at most ALimit pieces (not counting
  // captures) are produced, the last holding the rest. An empty match at the very start or
  // end of the subject does not split.
  QStringList Split(const QString &ASubject, int ALimit = 0) const;

private:
  std::shared_ptr<const TRegexCode> FCode;
  uint32_t FMatchLimit = DefaultMatchLimit;
  uint32_t FDepthLimit = DefaultDepthLimit;
};
