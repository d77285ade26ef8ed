/*
 * Takes, counts, renews and gives back the record locks of this client. ERPSperren asks the server
 * for the first hold of a record or when forced; further holds just raise the count in Zaehler,
 * and ERPEntsperren lowers it until the last one frees the server lock. While there are holds, a
 * timer runs Erneuern, which drops those the server no longer reports and announces them on the
 * message bus. Server calls are made only while ERPSperrenAktiv holds, and an error that points to
 * an absent lock service turns it false until FinalizeUERPSatzsperre.
 */
#include "connection/uERPSatzsperre.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/MessageBus.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

#include <QSet>
#include <QTimer>

#include <memory>

#include <nlohmann/json.hpp>
#include <unistd.h>

using json = nlohmann::ordered_json;

std::function<int(const QString &, const QString &, const QStringList &, int)> ERPSperrDialog;

namespace {

// Created on first use by ERPSperrVerwaltung. Functions that only look up or release test it for
// null, so they never create one.
std::unique_ptr<TSperrVerwaltung> GVerwaltung;
bool GDienstFehlt = false;

QString TextSatzsperre(const json &AJson, const char *AName)
{
  // get<std::string>() throws on other JSON types, so a missing, null or numeric field reads as
  // empty text.
  if (!AJson.contains(AName) || !AJson[AName].is_string())
    return {};
  return QString::fromStdString(AJson[AName].get<std::string>());
}

// The record-id part of a lock key: behind the first "|", the whole text when there is none.
QString IdTeil(const QString &AKey)
{
  // "kunden|AB1" gives "ab1", and so does a bare "AB1".
  const int p = AKey.indexOf(QLatin1Char('|'));
  return (p < 0 ? AKey : AKey.mid(p + 1)).toLower();
}

json Parsen(const QString &AText)
{
  auto j = JsonTryParse(AText);
  // Unreadable text becomes a JSON null, which fails the is_object and is_array tests of the
  // callers.
  return j ? std::move(*j) : json(nullptr);
}

} // namespace

QString TERPSperrInhaber::Beschreibung() const
{
  QString r = Wer();
  // With a lock taken today at 14:05 on PC7 the German text reads "Meier seit 14:05 Uhr
  // (Arbeitsplatz PC7)"; for an earlier day the date comes before the time.
  if (SeitLokal > 0) {
    if (SameDate(SeitLokal, Now()))
      r += QLatin1Char(' ') + ERPTextFmt(QStringLiteral("seit %s Uhr"), {FormatDateTime(QStringLiteral("hh:nn"), SeitLokal)});
    else
      r += QLatin1Char(' ') + ERPTextFmt(QStringLiteral("seit %s"), {FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), SeitLokal)});
  }
  if (!Rechner.isEmpty())
    r += QLatin1Char(' ') + ERPTextFmt(QStringLiteral("(Arbeitsplatz %s)"), {Rechner});
  return r;
}

// ---------------------------------------------------------------------------------------------
TSperrVerwaltung::TSperrVerwaltung(QObject *AOwner) : QObject(AOwner), FTimer(new QTimer(this))
{
  FTimer->setInterval(30000);
  FTimer->setSingleShot(false);
  QObject::connect(FTimer, &QTimer::timeout, this, [this] { Erneuern(); });
}

TSperrVerwaltung::~TSperrVerwaltung() = default;

void TSperrVerwaltung::TimerPruefen()
{
  // Must follow a change of Zaehler that may add the first hold or remove the last. A running
  // timer is left alone, because start() would begin its interval anew and frequent new locks
  // could keep putting off the renewal.
  if (Zaehler.isEmpty())
    FTimer->stop();
  else if (!FTimer->isActive())
    FTimer->start();
}

int TSperrVerwaltung::Intervall() const { return FTimer->interval(); }
void TSperrVerwaltung::SetIntervall(int AMs) { FTimer->setInterval(AMs); }

