// The GTIN and VAT-id check dialogs: their texts, colours and buttons for the field's offline
// check, the reading of the server's answer, and the online check through the hook (answers,
// errors, a second check). Modal runs are driven by a timer that acts on the active modal window.
#include <gtest/gtest.h>

#include "common/kivModal.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <stdexcept>

#include "connection/uERPUStIdHook.h"
#include "controls/uERPDialog.h"
#include "mask/uERPPruefDialoge.h"
#include "platform/fonts/FontAliases.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Reads the text colour from the palette as an rgba value, so it compares directly with the
// kPruefFarbe constants and the dialog need not be shown.
QRgb Farbe(const QWidget *AControl) { return AControl->palette().color(QPalette::WindowText).rgba(); }

// Fixes the shared helper to QDialog, so one action type serves both check dialogs. Call it before
// the blocking dialog call, since nothing after that call runs until the dialog closes.
void WennModal(std::function<void(QDialog *)> AAktion) { kivTest::WennModal<QDialog>(std::move(AAktion)); }

// Clicks the button whose caption equals AText exactly. If there is none, the dialog is ended with
// result -1, so the modal loop returns and the test fails on its expectations instead of hanging.
void Klicken(QDialog *ADialog, const QString &AText)
{
  for (TERPDialogKnopf *k : ADialog->findChildren<TERPDialogKnopf *>())
    if (k->text() == AText) {
      QTest::mouseClick(k, Qt::LeftButton);
      // Leaving here keeps the fallback below from overwriting the result that the clicked button
      // has just set.
      return;
    }
  ADialog->done(-1);
}

// Holds the fake server side for the dialog tests. The online hook is a global, so a test that
// sets none sees the dialog as it is without a server connection.
class PruefDialoge : public ::testing::Test {
protected:
  // The hook installed by HookAntwortet captures this fixture, which gtest destroys after the
  // test. Left in place it would dangle, and the test without a hook would find an online button.
  void TearDown() override { ERPUStIdOnlinePruefer = nullptr; }
  // A hook that answers AJson and records what it was asked.
  void HookAntwortet(const QString &AJson)
  {
    // Replaces whichever hook was set before, so a test can change the answer between two checks.
    // AJson is captured by value and outlives the caller's string.
    ERPUStIdOnlinePruefer = [this, AJson](const QString &AModul, const QString &AId, const QString &AUStId, QString &AOut) {
      FGefragt << AModul + QLatin1Char('|') + AId + QLatin1Char('|') + AUStId;
      AOut = AJson;
    };
  }
  // One entry per request in the form module|record id|VAT id, such as kunden|k1|DE123456788. An
  // empty list proves that no request went out.
  QStringList FGefragt;
};

