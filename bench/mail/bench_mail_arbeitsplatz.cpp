// The mail workspace in the main window on loopback against a kivERPServer of its own with three
// mailboxes (one of 10,000 mails), offscreen:
// - the ribbon's "Posteingang" (its command tag through the click handler's ModulOeffnen) to the
//   painted workspace with the mailbox tree and the first page of the list (target 500 ms);
// - a counter-only tree refresh from a `Postfaecher` answer with the same mailboxes (target 5 ms),
//   beside a full rebuild for comparison;
// - peak resident growth from before the workspace opened until the 10,000-mail folder was paged
//   through in it and a 1 MB newsletter shown (target 300 MB).
// Prints times with the peak memory; exits 4 when a target is missed.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.MailView.h"
#include "core/uERPModules.h"
#include "html/viewer/uHtmlViewer.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Mail.h"
#include "kivServerFixture.h"
#include "mail/uERPMailBindung.h"
#include "mail/uERPMailFrame.h"
#include "mail/uERPMailStart.h"
#include "mail/uMailTree.h"
#include "shell/uERPHintergrund.h"
#include "shell/uMain.h"
#include "../common/kivBenchStatus.h"

namespace {

bool ArbeitsplatzWarten(const std::function<bool()> &ABis, int AMs = 120000)
{
  QElapsedTimer t;
  t.start();
  while (!ABis()) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitializeUERPHintergrund();
  kivHtml::InitializeHtmlViewer();
  ERPModuleRegistrieren();
  InitializeMail();
  kivTest::TKivServer server;
  if (!server.Laeuft()) {
    std::fprintf(stderr, "server: %s\n", qPrintable(server.Fehler()));
    return 1;
  }
  QHash<QString, QString> ids;
  {
    QTemporaryDir dir;
    QProcess py;
    py.start(QStringLiteral("python3"), {QString::fromUtf8(KIV_MAIL_BINDUNG_FIXTURES), dir.path(), QStringLiteral("http://127.0.0.1:9"),
                                         QStringLiteral("10000"), QStringLiteral("bench")});
    if (!py.waitForFinished(600000) || py.exitCode() != 0)
      return 2;
    kivServer::TDatenbank db(server.DatenbankPfad());
    kivServer::MailSchemaAnlegen(db);
    const QString mandant = db.Wert(QStringLiteral("SELECT default_tenant_id FROM kiv_users WHERE login = 'admin'")).value_or(QString());
    for (const char *konto : {"team", "masse", "leer"})
      db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, owner_login, visibility, group_code, enabled)"
                             " VALUES (?, ?, 1, 0, ?, 'admin', 'team', '', '1')"),
              {QString::fromLatin1(konto), mandant, QString::fromLatin1(konto)});
    kivServer::InTransaktion(db, [&] {
      for (const QFileInfo &f : QDir(dir.path()).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile d(f.filePath());
        d.open(QIODevice::ReadOnly);
        const QString konto = f.baseName().startsWith(QLatin1String("bulk")) ? QStringLiteral("masse") : QStringLiteral("team");
        ids[f.baseName()] = kivServer::MailImportieren(db, mandant, konto, d.readAll(), 1765000000000, QStringLiteral("bench")).Id;
      }
      return 0;
    });
    std::printf("import of %d mails into three mailboxes\n", int(ids.size()));
  }
  server.ClientAnbinden();
  QString fehler;
  if (!ERPAnmelden(server.AdminLogin(), server.AdminPasswort(), fehler))
    return 3;
  LesenNachSekundenSetzen(0);
  bool ok = true;

  auto w = std::make_unique<TfrmMain>();
  w->resize(1400, 900);
  w->show();
  // The window's own start-up runs on the message loop: let it finish before the first click.
  {
    QElapsedTimer ruhe;
    ruhe.start();
    ArbeitsplatzWarten([&] { return ruhe.elapsed() > 1000 && !HintergrundLaeuft(); });
  }
  const QString tag = QStringLiteral("posteingang|status=neu|Posteingang");

  // 1. Ribbon click to the painted workspace, five times (the first pays for first use).
  std::vector<qint64> zeiten, baumZeiten, seitenZeiten;
  const double rssVorher = ProcStatusMb("VmRSS:");
  ResetProcPeak();
  for (int runde = 0; runde < 5; ++runde) {
    if (runde > 0) {
      w->AlleSchliessenClick(nullptr);
      ArbeitsplatzWarten([] { return !HintergrundLaeuft(); });
    }
    QElapsedTimer uhr;
    uhr.start();
    w->ModulOeffnen(tag);
    auto *f = dynamic_cast<TFrameERPMail *>(w->AktiveMail());
    if (!f)
      return 5;
    qint64 baum = -1, seite = -1;
    ArbeitsplatzWarten([&] {
      if (baum < 0 && f->BaumAufbauten() > 0)
        baum = uhr.elapsed();
      if (seite < 0 && !f->Bindung()->Laedt() && f->Bindung()->Geladen() > 0)
        seite = uhr.elapsed();
      return baum >= 0 && seite >= 0;
    });
    w->repaint();
    zeiten.push_back(uhr.elapsed());
    baumZeiten.push_back(baum);
    seitenZeiten.push_back(seite);
  }
  std::printf("ribbon click to painted tree and first page (%d rows), 5 runs:", dynamic_cast<TFrameERPMail *>(w->AktiveMail())->Bindung()->Geladen());
  for (const qint64 z : zeiten)
    std::printf(" %lld", z);
  std::printf(" ms (target 500 for each); peak resident growth meanwhile %.1f MB\n", ProcStatusMb("VmHWM:") - rssVorher);
  std::printf("  of which: tree built after");
  for (const qint64 z : baumZeiten)
    std::printf(" %lld", z);
  std::printf(" ms; first page in the list after");
  for (const qint64 z : seitenZeiten)
    std::printf(" %lld", z);
  std::printf(" ms\n");
  ok = ok && *std::max_element(zeiten.begin(), zeiten.end()) <= 500;

  // 2. Counter-only refresh against a full rebuild, from the server's own answer.
  auto *f = dynamic_cast<TFrameERPMail *>(w->AktiveMail());
  const QString antwort = ERPMailService()->Postfaecher();
  const int aufbauten = f->BaumAufbauten();
  constexpr int kRunden = 1000;
  QElapsedTimer uhr;
  qint64 schlimmstNs = 0;
  uhr.start();
  for (int i = 0; i < kRunden; ++i) {
    QElapsedTimer eine;
    eine.start();
    f->BaumFuellen(antwort);
    schlimmstNs = std::max(schlimmstNs, eine.nsecsElapsed());
  }
  const double zaehlerMs = uhr.nsecsElapsed() / 1e6 / kRunden;
  if (f->BaumAufbauten() != aufbauten)
    return 6;  // not counter-only: the measurement would be of the wrong path
  f->Baum()->clear();
  uhr.restart();
  for (int i = 0; i < 100; ++i) {
    f->Baum()->clear();
    f->BaumFuellen(antwort);
  }
  const double vollMs = uhr.nsecsElapsed() / 1e6 / 100;
  std::printf("counter-only tree refresh: %.3f ms average, %.3f ms worst of %d (target 5); full rebuild %.3f ms\n", zaehlerMs,
              schlimmstNs / 1e6, kRunden, vollMs);
  ok = ok && schlimmstNs / 1e6 <= 5;

  // 3. The 10,000-mail folder paged through in the workspace, then the 1 MB newsletter.
  QTreeWidgetItem *masse = nullptr;
  for (QTreeWidgetItemIterator it(f->Baum()); *it; ++it)
    if (TMailTree::NodeTag(*it) == TMailTree::EncodeFolderNode(QStringLiteral("masse"), QStringLiteral("alle")))
      masse = *it;
  if (!masse)
    return 7;
  uhr.restart();
  f->Baum()->setCurrentItem(masse);
  ArbeitsplatzWarten([&] { return !f->Bindung()->Laedt(); });
  while (f->Bindung()->MehrVorhanden()) {
    f->Bindung()->WeitereLaden();
    ArbeitsplatzWarten([&] { return !f->Bindung()->Laedt(); });
  }
  const qint64 blaettern = uhr.elapsed();
  const int zeilen = f->View()->Count();
  f->MailAnzeigen(ids.value(QStringLiteral("gross-1m")));
  ArbeitsplatzWarten([&] { return f->AktuelleMailId() == ids.value(QStringLiteral("gross-1m")) && !HintergrundLaeuft(); });
  w->repaint();
  const double wachstum = ProcStatusMb("VmHWM:") - rssVorher;
  std::printf("10,000-mail folder paged in the workspace: %d rows in %lld ms; with the 1 MB newsletter shown, peak resident growth "
              "since before the first click %.1f MB (target 300)\n",
              zeilen, blaettern, wachstum);
  ok = ok && wachstum <= 300 && zeilen >= 10000;
  std::printf("peak resident of the process: %.1f MB\n", ProcStatusMb("VmHWM:"));

  w.reset();
  ArbeitsplatzWarten([] { return !HintergrundLaeuft(); });
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
  kivTest::TKivServer::ClientLoesen();
  return ok ? 0 : 4;
}
