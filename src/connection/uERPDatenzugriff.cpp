/*
 * Reads and writes the records of a module through one of two sources that ERPDatenquelle picks by
 * module name. TERPTabelle turns filter, search and sorting into a JSON query for the data
 * service, reads it page by page behind a cursor and converts the answer's rows into
 * TERPDatensatz. TERPMandantQuelle fetches the complete tenant list and filters and sorts it in
 * memory. The setters of both start paging over, so they belong before the first NaechsteSeite.
 * Before a table write the server's column schema is read, since it decides which cells are sent
 * and how empty ones are expressed.
 */
#include "connection/uERPDatenzugriff.h"

#include "connection/uERPConnection.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Guid.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QHash>

#include <algorithm>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using kivRemoting::TMessage;

namespace {

// Separates the cells of a tenant record in the single text the tenant service takes and returns.
const QChar kTab(0x0009);

std::string U8(const QString &s) { return s.toStdString(); }
QString Q(const std::string &s) { return QString::fromStdString(s); }
// Request texts are ASCII-escaped so that nothing depends on how a peer reads UTF-8.
QString JsonText(const json &j) { return Q(j.dump(-1, ' ', true, json::error_handler_t::replace)); }

// One call on the shared channel and message, for the operations that the contracts do not
// carry (the data service) or carry in a longer form (the count with the list's extra filters).
TMessage Aufruf(const QString &AService, const QString &AOperation, const std::function<void(TMessage &)> &AParameter)
{
  auto nachricht = ERPNachricht();
  auto kanal = ERPKanal();
  TMessage anfrage;
  // The request carries the shared message's client id, so it goes out under the same identity as
  // the proxy calls.
  anfrage.ClientId = nachricht->EnsureClientId();
  anfrage.InitializeRequest(QString::fromLatin1(kivRemoting::kLibraryName), AService, AOperation);
  // The parameters have to be written after the request header and before the message is encoded.
  AParameter(anfrage);
  TMessage antwort = kivRemoting::Decode(kanal->Dispatch(kivRemoting::Encode(anfrage)));
  // An error reported by the server is raised here with its own class name and text. Together with
  // the kind check below, this means that a returned message is an answer whose Result can be
  // read.
  if (antwort.Kind == kivRemoting::TMessageKind::Error)
    throw kivRemoting::ERemotingServerError(antwort.ErrorClass, antwort.ErrorMessage);
  if (antwort.Kind != kivRemoting::TMessageKind::Answer)
    throw kivRemoting::ERemotingFormatError(QStringLiteral("Der Server hat keine Antwort geschickt"));
  return antwort;
}

const QString kDatenDienst = QStringLiteral("DataService");

// Gleich("id", "7") gives {"op":"=","spalte":"id","wert":"7"}. The value travels as text whatever
// the column type is.
json Gleich(const QString &ASpalte, const QString &AWert) { return {{"op", "="}, {"spalte", U8(ASpalte)}, {"wert", U8(AWert)}}; }

json Und(const std::vector<json> &ATeile)
{
  // Ignored filters arrive as null and are dropped first. What is left decides the shape: nothing
  // gives null, one condition is returned bare, and two or more are wrapped in an "and".
  std::vector<json> l;
  for (const json &t : ATeile)
    if (!t.is_null())
      l.push_back(t);
  if (l.empty())
    return nullptr;
  if (l.size() == 1)
    return l.front();
  return {{"op", "and"}, {"args", l}};
}

// Reads "yyyy-mm-dd" the forgiving way: a part that is not a number takes its default.
bool DatumsGrenzen(const QString &AWert, const QString &AArt, QString &AVon, QString &ABis)
{
  bool ok;
  // A missing year becomes 0 and is refused below, while month and day fall back to 1. So
  // "2024-02" read as "monat" still works and gives 2024-02-01 up to 2024-03-01.
  int jahr = AWert.mid(0, 4).toInt(&ok);
  if (!ok)
    jahr = 0;
  int monat = AWert.mid(5, 2).toInt(&ok);
  if (!ok)
    monat = 1;
  int tag = AWert.mid(8, 2).toInt(&ok);
  if (!ok)
    tag = 1;
  // A rough range check; whether the day exists in its month is left to QDate. "2024-02-30" passes
  // here and fails as "tag", but is accepted as "monat", which uses day 1.
  if (jahr <= 0 || monat < 1 || monat > 12 || tag < 1 || tag > 31)
    return false;
  const QDate von = AArt == QLatin1String("tag") ? QDate(jahr, monat, tag)
                    : AArt == QLatin1String("monat") ? QDate(jahr, monat, 1)
                                                     : QDate(jahr, 1, 1);
  if (!von.isValid())
    return false; // a day beyond the end of its month
  // The end is the first day after the interval and is compared with "<", so times during the last
  // day still fall inside.
  const QDate bis = AArt == QLatin1String("tag") ? von.addDays(1) : AArt == QLatin1String("monat") ? von.addMonths(1) : von.addYears(1);
  AVon = von.toString(Qt::ISODate);
  ABis = bis.toString(Qt::ISODate);
  return true;
}

// One extra list filter as a condition of the where tree; null when the filter is ignored.
json FilterBedingung(const TERPListenFilter &F)
{
  // The kind is compared in lower case, and an empty kind means equality.
  const QString art = F.Art.toLower();
  const std::string s = U8(F.Feld), w = U8(F.Wert);
  if (F.Feld.isEmpty())
    return nullptr;
  if (art.isEmpty() || art == QLatin1String("gleich"))
    return {{"op", "="}, {"spalte", s}, {"wert", w}};
  if (art == QLatin1String("null"))
    return {{"op", "null"}, {"spalte", s}};
  // A comparison with null is not true in SQL, so rows with an empty column are let in by a
  // separate condition and count as different.
  if (art == QLatin1String("ungleich"))
    return {{"op", "or"}, {"args", {{{"op", "null"}, {"spalte", s}}, {{"op", "<>"}, {"spalte", s}, {"wert", w}}}}};
  if (art == QLatin1String("kleiner"))
    return {{"op", "<"}, {"spalte", s}, {"wert", w}};
  if (art == QLatin1String("groesser"))
    return {{"op", ">"}, {"spalte", s}, {"wert", w}};
  if (art == QLatin1String("leer"))
    return {{"op", "leer"}, {"spalte", s}};
  // The three date kinds become a half-open range on the column. A value that is no usable date
  // gives null, which drops the filter instead of matching nothing.
  if (art == QLatin1String("tag") || art == QLatin1String("monat") || art == QLatin1String("jahr")) {
    QString von, bis;
    if (!DatumsGrenzen(F.Wert, art, von, bis))
      return nullptr;
    return {{"op", "and"},
            {"args", {{{"op", ">="}, {"spalte", s}, {"wert", U8(von)}}, {{"op", "<"}, {"spalte", s}, {"wert", U8(bis)}}}}};
  }
  return nullptr;
}

// Passes the filters on as they are, with the short member names f, w and a, for the operations of
// the table service; FilterBedingung is the counterpart for the data service.
json FilterListe(const QVector<TERPListenFilter> &AFilter)
{
  json l = json::array();
  for (const TERPListenFilter &f : AFilter)
    l.push_back({{"f", U8(f.Feld)}, {"w", U8(f.Wert)}, {"a", U8(f.Art)}});
  return l;
}

// Text that is empty or not ISO 8601 gives an empty result. The parsed time is treated as UTC,
// because ERPZeitpunktText converts it to local time.
QString ZeitText(const QString &AIso)
{
  if (AIso.isEmpty())
    return {};
  TDateTime t = 0;
  if (!TryISO8601ToDate(AIso, t, true))
    return {};
  return ERPZeitpunktText(t);
}

// Null becomes an empty text, true and false become "1" and "0", and numbers keep their JSON
// spelling, such as 12.5 as "12.5".
QString ZellText(const json &AWert)
{
  if (AWert.is_null())
    return {};
  if (AWert.is_string())
    return Q(AWert.get<std::string>());
  if (AWert.is_boolean())
    return AWert.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  return Q(AWert.dump());
}

// Made for the cursor's sort value: a whole number stays a number, so VariantJson can send it back
// as one. 42 returns as 42, while 12.5 travels as the text "12.5".
QVariant ZellVariant(const json &AWert)
{
  if (AWert.is_null())
    return {};
  if (AWert.is_number_integer())
    return QVariant::fromValue<qlonglong>(AWert.get<int64_t>());
  return ZellText(AWert);
}

json VariantJson(const QVariant &AWert)
{
  if (AWert.isNull() || !AWert.isValid())
    return nullptr;
  // Matches the one numeric type ZellVariant produces; other values go out as text.
  if (AWert.typeId() == QMetaType::LongLong)
    return AWert.toLongLong();
  return U8(AWert.toString());
}

// An answer of DataService.Lesen: the column schema (also for zero rows) and the rows.
struct TLeseAntwort {
  // Namen and Typen run in parallel, and a position in them is also the position of the cell
  // within a row.
  QStringList Namen;
  QStringList Typen;
  QHash<QString, int> Index; // lower-case name -> position
  json Zeilen;

