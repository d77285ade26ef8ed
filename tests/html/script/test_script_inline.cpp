// Helper inlining into listener bodies: call sites, argument binding, object patterns, the
// expression and statement forms, and the bounds on depth, recursion and growth.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "html/script/kivHtml.ScriptHelperInline.h"

#include "event_runtime_test_util.h"

using namespace kivHtml;
using kivEventRuntimeTest::TLoadedPage;

namespace {

TSimpleEventCallbackDefinition Helper(const QString &AIdentity, const QString &AParameters, const QString &ABody,
                                      bool AImplicitReturn = false, bool ADirect = true)
{
  TSimpleEventCallbackDefinition d;
  d.Identity = AIdentity;
  d.ParameterText = AParameters;
  d.BodyText = ABody;
  d.ImplicitReturn = AImplicitReturn;
  d.DirectlyCallable = ADirect;
  d.EventObjectName = AParameters.section(u',', 0, 0).trimmed();
  return d;
}

QString Sites(const TScriptCallbackDefinitions &ADefinitions, const QString &AText, const QString &AEventName)
{
  TScriptHelperInliner inliner(ADefinitions);
  QList<TSimpleEventHelperCallSite> sites;
  inliner.FindHelperCallSites(AText, AEventName, sites);
  QStringList out;
  for (const TSimpleEventHelperCallSite &s : sites)
    out << QStringLiteral("%1@%2+%3[%4|%5]")
               .arg(s.HelperName)
               .arg(s.StartPosition)
               .arg(s.Length)
               .arg(s.EventArgument, s.ArgumentTail);
  return out.join(u' ');
}

} // namespace

TEST(HtmlScriptInline, CallSitesSkipCommentsStringsAndMethods)
{
  TScriptCallbackDefinitions defs;
  defs.insert("toggle", Helper("function:1:1", "ev", "ev.preventDefault();"));
  defs.insert("check", Helper("function:1:2", "ev, a, b", "ev.preventDefault();"));
  defs.insert("tracker", Helper("object:1:3", "", "ev.preventDefault();", false, false));
  struct TCase {
    const char *Text;
    const char *EventName;
    const char *Sites;
  } cases[] = {
      {"toggle(e);", "e", "toggle@1+9[e|]"},
      {"  Toggle ( event ) ;", "e", "Toggle@3+16[event|]"},  // names ignore case, `event` always counts
      {"toggle(x);", "e", ""},  // first argument is no event name
      {"toggle();", "e", ""},
      {"obj.toggle(e); obj . toggle(e);", "e", ""},  // method calls
      {"// toggle(e)\n/* toggle(e) */ 'toggle(e)' \"toggle(e)\" `toggle(e)`", "e", ""},
      {"tracker(e);", "e", ""},  // not directly callable
      {"untoggle(e); toggle2(e); unknown(e);", "e", ""},
      {"check(e, { strict: true }, [1, 2]);", "e", "check@1+34[e|,{ strict: true },[1, 2]]"},
      {"check(e, 'a,b', f(1, 2))", "e", "check@1+24[e|,'a,b',f(1, 2)]"},
      {"if (x) toggle(e); else check(ev, 1);", "ev", "check@24+12[ev|,1]"},
      {"toggle(e", "e", ""},  // no closing parenthesis
      {"toggle(toggle(e));", "e", "toggle@8+9[e|]"},  // the outer one's first argument is no event name
      {"", "", ""},
      // an empty event name means "event": the second call's "e" is no event name then
      {"toggle(event); 1e5; x.y; toggle (\n e )", "", "toggle@1+13[event|]"},
      {"toggle(event); 1e5; x.y; toggle (\n e )", "e", "toggle@1+13[event|] toggle@26+13[e|]"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Sites(defs, QString::fromUtf8(c.Text), QString::fromUtf8(c.EventName)), QString::fromUtf8(c.Sites));
  }
}

