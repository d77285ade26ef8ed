#pragma once
// Mask layouts: the flat list of objects a record's detail mask is built from (input fields,
// labels, group boxes, tab sheets, embedded lists, the header band, the section menu, the
// dialog settings), its JSON text (version 6) with the conversion of older layouts, the texts
// of event bindings and header-field styles, the store that keeps layouts on the server and in
// local files, the default layout of a module and the repairs applied before a layout is shown.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGui/qrgb.h>

#include <array>
#include <cstdint>
#include <functional>

struct TERPColumnDef;

// One object of a layout. A default-constructed object is all empty, 0 and false; the reader
// fills in the defaults of the stored format for members a text does not carry.
struct TERPFieldLayout {
  QString Key;            // object id (GUID form); pseudo objects keep their pseudo key
  QString Feld;           // bound column; empty for objects without data
  QString Caption;        // German source text
  QString ControlType;    // object kind
  QString LookupModul;
  QString Optionen;       // kind-specific options ("|"-joined pages, combo items, "nurtext", header columns)
  QString LookupWert;
  QString LookupAnzeige;
  QString LookupFilter;
  QString LookupZusatz;
  bool LookupRechts = false;
  int32_t LookupAbstand = 0;
  QString LkSchriftname;
  float LkSchriftgroesse = 0;
  bool LkFett = false;
  bool LkKursiv = false;
  QString LkSchriftfarbe;
  bool LkRahmen = false;
  QString LkRahmenfarbe;
  QString LkHintergrund;
  int32_t LookupListenBreite = 0;
  int32_t LkBreite = 0;
  QString GridModul;
  QString GridParentFeld;
  QString GridSpalten;
  QString Rolle;
  QString Sektion;
  QString Sektionen;      // section menu: section names joined by "|"
  QString Ausrichtung;    // "left", "right", "center"
  QString Zahlformat;     // "integer", "float", "currency", "percent" or empty
  int32_t Dezimalstellen = 0;
  QString Verankerung;    // "none", "left", "top", "right", "bottom", "client"
  QString Recht;
  bool Pflichtfeld = false;
  bool NurLesen = false;
  bool OhneLabel = false;
  QString Parent;         // key of the container; a tab page is the tabs key, "#" and the page number
  bool Gesperrt = false;
  float PadL = 0, PadT = 0, PadR = 0, PadB = 0;
  float MarL = 0, MarT = 0, MarR = 0, MarB = 0;
  bool Rahmen = false;
  QString RahmenSeiten;
  QString Rahmenfarbe;
  float RahmenBreite = 0;
  float Schriftgroesse = 0;
  QString Schriftname;
  bool Fett = false;
  bool Kursiv = false;
  bool Unterstrichen = false;
  bool Durchgestrichen = false;
  QString Schriftfarbe;
  QString Hintergrundfarbe;
  QString KopfFelder;     // header band: style text of its two header fields
  int32_t TabReihenfolge = 0;
  bool TabStopp = false;
  float LabelBreite = 0;
  QString Glyph;
  QString Ereignisse;     // field event bindings
  float X = 0, Y = 0, W = 0, H = 0;

  friend bool operator==(const TERPFieldLayout &, const TERPFieldLayout &) = default;
};

using TERPFieldLayoutArray = QVector<TERPFieldLayout>;

struct TERPDesign {
  TERPFieldLayoutArray Felder;
  QString Skript;      // source of the mask script
  QString Ereignisse;  // mask event bindings
};

struct TERPKopfFeldStil {
  float Links = -1;     // -1 = not set
  QString Schriftname;
  float Groesse = 0;    // 0 = not set
  int32_t Fett = -1;    // 1 bold, 0 not bold, -1 not set
  QString Farbe;        // "#RRGGBB"
};

// The mask and field events: names shown in the designer's event page and the names under
// which bindings are stored (the same words, in the same order).
inline constexpr std::array<const char *, 6> ERPMaskenEreignisNamen{"BeforeOpen", "AfterOpen", "BeforeSave",
                                                                    "AfterSave", "BeforeClose", "OnValidate"};
