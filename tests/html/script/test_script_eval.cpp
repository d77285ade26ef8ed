// The expression evaluator and its built-ins: precedence, the documented deviations, event
// properties, members and write-back, the closed world, nesting and size limits, the budget.
#include "script_test_util.h"

#include <QThread>

#include <iterator>
#include <random>

using namespace kivHtml;
using namespace kivHtmlScriptTest;

namespace {

// Outcome is the text that Eval returns: the kind of the value, a colon and its text, as in
// number:7, or just fail when the evaluation gives no value.
struct TEvalCase {
  const char *Expression;
  const char *Outcome;
};

// Runs the rows in order against one environment, so a row that changes a variable is seen by the
// rows after it. Without an environment there are no variables. AEventName is a further name for
// the event object, beside event.
void ExpectAll(const std::initializer_list<TEvalCase> &ACases, TSimpleEventEnvironment *AEnv = nullptr,
               const THtmlViewerDomEventResult &AEvent = {}, const QString &AEventName = {})
{
  for (const auto &c : ACases)
    EXPECT_EQ(Eval(QString::fromUtf8(c.Expression), AEnv, AEvent, AEventName), QString::fromUtf8(c.Outcome))
        << c.Expression;
}

} // namespace

// The table pins where the evaluator differs from JavaScript: && and || give a boolean and not an
// operand, both sides and both branches are evaluated, and a result that would be NaN is a
// failure.
TEST(HtmlScriptEval, OperatorsAndPrecedence)
{
  // The names matter to the rows below: x and nope must stay undeclared, because rows expect a
  // failure from reading them.
  TSimpleEventEnvironment env;
  Declare(env, "a", "1");
  Declare(env, "b", "2");
  Declare(env, "c", "3");
  Declare(env, "s", "new Set()", TSimpleEventBindingKind::sebkLet);
  // Two comparisons of the same level cannot be chained, but a < b == true works because equality
  // is a level of its own. Two strings compare by character, so "10" is below "9", while "10" < 9
  // compares the numbers 10 and 9. Blanks after the expression are accepted; other leftover text,
  // as in 1; or a = 2, makes the whole evaluation fail.
  ExpectAll(
      {
          {"1 + 2 * 3", "number:7"},
          {"(1 + 2) * 3", "number:9"},
          {"\"a\" + 1 + 2", "string:a12"},
          {"1 + 2 + \"a\"", "string:3a"},
          {"10 - 4 - 3", "number:3"},
          {"12 / 4 / 3", "number:1"},
          {"2 * -3", "number:-6"},
          {"- -3", "number:3"},
          {"+'4' + 1", "number:5"},
          {"+'x'", "fail"},
          {"-[1]", "fail"},
          {"!0", "boolean:true"},
          {"!!'a'", "boolean:true"},
          {"!''", "boolean:true"},
          {"a < b < c", "fail"},
          {"a == b == c", "fail"},
          {"a < b == true", "boolean:true"},
          {"0 || \"x\"", "boolean:true"},
          {"1 && 'x'", "boolean:true"},
          {"1 && 0 || 1", "boolean:true"},
          {"a > b ? 'big' : 'small'", "string:small"},
          {"a ? b ? 'x' : 'y' : 'z'", "string:x"},
          {"0 ? 1 : 0 ? 2 : 3", "number:3"},
          {"x ? 1 : 2", "fail"},  // unknown identifier: the evaluation fails, no 2
          {"1 ? 2 : nope", "fail"},  // both branches are evaluated
          {"\"b\" > \"a\"", "boolean:true"},
          {"\"10\" < \"9\"", "boolean:true"},
          {"\"10\" < 9", "boolean:false"},
          {"'B' < 'a'", "boolean:true"},
          {"null < 1", "boolean:true"},
          {"undefined < 1", "fail"},
          {"[1] < 2", "fail"},
          {"1 <= 1", "boolean:true"},
          {"2 >= 3", "boolean:false"},
          {"1.5e1 + .5", "number:15.5"},
          {"1e21 * 10", "number:1E22"},
          {"1  ", "number:1"},
          {"1\r\n\t", "number:1"},
          {"1;", "fail"},
          {"", "fail"},
          {"a = 2", "fail"},
          {"'abc", "fail"},
          {"'a\\nb' + `c${a}` + \"\\q\"", "string:a\nbc${a}q"},
          {"True", "fail"},
          {"NULL", "fail"},
          {"1 + 2 ** 3", "fail"},
          {"0x10", "fail"},
          {"1_000", "fail"},
      },
      &env);
  // Both operands of && and || run.
  EXPECT_EQ(Eval("false && s.add(1)", &env), "boolean:false");
  // The size shows that s.add(1) ran although the left operand was already false.
  EXPECT_EQ(Eval("s.size", &env), "number:1");
  EXPECT_EQ(Eval("true || s.add(2)", &env), "boolean:true");
  // The condition is false, so the value is that of the second branch, yet 3 is added as well. The
  // next line finds 1 to 4 in the order in which the four calls ran.
  EXPECT_EQ(Eval("0 ? s.add(3) : s.add(4)", &env), "set:[object Set]");
  EXPECT_EQ(Eval("Array.from(s)", &env), "array:[1,2,3,4]");
}

