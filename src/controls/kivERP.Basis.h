#pragma once
// Base of the ERP control layer: the contracts through which the application talks to its
// controls, the theme palette, and the hooks through which controls reach translation, rights,
// message boxes and records without depending on the units that provide them.
#include <QFlags>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/rtl/SysUtils.h"

class QWidget;

// Modal results as the boxes answer them.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// Sides of a control (borders, frames).
enum class TSide : unsigned { Top = 1u << 0, Left = 1u << 1, Bottom = 1u << 2, Right = 1u << 3 };
Q_DECLARE_FLAGS(TSides, TSide)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSides)

// How a denied right shows on a control.
enum class TKivERPRechteModus { rmDeaktivieren = 0, rmVerbergen = 1 };

// The process-wide theme palette: twelve ARGB colours. A default-constructed palette holds the
// colours the program starts with.
struct TKivERPThemePalette {
  QRgb Akzent = 0xFF2B579A;
  QRgb Kopf = 0xFF2B579A;
  QRgb Inhalt = 0xFFFFFFFF;
  QRgb Navigation = 0xFFEAF3FA;
  QRgb Sekundaer = 0xFFF3F6FA;
  QRgb Rahmen = 0xFFB8C4D2;
  QRgb Linie = 0xFFD5DCE5;
  QRgb Text = 0xFF1F1F1F;
  QRgb TextGedaempft = 0xFF5B6B7F;
  QRgb Auswahl = 0xFFCDE8F7;
  QRgb Hover = 0xFFE5F3FB;
  QRgb Hinweis = 0xFFFFF4CE;
  bool operator==(const TKivERPThemePalette &) const = default;
};

struct TKivERPLookupZeile {
  QString Id;       // record id
  QString Anzeige;  // display text
  QString Wert;     // value stored in the bound field
  QString Zusatz;   // extra text, for example a template body
  bool operator==(const TKivERPLookupZeile &) const = default;
};
using TKivERPLookupZeilen = QList<TKivERPLookupZeile>;

struct TKivERPGridZeile {
  QString Id;
  int32_t RowVersion = 0;  // optimistic-concurrency version of the row
  QStringList Zellen;      // cells in the module's column order
  bool operator==(const TKivERPGridZeile &) const = default;
};

struct TKivERPGridDaten {
  QStringList Spalten;   // column keys
  QStringList Captions;  // column captions, same order
  QList<TKivERPGridZeile> Zeilen;
};

// Field-bound controls. Controls are owned by their Qt parent, never through this interface.
// The tree walks find implementations with dynamic_cast, so a control only has to derive from
// QWidget (or QObject) and from this class.
class IKivERPControl {
public:
  static constexpr const char *IID = "{F3A1C2D4-5E6B-4711-9C88-1A2B3C4D5E6F}";
  virtual ~IKivERPControl() = default;
  virtual QString ERPGetFeld() const = 0;          // bound record field, empty when unbound
  virtual QString ERPGetRecht() const = 0;         // "module:action", empty: no right needed
  virtual QString ERPGetUebersetzung() const = 0;  // translation key, empty: no server text
  virtual void ERPAnwenden() = 0;                  // applies the right, then the translation
};

// Themed controls: derive every drawing colour from the palette here (and once from the
// constructor with ERPThemePalette()).
class IKivERPThemeClient {
public:
  static constexpr const char *IID = "{5D1E7A3C-9B24-4C58-8E61-2F7A0C9D4B11}";
  virtual ~IKivERPThemeClient() = default;
  virtual void ERPThemeAnwenden(const TKivERPThemePalette &APalette) = 0;
};

// ---------------------------------------------------------------------------------------------
// Hooks: empty until a higher unit fills them; every reader tests them first.
extern std::function<bool(const QString &ARecht)> ERPRechtPruefer;
extern std::function<QString(const QString &ASchluessel, const QString &ADefault)> ERPSchluesselUebersetzer;
extern std::function<QString(const QString &AText)> ERPUebersetzer;
extern std::function<TKivERPLookupZeilen(const QString &AModulId, const QString &AAnzeige, const QString &AWert)>
    ERPLookupLader;
