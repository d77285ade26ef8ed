#include "html/pipeline/kivHtml.ContentSignatures.h"

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/kivHtml.ContentStats.h"
#include "html/pipeline/kivHtml.ContentMemo.h"
#include "html/pipeline/kivHtml.ContentWords.h"

#include <QHash>
#include <memory>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace kivHtml {

namespace {

// Shape words of the role signature.
constexpr int RichMinParagraphs = 2;
constexpr int RichMinNonLink = 220;
constexpr int LeadShapeMinNonLink = 80;

// Group container search and neighbourhoods.
constexpr int GroupContainerMaxAncestors = 6;
constexpr int GroupContainerMinSignedChildren = 2;
constexpr int NeighbourhoodReach = 2;

// Structural path similarity.
constexpr double StructPerPrefix = 75;
constexpr double StructPerSuffix = 45;
constexpr double StructLongPrefix = 90;
constexpr double StructSinglePrefix = -40;
constexpr double StructNothing = -120;
// Content path similarity.
constexpr double ContentPerPrefix = 90;
constexpr double ContentPerSuffix = 35;
constexpr double ContentPerGreedy = 55;
constexpr double ContentLongMatch = 120;
constexpr double ContentLooseMatch = 60;
constexpr double ContentNothing = -160;
// Layout similarity: paths, then neighbourhoods.
constexpr double LayoutPathPerPrefix = 85;
constexpr double LayoutPathPerSuffix = 32;
constexpr double LayoutPathPerGreedy = 55;
constexpr double LayoutPathNothing = -120;
constexpr double LayoutNbPerPrefix = 70;
constexpr double LayoutNbPerSuffix = 28;
constexpr double LayoutNbPerGreedy = 60;
constexpr double LayoutNbSameLength = 70;
constexpr double LayoutNbNothing = -80;
// Role path similarity: paths, then neighbourhoods, then part of the layout similarity.
constexpr double RolePathPerPrefix = 95;
constexpr double RolePathPerSuffix = 40;
constexpr double RolePathPerGreedy = 65;
constexpr double RolePathSameLast = 120;
constexpr double RolePathNothing = -140;
constexpr double RoleNbPerPrefix = 80;
constexpr double RoleNbPerSuffix = 35;
constexpr double RoleNbPerGreedy = 70;
constexpr double RoleNbSameLength = 90;
constexpr double RoleNbNothing = -90;
constexpr double RoleLayoutShare = 0.82;

bool IsHidden(const THtmlResolvedStyle &AStyle)
{
  return AStyle.Display == THtmlDisplayKind::mdHidden || AStyle.VisibilityHidden;
}

THtmlSharedResolvedStyle StyleFrom(const THtmlNode *ANode, const THtmlResolvedStyle &AParent,
                                   const TPrimaryContentContext &ACtx)
{
  return ResolveContentStyle(ANode, AParent, ACtx.Stylesheet);
}

// Tag, role and the words of AList found in the descriptor: "tag|role" or "tag|role|w1,w2".
QString TagRoleWords(const THtmlNode *ANode, TContentWords AList)
{
  const QString d = NodeDescriptorText(ANode);
  QStringList found;
  for (const QString &w : ContentWordList(AList))
    if (d.contains(w))
      found << w;
  QString s = ContentTagOf(ANode) + u'|' + ContentRoleOf(ANode);
  if (!found.isEmpty())
    s += u'|' + found.join(u',');
  return s;
}

// The elements from the node up to its section root, root first; empty without a root.
std::vector<const THtmlNode *> ChainFromSectionRoot(const THtmlNode *ANode)
{
  std::vector<const THtmlNode *> chain;
  const THtmlNode *root = FindSectionAncestor(ANode);
  if (!root)
    return chain;
  for (const THtmlNode *n = ANode; n; n = n->Parent) {
    if (IsContentElement(n))
      chain.push_back(n);
    if (n == root)
      break;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Appends ASignature unless it is empty or equal to the last one kept.
void AppendDistinct(QStringList &APath, const QString &ASignature)
{
  if (ASignature.isEmpty() || (!APath.isEmpty() && SameTextAscii(APath.last(), ASignature)))
    return;
  APath << ASignature;
}

// The signed, visible children of a group container in order, and where each stands.
struct TContainerListing {
  bool Hidden = false;
  QStringList Listed;
  // Each listed child and its place, ordered by address (a sorted array holds a large container's
  // members in a fraction of a hash table's memory).
  std::vector<std::pair<const THtmlNode *, int>> Position;

  int PositionOf(const THtmlNode *ANode) const
  {
    const auto it = std::lower_bound(Position.begin(), Position.end(), std::make_pair(ANode, 0),
                                     [](const auto &A, const auto &B) { return std::less<>()(A.first, B.first); });
    return it != Position.end() && it->first == ANode ? it->second : -1;
  }
};

template <typename TSign>
TContainerListing ListContainer(const THtmlNode *AContainer, const TPrimaryContentContext &ACtx, TSign ASign)
{
  TContainerListing out;
  const THtmlSharedResolvedStyle style = StyleFrom(AContainer, ZeroFilledResolvedStyle(), ACtx);
  if (IsHidden(*style)) {
    out.Hidden = true;
    return out;
  }
  for (const THtmlNode *c : AContainer->Children) {
    if (!IsContentElement(c))
      continue;
    const THtmlSharedResolvedStyle cs = StyleFrom(c, *style, ACtx);
    if (IsHidden(*cs))
      continue;
    const QString s = ASign(c, *cs);
    if (s.isEmpty())
      continue;
    out.Position.emplace_back(c, int(out.Listed.size()));
    out.Listed << s;
  }
  std::sort(out.Position.begin(), out.Position.end(),
            [](const auto &A, const auto &B) { return std::less<>()(A.first, B.first); });
  return out;
}

// Every member of a container shares its listing; within a render call it is made once per
// container and kind, not once per member (a 2,000-child container listed 2,000 times).
char KRoleListingTag, KLayoutListingTag;

template <typename TSign>
QStringList Neighbourhood(const THtmlNode *ANode, const TPrimaryContentContext &ACtx, const char *AKindTag, TSign ASign)
{
  const THtmlNode *container = FindBlockGroupContainer(ANode, ACtx);
  if (!container)
    return {};
  std::shared_ptr<const TContainerListing> listing;
  TContentMemo *memo = ActiveContentMemo();
  const TContentMemoKey key = ContentMemoKey(container, AKindTag);
  if (memo)
    if (const auto it = memo->Objects.constFind(key); it != memo->Objects.cend())
      listing = std::static_pointer_cast<const TContainerListing>(*it);
  if (!listing) {
    listing = std::make_shared<const TContainerListing>(ListContainer(container, ACtx, ASign));
    if (memo)
      memo->Objects.insert(key, listing);
  }
  if (listing->Hidden)
    return {};
  const THtmlNode *branch = ChildContaining(container, ANode);
  if (!branch)
    branch = ANode;
  const QStringList &listed = listing->Listed;
  const int p = std::max(listing->PositionOf(branch), 0);
  QStringList out;
  for (int i = std::max(p - NeighbourhoodReach, 0); i <= std::min(p + NeighbourhoodReach, int(listed.size()) - 1); ++i)
    if (out.isEmpty() || !SameTextAscii(out.last(), listed[i]))
      out << listed[i];
  return out;
}

} // namespace

QString StructuralSignature(const THtmlNode *ANode)
{
  return IsContentElement(ANode) ? TagRoleWords(ANode, TContentWords::Story) : QString();
}

QString ContentSignature(const THtmlNode *ANode)
{
  if (!IsContentElement(ANode))
    return QString();
  if (!IsStructuralTag(ANode->TagName) && !IsLandmarkRole(ContentRoleOf(ANode)) &&
      !ContainsAnyWord(NodeDescriptorText(ANode), TContentWords::ContentSignature))
    return QString();
  return TagRoleWords(ANode, TContentWords::ContentSignature);
}

QString BlockRoleSignatureUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(ANode))
    return QString();
  const TContentStats stats = ComputeContentStats(ANode, ACtx);
  const TBlockRole role = ClassifyBlockRole(ANode, stats);
  if (role == TBlockRole::Unknown && !ContainsAnyWord(NodeDescriptorText(ANode), TContentWords::RoleContent))
    return QString();
  const int nonLink = NonLinkChars(stats);
  QString shape;
  if (stats.Headings > 0 && stats.Images > 0)
    shape = QStringLiteral("hero");
  else if (stats.Paragraphs >= RichMinParagraphs && nonLink >= RichMinNonLink)
    shape = QStringLiteral("rich");
  else if (stats.Headings > 0 && nonLink >= LeadShapeMinNonLink)
    shape = QStringLiteral("lead");
  else if (stats.Images > 0)
    shape = QStringLiteral("visual");
  QStringList parts;
  for (const QString &p : {BlockRoleName(role), ContentTagOf(ANode), ContentRoleOf(ANode), shape})
    if (!p.isEmpty())
      parts << p;
  return parts.join(u'|');
}