  // Gives -1 for a column the server does not have; callers use that as their test for existence.
  int Spalte(const QString &AName) const { return Index.value(AName.toLower(), -1); }
  json Wert(const json &AZeile, const QString &AName) const
  {
    const int i = Spalte(AName);
    // An unknown column or a row that is too short reads as null, which ZellText turns into an
    // empty cell.
    return i < 0 || i >= static_cast<int>(AZeile.size()) ? json() : AZeile[i];
  }
};

TLeseAntwort LeseAntwort(const QString &AText)
{
  TLeseAntwort r;
  auto gelesen = JsonTryParse(AText);
  if (!gelesen)
    throw Exception(QStringLiteral("Ungültige Antwort des Datendienstes."));
  json j = std::move(*gelesen);
  // Both arrays are required even when there are no rows, because the write path reads the schema
  // from an answer with an empty row list.
  if (!j.is_object() || !j.contains("spalten") || !j["spalten"].is_array() || !j.contains("zeilen") || !j["zeilen"].is_array())
    throw Exception(QStringLiteral("Ungültige Antwort des Datendienstes."));
  for (const json &s : j["spalten"]) {
    const QString n = Q(s.value("name", std::string()));
    // The size is taken before the name is appended, so it is the position the name is about to
    // get.
    r.Index.insert(n.toLower(), r.Namen.size());
    r.Namen << n;
    r.Typen << Q(s.value("typ", std::string("text")));
  }
  r.Zeilen = std::move(j["zeilen"]);
  return r;
}

TLeseAntwort Lesen(const json &AAbfrage)
{
  TMessage a = Aufruf(kDatenDienst, QStringLiteral("Lesen"),
                      [&](TMessage &m) { m.WriteString(QStringLiteral("AAbfrage"), JsonText(AAbfrage)); });
  return LeseAntwort(a.ReadString(QStringLiteral("Result")));
}

TERPDatensatz Datensatz(const TLeseAntwort &A, const json &AZeile, const QStringList &ASpalten)
{
  TERPDatensatz d;
  d.Id = ZellText(A.Wert(AZeile, QStringLiteral("id")));
  const json rv = A.Wert(AZeile, QStringLiteral("row_version"));
  // Accepts the version as a number or as text. Text that is not a number gives 0, which Speichern
  // takes as "do not compare".
  d.RowVersion = rv.is_number_integer() ? static_cast<int32_t>(rv.get<int64_t>()) : ZellText(rv).toInt();
  // One cell per requested column, in the order of ASpalten; a column the server lacks gives an
  // empty cell, so positions stay aligned with the module's columns.
  for (const QString &s : ASpalten)
    d.Zellen << ZellText(A.Wert(AZeile, s));
  d.AngelegtAm = ZeitText(ZellText(A.Wert(AZeile, QStringLiteral("created_at_utc"))));
  d.AngelegtVon = ZellText(A.Wert(AZeile, QStringLiteral("created_by")));
  d.GeaendertAm = ZeitText(ZellText(A.Wert(AZeile, QStringLiteral("updated_at_utc"))));
  d.GeaendertVon = ZellText(A.Wert(AZeile, QStringLiteral("updated_by")));
  return d;
}

// Booleans are written as whole numbers, which is why both types are handled alike.
bool IstGanzzahlTyp(const QString &ATyp)
{
  static const QStringList t{QStringLiteral("integer"), QStringLiteral("boolean")};
  return t.contains(ATyp, Qt::CaseInsensitive);
}

bool IstTextTyp(const QString &ATyp) { return ATyp.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0; }

// The cells of a write as the data service takes them: module columns the server table has,
// never a system column; an empty cell is left out on insert and cleared by type on save.
json ZellWerte(const QStringList &ASpalten, const QStringList &AZellen, const TLeseAntwort &ASchema, bool ASpeichern)
{
  json w = json::object();
  for (int i = 0; i < ASpalten.size(); ++i) {
    const QString &s = ASpalten[i];
    // The lookup ignores case, so the module's spelling may differ from the server's; the key
    // written below is the server's spelling.
    const int idx = ASchema.Spalte(s);
    if (ERPIstSystemSpalte(s) || idx < 0)
      continue;
    const QString typ = ASchema.Typen[idx];
    // A cell list shorter than the column list counts as having empty cells at its end.
    QString wert = i < AZellen.size() ? AZellen[i] : QString();
    if (!wert.isEmpty()) {
      if (IstGanzzahlTyp(typ)) {
        // The German words for yes and no are translated for integer and boolean columns: "Ja" is
        // sent as "1". In a text column the same word stays as typed.
        if (wert.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0)
          wert = QStringLiteral("1");
        else if (wert.compare(QLatin1String("nein"), Qt::CaseInsensitive) == 0)
          wert = QStringLiteral("0");
      }
      w[U8(ASchema.Namen[idx])] = U8(wert);
    } else if (ASpeichern) {
      // Leaving the cell out would not tell the server to clear it, so a value is sent: an empty
      // text for text columns, "0" for integer, boolean and "zahl", and null for the remaining
      // types.
      if (IstTextTyp(typ))
        w[U8(ASchema.Namen[idx])] = "";
      else if (IstGanzzahlTyp(typ) || typ.compare(QLatin1String("zahl"), Qt::CaseInsensitive) == 0)
        w[U8(ASchema.Namen[idx])] = "0";
      else
        w[U8(ASchema.Namen[idx])] = nullptr;
    }
  }
  return w;
}

} // namespace

