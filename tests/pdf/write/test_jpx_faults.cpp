// JPEG 2000 decoder on small streams that each carry one unusual arrangement of marker segments
// or JP2 boxes. The streams were made by opj_compress and rewritten by
// tools/jpx/jpx_segments.py ("fixtures" command); opj_decompress decodes them as the peer.
#include "JpxPeer.h"
#include "pdf/write/jpx/kivPdf.Jpx.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivPdf;
using namespace JpxPeer;

namespace {

// The 8-bit record as a picture for review, enlarged eight times.
void SavePicture(const TpdfJpxImage &AImg, const QString &AName)
{
  QImage img(AImg.Width, AImg.Height, QImage::Format_ARGB32);
  const int n = AImg.Components;
  for (int y = 0; y < AImg.Height; ++y)
    for (int x = 0; x < AImg.Width; ++x) {
      const qsizetype i = qsizetype(y) * AImg.Width + x;
      const auto at = [&](int k) { return int(uint8_t(AImg.Samples[i * n + (n >= 3 ? k : 0)])); };
      const int a = AImg.Alpha.isEmpty() ? 255 : int(uint8_t(AImg.Alpha[i]));
      img.setPixel(x, y, qRgba(at(0), at(1), at(2), a));
    }
  QDir().mkpath(QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR));
  img.scaled(AImg.Width * 8, AImg.Height * 8).save((QString::fromUtf8(KIV_PDF_ARTEFACTS_DIR) + QStringLiteral("/")) + AName);
}

QByteArray Fixture(const char *AName)
{
  QFile f((QString::fromUtf8(KIV_JPX_TEST_DATA) + QStringLiteral("/jpx-faults/")) + QString::fromLatin1(AName));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class JpxFaultStreams : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!ToolsPresent())
      GTEST_SKIP() << "opj_decompress missing (libopenjp2-tools)";
    ASSERT_TRUE(FDir.isValid());
  }
  // The peer's planes of a fixture (after its JP2 channel definitions, if any).
  std::vector<TPgx> Peer(const char *AName)
  {
    const QByteArray data = Fixture(AName);
    EXPECT_FALSE(data.isEmpty()) << AName;
    std::vector<TPgx> peer;
    QString log;
    const QString ext = QString::fromLatin1(AName).endsWith(".jp2") ? ".jp2" : ".j2k";
    EXPECT_TRUE(DecodePeer(FDir.path(), data, ext, peer, &log)) << AName << ": " << log.toStdString();
    return peer;
  }
  // Our planes against the peer's: the largest difference over all components (-1 when the
  // decoding failed or the shapes differ).
  int64_t MaxDiff(const char *AName, const std::vector<TPgx> &APeer)
  {
    TJpxDecoder dec(Fixture(AName));
    try {
      dec.Decode();
    } catch (const EpdfJpxError &e) {
      ADD_FAILURE() << AName << ": " << e.Message().toStdString();
      return -1;
    }
    if (dec.FComps.size() != APeer.size()) {
      ADD_FAILURE() << AName << ": " << dec.FComps.size() << " components, the peer has " << APeer.size();
      return -1;
    }
    int64_t worst = 0;
    for (size_t c = 0; c < APeer.size(); ++c) {
      if (dec.FOutW[c] != APeer[c].W || dec.FOutH[c] != APeer[c].H) {
        ADD_FAILURE() << AName << " component " << c << " size";
        return -1;
      }
      for (size_t i = 0; i < APeer[c].V.size(); ++i)
        worst = std::max<int64_t>(worst, std::abs(int64_t(dec.FOut[c][i]) - APeer[c].V[i]));
    }
    return worst;
  }
  QTemporaryDir FDir;
};

// Markers 0xFF30..0xFF3F have no length field, in the main header and in a tile-part header.
TEST_F(JpxFaultStreams, ReservedMarkersWithoutLength)
{
  const auto peer = Peer("reserved-markers.j2k");
  ASSERT_EQ(peer.size(), 3u);
  EXPECT_EQ(MaxDiff("reserved-markers.j2k", peer), 0);
  EXPECT_EQ(MaxDiff("reserved-markers-tile.j2k", peer), 0);
}

