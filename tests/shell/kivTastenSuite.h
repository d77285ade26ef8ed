#pragma once
// Key binding tests against a stand-in server of their own, signed in as its administrator with
// a fresh client for each test (caches and the local settings file gone).
#include <QFile>

#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "shell/uERPAktionen.h"

namespace kivTest {

class TTastenSuite : public TAngemeldeteSuite {
protected:
  void SetUp() override
  {
    TAngemeldeteSuite::SetUp();
    // Every test starts without the bindings an earlier test of the suite stored on the server.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(QStringLiteral("DELETE FROM kiv_settings WHERE schluessel LIKE 'tasten.%' AND user_id = "
                           "(SELECT id FROM kiv_users WHERE login = ?)"),
            {FServer->AdminLogin()});
    NeuAnmelden();
  }
  void TearDown() override { FinalizeUERPAktionen(); }

  static void NeuAnmelden()
  {
    FinalizeUERPAktionen();
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    QFile::remove(ERPEinstellungsDatei());
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
  }
  // The administrator's stored binding of an action in the server's database.
  static QString ServerWert(const QString &AId)
  {
    return DbWert(QStringLiteral("SELECT s.wert FROM kiv_settings s JOIN kiv_users u ON u.id = s.user_id "
                                 "WHERE u.login = ? AND s.schluessel = ?"),
                  {FServer->AdminLogin(), QStringLiteral("tasten.") + AId});
  }
  static int ServerAnzahl()
  {
    return DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_settings s JOIN kiv_users u ON u.id = s.user_id "
                                 "WHERE u.login = ? AND s.schluessel LIKE 'tasten.%'"),
                  {FServer->AdminLogin()})
        .toInt();
  }
  // Stores the values and sends them, as the dialog's OK does.
  static void Speichern(const QList<std::pair<QString, QString>> &AWerte)
  {
    for (const auto &[id, wert] : AWerte)
      TastenBelegungSetzen(id, wert);
    ERPEinstellungenUebertragen();
  }
};

} // namespace kivTest
