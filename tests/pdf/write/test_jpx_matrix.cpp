// JPEG 2000 decoder against openjpeg: a matrix of streams made by opj_compress from images this
// test writes, decoded by opj_decompress and by us, compared plane by plane at full depth and
// through the 8-bit record.
#include "JpxPeer.h"
#include "pdf/write/jpx/kivPdf.Jpx.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kivPdf;
using namespace JpxPeer;

namespace {

// How strict ComparePlanes is. Exact demands a difference of zero, Close bounds the largest single
// difference in 8-bit terms, and Psnr bounds the mean error, which suits streams that lost coding
// passes to a rate limit or a cut.
enum class TCheck { Exact, Close, Psnr };

// Name and Ext are plain pointers, so a text built at run time must outlive the RunCase call; the
// tests below keep such names in a std::string first.
struct TCase {
  const char *Name;
  TRawSpec Spec;
  QStringList Args;
  TCheck Check;
  // Passed to both Encode and DecodePeer; ".jp2" also makes RunCase unwrap the boxes before it
  // feeds TJpxDecoder.
  const char *Ext = ".j2k";
};

// The expected 8-bit value of one unsigned sample of depth d. Signed samples must already be
// shifted up by half their range, otherwise the clamp turns their negative half into 0.
uint8_t Peer8(int64_t v, int d)
{
  const int64_t maxv = (int64_t(1) << d) - 1;
  v = std::clamp<int64_t>(v, 0, maxv);
  if (d == 8)
    return uint8_t(v);
  // Scales so that the largest value becomes 255, rounding down: depth 3, value 3 gives 765 / 7 =
  // 109, and depth 1 gives 0 or 255.
  if (d < 8)
    return uint8_t(v * 255 / maxv);
  // Keeps the top eight bits without rounding: depth 12, value 2047 gives 2047 >> 4 = 127.
  return uint8_t(v >> (d - 8));
}

// Compares our component planes with the peer's PGX output (the peer keeps signed components
// signed; we shift every component by half its range).
void ComparePlanes(const TJpxDecoder &ADec, const std::vector<TPgx> &APeer, TCheck ACheck, const std::string &AName)
{
  // The counts must agree before the loop indexes both sides by c. A failed ASSERT leaves this
  // function but not its caller, so RunCase goes on after it.
  ASSERT_EQ(ADec.FComps.size(), APeer.size()) << AName;
  for (size_t c = 0; c < APeer.size(); ++c) {
    const TPgx &p = APeer[c];
    const TComp &comp = ADec.FComps[c];
    ASSERT_EQ(ADec.FOutW[c], p.W) << AName << " component " << c;
    ASSERT_EQ(ADec.FOutH[c], p.H) << AName << " component " << c;
    // Depth 8 signed gives 128, so a peer sample of -128 is compared with our 0.
    const int64_t shift = comp.Signed ? (int64_t(1) << (comp.Depth - 1)) : 0;
    int64_t maxDiff = 0;
    double sq = 0;
    // One index serves both planes because the two asserts above made their width and height
    // equal.
    for (size_t i = 0; i < p.V.size(); ++i) {
      const int64_t d = int64_t(ADec.FOut[c][i]) - (int64_t(p.V[i]) + shift);
      maxDiff = std::max<int64_t>(maxDiff, std::abs(d));
      sq += double(d) * double(d);
    }
    const double peak = double((int64_t(1) << comp.Depth) - 1);
    // The divisor of at least 1 keeps an empty plane from computing 0 / 0; its mse is then 0.
    const double mse = sq / double(std::max<size_t>(p.V.size(), 1));
    // Identical planes would divide by zero, so they get 999, which passes either floor. For
    // scale, an mse of 1 at depth 8 is about 48.1 dB.
    const double psnr = mse == 0 ? 999 : 10 * std::log10(peak * peak / mse);
    switch (ACheck) {
      case TCheck::Exact:
        EXPECT_EQ(maxDiff, 0) << AName << " component " << c;
        break;
      // Multiplying by 255 / peak makes the bound independent of depth: at 16 bits a difference of
      // 771 is exactly 3.0, and the 1e-9 absorbs floating-point rounding.
      case TCheck::Close:
        // at most 3 in 8-bit terms: the peer reconstructs 9/7 coefficients half a step above
        // the decoded magnitude, this decoder at m x step size
        EXPECT_LE(double(maxDiff) * 255.0 / peak, 3.0 + 1e-9) << AName << " component " << c << " max " << maxDiff;
        break;
      case TCheck::Psnr:
        // The floor depends on the transform of this component. At depth 8, 40 dB allows an mse of
        // about 6.5 and 38 dB about 10.3.
        EXPECT_GE(psnr, ADec.FParams[c].Reversible ? 38.0 : 40.0) << AName << " component " << c << " max " << maxDiff;
        break;
    }
  }
}

// Encodes one image, then decodes it three times: by the peer, by TJpxDecoder for the full-depth
// planes and by PdfDecodeJpx for the 8-bit record. A failed assert here ends this case; the loops
// in the tests carry on with the next one.
void RunCase(const TCase &ACase)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto planes = MakeImage(ACase.Spec, 7);
  QString log;
  const QByteArray stream = Encode(dir.path(), ACase.Spec, planes, ACase.Args, ACase.Ext, &log);
  ASSERT_FALSE(stream.isEmpty()) << ACase.Name << ": " << log.toStdString();
  std::vector<TPgx> peer;
  ASSERT_TRUE(DecodePeer(dir.path(), stream, ACase.Ext, peer, &log)) << ACase.Name << ": " << log.toStdString();