TEST(HtmlScriptEval, EventProperties)
{
  // The fields not set here, such as cancelable and composed, are read as false below. DetailKind
  // decides how DetailText is read: 12.5 becomes a number here.
  THtmlViewerDomEventResult ev;
  ev.EventType = "click";
  ev.Bubbles = true;
  ev.IsTrusted = true;
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  ev.DetailText = "12.5";
  // The object answers to event and to the name passed at the end, so ev fails. Property names
  // must match in case, and the object alone, without a property, is not a value.
  ExpectAll(
      {
          {"event.type", "string:click"},
          {"e.type", "string:click"},
          {"e.detail + 1", "number:13.5"},
          {"e.bubbles && e.isTrusted", "boolean:true"},
          {"event.cancelable", "boolean:false"},
          {"event.composed", "boolean:false"},
          {"event.type.length", "number:5"},
          {"e.target", "fail"},
          {"e.Type", "fail"},
          {"ev.type", "fail"},
          {"e", "fail"},
      },
      nullptr, ev, "e");
  EXPECT_EQ(Eval("event.detail", nullptr, ev), "number:12.5");
  // A detail that claims to be a number but does not read as one fails the evaluation instead of
  // giving NaN.
  ev.DetailText = "abc";
  EXPECT_EQ(Eval("event.detail", nullptr, ev), "fail");
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedBoolean;
  // The text of a boolean detail is read without regard to case.
  ev.DetailText = "TRUE";
  EXPECT_EQ(Eval("event.detail", nullptr, ev), "boolean:true");
  // DetailText still says TRUE from the step before; for null and undefined the kind alone decides
  // the value.
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNull;
  EXPECT_EQ(Eval("event.detail === null", nullptr, ev), "boolean:true");
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedUndefined;
  EXPECT_EQ(Eval("event.detail", nullptr, ev), "undefined:undefined");
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedString;
  // The detail enters the evaluation as a value and not as script source, so a quote inside it
  // neither ends a string nor needs an escape.
  ev.DetailText = "x\"y";
  EXPECT_EQ(Eval("event.detail + '!'", nullptr, ev), "string:x\"y!");
  // A variable named like the event object wins.
  TSimpleEventEnvironment env;
  // The lookup finds the variable before the event object, so event + 1 is 7 + 1.
  Declare(env, "event", "7");
  EXPECT_EQ(Eval("event + 1", &env, ev), "number:8");
}

TEST(HtmlScriptEval, BuiltinsAndMembers)
{
  // The array has a hole in the middle, which reads as undefined and still counts for the length.
  // The string has a letter outside ASCII, so a length of 2 shows that characters are counted and
  // not bytes.
  TSimpleEventEnvironment env;
  Declare(env, "o", "{b:1, a:2}");
  Declare(env, "arr", "[1,,3]");
  Declare(env, "str", "'hé'");
  // Built-in names ignore case (object.KEYS, NEW Set, LENGTH), but keys of a plain object do not:
  // ({a:1}).A is undefined. An error keeps the name as it was written, so typeerror prints in
  // lower case. The message of AggregateError is its second argument, and there undefined becomes
  // text, unlike in Error(undefined). For a repeated Map key the later value wins. An index
  // outside an array gives undefined, while one that is not a whole number fails.
  ExpectAll(
      {
          {"Object.keys({b:1, a:2})", "array:[\"b\",\"a\"]"},
          {"Object.values(o)", "array:[1,2]"},
          {"Object.entries(o)", "array:[[\"b\",1],[\"a\",2]]"},
          {"Object.keys([1,2])", "fail"},
          {"Object.keys(o, o)", "fail"},
          {"object.KEYS(o)", "array:[\"b\",\"a\"]"},
          {"Array.from(\"ab\")", "array:[\"a\",\"b\"]"},
          {"Array.from(new Set([1,1,2]))", "array:[1,2]"},
          {"Array.from(arr)", "array:[1,undefined,3]"},
          {"Array.from(new Map([[1,'a']]))", "array:[[1,\"a\"]]"},
          {"Array.from(5)", "fail"},
          {"new Map([[1,\"a\"],[1,\"b\"]]).get(1)", "string:b"},
          {"new Map([[1,\"a\"],[1,\"b\"]]).size", "number:1"},
          {"new Map([1,2])", "fail"},
          {"new Map([[1,2]], 3)", "fail"},
          {"new Map().get(1)", "undefined:undefined"},
          {"new Map([['k', 1]]).has('k')", "boolean:true"},
          {"new Set([1,2,3]).has('1')", "boolean:false"},
          {"new Set('aab').size", "number:2"},
          {"new Set(1, 2)", "fail"},
          {"new Set(undefined)", "fail"},
          {"new Set", "fail"},
          {"[1,,3].at(1)", "undefined:undefined"},
          {"[1,2,3].at(-1)", "number:3"},
          {"[1,2,3].at(3)", "undefined:undefined"},
          {"[1,2,3].at(-4)", "undefined:undefined"},
          {"[1,2,3].at(1.5)", "fail"},
          {"[1,2,3].at('x')", "fail"},
          {"[1,2,3].at('2')", "number:3"},
          {"[1,,3].length", "number:3"},
          {"[1].LENGTH", "number:1"},
          {"str.length", "number:2"},
          {"new AggregateError([], \"m\").message", "string:m"},
          {"new AggregateError([]).message", "string:"},
          {"new AggregateError([], undefined).message", "string:undefined"},
          {"new Error().message", "string:"},
          {"new Error(undefined).message", "string:"},
          {"RangeError(5).message", "string:5"},
          {"TypeError('x').name", "string:TypeError"},
          {"new typeerror('x').toString()", "string:typeerror: x"},
          {"new TypeError(\"x\") instanceof Error", "boolean:true"},
          {"new TypeError(\"x\") instanceof TypeError", "boolean:true"},
          {"new TypeError(\"x\") instanceof RangeError", "boolean:false"},
          {"new Set() instanceof Set", "boolean:false"},
          {"1 instanceof nope", "fail"},
          {"NEW Set()", "set:[object Set]"},
          {"new Date()", "fail"},
          {"new Object()", "fail"},
          {"Set(1)", "fail"},
          {"[1,2].push(3)", "fail"},
          {"\"a\".toUpperCase()", "fail"},
          {"Object.assign({}, o)", "fail"},
          {"({a:1}).A", "undefined:undefined"},
          {"({a:1}).a", "number:1"},
          {"({a:1}).hasOwnProperty('a')", "boolean:true"},
          {"({1:1}).hasOwnProperty(1)", "boolean:true"},
          {"({a:1}).hasOwnProperty('A')", "boolean:false"},
          {"[1,2].values().next().value", "number:1"},
          {"[[1,2]].entries().next().value", "array:[0,[1,2]]"},
          {"[5,6].keys().next().value", "number:0"},
          {"new Map([['a',1]]).entries().next().value", "array:[\"a\",1]"},
          {"new Set([7]).entries().next().value", "array:[7,7]"},
          {"arr[0]", "number:1"},
          {"arr[1]", "undefined:undefined"},
          {"arr[1.0]", "undefined:undefined"},
          {"arr[2.0000000000001]", "number:3"},  // integral within the 1E-12 tolerance
          {"arr[2.000001]", "fail"},
          {"arr[1.5]", "fail"},
          {"arr[-1]", "undefined:undefined"},
          {"arr['2']", "number:3"},
          {"arr['x']", "fail"},
          {"arr[' 2']", "fail"},
          {"str[1]", "string:é"},
          {"str[9]", "undefined:undefined"},
          {"o['a']", "number:2"},
          {"o[1]", "undefined:undefined"},
          {"new Set([1])[0]", "fail"},
          {"[[1,[2,3]]][0][1][1]", "number:3"},
      },
      &env);
}

