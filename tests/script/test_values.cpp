/*
 * Pins down how the value layer of a Pascal script engine behaves: building values, reading and
 * writing them as text, converting, coercing, copying, comparing and calculating, plus the form of
 * its error objects. Tests build values with the TkpsValue factories and, where a declared type
 * matters, describe that type in local TkpsType objects linked by address. Successful results are
 * compared directly, while failing calls go through RuntimeMessage, which turns the raised error
 * into its text. The German messages are matched word for word, so rewording one in the engine
 * breaks a test here. No test leaves state behind for another, so they can run in any order.
 */
#include "script/kivPascalScript.Values.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QObject>

#include <cmath>
#include <functional>
#include <limits>

using namespace kivPascalScript;

namespace {

// Runs AAction and returns the message of the EkpsRuntimeError it raises ("" when none).
QString RuntimeMessage(const std::function<void()> &AAction)
{
  // Just EkpsRuntimeError is caught. Any other exception leaves the helper and makes GoogleTest
  // fail the running test, so a wrong error type cannot pass as a matching message.
  try {
    AAction();
  } catch (const EkpsRuntimeError &e) {
    EXPECT_EQ(e.Line(), 0);
    EXPECT_TRUE(e.RawMessage().isEmpty());
    return e.Message();
  }
  // Expected messages are non-empty, so a call that fails to raise shows up as a mismatch against
  // this empty string.
  return QString();
}

TkpsValue StrValues(const char *AText) { return TkpsValue::FromString(QString::fromUtf8(AText)); }
// Takes the already scaled amount: Curr(15000) is 1.5 and Curr(1) is 0.0001.
TkpsValue Curr(int64_t ATenThousandths) { return TkpsValue::FromCurr(ATenThousandths); }

class TNamed : public QObject {};

}  // namespace

TEST(ScriptValues, ConstructorsSetKindAndOnePayload)
{
  EXPECT_TRUE(TkpsValue::Null().IsNull());
  // Booleans have no payload field of their own; they are stored as 1 or 0 in the integer field I.
  EXPECT_EQ(TkpsValue::FromBool(true).I, 1);
  EXPECT_EQ(TkpsValue::FromBool(false).I, 0);
  EXPECT_EQ(TkpsValue::FromInt(-7).Kind, TkpsKind::nkInt);
  EXPECT_EQ(TkpsValue::FromCurr(15000).C, 15000);
  // A null pointer becomes a plain nil value instead of an object value holding null. Tests that
  // need the latter have to set Kind by hand.
  EXPECT_TRUE(TkpsValue::FromObject(nullptr).IsNull());
  QObject o;
  EXPECT_EQ(TkpsValue::FromObject(&o).Obj, &o);
  EXPECT_TRUE(TkpsValue::FromInt(1).IsNumeric());
  EXPECT_TRUE(TkpsValue::FromFloat(1).IsNumeric());
  EXPECT_TRUE(Curr(1).IsNumeric());
  // Booleans and numeric strings convert to numbers on request, yet they do not count as numeric
  // kinds.
  EXPECT_FALSE(TkpsValue::FromBool(true).IsNumeric());
  EXPECT_FALSE(StrValues("1").IsNumeric());

  TkpsValue a = TkpsValue::NewArray(3);
  // An assertion that stops the test, since the following lines dereference this pointer.
  ASSERT_NE(a.ArrayData(), nullptr);
  EXPECT_EQ(a.ArrayData()->GetCount(), 3);
  EXPECT_EQ(a.ArrayData()->GetLow(), 0);
  // NewArray creates an untyped array: without an element type, new elements start as nil.
  EXPECT_EQ(a.ArrayData()->GetElemType(), nullptr);
  EXPECT_TRUE(a.ArrayData()->ItemPtr(2)->IsNull());
  // Asking for the wrong kind of data yields null instead of raising, so callers can probe a value
  // this way.
  EXPECT_EQ(a.RecordData(), nullptr);
}

TEST(ScriptValues, KindNames)
{
  // These names also end up inside error texts such as "Integer ist kein Objekt.", so changing one
  // alters messages checked in later tests.
  const std::pair<TkpsKind, const char *> cases[] = {
      {TkpsKind::nkNull, "nil"},       {TkpsKind::nkBool, "Boolean"}, {TkpsKind::nkInt, "Integer"},
      {TkpsKind::nkFloat, "Double"},   {TkpsKind::nkCurr, "Currency"}, {TkpsKind::nkString, "String"},
      {TkpsKind::nkArray, "Array"},    {TkpsKind::nkRecord, "Record"}, {TkpsKind::nkObject, "Objekt"},
      {TkpsKind::nkRoutine, "Routine"}};
  for (const auto &[kind, name] : cases)
    EXPECT_EQ(KpsKindName(kind), QString::fromLatin1(name));
}

