/*
 * Scores how well two content elements belong together, how likely a block is boilerplate, and how
 * good a child is as a place to look for content. The scores build on each other: block similarity
 * feeds both sibling affinities, these feed relatedness, and relatedness drives the descendant
 * search and the comparison with the context's primary element, which in turn weighs in the
 * boilerplate verdict and so in the child score. Each score is a plain sum of the weights below,
 * positive for belonging. The uncached bodies call each other through the memoised entry points at
 * the end, so a shared sub-score is reused.
 */
#include "html/pipeline/kivHtml.ContentAffinity.h"

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/kivHtml.ContentSignatures.h"
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentWords.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivHtml {

namespace {

// The tokens of a node's tag, role and descriptor text; the pair scores ask for the same node's
// tokens for every partner, so the render call's memo keeps them per node.
QStringList NodeTagRoleTokens(const THtmlNode *ANode)
{
  // The tokens depend on this node alone, hence the null second node in the key.
  return ContentMemoised<QStringList>(TContentMemoSlot::TagRoleTokens, ContentMemoKey(ANode, nullptr),
                                      [&] { return ExtractDescriptorTokens(NodeTagRoleDescriptor(ANode)); });
}

} // namespace


namespace {

// Block similarity.
constexpr double SameHeading = 120, SameHero = 220, SameLead = 180, SameBody = 240, SameMedia = 110, SameMeta = -60;
constexpr double HeroBeside = 120, LeadBeside = 135, BodyBeside = 95, OneMeta = -260;
constexpr int RatioMinNonLink = 60;
constexpr double RatioNonLink = 90, RatioParagraphs = 85, RatioHeadings = 60, RatioImages = 45;
// Density differences between 0.18 and 0.45 score nothing, which leaves a neutral band between
// bonus and penalty.
constexpr double CloseDensity = 0.18, CloseDensityBonus = 60, FarDensity = 0.45, FarDensityPenalty = -70;

// Column pairs.
constexpr double WidthEqual = 240, WidthWideMain = 135, WidthMainWide = 80, WidthToNarrow = -320, WidthFromNarrow = -260,
                 WidthOneEmpty = -90;
constexpr double BothCentred = 130, OneCentred = -120, BothCells = 90, OneCell = -90;
constexpr double SameFloat = 110, OtherFloat = -140, BothGrow = 100, OneGrow = -70, BothSpan = 90, OneSpan = -80;
constexpr double PercentClose = 14, PercentCloseBonus = 140, PercentNear = 24, PercentNearBonus = 50, PercentFar = 38,
                 PercentFarPenalty = -120;
constexpr double BroadAnchor = 45, NarrowCandidate = 28, BroadToNarrow = -260, NarrowToBroad = -220;
constexpr double SideTagPenalty = -580, SideWordPenalty = -260, BothContentWords = 190, StackedContent = 120;

// Sibling affinities.
constexpr double PerSharedStoryWord = 55, PerSharedToken = 75, NoSharedToken = -45;
constexpr double AffStructural = 0.6, AffContent = 1.0, AffBlock = 0.85, AffRole = 0.7;
constexpr double SameRoot = 280, SameRootTag = 130, SameRootRole = 140, MainVsAside = -220, MainRoleVsChrome = -240;
constexpr double StrongSameTag = 140, StrongSameRole = 120, StrongTagPair = 90, StrongPerStoryWord = 60,
                 StrongPerToken = 45;
// Against the sibling weights above, structure counts for more here (1.0 against 0.6) and block
// similarity for less (0.4 against 0.85).
constexpr double StrongStructural = 1.0, StrongContent = 0.75, StrongBlock = 0.4, StrongRole = 0.5;
constexpr double StrongSameRoot = 320, StrongRootTag = 150, StrongRootRole = 170, StrongRootStoryWord = 55,
                 StrongRootToken = 35, StrongMainVsAside = -240, StrongMainRoleVsChrome = -260;
constexpr int AncestorLevels = 5;
constexpr double AncTagNear = 85, AncTagFar = 35, AncRoleNear = 95, AncRoleFar = 45, AncWordNear = 35, AncWordFar = 18,
                 AncTokenNear = 22, AncTokenFar = 12;

// Relatedness.
constexpr double RelLayout = 0.36, RelSibling = 0.18, RelStrong = 0.22, RelStructural = 0.12;
constexpr double RelHeading = 70, RelHero = 110, RelLead = 95, RelBody = 145, RelMedia = 45, RelMeta = -260;
constexpr int RelTextMin = 120, RelTextThin = 36;
constexpr double RelTextFactor = 0.22, RelTextMax = 130, RelThinPenalty = -55;
constexpr double RelParagraphs = 90, RelEmptyPenalty = -70;
constexpr int RelEmptyMaxNonLink = 90;
constexpr double RelPerHeading = 24, RelHeadingMax = 70, RelPerImage = 12, RelImageMax = 45;
constexpr double RelLinkyDensity = 0.78, RelLinkyPenalty = -180, RelCleanDensity = 0.34, RelCleanBonus = 55;
constexpr int RelLinkyMaxNonLink = 260;

// Best matching descendant.
constexpr int DescendantVisits = 48, DescendantDepth = 4;
// Each level down costs 18 and the start element gets 26, so a direct child must beat the start by
// more than 44 points of relatedness to replace it.
constexpr double PerDepth = 18, StartBonus = 26;

// Relatedness to the primary element.
constexpr double PrimaryColumnShare = 0.44, PrimarySignatureShare = 0.35;

// Boilerplate.
constexpr double KeepRelated = 240, KeepRelatedMaxDensity = 0.78;
constexpr int KeepMinNonLink = 40;
constexpr double KeepMatchRelated = 180, KeepMatchMaxDensity = 0.6;
constexpr int KeepMatchMaxLinks = 12, KeepMatchMinNonLink = 60;
constexpr int NavTagMaxNonLink = 900, NavRoleMaxNonLink = 1000;
constexpr double FurnitureDensity = 0.35;
constexpr int FurnitureMaxNonLink = 1200, FurnitureLinks = 7, FurnitureLinksMaxNonLink = 260;
constexpr int BoilerListMaxText = 90, BoilerListMinLinks = 4, BoilerListMinElements = 4;
constexpr double LinkyDensity = 0.72;
constexpr int LinkyMaxNonLink = 220, LinkyMinLinks = 5;

// Child candidates.
constexpr double NotAnElement = -1000000;
constexpr double ChildPerParagraph = 160, ChildPerPunctuation = 24, ChildPerHeading = 80, ChildPerImage = 15,
                 ChildPerLink = 10, ChildDensity = 700;
constexpr int ChildPunctuationCap = 16, ChildImageCap = 8;
constexpr double ChildHeadingTag = 520, ChildParagraphTag = 180, ChildListTag = -120, ChildContentWord = 260;
constexpr double SideBroad = 320, SideNarrow = -220, SideGrow = 180, SideSpan = 160, SideCell = 220, SideFloat = 140,
                 SideCentred = 90, SideAside = -650, SideChromeWord = -320;
constexpr double SideBroadPercent = 45, SideNarrowPercent = 24;
constexpr double SectionRow = 160, SectionHeadFoot = -90, SectionBody = 80;
constexpr double ColumnWidePercent = 60, ColumnWide = 120, ColumnGrow = 80;
constexpr double ChildCentredMinPercent = 45, ChildCentredMaxPercent = 92, ChildCentredMaxWidthPx = 420, ChildCentredWidthPx = 320,
                 CentredChild = 220;
// The boilerplate weight is far larger than the single bonuses above, yet it is still added to the
// score: such a child ranks low but keeps a comparable value.
constexpr double Absolute = -120, Boilerplate = -2600;

bool IsHiddenBlock(const THtmlResolvedStyle &AStyle)
{
  return AStyle.Display == THtmlDisplayKind::mdHidden || AStyle.VisibilityHidden;
}

// Share of the smaller in the larger, 1 for equal values. At least one argument must be positive,
// as two zeros would divide by zero; the callers test both counts first.
double Ratio(double A, double B)
{
  return std::min(A, B) / std::max(A, B);
}

// Either sign is enough: a td restyled to another display still counts as a cell, and so does a
// div displayed as one.
bool IsCell(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle)
{
  return AStyle.Display == THtmlDisplayKind::mdTableCell || FastMatchText(ContentTagOf(ANode), {u"td", u"th"});
}

// Case-sensitive substring search, not a word match: "rail" is also found in "trailer". The text
// must therefore come in the same case as the words.
bool HasAny(const QString &AText, std::initializer_list<const char16_t *> AWords)
{
  for (const char16_t *w : AWords)
    if (AText.contains(QStringView(w)))
      return true;
  return false;
}

bool IsMainLikeTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"main", u"article", u"section"});
}

