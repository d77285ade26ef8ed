// The services of the script runtime that the event runtime, the helper inliner and the form
// state call, each under the name its callers use (docs/html-script-names.md maps the names to
// the code routines), with the contract those callers rely on.
#include <gtest/gtest.h>

#include <QDate>

#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/script/kivHtml.ScriptDom.h"
#include "html/script/kivHtml.ScriptEvents.h"
#include "html/script/kivHtml.ScriptExpansion.h"
#include "html/script/kivHtml.ScriptFolding.h"
#include "html/script/kivHtml.ScriptHelperCompile.h"
#include "html/script/kivHtml.ScriptHelperInline.h"
#include "html/script/kivHtml.ScriptStatements.h"
#include "html/script/kivHtml.ScriptValues.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"

#include "event_runtime_test_util.h"

using namespace kivHtml;
using kivEventRuntimeTest::TLoadedPage;

namespace {

// The data-k marks name the expected nodes independently of the id lookups under test. The blank
// between the two list items makes a text node, so sibling and child navigation can tell nodes
// from elements, and the mixed-case id Name serves the lookups that ignore case.
const QString KContractDocument = QStringLiteral(
    "<div id=wrap data-k=wrap><ul id=list data-k=list><li data-k=l0 class=item>a</li> <li data-k=l1 title=t>b</li></ul>"
    "<form id=f data-k=form><input id=Name data-k=name><button id=b data-k=btn>x</button></form></div>");

// Owns a parsed copy of the contract document. The nodes it hands out are plain pointers into that
// document and must not be used after the tree is gone.
struct TContractTree {
  std::unique_ptr<THtmlDomDocument> Document = ParseHtmlDocument(KContractDocument);
  const THtmlNode *ByMark(const QString &AMark) const
  {
    const THtmlNode *found = nullptr;
    // Walks in document order and keeps the first element with the mark. The test of found
    // protects that first match whatever the walk does after the callback returns false. An
    // unknown mark gives null.
    ForEachNodePreorder(Document->Root(), [&](THtmlNode *n) {
      if (!found && n->Kind == THtmlNodeKind::hnElement && n->Attr(u"data-k") == AMark)
        found = n;
      return !found;
    });
    return found;
  }
  // Turns a node into a short text for comparisons, so a failed check prints a readable name
  // instead of an address. Null is tested first, since the other branches read the node.
  QString Mark(const THtmlNode *ANode) const
  {
    if (!ANode)
      return QStringLiteral("none");
    if (ANode->Kind == THtmlNodeKind::hnText)
      return QStringLiteral("#text");
    // Elements without a mark, such as those the parser may add around the content, appear as
    // their tag name in angle brackets.
    return ANode->Attr(u"data-k").isEmpty() ? u'<' + ANode->TagName + u'>' : ANode->Attr(u"data-k");
  }
};

// One script's extraction against the contract document.
struct TContractExtraction {
  // State keeps raw pointers to the tree's root and to the runtime. Declared in this order, both
  // are built before it and destroyed after it.
  TContractTree Tree;
  THtmlViewerJavaScriptEventRuntime Runtime;
  TScriptExtractionState State;
  explicit TContractExtraction(const QString &AScript)
  {
    Runtime.SetDocumentNodeId(Tree.Document->Root()->NodeId);
    State.Root = Tree.Document->Root();
    State.Runtime = &Runtime;
    // The second argument comes back in the results: identities take the form kind:100:position,
    // and a source index is 100 plus the position. Positions count from 1, so a controller
    // declared at the very start is signal:100:1.
    State.BeginScript(AScript, 100);
  }
};

} // namespace

// The fields are first given values that differ from the expected ones, so the checks prove that
// the call overwrites an options record already in use.
TEST(HtmlScriptServicesContract, InitHtmlViewerPrepareOptions)
{
  THtmlViewerPrepareOptions o;
  o.BaseUrl = "https://x.invalid/";
  o.EnableJavaScriptEngine = true;
  o.JavaScriptEngine = THtmlViewerJavaScriptEngine::hjseNone;
  InitHtmlViewerPrepareOptions(o, 640);
  EXPECT_EQ(o.ContentProfile, THtmlViewerContentProfile::hvcpEmail);
  EXPECT_EQ(o.ViewportWidth, 640.0f);
  EXPECT_EQ(o.ViewportHeight, 1600.0f);
  EXPECT_TRUE(o.BaseUrl.isEmpty());
  // The two settings are independent: the engine is switched off, yet its kind goes back to the
  // internal one.
  EXPECT_FALSE(o.EnableJavaScriptEngine);
  EXPECT_EQ(o.JavaScriptEngine, THtmlViewerJavaScriptEngine::hjseInternal);
  EXPECT_EQ(o.JavaScriptDelayMs, 1200);
  EXPECT_TRUE(o.JavaScriptUserDataRoot.isEmpty());
}

TEST(HtmlScriptServicesContract, THtmlViewerPrepareOptionsFieldsInOrder)
{
  // Aggregate initialisation follows the declaration order of the record.
  const THtmlViewerPrepareOptions o{THtmlViewerContentProfile::hvcpGeneric, 300.0f, 200.0f, QStringLiteral("b"), true,
                                    THtmlViewerJavaScriptEngine::hjseNone, 7, QStringLiteral("root")};
  // The two sizes differ, 300 and 200, because they share a type: if their declarations changed
  // places, the initialisation would still compile and just these checks would notice.
  EXPECT_EQ(o.ContentProfile, THtmlViewerContentProfile::hvcpGeneric);
  EXPECT_EQ(o.ViewportWidth, 300.0f);
  EXPECT_EQ(o.ViewportHeight, 200.0f);
  EXPECT_EQ(o.BaseUrl, "b");
  EXPECT_TRUE(o.EnableJavaScriptEngine);
  EXPECT_EQ(o.JavaScriptEngine, THtmlViewerJavaScriptEngine::hjseNone);
  EXPECT_EQ(o.JavaScriptDelayMs, 7);
  EXPECT_EQ(o.JavaScriptUserDataRoot, "root");
}

