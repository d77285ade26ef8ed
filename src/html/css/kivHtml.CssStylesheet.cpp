/*
 * Turns the style blocks of an HTML text into an indexed list of rules and finds, for a node, the
 * rules that may apply. ParseHtmlStylesheet looks in a process-wide sheet cache first and
 * otherwise parses the blocks, deciding media queries on the way. Each rule is filed under its
 * rightmost compound, and GetCandidateRuleIndexes collects the buckets a node falls into; the full
 * selector still has to be tested with RuleMatches. Clones share their rule data until one of them
 * adds a rule. The two process-wide caches have locks, the resolved styles of a sheet do not.
 */
#include "html/css/kivHtml.CssStylesheet.h"

#include "html/css/kivHtml.CssApply.h"
#include "html/css/kivHtml.CssLengths.h"
#include "html/css/kivHtml.CssSelectors.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <mutex>

namespace kivHtml {

// Rule data that clones share. Rules, Compiled, Declarations and ContextFree run in parallel: one
// index addresses the same rule in all four, and UniversalRules and Buckets store that index.
// Rules are only appended, so an index stays valid, and its order is the source order.
struct THtmlCssStylesheet::TData {
  std::vector<THtmlCssRule> Rules;
  std::vector<THtmlCompiledCssSelector> Compiled;
  std::vector<THtmlCssDeclarations> Declarations;
  QList<int32_t> UniversalRules;
  // Per rule: whether its match is decided by the node's own tag, id and class alone (one simple
  // compound), so the resolved-style cache key already tells matching nodes apart.
  std::vector<uint8_t> ContextFree;
  // One bucket map per index kind (tag, class, id, tag|class, tag|id); keys lower-case.
  QHash<QString, QList<int32_t>> Buckets[5];
  int64_t Bytes = 0;
};

namespace {

// One compound of tag, class or id only: no combinator, attribute test, pseudo-class or list.
bool CssStylesheetSelectorIsContextFree(const QString &ASelector)
{
  const QString t = NormalizeCssSelectorWhitespace(ASelector);
  // ClassifyCssKeyCompound does not look for '+', '~', ',' or '(' itself, so they are ruled out
  // before it is asked.
  for (QChar c : t)
    if (c == u' ' || c == u'>' || c == u'+' || c == u'~' || c == u'[' || c == u':' || c == u',' || c == u'(')
      return false;
  THtmlCssSelectorKind kind;
  QString tag, cls, id;
  return ClassifyCssKeyCompound(t, kind, tag, cls, id) && kind != THtmlCssSelectorKind::mskComplex;
}

// The numbers index TData::Buckets, and GetCandidateRuleIndexes uses them as literals, so both
// change together. -1 stands for the kinds kept in UniversalRules.
int BucketOf(THtmlCssSelectorKind K)
{
  switch (K) {
  case THtmlCssSelectorKind::mskTag: return 0;
  case THtmlCssSelectorKind::mskClass: return 1;
  case THtmlCssSelectorKind::mskId: return 2;
  case THtmlCssSelectorKind::mskTagClass: return 3;
  case THtmlCssSelectorKind::mskTagId: return 4;
  default: return -1;
  }
}

// Candidate lists of the sheets that have a namespace. Map and Order hold the same keys, Order
// with the oldest insertion in front for eviction, and Lock covers both.
struct TCandidateCache {
  std::mutex Lock;
  QHash<QString, QList<int32_t>> Map;
  std::deque<QString> Order;
};

TCandidateCache &CandidateCache()
{
  static TCandidateCache c;
  return c;
}

std::atomic<int64_t> GSheetBudget{KCssSheetCacheByteBudget};

// Bytes is the sum of ApproximateBytes over the sheets in Map and has to follow each insertion and
// removal, since eviction compares it with the budget.
struct TSheetCache {
  std::mutex Lock;
  QHash<QString, std::shared_ptr<const THtmlCssStylesheet>> Map;
  std::deque<QString> Order;
  int64_t Bytes = 0;
};

TSheetCache &SheetCache()
{
  static TSheetCache c;
  return c;
}

} // namespace

THtmlCssStylesheet::THtmlCssStylesheet() : FData(std::make_shared<TData>()) {}
THtmlCssStylesheet::~THtmlCssStylesheet() = default;

// Copies the rule data when another sheet holds it too, so a change stays invisible to the clones.
// It has to run before a reference into FData is taken.
void THtmlCssStylesheet::Detach()
{
  if (FData.use_count() > 1)
    FData = std::make_shared<TData>(*FData);
}

void THtmlCssStylesheet::AddRule(const THtmlCssRule &ARule)
{
  Detach();
  TData &d = *FData;
  const int32_t index = int32_t(d.Rules.size());
  d.Rules.push_back(ARule);
  d.Compiled.emplace_back(ARule.Selector);
  d.Declarations.push_back(ParseCssDeclarationBlock(ARule.StyleText));
  d.ContextFree.push_back(CssStylesheetSelectorIsContextFree(ARule.Selector) ? 1 : 0);
  // A rough size: two bytes per UTF-16 unit plus a flat 64. A 4-character selector with a
  // 16-character body counts 2 * 20 + 64 = 104.
  d.Bytes += 2 * (ARule.Selector.size() + ARule.StyleText.size()) + 64;
  const THtmlCssRule &r = d.Rules.back();
  QString key;
  switch (r.SelectorKind) {
  case THtmlCssSelectorKind::mskTag: key = r.TagName; break;
  case THtmlCssSelectorKind::mskClass: key = r.ClassName; break;
  case THtmlCssSelectorKind::mskId: key = r.IdName; break;
  case THtmlCssSelectorKind::mskTagClass: key = JoinCssIndexKey(r.TagName, r.ClassName); break;
  case THtmlCssSelectorKind::mskTagId: key = JoinCssIndexKey(r.TagName, r.IdName); break;
  default:
    d.UniversalRules.append(index);
    return;
  }
  if (!key.isEmpty())
    d.Buckets[BucketOf(r.SelectorKind)][AsciiLower(key)].append(index);
}

std::unique_ptr<THtmlCssStylesheet> THtmlCssStylesheet::CloneRulesOnly() const
{
  auto c = std::make_unique<THtmlCssStylesheet>();
  c->FData = FData;
  c->FCacheNamespace = FCacheNamespace;
  c->FViewportWidth = FViewportWidth;
  return c;
}

bool THtmlCssStylesheet::RuleIsContextFree(int AIndex) const
{
  return FData->ContextFree[size_t(AIndex)] != 0;
}

bool THtmlCssStylesheet::RuleMatches(int AIndex, const THtmlNode *ANode) const
{
  return FData->Compiled[size_t(AIndex)].Matches(ANode);
}

// The reference points into the shared data, so it must not be kept across AddRule, which can move
// or replace that data.
const QList<THtmlCssDeclaration> &THtmlCssStylesheet::RuleDeclarations(int AIndex) const
{
  return FData->Declarations[size_t(AIndex)];
}

int THtmlCssStylesheet::RuleCount() const { return int(FData->Rules.size()); }
const THtmlCssRule &THtmlCssStylesheet::Rule(int AIndex) const { return FData->Rules[size_t(AIndex)]; }
int64_t THtmlCssStylesheet::ApproximateBytes() const { return FData->Bytes; }

QList<int32_t> THtmlCssStylesheet::IndexBucket(THtmlCssSelectorKind AKind, const QString &AKey) const
{
  const int b = BucketOf(AKind);
  if (b < 0)
    return FData->UniversalRules;
  return FData->Buckets[b].value(AsciiLower(AKey));
}

// Returns the rules whose rightmost compound could fit the node, weakest first, so a caller that
// applies them in order lets the later one win. For a p with id a and class "x y" it looks at the
// universal list and the keys "p", "a", "p|a", "x", "p|x", "y" and "p|y".
QList<int32_t> THtmlCssStylesheet::GetCandidateRuleIndexes(const THtmlNode *ANode) const
{
  if (!ANode)
    return {};
  const QString tag = AsciiLower(ANode->TagName);
  const QString id = AsciiLower(ANode->Attr(u"id"));
  const QString classText = AsciiLower(ANode->Attr(u"class"));
  QString key;
  // The namespace identifies the content of the sheet. Without one, lists of different sheets
  // could not be told apart, so nothing is cached.
  if (!FCacheNamespace.isEmpty()) {
    key = FCacheNamespace + u'|' + tag + u'|' + id + u'|' + classText;
    TCandidateCache &cc = CandidateCache();
    // The lock covers the lookup only; the list is built without it, so two threads may build the
    // same one and the first to insert wins.
    std::lock_guard<std::mutex> g(cc.Lock);
    const auto it = cc.Map.constFind(key);
    if (it != cc.Map.constEnd())
      return *it;
  }
  const TData &d = *FData;
  QList<int32_t> list;
  QSet<int32_t> seen;
  auto take = [&](const QList<int32_t> &AIndexes) {
    for (int32_t i : AIndexes)
      if (!seen.contains(i)) {
        seen.insert(i);
        list.append(i);
      }
  };
  auto bucket = [&](int ABucket, const QString &AKey) {
    const auto it = d.Buckets[ABucket].constFind(AKey);
    if (it != d.Buckets[ABucket].constEnd())
      take(*it);
  };
  take(d.UniversalRules);
  bucket(0, tag);
  if (!id.isEmpty()) {
    bucket(2, id);
    bucket(4, JoinCssIndexKey(tag, id));
  }
  for (QStringView c : QStringView(classText).split(u' ', Qt::SkipEmptyParts)) {
    const QString cls = c.toString();
    bucket(1, cls);
    bucket(3, JoinCssIndexKey(tag, cls));
  }
  // The index breaks ties, which puts rules of equal specificity in source order although they
  // were collected bucket by bucket.
  std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
    const int32_t sa = d.Rules[size_t(a)].Specificity, sb = d.Rules[size_t(b)].Specificity;
    return sa != sb ? sa < sb : a < b;
  });
  if (!key.isEmpty()) {
    TCandidateCache &cc = CandidateCache();
    std::lock_guard<std::mutex> g(cc.Lock);
    if (!cc.Map.contains(key)) {
      cc.Map.insert(key, list);
      cc.Order.push_back(key);
      while (cc.Map.size() > KCssCandidateCacheLimit && !cc.Order.empty()) {
        cc.Map.remove(cc.Order.front());
        cc.Order.pop_front();
      }
    }
  }
  return list;
}

