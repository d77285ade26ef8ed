#include "kivServer.Daten.h"

#include "kivServer.Beispieldaten.h"
#include "kivServer.Datenbank.h"

#include "core/uERPFeldRegeln.h"
#include "core/uERPNummernfelder.h"
#include "platform/remoting/kivRemoting.Services.h"
#include "platform/rtl/Json.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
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

// A LIKE compares its pattern with every position of every text it searches, inside one step that
// no time limit stops: a searched text is at most this long.
constexpr int kMaxSuchtext = 500;

const QString &SuchtextPruefen(const QString &AText)
{
  if (AText.size() > kMaxSuchtext)
    Ungueltig(QStringLiteral("Der Suchtext ist zu lang (höchstens %1 Zeichen).").arg(kMaxSuchtext));
  return AText;
}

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
    W << LikeMuster(SuchtextPruefen(Q(wert.get<std::string>())));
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
  const QString suche = SuchtextPruefen(ASuche.trimmed());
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
  // On a read connection the call's preparation under the lock made it, or the read scans.
  if (A.Db.NurLesen())
    return false;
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
  json kopf = json::array();
  for (const QString &s : t.Spalten)
    kopf.push_back({{"name", U8Daten(s)}, {"typ", U8Daten(SpaltenTyp(s))}});
  // The answer is written row by row and bounded while it grows: a read past what one answer may
  // carry ends before it has taken that much memory, not after.
  std::string text = "{\"spalten\":" + kopf.dump(-1, ' ', false, json::error_handler_t::replace) + ",\"zeilen\":[";
  bool erste = true;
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
      if (!erste)
        text += ',';
      erste = false;
      text += z.dump(-1, ' ', false, json::error_handler_t::replace);
      if (int64_t(text.size()) > kDatenAntwortMaxBytes)
        Ungueltig(QStringLiteral("Die Antwort wäre größer als %1 MiB; bitte seitenweise lesen (\"limit\").").arg(kDatenAntwortMaxBytes / (1024 * 1024)));
      if (rest > 0)
        --rest;
    }
  }
  text += "]}";
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), QString::fromStdString(text));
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

// ---------------------------------------------------------------------------------------------
// Record numbers

// The number column of a table and where its numbers come from; empty Feld when the table has
// none (not in the number-field table, or a custom table).
struct TNummernQuelle {
  QString Feld;   // column as stored
  QString Kreis;  // code of the tenant's number range
  QString Muster; // pattern used when the tenant has no row of that code
};

TNummernQuelle NummernQuelle(const TTabelle &T, const QString &ABelegTyp)
{
  TNummernQuelle q;
  TERPNummernfeld nf;
  if (!NummernfeldSuchen(T.Name, nf))
    return q;
  q.Feld = T.Kanonisch.value(nf.Feld.toLower());
  q.Kreis = nf.Kreis;
  // Documents are numbered per document type: the type letter picks the range, and the type's
  // own pattern stands in while the tenant has none.
  if (q.Kreis.isEmpty()) {
    const QString typ = ABelegTyp.trimmed();
    for (const TERPBelegArt &art : ERPBelegArten())
      if (typ.size() == 1 && art.Buchstabe.toUpper() == typ.at(0).toUpper()) {
        q.Kreis = BelegKreisCode(QLatin1String(art.Schluessel));
        q.Muster = QLatin1String(art.Muster);
      }
  }
  return q;
}

// The value a write gives column ASpalte: from AWerte when it names it, else the stored one.
QString WertNach(const QVector<QPair<QString, QVariant>> &AWerte, const QString &ASpalte, const QString &AGespeichert)
{
  for (const auto &p : AWerte)
    if (p.first == ASpalte)
      return p.second.toString();
  return AGespeichert;
}

// Refuses a number that another record of the tenant holds, deleted records included: a number
// once given stays that record's, so a typed number cannot take over a deleted invoice's.
void NummerFreiPruefen(TDatenAufruf &A, const TTabelle &T, const QString &AFeld, const QString &AId, const QString &ANummer)
{
  // The number column's index (tenant, deleted, column, id) answers this with two seeks.
  SortIndex(A, T, AFeld);
  auto q = A.Db.Abfrage(QStringLiteral("SELECT is_deleted FROM %1 WHERE tenant_id = ? AND is_deleted IN (0, 1) AND %2 = ? AND id <> ?"
                                       " ORDER BY is_deleted LIMIT 1")
                            .arg(Q2(T.Name), Q2(AFeld)),
                        {A.S.MandantId, ANummer, AId});
  if (!q->Next())
    return;
  if (q->Int(0) != 0)
    throw EERPNummerVergeben(QStringLiteral("Die Nummer %1 ist bereits vergeben (an einen gelöschten Datensatz).").arg(ANummer.left(80)));
  throw EERPNummerVergeben(QStringLiteral("Die Nummer %1 ist bereits vergeben.").arg(ANummer.left(80)));
}

