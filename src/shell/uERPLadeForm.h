#pragma once
// The start-up splash with its step text and progress bar, and the small nestable busy window
// any long operation shows. Texts passed in are German source texts, translated here. UI thread
// only; every call lets pending events through so the windows paint during synchronous work.
#include <QString>

class QWidget;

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
