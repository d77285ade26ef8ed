#include "platform/rtl/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QHash>

#include "platform/rtl/Surrogates.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::atomic<TRegexJit> GJitMode{TRegexJit::rjAuto};

// Work a compiled pattern does in the interpreter before it gets machine code of its own: one
// unit per call and one per 512 characters of subject behind the start. Machine code costs
// about as much to make as a few dozen short matches, so patterns used once or twice (most of
// the ones built from names) never pay for it.
constexpr uint32_t KJitWorkThreshold = 64;

// Machine code made from a copy of a pattern's byte code; read-only once made, so every thread
// may match with it. Compiled objects of the same pattern, options and form share one (the HTML
// engine keeps several compiled objects per pattern).
struct TJitCode {
  pcre2_code *Code = nullptr;
  ~TJitCode()
  {
    if (Code)
      pcre2_code_free(Code);
  }
};

// One form of a compiled pattern with its machine code once it has some. The copy is made and
// published once, so threads matching with the byte code meanwhile never see it change
// (compiling in place would race with them).
struct TJitSlot {
  std::atomic<pcre2_code *> Code{nullptr};
  std::atomic<int> State{0};  // 0 not yet, 1 being made, 2 ready, 3 not possible
  std::atomic<uint32_t> Work{0};
  std::shared_ptr<TJitCode> Holder;  // written before State becomes 2
};

std::mutex GJitShareMutex;
QHash<QString, std::weak_ptr<TJitCode>> GJitShared;

} // namespace

struct TRegexCode {
  pcre2_code *Code = nullptr;
  // The same pattern without tolerance for invalid UTF-16: used with the UTF check switched off
  // for subjects checked once to be valid. The tolerant code checks the subject again at every
  // call, which makes walking over many matches of a long text quadratic.
  pcre2_code *ValidCode = nullptr;
  QString Pattern;
  TRegexOptions Options;
  int CaptureCount = 0;
  QStringList Names;  // index = group number - 1
  mutable TJitSlot Jit[2];  // for Code, for ValidCode
  ~TRegexCode()
  {
    if (Code)
      pcre2_code_free(Code);
    if (ValidCode)
      pcre2_code_free(ValidCode);
  }
};

struct TRegexMatchBuilder {
  static TRegexMatch Make(QList<TRegexGroup> AGroups, std::shared_ptr<const TRegexCode> ACode)
  {
    TRegexMatch m;
    m.FGroups = std::move(AGroups);
    m.FCode = std::move(ACode);
    return m;
  }
  static const std::shared_ptr<const TRegexCode> &Code(const TRegexMatch &AMatch) { return AMatch.FCode; }
};

namespace {

QString PcreMessage(int ACode)
{
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(ACode, buffer, sizeof(buffer) / sizeof(buffer[0]));
  if (n < 0)
    return QStringLiteral("error %1").arg(ACode);
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n);
}