// ---------------------------------------------------------------------------------------------
bool ERPIstSystemSpalte(const QString &AName)
{
  // Columns kept out of the cell values of a write: ZellWerte skips them even when a module lists
  // them. Names are compared without regard to case.
  static const QStringList s{QStringLiteral("id"),           QStringLiteral("tenant_id"),      QStringLiteral("row_version"),
                             QStringLiteral("is_deleted"),   QStringLiteral("created_at_utc"), QStringLiteral("created_by"),
                             QStringLiteral("updated_at_utc"), QStringLiteral("updated_by"),   QStringLiteral("deleted_at_utc"),
                             QStringLiteral("deleted_by"),   QStringLiteral("source_system"),  QStringLiteral("external_id"),
                             QStringLiteral("is_draft")};
  return s.contains(AName, Qt::CaseInsensitive);
}

TERPListenFilter ERPListenFilter(const QString &AFeld, const QString &AWert, const QString &AArt)
{
  return TERPListenFilter{AFeld, AWert, AArt};
}

QString ERPZeitpunktText(TDateTime AZeit)
{
  // Zero stands for "no time" and gives an empty text instead of the calendar's base date.
  if (AZeit == 0)
    return {};
  // In this pattern mm is the month and nn the minute, for example "05.03.2024 14:07".
  return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), UtcToLocal(AZeit));
}

