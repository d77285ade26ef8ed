/*
 * Answers the CRM calls on partners, opportunities, activities, mails and campaigns, and writes
 * the CRM sample rows. A handler checks the caller's rights, limits its SQL to the caller's tenant
 * and leaves one JSON text in the answer. Tables and indexes come from CrmTabellen, which does
 * nothing on a read connection, so CrmVorbereiten has to run on a writable one first. A campaign
 * takes two calls: CrmKampagneTeilnehmer plans the participant rows, and CrmKampagneSenden turns
 * the planned ones into outbox rows. Times are compared as UTC text in one fixed format, where
 * text order equals time order.
 */
#include "kivServer.Crm.h"
#include "kivServer.MailPartner.h"
#include "kivServer.Suchindex.h"

#include "kivServer.Datenbank.h"

#include "core/uERPBelegarten.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "platform/rtl/Json.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

namespace kivServer {

namespace {

// --- basics -----------------------------------------------------------------------------------

struct TCrmPartnerArt {
  QString Typ;    // K, I, L
  QString Modul;  // table
  QString Spalte; // number column
};

// Case and outer blanks do not matter: " k " gives K. Table and number column are fixed texts
// chosen here, so the SQL built from them holds nothing the caller typed. On false AArt keeps its
// old content.
bool CrmPartnerArtVon(const QString &ATyp, TCrmPartnerArt &AArt)
{
  const QString t = ATyp.trimmed().toUpper();
  if (t == QLatin1String("K"))
    AArt = {t, QStringLiteral("kunden"), QStringLiteral("customer_number")};
  else if (t == QLatin1String("I"))
    AArt = {t, QStringLiteral("interessenten"), QStringLiteral("prospect_number")};
  else if (t == QLatin1String("L"))
    AArt = {t, QStringLiteral("lieferanten"), QStringLiteral("supplier_number")};
  else
    return false;
  return true;
}

// The throwing form for handlers that cannot go on without a partner type. The message repeats at
// most eight characters of the input.
TCrmPartnerArt CrmPartnerArt(const QString &ATyp)
{
  TCrmPartnerArt a;
  if (!CrmPartnerArtVon(ATyp, a))
    throw EERPUngueltigeAnfrage(QStringLiteral("Unbekannte Partnerart \"%1\" (erwartet K, I oder L).").arg(ATyp.left(8)));
  return a;
}

// The asking form of the rights check, used where a missing right only leaves a section or source
// out. CrmRecht below is the form that ends the call.
bool CrmDarf(const TDatenAufruf &A, const QString &AModul, const char *AAktion)
{
  return RechtEnthalten(A.S.Rechte, AModul, QLatin1String(AAktion));
}

void CrmRecht(const TDatenAufruf &A, const QString &AModul, const char *AAktion)
{
  if (!CrmDarf(A, AModul, AAktion))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:%2").arg(AModul, QLatin1String(AAktion)));
}

// A stored Boolean cell as SQL condition (the data service writes "1"/"0"; typed rows may say "ja").
QString CrmWahrSql(const QString &ASpalte)
{
  // The word list has to stay equal to the one in CrmWahr, or SQL filters and C++ code would
  // disagree about a cell. The coalesce turns NULL into a plain false; without it NOT (...) would
  // be NULL and drop rows whose flag was not set.
  return QStringLiteral("lower(trim(coalesce(%1, ''))) IN ('1', 'ja', 'j', 'true', 'wahr', 'yes', 'y', 'x')").arg(ASpalte);
}

// The counterpart of CrmWahrSql for cells already read. Words outside the list, and empty text,
// count as false.
bool CrmWahr(const QString &AText)
{
  static const QSet<QString> ja{QStringLiteral("1"),    QStringLiteral("ja"),  QStringLiteral("j"), QStringLiteral("true"),
                                QStringLiteral("wahr"), QStringLiteral("yes"), QStringLiteral("y"), QStringLiteral("x")};
  return ja.contains(AText.trimmed().toLower());
}

// An open opportunity: status empty or "offen".
const QString kCrmChanceOffenSql = QStringLiteral("lower(trim(coalesce(status, ''))) IN ('', 'offen')");

// Milliseconds are cut off: 1500 becomes "1970-01-01T00:00:01Z". The fixed width is what lets the
// queries compare and sort times as text.
QString CrmUtcText(int64_t AMs)
{
  return QDateTime::fromMSecsSinceEpoch(AMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::string CrmU8(const QString &AText) { return QStringToUtf8(AText); }

// CrmPartnerWahl does not come through here; it builds its JSON text itself and writes it to the
// same result name.
void CrmAntwort(TDatenAufruf &A, const TJson &AWert)
{
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), QString::fromStdString(JsonToAscii(AWert)));
}

// The plain form is tried first, the German one only if that fails. "1234.5" reads as 1234.5,
// "1.234,50" loses its point, swaps its comma and gives 1234.5, while "1.234" already parses and
// stays 1.234. Empty, unreadable or infinite input gives 0, so sums over cells carry on.
double CrmZahl(const QString &AText)
{
  QString s = AText.trimmed();
  if (s.isEmpty())
    return 0;
  bool ok = false;
  double d = s.toDouble(&ok);
  if (!ok) {
    // German form as typed into a cell: thousands points, decimal comma.
    s.remove(QLatin1Char('.'));
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    d = s.toDouble(&ok);
  }
  return ok && std::isfinite(d) ? d : 0;
}

// The caller's parameter texts, trimmed and length-capped.
QString CrmParam(TDatenAufruf &A, const char *AName, int AMax = 200)
{
  // Trimming comes before the cut, so leading blanks do not use up the length.
  return A.Anfrage.ReadString(QLatin1String(AName)).trimmed().left(AMax);
}

// The indexes the service's reads need, and its own side table; cheap when they exist.
void CrmTabellen(TDatenbank &ADb)
{
  // The reads run on a read connection after CrmVorbereiten made all of this under the lock.
  if (ADb.NurLesen())
    return;
  // The primary key allows one conversion per prospect and tenant. CrmInteressentUmwandeln writes
  // the row and looks it up first to recognise a repeated call.
  ADb.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_umwandlungen (tenant_id TEXT NOT NULL, interessent TEXT NOT NULL,"
                          " kunde TEXT NOT NULL, am_utc TEXT NOT NULL, von TEXT NOT NULL, PRIMARY KEY (tenant_id, interessent))"));
  // Pairs of table and column. The indexes begin with the tenant, which the reads here fix by
  // equality, followed by the column that links a row to its partner, owner or campaign.
  static const char *const idx[][2] = {{"crm_aktivitaeten", "partner_number"}, {"crm_aktivitaeten", "owner_login"},
                                       {"posteingang", "partner_number"},      {"crm_chancen", "partner_number"},
                                       {"belege", "address_number"},          {"ticket", "customer_number"},
                                       {"ticket", "prospect_number"},         {"ticket", "supplier_number"},
                                       {"crm_einwilligungen", "partner_number"}, {"kontaktadressen", "customer_number"},
                                       {"kontaktadressen", "prospect_number"}, {"kontaktadressen", "supplier_number"},
                                       {"crm_kampagnen_teilnehmer", "campaign_number"}};
  // Names look like "kiv_crm_belege_address_number". IF NOT EXISTS goes by the name alone, so an
  // index with other columns needs a new name to be built where the old one exists.
  for (const auto &i : idx)
    ADb.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (tenant_id, %3, is_deleted)")
                 .arg(Quote(QStringLiteral("kiv_crm_%1_%2").arg(QLatin1String(i[0]), QLatin1String(i[1]))),
                      Quote(QLatin1String(i[0])), Quote(QLatin1String(i[1]))));
}

using TCrmZeile = QHash<QString, QString>;

// Keyed by column name, so callers can read a SELECT * without knowing positions. A column that is
// not there reads as empty text, and an empty map can stand for "no row".
TCrmZeile CrmZeile(TAbfrage &AQ)
{
  TCrmZeile z;
  for (int i = 0; i < AQ.ColumnCount(); ++i)
    z.insert(AQ.ColumnName(i), AQ.Text(i));
  return z;
}

// If a number occurs twice the oldest row is taken, and the id settles equal creation times, so
// repeated calls pick the same partner. An empty map means that there is none.
TCrmZeile CrmPartnerZeile(TDatenAufruf &A, const TCrmPartnerArt &AArt, const QString &ANummer)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM %1 WHERE tenant_id = ? AND is_deleted = 0 AND %2 = ? ORDER BY created_at_utc, id LIMIT 1")
                            .arg(Quote(AArt.Modul), Quote(AArt.Spalte)),
                        {A.S.MandantId, ANummer});
  return q->Next() ? CrmZeile(*q) : TCrmZeile();
}

// The company wins over the person. The outer trim removes the joining blank when a part is
// missing: "Jana" and "Petersen" give "Jana Petersen", and "" and "Petersen" give "Petersen".
QString CrmPartnerName(const QString &AFirma, const QString &AVorname, const QString &AName)
{
  const QString firma = AFirma.trimmed();
  if (!firma.isEmpty())
    return firma;
  return (AVorname.trimmed() + QLatin1Char(' ') + AName.trimmed()).trimmed();
}

QString CrmPartnerName(const TCrmZeile &AZeile)
{
  return CrmPartnerName(AZeile.value(QStringLiteral("company")), AZeile.value(QStringLiteral("first_name")), AZeile.value(QStringLiteral("name")));
}

// Raises the row version without comparing it, so it overwrites whatever is stored; a client that
// still holds the old version can notice the change. Column names are quoted but not matched
// against a schema, so callers pass fixed names.
void CrmZeileAendern(TDatenAufruf &A, const QString &ATabelle, const QString &AId, const QVector<QPair<QString, QVariant>> &AWerte)
{
  QString sql = QStringLiteral("UPDATE %1 SET row_version = row_version + 1, updated_at_utc = ?, updated_by = ?").arg(Quote(ATabelle));
  // The values follow the places in the text: time and user, then the columns in the order given,
  // then id and tenant.
  QVariantList p{CrmUtcText(A.Jetzt), A.S.Login};
  for (const auto &w : AWerte) {
    sql += QStringLiteral(", %1 = ?").arg(Quote(w.first));
    p << w.second;
  }
  sql += QStringLiteral(" WHERE id = ? AND tenant_id = ?");
  p << AId << A.S.MandantId;
  A.Db.Exec(sql, p);
}

// A new module row with the system columns filled; AWerte by column (unknown columns refused).
QString CrmEinfuegen(TDatenbank &ADb, const QString &AModul, const QString &AId, const QString &AMandant,
                     const QString &ALogin, const QString &AJetzt, const QVector<QPair<QString, QString>> &AWerte)
{
  const TModulSchema *m = ModulSchema(AModul);
  if (m == nullptr)
    throw EDatenbankFehler(QStringLiteral("CRM: unbekanntes Modul %1").arg(AModul));
  QString sql = QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                               " updated_at_utc, updated_by")
                    .arg(Quote(m->Id));
  QString platz = QStringLiteral("?, ?, 1, 0, ?, ?, ?, ?");
  // Time and user appear twice because a new row counts as changed by its creator at the moment of
  // creation.
  QVariantList p{AId, AMandant, AJetzt, ALogin, AJetzt, ALogin};
  for (const auto &w : AWerte) {
    // The name becomes part of the SQL text, so it must be one the schema knows; the value itself
    // is bound.
    if (!m->EigeneSpalten.contains(w.first))
      throw EDatenbankFehler(QStringLiteral("CRM: %1 hat keine Spalte %2").arg(AModul, w.first));
    sql += QStringLiteral(", ") + Quote(w.first);
    platz += QStringLiteral(", ?");
    p << w.second;
  }
  ADb.Exec(sql + QStringLiteral(") VALUES (") + platz + QLatin1Char(')'), p);
  return AId;
}

// --- Partnerakte ------------------------------------------------------------------------------

