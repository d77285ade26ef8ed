/*
 * Walks the syntax tree of a script once and writes into its nodes what later execution needs: a
 * binding for each resolved name, slot numbers for variables and flat step lists for integer
 * arithmetic. Globals come first, then the routines, then the main block, because a body can use a
 * global once it has been registered. Statements descend into expressions, expressions into their
 * operands, and names end in one lookup with a fixed order of precedence. The current routine, the
 * scope tables and the loop depth are shared state that decides what a name or a jump means. The
 * first error throws and ends the run.
 */
#include "script/kivPascalScript.Compiler.h"

#include <algorithm>

namespace kivPascalScript {

namespace {

// Sentence fragments that CheckAssignable puts into its messages, so they must fit grammatically
// into both "%1 ist %2 nicht möglich" and "Dieser Ausdruck ist %1 nicht möglich".
const QString KAsTarget = QStringLiteral("als Ziel einer Zuweisung");
const QString KAsVarParam = QStringLiteral("als var-Parameter");

QString Num(int64_t AValue) { return QString::number(AValue); }

}  // namespace

// The program must already exist here, since registering the casts adds types to it straight away.
TkpsCompiler::TkpsCompiler(TkpsProgram *AProgram, TkpsHostRegistry *AHost, TkpsHostRegistry *AStd)
    : FProgram(AProgram), FHost(AHost), FStd(AStd)
{
  RegisterCasts();
}

// Creates one type per row and lets the row's names share that pointer, so "byte" and "int64" both
// convert to the same Integer type. The names are written in lower case because BindIdent looks
// them up with a lowered key.
void TkpsCompiler::RegisterCasts()
{
  struct TCastRow {
    TkpsTypeKind Kind;
    const char *Name;
    std::initializer_list<const char *> Casts;
  };
  const TCastRow rows[] = {
      {TkpsTypeKind::ntInt, "Integer",
       {"integer", "int64", "cardinal", "longint", "longword", "byte", "word", "shortint", "smallint", "nativeint",
        "nativeuint", "uint64", "int32", "uint32"}},
      {TkpsTypeKind::ntFloat, "Double", {"double", "single", "extended", "real"}},
      {TkpsTypeKind::ntCurr, "Currency", {"currency"}},
      {TkpsTypeKind::ntString, "String", {"string", "unicodestring", "ansistring", "widestring", "shortstring"}},
      {TkpsTypeKind::ntChar, "Char", {"char", "widechar", "ansichar"}},
      {TkpsTypeKind::ntBool, "Boolean", {"boolean", "bytebool", "wordbool", "longbool"}},
      {TkpsTypeKind::ntDateTime, "TDateTime", {"tdatetime", "tdate", "ttime"}},
      {TkpsTypeKind::ntVariant, "Variant", {"variant"}},
  };
  for (const TCastRow &row : rows) {
    TkpsType *type = FProgram->AddType(row.Kind, QString::fromLatin1(row.Name));
    for (const char *cast : row.Casts)
      FCasts.insert(QString::fromLatin1(cast), type);
  }
}

// Does not return. Callers rely on that: several switch cases end in this call without a break,
// and code after a failed check assumes the check held. Without a node the position is 0, 0.
void TkpsCompiler::ErrorAt(const TkpsNode *ANode, const QString &AMessage)
{
  throw EkpsCompileError::CreatePos(AMessage, ANode ? ANode->Line : 0, ANode ? ANode->Col : 0);
}

// Gives the position in the table plus one, so "setlength" at i = 2 yields 3 and 0 stays free for
// "not found". CompileCall compares the result with the kpsBuiltin constants, so the order of the
// names must follow them, and a new name also needs a higher loop bound.
int TkpsCompiler::BuiltinIndex(const QString &AName)
{
  static const char *const names[] = {"inc", "dec", "setlength", "delete", "insert", "exception", "exceptionmessage"};
  const QString lower = KpsLowerAscii(AName);
  for (int i = 0; i < 7; ++i)
    if (lower == QLatin1String(names[i]))
      return i + 1;
  return 0;
}

// The first table that knows the name wins, from the innermost scope outwards to built-ins and
// type names. A script variable called "inc" therefore hides the built-in, and moving a block
// changes the meaning of existing scripts.
void TkpsCompiler::BindIdent(TkpsIdentExpr *AExpr)
{
  const QString key = KpsLowerAscii(AExpr->Name);
  TkpsBinding &b = AExpr->Binding;
  // Starts from an empty binding so that nothing of an earlier lookup remains in fields the
  // matching branch does not set.
  b = TkpsBinding();
  // FLocals keeps its entries after a routine is finished, so the test on FRoutine is what hides
  // them from the main block and from parameter defaults.
  if (FRoutine) {
    const auto it = FLocals.constFind(key);
    if (it != FLocals.constEnd()) {
      b.Kind = TkpsBindingKind::bkLocal;
      b.Index = it.value();
      // May be null: the variable of an exception handler gets a slot without a type.
      b.TypeRef = FRoutine->SlotTypes[static_cast<size_t>(it.value())];
      return;
    }
  }
  if (const auto it = FGlobals.constFind(key); it != FGlobals.constEnd()) {
    b.Kind = TkpsBindingKind::bkGlobal;
    b.Index = it.value();
    b.TypeRef = FProgram->GlobalTypes[static_cast<size_t>(it.value())];
    return;
  }
  if (const auto it = FProgram->Consts.constFind(key); it != FProgram->Consts.constEnd()) {
    b.Kind = TkpsBindingKind::bkConst;
    // The value itself goes into the node, which lets IntOperand treat a named integer constant
    // like a literal.
    b.Value = it.value();
    return;
  }
  int index = FProgram->FindRoutine(AExpr->Name);
  if (index >= 0) {
    b.Kind = TkpsBindingKind::bkRoutine;
    b.Index = index;
    return;
  }
  if ((index = FHost->FindObject(AExpr->Name)) >= 0) {
    b.Kind = TkpsBindingKind::bkHostObject;
    b.Index = index;
    return;
  }
  if ((index = FHost->FindVariable(AExpr->Name)) >= 0) {
    b.Kind = TkpsBindingKind::bkHostVar;
    b.Index = index;
    return;
  }
  if ((index = FHost->FindFunction(AExpr->Name)) >= 0) {
    b.Kind = TkpsBindingKind::bkHostFunc;
    b.Index = index;
    return;
  }
  TkpsValue value;
  if (FHost->FindConstant(AExpr->Name, value)) {
    b.Kind = TkpsBindingKind::bkConst;
    b.Value = value;
    return;
  }
  if ((index = FHost->FindClass(AExpr->Name)) >= 0) {
    b.Kind = TkpsBindingKind::bkHostClass;
    b.Index = index;
    return;
  }
  // Asked after the host's own functions, so a host function of the same name takes the place of
  // the standard one.
  if ((index = FStd->FindFunction(AExpr->Name)) >= 0) {
    b.Kind = TkpsBindingKind::bkStdFunc;
    b.Index = index;
    return;
  }
  if ((index = BuiltinIndex(AExpr->Name)) > 0) {
    b.Kind = TkpsBindingKind::bkBuiltin;
    b.Index = index;
    return;
  }
  // Type names come last and are useful only as the callee of a cast; CompileExpr refuses them
  // anywhere else.
  if (const auto it = FCasts.constFind(key); it != FCasts.constEnd()) {
    b.Kind = TkpsBindingKind::bkType;
    b.TypeRef = it.value();
    return;
  }
  ErrorAt(AExpr, QStringLiteral("Unbekannter Bezeichner \"%1\".").arg(AExpr->Name));
}

// A negative AMost means no upper limit. With ALeast 1 and AMost 2, three arguments fail the first
// test, skip both special wordings and end in the "1 bis 2" message.
void TkpsCompiler::CheckArgCount(const TkpsNode *ANode, const QString &AName, int ALeast, int AMost, int AGiven)
{
  if (AGiven >= ALeast && (AMost < 0 || AGiven <= AMost))
    return;
  if (ALeast == AMost)
    ErrorAt(ANode, QStringLiteral("%1 erwartet %2 Argument(e), übergeben: %3.").arg(AName, Num(ALeast), Num(AGiven)));
  if (AMost < 0)
    ErrorAt(ANode, QStringLiteral("%1 erwartet mindestens %2 Argument(e), übergeben: %3.").arg(AName, Num(ALeast), Num(AGiven)));
  ErrorAt(ANode, QStringLiteral("%1 erwartet %2 bis %3 Argumente, übergeben: %4.")
                     .arg(AName, Num(ALeast), Num(AMost), Num(AGiven)));
}

// Reads the binding of an identifier, so BindIdent must have run on it before. AContext only words
// the error message.
void TkpsCompiler::CheckAssignable(TkpsExpr *AExpr, const QString &AContext)
{
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncIdentExpr: {
    auto *ident = static_cast<TkpsIdentExpr *>(AExpr);
    switch (ident->Binding.Kind) {
    case TkpsBindingKind::bkLocal:
    case TkpsBindingKind::bkGlobal:
      return;
    case TkpsBindingKind::bkConst:
      ErrorAt(AExpr, QStringLiteral("Der Konstanten %1 kann nichts zugewiesen werden.").arg(ident->Name));
    case TkpsBindingKind::bkHostVar:
      // A host variable counts as writable exactly when it has a setter.
      if (FHost->VariableAt(ident->Binding.Index).Setter)
        return;
      ErrorAt(AExpr, QStringLiteral("%1 ist nur lesbar.").arg(ident->Name));
    default:
      ErrorAt(AExpr, QStringLiteral("%1 ist %2 nicht möglich.").arg(ident->Name, AContext));
    }
  }
  // Members and elements are accepted as they stand; whether the member can be written or the base
  // is an array is not examined here.
  case TkpsNodeClass::ncMemberExpr:
  case TkpsNodeClass::ncIndexExpr:
    return;
  default:
    ErrorAt(AExpr, QStringLiteral("Dieser Ausdruck ist %1 nicht möglich.").arg(AContext));
  }
}

