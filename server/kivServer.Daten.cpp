#include "kivServer.Daten.h"

#include "kivServer.Datenbank.h"

#include "core/uERPNummernfelder.h"
#include "platform/remoting/kivRemoting.Services.h"
#include "platform/rtl/Json.h"

#include <QCryptographicHash>
#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

#include <nlohmann/json.hpp>

using kivRemoting::TMessage;
using kivRemoting::TValueType;
using json = nlohmann::ordered_json;

namespace kivServer {

namespace {

std::string U8Daten(const QString &s) { return s.toStdString(); }
QString Q(const std::string &s) { return QString::fromStdString(s); }
QString JsonText(const json &j) { return Q(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

[[noreturn]] void Ungueltig(const QString &AText) { throw EERPUngueltigeAnfrage(AText); }

json JsonLesen(const QString &AText, const char *AParameter)
{
  try {
    return JsonParse(AText);
  } catch (const EJsonZuTief &) {
    Ungueltig(QStringLiteral("Parameter \"%1\" ist zu tief verschachtelt (höchstens %2 Ebenen).")
                  .arg(QLatin1String(AParameter))
                  .arg(kJsonMaxTiefe));
  } catch (const EJsonException &) {
    Ungueltig(QStringLiteral("Parameter \"%1\" ist kein gültiges JSON.").arg(QLatin1String(AParameter)));
  }
}

// A table as the data service sees it: the system columns first, then the module's own.
struct TTabelle {
  QString Name;
  QStringList Spalten;
  QHash<QString, QString> Kanonisch; // lower-case name -> name as stored

  // A column to read, filter, sort or group by: secrets are none of these.
  QString Spalte(const QString &AName) const
  {
    const QString k = Kanonisch.value(AName.toLower());
    if (k.isEmpty() || IstGeheimeSpalte(k))
      Ungueltig(QStringLiteral("Unbekannte Spalte \"%1\" in Tabelle %2.").arg(AName.left(80), Name));
    return k;
  }
  // A column to write: secrets included, since they are write-only, not unwritable.
  QString SchreibSpalte(const QString &AName) const
  {
    const QString k = Kanonisch.value(AName.toLower());
    if (k.isEmpty())
      Ungueltig(QStringLiteral("Unbekannte Spalte \"%1\" in Tabelle %2.").arg(AName.left(80), Name));
    return k;
  }
};

bool IstGanzzahlSpalte(const QString &ASpalte)
{
  return ASpalte == QLatin1String("row_version") || ASpalte == QLatin1String("is_deleted") ||
         ASpalte == QLatin1String("is_draft");
}

QString SpaltenTyp(const QString &ASpalte)
{
  if (IstGanzzahlSpalte(ASpalte))
    return QStringLiteral("integer");
  if (ASpalte.endsWith(QLatin1String("_at_utc")))
    return QStringLiteral("zeitpunkt");
  return QStringLiteral("text");
}

TTabelle TabelleAus(const QString &AName, const QStringList &AEigene)
{
  TTabelle t;
  t.Name = AName;
  for (const QString &s : SystemSpalten() + AEigene) {
    if (t.Kanonisch.contains(s.toLower()))
      continue;
    t.Kanonisch.insert(s.toLower(), s);
    t.Spalten << s;
  }
  return t;
}

// Custom tables belong to a tenant: each tenant has its own definitions (the rows of a table
// name used by several tenants share one SQLite table and are kept apart by tenant_id).
std::optional<json> CustomDefinition(TDatenbank &ADb, const QString &AMandant, const QString &AName)
{
  const auto d = ADb.Wert(QStringLiteral("SELECT def_json FROM kiv_custom_tables WHERE tenant_id = ? AND name = ?"), {AMandant, AName});
  if (!d)
    return std::nullopt;
  return JsonTryParse(*d);
}

QStringList CustomFelder(const json &ADef)
{
  QStringList l;
  if (ADef.contains("fields") && ADef["fields"].is_array())
    for (const json &f : ADef["fields"])
      if (f.is_object() && f.contains("name") && f["name"].is_string())
        l << Q(f["name"].get<std::string>());
  return l;
}

// The module's table; the tenants are kept by MandantService and not reachable here.
TTabelle TabelleFinden(const TDatenAufruf &A, const QString &AModul)
{
  const QString m = AModul.trimmed();
  if (m.compare(QLatin1String("mandant"), Qt::CaseInsensitive) == 0)
    Ungueltig(QStringLiteral("Die Mandanten werden über den MandantService gelesen und geschrieben."));
  if (const TModulSchema *s = ModulSchema(m))
    return TabelleAus(s->Id, s->EigeneSpalten);
  if (IstBezeichner(m) && !m.startsWith(QLatin1String(kSystemPraefix), Qt::CaseInsensitive))
    if (auto d = CustomDefinition(A.Db, A.S.MandantId, m))
      return TabelleAus(Q((*d)["name"].get<std::string>()), CustomFelder(*d));
  Ungueltig(QStringLiteral("Unbekanntes Modul: %1").arg(m.left(80)));
}

void Recht(const TDatenAufruf &A, const QString &AModul, const char *AAktion)
{
  if (!RechtEnthalten(A.S.Rechte, AModul, QLatin1String(AAktion)))
    throw EERPKeineBerechtigung(QStringLiteral("Keine Berechtigung: %1:%2").arg(AModul, QLatin1String(AAktion)));
}

QVariant WertAus(const json &AWert)
{
  switch (AWert.type()) {
  case json::value_t::null:
    return {};
  case json::value_t::string:
    return Q(AWert.get<std::string>());
  case json::value_t::boolean:
    return QVariant::fromValue<qlonglong>(AWert.get<bool>() ? 1 : 0);
  case json::value_t::number_integer:
  case json::value_t::number_unsigned:
    return QVariant::fromValue<qlonglong>(AWert.get<int64_t>());
  case json::value_t::number_float:
    return AWert.get<double>();
  default:
    Ungueltig(QStringLiteral("Ein Wert muss Text, Zahl, Wahrheitswert oder null sein."));
  }
}

QString Q2(const QString &ASpalte) { return Quote(ASpalte); }

// ---------------------------------------------------------------------------------------------
// Where tree -> parameterised SQL

constexpr int kMaxKnoten = 2000;
constexpr int kMaxTiefe = 32;

QString Bedingung(const json &N, const TTabelle &T, QVariantList &W, int &AKnoten, int ATiefe)
{
  if (++AKnoten > kMaxKnoten || ATiefe > kMaxTiefe)
    Ungueltig(QStringLiteral("Die Bedingung ist zu groß."));
  if (!N.is_object() || !N.contains("op") || !N["op"].is_string())
    Ungueltig(QStringLiteral("Ein Knoten der Bedingung hat keinen Operator."));
  const std::string op = N["op"].get<std::string>();
  if (op == "and" || op == "or") {
    if (!N.contains("args") || !N["args"].is_array())
      Ungueltig(QStringLiteral("\"%1\" braucht eine Liste \"args\".").arg(Q(op)));
    QStringList teile;
    for (const json &a : N["args"])
      teile << QLatin1Char('(') + Bedingung(a, T, W, AKnoten, ATiefe + 1) + QLatin1Char(')');
    if (teile.isEmpty())
      return op == "and" ? QStringLiteral("1 = 1") : QStringLiteral("1 = 0");
    return teile.join(op == "and" ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
  }
  if (op == "not") {
    if (!N.contains("arg"))
      Ungueltig(QStringLiteral("\"not\" braucht \"arg\"."));
    return QStringLiteral("NOT (") + Bedingung(N["arg"], T, W, AKnoten, ATiefe + 1) + QLatin1Char(')');
  }
  if (!N.contains("spalte") || !N["spalte"].is_string())
    Ungueltig(QStringLiteral("Der Bedingung \"%1\" fehlt die Spalte.").arg(Q(op)));
  const QString s = Q2(T.Spalte(Q(N["spalte"].get<std::string>())));
  if (op == "null")
    return s + QStringLiteral(" IS NULL");
  if (op == "notnull")
    return s + QStringLiteral(" IS NOT NULL");
  if (op == "leer")
    return QStringLiteral("(%1 IS NULL OR %1 = '')").arg(s);
  const json wert = N.contains("wert") ? N["wert"] : json();
  if (wert.is_null())
    Ungueltig(QStringLiteral("Der Bedingung \"%1\" fehlt der Wert (für null gibt es \"null\").").arg(Q(op)));
  if (op == "like") {
    if (!wert.is_string())
      Ungueltig(QStringLiteral("\"like\" braucht einen Text."));
    W << LikeMuster(Q(wert.get<std::string>()));
    return s + QStringLiteral(" LIKE ? ESCAPE '\\'");
  }
  static const QHash<QString, QString> vergleiche{{QStringLiteral("="), QStringLiteral("=")},   {QStringLiteral("<>"), QStringLiteral("<>")},
                                                  {QStringLiteral("<"), QStringLiteral("<")},   {QStringLiteral(">"), QStringLiteral(">")},
                                                  {QStringLiteral("<="), QStringLiteral("<=")}, {QStringLiteral(">="), QStringLiteral(">=")}};
  const auto v = vergleiche.constFind(Q(op));
  if (v == vergleiche.constEnd())
    Ungueltig(QStringLiteral("Unbekannter Operator \"%1\".").arg(Q(op).left(20)));
  W << WertAus(wert);
  return s + QLatin1Char(' ') + *v + QStringLiteral(" ?");
}

// The list filters {"f","w","a"} of the table service, with the operator words of the client's
// list filters; an unknown word or an impossible date adds no condition.
QString ListenFilter(const json &AFilter, const TTabelle &T, QVariantList &W)
{
  if (AFilter.is_null())
    return {};
  if (!AFilter.is_array())
    Ungueltig(QStringLiteral("Die Filterliste muss ein JSON-Array sein."));
  QStringList teile;
  for (const json &f : AFilter) {
    if (!f.is_object())
      Ungueltig(QStringLiteral("Ein Filter muss ein Objekt sein."));
    auto text = [&](const char *k) { return f.contains(k) && f[k].is_string() ? Q(f[k].get<std::string>()) : QString(); };
    const QString feld = text("f"), wert = text("w"), art = text("a").toLower();
    if (feld.isEmpty())
      continue;
    const QString s = Q2(T.Spalte(feld));
    if (art.isEmpty() || art == QLatin1String("gleich")) {
      teile << s + QStringLiteral(" = ?");
      W << wert;
    } else if (art == QLatin1String("null")) {
      teile << s + QStringLiteral(" IS NULL");
    } else if (art == QLatin1String("ungleich")) {
      teile << QStringLiteral("(%1 IS NULL OR %1 <> ?)").arg(s);
      W << wert;
    } else if (art == QLatin1String("kleiner")) {
      teile << s + QStringLiteral(" < ?");
      W << wert;
    } else if (art == QLatin1String("groesser")) {
      teile << s + QStringLiteral(" > ?");
      W << wert;
    } else if (art == QLatin1String("leer")) {
      teile << QStringLiteral("(%1 IS NULL OR %1 = '')").arg(s);
    } else if (art == QLatin1String("tag") || art == QLatin1String("monat") || art == QLatin1String("jahr")) {
      bool ok;
      int jahr = wert.mid(0, 4).toInt(&ok);
      if (!ok)
        jahr = 0;
      int monat = wert.mid(5, 2).toInt(&ok);
      if (!ok)
        monat = 1;
      int tag = wert.mid(8, 2).toInt(&ok);
      if (!ok)
        tag = 1;
      if (jahr <= 0 || monat < 1 || monat > 12 || tag < 1 || tag > 31)
        continue;
      QDate von = art == QLatin1String("tag") ? QDate(jahr, monat, tag)
                  : art == QLatin1String("monat") ? QDate(jahr, monat, 1)
                                                  : QDate(jahr, 1, 1);
      if (!von.isValid())
        continue; // 30 February and the like
      const QDate bis = art == QLatin1String("tag") ? von.addDays(1) : art == QLatin1String("monat") ? von.addMonths(1) : von.addYears(1);
      teile << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(s);
      W << von.toString(Qt::ISODate) << bis.toString(Qt::ISODate);
    }
  }
  return teile.join(QStringLiteral(" AND "));
}

QString SuchBedingung(const QString &ASuche, const QString &ASpalten, const TTabelle &T, QVariantList &W)
{
  const QString suche = ASuche.trimmed();
  if (suche.isEmpty())
    return {};
  QStringList teile;
  for (const QString &s : ASpalten.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
    teile << Q2(T.Spalte(s.trimmed())) + QStringLiteral(" LIKE ? ESCAPE '\\'");
    W << LikeMuster(suche);
  }
  return teile.join(QStringLiteral(" OR "));
}

// The rows a session may see: its tenant's, never the deleted ones.
QString Grundbedingung(const TDatenAufruf &A, QVariantList &W)
{
  W << A.S.MandantId;
  return QStringLiteral("tenant_id = ? AND is_deleted = 0");
}

QString Und(const QStringList &ATeile)
{
  QStringList l;
  for (const QString &t : ATeile)
    if (!t.isEmpty())
      l << QLatin1Char('(') + t + QLatin1Char(')');
  return l.join(QStringLiteral(" AND "));
}

json ZellWert(TAbfrage &AQ, int AIndex, const QString &ASpalte)
{
  if (AQ.IsNull(AIndex) || IstGeheimeSpalte(ASpalte))
    return nullptr;
  if (IstGanzzahlSpalte(ASpalte))
    return AQ.Int(AIndex);
  return U8Daten(AQ.Text(AIndex));
}

// Indexes made on first use. Their names and expressions come from the catalogue's column
// names and fixed key expressions only, never from the text of a request.
QString IndexName(const char *APraefix, const QString &AText)
{
  return QLatin1String(APraefix) +
         QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

// True when the index was made now.
bool IndexAnlegen(TDatenAufruf &A, const QString &AName, const TTabelle &T, const QString &AAusdruecke)
{
  if (A.Db.Wert(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), {AName}))
    return false;
  A.Db.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (tenant_id, is_deleted, %3)").arg(Q2(AName), Q2(T.Name), AAusdruecke));
  return true;
}

// (tenant, deleted, column, id): sorted pages seek instead of sorting, and the rows of one value
// of the column (a group's filter) are found without a scan.
bool SortIndex(TDatenAufruf &A, const TTabelle &T, const QString &ASpalte)
{
  return IndexAnlegen(A, IndexName("ks_", T.Name + QLatin1Char('.') + ASpalte), T, Q2(ASpalte) + QStringLiteral(", id"));
}

// ---------------------------------------------------------------------------------------------
// DataService

void Lesen(TDatenAufruf &A)
{
  const json q = JsonLesen(A.Anfrage.ReadString(QStringLiteral("AAbfrage")), "AAbfrage");
  if (!q.is_object() || !q.contains("tabelle") || !q["tabelle"].is_string())
    Ungueltig(QStringLiteral("Die Abfrage nennt keine Tabelle."));
  const TTabelle t = TabelleFinden(A, Q(q["tabelle"].get<std::string>()));
  Recht(A, t.Name, "ansehen");

  QVariantList w;
  QStringList teile{Grundbedingung(A, w)};
  int knoten = 0;
  if (q.contains("where") && !q["where"].is_null())
    teile << Bedingung(q["where"], t, w, knoten, 0);

  // One read is one or two segments, each an ordered query that an index on (tenant, deleted,
  // sort column, id) answers by seeking: behind a cursor the rows of the cursor's own part
  // (values or nulls) come first, then, when the page is not full yet, the other part.
  struct TSegment {
    QString Bedingung;
    QVariantList Werte;
    QString Order;
  };
  QVector<TSegment> segmente;
  const QString grund = Und(teile);
  if (q.contains("sortierung") && !q["sortierung"].is_null()) {
    const json &o = q["sortierung"];
    if (!o.is_object() || !o.contains("spalte") || !o["spalte"].is_string())
      Ungueltig(QStringLiteral("Die Sortierung nennt keine Spalte."));
    const QString sp = t.Spalte(Q(o["spalte"].get<std::string>()));
    const bool ab = o.value("absteigend", false);
    const QString s = Q2(sp), dir = ab ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString nachSpalte = QStringLiteral(" ORDER BY ") + s + dir + QStringLiteral(", \"id\"") + dir;
    const QString nachId = QStringLiteral(" ORDER BY \"id\"") + dir;
    if (sp != QLatin1String("id"))
      SortIndex(A, t, sp);
    if (!q.contains("nach") || q["nach"].is_null()) {
      segmente << TSegment{grund, w, sp == QLatin1String("id") ? nachId : nachSpalte};
    } else {
      // Keyset: strictly behind the last row of the previous page in the order (sort, id).
      // Null sorts before every value, so it stands first ascending and last descending.
      const json &n = q["nach"];
      if (!n.is_object() || !n.contains("id") || !n["id"].is_string())
        Ungueltig(QStringLiteral("Der Cursor nennt keine Id."));
      const QString id = Q(n["id"].get<std::string>());
      const QString op = ab ? QStringLiteral("<") : QStringLiteral(">");
      const json v = n.contains("wert") ? n["wert"] : json();
      auto plus = [&](const QString &ABedingung, const QVariantList &AWerte, const QString &AOrder) {
        segmente << TSegment{Und({grund, ABedingung}), w + AWerte, AOrder};
      };
      if (sp == QLatin1String("id")) {
        plus(QStringLiteral("\"id\" %1 ?").arg(op), {id}, nachId);
      } else if (v.is_null()) {
        plus(QStringLiteral("%1 IS NULL AND \"id\" %2 ?").arg(s, op), {id}, nachId);
        if (!ab)
          plus(QStringLiteral("%1 IS NOT NULL").arg(s), {}, nachSpalte);
      } else {
        // A row value comparison is null for null sort values, so they are not in this part.
        plus(QStringLiteral("(%1, \"id\") %2 (?, ?)").arg(s, op), {WertAus(v), id}, nachSpalte);
        if (ab)
          plus(QStringLiteral("%1 IS NULL").arg(s), {}, nachId);
      }
    }
  } else {
    segmente << TSegment{grund, w, QString()};
  }
  int64_t rest = -1;
  if (q.contains("limit") && q["limit"].is_number_integer() && q["limit"].get<int64_t>() >= 0)
    rest = q["limit"].get<int64_t>();

  QStringList spalten;
  for (const QString &s : t.Spalten)
    spalten << Q2(s);
  json antwort;
  json kopf = json::array();
  for (const QString &s : t.Spalten)
    kopf.push_back({{"name", U8Daten(s)}, {"typ", U8Daten(SpaltenTyp(s))}});
  antwort["spalten"] = kopf;
  json zeilen = json::array();
  for (const TSegment &seg : segmente) {
    if (rest == 0)
      break;
    QString sql = QStringLiteral("SELECT ") + spalten.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Q2(t.Name) +
                  QStringLiteral(" WHERE ") + seg.Bedingung + seg.Order;
    QVariantList werte = seg.Werte;
    if (rest > 0) {
      sql += QStringLiteral(" LIMIT ?");
      werte << QVariant::fromValue<qlonglong>(rest);
    }
    auto abfrage = A.Db.Abfrage(sql, werte);
    while (abfrage->Next()) {
      json z = json::array();
      for (int i = 0; i < t.Spalten.size(); ++i)
        z.push_back(ZellWert(*abfrage, i, t.Spalten[i]));
      zeilen.push_back(std::move(z));
      if (rest > 0)
        --rest;
    }
  }
  antwort["zeilen"] = std::move(zeilen);
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), JsonText(antwort));
}

QString IdPruefen(const QString &AId)
{
  if (AId.isEmpty() || AId.size() > 64)
    Ungueltig(QStringLiteral("Die Datensatz-Id ist leer oder zu lang."));
  for (QChar c : AId)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
      Ungueltig(QStringLiteral("Die Datensatz-Id enthält unzulässige Zeichen."));
  return AId;
}

// The cells of a write: column -> text or null; system columns are the server's. A secret is
// written when it is a non-empty text; empty or null keeps the stored one, since the client
// never gets a secret to send back.
QVector<QPair<QString, QVariant>> Werte(const TTabelle &T, const QString &AWerte)
{
  const json w = JsonLesen(AWerte, "AWerte");
  if (!w.is_object())
    Ungueltig(QStringLiteral("\"AWerte\" muss ein JSON-Objekt sein."));
  QVector<QPair<QString, QVariant>> r;
  QSet<QString> gesehen;
  for (auto it = w.begin(); it != w.end(); ++it) {
    const QString s = T.SchreibSpalte(Q(it.key()));
    if (IstSystemSpalte(s))
      Ungueltig(QStringLiteral("Die Spalte %1 wird vom Server geführt.").arg(s));
    if (gesehen.contains(s))
      Ungueltig(QStringLiteral("Die Spalte %1 kommt doppelt vor.").arg(s));
    gesehen.insert(s);
    if (!it.value().is_null() && !it.value().is_string())
      Ungueltig(QStringLiteral("Der Wert der Spalte %1 muss Text oder null sein.").arg(s));
    if (IstGeheimeSpalte(s) && (it.value().is_null() || it.value().get_ref<const std::string &>().empty()))
      continue;
    r.append({s, it.value().is_null() ? QVariant() : QVariant(Q(it.value().get<std::string>()))});
  }
  return r;
}

void Anlegen(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "neu");
  const QString id = IdPruefen(A.Anfrage.ReadString(QStringLiteral("AId")));
  const auto werte = Werte(t, A.Anfrage.ReadString(QStringLiteral("AWerte")));
  const bool entwurf = A.Anfrage.ReadBoolean(QStringLiteral("AEntwurf"));
  if (A.Db.Wert(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(Q2(t.Name)), {id}))
    Ungueltig(QStringLiteral("Die Datensatz-Id %1 ist bereits vergeben.").arg(id));
  const QString jetzt = JetztUtc();
  QStringList namen{QStringLiteral("id"), QStringLiteral("tenant_id"), QStringLiteral("row_version"), QStringLiteral("is_deleted"),
                    QStringLiteral("created_at_utc"), QStringLiteral("created_by"), QStringLiteral("updated_at_utc"),
                    QStringLiteral("updated_by"), QStringLiteral("is_draft")};
  QVariantList w{id, A.S.MandantId, 1, 0, jetzt, A.S.Login, jetzt, A.S.Login, entwurf ? 1 : 0};
  for (const auto &p : werte) {
    namen << p.first;
    w << p.second;
  }
  QStringList q, f;
  for (const QString &n : namen) {
    q << Q2(n);
    f << QStringLiteral("?");
  }
  A.Db.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Q2(t.Name), q.join(QStringLiteral(", ")), f.join(QStringLiteral(", "))), w);
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), id);
}

