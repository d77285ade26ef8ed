#pragma once
// Runs a compiled script by walking its bound syntax tree: frames and slots, statements,
// expressions and operators, calls with their parameter modes, assignment targets, script
// exceptions, the step and call-depth limits, stop requests and break points.
#include "script/kivPascalScript.Ast.h"
#include "script/kivPascalScript.Host.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kivPascalScript {

class TkpsInterpreter;

using TkpsStepEvent = std::function<void(TkpsInterpreter *Sender, int ALine)>;

enum class TkpsFlow : uint8_t { flNormal, flBreak, flContinue, flExit };

// The object an except-handler sees through its on-variable (E.Message, E.ExceptionClass,
// E.Line).
class TkpsExceptionInfo : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Message READ Message)
  Q_PROPERTY(QString ExceptionClass READ ExceptionClass)
  Q_PROPERTY(int Line READ Line)

public:
  TkpsExceptionInfo(const QString &AMessage, const QString &AExceptionClass, int ALine)
      : FMessage(AMessage), FExceptionClass(AExceptionClass), FLine(ALine)
  {
  }
  QString Message() const { return FMessage; }
  QString ExceptionClass() const { return FExceptionClass; }
  int Line() const { return FLine; }

private:
  QString FMessage;
  QString FExceptionClass;
  int FLine = 0;
};

// One routine activation.
class TkpsFrame {
public:
  TkpsFrame() = default;
  // Out of line on purpose: the frame pointers handed around on every call then release with
  // an inlined null test instead of a call into the whole destructor.
  ~TkpsFrame();
  TkpsFrame(const TkpsFrame &) = delete;
  TkpsFrame &operator=(const TkpsFrame &) = delete;

  TkpsRoutine *Routine = nullptr;  // nullptr for the main frame
  bool Entered = false;            // false while the caller still evaluates the arguments
  std::vector<TkpsValue> Slots;
  // A non-null entry makes the slot an alias of another variable's storage (var/out).
  std::vector<TkpsValue *> Refs;
  int Line = 0;
  // A var/out slot bound to an array element: the element is looked up again at every access
  // (array data kept alive here, position checked), so resizing the array, also from host
  // code, can never leave the alias dangling. Array is nullptr for every other slot.
  struct TElemAlias {
    IkpsDataRef Holder;
    IkpsArray *Array = nullptr;
    int64_t Index = 0;
  };
  std::vector<TElemAlias> ElemAliases;
  // Record data that holds the storage of var/out arguments bound to record fields: kept alive
  // for the call, so a callee that replaces or drops the record never leaves a dangling alias.
  std::vector<IkpsDataRef> Holders;
};

enum class TkpsRefKind : uint8_t { rkPtr, rkHostVar, rkMember, rkIndexed, rkStrChar };

// An assignment target.
struct TkpsRef {
  TkpsRefKind Kind = TkpsRefKind::rkPtr;
  TkpsValue *Ptr = nullptr;
  TkpsType *TargetType = nullptr;
  int HostIndex = 0;
  QObject *Obj = nullptr;
  QString Name;
  std::vector<TkpsValue> Indexes;
  int CharIndex = 0;
  // The array or record data that holds Ptr's storage (empty for variables); the element
  // position when that container is an array.
  IkpsDataRef Holder;
  IkpsArray *ElemArray = nullptr;
  int64_t ElemIndex = 0;
};

class TkpsInterpreter {
public:
  TkpsInterpreter(TkpsProgram *AProgram, TkpsHostRegistry *AHost, TkpsHostRegistry *AStd);
  ~TkpsInterpreter();
  TkpsInterpreter(const TkpsInterpreter &) = delete;
  TkpsInterpreter &operator=(const TkpsInterpreter &) = delete;

  void Initialize();
  void RunMain();
  bool HasRoutine(const QString &AName) const;
  TkpsValue Call(const QString &AName, TkpsArgs AArgs);
  bool GetGlobal(const QString &AName, TkpsValue &AValue) const;
  bool SetGlobal(const QString &AName, const TkpsValue &AValue);
  QStringList CurrentVariables() const;
  // Safe from any thread and from code the script calls: takes effect at the next statement.
  void Stop() { FStopRequested.store(true, std::memory_order_relaxed); }
  void FreeCreatedObjects();

