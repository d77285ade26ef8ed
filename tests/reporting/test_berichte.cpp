// The report store: the choice of the standard report in its six passes, reading by name, and
// writes with their lock, version and insert outcomes.
#include "BerichteTestDaten.h"

#include "reporting/core/uERPBerichte.h"

#include "core/uERPModules.h"
#include "report/model/kivReport.Core.Types.h"

#include <gtest/gtest.h>

namespace {

// Builds a stored row with row version 3 and eleven cells in the order the store reads them: key,
// "Bez " plus the key, kind, an empty cell, module, type, language, standard flag, "A4 hoch",
// "freigegeben" and content. The tests read the content as cell 10, so a cell added or moved here
// shifts that index and the whole-row comparisons further down.
TERPBerichtZeile BerichteRow(const QString &AId, const QString &AKey, const QString &AModul, const QString &AArt,
                             const QString &ASprache, const QString &AStandard, const QString &AKind = "bericht",
                             const QString &AInhalt = "{}") {
  return {AId, 3, {AKey, "Bez " + AKey, AKind, "", AModul, AArt, ASprache, AStandard, "A4 hoch", "freigegeben", AInhalt}};
}

// The set behind BerichtGesperrteIds() outlives a single test. It is emptied on both sides because
// the tests reuse id "1", and an id left over from one test would distort the lock counts of the
// next.
class BerichteStore : public ::testing::Test {
protected:
  void SetUp() override { BerichtGesperrteIds().clear(); }
  void TearDown() override { BerichtGesperrteIds().clear(); }
};

} // namespace

TEST(BerichteSprache, NormalisesToEnglishOrGerman) {
  const struct {
    const char *Code, *Erwartet;
  } Faelle[] = {{"en", "en"}, {"EN-gb", "en"}, {" e ", "en"}, {"GB", "en"}, {"us", "en"}, {"english", "en"},
                {"fr", "de"}, {"", "de"},      {"de", "de"},  {"eu", "de"}, {"\tEn\n", "en"}};
  // The match is not a plain prefix test: "e" and "english" give "en", but "eu" gives "de", as
  // does the empty code. Blanks, tabs and line ends around the code do not count.
  for (const auto &F : Faelle)
    EXPECT_EQ(BerichtSprache(F.Code), F.Erwartet) << F.Code;
}

TEST(BerichteSprache, StandardCellsReadLeniently) {
  const struct {
    const char *Zelle;
    bool Standard;
  } Faelle[] = {{"1", true}, {"J", true}, {"TRUE", true}, {"Ja", true}, {"x", false}, {"0", false}, {"", false},
                {"yes", false}};
  // The flag is read through a complete row, so this also pins its cell position. Only the listed
  // spellings count as set; "yes" and "x" are non-empty and still read as false.
  for (const auto &F : Faelle)
    EXPECT_EQ(BerichtAusZeile(BerichteRow("1", "k", "belege", "R", "de", F.Zelle)).Standard, F.Standard) << F.Zelle;
  // A short row reads its missing cells as empty.
  const TERPBericht Kurz = BerichtAusZeile({"9", 1, {"nur"}});
  EXPECT_EQ(Kurz.Schluessel, "nur");
  EXPECT_TRUE(Kurz.Inhalt.isEmpty());
}

