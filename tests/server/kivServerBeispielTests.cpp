// The demo data of "--init --beispieldaten" beyond customers and articles: number ranges for every
// numbered module and document type, documents of the demo customers whose totals are those of
// their line items, tax codes and units, and the masks of documents and articles in the layout
// format the client reads; the same rows on every run.
#include <gtest/gtest.h>

#include "kivServer.Beispieldaten.h"
#include "kivServer.Datenbank.h"
#include "kivServerLogik.h"

#include "common/kivTestPrint.h"
#include "core/uERPNummernfelder.h"

#include <QSet>
#include <QTemporaryDir>

#include <cmath>

#include <nlohmann/json.hpp>

using namespace kivServerTest;
using json = nlohmann::json;

namespace {

// Every row of the tables the demo writes beyond customers and articles, without tenant and time
// stamps: what two runs must agree on.
QStringList DemoZeilen(TDatenbank &ADb)
{
  QStringList r;
  for (const char *modul : {"belege", "belegpositionen", "nummernkreise", "steuerschluessel", "einheiten"}) {
    const TModulSchema *m = ModulSchema(QLatin1String(modul));
    QStringList spalten{QStringLiteral("id")};
    for (const QString &s : m->EigeneSpalten)
      spalten << QStringLiteral("coalesce(%1, '')").arg(Quote(s));
    auto q = ADb.Abfrage(QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(spalten.join(QStringLiteral(" || '|' || ")), QLatin1String(modul)));
    while (q->Next())
      r << QLatin1String(modul) + QLatin1Char(':') + q->Text(0);
  }
  auto d = ADb.Abfrage(QStringLiteral("SELECT id, modul, json FROM kiv_designs ORDER BY id"));
  while (d->Next())
    r << d->Text(0) + d->Text(1) + d->Text(2);
  return r;
}

int64_t Cent(const QString &AText) { return std::llround(AText.toDouble() * 100.0); }

} // namespace