  int64_t MaxSteps() const { return FMaxSteps; }
  void SetMaxSteps(int64_t AValue)
  {
    FMaxSteps = AValue;
    UpdateStepGate();
  }
  int MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(int AValue) { FMaxDepth = AValue; }
  // The longest text the script may build (characters, 0: no limit; see KpsCheckStringLength).
  int64_t MaxStringLength() const { return FMaxStringLength; }
  void SetMaxStringLength(int64_t AValue) { FMaxStringLength = AValue; }
  int64_t Steps() const { return FSteps; }
  int CurrentLine() const { return FCurrentLine; }
  QList<int> &Breakpoints() { return FBreakpoints; }
  const TkpsStepEvent &OnStep() const { return FOnStep; }
  void SetOnStep(TkpsStepEvent AValue)
  {
    FOnStep = std::move(AValue);
    UpdateStepGate();
  }
  const TkpsStepEvent &OnBreak() const { return FOnBreak; }
  void SetOnBreak(TkpsStepEvent AValue)
  {
    FOnBreak = std::move(AValue);
    UpdateStepGate();
  }
  bool Initialized() const { return FInitialized; }
  // Objects the script created and has not freed.
  int CreatedCount() const;

private:
  // frames and statements
  TkpsValue *ValuePtr(const TkpsBinding &ABinding);
  TkpsValue *LocalPtr(size_t AIndex);
  void CountStep(const TkpsNode *ANode);
  void CountStepSlow(const TkpsNode *ANode);
  void UpdateStepGate()
  {
    FQuietSteps = FMaxSteps > 0 ? FMaxSteps : INT64_MAX;
    FEvents = FOnStep || FOnBreak;
  }
  void ExecStatement(TkpsStmt *AStmt);
  void ExecStatementInner(TkpsStmt *AStmt);
  void Assign(TkpsExpr *ATarget, TkpsValue &&AValue);
  void ExecCompound(TkpsCompound *ACompound);
  void ExecFor(TkpsFor *AStmt);
  void ExecForIn(TkpsForIn *AStmt);
  void ExecCase(TkpsCase *AStmt);
  void ExecTry(TkpsTry *AStmt);
  void ExecRaise(TkpsRaise *AStmt);
  bool LoopProtocol();
  [[noreturn]] void PositionError(const TkpsNode *ANode);
  QString CallStackText() const;
  void CheckNativeStack();
  [[noreturn]] void NativeStackExhausted();

  // expressions
  int LeafInt(const TkpsExpr *AExpr, int64_t &AValue);
  bool TryInt(const TkpsExpr *AExpr, int64_t &AValue);
  bool RunIntCode(const TkpsIntCode &ACode, int64_t &AValue);
  bool RunIntSteps(const TkpsIntCode &ACode, int64_t &AValue);
  bool QuickInt(const TkpsExpr *AExpr, int64_t &AValue);
  bool TryBool(const TkpsExpr *AExpr, bool &AValue);
  const TkpsValue *PlainOperand(const TkpsExpr *AExpr);
  bool Condition(TkpsExpr *AExpr);
  TkpsValue Evaluate(TkpsExpr *AExpr);
  TkpsValue EvaluateGeneral(TkpsExpr *AExpr);
  TkpsValue EvaluateInner(TkpsExpr *AExpr);
  TkpsValue EvalIdent(TkpsIdentExpr *AExpr);
  TkpsValue EvalUnary(TkpsUnaryExpr *AExpr);
  TkpsValue EvalBinary(TkpsBinaryExpr *AExpr);
  TkpsValue EvalBinaryGuarded(TkpsBinaryExpr *AExpr);
  TkpsValue EvalBinaryRest(TkpsBinaryExpr *AExpr, const TkpsValue &left, const TkpsValue &right);
  const TkpsValue &Peek(TkpsExpr *AExpr, TkpsValue &ATemp);
  TkpsValue *DirectTarget(TkpsExpr *AExpr);
  TkpsValue EvalArith(TkpsBinaryOp AOp, const TkpsValue &L, const TkpsValue &R);
  TkpsValue EvalSetLiteral(TkpsSetExpr *AExpr);
  TkpsValue EvalMember(TkpsMemberExpr *AExpr);
  TkpsValue MemberOfValue(const TkpsValue &AObj, const QString &AName);
  TkpsValue EvalIndex(TkpsIndexExpr *AExpr);
  TkpsValue ApplyIndexes(TkpsValue AValue, const TkpsValue *AIndexes, size_t ACount);
  [[noreturn]] static void OperatorError(TkpsBinaryOp AOp, const TkpsValue &L, const TkpsValue &R);
  bool InSet(const TkpsValue &AValue, TkpsSetExpr *ASet);
  const TkpsValue *StoragePtr(TkpsExpr *AExpr);
  bool IsFreed(QObject *AObj) const { return !FFreed.isEmpty() && FFreed.contains(AObj); }
  QObject *LiveObject(QObject *AObj) const { return IsFreed(AObj) ? nullptr : AObj; }

