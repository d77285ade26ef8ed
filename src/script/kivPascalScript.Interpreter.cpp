/*
 * Runs a parsed and bound script by walking its syntax tree. RunMain and Call are the host
 * entries: they set up the globals if needed, then statements go through ExecStatement,
 * expressions through Evaluate, and assignments through Assign, which tries plain storage, then
 * host members, then a resolved target path. Evaluation first tries lanes on bare integers and
 * Booleans, which give up before any effect, and then the general way on TkpsValue. Break,
 * Continue and Exit travel as a state in FFlow, errors as C++ exceptions that PositionError gives
 * a line and call stack. Released objects are first only marked, so stale references read as nil
 * until a sweep destroys them.
 */
#include "script/kivPascalScript.Interpreter.h"

#include "script/kivPascalScript.Compiler.h"

#include <QHash>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

namespace kivPascalScript {

namespace {

// Numbers become strings first because the form of QString::arg with several arguments takes
// strings. That form fills the markers in one pass, so a routine name that itself contains %2 is
// not expanded again.
QString NumInterpreter(int64_t AValue) { return QString::number(AValue); }

// The error leaves here without a line; the innermost PositionError on its way up fills in line,
// column and call stack. Being noreturn, it lets functions with a result end in a Raise without a
// return statement.
[[noreturn]] void Raise(const QString &AMessage) { throw EkpsRuntimeError(AMessage); }

// Indexed by the numeric value of TkpsBinaryOp in OperatorError, so the order must follow the
// enumeration. The same order carries meaning elsewhere: operators before boEq yield a number or
// work on bits, and the comparisons run from boEq to boGe.
const char *const KOperatorTexts[] = {"+",  "-",  "*", "/",  "div", "mod", "and", "or", "xor", "shl",
                                      "shr", "=", "<>", "<", "<=", ">",   ">=",  "in", "is"};

// The address below which a script call is refused on the current thread's stack: its lowest
// address plus a reserve of 512 KiB (a quarter of the stack on threads with small stacks), room
// for the deepest expression the parser accepts and for the host and library code a statement
// may run. Found once per thread.
const char *StackLimit()
{
  // Two variables, because a null limit is also a valid outcome: known is set before the query, so
  // a failed query is not repeated, and CheckNativeStack skips its test while the limit is null.
  thread_local const char *limit = nullptr;
  thread_local bool known = false;
  if (!known) {
    known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *addr = nullptr;
      size_t size = 0;
      // The returned address is the low end of the stack, which grows down towards it. For a stack
      // of 8 MiB the reserve is 512 KiB; for one of 1 MiB it is the quarter, 256 KiB.
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr)
        limit = static_cast<const char *>(addr) + std::min<size_t>(512 * 1024, size / 4);
      pthread_attr_destroy(&attr);
    }
  }
  return limit;
}

// The arithmetic in which two operands meet, as chosen by NumericKind. nkNone means that at least
// one of them is no number, which EvalArith turns into an operator error.
enum TNumKind { nkNone, nkIntK, nkCurrK, nkFloatK };

// Inline constructors for the hot paths (the value unit's are out of line).
inline TkpsValue MakeInt(int64_t AValue)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkInt;
  v.I = AValue;
  return v;
}

inline TkpsValue MakeBool(bool AValue)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkBool;
  v.I = AValue ? 1 : 0;
  return v;
}

inline TkpsValue MakeFloat(double AValue)
{
  TkpsValue v;
  v.Kind = TkpsKind::nkFloat;
  v.F = AValue;
  return v;
}

// Stores a value whose kind already matches the declared scalar type without the general
// conversion; false when the conversion is needed.
inline bool StoreSameScalar(TkpsValue &ASlot, TkpsType *AType, TkpsValue &&AValue)
{
  // AValue is moved from only on the ways that return true. Callers depend on that: after false
  // they hand the same value to KpsCoerceValue. A target without a declared type takes the general
  // conversion as well.
  if (!AType)
    return false;
  switch (AType->Kind) {
  case TkpsTypeKind::ntInt:
    if (AValue.Kind != TkpsKind::nkInt)
      return false;
    break;
  case TkpsTypeKind::ntBool:
    if (AValue.Kind != TkpsKind::nkBool)
      return false;
    break;
  case TkpsTypeKind::ntFloat:
    if (AValue.Kind != TkpsKind::nkFloat)
      return false;
    break;
  case TkpsTypeKind::ntString:
    if (AValue.Kind != TkpsKind::nkString)
      return false;
    ASlot = std::move(AValue);
    return true;
  default:
    return false;
  }
  // Only Boolean, integer and float arrive here. The first two live in I, the float in F, so
  // copying both fields serves the three kinds without another branch; the currency field C plays
  // no part.
  if (ASlot.Kind == AValue.Kind) {
    // same scalar kind in place: no string or shared data to release
    ASlot.I = AValue.I;
    ASlot.F = AValue.F;
  } else {
    ASlot = std::move(AValue);
  }
  return true;
}

TNumKind NumericKind(const TkpsValue &L, const TkpsValue &R)
{
  auto numeric = [](TkpsKind k) {
    return k == TkpsKind::nkBool || k == TkpsKind::nkInt || k == TkpsKind::nkFloat || k == TkpsKind::nkCurr;
  };
  if (!numeric(L.Kind) || !numeric(R.Kind))
    return nkNone;
  // The order of the tests is the order of promotion: a float on either side wins over currency,
  // and currency wins over integer. An integer with a currency gives nkCurrK, two Booleans give
  // nkIntK.
  if (L.Kind == TkpsKind::nkFloat || R.Kind == TkpsKind::nkFloat)
    return nkFloatK;
  if (L.Kind == TkpsKind::nkCurr || R.Kind == TkpsKind::nkCurr)
    return nkCurrK;
  return nkIntK;
}

// Float to integer truncating toward zero; NaN and values outside the 64-bit range are errors.
int64_t TruncToInt(double AValue)
{
  // The check must come before the cast, since converting a double outside the range of int64_t is
  // undefined in C++. The lower bound is the next double below -2^63, so a strict comparison still
  // admits -2^63 itself, while 2^63 is refused. Within the range -2.9 becomes -2.
  if (!std::isfinite(AValue) || !(AValue > -9223372036854777856.0 && AValue < 9223372036854775808.0))
    Raise(QStringLiteral("%1 lässt sich nicht in eine Ganzzahl umwandeln.").arg(KpsFloatToText(AValue)));
  return static_cast<int64_t>(std::trunc(AValue));
}

// Prefers the raw message, so that an error rebuilt with CreatePos starts from the bare text, and
// falls back to Message when that is empty. The line is reported for script errors; other
// exceptions give 0, and a plain std::exception has its text read as UTF-8.
QString ExceptionText(const std::exception &E, bool *AIsScriptError = nullptr, int *ALine = nullptr)
{
  if (const auto *ke = dynamic_cast<const EkpsError *>(&E)) {
    if (AIsScriptError)
      *AIsScriptError = true;
    if (ALine)
      *ALine = ke->Line();
    return ke->RawMessage().isEmpty() ? ke->Message() : ke->RawMessage();
  }
  if (AIsScriptError)
    *AIsScriptError = false;
  if (ALine)
    *ALine = 0;
  if (const auto *pe = dynamic_cast<const Exception *>(&E))
    return pe->Message();
  return QString::fromUtf8(E.what());
}

}  // namespace

// ---- life cycle ------------------------------------------------------------------------------

TkpsFrame::~TkpsFrame() = default;

TkpsInterpreter::TkpsInterpreter(TkpsProgram *AProgram, TkpsHostRegistry *AHost, TkpsHostRegistry *AStd)
    : FProgram(AProgram), FHost(AHost), FStd(AStd)
{
}

// Objects the script created are destroyed with the interpreter, whether the script freed them or
// not. A pointer to one that the host took from a result or a global is not valid after this.
TkpsInterpreter::~TkpsInterpreter()
{
  FreeCreatedObjects();
  FFrames.clear();
  FExceptions.clear();
}

// FCreated can hold entries whose object was destroyed elsewhere, for example by its Qt parent.
// Their QPointer reads as null, and they are not counted.
int TkpsInterpreter::CreatedCount() const
{
  int n = 0;
  for (const auto &p : FCreated)
    if (p)
      ++n;
  return n;
}

void TkpsInterpreter::FreeCreatedObjects()
{
  // The lists are swapped into locals before anything is deleted, so a destructor that leads back
  // into the interpreter meets empty lists and not the ones being walked. When one delete takes a
  // child along that is also listed, the child's QPointer turns null and its own delete does
  // nothing.
  std::vector<QPointer<QObject>> created;
  created.swap(FCreated);
  std::vector<QPointer<QObject>> freed;
  freed.swap(FFreedObjects);
  // Emptied along with the lists, because the allocator may place a later object at one of these
  // addresses, and a leftover entry would make that new object read as nil.
  FFreed.clear();
  for (auto &p : created)
    delete p.data();
  for (auto &p : freed)
    delete p.data();
  FSweepAt = 64;
}

// Starts from nothing: objects, frames and exceptions of an earlier run go first, then the globals
// get their defaults, then the initialisers run in the order of FProgram->Globals. An initialiser
// thus sees earlier globals with their values and later ones with their defaults.
void TkpsInterpreter::Initialize()
{
  FreeCreatedObjects();
  FFrames.clear();
  FExceptions.clear();
  FSteps = 0;
  FStopRequested.store(false, std::memory_order_relaxed);
  FFlow = TkpsFlow::flNormal;
  const size_t count = FProgram->GlobalNames.size();
  FGlobals.assign(count, TkpsValue());
  for (size_t i = 0; i < count; ++i)
    FGlobals[i] = KpsDefaultValue(i < FProgram->GlobalTypes.size() ? FProgram->GlobalTypes[i] : nullptr);
  // The bottom frame stands for the main program. It has no Routine and no slots, CallStackText
  // lists it under its own title, and FDepth starts at 1 because of it. FActive stays 0, since it
  // counts routine calls alone.
  auto main = std::make_unique<TkpsFrame>();
  main->Entered = true;
  FFrame = main.get();
  FFrames.push_back(std::move(main));
  FDepth = 1;
  FActive = 0;
  for (auto &decl : FProgram->Globals) {
    if (!decl->Init)
      continue;
    try {
      // Conversion to the declared type happens inside the try as well, so a value that does not
      // fit is reported at the declaration just like an error in the expression.
      const TkpsValue v = Evaluate(decl->Init.get());
      FGlobals[static_cast<size_t>(decl->Slot)] = KpsCoerceValue(v, decl->VarType);
    } catch (EAbort &) {
      // Passed on unchanged, with no position or call stack added; PositionError treats EAbort the
      // same way.
      throw;
    } catch (std::exception &e) {
      // errors of an initialiser itself are reported at its declaration; errors inside a
      // routine it calls keep their own position
      const auto *ke = dynamic_cast<const EkpsRuntimeError *>(&e);
      // CallStackText puts its arrow between frames, so the arrow is there only when a routine had
      // been entered above the main program. A stack of F (Zeile 5) followed by the main program
      // therefore belongs to F and keeps its position, while a lone main program entry means the
      // initialiser itself failed.
      const QString stack = ke ? ke->CallStack() : QString();
      if (ke && stack.contains(QLatin1String(" <- ")))
        throw;
      const QString raw = ExceptionText(e);
      // The error is rebuilt in its own class, because the class decides what happens further up:
      // ExecTry lets an EkpsAbort pass and names the class of a script exception differently from
      // that of a runtime error.
      if (dynamic_cast<const EkpsAbort *>(&e)) {
        EkpsAbort x = EkpsAbort::CreatePos(raw, decl->Line, decl->Col);
        x.SetCallStack(CallStackText());
        throw x;
      }
      if (dynamic_cast<const EkpsScriptException *>(&e)) {
        EkpsScriptException x = EkpsScriptException::CreatePos(raw, decl->Line, decl->Col);
        x.SetCallStack(CallStackText());
        throw x;
      }
      EkpsRuntimeError x = EkpsRuntimeError::CreatePos(raw, decl->Line, decl->Col);
      x.SetCallStack(CallStackText());
      throw x;
    }
  }
  // Set last: when an initialiser throws during the first start, the flag stays false, and the
  // next RunMain or Call sets everything up again from the beginning.
  FInitialized = true;
}

namespace {
// Counts nested entries from the host; the outermost one sweeps released objects at its end.
struct TEntry {
  // The destructor lowers the count when an exception leaves the entry too. In that case no sweep
  // runs, since SweepFreed stands behind the block; the released objects wait for a later entry.
  int &Depth;
  explicit TEntry(int &ADepth) : Depth(ADepth) { ++Depth; }
  ~TEntry() { --Depth; }
};
}  // namespace

void TkpsInterpreter::RunMain()
{
  // Declared ahead of Initialize, so that its lifetime spans the global initialisers as well as
  // the main block.
  const TkpsStringLimit limit(FMaxStringLength);
  if (!FInitialized)
    Initialize();
  if (!FProgram->Main)
    return;
  {
    TEntry entry(FEntryDepth);
    FFlow = TkpsFlow::flNormal;
    ExecCompound(FProgram->Main.get());
    // An Exit in the main block leaves flExit behind. Without the reset, a host function that runs
    // the main block from within a script would return into a statement list that then stops,
    // because ExecCompound checks FFlow after each statement.
    FFlow = TkpsFlow::flNormal;
  }
  // Only the outermost entry may sweep. SweepFreed marks from the globals and the result, not from
  // frames or temporaries, so while an outer script call is still running its locals could refer
  // to objects that look unused.
  if (FEntryDepth == 0)
    SweepFreed();
}

bool TkpsInterpreter::HasRoutine(const QString &AName) const { return FProgram->FindRoutine(AName) >= 0; }

TkpsValue TkpsInterpreter::Call(const QString &AName, TkpsArgs AArgs)
{
  const TkpsStringLimit limit(FMaxStringLength);
  if (!FInitialized)
    Initialize();
  const int index = FProgram->FindRoutine(AName);
  if (index < 0)
    Raise(QStringLiteral("Das Skript enthält keine Routine %1.").arg(AName));
  TkpsRoutine *routine = FProgram->Routines[static_cast<size_t>(index)].get();
  const int given = static_cast<int>(AArgs.size());
  if (given < routine->MinArgs() || given > static_cast<int>(routine->Params.size()))
    Raise(QStringLiteral("%1 erwartet %2 Argument(e), übergeben: %3.")
              .arg(routine->Name, NumInterpreter(static_cast<int64_t>(routine->Params.size())), NumInterpreter(given)));
  // A request left over from before would make CountStepSlow abort this call at its first
  // statement.
  FStopRequested.store(false, std::memory_order_relaxed);
  FFlow = TkpsFlow::flNormal;
  TkpsValue result;
  {
    TEntry entry(FEntryDepth);
    // Without argument expressions EnterRoutine takes the values from AArgs and converts them into
    // the parameter slots. A var parameter therefore has no variable of the host behind it: an
    // assignment to it changes the slot.
    result = CallRoutine(routine, nullptr, AArgs);
  }
  // The routine may return an object that it has released. The object still exists at this point
  // but counts as nil for the script, so the host gets null as well.
  if (result.Kind == TkpsKind::nkObject && IsFreed(result.Obj))
    result = TkpsValue::Null();
  // The result is handed over so that a released object inside a returned array or record outlives
  // this sweep. It is protected for this one sweep alone; a later one may destroy it.
  if (FEntryDepth == 0)
    SweepFreed(&result);
  return result;
}

bool TkpsInterpreter::GetGlobal(const QString &AName, TkpsValue &AValue) const
{
  // FGlobals is empty until Initialize has run, so the bound in the test makes a lookup before the
  // first start report false, just like an unknown name.
  const auto &names = FProgram->GlobalNames;
  for (size_t i = 0; i < names.size(); ++i)
    if (KpsSameText(names[i], AName) && i < FGlobals.size()) {
      AValue = FGlobals[i];
      if (AValue.Kind == TkpsKind::nkObject && IsFreed(AValue.Obj))
        AValue = TkpsValue::Null();
      return true;
    }
  AValue = TkpsValue::Null();
  return false;
}

bool TkpsInterpreter::SetGlobal(const QString &AName, const TkpsValue &AValue)
{
  const auto &names = FProgram->GlobalNames;
  for (size_t i = 0; i < names.size(); ++i)
    if (KpsSameText(names[i], AName) && i < FGlobals.size()) {
      // Converted to the declared type as in a script assignment, so a value that does not fit
      // raises here. RunMain keeps what was set, because it runs Initialize only while
      // FInitialized is false.
      FGlobals[i] = KpsCoerceValue(AValue, i < FProgram->GlobalTypes.size() ? FProgram->GlobalTypes[i] : nullptr);
      return true;
    }
  return false;
}

QStringList TkpsInterpreter::CurrentVariables() const
{
  QStringList lines;
  if (FFrame && FFrame->Routine) {
    const auto &names = FFrame->Routine->LocalNames;
    for (size_t i = 0; i < names.size() && i < FFrame->Slots.size(); ++i) {
      // A var parameter shows the variable it is bound to; its own slot is not used while the
      // alias is set.
      const TkpsValue *v = FFrame->Refs[i] ? FFrame->Refs[i] : &FFrame->Slots[i];
      if (i < FFrame->ElemAliases.size() && FFrame->ElemAliases[i].Array) {
        // an element alias whose array shrank below it has no value to show
        const TkpsFrame::TElemAlias &e = FFrame->ElemAliases[i];
        v = e.Index < e.Array->GetCount() ? e.Array->ItemPtr(e.Index) : nullptr;
      }
      lines << names[i] + u'=' + (v ? v->Describe() : QStringLiteral("?"));
    }
  }
  for (size_t i = 0; i < FProgram->GlobalNames.size() && i < FGlobals.size(); ++i)
    lines << FProgram->GlobalNames[i] + u'=' + FGlobals[i].Describe();
  return lines;
}

// ---- released objects ------------------------------------------------------------------------

void TkpsInterpreter::FreeObject(QObject *AObj)
{
  // Releasing does not delete. The object moves from FCreated to FFreedObjects and its address
  // goes into FFreed, so other variables that still hold the pointer read as nil through IsFreed
  // and do not dangle. The destructor waits for SweepFreed or FreeCreatedObjects. An object
  // missing from FCreated, such as a registered host object, is refused.
  for (auto it = FCreated.begin(); it != FCreated.end(); ++it)
    if (it->data() == AObj) {
      FCreated.erase(it);
      FFreed.insert(AObj);
      FFreedObjects.emplace_back(AObj);
      return;
    }
  Raise(QStringLiteral("%1 wurde nicht vom Skript erzeugt und kann nicht freigegeben werden.").arg(KpsClassName(AObj)));
}

