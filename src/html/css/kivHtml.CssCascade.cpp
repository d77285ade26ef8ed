#include "html/css/kivHtml.CssCascade.h"

#include "html/css/kivHtml.CssApply.h"
#include "html/css/kivHtml.CssBaseStyle.h"
#include "html/css/kivHtml.CssColors.h"
#include "html/css/kivHtml.CssFonts.h"
#include "html/css/kivHtml.CssSelectors.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace kivHtml {

namespace {

thread_local const THtmlComputedStyleMap *GPublishedMap = nullptr;

using THtmlResolvedStyleDigestPair = std::pair<uint64_t, uint64_t>;

// The node's own part of the cache key: the tag and the key attributes as Attr() answers them
// (first entry of a name, A-Z folded, trimmed), the tag folded to lower case.
const char16_t *const KKeyAttributes[] = {
    u"id", u"class", u"style", u"align", u"dir", u"bgcolor", u"color", u"width", u"min-width", u"max-width",
    u"height", u"min-height", u"max-height", u"border", u"background", u"background-image", u"data-bg",
    u"data-background", u"face", u"size", u"valign", u"cellpadding", u"cellspacing", u"leftmargin", u"rightmargin",
    u"topmargin", u"bottommargin", u"marginwidth", u"marginheight", u"type"};
constexpr int KKeyAttributeCount = 30;
static_assert(std::size(KKeyAttributes) == KKeyAttributeCount);

int KeyAttributeIndex(QStringView AName)
{
  if (AName.size() < 2 || AName.size() > 16)
    return -1;
  // The key attributes by length, in table order: every attribute of every element is looked up.
  struct TByLength {
    int8_t Index[17][8];
    TByLength()
    {
      for (auto &row : Index)
        std::fill(std::begin(row), std::end(row), int8_t(-1));
      for (int i = 0; i < KKeyAttributeCount; ++i) {
        int8_t *row = Index[QStringView(KKeyAttributes[i]).size()];
        int j = 0;
        while (row[j] >= 0)
          ++j;
        row[j] = int8_t(i);
      }
    }
  };
  static const TByLength byLength;
  for (const int8_t i : byLength.Index[AName.size()]) {
    if (i < 0)
      break;
    if (SameTextAscii(AName, QStringView(KKeyAttributes[i], AName.size())))
      return i;
  }
  return -1;
}

// One pass over the node's attributes instead of one search per key attribute: elements carry a
// few attributes, the key names thirty. An attribute that is absent and one whose trimmed value is
// empty read the same, so a mask of the non-empty ones comes first, then their values in order.
void HashNodeKeyPart(const THtmlNode *ANode, THtmlStyleKeyHasher &AHasher)
{
  if (!ANode) {
    AHasher.U64(0);
    return;
  }
  const QString *values[KKeyAttributeCount] = {};
  uint32_t seen = 0;
  bool hidden = false;  // the hidden attribute hides whatever its value
  for (const THtmlAttribute &a : ANode->Attributes) {
    hidden = hidden || (a.Name.size() == 6 && SameTextAscii(a.Name, u"hidden"));
    const int k = KeyAttributeIndex(a.Name);
    if (k >= 0 && !(seen & (1u << k))) {
      seen |= 1u << k;
      values[k] = &a.Value;
    }
  }
  QStringView trimmed[KKeyAttributeCount];
  uint32_t present = 0;
  for (int k = 0; k < KKeyAttributeCount; ++k)
    if (values[k]) {
      trimmed[k] = TrimAscii(QStringView(*values[k]));
      if (!trimmed[k].isEmpty())
        present |= 1u << k;
    }
  const QString &tag = ANode->TagName;
  AHasher.U32(uint32_t(tag.size()));
  AHasher.U32(present);
  if (hidden)
    AHasher.U32(0x68696464u);
  char16_t lower[32];
  for (qsizetype i = 0; i < tag.size();) {
    const qsizetype n = qMin<qsizetype>(32, tag.size() - i);
    for (qsizetype j = 0; j < n; ++j)
      lower[j] = AsciiLowerChar(tag[i + j].unicode());
    AHasher.Bytes(lower, size_t(n) * 2);
    i += n;
  }
  for (int k = 0; k < KKeyAttributeCount; ++k)
    if (present & (1u << k))
      AHasher.Text(trimmed[k]);
}

THtmlResolvedStyleDigestPair DigestOfStyle(const THtmlResolvedStyle &AStyle)
{
  THtmlStyleKeyHasher h;
  HashResolvedStyleKeyFields(AStyle, h);
  return h.Finish();
}

THtmlResolvedStyleCacheKey KeyFrom(const THtmlNode *ANode, const THtmlResolvedStyleDigestPair &AParentDigest)
{
  THtmlStyleKeyHasher h;
  HashNodeKeyPart(ANode, h);
  h.U64(AParentDigest.first);
  h.U64(AParentDigest.second);
  const auto k = h.Finish();
  return {k.first, k.second};
}

QString Cut(const QString &s, int n) { return s.size() > n ? s.left(n) : s; }
QString Num(double v) { return QString::number(v, 'f', 2); }
QString Flag(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

bool IsCssTraceNode(const QString &AClassLower)
{
  return AClassLower.contains(u"list-one-two-module-title") || AClassLower.contains(u"list-one-two-price") ||
         AClassLower.contains(u"bottomnavigation-v1-title") || AClassLower.contains(u"item-title");
}

void ScanCssTraceMarkers(const THtmlCssStylesheet &ASheet, bool &AHasModule, bool &AHasBottom)
{
  AHasModule = AHasBottom = false;
  for (int i = 0; i < ASheet.RuleCount() && !(AHasModule && AHasBottom); ++i) {
    const QString sel = AsciiLower(TrimAscii(ASheet.Rule(i).Selector));
    AHasModule = AHasModule || sel.contains(u".list-one-two-module-title");
    AHasBottom = AHasBottom || sel.contains(u".bottomnavigation-v1-title");
  }
}

void ApplyPresentationalAttributes(const THtmlNode *N, const QString &ATag, THtmlResolvedStyle &S, const QString &AInline)
{
  if (ATag == QLatin1StringView("img") && S.Display != THtmlDisplayKind::mdHidden)
    S.Display = THtmlDisplayKind::mdImage;
  if (ATag == QLatin1StringView("table") && S.Display == THtmlDisplayKind::mdBlock && AInline.contains(u"inline-block"))
    S.Display = THtmlDisplayKind::mdTable;
  const QString bgcolor = N->Attr(u"bgcolor");
  if (!bgcolor.isEmpty())
    S.BackgroundColor = ParseCssBackgroundColor(bgcolor, S.BackgroundColor);
  if (S.BackgroundImageUrl.isEmpty())
    S.BackgroundImageUrl = GetNodeBackgroundImageUrl(N);
  const QString color = N->Attr(u"color"), face = N->Attr(u"face");
  if (!color.isEmpty())
    S.FontColor = ParseCssBackgroundColor(color, S.FontColor);
  if (!face.isEmpty())
    S.FontFamily = NormalizeCssFontFamilyList(face);
  if (ATag == QLatin1StringView("font")) {
    const QString size = N->Attr(u"size");
    if (!size.isEmpty()) {
      S.FontSize = ClampCssFontSize(LegacyFontSizeToPx(size, S.FontSize));
      S.FontSizeFromLegacyFontTag = true;
    }
  }
}

} // namespace

THtmlResolvedStyleCacheKey ComputeResolvedStyleCacheKey(const THtmlNode *ANode, const THtmlResolvedStyle &P)
{
  return KeyFrom(ANode, DigestOfStyle(P));
}

THtmlResolvedStyleCacheKey ResolvedStyleDigest(const THtmlResolvedStyle &AStyle)
{
  const THtmlResolvedStyleDigestPair d = DigestOfStyle(AStyle);
  return {d.first, d.second};
}

namespace {

// The candidate rules of a sheet by the element's tag, id and class as written: they depend on
// nothing else, and a mail repeats few combinations over thousands of elements. The sheet answers
// each combination once per tree pass; its own cache keys on the lowered texts behind the sheet's
// namespace, which costs more to build than the answer here.
class TCandidateMemo {
public:
  explicit TCandidateMemo(const THtmlCssStylesheet *ASheet) : FSheet(ASheet) {}
  QList<int32_t> Of(const THtmlNode *ANode)
  {
    TKey k{ANode->TagName, ANode->Attr(u"id"), ANode->Attr(u"class")};
    const auto it = FMemo.constFind(k);
    if (it != FMemo.constEnd())
      return *it;
    const QList<int32_t> list = FSheet->GetCandidateRuleIndexes(ANode);
    if (FMemo.size() >= KCssCandidateCacheLimit)
      FMemo.clear();
    FMemo.insert(std::move(k), list);
    return list;
  }

private:
  struct TKey {
    QString Tag, Id, Class;
    bool operator==(const TKey &) const = default;
  };
  friend size_t qHash(const TKey &AKey, size_t ASeed) { return qHashMulti(ASeed, AKey.Tag, AKey.Id, AKey.Class); }
  const THtmlCssStylesheet *FSheet;
  QHash<TKey, QList<int32_t>> FMemo;
};

// AParentDigest: the parent style's digest when the caller keeps it (a tree pass asks it once per
// distinct parent style instead of once per child), else null. ACandidates: the tree pass's memo
// of candidate rules, else null.
THtmlSharedResolvedStyle ResolveShared(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                       THtmlCssStylesheet *AStylesheet,
                                       const THtmlResolvedStyleDigestPair *AParentDigest,
                                       TCandidateMemo *ACandidates = nullptr)
{
  if (!AStylesheet) {
    auto s = std::make_shared<THtmlResolvedStyle>();
    ResolveHtmlNodeBaseStyle(ANode, AParentStyle, *s);
    return s;
  }
  if (GPublishedMap)
    if (THtmlSharedResolvedStyle s = GPublishedMap->FindStyle(ANode))
      return s;
  if (!ANode) {
    auto s = std::make_shared<THtmlResolvedStyle>();
    ResolveHtmlNodeBaseStyle(ANode, AParentStyle, *s);
    return s;
  }
  const QString tag = AsciiLower(ANode->TagName);

  // The key of the cache, plus every fact outside it that the cascade reads: without them two
  // nodes with equal keys but different ancestors, siblings or descendants would share whichever
  // style was resolved first, and the answers would depend on the order of the questions.
  const QList<int32_t> candidates =
      ACandidates ? ACandidates->Of(ANode) : AStylesheet->GetCandidateRuleIndexes(ANode);
  std::vector<int8_t> contextMatches(size_t(candidates.size()), -1);
  THtmlResolvedStyleCacheKey key;
  {
    THtmlStyleKeyHasher h;
    HashNodeKeyPart(ANode, h);
    const THtmlResolvedStyleDigestPair parent = AParentDigest ? *AParentDigest : DigestOfStyle(AParentStyle);
    h.U64(parent.first);
    h.U64(parent.second);
    for (qsizetype k = 0; k < candidates.size(); ++k)
      if (!AStylesheet->RuleIsContextFree(candidates[k])) {
        const bool m = AStylesheet->RuleMatches(candidates[k], ANode);
        contextMatches[size_t(k)] = m ? 1 : 0;
        h.U32(uint32_t(candidates[k]));
        h.U32(m ? 1u : 0u);
      }
    if (tag == QLatin1StringView("a"))
      h.U32(HasBlockLevelDescendant(ANode) ? 0xB10Cu : 0xA11Eu);
    else if (tag == QLatin1StringView("ul") || tag == QLatin1StringView("menu") || tag == QLatin1StringView("dir"))
      h.U32(0x115700u + uint32_t(DefaultListStyleForNesting(ANode)));
    else if (tag == QLatin1StringView("li")) {
      const THtmlNode *list = ANode->Parent;
      const QString listTag = list && list->Kind == THtmlNodeKind::hnElement ? AsciiLower(list->TagName) : QString();
      h.U32(listTag == QLatin1StringView("ul") || listTag == QLatin1StringView("menu") || listTag == QLatin1StringView("dir") ? 0x1105u : 0x1106u);
    }
    const auto k = h.Finish();
    key = {k.first, k.second};
  }
  if (THtmlSharedResolvedStyle cached = AStylesheet->FindResolvedStyle(key)) {
    const QString href = tag == QLatin1StringView("a") ? ANode->Attr(u"href") : AParentStyle.LinkHref;
    if (cached->LinkHref == href)
      return cached;
    auto copy = std::make_shared<THtmlResolvedStyle>(*cached);
    copy->LinkHref = href;
    return copy;
  }

  const QString styleAttr = ANode->Attr(u"style");
  const QString inlineText = AsciiLower(styleAttr);
  const QString cls = AsciiLower(ANode->Attr(u"class"));
  const bool tracing = IsCssTraceNode(cls);
  auto result = std::make_shared<THtmlResolvedStyle>();
  THtmlResolvedStyle &S = *result;
  ResolveHtmlNodeBaseStyle(ANode, AParentStyle, S);
  bool hasModule = false, hasBottom = false;
  const bool logging = tracing && MailComponentLogEnabled();
  const QString parentClass = ANode->Parent ? AsciiLower(ANode->Parent->Attr(u"class")) : QString();
  if (logging) {
    ScanCssTraceMarkers(*AStylesheet, hasModule, hasBottom);
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QStringLiteral("css-trace start tag=") + tag + " class=" + Cut(cls, 120) + " parentClass=" +
                         Cut(parentClass, 120) + " inline=" + Cut(inlineText, 180) +
                         " candidates=" + QString::number(candidates.size()) +
                         " viewport=" + Num(AStylesheet->ViewportWidth()) + " parentWidth=" + Num(AParentStyle.WidthPx) +
                         " parentMax=" + Num(AParentStyle.MaxWidthPx) + " rules=" + QString::number(AStylesheet->RuleCount()) +
                         " hasModule=" + Flag(hasModule) + " hasBottom=" + Flag(hasBottom));
  }
  ApplyPresentationalAttributes(ANode, tag, S, inlineText);
  const float W = qMax(AParentStyle.MaxWidthPx, AParentStyle.WidthPx), H = AParentStyle.HeightPx;
  std::vector<int32_t> matched;
  matched.reserve(size_t(candidates.size()));
  for (qsizetype k = 0; k < candidates.size(); ++k)
    if (contextMatches[size_t(k)] >= 0 ? contextMatches[size_t(k)] == 1 : AStylesheet->RuleMatches(candidates[k], ANode))
      matched.push_back(candidates[k]);
  auto traceMatch = [&](const char *APhase, const THtmlCssRule &R) {
    MailComponentLog(QStringLiteral("MAILHTML"), QStringLiteral("css-trace match phase=") + QLatin1String(APhase) +
                                                     " tag=" + tag + " class=" + Cut(cls, 120) + " selector=" +
                                                     Cut(R.Selector, 160) + " style=" + Cut(AsciiLower(R.StyleText), 180));
  };
  for (int32_t i : matched) {
    const THtmlCssRule &r = AStylesheet->Rule(i);
    if (logging)
      traceMatch("normal", r);
    ApplyParsedCssDeclarations(S, AStylesheet->RuleDeclarations(i), 0, W, H);
  }
  const THtmlCssDeclarations inlineDecls = ParseCssDeclarationBlock(styleAttr);
  ApplyParsedCssDeclarations(S, inlineDecls, 0, W, H);
  for (int32_t i : matched) {
    const THtmlCssRule &r = AStylesheet->Rule(i);
    if (logging)
      traceMatch("important", r);
    // A block without an importance mark applies nothing in the important phase.
    if (IndexOfAscii(r.StyleText, u"!important") >= 0)
      ApplyParsedCssDeclarations(S, AStylesheet->RuleDeclarations(i), 1, W, H);
  }
  ApplyParsedCssDeclarations(S, inlineDecls, 1, W, H);
  NormalizeTablePartDisplay(ANode, S);
  ResetTableRowBox(ANode, S);
  if (tag == QLatin1StringView("img") && S.Display != THtmlDisplayKind::mdHidden) {
    S.ReplacedIsBlock = S.Display == THtmlDisplayKind::mdBlock && !S.IsInlineBlock;
    S.Display = THtmlDisplayKind::mdImage;
  }
  if (tag == QLatin1StringView("table") && S.Display == THtmlDisplayKind::mdBlock && inlineText.contains(u"inline-block"))
    S.Display = THtmlDisplayKind::mdTable;
  if (S.VisibilityHidden && S.Display != THtmlDisplayKind::mdHidden) {
    if (tag == QLatin1StringView("picture") || (tag == QLatin1StringView("img") && S.Display == THtmlDisplayKind::mdImage))
      S.Display = THtmlDisplayKind::mdHidden;
    else if (((S.HasMaxHeightPx && S.MaxHeightPx <= 0) || inlineText.contains(u"width:0") ||
              inlineText.contains(u"height:0") || inlineText.contains(u"max-height:0") ||
              inlineText.contains(u"font-size:0") || inlineText.contains(u"opacity:0") ||
              inlineText.contains(u"display:none")) &&
             S.BackgroundImageUrl.isEmpty() && S.BackgroundColor == 0 && S.BorderWidth <= 0)
      S.Display = THtmlDisplayKind::mdHidden;
  }
  if (logging)
    MailComponentLog(QStringLiteral("MAILHTML"), QStringLiteral("css-trace final tag=") + tag + " class=" +
                                                     Cut(cls, 120) + " font=" + Num(S.FontSize) + " line=" +
                                                     Num(S.LineHeight) + " bold=" + Flag(S.Bold) + " display=" +
                                                     QString::number(int(S.Display)) +
                                                     " align=" + QString::number(int(S.TextAlign)));
  if (S.MinWidthPx > 0 && S.MaxWidthPx > 0 && S.MinWidthPx > S.MaxWidthPx)
    S.MaxWidthPx = S.MinWidthPx;
  AStylesheet->StoreResolvedStyleShared(key, result);
  return result;
}

} // namespace

