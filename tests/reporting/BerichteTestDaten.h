#pragma once
// An in-memory row reader for the report store and the document sources: rows per module in
// read order, row versions checked on update, a lock answer and a refused insert to choose.
#include "reporting/core/uERPBerichtDaten.h"
#include "reporting/core/uERPBerichtQuellen.h"

#include <QHash>
#include <QMap>

class TBerichteTestDaten : public IERPBerichtDaten {
public:
  QMap<QString, TERPBerichtZeilen> Tabellen;
  QHash<QString, QString> Mandant;
  int SperrAntwort = 2;
  QString SperrInhaber;
  int SperrAufrufe = 0;
  QStringList Entsperrt;
  bool AnlegenVerweigern = false;
  int NaechsteId = 100;

  bool Vorhanden(const QString &AModul) override { return Tabellen.contains(AModul); }
  TERPBerichtZeilen Zeilen(const QString &AModul) override { return Tabellen.value(AModul); }
  TERPBerichtZeilen ZeilenMit(const QString &AModul, const QString &AFeld, const QString &AWert) override {
    TERPBerichtFelder F;
    BerichtFelderAusModul(AModul, F);
    TERPBerichtZeilen R;
    for (const TERPBerichtZeile &Z : Tabellen.value(AModul))
      if (BerichtZelle(F, Z.Zellen, AFeld) == AWert)
        R.append(Z);
    return R;
  }
  bool Zeile(const QString &AModul, const QString &AId, TERPBerichtZeile &AZeile) override {
    for (const TERPBerichtZeile &Z : Tabellen.value(AModul))
      if (Z.Id == AId) {
        AZeile = Z;
        return true;
      }
    return false;
  }
  bool Anlegen(const QString &AModul, const QStringList &AZellen, QString &AId) override {
    if (AnlegenVerweigern)
      return false;
    AId = QString::number(NaechsteId++);
    Tabellen[AModul].append({AId, 1, AZellen});
    return true;
  }
  bool Speichern(const QString &AModul, const QString &AId, int32_t ARowVersion, const QStringList &AZellen) override {
    for (TERPBerichtZeile &Z : Tabellen[AModul])
      if (Z.Id == AId) {
        if (Z.RowVersion != ARowVersion)
          return false;
        Z.Zellen = AZellen;
        ++Z.RowVersion;
        return true;
      }
    return false;
  }
  int Sperren(const QString &, const QString &, const QString &, QString &AInhaber) override {
    ++SperrAufrufe;
    AInhaber = SperrInhaber;
    return SperrAntwort;
  }
  void Entsperren(const QString &, const QString &AId) override { Entsperrt.append(AId); }
  QString MandantWert(const QString &AFeld) override { return Mandant.value(AFeld); }
};

// A row of AModul with the named cells set, the rest empty, in the catalogue's column order.
inline QStringList BerichteTestZeile(const QString &AModul, const QHash<QString, QString> &AWerte) {
  TERPBerichtFelder F;
  BerichtFelderAusModul(AModul, F);
  QStringList Z;
  for (const auto &Feld : F)
    Z.append(AWerte.value(Feld.Name));
  return Z;
}
