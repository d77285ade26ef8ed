// kiv_bench_report_render: the band layout and the barcode encoders.
//  1. 10,000 layouts of a band with 40 text objects (an expression and a display format each,
//     two conditional formats each) against a data table; prints the time per object
//     (target at most 20 µs).
//  2. The encoders against libzint in the same process: 1,000 QR codes of version 40 at level L
//     and 10,000 Code 128 symbols; prints both times and the ratio (target at most 1.5).
// Release build; pin with taskset -c N. Run by hand, never by ctest.
#include "report/model/kivReport.Core.Model.h"
#include "report/render/kivReport.Rendering.Barcodes.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <zint.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kivReport;
using TBrClock = std::chrono::steady_clock;

namespace {

double BrSeconds(TBrClock::time_point AStart) { return std::chrono::duration<double>(TBrClock::now() - AStart).count(); }

// The best of three rounds of AWork.
template <class F> double BrBest(F AWork)
{
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = TBrClock::now();
    AWork();
    best = std::min(best, BrSeconds(t0));
  }
  return best;
}

} // namespace

int main()
{
  // ---- band layout
  TkrReport report;
  auto source = std::make_shared<TkrMemoryDataSource>(QStringLiteral("Posten"));
  source->AddField(QStringLiteral("Artikel"), TkrFieldType::kftText)
      .AddField(QStringLiteral("Menge"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("Preis"), TkrFieldType::kftDecimal);
  for (int i = 0; i < 100; ++i)
    source->AddRow({QStringLiteral("Artikel %1").arg(i), i, TCurrency::FromDouble(i * 1.25)});
  report.RegisterDataSource(source);
  TkrBand *band = report.AddPage()->AddBand(TkrBandKind::bkMasterData, 60000);
  for (int i = 0; i < 40; ++i) {
    auto *t = band->AddObject<TkrTextObject>();
    t->SetBounds((i % 4) * 45000, (i / 4) * 6000, 44000, 5000);
    t->Text = i % 2 ? QStringLiteral("[Posten.Preis * Posten.Menge]") : QStringLiteral("Menge: [Posten.Menge]");
    t->DisplayFormat = QStringLiteral("#,##0.00");
    TkrHighlight a = KrNewHighlight(QStringLiteral("Posten.Menge > 50"));
    a.SetColor = true;
    a.Color = 0xFFFF0000u;
    TkrHighlight b = KrNewHighlight(QStringLiteral("Posten.Preis < 10"));
    b.SetFont = true;
    b.Bold = true;
    t->Highlights = {a, b};
  }
  auto engine = TkrRenderEngine::CreateDetached(&report, 46370.5, nullptr);
  const TkrDataTable *table = engine->Table(QStringLiteral("Posten"));
  size_t items = 0;
  const double layout = BrBest([&] {
    TkrBandInstance inst;
    for (int i = 0; i < 10000; ++i) {
      engine->Context().SetRow(table, i % 100);
      engine->LayoutBand(band, inst);
      items += inst.Items.size();
    }
  });
  std::printf("Band-Layout: 10000 x 40 Textobjekte in %.3f s, %.2f µs je Objekt (Ziel <= 20), %zu Elemente\n", layout,
              layout / 400000 * 1e6, items / 3);

  // ---- encoders against libzint
  QString qrText;
  while (qrText.size() < 2900)
    qrText += QStringLiteral("kiverp bericht ");
  qrText.truncate(2900);
  const QByteArray qrBytes = qrText.toUtf8();
  size_t modules = 0;
  const double oursQr = BrBest([&] {
    for (int i = 0; i < 1000; ++i)
      modules += KrQrMatrix(qrText, TkrQrLevel::qlL).size();
  });
  const double zintQr = BrBest([&] {
    for (int i = 0; i < 1000; ++i) {
      zint_symbol *s = ZBarcode_Create();
      s->symbology = BARCODE_QRCODE;
      s->option_1 = 1;
      s->option_2 = 40;
      ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(qrBytes.constData()), int(qrBytes.size()));
      modules += size_t(s->rows);
      ZBarcode_Delete(s);
    }
  });
  std::printf("QR 40-L: 1000 Symbole eigen %.3f s, libzint %.3f s, Verhältnis %.2f (Ziel <= 1.5)\n", oursQr, zintQr,
              oursQr / zintQr);

  const QString c128 = QStringLiteral("kivERP-Bestellung-12345678-AB");
  const QByteArray c128Bytes = c128.toUtf8();
  const double ours128 = BrBest([&] {
    for (int i = 0; i < 10000; ++i)
      modules += size_t(KrBarcodePattern(TkrBarcodeType::btCode128, c128).Modules.size());
  });
  const double zint128 = BrBest([&] {
    for (int i = 0; i < 10000; ++i) {
      zint_symbol *s = ZBarcode_Create();
      s->symbology = BARCODE_CODE128;
      ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(c128Bytes.constData()), int(c128Bytes.size()));
      modules += size_t(s->width);
      ZBarcode_Delete(s);
    }
  });
  std::printf("Code 128: 10000 Symbole eigen %.3f s, libzint %.3f s, Verhältnis %.2f (Ziel <= 1.5)\n", ours128, zint128,
              ours128 / zint128);
  std::printf("(%zu Module)\n", modules);
  return 0;
}