bool IsAsideLikeTag(QStringView ATag)
{
  return FastMatchText(ATag, {u"aside", u"nav", u"footer"});
}

bool IsChromeRole(QStringView ARole)
{
  return FastMatchText(ARole, {u"complementary", u"navigation", u"contentinfo"});
}

// Nearest first: index 0 is the parent, and the node itself is not included. The result is shorter
// than ACount near the root and empty for a null node.
std::vector<const THtmlNode *> Ancestors(const THtmlNode *ANode, int ACount)
{
  std::vector<const THtmlNode *> out;
  for (const THtmlNode *n = ANode ? ANode->Parent : nullptr; n && int(out.size()) < ACount; n = n->Parent)
    out.push_back(n);
  return out;
}

} // namespace

// Adds role agreement, role pairing, size ratios and closeness of link density. Two Body blocks
// with 200 and 100 non-link characters, 2 and 4 paragraphs, equal density and no headings or
// images get 240 + 95 + 45 + 42.5 + 60 = 482.5.
double BlockSimilarityUncached(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(A) || !IsContentElement(B))
    return 0;
  const TContentStats sa = ComputeContentStats(A, ACtx), sb = ComputeContentStats(B, ACtx);
  const TBlockRole r = ClassifyBlockRole(A, sa), t = ClassifyBlockRole(B, sb);
  double score = 0;
  if (r == t) {
    switch (r) {
      case TBlockRole::Heading: score += SameHeading; break;
      case TBlockRole::Hero: score += SameHero; break;
      case TBlockRole::Lead: score += SameLead; break;
      case TBlockRole::Body: score += SameBody; break;
      case TBlockRole::Media: score += SameMedia; break;
      case TBlockRole::Meta: score += SameMeta; break;
      case TBlockRole::Unknown: break;
    }
  }
  // "One is X and the other one of S", in either order.
  const auto pair = [&](TBlockRole AX, std::initializer_list<TBlockRole> AOthers) {
    const auto in = [&](TBlockRole ARole) { return std::find(AOthers.begin(), AOthers.end(), ARole) != AOthers.end(); };
    return (r == AX && in(t)) || (t == AX && in(r));
  };
  // The three pair tests are independent and can add up. Hero beside Lead passes this one and the
  // next, 120 + 135 = 255, while Hero beside Heading gets 120 alone.
  if (pair(TBlockRole::Hero, {TBlockRole::Heading, TBlockRole::Lead, TBlockRole::Media}))
    score += HeroBeside;
  if (pair(TBlockRole::Lead, {TBlockRole::Heading, TBlockRole::Hero, TBlockRole::Body}))
    score += LeadBeside;
  // Body is in its own list, so two Body blocks get this bonus on top of the same-role one.
  if (pair(TBlockRole::Body, {TBlockRole::Lead, TBlockRole::Body, TBlockRole::Media}))
    score += BodyBeside;
  // True when exactly one side is Meta. Two Meta blocks take the mild -60 of the switch instead of
  // this -260.
  if ((r == TBlockRole::Meta) != (t == TBlockRole::Meta))
    score += OneMeta;
  const int na = NonLinkChars(sa), nb = NonLinkChars(sb);
  // Short texts are left out because their ratio says little; the tests for more than zero below
  // also keep Ratio from dividing by zero.
  if (na >= RatioMinNonLink && nb >= RatioMinNonLink)
    score += RatioNonLink * Ratio(na, nb);
  if (sa.Paragraphs > 0 && sb.Paragraphs > 0)
    score += RatioParagraphs * Ratio(sa.Paragraphs, sb.Paragraphs);
  if (sa.Headings > 0 && sb.Headings > 0)
    score += RatioHeadings * Ratio(sa.Headings, sb.Headings);
  if (sa.Images > 0 && sb.Images > 0)
    score += RatioImages * Ratio(sa.Images, sb.Images);
  const double diff = std::abs(LinkDensity(sa) - LinkDensity(sb));
  if (diff <= CloseDensity)
    score += CloseDensityBonus;
  else if (diff >= FarDensity)
    score += FarDensityPenalty;
  return score;
}