QString LayoutSignature(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, const TPrimaryContentContext &ACtx)
{
  if (!IsContentElement(ANode))
    return QString();
  const QString tag = ContentTagOf(ANode);
  const TContainerLayoutKind kind = ClassifyContainerLayout(ANode, AStyle, ACtx);
  QStringList rest;
  rest << WidthClass(AStyle);
  if (AStyle.MarginLeftAuto && AStyle.MarginRightAuto)
    rest << QStringLiteral("center");
  else if (AStyle.MarginLeftAuto)
    rest << QStringLiteral("push-right");
  if (AStyle.FloatKind == THtmlFloatKind::mfLeft)
    rest << QStringLiteral("float-left");
  else if (AStyle.FloatKind == THtmlFloatKind::mfRight)
    rest << QStringLiteral("float-right");
  if (AStyle.Display == THtmlDisplayKind::mdTableCell || tag == u"td" || tag == u"th")
    rest << QStringLiteral("cell");
  if (AStyle.GridColumnSpan > 1)
    rest << QStringLiteral("span");
  if (AStyle.FlexGrow >= 1)
    rest << QStringLiteral("grow");
  rest.removeAll(QString());
  if (kind == TContainerLayoutKind::Flow && rest.isEmpty())
    return QString();
  QStringList items{tag, LayoutKindName(kind)};
  items += rest;
  items.removeAll(QString());
  return items.join(u'|').remove(u'"');
}