// A provisional record of a module with a number range gets its number when it is saved with
// the number empty: drawn in this request's transaction from the tenant's range of that key, so
// two records never get the same one. Deleted rows keep their numbers taken.
void NummerVergeben(TDatenAufruf &A, const TTabelle &T, const QString &AId, QVector<QPair<QString, QVariant>> &AWerte)
{
  TERPNummernfeld nf;
  if (!NummernfeldSuchen(T.Name, nf) || nf.Kreis.isEmpty())
    return;
  const QString feld = T.Kanonisch.value(nf.Feld.toLower());
  if (feld.isEmpty())
    return;
  auto q = A.Db.Abfrage(QStringLiteral("SELECT is_draft, %1 FROM %2 WHERE id = ? AND tenant_id = ? AND is_deleted = 0")
                            .arg(Q2(feld), Q2(T.Name)),
                        {AId, A.S.MandantId});
  if (!q->Next() || q->Int(0) == 0)
    return;
  QString wert = q->Text(1);
  q.reset();
  int gegeben = -1;
  for (int i = 0; i < AWerte.size(); ++i)
    if (AWerte[i].first == feld) {
      gegeben = i;
      wert = AWerte[i].second.toString();
    }
  if (!wert.trimmed().isEmpty())
    return;
  const QString muster =
      A.Db.Wert(QStringLiteral("SELECT pattern FROM nummernkreise WHERE tenant_id = ? AND is_deleted = 0 AND lower(code) = lower(?)"
                               " ORDER BY created_at_utc LIMIT 1"),
                {A.S.MandantId, nf.Kreis})
          .value_or(QString());
  QStringList vorhanden;
  auto alle = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM %2 WHERE tenant_id = ? AND %1 IS NOT NULL AND %1 <> ''").arg(Q2(feld), Q2(T.Name)),
                           {A.S.MandantId});
  while (alle->Next())
    vorhanden << alle->Text(0);
  alle.reset();
  const QString nummer = NaechsteNummer(muster, QDateTime::currentDateTimeUtc().date().year(), vorhanden);
  if (gegeben >= 0)
    AWerte[gegeben].second = nummer;
  else
    AWerte.append({feld, nummer});
}