std::shared_ptr<const TRegexCode> Compile(const QString &APattern, TRegexOptions AOptions)
{
  uint32_t flags = 0;
  if (AOptions & TRegexOption::roCaseless) flags |= PCRE2_CASELESS;
  if (AOptions & TRegexOption::roDotAll) flags |= PCRE2_DOTALL;
  if (AOptions & TRegexOption::roMultiLine) flags |= PCRE2_MULTILINE;
  if (AOptions & TRegexOption::roExtended) flags |= PCRE2_EXTENDED;
  if (AOptions & TRegexOption::roUngreedy) flags |= PCRE2_UNGREEDY;
  if (AOptions & TRegexOption::roAnchored) flags |= PCRE2_ANCHORED;
  if (AOptions & TRegexOption::roNoAutoCapture) flags |= PCRE2_NO_AUTO_CAPTURE;
  // Invalid UTF-16 in a subject (a lone surrogate) then simply does not match instead of
  // failing the whole call.
  if (AOptions & TRegexOption::roUtf) flags |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;

  int err = 0;
  PCRE2_SIZE errOffset = 0;
  pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.utf16()), PCRE2_SIZE(APattern.size()),
                                   flags, &err, &errOffset, nullptr);
  if (!code)
    throw ERegularExpressionError(QStringLiteral("Error in regular expression at offset %1: %2")
                                      .arg(qulonglong(errOffset))
                                      .arg(PcreMessage(err)));
  auto result = std::make_shared<TRegexCode>();
  result->Code = code;
  if (flags & PCRE2_MATCH_INVALID_UTF)
    result->ValidCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.utf16()), PCRE2_SIZE(APattern.size()),
                                      flags & ~uint32_t(PCRE2_MATCH_INVALID_UTF), &err, &errOffset, nullptr);
  result->Pattern = APattern;
  result->Options = AOptions;
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  result->CaptureCount = int(captures);
  for (uint32_t i = 0; i < captures; ++i)
    result->Names.append(QString());
  uint32_t nameCount = 0, entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &nameCount);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < nameCount && table; ++i) {
    PCRE2_SPTR entry = table + size_t(i) * entrySize;
    const int number = int(entry[0]);
    const auto *name = reinterpret_cast<const char16_t *>(entry + 1);
    if (number >= 1 && number <= result->CaptureCount)
      result->Names[number - 1] = QString::fromUtf16(name);
  }
  return result;
}

// Every high surrogate followed by a low one, no low one alone.
struct MatchDataDeleter {
  void operator()(pcre2_match_data *AData) const { pcre2_match_data_free(AData); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context *AContext) const { pcre2_match_context_free(AContext); }
};

struct JitStackDeleter {
  void operator()(pcre2_jit_stack *AStack) const { pcre2_jit_stack_free(AStack); }
};

// Machine code keeps its backtracking positions on a stack of its own; the interpreter's depth
// limit does not reach it. A match that needs more than this stack runs again in the
// interpreter, where the depth limit decides as it always did.
constexpr size_t KJitStackStart = 32 * 1024;
constexpr size_t KJitStackMax = 1024 * 1024;

pcre2_match_context *ThreadMatchContext()
{
  thread_local std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack(
      pcre2_jit_stack_create(KJitStackStart, KJitStackMax, nullptr));
  thread_local std::unique_ptr<pcre2_match_context, MatchContextDeleter> context([] {
    pcre2_match_context *c = pcre2_match_context_create(nullptr);
    if (c && stack)
      pcre2_jit_stack_assign(c, nullptr, stack.get());
    return c;
  }());
  return context.get();
}

bool JitAvailable()
{
  static const bool available = [] {
    uint32_t jit = 0;
    return pcre2_config(PCRE2_CONFIG_JIT, &jit) >= 0 && jit != 0;
  }();
  return available;
}

// The machine code for one form of a pattern, made once the form has done enough work (at
// once with rjAlways); null while the interpreter runs it.
// The machine code of a pattern's form, from another compiled object of the same pattern when
// one has it, else made now; null when the library cannot make it.
std::shared_ptr<TJitCode> SharedJitCode(const TRegexCode &ACode, int AForm, const pcre2_code *AByteCode)
{
  const QString key = QString::number(ACode.Options.toInt()) + u'|' + QString::number(AForm) + u'|' + ACode.Pattern;
  {
    const std::lock_guard<std::mutex> lock(GJitShareMutex);
    if (std::shared_ptr<TJitCode> found = GJitShared.value(key).lock())
      return found;
  }
  auto made = std::make_shared<TJitCode>();
  made->Code = pcre2_code_copy(AByteCode);
  if (!made->Code || pcre2_jit_compile(made->Code, PCRE2_JIT_COMPLETE) != 0)
    return nullptr;
  const std::lock_guard<std::mutex> lock(GJitShareMutex);
  if (std::shared_ptr<TJitCode> found = GJitShared.value(key).lock())
    return found;  // another thread was quicker
  // Entries of freed code are dropped now and then, so the table stays near the live patterns.
  if (GJitShared.size() >= 1024)
    GJitShared.removeIf([](const auto &AEntry) { return AEntry.value().expired(); });
  GJitShared.insert(key, made);
  return made;
}

