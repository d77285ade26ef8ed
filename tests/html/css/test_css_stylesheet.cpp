// Style sheets: rule index, candidate lists and their process-wide cache, the per-sheet resolved
// cache, parsing with media queries, the sheet cache and the embedded-style markup.
#include <gtest/gtest.h>

#include <QSet>

#include <limits>
#include <memory>

#include "html/css/kivHtml.CssLengths.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"

using namespace kivHtml;

namespace {

// Exercises style sheets from text to cached result: SheetOf wraps CSS in a style element and
// parses it for a viewport, and the tests then look at the rules, the index buckets and the
// candidate lists for an element. Candidate lists and parsed sheets sit in process-wide caches, so
// tests that count entries or look up keys clear the cache concerned first, and the lowered byte
// budget is put back at the end. Resolved styles are kept per sheet instead. The remaining tests
// cover media queries, content keys and the markup rebuilt from embedded styles.
std::unique_ptr<THtmlCssStylesheet> SheetOf(const QString &ACss, float AViewport = 800)
{
  return ParseHtmlStylesheet("<style>" + ACss + "</style>", AViewport);
}

// Lists the selectors in rule index order; a selector list such as "h1, h2" shows up as separate
// entries because each selector has its own rule.
QStringList Selectors(const THtmlCssStylesheet &S)
{
  QStringList l;
  for (int i = 0; i < S.RuleCount(); ++i)
    l << S.Rule(i).Selector;
  return l;
}

// Returns the first match in walk order, or nullptr. The !found guard keeps a later element from
// replacing it, whatever nodes are still visited.
THtmlNode *FirstElement(THtmlNode *ARoot, const QString &ATag)
{
  THtmlNode *found = nullptr;
  ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnElement && n->TagName == ATag)
      found = n;
    return !found;
  });
  return found;
}

} // namespace

TEST(CssStylesheet, ClassificationAndIndex)
{
  auto s = SheetOf("p{a:1} .a{a:1} p.a{a:1} #x{a:1} p#x{a:1} *{a:1} div p{a:1} a:hover{a:1} input[type=text]{a:1}"
                   " .a.b{a:1} #x.y{a:1} p.a.b{a:1} *.a{a:1}");
  using K = THtmlCssSelectorKind;
  // The kinds stand in the order of the rules above, so position n here is also the rule index
  // used in the bucket checks below.
  const K want[] = {K::mskTag,       K::mskClass,   K::mskTagClass, K::mskId,      K::mskTagId,
                    K::mskUniversal, K::mskTag,     K::mskComplex,  K::mskComplex, K::mskComplex,
                    K::mskComplex,   K::mskComplex, K::mskComplex};
  ASSERT_EQ(s->RuleCount(), 13);
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(s->Rule(i).SelectorKind, want[i]) << s->Rule(i).Selector.toStdString();
  // Rule 6 is "div p": a descendant selector is filed under its rightmost compound, so it shares
  // the bucket of the plain p rule.
  EXPECT_EQ(s->IndexBucket(K::mskTag, "p"), (QList<int32_t>{0, 6}));
  EXPECT_EQ(s->IndexBucket(K::mskTagClass, "p|a"), (QList<int32_t>{2}));
  EXPECT_EQ(s->IndexBucket(K::mskTagId, "p|x"), (QList<int32_t>{4}));
  // Rule 5 is the real universal selector. The others are complex rules with no simple key, so
  // they are filed beside it.
  EXPECT_EQ(s->IndexBucket(K::mskUniversal, ""), (QList<int32_t>{5, 7, 8, 9, 10, 11, 12}));
}

TEST(CssStylesheet, CandidatesOrderedBySpecificityThenSource)
{
  ClearCandidateRuleCache();
  // Rule 7, "p|x", is spelled like the index key of p#x but must not become a candidate through
  // it.
  auto s = SheetOf("#x{a:1} p{a:1} .b{a:1} p.a{a:1} * {a:1} p#x{a:1} .a{a:1} p|x{a:1} div{a:1} p{b:2} .zz{a:1}");
  // The id and one class are in upper case, while the rules and the cache key use lower case, so
  // matching here depends on folding.
  auto root = BuildHtmlNodeTree("<p id=\"X\" class=\"b A\">t</p>", true);
  THtmlNode *p = FirstElement(root.get(), "p");
  const QList<int32_t> c = s->GetCandidateRuleIndexes(p);
  // universal(0) p(1) p(1) .b(100) .a(100) p.a(101) #x(10000) p#x(10001); div and .zz are not candidates
  EXPECT_EQ(c, (QList<int32_t>{4, 1, 9, 2, 6, 3, 0, 5}));
  // The key is the sheet's namespace, tag, id and class list, joined by bars. The classes keep
  // their written order: "b A" becomes "b a".
  const QString key = s->CacheNamespace() + "|p|x|b a";
  EXPECT_TRUE(CandidateRuleCacheContains(key));
  EXPECT_EQ(s->GetCandidateRuleIndexes(p), c);  // from the cache
  EXPECT_TRUE(s->GetCandidateRuleIndexes(nullptr).isEmpty());
}