  QByteArray cs = stream;
  // TJpxDecoder is given the bare codestream, while the peer and PdfDecodeJpx receive the stream
  // with its boxes.
  if (QString(ACase.Ext) == ".jp2") {
    TJp2Info info;
    ReadJp2Boxes(stream, 0, stream.size(), info);
    cs = info.Codestream;
  }
  TJpxDecoder dec(cs);
  // Catching the decoder's own error puts the case name and its message into the failure; other
  // exception types go on to gtest.
  try {
    dec.Decode();
  } catch (const EpdfJpxError &e) {
    FAIL() << ACase.Name << ": " << e.Message().toStdString();
  }
  ComparePlanes(dec, peer, ACase.Check, ACase.Name);

  // The 8-bit record: for lossless streams exactly the peer's samples after the same conversion.
  TpdfJpxImage img;
  ASSERT_TRUE(PdfDecodeJpx(stream, img)) << ACase.Name;
  const TRawSpec &s = ACase.Spec;
  // The width is the grid's end less its origin, so an image offset set by -d does not widen the
  // record.
  ASSERT_EQ(img.Width, dec.FXsiz - dec.FXO);
  ASSERT_EQ(img.Height, dec.FYsiz - dec.FYO);
  ASSERT_EQ(img.Components, s.N);
  // Lossy streams need not match sample for sample, and sub-sampled planes are smaller than Width
  // x Height, so the shared index i below would not fit them.
  if (ACase.Check != TCheck::Exact || !s.Sub.empty())
    return;
  // Mismatches are counted and reported once, so a broken plane gives one failure instead of
  // thousands.
  int64_t bad = 0;
  for (int c = 0; c < s.N; ++c) {
    const int64_t shift = s.Signed ? (int64_t(1) << (s.Depth - 1)) : 0;
    // The record interleaves components while the peer's planes are separate: with three
    // components, pixel 2 of component 1 is at 2 * 3 + 1 = 7.
    for (int64_t i = 0; i < int64_t(img.Width) * img.Height; ++i)
      bad += uint8_t(img.Samples[qsizetype(i * s.N + c)]) != Peer8(peer[size_t(c)].V[size_t(i)] + shift, peer[size_t(c)].Depth);
  }
  EXPECT_EQ(bad, 0) << ACase.Name;
}

// The empty last field means no sub-sampling, which lets RunCase reach the 8-bit comparison.
TRawSpec Gray(int w, int h, int d = 8, bool sgn = false) { return TRawSpec{w, h, 1, d, sgn, {}}; }
TRawSpec Rgb(int w, int h, int d = 8) { return TRawSpec{w, h, 3, d, false, {}}; }

class JpxMatrix : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A skip in SetUp keeps the test body from running, so machines without the tools report
    // skipped tests, not failures.
    if (!ToolsPresent())
      GTEST_SKIP() << "opj_compress/opj_decompress missing (libopenjp2-tools)";
  }
};

