// The transfer road against a stand-in server of its own: an offer becomes an order through the
// dialog with the server's number, the offer's open quantities drop, the rest closes it; a rule
// that does not ask sends no options; a user without the right to create documents is refused by
// the server even when the client is bypassed.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivFrischerStand.h"
#include "kivKIDouble.h"
#include "kivServerTestHilfen.h"

#include "common/kivAbbrechen.h"
#include "common/kivBoxen.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "documents/uERPBelege.h"
#include "documents/uERPBelegUebernahme.h"
#include "documents/uERPBelegflussDialog.h"
#include "documents/uERPKIDialog.h"
#include "documents/uERPBelegAusgabeDialog.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/kivPdf.Attachments.h"
#include "platform/gui/DateiOeffnen.h"
#include "platform/os/Paths.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>

#include <QLabel>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <QRegularExpression>
#include <QTableWidget>

#include <nlohmann/json.hpp>

using namespace kivBelege;

namespace {

// Cases share one server and client connection, but each starts from fresh rows and a fresh
// administrator sign-in. Dialogs never wait for a person: a case puts a function into the matching
// hook, and that function fills in the dialog and returns its result. Cases then compare what the
// client reports with what DbWert finds in the database.
class BelegePeer : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    // Taken before anything touches the sign-in state, so that TearDownTestSuite can hand the old
    // value back to whatever runs later in the same process.
    FAngemeldetVorher = ERPAngemeldet;
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer();
    // Without a running server neither the connection nor the sign-in for each case is set up.
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    // Cases sign in as other users and change documents and rules: each one starts signed in as
    // the administrator on the rows of a fresh server, whatever ran before it in the same process.
    kivTest::TFrischerStand::StandFuerJedenFall(FServer, [] {
      // The ASSERT leaves only this function. A failed sign-in is recorded as a failure with the
      // server's reason, and control goes back to the caller.
      QString fehler;
      ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    });
  }
  static void TearDownTestSuite()
  {
    // The registered step signs in on this server, so it is dropped before signing out. The saved
    // sign-in state is put back after Abmelden, so that signing out cannot overwrite it.
    kivTest::TFrischerStand::Vergessen();
    Abmelden();
    ERPAngemeldet = FAngemeldetVorher;
    // InitializeBelege filled the main window's hooks; this process had none before.
    ::ERPZielBelegarten = nullptr;
    ::ERPBelegUebernehmen = nullptr;
    ::ERPBelegSenden = nullptr;
    ::ERPBelegflussDialogZeigen = nullptr;
    ::ERPKIDialogZeigen = nullptr;
  }
  void SetUp() override
  {
    TAngemeldeteSuite::SetUp();
    kivTest::TFrischerStand::FrischerStand();
  }
  // The hooks hold functions that capture local variables of a case by reference. If an ASSERT
  // ends the case early, they would point at variables that are gone, so they are cleared here
  // whatever the outcome. Hooks not listed here are reset by the case itself before its next
  // ASSERT, and a new case has to do one or the other.
  void TearDown() override
  {
    ERPUebernahmeDialogAusfuehren = nullptr;
    ERPBelegflussWahlAntwort = nullptr;
    ERPFrageAntwort = nullptr;
  }
  // Asks the server for all its rules instead of trusting what a dialog shows, and returns a copy
  // of the one with this code. An unknown code gives a null value, on which the comparisons in the
  // cases fail.
  static nlohmann::ordered_json RegelVomServer(const char *ACode)
  {
    for (const auto &r : nlohmann::ordered_json::parse(ERPBelegService()->Regeln().toStdString()))
      if (r["code"] == ACode)
        return r;
    return {};
  }
  // The list texts end with the code in brackets. Both brackets are part of the comparison, so
  // "A-F" cannot match the tail of a longer code. The result is -1 if no row fits.
  static int Zeile(const QListWidget *AListe, const QString &ACode)
  {
    for (int i = 0; i < AListe->count(); ++i)
      if (AListe->item(i)->text().endsWith(QLatin1Char('(') + ACode + QLatin1Char(')')))
        return i;
    return -1;
  }

  // Creates a row through the client's own data source and returns the id it gets. The checks are
  // EXPECT, not ASSERT, because ASSERT needs a function without a return value; after a failure
  // the case therefore runs on, possibly with an empty id.
  static QString Anlegen(const QString &AModul, const QList<std::pair<QString, QString>> &AWerte)
  {
    auto q = ERPDatenquelle(AModul);
    QStringList zellen;
    // The data source takes one cell for each column, in column order. All start empty, and the
    // named values are then put in their places, so callers may list them in any order.
    for (int i = 0; i < q->Spalten().size(); ++i)
      zellen << QString();
    for (const auto &[k, w] : AWerte) {
      const int i = int(q->Spalten().indexOf(k));
      // A misspelled column is reported by name and skipped; writing at index -1 would be out of
      // range.
      EXPECT_GE(i, 0) << k.toStdString();
      if (i >= 0)
        zellen[i] = w;
    }
    QString id;
    EXPECT_TRUE(q->Anlegen(zellen, id));
    return id;
  }
  // An offer with two article lines (5 x 10.00, 3 x 2.50) and a comment line.
  static QString Angebot(QStringList &APositionen)
  {
    // The head comes first because each line needs its id. The line ids are returned in position
    // order, so pos[0] is the line with quantity 5 and pos[1] the one with quantity 3.
    const QString id = Anlegen(QStringLiteral("belege"), {{"document_type", "A"}, {"document_date", "2026-03-02"}, {"company", "Berg GmbH"}});
    APositionen = {Anlegen(QStringLiteral("belegpositionen"), {{"document_id", id}, {"pos_number", "1"}, {"line_type", "A"},
                                                               {"quantity", "5"}, {"unit_price", "10.00"}, {"total_price", "50.00"}}),
                   Anlegen(QStringLiteral("belegpositionen"), {{"document_id", id}, {"pos_number", "2"}, {"line_type", "A"},
                                                               {"quantity", "3"}, {"unit_price", "2.50"}, {"total_price", "7.50"}}),
                   Anlegen(QStringLiteral("belegpositionen"), {{"document_id", id}, {"pos_number", "3"}, {"line_type", "K"},
                                                               {"description", "Gilt 30 Tage"}})};
    return id;
  }
  static inline bool FAngemeldetVorher = false;
};