TEST(HtmlScriptServicesContract, EventRuntimeCreateAndDestroy)
{
  // Held by pointer so that the test can end its life at a chosen moment, after listeners and maps
  // have been filled.
  auto runtime = std::make_unique<THtmlViewerJavaScriptEventRuntime>();
  EXPECT_EQ(runtime->DocumentNodeId(), 0u);
  EXPECT_TRUE(runtime->Listeners().empty());
  EXPECT_EQ(runtime->StartupDispatchCount(), 0);
  EXPECT_TRUE(runtime->NodeByElementId().IsEmpty());
  EXPECT_TRUE(runtime->ParentByNodeId().IsEmpty());
  runtime->LoadHtml(KContractDocument + "<script>document.getElementById('b').addEventListener('x', function (e) { var a = 1; });"
                                        "</script>");
  EXPECT_EQ(runtime->ListenerCount(), 1);
  runtime.reset();  // frees maps and listeners (checked by the sanitizer build)
}

TEST(HtmlScriptServicesContract, EventRuntimeClear)
{
  // The script leaves something in several parts of the runtime: an aborted controller, a listener
  // and a startup dispatch. The two counts below confirm the last two, since clearing an empty
  // runtime would prove nothing.
  TLoadedPage page(KContractDocument + "<script>const c = new AbortController(); c.abort();"
                                       "document.getElementById('b').addEventListener('x', function (e) { var a = 1; });"
                                       "document.getElementById('b').dispatchEvent(new Event('x'));</script>");
  EXPECT_EQ(page.Runtime.ListenerCount(), 1);
  EXPECT_EQ(page.Runtime.StartupDispatchCount(), 1);
  page.Runtime.Clear();
  EXPECT_EQ(page.Runtime.DocumentNodeId(), 0u);
  EXPECT_EQ(page.Runtime.StartupDispatchCount(), 0);
  EXPECT_TRUE(page.Runtime.Listeners().empty());
  EXPECT_TRUE(page.Runtime.NodeByElementId().IsEmpty());
  EXPECT_TRUE(page.Runtime.ParentByNodeId().IsEmpty());
  EXPECT_FALSE(page.Runtime.IsSignalAborted(QStringLiteral("signal:1:1")));
  // and it loads again
  page.Runtime.LoadDocument(KContractDocument + "<script>document.getElementById('b').addEventListener('y', function (e) { var b = 1; });"
                                                "</script>",
                            page.Document->Root());
  // One and not two: the listener from before the clearing has not come back.
  EXPECT_EQ(page.Runtime.ListenerCount(), 1);
}

// AddListener in the registry's argument order: type, identity, target, event name, body,
// options, signal, source position.
TEST(HtmlScriptServicesContract, AddListener)
{
  THtmlViewerJavaScriptEventRuntime r;
  // Aborted before the registrations, so that the fourth call meets a signal that is already dead.
  // The four calls break one condition each and are otherwise valid.
  r.AbortSignal("signal:1:1");
  r.AddListener("click", "inline:1:1", 0, "e", "b", "", "", 1);  // no target
  r.AddListener("  ", "inline:1:2", 5, "e", "b", "", "", 2);  // no type
  r.AddListener("click", " ", 5, "e", "b", "", "", 3);  // no identity
  r.AddListener("click", "inline:1:4", 5, "e", "b", "", "signal:1:1", 4);  // aborted signal
  EXPECT_TRUE(r.Listeners().empty());
  // The type is trimmed and lower-cased, a blank event name becomes "event", and the option names
  // and values are read without regard to case.
  r.AddListener(" Click ", "function:1:5", 5, "  ", "body", "{ Capture: TRUE, once: true, passive: true }", "", 5);
  // Type, identity, target and capture flag decide whether two listeners are the same. The option
  // text "true" means capture, as the object above does, so this call is a duplicate even though
  // its body differs.
  r.AddListener("click", "FUNCTION:1:5", 5, "x", "other", "true", "", 6);  // same but for case: not added twice
  r.AddListener("click", "function:1:5", 5, "x", "other", "", "", 7);  // without capture: a second one
  ASSERT_EQ(r.Listeners().size(), 2u);
  const auto &l = *r.Listeners()[0];
  EXPECT_EQ(l.EventType, "click");
  EXPECT_EQ(l.EventObjectName, "event");
  EXPECT_TRUE(l.Capture);
  EXPECT_TRUE(l.Once);
  EXPECT_TRUE(l.Passive);
  // The refused calls did not use up sequence numbers: the first stored listener has 0 and, after
  // the rejected duplicate, the next has 1.
  EXPECT_EQ(l.Sequence, 0);
  EXPECT_EQ(l.SourceIndex, 5);
  EXPECT_EQ(l.TargetNodeId, 5u);
  const auto &m = *r.Listeners()[1];
  EXPECT_FALSE(m.Capture);
  EXPECT_FALSE(m.Once);
  EXPECT_EQ(m.Sequence, 1);
  EXPECT_EQ(m.EventObjectName, "x");
}

