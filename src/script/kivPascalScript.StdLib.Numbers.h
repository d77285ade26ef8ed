#pragma once
// Numeric, date-and-time and array-bound routines of the standard library. They are
// registered by KpsRegisterStandardLibrary (kivPascalScript.StdLib) through
// KpsRegisterNumberAndDateRoutines, after the text and conversion routines.
#include "script/kivPascalScript.StdLib.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace kivPascalScript {

// The one random generator of the process, shared by every engine. Seeded from the system's
// entropy on first use; Randomize reseeds it from the clock.
class TkpsRandom {
public:
  static TkpsRandom &Instance();
  // Uniform in 0 .. AUpper - 1; 0 when AUpper is 0 or below.
  int64_t Next(int64_t AUpper);
  // Uniform in [0, 1).
  double NextFloat();
  void Randomize();

private:
  TkpsRandom();
  std::mutex FLock;
  std::mt19937_64 FEngine;
};

}  // namespace kivPascalScript