extern std::function<TKivERPLookupZeilen(const QString &AModulId, const QString &AAnzeige, const QString &AWert,
                                         const QStringList &AKontext)>
    ERPKontextLookupLader;
extern std::function<void(const QString &AModulId)> ERPLookupDialogOeffner;
extern std::function<TKivERPGridDaten(const QString &AModulId, const QString &AParentFeld, const QString &AParentId)>
    ERPGridDatenLader;
extern std::function<QString(const QString &AModulId, const QString &AParentFeld, const QString &AParentId)>
    ERPDatensatzAnleger;
// Delete and update: a write that fails for any reason (a row version that no longer matches
// included) raises an Exception carrying the reason; they never swallow a failure, so a caller
// can never report an unsaved change as saved. Returning normally means the write happened.
extern std::function<void(const QString &AModulId, const QString &AId, int32_t ARowVersion)> ERPDatensatzLoescher;
// Insert: the new record's id; an empty id means the insert failed.
extern std::function<QString(const QString &AModulId, const QStringList &AWerte)> ERPDatensatzEinfueger;
extern std::function<void(const QString &AModulId, const QString &AId, int32_t ARowVersion, const QStringList &AWerte)>
    ERPDatensatzAktualisierer;
extern std::function<void(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                          const QString &AGridSpalten)>
    ERPGridDialogOeffner;
extern std::function<bool(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                          const QString &AId)>
    ERPDatensatzDialogOeffner;
// AZeile is an out parameter: filled on success, emptied otherwise.
extern std::function<bool(const QString &AModulId, const QString &AId, TKivERPGridZeile &AZeile)> ERPDatensatzLader;
extern std::function<void(const QString &ATitel, const QString &AText)> ERPMeldungAnzeiger;
extern std::function<bool(const QString &ATitel, const QString &AText)> ERPFrageSteller;

// ---------------------------------------------------------------------------------------------
// Free routines (UI thread).

// Information box through ERPMeldungAnzeiger; without it a plain modal box with AText only.
void ERPMeldung(const QString &AText, const QString &ATitel = QString());
// Yes/No box through ERPFrageSteller; without it a plain modal box with AText, default No.
bool ERPFrage(const QString &AText, const QString &ATitel = QString());
// Asks ERPFrage(AText); mrYes or mrNo. With AErgebnis the answer goes to it (exactly once) and
// mrNone is returned; without it the answer is returned.
TModalResult ERPFrageErgebnis(const QString &AText, const std::function<void(TModalResult)> &AErgebnis = nullptr);

QString ERPUebersetze(const QString &AText);
// Format(ERPUebersetze(AText), AArgs); a mismatch of format and arguments raises EConvertError.
QString ERPUebersetzeFormat(const QString &AText, std::initializer_list<TVarRec> AArgs);
QString ERPUebersetzeFormat(const QString &AText, const std::vector<TVarRec> &AArgs);

TKivERPThemePalette ERPThemePalette();
void ERPSetzeThemePalette(const TKivERPThemePalette &APalette);

bool ERPHatRecht(const QString &ARecht);
QString ERPUebersetzeSchluessel(const QString &ASchluessel, const QString &ADefault);
// rmVerbergen: visible exactly when granted, always enabled; rmDeaktivieren: always visible,
// enabled exactly when granted. A null control is ignored.
void ERPRechtAnwenden(QWidget *AControl, const QString &ARecht, TKivERPRechteModus AModus);
// Calls ERPAnwenden on every descendant of AObjekt that implements IKivERPControl, parents
// before their children, in child order. AObjekt itself is not applied.
void ERPAnwendenRekursiv(QObject *AObjekt);
// A flat background: the control's area filled with the palette's Inhalt and a 1-pixel border
// in Rahmen, taken from the palette at the time of the call. Done with a style sheet rule that
// matches only this control (not its children); applying again replaces the earlier rule.
void ERPFlachHintergrundAnwenden(QWidget *AControl);
// Letters L, T, R, B (any case) in AText; ADefault when AText is empty.
TSides ERPRahmenSeiten(const QString &AText, TSides ADefault);
QRgb ERPFarbeMischen(QRgb A, QRgb B, float AFaktor);
QRgb ERPFarbeAufhellen(QRgb AFarbe, float AFaktor);

void InitializeKivERPBasis();