void TSperrVerwaltung::Erneuern()
{
  if (Zaehler.isEmpty() || !ERPSperrenAktiv())
    return;
  QString antwort;
  try {
    antwort = ERPSperrService()->Erneuern();
  } catch (const std::exception &e) {
    ERPSperrDienstFehlt(e);
    return; // the holds stay as they are
  }
  // Both sides of the comparison pass through IdTeil, so ids match in any letter case and with or
  // without a module prefix.
  QSet<QString> ids;
  const json j = Parsen(antwort);
  if (j.is_array())
    for (const json &e : j)
      if (e.is_string())
        ids.insert(IdTeil(QString::fromStdString(e.get<std::string>())));
  QStringList verloren;
  for (auto it = Zaehler.begin(); it != Zaehler.end();) {
    const QString id = IdTeil(it.key());
    if (!ids.contains(id)) {
      verloren << id;
      // erase() returns the next entry, so the iterator moves on by itself here and is advanced
      // only in the other branch.
      it = Zaehler.erase(it);
    } else {
      ++it;
    }
  }
  TimerPruefen();
  // Sent only after the loop and the timer check: a receiver may lock or release records, which
  // would change Zaehler during the iteration.
  for (const QString &id : verloren)
    TMessageBus::Default().Send(TERPSperreVerlorenNachricht(id));
}

// ---------------------------------------------------------------------------------------------
QString ERPSperrSchluessel(const QString &AModul, const QString &AId) { return AModul.toLower() + QLatin1Char('|') + AId.toLower(); }

TSperrVerwaltung *ERPSperrVerwaltung()
{
  if (!GVerwaltung)
    GVerwaltung = std::make_unique<TSperrVerwaltung>();
  return GVerwaltung.get();
}

QString ERPRechnername()
{
  for (const char *v : {"COMPUTERNAME", "HOSTNAME"}) {
    const QString s = qEnvironmentVariable(v);
    if (!s.isEmpty())
      return s;
  }
  char name[256] = {};
  // One byte less than the zeroed buffer, so the name stays terminated even when it is cut off.
  if (gethostname(name, sizeof(name) - 1) == 0)
    return QString::fromLocal8Bit(name);
  return {};
}

bool ERPSperrenAktiv() { return ERPAngemeldet && !GDienstFehlt; }

bool ERPDarfSperreUebernehmen() { return ERPAngemeldet && ERPDarf(QStringLiteral("sperren"), QStringLiteral("zivod")); }

bool ERPSperrDienstFehlt(const std::exception &E)
{
  // Judged by the message text alone, in lower case: "Unknown service" is enough, while "not
  // found" counts only together with "sperr". Other errors return false and leave locking on.
  const QString m = ExceptionMeldung(E).toLower();
  const bool fehlt = m.contains(QLatin1String("sperrservice")) || m.contains(QLatin1String("unknown service")) ||
                     (m.contains(QLatin1String("not found")) && m.contains(QLatin1String("sperr")));
  if (fehlt)
    GDienstFehlt = true;
  return fehlt;
}

TERPSperrInhaber ERPSperrInhaberLesen(const json &AJson)
{
  TERPSperrInhaber r;
  if (!AJson.is_object())
    return r;
  r.Benutzer = TextSatzsperre(AJson, "benutzer");
  r.Name = TextSatzsperre(AJson, "name");
  r.Rechner = TextSatzsperre(AJson, "rechner");
  r.Titel = TextSatzsperre(AJson, "titel");
  r.Eigen = AJson.contains("eigen") && AJson["eigen"].is_boolean() && AJson["eigen"].get<bool>();
  // Parsed into a local first, so that an unreadable time leaves SeitLokal at 0, meaning not
  // known.
  TDateTime seit = 0;
  const QString s = TextSatzsperre(AJson, "seit");
  if (!s.isEmpty() && TryISO8601ToDate(s, seit, false))
    r.SeitLokal = seit;
  return r;
}

