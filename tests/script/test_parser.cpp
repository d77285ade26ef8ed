/*
 * Runs short script sources through TkpsParser and checks the syntax tree, the recorded positions
 * and the German error texts that come out. ParseText hands back the program for sources that
 * should parse, while ErrorOf catches the compile error and returns its text and position. From a
 * program, MainOf gives the statements of the main block, As checks a node's class tag before
 * casting, and Print flattens an expression into prefix text that a table can compare. Nodes and
 * types are read through plain pointers and references into the program, so a test has to keep the
 * program alive for as long as it uses them.
 */
#include "script/kivPascalScript.Parser.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kivPascalScript;

namespace {

// The parser is a local and is gone once this returns, so the tests may only rely on what the
// returned program itself holds. A compile error is not caught here: it leaves as an exception and
// fails the calling test.
std::unique_ptr<TkpsProgram> ParseText(const QString &ASource)
{
  TkpsParser parser(ASource);
  return parser.Parse();
}

// Takes the plain literals used in the tests and decodes them as UTF-8, so umlauts in a source
// arrive as single characters.
std::unique_ptr<TkpsProgram> ParseText(const char *ASource) { return ParseText(QString::fromUtf8(ASource)); }

// Line and Col count from 1 in real errors, so 0, 0 can only mean that no error was raised.
struct TError {
  QString Raw;
  int Line = 0;
  int Col = 0;
};

// Both the constructor and Parse() sit inside the try, because lexical errors already come from
// the constructor and syntax errors from Parse(). Only EkpsCompileError is turned into a result;
// another exception type passes through to the test.
TError ErrorOf(const QString &ASource)
{
  try {
    TkpsParser parser(ASource);
    parser.Parse();
  } catch (const EkpsCompileError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Zeile %1, Spalte %2: %3").arg(e.Line()).arg(e.Col()).arg(e.RawMessage()));
    return {e.RawMessage(), e.Line(), e.Col()};
  }
  // The marker text lets a table state success as an expected result, with position 0, 0, and
  // makes a missing error show up as a readable mismatch.
  return {QStringLiteral("<kein Fehler>"), 0, 0};
}

// Prints an expression tree back in prefix form, so a table can state the shape it expects.
QString Print(const TkpsExpr *AExpr)
{
  // Indexed by the numeric value of the operator enum, so the order here must match the enum's
  // order exactly. A new operator needs its name at the same position; otherwise later operators
  // print under wrong names or read past the end.
  static const char *const binary[] = {"Add", "Sub", "Mul", "Divide", "IntDiv", "Mod", "And", "Or", "Xor", "Shl",
                                       "Shr", "Eq",  "Ne",  "Lt",     "Le",     "Gt",  "Ge",  "In", "Is"};
  // Follows the same rule as the binary names: the position is the enum value of the unary
  // operator.
  static const char *const unary[] = {"Not", "Neg", "Plus"};
  // Calls back into Print for each item. An empty list gives an empty text, which is why f()
  // prints as "Call(f; )" with nothing after the semicolon.
  const auto list = [](const TkpsExprList &AItems) {
    QStringList parts;
    for (const auto &item : AItems)
      parts << Print(item.get());
    return parts.join(QStringLiteral(", "));
  };
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncLiteral: {
    const TkpsValue &v = static_cast<const TkpsLiteral *>(AExpr)->Value;
    // nil is a literal with a null value and gets its own word. Other literals print as Describe()
    // words them, so strings keep their quotes ('s') and true becomes True.
    return v.IsNull() ? QStringLiteral("nil") : v.Describe();
  }
  case TkpsNodeClass::ncIdentExpr: return static_cast<const TkpsIdentExpr *>(AExpr)->Name;
  case TkpsNodeClass::ncMemberExpr: {
    const auto *m = static_cast<const TkpsMemberExpr *>(AExpr);
    // The two-argument arg() replaces both placeholders in one pass. With chained calls, a percent
    // sequence in the printed object could be mistaken for %2.
    return QStringLiteral("Member(%1.%2)").arg(Print(m->Obj.get()), m->Name);
  }
  case TkpsNodeClass::ncIndexExpr: {
    const auto *i = static_cast<const TkpsIndexExpr *>(AExpr);
    return QStringLiteral("Index(%1; %2)").arg(Print(i->Base.get()), list(i->Indexes));
  }
  case TkpsNodeClass::ncCallExpr: {
    const auto *c = static_cast<const TkpsCallExpr *>(AExpr);
    return QStringLiteral("Call(%1; %2)").arg(Print(c->Callee.get()), list(c->Args));
  }
  case TkpsNodeClass::ncUnaryExpr: {
    const auto *u = static_cast<const TkpsUnaryExpr *>(AExpr);
    return QStringLiteral("%1(%2)").arg(QLatin1String(unary[static_cast<int>(u->Op)]), Print(u->Operand.get()));
  }
  case TkpsNodeClass::ncBinaryExpr: {
    const auto *b = static_cast<const TkpsBinaryExpr *>(AExpr);
    // The operator comes first and the operands are printed recursively, so grouping is visible
    // without parentheses: 1 + 2 * 3 has the Add at the root and gives "Add(1, Mul(2, 3))".
    return QStringLiteral("%1(%2, %3)")
        .arg(QLatin1String(binary[static_cast<int>(b->Op)]), Print(b->Left.get()), Print(b->Right.get()));
  }
  case TkpsNodeClass::ncSetExpr: {
    QStringList parts;
    // High is null for a single value and set for a range, so [1, 3..5] yields the two parts "1"
    // and "3..5".
    for (const TkpsSetElement &e : static_cast<const TkpsSetExpr *>(AExpr)->Elements)
      parts << (e.High ? Print(e.Low.get()) + QStringLiteral("..") + Print(e.High.get()) : Print(e.Low.get()));
    return QStringLiteral("Set(%1)").arg(parts.join(QStringLiteral(", ")));
  }
  // Node classes that have no case above print as "?", so an unexpected node shows up as a failed
  // comparison instead of stopping the run.
  default: return QStringLiteral("?");
  }
}

// Checked downcast for the tests. T and AClass must name the same node type, as the cast trusts
// the tag alone. A null node or a different tag records a failure and yields null, but does not
// end the test, so callers put an ASSERT_TRUE on the result before they go on reading from it.
template <class T>
const T *As(const TkpsNode *ANode, TkpsNodeClass AClass)
{
  EXPECT_NE(ANode, nullptr);
  // EXPECT_NE only records the failure and carries on, so this return is what keeps the tag check
  // below from dereferencing null.
  if (!ANode)
    return nullptr;
  EXPECT_EQ(ANode->NodeClass, AClass);
  return ANode->NodeClass == AClass ? static_cast<const T *>(ANode) : nullptr;
}

// The main block's statements of a script.
const TkpsStmtList &MainOf(const TkpsProgram &AProgram)
{
  // Static because the function returns a reference: a program without a main block still needs a
  // list that outlives the call. In the normal case the reference points into the program and dies
  // with it.
  static const TkpsStmtList empty;
  EXPECT_TRUE(AProgram.Main);
  return AProgram.Main ? AProgram.Main->Stmts : empty;
}

}  // namespace

// ---- expressions ----------------------------------------------------------------------------

