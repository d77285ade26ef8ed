#pragma once
// Signature paths and neighbourhoods: a block described by short texts of its ancestors (from its
// section root down) and of its neighbours in its group container, and scores of how far two
// blocks agree. Three families: structural and content, role, layout.
#include <QString>
#include <QStringList>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/pipeline/kivHtml.ContentContext.h"

namespace kivHtml {

class THtmlNode;

// "div||headline,lead": tag, role and the story words of the descriptor.
QString StructuralSignature(const THtmlNode *ANode);
// The same with the content signature words, for structural, landmark or content-named elements.
QString ContentSignature(const THtmlNode *ANode);
// "body|div|rich": block role, tag, role attribute and shape word.
QString BlockRoleSignature(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
// "td|flow|narrow|cell": tag, layout kind, width class, centring, float, cell, span, grow.
QString LayoutSignature(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, const TPrimaryContentContext &ACtx);

QStringList StructuralSignaturePath(const THtmlNode *ANode);
QStringList ContentSignaturePath(const THtmlNode *ANode);
QStringList BlockRolePath(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
QStringList LayoutSignaturePath(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);

const THtmlNode *FindBlockGroupContainer(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
QStringList BlockRoleNeighbourhood(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);
QStringList LayoutNeighbourhood(const THtmlNode *ANode, const TPrimaryContentContext &ACtx);

double StructuralPathSimilarity(const THtmlNode *A, const THtmlNode *B);
double ContentPathSimilarity(const THtmlNode *A, const THtmlNode *B);
double LayoutSimilarity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx);
double RolePathSimilarity(const THtmlNode *A, const THtmlNode *B, const TPrimaryContentContext &ACtx);

} // namespace kivHtml