// ---- the integer lane's flat form ------------------------------------------------------------

namespace {

// ibNever is final and marks the node so that the lane is not tried for it. ibTooDeep only means
// there is no flat form, and the tree walk may still compute an integer.
enum class TIntBuild { ibOk, ibNever, ibTooDeep };

// The integer operators of the lane (the same set the interpreter's tree walk accepts), not the
// comparisons: their value is a Boolean.
bool IntLaneOp(TkpsBinaryOp AOp)
{
  TkpsIntOp op;
  // The comparison relies on the enum order: ioEq and what follows it are left out. The call must
  // stand first, because it is what fills op.
  return KpsIntOpOf(AOp, op) && op < TkpsIntOp::ioEq;
}

// Declared ahead because the two functions call each other: an element operand needs the status of
// its index, and that status starts with IntOperand.
TIntBuild OperandStatus(const TkpsExpr *AExpr);

// An operand read in one step: ibOk with AStep's source filled, ibNever when it can never hold
// an integer, ibTooDeep when it is no such operand (an operation).
TIntBuild IntOperand(const TkpsExpr *AExpr, TkpsIntStep &AStep)
{
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncLiteral: {
    const TkpsValue &v = static_cast<const TkpsLiteral *>(AExpr)->Value;
    if (v.Kind != TkpsKind::nkInt)
      return TIntBuild::ibNever;
    AStep.Src = TkpsIntSrc::isConst;
    AStep.Value = v.I;
    return TIntBuild::ibOk;
  }
  case TkpsNodeClass::ncIdentExpr: {
    const TkpsBinding &b = static_cast<const TkpsIdentExpr *>(AExpr)->Binding;
    switch (b.Kind) {
    // The declared type is not consulted, so a Double variable also gives ibOk. The status says
    // how the operand is read, not that its value will be an integer.
    case TkpsBindingKind::bkLocal:
      AStep.Src = TkpsIntSrc::isLocal;
      AStep.Index = b.Index;
      return TIntBuild::ibOk;
    case TkpsBindingKind::bkGlobal:
      AStep.Src = TkpsIntSrc::isGlobal;
      AStep.Index = b.Index;
      return TIntBuild::ibOk;
    case TkpsBindingKind::bkConst:
      if (b.Value.Kind != TkpsKind::nkInt)
        return TIntBuild::ibNever;
      AStep.Src = TkpsIntSrc::isConst;
      AStep.Value = b.Value.I;
      return TIntBuild::ibOk;
    // Host variables, routines and other bindings end here, which keeps operations using them out
    // of the lane for good.
    default:
      return TIntBuild::ibNever;
    }
  }
  case TkpsNodeClass::ncIndexExpr: {
    // an element of an array variable with one integer index
    const auto *ix = static_cast<const TkpsIndexExpr *>(AExpr);
    if (ix->Indexes.size() != 1 || ix->Base->NodeClass != TkpsNodeClass::ncIdentExpr)
      return TIntBuild::ibNever;
    const TkpsBindingKind k = static_cast<const TkpsIdentExpr *>(ix->Base.get())->Binding.Kind;
    if (k != TkpsBindingKind::bkLocal && k != TkpsBindingKind::bkGlobal)
      return TIntBuild::ibNever;
    // An index that is merely ibTooDeep is still accepted, because the step refers to the whole
    // element node and not to a flattened index.
    if (OperandStatus(ix->Indexes[0].get()) == TIntBuild::ibNever)
      return TIntBuild::ibNever;
    AStep.Src = TkpsIntSrc::isPlain;
    // A plain pointer into the tree, so the node has to live as long as the steps that mention it.
    AStep.Node = AExpr;
    return TIntBuild::ibOk;
  }
  case TkpsNodeClass::ncBinaryExpr:
  case TkpsNodeClass::ncUnaryExpr:
    return TIntBuild::ibTooDeep;
  default:
    return TIntBuild::ibNever;
  }
}