TEST(ScriptParser, ExpressionPrecedenceAndShape)
{
  // The rows pin Pascal's precedence. "and", "shl", "shr", "div" and "mod" rank with "*", "or" and
  // "xor" rank with "+", and comparisons come last, so "a < b and c" groups as a < (b and c).
  // Equal ranks group to the left: 2 - 3 - 4 is (2 - 3) - 4. "not" and the signs bind tightest of
  // the operators, and parentheses leave no node of their own. Postfix parts wrap from left to
  // right, so in A.B(1)[2].C the last member access is the outermost node.
  const std::pair<const char *, const char *> cases[] = {
      {"1 + 2 * 3", "Add(1, Mul(2, 3))"},
      {"(1 + 2) * 3", "Mul(Add(1, 2), 3)"},
      {"2 - 3 - 4", "Sub(Sub(2, 3), 4)"},
      {"a = b = c", "Eq(Eq(a, b), c)"},
      {"not a = b", "Eq(Not(a), b)"},
      {"a and b or c", "Or(And(a, b), c)"},
      {"-x * y", "Mul(Neg(x), y)"},
      {"a < b and c", "Lt(a, And(b, c))"},
      {"- -x", "Neg(Neg(x))"},
      {"not not b", "Not(Not(b))"},
      {"+x", "Plus(x)"},
      {"-5", "Neg(5)"},
      {"a xor b <> c", "Ne(Xor(a, b), c)"},
      {"1 shl 2 div 3 mod 4 / 5", "Divide(Mod(IntDiv(Shl(1, 2), 3), 4), 5)"},
      {"a shr 1 >= b", "Ge(Shr(a, 1), b)"},
      {"a <= b", "Le(a, b)"},
      {"a > b", "Gt(a, b)"},
      {"x in [1, 3..5]", "In(x, Set(1, 3..5))"},
      {"[]", "Set()"},
      {"a is TFoo", "Is(a, TFoo)"},
      {"A.B(1)[2].C", "Member(Index(Call(Member(A.B); 1); 2).C)"},
      {"a[1, 2]", "Index(a; 1, 2)"},
      {"f()", "Call(f; )"},
      {"f(a, g(b))", "Call(f; a, Call(g; b))"},
      {"'s' + 1.5 + nil + true + false", "Add(Add(Add(Add('s', 1.5), nil), True), False)"},
      {"'abc'[1]", "Index('abc'; 1)"},
      {"(a)", "a"},
  };
  for (const auto &[source, expected] : cases) {
    // An expression can't stand at the top level of a script, so each one is put on the right of
    // an assignment and read back from its Value.
    const auto program = ParseText(QStringLiteral("begin x := %1 end").arg(QString::fromUtf8(source)));
    const auto *assign = As<TkpsAssign>(MainOf(*program).at(0).get(), TkpsNodeClass::ncAssign);
    ASSERT_TRUE(assign) << source;
    EXPECT_EQ(Print(assign->Value.get()), QString::fromUtf8(expected)) << source;
  }
}

TEST(ScriptParser, NodePositions)
{
  // Columns count from 1 and include the indentation. In the second line the x is at 3, ":=" at 5,
  // f at 8, "(" at 9, "+" at 13, a at 15 and "[" at 16.
  const auto program = ParseText("begin\n  x := f(1) + a[2];\n  o.M\nend");
  const auto &stmts = MainOf(*program);
  EXPECT_EQ(program->Main->Line, 1);
  EXPECT_EQ(program->Main->Col, 1);
  const auto *assign = As<TkpsAssign>(stmts.at(0).get(), TkpsNodeClass::ncAssign);
  ASSERT_TRUE(assign);
  // An assignment takes the position where its target starts, not that of the ":=", so the
  // statement and its target share column 3.
  EXPECT_EQ(assign->Line, 2);
  EXPECT_EQ(assign->Col, 3);
  EXPECT_EQ(assign->Target->Col, 3);
  const auto *add = As<TkpsBinaryExpr>(assign->Value.get(), TkpsNodeClass::ncBinaryExpr);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->Col, 13);                 // the operator
  EXPECT_EQ(add->Left->Col, 9);            // the "(" of the call
  EXPECT_EQ(add->Right->Col, 16);          // the "[" of the index
  const auto *exprStmt = As<TkpsExprStmt>(stmts.at(1).get(), TkpsNodeClass::ncExprStmt);
  ASSERT_TRUE(exprStmt);
  // The statement and its expression differ here: the statement starts at the o in column 3, while
  // the member access inside it is placed at its dot. Messages that use either position rely on
  // this split.
  EXPECT_EQ(exprStmt->Line, 3);
  EXPECT_EQ(exprStmt->Col, 3);
  EXPECT_EQ(exprStmt->Expr->NodeClass, TkpsNodeClass::ncMemberExpr);
  EXPECT_EQ(exprStmt->Expr->Col, 4);       // the "."
}

// ---- statements -----------------------------------------------------------------------------

TEST(ScriptParser, CompoundsAndEmptyStatements)
{
  // The temporary program lives until the end of the full expression, so the reference from MainOf
  // is still valid when empty() runs. Storing that reference from such a call would leave it
  // dangling.
  EXPECT_TRUE(MainOf(*ParseText("begin end")).empty());
  // Extra semicolons leave no entries in a statement list. The same goes for the trailing one
  // after b := 2 below, which still gives two statements rather than three.
  EXPECT_TRUE(MainOf(*ParseText("begin ; ; end")).empty());
  EXPECT_EQ(MainOf(*ParseText("begin a := 1 end")).size(), 1u);
  EXPECT_EQ(MainOf(*ParseText("begin a := 1; b := 2; end")).size(), 2u);
  const auto nested = ParseText("begin begin a; end; end");
  // An inner begin..end stays a node of its own and is not merged into the outer list.
  const auto *inner = As<TkpsCompound>(MainOf(*nested).at(0).get(), TkpsNodeClass::ncCompound);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Stmts.size(), 1u);
}

TEST(ScriptParser, IfWhileRepeat)
{
  {
    // With nothing between "then" and "else" the branch becomes an empty compound, not null, so
    // code walking the tree can follow ThenStmt without a null check in this case.
    const auto p = ParseText("begin if a then else b := 1 end");
    const auto *s = As<TkpsIf>(MainOf(*p).at(0).get(), TkpsNodeClass::ncIf);
    ASSERT_TRUE(s);
    const auto *thenPart = As<TkpsCompound>(s->ThenStmt.get(), TkpsNodeClass::ncCompound);
    ASSERT_TRUE(thenPart);
    EXPECT_TRUE(thenPart->Stmts.empty());
    EXPECT_EQ(s->ElseStmt->NodeClass, TkpsNodeClass::ncAssign);
  }
  {
    // a dangling else binds to the nearest if
    const auto p = ParseText("begin if a then if b then x := 1 else x := 2 end");
    const auto *outer = As<TkpsIf>(MainOf(*p).at(0).get(), TkpsNodeClass::ncIf);
    ASSERT_TRUE(outer);
    // A missing else is a null ElseStmt, unlike the empty then part above, which has a node.
    EXPECT_FALSE(outer->ElseStmt);
    const auto *inner = As<TkpsIf>(outer->ThenStmt.get(), TkpsNodeClass::ncIf);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->ElseStmt);
  }
  {
    // The semicolon straight after "do" ends an empty body, and the loop again gets an empty
    // compound for it.
    const auto p = ParseText("begin while x do ; end");
    const auto *w = As<TkpsWhile>(MainOf(*p).at(0).get(), TkpsNodeClass::ncWhile);
    ASSERT_TRUE(w);
    EXPECT_EQ(Print(w->Cond.get()), QStringLiteral("x"));
    EXPECT_TRUE(As<TkpsCompound>(w->Body.get(), TkpsNodeClass::ncCompound)->Stmts.empty());
  }
  {
    // "until" closes the list without a semicolon before it. The body is held as a compound,
    // although the source has no begin..end around it.
    const auto p = ParseText("begin repeat a := a + 1 until a > 3 end");
    const auto *r = As<TkpsRepeat>(MainOf(*p).at(0).get(), TkpsNodeClass::ncRepeat);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Body->Stmts.size(), 1u);
    EXPECT_EQ(Print(r->Cond.get()), QStringLiteral("Gt(a, 3)"));
    const auto empty = ParseText("begin repeat until x end");
    EXPECT_TRUE(As<TkpsRepeat>(MainOf(*empty).at(0).get(), TkpsNodeClass::ncRepeat)->Body->Stmts.empty());
  }
}