bool THtmlCssStylesheet::TryGetResolvedStyle(const THtmlResolvedStyleCacheKey &AKey, THtmlResolvedStyle &AStyle) const
{
  const THtmlSharedResolvedStyle s = FindResolvedStyle(AKey);
  if (!s) {
    InitDefaultResolvedStyle(AStyle);
    return false;
  }
  AStyle = *s;
  return true;
}

THtmlSharedResolvedStyle THtmlCssStylesheet::FindResolvedStyle(const THtmlResolvedStyleCacheKey &AKey) const
{
  const auto it = FResolvedCache.constFind(AKey);
  if (it == FResolvedCache.constEnd()) {
    ++FResolvedMisses;
    return nullptr;
  }
  ++FResolvedHits;
  return *it;
}

void THtmlCssStylesheet::StoreResolvedStyle(const THtmlResolvedStyleCacheKey &AKey, const THtmlResolvedStyle &AStyle)
{
  if (!FResolvedCache.contains(AKey))
    StoreResolvedStyleShared(AKey, std::make_shared<const THtmlResolvedStyle>(AStyle));
}

// No lock is taken, so a sheet must not be filled and read from different threads at the same
// time; a clone has a cache of its own.
void THtmlCssStylesheet::StoreResolvedStyleShared(const THtmlResolvedStyleCacheKey &AKey, THtmlSharedResolvedStyle AStyle)
{
  // The first style stored under a key stays. Entering the key a second time would leave a
  // duplicate in the order list, and its first copy would later evict the entry too soon.
  if (!AStyle || FResolvedCache.contains(AKey))
    return;
  FResolvedCache.insert(AKey, std::move(AStyle));
  FResolvedCacheOrder.push_back(AKey);
  while (FResolvedCache.size() > KCssResolvedCacheLimit && !FResolvedCacheOrder.empty()) {
    FResolvedCache.remove(FResolvedCacheOrder.front());
    FResolvedCacheOrder.pop_front();
  }
}

