#pragma once
// Which column of a module holds a record's number, and the number range it is drawn from. The
// client shows the hint that the number is given on saving; the server gives it. Also the
// document types with the number pattern of each, from which the ranges of documents are drawn.
#include <QChar>
#include <QString>

#include <vector>

struct TERPNummernfeld {
  QString Modul; // module id
  QString Feld;  // the column that holds the record's number
  QString Kreis; // the number range key; empty when the number comes from elsewhere
};

// The row of module AModul (case-insensitive); false and an all-empty record when there is none.
bool NummernfeldSuchen(const QString &AModul, TERPNummernfeld &ANummernfeld);

// One row of the document-type table: letter, key, caption (German) and number pattern.
struct TERPBelegArt {
  QChar Buchstabe;
  const char *Schluessel;
  const char *Caption;
  const char *Muster;
};
// The 17 document types, in table order.
const std::vector<TERPBelegArt> &ERPBelegArten();
// Key of the document type whose letter equals the trimmed argument (ignoring case); empty when
// there is none.
QString BelegArtSchluessel(const QString &ABuchstabe);
