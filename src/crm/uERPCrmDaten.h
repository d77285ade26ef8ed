#pragma once
// The class-less base of the CRM views: the three partner types, the activity kinds with their
// glyphs and colours, the opportunity stages, the conversions between server cell texts and
// numbers, dates and colours, the record dialogs that create activities and opportunities, and
// the partner-file hook through which mail and the CRM views open a partner file without
// depending on the CRM window. UI thread only.
//
// Dates: every date this unit writes to the server is ISO 8601 UTC ("yyyy-MM-ddTHH:mm:ssZ"),
// which all three readers accept. The locale's date-time text is read as "dd.MM.yyyy HH:mm:ss".
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

#include "connection/uERPDatenzugriff.h"
#include "platform/rtl/DateUtils.h"

class IERPDatenquelle;

struct TERPCrmArt {
  QString Code;   // lower case
  QString Name;
  QString Glyph;  // glyph store name
  QRgb Farbe = 0; // 0 = none
  bool operator==(const TERPCrmArt &) const = default;
};

struct TERPCrmPhase {
  QString Code;
  QString Name;
  int32_t Sort = 0;
  double Wahrscheinlichkeit = 0; // percent
  bool Gewonnen = false;
  bool Verloren = false;
  QRgb Farbe = 0;
};
using TERPCrmPhasen = QVector<TERPCrmPhase>;

// Opens the partner file of (type letter, partner number); filled by the CRM window.
extern std::function<void(const QString &ATyp, const QString &ANummer)> ERPCrmPartnerakteHook;

// Where the CRM units get a module's data source: ERPDatenquelle unless a test puts its own
// source in place (restore with nullptr).
extern std::function<std::shared_ptr<IERPDatenquelle>(const QString &AModul)> ERPCrmQuelleHook;
std::shared_ptr<IERPDatenquelle> ERPCrmQuelle(const QString &AModul);
// True while signed in to a server (ERPAngemeldet); a test may put its own answer in place.
extern std::function<bool()> ERPCrmAngemeldetHook;
bool ERPCrmAngemeldet();
// How the record dialogs open a new record: TERPDatensatzDialog::AusfuehrenNeu unless replaced.
extern std::function<bool(const QString &AModul, const QStringList &AFelder, const QStringList &AWerte)>
    ERPCrmNeuDialogHook;

// --- partner types ----------------------------------------------------------------------------
QString ERPCrmPartnerModul(const QString &ATyp);
QString ERPCrmPartnerNummernSpalte(const QString &ATyp);
QString ERPCrmPartnerArtName(const QString &ATyp);
void ERPCrmPartnerakteOeffnen(const QString &ATyp, const QString &ANummer);

// --- cells ------------------------------------------------------------------------------------
int ERPCrmSpalte(const QString &AModul, const QString &ASpalte);
QString ERPCrmZelle(const QString &AModul, const TERPDatensatz &ASatz, const QString &ASpalte);

// --- conversions ------------------------------------------------------------------------------
double ERPCrmZahl(const QString &AText);
QString ERPCrmBetrag(double ABetrag, bool AMitCent);
// The locale's date-time text the readers accept: "dd.MM.yyyy HH:mm:ss" (also without seconds
// or without a time).
bool ERPCrmDatumTextLesen(const QString &AText, TDateTime &AWert);
TDateTime ERPCrmUtcLokal(const QString &AText);
TDateTime ERPCrmDatum(const QString &AText);
TDateTime ERPCrmZeitLokal(const QString &AText);
// A local time as the UTC text every writer uses: "yyyy-MM-ddTHH:mm:ssZ".
QString ERPCrmUtcText(TDateTime ALokal);
QRgb ERPCrmFarbe(const QString &AText, QRgb ADefault);
QString ERPCrmInitialen(const QString &AText);
bool ERPCrmIstWahr(const QString &AText);

// --- activity kinds and stages ----------------------------------------------------------------
void ERPCrmArtenLaden();
TERPCrmArt ERPCrmArt(const QString &ACode);
// The codes of the table in insertion order (the nine built-ins first).
QStringList ERPCrmArtCodes();
TERPCrmPhasen ERPCrmPhasenLaden();
int ERPCrmPhaseIndex(const TERPCrmPhasen &APhasen, const QString &ACode);

// --- records ----------------------------------------------------------------------------------
bool ERPCrmDatensatzOeffnen(const QString &AModul, const QString &AId);
// The presets of a new activity, in their order (ANow: the current local time).
void ERPCrmAktivitaetVorgaben(const QString &AArt, const QString &ATyp, const QString &ANummer, TDateTime ADatum,
                              TDateTime ANow, QStringList &AFelder, QStringList &AWerte);
bool ERPCrmAktivitaetNeu(const QString &AArt, const QString &ATyp, const QString &ANummer, TDateTime ADatum);
void ERPCrmChanceVorgaben(const QString &ATyp, const QString &ANummer, const QString &APhase, QStringList &AFelder,
                          QStringList &AWerte);
bool ERPCrmChanceNeu(const QString &ATyp, const QString &ANummer, const QString &APhase);
QString ERPCrmAktivitaetAnlegen(const QString &AArt, const QString &ATyp, const QString &ANummer,
                                const QString &ABetreff, const QString &ABeschreibung, TDateTime ADatum);

// Frees the activity-kind table (program end; tests).
void FinalizeUERPCrmDaten();
