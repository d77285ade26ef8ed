// The script event runtime on real documents: loading scripts into listeners, the three
// dispatch phases, propagation stops, default prevention, once, duplicates, abort signals,
// start-up dispatches, validity messages and the listener diagnostics.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptEvents.h"

#include "event_runtime_test_util.h"

using namespace kivHtml;
using kivEventRuntimeTest::TLoadedPage;

namespace {

// The data-k values are the keys the tests pass to Dispatch and Id and read back in the Order
// strings; they differ from the ids the scripts use, so the button is 'b' to a script and 'btn' to
// a test. The two paragraphs have ids that differ in case alone, which the id lookup test needs.
// %1 sits after the elements, so the markup a script refers to stands before it.
const QString KFormPage = QStringLiteral(
    "<html><body data-k=body><form id=f data-k=form action=/x><button id=b data-k=btn>Go</button>"
    "<input id=name data-k=name></form><p id=dup data-k=p1>a</p><p id=DUP data-k=p2>b</p>%1</body></html>");

// Fills the single %1 of KFormPage with one script block. The argument may itself contain a
// closing and an opening script tag, which then splits it into several blocks, as the size cap
// test does. Another place marker added to KFormPage would stay unfilled here.
QString Page(const QString &AScript) { return KFormPage.arg(QStringLiteral("<script>") + AScript + "</script>"); }

} // namespace

// Registers listeners in an order that differs from the order in which they must run, so a runtime
// that simply followed registration would fail. The same page is then dispatched to several
// targets, which moves the border between the capture, target and bubble phases.
TEST(HtmlScriptEventRuntime, ClickPathOrder)
{
  TLoadedPage page(Page(
      "window.addEventListener('click', function (e) { var w = 1; });\n"
      "document.addEventListener('click', function (e) { var d = 1; });\n"
      "document.addEventListener('click', function (e) { var dc = 1; }, true);\n"
      "const btn = document.getElementById('b');\n"
      "btn.addEventListener('click', function (e) { var t = 1; });\n"
      "btn.addEventListener('click', function (e) { var tc = 1; }, { capture: true });\n"
      "const body = document.querySelector('body');\n"
      "body.addEventListener('click', (e) => { var b = 1; });\n"
      "document.getElementById('f').addEventListener('CLICK', (e) => { var f = 1; });\n"
      "document.getElementById('f').addEventListener('click', (e) => { var fc = 1; }, true);\n"));
  // The form listener registered for 'CLICK' is one of the eight and runs below for 'click', so
  // event types are compared without regard to case.
  EXPECT_EQ(page.Runtime.ListenerCount(), 8);
  const auto bubbling = page.Dispatch("click", "btn");
  // Each entry reads phase:key, and +c marks a listener registered for capture. At the button the
  // capture listener runs first although it was registered after the plain one.
  EXPECT_EQ(page.Order(bubbling), "capture:document+c capture:form+c target:btn+c target:btn bubble:form bubble:body "
                                  "bubble:document bubble:window");
  EXPECT_EQ(bubbling.DiagnosticText, "DOM event click dispatched to 8 listener(s), defaultPrevented=False");
  // An event dispatched from the host counts as trusted; those a script dispatches itself are not,
  // as the start-up test checks.
  EXPECT_TRUE(bubbling.IsTrusted);
  EXPECT_TRUE(bubbling.DispatchReturnValue);
  // The target stays the button in each invocation, also for listeners that sit on the form, the
  // body, the document or the window.
  for (const auto &i : bubbling.Invocations)
    EXPECT_EQ(i.TargetNodeId, page.Id("btn"));
  // Sequence is the position after the final sort by source position.
  QList<int> sequences;
  for (const auto &i : bubbling.Invocations)
    sequences << i.ListenerSequence;
  // Sequences count from 0 in script order: window 0, document 1, document capture 2, button 3,
  // button capture 4, body 5, form 6, form capture 7. Read along the path, that gives 2, 7 going
  // down, 4, 3 at the button and 6, 5, 1, 0 going up.
  EXPECT_EQ(sequences, (QList<int>{2, 7, 4, 3, 6, 5, 1, 0}));

  // The third argument turns bubbling off. Capture on the way down and both listeners at the
  // target still run; just the way up is cut.
  EXPECT_EQ(page.Order(page.Dispatch("click", "btn", false)), "capture:document+c capture:form+c target:btn+c target:btn");
  // At the form itself both its listeners run at target, capture first; window and document
  // capture on the way down.
  EXPECT_EQ(page.Order(page.Dispatch("Click", "form")),
            "capture:document+c target:form+c target:form bubble:body bubble:document bubble:window");
  // With the window as target the path has no other node, so the document's capture listener is
  // not called either.
  EXPECT_EQ(page.Order(page.Dispatch("click", "window")), "target:window");
  EXPECT_EQ(page.Order(page.Dispatch("input", "name")), "");
}

