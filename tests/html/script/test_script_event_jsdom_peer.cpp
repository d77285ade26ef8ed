// The event runtime beside jsdom: own fixture pages whose scripts stay inside the interpreted
// subset run in jsdom (jsdom_events.mjs) and here; the dispatches the scripts make while
// loading and a list of host dispatches must give the same listener order (phase, current
// target, capture), defaultPrevented, propagation stops, start-up details and validity
// messages. The differences of the two dialects are listed with their reason and checked to
// be real.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "common/kivTestPrint.h"
#include "html/script/kivHtml.ScriptEvents.h"

#include "event_runtime_test_util.h"

using namespace kivHtml;
using kivEventRuntimeTest::TLoadedPage;

namespace {

// Tries the directory from the environment first, then the two compiled-in ones, and returns the
// tools folder of the first that holds jsdom's package.json. An empty result means none was found,
// and the test then skips.
QString EventJsdomToolsDir()
{
  // An unset variable gives an empty string. Without the isEmpty check that entry would probe the
  // absolute path /tools/node_modules, which has nothing to do with the setting.
  for (const QString &dir :
       {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/jsdom/package.json"))
      return dir + "/tools";
  return {};
}

// One event sent from outside the page's scripts. The target is given by its mark, the data-k
// value in the markup, because the runtime's node ids mean nothing to jsdom. Page 0 also uses the
// mark "window", which no element there carries.
struct TEventPeerDispatch {
  const char *Type;
  const char *Mark;
  bool Bubbles;
  // Passed to both sides as it stands. Page 2 clicks s1 once with true and once with false: the
  // same preventDefault call may only take effect the first time.
  bool Cancelable;
};

// The dispatches of a page run in list order on one loaded copy, so earlier ones can change what
// later ones meet. Page 3 clicks s3 twice for this reason: its once listener may answer only the
// first click.
struct TEventPeerPage {
  const char *Html;
  QList<TEventPeerDispatch> Dispatches;
};

// The list is built at the first call and shared afterwards. A page's position is its identity:
// KEventPeerDifferences refers to pages by index, so a page inserted before the end shifts the
// numbers there.
const QList<TEventPeerPage> &EventPeerPages()
{
  // Whether a page registers one named function or separate function expressions matters. In page
  // 3 the second click registration of h on s1 is a duplicate and adds nothing, while on s2 the
  // capture flag differs, so h stays registered twice.
  static const QList<TEventPeerPage> pages = {
      // 0: the click path through capture, target and bubble
      {R"(<body data-k=body><form id=f data-k=form><button id=b data-k=btn type=button>Go</button>
<input id=name data-k=name></form><script>
window.addEventListener('click', function (e) { var w = 1; });
document.addEventListener('click', function (e) { var d = 1; });
document.addEventListener('click', function (e) { var dc = 1; }, true);
var btn = document.getElementById('b');
btn.addEventListener('click', function (e) { var t = 1; });
btn.addEventListener('click', function (e) { var tc = 1; }, { capture: true });
var body = document.querySelector('body');
body.addEventListener('click', (e) => { var b = 1; });
document.getElementById('f').addEventListener('click', (e) => { var f = 1; });
document.getElementById('f').addEventListener('click', (e) => { var fc = 1; }, true);
</script></body>)",
       {{"click", "btn", true, true}, {"click", "btn", false, true}, {"click", "form", true, false},
        {"click", "window", true, true}, {"input", "name", true, false}}},
      // 1: propagation stops
      {R"(<div id=outer data-k=outer><button id=b1 data-k=b1 type=button>1</button><button id=b2 data-k=b2 type=button>2</button>
<button id=b3 data-k=b3 type=button>3</button><button id=b4 data-k=b4 type=button>4</button></div><script>
var outer = document.getElementById('outer');
outer.addEventListener('click', function (e) { var o = 1; });
var b1 = document.getElementById('b1');
b1.addEventListener('click', function (e) { var x = 1; });
var b2 = document.getElementById('b2');
b2.addEventListener('click', function (e) { e.stopImmediatePropagation(); });
b2.addEventListener('click', function (e) { var x = 2; });
var b3 = document.getElementById('b3');
b3.addEventListener('click', function (e) { e.cancelBubble = true; });
var b4 = document.getElementById('b4');
b4.addEventListener('click', function (e) { if (e.bubbles) { e.stopPropagation(); } });
b1.addEventListener('click', function (e) { e.stopPropagation(); }, true);
</script>)",
       {{"click", "b1", true, true}, {"click", "b2", true, true}, {"click", "b3", true, true},
        {"click", "b4", true, true}, {"click", "b4", false, true}}},
      // 2: default prevention: passive, not cancelable, returnValue
      {R"(<p><span id=s1 data-k=s1>a</span><span id=s2 data-k=s2>b</span><span id=s3 data-k=s3>c</span></p><script>
var s1 = document.getElementById('s1');
s1.addEventListener('click', function (e) { e.preventDefault(); });
var s2 = document.getElementById('s2');
s2.addEventListener('click', function (e) { e.preventDefault(); }, { passive: true });
var s3 = document.getElementById('s3');
s3.addEventListener('click', function (e) { e.returnValue = false; });
</script>)",
       {{"click", "s1", true, true}, {"click", "s1", true, false}, {"click", "s2", true, true}, {"click", "s3", true, true}}},
      // 3: once and duplicates
      {R"(<p><span id=s1 data-k=s1>a</span><span id=s2 data-k=s2>b</span><span id=s3 data-k=s3>c</span></p><script>
function h(e) { var x = 1; }
var s1 = document.getElementById('s1');
s1.addEventListener('click', h);
s1.addEventListener('click', h);
var s2 = document.getElementById('s2');
s2.addEventListener('click', h, true);
s2.addEventListener('click', h, false);
var s3 = document.getElementById('s3');
s3.addEventListener('click', function (e) { var o = 1; }, { once: true });
s3.addEventListener('click', h);
</script>)",
       {{"click", "s1", true, true}, {"click", "s2", true, true}, {"click", "s3", true, true}, {"click", "s3", true, true}}},
      // 4: abort signals after and before the registration
      {R"(<p><span id=s1 data-k=s1>a</span><span id=s2 data-k=s2>b</span></p><script>
function h(e) { var x = 1; }
var c1 = new AbortController();
var c2 = new AbortController();
var s1 = document.getElementById('s1');
s1.addEventListener('click', function (e) { var a = 1; }, { signal: c1.signal });
s1.addEventListener('click', h);
c1.abort();
c2.abort();
var s2 = document.getElementById('s2');
s2.addEventListener('click', function (e) { var b = 1; }, { signal: c2.signal });
s2.addEventListener('click', h, { capture: true });
</script>)",
       {{"click", "s1", true, true}, {"click", "s2", true, true}}},
      // 5: start-up dispatches with CustomEvent details
      {R"(<div id=f data-k=f>x</div><script>
var f = document.getElementById('f');
document.addEventListener('ready', function (e) { if (e.detail === 42) { e.preventDefault(); } });
f.addEventListener('click', function (e) { e.stopPropagation(); });
f.dispatchEvent(new CustomEvent('ready', { detail: 42, bubbles: true, cancelable: true }));
f.dispatchEvent(new CustomEvent('ready', { detail: 'x', bubbles: true, cancelable: true }));
f.dispatchEvent(new CustomEvent('ready', { detail: true, bubbles: true }));
f.dispatchEvent(new CustomEvent('ready', { detail: null }));
f.dispatchEvent(new Event('click', { bubbles: true, cancelable: true }));
</script>)",
       {{"ready", "f", true, true}}},
      // 6: validity messages through target, this, currentTarget and a helper
      {R"(<form id=form data-k=form><input id=i1 data-k=i1><input id=i2 data-k=i2></form><script>
function mark(ev, message) { ev.target.setCustomValidity(message); }
var i1 = document.getElementById('i1');
i1.addEventListener('invalid', function (e) { mark(e, 'Bitte ausfüllen'); });
var i2 = document.getElementById('i2');
i2.addEventListener('change', function (e) { this.setCustomValidity('Zu kurz'); e.currentTarget.setCustomValidity(''); });
var form = document.getElementById('form');
form.addEventListener('change', function (e) { e.target.setCustomValidity('Formular'); });
</script>)",
       {{"invalid", "i1", false, true}, {"change", "i2", true, false}, {"change", "i1", true, false}}},
      // 7: a sign-up form with helpers and a handleEvent object
      {R"(<html><head><script>
function requireConsent(e, accepted = false) {
  if (!accepted) {
    e.preventDefault();
  }
}
function markField(ev, message) { ev.target.setCustomValidity(message); }
const isSubmit = (ev) => ev.type === 'submit';
</script></head><body data-k=body><div class=wrapper data-k=wrap>
<form id=signup data-k=form><input type=email id=email data-k=email><input type=checkbox id=consent data-k=consent></form>
<a id=unsubscribe data-k=link>Abmelden</a></div><script>
var form = document.getElementById('signup');
form.addEventListener('submit', function (event) {
  if (isSubmit(event)) {
    requireConsent(event);
  }
});
var consent = document.getElementById('consent');
consent.addEventListener('change', function (e) {
  const checked = e.type === 'change';
  if (checked) { e.stopPropagation(); }
});
document.getElementById('email').addEventListener('invalid', function (e) {
  markField(e, 'Bitte eine gültige Adresse eingeben');
});
var tracker = { handleEvent(ev) { ev.preventDefault(); } };
document.getElementById('unsubscribe').addEventListener('click', tracker);
var wrap = document.querySelector('.wrapper');
wrap.addEventListener('change', function (e) { var seen = true; });
</script></body></html>)",
       {{"submit", "form", true, true}, {"change", "consent", true, false}, {"change", "email", true, false},
        {"invalid", "email", false, true}, {"click", "link", true, true}}},
      // 8: a listener that adds a listener
      {R"(<div data-k=d><button id=b data-k=b type=button>x</button></div><script>
var b = document.getElementById('b');
b.addEventListener('click', function (e) { document.addEventListener('click', function (ev) { var late = 1; }); });
</script>)",
       {{"click", "b", true, true}, {"click", "b", true, true}}},
      // 9: a body outside the interpreted subset (a document lookup in a condition)
      {R"(<div><input id=name data-k=name value=Anna><button id=b data-k=b type=button>x</button></div><script>
var b = document.getElementById('b');
b.addEventListener('click', function (e) { if (document.getElementById('name').value === '') { e.preventDefault(); } });
</script>)",
       {{"click", "b", true, true}}},
  };
  return pages;
}

