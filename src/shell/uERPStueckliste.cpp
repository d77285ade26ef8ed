/*
 * Explodes an article's bill of materials into a flat list of component lines, depth first, each
 * line followed by the lines of its own components. StuecklisteAufloesen looks up the head
 * article, then StuecklisteEbeneAufloesen reads one level and calls itself for the next. One
 * article cache and one path of article numbers are shared by the whole explosion and live only
 * for that call. The detail mask reaches the code through a hook, so InitializeUERPStueckliste has
 * to run first.
 */
#include "shell/uERPStueckliste.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "core/uERPZahlen.h"
#include "mask/uERPDetailFrame.h"

namespace {

const QString kArtikel = QStringLiteral("artikel");
const QString kStueckliste = QStringLiteral("artikel_stueckliste");

// Cell of a row by column key; the cells follow the catalogue's column order. A column the
// module lacks reads as empty.
class TSpalten {
public:
  // Keeps only a reference, so the definition must outlive this object.
  explicit TSpalten(const TERPModulDef &ADef) : FDef(ADef) {}
  QString Zelle(const TERPDatensatz &ASatz, const QString &AKey) const
  {
    for (int i = 0; i < FDef.Columns.size(); ++i)
      if (FDef.Columns[i].Key.compare(AKey, Qt::CaseInsensitive) == 0)
        return ASatz.Zellen.value(i);
    return {};
  }

private:
  const TERPModulDef &FDef;
};

double ZahlOderNull(const QString &AText)
{
  double wert = 0;
  return ParseNumberText(AText, wert) ? wert : 0;
}

// The whole number of a position cell; 0 when it does not parse.
int64_t PositionsNummer(const QString &AText)
{
  double wert = 0;
  if (!ParseNumberText(AText, wert))
    return 0;
  return static_cast<int64_t>(wert);
}

} // namespace

// Fills AInfo from the cache or from the first candidate module that has a row. When none has one,
// Gefunden stays false and only Nummer is set.
void ArtikelSuchen(const QString &AModul, const QString &ANummer, TArtikelCache &ACache, TArtikelInfo &AInfo)
{
  if (const auto it = ACache.constFind(ANummer); it != ACache.constEnd()) {
    AInfo = *it;
    return;
  }
  AInfo = TArtikelInfo();
  AInfo.Nummer = ANummer;
  QStringList kandidaten;
  // The caller's module is asked before the general article module, and not twice when both are
  // the same.
  if (!AModul.isEmpty() && AModul.compare(kArtikel, Qt::CaseInsensitive) != 0)
    kandidaten << AModul;
  kandidaten << kArtikel;
  for (const QString &modul : kandidaten) {
    TERPModulDef def;
    if (!ERPModulSuchen(modul, def))
      continue;
    TERPDatensaetze saetze;
    try {
      auto quelle = ERPDatenquelle(def.Id);
      quelle->SetzeFilter(QStringLiteral("article_number"), ANummer);
      saetze = quelle->Alle(1);
    } catch (...) {
      // A failed read counts as no row; the explosion goes on.
      saetze.clear();
    }
    if (saetze.isEmpty())
      continue;
    const TERPDatensatz &s = saetze.first();
    const TSpalten spalten(def);
    AInfo.Id = s.Id;
    AInfo.Bezeichnung = spalten.Zelle(s, QStringLiteral("description"));
    AInfo.Einheit = spalten.Zelle(s, QStringLiteral("unit"));
    AInfo.Steuer = spalten.Zelle(s, QStringLiteral("tax_code"));
    AInfo.Bestand = ZahlOderNull(spalten.Zelle(s, QStringLiteral("stock")));
    AInfo.Preis = ZahlOderNull(spalten.Zelle(s, QStringLiteral("sales_price")));
    AInfo.Gefunden = true;
    break;
  }
  // Misses and failed reads are cached too, so a number that occurs repeatedly is looked up once
  // per explosion.
  ACache.insert(ANummer, AInfo);
}

