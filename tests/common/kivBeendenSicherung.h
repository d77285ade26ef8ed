#pragma once
// The shell's shut-down flag is process-wide: closing a main window sets it, and every later test
// of the same process would then meet a program that is ending (the status bar stops asking the
// server, for one). A fixture whose tests may close a main window holds a TBeendenSicherung; when
// it goes, the flag is back as the test found it.
#include "shell/uERPHintergrund.h"

namespace kivTest {

class TBeendenSicherung {
public:
  TBeendenSicherung() : FVorher(BeendenAngefordert()) {}
  ~TBeendenSicherung()
  {
    if (!FVorher)
      HintergrundZuruecksetzen();
  }
  TBeendenSicherung(const TBeendenSicherung &) = delete;
  TBeendenSicherung &operator=(const TBeendenSicherung &) = delete;

private:
  bool FVorher;
};

} // namespace kivTest
