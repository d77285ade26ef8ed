#pragma once
// What the tests of the ticket and single-mail dialogs share: a kivERPServer of their own with the
// administrator signed in, a mailbox holding a customer's mail (imported by the server's own
// import), an aiosmtpd sink as the relay, and a wait for a modal dialog to come up.
#include <gtest/gtest.h>

#include "../common/kivLoopback.h"
#include "kivAngemeldeteSuite.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "shell/uERPHintergrund.h"

namespace maildialogtest {

using json = nlohmann::json;

inline bool WartenBis(const std::function<bool()> &ABis, int AMs = 15000)
{
  QElapsedTimer t;
  t.start();
  while (!ABis()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Lets every queued mail job and its continuation finish.
inline void JobsAbwarten()
{
  WartenBis([] { return !HintergrundLaeuft(); });
  QCoreApplication::processEvents();
}

// Runs AAktion on the first visible top-level widget of type T once one shows (the modal loop of
// the code under test keeps the events going). The watch ends with the object, so a dialog that
// never showed leaves nothing behind to catch the next case's dialog; Gesehen() tells whether one
// showed.
class TDialogWache {
public:
  template <class T>
  static std::unique_ptr<TDialogWache> Fuer(std::function<void(T *)> AAktion)
  {
    auto w = std::make_unique<TDialogWache>();
    auto gesehen = w->FGesehen;
    QTimer *takt = w->FTakt;
    QObject::connect(takt, &QTimer::timeout, takt, [takt, gesehen, AAktion] {
      for (QWidget *fenster : QApplication::topLevelWidgets())
        if (auto *d = dynamic_cast<T *>(fenster); d != nullptr && d->isVisible()) {
          *gesehen = true;
          takt->stop();
          AAktion(d);
          return;
        }
    });
    takt->start(20);
    return w;
  }
  TDialogWache() : FTakt(new QTimer()) {}
  ~TDialogWache() { delete FTakt; }
  bool Gesehen() const { return *FGesehen; }

private:
  QTimer *FTakt;
  std::shared_ptr<bool> FGesehen = std::make_shared<bool>(false);
};

template <class T>
std::unique_ptr<TDialogWache> BeimDialog(std::function<void(T *)> AAktion)
{
  return TDialogWache::Fuer<T>(std::move(AAktion));
}

// One aiosmtpd sink on loopback writing into a Maildir; Python's e-mail package reads it back.
class TSmtpSenke {
public:
  TSmtpSenke() : Port(kivTest::FreierLoopbackPort())
  {
    FProzess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProzess.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                    QStringLiteral("127.0.0.1:%1").arg(Port), QStringLiteral("-c"), QStringLiteral("aiosmtpd.handlers.Mailbox"), Box()});
    // Python with aiosmtpd can take longer than five seconds to listen on a loaded machine, so
    // the sink gets a generous deadline; a sink that ended (a missing module, a taken port) ends it.
    QDeadlineTimer frist(60000);
    while (!kivTest::LoopbackErreichbar(Port) && !frist.hasExpired())
      if (FProzess.state() == QProcess::NotRunning || FProzess.waitForFinished(50))
        break;
  }
  ~TSmtpSenke()
  {
    if (FProzess.state() != QProcess::NotRunning) {
      FProzess.kill();
      FProzess.waitForFinished(5000);
    }
  }
  bool Laeuft() const { return kivTest::LoopbackErreichbar(Port); }
  QString Box() const { return FOrdner.path() + QStringLiteral("/box"); }
  // What Python's e-mail package reads from every received message.
  json Gelesen() const
  {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(KIV_SMTP_LESEN), Box()});
    EXPECT_TRUE(p.waitForFinished(30000));
    const QByteArray aus = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return json::parse(aus.isEmpty() ? std::string("[]") : aus.toStdString());
  }
  const int Port;

private:
  QTemporaryDir FOrdner;
  QProcess FProzess;
};

inline QString JsonText(const json &A) { return A.is_string() ? QString::fromStdString(A.get<std::string>()) : QString(); }

// The server, the administrator signed in (rights known to the client), the mailbox "team" with
// the customer's mail and whatever mails a suite adds.
class TMailDialogSuite : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer || !FServer->Laeuft())
      return;
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::MailSchemaAnlegen(db);
    FMandant = db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    ASSERT_FALSE(FMandant.isEmpty());
    db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                           " VALUES ('team', ?, 1, 0, 'Service', 'admin', 'team', '', '1')"),
            {FMandant});
    FKundenMail = Importieren("From: Zoe Kunde <zoe@kunde.example>\r\nTo: service@kiverp.example\r\n"
                              "Subject: Drucker druckt nur Streifen\r\nMessage-ID: <frage-1@kunde.example>\r\n"
                              "Date: Tue, 15 Dec 2026 09:30:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                              "Seit gestern kommen nur Streifen aus dem Drucker.\r\n");
  }
  static void TearDownTestSuite()
  {
    JobsAbwarten();
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  void TearDown() override
  {
    JobsAbwarten();
    ERPDialogProtokoll = nullptr;
    ERPFrageAntwort = nullptr;
  }

  // Imports one raw mail into "team"; its id.
  static QString Importieren(const QByteArray &ARoh)
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const auto r = kivServer::InTransaktion(
        db, [&] { return kivServer::MailImportieren(db, FMandant, QStringLiteral("team"), ARoh, 1765000000000, QStringLiteral("test")); });
    EXPECT_FALSE(r.Id.isEmpty()) << r.Fehler.toStdString();
    return r.Id;
  }
  static void DbExec(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::InTransaktion(db, [&] { db.Exec(ASql, AWerte); });
  }

  static inline QString FMandant;
  static inline QString FKundenMail;
};

} // namespace maildialogtest
