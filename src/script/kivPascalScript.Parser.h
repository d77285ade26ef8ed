#pragma once
// Recursive-descent parser with one token of lookahead: source text to syntax tree.
// Checks syntax only; names, assignability and types are the compiler's business.
#include "script/kivPascalScript.Ast.h"
#include "script/kivPascalScript.Lexer.h"

#include <QHash>
#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

namespace kivPascalScript {

class TkpsParser {
public:
  // Tokenizes the whole source at once, so lexical errors surface here.
  explicit TkpsParser(const QString &ASource);
  ~TkpsParser();
  TkpsParser(const TkpsParser &) = delete;
  TkpsParser &operator=(const TkpsParser &) = delete;

  // The whole script as a program; the caller owns it. Raises EkpsCompileError.
  std::unique_ptr<TkpsProgram> Parse();

  // Deepest nesting of statements, expressions and operator chains the parser accepts, so
  // hostile input cannot exhaust the stack here or in the layers that walk the tree.
  static constexpr int MaxNesting = 1000;

private:
  // cursor and messages
  const TkpsToken &Cur() const { return FTokens[FPos]; }
  bool At(TkpsTokenKind AKind) const { return Cur().Kind == AKind; }
  bool AtAny(std::initializer_list<TkpsTokenKind> AKinds) const;
  void Advance();
  bool Accept(TkpsTokenKind AKind);
  void Expect(TkpsTokenKind AKind);
  QString ExpectIdent();
  static QString TokenText(const TkpsToken &AToken);
  [[noreturn]] void RaiseError(const QString &AMessage) const;
  [[noreturn]] static void RaiseErrorAt(const QString &AMessage, const TkpsToken &AToken);
  static void SetPos(TkpsNode *ANode, const TkpsToken &AToken);

  class TDepthGuard;
  void EnterNesting();

  // statements and expressions
  TkpsStmtPtr ParseStatement();
  std::unique_ptr<TkpsCompound> ParseCompound();
  std::unique_ptr<TkpsCompound> ParseStatementList(std::initializer_list<TkpsTokenKind> ATerminators);
  TkpsStmtPtr ParseSimpleStatement();
  TkpsStmtPtr ParseIf();
  TkpsStmtPtr ParseWhile();
  TkpsStmtPtr ParseRepeat();
  TkpsStmtPtr ParseFor();
  TkpsStmtPtr ParseCase();
  TkpsStmtPtr ParseTry();
  TkpsStmtPtr ParseRaise();
  TkpsStmtPtr ParseExit();
  TkpsExprPtr ParseExpression();
  TkpsExprPtr ParseSimpleExpression();
  TkpsExprPtr ParseTerm();
  TkpsExprPtr ParseFactor();
  TkpsExprPtr ParsePrimary();
  TkpsExprPtr ParsePostfix(TkpsExprPtr AExpr);
  TkpsExprPtr ParseSetConstructor();
  void ParseSetElements(std::vector<TkpsSetElement> &AElements);

  // program structure and declarations
  void RegisterBuiltinTypes();
  void ParseUses();
  void ParseConstSection(std::vector<std::unique_ptr<TkpsVarDecl>> &AList, bool AGlobal);
  void ParseTypeSection();
  TkpsType *ParseType();
  int64_t ParseIntConst();
  void ParseVarSection(std::vector<std::unique_ptr<TkpsVarDecl>> &AList);
  void ParseRoutine();
  void ParseParams(TkpsRoutine &ARoutine);
  TkpsType *NewType(TkpsTypeKind AKind, const QString &AName = QString());

  std::vector<TkpsToken> FTokens;
  int FPos = 0;
  std::unique_ptr<TkpsProgram> FProgram;
  QHash<QString, TkpsType *> FTypes;
  TkpsType *FIntegerType = nullptr;
  TkpsType *FVariantType = nullptr;
  int FDepth = 0;
};

}  // namespace kivPascalScript
