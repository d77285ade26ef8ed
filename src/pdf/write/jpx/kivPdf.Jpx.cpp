// JPEG 2000 Part 1 decoder: codestream and JP2 boxes, tiles and packets, tier-1 decoding and
// reconstruction. Every size is checked against the memory budget before it is allocated;
// truncated or hostile data costs work bounded by its own length.
#include "pdf/write/jpx/kivPdf.Jpx.h"
#include "pdf/write/jpx/kivPdf.JpxMq.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kivPdf {

const TJpxMqState cJpxMqStates[47] = {
    {0x5601, 1, 1, 1},
    {0x3401, 2, 6, 0},
    {0x1801, 3, 9, 0},
    {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0},
    {0x5601, 7, 6, 1},
    {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},
    {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0},
    {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0},
    {0x1601, 29, 21, 0},
    {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0},
    {0x4801, 18, 16, 0},
    {0x3801, 19, 17, 0},
    {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0},
    {0x2801, 22, 19, 0},
    {0x2401, 23, 20, 0},
    {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0},
    {0x1601, 27, 24, 0},
    {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0},
    {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0},
    {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0},
    {0x0521, 34, 31, 0},
    {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0},
    {0x0141, 38, 35, 0},
    {0x0111, 39, 36, 0},
    {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0},
    {0x0025, 42, 39, 0},
    {0x0015, 43, 40, 0},
    {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0},
    {0x5601, 46, 46, 0},
};