void Speichern(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "bearbeiten");
  const QString id = IdPruefen(A.Anfrage.ReadString(QStringLiteral("AId")));
  const int32_t rv = A.Anfrage.ReadInteger(QStringLiteral("ARowVersion"));
  auto werte = Werte(t, A.Anfrage.ReadString(QStringLiteral("AWerte")));
  NummerVergeben(A, t, id, werte);
  QStringList set;
  QVariantList w;
  for (const auto &p : werte) {
    set << Q2(p.first) + QStringLiteral(" = ?");
    w << p.second;
  }
  set << QStringLiteral("is_draft = 0, row_version = row_version + 1, updated_at_utc = ?, updated_by = ?");
  w << JetztUtc() << A.S.Login << id << A.S.MandantId << rv << rv;
  // Version test and increment in the one statement: nobody can write in between.
  A.Db.Exec(QStringLiteral("UPDATE %1 SET %2 WHERE id = ? AND tenant_id = ? AND is_deleted = 0 AND (? <= 0 OR row_version = ?)")
                .arg(Q2(t.Name), set.join(QStringLiteral(", "))),
            w);
  A.Antwort.WriteBoolean(QLatin1String(kivRemoting::kResultName), A.Db.Aenderungen() == 1);
}

void Loeschen(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "loeschen");
  const QString id = IdPruefen(A.Anfrage.ReadString(QStringLiteral("AId")));
  const int32_t rv = A.Anfrage.ReadInteger(QStringLiteral("ARowVersion"));
  const auto stand = A.Db.Wert(QStringLiteral("SELECT row_version FROM %1 WHERE id = ? AND tenant_id = ? AND is_deleted = 0").arg(Q2(t.Name)),
                               {id, A.S.MandantId});
  if (!stand) {
    // Already gone counts as deleted.
    A.Antwort.WriteBoolean(QLatin1String(kivRemoting::kResultName), true);
    return;
  }
  const QString jetzt = JetztUtc();
  A.Db.Exec(QStringLiteral("UPDATE %1 SET is_deleted = 1, row_version = row_version + 1, deleted_at_utc = ?, deleted_by = ?,"
                           " updated_at_utc = ?, updated_by = ? WHERE id = ? AND tenant_id = ? AND is_deleted = 0"
                           " AND (? <= 0 OR row_version = ?)")
                .arg(Q2(t.Name)),
            {jetzt, A.S.Login, jetzt, A.S.Login, id, A.S.MandantId, rv, rv});
  A.Antwort.WriteBoolean(QLatin1String(kivRemoting::kResultName), A.Db.Aenderungen() == 1);
}

