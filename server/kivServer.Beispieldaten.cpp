#include "kivServer.Beispieldaten.h"

#include "kivServer.Datenbank.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kivServer {

namespace {

// The seed of every demo database; std::mt19937's output is fixed by the standard, so the rows
// are the same on every platform (no standard distribution is used, their output is not fixed).
constexpr uint32_t kSaat = 20260611u;
const QUuid kIdRaum(QStringLiteral("6f1c2a8e-4b7d-5e3a-9c10-2d4e6f8a0b1c"));

class TZufall {
public:
  explicit TZufall(uint32_t ASaat) : FGen(ASaat) {}
  // 0 .. AAnzahl-1
  int Zahl(int AAnzahl) { return int(FGen() % uint32_t(AAnzahl)); }
  template <typename T> const T &Eins(const std::vector<T> &AListe) { return AListe[size_t(Zahl(int(AListe.size())))]; }

private:
  std::mt19937 FGen;
};

struct TOrt {
  const char *Plz, *Name;
  int Region; // index into kRufnummern
};

// Blocks kept free for film, radio and fiction: prefix and the five digits before the last three.
const char *const kRufnummern[][2] = {
    {"030", "23125"}, {"040", "66969"}, {"0221", "4710"}, {"069", "90009"}, {"089", "99998"}};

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

const std::vector<QString> kVornamenHerr = {
    QStringLiteral("Thomas"),    QStringLiteral("Michael"), QStringLiteral("Andreas"),   QStringLiteral("Stefan"),
    QStringLiteral("Peter"),     QStringLiteral("Frank"),   QStringLiteral("Jürgen"),    QStringLiteral("Markus"),
    QStringLiteral("Christian"), QStringLiteral("Martin"),  QStringLiteral("Matthias"),  QStringLiteral("Jan"),
    QStringLiteral("Tobias"),    QStringLiteral("Lukas"),   QStringLiteral("Felix"),     QStringLiteral("Jonas"),
    QStringLiteral("Daniel"),    QStringLiteral("Sebastian"), QStringLiteral("Uwe"),     QStringLiteral("Klaus"),
};

const std::vector<QString> kVornamenFrau = {
    QStringLiteral("Sabine"),  QStringLiteral("Andrea"),   QStringLiteral("Claudia"), QStringLiteral("Petra"),
    QStringLiteral("Susanne"), QStringLiteral("Monika"),   QStringLiteral("Julia"),   QStringLiteral("Katharina"),
    QStringLiteral("Anna"),    QStringLiteral("Laura"),    QStringLiteral("Lena"),    QStringLiteral("Sarah"),
    QStringLiteral("Nicole"),  QStringLiteral("Stefanie"), QStringLiteral("Birgit"),  QStringLiteral("Heike"),
    QStringLiteral("Karin"),   QStringLiteral("Melanie"),  QStringLiteral("Sandra"),  QStringLiteral("Christina"),
};

const std::vector<QString> kBetriebe = {
    QStringLiteral("Schreinerei"),  QStringLiteral("Metallbau"),      QStringLiteral("Elektro"),
    QStringLiteral("Sanitär"),      QStringLiteral("Maschinenbau"),   QStringLiteral("Autohaus"),
    QStringLiteral("Bäckerei"),     QStringLiteral("Malerbetrieb"),   QStringLiteral("Landtechnik"),
    QStringLiteral("Dachdeckerei"), QStringLiteral("Gartenbau"),      QStringLiteral("Messebau"),
    QStringLiteral("Ingenieurbüro"), QStringLiteral("Druckerei"),     QStringLiteral("Feinmechanik"),
    QStringLiteral("Kunststofftechnik"), QStringLiteral("Anlagenbau"), QStringLiteral("Werkzeugbau"),
};

const std::vector<QString> kRechtsformen = {
    QStringLiteral(" GmbH"), QStringLiteral(" GmbH"), QStringLiteral(" GmbH & Co. KG"), QStringLiteral(" e.K."),
    QStringLiteral(" KG"),   QStringLiteral(""),      QStringLiteral(" OHG"),          QStringLiteral(" AG"),
};

QString Ascii(const QString &AText)
{
  QString r;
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

QString Betrag(double AWert) { return QString::number(std::round(AWert * 100.0) / 100.0, 'f', 2); }

QString EanMitPruefziffer(const QString &AZwoelf)
{
  int summe = 0;
  for (int i = 0; i < 12; ++i)
    summe += AZwoelf[i].digitValue() * (i % 2 == 0 ? 1 : 3);
  return AZwoelf + QString::number((10 - summe % 10) % 10);
}

void Einfuegen(TDatenbank &ADb, const QString &AModul, const QString &AId, const QString &AMandant,
               const QHash<QString, QString> &AWerte, const QString &AJetzt)
{
  const TModulSchema *m = ModulSchema(AModul);
  if (m == nullptr)
    throw EDatenbankFehler(QStringLiteral("Beispieldaten: unbekanntes Modul %1").arg(AModul));
  QString sql = QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, created_at_utc, created_by,"
                               " updated_at_utc, updated_by, source_system")
                    .arg(Quote(m->Id));
  QString platz = QStringLiteral("?, ?, 1, 0, ?, 'init', ?, 'init', 'beispieldaten'");
  QVariantList p{AId, AMandant, AJetzt, AJetzt};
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

QString Id(const char *AModul, int ANummer)
{
  return QUuid::createUuidV5(kIdRaum, QStringLiteral("%1/%2").arg(QLatin1String(AModul)).arg(ANummer)).toString(QUuid::WithoutBraces);
}

QHash<QString, QString> Kunde(TZufall &AZufall, int ANummer)
{
  QHash<QString, QString> w;
  const bool frau = AZufall.Zahl(2) == 0;
  const QString vorname = AZufall.Eins(frau ? kVornamenFrau : kVornamenHerr);
  const QString nachname = AZufall.Eins(kNachnamen);
  const TOrt &ort = AZufall.Eins(kOrte);
  const bool privat = AZufall.Zahl(5) == 0;
  QString firma;
  if (!privat) {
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
  const auto *ruf = kRufnummern[ort.Region];
  w[QStringLiteral("customer_number")] = QString::number(10000 + ANummer);
  w[QStringLiteral("salutation")] = privat ? (frau ? QStringLiteral("Frau") : QStringLiteral("Herr")) : QStringLiteral("Firma");
  w[QStringLiteral("letter_salutation")] =
      (frau ? QStringLiteral("Sehr geehrte Frau ") : QStringLiteral("Sehr geehrter Herr ")) + nachname + QLatin1Char(',');
  w[QStringLiteral("first_name")] = vorname;
  w[QStringLiteral("name")] = nachname;
  w[QStringLiteral("company")] = firma;
  w[QStringLiteral("street")] = AZufall.Eins(kStrassen) + QLatin1Char(' ') + QString::number(1 + AZufall.Zahl(120));
  w[QStringLiteral("country")] = QStringLiteral("DE");
  w[QStringLiteral("zip")] = QString::fromLatin1(ort.Plz);
  w[QStringLiteral("city")] = QString::fromUtf8(ort.Name);
  w[QStringLiteral("phone")] = QStringLiteral("%1 %2%3")
                                   .arg(QLatin1String(ruf[0]), QLatin1String(ruf[1]))
                                   .arg(AZufall.Zahl(1000), 3, 10, QLatin1Char('0'));
  w[QStringLiteral("email")] =
      Ascii(vorname.left(1)) + QLatin1Char('.') + Ascii(nachname) + QString::number(ANummer) + QStringLiteral("@example.com");
  w[QStringLiteral("currency")] = QStringLiteral("EUR");
  return w;
}

struct TArtikelVorlage {
  QString Text, Zusatz, Gruppe, Einheit;
  double Preis = 0, Gewicht = 0;
  bool Dienst = false;
};

// Every article the demo can offer, in a fixed order; the demo takes a seeded choice of them.
std::vector<TArtikelVorlage> ArtikelVorlagen()
{
  std::vector<TArtikelVorlage> v;
  const struct {
    const char *Mass;
    int Nut;
    double ProMeter, KgProMeter;
  } profile[] = {{"20x20", 6, 4.90, 0.37}, {"30x30", 8, 7.80, 0.85}, {"40x40", 8, 11.50, 1.45}, {"40x80", 8, 19.90, 2.60},
                 {"45x45", 10, 13.40, 1.80}, {"45x90", 10, 24.60, 3.20}, {"80x80", 8, 32.00, 4.80}};
  for (const auto &p : profile)
    for (int laenge : {500, 750, 1000, 1500, 2000, 3000, 6000})
      v.push_back({QStringLiteral("Aluminiumprofil %1 Nut %2, %3 mm").arg(QLatin1String(p.Mass)).arg(p.Nut).arg(laenge),
                   QStringLiteral("eloxiert"), QStringLiteral("WG-10"), QStringLiteral("Stk"), p.ProMeter * laenge / 1000.0 + 1.50,
                   p.KgProMeter * laenge / 1000.0});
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
  for (const auto &t : verbinder)
    for (int nut : {6, 8, 10})
      for (bool edelstahl : {false, true})
        v.push_back({QStringLiteral("%1, Nut %2, %3")
                         .arg(QString::fromUtf8(t.Name))
                         .arg(nut)
                         .arg(edelstahl ? QStringLiteral("Edelstahl") : QStringLiteral("verzinkt")),
                     QString(), QStringLiteral("WG-20"), QStringLiteral("Stk"),
                     t.Preis * (edelstahl ? 1.8 : 1.0) * (1.0 + (nut - 6) * 0.1), t.Gewicht});

  for (bool a2 : {false, true})
    for (int m : {4, 5, 6, 8, 10})
      for (int l : {10, 12, 16, 20, 25, 30, 40})
        v.push_back({QStringLiteral("Zylinderschraube DIN 912 M%1x%2, %3, 100 Stück")
                         .arg(m)
                         .arg(l)
                         .arg(a2 ? QStringLiteral("Edelstahl A2") : QStringLiteral("verzinkt")),
                     QString(), QStringLiteral("WG-30"), QStringLiteral("Pck"),
                     (4.90 + m * 0.9 + l * 0.05) * (a2 ? 2.2 : 1.0), 0.002 * m * l});
  for (int m : {5, 6, 8})
    for (int l : {12, 16, 20, 25})
      v.push_back({QStringLiteral("Senkschraube ISO 10642 M%1x%2, 100 Stück").arg(m).arg(l), QStringLiteral("verzinkt"),
                   QStringLiteral("WG-30"), QStringLiteral("Pck"), 5.20 + m * 0.95 + l * 0.05, 0.0018 * m * l});
  for (int m : {4, 5, 6, 8, 10}) {
    v.push_back({QStringLiteral("Unterlegscheibe DIN 125 M%1, 100 Stück").arg(m), QStringLiteral("verzinkt"), QStringLiteral("WG-30"),
                 QStringLiteral("Pck"), 1.90 + m * 0.3, 0.01 * m});
    v.push_back({QStringLiteral("Sechskantmutter DIN 934 M%1, 100 Stück").arg(m), QStringLiteral("verzinkt"), QStringLiteral("WG-30"),
                 QStringLiteral("Pck"), 2.40 + m * 0.45, 0.02 * m});
  }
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
  for (const auto &d : dienste)
    v.push_back({QString::fromUtf8(d.Text), QString(), QStringLiteral("WG-90"), QString::fromLatin1(d.Einheit), d.Preis, 0, true});
  return v;
}

QHash<QString, QString> Artikel(TZufall &AZufall, const TArtikelVorlage &AVorlage, int ANummer, QSet<QString> &AEans)
{
  QHash<QString, QString> w;
  w[QStringLiteral("article_number")] = QString::number(100000 + ANummer);
  w[QStringLiteral("description")] = AVorlage.Text;
  w[QStringLiteral("addition")] = AVorlage.Zusatz;
  w[QStringLiteral("matchcode")] = AVorlage.Text.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')).toUpper();
  w[QStringLiteral("product_group")] = AVorlage.Gruppe;
  w[QStringLiteral("unit")] = AVorlage.Einheit;
  w[QStringLiteral("tax_code")] = QStringLiteral("U19");
  w[QStringLiteral("sales_price")] = Betrag(AVorlage.Preis);
  w[QStringLiteral("purchase_price")] = Betrag(AVorlage.Preis * (55 + AZufall.Zahl(11)) / 100.0);
  if (!AVorlage.Dienst) {
    QString ean;
    do {
      ean = QStringLiteral("2") + QString::number(AZufall.Zahl(10));
      for (int i = 0; i < 10; ++i)
        ean += QString::number(AZufall.Zahl(10));
      ean = EanMitPruefziffer(ean);
    } while (AEans.contains(ean));
    AEans.insert(ean);
    w[QStringLiteral("ean")] = ean;
    w[QStringLiteral("weight")] = QString::number(AVorlage.Gewicht, 'f', 3);
    w[QStringLiteral("stock")] = QString::number(AZufall.Zahl(40) * 25);
    w[QStringLiteral("min_stock")] = QString::number(25 * (1 + AZufall.Zahl(4)));
  }
  return w;
}

} // namespace

TBeispielAnzahl BeispieldatenAnlegen(TDatenbank &ADb, const QString &AMandantId)
{
  TBeispielAnzahl r;
  TZufall zufall(kSaat);
  const QString jetzt = JetztUtc();
  InTransaktion(ADb, [&] {
    for (int i = 1; i <= kBeispielKunden; ++i) {
      Einfuegen(ADb, QStringLiteral("kunden"), Id("kunden", i), AMandantId, Kunde(zufall, i), jetzt);
      ++r.Kunden;
    }
    // A seeded choice of the articles, kept in the order of the offer so that the numbers run
    // through the product groups.
    const std::vector<TArtikelVorlage> vorlagen = ArtikelVorlagen();
    std::vector<int> reihe(vorlagen.size());
    for (size_t i = 0; i < reihe.size(); ++i)
      reihe[i] = int(i);
    for (int i = int(reihe.size()) - 1; i > 0; --i)
      std::swap(reihe[size_t(i)], reihe[size_t(zufall.Zahl(i + 1))]);
    reihe.resize(size_t(std::min<int>(kBeispielArtikel, int(reihe.size()))));
    std::sort(reihe.begin(), reihe.end());
    QSet<QString> eans;
    for (int index : reihe) {
      ++r.Artikel;
      Einfuegen(ADb, QStringLiteral("artikel"), Id("artikel", r.Artikel), AMandantId,
                Artikel(zufall, vorlagen[size_t(index)], r.Artikel, eans), jetzt);
    }
  });
  return r;
}

} // namespace kivServer