QStringList StructuralSignaturePathUncached(const THtmlNode *ANode)
{
  QStringList path;
  for (const THtmlNode *n : ChainFromSectionRoot(ANode))
    path << StructuralSignature(n);
  return path;
}

QStringList ContentSignaturePathUncached(const THtmlNode *ANode)
{
  QStringList path;
  for (const THtmlNode *n : ChainFromSectionRoot(ANode))
    AppendDistinct(path, ContentSignature(n));
  return path;
}

QStringList BlockRolePathUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  QStringList path;
  for (const THtmlNode *n : ChainFromSectionRoot(ANode))
    AppendDistinct(path, BlockRoleSignature(n, ACtx));
  return path;
}

QStringList LayoutSignaturePathUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  QStringList path;
  THtmlSharedResolvedStyle above;
  for (const THtmlNode *n : ChainFromSectionRoot(ANode)) {
    above = StyleFrom(n, above ? *above : ZeroFilledResolvedStyle(), ACtx);
    AppendDistinct(path, LayoutSignature(n, *above, ACtx));
  }
  return path;
}

const THtmlNode *FindBlockGroupContainerUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  if (!ANode)
    return nullptr;
  const THtmlNode *root = FindSectionAncestor(ANode);
  int climbed = 0;
  for (const THtmlNode *a = ANode->Parent; a && climbed < GroupContainerMaxAncestors; a = a->Parent, ++climbed) {
    if (IsContentElement(a)) {
      const THtmlSharedResolvedStyle style = StyleFrom(a, ZeroFilledResolvedStyle(), ACtx);
      if (!IsHidden(*style)) {
        int signed_ = 0;
        for (const THtmlNode *c : a->Children) {
          if (!IsContentElement(c) || IsHidden(*StyleFrom(c, *style, ACtx)))
            continue;
          if (!BlockRoleSignature(c, ACtx).isEmpty() && ++signed_ >= GroupContainerMinSignedChildren)
            return a;
        }
      }
    }
    if (a == root)
      break;
  }
  return root;
}

QStringList BlockRoleNeighbourhoodUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return Neighbourhood(ANode, ACtx, &KRoleListingTag, [&ACtx](const THtmlNode *c, const THtmlResolvedStyle &) {
    return BlockRoleSignature(c, ACtx);
  });
}

QStringList LayoutNeighbourhoodUncached(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return Neighbourhood(ANode, ACtx, &KLayoutListingTag, [&ACtx](const THtmlNode *c, const THtmlResolvedStyle &AStyle) {
    return LayoutSignature(c, AStyle, ACtx);
  });
}

double StructuralPathSimilarityUncached(const THtmlNode *A, const THtmlNode *B)
{
  const QStringList a = StructuralSignaturePath(A), b = StructuralSignaturePath(B);
  if (a.isEmpty() || b.isEmpty())
    return 0;
  const int p = CommonPrefixLength(a, b), s = CommonSuffixLength(a, b);
  double score = (p > 0 ? StructPerPrefix * p : 0) + (s > 0 ? StructPerSuffix * s : 0);
  if (p > 1 && std::min(a.size(), b.size()) > 2)
    score += StructLongPrefix;
  else if (p == 1 && s == 0)
    score += StructSinglePrefix;
  if (p == 0 && s == 0)
    score += StructNothing;
  return score;
}

double ContentPathSimilarityUncached(const THtmlNode *A, const THtmlNode *B)
{
  const QStringList a = ContentSignaturePath(A), b = ContentSignaturePath(B);
  if (a.isEmpty() || b.isEmpty())
    return 0;
  const int p = CommonPrefixLength(a, b), s = CommonSuffixLength(a, b), g = GreedyMatchCount(a, b);
  double score = (p > 0 ? ContentPerPrefix * p : 0) + (s > 0 ? ContentPerSuffix * s : 0) +
                 (p < g ? ContentPerGreedy * (g - p) : 0);
  if (p > 1 && g > 2 && std::min(a.size(), b.size()) > 2)
    score += ContentLongMatch;
  else if (g > 1 && p == 0)
    score += ContentLooseMatch;
  if (g == 0)
    score += ContentNothing;
  return score;
}

double LayoutSimilarityUncached(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  double score = 0;
  const QStringList a = LayoutSignaturePath(A, ACtx), b = LayoutSignaturePath(B, ACtx);
  if (!a.isEmpty() && !b.isEmpty()) {
    const int p = CommonPrefixLength(a, b), s = CommonSuffixLength(a, b), g = GreedyMatchCount(a, b);
    score += (p > 0 ? LayoutPathPerPrefix * p : 0) + (s > 0 ? LayoutPathPerSuffix * s : 0) +
             (p < g ? LayoutPathPerGreedy * (g - p) : 0);
    if (g == 0)
      score += LayoutPathNothing;
  }
  const QStringList na = LayoutNeighbourhood(A, ACtx), nb = LayoutNeighbourhood(B, ACtx);
  if (!na.isEmpty() && !nb.isEmpty()) {
    const int p = CommonPrefixLength(na, nb), s = CommonSuffixLength(na, nb), g = GreedyMatchCount(na, nb);
    score += (p > 0 ? LayoutNbPerPrefix * p : 0) + (s > 0 ? LayoutNbPerSuffix * s : 0) +
             (p < g ? LayoutNbPerGreedy * (g - p) : 0);
    if (g > 1 && na.size() == nb.size())
      score += LayoutNbSameLength;
    if (g == 0)
      score += LayoutNbNothing;
  }
  return score;
}

