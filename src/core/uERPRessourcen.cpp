#include "core/uERPRessourcen.h"

#include "platform/os/Library.h"
#include "platform/os/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <link.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

const char *const kBasisNamen[2] = {"kivERPLanguages", "kivERPResources"};

std::array<TERPLib, 2> &LibSlots() {
  static std::array<TERPLib, 2> plaetze;
  return plaetze;
}

TERPLib *LibSlot(int ASlot) { return (ASlot == 0 || ASlot == 1) ? &LibSlots()[ASlot] : nullptr; }

// UTF-16 name, zero-terminated, for the exports.
std::u16string NameUtf16(const QString &AName) {
  return std::u16string(reinterpret_cast<const char16_t *>(AName.utf16()), size_t(AName.size()));
}

// The loader maps a library's segments as its headers describe them; a file cut short (an
// interrupted copy or download) maps pages past its end, and the first touch of one ends the
// process with a bus error. A file of this machine's ELF class is only handed to the loader when
// its headers and every loaded segment lie inside it. Anything else the loader refuses by itself.
bool ElfVollstaendig(const QString &APfad) {
  QFile f(APfad);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const quint64 groesse = quint64(f.size());
  ElfW(Ehdr) kopf{};
  if (f.read(reinterpret_cast<char *>(&kopf), sizeof kopf) != qint64(sizeof kopf))
    return true; // too short for a header: the loader refuses it without mapping anything
  if (std::memcmp(kopf.e_ident, ELFMAG, SELFMAG) != 0 || kopf.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32))
    return true;
  const auto passt = [&](quint64 AAnfang, quint64 ALaenge) { return AAnfang <= groesse && ALaenge <= groesse - AAnfang; };
  if (kopf.e_phentsize != sizeof(ElfW(Phdr)) || !passt(kopf.e_phoff, quint64(kopf.e_phnum) * sizeof(ElfW(Phdr))))
    return false;
  if (kopf.e_shoff != 0 && !passt(kopf.e_shoff, quint64(kopf.e_shnum) * kopf.e_shentsize))
    return false;
  if (!f.seek(qint64(kopf.e_phoff)))
    return false;
  for (int i = 0; i < kopf.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    if (f.read(reinterpret_cast<char *>(&segment), sizeof segment) != qint64(sizeof segment))
      return false;
    if (segment.p_type == PT_LOAD && !passt(segment.p_offset, segment.p_filesz))
      return false;
  }
  return true;
}

} // namespace

QString ERPLibDateiname(const QString &ABasis) { return LibraryFileName(ABasis); }

QString ERPProgrammVerzeichnis() { return ProgramFolder(); }

QString ERPLibSuchen(const QString &ABasis) {
  const QString programm = ERPProgrammVerzeichnis();
  if (programm.isEmpty())
    return QString();
  const QString kandidaten[] = {programm, programm + QStringLiteral("../Frameworks/")};
  for (const QString &ordner : kandidaten) {
    const QString pfad = QDir::cleanPath(ordner + ERPLibDateiname(ABasis));
    if (QFileInfo(pfad).isFile())
      return pfad;
  }
  return QString();
}

bool ERPLibLaden(int ASlot) {
  TERPLib *lib = LibSlot(ASlot);
  if (lib == nullptr)
    return false;
  if (lib->Versucht)
    return lib->Handle != nullptr;
  lib->Versucht = true;
  lib->Datei = ERPLibSuchen(QString::fromLatin1(kBasisNamen[ASlot]));
  if (lib->Datei.isEmpty())
    return false;
  // The loader shows no message box here; a file that cannot be loaded just leaves the slot
  // unusable.
  if (!ElfVollstaendig(lib->Datei))
    return false;
  void *handle = LoadLibraryFile(lib->Datei);
  if (handle == nullptr)
    return false;
  using TAbiFunc = int32_t (*)();
  const auto abi = reinterpret_cast<TAbiFunc>(LibrarySymbol(handle, "kelib_abi"));
  const auto count = reinterpret_cast<TCountFunc>(LibrarySymbol(handle, "kelib_count"));
  const auto name = reinterpret_cast<TNameFunc>(LibrarySymbol(handle, "kelib_name"));
  const auto size = reinterpret_cast<TSizeFunc>(LibrarySymbol(handle, "kelib_size"));
  const auto read = reinterpret_cast<TReadFunc>(LibrarySymbol(handle, "kelib_read"));
  if (abi == nullptr || abi() != 1 || count == nullptr || name == nullptr || size == nullptr || read == nullptr) {
    FreeLibraryHandle(handle);
    return false;
  }
  lib->Handle = handle;
  lib->Count = count;
  lib->Name = name;
  lib->Size = size;
  lib->Read = read;
  return true;
}

QString ERPLibDatei(int ASlot) { return ERPLibLaden(ASlot) ? LibSlot(ASlot)->Datei : QString(); }

bool ERPLibRessourceLesen(int ASlot, const QString &AName, QByteArray &ABytes) {
  ABytes.clear();
  if (!ERPLibLaden(ASlot))
    return false;
  const TERPLib *lib = LibSlot(ASlot);
  const std::u16string name = NameUtf16(AName);
  const int64_t size = lib->Size(name.c_str());
  if (size < 0)
    return false;
  if (size == 0)
    return true;
  // A library that claims more than a byte array can hold is not trusted with a buffer.
  if (size > int64_t(0x7FFFFFFF) - 64)
    return false;
  ABytes.resize(qsizetype(size));
  if (lib->Read(name.c_str(), ABytes.data(), size) != size) {
    ABytes.clear();
    return false;
  }
  return true;
}

QStringList ERPLibRessourcen(int ASlot) {
  QStringList namen;
  if (!ERPLibLaden(ASlot))
    return namen;
  const TERPLib *lib = LibSlot(ASlot);
  const int32_t anzahl = lib->Count();
  for (int32_t i = 0; i < anzahl; ++i) {
    char16_t buffer[256] = {};
    if (lib->Name(i, buffer, 256) < 2)
      continue;
    buffer[255] = 0; // a library that breaks the copy rule must not make us read past the buffer
    namen << QString::fromUtf16(buffer);
  }
  return namen;
}

QString ERPRessourceText(const QString &AName) {
  QByteArray bytes;
  if (!ERPLibRessourceLesen(ERPSlotRessourcen, AName, bytes))
    return QString();
  // A byte-order mark is no part of the text ("<svg" must come first).
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  return QString::fromUtf8(bytes);
}

void FinalizeERPRessourcen() {
  for (TERPLib &lib : LibSlots())
    lib = TERPLib();
}
