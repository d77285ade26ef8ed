#pragma once
// Character classes of identifiers, shared by the engine's lexer and the code editor's
// highlighter so that both read the same names: a letter or "_" starts one, letters, decimal
// digits and "_" continue it; beyond ASCII the Unicode letter and decimal-digit categories count.
#include <QChar>

namespace kivPascalScript {

inline bool IsAsciiLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }

inline bool IsIdentStart(QChar c)
{
  const char16_t u = c.unicode();
  return IsAsciiLetter(u) || u == '_' || (u > 0x7F && c.isLetter());
}

inline bool IsIdentPart(QChar c)
{
  const char16_t u = c.unicode();
  return IsAsciiLetter(u) || IsAsciiDigit(u) || u == '_' || (u > 0x7F && (c.isLetter() || c.isDigit()));
}

} // namespace kivPascalScript
