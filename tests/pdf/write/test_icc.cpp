// Built-in ICC profiles: byte layout, the press table, the header test, and LittleCMS as judge.
#include "core/DocTestUtil.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace kivPdf;
using namespace DocTest;

namespace {

// ICC numbers are big-endian. Each byte goes through uint8_t first because a signed char of 0x80
// or more would be sign-extended and set all the higher bits. The caller keeps AAt + 3 inside the
// array.
uint32_t U32At(const QByteArray &A, int AAt)
{
  return (uint32_t(uint8_t(A[AAt])) << 24) | (uint32_t(uint8_t(A[AAt + 1])) << 16) |
         (uint32_t(uint8_t(A[AAt + 2])) << 8) | uint32_t(uint8_t(A[AAt + 3]));
}
// The same reading for two bytes: 07 EA gives 0x07EA = 2026.
uint16_t U16At(const QByteArray &A, int AAt) { return uint16_t((uint8_t(A[AAt]) << 8) | uint8_t(A[AAt + 1])); }

struct TTag {
  QByteArray Sig;
  uint32_t Offset, Size;
};
// Reads the tag table: the count at 128, then 12 bytes per tag from 132 on (signature, offset,
// size). Tag 1, for example, starts at 144 with its offset at 148 and its size at 152. The profile
// must be long enough for the count it states.
std::vector<TTag> Tags(const QByteArray &A)
{
  std::vector<TTag> out;
  for (uint32_t i = 0; i < U32At(A, 128); ++i)
    out.push_back({A.mid(132 + 12 * i, 4), U32At(A, 136 + 12 * i), U32At(A, 140 + 12 * i)});
  return out;
}

// Undoes the sRGB transfer curve for a value of 0 to 1: linear near black, a power of 2.4 above.
double Dec(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
// Takes three sRGB bytes to CIE L*: linearise, weigh into luminance Y, then apply the L* curve.
// The weights add up to 1, so white gives Y = 1 and L* = 116 - 16 = 100; black takes the linear
// branch, where g = 16/116 gives 0.
double LStar(const uint8_t *rgb)
{
  const double Y = 0.2225045 * Dec(rgb[0] / 255.0) + 0.7168786 * Dec(rgb[1] / 255.0) + 0.0606169 * Dec(rgb[2] / 255.0);
  const double g = Y > 216.0 / 24389.0 ? std::cbrt(Y) : (Y * 24389.0 / 27.0 + 16.0) / 116.0;
  return 116.0 * g - 16.0;
}

} // namespace

// Pins the profile byte by byte, so any change of tag order, padding or curve length shows up
// here. The sizes add up: the curve block at 464 with its 2060 bytes ends at 2524, the size of the
// file.
TEST(IccProfiles, SrgbLayout)
{
  const QByteArray p = SrgbIccProfile();
  ASSERT_EQ(p.size(), 2524);
  // The header's first field repeats the file size: 0x09DC = 2524. The explicit length is needed
  // because the literal contains zero bytes, at which it would otherwise end.
  EXPECT_EQ(p.left(4), QByteArray("\x00\x00\x09\xDC", 4));
  EXPECT_EQ(p.mid(8, 4), QByteArray("\x02\x10\x00\x00", 4));
  EXPECT_EQ(p.mid(12, 12), "mntrRGB XYZ ");
  EXPECT_EQ(p.mid(36, 4), "acsp");
  // The D50 white point as three s15Fixed16 numbers: 0xF6D6 / 65536 = 0.9642, then 1.0, then
  // 0xD32D / 65536 = 0.8249.
  EXPECT_EQ(p.mid(68, 12), QByteArray("\x00\x00\xF6\xD6\x00\x01\x00\x00\x00\x00\xD3\x2D", 12));
  // The year of the creation date is a constant; one taken from the clock would fail here in
  // another year and make the bytes differ between builds.
  EXPECT_EQ(U16At(p, 24), 2026);
  const auto tags = Tags(p);
  ASSERT_EQ(tags.size(), 9u);
  EXPECT_EQ(tags[0].Sig, "desc");
  // The first block follows the header, the count and nine table entries: 128 + 4 + 9 * 12 = 240.
  EXPECT_EQ(tags[0].Offset, 240u);
  EXPECT_EQ(tags[0].Size, 108u);
  EXPECT_EQ(tags[1].Sig, "cprt");
  EXPECT_EQ(tags[1].Offset, 348u);
  // The table holds the unpadded size. 348 + 33 = 381 is no multiple of 4, so the block after it
  // needs padding.
  EXPECT_EQ(tags[1].Size, 33u);
  // The last three tags point at one shared curve block of 12 + 2 * 1024 = 2060 bytes.
  for (int i = 6; i < 9; ++i) {
    EXPECT_EQ(tags[i].Offset, 464u);
    EXPECT_EQ(tags[i].Size, 2060u);
  }
  EXPECT_EQ(p.mid(464, 4), "curv");
  EXPECT_EQ(U32At(p, 472), 1024u);
  // Sample i lies at 476 + 2 * i. Near black the curve is linear, so a step is 65535 / 1023 /
  // 12.92 = 4.96, which rounds to 5, 10 and 15 for the samples 1 to 3.
  EXPECT_EQ(U16At(p, 476), 0);
  EXPECT_EQ(U16At(p, 478), 5);
  EXPECT_EQ(U16At(p, 480), 10);
  EXPECT_EQ(U16At(p, 482), 15);
  EXPECT_EQ(U16At(p, 476 + 2 * 1023), 65535);
  EXPECT_EQ(SrgbIccProfile(), p); // built afresh, same bytes
}

TEST(IccProfiles, GrayAndCmykLayout)
{
  const QByteArray gray = GrayIccProfile();
  // 352 + 12 + 2 * 256 = 876: the last block is a curve of 256 samples that runs to the end of the
  // file.
  ASSERT_EQ(gray.size(), 876);
  EXPECT_EQ(U32At(gray, 0), 876u);
  EXPECT_EQ(gray.mid(12, 12), "mntrGRAYXYZ ");
  std::vector<uint32_t> offsets;
  for (const auto &t : Tags(gray)) offsets.push_back(t.Offset);
  EXPECT_EQ(offsets, (std::vector<uint32_t>{180, 296, 332, 352}));
  EXPECT_EQ(U32At(gray, 352 + 8), 256u);

  const QByteArray cmyk = CmykIccProfile();
  // The B2A0 block ends the file: 21884 + 48 head + 3 * 256 input tables + 17 * 17 * 17 * 4 grid
  // bytes + 4 * 256 output tables = 43376.
  ASSERT_EQ(cmyk.size(), 43376);
  EXPECT_EQ(U32At(cmyk, 0), 43376u);
  EXPECT_EQ(cmyk.mid(12, 12), "prtrCMYKLab ");
  offsets.clear();
  for (const auto &t : Tags(cmyk)) offsets.push_back(t.Offset);
  EXPECT_EQ(offsets, (std::vector<uint32_t>{192, 304, 340, 360, 21884}));
  // A2B0 at no ink: L byte 255, a and b near 128.
  const int clut = 360 + 48 + 4 * 256;
  EXPECT_EQ(uint8_t(cmyk[clut]), 255);
  EXPECT_NEAR(uint8_t(cmyk[clut + 1]), 128, 1);
  EXPECT_NEAR(uint8_t(cmyk[clut + 2]), 128, 1);
  // B2A0 at L 50 and a, b near 0 (grid 8, 8, 8) is mostly black ink (sRGB 0.466: K 136); at
  // L 100 it is (nearly) no ink.
  const int b2a = 21884 + 48 + 3 * 256;
  // The first channel, L, varies slowest and b fastest, with four ink bytes per grid point. L
  // index 8 of 0 to 16 is L 50 and 16 is L 100, so grey is point (8 * 17 + 8) * 17 + 8 = 2456, or
  // 9824 bytes into the grid.
  const int grey = b2a + 4 * ((8 * 17 + 8) * 17 + 8), white = b2a + 4 * ((16 * 17 + 8) * 17 + 8);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(uint8_t(cmyk[grey + i]), 6);
    EXPECT_LE(uint8_t(cmyk[white + i]), 2);
  }
  EXPECT_NEAR(uint8_t(cmyk[grey + 3]), 136, 2);
  EXPECT_EQ(uint8_t(cmyk[white + 3]), 0);
}

