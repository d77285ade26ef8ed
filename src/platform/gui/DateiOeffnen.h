#pragma once
// Opening a file the program wrote itself (an opened attachment, a document from the server) with
// the desktop's program for its type. Only a regular file of the user inside ProgramTempFolder()
// is handed on, and never one the desktop would run rather than show: a launcher, a script, a
// program or shared library, a Windows program, an AppImage or a Java archive, whether its name
// or its content says so. Such a file stays where it was written; the caller tells the user where
// ("Gespeichert: %s").
#include <QString>
#include <QUrl>

#include <functional>

enum class TDateiOeffnenErgebnis {
  Geoeffnet,       // the desktop took the file
  NurGespeichert,  // a launcher type: not opened, the file stays for the user
  Abgelehnt,       // no regular file of ours inside the program's temporary folder
  Fehlgeschlagen,  // the desktop refused or has no program for it
};

TDateiOeffnenErgebnis DateiOeffnen(const QString &APfad);

// The launcher type the file is taken for, by its name or by its content (a MIME type name such
// as "application/x-desktop"); empty when it is none of them.
QString DateiStartTyp(const QString &APfad);

// What actually opens the checked file; empty: QDesktopServices::openUrl. Tests replace it.
extern std::function<bool(const QUrl &AUrl)> DateiOeffnenHook;