double RolePathSimilarityUncached(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  double score = 0;
  const QStringList a = BlockRolePath(A, ACtx), b = BlockRolePath(B, ACtx);
  if (!a.isEmpty() && !b.isEmpty()) {
    const int p = CommonPrefixLength(a, b), s = CommonSuffixLength(a, b), g = GreedyMatchCount(a, b);
    score += (p > 0 ? RolePathPerPrefix * p : 0) + (s > 0 ? RolePathPerSuffix * s : 0) +
             (p < g ? RolePathPerGreedy * (g - p) : 0);
    if (SameTextAscii(a.last(), b.last()))
      score += RolePathSameLast;
    if (g == 0)
      score += RolePathNothing;
  }
  const QStringList na = BlockRoleNeighbourhood(A, ACtx), nb = BlockRoleNeighbourhood(B, ACtx);
  if (!na.isEmpty() && !nb.isEmpty()) {
    const int p = CommonPrefixLength(na, nb), s = CommonSuffixLength(na, nb), g = GreedyMatchCount(na, nb);
    score += (p > 0 ? RoleNbPerPrefix * p : 0) + (s > 0 ? RoleNbPerSuffix * s : 0) +
             (p < g ? RoleNbPerGreedy * (g - p) : 0);
    if (g > 1 && na.size() == nb.size())
      score += RoleNbSameLength;
    if (g == 0)
      score += RoleNbNothing;
  }
  return score + RoleLayoutShare * LayoutSimilarity(A, B, ACtx);
}

// --- Memoised entry points ---------------------------------------------------------------

QString BlockRoleSignature(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<QString>(TContentMemoSlot::RoleSignature, ContentMemoKey(ANode, nullptr), [&] { return QString(BlockRoleSignatureUncached(ANode, ACtx)); });
}

QStringList StructuralSignaturePath(const THtmlNode *ANode)
{
  return ContentMemoised<QStringList>(TContentMemoSlot::StructuralPath, ContentMemoKey(ANode, nullptr), [&] { return QStringList(StructuralSignaturePathUncached(ANode)); });
}

QStringList ContentSignaturePath(const THtmlNode *ANode)
{
  return ContentMemoised<QStringList>(TContentMemoSlot::ContentPath, ContentMemoKey(ANode, nullptr), [&] { return QStringList(ContentSignaturePathUncached(ANode)); });
}

QStringList BlockRolePath(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<QStringList>(TContentMemoSlot::RolePath, ContentMemoKey(ANode, nullptr), [&] { return QStringList(BlockRolePathUncached(ANode, ACtx)); });
}

QStringList LayoutSignaturePath(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<QStringList>(TContentMemoSlot::LayoutPath, ContentMemoKey(ANode, nullptr), [&] { return QStringList(LayoutSignaturePathUncached(ANode, ACtx)); });
}

const THtmlNode *FindBlockGroupContainer(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<const THtmlNode *>(TContentMemoSlot::GroupContainer, ContentMemoKey(ANode, nullptr), [&] { return static_cast<const THtmlNode *>(FindBlockGroupContainerUncached(ANode, ACtx)); });
}

QStringList BlockRoleNeighbourhood(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<QStringList>(TContentMemoSlot::RoleNeighbourhood, ContentMemoKey(ANode, nullptr), [&] { return QStringList(BlockRoleNeighbourhoodUncached(ANode, ACtx)); });
}

QStringList LayoutNeighbourhood(const THtmlNode *ANode, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<QStringList>(TContentMemoSlot::LayoutNeighbourhood, ContentMemoKey(ANode, nullptr), [&] { return QStringList(LayoutNeighbourhoodUncached(ANode, ACtx)); });
}

double StructuralPathSimilarity(const THtmlNode *A, const THtmlNode *B)
{
  return ContentMemoised<double>(TContentMemoSlot::StructuralSimilarity, ContentMemoKey(A, B), [&] { return double(StructuralPathSimilarityUncached(A, B)); });
}

double ContentPathSimilarity(const THtmlNode *A, const THtmlNode *B)
{
  return ContentMemoised<double>(TContentMemoSlot::ContentSimilarity, ContentMemoKey(A, B), [&] { return double(ContentPathSimilarityUncached(A, B)); });
}

double LayoutSimilarity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<double>(TContentMemoSlot::LayoutSimilarity, ContentMemoKey(A, B), [&] { return double(LayoutSimilarityUncached(A, B, ACtx)); });
}

double RolePathSimilarity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx)
{
  return ContentMemoised<double>(TContentMemoSlot::RoleSimilarity, ContentMemoKey(A, B), [&] { return double(RolePathSimilarityUncached(A, B, ACtx)); });
}

} // namespace kivHtml