int ERPSperren(const QString &AModul, const QString &AId, const QString &ATitel, bool AErzwingen, TERPSperrInhaber &AInhaber)
{
  AInhaber = TERPSperrInhaber();
  if (AId.isEmpty() || !ERPSperrenAktiv())
    return 2;
  const QString key = ERPSperrSchluessel(AModul, AId);
  TSperrVerwaltung *v = ERPSperrVerwaltung();
  // value() answers 0 for an unknown key without inserting it. A forced request goes to the server
  // even when a hold is already counted here.
  if (v->Zaehler.value(key) >= 1 && !AErzwingen) {
    ++v->Zaehler[key];
    return 0;
  }
  QString antwort;
  try {
    antwort = ERPSperrService()->Anfordern(AModul, AId, ERPRechnername(), ATitel, AErzwingen);
  } catch (const std::exception &e) {
    // An absent service means working without locks; other errors go on to the caller, and no hold
    // has been counted by then.
    if (ERPSperrDienstFehlt(e))
      return 2;
    throw;
  }
  const json j = Parsen(antwort);
  if (!j.is_object())
    return 2;
  if (j.contains("ok") && j["ok"].is_boolean() && j["ok"].get<bool>()) {
    // operator[] inserts a missing key with 0, so a first grant gives 1 and a forced grant on a
    // count of 1 gives 2. Each of them needs its own ERPEntsperren.
    ++v->Zaehler[key];
    v->TimerPruefen();
    return 0;
  }
  AInhaber = ERPSperrInhaberLesen(j);
  return 1;
}

int ERPSperrenMitDialog(const QString &AModul, const QString &AId, const QString &ATitel, TERPSperrInhaber &AInhaber)
{
  const int r = ERPSperren(AModul, AId, ATitel, false, AInhaber);
  // Both a granted lock and a 2 (locking not possible) lead to editing, so records stay editable
  // without the lock service.
  if (r != 1)
    return 0;
  QString text = AInhaber.Eigen
                     ? ERPTextFmt(QStringLiteral("Sie bearbeiten \"%s\" bereits an einem anderen Arbeitsplatz oder in einer anderen Sitzung (%s)."),
                                  {ATitel, AInhaber.Beschreibung()})
                     : ERPTextFmt(QStringLiteral("\"%s\" wird gerade von %s bearbeitet."), {ATitel, AInhaber.Beschreibung()});
  text += QStringLiteral("\n\n") +
          ERPText(QStringLiteral("Sie können den Datensatz schreibgeschützt ansehen. Sobald er frei ist, lässt er sich dort mit \"Bearbeiten\" übernehmen."));
  // The position is the answer: 0 cancel, 1 read-only, 2 take over. The third button is added only
  // for the user's own other session or with the right to take over.
  QStringList knoepfe{ERPText(QStringLiteral("Abbrechen")), ERPText(QStringLiteral("Schreibgeschützt öffnen"))};
  if (AInhaber.Eigen || ERPDarfSperreUebernehmen()) {
    text += QStringLiteral("\n\n") +
            ERPText(QStringLiteral("\"Sperre übernehmen\" entzieht der anderen Sitzung die Sperre - deren ungespeicherte Änderungen lassen sich dann nicht mehr speichern."));
    knoepfe << ERPText(QStringLiteral("Sperre übernehmen"));
  }
  const QString titel = ERPText(QStringLiteral("Datensatz in Bearbeitung"));
  const int wahl = ERPSperrDialog ? ERPSperrDialog(titel, text, knoepfe, 1) : ERPAuswahlDialog(titel, text, knoepfe, 1);
  if (wahl == 1)
    return 1;
  // The size check keeps an answer of 2 from forcing the lock when that button was not offered.
  if (wahl == 2 && knoepfe.size() == 3) {
    TERPSperrInhaber inhaber;
    // ERPSperren empties its holder argument at the start, so a separate one is passed and
    // AInhaber is replaced only if the forced request is refused too.
    if (ERPSperren(AModul, AId, ATitel, true, inhaber) == 1) {
      AInhaber = inhaber;
      return 1;
    }
    return 0;
  }
  return 2;
}

