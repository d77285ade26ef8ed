#include "shell/uERPStackTrace.h"

#include <QDateTime>
#include <QFile>

#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <mutex>
#include <typeinfo>

#include "controls/uERPDialog.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Exception.h"

std::function<QString()> ERPAktiverDokumentTag;

namespace {

constexpr int kMaxFrames = 48;
constexpr uintptr_t kBildGroesse = uintptr_t(256) * 1024 * 1024;

// The stacks of the last exceptions thrown on this thread, keyed by the thrown object. A ring:
// an exception still in flight is always among the newest, older entries are simply reused.
struct TGeworfen {
  const void *Objekt = nullptr;
  std::vector<uintptr_t> Stack;
};
constexpr int kRing = 16;
thread_local std::array<TGeworfen, kRing> tRing;
thread_local int tNaechster = 0;
thread_local int tLetzter = -1;

int BildSuchen(struct dl_phdr_info *AInfo, size_t, void *AData)
{
  *static_cast<uintptr_t *>(AData) = AInfo->dlpi_addr;
  return 1;  // the first entry is the program itself
}

// The compiler knows the routine with the type information as a plain pointer.
using TCxaThrow = void (*)(void *, void *, void (*)(void *));

TCxaThrow EchtesThrow()
{
  static TCxaThrow echt = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return echt;
}

} // namespace

// Every throw of the program passes here: the stack is taken before the run-time unwinds it.
extern "C" [[noreturn]] void __cxa_throw(void *AObjekt, void *ATyp, void (*ADestruktor)(void *))
{
  try {
    TGeworfen &g = tRing[tNaechster];
    g.Objekt = AObjekt;
    // The trace starts at the throwing function: cut at this routine's return address, since
    // instrumented builds put frames of their own in front of it.
    void *puffer[kMaxFrames + 8];
    const int n = backtrace(puffer, kMaxFrames + 8);
    void *const ruecksprung = __builtin_return_address(0);
    int anfang = 1;  // uninstrumented: just this routine's own frame
    for (int i = 0; i < n && i < 8; ++i)
      if (puffer[i] == ruecksprung) {
        anfang = i;
        break;
      }
    g.Stack.clear();
    for (int i = anfang; i < n && int(g.Stack.size()) < kMaxFrames; ++i)
      g.Stack.push_back(reinterpret_cast<uintptr_t>(puffer[i]));
    tLetzter = tNaechster;
    tNaechster = (tNaechster + 1) % kRing;
  } catch (...) {
    // no memory for the stack: the exception goes on without it
  }
  EchtesThrow()(AObjekt, ATyp, ADestruktor);
  __builtin_unreachable();
}

__attribute__((noinline)) std::vector<uintptr_t> StackErfassen(int ASkip)
{
  void *puffer[kMaxFrames + 8];
  const int skip = ASkip + 1;  // this routine itself
  const int n = backtrace(puffer, kMaxFrames + skip < kMaxFrames + 8 ? kMaxFrames + skip : kMaxFrames + 8);
  std::vector<uintptr_t> stack;
  for (int i = skip; i < n && int(stack.size()) < kMaxFrames; ++i)
    stack.push_back(reinterpret_cast<uintptr_t>(puffer[i]));
  return stack;
}

std::vector<uintptr_t> StackZuAusnahme(const void *AObjekt)
{
  for (const TGeworfen &g : tRing)
    if (AObjekt != nullptr && g.Objekt == AObjekt)
      return g.Stack;
  return tLetzter >= 0 ? tRing[tLetzter].Stack : std::vector<uintptr_t>{};
}

uintptr_t ProgrammLadeadresse()
{
  static const uintptr_t basis = [] {
    uintptr_t b = 0;
    dl_iterate_phdr(BildSuchen, &b);
    return b;
  }();
  return basis;
}

QString StackText(const std::vector<uintptr_t> &AStack)
{
  const uintptr_t basis = ProgrammLadeadresse();
  QString text;
  char puffer[40];
  for (uintptr_t a : AStack) {
    if (a >= basis && a - basis < kBildGroesse)
      std::snprintf(puffer, sizeof puffer, "%06llx ", static_cast<unsigned long long>(a - basis));
    else
      std::snprintf(puffer, sizeof puffer, "(%08llX) ", static_cast<unsigned long long>(a));
    text += QLatin1String(puffer);
  }
  return text;
}

QString FehlerLogPfad()
{
  return ProgramTempFolder() + QStringLiteral("/fehler.log");
}

void FehlerProtokollieren(const std::exception *E, const QString &AKontext)
{
  if (E == nullptr)
    return;
  try {
    static std::mutex sperre;  // whole lines, also when other threads log
    std::lock_guard<std::mutex> lock(sperre);
    QFile f(FehlerLogPfad());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
      return;
    const QString zeilen = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                           QLatin1Char(' ') + ExceptionKlassenname(*E) + QStringLiteral(": ") + ExceptionMeldung(*E) +
                           QLatin1Char(' ') + AKontext + QStringLiteral("\r\n  Stack (EXE-Offsets): ") +
                           StackText(StackZuAusnahme(E)) + QStringLiteral("\r\n");
    f.write(zeilen.toUtf8());
  } catch (...) {
  }
}

void ERPAnwendungsFehler(QObject *ASender, const std::exception &E)
{
  QString kontext;
  try {
    const QString tag = ERPAktiverDokumentTag ? ERPAktiverDokumentTag() : QString();
    if (!tag.isEmpty())
      kontext = QStringLiteral("Tab=") + tag;
  } catch (...) {
  }
  FehlerProtokollieren(&E, kontext);
  if (ERPDialogProtokoll) {
    ERPDialogProtokoll(QStringLiteral("ausnahme"), kontext, ExceptionKlassenname(E) + QStringLiteral(": ") +
                                                                ExceptionMeldung(E));
    return;
  }
  if (ERPSitzungsfehlerBehandeln(&E))
    return;
  ERPFehlerZeigen(QString(), E);
}

bool TERPAnwendung::notify(QObject *AEmpfaenger, QEvent *AEreignis)
{
  try {
    return QApplication::notify(AEmpfaenger, AEreignis);
  } catch (const std::exception &E) {
    ERPAnwendungsFehler(AEmpfaenger, E);
  } catch (...) {
    const Exception unbekannt(QStringLiteral("Unbekannte Ausnahme"));
    ERPAnwendungsFehler(AEmpfaenger, unbekannt);
  }
  return false;
}
