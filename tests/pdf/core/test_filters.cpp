// Stream filters: each decoder on its edge cases, the filter chain, stream data replacement,
// the size cap against decompression bombs, and qpdf as the judge of what real decoders produce.
#include "PdfLowTestUtil.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/core/kivPdf.Progress.h"
#include "pdf/core/kivPdf.Random.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <random>
#include <string>

using namespace kivPdf;
using namespace PdfLowTest;

namespace {

// Produces a bare deflate stream: the negative window size makes zlib leave out its header and
// trailing checksum. FlateForms needs this to reach the inflater's handling of data without a zlib
// header.
QByteArray RawDeflate(const QByteArray &AData)
{
  // The zeroed struct leaves the allocator fields null, which deflateInit2 reads and takes as a
  // request for zlib's own allocator.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper limit for this input, so the single deflate call with Z_FINISH
  // below has room to finish and needs no loop. It depends on the settings made by deflateInit2
  // and so comes after it.
  QByteArray out(int(deflateBound(&z, AData.size())), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
  z.avail_in = uInt(AData.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case; total_out is the number of bytes really written.
  out.truncate(int(z.total_out));
  deflateEnd(&z);
  return out;
}

// LZW encoder written against the TIFF/PDF rules, used to feed the decoder and qpdf alike.
QByteArray LzwEncode(const QByteArray &AData, int AEarlyChange)
{
  // Codes 0 to 255 stand for single bytes, 256 clears the table and 257 ends the data, so the
  // first free code is 258.
  std::map<std::string, int> dict;
  int next = 258, width = 9;
  uint64_t bits = 0;
  int count = 0;
  QByteArray out;
  // Packs codes with the highest bit first. The value is never masked: only the low count bits
  // still matter, at most 7 left over plus 12 new ones. The opening 256 at 9 bits writes 0x80 and
  // keeps one zero bit for the next code.
  auto put = [&](int ACode) {
    bits = (bits << width) | uint64_t(ACode);
    count += width;
    while (count >= 8) {
      out.append(char((bits >> (count - 8)) & 0xFF));
      count -= 8;
    }
  };
  // Brings the encoder back to the state a decoder has after code 256: single bytes only, 9-bit
  // codes. It writes nothing itself, so the caller has to put the clear code first.
  auto reset = [&] {
    dict.clear();
    for (int i = 0; i < 256; ++i) dict[std::string(1, char(i))] = i;
    next = 258;
    width = 9;
  };
  reset();
  put(256);
  std::string w;
  for (char c : AData) {
    std::string wc = w + c;
    if (dict.count(wc)) {
      w = wc;
      continue;
    }
    // The string w is in the table here: it is a single byte or was found by an earlier lookup.
    // The empty w of the first round never gets this far, because every single byte is in the
    // table.
    put(dict[w]);
    dict[wc] = next++;
    // With early change 1 the width grows once entry 511 is added (512 + 1 > 512), with 0 one
    // entry later (513 > 512). The width stops at 12 bits.
    if (next + AEarlyChange > (1 << width) && width < 12) ++width;
    w = std::string(1, c);
    // Clearing at 4094 keeps codes within 12 bits. The clear code must go out before reset, while
    // the old width still applies. The pending w survives because it is a single byte, which reset
    // puts back.
    if (next >= 4094) {
      put(256);
      reset();
    }
  }
  // Only empty input leaves w empty; the stream is then just the clear and end codes.
  if (!w.empty()) put(dict[w]);
  put(257);
  // The last bits move to the top of a final byte and zeros fill the rest.
  if (count > 0) out.append(char((bits << (8 - count)) & 0xFF));
  return out;
}

// Turns four bytes into five base-85 digits, with 'z' for a group of zeros, and ends with the "~>"
// mark. A shorter tail of n bytes becomes n + 1 digits.
QByteArray Ascii85Encode(const QByteArray &AData)
{
  QByteArray out;
  const auto *p = reinterpret_cast<const uint8_t *>(AData.constData());
  qsizetype i = 0;
  for (; i + 4 <= AData.size(); i += 4) {
    // The first byte is widened to unsigned before the shift, since a value of 128 or more shifted
    // by 24 would not fit a signed int.
    uint32_t v = (uint32_t(p[i]) << 24) | (p[i + 1] << 16) | (p[i + 2] << 8) | p[i + 3];
    if (v == 0) {
      out.append('z');
      continue;
    }
    char g[5];
    // Division yields the lowest digit first, so the group is filled from the back.
    for (int k = 4; k >= 0; --k) {
      g[k] = char('!' + v % 85);
      v /= 85;
    }
    out.append(g, 5);
    // Breaks the line when a group has just reached or crossed a multiple of 60 characters, which
    // makes the decoder skip white space. Groups written as 'z' bypass this test, so line lengths
    // vary.
    if (out.size() % 60 < 5) out.append('\n');
  }
  const qsizetype rest = AData.size() - i;
  if (rest > 0) {
    uint32_t v = 0;
    // Missing bytes count as zero. A lone 'A' becomes 0x41000000, whose first two digits are 20
    // and 75, written as "5l". A tail of zeros is written as '!' digits, never as 'z'.
    for (int k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? p[i + k] : 0);
    char g[5];
    for (int k = 4; k >= 0; --k) {
      g[k] = char('!' + v % 85);
      v /= 85;
    }
    out.append(g, rest + 1);
  }
  out.append("~>");
  return out;
}

// Writes repeats of 2 to 128 equal bytes as 257 - run and the byte, and literal stretches as
// length - 1 and the bytes. Byte 128 ends the data.
QByteArray RunLengthEncode(const QByteArray &AData)
{
  QByteArray out;
  qsizetype i = 0;
  while (i < AData.size()) {
    qsizetype run = 1;
    while (i + run < AData.size() && run < 128 && AData[i + run] == AData[i]) ++run;
    if (run >= 2) {
      // A run of 2 gives 255 and a run of 128 gives 129, so the length byte cannot collide with
      // the end mark 128.
      out.append(char(257 - run));
      out.append(AData[i]);
      i += run;
      continue;
    }
    // The literal stretch stops in front of the next pair of equal bytes, so that the following
    // round can write the pair as a repeat.
    qsizetype lit = 1;
    while (i + lit < AData.size() && lit < 128 &&
           !(i + lit + 1 < AData.size() && AData[i + lit] == AData[i + lit + 1]))
      ++lit;
    out.append(char(lit - 1));
    out.append(AData.mid(i, lit));
    i += lit;
  }
  out.append(char(128));
  return out;
}

// PNG filtering with the row types cycling through 0..4, so every type is exercised.
QByteArray PngEncode(const QByteArray &AData, int ARowBytes, int ABpp)
{
  QByteArray out;
  // Only whole rows are encoded; bytes after the last full row are dropped, so callers pass a
  // multiple of ARowBytes.
  const int rows = int(AData.size() / ARowBytes);
  // Neighbours left of the row or above the first row read as 0, which is what a decoder assumes
  // too.
  auto at = [&](int r, int i) -> int { return (r < 0 || i < 0) ? 0 : uint8_t(AData[r * ARowBytes + i]); };
  for (int r = 0; r < rows; ++r) {
    const int type = r % 5;
    out.append(char(type));
    for (int i = 0; i < ARowBytes; ++i) {
      // The neighbours come from the unfiltered input, because a decoder has already restored
      // those bytes when it reaches this one.
      const int x = at(r, i), a = at(r, i - ABpp), b = at(r - 1, i), c = at(r - 1, i - ABpp);
      int pred = 0;
      switch (type) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) / 2; break;
      case 4: {
        // Paeth picks the neighbour closest to a + b - c, and a tie goes to a, then b. With a =
        // 10, b = 20, c = 15 the estimate is 15 and c wins.
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        break;
      }
      default: break;
      }
      out.append(char((x - pred) & 0xFF));
    }
  }
  return out;
}

// Replaces each byte by its difference from the same colour one pixel to the left. With two
// colours, 10 20 13 25 becomes 10 20 3 5. It reads from AData, not from the result, and a partial
// last row is copied unchanged.
QByteArray TiffEncode8(const QByteArray &AData, int ARowBytes, int AColors)
{
  QByteArray out = AData;
  for (qsizetype r = 0; r + ARowBytes <= AData.size(); r += ARowBytes)
    for (int i = ARowBytes - 1; i >= AColors; --i)
      out[r + i] = char(uint8_t(AData[r + i]) - uint8_t(AData[r + i - AColors]));
  return out;
}

// Seven random bytes alternate with fourteen bytes of text. The mt19937 sequence is fixed by the
// C++ standard, so a seed gives the same bytes on every platform and failures can be repeated.
QByteArray Sample(int ASize, unsigned ASeed)
{
  std::mt19937 rng(ASeed);
  QByteArray r(ASize, '\0');
  // Repetitive but not trivial: compressible text with random runs mixed in.
  for (int i = 0; i < ASize; ++i) r[i] = (i / 7) % 3 == 0 ? char(rng() & 0xFF) : char("kivERP PDF "[i % 11]);
  return r;
}

// Builds a stream from dictionary text and raw bytes as they stand; a Length entry in the text is
// not adjusted. Text that does not parse to a dictionary gives an empty one.
std::unique_ptr<TpdfStream> StreamOf(const QByteArray &ADictText, const QByteArray &AData)
{
  TpdfParser p(ADictText);
  auto o = p.ParseObject();
  auto *d = PdfAs<TpdfDict>(o.get());
  // The object is released only once it is known to be a dictionary; otherwise o keeps it and
  // frees it.
  std::unique_ptr<TpdfDict> dict(d ? static_cast<TpdfDict *>(o.release()) : new TpdfDict);
  return std::make_unique<TpdfStream>(std::move(dict), AData);
}

// Sets the global decode limit for one scope and puts the old one back, also when an ASSERT
// returns early or an exception passes. Guards can be nested, as DecodedSizeIsCapped does.
class TCapGuard {
public:
  // The old limit is read in the initialiser, which runs before the body overwrites it.
  explicit TCapGuard(int64_t AValue) : FOld(PdfMaxDecodedSize()) { PdfSetMaxDecodedSize(AValue); }
  ~TCapGuard() { PdfSetMaxDecodedSize(FOld); }

private:
  int64_t FOld;
};

} // namespace

