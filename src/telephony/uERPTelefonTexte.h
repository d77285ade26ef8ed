#pragma once
// The texts telephony reads from outside and turns into its own: names from the line driver,
// and the lines of the server's partner search by phone number. No widgets, no server.
#include <QString>

#include "controls/kivERP.Basis.h"

namespace kivTelefonie {

// Names whose UTF-8 bytes arrived one character per byte are decoded back.
QString ERPTapiTextReparieren(const QString &AText);
// A variable field: cut at the first NUL, trimmed, repaired.
QString ERPTapiVarText(const QString &AFeld);
// The type name of a partner letter ("Kunde", "Interessent", "Lieferant"), "Partner" otherwise.
QString ERPAnrufPartnerArtName(const QString &ABuchstabe);
// The lines of a KundenNachTelefon answer as partner rows (Wert = letter|number, Anzeige).
TKivERPLookupZeilen ERPAnrufTrefferLesen(const QString &AAntwort);

} // namespace kivTelefonie
