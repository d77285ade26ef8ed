#pragma once
// The ways a business document can be put out (print, PDF by e-mail, electronic invoices by
// e-mail or as a file) and the letters of the document types.
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

struct TERPAusgabeFormat {
  int32_t Id = 0;        // stored in documents and customer records
  QString Name;          // German caption, translated for display
  QString Art;           // "druck", "pdf", "zugferd", "xml"
  QString Profil;        // electronic-invoice profile; empty for print and PDF
  bool Mail = false;     // sent by e-mail (else printed or saved as a file)
  bool ERechnung = false;
  bool Leitweg = false;  // XRechnung variants
};

TERPAusgabeFormat ERPAusgabeFormat(int32_t AId, const QString &AName, const QString &AArt, bool AMail, bool AERechnung,
                                   bool ALeitweg, const QString &AProfil);
QVector<TERPAusgabeFormat> ERPAusgabeFormate();
bool ERPIstRechnungsart(const QString &AArt);
QStringList ERPBelegartKuerzel();
// "Id=translated name" entries joined by "|"; electronic invoices only for invoice types.
QString ERPAusgabeFormatOptionen(const QString &ABelegart);
