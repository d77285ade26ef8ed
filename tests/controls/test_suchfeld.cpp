#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFocusEvent>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Suchfeld.h"

namespace {

TKivERPLookupZeile Zeile(int I)
{
  return {QStringLiteral("id%1").arg(I), QStringLiteral("Kunde %1").arg(I), QStringLiteral("K%1").arg(I), QString()};
}

// A lookup field in a shown window whose handlers record their calls.
struct FeldSuchfeld {
  QWidget Fenster;
  TKivERPSuchfeld *S;
  int Anzahl = 20;  // rows the suggestion handler has
  bool HandlerMehr = false;
  QStringList Suchtexte;
  int Dialoge = 0;
  int WertMeldungen = 0;
  int AnzeigeMeldungen = 0;

  FeldSuchfeld()
  {
    S = new TKivERPSuchfeld(&Fenster);
    S->OnVorschlaege = [this](QObject *, const QString &ASuchtext, int, TKivERPLookupZeilen &AZeilen, bool &AMehr) {
      Suchtexte << ASuchtext;
      for (int i = 1; i <= Anzahl; ++i)
        AZeilen << Zeile(i);
      AMehr = HandlerMehr;
    };
    S->OnSuchDialog = [this](QObject *, const QString &, TKivERPLookupZeile &, bool &) { ++Dialoge; };
    S->OnWertGeaendert = [this](QObject *) { ++WertMeldungen; };
    S->OnAnzeigeGeaendert = [this](QObject *) { ++AnzeigeMeldungen; };
    Fenster.resize(400, 100);
    Fenster.show();
    QApplication::setActiveWindow(&Fenster);
    S->Edit()->setFocus();
    for (int i = 0; i < 50 && !S->Edit()->hasFocus(); ++i)
      QTest::qWait(10);
  }
  void Tippen(const QString &AText)
  {
    QTest::keyClicks(S->Edit(), AText);
    // The field searches after a typing pause of its own timer; waiting for the timer to be done
    // instead of a fixed time keeps a loaded machine from checking too early.
    QDeadlineTimer frist(10000);
    const auto laeuft = [this] {
      const auto timer = S->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
      return std::any_of(timer.begin(), timer.end(), [](const QTimer *t) { return t->isActive(); });
    };
    while (laeuft() && !frist.hasExpired())
      QTest::qWait(10);
    EXPECT_FALSE(laeuft()) << "the typing pause did not end";
    QApplication::processEvents();
  }
  void Verlassen()
  {
    QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(S->Edit(), &e);
  }
};

TEST(Suchfeld, Aufbau)
{
  TKivERPSuchfeld s;
  EXPECT_EQ(s.size(), QSize(300, 24));
  EXPECT_EQ(s.Button()->width(), 26);
  EXPECT_EQ(s.Button()->text(), u"...");
  EXPECT_EQ(s.Button()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(s.Button()->toolTip(), u"Suchen (F4)");
  EXPECT_EQ(s.Liste()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(s.ERPRechteModus(), TKivERPRechteModus::rmVerbergen);
  s.SetKnopfBreite(5);
  EXPECT_EQ(s.KnopfBreite(), 16);
}

TEST(Suchfeld, VorschlaegeMitMehrEintragUndHoehen)
{
  FeldSuchfeld f;
  f.Tippen(u"Ku"_qs);
  ASSERT_TRUE(f.S->ListeOffen());
  EXPECT_EQ(f.Suchtexte, QStringList{u"Ku"_qs});
  // 12 rows plus the grey "more" item; 8 visible rows.
  ASSERT_EQ(f.S->Liste()->count(), 13);
  EXPECT_TRUE(f.S->Mehr());
  QListWidgetItem *mehr = f.S->Liste()->item(12);
  EXPECT_EQ(mehr->text(), u"Weitere Treffer ... (Suchdialog)");
  EXPECT_EQ(mehr->foreground().color().rgba(), 0xFF808080u);
  EXPECT_EQ(f.S->Popup()->height(), 8 * 22 + 4);
  EXPECT_EQ(f.S->Popup()->width(), 300);
  EXPECT_EQ(f.S->Liste()->currentRow(), 0);
  // The edit keeps the focus while the list is open.
  EXPECT_TRUE(f.S->Edit()->hasFocus());

  // Clicking the "more" item opens the search dialog.
  const QRect r = f.S->Liste()->visualItemRect(mehr);
  f.S->Liste()->scrollToItem(mehr);
  QTest::mouseClick(f.S->Liste()->viewport(), Qt::LeftButton, {}, f.S->Liste()->visualItemRect(mehr).center());
  (void)r;
  EXPECT_EQ(f.Dialoge, 1);
  EXPECT_FALSE(f.S->ListeOffen());
  EXPECT_EQ(f.WertMeldungen, 0);
}

TEST(Suchfeld, HoehenNachSichtbarenZeilen)
{
  FeldSuchfeld f;
  f.Anzahl = 3;
  f.Tippen(u"K"_qs);
  EXPECT_EQ(f.S->Popup()->height(), 70);
  f.S->SetSichtbareZeilen(0);
  f.S->SetListenBreite(500);
  QTest::keyClick(f.S->Edit(), Qt::Key_Escape);
  EXPECT_FALSE(f.S->ListeOffen());
  QTest::keyClick(f.S->Edit(), Qt::Key_Down);  // closed: fills the suggestions
  ASSERT_TRUE(f.S->ListeOffen());
  EXPECT_EQ(f.S->Popup()->height(), 26);
  EXPECT_EQ(f.S->Popup()->width(), 500);
  // No rows but the "more" flag: only the "more" item.
  f.Anzahl = 0;
  f.HandlerMehr = true;
  f.S->SetSichtbareZeilen(-3);
  QTest::keyClick(f.S->Edit(), Qt::Key_Escape);
  QTest::keyClick(f.S->Edit(), Qt::Key_Down);
  ASSERT_EQ(f.S->Liste()->count(), 1);
  EXPECT_EQ(f.S->Liste()->item(0)->data(Qt::UserRole).toInt(), -1);
  EXPECT_EQ(f.S->Popup()->height(), 26);
  // Nothing at all: the list closes.
  f.HandlerMehr = false;
  QTest::keyClick(f.S->Edit(), Qt::Key_Escape);
  QTest::keyClick(f.S->Edit(), Qt::Key_Down);
  EXPECT_FALSE(f.S->ListeOffen());
}

TEST(Suchfeld, TastenImOffenenListenfeld)
{
  FeldSuchfeld f;
  f.Anzahl = 3;
  f.Tippen(u"Ku"_qs);
  ASSERT_TRUE(f.S->ListeOffen());
  QTest::keyClick(f.S->Edit(), Qt::Key_Up);
  EXPECT_EQ(f.S->Liste()->currentRow(), 0);
  QTest::keyClick(f.S->Edit(), Qt::Key_Down);
  QTest::keyClick(f.S->Edit(), Qt::Key_Down);
  QTest::keyClick(f.S->Edit(), Qt::Key_Down);
  EXPECT_EQ(f.S->Liste()->currentRow(), 2);
  QTest::keyClick(f.S->Edit(), Qt::Key_Up);
  // Keys reaching the popup go to the edit.
  QTest::keyClick(f.S->Popup(), Qt::Key_Return);
  EXPECT_FALSE(f.S->ListeOffen());
  EXPECT_EQ(f.S->Wert(), u"K2");
  EXPECT_EQ(f.S->Anzeige(), u"Kunde 2");
  EXPECT_EQ(f.S->Edit()->text(), u"Kunde 2");
  EXPECT_EQ(f.S->LetzteZeile(), Zeile(2));
  EXPECT_EQ(f.WertMeldungen, 1);
  EXPECT_EQ(f.AnzeigeMeldungen, 1);

  // Esc with changed text restores the shown text.
  f.Tippen(u"xyz"_qs);
  QTest::keyClick(f.S->Edit(), Qt::Key_Escape);
  EXPECT_FALSE(f.S->ListeOffen());
  EXPECT_EQ(f.S->Edit()->text(), u"Kunde 2");
  EXPECT_EQ(f.WertMeldungen, 1);
}

TEST(Suchfeld, VerlassenMitTreffer)
{
  struct Fall { int Anzahl; bool Mehr; const char16_t *Text; const char16_t *Wert; };
  const Fall faelle[] = {
      {20, false, u"kUNDE 7", u"K7"},  // exact display text in any case
      {20, false, u"k12", u"K12"},     // a typed key in any case, among many rows
      {20, true, u"K3", u"K3"},        // ... also when the handler has more rows
      {1, false, u"Kun", u"K1"},       // a single row, no "more" flag
      {1, true, u"Kun", u""},          // a single row with "more": nothing taken
      {5, false, u"Kun", u""},         // several rows, none exact
      {0, false, u"Kun", u""},
  };
  for (const Fall &c : faelle) {
    FeldSuchfeld f;
    f.Anzahl = c.Anzahl;
    f.HandlerMehr = c.Mehr;
    QTest::keyClicks(f.S->Edit(), QString::fromUtf16(c.Text));
    f.Verlassen();
    SCOPED_TRACE(QString::fromUtf16(c.Text).toStdString());
    EXPECT_FALSE(f.S->ListeOffen());
    EXPECT_EQ(f.S->Wert(), QString::fromUtf16(c.Wert));
    EXPECT_EQ(f.WertMeldungen, f.S->Wert().isEmpty() ? 0 : 1);
    if (!f.S->Wert().isEmpty()) {
      EXPECT_EQ(f.S->Edit()->text(), f.S->Anzeige());
      EXPECT_TRUE(f.S->Fehler().isEmpty());
    } else {
      // Nothing taken: the typed text stays for correction and the field names the reason.
      EXPECT_EQ(f.S->Edit()->text(), QString::fromUtf16(c.Text));
      EXPECT_EQ(f.S->Fehler(), QStringLiteral("Kein passender Eintrag: ") + QString::fromUtf16(c.Text));
      EXPECT_EQ(f.S->Edit()->toolTip(), f.S->Fehler());
    }
  }
}

TEST(Suchfeld, MarkeWeichtDerKorrektur)
{
  // The mark of an unknown text goes with a later fitting text, with Esc and with Zuordnen; the
  // value meanwhile stays what it was.
  FeldSuchfeld f;
  f.Anzahl = 5;
  f.S->Zuordnen(u"K2"_qs, u"Kunde 2"_qs);
  f.S->Edit()->selectAll();
  QTest::keyClicks(f.S->Edit(), u"XY"_qs);
  f.Verlassen();
  EXPECT_EQ(f.S->Fehler(), u"Kein passender Eintrag: XY");
  EXPECT_EQ(f.S->Wert(), u"K2");
  f.S->Edit()->selectAll();
  QTest::keyClicks(f.S->Edit(), u"k4"_qs);
  f.Verlassen();
  EXPECT_TRUE(f.S->Fehler().isEmpty());
  EXPECT_EQ(f.S->Wert(), u"K4");
  EXPECT_EQ(f.S->Edit()->text(), u"Kunde 4");

  f.S->Edit()->selectAll();
  QTest::keyClicks(f.S->Edit(), u"XY"_qs);
  f.Verlassen();
  ASSERT_FALSE(f.S->Fehler().isEmpty());
  f.S->Edit()->setFocus();
  QTest::keyClick(f.S->Edit(), Qt::Key_Escape);
  EXPECT_TRUE(f.S->Fehler().isEmpty());
  EXPECT_EQ(f.S->Edit()->text(), u"Kunde 4");

  f.S->Edit()->selectAll();
  QTest::keyClicks(f.S->Edit(), u"XY"_qs);
  f.Verlassen();
  ASSERT_FALSE(f.S->Fehler().isEmpty());
  f.S->Zuordnen(u"K1"_qs, u"Kunde 1"_qs);
  EXPECT_TRUE(f.S->Fehler().isEmpty());
  EXPECT_TRUE(f.S->Edit()->toolTip().isEmpty());

  // Without a suggestion handler there is nothing to check against: the shown text comes back.
  TKivERPSuchfeld ohne;
  ohne.Zuordnen(u"K1"_qs, u"Kunde 1"_qs);
  ohne.Edit()->setText(u"XY"_qs);
  QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(ohne.Edit(), &e);
  EXPECT_EQ(ohne.Edit()->text(), u"Kunde 1");
  EXPECT_TRUE(ohne.Fehler().isEmpty());
}

TEST(Suchfeld, LeerenMeldetEinmal)
{
  FeldSuchfeld f;
  f.S->Zuordnen(u"K1"_qs, u"Kunde 1"_qs);
  EXPECT_EQ(f.WertMeldungen, 0);
  f.S->Edit()->selectAll();
  QTest::keyClick(f.S->Edit(), Qt::Key_Space);  // replaces the text by a blank
  EXPECT_TRUE(f.S->Wert().isEmpty());
  EXPECT_TRUE(f.S->Anzeige().isEmpty());
  EXPECT_EQ(f.WertMeldungen, 1);
  QTest::keyClick(f.S->Edit(), Qt::Key_Space);
  QTest::keyClick(f.S->Edit(), Qt::Key_Backspace);
  f.Verlassen();
  EXPECT_EQ(f.WertMeldungen, 1);
  EXPECT_EQ(f.S->Edit()->text(), u" ");  // blanks only equal the empty shown text: left as they are
}

TEST(Suchfeld, ZuordnenOhneWertereignis)
{
  TKivERPSuchfeld s;
  int wert = 0, anzeige = 0;
  s.OnWertGeaendert = [&wert](QObject *) { ++wert; };
  s.OnAnzeigeGeaendert = [&anzeige](QObject *) { ++anzeige; };
  s.Zuordnen(u"K5"_qs, QString());
  EXPECT_EQ(s.Anzeige(), u"K5");
  EXPECT_EQ(s.Edit()->text(), u"K5");
  s.Zuordnen(QString(), u"Nur Anzeige"_qs);
  EXPECT_TRUE(s.Wert().isEmpty());
  EXPECT_EQ(s.Edit()->text(), u"Nur Anzeige");
  s.Zuordnen(u"X"_qs, u"Nur Anzeige"_qs);
  EXPECT_EQ(anzeige, 2);
  EXPECT_EQ(wert, 0);
  s.SetWertImFeld(true);
  EXPECT_EQ(s.Edit()->text(), u"X");
}

TEST(Suchfeld, NichtBearbeitbarSperrtDenSuchdialog)
{
  FeldSuchfeld f;
  QTest::keyClick(f.S->Edit(), Qt::Key_F4);
  EXPECT_EQ(f.Dialoge, 1);
  f.S->SetBearbeitbar(false);
  EXPECT_TRUE(f.S->Edit()->isReadOnly());
  EXPECT_FALSE(f.S->Button()->isEnabled());
  QTest::keyClick(f.S->Edit(), Qt::Key_F4);
  f.S->Button()->click();
  f.S->SuchDialogOeffnen();
  EXPECT_EQ(f.Dialoge, 1);
  f.S->SetBearbeitbar(true);
  f.S->Button()->click();
  EXPECT_EQ(f.Dialoge, 2);
}

TEST(Suchfeld, SuchdialogUebernimmtZeile)
{
  FeldSuchfeld f;
  f.S->OnSuchDialog = [](QObject *, const QString &ASuchtext, TKivERPLookupZeile &AZeile, bool &AUebernommen) {
    AZeile = {u"id9"_qs, ASuchtext + u" gefunden"_qs, QString(), QString()};
    AUebernommen = true;
  };
  QTest::keyClicks(f.S->Edit(), u"Mei"_qs);
  QTest::keyClick(f.S->Edit(), Qt::Key_F4);
  EXPECT_EQ(f.S->Wert(), u"id9");  // Id when Wert is empty
  EXPECT_EQ(f.S->Anzeige(), u"Mei gefunden");
  EXPECT_EQ(f.WertMeldungen, 1);
  // Without a dialog handler, F4 lists the suggestions for an empty text.
  f.S->OnSuchDialog = nullptr;
  f.Anzahl = 2;
  QTest::keyClick(f.S->Edit(), Qt::Key_F4);
  EXPECT_TRUE(f.S->ListeOffen());
  EXPECT_EQ(f.Suchtexte.last(), QString());
}

}  // namespace
