/*
 * Turns the JSON text of a workflow into nodes, edges and a trigger, writes it back, and answers
 * questions about the graph. A catalogue of node types, read from an embedded resource on first
 * use and then shared by all definitions, supplies default property values and the output names
 * that validation needs. AusJson replaces the whole content, after which the look-ups and Pruefen
 * work on the plain lists. Ids, type codes, output names and property names are compared ignoring
 * case, and the first match wins. Reading is tolerant: malformed parts are skipped or become
 * defaults, and Pruefen reports structural problems as German messages.
 */
#include "workflow/model/uERPWorkflowDef.h"

#include "platform/rtl/Guid.h"
#include "platform/rtl/Json.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QHash>
#include <QSet>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// The JSON text of a value that is neither null nor a Boolean: a string's content, a number as
// written, anything else compact.
QString WorkflowDefWertText(const TJson &AWert)
{
  if (AWert.is_string())
    return Utf8ToQString(AWert.get_ref<const std::string &>());
  // The definition parser hands numbers over as binary values that hold their written text. This
  // test has to come before the dump, which would print a binary value as an object of bytes.
  if (AWert.is_binary())
    return JsonZahlText(AWert);
  // The replace handler substitutes invalid UTF-8, where the default handler of dump would throw.
  return Utf8ToQString(JsonZahlenNormal(AWert).dump(-1, ' ', false, TJson::error_handler_t::replace));
}

// A scalar member: missing or null -> ADefault, a Boolean -> "ja"/"nein", else its text.
QString WorkflowDefMember(const TJson &AObjekt, const char *AName, const QString &ADefault = QString())
{
  const auto it = AObjekt.find(AName);
  if (it == AObjekt.end() || it->is_null())
    return ADefault;
  if (it->is_boolean())
    return it->get<bool>() ? QStringLiteral("ja") : QStringLiteral("nein");
  return WorkflowDefWertText(*it);
}

// Returns a pointer into AObjekt, valid only while that value lives. A member that is present but
// JSON null gives a non-null pointer, so callers still test the type.
const TJson *WorkflowDefKind(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  return it == AObjekt.end() ? nullptr : &*it;
}

// Blanks and control characters off both ends.
QString WorkflowDefTrim(const QString &AText)
{
  qsizetype a = 0;
  qsizetype e = AText.size();
  // For "  ab " the loops stop at a = 2 and e = 4, which leaves two characters. For a text of
  // blanks only, a reaches e and the result is empty.
  while (a < e && AText.at(a).unicode() <= 32)
    ++a;
  while (e > a && AText.at(e - 1).unicode() <= 32)
    --e;
  return AText.mid(a, e - a);
}

