/*
 * Turns a pressed key into the id of an action and keeps the user's shortcut for each action. A Qt
 * key goes through TastenCode to a virtual-key code, TastenText makes the shortcut text from it,
 * and AktionFuerTaste compares that text with the effective bindings in table order. Those
 * bindings sit in one shared cache that the first lookup fills from the settings. Changing a
 * binding writes the setting and then rebuilds the cache.
 */
#include "shell/uERPAktionen.h"

#include <QHash>
#include <QKeyEvent>

#include <optional>

#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPSprache.h"

namespace {

struct TAktionsZeile {
  const char *Id;
  const char *Name;
  const char *Gruppe;
  const char *Standard;
};

// The table order matters: a key bound to two actions runs the first.
const TAktionsZeile kAktionen[] = {
    {"liste_detail", "Liste / Detail umschalten", "Ansicht", "F6"},
    {"neu", "Neuer Datensatz", "Datensatz", "F2"},
    {"kopieren", "Datensatz kopieren", "Datensatz", "Strg+F2"},
    {"speichern", "Speichern", "Datensatz", "Strg+S"},
    {"zuruecksetzen", "Änderungen verwerfen", "Datensatz", "Strg+F9"},
    {"loeschen", "Löschen", "Datensatz", "Strg+Entf"},
    {"drucken", "Drucken", "Datensatz", "Strg+P"},
    {"uebernehmen", "Beleg übernehmen (Folgebeleg)", "Datensatz", "Strg+Umschalt+U"},
    {"beleg_senden", "Beleg senden / E-Rechnung", "Datensatz", "Strg+Umschalt+E"},
    {"aktualisieren", "Aktualisieren", "Ansicht", "F5"},
    {"suche_modul", "Suche in der Liste", "Suche", "F3"},
    {"suche_volltext", "Volltextsuche", "Suche", "Strg+F"},
    {"dashboard", "Dashboard anzeigen", "Ansicht", "F4"},
    {"tab_schliessen", "Reiter schließen", "Ansicht", "Strg+W"},
    {"designer", "Maskendesigner öffnen", "Design", "F12"},
    {"neues_ticket", "Neues Ticket", "Ticket", "Strg+T"},
    {"posteingang", "Posteingang öffnen", "Ticket", "Strg+M"},
    {"tastenbelegung", "Tastenbelegung...", "System", ""},
};

// Action id -> effective shortcut text (empty for none); absent until the first lookup.
std::optional<QHash<QString, QString>> &Cache()
{
  // The optional tells "not loaded yet" from a loaded table, so resetting it makes the next lookup
  // read the settings again.
  static std::optional<QHash<QString, QString>> c;
  return c;
}

const QHash<QString, QString> &Belegungen()
{
  // TastenBelegungLaden must not look up a binding itself: with the cache still unset, that would
  // recurse into this function.
  if (!Cache())
    TastenBelegungLaden();
  return *Cache();
}

} // namespace

QList<TERPAktion> ERPAktionen()
{
  QList<TERPAktion> liste;
  liste.reserve(int(std::size(kAktionen)));
  // Standard stays untranslated because TastenText builds its texts from the fixed German key
  // words, and a translated default would no longer match.
  for (const TAktionsZeile &z : kAktionen)
    liste.append({QString::fromUtf8(z.Id), ERPText(QString::fromUtf8(z.Name)), ERPText(QString::fromUtf8(z.Gruppe)),
                  QString::fromUtf8(z.Standard)});
  return liste;
}

void TastenBelegungLaden()
{
  // Built aside and moved in at the end, so an exception while reading settings leaves the
  // previous cache in place.
  QHash<QString, QString> neu;
  for (const TAktionsZeile &z : kAktionen) {
    const QString id = QString::fromUtf8(z.Id);
    // Blanks around the value are dropped, so a setting of spaces counts as unset. For "neu", an
    // empty value gives F2, "-" gives no key, and "Strg+N" replaces the default.
    const QString wert = ERPEinstellung(QStringLiteral("tasten.") + id).trimmed();
    if (wert.isEmpty())
      neu.insert(id, QString::fromUtf8(z.Standard));
    else if (wert == QLatin1String("-"))
      neu.insert(id, QString());
    else
      neu.insert(id, wert);
  }
  Cache() = std::move(neu);
}

QString TastenBelegung(const QString &AId) { return Belegungen().value(AId); }

void TastenBelegungSetzen(const QString &AId, const QString &AWert)
{
  // The setting has to be written first, since the reload reads it back.
  ERPEinstellungSetzen(QStringLiteral("tasten.") + AId, AWert);
  TastenBelegungLaden();
}