TEST_F(JpxMatrix, ProgressionOrdersPrecinctsAndLayers)
{
  // A rate list ending in 1 has a lossless last layer, hence Exact; "40,20,10" stops at 10:1 and
  // quality layers stay lossy, hence Psnr.
  const TCase cases[] = {
      {"lrcp", Rgb(97, 61), {"-p", "LRCP", "-r", "30,10,1", "-c", "[32,32],[16,16]"}, TCheck::Exact},
      {"rlcp", Rgb(97, 61), {"-p", "RLCP", "-r", "30,10,1", "-c", "[32,32],[16,16]"}, TCheck::Exact},
      {"rpcl", Rgb(97, 61), {"-p", "RPCL", "-r", "30,10,1", "-c", "[32,32],[16,16]"}, TCheck::Exact},
      {"pcrl", Rgb(97, 61), {"-p", "PCRL", "-r", "30,10,1", "-c", "[32,32],[16,16]"}, TCheck::Exact},
      {"cprl", Rgb(97, 61), {"-p", "CPRL", "-r", "30,10,1", "-c", "[32,32],[16,16]"}, TCheck::Exact},
      {"pcrl-tiled-offset", Rgb(90, 70), {"-p", "PCRL", "-t", "32,24", "-c", "[16,16]", "-d", "3,5", "-T", "1,2"}, TCheck::Exact},
      {"rpcl-sub", TRawSpec{80, 60, 3, 8, false, {{1, 1}, {1, 2}, {2, 1}}}, {"-p", "RPCL", "-c", "[32,32]"}, TCheck::Exact},
      {"poc", Rgb(96, 64), {"-POC", "T0=0,0,1,3,3,CPRL/T0=0,0,2,6,3,LRCP", "-r", "20,1"}, TCheck::Exact},
      {"layers-q", Gray(80, 64), {"-q", "30,40,50"}, TCheck::Psnr},
      {"layers-r", Rgb(80, 64), {"-r", "40,20,10"}, TCheck::Psnr},
  };
  for (const TCase &c : cases)
    RunCase(c);
}

TEST_F(JpxMatrix, ModeSwitches)
{
  // The first six values each set one mode bit; 3, 5, 9 and 33 combine bit 1 with another, and 63
  // sets all six.
  for (const char *m : {"1", "2", "4", "8", "16", "32", "3", "5", "9", "33", "63"}) {
    const std::string name = std::string("mode ") + m;
    RunCase(TCase{name.c_str(), Rgb(70, 50), {"-M", m, "-r", "20,5,1", "-b", "16,16"}, TCheck::Exact});
    const std::string name97 = std::string("mode 9/7 ") + m;
    RunCase(TCase{name97.c_str(), Gray(70, 50), {"-M", m, "-I"}, TCheck::Close});
  }
}

TEST_F(JpxMatrix, WaveletsTilesBlocksResolutions)
{
  // -I selects the irreversible 9/7 wavelet, so those cases are Close, or Psnr once a rate limit
  // discards data. In "tile-origin" the tile grid starts at 7,3, before the image at 9,11, as the
  // format requires.
  const TCase cases[] = {
      {"gray-lossless", Gray(128, 96), {}, TCheck::Exact},
      {"rgb-97", Rgb(128, 96), {"-I"}, TCheck::Close},
      {"rgb-97-rate", Rgb(128, 96), {"-I", "-r", "12"}, TCheck::Psnr},
      {"rgb-53-rate", Rgb(128, 96), {"-r", "8"}, TCheck::Psnr},
      {"tiles", Rgb(100, 75), {"-t", "32,32"}, TCheck::Exact},
      {"tiles-97", Rgb(100, 75), {"-t", "40,24", "-I"}, TCheck::Close},
      {"tile-origin", Gray(90, 80), {"-t", "32,32", "-T", "7,3", "-d", "9,11"}, TCheck::Exact},
      {"offset", Rgb(60, 40), {"-d", "13,7"}, TCheck::Exact},
      {"cb-32x8", Gray(90, 70), {"-b", "32,8"}, TCheck::Exact},
      {"cb-4x4", Gray(40, 30), {"-b", "4,4", "-n", "3"}, TCheck::Exact},
      {"cb-64x64", Gray(150, 130), {"-b", "64,64"}, TCheck::Exact},
      {"n1", Gray(50, 40), {"-n", "1"}, TCheck::Exact},
      {"n3-97", Gray(50, 40), {"-n", "3", "-I"}, TCheck::Close},
      {"sop-eph", Rgb(64, 64), {"-SOP", "-EPH", "-r", "10,1"}, TCheck::Exact},
      {"plt-tlm", Rgb(64, 64), {"-PLT", "-TLM", "-t", "32,32"}, TCheck::Exact},
      {"tp-r", Rgb(64, 64), {"-TP", "R", "-t", "32,32"}, TCheck::Exact},
      {"tp-l", Rgb(64, 64), {"-TP", "L", "-r", "10,1"}, TCheck::Exact},
      {"tp-c", Rgb(64, 64), {"-TP", "C"}, TCheck::Exact},
      {"roi", Rgb(64, 48), {"-ROI", "c=0,U=10"}, TCheck::Exact},
      {"jp2", Rgb(64, 48), {}, TCheck::Exact, ".jp2"},
      {"jp2-97", Gray(64, 48), {"-I"}, TCheck::Close, ".jp2"},
  };
  for (const TCase &c : cases)
    RunCase(c);
}