// The flat form an operation below the one being compiled was given (children are compiled
// first), or nullptr.
std::unique_ptr<TkpsIntCode> *OperationCode(const TkpsExpr *AExpr, bool &ANever)
{
  if (AExpr->NodeClass == TkpsNodeClass::ncUnaryExpr) {
    auto *e = const_cast<TkpsUnaryExpr *>(static_cast<const TkpsUnaryExpr *>(AExpr));
    ANever = e->IntNever;
    return &e->IntCode;
  }
  auto *e = const_cast<TkpsBinaryExpr *>(static_cast<const TkpsBinaryExpr *>(AExpr));
  // A comparison may own a flat form, yet as an operand it counts as never: in (a < b) + 1 the
  // left side is a Boolean. Operators without an integer counterpart are caught by the same test.
  ANever = e->IntNever || !IntLaneOp(e->Op);
  return &e->IntCode;
}

// Whether an operand can take part: ibOk when it is a plain operand or an operation with a flat
// form, ibNever when it can never be an integer, ibTooDeep when the tree walk has to take it.
TIntBuild OperandStatus(const TkpsExpr *AExpr)
{
  TkpsIntStep step;
  const TIntBuild r = IntOperand(AExpr, step);
  if (r != TIntBuild::ibTooDeep)
    return r;
  bool never;
  const std::unique_ptr<TkpsIntCode> *code = OperationCode(AExpr, never);
  if (never)
    return TIntBuild::ibNever;
  return *code ? TIntBuild::ibOk : TIntBuild::ibTooDeep;
}

// Stack entries an operand needs (its status must be ibOk).
int OperandStack(const TkpsExpr *AExpr)
{
  TkpsIntStep step;
  if (IntOperand(AExpr, step) == TIntBuild::ibOk)
    return 1;
  bool never;
  return (*OperationCode(AExpr, never))->MaxStack;
}

// Appends the steps that push an operand (its status must be ibOk). An operation's flat form
// moves into its parent's: only the outermost integer operation keeps one, so nothing is
// stored twice.
void TakeOperand(const TkpsExpr *AExpr, std::vector<TkpsIntStep> &ASteps)
{
  TkpsIntStep step;
  if (IntOperand(AExpr, step) == TIntBuild::ibOk) {
    step.Op = TkpsIntOp::ioPush;
    ASteps.push_back(step);
    return;
  }
  bool never;
  std::unique_ptr<TkpsIntCode> *code = OperationCode(AExpr, never);
  ASteps.insert(ASteps.end(), (*code)->Steps.begin(), (*code)->Steps.end());
  // Afterwards the child has neither a flat form nor the never mark, so a further status query
  // would answer ibTooDeep. Each operand may be taken once per build.
  code->reset();
}

