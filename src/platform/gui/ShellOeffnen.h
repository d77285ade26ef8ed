#pragma once
// Opening a web address, a mail address or a phone number with the desktop's default program.
// Only "http", "https", "mailto" and "tel" (digits and "+" only) are handed on: a tile, a mail
// or a workflow that carries text from the server or from other users must not be able to start
// a program or open a local file.
#include <QString>
#include <QUrl>

#include <functional>

// False without opening anything for blank text, text that is not such a URL, or when the
// desktop refuses; true when the desktop took it.
bool ShellOeffnen(const QString &AText);

// What actually opens the checked URL; empty: QDesktopServices::openUrl. Tests replace it.
extern std::function<bool(const QUrl &AUrl)> ShellOeffnenHook;
