// The partner choice: its rows from the lookup hook and the contact table, the five-minute cache
// on the injected clock, and reading the chosen row through the real search dialog.
#include <gtest/gtest.h>

#include <QTimer>

#include "CrmTestHilfe.h"
#include "controls/kivERP.Grid.h"
#include "crm/uERPCrmPartnerWahl.h"
#include "mask/uERPSuchDialog.h"

using namespace kivCrmTest;

// Replaces the clock, the login state, the contact table and the partner lookup with hooks, so the
// rows can be checked without a server. A load asks the lookup once per partner kind and reads the
// contact table once; the two counters tell a fresh load from a cached one. The contacts are
// chosen so that some yield a row and others are dropped for a missing field. The later tests take
// a chosen row apart again, first directly and then through the modal dialog, which a zero timer
// operates from inside its own event loop.
struct TPartnerWahlFixture : ::testing::Test {
  // Declared first, so it is constructed before the members the hooks use and destroyed after
  // them.
  THookSicherung Sicherung;
  std::shared_ptr<TSpeicherQuelle> Kontakte = std::make_shared<TSpeicherQuelle>(QStringLiteral("kontaktadressen"));
  // In milliseconds; the clock hook reads it on each call, so a test moves time by adding to it.
  int64_t Uhr = 1000;
  int HookAufrufe = 0;
  QStringList Module;

  void SetUp() override
  {
    ERPCrmTickHook = [this] { return Uhr; };
    ERPCrmAngemeldetHook = [] { return true; };
    ERPCrmQuelleHook = [this](const QString &) { return Kontakte; };
    ERPKontextLookupLader = [this](const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                   const QStringList &AKontext) {
      // Counted before the supplier branch throws, so a full load always adds three.
      ++HookAufrufe;
      Module << AModul + QLatin1Char(':') + AAnzeige + QLatin1Char(':') + AWert + QLatin1Char(':') + AKontext.join(',');
      TKivERPLookupZeilen z;
      if (AKontext.value(0) == QLatin1String("K"))
        z << TKivERPLookupZeile{QStringLiteral("k1"), QStringLiteral("Muster GmbH"), QStringLiteral("10001"), QString()};
      if (AKontext.value(0) == QLatin1String("I"))
        z << TKivERPLookupZeile{QStringLiteral("i1"), QStringLiteral("Neu AG"), QStringLiteral("20001"),
                                QStringLiteral("Neu Aktiengesellschaft")};
      // One kind that fails must not cost the rows of the others; it also leaves supplier 70007
      // without a name.
      if (AKontext.value(0) == QLatin1String("L"))
        throw std::runtime_error("kein Zugriff");
      return z;
    };
    Kontakte->Zeile(QStringLiteral("c1"), {{QStringLiteral("number"), QStringLiteral("501")},
                                           {QStringLiteral("customer_number"), QStringLiteral("10001")},
                                           {QStringLiteral("prospect_number"), QStringLiteral("20001")},
                                           {QStringLiteral("name"), QStringLiteral("Meier")},
                                           {QStringLiteral("first_name"), QStringLiteral("Anna")}});
    Kontakte->Zeile(QStringLiteral("c2"), {{QStringLiteral("number"), QStringLiteral("502")},
                                           {QStringLiteral("supplier_number"), QStringLiteral("70007")},
                                           {QStringLiteral("first_name"), QStringLiteral(" Bernd ")}});
    // No contact number, so no row.
    Kontakte->Zeile(QStringLiteral("c3"), {{QStringLiteral("customer_number"), QStringLiteral("10001")},
                                           {QStringLiteral("name"), QStringLiteral("ohne Nummer")}});
    // No partner number of any kind, so no row.
    Kontakte->Zeile(QStringLiteral("c4"), {{QStringLiteral("number"), QStringLiteral("504")},
                                           {QStringLiteral("name"), QStringLiteral("ohne Partner")}});
    // Has a contact number and a partner but neither name nor first name, so it is dropped too.
    Kontakte->Zeile(QStringLiteral("c5"), {{QStringLiteral("number"), QStringLiteral("505")},
                                           {QStringLiteral("prospect_number"), QStringLiteral("20001")}});
  }
};

TEST_F(TPartnerWahlFixture, ZeilenAusPartnernUndKontakten)
{
  const TKivERPLookupZeilen z = ERPCrmPartnerZeilen(false);
  EXPECT_EQ(Module, (QStringList{"kunden:company:customer_number:K", "interessenten:company:prospect_number:I",
                                 "lieferanten:company:supplier_number:L"}));
  EXPECT_EQ(Kontakte->LetztesMax, 20000);
  // Two partners plus c1 and c2.
  ASSERT_EQ(z.size(), 4);
  // The lookup gave no fourth field here, so the display name fills in; the prospect below has one
  // and keeps it.
  EXPECT_EQ(z[0], (TKivERPLookupZeile{"k1", "Muster GmbH  [Kunde]", "K|10001", "Muster GmbH"}));
  EXPECT_EQ(z[1], (TKivERPLookupZeile{"i1", "Neu AG  [Interessent]", "I|20001", "Neu Aktiengesellschaft"}));
  // A contact with a customer and a prospect number belongs to the customer.
  EXPECT_EQ(z[2], (TKivERPLookupZeile{"c1", "Meier, Anna  →  Muster GmbH  [Kunde]", "K|10001|501", "Muster GmbH"}));
  // Only a first name: no leading comma; a partner not among the rows: the bare number.
  EXPECT_EQ(z[3], (TKivERPLookupZeile{"c2", "Bernd  →  70007  [Lieferant]", "L|70007|502", "70007"}));
}

