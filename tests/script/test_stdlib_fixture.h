#pragma once
// Runs scripts against the real standard library with the German settings an engine starts
// with, and calls single routines directly where a script would only add noise.
#include "script/kivPascalScript.StdLib.h"
#include "script/kpsScriptRunner.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

namespace kivPascalScript {

class TkpsStdRunner {
public:
  TkpsHostRegistry Host;
  TkpsHostRegistry Std;
  TFormatSettings Format = KpsGermanFormatSettings();
  QStringList Lines;
  QString Pending;
  std::unique_ptr<TkpsProgram> Program;
  std::unique_ptr<TkpsInterpreter> Interp;

  TkpsStdRunner()
  {
    KpsRegisterStandardLibrary(Std, Format, [this](const QString &AText, bool ANewLine) {
      Pending += AText;
      if (ANewLine) {
        Lines << Pending;
        Pending.clear();
      }
    });
  }

  void Run(const QString &ASource)
  {
    KpsTestCompile(ASource, Host, Std, Program, Interp);
    Interp->Initialize();
    Interp->RunMain();
  }

  // The value of one expression; ADecl declares what the expression needs.
  TkpsValue Eval(const QString &AExpr, const QString &ADecl = QString(), const QString &APrelude = QString())
  {
    Run(QStringLiteral("var R: Variant;\n%1\nbegin\n%2\nR := %3;\nend.").arg(ADecl, APrelude, AExpr));
    TkpsValue v;
    if (!Interp->GetGlobal(QStringLiteral("R"), v))
      ADD_FAILURE() << "no result";
    return v;
  }

  QString Text(const QString &AExpr, const QString &ADecl = QString(), const QString &APrelude = QString())
  {
    return Eval(AExpr, ADecl, APrelude).AsString();
  }

  // The message (without position) of the error that evaluating AExpr raises; empty when none.
  QString Error(const QString &AExpr, const QString &ADecl = QString(), const QString &APrelude = QString())
  {
    try {
      Eval(AExpr, ADecl, APrelude);
    } catch (const EkpsError &e) {
      return e.RawMessage().isEmpty() ? e.Message() : e.RawMessage();
    }
    return QString();
  }

  // Calls the registered routine directly.
  TkpsValue Call(const char *AName, std::initializer_list<TkpsValue> AArgs)
  {
    const int index = Std.FindFunction(QString::fromLatin1(AName));
    if (index < 0) {
      ADD_FAILURE() << "no routine " << AName;
      return TkpsValue();
    }
    const std::vector<TkpsValue> args(AArgs);
    return Std.FunctionAt(index).Func(TkpsArgs(args.data(), args.size()));
  }
};

inline QString U(const char *AText) { return QString::fromUtf8(AText); }

struct TErrorCase {
  const char *Expr;
  const char *Message;
};

// Each expression raises exactly its message (empty: none).
inline void ExpectErrors(TkpsStdRunner &ARunner, std::initializer_list<TErrorCase> ACases, const char *ADecl = "",
                         const char *APrelude = "")
{
  for (const TErrorCase &c : ACases) {
    SCOPED_TRACE(c.Expr);
    EXPECT_EQ(ARunner.Error(U(c.Expr), U(ADecl), U(APrelude)), U(c.Message));
  }
}

inline TkpsValue S(const char *AText) { return TkpsValue::FromString(QString::fromUtf8(AText)); }
inline TkpsValue I(int64_t AValue) { return TkpsValue::FromInt(AValue); }
inline TkpsValue F(double AValue) { return TkpsValue::FromFloat(AValue); }
inline TkpsValue B(bool AValue) { return TkpsValue::FromBool(AValue); }
inline TkpsValue C(int64_t ATenThousandths) { return TkpsValue::FromCurr(ATenThousandths); }

}  // namespace kivPascalScript