namespace {

// Walks one value and notes the released objects it reaches. AVisited holds the arrays and records
// already entered, so data shared by several variables is scanned once and a structure that
// contains itself ends the recursion.
void MarkReferenced(const TkpsValue &AValue, const QSet<QObject *> &AFreed, QSet<QObject *> &AUsed,
                    QSet<const IkpsData *> &AVisited)
{
  switch (AValue.Kind) {
  case TkpsKind::nkObject:
    if (AFreed.contains(AValue.Obj))
      AUsed.insert(AValue.Obj);
    return;
  case TkpsKind::nkArray: {
    IkpsArray *a = AValue.ArrayData();
    if (!a || AVisited.contains(a))
      return;
    AVisited.insert(a);
    // ItemPtr takes a position counted from 0, whatever the lower bound of the array is. Code that
    // starts from a script index subtracts GetLow first.
    for (int64_t i = 0; i < a->GetCount(); ++i)
      MarkReferenced(*a->ItemPtr(i), AFreed, AUsed, AVisited);
    return;
  }
  case TkpsKind::nkRecord: {
    IkpsRecord *r = AValue.RecordData();
    if (!r || AVisited.contains(r))
      return;
    AVisited.insert(r);
    for (size_t i = 0; i < r->RecordType()->Fields.size(); ++i)
      MarkReferenced(*r->FieldPtr(static_cast<int>(i)), AFreed, AUsed, AVisited);
    return;
  }
  default:
    return;
  }
}

}  // namespace

// Destroys released objects that no global, and not the result handed to the host, refers to.
// Runs when the outermost host entry ends, and only once enough objects have piled up, so its
// cost stays proportional.
void TkpsInterpreter::SweepFreed(const TkpsValue *AResult)
{
  // The callers run this only after the outermost entry has ended and its frames are released,
  // which is why marking from the globals and the result is enough and no local variable is looked
  // at.
  if (FFreedObjects.size() < FSweepAt)
    return;
  QSet<QObject *> used;
  QSet<const IkpsData *> visited;
  for (const TkpsValue &v : FGlobals)
    MarkReferenced(v, FFreed, used, visited);
  if (AResult)  // what the host is about to receive
    MarkReferenced(*AResult, FFreed, used, visited);
  std::vector<QPointer<QObject>> keep;
  for (auto &p : FFreedObjects) {
    QObject *obj = p.data();
    // Destroyed by someone else in the meantime. Its former address can no longer be read from the
    // QPointer, so it is dropped from the list here and vanishes from FFreed when that set is
    // rebuilt from the survivors below.
    if (!obj)
      continue;
    if (used.contains(obj)) {
      keep.push_back(p);
      continue;
    }
    // The address leaves the set before the object dies, so that a new object created at the same
    // address is not taken for a released one.
    FFreed.remove(obj);
    delete obj;
  }
  FFreedObjects.swap(keep);
  // pointers of destroyed objects that were never swept stay out of the set
  QSet<QObject *> alive;
  for (auto &p : FFreedObjects)
    alive.insert(p.data());
  FFreed = alive;
  // The next sweep waits until the list has doubled: 100 survivors put the threshold at 200, 10
  // survivors leave it at 64. A script that keeps many released objects referenced does not pay
  // for a full marking at every entry.
  FSweepAt = std::max<size_t>(64, FFreedObjects.size() * 2);
}

// ---- statements --------------------------------------------------------------------------

[[gnu::always_inline]] inline TkpsValue *TkpsInterpreter::LocalPtr(size_t AIndex)
{
  // A set Refs entry marks a var or out parameter. One bound to an array element is looked up
  // again by position at each access, since resizing the array can move its items and the pointer
  // in Refs would go stale.
  TkpsValue *alias = FFrame->Refs[AIndex];
  if (!alias)
    return &FFrame->Slots[AIndex];
  if (AIndex < FFrame->ElemAliases.size() && FFrame->ElemAliases[AIndex].Array) {
    const TkpsFrame::TElemAlias &e = FFrame->ElemAliases[AIndex];
    return e.Array->ItemPtr(e.Index);
  }
  return alias;
}

[[gnu::always_inline]] inline TkpsValue *TkpsInterpreter::ValuePtr(const TkpsBinding &ABinding)
{
  // Null means that the binding is no script variable, for example a host variable or a routine. A
  // pointer from here is good only until script code runs again, which may move or replace the
  // storage; callers fetch it after evaluating, not before.
  if (ABinding.Kind == TkpsBindingKind::bkLocal)
    return LocalPtr(static_cast<size_t>(ABinding.Index));
  if (ABinding.Kind == TkpsBindingKind::bkGlobal)
    return &FGlobals[static_cast<size_t>(ABinding.Index)];
  return nullptr;
}

inline void TkpsInterpreter::CountStep(const TkpsNode *ANode)
{
  ++FSteps;
  // The line goes into the frame as well, because CallStackText shows for each entered frame the
  // line it last reached. A caller then appears with the line of its call while the called routine
  // moves on.
  FCurrentLine = ANode->Line;
  FFrame->Line = ANode->Line;
  // one test on the hot path; limits, stop requests and events are looked at behind it
  if (FSteps > FQuietSteps || FStopRequested.load(std::memory_order_relaxed) || FEvents)
    CountStepSlow(ANode);
}

void TkpsInterpreter::CountStepSlow(const TkpsNode *ANode)
{
  // The flag is atomic so that another thread may set it, and relaxed order is enough since no
  // other data hangs on it. Stop and step limit both use EkpsAbort, which the except part of
  // ExecTry does not catch.
  if (FStopRequested.load(std::memory_order_relaxed))
    throw EkpsAbort(QStringLiteral("Ausführung abgebrochen."));
  // Zero or a negative number means no limit. With a limit of 1000 the first thousand steps pass
  // and step 1001 aborts.
  if (FMaxSteps > 0 && FSteps > FMaxSteps)
    throw EkpsAbort(QStringLiteral("Schrittlimit von %1 überschritten (Endlosschleife?).").arg(NumInterpreter(FMaxSteps)));
  // When the step comes from ExecStatement, both handlers run before the statement does, so the
  // variables they look at still have the values from before the line. The step handler is called
  // ahead of the breakpoint handler.
  if (FOnStep)
    FOnStep(this, ANode->Line);
  if (FOnBreak && !FBreakpoints.isEmpty() && FBreakpoints.contains(ANode->Line))
    FOnBreak(this, ANode->Line);
}

QString TkpsInterpreter::CallStackText() const
{
  QStringList parts;
  // Goes from the innermost frame outwards; the test with the decrement inside ends an unsigned
  // counter correctly at 0. A frame whose arguments are still being evaluated is not yet Entered
  // and is skipped, so an error in an argument is shown in the calling routine.
  for (size_t i = FDepth; i-- > 0;) {
    const TkpsFrame *f = FFrames[i].get();
    if (!f->Entered)
      continue;
    parts << QStringLiteral("%1 (Zeile %2)")
                 .arg(f->Routine ? f->Routine->Name : QStringLiteral("Hauptprogramm"), NumInterpreter(f->Line));
  }
  return parts.join(QStringLiteral(" <- "));
}

void TkpsInterpreter::PositionError(const TkpsNode *ANode)
{
  const int line = ANode ? ANode->Line : 0;
  const int col = ANode ? ANode->Col : 0;
  try {
    // Throws the exception in flight once more to sort it by class. This works only from within a
    // catch block; without a current exception the bare throw would end the program. No path
    // through this method returns normally.
    throw;
  } catch (EkpsError &e) {
    // An error that already has a line keeps it. As the exception climbs through nested
    // expressions and statements, the innermost node that caught it has set the position, and the
    // outer ones leave it alone.
    if (e.Line() > 0)
      throw;
    const QString raw = e.RawMessage().isEmpty() ? e.Message() : e.RawMessage();
    // Rebuilt in the same class, since ExecTry tells aborts, script exceptions and runtime errors
    // apart by it. The call stack is taken now, while the frames of the failed calls are still in
    // place.
    if (dynamic_cast<EkpsAbort *>(&e)) {
      EkpsAbort x = EkpsAbort::CreatePos(raw, line, col);
      x.SetCallStack(CallStackText());
      throw x;
    }
    if (dynamic_cast<EkpsScriptException *>(&e)) {
      EkpsScriptException x = EkpsScriptException::CreatePos(raw, line, col);
      x.SetCallStack(CallStackText());
      throw x;
    }
    EkpsRuntimeError x = EkpsRuntimeError::CreatePos(raw, line, col);
    x.SetCallStack(CallStackText());
    throw x;
  } catch (EAbort &) {
    throw;
  } catch (std::exception &e) {
    // Exceptions from host functions and libraries become runtime errors with the position of the
    // calling node. Something thrown that does not derive from std::exception matches none of
    // these handlers and passes through as it is.
    EkpsRuntimeError x = EkpsRuntimeError::CreatePos(ExceptionText(e), line, col);
    x.SetCallStack(CallStackText());
    throw x;
  }
}

inline void TkpsInterpreter::CheckNativeStack()
{
  // the frame address, not a local's: sanitizers may keep locals on a separate fake stack
  const char *here = static_cast<const char *>(__builtin_frame_address(0));
  // FMaxDepth counts calls, but how much native stack a call takes depends on how deeply its
  // expressions nest. This test stops a recursion whose stack runs low before the call count
  // reaches its limit.
  const char *limit = StackLimit();
  if (limit && here < limit) [[unlikely]]
    NativeStackExhausted();
}

// Reports the depth actually reached, not the configured limit. It throws EkpsAbort like the depth
// test in EnterRoutine, so both end the script in the same way.
void TkpsInterpreter::NativeStackExhausted()
{
  throw EkpsAbort(QStringLiteral("Aufruftiefe %1 überschritten (Rekursion ohne Ende?).")
                        .arg(NumInterpreter(FActive)));
}

void TkpsInterpreter::ExecCompound(TkpsCompound *ACompound)
{
  if (!ACompound)
    return;
  for (auto &s : ACompound->Stmts) {
    ExecStatement(s.get());
    // After Break, Continue or Exit the rest of the list is skipped, and the state stays set for
    // the enclosing loop or routine, which clears it.
    if (FFlow != TkpsFlow::flNormal)
      return;
  }
}

void TkpsInterpreter::ExecStatement(TkpsStmt *AStmt)
{
  // Null stands for an empty statement, such as a missing else part; ExecCase and the if statement
  // pass it on without a test of their own.
  if (!AStmt)
    return;
  // A block is neither counted as a step nor given an error position; the statements inside it
  // are.
  if (AStmt->NodeClass == TkpsNodeClass::ncCompound) {
    ExecCompound(static_cast<TkpsCompound *>(AStmt));
    return;
  }
  try {
    // Counted inside the try, so that an abort thrown by the step count gets the line of this
    // statement.
    CountStep(AStmt);
    ExecStatementInner(AStmt);
  } catch (...) {
    PositionError(AStmt);
  }
}

// Tells a loop whether to go on after its body. Break and Continue belong to the innermost loop
// and are used up here; Exit stays set, so that the enclosing loops and lists end too, until
// EnterRoutine, RunMain or Call clears it.
bool TkpsInterpreter::LoopProtocol()
{
  switch (FFlow) {
  case TkpsFlow::flBreak:
    FFlow = TkpsFlow::flNormal;
    return false;
  case TkpsFlow::flContinue:
    FFlow = TkpsFlow::flNormal;
    return true;
  case TkpsFlow::flExit:
    return false;
  default:
    return true;
  }
}

namespace {
// The routine a call of a script routine calls, or -1 for any other expression.
[[gnu::always_inline]] inline int RoutineCalled(const TkpsExpr *AExpr)
{
  // A routine named without parentheses is an identifier expression, not a call expression, so it
  // gives -1 here and is called by EvalIdent.
  if (AExpr->NodeClass != TkpsNodeClass::ncCallExpr)
    return -1;
  const TkpsExpr *callee = static_cast<const TkpsCallExpr *>(AExpr)->Callee.get();
  if (callee->NodeClass != TkpsNodeClass::ncIdentExpr)
    return -1;
  const TkpsBinding &b = static_cast<const TkpsIdentExpr *>(callee)->Binding;
  return b.Kind == TkpsBindingKind::bkRoutine ? b.Index : -1;
}
}  // namespace

// Stores a computed value. The target is located only now: a call in the value may have moved
// storage.
inline void TkpsInterpreter::Assign(TkpsExpr *ATarget, TkpsValue &&AValue)
{
  // The ways are tried from the cheapest to the most general: a variable, a field or element
  // reached directly, a property of a host object, and finally a resolved path. Each earlier way
  // declines before it has run anything with an effect, so the next one can start over without
  // evaluating an index twice.
  if (ATarget->NodeClass == TkpsNodeClass::ncIdentExpr) {
    // a variable, the commonest target, without the way through DirectTarget
    const TkpsBinding &b = static_cast<TkpsIdentExpr *>(ATarget)->Binding;
    if (b.Kind == TkpsBindingKind::bkLocal || b.Kind == TkpsBindingKind::bkGlobal) {
      TkpsValue *p = ValuePtr(b);
      if (!StoreSameScalar(*p, b.TypeRef, std::move(AValue)))
        *p = KpsCoerceValue(AValue, b.TypeRef);
      return;
    }
  }
  if (TkpsValue *p = DirectTarget(ATarget)) {
    // Copied at once: FDirectType is a member that the next DirectTarget call overwrites.
    TkpsType *type = FDirectType;
    if (!StoreSameScalar(*p, type, std::move(AValue)))
      *p = KpsCoerceValue(AValue, type);
    return;
  }
  if (AssignHostMember(ATarget, AValue))
    return;
  const TkpsRef ref = ResolveTarget(ATarget);
  WriteTarget(ref, AValue);
}

// Inlined into ExecStatement: one call per statement instead of two.
[[gnu::always_inline]] inline void TkpsInterpreter::ExecStatementInner(TkpsStmt *AStmt)
{
  switch (AStmt->NodeClass) {
  case TkpsNodeClass::ncAssign: {
    auto *s = static_cast<TkpsAssign *>(AStmt);
    TkpsExpr *const source = s->Value.get();
    TkpsExpr *const target = s->Target.get();
    int64_t number;
    bool isInt;
    TkpsBinaryExpr *binary = nullptr;
    if (source->NodeClass == TkpsNodeClass::ncBinaryExpr) {
      binary = static_cast<TkpsBinaryExpr *>(source);
      const TkpsBinaryOp op = binary->Op;
      // The operators before boEq give a number, so an integer in flat form can be assigned
      // directly. A comparison also has an IntCode, but its 1 or 0 stands for a Boolean; it is
      // left to Evaluate, which makes one of it.
      if (binary->IntCode && op < TkpsBinaryOp::boEq)
        isInt = RunIntCode(*binary->IntCode, number);
      else
        isInt = !binary->IntNever && op != TkpsBinaryOp::boDivide && op <= TkpsBinaryOp::boShr &&
                TryInt(source, number);
    } else {
      // a variable or literal holding an integer (Result := n)
      isInt = LeafInt(source, number) > 0;
    }
    if (isInt) {
      // integer arithmetic into an integer variable: no value is built on the way
      if (target->NodeClass == TkpsNodeClass::ncIdentExpr) {
        const TkpsBinding &b = static_cast<TkpsIdentExpr *>(target)->Binding;
        if (b.Kind == TkpsBindingKind::bkLocal || b.Kind == TkpsBindingKind::bkGlobal) {
          TkpsValue *p = ValuePtr(b);
          if (p->Kind == TkpsKind::nkInt && b.TypeRef && b.TypeRef->Kind == TkpsTypeKind::ntInt) {
            p->I = number;
            return;
          }
        }
      }
      Assign(target, MakeInt(number));
    } else if (binary && binary->Op < TkpsBinaryOp::boEq) {
      // the integer lane has had its try: straight to the operation
      Assign(target, EvalBinaryGuarded(binary));
    } else if (const int routine = RoutineCalled(source); routine >= 0) {
      Assign(target, EvalRoutineCall(static_cast<TkpsCallExpr *>(source), routine));
    } else {
      Assign(target, Evaluate(source));
    }
    return;
  }
  case TkpsNodeClass::ncExprStmt:
    Evaluate(static_cast<TkpsExprStmt *>(AStmt)->Expr.get());
    return;
  case TkpsNodeClass::ncIf: {
    auto *s = static_cast<TkpsIf *>(AStmt);
    if (Condition(s->Cond.get()))
      ExecStatement(s->ThenStmt.get());
    else
      ExecStatement(s->ElseStmt.get());
    return;
  }
  case TkpsNodeClass::ncWhile: {
    auto *s = static_cast<TkpsWhile *>(AStmt);
    for (;;) {
      if (!Condition(s->Cond.get()))
        break;
      ExecStatement(s->Body.get());
      if (!LoopProtocol())
        break;
      // The loop counts one step per pass in addition to the one ExecStatement counted on entry.
      // Even a loop with an empty body therefore reaches the step limit and notices a stop
      // request.
      CountStep(AStmt);
    }
    return;
  }
  case TkpsNodeClass::ncRepeat: {
    auto *s = static_cast<TkpsRepeat *>(AStmt);
    for (;;) {
      ExecCompound(s->Body.get());
      // Continue makes LoopProtocol return true, so the condition below is still tested after it;
      // only Break and Exit leave the loop without testing.
      if (!LoopProtocol())
        break;
      CountStep(AStmt);
      if (Condition(s->Cond.get()))
        break;
    }
    return;
  }
  case TkpsNodeClass::ncFor:
    ExecFor(static_cast<TkpsFor *>(AStmt));
    return;
  case TkpsNodeClass::ncForIn:
    ExecForIn(static_cast<TkpsForIn *>(AStmt));
    return;
  case TkpsNodeClass::ncCase:
    ExecCase(static_cast<TkpsCase *>(AStmt));
    return;
  case TkpsNodeClass::ncTry:
    ExecTry(static_cast<TkpsTry *>(AStmt));
    return;
  case TkpsNodeClass::ncRaise:
    ExecRaise(static_cast<TkpsRaise *>(AStmt));
    return;
  case TkpsNodeClass::ncBreak:
    FFlow = TkpsFlow::flBreak;
    return;
  case TkpsNodeClass::ncContinue:
    FFlow = TkpsFlow::flContinue;
    return;
  case TkpsNodeClass::ncExit: {
    auto *s = static_cast<TkpsExit *>(AStmt);
    // Exit with a value writes it to the variable of ResultBinding, converted to its type, before
    // the flow changes. When that binding is no variable, the expression is still evaluated but
    // its value is dropped.
    if (s->Value) {
      const TkpsValue v = Evaluate(s->Value.get());
      if (TkpsValue *p = ValuePtr(s->ResultBinding))
        *p = KpsCoerceValue(v, s->ResultBinding.TypeRef);
    }
    FFlow = TkpsFlow::flExit;
    return;
  }
  default:
    Raise(QStringLiteral("Unbekannte Anweisung."));
  }
}

