#pragma once
// File names for downloads and the decoding of data: URLs. Every name here comes from outside
// (a Content-Disposition header, the last segment of a URL, a caller's fallback), so the
// routines turn it into one safe name that also travels to Windows shares, and place the file
// in its directory without overwriting anything and without leaving that directory.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace kivHtml {

// The longest sanitised name in UTF-16 code units and in UTF-8 bytes; the byte cap leaves room
// for the " (9999)" that MoveToUniqueDownloadTarget may add within a 255-byte file name.
inline constexpr int kDownloadNameMaxUnits = 180;
inline constexpr int kDownloadNameMaxBytes = 200;

bool TryGetContentDispositionFileName(const QString &AHeader, QString &AFileName);
bool TryDecodeRfc5987Value(const QString &AText, QString &ADecoded);
bool TryUnquoteHttpString(const QString &AText, QString &AUnquoted);
QString SanitizeDownloadFileName(const QString &AName);
QString ChooseDownloadFileName(const QString &ACandidate, const QString &AFallback);
QString FileNameFromUrl(const QString &AUrl);

// Moves ASourceFile into ADirectory under AFileName or "base (n).ext" for n = 1 ... 9999, never
// replacing a file (renameat2 with RENAME_NOREPLACE under a descriptor of the directory opened
// without following a symbolic link). Raises EInOutError "Unsafe download target path" for a
// name that is not a single path component and "No unused download target name available"
// when every candidate is taken; other failures of the move raise EInOutError with the system's
// message. Returns the full path of the moved file.
QString MoveToUniqueDownloadTarget(const QString &ASourceFile, const QString &ADirectory, const QString &AFileName);

bool TryParseDataUrl(const QString &AUrl, QByteArray &ABytes, QString &AMimeType, int64_t AMaxBytes);
bool TryPercentDecodeBytes(QStringView AText, QByteArray &ABytes, int64_t AMaxBytes);
bool TryHexDigit(QChar AChar, int &AValue);

// The forgiving Base64 of data: URLs: ASCII white space is skipped, one or two "=" may close a
// group of four, anything else outside the alphabet fails.
bool TryDecodeForgivingBase64(const QByteArray &AText, QByteArray &ABytes);

} // namespace kivHtml