// Removal must match on the capture flag too, while type and identity are compared without regard
// to case.
TEST(HtmlScriptServicesContract, RemoveListener)
{
  THtmlViewerJavaScriptEventRuntime r;
  r.AddListener("click", "function:1:1", 5, "e", "b", "true", "", 1);
  r.RemoveListener("click", "function:1:1", "", 5);  // other capture flag
  EXPECT_EQ(r.ListenerCount(), 1);
  r.RemoveListener("CLICK", "Function:1:1", "{ capture: true }", 5);
  EXPECT_EQ(r.ListenerCount(), 0);
  // ListenerCount leaves out removed entries, but the list still holds them, so code that walks
  // Listeners() has to look at the Removed mark.
  EXPECT_EQ(r.Listeners().size(), 1u);  // marked, not deleted
  // A removed entry does not block the same registration from being added again. The new one gets
  // the next sequence number, 1, and goes to the end of the list.
  r.AddListener("click", "function:1:1", 5, "e", "b", "true", "", 2);
  EXPECT_EQ(r.Listeners().back()->Sequence, 1);
}

TEST(HtmlScriptServicesContract, AbortSignal)
{
  THtmlViewerJavaScriptEventRuntime r;
  // An empty identity must not abort listeners that have no signal, nor disturb what follows.
  r.AbortSignal("");
  r.AddListener("click", "inline:1:1", 5, "e", "b", "", "signal:1:1", 1);
  r.AddListener("click", "inline:1:2", 5, "e", "b", "", "signal:1:2", 2);
  // Aborting reaches listeners already registered and matches their signal without regard to case.
  // The second listener, on another signal, stays.
  r.AbortSignal("SIGNAL:1:1");
  EXPECT_TRUE(r.Listeners()[0]->Removed);
  EXPECT_FALSE(r.Listeners()[1]->Removed);
  EXPECT_TRUE(r.IsSignalAborted("SIGNAL:1:1"));
  r.AddListener("click", "inline:1:3", 5, "e", "b", "", "SIGNAL:1:1", 3);  // already aborted (exact key)
  EXPECT_EQ(r.Listeners().size(), 2u);
}

TEST(HtmlScriptServicesContract, AddStartupDispatch)
{
  THtmlViewerJavaScriptEventRuntime r;
  THtmlViewerDomEventResult d;
  d.EventType = "ready";
  d.DetailText = "42";
  r.AddStartupDispatch(d);
  // Changed after the call on purpose: if the runtime kept a reference, the stored dispatch would
  // change as well.
  d.EventType = "changed afterwards";
  THtmlViewerDomEventResult back;
  ASSERT_TRUE(r.TryGetStartupDispatch(0, back));
  EXPECT_EQ(back.EventType, "ready");  // a copy
  EXPECT_EQ(back.DetailText, "42");
}

TEST(HtmlScriptServicesContract, TSimpleEventEnvironmentCreate)
{
  TSimpleEventEnvironment env;
  TSimpleEventValue v;
  // Looking up a name that was never declared just fails. The last check comes after it to show
  // that such a lookup does not count as access to an uninitialised binding.
  EXPECT_FALSE(env.TryGetValue("x", v));
  EXPECT_EQ(env.ScopeCount(), 1);
  EXPECT_FALSE(env.HadUninitializedAccess());
}

TEST(HtmlScriptServicesContract, StripScriptComments)
{
  // A line comment goes but its line break stays, and a block comment vanishes with the blanks on
  // both sides kept, hence two spaces before c. Comment marks inside the three kinds of quotes are
  // text, and the escaped quote in it\'s does not end its string.
  EXPECT_EQ(StripScriptComments("a(); // note\nb(); /* x\ny */ c('//', \"/*\", `//`, 'it\\'s // no');"),
            "a(); \nb();  c('//', \"/*\", `//`, 'it\\'s // no');");
}

// The check runs before any statement does: let or const may not share a name with another
// declaration and const needs a value, whereas repeating var is allowed.
TEST(HtmlScriptServicesContract, CheckDeclarationEarlyErrors)
{
  struct {
    const char *Body;
    bool Ok;
  } cases[] = {{"let a = 1; const b = 2; var c = 3;", true},
               {"let a = 1; let a = 2;", false},
               {"var a = 1; let a = 2;", false},
               {"const a;", false},
               {"var a = 1; var a = 2;", true}};
  for (const auto &c : cases) {
    // A new environment per case, because the cases reuse the name a and a binding left behind
    // would look like a duplicate.
    TSimpleEventEnvironment env;
    EXPECT_EQ(PredeclareScriptBindings(QString::fromUtf8(c.Body), &env), c.Ok) << c.Body;
  }
}

TEST(HtmlScriptServicesContract, ExecuteSimpleEventStatements)
{
  TSimpleEventEnvironment env;
  THtmlViewerDomEventResult event;
  event.EventType = "click";
  event.Cancelable = true;
  int budget = 1024;
  bool failed = false, returned = false, brk = false, cont = false, threw = false;
  TSimpleEventValue thrown;
  QString residual;
  // The loop adds 0 + 1 + 2 + 3 + 4 = 10, so the branch is taken only when the loop, the sum and
  // the event type have all been evaluated correctly.
  const QString body = "let n = 0; for (let i = 0; i < 5; i++) { n += i; } if (n === 10 && e.type === 'click') "
                       "{ e.preventDefault(); }";
  // The let names of the body must be declared in the environment before the block is executed.
  ASSERT_TRUE(PredeclareScriptBindings(body, &env));
  ExecuteScriptBlock(body, "e", event, &env, 0, false, budget, failed, returned, brk, cont, threw, thrown, residual);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(threw);
  // The executor does not perform the event call itself. It hands the statement back in the
  // residual text for its caller.
  EXPECT_TRUE(residual.contains("e.preventDefault()")) << residual.toStdString();
  // The final test that ends the loop, with i at 5, costs nothing.
  EXPECT_EQ(budget, 1024 - 5);  // one unit per iteration
  // a loop ends when the budget is used up
  TSimpleEventEnvironment env2;
  int small = 3;
  failed = false;
  residual.clear();
  // The condition is never false, so the budget of 3 is the one thing that can end this loop;
  // without it the call would not return.
  ExecuteScriptBlock("while (true) { var x = 1; }", "e", event, &env2, 0, false, small, failed, returned, brk, cont, threw,
                     thrown, residual);
  EXPECT_LE(small, 0);
}

