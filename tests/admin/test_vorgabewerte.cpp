// The default values dialog against a running kivERPServer: the module list with its marks, the
// stored text read and written (sorted keys, ASCII escapes, blank values left out), the field
// filter, the save question when switching or closing, secret fields left out, and a new
// customer created after the defaults were stored arrives filled by the server.
#include <gtest/gtest.h>

#include "common/kivBoxen.h"
#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"
#include "core/uERPVorgabePruefung.h"
#include "shell/uERPVorgabewerteDialog.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

// Works the default values dialog through its list, grid and filter, and compares its state with
// the stored setting "vorgabe." plus module id, read from the server's database. The suite signs
// in once and keeps one server; TearDown empties the settings the tests write, so a test can
// expect to start without stored defaults. The ERPVorgabewerteAuswahl hook answers the save
// question by button index, and TBoxen records the plain message boxes. A value travels from the
// grid cell into Werte, from there as JSON to the server, and finally into a newly created
// customer.
class VorgabewerteE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer->Laeuft())
      return;
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    // As the program start does after a sign-in: the tenant's number presets tell number columns.
    ERPFeldVorgabenLaden();
  }
  void TearDown() override
  {
    // The hook is global and may hold a lambda that captures a test's locals by reference, so it
    // has to go before the next test. Storing an empty text removes a setting; doing it here also
    // cleans up after a test that stopped at a failed ASSERT.
    ERPVorgabewerteAuswahl = nullptr;
    for (const char *m : {"kunden", "artikel", "lieferanten"})
      ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.") + QLatin1String(m), QString());
  }
  // Relies on ModulIds running parallel to the rows of the list; -1 when the module is not
  // offered.
  static int ModulZeile(TERPVorgabewerteDialog &D, const QString &AModul) { return D.ModulIds().indexOf(AModul); }
  // Keys follows the rows the grid shows, so an index holds only until the filter or the module
  // changes. A field that is filtered out gives -1.
  static int FeldZeile(TERPVorgabewerteDialog &D, const QString &AKey) { return D.Keys().indexOf(AKey); }
  static void Eintippen(TERPVorgabewerteDialog &D, const QString &AKey, const QString &AWert)
  {
    const int z = FeldZeile(D, AKey);
    // A failed ASSERT leaves this helper only, not the calling test; it keeps item() from being
    // asked for row -1.
    ASSERT_GE(z, 0) << AKey.toStdString();
    // Column 2 holds the value. setText makes the table report a changed item just as typing does,
    // and that is how the dialog learns of the new text.
    D.Grid()->item(z, 2)->setText(AWert);
  }
  // One row of the server's database file read by the sqlite3 program, columns separated by "|".
  static QString SqliteZeile(const QString &ASql)
  {
    QProcess p;
    // A separate process opens the file read-only, so it sees what the server has committed and
    // not the state of a connection in this process. The program has to be on the path.
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), FServer->DatenbankPfad(), ASql});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  static QString Gespeichert(const QString &AModul)
  {
    // Looks the setting up by its key without the tenant, which is unambiguous as long as one
    // tenant stores defaults here. "<keine Zeile>" means that no row exists.
    return DbWert(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE schluessel = ?"), {QStringLiteral("vorgabe.") + AModul});
  }
};

