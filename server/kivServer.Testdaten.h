#pragma once
// The test server's accounts for the built-in self-tests of the client (record locks between two
// clients, the function tour): users "test.a" (display name "Raro Radav") and "test.b" with one
// password from the environment, a role with what the tests reach, and the ticket number range.
#include <QString>
#include <QStringList>

namespace kivServer {

class TDatenbank;

// The rights of the test role: every built-in module, the dashboard, taking over record locks,
// tenants and default values.
QStringList TestRechte();

// Writes the two test users, their role and the number range "ticket" = "T{NNNNN}" into the
// tenant (an existing "ticket" range takes that pattern). APasswort must not be empty.
void TestdatenAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &APasswort);

} // namespace kivServer
