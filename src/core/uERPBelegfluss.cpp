/*
 * Builds the default rule for turning one document type into another and reads the JSON answers of
 * the document services. The rule half flattens lists from one embedded JSON resource into
 * "column=action" strings, adds extra lists for certain type pairs, then splits the strings again
 * into "feld"/"art" objects and wraps them with quantity mode and options. The reading half parses
 * a text once into a tree; static accessors then pull members out of it, with the text form of a
 * value as the base for options and defaults. Both halves share the JSON text writer, which keeps
 * its output pure ASCII.
 */
#include "core/uERPBelegfluss.h"

#include "core/uERPDefsDaten.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Loaded on first use and kept for the life of the process. If the resource is missing or broken
// the cached value is an empty object, so the default lists stay empty until a restart.
const nlohmann::ordered_json &BelegflussVorgaben()
{
  static const nlohmann::ordered_json vorgaben = ERPDefsDatenLesen(QStringLiteral(":/kiverp/belegfluss_vorgaben.json"));
  return vorgaben;
}

QString BelegflussQ(const std::string &AText) { return QString::fromUtf8(AText.data(), qsizetype(AText.size())); }

// Appends "column=action" for each entry of list AName of section ASektion: a list of columns
// (all with AArt) or a list of [column, action] pairs.
void BelegflussListeAnhaengen(QStringList &AZiel, const char *ASektion, const char *AName, const char *AArt = nullptr)
{
  // value() returns a copy; binding it to a const reference keeps that copy alive to the end of
  // the function, which the iterator and the loop below rely on.
  const auto &sektion = BelegflussVorgaben().value(ASektion, nlohmann::ordered_json::object());
  const auto it = sektion.find(AName);
  if (it == sektion.end() || !it->is_array())
    return;
  for (const auto &e : *it) {
    // A plain name counts only when the caller supplies AArt. Lists read without it, such as
    // "anfang" or "gutschrift", contribute only their pairs: ["x","leeren"] becomes "x=leeren",
    // while a bare "x" is skipped.
    if (e.is_string() && AArt)
      AZiel << BelegflussQ(e.get<std::string>()) + QLatin1Char('=') + QLatin1String(AArt);
    else if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string())
      AZiel << BelegflussQ(e[0].get<std::string>()) + QLatin1Char('=') + BelegflussQ(e[1].get<std::string>());
  }
}

bool BelegflussCodeIst(const QString &ACode, const char *AWert)
{
  return ACode.trimmed().compare(QLatin1String(AWert), Qt::CaseInsensitive) == 0;
}

TJson BelegflussFeldRegeln(const QStringList &AListe)
{
  TJson a = TJson::array();
  for (const QString &z : AListe) {
    // Splits at the first "=", so an action that itself contains "=" survives whole: "a=wert=5"
    // gives feld "a" and art "wert=5".
    const qsizetype p = z.indexOf(QLatin1Char('='));
    a.push_back(TJson{{"feld", QStringToUtf8(z.left(p))}, {"art", QStringToUtf8(z.mid(p + 1))}});
  }
  return a;
}

} // namespace

QStringList ERPKopfRegelArten()
{
  return {QStringLiteral("kopieren=Aus dem Quellbeleg übernehmen"), QStringLiteral("leeren=Leer lassen"),
          QStringLiteral("wert=Fester Wert"),                       QStringLiteral("heute=Tagesdatum"),
          QStringLiteral("quelldatum=Datum des Quellbelegs"),       QStringLiteral("quellnummer=Nummer des Quellbelegs"),
          QStringLiteral("benutzer=Angemeldeter Benutzer"),         QStringLiteral("summe=Aus den Positionen rechnen")};
}

// Shares the codes kopieren, leeren, wert and summe with the header vocabulary, but the other four
// differ; a code such as "heute" is offered for headers only, "menge" for positions only.
QStringList ERPPositionsRegelArten()
{
  return {QStringLiteral("kopieren=Aus der Quellposition übernehmen"), QStringLiteral("leeren=Leer lassen"),
          QStringLiteral("wert=Fester Wert"),                          QStringLiteral("menge=Übernommene Menge"),
          QStringLiteral("neu=Neu vergeben"),                          QStringLiteral("quelltag=Kennung der Quellposition"),
          QStringLiteral("ziel=Zielbeleg"),                            QStringLiteral("summe=Neu rechnen")};
}