// Gives an integer operation whose operands are compiled its flat form, or marks it as one the
// lane never takes.
void AttachIntCode(const TkpsExpr *AExpr, std::unique_ptr<TkpsIntCode> &ACode, bool &ANever)
{
  auto code = std::make_unique<TkpsIntCode>();
  if (AExpr->NodeClass == TkpsNodeClass::ncUnaryExpr) {
    const auto *e = static_cast<const TkpsUnaryExpr *>(AExpr);
    const TIntBuild r = OperandStatus(e->Operand.get());
    // Set before the early return, so a parent can tell a hopeless operand from one that merely
    // lacks a flat form.
    ANever = r == TIntBuild::ibNever;
    if (r != TIntBuild::ibOk)
      return;
    code->MaxStack = OperandStack(e->Operand.get());
    TakeOperand(e->Operand.get(), code->Steps);
    // A unary plus adds no step; +x yields the same steps as x.
    if (e->Op != TkpsUnaryOp::uoPlus) {
      TkpsIntStep op;
      op.Op = e->Op == TkpsUnaryOp::uoNeg ? TkpsIntOp::ioNeg : TkpsIntOp::ioNot;
      code->Steps.push_back(op);
    }
    ACode = std::move(code);
    ACode->Finish();
    return;
  }
  const auto *e = static_cast<const TkpsBinaryExpr *>(AExpr);
  TkpsIntOp op = TkpsIntOp::ioPush;
  KpsIntOpOf(e->Op, op);  // only called for operators that have one
  const TIntBuild left = OperandStatus(e->Left.get());
  const TIntBuild right = OperandStatus(e->Right.get());
  // One hopeless side is enough, even when the other is only too deep.
  ANever = left == TIntBuild::ibNever || right == TIntBuild::ibNever;
  if (left != TIntBuild::ibOk || right != TIntBuild::ibOk)
    return;
  TkpsIntStep plainRight;
  const bool rightPlain = IntOperand(e->Right.get(), plainRight) == TIntBuild::ibOk;
  // While the right side is computed, the left result lies below it, hence the + 1. For a + b * c
  // the right side needs 1 entry, so the maximum is max(1, 1 + 1) = 2. For a * b + c the right
  // side is plain and 1 entry suffices.
  code->MaxStack = std::max(OperandStack(e->Left.get()), rightPlain ? 1 : OperandStack(e->Right.get()) + 1);
  // Leaving before any operand is taken matters: both children keep their own flat forms, and
  // ANever stays false.
  if (code->MaxStack > TkpsIntCode::KMaxStack)
    return;  // the tree walk takes it
  // Left before right keeps the evaluation order. a + b * c becomes push a, push b, multiply by c,
  // add from the stack.
  TakeOperand(e->Left.get(), code->Steps);
  if (rightPlain) {
    // a plain right side is the operand of the operation itself
    plainRight.Op = op;
    code->Steps.push_back(plainRight);
  } else {
    TakeOperand(e->Right.get(), code->Steps);
    TkpsIntStep step;
    step.Op = op;
    step.Src = TkpsIntSrc::isStack;
    code->Steps.push_back(step);
  }
  ACode = std::move(code);
  ACode->Finish();
}

}  // namespace

// Null is accepted, so callers can hand over optional parts such as a missing initialiser
// unchecked. Children are compiled before their parent, which AttachIntCode needs to find their
// bindings and flat forms.
void TkpsCompiler::CompileExpr(TkpsExpr *AExpr)
{
  if (!AExpr)
    return;
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncLiteral:
    return;
  case TkpsNodeClass::ncIdentExpr: {
    auto *ident = static_cast<TkpsIdentExpr *>(AExpr);
    BindIdent(ident);
    const TkpsBinding &b = ident->Binding;
    switch (b.Kind) {
    case TkpsBindingKind::bkRoutine: {
      const TkpsRoutine *r = FProgram->Routines[static_cast<size_t>(b.Index)].get();
      // A bare routine name stands for a call without arguments, so it is valid only if no
      // parameter is required.
      if (r->MinArgs() >= 1)
        ErrorAt(AExpr, QStringLiteral("%1 erwartet %2 Argument(e).").arg(r->Name, Num(r->MinArgs())));
      return;
    }
    case TkpsBindingKind::bkHostFunc:
    case TkpsBindingKind::bkStdFunc: {
      const TkpsHostFunction &f =
          (b.Kind == TkpsBindingKind::bkHostFunc ? FHost : FStd)->FunctionAt(b.Index);
      if (f.MinArgs >= 1)
        ErrorAt(AExpr, QStringLiteral("%1 erwartet %2 Argument(e).").arg(f.Name, Num(f.MinArgs)));
      return;
    }
    case TkpsBindingKind::bkBuiltin:
      // The range ends at Insert, so Exception and ExceptionMessage pass. The former must, because
      // CompileCall sends the object of Exception.Create through here.
      if (b.Index >= kpsBuiltinInc && b.Index <= kpsBuiltinInsert)
        ErrorAt(AExpr, QStringLiteral("%1 braucht Argumente.").arg(ident->Name));
      return;
    case TkpsBindingKind::bkType:
      ErrorAt(AExpr, QStringLiteral("Typ %1 an dieser Stelle nicht möglich.").arg(ident->Name));
    default:
      return;
    }
  }
  case TkpsNodeClass::ncCallExpr:
    CompileCall(static_cast<TkpsCallExpr *>(AExpr));
    return;
  case TkpsNodeClass::ncMemberExpr:
    // Only the object is resolved; the member name is left untouched and an unknown one raises no
    // error here.
    CompileExpr(static_cast<TkpsMemberExpr *>(AExpr)->Obj.get());
    return;
  case TkpsNodeClass::ncIndexExpr: {
    auto *index = static_cast<TkpsIndexExpr *>(AExpr);
    CompileExpr(index->Base.get());
    for (auto &i : index->Indexes)
      CompileExpr(i.get());
    return;
  }
  case TkpsNodeClass::ncUnaryExpr: {
    auto *unary = static_cast<TkpsUnaryExpr *>(AExpr);
    CompileExpr(unary->Operand.get());
    AttachIntCode(unary, unary->IntCode, unary->IntNever);
    return;
  }
  case TkpsNodeClass::ncBinaryExpr: {
    auto *bin = static_cast<TkpsBinaryExpr *>(AExpr);
    CompileExpr(bin->Left.get());
    // The class name on the right is checked for its form but never bound, so an unknown class is
    // not reported at this point.
    if (bin->Op == TkpsBinaryOp::boIs) {
      if (!bin->Right || bin->Right->NodeClass != TkpsNodeClass::ncIdentExpr)
        ErrorAt(AExpr, QStringLiteral("Nach \"is\" muss ein Klassenname stehen."));
      return;
    }
    CompileExpr(bin->Right.get());
    // Comparisons are let in here, unlike in IntLaneOp: as the outermost operation they can
    // compare two integer operands in flat form.
    if (TkpsIntOp op; KpsIntOpOf(bin->Op, op))
      AttachIntCode(bin, bin->IntCode, bin->IntNever);
    return;
  }
  case TkpsNodeClass::ncSetExpr:
    CompileSetElements(static_cast<TkpsSetExpr *>(AExpr)->Elements);
    return;
  default:
    ErrorAt(AExpr, QStringLiteral("Unbekannter Ausdruck."));
  }
}

