#pragma once
// Node descriptors and word lists of the content heuristics: an element's intent read from the
// names its author gave it (class, id, role, aria-label, itemprop, itemtype), the tokens drawn
// from them, the tag and role predicates and the sequence comparisons of the path similarities.
// Word lists match by substring: "nav" matches "navbar", "rail" matches "trail".
#include <QString>
#include <QStringList>

#include "html/pipeline/kivHtml.ContentContext.h"

namespace kivHtml {

class THtmlNode;

// The 22 word lists, in the order of their table.
enum class TContentWords {
  StopToken, CoreContent, Story, ContentSignature, BodyCopy, Chrome, SectionContent, SectionChrome, Hero, Lead,
  Pagination, Body, Meta, RoleContent, ContentKeep, Boilerplate, Headline, Card, StoryMain, StoryFlow, Bridge,
  PrimaryScore
};
inline constexpr int ContentWordListCount = 22;
// The words of a list, lower-case, in their fixed order.
const QStringList &ContentWordList(TContentWords AList);

// class, id, role, aria-label, itemprop and the itemtype's words, split at camel case,
// lower-cased, "-" and "_" as blanks, white-space runs as one blank.
QString NodeDescriptorText(const THtmlNode *ANode);
// The last path piece of each type URL ("https://schema.org/NewsArticle" gives "NewsArticle").
QString ItemTypeWords(const QString &AItemType);
// Tag, role and descriptor of an element, trimmed; empty for anything else.
QString NodeTagRoleDescriptor(const THtmlNode *ANode);
// The distinct runs of two or more of [a-z0-9], without stop tokens and digit-only runs; a run
// with digits also gives itself without them ("story2col": "story2col", "storycol").
QStringList ExtractDescriptorTokens(const QString &AText);
bool IsStopToken(QStringView AToken);
bool IsAllDigits(QStringView AText);
// The words the node shares with its ancestors (at most seven nodes), plus the core content words
// met on the way.
QStringList CollectPrimarySignatureTokens(const THtmlNode *ANode);
// Tags, roles and descriptors of at most 48 elements down to AMaxDepth, padded with one blank at
// each end so whole words can be found.
QString SubtreeDescriptor(const THtmlNode *ANode, int AMaxDepth);
int CountSignatureTokenMatches(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
double SignatureMatchBonus(int AMatches);
bool ContainsAnyWord(const QString &AText, const QStringList &AWords);
inline bool ContainsAnyWord(const QString &AText, TContentWords AList)
{
  return ContainsAnyWord(AText, ContentWordList(AList));
}
int CountSharedStoryWords(const QString &A, const QString &B);
// CountSharedStoryWords of the two nodes' descriptors, from a per-node set of the story words
// (kept in the render call's memo), so a pair costs no text search.
int CountNodeSharedStoryWords(const THtmlNode *A, const THtmlNode *B);
int CountSharedTokens(const QString &A, const QString &B);
// The same count on token lists already extracted (ExtractDescriptorTokens of each text).
int CountSharedTokenLists(const QStringList &A, const QStringList &B);
bool IsStructuralTag(QStringView ATag);
bool IsLandmarkRole(QStringView ARole);
bool IsNavigationLike(const THtmlNode *ANode);
// The nearest element (the node included) that marks a content section and holds no chrome word.
const THtmlNode *FindSectionAncestor(const THtmlNode *ANode);
int CommonPrefixLength(const QStringList &A, const QStringList &B);
int CommonSuffixLength(const QStringList &A, const QStringList &B);
int GreedyMatchCount(const QStringList &A, const QStringList &B);
// The child of AAncestor on the way up from ADescendant; null when there is none.
const THtmlNode *ChildContaining(const THtmlNode *AAncestor, const THtmlNode *ADescendant);

// Lower-case tag and trimmed lower-case role of an element.
QString ContentTagOf(const THtmlNode *ANode);
QString ContentRoleOf(const THtmlNode *ANode);
bool IsContentElement(const THtmlNode *ANode);

} // namespace kivHtml