QString ERPAenderungsText(const QString &ALabel, const QString &AZeit, const QString &AVon)
{
  // With neither time nor user the label is dropped too, so the caller can test the result for
  // being empty. With both, the text reads like "Angelegt 05.03.2024 14:07 von admin".
  if (AZeit.isEmpty() && AVon.isEmpty())
    return {};
  QString r = ALabel;
  if (!AZeit.isEmpty())
    r += QLatin1Char(' ') + AZeit;
  if (!AVon.isEmpty())
    r += QLatin1Char(' ') + ERPTextFmt(QStringLiteral("von %s"), {AVon});
  return r;
}

QString ERPAenderungsInfo(const QString &AAngelegtAm, const QString &AAngelegtVon, const QString &AGeaendertAm,
                          const QString &AGeaendertVon)
{
  const QString a = ERPAenderungsText(ERPText(QStringLiteral("Angelegt")), AAngelegtAm, AAngelegtVon);
  const QString g = ERPAenderungsText(ERPText(QStringLiteral("Geändert")), AGeaendertAm, AGeaendertVon);
  // The separator appears when both halves have text; otherwise the one that is filled is returned
  // alone, or an empty text.
  if (!a.isEmpty() && !g.isEmpty())
    return a + QStringLiteral("   ·   ") + g;
  return a.isEmpty() ? g : a;
}

std::shared_ptr<IERPDatenquelle> ERPDatenquelle(const QString &AModul)
{
  TERPModulDef def;
  if (!ERPModulSuchen(AModul, def))
    throw Exception(ERPTextFmt(QStringLiteral("Unbekanntes Modul: %s"), {AModul}));
  QStringList spalten;
  for (const TERPColumnDef &c : def.Columns)
    spalten << c.Key;
  // Tenants are reached through a service of their own, not through the generic table operations.
  if (AModul.compare(QLatin1String("mandant"), Qt::CaseInsensitive) == 0)
    return std::make_shared<TERPMandantQuelle>(spalten);
  // The first module column is the default sort column, and value(0) gives an empty name when
  // there are none. A Sortierung other than "DESC" means ascending.
  return std::make_shared<TERPTabelle>(def.Id, spalten, spalten.value(0),
                                       def.Sortierung.compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0);
}

// ---------------------------------------------------------------------------------------------
TERPTabelle::TERPTabelle(const QString &AModul, const QStringList &ASpalten, const QString &ASortSpalte, bool AAbsteigend)
    : FModul(AModul), FSpalten(ASpalten), FSortSpalte(ASortSpalte), FAbsteigend(AAbsteigend), FStandardSort(ASortSpalte),
      FStandardAbsteigend(AAbsteigend)
{
  // Creates the shared channel if it does not exist yet, so a new table is ready for its first
  // call.
  ERPVerbinden();
}

void TERPTabelle::SetzeFilter(const QString &AFeld, const QString &AWert)
{
  // An empty field name switches the filter off, because the query builder tests the name and not
  // the value.
  FFilterFeld = AFeld;
  FFilterWert = AWert;
  Zuruecksetzen();
}

void TERPTabelle::SetzeSuche(const QString &ASuche, const QStringList &ASuchSpalten)
{
  // After trimming, a search made up of blanks is empty and adds no condition.
  FSuche = ASuche.trimmed();
  FSuchSpalten = ASuchSpalten;
  Zuruecksetzen();
}

void TERPTabelle::SetzeSortierung(const QString &AFeld, bool AAbsteigend)
{
  // Starts from the defaults given at construction, so an unknown or empty field restores them,
  // including the direction. A match takes over the spelling from the column list.
  FSortSpalte = FStandardSort;
  FAbsteigend = FStandardAbsteigend;
  for (const QString &s : FSpalten)
    if (s.compare(AFeld, Qt::CaseInsensitive) == 0) {
      FSortSpalte = s;
      FAbsteigend = AAbsteigend;
      break;
    }
  Zuruecksetzen();
}

void TERPTabelle::SetzeZusatzFilter(const QVector<TERPListenFilter> &AFilter)
{
  FZusatz = AFilter;
  Zuruecksetzen();
}

void TERPTabelle::Zuruecksetzen()
{
  // A cursor position belongs to one combination of filter and sorting; keeping it after a change
  // would skip or repeat rows.
  FCursor = TCursor();
  FAlleGeladen = false;
}