// Each case builds its own page, clicks the button and compares the listeners reached with the two
// stop flags. The pairs matter: a condition that holds against one that does not, and a stop at
// the node against an immediate stop.
TEST(HtmlScriptEventRuntime, PropagationStops)
{
  // Order is the expected list of invocations in the notation of the path test. Immediate implies
  // Stopped: the stopImmediatePropagation case sets both flags, while stopPropagation and
  // cancelBubble set the first one alone.
  struct TCase {
    const char *Script;
    const char *Order;
    bool Stopped;
    bool Immediate;
  } cases[] = {
      // stopPropagation in an at-target capture listener: the target's other listeners still run
      {"const b = document.getElementById('b');\n"
       "b.addEventListener('click', function (e) { e.stopPropagation(); }, true);\n"
       "b.addEventListener('click', function (e) { var x = 1; });\n"
       "document.getElementById('f').addEventListener('click', function (e) { var y = 1; });",
       "target:btn+c target:btn", true, false},
      // stopImmediatePropagation skips the node's remaining listeners too
      {"const b = document.getElementById('b');\n"
       "b.addEventListener('click', function (e) { e.stopImmediatePropagation(); });\n"
       "b.addEventListener('click', function (e) { var x = 1; });\n"
       "document.getElementById('f').addEventListener('click', function (e) { var y = 1; });",
       "target:btn", true, true},
      {"document.addEventListener('click', function (ev) { ev.stopPropagation(); }, true);\n"
       "document.getElementById('b').addEventListener('click', function (e) { var x = 1; });",
       "capture:document+c", true, false},
      {"document.getElementById('b').addEventListener('click', function (e) { e.cancelBubble = true; });\n"
       "document.getElementById('f').addEventListener('click', function (e) { var y = 1; });",
       "target:btn", true, false},
      // the statement runs only when its condition holds
      {"document.getElementById('b').addEventListener('click', function (e) { if (e.bubbles) e.stopPropagation(); });\n"
       "document.getElementById('f').addEventListener('click', function (e) { var y = 1; });",
       "target:btn", true, false},
      {"document.getElementById('b').addEventListener('click', function (e) { if (!e.bubbles) { e.stopPropagation(); } });\n"
       "document.getElementById('f').addEventListener('click', function (e) { var y = 1; });",
       "target:btn bubble:form", false, false},
      // `event` is always the event object, whatever the parameter is called
      {"document.getElementById('b').addEventListener('click', function (x) { event.stopPropagation(); });\n"
       "document.getElementById('f').addEventListener('click', function (e) { var y = 1; });",
       "target:btn", true, false},
      // a comment is no statement
      {"document.getElementById('b').addEventListener('click', function (e) { // e.stopPropagation();\n var q = 1; });\n"
       "document.getElementById('f').addEventListener('click', function (e) { var y = 1; });",
       "target:btn bubble:form", false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Script);
    // A fresh page per case keeps the listeners of one script from being heard in the next.
    TLoadedPage page(Page(QString::fromUtf8(c.Script)));
    const auto r = page.Dispatch("click", "btn");
    // Dispatch bubbles unless told otherwise, so e.bubbles is true here: 'if (e.bubbles)' stops at
    // the button, and 'if (!e.bubbles)' lets the form hear the click.
    EXPECT_EQ(page.Order(r), QString::fromUtf8(c.Order));
    EXPECT_EQ(r.PropagationStopped, c.Stopped);
    EXPECT_EQ(r.ImmediatePropagationStopped, c.Immediate);
  }
}

