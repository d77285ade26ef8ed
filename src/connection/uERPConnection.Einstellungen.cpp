/*
 * Keeps user settings, tenant defaults, designs and server texts in one process-wide cache and
 * moves them between the server, a local JSON file and the callers. Settings are loaded on the
 * first read, the file first and the server's values over it. Changes go into the cache and a
 * pending list until ERPEinstellungenUebertragen sends them and writes the file. Custom tables are
 * not cached here but handed on to the table registry and the field presets. The bulk loads
 * swallow server errors, while ERPDesign and the setters for designs and defaults let them
 * through.
 */
#include "connection/uERPConnection.Einstellungen.h"

#include "controls/uERPDetailLayout.h"

#include <QHash>
#include <QLoggingCategory>
#include <QStringList>

#include <optional>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/FileUtils.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

QString ERPEinstellungsDatei() { return ERPDatenDatei(QStringLiteral("einstellungen.json")); }

namespace {

Q_LOGGING_CATEGORY(lcEinstellungen, "kiverp.einstellungen")

using TWoerterbuch = QHash<QString, QString>;

// An optional with a value only says that the cache exists; the flag beside it says that a load
// has filled it. The two differ, for example, when a setting is changed before the first read.
struct TCaches {
  std::optional<TWoerterbuch> Einstellungen;
  bool EinstellungenGeladen = false;
  bool EinstellungenGeaendert = false;
  // Holds keys only. The value is taken from the cache when it is sent, so a setting changed three
  // times goes out once with its last value.
  std::optional<QStringList> Ausstehend;

  std::optional<TWoerterbuch> Standard;
  bool StandardGeladen = false;

  std::optional<TWoerterbuch> Designs;
  bool DesignsGeladen = false;

  std::optional<TWoerterbuch> Texte;
  QString TexteSprache;
};

TCaches &C() {
  static TCaches c;
  return c;
}

// Adds to the target and overwrites equal keys without clearing first, which is how server values
// come to lie over those from the file. A null array changes nothing and null rows are skipped.
void Fuellen(TWoerterbuch &AZiel, const std::unique_ptr<TERPZeilenArray> &AZeilen) {
  if (!AZeilen) return;
  for (int i = 0; i < AZeilen->Count(); ++i)
    if (const TERPZeile *z = AZeilen->GetItems(i)) AZiel.insert(z->Id(), z->Zellen());
}

QString Text(const TJson &AObj, const char *AName) {
  return JsonMemberText(AObj, QString::fromLatin1(AName));
}

// -------------------------------------------------------------------------------------------------
// User settings and tenant defaults


// The members of einstellungen.json; empty when it is missing or unusable.
TWoerterbuch DateiLesen() {
  TWoerterbuch d;
  const auto bytes = TryReadFileBytes(ERPEinstellungsDatei());
  if (!bytes) return d;
  QString text = JsonBytesToText(*bytes);
  int n = 0;
  while (n < text.size() && text.at(n) == QChar(0xFEFF)) ++n; // some editors add more than one mark
  text.remove(0, n);
  const auto json = JsonTryParse(text);
  if (!json || !json->is_object()) return d;
  for (auto it = json->begin(); it != json->end(); ++it) d.insert(Utf8ToQString(it.key()), JsonValueText(it.value()));
  return d;
}

} // namespace

void ERPEinstellungenDateiLaden() {
  try {
    TCaches &c = C();
    if (!c.Einstellungen) c.Einstellungen.emplace();
    // The file is read completely before the cache is touched. Its values then replace cached ones
    // of the same key, while other cached keys stay.
    const TWoerterbuch d = DateiLesen();
    for (auto it = d.cbegin(); it != d.cend(); ++it) c.Einstellungen->insert(it.key(), it.value());
  } catch (...) {
    // an unreadable file leaves the cache as it was
  }
}

// Writes the whole cache, not just the changes. Without a cache the file is left alone.
void ERPEinstellungenDateiSpeichern() {
  try {
    TCaches &c = C();
    if (!c.Einstellungen) return;
    if (!c.EinstellungenGeladen) {
      // Changed before the file was ever read: keep the file's other settings instead of
      // replacing them by the few keys in the cache.
      const TWoerterbuch d = DateiLesen();
      // Cached values win: a file with a=1, b=2 and a cache with a=5 give a=5, b=2. A key set to
      // empty counts as present and is not refilled from the file.
      for (auto it = d.cbegin(); it != d.cend(); ++it)
        if (!c.Einstellungen->contains(it.key())) c.Einstellungen->insert(it.key(), it.value());
    }
    TJson obj = TJson::object();
    for (auto it = c.Einstellungen->cbegin(); it != c.Einstellungen->cend(); ++it)
      obj[QStringToUtf8(it.key())] = QStringToUtf8(it.value());
    JsonTryWriteFile(ERPEinstellungsDatei(), obj);
  } catch (...) {
  }
}

