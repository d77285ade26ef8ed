/*
 * Recursive-descent parser that turns the token list of a script into a tree held by a
 * TkpsProgram. The constructor tokenizes the source; Parse then resets the cursor, enters the
 * built-in types, reads the declaration sections and finally an optional main block. The parsing
 * methods share the cursor FPos, the level counter FDepth, the type table FTypes and the program
 * being built, so they work only while Parse has a program in hand. A method stops at the first
 * token that is not its own and leaves it to its caller. Nothing is resynchronised after a
 * mistake: the first one is thrown as an EkpsCompileError with line and column.
 */
#include "script/kivPascalScript.Parser.h"

namespace kivPascalScript {

namespace {

// Decodes as UTF-8 because some messages contain letters beyond ASCII, such as "groß".
QString Text(const char *AUtf8) { return QString::fromUtf8(AUtf8); }

using K = TkpsTokenKind;

}  // namespace

// Counts nesting levels: one on construction when asked, and one per Step of an operator or
// postfix chain (a chain deepens the tree without deepening the parser's own recursion).
class TkpsParser::TDepthGuard {
public:
  // With AEnter false the guard costs nothing until the first Step, which lets
  // ParseSimpleExpression, ParseTerm and ParsePostfix pass through without using up a level for a
  // plain operand.
  explicit TDepthGuard(TkpsParser &AParser, bool AEnter = true) : FParser(AParser)
  {
    if (AEnter)
      Step();
  }
  // Hands back all levels taken through this guard in one go, also when an exception unwinds the
  // parser.
  ~TDepthGuard() { FParser.FDepth -= FCount; }
  void Step()
  {
    // EnterNesting may throw, so FCount is raised only afterwards; a refused level was never added
    // to FDepth and must not be subtracted by the destructor.
    FParser.EnterNesting();
    ++FCount;
  }

private:
  TkpsParser &FParser;
  int FCount = 0;
};

// Lexical errors are thrown from here, before Parse is ever called. The list ends with a ttEOF
// token, which the cursor relies on as its stop.
TkpsParser::TkpsParser(const QString &ASource) : FTokens(TkpsLexer::Tokenize(ASource)) {}

TkpsParser::~TkpsParser() = default;

// ---- cursor and messages ------------------------------------------------------------------

bool TkpsParser::AtAny(std::initializer_list<TkpsTokenKind> AKinds) const
{
  for (TkpsTokenKind k : AKinds) {
    if (Cur().Kind == k)
      return true;
  }
  return false;
}

// Never moves past the last token, so Cur stays valid and keeps answering ttEOF however often this
// is called. With three tokens FPos stops at 2.
void TkpsParser::Advance()
{
  if (static_cast<size_t>(FPos) + 1 < FTokens.size())
    ++FPos;
}

// For optional tokens: consumes the token and returns true on a match, otherwise leaves the cursor
// alone so the caller can try something else.
bool TkpsParser::Accept(TkpsTokenKind AKind)
{
  if (Cur().Kind != AKind)
    return false;
  Advance();
  return true;
}

// For mandatory tokens; the error is placed on the token found instead, since a failed Accept has
// not moved the cursor.
void TkpsParser::Expect(TkpsTokenKind AKind)
{
  if (!Accept(AKind))
    RaiseError(Text("\"%1\" erwartet, gefunden %2.").arg(KpsTokenKindName(AKind), TokenText(Cur())));
}

QString TkpsParser::ExpectIdent()
{
  // Keywords have kinds of their own and are therefore refused wherever a name is needed,
  // including after a dot.
  if (Cur().Kind != K::ttIdent)
    RaiseError(Text("Name erwartet, gefunden %1.").arg(TokenText(Cur())));
  QString name = Cur().Text;
  Advance();
  return name;
}

// Describes the found token for messages. Symbols carry an empty Text, so they and the keywords
// are shown by the name of their kind; the end of the text stands without quotes.
QString TkpsParser::TokenText(const TkpsToken &AToken)
{
  switch (AToken.Kind) {
  case K::ttEOF: return KpsTokenKindName(K::ttEOF);
  case K::ttIdent: return QLatin1Char('"') + AToken.Text + QLatin1Char('"');
  case K::ttInteger:
  case K::ttFloat: return AToken.Text;
  case K::ttString: return QLatin1Char('\'') + AToken.Text + QLatin1Char('\'');
  default: return QLatin1Char('"') + KpsTokenKindName(AToken.Kind) + QLatin1Char('"');
  }
}

void TkpsParser::RaiseError(const QString &AMessage) const { RaiseErrorAt(AMessage, Cur()); }

void TkpsParser::RaiseErrorAt(const QString &AMessage, const TkpsToken &AToken)
{
  throw EkpsCompileError::CreatePos(AMessage, AToken.Line, AToken.Col);
}

void TkpsParser::SetPos(TkpsNode *ANode, const TkpsToken &AToken)
{
  ANode->Line = AToken.Line;
  ANode->Col = AToken.Col;
}

void TkpsParser::EnterNesting()
{
  // Tested before the increment, so exactly MaxNesting levels are allowed and the next one fails.
  // This bounds both the parser's recursion and the depth of the finished tree.
  if (FDepth >= MaxNesting)
    RaiseError(Text("Zu tief verschachtelt (mehr als %1 Ebenen).").arg(MaxNesting));
  ++FDepth;
}

// ---- statements ---------------------------------------------------------------------------

TkpsStmtPtr TkpsParser::ParseStatement()
{
  // Bodies of if, while, for, case and the like come back through here, so nested statements add
  // up in FDepth.
  TDepthGuard guard(*this);
  switch (Cur().Kind) {
  // These tokens can follow an empty statement, as in "if a then else b". An empty compound takes
  // its place so that callers get a node instead of null, and the token is not consumed because it
  // belongs to the caller.
  case K::ttSemicolon:
  case K::kwElse:
  case K::kwEnd:
  case K::kwExcept:
  case K::kwFinally:
  case K::kwUntil: {
    auto empty = std::make_unique<TkpsCompound>();
    SetPos(empty.get(), Cur());
    return empty;
  }
  case K::kwBegin: return ParseCompound();
  case K::kwIf: return ParseIf();
  case K::kwWhile: return ParseWhile();
  case K::kwRepeat: return ParseRepeat();
  case K::kwFor: return ParseFor();
  case K::kwCase: return ParseCase();
  case K::kwTry: return ParseTry();
  case K::kwRaise: return ParseRaise();
  case K::kwExit: return ParseExit();
  case K::kwBreak: {
    auto node = std::make_unique<TkpsBreak>();
    SetPos(node.get(), Cur());
    Advance();
    return node;
  }
  case K::kwContinue: {
    auto node = std::make_unique<TkpsContinue>();
    SetPos(node.get(), Cur());
    Advance();
    return node;
  }
  // A parenthesis may open a statement because a call or member access can follow a parenthesised
  // expression.
  case K::ttIdent:
  case K::ttLParen: return ParseSimpleStatement();
  default: RaiseError(Text("Anweisung erwartet, gefunden %1.").arg(TokenText(Cur())));
  }
}

std::unique_ptr<TkpsCompound> TkpsParser::ParseCompound()
{
  const TkpsToken start = Cur();
  Expect(K::kwBegin);
  auto compound = ParseStatementList({K::kwEnd});
  // ParseStatementList has set the position to the first token after "begin"; this moves it back
  // to "begin" itself.
  SetPos(compound.get(), start);
  Expect(K::kwEnd);
  return compound;
}

// Reads statements up to one of ATerminators, which is left for the caller to consume. The end of
// the text also stops the loop, so a missing "end" is reported by the caller's Expect.
std::unique_ptr<TkpsCompound> TkpsParser::ParseStatementList(std::initializer_list<TkpsTokenKind> ATerminators)
{
  auto compound = std::make_unique<TkpsCompound>();
  SetPos(compound.get(), Cur());
  for (;;) {
    if (AtAny(ATerminators) || At(K::ttEOF))
      break;
    // Extra semicolons are swallowed here and leave no empty nodes in the list.
    if (Accept(K::ttSemicolon))
      continue;
    compound->Stmts.push_back(ParseStatement());
    // The semicolon may be missing only before a terminator. This check also guarantees progress:
    // a stray "else" inside begin..end gives an empty statement without moving the cursor, and
    // without an error here the loop would run forever.
    if (!AtAny(ATerminators) && !At(K::ttEOF))
      Expect(K::ttSemicolon);
  }
  return compound;
}

TkpsStmtPtr TkpsParser::ParseSimpleStatement()
{
  const TkpsToken start = Cur();
  // Reads a primary with its postfix chain rather than a full expression, so that a following "="
  // is not swallowed as a comparison and can be reported below as a mistyped ":=".
  TkpsExprPtr designator = ParsePrimary();
  if (At(K::ttAssign)) {
    Advance();
    auto assign = std::make_unique<TkpsAssign>();
    SetPos(assign.get(), start);
    assign->Target = std::move(designator);
    assign->Value = ParseExpression();
    return assign;
  }
  if (At(K::ttEqual))
    RaiseError(Text("\":=\" erwartet (Zuweisung), gefunden \"=\"."));
  auto stmt = std::make_unique<TkpsExprStmt>();
  SetPos(stmt.get(), start);
  stmt->Expr = std::move(designator);
  return stmt;
}

TkpsStmtPtr TkpsParser::ParseIf()
{
  auto node = std::make_unique<TkpsIf>();
  SetPos(node.get(), Cur());
  Expect(K::kwIf);
  node->Cond = ParseExpression();
  Expect(K::kwThen);
  node->ThenStmt = ParseStatement();
  // The innermost open "if" gets to this line first and takes the "else": in "if a then if b then
  // x else y" the else belongs to "if b".
  if (Accept(K::kwElse))
    node->ElseStmt = ParseStatement();
  return node;
}

TkpsStmtPtr TkpsParser::ParseWhile()
{
  auto node = std::make_unique<TkpsWhile>();
  SetPos(node.get(), Cur());
  Expect(K::kwWhile);
  node->Cond = ParseExpression();
  Expect(K::kwDo);
  node->Body = ParseStatement();
  return node;
}

TkpsStmtPtr TkpsParser::ParseRepeat()
{
  auto node = std::make_unique<TkpsRepeat>();
  SetPos(node.get(), Cur());
  Expect(K::kwRepeat);
  // The list ends at "until", so the body needs no begin..end around several statements.
  node->Body = ParseStatementList({K::kwUntil});
  Expect(K::kwUntil);
  node->Cond = ParseExpression();
  return node;
}

TkpsStmtPtr TkpsParser::ParseFor()
{
  const TkpsToken start = Cur();
  Expect(K::kwFor);
  // The loop variable is a plain name in both forms, so its node is built before the next token
  // decides between "for x in" and "for x := a to b".
  auto variable = std::make_unique<TkpsIdentExpr>();
  SetPos(variable.get(), Cur());
  variable->Name = ExpectIdent();
  if (Accept(K::kwIn)) {
    auto node = std::make_unique<TkpsForIn>();
    SetPos(node.get(), start);
    node->Variable = std::move(variable);
    node->Collection = ParseExpression();
    Expect(K::kwDo);
    node->Body = ParseStatement();
    return node;
  }
  auto node = std::make_unique<TkpsFor>();
  SetPos(node.get(), start);
  node->Variable = std::move(variable);
  Expect(K::ttAssign);
  node->FromExpr = ParseExpression();
  // One of the two direction words is required; if neither is there, the message asks for "to".
  if (Accept(K::kwDownto))
    node->Down = true;
  else
    Expect(K::kwTo);
  node->ToExpr = ParseExpression();
  Expect(K::kwDo);
  node->Body = ParseStatement();
  return node;
}

TkpsStmtPtr TkpsParser::ParseCase()
{
  auto node = std::make_unique<TkpsCase>();
  SetPos(node.get(), Cur());
  Expect(K::kwCase);
  node->Expr = ParseExpression();
  Expect(K::kwOf);
  while (!AtAny({K::kwElse, K::kwEnd, K::ttEOF})) {
    node->Branches.push_back(std::make_unique<TkpsCaseBranch>());
    // The branch is a separate heap object, so this reference stays good while its labels and
    // statement are parsed.
    TkpsCaseBranch &branch = *node->Branches.back();
    // Labels have the syntax of set elements, so "1, 3..5:" gives one single value and one range.
    ParseSetElements(branch.Labels);
    Expect(K::ttColon);
    branch.Stmt = ParseStatement();
    // The last branch may omit its semicolon. A semicolon also decides who owns a following
    // "else": in "1: if a then b; else c" it belongs to the case, without the semicolon to the
    // inner if.
    if (!Accept(K::ttSemicolon))
      break;
  }
  if (Accept(K::kwElse))
    node->ElseStmt = ParseStatementList({K::kwEnd});
  Expect(K::kwEnd);
  return node;
}

TkpsStmtPtr TkpsParser::ParseTry()
{
  auto node = std::make_unique<TkpsTry>();
  SetPos(node.get(), Cur());
  Expect(K::kwTry);
  // Either word may end the protected part; the one found decides whether FinallyBody or
  // ExceptBody gets filled.
  node->Body = ParseStatementList({K::kwExcept, K::kwFinally});
  if (Accept(K::kwFinally)) {
    node->FinallyBody = ParseStatementList({K::kwEnd});
  } else {
    Expect(K::kwExcept);
    // Handles a single "on" clause. "on E: Exception do" stores E in OnVarName, while "on
    // Exception do" leaves it empty, because a name counts as the variable only if a colon
    // follows.
    if (Accept(K::kwOn)) {
      const QString first = ExpectIdent();
      if (Accept(K::ttColon)) {
        node->OnVarName = first;
        ExpectIdent();  // the class named here does not narrow the handler
      }
      Expect(K::kwDo);
      node->OnStmt = ParseStatement();
      Accept(K::ttSemicolon);
      if (Accept(K::kwElse)) {
        node->ExceptBody = ParseStatementList({K::kwEnd});
      } else {
        // Without an "else" part an empty compound is stored, so ExceptBody is non-null after
        // every except form and null only for try..finally.
        node->ExceptBody = std::make_unique<TkpsCompound>();
        SetPos(node->ExceptBody.get(), Cur());
      }
    } else {
      node->ExceptBody = ParseStatementList({K::kwEnd});
    }
  }
  Expect(K::kwEnd);
  return node;
}

TkpsStmtPtr TkpsParser::ParseRaise()
{
  auto node = std::make_unique<TkpsRaise>();
  SetPos(node.get(), Cur());
  Expect(K::kwRaise);
  // A bare "raise" is recognised by a token that can end a statement; Expr then stays null.
  if (!AtAny({K::ttSemicolon, K::kwElse, K::kwEnd, K::kwExcept, K::kwFinally, K::kwUntil}))
    node->Expr = ParseExpression();
  return node;
}

TkpsStmtPtr TkpsParser::ParseExit()
{
  auto node = std::make_unique<TkpsExit>();
  SetPos(node.get(), Cur());
  Expect(K::kwExit);
  // "exit" and "exit()" both leave Value null; only "exit(x)" sets it.
  if (Accept(K::ttLParen)) {
    if (!At(K::ttRParen))
      node->Value = ParseExpression();
    Expect(K::ttRParen);
  }
  return node;
}

// ---- expressions --------------------------------------------------------------------------

namespace {

// Builds the node with Op and Left filled; the caller adds Right. AToken is the operator, so
// errors about the operation point at the operator and not at its left operand. It must therefore
// be called before Advance.
std::unique_ptr<TkpsBinaryExpr> MakeBinary(TkpsBinaryOp AOp, TkpsExprPtr ALeft, const TkpsToken &AToken)
{
  auto node = std::make_unique<TkpsBinaryExpr>();
  node->Op = AOp;
  node->Left = std::move(ALeft);
  node->Line = AToken.Line;
  node->Col = AToken.Col;
  return node;
}

// Loosest binding level, with "in" and "is" beside the comparisons. Like the two functions below
// it writes AOp only when it returns true.
bool RelationalOp(TkpsTokenKind AKind, TkpsBinaryOp &AOp)
{
  switch (AKind) {
  case K::ttEqual: AOp = TkpsBinaryOp::boEq; return true;
  case K::ttNotEqual: AOp = TkpsBinaryOp::boNe; return true;
  case K::ttLess: AOp = TkpsBinaryOp::boLt; return true;
  case K::ttLessEq: AOp = TkpsBinaryOp::boLe; return true;
  case K::ttGreater: AOp = TkpsBinaryOp::boGt; return true;
  case K::ttGreaterEq: AOp = TkpsBinaryOp::boGe; return true;
  case K::kwIn: AOp = TkpsBinaryOp::boIn; return true;
  case K::kwIs: AOp = TkpsBinaryOp::boIs; return true;
  default: return false;
  }
}

// "or" and "xor" bind like plus, tighter than a comparison. "a = 1 or b = 2" is thus read as "(a =
// (1 or b)) = 2" and needs parentheses to mean two comparisons.
bool AddingOp(TkpsTokenKind AKind, TkpsBinaryOp &AOp)
{
  switch (AKind) {
  case K::ttPlus: AOp = TkpsBinaryOp::boAdd; return true;
  case K::ttMinus: AOp = TkpsBinaryOp::boSub; return true;
  case K::kwOr: AOp = TkpsBinaryOp::boOr; return true;
  case K::kwXor: AOp = TkpsBinaryOp::boXor; return true;
  default: return false;
  }
}

// "and" and the shifts bind like multiplication: "1 + 2 shl 3" is 1 + (2 shl 3), which is 17.
bool MultiplyingOp(TkpsTokenKind AKind, TkpsBinaryOp &AOp)
{
  switch (AKind) {
  case K::ttStar: AOp = TkpsBinaryOp::boMul; return true;
  case K::ttSlash: AOp = TkpsBinaryOp::boDivide; return true;
  case K::kwDiv: AOp = TkpsBinaryOp::boIntDiv; return true;
  case K::kwMod: AOp = TkpsBinaryOp::boMod; return true;
  case K::kwAnd: AOp = TkpsBinaryOp::boAnd; return true;
  case K::kwShl: AOp = TkpsBinaryOp::boShl; return true;
  case K::kwShr: AOp = TkpsBinaryOp::boShr; return true;
  default: return false;
  }
}

}  // namespace

TkpsExprPtr TkpsParser::ParseExpression()
{
  // Counts one level for the expression itself, which covers parentheses, arguments and indexes,
  // since they all re-enter here.
  TDepthGuard guard(*this);
  TkpsExprPtr left = ParseSimpleExpression();
  TkpsBinaryOp op;
  while (RelationalOp(Cur().Kind, op)) {
    guard.Step();
    auto node = MakeBinary(op, std::move(left), Cur());
    Advance();
    node->Right = ParseSimpleExpression();
    // The tree built so far becomes the left operand of the next operator, which makes the
    // operators left-associative; the two levels below work the same way.
    left = std::move(node);
  }
  return left;
}

TkpsExprPtr TkpsParser::ParseSimpleExpression()
{
  TDepthGuard guard(*this, false);
  TkpsExprPtr left = ParseTerm();
  TkpsBinaryOp op;
  while (AddingOp(Cur().Kind, op)) {
    // Each operator puts one more node on top of the left side: "10 - 4 - 3" becomes (10 - 4) - 3
    // and takes two levels, held until this method returns.
    guard.Step();
    auto node = MakeBinary(op, std::move(left), Cur());
    Advance();
    node->Right = ParseTerm();
    left = std::move(node);
  }
  return left;
}

TkpsExprPtr TkpsParser::ParseTerm()
{
  TDepthGuard guard(*this, false);
  TkpsExprPtr left = ParseFactor();
  TkpsBinaryOp op;
  while (MultiplyingOp(Cur().Kind, op)) {
    guard.Step();
    auto node = MakeBinary(op, std::move(left), Cur());
    Advance();
    node->Right = ParseFactor();
    left = std::move(node);
  }
  return left;
}

// Signs and "not" bind tighter than any binary operator, so "not a = b" means "(not a) = b".
TkpsExprPtr TkpsParser::ParseFactor()
{
  TkpsUnaryOp op;
  switch (Cur().Kind) {
  case K::kwNot: op = TkpsUnaryOp::uoNot; break;
  case K::ttMinus: op = TkpsUnaryOp::uoNeg; break;
  case K::ttPlus: op = TkpsUnaryOp::uoPlus; break;
  default: return ParsePrimary();
  }
  // Created after the switch, so that an operand without a prefix costs no level here.
  TDepthGuard guard(*this);
  auto node = std::make_unique<TkpsUnaryExpr>();
  node->Op = op;
  SetPos(node.get(), Cur());
  Advance();
  // Calls itself instead of ParsePrimary to allow stacked prefixes such as "not not a".
  node->Operand = ParseFactor();
  return node;
}

TkpsExprPtr TkpsParser::ParsePrimary()
{
  const TkpsToken &tok = Cur();
  TkpsExprPtr expr;
  switch (tok.Kind) {
  case K::ttIdent: {
    auto ident = std::make_unique<TkpsIdentExpr>();
    SetPos(ident.get(), tok);
    ident->Name = tok.Text;
    expr = std::move(ident);
    Advance();
    break;
  }
  case K::ttInteger:
  case K::ttFloat:
  case K::ttString:
  case K::kwTrue:
  case K::kwFalse:
  case K::kwNil: {
    auto literal = std::make_unique<TkpsLiteral>();
    SetPos(literal.get(), tok);
    switch (tok.Kind) {
    case K::ttInteger: literal->Value = TkpsValue::FromInt(tok.IntValue); break;
    case K::ttFloat: literal->Value = TkpsValue::FromFloat(tok.FloatValue); break;
    case K::ttString: literal->Value = TkpsValue::FromString(tok.Text); break;
    case K::kwTrue: literal->Value = TkpsValue::FromBool(true); break;
    case K::kwFalse: literal->Value = TkpsValue::FromBool(false); break;
    // Only "nil" is left for this case, as the outer switch admits no other kinds.
    default: literal->Value = TkpsValue::Null(); break;
    }
    expr = std::move(literal);
    Advance();
    break;
  }
  // Parentheses leave no node of their own; the grouping survives in the shape of the tree.
  case K::ttLParen:
    Advance();
    expr = ParseExpression();
    Expect(K::ttRParen);
    break;
  case K::ttLBracket: expr = ParseSetConstructor(); break;
  default: RaiseError(Text("Ausdruck erwartet, gefunden %1.").arg(TokenText(tok)));
  }
  return ParsePostfix(std::move(expr));
}

// Wraps AExpr once per suffix, from the inside out: "a.b(1)[2]" ends as an index node over a call
// node over a member node over "a", using three levels. The position of a wrapper is its opening
// bracket or dot.
TkpsExprPtr TkpsParser::ParsePostfix(TkpsExprPtr AExpr)
{
  TDepthGuard guard(*this, false);
  for (;;) {
    const TkpsToken &tok = Cur();
    if (tok.Kind == K::ttLParen) {
      guard.Step();
      auto call = std::make_unique<TkpsCallExpr>();
      SetPos(call.get(), tok);
      call->Callee = std::move(AExpr);
      Advance();
      // A call may have no arguments, so the closing parenthesis is tested first. An index has no
      // such test and needs at least one expression.
      if (!At(K::ttRParen)) {
        do
          call->Args.push_back(ParseExpression());
        while (Accept(K::ttComma));
      }
      Expect(K::ttRParen);
      AExpr = std::move(call);
    } else if (tok.Kind == K::ttLBracket) {
      guard.Step();
      auto index = std::make_unique<TkpsIndexExpr>();
      SetPos(index.get(), tok);
      index->Base = std::move(AExpr);
      Advance();
      do
        index->Indexes.push_back(ParseExpression());
      while (Accept(K::ttComma));
      Expect(K::ttRBracket);
      AExpr = std::move(index);
    } else if (tok.Kind == K::ttDot) {
      guard.Step();
      auto member = std::make_unique<TkpsMemberExpr>();
      SetPos(member.get(), tok);
      member->Obj = std::move(AExpr);
      Advance();
      member->Name = ExpectIdent();
      AExpr = std::move(member);
    } else {
      return AExpr;
    }
  }
}

TkpsExprPtr TkpsParser::ParseSetConstructor()
{
  auto set = std::make_unique<TkpsSetExpr>();
  SetPos(set.get(), Cur());
  Expect(K::ttLBracket);
  if (!At(K::ttRBracket))
    ParseSetElements(set->Elements);
  Expect(K::ttRBracket);
  return set;
}

// Shared by set constructors and case labels. High stays null for a single value and is set only
// for a range such as "3..5". At least one element is needed, which is why ParseSetConstructor
// tests for "[]" beforehand.
void TkpsParser::ParseSetElements(std::vector<TkpsSetElement> &AElements)
{
  do {
    TkpsSetElement element;
    element.Low = ParseExpression();
    if (Accept(K::ttDotDot))
      element.High = ParseExpression();
    AElements.push_back(std::move(element));
  } while (Accept(K::ttComma));
}

// ---- program structure --------------------------------------------------------------------

std::unique_ptr<TkpsProgram> TkpsParser::Parse()
{
  // The program has to exist before RegisterBuiltinTypes, because NewType creates types through
  // it. FTypes is emptied so that names from an earlier run are not taken for duplicate
  // declarations.
  FProgram = std::make_unique<TkpsProgram>();
  FTypes.clear();
  FPos = 0;
  FDepth = 0;
  RegisterBuiltinTypes();
  if (Accept(K::kwProgram)) {
    FProgram->Name = ExpectIdent();
    Expect(K::ttSemicolon);
  }
  if (At(K::kwUses))
    ParseUses();
  // Sections may come in any order and repeat. "continue" goes on to the next section, while the
  // "break" in the default case leaves just the switch and reaches the one that ends the loop.
  for (;;) {
    switch (Cur().Kind) {
    case K::kwConst: ParseConstSection(FProgram->Globals, true); continue;
    case K::kwFunction:
    case K::kwProcedure: ParseRoutine(); continue;
    case K::kwType: ParseTypeSection(); continue;
    case K::kwUses: ParseUses(); continue;
    case K::kwVar: ParseVarSection(FProgram->Globals); continue;
    default: break;
    }
    break;
  }
  // The main block is optional; without it Main stays null and the script consists of declarations
  // alone. The final dot may be missing as well.
  if (At(K::kwBegin)) {
    FProgram->Main = ParseCompound();
    Accept(K::ttDot);
  }
  if (!At(K::ttEOF))
    RaiseError(Text("Unerwartet: %1.").arg(TokenText(Cur())));
  // Gives the finished tree to the caller and leaves FProgram null. The explicit move is needed
  // because a member is not moved implicitly on return.
  return std::move(FProgram);
}

TkpsType *TkpsParser::NewType(TkpsTypeKind AKind, const QString &AName)
{
  return FProgram->AddType(AKind, AName);
}

void TkpsParser::RegisterBuiltinTypes()
{
  struct TRow {
    TkpsTypeKind Kind;
    std::initializer_list<const char *> Names;
  };
  // One type object is made per row and shared by all names in it, so "Byte" and "Integer" yield
  // the same pointer. The first name becomes the type's Name.
  const TRow rows[] = {
      {TkpsTypeKind::ntInt,
       {"Integer", "Int64", "Cardinal", "LongInt", "LongWord", "Byte", "Word", "ShortInt", "SmallInt", "NativeInt",
        "NativeUInt", "UInt64", "Int32", "UInt32"}},
      {TkpsTypeKind::ntFloat, {"Double", "Single", "Extended", "Real"}},
      {TkpsTypeKind::ntCurr, {"Currency"}},
      {TkpsTypeKind::ntString, {"String", "UnicodeString", "AnsiString", "WideString", "ShortString"}},
      {TkpsTypeKind::ntChar, {"Char", "WideChar", "AnsiChar"}},
      {TkpsTypeKind::ntBool, {"Boolean", "ByteBool", "WordBool", "LongBool"}},
      {TkpsTypeKind::ntDateTime, {"TDateTime", "TDate", "TTime"}},
      {TkpsTypeKind::ntVariant, {"Variant", "OleVariant"}},
      {TkpsTypeKind::ntObject, {"TObject"}},
  };
  for (const TRow &row : rows) {
    TkpsType *type = NewType(row.Kind, QString::fromLatin1(*row.Names.begin()));
    if (row.Kind == TkpsTypeKind::ntObject)
      type->ClassName = type->Name;
    // Remembered for later use: subranges become FIntegerType, and parameters without a type
    // become FVariantType.
    if (row.Kind == TkpsTypeKind::ntInt)
      FIntegerType = type;
    if (row.Kind == TkpsTypeKind::ntVariant)
      FVariantType = type;
    // Keys are stored in lower case, and lookups lower the name too, so type names ignore case.
    for (const char *name : row.Names)
      FTypes.insert(KpsLowerAscii(QString::fromLatin1(name)), type);
  }
}

// Checks the syntax, dotted unit names included, and discards the names.
void TkpsParser::ParseUses()
{
  Expect(K::kwUses);
  do {
    ExpectIdent();
    while (Accept(K::ttDot))
      ExpectIdent();
  } while (Accept(K::ttComma));
  Expect(K::ttSemicolon);
}

void TkpsParser::ParseConstSection(std::vector<std::unique_ptr<TkpsVarDecl>> &AList, bool AGlobal)
{
  Expect(K::kwConst);
  while (At(K::ttIdent)) {
    const TkpsToken nameTok = Cur();
    const QString name = ExpectIdent();
    // A typed constant is stored like an initialised variable and never reaches Consts, so it
    // cannot serve as an array bound.
    if (Accept(K::ttColon)) {
      auto decl = std::make_unique<TkpsVarDecl>();
      SetPos(decl.get(), nameTok);
      decl->Name = name;
      decl->VarType = ParseType();
      Expect(K::ttEqual);
      decl->Init = ParseExpression();
      AList.push_back(std::move(decl));
      Expect(K::ttSemicolon);
      continue;
    }
    Expect(K::ttEqual);
    TkpsExprPtr expr = ParseExpression();
    TkpsValue value;
    bool literal = false;
    // Only a literal or a negated number is folded to a value: "-5" becomes the integer -5.
    // Anything else, "+5" or "N + 1" included, is kept as a declaration with an initial
    // expression.
    if (expr->NodeClass == TkpsNodeClass::ncLiteral) {
      value = static_cast<TkpsLiteral *>(expr.get())->Value;
      literal = true;
    } else if (expr->NodeClass == TkpsNodeClass::ncUnaryExpr) {
      auto *unary = static_cast<TkpsUnaryExpr *>(expr.get());
      if (unary->Op == TkpsUnaryOp::uoNeg && unary->Operand->NodeClass == TkpsNodeClass::ncLiteral) {
        const TkpsValue &inner = static_cast<TkpsLiteral *>(unary->Operand.get())->Value;
        if (inner.Kind == TkpsKind::nkInt)
          value = TkpsValue::FromInt(KpsIntNeg(inner.I));
        else if (inner.Kind == TkpsKind::nkFloat)
          value = TkpsValue::FromFloat(-inner.F);
        else
          RaiseErrorAt(Text("Konstante: Vorzeichen nur vor Zahlen."), nameTok);
        literal = true;
      }
    }
    if (!literal) {
      auto decl = std::make_unique<TkpsVarDecl>();
      SetPos(decl.get(), nameTok);
      decl->Name = name;
      decl->Init = std::move(expr);
      AList.push_back(std::move(decl));
    } else if (AGlobal) {
      const QString key = KpsLowerAscii(name);
      // Enumeration members live in the same table, so a constant may not reuse their names
      // either.
      if (FProgram->Consts.contains(key))
        RaiseErrorAt(Text("Konstante %1 ist doppelt.").arg(name), nameTok);
      FProgram->Consts.insert(key, value);
    } else {
      // Consts belongs to the whole program. A literal constant of a routine becomes a local
      // declaration instead, so two routines can each have their own "N".
      auto decl = std::make_unique<TkpsVarDecl>();
      SetPos(decl.get(), nameTok);
      decl->Name = name;
      decl->Init = std::make_unique<TkpsLiteral>(value);
      AList.push_back(std::move(decl));
    }
    Expect(K::ttSemicolon);
  }
}

void TkpsParser::ParseTypeSection()
{
  Expect(K::kwType);
  while (At(K::ttIdent)) {
    const TkpsToken nameTok = Cur();
    const QString name = ExpectIdent();
    Expect(K::ttEqual);
    const QString key = KpsLowerAscii(name);
    // The table also holds the built-in names, so a script cannot redefine "Integer".
    if (FTypes.contains(key))
      RaiseErrorAt(Text("Typ %1 ist bereits deklariert.").arg(name), nameTok);
    TkpsType *type = ParseType();
    // An anonymous type takes the declared name. An alias such as "type TId = Integer" keeps the
    // name it has and just adds a second key for the same object.
    if (type->Name.isEmpty())
      type->Name = name;
    FTypes.insert(key, type);
    Expect(K::ttSemicolon);
  }
}

TkpsType *TkpsParser::ParseType()
{
  // Array elements and record fields recurse into this method, so nested types count towards the
  // limit.
  TDepthGuard guard(*this);
  const TkpsToken start = Cur();
  switch (start.Kind) {
  case K::ttIdent: {
    const QString key = KpsLowerAscii(start.Text);
    const auto it = FTypes.constFind(key);
    Advance();
    if (it != FTypes.constEnd())
      return it.value();
    // An unknown name followed by ".." is the lower bound of a subrange. The bounds are not kept;
    // the result is the plain integer type.
    if (Accept(K::ttDotDot)) {
      ParseIntConst();
      return FIntegerType;
    }
    // Any other unknown name is taken as a class. It is registered at once so that later mentions
    // give the same type, which means a script type has to be declared before other declarations
    // use it; a later declaration of that name is refused as a duplicate.
    TkpsType *type = NewType(TkpsTypeKind::ntObject, start.Text);
    type->ClassName = start.Text;
    FTypes.insert(key, type);
    return type;
  }
  case K::ttInteger:
  case K::ttMinus:
    ParseIntConst();
    Expect(K::ttDotDot);
    ParseIntConst();
    return FIntegerType;
  // An enumeration is an integer type whose members become program-wide constants counted from 0:
  // "(Red, Green, Blue)" gives 0, 1 and 2. This holds for a type section inside a routine too.
  case K::ttLParen: {
    Advance();
    TkpsType *type = NewType(TkpsTypeKind::ntInt);
    int64_t ordinal = 0;
    do {
      const QString name = ExpectIdent();
      const QString key = KpsLowerAscii(name);
      if (FProgram->Consts.contains(key))
        RaiseErrorAt(Text("%1 ist bereits deklariert.").arg(name), start);
      FProgram->Consts.insert(key, TkpsValue::FromInt(ordinal++));
    } while (Accept(K::ttComma));
    Expect(K::ttRParen);
    return type;
  }
  case K::kwArray: {
    Advance();
    TkpsType *type = NewType(TkpsTypeKind::ntArray);
    // Without brackets the array is dynamic. A bracket pair takes one dimension, so further ones
    // are written as "array[1..2] of array[1..3] of".
    if (Accept(K::ttLBracket)) {
      const int64_t low = ParseIntConst();
      Expect(K::ttDotDot);
      const int64_t high = ParseIntConst();
      if (high < low)
        RaiseErrorAt(Text("Obere Grenze kleiner als untere."), start);
      // Widened first because the difference of two 64-bit bounds may not fit in 64 bits. The
      // limit applies to that difference, so 0..10000000 is still accepted.
      if (static_cast<__int128>(high) - low > 10000000)
        RaiseErrorAt(Text("Statisches Array zu groß."), start);
      Expect(K::ttRBracket);
      type->IsStatic = true;
      type->StaticLow = low;
      type->StaticHigh = high;
    }
    Expect(K::kwOf);
    type->ElemType = ParseType();
    return type;
  }
  case K::kwRecord: {
    Advance();
    TkpsType *type = NewType(TkpsTypeKind::ntRecord);
    while (At(K::ttIdent)) {
      std::vector<QString> names{ExpectIdent()};
      while (Accept(K::ttComma))
        names.push_back(ExpectIdent());
      Expect(K::ttColon);
      TkpsType *fieldType = ParseType();
      for (const QString &name : names) {
        // Tested as the fields are added, so a repeat within one group, as in "A, A: Integer", is
        // caught too.
        if (type->FieldIndex(name) >= 0)
          RaiseErrorAt(Text("Feld %1 ist doppelt.").arg(name), start);
        type->Fields.push_back(TkpsField{name, fieldType});
      }
      if (!Accept(K::ttSemicolon))
        break;
    }
    Expect(K::kwEnd);
    return type;
  }
  default: RaiseError(Text("Typ erwartet, gefunden %1.").arg(TokenText(start)));
  }
}

// Yields a bound already known while parsing: an integer, the name of an integer entry in Consts,
// or a one-character string, which counts as its UTF-16 code ('A' gives 65). A leading minus
// applies to all three.
int64_t TkpsParser::ParseIntConst()
{
  const bool negative = Accept(K::ttMinus);
  const TkpsToken &tok = Cur();
  int64_t value = 0;
  if (tok.Kind == K::ttInteger) {
    value = tok.IntValue;
  } else if (tok.Kind == K::ttIdent) {
    const auto it = FProgram->Consts.constFind(KpsLowerAscii(tok.Text));
    if (it == FProgram->Consts.constEnd() || it.value().Kind != TkpsKind::nkInt)
      RaiseError(Text("Ganzzahlige Konstante erwartet, gefunden %1.").arg(TokenText(tok)));
    value = it.value().I;
  } else if (tok.Kind == K::ttString && tok.Text.size() == 1) {
    value = tok.Text[0].unicode();
  } else {
    RaiseError(Text("Ganzzahlige Konstante erwartet, gefunden %1.").arg(TokenText(tok)));
  }
  Advance();
  return negative ? KpsIntNeg(value) : value;
}

void TkpsParser::ParseVarSection(std::vector<std::unique_ptr<TkpsVarDecl>> &AList)
{
  Expect(K::kwVar);
  while (At(K::ttIdent)) {
    // Keeps whole tokens and not just names, so that each variable gets its own position.
    std::vector<TkpsToken> names{Cur()};
    Advance();
    while (Accept(K::ttComma)) {
      if (!At(K::ttIdent))
        RaiseError(Text("Variablenname erwartet."));
      names.push_back(Cur());
      Advance();
    }
    Expect(K::ttColon);
    TkpsType *type = ParseType();
    TkpsExprPtr init;
    if (Accept(K::ttEqual)) {
      // The parsed expression has a single owner and can go to one declaration only, unlike the
      // type, which all names of the group share.
      if (names.size() > 1)
        RaiseError(Text("Startwert nur für eine einzelne Variable."));
      init = ParseExpression();
    }
    Expect(K::ttSemicolon);
    for (const TkpsToken &nameTok : names) {
      auto decl = std::make_unique<TkpsVarDecl>();
      SetPos(decl.get(), nameTok);
      decl->Name = nameTok.Text;
      decl->VarType = type;
      decl->Init = std::move(init);  // only ever one name when there is a start value
      AList.push_back(std::move(decl));
    }
  }
}

void TkpsParser::ParseParams(TkpsRoutine &ARoutine)
{
  if (!Accept(K::ttLParen))
    return;
  if (Accept(K::ttRParen))
    return;
  for (;;) {
    // The mode holds for one group up to the semicolon: in "var A, B: Integer; C: String" A and B
    // are var parameters and C is passed by value.
    TkpsParamMode mode = TkpsParamMode::pmValue;
    if (Accept(K::kwVar))
      mode = TkpsParamMode::pmVar;
    else if (Accept(K::kwConst))
      mode = TkpsParamMode::pmConst;
    else if (Accept(K::kwOut))
      mode = TkpsParamMode::pmOut;
    std::vector<QString> names{ExpectIdent()};
    while (Accept(K::ttComma))
      names.push_back(ExpectIdent());
    TkpsType *type = FVariantType;
    if (Accept(K::ttColon))
      type = ParseType();
    TkpsExprPtr def;
    if (Accept(K::ttEqual)) {
      if (mode == TkpsParamMode::pmVar || mode == TkpsParamMode::pmOut)
        RaiseError(Text("var/out-Parameter können keinen Standardwert haben."));
      def = ParseExpression();
      if (names.size() > 1)
        RaiseError(Text("Standardwert nur für einen einzelnen Parameter."));
    }
    for (const QString &name : names) {
      TkpsParam param;
      param.Name = name;
      param.ParamType = type;
      param.Mode = mode;
      param.Default = std::move(def);  // only ever one name when there is a default
      ARoutine.Params.push_back(std::move(param));
    }
    if (!Accept(K::ttSemicolon))
      break;
  }
  Expect(K::ttRParen);
}

void TkpsParser::ParseRoutine()
{
  const TkpsToken start = Cur();
  auto routine = std::make_unique<TkpsRoutine>();
  SetPos(routine.get(), start);
  routine->IsFunction = start.Kind == K::kwFunction;
  Advance();
  routine->Name = ExpectIdent();
  // Catches a qualified heading like "procedure TFoo.Bar" to give a clearer message than a missing
  // semicolon would.
  if (At(K::ttDot))
    RaiseError(Text("Methoden von Klassen können im Skript nicht deklariert werden."));
  ParseParams(*routine);
  if (routine->IsFunction) {
    Expect(K::ttColon);
    routine->ResultType = ParseType();
  }
  Expect(K::ttSemicolon);
  // Directives are ordinary identifiers to the lexer and are compared by text, ignoring case. An
  // unknown word ends the loop and then fails at the "begin" that the body needs.
  while (At(K::ttIdent)) {
    const QString directive = KpsLowerAscii(Cur().Text);
    if (directive != QLatin1String("forward") && directive != QLatin1String("overload") &&
        directive != QLatin1String("inline") && directive != QLatin1String("stdcall") &&
        directive != QLatin1String("register"))
      break;
    Advance();
    Accept(K::ttSemicolon);
    if (directive == QLatin1String("forward"))
      return;  // the heading is dropped; the full declaration that follows is the only one
  }
  // The routine joins the list only after its body has been read, so this search cannot find the
  // routine itself. A forward heading has returned earlier and does not count as a duplicate.
  if (FProgram->FindRoutine(routine->Name) >= 0)
    RaiseErrorAt(Text("Routine %1 ist doppelt (Überladen wird nicht unterstützt).").arg(routine->Name), start);
  for (;;) {
    switch (Cur().Kind) {
    case K::kwConst: ParseConstSection(routine->Locals, false); continue;
    case K::kwVar: ParseVarSection(routine->Locals); continue;
    // Types declared here go into the same table as the global ones and stay known after the
    // routine ends.
    case K::kwType: ParseTypeSection(); continue;
    case K::kwFunction:
    case K::kwProcedure: RaiseError(Text("Verschachtelte Routinen werden nicht unterstützt."));
    default: break;
    }
    break;
  }
  routine->Body = ParseCompound();
  Expect(K::ttSemicolon);
  FProgram->Routines.push_back(std::move(routine));
}

}  // namespace kivPascalScript