void TkpsCompiler::CompileSetElements(std::vector<TkpsSetElement> &AElements)
{
  for (auto &e : AElements) {
    CompileExpr(e.Low.get());
    CompileExpr(e.High.get());
  }
}

// Arguments are compiled before the callee is looked at, so an error inside an argument is
// reported ahead of a wrong argument count.
void TkpsCompiler::CompileCall(TkpsCallExpr *ACall)
{
  ACall->ArgSteps.clear();
  for (auto &arg : ACall->Args) {
    CompileExpr(arg.get());
    TkpsIntStep step;
    // ArgSteps keeps one entry per argument, so positions match. A constant or a variable gets a
    // filled step; an element or an operation gets a default one. F(3, x, a[i]) yields constant,
    // variable, default.
    if (IntOperand(arg.get(), step) != TIntBuild::ibOk || step.Src == TkpsIntSrc::isPlain)
      step = TkpsIntStep();
    ACall->ArgSteps.push_back(step);
  }
  const int given = static_cast<int>(ACall->Args.size());
  TkpsExpr *callee = ACall->Callee.get();
  if (callee->NodeClass == TkpsNodeClass::ncIdentExpr) {
    auto *ident = static_cast<TkpsIdentExpr *>(callee);
    // Bound directly and not through CompileExpr, which would reject a routine with required
    // parameters and any type name used as a cast.
    BindIdent(ident);
    const TkpsBinding &b = ident->Binding;
    switch (b.Kind) {
    case TkpsBindingKind::bkRoutine: {
      const TkpsRoutine *r = FProgram->Routines[static_cast<size_t>(b.Index)].get();
      CheckArgCount(ACall, r->Name, r->MinArgs(), static_cast<int>(r->Params.size()), given);
      // The count check before this loop ensures that i stays within Params.
      for (int i = 0; i < given; ++i) {
        const TkpsParamMode mode = r->Params[static_cast<size_t>(i)].Mode;
        if (mode == TkpsParamMode::pmVar || mode == TkpsParamMode::pmOut)
          CheckAssignable(ACall->Args[static_cast<size_t>(i)].get(), KAsVarParam);
      }
      return;
    }
    case TkpsBindingKind::bkHostFunc:
    case TkpsBindingKind::bkStdFunc: {
      const TkpsHostFunction &f = (b.Kind == TkpsBindingKind::bkHostFunc ? FHost : FStd)->FunctionAt(b.Index);
      CheckArgCount(ACall, f.Name, f.MinArgs, f.MaxArgs, given);
      return;
    }
    case TkpsBindingKind::bkBuiltin:
      switch (b.Index) {
      case kpsBuiltinInc:
      case kpsBuiltinDec:
        CheckArgCount(ACall, ident->Name, 1, 2, given);
        // Reading Args[0] is valid because the count check above has thrown if there was no
        // argument.
        CheckAssignable(ACall->Args[0].get(), KAsVarParam);
        return;
      case kpsBuiltinSetLength:
        CheckArgCount(ACall, QStringLiteral("SetLength"), 2, 2, given);
        CheckAssignable(ACall->Args[0].get(), KAsVarParam);
        return;
      case kpsBuiltinDelete:
        CheckArgCount(ACall, QStringLiteral("Delete"), 3, 3, given);
        CheckAssignable(ACall->Args[0].get(), KAsVarParam);
        return;
      case kpsBuiltinInsert:
        CheckArgCount(ACall, QStringLiteral("Insert"), 3, 3, given);
        // Insert changes its second argument, unlike the other built-ins here, which change their
        // first.
        CheckAssignable(ACall->Args[1].get(), KAsVarParam);
        return;
      case kpsBuiltinException:
        ErrorAt(ACall, QStringLiteral("Exception.Create(...) verwenden."));
      default:
        CheckArgCount(ACall, QStringLiteral("ExceptionMessage"), 0, 0, given);
        return;
      }
    case TkpsBindingKind::bkType:
      CheckArgCount(ACall, ident->Name, 1, 1, given);
      return;
    default:
      ErrorAt(ACall, QStringLiteral("%1 ist keine Routine.").arg(ident->Name));
    }
  }
  if (callee->NodeClass == TkpsNodeClass::ncMemberExpr) {
    auto *member = static_cast<TkpsMemberExpr *>(callee);
    CompileExpr(member->Obj.get());
    const TkpsExpr *obj = member->Obj.get();
    // Only the constructors of Exception have their arguments counted. For other objects the call
    // is accepted with whatever number was given.
    if (obj->NodeClass == TkpsNodeClass::ncIdentExpr &&
        static_cast<const TkpsIdentExpr *>(obj)->Binding.Kind == TkpsBindingKind::bkBuiltin &&
        static_cast<const TkpsIdentExpr *>(obj)->Binding.Index == kpsBuiltinException) {
      if (KpsSameText(member->Name, QStringLiteral("Create")))
        CheckArgCount(ACall, QStringLiteral("Exception.Create"), 1, 1, given);
      else if (KpsSameText(member->Name, QStringLiteral("CreateFmt")))
        CheckArgCount(ACall, QStringLiteral("Exception.CreateFmt"), 2, 2, given);
      else
        ErrorAt(ACall, QStringLiteral("Exception.Create oder Exception.CreateFmt verwenden."));
    }
    return;
  }
  CompileExpr(callee);
}