TEST(ScriptParser, ForLoops)
{
  // Three loops in one source also show that each body is a single statement: the semicolon after
  // x := i ends the first loop, which is why the main list has three entries.
  const auto p = ParseText("begin for i := 10 downto 1 do x := i; for j := 1 to 2 do ; for x in L do y end");
  const auto &stmts = MainOf(*p);
  ASSERT_EQ(stmts.size(), 3u);
  const auto *down = As<TkpsFor>(stmts[0].get(), TkpsNodeClass::ncFor);
  ASSERT_TRUE(down);
  // Direction is a flag, and the bounds keep their source order: for "10 downto 1", FromExpr is 10
  // and ToExpr is 1.
  EXPECT_TRUE(down->Down);
  EXPECT_EQ(Print(down->Variable.get()), QStringLiteral("i"));
  EXPECT_EQ(down->Variable->Col, 11);
  EXPECT_EQ(Print(down->FromExpr.get()), QStringLiteral("10"));
  EXPECT_EQ(Print(down->ToExpr.get()), QStringLiteral("1"));
  EXPECT_FALSE(As<TkpsFor>(stmts[1].get(), TkpsNodeClass::ncFor)->Down);
  const auto *forIn = As<TkpsForIn>(stmts[2].get(), TkpsNodeClass::ncForIn);
  ASSERT_TRUE(forIn);
  // The loop variable is read as a bare name. Were "x in L" parsed as a whole expression, it would
  // become one In node and leave no separate collection.
  EXPECT_EQ(forIn->Variable->NodeClass, TkpsNodeClass::ncIdentExpr);
  EXPECT_EQ(Print(forIn->Collection.get()), QStringLiteral("L"));
  EXPECT_EQ(forIn->Body->NodeClass, TkpsNodeClass::ncExprStmt);
}

TEST(ScriptParser, CaseStatement)
{
  // The second branch, "2: ;", has an empty statement yet still counts as a branch, so the value 2
  // is matched and does nothing instead of falling to the else part.
  const auto p = ParseText("begin case c of 1, 3..5: a := 1; 2: ; else b := 1; c := 2 end end");
  const auto *c = As<TkpsCase>(MainOf(*p).at(0).get(), TkpsNodeClass::ncCase);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->Branches.size(), 2u);
  ASSERT_EQ(c->Branches[0]->Labels.size(), 2u);
  // A single label has no High; only a range such as 3..5 sets it.
  EXPECT_FALSE(c->Branches[0]->Labels[0].High);
  ASSERT_TRUE(c->Branches[0]->Labels[1].High);
  EXPECT_EQ(Print(c->Branches[0]->Labels[1].High.get()), QStringLiteral("5"));
  EXPECT_EQ(c->Branches[1]->Stmt->NodeClass, TkpsNodeClass::ncCompound);
  // The else part takes a whole statement list up to "end", not just one statement, so b := 1 and
  // c := 2 both land in its compound.
  const auto *elsePart = As<TkpsCompound>(c->ElseStmt.get(), TkpsNodeClass::ncCompound);
  ASSERT_TRUE(elsePart);
  EXPECT_EQ(elsePart->Stmts.size(), 2u);

  // A case may have no branches at all, and without the word "else" the ElseStmt is null instead
  // of an empty compound.
  const auto empty = ParseText("begin case x of end end");
  const auto *e = As<TkpsCase>(MainOf(*empty).at(0).get(), TkpsNodeClass::ncCase);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->Branches.empty());
  EXPECT_FALSE(e->ElseStmt);
  // The semicolon after the last branch is a mere separator and must not open a second, empty
  // branch.
  EXPECT_EQ(As<TkpsCase>(MainOf(*ParseText("begin case x of 1: a; end end")).at(0).get(), TkpsNodeClass::ncCase)
                ->Branches.size(),
            1u);
}

TEST(ScriptParser, TryStatements)
{
  {
    // With an "on" handler, its statement goes to OnStmt and its variable to OnVarName. ExceptBody
    // then exists but is empty, because in this form it holds only the else part.
    const auto p = ParseText("begin try x := 1 except on E: Exception do y := 1 end end");
    const auto *t = As<TkpsTry>(MainOf(*p).at(0).get(), TkpsNodeClass::ncTry);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->OnVarName, QStringLiteral("E"));
    EXPECT_EQ(t->OnStmt->NodeClass, TkpsNodeClass::ncAssign);
    ASSERT_TRUE(t->ExceptBody);
    EXPECT_TRUE(t->ExceptBody->Stmts.empty());
    EXPECT_FALSE(t->FinallyBody);
  }
  {
    // "on Exception do" without a variable leaves OnVarName empty, so the presence of a handler
    // has to be read from OnStmt. That one is set even for the empty statement here. The
    // statements after "else" arrive in ExceptBody.
    const auto p = ParseText("begin try except on Exception do ; else a; b end end");
    const auto *t = As<TkpsTry>(MainOf(*p).at(0).get(), TkpsNodeClass::ncTry);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->OnVarName.isEmpty());
    ASSERT_TRUE(t->OnStmt);
    EXPECT_EQ(t->ExceptBody->Stmts.size(), 2u);
  }
  {
    // A finally block leaves ExceptBody null and an except block leaves FinallyBody null; this is
    // how the two forms are told apart.
    const auto p = ParseText("begin try a; b finally c end end");
    const auto *t = As<TkpsTry>(MainOf(*p).at(0).get(), TkpsNodeClass::ncTry);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Body->Stmts.size(), 2u);
    ASSERT_TRUE(t->FinallyBody);
    EXPECT_EQ(t->FinallyBody->Stmts.size(), 1u);
    EXPECT_FALSE(t->ExceptBody);
    EXPECT_FALSE(t->OnStmt);
  }
  {
    // A plain except block uses the same ExceptBody field as the else part of a handler. Only the
    // null OnStmt shows that these statements run without a class match.
    const auto p = ParseText("begin try a except b; c end end");
    const auto *t = As<TkpsTry>(MainOf(*p).at(0).get(), TkpsNodeClass::ncTry);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ExceptBody->Stmts.size(), 2u);
    EXPECT_FALSE(t->OnStmt);
  }
}

