#pragma once
// The two installation checks the program runs from its command line before any window exists:
// the resources (language library, translations, styles, logo, the per-version clean-up) and
// the connection to the configured server. Each writes a plain-text report and ends the process
// with 0 (passed) or 1 (failed) once its switch is given.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "controls/uERPProtokoll.h"

// The lines of a report and its error count. Result lines are "OK    " or "FEHLER " + check
// name, and " (" + detail + ")" when a detail is given; every "FEHLER " line counts one error.
struct TERPTestBericht {
  QStringList Zeilen;
  int Fehler = 0;
  void TestZeile(bool AOk, const QString &APruefung, const QString &ADetail = QString());
};

// A language pack counts as complete above this many texts; a style resource is only tried as a
// style above this many bytes.
inline constexpr int ERPSprachpaketMindestens = 3000;
inline constexpr int ERPStyleMindestens = 20000;

// Whether the bytes load as a style of this program (a Qt style sheet in UTF-8 that Qt's parser
// accepts). The resource check and the theme switch share this rule.
bool ERPStyleLadbar(const QByteArray &ABytes);

// The checks themselves, for the report; the caller writes it. Need the application object and
// the chosen language. The resource check runs the clean-up of the data and temporary folders.
TERPTestBericht RessourcenTestLaufen();
TERPTestBericht VerbindungsTestLaufen();
// The report is written with ERPTestBerichtSchreiben (controls/uERPProtokoll.h).

// Nothing when their switch ("--ressourcen-test=", "--verbindung-test=" with a file path) is
// missing from AArgumente (without the program name); otherwise run, write, end the process.
void RessourcenTestAusfuehren(const QStringList &AArgumente);
void VerbindungsTestAusfuehren(const QStringList &AArgumente);
