/*
 * Serves the BelegService calls that create a follow-up document from an existing one by stored
 * transfer rules, and that list, save and reset those rules. The handlers registered at the end
 * check a right first, then read their parameters and answer one JSON value. A rule is split over
 * two tables joined by tenant and upper-case code: one row with name, types and active flag, and
 * one with the JSON body. Preview and transfer load document and rule through the same helpers, so
 * their proposals agree. The transfer writes in a fixed order: new header, new positions,
 * remaining open quantities of the source positions, sums, source header, and last the two chain
 * rows, which need the finished documents.
 */
#include "kivServer.Belege.h"

#include "kivServer.Datenbank.h"

#include "core/uERPBelegfluss.h"
#include "platform/rtl/Json.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <map>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

namespace kivServer {

namespace {

using TZeile = QHash<QString, QString>; // column -> text of one stored row

const QString kBelegeTabelle = QStringLiteral("belege");
const QString kPositionenTabelle = QStringLiteral("belegpositionen");

// Does not return, which lets callers use a value right after the check that refuses its absence,
// as RegelFinden does with l.first() and QuellBeleg with *b.
[[noreturn]] void BelegeUngueltig(const QString &AText) { throw EERPUngueltigeAnfrage(AText); }

// Throws when the right is missing. Handlers call it before anything else, because even a reading
// call can write: loading the rules creates a tenant's defaults.
void BelegeRecht(const TDatenAufruf &A, const char *AModul, const char *AAktion)
{
  if (!RechtEnthalten(A.S.Rechte, QLatin1String(AModul), QLatin1String(AAktion)))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:%2").arg(QLatin1String(AModul), QLatin1String(AAktion)));
}

void BelegeAntwort(TDatenAufruf &A, const TJson &AWert)
{
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), ERPBelegJsonText(AWert));
}

std::string BelegeU8(const QString &AText) { return QStringToUtf8(AText); }

// A quantity as stored and sent: "." as decimal separator, the shortest form ("2.5", "3").
QString BelegeMengeText(double AWert)
{
  // Six decimals are written first and then shortened: 2.5 becomes "2.500000" and then "2.5". The
  // decimal point stops the loop, so 100 goes from "100.000000" to "100." and keeps its own zeros.
  QString t = QString::number(AWert, 'f', 6);
  while (t.endsWith(QLatin1Char('0')))
    t.chop(1);
  if (t.endsWith(QLatin1Char('.')))
    t.chop(1);
  // A tiny negative value such as -0.0000001 rounds to "-0.000000" and would be left as "-0".
  return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

// A stored number; empty or unreadable counts as 0.
double BelegeZahl(const QString &AText) { return TERPJsonLesen::Zahl(AText); }

// A quantity from a request: refused when it is no number, not finite or negative.
double BelegeMengeLesen(const QString &AText, const QString &APosition)
{
  QString t = AText.trimmed();
  // Lets "2,5" count as 2.5. Thousands separators are not supported: "1.234,5" turns into
  // "1.234.5" and is refused.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(d))
    BelegeUngueltig(QStringLiteral("Position %1: die Menge \"%2\" ist keine Zahl.").arg(APosition.left(40), AText.left(40)));
  if (d < 0)
    BelegeUngueltig(QStringLiteral("Position %1: die Menge darf nicht negativ sein.").arg(APosition.left(40)));
  return d;
}

QStringList BelegeSpalten(const QString &ATabelle)
{
  // An unknown table gives an empty list, so BelegeSpalte finds no column in it and does not fail.
  const TModulSchema *s = ModulSchema(ATabelle);
  return s ? s->EigeneSpalten : QStringList();
}

// The catalogue column of ATabelle spelled AFeld (ignoring case); empty for an unknown or a
// system column.
QString BelegeSpalte(const QString &ATabelle, const QString &AFeld)
{
  // Built once per table: lower-case name -> column as stored (system columns left out).
  static QHash<QString, QHash<QString, QString>> karten;
  static std::mutex m;
  // The map is shared by all callers in the process. The lock covers both filling it and the
  // lookup below, and the result leaves as a copy, so nothing refers to the map once the lock is
  // released.
  std::lock_guard<std::mutex> l(m);
  auto it = karten.find(ATabelle);
  if (it == karten.end()) {
    QHash<QString, QString> k;
    for (const QString &s : BelegeSpalten(ATabelle))
      if (!IstSystemSpalte(s))
        k.insert(s.toLower(), s);
    it = karten.insert(ATabelle, k);
  }
  return it->value(AFeld.toLower());
}

TZeile BelegeZeileAus(TAbfrage &AQ)
{
  // The query must stand on a row, so callers come here only after Next() returned true.
  TZeile z;
  for (int i = 0; i < AQ.ColumnCount(); ++i)
    z.insert(AQ.ColumnName(i), AQ.Text(i));
  return z;
}

std::optional<TZeile> BelegLesen(TDatenAufruf &A, const QString &AId)
{
  // A document of another tenant or one marked deleted gives the same empty result as an unknown
  // id, so callers cannot tell these cases apart.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM belege WHERE id = ? AND tenant_id = ? AND is_deleted = 0"), {AId, A.S.MandantId});
  if (!q->Next())
    return std::nullopt;
  return BelegeZeileAus(*q);
}

// Positions of a document in their order: position number (numerically), then insertion.
QVector<TZeile> PositionenLesen(TDatenAufruf &A, const QString &ABelegId)
{
  QVector<TZeile> l;
  // Without the cast the text "10" would sort before "9". Uebernehmen stores indexes into this
  // list and sorts by them, so this order also decides the order of the new positions.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM belegpositionen WHERE document_id = ? AND tenant_id = ? AND is_deleted = 0"
                                       " ORDER BY CAST(pos_number AS REAL), rowid"),
                        {ABelegId, A.S.MandantId});
  while (q->Next())
    l << BelegeZeileAus(*q);
  return l;
}

// The system columns of a fresh, final record followed by AWerte: names and values.
void BelegeNeueZeile(TDatenAufruf &A, const QString &AId, const QVector<QPair<QString, QString>> &AWerte, const QString &AJetzt,
                     QStringList &ANamen, QVariantList &AListe)
{
  // These names and the values below are matched by place only: whoever adds a column here must
  // add its value at the same position in AListe. The time comes from the caller so that a batch
  // of rows can share one timestamp.
  ANamen = QStringList{QStringLiteral("id"), QStringLiteral("tenant_id"), QStringLiteral("row_version"), QStringLiteral("is_deleted"),
                       QStringLiteral("created_at_utc"), QStringLiteral("created_by"), QStringLiteral("updated_at_utc"),
                       QStringLiteral("updated_by"), QStringLiteral("is_draft")};
  AListe = QVariantList{AId, A.S.MandantId, 1, 0, AJetzt, A.S.Login, AJetzt, A.S.Login, 0};
  for (const auto &p : AWerte) {
    ANamen << p.first;
    AListe << p.second;
  }
}

QString BelegeSpaltenListe(const QStringList &ANamen)
{
  QStringList spalten;
  for (const QString &n : ANamen)
    spalten << Quote(n);
  return spalten.join(QStringLiteral(", "));
}

// "(?, ?, …)" for ASpalten columns, AZeilen times.
QString BelegePlatzhalter(int ASpalten, int AZeilen)
{
  // For 2 columns and 3 rows the result is "(?, ?), (?, ?), (?, ?)". The values are then bound row
  // after row in one flat list.
  QString zeile = QStringLiteral("(");
  for (int i = 0; i < ASpalten; ++i)
    zeile += i ? QStringLiteral(", ?") : QStringLiteral("?");
  zeile += QLatin1Char(')');
  QStringList l;
  for (int i = 0; i < AZeilen; ++i)
    l << zeile;
  return l.join(QStringLiteral(", "));
}

