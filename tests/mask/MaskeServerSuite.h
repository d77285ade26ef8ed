#pragma once
// The suite of the detail-mask tests against a kivERPServer of their own: signed in the way the
// program signs in (the session state that locks, rights and the workspace's hooks read), with
// the online VAT-id check over the server's service and the user's settings loaded; a switch to
// another user (or a second session of the same one); records made from column/value pairs; and
// the folder of the pictures for review.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <utility>

#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPSatzsperre.h"
#include "connection/uERPUStIdHook.h"
#include "core/uERPModules.h"

namespace kivTest {

inline QString ArtefaktOrdner()
{
#ifdef KIV_MASK_ARTEFACTS_DIR
  return QString::fromUtf8(KIV_MASK_ARTEFACTS_DIR);
#else
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../../test-artefacts/mask");
#endif
}

class TMaskeServerSuite : public TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    AnmeldenAls(FServer->AdminLogin(), FServer->AdminPasswort());
  }
  static void TearDownTestSuite()
  {
    if (FServer != nullptr && FServer->Laeuft() && ERPAngemeldet)
      ERPAlleEntsperren();
    ERPUStIdOnlinePruefer = nullptr;
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  static void AnmeldenAls(const QString &ALogin, const QString &APasswort)
  {
    FServer->ClientAnbinden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(ALogin, APasswort, fehler)) << fehler.toStdString();
    InitializeUERPConnection();
    ERPEinstellungenLaden();
  }
  // Signs out and in as ALogin: a new session.
  static void Wechseln(const QString &ALogin, const QString &APasswort)
  {
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    AnmeldenAls(ALogin, APasswort);
  }
  // A second session of the administrator.
  static void NeuAnmelden() { Wechseln(FServer->AdminLogin(), FServer->AdminPasswort()); }

  // One record from column/value pairs, the other cells empty; its id.
  static QString Anlegen(const QString &AModul, const QList<std::pair<QString, QString>> &AWerte)
  {
    auto q = ERPDatenquelle(AModul);
    QStringList zellen;
    for (int i = 0; i < q->Spalten().size(); ++i)
      zellen << QString();
    for (const auto &[k, w] : AWerte) {
      const int i = int(q->Spalten().indexOf(k));
      EXPECT_GE(i, 0) << AModul.toStdString() << "." << k.toStdString();
      if (i >= 0)
        zellen[i] = w;
    }
    QString id;
    EXPECT_TRUE(q->Anlegen(zellen, id)) << AModul.toStdString();
    return id;
  }
};

} // namespace kivTest
