// The campaign target-group dialog: lenient loading, the four checks in their order, the text
// written (ASCII, empty members left out, dates as yyyy-mm-dd), cancelling, and the dialog.
#include <gtest/gtest.h>

#include "CrmAnsichtTestHilfe.h"
#include "common/kivAbbrechen.h"

#include "crm/uERPCrmZielgruppe.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace kivCrmTest;

namespace {

// Covers the way of a target group from its stored JSON text into TERPCrmZielgruppeFelder, through
// the checks and back into text, first with the plain functions and then through the dialog.
// ERPCrmZielgruppeAntwort plays the user: it gets the finished dialog, works its fields and
// returns the result with which ERPCrmZielgruppeBearbeiten goes on. Messages are collected through
// ERPDialogProtokoll.
TEST(CrmZielgruppe, LadenNachsichtig)
{
  // Empty text, broken JSON and valid JSON that is not an object all end in the defaults:
  // customers only, every other field blank.
  for (const char *leer : {"", "   ", "kein json", "[1,2]", "17"}) {
    const TERPCrmZielgruppeFelder f = ERPCrmZielgruppeLaden(QLatin1String(leer));
    EXPECT_TRUE(f.Kunden && !f.Interessenten && !f.Lieferanten) << leer;
    EXPECT_TRUE(f.PlzVon.isEmpty()) << leer;
  }
  // Small letters count as partner types, a number becomes text, null becomes empty and an ISO
  // date takes the German form. An amount that is no number is kept as it stands, so the user can
  // see and correct it.
  TERPCrmZielgruppeFelder f = ERPCrmZielgruppeLaden(QStringLiteral(R"({"partnerart":"il","plz_von":12345,"land":null,"umsatz_seit":"2024-02-01","umsatz_unter":"abc"})"));
  EXPECT_FALSE(f.Kunden);
  EXPECT_TRUE(f.Interessenten);
  EXPECT_TRUE(f.Lieferanten);
  EXPECT_EQ(f.PlzVon, QStringLiteral("12345"));
  EXPECT_EQ(f.Land, QString());
  EXPECT_EQ(f.UmsatzSeit, QStringLiteral("01.02.2024"));
  EXPECT_EQ(f.UmsatzUnter, QStringLiteral("abc"));
  f = ERPCrmZielgruppeLaden(QStringLiteral(R"({"umsatz_seit":"irgendwann"})"));
  EXPECT_EQ(f.UmsatzSeit, QStringLiteral("irgendwann"));
}

TEST(CrmZielgruppe, PruefungenUndText)
{
  TERPCrmZielgruppeFelder f;
  EXPECT_EQ(ERPCrmZielgruppePruefen(f), QStringLiteral("Bitte mindestens eine Partnerart wählen."));
  f.Kunden = true;
  // The checks in their order: the date before the amount before the days.
  f.UmsatzSeit = QStringLiteral("32.01.2024");
  f.UmsatzUnter = QStringLiteral("x");
  f.KeinKontakt = QStringLiteral("-3");
  EXPECT_EQ(ERPCrmZielgruppePruefen(f), QStringLiteral("Das Datum \"Umsatz seit\" ist nicht lesbar (TT.MM.JJJJ)."));
  f.UmsatzSeit = QStringLiteral("01.02.2024");
  EXPECT_EQ(ERPCrmZielgruppePruefen(f), QStringLiteral("Der Betrag \"unter\" ist keine Zahl."));
  // A thousands separator is refused, while a decimal comma and surrounding spaces pass.
  f.UmsatzUnter = QStringLiteral("1.500,50");
  EXPECT_EQ(ERPCrmZielgruppePruefen(f), QStringLiteral("Der Betrag \"unter\" ist keine Zahl."));
  f.UmsatzUnter = QStringLiteral(" 1500,50 ");
  EXPECT_EQ(ERPCrmZielgruppePruefen(f), QStringLiteral("\"Kein Kontakt seit\" erwartet eine Anzahl Tage."));
  // Zero days is a valid number. An empty result means that every check has passed.
  f.KeinKontakt = QStringLiteral("0");
  EXPECT_EQ(ERPCrmZielgruppePruefen(f), QString());
  f.Lieferanten = true;
  f.Land = QStringLiteral(" de ");
  f.Kundengruppe = QStringLiteral("Groß");
  EXPECT_EQ(ERPCrmZielgruppeText(f),
            QStringLiteral(R"({"partnerart":"KL","land":"DE","kundengruppe":"Gro\u00DF","kein_kontakt_tage":"0","umsatz_seit":"2024-02-01","umsatz_unter":"1500.50"})"));
  // Shown again as it was typed.
  const TERPCrmZielgruppeFelder zurueck = ERPCrmZielgruppeLaden(ERPCrmZielgruppeText(f));
  // The date returns to the German form, while amount and country keep their stored form.
  EXPECT_EQ(zurueck.UmsatzSeit, QStringLiteral("01.02.2024"));
  EXPECT_EQ(zurueck.UmsatzUnter, QStringLiteral("1500.50"));
  EXPECT_EQ(zurueck.Land, QStringLiteral("DE"));
  // An ISO date is read as well; every member except "partnerart" stays out when empty.
  TERPCrmZielgruppeFelder n;
  n.Interessenten = true;
  n.UmsatzSeit = QStringLiteral("2024-03-05");
  EXPECT_EQ(ERPCrmZielgruppeText(n), QStringLiteral(R"({"partnerart":"I","umsatz_seit":"2024-03-05"})"));
}

TEST(CrmZielgruppe, DialogUebernehmenUndAbbrechen)
{
  TAnsichtSicherung sicherung;
  // The replacement handlers capture locals of this test, so the previous one is put back at the
  // end.
  const auto antwort = ERPCrmZielgruppeAntwort;
  QStringList boxen;
  ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) { boxen << AArt + "|" + ATitel + "|" + AText; };
  // Cancel leaves the text alone.
  QString def = QStringLiteral(R"({"partnerart":"k","plz_von":"20000"})");
  ERPCrmZielgruppeAntwort = [](TERPCrmZielgruppeDialog &D) {
    EXPECT_EQ(D.size(), QSize(620, 520));
    EXPECT_EQ(D.windowTitle(), QStringLiteral("Zielgruppe der Kampagne"));
    EXPECT_EQ(D.FPlzVon->text(), QStringLiteral("20000"));
    // Changed before the rejection, to prove that an edited field does not reach def.
    D.FPlzVon->setText(QStringLiteral("99999"));
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(ERPCrmZielgruppeBearbeiten(def));
  EXPECT_EQ(def, QStringLiteral(R"({"partnerart":"k","plz_von":"20000"})"));
  // "Übernehmen" with no type ticked keeps the dialog open with the message; then it closes.
  ERPCrmZielgruppeAntwort = [&](TERPCrmZielgruppeDialog &D) {
    // The stored "k" has ticked the customers; without them no type is left and the check fails.
    D.FKunden->setChecked(false);
    D.Uebernehmen();
    // QDialog starts with the result Rejected, so this shows that the failed check did not accept
    // the dialog.
    EXPECT_EQ(D.result(), int(QDialog::Rejected));
    D.FInteressenten->setChecked(true);
    D.FLand->setText(QStringLiteral("at"));
    D.FUmsatzSeit->setText(QStringLiteral("01.02.2024"));
    D.show();
    EXPECT_TRUE(AnsichtBild(&D, QStringLiteral("zielgruppe_dialog.png")));
    D.Uebernehmen();
    return D.result();
  };
  EXPECT_TRUE(ERPCrmZielgruppeBearbeiten(def));
  // The postal code was not touched and comes through from the old text.
  EXPECT_EQ(def, QStringLiteral(R"({"partnerart":"I","plz_von":"20000","land":"AT","umsatz_seit":"2024-02-01"})"));
  // Only the failed attempt gives a message; neither cancelling nor the valid input adds one.
  ASSERT_EQ(boxen.size(), 1);
  EXPECT_EQ(boxen[0], QStringLiteral("info|Zielgruppe der Kampagne|Bitte mindestens eine Partnerart wählen."));
  ERPCrmZielgruppeAntwort = antwort;
}

} // namespace

namespace {

TEST(CrmZielgruppe, AbbrechenEscapeUndSchliessen)
{
  // The helper gets a factory in place of a dialog, so it can create the instances it needs
  // itself.
  kivTest::AbbrechenPruefen([] { return new TERPCrmZielgruppeDialog(nullptr); }, QStringLiteral("Abbrechen"));
}

} // namespace