// The evaluator works on values, so a method that changes a Set, Map or iterator must store the
// changed value back into the variable it was called on. The checks build on each other, and their
// order cannot be changed freely.
TEST(HtmlScriptEval, WriteBackIntoVariables)
{
  TSimpleEventEnvironment env;
  Declare(env, "s", "new Set([1])");  // const: a method call still writes back
  Declare(env, "m", "new Map([['k', new Set()]])", TSimpleEventBindingKind::sebkLet);
  Declare(env, "it", "[1,2].values()", TSimpleEventBindingKind::sebkLet);
  // Adding a member that is already there succeeds and leaves the size at 1.
  EXPECT_EQ(Eval("s.add(1)", &env), "set:[object Set]");
  EXPECT_EQ(Eval("s.size", &env), "number:1");
  // Each call in the chain works on the result of the one before, and both additions end up in s,
  // as the next line shows by listing 1, 2 and 3.
  EXPECT_EQ(Eval("s.add(2).add(3).size", &env), "number:3");
  EXPECT_EQ(Eval("Array.from(s)", &env), "array:[1,2,3]");
  // The chain starts at a value that belongs to no variable, so there is nothing to write back and
  // the result is simply used.
  EXPECT_EQ(Eval("new Set().add(1).size", &env), "number:1");
  // The new key is stored in m even though the chain goes on with get, whose result 1 is the value
  // of the expression. The map then holds k and a.
  EXPECT_EQ(Eval("m.set('a', 1).get('a')", &env), "number:1");
  EXPECT_EQ(Eval("m.size", &env), "number:2");
  // Changing a value handed out by the variable does not overwrite the variable with it.
  EXPECT_EQ(Eval("m.get('k').add(9).size", &env), "number:1");
  // The inner Set grew to one member only in the result of that expression. Here m still has its
  // two entries, and the Set under k is still empty.
  EXPECT_EQ(Eval("m.size", &env), "number:2");
  EXPECT_EQ(Eval("m.get('k').size", &env), "number:0");
  // Iterators advance in the variable.
  EXPECT_EQ(Eval("it.next().value", &env), "number:1");
  // Each evaluation is a separate run, so the position has to survive in the variable between
  // them. After the second value the iterator stays at its end, with an undefined value and done
  // set.
  EXPECT_EQ(Eval("it.next().value", &env), "number:2");
  EXPECT_EQ(Eval("it.next().value", &env), "undefined:undefined");
  EXPECT_EQ(Eval("it.next().done", &env), "boolean:true");
  // Without an environment a change of a variable cannot happen; a literal chain still works.
  EXPECT_EQ(Eval("[1].values().next().done"), "boolean:false");
  // Identity is kept by a change.
  TSimpleEventValue before, after;
  // Two snapshots of the same variable, before and after a change. Their reference ids must agree,
  // because the changed value stored back is still the same object to the script.
  ASSERT_TRUE(env.TryGetValue("s", before));
  EXPECT_EQ(Eval("s.add(4).size", &env), "number:4");
  ASSERT_TRUE(env.TryGetValue("s", after));
  EXPECT_EQ(before.ReferenceId, after.ReferenceId);
  // The right side adds a member while the comparison is being evaluated, and the two sides still
  // count as the same object.
  EXPECT_EQ(Eval("s === s.add(5)", &env), "boolean:true");
}

// A full collection accepts a call that does not add an item and refuses one that would. The
// limits hold for building a collection as well as for growing one.
TEST(HtmlScriptEval, CollectionCaps)
{
  // Holds 0 to 255, exactly as many as a collection may have, so one more item anywhere goes over
  // the limit.
  QStringList members;
  for (int i = 0; i < KScriptCollectionMaxItems; ++i)
    members << QString::number(i);
  TSimpleEventEnvironment env;
  Declare(env, "s", "new Set([" + members.join(u',') + "])");
  // 0 is already a member, so the full Set does not grow; 256 would be item number 257.
  EXPECT_EQ(Eval("s.add(0).size", &env), "number:256");
  EXPECT_EQ(Eval("s.add(256)", &env), "fail");
  QStringList entries;
  for (int i = 0; i < KScriptCollectionMaxItems; ++i)
    entries << QStringLiteral("[%1,0]").arg(i);
  // Keys 0 to 255, each with the value 0. Setting key 0 again replaces its value and is allowed at
  // the limit, while key 256 is new and fails.
  Declare(env, "m", "new Map([" + entries.join(u',') + "])");
  EXPECT_EQ(Eval("m.set(0, 1).size", &env), "number:256");
  EXPECT_EQ(Eval("m.set(256, 1)", &env), "fail");
  // The limit itself is still accepted, and the next line fails with one element more.
  EXPECT_EQ(Eval("Array.from([" + members.join(u',') + "]).length"), "number:256");
  EXPECT_EQ(Eval("Array.from([" + members.join(u',') + ",256])"), "fail");
  EXPECT_EQ(Eval("new Set([" + members.join(u',') + ",256])"), "fail");
  // Text cap of a grown Set.
  Declare(env, "big", "new Set(['" + QString(KScriptLiteralMaxLength - 20, u'x') + "'])", TSimpleEventBindingKind::sebkLet);
  // Written as a source literal, the Set starts 7 characters below the cap. A comma and 21
  // characters with their quotes would bring it to 15 above, while a comma and the three of '0'
  // leave it 3 below.
  EXPECT_EQ(Eval("big.add('0123456789012345678')", &env), "fail");
  // Succeeds only because the refused addition before it left the variable as it was.
  EXPECT_EQ(Eval("big.add('0')", &env), "set:[object Set]");
  // Arguments: 16 parse, 17 fail.
  QStringList args;
  // The message is taken from the first argument, so the accepted call gives 1 and the other
  // fifteen have no effect on it.
  for (int i = 0; i < 16; ++i)
    args << QStringLiteral("1");
  EXPECT_EQ(Eval("new Error(" + args.join(u',') + ").message"), "string:1");
  args << QStringLiteral("1");
  EXPECT_EQ(Eval("new Error(" + args.join(u',') + ").message"), "fail");
  // A comma with no argument after it is an error, as is a list that is never closed.
  EXPECT_EQ(Eval("new Error(1,)"), "fail");
  EXPECT_EQ(Eval("new Error(1"), "fail");
}