QString JoinCssIndexKey(const QString &ATagName, const QString &AName)
{
  return ATagName + u'|' + AName;
}

// Recognises the compounds the index can use as a key: "*", a tag, one class, one id, or a tag
// with one class or id. Otherwise it returns false with the kind complex and the names empty.
// "P.X" gives tag "p" and class "x"; "p.x.y" and "*.x" give false.
bool ClassifyCssKeyCompound(const QString &ACompound, THtmlCssSelectorKind &AKind, QString &ATagName,
                            QString &AClassName, QString &AIdName)
{
  using K = THtmlCssSelectorKind;
  AKind = K::mskComplex;
  ATagName.clear();
  AClassName.clear();
  AIdName.clear();
  const QString t = NormalizeCssSelectorWhitespace(ACompound);
  if (t.isEmpty() || t.contains(u' ') || t.contains(u'>') || t.contains(u'[') || t.contains(u':'))
    return false;
  if (t == u"*") {
    AKind = K::mskUniversal;
    return true;
  }
  if (t[0] == u'.' || t[0] == u'#') {
    const QString rest = t.mid(1);
    if (rest.isEmpty() || rest.contains(u'.') || rest.contains(u'#'))
      return false;
    if (t[0] == u'.') {
      AKind = K::mskClass;
      AClassName = AsciiLower(rest);
    } else {
      AKind = K::mskId;
      AIdName = AsciiLower(rest);
    }
    return true;
  }
  const qsizetype hash = t.indexOf(u'#'), dot = t.indexOf(u'.');
  if (hash >= 0) {
    const QString after = t.mid(hash + 1);
    if (after.contains(u'#') || after.contains(u'.'))
      return false;
  }
  if (dot >= 0) {
    const QString after = t.mid(dot + 1);
    if (after.contains(u'.') || after.contains(u'#'))
      return false;
  }
  if (hash < 0 && dot < 0) {
    AKind = K::mskTag;
    ATagName = AsciiLower(t);
    return true;
  }
  const qsizetype sep = dot >= 0 ? dot : hash;
  const QString tag = AsciiLower(t.left(sep)), name = AsciiLower(t.mid(sep + 1));
  if (tag == u"*" || tag.isEmpty() || name.isEmpty())
    return false;
  ATagName = tag;
  if (dot >= 0) {
    AKind = K::mskTagClass;
    AClassName = name;
  } else {
    AKind = K::mskTagId;
    AIdName = name;
  }
  return true;
}

