#pragma once
// Primary content of a mail body: the element with the best primary-content score, found by one
// statistics walk over the body (children before their parents).
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/pipeline/kivHtml.ContentContext.h"
#include "html/pipeline/kivHtml.ContentStats.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;

struct TPrimaryContentSearch {
  double BestScore = -1e30;
  const THtmlNode *BestNode = nullptr;
  THtmlCssStylesheet *Stylesheet = nullptr; // not owned
};

// The walk of CollectContentStats over ANode; every candidate element whose score beats the best
// so far (strictly) and that holds enough text (160 characters or two paragraphs, or is main or
// article) becomes the best.
void FindPrimaryContentNode(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, bool AInLink,
                            TContentStats &AStats, TPrimaryContentSearch &ASearch);
double ScorePrimaryContentCandidate(const THtmlNode *ANode, const QString &ATag, const TContentStats &AStats);
int PrimaryTagRoleWeight(QStringView ATag, QStringView ARole);
int PrimaryContentWordScore(const THtmlNode *ANode);
bool IsPrimaryCandidateTag(QStringView ATag);
bool IsOnPrimaryPath(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
// Merges a found candidate range into the range so far when it overlaps or touches it; the first
// found range is taken as it is.
void MergeSiblingRange(bool &AInclude, int &AFirst, int &ALast, int ACandidateFirst, int ACandidateLast, bool AFound);

// The chain from body down to APrimary with the siblings that belong with it, as an HTML fragment
// whose elements keep their tags and attributes; page furniture inside the content is left out.
// ABodyStyle is body's resolved style.
QString RenderPrimaryContent(const THtmlNode *ABody, const THtmlNode *APrimary, const THtmlResolvedStyle &ABodyStyle,
                             THtmlCssStylesheet *AStylesheet);
QString RenderPathNode(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, const TPrimaryContentContext &ACtx);
QString RenderContentNode(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                          const TPrimaryContentContext &ACtx);

// Limits for hostile mail: more elements in the body, or more element children in one container,
// and the heuristics are skipped (their work grows with siblings times subtree sizes).
inline constexpr int PrimaryContentMaxElements = 20000;
inline constexpr int PrimaryContentMaxChildren = 2000;
// False (and one "MAILHTML" line) when the body is beyond those limits.
bool PrimaryContentWithinBudget(const THtmlNode *ABody);

} // namespace kivHtml
