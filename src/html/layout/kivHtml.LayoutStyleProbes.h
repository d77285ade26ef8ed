#pragma once
// Probes of inline style text: mail templates often keep the decisive colour or width in the
// style attribute where the resolved style lost it (a gradient, an unexpanded shorthand). These
// work on plain strings through the engine's regular-expression cache and never touch the tree.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;

// The trimmed value of the last declaration of AProperty in AStyleText (matched literally, any
// case); true when it is not blank.
bool MatchStyleDeclaration(const QString &AStyleText, const QString &AProperty, QString &AValue);
// The element's style attribute declares AProperty with a value that paints (not a reset
// keyword, none or transparent).
bool DeclaresVisibleStyleValue(const THtmlNode *AElement, const QString &AProperty);
// The first colour token of an opaque linear gradient; empty otherwise.
QString GetGradientFirstColor(const QString &AValue);
// "#rrggbb", "#rgb", "rgb(r, g, b)" or a gradient's first such colour as an opaque colour.
bool ParseSimpleCssColor(const QString &AValue, TAlphaColor &AColor);

} // namespace kivHtml