// Nothing outside the listed globals, members and the environment is reachable.
TEST(HtmlScriptEval, ClosedWorld)
{
  // The only variable is o, so each other name in the table has to be refused by the evaluator
  // itself.
  TSimpleEventEnvironment env;
  Declare(env, "o", "{a:1}");
  // Most rows fail outright. The rows on o show the one softer answer: an unknown key of a plain
  // object reads as undefined, but calling it still fails. An own key called constructor is
  // ordinary data and gives its value.
  ExpectAll(
      {
          {"window", "fail"},
          {"window.location", "fail"},
          {"document.cookie", "fail"},
          {"Math.random()", "fail"},
          {"eval('1')", "fail"},
          {"Function('return 1')()", "fail"},
          {"import('x')", "fail"},
          {"globalThis", "fail"},
          {"this", "fail"},
          {"alert(1)", "fail"},
          {"fetch('http://x')", "fail"},
          {"setTimeout('1', 0)", "fail"},
          {"typeof o", "fail"},
          {"[].constructor", "fail"},
          {"[].constructor.constructor('x')", "fail"},
          {"'a'.constructor", "fail"},
          {"new Set().constructor", "fail"},
          {"Set.prototype", "fail"},
          {"Object.prototype", "fail"},
          {"Object.getPrototypeOf(o)", "fail"},
          {"Object.constructor", "fail"},
          {"[].__proto__", "fail"},
          {"new Error('x').stack", "fail"},
          {"new Error('x').constructor", "fail"},
          // A plain object answers only its own keys: no prototype chain behind them.
          {"o.constructor", "undefined:undefined"},
          {"o.__proto__", "undefined:undefined"},
          {"o.constructor('x')", "fail"},
          {"o.toString()", "fail"},
          {"o['__proto__']", "undefined:undefined"},
          {"({constructor: 1}).constructor", "number:1"},
      },
      &env);
}

TEST(HtmlScriptEval, NestingLimits)
{
  // Repeats the opening text, puts the inner text in the middle and repeats the closing text as
  // often. With an empty closing text it builds prefix chains: "!", "0" and depth 3 give !!!0.
  auto nested = [](const QString &AOpen, const QString &AInner, const QString &AClose, int ADepth) {
    return AOpen.repeated(ADepth) + AInner + AClose.repeated(ADepth);
  };
  // The limit counts nested expressions; 62 parentheses plus the whole are within it.
  EXPECT_EQ(Eval(nested("(", "1", ")", KScriptMaxNestingDepth - 3)), "number:1");
  EXPECT_EQ(Eval(nested("(", "1", ")", KScriptMaxNestingDepth)), "fail");
  // An odd number of negations turns 0 into true, so this expectation also relies on
  // KScriptMaxNestingDepth being even. With an odd limit the count would be even and the result
  // false.
  EXPECT_EQ(Eval(nested("!", "0", "", KScriptMaxNestingDepth - 3)), "boolean:true");
  EXPECT_EQ(Eval(nested("!", "0", "", KScriptMaxNestingDepth)), "fail");
  EXPECT_EQ(Eval(nested("-", "1", "", KScriptMaxNestingDepth)), "fail");
  // Builds 1 ? 1 ? ... 1 : 0 : 0, where each conditional sits in the true branch of the one around
  // it.
  EXPECT_EQ(Eval(nested("1 ? ", "1", " : 0", KScriptMaxNestingDepth)), "fail");
  // Nested literal reads count too.
  EXPECT_EQ(Eval(nested("Array.from([", "1", "])", 10)), "array:[[[[[[[[[[1]]]]]]]]]]");
  // Each level is a call with an array literal inside it, so reading the argument leads into the
  // next call. Ten levels pass and forty do not.
  EXPECT_EQ(Eval(nested("Array.from([", "1", "])", 40)), "fail");
  // Text shapes that do not recurse are not limited by depth.
  EXPECT_EQ(Eval(nested("[", "1", "]", 30000) + ".length"), "number:1");
  // The counter is back at zero after every failure.
  EXPECT_EQ(TScriptNestingGuard::CurrentDepth(), 0);
  // If one of the failures above had left the counter raised, even this shallow text could run
  // into the limit.
  EXPECT_EQ(Eval(nested("(", "2", ")", 20)), "number:2");
}

