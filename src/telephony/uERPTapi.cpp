/*
 * Watches telephone lines on a background thread and reports the start and end of calls; it also
 * normalises numbers and keeps the country dialling rules. ERPTapiStart stops any earlier monitor,
 * then creates a receiver object and the thread. The thread opens the lines through an
 * ITapiProvider and polls for messages, and Melden turns call states into events queued to the
 * receiver. ERPTapiStopp waits for the thread before it deletes the receiver, so nothing is posted
 * to a dead object. The provider, the last error text and the log file are each guarded by a
 * mutex.
 */
#include "telephony/uERPTapi.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QStringDecoder>

#include <exception>
#include <optional>
#include <typeinfo>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "platform/os/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPHintergrund.h"

namespace kivTelefonie {

// ---------------------------------------------------------------------------------------------
// Numbers and country rules.

QString TelefonNummerNormalisieren(const QString &AText)
{
  // Keeps the digits 0 to 9 only, so blanks, brackets and dashes vanish: "0049 30 1234" is
  // collected as 0049301234 and returned as 0301234.
  QString ziffern;
  ziffern.reserve(AText.size());
  for (QChar c : AText)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
      ziffern += c;
  if (ziffern.startsWith(QLatin1String("0049")))
    return QLatin1Char('0') + ziffern.mid(4);
  // A leading 49 may also belong to a local number, so it is replaced only when there are more
  // than 8 digits and the text starts with a plus. "+49 30 12345" becomes 03012345, while "49 30
  // 12345" stays 493012345.
  if (ziffern.startsWith(QLatin1String("49")) && ziffern.size() > 8) {
    // Trimmed of blanks and control characters, as a copied number may carry either.
    int i = 0;
    while (i < AText.size() && AText[i].unicode() <= 32)
      ++i;
    if (i < AText.size() && AText[i] == QLatin1Char('+'))
      return QLatin1Char('0') + ziffern.mid(2);
  }
  return ziffern;
}

namespace {

// The lookup compares with upper-cased input, so an alias must be written in capitals to be found.
struct TTelAlias {
  const char *Alias;
  const char *Code;
};
// Row by row as the table reads; the first match wins.
constexpr TTelAlias kTelAliase[] = {
    {"D", "DE"},  {"E", "ES"},  {"H", "HU"},   {"DK", "DK"}, {"A", "AT"}, {"P", "PT"},  {"SLO", "SI"}, {"CH", "CH"},
    {"F", "FR"},  {"UK", "GB"}, {"USA", "US"}, {"NL", "NL"}, {"I", "IT"}, {"S", "SE"},  {"CDN", "CA"}, {"PL", "PL"},
    {"B", "BE"},  {"N", "NO"},  {"FIN", "FI"}, {"L", "LU"},
};

// Rows in the order they were loaded (a later row with the same code takes the earlier's place).
std::optional<QList<TKivERPTelefonLand>> &TelRegelTabelle()
{
  // An empty optional means no rules have been set; both lookups then return a default rule.
  static std::optional<QList<TKivERPTelefonLand>> t;
  return t;
}

void TelRegelAufnehmen(QList<TKivERPTelefonLand> &ATabelle, const TKivERPTelefonLand &ARegel)
{
  // Replacing in place keeps the earlier row's position, which counts when TelefonLandNachNummer
  // meets two equal prefixes.
  for (TKivERPTelefonLand &r : ATabelle)
    if (r.Code == ARegel.Code) {
      r = ARegel;
      return;
    }
  ATabelle << ARegel;
}

void TelHooksInstallieren()
{
  // The hooks hand their result back through a reference, so these lambdas adapt the lookup
  // functions, which return it by value.
  ERPTelefonLandNachCode = [](const QString &ALand, TKivERPTelefonLand &ARegel) { ARegel = TelefonLandNachCode(ALand); };
  ERPTelefonLandNachNummer = [](const QString &ANummer, TKivERPTelefonLand &ARegel) { ARegel = TelefonLandNachNummer(ANummer); };
}

} // namespace

QString ERPTelefonLandCode(const QString &AText)
{
  // Empty input means DE, "uk" becomes GB, and a text that is not in the alias table comes back
  // trimmed and upper-cased.
  const QString c = AText.trimmed().toUpper();
  if (c.isEmpty())
    return QStringLiteral("DE");
  for (const TTelAlias &a : kTelAliase)
    if (c == QLatin1String(a.Alias))
      return QLatin1String(a.Code);
  return c;
}

void ERPTelefonRegelnLaden()
{
  // Every early return in this function leaves an already loaded table and its hooks as they were.
  if (!ERPAngemeldet)
    return;
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("laender"), def))
    return;
  // Finds a column's index by key, ignoring case; -1 stands for a missing column.
  auto spalte = [&def](const char *AKey) {
    for (int i = 0; i < def.Columns.size(); ++i)
      if (def.Columns[i].Key.compare(QLatin1String(AKey), Qt::CaseInsensitive) == 0)
        return i;
    return -1;
  };
  const int iIso = spalte("iso"), iCode = spalte("phone_code"), iTrunk = spalte("phone_trunk"), iRegel = spalte("phone_rule");
  // Only the country code and the dialling code are required; without the other two columns those
  // fields stay empty.
  if (iIso < 0 || iCode < 0)
    return;
  TERPDatensaetze zeilen;
  try {
    zeilen = ERPDatenquelle(QStringLiteral("laender"))->Alle(1000);
  } catch (...) {
    return; // the table stays as it was, and no hook is installed by this call
  }
  QList<TKivERPTelefonLand> neu;
  for (const TERPDatensatz &z : zeilen) {
    // With the indexes 0 and 3 a row needs at least 4 cells; shorter rows are skipped before any
    // cell is read.
    if (z.Zellen.size() <= std::max(iIso, iCode))
      continue;
    TKivERPTelefonLand r;
    r.Code = z.Zellen[iIso].trimmed().toUpper();
    r.Vorwahl = z.Zellen[iCode].trimmed();
    if (iTrunk >= 0 && iTrunk < z.Zellen.size())
      r.Amtskennzahl = z.Zellen[iTrunk].trimmed();
    if (iRegel >= 0 && iRegel < z.Zellen.size())
      r.Regel = z.Zellen[iRegel].trimmed();
    r.Gueltig = !r.Code.isEmpty() && !r.Vorwahl.isEmpty();
    if (r.Gueltig)
      TelRegelAufnehmen(neu, r);
  }
  // The new table is built aside and put in place as a whole, so a failed load cannot leave a
  // half-filled one. A load without valid rows still replaces the old table.
  TelRegelTabelle() = neu;
  TelHooksInstallieren();
}