inline constexpr std::array<const char *, 6> ERPMaskenEreignisSchluessel = ERPMaskenEreignisNamen;
inline constexpr std::array<const char *, 4> ERPFeldEreignisNamen{"OnEnter", "OnExit", "OnChange", "OnClick"};
inline constexpr std::array<const char *, 4> ERPFeldEreignisSchluessel = ERPFeldEreignisNamen;

// --- format ----------------------------------------------------------------------------------
QString FelderZuJson(const TERPFieldLayoutArray &AFelder);
// Empty for blank text, text that is no JSON or whose top level is no object. Raises
// EInvalidCast when "fields" is not an array or one of its elements is not an object.
TERPFieldLayoutArray FelderAusJson(const QString &AText);
QString DesignZuJson(const TERPDesign &ADesign);
TERPDesign DesignAusJson(const QString &AText);
void LayoutMigrieren(TERPFieldLayoutArray &AFelder);
QString NeueObjektId();
QString ObjektIdAusSchluessel(const QString &AKey);
bool IstObjektId(const QString &AText);
bool IstDatenfeldTyp(const QString &AKind);
QString FeldLaufzeitSchluessel(const TERPFieldLayout &AFeld);
QString EreignisWert(const QString &AText, const QString &AEvent);
void EreignisSetzen(QString &AText, const QString &AEvent, const QString &ARoutine);
TERPKopfFeldStil KopfFeldStilLesen(const QString &AText, int AIndex);
void KopfFeldStilSchreiben(QString &AText, int AIndex, const TERPKopfFeldStil &AStil);

// --- store -----------------------------------------------------------------------------------
// Filled at start-up by the server connection; unset means there is no server. The loader
// delivers an empty text when the server holds nothing for the name; an error means the
// server failed.
extern std::function<void(const QString &AName, QString &AJson)> LayoutServerLader;
extern std::function<void(const QString &AName, const QString &AJson)> LayoutServerSpeicherer;
// Suffix of the marker file beside a layout file that was saved here but not on the server
// (its only copy); the per-version clean-up keeps such layouts.
QString LayoutNurLokalEndung();
// True exactly when the last load's call of LayoutServerLader raised; the next save then
// skips the server.
bool ServerLadenFehlgeschlagen();

QString LayoutVerzeichnis();
// The local file of a layout name (lower case); characters that could leave the folder are
// encoded, so every name stays inside LayoutVerzeichnis().
QString LayoutDatei(const QString &AName);
QString LayoutLokalLesen(const QString &AName);
void LayoutLokalSchreiben(const QString &AName, const QString &AJson);
QString LayoutTextLaden(const QString &AName);
void LayoutTextSpeichern(const QString &AName, const QString &AJson);
TERPFieldLayoutArray LayoutLaden(const QString &AName);
TERPDesign DesignLaden(const QString &AName);
void DesignSpeichern(const QString &AName, const TERPDesign &ADesign);
void LayoutSpeichern(const QString &AName, const TERPFieldLayoutArray &AFelder);
bool DesignMigrationSelbsttest(QString &AProtokoll);

// --- default layout and normalisation -----------------------------------------------------------
TERPFieldLayoutArray StandardLayout(const QVector<TERPColumnDef> &AColumns, const QString &AModul);
// Whether the default mask of AModul shows column ASpalte (row references without a lookup it leaves out).
bool StandardLayoutZeigt(const QString &AModul, const QString &ASpalte);
void FeldTypAbleiten(TERPFieldLayout &AFeld, const QString &AModul);
void LayoutMitSektionsmenu(TERPFieldLayoutArray &ALayout);
void SektionsmenuAnordnen(TERPFieldLayoutArray &ALayout);
bool IstVerankert(const TERPFieldLayout &AFeld);
void MassBereinigen(float &AWert);
QStringList SektionenVon(const TERPFieldLayoutArray &ALayout);
bool FarbeAusHex(const QString &AText, QRgb &AFarbe);