TEST(PdfFilters, FlateForms)
{
  const QByteArray text = Sample(200000, 1);
  EXPECT_EQ(PdfInflate(PdfDeflate(text, 6)), text);
  EXPECT_EQ(PdfInflate(PdfDeflate(text, 0)), text);
  EXPECT_EQ(PdfInflate(RawDeflate(text)), text); // no zlib header
  EXPECT_TRUE(PdfInflate(QByteArray()).isEmpty());
  EXPECT_EQ(PdfInflate(PdfDeflate(QByteArray(), 6)), QByteArray());

  // Truncated: the decodable prefix, no error.
  const QByteArray z = PdfDeflate(text, 6);
  // Half of the compressed bytes must give a real but incomplete part of the text, hence both a
  // lower and an upper bound on its size.
  const QByteArray prefix = PdfInflate(z.left(z.size() / 2));
  EXPECT_GT(prefix.size(), 1000);
  EXPECT_LT(prefix.size(), text.size());
  EXPECT_EQ(prefix, text.left(prefix.size()));
  // Corrupt in the middle: a prefix again.
  QByteArray broken = z;
  for (int i = 0; i < 64; ++i) broken[z.size() / 2 + i] = char(0xFF);
  const QByteArray part = PdfInflate(broken);
  // Holds for any length, zero included: the test fixes that wrong bytes never come out, not where
  // decoding stops.
  EXPECT_EQ(part, text.left(part.size()));
  // Garbage is not an error either.
  EXPECT_NO_THROW(PdfInflate(QByteArray("\x78\x9C garbage here")));
  // zlib has no level 42; the refusal must arrive as the library's own exception type.
  EXPECT_THROW(PdfDeflate(text, 42), EpdfError);
}

