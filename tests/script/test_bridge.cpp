/*
 * Calls the script bridge directly on C++ objects, with no parser, compiler or interpreter in
 * between. Script values go in through the Kps functions, and the tests compare both the resulting
 * host fields and the values read back. The bridge reports trouble in two ways that the tests keep
 * apart: a false return for a name it cannot resolve, and a runtime error with a German message
 * for a nil object or an unsuitable value. The exact message texts are part of what is checked, so
 * rewording one in the bridge means changing it here.
 */
#include "kpsTestHost.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QPoint>

using namespace kivPascalScript;

namespace {

// Runs the action and returns the message of the script runtime error it raises. Without an error
// the result is empty, so a comparison with an expected message fails. Other exception types are
// not caught and reach the test itself.
QString BridgeError(const std::function<void()> &AAction)
{
  try {
    AAction();
  } catch (const EkpsRuntimeError &e) {
    // No script is running, so the error must not claim a source line.
    EXPECT_EQ(e.Line(), 0);
    return e.Message();
  }
  return QString();
}

// Decodes UTF-8, which matters for the umlaut used further down.
TkpsValue Str(const char *AText) { return TkpsValue::FromString(QString::fromUtf8(AText)); }
TkpsValue Int(int64_t AValue) { return TkpsValue::FromInt(AValue); }

}  // namespace

TEST(ScriptBridge, PropertiesReadAndWriteWithConversions)
{
  TTestItem item(QStringLiteral("Kiste"), 3);
  TkpsValue v;
  // The property is declared as Name; the different case shows that lookup ignores it.
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("NAME"), v));
  EXPECT_EQ(v.Kind, TkpsKind::nkString);
  EXPECT_EQ(v.S, QStringLiteral("Kiste"));
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("count"), v));
  EXPECT_EQ(v.Kind, TkpsKind::nkInt);
  EXPECT_EQ(v.I, 3);
  // ClassName exists on every object for reading, never for writing
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("ClassName"), v));
  EXPECT_EQ(v.S, QStringLiteral("TTestItem"));
  EXPECT_FALSE(KpsSetMember(&item, QStringLiteral("ClassName"), Str("X")));
  EXPECT_FALSE(KpsGetMember(&item, QStringLiteral("Gibtsnicht"), v));
  // v still held the class name from the read above, so a failed lookup must also clear it.
  EXPECT_TRUE(v.IsNull());

  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Preis"), Int(2)));
  EXPECT_DOUBLE_EQ(item.FPreis, 2.0);
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Betrag"), TkpsValue::FromFloat(1.23456)));
  // Raw counts ten-thousandths: 1.23456 is 12345.6 of them, rounded to 12346.
  EXPECT_EQ(item.FBetrag.Raw(), 12346);
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("Betrag"), v));
  EXPECT_EQ(v.Kind, TkpsKind::nkCurr);
  // The lowest 64-bit value shows that nothing is narrowed on the way; its low 32 bits alone would
  // give 0.
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Gross"), Int(INT64_MIN)));
  EXPECT_EQ(item.FGross, INT64_MIN);

  // a variant property takes the script kind and comes back as text
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Wert"), Int(5)));
  EXPECT_EQ(item.FWert.metaType(), QMetaType::fromType<qlonglong>());
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("Wert"), v));
  EXPECT_EQ(v.Kind, TkpsKind::nkString);
  EXPECT_EQ(v.S, QStringLiteral("5"));

  item.FZeilen = {QStringLiteral("a"), QStringLiteral("b")};
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("Zeilen"), v));
  ASSERT_EQ(v.Kind, TkpsKind::nkArray);
  EXPECT_EQ(v.ArrayData()->ItemPtr(1)->S, QStringLiteral("b"));

  item.FMerkmale = TTestItem::TFlags(TTestItem::mNeu | TTestItem::mGesperrt);
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("Merkmale"), v));
  EXPECT_EQ(v.S, QStringLiteral("mNeu|mGesperrt"));  // a set reaches scripts as text

  // Writing a read-only property raises an error, unlike ClassName above, where the write just
  // returns false. The message repeats the name as the caller spelled it.
  EXPECT_EQ(BridgeError([&] { KpsSetMember(&item, QStringLiteral("count"), Int(1)); }),
            QStringLiteral("TTestItem.count ist nur lesbar."));
  EXPECT_EQ(BridgeError([&] { KpsGetMember(nullptr, QStringLiteral("Name"), v); }),
            QStringLiteral("Zugriff auf Name über nil."));
  EXPECT_EQ(BridgeError([&] { KpsSetMember(nullptr, QStringLiteral("Name"), v); }),
            QStringLiteral("Zugriff auf Name über nil."));
}