void TkpsInterpreter::ExecFor(TkpsFor *AStmt)
{
  const TkpsBinding &b = static_cast<TkpsIdentExpr *>(AStmt->Variable.get())->Binding;
  // Both bounds are evaluated once, the start first, and before the loop variable is written. A
  // body that changes n in a loop from 1 to n does not change the number of passes.
  const TkpsValue from = Evaluate(AStmt->FromExpr.get());
  int64_t start, end;
  const bool chars = from.Kind == TkpsKind::nkString;
  if (chars) {
    const QString a = from.AsString();
    const QString z = Evaluate(AStmt->ToExpr.get()).AsString();
    if (a.isEmpty() || z.isEmpty())
      Raise(QStringLiteral("Eine Zeichen-Schleife braucht ein Zeichen als Start und als Ende."));
    // A loop over characters counts UTF-16 code units: from 'a' to 'e' it runs from 97 to 101. Of
    // a longer string the first unit is used.
    start = a.at(0).unicode();
    end = z.at(0).unicode();
  } else {
    start = from.AsInt();
    end = Evaluate(AStmt->ToExpr.get()).AsInt();
  }
  const bool down = AStmt->Down;
  // An empty range, such as 3 to 1 counting up, leaves the loop variable as it was.
  if (down ? start < end : start > end)
    return;
  // The counter lives apart from the script variable, so an assignment to the variable in the body
  // does not alter the passes; it is overwritten at the next one. The variable's storage is
  // located anew each time, as the body may have moved it.
  for (int64_t counter = start;;) {
    TkpsValue *p = ValuePtr(b);
    if (chars)
      *p = TkpsValue::FromString(QString(QChar(static_cast<char16_t>(counter))));
    else if (p->Kind == TkpsKind::nkInt)
      p->I = counter;
    else
      *p = TkpsValue::FromInt(counter);
    ExecStatement(AStmt->Body.get());
    if (!LoopProtocol())
      break;
    CountStep(AStmt);
    // stop at the bound before stepping, so the counter never runs past the 64-bit range
    if (counter == end)
      break;
    counter += down ? -1 : 1;
  }
}

void TkpsInterpreter::ExecForIn(TkpsForIn *AStmt)
{
  const TkpsBinding &b = static_cast<TkpsIdentExpr *>(AStmt->Variable.get())->Binding;
  const TkpsValue coll = Evaluate(AStmt->Collection.get());
  // The loop variable is located at each store, not once before the loop, because the body may run
  // code that moves storage. The item is converted to the variable's declared type.
  auto store = [&](const TkpsValue &AItem) { *ValuePtr(b) = KpsCoerceValue(AItem, b.TypeRef); };
  auto step = [&]() -> bool {
    ExecStatement(AStmt->Body.get());
    if (!LoopProtocol())
      return false;
    CountStep(AStmt);
    return true;
  };
  switch (coll.Kind) {
  case TkpsKind::nkString: {
    const QString s = coll.S;
    for (QChar c : s) {
      store(TkpsValue::FromString(QString(c)));
      if (!step())
        break;
    }
    return;
  }
  case TkpsKind::nkArray: {
    const IkpsDataRef holder = coll.Ref;
    IkpsArray *a = coll.ArrayData();
    // The length is taken once, so items the body appends are not visited. The holder above keeps
    // the array data alive when the body assigns something else to the variable it came from.
    const int64_t count = a->GetCount();
    for (int64_t i = 0; i < count; ++i) {
      store(*a->ItemPtr(i));
      if (!step())
        break;
    }
    return;
  }
  case TkpsKind::nkObject: {
    // A host object can be walked when it has a Count member and a default indexed property; the
    // empty name passed to KpsGetIndexed asks for the default one. Count is read once, and the
    // indexes run from 0 to Count - 1.
    QObject *obj = LiveObject(coll.Obj);
    TkpsValue countValue;
    if (!obj || !KpsGetMember(obj, QStringLiteral("Count"), countValue))
      Raise(QStringLiteral("for-in über %1 ist nicht möglich.").arg(KpsClassName(obj)));
    const int64_t count = countValue.AsInt();
    for (int64_t i = 0; i < count; ++i) {
      const TkpsValue index = TkpsValue::FromInt(i);
      TkpsValue item;
      if (!KpsGetIndexed(obj, QString(), TkpsArgs(&index, 1), item))
        Raise(QStringLiteral("%1 hat keine Standardeigenschaft mit Index.").arg(KpsClassName(obj)));
      store(item);
      if (!step())
        break;
    }
    return;
  }
  default:
    Raise(QStringLiteral("for-in über %1 ist nicht möglich.").arg(coll.KindName()));
  }
}

bool TkpsInterpreter::InSet(const TkpsValue &AValue, TkpsSetExpr *ASet)
{
  for (auto &e : ASet->Elements) {
    const TkpsValue low = Evaluate(e.Low.get());
    if (!e.High) {
      if (KpsValuesEqual(AValue, low))
        return true;
      continue;
    }
    const TkpsValue high = Evaluate(e.High.get());
    if (KpsCompareValues(AValue, low) >= 0 && KpsCompareValues(AValue, high) <= 0)
      return true;
  }
  return false;
}

void TkpsInterpreter::ExecCase(TkpsCase *AStmt)
{
  // The selector is evaluated once and then compared with the labels in source order. The first
  // match runs its branch and ends the statement, so when labels overlap the earlier branch wins.
  // Label ranges include both ends.
  const TkpsValue value = Evaluate(AStmt->Expr.get());
  for (auto &branch : AStmt->Branches) {
    bool match = false;
    for (auto &label : branch->Labels) {
      const TkpsValue low = Evaluate(label.Low.get());
      if (!label.High) {
        match = KpsValuesEqual(value, low);
      } else {
        const TkpsValue high = Evaluate(label.High.get());
        match = KpsCompareValues(value, low) >= 0 && KpsCompareValues(value, high) <= 0;
      }
      if (match)
        break;
    }
    if (match) {
      ExecStatement(branch->Stmt.get());
      return;
    }
  }
  ExecStatement(AStmt->ElseStmt.get());
}

void TkpsInterpreter::ExecTry(TkpsTry *AStmt)
{
  if (AStmt->FinallyBody) {
    // The finally part runs for any exception, aborts included, which is why this catches
    // everything and keeps it for later. An exception thrown by the finally block itself leaves
    // before the rethrow and so takes the place of this one.
    std::exception_ptr pending;
    try {
      ExecCompound(AStmt->Body.get());
    } catch (...) {
      pending = std::current_exception();
    }
    const TkpsFlow saved = FFlow;
    // With an Exit or Break from the body still set, ExecCompound would leave the finally block
    // after its first statement. The transfer is put aside and resumed below.
    FFlow = TkpsFlow::flNormal;
    ExecCompound(AStmt->FinallyBody.get());
    if (pending) {
      // the exception goes on; a transfer begun in the finally block does not outlive it
      FFlow = TkpsFlow::flNormal;
      std::rethrow_exception(pending);
    }
    // A Break, Continue or Exit started in the finally block wins over the one from the body; if
    // it started none, the body's transfer goes on.
    if (FFlow == TkpsFlow::flNormal)
      FFlow = saved;
    return;
  }

  const size_t depth = FDepth;
  const int active = FActive;
  TkpsFrame *frame = FFrame;
  std::unique_ptr<TkpsExceptionInfo> info;
  try {
    ExecCompound(AStmt->Body.get());
    return;
  } catch (EkpsAbort &) {
    // Stop requests and the step and depth limits arrive as EkpsAbort and pass by the handler, so
    // a script cannot carry on by catching them. These two clauses have to stand before the one
    // for std::exception to take effect.
    throw;
  } catch (EAbort &) {
    throw;
  } catch (std::exception &e) {
    bool scriptError = false;
    int line = 0;
    // The exception object ends with this catch block, so its text, class name and line are copied
    // into an info object now. The handler runs after the block and works on that copy.
    const QString message = ExceptionText(e, &scriptError, &line);
    QString cls;
    if (dynamic_cast<const EkpsScriptException *>(&e))
      cls = QStringLiteral("Exception");
    else if (const auto *pe = dynamic_cast<const Exception *>(&e))
      cls = pe->ClassName();
    else
      cls = QStringLiteral("EkpsRuntimeError");
    info = std::make_unique<TkpsExceptionInfo>(message, cls, scriptError ? line : 0);
  }
  // frames of the failed calls are gone already; make sure the handler runs in ours
  while (FDepth > depth)
    ReleaseFrame(*FFrames[--FDepth]);
  // Set back to the saved number, because the loop above releases frames without counting FActive
  // down.
  FActive = active;
  FFrame = frame;
  FFlow = TkpsFlow::flNormal;
  // The plain pointer stays valid after the move: FExceptions becomes the owner, and the list
  // holds pointers, so growing it does not move the info object.
  TkpsExceptionInfo *raw = info.get();
  FExceptions.push_back(std::move(info));
  // Runs at the end of the handler, also when the handler itself raises. It clears the on-variable
  // and takes this exception off FExceptions, so that a bare raise or ExceptionMessage refers to
  // the enclosing handler's exception again.
  struct THandlerEnd {
    TkpsInterpreter &I;
    TkpsTry *Stmt;
    TkpsExceptionInfo *Info;
    ~THandlerEnd()
    {
      if (!Stmt->OnVarName.isEmpty())
        if (TkpsValue *p = I.ValuePtr(Stmt->OnVar))
          *p = TkpsValue::Null();
      // copies of the on-variable may survive the handler: they read as nil from now on
      for (auto it = I.FExceptions.begin(); it != I.FExceptions.end(); ++it)
        if (it->get() == Info) {
          // Ownership passes from FExceptions to the released objects. The info is not deleted
          // here, since the script may have stored it elsewhere; SweepFreed destroys it once no
          // global refers to it.
          TkpsExceptionInfo *obj = it->release();
          I.FExceptions.erase(it);
          I.FFreed.insert(obj);
          I.FFreedObjects.emplace_back(obj);
          break;
        }
    }
  } end{*this, AStmt, raw};
  if (AStmt->OnStmt) {
    if (!AStmt->OnVarName.isEmpty())
      *ValuePtr(AStmt->OnVar) = TkpsValue::FromObject(raw);
    ExecStatement(AStmt->OnStmt.get());
  } else {
    ExecCompound(AStmt->ExceptBody.get());
  }
}

void TkpsInterpreter::ExecRaise(TkpsRaise *AStmt)
{
  QString message;
  if (AStmt->Expr) {
    const TkpsValue v = Evaluate(AStmt->Expr.get());
    // An exception object gives its message, for example when a handler raises its own variable
    // again. Other values are taken as text; that covers Exception.Create('x'), whose value in
    // CallMethod is simply the string.
    if (v.Kind == TkpsKind::nkObject && qobject_cast<TkpsExceptionInfo *>(v.Obj))
      message = static_cast<TkpsExceptionInfo *>(v.Obj)->Message();
    else
      message = v.AsString();
  } else {
    // A bare raise takes the message of the innermost running handler. The new error gets the
    // position of this raise statement, not that of the original failure.
    if (FExceptions.empty())
      Raise(QStringLiteral("raise ohne Ausdruck ist nur in einem except-Block möglich."));
    message = FExceptions.back()->Message();
  }
  EkpsScriptException x = EkpsScriptException::CreatePos(message, AStmt->Line, AStmt->Col);
  x.SetCallStack(CallStackText());
  throw x;
}

// ---- expressions -------------------------------------------------------------------------

// The fast lane for the arithmetic and the conditions of loops: an expression made only of
// literals, constants, variables and elements of array variables, joined by integer operators
// (or compared, negated, and-ed), is computed on plain integers without building a value for
// every node. None of these parts has an effect, so when one of them turns out to be something
// else (a float, a string, a call, an index out of range, a zero divisor), the lane gives up
// and the general evaluation starts the expression afresh and reports what it finds.

// The stored value of a variable, constant, literal or array element read without effects;
// nullptr for anything else.
const TkpsValue *TkpsInterpreter::PlainOperand(const TkpsExpr *AExpr)
{
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncLiteral:
    return &static_cast<const TkpsLiteral *>(AExpr)->Value;
  case TkpsNodeClass::ncIdentExpr: {
    const TkpsBinding &b = static_cast<const TkpsIdentExpr *>(AExpr)->Binding;
    if (b.Kind == TkpsBindingKind::bkLocal || b.Kind == TkpsBindingKind::bkGlobal)
      return ValuePtr(b);
    if (b.Kind == TkpsBindingKind::bkConst)
      return &b.Value;
    return nullptr;
  }
  case TkpsNodeClass::ncIndexExpr: {
    const auto *ix = static_cast<const TkpsIndexExpr *>(AExpr);
    // One index on a variable is read in place. Several indexes or a computed base would need
    // intermediate values, so they go to the general evaluation.
    if (ix->Indexes.size() != 1 || ix->Base->NodeClass != TkpsNodeClass::ncIdentExpr)
      return nullptr;
    const TkpsBinding &b = static_cast<const TkpsIdentExpr *>(ix->Base.get())->Binding;
    if (b.Kind != TkpsBindingKind::bkLocal && b.Kind != TkpsBindingKind::bkGlobal)
      return nullptr;
    const TkpsValue *base = ValuePtr(b);
    if (base->Kind != TkpsKind::nkArray)
      return nullptr;
    int64_t index;
    // The index may itself be an integer expression with array elements, as in A[B[i] + 1].
    // Nothing on this way calls script or host code, so the base pointer found above stays valid.
    if (!TryInt(ix->Indexes[0].get(), index))
      return nullptr;
    IkpsArray *a = base->ArrayData();
    // With a lower bound of 1, index 3 is position 2. A position outside the array gives nullptr
    // and no error here; the general evaluation runs into the same index and reports it.
    const int64_t pos = KpsIntSub(index, a->GetLow());
    if (pos < 0 || pos >= a->GetCount())
      return nullptr;
    return a->ItemPtr(pos);
  }
  default:
    return nullptr;
  }
}

namespace {
// Wrapping 64-bit arithmetic, inline for the fast lane (the same results as KpsIntAdd & co.).
inline int64_t WrapAdd(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) + static_cast<uint64_t>(B)); }
// Like the other two, it calculates in uint64_t, because overflow of signed numbers is undefined
// in C++. The lowest 64-bit number minus 1 wraps to the highest.
inline int64_t WrapSub(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) - static_cast<uint64_t>(B)); }
inline int64_t WrapMul(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) * static_cast<uint64_t>(B)); }
// div and mod for a divisor already known to be nonzero, inline (KpsIntDiv and KpsIntMod give
// the same results; -1 is apart because INT64_MIN / -1 overflows)
inline int64_t WrapDiv(int64_t A, int64_t B) { return B == -1 ? WrapSub(0, A) : A / B; }
// A division by -1 leaves no remainder, and taking it apart avoids INT64_MIN % -1, which
// overflows. Otherwise the sign follows the dividend: -7 mod 3 is -1.
inline int64_t WrapMod(int64_t A, int64_t B) { return B == -1 ? 0 : A % B; }
}  // namespace

// A variable, constant or literal read in place (they are most operands, and a call per
// operand would cost more than the read): 1 with its integer, 0 when it holds something else,
// -1 when the expression is no such operand.
[[gnu::always_inline]] inline int TkpsInterpreter::LeafInt(const TkpsExpr *AExpr, int64_t &AValue)
{
  const TkpsValue *p;
  if (AExpr->NodeClass == TkpsNodeClass::ncIdentExpr) {
    const TkpsBinding &b = static_cast<const TkpsIdentExpr *>(AExpr)->Binding;
    if (b.Kind == TkpsBindingKind::bkLocal || b.Kind == TkpsBindingKind::bkGlobal)
      p = ValuePtr(b);
    else if (b.Kind == TkpsBindingKind::bkConst)
      p = &b.Value;
    else
      return 0;
  } else if (AExpr->NodeClass == TkpsNodeClass::ncLiteral) {
    p = &static_cast<const TkpsLiteral *>(AExpr)->Value;
  } else {
    return -1;
  }
  // AValue is written only together with the result 1. An identifier bound to a routine or host
  // variable has already given 0, not -1, so callers stop there and do not look further: reading
  // such a name would be a call.
  if (p->Kind != TkpsKind::nkInt)
    return 0;
  AValue = p->I;
  return 1;
}

namespace {
// One operation of the integer lane; false where the general evaluation must decide (a zero
// divisor). Comparisons give 1 or 0.
[[gnu::always_inline]] inline bool IntStepOp(TkpsIntOp AOp, int64_t a, int64_t b, int64_t &AValue)
{
  // Both operands come by value, so AValue may be the very place the left one was read from, as
  // RunIntSteps does with the top of its stack. A zero divisor gives false, and the general
  // evaluation then raises the division error with its position.
  switch (AOp) {
  case TkpsIntOp::ioAdd: AValue = WrapAdd(a, b); return true;
  case TkpsIntOp::ioSub: AValue = WrapSub(a, b); return true;
  case TkpsIntOp::ioMul: AValue = WrapMul(a, b); return true;
  case TkpsIntOp::ioDiv:
    if (b == 0)
      return false;
    AValue = WrapDiv(a, b);
    return true;
  case TkpsIntOp::ioMod:
    if (b == 0)
      return false;
    AValue = WrapMod(a, b);
    return true;
  case TkpsIntOp::ioAnd: AValue = a & b; return true;
  case TkpsIntOp::ioOr: AValue = a | b; return true;
  case TkpsIntOp::ioXor: AValue = a ^ b; return true;
  case TkpsIntOp::ioShl: AValue = KpsIntShl(a, b); return true;
  case TkpsIntOp::ioShr: AValue = KpsIntShr(a, b); return true;
  case TkpsIntOp::ioEq: AValue = a == b; return true;
  case TkpsIntOp::ioNe: AValue = a != b; return true;
  case TkpsIntOp::ioLt: AValue = a < b; return true;
  case TkpsIntOp::ioLe: AValue = a <= b; return true;
  case TkpsIntOp::ioGt: AValue = a > b; return true;
  case TkpsIntOp::ioGe: AValue = a >= b; return true;
  default: return false;
  }
}

// An integer operator (not a comparison) of the tree walk.
[[gnu::always_inline]] inline bool IntOp(TkpsBinaryOp AOp, int64_t a, int64_t b, int64_t &AValue)
{
  // Refuses operators that have no integer counterpart, and comparisons too, because their 1 or 0
  // stands for a Boolean and must not pass as an integer.
  TkpsIntOp op;
  return KpsIntOpOf(AOp, op) && op < TkpsIntOp::ioEq && IntStepOp(op, a, b, AValue);
}
}  // namespace