TEST(HtmlScriptServicesContract, FormatSimpleEventValue)
{
  TSimpleEventEnvironment env;
  // The texts follow JavaScript's own conversion to a string: 3 / 2 gives "1.5" and an object
  // gives its bracketed type name instead of its content.
  const struct {
    const char *Expression;
    const char *Text;
  } cases[] = {{"null", "null"}, {"1 === 1", "true"}, {"false", "false"}, {"3 / 2", "1.5"}, {"'x' + 1", "x1"},
               {"({ a: 1 })", "[object Object]"}, {"new Set([1])", "[object Set]"}, {"new Map()", "[object Map]"}};
  for (const auto &c : cases) {
    TSimpleEventValue v;
    ASSERT_TRUE(EvaluateScriptExpression(QString::fromUtf8(c.Expression), {}, {}, v, &env)) << c.Expression;
    EXPECT_EQ(ScriptValueToText(v), QString::fromUtf8(c.Text)) << c.Expression;
  }
  TSimpleEventValue it;
  ASSERT_TRUE(EvaluateScriptExpression("[1, 2].values()", {}, {}, it, &env));
  // Just the beginning and the end are checked, which leaves the iterator's kind in the middle
  // open.
  const QString text = ScriptValueToText(it);
  EXPECT_TRUE(text.startsWith("[object ") && text.endsWith(" Iterator]")) << text.toStdString();
}

TEST(HtmlScriptServicesContract, CollectEventTargetVariables)
{
  // The declarations form a chain: l is reached from w, last from l and alias from last, so one
  // binding that fails takes the later ones with it. The other line does the same through f, btn
  // and up.
  TContractExtraction x("const w = document.getElementById('wrap'); const l = w.firstElementChild; const last = l.children[1];"
                        "const f = document.querySelector('form'); const btn = f.querySelector('button'); const up = btn.closest('div');"
                        "const alias = last;");
  CollectElementBindings(x.State);
  // Goes from the variable name to the bound node id, from there to the node, and then to its
  // mark.
  const auto mark = [&](const char *AName) {
    const uint64_t id = x.State.ElementBindings.value(QString::fromLatin1(AName));
    return x.Tree.Mark(FindScriptNodeByNodeId(x.Tree.Document->Root(), id));
  };
  EXPECT_EQ(mark("w"), "wrap");
  EXPECT_EQ(mark("l"), "list");
  EXPECT_EQ(mark("last"), "l1");
  EXPECT_EQ(mark("f"), "form");
  EXPECT_EQ(mark("btn"), "btn");
  EXPECT_EQ(mark("up"), "wrap");
  EXPECT_EQ(mark("alias"), "l1");
}

TEST(HtmlScriptServicesContract, ResolveEventTargetNodeId)
{
  // CollectElementBindings is not called in this test, so the variable names have to resolve
  // without that step, the alias b2 included.
  TContractExtraction x("var a = document.getElementById('b'); var b2 = a; var q = document.querySelector('li');");
  // The target can be given as an object or variable name in the second argument, or as an element
  // id in the third. The window is not a node of the tree and has a constant id of its own.
  EXPECT_EQ(ResolveScriptTargetNodeId(x.State, "window", {}), KScriptWindowNodeId);
  EXPECT_EQ(ResolveScriptTargetNodeId(x.State, "document", {}), x.Tree.Document->Root()->NodeId);
  EXPECT_EQ(ResolveScriptTargetNodeId(x.State, {}, "NAME"), x.Tree.ByMark("name")->NodeId);
  // 0 is the answer for a target that cannot be found, the same value that AddListener refuses as
  // no target.
  EXPECT_EQ(ResolveScriptTargetNodeId(x.State, {}, "missing"), 0u);
  EXPECT_EQ(ResolveScriptTargetNodeId(x.State, "b2", {}), x.Tree.ByMark("btn")->NodeId);  // alias
  EXPECT_EQ(ResolveScriptTargetNodeId(x.State, "q", {}), x.Tree.ByMark("l0")->NodeId);
  EXPECT_EQ(ResolveScriptTargetNodeId(x.State, "nobody", {}), 0u);
}

TEST(HtmlScriptServicesContract, CollectCallbackDefinitions)
{
  // Five ways to define a handler. The function declaration lands in State.Callbacks, while the
  // four const forms are recorded as operations.
  const QString script = "function one(ev, x) { ev.preventDefault(); }\n"
                         "const two = function (e) { var a = 1; };\n"
                         "const three = (e) => { var b = 1; };\n"
                         "const four = (e) => e.type === 'x';\n"
                         "const five = { handleEvent(e) { var c = 1; } };\n";
  TContractExtraction x(script);
  CollectCallbackDefinitions(x.State);
  ASSERT_TRUE(x.State.Callbacks.contains("one"));
  const auto one = x.State.Callbacks.value("one");
  // The last part of the identity is the position of the definition counted from 1, here 1.
  EXPECT_EQ(one.Identity, QStringLiteral("function:100:%1").arg(script.indexOf("function one") + 1));
  EXPECT_TRUE(one.DirectlyCallable);
  EXPECT_EQ(one.ParameterText, "ev, x");
  EXPECT_EQ(one.EventObjectName, "ev");
  QStringList ops;
  // Condenses an operation into name=kind, with +call when it can be called directly and +ret with
  // the body when an arrow function returns its expression. The kind is the part of the identity
  // before the first colon.
  for (const TSimpleEventOperation &op : x.State.Operations)
    ops << op.CallbackName + u'=' + op.CallbackIdentity.section(u':', 0, 0) + (op.CallbackDirectlyCallable ? "+call" : "") +
               (op.CallbackImplicitReturn ? "+ret:" + op.BodyText : QString());
  // Sorted so that the comparison does not depend on the order in which the forms are collected.
  // The object with handleEvent is the one without +call.
  ops.sort();
  EXPECT_EQ(ops.join(u' '), "five=object four=variable+call+ret:e.type === 'x'; three=variable+call two=variable+call");
  // the bodies are consumed: a listener call inside them is not read
  EXPECT_TRUE(IsInsideConsumedRange(x.State, script.indexOf("preventDefault") + 1));
}

