// The lookup binding over the hooks of the controls' base unit: cache per filter key, suggestion
// order and limit, display texts of stored values, and the search dialog it opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/uERPDialog.h"
#include "mask/uERPSuchDialog.h"
#include "mask/uERPSuchfeldBindung.h"

namespace {

TKivERPLookupZeile ZSuchfeldbindung(const QString &AId, const QString &AAnzeige, const QString &AWert, const QString &AZusatz = {})
{
  return TKivERPLookupZeile{AId, AAnzeige, AWert, AZusatz};
}

QStringList Anzeigen(const TKivERPLookupZeilen &AZeilen)
{
  QStringList r;
  for (const TKivERPLookupZeile &z : AZeilen)
    r << z.Anzeige;
  return r;
}

class Suchfeldbindung : public ::testing::Test {
protected:
  void SetUp() override
  {
    ERPLookupLader = [this](const QString &AModul, const QString &AAnzeige, const QString &AWert) {
      Aufrufe << QStringLiteral("alle:%1:%2:%3").arg(AModul, AAnzeige, AWert);
      return Zeilen;
    };
    ERPKontextLookupLader = [this](const QString &AModul, const QString &, const QString &, const QStringList &AWerte) {
      Aufrufe << QStringLiteral("kontext:%1:%2").arg(AModul, AWerte.join(u'|'));
      return Zeilen;
    };
    Feld = std::make_unique<TKivERPSuchfeld>();
  }
  void TearDown() override
  {
    Feld.reset();
    ERPLookupLader = nullptr;
    ERPKontextLookupLader = nullptr;
    ERPLookupDialogOeffner = nullptr;
    ERPSuchDialogGeoeffnet = nullptr;
  }