// The flat form of an integer expression (see TkpsIntCode): the same result as the tree walk
// below, with one step per operand instead of a call per node.
[[gnu::always_inline]] inline bool TkpsInterpreter::RunIntCode(const TkpsIntCode &ACode, int64_t &AValue)
{
  if (!ACode.Pair)
    return RunIntSteps(ACode, AValue);
  // The short way for exactly two operands, without a stack. The fetch treats each source other
  // than a constant as a local variable, so Pair may be set only when both steps read locals or
  // constants. For n - 1 with n = 5 the first step gives 5, the second gives 1 along with the
  // subtraction, and the result is 4.
  const auto fetch = [this](const TkpsIntStep &AStep, int64_t &AResult) __attribute__((always_inline)) -> bool {
    if (AStep.Src == TkpsIntSrc::isConst) {
      AResult = AStep.Value;
      return true;
    }
    const TkpsValue *p = LocalPtr(static_cast<size_t>(AStep.Index));
    if (p->Kind != TkpsKind::nkInt)
      return false;
    AResult = p->I;
    return true;
  };
  const TkpsIntStep *s = ACode.Steps.data();
  int64_t a, b;
  if (!fetch(s[0], a) || !fetch(s[1], b))
    return false;
  return IntStepOp(s[1].Op, a, b, AValue);
}

bool TkpsInterpreter::RunIntSteps(const TkpsIntCode &ACode, int64_t &AValue)
{
  // A small stack machine. Each binary step fetches its right operand and applies it to the top,
  // which holds the left one. For a + b * c with 2, 3 and 4: push 2, push 3, multiply the top by 4
  // to get 12, then pop 12 and add it to 2, giving 14. The code must never need more than
  // KMaxStack entries, as the pushes rely on it.
  int64_t stack[TkpsIntCode::KMaxStack];
  int64_t *top = stack;
  const TkpsIntStep *s = ACode.Steps.data();
  const TkpsIntStep *const end = s + ACode.Steps.size();
  // operand fetches, one per source
#define KPS_FETCH_STACK x = *top--
// When the variable holds no integer, this leaves RunIntSteps with false. Nothing outside the
// local stack has been written by then, so the general evaluation can begin the expression anew.
#define KPS_FETCH_LOCAL                                                   \
  {                                                                       \
    const TkpsValue *p = LocalPtr(static_cast<size_t>(s->Index));         \
    if (p->Kind != TkpsKind::nkInt)                                       \
      return false;                                                       \
    x = p->I;                                                             \
  }
#define KPS_FETCH_GLOBAL                                                  \
  {                                                                       \
    const TkpsValue &v = FGlobals[static_cast<size_t>(s->Index)];         \
    if (v.Kind != TkpsKind::nkInt)                                        \
      return false;                                                       \
    x = v.I;                                                              \
  }
#define KPS_FETCH_CONST x = s->Value
// Serves operands that are neither local, global nor constant, such as array elements.
// PlainOperand may come back to this function for the index; that inner run has a stack of its
// own.
#define KPS_FETCH_PLAIN                                                   \
  {                                                                       \
    const TkpsValue *p = PlainOperand(s->Node);                           \
    if (!p || p->Kind != TkpsKind::nkInt)                                 \
      return false;                                                       \
    x = p->I;                                                             \
  }
  // the first step pushes an operand (the leftmost one)
  {
    // The first step has no left operand to work on, so it only pushes. A source that expects
    // something on the stack makes no sense here and gives false.
    int64_t x;
    switch (s->Src) {
    case TkpsIntSrc::isLocal: KPS_FETCH_LOCAL; break;
    case TkpsIntSrc::isConst: KPS_FETCH_CONST; break;
    case TkpsIntSrc::isGlobal: KPS_FETCH_GLOBAL; break;
    case TkpsIntSrc::isPlain: KPS_FETCH_PLAIN; break;
    default: return false;
    }
    *top = x;
    ++s;
  }
  // one case per operation and source: the operand is fetched and the operation applied
  // without a second dispatch
#define KPS_INT_STEP(OP, SRC, FETCH, APPLY)                     \
  case KpsIntStepCode(TkpsIntOp::OP, TkpsIntSrc::SRC): {        \
    int64_t x;                                                  \
    FETCH;                                                      \
    APPLY;                                                      \
    break;                                                      \
  }
#define KPS_INT_OP(OP, APPLY)                                   \
  KPS_INT_STEP(OP, isStack, KPS_FETCH_STACK, APPLY)             \
  KPS_INT_STEP(OP, isLocal, KPS_FETCH_LOCAL, APPLY)             \
  KPS_INT_STEP(OP, isGlobal, KPS_FETCH_GLOBAL, APPLY)           \
  KPS_INT_STEP(OP, isConst, KPS_FETCH_CONST, APPLY)             \
  KPS_INT_STEP(OP, isPlain, KPS_FETCH_PLAIN, APPLY)
  for (; s != end; ++s) {
    // Code joins operation and source in one number through KpsIntStepCode, so a single switch
    // picks both. It must be computed by the same function as the case labels.
    switch (s->Code) {
      KPS_INT_OP(ioPush, *++top = x)
#define KPS_INT_APPLY(OP) KPS_INT_OP(OP, if (!IntStepOp(TkpsIntOp::OP, *top, x, *top)) return false)
      KPS_INT_APPLY(ioAdd)
      KPS_INT_APPLY(ioSub)
      KPS_INT_APPLY(ioMul)
      KPS_INT_APPLY(ioDiv)
      KPS_INT_APPLY(ioMod)
      KPS_INT_APPLY(ioAnd)
      KPS_INT_APPLY(ioOr)
      KPS_INT_APPLY(ioXor)
      KPS_INT_APPLY(ioShl)
      KPS_INT_APPLY(ioShr)
      KPS_INT_APPLY(ioEq)
      KPS_INT_APPLY(ioNe)
      KPS_INT_APPLY(ioLt)
      KPS_INT_APPLY(ioLe)
      KPS_INT_APPLY(ioGt)
      KPS_INT_APPLY(ioGe)
#undef KPS_INT_APPLY
    case KpsIntStepCode(TkpsIntOp::ioNeg, TkpsIntSrc::isNone):
      *top = WrapSub(0, *top);
      break;
    // On an integer, not flips the bits: not 0 is -1. EvalUnary does the same in the general
    // evaluation.
    case KpsIntStepCode(TkpsIntOp::ioNot, TkpsIntSrc::isNone):
      *top = ~*top;
      break;
    default:
      return false;
    }
  }
#undef KPS_INT_OP
#undef KPS_INT_STEP
#undef KPS_FETCH_STACK
#undef KPS_FETCH_LOCAL
#undef KPS_FETCH_GLOBAL
#undef KPS_FETCH_CONST
#undef KPS_FETCH_PLAIN
  AValue = *top;
  return true;
}

bool TkpsInterpreter::TryInt(const TkpsExpr *AExpr, int64_t &AValue)
{
  const auto operand = [this](const TkpsExpr *AOperand, int64_t &AResult) __attribute__((always_inline)) -> bool {
    const int leaf = LeafInt(AOperand, AResult);
    if (leaf >= 0)
      return leaf > 0;
    // an operation on two integer leaves (i * i, i div 3) right here, without a call; anything
    // else, including a leaf that holds no integer, goes through the full test below
    if (AOperand->NodeClass == TkpsNodeClass::ncBinaryExpr) {
      const auto *e = static_cast<const TkpsBinaryExpr *>(AOperand);
      int64_t a, b;
      if (LeafInt(e->Left.get(), a) > 0 && LeafInt(e->Right.get(), b) > 0 && IntOp(e->Op, a, b, AResult))
        return true;
    }
    // a call is never read in place (PlainOperand has no such case): no need to ask
    if (AOperand->NodeClass == TkpsNodeClass::ncCallExpr)
      return false;
    return TryInt(AOperand, AResult);
  };
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncBinaryExpr: {
    const auto *e = static_cast<const TkpsBinaryExpr *>(AExpr);
    const TkpsBinaryOp op = e->Op;
    if (op >= TkpsBinaryOp::boEq)
      return false;  // a comparison has a Boolean value
    // A flat form, where there is one, settles the question alone, and IntNever marks an
    // expression that cannot give an integer. With neither mark the tree is walked operand by
    // operand.
    if (e->IntCode)
      return RunIntCode(*e->IntCode, AValue);
    if (e->IntNever)
      return false;
    switch (op) {
    case TkpsBinaryOp::boAdd:
    case TkpsBinaryOp::boSub:
    case TkpsBinaryOp::boMul:
    case TkpsBinaryOp::boIntDiv:
    case TkpsBinaryOp::boMod:
    case TkpsBinaryOp::boAnd:
    case TkpsBinaryOp::boOr:
    case TkpsBinaryOp::boXor:
    case TkpsBinaryOp::boShl:
    case TkpsBinaryOp::boShr:
      break;
    default:
      return false;
    }
    int64_t a, b;
    // Both sides are read before the operation, also for and and or. On integers these are bit
    // operations that need both operands, and reading them has no effect that an early exit would
    // have to avoid.
    if (!operand(e->Left.get(), a) || !operand(e->Right.get(), b))
      return false;
    return IntOp(op, a, b, AValue);
  }
  case TkpsNodeClass::ncUnaryExpr: {
    const auto *e = static_cast<const TkpsUnaryExpr *>(AExpr);
    if (e->IntCode)
      return RunIntCode(*e->IntCode, AValue);
    if (e->IntNever)
      return false;
    int64_t v;
    if (!operand(e->Operand.get(), v))
      return false;
    // Negation wraps, so the lowest 64-bit number stays itself. Unary plus gives the operand
    // unchanged.
    AValue = e->Op == TkpsUnaryOp::uoNeg ? WrapSub(0, v) : e->Op == TkpsUnaryOp::uoNot ? ~v : v;
    return true;
  }
  case TkpsNodeClass::ncIdentExpr:
  case TkpsNodeClass::ncLiteral:
    return operand(AExpr, AValue);
  default: {
    const TkpsValue *p = PlainOperand(AExpr);
    if (!p || p->Kind != TkpsKind::nkInt)
      return false;
    AValue = p->I;
    return true;
  }
  }
}

// TryInt with a variable or literal read in place: most operands and arguments are such
// leaves, and for them the call into TryInt would cost more than the read.
[[gnu::always_inline]] inline bool TkpsInterpreter::QuickInt(const TkpsExpr *AExpr, int64_t &AValue)
{
  const int leaf = LeafInt(AExpr, AValue);
  if (leaf >= 0)
    return leaf > 0;
  if (AExpr->NodeClass == TkpsNodeClass::ncBinaryExpr) {
    const auto *e = static_cast<const TkpsBinaryExpr *>(AExpr);
    // The flat form of a comparison yields 1 or 0 for a Boolean, so only operators before boEq may
    // use it as an integer here.
    if (e->IntCode && e->Op < TkpsBinaryOp::boEq)
      return RunIntCode(*e->IntCode, AValue);
  }
  return TryInt(AExpr, AValue);
}

bool TkpsInterpreter::TryBool(const TkpsExpr *AExpr, bool &AValue)
{
  if (AExpr->NodeClass == TkpsNodeClass::ncBinaryExpr) {
    const auto *e = static_cast<const TkpsBinaryExpr *>(AExpr);
    const TkpsBinaryOp op = e->Op;
    if (op == TkpsBinaryOp::boAnd || op == TkpsBinaryOp::boOr) {
      // a Boolean left side decides alone when it can, as in the general evaluation
      bool l;
      if (!TryBool(e->Left.get(), l))
        return false;
      // One test for both operators: True decides an or, False decides an and. In (i <= n) and
      // (A[i] > 0) the element is not looked at once i has passed n. If the right side has to give
      // up, the general evaluation repeats the left one, which is harmless because the lane has no
      // effects.
      if (l == (op == TkpsBinaryOp::boOr)) {
        AValue = l;
        return true;
      }
      return TryBool(e->Right.get(), AValue);
    }
    // What remains are the six comparisons. Arithmetic, xor, in and is go to the general
    // evaluation.
    if (op < TkpsBinaryOp::boEq || op > TkpsBinaryOp::boGe)
      return false;
    if (e->IntCode) {
      int64_t result;
      if (!RunIntCode(*e->IntCode, result))
        return false;
      AValue = result != 0;
      return true;
    }
    if (e->IntNever)
      return false;
    int64_t a, b;
    if (!QuickInt(e->Left.get(), a) || !QuickInt(e->Right.get(), b))
      return false;
    switch (op) {
    case TkpsBinaryOp::boEq: AValue = a == b; return true;
    case TkpsBinaryOp::boNe: AValue = a != b; return true;
    case TkpsBinaryOp::boLt: AValue = a < b; return true;
    case TkpsBinaryOp::boLe: AValue = a <= b; return true;
    case TkpsBinaryOp::boGt: AValue = a > b; return true;
    default: AValue = a >= b; return true;
    }
  }
  if (AExpr->NodeClass == TkpsNodeClass::ncUnaryExpr) {
    const auto *e = static_cast<const TkpsUnaryExpr *>(AExpr);
    // Only the not of a Boolean is taken here. An integer operand makes the inner TryBool fail, so
    // that the general evaluation can flip its bits.
    if (e->Op != TkpsUnaryOp::uoNot || !TryBool(e->Operand.get(), AValue))
      return false;
    AValue = !AValue;
    return true;
  }
  const TkpsValue *p = PlainOperand(AExpr);
  if (!p || p->Kind != TkpsKind::nkBool)
    return false;
  AValue = p->I != 0;
  return true;
}

// A condition of if, while and repeat.
inline bool TkpsInterpreter::Condition(TkpsExpr *AExpr)
{
  bool value;
  if (AExpr->NodeClass == TkpsNodeClass::ncBinaryExpr) {
    // a comparison of integers in its flat form, without the way through TryBool; when an
    // operand holds no integer, straight to the general comparison
    auto *e = static_cast<TkpsBinaryExpr *>(AExpr);
    if (e->IntCode && e->Op >= TkpsBinaryOp::boEq) {
      int64_t result;
      if (RunIntCode(*e->IntCode, result))
        return result != 0;
      return EvalBinaryGuarded(e).AsBool();
    }
  }
  if (TryBool(AExpr, value))
    return value;
  return Evaluate(AExpr).AsBool();
}

TkpsValue TkpsInterpreter::Evaluate(TkpsExpr *AExpr)
{
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncBinaryExpr: {
    const auto *e = static_cast<TkpsBinaryExpr *>(AExpr);
    const TkpsBinaryOp op = e->Op;
    // The same flat form serves arithmetic and comparisons; the operator decides whether the
    // number becomes an integer value or a Boolean. When a lane gives up, control falls to
    // EvalBinaryGuarded, which starts again from the operands.
    if (e->IntCode) {
      int64_t value;
      if (RunIntCode(*e->IntCode, value))
        return op >= TkpsBinaryOp::boEq ? MakeBool(value != 0) : MakeInt(value);
    } else if (e->IntNever) {
      // no lane can take it
    } else if (op >= TkpsBinaryOp::boEq && op <= TkpsBinaryOp::boGe) {
      bool value;
      if (TryBool(AExpr, value))
        return MakeBool(value);
    } else if (op != TkpsBinaryOp::boDivide && op <= TkpsBinaryOp::boShr) {
      int64_t value;
      if (TryInt(AExpr, value))
        return MakeInt(value);
    }
    return EvalBinaryGuarded(static_cast<TkpsBinaryExpr *>(AExpr));
  }
  case TkpsNodeClass::ncLiteral:
    return static_cast<TkpsLiteral *>(AExpr)->Value;
  case TkpsNodeClass::ncIdentExpr: {
    // a variable that holds no object cannot fail: read it without the guard
    const TkpsBinding &b = static_cast<TkpsIdentExpr *>(AExpr)->Binding;
    if (b.Kind == TkpsBindingKind::bkLocal || b.Kind == TkpsBindingKind::bkGlobal) {
      // A variable holding an object leaves this switch and goes to EvaluateGeneral, where a
      // released object turns into nil.
      const TkpsValue *p = ValuePtr(b);
      if (p->Kind != TkpsKind::nkObject)
        return *p;
    }
    break;
  }
  case TkpsNodeClass::ncCallExpr: {
    // a call of a script routine, the commonest call, skips the general dispatch layers
    const int routine = RoutineCalled(AExpr);
    if (routine < 0)
      break;
    return EvalRoutineCall(static_cast<TkpsCallExpr *>(AExpr), routine);
  }
  default:
    break;
  }
  return EvaluateGeneral(AExpr);
}

// A binary operation with the error position of the general evaluation; no binary operation
// has an object as its value, so the guard of EvaluateGeneral is not needed.
TkpsValue TkpsInterpreter::EvalBinaryGuarded(TkpsBinaryExpr *AExpr)
{
  try {
    return EvalBinary(AExpr);
  } catch (...) {
    PositionError(AExpr);
  }
}

// Out of line, so the exception handling it needs does not weigh on the other fast lanes of
// Evaluate; the same result and error position as the general evaluation.
TkpsValue TkpsInterpreter::EvalRoutineCall(TkpsCallExpr *AExpr, int ARoutineIndex)
{
  try {
    TkpsValue result = EnterRoutine(FProgram->Routines[static_cast<size_t>(ARoutineIndex)].get(), &AExpr->Args,
                                    TkpsArgs(), AExpr->ArgSteps.data());
    // A function can free the very object it returns; the caller then receives nil.
    if (result.Kind == TkpsKind::nkObject && IsFreed(result.Obj))
      return TkpsValue::Null();
    return result;
  } catch (...) {
    PositionError(AExpr);
  }
}

// Evaluate without its fast lanes, for a caller that has just tried them itself.
TkpsValue TkpsInterpreter::EvaluateGeneral(TkpsExpr *AExpr)
{
  try {
    TkpsValue result = EvaluateInner(AExpr);
    // An object found in a variable, field, element or property result passes this test on its way
    // into an expression. Code that reads storage directly, as EvalMember does, has to ask IsFreed
    // or LiveObject itself.
    if (result.Kind == TkpsKind::nkObject && IsFreed(result.Obj))
      return TkpsValue::Null();
    return result;
  } catch (...) {
    PositionError(AExpr);
  }
}