// Names one comparison that is expected to come out unequal. An entry applies only when both the
// page index and the label match; one that matches nothing has no effect, and its pair is compared
// for equality like the others.
struct TEventPeerDifference {
  int Page;
  // Must be spelled exactly like the labels the test builds: the kind, a space, and a number
  // counted from zero separately for each kind within the page.
  const char *Which;  // "startup 2", "dispatch 0"
  // Only printed when the two sides have come to agree, to tell the reader what the entry stood
  // for.
  const char *Reason;
};

// Two of these traced: in page 1 the click on b1 meets a capture listener that stops propagation,
// and b1's bubble listener x runs only here. In page 9 the field holds "Anna", so the browser's
// condition is false and nothing is prevented, while here preventDefault counts.
const TEventPeerDifference KEventPeerDifferences[] = {
    {1, "dispatch 0",
     "stopPropagation in a capture listener at the target still lets the target's other listeners run here (the "
     "runtime's rule for the at-target phase); the current DOM standard, which jsdom follows, stops them"},
    {8, "dispatch 0",
     "listener bodies only produce outcomes: a listener a listener adds is not kept (a browser runs it in the same "
     "dispatch when its node is still ahead)"},
    {8, "dispatch 1", "the same: the added document listener exists only in the browser"},
    {9, "dispatch 0",
     "a statement outside the interpreted subset is not run: its whole text stays in the executed text, so its "
     "preventDefault counts"},
};