int CandidateRuleCacheCount()
{
  TCandidateCache &cc = CandidateCache();
  std::lock_guard<std::mutex> g(cc.Lock);
  return int(cc.Map.size());
}

bool CandidateRuleCacheContains(const QString &AKey)
{
  TCandidateCache &cc = CandidateCache();
  std::lock_guard<std::mutex> g(cc.Lock);
  return cc.Map.contains(AKey);
}

void ClearCandidateRuleCache()
{
  TCandidateCache &cc = CandidateCache();
  std::lock_guard<std::mutex> g(cc.Lock);
  cc.Map.clear();
  cc.Order.clear();
}

int StylesheetCacheCount()
{
  TSheetCache &sc = SheetCache();
  std::lock_guard<std::mutex> g(sc.Lock);
  return int(sc.Map.size());
}

bool StylesheetCacheContains(const QString &AKey)
{
  TSheetCache &sc = SheetCache();
  std::lock_guard<std::mutex> g(sc.Lock);
  return sc.Map.contains(AKey);
}

QStringList StylesheetCacheKeys()
{
  TSheetCache &sc = SheetCache();
  std::lock_guard<std::mutex> g(sc.Lock);
  QStringList l;
  for (const QString &k : sc.Order)
    l.append(k);
  return l;
}

void SetCssSheetCacheByteBudget(int64_t ABytes)
{
  // Nothing is evicted here; the new limit takes effect when ParseHtmlStylesheet next stores a
  // sheet.
  GSheetBudget.store(ABytes);
}

void ClearStylesheetCache()
{
  TSheetCache &sc = SheetCache();
  std::lock_guard<std::mutex> g(sc.Lock);
  sc.Map.clear();
  sc.Order.clear();
  sc.Bytes = 0;
}

// ---- parsing ----------------------------------------------------------------------------