pcre2_code *JitCodeFor(const TRegexCode &ACode, int AForm, const pcre2_code *AByteCode, uint32_t AWork)
{
  TJitSlot &ASlot = ACode.Jit[AForm];
  const TRegexJit mode = GJitMode.load(std::memory_order_relaxed);
  if (mode == TRegexJit::rjOff)
    return nullptr;
  const int state = ASlot.State.load(std::memory_order_acquire);
  if (state == 2)
    return ASlot.Code.load(std::memory_order_acquire);
  if (state != 0 || !JitAvailable())
    return nullptr;
  if (mode != TRegexJit::rjAlways &&
      ASlot.Work.fetch_add(AWork, std::memory_order_relaxed) + AWork < KJitWorkThreshold)
    return nullptr;
  int expected = 0;
  if (!ASlot.State.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    return nullptr;
  std::shared_ptr<TJitCode> code = SharedJitCode(ACode, AForm, AByteCode);
  if (!code) {
    ASlot.State.store(3, std::memory_order_release);
    return nullptr;
  }
  ASlot.Holder = code;
  ASlot.Code.store(code->Code, std::memory_order_release);
  ASlot.State.store(2, std::memory_order_release);
  return code->Code;
}

using CacheKey = QPair<QString, unsigned>;
QHash<CacheKey, std::shared_ptr<const TRegexCode>> &ThreadCache()
{
  thread_local QHash<CacheKey, std::shared_ptr<const TRegexCode>> cache;
  return cache;
}

const TRegexCode &Require(const std::shared_ptr<const TRegexCode> &ACode)
{
  if (!ACode)
    throw ERegularExpressionError(QStringLiteral("Regular expression not compiled"));
  return *ACode;
}

// One matcher for a subject: owns the match data and runs single attempts.
class Matcher {
public:
  Matcher(const std::shared_ptr<const TRegexCode> &ACode, const QString &ASubject, uint32_t AMatchLimit,
          uint32_t ADepthLimit)
      : FCode(ACode), FSubject(ASubject), FMatchLimit(AMatchLimit), FDepthLimit(ADepthLimit),
        FPcre(Require(ACode).ValidCode && IsWellFormedUtf16(ASubject) ? ACode->ValidCode : ACode->Code),
        FValid(FPcre != ACode->Code), FData(pcre2_match_data_create_from_pattern(FPcre, nullptr))
  {
    if (!FData)
      throw ERegularExpressionError(QStringLiteral("Out of memory for regular expression"));
    FContext = ThreadMatchContext();
    if (!FContext)
      throw ERegularExpressionError(QStringLiteral("Out of memory for regular expression"));
  }

  // True with the match in AResult; false when there is no match; raises on limits/errors.
  bool Run(int AStart, uint32_t AFlags, TRegexMatch &AResult)
  {
    // The context is shared per thread; an evaluator may run another expression in between.
    pcre2_set_match_limit(FContext, FMatchLimit);
    pcre2_set_depth_limit(FContext, FDepthLimit);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(FSubject.utf16());
    const uint32_t flags = AFlags | (FValid ? PCRE2_NO_UTF_CHECK : 0u);
    int rc = PCRE2_ERROR_JIT_STACKLIMIT;
    // Machine code only under the normal limits or wider: it counts the match limit its own way
    // and has no depth limit, so a caller that tightened either gets the interpreter's counts.
    // (Anchoring at the start position is not something the machine code does: PCRE2 then
    // interprets the copy's byte code.)
    if (FMatchLimit >= TRegex::DefaultMatchLimit && FDepthLimit >= TRegex::DefaultDepthLimit) {
      const uint32_t work = 1 + uint32_t(std::min<qsizetype>(FSubject.size() - AStart, 1 << 30) / 512);
      if (pcre2_code *jit = JitCodeFor(*FCode, FValid ? 1 : 0, FPcre, work))
        rc = pcre2_match(jit, subject, PCRE2_SIZE(FSubject.size()), PCRE2_SIZE(AStart), flags, FData.get(), FContext);
    }
    // Out of machine stack (or never tried): the interpreter decides under the depth limit.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY)
      rc = pcre2_match(FPcre, subject, PCRE2_SIZE(FSubject.size()), PCRE2_SIZE(AStart), flags, FData.get(), FContext);
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL)
      return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
      throw ERegularExpressionLimit(
          QStringLiteral("Regular expression too complex for this text: %1").arg(PcreMessage(rc)));
    if (rc < 0)
      throw ERegularExpressionError(QStringLiteral("Regular expression error: %1").arg(PcreMessage(rc)));
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(FData.get());
    const int groups = FCode->CaptureCount + 1;
    QList<TRegexGroup> list;
    list.reserve(groups);
    for (int i = 0; i < groups; ++i) {
      TRegexGroup g;
      if (i < rc && ov[2 * i] != PCRE2_UNSET) {
        g.Offset = int(ov[2 * i]);
        // \K may leave the end before the start; such a group is taken as empty.
        g.Length = ov[2 * i + 1] > ov[2 * i] ? int(ov[2 * i + 1] - ov[2 * i]) : 0;
        g.Value = FSubject.mid(g.Offset, g.Length);
      }
      list.append(g);
    }
    AResult = TRegexMatchBuilder::Make(std::move(list), FCode);
    LastEnd = int(ov[1]);
    return true;
  }

  int LastEnd = 0;

private:
  std::shared_ptr<const TRegexCode> FCode;
  const QString &FSubject;
  uint32_t FMatchLimit;
  uint32_t FDepthLimit;
  pcre2_code *FPcre;
  bool FValid;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> FData;
  pcre2_match_context *FContext = nullptr;
};

