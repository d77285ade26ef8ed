#pragma once
// The binder between parser and interpreter: resolves every name of a parsed program to a
// slot, routine, host entry, built-in or type, lays out frames and rejects at compile time
// whatever can be known before running.
#include "script/kivPascalScript.Ast.h"
#include "script/kivPascalScript.Host.h"

#include <QHash>
#include <QString>

namespace kivPascalScript {

// Built-in routines by number, as stored in bkBuiltin bindings.
enum : int {
  kpsBuiltinInc = 1,
  kpsBuiltinDec = 2,
  kpsBuiltinSetLength = 3,
  kpsBuiltinDelete = 4,
  kpsBuiltinInsert = 5,
  kpsBuiltinException = 6,
  kpsBuiltinExceptionMessage = 7,
};

class TkpsCompiler {
public:
  TkpsCompiler(TkpsProgram *AProgram, TkpsHostRegistry *AHost, TkpsHostRegistry *AStd);
  TkpsCompiler(const TkpsCompiler &) = delete;
  TkpsCompiler &operator=(const TkpsCompiler &) = delete;

  // Binds the whole program; raises EkpsCompileError at the first error.
  void Compile();

  // Built-in number of a name (1 to 7), 0 for any other name.
  static int BuiltinIndex(const QString &AName);

private:
  void RegisterCasts();
  [[noreturn]] static void ErrorAt(const TkpsNode *ANode, const QString &AMessage);
  void BindIdent(TkpsIdentExpr *AExpr);
  static void CheckArgCount(const TkpsNode *ANode, const QString &AName, int ALeast, int AMost, int AGiven);
  void CheckAssignable(TkpsExpr *AExpr, const QString &AContext);
  void CompileExpr(TkpsExpr *AExpr);
  void CompileCall(TkpsCallExpr *ACall);
  void CompileSetElements(std::vector<TkpsSetElement> &AElements);
  void CompileStmt(TkpsStmt *AStmt);
  void CompileRoutine(TkpsRoutine *ARoutine);
  void DeclareLocal(const QString &AName, TkpsType *AType, const TkpsNode *ANode);
  TkpsBinding DeclareSlot(const QString &AName);
  void CompileGlobals();
  void CompileTry(TkpsTry *ATry);

  TkpsProgram *FProgram;
  TkpsHostRegistry *FHost;
  TkpsHostRegistry *FStd;
  TkpsRoutine *FRoutine = nullptr;
  QHash<QString, int> FLocals;
  QHash<QString, int> FGlobals;
  int FLoopDepth = 0;
  QHash<QString, TkpsType *> FCasts;
  int FSlotCounter = 0;
};

}  // namespace kivPascalScript
