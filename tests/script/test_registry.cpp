/*
 * Checks the registry through which a host offers functions, variables, constants, objects and
 * classes to scripts. All kinds share one set of names within a registry, compared without regard
 * to ASCII case, and a clash raises an EkpsError whose text the tests compare. Lookups by name
 * return an index, which the At methods then turn into the entry.
 */
#include "script/kivPascalScript.Host.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QObject>

using namespace kivPascalScript;

namespace {

// A placeholder callback: these tests register functions but do not run them.
TkpsValue NoneRegistry(TkpsArgs) { return TkpsValue::Null(); }

// Returns the message of a rejected registration, or an empty string if it went through, so a
// comparison with an expected message also fails when nothing was thrown. Other exception types
// are not caught and end the test.
QString RegistrationError(const std::function<void()> &AAction)
{
  try {
    AAction();
  } catch (const EkpsError &e) {
    return e.Message();
  }
  return QString();
}

// Q_OBJECT gives the class its own meta object, from which the registry can take the name. Because
// it is declared in a .cpp file, the moc output has to be included at the end.
class TRegistered : public QObject {
  Q_OBJECT
};

class Inc : public QObject {  // a class whose name is also a registered function below
  Q_OBJECT
};

}  // namespace

TEST(ScriptRegistry, NamesMustBeIdentifiersAndUniqueAcrossKinds)
{
  TkpsHostRegistry reg;
  reg.AddFunction(QStringLiteral("Prüfe_1"), 0, 0, NoneRegistry);  // umlauts and digits count as name characters
  // A leading digit, a dot, an empty name, a space and a hyphen are each refused, and the message
  // quotes the name as given.
  for (const char *bad : {"1abc", "a.b", "", "a b", "a-b"})
    EXPECT_EQ(RegistrationError([&] { reg.AddVariable(QString::fromUtf8(bad), [] { return TkpsValue::Null(); }); }),
              QStringLiteral("\"%1\" ist kein gültiger Name.").arg(QString::fromUtf8(bad)));
  reg.AddFunction(QStringLiteral("Summe"), 1, 2, NoneRegistry);
  // The clash is found across kinds and despite the different case, and the message names the kind
  // that came first.
  EXPECT_EQ(RegistrationError([&] { reg.AddVariable(QStringLiteral("SUMME"), [] { return TkpsValue::Null(); }); }),
            QStringLiteral("\"SUMME\" ist bereits als Funktion registriert."));
  EXPECT_EQ(RegistrationError([&] { reg.AddConstant(QStringLiteral("summe"), TkpsValue::FromInt(1)); }),
            QStringLiteral("\"summe\" ist bereits als Funktion registriert."));
  // a failed registration leaves everything as it was
  EXPECT_EQ(reg.VariableCount(), 0);
  // Starts as null and must still be null after the failed lookup.
  TkpsValue v;
  EXPECT_FALSE(reg.FindConstant(QStringLiteral("summe"), v));
  EXPECT_TRUE(v.IsNull());
  // the same name may live once in each registry
  TkpsHostRegistry std;
  std.AddFunction(QStringLiteral("Summe"), 0, 0, NoneRegistry);
  EXPECT_EQ(std.FindFunction(QStringLiteral("summe")), 0);
}

TEST(ScriptRegistry, LookupsIgnoreAsciiCaseAndIndexesStayStable)
{
  TkpsHostRegistry reg;
  QObject a, b;
  reg.AddFunction(QStringLiteral("Eins"), 0, 0, NoneRegistry, true);
  // A maximum of -1 is accepted and kept, although it lies below the minimum of 2.
  reg.AddFunction(QStringLiteral("Zwei"), 2, -1, NoneRegistry);
  reg.AddObject(QStringLiteral("Form"), &a);
  reg.AddConstant(QStringLiteral("MwSt"), TkpsValue::FromInt(19));
  // Indexes follow the order of registration from 0, and -1 means not found.
  EXPECT_EQ(reg.FindFunction(QStringLiteral("ZWEI")), 1);
  EXPECT_EQ(reg.FindFunction(QStringLiteral("drei")), -1);
  EXPECT_TRUE(reg.FunctionAt(0).IsProcedure);
  EXPECT_EQ(reg.FunctionAt(1).MaxArgs, -1);
  EXPECT_EQ(reg.FunctionNames(), (QStringList{QStringLiteral("Eins"), QStringLiteral("Zwei")}));
  TkpsValue v;
  ASSERT_TRUE(reg.FindConstant(QStringLiteral("MWST"), v));
  EXPECT_EQ(v.I, 19);

  // SetObject replaces in place, keeping index and first spelling; a new name is added
  reg.SetObject(QStringLiteral("FORM"), &b);
  EXPECT_EQ(reg.FindObject(QStringLiteral("form")), 0);
  // The index is unchanged but now leads to b, so code that stored the index sees the new object.
  EXPECT_EQ(reg.ObjectAt(0), &b);
  reg.SetObject(QStringLiteral("Benutzer"), &a);
  EXPECT_EQ(reg.FindObject(QStringLiteral("Benutzer")), 1);
  EXPECT_EQ(RegistrationError([&] { reg.SetObject(QStringLiteral("Eins"), &a); }),
            QStringLiteral("\"Eins\" ist bereits als Funktion registriert."));

  // Two functions exist, so 2 is just past the end. A -1 from a failed lookup must be checked
  // before it is passed on, because it throws as well.
  EXPECT_THROW(reg.FunctionAt(2), EArgumentOutOfRangeException);
  EXPECT_THROW(reg.ObjectAt(-1), EArgumentOutOfRangeException);
  reg.Clear();
  EXPECT_EQ(reg.FindFunction(QStringLiteral("Eins")), -1);
  reg.AddVariable(QStringLiteral("Eins"), [] { return TkpsValue::Null(); });  // the name is free again
}

TEST(ScriptRegistry, ClassesRegisterOnceUnderTheirName)
{
  TkpsHostRegistry reg;
  reg.AddClass<TRegistered>();
  reg.AddClass<TRegistered>();  // silent
  EXPECT_EQ(reg.ClassCount(), 1);
  EXPECT_EQ(reg.FindClass(QStringLiteral("tregistered")), 0);
  EXPECT_EQ(reg.ClassAt(0).Meta, &TRegistered::staticMetaObject);
  EXPECT_EQ(RegistrationError([&] { reg.AddVariable(QStringLiteral("TRegistered"), [] { return TkpsValue::Null(); }); }),
            QStringLiteral("\"TRegistered\" ist bereits als Klasse registriert."));
  // Registered before the class this time, so the class is the one refused, under the name taken
  // from the C++ type.
  reg.AddFunction(QStringLiteral("Inc"), 0, 0, NoneRegistry);
  EXPECT_EQ(RegistrationError([&] { reg.AddClass<Inc>(); }), QStringLiteral("\"Inc\" ist bereits als Funktion registriert."));
}

#include "test_registry.moc"
