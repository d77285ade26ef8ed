// Numbers and dates of the article module against a running kivERPServer, read by a German and
// an English user with the number presets the server keeps for the tenant, loaded after sign-in
// as the main window does: the list shows prices, stock, dates and time stamps in the user's
// form; the article mask shows the price in the user's form and saves what the user typed in the
// server's invariant form, and a price left alone goes back exactly as stored. Pictures of the
// German list and mask under test-artefacts/workspace/.
#include "kivSatzHilfe.h"
#include "kivFrischerStand.h"

#include <QFile>

#include "common/kivSatzHooks.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/FormatSprachen.h"

using namespace kivSatzTest;

namespace {

const QString kArtikel = QStringLiteral("artikel");


// Number, description, the net price (its number format comes from the field preset) and the
// phase-out date.
TERPDesign ArtikelDesign()
{
  TERPDesign d;
  d.Felder << MaskenFeld(QStringLiteral("article_number"), QStringLiteral("Artikelnummer"), 10, QStringLiteral("edit"), 420)
           << MaskenFeld(QStringLiteral("description"), QStringLiteral("Bezeichnung"), 44, QStringLiteral("edit"), 420)
           << MaskenFeld(QStringLiteral("sales_price"), QStringLiteral("Verkaufspreis (Netto)"), 78, QStringLiteral("edit"), 420)
           << MaskenFeld(QStringLiteral("phase_out_date"), QStringLiteral("Auslaufdatum"), 112, QStringLiteral("date"), 420);
  return d;
}

class ZahlenAnzeigeE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite()
  {
    Starten(1);
    if (!FServer || !FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServer::InTransaktion(db, [&] {
      const char *zeilen[][6] = {
          {"a1", "10042", "Schraube M4", "3.95", "1250", "2026-12-14"},
          {"a2", "10043", "Winkel verzinkt", "1234.56", "12.5", ""},
          {"a3", "10044", "Gutschrift Pfand", "-1234.5", "-3", "2027-01-31"},
          {"a4", "10045", "Ohne Preis", "", "", ""},
      };
      for (const auto &z : zeilen)
        db.Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, row_version, article_number, description, sales_price, "
                               "stock, phase_out_date, updated_at_utc) VALUES (?, ?, 1, ?, ?, NULLIF(?, ''), NULLIF(?, ''), "
                               "NULLIF(?, ''), '2026-12-14T09:30:00.000Z')"),
                {QString::fromLatin1(z[0]), FMandant, QString::fromLatin1(z[1]), QString::fromUtf8(z[2]),
                 QString::fromLatin1(z[3]), QString::fromLatin1(z[4]), QString::fromLatin1(z[5])});
    });
    // Cases change rows of the set-up: each case starts from those rows, whatever ran before it.
    kivTest::TFrischerStand::StandFuerJedenFall(FServer, [] {
      ASSERT_TRUE(ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort()));
      AlsAdminAnmelden();
    });
  }
  static void TearDownTestSuite()
  {
    kivTest::TFrischerStand::Vergessen();
    TSatzSuite::TearDownTestSuite();
  }
  void SetUp() override
  {
    if (!FServer || !FServer->Laeuft())
      GTEST_SKIP() << "no server";
    kivTest::TFrischerStand::FrischerStand();
    // The presets are process-wide: what the server's presets replace is put back afterwards.
    const json antwort = json::parse(ERPTabellenService()->FeldVorgaben().toStdString());
    for (auto t = antwort.begin(); t != antwort.end(); ++t)
      for (const json &e : *t) {
        const QString tabelle = QString::fromStdString(t.key()), feld = QString::fromStdString(e.value("key", std::string()));
        FVorher.append({tabelle, feld, GetFeldVorgabe(tabelle, feld)});
      }
    ERPFeldVorgabenLaden();
    ASSERT_TRUE(GetFeldVorgabe(kArtikel, QStringLiteral("sales_price")).IstZahl());
  }
  void TearDown() override
  {
    SetFormatSettings(GermanFormatSettings());
    for (const auto &[tabelle, feld, v] : FVorher)
      SetFeldVorgabe(tabelle, feld, v.Format, v.Dezimal, v.Ausrichtung);
    TSatzSuite::TearDown();
  }
  QVector<std::tuple<QString, QString, TERPFeldVorgabe>> FVorher;
  static QString Artikel(const QString &AId, const QString &ASpalte)
  {
    return DbWert(QStringLiteral("SELECT ifnull(%1, '<null>') FROM artikel WHERE id = ?").arg(ASpalte), {AId});
  }
  std::unique_ptr<TFrameERPModul> ArtikelListe()
  {
    auto f = Frame(kArtikel);
    f->Suche()->SetSpaltenAuswahl({QStringLiteral("article_number"), QStringLiteral("description"), QStringLiteral("sales_price"),
                                   QStringLiteral("stock"), QStringLiteral("phase_out_date"), QStringLiteral("updated_at_utc")});
    QApplication::processEvents();
    return f;
  }
  // The list's cells of the article with that number, in the order of the shown columns.
  static QStringList ListenZeile(TFrameERPModul &AFrame, const QString &ANummer)
  {
    TKivERPGrid *g = AFrame.Suche()->grid;
    for (int z = 0; z < g->ZeilenAnzahl(); ++z)
      if (g->Zelle(AFrame.Suche()->Versatz(), z) == ANummer) {
        QStringList r;
        for (int c = 0; c < 6; ++c)
          r << g->Zelle(c + AFrame.Suche()->Versatz(), z);
        return r;
      }
    return {QStringLiteral("<keine Zeile>")};
  }
};