TEST(CssStylesheet, CandidateCacheIsFifoWith8192Entries)
{
  ClearCandidateRuleCache();
  auto s = SheetOf(".c{a:1}");
  auto root = BuildHtmlNodeTree("<p>t</p>", true);
  THtmlNode *p = FirstElement(root.get(), "p");
  QString first;
  // Every turn changes the class and so makes a new key. One turn more than the limit pushes out
  // exactly the first entry, k0, and leaves k1 in place.
  for (int i = 0; i < KCssCandidateCacheLimit + 1; ++i) {
    p->Attributes.SetValue("class", QString("c k%1").arg(i));
    s->GetCandidateRuleIndexes(p);
    if (i == 0)
      first = s->CacheNamespace() + "|p||c k0";
    if (i == 5)  // a lookup does not refresh the oldest entry
      s->GetCandidateRuleIndexes(p);
  }
  EXPECT_EQ(CandidateRuleCacheCount(), KCssCandidateCacheLimit);
  EXPECT_FALSE(CandidateRuleCacheContains(first));
  EXPECT_TRUE(CandidateRuleCacheContains(s->CacheNamespace() + "|p||c k1"));
}

TEST(CssStylesheet, ResolvedCacheLimitFirstStoreWinsAndClone)
{
  THtmlCssStylesheet s;
  THtmlResolvedStyle a, b;
  a.FontSize = 11;
  b.FontSize = 22;
  s.StoreResolvedStyle({1, 1}, a);
  s.StoreResolvedStyle({1, 1}, b);
  THtmlResolvedStyle out;
  ASSERT_TRUE(s.TryGetResolvedStyle({1, 1}, out));
  EXPECT_EQ(out.FontSize, 11.0f);
  // This stores as many new keys as the limit on top of the existing {1, 1}, so one entry too many
  // arrives and the oldest has to go.
  for (uint64_t i = 2; i <= uint64_t(KCssResolvedCacheLimit) + 1; ++i)
    s.StoreResolvedStyle({i, 0}, b);
  EXPECT_EQ(s.ResolvedCacheCount(), KCssResolvedCacheLimit);
  EXPECT_FALSE(s.TryGetResolvedStyle({1, 1}, out));
  // A failed lookup resets the output to defaults: the 11 left from the earlier hit is replaced by
  // 16.
  EXPECT_EQ(out.FontSize, 16.0f);
  THtmlCssRule r;
  r.Selector = "p";
  r.StyleText = "a:1";
  r.SelectorKind = THtmlCssSelectorKind::mskTag;
  r.TagName = "p";
  s.AddRule(r);
  // The clone takes over rules and index but starts with an empty resolved cache.
  auto c = s.CloneRulesOnly();
  EXPECT_EQ(c->RuleCount(), 1);
  EXPECT_EQ(c->ResolvedCacheCount(), 0);
  EXPECT_EQ(c->IndexBucket(THtmlCssSelectorKind::mskTag, "p"), (QList<int32_t>{0}));
  // Adding to the clone leaves the original alone.
  c->AddRule(r);
  EXPECT_EQ(s.RuleCount(), 1);
  EXPECT_EQ(c->RuleCount(), 2);
}

TEST(CssStylesheet, ParsingAtRulesAndSelectorLists)
{
  // @import, @charset, @font-face and @keyframes yield no rules, while the content of @supports is
  // taken in. The empty item in "a,,b" and the empty body of p are dropped as well.
  auto s = SheetOf("@import url(x.css); @charset \"utf-8\"; @font-face { font-family: x } @keyframes k { from {a:1} }"
                   " @supports (display:grid) { .g {a:1} } h1, h2 { margin: 0 } a,,b {x:y} p {} /* c */ q{a:1}");
  EXPECT_EQ(Selectors(*s), (QStringList{".g", "h1", "h2", "a", "b", "q"}));
  EXPECT_EQ(s->Rule(1).StyleText, "margin: 0");
  auto u = SheetOf("p { color: red ;");  // unbalanced: the body runs to the end less its last character
  ASSERT_EQ(u->RuleCount(), 1);
  // The last character cut off here is the semicolon, and trimming leaves "color: red".
  EXPECT_EQ(u->Rule(0).StyleText, "color: red");
}

