/*
 * Chooses the language of the user interface, loads its message table and that of its fallback,
 * and translates texts with the German source text as the key. ERPSpracheInitialisieren must run
 * before translations take effect; until then the state says German and texts come back unchanged.
 * Plain texts go through ERPText, texts already filled with values through templates derived from
 * the keys, and whole forms through a walk over their object tree. Catalogues are read from the
 * language library and cached by content, while the choice itself lives in one shared state
 * object.
 */
#include "core/uERPSprache.h"

#include "controls/kivERP.Basis.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPRessourcen.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/FormatSprachen.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QAction>
#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSet>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace {

const QString kDeutsch = QStringLiteral("de");

struct TSprachZustand {
  QString Code = QStringLiteral("de");
  QHash<QString, QString> Meldungen; // current language
  QHash<QString, QString> Fallback;  // its fallback language
  QList<TERPSprachInfo> Sprachen;
  bool SprachenGebaut = false;
  // True once a choice was made, even if it ended in German because the catalogue could not be
  // loaded.
  bool Gewaehlt = false;
  std::vector<TERPTextVorlage> Vorlagen;
  // The templates are built from both tables, so this must go back to false whenever the tables
  // change.
  bool VorlagenGebaut = false;
};

TSprachZustand &SprachZustand() {
  static TSprachZustand zustand;
  return zustand;
}

// One piece of a format text: literal text ("%%" already made "%"), or a placeholder with the
// number of the argument it takes.
struct TFormatTeil {
  bool Platzhalter = false;
  QString Text;
  int Argument = -1;
};

// Placeholders as the format routine reads them: "%%", or "%" [index ":"] flags, width,
// precision and the type letter.
const QString kPlatzhalterMuster = QStringLiteral("%%|%(?:([0-9]+):)?[-+0-9.]*[a-zA-Z]");

// Splits a format text into alternating literals and placeholders. "%s von %d: 50%%" gives "",
// "%s" for argument 0, " von ", "%d" for argument 1 and ": 50%". Neighbouring literals are joined,
// and an empty one may stand at either end.
std::vector<TFormatTeil> FormatZerlegen(const QString &AText) {
  std::vector<TFormatTeil> teile;
  const TRegex re = TRegex::Cached(kPlatzhalterMuster);
  int pos = 0;
  int naechstes = 0;
  auto literal = [&](const QString &s) {
    if (teile.empty() || teile.back().Platzhalter)
      teile.push_back({false, s, -1});
    else
      teile.back().Text += s;
  };
  for (const TRegexMatch &m : re.Matches(AText)) {
    literal(AText.mid(pos, m.Offset() - pos));
    pos = m.Offset() + m.Length();
    if (m.Value() == QLatin1String("%%")) {
      literal(QStringLiteral("%"));
      continue;
    }
    int arg = naechstes;
    if (m.Group(1).Matched())
      arg = m.Captured(1).toInt();
    // An explicit index also moves the counter: in "%1:s %s" the second placeholder takes argument
    // 2.
    naechstes = arg + 1;
    teile.push_back({true, m.Value(), arg});
  }
  literal(AText.mid(pos));
  return teile;
}

// Escapes ASCII punctuation and blanks so that they match themselves: "a.b" becomes "a\.b".
// Letters and digits must stay bare, since a backslash would give many of them a special meaning.
QString RegexLiteral(const QString &AText) {
  QString out;
  out.reserve(AText.size() * 2);
  for (const QChar c : AText) {
    if (c.unicode() < 128 && !c.isLetterOrNumber())
      out += u'\\';
    out += c;
  }
  return out;
}

// A template for a key with at least one placeholder; false for keys without any.
bool ERPTextVorlageAnlegen(const QString &ASchluessel, TERPTextVorlage &AVorlage, int &ALiteralLaenge) {
  const std::vector<TFormatTeil> teile = FormatZerlegen(ASchluessel);
  QString muster = QStringLiteral("^");
  int platzhalter = 0;
  ALiteralLaenge = 0;
  for (const TFormatTeil &t : teile) {
    if (t.Platzhalter) {
      muster += QStringLiteral("(.*?)");
      ++platzhalter;
    } else {
      muster += RegexLiteral(t.Text);
      ALiteralLaenge += int(t.Text.size());
    }
  }
  if (platzhalter == 0)
    return false;
  // Unlike "$", "\z" does not also match in front of a final line break.
  muster += QStringLiteral("\\z");
  try {
    AVorlage.Regex = TRegex(muster, TRegexOption::roDotAll | TRegexOption::roUtf);
  } catch (const Exception &) {
    return false;
  }
  AVorlage.Schluessel = ASchluessel;
  return true;
}