// Compares two boxes as columns of one container, from their resolved styles, tags and descriptor
// words. The order of the arguments matters: a main anchor with a wide candidate gets 80, the
// reverse 135, and the side tag and side word penalties look at the candidate only. It has no memo
// entry, so each call computes it afresh.
double ColumnPairSimilarity(const THtmlNode *AAnchor, const THtmlResolvedStyle &AAnchorStyle, const THtmlNode *ACandidate,
                            TContainerLayoutKind ALayout, const THtmlResolvedStyle &ACandidateStyle)
{
  if (!IsContentElement(AAnchor) || !IsContentElement(ACandidate))
    return 0;
  const THtmlResolvedStyle &a = AAnchorStyle, &c = ACandidateStyle;
  const QString w1 = WidthClass(a), w2 = WidthClass(c);
  double score = 0;
  const auto is = [](const QString &AW, std::initializer_list<const char *> AIn) {
    for (const char *x : AIn)
      if (AW == QLatin1String(x))
        return true;
    return false;
  };
  // Width classes are compared only when both boxes have one. A class on one side alone costs 90;
  // none on either side is neutral.
  if (!w1.isEmpty() && !w2.isEmpty()) {
    if (w1 == w2)
      score += WidthEqual;
    else if (is(w1, {"wide", "full"}) && is(w2, {"wide", "main"}))
      score += WidthWideMain;
    else if (w1 == u"main" && is(w2, {"wide", "full"}))
      score += WidthMainWide;
    else if (is(w1, {"wide", "full", "main"}) && w2 == u"narrow")
      score += WidthToNarrow;
    else if (w1 == u"narrow" && is(w2, {"wide", "full", "main"}))
      score += WidthFromNarrow;
  } else if (w1.isEmpty() != w2.isEmpty()) {
    score += WidthOneEmpty;
  }
  // This and the following traits share one pattern: a bonus when both boxes have the trait, a
  // penalty when just one has it, nothing when neither does. Floats differ in that a lone float is
  // neutral and opposite floats are penalised.
  const bool ca = a.MarginLeftAuto && a.MarginRightAuto, cc = c.MarginLeftAuto && c.MarginRightAuto;
  score += ca && cc ? BothCentred : (ca != cc ? OneCentred : 0);
  const bool cellA = IsCell(AAnchor, a), cellC = IsCell(ACandidate, c);
  score += cellA && cellC ? BothCells : (cellA != cellC ? OneCell : 0);
  if (a.FloatKind != THtmlFloatKind::mfNone && c.FloatKind != THtmlFloatKind::mfNone)
    score += a.FloatKind == c.FloatKind ? SameFloat : OtherFloat;
  const bool ga = a.FlexGrow >= 1, gc = c.FlexGrow >= 1;
  score += ga && gc ? BothGrow : (ga != gc ? OneGrow : 0);
  const bool spanA = a.GridColumnSpan > 1, spanC = c.GridColumnSpan > 1;
  score += spanA && spanC ? BothSpan : (spanA != spanC ? OneSpan : 0);
  const QString da = NodeDescriptorText(AAnchor), dc = NodeDescriptorText(ACandidate);
  if (IsSideBySideLayout(ALayout)) {
    // A percentage of 0 counts as not given. The distance test and the broad and narrow test add
    // up: an anchor of 65 and a candidate of 25 differ by 40, which costs 120, and the broad to
    // narrow step costs another 260, together -380. Distances between 24 and 38 are neutral.
    if (a.WidthPercent > 0 && c.WidthPercent > 0) {
      const double diff = std::abs(double(a.WidthPercent) - double(c.WidthPercent));
      if (diff <= PercentClose)
        score += PercentCloseBonus;
      else if (diff <= PercentNear)
        score += PercentNearBonus;
      else if (diff >= PercentFar)
        score += PercentFarPenalty;
      if (a.WidthPercent >= BroadAnchor && c.WidthPercent <= NarrowCandidate)
        score += BroadToNarrow;
      else if (a.WidthPercent <= NarrowCandidate && c.WidthPercent >= BroadAnchor)
        score += NarrowToBroad;
    }
    if (FastMatchText(ContentTagOf(ACandidate), {u"aside", u"nav"}))
      score += SideTagPenalty;
    // Adds to the tag penalty above, so an aside whose descriptor contains "sidebar" loses 580 +
    // 260 = 840.
    if (HasAny(dc, {u"sidebar", u"rail", u"meta", u"related", u"share", u"promo", u"advert", u"recommend"}))
      score += SideWordPenalty;
    const std::initializer_list<const char16_t *> content = {u"content", u"article", u"story", u"main", u"headline"};
    if (HasAny(da, content) && HasAny(dc, content))
      score += BothContentWords;
  } else if (IsStackedLayout(ALayout)) {
    if (HasAny(da, {u"content", u"article", u"story", u"body"}) &&
        HasAny(dc, {u"content", u"article", u"story", u"body", u"lead", u"hero"}))
      score += StackedContent;
  }
  return score;
}