// Adds an untyped slot behind the existing ones, in the routine or, outside of one, among the
// globals. It does not make the name visible; the caller enters it into the scope. In a routine
// SlotCount must already cover the declared variables: with 4 of them the new slot is 4 and the
// count becomes 5.
TkpsBinding TkpsCompiler::DeclareSlot(const QString &AName)
{
  TkpsBinding b;
  if (FRoutine) {
    b.Kind = TkpsBindingKind::bkLocal;
    b.Index = FRoutine->SlotCount++;
    FRoutine->SlotTypes.push_back(nullptr);
    FRoutine->LocalNames.push_back(AName);
  } else {
    b.Kind = TkpsBindingKind::bkGlobal;
    b.Index = static_cast<int>(FProgram->GlobalNames.size());
    FProgram->GlobalNames.push_back(AName);
    FProgram->GlobalTypes.push_back(nullptr);
  }
  return b;
}

void TkpsCompiler::CompileTry(TkpsTry *ATry)
{
  // These blocks are compiled before the handler's variable is declared, so they cannot see it.
  CompileStmt(ATry->Body.get());
  CompileStmt(ATry->FinallyBody.get());
  CompileStmt(ATry->ExceptBody.get());
  if (!ATry->OnStmt)
    return;
  if (ATry->OnVarName.isEmpty()) {
    CompileStmt(ATry->OnStmt.get());
    return;
  }
  ATry->OnVar = DeclareSlot(ATry->OnVarName);
  QHash<QString, int> &scope = FRoutine ? FLocals : FGlobals;
  const QString key = KpsLowerAscii(ATry->OnVarName);
  const auto old = scope.constFind(key);
  const bool hadOld = old != scope.constEnd();
  // Copied out before the insert below, because inserting into the hash can invalidate the
  // iterator.
  const int oldIndex = hadOld ? old.value() : 0;
  scope.insert(key, ATry->OnVar.Index);
  // restore the outer meaning of the name on every way out
  struct TRestore {
    QHash<QString, int> &Scope;
    const QString &Key;
    bool HadOld;
    int OldIndex;
    // Also runs when ErrorAt throws inside the handler. If E had slot 1 and the handler used slot
    // 4, E means slot 1 again afterwards; a name that was new disappears.
    ~TRestore()
    {
      if (HadOld)
        Scope.insert(Key, OldIndex);
      else
        Scope.remove(Key);
    }
  } restore{scope, key, hadOld, oldIndex};
  CompileStmt(ATry->OnStmt.get());
}

