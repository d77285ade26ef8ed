// The line items control on record hooks built on the real data source of the positions module,
// against a running kivERPServer: a position is saved with its numbers in the stored form; when
// a second login changed it in between, saving and deleting are refused, the control says why,
// and nothing is reported as saved.
#include <gtest/gtest.h>

#include "kivE2eRohClient.h"
#include "kivAngemeldeteSuite.h"
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Positionen.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "platform/rtl/Exception.h"

#include <nlohmann/json.hpp>

using kivTest::TKivServer;

namespace {

// Binds a line items control to four global record hooks that share one data source, then compares
// the control, the dialog log and the stored row after each write. HooksInstallieren has to run
// before Binden, because the control loads its rows through the hooks. A raw second session
// changes the row behind the control's back, so the version the control holds goes stale. The test
// then follows the refused save and delete, the reload, and the same two writes succeeding.
const QString kModul = QStringLiteral("belegpositionen");

// The record hooks as the workspace fills them: through the module's data source, raising with
// the reason when a write is refused.
void HooksInstallieren(std::shared_ptr<IERPDatenquelle> AQuelle)
{
  // The hooks capture the shared pointer by value, so the data source lives until they are
  // cleared. They ignore the module name passed to them and serve just the module whose source was
  // given.
  ERPGridDatenLader = [AQuelle](const QString &, const QString &AFeld, const QString &AId) {
    TKivERPGridDaten d;
    d.Spalten = AQuelle->Spalten();
    d.Captions = d.Spalten;
    for (const TERPDatensatz &r : AQuelle->Detailzeilen(AFeld, AId))
      d.Zeilen << TKivERPGridZeile{r.Id, r.RowVersion, r.Zellen};
    return d;
  };
  ERPDatensatzEinfueger = [AQuelle](const QString &, const QStringList &AWerte) {
    QString id;
    // A refused insert is reported as an empty id, while the update and delete hooks below throw.
    return AQuelle->Anlegen(AWerte, id) ? id : QString();
  };
  ERPDatensatzAktualisierer = [AQuelle](const QString &, const QString &AId, int32_t AVersion, const QStringList &AWerte) {
    // This text reaches the user behind the control's own prefix, and the test compares the whole
    // message word for word, so both places must change together.
    if (!AQuelle->Speichern(AId, AVersion, AWerte))
      throw Exception(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert."));
  };
  ERPDatensatzLoescher = [AQuelle](const QString &, const QString &AId, int32_t AVersion) {
    if (!AQuelle->Loeschen(AId, AVersion))
      throw Exception(QStringLiteral("Der Datensatz wurde zwischenzeitlich geändert."));
  };
}

class PositionenE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void TearDownTestSuite()
  {
    // The hooks are global and hold the data source, so they are dropped before the session is
    // signed off.
    ERPGridDatenLader = nullptr;
    ERPDatensatzEinfueger = nullptr;
    ERPDatensatzAktualisierer = nullptr;
    ERPDatensatzLoescher = nullptr;
    Abmelden();
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // The lambda captures this fixture object, and gtest builds a new one for each test, so
    // TearDown has to clear the hook before the object goes. An entry reads like "info: text".
    ERPDialogProtokoll = [this](const QString &AArt, const QString &, const QString &AText) {
      Protokoll << AArt + QStringLiteral(": ") + AText;
    };
    ERPMeldungAnzeiger = MeldungAnzeigenHook;
    ERPFrageSteller = FrageStellenHook;
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPMeldungAnzeiger = nullptr;
    ERPFrageSteller = nullptr;
  }

  // Entries are in the order of the dialogs, so last() is the most recent message.
  QStringList Protokoll;
};

} // namespace

