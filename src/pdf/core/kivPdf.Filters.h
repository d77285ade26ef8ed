#pragma once
// Decoders of the PDF stream filters, the filter-chain driver and the replacement of stream
// data. Image codecs are not decoded: the chain stops there and hands back the encoded bytes.
#include "pdf/core/kivPdf.Objects.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace kivPdf {

struct TpdfDecodeResult {
  QByteArray Data;
  // First filter that was not applied (an image codec or an unknown name); empty when all were.
  QString ImageFilter;
  // That filter's parameters: a pointer into the stream's own DecodeParms, not owned.
  TpdfDict *ImageParams = nullptr;
};

// Growable output buffer of the decoders: doubles when full, never shrinks until Done.
struct TByteBuilder {
  QByteArray Data;
  int64_t Count = 0;
  void Init(int64_t ACapacity);
  void Add(uint8_t AByte) {
    if (Count >= Data.size()) Grow(Count + 1);
    reinterpret_cast<uint8_t *>(Data.data())[Count++] = AByte;
  }
  void AddBytes(const char *ABytes, int64_t ACount);
  void AddBytes(const QByteArray &ABytes, int64_t AStart, int64_t ACount);
  QByteArray Done();
  void Grow(int64_t ANeeded);
};

using TpdfResolveFunc = std::function<TpdfObject *(TpdfObject *AObject)>;

// Upper bound for the size of any decoded stream: a few bytes of Flate or LZW can claim gigabytes.
// Decoding beyond it raises EpdfError instead of exhausting memory.
int64_t PdfMaxDecodedSize();
void PdfSetMaxDecodedSize(int64_t AValue);
constexpr int64_t PdfDefaultMaxDecodedSize = int64_t(512) * 1024 * 1024;

void PdfDecodeFilters(const TpdfStream *AStream, const TpdfResolveFunc &AResolve, TpdfDecodeResult &AResult);
QByteArray PdfDecodeFilterData(const TpdfStream *AStream, const TpdfResolveFunc &AResolve);
void PdfSetStreamData(TpdfStream *AStream, const QByteArray &AData, bool ACompress);

QByteArray PdfInflate(const QByteArray &AData);
QByteArray PdfDeflate(const QByteArray &AData, int ALevel);
QByteArray PdfLzwDecode(const QByteArray &AData, int AEarlyChange);
QByteArray PdfAsciiHexDecode(const QByteArray &AData);
QByteArray PdfAscii85Decode(const QByteArray &AData);
QByteArray PdfRunLengthDecode(const QByteArray &AData);
QByteArray PdfPredictorDecode(const QByteArray &AData, int64_t APredictor, int64_t AColors, int64_t AColumns,
                              int64_t ABitsPerComponent);
QByteArray PdfPredictorDecodeParams(const QByteArray &AData, const TpdfDict *AParams);

} // namespace kivPdf