TEST(HtmlScriptInline, ObjectParameterPatterns)
{
  struct TCase {
    const char *Parameters;
    const char *Arguments;
    bool Ok;
    const char *NewParameters;
    const char *NewArguments;
  } cases[] = {
      {"ev, a", ",1", true, "ev, a", ",1"},  // no object pattern: unchanged
      {"ev, { strict, limit = 5 }", ",{ strict: true }", true, "ev,strict,limit=5", ",true,undefined"},
      {"ev, { strict, limit = 5 }", ",{ strict: true, limit: 9 }", true, "ev,strict,limit=5", ",true,9"},
      {"ev, { strict, limit = 5 }", ",{ strict: true, extra: 1 }", false, "", ""},  // a key the pattern does not name
      {"ev, { strict }", ",{}", false, "", ""},  // missing without a default
      {"ev, { a: alias = 2, b }", ",{ b, a: x > 1 }", true, "ev,alias=2,b", ",x > 1,b"},
      {"ev, { a, a: b }", ",{ a: 1 }", false, "", ""},  // a key used twice
      {"ev, { a }", ",{ a: 1, a: 2 }", false, "", ""},  // a repeated literal key
      {"ev, { a }", ",{ a: }", false, "", ""},  // an empty value
      {"ev, { a }", ",{ 'a': 1 }", false, "", ""},  // no key form
      {"{ type }, x", ",1", false, "", ""},  // the event parameter itself
      {"ev, { list: [first, , third = 3] }", ",{ list: [1, 2, ] }", true,
       "ev,first,__kvb_object_array_hole_1_0_1,third = 3", ",1,2,undefined"},
      {"ev, { list: [a, b] }", ",{ list: [1] }", false, "", ""},  // element counts differ
      {"ev, { o: { p, q = 1 } }", ",{ o: { p: 7 } }", true, "ev,p,q=1", ",7,undefined"},
      {"ev, { o: { p } }", ",{ o: { p: 7, r: 1 } }", false, "", ""},  // every nested key must be used
      {"ev, { o: { n: [, y] } }", ",{ o: { n: [4, 5] } }", true, "ev,__kvb_object_object_array_hole_1_0_0_0,y", ",4,5"},
      {"ev, { o: { n: { deep } } }", ",{ o: { n: { deep: 1 } } }", false, "", ""},  // deeper than two levels
      {"ev, { list: [{ p }, z] }", ",{ list: [{ p: 1 }, 2] }", true, "ev,p,z", ",1,2"},
      {"ev, a, { b }", ",1,{ b: 2 },3", true, "ev,a,b", ",1,2,3"},  // arguments beyond the parameters kept
      {"ev, { b }", ",x", false, "", ""},  // argument is no object literal
      {"ev, { b }", "", false, "", ""},  // no argument for the pattern
      {"ev, { b }", "1", false, "", ""},  // argument list without its comma
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Parameters) + " / " + c.Arguments);
    QString p, a;
    const bool ok = FlattenObjectParameterPatterns(QString::fromUtf8(c.Parameters), QString::fromUtf8(c.Arguments), p, a);
    EXPECT_EQ(ok, c.Ok);
    if (ok && c.Ok) {
      EXPECT_EQ(p, QString::fromUtf8(c.NewParameters));
      EXPECT_EQ(a, QString::fromUtf8(c.NewArguments));
    }
  }
}

