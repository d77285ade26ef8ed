#pragma once
// The element operations of the run-once script passes: attributes, dataset entries, inline
// style declarations, reflected and Boolean properties, class lists and simple text content.
// Every operation answers True only when the document really changed, which is how the passes
// count changes: writing a value that is already there changes nothing and counts nothing.
// None raises on bad input; invalid names, keys, priorities or style texts give False and
// leave the node untouched.
//
// Attribute semantics: reading a missing attribute gives the empty text, writing the empty
// text removes the entry, an entry "name=" (empty value) is a present Boolean attribute.
// Attribute names that the DOM would refuse (white space, quotes, "<", ">", "/", "=", control
// characters) are refused here as well: the serialiser writes names as they are, so such a
// name would change the markup around the element.
#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "html/dom/kivHtml.Dom.h"

namespace kivHtml {

struct TSimpleDomStyleDeclaration {
  QString Name;
  QString Priority;  // empty or "important"
  QString Value;
};

inline constexpr int KScriptStyleTextMaxLength = 65536;
inline constexpr int KScriptStyleNameMaxLength = 128;
inline constexpr int KScriptDatasetKeyMaxLength = 128;

// Nodes an operation took out of the tree while the caller may still hold pointers to them; the
// caller frees them when its pass ends. Without one, removed nodes are freed at once.
using TScriptNodeGraveyard = std::vector<std::unique_ptr<THtmlNode>>;

bool IsScriptAttributeNameAcceptable(const QString &AName);

bool SetElementAttribute(THtmlNode *ANode, const QString &AName, const QString &AValue);
bool RemoveElementAttribute(THtmlNode *ANode, const QString &AName);
bool ToggleElementAttribute(THtmlNode *ANode, const QString &AName, bool AHasForce, bool AForce);

bool DatasetKeyToAttributeName(const QString &AKey, QString &AAttributeName);
bool SetDatasetValue(THtmlNode *ANode, const QString &AKey, const QString &AValue);
bool DeleteDatasetValue(THtmlNode *ANode, const QString &AKey);

bool StylePropertyToCssName(const QString &APropertyName, QString &ACssName);
bool SameStylePropertyName(const QString &A, const QString &B);
// False for a missing list, a text above 65,536 characters, a ")" at depth 0 or an open quote
// or parenthesis at the end; the last declaration of a name wins and takes the later position.
bool ParseStyleDeclarations(const QString &AText, QList<TSimpleDomStyleDeclaration> *AList);
QString SerializeStyleDeclarations(const QList<TSimpleDomStyleDeclaration> &AList);
bool SetStyleCssText(THtmlNode *ANode, const QString &AText);
bool SetStyleProperty(THtmlNode *ANode, const QString &AName, const QString &AValue, const QString &APriority);
bool RemoveStyleProperty(THtmlNode *ANode, const QString &AName);
QString ExtractSetPropertyPriority(const QString &ACallText);

bool ReflectedPropertyToAttributeName(const QString &AProperty, QString &AAttributeName);
bool BooleanPropertyToAttributeName(const QString &AProperty, QString &AAttributeName);

bool ReplaceChildrenWithText(THtmlNode *ANode, const QString &AText, TScriptNodeGraveyard *AGraveyard = nullptr);
bool InsertTextChild(THtmlNode *ANode, const QString &AText, bool AAtStart);
bool WriteClassList(THtmlNode *ANode, const QStringList &ATokens);
bool ApplyClassListOperation(THtmlNode *ANode, const QString &AMethod, const QString &AToken, bool AForceValue,
                             bool AHasForce, const QString &ANewToken = QString());

} // namespace kivHtml
