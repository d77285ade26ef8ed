#pragma once
// Block affinity and relatedness: pairwise scores of how two blocks agree in role and shape, as
// neighbouring columns, in words and signature paths; the closeness of a block to the primary
// element; which blocks inside the primary content are page furniture and which child of a
// container carries its content. Scores have no fixed range; the range detectors read them.
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/pipeline/kivHtml.ContentContext.h"
#include "html/pipeline/kivHtml.ContentStats.h"

namespace kivHtml {

class THtmlNode;

double BlockSimilarity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx);
double ColumnPairSimilarity(const THtmlNode *AAnchor, const THtmlResolvedStyle &AAnchorStyle, const THtmlNode *ACandidate,
                            TContainerLayoutKind ALayout, const THtmlResolvedStyle &ACandidateStyle);
double SiblingAffinity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx);
double StrongSiblingAffinity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx);
double BlockRelatedness(const THtmlNode *AAnchor, const THtmlNode *ACandidate, const TPrimaryContentContext &ACtx);
// The part of AStart (at most 48 elements, depth 4) that resembles AAnchor best; AStart itself
// when nothing was scored, null for no element.
const THtmlNode *FindBestMatchingDescendant(const THtmlNode *AStart, const THtmlResolvedStyle &AParentStyle,
                                            const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx);
double RelatednessToPrimary(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
// True: the block is page furniture and is left out of the primary content.
bool IsBoilerplateBlock(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, const TPrimaryContentContext &ACtx);
double ScoreChildCandidate(const THtmlNode *AChild, const THtmlResolvedStyle &AParentStyle,
                           const THtmlResolvedStyle &AChildStyle, TContainerLayoutKind ALayout,
                           const TPrimaryContentContext &ACtx);

} // namespace kivHtml