void StuecklisteEbeneAufloesen(const QString &AModul, const TArtikelInfo &AEltern, int AEbene,
                               std::vector<TKivERPStuecklistenZeile> &AZeilen, TArtikelCache &ACache,
                               QStringList &APfad, double AFaktor, int AMaxEbenen)
{
  TERPModulDef def;
  // With AMaxEbenen 2, levels 1 and 2 are listed and the call for level 3 returns here.
  if (AEltern.Id.isEmpty() || AEbene > AMaxEbenen || !ERPModulSuchen(kStueckliste, def))
    return;
  TERPDatensaetze zeilen;
  try {
    zeilen = ERPDatenquelle(def.Id)->Detailzeilen(QStringLiteral("article_id"), AEltern.Id);
  } catch (...) {
    return;  // this level stays empty; the levels above go on
  }
  if (zeilen.isEmpty())
    return;
  const TSpalten spalten(def);
  // By position, ascending. An exchange sort, so rows of equal position may swap.
  std::vector<int64_t> nummern;
  nummern.reserve(zeilen.size());
  for (const TERPDatensatz &z : zeilen)
    nummern.push_back(PositionsNummer(spalten.Zelle(z, QStringLiteral("position"))));
  // Positions 2, 2, 1 show the swap: the 1 trades places with the first 2, which then stands
  // behind the second.
  for (int i = 0; i + 1 < zeilen.size(); ++i)
    for (int j = i + 1; j < zeilen.size(); ++j)
      if (nummern[j] < nummern[i]) {
        std::swap(zeilen[i], zeilen[j]);
        // The keys must move with their rows, or later comparisons would use the wrong position.
        std::swap(nummern[i], nummern[j]);
      }

  APfad.append(AEltern.Nummer);
  struct TPfadAbbau {
    QStringList &Pfad;
    // Runs on every exit, exceptions included, so the path again ends with the caller's article.
    ~TPfadAbbau() { Pfad.removeLast(); }
  } abbau{APfad};

  for (const TERPDatensatz &z : zeilen) {
    const QString nummer = spalten.Zelle(z, QStringLiteral("component_article_no")).trimmed();
    if (nummer.isEmpty())
      continue;
    double menge = 0;
    // A missing, unreadable or zero quantity counts as one piece.
    if (!ParseNumberText(spalten.Zelle(z, QStringLiteral("quantity")), menge) || menge == 0)
      menge = 1;
    TArtikelInfo info;
    ArtikelSuchen(AModul, nummer, ACache, info);
    TKivERPStuecklistenZeile r;
    r.Ebene = AEbene;
    r.ArtikelNr = nummer;
    r.Bezeichnung = info.Gefunden ? info.Bezeichnung : nummer;
    r.Einheit = spalten.Zelle(z, QStringLiteral("unit"));
    if (r.Einheit.isEmpty())
      r.Einheit = info.Einheit;
    // Quantities multiply down the levels: 2 of a part that itself needs 3 screws gives 6 screws.
    r.Menge = menge * AFaktor;
    r.Preis = info.Preis;
    r.SteuerCode = info.Steuer;
    r.Bestand = info.Bestand;
    AZeilen.push_back(r);
    // The path holds only the ancestors, so a part used in two branches is expanded in both. If A
    // contains B and B contains A, the inner A is listed but not expanded, which ends the cycle.
    if (info.Gefunden && !APfad.contains(info.Nummer))
      StuecklisteEbeneAufloesen(AModul, info, AEbene + 1, AZeilen, ACache, APfad, r.Menge, AMaxEbenen);
  }
}

void StuecklisteAufloesen(const QString &AModul, const QString &AArtikelNr, int AMaxEbenen,
                          std::vector<TKivERPStuecklistenZeile> &AZeilen)
{
  AZeilen.clear();
  const QString nummer = AArtikelNr.trimmed();
  if (nummer.isEmpty() || !ERPAngemeldet)
    return;
  TArtikelCache cache;
  QStringList pfad;
  TArtikelInfo kopf;
  ArtikelSuchen(AModul, nummer, cache, kopf);
  // The head article gets no line of its own; its components start at level 1 with factor 1.
  if (kopf.Gefunden)
    StuecklisteEbeneAufloesen(AModul, kopf, 1, AZeilen, cache, pfad, 1,
                              AMaxEbenen <= 0 ? kStuecklisteStandardTiefe : AMaxEbenen);
}

void InitializeUERPStueckliste()
{
  ERPDetailStuecklisteLader = StuecklisteAufloesen;
}
