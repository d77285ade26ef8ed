#pragma once
// The document service of the stand-in server: transfer rules per tenant (seeded on first use
// from the default rule of every follow-up pair of the document-type table), the preview and the
// transfer of a document into its follow-up document, and the chain of documents. A rule is
// outside input: its columns must be the catalogue's, its actions the vocabulary's; its script is
// stored, never run. A transfer runs in the call's one transaction: header and position rules in
// list order (a later entry for a column wins), the number from the target type's range, the
// source's open quantities lowered (never below 0), the chain written both ways.
#include "kivServer.Daten.h"

#include <functional>

namespace kivServer {

// Hands "BelegService.*" to ARegistrieren.
void BelegeRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren);

// The tenant's document definitions (module "belegarten"): the built-in document types, written
// once for a tenant that has none; a tenant's own changes stay.
void BelegartenSicherstellen(TDatenbank &ADb, const QString &AMandantId, const QString &ABenutzer);

} // namespace kivServer
