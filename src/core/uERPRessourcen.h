#pragma once
// The resource libraries: shared libraries of named resources behind the six kelib_ exports,
// found beside the program (or in ../Frameworks), loaded at most once per process and checked
// for interface version 1. Slot 0 is the language library, slot 1 the optional resources
// library with the logo and the styles. UI thread only.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

using TCountFunc = int32_t (*)();
using TNameFunc = int32_t (*)(int32_t AIndex, char16_t *ABuffer, int32_t ACapacity);
using TSizeFunc = int64_t (*)(const char16_t *AName);
using TReadFunc = int64_t (*)(const char16_t *AName, void *ATarget, int64_t ACapacity);

// State of one slot.
struct TERPLib {
  bool Versucht = false;     // tried; set before the first attempt
  void *Handle = nullptr;    // loaded and usable library, else null
  QString Datei;             // path of the file found (kept even when the check failed)
  TCountFunc Count = nullptr;
  TNameFunc Name = nullptr;
  TSizeFunc Size = nullptr;
  TReadFunc Read = nullptr;
};

inline constexpr int ERPSlotSprachen = 0;   // kivERPLanguages
inline constexpr int ERPSlotRessourcen = 1; // kivERPResources

// ABasis + ".so".
QString ERPLibDateiname(const QString &ABasis);
// Folder of the running program, absolute, with trailing separator.
QString ERPProgrammVerzeichnis();
// Full path of the library: program folder first, then ../Frameworks; empty when in neither.
QString ERPLibSuchen(const QString &ABasis);
// Loads the slot on the first call; true when it is usable. Other slot numbers are unusable.
bool ERPLibLaden(int ASlot);
// File of a usable slot, else empty.
QString ERPLibDatei(int ASlot);
// All bytes of resource AName; false (and ABytes empty) when the slot is unusable, the resource
// is absent or the read comes up short.
bool ERPLibRessourceLesen(int ASlot, const QString &AName, QByteArray &ABytes);
// The names the library's index lists (names over 255 characters come truncated).
QStringList ERPLibRessourcen(int ASlot);
// Resource AName of slot 1 as UTF-8 text; empty when it cannot be read.
QString ERPRessourceText(const QString &AName);

// Finalization: clears both slot records (loaded libraries stay mapped); a later call tries
// the slots afresh.
void FinalizeERPRessourcen();
