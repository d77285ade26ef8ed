// Session B of the administration road test, as a process of its own: the client keeps one
// connection (one message, one client id, one lock manager) per process, so a second signed-in
// session cannot live beside the test's. Signs in as the user named in argv[1] (password from
// KIV_STRASSE_PASSWORT, never on the command line), opens the customer argv[2] in the real module
// frame, renews its locks every second, and answers the test's commands on stdin, one per line:
//   status       -> "status <nur lesen> <mask editable> <may save>"
//   neu <name>   -> a new customer through the frame, the name typed, saved: "angelegt <id> <still draft>"
//   bild <path>  -> the frame's picture saved: "bild <ok>"
//   ende         -> "ende <boxes shown>", then the process ends
#include "common/kivBoxen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPSatzsperre.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

void StrasseBAntworten(const QString &AZeile)
{
  std::fputs((AZeile + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

void StrasseBTippen(TFrameERPModul &AFrame, const QString &AKey, const QString &AText)
{
  auto *e = qobject_cast<QLineEdit *>(AFrame.Detail()->EditorControl(AKey));
  if (!e || e->isReadOnly())
    return;
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  QTest::keyClicks(e, AText);
}

} // namespace

int main(int argc, char **argv)
{
  std::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fputs("Aufruf: kiv_admin_strasse_b <login> <kunden-id>\n", stderr);
    return 2;
  }
  const QString login = QString::fromLocal8Bit(argv[1]);
  const QString id = QString::fromLocal8Bit(argv[2]);
  kivTest::TBoxen boxen;

  ERPModuleRegistrieren();
  QString fehler;
  if (!ERPAnmelden(login, qEnvironmentVariable("KIV_STRASSE_PASSWORT"), fehler)) {
    StrasseBAntworten(QStringLiteral("fehler Anmeldung: ") + fehler);
    return 3;
  }
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("kunden"), def)) {
    StrasseBAntworten(QStringLiteral("fehler kein Modul kunden"));
    return 3;
  }
  ERPSperrVerwaltung()->SetIntervall(1000);
  TFrameERPModul frame;
  frame.resize(1100, 700);
  frame.Init(def);
  frame.show();
  QApplication::processEvents();
  if (!frame.OeffneDatensatz(id)) {
    StrasseBAntworten(QStringLiteral("fehler ") + id + QStringLiteral(" nicht geöffnet"));
    return 3;
  }
  ERPSperrVerwaltung()->SetIntervall(1000);
  StrasseBAntworten(QStringLiteral("offen ") + frame.SperrId() + QLatin1Char(' ') + QString::number(ERPSperrVerwaltung()->Intervall()));

  QByteArray puffer;
  QSocketNotifier eingabe(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&eingabe, &QSocketNotifier::activated, &app, [&] {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
    if (n <= 0) { // the test is gone
      eingabe.setEnabled(false);
      QApplication::quit();
      return;
    }
    puffer.append(buf, n);
    int nl;
    while ((nl = puffer.indexOf('\n')) >= 0) {
      const QString zeile = QString::fromUtf8(puffer.left(nl)).trimmed();
      puffer.remove(0, nl + 1);
      const QString befehl = zeile.section(QLatin1Char(' '), 0, 0);
      const QString rest = zeile.section(QLatin1Char(' '), 1);
      if (befehl == QLatin1String("status")) {
        StrasseBAntworten(QStringLiteral("status %1 %2 %3")
                              .arg(int(frame.NurLesen()))
                              .arg(int(frame.Detail()->Bearbeitbar()))
                              .arg(int(frame.KannSpeichern())));
      } else if (befehl == QLatin1String("neu")) {
        frame.ZeigeListe();
        frame.NeuerDatensatz();
        const QString neu = frame.EntwurfId();
        StrasseBTippen(frame, QStringLiteral("name"), rest);
        if (frame.KannSpeichern())
          frame.SpeichernAktuell();
        StrasseBAntworten(QStringLiteral("angelegt %1 %2").arg(neu.isEmpty() ? QStringLiteral("-") : neu).arg(int(!frame.EntwurfId().isEmpty())));
      } else if (befehl == QLatin1String("bild")) {
        QApplication::processEvents();
        StrasseBAntworten(QStringLiteral("bild %1").arg(int(frame.grab().toImage().save(rest))));
      } else if (befehl == QLatin1String("ende")) {
        for (const QString &t : boxen.Texte())
          std::fprintf(stderr, "Box: %s\n", t.toUtf8().constData());
        StrasseBAntworten(QStringLiteral("ende %1").arg(boxen.Liste.size()));
        QApplication::quit();
      } else {
        StrasseBAntworten(QStringLiteral("fehler unbekannt: ") + zeile);
      }
    }
  });
  const int rc = QApplication::exec();
  ERPAlleEntsperren();
  return rc;
}
