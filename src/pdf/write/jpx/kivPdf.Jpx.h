#pragma once
// JPEG 2000 Part 1 decoder (JP2 files and raw codestreams) for the PDF/A converter, which turns
// JPXDecode images into 8-bit Flate images. Hostile input is expected (PDFs arrive by mail):
// every failure is an EpdfJpxError, and everything is bounded before it is allocated.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kivPdf {

KIV_DECLARE_EXCEPTION(EpdfJpxError, Exception)

struct TpdfJpxImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;   // colour channels, alpha not counted
  QByteArray Samples;       // Width x Height x Components, pixel-interleaved, 8 bits each
  QByteArray Alpha;         // Width x Height, empty without alpha
  QString ColorSpace;       // "DeviceGray", "DeviceRGB", "DeviceCMYK" or empty
  QByteArray IccProfile;
  int32_t BitDepth = 0;     // depth of channel 0 before the 8-bit conversion
};

// Never throws; false (and an empty image) for every failure.
bool PdfDecodeJpx(const QByteArray &AData, TpdfJpxImage &AImage);
// Throws EpdfJpxError (and std::bad_alloc) on failure.
TpdfJpxImage ReadJpxImage(const QByteArray &AData);

// Upper bound in bytes for everything one decoding holds at once: component planes, the
// assembled full-size channels and the structures of one tile. Applies to decodings started
// afterwards, on any thread.
constexpr int64_t cJpxDefaultMemoryBudget = int64_t(2) << 30;
void SetJpxMemoryBudget(int64_t ABytes);
int64_t JpxMemoryBudget();

// Allocator for the large sample arrays: blocks of a megabyte and more are aligned to 2 MiB and
// marked for transparent huge pages, which cuts the cost of first-touch page faults (on some
// virtual machines a 36 MB array took ten times longer to zero than with huge pages).
void *JpxAllocate(size_t ABytes);
void JpxFree(void *APtr, size_t ABytes) noexcept;

template <typename T>
struct TJpxAllocator {
  using value_type = T;
  TJpxAllocator() noexcept = default;
  template <typename U>
  TJpxAllocator(const TJpxAllocator<U> &) noexcept {}
  T *allocate(size_t n) { return static_cast<T *>(JpxAllocate(n * sizeof(T))); }
  void deallocate(T *p, size_t n) noexcept { JpxFree(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const TJpxAllocator<U> &) const noexcept { return true; }
};

using TJpxPlane = std::vector<int32_t, TJpxAllocator<int32_t>>;
using TJpxPlaneF = std::vector<float, TJpxAllocator<float>>;

struct TComp {
  int32_t Depth = 0;
  bool Signed = false;
  int32_t Dx = 1, Dy = 1;
};

struct TStep {
  int32_t Expn = 0;
  int32_t Mant = 0;
};

struct TCompParams {
  int32_t Levels = 5;
  int32_t CbW = 6, CbH = 6;
  int32_t CbStyle = 0;
  bool Reversible = true;
  uint8_t PPx[33];
  uint8_t PPy[33];
  int32_t QStyle = 0;
  int32_t Guard = 0;
  std::vector<TStep> Steps;
  int32_t RoiShift = 0;
  TCompParams();
};

struct TPoc {
  int32_t RS = 0, CS = 0, LYE = 0, RE = 0, CE = 0, Order = 0;
};

struct TTileInfo {
  QByteArray Data;
  QByteArray Headers;
  int32_t ProgOrder = 0, Layers = 0, Mct = 0;
  bool Sop = false, Eph = false;
  std::vector<TCompParams> Params;
  std::vector<TPoc> Pocs;
  // Tile-part values take precedence over the main header's: the first tile-part COD/POC
  // replaces them; a tile-part COC/QCC beats a tile-part COD/QCD whatever their order.
  bool HasCod = false, HasPoc = false, HasHeaders = false;
  // PPT bodies of the tile-part being read, with their Zppt index; joined by index at its end
  std::vector<std::pair<int32_t, QByteArray>> PendingPpt;
  std::vector<uint8_t> CocSet, QccSet;
};

struct TJp2Info {
  QByteArray Codestream;
  uint32_t EnumCs = 0;
  QByteArray Icc;
  int32_t PalEntries = 0;                 // NE
  std::vector<int32_t> PalDepth;          // one per column
  std::vector<int64_t> PalValues;         // row by row, as far as the box held them
  std::vector<int32_t> CmapComp, CmapType, CmapCol;
  int32_t AlphaChannel = -1;
  // channel definitions (cdef) in box order: channel, type, association
  struct TChannelDef {
    int32_t Channel = 0, Type = 0, Assoc = 0;
  };
  std::vector<TChannelDef> ChannelDefs;
};

void ReadJp2Boxes(const QByteArray &AData, int64_t AStart, int64_t AEnd, TJp2Info &AInfo);

struct TTileComp;

class TJpxDecoder {
public:
  explicit TJpxDecoder(const QByteArray &ACodestream, int64_t ABudget = JpxMemoryBudget());
  ~TJpxDecoder();
  TJpxDecoder(const TJpxDecoder &) = delete;
  TJpxDecoder &operator=(const TJpxDecoder &) = delete;

  void Decode();

  // Results, read after Decode.
  int32_t FXsiz = 0, FYsiz = 0, FXO = 0, FYO = 0, FXT = 0, FYT = 0, FXTO = 0, FYTO = 0;
  std::vector<TComp> FComps;
  int32_t FProgOrder = 0, FLayers = 0, FMct = 0;
  bool FSop = false, FEph = false;
  std::vector<TCompParams> FParams;
  std::vector<TPoc> FPocs;
  std::vector<QByteArray> FPpm;   // in the order of their Zppm index
  std::vector<TTileInfo> FTiles;
  int32_t FTilesX = 0, FTilesY = 0;
  std::vector<TJpxPlane> FOut;
  std::vector<int32_t> FOutW, FOutH;

  // Bytes held by the component planes; ReadJpxImage adds its own on top.
  int64_t PlaneBytes() const { return FPlaneBytes; }
  int64_t Budget() const { return FBudget; }

private:
  // implicitly shared with the caller's array: no copy, and no dangling reference either
  const QByteArray FCs;
  int64_t FPos = 0;
  int64_t FBudget;
  int64_t FPlaneBytes = 0;
  bool FHaveSiz = false;
  std::vector<uint8_t> FCocSet, FQccSet;

  uint32_t ReadU8();
  uint32_t ReadU16();
  uint32_t ReadU32();
  uint32_t ReadCompIndex();
  void ReadHeaders();
  void ReadSiz();
  void ReadCod(int64_t AEnd, TTileInfo *ATile);
  void ReadCoc(int64_t AEnd, std::vector<TCompParams> &AParams, std::vector<uint8_t> *ASet);
  void ReadCodingStyle(int64_t AEnd, TCompParams &AParams, bool APrecincts);
  void ReadQcd(int64_t AEnd, std::vector<TCompParams> &AParams, int32_t AComp,
               const std::vector<uint8_t> *ASkip, std::vector<uint8_t> *ASet);
  void ReadRgn(std::vector<TCompParams> &AParams);
  void ReadPoc(int64_t AEnd, std::vector<TPoc> &APocs);
  void DecodeTile(int32_t ATile);
  void DecodePackets(int32_t ATile, std::vector<TTileComp> &AComps);
  void StoreTile(std::vector<TTileComp> &AComps, const TTileInfo &ATile);
  TJpxPlane &Plane(size_t AComp);
};

} // namespace kivPdf