// Builds the cache in layers, later ones winning: the file, the server, then the user's early
// changes. With 1 in the file, 2 on the server and 3 set before the first load, the result is 3,
// still waiting to be sent.
void ERPEinstellungenLaden() {
  TCaches &c = C();
  if (!c.Einstellungen) c.Einstellungen.emplace();
  // Values set before the settings were ever read are changes of the user that no transfer has
  // carried yet: the first load must not wipe them, so they are laid over what it reads and stay
  // pending.
  QList<QPair<QString, QString>> offen;
  // The values have to be copied here because the clear that follows removes them from the cache.
  if (!c.EinstellungenGeladen && c.EinstellungenGeaendert && c.Ausstehend)
    for (const QString &k : std::as_const(*c.Ausstehend)) offen.append({k, c.Einstellungen->value(k)});
  c.Einstellungen->clear();
  ERPEinstellungenDateiLaden();
  if (ERPAngemeldet) {
    try {
      Fuellen(*c.Einstellungen, ERPEinstellungService()->GetAlleEinstellungen());
      if (!c.Standard) c.Standard.emplace();
      c.Standard->clear();
      Fuellen(*c.Standard, ERPEinstellungService()->GetAlleStandardEinstellungen());
      // Set only after both calls came through. Until then ERPStandardEinstellung asks the server
      // for each key.
      c.StandardGeladen = true;
    } catch (...) {
      // what was filled before stays
    }
  }
  // Set even when offline or after a failed call, so that later reads use what is there instead of
  // trying the server each time.
  c.EinstellungenGeladen = true;
  c.EinstellungenGeaendert = !offen.isEmpty();
  if (c.Ausstehend) c.Ausstehend->clear();
  for (const auto &[k, v] : std::as_const(offen)) {
    c.Einstellungen->insert(k, v);
    // The list exists whenever this loop runs, since offen is filled only if Ausstehend had a
    // value.
    c.Ausstehend->append(k);
  }
}

// An unknown key and an empty setting both give an empty string.
QString ERPEinstellung(const QString &AKey) {
  TCaches &c = C();
  if (!c.EinstellungenGeladen) ERPEinstellungenLaden();
  return c.Einstellungen ? c.Einstellungen->value(AKey) : QString();
}

QStringList ERPEinstellungsSchluessel() {
  TCaches &c = C();
  if (!c.EinstellungenGeladen) ERPEinstellungenLaden();
  return c.Einstellungen ? QStringList(c.Einstellungen->keys()) : QStringList();
}

// Changes memory only; nothing reaches the server or the file before ERPEinstellungenUebertragen.
// It does not load the settings first, which is why loading and saving both allow for a cache
// holding just a few keys.
void ERPEinstellungSetzen(const QString &AKey, const QString &AValue) {
  TCaches &c = C();
  if (!c.Einstellungen) c.Einstellungen.emplace();
  if (!c.Ausstehend) c.Ausstehend.emplace();
  c.Einstellungen->insert(AKey, AValue);
  if (!c.Ausstehend->contains(AKey)) c.Ausstehend->append(AKey);
  c.EinstellungenGeaendert = true;
}

