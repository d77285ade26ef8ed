#pragma once
// Call links: telephone systems without a line driver open "kiverp://anruf?nummer=...&name=...".
// The desktop starts the client with the link; when a client already runs (it holds the main
// instance lock), the new process leaves the link as a file in the private calls folder and
// ends; the running client collects those files every second. QtCore only: the hand-over runs
// before any application object exists.
#include <QString>
#include <QStringList>

#include "telephony/uERPAnrufTypen.h"

namespace kivTelefonie {

// Hand-over files larger than this are not read; links longer than kAnrufLinkMaxZeichen dropped.
inline constexpr qint64 kAnrufDateiMaxBytes = 4096;
inline constexpr int kAnrufLinkMaxZeichen = 2048;

// The calls folder "anrufe" in the program's private temporary folder (0700, made when
// missing); empty when it cannot be had safely.
QString ERPAnrufOrdner();
// The main instance's lock file.
QString ERPHauptinstanzDatei();
// Takes the main-instance lock (held until the process ends) unless this process holds it.
void ERPHauptinstanzMarkieren();
// True when some process holds the main-instance lock.
bool ERPHauptinstanzLaeuft();
// Test support: gives the lock of this process up.
void ERPHauptinstanzFreigeben();
// Writes the desktop entry of the "kiverp" scheme and makes it the scheme's default handler.
void ERPAnrufSchemaRegistrieren();
// The desktop entry's file and its Exec line for the program APfad.
QString ERPAnrufDesktopDatei();
QString ERPAnrufExecZeile(const QString &APfad);
// mimeapps.list text AText with the kiverp handler set in [Default Applications].
QString ERPMimeappsZusammenfuehren(const QString &AText);
bool ERPIstAnrufLink(const QString &AText);
// Writes the hand-over file (failures ignored); true when a main instance runs.
bool ERPAnrufLinkWeitergeben(const QString &ALink);
// Writes one hand-over file into AOrdner; its path, empty on failure.
QString ERPAnrufDateiSchreiben(const QString &AOrdner, const QString &ALink);
// Reads and deletes the hand-over files, oldest first.
QStringList ERPAnrufLinksAbholen();
QStringList ERPAnrufLinksAbholenAus(const QString &AOrdner);
// The text of a hand-over file's bytes (a byte-order mark honoured, UTF-8 otherwise), trimmed.
QString ERPAnrufDateiText(const QByteArray &AInhalt);
bool ERPAnrufLinkLesen(const QString &ALink, TERPAnruf &AAnruf);
QString ERPAnrufLinkBeispiel();

} // namespace kivTelefonie