TEST_F(VorgabewerteE2e, ModullisteMarkenLesenUndStatus)
{
  // Stored before the dialog is built, because the constructor already marks the modules that have
  // defaults. The text mixes the cases the reader has to handle: an upper-case key, a number, a
  // Boolean and a blank value.
  ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.kunden"),
                               QString::fromUtf8(R"({"CITY":"Köln","zip":50667,"private_person":true,"name":"  "})"));
  TERPVorgabewerteDialog d;
  EXPECT_EQ(d.size(), QSize(1040, 640));
  // Every module the administrator may create records of, by caption; the first is shown.
  ASSERT_GT(d.ModulIds().size(), 100);
  // Cuts each entry at "  (" so that neither the module id nor the mark takes part in the
  // comparison, then checks neighbours. Equal captions are allowed, since the result may be 0.
  for (int i = 1; i < d.Liste()->count(); ++i)
    EXPECT_LE(d.Liste()->item(i - 1)->text().section(QStringLiteral("  ("), 0, 0).compare(
                  d.Liste()->item(i)->text().section(QStringLiteral("  ("), 0, 0), Qt::CaseInsensitive),
              0)
        << i;
  EXPECT_EQ(d.Liste()->currentRow(), 0);
  EXPECT_EQ(d.Aktuell(), d.ModulIds().front());
  const int kunden = ModulZeile(d, QStringLiteral("kunden"));
  const int artikel = ModulZeile(d, QStringLiteral("artikel"));
  ASSERT_GE(kunden, 0);
  ASSERT_GE(artikel, 0);
  // An entry consists of the caption, the module id in brackets and, when defaults are stored, a
  // dot. For artikel the text has to end right after the bracket.
  EXPECT_TRUE(d.Liste()->item(kunden)->text().endsWith(QStringLiteral("  (kunden)  \u25CF")))
      << d.Liste()->item(kunden)->text().toStdString();
  EXPECT_TRUE(d.Liste()->item(artikel)->text().endsWith(QStringLiteral("  (artikel)")));

  d.Liste()->setCurrentRow(artikel);
  EXPECT_EQ(d.Status()->text(), QStringLiteral("Keine Vorgaben für dieses Modul."));
  d.Liste()->setCurrentRow(kunden);
  EXPECT_EQ(d.Aktuell(), QStringLiteral("kunden"));
  // Upper-case members read lower-cased, a number as its text, a Boolean ignored; a blank value
  // is kept but not counted.
  EXPECT_EQ(d.Werte().value(QStringLiteral("city")), QStringLiteral("Köln"));
  EXPECT_EQ(d.Werte().value(QStringLiteral("zip")), QStringLiteral("50667"));
  EXPECT_FALSE(d.Werte().contains(QStringLiteral("private_person")));
  // Four members were stored: city and zip count, name is blank and private_person was dropped as
  // a Boolean, which leaves 2.
  EXPECT_EQ(d.Status()->text(), QStringLiteral("2 Felder mit Vorgabe"));
  EXPECT_EQ(d.Grid()->item(FeldZeile(d, QStringLiteral("city")), 2)->text(), QStringLiteral("Köln"));
  EXPECT_EQ(d.Grid()->columnWidth(0), 200);
  EXPECT_EQ(d.Grid()->columnWidth(1), 220);
  EXPECT_EQ(d.Grid()->columnWidth(2), 260);
  EXPECT_FALSE(d.Grid()->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(d.Grid()->item(0, 2)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(d.Keys().contains(QStringLiteral("created_by"))) << "system columns are the server's";
  d.show();
  QApplication::processEvents();
  QDir().mkpath(QString::fromUtf8(KIV_ADMIN_ARTEFACTS_DIR));
  EXPECT_TRUE(d.grab().toImage().save((QString::fromUtf8(KIV_ADMIN_ARTEFACTS_DIR) + QStringLiteral("/vorgabewerte.png"))));
  // Button 1 is "Verwerfen". Should the dialog still ask while it is being taken down, the test
  // does not wait for a real box.
  ERPVorgabewerteAuswahl = [](const QString &, const QString &, const QStringList &, int) { return 1; };
}

TEST_F(VorgabewerteE2e, BearbeitenSpeichernByteGenauUndLeeren)
{
  TERPVorgabewerteDialog d;
  d.Liste()->setCurrentRow(ModulZeile(d, QStringLiteral("kunden")));
  // The dialog writes the trimmed text back into the cell, so the grid shows exactly what would be
  // stored.
  Eintippen(d, QStringLiteral("zip"), QStringLiteral(" 50667 "));
  EXPECT_EQ(d.Grid()->item(FeldZeile(d, QStringLiteral("zip")), 2)->text(), QStringLiteral("50667")) << "trimmed back";
  Eintippen(d, QStringLiteral("city"), QStringLiteral("Bürstadt"));
  // Set first and then overwritten with blanks on the next line, so the count of 2 below (zip and
  // city) shows that an earlier value is withdrawn again.
  Eintippen(d, QStringLiteral("name"), QStringLiteral("{benutzer}"));
  Eintippen(d, QStringLiteral("name"), QStringLiteral("   ")); // blank: neither counted nor stored
  EXPECT_TRUE(d.Dirty());
  EXPECT_EQ(d.Status()->text(), QStringLiteral("2 Felder mit Vorgabe  (nicht gespeichert)"));
  EXPECT_EQ(d.WerteAlsJson(), QStringLiteral(R"({"city":"B\u00FCrstadt","zip":"50667"})"));
  ASSERT_TRUE(d.VorgabenSpeichern());
  EXPECT_FALSE(d.Dirty());
  EXPECT_EQ(Gespeichert(QStringLiteral("kunden")), QStringLiteral(R"({"city":"B\u00FCrstadt","zip":"50667"})"));
  EXPECT_TRUE(d.Liste()->currentItem()->text().endsWith(QStringLiteral("  \u25CF")));

  // The next customer arrives filled, the placeholders expanded by the server.
  Eintippen(d, QStringLiteral("memo_text"), QStringLiteral("von {benutzer} am {heute}"));
  ASSERT_TRUE(d.VorgabenSpeichern());
  // Through the client's own insert, as the module frame makes it: every other cell empty.
  auto quelle = ERPDatenquelle(QStringLiteral("kunden"));
  // Anlegen takes one cell per column in the order of Spalten. The cells left empty are those the
  // server may fill with defaults; name is given and has to survive.
  QStringList zellen;
  for (const QString &s : quelle->Spalten())
    zellen << (s == QLatin1String("name") ? QStringLiteral("Neukunde") : QString());
  QString id;
  ASSERT_TRUE(quelle->Anlegen(zellen, id));
  // The id is put into the SQL text for the sqlite3 program, which gets no bound values here, so
  // its characters are checked first.
  ASSERT_TRUE(id.contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")))) << id.toStdString();
  // {benutzer} has become the login admin and {heute} the date in ISO form, although the stored
  // default still holds the placeholders.
  EXPECT_EQ(SqliteZeile(QStringLiteral("SELECT name, city, zip, memo_text FROM kunden WHERE id = '%1'").arg(id)),
            QStringLiteral("Neukunde|Bürstadt|50667|von admin am ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

  // Emptying all asks, then stores the empty text: the setting is gone and so is the mark.
  kivTest::TBoxen boxen;
  d.AlleLeeren();
  EXPECT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(d.Status()->text(), QStringLiteral("Keine Vorgaben für dieses Modul.  (nicht gespeichert)"));
  // With no value left the text is empty rather than "{}", and saving that is what removes the
  // row.
  EXPECT_EQ(d.WerteAlsJson(), QString());
  ASSERT_TRUE(d.VorgabenSpeichern());
  EXPECT_EQ(Gespeichert(QStringLiteral("kunden")), QStringLiteral("<keine Zeile>"));
  EXPECT_TRUE(d.Liste()->currentItem()->text().endsWith(QStringLiteral("  (kunden)")));
}

TEST_F(VorgabewerteE2e, WechselnFragtAbbrechenBleibtVerwerfenSchliesst)
{
  TERPVorgabewerteDialog d;
  d.show();
  const int kunden = ModulZeile(d, QStringLiteral("kunden"));
  d.Liste()->setCurrentRow(kunden);
  Eintippen(d, QStringLiteral("city"), QStringLiteral("Bonn"));
  int gefragt = 0;
  // Captured by reference, so changing it later changes what the hook answers: 2 is "Abbrechen", 1
  // is "Verwerfen".
  int antwort = 2;
  ERPVorgabewerteAuswahl = [&](const QString &ATitel, const QString &AText, const QStringList &AKnoepfe, int AStandard) {
    ++gefragt;
    EXPECT_EQ(ATitel, QStringLiteral("Vorgabewerte"));
    EXPECT_EQ(AText, QStringLiteral("Die Vorgabewerte wurden geändert. Speichern?"));
    EXPECT_EQ(AKnoepfe, (QStringList{QStringLiteral("Speichern"), QStringLiteral("Verwerfen"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(AStandard, 0);
    return antwort;
  };
  // "Abbrechen" keeps the module, its selection and its unsaved values.
  d.Liste()->setCurrentRow(ModulZeile(d, QStringLiteral("artikel")));
  // Still one question, although the dialog has to move the selection back to kunden: that step
  // back must not count as another switch.
  EXPECT_EQ(gefragt, 1);
  EXPECT_EQ(d.Aktuell(), QStringLiteral("kunden"));
  EXPECT_EQ(d.Liste()->currentRow(), kunden);
  EXPECT_EQ(d.Werte().value(QStringLiteral("city")), QStringLiteral("Bonn"));
  EXPECT_TRUE(d.Dirty());
  d.reject();
  EXPECT_TRUE(d.isVisible()) << "closing is cancelled too";
  // "Verwerfen" closes without storing.
  antwort = 1;
  d.reject();
  // One question for the switch and one for each of the two reject calls.
  EXPECT_EQ(gefragt, 3);
  EXPECT_FALSE(d.isVisible());
  // Nothing was stored by this test, and the TearDown of earlier ones removed what they had left
  // for kunden.
  EXPECT_EQ(Gespeichert(QStringLiteral("kunden")), QStringLiteral("<keine Zeile>"));
}

TEST_F(VorgabewerteE2e, FilterUndGeheimeFelder)
{
  TERPVorgabewerteDialog d;
  d.Liste()->setCurrentRow(ModulZeile(d, QStringLiteral("kunden")));
  const int alle = d.Grid()->rowCount();
  d.show();
  d.Filter()->setFocus();
  // Upper case on purpose: the keys are in lower case and must match all the same.
  d.Filter()->setText(QStringLiteral("CITY"));
  EXPECT_EQ(d.Grid()->rowCount(), alle) << "not on every keystroke";
  // Enter applies the filter and leaves the dialog open (its default button is "Schließen").
  QTest::keyClick(d.Filter(), Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_LT(d.Grid()->rowCount(), alle);
  // Keeps the loop below from passing on an empty grid.
  ASSERT_GE(d.Grid()->rowCount(), 1);
  for (const QString &k : d.Keys())
    EXPECT_TRUE(k.contains(QStringLiteral("city"))) << k.toStdString();
  // A caption matches too.
  d.Filter()->setText(QStringLiteral("plz"));
  d.FilterAnwenden();
  EXPECT_TRUE(d.Keys().contains(QStringLiteral("zip"))) << d.Keys().join(QLatin1Char(',')).toStdString();

  const int postfaecher = ModulZeile(d, QStringLiteral("postfaecher"));
  ASSERT_GE(postfaecher, 0);
  // Cleared before the module changes, so that a missing password_new is not just the filter
  // hiding it. The username check shows that the fields of this module really are listed.
  d.Filter()->clear();
  d.FilterAnwenden();
  d.Liste()->setCurrentRow(postfaecher);
  EXPECT_TRUE(d.Keys().contains(QStringLiteral("username")));
  EXPECT_FALSE(d.Keys().contains(QStringLiteral("password_new"))) << "a secret has no default";
}

TEST_F(VorgabewerteE2e, ZahlenUndDatenNachIhremTypWieDerServer)
{
  // The dialog's verdict on a default equals the server's, case by case: the server is asked by
  // storing each value alone.
  struct Fall { const char *Spalte; const char16_t *Wert; bool Gut; };
  // Gut is the verdict expected from both sides. "1.500,50" and "-2.5" are both numbers;
  // 31.02.2026 has the form of a date but names a day that does not exist. The same text passes
  // for city, and zip takes "abc", because those columns are treated as plain text.
  const Fall faelle[] = {
      {"credit_limit", u"1500", true},        {"credit_limit", u"1.500,50", true}, {"credit_limit", u"-2.5", true},
      {"credit_limit", u"abc", false},        {"credit_limit", u"12a", false},     {"special_discount", u"zehn", false},
      {"birthday", u"2026-02-28", true},      {"birthday", u"28.02.2026", true},   {"birthday", u"{heute}", true},
      {"birthday", u"31.02.2026", false},     {"birthday", u"2026-13-01", false},  {"birthday", u"morgen", false},
      {"vat_id_checked_at", u"2026-02-28T10:30:00", true}, {"vat_id_checked_at", u"2026-02-28 25:00", false},
      {"city", u"31.02.2026", true},          {"is_inactive", u"ja", true},        {"zip", u"abc", true},
  };
  for (const Fall &f : faelle) {
    const QString spalte = QLatin1String(f.Spalte), wert = QString::fromUtf16(f.Wert);
    SCOPED_TRACE((spalte + QLatin1Char('=') + wert).toStdString());
    // An empty message means that the client accepts the value.
    const QString client = ERPVorgabeFehler(QStringLiteral("kunden"), spalte, wert);
    EXPECT_EQ(client.isEmpty(), f.Gut) << client.toStdString();
    bool server = true;
    try {
      // Each call replaces the whole setting, so the server judges one value at a time and refuses
      // by an exception. Column and value go into the JSON unescaped, so the cases above must stay
      // free of quotes and backslashes.
      ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.kunden"),
                                   QStringLiteral(R"({"%1":"%2"})").arg(spalte, wert));
    } catch (const std::exception &) {
      server = false;
    }
    EXPECT_EQ(server, f.Gut);
  }
  ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.kunden"), QString());
}

TEST_F(VorgabewerteE2e, FalscheWerteBleibenMarkiertUndWerdenNichtGesendet)
{
  kivTest::TBoxen boxen;
  const QString vorher = Gespeichert(QStringLiteral("kunden"));
  TERPVorgabewerteDialog d;
  d.Liste()->setCurrentRow(ModulZeile(d, QStringLiteral("kunden")));
  Eintippen(d, QStringLiteral("city"), QStringLiteral("Köln"));
  Eintippen(d, QStringLiteral("credit_limit"), QStringLiteral("abc"));
  Eintippen(d, QStringLiteral("birthday"), QStringLiteral("31.02.2026"));
  // These pointers are used only until the filter refills the grid; after that the item is fetched
  // again by its key.
  QTableWidgetItem *limit = d.Grid()->item(FeldZeile(d, QStringLiteral("credit_limit")), 2);
  QTableWidgetItem *geburtstag = d.Grid()->item(FeldZeile(d, QStringLiteral("birthday")), 2);
  EXPECT_EQ(limit->toolTip(), QStringLiteral("Die Vorgabe für credit_limit ist keine Zahl: abc"));
  EXPECT_EQ(geburtstag->toolTip(), QStringLiteral("Die Vorgabe für birthday ist kein gültiges Datum: 31.02.2026"));
  EXPECT_TRUE(limit->data(Qt::BackgroundRole).isValid());
  EXPECT_FALSE(d.Grid()->item(FeldZeile(d, QStringLiteral("city")), 2)->data(Qt::BackgroundRole).isValid());
  // Two values are wrong but one is reported: birthday, although credit_limit was typed first. The
  // box on saving names the same field.
  EXPECT_TRUE(d.Status()->text().endsWith(QStringLiteral("|  Die Vorgabe für birthday ist kein gültiges Datum: 31.02.2026")))
      << d.Status()->text().toStdString();

  // Saving is refused before anything is sent; the texts stay for correction.
  EXPECT_FALSE(d.VorgabenSpeichern());
  EXPECT_EQ(boxen.Texte(),
            QStringList{QStringLiteral("info|Vorgabewerte|Die Vorgabe für birthday ist kein gültiges Datum: 31.02.2026")});
  // The refused save also moves the cursor to the field it complains about.
  EXPECT_EQ(d.Grid()->currentRow(), FeldZeile(d, QStringLiteral("birthday")));
  EXPECT_TRUE(d.Dirty());
  EXPECT_EQ(Gespeichert(QStringLiteral("kunden")), vorher) << "nothing sent";
  EXPECT_EQ(limit->text(), QStringLiteral("abc"));
  // A filter that hides the bad row does not let it through.
  d.Filter()->setText(QStringLiteral("city"));
  d.FilterAnwenden();
  // Only city fields are shown now, so the check has to run over the kept values and not over the
  // visible rows.
  EXPECT_FALSE(d.VorgabenSpeichern());
  d.Filter()->clear();
  d.FilterAnwenden();
  EXPECT_TRUE(d.Grid()->item(FeldZeile(d, QStringLiteral("credit_limit")), 2)->data(Qt::BackgroundRole).isValid())
      << "marked again after the refill";

  Eintippen(d, QStringLiteral("credit_limit"), QStringLiteral("1.500,50"));
  Eintippen(d, QStringLiteral("birthday"), QStringLiteral("28.02.2026"));
  EXPECT_TRUE(d.Grid()->item(FeldZeile(d, QStringLiteral("birthday")), 2)->toolTip().isEmpty());
  ASSERT_TRUE(d.VorgabenSpeichern());
  // Number and date are stored as typed, not converted: "1.500,50" keeps its dot and comma. Once
  // more the keys are sorted and the umlaut is escaped.
  EXPECT_EQ(Gespeichert(QStringLiteral("kunden")),
            QStringLiteral(R"({"birthday":"28.02.2026","city":"K\u00F6ln","credit_limit":"1.500,50"})"));
  // One box for each of the two refused saves; the successful one adds none.
  EXPECT_EQ(boxen.Liste.size(), 2u) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(VorgabewerteE2e, OhneAnmeldungNurEinHinweis)
{
  kivTest::TBoxen boxen;
  // The flag is process-wide while the session itself stays open. It is put back right after the
  // call, because the other tests of the suite rely on the one sign-in.
  const bool angemeldet = ERPAngemeldet;
  ERPAngemeldet = false;
  // Has to return after the notice; if it opened the modal dialog here, the test would hang.
  ERPVorgabewerteZeigen();
  ERPAngemeldet = angemeldet;
  EXPECT_EQ(boxen.Texte(), QStringList{QStringLiteral("info|Vorgabewerte|Vorgabewerte gibt es nur mit Server-Anmeldung.")});
}

} // namespace