// Templates of the current language first, then those of the fallback. Within one language the
// key with more literal text comes first, so that the most specific template wins when several
// match; equal ones in the order of their keys.
void ERPTextVorlagenAufbauen() {
  TSprachZustand &z = SprachZustand();
  z.Vorlagen.clear();
  QSet<QString> gesehen;
  for (const QHash<QString, QString> *tabelle : {&z.Meldungen, &z.Fallback}) {
    struct Kandidat {
      TERPTextVorlage Vorlage;
      int Literal;
    };
    std::vector<Kandidat> kandidaten;
    for (auto it = tabelle->cbegin(); it != tabelle->cend(); ++it) {
      const QString &key = it.key();
      // A key found in both tables gets one template, ranked with those of the current language; a
      // key without a percent sign cannot hold a placeholder.
      if (!key.contains(u'%') || gesehen.contains(key))
        continue;
      gesehen.insert(key);
      Kandidat k;
      if (ERPTextVorlageAnlegen(key, k.Vorlage, k.Literal))
        kandidaten.push_back(std::move(k));
    }
    // The hash has no dependable order, so comparing the keys on equal length is what keeps the
    // winning template the same from run to run.
    std::sort(kandidaten.begin(), kandidaten.end(), [](const Kandidat &a, const Kandidat &b) {
      return a.Literal != b.Literal ? a.Literal > b.Literal : a.Vorlage.Schluessel < b.Vorlage.Schluessel;
    });
    for (Kandidat &k : kandidaten)
      z.Vorlagen.push_back(std::move(k.Vorlage));
  }
  z.VorlagenGebaut = true;
}

// A member of another type counts as missing, but an empty string is returned as it is and does
// not give way to the default.
QString TextVon(const TJson &AObjekt, const char *AName, const QString &ADefault) {
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || !it->is_string())
    return ADefault;
  return Utf8ToQString(it->get<std::string>());
}

} // namespace

namespace {

// A catalogue as read from its bytes. The messages are kept only once a caller asked for them:
// the language list reads every catalogue for its name alone.
struct TSprachKatalog {
  QByteArray Digest;
  TERPSprachInfo Info;
  QString Fallback;
  bool MeldungenGelesen = false;
  QHash<QString, QString> Meldungen;
};

// Parsing a catalogue is the costly part of a language choice, and a process picks the same
// languages again and again (the list, the choice, single look-ups). The cache is keyed by the
// code as asked and the digest of the bytes the library serves now, so a changed library is read
// anew and an unchanged one never is.
struct TSprachKatalogCache {
  QMutex Sperre;
  // One entry per code: a catalogue with a new digest replaces the old entry, so outdated ones do
  // not pile up.
  QHash<QString, TSprachKatalog> Eintraege;
};

TSprachKatalogCache &SprachKatalogCache() {
  static TSprachKatalogCache cache;
  return cache;
}

bool SprachKatalogParsen(const QString &ACode, const QByteArray &ABytes, bool AMitMeldungen, TSprachKatalog &AKatalog) {
  const std::optional<TJson> json = JsonTryParse(ABytes);
  if (!json || !json->is_object())
    return false;
  AKatalog.Info.Kennung = TextVon(*json, "locale", ACode);
  AKatalog.Info.Name = TextVon(*json, "name", ACode);
  // Falls back to the name read just above, which in turn falls back to the code, so the language
  // list has something to show even for a sparse catalogue.
  AKatalog.Info.Eigenname = TextVon(*json, "nativeName", AKatalog.Info.Name);
  AKatalog.Fallback = TextVon(*json, "fallback", QString());
  AKatalog.MeldungenGelesen = AMitMeldungen;
  AKatalog.Meldungen.clear();
  if (AMitMeldungen) {
    const auto m = json->find("messages");
    // Messages with an empty translation are left out, so ERPText goes on to the fallback language
    // instead of showing a blank.
    if (m != json->end() && m->is_object())
      for (auto it = m->begin(); it != m->end(); ++it)
        if (it->is_string() && !it->get_ref<const std::string &>().empty())
          AKatalog.Meldungen.insert(Utf8ToQString(it.key()), Utf8ToQString(it->get_ref<const std::string &>()));
  }
  return true;
}

} // namespace