TkpsValue TkpsInterpreter::EvaluateInner(TkpsExpr *AExpr)
{
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncLiteral:
    return static_cast<TkpsLiteral *>(AExpr)->Value;
  case TkpsNodeClass::ncIdentExpr:
    return EvalIdent(static_cast<TkpsIdentExpr *>(AExpr));
  case TkpsNodeClass::ncBinaryExpr:
    return EvalBinary(static_cast<TkpsBinaryExpr *>(AExpr));
  case TkpsNodeClass::ncCallExpr:
    return EvalCall(static_cast<TkpsCallExpr *>(AExpr));
  case TkpsNodeClass::ncMemberExpr:
    return EvalMember(static_cast<TkpsMemberExpr *>(AExpr));
  case TkpsNodeClass::ncIndexExpr:
    return EvalIndex(static_cast<TkpsIndexExpr *>(AExpr));
  case TkpsNodeClass::ncUnaryExpr:
    return EvalUnary(static_cast<TkpsUnaryExpr *>(AExpr));
  case TkpsNodeClass::ncSetExpr:
    return EvalSetLiteral(static_cast<TkpsSetExpr *>(AExpr));
  default:
    Raise(QStringLiteral("Unbekannter Ausdruck."));
  }
}

TkpsValue TkpsInterpreter::EvalIdent(TkpsIdentExpr *AExpr)
{
  const TkpsBinding &b = AExpr->Binding;
  switch (b.Kind) {
  case TkpsBindingKind::bkLocal:
  case TkpsBindingKind::bkGlobal:
    return *ValuePtr(b);
  case TkpsBindingKind::bkConst:
    return b.Value;
  case TkpsBindingKind::bkRoutine:
    // A routine named without parentheses is called here with no arguments, so its parameters take
    // their defaults in EnterRoutine. Host and standard functions named alone are called in the
    // same way with an empty list.
    return CallRoutine(FProgram->Routines[static_cast<size_t>(b.Index)].get(), nullptr, TkpsArgs());
  case TkpsBindingKind::bkHostFunc:
    return FHost->FunctionAt(b.Index).Func(TkpsArgs());
  case TkpsBindingKind::bkStdFunc:
    return FStd->FunctionAt(b.Index).Func(TkpsArgs());
  case TkpsBindingKind::bkHostVar:
    return FHost->VariableAt(b.Index).Getter();
  case TkpsBindingKind::bkHostObject:
    return TkpsValue::FromObject(FHost->ObjectAt(b.Index));
  case TkpsBindingKind::bkHostClass:
    Raise(QStringLiteral("Klasse %1: %1.Create verwenden.").arg(AExpr->Name));
  case TkpsBindingKind::bkBuiltin:
    // Outside a handler the message is empty; inside nested handlers it is that of the innermost
    // one.
    if (b.Index == kpsBuiltinExceptionMessage)
      return TkpsValue::FromString(FExceptions.empty() ? QString() : FExceptions.back()->Message());
    Raise(QStringLiteral("%1 braucht Argumente.").arg(AExpr->Name));
  default:
    Raise(QStringLiteral("%1 ist hier nicht möglich.").arg(AExpr->Name));
  }
}

TkpsValue TkpsInterpreter::EvalUnary(TkpsUnaryExpr *AExpr)
{
  const TkpsValue v = Evaluate(AExpr->Operand.get());
  switch (AExpr->Op) {
  // An integer has its bits flipped, so not 5 is -6; other values are taken as a Boolean and
  // inverted.
  case TkpsUnaryOp::uoNot:
    if (v.Kind == TkpsKind::nkInt)
      return TkpsValue::FromInt(~v.I);
    return TkpsValue::FromBool(!v.AsBool());
  case TkpsUnaryOp::uoNeg:
    // A Boolean has no negative and ends at the error below, although EvalArith lets it take part
    // in sums as 0 or 1.
    switch (v.Kind) {
    case TkpsKind::nkInt: return TkpsValue::FromInt(KpsIntNeg(v.I));
    case TkpsKind::nkFloat: return TkpsValue::FromFloat(-v.F);
    case TkpsKind::nkCurr: return TkpsValue::FromCurr(KpsCurrNeg(v.C));
    default: break;
    }
    break;
  case TkpsUnaryOp::uoPlus:
    if (v.IsNumeric())
      return v;
    break;
  }
  Raise(QStringLiteral("Vorzeichen bei %1 nicht möglich.").arg(v.KindName()));
}

void TkpsInterpreter::OperatorError(TkpsBinaryOp AOp, const TkpsValue &L, const TkpsValue &R)
{
  // True when exactly one side is a string. Together with + this is the usual case of text joined
  // to a number, and the message then names the conversion functions.
  const bool oneString = (L.Kind == TkpsKind::nkString) != (R.Kind == TkpsKind::nkString);
  const QString hint = AOp == TkpsBinaryOp::boAdd && oneString
                           ? QStringLiteral(" (Zahl mit IntToStr/FloatToStr umwandeln)")
                           : QString();
  Raise(QStringLiteral("Operator %1 passt nicht zu %2 und %3%4.")
            .arg(QString::fromLatin1(KOperatorTexts[static_cast<int>(AOp)]), L.KindName(), R.KindName(), hint));
}

TkpsValue TkpsInterpreter::EvalArith(TkpsBinaryOp AOp, const TkpsValue &L, const TkpsValue &R)
{
  const TNumKind nk = NumericKind(L, R);
  switch (AOp) {
  case TkpsBinaryOp::boAdd:
  case TkpsBinaryOp::boSub:
  case TkpsBinaryOp::boMul:
    switch (nk) {
    case nkIntK: {
      const int64_t a = L.I, b = R.I;  // Booleans keep 0 or 1 in I
      return TkpsValue::FromInt(AOp == TkpsBinaryOp::boAdd   ? KpsIntAdd(a, b)
                                : AOp == TkpsBinaryOp::boSub ? KpsIntSub(a, b)
                                                             : KpsIntMul(a, b));
    }
    case nkCurrK: {
      const int64_t a = L.AsCurr(), b = R.AsCurr();
      return TkpsValue::FromCurr(AOp == TkpsBinaryOp::boAdd   ? KpsCurrAdd(a, b)
                                 : AOp == TkpsBinaryOp::boSub ? KpsCurrSub(a, b)
                                                              : KpsCurrMul(a, b));
    }
    case nkFloatK: {
      const double a = L.AsFloat(), b = R.AsFloat();
      return TkpsValue::FromFloat(AOp == TkpsBinaryOp::boAdd ? a + b : AOp == TkpsBinaryOp::boSub ? a - b : a * b);
    }
    default:
      OperatorError(AOp, L, R);
    }
  case TkpsBinaryOp::boDivide:
    if (nk == nkNone)
      OperatorError(AOp, L, R);
    // Tested before the kinds part ways, so one check covers integer, currency and float. Two
    // integers divide to a float with this operator: 7 / 2 is 3.5, while div gives 3.
    if (R.AsFloat() == 0)
      Raise(QStringLiteral("Division durch null."));
    if (nk == nkCurrK)
      return TkpsValue::FromCurr(KpsCurrDiv(L.AsCurr(), R.AsCurr()));
    return TkpsValue::FromFloat(L.AsFloat() / R.AsFloat());
  case TkpsBinaryOp::boIntDiv:
  case TkpsBinaryOp::boMod:
    // Only integers and Booleans pass, and both keep their number in I, which is why R.I can be
    // tested and used below without a conversion.
    if (nk != nkIntK)
      OperatorError(AOp, L, R);
    if (R.I == 0)
      Raise(QStringLiteral("Division durch null."));
    return TkpsValue::FromInt(AOp == TkpsBinaryOp::boIntDiv ? KpsIntDiv(L.I, R.I) : KpsIntMod(L.I, R.I));
  case TkpsBinaryOp::boShl:
  case TkpsBinaryOp::boShr:
    if (nk != nkIntK)
      OperatorError(AOp, L, R);
    return TkpsValue::FromInt(AOp == TkpsBinaryOp::boShl ? KpsIntShl(L.I, R.I) : KpsIntShr(L.I, R.I));
  default:
    OperatorError(AOp, L, R);
  }
}

namespace {
// An operand that reading cannot change: a literal, constant or variable.
bool IsPlainOperand(const TkpsExpr *AExpr)
{
  if (AExpr->NodeClass == TkpsNodeClass::ncLiteral)
    return true;
  if (AExpr->NodeClass != TkpsNodeClass::ncIdentExpr)
    return false;
  const TkpsBindingKind k = static_cast<const TkpsIdentExpr *>(AExpr)->Binding.Kind;
  return k == TkpsBindingKind::bkLocal || k == TkpsBindingKind::bkGlobal || k == TkpsBindingKind::bkConst;
}
}  // namespace

TkpsValue TkpsInterpreter::EvalBinary(TkpsBinaryExpr *AExpr)
{
  const TkpsBinaryOp op = AExpr->Op;
  // Operands are read in place where nothing can change them in between: the left one only
  // when the right one is plain, so the left is still evaluated first.
  TkpsValue leftTemp;
  // A plain right operand cannot run a call, so the left one may stay a reference into a variable.
  // In x + F() the function could change x; there the left value is copied into leftTemp before F
  // runs.
  const TkpsValue &left = IsPlainOperand(AExpr->Right.get()) ? Peek(AExpr->Left.get(), leftTemp)
                                                             : (leftTemp = Evaluate(AExpr->Left.get()));
  // Most loop arithmetic has an integer on the left. The operators and and or are kept out,
  // because they must look at the left value before deciding whether and how to evaluate the right
  // one.
  if (op <= TkpsBinaryOp::boGe && left.Kind == TkpsKind::nkInt && op != TkpsBinaryOp::boAnd &&
      op != TkpsBinaryOp::boOr) {
    TkpsValue rightTemp;
    const TkpsValue &right = Peek(AExpr->Right.get(), rightTemp);
    if (right.Kind == TkpsKind::nkInt) {
      const int64_t a = left.I, b = right.I;
      switch (op) {
      case TkpsBinaryOp::boAdd: return MakeInt(KpsIntAdd(a, b));
      case TkpsBinaryOp::boSub: return MakeInt(KpsIntSub(a, b));
      case TkpsBinaryOp::boMul: return MakeInt(KpsIntMul(a, b));
      case TkpsBinaryOp::boEq: return MakeBool(a == b);
      case TkpsBinaryOp::boNe: return MakeBool(a != b);
      case TkpsBinaryOp::boLt: return MakeBool(a < b);
      case TkpsBinaryOp::boLe: return MakeBool(a <= b);
      case TkpsBinaryOp::boGt: return MakeBool(a > b);
      case TkpsBinaryOp::boGe: return MakeBool(a >= b);
      default: break;
      }
    }
    // The right operand has been evaluated by now, so the rest receives both values; going on in
    // the switch below would evaluate it a second time. This way also carries div, mod, the shifts
    // and xor on integers.
    return EvalBinaryRest(AExpr, left, right);
  }
  switch (op) {
  case TkpsBinaryOp::boAnd:
  case TkpsBinaryOp::boOr: {
    // An integer on the left makes the operation bitwise, and the right side is needed in any
    // case: 6 and 3 is 2. Below, a Boolean left side can decide alone, and the right one is then
    // not evaluated.
    if (left.Kind == TkpsKind::nkInt) {
      const int64_t r = Evaluate(AExpr->Right.get()).AsInt();
      return TkpsValue::FromInt(op == TkpsBinaryOp::boAnd ? (left.I & r) : (left.I | r));
    }
    const bool l = left.AsBool();
    if (op == TkpsBinaryOp::boAnd && !l)
      return TkpsValue::FromBool(false);
    if (op == TkpsBinaryOp::boOr && l)
      return TkpsValue::FromBool(true);
    return TkpsValue::FromBool(Evaluate(AExpr->Right.get()).AsBool());
  }
  case TkpsBinaryOp::boIs: {
    // The right side is a class name and is read from the tree, not evaluated. nil and released
    // objects belong to no class and give False.
    const QString &name = static_cast<TkpsIdentExpr *>(AExpr->Right.get())->Name;
    QObject *obj = left.Kind == TkpsKind::nkObject ? LiveObject(left.Obj) : nullptr;
    return TkpsValue::FromBool(obj && KpsClassIs(obj->metaObject(), name));
  }
  case TkpsBinaryOp::boIn: {
    // A bracket list behind in is tested element by element without building an array, so a wide
    // range such as 1..1000000 costs two comparisons here, whereas EvalSetLiteral would refuse it.
    if (AExpr->Right->NodeClass == TkpsNodeClass::ncSetExpr)
      return TkpsValue::FromBool(InSet(left, static_cast<TkpsSetExpr *>(AExpr->Right.get())));
    const TkpsValue right = Evaluate(AExpr->Right.get());
    if (right.Kind == TkpsKind::nkArray) {
      IkpsArray *a = right.ArrayData();
      for (int64_t i = 0; i < a->GetCount(); ++i)
        if (KpsValuesEqual(*a->ItemPtr(i), left))
          return TkpsValue::FromBool(true);
      return TkpsValue::FromBool(false);
    }
    if (right.Kind == TkpsKind::nkString) {
      const QString needle = left.AsString();
      // Between two strings, in looks for a substring. An empty one counts as not contained, which
      // differs from what QString::contains says.
      return TkpsValue::FromBool(!needle.isEmpty() && right.S.contains(needle));
    }
    OperatorError(op, left, right);
  }
  default:
    break;
  }
  TkpsValue rightTemp;
  const TkpsValue &right = Peek(AExpr->Right.get(), rightTemp);
  return EvalBinaryRest(AExpr, left, right);
}

TkpsValue TkpsInterpreter::EvalBinaryRest(TkpsBinaryExpr *AExpr, const TkpsValue &left, const TkpsValue &right)
{
  const TkpsBinaryOp op = AExpr->Op;
  switch (op) {
  case TkpsBinaryOp::boXor:
    if (left.Kind == TkpsKind::nkInt && right.Kind == TkpsKind::nkInt)
      return TkpsValue::FromInt(left.I ^ right.I);
    return TkpsValue::FromBool(left.AsBool() != right.AsBool());
  case TkpsBinaryOp::boEq: return TkpsValue::FromBool(KpsValuesEqual(left, right));
  case TkpsBinaryOp::boNe: return TkpsValue::FromBool(!KpsValuesEqual(left, right));
  case TkpsBinaryOp::boLt:
    if (left.Kind == TkpsKind::nkInt && right.Kind == TkpsKind::nkInt)
      return TkpsValue::FromBool(left.I < right.I);
    return TkpsValue::FromBool(KpsCompareValues(left, right) < 0);
  case TkpsBinaryOp::boLe:
    if (left.Kind == TkpsKind::nkInt && right.Kind == TkpsKind::nkInt)
      return TkpsValue::FromBool(left.I <= right.I);
    return TkpsValue::FromBool(KpsCompareValues(left, right) <= 0);
  case TkpsBinaryOp::boGt:
    if (left.Kind == TkpsKind::nkInt && right.Kind == TkpsKind::nkInt)
      return TkpsValue::FromBool(left.I > right.I);
    return TkpsValue::FromBool(KpsCompareValues(left, right) > 0);
  case TkpsBinaryOp::boGe:
    if (left.Kind == TkpsKind::nkInt && right.Kind == TkpsKind::nkInt)
      return TkpsValue::FromBool(left.I >= right.I);
    return TkpsValue::FromBool(KpsCompareValues(left, right) >= 0);
  case TkpsBinaryOp::boAdd:
    if (left.Kind == TkpsKind::nkString && right.Kind == TkpsKind::nkString) {
      // Checked on the sum of the lengths before joining, so a string that grows too long raises
      // before its memory is requested.
      KpsCheckStringLength(int64_t(left.S.size()) + right.S.size());
      return TkpsValue::FromString(left.S + right.S);
    }
    if (left.Kind == TkpsKind::nkArray && right.Kind == TkpsKind::nkArray) {
      IkpsArray *a = left.ArrayData();
      IkpsArray *b = right.ArrayData();
      const int64_t na = a->GetCount(), nb = b->GetCount();
      // Two arrays join into a new one. Positions count from 0, so the second array starts at
      // position na: two items plus one give three, with the last at position 2.
      TkpsValue result = TkpsValue::NewArray(na + nb);
      IkpsArray *r = result.ArrayData();
      for (int64_t i = 0; i < na; ++i)
        *r->ItemPtr(i) = KpsCopyValue(*a->ItemPtr(i));
      for (int64_t i = 0; i < nb; ++i)
        *r->ItemPtr(na + i) = KpsCopyValue(*b->ItemPtr(i));
      return result;
    }
    return EvalArith(op, left, right);
  default:
    return EvalArith(op, left, right);
  }
}

// A bracket list used as a value becomes an array, with ranges written out including both ends:
// [1, 4..6] gives 1, 4, 5, 6. A reversed range adds nothing.
TkpsValue TkpsInterpreter::EvalSetLiteral(TkpsSetExpr *AExpr)
{
  std::vector<TkpsValue> items;
  for (auto &e : AExpr->Elements) {
    const TkpsValue low = Evaluate(e.Low.get());
    if (!e.High) {
      items.push_back(low);
      continue;
    }
    const int64_t lo = low.AsInt();
    const int64_t hi = Evaluate(e.High.get()).AsInt();
    if (hi < lo)
      continue;
    // The distance is taken in unsigned arithmetic, since hi - lo could overflow a signed number
    // when the ends lie far apart. A distance of 100000 still passes, which makes 100001 items
    // from one range.
    if (static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) > 100000u)
      Raise(QStringLiteral("Bereich im Array-Literal zu groß."));
    // The end is tested after the item is added and before the step, so a range ending at the
    // highest 64-bit number stops without overflowing.
    for (int64_t i = lo;; ++i) {
      items.push_back(TkpsValue::FromInt(i));
      if (i == hi)
        break;
    }
  }
  TkpsValue result = TkpsValue::NewArray(static_cast<int64_t>(items.size()));
  IkpsArray *a = result.ArrayData();
  for (size_t i = 0; i < items.size(); ++i)
    *a->ItemPtr(static_cast<int64_t>(i)) = std::move(items[i]);
  return result;
}

// Returns a reference to the stored value where there is one and otherwise evaluates into ATemp,
// which must live as long as the reference is used. A reference into a variable is good only until
// script code runs. Objects go through Evaluate so that a released one becomes nil.
const TkpsValue &TkpsInterpreter::Peek(TkpsExpr *AExpr, TkpsValue &ATemp)
{
  if (AExpr->NodeClass == TkpsNodeClass::ncLiteral)
    return static_cast<TkpsLiteral *>(AExpr)->Value;
  if (AExpr->NodeClass == TkpsNodeClass::ncIdentExpr) {
    const TkpsBinding &b = static_cast<TkpsIdentExpr *>(AExpr)->Binding;
    if (b.Kind == TkpsBindingKind::bkLocal || b.Kind == TkpsBindingKind::bkGlobal) {
      const TkpsValue *p = ValuePtr(b);
      if (p->Kind != TkpsKind::nkObject)
        return *p;
    } else if (b.Kind == TkpsBindingKind::bkConst) {
      return b.Value;
    }
  }
  ATemp = Evaluate(AExpr);
  return ATemp;
}

