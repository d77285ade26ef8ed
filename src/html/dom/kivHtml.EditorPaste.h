#pragma once
// Pasting clipboard HTML: the fragment is parsed on its own, stripped of everything that could run
// code, load a resource or carry editor bookkeeping, and moved into the edited document.
#include <QString>
#include <QStringView>

#include <array>

namespace kivHtml {

class THtmlNode;

// Elements that make a pasted fragment a block paste: every element that closes an open
// paragraph when a browser reads it, so none of them may end up inside one.
inline constexpr std::array<QStringView, 38> KivPasteBlockTags{
    u"address", u"article", u"aside", u"blockquote", u"center", u"dd", u"details", u"dialog", u"div", u"dl", u"dt",
    u"fieldset", u"figcaption", u"figure", u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header",
    u"hgroup", u"hr", u"li", u"listing", u"main", u"menu", u"nav", u"ol", u"p", u"pre", u"search", u"section",
    u"summary", u"table", u"ul"};

// The style text as a CSS reader sees it, for inspection only: comments skipped, escapes decoded
// (code points above U+FFFF dropped), characters up to U+0020 dropped, lower-cased.
QString DecodeStyleForInspection(QStringView AStyle);
// Strips ANode's subtree in place (iteratively): see the paste's rules in the .cpp.
void SanitizePastedHtml(THtmlNode *ANode);

} // namespace kivHtml
