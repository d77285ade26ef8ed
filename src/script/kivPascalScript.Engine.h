#pragma once
// The one class through which hosts use the script engine: it owns the script text, the
// host's registrations and the standard library, the compiled program and its interpreter,
// the output, the limits and events and the last error. Compile, Run and TryCall report
// failures as false plus LastError; Call, the variable accessors and the registrations raise.
#include "platform/rtl/SysUtils.h"
#include "script/kivPascalScript.Host.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kivPascalScript {

class TkpsProgram;
class TkpsInterpreter;

struct TkpsErrorInfo {
  int Line = 0;
  int Col = 0;
  QString Message;      // without position
  QString FullMessage;  // "Zeile %d, Spalte %d: %s" for positioned errors
  QString CallStack;    // run-time errors only
  bool IsCompileError = false;
};

struct TkpsRoutineInfo {
  QString Name;  // as declared
  bool IsFunction = false;
  int ParamCount = 0;  // declared parameters, also those with defaults
  int Line = 0;        // line of the declaration
};

using TkpsOutputEvent = std::function<void(QObject *Sender, const QString &AText)>;
using TkpsLineEvent = std::function<void(QObject *Sender, int ALine)>;

// Parses ASource and binds it against both registries; raises EkpsCompileError (lexer and
// parser errors before any binding happens).
std::unique_ptr<TkpsProgram> KpsBuildProgram(const QString &ASource, TkpsHostRegistry *AHost,
                                             TkpsHostRegistry *AStd);

class TkivPascalScript : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList Script READ Script WRITE SetScript)
  Q_PROPERTY(qint64 MaxSteps READ MaxSteps WRITE SetMaxSteps)
  Q_PROPERTY(int MaxDepth READ MaxDepth WRITE SetMaxDepth)

public:
  // The owner frees the engine (Qt parent); everything runs on the caller's thread.
  explicit TkivPascalScript(QObject *AOwner = nullptr);
  // Destroying an engine from code that its own running script called would pull the
  // interpreter out from under that script; this is a programming error and stops the process.
  ~TkivPascalScript() override;

  // ---- properties ----
  const QStringList &Script() const { return FScript; }
  // Copies the lines; unloads the compiled program unless a script is running.
  void SetScript(const QStringList &AValue);
  // The script as one text (lines joined by line breaks) and its counterpart, which splits at
  // CR LF, LF or CR.
  QString ScriptText() const;
  void SetScriptText(const QString &AText);

  int64_t MaxSteps() const { return FMaxSteps; }
  void SetMaxSteps(int64_t AValue) { FMaxSteps = AValue; }
  int MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(int AValue) { FMaxDepth = AValue; }
  // The longest text a script may build, in characters (0: no limit); a longer one is a run-time
  // error "Zeichenkette zu lang (...)" raised before the text is built.
  int64_t MaxStringLength() const { return FMaxStringLength; }
  void SetMaxStringLength(int64_t AValue) { FMaxStringLength = AValue; }

  // Called with every completed output line.
  TkpsOutputEvent OnOutput;
  // Called for every counted statement; OnBreak when its line is in Breakpoints. Both take
  // effect at the next Compile, Run or Call started from outside a running script.
  TkpsLineEvent OnStep;
  TkpsLineEvent OnBreak;

  bool Compiled() const { return FCompiled; }
  const TkpsErrorInfo &LastError() const { return FLastError; }
  const QStringList &Output() const { return FOutput; }
  // Text written since the last completed line.
  const QString &PendingOutput() const { return FPendingLine; }
  QList<int> &Breakpoints() { return FBreakpoints; }
  const QList<int> &Breakpoints() const { return FBreakpoints; }
  int64_t Steps() const;
  int CurrentLine() const;
  bool Running() const { return FRunning > 0; }
  // The standard library reads these settings at every call.
  const TFormatSettings &FormatSettings() const { return FFormat; }
  TFormatSettings &FormatSettings() { return FFormat; }
  void SetFormatSettings(const TFormatSettings &AValue) { FFormat = AValue; }

  // ---- compiling and running ----
  bool Compile();
  bool Check(const QString &ASource, TkpsErrorInfo &AError);
  bool Run();
  TkpsValue Call(const QString &AName, TkpsArgs AArgs = {});
  TkpsValue Call(const QString &AName, std::initializer_list<TkpsValue> AArgs);
  bool TryCall(const QString &AName, TkpsArgs AArgs, TkpsValue &AResult);
  bool TryCall(const QString &AName, std::initializer_list<TkpsValue> AArgs, TkpsValue &AResult);
  bool RoutineExists(const QString &AName);
  QList<TkpsRoutineInfo> Routines();
  void Reset();
  void Stop();

  TkpsValue GetVariable(const QString &AName);
  bool TryGetVariable(const QString &AName, TkpsValue &AValue) const;
  void SetVariable(const QString &AName, const TkpsValue &AValue);
  QStringList CurrentVariables() const;

  // ---- registrations (each unloads the compiled program first) ----
  void RegisterFunction(const QString &AName, int AMinArgs, int AMaxArgs, TkpsNativeFunction AFunc);
  void RegisterProcedure(const QString &AName, int AMinArgs, int AMaxArgs, TkpsNativeFunction AFunc);
  void RegisterVariable(const QString &AName, TkpsGetter AGetter, TkpsSetter ASetter = nullptr);
  void RegisterObject(const QString &AName, QObject *AObject);
  // Replaces the object of a registered name without unloading.
  void SetObject(const QString &AName, QObject *AObject);
  void RegisterConstant(const QString &AName, const TkpsValue &AValue);
  void RegisterClass(const QMetaObject *AClass, TkpsObjectFactory AFactory = nullptr);
  template <class T>
  void RegisterClass()
  {
    Unload();
    FHost->AddClass<T>();
  }
  void ClearRegistrations();

  // The registries, for hosts and tools that list what scripts can reach.
  const TkpsHostRegistry &HostRegistry() const { return *FHost; }
  const TkpsHostRegistry &StandardRegistry() const { return *FStd; }

private:
  class TRunningGuard;

  void ScriptChanged();
  void Unload();
  bool EnsureCompiled();
  void SetLastError(std::exception_ptr AError);
  void EmitOutput(const QString &AText, bool ANewLine);
  // Limits, break points and (outside a running script) the events go to the interpreter.
  void HandOver();
  [[noreturn]] static void RaiseRunning();

  QStringList FScript;
  std::unique_ptr<TkpsHostRegistry> FHost;
  std::unique_ptr<TkpsHostRegistry> FStd;
  std::unique_ptr<TkpsProgram> FProgram;
  std::unique_ptr<TkpsInterpreter> FInterpreter;
  bool FCompiled = false;
  TkpsErrorInfo FLastError;
  int64_t FMaxSteps = 10000000;
  int64_t FMaxStringLength = 0;
  int FMaxDepth = 200;
  TFormatSettings FFormat;
  QStringList FOutput;
  QString FPendingLine;
  QList<int> FBreakpoints;
  int FRunning = 0;
};

}  // namespace kivPascalScript