// Flattens a result into one line, so a single string comparison covers every aspect and a failure
// shows both sides whole. The parts and their order must stay the same as in EventPeerDescribeJs:
// type, target, detail, listener order, the three flags, validity.
QString EventPeerDescribe(const TLoadedPage &APage, const THtmlViewerDomEventResult &R)
{
  QStringList parts;
  // Node ids are turned back into marks here, since only marks can be compared with the other
  // side.
  parts << R.EventType << APage.Mark(R.TargetNodeId) << R.DetailText << APage.Order(R)
        << (R.DefaultPrevented ? "prevented" : "-") << (R.PropagationStopped ? "stopped" : "-")
        << (R.ImmediatePropagationStopped ? "immediate" : "-") << APage.Validity(R);
  return parts.join(u" / ");
}

// The counterpart for an answer of the node script. A key missing from the object reads as empty
// text or as false, so it shows up as a differing line and not as a parse error.
QString EventPeerDescribeJs(const QJsonObject &O)
{
  QStringList parts;
  parts << O["type"].toString() << O["target"].toString() << O["detail"].toString() << O["order"].toString()
        << (O["prevented"].toBool() ? "prevented" : "-") << (O["stopped"].toBool() ? "stopped" : "-")
        << (O["immediate"].toBool() ? "immediate" : "-") << O["validity"].toString();
  return parts.join(u" / ");
}

} // namespace