// Draws the next number of the range in this request's transaction (requests run one at a time
// on the server's connection, each in its own transaction). The highest running number given in
// a pattern is kept in kiv_nummern_stand, so a number is never given twice: not after the record
// holding it was deleted, nor after its number was changed by hand.
QString NummerZiehen(TDatenAufruf &A, const TTabelle &T, const TNummernQuelle &AQuelle)
{
  QString muster = A.Db.Wert(QStringLiteral("SELECT pattern FROM nummernkreise WHERE tenant_id = ? AND is_deleted = 0"
                                            " AND lower(code) = lower(?) ORDER BY created_at_utc, id LIMIT 1"),
                             {A.S.MandantId, AQuelle.Kreis})
                       .value_or(QString());
  if (muster.trimmed().isEmpty())
    muster = AQuelle.Muster;
  const int jahr = QDateTime::currentDateTimeUtc().date().year();
  const TNummernMuster m = NummernMusterAufloesen(muster, jahr);
  const QString stelle = m.Vor + QLatin1Char('{') + QString::number(m.Stellen) + QLatin1Char('}') + m.Nach;
  QStringList vorhanden;
  {
    // Only numbers that start like the pattern can be of it: a range of the number column's index.
    SortIndex(A, T, AQuelle.Feld);
    const char32_t letztes = 0x10FFFF;
    auto q = A.Db.Abfrage(QStringLiteral("SELECT %1 FROM %2 WHERE tenant_id = ? AND is_deleted IN (0, 1) AND %1 >= ? AND %1 < ?"
                                         " AND substr(%1, 1, ?) = ?")
                              .arg(Q2(AQuelle.Feld), Q2(T.Name)),
                          {A.S.MandantId, m.Vor, m.Vor + QString::fromUcs4(&letztes, 1), m.Vor.size(), m.Vor});
    while (q->Next())
      vorhanden << q->Text(0);
  }
  const qulonglong gegeben =
      A.Db.Wert(QStringLiteral("SELECT stand FROM kiv_nummern_stand WHERE tenant_id = ? AND modul = ? AND muster = ?"),
                {A.S.MandantId, T.Name, stelle})
          .value_or(QStringLiteral("0"))
          .toULongLong();
  const qulonglong lauf = std::max(gegeben, HoechsteLaufnummer(m, vorhanden)) + 1;
  A.Db.Exec(QStringLiteral("INSERT INTO kiv_nummern_stand (tenant_id, modul, muster, stand) VALUES (?, ?, ?, ?)"
                           " ON CONFLICT(tenant_id, modul, muster) DO UPDATE SET stand = excluded.stand"),
            {A.S.MandantId, T.Name, stelle, QVariant::fromValue<qlonglong>(qlonglong(lauf))});
  return m.Vor + QString::number(lauf).rightJustified(m.Stellen, QLatin1Char('0')) + m.Nach;
}

// The number of a record that is written: a typed number is checked to be free, an empty one is
// drawn when AZiehen (the record is being inserted for good). Answers the drawn number (empty
// when none was drawn) and puts it into AWerte.
QString NummerVergeben(TDatenAufruf &A, const TTabelle &T, const QString &AId, QVector<QPair<QString, QVariant>> &AWerte,
                       const QString &AGespeichert, const QString &ABelegTypGespeichert, bool AZiehen)
{
  const QString typSpalte = T.Kanonisch.value(QStringLiteral("document_type"));
  const TNummernQuelle quelle =
      NummernQuelle(T, typSpalte.isEmpty() ? QString() : WertNach(AWerte, typSpalte, ABelegTypGespeichert));
  if (quelle.Feld.isEmpty())
    return {};
  const QString wert = WertNach(AWerte, quelle.Feld, AGespeichert).trimmed();
  if (!wert.isEmpty()) {
    // A record inserted for good, and any changed number, must not share it with another.
    if (AZiehen || wert != AGespeichert.trimmed())
      NummerFreiPruefen(A, T, quelle.Feld, AId, wert);
    return {};
  }
  if (!AZiehen)
    return {};
  const QString nummer = NummerZiehen(A, T, quelle);
  bool gesetzt = false;
  for (auto &p : AWerte)
    if (p.first == quelle.Feld) {
      p.second = nummer;
      gesetzt = true;
    }
  if (!gesetzt)
    AWerte.append({quelle.Feld, nummer});
  return nummer;
}

