// The disk image cache: keyed entries with side files, expiry and a daily cleanup.
//
// One data file and one JSON side file per remote image URL in a cache folder, written through
// temporary files and renamed into place, valid for 21 days, at most 32 MiB per entry, tidied once
// per UTC day by a background thread. The folder is a process-wide setting that nothing in the
// program assigns, so the cache stays inactive: lookups miss, stores and removals answer false and
// no thread starts. SetHtmlPersistentImageCacheDirectory exists for tests.
//
// When a folder is set it is made with mode 0700 and used only while it is a directory of the
// user that nobody else can write (no symbolic link); files are made with O_EXCL|O_NOFOLLOW and
// mode 0600 and renamed within the folder.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace kivHtml {

constexpr int64_t KHtmlPersistentImageMaxBytes = 33554432;
constexpr int KHtmlPersistentImageExpiryDays = 21;

// The URL trimmed, without CR, LF and TAB.
QString NormalizePersistentImageUrl(const QString &AUrl);
// Lower-case hex SHA-256 of the normalized URL's UTF-8 bytes; empty for an empty URL.
QString PersistentImageEntryKey(const QString &AUrl);

// True on a valid hit: the bytes, the final URL after redirects and the content type.
bool TryLoadPersistentImageFile(const QString &AUrl, QByteArray &ABytes, QString &AFinalUrl, QString &AContentType);
// True when both files of the entry exist afterwards.
bool StorePersistentImageFile(const QString &AUrl, const QString &AFinalUrl, const QString &AContentType,
                              const QByteArray &ABytes);
// True when neither file of the entry exists afterwards.
bool RemovePersistentImageFile(const QString &AUrl);

// The side-file rules on text already read: a JSON object of version 1 or above for exactly this
// normalized URL, stored before ANowUtc and less than 21 days ago, with a byte count of 1..32 MiB
// equal to ADataSize. On success the final URL, content type and byte count.
bool CheckPersistentImageSideFile(const QByteArray &AJson, const QString &ANormalizedUrl, const QDateTime &ANowUtc,
                                  int64_t ADataSize, QString &AFinalUrl, QString &AContentType, int64_t &AByteCount);
// The side file a store writes (compact JSON, pure ASCII).
QByteArray BuildPersistentImageSideFile(const QString &ANormalizedUrl, const QString &AFinalUrl,
                                        const QString &AContentType, const QDateTime &AStoredAtUtc,
                                        int64_t AByteCount);

// The cache folder (empty: inactive; set by tests only, read by the scene warm-up to skip an
// inactive cache) and, for tests, the clock that gives the current UTC time (null: the system clock).
void SetHtmlPersistentImageCacheDirectory(const QString &ADirectory);
QString HtmlPersistentImageCacheDirectory();
void SetHtmlPersistentImageCacheClock(std::function<QDateTime()> AClock);
// The cleanup pass the thread runs (tests call it directly); the count of deleted files or entries.
int RunPersistentImageCleanupPass(const QDateTime &ANowUtc);
// How often a cleanup was requested, and whether the cleanup thread exists (diagnostics, tests).
int PersistentImageCleanupRequestCount();
bool PersistentImageCleanupThreadRunning();
// Waits until the cleanup thread is idle (tests).
void WaitForPersistentImageCleanupIdle();
// Stops and joins the cleanup thread and clears the folder; the viewer's shut-down calls it.
void FinalizeHtmlPersistentImageCache();

} // namespace kivHtml