TEST_F(PositionenE2e, ZweiteAnmeldungAendertDazwischen)
{
  HooksInstallieren(ERPDatenquelle(kModul));
  TKivERPPositionen c;
  // The names on the right are the columns of the table; net and tax_percent appear again in the
  // SELECT below.
  c.SetSpaltenzuordnung(QStringLiteral("pos_label=pos_text;net_total=net;tax_rate=tax_percent"));
  // The test picks no rate, yet expects 19 in the stored row, which is the first entry here.
  c.SetSteuersaetze({{"U19", "19 %", 19}, {"U7", "7 %", 7}});
  int geaendert = 0;
  c.OnGeaendert = [&](QObject *) { ++geaendert; };
  c.Binden(kModul, QStringLiteral("document_id"), QStringLiteral("beleg-e2e-1"));
  EXPECT_TRUE(c.Daten().Zeilen.isEmpty());
  ASSERT_FALSE(c.Daten().Spalten.isEmpty());

  c.Bezeichnung()->setText(QStringLiteral("Schraube"));
  c.Menge()->setText(QStringLiteral("3"));
  // Typed with a decimal comma, but expected in the database with a point, as 9.99.
  c.Preis()->setText(QStringLiteral("9,99"));
  c.Rabatt()->setText(QStringLiteral("10"));
  ASSERT_TRUE(c.Uebernehmen());
  EXPECT_EQ(geaendert, 1);
  ASSERT_EQ(c.Daten().Zeilen.size(), 1);
  const QString id = c.Daten().Zeilen[0].Id;
  // 3 x 9.99 = 29.97, less 10 % = 26.973, stored rounded as 26.97. The position number 1 and the
  // document id were never typed in.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT net || '|' || quantity || '|' || unit_price || '|' || tax_percent || '|' || "
                                  "pos_number || '|' || document_id FROM belegpositionen WHERE id = ?"),
                   {id}),
            QStringLiteral("26.97|3|9.99|19|1|beleg-e2e-1"));
  // The last footer line is the gross total: 26.97 x 1.19 = 32.0943, shown as 32,09.
  EXPECT_EQ(c.FussZeilen().back().Betrag, QStringLiteral("32,09"));

  // Open it, then a second login changes it.
  c.ZeileWaehlen(id);
  ASSERT_EQ(c.AktuelleId(), id);
  kivTest::TRohClient zweiter(*FServer);
  ASSERT_TRUE(zweiter.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  // This is the version the control loaded. It is still current, so the second session's save is
  // accepted, and from then on the control's copy is outdated.
  const int32_t version = c.Daten().Zeilen[0].RowVersion;
  ASSERT_TRUE(zweiter
                  .Rufen(QStringLiteral("DataService"), QStringLiteral("Speichern"),
                         {{QStringLiteral("AModul"), kModul},
                          {QStringLiteral("AId"), id},
                          {QStringLiteral("ARowVersion"), version},
                          {QStringLiteral("AWerte"), QStringLiteral("{\"description\":\"von der zweiten Anmeldung\"}")}})
                  .ReadBoolean(QStringLiteral("Result")));

  c.Bezeichnung()->setText(QStringLiteral("meine Fassung"));
  // The exception thrown by the update hook must not leave Uebernehmen; it has to arrive as a
  // message and a false result.
  EXPECT_FALSE(c.Uebernehmen());
  ASSERT_FALSE(Protokoll.isEmpty());
  EXPECT_EQ(Protokoll.last(), QStringLiteral("info: Position konnte nicht gespeichert werden: "
                                             "Der Datensatz wurde zwischenzeitlich geändert."));
  EXPECT_EQ(geaendert, 1);
  // The typed text stays in the field after the refusal, so the user's work is not lost.
  EXPECT_EQ(c.Bezeichnung()->text(), QStringLiteral("meine Fassung"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT description FROM belegpositionen WHERE id = ?"), {id}),
            QStringLiteral("von der zweiten Anmeldung"));

  // Deleting with the stale version is refused the same way.
  c.LoeschenClick();
  EXPECT_EQ(Protokoll.last(), QStringLiteral("info: Löschen fehlgeschlagen: Der Datensatz wurde zwischenzeitlich geändert."));
  EXPECT_EQ(geaendert, 1);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_deleted FROM belegpositionen WHERE id = ?"), {id}), QStringLiteral("0"));

  // Discarding reloads the stored row; with its current version both writes go through.
  c.Laden();
  // Runs after Laden, so that the field falls back to the row just fetched.
  c.Verwerfen();
  EXPECT_EQ(c.Bezeichnung()->text(), QStringLiteral("von der zweiten Anmeldung"));
  c.Bezeichnung()->setText(QStringLiteral("meine Fassung"));
  ASSERT_TRUE(c.Uebernehmen());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT description FROM belegpositionen WHERE id = ?"), {id}),
            QStringLiteral("meine Fassung"));
  c.LoeschenClick();
  // Deleting marks the row and keeps it in the table, while the control no longer lists it.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_deleted FROM belegpositionen WHERE id = ?"), {id}), QStringLiteral("1"));
  EXPECT_TRUE(c.Daten().Zeilen.isEmpty());
  // Insert, second save and delete count one each; the two refused writes added nothing.
  EXPECT_EQ(geaendert, 3);
}
