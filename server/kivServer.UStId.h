#pragma once
// The VAT-id service of the stand-in server. It cannot reach the EU portal (VIES), so it answers
// from a register of its own, the table kiv_ustid_verzeichnis, which an administrator fills from
// a file (--ustid-verzeichnis). It never answers "valid" for a number the register does not hold
// as valid. Every answer of Pruefen is also written as a row of the tenant's module table
// "ustidpruefungen", in the same transaction; Verlauf reads those rows back.
#include "kivServer.Dienste.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace kivServer {

class TDatenbank;

// What a handler of this unit sees of one call.
struct TUStIdAufruf {
  TDatenbank &Db;
  const kivRemoting::TMessage &Anfrage;
  kivRemoting::TMessage &Antwort;
  const TSitzung &S;
  int64_t Jetzt = 0; // the services' clock, milliseconds since the epoch
};
using TUStIdHandler = std::function<void(TUStIdAufruf &)>;

// Hands Pruefen and Verlauf of "UStIdService" to ARegistrieren.
void UStIdDiensteRegistrieren(const std::function<void(const char *, const char *, TUStIdHandler)> &ARegistrieren);

// Blanks (any white space), dots and hyphens out, a-z upper case, a leading "GR" becomes "EL".
QString UStIdServerNormalisieren(const QString &AText);
// Whether the EU portal checks numbers of this two-letter code (the member states and XI).
bool UStIdLandGeprueft(const QString &ALand);

// One entry of the register file.
struct TUStIdEintrag {
  QString UStId; // normalised
  QString Name;
  QString Adresse;
  bool Gueltig = false;
};

// Reads a register file's text: lines "ustid;name;adresse;gueltig" (an optional first line with
// exactly these names is skipped, empty lines too; a field may be quoted with double quotes,
// "" inside standing for one). gueltig is 1/0, ja/nein or true/false. Checks the whole text
// before anything is answered and raises Exception naming the first bad line's number.
QVector<TUStIdEintrag> UStIdVerzeichnisLesen(const QString &AText);
// Replaces the register by the entries of the file APfad in one transaction; answers the count.
// Nothing changes when the file cannot be read or holds a bad line.
int UStIdVerzeichnisLaden(TDatenbank &ADb, const QString &APfad);

} // namespace kivServer
