#pragma once
// Turns script text into tokens; the parser tokenizes the whole source once, up front.
#include <QString>

#include <cstdint>
#include <vector>

namespace kivPascalScript {

enum class TkpsTokenKind : uint8_t {
  ttEOF,
  ttIdent,
  ttInteger,
  ttFloat,
  ttString,
  ttPlus,
  ttMinus,
  ttStar,
  ttSlash,
  ttAssign,
  ttEqual,
  ttNotEqual,
  ttLess,
  ttLessEq,
  ttGreater,
  ttGreaterEq,
  ttLParen,
  ttRParen,
  ttLBracket,
  ttRBracket,
  ttComma,
  ttSemicolon,
  ttColon,
  ttDot,
  ttDotDot,
  ttCaret,
  ttAt,
  kwAnd,
  kwArray,
  kwBegin,
  kwBreak,
  kwCase,
  kwConst,
  kwContinue,
  kwDiv,
  kwDo,
  kwDownto,
  kwElse,
  kwEnd,
  kwExcept,
  kwExit,
  kwFinally,
  kwFor,
  kwFunction,
  kwIf,
  kwIn,
  kwIs,
  kwMod,
  kwNil,
  kwNot,
  kwOf,
  kwOn,
  kwOr,
  kwOut,
  kwProcedure,
  kwProgram,
  kwRaise,
  kwRecord,
  kwRepeat,
  kwShl,
  kwShr,
  kwThen,
  kwTo,
  kwTry,
  kwType,
  kwUntil,
  kwUses,
  kwVar,
  kwWhile,
  kwXor,
  kwTrue,
  kwFalse,
  kwUnit,
  kwInterface,
  kwImplementation,
};

constexpr int KpsTokenKindCount = 75;

struct TkpsToken {
  TkpsTokenKind Kind = TkpsTokenKind::ttEOF;
  QString Text;  // identifiers/keywords/numbers as written, strings decoded, symbols empty
  int64_t IntValue = 0;
  double FloatValue = 0.0;
  int Line = 0;
  int Col = 0;  // 1-based, in UTF-16 code units
};

// Display text of a token kind ("Dateiende", "Name", "+", keywords in lower case).
QString KpsTokenKindName(TkpsTokenKind AKind);

class TkpsLexer {
public:
  explicit TkpsLexer(const QString &ASource);
  // Next token; after the end of the text it keeps returning ttEOF.
  TkpsToken Next();
  // All tokens of ASource, the last one being the single ttEOF. Lexical errors propagate.
  static std::vector<TkpsToken> Tokenize(const QString &ASource);

private:
  void SkipBlanks();
  QChar Peek(int AOffset) const;
  void NewLine();
  [[noreturn]] void RaiseError(const QString &AMessage) const;  // CreateError + raise
  void ReadIdent(TkpsToken &AToken);
  void ReadHex(TkpsToken &AToken);
  void ReadNumber(TkpsToken &AToken);
  void ReadString(TkpsToken &AToken);

  QString FSource;
  int FPos = 1;        // 1-based index of the next character
  int FLine = 1;
  int FLineStart = 1;  // 1-based index of the first character of the current line
};

}  // namespace kivPascalScript
