#pragma once
// Loading shared libraries by path, in place of the platform loader. Failures never show a
// message box; they answer null and the loader's reason as text.
#include <QString>

// "<base>.so": the file name of a library known by its base name ("kivERPLanguages").
QString LibraryFileName(const QString &ABase);

// Owns one loaded library (dlopen RTLD_NOW | RTLD_LOCAL); unloads it when destroyed.
class TLibrary {
public:
  TLibrary() = default;
  explicit TLibrary(const QString &APath) { Load(APath); }
  ~TLibrary();
  TLibrary(const TLibrary &) = delete;
  TLibrary &operator=(const TLibrary &) = delete;
  TLibrary(TLibrary &&AOther) noexcept;
  TLibrary &operator=(TLibrary &&AOther) noexcept;

  // Unloads what was loaded before, then loads APath. False with Error() set on failure.
  bool Load(const QString &APath);
  // Unloads; true when nothing was loaded or dlclose succeeded.
  bool Unload();
  bool IsLoaded() const { return FHandle != nullptr; }
  QString Path() const { return FPath; }
  // Address of the export AName, nullptr with Error() set when it is missing.
  void *Symbol(const char *AName);
  template <typename F>
  F Function(const char *AName) { return reinterpret_cast<F>(Symbol(AName)); }
  // Reason of the last failure of this object, empty after a success.
  QString Error() const { return FError; }

private:
  void *FHandle = nullptr;
  QString FPath;
  QString FError;
};

// Free routines in the platform loader's manner, for units that keep a raw handle.
// AError (optional) receives the loader's reason on failure.
void *LoadLibraryFile(const QString &APath, QString *AError = nullptr);
void *LibrarySymbol(void *AHandle, const char *AName, QString *AError = nullptr);
bool FreeLibraryHandle(void *AHandle, QString *AError = nullptr);
