// Invoice library speed: model -> CII bytes (EN 16931 scope) and bytes -> tree, for an
// example-sized invoice (the 20-line example 1) and a 500-line invoice. Parsing is timed next to
// libxml2's xmlReadMemory on the same bytes; both sides must see the same number of elements
// before any ratio is printed. Run on one core: taskset -c 2 build-bench/bench/einvoice/kiv_bench_einvoice
#include "EInvoiceFixtures.h"

#include "einvoice/cii/kivEInvoice.Cii.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

QByteArray Write(const TeiInvoice &AInvoice) {
  return WriteCii(AInvoice, TeiCiiScope::csEN16931, nullptr)->SaveToBytes(false);
}

int CountOurs(const TeiXmlNode *N) {
  int C = 1;
  for (int I = 0; I < N->Count(); ++I) C += CountOurs(N->GetChild(I));
  return C;
}

int CountLibxml(xmlNode *N) {
  int C = 0;
  for (; N; N = N->next)
    if (N->type == XML_ELEMENT_NODE) C += 1 + CountLibxml(N->children);
  return C;
}

xmlDocPtr LibxmlParse(const QByteArray &ABytes) {
  return xmlReadMemory(ABytes.constData(), int(ABytes.size()), "invoice.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
}

struct TCase {
  const char *Name;
  std::unique_ptr<TeiInvoice> Model;
  QByteArray Bytes;
};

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
  for (auto _ : AState) benchmark::DoNotOptimize(TeiXmlDocument::Parse(C.Bytes));
  AState.SetBytesProcessed(int64_t(AState.iterations()) * C.Bytes.size());
}

void BM_WriteAndParse(benchmark::State &AState) {
  TCase &C = Case(int(AState.range(0)));
  for (auto _ : AState) benchmark::DoNotOptimize(TeiXmlDocument::Parse(Write(*C.Model)));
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

BENCHMARK(BM_Write)->Arg(0)->Arg(500);
BENCHMARK(BM_Parse)->Arg(0)->Arg(500);
BENCHMARK(BM_LibxmlParse)->Arg(0)->Arg(500);
BENCHMARK(BM_WriteAndParse)->Arg(0)->Arg(500);

// Best of several timed rounds, in seconds per call.
double Best(const std::function<void()> &AFn, int ACalls) {
  double Best = 1e9;
  for (int Round = 0; Round < 7; ++Round) {
    const auto T0 = std::chrono::steady_clock::now();
    for (int I = 0; I < ACalls; ++I) AFn();
    const double S = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count() / ACalls;
    Best = std::min(Best, S);
  }
  return Best;
}

} // namespace

int main(int argc, char **argv) {
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nSummary (best of 7 rounds, one thread):\n");
  for (int Lines : {0, 500}) {
    TCase &C = Case(Lines);
    auto Ours = TeiXmlDocument::Parse(C.Bytes);
    xmlDocPtr Theirs = LibxmlParse(C.Bytes);
    const int A = CountOurs(Ours->Root()), B = CountLibxml(xmlDocGetRootElement(Theirs));
    xmlFreeDoc(Theirs);
    if (A != B) {
      std::printf("%s: element counts differ (ours %d, libxml2 %d); no ratio\n", C.Name, A, B);
      return 1;
    }
    const int Calls = Lines == 0 ? 2000 : 40;
    const double WriteParse = Best([&] { benchmark::DoNotOptimize(TeiXmlDocument::Parse(Write(*C.Model))); }, Calls);
    const double ParseOurs = Best([&] { benchmark::DoNotOptimize(TeiXmlDocument::Parse(C.Bytes)); }, Calls);
    const double ParseLibxml = Best([&] { xmlFreeDoc(LibxmlParse(C.Bytes)); }, Calls);
    std::printf("%-10s %7lld bytes, %5d elements: write+parse %9.0f invoices/s; parse %8.1f us, libxml2 %8.1f us, ratio %.2f\n",
                C.Name, static_cast<long long>(C.Bytes.size()), A, 1.0 / WriteParse, ParseOurs * 1e6, ParseLibxml * 1e6,
                ParseOurs / ParseLibxml);
  }
  xmlCleanupParser();
  return 0;
}