namespace {

std::atomic<int64_t> GBudget{cJpxDefaultMemoryBudget};

[[noreturn]] void Fail(const char *AMessage) { throw EpdfJpxError(QString::fromUtf8(AMessage)); }

const char *const cMsgShort = "JPEG 2000: Codestream zu kurz";
const char *const cMsgTooBig = "JPEG 2000: Bild zu groß";

int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilPow2(int64_t a, int s) { return CeilDiv(a, int64_t(1) << s); }
int64_t FloorPow2(int64_t a, int s) { return FloorDiv(a, int64_t(1) << s); }

int32_t FloorLog2(uint32_t n)
{
  int32_t r = 0;
  while (n > 1) {
    n >>= 1;
    ++r;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// Packet header bits

struct TBitReader {
  const uint8_t *Data = nullptr;
  int64_t Pos = 0;
  int64_t Stop = 0;
  uint32_t Buf = 0;
  int32_t Ct = 0;

  void Reset(const QByteArray &AData, int64_t APos)
  {
    Data = reinterpret_cast<const uint8_t *>(AData.constData());
    Pos = APos;
    Stop = AData.size();
    Buf = 0;
    Ct = 0;
  }
  uint32_t Bit()
  {
    if (Ct == 0) {
      Ct = Buf == 0xFF ? 7 : 8;
      Buf = Pos < Stop ? Data[Pos] : 0;
      ++Pos;
    }
    --Ct;
    return (Buf >> Ct) & 1;
  }
  // Saturates instead of overflowing: a length that needs more than 31 bits only says that
  // the data has ended anyway.
  int64_t Bits(int32_t N)
  {
    int64_t v = 0;
    for (int32_t i = 0; i < N; ++i) {
      v = (v << 1) | Bit();
      if (v > (int64_t(1) << 40))
        v = int64_t(1) << 40;
    }
    return v;
  }
  void Align()
  {
    if (Buf == 0xFF)
      ++Pos;
    Buf = 0;
    Ct = 0;
  }
  bool Exhausted() const { return Pos >= Stop; }
};

// ---------------------------------------------------------------------------------------------
// Tile structure

struct TTagNode {
  int32_t Parent;
  int32_t Value;
  int32_t Low;
};

struct TTagTree {
  std::vector<TTagNode> Nodes;
  int32_t W = 0, H = 0;

  static int64_t NodeCount(int64_t AW, int64_t AH)
  {
    int64_t w = std::max<int64_t>(AW, 1), h = std::max<int64_t>(AH, 1), n = 0;
    for (;;) {
      n += w * h;
      if (w == 1 && h == 1)
        return n;
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
  }
  void Init(int32_t AW, int32_t AH)
  {
    W = AW;
    H = AH;
    Nodes.assign(size_t(NodeCount(AW, AH)), TTagNode{-1, std::numeric_limits<int32_t>::max(), 0});
    int32_t w = std::max(AW, 1), h = std::max(AH, 1), base = 0;
    while (!(w == 1 && h == 1)) {
      const int32_t nw = (w + 1) / 2, nh = (h + 1) / 2, next = base + w * h;
      for (int32_t k = 0; k < h; ++k)
        for (int32_t l = 0; l < w; ++l)
          Nodes[size_t(base + k * w + l)].Parent = next + (k / 2) * nw + l / 2;
      base = next;
      w = nw;
      h = nh;
    }
  }
  bool Decode(TBitReader &ABits, int32_t ALeaf, int32_t AThreshold)
  {
    int32_t path[64];
    int32_t n = 0;
    for (int32_t i = ALeaf; i >= 0 && n < 64; i = Nodes[size_t(i)].Parent)
      path[n++] = i;
    int32_t v = 0;
    while (n > 0) {
      TTagNode &node = Nodes[size_t(path[--n])];
      if (node.Low < v)
        node.Low = v;
      else
        v = node.Low;
      while (v < AThreshold && v < node.Value) {
        if (ABits.Bit())
          node.Value = v;
        else
          ++v;
      }
      node.Low = v;
    }
    return Nodes[size_t(ALeaf)].Value < AThreshold;
  }
};

struct TSegment {
  std::vector<uint8_t> Data;
  int32_t Passes = 0;
  int32_t Max = 0;
};

struct TCodeBlock {
  int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;   // in the band's coordinates
  bool Included = false;
  int32_t Lblock = 3;
  int32_t ZeroBp = 0;
  int32_t TotalPasses = 0;
  std::vector<TSegment> Segs;
};

struct TPrecBand {
  int32_t CbX0 = 0, CbY0 = 0, CbW = 0, CbH = 0;
  std::vector<TCodeBlock> Blocks;
  TTagTree Incl, Imsb;
};

struct TPrecinct {
  std::vector<TPrecBand> Bands;
  int32_t LayersDone = 0;
  int64_t RefX = 0, RefY = 0;
};

struct TBand {
  int32_t Kind = 0;
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int32_t Level = 0;
  double StepSize = 1.0;
  int32_t Mb = 0;
  TJpxPlane Coef;
  TJpxPlaneF CoefF;
  int64_t Width() const { return std::max<int64_t>(0, X1 - X0); }
  int64_t Height() const { return std::max<int64_t>(0, Y1 - Y0); }
};

struct TResolution {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int32_t PPx = 15, PPy = 15;
  int64_t PrecW = 0, PrecH = 0;
  int32_t PPxB = 15, PPyB = 15, Xcb = 6, Ycb = 6;   // band-domain precinct and code-block exponents
  std::vector<TBand> Bands;
  std::vector<TPrecinct> Precincts;
};

} // namespace

struct TTileComp {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  int64_t TX0 = 0, TY0 = 0;   // the tile's origin on the reference grid
  TCompParams Params;
  const TComp *Comp = nullptr;
  std::vector<TResolution> Res;
  TJpxPlane Data;
  TJpxPlaneF DataF;
  int64_t Width() const { return std::max<int64_t>(0, X1 - X0); }
  int64_t Height() const { return std::max<int64_t>(0, Y1 - Y0); }
};

namespace {

// ---------------------------------------------------------------------------------------------
// Tier-1: MQ decoder, raw bits and the three coding passes

#define KIV_JPX_INLINE inline __attribute__((always_inline))

// More fill bytes than any real segment end needs: the segment is used up, and its further
// passes are not run (they could only produce noise, at the cost of a full pass each).
constexpr int32_t cFillLimit = 32;

// The MQ states with the sense of the more probable symbol folded in: entry 2 x state + MPS
// packs the probability (bits 0-15), that sense (bit 16) and the entries that follow a more
// (bits 32-47) or less (bits 48-63) probable symbol, the latter with the sense swapped where the
// state says so. A context holds its entry itself, so decoding a symbol needs no further load
// to learn the probability.
struct TMqTable {
  uint64_t T[94];
  TMqTable() : T()
  {
    for (uint32_t k = 0; k < 94; ++k) {
      const TJpxMqState &st = cJpxMqStates[k >> 1];
      const uint64_t mps = k & 1;
      const uint64_t nmps = (uint64_t(st.Nmps) << 1) | mps;
      const uint64_t nlps = (uint64_t(st.Nlps) << 1) | (st.Switch ? mps ^ 1 : mps);
      T[k] = uint64_t(st.Qe) | (mps << 16) | (nmps << 32) | (nlps << 48);
    }
  }
};

const TMqTable cMq;

struct TMqDecoder {
  const uint8_t *Data = nullptr;
  int64_t Pos = 0, End = 0;
  uint32_t A = 0, C = 0;
  int32_t CT = 0;
  int32_t Fill = 0;

  KIV_JPX_INLINE uint32_t At(int64_t APos) const { return APos < End ? Data[APos] : 0xFF; }
  KIV_JPX_INLINE void ByteIn()
  {
    if (At(Pos) == 0xFF) {
      if (At(Pos + 1) > 0x8F) {
        C += 0xFF00;
        CT = 8;
        ++Fill;
      } else {
        ++Pos;
        C += At(Pos) << 9;
        CT = 7;
      }
    } else {
      ++Pos;
      if (Pos >= End)
        ++Fill;
      C += At(Pos) << 8;
      CT = 8;
    }
  }
  void Init(const uint8_t *AData, int64_t ALength)
  {
    Data = AData;
    Pos = 0;
    End = ALength;
    Fill = 0;
    C = At(0) << 16;
    ByteIn();
    C <<= 7;
    CT -= 7;
    A = 0x8000;
  }
  // Shifts A and C until A's bit 15 is set, as many bits at once as the byte in C allows.
  KIV_JPX_INLINE void Renorm()
  {
    int32_t n = __builtin_clz(A) - 16;
    if (n <= CT) {
      // the usual case: the bits are all in C already
      A <<= n;
      C <<= n;
      CT -= n;
      return;
    }
    for (;;) {
      if (CT == 0)
        ByteIn();
      const int32_t s = n < CT ? n : CT;
      A <<= s;
      C <<= s;
      CT -= s;
      n -= s;
      if (n == 0)
        return;
    }
  }
  // A context is its entry of cMq (64-bit: a narrower store could alias the flag arrays of the
  // passes and keep the compiler from holding anything in registers).
  KIV_JPX_INLINE uint32_t Decode(uint64_t &ACx)
  {
    const uint64_t s = ACx;
    const uint32_t qe = uint32_t(s) & 0xFFFFu, mps = uint32_t(s >> 16) & 1u;
    A -= qe;
    if ((C >> 16) < qe) {
      uint32_t d;
      if (A < qe) {
        d = mps;
        ACx = cMq.T[(s >> 32) & 0xFFFFu];
      } else {
        d = mps ^ 1;
        ACx = cMq.T[s >> 48];
      }
      A = qe;
      Renorm();
      return d;
    }
    C -= qe << 16;
    if (A & 0x8000)
      return mps;
    uint32_t d;
    if (A < qe) {
      d = mps ^ 1;
      ACx = cMq.T[s >> 48];
    } else {
      d = mps;
      ACx = cMq.T[(s >> 32) & 0xFFFFu];
    }
    Renorm();
    return d;
  }
};

// Per-sample flags: the significance of the eight neighbours, the sample's own state and the
// signs of its four direct neighbours, kept up to date when a sample becomes significant. Which
// samples this plane's significance pass coded is kept in the column words only (bit 9 is free).
enum : uint32_t {
  F_NW = 1u << 0, F_N = 1u << 1, F_NE = 1u << 2, F_W = 1u << 3, F_E = 1u << 4,
  F_SW = 1u << 5, F_S = 1u << 6, F_SE = 1u << 7,
  F_SIG = 1u << 8, F_REF = 1u << 10, F_NEG = 1u << 11,
  F_NNEG = 1u << 12, F_SNEG = 1u << 13, F_WNEG = 1u << 14, F_ENEG = 1u << 15,
  F_NB = 0xFFu
};

// 16 bits per sample keep a 64 x 64 block's flags in 9 KB
using TFlag = uint16_t;

uint8_t ZcContext(int32_t AKind, int32_t H, int32_t V, int32_t D)
{
  if (AKind == 3) {
    const int32_t hv = H + V;
    if (D >= 3)
      return 8;
    if (D == 2)
      return hv >= 1 ? 7 : 6;
    if (D == 1)
      return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : (hv == 1 ? 1 : 0);
  }
  if (AKind == 1)
    std::swap(H, V);
  if (H == 2)
    return 8;
  if (H == 1)
    return V >= 1 ? 7 : (D >= 1 ? 6 : 5);
  if (V == 2)
    return 4;
  if (V == 1)
    return 3;
  return D >= 2 ? 2 : (D == 1 ? 1 : 0);
}

struct TZcTables {
  uint8_t T[4][256];
  TZcTables()
  {
    for (int32_t k = 0; k < 4; ++k)
      for (uint32_t f = 0; f < 256; ++f) {
        const int32_t h = !!(f & F_W) + !!(f & F_E), v = !!(f & F_N) + !!(f & F_S);
        const int32_t d = !!(f & F_NW) + !!(f & F_NE) + !!(f & F_SW) + !!(f & F_SE);
        T[k][f] = ZcContext(k, h, v, d);
      }
  }
};

const TZcTables &ZcTables()
{
  static const TZcTables t;
  return t;
}

// The arrays of one code-block, kept per thread from block to block (a block of 4096 samples
// needs under 60 KB): allocating and freeing them for each block cost more than clearing them.
struct TT1Arrays {
  std::vector<TFlag> Flags;
  std::vector<uint16_t> Cols;
  std::vector<int32_t> Mag;
  std::vector<int16_t> LowPlane;
};
thread_local TT1Arrays GT1Arrays;

struct TT1 {
  int32_t W = 0, H = 0, Stride = 0;
  TFlag *Flags = nullptr;
  // One word per column of a stripe (with a border column and stripe all round): bits 0-3 the
  // significance of its four rows, bits 4-7 their mark for this plane's significance pass,
  // bits 8-11 whether they have a significant neighbour. A pass looks at a column with one load.
  uint16_t *Cols = nullptr;
  int32_t ColStride = 0;
  int32_t *Mag = nullptr;
  int16_t *LowPlane = nullptr;   // only kept for irreversible blocks
  uint64_t Ctx[19];
  TMqDecoder Mq;
  const uint8_t *Zc = nullptr;
  const uint8_t *Sg = nullptr;
  bool Causal = false;
  const uint8_t *RawData = nullptr;
  int64_t RawPos = 0, RawEnd = 0;
  uint32_t RawBuf = 0;
  int32_t RawCt = 0, RawFill = 0;

  void ResetCtx()
  {
    // states 0, 4, 3 and 46 with MPS 0
    std::fill(std::begin(Ctx), std::end(Ctx), cMq.T[0]);
    Ctx[0] = cMq.T[4 << 1];
    Ctx[17] = cMq.T[3 << 1];
    Ctx[18] = cMq.T[46 << 1];
  }
  int32_t Idx(int32_t X, int32_t Y) const { return X + (Y + 1) * Stride + 1; }
  uint16_t *ColWord(int32_t X, int32_t Y) const { return Cols + (Y / 4 + 1) * ColStride + X + 1; }
  void RawInit(const uint8_t *AData, int64_t ALength)
  {
    RawData = AData;
    RawPos = 0;
    RawEnd = ALength;
    RawBuf = 0;
    RawCt = 0;
    RawFill = 0;
  }
  uint32_t RawBit()
  {
    if (RawCt == 0) {
      RawCt = RawBuf == 0xFF ? 7 : 8;
      if (RawPos < RawEnd)
        RawBuf = RawData[RawPos];
      else {
        RawBuf = 0xFF;
        ++RawFill;
      }
      ++RawPos;
    }
    --RawCt;
    return (RawBuf >> RawCt) & 1;
  }
  template <bool ARaw>
  KIV_JPX_INLINE uint32_t DecSign(TMqDecoder &mq, uint32_t f)
  {
    if constexpr (ARaw)
      return RawBit();
    const uint8_t e = Sg[SignIndex(f)];
    return mq.Decode(Ctx[e & 0x1F]) ^ (e >> 7);
  }
  // The significance of the four direct neighbours (bits 1, 3, 4 and 6 of the flags) and their
  // signs (bits 12 to 15) as one table index.
  static KIV_JPX_INLINE uint32_t SignIndex(uint32_t f)
  {
    return ((f & (F_N | F_W | F_E | F_S)) << 4) | ((f >> 12) & 0x0F);
  }
  static uint8_t SignEntry(uint32_t f)
  {
    int32_t h = 0, v = 0;
    if (f & F_W)
      h += (f & F_WNEG) ? -1 : 1;
    if (f & F_E)
      h += (f & F_ENEG) ? -1 : 1;
    if (f & F_N)
      v += (f & F_NNEG) ? -1 : 1;
    if (f & F_S)
      v += (f & F_SNEG) ? -1 : 1;
    h = std::clamp(h, -1, 1);
    v = std::clamp(v, -1, 1);
    int32_t cx;
    uint32_t x;
    if (h == 1) {
      cx = 12 + v;
      x = 0;
    } else if (h == -1) {
      cx = 12 - v;
      x = 1;
    } else {
      cx = v == 0 ? 9 : 10;
      x = v == -1 ? 1 : 0;
    }
    return uint8_t(cx | (x << 7));
  }
  // Sign context and XOR bit by the significance and signs of the four direct neighbours.
  struct TSignTable {
    uint8_t T[((F_N | F_W | F_E | F_S) << 4) + 16];
    TSignTable()
    {
      for (uint32_t nb = 0; nb < 16; ++nb)
        for (uint32_t neg = 0; neg < 16; ++neg) {
          const uint32_t f = (neg << 12) | ((nb & 1) ? uint32_t(F_N) : 0u) | ((nb & 2) ? uint32_t(F_S) : 0u) |
                             ((nb & 4) ? uint32_t(F_W) : 0u) | ((nb & 8) ? uint32_t(F_E) : 0u);
          T[SignIndex(f)] = SignEntry(f);
        }
    }
  };
  static const TSignTable &SignTable()
  {
    static const TSignTable t;
    return t;
  }
  // Sample i, row k of the stripe whose column word is ACw, becomes significant. The bits for
  // its own column word are returned, not stored: the passes hold that word in a register.
  KIV_JPX_INLINE uint32_t SetSignificant(TFlag *AFlags, int32_t i, int32_t k, uint32_t ANeg, uint16_t *ACw)
  {
    TFlag *f = AFlags + i;
    f[0] |= F_SIG | (ANeg ? uint32_t(F_NEG) : 0u);
    const uint32_t nb = (((7u << k) >> 1) & 0x0F) << 8;
    ACw[-1] |= uint16_t(nb);
    ACw[1] |= uint16_t(nb);
    if (k == 3) {
      uint16_t *below = ACw + ColStride;
      below[-1] |= 1u << 8;
      below[0] |= 1u << 8;
      below[1] |= 1u << 8;
    }
    if (!(Causal && k == 0)) {
      f[-Stride - 1] |= F_SE;
      f[-Stride] |= F_S | (ANeg ? uint32_t(F_SNEG) : 0u);
      f[-Stride + 1] |= F_SW;
      if (k == 0) {
        uint16_t *above = ACw - ColStride;
        above[-1] |= 1u << 11;
        above[0] |= 1u << 11;
        above[1] |= 1u << 11;
      }
    }
    f[-1] |= F_E | (ANeg ? uint32_t(F_ENEG) : 0u);
    f[1] |= F_W | (ANeg ? uint32_t(F_WNEG) : 0u);
    f[Stride - 1] |= F_NE;
    f[Stride] |= F_N | (ANeg ? uint32_t(F_NNEG) : 0u);
    f[Stride + 1] |= F_NW;
    return nb | (1u << k);
  }
  // The passes walk the stripes column by column with a pointer to the column's top sample and
  // take the samples a pass codes from the column word as a bit mask (lowest row first): no
  // test per sample whose outcome the branch predictor could only guess.
  // ALow: keep LowPlane up to date (only the irreversible reconstruction reads it);
  // ARaw: a raw (bypass) segment.
  template <bool ALow, bool ARaw>
  void Spp(int32_t APlane)
  {
    TFlag *F = Flags;
    int32_t *M = Mag;
    int16_t *L = LowPlane;
    TMqDecoder mq = Mq;
    const int32_t one = int32_t(1) << APlane, S = Stride;
    for (int32_t y0 = 0; y0 < H; y0 += 4) {
      const uint32_t rowMask = (1u << std::min(4, H - y0)) - 1;
      TFlag *col = F + Idx(0, y0);
      uint16_t *cw = ColWord(0, y0);
      for (int32_t x = 0; x < W; ++x, ++col, ++cw) {
        // not yet significant, with a significant neighbour; a sample of the same column that
        // becomes significant adds its neighbours below, so the mask is taken again after each
        uint32_t w = *cw;
        if (!((w >> 8) & ~w & rowMask))
          continue;
        uint32_t todo = (w >> 8) & ~w & rowMask;
        while (todo) {
          const int32_t k = __builtin_ctz(todo);
          TFlag *fp = col + k * S;
          const uint32_t f = *fp;
          const int32_t i = int32_t(fp - F);
          uint32_t bit;
          if constexpr (ARaw)
            bit = RawBit();
          else
            bit = mq.Decode(Ctx[Zc[f & F_NB]]);
          if (bit) {
            w |= SetSignificant(F, i, k, DecSign<ARaw>(mq, f), cw);
            M[i] = one;
          }
          w |= 0x10u << k;
          if constexpr (ALow)
            L[i] = int16_t(APlane);
          todo = (w >> 8) & ~w & rowMask & (0x0Eu << k);
        }
        *cw = uint16_t(w);
      }
    }
    Mq = mq;
  }
  template <bool ALow, bool ARaw>
  void Mrp(int32_t APlane)
  {
    TFlag *F = Flags;
    int32_t *M = Mag;
    int16_t *L = LowPlane;
    TMqDecoder mq = Mq;
    const int32_t one = int32_t(1) << APlane, S = Stride;
    for (int32_t y0 = 0; y0 < H; y0 += 4) {
      TFlag *col = F + Idx(0, y0);
      const uint16_t *cw = ColWord(0, y0);
      for (int32_t x = 0; x < W; ++x, ++col, ++cw) {
        // significant before this plane's significance pass (which marked what it coded)
        const uint32_t w = *cw;
        uint32_t todo = w & ~(w >> 4) & 0x0F;
        while (todo) {
          const int32_t k = __builtin_ctz(todo);
          todo &= todo - 1;
          TFlag *fp = col + k * S;
          const uint32_t f = *fp;
          const int32_t i = int32_t(fp - F);
          uint32_t bit;
          if constexpr (ARaw)
            bit = RawBit();
          else {
            // 16 once refined, else 15 with a significant neighbour and 14 without (no branch)
            static_assert(F_REF == 1u << 10);
            const uint32_t ref = (f >> 10) & 1u, nb = (f & F_NB) != 0;
            bit = mq.Decode(Ctx[14 + ((nb & ~ref) | (ref << 1))]);
          }
          if (bit)
            M[i] |= one;
          *fp = TFlag(f | F_REF);
          if constexpr (ALow)
            L[i] = int16_t(APlane);
        }
      }
    }
    Mq = mq;
  }
  template <bool ALow>
  void Cp(int32_t APlane, bool ASegSym)
  {
    TFlag *F = Flags;
    int32_t *M = Mag;
    int16_t *L = LowPlane;
    TMqDecoder mq = Mq;
    const int32_t one = int32_t(1) << APlane, S = Stride;
    for (int32_t y0 = 0; y0 < H; y0 += 4) {
      const int32_t rows = std::min(4, H - y0);
      const uint32_t rowMask = (1u << rows) - 1;
      TFlag *col = F + Idx(0, y0);
      uint16_t *cw = ColWord(0, y0);
      for (int32_t x = 0; x < W; ++x, ++col, ++cw) {
        int32_t k = 0;
        const uint32_t w = *cw;
        // the cleanup pass is the last to look at this plane's marks
        uint32_t nw = w & ~0xF0u;
        if (rows == 4 && !(w & 0xFFF)) {
          const int32_t i = int32_t(col - F);
          if (!mq.Decode(Ctx[17])) {
            if constexpr (ALow)
              for (int32_t j = 0; j < 4; ++j)
                L[i + j * S] = int16_t(APlane);
            *cw = uint16_t(nw);
            continue;
          }
          k = int32_t(mq.Decode(Ctx[18])) << 1;
          k |= int32_t(mq.Decode(Ctx[18]));
          if constexpr (ALow)
            for (int32_t j = 0; j < k; ++j)
              L[i + j * S] = int16_t(APlane);
          const int32_t ik = i + k * S;
          nw |= SetSignificant(F, ik, k, DecSign<false>(mq, F[ik]), cw);
          M[ik] = one;
          if constexpr (ALow)
            L[ik] = int16_t(APlane);
          ++k;
        }
        // neither significant nor coded by this plane's earlier passes; only the sample just
        // decoded can become significant, so the mask of the column's start holds throughout
        uint32_t todo = ~(w | (w >> 4)) & rowMask & (0x0Fu << k);
        while (todo) {
          const int32_t j = __builtin_ctz(todo);
          todo &= todo - 1;
          TFlag *fp = col + j * S;
          const uint32_t f = *fp;
          const int32_t i = int32_t(fp - F);
          if (mq.Decode(Ctx[Zc[f & F_NB]])) {
            nw |= SetSignificant(F, i, j, DecSign<false>(mq, f), cw);
            M[i] = one;
          }
          if constexpr (ALow)
            L[i] = int16_t(APlane);
        }
        *cw = uint16_t(nw);
      }
    }
    if (ASegSym)
      for (int32_t j = 0; j < 4; ++j)
        mq.Decode(Ctx[18]);
    Mq = mq;
  }
};

void DecodeBlock(const TTileComp &ATc, TBand &ABand, const TCodeBlock &ABlock)
{
  const int32_t w = ABlock.X1 - ABlock.X0, h = ABlock.Y1 - ABlock.Y0;
  if (w <= 0 || h <= 0 || ABlock.TotalPasses == 0)
    return;
  const int32_t style = ATc.Params.CbStyle;
  const bool bypass = style & 0x01, reset = style & 0x02, segSym = style & 0x20;
  int32_t p = ABand.Mb - ABlock.ZeroBp - 1;
  if (p < 0)
    return;
  TT1 t;
  t.W = w;
  t.H = h;
  t.Stride = w + 2;
  const size_t n = size_t(w + 2) * size_t(h + 2);
  const bool low = !ATc.Params.Reversible;
  TT1Arrays &arr = GT1Arrays;
  arr.Flags.assign(n, 0);
  t.ColStride = w + 2;
  arr.Cols.assign(size_t(w + 2) * size_t((h + 3) / 4 + 2), 0);
  t.Cols = arr.Cols.data();
  // Mag needs no clearing: a sample's magnitude is first written when it becomes significant,
  // and only significant samples' magnitudes are read.
  if (arr.Mag.size() < n)
    arr.Mag.resize(n);
  if (low)
    arr.LowPlane.assign(n, int16_t(-1));
  t.Flags = arr.Flags.data();
  t.Mag = arr.Mag.data();
  t.LowPlane = arr.LowPlane.data();
  t.Zc = ZcTables().T[ABand.Kind & 3];
  t.Sg = TT1::SignTable().T;
  t.Causal = style & 0x08;
  t.ResetCtx();
  int32_t type = 2;   // 0 significance, 1 refinement, 2 cleanup
  int32_t k = 0;
  for (const TSegment &seg : ABlock.Segs) {
    if (p < 0)
      break;
    bool raw = bypass && k >= 10 && type != 2;
    t.Mq.Init(seg.Data.data(), int64_t(seg.Data.size()));
    t.RawInit(seg.Data.data(), int64_t(seg.Data.size()));
    for (int32_t i = 0; i < seg.Passes && p >= 0; ++i) {
      const bool spent = t.Mq.Fill > cFillLimit || t.RawFill > cFillLimit;
      if (!spent) {
        if (p > 30)
          Fail("JPEG 2000: mehr als 31 Bitebenen werden nicht unterstützt");
        if (type == 2)
          low ? t.Cp<true>(p, segSym) : t.Cp<false>(p, segSym);
        else if (type == 0 && raw)
          low ? t.Spp<true, true>(p) : t.Spp<false, true>(p);
        else if (type == 0)
          low ? t.Spp<true, false>(p) : t.Spp<false, false>(p);
        else if (raw)
          low ? t.Mrp<true, true>(p) : t.Mrp<false, true>(p);
        else
          low ? t.Mrp<true, false>(p) : t.Mrp<false, false>(p);
        if (reset)
          t.ResetCtx();
      }
      ++k;
      if (type == 2) {
        type = 0;
        --p;
      } else
        ++type;
      raw = bypass && k >= 10 && type != 2;
    }
  }
  // Coefficients
  const int64_t bw = ABand.Width();
  const int32_t roi = ATc.Params.RoiShift;
  const bool rev = ATc.Params.Reversible;
  const bool quant = ATc.Params.QStyle != 0;
  const double step = ABand.StepSize;
  for (int32_t y = 0; y < h; ++y) {
    const int64_t row = (int64_t(ABlock.Y0) + y) * bw + ABlock.X0;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t i = t.Idx(x, y);
      if (!(t.Flags[size_t(i)] & F_SIG))
        continue;
      int64_t m = t.Mag[size_t(i)];
      int32_t lp = low ? t.LowPlane[size_t(i)] : 0;
      if (roi > 0 && roi < 63 && m >= (int64_t(1) << roi)) {
        // a region-of-interest coefficient: its planes lie roi planes up, and so does the
        // lowest one decoded
        m >>= roi;
        lp -= roi;
      }
      const bool neg = t.Flags[size_t(i)] & F_NEG;
      if (rev) {
        if (quant) {
          double v = std::nearbyint(double(m) * step);
          v = std::min(v, 2147483647.0);
          m = int64_t(v);
        }
        ABand.Coef[size_t(row + x)] = int32_t(neg ? -m : m);
      } else {
        double r = double(m);
        if (lp > 0)
          r += double(int64_t(1) << (lp - 1));
        ABand.CoefF[size_t(row + x)] = float((neg ? -r : r) * step);
      }
    }
  }
}

void DecodeCodeBlocks(TTileComp &ATc)
{
  for (TResolution &res : ATc.Res)
    for (TPrecinct &prec : res.Precincts)
      for (size_t b = 0; b < prec.Bands.size(); ++b)
        for (const TCodeBlock &blk : prec.Bands[b].Blocks)
          DecodeBlock(ATc, res.Bands[b], blk);
}

// ---------------------------------------------------------------------------------------------
// Inverse wavelet transform. The lifting steps run over whole rows for the vertical pass (the
// same arithmetic as one column at a time, but cache friendly).

int64_t Mirror(int64_t n, int64_t i0, int64_t i1)
{
  while (n < i0 || n >= i1)
    n = n < i0 ? 2 * i0 - n : 2 * (i1 - 1) - n;
  return n;
}

// The 5/3 lifting steps in 32-bit lanes the compiler can vectorise, with the results of the
// 64-bit forms: floor((a + b + 2) / 4) and floor((a + b) / 2) without an intermediate sum that
// could overflow, and the update wrapping like the conversion of the 64-bit result to 32 bits.
KIV_JPX_INLINE int32_t Lift53Low(int32_t x, int32_t a, int32_t b)
{
  const int32_t q = (a >> 2) + (b >> 2) + (((a & 3) + (b & 3) + 2) >> 2);
  return int32_t(uint32_t(x) - uint32_t(q));
}
KIV_JPX_INLINE int32_t Lift53High(int32_t x, int32_t a, int32_t b)
{
  const int32_t q = (a >> 1) + (b >> 1) + (a & b & 1);
  return int32_t(uint32_t(x) + uint32_t(q));
}

// X(n) with its neighbours at n-1 and n+1 mirrored; APtr(k) gives the line of coordinate k.
void Idwt53(int32_t *AData, int64_t i0, int64_t i1)
{
  const int64_t len = i1 - i0;
  if (len <= 0)
    return;
  int32_t *X = AData - i0;   // indexed by absolute coordinate
  if (len == 1) {
    if (i0 & 1)
      X[i0] /= 2;
    return;
  }
  // With two samples or more a neighbour lies at most one step outside: i0 - 1 mirrors to
  // i0 + 1 and i1 to i1 - 2. Only the first and last sample of a step can need the mirror.
  auto at = [&](int64_t n, auto step) {
    const int32_t a = X[n - 1 >= i0 ? n - 1 : n + 1], b = X[n + 1 < i1 ? n + 1 : n - 1];
    X[n] = step(X[n], a, b);
  };
  const int64_t ev = i0 + (i0 & 1), od = i0 + !(i0 & 1);
  const int64_t evLast = i1 - 1 - ((i1 - 1 - ev) & 1), odLast = i1 - 1 - ((i1 - 1 - od) & 1);
  if (ev < i1) {
    at(ev, Lift53Low);
    for (int64_t n = ev + 2; n < evLast; n += 2)
      X[n] = Lift53Low(X[n], X[n - 1], X[n + 1]);
    if (evLast > ev)
      at(evLast, Lift53Low);
  }
  if (od < i1) {
    at(od, Lift53High);
    for (int64_t n = od + 2; n < odLast; n += 2)
      X[n] = Lift53High(X[n], X[n - 1], X[n + 1]);
    if (odLast > od)
      at(odLast, Lift53High);
  }
}

constexpr long double cK = 1.230174104914001L;
constexpr long double cDelta = 0.443506852043971L;
constexpr long double cGamma = 0.882911075530934L;
constexpr long double cBeta = -0.052980118572961L;
constexpr long double cAlpha = -1.586134342059924L;

void Lift97(float *X, int64_t i0, int64_t i1, int64_t AFirst, long double AFactor)
{
  for (int64_t n = AFirst; n < i1; n += 2) {
    const long double a = X[Mirror(n - 1, i0, i1)], b = X[Mirror(n + 1, i0, i1)];
    X[n] = float((long double)X[n] - AFactor * (a + b));
  }
}

void Idwt97(float *AData, int64_t i0, int64_t i1)
{
  const int64_t len = i1 - i0;
  if (len <= 0)
    return;
  float *X = AData - i0;
  if (len == 1) {
    if (i0 & 1)
      X[i0] = float((long double)X[i0] / 2);
    return;
  }
  const int64_t ev = i0 + (i0 & 1), od = i0 + !(i0 & 1);
  for (int64_t n = ev; n < i1; n += 2)
    X[n] = float((long double)X[n] * cK);
  for (int64_t n = od; n < i1; n += 2)
    X[n] = float((long double)X[n] / cK);
  Lift97(X, i0, i1, ev, cDelta);
  Lift97(X, i0, i1, od, cGamma);
  Lift97(X, i0, i1, ev, cBeta);
  Lift97(X, i0, i1, od, cAlpha);
}

// Vertical versions: ARows[k - i0] is row k, each AW samples wide.
void Idwt53V(int32_t *AData, int64_t AW, int64_t i0, int64_t i1)
{
  const int64_t len = i1 - i0;
  if (len <= 0 || AW <= 0)
    return;
  auto row = [&](int64_t k) { return AData + (k - i0) * AW; };
  if (len == 1) {
    if (i0 & 1)
      for (int64_t x = 0; x < AW; ++x)
        AData[x] /= 2;
    return;
  }
  for (int64_t n = i0 + (i0 & 1); n < i1; n += 2) {
    int32_t *r = row(n);
    const int32_t *a = row(Mirror(n - 1, i0, i1)), *b = row(Mirror(n + 1, i0, i1));
    for (int64_t x = 0; x < AW; ++x)
      r[x] = Lift53Low(r[x], a[x], b[x]);
  }
  for (int64_t n = i0 + !(i0 & 1); n < i1; n += 2) {
    int32_t *r = row(n);
    const int32_t *a = row(Mirror(n - 1, i0, i1)), *b = row(Mirror(n + 1, i0, i1));
    for (int64_t x = 0; x < AW; ++x)
      r[x] = Lift53High(r[x], a[x], b[x]);
  }
}

void Lift97V(float *AData, int64_t AW, int64_t i0, int64_t i1, int64_t AFirst, long double AFactor)
{
  for (int64_t n = AFirst; n < i1; n += 2) {
    float *r = AData + (n - i0) * AW;
    const float *a = AData + (Mirror(n - 1, i0, i1) - i0) * AW;
    const float *b = AData + (Mirror(n + 1, i0, i1) - i0) * AW;
    for (int64_t x = 0; x < AW; ++x)
      r[x] = float((long double)r[x] - AFactor * ((long double)a[x] + (long double)b[x]));
  }
}

void Idwt97V(float *AData, int64_t AW, int64_t i0, int64_t i1)
{
  const int64_t len = i1 - i0;
  if (len <= 0 || AW <= 0)
    return;
  if (len == 1) {
    if (i0 & 1)
      for (int64_t x = 0; x < AW; ++x)
        AData[x] = float((long double)AData[x] / 2);
    return;
  }
  const int64_t ev = i0 + (i0 & 1), od = i0 + !(i0 & 1);
  for (int64_t n = ev; n < i1; n += 2) {
    float *r = AData + (n - i0) * AW;
    for (int64_t x = 0; x < AW; ++x)
      r[x] = float((long double)r[x] * cK);
  }
  for (int64_t n = od; n < i1; n += 2) {
    float *r = AData + (n - i0) * AW;
    for (int64_t x = 0; x < AW; ++x)
      r[x] = float((long double)r[x] / cK);
  }
  Lift97V(AData, AW, i0, i1, ev, cDelta);
  Lift97V(AData, AW, i0, i1, od, cGamma);
  Lift97V(AData, AW, i0, i1, ev, cBeta);
  Lift97V(AData, AW, i0, i1, od, cAlpha);
}

template <typename T>
using TVec = std::vector<T, TJpxAllocator<T>>;

template <typename T>
void Interleave(TVec<T> &ANew, const TVec<T> &A, int64_t aw, int64_t ah, const TResolution &AR,
                const TVec<T> *const ABands[3], const TBand *const AB[3])
{
  const int64_t x0 = AR.X0, y0 = AR.Y0, W = AR.X1 - AR.X0, H = AR.Y1 - AR.Y0;
  const int64_t cx0 = CeilPow2(x0, 1), cy0 = CeilPow2(y0, 1), fx0 = FloorPow2(x0, 1), fy0 = FloorPow2(y0, 1);
  const int64_t hlW = FloorPow2(AR.X1, 1) - fx0, hlH = CeilPow2(AR.Y1, 1) - cy0;
  const int64_t lhW = CeilPow2(AR.X1, 1) - cx0, lhH = FloorPow2(AR.Y1, 1) - fy0;
  const int64_t hhW = hlW, hhH = lhH;
  for (int64_t row = 0; row < H; ++row) {
    const int64_t y = y0 + row;
    T *out = ANew.data() + row * W;
    const bool yOdd = y & 1;
    // even-x source and its limits, odd-x source and its limits
    const T *evSrc = nullptr, *odSrc = nullptr;
    int64_t evW = 0, odW = 0;
    if (!yOdd) {
      const int64_t r = (y >> 1) - cy0;
      if (r >= 0 && r < ah)
        evSrc = A.data() + r * aw, evW = aw;
      if (ABands[0] && r >= 0 && r < hlH && r < AB[0]->Height())
        odSrc = ABands[0]->data() + r * AB[0]->Width(), odW = std::min(hlW, AB[0]->Width());
    } else {
      const int64_t r = (y >> 1) - fy0;
      if (ABands[1] && r >= 0 && r < lhH && r < AB[1]->Height())
        evSrc = ABands[1]->data() + r * AB[1]->Width(), evW = std::min(lhW, AB[1]->Width());
      if (ABands[2] && r >= 0 && r < hhH && r < AB[2]->Height())
        odSrc = ABands[2]->data() + r * AB[2]->Width(), odW = std::min(hhW, AB[2]->Width());
    }
    // The k-th even column takes sample k of the low-pass source, the k-th odd column sample k
    // of the high-pass one; everything the sources do not cover is 0.
    const int64_t c0 = (x0 & 1) ? 1 : 0, c1 = 1 - c0;
    for (int64_t col = c0, k = 0; col < W; col += 2, ++k)
      out[col] = (evSrc && k < evW) ? evSrc[k] : T(0);
    for (int64_t col = c1, k = 0; col < W; col += 2, ++k)
      out[col] = (odSrc && k < odW) ? odSrc[k] : T(0);
  }
}

template <typename T>
TVec<T> &BandArray(TBand &B);
template <>
TVec<int32_t> &BandArray<int32_t>(TBand &B) { return B.Coef; }
template <>
TVec<float> &BandArray<float>(TBand &B) { return B.CoefF; }

template <typename T>
void InverseDwtT(TTileComp &ATc, TVec<T> &AOut)
{
  TResolution &r0 = ATc.Res[0];
  TVec<T> a = std::move(BandArray<T>(r0.Bands[0]));
  int64_t w = r0.X1 - r0.X0, h = r0.Y1 - r0.Y0;
  w = std::max<int64_t>(w, 0);
  h = std::max<int64_t>(h, 0);
  a.resize(size_t(w * h));
  TVec<T> spare;
  for (size_t r = 1; r < ATc.Res.size(); ++r) {
    TResolution &R = ATc.Res[r];
    const int64_t W = std::max<int64_t>(0, R.X1 - R.X0), H = std::max<int64_t>(0, R.Y1 - R.Y0);
    // every sample of the level is written by Interleave, so the buffer needs no zeroing
    TVec<T> next;
    next.swap(spare);
    if (next.size() < size_t(W * H))
      next.resize(size_t(W * H));
    const TVec<T> *bands[3];
    const TBand *bp[3];
    for (int k = 0; k < 3; ++k) {
      TVec<T> &arr = BandArray<T>(R.Bands[size_t(k)]);
      bands[k] = arr.empty() ? nullptr : &arr;
      bp[k] = &R.Bands[size_t(k)];
    }
    Interleave<T>(next, a, w, h, R, bands, bp);
    for (int k = 0; k < 3; ++k)
      TVec<T>().swap(BandArray<T>(R.Bands[size_t(k)]));
    spare.swap(a);
    if (W > 0 && H > 0) {
      for (int64_t y = 0; y < H; ++y) {
        if constexpr (std::is_same_v<T, int32_t>)
          Idwt53(next.data() + y * W, R.X0, R.X1);
        else
          Idwt97(next.data() + y * W, R.X0, R.X1);
      }
      if constexpr (std::is_same_v<T, int32_t>)
        Idwt53V(next.data(), W, R.Y0, R.Y1);
      else
        Idwt97V(next.data(), W, R.Y0, R.Y1);
    }
    a = std::move(next);
    a.resize(size_t(W * H));
    w = W;
    h = H;
  }
  AOut = std::move(a);
}

void InverseDwt(TTileComp &ATc)
{
  if (ATc.Params.Reversible)
    InverseDwtT<int32_t>(ATc, ATc.Data);
  else
    InverseDwtT<float>(ATc, ATc.DataF);
}

// Nearest integer, ties to even (the default rounding mode does the work: adding and taking
// away 1.5 * 2^52 leaves no fraction bits); NaN and huge values are clamped first.
int64_t RoundF(float v)
{
  if (!(v == v))
    return 0;
  const double d = std::clamp(double(v), -1e12, 1e12);
  const double t = d + 6755399441055744.0;
  return int64_t(t - 6755399441055744.0);
}

} // namespace

namespace {

// Large blocks freed while a decoding runs are kept for the next large request of the same
// thread: fresh pages cost a kernel page clear each, and a decoding frees and requests blocks of
// the same few sizes over and over (per tile, per level). Everything is released when the
// outermost decoding scope of the thread ends.
struct TBlockCache {
  struct TBlock {
    void *P;
    size_t Bytes;
  };
  std::vector<TBlock> Free;
  size_t Held = 0;
  int Depth = 0;
  ~TBlockCache() { Flush(); }
  void Flush()
  {
    for (const TBlock &b : Free)
      std::free(b.P);
    Free.clear();
    Held = 0;
  }
};

thread_local TBlockCache GCache;
constexpr size_t cHuge = size_t(2) << 20;
constexpr size_t cCacheLimit = size_t(256) << 20;

struct TCacheScope {
  TCacheScope() { ++GCache.Depth; }
  ~TCacheScope()
  {
    if (--GCache.Depth == 0)
      GCache.Flush();
  }
};

// the usable size of a block, stored in front of it
constexpr size_t cHeader = 64;

} // namespace

void *JpxAllocate(size_t ABytes)
{
  if (ABytes < (size_t(1) << 20)) {
    void *p = std::malloc(ABytes ? ABytes : 1);
    if (!p)
      throw std::bad_alloc();
    return p;
  }
  if (ABytes > std::numeric_limits<size_t>::max() / 2)
    throw std::bad_alloc();
  const size_t n = (ABytes + cHeader + cHuge - 1) / cHuge * cHuge;
  for (size_t i = 0; i < GCache.Free.size(); ++i) {
    const TBlockCache::TBlock b = GCache.Free[i];
    if (b.Bytes >= n && b.Bytes <= 2 * n) {
      GCache.Free.erase(GCache.Free.begin() + ptrdiff_t(i));
      GCache.Held -= b.Bytes;
      return static_cast<char *>(b.P) + cHeader;
    }
  }
  void *p = std::aligned_alloc(cHuge, n);
  if (!p)
    throw std::bad_alloc();
#ifdef __linux__
  madvise(p, n, MADV_HUGEPAGE);
#endif
  *static_cast<size_t *>(p) = n;
  return static_cast<char *>(p) + cHeader;
}

void JpxFree(void *APtr, size_t ABytes) noexcept
{
  if (!APtr)
    return;
  if (ABytes < (size_t(1) << 20)) {
    std::free(APtr);
    return;
  }
  void *base = static_cast<char *>(APtr) - cHeader;
  const size_t n = *static_cast<size_t *>(base);
  if (GCache.Depth > 0 && GCache.Held + n <= cCacheLimit) {
    try {
      GCache.Free.push_back(TBlockCache::TBlock{base, n});
      GCache.Held += n;
      return;
    } catch (...) {
    }
  }
  std::free(base);
}

void SetJpxMemoryBudget(int64_t ABytes) { GBudget.store(std::max<int64_t>(ABytes, 0)); }
int64_t JpxMemoryBudget() { return GBudget.load(); }

TCompParams::TCompParams()
{
  std::fill(std::begin(PPx), std::end(PPx), uint8_t(15));
  std::fill(std::begin(PPy), std::end(PPy), uint8_t(15));
}

// ---------------------------------------------------------------------------------------------
// JP2 boxes

namespace {

uint32_t BoxU32(const QByteArray &A, int64_t p)
{
  const auto *d = reinterpret_cast<const uint8_t *>(A.constData());
  return (uint32_t(d[p]) << 24) | (uint32_t(d[p + 1]) << 16) | (uint32_t(d[p + 2]) << 8) | uint32_t(d[p + 3]);
}

// Big-endian value of ALen bytes at AAt, of those bytes that lie before AEnd.
uint64_t BoxValue(const QByteArray &A, int64_t AAt, int64_t ALen, int64_t AEnd)
{
  uint64_t v = 0;
  for (int64_t i = 0; i < ALen && AAt + i < AEnd; ++i)
    v = (v << 8) | uint8_t(A[qsizetype(AAt + i)]);
  return v;
}

// Nesting deeper than any real file keeps a crafted one from exhausting the stack.
constexpr int cMaxBoxDepth = 16;

void WalkBoxes(const QByteArray &AData, int64_t AStart, int64_t AEnd, TJp2Info &AInfo, int ADepth)
{
  AEnd = std::min<int64_t>(AEnd, AData.size());
  int64_t p = std::max<int64_t>(AStart, 0);
  while (p + 8 <= AEnd) {
    int64_t len = BoxU32(AData, p);
    const QByteArray type = AData.mid(qsizetype(p + 4), 4);
    int64_t hdr = 8;
    if (len == 1) {
      if (p + 16 > AEnd)
        return;
      len = BoxU32(AData, p + 12);
      hdr = 16;
    } else if (len == 0)
      len = AEnd - p;
    if (len < hdr || len > AEnd - p)
      len = AEnd - p;
    const int64_t c = p + hdr, e = p + len, n = len - hdr;
    if (type == "jp2h") {
      if (ADepth < cMaxBoxDepth)
        WalkBoxes(AData, c, e, AInfo, ADepth + 1);
    } else if (type == "jp2c") {
      AInfo.Codestream = AData.mid(qsizetype(c), qsizetype(std::max<int64_t>(n, 0)));
    } else if (type == "colr") {
      if (AInfo.EnumCs == 0 && AInfo.Icc.isEmpty() && n > 2) {
        const int meth = uint8_t(AData[qsizetype(c)]);
        if (meth == 1 && n > 6)
          AInfo.EnumCs = BoxU32(AData, c + 3);
        else if (meth == 2 || meth == 3)
          AInfo.Icc = AData.mid(qsizetype(c + 3), qsizetype(n - 3));
      }
    } else if (type == "pclr") {
      const int64_t ne = int64_t(BoxValue(AData, c, 2, AEnd));
      const int64_t npc = int64_t(BoxValue(AData, c + 2, 1, AEnd));
      AInfo.PalEntries = int32_t(ne);
      AInfo.PalDepth.clear();
      AInfo.PalValues.clear();
      int64_t q = c + 3;
      std::vector<int64_t> bytes;
      for (int64_t i = 0; i < npc; ++i, ++q) {
        const int32_t d = int32_t(BoxValue(AData, q, 1, AEnd) & 0x7F) + 1;
        AInfo.PalDepth.push_back(d);
        bytes.push_back((d + 7) / 8);
      }
      // Only values that have at least one byte inside the walk are kept; the rest read as 0.
      for (int64_t e2 = 0; e2 < ne && q < AEnd; ++e2)
        for (int64_t i = 0; i < npc && q < AEnd; ++i) {
          AInfo.PalValues.push_back(int64_t(BoxValue(AData, q, bytes[size_t(i)], AEnd)));
          q += bytes[size_t(i)];
        }
    } else if (type == "cmap") {
      AInfo.CmapComp.clear();
      AInfo.CmapType.clear();
      AInfo.CmapCol.clear();
      for (int64_t i = 0; i < n / 4; ++i) {
        const int64_t q = c + 4 * i;
        AInfo.CmapComp.push_back(int32_t(BoxValue(AData, q, 2, e)));
        AInfo.CmapType.push_back(int32_t(BoxValue(AData, q + 2, 1, e)));
        AInfo.CmapCol.push_back(int32_t(BoxValue(AData, q + 3, 1, e)));
      }
    } else if (type == "cdef") {
      const int64_t cnt = int64_t(BoxValue(AData, c, 2, e));
      AInfo.ChannelDefs.clear();
      for (int64_t i = 0; i < cnt && c + 2 + 6 * i + 6 <= e; ++i) {
        const int64_t q = c + 2 + 6 * i;
        TJp2Info::TChannelDef def;
        def.Channel = int32_t(BoxValue(AData, q, 2, e));
        def.Type = int32_t(BoxValue(AData, q + 2, 2, e));
        def.Assoc = int32_t(BoxValue(AData, q + 4, 2, e));
        if (def.Type == 1 || def.Type == 2)
          AInfo.AlphaChannel = def.Channel;
        AInfo.ChannelDefs.push_back(def);
      }
    }
    p += len;
  }
}

} // namespace

void ReadJp2Boxes(const QByteArray &AData, int64_t AStart, int64_t AEnd, TJp2Info &AInfo)
{
  WalkBoxes(AData, AStart, AEnd, AInfo, 0);
}

// ---------------------------------------------------------------------------------------------
// Codestream headers

TJpxDecoder::TJpxDecoder(const QByteArray &ACodestream, int64_t ABudget) : FCs(ACodestream), FBudget(ABudget) {}

TJpxDecoder::~TJpxDecoder() = default;

uint32_t TJpxDecoder::ReadU8()
{
  if (FPos < 0 || FPos >= FCs.size())
    Fail(cMsgShort);
  return uint8_t(FCs[qsizetype(FPos++)]);
}

uint32_t TJpxDecoder::ReadU16()
{
  const uint32_t a = ReadU8();
  return (a << 8) | ReadU8();
}

uint32_t TJpxDecoder::ReadU32()
{
  const uint32_t a = ReadU16();
  return (a << 16) | ReadU16();
}

namespace {
// Markers 0xFF30..0xFF3F are reserved and carry no parameters, hence no length either.
bool IsLengthless(uint32_t AMarker) { return AMarker >= 0xFF30 && AMarker <= 0xFF3F; }
} // namespace

uint32_t TJpxDecoder::ReadCompIndex() { return FComps.size() < 257 ? ReadU8() : ReadU16(); }

void TJpxDecoder::ReadSiz()
{
  ReadU16();
  FXsiz = int32_t(ReadU32());
  FYsiz = int32_t(ReadU32());
  FXO = int32_t(ReadU32());
  FYO = int32_t(ReadU32());
  FXT = int32_t(ReadU32());
  FYT = int32_t(ReadU32());
  FXTO = int32_t(ReadU32());
  FYTO = int32_t(ReadU32());
  const uint32_t csiz = ReadU16();
  if (csiz < 1 || csiz > 16384 || FXT <= 0 || FYT <= 0 || FXsiz <= FXO || FYsiz <= FYO)
    Fail("JPEG 2000: ungültiger SIZ-Abschnitt");
  FComps.assign(csiz, TComp());
  for (TComp &c : FComps) {
    const uint32_t s = ReadU8();
    c.Signed = s & 0x80;
    c.Depth = int32_t(s & 0x7F) + 1;
    c.Dx = int32_t(ReadU8());
    c.Dy = int32_t(ReadU8());
    if (c.Dx == 0 || c.Dy == 0 || c.Depth > 38)
      Fail("JPEG 2000: ungültige Komponente");
  }
  const int64_t tx = CeilDiv(int64_t(FXsiz) - FXTO, FXT), ty = CeilDiv(int64_t(FYsiz) - FYTO, FYT);
  if (tx <= 0 || ty <= 0 || tx * ty > 65535)
    Fail("JPEG 2000: ungültige Kachelung");
  FTilesX = int32_t(tx);
  FTilesY = int32_t(ty);
  FParams.assign(csiz, TCompParams());
  FCocSet.assign(csiz, 0);
  FQccSet.assign(csiz, 0);
  FHaveSiz = true;
}

void TJpxDecoder::ReadCodingStyle(int64_t AEnd, TCompParams &AParams, bool APrecincts)
{
  const int32_t levels = int32_t(ReadU8());
  if (levels > 32)
    Fail("JPEG 2000: zu viele Zerlegungsstufen");
  const int32_t cbw = int32_t(ReadU8()) + 2, cbh = int32_t(ReadU8()) + 2;
  if (cbw > 10 || cbh > 10 || cbw + cbh > 12)
    Fail("JPEG 2000: ungültige Code-Block-Größe");
  AParams.Levels = levels;
  AParams.CbW = cbw;
  AParams.CbH = cbh;
  AParams.CbStyle = int32_t(ReadU8());
  AParams.Reversible = ReadU8() == 1;
  for (int32_t r = 0; r <= levels; ++r) {
    if (APrecincts && FPos < AEnd) {
      const uint32_t b = ReadU8();
      AParams.PPx[r] = uint8_t(b & 0x0F);
      AParams.PPy[r] = uint8_t(b >> 4);
    } else {
      AParams.PPx[r] = 15;
      AParams.PPy[r] = 15;
    }
  }
}

namespace {
void CopyCodingStyle(TCompParams &ADst, const TCompParams &ASrc)
{
  ADst.Levels = ASrc.Levels;
  ADst.CbW = ASrc.CbW;
  ADst.CbH = ASrc.CbH;
  ADst.CbStyle = ASrc.CbStyle;
  ADst.Reversible = ASrc.Reversible;
  std::copy(std::begin(ASrc.PPx), std::end(ASrc.PPx), std::begin(ADst.PPx));
  std::copy(std::begin(ASrc.PPy), std::end(ASrc.PPy), std::begin(ADst.PPy));
}
} // namespace

void TJpxDecoder::ReadCod(int64_t AEnd, TTileInfo *ATile)
{
  const uint32_t scod = ReadU8();
  const int32_t order = int32_t(ReadU8()), layers = int32_t(ReadU16()), mct = int32_t(ReadU8());
  std::vector<TCompParams> &params = ATile ? ATile->Params : FParams;
  if (params.empty())
    return;
  TCompParams style = params[0];
  ReadCodingStyle(AEnd, style, scod & 0x01);
  // a COC of the same header beats the COD whatever their order
  const std::vector<uint8_t> &cocSet = ATile ? ATile->CocSet : FCocSet;
  for (size_t c = 0; c < params.size(); ++c)
    if (c >= cocSet.size() || !cocSet[c])
      CopyCodingStyle(params[c], style);
  if (ATile) {
    ATile->ProgOrder = order;
    ATile->Layers = layers;
    ATile->Mct = mct;
    ATile->Sop = scod & 0x02;
    ATile->Eph = scod & 0x04;
    ATile->HasCod = true;
  } else {
    FProgOrder = order;
    FLayers = layers;
    FMct = mct;
    FSop = scod & 0x02;
    FEph = scod & 0x04;
  }
}

void TJpxDecoder::ReadCoc(int64_t AEnd, std::vector<TCompParams> &AParams, std::vector<uint8_t> *ASet)
{
  const uint32_t c = ReadCompIndex();
  const uint32_t scoc = ReadU8();
  if (c >= AParams.size())
    Fail("JPEG 2000: COC für unbekannte Komponente");
  ReadCodingStyle(AEnd, AParams[c], scoc & 0x01);
  if (ASet)
    (*ASet)[c] = 1;
}

void TJpxDecoder::ReadQcd(int64_t AEnd, std::vector<TCompParams> &AParams, int32_t AComp,
                          const std::vector<uint8_t> *ASkip, std::vector<uint8_t> *ASet)
{
  const uint32_t sq = ReadU8();
  const int32_t style = int32_t(sq & 0x1F), guard = int32_t(sq >> 5);
  std::vector<TStep> steps;
  if (style == 0) {
    while (FPos < AEnd)
      steps.push_back(TStep{int32_t(ReadU8() >> 3), 0});
  } else if (style == 1 || style == 2) {
    const int64_t n = std::max<int64_t>(AEnd - FPos, 0) / 2;
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t v = ReadU16();
      steps.push_back(TStep{int32_t(v >> 11), int32_t(v & 0x7FF)});
    }
  } else
    Fail("JPEG 2000: unbekannte Quantisierung");
  auto apply = [&](TCompParams &p) {
    p.QStyle = style;
    p.Guard = guard;
    p.Steps = steps;
  };
  if (AComp < 0) {
    for (size_t c = 0; c < AParams.size(); ++c)
      if (!ASkip || !(*ASkip)[c])
        apply(AParams[c]);
  } else if (size_t(AComp) < AParams.size()) {
    apply(AParams[size_t(AComp)]);
    if (ASet)
      (*ASet)[size_t(AComp)] = 1;
  }
}

void TJpxDecoder::ReadRgn(std::vector<TCompParams> &AParams)
{
  const uint32_t c = ReadCompIndex();
  ReadU8();
  const uint32_t shift = ReadU8();
  if (c < AParams.size())
    AParams[c].RoiShift = int32_t(shift);
}

void TJpxDecoder::ReadPoc(int64_t AEnd, std::vector<TPoc> &APocs)
{
  while (FPos < AEnd) {
    TPoc p;
    p.RS = int32_t(ReadU8());
    p.CS = int32_t(ReadCompIndex());
    p.LYE = int32_t(ReadU16());
    p.RE = int32_t(ReadU8());
    p.CE = int32_t(ReadCompIndex());
    if (p.CE == 0)
      p.CE = 256;
    p.Order = int32_t(ReadU8());
    APocs.push_back(p);
  }
}

void TJpxDecoder::ReadHeaders()
{
  FPos = 0;
  if (FCs.size() < 4 || uint8_t(FCs[0]) != 0xFF || uint8_t(FCs[1]) != 0x4F)
    Fail("JPEG 2000: kein SOC");
  FPos = 2;
  const int64_t size = FCs.size();
  // PPM segments may come in any order; their Zppm index gives the order of their contents
  std::vector<std::pair<int32_t, QByteArray>> ppmSegs;
  for (;;) {
    const uint32_t m = ReadU16();
    if (m == 0xFF90) {
      FPos -= 2;
      break;
    }
    if (m == 0xFFD9)
      return;
    if (IsLengthless(m))
      continue;
    const uint32_t lseg = ReadU16();
    // A length below 2 cannot hold itself; it is taken as an empty segment so that reading
    // never moves backwards.
    const int64_t end = FPos + std::max<int64_t>(int64_t(lseg) - 2, 0);
    if (end > size)
      Fail("JPEG 2000: Abschnitt zu lang");
    switch (m) {
      case 0xFF51: ReadSiz(); break;
      case 0xFF52: ReadCod(end, nullptr); break;
      case 0xFF53: if (FHaveSiz) ReadCoc(end, FParams, &FCocSet); else Fail("JPEG 2000: COC für unbekannte Komponente"); break;
      case 0xFF5C: ReadQcd(end, FParams, -1, &FQccSet, nullptr); break;
      case 0xFF5D: {
        const int32_t c = int32_t(ReadCompIndex());
        ReadQcd(end, FParams, c, nullptr, &FQccSet);
        break;
      }
      case 0xFF5E: ReadRgn(FParams); break;
      case 0xFF5F: FPocs.clear(); ReadPoc(end, FPocs); break;
      case 0xFF60:
        if (end > FPos) {
          const int32_t z = int32_t(ReadU8());
          ppmSegs.emplace_back(z, FCs.mid(qsizetype(FPos), qsizetype(std::max<int64_t>(end - FPos, 0))));
        }
        break;
      default: break;
    }
    FPos = end;
  }
  if (!FHaveSiz)
    Fail("JPEG 2000: SIZ fehlt");
  std::stable_sort(ppmSegs.begin(), ppmSegs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &z : ppmSegs)
    FPpm.push_back(std::move(z.second));
  const int64_t ntiles = int64_t(FTilesX) * FTilesY;
  // Every tile holds a copy of the per-component parameters; bound that before making them.
  const double perTile = double(sizeof(TTileInfo)) + double(FComps.size()) * (sizeof(TCompParams) + 2 + 64);
  if (double(ntiles) * perTile > double(FBudget))
    Fail(cMsgTooBig);
  FTiles.resize(size_t(ntiles));
  for (TTileInfo &t : FTiles) {
    t.ProgOrder = FProgOrder;
    t.Layers = FLayers;
    t.Mct = FMct;
    t.Sop = FSop;
    t.Eph = FEph;
    t.Params = FParams;
    t.Pocs = FPocs;
    t.CocSet.assign(FComps.size(), 0);
    t.QccSet.assign(FComps.size(), 0);
  }
  // Packed packet headers of the main header: one Nppm-prefixed run per tile-part, in the order
  // of the tile-parts in the codestream.
  QByteArray ppm;
  for (const QByteArray &b : FPpm)
    ppm += b;
  const bool hasPpm = !FPpm.empty();
  int64_t ppmPos = 0;
  while (FPos + 2 <= size) {
    const int64_t s = FPos;
    if (ReadU16() != 0xFF90)
      break;
    ReadU16();
    const uint32_t isot = ReadU16();
    const uint32_t psot = ReadU32();
    ReadU8();
    ReadU8();
    if (int64_t(isot) >= ntiles)
      Fail("JPEG 2000: Kachelnummer zu groß");
    TTileInfo &tile = FTiles[isot];
    const int64_t tpEnd = psot == 0 ? size : std::min<int64_t>(s + int64_t(psot), size);
    while (FPos < tpEnd) {
      const uint32_t m = ReadU16();
      if (m == 0xFF93)
        break;
      if (IsLengthless(m))
        continue;
      const uint32_t lseg = ReadU16();
      const int64_t end = FPos + std::max<int64_t>(int64_t(lseg) - 2, 0);
      switch (m) {
        case 0xFF52: ReadCod(end, &tile); break;
        case 0xFF53: ReadCoc(end, tile.Params, &tile.CocSet); break;
        case 0xFF5C: ReadQcd(end, tile.Params, -1, &tile.QccSet, nullptr); break;
        case 0xFF5D: {
          const int32_t c = int32_t(ReadCompIndex());
          ReadQcd(end, tile.Params, c, nullptr, &tile.QccSet);
          break;
        }
        case 0xFF5E: ReadRgn(tile.Params); break;
        case 0xFF5F:
          if (!tile.HasPoc)
            tile.Pocs.clear();
          tile.HasPoc = true;
          ReadPoc(end, tile.Pocs);
          break;
        case 0xFF61:
          if (end > FPos) {
            if (end > size)
              Fail(cMsgShort);
            const int32_t z = int32_t(ReadU8());
            tile.PendingPpt.emplace_back(z, FCs.mid(qsizetype(FPos), qsizetype(end - FPos)));
          }
          tile.HasHeaders = true;
          break;
        default: break;
      }
      FPos = end;
    }
    // this tile-part's PPT segments in the order of their Zppt index
    std::stable_sort(tile.PendingPpt.begin(), tile.PendingPpt.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &z : tile.PendingPpt)
      tile.Headers += z.second;
    tile.PendingPpt.clear();
    if (hasPpm) {
      tile.HasHeaders = true;
      if (ppmPos + 4 <= ppm.size()) {
        const int64_t nppm = BoxU32(ppm, ppmPos);
        ppmPos += 4;
        const int64_t take = std::min<int64_t>(nppm, ppm.size() - ppmPos);
        tile.Headers += ppm.mid(qsizetype(ppmPos), qsizetype(take));
        ppmPos += take;
      }
    }
    if (FPos < tpEnd) {
      if (int64_t(tile.Data.size()) + (tpEnd - FPos) > FBudget)
        Fail(cMsgTooBig);
      tile.Data.append(FCs.constData() + FPos, qsizetype(tpEnd - FPos));
    }
    // A Psot shorter than the tile-part's own header ends the tile-part after that header.
    FPos = std::max(FPos, tpEnd);
  }
}

// ---------------------------------------------------------------------------------------------
// Tile structure

namespace {

// Geometry of one tile-component without its precincts and arrays, and the bytes building it
// would take.
double PlanTileComp(TTileComp &ATc, const TComp &AComp, int64_t tx0, int64_t ty0, int64_t tx1, int64_t ty1)
{
  const TCompParams &P = ATc.Params;
  const int32_t NL = P.Levels;
  ATc.TX0 = tx0;
  ATc.TY0 = ty0;
  ATc.X0 = CeilDiv(tx0, AComp.Dx);
  ATc.Y0 = CeilDiv(ty0, AComp.Dy);
  ATc.X1 = CeilDiv(tx1, AComp.Dx);
  ATc.Y1 = CeilDiv(ty1, AComp.Dy);
  ATc.Comp = &AComp;
  double bytes = 3.0 * 4.0 * double(ATc.Width()) * double(ATc.Height());
  ATc.Res.resize(size_t(NL + 1));
  for (int32_t r = 0; r <= NL; ++r) {
    TResolution &R = ATc.Res[size_t(r)];
    R.X0 = CeilPow2(ATc.X0, NL - r);
    R.Y0 = CeilPow2(ATc.Y0, NL - r);
    R.X1 = CeilPow2(ATc.X1, NL - r);
    R.Y1 = CeilPow2(ATc.Y1, NL - r);
    R.PPx = P.PPx[r];
    R.PPy = P.PPy[r];
    R.PrecW = R.X0 < R.X1 ? CeilPow2(R.X1, R.PPx) - FloorPow2(R.X0, R.PPx) : 0;
    R.PrecH = R.Y0 < R.Y1 ? CeilPow2(R.Y1, R.PPy) - FloorPow2(R.Y0, R.PPy) : 0;
    if (R.PrecW == 0 || R.PrecH == 0)
      R.PrecW = R.PrecH = 0;
    if (r > 0) {
      R.PPxB = std::max(R.PPx - 1, 0);
      R.PPyB = std::max(R.PPy - 1, 0);
    } else {
      R.PPxB = R.PPx;
      R.PPyB = R.PPy;
    }
    R.Xcb = std::min(P.CbW, R.PPxB);
    R.Ycb = std::min(P.CbH, R.PPyB);
    const double precs = double(R.PrecW) * double(R.PrecH);
    const int nb = r == 0 ? 1 : 3;
    bytes += precs * (double(sizeof(TPrecinct)) + nb * double(sizeof(TPrecBand)));
    R.Bands.resize(size_t(nb));
    for (int b = 0; b < nb; ++b) {
      TBand &B = R.Bands[size_t(b)];
      B.Kind = r == 0 ? 0 : b + 1;
      B.Level = r == 0 ? NL : NL - r + 1;
      if (NL == 0) {
        B.X0 = ATc.X0;
        B.Y0 = ATc.Y0;
        B.X1 = ATc.X1;
        B.Y1 = ATc.Y1;
      } else {
        const int64_t xo = (B.Kind == 1 || B.Kind == 3) ? 1 : 0, yo = (B.Kind == 2 || B.Kind == 3) ? 1 : 0;
        const int64_t hx = B.Level > 0 ? xo << (B.Level - 1) : 0, hy = B.Level > 0 ? yo << (B.Level - 1) : 0;
        B.X0 = CeilPow2(ATc.X0 - hx, B.Level);
        B.Y0 = CeilPow2(ATc.Y0 - hy, B.Level);
        B.X1 = CeilPow2(ATc.X1 - hx, B.Level);
        B.Y1 = CeilPow2(ATc.Y1 - hy, B.Level);
      }
      const double area = double(B.Width()) * double(B.Height());
      const double cells = (double(B.Width() >> R.Xcb) + 2) * (double(B.Height() >> R.Ycb) + 2);
      const double blocks = std::min(area, cells) + precs;
      bytes += area * 4.0 + blocks * (double(sizeof(TCodeBlock)) + 4.0 * sizeof(TTagNode));
    }
  }
  return bytes;
}

void Quantise(TTileComp &ATc, TBand &B, int32_t r)
{
  const TCompParams &P = ATc.Params;
  const int32_t gain = B.Kind == 0 ? 0 : (B.Kind == 3 ? 2 : 1);
  const size_t idx = r == 0 ? 0 : size_t(3 * (r - 1) + B.Kind);
  TStep st;
  if (P.QStyle == 1) {
    if (P.Steps.empty())
      Fail("JPEG 2000: Quantisierung fehlt");
    st.Expn = P.Steps[0].Expn - P.Levels + B.Level;
    st.Mant = P.Steps[0].Mant;
  } else {
    if (P.Steps.size() <= idx)
      Fail("JPEG 2000: zu wenige Quantisierungswerte");
    st = P.Steps[idx];
  }
  B.StepSize = P.QStyle != 0 ? std::ldexp(1.0 + st.Mant / 2048.0, ATc.Comp->Depth + gain - st.Expn) : 1.0;
  B.Mb = P.Guard + st.Expn + P.RoiShift - 1;
}

void BuildTileComp(TTileComp &ATc)
{
  const TComp &comp = *ATc.Comp;
  const int32_t NL = ATc.Params.Levels;
  for (int32_t r = 0; r <= NL; ++r) {
    TResolution &R = ATc.Res[size_t(r)];
    for (TBand &B : R.Bands) {
      Quantise(ATc, B, r);
    }
    R.Precincts.resize(size_t(R.PrecW * R.PrecH));
    const int64_t px00 = FloorPow2(R.X0, R.PPx), py00 = FloorPow2(R.Y0, R.PPy);
    for (int64_t i = 0; i < R.PrecH; ++i)
      for (int64_t j = 0; j < R.PrecW; ++j) {
        TPrecinct &prec = R.Precincts[size_t(i * R.PrecW + j)];
        const int64_t px0 = (px00 + j) << R.PPx, py0 = (py00 + i) << R.PPy;
        // Position-driven orders visit a precinct where its boundary lies on the reference
        // grid; the first, partial precinct of a row or column is visited at the tile's origin.
        prec.RefX = px0 < R.X0 ? ATc.TX0 : px0 * comp.Dx * (int64_t(1) << (NL - r));
        prec.RefY = py0 < R.Y0 ? ATc.TY0 : py0 * comp.Dy * (int64_t(1) << (NL - r));
        prec.Bands.resize(R.Bands.size());
        for (size_t b = 0; b < R.Bands.size(); ++b) {
          const TBand &B = R.Bands[b];
          TPrecBand &pb = prec.Bands[b];
          const int64_t ox = r > 0 ? FloorPow2(px0, 1) : px0, oy = r > 0 ? FloorPow2(py0, 1) : py0;
          const int64_t x0 = std::max(ox, B.X0), y0 = std::max(oy, B.Y0);
          const int64_t x1 = std::min(ox + (int64_t(1) << R.PPxB), B.X1), y1 = std::min(oy + (int64_t(1) << R.PPyB), B.Y1);
          if (x0 >= x1 || y0 >= y1)
            continue;
          const int64_t cbx0 = FloorPow2(x0, R.Xcb), cby0 = FloorPow2(y0, R.Ycb);
          pb.CbX0 = int32_t(cbx0);
          pb.CbY0 = int32_t(cby0);
          pb.CbW = int32_t(CeilPow2(x1, R.Xcb) - cbx0);
          pb.CbH = int32_t(CeilPow2(y1, R.Ycb) - cby0);
          pb.Incl.Init(pb.CbW, pb.CbH);
          pb.Imsb.Init(pb.CbW, pb.CbH);
          pb.Blocks.resize(size_t(pb.CbW) * size_t(pb.CbH));
          for (int32_t a = 0; a < pb.CbH; ++a)
            for (int32_t c = 0; c < pb.CbW; ++c) {
              TCodeBlock &blk = pb.Blocks[size_t(a * pb.CbW + c)];
              const int64_t bx0 = std::max((cbx0 + c) << R.Xcb, x0), bx1 = std::min((cbx0 + c + 1) << R.Xcb, x1);
              const int64_t by0 = std::max((cby0 + a) << R.Ycb, y0), by1 = std::min((cby0 + a + 1) << R.Ycb, y1);
              // stored relative to the band's origin
              blk.X0 = int32_t(bx0 - B.X0);
              blk.X1 = int32_t(bx1 - B.X0);
              blk.Y0 = int32_t(by0 - B.Y0);
              blk.Y1 = int32_t(by1 - B.Y0);
            }
        }
      }
  }
}

constexpr int32_t cMaxZeroPlanes = 7 + 31 + 255 + 1;

int32_t MaxSegPasses(int32_t AStyle, int32_t ACur)
{
  if (AStyle & 0x04)
    return 1;
  if (!(AStyle & 0x01))
    return 109;
  if (ACur < 10)
    return 10 - ACur;
  return (ACur - 10) % 3 == 0 ? 2 : 1;
}

struct TChunk {
  TCodeBlock *Block;
  int64_t Len;
  size_t SegIndex;
};

struct TPacketContext {
  const TTileInfo *Tile;
  TBitReader Bits;
  int64_t Body = 0;
  bool Packed = false;
  std::vector<TChunk> Chunks;
  // Once the header stream (packed) or the tile data has ended, every further packet is empty.
  bool Exhausted() const { return Packed ? (Bits.Pos >= Bits.Stop && Bits.Ct == 0) : Body >= Tile->Data.size(); }
};

void ReadPacket(TTileComp &ATc, TPrecinct &APrec, int32_t ALayer, TPacketContext &K)
{
  const QByteArray &data = K.Tile->Data;
  const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
  const int64_t size = data.size();
  if (K.Tile->Sop && K.Body + 1 < size && d[K.Body] == 0xFF && d[K.Body + 1] == 0x91)
    K.Body += 6;
  if (!K.Packed)
    K.Bits.Reset(data, K.Body);
  TBitReader &bits = K.Bits;
  K.Chunks.clear();
  const int32_t style = ATc.Params.CbStyle;
  if (bits.Bit()) {
    for (TPrecBand &pb : APrec.Bands) {
      if (pb.CbW <= 0 || pb.CbH <= 0)
        continue;
      for (size_t j = 0; j < pb.Blocks.size(); ++j) {
        TCodeBlock &blk = pb.Blocks[j];
        bool incl;
        if (blk.Included)
          incl = bits.Bit();
        else
          incl = pb.Incl.Decode(bits, int32_t(j), ALayer + 1);
        if (!incl)
          continue;
        if (!blk.Included) {
          // Past the end of the header stream every bit is 0 and the tree never resolves; no
          // real block has more missing planes than guard bits, exponent and ROI shift allow.
          int32_t t = 1;
          while (!pb.Imsb.Decode(bits, int32_t(j), t) && t < cMaxZeroPlanes)
            ++t;
          blk.ZeroBp = t - 1;
          blk.Included = true;
        }
        int32_t passes;
        if (!bits.Bit())
          passes = 1;
        else if (!bits.Bit())
          passes = 2;
        else {
          const int32_t v = int32_t(bits.Bits(2));
          if (v < 3)
            passes = 3 + v;
          else {
            const int32_t v5 = int32_t(bits.Bits(5));
            passes = v5 <= 30 ? 6 + v5 : 37 + int32_t(bits.Bits(7));
          }
        }
        while (bits.Bit()) {
          if (blk.Lblock < 64)
            ++blk.Lblock;
        }
        int32_t cur = blk.TotalPasses, rem = passes;
        while (rem > 0) {
          int32_t n;
          if (blk.Segs.empty() || blk.Segs.back().Passes >= blk.Segs.back().Max) {
            const int32_t limit = MaxSegPasses(style, cur);
            n = std::min(rem, limit);
            TSegment seg;
            seg.Passes = n;
            seg.Max = limit;
            blk.Segs.push_back(std::move(seg));
          } else {
            TSegment &seg = blk.Segs.back();
            n = std::min(rem, seg.Max - seg.Passes);
            seg.Passes += n;
          }
          const int64_t len = bits.Bits(blk.Lblock + FloorLog2(uint32_t(n)));
          K.Chunks.push_back(TChunk{&blk, len, blk.Segs.size() - 1});
          cur += n;
          rem -= n;
        }
        blk.TotalPasses = cur;
      }
    }
  }
  bits.Align();
  if (K.Tile->Eph) {
    const QByteArray &hs = K.Packed ? K.Tile->Headers : data;
    if (bits.Pos + 1 < hs.size() && uint8_t(hs[qsizetype(bits.Pos)]) == 0xFF && uint8_t(hs[qsizetype(bits.Pos + 1)]) == 0x92)
      bits.Pos += 2;
  }
  if (!K.Packed)
    K.Body = bits.Pos;
  for (const TChunk &c : K.Chunks) {
    if (K.Body < size && c.Len > 0) {
      const int64_t take = std::min(c.Len, size - K.Body);
      std::vector<uint8_t> &seg = c.Block->Segs[c.SegIndex].Data;
      seg.insert(seg.end(), d + K.Body, d + K.Body + take);
    }
    K.Body += c.Len;
  }
}

} // namespace

void TJpxDecoder::DecodePackets(int32_t ATile, std::vector<TTileComp> &AComps)
{
  const TTileInfo &tile = FTiles[size_t(ATile)];
  TPacketContext K;
  K.Tile = &tile;
  K.Packed = tile.HasHeaders;
  if (K.Packed)
    K.Bits.Reset(tile.Headers, 0);
  const int32_t nc = int32_t(AComps.size());
  int32_t maxRes = 0;
  for (const TTileComp &tc : AComps)
    maxRes = std::max(maxRes, int32_t(tc.Res.size()));
  std::vector<TPoc> pocs = tile.Pocs;
  if (pocs.empty())
    pocs.push_back(TPoc{0, 0, std::max(tile.Layers, 1), maxRes, nc, tile.ProgOrder});
  // Packets of layers beyond the declared count do not exist; bounding the loops by the
  // structure keeps crafted progression entries from spinning.
  const int32_t maxLayers = std::max(tile.Layers, 1);
  bool stop = false;
  auto tryPacket = [&](int32_t c, TPrecinct &prec, int32_t l) {
    if (prec.LayersDone != l)
      return;
    if (K.Exhausted()) {
      stop = true;
      return;
    }
    ReadPacket(AComps[size_t(c)], prec, l, K);
    prec.LayersDone = l + 1;
  };
  for (const TPoc &e : pocs) {
    if (stop)
      break;
    const int32_t c0 = e.CS, c1 = std::min(e.CE, nc);
    const int32_t r0 = e.RS, r1 = std::min(e.RE, maxRes);
    const int32_t lye = std::min(e.LYE, maxLayers);
    if (c0 >= c1 || r0 >= r1 || lye <= 0)
      continue;
    if (e.Order == 0 || e.Order == 1) {
      auto body = [&](int32_t l, int32_t r) {
        for (int32_t c = c0; c < c1 && !stop; ++c) {
          TTileComp &tc = AComps[size_t(c)];
          if (r >= int32_t(tc.Res.size()))
            continue;
          for (TPrecinct &prec : tc.Res[size_t(r)].Precincts) {
            tryPacket(c, prec, l);
            if (stop)
              break;
          }
        }
      };
      if (e.Order == 0) {
        for (int32_t l = 0; l < lye && !stop; ++l)
          for (int32_t r = r0; r < r1 && !stop; ++r)
            body(l, r);
      } else {
        for (int32_t r = r0; r < r1 && !stop; ++r)
          for (int32_t l = 0; l < lye && !stop; ++l)
            body(l, r);
      }
      continue;
    }
    struct TPk {
      int32_t C, R;
      TPrecinct *P;
      int64_t K1, K2, K3, K4;
    };
    std::vector<TPk> list;
    for (int32_t c = c0; c < c1; ++c) {
      TTileComp &tc = AComps[size_t(c)];
      for (int32_t r = r0; r < std::min(r1, int32_t(tc.Res.size())); ++r)
        for (TPrecinct &prec : tc.Res[size_t(r)].Precincts) {
          TPk pk{c, r, &prec, 0, 0, 0, 0};
          switch (e.Order) {
            case 2: pk.K1 = r; pk.K2 = prec.RefY; pk.K3 = prec.RefX; pk.K4 = c; break;
            case 3: pk.K1 = prec.RefY; pk.K2 = prec.RefX; pk.K3 = c; pk.K4 = r; break;
            case 4: pk.K1 = c; pk.K2 = prec.RefY; pk.K3 = prec.RefX; pk.K4 = r; break;
            default: break;
          }
          list.push_back(pk);
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const TPk &a, const TPk &b) {
      if (a.K1 != b.K1) return a.K1 < b.K1;
      if (a.K2 != b.K2) return a.K2 < b.K2;
      if (a.K3 != b.K3) return a.K3 < b.K3;
      return a.K4 < b.K4;
    });
    for (const TPk &pk : list) {
      for (int32_t l = pk.P->LayersDone; l < lye && !stop; ++l)
        tryPacket(pk.C, *pk.P, l);
      if (stop)
        break;
    }
  }
}

void TJpxDecoder::DecodeTile(int32_t ATile)
{
  const TTileInfo &tile = FTiles[size_t(ATile)];
  const int64_t p = ATile % FTilesX, q = ATile / FTilesX;
  const int64_t tx0 = std::max<int64_t>(FXTO + p * FXT, FXO), ty0 = std::max<int64_t>(FYTO + q * FYT, FYO);
  const int64_t tx1 = std::min<int64_t>(FXTO + (p + 1) * FXT, FXsiz), ty1 = std::min<int64_t>(FYTO + (q + 1) * FYT, FYsiz);
  // A tile that lies wholly outside the image (a tile origin far before the image origin)
  // contributes no sample.
  if (tx0 >= tx1 || ty0 >= ty1)
    return;
  const size_t nc = FComps.size();
  if (tile.Data.isEmpty()) {
    // Without data every coefficient is 0, and so is every sample before the level shift: the
    // tile costs its output samples, not a wavelet transform.
    for (size_t c = 0; c < nc; ++c) {
      TTileComp tc;
      tc.Params = tile.Params[c];
      tc.Comp = &FComps[c];
      for (int32_t r = 0; r <= tc.Params.Levels; ++r)
        for (int32_t k = (r == 0 ? 0 : 1); k <= (r == 0 ? 0 : 3); ++k) {
          TBand b;
          b.Kind = k;
          b.Level = r == 0 ? tc.Params.Levels : tc.Params.Levels - r + 1;
          Quantise(tc, b, r);
        }
      const TComp &comp = FComps[c];
      const int64_t x0 = CeilDiv(tx0, comp.Dx), y0 = CeilDiv(ty0, comp.Dy), x1 = CeilDiv(tx1, comp.Dx), y1 = CeilDiv(ty1, comp.Dy);
      const int64_t ox = CeilDiv(FXO, comp.Dx), oy = CeilDiv(FYO, comp.Dy), ow = FOutW[c], oh = FOutH[c];
      const int32_t v = int32_t(int64_t(1) << (comp.Depth - 1));
      for (int64_t y = std::max(y0, oy); y < std::min(y1, oy + oh); ++y) {
        const int64_t xa = std::max(x0, ox) - ox, xb = std::min(x1, ox + ow) - ox;
        if (xa < xb)
          std::fill(Plane(c).begin() + (y - oy) * ow + xa, Plane(c).begin() + (y - oy) * ow + xb, v);
      }
    }
    return;
  }
  double bytes = 0;
  for (size_t c = 0; c < nc; ++c)
    bytes += double(tile.Params[c].Levels + 1) * (sizeof(TResolution) + 3 * sizeof(TBand)) + sizeof(TTileComp);
  if (double(FPlaneBytes) + bytes > double(FBudget))
    Fail(cMsgTooBig);
  std::vector<TTileComp> comps(nc);
  for (size_t c = 0; c < nc; ++c) {
    comps[c].Params = tile.Params[c];
    bytes += PlanTileComp(comps[c], FComps[c], tx0, ty0, tx1, ty1);
    if (double(FPlaneBytes) + bytes > double(FBudget))
      Fail(cMsgTooBig);
  }
  for (TTileComp &tc : comps)
    BuildTileComp(tc);
  DecodePackets(ATile, comps);
  for (TTileComp &tc : comps) {
    // The coefficient arrays are made one component at a time: those of a finished component
    // are then reused (same sizes) instead of fresh pages that the kernel must clear first.
    for (TResolution &R : tc.Res)
      for (TBand &B : R.Bands) {
        const size_t area = size_t(B.Width() * B.Height());
        if (tc.Params.Reversible)
          B.Coef.assign(area, 0);
        else
          B.CoefF.assign(area, 0.0f);
      }
    DecodeCodeBlocks(tc);
    for (TResolution &r : tc.Res)
      std::vector<TPrecinct>().swap(r.Precincts);
    InverseDwt(tc);
  }
  StoreTile(comps, tile);
}

void TJpxDecoder::StoreTile(std::vector<TTileComp> &AComps, const TTileInfo &ATile)
{
  if (ATile.Mct == 1 && AComps.size() >= 3 && AComps[0].Width() == AComps[1].Width() &&
      AComps[0].Width() == AComps[2].Width() && AComps[0].Height() == AComps[1].Height() &&
      AComps[0].Height() == AComps[2].Height()) {
    const bool i0 = AComps[0].Params.Reversible, i1 = AComps[1].Params.Reversible, i2 = AComps[2].Params.Reversible;
    const size_t n = size_t(AComps[0].Width() * AComps[0].Height());
    if (i0 && i1 && i2) {
      int32_t *a = AComps[0].Data.data(), *b = AComps[1].Data.data(), *c = AComps[2].Data.data();
      for (size_t k = 0; k < n; ++k) {
        const int64_t y0 = a[k], y1 = b[k], y2 = c[k];
        const int64_t g = y0 - ((y1 + y2) >> 2);
        a[k] = int32_t(y2 + g);
        b[k] = int32_t(g);
        c[k] = int32_t(y1 + g);
      }
    } else if (!i0 && !i1 && !i2) {
      float *a = AComps[0].DataF.data(), *b = AComps[1].DataF.data(), *c = AComps[2].DataF.data();
      for (size_t k = 0; k < n; ++k) {
        const long double y0 = a[k], y1 = b[k], y2 = c[k];
        a[k] = float(y0 + 1.402L * y2);
        b[k] = float(y0 - 0.34413L * y1 - 0.71414L * y2);
        c[k] = float(y0 + 1.772L * y1);
      }
    }
  }
  for (size_t ci = 0; ci < AComps.size(); ++ci) {
    TTileComp &tc = AComps[ci];
    const TComp &comp = FComps[ci];
    const int64_t ox = CeilDiv(FXO, comp.Dx), oy = CeilDiv(FYO, comp.Dy);
    const int64_t w = tc.Width(), h = tc.Height(), ow = FOutW[ci], oh = FOutH[ci];
    const int64_t shift = int64_t(1) << (comp.Depth - 1), maxv = (int64_t(1) << comp.Depth) - 1;
    const bool rev = tc.Params.Reversible;
    if (rev && FOut[ci].empty() && tc.X0 == ox && tc.Y0 == oy && w == ow && h == oh &&
        tc.Data.size() == size_t(w * h)) {
      // the tile is the whole plane: its array becomes the plane
      for (int32_t &v : tc.Data)
        v = int32_t(std::clamp<int64_t>(int64_t(v) + shift, 0, maxv));
      FOut[ci] = std::move(tc.Data);
      continue;
    }
    TJpxPlane &out = Plane(ci);
    for (int64_t y = 0; y < h; ++y) {
      const int64_t oyy = tc.Y0 + y - oy;
      if (oyy < 0 || oyy >= oh)
        continue;
      for (int64_t x = 0; x < w; ++x) {
        const int64_t oxx = tc.X0 + x - ox;
        if (oxx < 0 || oxx >= ow)
          continue;
        const int64_t v = rev ? int64_t(tc.Data[size_t(y * w + x)]) : RoundF(tc.DataF[size_t(y * w + x)]);
        out[size_t(oyy * ow + oxx)] = int32_t(std::clamp<int64_t>(v + shift, 0, maxv));
      }
    }
  }
}

void TJpxDecoder::Decode()
{
  TCacheScope scope;
  ReadHeaders();
  if (FComps.empty())
    return;
  for (const TComp &c : FComps)
    if (c.Depth > 31)
      Fail("JPEG 2000: Bittiefe über 31 Bit wird nicht unterstützt");
  const size_t nc = FComps.size();
  FOutW.assign(nc, 0);
  FOutH.assign(nc, 0);
  double total = 0;
  for (size_t c = 0; c < nc; ++c) {
    const int64_t w = CeilDiv(FXsiz, FComps[c].Dx) - CeilDiv(FXO, FComps[c].Dx);
    const int64_t h = CeilDiv(FYsiz, FComps[c].Dy) - CeilDiv(FYO, FComps[c].Dy);
    if (w * h > 400000000)
      Fail(cMsgTooBig);
    FOutW[c] = int32_t(w);
    FOutH[c] = int32_t(h);
    total += 4.0 * double(w) * double(h) + sizeof(std::vector<int32_t>);
  }
  if (total > double(FBudget))
    Fail(cMsgTooBig);
  FPlaneBytes = int64_t(total);
  // The planes are made when a tile first writes to them (a tile that covers a whole plane
  // hands over its own array), or here at the end for components no tile reached.
  FOut.assign(nc, TJpxPlane());
  for (int32_t t = 0; t < int32_t(FTiles.size()); ++t)
    DecodeTile(t);
  for (size_t c = 0; c < nc; ++c)
    Plane(c);
}

TJpxPlane &TJpxDecoder::Plane(size_t AComp)
{
  TJpxPlane &p = FOut[AComp];
  const size_t n = size_t(int64_t(FOutW[AComp]) * FOutH[AComp]);
  if (p.size() != n)
    p.assign(n, 0);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Image output

namespace {

struct TChannel {
  TJpxPlane V;
  int32_t Depth = 8;
};

uint8_t To8(int64_t v, int32_t d)
{
  const int64_t maxv = (int64_t(1) << d) - 1;
  v = std::clamp<int64_t>(v, 0, maxv);
  if (d == 8)
    return uint8_t(v);
  if (d < 8)
    return uint8_t(v * 255 / maxv);
  return uint8_t(v >> (d - 8));
}

} // namespace

TpdfJpxImage ReadJpxImage(const QByteArray &AData)
{
  TCacheScope scope;
  TJp2Info info;
  const QByteArray *cs = &AData;
  if (AData.size() >= 12 && BoxU32(AData, 0) == 12 && AData[4] == 'j' && AData[5] == 'P') {
    ReadJp2Boxes(AData, 0, AData.size(), info);
    if (info.Codestream.isEmpty())
      Fail("JPEG 2000: kein Codestream (jp2c)");
    cs = &info.Codestream;
  }
  TJpxDecoder dec(*cs);
  dec.Decode();
  TpdfJpxImage img;
  if (dec.FComps.empty())
    return img;
  const int64_t W = int64_t(dec.FXsiz) - dec.FXO, H = int64_t(dec.FYsiz) - dec.FYO;
  const int64_t npix = W * H;
  const size_t nc = dec.FComps.size();
  // Full-size channels and the 8-bit result on top of the planes: bounded before allocating.
  const double budget = double(dec.Budget());
  double need = double(dec.PlaneBytes()) + double(npix) * double(nc) * 5.0;
  if (need > budget || W > std::numeric_limits<int32_t>::max() || H > std::numeric_limits<int32_t>::max())
    Fail(cMsgTooBig);
  std::vector<TChannel> ch(nc);
  for (size_t c = 0; c < nc; ++c) {
    const TComp &comp = dec.FComps[c];
    ch[c].Depth = comp.Depth;
    const int64_t ox = CeilDiv(dec.FXO, comp.Dx), oy = CeilDiv(dec.FYO, comp.Dy);
    const int64_t ow = dec.FOutW[c], oh = dec.FOutH[c];
    TJpxPlane &plane = dec.FOut[c];
    if (ow == W && oh == H && comp.Dx == 1 && comp.Dy == 1) {
      ch[c].V = std::move(plane);
      continue;
    }
    // Sub-sampled components are enlarged by repetition; where the image origin is not a
    // multiple of the sub-sampling, the first column (row) repeats the first sample.
    std::vector<int64_t> colIdx(static_cast<size_t>(W));
    for (int64_t x = 0; x < W; ++x)
      colIdx[size_t(x)] = std::clamp<int64_t>(FloorDiv(dec.FXO + x, comp.Dx) - ox, 0, std::max<int64_t>(ow - 1, 0));
    ch[c].V.assign(size_t(npix), 0);
    if (ow > 0 && oh > 0)
      for (int64_t y = 0; y < H; ++y) {
        const int64_t r = std::clamp<int64_t>(FloorDiv(dec.FYO + y, comp.Dy) - oy, 0, oh - 1);
        const int32_t *src = plane.data() + r * ow;
        int32_t *dst = ch[c].V.data() + y * W;
        for (int64_t x = 0; x < W; ++x)
          dst[x] = src[colIdx[size_t(x)]];
      }
    TJpxPlane().swap(plane);
  }
  const bool noTile = dec.FTiles.empty();
  const int32_t firstMct = noTile ? 0 : dec.FTiles[0].Mct;
  // Palette and component mapping
  if (!info.PalDepth.empty() && !info.CmapComp.empty()) {
    const size_t nm = info.CmapComp.size();
    if (double(dec.PlaneBytes()) + double(npix) * double(nc + nm) * 5.0 > budget)
      Fail(cMsgTooBig);
    const int64_t npc = int64_t(info.PalDepth.size());
    std::vector<TChannel> mapped(nm);
    for (size_t j = 0; j < nm; ++j) {
      const int32_t cmp = info.CmapComp[j];
      // A mapping that names a missing component or palette column cannot be shown.
      if (cmp < 0 || size_t(cmp) >= ch.size())
        Fail("JPEG 2000: ungültige Komponente");
      if (info.CmapType[j] == 1) {
        const int32_t col = info.CmapCol[j];
        if (col < 0 || col >= npc)
          Fail("JPEG 2000: ungültige Komponente");
        const int32_t d = info.PalDepth[size_t(col)];
        if (d > 31)
          Fail("JPEG 2000: Bittiefe über 31 Bit wird nicht unterstützt");
        const int64_t maxv = (int64_t(1) << d) - 1;
        mapped[j].Depth = d;
        mapped[j].V.resize(size_t(npix));
        const TJpxPlane &src = ch[size_t(cmp)].V;
        for (int64_t i = 0; i < npix; ++i) {
          int64_t v = 0;
          if (info.PalEntries > 0) {
            const int64_t e = std::clamp<int64_t>(src[size_t(i)], 0, info.PalEntries - 1);
            const int64_t at = e * npc + col;
            if (at < int64_t(info.PalValues.size()))
              v = std::min(info.PalValues[size_t(at)], maxv);
          }
          mapped[j].V[size_t(i)] = int32_t(v);
        }
      } else {
        mapped[j] = ch[size_t(cmp)];
      }
    }
    ch = std::move(mapped);
  }
  const int32_t nch = int32_t(ch.size());
  const int32_t alpha = (info.AlphaChannel >= 0 && info.AlphaChannel < nch && nch >= 2) ? info.AlphaChannel : -1;
  std::vector<int32_t> colour;
  for (int32_t i = 0; i < nch; ++i)
    if (i != alpha)
      colour.push_back(i);
  // The channel definitions say which colour each channel carries (association 1 is the first
  // colour of the colour space, ...); channels without one keep their order after those that
  // have one.
  if (!info.ChannelDefs.empty()) {
    std::vector<int64_t> key(size_t(nch), -1);
    for (const TJp2Info::TChannelDef &d : info.ChannelDefs)
      if (d.Channel >= 0 && d.Channel < nch && d.Type == 0 && d.Assoc >= 1 && d.Assoc < 65535)
        key[size_t(d.Channel)] = d.Assoc;
    for (int32_t i = 0; i < nch; ++i)
      if (key[size_t(i)] < 0)
        key[size_t(i)] = 65536 + i;
    std::stable_sort(colour.begin(), colour.end(), [&](int32_t a, int32_t b) { return key[size_t(a)] < key[size_t(b)]; });
  }
  // sYCC that the codestream did not already turn into RGB. Without any tile nothing was
  // decoded, so there is nothing to convert.
  if (info.EnumCs == 18 && colour.size() >= 3 && !noTile && firstMct == 0) {
    TChannel &c0 = ch[size_t(colour[0])], &c1 = ch[size_t(colour[1])], &c2 = ch[size_t(colour[2])];
    const int64_t m0 = (int64_t(1) << c0.Depth) - 1, m1 = (int64_t(1) << c1.Depth) - 1, m2 = (int64_t(1) << c2.Depth) - 1;
    const double h1 = double(int64_t(1) << (c1.Depth - 1)), h2 = double(int64_t(1) << (c2.Depth - 1));
    auto rnd = [](double v, int64_t m) {
      if (std::isnan(v))
        return int32_t(0);
      return int32_t(std::clamp<double>(std::nearbyint(v), 0.0, double(m)));
    };
    for (int64_t i = 0; i < npix; ++i) {
      const double y = c0.V[size_t(i)], cb = c1.V[size_t(i)] - h1, cr = c2.V[size_t(i)] - h2;
      c0.V[size_t(i)] = rnd(y + 1.402 * cr, m0);
      c1.V[size_t(i)] = rnd(y - 0.344136 * cb - 0.714136 * cr, m1);
      c2.V[size_t(i)] = rnd(y + 1.772 * cb, m2);
    }
  }
  img.Width = int32_t(W);
  img.Height = int32_t(H);
  img.Components = int32_t(colour.size());
  img.BitDepth = nch > 0 ? ch[0].Depth : 0;
  img.IccProfile = info.Icc;
  switch (info.EnumCs) {
    case 12: img.ColorSpace = QStringLiteral("DeviceCMYK"); break;
    case 16:
    case 18: img.ColorSpace = QStringLiteral("DeviceRGB"); break;
    case 17: img.ColorSpace = QStringLiteral("DeviceGray"); break;
    default:
      if (img.Components == 1)
        img.ColorSpace = QStringLiteral("DeviceGray");
      else if (img.Components == 3)
        img.ColorSpace = QStringLiteral("DeviceRGB");
      else if (img.Components == 4)
        img.ColorSpace = QStringLiteral("DeviceCMYK");
      break;
  }
  const int64_t ncol = int64_t(colour.size());
  img.Samples.resize(qsizetype(npix * ncol));
  auto *s = reinterpret_cast<uint8_t *>(img.Samples.data());
  for (int64_t k = 0; k < ncol; ++k) {
    const TChannel &c = ch[size_t(colour[size_t(k)])];
    const int32_t *v = c.V.data();
    if (c.Depth == 8) {
      for (int64_t i = 0; i < npix; ++i)
        s[i * ncol + k] = uint8_t(std::clamp(v[i], 0, 255));
    } else
      for (int64_t i = 0; i < npix; ++i)
        s[i * ncol + k] = To8(v[i], c.Depth);
  }
  if (alpha >= 0) {
    img.Alpha.resize(qsizetype(npix));
    auto *a = reinterpret_cast<uint8_t *>(img.Alpha.data());
    const TChannel &c = ch[size_t(alpha)];
    for (int64_t i = 0; i < npix; ++i)
      a[i] = To8(c.V[size_t(i)], c.Depth);
  }
  return img;
}

bool PdfDecodeJpx(const QByteArray &AData, TpdfJpxImage &AImage)
{
  try {
    AImage = ReadJpxImage(AData);
    if (AImage.Width > 0 && AImage.Height > 0)
      return true;
  } catch (...) {
  }
  AImage = TpdfJpxImage();
  return false;
}

} // namespace kivPdf