// Hostile shapes fail cleanly on a small stack.
TEST(HtmlScriptEval, HostileShapesOnASmallStack)
{
  // The outcomes are checked by position further down, so a new shape belongs at the end, where
  // the loop expects a failure, unless the indexes are changed too. The two shapes made of square
  // brackets are the ones that succeed.
  const QStringList hostile = {
      QString(100000, u'!') + u'1',
      QString(100000, u'(') + u'1' + QString(100000, u')'),
      QString(100000, u'('),
      QString(100000, u'-') + u'1',
      QString(30000, u'[') + QString(30000, u']') + QStringLiteral(".length"),
      QString(30000, u'[') + QString(30000, u']') + QStringLiteral("[0][0][0]"),
      QStringLiteral("Array.from(").repeated(5000) + u'1' + QString(5000, u')'),
      QStringLiteral("1?").repeated(50000) + u'1' + QStringLiteral(":1").repeated(50000),
      QStringLiteral("new Set(").repeated(20000),
      QStringLiteral("({a:").repeated(20000) + u'1' + QStringLiteral("}).a").repeated(20000),
  };
  // Filled by the worker thread through the reference capture; this thread reads it only after the
  // wait has reported that the worker is done.
  QStringList outcomes;
  // The evaluations run on a thread of their own because its stack size can be chosen. On the
  // usual, much larger stack a recursion that goes too deep might pass unnoticed.
  QThread *thread = QThread::create([&] {
    for (const QString &h : hostile)
      outcomes << Eval(h);
  });
#if defined(__SANITIZE_ADDRESS__)
  thread->setStackSize(1024 * 1024);  // ASan frames are several times larger
#else
  // Has to be set before start, since a running thread keeps the stack it was given.
  thread->setStackSize(256 * 1024);
#endif
  thread->start();
  // False would mean that the time ran out, with the worker possibly still appending, so the
  // results may be read only after true.
  ASSERT_TRUE(thread->wait(60000));
  delete thread;
  ASSERT_EQ(outcomes.size(), hostile.size());
  EXPECT_EQ(outcomes[0], "fail");
  EXPECT_EQ(outcomes[1], "fail");
  EXPECT_EQ(outcomes[2], "fail");
  EXPECT_EQ(outcomes[3], "fail");
  // The outermost array has one element, the next array, so its length is 1 however deep the
  // brackets go.
  EXPECT_EQ(outcomes[4], "number:1");
  // Each [0] takes off one pair of brackets, and 30000 - 3 leaves 29997 on either side.
  EXPECT_EQ(outcomes[5], "array:" + QString(29997, u'[') + QString(29997, u']'));
  // The rest are the nested calls, the long conditional chain, the unclosed constructor calls and
  // the nested objects.
  for (int i = 6; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i], "fail") << i;
}

// A budget counts steps down across evaluations. It can be passed to the call or installed for a
// scope, and once it is used up every evaluation that uses it fails.
TEST(HtmlScriptEval, WorkBudget)
{
  TSimpleEventEnvironment env;
  Declare(env, "s", "new Set([1,2,3,4,5,6,7,8,9,10])");
  TSimpleEventValue v;
  TScriptWorkBudget budget;
  // Small enough to be used up after some runs of the loop below, and large enough for more than
  // one.
  budget.Remaining = 1000;
  int runs = 0;
  // The expression is valid and both members exist, so the loop can end only through the budget.
  // One run costs more than one step, which is why there are fewer than 1000 runs.
  while (EvaluateScriptExpression("s.has(10) && s.has(5)", {}, {}, v, &env, &budget))
    ++runs;
  EXPECT_TRUE(budget.Exhausted);
  EXPECT_GT(runs, 5);
  EXPECT_LT(runs, 1000);
  // An exhausted budget fails every later evaluation that uses it; others are unlimited.
  EXPECT_FALSE(EvaluateScriptExpression("1", {}, {}, v, &env, &budget));
  // The same environment without a budget: the failure before belongs to the budget and leaves no
  // mark on the variables.
  EXPECT_TRUE(EvaluateScriptExpression("s.has(10)", {}, {}, v, &env));
  // An installed budget covers nested evaluations without being passed again.
  TScriptWorkBudget small;
  // Three steps are too few for s.has(10), so the evaluation in the block fails although the call
  // itself passes no budget.
  small.Remaining = 3;
  {
    // The installation lasts until the end of the block. The same call after it succeeds, which
    // shows that the scope took the budget away again.
    TScriptBudgetScope scope(&small);
    EXPECT_FALSE(EvaluateScriptExpression("s.has(10)", {}, {}, v, &env));
  }
  EXPECT_TRUE(small.Exhausted);
  EXPECT_TRUE(EvaluateScriptExpression("s.has(10)", {}, {}, v, &env));
}

namespace {

// One evaluation's observable effects: outcome, steps, identities handed out, the variables after
// it and the nesting counter.
QString EvalEffects(const QString &AExpression, int64_t ABudget)
{
  // Built anew on every call, so two runs of the same text start from equal variables and differ
  // only if the evaluator treats them differently.
  TSimpleEventEnvironment env;
  Declare(env, "a", "1");
  Declare(env, "b", "2");
  Declare(env, "str", "'abc'");
  Declare(env, "o", "{b:1, a:[2,3], c:{d:'x'}}");
  Declare(env, "arr", "[1,,3,'four']");
  Declare(env, "s", "new Set([1,2])", TSimpleEventBindingKind::sebkLet);
  Declare(env, "m", "new Map([['k', new Set()]])", TSimpleEventBindingKind::sebkLet);
  Declare(env, "it", "[1,2].values()", TSimpleEventBindingKind::sebkLet);
  Declare(env, "err", "new TypeError('bad')");
  THtmlViewerDomEventResult ev;
  ev.EventType = "click";
  ev.Bubbles = true;
  ev.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
  ev.DetailText = "4";
  TScriptWorkBudget budget;
  budget.Remaining = ABudget;
  // The id counter runs on from one evaluation to the next, so only the difference can be compared
  // between runs.
  const uint64_t idsBefore = NextScriptReferenceId();
  TSimpleEventValue v;
  const bool ok = EvaluateScriptExpression(AExpression, "e", ev, v, &env, &budget);
  // The outcome comes first in the text, and the random test relies on that when it looks for a
  // leading fail. Putting everything into one string lets a single comparison cover a failed
  // evaluation as well, where the steps and the variables still have to agree.
  QString effects = Outcome(ok, v) + QStringLiteral(" | steps left ") + QString::number(budget.Remaining) +
                    QStringLiteral(" | ids ") + QString::number(NextScriptReferenceId() - idsBefore) +
                    QStringLiteral(" | depth ") + QString::number(TScriptNestingGuard::CurrentDepth());
  // These are the names declared above. A variable added there has to be added here too, or a
  // change to it would go unnoticed.
  for (const char *name : {"a", "b", "str", "o", "arr", "s", "m", "it", "err"}) {
    TSimpleEventValue value;
    // The number field is printed beside the literal, so a difference that the literal does not
    // show is caught as well.
    effects += u' ' + QString::fromLatin1(name) + u'=' +
               (env.TryGetValue(QString::fromLatin1(name), value)
                    ? ScriptValueToSourceLiteral(value) + u'@' + QString::number(value.NumberValue)
                    : QStringLiteral("-"));
  }
  return effects;
}

} // namespace