// Prevention needs three things together: the event is cancelable, the listener is not passive,
// and the statement belongs to the text that was really run. The cases take these away one at a
// time.
TEST(HtmlScriptEventRuntime, DefaultPrevention)
{
  // Options is pasted directly behind the function, so it carries its own leading comma; an empty
  // string leaves the call with two arguments. Cancelable is handed to the dispatch, and Prevented
  // is the expected outcome.
  struct TCase {
    const char *Body;
    const char *Options;
    bool Cancelable;
    bool Prevented;
  } cases[] = {
      {"e.preventDefault();", "", true, true},
      {"e.preventDefault();", "", false, false},  // not cancelable
      {"e.preventDefault();", ", { passive: true }", true, false},
      {"e.returnValue = false;", "", true, true},
      {"e.returnValue = true;", "", true, false},
      {"if (e.cancelable) { e.preventDefault(); }", "", true, true},
      {"const ok = e.type === 'submit'; if (!ok) e.preventDefault();", "", true, true},
      {"for (let i = 0; i < 3; i++) { if (i === 2) e.preventDefault(); }", "", true, true},
      {"e.preventDefault(); throw 'halt';", "", true, true},  // the text run before the throw counts
      {"e.preventDefault(); break;", "", true, false},  // rejected: the text is dropped
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Body);
    // Both markers are filled by one arg call, so a percent sign in the body could not be taken
    // for the second marker. For the passive case the script ends in '{ e.preventDefault(); }, {
    // passive: true });'.
    TLoadedPage page(Page(QStringLiteral("document.getElementById('b').addEventListener('click', function (e) { %1 }%2);")
                              .arg(QString::fromUtf8(c.Body), QString::fromUtf8(c.Options))));
    const auto r = page.Dispatch("click", "btn", true, c.Cancelable);
    // In the 'submit' case the event is a click, so ok is false and !ok prevents the default. In
    // the loop case i takes 0, 1 and 2, and the last pass prevents it.
    EXPECT_EQ(r.DefaultPrevented, c.Prevented);
    // As with dispatchEvent in the DOM, the return value is false exactly when the default was
    // prevented.
    EXPECT_EQ(r.DispatchReturnValue, !c.Prevented);
    // The listener is reported as invoked even when its body throws or is rejected.
    EXPECT_EQ(r.Invocations.size(), 1);
  }
}

// Follows the life of a listener: when it is added, when it counts as a duplicate and what takes
// it away again, at load or during a dispatch.
TEST(HtmlScriptEventRuntime, OnceDuplicatesAndAbortSignals)
{
  {
    TLoadedPage page(Page("document.getElementById('b').addEventListener('click', function (e) { var a = 1; }, { once: true });\n"
                          "document.getElementById('b').addEventListener('click', function (e) { var b = 1; });"));
    EXPECT_EQ(page.Runtime.ListenerCount(), 2);
    // The once listener still runs in this dispatch and is removed by it, so the count falls from
    // 2 to 1 afterwards.
    EXPECT_EQ(page.Dispatch("click", "btn").Invocations.size(), 2);
    EXPECT_EQ(page.Runtime.ListenerCount(), 1);
    const auto second = page.Dispatch("click", "btn");
    ASSERT_EQ(second.Invocations.size(), 1);
    // The survivor keeps sequence 1; removing the listener before it does not renumber the list.
    EXPECT_EQ(second.Invocations[0].ListenerSequence, 1);
  }
  // Live and Removed separate two ways of not being heard: a listener that was added and later
  // removed stays in the list as removed, while one that was never added leaves no trace.
  // Duplicates are told apart by handler and capture flag, so the same h with true and with false
  // makes two listeners, and adding it twice with the same flag makes one.
  struct TCase {
    const char *Script;
    int Live;  // listeners not removed
    int Removed;  // removed ones kept in the list
  } cases[] = {
      {"function h(e) { var x = 1; } const b = document.getElementById('b');\n"
       "b.addEventListener('click', h); b.addEventListener('click', h);",
       1, 0},
      {"function h(e) { var x = 1; } const b = document.getElementById('b');\n"
       "b.addEventListener('click', h, true); b.addEventListener('click', h, false);",
       2, 0},
      {"function h(e) { var x = 1; } const b = document.getElementById('b');\n"
       "b.addEventListener('click', h, { capture: true }); b.removeEventListener('click', h);",
       1, 0},  // removal with another capture flag leaves it
      {"function h(e) { var x = 1; } const b = document.getElementById('b');\n"
       "b.addEventListener('click', h); b.removeEventListener('click', h);",
       0, 1},
      // abort after the registration removes the listener at load
      {"const c = new AbortController(); const b = document.getElementById('b');\n"
       "b.addEventListener('click', function (e) { var x = 1; }, { signal: c.signal }); c.abort();",
       0, 1},
      // abort before it: the listener is never added
      {"const c = new AbortController(); const b = document.getElementById('b'); c.abort();\n"
       "b.addEventListener('click', function (e) { var x = 1; }, { signal: c.signal });",
       0, 0},
      // an unknown controller drops the registration
      {"document.getElementById('b').addEventListener('click', function (e) { var x = 1; }, { signal: nope.signal });", 0, 0},
      {"document.getElementById('b').addEventListener('click', unknownHandler);", 0, 0},
      {"document.getElementById('missing').addEventListener('click', function (e) { var x = 1; });", 0, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Script);
    TLoadedPage page(Page(QString::fromUtf8(c.Script)));
    EXPECT_EQ(page.Runtime.ListenerCount(), c.Live);
    // Listeners() includes the removed entries and ListenerCount() does not, so the difference is
    // the number of removed ones.
    EXPECT_EQ(int(page.Runtime.Listeners().size()) - page.Runtime.ListenerCount(), c.Removed);
    // Whatever the list still holds, a click must reach just the live listeners.
    EXPECT_EQ(page.Dispatch("click", "btn").Invocations.size(), c.Live);
  }
}