uint32_t MatchFlags(TRegexOptions AOptions)
{
  uint32_t flags = 0;
  if (AOptions & TRegexOption::roNotEmpty) flags |= PCRE2_NOTEMPTY;
  if (AOptions & TRegexOption::roAnchored) flags |= PCRE2_ANCHORED;
  return flags;
}

// Walks all matches of a subject, the way PCRE's own examples do it: after an empty match the
// same position is retried for a non-empty match before moving on one character.
template <typename F>
void ForEachMatch(const std::shared_ptr<const TRegexCode> &ACode, const QString &ASubject, int AStart,
                  uint32_t AMatchLimit, uint32_t ADepthLimit, F &&AOnMatch)
{
  const TRegexCode &code = Require(ACode);
  if (AStart < 0 || AStart > ASubject.size())
    return;
  Matcher m(ACode, ASubject, AMatchLimit, ADepthLimit);
  const uint32_t base = MatchFlags(code.Options);
  const bool utf = code.Options & TRegexOption::roUtf;
  int pos = AStart;
  bool lastEmpty = false;
  while (pos <= ASubject.size()) {
    TRegexMatch match;
    const uint32_t flags = base | (lastEmpty ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0);
    if (!m.Run(pos, flags, match)) {
      if (!lastEmpty || pos >= ASubject.size())
        break;
      lastEmpty = false;
      pos += (utf && pos + 1 < ASubject.size() && ASubject.at(pos).isHighSurrogate() &&
              ASubject.at(pos + 1).isLowSurrogate())
                 ? 2
                 : 1;
      continue;
    }
    if (!AOnMatch(match))
      break;
    lastEmpty = match.Length() == 0;
    // Guard against \K tricks that would end a match before its start position.
    pos = std::max(m.LastEnd, match.Offset() + match.Length());
    if (pos < match.Offset())
      pos = match.Offset();
  }
}

} // namespace


