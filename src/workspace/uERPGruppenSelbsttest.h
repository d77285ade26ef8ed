#pragma once
// The built-in acceptance test of grouping in lists: a list frame with 230 generated rows grouped
// locally, then through a simulated server that hands out group nodes and pages of rows on
// demand, and finally operated by an outside driver with the real mouse. The form's captions
// "kivERP Gruppenprobe 1" and "kivERP Gruppenprobe 2", the intermediate report
// "gruppen-zwischenstand.txt" and the screen points (600, 300) -> (600, 272) and (520, 420) are
// what the driver keys on.
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class TFrameERPSearch;
class TKivERPGruppenKnoten;

// Simulates the server side of grouped loading for a list frame (its OnGruppeLaden).
class TTestServer {
public:
  TFrameERPSearch *Frame = nullptr;
  // number, customer, date "dd.mm.yyyy", amount in invariant notation, status
  std::vector<QStringList> Daten;
  int Aufrufe = 0;
  // When not empty, loading the rows of a top-level group with this value fails.
  QString FehlerBei;
  // Rows handed out per call, never more.
  static constexpr int SeitenGroesse = 50;

  void Laden(QObject *Sender, TKivERPGruppenKnoten *AKnoten);
};

// The 230 test rows.
std::vector<QStringList> GruppenTestZeilen();

// How long the two real-mouse probes wait for the outside driver; tests shorten them.
struct TERPGruppenSelbsttestZeiten {
  int ZiehenWarteMs = 90000;
  int KlickWarteMs = 60000;
};

// Runs every check, appending its lines to AListe; pictures and the intermediate report go to
// AOrdner (ending with a separator). True when every check passed and nothing raised.
bool GruppierenSelbsttest(QStringList &AListe, const QString &AOrdner,
                          const TERPGruppenSelbsttestZeiten &AZeiten = TERPGruppenSelbsttestZeiten());