// Besides "Result", the answer of a write carries the cells the server filled in ("Vergeben", a
// JSON object column -> value), so the client shows a drawn number without reading the record.
void VergebenMelden(TDatenAufruf &A, const TTabelle &T, const QString &ANummer)
{
  if (ANummer.isEmpty())
    return;
  TERPNummernfeld nf;
  NummernfeldSuchen(T.Name, nf);
  A.Antwort.WriteString(QStringLiteral("Vergeben"), JsonText(json{{U8Daten(T.Kanonisch.value(nf.Feld.toLower())), U8Daten(ANummer)}}));
}

// ---------------------------------------------------------------------------------------------
// Document totals

// A document's net, tax and gross are those of its positions, whoever wrote them: every write
// of a position and every save of a document sets them again inside the same transaction, so
// the list, the reports and the payments never read totals the positions contradict. Lines of
// the kinds that do not count (components, comments, texts, subtotals, alternatives) stay out;
// tax is rounded per rate, ties to even, as in the line-items footer.
const QString kBelege = QStringLiteral("belege");
const QString kBelegPositionen = QStringLiteral("belegpositionen");

bool ZaehltInSumme(const QString &AZeilenTyp)
{
  const QString t = AZeilenTyp.trimmed().toUpper();
  return t.isEmpty() || t == QLatin1String("A") || t == QLatin1String("H") || t == QLatin1String("E") ||
         t == QLatin1String("ARTIKEL") || t == QLatin1String("UNTER");
}

double BetragLesen(const QString &AText)
{
  QString t = AText.trimmed();
  if (!t.contains(QLatin1Char('.')))
    t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = t.toDouble(&ok);
  return ok && std::isfinite(d) ? d : 0.0;
}

QString CentAlsText(int64_t ACent)
{
  return QStringLiteral("%1%2.%3")
      .arg(ACent < 0 ? QStringLiteral("-") : QString())
      .arg(std::llabs(ACent) / 100)
      .arg(std::llabs(ACent) % 100, 2, 10, QLatin1Char('0'));
}

// Writes the totals of one document from its positions. With AAuchOhnePositionen false a
// document without positions keeps what it has (totals typed or imported without lines).
void BelegSummenSchreiben(TDatenAufruf &A, const QString &ABelegId, bool AAuchOhnePositionen)
{
  if (ABelegId.trimmed().isEmpty())
    return;
  auto q = A.Db.Abfrage(QStringLiteral("SELECT line_type, total_price, tax_percent FROM belegpositionen"
                                       " WHERE document_id = ? AND tenant_id = ? AND is_deleted = 0"),
                        {ABelegId, A.S.MandantId});
  int zeilen = 0;
  int64_t netto = 0;
  QMap<double, int64_t> basen; // rate -> net of its lines in cents
  while (q->Next()) {
    ++zeilen;
    if (!ZaehltInSumme(q->Text(0)))
      continue;
    const int64_t cent = std::llround(BetragLesen(q->Text(1)) * 100.0);
    netto += cent;
    basen[BetragLesen(q->Text(2))] += cent;
  }
  q.reset();
  if (zeilen == 0 && !AAuchOhnePositionen)
    return;
  int64_t steuer = 0;
  for (auto it = basen.cbegin(); it != basen.cend(); ++it)
    if (it.key() != 0)
      steuer += std::llround(std::nearbyint(double(it.value()) * it.key() / 100.0));
  A.Db.Exec(QStringLiteral("UPDATE belege SET net = ?, tax = ?, gross = ? WHERE id = ? AND tenant_id = ? AND is_deleted = 0"),
            {CentAlsText(netto), CentAlsText(steuer), CentAlsText(netto + steuer), ABelegId, A.S.MandantId});
}

// The document a position belongs to, as stored now (empty when there is none).
QString BelegDerPosition(TDatenAufruf &A, const QString &APositionId)
{
  auto q = A.Db.Abfrage(QStringLiteral("SELECT document_id FROM belegpositionen WHERE id = ? AND tenant_id = ?"),
                        {APositionId, A.S.MandantId});
  return q->Next() ? q->Text(0) : QString();
}

