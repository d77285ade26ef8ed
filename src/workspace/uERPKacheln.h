#pragma once
// One dashboard tile as plain data, its JSON form for the dashboard service, and the small
// routines that turn a tile's stored texts into what the tile control shows: colour, formatted
// value, glyph and the control's properties. None of them raises on bad stored data: unknown
// names, unreadable colours and numbers and missing keys fall back to their defaults.
#include <nlohmann/json_fwd.hpp>

#include <QImage>
#include <QRgb>
#include <QString>

#include <exception>
#include <memory>

class TKivERPKachel;

enum class TERPKachelTyp { ktModul = 0, ktLink = 1, ktSql = 2, ktListe = 3, ktText = 4 };

struct TERPKachel {
  QString Id;
  QString Titel;
  QString Untertitel;
  TERPKachelTyp Typ = TERPKachelTyp::ktModul;
  QString Ziel;
  QString Sql;
  QString Format;
  QString Farbe;
  QString Glyph;
  QString Zone;
  int32_t Col = 0;
  int32_t Row = 0;
  bool Gross = false;
  int32_t Refresh = 0;
  int32_t Sort = 0;
  bool NurIch = false;

  static TERPKachel Leer();
  QString TypName() const;
  int Breite() const { return Gross ? 2 : 1; }
  // A missing or non-object value gives Leer; each key missing, null or of another type keeps
  // its default.
  static TERPKachel AusJson(const nlohmann::ordered_json *AObj);
  static TERPKachel AusJson(const nlohmann::ordered_json &AObj) { return AusJson(&AObj); }
  // The sixteen keys in their fixed order, compact, every character outside 32..127 escaped.
  QString ZuJson() const;
  bool IstSql() const { return Typ == TERPKachelTyp::ktSql || Typ == TERPKachelTyp::ktListe; }
  bool operator==(const TERPKachel &) const = default;
};

inline constexpr int kERPKachelTypAnzahl = 5;
extern const char *const ERPKachelTypNamen[kERPKachelTypAnzahl];
extern const char *const ERPKachelTypTitel[kERPKachelTypAnzahl];
struct TERPKachelFarbe {
  const char *Name;
  const char *Farbe;
};
inline constexpr int kERPKachelFarbAnzahl = 9;
extern const TERPKachelFarbe ERPKachelFarben[kERPKachelFarbAnzahl];

TERPKachelTyp ERPKachelTypAusName(const QString &AName);
QRgb ERPKachelFarbe(const QString &AText);
QString ERPKachelWertFormatieren(const QString &AWert, const QString &ATyp, const QString &AFormat);
// The glyph AName AGroesse pixels square in AFarbe, from the first tile collection holding it;
// null when the name is blank or unknown, or on any error.
std::unique_ptr<QImage> ERPKachelGlyph(const QString &AName, int AGroesse, QRgb AFarbe);
void ERPKachelAnwenden(TKivERPKachel *AControl, const TERPKachel &AKachel);

// The message of a failed call as the user reads it.
QString ERPKachelMeldung(const std::exception &E);