// Covers what a dispatch accepts as target and type, how ids are looked up, and what remains after
// an empty load or a second load.
TEST(HtmlScriptEventRuntime, TargetsAndIds)
{
  TLoadedPage page(Page("document.getElementById('b').addEventListener('click', function (e) { var x = 1; });"));
  THtmlViewerDomEventResult r;
  // A refused dispatch still fills the result: it carries the reason and the id that was asked
  // for, so a caller can report both.
  EXPECT_FALSE(page.Runtime.DispatchEvent("click", 987654321, true, true, r));
  EXPECT_EQ(r.DiagnosticText, "DOM event target is not part of the document");
  EXPECT_EQ(r.TargetNodeId, 987654321u);
  EXPECT_FALSE(page.Runtime.DispatchEvent("click", 0, true, true, r));
  // A type of blanks is refused although the button exists, and the text is the one used for an
  // unknown target.
  EXPECT_FALSE(page.Runtime.DispatchEvent("  ", page.Id("btn"), true, true, r));
  EXPECT_EQ(r.DiagnosticText, "DOM event target is not part of the document");
  // the window id is always a target
  ASSERT_TRUE(page.Runtime.DispatchEvent("resize", KScriptWindowNodeId, false, false, r));
  EXPECT_EQ(r.DiagnosticText, "DOM event resize dispatched to 0 listener(s), defaultPrevented=False");
  // The type is trimmed and lower-cased before use, so ' KeyDown ' is reported as 'keydown'.
  // Having no listener is no failure: the call succeeds with an empty list and a return value of
  // true.
  ASSERT_TRUE(page.Runtime.DispatchEvent(" KeyDown ", page.Id("name"), true, true, r));
  EXPECT_EQ(r.EventType, "keydown");
  EXPECT_TRUE(r.Invocations.isEmpty());
  EXPECT_TRUE(r.DispatchReturnValue);
  EXPECT_EQ(r.DiagnosticText, "DOM event keydown dispatched to 0 listener(s), defaultPrevented=False");

  // Starts at a value other than 0 so that the reset by a failed lookup can be seen below.
  uint64_t id = 1;
  // Blanks around the id are trimmed as well.
  EXPECT_TRUE(page.Runtime.TryFindElementNodeId(" Dup ", id));
  EXPECT_EQ(id, page.Id("p1"));  // the first in document order; case ignored
  // A failed lookup writes 0 to the id and does not leave the node of the previous lookup there.
  EXPECT_FALSE(page.Runtime.TryFindElementNodeId("absent", id));
  EXPECT_EQ(id, 0u);
  EXPECT_TRUE(page.Runtime.TryFindElementNodeId("F", id));
  EXPECT_EQ(id, page.Id("form"));

  // Nothing loaded: empty text or no root.
  THtmlViewerJavaScriptEventRuntime empty;
  empty.LoadHtml("   ");
  EXPECT_EQ(empty.DocumentNodeId(), 0u);
  // The id comes from another page; with no document loaded it is no valid target.
  EXPECT_FALSE(empty.DispatchEvent("click", page.Id("btn"), true, true, r));
  empty.LoadDocument(Page(""), nullptr);
  EXPECT_EQ(empty.ListenerCount(), 0);
  // The window needs no document, so this dispatch succeeds even on a runtime that has loaded
  // nothing.
  EXPECT_TRUE(empty.DispatchEvent("click", KScriptWindowNodeId, true, true, r));
  // A new load replaces everything.
  page.Runtime.LoadHtml("<p id=other>x</p>");
  EXPECT_EQ(page.Runtime.ListenerCount(), 0);
  EXPECT_FALSE(page.Runtime.TryFindElementNodeId("f", id));
}