TEST_F(ZahlenAnzeigeE2e, ArtikellisteDeutschUndEnglisch)
{
  struct Sicht {
    TFormatSettings Einstellungen;
    QStringList A1, A2, A3, A4;
  };
  const Sicht sichten[] = {
      {GermanFormatSettings(),
       {"10042", "Schraube M4", "3,95", "1250,000", "14.12.2026", "14.12.2026 10:30"},
       {"10043", "Winkel verzinkt", "1.234,56", "12,500", "", "14.12.2026 10:30"},
       {"10044", "Gutschrift Pfand", "-1.234,50", "-3,000", "31.01.2027", "14.12.2026 10:30"},
       {"10045", "Ohne Preis", "", "", "", "14.12.2026 10:30"}},
      {EnglishFormatSettings(),
       {"10042", "Schraube M4", "3.95", "1250.000", "12/14/2026", "12/14/2026 10:30"},
       {"10043", "Winkel verzinkt", "1,234.56", "12.500", "", "12/14/2026 10:30"},
       {"10044", "Gutschrift Pfand", "-1,234.50", "-3.000", "01/31/2027", "12/14/2026 10:30"},
       {"10045", "Ohne Preis", "", "", "", "12/14/2026 10:30"}},
  };
  for (const Sicht &s : sichten) {
    SetFormatSettings(s.Einstellungen);
    auto f = ArtikelListe();
    ASSERT_TRUE(f->VomServer());
    EXPECT_EQ(ListenZeile(*f, QStringLiteral("10042")), s.A1);
    EXPECT_EQ(ListenZeile(*f, QStringLiteral("10043")), s.A2);
    EXPECT_EQ(ListenZeile(*f, QStringLiteral("10044")), s.A3);
    EXPECT_EQ(ListenZeile(*f, QStringLiteral("10045")), s.A4);
    // The rows keep what the server sent.
    const int preis = Spalte(f->ModulDef(), QStringLiteral("sales_price"));
    EXPECT_EQ(f->Suche()->Row(f->IndexVonId(QStringLiteral("a1"))).value(preis), QStringLiteral("3.95"));
    if (s.Einstellungen.DecimalSeparator == u',')
      BildSichern(f.get(), QStringLiteral("zahlen_artikelliste_deutsch.png"));
  }
}

