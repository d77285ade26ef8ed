/*
 * Gives a tenant what the self-tests log in with. TestRechte derives the list of rights from the
 * built-in module catalogue; TestdatenAnlegen stores it as one role, gives the role to two users
 * and sets the pattern of the ticket numbers. The role row is written first because the rows for
 * rights and users refer to its id. The writes run inside a single InTransaktion call.
 */
#include "kivServer.Testdaten.h"

#include <QDateTime>

#include "core/uERPModules.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"
#include "platform/rtl/Exception.h"

namespace kivServer {

QStringList TestRechte()
{
  QStringList r;
  // A module added to the catalogue reaches the test role by itself: the id "x" gives the right
  // "x:*".
  for (const TERPModulDef &d : ERPEingebauteModule())
    r << d.Id + QStringLiteral(":*");
  r << QStringLiteral("dashboard:*") << QStringLiteral("sperren:zivod") << QStringLiteral("mandant:*")
    << QStringLiteral("standardeinstellungen:*") << QStringLiteral("workflow:*")
    << QStringLiteral("ki:bearbeiten");
  // A fixed entry may repeat a catalogue module. The first occurrence keeps its place, and that
  // place becomes pos in kiv_role_rights.
  r.removeDuplicates();
  return r;
}

void TestdatenAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &APasswort)
{
  // Checked ahead of the transaction, so a missing password leaves the tables untouched.
  if (APasswort.isEmpty())
    throw Exception(QStringLiteral("--testdaten braucht das Passwort der Testbenutzer in KIVERP_TEST_PASSWORD."));
  InTransaktion(ADb, [&] {
    const QString rolle = NeueId();
    ADb.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, ?)"), {rolle, AMandantId, QStringLiteral("Selbsttest")});
    const QStringList rechte = TestRechte();
    for (int i = 0; i < rechte.size(); ++i)
      ADb.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht, pos) VALUES (?, ?, ?)"), {rolle, rechte[i], i});
    for (const auto &[login, name] : {std::pair{"test.a", "Raro Radav"}, std::pair{"test.b", "test.b"}}) {
      const QString user = NeueId();
      ADb.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id) VALUES (?, ?, ?, ?, ?)"),
               {user, QLatin1String(login), QLatin1String(name), PasswortHash(APasswort), AMandantId});
      ADb.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)"), {user, rolle});
    }
    const QString jetzt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // A range marked as deleted does not count as present; a new row is then inserted beside it.
    const auto vorhanden =
        ADb.Wert(QStringLiteral("SELECT id FROM nummernkreise WHERE tenant_id = ? AND code = 'ticket' AND is_deleted = 0"), {AMandantId});
    // The existing row keeps its id, and row_version goes up with the changed pattern.
    if (vorhanden)
      ADb.Exec(QStringLiteral("UPDATE nummernkreise SET pattern = 'T{NNNNN}', updated_at_utc = ?, updated_by = 'testdaten',"
                              " row_version = row_version + 1 WHERE id = ?"),
               {jetzt, *vorhanden});
    else
      ADb.Exec(QStringLiteral("INSERT INTO nummernkreise (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                              " updated_at_utc, updated_by, source_system, code, description, pattern)"
                              " VALUES (?, ?, 1, 0, ?, 'testdaten', ?, 'testdaten', 'testdaten', 'ticket', 'Tickets', 'T{NNNNN}')"),
               {NeueId(), AMandantId, jetzt, jetzt});
  });
}

} // namespace kivServer