// Combines shared words and tokens, four path and block similarities and the section ancestors of
// both nodes. The order of A and B matters for the penalties at the end.
double SiblingAffinityUncached(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(A) || !IsContentElement(B))
    return 0;
  const int w = CountNodeSharedStoryWords(A, B);
  const int k = CountSharedTokenLists(NodeTagRoleTokens(A), NodeTagRoleTokens(B));
  // No shared token is itself a sign against the pair. Two story words and one token give 110 + 75
  // = 185; two story words and no token give 110 - 45 = 65.
  double score = (w > 0 ? PerSharedStoryWord * w : 0) + (k > 0 ? PerSharedToken * k : NoSharedToken);
  score += AffStructural * StructuralPathSimilarity(A, B) + AffContent * ContentPathSimilarity(A, B) +
           AffBlock * BlockSimilarity(A, B, ACtx) + AffRole * RolePathSimilarity(A, B, ACtx);
  const THtmlNode *ra = FindSectionAncestor(A), *rb = FindSectionAncestor(B);
  // Without a section ancestor on both sides there is nothing to compare, and the score stands as
  // it is.
  if (!ra || !rb)
    return score;
  // A common section ancestor settles the matter, so the tag and role comparisons below are for
  // two different ancestors.
  if (ra == rb)
    return score + SameRoot;
  const QString ta = ContentTagOf(ra), tb = ContentTagOf(rb), rla = ContentRoleOf(ra), rlb = ContentRoleOf(rb);
  if (ta == tb)
    score += SameRootTag;
  if (!rla.isEmpty() && rla == rlb)
    score += SameRootRole;
  // Applies only with A under the main-like section and B under the aside-like one; the reverse
  // order costs nothing here.
  if (IsMainLikeTag(ta) && IsAsideLikeTag(tb))
    score += MainVsAside;
  if (FastMatchText(rla, {u"main", u"article"}) && IsChromeRole(rlb))
    score += MainRoleVsChrome;
  return score;
}