// Scripts may dispatch events while the page loads. Each such dispatch is recorded with its result
// and read back by index, in the order in which the script made them.
TEST(HtmlScriptEventRuntime, StartupDispatches)
{
  TLoadedPage page(Page(
      "const f = document.getElementById('f');\n"
      "document.addEventListener('ready', function (e) { if (e.detail > 40) { e.preventDefault(); } });\n"
      "f.dispatchEvent(new CustomEvent('ready', { detail: 42, bubbles: true }));\n"
      "f.dispatchEvent(new CustomEvent('ready', { detail: 42, bubbles: true, cancelable: true }));\n"
      "f.dispatchEvent(new CustomEvent('ready', { detail: 'Hallo', bubbles: true, cancelable: true }));\n"
      "document.getElementById('b').dispatchEvent(new Event('click', { bubbles: true, cancelable: true }));\n"
      "document.getElementById('nowhere').dispatchEvent(new Event('click'));\n"
      "f.dispatchEvent(new CustomEvent('ready', { detail: null }));\n"));
  // The script makes six calls but five are recorded: the one on the missing element 'nowhere' has
  // no target and leaves no entry, so the dispatch with the null detail gets index 4.
  ASSERT_EQ(page.Runtime.StartupDispatchCount(), 5);
  THtmlViewerDomEventResult r;
  ASSERT_TRUE(page.Runtime.TryGetStartupDispatch(0, r));
  EXPECT_FALSE(r.IsTrusted);
  EXPECT_EQ(r.DetailKind, THtmlViewerDomEventDetailKind::hdedNumber);
  EXPECT_EQ(r.DetailText, "42");
  EXPECT_EQ(r.TargetNodeId, page.Id("form"));
  // The form has no 'ready' listener of its own; the event is heard because it bubbles to the
  // document.
  EXPECT_EQ(page.Order(r), "bubble:document");
  EXPECT_FALSE(r.DefaultPrevented);  // not cancelable
  ASSERT_TRUE(page.Runtime.TryGetStartupDispatch(1, r));
  // The same detail as before, 42 > 40, but now the event is cancelable, so preventDefault takes
  // effect.
  EXPECT_TRUE(r.DefaultPrevented);
  EXPECT_FALSE(r.DispatchReturnValue);
  ASSERT_TRUE(page.Runtime.TryGetStartupDispatch(2, r));
  EXPECT_EQ(r.DetailKind, THtmlViewerDomEventDetailKind::hdedString);
  EXPECT_EQ(r.DetailText, "Hallo");
  // 'Hallo' > 40 is no comparison of the subset: the if statement is not run, so its whole
  // text stays in the executed text and its preventDefault counts (a browser would not).
  EXPECT_TRUE(r.DefaultPrevented);
  ASSERT_TRUE(page.Runtime.TryGetStartupDispatch(3, r));
  EXPECT_EQ(r.EventType, "click");
  EXPECT_TRUE(r.Cancelable);
  // The button has no click listener in this page, yet the dispatch is recorded with its type and
  // flags.
  EXPECT_TRUE(r.Invocations.isEmpty());
  ASSERT_TRUE(page.Runtime.TryGetStartupDispatch(4, r));
  EXPECT_EQ(r.DetailKind, THtmlViewerDomEventDetailKind::hdedNull);
  EXPECT_EQ(page.Order(r), "");  // does not bubble
  // An index past the end or below 0 returns false and clears the result, so the data of the
  // previous call does not linger in r.
  EXPECT_FALSE(page.Runtime.TryGetStartupDispatch(5, r));
  EXPECT_TRUE(r.EventType.isEmpty());
  EXPECT_FALSE(page.Runtime.TryGetStartupDispatch(-1, r));

  // A dispatch in a later block sees the listeners of the earlier ones only.
  TLoadedPage blocks(KFormPage.arg(
      "<script>document.getElementById('f').dispatchEvent(new Event('go'));</script>"
      "<script>document.getElementById('f').addEventListener('go', function (e) { var a = 1; });\n"
      "document.getElementById('f').dispatchEvent(new Event('go'));</script>"));
  // Both dispatches are recorded. The first ran before the second block had added its listener and
  // so reached nobody; the second found it.
  ASSERT_EQ(blocks.Runtime.StartupDispatchCount(), 2);
  ASSERT_TRUE(blocks.Runtime.TryGetStartupDispatch(0, r));
  EXPECT_TRUE(r.Invocations.isEmpty());
  ASSERT_TRUE(blocks.Runtime.TryGetStartupDispatch(1, r));
  EXPECT_EQ(r.Invocations.size(), 1);
}

