/*
 * Answers argument-count and routine lookups on the syntax tree and manages its types, which nodes
 * hold as raw pointers.
 */
#include "script/kivPascalScript.Ast.h"

namespace kivPascalScript {

int TkpsRoutine::MinArgs() const
{
  int count = static_cast<int>(Params.size());
  // Stops at the last parameter without a default: (a, b = 1, c) needs 3, (a, b = 1) needs 1.
  while (count > 0 && Params[static_cast<size_t>(count) - 1].Default)
    --count;
  return count;
}

TkpsProgram::~TkpsProgram()
{
  // Nodes go first; the types they point to last.
  Main.reset();
  Routines.clear();
  Globals.clear();
  Consts.clear();
  Types.clear();
}

int TkpsProgram::FindRoutine(const QString &AName) const
{
  for (size_t i = 0; i < Routines.size(); ++i) {
    if (KpsSameText(Routines[i]->Name, AName))
      return static_cast<int>(i);
  }
  return -1;
}

TkpsType *TkpsProgram::AddType(TkpsTypeKind AKind, const QString &AName)
{
  // Each type is its own heap object, so pointers returned earlier stay valid when the vector
  // grows.
  Types.push_back(std::make_unique<TkpsType>(AKind, AName));
  return Types.back().get();
}

}  // namespace kivPascalScript
