/*
 * Keeps one process-wide register of stop procedures and running counts, and drives shut-down from
 * it. Background work registers how it can be stopped and brackets its runs with
 * HintergrundBeginnt and HintergrundEndet. HintergrundBeenden sets the flag that
 * BeendenAngefordert reads, calls the stop procedures and polls the counts until they are gone or
 * the time is up. ERPBeendenErzwingenNach is the fallback that ends the process from a thread of
 * its own. The mutex guards the register, while the two atomics are read without it.
 */
#include "shell/uERPHintergrund.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/os/Paths.h"

namespace {

struct TEintrag {
  QString Name;
  TERPStoppProzedur Stopp;
};

// Sperre guards both lists. Liste finds names ignoring case, but Zaehler compares them exactly, so
// a begin and its end must spell the name the same way.
struct TRegister {
  std::mutex Sperre;
  std::vector<TEintrag> Liste;
  std::vector<std::pair<QString, int>> Zaehler;  // in the order the names began
};

// Lives for the whole process: the watchdog thread may still read it while statics are destroyed.
TRegister *Register()
{
  static TRegister *r = new TRegister;
  return r;
}

std::atomic<int> GBeenden{0};
std::atomic<bool> GAktiv{true};

bool Gleich(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

} // namespace

void HintergrundRegistrieren(const QString &AName, TERPStoppProzedur AStopp)
{
  if (!AStopp || !GAktiv)
    return;
  TRegister *r = Register();
  std::lock_guard<std::mutex> lock(r->Sperre);
  for (TEintrag &e : r->Liste)
    if (Gleich(e.Name, AName)) {
      e.Stopp = std::move(AStopp);
      return;
    }
  r->Liste.push_back({AName, std::move(AStopp)});
}

void HintergrundEntfernen(const QString &AName)
{
  if (!GAktiv)
    return;
  TRegister *r = Register();
  std::lock_guard<std::mutex> lock(r->Sperre);
  std::erase_if(r->Liste, [&](const TEintrag &e) { return Gleich(e.Name, AName); });
}

void HintergrundBeginnt(const QString &AName)
{
  if (!GAktiv)
    return;
  TRegister *r = Register();
  std::lock_guard<std::mutex> lock(r->Sperre);
  for (auto &z : r->Zaehler)
    if (z.first == AName) {
      ++z.second;
      return;
    }
  r->Zaehler.emplace_back(AName, 1);
}

void HintergrundEndet(const QString &AName)
{
  if (!GAktiv)
    return;
  TRegister *r = Register();
  std::lock_guard<std::mutex> lock(r->Sperre);
  for (auto it = r->Zaehler.begin(); it != r->Zaehler.end(); ++it)
    if (it->first == AName) {
      // An entry is erased at 0 instead of staying with a zero count, because HintergrundLaeuft
      // only asks whether the list is empty.
      if (--it->second <= 0)
        r->Zaehler.erase(it);
      return;
    }
}

bool HintergrundLaeuft()
{
  if (!GAktiv)
    return false;
  TRegister *r = Register();
  std::lock_guard<std::mutex> lock(r->Sperre);
  return !r->Zaehler.empty();
}

QString HintergrundOffen()
{
  if (!GAktiv)
    return QString();
  TRegister *r = Register();
  std::lock_guard<std::mutex> lock(r->Sperre);
  QStringList teile;
  for (const auto &z : r->Zaehler)
    teile << (z.second == 1 ? z.first : QStringLiteral("%1 (%2x)").arg(z.first).arg(z.second));
  return teile.join(QStringLiteral(", "));
}

bool BeendenAngefordert()
{
  // Exchanging 1 for 1 changes nothing, so this is a pure read: true when the flag is 1, false
  // when it is 0.
  int erwartet = 1;
  return GBeenden.compare_exchange_strong(erwartet, 1);
}

namespace {

std::function<qint64()> &HintergrundUhr()
{
  static std::function<qint64()> uhr;
  return uhr;
}

qint64 HintergrundJetztMs()
{
  if (const auto &uhr = HintergrundUhr())
    return uhr();
  static QElapsedTimer echt = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return echt.elapsed();
}

} // namespace

void HintergrundUhrSetzen(std::function<qint64()> AUhr) { HintergrundUhr() = std::move(AUhr); }

bool HintergrundBeenden(int ATimeoutMs)
{
  GBeenden.exchange(1);
  // The procedures are copied under the lock and called after it is released. A stop procedure may
  // therefore call HintergrundEndet or HintergrundEntfernen itself, which would deadlock on the
  // non-recursive mutex otherwise.
  std::vector<TERPStoppProzedur> stopps;
  if (GAktiv) {
    TRegister *r = Register();
    std::lock_guard<std::mutex> lock(r->Sperre);
    for (const TEintrag &e : r->Liste)
      stopps.push_back(e.Stopp);
  }
  for (const auto &stopp : stopps) {
    try {
      stopp();
    } catch (...) {
    }
  }
  // The waiting time starts only after the stop procedures have returned, so their own duration is
  // not part of ATimeoutMs. The clock is checked about every 50 ms: with 120 the checks near 0, 50
  // and 100 go on and the one near 150 gives up.
  const qint64 anfang = HintergrundJetztMs();
  const QCoreApplication *app = QCoreApplication::instance();
  while (HintergrundLaeuft()) {
    if (HintergrundJetztMs() - anfang >= ATimeoutMs)
      break;
    if (app && QThread::currentThread() == app->thread()) {
      // Workers that finish by calling back into the UI thread must get their calls through.
      QEventLoop schleife;
      QTimer::singleShot(50, &schleife, &QEventLoop::quit);
      schleife.exec();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return !HintergrundLaeuft();
}

void BeendenProtokoll(const QString &AText)
{
  try {
    const QString ordner = ProgramTempFolder();
    QFile f(ordner + QStringLiteral("/beenden.log"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
      return;
    const QString zeile =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + AText +
        QStringLiteral("\r\n");
    f.write(zeile.toUtf8());
  } catch (...) {
  }
}

void ERPBeendenErzwingenNach(int AWarteMs)
{
  GBeenden.exchange(1);
  // The thread is detached because nobody waits for it: it either ends the process or disappears
  // with it. If FinalizeUERPHintergrund has already run, HintergrundOffen returns an empty text
  // and the second message is logged.
  std::thread([AWarteMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(AWarteMs));
    const QString offen = HintergrundOffen();
    if (!offen.isEmpty())
      BeendenProtokoll(QStringLiteral("Erzwungenes Beenden, noch offen: ") + offen);
    else
      BeendenProtokoll(QStringLiteral("Erzwungenes Beenden (Prozess lief nach %1 ms noch).").arg(AWarteMs));
    _exit(0);
  }).detach();
}

void InitializeUERPHintergrund()
{
  Register();
  GAktiv = true;
}

void FinalizeUERPHintergrund()
{
  // Switched off before clearing, so that later calls return early instead of filling the emptied
  // lists again.
  GAktiv = false;
  TRegister *r = Register();
  std::lock_guard<std::mutex> lock(r->Sperre);
  r->Liste.clear();
  r->Zaehler.clear();
}

void HintergrundZuruecksetzen() { GBeenden.exchange(0); }