// --- TRegexMatch ------------------------------------------------------------------------------

TRegexGroup TRegexMatch::Group(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FGroups.size())
    return {};
  return FGroups[AIndex];
}

TRegexGroup TRegexMatch::Group(const QString &AName) const
{
  if (!FCode || AName.isEmpty())
    return {};
  // With duplicate names (?J) the first group of that name that took part wins.
  for (int i = 0; i < FCode->Names.size(); ++i)
    if (FCode->Names[i] == AName && Group(i + 1).Matched())
      return Group(i + 1);
  return {};
}

// --- TRegex -----------------------------------------------------------------------------------

TRegex::TRegex(const QString &APattern, TRegexOptions AOptions) : FCode(Compile(APattern, AOptions)) {}

TRegex TRegex::Cached(const QString &APattern, TRegexOptions AOptions)
{
  auto &cache = ThreadCache();
  const CacheKey key(APattern, unsigned(AOptions.toInt()));
  TRegex result;
  const auto it = cache.constFind(key);
  if (it != cache.constEnd()) {
    result.FCode = it.value();
    return result;
  }
  result.FCode = Compile(APattern, AOptions);
  // Patterns built from user input could grow the cache without bound; starting over is
  // cheaper than keeping an eviction order.
  if (cache.size() >= 512)
    cache.clear();
  cache.insert(key, result.FCode);
  return result;
}

void TRegex::ClearCache()
{
  ThreadCache().clear();
}

void TRegex::SetJit(TRegexJit AMode)
{
  GJitMode.store(AMode, std::memory_order_relaxed);
}

TRegexJit TRegex::Jit()
{
  return GJitMode.load(std::memory_order_relaxed);
}

bool TRegex::JitSupported()
{
  return JitAvailable();
}

QString TRegex::Pattern() const
{
  return FCode ? FCode->Pattern : QString();
}

TRegexOptions TRegex::Options() const
{
  return FCode ? FCode->Options : TRegexOptions();
}

int TRegex::CaptureCount() const
{
  return FCode ? FCode->CaptureCount : 0;
}

QStringList TRegex::GroupNames() const
{
  return FCode ? FCode->Names : QStringList();
}

int TRegex::GroupNumber(const QString &AName) const
{
  if (!FCode || AName.isEmpty())
    return -1;
  const int i = FCode->Names.indexOf(AName);
  return i < 0 ? -1 : i + 1;
}

bool TRegex::HasMachineCode() const
{
  return FCode && (FCode->Jit[0].State.load() == 2 || FCode->Jit[1].State.load() == 2);
}

bool TRegex::IsMatch(const QString &ASubject, int AStart) const
{
  return Match(ASubject, AStart).Success();
}

TRegexMatch TRegex::Match(const QString &ASubject, int AStart, TRegexOptions AOptions) const
{
  const TRegexCode &code = Require(FCode);
  TRegexMatch result;
  if (AStart < 0 || AStart > ASubject.size())
    return result;
  Matcher m(FCode, ASubject, FMatchLimit, FDepthLimit);
  m.Run(AStart, MatchFlags(code.Options | AOptions), result);
  return result;
}

QList<TRegexMatch> TRegex::Matches(const QString &ASubject, int AStart) const
{
  QList<TRegexMatch> result;
  ForEachMatch(FCode, ASubject, AStart, FMatchLimit, FDepthLimit, [&](const TRegexMatch &AMatch) {
    result.append(AMatch);
    return true;
  });
  return result;
}

