// libFuzzer target of the mail-script statements and the event extraction. The input is UTF-8
// text; the first byte chooses the mode: listener body (pre-declared, then run at depth 0 with
// the loop budget of a listener run) or script text (all extractors against a fixed document,
// then the listeners registered in source order). Checked: no crash and no stack overflow, every
// scope left (one scope after the run), the nesting counter back at zero, the residual text
// within its cap, at most 10,000 operations.
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "html/dom/kivHtml.Parser.h"
#include "html/script/kivHtml.ScriptEvents.h"
#include "html/script/kivHtml.ScriptStatements.h"

using namespace kivHtml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1 || ASize > 100000)
    return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData) + 1, qsizetype(ASize - 1));
  if (AData[0] & 1) {
    TSimpleEventEnvironment env;
    THtmlViewerDomEventResult ev;
    ev.EventType = QStringLiteral("click");
    const QString body = StripScriptComments(text);
    if (PredeclareScriptBindings(body, &env)) {
      int budget = KScriptListenerLoopBudget;
      bool failed = false, returned = false, brk = false, cont = false, threw = false;
      TSimpleEventValue thrown;
      QString residual;
      ExecuteScriptBlock(body, "e", ev, &env, 0, false, budget, failed, returned, brk, cont, threw, thrown, residual);
      if (env.ScopeCount() != 1 || residual.size() > KScriptMaxResidualLength + body.size() + 65536 + 16)
        std::abort();
    }
  } else {
    static const std::unique_ptr<THtmlNode> tree = ParseHtmlNodeTree(QStringLiteral(
        "<div id=wrap><button id=b>B</button><input class=x id=in><ul id=list><li>a</li><li>b</li></ul>"
        "<form id=f><span id=s></span></form></div>"));
    THtmlViewerJavaScriptEventRuntime runtime;
    runtime.SetDocumentNodeId(1);
    TScriptExtractionState state;
    state.Root = tree.get();
    state.Runtime = &runtime;
    state.BeginScript(text, 1);
    ExtractScriptEventOperations(state);
    if (state.Operations.size() > KScriptMaxOperationsPerScript)
      std::abort();
    for (const TSimpleEventOperation &op : state.Operations)
      if (op.Kind == TSimpleEventOperationKind::seoAddListener)
        runtime.AddListener(op.EventType, op.CallbackIdentity.isEmpty() ? op.CallbackName : op.CallbackIdentity,
                            op.TargetNodeId, op.EventObjectName, op.BodyText, op.OptionsText, QString(), op.SourceIndex);
    runtime.SortListenersBySourceIndex();
  }
  if (TScriptNestingGuard::CurrentDepth() != 0)
    std::abort();
  return 0;
}