TEST_F(JpxMatrix, DepthsSignsAndSubsampling)
{
  // Depths below, at and above 8 take each branch of Peer8. Signed samples start at depth 2.
  for (int d : {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 14, 16}) {
    const std::string name = "depth " + std::to_string(d);
    RunCase(TCase{name.c_str(), Gray(48, 32, d), {}, TCheck::Exact});
    const std::string sname = "signed depth " + std::to_string(d);
    if (d >= 2)
      RunCase(TCase{sname.c_str(), Gray(48, 32, d, true), {"-n", "3"}, TCheck::Exact});
  }
  RunCase(TCase{"rgb16-97", Rgb(40, 30, 16), {"-I"}, TCheck::Close});
  RunCase(TCase{"rgb12", Rgb(40, 30, 12), {}, TCheck::Exact});
    // (four components: with three, the peer would turn sub-sampled streams into RGB itself)
  RunCase(TCase{"420", TRawSpec{64, 48, 4, 8, false, {{1, 1}, {2, 2}, {2, 2}, {1, 1}}}, {}, TCheck::Exact});
  // Odd offsets test the rounding of plane sizes: 63 columns starting at 3 cover ceil(66 / 2) -
  // ceil(3 / 2) = 31 sub-sampled ones, where rounding 63 / 2 up would give 32.
  RunCase(TCase{"420-odd-offset", TRawSpec{63, 47, 4, 8, false, {{1, 1}, {2, 2}, {2, 2}, {1, 1}}}, {"-d", "3,5"}, TCheck::Exact});
  RunCase(TCase{"sub-3x1", TRawSpec{60, 40, 2, 8, false, {{1, 1}, {3, 1}}}, {"-I"}, TCheck::Close});
}

// A stream cut short: both decoders see the same remaining data.
TEST_F(JpxMatrix, TruncatedStreams)
{
  QTemporaryDir dir;
  const TRawSpec s = Rgb(96, 80);
  const auto planes = MakeImage(s, 3);
  for (const QStringList &args : {QStringList{"-r", "20,5,1"}, QStringList{"-I", "-r", "20,5,1"}, QStringList{"-p", "RPCL", "-r", "20,5,1"}}) {
    const QByteArray full = Encode(dir.path(), s, planes, args);
    ASSERT_FALSE(full.isEmpty());
    for (double frac : {0.85, 0.6}) {
      const QByteArray cut = full.left(qsizetype(full.size() * frac));
      std::vector<TPgx> peer;
      QString log;
      if (!DecodePeer(dir.path(), cut, ".j2k", peer, &log))
        continue;   // the peer refuses some cuts; nothing to compare with then
      TJpxDecoder dec(cut);
      // Missing data at the end must not raise an error when the peer still decodes the same
      // bytes.
      ASSERT_NO_THROW(dec.Decode());
      // The reference is the peer's result, not the source image, so quality lost by the cut
      // itself does not count against us.
      ComparePlanes(dec, peer, TCheck::Psnr, ("cut " + args.join(' ') + " " + QString::number(frac)).toStdString());
    }
  }
}

// Packet headers moved into PPM or PPT decode exactly like the original stream.
TEST_F(JpxMatrix, PackedHeaders)
{
  QTemporaryDir dir;
  const TRawSpec s = Rgb(80, 64);
  const auto planes = MakeImage(s, 5);
  for (const QStringList &args : {QStringList{"-SOP", "-EPH", "-r", "20,5,1"}, QStringList{"-SOP", "-EPH", "-t", "32,32", "-p", "RPCL"},
                                  QStringList{"-SOP", "-EPH", "-TP", "R", "-M", "5"}}) {
    const QByteArray orig = Encode(dir.path(), s, planes, args);
    ASSERT_FALSE(orig.isEmpty());
    TJpxDecoder ref(orig);
    ref.Decode();
    for (bool ppm : {true, false}) {
      const QByteArray packed = RepackHeaders(orig, ppm);
      // Without this, a repacking that returned its input unchanged would pass the comparison
      // below trivially.
      ASSERT_NE(packed, orig);
      TJpxDecoder dec(packed);
      ASSERT_NO_THROW(dec.Decode()) << (ppm ? "PPM " : "PPT ") << args.join(' ').toStdString();
      EXPECT_EQ(dec.FOut, ref.FOut) << (ppm ? "PPM " : "PPT ") << args.join(' ').toStdString();
      // and the peer agrees
      std::vector<TPgx> peer;
      // Exact holds because the three argument lists are lossless: their rates end in 1 or are
      // absent.
      if (DecodePeer(dir.path(), packed, ".j2k", peer))
        ComparePlanes(dec, peer, TCheck::Exact, "peer packed");
    }
  }
}

} // namespace
