#pragma once
// The declaration applier: applies one CSS declaration block (a rule's body or a style
// attribute) to a resolved style. Its 147 property names are the whole CSS vocabulary of the
// engine; each writes fixed fields of the record. Nothing raises: unknown names are ignored and
// every property's handler says what an unparsable value does.
#include <QString>
#include <QStringList>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;

// One declaration of a block: lower-case name, value cleaned ("!important" removed, trimmed,
// outer quotes removed), and whether it carried an importance mark.
struct THtmlCssDeclaration {
  QString Name;
  QString Value;
  bool Important = false;
  uint8_t Group = 0;  // which handler knows the name (0 = none)
};
using THtmlCssDeclarations = QList<THtmlCssDeclaration>;

// Splits a block into declarations (declarations without a colon are dropped). Style sheets keep
// the result per rule, so the cascade does not split rule text again for every node.
THtmlCssDeclarations ParseCssDeclarationBlock(const QString &ADeclarations);
void ApplyParsedCssDeclarations(THtmlResolvedStyle &AStyle, const THtmlCssDeclarations &ADeclarations,
                                int32_t AImportanceMode, float AWidthBase, float AHeightBase);

// AImportanceMode: 0 = only declarations without "!important", 1 = only those with it, any
// other value = all. A base not above 0 falls back to the style's own sizes on entry.
void ApplyCssDeclarations(THtmlResolvedStyle &AStyle, const QString &ADeclarations, int32_t AImportanceMode,
                          float AWidthBase, float AHeightBase);
// Copies the fields of the (lower-case) property from a fresh default style; unknown names do nothing.
void ResetCssPropertyToInitial(THtmlResolvedStyle &AStyle, const QString &APropertyName);
bool IsInheritedCssTextProperty(const QString &APropertyName);
bool CssDeclarationsHaveProperty(const QString &ADeclarations, const QString &APropertyName);
void NormalizeTablePartDisplay(const THtmlNode *ANode, THtmlResolvedStyle &AStyle);
void ResetTableRowBox(const THtmlNode *ANode, THtmlResolvedStyle &AStyle);

// The property names the applier knows, in the order its handler tests them.
const QStringList &KnownCssPropertyNames();

} // namespace kivHtml