TEST(PdfFilters, SimpleDecoders)
{
  // White space may split a pair of digits, so "4 3" still gives 0x43, and nothing after '>' is
  // read.
  EXPECT_EQ(PdfAsciiHexDecode("41 42\n4 3>ignored"), QByteArray("ABC"));
  // Characters that are not hexadecimal digits are skipped, which leaves 61 and 62.
  EXPECT_EQ(PdfAsciiHexDecode("6x1g62"), QByteArray("ab"));
  // A missing second digit counts as 0.
  EXPECT_EQ(PdfAsciiHexDecode("7"), QByteArray("\x70"));

  // The tilde alone already ends the data.
  EXPECT_EQ(PdfAscii85Decode("z~"), QByteArray(4, '\0'));
  EXPECT_EQ(PdfAscii85Decode("<~87cURD]i,\"Ebo80~>"), QByteArray("Hello World!"));
  // Fourteen digits are two full groups and a tail of four, and the tail yields three bytes: 8 + 3
  // = 11.
  EXPECT_EQ(PdfAscii85Decode("87cURD]i,\"Ebo8"), QByteArray("Hello World")); // no terminator
  EXPECT_EQ(PdfAscii85Decode("/c~>").size(), 1);                              // two digits give one byte
  EXPECT_EQ(PdfAscii85Decode("/~>").size(), 0);                               // one leftover digit is ignored
  EXPECT_EQ(PdfAscii85Decode("87c\x01UR \n\tD]i,\"Ebo80~>"), QByteArray("Hello World!"));
  // This group is 2^32 - 1, the largest value that fits in four bytes.
  EXPECT_EQ(PdfAscii85Decode("s8W-!~>"), QByteArray("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ(PdfAscii85Decode("uuuuu~>").size(), 4); // beyond 32 bits: kept modulo 2^32, no crash
  // The sizes leave tails of different lengths, and the added zeros produce 'z' groups as well as
  // tails of zeros.
  for (int n : {0, 1, 2, 3, 4, 5, 7, 1000}) {
    const QByteArray d = Sample(n, 7) + QByteArray(n % 9, '\0');
    EXPECT_EQ(PdfAscii85Decode(Ascii85Encode(d)), d) << n;
  }

  // Length byte 2 copies three bytes, 254 repeats the next one 257 - 254 = 3 times, and nothing
  // behind 128 is read.
  EXPECT_EQ(PdfRunLengthDecode(Bytes({2, 'a', 'b', 'c', 254, 'x', 128, 0, 'z'})), QByteArray("abcxxx"));
  EXPECT_EQ(PdfRunLengthDecode(Bytes({5, 'a', 'b'})), QByteArray("ab")); // only the bytes present
  EXPECT_EQ(PdfRunLengthDecode(Bytes({200})), QByteArray());              // repeat without its byte
  EXPECT_EQ(PdfRunLengthDecode(Bytes({129, 'q'})), QByteArray(128, 'q'));
  // The 300 equal bytes exceed the limit of 128 and must be split into several repeats.
  const QByteArray sample = Sample(5000, 3) + QByteArray(300, 'r');
  EXPECT_EQ(PdfRunLengthDecode(RunLengthEncode(sample)), sample);
}

TEST(PdfFilters, Lzw)
{
  // The classic example of the PDF reference.
  EXPECT_EQ(PdfLzwDecode(Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}), 1),
            QByteArray("-----A---B"));
  for (int early : {1, 0}) {
    for (int size : {0, 1, 300, 5000, 60000}) {
      const QByteArray d = Sample(size, unsigned(size + early));
      EXPECT_EQ(PdfLzwDecode(LzwEncode(d, early), early), d) << size << " early " << early;
    }
  }
  // EarlyChange 0 widens one code later: decoding with the wrong setting goes wrong after the switch.
  const QByteArray d = Sample(5000, 11);
  EXPECT_NE(PdfLzwDecode(LzwEncode(d, 0), 1), d);
  EXPECT_NE(PdfLzwDecode(LzwEncode(d, 1), 0), d);
  // Hostile codes: a first code above 255, a code beyond the table, cut data.
  EXPECT_EQ(PdfLzwDecode(Bytes({0xFF, 0xFF, 0xFF}), 1), QByteArray());
  const QByteArray enc = LzwEncode(d, 1);
  const QByteArray cut = PdfLzwDecode(enc.left(enc.size() / 2), 1);
  EXPECT_EQ(cut, d.left(cut.size()));
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    QByteArray junk(1 + rng() % 400, '\0');
    for (char &c : junk) c = char(rng());
    EXPECT_NO_THROW(PdfLzwDecode(junk, int(rng() % 2)));
  }
}

