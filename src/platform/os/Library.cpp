/*
 * Wraps dlopen, dlsym and dlclose so that a failure comes back as a null or false result plus a
 * text. The free routines do the work and write an optional error string, which a success empties.
 * TLibrary keeps one handle and hands its own FError to those routines, so its error text follows
 * the last call that reached them.
 */
#include "platform/os/Library.h"

#include <QFile>

#include <dlfcn.h>

namespace {

QString DlError(const QString &AFallback)
{
  // dlerror() clears the message as it returns it, so a second read would give null and the
  // fallback.
  const char *e = ::dlerror();
  return e ? QString::fromLocal8Bit(e) : AFallback;
}

void SetError(QString *AError, const QString &AText)
{
  if (AError)
    *AError = AText;
}

} // namespace

QString LibraryFileName(const QString &ABase)
{
  return ABase + QStringLiteral(".so");
}

void *LoadLibraryFile(const QString &APath, QString *AError)
{
  if (APath.isEmpty()) {
    SetError(AError, QStringLiteral("No library file name"));
    return nullptr;
  }
  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  void *handle = ::dlopen(QFile::encodeName(APath).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    SetError(AError, DlError(QStringLiteral("Cannot load %1").arg(APath)));
  else
    SetError(AError, QString());
  return handle;
}

void *LibrarySymbol(void *AHandle, const char *AName, QString *AError)
{
  // A null handle must not reach dlsym, which would take it as RTLD_DEFAULT and search the whole
  // process.
  if (!AHandle || !AName || !*AName) {
    SetError(AError, QStringLiteral("No library or export name"));
    return nullptr;
  }
  ::dlerror();
  void *sym = ::dlsym(AHandle, AName);
  // A symbol may legitimately have address 0 only in exotic cases; dlerror tells them apart.
  const char *e = ::dlerror();
  if (e || !sym) {
    SetError(AError, e ? QString::fromLocal8Bit(e) : QStringLiteral("Export %1 not found").arg(QString::fromLatin1(AName)));
    return nullptr;
  }
  SetError(AError, QString());
  return sym;
}

bool FreeLibraryHandle(void *AHandle, QString *AError)
{
  if (!AHandle)
    return true;
  ::dlerror();
  if (::dlclose(AHandle) != 0) {
    SetError(AError, DlError(QStringLiteral("Cannot unload library")));
    return false;
  }
  SetError(AError, QString());
  return true;
}

TLibrary::~TLibrary()
{
  Unload();
}

TLibrary::TLibrary(TLibrary &&AOther) noexcept
    : FHandle(AOther.FHandle), FPath(std::move(AOther.FPath)), FError(std::move(AOther.FError))
{
  // Otherwise both destructors would close the same handle.
  AOther.FHandle = nullptr;
}

TLibrary &TLibrary::operator=(TLibrary &&AOther) noexcept
{
  if (this != &AOther) {
    Unload();
    FHandle = AOther.FHandle;
    FPath = std::move(AOther.FPath);
    FError = std::move(AOther.FError);
    AOther.FHandle = nullptr;
  }
  return *this;
}

bool TLibrary::Load(const QString &APath)
{
  Unload();
  FHandle = LoadLibraryFile(APath, &FError);
  FPath = FHandle ? APath : QString();
  return FHandle != nullptr;
}

bool TLibrary::Unload()
{
  if (!FHandle)
    return true;
  const bool ok = FreeLibraryHandle(FHandle, &FError);
  // Dropped even when dlclose failed, so the destructor does not try again.
  FHandle = nullptr;
  FPath.clear();
  return ok;
}

void *TLibrary::Symbol(const char *AName)
{
  return LibrarySymbol(FHandle, AName, &FError);
}