// Each case is a small table, a wanted module, type and language, and the id that must win. The
// cases fix the ranking: a row of the wanted type and language beats a standard in another
// language, the type counts more than the language, and a row of another type is taken only when
// nothing closer exists.
TEST_F(BerichteStore, StandardChoiceFollowsTheSixPasses) {
  const struct {
    const char *Name;
    TERPBerichtZeilen Rows;
    const char *Modul, *Art, *Sprache;
    const char *Gewaehlt; // id, or "" for none
  } Faelle[] = {
      {"A for EN-gb", {BerichteRow("1", "A", "belege", "R", "en", "1"), BerichteRow("2", "B", "belege", "R", "de", "1")},
       "belege", "R", "EN-gb", "1"},
      {"B for fr", {BerichteRow("1", "A", "belege", "R", "en", "1"), BerichteRow("2", "B", "belege", "R", "de", "1")},
       "belege", "R", "fr", "2"},
      {"C (not standard, en) beats D (standard, de)",
       {BerichteRow("3", "D", "belege", "R", "de", "1"), BerichteRow("4", "C", "belege", "R", "en", "0")}, "belege", "R", "en", "4"},
      {"English falls back to the German standard",
       {BerichteRow("5", "X", "belege", "R", "de", "0"), BerichteRow("6", "Y", "belege", "R", "de", "1")}, "belege", "R", "en", "6"},
      {"any language standard of the type",
       {BerichteRow("7", "X", "belege", "A", "en", "1"), BerichteRow("8", "Y", "belege", "R", "xx", "1")}, "belege", "R", "en", "8"},
      {"a base report is never chosen",
       {BerichteRow("9", "Basis", "belege", "R", "en", "1", "BASIS")}, "belege", "R", "en", ""},
      {"base skipped, other type taken last",
       {BerichteRow("9", "Basis", "belege", "R", "en", "1", "Basis"), BerichteRow("10", "L", "belege", "L", "de", "0")},
       "belege", "R", "en", "10"},
      {"empty wanted type: rows with empty type first",
       {BerichteRow("11", "R", "belege", "R", "de", "1"), BerichteRow("12", "leer", "belege", "", "de", "0")},
       "belege", "", "de", "12"},
      {"empty wanted type: pass 5 takes any standard",
       {BerichteRow("13", "N", "belege", "R", "de", "0"), BerichteRow("14", "S", "belege", "L", "en", "1")},
       "belege", "", "de", "14"},
      {"module compared ignoring case", {BerichteRow("15", "K", "BELEGE", "r", "DE", "1")}, "belege", "R", "de", "15"},
      {"other module never", {BerichteRow("16", "K", "crm_auskunft", "R", "de", "1")}, "belege", "R", "de", ""},
      {"two rows with one key: the first in read order",
       {BerichteRow("17", "Same", "belege", "R", "de", "1"), BerichteRow("18", "Same", "belege", "R", "de", "1")},
       "belege", "R", "de", "17"},
  };
  for (const auto &F : Faelle) {
    TBerichteTestDaten D;
    D.Tabellen["berichte"] = F.Rows;
    TERPBericht B;
    // The result starts with a foreign id, so in the cases without a match the comparison with ""
    // also proves that a failed search clears it.
    B.Id = "vorher";
    const bool Ok = StandardBerichtSuchen(D, F.Modul, F.Art, B, F.Sprache);
    // The first character of the expected id decides: it is the terminating zero for "", so the
    // search must then return false.
    EXPECT_EQ(Ok, *F.Gewaehlt != 0) << F.Name;
    EXPECT_EQ(B.Id, QString::fromUtf8(F.Gewaehlt)) << F.Name;
  }
  TBerichteTestDaten Ohne; // no data source at all
  TERPBericht B;
  // Without a "berichte" entry the search must return false and not raise.
  EXPECT_FALSE(StandardBerichtSuchen(Ohne, "belege", "R", B, "de"));
}

TEST_F(BerichteStore, ReadsByNameAndListsNames) {
  auto D = std::make_shared<TBerichteTestDaten>();
  D->Tabellen["berichte"] = {BerichteRow("1", "Rechnung", "belege", "R", "de", "1", "bericht", "{\"a\":1}"),
                             BerichteRow("2", "rechnung", "belege", "R", "de", "1", "bericht", "{\"b\":2}"),
                             BerichteRow("3", "Leer", "belege", "R", "de", "1", "bericht", "  \r\n"),
                             BerichteRow("4", "  ", "belege", "R", "de", "1")};
  TERPBerichtAblage Ablage(D);
  QString Json;
  // Both "Rechnung" and "rechnung" match, since case is ignored; the first in read order wins,
  // which gives the content with "a".
  EXPECT_TRUE(Ablage.ReadReport("RECHNUNG", Json));
  EXPECT_EQ(Json, "{\"a\":1}");
  EXPECT_FALSE(Ablage.ReadReport("Leer", Json)); // blank content counts as not stored
  EXPECT_FALSE(Ablage.ReadReport("fehlt", Json));
  // Json still held the content of the first read, so an empty string here shows that a failed
  // read clears its output.
  EXPECT_TRUE(Json.isEmpty());
  // Names come in stored spelling and read order, with both case variants kept apart. "Leer" is
  // listed although ReadReport refuses it; only the row with the blank key drops out.
  EXPECT_EQ(Ablage.ReportNames(), (QStringList{"Rechnung", "rechnung", "Leer"}));
}

