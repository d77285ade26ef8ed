// RunHtmlViewerJavaScript: engine choice and diagnostics, start-up task extraction, the order
// of microtasks, DOMContentLoaded callbacks and timers, the applied format and the run limits.
#include "runonce_test_util.h"

#include "html/dom/kivHtml.Log.h"
#include "html/script/kivHtml.ScriptRunOnce.h"

using namespace kivHtml;
using namespace kivHtmlRunOnceTest;

namespace {

THtmlViewerPrepareOptions EngineOn(int ADelayMs = 1200, float AWidth = 1024)
{
  THtmlViewerPrepareOptions o;
  // Must come before the assignments below: it turns the engine off and sets the delay back to
  // 1200, which would undo them.
  InitHtmlViewerPrepareOptions(o, AWidth);
  o.EnableJavaScriptEngine = true;
  o.JavaScriptDelayMs = ADelayMs;
  return o;
}

// The text of the element with id "log" in the output HTML.
QString LogText(const QString &AHtml)
{
  // The output is parsed again, so the log is read from the HTML a caller receives and not from
  // the runtime's own tree.
  TTestDocument doc(AHtml);
  const THtmlNode *log = doc.ById("log");
  // A marker instead of an empty text keeps a lost paragraph apart from a script that wrote
  // nothing.
  if (!log)
    return QStringLiteral("(no log)");
  QString out;
  // Reads the direct children without going deeper, which is enough for the plain strings that Add
  // appends.
  for (const THtmlNode *c : log->Children)
    out += c->Text;
  return out;
}

QString LogDoc(const QString &AScripts) { return "<html><body><p id=log></p>" + AScripts + "</body></html>"; }

// Gives one append statement, which the runtime counts as one mutation. The text goes between
// single quotes unescaped, so it must not contain a quote.
QString Add(const char *AText) { return QStringLiteral("document.getElementById('log').append('%1');").arg(AText); }

} // namespace

TEST(HtmlScriptRunOnce, EngineChoiceAndDiagnostics)
{
  const QString html = LogDoc("<script>" + Add("a") + "</script>");
  // One result object serves all the runs in this test, so each check also shows that a run
  // replaces what the previous one left, such as the diagnostic text.
  THtmlViewerJavaScriptResult r;
  THtmlViewerPrepareOptions off;
  InitHtmlViewerPrepareOptions(off, 800);
  EXPECT_FALSE(RunHtmlViewerJavaScript(html, off, r));
  EXPECT_EQ(r.DiagnosticText, "JavaScript engine disabled");
  EXPECT_EQ(r.OutputHtml, html);
  EXPECT_TRUE(r.EngineName.isEmpty());

  THtmlViewerPrepareOptions none = EngineOn();
  none.JavaScriptEngine = THtmlViewerJavaScriptEngine::hjseNone;
  EXPECT_FALSE(RunHtmlViewerJavaScript(html, none, r));
  EXPECT_EQ(r.DiagnosticText, "No JavaScript engine selected");

  THtmlViewerPrepareOptions unknown = EngineOn();
  // 7 names no engine, which leads to the branch for unsupported values.
  unknown.JavaScriptEngine = THtmlViewerJavaScriptEngine(7);
  EXPECT_FALSE(RunHtmlViewerJavaScript(html, unknown, r));
  EXPECT_EQ(r.DiagnosticText, "Unsupported JavaScript engine");
  EXPECT_FALSE(r.Applied);

  // A blank document ends without a diagnostic, unlike one that has content but no scripts, and
  // comes back with its white space intact.
  EXPECT_FALSE(RunHtmlViewerJavaScript(" \n\t ", EngineOn(), r));
  EXPECT_TRUE(r.DiagnosticText.isEmpty());
  EXPECT_EQ(r.OutputHtml, " \n\t ");

  EXPECT_FALSE(RunHtmlViewerJavaScript("<p>no scripts</p>", EngineOn(), r));
  EXPECT_EQ(r.DiagnosticText, "Internal JS runtime found no script blocks");
  EXPECT_EQ(r.EngineName, "Internal");

  // The timer is due at 5000 ms, beyond the delay of 1200, and unknown() is not a form the runtime
  // applies. With no mutation counted, the output must be the input text itself, character for
  // character.
  const QString unchanged = LogDoc("<script>setTimeout(function () { " + Add("x") + " }, 5000); unknown();</script>");
  EXPECT_FALSE(RunHtmlViewerJavaScript(unchanged, EngineOn(), r));
  EXPECT_EQ(r.DiagnosticText, "Internal JS runtime found no supported DOM mutations");
  EXPECT_EQ(r.OutputHtml, unchanged);
  EXPECT_FALSE(r.Applied);

  // Changes only to nodes never inserted count nothing.
  const QString detached =
      LogDoc("<script>const p = document.createElement('p'); p.textContent = 'x'; p.title = 't';</script>");
  EXPECT_FALSE(RunHtmlViewerJavaScript(detached, EngineOn(), r));
  EXPECT_EQ(r.DiagnosticText, "Internal JS runtime found no supported DOM mutations");

  // Three counted changes and two tasks that ran; Applied only with the engine name.
  const QString applied = LogDoc("<script type='text/x-anything'>" + Add("a") + Add("b") +
                                 " queueMicrotask(() => { " + Add("c") + " }); setTimeout(function () { x(); }, 0);"
                                 "</script>");
  // The three mutations are the appends of a, b and c, the last from the microtask. The timer's
  // x() changes nothing, yet the timer counts as the second task because it ran. The unusual type
  // attribute does not keep the block from running.
  EXPECT_TRUE(RunHtmlViewerJavaScript(applied, EngineOn(), r));
  EXPECT_TRUE(r.Applied);
  EXPECT_EQ(r.EngineName, "Internal");
  EXPECT_EQ(r.DiagnosticText, "Internal JS runtime applied 3 mutation(s), 2 startup task(s)");
  EXPECT_EQ(LogText(r.OutputHtml), "abc");
  EXPECT_TRUE(r.OutputHtml.contains("<script type='text/x-anything'>")) << "the scripts stay in the document";
}

