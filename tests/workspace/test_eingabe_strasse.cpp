// Bad input on the customer mask against a running kivERPServer, as a new user types it: letters
// in the credit limit, a customer group typed by its key, an unknown key, a pasted address line
// far longer than any line on a letter. Each refused save keeps the typed text, names the reason
// at the field and in a box, and leaves the stored row as it was; each accepted one is read back
// from the database.
#include "kivSatzHilfe.h"

#include <QClipboard>

#include "common/kivSatzHooks.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Eingabepruefung.h"
#include "controls/kivERP.Suchfeld.h"

using namespace kivSatzTest;

namespace {

TERPDesign EingabeDesign()
{
  TERPDesign d;
  d.Felder << MaskenFeld(QStringLiteral("customer_number"), QStringLiteral("Kundennummer"), 10)
           << MaskenFeld(QStringLiteral("name"), QStringLiteral("Name"), 44)
           << MaskenFeld(QStringLiteral("street"), QStringLiteral("Straße"), 78)
           << MaskenFeld(QStringLiteral("credit_limit"), QStringLiteral("Kreditlimit"), 112);
  TERPFieldLayout gruppe = MaskenFeld(QStringLiteral("customer_group"), QStringLiteral("Kundengruppe"), 146, QStringLiteral("lookup"));
  gruppe.LookupModul = QStringLiteral("kundengruppen");
  gruppe.LookupWert = QStringLiteral("number");
  gruppe.LookupAnzeige = QStringLiteral("description");
  d.Felder << gruppe;
  return d;
}

class EingabeStrasseE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(6);
    if (!FServer || !FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::InTransaktion(db, [&] {
      db.Exec(QStringLiteral("INSERT INTO kundengruppen (id, tenant_id, row_version, number, description) VALUES "
                             "('g1', ?, 1, 'KG-10', 'Großhandel'), ('g2', ?, 1, 'KG-20', 'Einzelhandel'), "
                             "('g3', ?, 1, 'KG-30', 'Handwerk')"),
              {FMandant, FMandant, FMandant});
      db.Exec(QStringLiteral("UPDATE kunden SET customer_group = 'KG-10', credit_limit = '500' WHERE id = 'k002'"));
    });
  }

  static void Verlassen(QWidget *AFeld)
  {
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(AFeld, &e);
  }
};