// Inserts one row of a module table with the system columns of a fresh, final record.
void BelegeEinfuegen(TDatenAufruf &A, const QString &ATabelle, const QString &AId, const QVector<QPair<QString, QString>> &AWerte)
{
  QStringList namen;
  QVariantList w;
  BelegeNeueZeile(A, AId, AWerte, JetztUtc(), namen, w);
  A.Db.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(Quote(ATabelle), BelegeSpaltenListe(namen), BelegePlatzhalter(namen.size(), 1)),
            w);
}

// Many rows of one table written with few statements, in the order they came. Each statement
// that writes a table of the full-text index writes the index's pending rows out when it starts,
// so a thousand single-row statements left a thousand index segments to merge; a statement of
// many rows leaves one.
class TBelegeStapel {
public:
  // Holds only a reference to ADb, which must outlive the object. Nothing is written on
  // destruction: the caller has to finish with Schreiben(), or the rows still collected are lost.
  TBelegeStapel(TDatenbank &ADb, const QString &ATabelle) : FDb(ADb), FTabelle(ATabelle) {}
  void Zeile(const QStringList &ANamen, const QVariantList &AWerte)
  {
    // Rows in one statement must share their column list. When it changes, the rows collected so
    // far are written under the old names first, and the prepared statement built for those names
    // is dropped.
    if (ANamen != FNamen) {
      Schreiben();
      FNamen = ANamen;
      FVoll.reset();
    }
    FZeilen.append(AWerte);
  }
  void Schreiben()
  {
    const int spalten = int(FNamen.size());
    if (FZeilen.isEmpty() || spalten == 0)
      return;
    // The value -1 only reads the current limit on bound parameters and does not change it.
    const int grenze = sqlite3_limit(FDb.Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // With a limit of 999 and 30 columns this gives 33 rows per statement; with 32766 it would be
    // 1092 and is cut to 250. The lower bound of 1 matters because a step of 0 would keep the loop
    // below from ending.
    const int jeAnweisung = std::clamp(grenze / spalten, 1, 250);
    for (int ab = 0; ab < FZeilen.size(); ab += jeAnweisung) {
      const int n = std::min<int>(jeAnweisung, int(FZeilen.size()) - ab);
      QVariantList w;
      w.reserve(n * spalten);
      for (int i = ab; i < ab + n; ++i)
        w += FZeilen[i];
      const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(Quote(FTabelle), BelegeSpaltenListe(FNamen), BelegePlatzhalter(spalten, n));
      // Full batches have the same text and reuse one prepared statement; a shorter remainder
      // needs its own. 600 rows at 250 per statement run the prepared one twice and then a
      // separate one with 100 rows.
      if (n == jeAnweisung) {
        if (!FVoll)
          FVoll = FDb.Abfrage(sql);
        // SQLite refuses new bindings on a statement that has run and was not reset, so this must
        // come before BindAll.
        FVoll->Reset();
        FVoll->BindAll(w);
        FVoll->Exec();
      } else {
        FDb.Exec(sql, w);
      }
    }
    FZeilen.clear();
  }

private:
  TDatenbank &FDb;
  QString FTabelle;
  QStringList FNamen;
  // Rows waiting to be written; their values follow the order of FNamen.
  QVector<QVariantList> FZeilen;
  // Prepared INSERT for one full batch, made when first needed and valid only as long as FNamen
  // stays the same.
  std::unique_ptr<TAbfrage> FVoll;
};

// ---------------------------------------------------------------------------------------------
// Rules

void RegelTabelleAnlegen(TDatenAufruf &A)
{
  // The primary key on tenant and code is what the ON CONFLICT clause in RegelZeileSchreiben
  // relies on to replace a body instead of adding a second one.
  A.Db.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kiv_belegregeln (tenant_id TEXT NOT NULL, code TEXT NOT NULL,"
                           " regel TEXT NOT NULL, PRIMARY KEY (tenant_id, code))"));
}

QString RegelName(const QString &AQuelle, const QString &AZiel)
{
  return ERPBelegartName(AQuelle) + QStringLiteral(" -> ") + ERPBelegartName(AZiel);
}

void RegelZeileSchreiben(TDatenAufruf &A, const QString &ACode, const QString &AName, const QString &AQuelle, const QString &AZiel,
                         bool AAktiv, int ASort, const TJson &ARegel)
{
  // ACode must arrive in upper case: it is compared with upper(code) here, stored unchanged with
  // the body below, and joined to upper(r.code) when the rules are read. If several live rows
  // share the code, the oldest one is updated.
  const auto id = A.Db.Wert(QStringLiteral("SELECT id FROM beleguebernahme_regeln WHERE tenant_id = ? AND is_deleted = 0"
                                           " AND upper(code) = ? ORDER BY created_at_utc LIMIT 1"),
                            {A.S.MandantId, ACode});
  const QString aktiv = AAktiv ? QStringLiteral("1") : QStringLiteral("0");
  if (id) {
    // The sort value is left alone on purpose of order: ASort counts only for a new row, so saving
    // or resetting a rule does not move it in the list.
    A.Db.Exec(QStringLiteral("UPDATE beleguebernahme_regeln SET name = ?, source_type = ?, target_type = ?, is_active = ?,"
                             " row_version = row_version + 1, updated_at_utc = ?, updated_by = ? WHERE id = ?"),
              {AName, AQuelle, AZiel, aktiv, JetztUtc(), A.S.Login, *id});
  } else {
    BelegeEinfuegen(A, QStringLiteral("beleguebernahme_regeln"), NeueId(),
                    {{QStringLiteral("code"), ACode},
                     {QStringLiteral("name"), AName},
                     {QStringLiteral("source_type"), AQuelle},
                     {QStringLiteral("target_type"), AZiel},
                     {QStringLiteral("is_active"), aktiv},
                     {QStringLiteral("sort"), QString::number(ASort)}});
  }
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_belegregeln (tenant_id, code, regel) VALUES (?, ?, ?)"
                           " ON CONFLICT(tenant_id, code) DO UPDATE SET regel = excluded.regel"),
            {A.S.MandantId, ACode, ERPBelegJsonText(ARegel)});
}

// The default rules of every follow-up pair of the type table, in table order.
void RegelnSaeen(TDatenAufruf &A)
{
  // An entry with letter X and the follow-up list "Y,Z" gives the rules X-Y with sort 10 and X-Z
  // with sort 20, and the numbering runs on over the next entries. Existing rules of these pairs
  // are overwritten, since RegelZeileSchreiben updates a row it finds.
  int sort = 0;
  for (const TERPBelegArt &art : ERPBelegArten()) {
    const QString quelle(art.Buchstabe);
    const QString folge = QString::fromLatin1(art.Folgebelege);
    if (folge.isEmpty())
      continue;
    for (const QString &ziel : folge.split(QLatin1Char(','))) {
      sort += 10;
      RegelZeileSchreiben(A, quelle + QLatin1Char('-') + ziel, RegelName(quelle, ziel), quelle, ziel, true, sort,
                          ERPStandardRegelJson(quelle, ziel));
    }
  }
}