// Sends the pending keys one at a time and does nothing when no setting has changed.
void ERPEinstellungenUebertragen() {
  TCaches &c = C();
  if (!c.Einstellungen || !c.EinstellungenGeaendert) return;
  bool fehlgeschlagen = false;
  QStringList abgelehnt;
  if (ERPAngemeldet && c.Ausstehend) {
    for (const QString &key : std::as_const(*c.Ausstehend)) {
      const auto it = c.Einstellungen->constFind(key);
      if (it == c.Einstellungen->cend()) continue;
      try {
        ERPEinstellungService()->SetEinstellung(key, it.value());
      } catch (const kivRemoting::ERemotingServerError &e) {
        // A lost session refuses every key alike: keep them all for the next sign-in. Any other
        // refusal concerns this key alone and would recur on every transfer, so it is logged once
        // and dropped from the pending list; the value stays in the cache and the file.
        if (e.ServerClassName() == QLatin1String("EERPNichtAngemeldet")) {
          fehlgeschlagen = true;
          break;
        }
        qCWarning(lcEinstellungen).noquote()
            << QStringLiteral("Einstellung \"%1\" vom Server abgelehnt: %2").arg(key, e.Message());
        // Collected rather than removed at once, because the loop is still walking over the
        // pending list.
        abgelehnt << key;
      } catch (...) {
        fehlgeschlagen = true;
        break;
      }
    }
  }
  // Written even if the server could not be reached, so the changed values are kept locally.
  ERPEinstellungenDateiSpeichern();
  if (!fehlgeschlagen) {
    c.EinstellungenGeaendert = false;
    if (c.Ausstehend) c.Ausstehend->clear();
  } else {
    // With a, b and c pending, a refused and b stopped by a lost connection, a is dropped while b
    // and c stay. Keys accepted before the break stay listed too and are sent again.
    for (const QString &key : std::as_const(abgelehnt)) c.Ausstehend->removeAll(key);
  }
}

QString ERPStandardEinstellung(const QString &AKey) {
  if (!ERPAngemeldet) return QString();
  TCaches &c = C();
  if (c.StandardGeladen && c.Standard) return c.Standard->value(AKey);
  try {
    return ERPEinstellungService()->GetStandardEinstellung(AKey);
  } catch (...) {
    return QString();
  }
}

// The server comes first: if it refuses, the exception leaves the cached default as it was.
void ERPStandardEinstellungSetzen(const QString &AKey, const QString &AValue) {
  if (!ERPAngemeldet) throw Exception(QStringLiteral("Nicht angemeldet."));
  ERPEinstellungService()->SetStandardEinstellung(AKey, AValue);
  TCaches &c = C();
  if (c.Standard) c.Standard->insert(AKey, AValue);
}

// -------------------------------------------------------------------------------------------------
// Designs

void ERPDesignsLaden() {
  TCaches &c = C();
  if (!c.Designs) c.Designs.emplace();
  if (!ERPAngemeldet) return;
  try {
    // The rows are fetched before the cache is cleared, so a failed call loses no cached design.
    auto zeilen = ERPDesignService()->GetAlleDesigns();
    c.Designs->clear();
    Fuellen(*c.Designs, zeilen);
    c.DesignsGeladen = true;
  } catch (...) {
    c.DesignsGeladen = false; // the old content stays but is no longer used
  }
}

void ERPDesignsNeuLaden() {
  // Lowered first so that ERPDesign stops answering from the old cache even if the reload fails.
  C().DesignsGeladen = false;
  ERPDesignsLaden();
}

// Once the cache is loaded, a module missing from it gives an empty design without a request.
// Before that each call goes to the server, and its errors reach the caller.
QString ERPDesign(const QString &AModul) {
  if (!ERPAngemeldet) return QString();
  TCaches &c = C();
  if (c.DesignsGeladen && c.Designs) return c.Designs->value(AModul);
  return ERPDesignService()->GetDesign(AModul);
}

// Refreshes one design and leaves DesignsGeladen alone: the cache may hold just this module, and
// raising the flag would make ERPDesign answer empty for the others.
void ERPDesignAktualisieren(const QString &AModul) {
  if (!ERPAngemeldet || AModul.isEmpty()) return;
  const QString json = ERPDesignService()->GetDesign(AModul);
  TCaches &c = C();
  if (!c.Designs) c.Designs.emplace();
  c.Designs->insert(AModul, json);
}

void ERPDesignSpeichern(const QString &AModul, const QString &AJson) {
  TCaches &c = C();
  if (!ERPAngemeldet) {
    // Offline the layout goes where the layout loader looks without a server, the local layout
    // file, so the user sees what was saved; a cache that exists must not keep the old one.
    if (c.Designs) c.Designs->insert(AModul, AJson);
    LayoutLokalSchreiben(AModul, AJson);
    return;
  }
  ERPDesignService()->SetDesign(AModul, AJson);
  if (c.Designs) c.Designs->insert(AModul, AJson);
}

QString ERPDesignStand() {
  if (!ERPAngemeldet) return QString();
  try {
    return ERPDesignService()->DesignStand();
  } catch (...) {
    return QString();
  }
}

// -------------------------------------------------------------------------------------------------
// Server texts