TEST_F(BelegePeer, AngebotWirdAuftragDurchDenDialog)
{
  InitializeBelege();
  ASSERT_TRUE(::ERPZielBelegarten && ::ERPBelegUebernehmen);
  kivTest::TBoxen boxen;
  QStringList pos;
  const QString angebot = Angebot(pos);
  // Each entry reads "rule code=name of the target type"; the part before the equals sign is what
  // ERPBelegUebernehmen expects as its second argument.
  const QStringList ziele = ::ERPZielBelegarten(QStringLiteral("A"));
  EXPECT_EQ(ziele.first(), QStringLiteral("A-F=Auftrag"));
  EXPECT_EQ(ziele.size(), 4);

  int gezeigt = 0;
  // Runs in place of showing the dialog. The result is returned because the caller uses it to tell
  // confirming from cancelling.
  ERPUebernahmeDialogAusfuehren = [&](TERPUebernahmeDialog &d) {
    ++gezeigt;
    EXPECT_EQ(d.Grid()->rowCount(), 3);
    // Typed with a decimal comma, as a user would. Half of the 5 pieces go over, the 0 in the next
    // row leaves that line out, and the comment row is not touched, so 2 positions arrive.
    d.Grid()->item(0, TERPUebernahmeDialog::kSpalteUebernehmen)->setText(QStringLiteral("2,5"));
    d.Grid()->item(1, TERPUebernahmeDialog::kSpalteUebernehmen)->setText(QStringLiteral("0"));
    d.UebernehmenKlick();
    return d.result();
  };
  TERPUebernahmeErgebnis e;
  ASSERT_TRUE(::ERPBelegUebernehmen(angebot, QStringLiteral("A-F"), e)) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(gezeigt, 1);
  EXPECT_EQ(e.Belegart, QStringLiteral("F"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^AB\\d{4}\\d{5}$")).match(e.Nummer).hasMatch()) << e.Nummer.toStdString();
  EXPECT_EQ(e.Positionen, 2);
  EXPECT_TRUE(e.ZielOeffnen);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT document_number FROM belege WHERE id = ?"), {e.Id}), e.Nummer);
  // 2.5 x 10.00 gives 25.00. The skipped line would have added 7.50, so this also shows that it
  // did not come along.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT net FROM belege WHERE id = ?"), {e.Id}), QStringLiteral("25.00"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT quantity FROM belegpositionen WHERE document_id = ? AND line_type = 'A'"), {e.Id}),
            QStringLiteral("2.5"));
  // Of the 5 pieces offered, 2.5 were taken and 2.5 stay open for the next transfer.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT transfer_open_qty FROM belegpositionen WHERE id = ?"), {pos[0]}), QStringLiteral("2.5"));
  // The new order may stand on either side of a chain row, so both id columns are searched.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM belegkette WHERE rule_code = 'A-F' AND ? IN (document_id, other_document_id)"),
                   {e.Id}),
            QStringLiteral("2"));

  // The rest, with the box for closing the offer ticked: the offer is done.
  ERPUebernahmeDialogAusfuehren = [&](TERPUebernahmeDialog &d) {
    // The proposal is now the open rest and no longer the original 5. It is compared through
    // ZahlAnzeige, so that the check uses the same number format as the grid.
    EXPECT_EQ(d.Grid()->item(0, TERPUebernahmeDialog::kSpalteUebernehmen)->text(), TERPJsonLesen::ZahlAnzeige(2.5));
    d.Erledigen()->setChecked(true);
    d.UebernehmenKlick();
    return d.result();
  };
  TERPUebernahmeErgebnis e2;
  ASSERT_TRUE(::ERPBelegUebernehmen(angebot, QStringLiteral("A-F"), e2));
  EXPECT_NE(e2.Nummer, e.Nummer);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT closed FROM belege WHERE id = ?"), {angebot}), QStringLiteral("ja"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT transfer_open_qty FROM belege WHERE id = ?"), {angebot}), QStringLiteral("0"));

  // Cancelling the dialog creates nothing.
  const QString vorher = DbWert(QStringLiteral("SELECT count(*) FROM belege"));
  ERPUebernahmeDialogAusfuehren = [](TERPUebernahmeDialog &) { return int(QDialog::Rejected); };
  TERPUebernahmeErgebnis e3;
  EXPECT_FALSE(::ERPBelegUebernehmen(angebot, QStringLiteral("A-F"), e3));
  EXPECT_TRUE(e3.Id.isEmpty());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM belege")), vorher);
}