// ---------------------------------------------------------------------------------------------
TEST(OnlineErgebnisLesen, FelderStandardwerteUndUnlesbares)
{
  // The same record is reused for every reading in this test, so a value left over from an earlier
  // answer would show up.
  TERPUStIdOnlineErgebnis e;
  // The reply also carries an unknown key, mehr, which must not disturb the reading. The \n in the
  // raw string is a JSON escape that becomes a real line break in Adresse.
  OnlineErgebnisLesen(QStringLiteral(R"({"ergebnis":"gueltig","gueltig":true,"name":"Muster <b>GmbH</b>",)"
                                     R"("adresse":"Weg 1\n12345 Ort","referenz":"WAPIAAAA","datum":"2026-12-14",)"
                                     R"("geprueft_am":"14.12.2026 10:11:12","meldung":"","anfrager":true,"mehr":[1]})"),
                      e);
  EXPECT_EQ(e.Ergebnis, u"gueltig");
  EXPECT_TRUE(e.Gueltig);
  EXPECT_EQ(e.Name, u"Muster <b>GmbH</b>");
  EXPECT_EQ(e.Adresse, u"Weg 1\n12345 Ort");
  EXPECT_EQ(e.Referenz, u"WAPIAAAA");
  EXPECT_EQ(e.Datum, u"2026-12-14");
  EXPECT_EQ(e.GeprueftAm, u"14.12.2026 10:11:12");
  EXPECT_TRUE(e.Anfrager);

  // Missing, null or mistyped keys keep their defaults; the record is emptied first.
  OnlineErgebnisLesen(QStringLiteral(R"({"ergebnis":null,"gueltig":"ja","name":7,"anfrager":1,"meldung":"m"})"), e);
  // A null ergebnis falls back to "fehler", not to an empty text, so an incomplete answer can't
  // pass as a result.
  EXPECT_EQ(e.Ergebnis, u"fehler");
  // The text "ja" is not a JSON boolean and is not converted; the same holds for the number 1 in
  // anfrager below.
  EXPECT_FALSE(e.Gueltig);
  EXPECT_TRUE(e.Name.isEmpty());
  EXPECT_TRUE(e.Referenz.isEmpty());
  EXPECT_FALSE(e.Anfrager);
  EXPECT_EQ(e.Meldung, u"m");

  // The brackets balance, so this is well-formed JSON. Inside an object with a good ergebnis it
  // must still be refused, purely because it is nested 200 arrays deep.
  const QString tief = QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'));
  const QString tiefImObjekt = QStringLiteral(R"({"ergebnis":"gueltig","x":)") + tief + QLatin1Char('}');
  // The array and the bare string are valid JSON but not objects, and the last but one text lacks
  // its closing brace. All of them must end in the same error record.
  for (const QString &kaputt : {QStringLiteral("<html>Fehler 502</html>"), QString(), QStringLiteral("[1,2]"),
                                QStringLiteral("\"gueltig\""), QStringLiteral(R"({"ergebnis":"gueltig")"), tiefImObjekt}) {
    // The trace is cut to 40 characters to keep the deeply nested case readable.
    SCOPED_TRACE(kaputt.left(40).toStdString());
    OnlineErgebnisLesen(kaputt, e);
    EXPECT_EQ(e.Ergebnis, u"fehler");
    EXPECT_EQ(e.Meldung, u"Keine lesbare Antwort des Servers.");
    EXPECT_FALSE(e.Gueltig);
  }
}

// ---------------------------------------------------------------------------------------------
TEST_F(PruefDialoge, GtinLeerGueltigUndMitVorschlag)
{
  TKivERPGtinFeld feld;
  {
    // The dialog takes its content from the field when it is built and is examined without being
    // shown. Each new field text therefore gets a dialog of its own in its own block.
    TERPGtinDialog d(&feld);
    EXPECT_EQ(d.windowTitle(), u"GTIN-Prüfung");
    EXPECT_EQ(d.size(), QSize(520, 420));
    EXPECT_EQ(d.WertLabel()->text(), u"(leer)");
    // The expected family goes through FontFamilyFor as well, so the check also holds where
    // Consolas is mapped to another font.
    EXPECT_EQ(d.WertLabel()->font().family(), FontFamilyFor(QStringLiteral("Consolas")));
    EXPECT_TRUE(d.WertLabel()->font().bold());
    EXPECT_EQ(d.Zeichen()->text(), u"✗");
    EXPECT_EQ(d.StatusText()->text(), u"Ungültig: Keine Eingabe.");
    EXPECT_EQ(Farbe(d.Zeichen()), kPruefFarbeUngueltig);
    EXPECT_EQ(Farbe(d.StatusText()), kPruefFarbeUngueltig);
    EXPECT_EQ(d.Zeilen().value(0), u"✗ Keine Eingabe.");
    EXPECT_EQ(d.KnopfUebernehmen(), nullptr);
  }
  // The check digit is right: weighting the first twelve digits 1, 3, 1, 3 and so on gives 89, and
  // 1 is missing to the next multiple of ten. The GTIN-14 form is the same number with a leading
  // zero.
  feld.SetText(QStringLiteral("4006381333931"));
  {
    TERPGtinDialog d(&feld);
    EXPECT_EQ(d.WertLabel()->text(), u"4 006381 333931");
    EXPECT_EQ(d.Zeichen()->text(), u"✓");
    EXPECT_EQ(d.StatusText()->text(), u"Gültig: GTIN-13 (EAN-13)");
    EXPECT_EQ(Farbe(d.StatusText()), kPruefFarbeGueltig);
    EXPECT_EQ(d.FormatZeile()->text(), u"Format: GTIN-13 (EAN-13)    GTIN-14: 04006381333931");
    EXPECT_TRUE(d.Zeilen().contains(u"✓ Prüfziffer 1 stimmt."_qs));
    EXPECT_EQ(d.KnopfUebernehmen(), nullptr);
    EXPECT_EQ(d.KnopfSchliessen()->ModalResult(), mrCancel);
  }
  // Only the check digit differs from the valid number, so the suggestion can replace 2 with 1 and
  // keep the other twelve digits.
  feld.SetText(QStringLiteral("4006381333932"));
  {
    TERPGtinDialog d(&feld);
    EXPECT_EQ(d.FormatZeile()->text(), u"Format: GTIN-13 (EAN-13)");
    EXPECT_EQ(d.Zeilen().first(), u"✗ Prüfziffer falsch: 2 eingegeben, 1 erwartet.");
    EXPECT_EQ(d.Zeilen().last(), u"→ Vorschlag: 4006381333931");
    ASSERT_NE(d.KnopfUebernehmen(), nullptr);
    EXPECT_EQ(d.KnopfUebernehmen()->width(), 150);
  }
  // A read-only field never offers to take the correction over.
  feld.SetBearbeitbar(false);
  {
    TERPGtinDialog d(&feld);
    EXPECT_EQ(d.Zeilen().last(), u"→ Vorschlag: 4006381333931");
    // The suggestion line stays for reading; just the button that would change the field is left
    // out.
    EXPECT_EQ(d.KnopfUebernehmen(), nullptr);
  }
}