TEST(HtmlScriptInline, InvocationBodies)
{
  TScriptCallbackDefinitions defs;
  defs.insert("double", Helper("variable:1:1", "ev, n", "n * 2;", true));
  struct TCase {
    const char *Parameters;
    const char *Body;
    const char *EventArgument;
    const char *Tail;
    bool Ok;
    const char *Result;
  } cases[] = {
      {"ev", "ev.preventDefault();", "e", "", true, "e.preventDefault();"},
      {"ev", "ev.preventDefault();", "e", ",1", false, ""},  // more arguments than parameters
      {"ev, a, b = a + 1", "x(a, b);", "e", ",2", true, "x((2), ((2) + 1));"},  // earlier parameters in defaults
      {"ev, a = 4", "x(a);", "e", ",undefined", true, "x((4));"},
      {"ev, a", "x(a);", "e", "", false, ""},  // no argument and no default
      {"ev, a", "x(a);", "e", ",outer", false, ""},  // an argument naming an outer variable
      {"ev, a", "x(a);", "e", ",e.type", true, "x((e.type));"},
      {"ev, a", "x(a);", "e", ",double(e, 3)", true, "x((((3) * 2)));"},  // arguments are inlined first
      {"ev, ...rest", "x(rest.length, rest[1]);", "e", ",1,'b',true", true, "x(3, ('b'));"},
      {"ev, [first, second]", "x(first + second);", "e", ",[1, 2]", true, "x((1) + (2));"},
      {"", "event.preventDefault();", "e", "", true, "event.preventDefault();"},  // no parameters
      {"", "y();", "e", ",1", false, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Parameters) + " / " + c.Tail);
    TScriptHelperInliner inliner(defs);
    QString body;
    const TSimpleEventCallbackDefinition d = Helper("function:9:9", QString::fromUtf8(c.Parameters), QString::fromUtf8(c.Body));
    const bool ok = inliner.BuildHelperInvocationBody(d, QString::fromUtf8(c.EventArgument), QString::fromUtf8(c.Tail),
                                                      body, 0, QStringLiteral("|listener|"));
    EXPECT_EQ(ok, c.Ok) << body.toStdString();
    if (ok && c.Ok) {
      EXPECT_EQ(body, QString::fromUtf8(c.Result));
    }
  }
}

// The helper cases of a whole load: the listener's stored body after inlining and what a click
// on the button answers.
TEST(HtmlScriptInline, ListenerBodiesOfALoad)
{
  struct TCase {
    const char *Helpers;
    const char *Listener;
    const char *Body;  // the stored body, or "" to skip the check
    bool Prevented;
    const char *Diagnostic;  // a text the diagnostic holds
  } cases[] = {
      {"function toggle(ev){ev.preventDefault();}", "toggle(e);", "e.preventDefault();;", true, "1 listener(s)"},
      {"function toggle(ev){ev.preventDefault();}", "toggle(x);", "toggle(x);", false, ""},
      {"function toggle(ev){ev.preventDefault();}", "obj.toggle(e);", "obj.toggle(e);", false, ""},
      {"function again(ev){ev.preventDefault();again(ev);}", "again(e);", "e.preventDefault();again(e);;", true, ""},
      {"function check(ev, { strict, limit = 5 }){if (strict && limit > 3) ev.preventDefault();}",
       "check(e, { strict: true });", "if ((true) && (5) > 3) e.preventDefault();;", true, ""},
      {"function check(ev, { strict, limit = 5 }){if (strict && limit > 3) ev.preventDefault();}",
       "check(e, { strict: false });", "", false, ""},
      {"function check(ev, { strict, limit = 5 }){if (strict && limit > 3) ev.preventDefault();}",
       "check(e, { strict: true, mode: 1 });", "check(e, { strict: true, mode: 1 });", false, ""},
      {"const isClick = (ev) => ev.type === 'click';", "if (isClick(e)) e.preventDefault();", "", true, ""},
      {"const isKey = (ev) => ev.type === 'keydown';", "if (isKey(e)) e.preventDefault();", "", false, ""},
      {"function firstBig(ev){for (const x of [1, 2, 3]) { if (x > 1) return x; } return 0;}",
       "const v = firstBig(e); e.preventDefault();", "const v = const __kvb_invalid_helper_return;; e.preventDefault();",
       false, "Listener execution rejected by a declaration early error"},
      {"function outer(ev){inner(ev);} function inner(ev){ev.stopPropagation(); ev.preventDefault();}", "outer(e);",
       "e.stopPropagation(); e.preventDefault();;;", true, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Listener);
    const QString html = QStringLiteral("<body data-k=body><button id=b data-k=btn>x</button><script>%1\n"
                                        "document.getElementById('b').addEventListener('click', function (e) {%2});"
                                        "</script></body>")
                             .arg(QString::fromUtf8(c.Helpers), QString::fromUtf8(c.Listener));
    TLoadedPage page(html);
    ASSERT_EQ(page.Runtime.ListenerCount(), 1);
    const QString body = page.Runtime.Listeners().front()->BodyText;
    if (*c.Body) {
      EXPECT_EQ(body, QString::fromUtf8(c.Body));
    }
    const THtmlViewerDomEventResult r = page.Dispatch("click", "btn");
    EXPECT_EQ(r.DefaultPrevented, c.Prevented) << body.toStdString();
    EXPECT_TRUE(r.DiagnosticText.contains(QString::fromUtf8(c.Diagnostic))) << r.DiagnosticText.toStdString();
  }
}

