#pragma once
// HTML character references: the full table of named references that end in ";" and a
// decoder that resolves every reference of a text in one pass, so "&amp;lt;" gives "&lt;"
// and never "<". Used by the HTML parser (editing-mode text and attribute values) and by any
// other unit that turns HTML text into plain text.
//
// What stays as written, because stored files and mail rely on it:
// - names without the final ";" (the legacy forms such as "&amp" or "&uuml"), and names that
//   are not in the table (matched exactly, case-sensitive: "&AMP;" is in the table, "&Amp;" is not);
// - numeric references without ";", with no digits, or naming 0, a surrogate (U+D800..U+DFFF)
//   or a value above U+10FFFF.
#include <QString>
#include <QStringView>

namespace kivHtml {

// Number of named references in the table (2125).
int HtmlNamedCharacterReferenceCount();

// Looks up a name without "&" and ";" (for example "uuml"). On success ACodePoint1 holds the
// first code point and ACodePoint2 the second one (0 for the many names with a single one).
bool LookupHtmlNamedCharacterReference(QStringView AName, char32_t &ACodePoint1, char32_t &ACodePoint2);

// Decodes every named reference of the table and every valid numeric reference ("&#228;",
// "&#xE4;", "&#XE4;"); code points above U+FFFF become surrogate pairs, and U+0080..U+009F
// the Windows-1252 characters the HTML standard puts in their place ("&#150;" is an en dash),
// except U+0081, U+008D, U+008F, U+0090 and U+009D, which stay. Returns the text itself
// (no copy) when it holds no "&".
QString DecodeHtmlCharacterReferences(const QString &AText);

// The Windows-1252 character of a byte from 0x80 to 0x9F (the table above); 0 for the five
// bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) and for other bytes.
char16_t Windows1252HighControlCharacter(unsigned char AByte);

} // namespace kivHtml