THtmlSharedResolvedStyle ResolveHtmlNodeStyleShared(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                                    THtmlCssStylesheet *AStylesheet)
{
  return ResolveShared(ANode, AParentStyle, AStylesheet, nullptr);
}

THtmlSharedResolvedStyle ResolveHtmlNodeStyleShared(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                                    THtmlCssStylesheet *AStylesheet,
                                                    const THtmlResolvedStyleCacheKey &AParentDigest)
{
  const THtmlResolvedStyleDigestPair parent{AParentDigest.HashA, AParentDigest.HashB};
  return ResolveShared(ANode, AParentStyle, AStylesheet, &parent);
}

void ResolveHtmlNodeStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                          THtmlCssStylesheet *AStylesheet, THtmlResolvedStyle &AStyle)
{
  AStyle = *ResolveHtmlNodeStyleShared(ANode, AParentStyle, AStylesheet);
}

THtmlComputedStyleMap::~THtmlComputedStyleMap() = default;

void THtmlComputedStyleMap::Build(const THtmlNode *ARoot, const THtmlResolvedStyle &ABaseStyle,
                                  THtmlCssStylesheet *AStylesheet)
{
  static std::atomic<uint64_t> generations{0};
  FGeneration = ++generations;
  FNodes.clear();
  FEnd.clear();
  FStyles.clear();
  FNumbers.clear();
  if (!ARoot)
    return;
  // Text and comment nodes of one parent share one style object.
  QHash<const THtmlResolvedStyle *, THtmlSharedResolvedStyle> leafStyles;
  // Digests of parent styles for the cache keys, once per style object: children of one parent,
  // and nodes whose styles the sheet's cache shared, have the same parent object. Every object
  // asked here stays alive until the pass ends (the map or `base` holds it), so no address is
  // reused for another style while the memo lives.
  QHash<const THtmlResolvedStyle *, THtmlResolvedStyleDigestPair> parentDigests;
  const THtmlSharedResolvedStyle base = std::make_shared<const THtmlResolvedStyle>(ABaseStyle);
  std::optional<TCandidateMemo> candidates;
  if (AStylesheet)
    candidates.emplace(AStylesheet);
  struct TItem {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Parent;
    int32_t ParentNumber;
  };
  std::vector<int32_t> parents;
  std::vector<TItem> stack;
  stack.push_back({ARoot, base, -1});
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = item.Node;
    THtmlSharedResolvedStyle style;
    if (n->Kind == THtmlNodeKind::hnElement) {
      auto it = parentDigests.find(item.Parent.get());
      if (it == parentDigests.end())
        it = parentDigests.insert(item.Parent.get(), DigestOfStyle(*item.Parent));
      style = ResolveShared(n, *item.Parent, AStylesheet, &*it, candidates ? &*candidates : nullptr);
    }
    else {
      auto &slot = leafStyles[item.Parent.get()];
      if (!slot || !n->Children.IsEmpty()) {
        auto s = std::make_shared<THtmlResolvedStyle>();
        ResolveHtmlNodeBaseStyle(n, *item.Parent, *s);
        if (n->Children.IsEmpty())
          slot = s;
        style = s;
      } else
        style = slot;
    }
    // Popped in preorder: children are pushed last to first.
    const int32_t number = int32_t(FNodes.size());
    FNodes.push_back(n);
    FStyles.push_back(style);
    parents.push_back(item.ParentNumber);
    FNumbers.insert(n, number);
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], style, number});
  }
  // A subtree ends where its last descendant's does: from the last number to the first, every
  // node's end is final before it is handed to its parent.
  FEnd.resize(FNodes.size());
  for (size_t i = 0; i < FEnd.size(); ++i)
    FEnd[i] = int32_t(i + 1);
  for (size_t i = FEnd.size(); i-- > 1;)
    if (const int32_t p = parents[i]; p >= 0 && FEnd[size_t(p)] < FEnd[i])
      FEnd[size_t(p)] = FEnd[i];
}

