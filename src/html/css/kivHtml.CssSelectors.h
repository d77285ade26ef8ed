#pragma once
// The selector engine: does a node match a selector, how specific is a selector, and which
// compound keys the rule index. A small dialect of CSS: a selector is split at blanks and at the
// combinator characters before anything else (a blank never belongs to a compound), the walk
// takes the nearest matching ancestor or sibling and never backtracks, attribute values compare
// ASCII case-insensitively, nth arguments are odd, even or a plain integer, and only a fixed
// list of pseudo-classes is known. Anything outside the dialect does not match; nothing raises.
//
// Hostile selectors: :is()/:where()/:not() nested deeper than KCssMaxSelectorNesting do not
// match and add nothing to the specificity, so no selector text can exhaust the stack.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace kivHtml {

class THtmlNode;

inline constexpr int KCssMaxSelectorNesting = 32;

struct THtmlCompiledCompound;

// A selector tokenized and its compounds parsed once; matching gives exactly the answer of
// MatchesCssSelector. Style sheets keep one per rule so the cascade does not re-parse selector
// text for every node.
class THtmlCompiledCssSelector {
public:
  THtmlCompiledCssSelector();
  explicit THtmlCompiledCssSelector(const QString &ASelector);
  ~THtmlCompiledCssSelector();
  THtmlCompiledCssSelector(const THtmlCompiledCssSelector &);
  THtmlCompiledCssSelector &operator=(const THtmlCompiledCssSelector &);
  bool Matches(const THtmlNode *ANode) const;

private:
  bool MatchSteps(const THtmlNode *ANode) const;
  struct TStep {
    char Combinator = 0;  // '>', '+', '~' or 0 for a compound
    std::shared_ptr<const THtmlCompiledCompound> Compound;
  };
  std::vector<TStep> FSteps;
};

bool MatchesCssSelector(const QString &ASelector, const THtmlNode *ANode);
bool MatchCssCompoundSelector(const QString &ACompound, const THtmlNode *ANode);
int ComputeCssSpecificity(const QString &ASelector);
QString GetRightmostCssCompound(const QString &ASelector);
QStringList SplitCssSelectorList(const QString &AText);
QString NormalizeCssSelectorWhitespace(const QString &AText);
bool CssClassListContains(const QString &AClassAttribute, const QString &AName);

// Structural helpers; element siblings only. False or 0 for a node without a parent.
const THtmlNode *PreviousElementSibling(const THtmlNode *ANode);
bool IsFirstElementChild(const THtmlNode *ANode);
bool IsLastElementChild(const THtmlNode *ANode);
bool IsOnlyElementChild(const THtmlNode *ANode);
int ElementSiblingIndex(const THtmlNode *ANode);
int ElementSiblingCount(const THtmlNode *ANode);
int ElementSiblingIndexOfType(const THtmlNode *ANode);
int ElementSiblingCountOfType(const THtmlNode *ANode);
bool IsOnlyOfType(const THtmlNode *ANode);
bool IsEmptyElement(const THtmlNode *ANode);
bool IsRootElement(const THtmlNode *ANode);
bool IsLinkElement(const THtmlNode *ANode);
bool MatchNthChild(const QString &AArgument, const THtmlNode *ANode);
bool MatchNthLastChild(const QString &AArgument, const THtmlNode *ANode);
bool MatchNthOfType(const QString &AArgument, const THtmlNode *ANode);
bool MatchNthLastOfType(const QString &AArgument, const THtmlNode *ANode);
bool MatchCssIsWherePseudoClass(const QString &AArgument, const THtmlNode *ANode);
bool MatchCssNotPseudoClass(const QString &AArgument, const THtmlNode *ANode);
// AText is the inside of the brackets.
bool MatchCssAttributeSelector(const QString &AText, const THtmlNode *ANode);

} // namespace kivHtml
