/*
 * Fills a new tenant with report rows and sample documents, and gives report code access to module
 * rows through TServerBerichtDaten. The inserts run through BerichteEinfuegen, which checks column
 * names against the module's schema, while the row reads share Lesen, which keeps to the tenant's
 * rows that are not deleted. Cells travel as lists without names, in the order of the schema's
 * Spalten, so reading, Anlegen and Speichern depend on that one order. A save succeeds only while
 * the row version the caller read is still the stored one.
 */
#include "kivServer.Berichte.h"

#include "kivServer.Datenbank.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace kivServer {

namespace {

// Namespace of the derived ids. With another value the same tenant and key would yield other ids
// than those of rows already stored.
const QUuid kBerichteIdRaum = QUuid::fromString(QStringLiteral("{6b1d2c3e-91a4-4f1e-8c55-27e0b1f4a9d3}"));

// A version 5 UUID is a hash, so equal input gives an equal id on each run. The callers pass the
// tenant id as AArt, so "beleg/R-EN-1" gets a different id in each tenant.
QString BerichteId(const QString &AArt, const QString &AName) {
  return QUuid::createUuidV5(kBerichteIdRaum, AArt + QLatin1Char('/') + AName).toString(QUuid::WithoutBraces);
}

// The path starts with ":/", so the file comes from the resources compiled into the program, not
// from disk.
QByteArray BerichteRessource(const QString &AName) {
  QFile F(QStringLiteral(":/kivserver/berichte/") + AName);
  if (!F.open(QIODevice::ReadOnly))
    throw EDatenbankFehler(QStringLiteral("Standardbericht fehlt: %1").arg(AName));
  return F.readAll();
}

// Column name, placeholder and value are appended in the same pass of the loop, so the hash's
// arbitrary order does no harm. A name outside EigeneSpalten throws before the statement runs; the
// check matters because names become part of the SQL text, while values are bound.
void BerichteEinfuegen(TDatenbank &ADb, const QString &AModul, const QString &AId, const QString &AMandant,
                       const QHash<QString, QString> &AWerte, const QString &AJetzt) {
  const TModulSchema *M = ModulSchema(AModul);
  if (!M)
    throw EDatenbankFehler(QStringLiteral("Unbekanntes Modul %1").arg(AModul));
  QString Sql = QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                               " updated_at_utc, updated_by, source_system")
                    .arg(Quote(M->Id));
  QString Platz = QStringLiteral("?, ?, 1, 0, ?, 'init', ?, 'init', 'init'");
  QVariantList P{AId, AMandant, AJetzt, AJetzt};
  for (auto It = AWerte.cbegin(); It != AWerte.cend(); ++It) {
    if (!M->EigeneSpalten.contains(It.key()))
      throw EDatenbankFehler(QStringLiteral("%1 hat keine Spalte %2").arg(AModul, It.key()));
    Sql += QStringLiteral(", ") + Quote(It.key());
    Platz += QStringLiteral(", ?");
    P << It.value();
  }
  ADb.Exec(Sql + QStringLiteral(") VALUES (") + Platz + QLatin1Char(')'), P);
}

} // namespace

int StandardberichteAnlegen(TDatenbank &ADb, const QString &AMandantId) {
  // An index that is not a JSON array leads to an empty loop and a result of 0.
  const QJsonArray Index = QJsonDocument::fromJson(BerichteRessource(QStringLiteral("berichte.json"))).array();
  const QString Jetzt = JetztUtc();
  int N = 0;
  InTransaktion(ADb, [&] {
    for (const QJsonValue &V : Index) {
      const QJsonObject O = V.toObject();
      QHash<QString, QString> W;
      // A field that is missing or not a JSON string becomes empty text: a bare true for
      // "is_default" would be stored as "". The index has to hold such values as strings.
      for (const char *Feld : {"report_key", "description", "report_kind", "module_id", "document_type", "language",
                               "is_default", "paper", "status"})
        W[QLatin1String(Feld)] = O.value(QLatin1String(Feld)).toString();
      W[QStringLiteral("content")] = QString::fromUtf8(BerichteRessource(O.value(QStringLiteral("file")).toString()));
      BerichteEinfuegen(ADb, QStringLiteral("berichte"), BerichteId(AMandantId, W.value(QStringLiteral("report_key"))),
                        AMandantId, W, Jetzt);
      ++N;
    }
  });
  return N;
}