// "a ? (a ? ( ... b ... ) : str) : str", ADepth conditionals deep.
QString NestedBranches(int ADepth)
{
  // Built from the inside out: depth 1 gives a ? (b) : str, and depth 2 puts that into the
  // parentheses of another conditional.
  QString text = QStringLiteral("b");
  for (int i = 0; i < ADepth; ++i)
    text = QStringLiteral("a ? (") + text + QStringLiteral(") : str");
  return text;
}

// Parsed expressions kept between runs give what interpreting the text gives: the same value or
// failure, the same steps (down to the step a small budget stops at), identities, write-backs
// and nesting; a text that does not parse whole keeps the effects it had before its error.
TEST(HtmlScriptEval, KeptParsesAgreeWithInterpreting)
{
  // The mix is deliberate: valid texts, texts that parse but fail when run, and texts with an
  // error at the end. In s.add(8) + ) the member is added before the error is met, and both ways
  // have to leave it in s.
  const QStringList expressions = {
      "1 + 2 * 3 - 4 / 2 % 3", "(a + b) * -b", "'x' + a + b", "!!a && !b || a", "a < b ? 'lt' : 'ge'",
      "a ? b ? 1 : 2 : 3", "a <= b", "b >= a", "a > b", "str < 'abd'", "a === 1", "a !== '1'", "a == 1",
      "a != b", "err instanceof TypeError", "err instanceof Error", "err instanceof RangeError",
      "o.b + o.a[1]", "o.c.d.length", "o['c']['d']", "arr[1]", "arr[1.0]", "arr[1.5]", "arr[3].length",
      "arr.length", "arr.at(-1)", "str[1]", "str.length", "s.add(3).add(4).size", "s.has(2)",
      "s.add(a + b)", "Array.from(s)", "m.set('z', [1]).get('z')", "m.get('k').add(9).size", "m.size",
      "it.next().value", "it.next().done", "[1,2].values().next().value", "new Set([1,1,2]).size",
      "new Map([[1,'a']]).get(1)", "NEW Set().size", "Object.keys(o)", "Object.entries({x:1})",
      "Array.from([1,,3])", "TypeError('t').message", "new Error('m').toString()", "e.type",
      "e.detail * 2", "event.bubbles && e.cancelable", "e.type.length", "e.type(1)", "e.target", "e[0]",
      "e", "undefined", "null", "true", "false", "unknown", "unknown + (s.add(7))", "s.add(8) + )",
      "s.add(9) +", "1 +", "a < b < 3", "a == b == false", "(((a)))", "- - -a", "+'4' + 1", "1 / 0",
      "s.add(5) ? s.add(6) : s.add(7)", "s.add(10) && s.add(11)", "`t${a}`", "'a\\nb'", ".5 + 1e2",
      "s.add(1,2)", "f(1)", "new Set(1, 2)", "Object.keys(1)", "arr.at(1.5)", "{a:1}.a", "[1,2][0]",
      "Set", "Array.from(new Set([s.add(12)]))", "  a  ", "",
      // Every property of the event object, under both names, and near-misses of them.
      "e.composed || e.isTrusted", "event.detail + e.type", "e.TYPE", "event.Type", "e.isTrusted(1)",
      "e.details", "event.typ",
  };
  // The cache is on by default. The tests here that switch it off switch it on again before they
  // end, so that this holds in any order.
  ASSERT_TRUE(IsScriptExpressionCacheEnabled());
  for (const QString &expression : expressions) {
    // Gives the reference result, read straight from the text. Switching off also empties the
    // cache, so the three runs after it begin with nothing kept and go through first sight,
    // parsing and reuse.
    SetScriptExpressionCacheEnabled(false);
    const QString interpreted = EvalEffects(expression, 1'000'000);
    SetScriptExpressionCacheEnabled(true);
    EXPECT_EQ(EvalEffects(expression, 1'000'000), interpreted) << expression.toStdString();  // seen once
    EXPECT_EQ(EvalEffects(expression, 1'000'000), interpreted) << expression.toStdString();  // parsed now
    EXPECT_EQ(EvalEffects(expression, 1'000'000), interpreted) << expression.toStdString();  // kept parse
    // Every budget up to the full need stops both ways at the same step with the same effects.
    for (int64_t steps = 0; steps < 40; ++steps) {
      SetScriptExpressionCacheEnabled(false);
      const QString a = EvalEffects(expression, steps);
      SetScriptExpressionCacheEnabled(true);
      EXPECT_EQ(EvalEffects(expression, steps), a) << expression.toStdString() << " budget " << steps;
    }
  }
  // A nesting depth near the limit: the same failure point both ways.
  for (int depth = KScriptMaxNestingDepth - 4; depth <= KScriptMaxNestingDepth + 4; ++depth)
    for (const QString &shape : {QString(depth, u'(') + u'a' + QString(depth, u')'),
                                 QString(depth, u'!') + u'a', QStringLiteral("a ? ").repeated(depth) + u'1' +
                                                                  QStringLiteral(" : 0").repeated(depth),
                                 // Operands read in place at the limit: branches, comparisons, chains.
                                 QString(depth, u'(') + QStringLiteral("a ? b : 1") + QString(depth, u')'),
                                 QString(depth, u'(') + QStringLiteral("a === b") + QString(depth, u')'),
                                 QString(depth, u'(') + QStringLiteral("a < 2 && b || 'x' + a") + QString(depth, u')'),
                                 NestedBranches(depth)}) {
      SetScriptExpressionCacheEnabled(false);
      const QString a = EvalEffects(shape, 1'000'000);
      SetScriptExpressionCacheEnabled(true);
      EXPECT_EQ(EvalEffects(shape, 1'000'000), a) << shape.toStdString();
    }
}