TEST(ScriptParser, RaiseExitBreakContinue)
{
  const auto p = ParseText(
      "begin raise; raise Exception.Create('x'); exit; exit(); exit(5); break; continue; try except raise end end");
  const auto &s = MainOf(*p);
  ASSERT_EQ(s.size(), 8u);
  // A bare "raise" has a null Expr, and the last statement shows the same inside an except block.
  // Code reading the node must test Expr before using it.
  EXPECT_FALSE(As<TkpsRaise>(s[0].get(), TkpsNodeClass::ncRaise)->Expr);
  EXPECT_EQ(Print(As<TkpsRaise>(s[1].get(), TkpsNodeClass::ncRaise)->Expr.get()),
            QStringLiteral("Call(Member(Exception.Create); 'x')"));
  EXPECT_FALSE(As<TkpsExit>(s[2].get(), TkpsNodeClass::ncExit)->Value);
  // exit() with empty parentheses is the same as a plain exit: both leave Value null, and only
  // exit(5) sets it.
  EXPECT_FALSE(As<TkpsExit>(s[3].get(), TkpsNodeClass::ncExit)->Value);
  EXPECT_EQ(Print(As<TkpsExit>(s[4].get(), TkpsNodeClass::ncExit)->Value.get()), QStringLiteral("5"));
  EXPECT_EQ(s[5]->NodeClass, TkpsNodeClass::ncBreak);
  EXPECT_EQ(s[6]->NodeClass, TkpsNodeClass::ncContinue);
  const auto *t = As<TkpsTry>(s[7].get(), TkpsNodeClass::ncTry);
  ASSERT_TRUE(t);
  EXPECT_FALSE(As<TkpsRaise>(t->ExceptBody->Stmts.at(0).get(), TkpsNodeClass::ncRaise)->Expr);
}

TEST(ScriptParser, SimpleStatements)
{
  // A name, a member access or a call may stand alone as a statement and becomes a TkpsExprStmt. A
  // statement may also begin with "(", and the parentheses vanish from the target, so (a).b prints
  // as Member(a.b).
  const auto p = ParseText("begin Obj.Method; f; g(1); (a).b := 2; a[1].c := 3 end");
  const auto &s = MainOf(*p);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(Print(As<TkpsExprStmt>(s[0].get(), TkpsNodeClass::ncExprStmt)->Expr.get()),
            QStringLiteral("Member(Obj.Method)"));
  EXPECT_EQ(Print(As<TkpsExprStmt>(s[1].get(), TkpsNodeClass::ncExprStmt)->Expr.get()), QStringLiteral("f"));
  EXPECT_EQ(Print(As<TkpsExprStmt>(s[2].get(), TkpsNodeClass::ncExprStmt)->Expr.get()), QStringLiteral("Call(g; 1)"));
  EXPECT_EQ(Print(As<TkpsAssign>(s[3].get(), TkpsNodeClass::ncAssign)->Target.get()), QStringLiteral("Member(a.b)"));
  EXPECT_EQ(Print(As<TkpsAssign>(s[4].get(), TkpsNodeClass::ncAssign)->Target.get()),
            QStringLiteral("Member(Index(a; 1).c)"));
}

TEST(ScriptParser, StatementAndExpressionErrors)
{
  // Message is the raw text without the "Zeile, Spalte" prefix, since ErrorOf has already checked
  // that part.
  struct TCase {
    const char *Source;
    const char *Message;
    int Line, Col;
  };
  // The position is that of the token the parser could not accept: in "begin x = 1 end" the "=" is
  // at column 9. At the end of the text it is one past the last character, so the 15 characters of
  // "begin if a then" give column 16. That row fails, while the one above it passes, because "end"
  // may follow an empty statement but the end of the file may not. The missing token that is named
  // depends on what was found, as the unfinished try rows show.
  const TCase cases[] = {
      {"begin x = 1 end", "\":=\" erwartet (Zuweisung), gefunden \"=\".", 1, 9},
      {"begin if a then b := 1; else c := 2 end", "\";\" erwartet, gefunden \"else\".", 1, 25},
      {"begin for a.b := 1 to 2 do end", "\":=\" erwartet, gefunden \".\".", 1, 12},
      {"begin for 1 := 1 to 2 do end", "Name erwartet, gefunden 1.", 1, 11},
      {"begin for i := 1 do x end", "\"to\" erwartet, gefunden \"do\".", 1, 18},
      {"begin y := @x end", "Ausdruck erwartet, gefunden \"@\".", 1, 12},
      {"begin y := x^ end", "\";\" erwartet, gefunden \"^\".", 1, 13},
      {"begin with R do x := 1 end", "\";\" erwartet, gefunden \"R\".", 1, 12},
      {"begin try except on E do ; on F do ; end end", "\"end\" erwartet, gefunden \"on\".", 1, 28},
      {"begin try x := 1 end", "\";\" erwartet, gefunden \"end\".", 1, 18},
      {"begin try x := 1; end", "\";\" erwartet, gefunden \"end\".", 1, 19},
      {"begin try x := 1", "\"except\" erwartet, gefunden Dateiende.", 1, 17},
      {"begin x := 1", "\"end\" erwartet, gefunden Dateiende.", 1, 13},
      {"begin x := 1 y := 2 end", "\";\" erwartet, gefunden \"y\".", 1, 14},
      {"begin x. := 1 end", "Name erwartet, gefunden \":=\".", 1, 10},
      {"begin x.42 end", "Name erwartet, gefunden 42.", 1, 9},
      {"begin x.end end", "Name erwartet, gefunden \"end\".", 1, 9},
      {"begin 42 end", "Anweisung erwartet, gefunden 42.", 1, 7},
      {"begin 'abc' end", "Anweisung erwartet, gefunden 'abc'.", 1, 7},
      {"begin 1.5 end", "Anweisung erwartet, gefunden 1.5.", 1, 7},
      {"begin if a then\nend.", "<kein Fehler>", 0, 0},
      {"begin if a then", "Anweisung erwartet, gefunden Dateiende.", 1, 16},
      {"begin x := 'a' + end", "Ausdruck erwartet, gefunden \"end\".", 1, 18},
      {"begin if x do end", "\"then\" erwartet, gefunden \"do\".", 1, 12},
      {"begin while x then end", "\"do\" erwartet, gefunden \"then\".", 1, 15},
      {"begin case x of 1: a := 1 2: end end", "\"end\" erwartet, gefunden 2.", 1, 27},
      {"begin case x 1: end end", "\"of\" erwartet, gefunden 1.", 1, 14},
      {"begin case x of 1 a end end", "\":\" erwartet, gefunden \"a\".", 1, 19},
      {"begin x := f(1, 2 end", "\")\" erwartet, gefunden \"end\".", 1, 19},
      {"begin x := [1, 2 end", "\"]\" erwartet, gefunden \"end\".", 1, 18},
      {"begin x := (1 end", "\")\" erwartet, gefunden \"end\".", 1, 15},
      {"begin repeat x end", "\";\" erwartet, gefunden \"end\".", 1, 16},
      {"begin exit(1 end", "\")\" erwartet, gefunden \"end\".", 1, 14},
      {"begin try except on do end end", "Name erwartet, gefunden \"do\".", 1, 21},
      {"begin try except on E: do end end", "Name erwartet, gefunden \"do\".", 1, 24},
      {"begin else end", "\";\" erwartet, gefunden \"else\".", 1, 7},
      {"begin\n  x :=\n    ;\nend", "Ausdruck erwartet, gefunden \";\".", 3, 5},
  };
  // EXPECT rather than ASSERT, so one wrong row doesn't hide the rest; the source is printed with
  // each failure to identify its row.
  for (const TCase &c : cases) {
    const TError e = ErrorOf(QString::fromUtf8(c.Source));
    EXPECT_EQ(e.Raw, QString::fromUtf8(c.Message)) << c.Source;
    EXPECT_EQ(e.Line, c.Line) << c.Source;
    EXPECT_EQ(e.Col, c.Col) << c.Source;
  }
}

