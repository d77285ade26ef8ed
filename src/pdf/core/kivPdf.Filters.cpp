/*
 * Undoes the filters of a PDF stream and writes new stream data back. PdfDecodeFilters reads
 * filter names and parameters from the dictionary and passes the bytes through one decoder after
 * another, the output of each being the input of the next; Flate and LZW are followed by the
 * predictor step. The decoders collect their output in a TByteBuilder, whose Grow enforces the
 * shared size limit, while the PNG predictor checks that limit itself before it allocates. Input
 * that breaks off early yields the bytes gained so far, but output beyond the limit throws
 * EpdfError.
 */
#include "pdf/core/kivPdf.Filters.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace kivPdf {

namespace {

// Shared by all decoders and threads. Relaxed access is enough because the number stands alone and
// no other data is published through it.
std::atomic<int64_t> GMaxDecodedSize{PdfDefaultMaxDecodedSize};

// The first allocation of a decoder never exceeds this; doubling takes it further when needed.
constexpr int64_t MaxInitialCapacity = int64_t(64) * 1024 * 1024;
// Output space offered to zlib per call; it also fits the 32-bit avail_out.
constexpr int64_t ChunkSize = 64 * 1024;

[[noreturn]] void RaiseTooLarge()
{
  throw EpdfError(QStringLiteral("Entpackte Stream-Daten überschreiten die Obergrenze von %1 Bytes.")
                      .arg(PdfMaxDecodedSize()));
}

inline int HexValue(uint8_t c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool IsPdfWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Without a resolver the object is used as it is, so a caller with no indirect references can pass
// an empty function.
TpdfObject *Resolved(TpdfObject *AObject, const TpdfResolveFunc &AResolve)
{
  if (!AObject || !AResolve) return AObject;
  return AResolve(AObject);
}

} // namespace

int64_t PdfMaxDecodedSize() { return GMaxDecodedSize.load(std::memory_order_relaxed); }

// Zero or a negative value restores the default, so the limit cannot be switched off this way.
void PdfSetMaxDecodedSize(int64_t AValue)
{
  GMaxDecodedSize.store(AValue > 0 ? AValue : PdfDefaultMaxDecodedSize, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// TByteBuilder

void TByteBuilder::Init(int64_t ACapacity)
{
  // The inner max keeps the upper bound from dropping below 16, because std::clamp needs its low
  // bound not to exceed its high one. The callers pass estimates such as four times the input
  // size; a wrong guess costs only a later Grow.
  ACapacity = std::clamp<int64_t>(ACapacity, 16, std::max<int64_t>(16, std::min(MaxInitialCapacity, PdfMaxDecodedSize())));
  Data = QByteArray(ACapacity, Qt::Uninitialized);
  Count = 0;
}

// Makes room for at least ANeeded bytes in total, not in addition, and keeps the bytes already
// written. Doubling keeps the number of copies low: a 16-byte buffer that needs 100 goes through
// 32 and 64 to 128. Pointers into Data taken before the call may dangle afterwards.
void TByteBuilder::Grow(int64_t ANeeded)
{
  if (ANeeded > PdfMaxDecodedSize()) RaiseTooLarge();
  int64_t cap = std::max<int64_t>(Data.size(), 16);
  while (cap < ANeeded) cap *= 2;
  // Doubling may overshoot the limit, so the size is cut back to it, but not below ANeeded, which
  // the caller is about to fill.
  cap = std::min(cap, std::max(ANeeded, PdfMaxDecodedSize()));
  Data.resize(cap);
}

// ABytes must not point into Data, because Grow may move the buffer before the copy.
void TByteBuilder::AddBytes(const char *ABytes, int64_t ACount)
{
  if (ACount <= 0) return;
  if (Count + ACount > Data.size()) Grow(Count + ACount);
  std::memcpy(Data.data() + Count, ABytes, ACount);
  Count += ACount;
}

// Cuts the range to what ABytes holds: start 8 and count 5 on a 10-byte array copies 2 bytes. A
// start outside the array copies nothing.
void TByteBuilder::AddBytes(const QByteArray &ABytes, int64_t AStart, int64_t ACount)
{
  if (AStart < 0 || ACount <= 0 || AStart >= ABytes.size()) return;
  ACount = std::min<int64_t>(ACount, ABytes.size() - AStart);
  AddBytes(ABytes.constData() + AStart, ACount);
}

// Cuts off the unused tail and moves the buffer out. Count keeps its old value, so Init must run
// before the builder is used again.
QByteArray TByteBuilder::Done()
{
  Data.truncate(Count);
  return std::move(Data);
}

// ---------------------------------------------------------------------------------------------
// Flate

QByteArray PdfInflate(const QByteArray &AData)
{
  if (AData.isEmpty()) return QByteArray();
  const auto *in = reinterpret_cast<const uint8_t *>(AData.constData());
  // A zlib header has method 8 in the low four bits of its first byte, and its two bytes read as
  // one number are a multiple of 31: 0x78 0x9C is 30876, or 31 * 996. Without such a header the
  // data is read as raw deflate, which zlib selects by negative window bits.
  const bool zlibHeader = AData.size() >= 2 && (in[0] & 0x0F) == 8 && ((in[0] << 8) | in[1]) % 31 == 0;

  z_stream z{};
  if (inflateInit2(&z, zlibHeader ? 15 : -15) != Z_OK)
    throw EpdfError(QStringLiteral("zlib: inflateInit fehlgeschlagen."));
  // Releases zlib's state on every way out, including the exceptions thrown by Grow and
  // RaiseTooLarge.
  struct TEnd {
    z_stream *Z;
    ~TEnd() { inflateEnd(Z); }
  } end{&z};

  const int64_t max = PdfMaxDecodedSize();
  TByteBuilder out;
  out.Init(4 * static_cast<int64_t>(AData.size()));
  z.next_in = const_cast<Bytef *>(in);
  int64_t remaining = AData.size();
  for (;;) {
    if (z.avail_in == 0 && remaining > 0) {
      // avail_in has 32 bits in common zlib builds, so larger input is handed over in pieces of at
      // most 1 GiB.
      const int64_t feed = std::min<int64_t>(remaining, 1 << 30);
      z.avail_in = static_cast<uInt>(feed);
      remaining -= feed;
    }
    // The buffer never grows past the cap, so a stream that still has output at the cap is too large.
    const int64_t want = std::min<int64_t>(out.Count + ChunkSize, max);
    if (want > out.Data.size()) out.Grow(want);
    const int64_t avail = std::min<int64_t>(ChunkSize, out.Data.size() - out.Count);
    if (avail <= 0) {
      // Exactly at the cap: fine if nothing more comes out, too large otherwise.
      Bytef probe;
      // One spare byte tells the two cases apart: if inflate fills it, avail_out drops to 0 and
      // there was more output than allowed.
      z.next_out = &probe;
      z.avail_out = 1;
      inflate(&z, Z_NO_FLUSH);
      if (z.avail_out == 0) RaiseTooLarge();
      break;
    }
    z.next_out = reinterpret_cast<Bytef *>(out.Data.data() + out.Count);
    z.avail_out = static_cast<uInt>(avail);
    const uInt inBefore = z.avail_in;
    const int ret = inflate(&z, Z_NO_FLUSH);
    const int64_t produced = avail - z.avail_out;
    out.Count += produced;
    // A call that neither read nor wrote anything would repeat forever, so the loop goes on only
    // after progress. With a cut-off stream the last call makes none, and the bytes decoded until
    // then are returned; a data error ends the loop the same way.
    const bool progress = produced > 0 || z.avail_in != inBefore;
    if (ret == Z_OK && progress) continue;
    if (ret == Z_BUF_ERROR && (z.avail_in > 0 || remaining > 0) && progress) continue;
    break;
  }
  return out.Done();
}

// Compresses into the zlib format with header. The buffer is resized directly instead of through
// Grow, so the limit for decoded data does not apply here. Empty input still produces a complete,
// short zlib stream.
QByteArray PdfDeflate(const QByteArray &AData, int ALevel)
{
  z_stream z{};
  if (deflateInit(&z, ALevel) != Z_OK) throw EpdfError(QStringLiteral("zlib: deflateInit fehlgeschlagen."));
  struct TEnd {
    z_stream *Z;
    ~TEnd() { deflateEnd(Z); }
  } end{&z};
  TByteBuilder out;
  out.Data = QByteArray(std::max<int64_t>(AData.size() / 2 + 64, 16), Qt::Uninitialized);
  out.Count = 0;
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
  int64_t remaining = AData.size();
  int ret = Z_OK;
  do {
    if (z.avail_in == 0 && remaining > 0) {
      const int64_t feed = std::min<int64_t>(remaining, 1 << 30);
      z.avail_in = static_cast<uInt>(feed);
      remaining -= feed;
    }
    // Guarantees a full ChunkSize of free space for the avail_out set below. Ten input bytes start
    // with 69 bytes of buffer, which becomes 65536 here.
    if (out.Data.size() - out.Count < ChunkSize) out.Data.resize(std::max<int64_t>(out.Data.size() * 2, out.Count + ChunkSize));
    z.next_out = reinterpret_cast<Bytef *>(out.Data.data() + out.Count);
    z.avail_out = static_cast<uInt>(ChunkSize);
    // Z_FINISH may be given only once the last input piece has been handed over, and is then
    // repeated until zlib reports Z_STREAM_END.
    ret = deflate(&z, remaining > 0 ? Z_NO_FLUSH : Z_FINISH);
    out.Count += ChunkSize - z.avail_out;
  } while (ret != Z_STREAM_END && ret != Z_STREAM_ERROR);
  return out.Done();
}

// ---------------------------------------------------------------------------------------------
// LZW

QByteArray PdfLzwDecode(const QByteArray &AData, int AEarlyChange)
{
  constexpr int TableSize = 4096;
  // Each entry is its prefix code plus one byte; strings are written back to front.
  std::vector<uint16_t> prefix(TableSize);
  // first holds the first byte of every string, so a new entry gets its last byte without walking
  // back through the prefixes.
  std::vector<uint8_t> suffix(TableSize), first(TableSize);
  std::vector<uint16_t> length(TableSize);
  for (int i = 0; i < 256; ++i) {
    prefix[i] = 0xFFFF;
    suffix[i] = uint8_t(i);
    first[i] = uint8_t(i);
    length[i] = 1;
  }

  TByteBuilder out;
  out.Init(3 * static_cast<int64_t>(AData.size()));
  // Knowing the length in advance lets the string be written from its end. The loop counts bytes,
  // so the 0xFFFF prefix of a single byte is loaded but not used as an index.
  auto EmitCode = [&](int ACode) {
    const int len = length[ACode];
    if (out.Count + len > out.Data.size()) out.Grow(out.Count + len);
    auto *d = reinterpret_cast<uint8_t *>(out.Data.data()) + out.Count;
    for (int c = ACode, k = len - 1; k >= 0; --k) {
      d[k] = suffix[c];
      c = prefix[c];
    }
    out.Count += len;
  };

  const auto *in = reinterpret_cast<const uint8_t *>(AData.constData());
  const int64_t n = AData.size();
  int64_t pos = 0;
  uint32_t bits = 0;
  int bitCount = 0;
  // Codes 256 (clear) and 257 (end) are reserved, so new entries start at 258. prev is -1 when no
  // string precedes, which is the case at the start and after a clear.
  int width = 9, next = 258, prev = -1;
  for (;;) {
    while (bitCount < width && pos < n) {
      bits = (bits << 8) | in[pos++];
      bitCount += 8;
    }
    if (bitCount < width) break; // a partial code at the end is dropped
    // The newest bits sit at the low end, so the code is found just above the bits left over. At
    // most 19 bits are pending, and used ones fall off the top of the 32-bit value harmlessly.
    const int code = int((bits >> (bitCount - width)) & ((1u << width) - 1));
    bitCount -= width;
    if (code == 257) break;
    if (code == 256) {
      next = 258;
      width = 9;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      // With no earlier string there is nothing to extend, so this code must be a plain byte.
      if (code >= 256) break;
      EmitCode(code);
      prev = code;
      continue;
    }
    int added = -1;
    if (code < next) {
      EmitCode(code);
      // The new entry is the previous string plus the first byte of the current one. With 4096
      // entries the table is full; decoding goes on with the existing strings until a clear code
      // arrives.
      if (next < TableSize) {
        prefix[next] = uint16_t(prev);
        suffix[next] = first[code];
        first[next] = first[prev];
        length[next] = uint16_t(length[prev] + 1);
        added = next++;
      }
    } else if (code == next && next < TableSize) {
      // The code names the entry just being built, so its last byte must equal the first byte of
      // the previous string. Codes 65, 258 show it: 258 becomes A plus A, and the output is AAA.
      // The entry has to be stored before EmitCode can read it.
      prefix[next] = uint16_t(prev);
      suffix[next] = first[prev];
      first[next] = first[prev];
      length[next] = uint16_t(length[prev] + 1);
      added = next++;
      EmitCode(added);
    } else {
      break;
    }
    // The width grows as the table fills. With early change 1, next reaching 511 already switches
    // from 9 to 10 bits, with 0 only 512 does. Twelve bits remain the maximum.
    if (added >= 0 && next + AEarlyChange >= (1 << width) && width < 12) ++width;
    prev = code;
  }
  return out.Done();
}

// ---------------------------------------------------------------------------------------------
// ASCIIHex, ASCII85, RunLength

QByteArray PdfAsciiHexDecode(const QByteArray &AData)
{
  TByteBuilder out;
  out.Init(AData.size() / 2 + 1);
  int hi = -1;
  for (const char ch : AData) {
    const uint8_t c = uint8_t(ch);
    if (c == '>') break;
    const int v = HexValue(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.Add(uint8_t((hi << 4) | v));
      hi = -1;
    }
  }
  if (hi >= 0) out.Add(uint8_t(hi << 4));
  return out.Done();
}

QByteArray PdfAscii85Decode(const QByteArray &AData)
{
  TByteBuilder out;
  out.Init(AData.size());
  const auto *p = reinterpret_cast<const uint8_t *>(AData.constData());
  const int64_t n = AData.size();
  int64_t i = 0;
  while (i < n && IsPdfWhite(p[i])) ++i;
  // The optional opening mark has to be skipped, because '<' is also a valid digit and the '~'
  // would end decoding at once.
  if (i + 1 < n && p[i] == '<' && p[i + 1] == '~') i += 2;
  uint64_t value = 0;
  int digits = 0;
  for (; i < n; ++i) {
    const uint8_t c = p[i];
    if (c == '~') break;
    if (IsPdfWhite(c)) continue;
    // z stands for four zero bytes only between groups; inside a group it lies above 'u' and is
    // ignored like other foreign characters.
    if (c == 'z' && digits == 0) {
      const char zeros[4] = {0, 0, 0, 0};
      out.AddBytes(zeros, 4);
      continue;
    }
    if (c < '!' || c > 'u') continue;
    value = value * 85 + (c - '!');
    if (++digits == 5) {
      // Five digits can reach 85^5 - 1, which is more than 32 bits hold, hence the 64-bit value.
      // Such an excess group is cut to its low 32 bits.
      const uint32_t v = uint32_t(value);
      const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
      out.AddBytes(b, 4);
      value = 0;
      digits = 0;
    }
  }
  // A final group of 2 to 4 digits is filled up with the highest digit, and one byte less than the
  // digits present is kept. For 5l the digits 20 and 75 grow to 1090685999, whose top byte is 65,
  // the letter A. One lone digit carries no whole byte and is dropped.
  if (digits >= 2) {
    for (int k = digits; k < 5; ++k) value = value * 85 + 84;
    const uint32_t v = uint32_t(value);
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.AddBytes(b, digits - 1);
  }
  return out.Done();
}

// A length byte below 128 is followed by that many plus one literal bytes, one above 128 by a
// single byte repeated 257 - length times: 254 and x give xxx. 128 ends the data, and a literal
// run cut short by the end of input yields what is there.
QByteArray PdfRunLengthDecode(const QByteArray &AData)
{
  TByteBuilder out;
  out.Init(2 * static_cast<int64_t>(AData.size()));
  const auto *p = reinterpret_cast<const uint8_t *>(AData.constData());
  const int64_t n = AData.size();
  int64_t i = 0;
  while (i < n) {
    const int len = p[i++];
    if (len == 128) break;
    if (len < 128) {
      const int64_t count = std::min<int64_t>(len + 1, n - i);
      out.AddBytes(reinterpret_cast<const char *>(p + i), count);
      i += count;
    } else {
      if (i >= n) break;
      const int count = 257 - len;
      // memset writes past AddBytes, so the space has to be secured here.
      if (out.Count + count > out.Data.size()) out.Grow(out.Count + count);
      std::memset(out.Data.data() + out.Count, p[i++], count);
      out.Count += count;
    }
  }
  return out.Done();
}

// ---------------------------------------------------------------------------------------------
// Predictors

QByteArray PdfPredictorDecode(const QByteArray &AData, int64_t APredictor, int64_t AColors, int64_t AColumns,
                              int64_t ABitsPerComponent)
{
  if (APredictor <= 1) return AData;
  if (AColors < 1) AColors = 1;
  if (ABitsPerComponent < 1) ABitsPerComponent = 8;
  if (AColumns < 1) AColumns = 1;
  // Parameters come from the file. Beyond 2^40 every row exceeds any cap, so clamping there keeps
  // the 128-bit arithmetic below free of overflow without changing any outcome.
  constexpr int64_t Huge = int64_t(1) << 40;
  AColors = std::min(AColors, Huge);
  AColumns = std::min(AColumns, Huge);
  ABitsPerComponent = std::min(ABitsPerComponent, Huge);
  // Three colours of 8 bits in 10 columns give 24 bits per pixel, 30 bytes per row and 3 bytes per
  // pixel. Both sizes round up to whole bytes, and a pixel counts as at least one byte.
  const __int128 bitsPerPixel = __int128(AColors) * ABitsPerComponent;
  const __int128 rowBytesWide = (__int128(AColumns) * bitsPerPixel + 7) / 8;
  const __int128 bytesPerPixelWide = std::max<__int128>(1, (bitsPerPixel + 7) / 8);
  const int64_t n = AData.size();

  if (APredictor == 2) {
    if (rowBytesWide > n) return AData; // not even one whole row: nothing to undo
    const int64_t rowBytes = int64_t(rowBytesWide);
    const int64_t colors = AColors;
    // Only whole rows are restored; a shorter rest at the end stays as it came.
    const int64_t rows = n / rowBytes;
    QByteArray r = AData;
    auto *d = reinterpret_cast<uint8_t *>(r.data());
    const int bpc = int(std::min<int64_t>(ABitsPerComponent, 64));
    for (int64_t row = 0; row < rows; ++row) {
      uint8_t *line = d + row * rowBytes;
      if (bpc == 8) {
        // Adds the same colour of the pixel to the left, modulo 256. Going left to right matters,
        // because that neighbour must already be restored.
        for (int64_t i = colors; i < rowBytes; ++i) line[i] = uint8_t(line[i] + line[i - colors]);
      } else if (bpc == 16) {
        const int64_t samples = rowBytes / 2;
        for (int64_t s = colors; s < samples; ++s) {
          const unsigned left = (line[2 * (s - colors)] << 8) | line[2 * (s - colors) + 1];
          const unsigned cur = (line[2 * s] << 8) | line[2 * s + 1];
          const unsigned v = (cur + left) & 0xFFFF;
          line[2 * s] = uint8_t(v >> 8);
          line[2 * s + 1] = uint8_t(v);
        }
      } else if (bpc == 1 || bpc == 2 || bpc == 4) {
        const int64_t samples = AColumns * colors;
        const unsigned mask = (1u << bpc) - 1;
        auto get = [&](int64_t s) {
          // Samples are packed from the high bit down: with 4 bits per sample, sample 1 starts at
          // bit 4 and needs a shift of 0, the low half of the byte. The mask in set makes the sum
          // wrap at the sample size.
          const int64_t bit = s * bpc;
          return (line[bit >> 3] >> (8 - bpc - (bit & 7))) & mask;
        };
        auto set = [&](int64_t s, unsigned v) {
          const int64_t bit = s * bpc;
          const int shift = int(8 - bpc - (bit & 7));
          line[bit >> 3] = uint8_t((line[bit >> 3] & ~(mask << shift)) | ((v & mask) << shift));
        };
        for (int64_t s = colors; s < samples; ++s) set(s, get(s) + get(s - colors));
      }
    }
    return r;
  }

  // PNG: each row is a filter-type byte followed by the row's bytes.
  if (rowBytesWide > PdfMaxDecodedSize()) RaiseTooLarge();
  const int64_t rowBytes = int64_t(rowBytesWide);
  const int64_t bpp = int64_t(std::min<__int128>(bytesPerPixelWide, rowBytesWide + 1));
  const int64_t stride = rowBytes + 1;
  // Rounds up, so a cut-off last row is decoded too; its missing bytes count as zero before the
  // filter is undone.
  const int64_t rows = (n + stride - 1) / stride;
  // Checked before the allocation, because rows and row size derive from untested parameters.
  if (__int128(rows) * rowBytes > PdfMaxDecodedSize()) RaiseTooLarge();
  QByteArray r(rows * rowBytes, '\0');
  auto *out = reinterpret_cast<uint8_t *>(r.data());
  const auto *in = reinterpret_cast<const uint8_t *>(AData.constData());
  // Stands in for the row above the first one, so the filters need no special case there.
  std::vector<uint8_t> zeroRow(rowBytes, 0);
  for (int64_t row = 0; row < rows; ++row) {
    const int64_t src = row * stride;
    const int type = in[src];
    const int64_t avail = std::min<int64_t>(rowBytes, n - src - 1);
    uint8_t *cur = out + row * rowBytes;
    if (avail > 0) std::memcpy(cur, in + src + 1, avail);
    const uint8_t *up = row > 0 ? out + (row - 1) * rowBytes : zeroRow.data();
    switch (type) {
    case 1:
      // The first pixel has no left neighbour and keeps its bytes; cur already holds restored
      // bytes to the left.
      for (int64_t i = bpp; i < rowBytes; ++i) cur[i] = uint8_t(cur[i] + cur[i - bpp]);
      break;
    case 2:
      for (int64_t i = 0; i < rowBytes; ++i) cur[i] = uint8_t(cur[i] + up[i]);
      break;
    case 3:
      for (int64_t i = 0; i < rowBytes; ++i) {
        const int left = i >= bpp ? cur[i - bpp] : 0;
        cur[i] = uint8_t(cur[i] + ((left + up[i]) >> 1));
      }
      break;
    case 4:
      for (int64_t i = 0; i < rowBytes; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = up[i];
        const int c = i >= bpp ? up[i - bpp] : 0;
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Picks the neighbour closest to left + up - upper left, ties going to left, then up. With
        // a = 10, b = 20 and c = 12, p is 18, the distances are 8, 2 and 6, and b is chosen.
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        cur[i] = uint8_t(cur[i] + pred);
      }
      break;
    // Type 0 and unknown types leave the row as copied.
    default:
      break;
    }
  }
  return r;
}

QByteArray PdfPredictorDecodeParams(const QByteArray &AData, const TpdfDict *AParams)
{
  if (!AParams) return AData;
  const int64_t predictor = AParams->IntValue(QStringLiteral("Predictor"), 1);
  if (predictor <= 1) return AData;
  return PdfPredictorDecode(AData, predictor, AParams->IntValue(QStringLiteral("Colors"), 1), AParams->IntValue(QStringLiteral("Columns"), 1),
                            AParams->IntValue(QStringLiteral("BitsPerComponent"), 8));
}

// ---------------------------------------------------------------------------------------------
// Chain

void PdfDecodeFilters(const TpdfStream *AStream, const TpdfResolveFunc &AResolve, TpdfDecodeResult &AResult)
{
  AResult = TpdfDecodeResult();
  const TpdfDict *dict = AStream->Dict();
  TpdfObject *filter = dict->Get(QStringLiteral("Filter"));
  if (!filter) filter = dict->Get(QStringLiteral("F"));
  TpdfObject *params = dict->Get(QStringLiteral("DecodeParms"));
  if (!params) params = dict->Get(QStringLiteral("DP"));
  filter = Resolved(filter, AResolve);
  params = Resolved(params, AResolve);

  std::vector<TpdfObject *> filters, paramList;
  if (filter && filter->Kind() == TpdfObjectKind::okName) {
    filters.push_back(filter);
  } else if (auto *a = PdfAs<TpdfArray>(filter)) {
    // Entries that are not names are kept as well, because filters and parameters are matched by
    // index; the loop below steps over them. A single parameter dictionary belongs to the first
    // filter.
    for (int i = 0; i < a->Count(); ++i) filters.push_back(Resolved(a->GetItem(i), AResolve));
  }
  if (params && params->Kind() == TpdfObjectKind::okDict) {
    paramList.push_back(params);
  } else if (auto *a = PdfAs<TpdfArray>(params)) {
    for (int i = 0; i < a->Count(); ++i) paramList.push_back(Resolved(a->GetItem(i), AResolve));
  }

  QByteArray data = AStream->Data();
  for (size_t i = 0; i < filters.size(); ++i) {
    const auto *name = PdfAs<TpdfName>(filters[i]);
    if (!name) continue;
    TpdfDict *parms = i < paramList.size() ? PdfAs<TpdfDict>(paramList[i]) : nullptr;
    const QString &f = name->Value();
    if (f == QLatin1StringView("FlateDecode") || f == QLatin1StringView("Fl")) {
      data = PdfPredictorDecodeParams(PdfInflate(data), parms);
    } else if (f == QLatin1StringView("LZWDecode") || f == QLatin1StringView("LZW")) {
      if (parms)
        data = PdfPredictorDecodeParams(PdfLzwDecode(data, int(std::clamp<int64_t>(parms->IntValue(QStringLiteral("EarlyChange"), 1), -16, 16))), parms);
      else
        data = PdfLzwDecode(data, 1);
    } else if (f == QLatin1StringView("ASCIIHexDecode") || f == QLatin1StringView("AHx")) {
      data = PdfAsciiHexDecode(data);
    } else if (f == QLatin1StringView("ASCII85Decode") || f == QLatin1StringView("A85")) {
      data = PdfAscii85Decode(data);
    } else if (f == QLatin1StringView("RunLengthDecode") || f == QLatin1StringView("RL")) {
      data = PdfRunLengthDecode(data);
    } else if (f == QLatin1StringView("Crypt")) {
      // The data passes through unchanged and the filters after this one still run.
      continue;
    } else {
      // The chain ends here, so any later filters stay unapplied as well.
      AResult.ImageFilter = f;
      AResult.ImageParams = parms;
      break;
    }
  }
  AResult.Data = data;
}

// Drops ImageFilter, so a caller that must know whether the bytes are still encoded needs
// PdfDecodeFilters instead.
QByteArray PdfDecodeFilterData(const TpdfStream *AStream, const TpdfResolveFunc &AResolve)
{
  TpdfDecodeResult r;
  PdfDecodeFilters(AStream, AResolve, r);
  return r.Data;
}

void PdfSetStreamData(TpdfStream *AStream, const QByteArray &AData, bool ACompress)
{
  TpdfDict *d = AStream->Dict();
  // These entries describe the old data and would make a reader decode the new bytes wrongly.
  d->Remove(QStringLiteral("Filter"));
  d->Remove(QStringLiteral("DecodeParms"));
  d->Remove(QStringLiteral("DL"));
  if (ACompress) {
    AStream->SetData(PdfDeflate(AData, 6));
    d->PutName(QStringLiteral("Filter"), QStringLiteral("FlateDecode"));
  } else {
    AStream->SetData(AData);
  }
  // Taken from the stream after SetData, so that Length counts the compressed bytes.
  d->PutInt(QStringLiteral("Length"), AStream->Data().size());
}

} // namespace kivPdf