void CrmPartnerakte(TDatenAufruf &A)
{
  // The conversion table read further down must exist by now. On a read connection this call
  // returns at once.
  CrmTabellen(A.Db);
  const TCrmPartnerArt art = CrmPartnerArt(CrmParam(A, "ATyp"));
  const QString nr = CrmParam(A, "ANummer");
  // Checked before the lookup, so a caller without the right gets the same refusal whether or not
  // the number exists.
  CrmRecht(A, art.Modul, "ansehen");
  const TCrmZeile p = CrmPartnerZeile(A, art, nr);
  if (p.isEmpty())
    throw EERPUngueltigeAnfrage(QStringLiteral("Den Partner %1 %2 gibt es nicht.").arg(art.Typ, nr.left(40)));

  TJson r = TJson::object();
  r["typ"] = CrmU8(art.Typ);
  r["nummer"] = CrmU8(nr);
  r["name"] = CrmU8(CrmPartnerName(p));
  r["firma"] = CrmU8(p.value(QStringLiteral("company")).trimmed());
  r["telefon"] = CrmU8(p.value(QStringLiteral("phone")).trimmed());
  r["email"] = CrmU8(p.value(QStringLiteral("email")).trimmed());
  r["ort"] = CrmU8((p.value(QStringLiteral("zip")).trimmed() + QLatin1Char(' ') + p.value(QStringLiteral("city")).trimmed()).trimmed());
  // The sales representative counts as responsible; the employee column steps in when that cell is
  // blank.
  QString zustaendig = p.value(QStringLiteral("sales_rep")).trimmed();
  if (zustaendig.isEmpty())
    zustaendig = p.value(QStringLiteral("employee")).trimmed();
  r["zustaendig"] = CrmU8(zustaendig);
  r["inaktiv"] = CrmWahr(p.value(QStringLiteral("is_inactive")));
  r["umgewandeltInKunde"] =
      CrmU8(A.Db.Wert(QStringLiteral("SELECT kunde FROM kiv_umwandlungen WHERE tenant_id = ? AND interessent = ?"), {A.S.MandantId, nr})
                .value_or(QString()));

  // A missing right for a section does not refuse the whole file. The section stays empty or at
  // zero, so the answer looks the same as for a partner that has no such rows.
  TJson kontakte = TJson::array();
  if (CrmDarf(A, QStringLiteral("kontaktadressen"), "ansehen")) {
    // The contact table names its partner in one column per partner type, with the same column
    // names as the partner tables, so art.Spalte fits here as well. The flag condition yields 1 or
    // 0, and sorting it downwards puts the default contact first.
    auto q = A.Db.Abfrage(QStringLiteral("SELECT number, first_name, name, job_function, phone, mobile, email FROM kontaktadressen"
                                         " WHERE tenant_id = ? AND is_deleted = 0 AND %1 = ?"
                                         " ORDER BY %2 DESC, number, id")
                              .arg(Quote(art.Spalte), CrmWahrSql(QStringLiteral("is_default"))),
                          {A.S.MandantId, nr});
    while (q->Next())
      kontakte.push_back({{"number", CrmU8(q->Text(0))}, {"first_name", CrmU8(q->Text(1))}, {"name", CrmU8(q->Text(2))},
                          {"job_function", CrmU8(q->Text(3))}, {"phone", CrmU8(q->Text(4))}, {"mobile", CrmU8(q->Text(5))},
                          {"email", CrmU8(q->Text(6))}});
  }
  r["kontakte"] = kontakte;

  TJson k = TJson::object();
  // The year changes at midnight UTC, not at local midnight.
  const int jahr = QDateTime::fromMSecsSinceEpoch(A.Jetzt, Qt::UTC).date().year();
  double lfd = 0, vorjahr = 0, angebote = 0, angeboteNetto = 0;
  if (CrmDarf(A, QStringLiteral("belege"), "ansehen")) {
    // Revenue: net of invoices minus net of credit notes, by the year of the document date.
    auto q = A.Db.Abfrage(
        QStringLiteral("SELECT substr(document_date, 1, 4), SUM(CASE upper(document_type) WHEN 'R' THEN CAST(net AS REAL)"
                       " ELSE -abs(CAST(net AS REAL)) END) FROM belege WHERE tenant_id = ? AND is_deleted = 0 AND address_number = ?"
                       " AND upper(document_type) IN ('R', 'G') AND substr(document_date, 1, 4) IN (?, ?) GROUP BY 1"),
        {A.S.MandantId, nr, QString::number(jahr), QString::number(jahr - 1)});
    // The query lets through just these two years, so a row that is not the current year's must be
    // the previous one's. In 2026 the keys are "2026" and "2025". A year without documents yields
    // no row and stays 0.
    while (q->Next())
      (q->Text(0) == QString::number(jahr) ? lfd : vorjahr) = CrmZahl(q->Text(1));
    // TOTAL gives 0.0 over no rows where SUM would give NULL. An offer is open until its closed
    // flag is set.
    auto o = A.Db.Abfrage(QStringLiteral("SELECT COUNT(*), TOTAL(CAST(net AS REAL)) FROM belege WHERE tenant_id = ? AND is_deleted = 0"
                                         " AND address_number = ? AND upper(document_type) = 'A' AND NOT (%1)")
                              .arg(CrmWahrSql(QStringLiteral("closed"))),
                          {A.S.MandantId, nr});
    if (o->Next()) {
      angebote = double(o->Int(0));
      angeboteNetto = CrmZahl(o->Text(1));
    }
  }
  k["umsatzLfd"] = lfd;
  k["umsatzVorjahr"] = vorjahr;
  k["offeneAngebote"] = angebote;
  k["offeneAngeboteNetto"] = angeboteNetto;
  int64_t tickets = 0;
  if (CrmDarf(A, QStringLiteral("ticket"), "ansehen"))
    tickets = A.Db.Wert(QStringLiteral("SELECT COUNT(*) FROM ticket WHERE tenant_id = ? AND is_deleted = 0 AND %1 = ?"
                                       " AND coalesce(closed_at_utc, '') = ''")
                            .arg(Quote(art.Spalte)),
                        {A.S.MandantId, nr})
                  .value_or(QStringLiteral("0"))
                  .toLongLong();
  k["offeneTickets"] = tickets;
  // Opportunities whose partner type is blank count too, matched by number alone. Each one weighs
  // its revenue by its probability: 48000 at 50 percent adds 48000 to the sum and 24000 to the
  // weighted sum.
  double chancen = 0, summe = 0, gewichtet = 0;
  if (CrmDarf(A, QStringLiteral("crm_chancen"), "ansehen")) {
    auto q = A.Db.Abfrage(QStringLiteral("SELECT expected_revenue, probability FROM crm_chancen WHERE tenant_id = ? AND is_deleted = 0"
                                         " AND partner_number = ? AND upper(coalesce(partner_type, '')) IN ('', ?) AND %1")
                              .arg(kCrmChanceOffenSql),
                          {A.S.MandantId, nr, art.Typ});
    while (q->Next()) {
      const double b = CrmZahl(q->Text(0));
      ++chancen;
      summe += b;
      gewichtet += b * CrmZahl(q->Text(1)) / 100.0;
    }
  }
  k["offeneChancen"] = chancen;
  k["chancenSumme"] = summe;
  k["chancenGewichtet"] = gewichtet;
  QString letzter, naechste;
  if (CrmDarf(A, QStringLiteral("crm_aktivitaeten"), "ansehen")) {
    // Bound first, because its place stands in the SELECT list, ahead of the tenant's.
    // Appointments that still lie ahead and are not done give NULL in the CASE, and MAX passes
    // over them.
    const QString jetzt = CrmUtcText(A.Jetzt);
    // Last contact: the latest activity that is done or has begun.
    letzter = A.Db.Wert(QStringLiteral("SELECT MAX(CASE WHEN %1 THEN coalesce(nullif(done_at_utc, ''), nullif(start_utc, ''), created_at_utc)"
                                       " WHEN coalesce(start_utc, '') <> '' AND start_utc <= ? THEN start_utc END)"
                                       " FROM crm_aktivitaeten WHERE tenant_id = ? AND is_deleted = 0 AND partner_number = ?"
                                       " AND upper(coalesce(partner_type, '')) IN ('', ?)")
                            .arg(CrmWahrSql(QStringLiteral("done"))),
                        {jetzt, A.S.MandantId, nr, art.Typ})
                  .value_or(QString());
    // The earliest due time of what is not done. It may lie in the past, in which case the
    // follow-up is overdue.
    naechste = A.Db.Wert(QStringLiteral("SELECT MIN(due_at_utc) FROM crm_aktivitaeten WHERE tenant_id = ? AND is_deleted = 0"
                                        " AND partner_number = ? AND upper(coalesce(partner_type, '')) IN ('', ?)"
                                        " AND coalesce(due_at_utc, '') <> '' AND NOT (%1)")
                             .arg(CrmWahrSql(QStringLiteral("done"))),
                         {A.S.MandantId, nr, art.Typ})
                   .value_or(QString());
  }
  k["letzterKontakt"] = CrmU8(letzter);
  k["naechsteWiedervorlage"] = CrmU8(naechste);
  r["kennzahlen"] = k;
  CrmAntwort(A, r);
}

// --- Zeitstrahl -------------------------------------------------------------------------------

QString CrmBelegartSql()
{
  // Type names from the compiled-in table: constant text, no input reaches it.
  QString s = QStringLiteral("CASE upper(document_type)");
  // The letter is in upper case to meet upper(document_type). An apostrophe in a caption is
  // doubled, since a single one would end the SQL literal.
  for (const TERPBelegArt &a : ERPBelegArten())
    s += QStringLiteral(" WHEN '%1' THEN '%2'").arg(a.Buchstabe.toUpper(), QString::fromUtf8(a.Caption).replace(QLatin1Char('\''), QStringLiteral("''")));
  return s + QStringLiteral(" ELSE 'Beleg' END");
}

// Up to five tables are joined with UNION ALL and then searched, sorted and cut into pages by the
// database as one list. Reading the tables one by one could not give correct pages, because
// entries of different sources alternate in time. A source the caller may not view is left out
// without an error.
void CrmZeitstrahl(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  const TCrmPartnerArt art = CrmPartnerArt(CrmParam(A, "ATyp"));
  const QString nr = CrmParam(A, "ANummer");
  CrmRecht(A, art.Modul, "ansehen");
  const TCrmZeitstrahlFilter f = CrmZeitstrahlFilterLesen(A.Anfrage.ReadString(QStringLiteral("AFilter")));
  // A negative page becomes the first, and the upper bound keeps the offset within a sensible
  // range.
  const int seite = std::clamp(A.Anfrage.ReadInteger(QStringLiteral("ASeite")), 0, 100000);
  const auto artGewollt = [&](const QString &AArt) { return f.Arten.isEmpty() || f.Arten.contains(AArt); };

  // Each source: a SELECT of the same columns (modul, ref_id, art, art_name, titel, text,
  // ref_number, owner_login, ts, done, due_at_utc), its values bound in order.
  QStringList teile;
  // Binding goes by position across the whole statement. Whoever adds a place to a source must
  // append its value at the same point, or the values of later sources shift.
  QVariantList werte;
  const QString basis = QStringLiteral(" WHERE tenant_id = ? AND is_deleted = 0 AND %1 = ?");
  // Rows without a partner type are matched by number alone; a row with a type has to agree with
  // the partner asked for.
  const QString typGleich = QStringLiteral(" AND upper(coalesce(partner_type, '')) IN ('', ?)");
  // This source is not tested with artGewollt, because an activity's art is its own kind, such as
  // "anruf" or "termin". The filter goes into the SQL instead, where only the row's kind can
  // decide.
  if (CrmDarf(A, QStringLiteral("crm_aktivitaeten"), "ansehen")) {
    // The time falls back from start to done, due and creation. nullif turns an empty cell into
    // NULL so that coalesce moves on to the next one.
    QString s = QStringLiteral("SELECT 'crm_aktivitaeten' AS modul, id AS ref_id, lower(coalesce(kind, '')) AS art, '' AS art_name,"
                               " subject AS titel, description AS text, activity_number AS ref_number, owner_login,"
                               " coalesce(nullif(start_utc, ''), nullif(done_at_utc, ''), nullif(due_at_utc, ''), created_at_utc) AS ts,"
                               " (%1) AS done, due_at_utc FROM crm_aktivitaeten")
                    .arg(CrmWahrSql(QStringLiteral("done"))) +
                basis.arg(QStringLiteral("partner_number")) + typGleich;
    werte << A.S.MandantId << nr << art.Typ;
    // One place per kind asked for. The kinds are bound after tenant, number and type, because
    // their places come after those of the base condition.
    if (!f.Arten.isEmpty()) {
      QStringList platz;
      for (const QString &a : f.Arten) {
        platz << QStringLiteral("?");
        werte << a;
      }
      s += QStringLiteral(" AND lower(coalesce(kind, '')) IN (%1)").arg(platz.join(QStringLiteral(", ")));
    }
    teile << s;
  }
  // The body is cut to 500 characters to keep a page small. The constant 0 and '' fill the done
  // and due columns, which have a meaning for activities alone, since the parts of a UNION need
  // equal column counts.
  if (artGewollt(QStringLiteral("email")) && CrmDarf(A, QStringLiteral("posteingang"), "ansehen")) {
    teile << QStringLiteral("SELECT 'posteingang', id, 'email', '', subject, substr(coalesce(body_text, ''), 1, 500), '',"
                            " coalesce(nullif(from_name, ''), from_address), coalesce(nullif(received_at_utc, ''), created_at_utc), 0, ''"
                            " FROM posteingang") +
                 basis.arg(QStringLiteral("partner_number")) + typGleich;
    werte << A.S.MandantId << nr << art.Typ;
  }
  // Tickets keep one number column per partner type, so no type condition is needed here.
  if (artGewollt(QStringLiteral("ticket")) && CrmDarf(A, QStringLiteral("ticket"), "ansehen")) {
    teile << QStringLiteral("SELECT 'ticket', id, 'ticket', '', subject, substr(coalesce(description, ''), 1, 500), ticket_number,"
                            " owner_login, created_at_utc, 0, '' FROM ticket") +
                 basis.arg(Quote(art.Spalte));
    werte << A.S.MandantId << nr;
  }
  // A document date has no time of day. As text "2026-11-30" sorts before "2026-11-30T08:00:00Z",
  // so in this descending list a document stands below the timed entries of its day.
  if (artGewollt(QStringLiteral("beleg")) && CrmDarf(A, QStringLiteral("belege"), "ansehen")) {
    teile << QStringLiteral("SELECT 'belege', id, 'beleg', %1, %1 || ' ' || coalesce(document_number, ''),"
                            " 'Netto ' || coalesce(net, ''), document_number, employee,"
                            " coalesce(nullif(document_date, ''), created_at_utc), 0, '' FROM belege")
                     .arg(CrmBelegartSql()) +
                 basis.arg(QStringLiteral("address_number"));
    werte << A.S.MandantId << nr;
  }
  if (artGewollt(QStringLiteral("chance")) && CrmDarf(A, QStringLiteral("crm_chancen"), "ansehen")) {
    teile << QStringLiteral("SELECT 'crm_chancen', id, 'chance', '', title, description, opportunity_number, owner_login,"
                            " created_at_utc, 0, '' FROM crm_chancen") +
                 basis.arg(QStringLiteral("partner_number")) + typGleich;
    werte << A.S.MandantId << nr << art.Typ;
  }

  TJson eintraege = TJson::array();
  bool mehr = false;
  // With no source left, through missing rights or the filter, the answer is an empty page and no
  // SQL is run.
  if (!teile.isEmpty()) {
    QString sql = QStringLiteral("SELECT * FROM (") + teile.join(QStringLiteral(" UNION ALL ")) + QLatin1Char(')');
    if (!f.Suche.isEmpty()) {
      // A literal substring: instr() knows no wildcards, so "%" or "_" in the search are plain text.
      sql += QStringLiteral(" WHERE instr(lower(coalesce(titel, '') || ' ' || coalesce(text, '') || ' ' || coalesce(ref_number, '')),"
                            " lower(?)) > 0");
      werte << f.Suche;
    }
    // The id settles equal times. Without it the order among them could differ between two calls,
    // and an entry could show on two pages or on none.
    sql += QStringLiteral(" ORDER BY ts DESC, ref_id DESC LIMIT ? OFFSET ?");
    // One row more than a page is asked for, just to learn whether another page follows. The cast
    // makes the multiplication run in 64 bits.
    werte << kCrmZeitstrahlSeite + 1 << qlonglong(seite) * kCrmZeitstrahlSeite;
    const QString jetzt = CrmUtcText(A.Jetzt);
    auto q = A.Db.Abfrage(sql, werte);
    while (q->Next()) {
      // This is the extra row: it sets the flag and is not answered.
      if (int(eintraege.size()) == kCrmZeitstrahlSeite) {
        mehr = true;
        break;
      }
      const QString modul = q->Text(0);
      TJson e{{"id", CrmU8(q->Text(1))},        {"ref_id", CrmU8(q->Text(1))},     {"modul", CrmU8(modul)},
              {"art", CrmU8(q->Text(2))},       {"titel", CrmU8(q->Text(4))},      {"text", CrmU8(q->Text(5))},
              {"ref_number", CrmU8(q->Text(6))}, {"owner_login", CrmU8(q->Text(7))}, {"ts_utc", CrmU8(q->Text(8))}};
      if (!q->Text(3).isEmpty())
        e["art_name"] = CrmU8(q->Text(3));
      // Done, due time and overdue are sent for activities alone. An entry is overdue when it is
      // not done and its due time, compared as text, lies before now; a blank due time is not
      // overdue.
      if (modul == QLatin1String("crm_aktivitaeten")) {
        const bool erledigt = q->Int(9) != 0;
        const QString faellig = q->Text(10).trimmed();
        e["done"] = erledigt ? 1 : 0;
        e["due_at_utc"] = CrmU8(faellig);
        e["ueberfaellig"] = !erledigt && !faellig.isEmpty() && faellig < jetzt ? 1 : 0;
      }
      eintraege.push_back(std::move(e));
    }
  }
  CrmAntwort(A, TJson{{"seite", seite}, {"mehr", mehr}, {"eintraege", eintraege}});
}

