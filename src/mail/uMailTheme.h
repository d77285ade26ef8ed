#pragma once
// The light or dark palette of the mail controls, chosen by the one word of "ui-theme.txt" in
// the user's roaming application data ("Orvandt Software GmbH/kivMail"). The client never writes
// that file. Every colour routine answers from the current theme; the file is looked at again at
// most every 500 ms and read again only when its modification time or size changed, so a change
// shows on the next repaint without hundreds of reads per repaint.
#include <QByteArray>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <functional>

// The theme file: below APPDATA when that is set and not blank, else below RoamingDataFolder().
QString MailThemeFilePath();

// "dark" or "win10".
QString MailThemeName();
bool MailThemeIsDark();

QRgb MailThemeAccentColor();
QRgb MailThemeTextColor();
QRgb MailThemeSecondaryTextColor();
QRgb MailThemeMutedTextColor();
QRgb MailThemeLineColor();
QRgb MailThemeSurfaceColor();
QRgb MailThemeBackgroundColor();
QRgb MailThemeGroupHeaderColor();

// The theme word of a file's bytes (UTF-8): "dark" when the trimmed text is "dark" in any case,
// else "win10".
QString MailThemeWordFromBytes(const QByteArray &AContent);
// Reads the theme file now, without the kept answer: at most 4 KiB; a larger, missing or
// unreadable file gives "win10".
QString MailThemeNameFromFile(const QString &APath);

// For tests and the benchmark: the millisecond clock of the 500 ms check (empty: the steady
// clock), and forgetting the kept answer.
void MailThemeSetClock(std::function<int64_t()> AClock);
void MailThemeResetCache();
