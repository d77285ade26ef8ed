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
bool ERPIstGtinFeld(const QString &ASpalte);
bool ERPIstUStIdFeld(const QString &ASpalte);
QString ERPStuecklistenArten();
QString ERPModulFuerIdSpalte(const QString &ASpalte);
QString ERPSteuerelementArt(const QString &AModul, const QString &ASpalte);
void ERPPositionsarten(const QString &AModul, QString &AZuordnung, QString &AArten);
