#pragma once
// PDF/A conversion helpers. For now the MIME table by file extension and the MIME syntax test
// that embedded files use when a file's type has to be derived.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace kivPdf {

// By the lower-cased extension of the file name part; application/octet-stream when unknown.
QString PdfMimeTypeFromFileName(const QString &AFileName);
// type "/" subtype, both non-empty, one slash only, no blank anywhere.
bool IsValidMimeType(const QString &AText);

} // namespace kivPdf

namespace kivPdf {

// Big-endian byte writer of the Gray and CMYK profiles.
struct TIcc {
  QByteArray Data;
  void U8(uint8_t AValue);
  void U16(uint16_t AValue);
  void U32(uint32_t AValue);
  void Sig(const char *ASig);
  void S15(double AValue); // s15Fixed16Number, ties to even
  void Zero(int ACount);
};

struct TIccTag {
  const char *Sig;
  QByteArray Data;
};

// The 128-byte ICC v2.1 header of the built-in profiles (size field left 0).
QByteArray IccHeader(const char *AClass, const char *ASpace, const char *APcs);
QByteArray IccTextDescription(const char *AText);
QByteArray IccText(const char *AText);
QByteArray IccXyz(double AX, double AY, double AZ);
// curveType sampling the sRGB decoding function at AEntries points.
QByteArray IccSrgbCurve(int AEntries);
// Header, tag table, then the blocks in tag order on 4-byte boundaries; a block equal to an earlier
// one is stored once and shared.
QByteArray IccAssemble(const char *AClass, const char *ASpace, const char *APcs, const QList<TIccTag> &ATags);

QByteArray GrayIccProfile(); // 876 bytes
QByteArray CmykIccProfile(); // 43,376 bytes

// The generic press: sRGB bytes of CMYK grid points (9 per ink), index ((c*9+m)*9+y)*9+k.
constexpr int CmykToRgbCount = 6561;
extern const uint8_t CmykToRgbTable[CmykToRgbCount][3];

// ICC header test for profiles found in documents: device class, colour space and major version
// for the PDF/A part; AColorSpace receives the four-character colour space (empty below 128 bytes).
bool IccProfileUsable(const QByteArray &AProfile, int APart, bool AForOutputIntent, QString &AColorSpace);

} // namespace kivPdf