TEST(HtmlScriptRunOnce, TaskOrder)
{
  // The rows fix one schedule: a block runs, then its microtasks, then the next block; after the
  // last block come the DOMContentLoaded callbacks, and then the timers by due time, with equal
  // times in order of creation.
  const struct {
    const char *Name;
    QString Scripts;
    // The delay is a limit on a timer's due time: a timer at 500 runs with 1200 but not with 300.
    // A negative delay acts as 0, so with -5 the timer at 0 runs and the one at 1 does not.
    int DelayMs;
    // Expected marks in the order they were appended. In "bdt" the second block writes b before
    // the callback writes d and the timer t, although both were registered in the first block. In
    // "mbdm" the microtask found inside the callback writes m after the first block, the second
    // block adds b, and the callback then adds d and m.
    const char *Log;
  } cases[] = {
      {"timer within the delay", "<script>setTimeout(function () { " + Add("t") + " }, 500);</script>", 1200, "t"},
      {"timer beyond the delay", "<script>" + Add("s") + " setTimeout(function () { " + Add("t") + " }, 500);</script>",
       300, "s"},
      {"negative delay runs only 0", "<script>setTimeout(() => { " + Add("z") + " }, 0); setTimeout(() => { " + Add("o") +
                                         " }, 1);</script>",
       -5, "z"},
      {"50 before 100", "<script>setTimeout(function () { " + Add("100") + " }, 100); setTimeout(function () { " +
                            Add("50") + " }, 50);</script>",
       1200, "50100"},
      {"equal delays by creation across blocks",
       "<script>setTimeout(function () { " + Add("1") + " }, 10);</script><script>setTimeout(function () { " + Add("2") +
           " }, 10);</script>",
       1200, "12"},
      {"microtask after its block, before the next",
       "<script>" + Add("a") + "</script><script>queueMicrotask(function () { " + Add("m") + " }); " + Add("b") +
           "</script><script>" + Add("c") + "</script>",
       1200, "abmc"},
      {"DOMContentLoaded after the last block, before timers",
       "<script>setTimeout(function () { " + Add("t") + " }, 0); document.addEventListener('DOMContentLoaded', "
       "function () { " + Add("d") + " });</script><script>" + Add("b") + "</script>",
       1200, "bdt"},
      // The callback's body ends at the first "})", the microtask's: its statement runs again
      // with the callback.
      {"microtask inside a DOMContentLoaded callback runs first",
       "<script>window.addEventListener(\"DOMContentLoaded\", (e) => { " + Add("d") + " queueMicrotask(() => { " +
           Add("m") + " }); });</script><script>" + Add("b") + "</script>",
       1200, "mbdm"},
      {"a named callback is no task", "<script>setTimeout(run, 0); " + Add("a") + "</script>", 1200, "a"},
  };
  for (const auto &c : cases) {
    THtmlViewerJavaScriptResult r;
    RunHtmlViewerJavaScript(LogDoc(c.Scripts), EngineOn(c.DelayMs), r);
    EXPECT_EQ(LogText(r.OutputHtml), QString::fromUtf8(c.Log)) << c.Name << ": " << r.DiagnosticText.toStdString();
  }
}

