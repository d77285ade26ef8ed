// libFuzzer entry: arbitrary content for the nine barcode encoders and arbitrary values for the
// chart drawing. Encoder errors (EkrBarcodeError) are expected results; a crash, a sanitizer
// report or another exception type is a finding. Chart boxes stay within the model's length
// range, as every box from a report does; values, counts, types and font sizes are free.
#include "report/render/kivReport.Rendering.Barcodes.h"
#include "report/render/kivReport.Rendering.Charts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace kivReport;

namespace {

struct TFzReader {
  const uint8_t *Data;
  size_t Size;
  size_t Pos = 0;
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  double Double()
  {
    double d = 0;
    uint8_t buf[8] = {};
    for (uint8_t &b : buf)
      b = Byte();
    std::memcpy(&d, buf, 8);
    return d;
  }
  int64_t Length()
  {
    int64_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = (v << 8) | Byte();
    return v % 5000001 - (Byte() & 1 ? 0 : 2500000);
  }
};

void FzBarcode(const uint8_t *AData, size_t ASize)
{
  const int type = AData[0] % 9;
  const QByteArray raw(reinterpret_cast<const char *>(AData + 2), int(ASize - 2));
  const QString content = (AData[1] & 1) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
  try {
    if (type == int(TkrBarcodeType::btQr)) {
      const TkrQrMatrix m = KrQrMatrix(content, TkrQrLevel((AData[1] >> 1) % 4));
      if (m.size() < 21 || m.size() > 177 || m.size() != m[0].size())
        __builtin_trap();
    } else {
      const TkrBarcode1D p = KrBarcodePattern(TkrBarcodeType(type), content);
      if (p.Modules.isEmpty() || (!p.Guards.isEmpty() && p.Guards.size() != p.Modules.size()))
        __builtin_trap();
    }
  } catch (const EkrBarcodeError &) {
  }
}

void FzChart(const uint8_t *AData, size_t ASize)
{
  TFzReader r{AData, ASize};
  r.Byte();
  TkrChartStyle style;
  style.ChartType = TkrChartType(r.Byte() % 6);
  const uint8_t flags = r.Byte();
  style.ShowLegend = flags & 1;
  style.ShowValues = flags & 2;
  style.ShowGrid = flags & 4;
  style.Title = (flags & 8) ? QStringLiteral("Titel") : QString();
  style.FontSize = r.Double();
  TkrChartData data;
  const int cats = r.Byte() % 40;
  const int series = r.Byte() % 4;
  for (int i = 0; i < cats; ++i)
    data.Categories << QString::number(i);
  for (int j = 0; j < series; ++j) {
    TkrChartSeries s;
    s.Name = (r.Byte() & 1) ? QStringLiteral("Reihe") : QString();
    const int n = r.Byte() % 41;
    for (int i = 0; i < n; ++i)
      s.Values.push_back(r.Double());
    data.Series.push_back(s);
  }
  const int64_t L = r.Length(), T = r.Length(), W = r.Length(), H = r.Length();
  std::vector<TkrDrawItem> items;
  KrDrawChart(data, style, QStringLiteral("c"), L, T, W, H, items);
  if (items.size() > 200000)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 2)
    return 0;
  if (AData[0] < 200)
    FzBarcode(AData, ASize);
  else
    FzChart(AData, ASize);
  return 0;
}