// A second affinity that also compares the nodes' own tags and roles and up to five ancestor
// levels of each. Unlike SiblingAffinity it has no penalty for lacking shared tokens, and it goes
// on to the ancestors whether or not section ancestors were found.
double StrongSiblingAffinityUncached(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(A) || !IsContentElement(B))
    return 0;
  const QString ta = ContentTagOf(A), tb = ContentTagOf(B), rla = ContentRoleOf(A), rlb = ContentRoleOf(B);
  double score = 0;
  if (ta == tb)
    score += StrongSameTag;
  if (!rla.isEmpty() && rla == rlb)
    score += StrongSameRole;
  // Directional: A is the container-like or leading block and B the one beside it. Two sections
  // pass both this test and the same-tag test, 140 + 90 = 230.
  if (FastMatchText(ta, {u"article", u"main", u"section"}) && FastMatchText(tb, {u"header", u"section", u"div", u"figure"}))
    score += StrongTagPair;
  if (ta == u"header" && FastMatchText(tb, {u"article", u"section", u"div"}))
    score += StrongTagPair;
  score += StrongPerStoryWord * CountNodeSharedStoryWords(A, B);
  score += StrongPerToken * CountSharedTokenLists(NodeTagRoleTokens(A), NodeTagRoleTokens(B));
  score += StrongStructural * StructuralPathSimilarity(A, B) + StrongContent * ContentPathSimilarity(A, B) +
           StrongBlock * BlockSimilarity(A, B, ACtx) + StrongRole * RolePathSimilarity(A, B, ACtx);
  const THtmlNode *ra = FindSectionAncestor(A), *rb = FindSectionAncestor(B);
  if (ra && rb) {
    // The same ancestor would match itself in every comparison of the other branch, so it gets one
    // fixed bonus instead.
    if (ra == rb) {
      score += StrongSameRoot;
    } else {
      const QString rta = ContentTagOf(ra), rtb = ContentTagOf(rb), rra = ContentRoleOf(ra), rrb = ContentRoleOf(rb);
      if (rta == rtb)
        score += StrongRootTag;
      if (!rra.isEmpty() && rra == rrb)
        score += StrongRootRole;
      score += StrongRootStoryWord * CountNodeSharedStoryWords(ra, rb);
      score += StrongRootToken * CountSharedTokenLists(NodeTagRoleTokens(ra), NodeTagRoleTokens(rb));
      if (IsMainLikeTag(rta) && IsAsideLikeTag(rtb))
        score += StrongMainVsAside;
      if (FastMatchText(rra, {u"main", u"article"}) && IsChromeRole(rrb))
        score += StrongMainRoleVsChrome;
    }
  }
  // Every level of one chain is compared with every level of the other, at most 25 pairs. Siblings
  // have the same chain, so their common ancestors meet themselves where i equals j and raise the
  // score.
  const std::vector<const THtmlNode *> aa = Ancestors(A, AncestorLevels), ab = Ancestors(B, AncestorLevels);
  // Tags and roles of both chains once, not once per pair of levels.
  std::vector<QString> tagsB, rolesB;
  for (const THtmlNode *n : ab) {
    tagsB.push_back(ContentTagOf(n));
    rolesB.push_back(ContentRoleOf(n));
  }
  for (size_t i = 0; i < aa.size(); ++i) {
    const QString tagI = ContentTagOf(aa[i]), roleI = ContentRoleOf(aa[i]);
    for (size_t j = 0; j < ab.size(); ++j) {
      // Levels count as near when they differ by at most one. The larger index comes first in the
      // subtraction because size_t is unsigned and would wrap below zero.
      const bool near = (i > j ? i - j : j - i) <= 1;
      const QString &tagJ = tagsB[j];
      // The higher weight needs both a structural tag and near levels. A structural tag matched at
      // levels 0 and 2 gets the far weight of 35, as does any other equal tag at whatever
      // distance.
      if (!tagI.isEmpty() && tagI == tagJ)
        score += IsStructuralTag(tagI) && near ? AncTagNear : AncTagFar;
      const QString &roleJ = rolesB[j];
      if (!roleI.isEmpty() && roleI == roleJ)
        score += IsLandmarkRole(roleI) && near ? AncRoleNear : AncRoleFar;
      const int g = CountNodeSharedStoryWords(aa[i], ab[j]);
      score += g * (near ? AncWordNear : AncWordFar);
      const int h = CountSharedTokenLists(NodeTagRoleTokens(aa[i]), NodeTagRoleTokens(ab[j]));
      score += h * (near ? AncTokenNear : AncTokenFar);
    }
  }
  return score;
}

// Mixes the pair's similarities with the quality of the candidate alone: its role, amount of text,
// headings, images and link density. The anchor's own stats are not read here, so swapping the
// arguments gives a different question.
double BlockRelatednessUncached(const THtmlNode *AAnchor, const THtmlNode *ACandidate, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(AAnchor) || !IsContentElement(ACandidate))
    return 0;
  double score = RolePathSimilarity(AAnchor, ACandidate, ACtx) + RelLayout * LayoutSimilarity(AAnchor, ACandidate, ACtx) +
                 RelSibling * SiblingAffinity(AAnchor, ACandidate, ACtx) +
                 RelStrong * StrongSiblingAffinity(AAnchor, ACandidate, ACtx) +
                 RelStructural * StructuralPathSimilarity(AAnchor, ACandidate);
  const TContentStats s = ComputeContentStats(ACandidate, ACtx);
  switch (ClassifyBlockRole(ACandidate, s)) {
    case TBlockRole::Heading: score += RelHeading; break;
    case TBlockRole::Hero: score += RelHero; break;
    case TBlockRole::Lead: score += RelLead; break;
    case TBlockRole::Body: score += RelBody; break;
    case TBlockRole::Media: score += RelMedia; break;
    case TBlockRole::Meta: score += RelMeta; break;
    case TBlockRole::Unknown: break;
  }
  const int nonLink = NonLinkChars(s);
  // Non-link text earns 0.22 per character from 120 on: 120 characters give 26.4, and from 591 on
  // the cap of 130 holds. Between 36 and 119 it is neutral.
  if (nonLink >= RelTextMin)
    score += std::min(RelTextFactor * nonLink, RelTextMax);
  else if (nonLink < RelTextThin)
    score += RelThinPenalty;
  // A single paragraph gets neither bonus nor penalty. A candidate with no paragraph, heading or
  // image and 20 characters takes this penalty on top of the thin one, -55 - 70 = -125.
  if (s.Paragraphs > 1)
    score += RelParagraphs;
  else if (s.Paragraphs == 0 && s.Headings == 0 && s.Images == 0 && nonLink < RelEmptyMaxNonLink)
    score += RelEmptyPenalty;
  if (s.Headings > 0)
    score += std::min(RelPerHeading * s.Headings, RelHeadingMax);
  if (s.Images > 0)
    score += std::min(RelPerImage * s.Images, RelImageMax);
  const double density = LinkDensity(s);
  // High density is held against short blocks only; with 260 or more non-link characters even a
  // link-heavy candidate is spared.
  if (density > RelLinkyDensity && nonLink < RelLinkyMaxNonLink)
    score += RelLinkyPenalty;
  else if (density < RelCleanDensity && nonLink >= RelTextMin)
    score += RelCleanBonus;
  return score;
}