void ERPEntsperren(const QString &AModul, const QString &AId)
{
  if (AId.isEmpty() || !GVerwaltung)
    return;
  const QString key = ERPSperrSchluessel(AModul, AId);
  auto it = GVerwaltung->Zaehler.find(key);
  if (it == GVerwaltung->Zaehler.end())
    return;
  // The last hold goes: the local entry is removed before the server call, so a failed release
  // leaves no hold behind to be renewed. With a count of 2 only the number drops to 1 and the
  // server is not asked.
  if (*it < 2) {
    GVerwaltung->Zaehler.erase(it);
    GVerwaltung->TimerPruefen();
    if (ERPSperrenAktiv()) {
      try {
        ERPSperrService()->Freigeben(AModul, AId);
      } catch (const std::exception &e) {
        ERPSperrDienstFehlt(e);
      }
    }
  } else {
    --*it;
  }
}

bool ERPGesperrt(const QString &AModul, const QString &AId)
{
  // Answers from the local counts alone, without a server call; ERPSperrStatus asks the server.
  return GVerwaltung && GVerwaltung->Zaehler.value(ERPSperrSchluessel(AModul, AId)) > 0;
}

bool ERPSperrStatus(const QString &AModul, const QString &AId, TERPSperrInhaber &AInhaber)
{
  AInhaber = TERPSperrInhaber();
  if (AId.isEmpty() || !ERPSperrenAktiv())
    return false;
  QString antwort;
  try {
    antwort = ERPSperrService()->Status(AModul, AId);
  } catch (const std::exception &e) {
    ERPSperrDienstFehlt(e);
    return false;
  }
  const json j = Parsen(antwort);
  // Only an explicit "ok": false reports a foreign holder. A missing or non-boolean "ok" counts as
  // not locked.
  if (j.is_object() && j.contains("ok") && j["ok"].is_boolean() && !j["ok"].get<bool>()) {
    AInhaber = ERPSperrInhaberLesen(j);
    return true;
  }
  return false;
}

void ERPAlleEntsperren()
{
  if (GVerwaltung) {
    // Drops the holds whatever their counts, so a later ERPEntsperren for one of them finds no
    // entry and does nothing.
    GVerwaltung->Zaehler.clear();
    GVerwaltung->TimerPruefen();
  }
  if (ERPSperrenAktiv()) {
    try {
      ERPSperrService()->AlleFreigeben();
    } catch (const std::exception &e) {
      ERPSperrDienstFehlt(e);
    }
  }
}

QVector<TERPGesperrterSatz> ERPGesperrteSaetze(const QString &AModul)
{
  QVector<TERPGesperrterSatz> r;
  if (!ERPSperrenAktiv())
    return r;
  QString antwort;
  try {
    antwort = ERPSperrService()->GesperrteIds(AModul);
  } catch (const std::exception &e) {
    ERPSperrDienstFehlt(e);
    return r;
  }
  const json j = Parsen(antwort);
  if (j.is_array())
    for (const json &e : j)
      if (e.is_object()) {
        // The user name stands in for an empty display name, the same choice as in
        // TERPSperrInhaber::Wer.
        const QString name = TextSatzsperre(e, "name");
        r << TERPGesperrterSatz{TextSatzsperre(e, "id"), name.isEmpty() ? TextSatzsperre(e, "benutzer") : name};
      }
  return r;
}

void FinalizeUERPSatzsperre()
{
  // Deletes the manager with its timer and counts but sends no release; ERPAlleEntsperren does
  // that and has to run before.
  GVerwaltung.reset();
  GDienstFehlt = false;
}
