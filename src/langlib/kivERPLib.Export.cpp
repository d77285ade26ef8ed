// Exports of the resource library. Plain C++ on libc only, built without exceptions: nothing
// here can throw, so no error ever crosses the library boundary, and the library shares no
// run-time with its caller.
#include "langlib/kivERPLib.Export.h"
#include "langlib/kivERPLib.Resources.h"

#include <cstdlib>
#include <cstring>

namespace {

// The kind of resources a library holds; a library built from these exports for another kind
// names it when compiling.
#ifndef KELIB_ART
#define KELIB_ART u"languages"
#endif
const char16_t kArt[] = KELIB_ART;
const char16_t kIndexName[] = u"KELIB_INDEX";

// The index list: read at the first kelib_count or kelib_name call, freed when the library is
// unloaded. The names live in one block; gNamen points into it.
bool gIndexGeladen = false;
char16_t *gIndexBlock = nullptr;
char16_t **gNamen = nullptr;
int32_t gNamenAnzahl = 0;

int32_t Laenge(const char16_t *s) {
  int32_t n = 0;
  while (s[n] != 0)
    ++n;
  return n;
}

char16_t Gross(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Resource names are compared without regard to case, as the platform's resource lookup does.
// The table holds ASCII names only, so ASCII folding decides every possible match.
const TKelibRessource *Finden(const char16_t *AName) {
  if (AName == nullptr)
    return nullptr;
  for (int i = 0; i < KelibRessourcenAnzahl; ++i) {
    const char16_t *a = KelibRessourcen[i].Name;
    const char16_t *b = AName;
    while (*a != 0 && Gross(*a) == Gross(*b)) {
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0)
      return &KelibRessourcen[i];
  }
  return nullptr;
}

// The copy rule: the result is the full length + 1 whatever the buffer; only a real buffer with
// room receives the (possibly truncated) text and a terminating zero.
int32_t Kopieren(const char16_t *AText, char16_t *ABuffer, int32_t ACapacity) {
  const int32_t n = Laenge(AText);
  if (ABuffer != nullptr && ACapacity > 0) {
    const int32_t k = n < ACapacity - 1 ? n : ACapacity - 1;
    std::memcpy(ABuffer, AText, static_cast<size_t>(k) * sizeof(char16_t));
    ABuffer[k] = 0;
  }
  return n + 1;
}

// UTF-8 to UTF-16; malformed sequences become U+FFFD. The target needs room for ALaenge units.
int32_t Utf8NachUtf16(const unsigned char *s, int64_t ALaenge, char16_t *AZiel) {
  int32_t o = 0;
  int64_t i = 0;
  while (i < ALaenge) {
    const unsigned char b = s[i];
    uint32_t c;
    int n;
    if (b < 0x80) {
      c = b;
      n = 0;
    } else if (b >= 0xC2 && b < 0xE0) {
      c = b & 0x1F;
      n = 1;
    } else if (b >= 0xE0 && b < 0xF0) {
      c = b & 0x0F;
      n = 2;
    } else if (b >= 0xF0 && b < 0xF5) {
      c = b & 0x07;
      n = 3;
    } else {
      AZiel[o++] = 0xFFFD;
      ++i;
      continue;
    }
    int64_t j = i + 1;
    int k = 0;
    for (; k < n && j < ALaenge && (s[j] & 0xC0) == 0x80; ++k, ++j)
      c = (c << 6) | (s[j] & 0x3F);
    const uint32_t kleinster[] = {0, 0x80, 0x800, 0x10000};
    if (k < n || c < kleinster[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      AZiel[o++] = 0xFFFD;
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      AZiel[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
      AZiel[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else
      AZiel[o++] = static_cast<char16_t>(c);
    i = j;
  }
  return o;
}

// Reads the index once: UTF-8 lines split at CR, LF or CR LF, each trimmed of blanks and control
// characters, empty ones dropped. A missing index, or memory that cannot be had, leaves the
// list empty.
void IndexLaden() {
  if (gIndexGeladen)
    return;
  gIndexGeladen = true;
  const TKelibRessource *r = Finden(kIndexName);
  if (r == nullptr || r->Groesse <= 0)
    return;
  const unsigned char *daten = r->Daten;
  int64_t groesse = r->Groesse;
  // A byte-order mark is no part of the first name.
  if (groesse >= 3 && daten[0] == 0xEF && daten[1] == 0xBB && daten[2] == 0xBF) {
    daten += 3;
    groesse -= 3;
  }
  char16_t *block = static_cast<char16_t *>(std::malloc(static_cast<size_t>(groesse + 1) * sizeof(char16_t)));
  if (block == nullptr)
    return;
  const int32_t n = Utf8NachUtf16(daten, groesse, block);
  block[n] = 0;
  int32_t zeilen = 1;
  for (int32_t i = 0; i < n; ++i)
    if (block[i] == u'\n' || block[i] == u'\r')
      ++zeilen;
  char16_t **namen = static_cast<char16_t **>(std::malloc(static_cast<size_t>(zeilen) * sizeof(char16_t *)));
  if (namen == nullptr) {
    std::free(block);
    return;
  }
  int32_t anzahl = 0;
  int32_t i = 0;
  while (i <= n) {
    int32_t ende = i;
    while (ende < n && block[ende] != u'\n' && block[ende] != u'\r')
      ++ende;
    int32_t a = i, e = ende;
    while (a < e && block[a] <= u' ')
      ++a;
    while (e > a && block[e - 1] <= u' ')
      --e;
    int32_t weiter = ende + 1;
    if (ende < n && block[ende] == u'\r' && ende + 1 < n && block[ende + 1] == u'\n')
      ++weiter;
    if (e > a) {
      block[e] = 0;
      namen[anzahl++] = block + a;
    }
    i = weiter;
  }
  gIndexBlock = block;
  gNamen = namen;
  gNamenAnzahl = anzahl;
}

__attribute__((destructor)) void IndexFreigeben() {
  std::free(gNamen);
  std::free(gIndexBlock);
  gNamen = nullptr;
  gIndexBlock = nullptr;
  gNamenAnzahl = 0;
  gIndexGeladen = false;
}

} // namespace

KELIB_EXPORT int32_t kelib_abi() { return 1; }

KELIB_EXPORT int32_t kelib_kind(char16_t *ABuffer, int32_t ACapacity) { return Kopieren(kArt, ABuffer, ACapacity); }

KELIB_EXPORT int32_t kelib_count() {
  IndexLaden();
  return gNamenAnzahl;
}

KELIB_EXPORT int32_t kelib_name(int32_t AIndex, char16_t *ABuffer, int32_t ACapacity) {
  IndexLaden();
  if (AIndex < 0 || AIndex >= gNamenAnzahl)
    return 0;
  return Kopieren(gNamen[AIndex], ABuffer, ACapacity);
}

KELIB_EXPORT int64_t kelib_size(const char16_t *AName) {
  const TKelibRessource *r = Finden(AName);
  return r == nullptr ? -1 : r->Groesse;
}

KELIB_EXPORT int64_t kelib_read(const char16_t *AName, void *ATarget, int64_t ACapacity) {
  const TKelibRessource *r = Finden(AName);
  if (r == nullptr)
    return -1;
  if (ATarget != nullptr && r->Groesse > 0 && ACapacity >= r->Groesse)
    std::memcpy(ATarget, r->Daten, static_cast<size_t>(r->Groesse));
  return r->Groesse;
}
