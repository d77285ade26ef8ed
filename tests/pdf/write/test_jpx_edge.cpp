// JPEG 2000 decoder: headers, boxes, limits, colour handling and malformed streams.
#include "JpxPeer.h"
#include "common/kivTestPrint.h"
#include "pdf/write/jpx/kivPdf.Jpx.h"
#include "pdf/write/jpx/kivPdf.JpxMq.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace kivPdf;
using namespace JpxPeer;

namespace {

// Keeps the low eight bits, so an int cast to uint32_t may be passed for any one-byte header
// field; larger values wrap without notice.
QByteArray B8(uint32_t v) { return QByteArray(1, char(v & 0xFF)); }
// The length field counts its own two bytes and the body, but not the marker: the seven bytes of
// "comment" give a length of 9. A body must stay below 65534 bytes for the sum to fit the 16-bit
// field.
QByteArray Seg(uint32_t AMarker, const QByteArray &ABody) { return Be16(AMarker) + Be16(uint32_t(ABody.size() + 2)) + ABody; }

// The defaults give the smallest useful case: one unsigned 8-bit component and a single 8x8 tile
// covering the whole image. Ssiz holds the depth minus one, so 7 means 8 bits. Tests change just
// the fields they probe.
struct TSizSpec {
  int32_t W = 8, H = 8, XO = 0, YO = 0, XT = 8, YT = 8, XTO = 0, YTO = 0;
  int Csiz = 1;
  int Ssiz = 7;
  int Dx = 1, Dy = 1;
};

// All components share one depth and sub-sampling. Counted from the marker, the image size lies at
// offset 6, the tile size at 22 and the component count at 38; the patches in
// MalformedStreamsGiveTheirMessages use the same offsets on encoded streams.
QByteArray Siz(const TSizSpec &S)
{
  QByteArray b = Be16(0);
  for (int32_t v : {S.W, S.H, S.XO, S.YO, S.XT, S.YT, S.XTO, S.YTO})
    b += Be32(uint32_t(v));
  b += Be16(uint32_t(S.Csiz));
  for (int c = 0; c < S.Csiz; ++c)
    b += B8(uint32_t(S.Ssiz)) + B8(uint32_t(S.Dx)) + B8(uint32_t(S.Dy));
  return Seg(0xFF51, b);
}

// SPcod/SPcoc: levels, code-block exponents minus 2, style, transform
QByteArray Style(int ALevels = 0, int ACbw = 4, int ACbh = 4, int AStyle = 0, int ATrans = 1)
{
  return B8(uint32_t(ALevels)) + B8(uint32_t(ACbw)) + B8(uint32_t(ACbh)) + B8(uint32_t(AStyle)) + B8(uint32_t(ATrans));
}
// Progression order 0, one layer, no component transform. Counted from the marker, the order is at
// offset 5, the number of levels at 9 and the code-block width exponent at 10, which the patching
// tests further down depend on.
QByteArray Cod(int ALevels = 0, int ACbw = 4, int ACbh = 4) { return Seg(0xFF52, B8(0) + B8(0) + Be16(1) + B8(0) + Style(ALevels, ACbw, ACbh)); }
// Reversible quantisation needs one exponent per sub-band: one for the lowest band and three for
// each level, so one level gives four bytes. The exponent sits in the upper five bits of its byte;
// the leading byte carries two guard bits and style 0.
QByteArray QcdNone(int ALevels = 0, int AExpn = 9)
{
  QByteArray b = B8(2 << 5);
  for (int i = 0; i < 1 + 3 * ALevels; ++i)
    b += B8(uint32_t(AExpn << 3));
  return Seg(0xFF5C, b);
}
const QByteArray cSoc = Be16(0xFF4F), cEoc = Be16(0xFFD9);

// Runs a bare codestream through the decoder. Construction and Decode are both inside the try, so
// an error from either is reported. An empty result means success, which is why tests compare with
// "" for streams that must be accepted.
QString Message(const QByteArray &ACs)
{
  try {
    TJpxDecoder d(ACs);
    d.Decode();
  } catch (const EpdfJpxError &e) {
    return e.Message();
  }
  return QString();
}

// Enters through ReadJpxImage, so box parsing and the limits on the finished image are covered as
// well, which Message bypasses.
QString ImageMessage(const QByteArray &AData)
{
  try {
    ReadJpxImage(AData);
  } catch (const EpdfJpxError &e) {
    return e.Message();
  }
  return QString();
}

// LBox includes the eight header bytes. AType must point to at least four characters, since
// exactly four are copied.
QByteArray Box(const char *AType, const QByteArray &AContent) { return Be32(uint32_t(AContent.size() + 8)) + QByteArray(AType, 4) + AContent; }
QByteArray Signature() { return Box("jP  ", QByteArray("\x0D\x0A\x87\x0A", 4)); }
// METH 1 followed by two zero bytes and the 32-bit colour space number: seven content bytes, 15 in
// the whole box.
QByteArray Colr(uint32_t AEnum) { return Box("colr", B8(1) + B8(0) + B8(0) + Be32(AEnum)); }

TEST(JpxTables, MqStatesMatchTheReferenceTable)
{
  QFile f((QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/jpx-mq-states.tsv")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
  // One heading line and 47 states, hence the index i - 1 in the loop.
  ASSERT_EQ(lines.size(), 48);
  for (int i = 1; i < lines.size(); ++i) {
    // Columns are the state number, Qe in hexadecimal, the next state after an MPS, the next state
    // after an LPS, and the switch flag.
    const QList<QByteArray> c = lines[i].trimmed().split('\t');
    ASSERT_EQ(c.size(), 5);
    const TJpxMqState &s = cJpxMqStates[i - 1];
    EXPECT_EQ(c[0].toInt(), i - 1);
    EXPECT_EQ(c[1].toUInt(nullptr, 16), s.Qe) << "state " << i - 1;
    EXPECT_EQ(c[2].toUInt(), s.Nmps) << "state " << i - 1;
    EXPECT_EQ(c[3].toUInt(), s.Nlps) << "state " << i - 1;
    EXPECT_EQ(c[4].toUInt(), s.Switch) << "state " << i - 1;
  }
}

TEST(JpxBoxes, RecognitionAndCodestreamBox)
{
  // a signature box but no codestream
  EXPECT_EQ(ImageMessage(Signature() + Box("ftyp", "jp2 \0\0\0\0jp2 ")), "JPEG 2000: kein Codestream (jp2c)");
  // a damaged signature makes the data a raw codestream
  QByteArray bad = Signature() + Box("jp2c", cSoc + Siz({}) + cEoc);
  // Offset 5 is the second letter of the box type, so the length stays valid and the signature
  // alone is broken. The data then starts with the zero bytes of LBox where SOC is expected.
  bad[5] = 'X';
  EXPECT_EQ(ImageMessage(bad), "JPEG 2000: kein SOC");
  // a later codestream box replaces an earlier one; LBox 0 runs to the end
  TSizSpec s;
  // The two widths differ so that the codestreams differ and the comparison shows which one was
  // kept.
  s.W = 5;
  const QByteArray cs1 = cSoc + Siz(s) + cEoc;
  s.W = 7;
  const QByteArray cs2 = cSoc + Siz(s) + cEoc;
  TJp2Info info;
  const QByteArray file = Signature() + Box("jp2c", cs1) + Be32(0) + QByteArray("jp2c") + cs2;
  ReadJp2Boxes(file, 0, file.size(), info);
  EXPECT_EQ(info.Codestream, cs2);
}

TEST(JpxBoxes, ColourBoxesLengthsAndXlBox)
{
  TJp2Info info;
  // METH 1 with only 6 content bytes yields nothing; the next box wins; later boxes are ignored
  const QByteArray shortColr = Box("colr", B8(1) + B8(0) + B8(0) + Be16(0) + B8(0));
  // Three candidates in a row: if the short box counted, 16 could not win, and if the last box
  // counted, the result would be 17.
  const QByteArray data = Box("jp2h", shortColr + Colr(16) + Colr(17));
  ReadJp2Boxes(data, 0, data.size(), info);
  EXPECT_EQ(info.EnumCs, 16u);
  // an ICC profile (METH 2) in the first box wins over a later enumerated one
  TJp2Info icc;
  const QByteArray data2 = Box("jp2h", Box("colr", B8(2) + B8(0) + B8(0) + "PROFILE") + Colr(16));
  ReadJp2Boxes(data2, 0, data2.size(), icc);
  EXPECT_EQ(icc.Icc, QByteArray("PROFILE"));
  // Zero shows that the later enumerated box did not add its number beside the profile.
  EXPECT_EQ(icc.EnumCs, 0u);
  // LBox 1 within the last 15 bytes ends the walk
  TJp2Info xl;
  // After the first colour box 12 bytes remain, fewer than the 16 that a header with an extended
  // length takes up. The value 17 read before must survive.
  const QByteArray data3 = Colr(17) + Be32(1) + QByteArray("colr") + Be32(0);
  ReadJp2Boxes(data3, 0, data3.size(), xl);
  EXPECT_EQ(xl.EnumCs, 17u);
  // XLBox: the low half gives the length
  TJp2Info xl2;
  const QByteArray inner = B8(1) + B8(0) + B8(0) + Be32(18);
  // The extended header is 16 bytes long and the content 7, so the low half holds 23. The trailing
  // Colr(16) would win if the first box were skipped or measured wrongly.
  const QByteArray data4 = Be32(1) + QByteArray("colr") + Be32(0) + Be32(uint32_t(16 + inner.size())) + inner + Colr(16);
  ReadJp2Boxes(data4, 0, data4.size(), xl2);
  EXPECT_EQ(xl2.EnumCs, 18u);
  // a box whose length overruns its range is cut to the range; the walk never fails
  TJp2Info cut;
  // The box claims 1000 bytes but 16 exist. Its content is one definition: channel 2, type 1
  // (opacity), association 0 (the whole image).
  const QByteArray data5 = Be32(1000) + QByteArray("cdef") + Be16(1) + Be16(2) + Be16(1) + Be16(0);
  ReadJp2Boxes(data5, 0, data5.size(), cut);
  EXPECT_EQ(cut.AlphaChannel, 2);
  // deeply nested header boxes are not followed without bound
  const QByteArray colr = Colr(12);
  QByteArray nest;
  // Each length covers everything nested inside it: the innermost box has 15 + 8 = 23 bytes, the
  // outermost 15 + 800000 = 800015. A walk that recursed through all levels would risk exhausting
  // the stack.
  const int levels = 100000;
  for (int k = levels; k >= 1; --k)
    nest += Be32(uint32_t(colr.size() + 8 * k)) + QByteArray("jp2h");
  nest += colr;
  TJp2Info deep;
  ReadJp2Boxes(nest, 0, nest.size(), deep);
  // The colour box at the bottom must stay unread, which proves that the descent stopped early.
  EXPECT_EQ(deep.EnumCs, 0u);
}

TEST(JpxHeaders, SizLimits)
{
  // No tile-part follows the header, so an error here comes from the header checks and not from
  // tile data.
  auto cs = [](const TSizSpec &s) { return cSoc + Siz(s) + cEoc; };
  TSizSpec s;
  s.Csiz = 16384;
  EXPECT_EQ(Message(cs(s)), "");
  s.Csiz = 16385;
  EXPECT_EQ(Message(cs(s)), "JPEG 2000: ungültiger SIZ-Abschnitt");
  s.Csiz = 0;
  EXPECT_EQ(Message(cs(s)), "JPEG 2000: ungültiger SIZ-Abschnitt");
  TSizSpec d;
  d.Ssiz = 37;   // depth 38 passes SIZ, but is beyond what this decoder computes with
  EXPECT_EQ(Message(cs(d)), "JPEG 2000: Bittiefe über 31 Bit wird nicht unterstützt");
  d.Ssiz = 38;
  EXPECT_EQ(Message(cs(d)), "JPEG 2000: ungültige Komponente");
  TSizSpec z;
  z.Dx = 0;
  EXPECT_EQ(Message(cs(z)), "JPEG 2000: ungültige Komponente");
  TSizSpec t;
  // Tiles of one pixel make the tile count equal to the width: 65535 tiles pass, 65536 are
  // refused.
  t.W = 65535;
  t.H = 1;
  t.XT = 1;
  t.YT = 1;
  EXPECT_EQ(Message(cs(t)), "");
  t.W = 65536;
  EXPECT_EQ(Message(cs(t)), "JPEG 2000: ungültige Kachelung");
  TSizSpec big;
  big.W = 20000;
  big.H = 20001;
  // One tile covers the whole area, so the tile count stays at one and the refusal is due to the
  // size alone, 400020000 samples.
  big.XT = big.YT = 20001;
  EXPECT_EQ(Message(cs(big)), "JPEG 2000: Bild zu groß");
  TSizSpec empty;
  // The offset equals the width of 8, which leaves an image area of zero columns.
  empty.XO = 8;
  EXPECT_EQ(Message(cs(empty)), "JPEG 2000: ungültiger SIZ-Abschnitt");
  // SOC is there, but three bytes in all are too few for it to be recognised.
  EXPECT_EQ(Message(QByteArray("\xFF\x4F\xFF", 3)), "JPEG 2000: kein SOC");
  EXPECT_EQ(Message(cSoc + Seg(0xFF64, "comment")), "JPEG 2000: Codestream zu kurz");
  // The COD before SIZ raises no error of its own; the start of a tile-part is where the absence
  // of SIZ is reported.
  EXPECT_EQ(Message(cSoc + Cod() + Be16(0xFF90) + Be16(10)), "JPEG 2000: SIZ fehlt");
}

TEST(JpxHeaders, PrecedenceOfSegments)
{
  // main header: a COC beats the COD and a QCC the QCD for its component, also when the COD or
  // QCD comes after it; the other component takes the COD and QCD
  TSizSpec s;
  s.Csiz = 2;
  // Two levels and exponent byte 3 for component 1, against one level and 4 in the COD, so the
  // source of each value can be told apart. The code-block exponent is stored minus 2, hence the 5
  // expected below.
  const QByteArray coc = Seg(0xFF53, B8(1) + B8(0) + Style(2, 3, 3));
  const QByteArray qcc = Seg(0xFF5D, B8(1) + B8(0) + B8(5 << 3));
  TJpxDecoder d(cSoc + Siz(s) + coc + Cod(1) + qcc + QcdNone(1) + cEoc);
  d.Decode();
  EXPECT_EQ(d.FParams[1].Levels, 2);
  EXPECT_EQ(d.FParams[1].CbW, 5);
  // The QCC supplies one value although two levels would need seven. That is accepted here, where
  // no tile follows.
  ASSERT_EQ(d.FParams[1].Steps.size(), 1u);
  EXPECT_EQ(d.FParams[1].Steps[0].Expn, 5);
  EXPECT_EQ(d.FParams[0].Levels, 1);
  EXPECT_EQ(d.FParams[0].Steps.size(), 4u);
  // a COC naming component Csiz fails; a QCC or RGN naming it is ignored
  EXPECT_EQ(Message(cSoc + Siz(s) + Seg(0xFF53, B8(2) + B8(0) + Style()) + cEoc), "JPEG 2000: COC für unbekannte Komponente");
  EXPECT_EQ(Message(cSoc + Siz(s) + Seg(0xFF5D, B8(2) + B8(0) + B8(1)) + Seg(0xFF5E, B8(2) + B8(0) + B8(3)) + cEoc), "");
  // CEpoc 0 stands for 256, also with 16-bit component indices
  TSizSpec many;
  // More than 256 components widen each component index from one byte to two, so the POC entry
  // below takes nine bytes instead of seven.
  many.Csiz = 300;
  TJpxDecoder p(cSoc + Siz(many) + Seg(0xFF5F, B8(0) + Be16(0) + Be16(1) + B8(3) + Be16(0) + B8(1)) + cEoc);
  p.Decode();
  ASSERT_EQ(p.FPocs.size(), 1u);
  EXPECT_EQ(p.FPocs[0].CE, 256);
  EXPECT_EQ(p.FPocs[0].LYE, 1);
}

TEST(JpxHeaders, TilePartValuesTakePrecedence)
{
  // One 8x8 tile without data: the tile-part COC beats the tile-part COD that follows it, and
  // the tile-part POC replaces the main header's.
  TSizSpec s;
  s.Csiz = 2;
  // The COC stands before the COD on purpose: if the later segment simply won, component 1 would
  // end with one level instead of two.
  const QByteArray tileHeader = Seg(0xFF53, B8(1) + B8(0) + Style(2)) + Seg(0xFF52, B8(0) + B8(1) + Be16(3) + B8(0) + Style(1)) +
                                Seg(0xFF5F, B8(0) + B8(0) + Be16(1) + B8(2) + B8(2) + B8(0));
  // The tile-part length counts the 12 bytes of the SOT segment, the tile-part header and the 2
  // bytes of the SOD marker, so the tile-part ends right at EOC with no packet data.
  const QByteArray tp = Be16(0xFF90) + Be16(10) + Be16(0) + Be32(uint32_t(12 + tileHeader.size() + 2)) + B8(0) + B8(1) + tileHeader + Be16(0xFF93);
  const QByteArray mainPoc = Seg(0xFF5F, B8(0) + B8(0) + Be16(1) + B8(1) + B8(2) + B8(1));
  // QcdNone(2) supplies seven exponents, enough for component 1, which has the most levels.
  TJpxDecoder d(cSoc + Siz(s) + Cod(0) + QcdNone(2) + mainPoc + tp + cEoc);
  d.Decode();
  ASSERT_EQ(d.FTiles.size(), 1u);
  const TTileInfo &t = d.FTiles[0];
  EXPECT_EQ(t.Params[0].Levels, 1);
  EXPECT_EQ(t.Params[1].Levels, 2);
  EXPECT_EQ(t.Layers, 3);
  EXPECT_EQ(t.ProgOrder, 1);
  ASSERT_EQ(t.Pocs.size(), 1u);
  EXPECT_EQ(t.Pocs[0].RE, 2);
  // a tile without data decodes to half the range
  EXPECT_EQ(d.FOut[0][0], 128);
  EXPECT_EQ(d.FOut[1][63], 128);
}

TEST(JpxHeaders, EocBeforeTilesAndBeforeSiz)
{
  TSizSpec s;
  s.W = 4;
  s.H = 3;
  TpdfJpxImage img;
  ASSERT_TRUE(PdfDecodeJpx(cSoc + Siz(s) + cEoc, img));
  EXPECT_EQ(img.Width, 4);
  // 4 x 3 = 12 samples that no tile has written.
  EXPECT_EQ(img.Samples, QByteArray(12, '\0'));
  // The record still holds the picture from the successful call. A failure must clear it, so that
  // no caller sees stale pixels.
  EXPECT_FALSE(PdfDecodeJpx(cSoc + Seg(0xFF64, "x") + cEoc, img));
  EXPECT_EQ(img.Width, 0);
  EXPECT_TRUE(img.Samples.isEmpty());
}

TEST(JpxHeaders, MemoryBudget)
{
  TSizSpec s;
  s.W = s.H = 2000;
  s.XT = s.YT = 2000;
  const QByteArray cs = cSoc + Siz(s) + cEoc;
  TpdfJpxImage img;
  // One MiB is below the 4000000 samples of this image. The budget outlives the call, so it has to
  // be reset before other decoding.
  SetJpxMemoryBudget(1 << 20);
  EXPECT_EQ(ImageMessage(cs), "JPEG 2000: Bild zu groß");
  EXPECT_FALSE(PdfDecodeJpx(cs, img));
  // The checks in between are EXPECT and not ASSERT: a failed ASSERT would leave the test before
  // this line and the small budget would affect later tests.
  SetJpxMemoryBudget(cJpxDefaultMemoryBudget);
  EXPECT_TRUE(PdfDecodeJpx(cs, img));
  // strongly sub-sampled: small planes, but a huge full-size image
  TSizSpec sub;
  // Sub-sampling by 255 leaves a plane of 236x236 samples, but repeating them to full size would
  // need 3.6 thousand million pixels. The limit must therefore look at the output size too.
  sub.W = sub.H = 60000;
  sub.XT = sub.YT = 60000;
  sub.Dx = sub.Dy = 255;
  EXPECT_EQ(ImageMessage(cSoc + Siz(sub) + cEoc), "JPEG 2000: Bild zu groß");
}

// ---------------------------------------------------------------------------------------------
// Streams made by the peer

class JpxPeerStreams : public ::testing::Test {
protected:
  // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests may rely on
  // the tools and the directory.
  void SetUp() override
  {
    if (!ToolsPresent())
      GTEST_SKIP() << "opj_compress missing (libopenjp2-tools)";
    ASSERT_TRUE(FDir.isValid());
  }
  // A failed encoding is recorded, but the empty array is still returned. Tests that go on to
  // patch offsets assert that the stream or its markers exist.
  QByteArray Make(const TRawSpec &S, const std::vector<std::vector<int32_t>> &APlanes, const QStringList &AArgs = {})
  {
    const QByteArray out = Encode(FDir.path(), S, APlanes, AArgs);
    EXPECT_FALSE(out.isEmpty());
    return out;
  }
  // Each test gets its own fixture object and so its own directory, which is removed with it.
  QTemporaryDir FDir;
};

// Offset of the first marker AMarker in the main header (or -1).
int64_t FindMarker(const QByteArray &ACs, uint32_t AMarker)
{
  // Starts behind SOC and hops from segment to segment, so bytes inside a segment body cannot be
  // taken for a marker. Each marker passed must have a length field.
  int64_t p = 2;
  while (p + 4 <= ACs.size()) {
    const uint32_t m = U16(ACs, p);
    if (m == AMarker)
      return p;
    // The first tile-part ends the main header; a marker that occurs later does not count.
    if (m == 0xFF90)
      return -1;
    p += 2 + U16(ACs, p + 2);
  }
  return -1;
}

TEST_F(JpxPeerStreams, MalformedStreamsGiveTheirMessages)
{
  const TRawSpec s{40, 30, 3, 8, false, {}};
  const auto planes = MakeImage(s);
  // Tiles of 20x15 split the 40x30 image into four, numbered 0 to 3. The patch for the tile number
  // therefore writes 4, the first invalid one.
  const QByteArray cs = Make(s, planes, {"-t", "20,15"});
  ASSERT_FALSE(cs.isEmpty());
  ASSERT_EQ(Message(cs), "");
  struct TPatch {
    const char *Expected;
    // The stream is taken by value, so each patch edits its own copy and the offsets found in the
    // intact stream stay valid for all of them.
    std::function<QByteArray(QByteArray)> Patch;
  };
  const int64_t siz = FindMarker(cs, 0xFF51), cod = FindMarker(cs, 0xFF52), qcd = FindMarker(cs, 0xFF5C);
  ASSERT_GT(siz, 0);
  ASSERT_GT(cod, 0);
  ASSERT_GT(qcd, 0);
  // Each entry breaks one rule and leaves the rest intact, so the message points to that check.
  // Examples: width exponent byte 9 means 2^11, above the largest code-block side of 2^10; 33
  // levels exceed the maximum of 32; COC index 3 is one past the last of three components; an
  // image of 70000x30 with 1x1 tiles has 2100000 of them; style 3 in the low five bits of the
  // quantisation byte is undefined.
  const TPatch patches[] = {
      {"JPEG 2000: kein SOC", [](QByteArray a) { a[1] = 0x50; return a; }},
      {"JPEG 2000: SIZ fehlt", [&](QByteArray a) { return a.remove(siz, 2 + U16(a, siz + 2)); }},
      {"JPEG 2000: ungültiger SIZ-Abschnitt", [&](QByteArray a) { return a.replace(siz + 38, 2, Be16(0)); }},
      {"JPEG 2000: ungültige Kachelung", [&](QByteArray a) { return a.replace(siz + 22, 8, Be32(1) + Be32(1)).replace(siz + 6, 8, Be32(70000) + Be32(30)); }},
      {"JPEG 2000: ungültige Code-Block-Größe", [&](QByteArray a) { a.data()[cod + 10] = 9; return a; }},
      {"JPEG 2000: zu viele Zerlegungsstufen", [&](QByteArray a) { a.data()[cod + 9] = 33; return a; }},
      {"JPEG 2000: COC für unbekannte Komponente", [&](QByteArray a) { return a.insert(cod, Seg(0xFF53, B8(3) + B8(0) + Style())); }},
      {"JPEG 2000: unbekannte Quantisierung", [&](QByteArray a) { a.data()[qcd + 4] = char((uint8_t(a.data()[qcd + 4]) & 0xE0) | 3); return a; }},
      {"JPEG 2000: zu wenige Quantisierungswerte", [&](QByteArray a) { return a.replace(qcd, 2 + U16(a, qcd + 2), Seg(0xFF5C, B8(0x40) + B8(0x40))); }},
      {"JPEG 2000: Quantisierung fehlt", [&](QByteArray a) { return a.replace(qcd, 2 + U16(a, qcd + 2), Seg(0xFF5C, B8(0x41))); }},
      {"JPEG 2000: Abschnitt zu lang", [&](QByteArray a) { return a.replace(qcd + 2, 2, Be16(60000)); }},
      {"JPEG 2000: Kachelnummer zu groß", [&](QByteArray a) { const int64_t sot = a.indexOf(QByteArray("\xFF\x90", 2), qsizetype(qcd)); return a.replace(sot + 4, 2, Be16(4)); }},
  };
  for (const TPatch &p : patches) {
    // The message is checked at the decoder and the plain failure at the public entry point. The
    // expected texts contain umlauts, hence the conversion from UTF-8.
    EXPECT_EQ(Message(p.Patch(cs)), QString::fromUtf8(p.Expected)) << p.Expected;
    TpdfJpxImage img;
    EXPECT_FALSE(PdfDecodeJpx(p.Patch(cs), img)) << p.Expected;
  }
  // Truncation at every marker of the main header (and inside each segment)
  int64_t p = 2;
  EXPECT_EQ(Message(cs.left(p)), "JPEG 2000: kein SOC");
  while (p + 4 <= cs.size() && U16(cs, p) != 0xFF90) {
    // The cut at offset 2 leaves SOC alone and has been checked above with its different message.
    if (p >= 4)
      EXPECT_EQ(Message(cs.left(p)), "JPEG 2000: Codestream zu kurz") << "cut at " << p;
    // Marker, length and one body byte remain, so the length field promises more than is left.
    EXPECT_EQ(Message(cs.left(p + 5)), "JPEG 2000: Abschnitt zu lang") << "cut at " << p + 5;
    p += 2 + U16(cs, p + 2);
  }
  // Cuts in the tile-parts: inside a tile-part header the codestream is too short, inside the
  // packet data it just ends and decodes
  const int64_t lastSod = cs.lastIndexOf(QByteArray("\xFF\x93", 2));
  // p now stands at the first tile-part, where the walk over the main header stopped.
  for (int64_t cut = p; cut < cs.size(); cut += 3) {
    const QString m = Message(cs.left(cut));
    // From here on all headers are complete and the cut falls into the packet data of the last
    // tile-part, so decoding must succeed. Earlier cuts may hit either a header or data, and both
    // outcomes are allowed.
    if (cut >= lastSod + 2)
      EXPECT_EQ(m, "") << "cut at " << cut;
    else
      EXPECT_TRUE(m.isEmpty() || m == "JPEG 2000: Codestream zu kurz") << "cut at " << cut << m.toStdString();
  }
}

TEST_F(JpxPeerStreams, TilePartLengths)
{
  const TRawSpec s{40, 30, 1, 8, false, {}};
  const QByteArray cs = Make(s, MakeImage(s));
  TJpxDecoder ref(cs);
  ref.Decode();
  const int64_t sot = cs.indexOf(QByteArray("\xFF\x90", 2));
  // A length of 0 means that the tile-part runs to the end of the codestream; the other value
  // points far beyond it. With one tile-part both must yield the same samples as the true length.
  for (uint32_t psot : {0u, 0x7FFFFFF0u}) {
    QByteArray patched = cs;
    // The length field follows the marker, the segment length and the tile number, two bytes each.
    patched.replace(sot + 6, 4, Be32(psot));
    TJpxDecoder d(patched);
    ASSERT_NO_THROW(d.Decode());
    EXPECT_EQ(d.FOut, ref.FOut) << psot;
  }
}

// A progression order of 5 or more reads the packets in no defined order of precincts; with one
// component, one layer and one precinct per resolution every order reads the same sequence.
TEST_F(JpxPeerStreams, UnknownProgressionOrder)
{
  const TRawSpec s{40, 30, 1, 8, false, {}};
  const QByteArray cs = Make(s, MakeImage(s, 6));
  TJpxDecoder ref(cs);
  ref.Decode();
  const int64_t cod = FindMarker(cs, 0xFF52);
  ASSERT_GT(cod, 0);
  // 5 is the first value past the defined orders 0 to 4, and 255 is the largest the byte can hold.
  for (int order : {5, 255}) {
    QByteArray patched = cs;
    patched.data()[cod + 5] = char(order);
    TJpxDecoder d(patched);
    ASSERT_NO_THROW(d.Decode());
    EXPECT_EQ(d.FOut, ref.FOut) << order;
  }
}

TEST_F(JpxPeerStreams, GreyFourBitJp2AndConversions)
{
  const TRawSpec s{16, 2, 1, 4, false, {}};
  std::vector<std::vector<int32_t>> planes(1, std::vector<int32_t>(32));
  for (int i = 0; i < 32; ++i)
    planes[0][size_t(i)] = i % 16;
  const QByteArray jp2 = Encode(FDir.path(), s, planes, {}, ".jp2");
  ASSERT_FALSE(jp2.isEmpty());
  TpdfJpxImage img;
  ASSERT_TRUE(PdfDecodeJpx(jp2, img));
  EXPECT_EQ(img.Components, 1);
  EXPECT_EQ(img.ColorSpace, "DeviceGray");
  EXPECT_EQ(img.BitDepth, 4);
  // Four-bit samples are spread over the full byte by 255 / 15 = 17: 15 gives 255 and 7 gives 119.
  EXPECT_EQ(uint8_t(img.Samples[15]), 255);
  EXPECT_EQ(uint8_t(img.Samples[7]), 119);
  EXPECT_TRUE(img.IccProfile.isEmpty());

  // signed 8-bit: -128 gives 0, 127 gives 255
  const TRawSpec ss{4, 1, 1, 8, true, {}};
  const QByteArray scs = Make(ss, {{-128, 127, 0, -1}});
  ASSERT_TRUE(PdfDecodeJpx(scs, img));
  // Signed samples are shifted by 128, so 0 becomes 0x80 and -1 becomes 0x7F. The explicit length
  // keeps the leading zero byte from ending the array.
  EXPECT_EQ(img.Samples, QByteArray("\x00\xFF\x80\x7F", 4));
}

// A JP2 file around a codestream of our choice, with the given header boxes.
QByteArray Jp2(const QByteArray &ACs, const QByteArray &AHeaderBoxes)
{
  return Signature() + Box("ftyp", QByteArray("jp2 ") + Be32(0) + "jp2 ") + Box("jp2h", AHeaderBoxes) + Box("jp2c", ACs);
}

TEST_F(JpxPeerStreams, AlphaPaletteAndSycc)
{
  const TRawSpec s4{8, 4, 4, 8, false, {}};
  const auto p4 = MakeImage(s4, 9);
  const QByteArray cs4 = Make(s4, p4);
  // One definition: channel 3 is opacity (type 1) for the whole image (association 0).
  const QByteArray cdef3 = Box("cdef", Be16(1) + Be16(3) + Be16(1) + Be16(0));
  TpdfJpxImage img;
  ASSERT_TRUE(PdfDecodeJpx(Jp2(cs4, Colr(16) + cdef3), img));
  EXPECT_EQ(img.Components, 3);
  EXPECT_EQ(img.ColorSpace, "DeviceRGB");
  ASSERT_EQ(img.Alpha.size(), 32);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(uint8_t(img.Alpha[i]), uint8_t(p4[3][size_t(i)]));
  // The colour samples are interleaved without the alpha channel, so green of pixel 5 is at 3 * 5
  // + 1 = 16.
  EXPECT_EQ(uint8_t(img.Samples[3 * 5 + 1]), uint8_t(p4[1][5]));

  // one channel only: no alpha even if cdef says so
  const TRawSpec s1{8, 4, 1, 8, false, {}};
  std::vector<std::vector<int32_t>> idx(1, std::vector<int32_t>(32));
  for (int i = 0; i < 32; ++i)
    idx[0][size_t(i)] = i % 3;
  const QByteArray cs1 = Make(s1, idx);
  // Taking the sole channel as alpha would leave no colour to show, so it has to stay a grey
  // component.
  ASSERT_TRUE(PdfDecodeJpx(Jp2(cs1, Box("cdef", Be16(1) + Be16(0) + Be16(1) + Be16(0))), img));
  EXPECT_EQ(img.Components, 1);
  EXPECT_TRUE(img.Alpha.isEmpty());

  // palette: three 8-bit columns, mapped 0, 1, 2
  const QByteArray pclr = Box("pclr", Be16(3) + B8(3) + B8(7) + B8(7) + B8(7) + "\x10\x20\x30" "\x40\x50\x60" "\x70\x80\x90");
  // Each four-byte mapping names codestream component 0, type 1 for a palette lookup, and the
  // column.
  const QByteArray cmap = Box("cmap", Be16(0) + B8(1) + B8(0) + Be16(0) + B8(1) + B8(1) + Be16(0) + B8(1) + B8(2));
  ASSERT_TRUE(PdfDecodeJpx(Jp2(cs1, pclr + cmap), img));
  EXPECT_EQ(img.Components, 3);
  EXPECT_EQ(img.BitDepth, 8);
  EXPECT_EQ(img.ColorSpace, "DeviceRGB");
  // The first three pixels hold the indices 0, 1 and 2, so the output repeats the palette in
  // order.
  EXPECT_EQ(img.Samples.left(9), QByteArray("\x10\x20\x30\x40\x50\x60\x70\x80\x90"));
  // a mapping to a palette column that does not exist is refused, not guessed
  const QByteArray badMap = Box("cmap", Be16(0) + B8(1) + B8(5));
  EXPECT_FALSE(PdfDecodeJpx(Jp2(cs1, pclr + badMap), img));

  // sYCC: converted when the codestream did not use the component transform
  const TRawSpec s3{4, 2, 3, 8, false, {}};
  // Planes Y, Cb and Cr. Pixel 0 is neutral, pixel 1 has Cr 60 (-68 from the centre) and pixel 2
  // has Cb 200 (+72), so each checked value depends on a single chroma term.
  const std::vector<std::vector<int32_t>> ycc{{100, 100, 100, 100, 100, 100, 100, 100},
                                              {128, 128, 200, 200, 128, 128, 128, 128},
                                              {128, 60, 128, 128, 128, 128, 128, 128}};
  const QByteArray noMct = Make(s3, ycc, {"-mct", "0"});
  ASSERT_TRUE(PdfDecodeJpx(Jp2(noMct, Colr(18)), img));
  EXPECT_EQ(img.ColorSpace, "DeviceRGB");
  EXPECT_EQ(uint8_t(img.Samples[0]), 100);
  EXPECT_EQ(uint8_t(img.Samples[3]), 5);     // 100 + 1.402 * -68 = 4.66
  EXPECT_EQ(uint8_t(img.Samples[4]), 149);   // 100 - 0.714136 * -68 = 148.6
  EXPECT_EQ(uint8_t(img.Samples[8]), 228);   // 100 + 1.772 * 72 = 227.6
  // With the component transform in use, the decoded channels count as RGB already. Pixel 1 keeps
  // its stored 100 and 128, although the box still says sYCC.
  const QByteArray withMct = Make(s3, ycc, {"-mct", "1"});
  ASSERT_TRUE(PdfDecodeJpx(Jp2(withMct, Colr(18)), img));
  EXPECT_EQ(uint8_t(img.Samples[3]), 100);
  EXPECT_EQ(uint8_t(img.Samples[4]), 128);
}

TEST_F(JpxPeerStreams, SubsampledChromaIsRepeated)
{
  // Both chroma planes are 5x4. Pixel (7, 5) must take the chroma sample at (5 / 2) * 5 + 7 / 2 =
  // 13.
  const TRawSpec s{10, 8, 3, 8, false, {{1, 1}, {2, 2}, {2, 2}}};
  const auto planes = MakeImage(s, 4);
  const QByteArray cs = Make(s, planes);
  TpdfJpxImage img;
  ASSERT_TRUE(PdfDecodeJpx(cs, img));
  ASSERT_EQ(img.Samples.size(), 10 * 8 * 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(uint8_t(img.Samples[(y * 10 + x) * 3]), uint8_t(planes[0][size_t(y * 10 + x)]));
      EXPECT_EQ(uint8_t(img.Samples[(y * 10 + x) * 3 + 1]), uint8_t(planes[1][size_t((y / 2) * 5 + x / 2)]));
      EXPECT_EQ(uint8_t(img.Samples[(y * 10 + x) * 3 + 2]), uint8_t(planes[2][size_t((y / 2) * 5 + x / 2)]));
    }
}

// Mutated streams: every outcome is a result or a clean failure, each within a short time.
TEST_F(JpxPeerStreams, MutatedStreamsFailCleanly)
{
  const TRawSpec s{48, 40, 3, 8, false, {}};
  const auto planes = MakeImage(s, 2);
  // The seeds use different coding features, so that mutations reach different paths: layers with
  // SOP and EPH markers, the irreversible transform with all code-block mode switches and tiles,
  // and the CPRL order with small precincts and code-blocks.
  const QByteArray seeds[] = {Make(s, planes, {"-r", "10,1", "-SOP", "-EPH"}), Make(s, planes, {"-I", "-M", "63", "-t", "16,16"}),
                              Make(s, planes, {"-p", "CPRL", "-c", "[8,8]", "-b", "4,4"})};
  // The fixed seed makes the same mutations on each run, so a failure can be reproduced.
  std::mt19937 rng(42);
  QElapsedTimer slowest;
  int64_t worst = 0;
  for (const QByteArray &seed : seeds)
    for (int i = 0; i < 150; ++i) {
      QByteArray m = seed;
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const int64_t at = int64_t(rng() % uint32_t(m.size()));
        // Three kinds of damage: overwrite a byte, flip one bit, or cut the stream. The cut keeps
        // at least one byte, so the modulo for the next edit does not divide by zero.
        switch (rng() % 3) {
          case 0: m.data()[at] = char(rng()); break;
          case 1: m.data()[at] = char(uint8_t(m.data()[at]) ^ (1u << (rng() % 8))); break;
          default: m.truncate(at + 1); break;
        }
      }
      TpdfJpxImage img;
      slowest.restart();
      PdfDecodeJpx(m, img);
      // The result of the decoding is not checked, as success and failure are both acceptable.
      // What counts is that the call returns, and the slowest one is kept for the check after the
      // loops.
      worst = std::max<int64_t>(worst, slowest.elapsed());
    }
  EXPECT_LT(worst, 5000);
}

} // namespace

namespace {

// Inputs the fuzzer found (crashes, hangs, slow units): each decodes or fails cleanly, quickly.
TEST(JpxFuzzFinds, DecodeOrFailQuickly)
{
  QDir dir((QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/jpx-fuzz")));
  const QStringList files = dir.entryList(QDir::Files);
  // Without this a wrong path or an empty directory would let the test pass without decoding
  // anything.
  ASSERT_FALSE(files.isEmpty());
  for (const QString &name : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QElapsedTimer t;
    t.start();
    TpdfJpxImage img;
    PdfDecodeJpx(f.readAll(), img);
    // The limit of 20 seconds applies to each file on its own and includes reading it.
    EXPECT_LT(t.elapsed(), 20000) << name.toStdString();
  }
}

} // namespace