// Runs the dialog modally twice on one field: taking the correction over returns true and changes
// the text, closing returns false and leaves it alone.
TEST_F(PruefDialoge, GtinUebernehmenSetztDieKorrekturUndMeldetOk)
{
  TKivERPGtinFeld feld;
  feld.SetText(QStringLiteral("4006381333932"));
  WennModal([](QDialog *d) { Klicken(d, QStringLiteral("Übernehmen")); });
  EXPECT_TRUE(ERPGtinDialogZeigen(&feld));
  EXPECT_EQ(feld.Text(), u"4006381333931");
  // The finding must belong to the corrected text, not to the one the dialog was opened with.
  EXPECT_TRUE(feld.Befund().Gueltig);

  WennModal([](QDialog *d) { Klicken(d, QStringLiteral("Schließen")); });
  EXPECT_FALSE(ERPGtinDialogZeigen(&feld));
  EXPECT_EQ(feld.Text(), u"4006381333931");
}

// ---------------------------------------------------------------------------------------------
TEST_F(PruefDialoge, UStIdOhneHookOhneOnlineKnopf)
{
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("DE123456788"));
  TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k1"));
  EXPECT_EQ(d.windowTitle(), u"USt-IdNr.-Prüfung");
  EXPECT_EQ(d.size(), QSize(560, 470));
  EXPECT_EQ(d.WertLabel()->text(), u"DE 123 456 788");
  EXPECT_EQ(d.StatusText()->text(), u"Formal gültig - noch nicht online geprüft");
  EXPECT_EQ(d.LandZeile()->text(), u"Land: Deutschland (DE)");
  EXPECT_EQ(d.Stand()->text(), u"Für diese Nummer liegt noch keine Online-Prüfung vor.");
  EXPECT_EQ(Farbe(d.Stand()), ERPThemePalette().TextGedaempft);
  // Without a hook the button does not exist at all, whereas a number that can't be checked online
  // gets a disabled button. Code using KnopfOnline has to allow for null.
  EXPECT_EQ(d.KnopfOnline(), nullptr);
  EXPECT_EQ(d.Zeilen().last(), u"! Online-Prüfung nicht verfügbar (keine Serververbindung).");
}