// Adds to ADict without clearing it; on equal keys the new message wins. A null ADict asks for the
// names and the fallback only. The lock covers the cache accesses but not the parsing, so two
// threads may parse the same catalogue side by side, and the later insert simply replaces the
// earlier.
bool ERPSpracheAusBytes(const QString &ACode, const QByteArray &ABytes, TERPSprachInfo &AInfo, QString &AFallback,
                        QHash<QString, QString> *ADict) {
  AInfo = TERPSprachInfo();
  AFallback.clear();
  const QByteArray digest = QCryptographicHash::hash(ABytes, QCryptographicHash::Sha256);
  TSprachKatalogCache &cache = SprachKatalogCache();
  TSprachKatalog katalog;
  bool gefunden = false;
  {
    QMutexLocker sperre(&cache.Sperre);
    const auto it = cache.Eintraege.constFind(ACode);
    // An entry stored for the language list has no messages. It serves a caller without ADict,
    // while one that wants messages parses again and replaces it with a full entry.
    if (it != cache.Eintraege.cend() && it->Digest == digest && (ADict == nullptr || it->MeldungenGelesen)) {
      katalog = *it; // implicitly shared: no copy of the messages
      gefunden = true;
    }
  }
  if (!gefunden) {
    // A catalogue that does not parse is not remembered; it costs its parse each time, as before.
    if (!SprachKatalogParsen(ACode, ABytes, ADict != nullptr, katalog))
      return false;
    katalog.Digest = digest;
    QMutexLocker sperre(&cache.Sperre);
    cache.Eintraege.insert(ACode, katalog);
  }
  AInfo = katalog.Info;
  AFallback = katalog.Fallback;
  if (ADict != nullptr) {
    // Assigning the whole table shares its data with the cache entry; going through it key by key
    // is needed only when the caller already has messages.
    if (ADict->isEmpty())
      *ADict = katalog.Meldungen;
    else
      for (auto it = katalog.Meldungen.cbegin(); it != katalog.Meldungen.cend(); ++it)
        ADict->insert(it.key(), it.value());
  }
  return true;
}

bool ERPSpracheLaden(const QString &ACode, TERPSprachInfo &AInfo, QString &AFallback, QHash<QString, QString> *ADict) {
  AInfo = TERPSprachInfo();
  AFallback.clear();
  QByteArray bytes;
  // The code is put in upper case for the resource name: "de" is read from "LANG_DE".
  if (!ERPLibRessourceLesen(ERPSlotSprachen, QStringLiteral("LANG_") + ACode.toUpper(), bytes))
    return false;
  return ERPSpracheAusBytes(ACode, bytes, AInfo, AFallback, ADict);
}

QList<TERPSprachInfo> ERPSprachen() {
  TSprachZustand &z = SprachZustand();
  if (!z.SprachenGebaut) {
    // Set before the library is asked, so a failed attempt is not repeated; the list then holds
    // only German until FinalizeERPSprache resets the state.
    z.SprachenGebaut = true;
    z.Sprachen.clear();
    for (const QString &name : ERPLibRessourcen(ERPSlotSprachen)) {
      if (!name.startsWith(QLatin1String("LANG_")))
        continue;
      TERPSprachInfo info;
      QString fallback;
      if (ERPSpracheLaden(name.mid(5).toLower(), info, fallback, nullptr))
        z.Sprachen << info;
    }
    if (z.Sprachen.isEmpty())
      z.Sprachen << TERPSprachInfo{kDeutsch, QStringLiteral("German"), QStringLiteral("Deutsch")};
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorted by the languages' own names under the collation rules of the locale; names that
    // compare equal keep the order of the library.
    std::stable_sort(z.Sprachen.begin(), z.Sprachen.end(), [&](const TERPSprachInfo &a, const TERPSprachInfo &b) {
      return collator.compare(a.Eigenname, b.Eigenname) < 0;
    });
  }
  return z.Sprachen;
}

