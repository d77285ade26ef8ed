#pragma once
// The resource table of one resource library, generated at build time (kivLangGen embed).
#include <cstdint>

struct TKelibRessource {
  const char16_t *Name;      // printable ASCII, zero-terminated
  const unsigned char *Daten;
  int64_t Groesse;           // bytes; -1 only in the filler entry of an empty table
};

extern const TKelibRessource KelibRessourcen[];
extern const int KelibRessourcenAnzahl;
