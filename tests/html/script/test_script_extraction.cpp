// Extraction of event operations from script text against a parsed document.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/script/kivHtml.ScriptDom.h"
#include "html/script/kivHtml.ScriptEvents.h"

using namespace kivHtml;

namespace {

// Runs short scripts through the event-operation extraction and checks the result as compact text,
// with nodes named by their data-k marks. TFixture keeps the parsed document, the runtime and the
// extraction state together; its Extract starts a script, extracts, and hands back a sorted copy,
// while the state stays open for the tests to inspect. Other tests call the neighbouring pieces
// directly: signal and target resolution, consumed ranges, the listener registry, and the id index
// against the plain tree search.
const char *const KDocument =
    "<div id=wrap class=w><button id=b data-k=b>B</button><input class=x id=in data-k=in>"
    "<ul id=list><li data-k=l0>a</li><li data-k=l1>b</li></ul><form id=f data-k=f><span id=s data-k=s></span></form></div>";

// State holds raw pointers to Tree and Runtime, so both are declared before it and outlive it when
// the members are destroyed in reverse order.
struct TFixture {
  std::unique_ptr<THtmlNode> Tree = ParseHtmlNodeTree(QString::fromUtf8(KDocument));
  THtmlViewerJavaScriptEventRuntime Runtime;
  TScriptExtractionState State;
  TFixture()
  {
    // Zero is what target resolution returns for no target, so a document with id 0 would make
    // MarkOf answer "document" for an unknown name.
    if (Tree->NodeId == 0)
      Tree->NodeId = 999999;  // the document node needs an id of its own here
    Runtime.SetDocumentNodeId(Tree->NodeId);
    State.Root = Tree.get();
    State.Runtime = &Runtime;
  }
  // AScriptIndex goes into the SourceIndex and the callback identities. The operations in State
  // stay in the order the extraction left them; only the returned copy is sorted.
  QList<TSimpleEventOperation> Extract(const QString &AScript, int AScriptIndex = 1)
  {
    State.BeginScript(AScript, AScriptIndex);
    ExtractScriptEventOperations(State);
    QList<TSimpleEventOperation> ops = State.Operations;
    std::stable_sort(ops.begin(), ops.end(), CompareOperationsBySourceOrder);
    return ops;
  }
  QString MarkOf(uint64_t AId) const
  {
    // The document carries no data-k of its own and the window is no element, so both are named
    // before the tree search.
    if (AId == KScriptWindowNodeId)
      return QStringLiteral("window");
    if (AId == Tree->NodeId)
      return QStringLiteral("document");
    const THtmlNode *n = FindScriptNodeByNodeId(Tree.get(), AId);
    return n ? n->Attr(u"data-k") : QStringLiteral("none");
  }
  // kind:target:type:name-or-identity
  QString Describe(const QList<TSimpleEventOperation> &AOps) const
  {
    // Indexed by the enum's numeric value: the order here has to follow TSimpleEventOperationKind,
    // and a kind added there needs an entry here or the lookup reads past the array.
    static const char *const kinds[] = {"def", "ctrl", "add", "remove", "dispatch", "abort"};
    QStringList out;
    for (const auto &op : AOps) {
      QString s = QString::fromLatin1(kinds[int(op.Kind)]);
      if (op.Kind == TSimpleEventOperationKind::seoAddListener || op.Kind == TSimpleEventOperationKind::seoRemoveListener ||
          op.Kind == TSimpleEventOperationKind::seoDispatchEvent)
        s += u':' + MarkOf(op.TargetNodeId) + u':' + op.EventType;
      s += u':' + FirstName(op);
      out << s;
    }
    return out.join(u' ');
  }
  // Takes the first that is set: callback name, signal name, then the part of the identity before
  // its first colon, so inline:1:1 gives "inline". A dispatch has none of them and ends in a bare
  // colon.
  static QString FirstName(const TSimpleEventOperation &AOp)
  {
    if (!AOp.CallbackName.isEmpty())
      return AOp.CallbackName;
    if (!AOp.SignalName.isEmpty())
      return AOp.SignalName;
    return AOp.CallbackIdentity.section(u':', 0, 0);
  }
};

} // namespace