// After a write to AModul's record AId: the totals of every document it touched. AVorher is the
// position's document before the write (a position may move to another document).
void SummenNachSchreiben(TDatenAufruf &A, const TTabelle &T, const QString &AId, const QString &AVorher)
{
  if (T.Name == kBelege) {
    BelegSummenSchreiben(A, AId, false);
  } else if (T.Name == kBelegPositionen) {
    const QString jetzt = BelegDerPosition(A, AId);
    BelegSummenSchreiben(A, jetzt, true);
    if (AVorher != jetzt)
      BelegSummenSchreiben(A, AVorher, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Tenant defaults of new records

bool ZahlenSpalte(TDatenbank &ADb, const QString &AMandant, const QString &ATabelle, const QString &ASpalte)
{
  const auto fmt = ADb.Wert(QStringLiteral("SELECT fmt FROM kiv_feldvorgaben WHERE tenant_id = ? AND tabelle = ? AND feld = ?"),
                            {AMandant, ATabelle, ASpalte});
  return fmt && (*fmt == QLatin1String("currency") || *fmt == QLatin1String("float") || *fmt == QLatin1String("percent") ||
                 *fmt == QLatin1String("integer"));
}

bool DatenIstZahlenSpalte(TDatenAufruf &A, const TTabelle &T, const QString &ASpalte)
{
  return ZahlenSpalte(A.Db, A.S.MandantId, T.Name, ASpalte);
}

// A number column never stores text: a non-empty value must be a number in the invariant form
// the client writes ("1234.5", "-3"); anything else is refused with the column named.
bool DatenIstZahlText(const QString &AWert)
{
  static const QRegularExpression zahl(QStringLiteral("^[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)$"));
  return zahl.match(AWert.trimmed()).hasMatch();
}

// One default as it is stored: placeholders expanded, a flag's "ja"/"nein" as 1/0, a number's
// decimal comma as a point (dots before it are taken as thousands separators and dropped).
QString DatenVorgabeWert(TDatenAufruf &A, const TTabelle &T, const QString &ASpalte, QString AWert)
{
  if (AWert.contains(QLatin1Char('{'))) {
    const QDateTime jetzt = QDateTime::fromMSecsSinceEpoch(A.Jetzt ? A.Jetzt : QDateTime::currentMSecsSinceEpoch()).toLocalTime();
    AWert.replace(QLatin1String("{heute}"), jetzt.date().toString(QStringLiteral("yyyy-MM-dd")));
    AWert.replace(QLatin1String("{jetzt}"), jetzt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    AWert.replace(QLatin1String("{benutzer}"), A.S.Login);
    if (AWert.contains(QLatin1String("{mandant}")))
      AWert.replace(QLatin1String("{mandant}"),
                    A.Db.Wert(QStringLiteral("SELECT tenant_number FROM mandant WHERE id = ?"), {A.S.MandantId}).value_or(QString()));
  }
  if (ERPIstKennzeichenFeld(ASpalte)) {
    if (AWert.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0)
      return QStringLiteral("1");
    if (AWert.compare(QLatin1String("nein"), Qt::CaseInsensitive) == 0)
      return QStringLiteral("0");
  } else if (AWert.contains(QLatin1Char(',')) && DatenIstZahlenSpalte(A, T, ASpalte)) {
    AWert.remove(QLatin1Char('.'));
    AWert.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  return AWert;
}

// Fills every catalogue column that the new record leaves out or empty from the tenant default
// "vorgabe.<modul>" (a JSON object: column -> text or number). Secret columns are never filled:
// a default password would sit in the clear in settings every session reads. A stored text that
// is no object (or too deeply nested) gives no defaults rather than failing the insert.
void VorgabenAnwenden(TDatenAufruf &A, const TTabelle &T, QVector<QPair<QString, QVariant>> &AWerte)
{
  if (!ModulSchema(T.Name))
    return;
  const auto text = A.Db.Wert(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE tenant_id = ? AND schluessel = ?"),
                              {A.S.MandantId, QStringLiteral("vorgabe.") + T.Name});
  if (!text || text->trimmed().isEmpty())
    return;
  const std::optional<json> j = JsonTryParse(*text);
  if (!j || !j->is_object())
    return;
  for (auto it = j->begin(); it != j->end(); ++it) {
    if (!it.value().is_string() && !it.value().is_number())
      continue;
    const QString spalte = T.Kanonisch.value(Q(it.key()).toLower());
    if (spalte.isEmpty() || IstSystemSpalte(spalte) || IstGeheimeSpalte(spalte))
      continue;
    const QString roh = (it.value().is_string() ? Q(it.value().get<std::string>()) : JsonText(it.value())).trimmed();
    if (roh.isEmpty())
      continue;
    int gegeben = -1;
    for (int i = 0; i < AWerte.size(); ++i)
      if (AWerte[i].first == spalte)
        gegeben = i;
    if (gegeben >= 0 && !AWerte[gegeben].second.isNull() && !AWerte[gegeben].second.toString().trimmed().isEmpty())
      continue;
    const QString wert = DatenVorgabeWert(A, T, spalte, roh);
    if (gegeben >= 0)
      AWerte[gegeben].second = wert;
    else
      AWerte.append({spalte, wert});
  }
}

void DatenWerteTypPruefen(TDatenAufruf &A, const TTabelle &T, const QVector<QPair<QString, QVariant>> &AWerte)
{
  for (const auto &p : AWerte) {
    if (p.second.isNull())
      continue;
    const QString w = p.second.toString();
    if (w.trimmed().isEmpty() || !DatenIstZahlenSpalte(A, T, p.first))
      continue;
    if (!DatenIstZahlText(w))
      Ungueltig(QStringLiteral("Die Spalte %1 nimmt nur Zahlen auf, nicht \"%2\".").arg(p.first, w.left(80)));
  }
}

void Anlegen(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "neu");
  const QString id = IdPruefen(A.Anfrage.ReadString(QStringLiteral("AId")));
  auto werte = Werte(t, A.Anfrage.ReadString(QStringLiteral("AWerte")));
  DatenWerteTypPruefen(A, t, werte);
  const bool entwurf = A.Anfrage.ReadBoolean(QStringLiteral("AEntwurf"));
  if (A.Db.Wert(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(Q2(t.Name)), {id}))
    Ungueltig(QStringLiteral("Die Datensatz-Id %1 ist bereits vergeben.").arg(id));
  VorgabenAnwenden(A, t, werte);
  QString nummer;
  if (entwurf) {
    // A provisional record (new or copied) gets its number when it is saved. A copy arrives with
    // the copied record's number, which is not its own: that is dropped, a free typed one is kept.
    const TNummernQuelle quelle = NummernQuelle(t, QString());
    if (!quelle.Feld.isEmpty())
      for (auto &p : werte)
        if (p.first == quelle.Feld && !p.second.toString().trimmed().isEmpty() &&
            A.Db.Wert(QStringLiteral("SELECT 1 FROM %1 WHERE tenant_id = ? AND %2 = ?").arg(Q2(t.Name), Q2(quelle.Feld)),
                      {A.S.MandantId, p.second.toString().trimmed()}))
          p.second = QString();
  } else {
    nummer = NummerVergeben(A, t, id, werte, QString(), QString(), true);
  }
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
  SummenNachSchreiben(A, t, id, QString());
  A.Antwort.WriteString(QLatin1String(kivRemoting::kResultName), id);
  VergebenMelden(A, t, nummer);
}

void Speichern(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "bearbeiten");
  const QString id = IdPruefen(A.Anfrage.ReadString(QStringLiteral("AId")));
  const int32_t rv = A.Anfrage.ReadInteger(QStringLiteral("ARowVersion"));
  auto werte = Werte(t, A.Anfrage.ReadString(QStringLiteral("AWerte")));
  DatenWerteTypPruefen(A, t, werte);
  // A provisional record is inserted for good by its first save: then an empty number is drawn.
  // Any save checks a changed number against the tenant's others.
  QString nummer;
  {
    TERPNummernfeld nf;
    const QString feld = NummernfeldSuchen(t.Name, nf) ? t.Kanonisch.value(nf.Feld.toLower()) : QString();
    const QString typSpalte = t.Kanonisch.value(QStringLiteral("document_type"));
    if (!feld.isEmpty()) {
      auto q = A.Db.Abfrage(QStringLiteral("SELECT is_draft, %1, %2, row_version FROM %3 WHERE id = ? AND tenant_id = ? AND is_deleted = 0")
                                .arg(Q2(feld), typSpalte.isEmpty() ? QStringLiteral("''") : Q2(typSpalte), Q2(t.Name)),
                            {id, A.S.MandantId});
      if (q->Next()) {
        // A save the version test will refuse draws nothing.
        const bool ziehen = q->Int(0) != 0 && (rv <= 0 || q->Int(3) == rv);
        const QString gespeichert = q->Text(1), typ = q->Text(2);
        q.reset();
        nummer = NummerVergeben(A, t, id, werte, gespeichert, typ, ziehen);
      }
    }
  }
  const QString vorher = t.Name == kBelegPositionen ? BelegDerPosition(A, id) : QString();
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
  const bool geschrieben = A.Db.Aenderungen() == 1;
  if (geschrieben)
    SummenNachSchreiben(A, t, id, vorher);
  A.Antwort.WriteBoolean(QLatin1String(kivRemoting::kResultName), geschrieben);
  VergebenMelden(A, t, nummer);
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
  const bool geloescht = A.Db.Aenderungen() == 1;
  if (geloescht && t.Name == kBelegPositionen)
    BelegSummenSchreiben(A, BelegDerPosition(A, id), true);
  A.Antwort.WriteBoolean(QLatin1String(kivRemoting::kResultName), geloescht);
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

// The grouping of a Gruppen call: "spalte" or "spalte:intervall" (the client names the date
// interval it filters with).
struct TGruppierung {
  QString Name, Spalte, Intervall, Schluessel;
  int Laenge = 0;
};

TGruppierung GruppierungLesen(TDatenAufruf &A, const TTabelle &t)
{
  TGruppierung g;
  const QString gruppe = A.Anfrage.ReadString(QStringLiteral("AGruppe")).trimmed();
  g.Name = t.Spalte(gruppe.section(QLatin1Char(':'), 0, 0));
  g.Spalte = Q2(g.Name);
  g.Intervall = gruppe.section(QLatin1Char(':'), 1).trimmed().toLower();
  if (g.Intervall == QLatin1String("tag"))
    g.Laenge = 10;
  else if (g.Intervall == QLatin1String("monat"))
    g.Laenge = 7;
  else if (g.Intervall == QLatin1String("jahr"))
    g.Laenge = 4;
  else if (!g.Intervall.isEmpty())
    Ungueltig(QStringLiteral("Unbekanntes Intervall \"%1\" (erlaubt: tag, monat, jahr).").arg(g.Intervall.left(20)));
  g.Schluessel = g.Laenge > 0 ? QStringLiteral("substr(%1, 1, %2)").arg(g.Spalte).arg(g.Laenge) : g.Spalte;
  return g;
}

// Grouping columns are indexed on first use, as sort columns are: the column itself (the groups
// of a plain column come out of it in order, and a group's rows are found through it) and, for an
// interval, its key expression, which the GROUP BY names exactly as the index does.
void GruppenIndizes(TDatenAufruf &A, const TTabelle &t, const TGruppierung &g)
{
  bool neu = SortIndex(A, t, g.Name);
  if (g.Laenge > 0)
    neu = IndexAnlegen(A, IndexName("kg_", t.Name + QLatin1Char('.') + g.Name + QLatin1Char(':') + g.Intervall), t, g.Schluessel) || neu;
  // With several indexes on a table the planner needs its statistics to pick the narrow one for a
  // group's rows (one customer's month by the customer, not by the month of all customers).
  if (neu)
    A.Db.Exec(QStringLiteral("ANALYZE %1").arg(Q2(t.Name)));
}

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

  const TGruppierung gr = GruppierungLesen(A, t);
  const QString &schluessel = gr.Schluessel;
  const QString &intervall = gr.Intervall;
  GruppenIndizes(A, t, gr);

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

// Number presets of the tenant's columns, in the form the client's preset reader takes: the
// built-in modules' presets the tenant keeps, then those of its custom tables' fields.
void FeldVorgaben(TDatenAufruf &A)
{
  json r = json::object();
  {
    auto v = A.Db.Abfrage(QStringLiteral("SELECT tabelle, feld, fmt, dec, align FROM kiv_feldvorgaben WHERE tenant_id = ?"
                                         " ORDER BY tabelle, rowid"),
                          {A.S.MandantId});
    while (v->Next()) {
      json &l = r[U8Daten(v->Text(0))];
      if (l.is_null())
        l = json::array();
      l.push_back({{"key", U8Daten(v->Text(1))}, {"fmt", U8Daten(v->Text(2))}, {"align", U8Daten(v->Text(4))}, {"dec", v->Int(3)}});
    }
  }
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
    // Length and required flag are kept as the user gave them and answered again; the server
    // enforces neither.
    int64_t len = 0;
    if (f.contains("len") && f["len"].is_number_integer())
      len = std::clamp<int64_t>(f["len"].get<int64_t>(), 0, 1000000000);
    const bool req = f.contains("req") && f["req"].is_boolean() && f["req"].get<bool>();
    felder.push_back({{"name", U8Daten(fn)},
                      {"caption", U8Daten(KurzerText(f, "caption", 200, fn))},
                      {"type", U8Daten(KurzerText(f, "type", 32, QStringLiteral("text")))},
                      {"fmt", U8Daten(KurzerText(f, "fmt", 64))},
                      {"dec", dec},
                      {"align", U8Daten(KurzerText(f, "align", 16))},
                      {"len", len},
                      {"req", req}});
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

// Operations the server answers for its own client beyond the contracts, with their parameters.
const std::vector<std::pair<const char *, TDatenOperation>> &EigeneOperationen()
{
  using T = TValueType;
  static const std::vector<std::pair<const char *, TDatenOperation>> ops{
      {"CRMService", {"PartnerWahl", {{"AAbfrage", T::String}}}},
  };
  return ops;
}

// Names and types in order as AOp lists them; empty when they match.
QString ParameterPruefen(const TMessage &ARequest, const TDatenOperation &AOp)
{
  if (ARequest.Parameters.size() != AOp.Params.size())
    return QStringLiteral("%1.%2 erwartet %3 Parameter, nicht %4.")
        .arg(ARequest.Service, ARequest.Operation)
        .arg(AOp.Params.size())
        .arg(ARequest.Parameters.size());
  for (size_t i = 0; i < AOp.Params.size(); ++i)
    if (ARequest.Parameters[i].Name != QLatin1String(AOp.Params[i].Name) ||
        kivRemoting::TypeOf(ARequest.Parameters[i].Value) != AOp.Params[i].Type)
      return QStringLiteral("%1.%2: Parameter %3 muss \"%4\" vom Typ %5 sein.")
          .arg(ARequest.Service, ARequest.Operation)
          .arg(i + 1)
          .arg(QLatin1String(AOp.Params[i].Name), kivRemoting::TypeName(AOp.Params[i].Type));
  return {};
}

} // namespace

TNummernMuster NummernMusterAufloesen(const QString &AMuster, int AJahr)
{
  QString muster = AMuster.trimmed();
  muster.replace(QLatin1String("{JJJJ}"), QString::number(AJahr).rightJustified(4, QLatin1Char('0')));
  static const QRegularExpression lauf(QStringLiteral("\\{(N+)\\}"));
  const QRegularExpressionMatch m = lauf.match(muster);
  // Without a running part it follows the pattern's text, so an empty pattern is whole numbers.
  TNummernMuster r;
  r.Vor = m.hasMatch() ? muster.left(m.capturedStart()) : muster;
  r.Nach = m.hasMatch() ? muster.mid(m.capturedEnd()) : QString();
  r.Stellen = m.hasMatch() ? int(m.capturedLength(1)) : 1;
  return r;
}

qulonglong HoechsteLaufnummer(const TNummernMuster &AMuster, const QStringList &AVorhanden)
{
  qulonglong hoechste = 0;
  for (const QString &v : AVorhanden) {
    const QString t = v.trimmed();
    if (t.size() <= AMuster.Vor.size() + AMuster.Nach.size() || !t.startsWith(AMuster.Vor) || !t.endsWith(AMuster.Nach))
      continue;
    const QString mitte = t.mid(AMuster.Vor.size(), t.size() - AMuster.Vor.size() - AMuster.Nach.size());
    bool ok = !mitte.isEmpty();
    for (const QChar c : mitte)
      ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const qulonglong n = ok && mitte.size() <= 18 ? mitte.toULongLong() : 0;
    hoechste = std::max(hoechste, n);
  }
  return hoechste;
}

QString NaechsteNummer(const QString &AMuster, int AJahr, const QStringList &AVorhanden)
{
  const TNummernMuster m = NummernMusterAufloesen(AMuster, AJahr);
  return m.Vor + QString::number(HoechsteLaufnummer(m, AVorhanden) + 1).rightJustified(m.Stellen, QLatin1Char('0')) + m.Nach;
}

QString BelegNummerZiehen(TDatenAufruf &A, const QString &ABelegTyp)
{
  const TModulSchema *s = ModulSchema(kBelege);
  const TTabelle t = TabelleAus(s->Id, s->EigeneSpalten);
  const TNummernQuelle q = NummernQuelle(t, ABelegTyp);
  if (q.Feld.isEmpty() || q.Kreis.isEmpty())
    Ungueltig(QStringLiteral("Unbekannte Belegart: %1").arg(ABelegTyp.left(8)));
  return NummerZiehen(A, t, q);
}

void BelegSummenNeu(TDatenAufruf &A, const QString &ABelegId) { BelegSummenSchreiben(A, ABelegId, true); }

QString NummernRegelnAnwenden(TDatenAufruf &A, const QString &AModul, const QString &AId, QVector<QPair<QString, QVariant>> &AWerte,
                              bool ANeu)
{
  const TModulSchema *s = ModulSchema(AModul);
  if (s == nullptr)
    return {};
  const TTabelle t = TabelleAus(s->Id, s->EigeneSpalten);
  QString gespeichert, typ;
  if (!ANeu) {
    const TNummernQuelle q = NummernQuelle(t, QString());
    const QString typSpalte = t.Kanonisch.value(QStringLiteral("document_type"));
    if (q.Feld.isEmpty() && typSpalte.isEmpty())
      return {};
    auto z = A.Db.Abfrage(QStringLiteral("SELECT %1, %2 FROM %3 WHERE id = ? AND tenant_id = ?")
                              .arg(q.Feld.isEmpty() ? QStringLiteral("''") : Q2(q.Feld), typSpalte.isEmpty() ? QStringLiteral("''") : Q2(typSpalte),
                                   Q2(t.Name)),
                          {AId, A.S.MandantId});
    if (z->Next()) {
      gespeichert = z->Text(0);
      typ = z->Text(1);
    }
  }
  return NummerVergeben(A, t, AId, AWerte, gespeichert, typ, ANeu);
}

QString ModulNummerZiehen(TDatenAufruf &A, const QString &AModul)
{
  const TModulSchema *s = ModulSchema(AModul);
  if (s == nullptr)
    Ungueltig(QStringLiteral("Unbekanntes Modul: %1").arg(AModul.left(64)));
  const TTabelle t = TabelleAus(s->Id, s->EigeneSpalten);
  const TNummernQuelle q = NummernQuelle(t, QString());
  if (q.Feld.isEmpty() || q.Kreis.isEmpty())
    Ungueltig(QStringLiteral("Das Modul %1 hat keinen Nummernkreis.").arg(AModul.left(64)));
  return NummerZiehen(A, t, q);
}

bool IstCustomTabelle(TDatenbank &ADb, const QString &AMandant, const QString &AName)
{
  return ADb.Wert(QStringLiteral("SELECT 1 FROM kiv_custom_tables WHERE tenant_id = ? AND name = ?"), {AMandant, AName}).has_value();
}

QString DatenVorgabenPruefen(TDatenbank &ADb, const QString &AMandant, const QString &AModul, const QString &AJson)
{
  const TModulSchema *schema = ModulSchema(AModul);
  if (!schema || AJson.trimmed().isEmpty())
    return QString();
  const std::optional<json> j = JsonTryParse(AJson);
  if (!j || !j->is_object())
    return QString();
  QHash<QString, QString> spalten;
  for (const QString &s : schema->Spalten)
    spalten.insert(s.toLower(), s);
  for (auto it = j->begin(); it != j->end(); ++it) {
    const QString spalte = spalten.value(Q(it.key()).toLower());
    if (spalte.isEmpty() || !(it.value().is_string() || it.value().is_number()))
      continue;
    const QString roh = (it.value().is_string() ? Q(it.value().get<std::string>()) : JsonText(it.value())).trimmed();
    if (roh.isEmpty())
      continue;
    if (!ERPIstKennzeichenFeld(spalte) && ZahlenSpalte(ADb, AMandant, schema->Id, spalte)) {
      QString zahl = roh;
      if (zahl.contains(QLatin1Char(','))) {
        zahl.remove(QLatin1Char('.'));
        zahl.replace(QLatin1Char(','), QLatin1Char('.'));
      }
      if (!DatenIstZahlText(zahl))
        return QStringLiteral("Die Vorgabe für %1 ist keine Zahl: %2").arg(spalte, roh.left(80));
    } else if (!ERPDatumsArt(spalte).isEmpty()) {
      if (roh == QLatin1String("{heute}") || roh == QLatin1String("{jetzt}"))
        continue;
      const QString datum = roh.left(10);
      const bool iso = QDate::fromString(datum, QStringLiteral("yyyy-MM-dd")).isValid();
      const bool deutsch = QDate::fromString(datum, QStringLiteral("dd.MM.yyyy")).isValid();
      const QString rest = roh.mid(10).trimmed();
      const bool zeitOk = rest.isEmpty() || QTime::fromString(rest.startsWith(QLatin1Char('T')) ? rest.mid(1) : rest, QStringLiteral("HH:mm:ss")).isValid() ||
                          QTime::fromString(rest, QStringLiteral("HH:mm")).isValid();
      if (!(iso || deutsch) || !zeitOk)
        return QStringLiteral("Die Vorgabe für %1 ist kein gültiges Datum: %2").arg(spalte, roh.left(80));
    }
  }
  return QString();
}

// Under the call lock, before Gruppen reads on a connection of its own: the indexes it needs.
void GruppenVorbereiten(TDatenAufruf &A)
{
  const TTabelle t = TabelleFinden(A, A.Anfrage.ReadString(QStringLiteral("AModul")));
  Recht(A, t.Name, "ansehen");
  GruppenIndizes(A, t, GruppierungLesen(A, t));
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
  for (const auto &[dienst, op] : EigeneOperationen())
    if (ARequest.Service == QLatin1String(dienst) && ARequest.Operation == QLatin1String(op.Name))
      return ParameterPruefen(ARequest, op);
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