TBerichtBeispiele BerichtBeispieleAnlegen(TDatenbank &ADb, const QString &AMandantId) {
  TBerichtBeispiele R;
  // Both ids are worked out before the inserts because the positions, written ahead of their
  // invoice, already carry its id in document_id.
  R.RechnungEnId = BerichteId(AMandantId, QStringLiteral("beleg/R-EN-1"));
  R.LieferantBelegId = BerichteId(AMandantId, QStringLiteral("beleg/L-LIEF-1"));
  const QString Jetzt = JetztUtc();
  InTransaktion(ADb, [&] {
    // An English invoice: two lines at 19 %, one at 7 %, a sub-position and a text line.
    struct TPos {
      // The line totals 480.00 + 50.00 + 74.70 make the invoice's net of 604.70; with 105.93 tax
      // that is 710.63 gross. A changed line needs those three changed too.
      const char *Text, *Nummer, *Art, *Bez, *Menge, *Preis, *Satz, *Summe;
    } const Pos[] = {{"1", "10", "A", "Consulting", "4", "120.00", "19", "480.00"},
                     {"1.1", "20", "A", "Travel expenses", "1", "50.00", "19", "50.00"},
                     {"2", "30", "A", "Technical books", "3", "24.90", "7", "74.70"},
                     {"3", "40", "T", "Thank you for your order.", "", "", "", ""}};
    int I = 0;
    for (const TPos &P : Pos)
      BerichteEinfuegen(ADb, QStringLiteral("belegpositionen"), BerichteId(AMandantId, QStringLiteral("pos/R-EN-1/%1").arg(++I)),
                        AMandantId,
                        {{"document_id", R.RechnungEnId}, {"document_type", "R"}, {"document_number", "RE-EN-0001"},
                         {"pos_text", P.Text}, {"pos_number", P.Nummer}, {"line_type", P.Art}, {"description", P.Bez},
                         {"quantity", P.Menge}, {"unit_price", P.Preis}, {"tax_percent", P.Satz},
                         {"total_price", P.Summe}, {"net", P.Summe}},
                        Jetzt);
    // 530.00 at 19 % = 100.70, 74.70 at 7 % = 5.23 (5.229).
    BerichteEinfuegen(ADb, QStringLiteral("belege"), R.RechnungEnId, AMandantId,
                      {{"document_type", "R"}, {"document_number", "RE-EN-0001"}, {"document_date", "2026-11-30"},
                       {"company", "Harbour Trading Ltd"}, {"name", "Miller"}, {"first_name", "Jane"},
                       {"street", "1 Quay Street"}, {"zip", "BS1 4DJ"}, {"city", "Bristol"}, {"country", "GB"},
                       {"language", "en"}, {"currency", "EUR"}, {"net", "604.70"}, {"tax", "105.93"},
                       {"gross", "710.63"}, {"our_reference", "Anna Berg | AB"}},
                      Jetzt);
    BerichteEinfuegen(ADb, QStringLiteral("lieferanten"), BerichteId(AMandantId, QStringLiteral("lieferant/L-90001")),
                      AMandantId,
                      {{"supplier_number", "L-90001"}, {"name", ""}, {"company", "Papier & Druck GmbH"},
                       {"street", "Mühlenweg 3"}, {"zip", "28195"}, {"city", "Bremen"}, {"country", "DE"}},
                      Jetzt);
    BerichteEinfuegen(ADb, QStringLiteral("belege"), R.LieferantBelegId, AMandantId,
                      {{"document_type", "L"}, {"document_number", "LS-LIEF-0001"}, {"document_date", "2026-11-02"},
                       {"address_number", "L-90001"}, {"name", ""}, {"currency", "EUR"}, {"net", "0"}, {"tax", "0"}},
                      Jetzt);
  });
  return R;
}

bool TServerBerichtDaten::Vorhanden(const QString &AModul) { return ModulSchema(AModul) != nullptr; }

// AWhere enters the statement as it stands, so callers pass fixed text starting with " AND" and
// column names from the schema; its places are filled by AWerte, after the tenant id. An unknown
// module gives no rows rather than an error.
TERPBerichtZeilen TServerBerichtDaten::Lesen(const QString &AModul, const QString &AWhere, const QVariantList &AWerte) {
  TERPBerichtZeilen R;
  const TModulSchema *M = ModulSchema(AModul);
  if (!M)
    return R;
  QStringList Spalten;
  for (const QString &S : M->Spalten)
    Spalten << Quote(S);
  // The id breaks ties, so rows with an equal first column keep the same order from read to read.
  const QString Sortierung = M->Spalten.isEmpty() ? QStringLiteral("id") : Quote(M->Spalten.first()) + QStringLiteral(", id");
  QVariantList Werte{FMandant};
  Werte << AWerte;
  auto Q = FDb.Abfrage(QStringLiteral("SELECT id, row_version, %1 FROM %2 WHERE tenant_id = ? AND is_deleted = 0%3 ORDER BY %4")
                           .arg(Spalten.join(QStringLiteral(", ")), Quote(M->Id), AWhere, Sortierung),
                       Werte);
  while (Q->Next()) {
    TERPBerichtZeile Z;
    Z.Id = Q->Text(0);
    Z.RowVersion = int32_t(Q->Int(1));
    // The id and the row version come before the cells, hence I + 2.
    for (int I = 0; I < M->Spalten.size(); ++I)
      Z.Zellen << Q->Text(I + 2);
    R.append(Z);
  }
  return R;
}

