#pragma once
// Parses, compiles and runs script sources against a host registry and a small standard
// registry of its own (the real standard library is a separate unit), for the compiler,
// interpreter and whole-program tests.
#include "script/kivPascalScript.Compiler.h"
#include "script/kivPascalScript.Interpreter.h"
#include "script/kivPascalScript.Parser.h"
#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace kivPascalScript {

// Parses and compiles ASource against the two registries into AProgram, with an interpreter for
// it in AInterp (not yet initialized). Both are dropped first, so a failure leaves neither.
inline void KpsTestCompile(const QString &ASource, TkpsHostRegistry &AHost, TkpsHostRegistry &AStd,
                           std::unique_ptr<TkpsProgram> &AProgram, std::unique_ptr<TkpsInterpreter> &AInterp)
{
  AInterp.reset();
  AProgram.reset();
  TkpsParser parser(ASource);
  std::unique_ptr<TkpsProgram> program = parser.Parse();
  TkpsCompiler compiler(program.get(), &AHost, &AStd);
  compiler.Compile();
  AProgram = std::move(program);
  AInterp = std::make_unique<TkpsInterpreter>(AProgram.get(), &AHost, &AStd);
}

struct TkpsError {
  QString Class;
  QString Message;  // full message
  QString Raw;
  int Line = 0;
  int Col = 0;
  QString CallStack;
};

class TkpsRunner {
public:
  TkpsHostRegistry Host;
  TkpsHostRegistry Std;
  std::unique_ptr<TkpsProgram> Program;
  std::unique_ptr<TkpsInterpreter> Interp;
  QStringList Output;

  TkpsRunner()
  {
    Std.AddFunction(QStringLiteral("WriteLn"), 0, -1, [this](TkpsArgs AArgs) {
      QString line;
      for (const TkpsValue &v : AArgs)
        line += v.AsString();
      Output << line;
      return TkpsValue::Null();
    }, true);
    Std.AddFunction(QStringLiteral("IntToStr"), 1, 1, [](TkpsArgs AArgs) {
      return TkpsValue::FromString(QString::number(AArgs[0].AsInt()));
    });
    Std.AddFunction(QStringLiteral("Length"), 1, 1, [](TkpsArgs AArgs) {
      if (AArgs[0].Kind == TkpsKind::nkArray)
        return TkpsValue::FromInt(AArgs[0].ArrayData()->GetCount());
      return TkpsValue::FromInt(AArgs[0].AsString().size());
    });
    Std.AddFunction(QStringLiteral("Trim"), 1, 1, [](TkpsArgs AArgs) {
      return TkpsValue::FromString(AArgs[0].AsString().trimmed());
    });
    Std.AddFunction(QStringLiteral("Copy"), 2, 3, [](TkpsArgs AArgs) {
      const QString s = AArgs[0].AsString();
      const qsizetype from = std::max<int64_t>(AArgs[1].AsInt(), 1) - 1;
      return TkpsValue::FromString(AArgs.size() > 2 ? s.mid(from, AArgs[2].AsInt()) : s.mid(from));
    });
    Std.AddFunction(QStringLiteral("Now"), 0, 0, [](TkpsArgs) { return TkpsValue::FromFloat(46000.5); });
    // enough of Format for the exception tests: %d and %s in order
    Std.AddFunction(QStringLiteral("Format"), 2, 2, [](TkpsArgs AArgs) {
      QString text = AArgs[0].AsString();
      const IkpsArray *args = AArgs[1].ArrayData();
      for (int64_t i = 0; args && i < args->GetCount(); ++i) {
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("%[ds]")));
        if (at < 0)
          break;
        text.replace(at, 2, const_cast<IkpsArray *>(args)->ItemPtr(i)->AsString());
      }
      return TkpsValue::FromString(text);
    });
  }

  void Compile(const QString &ASource) { KpsTestCompile(ASource, Host, Std, Program, Interp); }

  void Run(const QString &ASource)
  {
    Compile(ASource);
    Interp->Initialize();
    Interp->RunMain();
  }

  TkpsValue Global(const QString &AName) const
  {
    TkpsValue v;
    if (!Interp->GetGlobal(AName, v))
      ADD_FAILURE() << "no global " << AName.toStdString();
    return v;
  }

  // The error that compiling (AOnlyCompile) or running the source raises; Class empty when none.
  TkpsError ErrorOf(const QString &ASource, bool AOnlyCompile = false)
  {
    TkpsError result;
    try {
      if (AOnlyCompile)
        Compile(ASource);
      else
        Run(ASource);
    } catch (const EkpsRuntimeError &e) {
      result = {e.ClassName(), e.Message(), e.RawMessage(), e.Line(), e.Col(), e.CallStack()};
    } catch (const EkpsError &e) {
      result = {e.ClassName(), e.Message(), e.RawMessage(), e.Line(), e.Col(), QString()};
    }
    return result;
  }
};

}  // namespace kivPascalScript
