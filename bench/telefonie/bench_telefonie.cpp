// KundenNachTelefon over n partners (customers, prospects and suppliers in equal parts) and n/2
// contact persons, measured as server time (the request through the server's dispatcher, no
// network), at n = 100,000 and at 4n; and the pick-up of 1,000 hand-over files. Targets: 50 ms
// per search at n, 200 ms per pick-up. The ratio of 4n to n is printed.
#include <benchmark/benchmark.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"
#include "kivServer.Telefonie.h"

#include "platform/remoting/kivRemoting.Message.h"
#include "telephony/uERPAnrufLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>

using namespace kivServer;

namespace {

// Keeps one filled server database for each partner count, so that the search benchmark pays for
// the filling once and then sends requests straight to the services. TelBenchDb builds an entry on
// first use, BM_KundenNachTelefon searches it, and the reporter at the end compares the two sizes.
// The order of the members matters: they are destroyed in reverse, so the services go before the
// database they refer to, and the database before its folder.
struct TTelBenchDb {
  QTemporaryDir Ordner;
  std::unique_ptr<TDatenbank> Db;
  std::unique_ptr<TDienste> Dienste;
};

std::map<int, std::unique_ptr<TTelBenchDb>> &TelBenchDbs()
{
  // Lives until the program ends, so a benchmark function that is entered again finds its database
  // already filled.
  static std::map<int, std::unique_ptr<TTelBenchDb>> m;
  return m;
}

TTelBenchDb &TelBenchDb(int APartner)
{
  // The reference points into the map itself, so filling the slot below also stores the entry. A
  // null slot means that this size has not been built yet.
  auto &slot = TelBenchDbs()[APartner];
  if (slot)
    return *slot;
  slot = std::make_unique<TTelBenchDb>();
  TTelBenchDb &b = *slot;
  b.Db = std::make_unique<TDatenbank>(b.Ordner.path() + QStringLiteral("/kiverp.db"));
  SchemaAnlegen(*b.Db);
  const TInitErgebnis init = DatenbankInitialisieren(*b.Db, QStringLiteral("admin"), QStringLiteral("bench-Passwort"));
  // One transaction around the whole filling: at 100,000 partners it covers 150,000 inserted rows.
  InTransaktion(*b.Db, [&] {
    const QString admin = b.Db->Wert(QStringLiteral("SELECT id FROM kiv_users")).value();
    // Stands in for a login. The client id 'b' is the one the search requests carry, and
    // last_seen_ms equals the fixed clock set below, so the session has age zero however long the
    // filling takes.
    b.Db->Exec(QStringLiteral("INSERT INTO kiv_sessions (client_id, user_id, tenant_id, last_seen_ms) VALUES ('b', ?, ?, ?)"),
               {admin, init.MandantId, QVariant::fromValue<qlonglong>(1'700'000'000'000)});
    const char *tabellen[][2] = {{"kunden", "customer_number"}, {"interessenten", "prospect_number"}, {"lieferanten", "supplier_number"}};
    for (int i = 0; i < APartner; ++i) {
      // Table and column names cannot be bound as values, so they go into the SQL text. For i = 4
      // the row goes to interessenten with number 100004 and phone +49 (711) 1000004; phone2 is
      // filled only for odd i.
      const auto &t = tabellen[i % 3];
      b.Db->Exec(QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, %2, company, phone, phone2) "
                                "VALUES (?, ?, 1, 0, ?, ?, ?, ?)")
                     .arg(QLatin1String(t[0]), QLatin1String(t[1])),
                 {NeueId(), init.MandantId, QString::number(100000 + i), QStringLiteral("Firma %1").arg(i),
                  QStringLiteral("+49 (711) %1").arg(1000000 + i), i % 2 ? QStringLiteral("0171 %1").arg(2000000 + i) : QString()});
    }
    // Contact numbers start at 3000000 and 4000000, clear of the partners' ranges at 1000000 and
    // 2000000 even with 400,000 partners.
    for (int i = 0; i < APartner / 2; ++i)
      b.Db->Exec(QStringLiteral("INSERT INTO kontaktadressen (id, tenant_id, row_version, is_deleted, customer_number, name, phone, mobile)"
                                " VALUES (?, ?, 1, 0, ?, ?, ?, ?)"),
                 {NeueId(), init.MandantId, QString::number(100000 + 3 * i), QStringLiteral("Kontakt %1").arg(i),
                  QStringLiteral("089 %1").arg(3000000 + i), QStringLiteral("0160 %1").arg(4000000 + i)});
  });
  b.Dienste = std::make_unique<TDienste>(*b.Db);
  b.Dienste->Uhr = [] { return int64_t(1'700'000'000'000); };
  return b;
}