TERPBerichtZeilen TServerBerichtDaten::Zeilen(const QString &AModul) { return Lesen(AModul, QString(), {}); }

// The field name is checked against the schema before it goes into the SQL text. An unknown field
// gives an empty list.
TERPBerichtZeilen TServerBerichtDaten::ZeilenMit(const QString &AModul, const QString &AFeld, const QString &AWert) {
  const TModulSchema *M = ModulSchema(AModul);
  if (!M || !M->Spalten.contains(AFeld))
    return {};
  return Lesen(AModul, QStringLiteral(" AND %1 = ?").arg(Quote(AFeld)), {AWert});
}

// AZeile stays untouched when no row is found.
bool TServerBerichtDaten::Zeile(const QString &AModul, const QString &AId, TERPBerichtZeile &AZeile) {
  const TERPBerichtZeilen R = Lesen(AModul, QStringLiteral(" AND id = ?"), {AId});
  if (R.isEmpty())
    return false;
  AZeile = R.first();
  return true;
}

// A list shorter than the schema leaves the remaining columns unset, and extra cells are ignored.
// Cells of columns outside EigeneSpalten are skipped, because BerichteEinfuegen would throw on
// them.
bool TServerBerichtDaten::Anlegen(const QString &AModul, const QStringList &AZellen, QString &AId) {
  const TModulSchema *M = ModulSchema(AModul);
  if (!M)
    return false;
  QHash<QString, QString> W;
  for (int I = 0; I < M->Spalten.size() && I < AZellen.size(); ++I)
    if (M->EigeneSpalten.contains(M->Spalten[I]))
      W[M->Spalten[I]] = AZellen[I];
  AId = NeueId();
  BerichteEinfuegen(FDb, AModul, AId, FMandant, W, JetztUtc());
  return true;
}

// The version check sits in the WHERE clause, so test and write are one statement. If a caller
// read version 3 and another save has made it 4, the update matches no row and the result is
// false. A deleted row or one of another tenant ends the same way.
bool TServerBerichtDaten::Speichern(const QString &AModul, const QString &AId, int32_t ARowVersion,
                                    const QStringList &AZellen) {
  const TModulSchema *M = ModulSchema(AModul);
  if (!M)
    return false;
  QStringList Setzen{QStringLiteral("row_version = row_version + 1"), QStringLiteral("updated_at_utc = ?"),
                     QStringLiteral("updated_by = ?")};
  // Bound by position: time and user first, then the cells in the order of the SET list, then id,
  // tenant and version.
  QVariantList Werte{JetztUtc(), FBenutzer};
  for (int I = 0; I < M->Spalten.size() && I < AZellen.size(); ++I)
    if (M->EigeneSpalten.contains(M->Spalten[I])) {
      Setzen << Quote(M->Spalten[I]) + QStringLiteral(" = ?");
      Werte << AZellen[I];
    }
  Werte << AId << FMandant << ARowVersion;
  FDb.Exec(QStringLiteral("UPDATE %1 SET %2 WHERE id = ? AND tenant_id = ? AND is_deleted = 0 AND row_version = ?")
               .arg(Quote(M->Id), Setzen.join(QStringLiteral(", "))),
           Werte);
  return FDb.Aenderungen() == 1;
}

// As the client reads it: the tenant row's column where there is one and it is set, else the
// tenant default "berichte.<field>".
QString TServerBerichtDaten::MandantWert(const QString &AFeld) {
  const TModulSchema *M = ModulSchema(QStringLiteral("mandant"));
  if (M && M->EigeneSpalten.contains(AFeld)) {
    const QString w = FDb.Wert(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(Quote(AFeld), Quote(M->Id)), {FMandant})
                          .value_or(QString());
    if (!w.trimmed().isEmpty())
      return w;
  }
  // The key is in lower case, so a field "Logo" is looked up as "berichte.logo". Without such a
  // default the result is empty.
  return FDb.Wert(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE tenant_id = ? AND schluessel = ?"),
                  {FMandant, QStringLiteral("berichte.") + AFeld.toLower()})
      .value_or(QString());
}

} // namespace kivServer