// Two kinds of output besides the invocations: the validity messages a listener sets, and the
// diagnostic text that says why a listener's run ended early.
TEST(HtmlScriptEventRuntime, ValidityMessagesAndDiagnostics)
{
  TLoadedPage page(Page(
      "const f = document.getElementById('f');\n"
      "f.addEventListener('submit', function (ev) { ev.target.setCustomValidity('Bitte prüfen'); "
      "this.setCustomValidity(\"Formular\"); ev.currentTarget.setCustomValidity(''); });\n"));
  const auto r = page.Dispatch("submit", "form");
  // Entries read key=message, joined by '|' in call order. Clearing with an empty string is
  // recorded as an entry of its own and does not erase the earlier ones.
  EXPECT_EQ(page.Validity(r), "form=Bitte prüfen|form=Formular|form=");
  const auto fromInput = page.Dispatch("submit", "name");  // bubbles to the form
  // ev.target is now the input, while this and ev.currentTarget remain the form that holds the
  // listener; so just the first of the three messages changes its owner.
  EXPECT_EQ(page.Validity(fromInput), "name=Bitte prüfen|form=Formular|form=");

  // Each body ends in a different way. An empty Diagnostic stands for a run without complaint,
  // where the summary is the whole text.
  struct TCase {
    const char *Body;
    const char *Diagnostic;
  } cases[] = {
      {"let a = 1; let a = 2;", "Listener execution rejected by a declaration early error"},
      {"throw 'kaputt';", "Listener execution stopped after an uncaught throw: kaputt"},
      {"continue;", "Listener execution rejected a loop control statement outside a loop"},
      {"const x = 1; x = 2;", "Listener execution stopped after an invalid local binding operation"},
      {"var ok = 1;", ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Body);
    TLoadedPage p(Page(QStringLiteral("document.getElementById('b').addEventListener('click', function (e) { %1 });")
                           .arg(QString::fromUtf8(c.Body))));
    const auto d = p.Dispatch("click", "btn");
    const QString summary = QStringLiteral("DOM event click dispatched to 1 listener(s), defaultPrevented=False");
    // A listener's complaint precedes the summary, joined by '; ', as in 'Listener execution
    // stopped after an uncaught throw: kaputt; DOM event click dispatched to 1 listener(s),
    // defaultPrevented=False'.
    EXPECT_EQ(d.DiagnosticText, *c.Diagnostic ? QString::fromUtf8(c.Diagnostic) + "; " + summary : summary);
    EXPECT_EQ(d.Invocations.size(), 1);  // a failing listener still counts as invoked
  }
  // Loops end with their budget: a listener cannot hold the thread.
  TLoadedPage loop(Page("document.getElementById('b').addEventListener('click', function (e) { while (true) { var n = 1; } });"
                        "document.getElementById('b').addEventListener('click', function (e) { e.preventDefault(); });"));
  const auto l = loop.Dispatch("click", "btn");
  // The endless loop ends the first listener's run but not the dispatch: the second listener is
  // still called and its preventDefault counts.
  EXPECT_EQ(l.Invocations.size(), 2);
  EXPECT_TRUE(l.DefaultPrevented);
}

