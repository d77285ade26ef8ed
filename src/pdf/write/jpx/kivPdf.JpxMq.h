#pragma once
// The MQ decoder's probability states (ISO/IEC 15444-1, Table C.2), generated once from the
// reference table; a test compares them with it.
#include <cstdint>

namespace kivPdf {

struct TJpxMqState {
  uint16_t Qe;
  uint8_t Nmps;
  uint8_t Nlps;
  uint8_t Switch;
};

extern const TJpxMqState cJpxMqStates[47];

} // namespace kivPdf
