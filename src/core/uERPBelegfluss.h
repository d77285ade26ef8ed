#pragma once
// Transfer rules between document types: the two vocabularies of field actions, the default
// rule of a pair of types, and the one reader with the conventions by which the documents'
// dialogs read every server answer. QtCore only: the server builds its default rules with the
// same code.
#include "core/uERPBelegarten.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>

// "code=label" of the header actions, in vocabulary order (labels German, translated for display).
QStringList ERPKopfRegelArten();
// "code=label" of the position actions.
QStringList ERPPositionsRegelArten();
// "column=action" of the default header rules of a pair, in the order they apply.
QStringList ERPKopfVorgabeFelder(const QString &AQuelle, const QString &AZiel);
// "column=action" of the default position rules of a pair.
QStringList ERPPositionsVorgabeFelder(const QString &AQuelle, const QString &AZiel);
// The default rule body of a pair as compact pure-ASCII JSON.
QString ERPStandardRegel(const QString &AQuelle, const QString &AZiel);
// The same as a JSON value (the server stores and applies it).
TJson ERPStandardRegelJson(const QString &AQuelle, const QString &AZiel);
// Every JSON text the documents' dialogs send: compact, every character below 32 and above 127
// as a \u escape.
QString ERPBelegJsonText(const TJson &AWert);

// The reading conventions of every answer of the document services. A parsed text keeps each
// number as it was written (so "2.50" stays "2.50" and big numbers stay exact); read members only
// through the functions below.
class TERPJsonLesen {
public:
  // Parses AText (nesting checked first); nullopt for anything that is no JSON.
  static std::optional<TERPJsonLesen> Lesen(const QString &AText);
  explicit TERPJsonLesen(TJson AWurzel) : FWurzel(std::move(AWurzel)) {}
  const TJson &Wurzel() const { return FWurzel; }

  // Text of member AName: missing or null -> ADefault; a Boolean -> "1" or "0"; a string -> its
  // text; any other value -> its JSON text (numbers as written).
  static QString Text(const TJson &AObjekt, const char *AName, const QString &ADefault = QString());
  // A value itself read the same way (an array element, say).
  static QString WertText(const TJson &AWert, const QString &ADefault = QString());
  // A Boolean option: Text with default "1"/"0"; true for "1", "true" or "ja" ignoring case.
  static bool Bool(const TJson &AObjekt, const char *AName, bool ADefault);
  // Member AName when it is an object (an array); nullptr when absent or of another kind.
  static const TJson *Objekt(const TJson &AObjekt, const char *AName);
  static const TJson *Array(const TJson &AObjekt, const char *AName);
  // A number carried as text: trimmed, "," read as ".", invariant; 0 when unreadable.
  static double Zahl(const QString &AText);
  // A number as shown to the user: pattern "0.##" in the user's locale.
  static QString ZahlAnzeige(double AWert);
  // A money amount as shown to the user: always two decimals ("6,40"), no group separator.
  static QString BetragAnzeige(double AWert);
  // An ISO 8601 date (or date-time) as "dd.MM.yyyy" in local time; other text unchanged.
  static QString DatumAnzeige(const QString &AIso);

private:
  TJson FWurzel;
};
