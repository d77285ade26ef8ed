#include "kivReport.Rendering.Png.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace kivReport {

namespace {

void PngPutU32(QByteArray &AOut, uint32_t AValue)
{
  const char b[4] = {char(AValue >> 24), char(AValue >> 16), char(AValue >> 8), char(AValue)};
  AOut.append(b, 4);
}

void PngChunk(QByteArray &AOut, const char *AType, const char *AData, size_t ALength)
{
  PngPutU32(AOut, uint32_t(ALength));
  const int start = AOut.size();
  AOut.append(AType, 4);
  if (ALength)
    AOut.append(AData, qsizetype(ALength));
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef *>(AOut.constData() + start), z_size_t(ALength + 4));
  PngPutU32(AOut, uint32_t(crc));
}

// Deflate of our own, made for page images: after the Up filter a page is long runs of zero
// bytes with short stretches of text pixels. Matches are runs of the previous byte (distance 1),
// as zlib's run-length strategy finds them, but found eight bytes at a time, and a row equal to
// the one above costs a few fixed tokens. Each block gets its own Huffman codes.

// A token: bits 0-8 the literal/length symbol, bits 9-13 the length's extra bits.
using TPngToken = uint32_t;

struct TPngLaengenCode {
  uint16_t Symbol = 0;
  uint8_t Extra = 0; // number of extra bits
  uint8_t Wert = 0;  // their value
};

