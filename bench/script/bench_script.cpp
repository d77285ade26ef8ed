// Speed of the script engine: the programs in pas/ (the same algorithms as lua/*.lua, which
// compare.sh runs side by side) and the compile time of a generated 2,000-line script.
#include "script/kivPascalScript.Engine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>

#include <array>
#include <cstdio>

using namespace kivPascalScript;

// The host object of host_property.pas: a property with accessors and a default indexed
// property over ten counters.
class TBenchZaehler : public QObject, public IkpsIndexedProperties {
  Q_OBJECT
  Q_PROPERTY(int Wert READ Wert WRITE SetWert)

public:
  int Wert() const { return FWert; }
  void SetWert(int AValue) { FWert = AValue; }

  // built once: the bridge asks for the list at every indexed access
  QList<TkpsIndexedPropertyInfo> KpsIndexedProperties() const override
  {
    static const QList<TkpsIndexedPropertyInfo> list = [] {
      TkpsIndexedPropertyInfo felder;
      felder.Name = QStringLiteral("Felder");
      felder.IsDefault = true;
      felder.IndexTypes = {QMetaType::fromType<int>()};
      felder.ValueType = QMetaType::fromType<int>();
      felder.Writable = true;
      return QList<TkpsIndexedPropertyInfo>{felder};
    }();
    return list;
  }
  QVariant KpsReadIndexed(int, const QVariantList &AIndexes) override
  {
    return FFelder.at(static_cast<size_t>(AIndexes.at(0).toInt()) % FFelder.size());
  }
  void KpsWriteIndexed(int, const QVariantList &AIndexes, const QVariant &AValue) override
  {
    FFelder.at(static_cast<size_t>(AIndexes.at(0).toInt()) % FFelder.size()) = AValue.toInt();
  }

private:
  int FWert = 0;
  std::array<int, 10> FFelder{};
};

namespace {

QString ReadProgram(const QString &APath)
{
  QFile f(APath);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(f.readAll());
}

void RunProgram(benchmark::State &AState, const QString &ASource)
{
  TBenchZaehler zaehler;
  TkivPascalScript engine;
  engine.SetMaxSteps(0);
  engine.RegisterObject(QStringLiteral("Zaehler"), &zaehler);
  engine.SetScriptText(ASource);
  if (!engine.Compile()) {
    AState.SkipWithError(engine.LastError().FullMessage.toUtf8().constData());
    return;
  }
  for (auto _ : AState) {
    if (!engine.Run()) {
      AState.SkipWithError(engine.LastError().FullMessage.toUtf8().constData());
      return;
    }
  }
  // the result (below a million, so the CSV form keeps every digit), so that compare.sh can
  // check that both languages computed the same
  AState.counters["Ergebnis"] = static_cast<double>(engine.GetVariable(QStringLiteral("Ergebnis")).AsInt());
}

// A script of ALines lines in the style of mask and report scripts: globals, routines with
// parameters and locals, loops, case, try, string and number routines.
QStringList LongScript(int ALines)
{
  QStringList lines;
  lines << QStringLiteral("var Summe: Integer; Text: String; Werte: array of Integer;");
  lines << QString();
  int n = 0;
  while (lines.size() < ALines - 12) {
    const QString k = QString::number(n++);
    lines << QStringLiteral("function Pruefe%1(a: Integer; const s: String; b: Double = 1.5): Integer;").arg(k);
    lines << QStringLiteral("var i, t: Integer; z: String;");
    lines << QStringLiteral("begin");
    lines << QStringLiteral("  t := 0;");
    lines << QStringLiteral("  for i := 1 to a do");
    lines << QStringLiteral("    if (i mod 3 = 0) and (Length(s) > 2) then");
    lines << QStringLiteral("      t := t + i * %1").arg(k);
    lines << QStringLiteral("    else");
    lines << QStringLiteral("      t := t - Round(b * i);");
    lines << QStringLiteral("  case t mod 4 of");
    lines << QStringLiteral("    0: z := 'null';");
    lines << QStringLiteral("    1, 2: z := UpperCase(s) + IntToStr(t);");
    lines << QStringLiteral("  else");
    lines << QStringLiteral("    z := Copy(s, 2, 3);");
    lines << QStringLiteral("  end;");
    lines << QStringLiteral("  try");
    lines << QStringLiteral("    while Length(z) < 10 do z := z + '#';");
    lines << QStringLiteral("  except");
    lines << QStringLiteral("    on E: Exception do Text := E.Message;");
    lines << QStringLiteral("  end;");
    lines << QStringLiteral("  Text := Format('%s/%d', [z, t]);");
    lines << QStringLiteral("  Result := t + Length(Text);");
    lines << QStringLiteral("end;");
    lines << QString();
  }
  lines << QStringLiteral("begin");
  lines << QStringLiteral("  SetLength(Werte, 3);");
  for (int i = 0; i < n && lines.size() < ALines - 1; ++i)
    lines << QStringLiteral("  Summe := Summe + Pruefe%1(%2, 'abc');").arg(i).arg(i % 7);
  while (lines.size() < ALines - 1)
    lines << QStringLiteral("  Summe := Summe + 1;");
  lines << QStringLiteral("end.");
  return lines;
}

void CompileLongScript(benchmark::State &AState)
{
  const QStringList lines = LongScript(2000);
  TkivPascalScript engine;
  for (auto _ : AState) {
    engine.SetScript(lines);  // unloads: every round compiles from the text
    if (!engine.Compile()) {
      AState.SkipWithError(engine.LastError().FullMessage.toUtf8().constData());
      return;
    }
  }
  // a label, not counters: the CSV form wants the same counters in every row
  AState.SetLabel(QStringLiteral("%1 Zeilen, %2 Routinen").arg(lines.size()).arg(engine.Routines().size()).toStdString());
}

}  // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  // another folder of programs may be given for experiments
  const QDir dir(qEnvironmentVariable("KIV_BENCH_PROGRAMS", QString::fromUtf8(KIV_BENCH_SCRIPT_DIR)));
  for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.pas")}, QDir::Files, QDir::Name)) {
    const QString source = ReadProgram(info.filePath());
    benchmark::RegisterBenchmark(("Programm/" + info.completeBaseName().toStdString()).c_str(),
                                 [source](benchmark::State &AState) { RunProgram(AState, source); })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Kompilieren/2000_Zeilen", CompileLongScript)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include "bench_script.moc"