// Null is accepted here too, which covers a missing else branch or an absent finally block.
void TkpsCompiler::CompileStmt(TkpsStmt *AStmt)
{
  if (!AStmt)
    return;
  switch (AStmt->NodeClass) {
  case TkpsNodeClass::ncCompound:
    for (auto &s : static_cast<TkpsCompound *>(AStmt)->Stmts)
      CompileStmt(s.get());
    return;
  case TkpsNodeClass::ncAssign: {
    auto *assign = static_cast<TkpsAssign *>(AStmt);
    CompileExpr(assign->Value.get());
    TkpsExpr *target = assign->Target.get();
    if (target->NodeClass == TkpsNodeClass::ncIdentExpr) {
      auto *ident = static_cast<TkpsIdentExpr *>(target);
      // Must come before BindIdent, which could find the routine itself and have the assignment
      // refused. Inside a function its own name as a target means the result, held in slot 0
      // because CompileRoutine declares Result first.
      if (FRoutine && FRoutine->IsFunction && KpsSameText(ident->Name, FRoutine->Name)) {
        ident->Binding = TkpsBinding();
        ident->Binding.Kind = TkpsBindingKind::bkLocal;
        ident->Binding.Index = 0;
        ident->Binding.TypeRef = FRoutine->ResultType;
        return;
      }
      BindIdent(ident);
    } else {
      CompileExpr(target);
    }
    CheckAssignable(target, KAsTarget);
    return;
  }
  case TkpsNodeClass::ncExprStmt: {
    TkpsExpr *expr = static_cast<TkpsExprStmt *>(AStmt)->Expr.get();
    CompileExpr(expr);
    if (expr->NodeClass == TkpsNodeClass::ncIdentExpr) {
      auto *ident = static_cast<TkpsIdentExpr *>(expr);
      // A lone name is a statement only if it can be called; a variable or constant standing alone
      // is an error.
      switch (ident->Binding.Kind) {
      case TkpsBindingKind::bkRoutine:
      case TkpsBindingKind::bkHostFunc:
      case TkpsBindingKind::bkStdFunc:
      case TkpsBindingKind::bkBuiltin:
        return;
      default:
        ErrorAt(expr, QStringLiteral("%1 ist keine Anweisung.").arg(ident->Name));
      }
    }
    if (expr->NodeClass != TkpsNodeClass::ncCallExpr && expr->NodeClass != TkpsNodeClass::ncMemberExpr)
      ErrorAt(expr, QStringLiteral("Ausdruck ohne Wirkung (Anweisung erwartet)."));
    return;
  }
  case TkpsNodeClass::ncIf: {
    auto *s = static_cast<TkpsIf *>(AStmt);
    CompileExpr(s->Cond.get());
    CompileStmt(s->ThenStmt.get());
    CompileStmt(s->ElseStmt.get());
    return;
  }
  case TkpsNodeClass::ncWhile: {
    auto *s = static_cast<TkpsWhile *>(AStmt);
    CompileExpr(s->Cond.get());
    // A counter and not a flag, so that leaving an inner loop still leaves break valid in the
    // outer one.
    ++FLoopDepth;
    CompileStmt(s->Body.get());
    --FLoopDepth;
    return;
  }
  case TkpsNodeClass::ncRepeat: {
    auto *s = static_cast<TkpsRepeat *>(AStmt);
    ++FLoopDepth;
    CompileStmt(s->Body.get());
    --FLoopDepth;
    CompileExpr(s->Cond.get());
    return;
  }
  case TkpsNodeClass::ncFor:
  case TkpsNodeClass::ncForIn: {
    const bool counting = AStmt->NodeClass == TkpsNodeClass::ncFor;
    TkpsExpr *var = counting ? static_cast<TkpsFor *>(AStmt)->Variable.get()
                             : static_cast<TkpsForIn *>(AStmt)->Variable.get();
    // The cast is unchecked and relies on the loop variable being an identifier node.
    auto *ident = static_cast<TkpsIdentExpr *>(var);
    BindIdent(ident);
    if (ident->Binding.Kind != TkpsBindingKind::bkLocal && ident->Binding.Kind != TkpsBindingKind::bkGlobal)
      ErrorAt(var, QStringLiteral("Schleifenvariable %1 muss eine Variable sein.").arg(ident->Name));
    if (counting) {
      auto *s = static_cast<TkpsFor *>(AStmt);
      const TkpsType *type = ident->Binding.TypeRef;
      // A variable without a type passes, as do Char and Variant; a Double is refused. The for-in
      // form has no such type test.
      if (type && type->Kind != TkpsTypeKind::ntInt && type->Kind != TkpsTypeKind::ntChar &&
          type->Kind != TkpsTypeKind::ntVariant)
        ErrorAt(var, QStringLiteral("Schleifenvariable %1 muss ganzzahlig sein.").arg(ident->Name));
      CompileExpr(s->FromExpr.get());
      CompileExpr(s->ToExpr.get());
      ++FLoopDepth;
      CompileStmt(s->Body.get());
      --FLoopDepth;
    } else {
      auto *s = static_cast<TkpsForIn *>(AStmt);
      CompileExpr(s->Collection.get());
      ++FLoopDepth;
      CompileStmt(s->Body.get());
      --FLoopDepth;
    }
    return;
  }
  case TkpsNodeClass::ncCase: {
    auto *s = static_cast<TkpsCase *>(AStmt);
    CompileExpr(s->Expr.get());
    for (auto &branch : s->Branches) {
      // Labels have the form of set elements, so single values and ranges take the same path.
      CompileSetElements(branch->Labels);
      CompileStmt(branch->Stmt.get());
    }
    CompileStmt(s->ElseStmt.get());
    return;
  }
  case TkpsNodeClass::ncTry:
    CompileTry(static_cast<TkpsTry *>(AStmt));
    return;
  case TkpsNodeClass::ncRaise:
    // A raise without an expression passes, because CompileExpr ignores null.
    CompileExpr(static_cast<TkpsRaise *>(AStmt)->Expr.get());
    return;
  case TkpsNodeClass::ncBreak:
  case TkpsNodeClass::ncContinue:
    if (FLoopDepth == 0)
      ErrorAt(AStmt, QStringLiteral("break/continue außerhalb einer Schleife."));
    return;
  case TkpsNodeClass::ncExit: {
    auto *s = static_cast<TkpsExit *>(AStmt);
    if (!s->Value)
      return;
    if (!FRoutine || !FRoutine->IsFunction)
      ErrorAt(AStmt, QStringLiteral("Exit(Wert) ist nur in Funktionen möglich."));
    CompileExpr(s->Value.get());
    // The value goes to slot 0, the same place an assignment to the function's name uses.
    s->ResultBinding = TkpsBinding();
    s->ResultBinding.Kind = TkpsBindingKind::bkLocal;
    s->ResultBinding.Index = 0;
    s->ResultBinding.TypeRef = FRoutine->ResultType;
    return;
  }
  default:
    ErrorAt(AStmt, QStringLiteral("Unbekannte Anweisung."));
  }
}

namespace {
// The kind KpsDefaultValue gives a scalar type, so a call can start its slots without it.
uint8_t InitialSlotKind(const TkpsType *AType)
{
  // A missing type counts as Variant, so the untyped slot of a handler variable starts as null.
  switch (AType ? AType->Kind : TkpsTypeKind::ntVariant) {
  case TkpsTypeKind::ntVariant:
  case TkpsTypeKind::ntObject:
    return static_cast<uint8_t>(TkpsKind::nkNull);
  case TkpsTypeKind::ntInt:
    return static_cast<uint8_t>(TkpsKind::nkInt);
  case TkpsTypeKind::ntBool:
    return static_cast<uint8_t>(TkpsKind::nkBool);
  case TkpsTypeKind::ntFloat:
  case TkpsTypeKind::ntDateTime:
    return static_cast<uint8_t>(TkpsKind::nkFloat);
  case TkpsTypeKind::ntCurr:
    return static_cast<uint8_t>(TkpsKind::nkCurr);
  case TkpsTypeKind::ntString:
  case TkpsTypeKind::ntChar:
    return static_cast<uint8_t>(TkpsKind::nkString);  // with the null text a released slot has
  default:
    return TkpsRoutine::KSlotDefault;
  }
}
}  // namespace