// Uses tiny made-up tags to show the layout rules by themselves: equal data is stored once, blocks
// start on multiples of 4, and the table keeps the true sizes.
TEST(IccProfiles, AssembleSharesEqualBlocksAndRoundsTiesToEven)
{
  const QByteArray p = IccAssemble("mntr", "GRAY", "XYZ ", {{"aaaa", "12345"}, {"bbbb", "xy"}, {"cccc", "12345"}});
  const auto tags = Tags(p);
  ASSERT_EQ(tags.size(), 3u);
  // Three tags put the first block at 168. Its 5 bytes are padded to 8, so the second is at 176,
  // and with "xy" padded to 4 the file ends at 180.
  EXPECT_EQ(tags[0].Offset, 128u + 4 + 36);
  EXPECT_EQ(tags[0].Size, 5u);
  EXPECT_EQ(tags[1].Offset, tags[0].Offset + 8); // padded to 4
  EXPECT_EQ(tags[2].Offset, tags[0].Offset);
  EXPECT_EQ(p.size(), int(tags[1].Offset) + 4);
  TIcc t;
  // The arguments are exact halves of the smallest s15Fixed16 step. Rounding away from zero would
  // give 1, 2 and -3 instead.
  t.S15(0.5 / 65536.0);   // 0.5 -> 0
  t.S15(1.5 / 65536.0);   // 1.5 -> 2
  t.S15(-2.5 / 65536.0);  // -2.5 -> -2
  EXPECT_EQ(t.Data, QByteArray("\x00\x00\x00\x00\x00\x00\x00\x02\xFF\xFF\xFF\xFE", 12));
  TIccWriter w;
  // This number only reserves four bytes. PutU32At later overwrites them in place without growing
  // the data, as a size field needs that is known only at the end; Pad4 brings the 6 bytes to 8.
  w.S15(2.5 / 65536.0);
  w.U16(0x1234);
  w.Pad4();
  w.PutU32At(0, 0xCAFEBABE);
  EXPECT_EQ(w.Data, QByteArray("\xCA\xFE\xBA\xBE\x12\x34\x00\x00", 8));
}