QString TERPTabelle::EffektiveSortSpalte() const
{
  // Filtering a column to one value leaves nothing to sort by in it, so the second column takes
  // over. With the columns kunde and datum and a filter on kunde, a sort by kunde becomes a sort
  // by datum.
  if (!FFilterFeld.isEmpty() && FSortSpalte.compare(FFilterFeld, Qt::CaseInsensitive) == 0 && FSpalten.size() > 1)
    return FSpalten[1];
  return FSortSpalte;
}

int32_t TERPTabelle::Anzahl()
{
  try {
    const QString spalten = FSuchSpalten.join(QLatin1Char('|'));
    // Without extra filters the typed contract is enough; otherwise the same operation is called
    // by hand with one more parameter.
    if (FZusatz.isEmpty())
      return ERPTabellenService()->Anzahl(FModul, FFilterFeld, FFilterWert, FSuche, spalten);
    // The count must see the rows the list shows, so the extra filters travel along.
    TMessage a = Aufruf(QStringLiteral("TabellenService"), QStringLiteral("Anzahl"), [&](TMessage &m) {
      m.WriteString(QStringLiteral("AModul"), FModul);
      m.WriteString(QStringLiteral("AFilterFeld"), FFilterFeld);
      m.WriteString(QStringLiteral("AFilterWert"), FFilterWert);
      m.WriteString(QStringLiteral("ASuche"), FSuche);
      m.WriteString(QStringLiteral("ASuchSpalten"), spalten);
      m.WriteString(QStringLiteral("AZusatzFilter"), JsonText(FilterListe(FZusatz)));
    });
    return a.ReadInteger(QStringLiteral("Result"));
  } catch (...) {
    // A failed count is reported as -1, which cannot be mistaken for an empty table's 0. The
    // exception ends here.
    return -1;
  }
}

QString TERPTabelle::FilterBedingungJson() const
{
  std::vector<json> teile;
  if (!FFilterFeld.isEmpty())
    teile.push_back(Gleich(FFilterFeld, FFilterWert));
  // The search needs both a text and columns to look in. A hit in one of the columns is enough,
  // hence the "or" around the "like" conditions.
  if (!FSuche.isEmpty() && !FSuchSpalten.isEmpty()) {
    json oder = json::array();
    for (const QString &s : FSuchSpalten)
      oder.push_back({{"op", "like"}, {"spalte", U8(s)}, {"wert", U8(FSuche)}});
    teile.push_back({{"op", "or"}, {"args", oder}});
  }
  for (const TERPListenFilter &f : FZusatz)
    teile.push_back(FilterBedingung(f));
  const json w = Und(teile);
  // The parts are joined by "and". Filter kunde = 7 with search "ab" in name and ort gives
  // and(kunde = 7, or(name like ab, ort like ab)); no part at all gives an empty text, and the
  // query then has no where.
  return w.is_null() ? QString() : Q(w.dump());
}

// Shared by the paged, complete and single reads. A negative AMax sends no limit, and a null
// ACursor reads without a position. With a cursor and sorting, the call continues behind the
// stored row and then moves the cursor to the last row received.
TERPDatensaetze TERPTabelle::Holen(const QString &AWhereJson, TCursor *ACursor, int32_t AMax, bool ASortiert)
{
  json q{{"tabelle", U8(FModul)}};
  if (!AWhereJson.isEmpty())
    q["where"] = JsonParse(AWhereJson);
  const QString sort = EffektiveSortSpalte();
  if (ASortiert) {
    q["sortierung"] = {{"spalte", U8(sort)}, {"absteigend", FAbsteigend}};
    // The server places null sort values itself, so the cursor stays exact behind them.
    if (ACursor != nullptr && ACursor->Gesetzt)
      q["nach"] = {{"wert", VariantJson(ACursor->Sort)}, {"id", U8(ACursor->Id)}};
  }
  if (AMax >= 0)
    q["limit"] = AMax;
  const TLeseAntwort a = Lesen(q);
  TERPDatensaetze r;
  r.reserve(static_cast<int>(a.Zeilen.size()));
  for (const json &z : a.Zeilen)
    r << Datensatz(a, z, FSpalten);
  // An empty page leaves the cursor where it was. The id is stored beside the sort value to tell
  // rows with equal sort values apart at a page border.
  if (ASortiert && ACursor != nullptr && !a.Zeilen.empty()) {
    ACursor->Sort = ZellVariant(a.Wert(a.Zeilen.back(), sort));
    ACursor->Id = ZellText(a.Wert(a.Zeilen.back(), QStringLiteral("id")));
    ACursor->Gesetzt = true;
  }
  return r;
}

