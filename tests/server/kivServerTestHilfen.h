#pragma once
// Test data for the server's own suites: users with roles in a tenant, written straight into the
// database the way an administrator's tool would.
#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include <QStringList>

namespace kivServerTest {

// Time bounds of the load tests grow by this factor in a sanitizer build, which runs everything
// several times slower; what such a test proves (the others answered while the long call still
// ran) is checked in every build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kZeitFaktor = 5;
#else
inline constexpr int kZeitFaktor = 1;
#endif

// A user with one role (named after the user) holding ARechte in AMandant; answers the user id.
inline QString BenutzerAnlegen(kivServer::TDatenbank &ADb, const QString &ALogin, const QString &APasswort,
                               const QString &AMandant, const QStringList &ARechte, const QString &AName = QString())
{
  using namespace kivServer;
  const QString user = NeueId(), rolle = NeueId();
  InTransaktion(ADb, [&] {
    ADb.Exec(QStringLiteral("INSERT INTO kiv_users (id, login, name, password_hash, default_tenant_id) VALUES (?, ?, ?, ?, ?)"),
             {user, ALogin, AName.isEmpty() ? ALogin : AName, PasswortHash(APasswort, 1000), AMandant});
    ADb.Exec(QStringLiteral("INSERT INTO kiv_roles (id, tenant_id, name) VALUES (?, ?, ?)"), {rolle, AMandant, ALogin + QStringLiteral("-rolle")});
    for (int i = 0; i < ARechte.size(); ++i)
      ADb.Exec(QStringLiteral("INSERT INTO kiv_role_rights (role_id, recht, pos) VALUES (?, ?, ?)"), {rolle, ARechte[i], i});
    ADb.Exec(QStringLiteral("INSERT INTO kiv_user_roles (user_id, role_id) VALUES (?, ?)"), {user, rolle});
  });
  return user;
}

} // namespace kivServerTest