bool WorkflowDefGleich(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }
bool WorkflowDefGleich(const QString &A, const char *B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

// Text that is not a whole decimal number within int range becomes 0: "120" gives 120, while
// "12.5" and "abc" give 0.
int32_t WorkflowDefGanzzahl(const QString &AText)
{
  bool ok = false;
  const int v = AText.toInt(&ok, 10);
  return ok ? int32_t(v) : 0;
}

// --- catalogue --------------------------------------------------------------------------------

struct TWorkflowKatalog {
  QList<TERPWorkflowKnotenTyp> Typen;
  QStringList Ereignisse;
  QString Vergleiche;
};

// Unlike WorkflowDefMember this accepts strings only; a number or Boolean in the catalogue reads
// as empty.
QString WorkflowKatalogText(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  return it != AObjekt.end() && it->is_string() ? Utf8ToQString(it->get_ref<const std::string &>()) : QString();
}

TWorkflowKatalog WorkflowKatalogLaden()
{
  TWorkflowKatalog k;
  QFile f(QStringLiteral(":/kiverp/workflow/knotentypen.json"));
  // A resource that cannot be opened or parsed yields an empty catalogue, not an error. Every node
  // type then counts as unknown in Pruefen.
  if (!f.open(QIODevice::ReadOnly))
    return k;
  const std::optional<TJson> j = JsonTryParse(f.readAll());
  if (!j || !j->is_object())
    return k;
  k.Vergleiche = WorkflowKatalogText(*j, "vergleiche");
  if (const auto e = j->find("ereignisse"); e != j->end() && e->is_array())
    for (const TJson &x : *e)
      if (x.is_string())
        k.Ereignisse << Utf8ToQString(x.get_ref<const std::string &>());
  if (const auto t = j->find("typen"); t != j->end() && t->is_array())
    for (const TJson &x : *t) {
      if (!x.is_object())
        continue;
      TERPWorkflowKnotenTyp typ;
      typ.Code = WorkflowKatalogText(x, "code");
      typ.Name = WorkflowKatalogText(x, "name");
      typ.Gruppe = WorkflowKatalogText(x, "gruppe");
      typ.Glyph = WorkflowKatalogText(x, "glyph");
      // The colour is hexadecimal text without a leading "#": "FF8800" becomes 0xFF8800, and text
      // that does not parse becomes 0.
      typ.Farbe = WorkflowKatalogText(x, "farbe").toUInt(nullptr, 16);
      typ.Ausgaenge = WorkflowKatalogText(x, "ausgaenge");
      // A real JSON Boolean, unlike the "ja"/"nein" text of the same name in a definition's
      // trigger. Missing means false.
      typ.VorSpeichern = x.value("vor_speichern", false);
      if (const auto es = x.find("eigenschaften"); es != x.end() && es->is_array())
        for (const TJson &y : *es) {
          if (!y.is_object())
            continue;
          typ.Eigenschaften.append({WorkflowKatalogText(y, "name"), WorkflowKatalogText(y, "beschriftung"),
                                    WorkflowKatalogText(y, "art"), WorkflowKatalogText(y, "optionen"),
                                    WorkflowKatalogText(y, "vorgabe"), WorkflowKatalogText(y, "hinweis")});
        }
      k.Typen.append(std::move(typ));
    }
  return k;
}

const TWorkflowKatalog &WorkflowKatalog()
{
  // Loaded once, on the first call, and constant from then on. Pointers and references into the
  // catalogue therefore stay valid after the functions that hand them out return.
  static const TWorkflowKatalog k = WorkflowKatalogLaden();
  return k;
}

// The type record of a code (pointer into the catalogue); nullptr on a miss.
const TERPWorkflowKnotenTyp *WorkflowKatalogTyp(const QString &ACode)
{
  for (const TERPWorkflowKnotenTyp &t : WorkflowKatalog().Typen)
    if (WorkflowDefGleich(t.Code, ACode))
      return &t;
  return nullptr;
}

} // namespace

const QList<TERPWorkflowKnotenTyp> &ERPWorkflowKnotenTypen() { return WorkflowKatalog().Typen; }

bool ERPWorkflowKnotenTyp(const QString &ACode, TERPWorkflowKnotenTyp &ATyp)
{
  if (const TERPWorkflowKnotenTyp *t = WorkflowKatalogTyp(ACode)) {
    ATyp = *t;
    return true;
  }
  // On a miss the output is reset, so the caller never goes on with values from an earlier
  // look-up.
  ATyp = TERPWorkflowKnotenTyp();
  return false;
}

QStringList ERPWorkflowEreignisse() { return WorkflowKatalog().Ereignisse; }

QString ERPWorkflowVergleiche() { return WorkflowKatalog().Vergleiche; }

// --- definition -------------------------------------------------------------------------------

QString TERPWorkflowDefinition::NeueId() { return QStringLiteral("k") + TGUID::NewGuid().ToTextLower().left(8); }

// Draws ids until none of the nodes has it, ignoring case. The id is not reserved: it counts as
// taken only once a node carrying it has been added to ADef.
QString TERPWorkflowDefinition::NeueId(const TERPWorkflowDefinition &ADef)
{
  QString id = NeueId();
  while (ADef.KnotenIndex(id) >= 0)
    id = NeueId();
  return id;
}