TERPDatensaetze TERPTabelle::SeitenweiseLesen(const QString &AWhereJson, int32_t AMax)
{
  TERPDatensaetze r;
  // The cursor is local, so a complete read does not disturb the position of NaechsteSeite.
  TCursor cursor;
  QElapsedTimer uhr;
  uhr.start();
  bool beschaeftigt = false;
  // The busy window goes at the end, also when a page fails.
  const auto ende = qScopeGuard([&beschaeftigt] {
    if (beschaeftigt)
      BeschaeftigtBeenden();
  });
  for (;;) {
    int32_t seite = FLeseSeite;
    // The last page shrinks to what is still allowed: with a page size of 100 and AMax 250 the
    // requests are for 100, 100 and 50 rows.
    if (AMax >= 0)
      seite = std::min<int32_t>(seite, AMax - static_cast<int32_t>(r.size()));
    // Reached with AMax 0, which therefore returns an empty list without asking the server.
    if (seite <= 0)
      break;
    const TERPDatensaetze teil = Holen(AWhereJson, &cursor, seite, true);
    r += teil;
    // A page that is not full marks the end of the data. If the row count is an exact multiple of
    // the page size, one further request returns nothing and ends the loop.
    if (teil.size() < seite || (AMax >= 0 && r.size() >= AMax))
      break;
    // More pages to come: after half a second the user sees how far the read has got.
    if (!beschaeftigt && uhr.elapsed() < FBeschaeftigtNach)
      continue;
    const QString text = ERPTextFmt(QStringLiteral("%d Datensätze geladen …"), {static_cast<int>(r.size())});
    // The first time the window is opened and the flag set for the guard above; later pages just
    // replace its text.
    if (beschaeftigt) {
      BeschaeftigtText(text);
    } else {
      BeschaeftigtAnzeigen(text);
      beschaeftigt = true;
    }
  }
  return r;
}

TERPDatensaetze TERPTabelle::NaechsteSeite()
{
  if (FAlleGeladen)
    return {};
  TERPDatensaetze r = Holen(FilterBedingungJson(), &FCursor, FSeitenGroesse, true);
  // A short page is the end. After a full last page one more call is needed, which returns an
  // empty list and then sets the flag. If Holen raises while reading, cursor and flag are
  // unchanged and the same page can be asked for again.
  FAlleGeladen = r.size() < FSeitenGroesse;
  return r;
}

bool TERPTabelle::Einzeln(const QString &AId, TERPDatensatz &ASatz)
{
  if (AId.isEmpty())
    return false;
  // Looks the record up by id alone; the filter and search set on this object play no part. ASatz
  // is written when exactly one row came back.
  const TERPDatensaetze r = Holen(Q(Gleich(QStringLiteral("id"), AId).dump()), nullptr, 1, false);
  if (r.size() != 1)
    return false;
  ASatz = r.first();
  return true;
}

TERPDatensaetze TERPTabelle::Alle(int32_t AMax)
{
  // Applies the current filter and search but reads from the start, however far NaechsteSeite has
  // got. Negative limits of any size become -1, meaning no limit.
  return SeitenweiseLesen(FilterBedingungJson(), AMax < 0 ? -1 : AMax);
}

TERPDatensaetze TERPTabelle::Detailzeilen(const QString &AParentFeld, const QString &AParentId)
{
  // An empty parent id returns no rows; without this test the query would go out comparing the
  // field with an empty text.
  if (AParentFeld.isEmpty() || AParentId.isEmpty())
    return {};
  return SeitenweiseLesen(Q(Gleich(AParentFeld, AParentId).dump()), -1);
}

namespace {

// The answer's "Vergeben": the cells the server filled in, as a JSON object.
QHash<QString, QString> VergebenLesen(const TMessage &AAntwort)
{
  QHash<QString, QString> r;
  // The member is optional in the answer, so it is looked for before it is read. Values that are
  // not strings are left out.
  if (AAntwort.Find(QStringLiteral("Vergeben")) == nullptr)
    return r;
  const auto j = JsonTryParse(AAntwort.ReadString(QStringLiteral("Vergeben")));
  if (j && j->is_object())
    for (auto it = j->begin(); it != j->end(); ++it)
      if (it.value().is_string())
        r.insert(Q(it.key()), Q(it.value().get<std::string>()));
  return r;
}

} // namespace

bool TERPTabelle::Einfuegen(const QStringList &AZellen, QString &AId, bool AEntwurf)
{
  // Both results are cleared first, so a refused or failing insert leaves no id or cells from an
  // earlier call behind.
  AId.clear();
  FVergeben.clear();
  // The table's structure without rows tells which columns the server has, and their types.
  const TLeseAntwort schema = Lesen(json{{"tabelle", U8(FModul)}, {"where", Gleich(QStringLiteral("id"), QString())}, {"limit", 0}});
  // The id is made on this side and sent along; the server confirms the insert by returning the
  // same id, and anything else counts as refused.
  const QString id = NewGuidText();
  // Empty cells are left out of an insert rather than sent as a value.
  const json werte = ZellWerte(FSpalten, AZellen, schema, false);
  TMessage a = Aufruf(kDatenDienst, QStringLiteral("Anlegen"), [&](TMessage &m) {
    m.WriteString(QStringLiteral("AModul"), FModul);
    m.WriteString(QStringLiteral("AId"), id);
    m.WriteString(QStringLiteral("AWerte"), JsonText(werte));
    m.WriteBoolean(QStringLiteral("AEntwurf"), AEntwurf);
  });
  if (a.ReadString(QStringLiteral("Result")) != id)
    return false;
  AId = id;
  FVergeben = VergebenLesen(a);
  return true;
}

bool TERPTabelle::Anlegen(const QStringList &AZellen, QString &AId) { return Einfuegen(AZellen, AId, false); }
// Differs from Anlegen just in the draft flag sent to the server.
bool TERPTabelle::AnlegenEntwurf(const QStringList &AZellen, QString &AId) { return Einfuegen(AZellen, AId, true); }