QString TRegex::ExpandReplacement(const TRegexMatch &AMatch, const QString &AReplacement)
{
  const auto &code = TRegexMatchBuilder::Code(AMatch);
  const int captures = code ? code->CaptureCount : AMatch.GroupCount() - 1;
  QString out;
  out.reserve(AReplacement.size());
  const int n = AReplacement.size();
  for (int i = 0; i < n; ++i) {
    const QChar c = AReplacement.at(i);
    if (c != QLatin1Char('$') || i + 1 >= n) {
      out += c;
      continue;
    }
    const QChar d = AReplacement.at(i + 1);
    if (d == QLatin1Char('$')) {
      out += QLatin1Char('$');
      ++i;
    } else if (d == QLatin1Char('&')) {
      out += AMatch.Value();
      ++i;
    } else if (d.isDigit() && d.unicode() < 128) {
      int number = d.digitValue();
      int used = 1;
      if (i + 2 < n) {
        const QChar e = AReplacement.at(i + 2);
        if (e.isDigit() && e.unicode() < 128 && number * 10 + e.digitValue() <= captures) {
          number = number * 10 + e.digitValue();
          used = 2;
        }
      }
      out += AMatch.Captured(number);
      i += used;
    } else if (d == QLatin1Char('{')) {
      const int close = AReplacement.indexOf(QLatin1Char('}'), i + 2);
      if (close < 0) {
        out += c;
        continue;
      }
      const QString ref = AReplacement.mid(i + 2, close - i - 2);
      bool isNumber = !ref.isEmpty();
      for (const QChar r : ref)
        isNumber = isNumber && r.unicode() >= '0' && r.unicode() <= '9';
      if (isNumber) {
        bool ok = false;
        const int number = ref.toInt(&ok);
        if (ok)
          out += AMatch.Captured(number);
      } else {
        out += AMatch.Captured(ref);
      }
      i = close;
    } else {
      out += c;
    }
  }
  return out;
}

QString TRegex::Replace(const QString &ASubject, const QString &AReplacement, int ACount) const
{
  return Replace(ASubject, [&](const TRegexMatch &AMatch) { return ExpandReplacement(AMatch, AReplacement); },
                 ACount);
}

QString TRegex::Replace(const QString &ASubject, const std::function<QString(const TRegexMatch &)> &AEvaluator,
                        int ACount) const
{
  Require(FCode);
  if (ACount == 0)
    return ASubject;
  QString out;
  int copied = 0;
  int done = 0;
  ForEachMatch(FCode, ASubject, 0, FMatchLimit, FDepthLimit, [&](const TRegexMatch &AMatch) {
    out += QStringView(ASubject).mid(copied, AMatch.Offset() - copied);
    out += AEvaluator(AMatch);
    copied = AMatch.Offset() + AMatch.Length();
    ++done;
    return ACount < 0 || done < ACount;
  });
  // Without a match the subject comes back shared: a chain of replacements over a large text
  // would otherwise copy all of it at every pattern that does not occur.
  if (done == 0)
    return ASubject;
  out += QStringView(ASubject).mid(copied);
  return out;
}

QStringList TRegex::Split(const QString &ASubject, int ALimit) const
{
  Require(FCode);
  QStringList out;
  if (ALimit == 1) {
    out.append(ASubject);
    return out;
  }
  int copied = 0;
  int pieces = 0;
  ForEachMatch(FCode, ASubject, 0, FMatchLimit, FDepthLimit, [&](const TRegexMatch &AMatch) {
    if (AMatch.Length() == 0 && (AMatch.Offset() == 0 || AMatch.Offset() == ASubject.size()))
      return true;
    out.append(ASubject.mid(copied, AMatch.Offset() - copied));
    ++pieces;
    for (int g = 1; g < AMatch.GroupCount(); ++g)
      if (AMatch.Group(g).Matched())
        out.append(AMatch.Captured(g));
    copied = AMatch.Offset() + AMatch.Length();
    return ALimit <= 0 || pieces + 1 < ALimit;
  });
  out.append(ASubject.mid(copied));
  return out;
}