  TKivERPLookupZeilen Zeilen;
  QStringList Aufrufe;
  std::unique_ptr<TKivERPSuchfeld> Feld;
};

TEST_F(Suchfeldbindung, AnbindenSetztHandlerHinweisUndLebtMitDemFeld)
{
  Feld->OnVorschlaege = [](QObject *, const QString &, int, TKivERPLookupZeilen &, bool &) { FAIL(); };
  TERPSuchfeldBindung *b = TERPSuchfeldBindung::Anbinden(Feld.get(), QStringLiteral("artikel"),
                                                         QStringLiteral("description"), QStringLiteral("article_number"),
                                                         QStringLiteral("Artikel"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->parent(), Feld.get());
  EXPECT_EQ(TERPSuchfeldBindung::Von(Feld.get()), b);
  EXPECT_EQ(b->Feld(), Feld.get());
  EXPECT_EQ(Feld->toolTip(), QStringLiteral("Artikel"));
  EXPECT_FALSE(b->HatFilter());
  EXPECT_FALSE(b->CacheGueltig());
  Zeilen = {ZSuchfeldbindung("1", "Schraube", "S1")};
  TKivERPLookupZeilen r;
  bool mehr = true;
  Feld->OnVorschlaege(Feld.get(), QStringLiteral("sch"), 5, r, mehr); // the old handler is replaced
  EXPECT_EQ(Anzeigen(r), QStringList{QStringLiteral("Schraube")});
  EXPECT_FALSE(mehr);

  // A field with a hint keeps it.
  TKivERPSuchfeld zweites;
  zweites.setToolTip(QStringLiteral("Eigener"));
  TERPSuchfeldBindung::Anbinden(&zweites, QStringLiteral("m"), {}, {}, QStringLiteral("Titel"));
  EXPECT_EQ(zweites.toolTip(), QStringLiteral("Eigener"));

  // The binding dies with its field; a handler copied out before does nothing afterwards.
  QPointer<TERPSuchfeldBindung> p(b);
  auto handler = Feld->OnVorschlaege;
  Feld.reset();
  EXPECT_TRUE(p.isNull());
  r = {ZSuchfeldbindung("x", "x", "x")};
  handler(nullptr, QStringLiteral("s"), 5, r, mehr);
  EXPECT_TRUE(r.isEmpty());
}

TEST_F(Suchfeldbindung, CacheJeFilterSchluessel)
{
  Zeilen = {ZSuchfeldbindung("1", "A", "a")};
  // Without filter: one load for the field's life, until the cache is emptied.
  TERPSuchfeldBindung *ohne = TERPSuchfeldBindung::Anbinden(Feld.get(), QStringLiteral("ticket_status"),
                                                            QStringLiteral("description"), QStringLiteral("number"), {});
  ohne->Zeilen();
  ohne->Zeilen();
  ohne->AnzeigeFuer(QStringLiteral("a"));
  EXPECT_EQ(Aufrufe, QStringList{QStringLiteral("alle:ticket_status:description:number")});
  ohne->CacheLeeren();
  EXPECT_FALSE(ohne->CacheGueltig());
  ohne->Zeilen();
  EXPECT_EQ(Aufrufe.size(), 2);

  // With filter: a changed value (also empty to non-empty) reloads, the same values reuse.
  Aufrufe.clear();
  QStringList werte{QString()};
  TKivERPSuchfeld f2;
  TERPSuchfeldBindung *mit = TERPSuchfeldBindung::Anbinden(&f2, QStringLiteral("kontaktadressen"), {}, {}, {},
                                                           [&werte] { return werte; });
  EXPECT_TRUE(mit->HatFilter());
  mit->Zeilen();
  mit->Zeilen();
  werte = {QStringLiteral("K")};
  mit->Zeilen();
  werte = {QStringLiteral("K"), QStringLiteral("")};
  mit->Zeilen(); // one more value: another key
  werte = {QStringLiteral("K"), QStringLiteral("")};
  mit->Zeilen();
  // An empty array takes the plain hook; only empty strings still take the context hook.
  werte = {};
  mit->Zeilen();
  EXPECT_EQ(Aufrufe, (QStringList{QStringLiteral("kontext:kontaktadressen:"), QStringLiteral("kontext:kontaktadressen:K"),
                                  QStringLiteral("kontext:kontaktadressen:K|"), QStringLiteral("alle:kontaktadressen::")}));

  // Without the context hook, filter values go unused; an empty module loads nothing.
  Aufrufe.clear();
  ERPKontextLookupLader = nullptr;
  werte = {QStringLiteral("X")};
  mit->CacheLeeren();
  EXPECT_EQ(mit->Zeilen().size(), 1);
  EXPECT_EQ(Aufrufe, QStringList{QStringLiteral("alle:kontaktadressen::")});
  TKivERPSuchfeld f3;
  TERPSuchfeldBindung *leer = TERPSuchfeldBindung::Anbinden(&f3, QString(), {}, {}, {});
  EXPECT_TRUE(leer->Zeilen().isEmpty());
  EXPECT_TRUE(leer->CacheGueltig());
  EXPECT_EQ(Aufrufe.size(), 1);

  // An empty answer is cached like any other.
  Zeilen.clear();
  Aufrufe.clear();
  TKivERPSuchfeld f4;
  TERPSuchfeldBindung *b4 = TERPSuchfeldBindung::Anbinden(&f4, QStringLiteral("m"), {}, {}, {});
  b4->Zeilen();
  b4->Zeilen();
  EXPECT_EQ(Aufrufe.size(), 1);
}

TEST_F(Suchfeldbindung, AnzeigeFuerUndZuordnen)
{
  Zeilen = {ZSuchfeldbindung("7", "Sieben", "S7"), ZSuchfeldbindung("ABC", "Id-Zeile", ""), ZSuchfeldbindung("9", "Gross", "ABC"), ZSuchfeldbindung("10", "Zweite", "S7")};
  TERPSuchfeldBindung *b = TERPSuchfeldBindung::Anbinden(Feld.get(), QStringLiteral("m"), {}, {}, {});
  EXPECT_EQ(b->AnzeigeFuer(QStringLiteral("s7")), QStringLiteral("Sieben")); // first in cache order, ASCII case
  EXPECT_EQ(b->AnzeigeFuer(QStringLiteral("7")), QStringLiteral("Sieben"));  // by Id
  EXPECT_EQ(b->AnzeigeFuer(QStringLiteral("abc")), QStringLiteral("Id-Zeile")); // Id row comes first
  EXPECT_EQ(b->AnzeigeFuer(QString()), QString());
  EXPECT_EQ(b->AnzeigeFuer(QStringLiteral("fehlt")), QString());

  int anzeigeGeaendert = 0, wertGeaendert = 0;
  Feld->OnAnzeigeGeaendert = [&](QObject *) { ++anzeigeGeaendert; };
  Feld->OnWertGeaendert = [&](QObject *) { ++wertGeaendert; };
  b->Zuordnen(QStringLiteral("S7"));
  EXPECT_EQ(Feld->Wert(), QStringLiteral("S7"));
  EXPECT_EQ(Feld->Anzeige(), QStringLiteral("Sieben"));
  EXPECT_EQ(Feld->Edit()->text(), QStringLiteral("Sieben"));
  // Unknown value: the field shows the value itself; with WertImFeld the value stands in the edit.
  b->Zuordnen(QStringLiteral("Q1"));
  EXPECT_EQ(Feld->Edit()->text(), QStringLiteral("Q1"));
  Feld->SetWertImFeld(true);
  b->Zuordnen(QStringLiteral("S7"));
  EXPECT_EQ(Feld->Edit()->text(), QStringLiteral("S7"));
  EXPECT_EQ(Feld->Anzeige(), QStringLiteral("Sieben"));
  EXPECT_EQ(anzeigeGeaendert, 3);
  EXPECT_EQ(wertGeaendert, 0); // assigning is no user change
}

TEST_F(Suchfeldbindung, VorschlaegeReihenfolgeUndGrenze)
{
  Zeilen = {ZSuchfeldbindung("1", "Labor", "L1"), ZSuchfeldbindung("2", "Abteilung", "A1"), ZSuchfeldbindung("3", "Zentrale", "AB"), ZSuchfeldbindung("4", "Kabine", "K"),
            ZSuchfeldbindung("5", "Ärzte", "Q"), ZSuchfeldbindung("6", "Zeile", "xaby")};
  TERPSuchfeldBindung::Anbinden(Feld.get(), QStringLiteral("m"), {}, {}, {});
  struct Fall {
    QString Suche;
    int Max;
    QStringList Erwartet;
    bool Mehr;
  };
  const QVector<Fall> faelle{
      // prefix or equal value first, then contains, each in cache order
      {QStringLiteral("ab"), 10, {"Abteilung", "Zentrale", "Labor", "Kabine", "Zeile"}, false},
      {QStringLiteral("AB"), 10, {"Abteilung", "Zentrale", "Labor", "Kabine", "Zeile"}, false},
      {QStringLiteral("ab"), 5, {"Abteilung", "Zentrale", "Labor", "Kabine", "Zeile"}, false},
      {QStringLiteral("ab"), 1, {"Abteilung"}, true},                    // limit hit in the first pass
      {QStringLiteral("ab"), 3, {"Abteilung", "Zentrale", "Labor"}, true}, // limit hit in the second pass
      {QStringLiteral("ab"), 0, {}, true},
      {QStringLiteral("ärz"), 10, {"Ärzte"}, false}, // locale case folding of umlauts
      {QStringLiteral("ÄRZ"), 10, {"Ärzte"}, false},
      {QStringLiteral("zz"), 10, {}, false},
      {QString(), 3, {"Labor", "Abteilung", "Zentrale"}, true}, // empty: the first AMax rows
      {QString(), 6, {"Labor", "Abteilung", "Zentrale", "Kabine", "Ärzte", "Zeile"}, false},
  };
  for (const Fall &f : faelle) {
    TKivERPLookupZeilen r{ZSuchfeldbindung("alt", "alt", "alt")};
    bool mehr = !f.Mehr;
    Feld->OnVorschlaege(Feld.get(), f.Suche, f.Max, r, mehr);
    EXPECT_EQ(Anzeigen(r), f.Erwartet) << f.Suche.toStdString() << " max " << f.Max;
    EXPECT_EQ(mehr, f.Mehr) << f.Suche.toStdString() << " max " << f.Max;
  }
  // The value equality folds ASCII only: "är" does not equal the value "ÄR", so that row is a
  // contains hit behind the row whose display text starts with it.
  Zeilen = {ZSuchfeldbindung("1", "Praxis", "ÄR"), ZSuchfeldbindung("2", "Ärmel", "X")};
  TKivERPSuchfeld f2;
  TERPSuchfeldBindung::Anbinden(&f2, QStringLiteral("m"), {}, {}, {});
  TKivERPLookupZeilen r;
  bool mehr = false;
  f2.OnVorschlaege(&f2, QStringLiteral("är"), 10, r, mehr);
  EXPECT_EQ(Anzeigen(r), (QStringList{QStringLiteral("Ärmel"), QStringLiteral("Praxis")}));
  f2.OnVorschlaege(&f2, QStringLiteral("äR"), 10, r, mehr);
  EXPECT_EQ(Anzeigen(r), (QStringList{QStringLiteral("Ärmel"), QStringLiteral("Praxis")}));
}

TEST_F(Suchfeldbindung, DialogWaehltVerwaltetUndLaedtNeu)
{
  Zeilen = {ZSuchfeldbindung("1", "Alpha", "A"), ZSuchfeldbindung("2", "Beta", "B")};
  TERPSuchfeldBindung *b = TERPSuchfeldBindung::Anbinden(Feld.get(), QStringLiteral("ticket_status"), {}, {},
                                                         QStringLiteral("Status"));
  QStringList geoeffnet;
  ERPLookupDialogOeffner = [&](const QString &AModul) {
    geoeffnet << AModul;
    Zeilen << ZSuchfeldbindung("3", "Gamma", "G"); // maintenance adds a row
  };
  bool hatteVerwalten = false;
  QString titel;
  ERPSuchDialogGeoeffnet = [&](TERPSuchDialog *d) {
    hatteVerwalten = d->BtnVerwalten() != nullptr;
    titel = d->windowTitle();
    EXPECT_EQ(d->Edit()->text(), QStringLiteral("be"));
    QTimer::singleShot(0, d, [d] {
      d->VerwaltenKlick();
      d->Edit()->setText(QStringLiteral("gam"));
      d->Uebernehmen();
    });
  };
  int wertGeaendert = 0;
  Feld->OnWertGeaendert = [&](QObject *) { ++wertGeaendert; };
  Feld->Edit()->setText(QStringLiteral("be"));
  Feld->SuchDialogOeffnen();
  EXPECT_TRUE(hatteVerwalten);
  EXPECT_EQ(titel, QStringLiteral("Suchen: Status"));
  EXPECT_EQ(geoeffnet, QStringList{QStringLiteral("ticket_status")});
  EXPECT_EQ(Feld->Wert(), QStringLiteral("G"));
  EXPECT_EQ(Feld->Anzeige(), QStringLiteral("Gamma"));
  EXPECT_EQ(wertGeaendert, 1);
  EXPECT_EQ(b->Zeilen().size(), 3); // later suggestions see the reloaded rows

  // Cancel: nothing taken. "kontakte" in any case and a missing hook: no "Verwalten...".
  for (const QString &modul : {QStringLiteral("KonTakte"), QStringLiteral("artikel")}) {
    if (modul == QLatin1String("artikel"))
      ERPLookupDialogOeffner = nullptr;
    TKivERPSuchfeld f;
    TERPSuchfeldBindung *k = TERPSuchfeldBindung::Anbinden(&f, modul, {}, {}, {});
    ERPSuchDialogGeoeffnet = [&](TERPSuchDialog *d) {
      hatteVerwalten = d->BtnVerwalten() != nullptr;
      QTimer::singleShot(0, d, [d] { d->reject(); });
    };
    TKivERPLookupZeile gewaehlt = ZSuchfeldbindung("x", "x", "x");
    bool uebernommen = true;
    k->Dialog(&f, QString(), gewaehlt, uebernommen);
    EXPECT_FALSE(uebernommen);
    EXPECT_EQ(gewaehlt, TKivERPLookupZeile());
    EXPECT_FALSE(hatteVerwalten) << modul.toStdString();
  }

  // An empty module opens no dialog at all.
  ERPSuchDialogGeoeffnet = [](TERPSuchDialog *) { ADD_FAILURE() << "dialog opened"; };
  TKivERPSuchfeld f;
  TERPSuchfeldBindung *leer = TERPSuchfeldBindung::Anbinden(&f, QString(), {}, {}, {});
  TKivERPLookupZeile g;
  bool u = true;
  leer->Dialog(&f, QString(), g, u);
  EXPECT_FALSE(u);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The server's own search as the oracle: over 5,000 article rows with mixed case, umlauts (one
// letter case only, as SQLite folds ASCII only), "%" and "_", the hits of the search dialog and of
// the suggestions equal the rows the data service finds for the same text in the display and
// value columns, read page by page to the end.

#include "kivAngemeldeteSuite.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"

#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"

#include <QSet>

namespace {

const QStringList kWoerter{QStringLiteral("Schraube"), QStringLiteral("mutter"),   QStringLiteral("Dübel"),
                           QStringLiteral("größe"),    QStringLiteral("Rabatt 10%"), QStringLiteral("a_b Teil"),
                           QStringLiteral("100%ig"),   QStringLiteral("Zoll_maß"),  QStringLiteral("FLANSCH"),
                           QStringLiteral("öse"),      QStringLiteral("straße"),    QStringLiteral("aXb")};

class SuchOrakel : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < 5200; ++i) {
        QString anzeige = kWoerter[i % kWoerter.size()] + QLatin1Char(' ') + kWoerter[(i / 7) % kWoerter.size()].toLower();
        if (i % 5 == 0)
          anzeige = anzeige.toUpper().replace(QStringLiteral("Ö"), QStringLiteral("ö")).replace(QStringLiteral("Ü"), QStringLiteral("ü"));
        if (i % 13 == 0)
          anzeige += QStringLiteral(" Nr. %1").arg(i);
        const QString wert = (i % 3 == 0 ? QStringLiteral("ART-%1") : QStringLiteral("art_%1")).arg(i, 5, 10, QLatin1Char('0'));
        db.Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES (?, ?, ?, ?)"),
                {kivServer::NeueId(), mandant, wert, anzeige});
      }
    });
  }

  void SetUp() override
  {
    kivTest::TAngemeldeteSuite::SetUp();
    // The lookup rows as the workspace makes them: display text, value, and the value in front
    // of the display text where the two differ.
    ERPLookupLader = [](const QString &AModul, const QString &AAnzeige, const QString &AWert) {
      TKivERPLookupZeilen r;
      TERPModulDef def;
      if (!ERPModulSuchen(AModul, def))
        return r;
      int ai = -1, wi = -1;
      for (int i = 0; i < def.Columns.size(); ++i) {
        if (def.Columns[i].Key.compare(AAnzeige, Qt::CaseInsensitive) == 0 && ai < 0)
          ai = i;
        if (def.Columns[i].Key.compare(AWert, Qt::CaseInsensitive) == 0)
          wi = i;
      }
      for (const TERPDatensatz &d : ERPDatenquelle(AModul)->Alle(-1)) {
        const QString anzeige = d.Zellen.value(ai);
        const QString wert = wi >= 0 ? d.Zellen.value(wi) : d.Id;
        const bool davor = !wert.isEmpty() && wert.compare(anzeige, Qt::CaseInsensitive) != 0;
        r << TKivERPLookupZeile{d.Id, davor ? wert + QStringLiteral("  ") + anzeige : anzeige, wert, QString()};
      }
      return r;
    };
  }
  void TearDown() override
  {
    ERPLookupLader = nullptr;
    ERPSuchDialogGeoeffnet = nullptr;
  }

  static QSet<QString> ServerTreffer(const QString &ASuche)
  {
    auto q = ERPDatenquelle(QStringLiteral("artikel"));
    q->SetzeSuche(ASuche, {QStringLiteral("description"), QStringLiteral("article_number")});
    QSet<QString> r;
    int seiten = 0;
    while (!q->AlleGeladen() && ++seiten < 1000)
      for (const TERPDatensatz &d : q->NaechsteSeite())
        r.insert(d.Id);
    return r;
  }
};

