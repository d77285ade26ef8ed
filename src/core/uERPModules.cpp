/*
 * Keeps the module catalogue in one static object and fills it on first access. Katalog triggers
 * the registration of the tenant module and then of the definitions read from JSON; KatalogRoh
 * reaches the same object without triggering anything. Readers call ERPModuleUebersetzen first,
 * which translates the captions in place once a language has been chosen. Modules registered after
 * that point are translated as they are added.
 */
#include "core/uERPModules.h"

#include "core/uERPDefsDaten.h"
#include "core/uERPMandantFelder.h"
#include "core/uERPSprache.h"

namespace {

struct TKatalog {
  QVector<TERPModulDef> Module;
  // Set when the captions have been translated; from then on ERPModulRegistrieren translates each
  // new entry itself.
  bool Uebersetzt = false;
  bool Registriert = false;
};

TKatalog &KatalogRoh() {
  static TKatalog K;
  return K;
}

// Every reader sees the built-in modules first, whichever unit touches the catalogue first.
TKatalog &Katalog() {
  TKatalog &K = KatalogRoh();
  if (!K.Registriert) {
    // Set before the call, because ERPModulRegistrieren comes back through Katalog for each module
    // and would otherwise recurse without end.
    K.Registriert = true;
    ERPModuleRegistrieren();
  }
  return K;
}

} // namespace

// Parses the JSON anew on each call and leaves the catalogue untouched.
QVector<TERPModulDef> ERPEingebauteModule() {
  QVector<TERPModulDef> R;
  const nlohmann::ordered_json Doc = ERPDefsDatenLesen(QStringLiteral(":/kiverp/modules.json"));
  const auto It = Doc.find("modules");
  if (It == Doc.end() || !It->is_array()) return R;
  R.reserve(static_cast<int>(It->size()));
  for (const auto &M : *It) {
    TERPModulDef D;
    D.Id = ERPDefsText(M, "id");
    D.Caption = ERPDefsText(M, "caption");
    D.Sortierung = ERPDefsText(M, "sort");
    const auto Spalten = M.find("columns");
    if (Spalten != M.end() && Spalten->is_array()) {
      D.Columns.reserve(static_cast<int>(Spalten->size()));
      for (const auto &C : *Spalten) {
        TERPColumnDef S = ERPColumnDef(ERPDefsText(C, "key"), ERPDefsText(C, "caption"), C.value("width", 0.0f),
                                       C.value("visible", false), ERPDefsText(C, "gruppe"));
        S.Geheim = C.value("secret", false);
        D.Columns.append(S);
      }
    }
    const auto Zeilen = M.find("seed");
    if (Zeilen != M.end() && Zeilen->is_array()) {
      for (const auto &Z : *Zeilen) {
        QStringList Zeile;
        // A cell that is not a string becomes an empty one instead of being skipped, so the cells
        // after it keep their columns.
        for (const auto &Zelle : Z) Zeile << (Zelle.is_string() ? QString::fromStdString(Zelle.get<std::string>()) : QString());
        D.DemoRows.append(Zeile);
      }
    }
    R.append(D);
  }
  return R;
}

void ERPModulRegistrieren(const QString &AId, const QString &ACaption, TERPServerLoader ALoader,
                          const QVector<TERPColumnDef> &AColumns, const QVector<QStringList> &ADemoRows,
                          const QString &ASortierung) {
  TERPModulDef D;
  D.Id = AId;
  D.Caption = ACaption;
  D.ServerLoader = ALoader;
  D.Columns = AColumns;
  D.DemoRows = ADemoRows;
  D.Sortierung = ASortierung;
  // Going through Katalog puts the built-in modules in first, even when another unit registers its
  // module before anyone has read the catalogue.
  TKatalog &K = Katalog();
  if (K.Uebersetzt) ERPModulUebersetzen(D);
  K.Module.append(D);
}

int ERPModulAnzahl() {
  ERPModuleUebersetzen();
  return Katalog().Module.size();
}

void ERPModulAn(int AIndex, TERPModulDef &ADef) {
  ERPModuleUebersetzen();
  const QVector<TERPModulDef> &M = Katalog().Module;
  // An index outside the catalogue gives an empty definition instead of reading past the end.
  ADef = AIndex >= 0 && AIndex < M.size() ? M[AIndex] : TERPModulDef();
}

bool ERPModulSuchen(const QString &AId, TERPModulDef &ADef) {
  ADef = TERPModulDef();
  ERPModuleUebersetzen();
  // The first match wins. ERPModulRegistrieren does not check for a known id, so of two entries
  // with the same id only the earlier one is found here.
  for (const TERPModulDef &D : Katalog().Module) {
    if (ERPAsciiGleich(D.Id, AId)) {
      ADef = D;
      return true;
    }
  }
  return false;
}

