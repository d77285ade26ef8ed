#pragma once
// Shared state of the workspace benchmarks: the server with 100,000 customers and 100,000
// documents, signed in as the administrator, and a table of per-call times that main prints as
// ratios at the end.
#include <benchmark/benchmark.h>

#include <QString>

#include "kivServer.Datenbank.h"

#include <chrono>
#include <map>
#include <string>

namespace kivBenchWorkspace {

inline const QString kModul = QStringLiteral("kunden");
inline constexpr int kZeilen = 100000;

// The documents: 250 customers over six months, so each customer has about 400 documents and
// each of its months about 66 (more than one page of 50).
inline constexpr int kBelegZeilen = 100000;
inline constexpr int kBelegKunden = 250;
inline constexpr int kBelegMonate = 6;
inline void BelegSchreiben(kivServer::TDatenbank &ADb, const QString &AMandant, int AIndex)
{
  const int i = AIndex;
  const int kunde = i % kBelegKunden, monat = (i / kBelegKunden) % kBelegMonate;
  ADb.Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, document_type, document_number, document_date, address_number, name,"
                          " delivery_date, closed, gross, net, created_at_utc, created_by) VALUES (?, ?, 'R', ?, ?, ?, ?, ?, ?, ?, ?,"
                          " '2025-01-01T08:00:00.000Z', 'bench')"),
           {kivServer::NeueId(), AMandant, QStringLiteral("R%1").arg(i, 6, 10, QLatin1Char('0')),
            QStringLiteral("2025-%1-%2").arg(monat + 1, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0')),
            QStringLiteral("K%1").arg(kunde, 6, 10, QLatin1Char('0')), QStringLiteral("Kunde %1").arg(kunde),
            QStringLiteral("2025-%1-28").arg(monat + 1, 2, 10, QLatin1Char('0')), i % 3 == 0 ? QStringLiteral("ja") : QStringLiteral("nein"),
            QString::number(100 + i % 900), QString::number(84 + i % 750)});
}

// The server's database file, for the peers that run its SQL directly.
QString ServerDatei();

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
