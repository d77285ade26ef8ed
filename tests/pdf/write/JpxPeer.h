/*
 * Gives JPEG 2000 tests their input and a second opinion on the result. A TRawSpec describes an
 * image: MakeImage computes its planes, and Encode writes them as raw samples and has opj_compress
 * turn them into a codestream. DecodePeer sends a stream through opj_decompress and reads the PGX
 * files back for comparison. RepackHeaders works on the bytes alone and rewrites a stream into a
 * form with packed packet headers. The encode and decode helpers use fixed file names in the given
 * directory, so calls running at the same time need directories of their own.
 */
#pragma once
// Test helpers for the JPEG 2000 decoder: synthetic images, the openjpeg command-line tools as
// the encoding and decoding peer, PGX reading, and the repacking of packet headers into PPM/PPT.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace JpxPeer {

// Sub holds the horizontal and vertical step of each component and, unless empty, needs N entries,
// because MakeImage indexes it by component.
struct TRawSpec {
  int W = 64, H = 48, N = 1, Depth = 8;
  bool Signed = false;
  std::vector<std::pair<int, int>> Sub;   // per component; empty = 1x1
};

// Photo-like content: smooth gradients, an edge, texture and some noise, per component.
inline std::vector<std::vector<int32_t>> MakeImage(const TRawSpec &S, uint32_t ASeed = 1)
{
  std::vector<std::vector<int32_t>> planes;
  // The noise comes only from the seed, so the same specification and seed give the same image on
  // each call.
  uint32_t rnd = ASeed * 2654435761u + 12345;
  const int64_t maxv = (int64_t(1) << S.Depth) - 1;
  for (int c = 0; c < S.N; ++c) {
    const int dx = S.Sub.empty() ? 1 : S.Sub[size_t(c)].first, dy = S.Sub.empty() ? 1 : S.Sub[size_t(c)].second;
    // Sizes are rounded up, so a width of 65 with step 2 gives 33 samples.
    const int w = (S.W + dx - 1) / dx, h = (S.H + dy - 1) / dy;
    std::vector<int32_t> p(size_t(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        rnd = rnd * 1103515245u + 12345u;
        double v = 0.5 + 0.35 * std::sin(0.07 * x * dx + 0.9 * c) * std::cos(0.05 * y * dy + 0.3 * c);
        // The edge uses full-image coordinates, so subsampled components show it at the same place
        // as the others.
        if ((x * dx + 2 * y * dy) % 97 > 60)
          v += 0.12;
        v += 0.06 * std::sin(0.9 * x + 1.7 * y) + 0.04 * (double((rnd >> 16) & 0xFF) / 255.0 - 0.5);
        // Gradient, edge and texture together can leave the range 0 to 1, which would overflow the
        // sample depth.
        v = std::clamp(v, 0.0, 1.0);
        int64_t q = int64_t(std::llround(v * double(maxv)));
        // Signed samples are shifted down by half the range: at 8 bits, 0 to 255 becomes -128 to
        // 127.
        if (S.Signed)
          q -= int64_t(1) << (S.Depth - 1);
        p[size_t(y * w + x)] = int32_t(q);
      }
    planes.push_back(std::move(p));
  }
  return planes;
}

// Raw big-endian planes as opj_compress reads them with -F.
inline QByteArray RawBytes(const TRawSpec &S, const std::vector<std::vector<int32_t>> &APlanes)
{
  QByteArray out;
  const int bytes = S.Depth > 8 ? 2 : 1;
  for (const auto &p : APlanes)
    for (int32_t v : p) {
      // Negative samples are cut to their two's complement bytes, so -1 at 8 bits is written as
      // 0xFF. At most two bytes are written, which limits the depth to 16.
      const uint32_t u = uint32_t(v) & ((bytes == 2) ? 0xFFFFu : 0xFFu);
      if (bytes == 2)
        out.append(char(u >> 8));
      out.append(char(u & 0xFF));
    }
  return out;
}

// Builds the value for -F, for example 64,48,3,8,u@1x1:2x2:2x2 for three components with the last
// two halved in both directions.
inline QString FSpec(const TRawSpec &S)
{
  QString f = QString("%1,%2,%3,%4,%5").arg(S.W).arg(S.H).arg(S.N).arg(S.Depth).arg(S.Signed ? "s" : "u");
  if (!S.Sub.empty()) {
    QStringList subs;
    for (auto &s : S.Sub)
      subs << QString("%1x%2").arg(s.first).arg(s.second);
    f += "@" + subs.join(":");
  }
  return f;
}

// Waits up to two minutes and succeeds only on a normal exit with code 0. The output is also
// filled in when the program reports an error, but stays untouched if it does not start or finish.
inline bool Run(const QString &AProgram, const QStringList &AArgs, QString *AOutput = nullptr)
{
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(AProgram, AArgs);
  if (!p.waitForFinished(120000))
    return false;
  if (AOutput)
    *AOutput = QString::fromLocal8Bit(p.readAll());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool ToolsPresent()
{
  return QFile::exists("/usr/bin/opj_compress") && QFile::exists("/usr/bin/opj_decompress");
}

// Encodes the image with opj_compress; AExt ".j2k" or ".jp2".
inline QByteArray Encode(const QString &ADir, const TRawSpec &S, const std::vector<std::vector<int32_t>> &APlanes,
                         const QStringList &AArgs, const QString &AExt = ".j2k", QString *ALog = nullptr)
{
  // Raw input (-F) keeps the depth; PGX input would be widened to 8 bits. Note: the raw reader
  // refuses odd depths unless the pixel count suits it (48 x 32 does).
  const bool pgx = false;
  const QString raw = ADir + (pgx ? "/in.pgx" : "/in.raw"), out = ADir + "/out" + AExt;
  QFile f(raw);
  if (!f.open(QIODevice::WriteOnly))
    return {};
  if (pgx)
    f.write(QString("PG ML %1 %2 %3 %4\n").arg(S.Signed ? "-" : "+").arg(S.Depth).arg(S.W).arg(S.H).toLatin1());
  f.write(RawBytes(S, APlanes));
  f.close();
  // An output left by an earlier call must not be read back as the result of this one.
  QFile::remove(out);
  QStringList args = AArgs;
  if (!args.contains("-n")) {
    // as many resolutions as the smallest tile allows, at most the default six
    int m = std::min(S.W, S.H);
    const int t = int(args.indexOf("-t"));
    // -t has to be followed by the tile size as width,height; the smaller side then limits the
    // number of resolutions.
    if (t >= 0) {
      const QStringList wh = args[t + 1].split(',');
      m = std::min({m, wh[0].toInt(), wh[1].toInt()});
    }
    int n = 1;
    // Each further resolution halves the size, so n stops growing once 2^n exceeds m. A side of 16
    // gives 5, and 48 reaches the limit of 6.
    while (n < 6 && (1 << n) <= m)
      ++n;
    args << "-n" << QString::number(n);
  }
  if (!pgx)
    args = QStringList{"-F", FSpec(S)} + args;
  if (!Run("opj_compress", QStringList{"-i", raw, "-o", out} + args, ALog))
    return {};
  QFile r(out);
  if (!r.open(QIODevice::ReadOnly))
    return {};
  return r.readAll();
}

// One decoded component, with the samples row by row and the sign already applied.
struct TPgx {
  int W = 0, H = 0, Depth = 0;
  bool Signed = false;
  std::vector<int32_t> V;
};

inline bool ReadPgx(const QString &APath, TPgx &APgx)
{
  QFile f(APath);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const QByteArray all = f.readAll();
  const int nl = all.indexOf('\n');
  if (nl < 0)
    return false;
  const QList<QByteArray> parts = all.left(nl).simplified().split(' ');
  // "PG ML + 8 64 48" or "PG ML +8 64 48"
  QList<QByteArray> t;
  // Splitting the sign from the depth turns both spellings of the header into the same six fields.
  for (const QByteArray &p : parts) {
    if (p.size() > 1 && (p[0] == '+' || p[0] == '-')) {
      t << p.left(1) << p.mid(1);
    } else
      t << p;
  }
  if (t.size() < 6 || t[0] != "PG")
    return false;
  const bool big = t[1] == "ML";
  APgx.Signed = t[2] == "-";
  APgx.Depth = t[3].toInt();
  APgx.W = t[4].toInt();
  APgx.H = t[5].toInt();
  // Samples take 1, 2 or 4 bytes depending on the depth.
  const int bytes = APgx.Depth <= 8 ? 1 : (APgx.Depth <= 16 ? 2 : 4);
  const auto *d = reinterpret_cast<const uint8_t *>(all.constData()) + nl + 1;
  const int64_t n = int64_t(APgx.W) * APgx.H;
  // Checked before the samples are read, so a short file is refused. The header fields of APgx are
  // already changed by then.
  if (all.size() - nl - 1 < n * bytes)
    return false;
  APgx.V.resize(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    uint32_t u = 0;
    for (int b = 0; b < bytes; ++b) {
      // The bytes are taken from the most significant one down, whichever order the file uses.
      const uint32_t byte = big ? d[i * bytes + b] : d[i * bytes + (bytes - 1 - b)];
      u = (u << 8) | byte;
    }
    int64_t v = u;
    // Extends the sign from the stored width: the byte 0xFE becomes 254 - 256 = -2. Four-byte
    // samples get their sign from the cast to int32_t.
    if (APgx.Signed && bytes < 4 && (u >> (8 * bytes - 1)))
      v -= int64_t(1) << (8 * bytes);
    APgx.V[size_t(i)] = int32_t(v);
  }
  return true;
}

// Decodes AStream with opj_decompress into one PGX per component.
inline bool DecodePeer(const QString &ADir, const QByteArray &AStream, const QString &AExt,
                       std::vector<TPgx> &AOut, QString *ALog = nullptr)
{
  const QString in = ADir + "/peer" + AExt;
  QFile f(in);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.write(AStream);
  f.close();
  QDir dir(ADir);
  // The loop below reads numbered files until one is missing, so a leftover from an image with
  // more components would be taken for part of this one.
  for (const QString &old : dir.entryList({"dec*.pgx"}))
    dir.remove(old);
  if (!Run("opj_decompress", {"-i", in, "-o", ADir + "/dec.pgx"}, ALog))
    return false;
  AOut.clear();
  for (int c = 0;; ++c) {
    TPgx p;
    if (!ReadPgx(QString("%1/dec_%2.pgx").arg(ADir).arg(c), p))
      break;
    AOut.push_back(std::move(p));
  }
  // With no numbered file present, a single output under the plain name is accepted.
  if (AOut.empty()) {
    TPgx p;
    if (ReadPgx(ADir + "/dec.pgx", p))
      AOut.push_back(std::move(p));
  }
  return !AOut.empty();
}

// The cast keeps bytes from 0x80 up from turning negative. The position is not checked, so callers
// have to stay within the data.
inline uint32_t U8(const QByteArray &A, int64_t p) { return uint8_t(A.constData()[p]); }
inline uint32_t U32(const QByteArray &A, int64_t p)
{
  return (U8(A, p) << 24) | (U8(A, p + 1) << 16) | (U8(A, p + 2) << 8) | U8(A, p + 3);
}
inline uint32_t U16(const QByteArray &A, int64_t p) { return (U8(A, p) << 8) | U8(A, p + 1); }
inline QByteArray Be16(uint32_t v) { return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xFF)); }
inline QByteArray Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// Moves the packet headers of a codestream written with SOP and EPH (each header ends at its
// EPH) into PPM segments of the main header (APpm) or PPT segments of each tile-part.
inline QByteArray RepackHeaders(const QByteArray &ACs, bool APpm)
{
  // Skips the two-byte start marker and then walks the main header up to the first tile-part
  // (0xFF90). A segment's length counts its own two bytes but not the marker, hence the 2 added.
  int64_t p = 2;
  while (p + 4 <= ACs.size() && U16(ACs, p) != 0xFF90)
    p += 2 + U16(ACs, p + 2);
  const QByteArray mainHeader = ACs.left(p);
  struct TPart {
    // Packed collects the packet headers with their EPH markers, Body the SOP markers and packet
    // data. Header holds the segments between the SOT segment and the start of data.
    QByteArray Sot, Header, Body, Packed;
  };
  std::vector<TPart> parts;
  while (p + 12 <= ACs.size() && U16(ACs, p) == 0xFF90) {
    // The tile-part length follows the marker, segment length and tile index, 2 bytes each. It
    // counts from the first byte of the SOT marker.
    const int64_t psot = U32(ACs, p + 6);
    const int64_t end = psot == 0 ? ACs.size() : p + psot;
    TPart part;
    part.Sot = ACs.mid(p, 12);
    int64_t q = p + 12;
    while (U16(ACs, q) != 0xFF93)
      q += 2 + U16(ACs, q + 2);
    part.Header = ACs.mid(p + 12, q - p - 12);
    q += 2;
    // packets: SOP(6) header ... EPH(2) body
    while (q < end) {
      if (q + 1 < end && U16(ACs, q) == 0xFF91) {
        part.Body += ACs.mid(q, 6);
        q += 6;
      }
      int64_t e = q;
      // Searching for the marker works because a packet header never has a byte above 0x7F after
      // 0xFF, so 0xFF92 cannot occur inside it.
      while (e + 1 < end && U16(ACs, e) != 0xFF92)
        ++e;
      part.Packed += ACs.mid(q, e + 2 - q);
      q = e + 2;
      int64_t b = q;
      // Packet data never contains a pair above 0xFF8F, so the next 0xFF91 really is the start of
      // a packet.
      while (b + 1 < end && U16(ACs, b) != 0xFF91)
        ++b;
      if (b + 1 >= end)
        b = end;
      part.Body += ACs.mid(q, b - q);
      q = b;
    }
    parts.push_back(part);
    p = end;
  }
  QByteArray out = mainHeader;
  if (APpm) {
    QByteArray all;
    // In PPM the headers of a tile-part are preceded by their length in 4 bytes, which tells the
    // decoder where the next tile-part's headers begin.
    for (const TPart &t : parts)
      all += Be32(uint32_t(t.Packed.size())) + t.Packed;
    int z = 0;
    // A segment's length field has 16 bits, so the data is cut into pieces of 65000 bytes. The 3
    // added are the length field itself and the index byte.
    for (int64_t at = 0; at < all.size(); at += 65000, ++z)
      out += Be16(0xFF60) + Be16(uint32_t(std::min<int64_t>(65000, all.size() - at) + 3)) + QByteArray(1, char(z)) +
             all.mid(at, 65000);
  }
  for (const TPart &t : parts) {
    QByteArray hdr = t.Header;
    if (!APpm) {
      int z = 0;
      for (int64_t at = 0; at < t.Packed.size(); at += 65000, ++z)
        hdr += Be16(0xFF61) + Be16(uint32_t(std::min<int64_t>(65000, t.Packed.size() - at) + 3)) + QByteArray(1, char(z)) +
               t.Packed.mid(at, 65000);
    }
    QByteArray sot = t.Sot;
    // Moving the headers changes the size of the tile-part, so its length is computed anew: 12
    // bytes of SOT, the header segments, 2 bytes of start-of-data marker and the body.
    const QByteArray psot = Be32(uint32_t(12 + hdr.size() + 2 + t.Body.size()));
    sot.replace(6, 4, psot);
    out += sot + hdr + Be16(0xFF93) + t.Body;
  }
  out += Be16(0xFFD9);
  return out;
}

} // namespace JpxPeer
