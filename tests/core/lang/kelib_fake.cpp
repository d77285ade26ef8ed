// A resource library that breaks the interface on purpose: interface version 2, or no
// kelib_read. Otherwise it serves real catalogues, so a loader that used it would translate.
#include "langlib/kivERPLib.Export.h"
#include "langlib/kivERPLib.Resources.h"

#include <cstring>

namespace {

// Exact, case-sensitive search. Both strings must end together, so neither a prefix nor a longer
// name counts as a hit.
const TKelibRessource *Finden(const char16_t *AName) {
  if (AName == nullptr)
    return nullptr;
  for (int i = 0; i < KelibRessourcenAnzahl; ++i) {
    const char16_t *a = KelibRessourcen[i].Name, *b = AName;
    while (*a != 0 && *a == *b) {
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0)
      return &KelibRessourcen[i];
  }
  return nullptr;
}

} // namespace

KELIB_EXPORT int32_t kelib_abi() { return KELIB_FAKE_ABI; }
KELIB_EXPORT int32_t kelib_count() { return KelibRessourcenAnzahl; }
// Returns the length including the terminator, even if the buffer was too small. A name of five
// characters with capacity 4 copies three, adds the zero and returns 6. Zero is left for a bad
// index.
KELIB_EXPORT int32_t kelib_name(int32_t AIndex, char16_t *ABuffer, int32_t ACapacity) {
  if (AIndex < 0 || AIndex >= KelibRessourcenAnzahl)
    return 0;
  const char16_t *n = KelibRessourcen[AIndex].Name;
  int32_t l = 0;
  while (n[l] != 0)
    ++l;
  if (ABuffer != nullptr && ACapacity > 0) {
    const int32_t k = l < ACapacity - 1 ? l : ACapacity - 1;
    std::memcpy(ABuffer, n, size_t(k) * 2);
    ABuffer[k] = 0;
  }
  return l + 1;
}
KELIB_EXPORT int64_t kelib_size(const char16_t *AName) {
  const TKelibRessource *r = Finden(AName);
  // -1 marks an unknown name, as 0 is a possible size of an empty resource.
  return r ? r->Groesse : -1;
}
#ifndef KELIB_FAKE_OHNE_READ
KELIB_EXPORT int64_t kelib_read(const char16_t *AName, void *ATarget, int64_t ACapacity) {
  const TKelibRessource *r = Finden(AName);
  if (r == nullptr)
    return -1;
  // Copies all or nothing; the size is returned either way, so the caller must compare it with its
  // capacity.
  if (ATarget != nullptr && r->Groesse > 0 && ACapacity >= r->Groesse)
    std::memcpy(ATarget, r->Daten, size_t(r->Groesse));
  return r->Groesse;
}
#endif
