#pragma once
// Shared state of the workspace benchmarks: the server with 100,000 customers, signed in as the
// administrator, and a table of per-call times that main prints as ratios at the end.
#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <map>
#include <string>

namespace kivBenchWorkspace {

inline const QString kModul = QStringLiteral("kunden");
inline constexpr int kZeilen = 100000;

// True once the server runs with the rows and the client is signed in.
bool Bereit(benchmark::State &AState);

// Mean milliseconds per call of a measured step, by name; main prints frame / peer pairs.
struct TMessung {
  double SummeMs = 0;
  int64_t Aufrufe = 0;
  double Mittel() const { return Aufrufe ? SummeMs / static_cast<double>(Aufrufe) : 0; }
};
std::map<std::string, TMessung> &Messungen();
// The pairs (frame step, peer step, target in ms or 0) whose ratio main prints.
struct TVergleich {
  std::string Rahmen, Peer;
  double ZielMs;
};
std::vector<TVergleich> &Vergleiche();

// Times one step with the wall clock and adds it to Messungen()[AName].
class TStoppuhr {
public:
  explicit TStoppuhr(const char *AName) : FName(AName), FStart(std::chrono::steady_clock::now()) {}
  ~TStoppuhr()
  {
    const auto d = std::chrono::steady_clock::now() - FStart;
    auto &m = Messungen()[FName];
    m.SummeMs += std::chrono::duration<double, std::milli>(d).count();
    ++m.Aufrufe;
  }

private:
  const char *FName;
  std::chrono::steady_clock::time_point FStart;
};

} // namespace kivBenchWorkspace
