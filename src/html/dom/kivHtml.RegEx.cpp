/*
 * Runs regular expressions through a per-thread cache, so a pattern is compiled on first use
 * rather than on every call. Each matching function looks up a ring by pattern and options, takes
 * the next compiled expression from it and runs that. When a match hits its limit, the exception
 * is caught and logged, and the caller gets a neutral result instead. The cache needs no lock
 * because it is thread-local; only the two limits are shared between threads.
 */
#include "html/dom/kivHtml.RegEx.h"

#include "html/dom/kivHtml.Log.h"

#include <QHash>

#include <atomic>
#include <memory>

namespace kivHtml {

namespace {

constexpr int MaxCachedPatterns = 2048;

// Read only when a slot is compiled, so expressions already in a ring keep the limits they were
// built with.
std::atomic<uint32_t> GMatchLimit{TRegex::DefaultMatchLimit};
std::atomic<uint32_t> GDepthLimit{TRegex::DefaultDepthLimit};

struct TThreadCache {
  QHash<QString, std::shared_ptr<TRegExRing>> Rings;
  int64_t Compilations = 0;
};

TThreadCache &ThreadCache()
{
  thread_local TThreadCache cache;
  return cache;
}

TRegexOptions ToWrapperOptions(TRegExOptions AOptions)
{
  // UTF on, so surrogate pairs are one character; no UCP, so \s, \w and \d stay ASCII.
  TRegexOptions o = TRegexOption::roUtf;
  if (AOptions & TRegExOption::roIgnoreCase) o |= TRegexOption::roCaseless;
  if (AOptions & TRegExOption::roMultiLine) o |= TRegexOption::roMultiLine;
  if (AOptions & TRegExOption::roExplicitCapture) o |= TRegexOption::roNoAutoCapture;
  if (AOptions & TRegExOption::roSingleLine) o |= TRegexOption::roDotAll;
  if (AOptions & TRegExOption::roIgnorePatternSpace) o |= TRegexOption::roExtended;
  if (AOptions & TRegExOption::roNotEmpty) o |= TRegexOption::roNotEmpty;
  return o;
}

// Holds the ring while one operation runs, so a clearing by a nested use cannot free it.
std::shared_ptr<TRegExRing> RingFor(const QString &APattern, TRegExOptions AOptions)
{
  TThreadCache &cache = ThreadCache();
  const QString key = RegExCacheKey(APattern, AOptions);
  auto it = cache.Rings.constFind(key);
  if (it != cache.Rings.cend())
    return it.value();
  // Eviction is all or nothing: with 2048 rings held, a new key empties the cache and leaves one
  // ring. The compile counter is not reset.
  if (cache.Rings.size() >= MaxCachedPatterns)
    cache.Rings.clear();
  auto ring = std::make_shared<TRegExRing>(APattern, AOptions);
  cache.Rings.insert(key, ring);
  return ring;
}

void LogLimit(const char *AOperation, const QString &APattern, const ERegularExpressionLimit &AError)
{
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), QStringLiteral("RegEx %1: limit reached, treated as no match: %2 (%3)")
                                                      .arg(QLatin1String(AOperation), APattern, AError.Message()));
}

} // namespace

TRegExRing::TRegExRing(const QString &APattern, TRegExOptions AOptions) : FPattern(APattern), FOptions(AOptions) {}

// Hands out six slots in turn and compiles each on its first turn, so calls one to six compile and
// the seventh reuses slot 0. If compiling throws, neither the flag nor the index has changed, and
// the next call tries the same slot again.
const TRegex &TRegExRing::Take()
{
  const int slot = FNext;
  if (!FCreated[slot]) {
    TRegex re(FPattern, ToWrapperOptions(FOptions));
    re.SetMatchLimit(GMatchLimit.load(std::memory_order_relaxed));
    re.SetDepthLimit(GDepthLimit.load(std::memory_order_relaxed));
    ++ThreadCache().Compilations;
    FSlots[slot] = re;
    FCreated[slot] = true;
  }
  FNext = (FNext + 1) % 6;
  return FSlots[slot];
}