// Checks a fixed list, not the catalogue, so the answer does not depend on what is registered.
bool ERPIstSondermodul(const QString &AId) {
  static const char *const Sonder[] = {"nummernkreise",      "crm_zeitstrahl",    "crm_historie",
                                       "sla_leistungen",     "sla_kontingent",    "belegkette",
                                       "workflow_instanzen", "workflow_aufgaben", "workflow_protokoll",
                                       "workflows",          "mandant"};
  for (const char *S : Sonder)
    if (ERPAsciiGleich(AId, QLatin1String(S))) return true;
  return false;
}

void ERPTabelleRegistrieren(const QString &AId, const QString &ACaption, const QStringList &AFelder,
                            const QStringList &ACaptions) {
  TERPModulDef Bekannt;
  if (AId.isEmpty() || AFelder.isEmpty() || ERPModulSuchen(AId, Bekannt)) return;
  QVector<TERPColumnDef> Spalten;
  Spalten.reserve(AFelder.size());
  for (int I = 0; I < AFelder.size(); ++I) {
    // A missing or empty caption falls back to the field name: fields a, b, c with captions "A",
    // "" show as "A", "b", "c". The first two columns are visible, the others start hidden.
    const QString Caption = I < ACaptions.size() && !ACaptions[I].isEmpty() ? ACaptions[I] : AFelder[I];
    Spalten.append(ERPColumnDef(AFelder[I], Caption, 140, I < 2, QStringLiteral("Allgemein")));
  }
  ERPModulRegistrieren(AId, ACaption, TERPServerLoader::slKeiner, Spalten, {}, QStringLiteral("ASC"));
}

void ERPMandantModulRegistrieren() {
  const QVector<TERPMandantFeld> Felder = ERPMandantFelder();
  QVector<TERPColumnDef> Spalten;
  Spalten.reserve(Felder.size());
  for (const TERPMandantFeld &F : Felder) {
    // A list width of 90 gives a visible column 90 wide; a width of 0 gives a hidden one that
    // still has 140 for when it is shown.
    TERPColumnDef D = ERPColumnDef(F.Key, F.Caption, F.ListenBreite >= 1 ? F.ListenBreite : 140, F.ListenBreite > 0,
                                   F.Sektion);
    D.Geheim = F.Geheim;
    Spalten.append(D);
  }
  // The offline row is laid out by the tenant columns, so each value falls into the cell of its
  // meaning: number, type, salutation, first name, name, company, three additions, street, house
  // number, country, postcode, town.
  QStringList Zeile(Felder.size() > 14 ? 14 : Felder.size());
  auto Setze = [&](const char *AKey, const QString &AWert) {
    const int32_t I = ERPMandantFeldIndex(QLatin1String(AKey));
    // An unknown key (-1) or a position beyond the shortened row is dropped.
    if (I >= 0 && I < Zeile.size()) Zeile[I] = AWert;
  };
  Setze("tenant_number", QStringLiteral("1"));
  Setze("tenant_type", QStringLiteral("production"));
  Setze("salutation", QStringLiteral("Firma"));
  Setze("name", QStringLiteral("Demo-Mandant"));
  Setze("company", QStringLiteral("Muster Handels GmbH"));
  Setze("street", QStringLiteral("Musterstraße"));
  Setze("house_number", QStringLiteral("1"));
  Setze("country", QStringLiteral("DE"));
  Setze("zip", QStringLiteral("12345"));
  Setze("city", QStringLiteral("Musterstadt"));
  ERPModulRegistrieren(QStringLiteral("mandant"), QStringLiteral("Mandant"), TERPServerLoader::slKeiner, Spalten,
                       {Zeile}, QStringLiteral("ASC"));
}

void ERPModuleRegistrieren() {
  TKatalog &K = KatalogRoh();
  // Runs once: the catalogue never holds the built-in modules twice.
  if (K.Registriert && !K.Module.isEmpty()) return;
  K.Registriert = true;
  ERPMandantModulRegistrieren();
  for (const TERPModulDef &D : ERPEingebauteModule())
    ERPModulRegistrieren(D.Id, D.Caption, TERPServerLoader::slKeiner, D.Columns, D.DemoRows, D.Sortierung);
}

// Looks captions up by their source text, so it is meant to run once per definition; the
// Uebersetzt flag sees to that for the catalogue.
void ERPModulUebersetzen(TERPModulDef &ADef) {
  ADef.Caption = ERPText(ADef.Caption);
  for (TERPColumnDef &C : ADef.Columns) C.Caption = ERPText(C.Caption);
}

void ERPModuleUebersetzen() {
  TKatalog &K = Katalog();
  // Before a language is chosen the flag must stay false, or the captions would remain German for
  // the rest of the process.
  if (K.Uebersetzt || !ERPSpracheGewaehlt()) return;
  K.Uebersetzt = true;
  for (TERPModulDef &D : K.Module) ERPModulUebersetzen(D);
}

void InitializeERPModules() { Katalog(); }
