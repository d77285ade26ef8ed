#pragma once
// The data service of the stand-in server: structured reads (table = module id, a where tree,
// a sort with a keyset cursor, a limit), inserts, updates and soft deletes of module rows with
// their row version, and the table service's counts, groups, custom tables and field presets.
// Clients never send SQL: every column name is checked against the table's schema and quoted,
// every value is bound as a parameter. The wire form is described in docs/protocol.md
// ("Data service").
#include "kivServer.Dienste.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kivServer {

class TDatenbank;

// What a handler of this unit sees of one call.
struct TDatenAufruf {
  TDatenbank &Db;
  const kivRemoting::TMessage &Anfrage;
  kivRemoting::TMessage &Antwort;
  const TSitzung &S;
  int64_t Jetzt = 0; // the server's clock at the call, in milliseconds since the epoch
};
using TDatenHandler = std::function<void(TDatenAufruf &)>;

// A number was typed that another record of the tenant holds.
KIV_DECLARE_EXCEPTION(EERPNummerVergeben, EERPServerFehler)

// A number pattern with the year filled in: the text before and after the running part and the
// running part's width.
struct TNummernMuster {
  QString Vor, Nach;
  int Stellen = 1;
};
TNummernMuster NummernMusterAufloesen(const QString &AMuster, int AJahr);
// The highest running number among AVorhanden that fits the pattern; 0 when none does.
qulonglong HoechsteLaufnummer(const TNummernMuster &AMuster, const QStringList &AVorhanden);

// The next number of a range: AMuster with "{JJJJ}" as the year and "{NNNNN}" (any count of N)
// as the running number, zero-padded to that width; a pattern without a running part has one
// appended unpadded, so an empty pattern gives plain whole numbers. One above the highest of
// AVorhanden that fits the pattern.
QString NaechsteNummer(const QString &AMuster, int AJahr, const QStringList &AVorhanden);

// Draws the next document number for type letter ABelegTyp in the caller's tenant, as an insert
// of a document with an empty number does (same range, same record of numbers given).
QString BelegNummerZiehen(TDatenAufruf &A, const QString &ABelegTyp);
// After positions of document ABelegId were written directly: its net, tax and gross again.
void BelegSummenNeu(TDatenAufruf &A, const QString &ABelegId);
// Draws the next number of a numbered module's range ("kunden": the customer range), as an
// insert with an empty number does.
QString ModulNummerZiehen(TDatenAufruf &A, const QString &AModul);

// The number rules of the data service for a write another service makes in the caller's tenant
// (a workflow step): a number given in AWerte must be free (EERPNummerVergeben), an empty one is
// drawn for a new record (ANeu). AWerte holds column -> value and gets the drawn number; answers
// it (empty when none was drawn).
QString NummernRegelnAnwenden(TDatenAufruf &A, const QString &AModul, const QString &AId, QVector<QPair<QString, QVariant>> &AWerte,
                              bool ANeu);

// Hands every operation of this unit (service, operation, handler) to ARegistrieren.
// Checks a tenant's defaults of a module ("vorgabe.<modul>", a JSON object: column -> text or
// number) by the columns' types as they are set: a number column takes a number (point or
// comma), a date column a real date ("yyyy-mm-dd" or "dd.mm.yyyy") or {heute}/{jetzt}. Answers
// the first refusal as a sentence, empty when all may be stored. Text that is no object is left
// to the insert, which ignores it.
QString DatenVorgabenPruefen(TDatenbank &ADb, const QString &AMandant, const QString &AModul, const QString &AJson);

// The largest answer text of DataService.Lesen; a read past it is refused while it is written.
inline constexpr int64_t kDatenAntwortMaxBytes = 60 * 1024 * 1024;

// Under the call lock, before TabellenService.Gruppen reads on a connection of its own: the
// indexes of its grouping, made on first use.
void GruppenVorbereiten(TDatenAufruf &A);

void DatenDiensteRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren);

// Parameter check of a request before dispatch: the data service's operations are checked here
// (they are not part of the contracts), "TabellenService.Anzahl" may carry the trailing
// "AZusatzFilter"; everything else goes to kivRemoting::CheckRequest. Empty when fine.
QString DatenAnfragePruefen(const kivRemoting::TMessage &ARequest);

// True when ATabelle names a custom table of tenant AMandant (ignoring ASCII case).
bool IstCustomTabelle(TDatenbank &ADb, const QString &AMandant, const QString &ATabelle);

// Name of the data service on the wire.
inline constexpr char kDatenDienst[] = "DataService";

} // namespace kivServer