// Compares the table with known colours, then walks all neighbouring entries. Ink amounts are in
// eighths: 8 is full ink, 4 is half.
TEST(IccProfiles, PressTable)
{
  const struct {
    int C, M, Y, K;
    uint8_t R, G, B;
  } rows[] = {
      {0, 0, 0, 0, 255, 255, 255}, {8, 0, 0, 0, 0, 173, 239},  {0, 8, 0, 0, 236, 0, 139},
      {0, 0, 8, 0, 255, 241, 0},   {0, 0, 0, 8, 34, 31, 31},   {8, 8, 0, 0, 46, 48, 146},
      {0, 8, 8, 0, 237, 28, 36},   {8, 0, 8, 0, 0, 165, 80},   {8, 8, 8, 0, 54, 54, 57},
      {8, 8, 8, 8, 0, 0, 0},       {4, 0, 0, 0, 109, 207, 246}, {0, 0, 0, 4, 147, 149, 151},
  };
  for (const auto &r : rows) {
    // Nine steps per ink, C slowest and K fastest: full cyan is entry 8 * 729 = 5832, four inks at
    // 8 give the last one, 6560.
    const uint8_t *rgb = CmykToRgbTable[((r.C * 9 + r.M) * 9 + r.Y) * 9 + r.K];
    EXPECT_EQ(rgb[0], r.R) << r.C << r.M << r.Y << r.K;
    EXPECT_EQ(rgb[1], r.G) << r.C << r.M << r.Y << r.K;
    EXPECT_EQ(rgb[2], r.B) << r.C << r.M << r.Y << r.K;
  }
  // Order: K fastest. More black alone darkens every channel; more of any ink never lightens
  // beyond the byte rounding of the measured overprints (0.5 L*).
  EXPECT_EQ(CmykToRgbTable[1][0], 229); // k = 1
  int steps = 0;
  for (int c = 0; c < 9; ++c)
    for (int m = 0; m < 9; ++m)
      for (int y = 0; y < 9; ++y)
        for (int k = 0; k < 9; ++k) {
          const int i = ((c * 9 + m) * 9 + y) * 9 + k;
          // One step more of an ink moves the index by its stride: 729 for C, 81 for M, 9 for Y, 1
          // for K.
          const int d[4] = {c, m, y, k}, stride[4] = {729, 81, 9, 1};
          for (int ink = 0; ink < 4; ++ink) {
            // At 8 there is no next step; adding the stride would land in the row of another ink
            // or past the end of the table.
            if (d[ink] == 8) continue;
            ++steps;
            EXPECT_LE(LStar(CmykToRgbTable[i + stride[ink]]), LStar(CmykToRgbTable[i]) + 0.5) << c << m << y << k << ink;
            if (ink == 3)
              for (int ch = 0; ch < 3; ++ch) EXPECT_LE(CmykToRgbTable[i + 1][ch], CmykToRgbTable[i][ch]);
          }
        }
  // 8 steps for each of 4 inks over the 729 mixtures of the other three, 23328 in all, which
  // proves that no comparison was left out.
  EXPECT_EQ(steps, 4 * 8 * 729);
}