// Fan-out 4 wide and 8 deep would be 4^8 copies of the innermost helper: the body stays within
// its cap, the work within its attempt bound, and what was inlined still acts.
TEST(HtmlScriptInline, FanOutStaysWithinTheCap)
{
  QString helpers = QStringLiteral("function h7(ev){ev.preventDefault();}\n");
  for (int k = 6; k >= 0; --k)
    helpers += QStringLiteral("function h%1(ev){h%2(ev); h%2(ev); h%2(ev); h%2(ev);}\n").arg(k).arg(k + 1);
  TScriptCallbackDefinitions defs;
  for (int k = 0; k <= 7; ++k) {
    const QString body = k == 7 ? QStringLiteral("ev.preventDefault();")
                                : QStringLiteral("h%1(ev); h%1(ev); h%1(ev); h%1(ev);").arg(k + 1);
    defs.insert(QStringLiteral("h%1").arg(k), Helper(QStringLiteral("function:1:%1").arg(k), "ev", body));
  }
  TScriptHelperInliner inliner(defs);
  QString result;
  inliner.InlineHelperCalls(QStringLiteral("h0(e);"), QStringLiteral("e"), QStringLiteral("|l|"), result, 0);
  EXPECT_LE(result.size(), KScriptInlinedBodyMaxLength);
  EXPECT_LE(inliner.Attempts(), KScriptHelperInlineMaxAttempts);
  EXPECT_TRUE(result.contains(QStringLiteral("e.preventDefault();")));
  EXPECT_FALSE(result.contains(QStringLiteral("h0(")));

  // The same through a load: the listener acts.
  TLoadedPage page(QStringLiteral("<button id=b data-k=btn>x</button><script>") + helpers +
                   QStringLiteral("document.getElementById('b').addEventListener('click', function (e) { h0(e); });"
                                  "</script>"));
  ASSERT_EQ(page.Runtime.ListenerCount(), 1);
  EXPECT_LE(page.Runtime.Listeners().front()->BodyText.size(), KScriptInlinedBodyMaxLength);
  EXPECT_TRUE(page.Dispatch("click", "btn").DefaultPrevented);
}

TEST(HtmlScriptInline, DepthBelowEight)
{
  // A chain of nine helpers, each calling the next: the eighth level's call stays as written.
  TScriptCallbackDefinitions defs;
  for (int k = 0; k < 9; ++k)
    defs.insert(QStringLiteral("c%1").arg(k),
                Helper(QStringLiteral("function:2:%1").arg(k), "ev",
                       k == 8 ? QStringLiteral("ev.preventDefault();") : QStringLiteral("c%1(ev);").arg(k + 1)));
  const QString out = InlineListenerHelperCalls(defs, QStringLiteral("c0(e);"), QStringLiteral("e"), QStringLiteral("l"));
  EXPECT_EQ(out, QStringLiteral("c8(e)") + QString(9, u';'));
  const QString shorter = InlineListenerHelperCalls(defs, QStringLiteral("c1(e);"), QStringLiteral("e"), QStringLiteral("l"));
  EXPECT_EQ(shorter, QStringLiteral("e.preventDefault()") + QString(9, u';'));
}
