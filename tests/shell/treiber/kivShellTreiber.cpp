// A program start in miniature for what must run in a process of its own: an exception thrown
// through the event loop of the program's application object, and the forced-exit watchdog.
// Modes: "ausnahme", "haengt" (watchdog 300 ms, then hangs), "offen" (the same with "TAPI"
// counted twice and "Mail" once), "normal" (watchdog 5000 ms, ends at once with 4).
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "controls/uERPDialog.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPStackTrace.h"

__attribute__((noinline)) void TreiberWirftImEreignis(int ATiefe)
{
  if (ATiefe > 0) {
    TreiberWirftImEreignis(ATiefe - 1);
    std::puts("");  // keeps the recursion from becoming a jump
    return;
  }
  throw EConvertError(QStringLiteral("Testausnahme im Ereignis"));
}

int main(int argc, char **argv)
{
  const char *modus = argc > 1 ? argv[1] : "";
  InitializeUERPHintergrund();
  if (std::strcmp(modus, "ausnahme") == 0) {
    TERPAnwendung app(argc, argv);
    ERPAktiverDokumentTag = [] { return QStringLiteral("dashboard"); };
    ERPDialogProtokoll = [](const QString &AArt, const QString &ATitel, const QString &AText) {
      std::printf("%s|%s|%s\n", qPrintable(AArt), qPrintable(ATitel), qPrintable(AText));
    };
    static const int tiefe = argc > 2 ? 60 : 0;  // "ausnahme tief": a call chain deeper than 48
    QTimer::singleShot(0, [] { TreiberWirftImEreignis(tiefe); });
    QTimer::singleShot(200, [] { QCoreApplication::quit(); });
    return app.exec();
  }
  if (std::strcmp(modus, "offen") == 0) {
    HintergrundBeginnt(QStringLiteral("TAPI"));
    HintergrundBeginnt(QStringLiteral("TAPI"));
    HintergrundBeginnt(QStringLiteral("Mail"));
  }
  if (std::strcmp(modus, "normal") == 0) {
    ERPBeendenErzwingenNach(5000);
    return 4;
  }
  ERPBeendenErzwingenNach(300);
  std::this_thread::sleep_for(std::chrono::seconds(20));
  return 5;
}
