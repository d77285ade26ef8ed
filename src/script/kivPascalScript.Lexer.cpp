/*
 * Turns script source text into a flat list of tokens, each carrying its kind, line and column.
 * Tokenize calls Next until the end token appears; Next skips blanks and comments, then picks a
 * reader by the first character, or matches an operator itself. The readers share one cursor,
 * FPos, which they leave just behind what they consumed, so the next call continues there. FPos
 * counts from 1, while the underlying string counts from 0. Errors leave as a compile exception
 * with the cursor's position, so no partial token list is returned.
 */
#include "script/kivPascalScript.Lexer.h"

#include "script/kivPascalScript.Chars.h"
#include "script/kivPascalScript.Values.h"

#include <QHash>

#include <array>

namespace kivPascalScript {

namespace {

// Indexed by the numeric value of TkpsTokenKind, so the entries must stay in the order of the
// enumeration. A missing entry would shift the later texts and leave a null pointer at the end.
const std::array<const char *, KpsTokenKindCount> &KindTexts()
{
  static const std::array<const char *, KpsTokenKindCount> texts = {
      "Dateiende", "Name", "Ganzzahl", "Zahl", "String", "+", "-", "*", "/", ":=", "=", "<>", "<", "<=", ">",
      ">=", "(", ")", "[", "]", ",", ";", ":", ".", "..", "^", "@",
      // keywords, in the order of the enumeration
      "and", "array", "begin", "break", "case", "const", "continue", "div", "do", "downto", "else", "end",
      "except", "exit", "finally", "for", "function", "if", "in", "is", "mod", "nil", "not", "of", "on", "or",
      "out", "procedure", "program", "raise", "record", "repeat", "shl", "shr", "then", "to", "try", "type",
      "until", "uses", "var", "while", "xor", "true", "false", "unit", "interface", "implementation"};
  return texts;
}

// Everything from this kind to the end of the enumeration goes into the keyword table, so a kind
// that is not a reserved word must be placed before it.
constexpr int KFirstKeyword = static_cast<int>(TkpsTokenKind::kwAnd);

// Built once and read-only afterwards.
const QHash<QString, TkpsTokenKind> &KeywordTable()
{
  static const QHash<QString, TkpsTokenKind> table = [] {
    QHash<QString, TkpsTokenKind> t;
    for (int k = KFirstKeyword; k < KpsTokenKindCount; ++k)
      t.insert(QString::fromLatin1(KindTexts()[static_cast<size_t>(k)]), static_cast<TkpsTokenKind>(k));
    return t;
  }();
  return table;
}

// Returns -1 for a non-digit. That also covers the 0 which Peek delivers past the end, so digit
// loops stop there without a length check.
int HexValue(char16_t c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

QString KpsTokenKindName(TkpsTokenKind AKind)
{
  const int k = static_cast<int>(AKind);
  if (k < 0 || k >= KpsTokenKindCount)
    return QString();
  return QString::fromUtf8(KindTexts()[static_cast<size_t>(k)]);
}

TkpsLexer::TkpsLexer(const QString &ASource) : FSource(ASource) {}

// Reads relative to the cursor without moving it. Outside the text it yields character 0, which is
// why callers may look one or two characters ahead without testing the length.
QChar TkpsLexer::Peek(int AOffset) const
{
  const qsizetype index = static_cast<qsizetype>(FPos) - 1 + AOffset;
  if (index < 0 || index >= FSource.size())
    return QChar(char16_t(0));
  return FSource[index];
}

// Must be called while the cursor is still on the line feed: with the feed at position 5,
// FLineStart becomes 6 and the character there gets column 1.
void TkpsLexer::NewLine()
{
  ++FLine;
  FLineStart = FPos + 1;
}

// Reports the cursor's current position, not the start of the token. An unclosed comment is
// therefore reported at the end of the text.
void TkpsLexer::RaiseError(const QString &AMessage) const
{
  throw EkpsCompileError::CreatePos(AMessage, FLine, FPos - FLineStart + 1);
}

void TkpsLexer::SkipBlanks()
{
  const int len = static_cast<int>(FSource.size());
  while (FPos <= len) {
    const char16_t c = Peek(0).unicode();
    if (c == 0x0A) {
      NewLine();
      ++FPos;
    } else if (c >= 0x01 && c <= 0x20) {
      ++FPos;
    } else if (c == '(' && Peek(1) == QLatin1Char('*')) {
      // Both opening characters are skipped before the search for the end, so the star in "(*)"
      // cannot also serve as the closing one. Comments do not nest; the first closing mark ends
      // them.
      FPos += 2;
      for (;;) {
        if (FPos > len)
          RaiseError(QString::fromUtf8("Kommentar (* ohne schließendes *)."));
        if (Peek(0) == QLatin1Char('*') && Peek(1) == QLatin1Char(')')) {
          FPos += 2;
          break;
        }
        if (Peek(0).unicode() == 0x0A)
          NewLine();
        ++FPos;
      }
    } else if (c == '/' && Peek(1) == QLatin1Char('/')) {
      // Stops in front of the line feed, leaving it to the outer loop, which counts the line.
      while (FPos <= len && Peek(0).unicode() != 0x0A)
        ++FPos;
    } else if (c == '{') {
      ++FPos;
      for (;;) {
        if (FPos > len)
          RaiseError(QString::fromUtf8("Kommentar { ohne schließende }."));
        if (Peek(0) == QLatin1Char('}')) {
          ++FPos;
          break;
        }
        if (Peek(0).unicode() == 0x0A)
          NewLine();
        ++FPos;
      }
    } else {
      break;
    }
  }
}

// The position is taken after SkipBlanks, so it points at the token's first character. At the end
// of the text the cursor stays put, and further calls return ttEOF again.
TkpsToken TkpsLexer::Next()
{
  SkipBlanks();
  TkpsToken token;
  token.Line = FLine;
  token.Col = FPos - FLineStart + 1;
  if (FPos > static_cast<int>(FSource.size())) {
    token.Kind = TkpsTokenKind::ttEOF;
    return token;
  }
  const QChar c = Peek(0);
  const char16_t u = c.unicode();
  if (IsIdentStart(c)) {
    ReadIdent(token);
  } else if (u == '$') {
    ReadHex(token);
  } else if (IsAsciiDigit(u)) {
    ReadNumber(token);
  } else if (u == '\'' || u == '#') {
    ReadString(token);
  } else {
    TkpsTokenKind kind;
    switch (u) {
    case '(': kind = TkpsTokenKind::ttLParen; break;
    case ')': kind = TkpsTokenKind::ttRParen; break;
    case '*': kind = TkpsTokenKind::ttStar; break;
    case '+': kind = TkpsTokenKind::ttPlus; break;
    case ',': kind = TkpsTokenKind::ttComma; break;
    case '-': kind = TkpsTokenKind::ttMinus; break;
    case '/': kind = TkpsTokenKind::ttSlash; break;
    case ';': kind = TkpsTokenKind::ttSemicolon; break;
    case '=': kind = TkpsTokenKind::ttEqual; break;
    case '@': kind = TkpsTokenKind::ttAt; break;
    case '[': kind = TkpsTokenKind::ttLBracket; break;
    case ']': kind = TkpsTokenKind::ttRBracket; break;
    case '^': kind = TkpsTokenKind::ttCaret; break;
    case '.':
      kind = Peek(1) == QLatin1Char('.') ? TkpsTokenKind::ttDotDot : TkpsTokenKind::ttDot;
      break;
    case ':':
      kind = Peek(1) == QLatin1Char('=') ? TkpsTokenKind::ttAssign : TkpsTokenKind::ttColon;
      break;
    case '<':
      kind = Peek(1) == QLatin1Char('=') ? TkpsTokenKind::ttLessEq
             : Peek(1) == QLatin1Char('>') ? TkpsTokenKind::ttNotEqual
                                           : TkpsTokenKind::ttLess;
      break;
    case '>':
      kind = Peek(1) == QLatin1Char('=') ? TkpsTokenKind::ttGreaterEq : TkpsTokenKind::ttGreater;
      break;
    default: {
      // Show a whole character outside the basic plane, not half of it.
      QString shown(c);
      if (c.isHighSurrogate() && Peek(1).isLowSurrogate())
        shown += Peek(1);
      RaiseError(QString::fromUtf8("Unerwartetes Zeichen \"%1\".").arg(shown));
    }
    }
    // Reached only with kind set, because RaiseError throws in the default case. The cursor moves
    // past the second character only for the kinds that consumed one.
    const bool twoChars = kind == TkpsTokenKind::ttDotDot || kind == TkpsTokenKind::ttAssign ||
                          kind == TkpsTokenKind::ttLessEq || kind == TkpsTokenKind::ttNotEqual ||
                          kind == TkpsTokenKind::ttGreaterEq;
    FPos += twoChars ? 2 : 1;
    token.Kind = kind;
  }
  return token;
}

void TkpsLexer::ReadIdent(TkpsToken &AToken)
{
  const int start = FPos;
  ++FPos;
  while (FPos <= static_cast<int>(FSource.size()) && IsIdentPart(Peek(0)))
    ++FPos;
  // start counts from 1 and mid from 0, hence the subtraction. The text keeps its original
  // spelling; only the lookup key is folded, so keywords match in either case.
  AToken.Text = FSource.mid(start - 1, FPos - start);
  const auto &table = KeywordTable();
  const auto it = table.constFind(KpsLowerAscii(AToken.Text));
  AToken.Kind = it == table.constEnd() ? TkpsTokenKind::ttIdent : it.value();
}

void TkpsLexer::ReadHex(TkpsToken &AToken)
{
  const int start = FPos;
  ++FPos;
  uint64_t value = 0;
  int significant = 0;
  int digits = 0;
  for (int d; (d = HexValue(Peek(0).unicode())) >= 0; ++FPos) {
    ++digits;
    // Leading zeros do not count towards the limit of 16 digits, the most that 64 bits hold:
    // $0001F has five digits, two of them significant, and gives 31.
    if (value != 0 || d != 0)
      ++significant;
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  AToken.Text = FSource.mid(start - 1, FPos - start);
  if (digits == 0 || significant > 16)
    RaiseError(QString::fromUtf8("Ungültige Hexzahl %1.").arg(AToken.Text));
  AToken.Kind = TkpsTokenKind::ttInteger;
  // The bit pattern is taken over as it is, so $FFFFFFFFFFFFFFFF becomes -1.
  AToken.IntValue = static_cast<int64_t>(value);
}

void TkpsLexer::ReadNumber(TkpsToken &AToken)
{
  const int start = FPos;
  bool isFloat = false;
  while (IsAsciiDigit(Peek(0).unicode()))
    ++FPos;
  // The point belongs to the number only if a digit follows. In "1..5" the 1 stays an integer and
  // the two points become a ttDotDot.
  if (Peek(0) == QLatin1Char('.') && IsAsciiDigit(Peek(1).unicode())) {
    isFloat = true;
    ++FPos;
    while (IsAsciiDigit(Peek(0).unicode()))
      ++FPos;
  }
  const char16_t e = Peek(0).unicode();
  if (e == 'E' || e == 'e') {
    // An e without digits behind it is left for the next token: "2e" gives the integer 2 and the
    // name e, whereas "2e-3" is one float.
    const char16_t n1 = Peek(1).unicode();
    const bool signed_ = (n1 == '+' || n1 == '-') && IsAsciiDigit(Peek(2).unicode());
    if (IsAsciiDigit(n1) || signed_) {
      isFloat = true;
      FPos += signed_ ? 2 : 1;
      while (IsAsciiDigit(Peek(0).unicode()))
        ++FPos;
    }
  }
  AToken.Text = FSource.mid(start - 1, FPos - start);
  if (isFloat) {
    double value = 0;
    if (!KpsTryTextToFloat(AToken.Text, value))
      RaiseError(QString::fromUtf8("Ungültige Zahl %1.").arg(AToken.Text));
    AToken.Kind = TkpsTokenKind::ttFloat;
    AToken.FloatValue = value;
  } else {
    int64_t value = 0;
    if (!KpsTryTextToInt(AToken.Text, value))
      RaiseError(QString::fromUtf8("Ganzzahl %1 ist zu groß.").arg(AToken.Text));
    AToken.Kind = TkpsTokenKind::ttInteger;
    AToken.IntValue = value;
  }
}

// Joins directly adjacent quoted parts and character codes into one token: 'a'#66'c' yields aBc. A
// blank between the parts ends the string.
void TkpsLexer::ReadString(TkpsToken &AToken)
{
  const int len = static_cast<int>(FSource.size());
  QString value;
  for (;;) {
    const char16_t c = Peek(0).unicode();
    if (FPos <= len && c == '\'') {
      ++FPos;
      for (;;) {
        if (FPos > len || Peek(0).unicode() == 0x0A)
          RaiseError(QString::fromUtf8("String ohne schließendes Anführungszeichen."));
        const QChar ch = Peek(0);
        if (ch == QLatin1Char('\'')) {
          // A doubled quote stands for one quote inside the text, so 'it''s' yields it's. For ''
          // the second quote has no other behind it and closes an empty string.
          if (Peek(1) == QLatin1Char('\'')) {
            value += QLatin1Char('\'');
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        value += ch;
        ++FPos;
      }
    } else if (FPos <= len && c == '#') {
      ++FPos;
      int64_t code = 0;
      bool valid = true;
      int digits = 0;
      if (Peek(0) == QLatin1Char('$')) {
        ++FPos;
        for (int d; (d = HexValue(Peek(0).unicode())) >= 0; ++FPos) {
          ++digits;
          // Accumulation stops once the code exceeds the Unicode range, so a long digit run cannot
          // overflow and still fails the range test below. The digits are consumed all the same.
          if (code <= 0x10FFFF)
            code = code * 16 + d;
        }
      } else {
        while (IsAsciiDigit(Peek(0).unicode())) {
          ++digits;
          if (code <= 0x10FFFF)
            code = code * 10 + (Peek(0).unicode() - '0');
          ++FPos;
        }
      }
      // Surrogate values are rejected because they are not characters on their own. A character
      // beyond the basic plane is written as one code, such as #$1F600.
      if (digits == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        valid = false;
      if (!valid)
        RaiseError(QString::fromUtf8("Ungültiger Zeichencode nach #."));
      const char32_t cp = static_cast<char32_t>(code);
      // Codes above $FFFF add two UTF-16 units to the string, not one.
      value += QString::fromUcs4(&cp, 1);
    } else {
      break;
    }
  }
  AToken.Kind = TkpsTokenKind::ttString;
  AToken.Text = value;
}

// The list always ends with the ttEOF token, so even empty source gives one entry.
std::vector<TkpsToken> TkpsLexer::Tokenize(const QString &ASource)
{
  TkpsLexer lexer(ASource);
  std::vector<TkpsToken> tokens;
  for (;;) {
    tokens.push_back(lexer.Next());
    if (tokens.back().Kind == TkpsTokenKind::ttEOF)
      break;
  }
  return tokens;
}

}  // namespace kivPascalScript