void BM_KundenNachTelefon(benchmark::State &AState)
{
  TTelBenchDb &b = TelBenchDb(int(AState.range(0)));
  // Sends the last seven digits of partner AZahl's phone: 7919 becomes 1007919. AZahl must stay
  // below the partner count, or no partner has that number.
  auto suchen = [&b](int AZahl) {
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("MailService"), QStringLiteral("KundenNachTelefon"));
    m.ClientId = QStringLiteral("b");
    m.WriteString(QStringLiteral("AZiffern"), QString::number(1000000 + AZahl));
    return b.Dienste->Ausfuehren(m);
  };
  // The first search of a database makes its phone indexes once; it is not what is measured.
  suchen(0);
  int i = 0;
  for (auto _ : AState) {
    // The stride spreads the searches over the table. Ten iterations reach at most 79190, below
    // both sizes, so both databases are asked for the same numbers and the ratio compares like
    // with like.
    const kivRemoting::TMessage a = suchen((++i * 7919) % int(AState.range(0)));
    benchmark::DoNotOptimize(a);
  }
}
// The arguments and the iteration count become part of the run names that
// TTelVerhaeltnis::Finalize looks up; change them in both places.
BENCHMARK(BM_KundenNachTelefon)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_AnrufLinksAbholen(benchmark::State &AState)
{
  // The program's own calls folder, where the files are read in use.
  const QString ordner = kivTelefonie::ERPAnrufOrdner();
  // Empties the folder first, because files left from earlier would break the count of exactly
  // 1,000 below.
  kivTelefonie::ERPAnrufLinksAbholenAus(ordner);
  for (auto _ : AState) {
    AState.PauseTiming();
    for (int i = 0; i < 1000; ++i)
      kivTelefonie::ERPAnrufDateiSchreiben(ordner, QStringLiteral("kiverp://anruf?nummer=%1").arg(i));
    AState.ResumeTiming();
    const QStringList links = kivTelefonie::ERPAnrufLinksAbholenAus(ordner);
    if (links.size() != 1000)
      AState.SkipWithError("not every file was collected");
  }
}
BENCHMARK(BM_AnrufLinksAbholen)->Unit(benchmark::kMillisecond)->Iterations(5);

class TTelVerhaeltnis : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &ALaeufe) override
  {
    ConsoleReporter::ReportRuns(ALaeufe);
    // rfind with position 0 tests for a prefix. The stored time is in the benchmark's own unit,
    // here milliseconds.
    for (const Run &r : ALaeufe)
      if (r.benchmark_name().rfind("BM_KundenNachTelefon/", 0) == 0)
        FZeiten[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    // A name that was not run yields 0 from the map, so a filter that leaves out the run at n
    // prints no ratio instead of dividing by zero.
    const double n = FZeiten["BM_KundenNachTelefon/100000/iterations:10"], n4 = FZeiten["BM_KundenNachTelefon/400000/iterations:10"];
    if (n > 0)
      std::printf("KundenNachTelefon: %.1f ms at n, %.1f ms at 4n, ratio %.2f (target: at most 50 ms at n)\n", n, n4, n4 / n);
  }

private:
  std::map<std::string, double> FZeiten;
};

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TTelVerhaeltnis r;
  benchmark::RunSpecifiedBenchmarks(&r);
  benchmark::Shutdown();
  return 0;
}
