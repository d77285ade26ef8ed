#pragma once
// The client's side of the report store and document sources: rows through the module data
// sources (ERPDatenquelle), edit locks through the record-lock service, the tenant's settings
// from the current tenant row. The routines without a reader argument use this one.
#include "reporting/core/uERPBerichtQuellen.h"
#include "reporting/core/uERPBerichte.h"

class TERPBerichtDatenClient : public IERPBerichtDaten {
public:
  bool Vorhanden(const QString &AModul) override;
  TERPBerichtZeilen Zeilen(const QString &AModul) override;
  TERPBerichtZeilen ZeilenMit(const QString &AModul, const QString &AFeld, const QString &AWert) override;
  bool Zeile(const QString &AModul, const QString &AId, TERPBerichtZeile &AZeile) override;
  bool Anlegen(const QString &AModul, const QStringList &AZellen, QString &AId) override;
  bool Speichern(const QString &AModul, const QString &AId, int32_t ARowVersion, const QStringList &AZellen) override;
  int Sperren(const QString &AModul, const QString &AId, const QString &ATitel, QString &AInhaber) override;
  void Entsperren(const QString &AModul, const QString &AId) override;
  QString MandantWert(const QString &AFeld) override;
};

IERPBerichtDatenPtr ERPBerichtDaten();

void BerichteLesen(QVector<TERPBericht> &ABerichte);
bool StandardBerichtSuchen(const QString &AModul, const QString &ABelegart, TERPBericht &ABericht,
                           const QString &ASprache);
void BerichtSperren(const QString &AId, const QString &ASchluessel);
void BerichtSperrenFreigeben();
kivReport::IkrReportStorePtr BerichtAblage();
bool BelegQuellenLaden(const QString &ABelegId, kivReport::IkrDataSourcePtr &ABeleg,
                       kivReport::IkrDataSourcePtr &APositionen, QString &ASprache,
                       kivReport::IkrDataSourcePtr &ASteuern);