namespace {

bool IsWordChar(QChar c)
{
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// Blanks out "/* ... */" comments (an unclosed one runs to the end) and the markers "<!--", "-->".
QString BlankCssComments(QStringView AText)
{
  QString out;
  out.reserve(AText.size());
  qsizetype i = 0;
  const qsizetype n = AText.size();
  while (i < n) {
    if (AText[i] == u'/' && i + 1 < n && AText[i + 1] == u'*') {
      const qsizetype e = AText.indexOf(u"*/", i + 2);
      if (e >= 0) {
        out += u' ';
        i = e + 2;
        continue;
      }
      // "/*" without its end is no comment for a lazy match; keep it.
    }
    if (AText[i] == u'<' && AText.mid(i, 4) == u"<!--") {
      out += u' ';
      i += 4;
      continue;
    }
    if (AText[i] == u'-' && AText.mid(i, 3) == u"-->") {
      out += u' ';
      i += 3;
      continue;
    }
    out += AText[i];
    ++i;
  }
  return out;
}

// Group 1 of each match of "(?is)<style\b[^>]*>(.*?)</style>" in document order.
QList<QStringView> RawStyleBlocks(const QString &AHtml)
{
  QList<QStringView> out;
  const QStringView h(AHtml);
  qsizetype from = 0;
  while (true) {
    const qsizetype p = IndexOfAscii(h, u"<style", from);
    if (p < 0)
      break;
    const qsizetype after = p + 6;
    if (after < h.size() && IsWordChar(h[after])) {
      from = after;
      continue;
    }
    const qsizetype gt = h.indexOf(u'>', after);
    if (gt < 0)
      break;
    const qsizetype close = IndexOfAscii(h, u"</style>", gt + 1);
    if (close < 0)
      break;
    out.append(h.mid(gt + 1, close - gt - 1));
    from = close + 8;
  }
  return out;
}

// Hundredths as an integer; a size beyond what an integer holds (or not finite) is written as a
// number with its exponent, so that two such sizes never share a key (and the conversion is never
// out of range).
QString SizeField(float AValue)
{
  // 800 becomes "80000", and sizes that round to the same hundredth share a key. The negated
  // comparison below also catches NaN.
  const double hundredths = std::nearbyint(double(AValue) * 100.0);
  if (!(std::fabs(hundredths) < 9.0e18))
    return QString::number(double(AValue), 'g', 9);
  return QString::number(int64_t(hundredths));
}

QStringList SplitCssTopLevel(const QString &AText, QChar ASep)
{
  QStringList out;
  QString cur;
  QChar quote;
  int depth = 0;
  for (QChar c : AText) {
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      cur += c;
      continue;
    }
    if (c == u'"' || c == u'\'')
      quote = c;
    else if (c == u'(')
      ++depth;
    else if (c == u')') {
      if (depth > 0)
        --depth;
    } else if (c == ASep && depth == 0) {
      const QString t = TrimAscii(cur);
      if (!t.isEmpty())
        out.append(t);
      cur.clear();
      continue;
    }
    cur += c;
  }
  const QString t = TrimAscii(cur);
  if (!t.isEmpty())
    out.append(t);
  return out;
}

// Collects the outermost groups: "(min-width: 600px) and (max-width: 900px)" gives the two texts
// between the parentheses. The words between groups are dropped, and an unclosed group ends the
// scan.
QStringList ExtractParenthesizedGroups(const QString &AText)
{
  QStringList out;
  qsizetype i = 0;
  while (i < AText.size()) {
    if (AText[i] != u'(') {
      ++i;
      continue;
    }
    int depth = 0;
    qsizetype close = -1;
    for (qsizetype j = i; j < AText.size(); ++j) {
      if (AText[j] == u'(')
        ++depth;
      else if (AText[j] == u')' && --depth == 0) {
        close = j;
        break;
      }
    }
    if (close < 0)
      break;
    const QString g = TrimAscii(AText.mid(i + 1, close - i - 1));
    if (!g.isEmpty())
      out.append(g);
    i = close + 1;
  }
  return out;
}

// The tolerance is placed so that "<" and ">=" stay exact opposites, as do ">" and "<=". With x =
// 600.005 and y = 600, "<=" holds and ">" does not.
bool CompareMediaValues(const QString &AOp, float x, float y)
{
  const float tol = 0.01f;
  if (AOp == u"<")
    return x < y - tol;
  if (AOp == u"<=")
    return x <= y + tol;
  if (AOp == u">")
    return x > y + tol;
  if (AOp == u">=")
    return x >= y - tol;
  return false;
}

float MediaLength(const QString &AText, float AFeature) { return ResolveCssLength(AText, -1, AFeature, 0); }

// f is the size the feature has now; 0 or less means unknown and fails. The limits are inclusive,
// and a name without min- or max- asks for equality within half a pixel, so "width: 800px" still
// fits 800.4.
bool CompareMediaLength(const QString &AName, const QString &AValue, float f)
{
  if (!(f > 0) || TrimAscii(QStringView(AValue)).isEmpty())
    return false;
  const float v = MediaLength(AValue, f);
  if (v < 0)
    return false;
  if (AName.startsWith(u"max-"))
    return f <= v + 0.01f;
  if (AName.startsWith(u"min-"))
    return f >= v - 0.01f;
  return std::fabs(f - v) <= 0.5f;
}

// Reduces a resolution to multiples of 96 dpi: "192dpi" gives 2, "37.8dpcm" gives 37.8 * 2.54 /
// 96, about 1, and a number with another unit or none is taken as it is.
bool ParseMediaResolution(const QString &AValue, float &AResult)
{
  const QString t = AsciiLower(TrimAscii(AValue));
  const QString num = ExtractCssNumberText(t);
  if (num.isEmpty())
    return false;
  float v = ParseCssFloat(num, -1);
  if (t.endsWith(u"dpi"))
    v /= 96.0f;
  else if (t.endsWith(u"dpcm"))
    v = v * 2.54f / 96.0f;
  if (v < 0)
    return false;
  AResult = v;
  return true;
}

float FeatureValue(const QString &AName, const THtmlCssParseContext &C)
{
  if (AName == u"width")
    return C.ViewportWidth;
  if (AName == u"device-width")
    return C.DeviceWidth;
  // An unknown height counts as 768 for height, whereas device-height stays unknown and its tests
  // fail.
  if (AName == u"height")
    return C.DeviceHeight > 0 ? C.DeviceHeight : 768.0f;
  return C.DeviceHeight;  // device-height
}

} // namespace

void HashCssText(const QString &AText, uint64_t &AHash)
{
  uint64_t h = AHash;
  for (QChar c : AText) {
    h ^= c.unicode();
    h *= 0x100000001B3ull;
  }
  // Marks the end of each text, so that the blocks "ab" and "c" do not hash like "a" and "bc".
  h ^= 0xFF;
  h *= 0x100000001B3ull;
  AHash = h;
}

QStringList ExtractCssStyleBlocks(const QString &AHtml)
{
  QStringList out;
  for (QStringView raw : RawStyleBlocks(AHtml))
    out.append(BlankCssComments(raw));
  return out;
}

// The sizes belong to the key because media queries are decided during parsing: the same text can
// give other rules at another width. The number of blocks and the 16 hex digits of the hash stand
// for the text.
static QString ContentKeyOf(const QStringList &ABlocks, float AViewport, float ADeviceWidth, float ADeviceHeight)
{
  uint64_t h = KCssHashOffsetBasis;
  for (const QString &b : ABlocks)
    HashCssText(b, h);
  return SizeField(AViewport) + u'|' + SizeField(ADeviceWidth) + u'|' + SizeField(ADeviceHeight) + u'|' +
         QString::number(ABlocks.size()) + u'|' + QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0')).toUpper();
}

