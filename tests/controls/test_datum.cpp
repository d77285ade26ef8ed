#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QTest>

#include "controls/kivERP.Datum.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.FlachKnopf.h"
#include "platform/rtl/FormatSprachen.h"
#include "platform/rtl/SysUtils.h"

namespace {

// German settings and a fixed "now": 2024-05-17 09:41:07.
class Datum : public ::testing::Test {
protected:
  void SetUp() override
  {
    FAlt = FormatSettings();
    SetFormatSettings(GermanFormatSettings());
    KivERPDatumUhr = [] { return EncodeDateTime(2024, 5, 17, 9, 41, 7, 0); };
  }
  void TearDown() override
  {
    KivERPDatumUhr = nullptr;
    SetFormatSettings(FAlt);
  }
  TFormatSettings FAlt;
};

void Verlassen(QWidget *AEdit)
{
  QFocusEvent e(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(AEdit, &e);
}

TEST_F(Datum, ParsenNachDerGrammatik)
{
  struct Fall { const char16_t *Text; int J, M, T, h, m, s; };
  const Fall gut[] = {
      {u"heute", 2024, 5, 17, 0, 0, 0},       {u"HEUTE", 2024, 5, 17, 0, 0, 0},     {u" h ", 2024, 5, 17, 0, 0, 0},
      {u"31.12.24", 2024, 12, 31, 0, 0, 0},   {u"1.1.99", 2099, 1, 1, 0, 0, 0},     {u"5.3.", 2024, 3, 5, 0, 0, 0},
      {u"24.12", 2024, 12, 24, 0, 0, 0},      {u"29.02.2024", 2024, 2, 29, 0, 0, 0}, {u"2024-02-29", 2024, 2, 29, 0, 0, 0},
      {u"24-02-29", 24, 2, 29, 0, 0, 0},      {u"2024-02-29T13:45", 2024, 2, 29, 13, 45, 0},
      {u"1.2.2024 8:05", 2024, 2, 1, 8, 5, 0}, {u"1.2.2024 8:05:09", 2024, 2, 1, 8, 5, 9},
      {u"1.2.2024 8:05:09:77", 2024, 2, 1, 8, 5, 9}, {u"\t01.02.2024\n", 2024, 2, 1, 0, 0, 0},
      {u"1.2.9999 23:59:59", 9999, 2, 1, 23, 59, 59}, {u"1.2.0001", 2001, 2, 1, 0, 0, 0},
      {u"1.2.0", 2000, 2, 1, 0, 0, 0},
  };
  for (const Fall &f : gut) {
    const QString text = QString::fromUtf16(f.Text);
    TDateTime v = -1;
    ASSERT_TRUE(TKivERPDatum::Parsen(text, v)) << text.toStdString();
    EXPECT_EQ(v, EncodeDateTime(f.J, f.M, f.T, f.h, f.m, f.s, 0)) << text.toStdString();
  }
  const char16_t *schlecht[] = {u"", u"   ", u"today", u"31.02.2024", u"2024-02", u"2024-02-29t13:45",
                                u"1.2.2024 8", u"1.2.2024 25:00", u"1.2.2024 23:60", u"1.2.2024 23:59:60",
                                u"0000-01-01", u"10000-01-01", u"20240229", u"1/2/2024", u"1. Mai 2024", u"+1",
                                u"$1F.2.2024", u"1.2.-2024", u"99999999999.1.2024", u"\u0661.\u0662.2024",
                                u"\uFF11.2.2024", u"1.2.2024 8:"};
  for (const char16_t *s : schlecht) {
    TDateTime v = 5;
    EXPECT_FALSE(TKivERPDatum::Parsen(QString::fromUtf16(s), v)) << QString::fromUtf16(s).toStdString();
    EXPECT_EQ(v, 0);
  }
  TDateTime v;
  EXPECT_FALSE(TKivERPDatum::Parsen(QString(100000, u'1'), v));
  EXPECT_FALSE(TKivERPDatum::Parsen(u"1.2.2024 8:"_qs + QChar(0xD800), v));
  EXPECT_FALSE(TKivERPDatum::Parsen(QString(QChar(0xDC00)) + u"1.2.2024"_qs, v));
}

TEST_F(Datum, FormatierenMitUndOhneSekunden)
{
  EXPECT_EQ(TKivERPDatum::Formatieren(EncodeDateTime(2024, 1, 5, 8, 3, 0, 0), false), u"05.01.2024");
  EXPECT_EQ(TKivERPDatum::Formatieren(EncodeDateTime(2024, 1, 5, 8, 3, 0, 0), true), u"05.01.2024 08:03");
  EXPECT_EQ(TKivERPDatum::Formatieren(EncodeDateTime(2024, 1, 5, 8, 3, 9, 0), true), u"05.01.2024 08:03:09");
}

// Stored dates and time stamps as a list cell or a date field shows them; the test runs in
// Europe/Berlin, so a UTC stamp of 09:30 in winter is 10:30 local time.
TEST_F(Datum, GespeicherteWerteInDerFormDesBenutzers)
{
  struct Fall {
    const char *Gespeichert;
    bool MitZeit;
    const char *Deutsch, *Englisch;
  };
  const Fall faelle[] = {
      {"2026-12-14", false, "14.12.2026", "12/14/2026"},
      {"2026-12-14T09:30:00.000Z", true, "14.12.2026 10:30", "12/14/2026 10:30"},
      {"2026-07-01T22:15:07.000Z", true, "02.07.2026 00:15:07", "07/02/2026 00:15:07"},
      {"2026-12-14T08:05:00", true, "14.12.2026 08:05", "12/14/2026 08:05"},
      // A date column that holds a time shows it; one without a time shows only the date.
      {"2026-12-14T08:05", false, "14.12.2026 08:05", "12/14/2026 08:05"},
      {"2026-12-14", true, "14.12.2026 00:00", "12/14/2026 00:00"},
      // No stored date: shown as it came, never shifted or guessed.
      {"", false, "", ""},
      {"2026-02-30", false, "2026-02-30", "2026-02-30"},
      {"irgendwann", false, "irgendwann", "irgendwann"},
      {"heute", false, "heute", "heute"},
      {"14.12.2026", false, "14.12.2026", "14.12.2026"},
  };
  for (const Fall &f : faelle) {
    const QString g = QString::fromLatin1(f.Gespeichert);
    SetFormatSettings(GermanFormatSettings());
    EXPECT_EQ(TKivERPDatum::AnzeigeText(g, f.MitZeit), QString::fromLatin1(f.Deutsch)) << f.Gespeichert;
    SetFormatSettings(EnglishFormatSettings());
    EXPECT_EQ(TKivERPDatum::AnzeigeText(g, f.MitZeit), QString::fromLatin1(f.Englisch)) << f.Gespeichert;
  }
}

// Under English settings the field reads the English form (month first) and still takes ISO
// and the German form with points.
TEST_F(Datum, EnglischeEingabeUndAnzeige)
{
  SetFormatSettings(EnglishFormatSettings());
  struct Fall { const char *Text; int J, M, T; };
  const Fall gut[] = {{"12/14/2026", 2026, 12, 14}, {"1/2/26", 2026, 1, 2},  {"2/29", 2024, 2, 29},
                      {"2026-12-14", 2026, 12, 14}, {"14.12.2026", 2026, 12, 14}};
  for (const Fall &f : gut) {
    TDateTime v = 0;
    ASSERT_TRUE(TKivERPDatum::Parsen(QString::fromLatin1(f.Text), v)) << f.Text;
    EXPECT_EQ(v, EncodeDate(f.J, f.M, f.T)) << f.Text;
  }
  for (const char *schlecht : {"14/12/2026", "12/14/2026/1", "12//2026", "a/b/c"}) {
    TDateTime v = 0;
    EXPECT_FALSE(TKivERPDatum::Parsen(QString::fromLatin1(schlecht), v)) << schlecht;
  }
  TKivERPDatum d;
  d.SetText(u"2026-12-14"_qs);
  EXPECT_EQ(d.Edit()->text(), u"12/14/2026");
  d.Edit()->setFocus();
  d.Edit()->selectAll();
  QTest::keyClicks(d.Edit(), u"3/1/2027"_qs);
  Verlassen(d.Edit());
  EXPECT_EQ(d.Wert(), EncodeDate(2027, 3, 1));
  EXPECT_EQ(d.Text(), u"03/01/2027");
}

TEST_F(Datum, TextSchreibenLoestKeinEreignisAus)
{
  TKivERPDatum d;
  int n = 0;
  d.OnWertGeaendert = [&n](QObject *) { ++n; };
  EXPECT_TRUE(d.Leer());
  d.SetText(u"1.2.2024"_qs);
  EXPECT_FALSE(d.Leer());
  EXPECT_EQ(d.Edit()->text(), u"01.02.2024");
  EXPECT_FALSE(d.MitZeit());
  // A date with a time of day switches MitZeit on.
  d.SetText(u"2024-02-29T13:45"_qs);
  EXPECT_TRUE(d.MitZeit());
  EXPECT_EQ(d.Text(), u"29.02.2024 13:45");
  // A stored text that is no date stays visible; the value is empty.
  d.SetText(u"irgendwann"_qs);
  EXPECT_TRUE(d.Leer());
  EXPECT_EQ(d.Wert(), 0);
  EXPECT_EQ(d.Edit()->text(), u"irgendwann");
  EXPECT_TRUE(d.Text().isEmpty());
  d.Setzen(EncodeDate(2024, 3, 1), false);
  d.SetText(QString());
  EXPECT_TRUE(d.Leer());
  EXPECT_EQ(n, 0);
}

TEST_F(Datum, EingabeUebernehmen)
{
  TKivERPDatum d;
  int n = 0;
  d.OnWertGeaendert = [&n](QObject *) { ++n; };
  d.Setzen(EncodeDate(2024, 1, 10), false);

  // An invalid text stays for correction, the field says why; the value is kept, nothing reported.
  d.Edit()->selectAll();
  QTest::keyClicks(d.Edit(), u"31.02.2026"_qs);
  Verlassen(d.Edit());
  EXPECT_EQ(d.Edit()->text(), u"31.02.2026");
  EXPECT_EQ(d.Fehler(), u"Kein gültiges Datum: 31.02.2026");
  EXPECT_EQ(d.Edit()->toolTip(), d.Fehler());
  EXPECT_EQ(d.Wert(), EncodeDate(2024, 1, 10));
  EXPECT_EQ(n, 0);

  d.Edit()->selectAll();
  QTest::keyClicks(d.Edit(), u"11.1.24"_qs);
  QTest::keyClick(d.Edit(), Qt::Key_Return);
  EXPECT_EQ(d.Wert(), EncodeDate(2024, 1, 11));
  EXPECT_EQ(d.Edit()->text(), u"11.01.2024");
  EXPECT_TRUE(d.Fehler().isEmpty()) << "a valid date clears the mark";
  EXPECT_TRUE(d.Edit()->toolTip().isEmpty());
  EXPECT_EQ(n, 1);
  // Leaving with the same value reports nothing more.
  Verlassen(d.Edit());
  EXPECT_EQ(n, 1);

  // Emptying reports once.
  d.Edit()->clear();
  Verlassen(d.Edit());
  EXPECT_TRUE(d.Leer());
  EXPECT_EQ(n, 2);
  Verlassen(d.Edit());
  EXPECT_EQ(n, 2);
}

TEST_F(Datum, MitZeitBehaeltDieTageszeit)
{
  TKivERPDatum d;
  d.SetMitZeit(true);
  d.Setzen(EncodeDateTime(2024, 1, 10, 14, 30, 0, 0), false);
  EXPECT_EQ(d.Edit()->text(), u"10.01.2024 14:30");
  d.Edit()->selectAll();
  QTest::keyClicks(d.Edit(), u"11.01.2024"_qs);
  Verlassen(d.Edit());
  EXPECT_EQ(d.Wert(), EncodeDateTime(2024, 1, 11, 14, 30, 0, 0));
  EXPECT_EQ(d.Edit()->text(), u"11.01.2024 14:30");

  // An empty value takes the present time of day; seconds show.
  TKivERPDatum leer;
  leer.SetMitZeit(true);
  QTest::keyClicks(leer.Edit(), u"h"_qs);
  Verlassen(leer.Edit());
  EXPECT_EQ(leer.Edit()->text(), u"17.05.2024 09:41:07");
}

TEST_F(Datum, KalenderWaehltUndMeldet)
{
  TKivERPDatum d;
  d.show();
  int n = 0;
  d.OnWertGeaendert = [&n](QObject *) { ++n; };
  d.KalenderOeffnen();
  ASSERT_TRUE(d.KalenderOffen());
  EXPECT_EQ(d.Kalender()->selectedDate(), QDate(2024, 5, 17));  // today for an empty value
  EXPECT_GE(d.Popup()->width(), 260);
  EXPECT_GE(d.Popup()->height(), 230);
  emit d.Kalender()->clicked(QDate(2024, 6, 3));
  EXPECT_FALSE(d.KalenderOffen());
  EXPECT_EQ(d.Wert(), EncodeDate(2024, 6, 3));
  EXPECT_EQ(n, 1);
  // The same date again changes nothing.
  d.KalenderOeffnen();
  EXPECT_EQ(d.Kalender()->selectedDate(), QDate(2024, 6, 3));
  emit d.Kalender()->clicked(QDate(2024, 6, 3));
  EXPECT_EQ(n, 1);

  // F4 opens, Esc in the edit closes and is consumed.
  QTest::keyClick(d.Edit(), Qt::Key_F4);
  EXPECT_TRUE(d.KalenderOffen());
  d.KalenderSchliessen();
  QTest::keyClick(d.Edit(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(d.KalenderOffen());
  d.KalenderSchliessen();

  // Not editable: the calendar stays closed.
  d.SetBearbeitbar(false);
  EXPECT_FALSE(d.Button()->isEnabled());
  d.KalenderOeffnen();
  EXPECT_FALSE(d.KalenderOffen());
}

}  // namespace
