#pragma once
// The syntax tree: built by the parser, decorated by the compiler, walked by the interpreter.
// Nodes are plain data. Every node owns its children through std::unique_ptr; types belong to
// the program's type list and are only pointed to. NodeClass names the concrete class so the
// compiler and the interpreter can dispatch with a switch instead of a chain of casts.
#include "script/kivPascalScript.Values.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace kivPascalScript {

enum class TkpsNodeClass : uint8_t {
  // expressions
  ncLiteral,
  ncIdentExpr,
  ncMemberExpr,
  ncIndexExpr,
  ncCallExpr,
  ncUnaryExpr,
  ncBinaryExpr,
  ncSetExpr,
  // statements
  ncCompound,
  ncAssign,
  ncExprStmt,
  ncIf,
  ncWhile,
  ncRepeat,
  ncFor,
  ncForIn,
  ncCase,
  ncTry,
  ncRaise,
  ncBreak,
  ncContinue,
  ncExit,
  // declarations
  ncVarDecl,
  ncRoutine,
};

class TkpsNode {
public:
  explicit TkpsNode(TkpsNodeClass AClass) : NodeClass(AClass) {}
  virtual ~TkpsNode() = default;
  TkpsNode(const TkpsNode &) = delete;
  TkpsNode &operator=(const TkpsNode &) = delete;

  const TkpsNodeClass NodeClass;
  int Line = 0;
  int Col = 0;
};

class TkpsExpr : public TkpsNode {
public:
  using TkpsNode::TkpsNode;
};

class TkpsStmt : public TkpsNode {
public:
  using TkpsNode::TkpsNode;
};

using TkpsExprPtr = std::unique_ptr<TkpsExpr>;
using TkpsStmtPtr = std::unique_ptr<TkpsStmt>;
using TkpsExprList = std::vector<TkpsExprPtr>;
using TkpsStmtList = std::vector<TkpsStmtPtr>;

enum class TkpsBindingKind : uint8_t {
  bkNone,
  bkLocal,
  bkGlobal,
  bkConst,
  bkRoutine,
  bkHostFunc,
  bkStdFunc,
  bkHostVar,
  bkHostObject,
  bkHostClass,
  bkBuiltin,
  bkType,
};

struct TkpsBinding {
  TkpsBindingKind Kind = TkpsBindingKind::bkNone;
  int Index = 0;
  TkpsValue Value;
  TkpsType *TypeRef = nullptr;
};

enum class TkpsUnaryOp : uint8_t { uoNot, uoNeg, uoPlus };

enum class TkpsBinaryOp : uint8_t {
  boAdd,
  boSub,
  boMul,
  boDivide,
  boIntDiv,
  boMod,
  boAnd,
  boOr,
  boXor,
  boShl,
  boShr,
  boEq,
  boNe,
  boLt,
  boLe,
  boGt,
  boGe,
  boIn,
  boIs,
};

// The integer lane's flat form of an expression made only of integer operators over variables,
// constants, literals and elements of array variables: steps over a small stack, each applying
// its operation to the top of the stack and its operand (ioPush pushes the operand). The
// interpreter runs it where it would otherwise walk the subtree; any operand that turns out to
// hold no integer, or a zero divisor, sends the expression to the general evaluation.
// A comparison as the last step gives 1 or 0 (the Boolean lane of conditions).
enum class TkpsIntOp : uint8_t {
  ioPush, ioAdd, ioSub, ioMul, ioDiv, ioMod, ioAnd, ioOr, ioXor, ioShl, ioShr, ioNeg, ioNot,
  ioEq, ioNe, ioLt, ioLe, ioGt, ioGe,
};
enum class TkpsIntSrc : uint8_t {
  isNone,    // unary operations
  isStack,   // the value below the top (the right side of a binary operation)
  isLocal,   // Index: slot of the running routine
  isGlobal,  // Index: global slot
  isConst,   // Value
  isPlain,   // Node: an array element read without effects
};
// The flat form's operation of an integer operator or comparison; false for every other
// operator (the float division among them).
inline bool KpsIntOpOf(TkpsBinaryOp AOp, TkpsIntOp &AResult)
{
  switch (AOp) {
  case TkpsBinaryOp::boAdd: AResult = TkpsIntOp::ioAdd; return true;
  case TkpsBinaryOp::boSub: AResult = TkpsIntOp::ioSub; return true;
  case TkpsBinaryOp::boMul: AResult = TkpsIntOp::ioMul; return true;
  case TkpsBinaryOp::boIntDiv: AResult = TkpsIntOp::ioDiv; return true;
  case TkpsBinaryOp::boMod: AResult = TkpsIntOp::ioMod; return true;
  case TkpsBinaryOp::boAnd: AResult = TkpsIntOp::ioAnd; return true;
  case TkpsBinaryOp::boOr: AResult = TkpsIntOp::ioOr; return true;
  case TkpsBinaryOp::boXor: AResult = TkpsIntOp::ioXor; return true;
  case TkpsBinaryOp::boShl: AResult = TkpsIntOp::ioShl; return true;
  case TkpsBinaryOp::boShr: AResult = TkpsIntOp::ioShr; return true;
  case TkpsBinaryOp::boEq: AResult = TkpsIntOp::ioEq; return true;
  case TkpsBinaryOp::boNe: AResult = TkpsIntOp::ioNe; return true;
  case TkpsBinaryOp::boLt: AResult = TkpsIntOp::ioLt; return true;
  case TkpsBinaryOp::boLe: AResult = TkpsIntOp::ioLe; return true;
  case TkpsBinaryOp::boGt: AResult = TkpsIntOp::ioGt; return true;
  case TkpsBinaryOp::boGe: AResult = TkpsIntOp::ioGe; return true;
  default: return false;
  }
}