bool TERPTabelle::Speichern(const QString &AId, int32_t ARowVersion, const QStringList &AZellen)
{
  FVergeben.clear();
  if (AId.isEmpty())
    return false;
  // One read serves two purposes: it shows whether the record exists and supplies the column types
  // needed for the cells.
  const TLeseAntwort zeile = Lesen(json{{"tabelle", U8(FModul)}, {"where", Gleich(QStringLiteral("id"), AId)}, {"limit", 1}});
  if (zeile.Zeilen.size() != 1)
    return false;
  const bool hatVersion = zeile.Spalte(QStringLiteral("row_version")) >= 0;
  // Catches a stale record before anything is written: opened at version 5 and now at 6, the save
  // returns false. A version of 0 or less skips the comparison, as does a table without
  // row_version.
  if (hatVersion && ARowVersion > 0) {
    const json rv = zeile.Wert(zeile.Zeilen[0], QStringLiteral("row_version"));
    if (!rv.is_number_integer() || rv.get<int64_t>() != ARowVersion)
      return false;
  }
  const json werte = ZellWerte(FSpalten, AZellen, zeile, true);
  // The server tests the version again while it writes: what changed in between is refused.
  TMessage a = Aufruf(kDatenDienst, QStringLiteral("Speichern"), [&](TMessage &m) {
    m.WriteString(QStringLiteral("AModul"), FModul);
    m.WriteString(QStringLiteral("AId"), AId);
    m.WriteInteger(QStringLiteral("ARowVersion"), hatVersion ? ARowVersion : 0);
    m.WriteString(QStringLiteral("AWerte"), JsonText(werte));
  });
  const bool geschrieben = a.ReadBoolean(QStringLiteral("Result"));
  // The cells filled in by the server are taken over after a successful write; otherwise FVergeben
  // stays empty.
  if (geschrieben)
    FVergeben = VergebenLesen(a);
  return geschrieben;
}

bool TERPTabelle::Loeschen(const QString &AId, int32_t ARowVersion)
{
  if (AId.isEmpty())
    return false;
  TMessage a = Aufruf(kDatenDienst, QStringLiteral("Loeschen"), [&](TMessage &m) {
    m.WriteString(QStringLiteral("AModul"), FModul);
    m.WriteString(QStringLiteral("AId"), AId);
    // No read comes first here; the version is handed to the server, whose Result decides.
    m.WriteInteger(QStringLiteral("ARowVersion"), ARowVersion);
  });
  return a.ReadBoolean(QStringLiteral("Result"));
}

TERPGruppenErgebnis TERPTabelle::Gruppen(const QVector<TERPListenFilter> &AFilter, const QString &AGruppe,
                                         const QStringList &ASummen, bool AAbsteigend, int32_t AMax)
{
  QVector<TERPListenFilter> filter;
  // The table's own field filter goes in front as an ordinary equality, so the groups cover the
  // same subset as the list. The extra filters come from AFilter, not from those set on the
  // object.
  if (!FFilterFeld.isEmpty())
    filter << TERPListenFilter{FFilterFeld, FFilterWert, QStringLiteral("gleich")};
  filter += AFilter;
  // A date column is grouped by the interval the list filters it with.
  QString gruppe = AGruppe;
  // Grouping by "datum" while a filter on datum has the kind "monat" becomes "datum:monat". A
  // group that already names an interval is left alone, and the first matching filter decides.
  if (!gruppe.contains(QLatin1Char(':')))
    for (const TERPListenFilter &f : filter) {
      const QString art = f.Art.toLower();
      if (f.Feld.compare(gruppe, Qt::CaseInsensitive) == 0 &&
          (art == QLatin1String("tag") || art == QLatin1String("monat") || art == QLatin1String("jahr")))
        gruppe += QLatin1Char(':') + art;
      if (gruppe.contains(QLatin1Char(':')))
        break;
    }
  const QString text = ERPTabellenService()->Gruppen(FModul, JsonText(FilterListe(filter)), FSuche, FSuchSpalten.join(QLatin1Char('|')),
                                                     gruppe, ASummen.join(QLatin1Char('|')), AAbsteigend, AMax);
  auto gelesen = JsonTryParse(text);
  const json j = gelesen ? std::move(*gelesen) : json(nullptr);
  // A text that cannot be parsed was turned into null above, so this one test covers both broken
  // JSON and a wrong type.
  if (!j.is_object())
    throw Exception(ERPText(QStringLiteral("Ungültige Antwort beim Gruppieren.")));
  TERPGruppenErgebnis r;
  // Members that are missing or have another type fall back to defaults: type "text", no interval,
  // no further groups.
  r.Typ = j.contains("typ") && j["typ"].is_string() ? Q(j["typ"].get<std::string>()) : QStringLiteral("text");
  r.Intervall = j.contains("intervall") && j["intervall"].is_string() ? Q(j["intervall"].get<std::string>()) : QString();
  r.Mehr = j.contains("mehr") && j["mehr"].is_boolean() && j["mehr"].get<bool>();
  if (j.contains("summen") && j["summen"].is_array())
    for (const json &s : j["summen"])
      r.Summen << ZellText(s);
  if (j.contains("g") && j["g"].is_array())
    for (const json &e : j["g"]) {
      if (!e.is_object())
        continue;
      TERPGruppe g;
      // Leer tells a group of null values from a group whose value is an empty text; Wert alone
      // would look the same for both.
      g.Leer = !e.contains("w") || e["w"].is_null();
      g.Wert = g.Leer ? QString() : ZellText(e["w"]);
      g.Anzahl = e.contains("n") && e["n"].is_number_integer() ? static_cast<int32_t>(e["n"].get<int64_t>()) : 0;
      if (e.contains("s") && e["s"].is_array())
        for (const json &s : e["s"])
          g.Summen << ZellText(s);
      r.Gruppen << g;
    }
  return r;
}

