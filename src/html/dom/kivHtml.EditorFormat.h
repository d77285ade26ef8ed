#pragma once
// Character formatting of the editor: bold, italic, underline and strike-through as judged from
// a text node's ancestors, and the character style that the editor writes as a span's inline
// style. Formatting is never removed from existing elements; switching a format off writes a
// span that overrides it.
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kivHtml {

class THtmlNode;

enum THtmlEditorInlineFormat : uint8_t { heifBold, heifItalic, heifUnderline, heifStrikeThrough };
// Bit n stands for format n.
using THtmlEditorInlineFormats = uint8_t;
inline constexpr THtmlEditorInlineFormats InlineFormatBit(THtmlEditorInlineFormat AFormat)
{
  return THtmlEditorInlineFormats(1u << unsigned(AFormat));
}
inline constexpr bool HasInlineFormat(THtmlEditorInlineFormats ASet, THtmlEditorInlineFormat AFormat)
{
  return (ASet & InlineFormatBit(AFormat)) != 0;
}

struct THtmlEditorCharacterStyle {
  THtmlEditorInlineFormats DefinedFormats = 0;
  THtmlEditorInlineFormats EnabledFormats = 0;
  bool FontFamilyDefined = false;
  QString FontFamilyCss;
  bool FontSizeDefined = false;
  QString FontSizeCss;
  bool FontColorDefined = false;
  QString FontColorCss;
  bool BackgroundColorDefined = false;
  QString BackgroundColorCss;
};

bool IsEmptyCharacterStyle(const THtmlEditorCharacterStyle &AStyle);
// The format state a text node inherits: tags and style declarations of its ancestors, the
// nearer ones overriding the farther ones.
bool IsInlineFormatActiveByAncestors(const THtmlNode *ANode, THtmlEditorInlineFormat AFormat);
// The simple reading of a style text: split at every ";", the last declaration of the property
// wins, its first "!important" removed. text-decoration and text-decoration-line match each
// other.
bool GetStyleDeclarationValue(const QString &AStyle, QStringView AProperty, QString &AValue);

} // namespace kivHtml