// Covers the numbers for which no online check may start: a country outside the EU, a wrong check
// digit and an unknown country prefix.
TEST_F(PruefDialoge, UStIdAusserhalbDerEuUndFormalUngueltig)
{
  // The hook has to be set for the button to exist; its answer is not used, as the empty request
  // list at the end shows.
  HookAntwortet(QStringLiteral("{}"));
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("CHE123456789"));
  {
    TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k1"));
    EXPECT_EQ(d.LandZeile()->text(), u"Land: Schweiz (CH)    kein EU-Mitgliedstaat");
    ASSERT_NE(d.KnopfOnline(), nullptr);
    EXPECT_FALSE(d.KnopfOnline()->isEnabled());
    EXPECT_EQ(d.KnopfOnline()->width(), 190);
    EXPECT_EQ(d.Zeilen().last(), u"! Für dieses Land bietet das EU-Portal keine Prüfung an.");
  }
  // German VAT ids end in a check digit, which is 8 for 12345678, so this number fails where
  // DE123456788 passes.
  feld.SetText(QStringLiteral("DE123456789"));
  {
    TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k1"));
    EXPECT_TRUE(d.StatusText()->text().startsWith(u"Formal ungültig: "_qs));
    EXPECT_EQ(Farbe(d.Zeichen()), kPruefFarbeUngueltig);
    EXPECT_FALSE(d.KnopfOnline()->isEnabled());
  }
  feld.SetText(QStringLiteral("XY123"));
  {
    TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k1"));
    EXPECT_EQ(d.LandZeile()->text(), u"Land: -");
  }
  EXPECT_TRUE(FGefragt.isEmpty());
}

// Follows one good answer all the way: request, result lines, the state written into the field,
// and the changed buttons.
TEST_F(PruefDialoge, UStIdGueltigeAntwortSchreibtDenStandInsFeld)
{
  HookAntwortet(QStringLiteral(R"({"ergebnis":"gueltig","gueltig":true,"name":"<b>Muster</b> GmbH","adresse":"Weg 1, Ort",)"
                               R"("referenz":"WAPI123","geprueft_am":"14.12.2026 10:11:12","anfrager":true})"));
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("de 123 456 788"));
  TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k1"));
  d.OnlinePruefen();
  // Compared with the field's own text rather than the typed one, because the request must carry
  // the number as the field holds it.
  EXPECT_EQ(FGefragt, QStringList{QStringLiteral("kunden|k1|") + feld.Text()});
  EXPECT_TRUE(d.OnlineGeprueft());
  EXPECT_EQ(d.Zeichen()->text(), u"✓");
  EXPECT_EQ(d.StatusText()->text(), u"Gültig laut EU-Portal (VIES)");
  EXPECT_EQ(Farbe(d.StatusText()), kPruefFarbeGueltig);
  const QStringList z = d.Zeilen();
  const int ab = z.indexOf(u"✓ Das EU-Portal bestätigt die USt-IdNr. (14.12.2026 10:11:12)"_qs);
  // Needed before the next line: with ab at 0 or -1, z[ab - 1] would read outside the list.
  ASSERT_GE(ab, 1);
  EXPECT_EQ(z[ab - 1], u"");
  // Takes everything after the result line to the end, so an additional line would fail the test
  // too.
  EXPECT_EQ(z.mid(ab + 1), (QStringList{u"   Name: <b>Muster</b> GmbH"_qs, u"   Adresse: Weg 1, Ort"_qs,
                                        u"   Referenz der qualifizierten Bestätigung: WAPI123"_qs}));
  // Name and address stay plain text.
  EXPECT_TRUE(d.Liste()->toPlainText().contains(u"<b>Muster</b> GmbH"_qs));
  // The texts may come from outside; as plain text, markup in them is displayed instead of being
  // interpreted.
  EXPECT_EQ(d.StatusText()->textFormat(), Qt::PlainText);

  EXPECT_EQ(feld.PruefErgebnis(), u"gueltig");
  EXPECT_EQ(feld.PruefReferenz(), u"WAPI123");
  // GeprueftAm is a TDateTime, so it is compared as formatted text. In this format nn stands for
  // minutes, since mm is the month.
  EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), feld.GeprueftAm()), u"14.12.2026 10:11:12");
  EXPECT_TRUE(feld.StatusGilt());
  EXPECT_EQ(d.Stand()->text(), u"Online geprüft am 14.12.2026 10:11: gültig   Referenz WAPI123");
  EXPECT_EQ(Farbe(d.Stand()), kPruefFarbeGueltig);
  EXPECT_EQ(d.KnopfOnline()->text(), u"Erneut prüfen");
  EXPECT_TRUE(d.KnopfOnline()->isEnabled());
  // Close now returns mrOk instead of mrCancel, which is how the result of the check leaves the
  // modal dialog.
  EXPECT_EQ(d.KnopfSchliessen()->ModalResult(), mrOk);
}