TEST(ScriptValues, TextForms)
{
  // Output carries at most 15 significant digits, which hides binary noise: 0.1 + 0.2 is stored as
  // 0.30000000000000004 but prints as 0.3. The pairs around the switch to exponent form mark its
  // limits: 123456789012345 stays plain while 1E15 does not, and 0.0001 stays plain while 1E-5
  // does not.
  const std::pair<double, const char *> floats[] = {
      {0.1, "0.1"},        {1E20, "1E20"},       {1E15, "1E15"},       {1E-5, "1E-5"},
      {1.5E-6, "1.5E-6"},  {0.0001, "0.0001"},   {0, "0"},             {-2.5, "-2.5"},
      {123456789012345.0, "123456789012345"},    {0.1 + 0.2, "0.3"},   {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},            {-1.25E-300, "-1.25E-300"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"}};
  for (const auto &[value, text] : floats)
    EXPECT_EQ(KpsFloatToText(value), QString::fromLatin1(text)) << value;

  // Trailing zeros of the four decimals are dropped, so 15000 gives 1.5 and 20000 gives 2. For -1
  // the sign must survive although the whole part is 0. The int64 minimum is listed because its
  // absolute value does not fit into int64, so simply negating it first would overflow.
  const std::pair<int64_t, const char *> currencies[] = {
      {20000, "2"}, {15000, "1.5"}, {1, "0.0001"}, {-15000, "-1.5"}, {0, "0"}, {-1, "-0.0001"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
      {std::numeric_limits<int64_t>::max(), "922337203685477.5807"}};
  for (const auto &[value, text] : currencies)
    EXPECT_EQ(KpsCurrToText(value), QString::fromLatin1(text));
}

TEST(ScriptValues, ReadingNumbersFromText)
{
  struct TIntCase {
    const char *Text;
    bool Ok;
    int64_t Value;
  };
  // Outer whitespace is ignored, inner whitespace is not. Hexadecimal text is read as a 64-bit
  // pattern, so sixteen F digits give -1, whereas decimal text is range-checked and fails one past
  // the int64 maximum. A sign or prefix without digits is no number.
  const TIntCase ints[] = {
      {" 42 ", true, 42},
      {"\t-17\r\n", true, -17},
      {"+5", true, 5},
      {"$10", true, 16},
      {"0x1f", true, 31},
      {"X1F", true, 31},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$0000000000000000001", true, 1},  // leading zeros are not significant
      {"$1FFFFFFFFFFFFFFFF", false, 0},   // 17 significant digits
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"42.0", false, 0},
      {"", false, 0},
      {"$", false, 0},
      {"1 2", false, 0},
      {"-", false, 0},
  };
  for (const TIntCase &c : ints) {
    int64_t v = 0;
    EXPECT_EQ(KpsTryTextToInt(QString::fromUtf8(c.Text), v), c.Ok) << c.Text;
    // The output variable is checked after success only; these tests promise nothing about its
    // content after a failure.
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }

  struct TFloatCase {
    const char *Text;
    bool Ok;
    double Value;
  };
  // The decimal separator is a point whatever the locale's habit, so "1,5" fails. A magnitude too
  // small for a double quietly becomes 0, while one too large is a failure.
  const TFloatCase floats[] = {
      {"1.5", true, 1.5}, {" -2e3 ", true, -2000}, {"2E-2", true, 0.02}, {".5", true, 0.5},
      {"1e-400", true, 0}, {"1e400", false, 0},    {"1,5", false, 0},     {"abc", false, 0},
      {"1e", false, 0},   {"", false, 0},           {"e5", false, 0}};
  for (const TFloatCase &c : floats) {
    // Starts at a value no case expects, so that "1e-400" proves the function really wrote its 0.
    double v = -1;
    EXPECT_EQ(KpsTryTextToFloat(QString::fromUtf8(c.Text), v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }

  struct TCurrCase {
    const char *Text;
    bool Ok;
    int64_t Value;
  };
  // Text is scaled by 10000 and rounded to a whole number: 1.23456 becomes 12345.6 and then 12346.
  // In "0.000051" the scaled value 0.51 lies above the tie and rounds up to 1. One ten-thousandth
  // past the maximum is refused instead of wrapping.
  const TCurrCase currs[] = {
      {"1.23456", true, 12346},
      {"0.00005", true, 0},   // tie goes to even
      {"0.00015", true, 2},   // tie goes to even
      {"0.000051", true, 1},
      {"-1.5", true, -15000},
      {"922337203685477.5807", true, std::numeric_limits<int64_t>::max()},
      {"922337203685477.5808", false, 0},
      {"1e3", true, 10000000},
      {"1e-10", true, 0},
      {"x", false, 0},
  };
  for (const TCurrCase &c : currs) {
    int64_t v = -1;
    EXPECT_EQ(KpsTryTextToCurr(QString::fromUtf8(c.Text), v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
}

TEST(ScriptValues, AsBool)
{
  // The words are recognised regardless of case, and empty text counts as false.
  EXPECT_TRUE(StrValues("TRUE").AsBool());
  EXPECT_FALSE(StrValues("False").AsBool());
  EXPECT_FALSE(StrValues("").AsBool());
  EXPECT_FALSE(TkpsValue::Null().AsBool());
  EXPECT_TRUE(TkpsValue::FromInt(-3).AsBool());
  EXPECT_FALSE(TkpsValue::FromFloat(0).AsBool());
  // The smallest currency amount, 0.0001, is still non-zero and therefore true; going through a
  // rounded integer would lose it.
  EXPECT_TRUE(Curr(1).AsBool());
  QObject o;
  EXPECT_TRUE(TkpsValue::FromObject(&o).AsBool());
  // Unlike number parsing, the boolean reading does not trim, so a leading space makes the text
  // invalid. The message quotes the text to make such a space visible.
  EXPECT_EQ(RuntimeMessage([] { StrValues(" true").AsBool(); }), QString::fromUtf8("\" true\" ist kein Wahrheitswert."));
  EXPECT_EQ(RuntimeMessage([] { TkpsValue::NewArray(1).AsBool(); }), QString::fromUtf8("Array ist kein Wahrheitswert."));
  EXPECT_EQ(RuntimeMessage([] { TkpsValue::FromRoutine(1).AsBool(); }),
            QString::fromUtf8("Routine ist kein Wahrheitswert."));
}

TEST(ScriptValues, NumericConversions)
{
  // A float or currency converts to an integer only when it is whole. Fractions raise an error,
  // listed below, so that a script has to choose Round or Trunc itself.
  EXPECT_EQ(TkpsValue::FromFloat(2.0).AsInt(), 2);
  EXPECT_EQ(TkpsValue::FromFloat(-2.0).AsInt(), -2);
  EXPECT_EQ(Curr(30000).AsInt(), 3);
  EXPECT_EQ(StrValues(" 42 ").AsInt(), 42);
  EXPECT_EQ(StrValues("$10").AsInt(), 16);
  EXPECT_EQ(TkpsValue::Null().AsInt(), 0);
  EXPECT_EQ(TkpsValue::FromBool(true).AsInt(), 1);
  // Scaling gives 12345.6, which is rounded to 12346 and not cut off.
  EXPECT_EQ(TkpsValue::FromFloat(1.23456).AsCurr(), 12346);
  // Whole numbers and booleans are multiplied by 10000 on the way to currency, so True becomes
  // 1.0000.
  EXPECT_EQ(TkpsValue::FromBool(true).AsCurr(), 10000);
  EXPECT_EQ(TkpsValue::FromInt(-3).AsCurr(), -30000);
  EXPECT_EQ(StrValues("2.5").AsCurr(), 25000);
  EXPECT_DOUBLE_EQ(Curr(15000).AsFloat(), 1.5);
  EXPECT_DOUBLE_EQ(StrValues("2E-2").AsFloat(), 0.02);
  EXPECT_DOUBLE_EQ(TkpsValue::FromInt(7).AsFloat(), 7.0);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The wording depends on the source: a fractional number points to Round/Trunc, text is quoted
  // exactly as given including its spaces, and kinds without a numeric reading are named by kind.
  // 9223372036854775808.0 is 2^63, the first double above the int64 range; its message shows the
  // value shortened to 15 digits.
  const std::pair<std::function<void()>, const char *> errors[] = {
      {[] { TkpsValue::FromFloat(2.5).AsInt(); }, "2.5 ist keine Ganzzahl (Round/Trunc verwenden)."},
      {[] { Curr(15000).AsInt(); }, "1.5 ist keine Ganzzahl (Round/Trunc verwenden)."},
      {[] { StrValues("42.0").AsInt(); }, "\"42.0\" ist keine Ganzzahl."},
      {[] { StrValues(" x ").AsInt(); }, "\" x \" ist keine Ganzzahl."},
      {[] { StrValues("abc").AsFloat(); }, "\"abc\" ist keine Zahl."},
      {[] { StrValues("abc").AsCurr(); }, "\"abc\" ist keine Zahl."},
      {[] { TkpsValue::NewArray(0).AsInt(); }, "Array ist keine Zahl."},
      {[] { TkpsValue::NewArray(0).AsFloat(); }, "Array ist keine Zahl."},
      {[] { TkpsValue::FromRoutine(0).AsCurr(); }, "Routine ist keine Zahl."},
      // values no integer or currency can hold fail instead of producing garbage
      {[nan] { TkpsValue::FromFloat(nan).AsInt(); }, "NAN lässt sich nicht in eine Ganzzahl umwandeln."},
      {[inf] { TkpsValue::FromFloat(-inf).AsInt(); }, "-INF lässt sich nicht in eine Ganzzahl umwandeln."},
      {[] { TkpsValue::FromFloat(1E19).AsInt(); }, "1E19 lässt sich nicht in eine Ganzzahl umwandeln."},
      {[] { TkpsValue::FromFloat(9223372036854775808.0).AsInt(); },
       "9.22337203685478E18 lässt sich nicht in eine Ganzzahl umwandeln."},
      {[nan] { TkpsValue::FromFloat(nan).AsCurr(); }, "NAN lässt sich nicht in Currency umwandeln."},
      {[] { TkpsValue::FromFloat(1E15).AsCurr(); }, "1E15 lässt sich nicht in Currency umwandeln."},
      {[] { TkpsValue::FromInt(922337203685478).AsCurr(); },
       "922337203685478 lässt sich nicht in Currency umwandeln."},
  };
  for (const auto &[action, message] : errors)
    EXPECT_EQ(RuntimeMessage(action), QString::fromUtf8(message));
  // The largest whole floats inside the range still convert.
  EXPECT_EQ(TkpsValue::FromFloat(-9223372036854775808.0).AsInt(), std::numeric_limits<int64_t>::min());
  // The largest whole number currency can hold: times 10000 it gives 9223372036854770000, just
  // below the int64 maximum. The next integer, 922337203685478, would need 9223372036854780000 and
  // is among the errors above.
  EXPECT_EQ(TkpsValue::FromInt(922337203685477).AsCurr(), 9223372036854770000);
}

TEST(ScriptValues, AsStringDescribeAndAsObject)
{
  EXPECT_EQ(TkpsValue::NewArray(3).AsString(), QStringLiteral("(Array, 3 Elemente)"));
  EXPECT_EQ(TkpsValue::FromFloat(0.1).AsString(), QStringLiteral("0.1"));
  EXPECT_EQ(TkpsValue::FromFloat(1E20).AsString(), QStringLiteral("1E20"));
  EXPECT_EQ(Curr(20000).AsString(), QStringLiteral("2"));
  EXPECT_EQ(TkpsValue::FromBool(true).AsString(), QStringLiteral("True"));
  EXPECT_EQ(TkpsValue::FromBool(false).AsString(), QStringLiteral("False"));
  // Plain nil turns into empty text, whereas an object value without a pointer reads "nil".
  EXPECT_EQ(TkpsValue::Null().AsString(), QString());
  EXPECT_EQ(TkpsValue::FromRoutine(2).AsString(), QStringLiteral("(Routine)"));
  // Built by hand because FromObject(nullptr) would return a plain nil value and miss this case.
  TkpsValue nilObject;
  nilObject.Kind = TkpsKind::nkObject;
  EXPECT_EQ(nilObject.AsString(), QStringLiteral("nil"));
  QObject o;
  // An object is shown by its class name, not by its address or object name.
  EXPECT_EQ(TkpsValue::FromObject(&o).AsString(), QStringLiteral("QObject"));

  // Describe puts text in single quotes but does not double a quote inside it, so the result is
  // meant for display and is not a valid Pascal literal.
  EXPECT_EQ(StrValues("O'Neil").Describe(), QStringLiteral("'O'Neil'"));
  EXPECT_EQ(TkpsValue::FromInt(5).Describe(), QStringLiteral("5"));

  // Nil is accepted as an object and gives a null pointer; callers must check for that, as no
  // error is raised.
  EXPECT_EQ(TkpsValue::Null().AsObject(), nullptr);
  EXPECT_EQ(TkpsValue::FromObject(&o).AsObject(), &o);
  EXPECT_EQ(RuntimeMessage([] { TkpsValue::FromInt(1).AsObject(); }), QStringLiteral("Integer ist kein Objekt."));
}

TEST(ScriptValues, DefaultValues)
{
  TkpsType intType(TkpsTypeKind::ntInt, "Integer");
  TkpsType strType(TkpsTypeKind::ntString, "String");
  TkpsType dateType(TkpsTypeKind::ntDateTime, "TDateTime");
  TkpsType currType(TkpsTypeKind::ntCurr, "Currency");
  TkpsType objType(TkpsTypeKind::ntObject, "TObject");
  TkpsType boolType(TkpsTypeKind::ntBool, "Boolean");
  // Both a missing type and an object type start as nil, so nil alone does not tell the two apart.
  EXPECT_TRUE(KpsDefaultValue(nullptr).IsNull());
  EXPECT_TRUE(KpsDefaultValue(&objType).IsNull());
  EXPECT_EQ(KpsDefaultValue(&intType).Kind, TkpsKind::nkInt);
  EXPECT_EQ(KpsDefaultValue(&strType).Kind, TkpsKind::nkString);
  // Date-time has no value kind of its own and is kept as a float.
  EXPECT_EQ(KpsDefaultValue(&dateType).Kind, TkpsKind::nkFloat);
  EXPECT_EQ(KpsDefaultValue(&currType).Kind, TkpsKind::nkCurr);
  EXPECT_EQ(KpsDefaultValue(&boolType).Kind, TkpsKind::nkBool);

  TkpsType rec(TkpsTypeKind::ntRecord, "TPunkt");
  // Fields and ElemType hold addresses of other local descriptions, so those must stay alive as
  // long as this one is used.
  rec.Fields = {{"X", &intType}, {"Name", &strType}};
  TkpsType staticArr(TkpsTypeKind::ntArray, "");
  staticArr.IsStatic = true;
  staticArr.StaticLow = 1;
  staticArr.StaticHigh = 3;
  staticArr.ElemType = &rec;
  TkpsValue arr = KpsDefaultValue(&staticArr);
  ASSERT_EQ(arr.Kind, TkpsKind::nkArray);
  // Both bounds are inclusive: 1..3 gives three elements. ItemPtr below still counts from 0,
  // whatever the low bound is.
  EXPECT_EQ(arr.ArrayData()->GetCount(), 3);
  EXPECT_EQ(arr.ArrayData()->GetLow(), 1);
  // one separate record per element
  IkpsRecord *r0 = arr.ArrayData()->ItemPtr(0)->RecordData();
  IkpsRecord *r1 = arr.ArrayData()->ItemPtr(1)->RecordData();
  ASSERT_TRUE(r0 && r1);
  EXPECT_NE(r0, r1);
  EXPECT_EQ(r0->FieldPtr(0)->Kind, TkpsKind::nkInt);
  EXPECT_EQ(r0->FieldPtr(1)->Kind, TkpsKind::nkString);
  // Field lookup ignores case, as Pascal identifiers do, and returns -1 for an unknown name.
  EXPECT_EQ(rec.FieldIndex("name"), 1);
  EXPECT_EQ(rec.FieldIndex("Y"), -1);

  TkpsType dynArr(TkpsTypeKind::ntArray, "");
  dynArr.ElemType = &intType;
  // Without IsStatic the array starts empty. It remembers its element type, so elements added by
  // SetCount begin as typed defaults, here Integer, instead of nil.
  TkpsValue d = KpsDefaultValue(&dynArr);
  EXPECT_EQ(d.ArrayData()->GetCount(), 0);
  d.ArrayData()->SetCount(2);
  EXPECT_EQ(d.ArrayData()->ItemPtr(1)->Kind, TkpsKind::nkInt);
}

TEST(ScriptValues, ArrayBoundsAndLength)
{
  // Three elements with low bound 1, so a script sees the indexes 1..3.
  TkpsArrayData data(3, 1, nullptr);
  // ItemPtr takes a zero-based position, but the message adds the low bound back to show the
  // script's own index: position 4 is reported as 5, and position -1 as 0.
  EXPECT_EQ(RuntimeMessage([&] { data.ItemPtr(5 - 1); }), QString::fromUtf8("Arrayindex 5 außerhalb des Bereichs 1..3."));
  EXPECT_EQ(RuntimeMessage([&] { data.ItemPtr(-1); }), QString::fromUtf8("Arrayindex 0 außerhalb des Bereichs 1..3."));
  *data.ItemPtr(0) = TkpsValue::FromInt(11);
  // Fetched before the length changes to show that growing does not move existing elements, so
  // pointers to them stay valid.
  TkpsValue *first = data.ItemPtr(0);
  // A refused length must leave the array as it was; the count is still 3 afterwards.
  EXPECT_EQ(RuntimeMessage([&] { data.SetCount(-1); }), QString::fromUtf8("Negative Arraylänge."));
  EXPECT_EQ(data.GetCount(), 3);
  data.SetCount(1000);  // growing keeps the element where it was
  EXPECT_EQ(first, data.ItemPtr(0));
  EXPECT_EQ(first->I, 11);
  data.SetCount(1);
  EXPECT_EQ(data.GetCount(), 1);
  EXPECT_EQ(data.ItemPtr(0)->I, 11);
  // With no elements the upper bound is low + count - 1 = -1, so even position 0 is out of range.
  TkpsArrayData empty(0, 0, nullptr);
  EXPECT_EQ(RuntimeMessage([&] { empty.ItemPtr(0); }), QString::fromUtf8("Arrayindex 0 außerhalb des Bereichs 0..-1."));
}

TEST(ScriptValues, CopySemantics)
{
  TkpsType intType(TkpsTypeKind::ntInt, "Integer");
  TkpsType inner(TkpsTypeKind::ntRecord, "TInner");
  inner.Fields = {{"V", &intType}};
  TkpsType dynArr(TkpsTypeKind::ntArray, "");
  dynArr.ElemType = &intType;
  TkpsType outer(TkpsTypeKind::ntRecord, "TOuter");
  outer.Fields = {{"Sub", &inner}, {"List", &dynArr}};

  TkpsValue source = KpsDefaultValue(&outer);
  // The list field starts empty and needs one element for the sharing check below.
  source.RecordData()->FieldPtr(1)->ArrayData()->SetCount(1);
  // Copying a record creates new storage and goes on into nested records, but an array field keeps
  // pointing to the same data.
  TkpsValue copy = KpsCopyValue(source);
  EXPECT_NE(copy.Ref, source.Ref);
  // nested record: copied
  copy.RecordData()->FieldPtr(0)->RecordData()->FieldPtr(0)->I = 99;
  // Still the Integer default: the 99 went into the copy's own nested record.
  EXPECT_EQ(source.RecordData()->FieldPtr(0)->RecordData()->FieldPtr(0)->I, 0);
  // array inside the record: shared
  *copy.RecordData()->FieldPtr(1)->ArrayData()->ItemPtr(0) = TkpsValue::FromInt(5);
  EXPECT_EQ(source.RecordData()->FieldPtr(1)->ArrayData()->ItemPtr(0)->I, 5);

  // arrays are shared, also static ones
  TkpsValue a = TkpsValue::NewArray(2);
  // For a bare array the copy is a second reference, so a write through b shows up in a.
  TkpsValue b = KpsCopyValue(a);
  *b.ArrayData()->ItemPtr(1) = TkpsValue::FromInt(3);
  EXPECT_EQ(a.ArrayData()->ItemPtr(1)->I, 3);
  EXPECT_EQ(KpsCopyValue(StrValues("x")).S, QStringLiteral("x"));
}

TEST(ScriptValues, Coercion)
{
  TkpsType charType(TkpsTypeKind::ntChar, "Char");
  TkpsType intType(TkpsTypeKind::ntInt, "Integer");
  TkpsType currType(TkpsTypeKind::ntCurr, "Currency");
  TkpsType strType(TkpsTypeKind::ntString, "String");
  TkpsType boolType(TkpsTypeKind::ntBool, "Boolean");
  TkpsType floatType(TkpsTypeKind::ntFloat, "Double");
  TkpsType objType(TkpsTypeKind::ntObject, "TObject");
  TkpsType arrType(TkpsTypeKind::ntArray, "");
  arrType.IsStatic = true;
  arrType.StaticLow = 2;
  arrType.StaticHigh = 4;
  TkpsType recA(TkpsTypeKind::ntRecord, "TA");
  TkpsType recB(TkpsTypeKind::ntRecord, "TB");

  EXPECT_EQ(KpsCoerceValue(StrValues("a"), &charType).S, QStringLiteral("a"));
  // Char accepts empty text as well as a single character; the two-character "ab" is among the
  // errors below.
  EXPECT_EQ(KpsCoerceValue(StrValues(""), &charType).S, QString());
  EXPECT_EQ(KpsCoerceValue(TkpsValue::FromFloat(3.0), &intType).I, 3);
  EXPECT_EQ(KpsCoerceValue(TkpsValue::FromInt(2), &currType).C, 20000);
  EXPECT_EQ(KpsCoerceValue(TkpsValue::FromInt(2), &strType).S, QStringLiteral("2"));
  EXPECT_EQ(KpsCoerceValue(StrValues("true"), &boolType).Kind, TkpsKind::nkBool);
  EXPECT_EQ(KpsCoerceValue(TkpsValue::FromInt(2), &floatType).Kind, TkpsKind::nkFloat);
  // No target type means no conversion, so the value keeps its kind.
  EXPECT_EQ(KpsCoerceValue(TkpsValue::FromInt(2), nullptr).Kind, TkpsKind::nkInt);
  EXPECT_TRUE(KpsCoerceValue(TkpsValue::Null(), &objType).IsNull());

  // Nil given to a static array type produces a new default array with the declared bounds, here
  // 2..4 with three elements.
  TkpsValue fresh = KpsCoerceValue(TkpsValue::Null(), &arrType);
  ASSERT_EQ(fresh.Kind, TkpsKind::nkArray);
  EXPECT_EQ(fresh.ArrayData()->GetCount(), 3);
  EXPECT_EQ(fresh.ArrayData()->GetLow(), 2);
  TkpsValue shared = TkpsValue::NewArray(7);
  // A value that is already an array passes through by reference. Its length of 7 is not compared
  // with the three declared elements.
  EXPECT_EQ(KpsCoerceValue(shared, &arrType).Ref, shared.Ref);

  TkpsValue ra = KpsDefaultValue(&recA);
  TkpsValue coerced = KpsCoerceValue(ra, &recA);
  EXPECT_EQ(coerced.Kind, TkpsKind::nkRecord);
  EXPECT_NE(coerced.Ref, ra.Ref);  // records are values

  // Record types match by identity, not by shape: TA and TB both have no fields, yet a TA value is
  // refused for TB. The integer case shows that coercion applies the same strict whole-number rule
  // as AsInt.
  const std::pair<std::function<void()>, const char *> errors[] = {
      {[&] { KpsCoerceValue(StrValues("ab"), &charType); }, "'ab' ist kein einzelnes Zeichen."},
      {[&] { KpsCoerceValue(TkpsValue::FromInt(10), &charType); }, "10 ist kein einzelnes Zeichen."},
      {[&] { KpsCoerceValue(ra, &recB); }, "Record passt nicht zum Record TB."},
      {[&] { KpsCoerceValue(TkpsValue::FromInt(1), &recB); }, "Integer passt nicht zum Record TB."},
      {[&] { KpsCoerceValue(TkpsValue::FromFloat(1.9), &intType); }, "1.9 ist keine Ganzzahl (Round/Trunc verwenden)."},
      {[&] { KpsCoerceValue(TkpsValue::FromInt(1), &arrType); }, "Integer ist kein Array."},
      {[&] { KpsCoerceValue(StrValues("x"), &objType); }, "String ist kein Objekt."},
  };
  for (const auto &[action, message] : errors)
    EXPECT_EQ(RuntimeMessage(action), QString::fromUtf8(message));
}

TEST(ScriptValues, Comparison)
{
  struct TCase {
    TkpsValue A, B;
    int Expected;
  };
  // Text compares by character code, so "B" sorts before "a", and "10" comes before 9 because '1'
  // precedes '9'. Between numbers, nil counts as 0 and tiny float differences are ignored. Int64
  // minimum against maximum guards against comparing by subtraction, which would overflow.
  const TCase cases[] = {
      {StrValues("B"), StrValues("a"), -1},
      {StrValues("a"), StrValues("a"), 0},
      {StrValues("10"), TkpsValue::FromInt(9), -1},  // a string involved: both compare as text
      {TkpsValue::FromFloat(0.1 + 0.2), TkpsValue::FromFloat(0.3), 0},
      {TkpsValue::FromInt(std::numeric_limits<int64_t>::min()), TkpsValue::FromInt(std::numeric_limits<int64_t>::max()), -1},
      {TkpsValue::FromInt(3), Curr(30000), 0},
      {TkpsValue::FromBool(true), TkpsValue::FromInt(1), 0},
      {Curr(1), Curr(2), -1},
      {TkpsValue::FromInt(2), TkpsValue::FromFloat(1.5), 1},
      {TkpsValue::Null(), TkpsValue::FromInt(0), 0},
      {TkpsValue::Null(), TkpsValue::FromFloat(-1), 1},
      // integers beyond the currency range compare without a conversion error
      {TkpsValue::FromInt(std::numeric_limits<int64_t>::max()), TkpsValue::FromBool(true), 1},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(KpsCompareValues(c.A, c.B), c.Expected) << qPrintable(c.A.Describe()) << " " << qPrintable(c.B.Describe());
    // Swapping the operands must flip the sign, otherwise sorting with this function would be
    // inconsistent.
    EXPECT_EQ(KpsCompareValues(c.B, c.A), -c.Expected);
  }
  EXPECT_EQ(RuntimeMessage([] { KpsCompareValues(TkpsValue::NewArray(1), TkpsValue::FromInt(1)); }),
            QStringLiteral("Array und Integer lassen sich nicht vergleichen."));
  QObject o;
  // Objects have no order, so even nil against an object raises; KpsValuesEqual is the one that
  // handles objects.
  EXPECT_EQ(RuntimeMessage([&] { KpsCompareValues(TkpsValue::Null(), TkpsValue::FromObject(&o)); }),
            QStringLiteral("nil und Objekt lassen sich nicht vergleichen."));
}

TEST(ScriptValues, Equality)
{
  TkpsValue nilObject;
  nilObject.Kind = TkpsKind::nkObject;
  QObject o1, o2;
  TkpsType rec(TkpsTypeKind::ntRecord, "R");
  TkpsValue r1 = KpsDefaultValue(&rec);
  TkpsValue r2 = KpsDefaultValue(&rec);
  TkpsValue arr = TkpsValue::NewArray(2);
  struct TCase {
    TkpsValue A, B;
    bool Equal;
  };
  // Equality is stricter than comparison. Nil equals only nil or an empty object value, although
  // comparing nil with 0 yields 0, and text never equals a number or boolean in these cases.
  // Numeric kinds and booleans still match across kinds by value. Arrays and records are equal
  // only when they are the same instance: r1 and r2 have identical content but differ.
  const TCase cases[] = {
      {TkpsValue::FromObject(nullptr), nilObject, true},
      {TkpsValue::Null(), TkpsValue::Null(), true},
      {TkpsValue::Null(), TkpsValue::FromInt(0), false},
      {TkpsValue::Null(), StrValues(""), false},
      {TkpsValue::FromObject(&o1), TkpsValue::FromObject(&o1), true},
      {TkpsValue::FromObject(&o1), TkpsValue::FromObject(&o2), false},
      {StrValues("1"), TkpsValue::FromInt(1), false},
      {TkpsValue::FromInt(1), TkpsValue::FromFloat(1.0), true},
      {TkpsValue::FromBool(true), TkpsValue::FromInt(1), true},
      {TkpsValue::FromBool(true), StrValues("True"), false},
      {TkpsValue::FromBool(true), TkpsValue::FromBool(false), false},
      {r1, r2, false},
      {r1, r1, true},
      {arr, arr, true},
      {arr, TkpsValue::NewArray(2), false},
      {TkpsValue::FromRoutine(1), TkpsValue::FromRoutine(1), true},
      {TkpsValue::FromRoutine(1), TkpsValue::FromRoutine(2), false},
      {StrValues("a"), StrValues("A"), false},
      {Curr(10000), TkpsValue::FromFloat(1.0), true},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(KpsValuesEqual(c.A, c.B), c.Equal) << qPrintable(c.A.Describe()) << " = " << qPrintable(c.B.Describe());
    // Equality must not depend on operand order, so each pair is also checked swapped.
    EXPECT_EQ(KpsValuesEqual(c.B, c.A), c.Equal);
  }
}

TEST(ScriptValues, ArithmeticHasNoUndefinedBehaviour)
{
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Integer results wrap around in 64 bits, whereas plain signed overflow in C++ is undefined.
  // Doubling the maximum gives 2^64 - 2, which reads as -2.
  EXPECT_EQ(KpsIntAdd(kMax, 1), kMin);
  EXPECT_EQ(KpsIntSub(kMin, 1), kMax);
  EXPECT_EQ(KpsIntMul(kMax, 2), -2);
  EXPECT_EQ(KpsIntNeg(kMin), kMin);
  // The true quotient 2^63 does not fit, and the plain C++ division would be undefined and traps
  // on common processors. The wrapped result is the minimum itself, with remainder 0.
  EXPECT_EQ(KpsIntDiv(kMin, -1), kMin);
  EXPECT_EQ(KpsIntMod(kMin, -1), 0);
  // Division truncates towards zero and the remainder takes the sign of the dividend: -7 = -3 * 2
  // - 1.
  EXPECT_EQ(KpsIntDiv(-7, 2), -3);
  EXPECT_EQ(KpsIntMod(-7, 2), -1);
  // The shift count is taken modulo 64, so 65 shifts by 1.
  EXPECT_EQ(KpsIntShl(1, 65), 2);
  // The right shift fills with zeros instead of the sign bit: of 64 set bits four remain, which is
  // 15.
  EXPECT_EQ(KpsIntShr(-1, 60), 15);
  EXPECT_EQ(RuntimeMessage([] { KpsIntDiv(1, 0); }), QStringLiteral("Division durch null."));

  // Both operands are scaled by 10000, so the product must be divided by 10000 once: 225000000
  // becomes 22500.
  EXPECT_EQ(KpsCurrMul(15000, 15000), 22500);       // 1.5 * 1.5
  EXPECT_EQ(KpsCurrMul(5, 5000), 2);                // 0.0005 * 0.5 = 0.00025 -> 0.0002 (tie to even)
  EXPECT_EQ(KpsCurrMul(15, 5000), 8);               // 0.00075 -> 0.0008
  // The dividend is scaled up once more before dividing: 100000000 / 30000 = 3333.33, rounded to
  // 3333. The negative case below gives -6666.67 and rounds to -6667.
  EXPECT_EQ(KpsCurrDiv(10000, 30000), 3333);        // 1 / 3
  EXPECT_EQ(KpsCurrDiv(-20000, 30000), -6667);
  EXPECT_EQ(KpsCurrAdd(1, 2), 3);
  // Currency never wraps here; each overflow raises. Dividing by 1 overflows too, since that
  // divisor means 0.0001 and multiplies the amount by 10000.
  const std::function<void()> overflows[] = {
      [] { KpsCurrAdd(kMax, 1); },
      [] { KpsCurrSub(kMin, 1); },
      [] { KpsCurrNeg(kMin); },
      [] { KpsCurrMul(kMax, 20000); },
      [] { KpsCurrDiv(kMax, 1); },
  };
  for (const auto &action : overflows)
    EXPECT_EQ(RuntimeMessage(action), QString::fromUtf8("Currency-Überlauf."));
  EXPECT_EQ(RuntimeMessage([] { KpsCurrDiv(1, 0); }), QStringLiteral("Division durch null."));
}

TEST(ScriptValues, DeeplyNestedArraysAreFreedWithoutRecursion)
{
  // A chain far deeper than the stack could unwind recursively.
  TkpsValue head = TkpsValue::NewArray(1);
  // Each pass puts the previous chain into a new one-element array, so the chain grows by one
  // level and head stays its only owner.
  for (int i = 0; i < 100000; ++i) {
    TkpsValue outer = TkpsValue::NewArray(1);
    *outer.ArrayData()->ItemPtr(0) = std::move(head);
    head = std::move(outer);
  }
  // A weak pointer watches the outermost array without keeping it alive.
  std::weak_ptr<IkpsData> probe = head.Ref;
  // Drops the last reference and releases all levels. The probe sees just the outermost one; that
  // the inner ones do not exhaust the stack shows in the test surviving this line.
  head = TkpsValue();
  EXPECT_TRUE(probe.expired());
}

TEST(ScriptErrors, PositionedForm)
{
  // With a known line the position is put in front of Message(), while RawMessage() keeps the bare
  // text so that it can be shown without the prefix.
  const EkpsCompileError positioned = EkpsCompileError::CreatePos("Fehler.", 3, 7);
  EXPECT_EQ(positioned.Message(), QStringLiteral("Zeile 3, Spalte 7: Fehler."));
  EXPECT_EQ(positioned.RawMessage(), QStringLiteral("Fehler."));
  EXPECT_EQ(positioned.Line(), 3);
  EXPECT_EQ(positioned.Col(), 7);
  const EkpsRuntimeError unpositioned = EkpsRuntimeError::CreatePos("Fehler.", 0, 7);
  EXPECT_EQ(unpositioned.Message(), QStringLiteral("Fehler."));
  EXPECT_EQ(unpositioned.RawMessage(), QStringLiteral("Fehler."));
  EkpsAbort abort("Stopp.");
  // The call stack is added to an existing error and does not alter its message.
  abort.SetCallStack("Main");
  EXPECT_EQ(abort.CallStack(), QStringLiteral("Main"));
  EXPECT_EQ(abort.ClassName(), QStringLiteral("EkpsAbort"));
  // An abort is also a runtime error, so a handler for EkpsRuntimeError catches it too unless an
  // earlier handler takes EkpsAbort.
  const EkpsRuntimeError &asRuntime = abort;
  EXPECT_EQ(asRuntime.Message(), QStringLiteral("Stopp."));
  EXPECT_EQ(EkpsScriptException("x").ClassName(), QStringLiteral("EkpsScriptException"));
}