// Operation and source in one number, so the interpreter dispatches once per step.
constexpr uint8_t KpsIntStepCode(TkpsIntOp AOp, TkpsIntSrc ASrc)
{
  return static_cast<uint8_t>(static_cast<uint8_t>(AOp) * 8 + static_cast<uint8_t>(ASrc));
}
struct TkpsIntStep {
  uint8_t Code = 0;  // KpsIntStepCode(Op, Src)
  TkpsIntOp Op = TkpsIntOp::ioPush;
  TkpsIntSrc Src = TkpsIntSrc::isNone;
  int32_t Index = 0;
  int64_t Value = 0;
  const TkpsExpr *Node = nullptr;
};
struct TkpsIntCode {
  static constexpr int KMaxStack = 32;
  std::vector<TkpsIntStep> Steps;
  int MaxStack = 0;  // stack entries the steps need
  // One operation on two variables or constants of the running routine (n - 1, i < n): the
  // commonest form, which the interpreter computes without the step loop.
  bool Pair = false;
  void Finish()
  {
    for (TkpsIntStep &s : Steps)
      s.Code = KpsIntStepCode(s.Op, s.Src);
    const auto simple = [](const TkpsIntStep &AStep) {
      return AStep.Src == TkpsIntSrc::isLocal || AStep.Src == TkpsIntSrc::isConst;
    };
    Pair = Steps.size() == 2 && simple(Steps[0]) && simple(Steps[1]);
  }
};

// A single value (High empty) or a range Low..High of a set constructor or case label.
struct TkpsSetElement {
  TkpsExprPtr Low;
  TkpsExprPtr High;
};

// ---- expressions ----------------------------------------------------------------------------

class TkpsLiteral final : public TkpsExpr {
public:
  TkpsLiteral() : TkpsExpr(TkpsNodeClass::ncLiteral) {}
  explicit TkpsLiteral(const TkpsValue &AValue) : TkpsExpr(TkpsNodeClass::ncLiteral), Value(AValue) {}
  TkpsValue Value;
};

class TkpsIdentExpr final : public TkpsExpr {
public:
  TkpsIdentExpr() : TkpsExpr(TkpsNodeClass::ncIdentExpr) {}
  QString Name;
  TkpsBinding Binding;
};

class TkpsMemberExpr final : public TkpsExpr {
public:
  TkpsMemberExpr() : TkpsExpr(TkpsNodeClass::ncMemberExpr) {}
  TkpsExprPtr Obj;
  QString Name;
};

class TkpsIndexExpr final : public TkpsExpr {
public:
  TkpsIndexExpr() : TkpsExpr(TkpsNodeClass::ncIndexExpr) {}
  TkpsExprPtr Base;
  TkpsExprList Indexes;
};

class TkpsCallExpr final : public TkpsExpr {
public:
  TkpsCallExpr() : TkpsExpr(TkpsNodeClass::ncCallExpr) {}
  TkpsExprPtr Callee;
  TkpsExprList Args;
  // filled by the compiler, one per argument: where an argument that is a variable or an
  // integer constant is read (Src isLocal, isGlobal, isConst), isNone for any other, so an
  // integer parameter takes it without visiting the argument's node
  std::vector<TkpsIntStep> ArgSteps;
};

