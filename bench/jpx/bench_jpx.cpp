// Decoding speed of the JPEG 2000 decoder against openjpeg, single-threaded on both sides:
// a 6000 x 4000 RGB photo-like image as lossless 5/3 and as 9/7 at 2 bits per pixel, untiled and
// with 512 x 512 tiles. "ours" is PdfDecodeJpx (8-bit record) against "opj_decompress -threads 1"
// writing raw output into the private temp folder; "planes" is our decoder alone against
// libopenjp2 decoding in-process (no file output on either side). Prints the ratios at the end.
// Run: kiv_bench_jpx [--benchmark_min_time=...]; optional KIV_BENCH_JPX_SIZE=WxH for a smaller image.
#include "JpxPeer.h"
#include "pdf/write/jpx/kivPdf.Jpx.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef KIV_HAVE_OPENJP2
#include <openjpeg.h>
#endif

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

void BmOurs(benchmark::State &AState, const TStream *S)
{
  for (auto _ : AState) {
    kivPdf::TpdfJpxImage img;
    if (!kivPdf::PdfDecodeJpx(S->Data, img))
      AState.SkipWithError("decode failed");
    benchmark::DoNotOptimize(img.Samples.data());
  }
}

void BmOpjTool(benchmark::State &AState, const TStream *S)
{
  const QString out = GDir->path() + "/out.raw";
  for (auto _ : AState)
    if (!Run("opj_decompress", {"-threads", "1", "-i", S->Path, "-o", out}))
      AState.SkipWithError("opj_decompress failed");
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
  std::map<std::string, double> Times;
  void ReportRuns(const std::vector<Run> &ARuns) override
  {
    for (const Run &r : ARuns)
      Times[r.run_name.function_name] = r.GetAdjustedRealTime();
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
  for (const auto &k : kinds) {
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
  std::printf("\nratios (ours / openjpeg; target <= 1.5):\n");
  for (const TStream &s : GStreams) {
    const double a = rec.Times["ours/" + s.Name], b = rec.Times["opj_decompress/" + s.Name];
    const double c = rec.Times["planes/" + s.Name], d = rec.Times["libopenjp2/" + s.Name];
    std::printf("  %-18s  record vs opj_decompress: %.2f", s.Name.c_str(), b > 0 ? a / b : 0.0);
    if (d > 0)
      std::printf("   planes vs libopenjp2: %.2f", c / d);
    std::printf("\n");
  }
  return 0;
}