const TkpsValue *TkpsInterpreter::StoragePtr(TkpsExpr *AExpr)
{
  if (AExpr->NodeClass != TkpsNodeClass::ncIdentExpr)
    return nullptr;
  return ValuePtr(static_cast<TkpsIdentExpr *>(AExpr)->Binding);
}

namespace {
// The index values of one access. Up to four live on the stack (nearly every access), so
// reading or writing an element of a host object allocates no list.
// Only the values in use are constructed: a value is large, and most accesses have one index.
struct TIndexValues {
  static constexpr size_t KInline = 4;
  alignas(TkpsValue) unsigned char Inline[KInline * sizeof(TkpsValue)];
  std::vector<TkpsValue> More;
  TkpsValue *Data;
  size_t Count;
  explicit TIndexValues(size_t ACount) : Count(ACount)
  {
    if (ACount > KInline) {
      More.resize(ACount);
      Data = More.data();
    } else {
      // The buffer is raw bytes, so the values in use are built in place here and must be
      // destroyed by hand. The destructor uses the same limit to tell this case from the vector,
      // which cleans up after itself.
      Data = reinterpret_cast<TkpsValue *>(Inline);
      for (size_t k = 0; k < ACount; ++k)
        new (Data + k) TkpsValue();
    }
  }
  ~TIndexValues()
  {
    if (Count <= KInline)
      for (size_t k = 0; k < Count; ++k)
        Data[k].~TkpsValue();
  }
  // Data may point into the object's own buffer; a copy would keep pointing into the original.
  TIndexValues(const TIndexValues &) = delete;
  TIndexValues &operator=(const TIndexValues &) = delete;
  TkpsArgs Args() const { return TkpsArgs(Data, Count); }
};

bool IsBuiltinException(const TkpsExpr *AExpr)
{
  return AExpr->NodeClass == TkpsNodeClass::ncIdentExpr &&
         static_cast<const TkpsIdentExpr *>(AExpr)->Binding.Kind == TkpsBindingKind::bkBuiltin &&
         static_cast<const TkpsIdentExpr *>(AExpr)->Binding.Index == kpsBuiltinException;
}
bool IsHostObject(const TkpsExpr *AExpr)
{
  return AExpr->NodeClass == TkpsNodeClass::ncIdentExpr &&
         static_cast<const TkpsIdentExpr *>(AExpr)->Binding.Kind == TkpsBindingKind::bkHostObject;
}
bool IsHostClass(const TkpsExpr *AExpr)
{
  return AExpr->NodeClass == TkpsNodeClass::ncIdentExpr &&
         static_cast<const TkpsIdentExpr *>(AExpr)->Binding.Kind == TkpsBindingKind::bkHostClass;
}
}  // namespace

TkpsValue TkpsInterpreter::MemberOfValue(const TkpsValue &AObj, const QString &AName)
{
  switch (AObj.Kind) {
  case TkpsKind::nkNull:
    Raise(QStringLiteral("Zugriff auf %1 über nil.").arg(AName));
  case TkpsKind::nkRecord: {
    IkpsRecord *r = AObj.RecordData();
    const int index = r->RecordType()->FieldIndex(AName);
    if (index < 0)
      Raise(QStringLiteral("Record %1 hat kein Feld %2.").arg(r->RecordType()->Name, AName));
    // The caller gets the field's value, not its storage. Changing a field goes through
    // DirectTarget or ResolveTarget.
    return *r->FieldPtr(index);
  }
  case TkpsKind::nkObject: {
    QObject *obj = LiveObject(AObj.Obj);
    if (!obj)
      Raise(QStringLiteral("Zugriff auf %1 über nil.").arg(AName));
    TkpsValue result;
    // A property comes first, and a method is called without arguments only when there is none of
    // that name. This is what allows scripts to write List.Clear without parentheses.
    if (KpsGetMember(obj, AName, result))
      return result;
    if (KpsHasMethod(obj, AName)) {
      // Free ends up in FreeObject through this handler, which accepts only objects the script
      // created.
      KpsCallMethod(obj, AName, TkpsArgs(), result, [this](QObject *o) { FreeObject(o); });
      return result;
    }
    Raise(QStringLiteral("%1 hat kein Element %2.").arg(KpsClassName(obj), AName));
  }
  default:
    Raise(QStringLiteral("%1 hat kein Element %2.").arg(AObj.KindName(), AName));
  }
}

TkpsValue TkpsInterpreter::EvalMember(TkpsMemberExpr *AExpr)
{
  TkpsExpr *objExpr = AExpr->Obj.get();
  if (IsHostClass(objExpr) && KpsSameText(AExpr->Name, QStringLiteral("Create")))
    return CreateHostObject(static_cast<TkpsIdentExpr *>(objExpr)->Binding.Index, TkpsArgs());
  // Exception is no real class here: its value is the message text. Without arguments, whatever
  // member follows gives an empty string.
  if (IsBuiltinException(objExpr))
    return TkpsValue::FromString(QString());
  if (IsHostObject(objExpr)) {
    // a property of a registered object, the commonest member read of mask scripts: nil,
    // methods and unknown names take the general path below with its messages
    TkpsValue result;
    if (QObject *obj = LiveObject(FHost->ObjectAt(static_cast<TkpsIdentExpr *>(objExpr)->Binding.Index)))
      if (KpsGetMember(obj, AExpr->Name, result))
        return result;
  }
  if (const TkpsValue *p = StoragePtr(objExpr)) {
    // record field of a variable: read in place, no copy of the record
    if (p->Kind == TkpsKind::nkRecord) {
      IkpsRecord *r = p->RecordData();
      const int index = r->RecordType()->FieldIndex(AExpr->Name);
      if (index >= 0)
        return *r->FieldPtr(index);
    }
    // Copied before the access, because a getter or method of the object may run code that changes
    // the variable. The value was read past Evaluate, so the test for a released object is made by
    // hand.
    const TkpsValue obj = *p;
    return MemberOfValue(obj.Kind == TkpsKind::nkObject && IsFreed(obj.Obj) ? TkpsValue::Null() : obj, AExpr->Name);
  }
  return MemberOfValue(Evaluate(objExpr), AExpr->Name);
}

TkpsValue TkpsInterpreter::ApplyIndexes(TkpsValue AValue, const TkpsValue *AIndexes, size_t ACount)
{
  for (size_t k = 0; k < ACount; ++k) {
    switch (AValue.Kind) {
    case TkpsKind::nkString: {
      // String indexes start at 1: 'abc'[1] is 'a', taken from position 0. The result is again a
      // string of one character.
      const int64_t i = AIndexes[k].AsInt();
      const qsizetype len = AValue.S.size();
      if (i < 1 || i > len)
        Raise(QStringLiteral("Stringindex %1 außerhalb von 1..%2.").arg(NumInterpreter(i), NumInterpreter(len)));
      AValue = TkpsValue::FromString(QString(AValue.S.at(static_cast<qsizetype>(i - 1))));
      break;
    }
    case TkpsKind::nkArray: {
      IkpsArray *a = AValue.ArrayData();
      // Assigning to AValue drops its hold on the array, which may be the last one, while the
      // element lives inside it. The extra reference keeps the array alive until the element is in
      // place.
      const IkpsDataRef holder = AValue.Ref;
      TkpsValue elem = *a->ItemPtr(KpsIntSub(AIndexes[k].AsInt(), a->GetLow()));
      AValue = std::move(elem);
      break;
    }
    case TkpsKind::nkObject: {
      QObject *obj = LiveObject(AValue.Obj);
      TkpsValue result;
      if (!obj)
        Raise(QStringLiteral("Indexzugriff über nil."));
      // An object takes all remaining indexes at once, as a default property with a column and a
      // row needs them together. Arrays and strings use them up one at a time, so a[i, j] walks
      // into nested arrays.
      if (!KpsGetIndexed(obj, QString(), TkpsArgs(AIndexes + k, ACount - k), result))
        Raise(QStringLiteral("%1 hat keine Standardeigenschaft mit Index.").arg(KpsClassName(obj)));
      return result;
    }
    default:
      Raise(QStringLiteral("%1 kann nicht indiziert werden.").arg(AValue.KindName()));
    }
  }
  return AValue;
}

TkpsValue TkpsInterpreter::EvalIndex(TkpsIndexExpr *AExpr)
{
  TkpsExpr *base = AExpr->Base.get();
  const size_t n = AExpr->Indexes.size();
  // fast path: one index on an array or string variable, read in place
  if (n == 1) {
    if (const TkpsValue *p = StoragePtr(base)) {
      const TkpsValue index = Evaluate(AExpr->Indexes[0].get());
      // Looked up a second time, because the index expression may have called a routine that moved
      // or replaced the variable.
      p = StoragePtr(base);
      if (p->Kind == TkpsKind::nkArray) {
        IkpsArray *a = p->ArrayData();
        return *a->ItemPtr(KpsIntSub(index.AsInt(), a->GetLow()));
      }
      return ApplyIndexes(*p, &index, 1);
    }
  }
  if (n == 1 && IsHostObject(base)) {
    // the default indexed property of a registered object
    QObject *obj = FHost->ObjectAt(static_cast<TkpsIdentExpr *>(base)->Binding.Index);
    if (obj && LiveObject(obj)) {
      const TkpsValue index = Evaluate(AExpr->Indexes[0].get());
      if ((obj = LiveObject(obj))) {  // the index expression may have released it
        TkpsValue result;
        if (KpsGetIndexed(obj, QString(), TkpsArgs(&index, 1), result))
          return result;
      }
      // Reached when the object has no default indexed property or was released by the index
      // expression. ApplyIndexes repeats the failed access only to raise the fitting message.
      return ApplyIndexes(TkpsValue::FromObject(obj), &index, 1);
    }
  }
  TIndexValues indexes(n);
  const auto evaluateIndexes = [&] {
    for (size_t k = 0; k < n; ++k)
      indexes.Data[k] = Evaluate(AExpr->Indexes[k].get());
  };
  if (base->NodeClass == TkpsNodeClass::ncMemberExpr) {
    auto *member = static_cast<TkpsMemberExpr *>(base);
    if (!IsHostClass(member->Obj.get()) && !IsBuiltinException(member->Obj.get())) {
      // For Obj.Name[i] the indexed property called Name is asked first, with all indexes. Only
      // when there is none is Name read as an ordinary member and its value indexed. The object
      // expression is evaluated once for both attempts, since it may be a call.
      const TkpsValue obj = Evaluate(member->Obj.get());
      if (obj.Kind == TkpsKind::nkObject) {
        evaluateIndexes();
        TkpsValue result;
        if (KpsGetIndexed(LiveObject(obj.Obj), member->Name, indexes.Args(), result))
          return result;
        return ApplyIndexes(MemberOfValue(obj, member->Name), indexes.Data, n);
      }
      // the object part was evaluated once; go on with its member
      TkpsValue value = MemberOfValue(obj, member->Name);
      evaluateIndexes();
      return ApplyIndexes(std::move(value), indexes.Data, n);
    }
  }
  TkpsValue value = Evaluate(base);
  // The base has been evaluated before the indexes, so effects happen in the order in which the
  // script is written.
  evaluateIndexes();
  return ApplyIndexes(std::move(value), indexes.Data, n);
}

void TkpsInterpreter::EvaluateArgs(const TkpsExprList &AArgs, std::vector<TkpsValue> &AValues)
{
  AValues.clear();
  AValues.reserve(AArgs.size());
  for (const auto &a : AArgs)
    AValues.push_back(Evaluate(a.get()));
}

// ---- calls -------------------------------------------------------------------------------

TkpsValue TkpsInterpreter::EvalCall(TkpsCallExpr *AExpr)
{
  TkpsExpr *callee = AExpr->Callee.get();
  if (callee->NodeClass == TkpsNodeClass::ncIdentExpr) {
    const TkpsBinding &b = static_cast<TkpsIdentExpr *>(callee)->Binding;
    switch (b.Kind) {
    case TkpsBindingKind::bkRoutine:
      return CallRoutine(FProgram->Routines[static_cast<size_t>(b.Index)].get(), &AExpr->Args, TkpsArgs(),
                         AExpr->ArgSteps.data());
    case TkpsBindingKind::bkHostFunc:
      return CallNative(FHost->FunctionAt(b.Index), AExpr->Args);
    case TkpsBindingKind::bkStdFunc:
      return CallNative(FStd->FunctionAt(b.Index), AExpr->Args);
    case TkpsBindingKind::bkBuiltin:
      return CallBuiltin(b.Index, AExpr);
    // A type name used like a function is a cast with one argument.
    case TkpsBindingKind::bkType:
      return CastTo(b.TypeRef, Evaluate(AExpr->Args.at(0).get()));
    default:
      break;
    }
  } else if (callee->NodeClass == TkpsNodeClass::ncMemberExpr) {
    return CallMethod(static_cast<TkpsMemberExpr *>(callee), AExpr->Args);
  }
  Raise(QStringLiteral("Dieser Ausdruck kann nicht aufgerufen werden."));
}

TkpsValue TkpsInterpreter::CallNative(const TkpsHostFunction &AFunc, const TkpsExprList &AArgs)
{
  const size_t n = AArgs.size();
  if (n <= 4) {
    // few arguments: on the stack, no allocation per call
    TkpsValue buffer[4];
    for (size_t i = 0; i < n; ++i)
      buffer[i] = Evaluate(AArgs[i].get());
    // The function sees a view of the buffer, which ends with this call; a host function that
    // needs an argument later has to copy it.
    return AFunc.Func(TkpsArgs(buffer, n));
  }
  std::vector<TkpsValue> values;
  EvaluateArgs(AArgs, values);
  return AFunc.Func(values);
}

TkpsValue TkpsInterpreter::CastTo(TkpsType *AType, const TkpsValue &AValue)
{
  switch (AType->Kind) {
  case TkpsTypeKind::ntInt:
    // A single character gives its code: 'A' becomes 65. A longer string skips this case and goes
    // through AsInt.
    if (AValue.Kind == TkpsKind::nkString && AValue.S.size() == 1)
      return TkpsValue::FromInt(AValue.S.at(0).unicode());
    if (AValue.Kind == TkpsKind::nkFloat)
      return TkpsValue::FromInt(TruncToInt(AValue.F));
    // Currency is kept as a whole number of ten-thousandths: 12.75 is 127500, and the integer
    // division gives 12. Like the cast of a float, it cuts toward zero.
    if (AValue.Kind == TkpsKind::nkCurr)
      return TkpsValue::FromInt(AValue.C / 10000);
    return TkpsValue::FromInt(AValue.AsInt());
  case TkpsTypeKind::ntChar:
    if (AValue.Kind == TkpsKind::nkBool || AValue.Kind == TkpsKind::nkInt) {
      // A character is one UTF-16 code unit, so codes run from 0 to 0xFFFF: 65 gives 'A'. Without
      // the test the cast to char16_t would silently cut off the higher bits.
      if (AValue.I < 0 || AValue.I > 0xFFFF)
        Raise(QStringLiteral("%1 ist kein gültiger Zeichencode.").arg(NumInterpreter(AValue.I)));
      return TkpsValue::FromString(QString(QChar(static_cast<char16_t>(AValue.I))));
    }
    return KpsCoerceValue(AValue, AType);
  default:
    return KpsCoerceValue(AValue, AType);
  }
}

TkpsValue TkpsInterpreter::CreateHostObject(int AClassIndex, TkpsArgs AArgs)
{
  QObject *obj = KpsCreateObject(FHost->ClassAt(AClassIndex), AArgs);
  if (!obj)
    return TkpsValue::Null();
  // The caller of KpsCreateObject owns the object, and the interpreter takes that role here. The
  // entry allows the script to call Free on it, and makes FreeCreatedObjects destroy it if the
  // script does not.
  FCreated.emplace_back(obj);
  return TkpsValue::FromObject(obj);
}

TkpsValue TkpsInterpreter::CallMethod(TkpsMemberExpr *AMember, const TkpsExprList &AArgs)
{
  TkpsExpr *objExpr = AMember->Obj.get();
  // Exception.Create makes no object: its value is the message, which ExecRaise later turns into
  // an exception. CreateFmt gets its text from the standard function Format, looked up by name at
  // each call.
  if (IsBuiltinException(objExpr)) {
    if (KpsSameText(AMember->Name, QStringLiteral("Create")))
      return TkpsValue::FromString(Evaluate(AArgs.at(0).get()).AsString());
    if (KpsSameText(AMember->Name, QStringLiteral("CreateFmt"))) {
      TkpsValue args[2] = {Evaluate(AArgs.at(0).get()), Evaluate(AArgs.at(1).get())};
      const int format = FStd->FindFunction(QStringLiteral("Format"));
      if (format < 0)
        Raise(QStringLiteral("Format ist nicht verfügbar."));
      return TkpsValue::FromString(FStd->FunctionAt(format).Func(TkpsArgs(args, 2)).AsString());
    }
    return TkpsValue::FromString(QString());
  }
  if (IsHostClass(objExpr)) {
    const auto *ident = static_cast<TkpsIdentExpr *>(objExpr);
    if (!KpsSameText(AMember->Name, QStringLiteral("Create")))
      Raise(QStringLiteral("%1.%2: nur Create ist möglich.").arg(ident->Name, AMember->Name));
    std::vector<TkpsValue> values;
    EvaluateArgs(AArgs, values);
    return CreateHostObject(ident->Binding.Index, values);
  }
  const TkpsValue obj = Evaluate(objExpr);
  std::vector<TkpsValue> values;
  EvaluateArgs(AArgs, values);
  if (obj.Kind != TkpsKind::nkObject && obj.Kind != TkpsKind::nkNull)
    Raise(QStringLiteral("%1 ist kein Objekt (Aufruf von %2).").arg(obj.KindName(), AMember->Name));
  TkpsValue result;
  // The object was evaluated before the arguments, and one of them may have released it.
  // LiveObject therefore looks again right before the call.
  KpsCallMethod(LiveObject(obj.Obj), AMember->Name, values, result, [this](QObject *o) { FreeObject(o); });
  return result;
}

