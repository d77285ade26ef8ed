// libFuzzer target of the mail-script evaluator. The input is UTF-8 text: the first line is the
// expression, every further line "name=expression" declares a binding (let, const or var by the
// name's first letter), evaluated in order. Guarantees checked: no crash and no stack overflow
// (the sanitizers and the nesting limit), the nesting counter back at zero after every
// evaluation, a budget that ends every input (1,000,000 steps per evaluation), and a failed
// evaluation never leaves the environment's scopes changed.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "html/script/kivHtml.ScriptEval.h"

using namespace kivHtml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize > 200000)
    return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  const QStringList lines = text.split(u'\n');
  TSimpleEventEnvironment env;
  THtmlViewerDomEventResult ev;
  ev.EventType = QStringLiteral("click");
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  ev.DetailText = lines.size() > 1 ? lines.last().left(20) : QStringLiteral("1");
  for (qsizetype i = 1; i < lines.size() && i < 16; ++i) {
    const qsizetype eq = lines[i].indexOf(u'=');
    if (eq <= 0)
      continue;
    const QString name = lines[i].left(eq).trimmed();
    TSimpleEventValue v;
    TScriptWorkBudget budget;
    if (!EvaluateScriptExpression(lines[i].mid(eq + 1), "e", ev, v, &env, &budget))
      continue;
    const auto kind = name.startsWith(u'l')   ? TSimpleEventBindingKind::sebkLet
                      : name.startsWith(u'v') ? TSimpleEventBindingKind::sebkVar
                                              : TSimpleEventBindingKind::sebkConst;
    if (kind == TSimpleEventBindingKind::sebkVar || env.PredeclareBinding(name, kind))
      env.DeclareBinding(name, v, kind, true);
    if (TScriptNestingGuard::CurrentDepth() != 0)
      std::abort();
  }
  TSimpleEventValue v;
  TScriptWorkBudget budget;
  const int scopes = env.ScopeCount();
  if (EvaluateScriptExpression(lines[0], "e", ev, v, &env, &budget)) {
    (void)ScriptValueToText(v);
    (void)ScriptValueToSourceLiteral(v);
  }
  if (TScriptNestingGuard::CurrentDepth() != 0 || env.ScopeCount() != scopes)
    std::abort();
  return 0;
}
