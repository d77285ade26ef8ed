#pragma once
// Telephony on the server: "MailService.KundenNachTelefon" finds the customers, prospects and
// suppliers (and, through their contact persons, the partners) whose phone numbers end in the
// digits asked for, and the master rows telephony needs in a new installation (countries with
// their phone rules, ticket priorities, an employee row for the administrator).
#include "kivServer.MailKontakte.h"

#include <QString>

namespace kivServer {

class TDatenbank;

// At most this many partners are answered.
inline constexpr int kTelefonMaxTreffer = 50;

// The last 7 digits of a phone number in national form (all digits when there are fewer);
// empty when it has no digit. The same rule the client searches with.
QString TelefonSuchZiffern(const QString &ANummer);
// Registers the SQL function kiv_tel7_gleich(phone, digits) on the connection (repeated calls are
// harmless): 1 when TelefonSuchZiffern of the phone equals the digits.
void TelefonFunktionRegistrieren(TDatenbank &ADb);
// Hands "MailService.KundenNachTelefon" to ARegistrieren.
void TelefonieRegistrieren(const std::function<void(const char *, const char *, TMailKontakteHandler)> &ARegistrieren);
// Countries, ticket priorities and the administrator's employee row for a new tenant.
void TelefonieStammdatenAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &AAdminLogin);

} // namespace kivServer