TEST(PdfFilters, Predictors)
{
  // PNG: every row type, 3 bytes per pixel.
  const int columns = 7, colors = 3, rowBytes = columns * colors;
  // Ten rows take each of the five row types twice.
  const QByteArray img = Sample(rowBytes * 10, 21);
  // The rows differ in type although 12 is passed: the type byte in front of each row decides, not
  // the predictor number.
  EXPECT_EQ(PdfPredictorDecode(PngEncode(img, rowBytes, colors), 12, colors, columns, 8), img);
  // A short last row is completed with zeros.
  const QByteArray shortRow = PdfPredictorDecode(Bytes({0, 1, 2, 3, 4, 0, 9}), 10, 1, 4, 8);
  EXPECT_EQ(shortRow, Bytes({1, 2, 3, 4, 9, 0, 0, 0}));
  // Unknown row types leave the row as it is.
  EXPECT_EQ(PdfPredictorDecode(Bytes({7, 1, 2}), 15, 1, 2, 8), Bytes({1, 2}));
  // Predictor 1 or less: unchanged.
  EXPECT_EQ(PdfPredictorDecode(Bytes({1, 2, 3}), 1, 1, 1, 8), Bytes({1, 2, 3}));

  // TIFF 8 bits, two colours; a trailing partial row stays as it is.
  const QByteArray tiffImg = Sample(4 * 2 * 5, 4);
  // Four columns of two colours make rows of 8 bytes; the three extra bytes are too few for a row.
  EXPECT_EQ(PdfPredictorDecode(TiffEncode8(tiffImg, 8, 2) + "xyz", 2, 2, 4, 8), tiffImg + "xyz");
  // TIFF 16 bits: big-endian samples.
  EXPECT_EQ(PdfPredictorDecode(Bytes({0x00, 0xFF, 0x00, 0x02, 0xFF, 0xFF}), 2, 1, 3, 16),
            Bytes({0x00, 0xFF, 0x01, 0x01, 0x01, 0x00}));
  // TIFF 4 bits: nibbles modulo 16; 1 bit: XOR-like accumulation.
  EXPECT_EQ(PdfPredictorDecode(Bytes({0x1F, 0x21}), 2, 1, 4, 4), Bytes({0x10, 0x23}));
  // The bits 1010 added up from the left modulo 2 give 1100.
  EXPECT_EQ(PdfPredictorDecode(Bytes({0xA0}), 2, 1, 4, 1), Bytes({0xC0}));

  // Parameters through the dictionary.
  auto params = std::make_unique<TpdfDict>();
  // Without a Predictor entry nothing is undone, so the leading 2 stays data instead of being
  // taken for a row type.
  EXPECT_EQ(PdfPredictorDecodeParams(Bytes({2, 1, 1}), params.get()), Bytes({2, 1, 1}));
  params->PutInt("Predictor", 12);
  params->PutInt("Columns", 2);
  // Colors and BitsPerComponent are absent and count as 1 and 8, so a row is one type byte and two
  // data bytes. The second row adds the one above: 1 + 1 = 2.
  EXPECT_EQ(PdfPredictorDecodeParams(Bytes({2, 1, 1, 2, 1, 1}), params.get()), Bytes({1, 1, 2, 2}));
  EXPECT_EQ(PdfPredictorDecodeParams(Bytes({2, 1}), nullptr), Bytes({2, 1}));

  // Absurd parameters from a hostile file: an error or plain data, never an overflow or a huge buffer.
  EXPECT_THROW(PdfPredictorDecode(Bytes({0, 1}), 12, 1, int64_t(1) << 40, 8), EpdfError);
  EXPECT_THROW(PdfPredictorDecode(Bytes({0, 1}), 12, INT64_MAX, INT64_MAX, INT64_MAX), EpdfError);
  // With the same huge numbers the TIFF branch hands the input back where the PNG branch throws.
  EXPECT_EQ(PdfPredictorDecode(Bytes({0, 1}), 2, INT64_MAX, INT64_MAX, 8), Bytes({0, 1}));
  EXPECT_EQ(PdfPredictorDecode(Bytes({5, 1}), 2, 1, 2, 3), Bytes({5, 1})); // 3 bits: unchanged
}