// ---------------------------------------------------------------------------------------------
TERPMandantQuelle::TERPMandantQuelle(const QStringList &ASpalten) : FSpalten(ASpalten) {}

void TERPMandantQuelle::SetzeSuche(const QString &ASuche, const QStringList &)
{
  // The column list is ignored, since Liste searches through all cells of a record.
  FSuche = ASuche.trimmed();
  FGeliefert = false;
}

void TERPMandantQuelle::SetzeSortierung(const QString &AFeld, bool AAbsteigend)
{
  // An unknown field leaves -1, and Liste then keeps the order in which the service delivered the
  // records.
  FSortIdx = -1;
  for (int i = 0; i < FSpalten.size(); ++i)
    if (FSpalten[i].compare(AFeld, Qt::CaseInsensitive) == 0)
      FSortIdx = i;
  FSortDesc = AAbsteigend;
  FGeliefert = false;
}

TERPDatensaetze TERPMandantQuelle::Liste()
{
  // The list is fetched from the server on each call, so paging, counting and single lookups see
  // the current state at the price of a full transfer.
  std::unique_ptr<TERPZeilenArray> a = ERPMandantService()->ListeMandanten();
  const QString suche = FSuche.toLower();
  TERPDatensaetze r;
  for (int i = 0; i < a->GetCount(); ++i) {
    const TERPZeile *z = a->GetItems(i);
    const QStringList zellen = z->Zellen().split(kTab);
    // A record stays when at least one cell contains the search text; both sides are lowered, so
    // case does not matter.
    if (!suche.isEmpty() &&
        std::none_of(zellen.begin(), zellen.end(), [&](const QString &c) { return c.toLower().contains(suche); }))
      continue;
    TERPDatensatz d;
    d.Id = z->Id();
    d.RowVersion = z->RowVersion();
    d.Zellen = zellen;
    r << d;
  }
  if (FSortIdx >= 0) {
    const int idx = FSortIdx;
    const bool desc = FSortDesc;
    std::sort(r.begin(), r.end(), [idx, desc](const TERPDatensatz &x, const TERPDatensatz &y) {
      // Cells are compared as text, so "10" comes before "9". A record with too few cells takes
      // part with an empty value.
      const int c = x.Zellen.value(idx).compare(y.Zellen.value(idx), Qt::CaseInsensitive);
      // Strict in both directions: std::sort requires that equal elements are not reported as
      // smaller, so descending is not simply the negation of ascending.
      return desc ? c > 0 : c < 0;
    });
  }
  return r;
}

// Counts after the search has been applied. Unlike the table's count, a server error is not caught
// here and reaches the caller.
int32_t TERPMandantQuelle::Anzahl() { return Liste().size(); }

TERPDatensaetze TERPMandantQuelle::NaechsteSeite()
{
  if (FGeliefert)
    return {};
  TERPDatensaetze r = Liste();
  // The whole list is one page. The flag is set after the list has arrived, so a failed read can
  // be tried again.
  FGeliefert = true;
  return r;
}

bool TERPMandantQuelle::Einzeln(const QString &AId, TERPDatensatz &ASatz)
{
  // Searches the output of Liste, so a search set earlier also limits which records can be found
  // here.
  for (const TERPDatensatz &d : Liste())
    if (d.Id.compare(AId, Qt::CaseInsensitive) == 0) {
      ASatz = d;
      return true;
    }
  return false;
}

TERPDatensaetze TERPMandantQuelle::Alle(int32_t) { return Liste(); }

bool TERPMandantQuelle::Anlegen(const QStringList &AZellen, QString &AId)
{
  // The cells travel as one tab-separated text, in the order in which Liste splits them again. An
  // empty id from the service means that nothing was created.
  AId = ERPMandantService()->Anlegen(AZellen.join(kTab));
  return !AId.isEmpty();
}

bool TERPMandantQuelle::Speichern(const QString &AId, int32_t ARowVersion, const QStringList &AZellen)
{
  // The version goes to the service unchecked, and its answer is the result.
  return ERPMandantService()->Speichern(AId, ARowVersion, AZellen.join(kTab));
}

bool TERPMandantQuelle::Loeschen(const QString &AId, int32_t ARowVersion) { return ERPMandantService()->Loeschen(AId, ARowVersion); }