TEST(ScriptParser, LexicalErrorsSurfaceFromTheConstructor)
{
  try {
    // Parse() is not called: the open quote near the end of the text must already be noticed
    // during construction. A caller therefore has to put the constructor inside its try block too.
    TkpsParser parser(QStringLiteral("begin x := 'abc end"));
    ADD_FAILURE() << "no error";
  } catch (const EkpsCompileError &e) {
    EXPECT_EQ(e.RawMessage(), QString::fromUtf8("String ohne schließendes Anführungszeichen."));
  }
}

TEST(ScriptParser, NestingIsBounded)
{
  // Taken from the parser, so the counts below and the number in the message follow when the limit
  // changes.
  const int limit = TkpsParser::MaxNesting;
  const QString tooDeep = QString::fromUtf8("Zu tief verschachtelt (mehr als %1 Ebenen).").arg(limit);
  const QString text = QStringLiteral("begin x := %1 end");
  // Within the limit everything parses, and the tree is freed again.
  const int ok = limit / 2 - 10;
  // Half the limit less ten keeps well clear of the boundary while still building deep trees. The
  // parentheses nest by recursion, the minus signs as a chain of unary nodes, and the sum as a
  // left-leaning tree that gains one level per "+".
  EXPECT_NO_THROW(ParseText(text.arg(QString(ok, '(') + '1' + QString(ok, ')'))));
  EXPECT_NO_THROW(ParseText(text.arg(QString(ok, '-') + '1')));
  EXPECT_NO_THROW(ParseText(text.arg(QStringLiteral("1") + QStringLiteral(" + 1").repeated(ok))));

  // The boundary: the statement and the assigned expression take two levels, each "(" one.
  EXPECT_NO_THROW(ParseText(text.arg(QString(limit - 2, '(') + '1' + QString(limit - 2, ')'))));
  // With limit - 2 parentheses the count is exactly the limit and passes; one more makes limit + 1
  // and must be refused. A change in how many levels a statement or expression takes shifts this
  // boundary.
  EXPECT_EQ(ErrorOf(text.arg(QString(limit - 1, '(') + '1' + QString(limit - 1, ')'))).Raw, tooDeep);

  // Has to stay above MaxNesting, or the sources below would no longer reach the limit.
  const int deep = 5000;
  // One source for each way to grow deep: nested operands, operator chains at each precedence
  // level, postfix chains, nested statements and nested array types. The chains matter as much as
  // the nesting, because a flat-looking "1 + 1 + 1" or "a.b.b" also builds a tree as deep as it is
  // long, and walking or freeing that tree could use up the stack. The row of "[" is never closed,
  // so the depth has to be reported before the missing "]".
  const QString hostile[] = {
      text.arg(QString(deep, '(') + '1' + QString(deep, ')')),
      text.arg(QString(deep, '-') + '1'),
      text.arg(QStringLiteral("not ").repeated(deep) + 'b'),
      text.arg(QStringLiteral("1") + QStringLiteral(" + 1").repeated(deep)),
      text.arg(QStringLiteral("1") + QStringLiteral(" * 1").repeated(deep)),
      text.arg(QStringLiteral("1") + QStringLiteral(" = 1").repeated(deep)),
      text.arg(QStringLiteral("a") + QStringLiteral("[1]").repeated(deep)),
      text.arg(QStringLiteral("f") + QStringLiteral("()").repeated(deep)),
      text.arg(QStringLiteral("a") + QStringLiteral(".b").repeated(deep)),
      text.arg(QStringLiteral("[").repeated(deep)),
      QStringLiteral("begin ") + QStringLiteral("if a then ").repeated(deep) + QStringLiteral("x end"),
      QStringLiteral("begin ") + QStringLiteral("begin ").repeated(deep) + QStringLiteral("end").repeated(deep),
      QStringLiteral("begin ") + QStringLiteral("while a do ").repeated(deep) + QStringLiteral("x end"),
      QStringLiteral("var a: ") + QStringLiteral("array of ").repeated(deep) + QStringLiteral("Integer;"),
  };
  for (const QString &source : hostile) {
    const TError e = ErrorOf(source);
    // The sources run to thousands of characters, so only the first 40 are printed on a failure.
    EXPECT_EQ(e.Raw, tooDeep) << qPrintable(source.left(40));
    EXPECT_EQ(e.Line, 1);
    // The error must point to where the depth was exceeded, not to the start of the text.
    EXPECT_GT(e.Col, 1);
  }
}

// ---- program structure ----------------------------------------------------------------------

TEST(ScriptParser, ProgramStructure)
{
  // Empty text is a valid program. It has no main block, but the built-in types are already there.
  const auto empty = ParseText("");
  EXPECT_TRUE(empty->Routines.empty());
  EXPECT_FALSE(empty->Main);
  EXPECT_TRUE(empty->Name.isEmpty());
  EXPECT_EQ(empty->Types.size(), 9u);  // the built-in types

  // The final dot after the main block is optional.
  EXPECT_TRUE(ParseText("begin end.")->Main);
  EXPECT_TRUE(ParseText("begin end")->Main);
  const auto named = ParseText("program P; uses A.B, C; begin end.");
  EXPECT_EQ(named->Name, QStringLiteral("P"));
  EXPECT_TRUE(named->Main);

  // Sections may come in mixed order and repeat, and a script needs no main block. Only the
  // variable counts as a global: c = 1 is a plain literal and goes to Consts.
  const auto routinesOnly = ParseText("uses X; var a: Integer; uses Y.Z; procedure P; begin end; const c = 1;");
  EXPECT_FALSE(routinesOnly->Main);
  EXPECT_EQ(routinesOnly->Routines.size(), 1u);
  EXPECT_EQ(routinesOnly->Globals.size(), 1u);
}

