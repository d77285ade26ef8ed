#pragma once
// Rules that derive, from a module id and a column name alone, what a column is: a lookup
// relation to another module, a date or a point in time, a flag, a phone number, a GTIN, a VAT
// id, and therefore which input control a mask uses for it. Pure functions.
#include <QString>

struct TERPBezug {
  QString Modul;    // module whose rows are offered
  QString Anzeige;  // column of that module that is displayed
  QString Wert;     // column whose value is stored; empty when the relation refers to the row itself
  QString Filter;   // columns of the current record that restrict the offered rows, joined by "|"
  QString Zusatz;   // a further column of that module that is taken over
};

TERPBezug ERPBezugAnlegen(const QString &AModul, const QString &AAnzeige, const QString &AWert, const QString &AZusatz,
                          const QString &AFilter);
bool ERPBezugFuer(const QString &AModul, const QString &ASpalte, TERPBezug &ABezug);
QString ERPDatumsArt(const QString &ASpalte);  // "zeitpunkt", "datum" or empty
bool ERPIstTicketArtFeld(const QString &AModul, const QString &ASpalte);
bool ERPIstKennzeichenFeld(const QString &ASpalte);
bool ERPIstTelefonFeld(const QString &ASpalte);
QString ERPKennzeichenText(const QString &AText);
// A caption as a label shows it: an abbreviation glued to the next word gets its blank
// ("WIRProzent" -> "WIR Prozent", "DSVNat Person" -> "DSV Nat Person") and a word of five or
// more capitals, a column name rather than an abbreviation, reads as a word ("NACHNAME" ->
// "Nachname"). Other captions come back unchanged.
QString ERPSpaltenTitel(const QString &ACaption);
bool ERPIstGtinFeld(const QString &ASpalte);
bool ERPIstUStIdFeld(const QString &ASpalte);
QString ERPStuecklistenArten();
QString ERPModulFuerIdSpalte(const QString &ASpalte);
QString ERPSteuerelementArt(const QString &AModul, const QString &ASpalte);
void ERPPositionsarten(const QString &AModul, QString &AZuordnung, QString &AArten);