TEST(HtmlScriptRunOnce, ExtractSimpleStartupTasks)
{
  QList<TSimpleScriptTask> tasks;
  // Starts at 5 to show that numbering continues from the caller's counter across calls: four
  // tasks take 5 to 8 and leave it at 9.
  int sequence = 5;
  QString remaining;
  ExtractSimpleStartupTasks("a; setTimeout(function(){ t1 }, 99999999999); queueMicrotask(() => { m });"
                            " document.addEventListener('DOMContentLoaded', function (e) { d }) b;"
                            " setTimeout(function () { t2 }, 007);",
                            tasks, sequence, remaining);
  ASSERT_EQ(tasks.size(), 4);
  // The list is grouped by kind and not by place in the text: the DOMContentLoaded callback comes
  // first though it was written third, then the microtask, then the two timers in source order.
  EXPECT_EQ(tasks[0].Kind, TSimpleScriptTaskKind::sstDomContentLoaded);
  EXPECT_EQ(tasks[0].BodyText, " d ");
  EXPECT_EQ(tasks[1].Kind, TSimpleScriptTaskKind::sstMicrotask);
  EXPECT_EQ(tasks[2].Kind, TSimpleScriptTaskKind::sstTimer);
  EXPECT_EQ(tasks[2].DueTimeMs, 0) << "a delay beyond 32 bits leaves 0";
  // Leading zeros are accepted in a delay.
  EXPECT_EQ(tasks[3].DueTimeMs, 7);
  EXPECT_EQ(tasks[3].Sequence, 8);
  EXPECT_EQ(sequence, 9);
  // Each registration is cut out together with its closing semicolon where it has one, so no stray
  // semicolon is left between a and b.
  EXPECT_EQ(remaining, "a;   b; ");

  // A registration inside another callback: both tasks are found, and only their text is cut.
  tasks.clear();
  ExtractSimpleStartupTasks("document.addEventListener('DOMContentLoaded', function () { queueMicrotask(function () "
                            "{ m; }); d; }); tail;",
                            tasks, sequence, remaining);
  ASSERT_EQ(tasks.size(), 2);
  EXPECT_EQ(tasks[1].BodyText, " m; ");
  // The outer match ends at the first "})", which closes the microtask, so the rest of the outer
  // callback stays behind as plain text. The result also lacks the "a;" of the first call, so the
  // text is replaced and not extended.
  EXPECT_EQ(remaining, " d; }); tail;");
}