TEST(ScriptParser, BuiltinTypeNames)
{
  // The mixed spellings check that type names ignore case. Several names share one kind, e.g. REAL
  // and Single are both floats.
  const auto p = ParseText(
      "var a: LongInt; b: int64; c: REAL; d: Single; e: Currency; f: WideString; g: AnsiChar; h: LongBool;"
      " i: TDate; j: OleVariant; k: TObject; l: Integer; m: UInt64;");
  const std::pair<int, TkpsTypeKind> expected[] = {
      {0, TkpsTypeKind::ntInt},     {1, TkpsTypeKind::ntInt},      {2, TkpsTypeKind::ntFloat},
      {3, TkpsTypeKind::ntFloat},   {4, TkpsTypeKind::ntCurr},     {5, TkpsTypeKind::ntString},
      {6, TkpsTypeKind::ntChar},    {7, TkpsTypeKind::ntBool},     {8, TkpsTypeKind::ntDateTime},
      {9, TkpsTypeKind::ntVariant}, {10, TkpsTypeKind::ntObject}};
  // Asserted because the loop and the checks below index Globals directly.
  ASSERT_EQ(p->Globals.size(), 13u);
  for (const auto &[index, kind] : expected)
    EXPECT_EQ(p->Globals[static_cast<size_t>(index)]->VarType->Kind, kind) << index;
  // every integer name is the one Integer type
  EXPECT_EQ(p->Globals[0]->VarType, p->Globals[11]->VarType);
  EXPECT_EQ(p->Globals[12]->VarType, p->Globals[11]->VarType);
  EXPECT_EQ(p->Globals[0]->VarType->Name, QStringLiteral("Integer"));
  EXPECT_EQ(p->Globals[10]->VarType->ClassName, QStringLiteral("TObject"));
  // Still nine, the same as for an empty program: looking up these names, TObject included, adds
  // no types. A new built-in type changes both counts.
  EXPECT_EQ(p->Types.size(), 9u);
}

TEST(ScriptParser, Constants)
{
  // A number with or without a minus sign, a string or nil is stored as a value in Consts. A
  // constant with an expression (D), with a type (T) or with a plus sign (F) becomes a global with
  // a start value instead.
  const auto p = ParseText("const A = 5; B = -2.5; C = 'x'; D = A * 2; E = -9223372036854775807; T: Integer = 3;"
                           " F = +5; G = nil; H = -$10;");
  // Consts is keyed by the lower-case name, so lookups have to use "a" for A.
  ASSERT_TRUE(p->Consts.contains("a"));
  EXPECT_EQ(p->Consts["a"].Kind, TkpsKind::nkInt);
  EXPECT_EQ(p->Consts["a"].I, 5);
  EXPECT_EQ(p->Consts["b"].Kind, TkpsKind::nkFloat);
  EXPECT_DOUBLE_EQ(p->Consts["b"].F, -2.5);
  EXPECT_EQ(p->Consts["c"].S, QStringLiteral("x"));
  // One above the lowest 64-bit value. The digits are read as a positive number first and then
  // negated, and 9223372036854775807 is the largest that fits.
  EXPECT_EQ(p->Consts["e"].I, -9223372036854775807);
  // Checking for the key as well tells a constant that is nil from one that was not stored.
  EXPECT_TRUE(p->Consts.contains("g"));
  EXPECT_TRUE(p->Consts["g"].IsNull());
  // "$" starts a hexadecimal number, so -$10 is minus 16.
  EXPECT_EQ(p->Consts["h"].I, -16);
  // D refers to A, so its value is left to the start of the script rather than worked out by the
  // parser.
  EXPECT_FALSE(p->Consts.contains("d"));
  ASSERT_EQ(p->Globals.size(), 3u);
  EXPECT_EQ(p->Globals[0]->Name, QStringLiteral("D"));
  // An untyped constant has no declared type, so readers of Globals must expect a null VarType. T,
  // declared with a type, has one.
  EXPECT_EQ(p->Globals[0]->VarType, nullptr);
  EXPECT_EQ(Print(p->Globals[0]->Init.get()), QStringLiteral("Mul(A, 2)"));
  // The position is that of the name D, not of the const section it belongs to.
  EXPECT_EQ(p->Globals[0]->Col, 33);
  EXPECT_EQ(p->Globals[1]->Name, QStringLiteral("T"));
  EXPECT_EQ(p->Globals[1]->VarType->Kind, TkpsTypeKind::ntInt);
  EXPECT_EQ(Print(p->Globals[1]->Init.get()), QStringLiteral("3"));
  EXPECT_EQ(Print(p->Globals[2]->Init.get()), QStringLiteral("Plus(5)"));

  // Inside a routine every constant is a local with a start value.
  const auto r = ParseText("procedure P; const K = 3; L = -1.5; M = K + 1; begin end;");
  // Local constants stay out of the program-wide Consts, even plain literals; otherwise K would be
  // visible to other routines.
  EXPECT_FALSE(r->Consts.contains("k"));
  const auto &locals = r->Routines.at(0)->Locals;
  ASSERT_EQ(locals.size(), 3u);
  EXPECT_EQ(locals[0]->Name, QStringLiteral("K"));
  EXPECT_EQ(Print(locals[0]->Init.get()), QStringLiteral("3"));
  EXPECT_EQ(locals[0]->Init->Line, 0);  // made by the parser, not read from the text
  // The sign is already part of the literal. Parsed as an ordinary expression it would print as
  // Neg(1.5).
  EXPECT_EQ(Print(locals[1]->Init.get()), QStringLiteral("-1.5"));
  EXPECT_EQ(Print(locals[2]->Init.get()), QStringLiteral("Add(K, 1)"));
  // no duplicate check for locals
  EXPECT_NO_THROW(ParseText("procedure P; const K = 3; K = 4; begin end;"));
}