// Checks twice in one dialog: the list keeps both blocks, while the status, the state line and the
// field follow the latest answer.
TEST_F(PruefDialoge, UStIdUngueltigEinfacheBestaetigungUndZweiterLauf)
{
  HookAntwortet(QStringLiteral(R"({"ergebnis":"gueltig","name":"A","geprueft_am":"1.2.2026 3:04:05","anfrager":false})"));
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("DE123456788"));
  TERPUStIdDialog d(&feld, QStringLiteral("lieferanten"), QStringLiteral("l9"));
  d.OnlinePruefen();
  EXPECT_EQ(d.Zeilen().last(), u"   Einfache Bestätigung (ohne eigene USt-IdNr. des Mandanten keine Referenz).");
  const int ersteBloecke = int(d.Zeilen().size());

  // This answer has no name, address or reference, so its block is one blank line and one result
  // line, which makes the + 2 below.
  HookAntwortet(QStringLiteral(R"({"ergebnis":"ungueltig","geprueft_am":"02.01.2026 08:00:00"})"));
  d.OnlinePruefen();
  const QStringList z = d.Zeilen();
  EXPECT_EQ(z.size(), ersteBloecke + 2); // the first block stays, the second follows below it
  EXPECT_EQ(z.last(),
            u"✗ Das EU-Portal kennt diese USt-IdNr. nicht (nicht vergeben oder nicht mehr gültig). (02.01.2026 08:00:00)");
  EXPECT_EQ(d.StatusText()->text(), u"Ungültig laut EU-Portal (VIES)");
  EXPECT_EQ(Farbe(d.Zeichen()), kPruefFarbeUngueltig);
  // A number the portal rejects is still a completed check; what counts is a definite answer, not
  // a good one.
  EXPECT_TRUE(d.OnlineGeprueft());
  EXPECT_EQ(feld.PruefErgebnis(), u"ungueltig");
  EXPECT_TRUE(feld.PruefReferenz().isEmpty());
  EXPECT_EQ(d.Stand()->text(), u"Online geprüft am 02.01.2026 08:00: ungültig");
  EXPECT_EQ(Farbe(d.Stand()), kPruefFarbeUngueltig);
}

// Three ways a check can fail: an error reported by the server, an unreadable answer and an
// exception from the hook. None may leave a result in the field.
TEST_F(PruefDialoge, UStIdFehlerUnlesbaresUndAusnahmeAendernNichts)
{
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("DE123456788"));
  struct Fall {
    // Installs the hook when the case runs, not when the table is built, because the global has
    // room for one hook at a time.
    std::function<void()> Hook;
    QString Meldung;
  } faelle[] = {
      {[this] { HookAntwortet(QStringLiteral(R"({"ergebnis":"fehler","meldung":"Das EU-Portal (VIES) ist nicht erreichbar."})")); },
       QStringLiteral("Das EU-Portal (VIES) ist nicht erreichbar.")},
      {[this] { HookAntwortet(QStringLiteral("Bad Gateway")); }, QStringLiteral("Keine lesbare Antwort des Servers.")},
      {[] {
         ERPUStIdOnlinePruefer = [](const QString &, const QString &, const QString &, QString &) {
           // OnlinePruefen has to catch this, and the exception's text becomes the message shown
           // to the user.
           throw Exception(QStringLiteral("Keine Berechtigung: kunden:bearbeiten"));
         };
       },
       QStringLiteral("Keine Berechtigung: kunden:bearbeiten")},
  };
  // All cases share one field, so a result written by any of them would be noticed at the end of
  // its round.
  for (Fall &f : faelle) {
    SCOPED_TRACE(f.Meldung.toStdString());
    f.Hook();
    TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k1"));
    d.OnlinePruefen();
    EXPECT_FALSE(d.OnlineGeprueft());
    EXPECT_EQ(d.Ergebnis().Ergebnis, u"fehler");
    EXPECT_EQ(d.Zeichen()->text(), u"!");
    EXPECT_EQ(d.StatusText()->text(), u"Online-Prüfung nicht möglich");
    EXPECT_EQ(Farbe(d.StatusText()), kPruefFarbeWarnung);
    EXPECT_EQ(d.Zeilen().last(), u"! "_qs + f.Meldung);
    // The waiting line has to be taken out again on failure, not merely followed by the error.
    EXPECT_FALSE(d.Zeilen().contains(u"… Anfrage an das EU-Portal (VIES) läuft ..."_qs));
    EXPECT_EQ(d.KnopfOnline()->text(), u"Erneut prüfen");
    EXPECT_TRUE(d.KnopfOnline()->isEnabled());
    EXPECT_EQ(d.KnopfSchliessen()->ModalResult(), mrCancel);
    EXPECT_TRUE(feld.PruefErgebnis().isEmpty());
  }
}