TEST_F(SuchOrakel, DialogUndVorschlaegeTreffenWieDerServer)
{
  TKivERPSuchfeld feld;
  TERPSuchfeldBindung *b = TERPSuchfeldBindung::Anbinden(&feld, QStringLiteral("artikel"), QStringLiteral("description"),
                                                         QStringLiteral("article_number"), QStringLiteral("Artikel"));
  ASSERT_EQ(b->Zeilen().size(), 5200); // six pages of the full read
  int mitTreffern = 0;
  for (const QString &s : {QStringLiteral("schr"), QStringLiteral("SCHR"), QStringLiteral("dübel"), QStringLiteral("%"),
                           QStringLiteral("_"), QStringLiteral("10%"), QStringLiteral("0%i"), QStringLiteral("a_b"),
                           QStringLiteral("l_m"), QStringLiteral("ART-0004"), QStringLiteral("art_0123"),
                           QStringLiteral("größe"), QStringLiteral("straße s"), QStringLiteral("öse"), QStringLiteral("axb"),
                           QStringLiteral("nr. 13"), QStringLiteral("xyz"), QStringLiteral("e")}) {
    SCOPED_TRACE(s.toStdString());
    const QSet<QString> server = ServerTreffer(s);
    mitTreffern += server.isEmpty() ? 0 : 1;

    TKivERPLookupZeilen vorschlaege;
    bool mehr = true;
    feld.OnVorschlaege(&feld, s, 1000000, vorschlaege, mehr);
    EXPECT_FALSE(mehr);
    QSet<QString> ids;
    for (const TKivERPLookupZeile &z : vorschlaege)
      ids.insert(z.Id);
    EXPECT_EQ(ids.size(), vorschlaege.size());
    EXPECT_EQ(ids, server);

    int gesamt = -1;
    QSet<QString> gezeigt;
    ERPSuchDialogGeoeffnet = [&](TERPSuchDialog *d) {
      gesamt = d->TrefferGesamt();
      for (int i : d->Gefiltert())
        gezeigt.insert(d->Zeilen()[i].Id);
      QTimer::singleShot(0, d, [d] { d->reject(); });
    };
    TKivERPLookupZeile g;
    bool uebernommen = true;
    // A text without hits is cleared by the dialog, which then shows every row.
    b->Dialog(&feld, s, g, uebernommen);
    EXPECT_FALSE(uebernommen);
    if (server.isEmpty()) {
      EXPECT_EQ(gesamt, 5200);
      continue;
    }
    EXPECT_EQ(gesamt, server.size());
    if (server.size() <= TERPSuchDialog::kMaxAnzeige)
      EXPECT_EQ(gezeigt, server);
    else
      EXPECT_TRUE(server.contains(gezeigt));
  }
  EXPECT_GE(mitTreffern, 15);
}

} // namespace
