// The CRM service on the server, measured as server time (the request through the dispatcher, no
// network): the timeline's first page of a partner with n activities and n/2 mails at n = 10,000
// and 4n (target 50 ms at n, the ratio of 4n to n is printed), the partner file of that partner
// (target 50 ms), the participants of a campaign over 50,000 customers (target 1 s), and the first
// search after such a plan.
#include <benchmark/benchmark.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
// Under callgrind only the measured call is instrumented (run with --instr-atstart=no), so the
// set-up of 50,000 customers runs at near full speed; natively the macros do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif
#include <map>
#include <memory>

using namespace kivServer;

namespace {

constexpr int64_t kCrmBenchJetzt = 1'773'136'800'000;
// Customers of the campaign runs; "--kunden N" sets fewer for instruction counts under callgrind.
int GKunden = 50000;

struct TCrmBenchDb {
  QTemporaryDir Ordner;
  std::unique_ptr<TDatenbank> Db;
  std::unique_ptr<TDienste> Dienste;
  QString Mandant;
};

// AAktivitaeten activities and half as many mails of customer 90001; AKunden customers with an
// address in the campaign's postal range, a third of them with a withdrawn e-mail consent.
TCrmBenchDb &CrmBenchDb(int AAktivitaeten, int AKunden)
{
  static std::map<std::pair<int, int>, std::unique_ptr<TCrmBenchDb>> dbs;
  auto &slot = dbs[{AAktivitaeten, AKunden}];
  if (slot)
    return *slot;
  slot = std::make_unique<TCrmBenchDb>();
  TCrmBenchDb &b = *slot;
  b.Db = std::make_unique<TDatenbank>(b.Ordner.path() + QStringLiteral("/kiverp.db"));
  const TInitErgebnis init = DatenbankInitialisieren(*b.Db, QStringLiteral("admin"), QStringLiteral("bench-Passwort"));
  b.Mandant = init.MandantId;
  InTransaktion(*b.Db, [&] {
    const QString admin = b.Db->Wert(QStringLiteral("SELECT id FROM kiv_users")).value();
    b.Db->Exec(QStringLiteral("INSERT INTO kiv_sessions (client_id, user_id, tenant_id, last_seen_ms) VALUES ('b', ?, ?, ?)"),
               {admin, b.Mandant, QVariant::fromValue<qlonglong>(kCrmBenchJetzt)});
    b.Db->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, is_deleted, customer_number, company) VALUES (?, ?, 1, 0, '90001', 'Bench GmbH')"),
               {NeueId(), b.Mandant});
    for (int i = 0; i < AAktivitaeten; ++i)
      b.Db->Exec(QStringLiteral("INSERT INTO crm_aktivitaeten (id, tenant_id, row_version, is_deleted, created_at_utc, partner_type, partner_number,"
                                " kind, subject, start_utc, done) VALUES (?, ?, 1, 0, ?, 'K', '90001', 'anruf', ?, ?, '1')"),
                 {NeueId(), b.Mandant, QStringLiteral("2020-01-01T00:00:00Z"), QStringLiteral("Aktivität %1").arg(i),
                  QDateTime::fromMSecsSinceEpoch(kCrmBenchJetzt - int64_t(i) * 600000, Qt::UTC).toString(Qt::ISODate)});
    for (int i = 0; i < AAktivitaeten / 2; ++i)
      b.Db->Exec(QStringLiteral("INSERT INTO posteingang (id, tenant_id, row_version, is_deleted, partner_type, partner_number, subject,"
                                " body_text, received_at_utc) VALUES (?, ?, 1, 0, 'K', '90001', ?, ?, ?)"),
                 {NeueId(), b.Mandant, QStringLiteral("Mail %1").arg(i), QStringLiteral("Text der Mail %1").arg(i),
                  QDateTime::fromMSecsSinceEpoch(kCrmBenchJetzt - int64_t(i) * 900000, Qt::UTC).toString(Qt::ISODate)});
    for (int i = 0; i < AKunden; ++i) {
      const QString nr = QString::number(100000 + i);
      b.Db->Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, is_deleted, customer_number, company, zip, country, email)"
                                " VALUES (?, ?, 1, 0, ?, ?, ?, 'DE', ?)"),
                 {NeueId(), b.Mandant, nr, QStringLiteral("Kunde %1").arg(i), QString::number(10000 + i % 80000),
                  QStringLiteral("k%1@example.com").arg(i)});
      if (i % 3 == 0)
        b.Db->Exec(QStringLiteral("INSERT INTO crm_einwilligungen (id, tenant_id, row_version, is_deleted, partner_type, partner_number, channel,"
                                  " granted, granted_at_utc) VALUES (?, ?, 1, 0, 'K', ?, 'email', '0', '2025-01-01T00:00:00Z')"),
                   {NeueId(), b.Mandant, nr});
    }
    b.Db->Exec(QStringLiteral("INSERT INTO crm_kampagnen (id, tenant_id, row_version, is_deleted, campaign_number, target_json)"
                              " VALUES (?, ?, 1, 0, 'KA1', '{\"partnerart\":\"K\",\"plz_von\":\"10000\",\"plz_bis\":\"99999\",\"land\":\"de\"}')"),
               {NeueId(), b.Mandant});
    b.Db->Exec(QStringLiteral("INSERT INTO crm_kampagnen (id, tenant_id, row_version, is_deleted, campaign_number, target_json)"
                              " VALUES (?, ?, 1, 0, 'KA2', '{\"partnerart\":\"K\",\"plz_von\":\"10000\",\"plz_bis\":\"14999\"}')"),
               {NeueId(), b.Mandant});
    b.Db->Exec(QStringLiteral("INSERT INTO crm_kampagnen (id, tenant_id, row_version, is_deleted, campaign_number, target_json)"
                              " VALUES (?, ?, 1, 0, 'KA3', '{\"partnerart\":\"K\"}')"),
               {NeueId(), b.Mandant});
  });
  b.Dienste = std::make_unique<TDienste>(*b.Db);
  b.Dienste->Uhr = [] { return kCrmBenchJetzt; };
  return b;
}