// Depth-first search below AStart, itself included, for the element most related to AAnchor.
// Bounded by 48 visited nodes and four levels, so on large subtrees later branches may never be
// looked at. Null comes back only when one of the two arguments is no content element.
const THtmlNode *FindBestMatchingDescendantUncached(const THtmlNode *AStart, const THtmlResolvedStyle &AParentStyle,
                                            const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(AStart) || !IsContentElement(AAnchor))
    return nullptr;
  struct TVisit {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle ParentStyle; // null: AParentStyle
    int Depth;
  };
  // The start has no resolved parent in the walk, so its null style makes the loop fall back to
  // AParentStyle. Children carry the shared style of their parent, which outlives the parent's own
  // stack entry.
  std::vector<TVisit> stack{{AStart, nullptr, 0}};
  const THtmlNode *best = nullptr;
  double bestScore = 0;
  int visits = 0;
  while (!stack.empty() && visits < DescendantVisits) {
    // Taken by value, since the pop ends the entry and the pushes below may move the stack's
    // storage.
    const TVisit v = stack.back();
    stack.pop_back();
    ++visits;
    const THtmlSharedResolvedStyle style =
        ResolveContentStyle(v.Node, v.ParentStyle ? *v.ParentStyle : AParentStyle, ACtx.Stylesheet);
    // Skips the whole subtree, as the children are pushed further down. The hidden node has still
    // used up one visit.
    if (IsHiddenBlock(*style))
      continue;
    const double score = BlockRelatedness(AAnchor, v.Node, ACtx) - PerDepth * v.Depth + (v.Node == AStart ? StartBonus : 0);
    // Strictly greater, so on a tie the element visited first wins.
    if (!best || score > bestScore) {
      best = v.Node;
      bestScore = score;
    }
    // Pushed in reverse so that they are popped in document order, which decides both the ties and
    // which nodes fit into the visit limit. A navigation-like node is scored itself but not
    // entered.
    if (v.Depth < DescendantDepth && !IsNavigationLike(v.Node))
      for (int i = v.Node->Children.Count() - 1; i >= 0; --i)
        if (IsContentElement(v.Node->Children[i]))
          stack.push_back({v.Node->Children[i], style, v.Depth + 1});
  }
  // Nothing is chosen when the start is hidden; the start is then returned all the same.
  return best ? best : AStart;
}

// Relates the context's primary element to the best matching element inside ANode, then adds a
// share for fitting as a column beside the primary and a share for signature tokens. The primary
// itself, or a context without one, gives 0.
double RelatednessToPrimaryUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  const THtmlNode *primary = ACtx.Primary;
  if (!IsContentElement(primary) || !IsContentElement(ANode) || ANode == primary)
    return 0;
  // Started from zero-filled styles because the caller passes no parent style; what ANode would
  // inherit from its real ancestors is not considered.
  const THtmlNode *target = FindBestMatchingDescendant(ANode, ZeroFilledResolvedStyle(), primary, ACtx);
  if (!target)
    target = ANode;
  double score = BlockRelatedness(primary, target, ACtx);
  const THtmlNode *parent = ANode->Parent;
  // Only a direct sibling of the primary can be a column beside it. The column test uses ANode
  // itself, not the descendant found above, as it is ANode that sits in the common container.
  // Equal width classes alone add 0.44 * 240 = 105.6.
  if (parent && parent == primary->Parent && IsContentElement(parent)) {
    const THtmlSharedResolvedStyle ps = ResolveContentStyle(parent, ZeroFilledResolvedStyle(), ACtx.Stylesheet);
    if (!IsHiddenBlock(*ps)) {
      const THtmlSharedResolvedStyle primaryStyle = ResolveContentStyle(primary, *ps, ACtx.Stylesheet);
      const THtmlSharedResolvedStyle nodeStyle = ResolveContentStyle(ANode, *ps, ACtx.Stylesheet);
      score += PrimaryColumnShare * ColumnPairSimilarity(primary, *primaryStyle, ANode,
                                                          ClassifyContainerLayout(parent, *ps, ACtx), *nodeStyle);
    }
  }
  if (!ACtx.SignatureTokens.isEmpty())
    score += PrimarySignatureShare * SignatureMatchBonus(CountSignatureTokenMatches(target, ACtx));
  return score;
}

