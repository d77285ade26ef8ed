#pragma once
// Style sheets: the rules of one document in source order, the index that narrows the rules
// worth testing against a node, the per-sheet cache of resolved styles, and the parser that
// turns the style blocks of an HTML text into a sheet with its @media conditions evaluated for
// one viewport. Parsed sheets are kept in a process-wide cache keyed by the sizes and a hash of
// the style text; every caller receives its own copy.
//
// Shared state, each guarded by its own mutex and never nested: the sheet cache (48 sheets and
// at most KCssSheetCacheByteBudget bytes of rule text, first in first out) and the candidate
// cache (8192 rule lists, first in first out). A sheet object and its resolved cache belong to
// one thread at a time. Copies share the immutable rules and index.
//
// Hostile style text: @media/@supports blocks nested deeper than KCssMaxBlockNesting are
// skipped; style blocks and comments are found by a linear scan, so a 50 MB sheet neither hits
// a regular-expression limit nor is silently dropped.
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
struct THtmlCssDeclaration;

inline constexpr int KCssCandidateCacheLimit = 8192;
inline constexpr int KCssResolvedCacheLimit = 512;
inline constexpr int KCssSheetCacheLimit = 48;
inline constexpr int64_t KCssSheetCacheByteBudget = 64ll * 1024 * 1024;
inline constexpr int KCssMaxBlockNesting = 16;

enum class THtmlCssSelectorKind : uint8_t { mskUniversal, mskTag, mskClass, mskId, mskTagClass, mskTagId, mskComplex };

struct THtmlCssRule {
  QString Selector;
  QString StyleText;
  THtmlCssSelectorKind SelectorKind = THtmlCssSelectorKind::mskComplex;
  QString TagName;
  QString ClassName;
  QString IdName;
  int32_t Specificity = 0;
};

struct THtmlResolvedStyleCacheKey {
  uint64_t HashA = 0;
  uint64_t HashB = 0;
  bool operator==(const THtmlResolvedStyleCacheKey &) const = default;
};
inline size_t qHash(const THtmlResolvedStyleCacheKey &AKey, size_t ASeed = 0) noexcept
{
  return size_t(AKey.HashA ^ (AKey.HashB * 0x9E3779B97F4A7C15ull)) ^ ASeed;
}

using THtmlSharedResolvedStyle = std::shared_ptr<const THtmlResolvedStyle>;

class THtmlCssStylesheet {
public:
  THtmlCssStylesheet();
  virtual ~THtmlCssStylesheet();
  THtmlCssStylesheet(const THtmlCssStylesheet &) = delete;
  THtmlCssStylesheet &operator=(const THtmlCssStylesheet &) = delete;

  void AddRule(const THtmlCssRule &ARule);
  // A new sheet with the same rules, index, namespace and viewport and an empty resolved cache.
  std::unique_ptr<THtmlCssStylesheet> CloneRulesOnly() const;
  // Rule indexes that may match the node, by ascending specificity, then source order.
  QList<int32_t> GetCandidateRuleIndexes(const THtmlNode *ANode) const;
  bool TryGetResolvedStyle(const THtmlResolvedStyleCacheKey &AKey, THtmlResolvedStyle &AStyle) const;
  // The cached style itself (shared, read-only); null when absent.
  THtmlSharedResolvedStyle FindResolvedStyle(const THtmlResolvedStyleCacheKey &AKey) const;
  void StoreResolvedStyle(const THtmlResolvedStyleCacheKey &AKey, const THtmlResolvedStyle &AStyle);
  // Stores the shared object itself, so nodes answered from the cache share it too.
  void StoreResolvedStyleShared(const THtmlResolvedStyleCacheKey &AKey, THtmlSharedResolvedStyle AStyle);

