#pragma once
// The dashboard service of the stand-in server: the tiles of a tenant (table kiv_dashboard_kacheln,
// each with its author; "nur_ich" tiles belong to their author alone), stored, moved and deleted
// under the rights "dashboard:bearbeiten" and, for SQL and list tiles, "dashboard:sql", and the
// values of SQL tiles computed on the server.
//
// A tile's SQL is user text. It runs in a sandbox: a second, read-only connection to the same
// file; one statement only; the placeholders {tenant} and {benutzer} bound as values; the modules
// reachable only through temporary views of that call that show the session's tenant, rows not
// deleted and no secret column, and only modules the caller may view; an authorizer that allows
// a SELECT reading through those views and calling functions and refuses everything else; a time
// limit and a 1 MB cap on texts and blobs. A value is always computed with the rights of the
// user who looks at it, never those of the tile's author.
#include "kivServer.Dienste.h"

#include <QString>

#include <functional>

namespace kivServer {

class TDatenbank;

// What a handler of this unit sees of one call.
struct TDashboardAufruf {
  TDatenbank &Db;
  const kivRemoting::TMessage &Anfrage;
  kivRemoting::TMessage &Antwort;
  const TSitzung &S;
};
using TDashboardHandler = std::function<void(TDashboardAufruf &)>;

// Hands Kacheln, Speichern, Loeschen, Positionen, Wert and Testen of "DashboardService" to
// ARegistrieren.
void DashboardDiensteRegistrieren(const std::function<void(const char *, const char *, TDashboardHandler)> &ARegistrieren);

// Creates the tile table when it is missing.
void DashboardSchemaAnlegen(TDatenbank &ADb);

// The demo tiles of a tenant (module tiles, key figures, a list, a text), authored by AUserId.
// Answers how many were written.
int DashboardBeispieleAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &AUserId);

// Runs ASql in the sandbox for the session AS and answers the JSON text the service answers:
// {"fehler": text} or {"typ", "wert", "spalten", "zeilen"} with at most AMaxZeilen rows.
QString DashboardSqlAusfuehren(TDatenbank &ADb, const TSitzung &AS, const QString &ASql, int AMaxZeilen);

// How long one tile statement may run before it is stopped, in milliseconds (2000). Tests may
// lower it; it is read at the start of each statement.
extern int DashboardSqlZeitLimitMs;

// Longest SQL text of a tile, in characters.
inline constexpr int kDashboardMaxSql = 8000;

} // namespace kivServer
