#pragma once
// Small pieces of mail script resolved against the parsed document without evaluating them:
// selectors of querySelector/querySelectorAll/closest, element ids, navigation properties,
// child indexes, string arguments that may name a constant, and Boolean conditions that may be
// a matchMedia test. The resolvers never create, change or free nodes; subtree searches are
// iterative (trees from mail can be very deep).
#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>

#include "html/dom/kivHtml.Dom.h"

namespace kivHtml {

struct TSimpleScriptSelector {
  QString TagName;  // lower case; empty = any element
  QString AttrName;  // lower case; empty = no attribute test
  QString AttrValue;  // as written
  bool HasAttributeFilter = false;
  bool HasExplicitValue = false;
};

inline constexpr int KScriptClosestMaxSteps = 512;

bool ParseSimpleScriptSelector(const QString &AText, TSimpleScriptSelector &ASelector);
bool MatchesSimpleScriptSelector(const THtmlNode *ANode, const TSimpleScriptSelector &ASelector);
// Appends the matches of the subtree in document order, ANode included.
void CollectScriptSelectorMatches(const THtmlNode *ANode, const QString &ASelectorText,
                                  const TSimpleScriptSelector &ASelector, QList<const THtmlNode *> &AMatches,
                                  bool AUseSimple);
void QueryScriptSelectorAll(const THtmlNode *ARoot, const QString &ASelectorText, QList<const THtmlNode *> &ANodes);
const THtmlNode *QueryScriptSelectorFirst(const THtmlNode *ANode, const QString &ASelectorText);
const THtmlNode *FindScriptClosest(const THtmlNode *ANode, const QString &ASelectorText);
// An empty id finds nothing.
const THtmlNode *FindScriptElementById(const THtmlNode *ANode, const QString &AId);
const THtmlNode *FindScriptNodeByNodeId(const THtmlNode *ANode, uint64_t ANodeId);
bool NavigateScriptNode(const THtmlNode *ANode, const QString &APropertyName, const THtmlNode *&ATarget);
bool GetScriptChildAt(const THtmlNode *ANode, const QString &APropertyName, int AIndex, const THtmlNode *&AChild);

// The date of the "toLocaleDateString('en-US', options)" form comes from AToday when given, else
// from the local clock; it is written "March 5, 2025" whatever the user's locale.
QString ResolveScriptStringConstant(const QString &AScriptText, const QString &AName, const QDate *AToday = nullptr);
bool ResolveScriptStringArgument(const QString &AScriptText, const QString &AArgumentText, QString &AValue,
                                 const QDate *AToday = nullptr);
bool EvaluateScriptBooleanCondition(const QString &AScriptText, const QString &AConditionText, bool &AValue,
                                    float AViewportWidth);

} // namespace kivHtml