kivRemoting::TMessage CrmRuf(TCrmBenchDb &B, const char *AOp, const std::vector<std::pair<const char *, QString>> &AWerte,
                             int ASeite = -1)
{
  kivRemoting::TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("CRMService"), QLatin1String(AOp));
  m.ClientId = QStringLiteral("b");
  for (const auto &[k, v] : AWerte)
    m.WriteString(QLatin1String(k), v);
  if (ASeite >= 0)
    m.WriteInteger(QStringLiteral("ASeite"), ASeite);
  return B.Dienste->Ausfuehren(m);
}

void BM_Zeitstrahl(benchmark::State &AState)
{
  TCrmBenchDb &b = CrmBenchDb(int(AState.range(0)), 0);
  const auto ruf = [&] {
    return CrmRuf(b, "Zeitstrahl", {{"ATyp", QStringLiteral("K")}, {"ANummer", QStringLiteral("90001")}, {"AFilter", QString()}}, 0);
  };
  // The first call makes the service's indexes once; it is not what is measured.
  ruf();
  for (auto _ : AState) {
    const kivRemoting::TMessage a = ruf();
    if (!a.ReadString(QStringLiteral("Result")).contains(QStringLiteral("\"mehr\":true")))
      AState.SkipWithError("no full first page");
  }
}
BENCHMARK(BM_Zeitstrahl)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Partnerakte(benchmark::State &AState)
{
  TCrmBenchDb &b = CrmBenchDb(10000, 0);
  const auto ruf = [&] { return CrmRuf(b, "Partnerakte", {{"ATyp", QStringLiteral("K")}, {"ANummer", QStringLiteral("90001")}}); };
  ruf();
  for (auto _ : AState)
    benchmark::DoNotOptimize(ruf());
}
BENCHMARK(BM_Partnerakte)->Unit(benchmark::kMillisecond)->Iterations(20);