TEST(HtmlScriptExtraction, TargetsAndForms)
{
  TFixture f;
  const auto ops = f.Extract(
      "document.getElementById('b').addEventListener('click', function (e) { e.preventDefault(); });\n"
      "const box = document.querySelector('.x'); box.addEventListener('input', () => { a(); }, { once: true });\n"
      "const l = document.getElementById('list'); const second = l.children[1]; second.addEventListener('click', h);\n"
      "const alias = box; alias.addEventListener('change', h2, true);\n"
      "const s = document.getElementById('s'); const form = s.closest('form'); form.addEventListener('submit', h3);\n"
      "window.addEventListener('load', ev => { init(); });\n"
      "document.addEventListener('keydown', onKey);\n"
      "box.removeEventListener('input', h);\n"
      "unknown.addEventListener('click', h);\n");
  // Variable bindings give no operation; they only supply targets. children[1] counts from zero
  // and reaches l1. A name bound to nothing still gives an operation, with target none, and
  // undefined handlers such as h2 keep their names.
  EXPECT_EQ(f.Describe(ops), "add:b:click:inline add:in:input:inline add:l1:click:h add:in:change:h2 add:f:submit:h3 "
                             "add:window:load:inline add:document:keydown:onKey remove:in:input:h add:none:click:h");
  EXPECT_EQ(ops[0].EventObjectName, "e");
  EXPECT_EQ(ops[0].BodyText, " e.preventDefault(); ");
  EXPECT_EQ(ops[0].CallbackIdentity, "inline:1:1");
  EXPECT_EQ(ops[1].OptionsText, "{ once: true }");
  EXPECT_EQ(ops[3].OptionsText, "true");
  EXPECT_EQ(ops[5].EventObjectName, "ev");
  // Source positions: script index + 1-based match position.
  EXPECT_EQ(ops[0].SourceIndex, 2);
}

TEST(HtmlScriptExtraction, CallbacksConsumedRangesAndSignals)
{
  TFixture f;
  const auto ops = f.Extract(
      "function onClick(e) { document.getElementById('b').addEventListener('x', function () { no(); }); }\n"
      "const h = function (ev) { a(); };\n"
      "const g = (ev) => { b(); };\n"
      "const k = ev => c(ev);\n"
      "const o = { handleEvent(evt) { d(); } };\n"
      "const ctrl = new AbortController();\n"
      "document.getElementById('b').addEventListener('click', onClick, { signal: ctrl.signal });\n"
      "document.getElementById('b').addEventListener('click', function (e) { inner.addEventListener('y', z); });\n"
      "ctrl.abort();\n",
      100);
  // The function declaration gives no def operation; it is found in State.Callbacks instead, while
  // the four variable forms appear at their place in the source. The x and y listeners are missing
  // because they stand inside bodies already taken as callback text.
  EXPECT_EQ(f.Describe(ops), "def:h def:g def:k def:o ctrl:ctrl add:b:click:onClick add:b:click:inline abort:ctrl");
  ASSERT_TRUE(f.State.Callbacks.contains("onclick"));
  const TSimpleEventCallbackDefinition &fn = f.State.Callbacks["onclick"];
  EXPECT_EQ(fn.Identity, "function:100:1");
  EXPECT_EQ(fn.EventObjectName, "e");
  EXPECT_TRUE(fn.DirectlyCallable);
  EXPECT_EQ(ops[0].CallbackIdentity.left(9), "variable:");
  EXPECT_EQ(ops[0].EventObjectName, "ev");
  EXPECT_TRUE(ops[2].CallbackImplicitReturn);
  EXPECT_EQ(ops[2].BodyText, "c(ev);");
  EXPECT_EQ(ops[3].CallbackIdentity.left(7), "object:");
  // An object listens through its handleEvent method but cannot be called by name like a function.
  // Its event name comes from that method's parameter.
  EXPECT_FALSE(ops[3].CallbackDirectlyCallable);
  EXPECT_EQ(ops[3].EventObjectName, "evt");
  EXPECT_EQ(ops[4].SignalIdentity.left(7), "signal:");

  // Signals: known controllers resolve, unknown ones drop the listener.
  f.State.Signals.insert("ctrl", ops[4].SignalIdentity);
  QString identity;
  EXPECT_TRUE(ResolveListenerSignal(f.State, "{ signal: CTRL.signal }", identity));
  EXPECT_EQ(identity, ops[4].SignalIdentity);
  EXPECT_FALSE(ResolveListenerSignal(f.State, "{ signal: other.signal }", identity));
  // Having no signal is a success with an empty identity; only the return value tells that from a
  // signal that cannot be resolved, where the listener must be dropped.
  EXPECT_TRUE(ResolveListenerSignal(f.State, "{ once: true }", identity));
  EXPECT_TRUE(identity.isEmpty());
}