// The slot number is the counter's value and the type is appended at the same moment, so SlotTypes
// can be indexed by slot. Names differing only in ASCII case collide, and in a function so does a
// parameter called "result".
void TkpsCompiler::DeclareLocal(const QString &AName, TkpsType *AType, const TkpsNode *ANode)
{
  const QString key = KpsLowerAscii(AName);
  if (FLocals.contains(key))
    ErrorAt(ANode, QStringLiteral("%1 ist doppelt deklariert.").arg(AName));
  FLocals.insert(key, FSlotCounter);
  FRoutine->SlotTypes.push_back(AType);
  FRoutine->LocalNames.push_back(AName);
  ++FSlotCounter;
}

// Lays out the slots as result, parameters, locals, then handler variables. A function with two
// parameters and one local has Result at 0, parameters at 1 and 2 and the local at 3; a
// procedure's parameters start at 0.
void TkpsCompiler::CompileRoutine(TkpsRoutine *ARoutine)
{
  FRoutine = ARoutine;
  FLocals.clear();
  ARoutine->SlotTypes.clear();
  ARoutine->LocalNames.clear();
  FSlotCounter = 0;
  if (ARoutine->IsFunction)
    DeclareLocal(QStringLiteral("Result"), ARoutine->ResultType, ARoutine);
  ARoutine->FirstParamSlot = FSlotCounter;
  for (TkpsParam &p : ARoutine->Params) {
    DeclareLocal(p.Name, p.ParamType, ARoutine);
    if (p.Default) {
      // With no current routine a default value cannot refer to Result or to another parameter; it
      // sees globals, constants and the outer names.
      FRoutine = nullptr;
      CompileExpr(p.Default.get());
      FRoutine = ARoutine;
    }
  }
  for (auto &local : ARoutine->Locals) {
    local->Slot = FSlotCounter;
    DeclareLocal(local->Name, local->VarType, local.get());
    // Compiled after its own declaration, so the initialiser can name the earlier locals and the
    // variable itself, but none that follow.
    CompileExpr(local->Init.get());
  }
  // Needed before the body, since DeclareSlot continues counting from here.
  ARoutine->SlotCount = FSlotCounter;
  FLoopDepth = 0;
  CompileStmt(ARoutine->Body.get());
  FRoutine = nullptr;
  // after the body: handlers and loops may have added slots of their own
  ARoutine->SlotKinds.clear();
  ARoutine->ScalarSlots = true;
  for (TkpsType *type : ARoutine->SlotTypes) {
    ARoutine->SlotKinds.push_back(InitialSlotKind(type));
    // A single slot without a simple starting kind switches ScalarSlots off for the whole routine.
    if (ARoutine->SlotKinds.back() == TkpsRoutine::KSlotDefault)
      ARoutine->ScalarSlots = false;
  }
  ARoutine->ParamPass.clear();
  for (const TkpsParam &p : ARoutine->Params) {
    // Tested before the type, so a var parameter of type Integer is passed by reference and not as
    // a plain integer.
    if (p.Mode == TkpsParamMode::pmVar || p.Mode == TkpsParamMode::pmOut)
      ARoutine->ParamPass.push_back(TkpsRoutine::ppReference);
    else if (p.ParamType && p.ParamType->Kind == TkpsTypeKind::ntInt)
      ARoutine->ParamPass.push_back(TkpsRoutine::ppInt);
    else
      ARoutine->ParamPass.push_back(TkpsRoutine::ppValue);
  }
  ARoutine->HasLocalInits = false;
  for (const auto &local : ARoutine->Locals)
    if (local->Init)
      ARoutine->HasLocalInits = true;
}

// Clears and refills the three global tables together, so that a slot number is also the position
// in the names and types. Handler variables of the main block are appended later, behind the
// declared ones.
void TkpsCompiler::CompileGlobals()
{
  FGlobals.clear();
  FProgram->GlobalNames.clear();
  FProgram->GlobalTypes.clear();
  for (size_t i = 0; i < FProgram->Globals.size(); ++i) {
    TkpsVarDecl *decl = FProgram->Globals[i].get();
    const QString key = KpsLowerAscii(decl->Name);
    if (FGlobals.contains(key))
      ErrorAt(decl, QStringLiteral("%1 ist doppelt deklariert.").arg(decl->Name));
    if (FProgram->Consts.contains(key))
      ErrorAt(decl, QStringLiteral("%1 ist bereits als Konstante deklariert.").arg(decl->Name));
    decl->Slot = static_cast<int>(i);
    // Compiled before the name is entered, so a global's initialiser sees the globals above it but
    // not itself, unlike a local's.
    CompileExpr(decl->Init.get());
    FGlobals.insert(key, static_cast<int>(i));
    FProgram->GlobalNames.push_back(decl->Name);
    FProgram->GlobalTypes.push_back(decl->VarType);
  }
}

void TkpsCompiler::Compile()
{
  CompileGlobals();
  // A body may call a routine further down: the lookup goes through the program's list, and the
  // argument check needs just the declared parameters.
  for (auto &r : FProgram->Routines)
    CompileRoutine(r.get());
  // Without a current routine, a handler variable in the main block becomes a global and Exit with
  // a value is refused.
  FRoutine = nullptr;
  FLoopDepth = 0;
  CompileStmt(FProgram->Main.get());
}

}  // namespace kivPascalScript