TEST(HtmlScriptRunOnce, RunLimits)
{
  QStringList lines;
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) { lines << AChannel + ": " + AText; });
  // 300 blocks: the first 256 run.
  QString blocks;
  // The 44 blocks over the limit are dropped, and the run still succeeds with what the first 256
  // did.
  for (int i = 0; i < 300; ++i)
    blocks += "<script>" + Add("x") + "</script>";
  THtmlViewerJavaScriptResult r;
  EXPECT_TRUE(RunHtmlViewerJavaScript(LogDoc(blocks), EngineOn(), r));
  EXPECT_EQ(LogText(r.OutputHtml), QString(256, u'x'));
  // 1,100 timers: 1,024 tasks run.
  EXPECT_TRUE(RunHtmlViewerJavaScript(
      LogDoc("<script>" + QString("setTimeout(function () { " + Add("t") + " }, 1);").repeated(1100) + "</script>"),
      EngineOn(), r));
  EXPECT_EQ(r.DiagnosticText, "Internal JS runtime applied 1024 mutation(s), 1024 startup task(s)");
  // 100,000 element operations per run.
  QString many = "<html><body><p id=log></p>" + QString("<i class=k></i>").repeated(30000) + "<script>";
  // Four passes over 30,000 elements ask for 120,000 assignments, so the limit falls in the fourth
  // pass after 10,000 of them. Each pass writes a different value, so no assignment repeats the
  // title already there.
  for (int i = 0; i < 4; ++i)
    many += QStringLiteral("document.querySelectorAll('i').forEach(function (el) { el.title = 'v%1'; });").arg(i);
  many += "</script></body></html>";
  EXPECT_TRUE(RunHtmlViewerJavaScript(many, EngineOn(), r));
  EXPECT_EQ(r.DiagnosticText, "Internal JS runtime applied 100000 mutation(s), 0 startup task(s)");
  // Work: 6,000 lookups over 20,000 nodes pass the 100 million units (each costs the document's
  // size, found early or not: here the first element matches); what comes after is skipped.
  QString lookups = "<html><body><p id=log></p><div>" + QString("<b></b>").repeated(20000) + "</div>";
  // A block of 1,000 lookups costs about 20 million units, so the budget runs out around the end
  // of the fifth block. The variable names carry both counters and never repeat.
  for (int b = 0; b < 6; ++b) {
    lookups += "<script>";
    for (int i = 0; i < 1000; ++i)
      lookups += QStringLiteral("var q%1_%2 = document.querySelector('p');").arg(b).arg(i);
    lookups += "</script>";
  }
  lookups += "<script>" + Add("late") + "</script></body></html>";
  // The lookups change nothing in the document, and the append in the last block comes after the
  // budget is spent. The run therefore reports no mutations; one mutation here would mean that
  // "late" had run.
  EXPECT_FALSE(RunHtmlViewerJavaScript(lookups, EngineOn(), r));
  EXPECT_EQ(r.DiagnosticText, "Internal JS runtime found no supported DOM mutations");
  // The sink holds a reference to the local list, so it is removed before the test ends. The
  // checks below expect one line per limit, however many items that limit turned away.
  SetMailComponentLogSink({});
  EXPECT_EQ(lines.filter("work limit").size(), 1);
  EXPECT_EQ(lines.filter("script blocks").size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter("start-up task limit").size(), 1);
  EXPECT_EQ(lines.filter("element operation limit").size(), 1);
}

TEST(HtmlScriptRunOnce, ExpressionsWithAnyCharactersNeverRaise)
{
  // Names are looked up by patterns built from the expression's text; characters outside the
  // Basic Multilingual Plane (surrogate pairs) must neither raise nor match anything.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  // QString::arg replaces each %1 in one go, so the character appears as a value, inside an
  // operand, at the start of a declared name and as a condition.
  const QString script =
      "const a = document.getElementById('a'); a.title = %1; a.hidden = %1x; a.append(%1 + b); "
      "const %1v = 'x'; a.lang = %1v; document.getElementById('a').textContent = %1; "
      "document.querySelectorAll('p').forEach(function (el) { if (%1) { el.title = 'y'; } });";
  const QString html = LogDoc("<p id=a>t</p><script>" + script.arg(emoji) + "</script>");
  THtmlViewerJavaScriptResult r;
  EXPECT_NO_THROW(RunHtmlViewerJavaScript(html, EngineOn(), r));
  // Only the forEach body runs (its condition does not evaluate) and the name declared with a
  // string literal resolves.
  TTestDocument out(r.OutputHtml);
  // Stops the test here if the paragraph is missing, since the lines below use the pointer.
  ASSERT_TRUE(out.ById("a"));
  EXPECT_EQ(out.ById("a")->Attr(u"lang"), "x") << r.DiagnosticText.toStdString();
  EXPECT_EQ(out.ById("a")->Attr(u"title"), "y");
  // The right-hand side of the hidden assignment has no value, so the attribute must not be
  // created at all, not even an empty one: in HTML its mere presence hides the element.
  EXPECT_EQ(out.ById("a")->Attributes.IndexOfName(u"hidden"), -1);
}