// Sends all pages to a single node process, then loads each page here and compares the two sides
// line by line. Start-up dispatches come first and host dispatches after them, in three parallel
// lists: ours, theirs and the labels.
TEST(HtmlScriptEventJsdomPeer, DispatchesMatchJsdom)
{
  const QString tools = EventJsdomToolsDir();
  if (tools.isEmpty())
    GTEST_SKIP() << "node or jsdom is not installed (scripts/install-deps)";
  QJsonArray pages;
  for (const TEventPeerPage &p : EventPeerPages()) {
    QJsonArray dispatches;
    // Written by position and not by name: type, mark, bubbles, cancelable. The script has to read
    // them in this order.
    for (const TEventPeerDispatch &d : p.Dispatches)
      dispatches.append(QJsonArray{d.Type, d.Mark, d.Bubbles, d.Cancelable});
    pages.append(QJsonObject{{"html", QString::fromUtf8(p.Html)}, {"dispatches", dispatches}});
  }
  QProcess node;
  // node is looked up through the PATH. The tools directory goes along as an argument to tell the
  // script which jsdom installation was found.
  node.start("node", {QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR) + "/jsdom_events.mjs", tools});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QJsonDocument(QJsonObject{{"pages", pages}}).toJson(QJsonDocument::Compact));
  // Closing the channel marks the end of the input. A script that reads its standard input to the
  // end would otherwise keep waiting until the time below runs out.
  node.closeWriteChannel();
  // Two minutes for all pages together, in place of Qt's default of 30 seconds.
  ASSERT_TRUE(node.waitForFinished(120000));
  const QByteArray err = node.readAllStandardError();
  // Any text on standard error ends the test, warnings included. It is checked before the answer
  // is parsed so that the script's own message is what gets reported.
  ASSERT_TRUE(err.isEmpty()) << err.toStdString();
  // Output that is not valid JSON gives an empty array, which the size check on the next line
  // catches.
  const QJsonArray answers = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  ASSERT_EQ(answers.size(), EventPeerPages().size());

  for (int i = 0; i < EventPeerPages().size(); ++i) {
    const TEventPeerPage &p = EventPeerPages()[i];
    const QJsonObject js = answers[i].toObject();
    // Script errors on the jsdom side would make its listener order meaningless, so they are
    // reported with the page. The comparison still goes on.
    EXPECT_TRUE(js["errors"].toArray().isEmpty()) << "page " << i << ": "
                                                  << QJsonDocument(js["errors"].toArray()).toJson().toStdString();
    // Each page gets its own runtime, so no listener carries over to the next page.
    TLoadedPage page(QString::fromUtf8(p.Html));
    QStringList ours, theirs, labels;
    for (int k = 0; k < page.Runtime.StartupDispatchCount(); ++k) {
      THtmlViewerDomEventResult r;
      page.Runtime.TryGetStartupDispatch(k, r);
      ours << EventPeerDescribe(page, r);
    }
    for (const QJsonValue &v : js["startup"].toArray())
      theirs << EventPeerDescribeJs(v.toObject());
    // Has to hold before the host dispatches are appended to the same lists: with one start-up
    // entry too few on either side, every later pair would be shifted. The assertion ends the
    // whole test, not just this page.
    ASSERT_EQ(ours.size(), theirs.size()) << "page " << i << " start-up dispatches:\n"
                                          << ours.join('\n').toStdString() << "\n--\n" << theirs.join('\n').toStdString();
    // Done while ours holds nothing but start-up entries. Page 5's script calls dispatchEvent five
    // times, which should give "startup 0" to "startup 4", followed by "dispatch 0" from the loop
    // below.
    for (int k = 0; k < ours.size(); ++k)
      labels << QStringLiteral("startup %1").arg(k);
    const QJsonArray jsDispatches = js["dispatches"].toArray();
    ASSERT_EQ(jsDispatches.size(), p.Dispatches.size());
    for (int k = 0; k < p.Dispatches.size(); ++k) {
      const TEventPeerDispatch &d = p.Dispatches[k];
      THtmlViewerDomEventResult r;
      // Runs on the same runtime as the earlier dispatches of the page, matching the order in
      // which they were sent to the script.
      ASSERT_TRUE(page.Runtime.DispatchEvent(d.Type, page.Id(d.Mark), d.Bubbles, d.Cancelable, r));
      ours << EventPeerDescribe(page, r);
      theirs << EventPeerDescribeJs(jsDispatches[k].toObject());
      labels << QStringLiteral("dispatch %1").arg(k);
    }
    for (int k = 0; k < ours.size(); ++k) {
      const TEventPeerDifference *listed = nullptr;
      for (const TEventPeerDifference &d : KEventPeerDifferences)
        if (d.Page == i && labels[k] == QString::fromUtf8(d.Which))
          listed = &d;
      // All pairs go through the same two checks below, so the trace is what tells which page and
      // dispatch failed.
      SCOPED_TRACE(QStringLiteral("page %1 %2").arg(i).arg(labels[k]).toStdString());
      if (listed) {
        // A listed pair has to differ. Once the runtime and jsdom agree on it, this fails and the
        // entry should be removed from the table, after which the pair falls under the equality
        // check.
        EXPECT_NE(ours[k], theirs[k]) << "listed difference no longer differs: " << listed->Reason;
        continue;
      }
      EXPECT_EQ(ours[k], theirs[k]);
    }
  }
}