class TkpsUnaryExpr final : public TkpsExpr {
public:
  TkpsUnaryExpr() : TkpsExpr(TkpsNodeClass::ncUnaryExpr) {}
  TkpsUnaryOp Op = TkpsUnaryOp::uoNot;
  TkpsExprPtr Operand;
  // filled by the compiler: the flat integer form, or IntNever when the integer lane can never
  // apply (a call, a member, a string literal, ...)
  std::unique_ptr<TkpsIntCode> IntCode;
  bool IntNever = false;
};

class TkpsBinaryExpr final : public TkpsExpr {
public:
  TkpsBinaryExpr() : TkpsExpr(TkpsNodeClass::ncBinaryExpr) {}
  TkpsBinaryOp Op = TkpsBinaryOp::boAdd;
  TkpsExprPtr Left;
  TkpsExprPtr Right;
  // as in TkpsUnaryExpr; for a comparison of two integer operands the code ends with the
  // comparison and serves the Boolean lane
  std::unique_ptr<TkpsIntCode> IntCode;
  bool IntNever = false;
};

class TkpsSetExpr final : public TkpsExpr {
public:
  TkpsSetExpr() : TkpsExpr(TkpsNodeClass::ncSetExpr) {}
  std::vector<TkpsSetElement> Elements;
};

// ---- statements -----------------------------------------------------------------------------

class TkpsCompound final : public TkpsStmt {
public:
  TkpsCompound() : TkpsStmt(TkpsNodeClass::ncCompound) {}
  TkpsStmtList Stmts;
};

class TkpsAssign final : public TkpsStmt {
public:
  TkpsAssign() : TkpsStmt(TkpsNodeClass::ncAssign) {}
  TkpsExprPtr Target;
  TkpsExprPtr Value;
};

class TkpsExprStmt final : public TkpsStmt {
public:
  TkpsExprStmt() : TkpsStmt(TkpsNodeClass::ncExprStmt) {}
  TkpsExprPtr Expr;
};

class TkpsIf final : public TkpsStmt {
public:
  TkpsIf() : TkpsStmt(TkpsNodeClass::ncIf) {}
  TkpsExprPtr Cond;
  TkpsStmtPtr ThenStmt;
  TkpsStmtPtr ElseStmt;  // empty without else
};

class TkpsWhile final : public TkpsStmt {
public:
  TkpsWhile() : TkpsStmt(TkpsNodeClass::ncWhile) {}
  TkpsExprPtr Cond;
  TkpsStmtPtr Body;
};

class TkpsRepeat final : public TkpsStmt {
public:
  TkpsRepeat() : TkpsStmt(TkpsNodeClass::ncRepeat) {}
  std::unique_ptr<TkpsCompound> Body;
  TkpsExprPtr Cond;
};

class TkpsFor final : public TkpsStmt {
public:
  TkpsFor() : TkpsStmt(TkpsNodeClass::ncFor) {}
  TkpsExprPtr Variable;  // always a TkpsIdentExpr
  TkpsExprPtr FromExpr;
  TkpsExprPtr ToExpr;
  bool Down = false;
  TkpsStmtPtr Body;
};

class TkpsForIn final : public TkpsStmt {
public:
  TkpsForIn() : TkpsStmt(TkpsNodeClass::ncForIn) {}
  TkpsExprPtr Variable;  // always a TkpsIdentExpr
  TkpsExprPtr Collection;
  TkpsStmtPtr Body;
};

// One branch of a case statement; not a node and without position.
class TkpsCaseBranch {
public:
  std::vector<TkpsSetElement> Labels;
  TkpsStmtPtr Stmt;
};

class TkpsCase final : public TkpsStmt {
public:
  TkpsCase() : TkpsStmt(TkpsNodeClass::ncCase) {}
  TkpsExprPtr Expr;
  std::vector<std::unique_ptr<TkpsCaseBranch>> Branches;
  TkpsStmtPtr ElseStmt;  // a TkpsCompound, empty without else
};

class TkpsTry final : public TkpsStmt {
public:
  TkpsTry() : TkpsStmt(TkpsNodeClass::ncTry) {}
  std::unique_ptr<TkpsCompound> Body;
  std::unique_ptr<TkpsCompound> ExceptBody;   // exactly one of ExceptBody and FinallyBody is set
  std::unique_ptr<TkpsCompound> FinallyBody;
  QString OnVarName;                          // empty when the handler names no variable
  TkpsBinding OnVar;                          // filled by the compiler
  TkpsStmtPtr OnStmt;                         // statement of an "on" handler, empty without
};