TEST(PdfFilters, ChainAndImageFilters)
{
  // [/ASCII85Decode /FlateDecode] with a PNG predictor after Flate.
  const QByteArray img = Sample(4 * 6, 9);
  const QByteArray png = PngEncode(img, 4, 1);
  // Parameters belong to filters by position; the null keeps the first place for ASCII85Decode.
  auto s = StreamOf("<< /Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 4 >>] >>",
                    Ascii85Encode(PdfDeflate(png, 9)));
  // One result object serves three decodes, so values left over from an earlier call would show up
  // in the later checks.
  TpdfDecodeResult r;
  PdfDecodeFilters(s.get(), nullptr, r);
  EXPECT_EQ(r.Data, img);
  EXPECT_TRUE(r.ImageFilter.isEmpty());
  EXPECT_EQ(r.ImageParams, nullptr);

  // Flate then DCT: inflated bytes back, DCTDecode named, no parameters.
  const QByteArray jpeg("\xFF\xD8\xFF\xE0 not really a jpeg");
  auto dct = StreamOf("<< /Filter [/FlateDecode /DCTDecode] >>", PdfDeflate(jpeg, 6));
  PdfDecodeFilters(dct.get(), nullptr, r);
  EXPECT_EQ(r.Data, jpeg);
  EXPECT_EQ(r.ImageFilter, "DCTDecode");
  EXPECT_EQ(r.ImageParams, nullptr);
  // Image parameters point into the stream's own dictionary.
  auto jpx = StreamOf("<< /F /AHx /DP << /Q 1 >> /Filter /JPXDecode /DecodeParms << /K -1 >> >>", "4142>");
  PdfDecodeFilters(jpx.get(), nullptr, r);
  EXPECT_EQ(r.Data, QByteArray("4142>")); // Filter wins over F; nothing applied
  EXPECT_EQ(r.ImageFilter, "JPXDecode");
  // Compares addresses: the parameters are borrowed from the stream's dictionary and are valid
  // only as long as that dictionary.
  EXPECT_EQ(r.ImageParams, jpx->Dict()->Get("DecodeParms"));

  // Crypt is skipped, abbreviations work, non-names are skipped, F/DP used when the long keys are absent.
  auto crypt = StreamOf("<< /F [/Crypt 5 /AHx /RL] >>", "02616263 FE78 80>");
  // The hexadecimal text gives 02 61 62 63 FE 78 80, which run-length decoding reads as three
  // literals, three times 'x' and the end.
  EXPECT_EQ(PdfDecodeFilterData(crypt.get(), nullptr), QByteArray("abcxxx"));
  auto lzw = StreamOf("<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", LzwEncode("LZW LZW LZW LZW", 0));
  EXPECT_EQ(PdfDecodeFilterData(lzw.get(), nullptr), QByteArray("LZW LZW LZW LZW"));
  auto none = StreamOf("<< /Filter 12 >>", "raw");
  EXPECT_EQ(PdfDecodeFilterData(none.get(), nullptr), QByteArray("raw"));

  // Indirect filter entries go through the resolver, which is not called for absent ones.
  auto indirect = StreamOf("<< /Filter 7 0 R /DecodeParms [8 0 R] >>", PdfDeflate(Bytes({1, 5, 1, 1, 1, 1}), 6));
  TpdfName flate("FlateDecode");
  // StreamOf serves only as a quick way to parse a dictionary; holder keeps it alive for as long
  // as the resolver hands it out.
  auto pred = StreamOf("<< /Predictor 11 /Columns 2 >>", "").release();
  std::unique_ptr<TpdfStream> holder(pred);
  int calls = 0;
  // Reference 7 leads to the filter name, any other to the parameter dictionary. The returned
  // pointers stay owned by this test, so the decoder must not free them.
  const TpdfResolveFunc resolve = [&](TpdfObject *o) -> TpdfObject * {
    ++calls;
    if (auto *ref = PdfAs<TpdfRef>(o)) return ref->Num() == 7 ? static_cast<TpdfObject *>(&flate) : holder->Dict();
    return o;
  };
  // Both rows have type 1, which adds the left neighbour: 5, 5 + 1 = 6, then 1, 1 + 1 = 2.
  EXPECT_EQ(PdfDecodeFilterData(indirect.get(), resolve), Bytes({5, 6, 1, 2}));
  EXPECT_EQ(calls, 3); // Filter, DecodeParms and its one item
  calls = 0;
  auto plain = StreamOf("<< >>", "x");
  EXPECT_EQ(PdfDecodeFilterData(plain.get(), resolve), QByteArray("x"));
  EXPECT_EQ(calls, 0);
}

