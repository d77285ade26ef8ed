#pragma once
// PDF/A facade. For now the built-in sRGB profile and its byte writer; conversion and validation
// entries join later.
#include <QByteArray>

#include <cstdint>

namespace kivPdf {

// Big-endian byte writer of the sRGB profile.
struct TIccWriter {
  QByteArray Data;
  void U32(uint32_t AValue);
  void U16(uint16_t AValue);
  void Sig(const char *ASig); // four ASCII characters
  void S15(double AValue);    // s15Fixed16Number, ties to even
  void Pad4();
  void PutU32At(int AOffset, uint32_t AValue);
};

// ICC v2.1 display profile of sRGB (2,524 bytes), built on every call.
QByteArray SrgbIccProfile();

} // namespace kivPdf