// Only the first two letters count: "de_DE" gives "de" and "no_NO" gives "nb". "C" and "POSIX"
// name no language and give "en", as does an empty name.
QString ERPSpracheAusLocaleName(const QString &ALocaleName) {
  const QString code = ALocaleName.left(2).toLower();
  if (code == QLatin1String("no"))
    return QStringLiteral("nb");
  if (code.isEmpty() || code == QLatin1String("c") || code == QLatin1String("po"))
    return QStringLiteral("en");
  return code;
}

QString ERPSystemSprache() { return ERPSpracheAusLocaleName(QLocale::system().name()); }

QString ERPGespeicherteSprache() {
  try {
    return ERPLokalWert(QStringLiteral("ui.sprache"));
  } catch (...) {
    return QString();
  }
}

void ERPSpracheSpeichern(const QString &ACode) { ERPLokalWertSetzen(QStringLiteral("ui.sprache"), ACode); }

// Starts a second instance but does not end this one; that is left to the caller. The new process
// gets no arguments, so a language from this command line is not carried over and the stored
// choice applies.
void ERPNeuStarten() {
  const QString programm = ProgramFileName();
  if (!programm.isEmpty())
    QProcess::startDetached(programm, {}, ProgramFolder());
}

void ERPSpracheInitialisieren() {
  QStringList args;
  // The argument list can only be read once an application object exists; mid(1) drops the program
  // name.
  if (QCoreApplication::instance() != nullptr)
    args = QCoreApplication::arguments().mid(1);
  ERPSpracheInitialisieren(args);
}

// Takes the first code found on the command line, in the stored settings or in the system locale,
// in that order. Only the first call has an effect; a newly stored language therefore shows after
// a restart.
void ERPSpracheInitialisieren(const QStringList &AArgumente) {
  TSprachZustand &z = SprachZustand();
  if (z.Gewaehlt)
    return;
  QString code;
  // The last "--sprache=" wins. "--skript-test" selects German only while no code is known, so
  // "--skript-test --sprache=fr" still gives "fr". The 10 cut off is the length of "--sprache=".
  for (const QString &arg : AArgumente) {
    if (arg.startsWith(QLatin1String("--sprache="), Qt::CaseInsensitive))
      code = arg.mid(10).toLower();
    else if (arg.startsWith(QLatin1String("--skript-test"), Qt::CaseInsensitive) && code.isEmpty())
      code = kDeutsch;
  }
  // Stored and locale codes are compared without regard to case; the current code is kept in
  // lower case like the one from the command line.
  if (code.isEmpty())
    code = ERPGespeicherteSprache().trimmed().toLower();
  if (code.isEmpty())
    code = ERPSystemSprache();
  // Codes are checked against the identifiers the catalogues state about themselves. An unlisted
  // one becomes "en", and if that cannot be loaded either, the failure branch below goes back to
  // German.
  const QList<TERPSprachInfo> sprachen = ERPSprachen();
  if (std::none_of(sprachen.begin(), sprachen.end(),
                   [&](const TERPSprachInfo &s) { return s.Kennung.compare(code, Qt::CaseInsensitive) == 0; }))
    code = QStringLiteral("en");

  z.Code = code;
  ERPUebersetzer = [](const QString &AText) { return ERPText(AText); };
  // Numbers and dates are shown the way a reader of this language writes them.
  SetFormatSettings(FormatSettingsFuerSprache(code));
  z.Meldungen.clear();
  z.Fallback.clear();
  z.Vorlagen.clear();
  z.VorlagenGebaut = false;
  z.Gewaehlt = true;
  // German needs no table, because the keys themselves are the German texts.
  if (code == kDeutsch)
    return;
  TERPSprachInfo info;
  QString fallback;
  // On failure the format settings must go back as well, since they were already switched to the
  // chosen language above.
  if (!ERPSpracheLaden(code, info, fallback, &z.Meldungen)) {
    z.Meldungen.clear();
    z.Code = kDeutsch;
    SetFormatSettings(GermanFormatSettings());
    return;
  }
  // A fallback to German or to the language itself would add nothing. Only one level is followed:
  // the fallback's own fallback is read but not used.
  if (!fallback.isEmpty() && fallback.compare(kDeutsch, Qt::CaseInsensitive) != 0 &&
      fallback.compare(code, Qt::CaseInsensitive) != 0) {
    TERPSprachInfo fInfo;
    QString fFallback;
    if (!ERPSpracheLaden(fallback, fInfo, fFallback, &z.Fallback))
      z.Fallback.clear();
  }
}