TEST_F(TPartnerWahlFixture, FuenfMinutenCacheAufDerInjiziertenUhr)
{
  ERPCrmPartnerZeilen(false);
  EXPECT_EQ(HookAufrufe, 3);
  EXPECT_EQ(Kontakte->Lesungen, 1);
  // The rows were loaded at 1000, so their age is now 299999 and they still count as fresh.
  Uhr += 299999;
  ERPCrmPartnerZeilen(false);
  EXPECT_EQ(Kontakte->Lesungen, 1);
  // At an age of exactly 300000 the cache has expired.
  Uhr += 1;
  ERPCrmPartnerZeilen(false);
  EXPECT_EQ(Kontakte->Lesungen, 2);
  // True bypasses the cache, although the last load took place at this same clock time.
  ERPCrmPartnerZeilen(true);
  EXPECT_EQ(Kontakte->Lesungen, 3);
  // Three loads of three lookups each; the cached call added none.
  EXPECT_EQ(HookAufrufe, 9);
}

TEST_F(TPartnerWahlFixture, OfflineNurKontakteUndUnlesbareTabelleGibtNichts)
{
  ERPCrmAngemeldetHook = [] { return false; };
  TKivERPLookupZeilen z = ERPCrmPartnerZeilen(true);
  EXPECT_EQ(HookAufrufe, 0);
  ASSERT_EQ(z.size(), 2);
  // Without partner rows the number stands in for the partner's name.
  EXPECT_EQ(z[0].Zusatz, QStringLiteral("10001"));
  Kontakte->Fehler = true;
  // Forced, so that the two rows just loaded cannot answer for the unreadable table.
  EXPECT_TRUE(ERPCrmPartnerZeilen(true).isEmpty());
}

TEST_F(TPartnerWahlFixture, GewaehlteZeileLesen)
{
  QString typ, nummer, kontakt, name;
  // The third field holds type, number and contact; the parts are trimmed and the type is put in
  // upper case.
  EXPECT_TRUE(ERPCrmPartnerWahlLesen({"c1", "", " k | 10001 | 501 ", "Muster GmbH"}, typ, nummer, kontakt, name));
  EXPECT_EQ(QStringList({typ, nummer, kontakt, name}), (QStringList{"K", "10001", "501", "Muster GmbH"}));
  EXPECT_TRUE(ERPCrmPartnerWahlLesen({"", "", "I|20001", ""}, typ, nummer, kontakt, name));
  // The missing third part clears the 501 of the call before, and the empty name falls back to the
  // number.
  EXPECT_EQ(QStringList({typ, nummer, kontakt, name}), (QStringList{"I", "20001", "", "20001"}));
  // A blank number is refused just like a missing one.
  EXPECT_FALSE(ERPCrmPartnerWahlLesen({"", "", "K| ", "x"}, typ, nummer, kontakt, name));
  EXPECT_FALSE(ERPCrmPartnerWahlLesen({"", "", "K", "x"}, typ, nummer, kontakt, name));
  // The values of the last successful call must not survive a refusal.
  EXPECT_TRUE(typ.isEmpty() && nummer.isEmpty() && name.isEmpty());
}

// Through the real search dialog: the reload button fetches again, and a contact comes back with
// its partner and contact number.
TEST_F(TPartnerWahlFixture, WaehlenImSuchdialog)
{
  const auto vorher = ERPSuchDialogGeoeffnet;
  int lesungenNachNeuLaden = 0;
  QString titel;
  ERPSuchDialogGeoeffnet = [&](TERPSuchDialog *d) {
    titel = d->windowTitle();
    // The call that opens the dialog blocks until it closes, so the work is queued to run inside
    // it. The pointer is captured by value because the outer lambda has returned by then.
    QTimer::singleShot(0, d, [&, d] {
      ASSERT_NE(d->BtnVerwalten(), nullptr);
      d->VerwaltenKlick();
      lesungenNachNeuLaden = Kontakte->Lesungen;
      // Grid rows follow the filtered list, whose entries are indexes into all rows, so the row to
      // select is i and not the index found there.
      for (int i = 0; i < d->Gefiltert().size(); ++i)
        if (d->Zeilen()[d->Gefiltert()[i]].Id == QLatin1String("c1")) {
          d->Grid()->selectRow(i);
          d->Uebernehmen();
          return;
        }
      // If c1 is missing, the dialog still has to close, or the test would hang.
      d->reject();
    });
  };
  // Starts with a stale value to show that the choice overwrites it.
  QString typ = QStringLiteral("alt"), nummer, kontakt, name;
  const bool ok = ERPCrmPartnerWaehlen(QStringLiteral("Partner zuordnen"), QString(), typ, nummer, kontakt, name);
  ERPSuchDialogGeoeffnet = vorher;
  EXPECT_TRUE(ok);
  EXPECT_TRUE(titel.contains(QStringLiteral("Partner zuordnen"))) << titel.toStdString();
  // One read on opening and one for the reload button.
  EXPECT_EQ(lesungenNachNeuLaden, 2);
  EXPECT_EQ(QStringList({typ, nummer, kontakt, name}), (QStringList{"K", "10001", "501", "Muster GmbH"}));

  // Cancelled: false and the outputs cleared.
  ERPSuchDialogGeoeffnet = [](TERPSuchDialog *d) { QTimer::singleShot(0, d, [d] { d->reject(); }); };
  // The outputs still hold the earlier choice, so finding them empty afterwards proves that they
  // were cleared.
  EXPECT_FALSE(ERPCrmPartnerWaehlen(QStringLiteral("x"), QString(), typ, nummer, kontakt, name));
  ERPSuchDialogGeoeffnet = vorher;
  EXPECT_TRUE(typ.isEmpty() && nummer.isEmpty() && kontakt.isEmpty() && name.isEmpty());
}