TEST_F(ZahlenAnzeigeE2e, PreisUndDatumImMaskenfeldBearbeitenUndSpeichern)
{
  TBoxen boxen;
  ERPDesignSpeichern(kArtikel, DesignZuJson(ArtikelDesign()));
  kivTest::TSatzHooks hooks(kivTest::OhneDatensatzDialog);
  ERPDesignsLaden();
  struct Schritt {
    TFormatSettings Einstellungen;
    const char *Gezeigt, *DatumGezeigt;  // what the fields show of the stored values
    const char *Getippt, *DatumGetippt;  // what the user types
    const char *Gespeichert, *DatumGespeichert;
  };
  const Schritt schritte[] = {
      {GermanFormatSettings(), "3,95", "14.12.2026", "1.234,5", "31.1.2027", "1234.50", "2027-01-31"},
      {EnglishFormatSettings(), "1,234.50", "01/31/2027", "2,345.75", "2/1/2027", "2345.75", "2027-02-01"},
      {GermanFormatSettings(), "2.345,75", "01.02.2027", "7,1", "28.02.2027", "7.10", "2027-02-28"},
      {GermanFormatSettings(), "7,10", "28.02.2027", "3,95", "28.02.2027", "3.95", "2027-02-28"},
  };
  const QString id = QStringLiteral("a1");
  for (const Schritt &s : schritte) {
    SetFormatSettings(s.Einstellungen);
    auto f = Frame(kArtikel);
    ASSERT_TRUE(f->OeffneDatensatz(id));
    ASSERT_TRUE(f->ImDetail());
    EXPECT_EQ(Feld(*f, QStringLiteral("sales_price")), QString::fromLatin1(s.Gezeigt));
    auto *datum = dynamic_cast<TKivERPDatum *>(f->Detail()->EditorControl(QStringLiteral("phase_out_date")));
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(datum->Edit()->text(), QString::fromLatin1(s.DatumGezeigt));
    if (s.Einstellungen.DecimalSeparator == u',' && QString::fromLatin1(s.Gezeigt) == QLatin1String("3,95"))
      BildSichern(f.get(), QStringLiteral("zahlen_artikelmaske_deutsch.png"));

    Tippen(*f, QStringLiteral("sales_price"), QString::fromLatin1(s.Getippt));
    datum->Edit()->setFocus();
    datum->Edit()->selectAll();
    QTest::keyClick(datum->Edit(), Qt::Key_Delete);
    QTest::keyClicks(datum->Edit(), QString::fromLatin1(s.DatumGetippt));
    QTest::keyClick(datum->Edit(), Qt::Key_Return);
    ASSERT_TRUE(f->KannSpeichern());
    f->SpeichernAktuell();
    EXPECT_FALSE(f->Dirty());
    EXPECT_EQ(Artikel(id, QStringLiteral("sales_price")), QString::fromLatin1(s.Gespeichert)) << s.Getippt;
    EXPECT_EQ(Artikel(id, QStringLiteral("phase_out_date")), QString::fromLatin1(s.DatumGespeichert)) << s.DatumGetippt;
  }

  // A price with more decimals than the field shows is left alone: saving another field keeps it.
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  db.Exec(QStringLiteral("UPDATE artikel SET sales_price = '0.125', row_version = row_version + 1 WHERE id = 'a2'"));
  SetFormatSettings(EnglishFormatSettings());
  auto f = Frame(kArtikel);
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("a2")));
  EXPECT_EQ(Feld(*f, QStringLiteral("sales_price")), QStringLiteral("0.13"));
  Tippen(*f, QStringLiteral("description"), QStringLiteral("Winkel feuerverzinkt"));
  f->SpeichernAktuell();
  EXPECT_EQ(Artikel(QStringLiteral("a2"), QStringLiteral("description")), QStringLiteral("Winkel feuerverzinkt"));
  EXPECT_EQ(Artikel(QStringLiteral("a2"), QStringLiteral("sales_price")), QStringLiteral("0.125"));
}

} // namespace