// A chain of early answers whose order matters: nodes on the primary path are kept, non-content
// tags are dropped, then two tests may keep a block before the tests that drop it run. Moving a
// drop test above the keep tests would lose related blocks that are short or rich in links.
bool IsBoilerplateBlockUncached(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(ANode) || IsOnPrimaryPath(ANode, ACtx))
    return false;
  const QString tag = ContentTagOf(ANode), role = ContentRoleOf(ANode);
  if (FastMatchText(tag, {u"script", u"style", u"noscript", u"template"}))
    return true;
  const QString d = NodeDescriptorText(ANode);
  // Words for content cancel the furniture word test further down and nothing else; the tag, role
  // and link tests ignore them.
  const bool keep = ContainsAnyWord(d, TContentWords::ContentKeep);
  const bool furniture = ContainsAnyWord(d, TContentWords::Boilerplate);
  TContentStats s;
  CollectContentStats(ANode, AParentStyle, false, s, ACtx);
  const bool navTag = FastMatchText(tag, {u"nav", u"aside", u"footer", u"form", u"menu", u"dialog"});
  const bool navRole = FastMatchText(role, {u"navigation", u"complementary", u"contentinfo"});
  const bool navLike = navTag || navRole;
  const int matches = CountSignatureTokenMatches(ANode, ACtx);
  // Navigation-like blocks get 0, so neither keep test can save them, and the costlier comparison
  // with the primary is skipped.
  const double related = navLike ? 0 : RelatednessToPrimary(ANode, ACtx);
  const int nonLink = NonLinkChars(s);
  const double density = LinkDensity(s);
  const bool hasSubstance = s.Headings > 0 || s.Images > 0;
  if (related >= KeepRelated && density <= KeepRelatedMaxDensity && (nonLink >= KeepMinNonLink || hasSubstance))
    return false;
  // Weaker evidence than above, a single signature match or a relatedness of 180, so the other
  // conditions are tighter: no furniture word, density up to 0.6 and fewer than 12 links.
  if ((matches > 0 || related >= KeepMatchRelated) && !furniture && !navLike && density <= KeepMatchMaxDensity &&
      s.Links < KeepMatchMaxLinks && (nonLink >= KeepMatchMinNonLink || hasSubstance))
    return false;
  // The size limits let a long aside or footer through to the tests below. Tag and role are
  // checked apart: a nav with the role navigation and 950 non-link characters passes the tag limit
  // of 900 but is dropped by the role limit of 1000.
  if (navTag && nonLink < NavTagMaxNonLink)
    return true;
  if (navRole && nonLink < NavRoleMaxNonLink)
    return true;
  if (furniture && !keep &&
      ((density > FurnitureDensity && nonLink < FurnitureMaxNonLink) ||
       (s.Links > FurnitureLinks && nonLink < FurnitureLinksMaxNonLink)))
    return true;
  // A short list of links: under 90 characters of text, no image, and at least four links and four
  // elements.
  if (s.TextChars < BoilerListMaxText && s.Images == 0 && s.Links >= BoilerListMinLinks && s.Elements >= BoilerListMinElements)
    return true;
  // Last resort for blocks without telling tags or words. The comparison is strict, so it takes at
  // least six links.
  return density > LinkyDensity && nonLink < LinkyMaxNonLink && s.Links > LinkyMinLinks;
}

// Rates one child of a container as the way to the content: text and structure first, then tag and
// descriptor words, then how its box fits the container's layout. AChildStyle must be the child's
// style resolved under AParentStyle, as both are used for the same child.
double ScoreChildCandidateUncached(const THtmlNode *AChild, const THtmlResolvedStyle &AParentStyle,
                           const THtmlResolvedStyle &AChildStyle, TContainerLayoutKind ALayout,
                           const TPrimaryContentContext &ACtx)
{
  // A value far below the ordinary weights, so a skipped node does not compete with real children,
  // whose scores may well be negative.
  if (!IsContentElement(AChild))
    return NotAnElement;
  TContentStats s;
  CollectContentStats(AChild, AParentStyle, false, s, ACtx);
  const QString tag = ContentTagOf(AChild);
  double score;
  // Tags the primary search knows use its own scoring; others get the sum below. With 300 non-link
  // characters, 2 paragraphs, 20 punctuation marks (capped at 16), 1 heading, no image, 3 links
  // and density 0.1 that is 300 + 320 + 384 + 80 - 30 - 70 = 984.
  if (IsPrimaryCandidateTag(tag))
    score = ScorePrimaryContentCandidate(AChild, tag, s);
  else
    score = NonLinkChars(s) + ChildPerParagraph * s.Paragraphs +
            ChildPerPunctuation * std::min(s.Punctuation, ChildPunctuationCap) + ChildPerHeading * s.Headings +
            ChildPerImage * std::min(s.Images, ChildImageCap) - ChildPerLink * s.Links - ChildDensity * LinkDensity(s);
  if (FastMatchText(tag, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}))
    score += ChildHeadingTag;
  else if (FastMatchText(tag, {u"p", u"figure"}))
    score += ChildParagraphTag;
  else if (FastMatchText(tag, {u"ul", u"ol"}))
    score += ChildListTag;
  const QString d = NodeDescriptorText(AChild);
  if (HasAny(d, {u"content", u"article", u"story", u"main", u"detail", u"headline"}))
    score += ChildContentWord;
  score += ContentBlockScore(AChild, AChildStyle, s);
  const THtmlResolvedStyle &cs = AChildStyle;
  const bool centred = cs.MarginLeftAuto && cs.MarginRightAuto;
  if (IsSideBySideLayout(ALayout)) {
    // The test for more than 0 on the narrow side keeps a child without a percentage from being
    // taken for a narrow column.
    if (cs.WidthPercent >= SideBroadPercent)
      score += SideBroad;
    else if (cs.WidthPercent > 0 && cs.WidthPercent <= SideNarrowPercent)
      score += SideNarrow;
    if (cs.FlexGrow >= 1)
      score += SideGrow;
    if (cs.GridColumnSpan > 1)
      score += SideSpan;
    if (IsCell(AChild, cs))
      score += SideCell;
    if (cs.FloatKind != THtmlFloatKind::mfNone)
      score += SideFloat;
    if (centred)
      score += SideCentred;
    if (FastMatchText(tag, {u"aside", u"nav"}))
      score += SideAside;
    if (HasAny(d, {u"sidebar", u"rail", u"meta", u"related", u"share"}))
      score += SideChromeWord;
  } else if (ALayout == TContainerLayoutKind::TableSection) {
    if (cs.Display == THtmlDisplayKind::mdTableRow || tag == u"tr")
      score += SectionRow;
    if (FastMatchText(tag, {u"thead", u"tfoot"}))
      score += SectionHeadFoot;
    if (FastMatchText(tag, {u"tbody", u"section"}))
      score += SectionBody;
  } else if (ALayout == TContainerLayoutKind::Column) {
    if (cs.WidthPercent >= ColumnWidePercent)
      score += ColumnWide;
    if (cs.FlexGrow >= 1)
      score += ColumnGrow;
  }
  // Holds for every layout and adds to the side-by-side bonus, so a centred child of 60 percent in
  // a row gets 90 + 220 = 310. Auto margins alone are not enough: the child also needs a plausible
  // content width.
  if (centred && ((cs.WidthPercent >= ChildCentredMinPercent && cs.WidthPercent <= ChildCentredMaxPercent) ||
                  cs.MaxWidthPx >= ChildCentredMaxWidthPx || cs.WidthPx >= ChildCentredWidthPx))
    score += CentredChild;
  if (cs.PositionKind == THtmlPositionKind::mpAbsolute)
    score += Absolute;
  if (IsBoilerplateBlock(AChild, AParentStyle, ACtx))
    score += Boilerplate;
  return score;
}

