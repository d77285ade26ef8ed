/*
 * Turns script text into a running program for the host and carries results, output and errors
 * back. A build parses the text and binds it against the host and standard registries, then an
 * interpreter is created over that program. The entry points that need a program compile on
 * demand, so a host may run or call without compiling first. Run and Call both raise one
 * activation counter, and whatever would discard or reset the program checks it first. Changed
 * registrations throw the program away, and the next use builds it anew.
 */
#include "script/kivPascalScript.Engine.h"

#include "script/kivPascalScript.Compiler.h"
#include "script/kivPascalScript.Interpreter.h"
#include "script/kivPascalScript.Parser.h"
#include "script/kivPascalScript.StdLib.h"

#include <QRegularExpression>
#include <QtGlobal>

#include <exception>

namespace kivPascalScript {

namespace {

const char *const KRunning = "Das Skript läuft noch.";

QString Txt(const char *AText) { return QString::fromUtf8(AText); }

[[noreturn]] void RaiseNoGlobal(const QString &AName)
{
  throw EkpsError(Txt("Globale Variable %1 gibt es nicht.").arg(AName));
}

}  // namespace

// Counts one Run or Call activation for as long as it lasts, whatever way it ends.
class TkivPascalScript::TRunningGuard {
public:
  // Holds a reference to the engine's counter, not a flag, because activations nest: a host
  // function called by the script may use Call, taking the count from 1 to 2 and back to 1. A flag
  // would already read as idle after the inner call.
  explicit TRunningGuard(int &ARunning) : FRunning(ARunning) { ++FRunning; }
  ~TRunningGuard() { --FRunning; }
  TRunningGuard(const TRunningGuard &) = delete;
  TRunningGuard &operator=(const TRunningGuard &) = delete;

private:
  int &FRunning;
};

std::unique_ptr<TkpsProgram> KpsBuildProgram(const QString &ASource, TkpsHostRegistry *AHost,
                                             TkpsHostRegistry *AStd)
{
  std::unique_ptr<TkpsProgram> program;
  {
    TkpsParser parser(ASource);
    program = parser.Parse();
  }
  // The parser is gone by now, so the program must stand without it. Binding writes into the
  // program through a plain pointer; ownership stays here until the return.
  TkpsCompiler compiler(program.get(), AHost, AStd);
  compiler.Compile();  // on failure the program goes with the unwinding
  return program;
}

TkivPascalScript::TkivPascalScript(QObject *AOwner)
    : QObject(AOwner),
      FHost(std::make_unique<TkpsHostRegistry>()),
      FStd(std::make_unique<TkpsHostRegistry>()),
      FFormat(KpsGermanFormatSettings())
{
  KpsRegisterStandardLibrary(*FStd, FFormat,
                             [this](const QString &AText, bool ANewLine) { EmitOutput(AText, ANewLine); });
}

TkivPascalScript::~TkivPascalScript()
{
  if (FRunning > 0)
    qFatal("TkivPascalScript destroyed while its script runs: %s", KRunning);
  // the interpreter frees the objects the script created; it needs the program and both
  // registries until then, and the standard library needs the format settings
  FInterpreter.reset();
  FProgram.reset();
  FStd.reset();
  FHost.reset();
}

// ---- script text ---------------------------------------------------------------------------

void TkivPascalScript::SetScript(const QStringList &AValue)
{
  FScript = AValue;
  ScriptChanged();
}

QString TkivPascalScript::ScriptText() const { return FScript.join(u'\n'); }

void TkivPascalScript::SetScriptText(const QString &AText)
{
  // CR LF comes first in the alternation so that it counts as one break; tried as single
  // characters it would give an extra empty line.
  static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
  // For example "a\r\nb\n" splits into "a", "b" and "", and dropping the last entry leaves two
  // lines. A lone "\n" leaves one empty line.
  QStringList lines = AText.split(breaks);
  // a final line break ends the last line instead of starting an empty one
  if (lines.size() > 1 && lines.constLast().isEmpty())
    lines.removeLast();
  // Splitting an empty text yields one empty entry, which the size check above keeps; an empty
  // text must mean no lines at all.
  if (AText.isEmpty())
    lines.clear();
  SetScript(lines);
}

void TkivPascalScript::ScriptChanged()
{
  // Unload would raise under a running script, so the text is stored but the loaded program stays
  // in place.
  if (FRunning == 0)
    Unload();
}

// ---- state ---------------------------------------------------------------------------------

void TkivPascalScript::RaiseRunning() { throw EkpsError(Txt(KRunning)); }

void TkivPascalScript::Unload()
{
  if (FRunning > 0)
    RaiseRunning();
  // The members are emptied before anything is destroyed, so code reached while the interpreter
  // frees script objects finds no half-destroyed program here. The interpreter goes first because
  // it still uses the program.
  std::unique_ptr<TkpsInterpreter> interpreter = std::move(FInterpreter);
  std::unique_ptr<TkpsProgram> program = std::move(FProgram);
  FCompiled = false;
  interpreter.reset();
  program.reset();
}

int64_t TkivPascalScript::Steps() const { return FInterpreter ? FInterpreter->Steps() : 0; }

int TkivPascalScript::CurrentLine() const { return FInterpreter ? FInterpreter->CurrentLine() : 0; }

// Sorts an exception by rethrowing it and letting the first matching handler fill the record. Only
// script errors carry a position; for everything else Line and Col stay 0 and Message falls back
// to the full text.
void TkivPascalScript::SetLastError(std::exception_ptr AError)
{
  FLastError = TkpsErrorInfo();
  try {
    std::rethrow_exception(AError);
  } catch (const EkpsError &e) {
    FLastError.FullMessage = e.Message();
    FLastError.Line = e.Line();
    FLastError.Col = e.Col();
    FLastError.Message = e.RawMessage();
    FLastError.IsCompileError = dynamic_cast<const EkpsCompileError *>(&e) != nullptr;
    if (const auto *re = dynamic_cast<const EkpsRuntimeError *>(&e))
      FLastError.CallStack = re->CallStack();
  } catch (const Exception &e) {
    FLastError.FullMessage = e.Message();
  } catch (const std::exception &e) {
    FLastError.FullMessage = QString::fromUtf8(e.what());
  } catch (...) {
    // host code may throw anything; a failure must still read as one
    FLastError.FullMessage = Txt("Unbekannter Fehler.");
  }
  if (FLastError.Message.isEmpty())
    FLastError.Message = FLastError.FullMessage;
}

// Collects fragments until a line is complete: "a" without and then "b" with a line end gives one
// line "ab". The pending text is cleared and the line stored before the event fires, so a handler
// sees the line in Output and may itself cause new output.
void TkivPascalScript::EmitOutput(const QString &AText, bool ANewLine)
{
  FPendingLine += AText;
  if (!ANewLine)
    return;
  const QString line = FPendingLine;
  FPendingLine.clear();
  FOutput << line;
  if (OnOutput)
    OnOutput(this, line);
}

void TkivPascalScript::HandOver()
{
  FInterpreter->SetMaxSteps(FMaxSteps);
  FInterpreter->SetMaxDepth(FMaxDepth);
  FInterpreter->SetMaxStringLength(FMaxStringLength);
  FInterpreter->Breakpoints() = FBreakpoints;
  // An event handler of the running script may call back into the engine; its own callback
  // must not be replaced while it runs.
  if (FRunning > 0)
    return;
  // Only the presence of a handler is compared, since the installed forwarder reads the member at
  // each call. Swapping one handler for another therefore needs no new forwarder, and without a
  // handler the interpreter gets an empty event.
  if (bool(OnStep) != bool(FInterpreter->OnStep()))
    FInterpreter->SetOnStep(OnStep ? TkpsStepEvent([this](TkpsInterpreter *, int ALine) {
      // Tested again because the handler may have been cleared since the forwarder was installed.
      if (OnStep)
        OnStep(this, ALine);
    })
                                   : TkpsStepEvent());
  if (bool(OnBreak) != bool(FInterpreter->OnBreak()))
    FInterpreter->SetOnBreak(OnBreak ? TkpsStepEvent([this](TkpsInterpreter *, int ALine) {
      if (OnBreak)
        OnBreak(this, ALine);
    })
                                     : TkpsStepEvent());
}

// ---- compiling -----------------------------------------------------------------------------

bool TkivPascalScript::Compile()
{
  Unload();
  FLastError = TkpsErrorInfo();
  try {
    FProgram = KpsBuildProgram(ScriptText(), FHost.get(), FStd.get());
    FInterpreter = std::make_unique<TkpsInterpreter>(FProgram.get(), FHost.get(), FStd.get());
    HandOver();
    FCompiled = true;
    return true;
  } catch (...) {
    // The exception is held before Unload tears down whatever was already built, and recorded
    // afterwards.
    const std::exception_ptr error = std::current_exception();
    Unload();
    SetLastError(error);
    return false;
  }
}

// A failed compile leaves FCompiled false, so the next use tries again.
bool TkivPascalScript::EnsureCompiled() { return FCompiled || Compile(); }

bool TkivPascalScript::Check(const QString &ASource, TkpsErrorInfo &AError)
{
  AError = TkpsErrorInfo();
  try {
    // The built program is dropped at once; only success matters, and the loaded program is not
    // touched.
    KpsBuildProgram(ASource, FHost.get(), FStd.get());
    return true;
  } catch (...) {
    // SetLastError serves here only to convert the exception, so the engine's own last error is
    // put back afterwards.
    const TkpsErrorInfo saved = FLastError;
    SetLastError(std::current_exception());
    AError = FLastError;
    FLastError = saved;
    return false;
  }
}

// ---- running -------------------------------------------------------------------------------

bool TkivPascalScript::Run()
{
  try {
    // a fresh run under a running script would re-initialise the globals and frames that
    // the running code is using
    if (FRunning > 0)
      RaiseRunning();
  } catch (...) {
    SetLastError(std::current_exception());
    return false;
  }
  if (!EnsureCompiled())
    return false;
  HandOver();
  // Counted only after EnsureCompiled, because compiling unloads first and Unload raises once the
  // count is above 0.
  TRunningGuard running(FRunning);
  try {
    FInterpreter->Initialize();
    FInterpreter->RunMain();
    return true;
  } catch (...) {
    SetLastError(std::current_exception());
    return false;
  }
}

TkpsValue TkivPascalScript::Call(const QString &AName, TkpsArgs AArgs)
{
  // Message and position are passed separately; FullMessage already contains the position.
  if (!EnsureCompiled())
    throw EkpsCompileError::CreatePos(FLastError.Message, FLastError.Line, FLastError.Col);
  // the caller's values may live in storage that the script changes
  const std::vector<TkpsValue> args(AArgs.begin(), AArgs.end());
  HandOver();
  TRunningGuard running(FRunning);
  return FInterpreter->Call(AName, TkpsArgs(args.data(), args.size()));
}

TkpsValue TkivPascalScript::Call(const QString &AName, std::initializer_list<TkpsValue> AArgs)
{
  return Call(AName, TkpsArgs(AArgs.begin(), AArgs.size()));
}

bool TkivPascalScript::TryCall(const QString &AName, TkpsArgs AArgs, TkpsValue &AResult)
{
  try {
    AResult = Call(AName, AArgs);
    return true;
  } catch (...) {
    SetLastError(std::current_exception());
    AResult = TkpsValue::Null();
    return false;
  }
}

bool TkivPascalScript::TryCall(const QString &AName, std::initializer_list<TkpsValue> AArgs, TkpsValue &AResult)
{
  return TryCall(AName, TkpsArgs(AArgs.begin(), AArgs.size()), AResult);
}

bool TkivPascalScript::RoutineExists(const QString &AName)
{
  // The order matters: FProgram is null when compiling failed.
  return EnsureCompiled() && FProgram->FindRoutine(AName) >= 0;
}

QList<TkpsRoutineInfo> TkivPascalScript::Routines()
{
  QList<TkpsRoutineInfo> result;
  if (!EnsureCompiled())
    return result;
  for (const auto &r : FProgram->Routines) {
    TkpsRoutineInfo info;
    info.Name = r->Name;
    info.IsFunction = r->IsFunction;
    info.ParamCount = static_cast<int>(r->Params.size());
    info.Line = r->Line;
    result << info;
  }
  return result;
}

// Raises before the output is cleared, so a refused reset changes nothing. Without an interpreter
// only the output is emptied.
void TkivPascalScript::Reset()
{
  if (FInterpreter) {
    if (FRunning > 0)
      RaiseRunning();
    FInterpreter->Initialize();
  }
  FOutput.clear();
  FPendingLine.clear();
}

void TkivPascalScript::Stop()
{
  if (FInterpreter)
    FInterpreter->Stop();
}

// ---- variables -----------------------------------------------------------------------------

TkpsValue TkivPascalScript::GetVariable(const QString &AName)
{
  TkpsValue value;
  if (!EnsureCompiled() || !FInterpreter->GetGlobal(AName, value))
    RaiseNoGlobal(AName);
  return value;
}

// Being const, it cannot compile on demand; without a loaded program it answers false and Null.
bool TkivPascalScript::TryGetVariable(const QString &AName, TkpsValue &AValue) const
{
  AValue = TkpsValue::Null();
  if (!FCompiled || !FInterpreter)
    return false;
  return FInterpreter->GetGlobal(AName, AValue);
}

void TkivPascalScript::SetVariable(const QString &AName, const TkpsValue &AValue)
{
  if (!EnsureCompiled())
    throw EkpsError(FLastError.FullMessage);
  TkpsValue current;
  // A failed lookup can mean an unknown name or globals not yet initialised. Outside a running
  // script the globals are initialised, and SetGlobal below then decides whether the name exists.
  if (!FInterpreter->GetGlobal(AName, current)) {
    // Under a running script the globals exist; a name they lack is simply unknown, and
    // initialising would wipe the state the running code works on.
    if (FRunning > 0) {
      if (!FInterpreter->Initialized())
        RaiseRunning();
      RaiseNoGlobal(AName);
    }
    FInterpreter->Initialize();
  }
  if (!FInterpreter->SetGlobal(AName, AValue))
    RaiseNoGlobal(AName);
}

QStringList TkivPascalScript::CurrentVariables() const
{
  return FInterpreter ? FInterpreter->CurrentVariables() : QStringList();
}

// ---- registrations -------------------------------------------------------------------------

void TkivPascalScript::RegisterFunction(const QString &AName, int AMinArgs, int AMaxArgs, TkpsNativeFunction AFunc)
{
  // Unloading comes first because a bound program refers to registry entries. It also raises under
  // a running script before the registry has changed.
  Unload();
  FHost->AddFunction(AName, AMinArgs, AMaxArgs, std::move(AFunc), false);
}

void TkivPascalScript::RegisterProcedure(const QString &AName, int AMinArgs, int AMaxArgs, TkpsNativeFunction AFunc)
{
  Unload();
  FHost->AddFunction(AName, AMinArgs, AMaxArgs, std::move(AFunc), true);
}

void TkivPascalScript::RegisterVariable(const QString &AName, TkpsGetter AGetter, TkpsSetter ASetter)
{
  Unload();
  FHost->AddVariable(AName, std::move(AGetter), std::move(ASetter));
}

void TkivPascalScript::RegisterObject(const QString &AName, QObject *AObject)
{
  Unload();
  FHost->AddObject(AName, AObject);
}

void TkivPascalScript::SetObject(const QString &AName, QObject *AObject)
{
  // A known name keeps its index and only its pointer changes, so bound code stays valid and the
  // swap works even while a script runs. A new name is added like any registration and needs the
  // unload.
  if (FHost->FindObject(AName) < 0)
    Unload();
  FHost->SetObject(AName, AObject);
}

void TkivPascalScript::RegisterConstant(const QString &AName, const TkpsValue &AValue)
{
  Unload();
  FHost->AddConstant(AName, AValue);
}

void TkivPascalScript::RegisterClass(const QMetaObject *AClass, TkpsObjectFactory AFactory)
{
  Unload();
  FHost->AddClass(AClass, std::move(AFactory));
}

void TkivPascalScript::ClearRegistrations()
{
  Unload();
  // Clears the host's entries only; the standard library has its own registry and stays.
  FHost->Clear();
}

}  // namespace kivPascalScript