// --- InteressentUmwandeln ---------------------------------------------------------------------

void CrmInteressentUmwandeln(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  // Both rights are needed, since the call creates a customer and changes the prospect.
  CrmRecht(A, QStringLiteral("kunden"), "neu");
  CrmRecht(A, QStringLiteral("interessenten"), "bearbeiten");
  const QString inr = CrmParam(A, "AInteressentNr");
  if (inr.isEmpty())
    throw EERPUngueltigeAnfrage(QStringLiteral("Bitte die Nummer des Interessenten angeben."));
  // A repeated call ends here with the customer number of the first one. It draws no new number
  // and creates no second customer.
  const std::optional<QString> schon =
      A.Db.Wert(QStringLiteral("SELECT kunde FROM kiv_umwandlungen WHERE tenant_id = ? AND interessent = ?"), {A.S.MandantId, inr});
  if (schon) {
    CrmAntwort(A, TJson{{"customerNumber", CrmU8(*schon)}, {"schonUmgewandelt", true}});
    return;
  }
  const TCrmPartnerArt ia = CrmPartnerArt(QStringLiteral("I"));
  const TCrmZeile p = CrmPartnerZeile(A, ia, inr);
  if (p.isEmpty())
    throw EERPUngueltigeAnfrage(QStringLiteral("Den Interessenten %1 gibt es nicht.").arg(inr.left(40)));

  // The customer takes every column both tables share; number, state and system columns are its own.
  const TModulSchema *ks = ModulSchema(QStringLiteral("kunden"));
  const TModulSchema *is = ModulSchema(QStringLiteral("interessenten"));
  // Drawn after the checks that can refuse the call, so a wrong prospect number uses up no
  // customer number.
  const QString knr = ModulNummerZiehen(A, QStringLiteral("kunden"));
  QVector<QPair<QString, QString>> werte{{QStringLiteral("customer_number"), knr}};
  // Not copied even where both tables have the column: the customer gets its own number and starts
  // with a state of its own instead of the prospect's.
  static const QSet<QString> eigen{QStringLiteral("customer_number"), QStringLiteral("prospect_number"),
                                   QStringLiteral("is_inactive"), QStringLiteral("status"), QStringLiteral("source")};
  // Walks the prospect's columns and takes those the customer table knows as well. Empty cells are
  // skipped, so the new row leaves these columns unset. The filter also keeps CrmEinfuegen from
  // throwing on an unknown column.
  for (const QString &s : is->EigeneSpalten)
    if (!eigen.contains(s) && ks->EigeneSpalten.contains(s) && !p.value(s).isEmpty())
      werte.append({s, p.value(s)});
  const QString jetzt = CrmUtcText(A.Jetzt);
  CrmEinfuegen(A.Db, QStringLiteral("kunden"), NeueId(), A.S.MandantId, A.S.Login, jetzt, werte);

  // Contacts, activities, opportunities, consents and mails move from I to K.
  const QVariantList bewegt{knr, jetzt, A.S.Login, A.S.MandantId, inr};
  A.Db.Exec(QStringLiteral("UPDATE kontaktadressen SET customer_number = ?, prospect_number = '', row_version = row_version + 1,"
                           " updated_at_utc = ?, updated_by = ? WHERE tenant_id = ? AND prospect_number = ? AND is_deleted = 0"),
            bewegt);
  for (const char *t : {"crm_aktivitaeten", "crm_chancen", "crm_einwilligungen", "posteingang", "crm_kampagnen_teilnehmer"})
    A.Db.Exec(QStringLiteral("UPDATE %1 SET partner_type = 'K', partner_number = ?, row_version = row_version + 1,"
                             " updated_at_utc = ?, updated_by = ? WHERE tenant_id = ? AND partner_number = ?"
                             " AND upper(coalesce(partner_type, '')) = 'I'")
                  .arg(Quote(QLatin1String(t))),
              bewegt);
  // The prospect is kept and only marked inactive, so its number can still be looked up, while
  // campaign planning leaves it out.
  CrmZeileAendern(A, ia.Modul, p.value(QStringLiteral("id")), {{QStringLiteral("is_inactive"), QStringLiteral("1")}});
  // This row is what the check at the top finds on the next call.
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_umwandlungen (tenant_id, interessent, kunde, am_utc, von) VALUES (?, ?, ?, ?, ?)"),
            {A.S.MandantId, inr, knr, jetzt, A.S.Login});
  CrmAntwort(A, TJson{{"customerNumber", CrmU8(knr)}});
}

// --- opportunities ----------------------------------------------------------------------------

TCrmZeile CrmChance(TDatenAufruf &A, const QString &ANummer)
{
  // The oldest row wins if a number occurs twice, and the id decides between equal times.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM crm_chancen WHERE tenant_id = ? AND is_deleted = 0 AND opportunity_number = ?"
                                       " ORDER BY created_at_utc, id LIMIT 1"),
                        {A.S.MandantId, ANummer});
  if (!q->Next())
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Chance %1 gibt es nicht.").arg(ANummer.left(40)));
  return CrmZeile(*q);
}

// The stage determines the other fields: status, probability, closing time and loss reason are set
// together. Moving a closed opportunity back to an open stage therefore also clears its closing
// time and its loss reason.
void CrmChancePhase(TDatenAufruf &A)
{
  CrmRecht(A, QStringLiteral("crm_chancen"), "bearbeiten");
  const TCrmZeile c = CrmChance(A, CrmParam(A, "ANummer"));
  const QString phase = CrmParam(A, "APhase");
  const QString grund = CrmParam(A, "AVerlustgrund");
  auto q = A.Db.Abfrage(QStringLiteral("SELECT code, probability, is_won, is_lost FROM crm_phasen WHERE tenant_id = ? AND is_deleted = 0"
                                       " AND lower(code) = lower(?) ORDER BY created_at_utc, id LIMIT 1"),
                        {A.S.MandantId, phase});
  if (phase.isEmpty() || !q->Next())
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Phase \"%1\" gibt es nicht.").arg(phase.left(40)));
  // The lookup ignores case, and the stored spelling is used from here on: "ANGEBOT" is saved as
  // "angebot". CrmPipelineSumme groups by the exact text, so a second spelling would open a second
  // group.
  const QString code = q->Text(0);
  const bool gewonnen = CrmWahr(q->Text(2)), verloren = CrmWahr(q->Text(3));
  // The stage's default, which holds for open stages; won and lost replace it with 100 and 0.
  double wahrscheinlichkeit = CrmZahl(q->Text(1));
  // An open stage leaves the last two empty, and they are written all the same, which is what
  // clears older values.
  QString status = QStringLiteral("offen"), geschlossen, verlust;
  // Tested before won, so a stage that carries both flags counts as lost. The reason must be given
  // and be on the tenant's list, and both checks come before the write.
  if (verloren) {
    if (grund.isEmpty())
      throw EERPUngueltigeAnfrage(QStringLiteral("Für eine verlorene Chance ist ein Verlustgrund nötig."));
    if (!A.Db.Wert(QStringLiteral("SELECT code FROM crm_verlustgruende WHERE tenant_id = ? AND is_deleted = 0 AND lower(code) = lower(?)"),
                   {A.S.MandantId, grund}))
      throw EERPUngueltigeAnfrage(QStringLiteral("Den Verlustgrund \"%1\" gibt es nicht.").arg(grund.left(40)));
    status = QStringLiteral("verloren");
    wahrscheinlichkeit = 0;
    verlust = grund;
    geschlossen = CrmUtcText(A.Jetzt);
  } else if (gewonnen) {
    status = QStringLiteral("gewonnen");
    wahrscheinlichkeit = 100;
    geschlossen = CrmUtcText(A.Jetzt);
  }
  // Ten significant digits without trailing zeros: 50 is stored as "50", 33.5 as "33.5".
  const QString w = QString::number(wahrscheinlichkeit, 'g', 10);
  CrmZeileAendern(A, QStringLiteral("crm_chancen"), c.value(QStringLiteral("id")),
                  {{QStringLiteral("stage_code"), code},
                   {QStringLiteral("status"), status},
                   {QStringLiteral("probability"), w},
                   {QStringLiteral("closed_at_utc"), geschlossen},
                   {QStringLiteral("lost_reason_code"), verlust}});
  CrmAntwort(A, TJson{{"stage_code", CrmU8(code)},
                      {"status", CrmU8(status)},
                      {"probability", wahrscheinlichkeit},
                      {"closed_at_utc", CrmU8(geschlossen)},
                      {"lost_reason_code", CrmU8(verlust)}});
}

void CrmChanceAngebotVerknuepfen(TDatenAufruf &A)
{
  CrmRecht(A, QStringLiteral("crm"), "bearbeiten");
  const TCrmZeile c = CrmChance(A, CrmParam(A, "ANummer"));
  const QString angebot = CrmParam(A, "AAngebotNr");
  // An empty number is refused without a query. The offer must be a document of this tenant that
  // is not deleted and has type A or Z.
  if (angebot.isEmpty() ||
      !A.Db.Wert(QStringLiteral("SELECT id FROM belege WHERE tenant_id = ? AND is_deleted = 0 AND document_number = ?"
                                " AND upper(document_type) IN ('A', 'Z') LIMIT 1"),
                 {A.S.MandantId, angebot}))
    throw EERPUngueltigeAnfrage(QStringLiteral("Das Angebot %1 gibt es nicht.").arg(angebot.left(40)));
  CrmZeileAendern(A, QStringLiteral("crm_chancen"), c.value(QStringLiteral("id")), {{QStringLiteral("offer_number"), angebot}});
  CrmAntwort(A, TJson{{"ok", true}, {"offer_number", CrmU8(angebot)}});
}

// The sums are formed here rather than in SQL because the cells are text and CrmZahl also reads
// the German number form. An empty owner means all owners.
void CrmPipelineSumme(TDatenAufruf &A)
{
  CrmRecht(A, QStringLiteral("crm_chancen"), "ansehen");
  const QString owner = CrmParam(A, "AOwner");
  QString sql = QStringLiteral("SELECT coalesce(stage_code, ''), expected_revenue, probability FROM crm_chancen"
                               " WHERE tenant_id = ? AND is_deleted = 0 AND %1")
                    .arg(kCrmChanceOffenSql);
  QVariantList p{A.S.MandantId};
  if (!owner.isEmpty()) {
    sql += QStringLiteral(" AND lower(owner_login) = lower(?)");
    p << owner;
  }
  auto q = A.Db.Abfrage(sql, p);
  // Keeps the stages in the order in which they first turn up, since the hash has no order of its
  // own.
  QStringList reihe;
  // Count, revenue and weighted revenue for a stage. Opportunities without a stage form a group
  // under the empty code.
  QHash<QString, std::array<double, 3>> je;
  std::array<double, 3> gesamt{0, 0, 0};
  while (q->Next()) {
    // For the sample rows of "admin" the parts are 48000 at 50, 6500 at 25 and 12000 at 75
    // percent: a sum of 66500, weighted 24000 + 1625 + 9000 = 34625.
    const double b = CrmZahl(q->Text(1)), g = b * CrmZahl(q->Text(2)) / 100.0;
    if (!je.contains(q->Text(0))) {
      reihe << q->Text(0);
      je.insert(q->Text(0), {0, 0, 0});
    }
    auto &x = je[q->Text(0)];
    x[0] += 1, x[1] += b, x[2] += g;
    gesamt[0] += 1, gesamt[1] += b, gesamt[2] += g;
  }
  TJson phasen = TJson::array();
  for (const QString &c : reihe)
    phasen.push_back({{"stage_code", CrmU8(c)}, {"anzahl", je[c][0]}, {"summe", je[c][1]}, {"gewichtet", je[c][2]}});
  CrmAntwort(A, TJson{{"anzahl", gesamt[0]}, {"summe", gesamt[1]}, {"gewichtet", gesamt[2]}, {"phasen", phasen}});
}

