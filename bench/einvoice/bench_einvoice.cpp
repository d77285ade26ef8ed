// Invoice library speed: model -> CII bytes (EN 16931 scope) and bytes -> tree, for an
// example-sized invoice (the 20-line example 1) and a 500-line invoice. Parsing is timed next to
// libxml2's xmlReadMemory on the same bytes; both sides must see the same number of elements
// before any ratio is printed. Run on one core: taskset -c 2 build-bench/bench/einvoice/kiv_bench_einvoice
#include "EInvoiceFixtures.h"

#include "einvoice/cii/kivEInvoice.Cii.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

// Building the XML document and serialising it are timed together. Case() uses the same function
// for its bytes, so the parsers are fed exactly what the write benchmark produces.
QByteArray Write(const TeiInvoice &AInvoice) {
  return WriteCii(AInvoice, TeiCiiScope::csEN16931, nullptr)->SaveToBytes(false);
}

// Counts the node itself and then every child without looking at its kind, so N must not be null.
// The total can only match CountLibxml if the children in this tree are elements.
int CountOurs(const TeiXmlNode *N) {
  int C = 1;
  for (int I = 0; I < N->Count(); ++I) C += CountOurs(N->GetChild(I));
  return C;
}

// Walks a sibling list and descends into each element; text and comments add nothing. A null list
// gives 0, which ends the recursion: an element a holding b and c gives 1 + 1 + 1 = 3.
int CountLibxml(xmlNode *N) {
  int C = 0;
  for (; N; N = N->next)
    if (N->type == XML_ELEMENT_NODE) C += 1 + CountLibxml(N->children);
  return C;
}

// The caller must free the result with xmlFreeDoc; it is null if parsing fails. The file name only
// labels the document, nothing is read from disk. NOBLANKS drops whitespace-only text nodes and
// NONET forbids network access.
xmlDocPtr LibxmlParse(const QByteArray &ABytes) {
  return xmlReadMemory(ABytes.constData(), int(ABytes.size()), "invoice.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
}

struct TCase {
  const char *Name;
  std::unique_ptr<TeiInvoice> Model;
  QByteArray Bytes;
};

// Both models are built on the first call and live until the program ends, so the returned
// reference stays valid. The bytes are written on first use, which is why callers fetch the case
// before their timed loop. Any value other than 0 selects the 500-line invoice.
TCase &Case(int ALines) {
  static TCase Small{"example", SizedModel(0), {}};
  static TCase Large{"500 lines", SizedModel(500), {}};
  TCase &C = ALines == 0 ? Small : Large;
  if (C.Bytes.isEmpty()) C.Bytes = Write(*C.Model);
  return C;
}

void BM_Write(benchmark::State &AState) {
  TCase &C = Case(int(AState.range(0)));
  for (auto _ : AState) benchmark::DoNotOptimize(Write(*C.Model));
  AState.SetBytesProcessed(int64_t(AState.iterations()) * C.Bytes.size());
}

void BM_Parse(benchmark::State &AState) {
  TCase &C = Case(int(AState.range(0)));
  // The parsed document is a temporary dropped within the iteration, so freeing it is timed, just
  // as BM_LibxmlParse calls xmlFreeDoc inside its loop.
  for (auto _ : AState) benchmark::DoNotOptimize(TeiXmlDocument::Parse(C.Bytes));
  AState.SetBytesProcessed(int64_t(AState.iterations()) * C.Bytes.size());
}

void BM_WriteAndParse(benchmark::State &AState) {
  TCase &C = Case(int(AState.range(0)));
  for (auto _ : AState) benchmark::DoNotOptimize(TeiXmlDocument::Parse(Write(*C.Model)));
  // A rate counter is divided by the measured time: 1000 iterations in 0.5 s show as 2000
  // invoices/s.
  AState.counters["invoices/s"] = benchmark::Counter(double(AState.iterations()), benchmark::Counter::kIsRate);
}

void BM_LibxmlParse(benchmark::State &AState) {
  TCase &C = Case(int(AState.range(0)));
  for (auto _ : AState) {
    xmlDocPtr D = LibxmlParse(C.Bytes);
    benchmark::DoNotOptimize(D);
    xmlFreeDoc(D);
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * C.Bytes.size());
}

// The arguments are the line counts passed to Case(): 0 for the example, 500 for the large
// invoice.
BENCHMARK(BM_Write)->Arg(0)->Arg(500);
BENCHMARK(BM_Parse)->Arg(0)->Arg(500);
BENCHMARK(BM_LibxmlParse)->Arg(0)->Arg(500);
BENCHMARK(BM_WriteAndParse)->Arg(0)->Arg(500);

// Only the difference between two readings is meaningful, and both must come from the same thread,
// since work done on other threads is not included.
double ThreadCpuSeconds() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// Seconds per call over several timed rounds: the best round by the wall clock, and the median
// round by this thread's processor time (on a shared machine the wall clock also counts the
// time other programs hold the core).
struct TTiming {
  double Wall, Cpu;
};
TTiming Time(const std::function<void()> &AFn, int ACalls) {
  constexpr int Rounds = 7;
  // Starts far above any real round, so the first one replaces it.
  double Wall = 1e9;
  std::vector<double> Cpu;
  for (int Round = 0; Round < Rounds; ++Round) {
    const auto T0 = std::chrono::steady_clock::now();
    const double C0 = ThreadCpuSeconds();
    for (int I = 0; I < ACalls; ++I) AFn();
    // The processor time is read before the wall clock, and its start after it, so the wall
    // interval encloses the processor interval.
    Cpu.push_back((ThreadCpuSeconds() - C0) / ACalls);
    Wall = std::min(Wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count() / ACalls);
  }
  std::sort(Cpu.begin(), Cpu.end());
  // With seven sorted rounds, index 7 / 2 = 3 is the middle one: 5, 5, 6, 7, 7, 8, 20 gives 7, and
  // the outlier has no effect. Keep the number of rounds odd.
  return {Wall, Cpu[Rounds / 2]};
}

} // namespace

