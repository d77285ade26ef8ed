#pragma once
// Process-wide registry of work that runs beside the UI thread: how to stop it, how many of its
// pieces run, and whether the program is shutting down. At closing, everything is asked to stop,
// waited for a bounded time, and a watchdog ends the process whatever still runs.
#include <QString>

#include <functional>

using TERPStoppProzedur = std::function<void()>;

// Registers the stop procedure under AName (names ignore case; a second registration replaces
// the procedure in place); nothing for an empty procedure.
void HintergrundRegistrieren(const QString &AName, TERPStoppProzedur AStopp);
void HintergrundEntfernen(const QString &AName);
void HintergrundBeginnt(const QString &AName);
// Counts down; the name disappears at 0; nothing for a name that has no count.
void HintergrundEndet(const QString &AName);
bool HintergrundLaeuft();
// The running names, "name" for a count of 1 and "name (Nx)" otherwise, joined by ", " in the
// order they began; "" when nothing runs.
QString HintergrundOffen();
// True once shut-down has started (any thread, no lock).
bool BeendenAngefordert();
// Sets the shut-down flag, calls every stop procedure (outside the lock, in registration order,
// exceptions swallowed) and waits up to ATimeoutMs for the running counts to reach 0: the UI
// thread keeps handling posted calls meanwhile, other threads sleep. True when nothing runs.
bool HintergrundBeenden(int ATimeoutMs);
// Appends "yyyy-mm-dd hh:nn:ss text" to beenden.log in the program's temporary folder; errors
// are swallowed.
void BeendenProtokoll(const QString &AText);
// Sets the shut-down flag and starts the watchdog: after AWarteMs it logs what is still open
// and ends the process at once with exit code 0, without running finalization.
void ERPBeendenErzwingenNach(int AWarteMs);

// The unit's initialization and finalization; after the finalization every operation does nothing.
void InitializeUERPHintergrund();
void FinalizeUERPHintergrund();
// Test support: forget the shut-down flag.
void HintergrundZuruecksetzen();
// Test support: the clock HintergrundBeenden measures its waiting time with, in milliseconds from
// any start (a test puts in one that runs ahead of real time); an empty one restores the real clock.
void HintergrundUhrSetzen(std::function<qint64()> AUhr);