// ---------------------------------------------------------------------------------------------
// TabellenService

void Anzahl(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "ansehen");
  QVariantList w;
  QStringList teile{Grundbedingung(A, w)};
  const QString feld = A.Anfrage.ReadString(QStringLiteral("AFilterFeld"));
  if (!feld.isEmpty()) {
    teile << Q2(t.Spalte(feld)) + QStringLiteral(" = ?");
    w << A.Anfrage.ReadString(QStringLiteral("AFilterWert"));
  }
  teile << SuchBedingung(A.Anfrage.ReadString(QStringLiteral("ASuche")), A.Anfrage.ReadString(QStringLiteral("ASuchSpalten")), t, w);
  if (A.Anfrage.Find(QStringLiteral("AZusatzFilter"))) {
    const QString z = A.Anfrage.ReadString(QStringLiteral("AZusatzFilter"));
    if (!z.trimmed().isEmpty())
      teile << ListenFilter(JsonLesen(z, "AZusatzFilter"), t, w);
  }
  const auto n = A.Db.Wert(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(Q2(t.Name), Und(teile)), w);
  A.Antwort.WriteInteger(QLatin1String(kivRemoting::kResultName), n ? n->toInt() : 0);
}

// Totals travel in the invariant number form: "." as decimal separator, no grouping.
QString SummenText(double AWert)
{
  if (std::fabs(AWert) < 1e15 && AWert == std::floor(AWert))
    return QString::number(static_cast<qlonglong>(AWert));
  QString t = QString::number(AWert, 'f', 6);
  while (t.endsWith(QLatin1Char('0')))
    t.chop(1);
  if (t.endsWith(QLatin1Char('.')))
    t.chop(1);
  return t;
}

