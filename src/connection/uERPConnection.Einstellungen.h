#pragma once
// Server-held configuration in process-wide caches: user settings (mirrored in einstellungen.json
// so they also work offline; changes are collected and sent in one go), tenant defaults, mask
// designs, server texts by key, field presets and the tables the server defines.
//
// Loaders swallow server and file errors; their readers then answer empty texts. Keys are
// compared case-sensitively. UI thread only.
#include <QString>
#include <QStringList>

// Full path of "einstellungen.json" in the per-user data folder.
QString ERPEinstellungsDatei();
// Merges the file into the user-settings cache (file members override equal keys). Never raises.
void ERPEinstellungenDateiLaden();
// Writes the whole user-settings cache to the file (atomically), when the cache exists. Never raises.
void ERPEinstellungenDateiSpeichern();
// Rebuilds user settings (file, then server) and tenant defaults. Never raises.
void ERPEinstellungenLaden();
QString ERPEinstellung(const QString &AKey);
// Keys of the user-settings cache (loaded first when needed), in no particular order.
QStringList ERPEinstellungsSchluessel();
// Cache only; the key is sent with the next ERPEinstellungenUebertragen.
void ERPEinstellungSetzen(const QString &AKey, const QString &AValue);
// Sends the pending keys (when signed in) and writes the file. A key the server refuses is logged and
// skipped, the others still go out; a failed connection or a lost session keeps them all pending.
void ERPEinstellungenUebertragen();
QString ERPStandardEinstellung(const QString &AKey);
// Raises Exception("Nicht angemeldet.") when offline; server errors reach the caller.
void ERPStandardEinstellungSetzen(const QString &AKey, const QString &AValue);

void ERPDesignsLaden();
void ERPDesignsNeuLaden();
// Empty offline; from the cache once loaded; otherwise DesignService.GetDesign (errors reach the caller).
QString ERPDesign(const QString &AModul);
void ERPDesignAktualisieren(const QString &AModul);
void ERPDesignSpeichern(const QString &AModul, const QString &AJson);
// The server's design stamp; empty offline or on any error.
QString ERPDesignStand();

// Reloads the server texts for the current UI language.
void ERPServerUebersetzungenLaden();
// The server text for AKey when one is there and not empty, else ERPText(ADefault).
QString ERPServerText(const QString &AKey, const QString &ADefault);
// The language the server texts were last loaded for (empty when never).
QString ERPServerTexteSprache();

void ERPFeldVorgabenLaden();
// Registers the server's custom tables in the module catalogue and their number presets.
void ERPServerTabellenLaden();

// Process end: frees every cache (back to the start state).
void FinalizeUERPConnectionEinstellungen();