namespace {

// The numbers last answered on this thread, most recent first, with the map they belong to.
struct TStyleMapCursor {
  const THtmlComputedStyleMap *Map = nullptr;
  uint64_t Generation = 0;
  int32_t Recent[4] = {-1, -1, -1, -1};
};
thread_local TStyleMapCursor GStyleMapCursor;

} // namespace

int32_t THtmlComputedStyleMap::NumberOf(const THtmlNode *ANode) const
{
  TStyleMapCursor &c = GStyleMapCursor;
  if (c.Map != this || c.Generation != FGeneration) {
    c = TStyleMapCursor();
    c.Map = this;
    c.Generation = FGeneration;
  }
  // The node itself, the one after it in preorder (its first child) or its next sibling.
  const int32_t size = int32_t(FNodes.size());
  auto near = [&](const THtmlNode *A) -> int32_t {
    for (const int32_t r : c.Recent) {
      if (r < 0)
        break;
      if (FNodes[size_t(r)] == A)
        return r;
      if (r + 1 < size && FNodes[size_t(r) + 1] == A)
        return r + 1;
      if (const int32_t e = FEnd[size_t(r)]; e < size && FNodes[size_t(e)] == A)
        return e;
    }
    return -1;
  };
  int32_t found = near(ANode);
  // Else one of the first children of such a node.
  if (found < 0 && ANode->Parent)
    if (const int32_t p = near(ANode->Parent); p >= 0)
      for (int32_t j = p + 1, k = 0; k < 16 && j < FEnd[size_t(p)]; ++k, j = FEnd[size_t(j)])
        if (FNodes[size_t(j)] == ANode) {
          found = j;
          break;
        }
  if (found < 0) {
    const auto it = FNumbers.constFind(ANode);
    if (it == FNumbers.constEnd())
      return -1;
    found = *it;
  }
  if (c.Recent[0] != found) {
    c.Recent[3] = c.Recent[2];
    c.Recent[2] = c.Recent[1];
    c.Recent[1] = c.Recent[0];
    c.Recent[0] = found;
  }
  return found;
}

bool THtmlComputedStyleMap::TryGetStyle(const THtmlNode *ANode, const THtmlResolvedStyle &, THtmlResolvedStyle &AStyle) const
{
  const THtmlSharedResolvedStyle s = FindStyle(ANode);
  if (!s) {
    InitDefaultResolvedStyle(AStyle);
    return false;
  }
  AStyle = *s;
  return true;
}

THtmlSharedResolvedStyle THtmlComputedStyleMap::FindStyle(const THtmlNode *ANode) const
{
  if (!ANode)
    return nullptr;
  const int32_t i = NumberOf(ANode);
  return i < 0 ? nullptr : FStyles[size_t(i)];
}

int THtmlComputedStyleMap::DistinctStyleCount() const
{
  QSet<const THtmlResolvedStyle *> seen;
  for (const auto &s : FStyles)
    seen.insert(s.get());
  return int(seen.size());
}

void SetThreadComputedStyleMap(const THtmlComputedStyleMap *AMap)
{
  GPublishedMap = AMap;
}

const THtmlComputedStyleMap *ThreadComputedStyleMap()
{
  return GPublishedMap;
}

} // namespace kivHtml
