#pragma once
// Links of the editor: a link is an a element; the link of a node is its nearest
// ancestor-or-self a. Setting a link over a selection puts one a directly around each text node
// (inside whatever inline elements hold it).
#include <QString>

namespace kivHtml {

class THtmlNode;

// Writes target and title into an a element; True when something changed.
bool UpdateLinkElement(THtmlNode *ALink, const QString &AHref, bool AUseTitle, const QString &ATitle);

} // namespace kivHtml