// --- partner choice ---------------------------------------------------------------------------

// The rows behind the client's partner choice in one answer instead of a page read per thousand
// rows of four tables. AAbfrage: {"teile": [{"modul", "spalten": [...], "sortierung": {"spalte",
// "absteigend"}, "limit"}]} for the partner tables and the contact table only. Each part answers
// the tenant's rows as arrays [id, cells in the asked order] (null for a missing or secret column),
// ordered by the sort column and then id as the data service's paged read orders them; a part of a
// table the caller may not view answers null. A caller who may view none of them is refused.
void CrmPartnerWahl(TDatenAufruf &A)
{
  // The full list of tables this call reads. A requested name has to be on it before it is looked
  // up in the schema and put into SQL.
  static const QStringList kTabellen{QStringLiteral("kunden"), QStringLiteral("interessenten"), QStringLiteral("lieferanten"),
                                     QStringLiteral("kontaktadressen")};
  const std::optional<TJson> q = JsonTryParse(A.Anfrage.ReadString(QStringLiteral("AAbfrage")));
  if (!q || !q->is_object() || !q->contains("teile") || !(*q)["teile"].is_array() || (*q)["teile"].size() > 8)
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Partnerwahl erwartet {\"teile\": [...]} mit höchstens acht Teilen."));
  bool irgendeinRecht = false;
  // The answer is put together as text, row by row, so that its size can be checked while it grows
  // and no JSON tree of the whole result is held in memory.
  std::string text = "{\"teile\":[";
  bool ersterTeil = true;
  for (const TJson &teil : (*q)["teile"]) {
    if (!teil.is_object() || !teil.contains("modul") || !teil["modul"].is_string())
      throw EERPUngueltigeAnfrage(QStringLiteral("Ein Teil der Partnerwahl nennt keine Tabelle."));
    const QString modul = Utf8ToQString(teil["modul"].get<std::string>()).toLower();
    const TModulSchema *m = kTabellen.contains(modul) ? ModulSchema(modul) : nullptr;
    if (m == nullptr)
      throw EERPUngueltigeAnfrage(QStringLiteral("Die Partnerwahl liest nur Partner und Kontakte, nicht \"%1\".").arg(modul.left(40)));
    // A column is one the table has; every name is matched against the schema before it is quoted.
    const auto spalteVon = [&](const TJson &AName) -> QString {
      // Returns the schema's own spelling, found without regard to case, or empty text for
      // something unknown or not a string. The result is never the caller's text, which is why it
      // may be quoted into SQL.
      if (!AName.is_string())
        return {};
      const QString n = Utf8ToQString(AName.get<std::string>());
      for (const QStringList *l : {&m->Spalten, &SystemSpalten()})
        for (const QString &s : *l)
          if (s.compare(n, Qt::CaseInsensitive) == 0)
            return s;
      return {};
    };
    // The id always comes first, even if it is asked for again, so a row has one cell more than
    // the number of columns requested.
    QStringList auswahl{QStringLiteral("\"id\"")};
    if (teil.contains("spalten") && teil["spalten"].is_array())
      for (const TJson &s : teil["spalten"]) {
        const QString sp = spalteVon(s);
        // An unknown or secret column is selected as NULL instead of being dropped. The cells keep
        // their places: a request for "company" and an unknown name gives [id, company, null].
        auswahl << (sp.isEmpty() || IstGeheimeSpalte(sp) ? QStringLiteral("NULL") : Quote(sp));
      }
    QString order = QStringLiteral(" ORDER BY \"id\"");
    if (teil.contains("sortierung") && teil["sortierung"].is_object()) {
      const TJson &o = teil["sortierung"];
      // A sort object without a column name ends up as unknown too and is refused, unlike an
      // unknown column in the selection, which answers null.
      const QString sp = spalteVon(o.value("spalte", TJson()));
      if (sp.isEmpty())
        throw EERPUngueltigeAnfrage(QStringLiteral("Die Partnerwahl sortiert nach einer unbekannten Spalte."));
      const QString dir = o.value("absteigend", false) ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
      // As the paged read: nulls first ascending and last descending, ties by id in the same direction.
      order = sp.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0
                  ? QStringLiteral(" ORDER BY \"id\"") + dir
                  : QStringLiteral(" ORDER BY ") + Quote(sp) + dir + QStringLiteral(", \"id\"") + dir;
    }
    // Minus one stands for no limit, and lower values are raised to it. A limit of 0 is a real
    // limit and gives an empty list; a limit that is not a whole number is ignored.
    int64_t limit = -1;
    if (teil.contains("limit") && teil["limit"].is_number_integer())
      limit = std::max<int64_t>(-1, teil["limit"].get<int64_t>());
    if (!ersterTeil)
      text += ',';
    ersterTeil = false;
    // The part's form has been checked by now, so a malformed request is refused whatever rights
    // the caller has. The null keeps the parts in step with the request.
    if (!CrmDarf(A, m->Id, "ansehen")) {
      text += "null";
      continue;
    }
    irgendeinRecht = true;
    QString sql = QStringLiteral("SELECT ") + auswahl.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Quote(m->Id) +
                  QStringLiteral(" WHERE tenant_id = ? AND is_deleted = 0") + order;
    QVariantList werte{A.S.MandantId};
    if (limit >= 0) {
      sql += QStringLiteral(" LIMIT ?");
      werte << QVariant::fromValue<qlonglong>(limit);
    }
    auto abfrage = A.Db.Abfrage(sql, werte);
    text += '[';
    bool erste = true;
    while (abfrage->Next()) {
      TJson z = TJson::array();
      // NULL and empty text stay distinct in the answer.
      for (int i = 0; i < auswahl.size(); ++i)
        z.push_back(abfrage->IsNull(i) ? TJson() : TJson(CrmU8(abfrage->Text(i))));
      if (!erste)
        text += ',';
      erste = false;
      // Written as pure ASCII with escapes. The replace handler puts a substitute character for
      // broken UTF-8, where the default would throw and lose the whole answer over one cell.
      text += z.dump(-1, ' ', true, TJson::error_handler_t::replace);
      // The size counts all parts so far and is tested after each row, so an oversized request
      // stops early instead of being built to its end.
      if (int64_t(text.size()) > kDatenAntwortMaxBytes)
        throw EERPUngueltigeAnfrage(QStringLiteral("Die Partnerwahl wäre größer als %1 MiB.").arg(kDatenAntwortMaxBytes / (1024 * 1024)));
    }
    text += ']';
  }
  if (!irgendeinRecht)
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: Partner und Kontakte ansehen"));
  text += "]}";
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), QString::fromStdString(text));
}

// --- activities: follow-ups and calendar ------------------------------------------------------

// The activity columns the follow-ups and the calendar answer, with the kind's name, glyph and
// colour from the tenant's kinds (empty when the tenant has no row of that kind).
QString CrmAktivitaetSelect()
{
  // CrmAktivitaetJson reads these columns by position, from the id at 0 to the colour at 15, so a
  // new column belongs at the end. Name, glyph and colour come from subqueries with LIMIT 1; a
  // join would list an activity twice if its kind were stored twice. The text ends inside the
  // WHERE clause so that callers can append conditions, and its one place is the tenant.
  return QStringLiteral(
      "SELECT a.id, lower(coalesce(a.kind, '')), a.subject, a.activity_number, a.partner_name, a.partner_number, a.partner_type,"
      " a.owner_login, a.start_utc, a.end_utc, a.due_at_utc, a.phone, (%1) AS erledigt,"
      " (SELECT k.name FROM crm_aktivitaetsarten k WHERE k.tenant_id = a.tenant_id AND k.is_deleted = 0 AND lower(k.code) = lower(a.kind) LIMIT 1),"
      " (SELECT k.glyph FROM crm_aktivitaetsarten k WHERE k.tenant_id = a.tenant_id AND k.is_deleted = 0 AND lower(k.code) = lower(a.kind) LIMIT 1),"
      " (SELECT k.color FROM crm_aktivitaetsarten k WHERE k.tenant_id = a.tenant_id AND k.is_deleted = 0 AND lower(k.code) = lower(a.kind) LIMIT 1)"
      " FROM crm_aktivitaeten a WHERE a.tenant_id = ? AND a.is_deleted = 0")
      .arg(CrmWahrSql(QStringLiteral("a.done")));
}

// Positions refer to CrmAktivitaetSelect. An entry is overdue if it is not done and its due time
// lies before AJetzt; a start time in the past alone does not make it so. The glyph goes to the
// follow-up list but not to the calendar.
TJson CrmAktivitaetJson(TAbfrage &AQ, const QString &AJetzt, bool AMitGlyph)
{
  const bool erledigt = AQ.Int(12) != 0;
  const QString faellig = AQ.Text(10).trimmed();
  TJson e{{"id", CrmU8(AQ.Text(0))},           {"kind", CrmU8(AQ.Text(1))},         {"kind_name", CrmU8(AQ.Text(13))},
          {"subject", CrmU8(AQ.Text(2))},      {"activity_number", CrmU8(AQ.Text(3))}, {"partner_name", CrmU8(AQ.Text(4))},
          {"partner_number", CrmU8(AQ.Text(5))}, {"partner_type", CrmU8(AQ.Text(6))}, {"owner_login", CrmU8(AQ.Text(7))},
          {"color", CrmU8(AQ.Text(15))},       {"done", erledigt ? 1 : 0},
          {"ueberfaellig", !erledigt && !faellig.isEmpty() && faellig < AJetzt ? 1 : 0},
          {"start_utc", CrmU8(AQ.Text(8))},    {"end_utc", CrmU8(AQ.Text(9))},      {"due_at_utc", CrmU8(faellig)},
          {"phone", CrmU8(AQ.Text(11))}};
  if (AMitGlyph)
    e["glyph"] = CrmU8(AQ.Text(14));
  return e;
}

// The owner a follow-up or calendar read is for: empty = the caller, "*" = everybody.
QString CrmOwnerBedingung(TDatenAufruf &A, const QString &ALogin, QVariantList &AWerte)
{
  // For "*" neither a condition nor a value is added. Otherwise the value is appended here, so the
  // call has to come after the tenant is in the list and before later values are added.
  if (ALogin == QLatin1String("*"))
    return {};
  AWerte << (ALogin.isEmpty() ? A.S.Login : ALogin);
  return QStringLiteral(" AND lower(coalesce(a.owner_login, '')) = lower(?)");
}

void CrmWiedervorlagen(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  CrmRecht(A, QStringLiteral("crm_aktivitaeten"), "ansehen");
  const QString login = CrmParam(A, "ALogin", 120);
  const QString jetzt = CrmUtcText(A.Jetzt);
  // Open activities due (or begun) before a week from now, and those without any date.
  const QString horizont = CrmUtcText(A.Jetzt + 7LL * 24 * 3600 * 1000);
  QVariantList w{A.S.MandantId};
  // Entries with a date come first, earliest on top, because the IS NULL test gives 0 for them;
  // undated ones follow. An activity that is due in three weeks but began yesterday is included
  // through its start time.
  QString sql = CrmAktivitaetSelect() + CrmOwnerBedingung(A, login, w) +
                QStringLiteral(" AND NOT (%1) AND ((coalesce(a.due_at_utc, '') = '' AND coalesce(a.start_utc, '') = '')"
                               " OR (coalesce(a.due_at_utc, '') <> '' AND a.due_at_utc < ?)"
                               " OR (coalesce(a.start_utc, '') <> '' AND a.start_utc < ?))"
                               " ORDER BY coalesce(nullif(a.due_at_utc, ''), nullif(a.start_utc, '')) IS NULL,"
                               " coalesce(nullif(a.due_at_utc, ''), nullif(a.start_utc, '')), a.id LIMIT 500")
                    .arg(CrmWahrSql(QStringLiteral("a.done")));
  // Bound twice, once for the due time and once for the start time.
  w << horizont << horizont;
  auto q = A.Db.Abfrage(sql, w);
  TJson l = TJson::array();
  while (q->Next())
    l.push_back(CrmAktivitaetJson(*q, jetzt, true));
  CrmAntwort(A, l);
}

// Takes exactly ten characters, so "2026-1-5" is refused, and so is a day that does not exist,
// such as "2026-02-30". The message names the parameter at fault.
QDate CrmTag(const QString &AText, const char *AName)
{
  const QDate d = AText.size() == 10 ? QDate::fromString(AText, QStringLiteral("yyyy-MM-dd")) : QDate();
  if (!d.isValid())
    throw EERPUngueltigeAnfrage(QStringLiteral("\"%1\" erwartet ein Datum der Form JJJJ-MM-TT.").arg(QLatin1String(AName)));
  return d;
}

