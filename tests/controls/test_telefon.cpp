/*
 * Checks how phone numbers are formatted, first through the static Formatieren with a rule passed
 * in, then through the hooks that supply rules for other countries, and last in the edit field
 * itself. The two hooks are globals shared by the tests, so a test sets what it needs and the
 * fixture clears them afterwards. In the field, a rule arrives through the country hook when
 * SetLand is called, and a focus-out event then triggers the formatting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTest>

#include "controls/kivERP.Telefon.h"

namespace {

TKivERPTelefonLand De()
{
  // The rule string gives the area code length: 3 digits by default, 2 for numbers starting with
  // 30 or 89. So 06211234567 splits into 621 and 1234567, and 030/1234567-12 into 30 and
  // 1234567-12.
  return {QStringLiteral("DE"), QStringLiteral("49"), QStringLiteral("0"), QStringLiteral("3;30=2,89=2"), true};
}

class Telefon : public ::testing::Test {
protected:
  void TearDown() override
  {
    // A hook may hold a lambda that captures a test's local variable by reference, so it must not
    // outlive that test.
    ERPTelefonLandNachCode = nullptr;
    ERPTelefonLandNachNummer = nullptr;
  }
};

TEST_F(Telefon, FormatierenMitDerDeutschenRegel)
{
  struct Fall { const char16_t *Ein, *Aus; };
  const Fall faelle[] = {
      {u"0621 1234567", u"+49 (621) 1234567"},
      {u"06211234567", u"+49 (621) 1234567"},
      {u"030/1234567-12", u"+49 (30) 1234567-12"},
      {u"0049 89 123456", u"+49 (89) 123456"},
      {u"+49 89 123456", u"+49 (89) 123456"},
      {u"+49 (0) 621 123456", u"+49 (0) 621123456"},
      {u"0621-123456", u"+49 (621) 123456"},
      {u"089 12345-0", u"+49 (89) 12345-0"},
      {u"030.123.456", u"+49 (30) 123456"},
      {u"+43 1 2345678", u"+43 1 2345678"},  // no hook for other countries: unchanged
      {u" Herr Maier 0621 1234 ", u" Herr Maier 0621 1234 "},
      {u"0621\t123", u"0621\t123"},
      {u"   ", u""},
      {u"+", u"+"},
      {u"-12", u"+49 12"},
      {u"0", u"+49 0"},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(TKivERPTelefon::Formatieren(QString::fromUtf16(f.Ein), De()), QString::fromUtf16(f.Aus))
        << QString::fromUtf16(f.Ein).toStdString();
}

TEST_F(Telefon, RegelnAusDenHooks)
{
  // No usable rule: unchanged.
  EXPECT_EQ(TKivERPTelefon::Formatieren(u"0621 1234567"_qs, TKivERPTelefonLand()), u"0621 1234567");
  // An international number of another country asks the hook.
  ERPTelefonLandNachNummer = [](const QString &ANummer, TKivERPTelefonLand &R) {
    // The hook gets the digits without + or 00, so one prefix test covers both spellings below.
    if (ANummer.startsWith(u"43"))
      R = {QStringLiteral("AT"), QStringLiteral("43"), QStringLiteral("0"), QStringLiteral("4;1=1"), true};
  };
  EXPECT_EQ(TKivERPTelefon::Formatieren(u"+43 1 2345678"_qs, De()), u"+43 (1) 2345678");
  EXPECT_EQ(TKivERPTelefon::Formatieren(u"004312345678"_qs, De()), u"+43 (1) 2345678");
  EXPECT_EQ(TKivERPTelefon::Formatieren(u"+7 123"_qs, De()), u"+7 123");
  // A trunk prefix other than 0 is dropped from long international numbers.
  const TKivERPTelefonLand hu{QStringLiteral("HU"), QStringLiteral("36"), QStringLiteral("06"), QStringLiteral("2;1=1"), true};
  EXPECT_EQ(TKivERPTelefon::Formatieren(u"+36 06 1 23456789"_qs, hu), u"+36 (1) 23456789");
  // Absurd lengths from a rule fall to "no area code".
  for (const char *regel : {"999;62=2147483647", "-5", "abc;x", "3;62=-1", "99999999999999999999"}) {
    // With no area code the trunk 0 still goes: 06211234567 becomes +49 6211234567, without
    // brackets.
    TKivERPTelefonLand r = De();
    r.Regel = QString::fromLatin1(regel);
    const QString aus = TKivERPTelefon::Formatieren(u"06211234567"_qs, r);
    EXPECT_EQ(aus, u"+49 6211234567") << regel;
  }
}

TEST_F(Telefon, FeldFormatiertBeimVerlassen)
{
  TKivERPTelefon t;
  t.setText(u"0621 1234567"_qs);
  QFocusEvent aus(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&t, &aus);
  EXPECT_EQ(t.text(), u"0621 1234567");  // without the hook nothing changes

  int fragen = 0;
  // Counting the calls shows whether SetLand asked for a rule again.
  ERPTelefonLandNachCode = [&fragen](const QString &ALand, TKivERPTelefonLand &R) {
    ++fragen;
    if (ALand.compare(u"DE", Qt::CaseInsensitive) == 0)
      R = De();
  };
  t.SetLand(u"de"_qs);
  EXPECT_EQ(t.text(), u"+49 (621) 1234567");
  EXPECT_EQ(fragen, 1);
  // The same code in another case does not reformat.
  t.setText(u"089 123456"_qs);
  t.SetLand(u"DE"_qs);
  EXPECT_EQ(fragen, 1);
  EXPECT_EQ(t.text(), u"089 123456");
  // The rule fetched for "de" is still in force, so leaving the field formats the new number.
  QApplication::sendEvent(&t, &aus);
  EXPECT_EQ(t.text(), u"+49 (89) 123456");
  // Without AutoFormat leaving changes nothing.
  t.SetAutoFormat(false);
  t.setText(u"089 123456"_qs);
  QApplication::sendEvent(&t, &aus);
  EXPECT_EQ(t.text(), u"089 123456");
}

}  // namespace
