/*
 * Builds the sRGB ICC profile as bytes in memory. The Icc helpers of the converter supply the
 * header and each tag's data, and one growing TIccWriter buffer takes the header, an empty tag
 * table and the padded blocks in turn. Table entries and the total size are patched in afterwards,
 * once the offsets are known.
 */
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

#include <cmath>

namespace kivPdf {

void TIccWriter::U32(uint32_t AValue)
{
  for (int shift = 24; shift >= 0; shift -= 8) Data.append(char((AValue >> shift) & 0xFF));
}

void TIccWriter::U16(uint16_t AValue)
{
  Data.append(char(AValue >> 8));
  Data.append(char(AValue & 0xFF));
}

void TIccWriter::Sig(const char *ASig) { Data.append(ASig, 4); }

// 0.9642 becomes 63190, written as 00 00 F6 D6; the step through int32_t keeps the
// two's-complement bits of a negative value.
void TIccWriter::S15(double AValue) { U32(static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(AValue * 65536.0)))); }

void TIccWriter::Pad4()
{
  while (Data.size() % 4) Data.append('\0');
}

// Overwrites in place, so the buffer must already reach AOffset + 4.
void TIccWriter::PutU32At(int AOffset, uint32_t AValue)
{
  for (int i = 0; i < 4; ++i) Data[AOffset + i] = char((AValue >> (24 - 8 * i)) & 0xFF);
}

QByteArray SrgbIccProfile()
{
  // The header and the tag data share the layout of the other built-in profiles; only the
  // assembly differs, because the three TRC tags point at one curve block.
  const QByteArray header = IccHeader("mntr", "RGB ", "XYZ ");
  const QByteArray desc = IccTextDescription("sRGB IEC61966-2.1");
  const QByteArray cprt = IccText("No copyright, use freely");
  const QByteArray wtpt = IccXyz(0.9642, 1.0, 0.8249);
  const QByteArray rXYZ = IccXyz(0.4360747, 0.2225045, 0.0139322);
  const QByteArray gXYZ = IccXyz(0.3850649, 0.7168786, 0.0971045);
  const QByteArray bXYZ = IccXyz(0.1430804, 0.0606169, 0.7141733);
  const QByteArray curve = IccSrgbCurve(1024);

  TIccWriter w;
  w.Data = header;
  w.U32(9);
  const int tableAt = static_cast<int>(w.Data.size());
  // Nine 12-byte entries are reserved from offset 132, so the first block starts at 240.
  for (int i = 0; i < 9 * 12; ++i) w.Data.append('\0');
  struct Block {
    const QByteArray *Data;
    uint32_t Offset = 0;
  } blocks[] = {{&desc}, {&cprt}, {&wtpt}, {&rXYZ}, {&gXYZ}, {&bXYZ}, {&curve}};
  for (Block &b : blocks) {
    b.Offset = static_cast<uint32_t>(w.Data.size());
    w.Data.append(*b.Data);
    w.Pad4();
  }
  const struct {
    const char *Sig;
    int Block;
  } tags[] = {{"desc", 0}, {"cprt", 1}, {"wtpt", 2}, {"rXYZ", 3}, {"gXYZ", 4},
              {"bXYZ", 5}, {"rTRC", 6}, {"gTRC", 6}, {"bTRC", 6}};
  for (int i = 0; i < 9; ++i) {
    const int at = tableAt + 12 * i;
    for (int j = 0; j < 4; ++j) w.Data[at + j] = tags[i].Sig[j];
    w.PutU32At(at + 4, blocks[tags[i].Block].Offset);
    // The entry holds the length without padding: cprt is listed with 33 bytes although it
    // occupies 36.
    w.PutU32At(at + 8, static_cast<uint32_t>(blocks[tags[i].Block].Data->size()));
  }
  w.PutU32At(0, static_cast<uint32_t>(w.Data.size()));
  return w.Data;
}

} // namespace kivPdf