int main(int argc, char **argv) {
  // Sets up libxml2's global state before any parsing; the matching cleanup comes last, once all
  // its documents are freed.
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nSummary (7 rounds, one thread; wall: best round, cpu: median round of processor time):\n");
  for (int Lines : {0, 500}) {
    TCase &C = Case(Lines);
    auto Ours = TeiXmlDocument::Parse(C.Bytes);
    xmlDocPtr Theirs = LibxmlParse(C.Bytes);
    // If libxml2 could not parse the bytes, the root is null and its count 0, so the comparison
    // below reports a difference and ends the program with 1.
    const int A = CountOurs(Ours->Root()), B = CountLibxml(xmlDocGetRootElement(Theirs));
    xmlFreeDoc(Theirs);
    if (A != B) {
      std::printf("%s: element counts differ (ours %d, libxml2 %d); no ratio\n", C.Name, A, B);
      return 1;
    }
    // Fewer calls for the large invoice keep the rounds short: over seven rounds this makes 14000
    // calls for the example and 280 for 500 lines.
    const int Calls = Lines == 0 ? 2000 : 40;
    const TTiming WriteParse = Time([&] { benchmark::DoNotOptimize(TeiXmlDocument::Parse(Write(*C.Model))); }, Calls);
    const TTiming ParseOurs = Time([&] { benchmark::DoNotOptimize(TeiXmlDocument::Parse(C.Bytes)); }, Calls);
    const TTiming ParseLibxml = Time([&] { xmlFreeDoc(LibxmlParse(C.Bytes)); }, Calls);
    std::printf("%-10s %7lld bytes, %5d elements\n", C.Name, static_cast<long long>(C.Bytes.size()), A);
    // Timings are seconds per call, so the reciprocal is a rate: 0.0002 s gives 5000 invoices/s
    // and 200 us. A ratio below 1 means this library parses faster than libxml2.
    std::printf("  wall: write+parse %9.0f invoices/s; parse %8.1f us, libxml2 %8.1f us, ratio %.2f\n",
                1.0 / WriteParse.Wall, ParseOurs.Wall * 1e6, ParseLibxml.Wall * 1e6, ParseOurs.Wall / ParseLibxml.Wall);
    std::printf("  cpu:  write+parse %9.0f invoices/s; parse %8.1f us, libxml2 %8.1f us, ratio %.2f\n",
                1.0 / WriteParse.Cpu, ParseOurs.Cpu * 1e6, ParseLibxml.Cpu * 1e6, ParseOurs.Cpu / ParseLibxml.Cpu);
  }
  xmlCleanupParser();
  return 0;
}
