// The small input controls and the GTIN and VAT-id fields as widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "controls/kivERP.Belegausgabe.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.GtinFeld.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "controls/kivERP.UStIdFeld.h"
#include "platform/gui/ClassRegistry.h"

namespace {

// The rights check, the translator and the theme palette are set process-wide. TearDown puts them
// back after each test, so a lambda or colour set by one test does not reach the next; a test that
// changes one of them has to use this fixture.
class Eingabefelder : public ::testing::Test {
protected:
  void TearDown() override
  {
    ERPRechtPruefer = nullptr;
    ERPSchluesselUebersetzer = nullptr;
    ERPSetzeThemePalette(TKivERPThemePalette());
  }
};

// Delivers the focus loss directly and synchronously, so the field has finished its leave handling
// when this returns. The field need not hold the focus or be shown.
void VerlassenEingabefelder(QWidget *AEdit)
{
  QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(AEdit, &e);
}

TEST_F(Eingabefelder, EditUebersetztDenPrompt)
{
  TKivERPEdit e;
  e.setPlaceholderText(u"Firmenname"_qs);
  e.ERPAnwenden();  // no key: the prompt stays
  EXPECT_EQ(e.placeholderText(), u"Firmenname");

  // The translator gets the key and the current prompt as default. Handing the default back for an
  // unknown key is what keeps "Firmenname" in the next step.
  ERPSchluesselUebersetzer = [](const QString &ASchluessel, const QString &ADefault) {
    return ASchluessel == u"partner.name" ? u"Name of company"_qs : ADefault;
  };
  e.SetERPUebersetzung(u"partner.ort"_qs);  // a key without server text keeps the prompt
  e.ERPAnwenden();
  EXPECT_EQ(e.placeholderText(), u"Firmenname");
  e.SetERPUebersetzung(u"partner.name"_qs);
  e.ERPAnwenden();
  EXPECT_EQ(e.placeholderText(), u"Name of company");
  EXPECT_EQ(e.ERPGetUebersetzung(), u"partner.name");
}

TEST_F(Eingabefelder, RechteModi)
{
  // Only partner:bearbeiten is granted, so partner:loeschen below stands for a right the user
  // lacks.
  ERPRechtPruefer = [](const QString &ARecht) { return ARecht == u"partner:bearbeiten"; };
  QWidget fenster;
  auto *e = new TKivERPEdit(&fenster);
  auto *c = new TKivERPComboBox(&fenster);
  // isVisible() is true only when the parents are shown too. Without this the check for a hidden
  // control would pass for the wrong reason.
  fenster.show();
  for (IKivERPControl *ctl : std::initializer_list<IKivERPControl *>{e, c}) {
    // The interface pointer is cast across to the QWidget of the same object, so w and ctl are two
    // views of one control.
    QWidget *w = dynamic_cast<QWidget *>(ctl);
    auto setze = [ctl](const QString &R, TKivERPRechteModus M) {
      if (auto *ed = dynamic_cast<TKivERPEdit *>(ctl)) {
        ed->SetERPRecht(R);
        ed->SetERPRechteModus(M);
      } else if (auto *cb = dynamic_cast<TKivERPComboBox *>(ctl)) {
        cb->SetERPRecht(R);
        cb->SetERPRechteModus(M);
      }
    };
    setze(u"partner:loeschen"_qs, TKivERPRechteModus::rmVerbergen);
    ctl->ERPAnwenden();
    EXPECT_FALSE(w->isVisible());
    // Hiding must leave the enabled state alone.
    EXPECT_TRUE(w->isEnabled());
    setze(u"partner:loeschen"_qs, TKivERPRechteModus::rmDeaktivieren);
    ctl->ERPAnwenden();
    // Changing the mode has to undo the effect of the old one: the control hidden above comes back
    // and is disabled instead.
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isEnabled());
    setze(u"partner:bearbeiten"_qs, TKivERPRechteModus::rmDeaktivieren);
    ctl->ERPAnwenden();
    EXPECT_TRUE(w->isEnabled());
    // An empty right means no restriction, so the control shows even in the hiding mode.
    setze(QString(), TKivERPRechteModus::rmVerbergen);
    ctl->ERPAnwenden();
    EXPECT_TRUE(w->isVisible());
  }
  EXPECT_EQ(TKivERPEdit().ERPRechteModus(), TKivERPRechteModus::rmDeaktivieren);
}

