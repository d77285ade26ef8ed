// libFuzzer target for the week calendar's overlap layout: the input becomes a week of entries
// (start, length and flags from the bytes, with odd and extreme times), laid out day by day
// with random hour ranges; every item must stay in the grid and no two items of one column of a
// group may overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/kivERP.Wochenkalender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 2)
    return 0;
  const int von = AData[0] % 24;
  const int bis = von + 1 + AData[1] % (24 - von);
  const TDateTime montag = 46000; // a Monday in December 2025
  TKivERPKalenderEintraege eintraege;
  for (size_t i = 2; i + 4 <= ASize && eintraege.size() < 400; i += 4) {
    TKivERPKalenderEintrag e;
    const int tag = AData[i] % 9 - 1; // one day either side of the week too
    const int minute = (AData[i + 1] | (AData[i + 2] << 8)) % 1440;
    const int dauer = int(AData[i + 3]) * 7 - 200; // negative: open-ended
    e.Beginn = montag + tag + minute / 1440.0;
    e.Ende = e.Beginn + dauer / 1440.0;
    e.Ganztag = (AData[i + 3] & 0x81) == 0x81;
    eintraege << e;
  }
  const double grenze = (bis - von) * 60.0;
  for (int d = 0; d < 7; ++d) {
    const auto zeiten = TKivERPWochenkalender::TagesZeiten(eintraege, montag + d, von, bis);
    for (int i = 0; i < zeiten.size(); ++i) {
      const auto &z = zeiten[i];
      if (z.Index < 0 || z.Index >= eintraege.size() || z.Von < 0 || z.Bis > grenze || z.Bis <= z.Von ||
          z.Spalte < 0 || z.Spalte >= z.Spalten)
        std::abort();
      for (int j = 0; j < i; ++j) {
        const auto &y = zeiten[j];
        if (y.Spalte == z.Spalte && y.Spalten == z.Spalten && y.Bis > z.Von && z.Bis > y.Von)
          std::abort();
      }
    }
  }
  return 0;
}