double SummenWert(TAbfrage &AQ, int AIndex) { return AQ.IsNull(AIndex) ? 0.0 : AQ.Text(AIndex).toDouble(); }

// One group of the answer; null and empty keys make up the one empty group.
struct TGruppe {
  bool Leer = false;
  QString Wert;
  int64_t Anzahl = 0;
  QVector<double> Summen;
};

void Gruppen(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "ansehen");
  QVariantList w;
  QStringList teile{Grundbedingung(A, w)};
  const QString filter = A.Anfrage.ReadString(QStringLiteral("AFilter"));
  if (!filter.trimmed().isEmpty())
    teile << ListenFilter(JsonLesen(filter, "AFilter"), t, w);
  teile << SuchBedingung(A.Anfrage.ReadString(QStringLiteral("ASuche")), A.Anfrage.ReadString(QStringLiteral("ASuchSpalten")), t, w);
  const QString bedingung = Und(teile);

  // "spalte" or "spalte:intervall": the client names the date interval it filters with.
  const QString gruppe = A.Anfrage.ReadString(QStringLiteral("AGruppe")).trimmed();
  const QString name = t.Spalte(gruppe.section(QLatin1Char(':'), 0, 0));
  const QString spalte = Q2(name);
  const QString intervall = gruppe.section(QLatin1Char(':'), 1).trimmed().toLower();
  int laenge = 0;
  if (intervall == QLatin1String("tag"))
    laenge = 10;
  else if (intervall == QLatin1String("monat"))
    laenge = 7;
  else if (intervall == QLatin1String("jahr"))
    laenge = 4;
  else if (!intervall.isEmpty())
    Ungueltig(QStringLiteral("Unbekanntes Intervall \"%1\" (erlaubt: tag, monat, jahr).").arg(intervall.left(20)));
  const QString schluessel = laenge > 0 ? QStringLiteral("substr(%1, 1, %2)").arg(spalte).arg(laenge) : spalte;

  // Grouping columns are indexed on first use, as sort columns are: the column itself (the
  // groups of a plain column come out of it in order, and a group's rows are found through it)
  // and, for an interval, its key expression, which the GROUP BY below names exactly as the
  // index does.
  bool neu = SortIndex(A, t, name);
  if (laenge > 0)
    neu = IndexAnlegen(A, IndexName("kg_", t.Name + QLatin1Char('.') + name + QLatin1Char(':') + intervall), t, schluessel) || neu;
  // With several indexes on a table the planner needs its statistics to pick the narrow one for a
  // group's rows (one customer's month by the customer, not by the month of all customers).
  if (neu)
    A.Db.Exec(QStringLiteral("ANALYZE %1").arg(Q2(t.Name)));

  QStringList summen;
  for (const QString &s : A.Anfrage.ReadString(QStringLiteral("ASummen")).split(QLatin1Char('|'), Qt::SkipEmptyParts))
    summen << QStringLiteral("sum(CAST(%1 AS REAL))").arg(Q2(t.Spalte(s.trimmed())));
  const bool ab = A.Anfrage.ReadBoolean(QStringLiteral("AAbsteigend"));
  int32_t max = A.Anfrage.ReadInteger(QStringLiteral("AMax"));
  if (max <= 0 || max > 10000)
    max = 10000;

  QString spaltenSql = QStringLiteral("count(*)");
  for (const QString &s : summen)
    spaltenSql += QStringLiteral(", ") + s;
  // Null and the empty text sort next to each other (null first ascending, last descending), so
  // they are joined into one empty group here; one row more than that tells whether more follow.
  QVariantList wg = w;
  wg << max + 2;
  std::vector<TGruppe> gruppen;
  bool mehr = false;
  {
    auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 AS g, %2 FROM %3 WHERE %4 GROUP BY %1 ORDER BY %1 %5 LIMIT ?")
                              .arg(schluessel, spaltenSql, Q2(t.Name), bedingung, ab ? QStringLiteral("DESC") : QStringLiteral("ASC")),
                          wg);
    while (q->Next()) {
      const bool leer = q->IsNull(0) || q->Text(0).isEmpty();
      if (leer && !gruppen.empty() && gruppen.back().Leer) {
        TGruppe &e = gruppen.back();
        e.Anzahl += q->Int(1);
        for (int i = 0; i < summen.size(); ++i)
          e.Summen[i] += SummenWert(*q, i + 2);
        continue;
      }
      if (static_cast<int>(gruppen.size()) >= max) {
        mehr = true;
        break;
      }
      TGruppe e;
      e.Leer = leer;
      if (!leer)
        e.Wert = q->Text(0);
      e.Anzahl = q->Int(1);
      for (int i = 0; i < summen.size(); ++i)
        e.Summen << SummenWert(*q, i + 2);
      gruppen.push_back(std::move(e));
    }
  }

  // The totals over all groups: added up from the groups when all of them came, else counted.
  QVector<double> gesamt(summen.size(), 0.0);
  if (!mehr) {
    for (const TGruppe &g : gruppen)
      for (int i = 0; i < summen.size(); ++i)
        gesamt[i] += g.Summen[i];
  } else {
    auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(spaltenSql, Q2(t.Name), bedingung), w);
    if (q->Next())
      for (int i = 0; i < summen.size(); ++i)
        gesamt[i] = SummenWert(*q, i + 1);
  }

  json antwort;
  antwort["typ"] = intervall.isEmpty() ? "text" : "datum";
  antwort["intervall"] = U8Daten(intervall);
  antwort["mehr"] = mehr;
  json js = json::array();
  for (double v : gesamt)
    js.push_back(U8Daten(SummenText(v)));
  antwort["summen"] = js;
  json g = json::array();
  for (const TGruppe &e : gruppen) {
    json j;
    j["w"] = e.Leer ? json() : json(U8Daten(e.Wert));
    j["n"] = e.Anzahl;
    json s = json::array();
    for (double v : e.Summen)
      s.push_back(U8Daten(SummenText(v)));
    j["s"] = s;
    g.push_back(std::move(j));
  }
  antwort["g"] = g;
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), JsonText(antwort));
}

