// Decoding speed of the JPEG 2000 decoder against openjpeg, single-threaded on both sides:
// a 6000 x 4000 RGB photo-like image as lossless 5/3 and as 9/7 at 2 bits per pixel, untiled and
// with 512 x 512 tiles. "ours" is PdfDecodeJpx (8-bit record) against "opj_decompress -threads 1"
// writing raw output into the private temp folder; "planes" is our decoder alone against
// libopenjp2 decoding in-process (no file output on either side). Prints the ratios at the end.
// Run: kiv_bench_jpx [--benchmark_min_time=...]; optional KIV_BENCH_JPX_SIZE=WxH for a smaller image
// and KIV_BENCH_JPX_KINDS=53 (or 97, tiled512, ...) for some of the streams only. On a shared
// machine pin it to one core (taskset -c N) and compare medians of several runs; the CPU-time
// ratio in the summary varies less with the load than the wall-clock one.
#include "JpxPeer.h"
#include "pdf/write/jpx/kivPdf.Jpx.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef KIV_HAVE_OPENJP2
#include <openjpeg.h>
#endif

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>

using namespace JpxPeer;

namespace {

struct TStream {
  std::string Name;
  QString Path;
  QByteArray Data;
};

std::vector<TStream> GStreams;
QTemporaryDir *GDir = nullptr;

// CPU seconds (user and system) of this process or of its finished children: on a shared, loaded
// machine the wall-clock times swing with the load, the CPU times much less.
double CpuSeconds(int AWho)
{
  rusage u{};
  getrusage(AWho, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void SetCpuCounter(benchmark::State &AState, double ASeconds)
{
  AState.counters["cpu_ms"] = benchmark::Counter(1000.0 * ASeconds / double(AState.iterations()));
}

void BmOurs(benchmark::State &AState, const TStream *S)
{
  const double t0 = CpuSeconds(RUSAGE_SELF);
  for (auto _ : AState) {
    kivPdf::TpdfJpxImage img;
    if (!kivPdf::PdfDecodeJpx(S->Data, img))
      AState.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img.Samples.data());
  }
  SetCpuCounter(AState, CpuSeconds(RUSAGE_SELF) - t0);
}

void BmOpjTool(benchmark::State &AState, const TStream *S)
{
  const QString out = GDir->path() + "/out.raw";
  const double t0 = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : AState)
    if (!Run("opj_decompress", {"-threads", "1", "-i", S->Path, "-o", out}))
      AState.SkipWithError("opj_decompress failed");
  SetCpuCounter(AState, CpuSeconds(RUSAGE_CHILDREN) - t0);
}

void BmOurPlanes(benchmark::State &AState, const TStream *S)
{
  for (auto _ : AState) {
    kivPdf::TJpxDecoder d(S->Data);
    d.Decode();
    benchmark::DoNotOptimize(d.FOut.data());
  }
}

#ifdef KIV_HAVE_OPENJP2
void BmOpjLib(benchmark::State &AState, const TStream *S)
{
  for (auto _ : AState) {
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_setup_decoder(codec, &p);
    opj_codec_set_threads(codec, 1);
    opj_stream_t *st = opj_stream_create_default_file_stream(S->Path.toLocal8Bit().constData(), OPJ_TRUE);
    opj_image_t *img = nullptr;
    const bool ok = opj_read_header(st, codec, &img) && opj_decode(codec, st, img) && opj_end_decompress(codec, st);
    if (!ok)
      AState.SkipWithError("libopenjp2 failed");
    opj_image_destroy(img);
    opj_stream_destroy(st);
    opj_destroy_codec(codec);
  }
}
#endif

class TRecorder : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> Times, Cpu;
  void ReportRuns(const std::vector<Run> &ARuns) override
  {
    for (const Run &r : ARuns) {
      Times[r.run_name.function_name] = r.GetAdjustedRealTime();
      const auto c = r.counters.find("cpu_ms");
      if (c != r.counters.end())
        Cpu[r.run_name.function_name] = c->second.value;
    }
    ConsoleReporter::ReportRuns(ARuns);
  }
};

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir dir;
  GDir = &dir;
  TRawSpec spec{6000, 4000, 3, 8, false, {}};
  const QByteArray size = qgetenv("KIV_BENCH_JPX_SIZE");
  if (!size.isEmpty()) {
    const QList<QByteArray> wh = size.split('x');
    spec.W = wh.value(0).toInt();
    spec.H = wh.value(1).toInt();
  }
  std::fprintf(stderr, "encoding %dx%d test streams with opj_compress ...\n", spec.W, spec.H);
  const auto planes = MakeImage(spec, 11);
  const struct {
    const char *Name;
    QStringList Args;
  } kinds[] = {{"53_untiled", {}}, {"53_tiled512", {"-t", "512,512"}}, {"97_2bpp_untiled", {"-I", "-r", "12"}},
               {"97_2bpp_tiled512", {"-I", "-r", "12", "-t", "512,512"}}};
  // KIV_BENCH_JPX_KINDS=53 (say) encodes and measures only the kinds whose name contains it
  const QByteArray only = qgetenv("KIV_BENCH_JPX_KINDS");
  for (const auto &k : kinds) {
    if (!only.isEmpty() && !QByteArray(k.Name).contains(only))
      continue;
    const QByteArray data = Encode(dir.path(), spec, planes, k.Args);
    if (data.isEmpty()) {
      std::fprintf(stderr, "opj_compress failed for %s\n", k.Name);
      return 1;
    }
    const QString path = dir.path() + "/" + k.Name + ".j2k";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
    GStreams.push_back(TStream{k.Name, path, data});
  }
  for (const TStream &s : GStreams) {
    benchmark::RegisterBenchmark(("ours/" + s.Name).c_str(), BmOurs, &s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(("opj_decompress/" + s.Name).c_str(), BmOpjTool, &s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark(("planes/" + s.Name).c_str(), BmOurPlanes, &s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#ifdef KIV_HAVE_OPENJP2
    benchmark::RegisterBenchmark(("libopenjp2/" + s.Name).c_str(), BmOpjLib, &s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
  }
  TRecorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  std::printf("\nratios (ours / openjpeg; lower is faster):\n");
  for (const TStream &s : GStreams) {
    const double a = rec.Times["ours/" + s.Name], b = rec.Times["opj_decompress/" + s.Name];
    const double c = rec.Times["planes/" + s.Name], d = rec.Times["libopenjp2/" + s.Name];
    const double ca = rec.Cpu["ours/" + s.Name], cb = rec.Cpu["opj_decompress/" + s.Name];
    std::printf("  %-18s  record vs opj_decompress: %.2f (CPU time %.2f)", s.Name.c_str(), b > 0 ? a / b : 0.0,
                cb > 0 ? ca / cb : 0.0);
    if (d > 0)
      std::printf("   planes vs libopenjp2: %.2f", c / d);
    std::printf("\n");
  }
  return 0;
}