TEST(ScriptBridge, EnumerationsCharactersAndClassesAreChecked)
{
  TTestItem item;
  // Enumerators are accepted by bare name in any case, and below also with the enumeration's name
  // in front.
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Farbe"), Str("fblau")));
  EXPECT_EQ(item.FFarbe, TTestItem::fBlau);
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Farbe"), Str("TFarbe.fGruen")));
  EXPECT_EQ(item.FFarbe, TTestItem::fGruen);
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Farbe"), Int(0)));  // an ordinal
  EXPECT_EQ(item.FFarbe, TTestItem::fRot);
  // only declared values: any other number would be undefined behaviour in C++
  EXPECT_EQ(BridgeError([&] { KpsSetMember(&item, QStringLiteral("Farbe"), Int(7)); }),
            QStringLiteral("7 ist kein Wert von TFarbe."));
  // 4294967296 is 2^32, so cutting it to 32 bits before the check would give 0 and quietly set
  // fRot.
  EXPECT_EQ(BridgeError([&] { KpsSetMember(&item, QStringLiteral("Farbe"), Int(4294967296)); }),
            QStringLiteral("4294967296 ist kein Wert von TFarbe."));
  EXPECT_EQ(BridgeError([&] { KpsSetMember(&item, QStringLiteral("Farbe"), Str("Lila")); }),
            QStringLiteral("\"Lila\" ist kein Wert von TFarbe."));
  TkpsValue v;
  item.FFarbe = TTestItem::fGruen;
  ASSERT_TRUE(KpsGetMember(&item, QStringLiteral("Farbe"), v));
  EXPECT_EQ(v.Kind, TkpsKind::nkInt);
  EXPECT_EQ(v.I, 1);

  // Two characters and none are both refused; neither is shortened or filled up.
  for (const char *bad : {"ab", ""})
    EXPECT_EQ(BridgeError([&] { KpsSetMember(&item, QStringLiteral("Zeichen"), Str(bad)); }),
              QStringLiteral("'%1' ist kein einzelnes Zeichen.").arg(QString::fromUtf8(bad)));
  // This letter takes two bytes in UTF-8 but one QChar, so the length check has to count
  // characters of the decoded text.
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Zeichen"), Str("Ä")));
  EXPECT_EQ(item.FZeichen, QChar(u'Ä'));

  TTestItem child;
  TTestPlain plain;
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Kind"), TkpsValue::FromObject(&child)));
  EXPECT_EQ(item.FKind, &child);
  EXPECT_TRUE(KpsSetMember(&item, QStringLiteral("Kind"), TkpsValue::Null()));
  EXPECT_EQ(item.FKind, nullptr);
  // Any QObject is not enough: the class must match the pointer type of the property, or the host
  // would use it as the wrong type.
  EXPECT_EQ(BridgeError([&] { KpsSetMember(&item, QStringLiteral("Kind"), TkpsValue::FromObject(&plain)); }),
            QStringLiteral("TTestPlain ist kein TTestItem."));
  EXPECT_EQ(BridgeError([&] { KpsSetMember(&item, QStringLiteral("Kind"), Int(1)); }),
            QStringLiteral("Integer ist kein Objekt."));
  // No property of the test classes has this type, so the conversion is called directly.
  EXPECT_EQ(BridgeError([&] { KpsValueToHost(Int(1), QMetaType::fromType<QPoint>()); }),
            QStringLiteral("Typ QPoint kann nicht übergeben werden."));
  EXPECT_TRUE(KpsClassIs(item.metaObject(), QStringLiteral("qobject")));
  // TObject is accepted as a base class, although the C++ chain consists of TTestItem and QObject.
  EXPECT_TRUE(KpsClassIs(item.metaObject(), QStringLiteral("TObject")));
  EXPECT_FALSE(KpsClassIs(item.metaObject(), QStringLiteral("TTestPlain")));
}

