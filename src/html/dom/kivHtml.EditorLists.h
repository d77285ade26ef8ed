#pragma once
// Bullet and numbered lists of the editor: plain ul, ol and li elements, list-style-type on the
// items, start on an ordered list, and data-kiv-editor-list-source-tag, which remembers the tag a
// block had before it became a list item so that toggling the list off restores it.
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kivHtml {

class THtmlNode;

enum THtmlEditorListKind : uint8_t { helkNone, helkBullet, helkNumbered, helkMixed };
enum THtmlEditorListStyle : uint8_t {
  helsAutomatic,
  helsDisc,
  helsCircle,
  helsSquare,
  helsDecimal,
  helsDecimalLeadingZero,
  helsLowerAlpha,
  helsUpperAlpha,
  helsLowerRoman,
  helsUpperRoman,
  helsNone,
  helsMixed
};

inline constexpr char16_t KivEditorListSourceTagAttr[] = u"data-kiv-editor-list-source-tag";

// The list-style-type keyword of a style ("lower-latin" and "upper-latin" read as the alpha
// styles); False for anything else.
bool TryParseListStyleKeyword(QStringView AValue, THtmlEditorListStyle &AStyle);
// The keyword the commands write; empty for helsAutomatic and helsMixed.
QString ListStyleKeyword(THtmlEditorListStyle AStyle);
// The style an li shows: its own declaration, its type, the list's declaration, the list's type.
THtmlEditorListStyle ListItemStyle(const THtmlNode *AItem);

} // namespace kivHtml