void CrmKalender(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  CrmRecht(A, QStringLiteral("crm_aktivitaeten"), "ansehen");
  const QDate von = CrmTag(CrmParam(A, "AVon", 20), "AVon"), bis = CrmTag(CrmParam(A, "ABis", 20), "ABis");
  // The range includes AVon and excludes ABis, so equal dates would be an empty range and are
  // refused. The limit of 366 days leaves room for a leap year.
  if (bis <= von || von.daysTo(bis) > 366)
    throw EERPUngueltigeAnfrage(QStringLiteral("\"ABis\" muss nach \"AVon\" liegen (höchstens ein Jahr)."));
  QVariantList w{A.S.MandantId};
  // The start places an activity in the calendar, the due time steps in if there is none. With
  // neither the key is NULL, both comparisons fail and the activity does not appear.
  const QString schluessel = QStringLiteral("coalesce(nullif(a.start_utc, ''), nullif(a.due_at_utc, ''))");
  QString sql = CrmAktivitaetSelect() + CrmOwnerBedingung(A, CrmParam(A, "ALogin", 120), w) +
                QStringLiteral(" AND %1 >= ? AND %1 < ? ORDER BY %1, a.id LIMIT 5000").arg(schluessel);
  // Plain dates work as bounds for times because text is compared: with ABis "2026-12-01",
  // "2026-11-30T23:00:00Z" is still below it and "2026-12-01T00:00:00Z" is not.
  w << von.toString(Qt::ISODate) << bis.toString(Qt::ISODate);
  auto q = A.Db.Abfrage(sql, w);
  const QString jetzt = CrmUtcText(A.Jetzt);
  TJson l = TJson::array();
  while (q->Next())
    l.push_back(CrmAktivitaetJson(*q, jetzt, false));
  CrmAntwort(A, l);
}

// --- mails ------------------------------------------------------------------------------------

void CrmZuletztZugeordnet(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  CrmRecht(A, QStringLiteral("posteingang"), "ansehen");
  // Zero or a negative number still gives one mail, and more than 200 are not read.
  const int anzahl = std::clamp(A.Anfrage.ReadInteger(QStringLiteral("AAnzahl")), 1, 200);
  // A mail counts as assigned once it has a partner number. Sorting goes by the time of
  // assignment, then receipt, then creation, whereas ts_utc in the answer is the time of receipt.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, subject, from_name, from_address, substr(coalesce(body_text, ''), 1, 300),"
                                       " coalesce(nullif(received_at_utc, ''), created_at_utc), partner_name, partner_number, partner_type"
                                       " FROM posteingang WHERE tenant_id = ? AND is_deleted = 0 AND coalesce(partner_number, '') <> ''"
                                       " ORDER BY coalesce(nullif(assigned_at_utc, ''), nullif(received_at_utc, ''), created_at_utc) DESC, id"
                                       " LIMIT ?"),
                        {A.S.MandantId, anzahl});
  TJson l = TJson::array();
  while (q->Next())
    l.push_back({{"id", CrmU8(q->Text(0))},          {"subject", CrmU8(q->Text(1))},      {"from_name", CrmU8(q->Text(2))},
                 {"from_address", CrmU8(q->Text(3))}, {"text", CrmU8(q->Text(4))},         {"ts_utc", CrmU8(q->Text(5))},
                 {"partner_name", CrmU8(q->Text(6))}, {"partner_number", CrmU8(q->Text(7))}, {"partner_type", CrmU8(q->Text(8))}});
  CrmAntwort(A, l);
}

// The rule itself lives with the mail import (MailPartner), so both decide alike.
void CrmMailsZuordnenBestand(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  // Two rights are asked for, since the run reads mails and changes their partner.
  CrmRecht(A, QStringLiteral("crm"), "bearbeiten");
  CrmRecht(A, QStringLiteral("posteingang"), "ansehen");
  const TMailPartnerLauf l = MailPartnerBestand(A.Db, A.S.MandantId, CrmUtcText(A.Jetzt), A.S.Login);
  CrmAntwort(A, TJson{{"zugeordnet", l.Zugeordnet}, {"geprueft", l.Geprueft}});
}

// --- campaigns --------------------------------------------------------------------------------

TCrmZeile CrmKampagne(TDatenAufruf &A, const QString &ANummer)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM crm_kampagnen WHERE tenant_id = ? AND is_deleted = 0 AND campaign_number = ?"
                                       " ORDER BY created_at_utc, id LIMIT 1"),
                        {A.S.MandantId, ANummer});
  // An empty number is refused even if a campaign row without a number exists.
  if (ANummer.isEmpty() || !q->Next())
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Kampagne %1 gibt es nicht.").arg(ANummer.left(40)));
  return CrmZeile(*q);
}

// Partners that may not receive campaign mail: the latest e-mail consent was withdrawn, or the
// partner objected to direct advertising. Keys "T|number".
QSet<QString> CrmGesperrte(TDatenAufruf &A)
{
  QSet<QString> s;
  // The order runs from the oldest consent to the newest, and the loop depends on it: the last row
  // read for a partner decides.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT upper(coalesce(partner_type, '')), partner_number, granted FROM crm_einwilligungen"
                                       " WHERE tenant_id = ? AND is_deleted = 0 AND lower(coalesce(channel, '')) IN ('email', 'e-mail', 'mail')"
                                       " ORDER BY coalesce(granted_at_utc, ''), created_at_utc, id"),
                        {A.S.MandantId});
  QHash<QString, bool> letzte; // later rows overwrite earlier ones
  while (q->Next()) {
    // A consent without a partner type is kept under "*" and applies to any partner with that
    // number, which is why lookups test both keys.
    const QString typ = q->Text(0).isEmpty() ? QStringLiteral("*") : q->Text(0);
    // If an e-mail consent is granted in March and withdrawn in May, the May row overwrites the
    // other and the partner is blocked. A partner without such a row does not get into the set.
    // The objection to advertising is read from the partner row in CrmKampagneTeilnehmer.
    letzte.insert(typ + QLatin1Char('|') + q->Text(1), CrmWahr(q->Text(2)));
  }
  for (auto it = letzte.cbegin(); it != letzte.cend(); ++it)
    if (!it.value())
      s.insert(it.key());
  return s;
}

// The second test finds consents that were stored without a partner type.
bool CrmIstGesperrt(const QSet<QString> &AGesperrt, const QString &ATyp, const QString &ANummer)
{
  return AGesperrt.contains(ATyp + QLatin1Char('|') + ANummer) || AGesperrt.contains(QStringLiteral("*|") + ANummer);
}

// Rows per statement for AWerteJeZeile bound values a row (and AFest more once per statement),
// within the connection's limit of bound values.
int CrmZeilenJeAnweisung(TDatenbank &ADb, int AWerteJeZeile, int AFest = 0)
{
  // A new value of -1 makes sqlite3_limit report the limit and leave it as it is.
  const int grenze = sqlite3_limit(ADb.Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) - AFest;
  // With a limit of 32766, seven values a row and none fixed, this gives 4680 rows; with four a
  // row and three fixed it would be 8190 and is cut to 5000. At least one row is returned, and the
  // inner maximum avoids a division by zero.
  return std::clamp(grenze / std::max(AWerteJeZeile, 1), 1, 5000);
}

// "(?, …)" with AWerte places, AZeilen times.
QString CrmPlatzhalter(int AWerte, int AZeilen)
{
  // Two values and three rows give "(?, ?), (?, ?), (?, ?)", the form a VALUES list takes.
  QString zeile = QStringLiteral("(?");
  for (int i = 1; i < AWerte; ++i)
    zeile += QStringLiteral(", ?");
  zeile += QLatin1Char(')');
  QStringList l;
  l.reserve(AZeilen);
  for (int i = 0; i < AZeilen; ++i)
    l << zeile;
  return l.join(QStringLiteral(", "));
}

// Runs ASql (made by ASqlFuer for a number of rows) over AZeilen in as few statements as the bound
// values allow: rows AWerteJeZeile values each, then AFest once per statement. Tables of the
// full-text index write their pending index rows out per statement, so one statement per row
// left one index segment per row to write and merge.
void CrmStapelweise(TDatenbank &ADb, const QVector<QVariantList> &AZeilen, int AWerteJeZeile, const QVariantList &AFest,
                    const std::function<QString(int)> &ASqlFuer)
{
  // The fixed values take places as well, so they are subtracted before the rows are counted.
  const int je = CrmZeilenJeAnweisung(ADb, AWerteJeZeile, int(AFest.size()));
  // Prepared at the first full batch and used again for the following ones. The last, shorter
  // batch has different SQL and goes through ADb.Exec: 12000 rows at 5000 a statement make two
  // full runs and one of 2000.
  std::unique_ptr<TAbfrage> voll;
  for (int ab = 0; ab < AZeilen.size(); ab += je) {
    const int n = std::min<int>(je, int(AZeilen.size()) - ab);
    QVariantList w;
    w.reserve(n * AWerteJeZeile + AFest.size());
    for (int i = ab; i < ab + n; ++i)
      w += AZeilen[i];
    // The fixed values come last, so the text from ASqlFuer must have their places after those of
    // the rows.
    w += AFest;
    if (n == je) {
      if (!voll)
        voll = std::make_unique<TAbfrage>(ADb.Handle(), ASqlFuer(n));
      // SQLite refuses new values for a statement that has run until it is reset.
      voll->Reset();
      voll->BindAll(w);
      voll->Exec();
    } else {
      ADb.Exec(ASqlFuer(n), w);
    }
  }
}

// A plausibility test, not a full check of the address syntax: "a@b" passes. Requiring a single
// "@" and refusing blanks, commas, semicolons and angle brackets keeps out lists of addresses and
// forms such as "Name <a@b>". Empty text fails because it has no "@".
bool CrmAdresseGueltig(const QString &AAdresse)
{
  const QString e = AAdresse.trimmed();
  if (e.size() > 254 || e.count(QLatin1Char('@')) != 1 || e.startsWith(QLatin1Char('@')) || e.endsWith(QLatin1Char('@')))
    return false;
  for (const QChar c : e)
    if (c.unicode() < 33 || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('<') || c == QLatin1Char('>'))
      return false;
  return true;
}