bool ERPSpracheGewaehlt() { return SprachZustand().Gewaehlt; }

QString ERPAktuelleSprache() { return SprachZustand().Code; }

// Works for any language in the library, whatever the current choice. An unknown text gives an
// empty result, not the German text, and the fallback language is not consulted.
QString ERPUebersetzungIn(const QString &ACode, const QString &AText) {
  QHash<QString, QString> tabelle;
  TERPSprachInfo info;
  QString fallback;
  if (!ERPSpracheLaden(ACode, info, fallback, &tabelle))
    return QString();
  return tabelle.value(AText);
}

int ERPSpracheTextanzahl(const QString &ACode) {
  QHash<QString, QString> tabelle;
  TERPSprachInfo info;
  QString fallback;
  // -1 tells an unreadable catalogue from one that has no messages, which gives 0.
  if (!ERPSpracheLaden(ACode, info, fallback, &tabelle))
    return -1;
  return int(tabelle.size());
}

// Exact lookup, first in the current language, then in its fallback; a text in neither is shown in
// German.
QString ERPText(const QString &AText) {
  const TSprachZustand &z = SprachZustand();
  if (AText.isEmpty() || z.Code == kDeutsch)
    return AText;
  auto it = z.Meldungen.constFind(AText);
  if (it != z.Meldungen.cend())
    return *it;
  it = z.Fallback.constFind(AText);
  if (it != z.Fallback.cend())
    return *it;
  return AText;
}

// The translation comes before the values are filled in, because the key is the text with its
// placeholders.
QString ERPTextFmt(const QString &AFormat, std::initializer_list<TVarRec> AArgs) {
  return Format(ERPText(AFormat), AArgs);
}

QString ERPTextFmt(const QString &AFormat, const std::vector<TVarRec> &AArgs) {
  return Format(ERPText(AFormat), AArgs);
}

// Translates a text whose values are already filled in. With the key "Seite %d von %d" and its
// translation "Page %d of %d", "Seite 2 von 5" matches the template, yields "2" and "5", and
// becomes "Page 2 of 5". The exact lookups come first because they are cheap and need no
// templates.
QString ERPTextFormatiert(const QString &AText) {
  TSprachZustand &z = SprachZustand();
  if (z.Code == kDeutsch || AText.trimmed().isEmpty())
    return AText;
  auto it = z.Meldungen.constFind(AText);
  if (it != z.Meldungen.cend())
    return *it;
  it = z.Fallback.constFind(AText);
  if (it != z.Fallback.cend())
    return *it;
  if (!z.VorlagenGebaut)
    ERPTextVorlagenAufbauen();

  for (const TERPTextVorlage &v : z.Vorlagen) {
    TRegexMatch m;
    try {
      m = v.Regex.Match(AText);
    } catch (const Exception &) {
      continue; // a text too costly to match against this template is not one of its texts
    }
    if (!m.Success())
      continue;
    const QString uebersetzung = ERPText(v.Schluessel);
    // The first matching template decides; if its translation equals the key, less specific ones
    // are not tried.
    if (uebersetzung == v.Schluessel)
      return AText;
    // Which argument each captured value stands for, so that a translation that reorders
    // indexed placeholders ("%1:s ... %0:s") receives the right values. Every placeholder is
    // filled exactly once; a captured value is never searched for placeholders again.
    std::vector<int> argumentDerGruppe;
    for (const TFormatTeil &t : FormatZerlegen(v.Schluessel))
      if (t.Platzhalter)
        argumentDerGruppe.push_back(t.Argument);
    QString ergebnis;
    for (const TFormatTeil &t : FormatZerlegen(uebersetzung)) {
      if (!t.Platzhalter) {
        ergebnis += t.Text;
        continue;
      }
      // Groups count from 1. With the key "%s in %s" and the translation "%1:s: %0:s", the first
      // placeholder asks for argument 1, found at h = 1, and so takes group 2. A placeholder whose
      // argument the key lacks stays visible as its own text.
      int gruppe = -1;
      for (size_t h = 0; h < argumentDerGruppe.size(); ++h)
        if (argumentDerGruppe[h] == t.Argument) {
          gruppe = int(h) + 1;
          break;
        }
      ergebnis += gruppe > 0 && gruppe < m.GroupCount() ? m.Captured(gruppe) : t.Text;
    }
    return ergebnis;
  }
  return AText;
}