void GetCustomTabellen(TDatenAufruf &A)
{
  json l = json::array();
  auto q = A.Db.Abfrage(QStringLiteral("SELECT def_json FROM kiv_custom_tables WHERE tenant_id = ? ORDER BY name"), {A.S.MandantId});
  while (q->Next()) {
    // a damaged definition is left out rather than failing every client's start
    if (auto d = JsonTryParse(q->Text(0)))
      l.push_back(std::move(*d));
  }
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), JsonText(l));
}

// Number presets of the custom tables' fields, in the form the client's preset reader takes.
void FeldVorgaben(TDatenAufruf &A)
{
  json r = json::object();
  auto q = A.Db.Abfrage(QStringLiteral("SELECT def_json FROM kiv_custom_tables WHERE tenant_id = ? ORDER BY name"), {A.S.MandantId});
  while (q->Next()) {
    const auto gelesen = JsonTryParse(q->Text(0));
    if (!gelesen)
      continue;
    const json &d = *gelesen;
    json l = json::array();
    for (const json &f : d.value("fields", json::array())) {
      const std::string typ = f.value("type", std::string("text"));
      std::string fmt = f.value("fmt", std::string());
      const QString t = Q(typ).toLower();
      if (fmt.empty() && t == QLatin1String("dezimal"))
        fmt = "float";
      else if (fmt.empty() && t == QLatin1String("zahl"))
        fmt = "integer";
      if (fmt.empty() || Q(fmt).compare(QLatin1String("text"), Qt::CaseInsensitive) == 0)
        continue;
      std::string align = f.value("align", std::string());
      l.push_back({{"key", f.value("name", std::string())}, {"fmt", fmt}, {"align", align.empty() ? "right" : align},
                   {"dec", f.value("dec", -1)}});
    }
    if (!l.empty())
      r[d.value("name", std::string())] = l;
  }
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), JsonText(r));
}