TkpsValue TkpsInterpreter::CallBuiltin(int AIndex, TkpsCallExpr *AExpr)
{
  const TkpsExprList &args = AExpr->Args;
  switch (AIndex) {
  case kpsBuiltinInc:
  case kpsBuiltinDec: {
    // every other argument first: once the target is resolved no script code runs before
    // it is written
    int64_t step = args.size() > 1 ? Evaluate(args[1].get()).AsInt() : 1;
    // Dec is Inc with the sign of the step turned, so both share the code below.
    if (AIndex == kpsBuiltinDec)
      step = KpsIntNeg(step);
    const TkpsRef ref = ResolveTarget(args[0].get());
    const TkpsValue old = ReadTarget(ref);
    if (old.Kind == TkpsKind::nkNull || old.Kind == TkpsKind::nkInt) {
      WriteTarget(ref, TkpsValue::FromInt(KpsIntAdd(old.AsInt(), step)));
    } else if (old.Kind == TkpsKind::nkString) {
      if (old.S.size() != 1)
        Raise(QStringLiteral("Inc/Dec: Ganzzahl oder Zeichen erwartet."));
      // A single character moves by its code: Inc on 'a' adds 1 to 97 and gives 'b'. The cast
      // keeps 16 bits, so a step past 0xFFFF starts again at 0.
      const auto code = static_cast<char16_t>(KpsIntAdd(old.S.at(0).unicode(), step));
      WriteTarget(ref, TkpsValue::FromString(QString(QChar(code))));
    } else {
      Raise(QStringLiteral("Inc/Dec: Ganzzahl erwartet."));
    }
    return TkpsValue::Null();
  }
  case kpsBuiltinSetLength: {
    const int64_t n = Evaluate(args[1].get()).AsInt();
    const TkpsRef ref = ResolveTarget(args[0].get());
    const TkpsValue old = ReadTarget(ref);
    if (old.Kind == TkpsKind::nkNull || old.Kind == TkpsKind::nkString) {
      QString s = old.AsString();
      // A length of zero or less empties the string, a shorter one cuts the end, and a longer one
      // adds spaces: 'abc' with length 5 becomes 'abc' and two spaces. The limit is checked before
      // the spaces are allocated.
      if (n <= 0)
        s.clear();
      else if (n < s.size())
        s.truncate(static_cast<qsizetype>(n));
      else if (n > s.size()) {
        KpsCheckStringLength(n);
        s.append(QString(static_cast<qsizetype>(n - s.size()), u' '));
      }
      WriteTarget(ref, TkpsValue::FromString(s));
    } else if (old.Kind == TkpsKind::nkArray) {
      // The value read from the target refers to the same array data as the variable, so resizing
      // it here is enough and nothing is written back.
      old.ArrayData()->SetCount(n);
    } else if (ref.Kind == TkpsRefKind::rkPtr && ref.TargetType && ref.TargetType->Kind == TkpsTypeKind::ntArray) {
      // A variable declared as an array that holds none yet gets a fresh one of its type first and
      // is then sized.
      TkpsValue fresh = KpsDefaultValue(ref.TargetType);
      fresh.ArrayData()->SetCount(n);
      *ref.Ptr = std::move(fresh);
    } else {
      Raise(QStringLiteral("SetLength: Array oder String erwartet."));
    }
    return TkpsValue::Null();
  }
  case kpsBuiltinDelete: {
    const int64_t index = Evaluate(args[1].get()).AsInt();
    const int64_t count = Evaluate(args[2].get()).AsInt();
    const TkpsRef ref = ResolveTarget(args[0].get());
    QString s = ReadTarget(ref).AsString();
    // Indexes start at 1 and the count is cut at the end of the string: deleting 10 characters
    // from index 3 of 'abcde' removes min(10, 5 - 3 + 1) = 3 and leaves 'ab'. An index outside the
    // string or a count below 1 changes nothing.
    if (index >= 1 && index <= s.size() && count > 0)
      s.remove(static_cast<qsizetype>(index - 1), static_cast<qsizetype>(std::min<int64_t>(count, s.size() - index + 1)));
    WriteTarget(ref, TkpsValue::FromString(s));
    return TkpsValue::Null();
  }
  case kpsBuiltinInsert: {
    const QString source = Evaluate(args[0].get()).AsString();
    const int64_t index = Evaluate(args[2].get()).AsInt();
    const TkpsRef ref = ResolveTarget(args[1].get());
    QString s = ReadTarget(ref).AsString();
    // An index outside the string is moved to its nearest end: 0 inserts before the first
    // character, a large one appends. Index 3 in 'abcd' becomes position 2, so the text goes
    // between b and c.
    const qsizetype at = static_cast<qsizetype>(std::clamp<int64_t>(index, 1, s.size() + 1) - 1);
    s.insert(at, source);
    WriteTarget(ref, TkpsValue::FromString(s));
    return TkpsValue::Null();
  }
  case kpsBuiltinExceptionMessage:
    return TkpsValue::FromString(FExceptions.empty() ? QString() : FExceptions.back()->Message());
  default:
    Raise(QStringLiteral("Exception.Create(...) verwenden."));
  }
}

// Refs and the scalar fields are left as they are, since EnterRoutine resets both before the frame
// is used again. What has to go now are strings, shared data and the holders of var parameters,
// which would otherwise keep arrays and records alive.
inline void TkpsInterpreter::ReleaseFrame(TkpsFrame &AFrame)
{
  // Slots stay for the next call at this depth and only drop what they hold on the heap:
  // destroying and constructing the 80-byte values on every call was a large part of the
  // cost of a call.
  for (TkpsValue &v : AFrame.Slots) {
    if (!v.S.isNull())
      v.S = QString();
    if (v.Ref)
      v.Ref.reset();
  }
  AFrame.Holders.clear();
  AFrame.ElemAliases.clear();
  AFrame.Routine = nullptr;
  AFrame.Entered = false;
}

void TkpsInterpreter::InitSlot(TkpsValue &ASlot, const TkpsRoutine *ARoutine, size_t AIndex)
{
  // KSlotDefault asks for a full default value; other entries are directly the numeric value of
  // the slot's TkpsKind. In that case only Kind is written, so the caller must have zeroed the
  // scalar fields, and the slot may hold no string or shared data.
  const uint8_t kind = AIndex < ARoutine->SlotKinds.size() ? ARoutine->SlotKinds[AIndex] : TkpsRoutine::KSlotDefault;
  if (kind != TkpsRoutine::KSlotDefault)
    ASlot.Kind = static_cast<TkpsKind>(kind);
  else
    ASlot = KpsDefaultValue(AIndex < ARoutine->SlotTypes.size() ? ARoutine->SlotTypes[AIndex] : nullptr);
}

// A var or out parameter: the slot becomes an alias of the argument's storage.
void TkpsInterpreter::BindReference(TkpsFrame &AFrame, const TkpsRoutine *ARoutine, size_t AIndex, TkpsExpr *AArg)
{
  const TkpsParam &param = ARoutine->Params[AIndex];
  const size_t slot = static_cast<size_t>(ARoutine->ParamSlot(static_cast<int>(AIndex)));
  // FFrame is still the caller's frame here, so a local variable given as the argument is found
  // among the caller's slots.
  const TkpsRef ref = ResolveTarget(AArg);
  // A property, a host variable or a single character of a string has no TkpsValue that the
  // parameter could stand for, so it is refused.
  if (ref.Kind != TkpsRefKind::rkPtr)
    Raise(QStringLiteral("%1: Argument %2 kann nicht als var-Parameter übergeben werden.")
              .arg(ARoutine->Name, NumInterpreter(static_cast<int64_t>(AIndex) + 1)));
  AFrame.Refs[slot] = ref.Ptr;
  // An array element is remembered as array and position, which lets LocalPtr find it again after
  // the array was resized. For other storage, such as a record field, it is enough to keep the
  // record alive through its holder.
  if (ref.ElemArray) {
    if (AFrame.ElemAliases.size() < AFrame.Slots.size())
      AFrame.ElemAliases.resize(AFrame.Slots.size());
    AFrame.ElemAliases[slot] = {ref.Holder, ref.ElemArray, ref.ElemIndex};
  } else if (ref.Holder) {
    AFrame.Holders.push_back(ref.Holder);
  }
  // An out parameter starts with its default, and the write goes through the alias, so the
  // caller's variable loses its old value before the body runs.
  if (param.Mode == TkpsParamMode::pmOut)
    *ref.Ptr = KpsDefaultValue(param.ParamType);
}

TkpsValue TkpsInterpreter::CallRoutine(TkpsRoutine *ARoutine, const TkpsExprList *AArgExprs, TkpsArgs AValues,
                                       const TkpsIntStep *AArgSteps)
{
  return EnterRoutine(ARoutine, AArgExprs, AValues, AArgSteps);
}

// The body of CallRoutine, inlined into EvalRoutineCall, the way of nearly every call.
[[gnu::always_inline]] inline TkpsValue TkpsInterpreter::EnterRoutine(TkpsRoutine *ARoutine, const TkpsExprList *AArgExprs,
                                                                    TkpsArgs AValues, const TkpsIntStep *AArgSteps)
{
  // With a limit of 100, the call that would be the 101st active one aborts. Calls that are still
  // evaluating their arguments are not in FActive; the native stack test covers them.
  if (FActive >= FMaxDepth)
    throw EkpsAbort(QStringLiteral("Aufruftiefe %1 überschritten (Rekursion ohne Ende?).").arg(NumInterpreter(FMaxDepth)));
  CheckNativeStack();

  // The frame of this depth is taken before the arguments are evaluated, so calls among the
  // arguments take the frames above it; it joins the call stack once they are all in.
  if (FDepth == FFrames.size())
    FFrames.push_back(std::make_unique<TkpsFrame>());
  const size_t depth = FDepth++;
  // The list holds pointers to frames, so this one stays valid when calls among the arguments make
  // the list grow.
  TkpsFrame *const frame = FFrames[depth].get();
  TkpsFrame *const previous = FFrame;
  // Undoes the entry on each way out, exceptions included, and makes the caller's frame current
  // again.
  struct TLeave {
    TkpsInterpreter &I;
    size_t Depth;
    TkpsFrame *Mine;
    TkpsFrame *Previous;
    ~TLeave()
    {
      // a handler further up, or a new start from host code, may have cut the stack already
      if (I.FDepth == Depth + 1 && I.FFrames[Depth].get() == Mine) {
        // Mirrors the increment made when the frame was entered. If an argument failed before
        // that, FActive was not raised and must not be lowered.
        if (Mine->Entered)
          --I.FActive;
        ReleaseFrame(*Mine);
        --I.FDepth;
      }
      I.FFrame = Previous;
    }
  } leave{*this, depth, frame, previous};

  const size_t slotCount = static_cast<size_t>(ARoutine->SlotCount);
  frame->Routine = ARoutine;
  frame->Line = ARoutine->Line;
  // released frames come back with slots that hold nothing on the heap (see ReleaseFrame), so
  // a scalar zero needs only its plain fields written
  if (frame->Slots.size() != slotCount) [[unlikely]] {
    frame->Slots.resize(slotCount);
    frame->Refs.resize(slotCount);
  }
  TkpsValue **const refs = frame->Refs.data();
  TkpsValue *const frameSlots = frame->Slots.data();
  const uint8_t *const slotKinds = ARoutine->SlotKinds.data();
  // The quick setting of kinds needs one entry per slot and no slot that asks for a full default;
  // otherwise InitSlot decides slot by slot.
  const bool scalarSlots = ARoutine->ScalarSlots && ARoutine->SlotKinds.size() == slotCount;
  for (size_t i = 0; i < slotCount; ++i) {
    refs[i] = nullptr;  // in this loop rather than a fill: a memset call costs more for a few slots
    TkpsValue &v = frameSlots[i];
    v.I = 0;
    v.F = 0.0;
    v.C = 0;
    v.Obj = nullptr;
    if (scalarSlots)
      v.Kind = static_cast<TkpsKind>(slotKinds[i]);
    else
      InitSlot(v, ARoutine, i);
  }

  // Plain pointers for the loop: the calls that evaluate arguments would otherwise make the
  // compiler reload every vector bound from memory. Nothing resizes this frame's slots before
  // it runs, and the syntax tree does not change.
  const size_t paramCount = ARoutine->Params.size();
  // Parameters lie in consecutive slots from here on. In a function, slot 0 holds the result.
  const size_t firstParamSlot = static_cast<size_t>(ARoutine->ParamSlot(0));
  if (AArgExprs && AArgExprs->size() == paramCount && ARoutine->ParamPass.size() == paramCount) [[likely]] {
    const TkpsExprPtr *const argExprs = AArgExprs->data();
    const TkpsRoutine::TParamPass *const pass = ARoutine->ParamPass.data();
    for (size_t i = 0; i < paramCount; ++i) {
      TkpsExpr *const arg = argExprs[i].get();
      TkpsValue &target = frameSlots[firstParamSlot + i];
      switch (pass[i]) {
      case TkpsRoutine::ppInt: {
        // a fresh integer slot takes the number as it is
        const TkpsIntSrc src = AArgSteps ? AArgSteps[i].Src : TkpsIntSrc::isNone;
        // The step was prepared in advance and names the caller's slot directly. LocalPtr still
        // refers to the caller, since FFrame changes only after the last argument.
        if (src == TkpsIntSrc::isLocal) {
          const TkpsValue *p = LocalPtr(static_cast<size_t>(AArgSteps[i].Index));
          if (p->Kind == TkpsKind::nkInt) {
            target.I = p->I;
            continue;
          }
        } else if (src == TkpsIntSrc::isConst) {
          target.I = AArgSteps[i].Value;
          continue;
        } else {
          int64_t number;
          if (QuickInt(arg, number)) {
            target.I = number;
            continue;
          }
        }
        // The argument held no integer that could be read without effects. It is evaluated in full
        // now, and the conversion to the parameter type decides whether it fits.
        [[fallthrough]];
      }
      case TkpsRoutine::ppValue: {
        const TkpsParam &param = ARoutine->Params[i];
        TkpsValue value = Evaluate(arg);
        if (!StoreSameScalar(target, param.ParamType, std::move(value)))
          target = KpsCoerceValue(value, param.ParamType);
        continue;
      }
      case TkpsRoutine::ppReference:
        BindReference(*frame, ARoutine, i, arg);
        continue;
      }
    }
  } else {
    // arguments from the host, or fewer than parameters (defaults)
    const size_t given = AArgExprs ? AArgExprs->size() : AValues.size();
    for (size_t i = 0; i < paramCount; ++i) {
      const TkpsParam &param = ARoutine->Params[i];
      TkpsValue &target = frameSlots[firstParamSlot + i];
      // A default expression is evaluated at each call that omits the argument, and while the
      // caller's frame is still current. A parameter without one gets the default value of its
      // type.
      if (i >= given)
        target = param.Default ? KpsCoerceValue(Evaluate(param.Default.get()), param.ParamType)
                               : KpsDefaultValue(param.ParamType);
      else if (!AArgExprs)
        target = KpsCoerceValue(AValues[i], param.ParamType);
      else if (param.Mode == TkpsParamMode::pmVar || param.Mode == TkpsParamMode::pmOut)
        BindReference(*frame, ARoutine, i, (*AArgExprs)[i].get());
      else
        target = KpsCoerceValue(Evaluate((*AArgExprs)[i].get()), param.ParamType);
    }
  }

  // From here on the call stack lists this frame. An error in an argument above is still reported
  // as belonging to the caller.
  frame->Entered = true;
  ++FActive;
  FFrame = frame;

  // Initialisers of local variables run with the new frame current, so they can use the parameters
  // and the locals set before them.
  if (ARoutine->HasLocalInits)
    for (auto &local : ARoutine->Locals)
      if (local->Init)
        FFrame->Slots[static_cast<size_t>(local->Slot)] = KpsCoerceValue(Evaluate(local->Init.get()), local->VarType);
  ExecCompound(ARoutine->Body.get());
  // Exit has ended the body and is used up here. Left in place, it would also end the statement
  // list that contains the call.
  FFlow = TkpsFlow::flNormal;
  // The result is moved out of slot 0 before the destructor of leave releases the slots, because a
  // return value is built before local objects are destroyed.
  if (ARoutine->IsFunction)
    return std::move(FFrame->Slots[0]);
  return TkpsValue::Null();
}

// ---- assignment targets ------------------------------------------------------------------

namespace {

// One step of a target path below its root.
struct TPathStep {
  TkpsExpr *Node = nullptr;  // a member or index expression
  // A position and not a pointer, as the list of index values may still grow and move while the
  // path is being collected.
  size_t FirstIndex = 0;    // its index values in the collected list
  size_t IndexCount = 0;
};

}  // namespace

// Storage of the common simple targets (a variable, a field of a record variable, an element
// of an array variable with one index) without building a path; nullptr for every other target.
// The declared type goes to FDirectType. An index is evaluated before the element is located,
// so no script code runs between locating and writing.
TkpsValue *TkpsInterpreter::DirectTarget(TkpsExpr *AExpr)
{
  switch (AExpr->NodeClass) {
  case TkpsNodeClass::ncIdentExpr: {
    const TkpsBinding &b = static_cast<TkpsIdentExpr *>(AExpr)->Binding;
    // For a host variable or another name that is no script variable, ValuePtr gives null, and
    // Assign goes on to the other ways. FDirectType counts only when the returned pointer is set.
    FDirectType = b.TypeRef;
    return ValuePtr(b);
  }
  case TkpsNodeClass::ncMemberExpr: {
    auto *m = static_cast<TkpsMemberExpr *>(AExpr);
    if (m->Obj->NodeClass != TkpsNodeClass::ncIdentExpr)
      return nullptr;
    TkpsValue *p = ValuePtr(static_cast<TkpsIdentExpr *>(m->Obj.get())->Binding);
    if (!p || p->Kind != TkpsKind::nkRecord)
      return nullptr;
    IkpsRecord *r = p->RecordData();
    const int index = r->RecordType()->FieldIndex(m->Name);
    // An unknown field is not reported here; ResolveTarget meets it again and raises the message.
    if (index < 0)
      return nullptr;
    FDirectType = r->RecordType()->Fields[static_cast<size_t>(index)].FieldType;
    return r->FieldPtr(index);
  }
  case TkpsNodeClass::ncIndexExpr: {
    auto *ix = static_cast<TkpsIndexExpr *>(AExpr);
    if (ix->Indexes.size() != 1 || ix->Base->NodeClass != TkpsNodeClass::ncIdentExpr)
      return nullptr;
    const TkpsBinding &b = static_cast<TkpsIdentExpr *>(ix->Base.get())->Binding;
    if (b.Kind != TkpsBindingKind::bkLocal && b.Kind != TkpsBindingKind::bkGlobal)
      return nullptr;
    TkpsExpr *indexExpr = ix->Indexes[0].get();
    // only side-effect-free indexes, so evaluating here keeps the order of evaluation
    int64_t index;
    const bool intIndex = TryInt(indexExpr, index);
    if (!intIndex) {
      // A variable or literal that holds something other than an integer is still accepted and
      // converted below. Anything else, such as a call, is turned down before it is evaluated, so
      // that ResolveTarget evaluates it once.
      if (indexExpr->NodeClass != TkpsNodeClass::ncLiteral && indexExpr->NodeClass != TkpsNodeClass::ncIdentExpr)
        return nullptr;
      if (indexExpr->NodeClass == TkpsNodeClass::ncIdentExpr) {
        const TkpsBindingKind k = static_cast<TkpsIdentExpr *>(indexExpr)->Binding.Kind;
        if (k != TkpsBindingKind::bkLocal && k != TkpsBindingKind::bkGlobal && k != TkpsBindingKind::bkConst)
          return nullptr;
      }
    }
    TkpsValue *p = ValuePtr(b);
    if (p->Kind != TkpsKind::nkArray)
      return nullptr;
    IkpsArray *a = p->ArrayData();
    if (!intIndex) {
      TkpsValue tmp;
      index = Peek(indexExpr, tmp).AsInt();
    }
    FDirectType = a->GetElemType();
    // The script index minus the lower bound is the position: with a lower bound of 1, A[3] is
    // position 2.
    return a->ItemPtr(KpsIntSub(index, a->GetLow()));
  }
  default:
    return nullptr;
  }
}