namespace {

// Calls the setter only when the translation differs, so untranslated properties are not written
// again.
void Setzen(const QString &AAlt, const std::function<void(const QString &)> &ASetzer) {
  if (AAlt.isEmpty())
    return;
  const QString neu = ERPText(AAlt);
  if (neu != AAlt)
    ASetzer(neu);
}

// Translates one object and then its children, depth first. For input fields only the placeholder
// text is translated, never the content, which belongs to the user.
void Uebersetzen(QObject *AObjekt) {
  if (auto *w = qobject_cast<QWidget *>(AObjekt)) {
    if (w->isWindow())
      Setzen(w->windowTitle(), [w](const QString &s) { w->setWindowTitle(s); });
    Setzen(w->toolTip(), [w](const QString &s) { w->setToolTip(s); });
    if (auto *l = qobject_cast<QLabel *>(w))
      Setzen(l->text(), [l](const QString &s) { l->setText(s); });
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
      Setzen(b->text(), [b](const QString &s) { b->setText(s); });
    else if (auto *g = qobject_cast<QGroupBox *>(w))
      Setzen(g->title(), [g](const QString &s) { g->setTitle(s); });
    else if (auto *e = qobject_cast<QLineEdit *>(w))
      Setzen(e->placeholderText(), [e](const QString &s) { e->setPlaceholderText(s); });
    else if (auto *t = qobject_cast<QTextEdit *>(w))
      Setzen(t->placeholderText(), [t](const QString &s) { t->setPlaceholderText(s); });
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
      Setzen(p->placeholderText(), [p](const QString &s) { p->setPlaceholderText(s); });
    else if (auto *c = qobject_cast<QComboBox *>(w)) {
      if (!c->isEditable()) {
        const int index = c->currentIndex();
        for (int i = 0; i < c->count(); ++i)
          Setzen(c->itemText(i), [c, i](const QString &s) { c->setItemText(i, s); });
        c->setCurrentIndex(index);
      }
    } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        Setzen(tabs->tabText(i), [tabs, i](const QString &s) { tabs->setTabText(i, s); });
        Setzen(tabs->tabToolTip(i), [tabs, i](const QString &s) { tabs->setTabToolTip(i, s); });
      }
    } else if (auto *menu = qobject_cast<QMenu *>(w))
      Setzen(menu->title(), [menu](const QString &s) { menu->setTitle(s); });
  } else if (auto *a = qobject_cast<QAction *>(AObjekt)) {
    // Read before the text changes. An action without a tooltip of its own reports its text
    // without "&" ("&Datei" gives "Datei") and follows a new text by itself; setting it here would
    // pin it.
    const QString tip = a->toolTip();
    const bool eigenerTip = tip != QString(a->text()).remove(u'&');
    Setzen(a->text(), [a](const QString &s) { a->setText(s); });
    if (eigenerTip)
      Setzen(tip, [a](const QString &s) { a->setToolTip(s); });
  }
  // Loops over a copy of the list, so children added by a setter do not disturb it.
  const QObjectList kinder = AObjekt->children();
  for (QObject *kind : kinder)
    Uebersetzen(kind);
}

} // namespace

// The lookup uses the texts the controls show now, so it belongs after they are filled. Afterwards
// the German source is gone from them, and another call cannot switch them to a different
// language.
void ERPFormularUebersetzen(QObject *AControl) {
  if (AControl == nullptr || SprachZustand().Code == kDeutsch)
    return;
  Uebersetzen(AControl);
}

// Returns to the state before the choice, so the next ERPSpracheInitialisieren chooses afresh. The
// cache of parsed catalogues is kept; its digests still detect a changed library.
void FinalizeERPSprache() {
  SprachZustand() = TSprachZustand();
  ERPUebersetzer = nullptr;
  SetFormatSettings(GermanFormatSettings());
}
