// The script DOM lookups and the listener extraction beside jsdom: the same selectors, ids and
// navigation properties pick the same nodes of a fixture document, and fixture scripts run in
// jsdom with a recording addEventListener leave the same listeners (target, type, capture, once,
// passive, signal) as the operations extracted from their text and executed into the registry.
// Where the dialects differ the difference is listed with its reason and checked to be real.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/script/kivHtml.ScriptDom.h"
#include "html/script/kivHtml.ScriptEvents.h"

using namespace kivHtml;

namespace {

// Checks the script layer against jsdom, run as a Node process that gets a document and questions
// as JSON and answers with strings. For lookups, one table of selectors, ids and navigation steps
// is answered by both sides and compared row by row. For listeners, the text of a script is
// extracted, its operations are executed into a registry, and the listeners left are written in
// the notation of jsdom's side. Differences known beforehand sit in two tables, and a listed one
// must still exist or the test fails. Without an installed jsdom both tests are skipped.
QString JsdomToolsDir()
{
  // The environment variable goes before the two paths set at build time; the first directory that
  // really holds jsdom wins. When none does, the empty result makes both tests skip instead of
  // fail.
  for (const QString &dir :
       {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/jsdom/package.json"))
      return dir + "/tools";
  return {};
}

// Sends AInput to the script's standard input as one JSON text and reads a JSON array back. A
// process that does not start and output that is no JSON both give an empty array, which the
// callers catch by comparing sizes before they index.
QJsonArray RunJsdom(const QString &AToolsDir, const QJsonObject &AInput)
{
  QProcess p;
  p.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/jsdom_lookups.mjs", AToolsDir});
  if (!p.waitForStarted())
    return {};
  p.write(QJsonDocument(AInput).toJson(QJsonDocument::Compact));
  // Marks the end of the input; a reader that waits for the end of its standard input would
  // otherwise sit until the timeout.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  const QByteArray err = p.readAllStandardError();
  if (!err.isEmpty())
    ADD_FAILURE() << err.toStdString();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// The notation of jsdom_lookups.mjs.
QString Describe(const THtmlNode *ANode)
{
  // Stands for a lookup that found nothing; kept apart from the empty string, which is the answer
  // of an "all" query without matches.
  if (!ANode)
    return QStringLiteral("none");
  switch (ANode->Kind) {
  case THtmlNodeKind::hnDocument:
    return QStringLiteral("#document");
  case THtmlNodeKind::hnDoctype:
    return QStringLiteral("#doctype");
  case THtmlNodeKind::hnComment:
    return QStringLiteral("#comment");
  case THtmlNodeKind::hnText:
  case THtmlNodeKind::hnRawText:
    return "#text:" + ANode->Text.trimmed();
  case THtmlNodeKind::hnElement: {
    const QString mark = ANode->Attr(u"data-k");
    return mark.isEmpty() ? "<" + ANode->TagName.toLower() + ">" : mark;
  }
  }
  return QStringLiteral("?");
}

// Finds the start node with the same selector code that is under test. Attribute values there
// ignore ASCII case, so marks must not differ only in case. For a mark that is absent, value(0)
// gives null instead of failing.
const THtmlNode *ByMark(const THtmlNode *ARoot, const QString &AMark)
{
  if (AMark == u"document")
    return ARoot;
  QList<const THtmlNode *> all;
  QueryScriptSelectorAll(ARoot, "[data-k=" + AMark + "]", all);
  return all.value(0);
}

// Well-formed, so that both parsers build the same tree; text between elements only where it
// has letters (whitespace-only text between blocks is not kept here).
const char *const KLookupDocument =
    "<!DOCTYPE html><html><head><title>t</title></head><body data-k=body>"
    "<div id=Main data-k=d1 class='box wide' title=Box>lead<p data-k=p1 title=''>x</p>mid"
    "<p data-k=p2 title=Hi lang=en-GB><input data-k=i1 type=checkbox name=agree disabled>"
    "<span data-k=s1 class=note>n</span>tail</p>"
    "<ul data-k=u1 id=list><li data-k=l1 class=item>a</li><li data-k=l2 class='item last'>b</li></ul>"
    "<a data-k=a1 href='#top' id=top>top</a></div>"
    "<form data-k=f1 id=order action='/x'><label data-k=lb1 for=q>Q</label>"
    "<input data-k=i2 id=q name=q type=text value=5>"
    "<select data-k=sel name=s><option data-k=o1 value=a selected>A</option><option data-k=o2 value=b>B</option></select>"
    "<button data-k=b1 type=submit>Go</button></form>"
    "<table data-k=t1><tbody data-k=tb><tr data-k=r1><td data-k=c1>1</td><td data-k=c2>2</td></tr></tbody></table>"
    "</body></html>";

// One question put to both sides. It holds plain pointers, so its texts have to be literals or
// other static data. Argument is a selector, an id or a property name, depending on Op.
struct TLookup {
  const char *Op;  // all, first, closest, id, nav
  const char *From;  // a data-k mark or "document"
  const char *Argument;
};

const char *const KNavigation[] = {"parentNode",      "parentElement", "firstChild",
                                   "lastChild",       "firstElementChild", "lastElementChild",
                                   "previousSibling", "nextSibling",   "previousElementSibling",
                                   "nextElementSibling"};
const char *const KNavigationStarts[] = {"d1", "p1", "p2", "i1", "s1", "u1", "l1", "l2", "a1", "f1", "o2", "c1", "c2"};

QList<TLookup> Lookups()
{
  QList<TLookup> out = {
      // querySelectorAll from the document (no element root to include)
      {"all", "document", "p"},
      {"all", "document", "[title]"},
      {"all", "document", "input[type=checkbox]"},
      {"all", "document", "INPUT[TYPE=CHECKBOX]"},
      {"all", "document", "a[href='#top']"},
      {"all", "document", "li"},
      {"all", "document", "[data-k=P1]"},
      {"all", "document", "option[selected]"},
      {"all", "document", "[name=q]"},
      {"all", "document", "label[for=q]"},
      {"all", "document", "[disabled]"},
      {"all", "document", ".item"},
      {"all", "document", ".item.last"},
      {"all", "document", "#list li"},
      {"all", "document", "ul > li:last-child"},
      {"all", "document", "div p span"},
      {"all", "document", "form input"},
      {"all", "document", "input, select"},
      {"all", "document", "td:first-child"},
      {"all", "document", "p:not([title])"},
      {"all", "document", "li:nth-child(2)"},
      {"all", "document", "div#Main"},
      {"all", "document", "#main"},
      {"all", "document", "body > div > p"},
      {"all", "document", "[lang|=en]"},
      {"all", "document", "[class~=wide]"},
      {"all", "document", "a[href^='#']"},
      {"all", "document", "p + ul"},
      {"all", "document", "p ~ a"},
      // querySelectorAll from an element, and querySelector
      {"all", "d1", "p"},
      {"all", "d1", "div"},
      {"first", "d1", "p"},
      {"first", "d1", "span"},
      {"first", "f1", "input"},
      {"first", "u1", "li.last"},
      {"first", "d1", "div"},
      {"first", "document", "[title]"},
      {"first", "f1", "#q"},
      {"first", "t1", "td + td"},
      // closest
      {"closest", "s1", "div"},
      {"closest", "s1", "p"},
      {"closest", "s1", "span"},
      {"closest", "s1", ".box"},
      {"closest", "i2", "form"},
      {"closest", "c2", "table"},
      {"closest", "l2", "ul"},
      {"closest", "l1", "#order"},
      {"closest", "i1", "[title]"},
      {"closest", "o2", "form select"},
      // getElementById
      {"id", "document", "Main"},
      {"id", "document", "main"},
      {"id", "document", "q"},
      {"id", "document", "order"},
      {"id", "document", "list"},
      {"id", "document", ""},
      {"id", "document", "nope"},
  };
  for (const char *start : KNavigationStarts)
    for (const char *property : KNavigation)
      out.append({"nav", start, property});
  return out;
}

// Answers one lookup in the notation jsdom's side uses. An Op that is none of all, first, closest
// or id is treated as navigation.
QString OurLookup(const THtmlNode *ARoot, const TLookup &AL)
{
  const THtmlNode *from = ByMark(ARoot, QString::fromUtf8(AL.From));
  const QString arg = QString::fromUtf8(AL.Argument);
  const QByteArray op(AL.Op);
  if (op == "all") {
    QList<const THtmlNode *> nodes;
    QueryScriptSelectorAll(from, arg, nodes);
    QStringList marks;
    for (const THtmlNode *n : nodes)
      marks << Describe(n);
    return marks.join(u',');
  }
  if (op == "first")
    return Describe(QueryScriptSelectorFirst(from, arg));
  if (op == "closest")
    return Describe(FindScriptClosest(from, arg));
  // Searches from the root whatever From says, as getElementById belongs to the document; the id
  // rows all name the document anyway.
  if (op == "id")
    return Describe(FindScriptElementById(ARoot, arg));
  const THtmlNode *target = nullptr;
  // False means the property name is unknown; a known property without such a node succeeds with a
  // null target and reads as none.
  if (!NavigateScriptNode(from, arg, target))
    return QStringLiteral("unknown property");
  return Describe(target);
}

// A row whose answer is fixed here instead of taken from jsdom. Reason does more than explain:
// when it starts with "same", the test demands that jsdom agrees, otherwise that it differs.
struct TLookupDifference {
  const char *Op, *From, *Argument;
  const char *Ours;
  const char *Reason;
};

// Example: jsdom takes d1, p1 and p2 for the title selector, since an empty title still counts as
// present there; here p1 drops out and d1,p2 is left.
const TLookupDifference KLookupDifferences[] = {
    {"all", "document", "[title]", "d1,p2", "[attr] needs a non-blank value (p1 has title='')"},
    {"all", "document", "option[selected]", "", "[attr] needs a non-blank value (selected is empty)"},
    {"all", "document", "[disabled]", "", "[attr] needs a non-blank value (disabled is empty)"},
    {"first", "document", "[title]", "d1", "same rule; jsdom takes d1 too"},
    {"closest", "i1", "[title]", "p2", "same: closest goes to the CSS matcher, which passes p2 first"},
    {"all", "document", "[data-k=P1]", "p1", "simple-selector values compare ignoring ASCII case"},
    {"id", "document", "main", "d1", "ids compare ignoring ASCII case"},
    {"all", "d1", "div", "d1", "querySelectorAll includes its own root"},
    {"all", "d1", "p", "p1,p2", "same: d1 is no p"},
    {"all", "document", "input, select", "", "a comma list goes whole to the CSS matcher, which takes one selector"},
    {"all", "document", "p:not([title])", "p1", "the CSS matcher too reads an empty attribute as absent"},
    {"all", "document", "#main", "d1", "ids compare ignoring ASCII case in the CSS matcher too"},
};

// A row applies only when operation, start and argument all match exactly, case included, so the
// row for [data-k=P1] does not excuse any other spelling. Null means the lookup has to agree with
// jsdom.
const TLookupDifference *LookupDifference(const TLookup &AL)
{
  for (const auto &d : KLookupDifferences)
    if (qstrcmp(d.Op, AL.Op) == 0 && qstrcmp(d.From, AL.From) == 0 && qstrcmp(d.Argument, AL.Argument) == 0)
      return &d;
  return nullptr;
}

} // namespace

TEST(HtmlScriptJsdomPeer, LookupsPickTheSameNodes)
{
  const QString tools = JsdomToolsDir();
  if (tools.isEmpty())
    GTEST_SKIP() << "jsdom is not installed (scripts/install-deps)";
  const QString html = QString::fromUtf8(KLookupDocument);
  const QList<TLookup> lookups = Lookups();
  QJsonArray queries;
  for (const TLookup &l : lookups)
    queries.append(QJsonArray{QString::fromUtf8(l.Op), QString::fromUtf8(l.From), QString::fromUtf8(l.Argument)});
  const QJsonArray theirs = RunJsdom(tools, QJsonObject{{"html", html}, {"queries", queries}});
  ASSERT_EQ(theirs.size(), lookups.size());

  auto tree = ParseHtmlNodeTree(html);
  int compared = 0;
  for (int i = 0; i < lookups.size(); ++i) {
    const TLookup &l = lookups[i];
    const QString ours = OurLookup(tree.get(), l);
    const QString jsdom = theirs[i].toString();
    const std::string what = std::string(l.Op) + " " + l.From + " " + l.Argument;
    // A listed row is checked twice: against the fixed answer, and against jsdom. A difference
    // that disappears fails the test, so the table cannot go stale unnoticed.
    if (const TLookupDifference *d = LookupDifference(l)) {
      EXPECT_EQ(ours, QString::fromUtf8(d->Ours)) << what << " (" << d->Reason << ")";
      if (!QByteArray(d->Reason).startsWith("same"))
        EXPECT_NE(ours, jsdom) << what << ": listed as a difference but jsdom agrees";
      else
        EXPECT_EQ(ours, jsdom) << what << ": listed as the same but jsdom differs";
      continue;
    }
    EXPECT_EQ(ours, jsdom) << what;
    ++compared;
  }
  // Ten properties from 13 starts make 130 of the 186 lookups; 12 are listed as differences, which
  // leaves 174. The floor catches a lookup table cut down or a difference list grown too far.
  EXPECT_GT(compared, 150);
}

namespace {

// Straight-line scripts (source order is call order) against a small document.
const char *const KEventDocument =
    "<!DOCTYPE html><html><head></head><body data-k=body><div id=wrap data-k=wrap class=w>"
    "<button id=b data-k=b>B</button><input class=x id=in data-k=in name=q>"
    "<ul id=list data-k=list><li data-k=l0>a</li><li data-k=l1>b</li></ul>"
    "<form id=f data-k=f><span id=s data-k=s>s</span><button type=submit id=go data-k=go>Go</button></form></div>"
    "</body></html>";

// KEventDifferences refers to these by zero-based place, where 6 is the last one, so a script put
// in before it shifts that number. Each has to leave at least one listener in jsdom, or the test
// stops.
const char *const KEventScripts[] = {
    // the three target forms, inline handlers, options
    "document.getElementById('b').addEventListener('click', function (e) { e.preventDefault(); });\n"
    "window.addEventListener('load', (ev) => { init(); });\n"
    "document.addEventListener('keydown', function (e) { e.stopPropagation(); }, true);\n",
    // element variables, aliases, navigation and named callbacks
    "function onClick(e) { e.preventDefault(); }\n"
    "const h = function (ev) { ev.stopPropagation(); };\n"
    "const k = ev => ev.preventDefault();\n"
    "const box = document.querySelector('.x');\n"
    "box.addEventListener('input', h, { once: true });\n"
    "const alias = box;\n"
    "alias.addEventListener('change', k, { capture: true, passive: true });\n"
    "const l = document.getElementById('list');\n"
    "const second = l.children[1];\n"
    "second.addEventListener('click', onClick);\n"
    "const s = document.getElementById('s');\n"
    "const form = s.closest('form');\n"
    "form.addEventListener('submit', onClick, false);\n"
    "const go = form.lastElementChild;\n"
    "go.addEventListener('click', h, { passive: true, once: true, capture: false });\n",
    // removal: only the matching capture flag takes a listener away
    "function a(e) { e.preventDefault(); }\n"
    "function b(e) { e.preventDefault(); }\n"
    "const btn = document.getElementById('b');\n"
    "btn.addEventListener('click', a);\n"
    "btn.addEventListener('click', b, true);\n"
    "btn.addEventListener('focus', a);\n"
    "btn.removeEventListener('click', a);\n"
    "btn.removeEventListener('click', b);\n"
    "document.getElementById('in').addEventListener('blur', b, {capture: true});\n"
    "document.getElementById('in').removeEventListener('blur', b, true);\n",
    // signals: abort after adding, adding after abort, two controllers
    "const c1 = new AbortController();\n"
    "const c2 = new AbortController();\n"
    "function f(e) { e.preventDefault(); }\n"
    "function g(e) { e.preventDefault(); }\n"
    "document.getElementById('b').addEventListener('click', f, { signal: c1.signal });\n"
    "document.getElementById('in').addEventListener('input', f, { signal: c2.signal });\n"
    "document.getElementById('s').addEventListener('click', g, { signal: c2.signal, once: true });\n"
    "c1.abort();\n"
    "document.getElementById('list').addEventListener('click', g, { signal: c1.signal });\n"
    "document.getElementById('wrap').addEventListener('click', f);\n",
    // duplicates are ignored; a handler inside a consumed body is not a listener of the load
    "function once(e) { document.getElementById('wrap').addEventListener('mouseover', function () { x(); }); }\n"
    "const el = document.getElementById('f');\n"
    "el.addEventListener('submit', once);\n"
    "el.addEventListener('submit', once);\n"
    "el.addEventListener('submit', once, true);\n"
    "el.addEventListener('reset', (e) => { e.preventDefault(); }, { once: true });\n",
    // parent and sibling navigation, querySelectorAll indexes
    "const first = document.querySelector('li');\n"
    "first.addEventListener('click', (e) => { e.preventDefault(); });\n"
    "const next = first.nextElementSibling;\n"
    "next.addEventListener('click', (e) => { e.stopPropagation(); }, true);\n"
    "const parent = first.parentElement;\n"
    "parent.addEventListener('mouseout', (e) => { e.preventDefault(); }, { passive: true });\n",
    // forms outside the extraction: indexes of querySelectorAll, options held in a variable,
    // a handler added through a loop
    "const items = document.querySelectorAll('li');\n"
    "items[1].addEventListener('click', (e) => { e.preventDefault(); });\n"
    "const opts = { capture: true, once: true };\n"
    "document.getElementById('b').addEventListener('click', (e) => { e.preventDefault(); }, opts);\n"
    "for (const li of items) li.addEventListener('dblclick', (e) => { e.preventDefault(); });\n",
};

// Script is the index into KEventScripts. Ours holds lines of target, type, capture, once, passive
// and signal, with a dash for what is not set.
struct TEventDifference {
  int Script;
  const char *Ours;  // the listener lines, "|"-joined
  const char *Reason;
};

// Only the click on b is left from the last script: its opts variable is not looked up, so capture
// and once both show a dash although the script sets them.
const TEventDifference KEventDifferences[] = {
    {6, "b click - - - -",
     "the extraction reads forms, not values: no binding from a querySelectorAll index or a loop variable, and "
     "an options object held in a variable is not read"},
};

// Plays one script as a page load would and lists what is still registered. Extraction only
// collects operations; this function then executes them in source order, so that a definition, an
// abort or a removal acts on what came before it.
QStringList OurListeners(const QString &AHtml, const QString &AScript)
{
  auto tree = ParseHtmlNodeTree(AHtml);
  if (tree->NodeId == 0)
    tree->NodeId = 999999;  // the document node needs an id of its own here
  THtmlViewerJavaScriptEventRuntime runtime;
  runtime.SetDocumentNodeId(tree->NodeId);
  TScriptExtractionState state;
  state.Root = tree.get();
  state.Runtime = &runtime;
  state.BeginScript(AScript, 1);
  ExtractScriptEventOperations(state);
  // The load's executor of one script block: definitions, signals, listeners, removals, aborts
  // in source order.
  QList<TSimpleEventOperation> ops = state.Operations;
  // Execution depends on this order: an abort run before its listener was added would find nothing
  // to take away.
  std::stable_sort(ops.begin(), ops.end(), CompareOperationsBySourceOrder);
  // Starts with the callbacks the extraction entered itself, such as function declarations, which
  // are usable before their text is reached. Functions held in variables are entered when their
  // define operation runs.
  QHash<QString, TSimpleEventCallbackDefinition> callbacks = state.Callbacks;
  for (const TSimpleEventOperation &op : ops) {
    switch (op.Kind) {
    case TSimpleEventOperationKind::seoDefineCallback: {
      TSimpleEventCallbackDefinition d;
      d.BodyText = op.BodyText;
      d.DirectlyCallable = op.CallbackDirectlyCallable;
      d.EventObjectName = op.EventObjectName;
      d.Identity = op.CallbackIdentity;
      d.ImplicitReturn = op.CallbackImplicitReturn;
      d.ParameterText = op.CallbackParameterText;
      callbacks.insert(op.CallbackName.toLower(), d);
      break;
    }
    case TSimpleEventOperationKind::seoDefineAbortController:
      // From here on, options that name this controller can be resolved; before,
      // ResolveListenerSignal would report failure.
      state.Signals.insert(op.SignalName.toLower(), op.SignalIdentity);
      break;
    case TSimpleEventOperationKind::seoAddListener: {
      QString signal;
      // A signal that cannot be resolved drops the whole listener, rather than adding one that no
      // abort could reach.
      if (!ResolveListenerSignal(state, op.OptionsText, signal))
        break;
      // An inline handler has no name and brings its own identity and body. A named one is looked
      // up among the callbacks known so far, and without a match nothing is registered.
      if (op.CallbackName.isEmpty()) {
        runtime.AddListener(op.EventType, op.CallbackIdentity, op.TargetNodeId, op.EventObjectName, op.BodyText,
                            op.OptionsText, signal, op.SourceIndex);
      } else if (const auto it = callbacks.constFind(op.CallbackName.toLower()); it != callbacks.constEnd()) {
        runtime.AddListener(op.EventType, it->Identity, op.TargetNodeId, it->EventObjectName, it->BodyText,
                            op.OptionsText, signal, op.SourceIndex);
      }
      break;
    }
    case TSimpleEventOperationKind::seoRemoveListener:
      // Removal goes by identity, not body text: in the third script a and b have equal bodies and
      // stay distinct. There the call for b without options leaves its capturing listener in
      // place, since the capture flag must match too.
      if (const auto it = callbacks.constFind(op.CallbackName.toLower()); it != callbacks.constEnd())
        runtime.RemoveListener(op.EventType, it->Identity, op.OptionsText, op.TargetNodeId);
      break;
    case TSimpleEventOperationKind::seoAbortController:
      if (const auto it = state.Signals.constFind(op.SignalName.toLower()); it != state.Signals.constEnd())
        runtime.AbortSignal(it.value());
      break;
    // Only registrations are compared here, so dispatches are not run.
    case TSimpleEventOperationKind::seoDispatchEvent:
      break;
    }
  }
  // jsdom's side records calls as they happen; for straight-line scripts that equals source order,
  // which the lists need because they are compared in order.
  runtime.SortListenersBySourceIndex();
  QStringList signalOrder;
  QStringList out;
  for (const auto &l : runtime.Listeners()) {
    if (l->Removed)
      continue;
    QString target;
    if (l->TargetNodeId == KScriptWindowNodeId)
      target = QStringLiteral("window");
    else if (l->TargetNodeId == tree->NodeId)
      target = QStringLiteral("document");
    else
      target = Describe(FindScriptNodeByNodeId(tree.get(), l->TargetNodeId));
    QString signal = QStringLiteral("-");
    if (!l->SignalIdentity.isEmpty()) {
      // Identities are internal texts that jsdom does not have, so signals are numbered by first
      // appearance among the listeners left. In the abort script those of c1 are gone, and c2
      // becomes signal0 for both its listeners.
      if (!signalOrder.contains(l->SignalIdentity))
        signalOrder << l->SignalIdentity;
      signal = "signal" + QString::number(signalOrder.indexOf(l->SignalIdentity));
    }
    // For box in the second script this gives: in input - once - -
    out << QStringList{target, l->EventType, l->Capture ? "capture" : "-", l->Once ? "once" : "-",
                       l->Passive ? "passive" : "-", signal}
               .join(u' ');
  }
  return out;
}

} // namespace

TEST(HtmlScriptJsdomPeer, ExtractedListenersMatchRecordedCalls)
{
  const QString tools = JsdomToolsDir();
  if (tools.isEmpty())
    GTEST_SKIP() << "jsdom is not installed (scripts/install-deps)";
  const QString html = QString::fromUtf8(KEventDocument);
  QJsonArray scripts;
  for (const char *s : KEventScripts)
    scripts.append(QString::fromUtf8(s));
  const QJsonArray theirs = RunJsdom(tools, QJsonObject{{"html", html}, {"scripts", scripts}});
  ASSERT_EQ(theirs.size(), scripts.size());
  for (int i = 0; i < scripts.size(); ++i) {
    QStringList jsdom;
    for (const QJsonValue &v : theirs[i].toArray())
      jsdom << v.toString();
    // A script that failed in jsdom would give an empty list, and two empty lists would pass as
    // agreement.
    ASSERT_FALSE(jsdom.isEmpty()) << "script " << i << " registered nothing in jsdom";
    const QStringList ours = OurListeners(html, scripts[i].toString());
    const TEventDifference *diff = nullptr;
    for (const auto &d : KEventDifferences)
      if (d.Script == i)
        diff = &d;
    // The listed result must hold and still differ from jsdom's, so a form that starts to be
    // extracted shows up here as a failure.
    if (diff) {
      EXPECT_EQ(ours.join(u'|'), QString::fromUtf8(diff->Ours)) << "script " << i << " (" << diff->Reason << ")";
      EXPECT_NE(ours, jsdom) << "script " << i << ": listed as a difference but jsdom agrees";
      continue;
    }
    EXPECT_EQ(ours, jsdom) << "script " << i;
  }
}
