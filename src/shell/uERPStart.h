#pragma once
// The program's start-up: its command-line switches, the hand-over of a call link, the wiring
// of the hooks the lower units leave for the program, and the main window's start.
#include <QString>
#include <QStringList>

#include <functional>

// Whether an argument is a call link, and the hand-over of one to a running main instance (true
// when one took it). Empty until the telephony unit fills them: no link is recognized.
extern std::function<bool(const QString &AArgument)> ERPIstAnrufLink;
extern std::function<bool(const QString &ALink)> ERPAnrufLinkWeitergeben;

// The value of switch ASchalter (its name without "=", such as "--ressourcen-test") in the
// arguments (without the program name): matched case-insensitively per argument, the value is
// the rest after "=", double quotes are trimmed at both ends of it, the last occurrence wins.
// False when the switch does not occur.
bool ERPSchalterWert(const QStringList &AArgumente, const QString &ASchalter, QString &AWert);

// True when the first argument is a call link that a running instance took over.
bool ERPAnrufLinkUebergeben(const QStringList &AArgumente);

// Once the application object exists: the language, the units' initialization and every hook
// the program fills, in start-up order. Repeated calls change nothing.
void ERPStartVerdrahten();
// The units' finalization after the message loop.
void ERPStartBeenden();
// Creates the main window, shows it and runs the message loop until the window is closed;
// returns the loop's exit code.
int ERPHauptfensterStarten();

// The whole program: what main() runs.
int ERPProgrammAusfuehren(int argc, char **argv);
