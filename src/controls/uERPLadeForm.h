#pragma once
// The start-up splash with its step text and progress bar, and the small nestable busy window
// any long operation shows. Texts passed in are German source texts, translated here. UI thread
// only. The splash lets pending events through so it paints while the start-up loads; the busy
// window repaints itself directly and never runs the event loop, because it is shown inside
// reads and saves where no click or timer may run.
#include <QString>

#include <functional>

class QWidget;

// The program version the splash shows; the program's start-up fills it (empty: none shown).
extern std::function<QString()> LadeFormVersion;

void LadeFormZeigen();
void LadeFormSchritt(const QString &AText, int ASchritt, int AAnzahl);
void LadeFormSchliessen();

void BeschaeftigtAnzeigen(const QString &AText);
void BeschaeftigtText(const QString &AText);
void BeschaeftigtBeenden();

// Test support: the windows while they exist (else null), the nesting depth, the bar's fill.
QWidget *LadeFormFenster();
QWidget *BeschaeftigtFenster();
int BeschaeftigtTiefe();
int LadeFormFuellBreite();
QString LadeFormSchrittText();
QString BeschaeftigtAktuellerText();
