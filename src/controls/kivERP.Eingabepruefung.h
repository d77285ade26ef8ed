#pragma once
// What a field says about typed text it cannot take: the text stays for correction, the field
// is framed red and names the reason in its tooltip; saving is refused while such a mark stands.
#include <QString>

class QWidget;

// AText empty clears the mark.
void ERPFeldFehlerSetzen(QWidget *AFeld, const QString &AText);
// The reason a field is marked for, empty when it is not.
QString ERPFeldFehler(const QWidget *AFeld);

// "Keine gültige Zahl: <text>" for a non-empty text that is no number in the user's own form
// nor in the invariant one; empty when the text is empty or a number.
QString ERPZahlEingabeFehler(const QString &AText);

// IBAN (ISO 13616): country letters, two check digits, up to 30 letters or digits, remainder 1
// modulo 97; blanks are allowed between groups.
bool ERPIbanGueltig(const QString &AText);
// "Keine gültige IBAN: <text>" for a non-empty text that is no IBAN, else empty.
QString ERPIbanEingabeFehler(const QString &AText);

// Whether a column holds an IBAN by its name ("iban", "iban_alt", "qr_iban").
bool ERPIstIbanFeld(const QString &ASpalte);