// Random token strings (most of them no expression at all) agree the same way, with budgets
// that stop them anywhere.
TEST(HtmlScriptEval, KeptParsesAgreeOnRandomTexts)
{
  // The pieces are joined without separators, so a and b give the single unknown name ab; a blank
  // is a token of its own. Method names, brackets and operators are included so that some of the
  // texts become real calls.
  const char *const tokens[] = {"a", "b", "s", "m", "it", "arr", "o", "str", "err", "e", "event", "new", "NEW", "Set",
                                "Map", "Array", "Object", "Error", "TypeError", "true", "false", "null", "undefined",
                                "x", "1", "2.5", ".5", "1e3", "0", "'q'", "\"w\"", "`t`", "+", "-", "*", "/", "%", "!",
                                "<", "<=", ">", ">=", "==", "===", "!=", "!==", "&&", "||", "?", ":", "(", ")", "[",
                                "]", "{", "}", ",", ".", "add", "has", "get", "set", "size", "length", "next", "value",
                                "type", "detail", "at", "from", "keys", "instanceof", " ", "[1,2]", "{k:1}", "(1)"};
  // The standard fixes the sequence of this generator for a given seed, so each run tests the same
  // texts. The remainder operator is used on it because the results of the library's distributions
  // may differ between implementations.
  std::mt19937 random(119);
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    QString text;
    const int count = 1 + int(random() % 9);
    for (int i = 0; i < count; ++i)
      text += QString::fromUtf8(tokens[random() % std::size(tokens)]);
    // About a third of the rounds get 0 to 29 steps and stop somewhere on the way; the others have
    // far more than such a short text needs.
    const int64_t steps = random() % 3 == 0 ? int64_t(random() % 30) : int64_t(1'000'000);
    SetScriptExpressionCacheEnabled(false);
    const QString read = EvalEffects(text, steps);
    SetScriptExpressionCacheEnabled(true);
    EXPECT_EQ(EvalEffects(text, steps), read) << text.toStdString();
    EXPECT_EQ(EvalEffects(text, steps), read) << text.toStdString();
    EXPECT_EQ(EvalEffects(text, steps), read) << text.toStdString();
    // Counts the texts that gave a value. If nearly all of them failed, the comparisons above
    // would agree without showing much, and the check after the loop guards against that.
    parsed += !read.startsWith(u"fail");
  }
  EXPECT_GT(parsed, 100) << "enough of the texts are expressions";
}

// A kept parse is found again by the text's buffer: a text changed in place after it was kept
// must be read as it is now, also when the same string object is handed in again.
TEST(HtmlScriptEval, KeptParsesFollowTextChanges)
{
  // Off and on again empties the cache, so nothing kept by an earlier test takes part.
  SetScriptExpressionCacheEnabled(false);
  SetScriptExpressionCacheEnabled(true);
  TSimpleEventValue v;
  QString text = QStringLiteral("1 + 1");
  // The literal's characters are static data, and the first write would move the string to a new
  // buffer. Detaching now gives it a buffer of its own, so the later writes can change the text in
  // place.
  text.detach();
  // Three runs, because a text is kept only from its second evaluation on; the third can then use
  // the kept parse.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(EvaluateScriptExpression(text, {}, {}, v, nullptr));
    EXPECT_EQ(ScriptValueToText(v), QStringLiteral("2"));
  }
  for (const char16_t digit : {u'5', u'7'}) {
    // Changes the first digit only, so length and the rest of the text stay the same. For 5 the
    // text is 5 + 1 and must give 6; the old parse would still give 2.
    text[0] = QChar(digit);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(EvaluateScriptExpression(text, {}, {}, v, nullptr));
      EXPECT_EQ(ScriptValueToText(v), QString::number(digit - u'0' + 1)) << text.toStdString();
    }
  }
}

// A Set or Map built from an array of plain literals is kept by the argument's text and handed
// out again; one whose elements name a variable is built anew and shows the variable's value at
// that time. Kept or not, a build gives the same value, steps and identities.
TEST(HtmlScriptEval, KeptCollectionsFollowTheirVariables)
{
  // The expected literals for x = 1 and x = 5. The last two rows do not use x, so both are the
  // same. In the last one the repeated key a keeps its first place but takes the later value 3.
  const struct {
    const char *Expression, *WithOne, *WithFive;
  } cases[] = {
      {"new Set([x, 2])", "new Set([1,2])", "new Set([5,2])"},
      {"new Map([['k', x], ['j', 2]])", "new Map([[\"k\",1],[\"j\",2]])", "new Map([[\"k\",5],[\"j\",2]])"},
      {"new Set([1, 2, 2, 'a'])", "new Set([1,2,\"a\"])", "new Set([1,2,\"a\"])"},
      {"new Map([['a', [1]], ['b', 2], ['a', 3]])", "new Map([[\"a\",3],[\"b\",2]])",
       "new Map([[\"a\",3],[\"b\",2]])"},
  };
  // Value, steps and identities of one evaluation.
  auto build = [](const QString &AExpression, TSimpleEventEnvironment &AEnv) {
    // Left at its default size. The steps that remain are part of the result, so a reused
    // collection has to cost as many steps as one that is built.
    TScriptWorkBudget budget;
    const uint64_t idsBefore = NextScriptReferenceId();
    TSimpleEventValue v;
    const bool ok = EvaluateScriptExpression(AExpression, {}, {}, v, &AEnv, &budget);
    return (ok ? ScriptValueToSourceLiteral(v) : QStringLiteral("fail")) + QStringLiteral(" | steps ") +
           QString::number(budget.Remaining) + QStringLiteral(" | ids ") +
           QString::number(NextScriptReferenceId() - idsBefore);
  };
  for (const auto &c : cases) {
    const QString expression = QString::fromUtf8(c.Expression);
    // Built with nothing kept, for x = 1 and x = 5.
    QString fresh[2];
    // The reference results are made with the cache off and a new environment for each value of x.
    SetScriptExpressionCacheEnabled(false);
    for (int k = 0; k < 2; ++k) {
      TSimpleEventEnvironment env;
      Declare(env, "x", k == 0 ? "1" : "5", TSimpleEventBindingKind::sebkLet);
      fresh[k] = build(expression, env);
      // The blank added to the expected literal marks its end, since the result goes on with the
      // steps.
      EXPECT_TRUE(fresh[k].startsWith(QString::fromUtf8(k == 0 ? c.WithOne : c.WithFive) + u' ')) << fresh[k].toStdString();
    }
    // The same with kept parses and collections, x changed in between.
    SetScriptExpressionCacheEnabled(true);
    // This time one environment lasts through both values of x, so the kept parses and collections
    // are in use when x changes.
    TSimpleEventEnvironment env;
    Declare(env, "x", "1", TSimpleEventBindingKind::sebkLet);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(build(expression, env), fresh[0]) << c.Expression;
    // From here [x, 2] must give 5 and 2. A Set kept by the argument's text alone would still hold
    // the 1.
    ASSERT_TRUE(env.Assign("x", MakeScriptNumber(5), false));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(build(expression, env), fresh[1]) << c.Expression;
  }
}