TEST_F(Eingabefelder, ComboBoxMitSchluesseln)
{
  TKivERPComboBox c;
  c.EintragHinzufuegen(u"1"_qs, u"Druck"_qs);
  c.EintragHinzufuegen(u"pdf"_qs, u"PDF per E-Mail"_qs);
  // Keys are found regardless of case: "PDF" matches the entry stored as "pdf" at index 1.
  EXPECT_EQ(c.SchluesselIndex(u"PDF"_qs), 1);
  EXPECT_EQ(c.SchluesselIndex(u"x"_qs), -1);
  c.setCurrentIndex(1);
  EXPECT_EQ(c.GewaehlterSchluessel(), u"pdf");
  // An index past the two entries gives an empty key.
  EXPECT_EQ(c.Schluessel(7), QString());
  int gewaehlt = 0;
  // QComboBox emits activated only for a choice made by the user, while setCurrentIndex emits
  // other signals.
  QObject::connect(&c, &QComboBox::activated, [&gewaehlt] { ++gewaehlt; });
  c.setCurrentIndex(0);  // a program write is no user choice
  EXPECT_EQ(gewaehlt, 0);
}

TEST_F(Eingabefelder, FlachKnopfMaltInDerPalette)
{
  TKivERPThemePalette p;
  p.Inhalt = 0xFF102030;
  p.Rahmen = 0xFFE0C0A0;
  ERPSetzeThemePalette(p);
  TKivERPFlachKnopf k(u"..."_qs);
  k.resize(40, 24);
  const QImage bild = k.grab().toImage();
  // Two different colours tell the frame from the filling: (0, 0) and (39, 23) are opposite
  // corners of the 40 x 24 button, (2, 2) lies just inside the frame and clear of the centred
  // dots.
  EXPECT_EQ(bild.pixel(0, 0), 0xFFE0C0A0u);
  EXPECT_EQ(bild.pixel(39, 23), 0xFFE0C0A0u);
  EXPECT_EQ(bild.pixel(2, 2), 0xFF102030u);
  // A theme change shows at the next painting without any call.
  p.Inhalt = 0xFF00FF00;
  ERPSetzeThemePalette(p);
  EXPECT_EQ(k.grab().toImage().pixel(2, 2), 0xFF00FF00u);
}

TEST_F(Eingabefelder, GtinFeldStatusUndWert)
{
  TKivERPGtinFeld g;
  EXPECT_EQ(g.size(), QSize(220, 24));
  int wert = 0;
  QList<TKivERPGtinBefund> gepruefte;
  g.OnWertGeaendert = [&wert](QObject *) { ++wert; };
  g.OnPruefen = [&gepruefte](QObject *, const TKivERPGtinBefund &B) { gepruefte << B; };
  EXPECT_EQ(g.Button()->text(), u"...");
  EXPECT_EQ(g.Button()->toolTip(), u"GTIN prüfen (F4)");

  g.SetText(u"4006381333931"_qs);  // a program write: status, no event
  EXPECT_EQ(g.Button()->text(), u"✓");
  EXPECT_EQ(g.Button()->toolTip(), u"GTIN-13 (EAN-13) - gültig (F4: Details)");
  EXPECT_EQ(wert, 0);

  // Replaces the last digit. With weights 1 and 3 in turn, 400638133393 sums to 89, so 1 is needed
  // to reach 90 and the typed 2 is wrong.
  QTest::keyClick(g.Edit(), Qt::Key_Backspace);
  QTest::keyClicks(g.Edit(), u"2"_qs);
  EXPECT_EQ(g.Button()->text(), u"!");
  EXPECT_EQ(g.Button()->toolTip(), u"Prüfziffer falsch: 2 eingegeben, 1 erwartet.");
  // The button follows each key press, but the change is reported only on leaving the field.
  VerlassenEingabefelder(g.Edit());
  EXPECT_EQ(wert, 1);

  // Leaving removes separators, shows the cleaned text and reports once.
  g.Edit()->selectAll();
  QTest::keyClicks(g.Edit(), u" 4006-3813 3393.1"_qs);
  VerlassenEingabefelder(g.Edit());
  EXPECT_EQ(g.Text(), u"4006381333931");
  EXPECT_EQ(g.Button()->text(), u"✓");
  EXPECT_EQ(wert, 2);
  VerlassenEingabefelder(g.Edit());
  EXPECT_EQ(wert, 2);

  // F4 and the button run the check; a read-only field can still be inspected.
  g.SetBearbeitbar(false);
  QTest::keyClick(g.Edit(), Qt::Key_F4);
  g.Button()->click();
  // Stops here if a check is missing, because the next line reads the first finding.
  ASSERT_EQ(gepruefte.size(), 2);
  EXPECT_EQ(gepruefte[0].Eingabe, u"4006381333931");
  EXPECT_TRUE(g.Button()->isEnabled());

  // Blanks alone count as empty, so the button goes back to its neutral dots.
  g.SetText(u"  "_qs);
  EXPECT_EQ(g.Button()->text(), u"...");
}

