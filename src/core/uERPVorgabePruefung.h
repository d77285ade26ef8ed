#pragma once
// Whether a text can be the default value of a column of new records: a number column (by the
// tenant's field preset) takes a number with point or comma, a date column a real date (ISO or
// German, optionally with a time) or the placeholders {heute} and {jetzt}. Flags and text columns
// take anything. The server applies the same rule when the defaults are stored; checking them in
// the dialog as well keeps the typed text in its cell and says why before anything is sent.
#include <QString>

// Empty when the text fits the column (an empty text always does), else the reason:
// "Die Vorgabe für <spalte> ist keine Zahl: <text>" or "... ist kein gültiges Datum: <text>".
QString ERPVorgabeFehler(const QString &AModul, const QString &ASpalte, const QString &AWert);