QStringList ERPKopfVorgabeFelder(const QString &AQuelle, const QString &AZiel)
{
  // The order of the calls is the order of the rules, and a column that occurs in two lists
  // appears twice, since nothing removes duplicates. The lists for special pairs come after the
  // general ones and before the sums.
  QStringList l;
  BelegflussListeAnhaengen(l, "kopf", "anfang");
  BelegflussListeAnhaengen(l, "kopf", "kopieren", "kopieren");
  BelegflussListeAnhaengen(l, "kopf", "texte", "kopieren");
  BelegflussListeAnhaengen(l, "kopf", "leeren", "leeren");
  if (BelegflussCodeIst(AQuelle, "L") && BelegflussCodeIst(AZiel, "R"))
    BelegflussListeAnhaengen(l, "kopf", "lieferschein_rechnung");
  if (BelegflussCodeIst(AZiel, "G") || BelegflussCodeIst(AZiel, "J"))
    BelegflussListeAnhaengen(l, "kopf", "gutschrift");
  BelegflussListeAnhaengen(l, "kopf", "summe", "summe");
  return l;
}

// The pair is ignored: the same position rules result for each combination. The parameters keep
// the signature parallel to the header variant.
QStringList ERPPositionsVorgabeFelder(const QString &, const QString &)
{
  QStringList l;
  BelegflussListeAnhaengen(l, "positionen", "kopieren", "kopieren");
  BelegflussListeAnhaengen(l, "positionen", "fest");
  BelegflussListeAnhaengen(l, "positionen", "leeren", "leeren");
  BelegflussListeAnhaengen(l, "positionen", "summe");
  return l;
}

TJson ERPStandardRegelJson(const QString &AQuelle, const QString &AZiel)
{
  // The pair decides just two settings here besides the header fields. L to R gives "offen" and
  // completes the predecessor; R to G gives "voll" and leaves the predecessor alone, because R is
  // among the excluded sources.
  const bool gutschrift = BelegflussCodeIst(AZiel, "G") || BelegflussCodeIst(AZiel, "J");
  bool erledigen = true;
  for (const char *c : {"A", "Z", "N", "R", "E"})
    if (BelegflussCodeIst(AQuelle, c))
      erledigen = false;
  TJson r = TJson::object();
  // The codes are stored as passed in; trimming and case folding happen only inside the
  // comparisons.
  r["quelle"] = QStringToUtf8(AQuelle);
  r["ziel"] = QStringToUtf8(AZiel);
  r["kopf"] = BelegflussFeldRegeln(ERPKopfVorgabeFelder(AQuelle, AZiel));
  TJson p = TJson::object();
  p["uebernehmen"] = true;
  p["mengenmodus"] = gutschrift ? "voll" : "offen";
  // Row kinds to be carried over. S and W, which ERPPositionsarten also lists, are not among them.
  p["zeilentypen"] = "A,H,G,K,T,Z,E";
  p["bezugszeile"] = true;
  p["preise"] = "quelle";
  p["felder"] = BelegflussFeldRegeln(ERPPositionsVorgabeFelder(AQuelle, AZiel));
  r["positionen"] = std::move(p);
  TJson o = TJson::object();
  o["vorgaenger_erledigen"] = erledigen;
  o["texte"] = true;
  o["nachfragen"] = true;
  o["datum"] = "heute";
  o["status_ziel"] = "";
  o["zielbeleg_oeffnen"] = true;
  r["optionen"] = std::move(o);
  r["skript"] = "";
  return r;
}

QString ERPStandardRegel(const QString &AQuelle, const QString &AZiel)
{
  return ERPBelegJsonText(ERPStandardRegelJson(AQuelle, AZiel));
}

QString ERPBelegJsonText(const TJson &AWert) { return QString::fromLatin1(JsonToAscii(JsonZahlenNormal(AWert))); }

std::optional<TERPJsonLesen> TERPJsonLesen::Lesen(const QString &AText)
{
  // Runs before the conversion and the parse, so a text nested too deeply is rejected without the
  // parser descending into it.
  if (!JsonTiefeZulaessig(QStringView(AText)))
    return std::nullopt;
  const std::string text = QStringToUtf8(AText);
  std::optional<TJson> w = JsonTryParseMitZahltexten(text);
  if (!w)
    return std::nullopt;
  return TERPJsonLesen(std::move(*w));
}