// One rule is edited, saved and read back from the server, then a refused save, a discarded reset
// and the creation of new rules follow. Comparing the dialog with RegelVomServer separates what is
// merely on screen from what is stored.
TEST_F(BelegePeer, RegelnImDialogBearbeiten)
{
  kivTest::TBoxen boxen;
  TERPBelegflussDialog d;
  EXPECT_EQ(d.size(), QSize(1180, 760));
  ASSERT_GE(d.Liste()->count(), 24);
  EXPECT_EQ(d.Aktuell(), 0);
  EXPECT_TRUE(d.Tabs()->isEnabled());
  const int af = Zeile(d.Liste(), QStringLiteral("A-F"));
  ASSERT_GE(af, 0);
  // Selecting a rule fills the fields, and that must not count as an edit.
  d.Liste()->setCurrentRow(af);
  EXPECT_EQ(d.Aktuell(), af);
  EXPECT_FALSE(d.Dirty());

  d.Zeilentypen()->setText(QStringLiteral(" a , h,g "));
  // QLineEdit sends textEdited only for typing, not for setText. The signal is sent by hand so
  // that the dialog sees a user's edit and becomes dirty.
  emit d.Zeilentypen()->textEdited(d.Zeilentypen()->text());
  EXPECT_TRUE(d.Dirty());
  // A new row goes to the end of the grid, hence rowCount() - 1. The columns are field, kind and
  // value, and the kind starts out as copying from the source document.
  d.FeldHinzufuegen(d.KopfGrid());
  int r = d.KopfGrid()->rowCount() - 1;
  EXPECT_EQ(d.KopfGrid()->item(r, 1)->text(), QStringLiteral("Aus dem Quellbeleg übernehmen"));
  d.KopfGrid()->item(r, 0)->setText(QStringLiteral(" Our_Reference "));
  d.KopfGrid()->item(r, 1)->setText(QStringLiteral("wert")); // a code typed by hand
  d.KopfGrid()->item(r, 2)->setText(QStringLiteral("fest"));
  d.FeldHinzufuegen(d.KopfGrid());
  r = d.KopfGrid()->rowCount() - 1;
  d.KopfGrid()->item(r, 0)->setText(QStringLiteral("name"));
  // An unknown kind is not refused: it is stored as "kopieren", without a value, as the last check
  // on the head fields shows.
  d.KopfGrid()->item(r, 1)->setText(QStringLiteral("irgendwas"));
  d.FeldHinzufuegen(d.KopfGrid()); // left empty: skipped
  d.Name()->setText(QStringLiteral("Angebot wird Auftrag"));
  d.SpeichernKlick();
  EXPECT_FALSE(d.Dirty());
  EXPECT_EQ(boxen.Liste.back().Text, QStringLiteral("Die Regel wurde gespeichert.")) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  nlohmann::ordered_json regel = RegelVomServer("A-F");
  EXPECT_EQ(regel["name"], "Angebot wird Auftrag");
  EXPECT_EQ(regel["regel"]["positionen"]["zeilentypen"], "A,H,G");
  const auto &kopf = regel["regel"]["kopf"];
  // The size is unsigned, so with fewer than two entries the subtraction below would wrap around
  // to a huge index.
  ASSERT_GE(kopf.size(), 2u);
  // The two rows with a field name are the last two entries, so the empty third row was not sent.
  // The field name is trimmed and put in lower case. An ordered_json also compares the order of
  // the keys, so "feld", "art", "wert" must come in just this order.
  EXPECT_EQ(kopf[kopf.size() - 2], nlohmann::ordered_json({{"feld", "our_reference"}, {"art", "wert"}, {"wert", "fest"}}));
  EXPECT_EQ(kopf[kopf.size() - 1], nlohmann::ordered_json({{"feld", "name"}, {"art", "kopieren"}}));
  EXPECT_EQ(d.Aktuell(), Zeile(d.Liste(), QStringLiteral("A-F")));
  QDir().mkpath(QString::fromUtf8(KIV_BELEGE_ARTEFAKTE));
  d.grab().save((QString::fromUtf8(KIV_BELEGE_ARTEFAKTE) + QStringLiteral("/belegfluss_dialog.png")));

  // A field the server does not know: the server refuses, the edits stay on screen.
  d.FeldHinzufuegen(d.PosGrid());
  d.PosGrid()->item(d.PosGrid()->rowCount() - 1, 0)->setText(QStringLiteral("gibtsnicht"));
  EXPECT_FALSE(d.Speichern());
  EXPECT_TRUE(d.Dirty());
  EXPECT_TRUE(boxen.Liste.back().Text.contains(QStringLiteral("Feld \"gibtsnicht\" gibt es in belegpositionen nicht.")));
  d.PosGrid()->removeRow(d.PosGrid()->rowCount() - 1);

  // "Vorgabe wiederherstellen" then closing with "Verwerfen": the server keeps its rule.
  d.VorgabeWiederherstellen(); // the recorded question answers yes
  EXPECT_TRUE(d.Dirty());
  // All seven line types are back on screen although the server still holds the three saved
  // before; the reset alone stores nothing.
  EXPECT_EQ(d.Zeilentypen()->text(), QStringLiteral("A,H,G,K,T,Z,E"));
  ERPFrageAntwort = [](const QString &, const QString &) { return false; }; // "Verwerfen"
  d.reject();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(RegelVomServer("A-F")["regel"]["positionen"]["zeilentypen"], "A,H,G");
  // Goes back to the recorded answer, so that later questions are not answered with no.
  ERPFrageAntwort = nullptr;

  // New rules: equal types are refused, an existing pair is selected.
  TERPBelegflussDialog d2;
  // Every NeueRegel asks twice, for the source and then for the target, and each question uses up
  // one number. 1 and 1 are the same type; 1 and 3 are "A" and "F", which already have a rule.
  QList<int> antworten{1, 1, 1, 3};
  ERPBelegflussWahlAntwort = [&](const QString &, const QStringList &AZeilen) {
    EXPECT_EQ(AZeilen.size(), 17);
    return antworten.takeFirst();
  };
  d2.NeueRegel();
  EXPECT_EQ(boxen.Liste.back().Text, QStringLiteral("Quelle und Ziel müssen verschieden sein."));
  d2.NeueRegel();
  EXPECT_EQ(boxen.Liste.back().Text, QStringLiteral("Die Regel A-F gibt es schon."));
  EXPECT_EQ(d2.Aktuell(), Zeile(d2.Liste(), QStringLiteral("A-F")));
  const int vorher = d2.Liste()->count();
  // The hook holds this list by reference, so refilling it is enough and the same function goes on
  // answering. The list must hold one number for each question, because takeFirst on an empty list
  // is not allowed.
  antworten = {6, 3}; // "R" -> "F"
  d2.NeueRegel();
  EXPECT_EQ(d2.Liste()->count(), vorher + 1);
  EXPECT_EQ(d2.Aktuell(), Zeile(d2.Liste(), QStringLiteral("R-F")));
  // The proposed name is put together from the names of the two types.
  EXPECT_EQ(d2.Name()->text(), QStringLiteral("Rechnung -> Auftrag"));
}