TEST_F(EingabeStrasseE2e, FalscheEingabenBleibenStehenUndWerdenNichtGespeichert)
{
  TBoxen boxen;
  // The hooks the program start installs: designs, lookups and records through the server.
  kivTest::TSatzHooks hooks;
  ERPFeldVorgabenLaden();
  ERPDesignSpeichern(kKunden, DesignZuJson(EingabeDesign()));
  auto f = Frame();
  ASSERT_TRUE(f->VomServer());
  f->Suche()->DatensatzMarkieren(f->IndexVonId(QStringLiteral("k002")));
  f->ZeigeDetailAuswahl();
  ASSERT_TRUE(f->ImDetail());
  auto *limit = qobject_cast<QLineEdit *>(f->Detail()->EditorControl(QStringLiteral("credit_limit")));
  auto *gruppe = dynamic_cast<TKivERPSuchfeld *>(f->Detail()->EditorControl(QStringLiteral("customer_group")));
  ASSERT_NE(limit, nullptr) << f->Detail()->EditorKeys().join(u',').toStdString();
  ASSERT_NE(gruppe, nullptr);
  ASSERT_TRUE(ERPTagText(limit).startsWith(u"zahl:")) << "the credit limit is a number field by its preset";
  EXPECT_EQ(gruppe->Wert(), u"KG-10");
  const QString version = Kunde(QStringLiteral("k002"), QStringLiteral("row_version"));

  // 1. "abc" in the credit limit: the save is refused, the text stays, the field says why.
  Tippen(*f, QStringLiteral("credit_limit"), QStringLiteral("abc"));
  Verlassen(limit);
  EXPECT_EQ(ERPFeldFehler(limit), u"Keine gültige Zahl: abc") << "marked when left";
  ASSERT_TRUE(f->KannSpeichern());
  f->SpeichernAktuell();
  EXPECT_EQ(limit->text(), u"abc");
  EXPECT_TRUE(limit->hasFocus()) << "the refused field takes the focus";
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Art, u"info");
  EXPECT_EQ(boxen.Liste[0].Text, u"Keine gültige Zahl: abc");
  EXPECT_TRUE(f->StatusText().contains(u"Keine gültige Zahl: abc")) << f->StatusText().toStdString();
  EXPECT_EQ(Kunde(QStringLiteral("k002"), QStringLiteral("credit_limit")), u"500");
  EXPECT_EQ(Kunde(QStringLiteral("k002"), QStringLiteral("row_version")), version);
  BildSichern(f.get(), QStringLiteral("eingabe_1_zahl_abgelehnt.png"));

  // 2. An unknown group key: the text stays marked and the save is refused as well.
  Tippen(*f, QStringLiteral("credit_limit"), QStringLiteral("1500"));
  Verlassen(limit);
  EXPECT_TRUE(ERPFeldFehler(limit).isEmpty());
  gruppe->Edit()->setFocus();
  gruppe->Edit()->selectAll();
  QTest::keyClicks(gruppe->Edit(), QStringLiteral("KG-99"));
  Verlassen(gruppe->Edit());
  EXPECT_EQ(gruppe->Edit()->text(), u"KG-99");
  EXPECT_EQ(gruppe->Fehler(), u"Kein passender Eintrag: KG-99");
  EXPECT_EQ(gruppe->Wert(), u"KG-10");
  f->SpeichernAktuell();
  ASSERT_EQ(boxen.Liste.size(), 2u);
  EXPECT_EQ(boxen.Liste[1].Text, u"Kein passender Eintrag: KG-99");
  EXPECT_EQ(Kunde(QStringLiteral("k002"), QStringLiteral("row_version")), version);
  BildSichern(f.get(), QStringLiteral("eingabe_2_gruppe_unbekannt.png"));

  // 3. The group typed by its key, in any case: taken, shown by its name, and saved with the
  //    corrected credit limit and a pasted address line of 10,000 characters, stored whole.
  gruppe->Edit()->setFocus();
  gruppe->Edit()->selectAll();
  QTest::keyClicks(gruppe->Edit(), QStringLiteral("kg-20"));
  Verlassen(gruppe->Edit());
  EXPECT_EQ(gruppe->Wert(), u"KG-20");
  EXPECT_EQ(gruppe->Edit()->text(), gruppe->Anzeige());
  EXPECT_TRUE(gruppe->Anzeige().contains(u"Einzelhandel")) << gruppe->Anzeige().toStdString();
  EXPECT_TRUE(gruppe->Fehler().isEmpty());
  QString lang;
  for (int i = 0; lang.size() < 10000; ++i)
    lang += QStringLiteral("Hauptstraße %1, ").arg(i);
  lang.truncate(10000);
  lang.replace(9999, 1, QLatin1Char('x'));  // no trailing blank that trimming could take
  QApplication::clipboard()->setText(lang);
  Tippen(*f, QStringLiteral("street"), QString());
  QTest::keyClick(f->Detail()->EditorControl(QStringLiteral("street")), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Feld(*f, QStringLiteral("street")).size(), 10000);
  f->SpeichernAktuell();
  EXPECT_EQ(boxen.Liste.size(), 2u) << boxen.Texte().join(u'\n').toStdString();
  EXPECT_EQ(Kunde(QStringLiteral("k002"), QStringLiteral("customer_group")), u"KG-20");
  EXPECT_EQ(Kunde(QStringLiteral("k002"), QStringLiteral("credit_limit")).toDouble(), 1500.0);
  EXPECT_EQ(Kunde(QStringLiteral("k002"), QStringLiteral("street")), lang);
  EXPECT_NE(Kunde(QStringLiteral("k002"), QStringLiteral("row_version")), version);
  BildSichern(f.get(), QStringLiteral("eingabe_3_gespeichert.png"));
  f.reset();
}

} // namespace