int TastenCode(int AQtKey, Qt::KeyboardModifiers AModifikatoren)
{
  // Qt gives keypad and top-row digits the same key value, and the modifier alone separates them:
  // 5 becomes 53 in the top row and 101 on the keypad.
  const bool ziffernblock = AModifikatoren.testFlag(Qt::KeypadModifier);
  if (AQtKey >= Qt::Key_A && AQtKey <= Qt::Key_Z)
    return 65 + (AQtKey - Qt::Key_A);
  if (AQtKey >= Qt::Key_0 && AQtKey <= Qt::Key_9)
    return (ziffernblock ? 96 : 48) + (AQtKey - Qt::Key_0);
  if (AQtKey >= Qt::Key_F1 && AQtKey <= Qt::Key_F24)
    return 112 + (AQtKey - Qt::Key_F1);
  switch (AQtKey) {
  case Qt::Key_Backspace: return 8;
  case Qt::Key_Tab:
  // Qt reports Shift+Tab as Key_Backtab, so both map to the same code and Shift is left to the
  // modifiers.
  case Qt::Key_Backtab: return 9;
  case Qt::Key_Return:
  case Qt::Key_Enter: return 13;
  case Qt::Key_Escape: return 27;
  case Qt::Key_Space: return 32;
  case Qt::Key_PageUp: return 33;
  case Qt::Key_PageDown: return 34;
  case Qt::Key_End: return 35;
  case Qt::Key_Home: return 36;
  case Qt::Key_Left: return 37;
  case Qt::Key_Up: return 38;
  case Qt::Key_Right: return 39;
  case Qt::Key_Down: return 40;
  case Qt::Key_Insert: return 45;
  case Qt::Key_Delete: return 46;
  default: break;
  }
  // The keypad's operators have codes of their own too (and no name).
  if (ziffernblock) {
    switch (AQtKey) {
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Period:
    case Qt::Key_Comma: return 110;
    case Qt::Key_Slash: return 111;
    default: break;
    }
  }
  return 0;
}

int TastenCode(const QKeyEvent *AEvent)
{
  return AEvent ? TastenCode(AEvent->key(), AEvent->modifiers()) : 0;
}

QString TastenName(int AKey)
{
  switch (AKey) {
  case 8: return QStringLiteral("Rück");
  case 13: return QStringLiteral("Enter");
  case 27: return QStringLiteral("Esc");
  case 32: return QStringLiteral("Leer");
  case 33: return QStringLiteral("BildAuf");
  case 34: return QStringLiteral("BildAb");
  case 35: return QStringLiteral("Ende");
  case 36: return QStringLiteral("Pos1");
  case 37: return QStringLiteral("Links");
  case 38: return QStringLiteral("Auf");
  case 39: return QStringLiteral("Rechts");
  case 40: return QStringLiteral("Ab");
  case 45: return QStringLiteral("Einfg");
  case 46: return QStringLiteral("Entf");
  default: break;
  }
  if ((AKey >= 48 && AKey <= 57) || (AKey >= 65 && AKey <= 90))
    return QString(QChar(AKey));
  // 112 gives "F1" and 123 gives "F12". TastenCode also returns codes for F13 to F24, but they get
  // no name here and so cannot trigger an action.
  if (AKey >= 112 && AKey <= 123)
    return QStringLiteral("F") + QString::number(AKey - 111);
  return QString();
}

QString TastenText(int AKey, Qt::KeyboardModifiers AShift)
{
  const QString name = TastenName(AKey);
  if (name.isEmpty())
    return QString();
  const bool strg = AShift.testFlag(Qt::ControlModifier);
  const bool alt = AShift.testFlag(Qt::AltModifier);
  // One-character names are exactly the letters and digits. Shift+S therefore yields nothing,
  // while Strg+S and Umschalt+F2 pass.
  if (name.size() == 1 && !strg && !alt)
    return QString();
  QString text;
  // The order of the prefixes is part of the text: a stored "Umschalt+Strg+U" would not match the
  // "Strg+Umschalt+U" built here.
  if (strg)
    text += QStringLiteral("Strg+");
  if (alt)
    text += QStringLiteral("Alt+");
  if (AShift.testFlag(Qt::ShiftModifier))
    text += QStringLiteral("Umschalt+");
  return text + name;
}

QString AktionFuerTaste(int AKey, Qt::KeyboardModifiers AShift)
{
  const QString text = TastenText(AKey, AShift);
  // This return also protects the comparison below: actions without a key have an empty binding,
  // which an empty text would match.
  if (text.isEmpty())
    return QString();
  const QHash<QString, QString> &belegung = Belegungen();
  for (const TAktionsZeile &z : kAktionen) {
    const QString id = QString::fromUtf8(z.Id);
    if (belegung.value(id).compare(text, Qt::CaseInsensitive) == 0)
      return id;
  }
  return QString();
}

// Dropping the cache does not touch the settings, and a later lookup simply loads it again.
void FinalizeUERPAktionen() { Cache().reset(); }