void ERPTelefonRegelnSetzen(const QList<TKivERPTelefonLand> &ARegeln)
{
  QList<TKivERPTelefonLand> neu;
  for (TKivERPTelefonLand r : ARegeln) {
    // Validity is worked out afresh, whatever the caller set. The loop variable is a copy, so the
    // caller's list is not touched.
    r.Gueltig = !r.Code.isEmpty() && !r.Vorwahl.isEmpty();
    if (r.Gueltig)
      TelRegelAufnehmen(neu, r);
  }
  TelRegelTabelle() = neu;
  TelHooksInstallieren();
}

void ERPTelefonRegelnVergessen()
{
  // The hooks are cleared together with the table, so both go back to the state before any rules
  // were set.
  TelRegelTabelle().reset();
  ERPTelefonLandNachCode = nullptr;
  ERPTelefonLandNachNummer = nullptr;
}

TKivERPTelefonLand TelefonLandNachCode(const QString &ALand)
{
  if (!TelRegelTabelle())
    return {};
  // The given country goes through the alias step but the table's codes do not, so rules passed to
  // ERPTelefonRegelnSetzen need upper-case codes to be found.
  const QString code = ERPTelefonLandCode(ALand);
  for (const TKivERPTelefonLand &r : *TelRegelTabelle())
    if (r.Code == code)
      return r;
  return {};
}