TEST(CssStylesheet, MediaQueries)
{
  // Widths are compared with a small tolerance: 600.01 still passes a 600px maximum and 600.03
  // does not. 30rem counts as 480px, and 50% of a viewport of 800 is 400. Unknown features do not
  // match, and neither does a query joined with "or", even though its first half would hold.
  struct TCase {
    const char *Prelude;
    float Viewport;
    bool Want;
  } cases[] = {
      {"@media print", 800, false},
      {"@media not print", 800, true},
      {"@media screen and (max-width: 600px)", 600.01f, true},
      {"@media screen and (max-width: 600px)", 600.03f, false},
      {"@media (min-width: 40em)", 2000, false},
      {"@media (400px <= width <= 700px)", 399.99f, true},
      {"@media (400px <= width <= 700px)", 700.01f, true},
      {"@media (400px <= width <= 700px)", 399.97f, false},
      {"@media (400px <= width <= 700px)", 700.03f, false},
      {"@media (width > 500px)", 600, true},
      {"@media (500px < width)", 400, false},
      {"@media (orientation: landscape)", 768, true},
      {"@media (orientation: landscape)", 767, false},
      {"@media (orientation: portrait)", 500, true},
      {"@media only screen and (min-width: 30rem)", 480, true},
      {"@media (min-width: 50%)", 800, true},
      {"@media (max-width: 50%)", 800, false},
      {"@media (min-resolution: 2dppx)", 800, false},
      {"@media (max-resolution: 192dpi)", 800, true},
      {"@media (prefers-color-scheme: dark)", 800, false},
      {"@media (prefers-color-scheme: light), print", 800, true},
      {"@media (hover: none)", 800, true},
      {"@media (min-aspect-ratio: 1/1)", 800, true},
      {"@media (unknown-feature)", 800, false},
      {"@media (min-width: 10px) or (max-width: 5px)", 800, false},
  };
  for (const auto &c : cases) {
    THtmlCssParseContext ctx;
    ctx.ViewportWidth = c.Viewport;
    // The device size is taken from the same helpers the screen size snapshot feeds; without a
    // snapshot the width falls back to the viewport and the height to 0.
    ctx.DeviceWidth = CssDeviceWidth(c.Viewport);
    ctx.DeviceHeight = CssDeviceHeight(0);
    EXPECT_EQ(MediaQueryListMatches(c.Prelude, ctx), c.Want) << c.Prelude << " @ " << c.Viewport;
  }
  EXPECT_EQ(SheetOf("@media screen and (max-width: 600px) { p { a:1 } } q{b:1}", 600)->RuleCount(), 2);
  // One pixel above the limit only the p rule inside the media block disappears; the q rule after
  // it must survive.
  EXPECT_EQ(SheetOf("@media screen and (max-width: 600px) { p { a:1 } } q{b:1}", 601)->RuleCount(), 1);
  // Nested @media beyond the bound is skipped, not recursed into.
  const QString deep = QString("@media screen {").repeated(5000) + "p{a:1}" + QString("}").repeated(5000);
  EXPECT_EQ(SheetOf(deep)->RuleCount(), 0);
  EXPECT_EQ(SheetOf("@media screen { @media screen { p{a:1} } }")->RuleCount(), 1);
}