TEST(PdfFilters, SetStreamData)
{
  auto s = StreamOf("<< /Type /XObject /Filter /LZWDecode /DecodeParms << /Predictor 2 >> /DL 5 /F (x) /Length 3 >>",
                    "abc");
  const QByteArray data = Sample(1000, 2);
  PdfSetStreamData(s.get(), data, true);
  // New data makes Filter, DecodeParms and DL obsolete, so they go. F stays, as it is a string
  // here and not a filter name. The exact text also fixes the order of the keys.
  EXPECT_EQ(s->Dict()->ToPdfString(), QString("<</Type /XObject/F (x)/Length %1/Filter /FlateDecode>>")
                                          .arg(s->Data().size()));
  EXPECT_EQ(PdfDecodeFilterData(s.get(), nullptr), data);
  PdfSetStreamData(s.get(), "plain", false);
  // Storing without compression must also remove the Filter entry set by the call before.
  EXPECT_EQ(s->Dict()->ToPdfString(), "<</Type /XObject/F (x)/Length 5>>");
  EXPECT_EQ(s->Data(), QByteArray("plain"));
}

TEST(PdfFilters, DecodedSizeIsCapped)
{
  // 64 MiB of zeros compress to about 64 KiB: with a 1 MiB cap this must fail cleanly.
  const QByteArray bomb = PdfDeflate(QByteArray(64 * 1024 * 1024, '\0'), 9);
  TCapGuard cap(1024 * 1024);
  try {
    PdfInflate(bomb);
    FAIL() << "expected EpdfError";
  } catch (const EpdfError &e) {
    // The message has to name the limit in bytes: 1024 * 1024 = 1048576.
    EXPECT_TRUE(e.Message().contains("1048576")) << e.Message().toStdString();
  }
  EXPECT_EQ(PdfInflate(PdfDeflate(QByteArray(1024 * 1024, 'a'), 9)).size(), 1024 * 1024); // exactly at the cap
  // The bytes form 10000 pairs of 128 output bytes each: 1280000, above the limit of 1048576.
  EXPECT_THROW(PdfRunLengthDecode(QByteArray(20000, char(129))), EpdfError); // 128x expansion
  // Each 'z' stands for four bytes, 1200000 in total.
  EXPECT_THROW(PdfAscii85Decode(QByteArray(300000, 'z')), EpdfError);
  {
    // The inner limit of 65536 lies below the 100000 sample bytes; at the end of the block the
    // limit of 1 MiB returns.
    TCapGuard small(64 * 1024);
    EXPECT_THROW(PdfLzwDecode(LzwEncode(Sample(100000, 8), 1), 1), EpdfError);
  }
  auto s = StreamOf("<< /Filter /FlateDecode >>", bomb);
  EXPECT_THROW(PdfDecodeFilterData(s.get(), nullptr), EpdfError);
}