// Plans in three steps: read the target group, earlier contacts, revenue and the plan so far; go
// through the partners and sort them into new, changed and unchanged; then write. Nothing is
// written before the partners have been read, so a target group that is refused leaves the plan as
// it was.
void CrmKampagneTeilnehmer(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  CrmRecht(A, QStringLiteral("crm"), "bearbeiten");
  const QString knr = CrmParam(A, "ANummer");
  const TCrmZeile k = CrmKampagne(A, knr);
  const TCrmZielgruppe z = CrmZielgruppeLesen(k.value(QStringLiteral("target_json")));
  const QSet<QString> gesperrt = CrmGesperrte(A);
  const QString jetzt = CrmUtcText(A.Jetzt);

  // Last contact per partner (only when the definition asks for it) and revenue since the date.
  QHash<QString, QString> letzterKontakt;
  // A negative number means that the condition is not set. Activities count whether done or not,
  // with their done, start or creation time, in this order.
  if (z.KeinKontaktTage >= 0) {
    auto q = A.Db.Abfrage(QStringLiteral("SELECT upper(coalesce(partner_type, '')), partner_number,"
                                         " MAX(coalesce(nullif(done_at_utc, ''), nullif(start_utc, ''), created_at_utc))"
                                         " FROM crm_aktivitaeten WHERE tenant_id = ? AND is_deleted = 0 GROUP BY 1, 2"),
                          {A.S.MandantId});
    while (q->Next())
      letzterKontakt.insert(q->Text(0) + QLatin1Char('|') + q->Text(1), q->Text(2));
  }
  // With 90 days this is the moment 90 days ago. The calculation runs in 64 bits, since the
  // permitted 100000 days in milliseconds do not fit into an int.
  const QString kontaktGrenze = CrmUtcText(A.Jetzt - int64_t(std::max(z.KeinKontaktTage, 0)) * 24 * 3600 * 1000);
  QHash<QString, double> umsatz;
  // Invoices add and credit notes subtract, whatever sign a credit note is stored with. Customers
  // without documents are absent from the map and read as 0, so they count as below a positive
  // limit.
  if (z.MitUmsatzUnter) {
    QString sql = QStringLiteral("SELECT address_number, SUM(CASE upper(document_type) WHEN 'R' THEN CAST(net AS REAL)"
                                 " ELSE -abs(CAST(net AS REAL)) END) FROM belege WHERE tenant_id = ? AND is_deleted = 0"
                                 " AND upper(document_type) IN ('R', 'G')");
    QVariantList p{A.S.MandantId};
    if (!z.UmsatzSeit.isEmpty()) {
      sql += QStringLiteral(" AND document_date >= ?");
      p << z.UmsatzSeit;
    }
    auto q = A.Db.Abfrage(sql + QStringLiteral(" GROUP BY 1"), p);
    while (q->Next())
      umsatz.insert(q->Text(0), CrmZahl(q->Text(1)));
  }

  // The plan so far: sent rows stay and are not planned twice; the others are compared with the
  // new plan, so planning again writes only what changed (every row written also updates the
  // search index).
  struct TCrmPlanZeile {
    QString Id, Status, Email, Name;
  };
  // Rows not sent yet, by "T|number". The partner loop takes out each one it meets again, so what
  // is left at the end belongs to nobody in the new plan.
  QHash<QString, TCrmPlanZeile> bisher;
  QSet<QString> schonGesendet;
  {
    auto q = A.Db.Abfrage(QStringLiteral("SELECT upper(coalesce(partner_type, '')), partner_number, id, lower(coalesce(status, '')),"
                                         " coalesce(email, ''), coalesce(partner_name, '') FROM crm_kampagnen_teilnehmer"
                                         " WHERE tenant_id = ? AND campaign_number = ? AND is_deleted = 0"),
                          {A.S.MandantId, knr});
    while (q->Next()) {
      const QString k = q->Text(0) + QLatin1Char('|') + q->Text(1);
      // Sent rows go into their own set, and so they are neither compared nor changed.
      if (q->Text(3) == QLatin1String("gesendet"))
        schonGesendet.insert(k);
      else
        bisher.insert(k, {q->Text(2), q->Text(3), q->Text(4), q->Text(5)});
    }
  }
  // What the plan writes, collected first and written at the end.
  struct TCrmNeuerTeilnehmer {
    QString Id, Typ, Nummer, Name, Email, Status;
  };
  QVector<TCrmNeuerTeilnehmer> neue;
  QVector<QVariantList> geaendert;
  // The first count is the sum of the other three. Partners who already got the campaign are in
  // none of them.
  int teilnehmer = 0, geplant = 0, gesperrtAnz = 0, ohneEmail = 0;
  // Partnerart may hold several letters, as in "KI". Letters other than these three have no
  // effect.
  for (const QChar c : QStringLiteral("KIL")) {
    if (!z.Partnerart.contains(c))
      continue;
    const TCrmPartnerArt art = CrmPartnerArt(QString(c));
    // Not each partner table has the advertising column; an empty constant takes its place so that
    // the flag can be read at position 5 for all three. Partners without a number are left out,
    // since a participant row could not name them.
    QString sql = QStringLiteral("SELECT %1, company, first_name, name, email, %2 FROM %3 WHERE tenant_id = ? AND is_deleted = 0"
                                 " AND coalesce(%1, '') <> '' AND NOT (%4)")
                      .arg(Quote(art.Spalte),
                           ModulSchema(art.Modul)->EigeneSpalten.contains(QStringLiteral("gdpr_direct_no_advertising"))
                               ? QStringLiteral("gdpr_direct_no_advertising")
                               : QStringLiteral("''"),
                           Quote(art.Modul), CrmWahrSql(QStringLiteral("is_inactive")));
    QVariantList p{A.S.MandantId};
    // An empty criterion adds neither SQL nor a value, so it restricts nothing and the bound
    // values stay in step.
    const auto bedingung = [&](const QString &AWert, const QString &ASql) {
      if (!AWert.isEmpty()) {
        sql += ASql;
        p << AWert;
      }
    };
    // Postal codes are compared as text. From "20000" to "39999" takes in "25746" but not "BS1
    // 4DJ", as letters sort after digits. The upper bound excludes blank codes itself, because
    // empty text would lie below any limit.
    bedingung(z.PlzVon, QStringLiteral(" AND coalesce(zip, '') >= ?"));
    bedingung(z.PlzBis, QStringLiteral(" AND coalesce(zip, '') <> '' AND zip <= ?"));
    bedingung(z.Land, QStringLiteral(" AND upper(coalesce(country, '')) = ?"));
    bedingung(z.Kundengruppe, QStringLiteral(" AND lower(coalesce(customer_group, '')) = lower(?)"));
    bedingung(z.Vertreter, QStringLiteral(" AND lower(coalesce(sales_rep, '')) = lower(?)"));
    // No order asked for: the new rows are put in key order before they are written, and nothing
    // else depends on the order the partners come in (sorting them cost a sort of every row).
    auto q = A.Db.Abfrage(sql, p);
    while (q->Next()) {
      const QString nr = q->Text(0);
      const QString schluessel = art.Typ + QLatin1Char('|') + nr;
      if (z.KeinKontaktTage >= 0) {
        // An activity with the partner's type decides first; one stored without a type is used if
        // there is none. A partner with no contact at all stays in the group.
        const QString l = letzterKontakt.value(schluessel, letzterKontakt.value(QStringLiteral("|") + nr));
        if (!l.isEmpty() && l >= kontaktGrenze)
          continue;
      }
      // Prospects and suppliers have no revenue of their own: 0 is below any positive amount.
      if (z.MitUmsatzUnter && !(art.Typ == QLatin1String("K") ? umsatz.value(nr) < z.UmsatzUnter : 0 < z.UmsatzUnter))
        continue;
      if (schonGesendet.contains(schluessel))
        continue;
      ++teilnehmer;
      const QString email = q->Text(4).trimmed();
      QString status;
      // Tested before the address, so a blocked partner without an address counts as blocked.
      // Blocked partners get a row with that status, which shows why they receive nothing.
      if (CrmWahr(q->Text(5)) || gesperrt.contains(schluessel) || gesperrt.contains(QStringLiteral("*|") + nr)) {
        status = QStringLiteral("gesperrt");
        ++gesperrtAnz;
      } else if (!CrmAdresseGueltig(email)) {
        // Counted but not planned. The continue also skips the lookup in the old plan, so an
        // earlier row of this partner stays in bisher.
        ++ohneEmail;
        continue;
      } else {
        status = QStringLiteral("geplant");
        ++geplant;
      }
      const QString name = CrmPartnerName(q->Text(1), q->Text(2), q->Text(3));
      const auto alt = bisher.constFind(schluessel);
      if (alt != bisher.constEnd()) {
        // A copy, because the remove in the next line makes the iterator invalid.
        const TCrmPlanZeile a = *alt;
        bisher.remove(schluessel);
        // Planning a second time with the same data ends here for these partners and leaves their
        // row versions alone.
        if (a.Status == status && a.Email == email && a.Name == name)
          continue;
        // In the column order of the update's WITH clause further down: id, name, e-mail, status.
        geaendert.append({a.Id, name, email, status});
        continue;
      }
      neue.append({NeueId(), art.Typ, nr, name, email, status});
    }
  }
  // New rows first, then the changed ones, then the planned rows of partners that no longer
  // belong to the group; every value bound.
  // The new rows' search-index key rows are written together after them; their texts, the bulk of
  // the cost, follow before the next search or when the server is idle (see TSuchindexStapel).
  {
    // In key order the rows append to the primary-key and index B-trees. The order is sorted,
    // not the rows (six strings each), by the ids' first eight characters packed into two
    // integers (the ids are random, so these nearly always decide), the whole ids on a tie.
    struct TFolge {
      quint64 Vorn, Danach;
      int Pos;
    };
    // Packs four UTF-16 units into 64 bits with the first character on top, so comparing the
    // numbers equals comparing the texts: "3b8e" becomes 0x0033006200380065. Places beyond the end
    // count as 0, which sorts a shorter id first.
    const auto packen = [](const QString &AId, qsizetype AAb) {
      quint64 k = 0;
      for (qsizetype i = AAb; i < AAb + 4; ++i)
        k = (k << 16) | (i < AId.size() ? AId.at(i).unicode() : 0u);
      return k;
    };
    std::vector<TFolge> schluessel;
    schluessel.reserve(neue.size());
    for (int i = 0; i < int(neue.size()); ++i)
      schluessel.push_back({packen(neue[i].Id, 0), packen(neue[i].Id, 4), i});
    std::sort(schluessel.begin(), schluessel.end(), [&](const TFolge &a, const TFolge &b) {
      if (a.Vorn != b.Vorn)
        return a.Vorn < b.Vorn;
      if (a.Danach != b.Danach)
        return a.Danach < b.Danach;
      return neue[a.Pos].Id < neue[b.Pos].Id;
    });
    // Positions in neue, in the order in which the rows are to be written.
    std::vector<int> folge;
    folge.reserve(schluessel.size());
    for (const TFolge &f : schluessel)
      folge.push_back(f.Pos);
    TSuchindexStapel index(A.Db, *ModulSchema(QStringLiteral("crm_kampagnen_teilnehmer")), {}, TSuchindexStapel::TArt::Spaeter);
    // A hundred rows per statement: each statement keeps its own undo copy of every page it
    // changes, so single rows cost more, while statements of thousands of rows take longer to
    // prepare than to run. Every value bound; the values all rows share (tenant, time, user,
    // campaign) once per statement as ?1 to ?4, each row's own six after them.
    constexpr int kJe = 100;
    // Both numbers are tied to the text below: the places ?1 to ?4 and the six values bound for a
    // row. A new column means changing the constant, the text and the binding together.
    constexpr int kFest = 4, kEigene = 6;
    const auto sqlFuer = [](int AZeilen) {
      QStringList zeilen;
      zeilen.reserve(AZeilen);
      for (int i = 0; i < AZeilen; ++i) {
        // First place of row i: the first row uses ?5 to ?10, the second ?11 to ?16, and the
        // hundredth ends at ?604. The binding further down repeats this formula.
        const int b = kFest + 1 + i * kEigene;
        zeilen << QStringLiteral("(?%1, ?1, ?2, ?3, ?2, ?3, ?4, ?%2, ?%3, ?%4, ?%5, ?%6, 1, 0)")
                      .arg(b).arg(b + 1).arg(b + 2).arg(b + 3).arg(b + 4).arg(b + 5);
      }
      return QStringLiteral("INSERT INTO crm_kampagnen_teilnehmer (id, tenant_id, created_at_utc, created_by, updated_at_utc, updated_by,"
                            " campaign_number, partner_type, partner_number, partner_name, email, status, row_version, is_deleted)"
                            " VALUES %1")
          .arg(zeilen.join(QStringLiteral(", ")));
    };
    // Holds the statement for a full hundred rows. With 250 rows it runs twice, and the last 50
    // get a statement of their own.
    std::unique_ptr<TAbfrage> voll;
    // The rows go to the index writer, so the index's triggers need not run for them.
    std::optional<TSuchindexOhneTrigger> ohneTrigger(std::in_place, A.Db, QStringLiteral("crm_kampagnen_teilnehmer"));
    for (qsizetype ab = 0; ab < qsizetype(folge.size()); ab += kJe) {
      const int n = int(std::min<qsizetype>(kJe, qsizetype(folge.size()) - ab));
      std::unique_ptr<TAbfrage> rest;
      TAbfrage *q;
      if (n == kJe) {
        if (!voll)
          voll = std::make_unique<TAbfrage>(A.Db.Handle(), sqlFuer(n));
        q = voll.get();
      } else {
        rest = std::make_unique<TAbfrage>(A.Db.Handle(), sqlFuer(n));
        q = rest.get();
      }
      // Needed for the reused statement, which has already run; a fresh one is not harmed by it.
      q->Reset();
      q->BindText(1, A.S.MandantId).BindText(2, jetzt).BindText(3, A.S.Login).BindText(4, knr);
      for (int i = 0; i < n; ++i) {
        const TCrmNeuerTeilnehmer &t = neue[folge[ab + i]];
        const int b = kFest + 1 + i * kEigene;
        q->BindText(b, t.Id).BindText(b + 1, t.Typ).BindText(b + 2, t.Nummer).BindText(b + 3, t.Name);
        q->BindText(b + 4, t.Email).BindText(b + 5, t.Status);
        // The index writer is given the id of each row that goes into the statement, in the same
        // order.
        index.Neu(t.Id);
      }
      q->Exec();
    }
    // Held in an optional so that it can be ended at this point, before the index writer finishes
    // and before the statements below, whose rows are not handed to that writer.
    ohneTrigger.reset();
    index.Abschliessen();
  }
  // The rows' values fill the WITH clause, and time, user and tenant follow, matching the order of
  // the places in the text. Joining by id lets one statement give each row its own values.
  CrmStapelweise(A.Db, geaendert, 4, {jetzt, A.S.Login, A.S.MandantId}, [](int AZeilen) {
    return QStringLiteral("WITH neu (id, partner_name, email, status) AS (VALUES %1)"
                          " UPDATE crm_kampagnen_teilnehmer SET row_version = row_version + 1, updated_at_utc = ?, updated_by = ?,"
                          " partner_name = neu.partner_name, email = neu.email, status = neu.status FROM neu"
                          " WHERE neu.id = crm_kampagnen_teilnehmer.id AND crm_kampagnen_teilnehmer.tenant_id = ?")
        .arg(CrmPlatzhalter(4, AZeilen));
  });
  QVector<QVariantList> weg;
  weg.reserve(bisher.size());
  // What the loop above did not take out: partners outside the group now, blocked or not, and
  // those whose address is no longer usable.
  for (const TCrmPlanZeile &a : std::as_const(bisher))
    weg.append({a.Id});
  CrmStapelweise(A.Db, weg, 1, {A.S.MandantId}, [](int AZeilen) {
    return QStringLiteral("DELETE FROM crm_kampagnen_teilnehmer WHERE id IN (%1) AND tenant_id = ?")
        .arg(CrmPlatzhalter(AZeilen, 1));
  });
  CrmAntwort(A, TJson{{"teilnehmer", teilnehmer}, {"geplant", geplant}, {"gesperrt", gesperrtAnz}, {"ohneEmail", ohneEmail}});
}

void CrmAusgangTabelle(TDatenbank &ADb)
{
  // The outbox the document output writes to as well (same columns).
  ADb.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_ausgang (id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, beleg_id TEXT NOT NULL,"
                          " format INTEGER NOT NULL, an TEXT NOT NULL, betreff TEXT NOT NULL, text TEXT NOT NULL,"
                          " erstellt_am_utc TEXT NOT NULL, erstellt_von TEXT NOT NULL, status TEXT NOT NULL)"));
}