// The cache has separate caps for entries, characters and nodes. Each part below uses texts shaped
// to press on one of them, and checks the usage after every step and not just at the end.
TEST(HtmlScriptEval, KeptParsesAreBounded)
{
  // Starts from an empty cache; the exact counts of 0 and 1 below depend on it.
  SetScriptExpressionCacheEnabled(false);
  SetScriptExpressionCacheEnabled(true);
  qsizetype entries = 0, chars = 0, nodes = 0;
  TSimpleEventValue v;
  // A text is kept from its second evaluation on; one evaluated once is only read.
  ASSERT_TRUE(EvaluateScriptExpression(QStringLiteral("40 + 2"), {}, {}, v, nullptr));
  ScriptExpressionCacheUsage(entries, chars, nodes);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(ScriptValueToText(v), QStringLiteral("42"));
  ASSERT_TRUE(EvaluateScriptExpression(QStringLiteral("40 + 2"), {}, {}, v, nullptr));
  ScriptExpressionCacheUsage(entries, chars, nodes);
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(ScriptValueToText(v), QStringLiteral("42"));
  // Many short texts, each evaluated twice: the entry count stays at its cap.
  for (int i = 0; i < 3 * KScriptExpressionCacheMaxEntries; ++i) {
    // Evaluated twice because the first time does not keep the text, so each number really claims
    // an entry. With three times as many texts as entries, older ones have to make room.
    ASSERT_TRUE(EvaluateScriptExpression(QString::number(i) + QStringLiteral(" + 1"), {}, {}, v, nullptr));
    ASSERT_TRUE(EvaluateScriptExpression(QString::number(i) + QStringLiteral(" + 1"), {}, {}, v, nullptr));
    ScriptExpressionCacheUsage(entries, chars, nodes);
    ASSERT_LE(entries, KScriptExpressionCacheMaxEntries);
  }
  EXPECT_GT(entries, 0);
  // The last text is 3 * KScriptExpressionCacheMaxEntries - 1, plus 1, so the value is right even
  // after many entries were replaced.
  EXPECT_EQ(v.NumberValue, 3 * KScriptExpressionCacheMaxEntries);
  // Long texts: the kept characters stay at their cap; a text over the per-text limit is not kept.
  const QString padding(KScriptExpressionCacheMaxTextLength - 20, u' ');
  // The padding leaves 20 characters free, and the numbers up to 599 need three, so each text
  // stays within the length allowed for one text.
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(EvaluateScriptExpression(QString::number(i) + padding, {}, {}, v, nullptr));
    ASSERT_TRUE(EvaluateScriptExpression(QString::number(i) + padding, {}, {}, v, nullptr));
    ScriptExpressionCacheUsage(entries, chars, nodes);
    ASSERT_LE(chars, KScriptExpressionCacheMaxChars);
  }
  // The text that follows is one character over the limit for a single text. It is evaluated
  // twice, since a single evaluation would not be kept in any case.
  const qsizetype before = entries;
  for (int twice = 0; twice < 2; ++twice)
    ASSERT_TRUE(EvaluateScriptExpression(u'1' + QString(KScriptExpressionCacheMaxTextLength, u' '), {}, {}, v, nullptr));
  ScriptExpressionCacheUsage(entries, chars, nodes);
  EXPECT_EQ(entries, before);
  // Dense texts (a node for nearly every character): the kept nodes stay at their cap.
  qsizetype mostNodes = 0;
  for (int i = 0; i < 200; ++i) {
    // At most three digits and KScriptExpressionCacheMaxTextLength - 8 further characters, so the
    // text is still short enough to be kept.
    const QString dense = QString::number(i) + QStringLiteral("+1").repeated(KScriptExpressionCacheMaxTextLength / 2 - 4);
    ASSERT_TRUE(EvaluateScriptExpression(dense, {}, {}, v, nullptr)) << i;
    ASSERT_TRUE(EvaluateScriptExpression(dense, {}, {}, v, nullptr)) << i;
    ScriptExpressionCacheUsage(entries, chars, nodes);
    ASSERT_LE(nodes, KScriptExpressionCacheMaxNodes);
    // The peak is recorded because the count can fall when entries are dropped, and the value
    // after the last text need not be the highest.
    mostNodes = std::max(mostNodes, nodes);
  }
  EXPECT_GT(mostNodes, KScriptExpressionCacheMaxNodes / 2) << "the node cap is what bounds these texts";
  // Off empties it.
  SetScriptExpressionCacheEnabled(false);
  // All three totals must return to zero, or later entries would be counted on top of what is
  // left.
  ScriptExpressionCacheUsage(entries, chars, nodes);
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(chars, 0);
  EXPECT_EQ(nodes, 0);
  // Restores the default, which another test here asserts at its start.
  SetScriptExpressionCacheEnabled(true);
}