// Clears everything before parsing, so blank, too deeply nested or invalid text leaves an empty
// definition and never a mix of old and new content. There is no return value to tell these cases
// apart.
void TERPWorkflowDefinition::AusJson(const QString &AJsonText)
{
  Knoten.clear();
  Kanten.clear();
  Ausloeser = TERPWorkflowAusloeser();
  Beschreibung.clear();
  Variablen.clear();
  if (WorkflowDefTrim(AJsonText).isEmpty() || !JsonTiefeZulaessig(QStringView(AJsonText)))
    return;
  const std::optional<TJson> gelesen = JsonTryParseMitZahltexten(QStringToUtf8(AJsonText));
  if (!gelesen)
    return;
  const TJson &w = *gelesen;
  if (!w.is_object())
    return;
  Beschreibung = WorkflowDefMember(w, "beschreibung");
  Variablen = WorkflowDefMember(w, "variablen");
  const TJson *a = WorkflowDefKind(w, "ausloeser");
  // Stands in when the trigger is missing or not an object, so that each field below gets its
  // default. It has to outlive aus, which is only a reference.
  const TJson leer = TJson::object();
  const TJson &aus = a && a->is_object() ? *a : leer;
  Ausloeser.Modul = WorkflowDefMember(aus, "modul");
  // "manuell" applies only when the member is missing or null. An empty string stays empty and is
  // reported by Pruefen.
  Ausloeser.Ereignis = WorkflowDefMember(aus, "ereignis", QStringLiteral("manuell"));
  Ausloeser.Feld = WorkflowDefMember(aus, "feld");
  Ausloeser.Wert = WorkflowDefMember(aus, "wert");
  Ausloeser.Bedingung = WorkflowDefMember(aus, "bedingung");
  Ausloeser.Zeitplan = WorkflowDefMember(aus, "zeitplan");
  // WorkflowDefMember turns a JSON true into "ja", so true, "ja" and "JA" all set the flag;
  // anything else, such as 1, clears it.
  Ausloeser.VorSpeichern = WorkflowDefGleich(WorkflowDefMember(aus, "vor_speichern", QStringLiteral("nein")), "ja");
  Ausloeser.Belegart = WorkflowDefMember(aus, "belegart");
  if (const TJson *kn = WorkflowDefKind(w, "knoten"); kn && kn->is_array())
    for (const TJson &e : *kn) {
      if (!e.is_object())
        continue;
      TERPWorkflowKnoten k;
      k.Id = WorkflowDefMember(e, "id");
      k.Typ = WorkflowDefMember(e, "typ");
      k.Titel = WorkflowDefMember(e, "titel");
      // Going through text lets 120 and "120" both give 120. A fraction such as 120.5 becomes 0
      // and is not rounded.
      k.X = WorkflowDefGanzzahl(WorkflowDefMember(e, "x", QStringLiteral("0")));
      k.Y = WorkflowDefGanzzahl(WorkflowDefMember(e, "y", QStringLiteral("0")));
      if (const TJson *ei = WorkflowDefKind(e, "eigenschaften"); ei && ei->is_object())
        for (auto it = ei->begin(); it != ei->end(); ++it) {
          // Property values keep JSON's own words "true", "false" and "null", whereas
          // WorkflowDefMember gives "ja"/"nein" or the default. Nested objects and arrays are
          // stored as compact JSON text.
          const TJson &v = it.value();
          QString text;
          if (v.is_boolean())
            text = v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
          else if (v.is_null())
            text = QStringLiteral("null");
          else
            text = WorkflowDefWertText(v);
          k.Eigenschaften.append({Utf8ToQString(it.key()), text});
        }
      Knoten.append(std::move(k));
    }
  if (const TJson *ka = WorkflowDefKind(w, "kanten"); ka && ka->is_array())
    for (const TJson &e : *ka) {
      if (!e.is_object())
        continue;
      // The ends are not checked against the nodes here; Pruefen reports edges that lead nowhere.
      Kanten.append({WorkflowDefMember(e, "von"), WorkflowDefMember(e, "nach"), WorkflowDefMember(e, "ausgang")});
    }
}