TEST(ScriptBridge, MethodsAreFoundByNameAndArgumentCount)
{
  TTestItem item;
  TkpsValue result;
  // The text "3" is converted to the int parameter, so Add returns 2 + 3 = 5.
  const TkpsValue two[] = {Int(2), Str("3")};
  KpsCallMethod(&item, QStringLiteral("add"), two, result);
  EXPECT_EQ(result.Kind, TkpsKind::nkInt);
  EXPECT_EQ(result.I, 5);
  const TkpsValue one[] = {Str("ab")};
  KpsCallMethod(&item, QStringLiteral("Join"), one, result);
  EXPECT_EQ(result.S, QStringLiteral("abab"));
  KpsCallMethod(&item, QStringLiteral("Zahlen"), {}, result);
  ASSERT_EQ(result.Kind, TkpsKind::nkArray);
  EXPECT_EQ(result.ArrayData()->GetCount(), 3);
  EXPECT_EQ(result.ArrayData()->ItemPtr(2)->I, 3);
  // result still holds the list from Zahlen, so the null check proves that a method without a
  // return value overwrites it.
  KpsCallMethod(&item, QStringLiteral("Append"), one, result);
  EXPECT_TRUE(result.IsNull());
  EXPECT_TRUE(KpsHasMethod(&item, QStringLiteral("APPEND")));
  EXPECT_TRUE(KpsHasMethod(&item, QStringLiteral("Free")));
  EXPECT_FALSE(KpsHasMethod(&item, QStringLiteral("deleteLater")));  // QObject's own members stay hidden
  // Asking about nil just answers no, whereas calling a method over nil raises an error.
  EXPECT_FALSE(KpsHasMethod(nullptr, QStringLiteral("Add")));

  EXPECT_EQ(BridgeError([&] { KpsCallMethod(&item, QStringLiteral("Add"), one, result); }),
            QStringLiteral("Add erwartet 2 Argument(e), übergeben: 1."));
  EXPECT_EQ(BridgeError([&] { KpsCallMethod(&item, QStringLiteral("deleteLater"), {}, result); }),
            QStringLiteral("TTestItem hat keine Methode deleteLater."));
  EXPECT_EQ(BridgeError([&] { KpsCallMethod(nullptr, QStringLiteral("Add"), {}, result); }),
            QStringLiteral("Aufruf von Add über nil."));
  // a var parameter is refused before the method runs, even with fine arguments
  EXPECT_EQ(BridgeError([&] { KpsCallMethod(&item, QStringLiteral("Tausche"), two, result); }),
            QStringLiteral("Tausche: var-Parameter von Host-Methoden werden nicht unterstützt."));
  // a failed conversion stops the call before it runs
  const TkpsValue notChar[] = {Str("xy")};
  EXPECT_EQ(BridgeError([&] { KpsCallMethod(&item, QStringLiteral("Erstes"), notChar, result); }),
            QStringLiteral("'xy' ist kein einzelnes Zeichen."));
  // The count fits Add, so the refusal comes from converting the first argument.
  const TkpsValue badKind[] = {TkpsValue::NewArray(1), Int(1)};
  EXPECT_EQ(BridgeError([&] { KpsCallMethod(&item, QStringLiteral("Add"), badKind, result); }),
            QStringLiteral("Array ist keine Zahl."));
  // host errors pass through unchanged
  EXPECT_THROW(KpsCallMethod(&item, QStringLiteral("Fail"), {}, result), EConvertError);
}

TEST(ScriptBridge, FreeIsLeftToTheOwner)
{
  // Created on the heap because the test plays the owner that Free has to ask.
  auto *item = new TTestItem;
  TkpsValue result;
  EXPECT_EQ(BridgeError([&] { KpsCallMethod(item, QStringLiteral("Free"), {}, result); }),
            QStringLiteral("TTestItem gehört nicht dem Skript und kann nicht freigegeben werden."));
  QObject *freed = nullptr;
  // With a callback, Free hands the object over instead of refusing, and the bridge itself deletes
  // nothing.
  KpsCallMethod(item, QStringLiteral("free"), {}, result, [&](QObject *AObj) { freed = AObj; });
  EXPECT_EQ(freed, item);
  EXPECT_TRUE(result.IsNull());
  // The callback only noted the pointer, so the object still exists and must be deleted here once.
  delete item;
}