// Sends no mail itself; it leaves one row with status "wartet" in the outbox for each valid
// recipient. Only participants with status "geplant" are taken and each leaves that state here, so
// a second call does not write their mails again.
void CrmKampagneSenden(TDatenAufruf &A)
{
  CrmTabellen(A.Db);
  CrmRecht(A, QStringLiteral("crm"), "kampagne_senden");
  const QString knr = CrmParam(A, "ANummer");
  const TCrmZeile k = CrmKampagne(A, knr);
  // The campaign's name serves as subject when no subject is set.
  const QString betreff = k.value(QStringLiteral("subject")).trimmed().isEmpty() ? k.value(QStringLiteral("name")).trimmed()
                                                                                   : k.value(QStringLiteral("subject")).trimmed();
  // Refused because the subject becomes a mail header, where a line break could start a further
  // header. The check comes before anything is written.
  if (betreff.contains(QLatin1Char('\r')) || betreff.contains(QLatin1Char('\n')))
    throw EERPUngueltigeAnfrage(QStringLiteral("Der Betreff der Kampagne darf keinen Zeilenumbruch enthalten."));
  CrmAusgangTabelle(A.Db);
  // Consents are checked again: one withdrawn since the list was made stops the mail.
  const QSet<QString> gesperrt = CrmGesperrte(A);
  const QString jetzt = CrmUtcText(A.Jetzt);
  auto q = A.Db.Abfrage(QStringLiteral("SELECT id, upper(coalesce(partner_type, '')), partner_number, email FROM crm_kampagnen_teilnehmer"
                                       " WHERE tenant_id = ? AND is_deleted = 0 AND campaign_number = ? AND lower(coalesce(status, '')) = 'geplant'"
                                       " ORDER BY partner_type, partner_number"),
                        {A.S.MandantId, knr});
  struct TSendung {
    QString Id, Typ, Nr, Email;
  };
  // The result is read to its end before anything is written, since the updates below change the
  // very status the query selects by.
  QVector<TSendung> liste;
  while (q->Next())
    liste.append({q->Text(0), q->Text(1), q->Text(2), q->Text(3).trimmed()});
  int gesendet = 0, gesperrtAnz = 0, fehler = 0;
  QString letzterFehler;
  // The outbox rows and the participants' new states, written in few statements at the end.
  QVector<QVariantList> ausgang, stati;
  const QString text = k.value(QStringLiteral("body_html"));
  for (const TSendung &s : liste) {
    QString status;
    // Blocking is tested first, then the address again, as it stands in the row now. Both cases
    // end with a status of their own and do not stop the rest of the mailing.
    if (CrmIstGesperrt(gesperrt, s.Typ, s.Nr)) {
      status = QStringLiteral("gesperrt");
      ++gesperrtAnz;
    } else if (!CrmAdresseGueltig(s.Email)) {
      status = QStringLiteral("fehler");
      ++fehler;
      letzterFehler = QStringLiteral("\"%1\" ist keine E-Mail-Adresse.").arg(s.Email.left(80));
    } else {
      // In the order of the first seven columns of the insert below; the other three are
      // constants.
      ausgang.append({NeueId(), A.S.MandantId, s.Email, betreff, text, jetzt, A.S.Login});
      status = QStringLiteral("gesendet");
      ++gesendet;
    }
    // The sending time is filled for sent rows and the detail for failed ones. Both are written in
    // any case, so older content does not remain.
    stati.append({s.Id, status, status == QLatin1String("gesendet") ? jetzt : QString(),
                  status == QLatin1String("fehler") ? letzterFehler : QString()});
  }
  CrmStapelweise(A.Db, ausgang, 7, {}, [](int AZeilen) {
    // The end of each row, "?)", is extended by the three constant values, which is why beleg_id,
    // format and status come last in the column list. The places inside a row are followed by a
    // comma and do not match.
    return QStringLiteral("INSERT INTO kiv_ausgang (id, tenant_id, an, betreff, text, erstellt_am_utc, erstellt_von, beleg_id, format, status)"
                          " VALUES %1")
        .arg(CrmPlatzhalter(7, AZeilen).replace(QStringLiteral("?)"), QStringLiteral("?, '', 0, 'wartet')")));
  });
  CrmStapelweise(A.Db, stati, 4, {jetzt, A.S.Login, A.S.MandantId}, [](int AZeilen) {
    return QStringLiteral("WITH neu (id, status, gesendet, detail) AS (VALUES %1)"
                          " UPDATE crm_kampagnen_teilnehmer SET row_version = row_version + 1, updated_at_utc = ?, updated_by = ?,"
                          " status = neu.status, sent_at_utc = neu.gesendet, detail = neu.detail FROM neu"
                          " WHERE neu.id = crm_kampagnen_teilnehmer.id AND crm_kampagnen_teilnehmer.tenant_id = ?")
        .arg(CrmPlatzhalter(4, AZeilen));
  });
  // The count grows over several mailings: 120 sent before and 30 now give 150. An empty cell
  // counts as 0.
  const qlonglong bisher = k.value(QStringLiteral("sent_count")).toLongLong();
  CrmZeileAendern(A, QStringLiteral("crm_kampagnen"), k.value(QStringLiteral("id")),
                  {{QStringLiteral("status"), QStringLiteral("gesendet")},
                   {QStringLiteral("sent_at_utc"), jetzt},
                   {QStringLiteral("sent_count"), QString::number(bisher + gesendet)}});
  CrmAntwort(A, TJson{{"gesendet", gesendet}, {"gesperrt", gesperrtAnz}, {"fehler", fehler}, {"letzterFehler", CrmU8(letzterFehler)}});
}

} // namespace

// --- readers of outside JSON ------------------------------------------------------------------

TCrmZielgruppe CrmZielgruppeLesen(const QString &AJson)
{
  TCrmZielgruppe z;
  if (AJson.trimmed().isEmpty())
    return z;
  // Tested before parsing, so deep nesting is refused before the parser has to follow it.
  if (!JsonTiefeZulaessig(QStringView(AJson)))
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Zielgruppe ist zu tief verschachtelt."));
  const std::optional<TJson> j = JsonTryParse(AJson);
  if (!j || !j->is_object())
    throw EERPUngueltigeAnfrage(QStringLiteral("Die Zielgruppe der Kampagne ist kein JSON-Objekt."));
  // Missing, null, list and object all give empty text, which means that the condition is not set.
  // Other values are turned into text, so days may be given as 90 or "90".
  const auto text = [&](const char *AName) {
    const auto it = j->find(AName);
    return it == j->end() || it->is_null() || it->is_structured() ? QString() : JsonValueText(*it).trimmed().left(200);
  };
  const QString art = text("partnerart").toUpper();
  z.Partnerart = art.isEmpty() ? QStringLiteral("K") : art;
  z.PlzVon = text("plz_von");
  z.PlzBis = text("plz_bis");
  z.Land = text("land").toUpper();
  z.Kundengruppe = text("kundengruppe");
  z.Vertreter = text("vertreter");
  const QString tage = text("kein_kontakt_tage");
  if (!tage.isEmpty()) {
    bool ok = false;
    const int n = tage.toInt(&ok);
    // Zero is allowed and differs from a missing value: it turns the condition on with the present
    // moment as its limit.
    if (!ok || n < 0 || n > 100000)
      throw EERPUngueltigeAnfrage(QStringLiteral("\"kein_kontakt_tage\" erwartet eine Anzahl Tage."));
    z.KeinKontaktTage = n;
  }
  const QString seit = text("umsatz_seit");
  if (!seit.isEmpty()) {
    const QDate d = seit.size() == 10 ? QDate::fromString(seit, QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!d.isValid())
      throw EERPUngueltigeAnfrage(QStringLiteral("\"umsatz_seit\" erwartet ein Datum der Form JJJJ-MM-TT."));
    z.UmsatzSeit = d.toString(Qt::ISODate);
  }
  const QString unter = text("umsatz_unter");
  if (!unter.isEmpty()) {
    bool ok = false;
    // Takes the form with a decimal point. "1.000,50" is refused here, although CrmZahl would read
    // it in a cell.
    const double d = unter.toDouble(&ok);
    if (!ok || !std::isfinite(d))
      throw EERPUngueltigeAnfrage(QStringLiteral("\"umsatz_unter\" ist keine Zahl."));
    // A flag of its own, because 0 is a valid limit and could not mark an unset one.
    z.MitUmsatzUnter = true;
    z.UmsatzUnter = d;
  }
  return z;
}

TCrmZeitstrahlFilter CrmZeitstrahlFilterLesen(const QString &AJson)
{
  // Blank text means no filter: all kinds and no search text.
  TCrmZeitstrahlFilter f;
  if (AJson.trimmed().isEmpty())
    return f;
  if (!JsonTiefeZulaessig(QStringView(AJson)))
    throw EERPUngueltigeAnfrage(QStringLiteral("Der Filter des Zeitstrahls ist zu tief verschachtelt."));
  const std::optional<TJson> j = JsonTryParse(AJson);
  if (!j || !j->is_object())
    throw EERPUngueltigeAnfrage(QStringLiteral("Der Filter des Zeitstrahls ist kein JSON-Objekt."));
  const auto arten = j->find("arten");
  // Entries that are not strings, are blank or occur twice are passed over: [" Email", "email", 3]
  // gives one kind, "email". The cap of 50 limits the places in the SQL, and the lower case
  // matches the comparison there.
  if (arten != j->end() && arten->is_array())
    for (const TJson &a : *arten)
      if (a.is_string() && f.Arten.size() < 50) {
        const QString s = Utf8ToQString(a.get<std::string>()).trimmed().toLower().left(40);
        if (!s.isEmpty() && !f.Arten.contains(s))
          f.Arten << s;
      }
  // Something other than a string is ignored and leaves the search empty.
  const auto suche = j->find("suche");
  if (suche != j->end() && suche->is_string())
    f.Suche = Utf8ToQString(suche->get<std::string>()).trimmed().left(200);
  return f;
}

// To be run on a writable connection before the handlers read on one where CrmTabellen returns at
// once.
void CrmVorbereiten(TDatenAufruf &A) { CrmTabellen(A.Db); }

void CrmRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren)
{
  // The two texts are the service and method names under which a call finds its handler, so they
  // have to match what clients send.
  ARegistrieren("CRMService", "Partnerakte", CrmPartnerakte);
  ARegistrieren("CRMService", "Zeitstrahl", CrmZeitstrahl);
  ARegistrieren("CRMService", "InteressentUmwandeln", CrmInteressentUmwandeln);
  ARegistrieren("CRMService", "MailsZuordnenBestand", CrmMailsZuordnenBestand);
  ARegistrieren("CRMService", "ChancePhase", CrmChancePhase);
  ARegistrieren("CRMService", "ChanceAngebotVerknuepfen", CrmChanceAngebotVerknuepfen);
  ARegistrieren("CRMService", "KampagneTeilnehmer", CrmKampagneTeilnehmer);
  ARegistrieren("CRMService", "KampagneSenden", CrmKampagneSenden);
  ARegistrieren("CRMService", "Wiedervorlagen", CrmWiedervorlagen);
  ARegistrieren("CRMService", "PipelineSumme", CrmPipelineSumme);
  ARegistrieren("CRMService", "ZuletztZugeordnet", CrmZuletztZugeordnet);
  ARegistrieren("CRMService", "Kalender", CrmKalender);
  ARegistrieren("CRMService", "PartnerWahl", CrmPartnerWahl);
}

// --- demo rows --------------------------------------------------------------------------------