// Symbol and extra bits for each match length 3..258.
const std::array<TPngLaengenCode, 259> &PngLaengenTabelle()
{
  static const std::array<TPngLaengenCode, 259> tabelle = [] {
    static const int basis[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<TPngLaengenCode, 259> t{};
    for (int code = 0; code < 29; ++code) {
      const int bis = code == 28 ? 258 : std::min(258, basis[code] + (1 << extra[code]) - 1);
      for (int l = basis[code]; l <= bis; ++l) {
        // 258 has its own code (285); 227 + 31 would also reach it through code 284.
        if (l == 258 && code != 28)
          continue;
        t[size_t(l)] = {uint16_t(257 + code), uint8_t(extra[code]), uint8_t(l - basis[code])};
      }
    }
    return t;
  }();
  return tabelle;
}

inline TPngToken PngMatchToken(int ALaenge)
{
  const TPngLaengenCode &c = PngLaengenTabelle()[size_t(ALaenge)];
  return TPngToken(c.Symbol) | (TPngToken(c.Wert) << 9);
}

// Little-endian bit output as deflate wants it.
struct TPngBits {
  std::vector<unsigned char> &Out;
  uint64_t Puffer = 0;
  int Anzahl = 0;

  explicit TPngBits(std::vector<unsigned char> &AOut) : Out(AOut) {}
  // At most 32 bits at a time.
  void Put(uint32_t ABits, int AAnzahl)
  {
    Puffer |= uint64_t(ABits) << Anzahl;
    Anzahl += AAnzahl;
    if (Anzahl >= 32) {
      const unsigned char b[4] = {uchar(Puffer), uchar(Puffer >> 8), uchar(Puffer >> 16), uchar(Puffer >> 24)};
      Out.insert(Out.end(), b, b + 4);
      Puffer >>= 32;
      Anzahl -= 32;
    }
  }
  // Pads to the next byte boundary with zero bits and writes out what is pending.
  void Ausrichten()
  {
    while (Anzahl > 0) {
      Out.push_back(uchar(Puffer));
      Puffer >>= 8;
      Anzahl = std::max(0, Anzahl - 8);
    }
    Puffer = 0;
  }
};

// Code lengths of a Huffman code over AFreq, at most AMaxBits long. Unused symbols get 0; at
// least two symbols get a length, so every code is complete (some decoders refuse incomplete
// ones). Too deep trees are rebuilt from flattened counts.
void PngCodeLengths(const uint32_t *AFreq, int AAnzahl, int AMaxBits, uint8_t *ALaengen)
{
  std::vector<uint32_t> freq(AFreq, AFreq + AAnzahl);
  int benutzt = int(std::count_if(freq.begin(), freq.end(), [](uint32_t f) { return f > 0; }));
  for (int i = 0; benutzt < 2 && i < AAnzahl; ++i)
    if (freq[size_t(i)] == 0) {
      freq[size_t(i)] = 1;
      ++benutzt;
    }
  struct TKnoten {
    uint64_t Freq;
    int Eltern;
  };
  for (;;) {
    std::fill(ALaengen, ALaengen + AAnzahl, uint8_t(0));
    std::vector<std::pair<uint64_t, int>> blaetter;
    for (int i = 0; i < AAnzahl; ++i)
      if (freq[size_t(i)])
        blaetter.emplace_back(freq[size_t(i)], i);
    std::sort(blaetter.begin(), blaetter.end());
    const size_t n = blaetter.size();
    // Two queues: sorted leaves and inner nodes, which are made in ascending order.
    std::vector<TKnoten> knoten(2 * n - 1);
    for (size_t i = 0; i < n; ++i)
      knoten[i] = {blaetter[i].first, -1};
    size_t blatt = 0, innen = n, neu = n;
    auto kleinster = [&]() {
      if (blatt < n && (innen >= neu || knoten[blatt].Freq <= knoten[innen].Freq))
        return blatt++;
      return innen++;
    };
    while (neu < 2 * n - 1) {
      const size_t a = kleinster(), b = kleinster();
      knoten[neu] = {knoten[a].Freq + knoten[b].Freq, -1};
      knoten[a].Eltern = knoten[b].Eltern = int(neu);
      ++neu;
    }
    // Depths from the root down: parents always come after their children.
    std::vector<int> tiefe(2 * n - 1, 0);
    int tiefste = 0;
    for (size_t i = 2 * n - 1; i-- > 0;) {
      if (knoten[i].Eltern >= 0)
        tiefe[i] = tiefe[size_t(knoten[i].Eltern)] + 1;
      if (i < n)
        tiefste = std::max(tiefste, tiefe[i]);
    }
    if (tiefste <= AMaxBits) {
      for (size_t i = 0; i < n; ++i)
        ALaengen[blaetter[i].second] = uint8_t(tiefe[i]);
      return;
    }
    for (uint32_t &f : freq)
      if (f)
        f = (f >> 1) | 1;
  }
}

// Canonical codes for the lengths, bit-reversed for the little-endian writer.
void PngCodes(const uint8_t *ALaengen, int AAnzahl, uint16_t *ACodes)
{
  int proLaenge[16] = {}, naechster[16] = {};
  for (int i = 0; i < AAnzahl; ++i)
    ++proLaenge[ALaengen[i]];
  proLaenge[0] = 0;
  int code = 0;
  for (int bits = 1; bits <= 15; ++bits) {
    code = (code + proLaenge[bits - 1]) << 1;
    naechster[bits] = code;
  }
  for (int i = 0; i < AAnzahl; ++i) {
    const int l = ALaengen[i];
    if (!l) {
      ACodes[i] = 0;
      continue;
    }
    int c = naechster[l]++, r = 0;
    for (int b = 0; b < l; ++b, c >>= 1)
      r = (r << 1) | (c & 1);
    ACodes[i] = uint16_t(r);
  }
}

// One block with dynamic codes: the tokens and the end-of-block symbol.
void PngBlockSchreiben(TPngBits &ABits, const std::vector<TPngToken> &ATokens, bool ALetzter)
{
  uint32_t litFreq[286] = {}, distFreq[2] = {1, 1};
  for (TPngToken t : ATokens)
    ++litFreq[t & 0x1FF];
  litFreq[256] = 1;
  uint8_t litLen[286], distLen[2];
  uint16_t litCode[286], distCode[2];
  PngCodeLengths(litFreq, 286, 15, litLen);
  // Every match has distance 1; a second, unused distance code keeps that code complete.
  PngCodeLengths(distFreq, 2, 15, distLen);
  PngCodes(litLen, 286, litCode);
  PngCodes(distLen, 2, distCode);

  int hlit = 286;
  while (hlit > 257 && litLen[hlit - 1] == 0)
    --hlit;
  const int hdist = 2;
  // The code lengths of both codes as one sequence, shortened by runs (16, 17, 18).
  std::vector<uint8_t> folge(litLen, litLen + hlit);
  folge.insert(folge.end(), distLen, distLen + hdist);
  struct TClen {
    uint8_t Symbol, Extra;
  };
  std::vector<TClen> clens;
  for (size_t i = 0; i < folge.size();) {
    const uint8_t l = folge[i];
    size_t lauf = 1;
    while (i + lauf < folge.size() && folge[i + lauf] == l)
      ++lauf;
    if (l == 0 && lauf >= 3) {
      const size_t k = std::min<size_t>(lauf, 138);
      if (k >= 11)
        clens.push_back({18, uint8_t(k - 11)});
      else
        clens.push_back({17, uint8_t(k - 3)});
      i += k;
    } else if (l != 0 && lauf >= 4) {
      clens.push_back({l, 0});
      const size_t k = std::min<size_t>(lauf - 1, 6);
      clens.push_back({16, uint8_t(k - 3)});
      i += 1 + k;
    } else {
      clens.push_back({l, 0});
      ++i;
    }
  }
  uint32_t clFreq[19] = {};
  for (const TClen &c : clens)
    ++clFreq[c.Symbol];
  uint8_t clLen[19];
  uint16_t clCode[19];
  PngCodeLengths(clFreq, 19, 7, clLen);
  PngCodes(clLen, 19, clCode);
  static const int reihenfolge[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int hclen = 19;
  while (hclen > 4 && clLen[reihenfolge[hclen - 1]] == 0)
    --hclen;

  ABits.Put(ALetzter ? 1 : 0, 1);
  ABits.Put(2, 2); // dynamic Huffman codes
  ABits.Put(uint32_t(hlit - 257), 5);
  ABits.Put(uint32_t(hdist - 1), 5);
  ABits.Put(uint32_t(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i)
    ABits.Put(clLen[reihenfolge[i]], 3);
  for (const TClen &c : clens) {
    ABits.Put(clCode[c.Symbol], clLen[c.Symbol]);
    if (c.Symbol == 16)
      ABits.Put(c.Extra, 2);
    else if (c.Symbol == 17)
      ABits.Put(c.Extra, 3);
    else if (c.Symbol == 18)
      ABits.Put(c.Extra, 7);
  }

  const auto &laengen = PngLaengenTabelle();
  // The extra bits of each length symbol (257..285).
  uint8_t extraBits[286] = {};
  for (int l = 3; l <= 258; ++l)
    extraBits[laengen[size_t(l)].Symbol] = laengen[size_t(l)].Extra;
  const uint32_t dist = distCode[0];
  const int distBits = distLen[0];
  for (TPngToken t : ATokens) {
    const uint32_t s = t & 0x1FF;
    if (s < 256) {
      ABits.Put(litCode[s], litLen[s]);
    } else {
      // code, extra bits and distance code together: at most 15 + 5 + 15 bits would not fit,
      // but the distance code is a single bit.
      ABits.Put(litCode[s] | ((t >> 9) << litLen[s]), litLen[s] + extraBits[s]);
      ABits.Put(dist, distBits);
    }
  }
  ABits.Put(litCode[256], litLen[256]);
}

static_assert(std::endian::native == std::endian::little, "the run search reads words little-endian");

// The tokens of one filtered row: literals, and runs of the byte before as matches.
void PngZeileZerlegen(const unsigned char *AZeile, size_t ALaenge, std::vector<TPngToken> &ATokens)
{
  if (ALaenge == 0)
    return;
  ATokens.push_back(AZeile[0]);
  size_t i = 1;
  while (i < ALaenge) {
    const unsigned char vorher = AZeile[i - 1];
    if (AZeile[i] != vorher) {
      ATokens.push_back(AZeile[i]);
      ++i;
      continue;
    }
    // Length of the run of `vorher` from i, eight bytes at a time.
    const uint64_t muster = 0x0101010101010101ull * vorher;
    const size_t grenze = std::min(ALaenge, i + 258);
    size_t j = i;
    bool anders = false;
    while (!anders && j + 8 <= grenze) {
      uint64_t wort;
      std::memcpy(&wort, AZeile + j, 8);
      const uint64_t x = wort ^ muster;
      if (x) {
        j += size_t(std::countr_zero(x) >> 3); // the first differing byte
        anders = true;
      } else {
        j += 8;
      }
    }
    while (!anders && j < grenze && AZeile[j] == vorher)
      ++j;
    const size_t lauf = j - i;
    if (lauf >= 3) {
      ATokens.push_back(PngMatchToken(int(lauf)));
      i = j;
    } else {
      for (size_t k = 0; k < lauf; ++k)
        ATokens.push_back(vorher);
      i = j;
    }
  }
}

// Adler-32 of a filtered row, as zlib's, but a filtered page row is mostly zeros: a zero byte
// leaves a unchanged and adds a to b, so a run of them adds its length times a at once.
uLong PngAdler(uLong AAdler, const unsigned char *AData, size_t ALaenge)
{
  constexpr uint64_t kMod = 65521;
  uint64_t a = AAdler & 0xFFFF, b = (AAdler >> 16) & 0xFFFF;
  size_t i = 0, ungekuerzt = 0;
  while (i < ALaenge) {
    uint64_t wort;
    if (i + 8 <= ALaenge && (std::memcpy(&wort, AData + i, 8), wort == 0)) {
      size_t j = i + 8;
      while (j + 8 <= ALaenge && (std::memcpy(&wort, AData + j, 8), wort == 0))
        j += 8;
      b = (b + uint64_t(j - i) % kMod * (a % kMod)) % kMod;
      i = j;
      continue;
    }
    // Literal bytes: a grows by at most 255 a byte and b by a, so reducing every 4,096 bytes
    // keeps both far below 2^64.
    a += AData[i];
    b += a;
    ++i;
    if (++ungekuerzt == 4096) {
      a %= kMod;
      b %= kMod;
      ungekuerzt = 0;
    }
  }
  return uLong(((b % kMod) << 16) | (a % kMod));
}

} // namespace

// One strip of rows, filtered ("Up") and deflated, ending on a byte boundary: with the final
// block for the last strip, else with an empty stored block as zlib's sync flush does. Outside
// the unnamed namespace, as the encoder's kept data holds it.
struct TPngStreifen {
  int Von = 0, Bis = 0;
  std::vector<unsigned char> Daten;
  uLong Adler = 1;
  size_t RohLaenge = 0;
  // Working rows and tokens, kept with the strip so the next image of an encoder reuses them.
  std::vector<unsigned char> Gefiltert, NullZeile;
  std::vector<QRgb> NullPixel;
  std::vector<TPngToken> Tokens, NullTokens;
};

namespace {

// Blocks end after the row that reaches this many tokens, so their codes follow the picture.
constexpr size_t kPngBlockTokens = 1 << 16;

void PngStreifenPacken(const QImage &AImage, int AKanaele, bool ALetzter, TPngStreifen &AStreifen)
{
  const int w = AImage.width();
  const size_t zeile = size_t(w) * size_t(AKanaele);
  std::vector<unsigned char> &gefiltert = AStreifen.Gefiltert;
  gefiltert.resize(zeile + 1);
  gefiltert[0] = 2; // Up
  // Above the first row lie zeros.
  std::vector<QRgb> &nullPixel = AStreifen.NullPixel;
  nullPixel.assign(size_t(w), 0);
  // The Up filter straight from the pixels: each channel minus the same channel of the pixel
  // above. Pixels equal to the ones above, most of a page, filter to zeros four at a time.
  auto filtern = [&](int AY) {
    const auto *s = reinterpret_cast<const QRgb *>(AImage.constScanLine(AY));
    const QRgb *o = AY > 0 ? reinterpret_cast<const QRgb *>(AImage.constScanLine(AY - 1)) : nullPixel.data();
    unsigned char *d = gefiltert.data() + 1;
    int x = 0;
    if (AKanaele == 3) {
      while (x < w) {
        if (x + 4 <= w && std::memcmp(s + x, o + x, 16) == 0) {
          std::memset(d, 0, 12);
          d += 12;
          x += 4;
          continue;
        }
        const QRgb c = s[x], v = o[x];
        d[0] = uchar(qRed(c) - qRed(v));
        d[1] = uchar(qGreen(c) - qGreen(v));
        d[2] = uchar(qBlue(c) - qBlue(v));
        d += 3;
        ++x;
      }
    } else {
      for (; x < w; ++x, d += 4) {
        const QRgb c = s[x], v = o[x];
        d[0] = uchar(qRed(c) - qRed(v));
        d[1] = uchar(qGreen(c) - qGreen(v));
        d[2] = uchar(qBlue(c) - qBlue(v));
        d[3] = uchar(qAlpha(c) - qAlpha(v));
      }
    }
  };

  // A row equal to the one above filters to the filter byte and zeros: its tokens and checksum
  // part are the same every time.
  std::vector<unsigned char> &nullZeile = AStreifen.NullZeile;
  nullZeile.assign(zeile + 1, 0);
  nullZeile[0] = 2;
  std::vector<TPngToken> &nullTokens = AStreifen.NullTokens;
  nullTokens.clear();
  PngZeileZerlegen(nullZeile.data(), nullZeile.size(), nullTokens);
  const uLong nullAdler = adler32_z(1, nullZeile.data(), nullZeile.size());
  const size_t pixelBytes = size_t(w) * 4;

  std::vector<unsigned char> &out = AStreifen.Daten;
  out.clear();
  TPngBits bits(out);
  std::vector<TPngToken> &tokens = AStreifen.Tokens;
  tokens.clear();
  tokens.reserve(kPngBlockTokens + zeile + 1);
  uLong adler = 1;
  for (int y = AStreifen.Von; y < AStreifen.Bis; ++y) {
    if (y > 0 && std::memcmp(AImage.constScanLine(y), AImage.constScanLine(y - 1), pixelBytes) == 0) {
      tokens.insert(tokens.end(), nullTokens.begin(), nullTokens.end());
      adler = adler32_combine(adler, nullAdler, z_off_t(nullZeile.size()));
    } else {
      filtern(y);
      adler = PngAdler(adler, gefiltert.data(), gefiltert.size());
      PngZeileZerlegen(gefiltert.data(), gefiltert.size(), tokens);
    }
    const bool ende = y + 1 == AStreifen.Bis;
    if (tokens.size() >= kPngBlockTokens || ende) {
      PngBlockSchreiben(bits, tokens, ende && ALetzter);
      tokens.clear();
    }
  }
  if (!ALetzter) {
    // An empty stored block: the strip ends on a byte boundary and the stream goes on.
    bits.Put(0, 3);
    bits.Ausrichten();
    const unsigned char leer[4] = {0x00, 0x00, 0xFF, 0xFF};
    out.insert(out.end(), leer, leer + 4);
  } else {
    bits.Ausrichten();
  }
  AStreifen.Adler = adler;
  AStreifen.RohLaenge = (zeile + 1) * size_t(AStreifen.Bis - AStreifen.Von);
}

// The cores this process may run on: a process pinned to fewer cores than the machine has
// (taskset, a container's cpuset) only loses time to strips that wait for each other's core.
int PngKerne()
{
  cpu_set_t kerne;
  CPU_ZERO(&kerne);
  if (sched_getaffinity(0, sizeof kerne, &kerne) == 0 && CPU_COUNT(&kerne) > 0)
    return CPU_COUNT(&kerne);
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Whether every pixel of a 32-bit image has full alpha.
bool PngUndurchsichtig(const QImage &AImage)
{
  const int w = AImage.width();
  for (int y = 0; y < AImage.height(); ++y) {
    const auto *s = reinterpret_cast<const uint32_t *>(AImage.constScanLine(y));
    uint32_t und = 0xFFFFFFFFu;
    for (int x = 0; x < w; ++x)
      und &= s[x];
    if ((und >> 24) != 0xFF)
      return false;
  }
  return true;
}

} // namespace

struct TkrPngEncoder::TkrData {
  std::vector<TPngStreifen> Streifen;
  std::vector<char> Idat;
  QByteArray Png;
};

TkrPngEncoder::TkrPngEncoder() : D(std::make_unique<TkrData>()) {}
TkrPngEncoder::~TkrPngEncoder() = default;

QByteArray KrEncodePng(const QImage &AImage, int AThreads)
{
  return TkrPngEncoder().Encode(AImage, AThreads);
}

QByteArray TkrPngEncoder::Encode(const QImage &AImage, int AThreads)
{
  if (AImage.isNull())
    return {};
  // Opaque pixels are the same premultiplied or straight, so such images are read as they are
  // and written without alpha.
  QImage bild;
  bool alpha = AImage.hasAlphaChannel();
  const QImage::Format f = AImage.format();
  if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied) {
    if (alpha && PngUndurchsichtig(AImage))
      alpha = false;
    bild = alpha && f == QImage::Format_ARGB32_Premultiplied ? AImage.convertToFormat(QImage::Format_ARGB32) : AImage;
  } else {
    bild = AImage.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (alpha && PngUndurchsichtig(bild))
      alpha = false;
  }
  const int kanaele = alpha ? 4 : 3;
  const int h = bild.height();

  // Strips of at least 64 rows; one per thread.
  int threads = AThreads > 0 ? AThreads : std::min(8, PngKerne());
  threads = std::max(1, std::min(threads, h / 64));
  std::vector<TPngStreifen> &streifen = D->Streifen;
  streifen.resize(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    streifen[size_t(i)].Von = int(int64_t(h) * i / threads);
    streifen[size_t(i)].Bis = int(int64_t(h) * (i + 1) / threads);
  }
  if (threads == 1) {
    PngStreifenPacken(bild, kanaele, true, streifen[0]);
  } else {
    std::vector<std::thread> arbeiter;
    arbeiter.reserve(size_t(threads - 1));
    for (int i = 1; i < threads; ++i)
      arbeiter.emplace_back([&, i] { PngStreifenPacken(bild, kanaele, i == threads - 1, streifen[size_t(i)]); });
    PngStreifenPacken(bild, kanaele, false, streifen[0]);
    for (std::thread &t : arbeiter)
      t.join();
  }

  std::vector<char> &idat = D->Idat;
  idat.clear();
  idat.push_back(char(0x78)); // zlib header: deflate, 32K window, fastest
  idat.push_back(char(0x01));
  uLong adler = 1;
  for (const TPngStreifen &s : streifen) {
    idat.insert(idat.end(), s.Daten.begin(), s.Daten.end());
    adler = adler32_combine(adler, s.Adler, z_off_t(s.RohLaenge));
  }
  const char adlerBytes[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
  idat.insert(idat.end(), adlerBytes, adlerBytes + 4);

  // The file goes into the kept array when the caller has let go of the previous one.
  constexpr qsizetype kStueck = 1 << 20;
  const qsizetype idatLaenge = qsizetype(idat.size());
  const qsizetype groesse = 8 + 25 + (idatLaenge + kStueck - 1) / kStueck * 12 + idatLaenge + 12;
  if (!D->Png.isDetached())
    D->Png = QByteArray();
  QByteArray &png = D->Png;
  png.resize(0);
  png.reserve(groesse);
  png.append("\x89PNG\r\n\x1a\n", 8);
  const uint32_t w = uint32_t(bild.width()), hh = uint32_t(h);
  const unsigned char kopf[13] = {uchar(w >> 24), uchar(w >> 16), uchar(w >> 8), uchar(w), uchar(hh >> 24), uchar(hh >> 16), uchar(hh >> 8), uchar(hh),
                                  8, uchar(alpha ? 6 : 2), 0, 0, 0};
  PngChunk(png, "IHDR", reinterpret_cast<const char *>(kopf), sizeof kopf);
  // Large IDAT chunks in pieces of 1 MiB, as readers expect no chunk near 2^31.
  for (qsizetype off = 0; off < idatLaenge; off += kStueck)
    PngChunk(png, "IDAT", idat.data() + off, size_t(std::min<qsizetype>(kStueck, idatLaenge - off)));
  PngChunk(png, "IEND", nullptr, 0);
  return png;
}

} // namespace kivReport