class TkpsRaise final : public TkpsStmt {
public:
  TkpsRaise() : TkpsStmt(TkpsNodeClass::ncRaise) {}
  TkpsExprPtr Expr;  // empty for a bare raise that re-raises
};

class TkpsBreak final : public TkpsStmt {
public:
  TkpsBreak() : TkpsStmt(TkpsNodeClass::ncBreak) {}
};

class TkpsContinue final : public TkpsStmt {
public:
  TkpsContinue() : TkpsStmt(TkpsNodeClass::ncContinue) {}
};

class TkpsExit final : public TkpsStmt {
public:
  TkpsExit() : TkpsStmt(TkpsNodeClass::ncExit) {}
  TkpsExprPtr Value;            // empty without a value
  TkpsBinding ResultBinding;    // filled by the compiler
};

// ---- declarations ---------------------------------------------------------------------------

enum class TkpsParamMode : uint8_t { pmValue, pmConst, pmVar, pmOut };

struct TkpsParam {
  QString Name;
  TkpsType *ParamType = nullptr;  // the built-in Variant type for an untyped parameter
  TkpsParamMode Mode = TkpsParamMode::pmValue;
  TkpsExprPtr Default;            // default value expression, or empty
};

class TkpsVarDecl final : public TkpsNode {
public:
  TkpsVarDecl() : TkpsNode(TkpsNodeClass::ncVarDecl) {}
  QString Name;
  TkpsType *VarType = nullptr;  // nullptr for an untyped declaration
  TkpsExprPtr Init;             // initial value, or empty
  int Slot = 0;                 // assigned by the compiler
};

class TkpsRoutine final : public TkpsNode {
public:
  TkpsRoutine() : TkpsNode(TkpsNodeClass::ncRoutine) {}
  QString Name;
  bool IsFunction = false;
  std::vector<TkpsParam> Params;
  TkpsType *ResultType = nullptr;
  std::vector<std::unique_ptr<TkpsVarDecl>> Locals;
  std::unique_ptr<TkpsCompound> Body;
  // assigned by the compiler
  int SlotCount = 0;
  int FirstParamSlot = 0;
  std::vector<TkpsType *> SlotTypes;
  std::vector<QString> LocalNames;
  // The kind every slot starts with (a TkpsKind), or KSlotDefault where KpsDefaultValue has to
  // build the value (strings, arrays, records); one entry per slot.
  std::vector<uint8_t> SlotKinds;
  static constexpr uint8_t KSlotDefault = 0xFF;
  bool ScalarSlots = false;  // no slot needs KpsDefaultValue
  // How a call passes each parameter, so it need not look at modes and types each time.
  enum TParamPass : uint8_t { ppInt, ppValue, ppReference };
  std::vector<TParamPass> ParamPass;
  bool HasLocalInits = false;

  // Arguments a call must pass: parameters minus the trailing run that has defaults.
  int MinArgs() const;
  int ParamSlot(int AIndex) const { return FirstParamSlot + AIndex; }
};

class TkpsProgram {
public:
  TkpsProgram() = default;
  TkpsProgram(const TkpsProgram &) = delete;
  TkpsProgram &operator=(const TkpsProgram &) = delete;
  ~TkpsProgram();

  QString Name;
  // Declared first so it is destroyed last: no node outlives the types it points to.
  std::vector<std::unique_ptr<TkpsType>> Types;
  std::vector<std::unique_ptr<TkpsVarDecl>> Globals;
  QHash<QString, TkpsValue> Consts;  // lower-cased name -> literal constant / enumeration value
  std::vector<std::unique_ptr<TkpsRoutine>> Routines;
  std::unique_ptr<TkpsCompound> Main;  // empty when the script has no main block
  // assigned by the compiler, one entry per global slot
  std::vector<QString> GlobalNames;
  std::vector<TkpsType *> GlobalTypes;

  // Index in Routines of the first routine named AName ignoring ASCII case, or -1.
  int FindRoutine(const QString &AName) const;
  // Creates a type owned by this program.
  TkpsType *AddType(TkpsTypeKind AKind, const QString &AName = QString());
};

}  // namespace kivPascalScript