QString CssStylesheetContentKey(const QString &AHtml, float AViewportWidth)
{
  return ContentKeyOf(ExtractCssStyleBlocks(AHtml), AViewportWidth, CssDeviceWidth(AViewportWidth), CssDeviceHeight(0));
}

std::unique_ptr<THtmlCssStylesheet> ParseHtmlStylesheet(const QString &AHtml, float AViewportWidth)
{
  THtmlCssParseContext ctx;
  ctx.ViewportWidth = AViewportWidth;
  ctx.DeviceWidth = CssDeviceWidth(AViewportWidth);
  ctx.DeviceHeight = CssDeviceHeight(0);
  const QStringList blocks = ExtractCssStyleBlocks(AHtml);
  const QString key = ContentKeyOf(blocks, AViewportWidth, ctx.DeviceWidth, ctx.DeviceHeight);
  TSheetCache &sc = SheetCache();
  {
    // The inner scope releases the lock before parsing. The mutex is not recursive, and it is
    // locked again further down.
    std::lock_guard<std::mutex> g(sc.Lock);
    const auto it = sc.Map.constFind(key);
    if (it != sc.Map.constEnd()) {
      auto copy = (*it)->CloneRulesOnly();
      // The key rounds widths to hundredths, so the cached sheet may come from a slightly
      // different one; the copy gets the caller's.
      copy->SetViewportWidth(AViewportWidth);
      return copy;
    }
  }
  auto sheet = std::make_unique<THtmlCssStylesheet>();
  sheet->SetCacheNamespace(key);
  sheet->SetViewportWidth(AViewportWidth);
  ctx.Sheet = sheet.get();
  for (const QString &b : blocks)
    ParseCssRuleBlocks(b, ctx);
  const int64_t bytes = sheet->ApproximateBytes();
  const int64_t budget = GSheetBudget.load();
  // The cache keeps a clone, not the sheet handed out. Should the caller add rules, Detach gives
  // that sheet its own data and the cached one stays as parsed.
  std::shared_ptr<const THtmlCssStylesheet> stored(sheet->CloneRulesOnly());
  std::lock_guard<std::mutex> g(sc.Lock);
  // Another thread may have stored the same key meanwhile. A sheet larger than the whole budget is
  // not stored at all, which saves the others from being evicted for it.
  if (!sc.Map.contains(key) && bytes <= budget) {
    auto evictOldest = [&]() {
      const QString old = sc.Order.front();
      sc.Order.pop_front();
      const auto it = sc.Map.find(old);
      if (it != sc.Map.end()) {
        sc.Bytes -= (*it)->ApproximateBytes();
        sc.Map.erase(it);
      }
    };
    while (!sc.Order.empty() && (int(sc.Order.size()) > KCssSheetCacheLimit - 1 || sc.Bytes + bytes > budget))
      evictOldest();
    sc.Map.insert(key, stored);
    sc.Order.push_back(key);
    sc.Bytes += bytes;
  }
  return sheet;
}

QString BuildEmbeddedStylesMarkup(const QString &AHtml)
{
  if (TrimAscii(QStringView(AHtml)).isEmpty())
    return QString();
  QString out;
  for (QStringView raw : RawStyleBlocks(AHtml)) {
    const QString block = TrimAscii(BlankCssComments(raw));
    if (block.isEmpty())
      continue;
    if (!out.isEmpty())
      out += QStringLiteral("\r\n");
    out += QStringLiteral("<style data-htmlviewer-embedded-styles=\"1\">") + block + QStringLiteral("</style>");
  }
  return out;
}

void AddCssRulesFromSelectorList(const QString &ASelectors, const QString &ABody, THtmlCssStylesheet &ASheet)
{
  const QString body = TrimAscii(ABody);
  if (body.isEmpty())
    return;
  for (const QString &piece : ASelectors.split(u',')) {
    THtmlCssRule r;
    r.Selector = TrimAscii(piece);
    if (r.Selector.isEmpty())
      continue;
    r.StyleText = body;
    r.Specificity = ComputeCssSpecificity(r.Selector);
    // The node itself has to pass the rightmost compound, so that one decides the bucket: "ul >
    // li.x" is filed under "li|x".
    if (!ClassifyCssKeyCompound(GetRightmostCssCompound(r.Selector), r.SelectorKind, r.TagName, r.ClassName, r.IdName))
      r.SelectorKind = THtmlCssSelectorKind::mskComplex;
    ASheet.AddRule(r);
  }
}