TEST(IccProfiles, UsableHeaderTest)
{
  // Builds a bare 128-byte header with only the version, class and colour space set. The accepted
  // rows therefore also show that neither the "acsp" mark nor any tag is required. Both strings
  // must have four characters, or replace() would change the length.
  auto header = [](const char *cls, const char *space, int major) {
    QByteArray h(128, '\0');
    h[8] = char(major);
    h.replace(12, 4, cls);
    h.replace(16, 4, space);
    return h;
  };
  // Oi asks for use in an output intent, where only "prtr" and "mntr" with RGB, CMYK or GRAY pass.
  // Outside one, "scnr" and Lab pass too, while "link" and XYZ are still refused. Version 4 needs
  // part 2 or later; version 5 fails even in part 4.
  struct Case {
    const char *Cls, *Space;
    int Major, Part;
    bool Oi, Ok;
  } cases[] = {
      {"mntr", "RGB ", 2, 1, true, true},  {"prtr", "CMYK", 4, 1, false, false}, {"prtr", "CMYK", 4, 2, true, true},
      {"prtr", "CMYK", 5, 4, false, false}, {"scnr", "RGB ", 2, 2, true, false}, {"scnr", "RGB ", 2, 2, false, true},
      {"spac", "Lab ", 2, 3, false, true}, {"mntr", "Lab ", 2, 3, true, false}, {"link", "RGB ", 2, 2, false, false},
      {"mntr", "XYZ ", 2, 2, false, false}, {"mntr", "GRAY", 2, 1, true, true},
  };
  for (const Case &c : cases) {
    QString cs;
    EXPECT_EQ(IccProfileUsable(header(c.Cls, c.Space, c.Major), c.Part, c.Oi, cs), c.Ok) << c.Cls << c.Space << c.Part;
    // The colour space is reported for refused profiles as well, with its padding blank ("RGB ").
    EXPECT_EQ(cs, QString::fromLatin1(c.Space));
  }
  // 127 bytes are one short of a header. The old "x" must be gone afterwards, so a caller cannot
  // read a stale colour space.
  QString cs = "x";
  EXPECT_FALSE(IccProfileUsable(QByteArray(127, '\0'), 2, false, cs));
  EXPECT_TRUE(cs.isEmpty());
  for (const QByteArray &own : {SrgbIccProfile(), GrayIccProfile(), CmykIccProfile()})
    EXPECT_TRUE(IccProfileUsable(own, 1, true, cs));
}

namespace {
// transicc reads "a b c" lines from stdin and prints the converted values.
QList<double> Transicc(const QStringList &AArgs, const QString &AInput)
{
  QProcess p;
  p.start("transicc", AArgs);
  p.waitForStarted();
  p.write(AInput.toUtf8());
  // Ends the tool's input, so that it stops reading and exits instead of running into the 30
  // second limit.
  p.closeWriteChannel();
  p.waitForFinished(30000);
  QList<double> out;
  // Picks every number out of the output in order. A failed start gives an empty list, which is
  // why the callers check the count before they index.
  static const QRegularExpression num(R"((-?\d+(\.\d+)?))");
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  auto it = num.globalMatch(text);
  while (it.hasNext()) out << it.next().captured(1).toDouble();
  return out;
}
} // namespace

