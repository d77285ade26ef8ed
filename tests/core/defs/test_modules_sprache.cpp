// Translation of the module catalogue. It happens at most once per process, so every case runs
// in a process of its own (a re-executed test program).
#include "core/uERPFeldRegeln.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

int Fehler = 0;

void Pruefe(bool AOk, const char *AWas) {
  if (!AOk) {
    std::fprintf(stderr, "failed: %s\n", AWas);
    ++Fehler;
  }
}

TERPModulDef Modul(const char *AId) {
  TERPModulDef D;
  Pruefe(ERPModulSuchen(QString::fromUtf8(AId), D), AId);
  return D;
}

void GermanStaysGerman() {
  Pruefe(ERPModulAnzahl() == 188, "tenant module and 187 built-in modules after start");
  const TERPModulDef Vorher = Modul("kunden");
  ERPSpracheInitialisieren({QStringLiteral("--sprache=de")});
  Pruefe(ERPSpracheGewaehlt(), "language chosen");
  const TERPModulDef Nachher = Modul("kunden");
  Pruefe(Vorher.Caption == Nachher.Caption && Nachher.Caption == QStringLiteral("Kunden"), "module caption");
  bool Gleich = Vorher.Columns.size() == Nachher.Columns.size();
  for (int I = 0; Gleich && I < Vorher.Columns.size(); ++I) Gleich = Vorher.Columns[I].Caption == Nachher.Columns[I].Caption;
  Pruefe(Gleich, "column captions");
  std::exit(Fehler == 0 ? 0 : 1);
}

void EnglishAfterTheChoice() {
  // Before the choice the catalogue reads German.
  Pruefe(Modul("kunden").Caption == QStringLiteral("Kunden"), "German before the choice");
  ERPSpracheInitialisieren({QStringLiteral("--sprache=en")});
  const TERPModulDef K = Modul("kunden");
  Pruefe(K.Caption == QStringLiteral("Customers"), "module caption translated");
  Pruefe(K.Columns[0].Caption == QStringLiteral("Customer number"), "column caption translated");
  Pruefe(K.Columns[0].Gruppe == QStringLiteral("Adresse"), "section stays German");
  Pruefe(K.Columns[0].Key == QStringLiteral("customer_number"), "key unchanged");
  Pruefe(Modul("mandant").Caption == QStringLiteral("Tenant"), "tenant module translated");
  TERPModulDef Erstes;
  ERPModulAn(1, Erstes);
  Pruefe(Erstes.Caption == QStringLiteral("Items"), "index access translated");
  Pruefe(Modul("warengruppen").DemoRows[0][1] == QStringLiteral("Profile"), "seed rows stay");
  // A server table registered after the translation is translated at once.
  ERPTabelleRegistrieren(QStringLiteral("x_liste"), QStringLiteral("Artikel"), {QStringLiteral("a"), QStringLiteral("b")},
                         {QStringLiteral("Bezeichnung")});
  const TERPModulDef X = Modul("x_liste");
  Pruefe(X.Caption == QStringLiteral("Items"), "server table caption");
  Pruefe(X.Columns[0].Caption == QStringLiteral("Description"), "server column caption");
  Pruefe(X.Columns[1].Caption == QStringLiteral("b"), "untranslatable field name");
  Pruefe(X.Columns[0].Gruppe == QStringLiteral("Allgemein"), "server section stays German");
  // The catalogue is translated once only: another language later changes nothing.
  FinalizeERPSprache();
  ERPSpracheInitialisieren({QStringLiteral("--sprache=fr")});
  Pruefe(Modul("kunden").Caption == QStringLiteral("Customers"), "no second translation");
  // Texts that the rules hand out translate with the current language.
  Pruefe(ERPStuecklistenArten().startsWith(QString::fromUtf8("0=pas de nomenclature|1=Négoce")), "bill of material kinds");
  std::exit(Fehler == 0 ? 0 : 1);
}

} // namespace

TEST(ModulesSprache, GermanCaptionsAreEqualBeforeAndAfterTheChoice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(GermanStaysGerman(), ::testing::ExitedWithCode(0), "");
}

TEST(ModulesSprache, CatalogueIsTranslatedOnceAfterTheChoice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EnglishAfterTheChoice(), ::testing::ExitedWithCode(0), "");
}