// The two host targets of most scripts, Obj.Prop := ... and Obj[i] := ... on a registered
// host object (or, for a property, a variable holding a live object), written without building
// a path and a target record. The same steps in the same order as ResolveTarget and
// WriteTarget take for these shapes: the root is read, the indexes are evaluated, the object
// is checked for being freed, then the bridge is called. False for every other target, before
// anything with an effect has run, so the caller goes on with the general resolution.
bool TkpsInterpreter::AssignHostMember(TkpsExpr *ATarget, const TkpsValue &AValue)
{
  if (ATarget->NodeClass == TkpsNodeClass::ncMemberExpr) {
    auto *member = static_cast<TkpsMemberExpr *>(ATarget);
    TkpsExpr *root = member->Obj.get();
    if (root->NodeClass != TkpsNodeClass::ncIdentExpr)
      return false;
    const TkpsBinding &b = static_cast<TkpsIdentExpr *>(root)->Binding;
    QObject *obj = nullptr;
    if (b.Kind == TkpsBindingKind::bkHostObject) {
      obj = FHost->ObjectAt(b.Index);
    } else if (b.Kind == TkpsBindingKind::bkLocal || b.Kind == TkpsBindingKind::bkGlobal) {
      const TkpsValue *p = ValuePtr(b);
      if (p->Kind != TkpsKind::nkObject)
        return false;
      obj = p->Obj;
    } else {
      return false;
    }
    obj = obj ? LiveObject(obj) : nullptr;
    if (!obj)
      return false;  // nil and freed objects take the general path and its messages
    // False from the bridge means that there is no such property. It is raised here and not passed
    // on, because this method may return false only for targets it has not touched.
    if (!KpsSetMember(obj, member->Name, AValue))
      Raise(QStringLiteral("%1 hat keine Eigenschaft %2.").arg(KpsClassName(obj), member->Name));
    return true;
  }
  if (ATarget->NodeClass == TkpsNodeClass::ncIndexExpr) {
    auto *ix = static_cast<TkpsIndexExpr *>(ATarget);
    TkpsExpr *root = ix->Base.get();
    // only a host object root: a variable root is read after its indexes, which could change it
    if (root->NodeClass != TkpsNodeClass::ncIdentExpr ||
        static_cast<TkpsIdentExpr *>(root)->Binding.Kind != TkpsBindingKind::bkHostObject)
      return false;
    QObject *obj = FHost->ObjectAt(static_cast<TkpsIdentExpr *>(root)->Binding.Index);
    if (!obj || !LiveObject(obj))
      return false;
    // From here on the method may no longer return false: the index expressions may have had
    // effects, and the general resolution would evaluate them again.
    TIndexValues indexes(ix->Indexes.size());
    for (size_t k = 0; k < ix->Indexes.size(); ++k)
      indexes.Data[k] = Evaluate(ix->Indexes[k].get());
    obj = LiveObject(obj);  // an index expression may have freed it
    if (!KpsSetIndexed(obj, QString(), indexes.Args(), AValue))
      Raise(QStringLiteral("%1 hat keine beschreibbare indizierte Eigenschaft %2.").arg(KpsClassName(obj), QString()));
    return true;
  }
  return false;
}

// Resolves an assignment target: a variable, a host variable, or a path of fields, elements
// and properties below a root. The root value and every index of the path are evaluated first
// (left to right), then the path is walked without running script code, so no pointer into an
// array or record can go stale before the target is used. While the walk stays inside script
// variables, records and arrays the target is storage (rkPtr); once it meets an object or a
// temporary value it follows the evaluation rules and ends at a property or indexed property.
TkpsRef TkpsInterpreter::ResolveTarget(TkpsExpr *AExpr)
{
  // The path, root side first. Targets are short, so the steps live on the stack; only a
  // path deeper than the inline room takes a heap list.
  auto below = [](TkpsExpr *ANode) {
    return ANode->NodeClass == TkpsNodeClass::ncMemberExpr ? static_cast<TkpsMemberExpr *>(ANode)->Obj.get()
                                                           : static_cast<TkpsIndexExpr *>(ANode)->Base.get();
  };
  auto isStep = [](const TkpsExpr *ANode) {
    return ANode->NodeClass == TkpsNodeClass::ncMemberExpr || ANode->NodeClass == TkpsNodeClass::ncIndexExpr;
  };
  // The tree links a target from its outermost step down to the root. For A.B[i].C the root is A
  // and the depth is 3; the steps are .B, [i] and .C.
  size_t depth = 0;
  TkpsExpr *root = AExpr;
  for (; isStep(root); root = below(root))
    ++depth;
  constexpr size_t KInlineSteps = 8;
  TPathStep inlineSteps[KInlineSteps];
  std::vector<TPathStep> moreSteps;
  if (depth > KInlineSteps)
    moreSteps.resize(depth);
  const std::span<TPathStep> path(depth > KInlineSteps ? moreSteps.data() : inlineSteps, depth);
  {
    // Filled from the back, since the walk starts at the last step. Afterwards path[0] is the step
    // next to the root.
    size_t at = depth;
    for (TkpsExpr *node = AExpr; isStep(node); node = below(node))
      path[--at].Node = node;
  }

  TkpsRef ref;
  // The walk is in one of two modes. While p is set, it stands on script storage that can be
  // written; once p is null, v holds a copy, and only an object reached through it can take a
  // write.
  TkpsValue *p = nullptr;  // storage mode while set
  TkpsValue v;             // value mode otherwise
  TkpsType *type = nullptr;
  size_t first = 0;
  const TkpsBinding *rb = root->NodeClass == TkpsNodeClass::ncIdentExpr ? &static_cast<TkpsIdentExpr *>(root)->Binding
                                                                        : nullptr;
  if (rb && (rb->Kind == TkpsBindingKind::bkLocal || rb->Kind == TkpsBindingKind::bkGlobal)) {
    // Only the type is taken now. The storage of a variable root is located after the index
    // expressions have run, as they may move it.
    type = rb->TypeRef;
  } else if (path.empty()) {
    // A host variable can be assigned as a whole. When a path follows it, its value is read
    // instead and the walk continues in value mode.
    if (rb && rb->Kind == TkpsBindingKind::bkHostVar) {
      ref.Kind = TkpsRefKind::rkHostVar;
      ref.HostIndex = rb->Index;
      return ref;
    }
    Raise(QStringLiteral("Kein zuweisbares Ziel."));
  } else if (IsHostClass(root) || IsBuiltinException(root)) {
    // TFoo.Create.X := ...: the creation is the value the path starts from
    v = Evaluate(path[0].Node);
    // The first step is already contained in the created value, so the walk begins behind it.
    first = 1;
  } else {
    v = Evaluate(root);
  }

  // Index values of the whole path. The list's storage is borrowed from the interpreter and
  // handed back on the way out, so an assignment through an index allocates no list; a nested
  // target resolution (an index that calls a routine) finds the spare taken and allocates.
  struct TBorrowed {
    std::vector<TkpsValue> &Spare;
    std::vector<TkpsValue> List;
    explicit TBorrowed(std::vector<TkpsValue> &ASpare) : Spare(ASpare), List(std::move(ASpare)) { List.clear(); }
    ~TBorrowed()
    {
      // The values are released before the list goes back, so the spare keeps its memory but holds
      // on to no strings, arrays or objects.
      List.clear();
      Spare = std::move(List);
    }
  } borrowed(FSpareIndexes);
  std::vector<TkpsValue> &indexes = borrowed.List;
  for (size_t s = first; s < path.size(); ++s)
    if (path[s].Node->NodeClass == TkpsNodeClass::ncIndexExpr) {
      auto *ix = static_cast<TkpsIndexExpr *>(path[s].Node);
      path[s].FirstIndex = indexes.size();
      path[s].IndexCount = ix->Indexes.size();
      for (auto &e : ix->Indexes)
        indexes.push_back(Evaluate(e.get()));
    }
  IkpsDataRef holder;
  IkpsArray *elemArray = nullptr;
  int64_t elemIndex = 0;
  if (rb && (rb->Kind == TkpsBindingKind::bkLocal || rb->Kind == TkpsBindingKind::bkGlobal)) {
    p = ValuePtr(*rb);
    // a var parameter bound to an array element passes that binding on
    const size_t slot = static_cast<size_t>(rb->Index);
    if (rb->Kind == TkpsBindingKind::bkLocal && slot < FFrame->ElemAliases.size() && FFrame->ElemAliases[slot].Array) {
      holder = FFrame->ElemAliases[slot].Holder;
      elemArray = FFrame->ElemAliases[slot].Array;
      elemIndex = FFrame->ElemAliases[slot].Index;
    }
  }
  // Catches a target that consists of nothing but a creation: TFoo.Create := x has a value but no
  // step left that could take the write.
  if (first >= path.size() && !p)
    Raise(QStringLiteral("Kein zuweisbares Ziel."));

  auto objectOf = [this](const TkpsValue &AValue) { return LiveObject(AValue.AsObject()); };

  for (size_t s = first; s < path.size(); ++s) {
    const TPathStep &step = path[s];
    const bool last = s + 1 == path.size();
    if (step.Node->NodeClass == TkpsNodeClass::ncMemberExpr) {
      const QString &name = static_cast<TkpsMemberExpr *>(step.Node)->Name;
      if (p && p->Kind == TkpsKind::nkRecord) {
        IkpsRecord *r = p->RecordData();
        const int index = r->RecordType()->FieldIndex(name);
        if (index < 0)
          Raise(QStringLiteral("Record %1 hat kein Feld %2.").arg(r->RecordType()->Name, name));
        // The holder keeps the record alive while the target is in use. A field is no longer an
        // array element, so the element data of an earlier step is cleared.
        holder = p->Ref;
        elemArray = nullptr;
        type = r->RecordType()->Fields[static_cast<size_t>(index)].FieldType;
        p = r->FieldPtr(index);
        continue;
      }
      if (p) {
        // The storage mode ends here: the variable holds something other than a record, and the
        // walk goes on with a copy of its value.
        v = *p;
        p = nullptr;
      }
      if (v.Kind == TkpsKind::nkObject && IsFreed(v.Obj))
        v = TkpsValue::Null();
      // Obj.Name[...]: an indexed property of that name comes first
      if (!last && path[s + 1].Node->NodeClass == TkpsNodeClass::ncIndexExpr && v.Kind == TkpsKind::nkObject) {
        const TPathStep &next = path[s + 1];
        const TkpsArgs idx(indexes.data() + next.FirstIndex, next.IndexCount);
        TkpsValue current;
        // The property is read even when it is about to be written, because the answer tells
        // whether an indexed property of this name exists. If not, the name is treated as an
        // ordinary member.
        if (KpsGetIndexed(v.Obj, name, idx, current)) {
          // When the index step is the last one, the indexed property itself is the target.
          // Otherwise its value becomes the next base, and the index step already used is skipped.
          if (s + 2 == path.size()) {
            ref.Kind = TkpsRefKind::rkIndexed;
            ref.Obj = v.Obj;
            ref.Name = name;
            ref.Indexes.assign(idx.begin(), idx.end());
            return ref;
          }
          v = current;
          ++s;
          continue;
        }
      }
      if (last) {
        // The record here is a copy, for example one returned by a property, and a change to its
        // field would be lost with it.
        if (v.Kind == TkpsKind::nkRecord)
          Raise(QStringLiteral("Feld %1 eines Zwischenergebnisses kann nicht geändert werden.").arg(name));
        ref.Kind = TkpsRefKind::rkMember;
        ref.Obj = objectOf(v);
        ref.Name = name;
        return ref;
      }
      v = MemberOfValue(v, name);
      continue;
    }
    // index step
    for (size_t k = 0; k < step.IndexCount; ++k) {
      const size_t at = step.FirstIndex + k;
      const bool lastIndex = last && k + 1 == step.IndexCount;
      if (!p) {
        // a temporary: only an object with a default indexed property can take a write
        if (last) {
          if (v.Kind == TkpsKind::nkObject) {
            ref.Kind = TkpsRefKind::rkIndexed;
            ref.Obj = LiveObject(v.Obj);
            ref.Indexes.assign(indexes.begin() + static_cast<std::ptrdiff_t>(at),
                               indexes.begin() + static_cast<std::ptrdiff_t>(step.FirstIndex + step.IndexCount));
            return ref;
          }
          if (v.Kind == TkpsKind::nkArray)
            Raise(QStringLiteral("Element einer Host-Eigenschaft kann nicht direkt geändert werden."));
          Raise(QStringLiteral("%1 kann nicht indiziert werden.").arg(v.KindName()));
        }
        // A temporary takes the rest of this step's indexes at once, so the loop over them ends
        // right after.
        v = ApplyIndexes(std::move(v), indexes.data() + at, step.FirstIndex + step.IndexCount - at);
        break;
      }
      const TkpsValue &index = indexes[at];
      if (p->Kind == TkpsKind::nkArray) {
        IkpsArray *a = p->ArrayData();
        const int64_t pos = KpsIntSub(index.AsInt(), a->GetLow());
        // One index per round: with a[i, j] the first round stops at the inner array and the
        // second at its element. The type follows along and ends as the declared type of the
        // element to be written.
        TkpsValue *elem = a->ItemPtr(pos);
        holder = p->Ref;
        elemArray = a;
        elemIndex = pos;
        type = a->GetElemType();
        p = elem;
      } else if (p->Kind == TkpsKind::nkString) {
        if (!lastIndex)
          Raise(QStringLiteral("Zu viele Indizes für einen String."));
        const int64_t i = index.AsInt();
        if (i < 1 || i > p->S.size())
          Raise(QStringLiteral("Stringindex %1 außerhalb von 1..%2.").arg(NumInterpreter(i), NumInterpreter(p->S.size())));
        ref.Kind = TkpsRefKind::rkStrChar;
        ref.Ptr = p;
        ref.TargetType = type;
        // Kept counting from 1, as scripts do; ReadTarget and WriteTarget subtract 1. Ptr points
        // to the whole string, because a single character has no storage of its own.
        ref.CharIndex = static_cast<int>(i);
        ref.Holder = std::move(holder);
        return ref;
      } else if (p->Kind == TkpsKind::nkObject) {
        v = *p;
        p = nullptr;
        // At the first index the unsigned counter wraps below 0, and the increment of the loop
        // brings it back to 0, which is well defined for size_t.
        --k;  // the same index again, now on the object value
        if (v.Kind == TkpsKind::nkObject && IsFreed(v.Obj))
          v = TkpsValue::Null();
      } else {
        Raise(QStringLiteral("%1 kann nicht indiziert werden.").arg(p->KindName()));
      }
    }
  }
  if (!p)
    Raise(QStringLiteral("Kein zuweisbares Ziel."));
  ref.Kind = TkpsRefKind::rkPtr;
  ref.Ptr = p;
  ref.TargetType = type;
  ref.Holder = std::move(holder);
  ref.ElemArray = elemArray;
  ref.ElemIndex = elemIndex;
  return ref;
}

TkpsValue TkpsInterpreter::ReadTarget(const TkpsRef &ARef)
{
  switch (ARef.Kind) {
  case TkpsRefKind::rkPtr:
    return *ARef.Ptr;
  case TkpsRefKind::rkHostVar:
    return FHost->VariableAt(ARef.HostIndex).Getter();
  case TkpsRefKind::rkMember: {
    TkpsValue v;
    if (!KpsGetMember(ARef.Obj, ARef.Name, v))
      Raise(QStringLiteral("%1 hat keine Eigenschaft %2.").arg(KpsClassName(ARef.Obj), ARef.Name));
    return v;
  }
  case TkpsRefKind::rkIndexed: {
    TkpsValue v;
    if (!KpsGetIndexed(ARef.Obj, ARef.Name, ARef.Indexes, v))
      Raise(QStringLiteral("%1 hat keine indizierte Eigenschaft %2.").arg(KpsClassName(ARef.Obj), ARef.Name));
    return v;
  }
  case TkpsRefKind::rkStrChar:
    // One character as a string of its own, with the index turned from counting at 1 to counting
    // at 0.
    return TkpsValue::FromString(QString(ARef.Ptr->S.at(ARef.CharIndex - 1)));
  }
  return TkpsValue::Null();
}

void TkpsInterpreter::WriteTarget(const TkpsRef &ARef, const TkpsValue &AValue)
{
  // Only script storage is converted to its declared type here. Setters and the bridge receive the
  // value as the script computed it.
  switch (ARef.Kind) {
  case TkpsRefKind::rkPtr:
    *ARef.Ptr = KpsCoerceValue(AValue, ARef.TargetType);
    return;
  case TkpsRefKind::rkHostVar: {
    const TkpsHostVariable &v = FHost->VariableAt(ARef.HostIndex);
    // An empty setter is how the registry marks a read-only variable.
    if (!v.Setter)
      Raise(QStringLiteral("%1 ist nur lesbar.").arg(v.Name));
    v.Setter(AValue);
    return;
  }
  case TkpsRefKind::rkMember:
    if (!KpsSetMember(ARef.Obj, ARef.Name, AValue))
      Raise(QStringLiteral("%1 hat keine Eigenschaft %2.").arg(KpsClassName(ARef.Obj), ARef.Name));
    return;
  case TkpsRefKind::rkIndexed:
    if (!KpsSetIndexed(ARef.Obj, ARef.Name, ARef.Indexes, AValue))
      Raise(QStringLiteral("%1 hat keine beschreibbare indizierte Eigenschaft %2.").arg(KpsClassName(ARef.Obj), ARef.Name));
    return;
  case TkpsRefKind::rkStrChar: {
    const QString c = AValue.AsString();
    if (c.size() != 1)
      Raise(QStringLiteral("Einem String-Element kann nur ein Zeichen zugewiesen werden."));
    // The string is copied, changed in one place and stored back as a new value. Its length cannot
    // change, since exactly one character was required above.
    QString s = ARef.Ptr->S;
    s[ARef.CharIndex - 1] = c.at(0);
    *ARef.Ptr = TkpsValue::FromString(s);
    return;
  }
  }
}

}  // namespace kivPascalScript