// Takes one statement or block per round and calls itself for the body of a conditional block,
// with AContext.Depth counting the levels. Braces are counted, so "@media screen { p { } }" ends
// at its own last brace.
void ParseCssRuleBlocks(const QString &AText, THtmlCssParseContext &AContext)
{
  if (!AContext.Sheet)
    return;
  const qsizetype n = AText.size();
  qsizetype pos = 0;
  while (true) {
    while (pos < n && (AText[pos] == u'\t' || AText[pos] == u'\n' || AText[pos] == u'\r' || AText[pos] == u' '))
      ++pos;
    if (pos >= n)
      return;
    // An at-rule without a block, such as @import, ends at a ';'. Quotes and parentheses are
    // tracked so that a ';' in a quoted name or a url() does not end it early; when a '{' comes
    // first, the text is handled as a block below.
    if (AText[pos] == u'@') {
      QChar quote;
      int depth = 0;
      bool statement = false;
      qsizetype j = pos;
      for (; j < n; ++j) {
        const QChar c = AText[j];
        if (!quote.isNull()) {
          if (c == quote)
            quote = QChar();
          continue;
        }
        if (c == u'"' || c == u'\'')
          quote = c;
        else if (c == u'(')
          ++depth;
        else if (c == u')') {
          if (depth > 0)
            --depth;
        } else if (depth == 0 && c == u';') {
          statement = true;
          break;
        } else if (depth == 0 && c == u'{')
          break;
      }
      if (statement) {
        pos = j + 1;
        continue;
      }
    }
    const qsizetype open = AText.indexOf(u'{', pos);
    if (open < 0)
      return;
    const QString prelude = TrimAscii(AText.mid(pos, open - pos));
    int depth = 0;
    qsizetype close = -1;
    for (qsizetype j = open; j < n; ++j) {
      if (AText[j] == u'{')
        ++depth;
      else if (AText[j] == u'}' && --depth == 0) {
        close = j;
        break;
      }
    }
    const QString body = close >= 0 ? TrimAscii(AText.mid(open + 1, close - open - 1))
                                    : TrimAscii(AText.mid(open + 1, qMax<qsizetype>(0, n - open - 2)));
    // Style rules are added, fitting @media bodies are parsed in turn, and other at-rules such as
    // @font-face are dropped with their body. Conditional blocks at the nesting bound are dropped
    // too, which limits the recursion.
    if (!prelude.isEmpty() && !body.isEmpty()) {
      if (FastStartsText(u"@media", prelude)) {
        if (AContext.Depth < KCssMaxBlockNesting && MediaQueryListMatches(prelude, AContext)) {
          ++AContext.Depth;
          ParseCssRuleBlocks(body, AContext);
          --AContext.Depth;
        }
      } else if (FastStartsText(u"@supports", prelude)) {
        // The condition is not evaluated; the body is taken as if it held.
        if (AContext.Depth < KCssMaxBlockNesting) {
          ++AContext.Depth;
          ParseCssRuleBlocks(body, AContext);
          --AContext.Depth;
        }
      } else if (!prelude.startsWith(u'@'))
        AddCssRulesFromSelectorList(prelude, body, *AContext.Sheet);
    }
    if (close < 0)
      return;
    pos = close + 1;
  }
}

// One fitting item of the comma-separated list is enough, and "@media" without any item fits
// nothing. At width 800 "screen and (max-width: 600px)" passes the type and fails the feature,
// since 800 <= 600.01 is false; with "not " in front the item fits.
bool MediaQueryListMatches(const QString &APrelude, const THtmlCssParseContext &AContext)
{
  const QString t = TrimAscii(APrelude);
  if (!AsciiLower(t).startsWith(u"@media"))
    return false;
  const QStringList items = SplitCssTopLevel(t.mid(6), u',');
  if (items.isEmpty())
    return false;
  for (const QString &raw : items) {
    QString item = AsciiLower(TrimAscii(raw));
    if (item.isEmpty())
      continue;
    bool negate = false;
    if (item.startsWith(u"only "))
      item = TrimAscii(item.mid(5));
    else if (item.startsWith(u"not ")) {
      negate = true;
      item = TrimAscii(item.mid(4));
      if (item.startsWith(u"only "))
        item = TrimAscii(item.mid(5));
    }
    bool r = true;
    QString rest = item;
    if (!item.isEmpty() && !item.startsWith(u'(')) {
      qsizetype e = 0;
      while (e < item.size() && item[e] != u' ' && item[e] != u'(')
        ++e;
      const QString type = item.left(e);
      rest = TrimAscii(item.mid(e));
      r = type == u"all" || type == u"screen";
    }
    while (rest.startsWith(u"and "))
      rest = TrimAscii(rest.mid(4));
    if (r) {
      for (const QString &g : ExtractParenthesizedGroups(rest))
        if (!EvaluateMediaFeature(g, AContext)) {
          r = false;
          break;
        }
    }
    if (negate)
      r = !r;
    if (r)
      return true;
  }
  return false;
}