// Scripts as newsletters and sign-up forms carry them; the outcomes are worked out by hand.
TEST(HtmlScriptEventRuntime, NewsletterAndFormScripts)
{
  // The functions stand in a block in the head and are called from listeners of the block in the
  // body, so declarations must carry over from one block to the next. The second block also uses a
  // handler object with handleEvent and looks up an element by class.
  const QString html = QStringLiteral(R"(<!doctype html><html><head><title>Newsletter</title>
<script type="text/javascript">
  // consent and address checks of the sign-up form
  function requireConsent(e, accepted = false) {
    if (!accepted) {
      e.preventDefault();
      e.target.setCustomValidity('Bitte stimmen Sie der Datenschutzerklärung zu');
    }
  }
  function markField(ev, message) {
    ev.target.setCustomValidity(message);
  }
  const isSubmit = (ev) => ev.type === 'submit';
</script></head>
<body data-k=body>
<div class="wrapper" data-k=wrap>
  <form id="signup" data-k=form action="https://example.invalid/subscribe" method="post">
    <input type="email" id="email" name="email" data-k=email required>
    <input type="checkbox" id="consent" data-k=consent>
    <button type="submit" id="send" data-k=send>Anmelden</button>
  </form>
  <a id="unsubscribe" data-k=link href="https://example.invalid/u">Abmelden</a>
</div>
<script>
  var form = document.getElementById('signup');
  var consent = document.getElementById('consent');
  form.addEventListener('submit', function (event) {
    if (isSubmit(event)) {
      requireConsent(event);
    }
  });
  consent.addEventListener('change', function (e) {
    const checked = e.type === 'change';
    if (checked) { e.stopPropagation(); }
  });
  document.getElementById('email').addEventListener('invalid', function (e) {
    markField(e, 'Bitte eine gültige Adresse eingeben');
  });
  var tracker = {
    handleEvent(ev) {
      ev.preventDefault();
    }
  };
  document.getElementById('unsubscribe').addEventListener('click', tracker, { passive: false });
  var wrap = document.querySelector('.wrapper');
  wrap.addEventListener('change', function (e) { var seen = true; });
</script></body></html>)");
  TLoadedPage page(html);
  // One each on the form, the checkbox, the email field, the link and the wrapper.
  EXPECT_EQ(page.Runtime.ListenerCount(), 5);

  const auto submit = page.Dispatch("submit", "form");
  // isSubmit(event) is true, so requireConsent runs with one argument; accepted takes its default
  // false, and the function prevents the default and sets the message on the form.
  EXPECT_TRUE(submit.DefaultPrevented);
  EXPECT_EQ(page.Validity(submit), "form=Bitte stimmen Sie der Datenschutzerklärung zu");
  EXPECT_EQ(page.Order(submit), "target:form");

  const auto change = page.Dispatch("change", "consent");
  EXPECT_TRUE(change.PropagationStopped);
  EXPECT_EQ(page.Order(change), "target:consent");  // the wrapper never hears it
  const auto change2 = page.Dispatch("change", "email");
  // The email field listens for 'invalid' and not for 'change', so here the wrapper does hear the
  // event.
  EXPECT_EQ(page.Order(change2), "bubble:wrap");

  // Dispatched without bubbling; the listener sits on the field itself, so it runs all the same,
  // and markField passes its message on to the target.
  const auto invalid = page.Dispatch("invalid", "email", false);
  EXPECT_EQ(page.Validity(invalid), "email=Bitte eine gültige Adresse eingeben");

  const auto click = page.Dispatch("click", "link");
  // The listener is the object tracker, so its handleEvent method is what runs; passive: false
  // leaves its preventDefault in force.
  EXPECT_TRUE(click.DefaultPrevented);
  EXPECT_EQ(page.Order(click), "target:link");
  // Nothing in the document changed: the runtime only reports.
  EXPECT_FALSE(page.Document->Modified());
}

// A deep document loads without recursion.
TEST(HtmlScriptEventRuntime, DeepTreeLoads)
{
  // The spans are never closed, so each one nests in the one before and the b element ends up
  // below 200000 of them.
  const int depth = 200000;
  QString html;
  // A growth hint alone: the spans need 200000 * 6 = 1200000 characters, so the loop appends
  // without reallocating.
  html.reserve(depth * 12 + 200);
  for (int i = 0; i < depth; ++i)
    html += QStringLiteral("<span>");
  html += QStringLiteral("<b id=deep data-k=deep>x</b>");
  html += QStringLiteral("<script>document.getElementById('deep').addEventListener('click', function (e) { e.preventDefault(); });"
                         "document.addEventListener('click', function (e) { var d = 1; });</script>");
  TLoadedPage page(html);
  // Both listeners load, the document's too; the cap on the path matters at dispatch, not at
  // registration.
  EXPECT_EQ(page.Runtime.ListenerCount(), 2);
  const auto r = page.Dispatch("click", "deep");
  EXPECT_TRUE(r.DefaultPrevented);
  // The path holds at most 256 ids: the document is too far up to be reached.
  EXPECT_EQ(page.Order(r), "target:deep");
}