QString KurzerText(const json &AObj, const char *AName, int AMax, const QString &AVorgabe = QString())
{
  if (!AObj.contains(AName) || AObj[AName].is_null())
    return AVorgabe;
  if (!AObj[AName].is_string())
    Ungueltig(QStringLiteral("\"%1\" muss ein Text sein.").arg(QLatin1String(AName)));
  const QString t = Q(AObj[AName].get<std::string>());
  if (t.size() > AMax)
    Ungueltig(QStringLiteral("\"%1\" ist zu lang (höchstens %2 Zeichen).").arg(QLatin1String(AName)).arg(AMax));
  return t;
}

void TabelleSpeichern(TDatenAufruf &A)
{
  Recht(A, QStringLiteral("tabellen"), "bearbeiten");
  const json d = JsonLesen(A.Anfrage.ReadString(QStringLiteral("ADefJson")), "ADefJson");
  if (!d.is_object())
    Ungueltig(QStringLiteral("Die Tabellendefinition muss ein JSON-Objekt sein."));
  const QString name = KurzerText(d, "name", 64).trimmed();
  if (!IstBezeichner(name))
    Ungueltig(QStringLiteral("Ungültiger Tabellenname \"%1\": nur Buchstaben, Ziffern und _, nicht mit einer Ziffer beginnend.")
                  .arg(name.left(80)));
  if (name.startsWith(QLatin1String(kSystemPraefix), Qt::CaseInsensitive) || ModulSchema(name) ||
      name.compare(QLatin1String("sqlite_"), Qt::CaseInsensitive) == 0 || name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
    Ungueltig(QStringLiteral("Der Tabellenname %1 ist vergeben.").arg(name));
  const QString caption = KurzerText(d, "caption", 200);
  if (!d.contains("fields") || !d["fields"].is_array() || d["fields"].size() > 500)
    Ungueltig(QStringLiteral("Die Tabellendefinition braucht eine Liste \"fields\" mit höchstens 500 Feldern."));
  json felder = json::array();
  QStringList spalten;
  QSet<QString> gesehen;
  for (const json &f : d["fields"]) {
    if (!f.is_object())
      Ungueltig(QStringLiteral("Jedes Feld muss ein Objekt sein."));
    const QString fn = KurzerText(f, "name", 64).trimmed();
    if (fn.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
      continue;
    if (!IstBezeichner(fn))
      Ungueltig(QStringLiteral("Ungültiger Feldname \"%1\": nur Buchstaben, Ziffern und _, nicht mit einer Ziffer beginnend.")
                    .arg(fn.left(80)));
    if (IstSystemSpalte(fn))
      Ungueltig(QStringLiteral("Das Feld %1 wird vom Server geführt.").arg(fn));
    if (gesehen.contains(fn.toLower()))
      Ungueltig(QStringLiteral("Das Feld %1 kommt doppelt vor.").arg(fn));
    gesehen.insert(fn.toLower());
    int dec = -1;
    if (f.contains("dec") && !f["dec"].is_null()) {
      if (!f["dec"].is_number_integer() || f["dec"].get<int64_t>() < -1 || f["dec"].get<int64_t>() > 15)
        Ungueltig(QStringLiteral("\"dec\" des Feldes %1 muss eine Zahl von -1 bis 15 sein.").arg(fn));
      dec = f["dec"].get<int>();
    }
    felder.push_back({{"name", U8Daten(fn)},
                      {"caption", U8Daten(KurzerText(f, "caption", 200, fn))},
                      {"type", U8Daten(KurzerText(f, "type", 32, QStringLiteral("text")))},
                      {"fmt", U8Daten(KurzerText(f, "fmt", 64))},
                      {"dec", dec},
                      {"align", U8Daten(KurzerText(f, "align", 16))}});
    spalten << fn;
  }
  json def{{"name", U8Daten(name)}, {"caption", U8Daten(caption.isEmpty() ? name : caption)}, {"fields", felder}};
  const QString jetzt = JetztUtc();
  const auto alt = CustomDefinition(A.Db, A.S.MandantId, name);
  // The table keeps the name it was created with; a changed spelling only differs in case.
  const QString tabelle = alt ? Q((*alt)["name"].get<std::string>()) : name;
  def["name"] = U8Daten(tabelle);
  A.Db.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY NOT NULL, tenant_id TEXT NOT NULL,"
                           " row_version INTEGER NOT NULL DEFAULT 1, is_deleted INTEGER NOT NULL DEFAULT 0,"
                           " created_at_utc TEXT, created_by TEXT, updated_at_utc TEXT, updated_by TEXT,"
                           " deleted_at_utc TEXT, deleted_by TEXT, source_system TEXT, external_id TEXT,"
                           " is_draft INTEGER NOT NULL DEFAULT 0)")
                .arg(Q2(tabelle)));
  QSet<QString> vorhanden;
  {
    auto q = A.Db.Abfrage(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {tabelle});
    while (q->Next())
      vorhanden.insert(q->Text(0).toLower());
  }
  // Fields that leave the definition keep their column, so no data is lost.
  for (const QString &s : spalten)
    if (!vorhanden.contains(s.toLower()))
      A.Db.Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT").arg(Q2(tabelle), Q2(s)));
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_custom_tables (tenant_id, name, caption, def_json, created_at_utc, updated_at_utc)"
                           " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(tenant_id, name) DO UPDATE SET caption = excluded.caption,"
                           " def_json = excluded.def_json, updated_at_utc = excluded.updated_at_utc"),
            {A.S.MandantId, tabelle, Q(def["caption"].get<std::string>()), JsonText(def), jetzt, jetzt});
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), JsonText(json{{"ok", true}, {"name", U8Daten(tabelle)}}));
}