namespace {

// Namespace of the sample ids. Another value would give the same sample rows new ids.
const QUuid kCrmIdRaum(QStringLiteral("3b8e0f52-9d1a-5c47-8e26-7a4c1d9b2f60"));

// Hashes text such as "crm_phasen/1", so a sample row gets the same id on each run.
QString CrmBeispielId(const char *AModul, int ANummer)
{
  return QUuid::createUuidV5(kCrmIdRaum, QStringLiteral("%1/%2").arg(QLatin1String(AModul)).arg(ANummer)).toString(QUuid::WithoutBraces);
}

// Moves the day and replaces the time by a full hour: from 2026-03-10 15:20, two days back at 9
// gives "2026-03-08T09:00:00Z". The Z is right only for a UTC time, which the caller sees to.
QString CrmVersetzt(const QDateTime &AJetzt, int ATage, int AStunde)
{
  QDateTime d = AJetzt.addDays(ATage);
  d.setTime(QTime(AStunde, 0));
  return d.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

} // namespace

// Writes rows that refer to each other by their codes and numbers, so a changed stage code or
// partner number has to be changed wherever it is used. Dates are offsets from AJetzt, which keeps
// the overdue and upcoming cases valid on whatever day this runs.
TCrmBeispielAnzahl CrmBeispieldatenAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &AJetzt)
{
  TCrmBeispielAnzahl r;
  // A time that cannot be read is replaced by the current one as the base of the offsets.
  QDateTime jetzt = QDateTime::fromString(AJetzt, Qt::ISODateWithMs);
  if (!jetzt.isValid())
    jetzt = QDateTime::currentDateTimeUtc();
  jetzt = jetzt.toUTC();
  const QString von = QStringLiteral("init");
  // The number passed here becomes part of the id, so it must differ for each row of a table.
  const auto rein = [&](const char *AModul, int ANr, const QVector<QPair<QString, QString>> &AWerte) {
    CrmEinfuegen(ADb, QLatin1String(AModul), CrmBeispielId(AModul, ANr), AMandantId, von, AJetzt, AWerte);
  };
  struct TPhase {
    const char *Code, *Name;
    int Wahrscheinlichkeit;
    bool Gewonnen, Verloren;
    const char *Farbe;
  };
  // The codes are the ones the opportunities below use as stage_code. The closing stages carry 100
  // and 0 percent, the values CrmChancePhase sets as well.
  const TPhase phasen[] = {{"neu", "Neu", 10, false, false, "#90A4AE"},
                           {"qualifiziert", "Qualifiziert", 25, false, false, "#42A5F5"},
                           {"angebot", "Angebot", 50, false, false, "#7E57C2"},
                           {"verhandlung", "Verhandlung", 75, false, false, "#FFA726"},
                           {"gewonnen", "Gewonnen", 100, true, false, "#2E7D32"},
                           {"verloren", "Verloren", 0, false, true, "#C62828"}};
  for (const TPhase &p : phasen)
    rein("crm_phasen", ++r.Phasen,
         {{QStringLiteral("code"), QLatin1String(p.Code)},
          {QStringLiteral("name"), QString::fromUtf8(p.Name)},
          {QStringLiteral("sort"), QString::number(r.Phasen * 10)},
          {QStringLiteral("probability"), QString::number(p.Wahrscheinlichkeit)},
          {QStringLiteral("is_won"), p.Gewonnen ? QStringLiteral("1") : QStringLiteral("0")},
          {QStringLiteral("is_lost"), p.Verloren ? QStringLiteral("1") : QStringLiteral("0")},
          {QStringLiteral("color"), QLatin1String(p.Farbe)}});
  for (const auto &[code, name] : {std::pair{"preis", "Preis zu hoch"}, std::pair{"wettbewerb", "Wettbewerber gewählt"},
                                   std::pair{"kein_bedarf", "Kein Bedarf mehr"}, std::pair{"zeitpunkt", "Falscher Zeitpunkt"}})
    rein("crm_verlustgruende", ++r.Verlustgruende,
         {{QStringLiteral("code"), QLatin1String(code)}, {QStringLiteral("name"), QString::fromUtf8(name)},
          {QStringLiteral("sort"), QString::number(r.Verlustgruende * 10)}});
  int n = 0;
  for (const auto &[code, name, glyph, farbe] :
       {std::tuple{"anruf", "Anruf", "call", "#2E7D32"}, std::tuple{"termin", "Termin", "calendar_ltr", "#1565C0"},
        std::tuple{"besuch", "Besuch", "vehicle_car", "#6A1B9A"}, std::tuple{"aufgabe", "Aufgabe", "task_list_ltr", "#EF6C00"},
        std::tuple{"notiz", "Notiz", "note", "#546E7A"}})
    rein("crm_aktivitaetsarten", ++n,
         {{QStringLiteral("code"), QLatin1String(code)}, {QStringLiteral("name"), QString::fromUtf8(name)},
          {QStringLiteral("glyph"), QLatin1String(glyph)}, {QStringLiteral("color"), QLatin1String(farbe)},
          {QStringLiteral("sort"), QString::number(n * 10)}});

  // The prospect with two contacts.
  const QString inr = QLatin1String(kCrmBeispielInteressent);
  // Contacts, activities, mails and a consent below refer to this prospect by its number.
  rein("interessenten", 1,
       {{QStringLiteral("prospect_number"), inr},
        {QStringLiteral("company"), QStringLiteral("Nordlicht Solartechnik GmbH")},
        {QStringLiteral("street"), QStringLiteral("Am Deich 7")},
        {QStringLiteral("zip"), QStringLiteral("25746")},
        {QStringLiteral("city"), QStringLiteral("Heide")},
        {QStringLiteral("country"), QStringLiteral("DE")},
        {QStringLiteral("phone"), QStringLiteral("040 66969101")},
        {QStringLiteral("email"), QStringLiteral("info@nordlicht-solar.example.com")},
        {QStringLiteral("sales_rep"), QStringLiteral("admin")},
        {QStringLiteral("source"), QStringLiteral("Messe")}});
  // The default flag puts this contact at the top of the list in CrmPartnerakte.
  rein("kontaktadressen", 1,
       {{QStringLiteral("number"), QStringLiteral("AP90001")}, {QStringLiteral("prospect_number"), inr},
        {QStringLiteral("is_default"), QStringLiteral("1")},    {QStringLiteral("first_name"), QStringLiteral("Jana")},
        {QStringLiteral("name"), QStringLiteral("Petersen")},  {QStringLiteral("job_function"), QStringLiteral("Einkauf")},
        {QStringLiteral("mobile"), QStringLiteral("040 66969102")},
        {QStringLiteral("email"), QStringLiteral("j.petersen@nordlicht-solar.example.com")}});
  rein("kontaktadressen", 2,
       {{QStringLiteral("number"), QStringLiteral("AP90002")}, {QStringLiteral("prospect_number"), inr},
        {QStringLiteral("first_name"), QStringLiteral("Ole")},  {QStringLiteral("name"), QStringLiteral("Hansen")},
        {QStringLiteral("job_function"), QStringLiteral("Geschäftsführung")},
        {QStringLiteral("phone"), QStringLiteral("040 66969103")},
        {QStringLiteral("email"), QStringLiteral("o.hansen@nordlicht-solar.example.com")}});

  // Activities: an overdue follow-up, an appointment today, a call done last week, a task next
  // week, all for the prospect; a follow-up of the second owner with a customer.
  struct TAkt {
    const char *Art, *Betreff, *Typ, *Nr, *Name, *Owner;
    int StartTag, StartStunde, FaelligTag;
    bool Erledigt;
  };
  // The value 999 marks a missing date; other values are days from now. The first row is due two
  // days ago and not done, so it shows as overdue; the second starts today at 14 and has no due
  // time.
  const TAkt akt[] = {{"anruf", "Rückruf wegen Speicherangebot", "I", kCrmBeispielInteressent, "Nordlicht Solartechnik GmbH", "admin", 999, 0, -2, false},
                      {"termin", "Vor-Ort-Termin Dachbegehung", "I", kCrmBeispielInteressent, "Nordlicht Solartechnik GmbH", "admin", 0, 14, 999, false},
                      {"anruf", "Erstgespräch Messe", "I", kCrmBeispielInteressent, "Nordlicht Solartechnik GmbH", "admin", -6, 10, 999, true},
                      {"aufgabe", "Angebot kalkulieren", "I", kCrmBeispielInteressent, "Nordlicht Solartechnik GmbH", "admin", 999, 0, 5, false},
                      {"notiz", "Jahresgespräch vorbereiten", "K", "10001", "", "vertrieb", 999, 0, 3, false}};
  for (const TAkt &a : akt) {
    ++r.Aktivitaeten;
    QVector<QPair<QString, QString>> w{{QStringLiteral("activity_number"), QStringLiteral("AK%1").arg(900000 + r.Aktivitaeten)},
                                       {QStringLiteral("kind"), QLatin1String(a.Art)},
                                       {QStringLiteral("subject"), QString::fromUtf8(a.Betreff)},
                                       {QStringLiteral("partner_type"), QLatin1String(a.Typ)},
                                       {QStringLiteral("partner_number"), QLatin1String(a.Nr)},
                                       {QStringLiteral("partner_name"), QString::fromUtf8(a.Name)},
                                       {QStringLiteral("owner_login"), QLatin1String(a.Owner)},
                                       {QStringLiteral("done"), a.Erledigt ? QStringLiteral("1") : QStringLiteral("0")}};
    // An appointment lasts one hour, so the start hour has to stay below 23.
    if (a.StartTag != 999) {
      w.append({QStringLiteral("start_utc"), CrmVersetzt(jetzt, a.StartTag, a.StartStunde)});
      w.append({QStringLiteral("end_utc"), CrmVersetzt(jetzt, a.StartTag, a.StartStunde + 1)});
    }
    if (a.FaelligTag != 999)
      w.append({QStringLiteral("due_at_utc"), CrmVersetzt(jetzt, a.FaelligTag, 9)});
    // The done time equals the end of the appointment: the call six days ago at 10 is done at 11.
    // This relies on done rows having a start.
    if (a.Erledigt)
      w.append({QStringLiteral("done_at_utc"), CrmVersetzt(jetzt, a.StartTag, a.StartStunde + 1)});
    rein("crm_aktivitaeten", r.Aktivitaeten, w);
  }

  // Opportunities of two owners; one won ten days ago.
  struct TChance {
    const char *Titel, *Typ, *Nr, *Name, *Phase, *Owner, *Status;
    int Betrag, Prozent, Prio, AbschlussTag;
  };
  // The numbers are revenue, probability, priority and days until the expected close. The third
  // opportunity is still open with a closing date of yesterday.
  const TChance chancen[] = {
      {"PV-Anlage 30 kWp mit Speicher", "I", kCrmBeispielInteressent, "Nordlicht Solartechnik GmbH", "angebot", "admin", "offen", 48000, 50, 3, 30},
      {"Wartungsvertrag 2027", "K", "10001", "", "qualifiziert", "admin", "offen", 6500, 25, 1, 60},
      {"Erweiterung Lagerhalle", "K", "10002", "", "verhandlung", "admin", "offen", 12000, 75, 2, -1},
      {"Schulungspaket", "K", "10003", "", "neu", "vertrieb", "offen", 3200, 10, 0, 90},
      {"Rahmenvertrag Ersatzteile", "K", "10004", "", "angebot", "vertrieb", "offen", 21000, 50, 2, 45},
      {"Messestand-Ausstattung", "K", "10005", "", "gewonnen", "vertrieb", "gewonnen", 9000, 100, 1, -10}};
  for (const TChance &c : chancen) {
    ++r.Chancen;
    QVector<QPair<QString, QString>> w{{QStringLiteral("opportunity_number"), QStringLiteral("VC%1").arg(90000 + r.Chancen)},
                                       {QStringLiteral("title"), QString::fromUtf8(c.Titel)},
                                       {QStringLiteral("partner_type"), QLatin1String(c.Typ)},
                                       {QStringLiteral("partner_number"), QLatin1String(c.Nr)},
                                       {QStringLiteral("partner_name"), QString::fromUtf8(c.Name)},
                                       {QStringLiteral("stage_code"), QLatin1String(c.Phase)},
                                       {QStringLiteral("probability"), QString::number(c.Prozent)},
                                       {QStringLiteral("expected_revenue"), QString::number(c.Betrag)},
                                       {QStringLiteral("currency"), QStringLiteral("EUR")},
                                       {QStringLiteral("expected_close_date"), jetzt.date().addDays(c.AbschlussTag).toString(Qt::ISODate)},
                                       {QStringLiteral("owner_login"), QLatin1String(c.Owner)},
                                       {QStringLiteral("status"), QLatin1String(c.Status)},
                                       {QStringLiteral("priority"), QString::number(c.Prio)}};
    // Only a closed opportunity has a closing time; here that is the one won ten days ago, at 12.
    if (QLatin1String(c.Status) == QLatin1String("gewonnen"))
      w.append({QStringLiteral("closed_at_utc"), CrmVersetzt(jetzt, c.AbschlussTag, 12)});
    rein("crm_chancen", r.Chancen, w);
  }

  // Mails: two assigned to the prospect, one from a contact's address still unassigned.
  struct TMail {
    const char *Betreff, *VonName, *Von, *Text;
    int Tag;
    bool Zugeordnet;
  };
  const TMail mails[] = {
      {"Anfrage Photovoltaik für Hallendach", "Jana Petersen", "j.petersen@nordlicht-solar.example.com",
       "Guten Tag, wir interessieren uns für eine PV-Anlage auf unserem Hallendach.", -8, true},
      {"Unterlagen Dachstatik", "Ole Hansen", "o.hansen@nordlicht-solar.example.com", "Anbei die Statik des Hallendachs.", -2, true},
      {"Rückfrage Liefertermin", "Ole Hansen", "o.hansen@nordlicht-solar.example.com", "Wann könnten Sie frühestens liefern?", -1, false}};
  for (const TMail &m : mails) {
    ++r.Mails;
    QVector<QPair<QString, QString>> w{{QStringLiteral("subject"), QString::fromUtf8(m.Betreff)},
                                       {QStringLiteral("from_name"), QString::fromUtf8(m.VonName)},
                                       {QStringLiteral("from_address"), QLatin1String(m.Von)},
                                       {QStringLiteral("received_at_utc"), CrmVersetzt(jetzt, m.Tag, 8)},
                                       {QStringLiteral("body_text"), QString::fromUtf8(m.Text)},
                                       {QStringLiteral("status"), QStringLiteral("neu")}};
    // The partner number is what makes a mail count as assigned in CrmZuletztZugeordnet. The
    // assignment lies one hour after the receipt at 8.
    if (m.Zugeordnet)
      w << QPair<QString, QString>{QStringLiteral("partner_type"), QStringLiteral("I")}
        << QPair<QString, QString>{QStringLiteral("partner_number"), inr}
        << QPair<QString, QString>{QStringLiteral("partner_name"), QStringLiteral("Nordlicht Solartechnik GmbH")}
        << QPair<QString, QString>{QStringLiteral("assigned_how"), QStringLiteral("adresse")}
        << QPair<QString, QString>{QStringLiteral("assigned_at_utc"), CrmVersetzt(jetzt, m.Tag, 9)};
    rein("posteingang", r.Mails, w);
  }

  // A campaign for customers and prospects of the postal regions 2 and 3, and consents.
  rein("crm_kampagnen", 1,
       {{QStringLiteral("campaign_number"), QStringLiteral("KA9001")},
        {QStringLiteral("name"), QStringLiteral("Frühjahrsaktion Wartung")},
        {QStringLiteral("channel"), QStringLiteral("email")},
        {QStringLiteral("status"), QStringLiteral("entwurf")},
        {QStringLiteral("subject"), QStringLiteral("Wartung zum Frühjahrspreis")},
        {QStringLiteral("owner_login"), QStringLiteral("admin")},
        {QStringLiteral("target_json"), QStringLiteral(R"({"partnerart":"KI","plz_von":"20000","plz_bis":"39999"})")},
        {QStringLiteral("body_html"), QStringLiteral("<p>Jetzt Wartungstermin sichern.</p>")}});
  struct TEinw {
    const char *Typ, *Nr, *Kanal;
    bool Erteilt;
  };
  // Customer 10002 withdrew the e-mail consent and so lands in CrmGesperrte. The telephone consent
  // of 10001 is a different channel and has no effect there.
  for (const TEinw &e : {TEinw{"I", kCrmBeispielInteressent, "email", true}, TEinw{"K", "10001", "email", true},
                         TEinw{"K", "10002", "email", false}, TEinw{"K", "10001", "telefon", true}})
    rein("crm_einwilligungen", ++r.Einwilligungen,
         {{QStringLiteral("partner_type"), QLatin1String(e.Typ)},
          {QStringLiteral("partner_number"), QLatin1String(e.Nr)},
          {QStringLiteral("channel"), QLatin1String(e.Kanal)},
          {QStringLiteral("granted"), e.Erteilt ? QStringLiteral("1") : QStringLiteral("0")},
          {QStringLiteral("granted_at_utc"), CrmVersetzt(jetzt, -30, 10)},
          {QStringLiteral("source"), QStringLiteral("Formular")}});
  return r;
}

} // namespace kivServer
