#pragma once
// Whole-file reads and atomic writes. A write goes to a temporary file in the target's folder,
// is flushed to disk and then renamed over the target, so a crash leaves either the old or the
// new content, never half a file. An existing file keeps its permission bits; a symbolic link
// keeps pointing at its (rewritten) target.
#include <QByteArray>
#include <QString>

#include <optional>

#include "platform/rtl/Exception.h"

// How an atomic write treats the file it creates. Mode -1 keeps an existing file's permission
// bits and lets the umask decide for a new one; a mode such as 0600 is set on the temporary file
// before a byte is written, so the content is never readable by others, not even for a moment.
// RefuseLinks refuses a target that is a symbolic link instead of writing through it.
struct TFileWriteOptions {
  int Mode = -1;
  bool RefuseLinks = false;
};

// Writes AData to APath atomically; the folder must exist. Raises EInOutError with the path
// and the system's reason on failure (the old file is then untouched and no temporary file
// is left behind).
void WriteFileAtomic(const QString &APath, const QByteArray &AData);
// Same, answering false instead of raising; AError (optional) receives the reason.
bool TryWriteFileAtomic(const QString &APath, const QByteArray &AData, QString *AError = nullptr) noexcept;
bool TryWriteFileAtomic(const QString &APath, const QByteArray &AData, const TFileWriteOptions &AOptions,
                        QString *AError = nullptr) noexcept;

// Whole content of a file. Raises EInOutError when it cannot be opened or read.
QByteArray ReadFileBytes(const QString &APath);
// nullopt when the file is missing or cannot be read.
std::optional<QByteArray> TryReadFileBytes(const QString &APath);

// Creates APath with all missing levels; true when the folder exists afterwards.
bool ForceDirectories(const QString &APath);
// A folder of this user that nobody else can write and that is not a link. With ACreate, a missing
// folder is made with mode 0700, its missing parents too.
bool CheckPrivateDirectory(const QString &ADirectory, bool ACreate);