TEST(IccProfiles, LittleCmsAgrees)
{
  if (!HaveTool("transicc")) GTEST_SKIP() << "transicc (liblcms2-utils) missing";
  const QString srgb = WriteTemp("own-srgb.icc", SrgbIccProfile());
  const QString gray = WriteTemp("own-gray.icc", GrayIccProfile());
  const QString cmyk = WriteTemp("own-cmyk.icc", CmykIccProfile());
  // Our sRGB to Lab against LittleCMS's built-in sRGB ("*sRGB") to Lab: within delta E 1.
  const QString rgbIn = "255 0 0\n0 255 0\n0 0 255\n128 128 128\n30 200 90\n";
  const auto ours = Transicc({"-n", "-t0", "-i", srgb, "-o", "*Lab"}, rgbIn);
  const auto ref = Transicc({"-n", "-t0", "-i", "*sRGB", "-o", "*Lab"}, rgbIn);
  ASSERT_EQ(ours.size(), 15);
  ASSERT_EQ(ref.size(), 15);
  for (int i = 0; i < 5; ++i) {
    // The nested hypot is the Euclidean distance in Lab, the root of dL² + da² + db².
    const double dE = std::hypot(ours[3 * i] - ref[3 * i], std::hypot(ours[3 * i + 1] - ref[3 * i + 1], ours[3 * i + 2] - ref[3 * i + 2]));
    EXPECT_LT(dE, 1.0) << i;
  }
  // Gray (input 0..255): mid grey has the L* of the sRGB grey of the same value.
  const auto g = Transicc({"-n", "-t0", "-i", gray, "-o", "*Lab"}, "127.5\n");
  ASSERT_GE(g.size(), 3);
  const auto refGrey = Transicc({"-n", "-t0", "-i", "*sRGB", "-o", "*Lab"}, "127.5 127.5 127.5\n");
  ASSERT_EQ(refGrey.size(), 3);
  EXPECT_NEAR(g[0], refGrey[0], 1.0);
  // CMYK: the primaries land near the measured sRGB rows.
  const struct {
    const char *In;
    double R, G, B;
  } rows[] = {{"0 0 0 0", 255, 255, 255}, {"100 0 0 0", 0, 173, 239}, {"0 100 0 0", 236, 0, 139},
              {"0 0 100 0", 255, 241, 0}, {"100 100 0 0", 46, 48, 146}, {"0 100 100 0", 237, 28, 36},
              {"100 0 100 0", 0, 165, 80}, {"100 100 100 100", 0, 0, 0}, {"0 0 0 100", 34, 31, 31}};
  QString in;
  for (const auto &r : rows) in += QString::fromLatin1(r.In) + "\n";
  const auto out = Transicc({"-n", "-t0", "-i", cmyk, "-o", "*sRGB"}, in);
  // Three channels per input line; a missing or extra number would shift all later rows against
  // their expected colours.
  ASSERT_EQ(out.size(), 3 * int(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The colours pass through the byte-sized Lab values of A2B0 and back to sRGB, so they are
    // near the table's rows but not equal.
    EXPECT_NEAR(out[3 * i], rows[i].R, 10) << rows[i].In;
    EXPECT_NEAR(out[3 * i + 1], rows[i].G, 10) << rows[i].In;
    EXPECT_NEAR(out[3 * i + 2], rows[i].B, 10) << rows[i].In;
  }
}

TEST(IccProfiles, UsableOnRealProfiles)
{
  QStringList files;
  for (const char *dir : {"/usr/share/color/icc"}) {
    QDirIterator it(dir, {"*.icc", "*.icm", "*.ICC", "*.ICM"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
  }
  if (files.isEmpty()) GTEST_SKIP() << "no system ICC profiles (icc-profiles-free, colord-data)";
  int v2 = 0, v4 = 0;
  // The expected answer is worked out anew from the header bytes of each file, so any installed
  // set of profiles will do.
  for (const QString &f : files) {
    const QByteArray data = ReadFile(f);
    if (data.size() < 128) continue;
    const int major = uint8_t(data[8]);
    const QByteArray cls = data.mid(12, 4), space = data.mid(16, 4);
    const bool classOi = cls == "prtr" || cls == "mntr";
    const bool spaceOi = space == "RGB " || space == "CMYK" || space == "GRAY";
    QString cs;
    // Part 1 takes v2 only; parts 2 to 4 take v4 as well.
    EXPECT_EQ(IccProfileUsable(data, 1, true, cs), classOi && spaceOi && major < 3) << f.toStdString();
    EXPECT_EQ(IccProfileUsable(data, 2, true, cs), classOi && spaceOi && major < 5) << f.toStdString();
    EXPECT_EQ(cs, QString::fromLatin1(space));
    v2 += major == 2;
    v4 += major == 4;
  }
  // Both versions must have occurred, or one side of the version rule would have gone unchecked.
  EXPECT_GT(v2, 0);
  EXPECT_GT(v4, 0);
  // Named profiles, by part: v2 display sRGB everywhere, v4 only from part 2, Lab space profiles
  // only outside output intents, named-colour profiles never.
  const struct {
    // P1Oi and P2Oi are the answers for an output intent in parts 1 and 2, P2 the one for part 2
    // outside an output intent. Files that are not installed are skipped.
    const char *File;
    bool P1Oi, P2Oi, P2;
  } named[] = {{"sRGB.icc", true, true, true},         {"colord/CIE-RGB.icc", false, true, true},
               {"ITULab.icc", false, false, true},     {"Gray.icc", true, true, true},
               {"colord/Crayons.icc", false, false, false}, {"CineLogCurve.icc", false, false, false}};
  for (const auto &n : named) {
    const QString path = QStringLiteral("/usr/share/color/icc/") + n.File;
    if (!QFile::exists(path)) continue;
    const QByteArray data = ReadFile(path);
    QString cs;
    EXPECT_EQ(IccProfileUsable(data, 1, true, cs), n.P1Oi) << n.File;
    EXPECT_EQ(IccProfileUsable(data, 2, true, cs), n.P2Oi) << n.File;
    EXPECT_EQ(IccProfileUsable(data, 2, false, cs), n.P2) << n.File;
  }
}
