#pragma once
// Sibling ranges of the primary content: which run of a container's children stays with the
// content, the path child or an anchor (content runs, path siblings, role and layout groups,
// neighbouring columns, story groups), and the story labels the story groups read.
#include <QString>
#include <QStringList>
#include <vector>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/pipeline/kivHtml.ContentContext.h"
#include "html/pipeline/kivHtml.ContentStats.h"

namespace kivHtml {

class THtmlNode;

// Each selector answers found, and the child indexes AFirst and ALast (-1 when not found); the
// range is inclusive over the container's full child list.
bool SelectContentRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                        const TPrimaryContentContext &ACtx, int &AFirst, int &ALast);
bool SelectPathSiblingRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle, int APathIndex,
                            const TPrimaryContentContext &ACtx, int &AFirst, int &ALast);
bool SelectRolePathGroupRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                              const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx, int &AFirst, int &ALast);
bool SelectColumnGroupRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                            const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx, int &AFirst, int &ALast);
bool SelectStoryGroupRange(const THtmlNode *AContainer, const THtmlResolvedStyle &AParentStyle,
                           const THtmlNode *AAnchor, const TPrimaryContentContext &ACtx, int &AFirst, int &ALast);

// Grows a run of compatible columns around position AAnchor; true when it grew.
bool ExpandColumnGroup(const std::vector<THtmlResolvedStyle> &AStyles, const std::vector<double> &AScores,
                       const std::vector<double> &AColumnScores, int AAnchor, TContainerLayoutKind ALayout, int &ALow,
                       int &AHigh);
bool AreWidthClassesCompatible(const QString &AAnchorClass, const QString &ACandidateClass);

// "story-main", "story-card", "story-flow", "story-aux", "meta" or empty ("story-group" is in the
// label set but no rule gives it: labels are not made from neighbours' labels).
QString ClassifyStoryBlock(const THtmlNode *ANode, const THtmlNode *ATarget, const TPrimaryContentContext &ACtx);
bool AreStoryLabelsCompatible(const QString &A, const QString &B);

} // namespace kivHtml