  // calls and targets
  TkpsValue EvalCall(TkpsCallExpr *AExpr);
  [[gnu::noinline]] TkpsValue EvalRoutineCall(TkpsCallExpr *AExpr, int ARoutineIndex);
  TkpsValue CallRoutine(TkpsRoutine *ARoutine, const TkpsExprList *AArgExprs, TkpsArgs AValues,
                        const TkpsIntStep *AArgSteps = nullptr);
  TkpsValue EnterRoutine(TkpsRoutine *ARoutine, const TkpsExprList *AArgExprs, TkpsArgs AValues,
                         const TkpsIntStep *AArgSteps);
  TkpsValue CallNative(const TkpsHostFunction &AFunc, const TkpsExprList &AArgs);
  TkpsValue CallBuiltin(int AIndex, TkpsCallExpr *AExpr);
  TkpsValue CallMethod(TkpsMemberExpr *AMember, const TkpsExprList &AArgs);
  TkpsValue CastTo(TkpsType *AType, const TkpsValue &AValue);
  TkpsValue CreateHostObject(int AClassIndex, TkpsArgs AArgs);
  void FreeObject(QObject *AObj);
  void EvaluateArgs(const TkpsExprList &AArgs, std::vector<TkpsValue> &AValues);
  bool AssignHostMember(TkpsExpr *ATarget, const TkpsValue &AValue);
  TkpsRef ResolveTarget(TkpsExpr *AExpr);
  TkpsValue ReadTarget(const TkpsRef &ARef);
  void WriteTarget(const TkpsRef &ARef, const TkpsValue &AValue);
  void SweepFreed(const TkpsValue *AResult = nullptr);
  static void ReleaseFrame(TkpsFrame &AFrame);
  static void InitSlot(TkpsValue &ASlot, const TkpsRoutine *ARoutine, size_t AIndex);
  void BindReference(TkpsFrame &AFrame, const TkpsRoutine *ARoutine, size_t AIndex, TkpsExpr *AArg);

  TkpsProgram *FProgram;
  TkpsHostRegistry *FHost;
  TkpsHostRegistry *FStd;
  std::vector<TkpsValue> FGlobals;
  // Activation records by call depth: FFrames[0] is the main frame, the first FDepth are in
  // use (the top one may still be taking its arguments), the rest wait for reuse, so a call
  // allocates nothing once its depth has been reached before.
  std::vector<std::unique_ptr<TkpsFrame>> FFrames;
  size_t FDepth = 0;
  int FActive = 0;  // routine frames entered (arguments taken), for the depth limit
  TkpsFrame *FFrame = nullptr;
  std::vector<TkpsValue> FSpareIndexes;                  // index list storage lent to ResolveTarget
  TkpsFlow FFlow = TkpsFlow::flNormal;
  int64_t FSteps = 0;
  int64_t FMaxSteps = 10000000;
  int64_t FMaxStringLength = 0;
  int64_t FQuietSteps = 10000000;  // steps that need no further test (the limit, or no limit)
  bool FEvents = false;            // OnStep or OnBreak assigned
  int FMaxDepth = 200;
  std::atomic<bool> FStopRequested{false};
  TkpsStepEvent FOnStep;
  TkpsStepEvent FOnBreak;
  QList<int> FBreakpoints;
  int FCurrentLine = 0;
  std::vector<std::unique_ptr<TkpsExceptionInfo>> FExceptions;
  std::vector<QPointer<QObject>> FCreated;
  // Objects released by the script (Free, left handlers). Script values hold plain object
  // pointers, so a released object stays allocated, reads as nil everywhere, and is destroyed
  // once no global refers to it any more or at the next Initialize.
  QSet<QObject *> FFreed;
  std::vector<QPointer<QObject>> FFreedObjects;
  size_t FSweepAt = 64;
  int FEntryDepth = 0;
  TkpsType *FDirectType = nullptr;  // declared type of the last DirectTarget
  bool FInitialized = false;
};

}  // namespace kivPascalScript