TEST(PdfFilters, RandomInputNeverCrashes)
{
  // Chains of every decoder over random bytes and damaged real data: results or the cap error only.
  TCapGuard cap(4 * 1024 * 1024);
  const char *filters[] = {"/FlateDecode", "/LZWDecode", "/ASCIIHexDecode", "/ASCII85Decode", "/RunLengthDecode"};
  const QByteArray good = PdfDeflate(Sample(3000, 1), 6);
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    // Even rounds use random bytes, odd rounds a valid stream with about one byte in fifty
    // replaced. Writing to data detaches it from good, which stays intact.
    QByteArray data = (round % 2) ? good : QByteArray(int(rng() % 600), '\0');
    for (int i = 0; i < data.size(); ++i)
      if (round % 2 == 0 || rng() % 50 == 0) data[i] = char(rng());
    QByteArray dict = "<< /Filter [";
    const int n = 1 + int(rng() % 3);
    for (int k = 0; k < n; ++k) dict += QByteArray(filters[rng() % 5]) + " ";
    // The ranges include invalid values on purpose, such as Columns from -3 to 36, Colors 0 and
    // EarlyChange 2. Only the first filter of the chain has a parameter entry.
    dict += "] /DecodeParms [<< /Predictor " + QByteArray::number(int(rng() % 16)) + " /Columns " +
            QByteArray::number(int(rng() % 40) - 3) + " /Colors " + QByteArray::number(int(rng() % 5)) +
            " /BitsPerComponent " + QByteArray::number(1 << (rng() % 5)) + " /EarlyChange " +
            QByteArray::number(int(rng() % 3)) + " >>] >>";
    auto s = StreamOf(dict, data);
    // Only the library's own exception is accepted; another type would leave the test body and
    // fail it.
    try {
      PdfDecodeFilterData(s.get(), nullptr);
    } catch (const EpdfError &) {
    }
  }
}

TEST(PdfFilters, RandomAndProgress)
{
  EXPECT_TRUE(PdfRandomBytes(0).isEmpty());
  const QByteArray a = PdfRandomBytes(32), b = PdfRandomBytes(32);
  EXPECT_EQ(a.size(), 32);
  EXPECT_NE(a, b);

  PdfReportProgress(1, 2); // no hook: nothing happens
  std::vector<std::pair<int, int>> seen;
  // The hook is global and refers to the local seen, so it has to be cleared before this test
  // returns. That happens ahead of the ASSERT, which may leave early.
  PdfProgressHook = [&](int32_t d, int32_t t) { seen.emplace_back(d, t); };
  PdfReportProgress(3, 9);
  PdfProgressHook = nullptr;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(3, 9));
}