// PPM segments (213 of them) and several PPT segments per tile-part, each stored from the
// highest index down, are joined in the order of their index.
TEST_F(JpxFaultStreams, PackedHeadersJoinedByIndex)
{
  for (const char *name : {"ppm-descending.j2k", "ppt-descending.j2k"}) {
    const auto peer = Peer(name);
    ASSERT_EQ(peer.size(), 3u) << name;
    EXPECT_EQ(MaxDiff(name, peer), 0) << name;
  }
}

// Four 9/7 components sub-sampled 1x1, 2x1, 1x2, 2x2 in RPCL order, quantisation by QCC per
// component, the true ROI shift of component 0 in the tile-part header and another one in the
// main header.
TEST_F(JpxFaultStreams, TilePartRoiShiftWithSubsampledRpcl)
{
  const auto peer = Peer("rgn-rpcl-subsampled.j2k");
  ASSERT_EQ(peer.size(), 4u);
  const int64_t worst = MaxDiff("rgn-rpcl-subsampled.j2k", peer);
  EXPECT_GE(worst, 0);
  EXPECT_LE(worst, 3);   // the margin of the 9/7 matrix
}

// 64 tiles of 12-bit 9/7 data whose quantisation comes from every level of precedence: tile-part
// QCC over tile-part QCD over main QCC over main QCD, whatever the order of the segments. The
// peer applies these segments in file order and misdecodes two tiles in three; its decoding of
// the same data with one plain QCD is the reference.
TEST_F(JpxFaultStreams, QuantisationPrecedencePerTileAndComponent)
{
  const auto peer = Peer("qcd-plain.j2k");
  ASSERT_EQ(peer.size(), 2u);
  const int64_t worst = MaxDiff("qcd-precedence.j2k", peer);
  EXPECT_GE(worst, 0);
  // the margin of the 9/7 matrix: 3 in 8-bit terms
  EXPECT_LE(worst, 3 * 4095 / 255);
}

// JP2 channel definitions that store the channels in another order: the record shows them in
// the order of their associations, the opacity channel as alpha.
TEST_F(JpxFaultStreams, ChannelDefinitionOrder)
{
  const auto peer = Peer("cdef-bgra.jp2");   // the peer hands out R, G, B, A
  ASSERT_EQ(peer.size(), 4u);
  TpdfJpxImage img;
  ASSERT_TRUE(PdfDecodeJpx(Fixture("cdef-bgra.jp2"), img));
  ASSERT_EQ(img.Components, 3);
  ASSERT_EQ(img.Samples.size(), qsizetype(3 * peer[0].V.size()));
  ASSERT_EQ(img.Alpha.size(), qsizetype(peer[3].V.size()));
  int64_t bad = 0;
  for (size_t i = 0; i < peer[0].V.size(); ++i) {
    for (size_t k = 0; k < 3; ++k)
      bad += uint8_t(img.Samples[qsizetype(3 * i + k)]) != peer[k].V[i];
    bad += uint8_t(img.Alpha[qsizetype(i)]) != peer[3].V[i];
  }
  EXPECT_EQ(bad, 0);
  SavePicture(img, "jpx-cdef-bgra.png");

  // sYCC stored Cr, Cb, Y: converted to RGB from the channels in their true roles (the two
  // conversions round differently, hence the margin)
  const auto rgb = Peer("cdef-sycc.jp2");
  ASSERT_EQ(rgb.size(), 3u);
  ASSERT_TRUE(PdfDecodeJpx(Fixture("cdef-sycc.jp2"), img));
  ASSERT_EQ(img.Components, 3);
  ASSERT_EQ(img.ColorSpace, "DeviceRGB");
  int64_t worst = 0;
  for (size_t i = 0; i < rgb[0].V.size(); ++i)
    for (size_t k = 0; k < 3; ++k)
      worst = std::max<int64_t>(worst, std::abs(int64_t(uint8_t(img.Samples[qsizetype(3 * i + k)])) - rgb[k].V[i]));
  EXPECT_LE(worst, 2);
  SavePicture(img, "jpx-cdef-sycc.png");
}

} // namespace