TEST(HtmlScriptServicesContract, CollectAbortControllers)
{
  // The abort on other is recorded although no such controller is declared, so the collector does
  // not check the name. That leaves three operations: the definition and two aborts.
  const QString script = "const ctl = new AbortController(); other.abort(); ctl.abort('why');";
  TContractExtraction x(script);
  CollectAbortControllers(x.State);
  ASSERT_EQ(x.State.Operations.size(), 3);
  EXPECT_EQ(x.State.Operations[0].Kind, TSimpleEventOperationKind::seoDefineAbortController);
  EXPECT_EQ(x.State.Operations[0].SignalIdentity, "signal:100:1");
  EXPECT_EQ(x.State.Operations[1].SignalName, "other");
  EXPECT_EQ(x.State.Operations[2].Kind, TSimpleEventOperationKind::seoAbortController);
  // The absolute source position: the base 100 plus the place of the call, counted from 1.
  EXPECT_EQ(x.State.Operations[2].SourceIndex, 100 + script.indexOf("ctl.abort") + 1);
}

TEST(HtmlScriptServicesContract, CollectInlineListeners)
{
  const QString script = "document.getElementById('b').addEventListener('click', function (ev) { ev.preventDefault(); }, "
                         "{ once: true });";
  TContractExtraction x(script);
  CollectInlineListeners(x.State, TScriptTargetForm::stfElementById);
  ASSERT_EQ(x.State.Operations.size(), 1);
  const TSimpleEventOperation &op = x.State.Operations[0];
  // An inline handler has no name, so its identity comes from where the call begins, position 1.
  // Two equal functions at different places are therefore two different listeners.
  EXPECT_EQ(op.CallbackIdentity, "inline:100:1");
  EXPECT_EQ(op.EventObjectName, "ev");
  EXPECT_EQ(op.BodyText.trimmed(), "ev.preventDefault();");
  EXPECT_EQ(op.OptionsText, "{ once: true }");
  EXPECT_EQ(op.TargetNodeId, x.Tree.ByMark("btn")->NodeId);
  // Position 50 lies in the 'click' argument, ahead of the function body. The whole call is marked
  // as consumed, not just the body.
  EXPECT_TRUE(IsInsideConsumedRange(x.State, 50));
}

TEST(HtmlScriptServicesContract, CollectNamedListenerCalls)
{
  TContractExtraction x("var i = document.getElementById('name'); i.addEventListener('input', onInput, true);"
                        "i.removeEventListener('input', onInput, true);");
  // Runs first because the calls below name their target through the variable i and not through an
  // id.
  CollectElementBindings(x.State);
  // One routine serves adding and removing: the method name to look for and the kind to record are
  // passed as a pair and have to agree.
  CollectNamedListenerCalls(x.State, "addEventListener", TSimpleEventOperationKind::seoAddListener, TScriptTargetForm::stfVariable);
  CollectNamedListenerCalls(x.State, "removeEventListener", TSimpleEventOperationKind::seoRemoveListener,
                            TScriptTargetForm::stfVariable);
  ASSERT_EQ(x.State.Operations.size(), 2);
  EXPECT_EQ(x.State.Operations[0].Kind, TSimpleEventOperationKind::seoAddListener);
  // onInput is not defined in the script. The call is still recorded, with the bare name as its
  // reference to the callback.
  EXPECT_EQ(x.State.Operations[0].CallbackName, "onInput");
  EXPECT_EQ(x.State.Operations[0].OptionsText, "true");
  EXPECT_EQ(x.State.Operations[0].TargetNodeId, x.Tree.ByMark("name")->NodeId);
  EXPECT_EQ(x.State.Operations[1].Kind, TSimpleEventOperationKind::seoRemoveListener);
}

TEST(HtmlScriptServicesContract, CollectDispatchEventCalls)
{
  // One dispatch per kind of detail: string, number, boolean, null and none.
  TContractExtraction x("window.dispatchEvent(new CustomEvent('a', { detail: 'x y', bubbles: true, composed: true }));"
                        "document.dispatchEvent(new CustomEvent('b', { detail: -2.5e3, cancelable: true }));"
                        "document.dispatchEvent(new CustomEvent('c', { detail: TRUE }));"
                        "document.dispatchEvent(new CustomEvent('d', { detail: null }));"
                        "window.dispatchEvent(new Event('e'));");
  CollectEventDispatches(x.State, TScriptTargetForm::stfWindowOrDocument);
  ASSERT_EQ(x.State.Operations.size(), 5);
  QStringList out;
  // Packs an operation into type:detail kind:flags:text, the flags being bubbles, cancelable and
  // composed. So 101 for the first event means that it bubbles and is composed but cannot be
  // cancelled.
  for (const TSimpleEventOperation &op : x.State.Operations)
    out << QStringLiteral("%1:%2:%3%4%5:%6").arg(op.EventType).arg(int(op.DetailKind)).arg(op.Bubbles).arg(op.Cancelable).arg(op.Composed).arg(op.DetailText);
  // The numeric detail kinds tie the order of the enumeration down: 0 none, 1 null, 2 boolean, 3
  // number, 4 string. The number keeps its written form -2.5e3, while TRUE is normalised to lower
  // case.
  EXPECT_EQ(out.join(u' '), "a:4:101:x y b:3:010:-2.5e3 c:2:000:true d:1:000:null e:0:000:");
  EXPECT_EQ(x.State.Operations[0].TargetNodeId, KScriptWindowNodeId);
}