// Over 50,000 customers: the first plan of campaign KA1 (every customer belongs to its group, so
// 50,000 participant rows are written, each with its search-index row), planning KA1 again (only
// changes are written), and the first plan of KA2, one postal region of 5,000 customers.
void BM_KampagneTeilnehmer(benchmark::State &AState)
{
  // The three runs share one database and run in this order: KA1 is new for the first, planned
  // for the second; KA2 is new for the third.
  TCrmBenchDb &b = CrmBenchDb(0, GKunden);
  int region = 0; // customers with a postal code from 10000 to 14999
  for (int i = 0; i < GKunden; ++i)
    region += 10000 + i % 80000 <= 14999;
  for (auto _ : AState) {
    const QString kampagne = AState.range(0) == 2 ? QStringLiteral("KA2") : QStringLiteral("KA1");
    CALLGRIND_START_INSTRUMENTATION;
    const QString r = CrmRuf(b, "KampagneTeilnehmer", {{"ANummer", kampagne}}).ReadString(QStringLiteral("Result"));
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!r.contains(QStringLiteral("\"teilnehmer\":%1,").arg(AState.range(0) == 2 ? region : GKunden)))
      AState.SkipWithError("not every customer of the group was planned");
  }
}
BENCHMARK(BM_KampagneTeilnehmer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first full-text search after the first plan of all customers (campaign KA3) indexes the
// participant rows the plan left pending before it looks anything up; the search after it finds
// nothing pending. Both search a participant's address.
void BM_KampagneSuche(benchmark::State &AState)
{
  TCrmBenchDb &b = CrmBenchDb(0, GKunden);
  const QString gesucht = QStringLiteral("k%1@example.com").arg(GKunden / 2 + 1);
  const auto suche = [&] {
    kivRemoting::TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("SucheService"), QStringLiteral("Volltext"));
    m.ClientId = QStringLiteral("b");
    m.WriteString(QStringLiteral("AText"), gesucht);
    m.WriteString(QStringLiteral("AModul"), QString());
    m.WriteInteger(QStringLiteral("ALimit"), 50);
    return b.Dienste->Ausfuehren(m).ReadString(QStringLiteral("Result"));
  };
  // Only the rows of this one plan are pending: what earlier runs left is indexed first.
  static bool geplant = false;
  if (!geplant) {
    geplant = true;
    suche();
    CrmRuf(b, "KampagneTeilnehmer", {{"ANummer", QStringLiteral("KA3")}});
  }
  for (auto _ : AState) {
    CALLGRIND_START_INSTRUMENTATION;
    const QString r = suche();
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!r.contains(QStringLiteral("crm_kampagnen_teilnehmer")))
      AState.SkipWithError("the participant was not found");
  }
}
BENCHMARK(BM_KampagneSuche)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

class TCrmVerhaeltnis : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &ALaeufe) override
  {
    ConsoleReporter::ReportRuns(ALaeufe);
    for (const Run &r : ALaeufe)
      FZeiten[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override
  {
    ConsoleReporter::Finalize();
    const double n = FZeiten["BM_Zeitstrahl/10000/iterations:20"], n4 = FZeiten["BM_Zeitstrahl/40000/iterations:20"];
    if (n > 0)
      std::printf("Zeitstrahl: %.1f ms at n, %.1f ms at 4n, ratio %.2f (target: at most 50 ms at n)\n", n, n4, n4 / n);
    std::printf("Partnerakte: %.1f ms (target 50 ms)\n", FZeiten["BM_Partnerakte/iterations:20"]);
    std::printf("KampagneTeilnehmer over %d partners (target 1,000 ms at 50,000): first plan of all %.1f ms, planned again %.1f ms,"
                " first plan of one region (5,000) %.1f ms\n",
                GKunden, FZeiten["BM_KampagneTeilnehmer/0/iterations:1"], FZeiten["BM_KampagneTeilnehmer/1/iterations:1"],
                FZeiten["BM_KampagneTeilnehmer/2/iterations:1"]);
    std::printf("Search for a participant after the first plan of all %d: first search %.1f ms (indexes the plan's rows), the next %.1f ms\n",
                GKunden, FZeiten["BM_KampagneSuche/0/iterations:1"], FZeiten["BM_KampagneSuche/1/iterations:1"]);
  }

private:
  std::map<std::string, double> FZeiten;
};

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  if (argc >= 3 && qstrcmp(argv[1], "--kunden") == 0) {
    GKunden = std::max(1, QByteArray(argv[2]).toInt());
    for (int i = 3; i <= argc; ++i)
      argv[i - 2] = argv[i];
    argc -= 2;
  }
  benchmark::Initialize(&argc, argv);
  TCrmVerhaeltnis r;
  benchmark::RunSpecifiedBenchmarks(&r);
  benchmark::Shutdown();
  return 0;
}