// The tenant's rules exist once anything asks for them, and the document definitions with them.
void RegelnSicherstellen(TDatenAufruf &A)
{
  BelegartenSicherstellen(A.Db, A.S.MandantId, A.S.Login);
  // Must come before seeding, which writes bodies into this table, and before RegelnLesen, which
  // joins it.
  RegelTabelleAnlegen(A);
  // The query does not look at is_deleted, so rows merely marked deleted still count. A tenant
  // that removed its rules this way does not get the defaults back until they are reset.
  if (!A.Db.Wert(QStringLiteral("SELECT 1 FROM beleguebernahme_regeln WHERE tenant_id = ? LIMIT 1"), {A.S.MandantId}))
    RegelnSaeen(A);
}

// One rule as RegelnLesen delivers it: code and both types in upper case, and a body that is a
// JSON object even when none was stored.
struct TRegel {
  QString Code, Name, Quelle, Ziel;
  bool Aktiv = true;
  TJson Koerper;
};

QVector<TRegel> RegelnLesen(TDatenAufruf &A, const QString &ACode = QString())
{
  RegelnSicherstellen(A);
  QVector<TRegel> l;
  // The left join keeps a rule whose body row is missing; its body column is then NULL and is
  // replaced by the default further down. The "? = ''" term lifts the code filter, and a given
  // ACode must be in upper case.
  auto q = A.Db.Abfrage(QStringLiteral("SELECT r.code, r.name, r.source_type, r.target_type, r.is_active, k.regel"
                                       " FROM beleguebernahme_regeln r LEFT JOIN kiv_belegregeln k"
                                       " ON k.tenant_id = r.tenant_id AND k.code = upper(r.code)"
                                       " WHERE r.tenant_id = ? AND r.is_deleted = 0 AND (? = '' OR upper(r.code) = ?)"
                                       " ORDER BY CAST(r.sort AS INTEGER), r.code"),
                        {A.S.MandantId, ACode, ACode});
  while (q->Next()) {
    TRegel r;
    r.Code = q->Text(0).toUpper();
    r.Name = q->Text(1);
    r.Quelle = q->Text(2).toUpper();
    r.Ziel = q->Text(3).toUpper();
    const QString aktiv = q->Text(4).trimmed();
    // Only "0", "nein" and "false" switch a rule off. Anything else counts as active, an empty
    // field included.
    r.Aktiv = !(aktiv == QLatin1String("0") || aktiv.compare(QLatin1String("nein"), Qt::CaseInsensitive) == 0 ||
                aktiv.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    const std::optional<TJson> k = q->IsNull(5) ? std::nullopt : JsonTryParse(q->Text(5));
    // A row written through the data service without a body gets the pair's default.
    r.Koerper = k && k->is_object() ? *k : ERPStandardRegelJson(r.Quelle, r.Ziel);
    l << r;
  }
  return l;
}

TRegel RegelFinden(TDatenAufruf &A, const QString &ACode)
{
  const QString code = ACode.trimmed().toUpper();
  // An empty code must not reach RegelnLesen, where it means "no filter": the first rule of the
  // whole list would then be taken for the one asked for.
  const QVector<TRegel> l = code.isEmpty() ? QVector<TRegel>() : RegelnLesen(A, code);
  if (l.isEmpty())
    BelegeUngueltig(QStringLiteral("Die Übernahmeregel \"%1\" gibt es nicht.").arg(ACode.left(40)));
  return l.first();
}

TJson RegelEintrag(const TRegel &R)
{
  return TJson{{"code", BelegeU8(R.Code)},         {"name", BelegeU8(R.Name)},
               {"quelle", BelegeU8(R.Quelle)},     {"ziel", BelegeU8(R.Ziel)},
               {"quellename", BelegeU8(ERPBelegartName(R.Quelle))}, {"zielname", BelegeU8(ERPBelegartName(R.Ziel))},
               {"aktiv", R.Aktiv},                 {"regel", R.Koerper}};
}

QString Jtext(const TJson &AObjekt, const char *AName, const QString &ADefault = QString())
{
  return TERPJsonLesen::Text(AObjekt, AName, ADefault);
}

const TJson &Jobjekt(const TJson &AObjekt, const char *AName)
{
  // Stands in for a member that is missing or no object, so callers can read nested options
  // without checks. The returned reference points either here or into AObjekt, which therefore has
  // to live as long as the result is used.
  static const TJson leer = TJson::object();
  const auto it = AObjekt.is_object() ? AObjekt.find(AName) : AObjekt.end();
  return AObjekt.is_object() && it != AObjekt.end() && it->is_object() ? *it : leer;
}

const TJson &Jarray(const TJson &AObjekt, const char *AName)
{
  // Works like Jobjekt, for lists: a missing member reads as an empty list and the loops over it
  // simply do nothing.
  static const TJson leer = TJson::array();
  const auto it = AObjekt.is_object() ? AObjekt.find(AName) : AObjekt.end();
  return AObjekt.is_object() && it != AObjekt.end() && it->is_array() ? *it : leer;
}

QSet<QString> ArtCodes(const QStringList &AVokabular)
{
  QSet<QString> s;
  // Keeps the part before the "=", so "x=Text" gives "x". For an entry without "=", indexOf
  // returns -1 and left(-1) keeps the whole entry.
  for (const QString &e : AVokabular)
    s.insert(e.left(e.indexOf(QLatin1Char('='))));
  return s;
}

// Checks a list of field rules against a table and a vocabulary; the list as it is kept.
TJson FeldRegelnPruefen(const TJson &AListe, const QString &ATabelle, const QSet<QString> &AArten)
{
  // Builds a new list, so members other than "feld", "art" and "wert" are dropped, while the order
  // stays because a later entry overrides an earlier one. A single bad entry refuses the whole
  // rule.
  TJson l = TJson::array();
  for (const TJson &e : AListe) {
    if (!e.is_object())
      BelegeUngueltig(QStringLiteral("Eine Feldregel ist kein Objekt."));
    const QString feld = Jtext(e, "feld").trimmed();
    const QString spalte = BelegeSpalte(ATabelle, feld);
    if (spalte.isEmpty())
      BelegeUngueltig(QStringLiteral("Feld \"%1\" gibt es in %2 nicht.").arg(feld.left(80), ATabelle));
    const QString art = Jtext(e, "art", QStringLiteral("kopieren")).trimmed().toLower();
    if (!AArten.contains(art))
      BelegeUngueltig(QStringLiteral("Die Übernahmeart \"%1\" gibt es für %2 nicht.").arg(art.left(40), ATabelle));
    // The column is kept in the catalogue's spelling, not the request's, so "NAME" and "name" are
    // stored alike.
    TJson r{{"feld", BelegeU8(spalte)}, {"art", BelegeU8(art)}};
    const QString wert = Jtext(e, "wert");
    // A blank value is left out of the stored entry. For the action "wert" it reads back as empty
    // text, so the column is then written empty.
    if (!wert.trimmed().isEmpty())
      r["wert"] = BelegeU8(wert.left(4000));
    l.push_back(std::move(r));
  }
  return l;
}

bool WahlAus(const QString &AWert, std::initializer_list<const char *> AErlaubt)
{
  for (const char *e : AErlaubt)
    if (AWert == QLatin1String(e))
      return true;
  return false;
}

// The rule body as it is stored: every member checked and written in the format's key order.
TJson RegelPruefen(const TJson &ARegel, const QString &AQuelle, const QString &AZiel)
{
  if (!ARegel.is_object())
    BelegeUngueltig(QStringLiteral("Die Regel ist kein JSON-Objekt."));
  const TJson &p = Jobjekt(ARegel, "positionen");
  const TJson &o = Jobjekt(ARegel, "optionen");
  TJson r = TJson::object();
  // The pair is taken from the rule code, so a body that names other types cannot contradict the
  // code it is stored under.
  r["quelle"] = BelegeU8(AQuelle);
  r["ziel"] = BelegeU8(AZiel);
  r["kopf"] = FeldRegelnPruefen(Jarray(ARegel, "kopf"), kBelegeTabelle, ArtCodes(ERPKopfRegelArten()));
  // A missing choice gets its default and is written out with it, whereas an unknown one is
  // refused below. Texts are compared in lower case, so "Voll" passes and is stored as "voll".
  const QString modus = Jtext(p, "mengenmodus", QStringLiteral("offen")).trimmed().toLower();
  const QString preise = Jtext(p, "preise", QStringLiteral("quelle")).trimmed().toLower();
  const QString datum = Jtext(o, "datum", QStringLiteral("heute")).trimmed().toLower();
  if (!WahlAus(modus, {"offen", "voll"}))
    BelegeUngueltig(QStringLiteral("Mengenmodus \"%1\" gibt es nicht.").arg(modus.left(40)));
  if (!WahlAus(preise, {"quelle", "artikel"}))
    BelegeUngueltig(QStringLiteral("Preise \"%1\" gibt es nicht.").arg(preise.left(40)));
  if (!WahlAus(datum, {"heute", "quelle"}))
    BelegeUngueltig(QStringLiteral("Belegdatum \"%1\" gibt es nicht.").arg(datum.left(40)));
  TJson pos = TJson::object();
  pos["uebernehmen"] = TERPJsonLesen::Bool(p, "uebernehmen", true);
  pos["mengenmodus"] = BelegeU8(modus);
  // Stored as free text, cut to 200 characters. TypGewaehlt splits it at the commas later and
  // ignores spaces and case.
  pos["zeilentypen"] = BelegeU8(Jtext(p, "zeilentypen", QStringLiteral("A,H,G,K,T,Z,E")).left(200));
  pos["bezugszeile"] = TERPJsonLesen::Bool(p, "bezugszeile", true);
  pos["preise"] = BelegeU8(preise);
  pos["felder"] = FeldRegelnPruefen(Jarray(p, "felder"), kPositionenTabelle, ArtCodes(ERPPositionsRegelArten()));
  r["positionen"] = std::move(pos);
  TJson opt = TJson::object();
  opt["vorgaenger_erledigen"] = TERPJsonLesen::Bool(o, "vorgaenger_erledigen", true);
  opt["texte"] = TERPJsonLesen::Bool(o, "texte", true);
  opt["nachfragen"] = TERPJsonLesen::Bool(o, "nachfragen", true);
  opt["datum"] = BelegeU8(datum);
  opt["status_ziel"] = BelegeU8(Jtext(o, "status_ziel").left(80));
  opt["zielbeleg_oeffnen"] = TERPJsonLesen::Bool(o, "zielbeleg_oeffnen", true);
  r["optionen"] = std::move(opt);
  // Stored for a server that runs scripts; this one never does.
  r["skript"] = BelegeU8(Jtext(ARegel, "skript").left(100000));
  return r;
}

// "Q-Z" with two known type letters; the two letters.
std::pair<QString, QString> CodeZerlegen(const QString &ACode)
{
  const QString c = ACode.trimmed().toUpper();
  TERPBelegartInfo i;
  // The info in i is not used; only the fact that both letters are known counts. " a-b " becomes
  // "A-B" first, so the result has the upper case that RegelZeileSchreiben depends on.
  if (c.size() != 3 || c.at(1) != QLatin1Char('-') || !ERPBelegartFinden(c.left(1), i) || !ERPBelegartFinden(c.right(1), i))
    BelegeUngueltig(QStringLiteral("Der Regelcode \"%1\" ist keine Belegartenkombination (Quelle-Ziel).").arg(ACode.left(40)));
  return {c.left(1), c.right(1)};
}

TJson JsonParameter(TDatenAufruf &A, const char *AName)
{
  const QString text = A.Anfrage.ReadString(QLatin1String(AName));
  const std::optional<TERPJsonLesen> j = TERPJsonLesen::Lesen(text);
  if (!j)
    BelegeUngueltig(QStringLiteral("Parameter \"%1\" ist kein lesbares JSON.").arg(QLatin1String(AName)));
  // Returns a copy of the root, because the reader is local and ends here. Any JSON type passes,
  // so callers that need an object check for it themselves.
  return j->Wurzel();
}

void Regeln(TDatenAufruf &A)
{
  BelegeRecht(A, "belege", "ansehen");
  TJson l = TJson::array();
  // Inactive rules are listed too, with their flag, while ZielBelegarten offers only the active
  // ones.
  for (const TRegel &r : RegelnLesen(A))
    l.push_back(RegelEintrag(r));
  BelegeAntwort(A, l);
}

void RegelSpeichern(TDatenAufruf &A)
{
  BelegeRecht(A, "belegfluss", "bearbeiten");
  // Code and body are checked in full before the first write below, so a refused request leaves
  // the stored rules unchanged.
  const auto [quelle, ziel] = CodeZerlegen(A.Anfrage.ReadString(QStringLiteral("ACode")));
  const TJson regel = RegelPruefen(JsonParameter(A, "ARegelJson"), quelle, ziel);
  QString name = A.Anfrage.ReadString(QStringLiteral("AName")).trimmed().left(200);
  if (name.isEmpty())
    name = RegelName(quelle, ziel);
  RegelnSicherstellen(A);
  // Puts a new rule at the end: with 120 as the highest sort value it gets 130. For a rule that
  // already exists the number is computed but not used.
  const int sort = int(A.Db.Wert(QStringLiteral("SELECT COALESCE(MAX(CAST(sort AS INTEGER)), 0) + 10 FROM beleguebernahme_regeln"
                                                " WHERE tenant_id = ?"),
                                 {A.S.MandantId})
                           .value_or(QStringLiteral("10"))
                           .toInt());
  RegelZeileSchreiben(A, quelle + QLatin1Char('-') + ziel, name, quelle, ziel, A.Anfrage.ReadBoolean(QStringLiteral("AAktiv")), sort,
                      regel);
  BelegeAntwort(A, TJson{{"ok", true}, {"code", BelegeU8(quelle + QLatin1Char('-') + ziel)}});
}

void RegelVorgabe(TDatenAufruf &A)
{
  BelegeRecht(A, "belege", "ansehen");
  const auto [quelle, ziel] = CodeZerlegen(A.Anfrage.ReadString(QStringLiteral("ACode")));
  // Answers the built-in default of the pair; the tenant's own stored rule is neither read nor
  // changed.
  BelegeAntwort(A, ERPStandardRegelJson(quelle, ziel));
}

void RegelnZuruecksetzen(TDatenAufruf &A)
{
  BelegeRecht(A, "belegfluss", "bearbeiten");
  // The default pairs get their default rule back (active, default name); rules of other pairs
  // that the tenant made stay as they are.
  RegelnSicherstellen(A);
  // Live rows are updated in place and keep their id and sort value. A default pair whose row was
  // marked deleted is not found by the lookup and gets a new row.
  RegelnSaeen(A);
  BelegeAntwort(A, TJson{{"ok", true}});
}

void ZielBelegarten(TDatenAufruf &A)
{
  BelegeRecht(A, "belege", "ansehen");
  const QString quelle = A.Anfrage.ReadString(QStringLiteral("AQuellTyp")).trimmed().toUpper();
  TJson l = TJson::array();
  // An empty or unknown source type matches no rule and gives an empty list, not an error.
  for (const TRegel &r : RegelnLesen(A))
    if (r.Aktiv && r.Quelle == quelle)
      l.push_back(TJson{{"code", BelegeU8(r.Code)}, {"name", BelegeU8(r.Name)}, {"zielname", BelegeU8(ERPBelegartName(r.Ziel))}});
  BelegeAntwort(A, l);
}

// ---------------------------------------------------------------------------------------------
// Transfer

bool HatMenge(const QString &AZeilenTyp)
{
  const QString t = AZeilenTyp.trimmed().toUpper();
  // Only K, T and Z lines carry no quantity; an unknown letter counts as a line with one. Lines
  // without quantity are left out of the open totals and can be transferred again at any time.
  return !(t == QLatin1String("K") || t == QLatin1String("T") || t == QLatin1String("Z"));
}

QString ZeilenTyp(const TZeile &P)
{
  const QString t = P.value(QStringLiteral("line_type")).trimmed().toUpper();
  // A position without a type is treated as "A", so it has a quantity and is taken by rules that
  // list that letter.
  return t.isEmpty() ? QStringLiteral("A") : t;
}

bool TypGewaehlt(const QString &AZeilentypen, const QString &ATyp)
{
  for (const QString &t : AZeilentypen.split(QLatin1Char(',')))
    if (t.trimmed().compare(ATyp, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

double Offen(const TZeile &P)
{
  // Empty and "0" differ here: an empty field means nothing was recorded yet, so the full quantity
  // is open. With quantity 10, an empty field gives 10, "4" gives 4, and "0" or a negative number
  // gives 0.
  const QString o = P.value(QStringLiteral("transfer_open_qty")).trimmed();
  return std::max(0.0, BelegeZahl(o.isEmpty() ? P.value(QStringLiteral("quantity")) : o));
}

TRegel AktiveRegel(TDatenAufruf &A, const TZeile &ABeleg)
{
  const TRegel r = RegelFinden(A, A.Anfrage.ReadString(QStringLiteral("ARegelCode")));
  // Preview and transfer both pass through here, so a rule switched off between the two calls is
  // refused at the transfer as well.
  if (!r.Aktiv)
    BelegeUngueltig(QStringLiteral("Die Übernahmeregel \"%1\" ist nicht aktiv.").arg(r.Code));
  if (r.Quelle.compare(ABeleg.value(QStringLiteral("document_type")).trimmed(), Qt::CaseInsensitive) != 0)
    BelegeUngueltig(QStringLiteral("Die Übernahmeregel \"%1\" gilt nicht für Belege der Art \"%2\".")
                        .arg(r.Code, ABeleg.value(QStringLiteral("document_type")).left(8)));
  return r;
}

TZeile QuellBeleg(TDatenAufruf &A)
{
  const std::optional<TZeile> b = BelegLesen(A, A.Anfrage.ReadString(QStringLiteral("ABelegId")).trimmed());
  if (!b)
    BelegeUngueltig(QStringLiteral("Den Beleg gibt es nicht."));
  return *b;
}

void UebernahmeVorschau(TDatenAufruf &A)
{
  BelegeRecht(A, "belege", "ansehen");
  const TZeile beleg = QuellBeleg(A);
  const TRegel r = AktiveRegel(A, beleg);
  // Both references point into r, or at the shared empty object, so r has to stay alive until the
  // answer is built.
  const TJson &p = Jobjekt(r.Koerper, "positionen");
  const TJson &o = Jobjekt(r.Koerper, "optionen");
  TJson quelle = TJson::object();
  quelle["id"] = BelegeU8(beleg.value(QStringLiteral("id")));
  quelle["belegart_name"] = BelegeU8(ERPBelegartName(r.Quelle));
  for (const char *k : {"document_type", "document_number", "display_name", "company", "name", "document_date", "net", "l_text1"})
    quelle[k] = BelegeU8(beleg.value(QLatin1String(k)));
  const QString waehrung = beleg.value(QStringLiteral("currency")).trimmed();
  quelle["currency"] = BelegeU8(waehrung.isEmpty() ? QStringLiteral("EUR") : waehrung);
  const bool voll = Jtext(p, "mengenmodus") == QLatin1String("voll");
  const QString typen = Jtext(p, "zeilentypen", QStringLiteral("A,H,G,K,T,Z,E"));
  TJson positionen = TJson::array();
  // With "uebernehmen" off the answer still has its header data and options, but an empty position
  // list.
  if (TERPJsonLesen::Bool(p, "uebernehmen", true))
    for (const TZeile &z : PositionenLesen(A, beleg.value(QStringLiteral("id")))) {
      if (!TypGewaehlt(typen, ZeilenTyp(z)))
        continue;
      const bool mitMenge = HatMenge(ZeilenTyp(z));
      TJson e = TJson::object();
      e["id"] = BelegeU8(z.value(QStringLiteral("id")));
      e["mit_menge"] = mitMenge;
      for (const char *k : {"pos_number", "pos_text", "line_type", "article_number", "description", "unit", "unit_price"})
        e[k] = BelegeU8(z.value(QLatin1String(k)));
      if (mitMenge) {
        const double gesamt = BelegeZahl(z.value(QStringLiteral("quantity")));
        e["quantity"] = BelegeU8(BelegeMengeText(gesamt));
        e["offen"] = BelegeU8(BelegeMengeText(Offen(z)));
        // For a quantity of 10 with 4 still open, the mode "voll" proposes 10 again and the other
        // mode proposes 4. Uebernehmen applies the same choice when the request brings no list.
        e["vorschlag"] = BelegeU8(BelegeMengeText(voll ? gesamt : Offen(z)));
      }
      positionen.push_back(std::move(e));
    }
  // A copy, since the flag added below belongs to the answer only and must not change the rule.
  TJson optionen = o;
  // The memo text is shown by the tenant's setting "Memo bei Übernahme anzeigen", for every rule.
  const QString memo = A.Db.Wert(QStringLiteral("SELECT transfer_show_memo FROM mandant WHERE id = ?"), {A.S.MandantId})
                           .value_or(QString())
                           .trimmed()
                           .toLower();
  optionen["memo_zeigen"] = WahlAus(memo, {"ja", "j", "1", "true", "wahr", "x"});
  BelegeAntwort(A, TJson{{"quelle", quelle},
                         {"code", BelegeU8(r.Code)},
                         {"zielname", BelegeU8(ERPBelegartName(r.Ziel))},
                         {"optionen", optionen},
                         {"positionen", positionen}});
}

QString HeuteText(const TDatenAufruf &A)
{
  // A time set in the call replaces the system clock. The day is the server's local one, so around
  // midnight it can differ from the day in the UTC timestamps.
  const qint64 ms = A.Jetzt ? A.Jetzt : QDateTime::currentMSecsSinceEpoch();
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Applies field rules in list order; a later entry for a column wins. AWert gives the value of
// the actions other than "kopieren", "leeren" and "wert" (nullopt: keep what is there).
struct TFeldRegel {
  QString Spalte, Art, Wert;
};

// A rule list resolved once for a transfer: columns as stored, actions in lower case. Rules are
// checked when stored; a column the catalogue dropped since is skipped.
QVector<TFeldRegel> RegelnAufloesen(const TJson &AListe, const QString &ATabelle)
{
  QVector<TFeldRegel> l;
  for (const TJson &e : AListe) {
    // Resolving the names here, once for each list, spares the locked catalogue lookup for the
    // same fields at each position of a large document.
    const QString spalte = BelegeSpalte(ATabelle, Jtext(e, "feld").trimmed());
    if (!spalte.isEmpty())
      l.append({spalte, Jtext(e, "art", QStringLiteral("kopieren")).trimmed().toLower(), Jtext(e, "wert")});
  }
  return l;
}

template <typename F>
void RegelnAnwenden(const QVector<TFeldRegel> &AListe, const TZeile &AQuelle, QMap<QString, QString> &AZiel, F &&AWert)
{
  for (const TFeldRegel &r : AListe) {
    if (r.Art == QLatin1String("kopieren"))
      AZiel[r.Spalte] = AQuelle.value(r.Spalte);
    else if (r.Art == QLatin1String("leeren"))
      AZiel[r.Spalte] = QString();
    else if (r.Art == QLatin1String("wert"))
      AZiel[r.Spalte] = r.Wert;
    else if (const std::optional<QString> w = AWert(r.Art, r.Spalte))
      AZiel[r.Spalte] = *w;
  }
}

QVector<QPair<QString, QString>> AlsWerte(const QMap<QString, QString> &AMap)
{
  // QMap delivers its keys sorted, so positions with the same columns give the same name order.
  // TBelegeStapel compares name lists and can therefore put these rows into one statement.
  QVector<QPair<QString, QString>> w;
  for (auto it = AMap.cbegin(); it != AMap.cend(); ++it)
    w.append({it.key(), it.value()});
  return w;
}

QString Rund2(double AWert)
{
  // With the default rounding mode, nearbyint rounds an exact half to the even neighbour: 0.125
  // becomes 12.5, then 12, and gives "0.12", while 0.375 gives "0.38".
  const double c = std::nearbyint(AWert * 100.0);
  return QString::number(c / 100.0, 'f', 2);
}

void Uebernehmen(TDatenAufruf &A)
{
  BelegeRecht(A, "belege", "neu");
  const TZeile quelle = QuellBeleg(A);
  const TRegel r = AktiveRegel(A, quelle);
  const TJson &rp = Jobjekt(r.Koerper, "positionen");
  const TJson &ro = Jobjekt(r.Koerper, "optionen");
  const QString optionenText = A.Anfrage.ReadString(QStringLiteral("AOptionenJson"));
  TJson opt = TJson::object();
  if (!optionenText.trimmed().isEmpty()) {
    opt = JsonParameter(A, "AOptionenJson");
    if (!opt.is_object())
      BelegeUngueltig(QStringLiteral("Die Übernahmeoptionen sind kein JSON-Objekt."));
  }
  // For these three switches the request's option wins, then the rule's, then true. A rule with
  // "texte" off can thus be overridden for a single transfer.
  const bool bezug = TERPJsonLesen::Bool(opt, "bezugszeile", TERPJsonLesen::Bool(rp, "bezugszeile", true));
  const bool texte = TERPJsonLesen::Bool(opt, "texte", TERPJsonLesen::Bool(ro, "texte", true));
  const bool erledigen = TERPJsonLesen::Bool(opt, "vorgaenger_erledigen", TERPJsonLesen::Bool(ro, "vorgaenger_erledigen", true));
  const QString heute = HeuteText(A);
  // The rule decides between the source's date and today, and a date in the request replaces
  // either one below. left(10) keeps the yyyy-MM-dd part and drops a time behind it.
  QString datum = Jtext(ro, "datum") == QLatin1String("quelle") ? quelle.value(QStringLiteral("document_date")).left(10) : heute;
  const QString datumOpt = Jtext(opt, "datum").trimmed();
  if (!datumOpt.isEmpty()) {
    if (!QDate::fromString(datumOpt, QStringLiteral("yyyy-MM-dd")).isValid())
      BelegeUngueltig(QStringLiteral("Das Belegdatum \"%1\" ist nicht lesbar (JJJJ-MM-TT).").arg(datumOpt.left(20)));
    datum = datumOpt;
  }

  // Which positions with which quantity: the options' list when given, else every position of
  // the rule's line types with its proposal.
  const QVector<TZeile> alle = PositionenLesen(A, quelle.value(QStringLiteral("id")));
  const QString typen = Jtext(rp, "zeilentypen", QStringLiteral("A,H,G,K,T,Z,E"));
  const bool voll = Jtext(rp, "mengenmodus") == QLatin1String("voll");
  QVector<QPair<int, double>> wahl; // index into alle, quantity
  if (TERPJsonLesen::Bool(rp, "uebernehmen", true)) {
    // A list in the request replaces the proposals completely: positions it does not name are not
    // taken.
    if (const TJson *liste = TERPJsonLesen::Array(opt, "positionen")) {
      QHash<QString, int> index;
      for (int i = 0; i < alle.size(); ++i)
        index.insert(alle[i].value(QStringLiteral("id")), i);
      QSet<int> gesehen;
      for (const TJson &e : *liste) {
        const QString id = Jtext(e, "id");
        const auto it = index.constFind(id);
        // Refuses ids that are not among this document's positions, and also positions whose line
        // type the rule leaves out.
        if (it == index.cend() || !TypGewaehlt(typen, ZeilenTyp(alle[*it])))
          BelegeUngueltig(QStringLiteral("Position %1 gehört nicht zu diesem Beleg.").arg(id.left(40)));
        const double m = BelegeMengeLesen(Jtext(e, "menge", QStringLiteral("0")), alle[*it].value(QStringLiteral("pos_number")));
        // A line with a quantity of 0 is passed over without an error, and a missing "menge" reads
        // as 0. It is not marked as seen, so a later entry for the same id can still count; once
        // one was accepted, repeats are ignored. Lines without quantity are taken by being named.
        if (gesehen.contains(*it) || (HatMenge(ZeilenTyp(alle[*it])) && m <= 0))
          continue;
        gesehen.insert(*it);
        wahl.append({*it, m});
      }
      // Restores document order whatever order the request used. Main positions must be handled
      // before the components that follow them, because neueTags is filled along the way.
      std::sort(wahl.begin(), wahl.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    } else {
      for (int i = 0; i < alle.size(); ++i) {
        if (!TypGewaehlt(typen, ZeilenTyp(alle[i])))
          continue;
        const bool mitMenge = HatMenge(ZeilenTyp(alle[i]));
        const double m = mitMenge ? (voll ? BelegeZahl(alle[i].value(QStringLiteral("quantity"))) : Offen(alle[i])) : 0.0;
        // A position with nothing left to take is skipped: in open mode one that was fully
        // transferred before, in "voll" mode only one whose quantity itself is 0.
        if (mitMenge && m <= 0)
          continue;
        wahl.append({i, m});
      }
    }
  }

  // Header.
  const QString zielId = NeueId();
  // Drawn only after the request checks above have passed, so a refused request does not use up a
  // document number.
  const QString nummer = BelegNummerZiehen(A, r.Ziel);
  QMap<QString, QString> kopf;
  RegelnAnwenden(RegelnAufloesen(Jarray(r.Koerper, "kopf"), kBelegeTabelle), quelle, kopf, [&](const QString &AArt, const QString &) -> std::optional<QString> {
    // Gives the date chosen above, which can be the source's or the request's and need not be
    // today.
    if (AArt == QLatin1String("heute"))
      return datum;
    if (AArt == QLatin1String("quelldatum"))
      return quelle.value(QStringLiteral("document_date"));
    if (AArt == QLatin1String("quellnummer"))
      return quelle.value(QStringLiteral("document_number"));
    if (AArt == QLatin1String("benutzer"))
      return A.S.Login;
    return QString(); // "summe": computed from the positions below
  });
  // Set after the rules have run, so that no field rule can give the new document another type,
  // number or date.
  kopf[QStringLiteral("document_type")] = r.Ziel;
  kopf[QStringLiteral("document_number")] = nummer;
  kopf[QStringLiteral("document_date")] = datum;
  // Clears both text columns even when a field rule has just filled them.
  if (!texte) {
    kopf[QStringLiteral("l_text1")] = QString();
    kopf[QStringLiteral("l_text2")] = QString();
  }
  const QString status = Jtext(ro, "status_ziel").trimmed();
  if (!status.isEmpty())
    kopf[QStringLiteral("status_code")] = status;
  BelegeEinfuegen(A, kBelegeTabelle, zielId, AlsWerte(kopf));

  // Positions.
  int nr = 0;
  double zielOffen = 0;
  const QString quellName = ERPBelegartName(r.Quelle);
  // The reference line is of type T, has no quantity and takes number 1, so the transferred
  // positions start at 2. Without any chosen position it is left out, as it would have nothing to
  // refer to.
  if (bezug && !wahl.isEmpty()) {
    ++nr;
    BelegeEinfuegen(A, kPositionenTabelle, NeueId(),
                    {{QStringLiteral("document_id"), zielId},
                     {QStringLiteral("document_type"), r.Ziel},
                     {QStringLiteral("document_number"), nummer},
                     {QStringLiteral("pos_number"), QString::number(nr)},
                     {QStringLiteral("line_type"), QStringLiteral("T")},
                     {QStringLiteral("tag"), NeueId()},
                     {QStringLiteral("description"), QStringLiteral("aus Beleg %1 %2 vom %3")
                                                          .arg(quellName, quelle.value(QStringLiteral("document_number")),
                                                               TERPJsonLesen::DatumAnzeige(quelle.value(QStringLiteral("document_date"))))}});
  }
  QHash<QString, QString> neueTags; // source tag -> target tag, for components' main_tag
  const QVector<TFeldRegel> posRegeln = RegelnAufloesen(Jarray(rp, "felder"), kPositionenTabelle);
  TBelegeStapel neuePositionen(A.Db, kPositionenTabelle);
  const QString jetztUtc = JetztUtc();
  QVector<QPair<int, double>> reste; // index into alle, open quantity left
  reste.reserve(wahl.size());
  for (const auto &gewaehlt : wahl) {
    const double menge = gewaehlt.second; // a plain variable: lambdas below capture it
    const TZeile &src = alle[gewaehlt.first];
    const bool mitMenge = HatMenge(ZeilenTyp(src));
    const QString tag = NeueId();
    const QString alterTag = src.value(QStringLiteral("tag")).trimmed();
    // Entered before the rules run for this position, so later components can find the new tag.
    // Positions without a tag are not entered.
    if (!alterTag.isEmpty())
      neueTags.insert(alterTag, tag);
    ++nr;
    QMap<QString, QString> z;
    RegelnAnwenden(posRegeln, src, z, [&](const QString &AArt, const QString &ASpalte) -> std::optional<QString> {
      if (AArt == QLatin1String("menge"))
        return mitMenge ? BelegeMengeText(menge) : QString();
      // Three cases share this action: the running number for pos_number, the mapped tag for
      // main_tag, and the position's own new tag for any other column. A component whose main
      // position was not taken finds no entry and gets an empty main_tag.
      if (AArt == QLatin1String("neu")) {
        if (ASpalte == QLatin1String("pos_number"))
          return QString::number(nr);
        if (ASpalte == QLatin1String("main_tag"))
          return neueTags.value(src.value(QStringLiteral("main_tag")).trimmed());
        return tag;
      }
      // Links the new position back to its source; the source's id stands in when it has no tag.
      if (AArt == QLatin1String("quelltag"))
        return alterTag.isEmpty() ? src.value(QStringLiteral("id")) : alterTag;
      if (AArt == QLatin1String("ziel")) {
        if (ASpalte == QLatin1String("document_id"))
          return zielId;
        if (ASpalte == QLatin1String("document_type"))
          return r.Ziel;
        return nummer;
      }
      if (AArt == QLatin1String("summe")) {
        if (!mitMenge)
          return QString();
        const double preis = BelegeZahl(src.value(QStringLiteral("unit_price")));
        const double rabatt = BelegeZahl(src.value(QStringLiteral("discount")));
        // Uses the quantity taken now, not the source's total: 3 at 19.99 with 10 percent discount
        // is 53.973 and is stored as "53.97".
        return Rund2(menge * preis * (1.0 - rabatt / 100.0));
      }
      return std::nullopt;
    });
    // A position always belongs to its document, whatever the rule says.
    z[QStringLiteral("document_id")] = zielId;
    z[QStringLiteral("document_type")] = r.Ziel;
    z[QStringLiteral("document_number")] = nummer;
    // Adds what the rules wrote into the new position, so this must come after RegelnAnwenden. If
    // the rules leave the column out, the position counts as 0.
    if (mitMenge)
      zielOffen += BelegeZahl(z.value(QStringLiteral("transfer_open_qty")));
    QStringList namen;
    QVariantList werte;
    BelegeNeueZeile(A, NeueId(), AlsWerte(z), jetztUtc, namen, werte);
    neuePositionen.Zeile(namen, werte);
    // Taking more than is open is accepted and leaves 0, not a negative rest: 4 open and 5 taken
    // gives 0.
    if (mitMenge)
      reste.append({gewaehlt.first, std::max(0.0, Offen(src) - menge)});
  }
  // Writes the last collected rows; the sums and the reread of the document further down need all
  // positions in the table.
  neuePositionen.Schreiben();
  // What is left open of the source positions, written after all new rows (the full-text index
  // also writes its pending rows out when a lower row number comes between) and a batch of
  // positions per statement.
  const int jeAnweisung = std::clamp((sqlite3_limit(A.Db.Handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) - 3) / 2, 1, 500);
  for (int ab = 0; ab < reste.size(); ab += jeAnweisung) {
    const int n = std::min<int>(jeAnweisung, int(reste.size()) - ab);
    QStringList paare;
    QVariantList w;
    for (int i = ab; i < ab + n; ++i) {
      paare << QStringLiteral("(?, ?)");
      w << alle[reste[i].first].value(QStringLiteral("id")) << BelegeMengeText(reste[i].second);
    }
    // The order follows the placeholders in the text: the pairs of the VALUES list, then time and
    // user of the SET part, then the tenant of the WHERE part.
    w << jetztUtc << A.S.Login << A.S.MandantId;
    A.Db.Exec(QStringLiteral("WITH rest (id, offen) AS (VALUES %1) UPDATE belegpositionen SET"
                             " transfer_open_qty = (SELECT offen FROM rest WHERE rest.id = belegpositionen.id),"
                             " row_version = row_version + 1, updated_at_utc = ?, updated_by = ?"
                             " WHERE tenant_id = ? AND id IN (SELECT id FROM rest)")
                  .arg(paare.join(QStringLiteral(", "))),
              w);
  }
  A.Db.Exec(QStringLiteral("UPDATE belege SET transfer_open_qty = ? WHERE id = ? AND tenant_id = ?"),
            {BelegeMengeText(zielOffen), zielId, A.S.MandantId});
  BelegSummenNeu(A, zielId);

  // The source: what is still open, and closed when all is taken and the options say so.
  // From the positions read above and what was just written (as stored, so the sum is that of
  // the table), without reading them all again.
  QHash<int, double> neuOffen;
  // Going through the text form gives the value as the table holds it: 0.1234567 is stored as
  // "0.123457", and the total has to add up that number.
  for (const auto &rest : reste)
    neuOffen.insert(rest.first, std::max(0.0, BelegeZahl(BelegeMengeText(rest.second))));
  double nochOffen = 0;
  // Positions that were not taken count with what they had open before. The contains() test is
  // needed because value() gives 0 for a missing index, which would make untouched positions look
  // settled. If one position is fully taken and another still has 4 open, the total is 4.
  for (int i = 0; i < alle.size(); ++i)
    if (HatMenge(ZeilenTyp(alle[i])))
      nochOffen += neuOffen.contains(i) ? neuOffen.value(i) : Offen(alle[i]);
  QString sql = QStringLiteral("UPDATE belege SET transfer_open_qty = ?, row_version = row_version + 1, updated_at_utc = ?, updated_by = ?");
  QVariantList werte{BelegeMengeText(nochOffen), JetztUtc(), A.S.Login};
  // An empty selection does not close the source, even if nothing is open on it, for instance
  // because it has only text lines.
  if (erledigen && nochOffen <= 0 && !wahl.isEmpty()) {
    sql += QStringLiteral(", closed = 'ja', closeddate = ?");
    // Appended here because its placeholder stands after those of the SET part and before id and
    // tenant of the WHERE part.
    werte << heute;
  }
  werte << quelle.value(QStringLiteral("id")) << A.S.MandantId;
  A.Db.Exec(sql + QStringLiteral(" WHERE id = ? AND tenant_id = ?"), werte);

  // The chain, both ways: each document's row describes the other one.
  const TZeile ziel = *BelegLesen(A, zielId);
  // The row belongs to ADoc through document_id, while type, number, date, name and amounts come
  // from AAnderer. Swapping the two arguments gives the opposite link.
  const auto kette = [&](const TZeile &ADoc, const TZeile &AAnderer, const char *ARichtung, double AMenge, int APositionen) {
    BelegeEinfuegen(A, QStringLiteral("belegkette"), NeueId(),
                    {{QStringLiteral("document_id"), ADoc.value(QStringLiteral("id"))},
                     {QStringLiteral("direction"), QLatin1String(ARichtung)},
                     {QStringLiteral("document_type"), AAnderer.value(QStringLiteral("document_type"))},
                     {QStringLiteral("document_number"), AAnderer.value(QStringLiteral("document_number"))},
                     {QStringLiteral("document_date"), AAnderer.value(QStringLiteral("document_date"))},
                     {QStringLiteral("name"), AAnderer.value(QStringLiteral("name"))},
                     {QStringLiteral("net"), AAnderer.value(QStringLiteral("net"))},
                     {QStringLiteral("gross"), AAnderer.value(QStringLiteral("gross"))},
                     {QStringLiteral("positions"), QString::number(APositionen)},
                     {QStringLiteral("quantity"), BelegeMengeText(AMenge)},
                     {QStringLiteral("linked_at_utc"), JetztUtc()},
                     {QStringLiteral("linked_by"), A.S.Login},
                     {QStringLiteral("rule_code"), r.Code},
                     {QStringLiteral("other_document_id"), AAnderer.value(QStringLiteral("id"))}});
  };
  // Sum and count come from wahl, so the added reference line is in neither of them.
  double summeMenge = 0;
  for (const auto &w : wahl)
    summeMenge += w.second;
  kette(quelle, ziel, "nachfolger", summeMenge, int(wahl.size()));
  kette(ziel, quelle, "vorgaenger", summeMenge, int(wahl.size()));

  TJson antwort{{"id", BelegeU8(zielId)},
                {"document_type", BelegeU8(r.Ziel)},
                {"document_number", BelegeU8(nummer)},
                {"positionen", int(wahl.size())},
                {"zielbeleg_oeffnen", TERPJsonLesen::Bool(ro, "zielbeleg_oeffnen", true)}};
  // The transfer itself is complete at this point; the hint only tells the caller that a script
  // stored with the rule had no effect.
  if (!Jtext(r.Koerper, "skript").trimmed().isEmpty())
    antwort["hinweis"] = "Das Skript der Regel wurde nicht ausgeführt: dieser Server führt keine Skripte aus.";
  BelegeAntwort(A, antwort);
}

void Belegkette(TDatenAufruf &A)
{
  BelegeRecht(A, "belege", "ansehen");
  const TZeile beleg = QuellBeleg(A);
  TJson l = TJson::array();
  auto q = A.Db.Abfrage(QStringLiteral("SELECT * FROM belegkette WHERE document_id = ? AND tenant_id = ? AND is_deleted = 0"
                                       " ORDER BY linked_at_utc, rowid"),
                        {beleg.value(QStringLiteral("id")), A.S.MandantId});
  while (q->Next()) {
    TJson e = TJson::object();
    for (int i = 0; i < q->ColumnCount(); ++i) {
      const QString n = q->ColumnName(i);
      // System columns are held back except the id. BelegeSpalte returns the catalogue's spelling
      // or empty text, so the comparison passes only for a known column with exactly this name.
      if (n == QLatin1String("id") || BelegeSpalte(QStringLiteral("belegkette"), n) == n)
        e[BelegeU8(n)] = BelegeU8(q->Text(i));
    }
    l.push_back(std::move(e));
  }
  BelegeAntwort(A, l);
}

} // namespace

void BelegartenSicherstellen(TDatenbank &ADb, const QString &AMandantId, const QString &ABenutzer)
{
  // One row of the tenant is enough to skip everything, even if it is marked deleted. Types added
  // to the built-in table later therefore do not reach a tenant that already has definitions.
  if (ADb.Wert(QStringLiteral("SELECT 1 FROM belegarten WHERE tenant_id = ? LIMIT 1"), {AMandantId}))
    return;
  const QString jetzt = JetztUtc();
  int sort = 0;
  for (const TERPBelegArt &art : ERPBelegArten()) {
    // Steps of 10 follow the order of the built-in table and leave room to place other entries in
    // between.
    sort += 10;
    ADb.Exec(QStringLiteral("INSERT INTO belegarten (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc,"
                            " updated_by, is_draft, code, name, direction, number_range, revenue_sign, stock_sign, successor_codes,"
                            " sort, is_active) VALUES (?, ?, 1, 0, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, 'ja')"),
             {NeueId(), AMandantId, jetzt, ABenutzer, jetzt, ABenutzer, QString(art.Buchstabe), QString::fromUtf8(art.Caption),
              QLatin1String(art.Richtung), QLatin1String(art.Schluessel), QLatin1String(art.Erloes), QLatin1String(art.Lager),
              QLatin1String(art.Folgebelege), QString::number(sort)});
  }
}

// Ties the call names to the handlers. No right is passed along here, so a new handler must make
// its own BelegeRecht call.
void BelegeRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren)
{
  ARegistrieren("BelegService", "ZielBelegarten", ZielBelegarten);
  ARegistrieren("BelegService", "UebernahmeVorschau", UebernahmeVorschau);
  ARegistrieren("BelegService", "Uebernehmen", Uebernehmen);
  ARegistrieren("BelegService", "Belegkette", Belegkette);
  ARegistrieren("BelegService", "Regeln", Regeln);
  ARegistrieren("BelegService", "RegelSpeichern", RegelSpeichern);
  ARegistrieren("BelegService", "RegelVorgabe", RegelVorgabe);
  ARegistrieren("BelegService", "RegelnZuruecksetzen", RegelnZuruecksetzen);
}

} // namespace kivServer
