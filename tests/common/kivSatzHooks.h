// The record hooks the workspace fills, over the module's data source, for tests of their
// readers: child rows, insert, update and delete. Writes the server refuses raise with the reason,
// as the contract at the hooks' declarations says. The previous hooks come back at the end.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"
#include "core/uERPModules.h"
#include "platform/rtl/Exception.h"

namespace kivTest {

class TSatzHooks {
public:
  TSatzHooks()
  {
    ERPGridDatenLader = [](const QString &AModul, const QString &AFeld, const QString &AId) {
      TKivERPGridDaten d;
      TERPModulDef m;
      if (!ERPModulSuchen(AModul, m))
        return d;
      for (const TERPColumnDef &c : m.Columns) {
        d.Spalten << c.Key;
        d.Captions << c.Caption;
      }
      for (const TERPDatensatz &r : ERPDatenquelle(AModul)->Detailzeilen(AFeld, AId))
        d.Zeilen << TKivERPGridZeile{r.Id, r.RowVersion, r.Zellen};
      return d;
    };
    ERPDatensatzEinfueger = [](const QString &AModul, const QStringList &AWerte) {
      QString id;
      return ERPDatenquelle(AModul)->Anlegen(AWerte, id) ? id : QString();
    };
    ERPDatensatzAktualisierer = [](const QString &AModul, const QString &AId, int32_t AVersion, const QStringList &AWerte) {
      if (!ERPDatenquelle(AModul)->Speichern(AId, AVersion, AWerte))
        throw Exception(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert."));
    };
    ERPDatensatzLoescher = [](const QString &AModul, const QString &AId, int32_t AVersion) {
      if (!ERPDatenquelle(AModul)->Loeschen(AId, AVersion))
        throw Exception(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert."));
    };
  }
  ~TSatzHooks()
  {
    ERPGridDatenLader = FGrid;
    ERPDatensatzEinfueger = FEin;
    ERPDatensatzAktualisierer = FAkt;
    ERPDatensatzLoescher = FLoe;
  }
  TSatzHooks(const TSatzHooks &) = delete;
  TSatzHooks &operator=(const TSatzHooks &) = delete;

private:
  decltype(ERPGridDatenLader) FGrid = ERPGridDatenLader;
  decltype(ERPDatensatzEinfueger) FEin = ERPDatensatzEinfueger;
  decltype(ERPDatensatzAktualisierer) FAkt = ERPDatensatzAktualisierer;
  decltype(ERPDatensatzLoescher) FLoe = ERPDatensatzLoescher;
};

} // namespace kivTest