TEST(HtmlScriptServicesContract, ResolveListenerSignal)
{
  TContractExtraction x("");
  x.State.Signals.insert("ctl", "signal:1:1");
  // Filled beforehand to show that options without a signal clear the result instead of leaving an
  // old identity in place.
  QString id = "stale";
  EXPECT_TRUE(ResolveListenerSignal(x.State, "{ once: true }", id));
  EXPECT_TRUE(id.isEmpty());
  EXPECT_TRUE(ResolveListenerSignal(x.State, "{ signal: CTL.signal }", id));
  EXPECT_EQ(id, "signal:1:1");
  // Naming an unknown controller is a failure, unlike naming none at all. A caller can thus tell a
  // listener without a signal from one whose signal could not be resolved.
  EXPECT_FALSE(ResolveListenerSignal(x.State, "{ signal: other.signal }", id));
}

TEST(HtmlScriptServicesContract, FindMatchingBracket)
{
  // Holds closing and opening brackets in both kinds of quotes and in a comment, plus a nested
  // call. Counting any of the quoted or commented ones would find the wrong end.
  const QString text = "f(a, ')', \"(\", /* ) */ g(b)) + 1";
  int close = 0;
  // The start position counts from 1 and points at the opening bracket itself: character 2 of
  // "f(". The result counts from 1 as well, hence the + 1 on indexOf.
  ASSERT_TRUE(FindMatchingScriptBracket(text, 2, u'(', close, u')'));
  EXPECT_EQ(close, text.indexOf(") + 1") + 1);
  EXPECT_FALSE(FindMatchingScriptBracket("f(a", 2, u'(', close, u')'));
}

TEST(HtmlScriptServicesContract, SkipScriptWhiteSpace)
{
  // The position counts from 1 and is moved in place. Five blank characters precede the x, so it
  // ends at 6, and it does not move when it already stands on other text.
  int p = 1;
  SkipScriptWhitespace(" \t\r\n x", p);
  EXPECT_EQ(p, 6);
  p = 1;
  SkipScriptWhitespace("x", p);
  EXPECT_EQ(p, 1);
}

TEST(HtmlScriptServicesContract, SplitTopLevelList)
{
  QStringList items;
  // Commas inside brackets, braces, calls and quotes do not split, and the items come back
  // trimmed. A bracket left open fails the whole split.
  ASSERT_TRUE(SplitScriptTopLevelList(u"a, [b, c], {d: 1, e: 2}, 'f,g', h(i, j)", items));
  EXPECT_EQ(items, (QStringList{"a", "[b, c]", "{d: 1, e: 2}", "'f,g'", "h(i, j)"}));
  EXPECT_FALSE(SplitScriptTopLevelList(u"a, (b", items));
}

TEST(HtmlScriptServicesContract, SplitArgumentTail)
{
  QStringList a;
  // A tail is either blank, which means no arguments, or starts with a comma. "x, y" without the
  // leading comma is refused.
  EXPECT_TRUE(ParseTrailingArguments("  ", a));
  EXPECT_TRUE(a.isEmpty());
  EXPECT_FALSE(ParseTrailingArguments("x, y", a));
  ASSERT_TRUE(ParseTrailingArguments(" , x ,  [1, 2] ", a));
  EXPECT_EQ(a, (QStringList{"x", "[1, 2]"}));
}

TEST(HtmlScriptServicesContract, FlattenArrayParameterPatterns)
{
  QString p, a;
  // The hole in the pattern still needs a parameter so that the value 2 has something to bind to
  // and z gets 3. Its invented name is left open, and so just the start and the end are compared.
  ASSERT_TRUE(FlattenDestructuredParameters("ev, [x, , z]", ",[1, 2, 3]", p, a));
  EXPECT_TRUE(p.startsWith("ev,x,") && p.endsWith(",z")) << p.toStdString();
  EXPECT_EQ(a, ",1,2,3");
  EXPECT_FALSE(FlattenDestructuredParameters("ev, [x, y]", ",7", p, a));  // no array literal for the pattern
}

TEST(HtmlScriptServicesContract, ParseHelperParameterList)
{
  QStringList names, defaults;
  int rest = 0;
  ASSERT_TRUE(ParseScriptParameterList("", names, defaults, rest));
  EXPECT_TRUE(names.isEmpty());
  // -1 says that there is no rest parameter. Otherwise the number is its index in the names, 2 for
  // the third one.
  EXPECT_EQ(rest, -1);
  ASSERT_TRUE(ParseScriptParameterList("ev, a = 1, ...more", names, defaults, rest));
  EXPECT_EQ(names, (QStringList{"ev", "a", "more"}));
  // The defaults run parallel to the names, with an empty string where a parameter has none, so
  // the same index fits both lists.
  EXPECT_EQ(defaults, (QStringList{"", "1", ""}));
  EXPECT_EQ(rest, 2);
  // In turn: a duplicate name, a default without a value, a rest parameter in first place, one
  // that is not last, and one with a default.
  for (const char *bad : {"a, a", "ev, a =", "...r", "ev, ...r, b", "ev, ...r = 1"})
    EXPECT_FALSE(ParseScriptParameterList(QString::fromUtf8(bad), names, defaults, rest)) << bad;
}