// The hand scan for script blocks answers as the block pattern does, on hand-made shapes and on
// random texts made of the pieces that matter.
TEST(HtmlScriptEventRuntime, ScriptBlocksAsThePatternFindsThem)
{
  // The reference answer: each block as 'position:text'. The + 1 lines the match offset up with
  // Position, which counts one higher.
  const auto byPattern = [](const QString &AHtml) {
    QStringList out;
    for (const TRegexMatch &m : RegExMatches(AHtml, QStringLiteral("(?is)<script\\b[^>]*>(.*?)</script>")))
      out << QString::number(m.Offset() + 1) + u':' + m.Captured(1);
    return out;
  };
  // Writes the blocks of the scan in the same form, so the two lists can be compared directly and
  // a difference shows both position and text.
  const auto byScan = [](const QString &AHtml) {
    QStringList out;
    for (const TScriptBlockText &b : FindHtmlScriptBlocks(AHtml))
      out << QString::number(b.Position) + u':' + b.Text;
    return out;
  };
  // The shapes probe the edges of the pattern. A word boundary must follow 'script', so
  // '<scripts>' and '<script_>' are no blocks but '<script-x>' is one. The tag ends at the first
  // '>', even inside quotes, so "<script a='>'>x</script>" has the text "'>x". A broken end tag
  // does not close: in '<script>a</scrip t><script>b</script>' the single block holds 'a</scrip
  // t><script>b'.
  const char *const shapes[] = {
      "<script>a</script>", "<SCRIPT type='x'>a\nb</ScRiPt>", "<scripts>a</script>", "<script-x>a</script>",
      "<script>a</script><script>b</script>", "<script>a", "<script", "<script>a</scrip t><script>b</script>",
      "<script a='>'>x</script>", "<script>a<script>b</script>", "x<script\n>y</script>z", "<script_>a</script>",
      "<script>", "</script><script></script>", "<script>a</script", "<script>>a</script>",
  };
  for (const char *shape : shapes)
    EXPECT_EQ(byScan(QString::fromUtf8(shape)), byPattern(QString::fromUtf8(shape))) << shape;
  // Whole tags in both cases, characters on either side of the word boundary rule, and fragments
  // that can join into broken tags.
  const QStringList pieces{"<script", "<SCRIPT", ">", "</script>", "</SCRIPT>", "x", " ", "_", "-", "'", "\n", "<", "/"};
  // A fixed start value gives the same texts in each run, so a failure can be repeated. The type
  // must stay unsigned, because the generator relies on wrapping at 32 bits.
  uint32_t seed = 121;
  for (int round = 0; round < 3000; ++round) {
    QString html;
    // Shifting by 16 leaves a value from 0 to 65535, which stays positive as an int, so n lies
    // between 1 and 14. The first step from 121 gives 381370814, shifted 5819, and 5819 % 14 = 9,
    // so the first text has 10 pieces.
    const int n = 1 + int((seed = seed * 1103515245u + 12345u) >> 16) % 14;
    for (int k = 0; k < n; ++k)
      html += pieces[int((seed = seed * 1103515245u + 12345u) >> 16) % pieces.size()];
    // Stops at the first text on which the two differ and prints it, which is the input needed to
    // repeat the case.
    ASSERT_EQ(byScan(html), byPattern(html)) << html.toStdString();
  }
}

// At most 4 MiB of script text per document: a block past it and later ones are not read.
TEST(HtmlScriptEventRuntime, ScriptTextPerDocumentIsCapped)
{
  // A comment, so it adds length without adding statements. One filler of 3 MiB fits below the
  // cap, two together do not.
  const QString filler = QStringLiteral("/*") + QString(3 * 1024 * 1024, u'x') + QStringLiteral("*/");
  // Three blocks: the button's listener with a filler, the form's short one, and a filler followed
  // by the listener of the input. The first two stay below 4 MiB together; the third would bring
  // the sum above 6 MiB.
  TLoadedPage page(Page(QStringLiteral("document.getElementById('b').addEventListener('click', function (e) { var a = 1; });") +
                        filler + QStringLiteral("</script><script>document.getElementById('f').addEventListener('click', "
                                                "function (e) { var b = 1; });</script><script>") +
                        filler + QStringLiteral("document.getElementById('name').addEventListener('click', function (e) { "
                                                "var c = 1; });")));
  EXPECT_EQ(page.Runtime.ListenerCount(), 2);
  // The input's own listener stood in the third block and is missing, so the click is first heard
  // at the form, whose block was still read.
  EXPECT_EQ(page.Order(page.Dispatch("click", "name")), "bubble:form");
}
