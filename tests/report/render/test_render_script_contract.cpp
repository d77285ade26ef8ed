// What the report script relies on of the script engine: the step limit per call with its
// message, routines in declaration order, reading a variable without compiling, and the text
// of a name registered twice.
#include "RenderTestHelpers.h"

#include "script/kivPascalScript.Engine.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace kivPascalScript;

TEST(RenderScriptEngineContract, StepLimitRoutinesVariablesAndClashes)
{
  TkivPascalScript engine;
  EXPECT_EQ(engine.MaxSteps(), 10000000);
  engine.SetMaxSteps(1000);
  engine.SetScriptText(QStringLiteral("var N: Integer;\nprocedure Zaehle; var i: Integer; begin for i := 1 to 400 do N := N + 1 end;\n"
                                      "function Zwei(A, B: Integer): Integer; begin Result := A + B end;\n"
                                      "procedure Alpha(S: TObject); begin end;\nbegin N := 0 end."));
  // No compile happens for a variable read.
  TkpsValue v;
  EXPECT_FALSE(engine.TryGetVariable(QStringLiteral("N"), v));
  EXPECT_FALSE(engine.Compiled());
  ASSERT_TRUE(engine.Run()) << engine.LastError().Message.toStdString();
  ASSERT_TRUE(engine.TryGetVariable(QStringLiteral("n"), v));
  EXPECT_EQ(v.I, 0);
  // Routines in declaration order with their kind and parameter count.
  const QList<TkpsRoutineInfo> routines = engine.Routines();
  ASSERT_EQ(routines.size(), 3);
  EXPECT_EQ(routines[0].Name, "Zaehle");
  EXPECT_EQ(routines[1].Name, "Zwei");
  EXPECT_TRUE(routines[1].IsFunction);
  EXPECT_EQ(routines[1].ParamCount, 2);
  EXPECT_EQ(routines[2].Name, "Alpha");
  EXPECT_EQ(routines[2].ParamCount, 1);
  // The limit is handed to every call; the engine counts the steps since the main block
  // started, so one pass of a report script is bounded as a whole: the first call of 400
  // rounds fits into 1000 steps, the second one runs over.
  TkpsValue result;
  EXPECT_TRUE(engine.TryCall(QStringLiteral("Zaehle"), std::initializer_list<TkpsValue>{}, result));
  EXPECT_FALSE(engine.TryCall(QStringLiteral("Zaehle"), std::initializer_list<TkpsValue>{}, result));
  EXPECT_EQ(engine.LastError().Message, QString::fromUtf8("Schrittlimit von 1000 überschritten (Endlosschleife?)."));
  EXPECT_TRUE(result.IsNull());
  // A new run starts the count again.
  ASSERT_TRUE(engine.Run());
  EXPECT_TRUE(engine.TryCall(QStringLiteral("Zaehle"), std::initializer_list<TkpsValue>{}, result));
  ASSERT_TRUE(engine.TryGetVariable(QStringLiteral("N"), v));
  EXPECT_EQ(v.I, 400);

  // One name space for objects and functions, compared ignoring case.
  QObject host;
  TkivPascalScript second;
  second.RegisterObject(QStringLiteral("report"), &host);
  EXPECT_EQ(ErrorOfRender([&] { second.RegisterObject(QStringLiteral("Report"), &host); }),
            "\"Report\" ist bereits als Objekt registriert.");
  second.RegisterFunction(QStringLiteral("Value"), 1, 1, [](TkpsArgs) { return TkpsValue::Null(); });
  EXPECT_EQ(ErrorOfRender([&] { second.RegisterObject(QStringLiteral("VALUE"), &host); }),
            "\"VALUE\" ist bereits als Funktion registriert.");
}
