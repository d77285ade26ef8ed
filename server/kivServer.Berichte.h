#pragma once
// The report store of a new tenant and the server's row reader for report work: --init writes
// the standard reports (data/berichte, made by the project's report writer) into "berichte";
// --beispieldaten adds documents that show the document reports' cases (an English invoice
// with 19 % and 7 % lines, a supplier document whose name comes from the supplier). The row
// reader gives the report store and the document sources the tenant's rows straight from the
// database, so the server runs the same code as the client.
#include "reporting/core/uERPBerichtDaten.h"

#include <QString>

namespace kivServer {

class TDatenbank;

// Writes the standard reports into the tenant's "berichte"; returns how many.
int StandardberichteAnlegen(TDatenbank &ADb, const QString &AMandantId);

struct TBerichtBeispiele {
  QString RechnungEnId;    // the English invoice
  QString LieferantBelegId; // the document of supplier "L-90001" with a blank name
};
TBerichtBeispiele BerichtBeispieleAnlegen(TDatenbank &ADb, const QString &AMandantId);

// Rows of one tenant's module tables (deleted rows left out), ordered by the module's first
// column and id; writes check the row version.
class TServerBerichtDaten : public IERPBerichtDaten {
public:
  TServerBerichtDaten(TDatenbank &ADb, const QString &AMandantId, const QString &ABenutzer)
      : FDb(ADb), FMandant(AMandantId), FBenutzer(ABenutzer) {}
  bool Vorhanden(const QString &AModul) override;
  TERPBerichtZeilen Zeilen(const QString &AModul) override;
  TERPBerichtZeilen ZeilenMit(const QString &AModul, const QString &AFeld, const QString &AWert) override;
  bool Zeile(const QString &AModul, const QString &AId, TERPBerichtZeile &AZeile) override;
  bool Anlegen(const QString &AModul, const QStringList &AZellen, QString &AId) override;
  bool Speichern(const QString &AModul, const QString &AId, int32_t ARowVersion, const QStringList &AZellen) override;
  QString MandantWert(const QString &AFeld) override;

private:
  TERPBerichtZeilen Lesen(const QString &AModul, const QString &AWhere, const QVariantList &AWerte);
  TDatenbank &FDb;
  QString FMandant, FBenutzer;
};

} // namespace kivServer
