// The listener registry: duplicates, capture/once/passive, removal, abort signals, order.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.Log.h"
#include "html/script/kivHtml.ScriptEvents.h"

using namespace kivHtml;

namespace {

// Writes one word per listener as sequence, type, callback identity and flags: "1:click:f:1C" is
// listener 1 for click with identity f:1 and capture set. Removed listeners are listed too, marked
// x, so tests can see that they keep their place.
QString Active(const THtmlViewerJavaScriptEventRuntime &ARuntime)
{
  QStringList out;
  for (const auto &l : ARuntime.Listeners())
    out << QStringLiteral("%1:%2:%3%4%5%6%7")
               .arg(l->Sequence)
               .arg(l->EventType, l->CallbackIdentity, l->Capture ? "C" : "", l->Once ? "O" : "", l->Passive ? "P" : "",
                    l->Removed ? "x" : "");
  return out.join(u' ');
}

} // namespace

TEST(HtmlScriptRegistry, AddRemoveAndOptions)
{
  THtmlViewerJavaScriptEventRuntime rt;
  // The arguments are event type, callback identity, target, name of the event object, handler
  // text, options text, signal key and source index.
  rt.AddListener("click", "f:1", 5, "e", "a();", "", "", 10);
  rt.AddListener(" Click ", "F:1", 5, "e", "a();", "", "", 11);  // same type and identity: kept once
  rt.AddListener("click", "f:1", 5, "e", "a();", "true", "", 12);  // capture: a second listener
  rt.AddListener("click", "f:1", 6, "", "a();", "", "", 13);  // other target
  rt.AddListener("input", "g", 5, "", "", "{ capture: true, once: true }", "", 14);
  rt.AddListener("input", "h", 5, "", "", "{passive:true}", "", 15);
  // A bare true in the options place means capture, whatever its case or surrounding spaces.
  rt.AddListener("input", "k", 5, "", "", " TRUE ", "", 16);
  rt.AddListener("input", "k2", 5, "", "", "{ once: false, passive: false }", "", 17);
  rt.AddListener("input", "ignored", 0, "", "", "", "", 18);  // no target
  rt.AddListener("  ", "ignored", 5, "", "", "", "", 19);
  rt.AddListener("input", " ", 5, "", "", "", "", 20);
  // The repeated click and the three calls without target, type or identity use up no sequence
  // number, so the kept listeners run from 0 to 6 without gaps.
  EXPECT_EQ(Active(rt), "0:click:f:1 1:click:f:1C 2:click:f:1 3:input:gCO 4:input:hP 5:input:kC 6:input:k2");
  EXPECT_EQ(rt.Listeners()[2]->EventObjectName, "event");

  // Capture is part of the key on removal as well: this call marks listener 0 and must leave its
  // capture twin, listener 1, alone.
  rt.RemoveListener("click", "f:1", "{ capture: false }", 5);
  EXPECT_EQ(Active(rt), "0:click:f:1x 1:click:f:1C 2:click:f:1 3:input:gCO 4:input:hP 5:input:kC 6:input:k2");
  rt.RemoveListener("CLICK", "F:1", "{ capture: true }", 5);
  EXPECT_TRUE(rt.Listeners()[1]->Removed);
  // A removed listener keeps its place; the same callback can be added again.
  rt.AddListener("click", "f:1", 5, "e", "b();", "", "", 30);
  // Entry 0 is not revived: the callback gets a new entry, numbered on from 6.
  EXPECT_EQ(rt.Listeners().back()->Sequence, 7);
  EXPECT_FALSE(rt.Listeners().back()->Removed);
}

TEST(HtmlScriptRegistry, SignalsDispatchesAndOrder)
{
  THtmlViewerJavaScriptEventRuntime rt;
  rt.AddListener("click", "a", 5, "", "", "{ signal: c.signal }", "signal:1:5", 40);
  rt.AddListener("click", "b", 5, "", "", "{ signal: c.signal }", "signal:1:5", 20);
  rt.AddListener("click", "c", 5, "", "", "", "", 30);
  rt.AbortSignal("SIGNAL:1:5");  // listeners compare ignoring case, the aborted set exactly
  EXPECT_TRUE(rt.Listeners()[0]->Removed);
  EXPECT_TRUE(rt.Listeners()[1]->Removed);
  EXPECT_FALSE(rt.Listeners()[2]->Removed);
  // The set holds the key as it was spelled in the abort, so the lower-case key is still unknown
  // here. The next call adds it, which is what makes the registration of d fail.
  EXPECT_FALSE(rt.IsSignalAborted("signal:1:5"));
  rt.AbortSignal("signal:1:5");
  rt.AddListener("click", "d", 5, "", "", "", "signal:1:5", 10);  // after the abort: never added
  // The removed a and b still count, c is live and d was refused, which makes three.
  EXPECT_EQ(rt.Listeners().size(), 3u);
  // An aborted listener's callback can be registered again without the signal.
  rt.AddListener("click", "a", 5, "", "", "", "", 5);
  EXPECT_EQ(rt.Listeners().size(), 4u);
  rt.AbortSignal("");

  THtmlViewerDomEventResult r;
  r.EventType = "ready";
  rt.AddStartupDispatch(r);
  ASSERT_EQ(rt.StartupDispatches().size(), 1);
  EXPECT_EQ(rt.StartupDispatches()[0].EventType, "ready");

  rt.SortListenersBySourceIndex();
  QStringList order;
  for (const auto &l : rt.Listeners())
    order << QStringLiteral("%1@%2#%3").arg(l->CallbackIdentity).arg(l->SourceIndex).arg(l->Sequence);
  // The second a was added last but has the lowest source index, 5, so it moves to the front.
  // Sorting also renumbers Sequence by the new positions: that a now has #0, and the aborted first
  // a goes from #0 to #3.
  EXPECT_EQ(order.join(u' '), "a@5#0 b@20#1 c@30#2 a@40#3");
  // Sorting keeps the duplicate index right.
  rt.AddListener("click", "c", 5, "", "", "", "", 50);
  // c is still registered, so this call must find it at its new place and add nothing. A stale
  // index would let a fifth entry in.
  EXPECT_EQ(rt.Listeners().size(), 4u);

  rt.Clear();
  EXPECT_TRUE(rt.Listeners().empty());
  EXPECT_TRUE(rt.StartupDispatches().isEmpty());
  EXPECT_FALSE(rt.IsSignalAborted("signal:1:5"));
  // The same call was refused before Clear. It succeeds now because Clear forgets the aborted
  // signals along with the listeners.
  rt.AddListener("click", "d", 5, "", "", "", "signal:1:5", 10);
  EXPECT_EQ(rt.Listeners().size(), 1u);
}

TEST(HtmlScriptRegistry, ListenerCap)
{
  QStringList log;
  SetMailComponentLogEnabledFunc([] { return true; });
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) { log << AChannel + u':' + AText; });
  THtmlViewerJavaScriptEventRuntime rt;
  // Each identity is different, so the duplicate check drops none of them and the cap alone
  // refuses the last 50. Those 50 refusals must give a single log line.
  for (int i = 0; i < KScriptMaxListenersPerDocument + 50; ++i)
    rt.AddListener("click", QStringLiteral("inline:1:%1").arg(i), 5, "", "", "", "", i);
  EXPECT_EQ(rt.Listeners().size(), size_t(KScriptMaxListenersPerDocument));
  EXPECT_EQ(log.filter("MAILHTML:script listeners").size(), 1);
  // The sink refers to the local log and would outlive this test, so it has to be taken out before
  // the list goes away.
  SetMailComponentLogSink({});
  SetMailComponentLogEnabledFunc({});
}