TEST(CssStylesheet, CacheKeyAndSheetCache)
{
  ClearStylesheetCache();
  uint64_t h = KCssHashOffsetBasis;
  // The key starts with the width in hundredths, 800 giving 80000, and ends with the hash in
  // hexadecimal. Without a style block the hash stays at its starting value.
  EXPECT_EQ(CssStylesheetContentKey("<p>no style</p>", 800), "80000|80000|0|0|CBF29CE484222325");
  EXPECT_EQ(CssStylesheetContentKey("<style>p{}</style>", 800.001f).left(6), "80000|");
  // Published FNV-1a 64 vectors for single bytes, and the block terminator.
  HashCssText("", h);
  uint64_t expectTerm = (KCssHashOffsetBasis ^ 0xFF) * 0x100000001B3ull;
  EXPECT_EQ(h, expectTerm);
  h = KCssHashOffsetBasis;
  h ^= 'a';
  h *= 0x100000001B3ull;
  EXPECT_EQ(h, 0xAF63DC4C8601EC8Cull);  // FNV-1a 64 of "a"
  uint64_t viaApi = KCssHashOffsetBasis;
  HashCssText("a", viaApi);
  EXPECT_EQ(viaApi, (0xAF63DC4C8601EC8Cull ^ 0xFF) * 0x100000001B3ull);
  // "foobar" through the code-unit loop (terminator removed by hand is not possible, so check the prefix form).
  uint64_t foobar = KCssHashOffsetBasis;
  // This loop does not call HashCssText. It ties the multiplier and the order, first xor and then
  // multiply, to a known vector, so the expectations above rest on the right constants.
  for (char c : std::string("foobar")) {
    foobar ^= uint8_t(c);
    foobar *= 0x100000001B3ull;
  }
  EXPECT_EQ(foobar, 0x85944171F73967E8ull);  // published FNV-1a 64 of "foobar"

  // Comments are left out of the hash, so sheets that differ only in a comment share one key.
  EXPECT_EQ(CssStylesheetContentKey("<style>p{a:1}/* x */</style>", 800),
            CssStylesheetContentKey("<style>p{a:1}/* other */</style>", 800));
  // Both documents contain the same CSS text in two blocks, split at different places. Only the
  // terminator after each block tells them apart.
  EXPECT_NE(CssStylesheetContentKey("<style>p{a:1}</style><style>q{b:2}</style>", 800),
            CssStylesheetContentKey("<style>p{a:1}q{b:2}</style><style></style>", 800));

  auto a = ParseHtmlStylesheet("<style>p{a:1}</style>", 800);
  EXPECT_EQ(StylesheetCacheCount(), 1);
  auto b = ParseHtmlStylesheet("<style>p{a:1}</style>", 800);
  EXPECT_EQ(b->RuleCount(), 1);
  EXPECT_EQ(b->CacheNamespace(), a->CacheNamespace());
  EXPECT_EQ(StylesheetCacheCount(), 1);
  const QString oldest = a->CacheNamespace();
  // Together with the sheet parsed above this makes one sheet more than the limit, so the first
  // one must be gone.
  for (int i = 0; i < KCssSheetCacheLimit; ++i)
    ParseHtmlStylesheet(QString("<style>p{b:%1}</style>").arg(i), 800);
  EXPECT_EQ(StylesheetCacheCount(), KCssSheetCacheLimit);
  EXPECT_FALSE(StylesheetCacheContains(oldest));
  // A sheet above the byte budget is parsed but never cached.
  ClearStylesheetCache();
  SetCssSheetCacheByteBudget(20000);
  // The text is 400 times 12 characters, 9600 bytes in UTF-16. That is below 20000, so an entry's
  // cost has to cover more than its raw text.
  const QString big = "<style>" + QString("p{color:red}").repeated(400) + "</style>";
  EXPECT_EQ(ParseHtmlStylesheet(big, 800)->RuleCount(), 400);
  EXPECT_EQ(StylesheetCacheCount(), 0);
  ParseHtmlStylesheet("<style>a{b:1}</style>", 800);
  ParseHtmlStylesheet("<style>a{b:2}</style>", 800);
  EXPECT_EQ(StylesheetCacheCount(), 2);
  // Budget pressure evicts the oldest sheets, not only the count.
  ParseHtmlStylesheet("<style>" + QString("q{color:red}").repeated(238) + "</style>", 800);
  // The new sheet fits the budget only once both small sheets are evicted, so the count falls from
  // two to one.
  EXPECT_EQ(StylesheetCacheCount(), 1);
  // The budget is process-wide; left at 20000 it would change what later tests find in the cache.
  SetCssSheetCacheByteBudget(KCssSheetCacheByteBudget);
}

TEST(CssStylesheet, EmbeddedStylesMarkup)
{
  // Blocks that are blank add nothing, comments are removed, and tag case and attributes of the
  // source element do not matter. The remaining blocks are joined by a line break.
  EXPECT_EQ(BuildEmbeddedStylesMarkup("<style> </style><STYLE type=x>p{a:1}</style><p>x<style>/*c*/q{}</style>"),
            "<style data-htmlviewer-embedded-styles=\"1\">p{a:1}</style>\r\n"
            "<style data-htmlviewer-embedded-styles=\"1\">q{}</style>");
  EXPECT_EQ(BuildEmbeddedStylesMarkup("   "), "");
  EXPECT_EQ(BuildEmbeddedStylesMarkup("<styles>p{}</style>"), "");
}

// Widths whose hundredths no 64-bit count holds (a hostile mail's nested width, a fuzzed
// viewport), infinity and NaN key sheets of their own: converting them was undefined and put
// every such width under one key, whose cached sheet then answered media queries for all of them.
TEST(CssStylesheet, CacheKeyOfWidthsBeyondACount)
{
  const QString css = QStringLiteral("<style>p{a:1}</style>");
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // 9.2e16 sits just inside the range: its hundredths are 9.2e18, and a signed 64-bit count ends
  // near 9.22e18.
  const float widths[] = {3e29f, 4e29f, -3e29f, inf, -inf, nan, 9.2e16f, 800};
  QStringList keys;
  for (const float w : widths)
    keys << CssStylesheetContentKey(css, w).section(u'|', 0, 0);
  EXPECT_EQ(keys.last(), "80000");  // ordinary widths keep their hundredths
  // A set drops duplicates, so equal sizes mean that no two widths share a key.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << qPrintable(keys.join(u' '));
  for (const float w : widths)
    EXPECT_EQ(ParseHtmlStylesheet(css, w)->RuleCount(), 1);
}