TEST_F(Eingabefelder, UStIdFeldZeigtDenOnlineStatus)
{
  TKivERPUStIdFeld u;
  // The field must be shown, otherwise the status label could never be visible in the checks
  // below.
  u.show();
  int wert = 0, pruefen = 0;
  u.OnWertGeaendert = [&wert](QObject *) { ++wert; };
  u.OnPruefen = [&pruefen](QObject *) { ++pruefen; };
  EXPECT_EQ(u.Button()->text(), u"...");
  EXPECT_FALSE(u.StatusLabel()->isVisible());

  // By the ISO 7064 MOD 11,10 scheme 12345678 takes the check digit 8, so this number is formally
  // right and the 9 typed below is not.
  u.SetText(u"DE123456788"_qs);
  EXPECT_EQ(u.Button()->text(), u"?");
  EXPECT_EQ(u.Button()->toolTip(), u"formal richtig, noch nicht online geprüft (F4: prüfen)");
  QTest::keyClick(u.Edit(), Qt::Key_Backspace);
  QTest::keyClicks(u.Edit(), u"9"_qs);  // a wrong German check digit
  EXPECT_EQ(u.Button()->text(), u"!");
  EXPECT_EQ(u.Button()->toolTip(), u"Prüfziffer falsch: die Nummer ist so nicht vergeben.");

  // Greece has no check digit: a changed digit stays formally valid.
  u.SetText(u"EL123456789"_qs);
  EXPECT_EQ(wert, 0);
  // The result is stored trimmed and in lower case and the reference trimmed. It belongs to the
  // number in the field at this moment.
  u.StatusSetzen(u"Gueltig "_qs, EncodeDate(2024, 3, 5), u" REF-1 "_qs);
  EXPECT_EQ(u.PruefErgebnis(), u"gueltig");
  EXPECT_EQ(u.PruefReferenz(), u"REF-1");
  EXPECT_TRUE(u.StatusGilt());
  EXPECT_EQ(u.Button()->text(), u"✓");
  EXPECT_EQ(u.Button()->toolTip(), u"Online bestätigt am 05.03.2024 (F4: Details)");
  EXPECT_TRUE(u.StatusLabel()->isVisible());
  EXPECT_EQ(u.StatusLabel()->width(), 78);
  EXPECT_EQ(u.StatusLabel()->text(), u"✓ 05.03.2024");
  EXPECT_EQ(u.StatusLabel()->toolTip(), u.Button()->toolTip());

  // Changing one digit: the result no longer applies; restoring it brings it back.
  QTest::keyClick(u.Edit(), Qt::Key_Backspace);
  QTest::keyClicks(u.Edit(), u"0"_qs);
  // Every edit compares the field with the number the result was set for, without waiting for the
  // field to be left; EL123456780 is a different number.
  EXPECT_FALSE(u.StatusGilt());
  EXPECT_EQ(u.Button()->text(), u"?");
  EXPECT_FALSE(u.StatusLabel()->isVisible());
  QTest::keyClick(u.Edit(), Qt::Key_Backspace);
  QTest::keyClicks(u.Edit(), u"9"_qs);
  EXPECT_EQ(u.Button()->text(), u"✓");
  // Another way of writing the same number still matches.
  u.Edit()->selectAll();
  QTest::keyClicks(u.Edit(), u"gr 123.456-789"_qs);
  // Case and separators are ignored and GR counts as EL, so the result applies already while
  // typing. Leaving then rewrites the text in the normal form.
  EXPECT_TRUE(u.StatusGilt());
  VerlassenEingabefelder(u.Edit());
  EXPECT_EQ(u.Text(), u"EL123456789");
  EXPECT_EQ(wert, 0);  // the same value as last reported

  u.StatusSetzen(u"UNGUELTIG"_qs, EncodeDate(2024, 3, 6), QString());
  EXPECT_EQ(u.Button()->text(), u"✗");
  EXPECT_EQ(u.StatusLabel()->text(), u"✗ 06.03.2024");
  // Only the label is switched off; the button still carries the result.
  u.SetStatusAnzeigen(false);
  EXPECT_FALSE(u.StatusLabel()->isVisible());
  EXPECT_EQ(u.Button()->text(), u"✗");

  // Any other result counts as none.
  u.StatusSetzen(u"fehler"_qs, 0, QString());
  // The number itself is still formally right, so the button falls back to "?" and not to "!".
  EXPECT_EQ(u.Button()->text(), u"?");

  u.Edit()->selectAll();
  QTest::keyClicks(u.Edit(), u"CHE-123.456.789 MWST"_qs);
  EXPECT_EQ(u.Button()->toolTip(), u"formal richtig; kein EU-Land, keine Online-Prüfung");
  VerlassenEingabefelder(u.Edit());
  EXPECT_EQ(u.Text(), u"CHE123456789MWST");
  // The first report in this test: the cleaned Swiss number differs from EL123456789, the value
  // set by SetText.
  EXPECT_EQ(wert, 1);

  QTest::keyClick(u.Edit(), Qt::Key_F4);
  u.Button()->click();
  // F4 and the button both pass the request on, even for a country whose tooltip says there is no
  // online check.
  EXPECT_EQ(pruefen, 2);
}

}  // namespace

