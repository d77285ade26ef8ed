#pragma once
// Console output of a benchmark run plus the time of every benchmark by name, so that main can
// print ratios against the peer at the end: the median when the run repeats, else the only run.
#include <benchmark/benchmark.h>

#include <QMap>
#include <QString>

#include <vector>

class TZeitReporter : public benchmark::ConsoleReporter {
public:
  QMap<QString, double> Zeiten;

  void ReportRuns(const std::vector<Run> &ARuns) override
  {
    benchmark::ConsoleReporter::ReportRuns(ARuns);
    for (const Run &run : ARuns) {
      const QString name = QString::fromStdString(run.run_name.function_name);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        Zeiten[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration && !Zeiten.contains(name))
        Zeiten[name] = run.GetAdjustedRealTime();
    }
  }
};