TEST(ScriptBridge, IndexedAndDefaultProperties)
{
  TTestItem item(QStringLiteral("L"), 3);
  TkpsValue v;
  // The items start as "0", "1", "2", so index 1 reads "1".
  const TkpsValue one[] = {Int(1)};
  ASSERT_TRUE(KpsGetIndexed(&item, QString(), one, v));  // the default property
  EXPECT_EQ(v.S, QStringLiteral("1"));
  // The second index is text and is converted to int: 2 * 10 + 4 = 24.
  const TkpsValue two[] = {Int(2), Str("4")};
  ASSERT_TRUE(KpsGetIndexed(&item, QStringLiteral("cell"), two, v));
  EXPECT_EQ(v.I, 24);
  EXPECT_TRUE(KpsSetIndexed(&item, QStringLiteral("Items"), one, Str("neu")));
  EXPECT_EQ(item.FItems.at(1), QStringLiteral("neu"));
  // A read-only indexed property returns false, while a read-only plain property raises an error.
  EXPECT_FALSE(KpsSetIndexed(&item, QStringLiteral("Cell"), two, Int(1)));  // read only
  EXPECT_FALSE(KpsGetIndexed(&item, QStringLiteral("Nix"), one, v));
  TTestPlain plain;
  // TTestPlain does not implement IkpsIndexedProperties, so there is no default property to find.
  EXPECT_FALSE(KpsGetIndexed(&plain, QString(), one, v));
  EXPECT_EQ(BridgeError([&] { KpsGetIndexed(&item, QStringLiteral("Cell"), one, v); }),
            QStringLiteral("Cell erwartet 2 Index(e), übergeben: 1."));
  EXPECT_EQ(BridgeError([&] { KpsGetIndexed(nullptr, QString(), one, v); }), QStringLiteral("Indexzugriff über nil."));
  EXPECT_EQ(BridgeError([&] { KpsSetIndexed(nullptr, QString(), one, v); }), QStringLiteral("Indexzugriff über nil."));
}

TEST(ScriptBridge, CreatingObjects)
{
  // The second member is left null, so creation has to go through the invokable constructors.
  const TkpsHostClass item{&TTestItem::staticMetaObject, nullptr};
  const TkpsValue args[] = {Str("Neu"), Int(2)};
  // The caller owns the object it gets back, hence the unique_ptr.
  std::unique_ptr<QObject> a(KpsCreateObject(item, args));
  ASSERT_TRUE(a);
  EXPECT_EQ(static_cast<TTestItem *>(a.get())->FName, QStringLiteral("Neu"));
  EXPECT_EQ(static_cast<TTestItem *>(a.get())->Count(), 2);
  std::unique_ptr<QObject> b(KpsCreateObject(item, {}));  // the constructor's default parent
  EXPECT_TRUE(qobject_cast<TTestItem *>(b.get()));
  // The constructors take at most two arguments, so three match none and the error names the
  // count.
  const TkpsValue three[] = {Int(1), Int(2), Int(3)};
  EXPECT_EQ(BridgeError([&] { KpsCreateObject(item, three); }), QStringLiteral("TTestItem.Create mit 3 Argument(en) gibt es nicht."));
  // without an invokable constructor only the factory can make a bare instance
  const TkpsHostClass plain{&TTestPlain::staticMetaObject, nullptr};
  EXPECT_EQ(BridgeError([&] { KpsCreateObject(plain, {}); }), QStringLiteral("TTestPlain.Create mit 0 Argument(en) gibt es nicht."));
  TkpsHostRegistry reg;
  // Registering the class by its type supplies the factory that the hand-made entry above lacks,
  // so creation now succeeds.
  reg.AddClass<TTestPlain>();
  std::unique_ptr<QObject> c(KpsCreateObject(reg.ClassAt(0), {}));
  EXPECT_TRUE(qobject_cast<TTestPlain *>(c.get()));
}