TEST_F(PruefDialoge, UStIdUnlesbareZeitNimmtDieJetztzeit)
{
  HookAntwortet(QStringLiteral(R"({"ergebnis":"gueltig","geprueft_am":"gestern"})"));
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("DE123456788"));
  TERPUStIdDialog d(&feld, QStringLiteral("kunden"), QStringLiteral("k1"));
  // TDateTime counts in days, so 1.0 / 86400 is one second. The recorded time must lie between
  // this moment and the end of the check, with a second's tolerance on either side for rounding.
  const TDateTime vorher = Now();
  d.OnlinePruefen();
  EXPECT_GE(feld.GeprueftAm(), vorher - 1.0 / 86400);
  EXPECT_LE(feld.GeprueftAm(), Now() + 1.0 / 86400);
}

// Tests the return value and the out record together: an error returns false, a definite answer
// true, and a dialog closed without a check false.
TEST_F(PruefDialoge, UStIdDialogZeigenMeldetNurEineEindeutigeAntwort)
{
  TKivERPUStIdFeld feld;
  feld.SetText(QStringLiteral("DE123456788"));
  TERPUStIdOnlineErgebnis e;

  HookAntwortet(QStringLiteral(R"({"ergebnis":"fehler","meldung":"weg"})"));
  // The hook answers within the first click, so the check is finished before the second click
  // closes the dialog.
  WennModal([](QDialog *d) {
    Klicken(d, QStringLiteral("Online prüfen (VIES)"));
    Klicken(d, QStringLiteral("Schließen"));
  });
  EXPECT_FALSE(ERPUStIdDialogZeigen(&feld, QStringLiteral("kunden"), QStringLiteral("k1"), e));
  // The record is filled even when the call returns false, so the caller can still read the
  // reason.
  EXPECT_EQ(e.Meldung, u"weg");

  // The gueltig flag is missing here on purpose of the case: ergebnis alone decides the outcome.
  HookAntwortet(QStringLiteral(R"({"ergebnis":"gueltig","referenz":"R1","geprueft_am":"14.12.2026 10:11:12"})"));
  int ergebnis = -1;
  WennModal([&ergebnis](QDialog *d) {
    Klicken(d, QStringLiteral("Online prüfen (VIES)"));
    Klicken(d, QStringLiteral("Schließen"));
    // Read inside the action, while the dialog is certain to exist; once the call below returns,
    // the pointer must not be used.
    ergebnis = d->result();
  });
  EXPECT_TRUE(ERPUStIdDialogZeigen(&feld, QStringLiteral("kunden"), QStringLiteral("k1"), e));
  EXPECT_EQ(ergebnis, mrOk);
  EXPECT_EQ(e.Ergebnis, u"gueltig");
  EXPECT_EQ(e.Referenz, u"R1");

  // Without an online check the dialog reports nothing, however it is closed.
  WennModal([](QDialog *d) { d->reject(); });
  EXPECT_FALSE(ERPUStIdDialogZeigen(&feld, QStringLiteral("kunden"), QStringLiteral("k1"), e));
  // The record still held "gueltig" from the run before, so this shows that the call resets it
  // even when no check takes place.
  EXPECT_EQ(e.Ergebnis, u"fehler");
}

} // namespace