QString RegExCacheKey(const QString &APattern, TRegExOptions AOptions)
{
  // The number holds no bar, so the first bar ends it even if the pattern has bars: options value
  // 6 with a|b gives 3|a|b.
  return QString::number(uint8_t(AOptions.toInt()) >> 1) + u'|' + APattern;
}

int RegExThreadCacheCount()
{
  return int(ThreadCache().Rings.size());
}

bool RegExThreadCacheContains(const QString &AKey)
{
  return ThreadCache().Rings.contains(AKey);
}

int64_t RegExThreadCompileCount()
{
  return ThreadCache().Compilations;
}

void SetRegExMatchLimits(uint32_t AMatchLimit, uint32_t ADepthLimit)
{
  GMatchLimit = AMatchLimit;
  GDepthLimit = ADepthLimit;
}

QString EscapeForRegex(const QString &AText)
{
  QString out;
  out.reserve(AText.size() * 2);
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    // A surrogate pair is one character: a backslash between its halves made the pattern
    // invalid UTF-16, which raised for any name with an emoji in it. A lone half can match
    // nothing valid and becomes U+FFFD.
    if (c.isSurrogate()) {
      if (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
        out += c;
        out += AText[++i];
      } else {
        out += QChar(0xFFFD);
      }
      continue;
    }
    // ASCII letters and digits stay bare because a backslash could give them a meaning, as in \d.
    // Everything else is escaped, so a.b becomes a\.b.
    if (!(c.isLetterOrNumber() && c.unicode() < 128))
      out += u'\\';
    out += c;
  }
  return out;
}

bool RegExIsMatch(const QString &AInput, const QString &APattern, TRegExOptions AOptions)
{
  const auto ring = RingFor(APattern, AOptions);
  // Taken outside the try block, so an error from compiling the pattern reaches the caller; only
  // the limit exception turns into false.
  const TRegex re = ring->Take();
  try {
    return re.IsMatch(AInput);
  } catch (const ERegularExpressionLimit &e) {
    LogLimit("IsMatch", APattern, e);
    return false;
  }
}

TRegexMatch RegExMatch(const QString &AInput, const QString &APattern, TRegExOptions AOptions)
{
  const auto ring = RingFor(APattern, AOptions);
  const TRegex re = ring->Take();
  try {
    return re.Match(AInput);
  } catch (const ERegularExpressionLimit &e) {
    LogLimit("Match", APattern, e);
    return TRegexMatch();
  }
}

QList<TRegexMatch> RegExMatches(const QString &AInput, const QString &APattern, TRegExOptions AOptions)
{
  const auto ring = RingFor(APattern, AOptions);
  const TRegex re = ring->Take();
  try {
    return re.Matches(AInput);
  } catch (const ERegularExpressionLimit &e) {
    LogLimit("Matches", APattern, e);
    return {};
  }
}

QString RegExReplace(const QString &AInput, const QString &APattern, const QString &AReplacement,
                     TRegExOptions AOptions)
{
  const auto ring = RingFor(APattern, AOptions);
  const TRegex re = ring->Take();
  try {
    return re.Replace(AInput, AReplacement);
  } catch (const ERegularExpressionLimit &e) {
    LogLimit("Replace", APattern, e);
    // A replacement cut short by the limit is dropped whole; the caller gets the input unchanged.
    return AInput;
  }
}

QStringList RegExSplit(const QString &AInput, const QString &APattern)
{
  const auto ring = RingFor(APattern, DefaultRegExOptions);
  const TRegex re = ring->Take();
  // Empty input gives an empty list, not a list with one empty string. The pattern is compiled
  // before this test, so a bad one still raises.
  if (AInput.isEmpty())
    return {};
  try {
    return re.Split(AInput);
  } catch (const ERegularExpressionLimit &e) {
    LogLimit("Split", APattern, e);
    return {AInput};
  }
}

} // namespace kivHtml