namespace {

// Each class is initialised before it is created by name. qobject_cast gives null for a missing
// control as well as for one of the wrong class, so each check covers both.
TEST(EingabefelderKlassen, SindNachNamenErzeugbar)
{
  InitializeKivERPEdit();
  InitializeKivERPFlachKnopf();
  InitializeKivERPComboBox();
  InitializeKivERPSuchfeld();
  InitializeKivERPDatum();
  InitializeKivERPGtinFeld();
  InitializeKivERPUStIdFeld();
  InitializeKivERPBelegausgabe();
  InitializeKivERPTelefon();
  InitializeKivERPEdit();  // a second initialisation is harmless
  QWidget eltern;
  EXPECT_TRUE(qobject_cast<TKivERPEdit *>(CreateControlByClassName(u"TKivERPEdit"_qs, &eltern)));
  // The class name is looked up regardless of case.
  EXPECT_TRUE(qobject_cast<TKivERPFlachKnopf *>(CreateControlByClassName(u"tkiverpflachknopf"_qs, &eltern)));
  EXPECT_TRUE(qobject_cast<TKivERPComboBox *>(CreateControlByClassName(u"TKivERPComboBox"_qs, &eltern)));
  EXPECT_TRUE(qobject_cast<TKivERPSuchfeld *>(CreateControlByClassName(u"TKivERPSuchfeld"_qs, &eltern)));
  EXPECT_TRUE(qobject_cast<TKivERPDatum *>(CreateControlByClassName(u"TKivERPDatum"_qs, &eltern)));
  EXPECT_TRUE(qobject_cast<TKivERPGtinFeld *>(CreateControlByClassName(u"TKivERPGtinFeld"_qs, &eltern)));
  EXPECT_TRUE(qobject_cast<TKivERPUStIdFeld *>(CreateControlByClassName(u"TKivERPUStIdFeld"_qs, &eltern)));
  EXPECT_TRUE(qobject_cast<TKivERPBelegausgabe *>(CreateControlByClassName(u"TKivERPBelegausgabe"_qs, &eltern)));
  QWidget *tel = CreateControlByClassName(u"TKivERPTelefon"_qs, &eltern);
  EXPECT_TRUE(qobject_cast<TKivERPTelefon *>(tel));
  // The created control is a child of the given parent, which deletes it.
  EXPECT_EQ(tel->parent(), &eltern);
}

}  // namespace