// Writes property values as strings whatever their JSON type was: a 5 that was read comes back as
// "5". AusJson turns both into the same text, so the model survives the round trip.
QString TERPWorkflowDefinition::NachJson() const
{
  const auto s = [](const QString &AText) { return QStringToUtf8(AText); };
  TJson j = TJson::object();
  j["version"] = 1;
  j["beschreibung"] = s(Beschreibung);
  j["variablen"] = s(Variablen);
  TJson a = TJson::object();
  a["modul"] = s(Ausloeser.Modul);
  a["ereignis"] = s(Ausloeser.Ereignis);
  a["feld"] = s(Ausloeser.Feld);
  a["wert"] = s(Ausloeser.Wert);
  a["bedingung"] = s(Ausloeser.Bedingung);
  a["zeitplan"] = s(Ausloeser.Zeitplan);
  a["vor_speichern"] = Ausloeser.VorSpeichern ? "ja" : "nein";
  a["belegart"] = s(Ausloeser.Belegart);
  j["ausloeser"] = std::move(a);
  TJson kn = TJson::array();
  for (const TERPWorkflowKnoten &k : Knoten) {
    TJson o = TJson::object();
    o["id"] = s(k.Id);
    o["typ"] = s(k.Typ);
    o["titel"] = s(k.Titel);
    o["x"] = k.X;
    o["y"] = k.Y;
    // Stored keys may repeat (the reader keeps the first); an ordered object holds each key
    // once, so a repeated key is written once with its first value.
    TJson ei = TJson::object();
    for (const TERPNameWert &nw : k.Eigenschaften) {
      // Keys are compared exactly here, so "Betrag" and "betrag" are both written, although
      // Eigenschaft, ignoring case, finds only the first of them.
      const std::string key = s(nw.Name);
      if (!ei.contains(key))
        ei[key] = s(nw.Wert);
    }
    o["eigenschaften"] = std::move(ei);
    kn.push_back(std::move(o));
  }
  j["knoten"] = std::move(kn);
  TJson ka = TJson::array();
  // Each inner pair starts with a string, which makes the JSON library build an object from the
  // braces and not an array of arrays.
  for (const TERPWorkflowKante &k : Kanten)
    ka.push_back(TJson{{"von", s(k.Von)}, {"nach", s(k.Nach)}, {"ausgang", s(k.Ausgang)}});
  j["kanten"] = std::move(ka);
  // fromLatin1 maps each byte to one character, so this relies on JsonToAscii escaping everything
  // outside ASCII; raw UTF-8 would come out garbled.
  return QString::fromLatin1(JsonToAscii(j));
}

int TERPWorkflowDefinition::KnotenIndex(const QString &AId) const
{
  for (int i = 0; i < Knoten.size(); ++i)
    if (WorkflowDefGleich(Knoten.at(i).Id, AId))
      return i;
  return -1;
}

// A stored value wins even when it is empty. After that comes a non-empty ADefault, then the
// catalogue's default for the node's type. To get the catalogue default, callers must leave
// ADefault empty. An unknown node id returns ADefault at once.
QString TERPWorkflowDefinition::Eigenschaft(const QString &AKnotenId, const QString &AName, const QString &ADefault) const
{
  const int i = KnotenIndex(AKnotenId);
  if (i < 0)
    return ADefault;
  const TERPWorkflowKnoten &k = Knoten.at(i);
  for (const TERPNameWert &nw : k.Eigenschaften)
    if (WorkflowDefGleich(nw.Name, AName))
      return nw.Wert;
  if (!ADefault.isEmpty())
    return ADefault;
  if (const TERPWorkflowKnotenTyp *t = WorkflowKatalogTyp(k.Typ))
    for (const TERPWorkflowEigenschaft &e : t->Eigenschaften)
      if (WorkflowDefGleich(e.Name, AName))
        return e.Vorgabe;
  return QString();
}

// Gives the first start node in list order, or an empty string if there is none. Pruefen is what
// insists on exactly one.
QString TERPWorkflowDefinition::Startknoten() const
{
  for (const TERPWorkflowKnoten &k : Knoten)
    if (WorkflowDefGleich(k.Typ, "start"))
      return k.Id;
  return QString();
}

// An edge with the asked output name wins, otherwise an unnamed edge serves as fallback. With
// edges "" to k2 and "ja" to k3, asking for "JA" gives k3 and "nein" gives k2. The reverse does
// not hold: asking for the unnamed output never follows a named edge.
QString TERPWorkflowDefinition::Naechster(const QString &AKnotenId, const QString &AAusgang) const
{
  for (const TERPWorkflowKante &k : Kanten)
    if (WorkflowDefGleich(k.Von, AKnotenId) && WorkflowDefGleich(k.Ausgang, AAusgang))
      return k.Nach;
  if (!AAusgang.isEmpty())
    for (const TERPWorkflowKante &k : Kanten)
      if (WorkflowDefGleich(k.Von, AKnotenId) && k.Ausgang.isEmpty())
        return k.Nach;
  return QString();
}

