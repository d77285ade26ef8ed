#pragma once
// The 17 built-in document types: one table for the whole program. The workspace and the server
// draw a document's number range from it, the shell shows its names, the transfer rules build
// their defaults from its follow-up lists. Which types may really follow a document at run time
// is the server's active rules' decision, not this table's.
#include <QChar>
#include <QString>

#include <vector>

// One row of the document-type table as compiled in.
struct TERPBelegArt {
  QChar Buchstabe;
  const char *Schluessel;  // number range key
  const char *Caption;     // German name, a source text of the translation catalogue
  const char *Muster;      // number pattern used while the tenant has no range of its own
  const char *Richtung;    // "ausgang", "eingang" or "intern"
  const char *Erloes;      // sign on revenue as decimal text
  const char *Lager;       // sign on stock as decimal text
  const char *Folgebelege; // comma list of the type letters that may follow; empty for none
};
// The 17 document types, in table order.
const std::vector<TERPBelegArt> &ERPBelegArten();
// Key of the document type whose letter equals the trimmed argument (ignoring case); empty when
// there is none.
QString BelegArtSchluessel(const QString &ABuchstabe);

// One document type as the documents' dialogs and rules read it.
struct TERPBelegartInfo {
  QString Code;
  QString Name;
  QString Richtung;
  QString Kreis;
  int Erloes = 0;
  int Lager = 0;
  QString Folgebelege;
};

// A fresh list of the 17 types in table order.
void ERPBelegarten(std::vector<TERPBelegartInfo> &AListe);
// The type whose code equals the trimmed ACode ignoring case; false and a cleared AInfo when none.
bool ERPBelegartFinden(const QString &ACode, TERPBelegartInfo &AInfo);
// The German name of the type, or ACode unchanged when there is none. Callers translate it.
QString ERPBelegartName(const QString &ACode);