TEST_F(ServerLogik, BeispielbelegeMitPositionenKreisenUndMasken)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  const TBeispielAnzahl n = BeispieldatenAnlegen(*FDb, FInit.MandantId);
  EXPECT_EQ(n.Belege, 40);
  EXPECT_EQ(n.Masken, 2);

  // A range for every numbered module, and one for every document type.
  QSet<QString> codes;
  auto k = FDb->Abfrage(QStringLiteral("SELECT lower(code), pattern FROM nummernkreise WHERE tenant_id = ?"), {FInit.MandantId});
  while (k->Next()) {
    EXPECT_TRUE(k->Text(1).contains(QLatin1Char('N'))) << k->Text(0).toStdString();
    codes.insert(k->Text(0));
  }
  EXPECT_EQ(n.Nummernkreise, codes.size());
  for (const char *modul : {"kunden", "interessenten", "lieferanten", "mitarbeiter", "artikel", "sla_artikel", "sla_vertraege",
                            "sla_vorlagen", "kontaktadressen", "ticket", "ticket_aufgaben", "ticket_zeiten", "ticket_notizen",
                            "crm_aktivitaeten", "crm_chancen", "crm_kampagnen", "projekte", "werkauftraege", "mahnungen"}) {
    TERPNummernfeld nf;
    ASSERT_TRUE(NummernfeldSuchen(QLatin1String(modul), nf));
    EXPECT_TRUE(codes.contains(nf.Kreis)) << modul;
  }
  for (const TERPBelegArt &art : ERPBelegArten())
    EXPECT_TRUE(codes.contains(BelegKreisCode(QLatin1String(art.Schluessel)))) << art.Schluessel;

  // Offers, orders, delivery notes, invoices and credit notes of demo customers, with unique
  // numbers of their type's pattern.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT group_concat(document_type || '=' || n) FROM (SELECT document_type, count(*) n FROM belege"
                                     " GROUP BY document_type ORDER BY document_type)")),
            QStringLiteral("A=8,F=8,G=5,L=7,R=12"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(DISTINCT document_number) FROM belege")), QStringLiteral("40"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM belege b WHERE NOT EXISTS (SELECT 1 FROM kunden k WHERE"
                                     " k.customer_number = b.address_number AND k.name = b.name AND k.city = b.city)")),
            QStringLiteral("0"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM belegpositionen p WHERE NOT EXISTS (SELECT 1 FROM artikel a WHERE"
                                     " a.article_number = p.article_number AND a.description = p.description)")),
            QStringLiteral("0"));

  // Each line is quantity x price less discount; the document's net is the sum of its lines, the
  // tax 19 % of it rounded half to even, the gross their sum.
  auto b = FDb->Abfrage(QStringLiteral("SELECT id, document_number, document_type, net, tax, gross FROM belege"));
  while (b->Next()) {
    int64_t netto = 0;
    int positionen = 0;
    auto p = FDb->Abfrage(QStringLiteral("SELECT quantity, unit_price, discount, total_price, document_number, document_type, tax_percent"
                                         " FROM belegpositionen WHERE document_id = ?"),
                          {b->Text(0)});
    while (p->Next()) {
      ++positionen;
      // In hundredths of a cent, rounded to cents half to even as the line items round.
      const int64_t h = Cent(p->Text(1)) * p->Text(0).toLongLong() * (100 - p->Text(2).toLongLong());
      const int64_t zeile = h / 100 + (h % 100 > 50 || (h % 100 == 50 && (h / 100) % 2 != 0) ? 1 : 0);
      EXPECT_EQ(Cent(p->Text(3)), zeile) << b->Text(1).toStdString();
      EXPECT_EQ(p->Text(4), b->Text(1));
      EXPECT_EQ(p->Text(5), b->Text(2));
      EXPECT_EQ(p->Text(6), QStringLiteral("19"));
      netto += Cent(p->Text(3));
    }
    EXPECT_GE(positionen, 1);
    const int64_t steuer = Cent(b->Text(4));
    EXPECT_EQ(Cent(b->Text(3)), netto) << b->Text(1).toStdString();
    EXPECT_LE(std::llabs(steuer * 100 - netto * 19), 50) << b->Text(1).toStdString();
    EXPECT_EQ(Cent(b->Text(5)), netto + steuer) << b->Text(1).toStdString();
  }

  // The masks come from the design service as the client asks for them: layout version 6, and
  // the document's carries the header band, the address, the line items of its positions and the
  // totals.
  for (const char *modul : {"belege", "artikel"}) {
    const json d = json::parse(Text(QStringLiteral("a"), "DesignService", "GetDesign", {S("AModulId", QLatin1String(modul))}).toStdString());
    EXPECT_EQ(d.value("version", 0), 6) << modul;
    ASSERT_TRUE(d["fields"].is_array()) << modul;
    QSet<QString> felder, arten;
    for (const json &f : d["fields"]) {
      EXPECT_EQ(f.size(), 67u) << modul << " " << f.value("key", "");
      felder.insert(QString::fromStdString(f.value("field", "")));
      arten.insert(QString::fromStdString(f.value("ct", "")));
    }
    EXPECT_TRUE(arten.contains(QStringLiteral("kopfzeile"))) << modul;
    if (QLatin1String(modul) == QLatin1String("belege")) {
      EXPECT_TRUE(arten.contains(QStringLiteral("positionen")));
      for (const char *feld : {"document_number", "document_date", "name", "street", "zip", "city", "net", "tax", "gross"})
        EXPECT_TRUE(felder.contains(QLatin1String(feld))) << feld;
      for (const json &f : d["fields"])
        if (f["ct"] == "positionen") {
          EXPECT_EQ(f["gridmodul"], "belegpositionen");
          EXPECT_EQ(f["gridparent"], "document_id");
        }
    }
  }

  // The same rows on every run.
  QTemporaryDir zweiter;
  TDatenbank db2(zweiter.path() + QStringLiteral("/z.db"));
  const TInitErgebnis init2 = DatenbankInitialisieren(db2, QStringLiteral("admin"), QStringLiteral("pw-zwei"));
  BeispieldatenAnlegen(db2, init2.MandantId);
  QStringList a = DemoZeilen(*FDb), b2 = DemoZeilen(db2);
  EXPECT_EQ(a.size(), b2.size());
  EXPECT_EQ(a, b2);
}