// The rules and the AI settings are left by cancel, Escape and the title bar's close alike.
TEST_F(BelegePeer, DialogeAbbrechen)
{
  kivTest::TBoxen boxen;
  // A function that builds the dialog is passed, not a finished dialog, so that the helper can
  // start with a new one as often as it needs.
  kivTest::AbbrechenPruefen([] { return new TERPBelegflussDialog; }, QStringLiteral("Schließen"));
  kivTest::AbbrechenPruefen([] { return new TERPKIDialog; }, QStringLiteral("Schließen"));
  // Nothing was edited, so leaving must not bring up a single box.
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(BelegePeer, KIAnbindungSpeichernUndTesten)
{
  kivTest::TBoxen boxen;
  kivServerTest::TKIDouble ki;
  {
    TERPKIDialog d;
    EXPECT_EQ(d.size(), QSize(680, 400));
    EXPECT_TRUE(d.Hinweis()->text().contains(QStringLiteral("https://ki.example.com/v1/chat/completions")));
    EXPECT_TRUE(d.Endpoint()->text().isEmpty());
    EXPECT_EQ(d.Key()->echoMode(), QLineEdit::Password);
    d.Endpoint()->setText(QStringLiteral("  ") + ki.Url() + QStringLiteral(" "));
    d.Modell()->setText(QStringLiteral("modell-x"));
    d.Key()->setText(QStringLiteral("sk-Dialog-Geheim"));
    // No save is called beforehand, yet the second dialog finds the address and the key: testing
    // stores the entered settings first.
    d.Testen();
    EXPECT_EQ(d.Ergebnis()->text(), QStringLiteral("Antwort: OK vom Double")) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ki.Anfragen, 1);
    EXPECT_EQ(ki.Autorisierung, "Bearer sk-Dialog-Geheim");
    // Once stored, the key leaves the input field; from then on only the placeholder shows that
    // there is one.
    EXPECT_TRUE(d.Key()->text().isEmpty());
    QDir().mkpath(QString::fromUtf8(KIV_BELEGE_ARTEFAKTE));
    d.grab().save((QString::fromUtf8(KIV_BELEGE_ARTEFAKTE) + QStringLiteral("/ki_dialog.png")));
  }
  // Opened again: the address as stored (trimmed), the key only named, and an empty key keeps it.
  TERPKIDialog d2;
  EXPECT_EQ(d2.Endpoint()->text(), ki.Url());
  EXPECT_TRUE(d2.Key()->text().isEmpty());
  EXPECT_EQ(d2.Key()->placeholderText(), QStringLiteral("(gespeichert)"));
  d2.Testen();
  EXPECT_EQ(ki.Autorisierung, "Bearer sk-Dialog-Geheim");
  // An address to another computer over http is refused with the server's reason.
  d2.Endpoint()->setText(QStringLiteral("http://ki.example.com/v1/chat/completions"));
  EXPECT_FALSE(d2.Speichern());
  EXPECT_TRUE(boxen.Liste.back().Text.contains(QStringLiteral("nur eine KI auf diesem Rechner"))) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  // Looks through every box of the whole case, including the one for the refused save: the key
  // must not turn up in a message.
  for (const kivTest::TBox &b : boxen.Liste)
    EXPECT_FALSE(b.Text.contains(QStringLiteral("sk-Dialog-Geheim")));
}

