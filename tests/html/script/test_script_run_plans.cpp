// Work a listener run reads once and keeps: a statement's text read into pieces for the residual
// text must append exactly what reading the text gives, with the same steps, cap and reads.
#include "script_test_util.h"

#include "html/script/kivHtml.ScriptStatements.h"

using namespace kivHtml;
using namespace kivHtmlScriptTest;

namespace {

// What one append gives: the text, the steps it took and whether it touched a binding in its
// temporal dead zone.
QString AppendEffects(const QString &AText, bool APlanned, qsizetype AMaxLength, int64_t ASteps)
{
  TSimpleEventEnvironment env;
  Declare(env, "a", "'q'", TSimpleEventBindingKind::sebkVar);
  Declare(env, "n", "12.5", TSimpleEventBindingKind::sebkVar);
  Declare(env, "long", "'" + QString(40, u'x') + "'", TSimpleEventBindingKind::sebkVar);
  Declare(env, "arr", "[1, 'b', [2]]", TSimpleEventBindingKind::sebkVar);
  env.PredeclareBinding("dead", TSimpleEventBindingKind::sebkLet);
  TScriptWorkBudget budget;
  budget.Remaining = ASteps;
  TScriptBudgetScope scope(&budget);
  QString out = QStringLiteral("pre:");
  if (APlanned) {
    const TScriptInlinePlan plan = PlanScriptInlinedText(AText);
    AppendPlannedScriptInlinedText(AText, plan, &env, AMaxLength, out);
    // The kept pieces give the same again (their slots are filled now).
    QString again = QStringLiteral("pre:");
    TScriptWorkBudget second;
    second.Remaining = ASteps;
    {
      TScriptBudgetScope inner(&second);
      AppendPlannedScriptInlinedText(AText, plan, &env, AMaxLength, again);
    }
    if (again != out)
      return QStringLiteral("second append differs: ") + again;
  } else
    out += InlineScriptVariableValues(AText, &env, AMaxLength);
  return out + u'|' + QString::number(budget.Remaining) + u'|' + (budget.Exhausted ? u'x' : u'-') + u'|' +
         (env.HadUninitializedAccess() ? u'd' : u'-');
}

} // namespace

TEST(HtmlScriptRunPlans, InlinedPiecesAgreeWithReadingTheText)
{
  const QString texts[] = {
      "", "a", "a.a", "a . a", "o.a + a", "f(a, n)", "'a' + a", "\"a\\\"a\" + a", "`a${a}` a", "'open a",
      "1a + a1 + _a + $a", "x = long + long + long", "arr[0] + arr.length", "dead + 1", "e.preventDefault(a)",
      "\ta\n.\nb\r\na", "//a\na", "a+a+a+a+a+a+a+a+a+a", "   ", "'\\\\' + a", "((a))[n]",
  };
  for (const QString &text : texts)
    for (qsizetype cap : {qsizetype(-1), qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(7), qsizetype(44),
                          qsizetype(100)})
      for (int64_t steps : {int64_t(1'000'000), int64_t(0), int64_t(1), int64_t(3), int64_t(12), int64_t(30)})
        EXPECT_EQ(AppendEffects(text, true, cap, steps), AppendEffects(text, false, cap, steps))
            << text.toStdString() << " cap " << cap << " steps " << steps;
  // Names after a "." and inside strings stay as written; other names take their values.
  EXPECT_EQ(AppendEffects("o.a + a + 'a'", true, -1, 1'000'000).section(u'|', 0, 0), "pre:o.a + \"q\" + 'a'");
  // Without variables the text goes as it is, untouched by budgets.
  QString out;
  AppendPlannedScriptInlinedText("a + b", PlanScriptInlinedText("a + b"), nullptr, -1, out);
  EXPECT_EQ(out, "a + b");
}