TEST(HtmlScriptExtraction, DispatchesAndDetails)
{
  TFixture f;
  const auto ops = f.Extract(
      "const b = document.getElementById('b');\n"
      "b.dispatchEvent(new CustomEvent('a', { detail: 42, bubbles: true }));\n"
      "b.dispatchEvent(new CustomEvent('b', { detail: 'x y' }));\n"
      "b.dispatchEvent(new CustomEvent('c', { detail: TRUE, cancelable: true, composed: true }));\n"
      "b.dispatchEvent(new CustomEvent('d', { detail: null }));\n"
      "b.dispatchEvent(new CustomEvent('e', { detail: { a: 1 } }));\n"
      "document.dispatchEvent(new Event('ready'));\n");
  ASSERT_EQ(ops.size(), 6) << f.Describe(ops).toStdString();
  EXPECT_EQ(f.Describe(ops), "dispatch:b:a: dispatch:b:b: dispatch:b:c: dispatch:b:d: dispatch:b:e: dispatch:document:ready:");
  EXPECT_EQ(ops[0].DetailKind, THtmlViewerDomEventDetailKind::hdedNumber);
  EXPECT_EQ(ops[0].DetailText, "42");
  EXPECT_TRUE(ops[0].Bubbles);
  EXPECT_EQ(ops[1].DetailKind, THtmlViewerDomEventDetailKind::hdedString);
  EXPECT_EQ(ops[1].DetailText, "x y");
  EXPECT_EQ(ops[2].DetailKind, THtmlViewerDomEventDetailKind::hdedBoolean);
  EXPECT_EQ(ops[2].DetailText, "true");
  EXPECT_TRUE(ops[2].Cancelable && ops[2].Composed && !ops[2].Bubbles);
  EXPECT_EQ(ops[3].DetailKind, THtmlViewerDomEventDetailKind::hdedNull);
  // An object literal is not kept as a detail: it is recorded as undefined, the same as for the
  // plain Event in ops[5] that has none.
  EXPECT_EQ(ops[4].DetailKind, THtmlViewerDomEventDetailKind::hdedUndefined);
  EXPECT_EQ(ops[5].DetailKind, THtmlViewerDomEventDetailKind::hdedUndefined);
}

TEST(HtmlScriptExtraction, BindingsAliasesAndLimits)
{
  TFixture f;
  f.Extract("const e1 = document.createElement('div'); e1.id = 'b';\n"
            "const e2 = document.createElement('div');e2.setAttribute('id', 'in');\n"
            "const l = document.getElementById('list'); const far = l.children[256]; const x0 = l.childNodes.item(0);\n"
            "const p = l.parentNode; const q = p.querySelector('form'); const r = q.firstElementChild;\n");
  // A created element that takes an id already in the document is bound to the parsed element with
  // that id.
  EXPECT_EQ(f.MarkOf(f.State.ElementBindings.value("e1")), "b");
  EXPECT_EQ(f.MarkOf(f.State.ElementBindings.value("e2")), "in");
  EXPECT_FALSE(f.State.ElementBindings.contains("far"));
  EXPECT_EQ(f.MarkOf(f.State.ElementBindings.value("x0")), "l0");
  EXPECT_EQ(f.MarkOf(f.State.ElementBindings.value("q")), "f");
  EXPECT_EQ(f.MarkOf(f.State.ElementBindings.value("r")), "s");

  // Alias chains: 9 names are followed, a tenth is not.
  QString chain = "var a0 = document.getElementById('b');";
  for (int i = 1; i <= 10; ++i)
    chain += QStringLiteral(" var a%1 = a%2;").arg(i).arg(i - 1);
  // Only BeginScript runs here, so the resolver has to follow the aliases from the script text
  // itself. a8 down to a0 makes nine names.
  f.State.BeginScript(chain, 1);
  EXPECT_EQ(f.MarkOf(ResolveScriptTargetNodeId(f.State, "a8", {})), "b");
  // Started again so that nothing the a8 lookup may have stored shortens the way from a10, which
  // needs eleven names.
  f.State.BeginScript(chain, 1);
  EXPECT_EQ(ResolveScriptTargetNodeId(f.State, "a10", {}), 0u);
  EXPECT_EQ(ResolveScriptTargetNodeId(f.State, "WINDOW", {}), KScriptWindowNodeId);
  EXPECT_EQ(ResolveScriptTargetNodeId(f.State, "", "nope"), 0u);

  // Consumed ranges are open intervals, merged when they overlap.
  TScriptExtractionState s;
  AddConsumedRange(s, 10, 20);
  // 20 ends one range and starts the next, so it lies in neither; touching ranges are not joined.
  // The range from 5 to 5 holds no position.
  AddConsumedRange(s, 20, 30);
  AddConsumedRange(s, 5, 5);
  EXPECT_FALSE(IsInsideConsumedRange(s, 10));
  EXPECT_TRUE(IsInsideConsumedRange(s, 11));
  EXPECT_FALSE(IsInsideConsumedRange(s, 20));
  EXPECT_TRUE(IsInsideConsumedRange(s, 29));
  // Overlaps both ranges, which become 10 to 30; that is why 20 now counts as inside while 30
  // stays outside.
  AddConsumedRange(s, 15, 25);
  EXPECT_TRUE(IsInsideConsumedRange(s, 20));
  EXPECT_FALSE(IsInsideConsumedRange(s, 30));

  // At most 10,000 operations per script.
  QString many;
  // Writes ten listeners more than the limit allows; the surplus is left out and the result stops
  // exactly at the limit.
  for (int i = 0; i < KScriptMaxOperationsPerScript + 10; ++i)
    many += QStringLiteral("window.addEventListener('e%1', h);\n").arg(i);
  const auto ops = f.Extract(many);
  EXPECT_EQ(ops.size(), KScriptMaxOperationsPerScript);
}

