#pragma once
// The document output service of the stand-in server: what the sending dialog shows (formats of
// the type, the customer's and the document's settings, the last sending, whether a relay is
// set up), the electronic invoice made from the server's tables through the CII writer (tenant
// as seller, header as buyer, positions, tax summary by rate), an honestly named check of
// mandatory fields and sums, and sending that never mails: without a relay it says so, with one
// the message waits in the outbox table kiv_ausgang.
#include "kivServer.Daten.h"

#include <functional>

namespace kivServer {

// Pages one rendered document may have; a stored report that would make more is refused.
inline constexpr int kAusgabeMaxSeiten = 1000;

// Hands "BelegAusgabeService.*" to ARegistrieren.
void BelegAusgabeRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren);

} // namespace kivServer