// One invoice goes through the output dialog in three forms: a valid XRechnung that is opened, a
// ZUGFeRD file that is opened, and an XRechnung made invalid on purpose that is saved.
TEST_F(BelegePeer, BelegSendenXRechnungOeffnen)
{
  kivTest::TBoxen boxen;
  {
    // The seller's details are written straight into the server's database, because the electronic
    // invoice needs them and the check below expects a valid result. The block closes this extra
    // connection before the client goes on.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(QStringLiteral("UPDATE mandant SET name = 'Muster Werkzeuge GmbH', street = 'Hauptstr. 1', zip = '70173', city = 'Stuttgart',"
                           " country = 'DE', vat_id = 'DE123456789', email = 'rechnung@muster.example.com', phone1 = '0711 1234567',"
                           " addition3 = 'Eva Muster'"));
  }
  const QString re = Anlegen(QStringLiteral("belege"), {{"document_type", "R"}, {"document_date", "2026-03-02"}, {"company", "Stadt Beispiel"},
                                                         {"street", "Rathausplatz 2"}, {"zip", "10115"}, {"city", "Berlin"}, {"country", "DE"},
                                                         {"leitweg_id", "991-12345-67"}, {"edoc_email", "eingang@stadt.example.com"}});
  Anlegen(QStringLiteral("belegpositionen"), {{"document_id", re}, {"pos_number", "1"}, {"line_type", "A"}, {"quantity", "5"},
                                              {"unit_price", "10.00"}, {"total_price", "50.00"}, {"tax_percent", "19"}, {"description", "Schraubendreher"}});
  QStringList geoeffnet;
  // Stands in for the desktop's program for the file: it notes the path and reports success, so no
  // viewer starts.
  DateiOeffnenHook = [&](const QUrl &AUrl) {
    geoeffnet << AUrl.toLocalFile();
    return true;
  };
  bool gezeigt = false;
  ERPBelegAusgabeDialogAusfuehren = [&](TERPBelegAusgabeDialog &d) {
    gezeigt = true;
    EXPECT_FALSE(d.KnopfSenden()->isEnabled()); // the stand-in has no relay yet
    // Formats are found by their id, because their place in the list may change. findData gives -1
    // for a missing id; the ASSERT then leaves only this function, and the empty list of opened
    // files stops the case further down.
    const int i = d.Format()->findData(7);
    ASSERT_GE(i, 0);
    d.Format()->setCurrentIndex(i);
    EXPECT_EQ(d.PruefStatus()->text(), QStringLiteral("✓ E-Rechnung gültig (EN 16931)")) << d.Befunde()->toPlainText().toStdString();
    d.Oeffnen();
  };
  InitializeBelege();
  // False although the file was opened: the return value tells whether the document was sent, and
  // opening does not count.
  EXPECT_FALSE(::ERPBelegSenden(re)); // through the main window's hook
  // Both hooks are cleared before the next ASSERT, since they refer to local variables and
  // TearDown does not reset them.
  DateiOeffnenHook = nullptr;
  ERPBelegAusgabeDialogAusfuehren = nullptr;
  EXPECT_TRUE(gezeigt);
  ASSERT_EQ(geoeffnet.size(), 1) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  const QFileInfo fi(geoeffnet[0]);
  EXPECT_EQ(fi.absolutePath(), ProgramTempFolder() + QStringLiteral("/belege"));
  EXPECT_TRUE(fi.fileName().startsWith(QLatin1String("RE")) && fi.fileName().endsWith(QLatin1String(".xml"))) << fi.fileName().toStdString();
  QFile f(geoeffnet[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The buyer's routing id has to travel from the document row into the XML.
  EXPECT_TRUE(f.readAll().contains("991-12345-67"));
  f.close();
  QFile::remove(geoeffnet[0]);

  // ZUGFeRD as a file: the server's report PDF with the invoice inside, opened as ".pdf".
  geoeffnet.clear();
  DateiOeffnenHook = [&](const QUrl &AUrl) {
    geoeffnet << AUrl.toLocalFile();
    return true;
  };
  ERPBelegAusgabeDialogAusfuehren = [&](TERPBelegAusgabeDialog &d) {
    const int i = d.Format()->findData(20);
    ASSERT_GE(i, 0);
    d.Format()->setCurrentIndex(i);
    d.Oeffnen();
  };
  EXPECT_FALSE(::ERPBelegSenden(re));
  DateiOeffnenHook = nullptr;
  ERPBelegAusgabeDialogAusfuehren = nullptr;
  ASSERT_EQ(geoeffnet.size(), 1) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(geoeffnet[0].endsWith(QLatin1String(".pdf"))) << geoeffnet[0].toStdString();
  QFile pdf(geoeffnet[0]);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  // The bytes are read into memory first, so the file can be deleted before the checks and no
  // failing check leaves it behind.
  const QByteArray bytes = pdf.readAll();
  pdf.close();
  QFile::remove(geoeffnet[0]);
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  std::unique_ptr<kivPdf::TpdfDocument> doc = kivPdf::TpdfDocument::LoadFromBytes(bytes);
  const std::vector<kivPdf::TpdfAttachment> anhaenge = kivPdf::PdfListAttachments(doc.get());
  ASSERT_EQ(anhaenge.size(), 1u);
  EXPECT_EQ(anhaenge[0].FileName, QStringLiteral("factur-x.xml"));

  // An XRechnung without buyer reference is invalid: saving it asks a second time and lists the
  // findings; no writes nothing, yes writes the file.
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    db.Exec(QStringLiteral("UPDATE belege SET leitweg_id = '' WHERE id = ?"), {re});
  }
  const QString ziel = ProgramTempFolder() + QStringLiteral("/belege/ungueltig-re.xml");
  // A file from an earlier run would make the round answered with no look as if it had written
  // something.
  QFile::remove(ziel);
  QStringList fragen;
  int gespeichert = 0;
  // Takes the place of the file dialog and counts how often a target is asked for.
  ERPBelegSpeichernUnterHook = [&](const QString &, const QString &) {
    ++gespeichert;
    return ziel;
  };
  // First no, then yes. After no the counter is still 0, so the question comes before the choice
  // of the file; after yes it is 1 and the file exists.
  for (const bool ja : {false, true}) {
    ERPFrageAntwort = [&](const QString &, const QString &AText) {
      fragen << AText;
      return ja;
    };
    ERPBelegAusgabeDialogAusfuehren = [&](TERPBelegAusgabeDialog &d) {
      d.Format()->setCurrentIndex(d.Format()->findData(6));
      EXPECT_TRUE(d.PruefStatus()->text().startsWith(QStringLiteral("✗"))) << d.PruefStatus()->text().toStdString();
      d.SpeichernUnter();
    };
    EXPECT_FALSE(::ERPBelegSenden(re));
    EXPECT_EQ(gespeichert, ja ? 1 : 0);
    EXPECT_EQ(QFile::exists(ziel), ja);
  }
  ERPBelegAusgabeDialogAusfuehren = nullptr;
  ERPBelegSpeichernUnterHook = nullptr;
  ERPFrageAntwort = nullptr;
  // One question for each round. The text has to name the broken rule, so that the user knows what
  // is being overridden.
  ASSERT_EQ(fragen.size(), 2);
  EXPECT_TRUE(fragen[0].contains(QStringLiteral("[BR-DE-15]")) && fragen[0].contains(QStringLiteral("Trotzdem speichern?")))
      << fragen[0].toStdString();
  QFile::remove(ziel);
}