TEST(ScriptParser, TypeDeclarations)
{
  // All declarations share one source because the checks below compare type pointers, which only
  // makes sense within a single program.
  const auto p = ParseText(
      "type TFarbe = (Rot, Gruen, Blau); TZahl = Integer; TListe = array of array of Integer;\n"
      "  TPunkt = record x, y: Integer; Name: String end; TLeer = record end;\n"
      "var a: array[Rot..Blau] of Integer; c: array['a'..'z'] of TZahl; n: array[-5..-1] of Byte;\n"
      "  s: 1..10; t: -5..5; u: Rot..Blau; v: Irgendwas..10; L: TStringList; L2: tstringlist; w: TListe;\n"
      "  big: array[0..10000000] of Boolean; pt: TPunkt; e: TFarbe;");
  // Enumeration names turn into integer constants numbered from 0 in the order written, again
  // under lower-case keys.
  EXPECT_EQ(p->Consts["rot"].I, 0);
  EXPECT_EQ(p->Consts["gruen"].I, 1);
  EXPECT_EQ(p->Consts["blau"].I, 2);
  // Finds a global by its exact spelling. A miss records a failure and gives null, which the
  // checks below dereference, so the names passed in must match the source.
  const auto global = [&](const char *AName) -> TkpsType * {
    for (const auto &g : p->Globals) {
      if (g->Name == QLatin1String(AName))
        return g->VarType;
    }
    ADD_FAILURE() << AName;
    return nullptr;
  };
  // A subrange such as 1..10 is plain Integer and its bounds are not kept. This pointer then
  // serves as the reference for the Integer type.
  TkpsType *intType = global("s");
  EXPECT_EQ(intType->Kind, TkpsTypeKind::ntInt);
  EXPECT_EQ(intType->Name, QStringLiteral("Integer"));
  // v is declared as Irgendwas..10 and passes although no such constant exists. Array bounds are
  // stricter: there an unknown name is an error, as DeclarationErrors shows.
  for (const char *name : {"t", "u", "v"})
    EXPECT_EQ(global(name), intType) << name;

  TkpsType *a = global("a");
  // Rot..Blau is resolved through the enumeration constants, giving the inclusive bounds 0 and 2.
  EXPECT_TRUE(a->IsStatic);
  EXPECT_EQ(a->StaticLow, 0);
  EXPECT_EQ(a->StaticHigh, 2);
  EXPECT_EQ(a->ElemType, intType);
  TkpsType *c = global("c");
  // Character bounds become their character codes: 'a' is 97 and 'z' is 122.
  EXPECT_EQ(c->StaticLow, 97);
  EXPECT_EQ(c->StaticHigh, 122);
  EXPECT_EQ(c->ElemType, intType);  // an alias is the same type
  EXPECT_EQ(global("n")->StaticLow, -5);
  EXPECT_EQ(global("n")->StaticHigh, -1);
  // The widest upper bound accepted from 0; 0..10000001 is refused in DeclarationErrors.
  EXPECT_EQ(global("big")->StaticHigh, 10000000);

  TkpsType *list = global("L");
  // An unknown type name is no error: it becomes an object type that carries the name as
  // ClassName. A later use in other letter case finds that same type, and the first spelling is
  // kept.
  EXPECT_EQ(list->Kind, TkpsTypeKind::ntObject);
  EXPECT_EQ(list->ClassName, QStringLiteral("TStringList"));
  EXPECT_EQ(global("L2"), list);

  TkpsType *w = global("w");
  // The declared name stays on the outer array. Without bounds the array is dynamic, so IsStatic
  // is false, and the inner array is reached through ElemType.
  EXPECT_EQ(w->Name, QStringLiteral("TListe"));
  EXPECT_FALSE(w->IsStatic);
  ASSERT_TRUE(w->ElemType);
  EXPECT_EQ(w->ElemType->Kind, TkpsTypeKind::ntArray);
  EXPECT_EQ(w->ElemType->ElemType, intType);

  TkpsType *pt = global("pt");
  EXPECT_EQ(pt->Kind, TkpsTypeKind::ntRecord);
  EXPECT_EQ(pt->Name, QStringLiteral("TPunkt"));
  // "x, y: Integer" makes two fields with one type, and the last field needs no semicolon before
  // "end".
  ASSERT_EQ(pt->Fields.size(), 3u);
  EXPECT_EQ(pt->Fields[1].Name, QStringLiteral("y"));
  EXPECT_EQ(pt->Fields[2].FieldType->Kind, TkpsTypeKind::ntString);

  TkpsType *e = global("e");
  // An enumeration shares the kind of Integer but is a type of its own. Code that checks only Kind
  // treats both alike; code that compares pointers does not.
  EXPECT_EQ(e->Kind, TkpsTypeKind::ntInt);
  EXPECT_EQ(e->Name, QStringLiteral("TFarbe"));
  EXPECT_NE(e, intType);
}

TEST(ScriptParser, VariablesAndRoutines)
{
  // Covers variables before and after routines, each parameter mode, a forward heading, directives
  // after the heading and a main block at the end.
  const auto p = ParseText(
      "var a: Integer = 1; b, c: String;\n"
      "function F(const x: Integer; var y; out z: String; d: Integer = 5): Boolean; overload; stdcall;\n"
      "var l: Integer; type TLokal = Integer; const K = 2;\n"
      "begin Result := True end;\n"
      "procedure P; forward;\n"
      "procedure Q(a; b: string); begin end;\n"
      "procedure P; inline; register; begin end;\n"
      "procedure R(); begin end;\n"
      "var t: TLokal;\n"
      "begin P end.");
  // a, b, c and t. The l inside F belongs to the function and must not appear here.
  ASSERT_EQ(p->Globals.size(), 4u);
  EXPECT_EQ(Print(p->Globals[0]->Init.get()), QStringLiteral("1"));
  EXPECT_EQ(p->Globals[1]->VarType, p->Globals[2]->VarType);
  EXPECT_FALSE(p->Globals[2]->Init);
  EXPECT_EQ(p->Globals[2]->Col, 24);
  // TLokal is declared inside F and yet resolves to Integer here, so type names are shared across
  // the whole program. Were it unknown, t would be an object type instead.
  EXPECT_EQ(p->Globals[3]->VarType->Kind, TkpsTypeKind::ntInt);

  ASSERT_EQ(p->Routines.size(), 4u);
  const TkpsRoutine &f = *p->Routines[0];
  EXPECT_TRUE(f.IsFunction);
  // A routine is placed at its "function" or "procedure" keyword, not at its name.
  EXPECT_EQ(f.Line, 2);
  EXPECT_EQ(f.Col, 1);
  EXPECT_EQ(f.ResultType->Kind, TkpsTypeKind::ntBool);
  ASSERT_EQ(f.Params.size(), 4u);
  EXPECT_EQ(f.Params[0].Mode, TkpsParamMode::pmConst);
  EXPECT_EQ(f.Params[1].Mode, TkpsParamMode::pmVar);
  // A parameter without a type is a Variant, also in Q, where a has none.
  EXPECT_EQ(f.Params[1].ParamType->Kind, TkpsTypeKind::ntVariant);
  EXPECT_EQ(f.Params[2].Mode, TkpsParamMode::pmOut);
  EXPECT_EQ(f.Params[3].Mode, TkpsParamMode::pmValue);
  EXPECT_EQ(Print(f.Params[3].Default.get()), QStringLiteral("5"));
  // Four parameters, of which only the last has a default, so a call needs three arguments.
  EXPECT_EQ(f.MinArgs(), 3);
  // The variable l and the constant K; the local type takes no slot in this list and the
  // parameters are kept apart in Params.
  ASSERT_EQ(f.Locals.size(), 2u);
  EXPECT_EQ(f.Locals[0]->Name, QStringLiteral("l"));
  EXPECT_EQ(f.Locals[1]->Name, QStringLiteral("K"));
  EXPECT_EQ(f.Body->Stmts.size(), 1u);

  EXPECT_EQ(p->Routines[1]->Name, QStringLiteral("Q"));
  EXPECT_EQ(p->Routines[1]->Params[0].ParamType->Name, QStringLiteral("Variant"));
  EXPECT_EQ(p->Routines[1]->Params[1].ParamType->Kind, TkpsTypeKind::ntString);
  EXPECT_EQ(p->Routines[2]->Name, QStringLiteral("P"));  // the forward heading left no entry
  EXPECT_FALSE(p->Routines[2]->IsFunction);
  EXPECT_TRUE(p->Routines[3]->Params.empty());
  // The result is an index into Routines, found regardless of case. P is 2 because the forward
  // heading added no entry and the real body comes after F and Q. An unknown name gives -1.
  EXPECT_EQ(p->FindRoutine("p"), 2);
  EXPECT_EQ(p->FindRoutine("f"), 0);
  EXPECT_EQ(p->FindRoutine("Nix"), -1);
  EXPECT_EQ(MainOf(*p).size(), 1u);
}

TEST(ScriptParser, MinArgs)
{
  // The count runs up to the last parameter without a default. In "A = 1; B" the default of A
  // can't be used, since B must be passed after it, so both arguments are required.
  const std::pair<const char *, int> cases[] = {
      {"procedure P(A; B = 1; C = 2); begin end;", 1},
      {"procedure P(A = 1; B); begin end;", 2},
      {"procedure P; begin end;", 0},
      {"procedure P(A = 1); begin end;", 0},
  };
  for (const auto &[source, expected] : cases)
    EXPECT_EQ(ParseText(source)->Routines.at(0)->MinArgs(), expected) << source;
  // Built by hand, without the parser: with the first parameter in slot 1, the parameter at index
  // 2 lies in slot 3.
  TkpsRoutine r;
  r.FirstParamSlot = 1;
  EXPECT_EQ(r.ParamSlot(2), 3);
}