void ERPServerUebersetzungenLaden() {
  TCaches &c = C();
  if (!c.Texte) c.Texte.emplace();
  // Cleared before the sign-in check, so texts of an earlier language or tenant disappear even
  // when the load fails; ERPServerText then falls back to the program's own texts.
  c.Texte->clear();
  if (!ERPAngemeldet) return;
  try {
    c.TexteSprache = ERPAktuelleSprache();
    Fuellen(*c.Texte, ERPUebersetzungService()->GetAlle(c.TexteSprache));
  } catch (...) {
  }
}

// An empty server text counts as missing and gives way to the translated default.
QString ERPServerText(const QString &AKey, const QString &ADefault) {
  const TCaches &c = C();
  if (!AKey.isEmpty() && c.Texte) {
    const QString t = c.Texte->value(AKey);
    if (!t.isEmpty()) return t;
  }
  return ERPText(ADefault);
}

QString ERPServerTexteSprache() { return C().TexteSprache; }

// -------------------------------------------------------------------------------------------------
// Field presets and custom tables

void ERPFeldVorgabenLaden() {
  if (!ERPAngemeldet) return;
  try {
    LoadFeldVorgabenJson(ERPTabellenService()->FeldVorgaben());
  } catch (...) {
  }
}

// Registers the tenant's own tables with their fields and sets display presets. An unusable answer
// changes nothing; an unusable table or field is skipped without stopping the rest.
void ERPServerTabellenLaden() {
  if (!ERPAngemeldet) return;
  QString antwort;
  try {
    antwort = ERPTabellenService()->GetCustomTabellen();
  } catch (...) {
    return;
  }
  if (antwort.isEmpty()) return;
  const auto json = JsonTryParse(antwort);
  if (!json || !json->is_array()) return;
  for (const TJson &tabelle : *json) {
    if (!tabelle.is_object()) continue;
    const QString name = Text(tabelle, "name");
    if (name.isEmpty()) continue;
    QString caption = Text(tabelle, "caption");
    if (caption.isEmpty()) caption = name;
    QStringList felder, captions;
    const auto fields = tabelle.find("fields");
    if (fields != tabelle.end() && fields->is_array()) {
      for (const TJson &feld : *fields) {
        if (!feld.is_object()) continue;
        const QString fname = Text(feld, "name");
        if (fname.isEmpty() || fname.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) continue;
        // Both lists grow together, so a caption belongs to the field at the same index; an empty
        // caption is added too to keep them aligned.
        felder << fname;
        captions << Text(feld, "caption");

        QString typ = Text(feld, "type");
        if (typ.isEmpty()) typ = QStringLiteral("text");
        QString format = Text(feld, "fmt");
        // -1 stands for no number of decimals given. Both 2 and "2" are read as 2, and text that
        // is not a number leaves -1.
        int dezimal = -1;
        if (const auto d = feld.find("dec"); d != feld.end()) {
          if (d->is_number_integer())
            dezimal = d->get<int>();
          else if (d->is_string()) {
            bool ok = false;
            const int v = Utf8ToQString(d->get<std::string>()).trimmed().toInt(&ok);
            if (ok) dezimal = v;
          }
        }
        QString ausrichtung = Text(feld, "align");
        // An explicit format wins over the one derived from the type. Types other than "dezimal"
        // and "zahl" leave it empty and get no preset.
        if (format.isEmpty()) {
          if (typ.compare(QLatin1String("dezimal"), Qt::CaseInsensitive) == 0)
            format = QStringLiteral("float");
          else if (typ.compare(QLatin1String("zahl"), Qt::CaseInsensitive) == 0)
            format = QStringLiteral("integer");
        }
        // Type "dezimal" with dec 2 and neither fmt nor align gives the preset "float", 2,
        // "right".
        if (!format.isEmpty() && format.compare(QLatin1String("text"), Qt::CaseInsensitive) != 0) {
          if (ausrichtung.isEmpty()) ausrichtung = QStringLiteral("right");
          SetFeldVorgabe(name, fname, format, dezimal, ausrichtung);
        }
      }
    }
    if (!felder.isEmpty()) ERPTabelleRegistrieren(name, caption, felder, captions);
  }
}

// Drops changes that were not transferred, so ERPEinstellungenUebertragen has to run before this.
// The next read of a setting loads everything afresh.
void FinalizeUERPConnectionEinstellungen() { C() = TCaches(); }
