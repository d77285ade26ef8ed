#pragma once
// Number presets of the built-in modules' columns: every tenant keeps its own copy in
// kiv_feldvorgaben, seeded from data/feldvorgaben.json when the tenant is created.
#include <QString>
#include <QVector>

namespace kivServer {

class TDatenbank;

struct TFeldVorgabe {
  QString Tabelle, Feld, Format, Ausrichtung;
  int Dezimal = -1;
};

// The presets a new tenant starts with, read once from the data file built into the server.
// Raises EDatenbankFehler when the file is missing or damaged.
const QVector<TFeldVorgabe> &StartFeldVorgaben();

// Gives the tenant the start presets; presets it has already are kept.
void FeldVorgabenEinsetzen(TDatenbank &ADb, const QString &AMandantId);

// Databases set up before the presets existed: every tenant gets them once.
void FeldVorgabenNachtragen(TDatenbank &ADb);

} // namespace kivServer