// First a transfer without any dialog, then the same offer in the hands of a user who may only
// look. The second part goes to the server once directly and once through the dialog.
TEST_F(BelegePeer, OhneNachfrageUndOhneRecht)
{
  kivTest::TBoxen boxen;
  QStringList pos;
  const QString angebot = Angebot(pos);
  // A rule that does not ask: no dialog, an empty options text, every open quantity.
  nlohmann::ordered_json regel = nlohmann::ordered_json::parse(ERPStandardRegel(QStringLiteral("A"), QStringLiteral("L")).toStdString());
  regel["optionen"]["nachfragen"] = false;
  ERPBelegService()->RegelSpeichern(QStringLiteral("A-L"), QStringLiteral("Direkt liefern"), QString::fromStdString(regel.dump()), true);
  // If the dialog appears after all, the case fails here; the returned rejection keeps it from
  // waiting for input.
  ERPUebernahmeDialogAusfuehren = [](TERPUebernahmeDialog &) {
    ADD_FAILURE() << "no dialog expected";
    return int(QDialog::Rejected);
  };
  TERPUebernahmeErgebnis e;
  ASSERT_TRUE(kivBelege::ERPBelegUebernehmen(angebot, QStringLiteral("A-L"), e));
  // Two article lines and the comment line go over in full. The line with quantity 3 therefore has
  // 0 left open.
  EXPECT_EQ(e.Positionen, 3);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT transfer_open_qty FROM belegpositionen WHERE id = ?"), {pos[1]}), QStringLiteral("0"));

  // A user who may look at documents but not create them: the server refuses, the client shows it.
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("leser"), QStringLiteral("Leser-Pw-1"),
                                   db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString()),
                                   {QStringLiteral("belege:ansehen")});
  }
  // Counted before the change of user, as the reference for the last check. The offer still has no
  // order, so any "F" document added later would come from the refused attempts.
  const QString auftraege = DbWert(QStringLiteral("SELECT count(*) FROM belege WHERE document_type = 'F'"));
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("leser"), QStringLiteral("Leser-Pw-1"), fehler)) << fehler.toStdString();
  // Calls the service without dialog or client checks, so the refusal must come from the server;
  // it arrives as an exception.
  EXPECT_THROW(ERPBelegService()->Uebernehmen(angebot, QStringLiteral("A-F"), QString()), std::exception);
  ERPUebernahmeDialogAusfuehren = [](TERPUebernahmeDialog &d) {
    d.UebernehmenKlick();
    return d.result();
  };
  // Emptied so that the last box really belongs to this attempt and not to the sign-in or the
  // delivery before it.
  boxen.Liste.clear();
  TERPUebernahmeErgebnis e2;
  EXPECT_FALSE(kivBelege::ERPBelegUebernehmen(angebot, QStringLiteral("A-F"), e2));
  ASSERT_FALSE(boxen.Liste.empty());
  // Here the refusal reaches the user as a box that names the missing right, and the function
  // returns false instead of letting the exception through.
  EXPECT_TRUE(boxen.Liste.back().Text.contains(QStringLiteral("belege:neu"))) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM belege WHERE document_type = 'F'")), auftraege);
}

} // namespace