  // MatchesCssSelector of the rule's selector, from the selector compiled once when the rule was added.
  bool RuleMatches(int AIndex, const THtmlNode *ANode) const;
  // True when the rule's selector is one compound of tag, class or id: its match follows from the
  // node's own tag and attributes. Other rules look at ancestors, siblings or further attributes.
  bool RuleIsContextFree(int AIndex) const;
  // The rule's declaration block, split once when the rule was added.
  const QList<THtmlCssDeclaration> &RuleDeclarations(int AIndex) const;
  int RuleCount() const;
  const THtmlCssRule &Rule(int AIndex) const;
  const QString &CacheNamespace() const { return FCacheNamespace; }
  void SetCacheNamespace(const QString &AValue) { FCacheNamespace = AValue; }
  float ViewportWidth() const { return FViewportWidth; }
  void SetViewportWidth(float AValue) { FViewportWidth = AValue; }
  int ResolvedCacheCount() const { return int(FResolvedCache.size()); }
  // Resolved-cache statistics since creation (benchmarks and diagnostics).
  int64_t ResolvedCacheHits() const { return FResolvedHits; }
  int64_t ResolvedCacheMisses() const { return FResolvedMisses; }
  // Rule indexes filed under an index key ("p", "p|intro", ...); for tests.
  QList<int32_t> IndexBucket(THtmlCssSelectorKind AKind, const QString &AKey) const;
  int64_t ApproximateBytes() const;

private:
  struct TData;
  void Detach();
  std::shared_ptr<TData> FData;
  QHash<THtmlResolvedStyleCacheKey, THtmlSharedResolvedStyle> FResolvedCache;
  std::deque<THtmlResolvedStyleCacheKey> FResolvedCacheOrder;
  QString FCacheNamespace;
  float FViewportWidth = 0;
  mutable int64_t FResolvedHits = 0;
  mutable int64_t FResolvedMisses = 0;
};

// Key compound classification for the rule index; false means "complex".
bool ClassifyCssKeyCompound(const QString &ACompound, THtmlCssSelectorKind &AKind, QString &ATagName,
                            QString &AClassName, QString &AIdName);
QString JoinCssIndexKey(const QString &ATagName, const QString &AName);

// Process-wide caches (tests and diagnostics).
int CandidateRuleCacheCount();
bool CandidateRuleCacheContains(const QString &AKey);
void ClearCandidateRuleCache();
int StylesheetCacheCount();
bool StylesheetCacheContains(const QString &AKey);
QStringList StylesheetCacheKeys();
void ClearStylesheetCache();
// The byte budget of the sheet cache (KCssSheetCacheByteBudget unless changed, for tests).
void SetCssSheetCacheByteBudget(int64_t ABytes);

// Parsing.
struct THtmlCssParseContext {
  THtmlCssStylesheet *Sheet = nullptr;
  float ViewportWidth = 0;
  float DeviceWidth = 0;
  float DeviceHeight = 0;
  int Depth = 0;
};

std::unique_ptr<THtmlCssStylesheet> ParseHtmlStylesheet(const QString &AHtml, float AViewportWidth);
QString BuildEmbeddedStylesMarkup(const QString &AHtml);
void HashCssText(const QString &AText, uint64_t &AHash);
inline constexpr uint64_t KCssHashOffsetBasis = 0xCBF29CE484222325ull;
// The style blocks of an HTML text with comments and comment markers blanked out (untrimmed).
QStringList ExtractCssStyleBlocks(const QString &AHtml);
// The cache key ParseHtmlStylesheet uses for this text and viewport.
QString CssStylesheetContentKey(const QString &AHtml, float AViewportWidth);
void ParseCssRuleBlocks(const QString &AText, THtmlCssParseContext &AContext);
void AddCssRulesFromSelectorList(const QString &ASelectors, const QString &ABody, THtmlCssStylesheet &ASheet);
bool MediaQueryListMatches(const QString &APrelude, const THtmlCssParseContext &AContext);
bool EvaluateMediaFeature(const QString &AText, const THtmlCssParseContext &AContext);

} // namespace kivHtml