// --- Memoised entry points ---------------------------------------------------------------

double BlockSimilarity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  // The key holds the two nodes but not ACtx. Stored results therefore presume one unchanged
  // context for as long as the memo lives, which goes for all entry points here.
  return ContentMemoised<double>(TContentMemoSlot::BlockSimilarity, ContentMemoKey(A, B), [&] { return double(BlockSimilarityUncached(A, B, ACtx)); });
}

double SiblingAffinity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<double>(TContentMemoSlot::SiblingAffinity, ContentMemoKey(A, B), [&] { return double(SiblingAffinityUncached(A, B, ACtx)); });
}

double StrongSiblingAffinity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<double>(TContentMemoSlot::StrongAffinity, ContentMemoKey(A, B), [&] { return double(StrongSiblingAffinityUncached(A, B, ACtx)); });
}

double BlockRelatedness(const THtmlNode *AAnchor, const THtmlNode *ACandidate, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<double>(TContentMemoSlot::Relatedness, ContentMemoKey(AAnchor, ACandidate), [&] { return double(BlockRelatednessUncached(AAnchor, ACandidate, ACtx)); });
}

const THtmlNode *FindBestMatchingDescendant(const THtmlNode *AStart, const THtmlResolvedStyle &AParentStyle,
                                            const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx)
{
  // The parent style is part of the key because it decides which nodes of the subtree resolve as
  // hidden.
  return ContentMemoised<const THtmlNode *>(TContentMemoSlot::BestDescendant, ContentMemoKey(AStart, AAnchor, &AParentStyle), [&] { return static_cast<const THtmlNode *>(FindBestMatchingDescendantUncached(AStart, AParentStyle, AAnchor, ACtx)); });
}

double RelatednessToPrimary(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<double>(TContentMemoSlot::ToPrimary, ContentMemoKey(ANode, nullptr), [&] { return double(RelatednessToPrimaryUncached(ANode, ACtx)); });
}

bool IsBoilerplateBlock(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, const TPrimaryContentContext &ACtx)
{
  // Stored as a double, 1 or 0, and turned back into a bool by the comparison.
  return ContentMemoised<double>(TContentMemoSlot::Boilerplate, ContentMemoKey(ANode, nullptr, &AParentStyle), [&] { return double(IsBoilerplateBlockUncached(ANode, AParentStyle, ACtx)); }) != 0;
}

double ScoreChildCandidate(const THtmlNode *AChild, const THtmlResolvedStyle &AParentStyle,
                           const THtmlResolvedStyle &AChildStyle, TContainerLayoutKind ALayout,
                           const TPrimaryContentContext &ACtx)
{
  // Child style and layout go into the key as well, since the same child scores differently in a
  // row, a table section or a column. Any new input to the uncached body that can vary within a
  // run must be added here too.
  return ContentMemoised<double>(TContentMemoSlot::ChildScore, ContentMemoKey(AChild, nullptr, &AParentStyle, ContentMemoStyleExtra(AChildStyle, uint32_t(ALayout))), [&] { return double(ScoreChildCandidateUncached(AChild, AParentStyle, AChildStyle, ALayout, ACtx)); });
}

} // namespace kivHtml