// Tries the range forms first and then "name: value". In "400px <= width < 800px" the captures are
// "400px", "<=", "width", "<" and "800px", and a width of 600 has to pass both comparisons. When
// the size is unknown, a range form falls through and ends in false.
bool EvaluateMediaFeature(const QString &AText, const THtmlCssParseContext &AContext)
{
  const QString t = AsciiLower(TrimAscii(AText));
  if (t.isEmpty())
    return false;
  static const QString KRange2 =
      QStringLiteral(R"(^\s*([^\s]+)\s*(<=|<)\s*(width|height|device-width|device-height)\s*(<=|<)\s*([^\s]+)\s*$)");
  static const QString KRangeL = QStringLiteral(R"(^\s*(width|height|device-width|device-height)\s*(<=|>=|<|>)\s*([^\s]+)\s*$)");
  static const QString KRangeR = QStringLiteral(R"(^\s*([^\s]+)\s*(<=|>=|<|>)\s*(width|height|device-width|device-height)\s*$)");
  TRegexMatch m = RegExMatch(t, KRange2);
  if (m.Success()) {
    const float f = FeatureValue(m.Captured(3), AContext);
    if (f > 0) {
      const float lo = MediaLength(m.Captured(1), f), hi = MediaLength(m.Captured(5), f);
      return lo >= 0 && hi >= 0 && CompareMediaValues(m.Captured(2), lo, f) && CompareMediaValues(m.Captured(4), f, hi);
    }
  }
  m = RegExMatch(t, KRangeL);
  if (m.Success()) {
    const float f = FeatureValue(m.Captured(1), AContext);
    if (f > 0) {
      const float v = MediaLength(m.Captured(3), f);
      return v >= 0 && CompareMediaValues(m.Captured(2), f, v);
    }
  }
  m = RegExMatch(t, KRangeR);
  if (m.Success()) {
    const float f = FeatureValue(m.Captured(3), AContext);
    if (f > 0) {
      const float v = MediaLength(m.Captured(1), f);
      return v >= 0 && CompareMediaValues(m.Captured(2), v, f);
    }
  }
  const qsizetype colon = t.indexOf(u':');
  const QString name = TrimAscii(colon >= 0 ? t.left(colon) : t);
  const QString value = colon >= 0 ? TrimAscii(t.mid(colon + 1)) : QString();
  const float vw = AContext.ViewportWidth, dw = AContext.DeviceWidth, dh = AContext.DeviceHeight;
  const float h768 = dh > 0 ? dh : 768.0f;
  auto sized = [&](float f) { return value.isEmpty() ? f > 0 : CompareMediaLength(name, value, f); };
  if (FastMatchText(name, {u"width", u"min-width", u"max-width"}))
    return sized(vw);
  if (FastMatchText(name, {u"device-width", u"min-device-width", u"max-device-width"}))
    return sized(dw);
  if (FastMatchText(name, {u"height", u"min-height", u"max-height"}))
    return sized(h768);
  if (FastMatchText(name, {u"device-height", u"min-device-height", u"max-device-height"}))
    return sized(dh);
  // The two answers are exact opposites, and a square counts as landscape. Width 1024 with an
  // unknown height compares with 768 and is landscape.
  if (name == u"orientation") {
    if (value == u"landscape")
      return vw >= h768 - 0.01f;
    if (value == u"portrait")
      return h768 > vw + 0.01f;
    return false;
  }
  if (FastMatchText(name, {u"aspect-ratio", u"min-aspect-ratio", u"max-aspect-ratio"})) {
    if (!(vw > 0))
      return false;
    const qsizetype sl = value.indexOf(u'/');
    if (sl < 0)
      return false;
    const float a = ParseCssFloat(TrimAscii(value.left(sl)), -1), b = ParseCssFloat(TrimAscii(value.mid(sl + 1)), -1);
    if (!(a >= 0) || !(b > 0))
      return false;
    // For 1024 by 768 the ratio is 1.333; against "16/9", 1.778, max-aspect-ratio fits and
    // min-aspect-ratio does not. b was tested to be above 0 and h768 cannot be 0, so both
    // divisions are defined.
    const float ratio = vw / h768, target = a / b;
    if (name.startsWith(u"min-"))
      return ratio >= target - 0.001f;
    if (name.startsWith(u"max-"))
      return ratio <= target + 0.001f;
    return std::fabs(ratio - target) <= 0.001f;
  }
  if (FastMatchText(name, {u"resolution", u"min-resolution", u"max-resolution", u"-webkit-device-pixel-ratio",
                           u"-webkit-min-device-pixel-ratio", u"-webkit-max-device-pixel-ratio"})) {
    float v;
    if (!ParseMediaResolution(value, v))
      return false;
    // The output counts as ratio 1: "min-resolution: 2dppx" fails, as 1.999 <= 1 is false. The
    // name is searched with contains because of the form "-webkit-min-".
    if (name.contains(u"min-"))
      return v - 0.001f <= 1;
    if (name.contains(u"max-"))
      return v + 0.001f >= 1;
    return std::fabs(1 - v) <= 0.001f;
  }
  if (name == u"prefers-color-scheme")
    return value == u"light" || value == u"no-preference";
  if (name == u"hover" || name == u"any-hover")
    return value == u"none";
  if (name == u"pointer" || name == u"any-pointer")
    return value == u"fine";
  // An unknown feature fails, and so does an item that needs it, unless the item starts with "not
  // ".
  return false;
}

} // namespace kivHtml