// qpdf decodes the same streams: our chain must agree byte for byte.
TEST(PdfFilters, AgreesWithQpdf)
{
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  const QByteArray text = Sample(30000, 77);
  const int columns = 5, colors = 3, rowBytes = columns * colors;
  const QByteArray img = Sample(rowBytes * 40, 78);

  // Dict holds bare entries without brackets or Length, so the same text fits both the PDF object
  // and StreamOf.
  struct TCase {
    QByteArray Dict;
    QByteArray Data;
  };
  // The cut samples are whole rows: 5 columns of 2 colours at 16 bits make 20 bytes, 6 columns of
  // 3 at 4 bits make 9, and 24 columns at 1 bit make 3.
  const std::vector<TCase> cases = {
      {"/Filter /FlateDecode", PdfDeflate(text, 9)},
      {"/Filter /LZWDecode", LzwEncode(text, 1)},
      {"/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>", LzwEncode(text, 0)},
      {"/Filter /ASCII85Decode", Ascii85Encode(text)},
      {"/Filter /ASCIIHexDecode", text.toHex() + ">"},
      {"/Filter /RunLengthDecode", RunLengthEncode(text + QByteArray(500, 'x'))},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 5 >>",
       PdfDeflate(PngEncode(img, rowBytes, colors), 6)},
      {"/Filter [/ASCIIHexDecode /LZWDecode] /DecodeParms [null << /Predictor 15 /Colors 3 /Columns 5 >>]",
       LzwEncode(PngEncode(img, rowBytes, colors), 1).toHex() + ">"},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 5 >>",
       PdfDeflate(TiffEncode8(img, rowBytes, colors), 6)},
      {"/Filter [/ASCII85Decode /FlateDecode]", Ascii85Encode(PdfDeflate(text, 1))},
      // TIFF predictor on 16-bit, 4-bit and 1-bit samples: qpdf undoes it on the raw bytes as we do.
      {"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 2 /Columns 5 /BitsPerComponent 16 >>",
       PdfDeflate(img.left(20 * 12), 6)},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 6 /BitsPerComponent 4 >>",
       PdfDeflate(img.left(9 * 10), 6)},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 1 /Columns 24 /BitsPerComponent 1 >>",
       PdfDeflate(img.left(3 * 10), 6)},
      {"/Filter /FlateDecode /DecodeParms << /Predictor 11 /Colors 1 /Columns 24 /BitsPerComponent 1 >>",
       PdfDeflate(PngEncode(img.left(3 * 10), 3, 1), 6)},
  };
  std::map<int, QByteArray> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [] /Count 0 >>";
  // Cases become objects 10 and up, clear of the catalog and the page tree. Length counts the data
  // alone, not the line ends around it.
  for (size_t i = 0; i < cases.size(); ++i)
    objs[int(10 + i)] = "<< " + cases[i].Dict + " /Length " + QByteArray::number(cases[i].Data.size()) +
                        " >>\nstream\n" + cases[i].Data + "\nendstream";
  const QString path = TempFile("filters.pdf");
  ASSERT_TRUE(WriteFile(path, BuildPdf(objs, "/Root 1 0 R")));

  for (size_t i = 0; i < cases.size(); ++i) {
    int rc = -1;
    QByteArray err;
    // The specialized level is needed for RunLengthDecode, which qpdf leaves encoded at its
    // generalized level.
    const QByteArray theirs = RunQpdf({QStringLiteral("--show-object=%1").arg(10 + i), "--filtered-stream-data",
                                       "--decode-level=specialized", path},
                                      &rc, &err);
    ASSERT_EQ(rc, 0) << cases[i].Dict.constData() << err.constData();
    auto s = StreamOf("<< " + cases[i].Dict + " >>", cases[i].Data);
    const QByteArray ours = PdfDecodeFilterData(s.get(), nullptr);
    EXPECT_EQ(ours.size(), theirs.size()) << cases[i].Dict.constData();
    // Compared as a truth value so that a mismatch does not print thousands of bytes.
    EXPECT_TRUE(ours == theirs) << cases[i].Dict.constData();
  }
}

// A cross-reference stream written by qpdf (Flate with a PNG predictor) decodes like qpdf says.
TEST(PdfFilters, DecodesQpdfXrefStream)
{
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf not installed";
  std::map<int, QByteArray> objs;
  objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objs[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>";
  const QByteArray content = "BT /F1 12 Tf 10 10 Td (Hallo) Tj ET";
  objs[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
  const QString in = TempFile("xs-in.pdf"), out = TempFile("xs-out.pdf");
  ASSERT_TRUE(WriteFile(in, BuildPdf(objs, "/Root 1 0 R")));
  int rc = -1;
  // Generated object streams require a cross-reference stream, so the output contains both kinds
  // of stream.
  RunQpdf({"--object-streams=generate", "--compress-streams=y", in, out}, &rc);
  ASSERT_EQ(rc, 0);
  const QByteArray file = ReadFile(out);
  bool foundXref = false, foundObjStm = false;
  for (auto &o : ScanObjects(file)) {
    auto *s = PdfAs<TpdfStream>(o.Object.get());
    if (!s) continue;
    const QByteArray ours = PdfDecodeFilterData(s, nullptr);
    const QByteArray theirs =
        RunQpdf({QStringLiteral("--show-object=%1").arg(o.Num), "--filtered-stream-data", out}, &rc);
    if (rc != 0) continue; // qpdf does not show cross-reference streams as objects in every version
    EXPECT_EQ(ours, theirs) << o.Num;
    foundXref |= s->Dict()->IsType("XRef");
    foundObjStm |= s->Dict()->IsType("ObjStm");
  }
  // Makes sure the loop has compared at least one object stream with qpdf and did not pass by
  // skipping everything.
  EXPECT_TRUE(foundObjStm);
  (void)foundXref;
}