TEST(HtmlScriptServicesContract, IsSelfContainedArgument)
{
  // The event may be written as the given name e or as event. Any other free name, as in the next
  // failing case, makes the argument depend on its surroundings.
  EXPECT_TRUE(IsSelfContainedScriptArgument("e.type === 'click' || event.bubbles", "e"));
  EXPECT_TRUE(IsSelfContainedScriptArgument("[1, 2].length > 1 && true !== null", "e"));
  EXPECT_FALSE(IsSelfContainedScriptArgument("other + 1", "e"));
  EXPECT_FALSE(IsSelfContainedScriptArgument("e.type ===", "e"));  // does not evaluate
}

TEST(HtmlScriptServicesContract, BindRestParameterValues)
{
  QString out;
  // Uses of rest that ask for its length, an element or a membership test can be rewritten with
  // the known values 'a' and 'b'.
  ASSERT_TRUE(ExpandLocalCollectionReferences("if (rest.length > 1 && rest.includes('b')) x(rest[0]);", "rest",
                                              {"'a'", "'b'"}, false, out));
  EXPECT_FALSE(out.contains("rest"));
  TSimpleEventEnvironment env;
  TSimpleEventValue v;
  // Cuts out the condition: 4 skips "if (", and the end is the ") x(" that follows it. Evaluating
  // the piece avoids fixing the exact rewritten text; it must hold, as the length 2 is above 1 and
  // 'b' is included.
  const QString condition = out.mid(4, out.indexOf(") x(") - 4);
  ASSERT_TRUE(EvaluateScriptExpression(condition, {}, {}, v, &env)) << condition.toStdString();
  EXPECT_TRUE(IsScriptValueTruthy(v));
  // A bare use passes the collection itself on and cannot be replaced by single values, so the
  // expansion fails.
  EXPECT_FALSE(ExpandLocalCollectionReferences("send(rest);", "rest", {"1"}, false, out));  // a bare use
}

TEST(HtmlScriptServicesContract, ReplaceScriptIdentifier)
{
  // Replaces whole names only: ab, $a and the quoted 'a' stay, but the member name in b.a is
  // replaced too. A caller has to reckon with that when a name is also used as a property.
  EXPECT_EQ(ReplaceScriptIdentifier("a + ab + b.a + 'a' + $a", "a", "(1)"), "(1) + ab + b.(1) + 'a' + $a");
  EXPECT_EQ(ReplaceScriptIdentifier("a + a", "", "x"), "a + a");
  EXPECT_EQ(ReplaceScriptIdentifier("a + a", "a", "a"), "a + a");
}

TEST(HtmlScriptServicesContract, TryConvertHelperBodyToExpression)
{
  QString e;
  // The constant is folded in and the if/else becomes one conditional expression, which is what
  // allows a helper call to be replaced by its value.
  ASSERT_TRUE(CompileHelperBodyExpression("const limit = 3; if (ev.detail > limit) { return 'big'; } else { return 'small'; }",
                                          "ev", e));
  EXPECT_TRUE(e.startsWith("((") && e.contains(")?(") && e.contains("):(")) << e.toStdString();
  TSimpleEventEnvironment env;
  THtmlViewerDomEventResult event;
  event.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  event.DetailText = "5";
  TSimpleEventValue v;
  // Tests the meaning and not just the shape: a numeric detail of 5 is above the limit 3, so the
  // expression must yield 'big'.
  ASSERT_TRUE(EvaluateScriptExpression(e, "ev", event, v, &env));
  EXPECT_EQ(ScriptValueToText(v), "big");
  // A body without a return value, or one with a loop, has no equivalent single expression and is
  // refused.
  EXPECT_FALSE(CompileHelperBodyExpression("ev.preventDefault();", "ev", e));
  EXPECT_FALSE(CompileHelperBodyExpression("for (;;) { return 1; }", "ev", e));
}

TEST(HtmlScriptServicesContract, EvaluateSimpleScriptString)
{
  // A fixed day handed in by pointer, so that the date text below does not depend on when the test
  // runs.
  const QDate day(2025, 3, 5);
  QString v;
  EXPECT_TRUE(ResolveScriptStringArgument("", "'a\\nb'", v, &day));
  EXPECT_EQ(v, "a\\nb");  // as written, no escape processing
  EXPECT_TRUE(ResolveScriptStringArgument("var x = 'no'; const name = \"Anna\";", " name ", v, &day));
  EXPECT_EQ(v, "Anna");
  // The random part must come out as the fixed number 123456789, which keeps pages that build such
  // ids reproducible.
  EXPECT_TRUE(ResolveScriptStringArgument("const id = 'order-' + Math.floor(100000000 + Math.random() * 900000000);", "id",
                                          v, &day));
  EXPECT_EQ(v, "order-123456789");
  // Resolving s takes two further declarations, today for the date and options for the long month
  // name.
  EXPECT_TRUE(ResolveScriptStringArgument("const options = { month: 'long' }; const today = new Date(); const s = today.toLocaleDateString('en-US', options);",
                                          "s", v, &day));
  EXPECT_EQ(v, "March 5, 2025");
  // A name that holds an empty string counts as not resolved, the same answer as for an expression
  // that is no string.
  EXPECT_FALSE(ResolveScriptStringArgument("const e = '';", "e", v, &day));
  EXPECT_FALSE(ResolveScriptStringArgument("", "1 + 2", v, &day));
}

