/*
 * Fills a tenant's database with a small made-up company: master data, customers, articles, number
 * ranges, documents with positions, two mask designs and a logo in the reports.
 * BeispieldatenAnlegen drives it inside one InTransaktion call and sends almost every row through
 * Einfuegen, which checks the columns against the module catalogue. One seeded TZufall is handed
 * through all builders, so the sequence of draws decides the content: an added, removed or moved
 * draw changes the rows that follow. Customers and articles are built first and kept in memory,
 * because the documents draw from them and copy their values.
 */
#include "kivServer.Beispieldaten.h"

#include "kivServer.Datenbank.h"
#include "kivServer.Crm.h"

#include "core/uERPNummernfelder.h"
#include "einvoice/kivEInvoice.Units.h"
#include "platform/rtl/Json.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QPointF>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

namespace kivServer {

namespace {

// The seed of every demo database; std::mt19937's output is fixed by the standard, so the rows
// are the same on every platform (no standard distribution is used, their output is not fixed).
constexpr uint32_t kSaat = 20260611u;
// Namespace of the version 5 UUIDs made by Id, ObjektId and DesignAblegen. Such an id is a hash of
// this value and a name, so a row's id can be computed before or without reading the row. Changing
// the value changes the id of every demo row and design object.
const QUuid kIdRaum(QStringLiteral("6f1c2a8e-4b7d-5e3a-9c10-2d4e6f8a0b1c"));

// Wraps the seeded generator. Each call of Zahl or Eins uses up exactly one generator output, so
// the state after a builder has run depends on how many calls it made, which is why it is passed
// by reference and must not be copied.
class TZufall {
public:
  // Explicit, so that a plain number is not taken for a generator by accident.
  explicit TZufall(uint32_t ASaat) : FGen(ASaat) {}
  // 0 .. AAnzahl-1
  int Zahl(int AAnzahl) { return int(FGen() % uint32_t(AAnzahl)); }
  // Picks an entry with one draw. The list must not be empty, since Zahl would then divide by
  // zero; the result refers into the list and lives as long as the list does.
  template <typename T> const T &Eins(const std::vector<T> &AListe) { return AListe[size_t(Zahl(int(AListe.size())))]; }

private:
  // Its raw 32-bit output is reduced with a modulo in Zahl, which favours small results by an
  // amount that does not matter for lists this short.
  std::mt19937 FGen;
};

// A town with its own postcode. Plz stays text because of leading zeros such as 01067.
struct TOrt {
  // Name is UTF-8 and must be read with fromUtf8, while Plz is plain ASCII.
  const char *Plz, *Name;
  int Region; // index into kRufnummern
};

// Blocks kept free for film, radio and fiction: prefix and the five digits before the last three.
const char *const kRufnummern[][2] = {
    {"030", "23125"}, {"040", "66969"}, {"0221", "4710"}, {"069", "90009"}, {"089", "99998"}};

// Region has to stay within 0 to 4, the rows of kRufnummern, as Kunde indexes that table without a
// check. Larger towns may appear more than once with different postcodes and are then drawn more
// often: Berlin has three entries here.
const std::vector<TOrt> kOrte = {
    {"10115", "Berlin", 0},           {"10245", "Berlin", 0},           {"12043", "Berlin", 0},
    {"14467", "Potsdam", 0},          {"15230", "Frankfurt (Oder)", 0}, {"03046", "Cottbus", 0},
    {"01067", "Dresden", 0},          {"04109", "Leipzig", 0},          {"39104", "Magdeburg", 0},
    {"06108", "Halle (Saale)", 0},    {"20095", "Hamburg", 1},          {"22765", "Hamburg", 1},
    {"24103", "Kiel", 1},             {"23552", "Lübeck", 1},           {"28195", "Bremen", 1},
    {"18055", "Rostock", 1},          {"19053", "Schwerin", 1},         {"30159", "Hannover", 1},
    {"26122", "Oldenburg", 1},        {"21335", "Lüneburg", 1},         {"50667", "Köln", 2},
    {"40213", "Düsseldorf", 2},       {"45127", "Essen", 2},            {"44135", "Dortmund", 2},
    {"53111", "Bonn", 2},             {"52062", "Aachen", 2},           {"48143", "Münster", 2},
    {"42103", "Wuppertal", 2},        {"47051", "Duisburg", 2},         {"33602", "Bielefeld", 2},
    {"60311", "Frankfurt am Main", 3}, {"65183", "Wiesbaden", 3},       {"55116", "Mainz", 3},
    {"64283", "Darmstadt", 3},        {"63065", "Offenbach am Main", 3}, {"35037", "Marburg", 3},
    {"34117", "Kassel", 3},           {"68159", "Mannheim", 3},         {"69117", "Heidelberg", 3},
    {"99084", "Erfurt", 3},           {"80331", "München", 4},          {"86150", "Augsburg", 4},
    {"90402", "Nürnberg", 4},         {"93047", "Regensburg", 4},       {"70173", "Stuttgart", 4},
    {"89073", "Ulm", 4},              {"79098", "Freiburg im Breisgau", 4}, {"76133", "Karlsruhe", 4},
    {"85049", "Ingolstadt", 4},       {"94032", "Passau", 4},
};

// The length of each list below is the modulus of its draw, and its order decides which entry a
// draw hits. Adding, removing or sorting entries therefore gives the demo customers other values,
// though the number of draws stays the same.
const std::vector<QString> kStrassen = {
    QStringLiteral("Hauptstraße"),   QStringLiteral("Bahnhofstraße"), QStringLiteral("Gartenstraße"),
    QStringLiteral("Schulstraße"),   QStringLiteral("Bergstraße"),    QStringLiteral("Lindenstraße"),
    QStringLiteral("Kirchstraße"),   QStringLiteral("Waldstraße"),    QStringLiteral("Ringstraße"),
    QStringLiteral("Industriestraße"), QStringLiteral("Gewerbering"), QStringLiteral("Am Markt"),
    QStringLiteral("Mühlenweg"),     QStringLiteral("Rosenweg"),      QStringLiteral("Birkenweg"),
    QStringLiteral("Goethestraße"),  QStringLiteral("Schillerstraße"), QStringLiteral("Feldstraße"),
    QStringLiteral("Wiesenweg"),     QStringLiteral("Poststraße"),    QStringLiteral("Talstraße"),
    QStringLiteral("Am Hafen"),      QStringLiteral("Ahornallee"),    QStringLiteral("Im Gewerbepark"),
};

// Used for the contact person and again for the names inside made-up firms, so both can differ
// within one customer.
const std::vector<QString> kNachnamen = {
    QStringLiteral("Müller"),  QStringLiteral("Schmidt"),  QStringLiteral("Schneider"), QStringLiteral("Fischer"),
    QStringLiteral("Weber"),   QStringLiteral("Meyer"),    QStringLiteral("Wagner"),    QStringLiteral("Becker"),
    QStringLiteral("Schulz"),  QStringLiteral("Hoffmann"), QStringLiteral("Schäfer"),   QStringLiteral("Koch"),
    QStringLiteral("Bauer"),   QStringLiteral("Richter"),  QStringLiteral("Klein"),     QStringLiteral("Wolf"),
    QStringLiteral("Schröder"), QStringLiteral("Neumann"), QStringLiteral("Schwarz"),   QStringLiteral("Zimmermann"),
    QStringLiteral("Braun"),   QStringLiteral("Krüger"),   QStringLiteral("Hartmann"),  QStringLiteral("Lange"),
    QStringLiteral("Werner"),  QStringLiteral("Schmitz"),  QStringLiteral("Krause"),    QStringLiteral("Lehmann"),
    QStringLiteral("Köhler"),  QStringLiteral("Herrmann"), QStringLiteral("König"),     QStringLiteral("Walter"),
    QStringLiteral("Huber"),   QStringLiteral("Kaiser"),   QStringLiteral("Fuchs"),     QStringLiteral("Peters"),
    QStringLiteral("Scholz"),  QStringLiteral("Möller"),   QStringLiteral("Weiß"),      QStringLiteral("Jung"),
    QStringLiteral("Hahn"),    QStringLiteral("Vogel"),    QStringLiteral("Keller"),    QStringLiteral("Günther"),
    QStringLiteral("Frank"),   QStringLiteral("Berger"),   QStringLiteral("Winkler"),   QStringLiteral("Roth"),
    QStringLiteral("Beck"),    QStringLiteral("Lorenz"),
};

// Kunde picks between this list and the next by its first draw, so salutation and first name
// agree. Both lists have twenty entries.
const std::vector<QString> kVornamenHerr = {
    QStringLiteral("Thomas"),    QStringLiteral("Michael"), QStringLiteral("Andreas"),   QStringLiteral("Stefan"),
    QStringLiteral("Peter"),     QStringLiteral("Frank"),   QStringLiteral("Jürgen"),    QStringLiteral("Markus"),
    QStringLiteral("Christian"), QStringLiteral("Martin"),  QStringLiteral("Matthias"),  QStringLiteral("Jan"),
    QStringLiteral("Tobias"),    QStringLiteral("Lukas"),   QStringLiteral("Felix"),     QStringLiteral("Jonas"),
    QStringLiteral("Daniel"),    QStringLiteral("Sebastian"), QStringLiteral("Uwe"),     QStringLiteral("Klaus"),
};

// Counterpart of the list above; it is read by the same single draw in Kunde.
const std::vector<QString> kVornamenFrau = {
    QStringLiteral("Sabine"),  QStringLiteral("Andrea"),   QStringLiteral("Claudia"), QStringLiteral("Petra"),
    QStringLiteral("Susanne"), QStringLiteral("Monika"),   QStringLiteral("Julia"),   QStringLiteral("Katharina"),
    QStringLiteral("Anna"),    QStringLiteral("Laura"),    QStringLiteral("Lena"),    QStringLiteral("Sarah"),
    QStringLiteral("Nicole"),  QStringLiteral("Stefanie"), QStringLiteral("Birgit"),  QStringLiteral("Heike"),
    QStringLiteral("Karin"),   QStringLiteral("Melanie"),  QStringLiteral("Sandra"),  QStringLiteral("Christina"),
};

// Trades for the firm names. Kunde puts them before or after a surname, so an entry has to read
// well in both places.
const std::vector<QString> kBetriebe = {
    QStringLiteral("Schreinerei"),  QStringLiteral("Metallbau"),      QStringLiteral("Elektro"),
    QStringLiteral("Sanitär"),      QStringLiteral("Maschinenbau"),   QStringLiteral("Autohaus"),
    QStringLiteral("Bäckerei"),     QStringLiteral("Malerbetrieb"),   QStringLiteral("Landtechnik"),
    QStringLiteral("Dachdeckerei"), QStringLiteral("Gartenbau"),      QStringLiteral("Messebau"),
    QStringLiteral("Ingenieurbüro"), QStringLiteral("Druckerei"),     QStringLiteral("Feinmechanik"),
    QStringLiteral("Kunststofftechnik"), QStringLiteral("Anlagenbau"), QStringLiteral("Werkzeugbau"),
};

// The legal forms bring their own leading blank, because the caller appends them directly to the
// name. " GmbH" stands twice on purpose of weight: it gets two of the eight draws.
const std::vector<QString> kRechtsformen = {
    QStringLiteral(" GmbH"), QStringLiteral(" GmbH"), QStringLiteral(" GmbH & Co. KG"), QStringLiteral(" e.K."),
    QStringLiteral(" KG"),   QStringLiteral(""),      QStringLiteral(" OHG"),          QStringLiteral(" AG"),
};

// Reduces a name to what fits the local part of a mail address: lower case first, then umlauts and
// ß spelled out, then everything outside a-z and 0-9 dropped. "Weiß" becomes "weiss", and a blank
// or hyphen vanishes.
QString Ascii(const QString &AText)
{
  QString r;
  // Lowering the text before the switch is what lets the lower-case cases also catch Ä, Ö and Ü.
  for (QChar c : AText.toLower()) {
    switch (c.unicode()) {
    case u'ä': r += QLatin1String("ae"); break;
    case u'ö': r += QLatin1String("oe"); break;
    case u'ü': r += QLatin1String("ue"); break;
    case u'ß': r += QLatin1String("ss"); break;
    default:
      if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        r += c;
    }
  }
  return r;
}

// Money text with a point and two decimals whatever the locale, rounded half away from zero before
// formatting. 22.428 becomes "22.43" and 68 becomes "68.00". Document amounts do not use this but
// CentText, which works on whole cents.
QString Betrag(double AWert) { return QString::number(std::round(AWert * 100.0) / 100.0, 'f', 2); }

// Appends the EAN-13 check digit to twelve digits, weighting them 1, 3, 1, 3 and so on from the
// left. For 200000000000 the sum is 2 and the check digit 8, giving 2000000000008. The text must
// hold at least twelve digits, as the loop reads positions 0 to 11 directly.
QString EanMitPruefziffer(const QString &AZwoelf)
{
  int summe = 0;
  for (int i = 0; i < 12; ++i)
    summe += AZwoelf[i].digitValue() * (i % 2 == 0 ? 1 : 3);
  // The outer modulo turns the 10 that a sum ending in 0 would give into the digit 0; without it
  // the number would have fourteen digits.
  return AZwoelf + QString::number((10 - summe % 10) % 10);
}

// Inserts one row into a module's table: the columns common to all modules first, then the given
// values. Table and column names cannot be bound, so they come from the catalogue and are quoted,
// while the values are bound. An unknown module or column throws and so ends the whole run of
// BeispieldatenAnlegen.
void Einfuegen(TDatenbank &ADb, const QString &AModul, const QString &AId, const QString &AMandant,
               const QHash<QString, QString> &AWerte, const QString &AJetzt)
{
  // The schema gives both the table name and the set of columns that AWerte may use.
  const TModulSchema *m = ModulSchema(AModul);
  if (m == nullptr)
    throw EDatenbankFehler(QStringLiteral("Beispieldaten: unbekanntes Modul %1").arg(AModul));
  QString sql = QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                               " updated_at_utc, updated_by, source_system")
                    .arg(Quote(m->Id));
  // Nine entries for the nine fixed columns above, of which four are placeholders. They must match
  // the four starting values of p in number and order: id, tenant, created, updated.
  QString platz = QStringLiteral("?, ?, 1, 0, ?, 'init', ?, 'init', 'beispieldaten'");
  QVariantList p{AId, AMandant, AJetzt, AJetzt};
  // A QHash has no defined order, so the column order can differ from row to row. That does no
  // harm, because column, placeholder and value are added together in one pass.
  for (auto it = AWerte.cbegin(); it != AWerte.cend(); ++it) {
    // A column the catalogue no longer has is a fault of this unit, not something to skip.
    if (!m->EigeneSpalten.contains(it.key()))
      throw EDatenbankFehler(QStringLiteral("Beispieldaten: %1 hat keine Spalte %2").arg(AModul, it.key()));
    sql += QStringLiteral(", ") + Quote(it.key());
    platz += QStringLiteral(", ?");
    p << it.value();
  }
  ADb.Exec(sql + QStringLiteral(") VALUES (") + platz + QLatin1Char(')'), p);
}

// The id of row ANummer of a module, hashed from a name such as "kunden/12". Numbers count from 1
// within each module. The tenant is not part of the name, so the id depends on module and number
// alone.
QString Id(const char *AModul, int ANummer)
{
  return QUuid::createUuidV5(kIdRaum, QStringLiteral("%1/%2").arg(QLatin1String(AModul)).arg(ANummer)).toString(QUuid::WithoutBraces);
}

// Builds one customer as column values; BeispieldatenAnlegen adds payment term, bank data and
// Leitweg-ID afterwards. About one in five is a private person without a firm name, the others get
// a firm name in one of three shapes. Every customer has a contact person, firm or not.
QHash<QString, QString> Kunde(TZufall &AZufall, int ANummer)
{
  QHash<QString, QString> w;
  // Decides the first name list as well as both salutations below, so it must be drawn once and
  // kept.
  const bool frau = AZufall.Zahl(2) == 0;
  const QString vorname = AZufall.Eins(frau ? kVornamenFrau : kVornamenHerr);
  const QString nachname = AZufall.Eins(kNachnamen);
  const TOrt &ort = AZufall.Eins(kOrte);
  const bool privat = AZufall.Zahl(5) == 0;
  QString firma;
  if (!privat) {
    // The three shapes are trade plus name, two names joined by an ampersand, and name plus trade.
    // They need different numbers of draws, so a customer does not use a fixed count of them.
    switch (AZufall.Zahl(3)) {
    case 0:
      firma = AZufall.Eins(kBetriebe) + QLatin1Char(' ') + AZufall.Eins(kNachnamen) + AZufall.Eins(kRechtsformen);
      break;
    case 1:
      firma = AZufall.Eins(kNachnamen) + QStringLiteral(" & ") + AZufall.Eins(kNachnamen) + AZufall.Eins(kRechtsformen);
      break;
    default:
      firma = AZufall.Eins(kNachnamen) + QLatin1Char(' ') + AZufall.Eins(kBetriebe) + QStringLiteral(" GmbH");
    }
  }
  // The town's region selects the dialling code, so the phone number fits the city roughly: a town
  // with region 3 gets 069.
  const auto *ruf = kRufnummern[ort.Region];
  // Customer 1 gets 10001. The "kunde" range in kKreise has the pattern 1{NNNN}, which these
  // numbers must fit for it to continue them.
  w[QStringLiteral("customer_number")] = QString::number(10000 + ANummer);
  w[QStringLiteral("salutation")] = privat ? (frau ? QStringLiteral("Frau") : QStringLiteral("Herr")) : QStringLiteral("Firma");
  // Addresses the contact person by surname even when the salutation column says "Firma".
  w[QStringLiteral("letter_salutation")] =
      (frau ? QStringLiteral("Sehr geehrte Frau ") : QStringLiteral("Sehr geehrter Herr ")) + nachname + QLatin1Char(',');
  w[QStringLiteral("first_name")] = vorname;
  w[QStringLiteral("name")] = nachname;
  w[QStringLiteral("company")] = firma;
  w[QStringLiteral("street")] = AZufall.Eins(kStrassen) + QLatin1Char(' ') + QString::number(1 + AZufall.Zahl(120));
  w[QStringLiteral("country")] = QStringLiteral("DE");
  w[QStringLiteral("zip")] = QString::fromLatin1(ort.Plz);
  w[QStringLiteral("city")] = QString::fromUtf8(ort.Name);
  // The last three digits are padded with zeros, so a draw of 7 in region 3 gives "069 90009007"
  // and the number always stays inside the reserved block.
  w[QStringLiteral("phone")] = QStringLiteral("%1 %2%3")
                                   .arg(QLatin1String(ruf[0]), QLatin1String(ruf[1]))
                                   .arg(AZufall.Zahl(1000), 3, 10, QLatin1Char('0'));
  // The running number keeps addresses apart when two customers share initial and surname. The
  // domain example.com is reserved for examples, so no mail can reach a real mailbox.
  w[QStringLiteral("email")] =
      Ascii(vorname.left(1)) + QLatin1Char('.') + Ascii(nachname) + QString::number(ANummer) + QStringLiteral("@example.com");
  w[QStringLiteral("currency")] = QStringLiteral("EUR");
  return w;
}

// One article on offer before number, EAN and stock are given to it. Preis is the sales price of
// one unit in euros and may still have more than two decimals; Artikel rounds it.
struct TArtikelVorlage {
  QString Text, Zusatz, Gruppe, Einheit;
  double Preis = 0, Gewicht = 0;
  // Marks a service. It stays false unless the last block of ArtikelVorlagen sets it, and makes
  // Artikel leave out EAN, weight and stock.
  bool Dienst = false;
};

// Every article the demo can offer, in a fixed order; the demo takes a seeded choice of them.
std::vector<TArtikelVorlage> ArtikelVorlagen()
{
  // The blocks below yield 244 templates. Their order carries meaning: the choice is sorted back
  // into it, so article numbers follow the product groups from WG-10 to WG-90.
  std::vector<TArtikelVorlage> v;
  const struct {
    const char *Mass;
    int Nut;
    double ProMeter, KgProMeter;
  } profile[] = {{"20x20", 6, 4.90, 0.37}, {"30x30", 8, 7.80, 0.85}, {"40x40", 8, 11.50, 1.45}, {"40x80", 8, 19.90, 2.60},
                 {"45x45", 10, 13.40, 1.80}, {"45x90", 10, 24.60, 3.20}, {"80x80", 8, 32.00, 4.80}};
  // Seven profiles in seven lengths give 49 articles. The price is the length in metres times the
  // price per metre plus 1.50 for each piece: 40x40 at 2000 mm costs 11.50 * 2 + 1.50 = 24.50 and
  // weighs 2.90.
  for (const auto &p : profile)
    for (int laenge : {500, 750, 1000, 1500, 2000, 3000, 6000})
      v.push_back({QStringLiteral("Aluminiumprofil %1 Nut %2, %3 mm").arg(QLatin1String(p.Mass)).arg(p.Nut).arg(laenge),
                   QStringLiteral("eloxiert"), QStringLiteral("WG-10"), QStringLiteral("Stk"), p.ProMeter * laenge / 1000.0 + 1.50,
                   p.KgProMeter * laenge / 1000.0});
  // Colour changes only the text, not the price: 1000 mm costs 0.95 + 0.40 = 1.35 in grey and in
  // black.
  for (int nut : {6, 8, 10})
    for (int laenge : {1000, 2000})
      for (const char *farbe : {"grau", "schwarz"})
        v.push_back({QStringLiteral("Abdeckprofil Nut %1, %2 mm, %3").arg(nut).arg(laenge).arg(QLatin1String(farbe)), QString(),
                     QStringLiteral("WG-10"), QStringLiteral("Stk"), 0.95 * laenge / 1000.0 + 0.40, 0.05 * laenge / 1000.0});

  const struct {
    const char *Name;
    double Preis, Gewicht;
  } verbinder[] = {{"Winkelverbinder", 2.40, 0.06}, {"Nutenstein M5", 0.35, 0.01}, {"Nutenstein M6", 0.38, 0.01},
                   {"Nutenstein M8", 0.45, 0.02}, {"Hammermutter M6", 0.42, 0.01}, {"Hammermutter M8", 0.52, 0.02},
                   {"Gelenk", 8.90, 0.15},        {"Stoßverbinder", 3.60, 0.05},    {"Automatik-Verbinder", 1.95, 0.03},
                   {"Eckwürfel", 4.20, 0.08},     {"Fußplatte", 6.80, 0.22},        {"Scharnier", 5.40, 0.09}};
  // Stainless steel costs 1.8 times as much, and each step of the slot from 6 to 8 to 10 adds 20
  // percent of the base price. "Gelenk" with slot 10 in stainless steel is 8.90 * 1.8 * 1.4 =
  // 22.428, stored as 22.43. The weight ignores both.
  for (const auto &t : verbinder)
    for (int nut : {6, 8, 10})
      for (bool edelstahl : {false, true})
        v.push_back({QStringLiteral("%1, Nut %2, %3")
                         .arg(QString::fromUtf8(t.Name))
                         .arg(nut)
                         .arg(edelstahl ? QStringLiteral("Edelstahl") : QStringLiteral("verzinkt")),
                     QString(), QStringLiteral("WG-20"), QStringLiteral("Stk"),
                     t.Preis * (edelstahl ? 1.8 : 1.0) * (1.0 + (nut - 6) * 0.1), t.Gewicht});

  // The price is for a pack of 100 and grows with diameter and length. M6x20 in stainless steel
  // costs (4.90 + 5.40 + 1.00) * 2.2 = 24.86. The material is the outer loop, so all galvanised
  // sizes come before the stainless ones.
  for (bool a2 : {false, true})
    for (int m : {4, 5, 6, 8, 10})
      for (int l : {10, 12, 16, 20, 25, 30, 40})
        v.push_back({QStringLiteral("Zylinderschraube DIN 912 M%1x%2, %3, 100 Stück")
                         .arg(m)
                         .arg(l)
                         .arg(a2 ? QStringLiteral("Edelstahl A2") : QStringLiteral("verzinkt")),
                     QString(), QStringLiteral("WG-30"), QStringLiteral("Pck"),
                     (4.90 + m * 0.9 + l * 0.05) * (a2 ? 2.2 : 1.0), 0.002 * m * l});
  // Only galvanised, which is why the finish goes into Zusatz here instead of the text.
  for (int m : {5, 6, 8})
    for (int l : {12, 16, 20, 25})
      v.push_back({QStringLiteral("Senkschraube ISO 10642 M%1x%2, 100 Stück").arg(m).arg(l), QStringLiteral("verzinkt"),
                   QStringLiteral("WG-30"), QStringLiteral("Pck"), 5.20 + m * 0.95 + l * 0.05, 0.0018 * m * l});
  // Washer and nut of one size follow each other in the order. For M5 they cost 3.40 and 4.65 a
  // pack.
  for (int m : {4, 5, 6, 8, 10}) {
    v.push_back({QStringLiteral("Unterlegscheibe DIN 125 M%1, 100 Stück").arg(m), QStringLiteral("verzinkt"), QStringLiteral("WG-30"),
                 QStringLiteral("Pck"), 1.90 + m * 0.3, 0.01 * m});
    v.push_back({QStringLiteral("Sechskantmutter DIN 934 M%1, 100 Stück").arg(m), QStringLiteral("verzinkt"), QStringLiteral("WG-30"),
                 QStringLiteral("Pck"), 2.40 + m * 0.45, 0.02 * m});
  }
  // The width is text, as it is printed with a decimal comma. Price and weight follow from the
  // length alone, so 200 mm costs 3.60 in each width.
  for (int l : {100, 200, 300})
    for (const char *b : {"2,5", "3,6", "4,8"})
      v.push_back({QStringLiteral("Kabelbinder %1 x %2 mm, schwarz, 100 Stück").arg(l).arg(QLatin1String(b)), QString(),
                   QStringLiteral("WG-30"), QStringLiteral("Pck"), 1.60 + l * 0.01, 0.0005 * l});

  const struct {
    const char *Text, *Einheit;
    double Preis;
  } dienste[] = {{"Montage je Stunde", "Std", 68.00},          {"Konstruktion je Stunde", "Std", 85.00},
                 {"Aufbau vor Ort je Stunde", "Std", 74.00},   {"Schulung je Stunde", "Std", 95.00},
                 {"Zuschnitt je Schnitt", "Stk", 1.50},        {"Bohrung je Stück", "Stk", 0.90},
                 {"Gewinde schneiden je Stück", "Stk", 1.20},  {"CAD-Zeichnung je Blatt", "Stk", 45.00},
                 {"Lieferung Pauschale", "Pausch", 39.00},     {"Express-Zuschlag", "Pausch", 25.00}};
  // The final true is the service mark, and the 0 before it is the weight, which is not written
  // for services. The names contain umlauts and are read as UTF-8.
  for (const auto &d : dienste)
    v.push_back({QString::fromUtf8(d.Text), QString(), QStringLiteral("WG-90"), QString::fromLatin1(d.Einheit), d.Preis, 0, true});
  return v;
}

// Turns a template into the column values of an article. AEans collects the EANs given so far and
// must be the same set for all articles of a run. A service gets no "ean" key at all, and
// BeispieldatenAnlegen later tells services from goods by exactly that.
QHash<QString, QString> Artikel(TZufall &AZufall, const TArtikelVorlage &AVorlage, int ANummer, QSet<QString> &AEans)
{
  QHash<QString, QString> w;
  // Article 1 gets 100001, which fits the pattern 1{NNNNN} of the "artikel" range.
  w[QStringLiteral("article_number")] = QString::number(100000 + ANummer);
  w[QStringLiteral("description")] = AVorlage.Text;
  w[QStringLiteral("addition")] = AVorlage.Zusatz;
  // The first word in capitals without its comma: "Winkelverbinder, Nut 6, verzinkt" gives
  // "WINKELVERBINDER".
  w[QStringLiteral("matchcode")] = AVorlage.Text.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')).toUpper();
  w[QStringLiteral("product_group")] = AVorlage.Gruppe;
  w[QStringLiteral("unit")] = AVorlage.Einheit;
  w[QStringLiteral("tax_code")] = QStringLiteral("U19");
  w[QStringLiteral("sales_price")] = Betrag(AVorlage.Preis);
  // Between 55 and 65 percent of the sales price, so every article keeps a margin.
  w[QStringLiteral("purchase_price")] = Betrag(AVorlage.Preis * (55 + AZufall.Zahl(11)) / 100.0);
  if (!AVorlage.Dienst) {
    QString ean;
    // Draws the whole number again when it was used before. The number of draws per article can
    // thus vary, but it is the same in every run with the same seed.
    do {
      // The leading 2 lies in the EAN range kept for in-house numbers, so the demo does not borrow
      // a manufacturer's number. Together with the ten digits of the loop it makes the twelve that
      // EanMitPruefziffer expects.
      ean = QStringLiteral("2") + QString::number(AZufall.Zahl(10));
      for (int i = 0; i < 10; ++i)
        ean += QString::number(AZufall.Zahl(10));
      ean = EanMitPruefziffer(ean);
    } while (AEans.contains(ean));
    AEans.insert(ean);
    w[QStringLiteral("ean")] = ean;
    w[QStringLiteral("weight")] = QString::number(AVorlage.Gewicht, 'f', 3);
    // Steps of 25 from 0 to 975. The minimum below lies between 25 and 100, so some articles start
    // out under their minimum stock.
    w[QStringLiteral("stock")] = QString::number(AZufall.Zahl(40) * 25);
    w[QStringLiteral("min_stock")] = QString::number(25 * (1 + AZufall.Zahl(4)));
  }
  return w;
}


// ---------------------------------------------------------------------------------------------
// Tax codes, units and number ranges

struct TSteuer {
  // Code is what articles and positions store in tax_code; Text holds the label for the tax code
  // row.
  const char *Code, *Text;
  int Prozent;
};
// The single source for the rates: it fills the steuerschluessel rows and answers SteuerProzent,
// so documents and master data cannot drift apart.
const TSteuer kSteuern[] = {{"U19", "Umsatzsteuer 19 %", 19}, {"U7", "Umsatzsteuer 7 %", 7}, {"U0", "steuerfrei 0 %", 0}};

// Rate of a tax code in whole percent. An unknown or empty code counts as 0 and raises no error,
// so a mistyped code would show up only as missing tax.
int SteuerProzent(const QString &ACode)
{
  for (const TSteuer &s : kSteuern)
    if (ACode == QLatin1String(s.Code))
      return s.Prozent;
  return 0;
}

// The ranges of the numbered modules; each continues the numbers the demo rows already carry,
// so the next customer after 10300 is 10301.
struct TKreis {
  // Muster mixes fixed text with fields in braces. The document loop below shows how they are
  // filled: {JJJJ} becomes the year and the run of N a number padded with zeros to that width.
  const char *Code, *Text, *Muster;
};
// The codes must be distinct from one another and must not begin with "beleg_", which
// BelegKreisCode uses for the document ranges in the same table.
const TKreis kKreise[] = {
    {"kunde", "Kunden", "1{NNNN}"},
    {"interessent", "Interessenten", "I{NNNNN}"},
    {"lieferant", "Lieferanten", "7{NNNN}"},
    {"mitarbeiter", "Mitarbeiter", "M{NNN}"},
    {"artikel", "Artikel", "1{NNNNN}"},
    {"sla_artikel", "SLA-Artikel", "SA{NNNNN}"},
    {"sla_vertrag", "SLA-Verträge", "SV{JJJJ}{NNNNN}"},
    {"sla_vorlage", "SLA-Vorlagen", "SVV{NNNN}"},
    {"ansprechpartner", "Ansprechpartner", "AP{NNNNN}"},
    {"ticket", "Tickets", "T{JJJJ}{NNNNN}"},
    {"aufgabe", "Ticket-Aufgaben", "TA{NNNNNN}"},
    {"leistung", "Ticket-Zeiten", "TZ{NNNNNN}"},
    {"notiz", "Ticket-Notizen", "TN{NNNNNN}"},
    {"aktivitaet", "CRM-Aktivitäten", "AK{NNNNNN}"},
    {"chance", "Verkaufschancen", "VC{NNNNN}"},
    {"kampagne", "Kampagnen", "KA{NNNN}"},
    {"projekt", "Projekte", "P{JJJJ}{NNNN}"},
    {"werkauftrag", "Werkaufträge", "WK{JJJJ}{NNNNN}"},
    {"mahnung", "Mahnungen", "MA{JJJJ}{NNNNN}"},
};

// Cents of a value given in hundredths of a cent, rounded half to even (as the line items round).
int64_t CentGerade(int64_t AHundertstel)
{
  // A remainder of exactly 50 rounds up only when the cents are odd: 250 stays 2, 350 becomes 4,
  // and 251 becomes 3. The values must not be negative, as the tests are written for remainders
  // from 0 to 99; prices, quantities and rates here meet that.
  const int64_t q = AHundertstel / 100, r = AHundertstel % 100;
  if (r > 50 || (r == 50 && q % 2 != 0))
    return q + 1;
  return q;
}

// Formats cents as an amount with two decimals, 2066 as "20.66". The sign is written separately,
// because dividing -5 by 100 gives 0 and would lose it; this way it becomes "-0.05".
QString CentText(int64_t ACent)
{
  return QStringLiteral("%1%2.%3").arg(ACent < 0 ? QStringLiteral("-") : QString()).arg(std::llabs(ACent) / 100).arg(std::llabs(ACent) % 100, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------
// Mask designs in the client's layout format (version 6): every member of an object is written,
// in the format's order, with the format's defaults where the object sets nothing.

using TJsonO = nlohmann::ordered_json;

// Returns a complete object with defaults, which the builders then overwrite. ordered_json keeps
// keys in the order of their first assignment, so the sequence of lines here is the sequence in
// the saved layout. Overwriting a key later does not move it.
TJsonO LayoutObjekt()
{
  TJsonO o = TJsonO::object();
  for (const char *t : {"key", "field", "caption"})
    o[t] = "";
  o["ct"] = "edit";
  for (const char *t : {"lookup", "lookupdisp", "lookupval", "lookupfilter", "lookupzusatz"})
    o[t] = "";
  o["lkrechts"] = false;
  o["lkabstand"] = 8;
  o["lkfname"] = "";
  o["lkfsize"] = 0.0;
  o["lkbold"] = false;
  o["lkitalic"] = false;
  o["lkfcolor"] = "";
  o["lkborder"] = false;
  o["lkscolor"] = "";
  o["lkbcolor"] = "";
  o["lkdropw"] = 0;
  o["lkwidth"] = 0;
  o["options"] = "";
  o["gridmodul"] = "";
  // Only a default; the positions grid of the document mask replaces it with document_id.
  o["gridparent"] = "article_id";
  for (const char *t : {"gridcols", "role", "sektion", "sektionen"})
    o[t] = "";
  o["align"] = "left";
  o["numfmt"] = "";
  o["dec"] = -1;
  o["anchor"] = "none";
  o["recht"] = "";
  for (const char *t : {"required", "readonly", "nolabel"})
    o[t] = false;
  o["parent"] = "";
  o["locked"] = false;
  for (const char *t : {"padl", "padt", "padr", "padb", "marl", "mart", "marr", "marb"})
    o[t] = 0.0;
  o["border"] = false;
  o["sides"] = "";
  o["scolor"] = "";
  o["bwidth"] = 0.0;
  o["fsize"] = 0.0;
  o["fname"] = "";
  for (const char *t : {"fbold", "fital", "funder", "fstrike"})
    o[t] = false;
  o["fcolor"] = "";
  o["bcolor"] = "";
  o["kopffelder"] = "";
  o["tab"] = 0;
  o["tabstop"] = true;
  o["lw"] = 0.0;
  o["glyph"] = "";
  o["x"] = 0.0;
  o["y"] = 0.0;
  o["w"] = 420.0;
  o["h"] = 26.0;
  return o;
}

// Object ids of the demo designs: fixed per module and name, in the format's GUID form.
std::string ObjektId(const char *AModul, const char *AName)
{
  // Fields, groups and other objects of a module share one name space here, so a group must not be
  // named like a field of the same mask: both would get the same id and "parent" would be
  // ambiguous.
  return QUuid::createUuidV5(kIdRaum, QStringLiteral("design/%1/%2").arg(QLatin1String(AModul), QLatin1String(AName)))
      .toString(QUuid::WithoutBraces)
      .toLower()
      .toStdString();
}

// Collects the objects of one mask in Felder and hands them out as layout text with Json. A group
// has to be added before its fields, since they look up its position. Used once per mask and then
// dropped.
struct TDesignBau {
  const char *Modul;
  TJsonO Felder = TJsonO::array();
  // Last tab position given out. Feld counts it up, so the tab order is the order in which the
  // fields are added, starting at 1.
  int Tab = 0;
  QHash<QString, QPointF> Gruppen; // name -> position of the group box

  // The mask places every object in its own coordinates, also those inside a group box; the
  // builders below take positions inside the box and add the box's.
  QPointF Ursprung(const char *AParent) const { return AParent != nullptr ? Gruppen.value(QLatin1String(AParent)) : QPointF(); }

  // Base of the other builders except Kopf: takes the defaults, sets id, type and an absolute
  // position, and appends. The result refers into Felder, so a caller may adjust the object
  // through it only until the next one is added.
  TJsonO &Objekt(const char *AName, const char *ATyp, double AX, double AY, double AW, double AH)
  {
    TJsonO o = LayoutObjekt();
    o["key"] = ObjektId(Modul, AName);
    o["ct"] = ATyp;
    o["x"] = AX;
    o["y"] = AY;
    o["w"] = AW;
    o["h"] = AH;
    Felder.push_back(std::move(o));
    return Felder.back();
  }
  // A data field bound to AFeld; AParent the name of its group box, or null.
  TJsonO &Feld(const char *AFeld, const char *ACaption, const char *AParent, double AX, double AY, double AW)
  {
    // For a group not added yet this gives (0, 0), and the field would land at the mask's corner.
    // In the group "beleg" at (10, 10), a field given as 10, 56 is placed at (20, 66).
    const QPointF u = Ursprung(AParent);
    TJsonO &o = Objekt(AFeld, "edit", u.x() + AX, u.y() + AY, AW, 26);
    o["field"] = AFeld;
    o["caption"] = ACaption;
    o["lw"] = 110.0;
    o["tab"] = ++Tab;
    // Fields outside a group keep the empty parent from LayoutObjekt.
    if (AParent != nullptr)
      o["parent"] = ObjektId(Modul, AParent);
    return o;
  }
  // A Feld for money: the same binding and placement, then right-aligned as currency with two
  // decimals. It hands on Feld's reference, so the caller can still add settings such as
  // "readonly".
  TJsonO &Betrag(const char *AFeld, const char *ACaption, const char *AParent, double AX, double AY, double AW)
  {
    TJsonO &o = Feld(AFeld, ACaption, AParent, AX, AY, AW);
    o["align"] = "right";
    o["numfmt"] = "currency";
    o["dec"] = 2;
    return o;
  }
  // Notes the position in Gruppen before adding the box; Ursprung reads it from there for the
  // fields that follow.
  TJsonO &Gruppe(const char *AName, const char *ACaption, double AX, double AY, double AW, double AH)
  {
    Gruppen.insert(QLatin1String(AName), QPointF(AX, AY));
    TJsonO &o = Objekt(AName, "groupbox", AX, AY, AW, AH);
    o["caption"] = ACaption;
    return o;
  }
  // The header band: the two columns it shows large above the mask.
  void Kopf(const char *ASpalten)
  {
    // Built without Objekt, since the header has a fixed key instead of a hashed id. It stores no
    // position of its own but is anchored to the top. ASpalten names the columns, separated by a
    // bar.
    TJsonO o = LayoutObjekt();
    o["key"] = "kopfzeile";
    o["ct"] = "kopfzeile";
    o["options"] = ASpalten;
    o["anchor"] = "top";
    o["w"] = 600.0;
    o["h"] = 32.0;
    Felder.push_back(std::move(o));
  }
  // JsonToAscii leaves only ASCII characters, so reading the text as Latin-1 loses nothing,
  // umlauts in captions included.
  QString Json() const { return QString::fromLatin1(JsonToAscii(TJsonO{{"version", 6}, {"fields", Felder}})); }
};

// A document: the header band with type and number, the document data, the address, the line
// items of belegpositionen (linked by document_id) with their own totals, and the document's
// stored totals below.
QString BelegDesign()
{
  // Builds the objects from top to bottom; apart from the line items, everything sits in one of
  // three groups whose positions are absolute, so widening one group means moving its neighbours
  // by hand.
  TDesignBau d{"belege"};
  d.Kopf("document_number|name");
  d.Gruppe("beleg", "Beleg", 10, 10, 400, 214);
  // The choices are the letters of the document kinds. Those used by kBelegPlan have to be among
  // them, or the demo documents would carry a type the mask does not offer.
  TJsonO &typ = d.Feld("document_type", "Belegtyp", "beleg", 10, 24, 370);
  typ["ct"] = "combo";
  typ["options"] = "A|F|L|R|G|Z|U|P|N|B|S|E|J|V|W|M|I";
  d.Feld("document_number", "Belegnummer", "beleg", 10, 56, 370);
  TJsonO &datum = d.Feld("document_date", "Datum", "beleg", 10, 88, 370);
  datum["ct"] = "date";
  d.Feld("your_reference", "Ihr Zeichen", "beleg", 10, 120, 370);
  // What an electronic invoice needs beside the address: service date and payment term (filled
  // from the customer, editable per document).
  TJsonO &leistung = d.Feld("service_date", "Leistungsdatum", "beleg", 10, 152, 370);
  leistung["ct"] = "date";
  // The document stores the abbreviation, such as "30S2", while the mask shows the description.
  // The "bezug" option names the source as lookup field, point, column.
  TJsonO &zahlung = d.Feld("payment_term", "Zahlungsbedingung", "beleg", 10, 184, 370);
  zahlung["ct"] = "lookup";
  zahlung["lookup"] = "zahlungsbedingungen";
  zahlung["lookupval"] = "abbreviation";
  zahlung["lookupdisp"] = "description";
  zahlung["options"] = "bezug=address_number.payment_term";

  // The customer number is a lookup of the customers; choosing one fills the document's own
  // address fields, which are saved with the document and stay editable.
  d.Gruppe("adresse", "Adresse", 420, 10, 760, 214);
  TJsonO &kunde = d.Feld("address_number", "Kundennummer", "adresse", 10, 24, 330);
  kunde["ct"] = "lookup";
  kunde["lookup"] = "kunden";
  kunde["lookupval"] = "customer_number";
  kunde["lookupdisp"] = "company";
  // Adds an address field whose name is used twice: as the document's column and as the customer's
  // column it is filled from. It therefore works only for columns that have the same name in both
  // modules.
  const auto adresse = [&d](const char *AFeld, const char *ACaption, double AX, double AY, double AW) -> TJsonO & {
    TJsonO &o = d.Feld(AFeld, ACaption, "adresse", AX, AY, AW);
    o["options"] = std::string("bezug=address_number.") + AFeld;
    return o;
  };
  adresse("company", "Firma", 350, 24, 400)["lw"] = 60.0;
  adresse("first_name", "Vorname", 10, 56, 330);
  adresse("name", "Name", 350, 56, 400)["lw"] = 60.0;
  adresse("street", "Straße", 10, 88, 740);
  adresse("zip", "PLZ / Ort", 10, 120, 200);
  // Shares the caption "PLZ / Ort" with the field to its left, so it shows no label and reserves
  // no width for one.
  TJsonO &ort = adresse("city", "", 220, 120, 530);
  ort["nolabel"] = true;
  ort["lw"] = 0.0;
  adresse("country", "Land", 10, 152, 200);
  // The buyer reference of an electronic invoice (for public buyers their Leitweg-ID).
  adresse("leitweg_id", "Leitweg-ID", 220, 152, 530)["lw"] = 90.0;

  // The line items take the width their entry row needs (captions and boxes side by side).
  TJsonO &pos = d.Objekt("positionen", "positionen", 10, 234, 1170, 460);
  pos["caption"] = "Positionen";
  pos["gridmodul"] = "belegpositionen";
  pos["gridparent"] = "document_id";
  // Columns of belegpositionen in display order. The document loop writes a value for each of
  // them, apart from the discount, which is left empty where there is none.
  pos["gridcols"] = "pos_number|article_number|description|quantity|unit|unit_price|discount|tax_percent|total_price";
  pos["lookup"] = "artikel";

  d.Gruppe("summen", "Summen", 860, 704, 320, 118);
  // Each reference is used before the next object is added (adding may move the array).
  d.Betrag("net", "Netto", "summen", 10, 24, 300)["readonly"] = true;
  d.Betrag("tax", "MwSt", "summen", 10, 54, 300)["readonly"] = true;
  d.Betrag("gross", "Brutto", "summen", 10, 84, 300)["readonly"] = true;
  return d.Json();
}

// An article: number and texts, group and unit, prices and tax, stock.
QString ArtikelDesign()
{
  // The same way of building as in BelegDesign, with three groups and no line items. Number and
  // description go to the header as well as into the first group.
  TDesignBau d{"artikel"};
  d.Kopf("article_number|description");
  d.Gruppe("artikel", "Artikel", 10, 10, 520, 214);
  d.Feld("article_number", "Artikelnummer", "artikel", 10, 24, 500);
  d.Feld("description", "Bezeichnung", "artikel", 10, 56, 500);
  d.Feld("addition", "Zusatz", "artikel", 10, 88, 500);
  d.Feld("matchcode", "Matchcode", "artikel", 10, 120, 500);
  d.Feld("product_group", "Warengruppe", "artikel", 10, 152, 500);
  d.Feld("ean", "EAN", "artikel", 10, 184, 500)["ct"] = "gtin";
  d.Gruppe("preise", "Preise", 540, 10, 400, 150);
  d.Betrag("sales_price", "Verkaufspreis", "preise", 10, 24, 380);
  d.Betrag("purchase_price", "Einkaufspreis", "preise", 10, 56, 380);
  d.Feld("tax_code", "Steuerschlüssel", "preise", 10, 88, 380);
  d.Feld("unit", "Mengeneinheit", "preise", 10, 120, 380);
  d.Gruppe("lager", "Lager", 540, 170, 400, 118);
  // The three stock fields differ only in name, caption, height and decimals, hence the loop. They
  // are 32 apart like the fields in the other groups.
  for (const auto &[feld, caption, y] : {std::tuple{"stock", "Bestand", 24}, std::tuple{"min_stock", "Mindestbestand", 56},
                                         std::tuple{"weight", "Gewicht", 88}}) {
    TJsonO &o = d.Feld(feld, caption, "lager", 10, y, 380);
    o["align"] = "right";
    o["numfmt"] = "float";
    // Weights are stored with three decimals by Artikel, while stock and minimum stock are whole
    // numbers.
    o["dec"] = QLatin1String(feld) == QLatin1String("weight") ? 3 : 0;
  }
  return d.Json();
}

// Stores a mask as the released design number 1 of its module and makes it both the active and the
// standard one. The state row is replaced if the tenant already has one for the module, while the
// design itself is a plain insert under a fixed id.
void DesignAblegen(TDatenbank &ADb, const QString &AMandant, const QString &AModul, const QString &AJson, const QString &AJetzt)
{
  const QString id = QUuid::createUuidV5(kIdRaum, QStringLiteral("design/%1").arg(AModul)).toString(QUuid::WithoutBraces);
  ADb.Exec(QStringLiteral("INSERT INTO kiv_designs (id, tenant_id, modul, nummer, bezeichnung, json, freigegeben, created_at_utc,"
                          " created_by) VALUES (?, ?, ?, 1, 'Beispielmaske', ?, 1, ?, 'init')"),
           {id, AMandant, AModul, AJson, AJetzt});
  ADb.Exec(QStringLiteral("INSERT INTO kiv_design_state (tenant_id, modul, aktiv_id, standard_id) VALUES (?, ?, ?, ?)"
                          " ON CONFLICT(tenant_id, modul) DO UPDATE SET aktiv_id = excluded.aktiv_id, standard_id = excluded.standard_id"),
           {AMandant, AModul, id, id});
  // Raises the tenant's design counter with every stored design. For a tenant without a counter
  // the first call creates it with 1, and the second demo mask takes it to 2.
  ADb.Exec(QStringLiteral("INSERT INTO kiv_design_stamp (tenant_id, stand) VALUES (?, 1) ON CONFLICT(tenant_id) DO UPDATE SET stand = stand + 1"),
           {AMandant});
}

// ---------------------------------------------------------------------------------------------
// Documents

struct TBelegPlan {
  // The letter of the document kind, as in TERPBelegArt; it also decides which dates a document
  // gets.
  char Buchstabe;
  int Anzahl;
};
// Offers, orders, delivery notes, invoices and credit notes.
const TBelegPlan kBelegPlan[] = {{'A', 8}, {'F', 8}, {'L', 7}, {'R', 12}, {'G', 5}};

// Finds the document kind by its letter. The result is null when no kind carries it, and
// BeispieldatenAnlegen uses the result directly, so every letter in kBelegPlan must exist in
// ERPBelegArten.
const TERPBelegArt *BelegArt(char ABuchstabe)
{
  for (const TERPBelegArt &a : ERPBelegArten())
    if (a.Buchstabe == QLatin1Char(ABuchstabe))
      return &a;
  return nullptr;
}

// A German IBAN of bank code and account with its check digits (ISO 13616, modulo 97).
QString IbanDe(const QString &ABlz, const QString &AKonto)
{
  // Eight digits of bank code and the account padded to ten make the fixed length of 18 that a
  // German IBAN needs after its check digits.
  const QString bban = ABlz + AKonto.rightJustified(10, QLatin1Char('0'));
  // "DE" is 13 14, followed by the check digits 00.
  const QString zahl = bban + QStringLiteral("131400");
  // The number has 24 digits and fits no built-in integer, so the remainder is carried along digit
  // by digit and never exceeds 96.
  int rest = 0;
  for (QChar c : zahl)
    rest = (rest * 10 + c.digitValue()) % 97;
  // The result lies between 2 and 98 and is padded to two digits. Bank code 37040044 with account
  // 532013000 leaves 9, so the check digits are 89 and the IBAN is DE89370400440532013000.
  return QStringLiteral("DE%1").arg(98 - rest, 2, 10, QLatin1Char('0')) + bban;
}

// The demo tenant is a whole company: address, tax ids, register and managing director (the
// address additions), contact person, phone and mail, SEPA creditor id, and its bank account.
void MandantFirma(TDatenbank &ADb, const QString &AMandant, const QString &AJetzt)
{
  // Column and value pairs for the tenant's own row. The order has no meaning, as each pair is
  // written by itself.
  const std::pair<const char *, QString> werte[] = {
      {"company", QStringLiteral("Profiltechnik Sommer GmbH")},
      {"salutation", QStringLiteral("Firma")},
      {"street", QStringLiteral("Gewerbering")},
      {"house_number", QStringLiteral("12")},
      {"zip", QStringLiteral("80939")},
      {"city", QStringLiteral("München")},
      {"country", QStringLiteral("DE")},
      {"vat_id", QStringLiteral("DE123456788")},
      {"tax_number", QStringLiteral("143/175/40218")},
      {"addition1", QStringLiteral("Amtsgericht München HRB 998877")},
      {"addition2", QStringLiteral("Geschäftsführer: Martin Sommer")},
      {"addition3", QStringLiteral("Julia Brandt")},
      {"phone1", QStringLiteral("089 99998100")},
      {"fax", QStringLiteral("089 99998199")},
      {"email", QStringLiteral("rechnung@profiltechnik-sommer.example.com")},
      {"homepage", QStringLiteral("www.profiltechnik-sommer.example.com")},
      {"sepa_creditor_id", QStringLiteral("DE98ZZZ09999999999")}};
  // The tenant's row must exist already: an UPDATE without a match changes nothing and reports no
  // error. Column names come only from the list above and are quoted, while the values are bound.
  for (const auto &[spalte, wert] : werte)
    ADb.Exec(QStringLiteral("UPDATE mandant SET %1 = ? WHERE id = ?").arg(Quote(QLatin1String(spalte))), {wert, AMandant});
  // The account is a separate row in bankkonten; its IBAN is computed from the same bank code that
  // is stored beside it, so the two agree.
  Einfuegen(ADb, QStringLiteral("bankkonten"), Id("bankkonten", 1), AMandant,
            {{QStringLiteral("number"), QStringLiteral("1")},
             {QStringLiteral("description"), QStringLiteral("Hausbank")},
             {QStringLiteral("account_holder"), QStringLiteral("Profiltechnik Sommer GmbH")},
             {QStringLiteral("bank_code"), QStringLiteral("70050000")},
             {QStringLiteral("iban"), IbanDe(QStringLiteral("70050000"), QStringLiteral("4711080815"))},
             {QStringLiteral("bic"), QStringLiteral("BYLADEMMXXX")},
             {QStringLiteral("account_currency"), QStringLiteral("EUR")}},
            AJetzt);
}

struct TZahlungsbedingung {
  // Kurz is the key that customers and documents store in payment_term; Text is the sentence for
  // people.
  const char *Kurz, *Text;
  // Days until payment is due, and days in which the cash discount applies. SkontoTage 0 means no
  // discount, and the columns are then left empty.
  int Tage, SkontoTage;
  double Skonto;
  const char *Code; // UNTDID 4461
};
// The position of each entry matters: BeispieldatenAnlegen assigns terms to customers by index,
// and index 2 must stay the direct debit, because those customers get bank details and a mandate.
const TZahlungsbedingung kZahlungsbedingungen[] = {
    {"14N", "Zahlbar innerhalb von 14 Tagen ohne Abzug.", 14, 0, 0, "58"},
    {"30S2", "Zahlbar innerhalb von 30 Tagen, bei Zahlung innerhalb von 10 Tagen 2 % Skonto.", 30, 10, 2, "58"},
    {"LS", "Der Betrag wird per SEPA-Lastschrift von Ihrem Konto eingezogen.", 7, 0, 0, "59"}};

} // namespace

// Defined outside the unnamed namespace so that other units can build the same code. The prefix
// keeps the document ranges apart from those in kKreise.
QString BelegKreisCode(const QString &ABelegArt) { return QStringLiteral("beleg_") + ABelegArt; }

namespace {

// The demo company's logo in the letterhead of its document reports: the image "logo" that the
// standard reports leave empty for a tenant's own picture. Reports not made yet stay as they are.
void DemoLogoEinsetzen(TDatenbank &ADb, const QString &AMandantId, const QString &AJetzt)
{
  // The picture is compiled into the program as a resource. If it cannot be opened, the reports
  // keep their empty logo and the demo data is still created.
  QFile datei(QStringLiteral(":/kivserver/berichte/demo_logo.png"));
  if (!datei.open(QIODevice::ReadOnly))
    return;
  const std::string bild = datei.readAll().toBase64().toStdString();
  // Changed reports are collected first and written after the query has been read to its end, so
  // the table is not altered while its rows are still being fetched.
  std::vector<std::pair<QString, QString>> neu;
  // An underscore is a wildcard in LIKE. Escaped with the exclamation mark it stands for itself,
  // so only keys beginning with "beleg_" match and not, say, "belegliste".
  auto q = ADb.Abfrage(QStringLiteral("SELECT id, content FROM berichte WHERE tenant_id = ? AND is_deleted = 0"
                                      " AND report_key LIKE 'beleg!_%' ESCAPE '!'"),
                       {AMandantId});
  while (q->Next()) {
    // The last argument turns exceptions off: text that is no JSON gives a discarded value, and
    // that report is skipped below instead of ending the whole run.
    TJsonO j = TJsonO::parse(q->Text(1).toStdString(), nullptr, false);
    if (j.is_discarded() || !j.contains("pages") || !j["pages"].is_array())
      continue;
    bool gesetzt = false;
    // Returns the named array, or null if the object does not have it. Testing with contains first
    // matters, because operator[] would otherwise add the missing key to the report.
    const auto liste = [](TJsonO &AObjekt, const char *AName) -> TJsonO * {
      return AObjekt.is_object() && AObjekt.contains(AName) && AObjekt[AName].is_array() ? &AObjekt[AName] : nullptr;
    };
    for (TJsonO &seite : j["pages"])
      if (TJsonO *baender = liste(seite, "bands"))
        for (TJsonO &band : *baender)
          if (TJsonO *objekte = liste(band, "objects"))
            for (TJsonO &o : *objekte)
              if (o.is_object() && o.value("type", "") == "image" && o.value("name", "") == "logo") {
                // Base64 text of the picture; the file name beside it is only a label, as nothing
                // is read from it here.
                o["image"] = bild;
                o["imageFile"] = "logo.png";
                gesetzt = true;
              }
    // Only reports in which a logo was set are written back. The others keep their text and their
    // change time. ordered_json preserves the order of the keys when the text is written anew.
    if (gesetzt)
      neu.emplace_back(q->Text(0), QString::fromStdString(j.dump(2)));
  }
  // Part of setting the tenant up, like the rows themselves: no new version.
  for (const auto &[id, inhalt] : neu)
    ADb.Exec(QStringLiteral("UPDATE berichte SET content = ?, updated_at_utc = ? WHERE id = ?"), {inhalt, AJetzt, id});
}

} // namespace

// Creates the whole demo for one tenant and returns how many rows of the main kinds were made. The
// tenant's row must exist. The counters in the result also serve as row numbers for Id, so they
// are raised before the id is formed.
TBeispielAnzahl BeispieldatenAnlegen(TDatenbank &ADb, const QString &AMandantId)
{
  TBeispielAnzahl r;
  // A fresh generator for each call, so a second database gets the same content as the first.
  TZufall zufall(kSaat);
  // Taken once, so all rows of the run carry the same time of creation.
  const QString jetzt = JetztUtc();
  InTransaktion(ADb, [&] {
    std::vector<QHash<QString, QString>> kunden;
    MandantFirma(ADb, AMandantId, jetzt);
    // Row number for the ids of the small tables. It is set back to 0 before each new table, as Id
    // counts within a module.
    int n = 0;
    for (const TZahlungsbedingung &z : kZahlungsbedingungen)
      Einfuegen(ADb, QStringLiteral("zahlungsbedingungen"), Id("zahlungsbedingungen", ++n), AMandantId,
                {{QStringLiteral("abbreviation"), QLatin1String(z.Kurz)},
                 {QStringLiteral("description"), QString::fromUtf8(z.Text)},
                 {QStringLiteral("due_days"), QString::number(z.Tage)},
                 {QStringLiteral("cash_discount1_days"), z.SkontoTage ? QString::number(z.SkontoTage) : QString()},
                 {QStringLiteral("cash_discount1_percent"), z.Skonto > 0 ? QString::number(z.Skonto, 'f', 2) : QString()},
                 {QStringLiteral("untdid"), QLatin1String(z.Code)},
                 {QStringLiteral("is_default"), n == 1 ? QStringLiteral("1") : QStringLiteral("0")}},
                jetzt);
    // Payment terms, references and mandates follow from the customer number, so the seeded
    // sequence of the other demo rows stays as it was.
    for (int i = 1; i <= kBeispielKunden; ++i) {
      // Kunde makes all the draws for a customer; what is added below is computed from i and draws
      // nothing.
      kunden.push_back(Kunde(zufall, i));
      // Refers into the vector and holds only until the next push_back. The additions therefore
      // also reach the stored customer, from which the documents copy later.
      QHash<QString, QString> &k = kunden.back();
      const QString nummer = k.value(QStringLiteral("customer_number"));
      // By the remainder of i divided by 4: 3 gives direct debit, 1 the term with cash discount,
      // and 0 or 2 the plain 14 days. Half the customers thus pay in 14 days and a quarter use
      // each other term.
      k[QStringLiteral("payment_term")] = QLatin1String(kZahlungsbedingungen[i % 4 == 3 ? 2 : i % 4 == 1 ? 1 : 0].Kurz);
      // Every seventh customer is a public buyer with a Leitweg-ID.
      if (i % 7 == 0)
        k[QStringLiteral("leitweg_id")] = QStringLiteral("991-%1-%2").arg(nummer).arg(i % 97, 2, 10, QLatin1Char('0'));
      // The same condition as for index 2 above; the two must change together, or direct debit
      // customers would lack an account and mandate.
      if (i % 4 == 3) {
        // Adding i to the account number gives each customer a different IBAN with valid check
        // digits.
        const QString iban = IbanDe(QStringLiteral("37040044"), QString::number(532013000 + i));
        k[QStringLiteral("payment_transactions")] = QStringLiteral("ja");
        k[QStringLiteral("iban")] = iban;
        k[QStringLiteral("bic")] = QStringLiteral("COBADEFFXXX");
        // The ids use the customer's i and so have gaps: 3, 7, 11 and so on. A private person has
        // no firm name, so first name and surname are the account holder.
        Einfuegen(ADb, QStringLiteral("bankverbindungen"), Id("bankverbindungen", i), AMandantId,
                  {{QStringLiteral("id_number"), nummer},
                   {QStringLiteral("seq_number"), QStringLiteral("1")},
                   {QStringLiteral("account_holder"), k.value(QStringLiteral("company")).isEmpty()
                                                          ? k.value(QStringLiteral("first_name")) + QLatin1Char(' ') + k.value(QStringLiteral("name"))
                                                          : k.value(QStringLiteral("company"))},
                   {QStringLiteral("iban"), iban},
                   {QStringLiteral("bic"), QStringLiteral("COBADEFFXXX")},
                   {QStringLiteral("mandate_reference"), QStringLiteral("MR-") + nummer},
                   {QStringLiteral("is_default"), QStringLiteral("1")}},
                  jetzt);
      }
      // Comes after the additions, as the row is written once and not updated later.
      Einfuegen(ADb, QStringLiteral("kunden"), Id("kunden", i), AMandantId, k, jetzt);
      ++r.Kunden;
    }
    // A seeded choice of the articles, kept in the order of the offer so that the numbers run
    // through the product groups.
    const std::vector<TArtikelVorlage> vorlagen = ArtikelVorlagen();
    // Holds indexes into the templates, so shuffling moves only numbers and the original order can
    // be restored by sorting.
    std::vector<int> reihe(vorlagen.size());
    for (size_t i = 0; i < reihe.size(); ++i)
      reihe[i] = int(i);
    // A Fisher-Yates shuffle written out with Zahl, because the result of std::shuffle is not
    // fixed by the standard and could differ between libraries. Each place from the end is swapped
    // with one at or before it.
    for (int i = int(reihe.size()) - 1; i > 0; --i)
      std::swap(reihe[size_t(i)], reihe[size_t(zufall.Zahl(i + 1))]);
    // If the demo asks for more articles than there are templates, all templates are taken and the
    // count is simply smaller.
    reihe.resize(size_t(std::min<int>(kBeispielArtikel, int(reihe.size()))));
    std::sort(reihe.begin(), reihe.end());
    QSet<QString> eans;
    std::vector<QHash<QString, QString>> artikel;
    // The number of each article is its place in the sorted choice, so numbers have no gaps even
    // though templates were left out.
    for (int index : reihe) {
      ++r.Artikel;
      artikel.push_back(Artikel(zufall, vorlagen[size_t(index)], r.Artikel, eans));
      Einfuegen(ADb, QStringLiteral("artikel"), Id("artikel", r.Artikel), AMandantId, artikel.back(), jetzt);
    }

    // Tax codes and units the line items offer.
    n = 0;
    // All three codes are stored, although Artikel gives every article U19.
    for (const TSteuer &st : kSteuern)
      Einfuegen(ADb, QStringLiteral("steuerschluessel"), Id("steuerschluessel", ++n), AMandantId,
                {{QStringLiteral("flag"), QLatin1String(st.Code)},
                 {QStringLiteral("description"), QString::fromUtf8(st.Text)},
                 {QStringLiteral("country"), QStringLiteral("DE")},
                 {QStringLiteral("tax_type"), QStringLiteral("U")},
                 {QStringLiteral("rate"), QString::number(st.Prozent)}},
                jetzt);
    n = 0;
    // The short names are the link to the articles: every unit used in ArtikelVorlagen must appear
    // here. The code for electronic invoices is looked up from the same short name.
    for (const auto &[kurz, text] : {std::pair{"Stk", "Stück"}, std::pair{"Pck", "Packung"}, std::pair{"Std", "Stunde"},
                                     std::pair{"Pausch", "Pauschale"}, std::pair{"m", "Meter"}, std::pair{"kg", "Kilogramm"}})
      Einfuegen(ADb, QStringLiteral("einheiten"), Id("einheiten", ++n), AMandantId,
                {{QStringLiteral("abbreviation"), QLatin1String(kurz)}, {QStringLiteral("description"), QString::fromUtf8(text)},
                 {QStringLiteral("decimal_places"), QStringLiteral("0")},
                 {QStringLiteral("zugferd"), kivEInvoice::UnitCodeForName(QLatin1String(kurz))}},
                jetzt);

    // Number ranges: one per numbered module, and one per document type for the documents.
    n = 0;
    // The ranges store only the pattern here and no last number.
    for (const TKreis &k : kKreise) {
      Einfuegen(ADb, QStringLiteral("nummernkreise"), Id("nummernkreise", ++n), AMandantId,
                {{QStringLiteral("code"), QLatin1String(k.Code)},
                 {QStringLiteral("description"), QString::fromUtf8(k.Text)},
                 {QStringLiteral("pattern"), QLatin1String(k.Muster)}},
                jetzt);
      ++r.Nummernkreise;
    }
    // n is not set back, because both loops fill the same table; the document ranges continue at
    // 20 after the 19 entries of kKreise.
    for (const TERPBelegArt &a : ERPBelegArten()) {
      Einfuegen(ADb, QStringLiteral("nummernkreise"), Id("nummernkreise", ++n), AMandantId,
                {{QStringLiteral("code"), BelegKreisCode(QLatin1String(a.Schluessel))},
                 {QStringLiteral("description"), QString::fromUtf8(a.Caption)},
                 {QStringLiteral("pattern"), QLatin1String(a.Muster)}},
                jetzt);
      ++r.Nummernkreise;
    }

    // Documents of the demo customers in 2026, numbered per type in date order, with one to five
    // article positions each; the document's net, tax and gross are those of its positions.
    const QDate erster(2026, 1, 5);
    // The kinds are handled one after another, each with its own numbering from 1, while r.Belege
    // and r.Positionen run on across all kinds and keep the ids unique.
    for (const TBelegPlan &plan : kBelegPlan) {
      const TERPBelegArt *art = BelegArt(plan.Buchstabe);
      // Days after 5 January, 0 to 319, so the latest possible date is 20 November and no document
      // leaves 2026. Sorting them first makes the numbers rise with the date.
      std::vector<int> tage;
      for (int i = 0; i < plan.Anzahl; ++i)
        tage.push_back(zufall.Zahl(320));
      std::sort(tage.begin(), tage.end());
      for (int i = 0; i < plan.Anzahl; ++i) {
        ++r.Belege;
        const QString belegId = Id("belege", r.Belege);
        const QDate datum = erster.addDays(tage[size_t(i)]);
        const QHash<QString, QString> &kunde = kunden[size_t(zufall.Zahl(int(kunden.size())))];
        // Fills just these two fields. A document pattern with another count of N would keep its
        // braces in the number, so the demo relies on five digits for the kinds in kBelegPlan.
        const QString nummer = QString::fromLatin1(art->Muster)
                                   .replace(QLatin1String("{JJJJ}"), QString::number(datum.year()))
                                   .replace(QLatin1String("{NNNNN}"), QStringLiteral("%1").arg(i + 1, 5, 10, QLatin1Char('0')));
        const QString typ(QChar::fromLatin1(plan.Buchstabe));
        // Amounts are summed as whole cents, so the totals match the printed lines exactly;
        // doubles would gather rounding errors.
        int64_t netto = 0;
        QHash<int, int64_t> basis; // tax rate -> net of its lines, in cents
        const int positionen = 1 + zufall.Zahl(5);
        for (int p = 1; p <= positionen; ++p) {
          const QHash<QString, QString> &a = artikel[size_t(zufall.Zahl(int(artikel.size())))];
          // Artikel leaves the EAN out only for services, so its absence marks them here, where
          // the template is no longer at hand.
          const bool dienst = a.value(QStringLiteral("ean")).isEmpty();
          // Services come in 1 to 8 units. Goods come in 1 to 10, and about every third line has
          // ten times as many, up to 100.
          const int menge = dienst ? 1 + zufall.Zahl(8) : (1 + zufall.Zahl(10)) * (zufall.Zahl(3) == 0 ? 10 : 1);
          // About one line in four has a discount, of 5 or 10 percent.
          const int rabatt = zufall.Zahl(4) == 0 ? 5 * (1 + zufall.Zahl(2)) : 0;
          // Rounded and not cut off, because a decimal price is seldom exact as a double: 0.29
          // times 100 comes out just below 29 and would lose a cent.
          const int64_t preis = std::llround(a.value(QStringLiteral("sales_price")).toDouble() * 100.0);
          // Cents times quantity times remaining percent is the amount in hundredths of a cent,
          // the unit CentGerade takes. A price of 7.25, quantity 3 and 5 percent off give 725 * 3
          // * 95 = 206625, which rounds to 2066, or 20.66.
          const int64_t zeile = CentGerade(preis * menge * (100 - rabatt));
          const QString steuer = a.value(QStringLiteral("tax_code"));
          netto += zeile;
          basis[SteuerProzent(steuer)] += zeile;
          ++r.Positionen;
          Einfuegen(ADb, QStringLiteral("belegpositionen"), Id("belegpositionen", r.Positionen), AMandantId,
                    {{QStringLiteral("document_id"), belegId},
                     {QStringLiteral("document_type"), typ},
                     {QStringLiteral("document_number"), nummer},
                     {QStringLiteral("pos_number"), QString::number(p)},
                     {QStringLiteral("line_type"), QStringLiteral("A")},
                     {QStringLiteral("article_number"), a.value(QStringLiteral("article_number"))},
                     {QStringLiteral("description"), a.value(QStringLiteral("description"))},
                     {QStringLiteral("addition"), a.value(QStringLiteral("addition"))},
                     {QStringLiteral("unit"), a.value(QStringLiteral("unit"))},
                     {QStringLiteral("quantity"), QString::number(menge)},
                     {QStringLiteral("unit_price"), CentText(preis)},
                     {QStringLiteral("discount"), rabatt ? QString::number(rabatt) : QString()},
                     {QStringLiteral("tax_code"), steuer},
                     {QStringLiteral("tax_percent"), QString::number(SteuerProzent(steuer))},
                     {QStringLiteral("total_price"), CentText(zeile)},
                     {QStringLiteral("net"), CentText(zeile)},
                     {QStringLiteral("is_stock_item"), dienst ? QStringLiteral("0") : QStringLiteral("1")}},
                    jetzt);
        }
        // Tax is worked out on the sum for each rate and not line by line, so there is one
        // rounding per rate. A net of 20.66 at 19 percent gives 2066 * 19 = 39254 and thus 3.93.
        int64_t steuer = 0;
        for (auto it = basis.cbegin(); it != basis.cend(); ++it)
          steuer += CentGerade(it.value() * it.key());
        QHash<QString, QString> b{{QStringLiteral("document_type"), typ},
                                  {QStringLiteral("document_number"), nummer},
                                  {QStringLiteral("document_date"), datum.toString(Qt::ISODate)},
                                  {QStringLiteral("address_number"), kunde.value(QStringLiteral("customer_number"))},
                                  {QStringLiteral("currency"), QStringLiteral("EUR")},
                                  {QStringLiteral("net"), CentText(netto)},
                                  {QStringLiteral("tax"), CentText(steuer)},
                                  {QStringLiteral("gross"), CentText(netto + steuer)}};
        // The document keeps its own copy of the customer's data, so later changes to the customer
        // leave it alone. A key the customer lacks, such as leitweg_id for most of them, gives an
        // empty value.
        for (const char *feld : {"salutation", "first_name", "name", "company", "street", "country", "zip", "city", "payment_term", "leitweg_id"})
          b[QLatin1String(feld)] = kunde.value(QLatin1String(feld));
        b[QStringLiteral("your_reference")] = QStringLiteral("Bestellung %1/%2").arg(kunde.value(QStringLiteral("customer_number"))).arg(r.Belege);
        // Only invoices and credit notes get a service date, three days before the document's.
        if (plan.Buchstabe == 'R' || plan.Buchstabe == 'G')
          b[QStringLiteral("service_date")] = datum.addDays(-3).toString(Qt::ISODate);
        // Delivery notes count as delivered on the day they are dated.
        if (plan.Buchstabe == 'L')
          b[QStringLiteral("delivery_date")] = datum.toString(Qt::ISODate);
        // Invoices of the first half year are paid and done.
        if (plan.Buchstabe == 'R' && datum < QDate(2026, 7, 1)) {
          // Closed is stored as the word "ja", the same form that payment_transactions uses for
          // customers.
          b[QStringLiteral("closed")] = QStringLiteral("ja");
          // Paid 14 to 33 days after the invoice date. This draw happens only for these invoices,
          // so moving the cut-off date also shifts all later draws.
          b[QStringLiteral("closeddate")] = datum.addDays(14 + zufall.Zahl(20)).toString(Qt::ISODate);
        }
        // Written after its positions, because the totals are known only then. The link does not
        // depend on that order, as belegId is computed beforehand.
        Einfuegen(ADb, QStringLiteral("belege"), belegId, AMandantId, b, jetzt);
      }
    }

    DesignAblegen(ADb, AMandantId, QStringLiteral("belege"), BelegDesign(), jetzt);
    DesignAblegen(ADb, AMandantId, QStringLiteral("artikel"), ArtikelDesign(), jetzt);
    // Counts the two masks stored just above and has to be raised by hand when another design is
    // added.
    r.Masken = 2;
    // Works on the reports the tenant has at this moment and changes nothing if there are none.
    DemoLogoEinsetzen(ADb, AMandantId, jetzt);
    // Runs last and inside the same InTransaktion call, with the same time stamp, after the
    // customers and number ranges have been written.
    CrmBeispieldatenAnlegen(ADb, AMandantId, jetzt);
  });
  return r;
}

} // namespace kivServer