// Collects every finding in one pass instead of stopping at the first; an empty list means no
// objections. The definition itself is not changed.
QStringList TERPWorkflowDefinition::Pruefen() const
{
  QStringList m;
  // Edges by source, in model order, so each node looks only at its own edges; ids are folded
  // the way the case-insensitive comparison folds them.
  QHash<QString, QList<int>> vonKante;
  vonKante.reserve(Kanten.size());
  for (int i = 0; i < Kanten.size(); ++i)
    vonKante[Kanten.at(i).Von.toCaseFolded()].append(i);
  QSet<QString> ids;
  ids.reserve(Knoten.size());
  for (const TERPWorkflowKnoten &k : Knoten)
    ids.insert(k.Id.toCaseFolded());
  const QList<int> keine;
  // Applies the same rule as Naechster, limited to one node's own edges. The two must stay in
  // step, or validation would judge a different path than the one Naechster returns.
  const auto naechster = [&](const QList<int> &AKanten, const QString &AAusgang) -> QString {
    for (int i : AKanten)
      if (WorkflowDefGleich(Kanten.at(i).Ausgang, AAusgang))
        return Kanten.at(i).Nach;
    if (!AAusgang.isEmpty())
      for (int i : AKanten)
        if (Kanten.at(i).Ausgang.isEmpty())
          return Kanten.at(i).Nach;
    return QString();
  };
  // Takes the place of the missing record for an unknown type, so the remaining checks still run
  // for that node.
  const TERPWorkflowKnotenTyp leer;
  int starts = 0;
  for (const TERPWorkflowKnoten &k : Knoten) {
    const TERPWorkflowKnotenTyp *t = WorkflowKatalogTyp(k.Typ);
    if (!t)
      m << QStringLiteral("Knoten \"") + k.Titel + QStringLiteral("\": unbekannter Typ ") + k.Typ;
    const TERPWorkflowKnotenTyp &typ = t ? *t : leer;
    // Testing t keeps an unknown type from also being reported as forbidden before saving.
    if (Ausloeser.VorSpeichern && t && !typ.VorSpeichern)
      m << QStringLiteral("Knoten \"") + k.Titel + QStringLiteral("\" (") + typ.Name +
               QStringLiteral(") ist vor dem Speichern nicht erlaubt");
    const auto it = vonKante.constFind(k.Id.toCaseFolded());
    const QList<int> &eigene = it == vonKante.constEnd() ? keine : *it;
    const bool verzweigt = typ.Ausgaenge.contains(QLatin1Char('|'));
    // Only an unnamed edge counts as successor here, and one with an empty target counts as none.
    // Branching types are left to the check of each output below.
    if (!WorkflowDefGleich(k.Typ, "ende") && !WorkflowDefGleich(k.Typ, "ablehnen") && naechster(eigene, QString()).isEmpty() &&
        !verzweigt)
      m << QStringLiteral("Knoten \"") + k.Titel + QStringLiteral("\" hat keinen Nachfolger");
    // For outputs "ja|nein" with only a "ja" edge, "nein" is reported. A single unnamed edge
    // satisfies both, because naechster falls back to it.
    if (verzweigt)
      for (const QString &aus : typ.Ausgaenge.split(QLatin1Char('|')))
        if (naechster(eigene, aus).isEmpty())
          m << QStringLiteral("Knoten \"") + k.Titel + QStringLiteral("\": Ausgang \"") + aus +
                   QStringLiteral("\" ist nicht verbunden");
    if (WorkflowDefGleich(k.Typ, "start"))
      ++starts;
  }
  if (starts == 0)
    m << QStringLiteral("Es fehlt der Startknoten");
  if (starts > 1)
    m << QStringLiteral("Nur ein Startknoten ist erlaubt");
  // Yields one message per broken edge, even when both its ends are missing, so the same text can
  // appear several times.
  for (const TERPWorkflowKante &k : Kanten)
    if (!ids.contains(k.Von.toCaseFolded()) || !ids.contains(k.Nach.toCaseFolded()))
      m << QStringLiteral("Eine Verbindung zeigt ins Leere");
  if (WorkflowDefTrim(Ausloeser.Ereignis).isEmpty())
    m << QStringLiteral("Der Auslöser hat kein Ereignis");
  // Only the events "zeitplan" and "manuell" do without a module. An empty event is neither, so
  // without a module it produces this message as well as the one above.
  if (Ausloeser.Modul.isEmpty() && !WorkflowDefGleich(Ausloeser.Ereignis, "zeitplan") &&
      !WorkflowDefGleich(Ausloeser.Ereignis, "manuell"))
    m << QStringLiteral("Der Auslöser braucht ein Modul");
  return m;
}