TKivERPTelefonLand TelefonLandNachNummer(const QString &ANummer)
{
  // The longest matching prefix wins: with the rules +1 and +1242, the number +12425550 takes the
  // second. The comparison is textual, so number and rule must use the same form, including any
  // plus.
  TKivERPTelefonLand best;
  qsizetype laenge = 0;
  if (!TelRegelTabelle())
    return best;
  // Decides between countries that share a prefix. If US and CA both have +1, US wins in either
  // table order; if neither country is listed, the first row stays.
  static const QStringList kBevorzugt{QStringLiteral("US"), QStringLiteral("RU"), QStringLiteral("GB"), QStringLiteral("IT"),
                                      QStringLiteral("AU"), QStringLiteral("NO"), QStringLiteral("FI"), QStringLiteral("FR")};
  for (const TKivERPTelefonLand &r : *TelRegelTabelle()) {
    // An empty prefix would match every number, and one shorter than the best match so far cannot
    // win.
    if (r.Vorwahl.isEmpty() || r.Vorwahl.size() < laenge || !ANummer.startsWith(r.Vorwahl, Qt::CaseSensitive))
      continue;
    if (r.Vorwahl.size() > laenge) {
      best = r;
      laenge = r.Vorwahl.size();
    } else if (kBevorzugt.contains(r.Code, Qt::CaseInsensitive)) {
      best = r;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Providers.

int32_t TNullTapiProvider::Initialisieren(const QString &, uint32_t, uint32_t &AApiVersion, uint32_t &AGeraete, uint64_t &AApp)
{
  // Reports success with no devices, so a monitor using this provider finds no line to open and
  // ends by itself.
  AGeraete = 0;
  AApp = 1;
  return 0;
}
// A non-zero result is a failure to the callers, which then skip the device.
int32_t TNullTapiProvider::VersionAushandeln(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t &) { return kivTapi::TIMEOUT; }
int32_t TNullTapiProvider::LeitungName(uint64_t, uint32_t, uint32_t, QString &) { return kivTapi::TIMEOUT; }
int32_t TNullTapiProvider::Oeffnen(uint64_t, uint32_t, uint64_t &, uint32_t, uint64_t, uint32_t, uint32_t) { return kivTapi::TIMEOUT; }
int32_t TNullTapiProvider::NachrichtHolen(uint64_t, TTapiNachricht &, uint32_t ATimeoutMs)
{
  // Sleeps for the whole timeout, as a real wait would, so a polling caller does not spin.
  QThread::msleep(ATimeoutMs);
  return kivTapi::TIMEOUT;
}
int32_t TNullTapiProvider::AnrufInfo(uint64_t, TTapiAnrufInfo &) { return kivTapi::TIMEOUT; }

namespace {

QMutex &TapiProviderSperre()
{
  // Function-local statics are built on first use, which avoids any dependence on the start-up
  // order of other source files.
  static QMutex m;
  return m;
}
std::shared_ptr<ITapiProvider> &TapiProviderRef()
{
  static std::shared_ptr<ITapiProvider> p;
  return p;
}

// The last error text: written by the monitor thread, read by the settings dialog.
QMutex &TapiFehlerSperre()
{
  static QMutex m;
  return m;
}
QString &TapiFehlerRef()
{
  static QString s;
  return s;
}

QMutex &TapiLogSperre()
{
  static QMutex m;
  return m;
}

QString TapiHex(uint64_t AWert) { return QString::number(AWert, 16); }

QString TapiFmt(const char *AFormat, std::initializer_list<TVarRec> AArgs)
{
  return Format(QString::fromUtf8(AFormat), AArgs);
}

// The one monitor, with the object its events are posted to.
struct TTapiInstanz {
  // Both pointers are set in ERPTapiStart and cleared in ERPTapiStopp; a null Thread means there
  // is nothing to stop.
  TERPTapiThread *Thread = nullptr;
  QObject *Empfaenger = nullptr;
};
TTapiInstanz &TapiInstanz()
{
  static TTapiInstanz i;
  return i;
}

} // namespace

// The returned shared pointer keeps the provider alive for its user, even if another one is set
// meanwhile.
std::shared_ptr<ITapiProvider> ERPTapiProvider()
{
  QMutexLocker l(&TapiProviderSperre());
  if (!TapiProviderRef())
    TapiProviderRef() = std::make_shared<TNullTapiProvider>();
  return TapiProviderRef();
}

void ERPTapiProviderSetzen(std::shared_ptr<ITapiProvider> AProvider)
{
  QMutexLocker l(&TapiProviderSperre());
  // Affects later requests only; a running thread keeps the provider it took at construction.
  // Setting null brings back the null provider on the next request.
  TapiProviderRef() = std::move(AProvider);
}

QString ERPTapiFehler()
{
  QMutexLocker l(&TapiFehlerSperre());
  return TapiFehlerRef();
}

void ERPTapiFehlerSetzen(const QString &AText)
{
  QMutexLocker l(&TapiFehlerSperre());
  TapiFehlerRef() = AText;
}

QString ERPTapiLogDatei()
{
  try {
    return ProgramTempFolder() + QStringLiteral("/tapi.log");
  } catch (...) {
    return {};
  }
}

void ERPTapiLog(const QString &AText)
{
  try {
    const QString pfad = ERPTapiLogDatei();
    if (pfad.isEmpty())
      return;
    // The line is put together before the lock is taken, so other threads wait only for the write
    // itself.
    const QByteArray zeile = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                              QLatin1Char(' ') + AText + QStringLiteral("\r\n"))
                                 .toUtf8();
    QMutexLocker l(&TapiLogSperre());
    QFile f(pfad);
    // Opened and closed for each line, so every entry reaches the file without an explicit flush.
    // A log that cannot be opened is ignored.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
      f.write(zeile);
  } catch (...) {
  }
}

namespace {

// lineInitializeEx with the application name and the highest version offered.
bool TapiInitialisieren(ITapiProvider &AProvider, uint64_t &AApp, uint32_t &AGeraete)
{
  uint32_t api = kivTapi::API_HIGH;
  // Set to zero first, so a provider that fails without touching it leaves no devices to loop
  // over.
  AGeraete = 0;
  const int32_t r = AProvider.Initialisieren(QStringLiteral("kivERP"), kivTapi::OPTION_USEEVENT, api, AGeraete, AApp);
  ERPTapiLog(TapiFmt("lineInitializeEx -> 0x%s, Geräte=%d, API=0x%s", {TapiHex(uint32_t(r)), int(AGeraete), TapiHex(api)}));
  // After a failure both callers return without Herunterfahren, since no session was opened.
  if (r != 0) {
    ERPTapiFehlerSetzen(ERPTextFmt(QStringLiteral("lineInitializeEx fehlgeschlagen (0x%s)"), {TapiHex(uint32_t(r))}));
    return false;
  }
  return true;
}

QString TapiLeitungName(ITapiProvider &AProvider, uint64_t AApp, uint32_t AGeraet, uint32_t AVersion)
{
  // Device 2 is called "Leitung 2" when the provider fails or gives an empty name. The list of
  // lines and the monitor's filter both use this function, so a fallback name can be selected as
  // well.
  QString name = QStringLiteral("Leitung ") + QString::number(AGeraet);
  QString roh;
  if (AProvider.LeitungName(AApp, AGeraet, AVersion, roh) == 0) {
    const QString n = ERPTapiVarText(roh);
    if (!n.isEmpty())
      name = n;
  }
  return name;
}

} // namespace

QStringList ERPTapiLeitungen()
{
  QStringList r;
  std::shared_ptr<ITapiProvider> p = ERPTapiProvider();
  uint64_t app = 0;
  uint32_t n = 0;
  // Opens a session of its own, separate from a running monitor's, and closes it below.
  if (!TapiInitialisieren(*p, app, n))
    return r;
  // An exception ends the listing but not the function: the session is still shut down, and the
  // names found so far are returned.
  try {
    for (uint32_t d = 0; d < n; ++d) {
      uint32_t v = 0;
      if (p->VersionAushandeln(app, d, kivTapi::API_LOW, kivTapi::API_HIGH, v) == 0)
        r << TapiLeitungName(*p, app, d, v);
    }
  } catch (const std::exception &e) {
    ERPTapiFehlerSetzen(QString::fromUtf8(e.what()));
  }
  p->Herunterfahren(app);
  return r;
}

// ---------------------------------------------------------------------------------------------
// The thread.

TERPTapiThread::TERPTapiThread(const QString &ALinie, TERPAnrufEndeEvent AOnEnde, TERPAnrufEvent AOnAnruf, QObject *AEmpfaenger)
    : FLinie(ALinie), FOnEnde(std::move(AOnEnde)), FOnAnruf(std::move(AOnAnruf)), FEmpfaenger(AEmpfaenger),
      FProvider(ERPTapiProvider())
{
}

TERPTapiThread::~TERPTapiThread()
{
  // A QThread must not be destroyed while it runs, so the destructor asks it to stop and then
  // waits.
  requestInterruption();
  wait();
}

void TERPTapiThread::run()
{
  // An exception that left run() would end the whole program, so the handled kinds become an error
  // text and a log entry, and the thread ends normally.
  try {
    LeitungenUeberwachen();
  } catch (const Exception &e) {
    const QString t = e.ClassName() + QStringLiteral(": ") + e.Message();
    ERPTapiFehlerSetzen(t);
    ERPTapiLog(QStringLiteral("AUSNAHME im TAPI-Thread: ") + t);
  } catch (const std::exception &e) {
    const QString t = QString::fromUtf8(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    ERPTapiFehlerSetzen(t);
    ERPTapiLog(QStringLiteral("AUSNAHME im TAPI-Thread: ") + t);
  }
  ERPTapiLog(QStringLiteral("TAPI-Thread beendet"));
}

QString TERPTapiThread::LeitungZu(uint64_t AInstanz) const
{
  QString name;
  // FGeraete and FNamen run in parallel, so the index of the device gives the name; an unknown
  // instance gives an empty one.
  for (int i = 0; i < FGeraete.size(); ++i)
    if (FGeraete[i] == AInstanz)
      name = FNamen[i];
  return name;
}

void TERPTapiThread::LeitungenUeberwachen()
{
  ITapiProvider &p = *FProvider;
  uint64_t app = 0;
  uint32_t n = 0;
  if (!TapiInitialisieren(p, app, n))
    return;
  // Closes the lines before the session they belong to. Every way out after a successful start
  // passes through here: no line opened, a requested stop, or an exception.
  auto aufraeumen = [&] {
    for (uint64_t h : FLeitungen)
      p.Schliessen(h);
    FLeitungen.clear();
    p.Herunterfahren(app);
  };
  try {
    for (uint32_t d = 0; d < n; ++d) {
      uint32_t v = 0;
      int32_t r = p.VersionAushandeln(app, d, kivTapi::API_LOW, kivTapi::API_HIGH, v);
      ERPTapiLog(TapiFmt("lineNegotiateAPIVersion Gerät %d -> 0x%s API 0x%s", {int(d), TapiHex(uint32_t(r)), TapiHex(v)}));
      if (r != 0)
        continue;
      const QString name = TapiLeitungName(p, app, d, v);
      ERPTapiLog(TapiFmt("Leitung %d = \"%s\" (Filter \"%s\")", {int(d), name, FLinie}));
      // An empty filter accepts every line; otherwise the whole name must match, ignoring case.
      if (!FLinie.isEmpty() && FLinie.compare(name, Qt::CaseInsensitive) != 0)
        continue;
      uint64_t h = 0;
      // The device number is passed a second time as the callback instance. It comes back in
      // m.Instanz, and LeitungZu uses it to find the line's name.
      r = p.Oeffnen(app, d, h, v, d, kivTapi::PRIVILEGE_MONITOR, kivTapi::MEDIA_INTERACTIVEVOICE);
      ERPTapiLog(TapiFmt("lineOpen \"%s\" als Besitzer (Gerät %d, API 0x%s) -> 0x%s hLine=%d",
                         {name, int(d), TapiHex(v), TapiHex(uint32_t(r)), qint64(h)}));
      if (r != 0) {
        // A refused line gets a second attempt with no privilege and a wider media mask before it
        // counts as failed.
        r = p.Oeffnen(app, d, h, v, d, kivTapi::PRIVILEGE_NONE, kivTapi::MEDIA_UNKNOWN | kivTapi::MEDIA_INTERACTIVEVOICE);
        ERPTapiLog(TapiFmt("lineOpen \"%s\" als Beobachter (Gerät %d, API 0x%s) -> 0x%s hLine=%d",
                           {name, int(d), TapiHex(v), TapiHex(uint32_t(r)), qint64(h)}));
      }
      if (r != 0) {
        ERPTapiFehlerSetzen(ERPTextFmt(QStringLiteral("lineOpen \"%s\" fehlgeschlagen (0x%s)"), {name, TapiHex(uint32_t(r))}));
        // One line that cannot be opened does not stop the others from being monitored.
        continue;
      }
      // The three lists must grow together, because the same index describes one line in each of
      // them.
      FLeitungen << h;
      FNamen << name;
      FGeraete << d;
    }
    if (FLeitungen.isEmpty()) {
      // A more exact message from a failed lineOpen is kept; the general text is used only when
      // there is none.
      if (ERPTapiFehler().isEmpty())
        ERPTapiFehlerSetzen(ERPText(QStringLiteral("Keine TAPI-Leitung geöffnet")));
      aufraeumen();
      return;
    }
    // One open line is enough to count as working, so errors from other lines are cleared here.
    ERPTapiFehlerSetzen(QString());
    while (!isInterruptionRequested()) {
      TTapiNachricht m;
      // Any non-zero result counts as "no message". The limited wait brings the loop back to its
      // stop test, which bounds how long ERPTapiStopp has to wait.
      if (p.NachrichtHolen(app, m, kivTapi::WARTEN_MS) != 0)
        continue;
      ERPTapiLog(TapiFmt("MSG id=%d hDevice=%d inst=%d p1=0x%s p2=0x%s p3=0x%s",
                         {int(m.Nachricht), qint64(m.Geraet), qint64(m.Instanz), TapiHex(m.Param1), TapiHex(m.Param2),
                          TapiHex(m.Param3)}));
      // For this message the device field holds the call handle and the first parameter the new
      // state.
      if (m.Nachricht == kivTapi::LINE_CALLSTATE)
        Melden(m.Geraet, uint32_t(m.Param1), LeitungZu(m.Instanz));
      else if (m.Nachricht == kivTapi::LINE_APPNEWCALL)
        ERPTapiLog(TapiFmt("APPNEWCALL hCall=%d Leitung=%s", {qint64(m.Param2), LeitungZu(m.Instanz)}));
    }
  } catch (...) {
    aufraeumen();
    // Passed on after the clean-up, so that run() can record the error.
    throw;
  }
  aufraeumen();
}

void TERPTapiThread::Melden(uint64_t AAnruf, uint32_t AStatus, const QString &ALeitung)
{
  ITapiProvider &p = *FProvider;
  ERPTapiLog(TapiFmt("CALLSTATE hCall=%d Status=0x%s Leitung=%s", {qint64(AAnruf), TapiHex(AStatus), ALeitung}));
  if (AStatus & kivTapi::ENDE_MASKE) {
    // Only a call that was reported gets an end event. Removing it from the list means that a
    // second ending state for the same call sends nothing more.
    if (FGemeldet.removeAll(AAnruf) > 0 && FOnEnde) {
      const uint32_t id = uint32_t(AAnruf);
      TERPAnrufEndeEvent ende = FOnEnde;
      // The callback and the handle are captured by value because the lambda runs later, on the
      // receiver's thread.
      QMetaObject::invokeMethod(FEmpfaenger, [ende, id] { ende(id); }, Qt::QueuedConnection);
    }
    // The handle is released at idle, whether or not the call was ever reported.
    if (AStatus & kivTapi::CS_IDLE)
      p.AnrufFreigeben(AAnruf);
    return;
  }
  // A call usually passes through several active states; the list of reported handles keeps it
  // from being shown again for each one.
  if (!(AStatus & kivTapi::AKTIV_MASKE) || FGemeldet.contains(AAnruf))
    return;
  TTapiAnrufInfo info;
  const int32_t r = p.AnrufInfo(AAnruf, info);
  // The call is not marked as reported here, so its next active state tries again.
  if (r != 0) {
    ERPTapiLog(TapiFmt("lineGetCallInfo hCall=%d -> 0x%s", {qint64(AAnruf), TapiHex(uint32_t(r))}));
    return;
  }
  const QString anruferId = ERPTapiVarText(info.AnruferId), anruferName = ERPTapiVarText(info.AnruferName);
  const QString angerufenId = ERPTapiVarText(info.AngerufenId), angerufenName = ERPTapiVarText(info.AngerufenName);
  ERPTapiLog(TapiFmt("CallInfo hCall=%d Origin=0x%s CallerID=\"%s\" CallerName=\"%s\" CalledID=\"%s\" CalledName=\"%s\"",
                     {qint64(AAnruf), TapiHex(info.Herkunft), anruferId, anruferName, angerufenId, angerufenName}));
  TERPAnruf a;
  // Shortened to 32 bits in the same way as for the end event, so the two can be matched.
  a.CallId = uint32_t(AAnruf);
  a.Zeitpunkt = QDateTime::currentDateTime();
  a.Leitung = ALeitung;
  const bool aus = (info.Herkunft & kivTapi::ORIGIN_OUTBOUND) != 0;
  // The other party is the called side for outgoing calls and the caller otherwise. An incoming
  // call is reported even without a number.
  if (aus) {
    a.Richtung = TERPAnrufRichtung::arAusgehend;
    a.Nummer = angerufenId;
    a.Name = angerufenName;
    if (a.Nummer.isEmpty())
      return; // a later state brings the number
  } else {
    a.Richtung = TERPAnrufRichtung::arEingehend;
    a.Nummer = anruferId;
    a.Name = anruferName;
  }
  // Marked only after all checks have passed; this entry is what later allows the end event.
  FGemeldet << AAnruf;
  ERPTapiLog(TapiFmt("MELDUNG hCall=%d %s Nummer=\"%s\" Name=\"%s\"",
                     {qint64(AAnruf), aus ? QStringLiteral("ausgehend") : QStringLiteral("eingehend"), a.Nummer, a.Name}));
  if (FOnAnruf) {
    TERPAnrufEvent ev = FOnAnruf;
    QMetaObject::invokeMethod(FEmpfaenger, [ev, a] { ev(a); }, Qt::QueuedConnection);
  }
}

void ERPTapiStart(const QString &ALinie, TERPAnrufEndeEvent AOnEnde, TERPAnrufEvent AOnAnruf)
{
  // Stopping first keeps it to one monitor at a time and makes a restart with another line
  // possible.
  ERPTapiStopp();
  ERPTapiFehlerSetzen(QString());
  TTapiInstanz &i = TapiInstanz();
  // Created in the calling thread, so the queued events run there and need that thread's event
  // loop.
  i.Empfaenger = new QObject();
  i.Thread = new TERPTapiThread(ALinie, std::move(AOnEnde), std::move(AOnAnruf), i.Empfaenger);
  i.Thread->start();
  HintergrundRegistrieren(QStringLiteral("TAPI"), [] { ERPTapiStopp(); });
}

void ERPTapiStopp()
{
  HintergrundEntfernen(QStringLiteral("TAPI"));
  TTapiInstanz &i = TapiInstanz();
  // Without a monitor there is nothing to do, so repeated calls do no harm.
  if (!i.Thread)
    return;
  i.Thread->requestInterruption();
  // Blocks the caller until the thread has left its loop. This has to come before the receiver is
  // deleted, because the thread posts to it until then.
  i.Thread->wait();
  delete i.Thread;
  i.Thread = nullptr;
  // Events still queued for the monitor go with their receiver.
  delete i.Empfaenger;
  i.Empfaenger = nullptr;
}

bool ERPTapiLaeuft()
{
  const TTapiInstanz &i = TapiInstanz();
  // A thread that ended by itself, for example because no line could be opened, counts as not
  // running although its object remains until the next stop.
  return i.Thread && !i.Thread->isFinished();
}

} // namespace kivTelefonie
