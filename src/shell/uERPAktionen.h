#pragma once
// The keyboard actions of the main window and the user's bindings of them: the fixed action table,
// the binding store (user settings "tasten." + action id, with a cache), the shortcut texts and
// the lookup from a pressed key to its action. The CRM window looks keys up here too, so nothing
// in this unit knows the main window.
//
// Keys are named by virtual-key codes (8 backspace, 13 enter, 27 escape, 32 space, 33-40 paging
// and arrows, 45/46 insert/delete, 48-57 digits, 65-90 letters, 112-123 F1-F12); TastenCode turns
// a Qt key into one. Keypad digits get codes of their own (96-105), which have no name: they can
// never be mistaken for the digits of the top row.
//
// A shortcut text is "Strg+", "Alt+", "Umschalt+" (in this order, as held) and the key's name; it
// is what the settings store and what the bindings are compared by (ignoring case). UI thread only.
#include <QList>
#include <QString>
#include <Qt>

class QKeyEvent;

// One action of the table. Name and Gruppe are German source texts; ERPAktionen translates them.
struct TERPAktion {
  QString Id;
  QString Name;
  QString Gruppe;
  QString Standard;  // default shortcut text, empty for none
};

// The 18 actions in table order, Name and Gruppe translated.
QList<TERPAktion> ERPAktionen();

// The effective shortcut text of an action; empty when it has none or the id is unknown. Builds
// the cache on first use.
QString TastenBelegung(const QString &AId);
// Stores AWert as the user setting "tasten." + AId (empty: the default; "-": no key; otherwise the
// shortcut text) and rebuilds the cache. The setting is sent with the next ERPEinstellungenUebertragen.
void TastenBelegungSetzen(const QString &AId, const QString &AWert);
// (Re)builds the cache from the user settings.
void TastenBelegungLaden();

// The virtual-key code of a Qt key; 0 for keys this program does not name.
int TastenCode(int AQtKey, Qt::KeyboardModifiers AModifikatoren);
int TastenCode(const QKeyEvent *AEvent);

// The name of a virtual-key code, empty for every key that cannot be bound.
QString TastenName(int AKey);
// The shortcut text of a key with its modifiers; empty for an unnamed key and for a plain letter
// or digit (also with Shift alone), which must stay typing.
QString TastenText(int AKey, Qt::KeyboardModifiers AShift);
// The id of the first action (in table order) bound to the key; empty when none.
QString AktionFuerTaste(int AKey, Qt::KeyboardModifiers AShift);

// Drops the cache (program end; tests start over with it).
void FinalizeUERPAktionen();