TEST_F(BerichteStore, WritesUpdateWithOneLockAndCreateMissingRows) {
  auto D = std::make_shared<TBerichteTestDaten>();
  D->Tabellen["berichte"] = {BerichteRow("1", "Rechnung", "belege", "R", "en", "J", "bericht", "{}")};
  // Answer 0 grants the lock; the tests below use 1 for a foreign holder and 2 for offline.
  D->SperrAntwort = 0;
  TERPBerichtAblage Ablage(D);
  Ablage.WriteReport("rechnung", "{\"v\":1}");
  Ablage.WriteReport("Rechnung", "{\"v\":2}");
  // Both spellings reach the same row, and the second write finds its id already held, so the lock
  // is requested once.
  EXPECT_EQ(D->SperrAufrufe, 1);
  // The reference points into the row list. It has to be used before the write of "Neu" below,
  // because appending a row can move the storage.
  const QStringList &Z = D->Tabellen["berichte"][0].Zellen;
  // The whole row is compared because an update may replace only the content. The key keeps its
  // stored spelling although "rechnung" was written first, and the flag "J" comes back normalised
  // as "1".
  EXPECT_EQ(Z, (QStringList{"Rechnung", "Bez Rechnung", "bericht", "", "belege", "R", "en", "1", "A4 hoch", "freigegeben",
                            "{\"v\":2}"}));
  EXPECT_TRUE(BerichtGesperrteIds().contains("1"));

  Ablage.WriteReport("Neu", "{\"n\":1}");
  // Fatal on failure, because the next check reads index 1.
  ASSERT_EQ(D->Tabellen["berichte"].size(), 2);
  // A new row uses the name for both the first and second cell, leaves module, type and language
  // empty, and is not a standard, so it does not compete as one in the search.
  EXPECT_EQ(D->Tabellen["berichte"][1].Zellen, (QStringList{"Neu", "Neu", "bericht", "", "", "", "", "0", "A4 hoch",
                                                            "freigegeben", "{\"n\":1}"}));
  EXPECT_EQ(D->SperrAufrufe, 1); // a new row takes no lock

  BerichtSperrenFreigeben(*D);
  // Only the updated row was locked, so it is the only id handed back.
  EXPECT_EQ(D->Entsperrt, QStringList{"1"});
  EXPECT_TRUE(BerichtGesperrteIds().isEmpty());
}

TEST_F(BerichteStore, WriteOutcomesAreReported) {
  auto D = std::make_shared<TBerichteTestDaten>();
  D->Tabellen["berichte"] = {BerichteRow("1", "Rechnung", "belege", "R", "de", "1", "bericht", "{\"alt\":1}")};
  TERPBerichtAblage Ablage(D);

  // Another holder: the holder's description in the message, nothing written.
  D->SperrAntwort = 1;
  D->SperrInhaber = "Anna Berg (seit 10:15, PC-7)";
  // The exceptions are caught by hand because the message text is checked too; the line after the
  // write is reached only if nothing was raised.
  try {
    Ablage.WriteReport("Rechnung", "{\"neu\":1}");
    ADD_FAILURE() << "a foreign lock must refuse the write";
  } catch (const kivReport::EkrError &E) {
    EXPECT_EQ(E.Message(), "Der Bericht \"Rechnung\" wird gerade von Anna Berg (seit 10:15, PC-7) bearbeitet - "
                           "Speichern ist nicht möglich.");
  }
  EXPECT_EQ(D->Tabellen["berichte"][0].Zellen[10], "{\"alt\":1}");

  // A row-version conflict: our message, the row stays.
  D->SperrAntwort = 2; // offline: no lock, the write goes on
  // Someone saved meanwhile: the stored version moves on after our read.
  class TZwischendurch : public TBerichteTestDaten {
  public:
    // Raises the stored version just before the real save, so the version read earlier, 3, meets a
    // stored 4 and the save must be refused. It touches the first row whatever the id, which fits
    // the single-row table used here.
    bool Speichern(const QString &AModul, const QString &AId, int32_t ARowVersion, const QStringList &AZellen) override {
      ++Tabellen[AModul][0].RowVersion;
      return TBerichteTestDaten::Speichern(AModul, AId, ARowVersion, AZellen);
    }
  };
  auto K = std::make_shared<TZwischendurch>();
  // The tables are copied so that the raised version stays out of D, whose row is written offline
  // further down.
  K->Tabellen = D->Tabellen;
  TERPBerichtAblage KAblage(K);
  try {
    KAblage.WriteReport("Rechnung", "{\"neu\":1}");
    ADD_FAILURE() << "a stale row version must raise";
  } catch (const kivReport::EkrError &E) {
    EXPECT_EQ(E.Message(), "Der Bericht \"Rechnung\" wurde inzwischen anderweitig geändert und ist nicht gespeichert.");
  }
  EXPECT_EQ(K->Tabellen["berichte"][0].Zellen[10], "{\"alt\":1}");

  // Offline it writes.
  Ablage.WriteReport("Rechnung", "{\"offline\":1}");
  EXPECT_EQ(D->Tabellen["berichte"][0].Zellen[10], "{\"offline\":1}");
  // A write without a lock must not record the id, or a later release would hand back a lock that
  // was never taken.
  EXPECT_TRUE(BerichtGesperrteIds().isEmpty());

  // A refused insert.
  D->AnlegenVerweigern = true;
  try {
    Ablage.WriteReport("Anderer", "{}");
    ADD_FAILURE() << "a refused insert must raise";
  } catch (const kivReport::EkrError &E) {
    EXPECT_EQ(E.Message(), "Der Bericht \"Anderer\" konnte nicht angelegt werden.");
  }

  // No data source: nothing is written and nothing raised.
  auto Leer = std::make_shared<TBerichteTestDaten>();
  TERPBerichtAblage LeerAblage(Leer);
  LeerAblage.WriteReport("X", "{}");
  // The table map itself must stay empty: even creating an empty "berichte" entry would fail here.
  EXPECT_TRUE(Leer->Tabellen.isEmpty());
}