TEST(ScriptParser, DeclarationErrors)
{
  struct TCase {
    const char *Source;
    const char *Message;
    int Line, Col;
  };
  // Errors about a whole declaration point at its start, not at the end where they are noticed:
  // "array[1..0]" is reported at the word "array", a doubled field at "record" and a doubled
  // routine at its keyword. Names are compared without case, so rot clashes with Rot. Merely using
  // TStringList registers it as a type, which is why declaring it afterwards fails. The array with
  // bounds near both 64-bit limits spans more than a signed 64-bit number can hold, so its size
  // check must not overflow.
  const TCase cases[] = {
      {"begin end. x", "Unerwartet: \"x\".", 1, 12},
      {"begin end; x", "Unerwartet: \";\".", 1, 10},
      {"x", "Unerwartet: \"x\".", 1, 1},
      {"const E = -'x';", "Konstante: Vorzeichen nur vor Zahlen.", 1, 7},
      {"const E = -true;", "Konstante: Vorzeichen nur vor Zahlen.", 1, 7},
      {"const A = 1; A = 2;", "Konstante A ist doppelt.", 1, 14},
      {"type T = (Rot); const rot = 1;", "Konstante rot ist doppelt.", 1, 23},
      {"type T = (A, B); U = (B, C);", "B ist bereits deklariert.", 1, 22},
      {"var L: TStringList; type TStringList = Integer;", "Typ TStringList ist bereits deklariert.", 1, 26},
      {"type integer = String;", "Typ integer ist bereits deklariert.", 1, 6},
      {"var a: array[1..0] of Integer;", "Obere Grenze kleiner als untere.", 1, 8},
      {"var a: array[0..10000001] of Integer;", "Statisches Array zu groß.", 1, 8},
      {"var a: array[-9223372036854775807..9223372036854775807] of Integer;", "Statisches Array zu groß.", 1, 8},
      {"var a: array[1..2, 1..3] of Integer;", "\"]\" erwartet, gefunden \",\".", 1, 18},
      {"var a: array[x..2] of Integer;", "Ganzzahlige Konstante erwartet, gefunden \"x\".", 1, 14},
      {"const s = 'ab'; var a: array[s..2] of Integer;", "Ganzzahlige Konstante erwartet, gefunden \"s\".", 1, 30},
      {"var a: array['ab'..'c'] of Integer;", "Ganzzahlige Konstante erwartet, gefunden 'ab'.", 1, 14},
      {"var a: array[1..2] Integer;", "\"of\" erwartet, gefunden \"Integer\".", 1, 20},
      {"type R = record x, y: Integer; x: Double end;", "Feld x ist doppelt.", 1, 10},
      {"type R = record x, X: Integer end;", "Feld X ist doppelt.", 1, 10},
      {"type R = record x: Integer y: Integer end;", "\"end\" erwartet, gefunden \"y\".", 1, 28},
      {"var q: 1.5;", "Typ erwartet, gefunden 1.5.", 1, 8},
      {"var q: 'a'..'z';", "Typ erwartet, gefunden 'a'.", 1, 8},
      {"var q: ;", "Typ erwartet, gefunden \";\".", 1, 8},
      {"var a, 1: Integer;", "Variablenname erwartet.", 1, 8},
      {"var a, b: Integer = 1;", "Startwert nur für eine einzelne Variable.", 1, 21},
      {"var x = 1;", "\":\" erwartet, gefunden \"=\".", 1, 7},
      {"procedure P(var a: Integer = 1); begin end;", "var/out-Parameter können keinen Standardwert haben.", 1, 30},
      {"procedure P(out a = 1); begin end;", "var/out-Parameter können keinen Standardwert haben.", 1, 21},
      {"procedure P(a, b: Integer = 1); begin end;", "Standardwert nur für einen einzelnen Parameter.", 1, 30},
      {"procedure T.M; begin end;", "Methoden von Klassen können im Skript nicht deklariert werden.", 1, 12},
      {"procedure P; begin end;\nprocedure p; begin end;", "Routine p ist doppelt (Überladen wird nicht unterstützt).", 2, 1},
      {"procedure P; procedure Q; begin end; begin end;", "Verschachtelte Routinen werden nicht unterstützt.", 1, 14},
      {"function F; begin end;", "\":\" erwartet, gefunden \";\".", 1, 11},
      {"procedure P begin end;", "\";\" erwartet, gefunden \"begin\".", 1, 13},
      {"procedure P; begin end", "\";\" erwartet, gefunden Dateiende.", 1, 23},
      {"procedure P; x; begin end;", "\"begin\" erwartet, gefunden \"x\".", 1, 14},
      {"procedure P(a: Integer; ); begin end;", "Name erwartet, gefunden \")\".", 1, 25},
      {"program; begin end.", "Name erwartet, gefunden \";\".", 1, 8},
      {"uses A,; begin end.", "Name erwartet, gefunden \";\".", 1, 8},
      {"uses A begin end.", "\";\" erwartet, gefunden \"begin\".", 1, 8},
      {"unit X;", "Unerwartet: \"unit\".", 1, 1},
      {"var interface: Integer;", "Unerwartet: \"interface\".", 1, 5},
  };
  // Here too a wrong row is reported with its source and the remaining rows still run.
  for (const TCase &c : cases) {
    const TError e = ErrorOf(QString::fromUtf8(c.Source));
    EXPECT_EQ(e.Raw, QString::fromUtf8(c.Message)) << c.Source;
    EXPECT_EQ(e.Line, c.Line) << c.Source;
    EXPECT_EQ(e.Col, c.Col) << c.Source;
  }
}

TEST(ScriptParser, ProgramFreesItselfInAnyShape)
{
  // Programs with missing parts, and scripts that fail halfway through a routine, leave
  // nothing behind (the sanitizer build checks for leaks).
  TkpsProgram bare;
  EXPECT_FALSE(bare.Main);
  // Built by hand with only two of its parts, so ExceptBody and OnStmt are null when the node is
  // destroyed.
  auto t = std::make_unique<TkpsTry>();
  t->Body = std::make_unique<TkpsCompound>();
  t->FinallyBody = std::make_unique<TkpsCompound>();
  t.reset();
  // The first source fails within a parameter's default value and the second within a body, after
  // a local and part of a set exist. The messages are checked elsewhere; here it only matters that
  // an error is thrown while the routine is half built.
  EXPECT_NE(ErrorOf("procedure P(a: Integer = 1 + ); begin end;").Raw, QStringLiteral("<kein Fehler>"));
  EXPECT_NE(ErrorOf("function F(x: Integer): Integer; var l: array of Integer; begin l := [1, 2; end;").Raw,
            QStringLiteral("<kein Fehler>"));
  // R2 is not declared, so the field's elements become an object type. The finally block is empty,
  // and the program is freed at the end of the test.
  const auto p = ParseText("type R = record a: array[1..2] of R2 end; var v: R; begin try v.a[1] := 1 finally end end.");
  EXPECT_TRUE(p->Main);
}