// The return value says whether the condition could be evaluated, and v holds its outcome. The
// min-height case returns true with v false, whereas a && b is not evaluated at all.
TEST(HtmlScriptServicesContract, EvaluateSimpleScriptCondition)
{
  bool v = false;
  EXPECT_TRUE(EvaluateScriptBooleanCondition("", "TRUE", v, 0));
  EXPECT_TRUE(v);
  // The limit itself belongs to max-width: 1024 against 1024 matches.
  EXPECT_TRUE(EvaluateScriptBooleanCondition("", "window.matchMedia('(max-width: 1024px)').matches", v, 0));
  EXPECT_TRUE(v);  // width 1024 when none is given
  EXPECT_TRUE(EvaluateScriptBooleanCondition("", "window.matchMedia('(min-height: 800px)').matches", v, 2000));
  EXPECT_FALSE(v);  // height 768
  // At width 500 the query for at least 600 fails, so wide is false and its negation true. The
  // name is looked up in the script text given as the first argument.
  EXPECT_TRUE(EvaluateScriptBooleanCondition("const wide = window.matchMedia('(min-width: 600px)').matches;", "!wide", v, 500));
  EXPECT_TRUE(v);
  EXPECT_FALSE(EvaluateScriptBooleanCondition("", "a && b", v, 0));
}

TEST(HtmlScriptServicesContract, QueryScriptSelectorAll)
{
  TContractTree t;
  // Joins the marks in the order returned, so the checks cover the order of the matches as well as
  // their number.
  const auto marks = [&](const THtmlNode *ARoot, const char *ASelector) {
    QList<const THtmlNode *> nodes;
    QueryScriptSelectorAll(ARoot, QString::fromUtf8(ASelector), nodes);
    QStringList out;
    for (const THtmlNode *n : nodes)
      out << t.Mark(n);
    return out.join(u',');
  };
  EXPECT_EQ(marks(t.Document->Root(), "LI"), "l0,l1");
  // Attribute values are compared without regard to case: T finds the item with title=t.
  EXPECT_EQ(marks(t.Document->Root(), "[title=T]"), "l1");
  EXPECT_EQ(marks(t.Document->Root(), "li.item"), "l0");  // through the CSS matcher
  EXPECT_EQ(marks(t.ByMark("list"), "ul"), "list");  // the node itself included
}

TEST(HtmlScriptServicesContract, FindElementByIdAttribute)
{
  TContractTree t;
  EXPECT_EQ(t.Mark(FindScriptElementById(t.Document->Root(), "name")), "name");
  // The start node counts as a candidate, but the search does not leave its subtree: from the
  // list, the form outside it is not found.
  EXPECT_EQ(t.Mark(FindScriptElementById(t.ByMark("form"), "f")), "form");
  EXPECT_EQ(FindScriptElementById(t.ByMark("list"), "f"), nullptr);
}

TEST(HtmlScriptServicesContract, TryGetRelatedScriptNode)
{
  TContractTree t;
  const THtmlNode *l0 = t.ByMark("l0");
  // Starting from the first list item. Its next sibling is the blank text while its next element
  // sibling is l1, and its single child is a text, so it has no first element child.
  const struct {
    const char *Property;
    const char *Mark;
  } cases[] = {{"parentNode", "list"}, {"parentElement", "list"}, {"nextSibling", "#text"},
               {"nextElementSibling", "l1"}, {"previousSibling", "none"}, {"firstChild", "#text"},
               {"firstElementChild", "none"}};
  for (const auto &c : cases) {
    const THtmlNode *n = nullptr;
    NavigateScriptNode(l0, QString::fromUtf8(c.Property), n);
    EXPECT_EQ(t.Mark(n), QString::fromUtf8(c.Mark)) << c.Property;
  }
  const THtmlNode *n = nullptr;
  EXPECT_TRUE(NavigateScriptNode(t.ByMark("list"), "lastElementChild", n));
  EXPECT_EQ(t.Mark(n), "l1");
}

TEST(HtmlScriptServicesContract, TryGetScriptChildAt)
{
  TContractTree t;
  const THtmlNode *n = nullptr;
  // children counts elements alone, so index 1 is the second item. childNodes counts the blank
  // between the items too, which puts that text at index 1.
  EXPECT_TRUE(GetScriptChildAt(t.ByMark("list"), "children", 1, n));
  EXPECT_EQ(t.Mark(n), "l1");
  EXPECT_TRUE(GetScriptChildAt(t.ByMark("list"), "childNodes", 1, n));
  EXPECT_EQ(t.Mark(n), "#text");
  // n still points at the text node from the call before, so the null proves that an index past
  // the end resets the result.
  GetScriptChildAt(t.ByMark("list"), "children", 2, n);
  EXPECT_EQ(n, nullptr);  // out of range: none
}

TEST(HtmlScriptServicesContract, QueryFirstDescendant)
{
  TContractTree t;
  EXPECT_EQ(t.Mark(QueryScriptSelectorFirst(t.ByMark("wrap"), "li")), "l0");
  // Here the start node is excluded, whereas QueryScriptSelectorAll includes it. The two cannot be
  // exchanged without changing results.
  EXPECT_EQ(QueryScriptSelectorFirst(t.ByMark("list"), "ul"), nullptr);  // the node itself excluded
  EXPECT_EQ(QueryScriptSelectorFirst(t.ByMark("wrap"), "  "), nullptr);
}

TEST(HtmlScriptServicesContract, FindClosestMatchingElement)
{
  TContractTree t;
  // The search goes upwards from the button through the form to the div, testing the start node
  // first. It ends with null when no ancestor matches.
  EXPECT_EQ(t.Mark(FindScriptClosest(t.ByMark("btn"), "div")), "wrap");
  EXPECT_EQ(t.Mark(FindScriptClosest(t.ByMark("btn"), "button")), "btn");  // the node itself
  EXPECT_EQ(FindScriptClosest(t.ByMark("btn"), "table"), nullptr);
}