// ---------------------------------------------------------------------------------------------
struct TDatenOperation {
  const char *Name;
  std::vector<kivRemoting::TParamDef> Params;
};

const std::vector<TDatenOperation> &DatenOperationen()
{
  using T = TValueType;
  static const std::vector<TDatenOperation> ops{
      {"Lesen", {{"AAbfrage", T::String}}},
      {"Anlegen", {{"AModul", T::String}, {"AId", T::String}, {"AWerte", T::String}, {"AEntwurf", T::Boolean}}},
      {"Speichern", {{"AModul", T::String}, {"AId", T::String}, {"ARowVersion", T::Integer}, {"AWerte", T::String}}},
      {"Loeschen", {{"AModul", T::String}, {"AId", T::String}, {"ARowVersion", T::Integer}}},
  };
  return ops;
}

} // namespace

QString NaechsteNummer(const QString &AMuster, int AJahr, const QStringList &AVorhanden)
{
  QString muster = AMuster.trimmed();
  muster.replace(QLatin1String("{JJJJ}"), QString::number(AJahr).rightJustified(4, QLatin1Char('0')));
  static const QRegularExpression lauf(QStringLiteral("\\{(N+)\\}"));
  const QRegularExpressionMatch m = lauf.match(muster);
  // Without a running part it follows the pattern's text, so an empty pattern is whole numbers.
  const QString vor = m.hasMatch() ? muster.left(m.capturedStart()) : muster;
  const QString nach = m.hasMatch() ? muster.mid(m.capturedEnd()) : QString();
  const int stellen = m.hasMatch() ? int(m.capturedLength(1)) : 1;
  qulonglong hoechste = 0;
  for (const QString &v : AVorhanden) {
    const QString t = v.trimmed();
    if (t.size() <= vor.size() + nach.size() || !t.startsWith(vor) || !t.endsWith(nach))
      continue;
    const QString mitte = t.mid(vor.size(), t.size() - vor.size() - nach.size());
    bool ok = !mitte.isEmpty();
    for (const QChar c : mitte)
      ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const qulonglong n = ok && mitte.size() <= 18 ? mitte.toULongLong() : 0;
    hoechste = std::max(hoechste, n);
  }
  return vor + QString::number(hoechste + 1).rightJustified(stellen, QLatin1Char('0')) + nach;
}

bool IstCustomTabelle(TDatenbank &ADb, const QString &AMandant, const QString &AName)
{
  return ADb.Wert(QStringLiteral("SELECT 1 FROM kiv_custom_tables WHERE tenant_id = ? AND name = ?"), {AMandant, AName}).has_value();
}

void DatenDiensteRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren)
{
  ARegistrieren(kDatenDienst, "Lesen", Lesen);
  ARegistrieren(kDatenDienst, "Anlegen", Anlegen);
  ARegistrieren(kDatenDienst, "Speichern", Speichern);
  ARegistrieren(kDatenDienst, "Loeschen", Loeschen);
  ARegistrieren("TabellenService", "Anzahl", Anzahl);
  ARegistrieren("TabellenService", "Gruppen", Gruppen);
  ARegistrieren("TabellenService", "GetCustomTabellen", GetCustomTabellen);
  ARegistrieren("TabellenService", "FeldVorgaben", FeldVorgaben);
  ARegistrieren("TabellenService", "TabelleSpeichern", TabelleSpeichern);
}

QString DatenAnfragePruefen(const TMessage &ARequest)
{
  if (ARequest.Service == QLatin1String(kDatenDienst)) {
    for (const TDatenOperation &o : DatenOperationen()) {
      if (ARequest.Operation != QLatin1String(o.Name))
        continue;
      if (ARequest.Parameters.size() != o.Params.size())
        return QStringLiteral("DataService.%1 erwartet %2 Parameter, nicht %3.")
            .arg(ARequest.Operation)
            .arg(o.Params.size())
            .arg(ARequest.Parameters.size());
      for (size_t i = 0; i < o.Params.size(); ++i)
        if (ARequest.Parameters[i].Name != QLatin1String(o.Params[i].Name) ||
            kivRemoting::TypeOf(ARequest.Parameters[i].Value) != o.Params[i].Type)
          return QStringLiteral("DataService.%1: Parameter %2 muss \"%3\" vom Typ %4 sein.")
              .arg(ARequest.Operation)
              .arg(i + 1)
              .arg(QLatin1String(o.Params[i].Name), kivRemoting::TypeName(o.Params[i].Type));
      return {};
    }
    return QStringLiteral("Operation \"%1\" of service \"%2\" not found").arg(ARequest.Operation.left(64), ARequest.Service);
  }
  if (ARequest.Service == QLatin1String("TabellenService") && ARequest.Operation == QLatin1String("Anzahl") &&
      !ARequest.Parameters.empty() && ARequest.Parameters.back().Name == QLatin1String("AZusatzFilter")) {
    if (kivRemoting::TypeOf(ARequest.Parameters.back().Value) != TValueType::String)
      return QStringLiteral("Parameter \"AZusatzFilter\" muss vom Typ String sein.");
    TMessage ohne = ARequest;
    ohne.Parameters.pop_back();
    return kivRemoting::CheckRequest(ohne);
  }
  return kivRemoting::CheckRequest(ARequest);
}

} // namespace kivServer