QString TERPJsonLesen::WertText(const TJson &AWert, const QString &ADefault)
{
  if (AWert.is_null())
    return ADefault;
  if (AWert.is_boolean())
    return AWert.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  if (AWert.is_string())
    return Utf8ToQString(AWert.get_ref<const std::string &>());
  // Numbers parsed by Lesen are held as binary nodes carrying their written text. This branch must
  // stay ahead of the general JSON output, so that "2.50" comes back as written.
  if (AWert.is_binary())
    return JsonZahlText(AWert);
  return QString::fromLatin1(JsonToAscii(JsonZahlenNormal(AWert)));
}

QString TERPJsonLesen::Text(const TJson &AObjekt, const char *AName, const QString &ADefault)
{
  if (!AObjekt.is_object())
    return ADefault;
  const auto it = AObjekt.find(AName);
  return it == AObjekt.end() ? ADefault : WertText(*it, ADefault);
}

bool TERPJsonLesen::Bool(const TJson &AObjekt, const char *AName, bool ADefault)
{
  // The default applies only when the member is missing or null. A present but unrecognised text,
  // such as "nein" or "2", reads as false even if ADefault is true.
  const QString t = Text(AObjekt, AName, ADefault ? QStringLiteral("1") : QStringLiteral("0"));
  return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
         t.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0;
}

const TJson *TERPJsonLesen::Objekt(const TJson &AObjekt, const char *AName)
{
  if (!AObjekt.is_object())
    return nullptr;
  const auto it = AObjekt.find(AName);
  // The pointer leads into AObjekt itself, so it is valid only while that value lives and is not
  // changed.
  return it != AObjekt.end() && it->is_object() ? &*it : nullptr;
}

const TJson *TERPJsonLesen::Array(const TJson &AObjekt, const char *AName)
{
  if (!AObjekt.is_object())
    return nullptr;
  const auto it = AObjekt.find(AName);
  return it != AObjekt.end() && it->is_array() ? &*it : nullptr;
}

double TERPJsonLesen::Zahl(const QString &AText)
{
  QString t = AText.trimmed();
  // Only a decimal comma is expected, not group separators: "2,5" reads as 2.5, but "1.234,50"
  // turns into "1.234.50", which is unreadable and yields 0.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = QLocale::c().toDouble(t, &ok);
  return ok && std::isfinite(d) ? d : 0.0;
}

QString TERPJsonLesen::BetragAnzeige(double AWert)
{
  QLocale l;
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  // A negative that rounds away would read "-0,00", a debt that is not there.
  return l.toString(std::abs(AWert) < 0.005 ? 0.0 : AWert, 'f', 2);
}

QString TERPJsonLesen::ZahlAnzeige(double AWert)
{
  QLocale l;
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  // Formats with two decimals first, then strips: 2.5 goes from "2,50" to "2,5", and 3 from "3,00"
  // over "3," to "3" in a German locale.
  QString t = l.toString(AWert, 'f', 2);
  const QString komma = l.decimalPoint();
  if (t.contains(komma)) {
    while (t.endsWith(QLatin1Char('0')))
      t.chop(1);
    if (t.endsWith(komma))
      t.chop(komma.size());
  }
  // A small negative such as -0.001 is formatted as "-0,00" and stripped to "-0"; the sign is
  // dropped here.
  if (t == QLatin1String("-0"))
    t = QStringLiteral("0");
  return t;
}

QString TERPJsonLesen::DatumAnzeige(const QString &AIso)
{
  const QString t = AIso.trimmed();
  // Longer than "yyyy-MM-dd" means a time may follow. The day is then taken after conversion to
  // local time: "2024-03-31T23:30:00Z" shows as 01.04.2024 in Germany. If this parse fails, the
  // plain date parse below gets its turn.
  if (t.size() > 10) {
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (dt.isValid())
      return dt.toLocalTime().date().toString(QStringLiteral("dd.MM.yyyy"));
  }
  const QDate d = QDate::fromString(t, Qt::ISODate);
  return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : AIso;
}
