#pragma once
// The contact persons of a business partner for the mail service: the tenant's "kontaktadressen"
// whose customer, prospect or supplier number equals one of the numbers given. Read-only; needs
// the right to view contact persons. Column names are fixed here, every value is bound.
#include "kivServer.Dienste.h"

#include <functional>

namespace kivServer {

class TDatenbank;

// What a handler of this unit sees of one call.
struct TMailKontakteAufruf {
  TDatenbank &Db;
  const kivRemoting::TMessage &Anfrage;
  kivRemoting::TMessage &Antwort;
  const TSitzung &S;
};
using TMailKontakteHandler = std::function<void(TMailKontakteAufruf &)>;

// Hands "MailService.KontaktePartner" to ARegistrieren.
void MailKontakteRegistrieren(const std::function<void(const char *, const char *, TMailKontakteHandler)> &ARegistrieren);

} // namespace kivServer