TEST(HtmlScriptExtraction, CrossScriptOrder)
{
  TFixture f;
  auto first = f.Extract("window.addEventListener('a', h);", 500);
  auto second = f.Extract("window.addEventListener('b', h);", 10);
  // SourceIndex is script index plus position: 10 + 1 = 11 against 500 + 1 = 501, so the script
  // extracted later sorts first.
  EXPECT_LT(second[0].SourceIndex, first[0].SourceIndex);
  THtmlViewerJavaScriptEventRuntime &rt = f.Runtime;
  for (const auto &op : first + second)
    rt.AddListener(op.EventType, op.CallbackName, op.TargetNodeId, {}, {}, op.OptionsText, {}, op.SourceIndex);
  rt.SortListenersBySourceIndex();
  EXPECT_EQ(rt.Listeners()[0]->EventType, "b");
  EXPECT_EQ(rt.Listeners()[1]->EventType, "a");
}

// Handler heads followed by strings that never close: every body search would read to the end
// of the script; together they read a bounded multiple of the script, then further bodies count
// as unclosed (one log line). Real handlers before that point are still found.
TEST(HtmlScriptExtraction, BodySearchesAreBounded)
{
  QStringList log;
  SetMailComponentLogEnabledFunc([] { return true; });
  // The sink refers to the local log, so it has to be cleared again before log goes out of scope.
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) { log << AChannel + u':' + AText; });
  TFixture f;
  QString script = QStringLiteral("window.addEventListener('load', function (e) { ok(); });\n");
  // Gives about 4,000 heads of 65 characters. Read to the end each time, they would cost some
  // 2,000 script lengths; the limit checked below is 66.
  while (script.size() < 256 * 1024)
    script += QStringLiteral("window.addEventListener('x', function (e) { var s = \"open string ");
  const auto ops = f.Extract(script);
  ASSERT_FALSE(ops.isEmpty());
  EXPECT_EQ(ops[0].EventType, "load");
  EXPECT_EQ(ops[0].BodyText, " ok(); ");
  EXPECT_LE(f.State.BodyScanWork, 65 * int64_t(script.size()) + script.size());
  EXPECT_EQ(log.filter("MAILHTML:script events: handler body searches").size(), 1);
  SetMailComponentLogSink({});
  SetMailComponentLogEnabledFunc({});
}

// The extraction's id index answers as the tree search does: the first element in document
// order, ids compared ignoring ASCII case, an empty id finds nothing; a new root is indexed anew.
TEST(HtmlScriptExtraction, IdIndexAnswersAsTheTreeSearch)
{
  auto tree = ParseHtmlNodeTree(QStringLiteral(
      "<div id=A data-k=a1><p id=a data-k=a2>x</p><span id=B data-k=b1><i id=b data-k=b2></i></span></div>"
      "<p id='' data-k=e></p><p id=' c ' data-k=c></p><p id=\u00c4 data-k=u1></p><p id=\u00e4 data-k=u2></p>"));
  TScriptExtractionState state;
  state.Root = tree.get();
  for (const char *id : {"a", "A", "b", "B", "", " c ", "c", "\u00c4", "\u00e4", "none"}) {
    const QString text = QString::fromUtf8(id);
    EXPECT_EQ(state.ElementById(text), FindScriptElementById(tree.get(), text)) << id;
  }
  EXPECT_EQ(state.ElementById("a")->Attr(u"data-k"), "a1");
  auto other = ParseHtmlNodeTree(QStringLiteral("<b id=a data-k=o></b>"));
  // The index was already built for the first tree; the next lookup has to notice the changed
  // root.
  state.Root = other.get();
  EXPECT_EQ(state.ElementById("A")->Attr(u"data-k"), "o");
}
