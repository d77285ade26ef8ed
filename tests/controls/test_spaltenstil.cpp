/*
 * Exercises column styles held as text: one style is eight comma-separated parts, and a list of
 * them joins key=style entries with semicolons. The style tests parse with SpaltenStilLesen and
 * write back with SpaltenStilText, so unusable parts show up as gaps or as missing tail parts. The
 * list tests chain SpaltenStilSetzen calls, each taking the list the previous one returned, and
 * look entries up with SpaltenStilVon.
 */
#include "controls/kivERP.SpaltenStil.h"

#include <gtest/gtest.h>

TEST(SpaltenStil, ReadsAllEightPartsAndWritesThemBack)
{
  const QString text = QStringLiteral("currency,2,right,9,BI,#FF0000,Arial,140");
  const TKivERPSpaltenStil s = SpaltenStilLesen(text);
  EXPECT_EQ(s.Format, QStringLiteral("currency"));
  EXPECT_EQ(s.Dezimal, 2);
  EXPECT_EQ(s.Ausrichtung, QStringLiteral("right"));
  EXPECT_FLOAT_EQ(s.Schriftgroesse, 9);
  EXPECT_TRUE(s.Fett);
  EXPECT_TRUE(s.Kursiv);
  EXPECT_FALSE(s.Unterstrichen);
  EXPECT_EQ(s.Farbe, QStringLiteral("#FF0000"));
  EXPECT_EQ(s.Schriftname, QStringLiteral("Arial"));
  EXPECT_FLOAT_EQ(s.Breite, 140);
  QRgb farbe = 0;
  ASSERT_TRUE(s.FarbeWert(farbe));
  // Six hex digits give an opaque colour: FF is put in front as alpha, so #FF0000 becomes
  // 0xFFFF0000.
  EXPECT_EQ(farbe, 0xFFFF0000u);
  EXPECT_EQ(SpaltenStilText(s), text);
}

// Parts are positional, so an unusable one in the middle leaves its comma, while empty ones at the
// end vanish. In ",,,10,5" the size is 10 and the 5 lands in the emphasis part, where it means
// nothing, which leaves ",,,10".
TEST(SpaltenStil, WritesOnlyUpToTheLastSetPart)
{
  struct Fall {
    const char *Ein, *Aus;
  } faelle[] = {
      {"text", "text"},
      {"currency,2,right", "currency,2,right"},
      {",,,,bu", ",,,,BU"},           // emphasis letters in any case, written upper-case
      {",,,,xyz", ""},                // no B, I or U: no emphasis
      {",,,5", ""},                   // sizes below 6 are not set
      {",,,10,5", ",,,10"},
      {" AUTO , x , Center ,9.5", "auto,,center,9.5"},
      {",,,\"9,5\"", ""},             // a number inside quotes is no number
      {",,,,,,,80,5", ",,,,,,,80"},   // width "80,5" splits at the comma: only "80" is the width
      {",,,,,,,12.6", ",,,,,,,13"},
      {"", ""},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(SpaltenStilText(SpaltenStilLesen(QString::fromUtf8(f.Ein))), QString::fromUtf8(f.Aus)) << f.Ein;
  TKivERPSpaltenStil fett;
  fett.Fett = true;
  EXPECT_EQ(SpaltenStilText(fett), QStringLiteral(",,,,B"));
}

TEST(SpaltenStil, HatSchriftAndColourRules)
{
  EXPECT_FALSE(SpaltenStilLesen(QStringLiteral("currency,2,right,5")).HatSchrift());
  EXPECT_TRUE(SpaltenStilLesen(QStringLiteral(",,,6")).HatSchrift());
  EXPECT_TRUE(SpaltenStilLesen(QStringLiteral(",,,,U")).HatSchrift());
  EXPECT_TRUE(SpaltenStilLesen(QStringLiteral(",,,,,,Arial")).HatSchrift());
  // A colour text counts even when FarbeWert could not read it.
  EXPECT_TRUE(SpaltenStilLesen(QStringLiteral(",,,,,zzz")).HatSchrift());

  struct Fall {
    const char *Farbe;
    bool Ok;
    QRgb Wert;
  } faelle[] = {{"#1DB584", true, 0xFF1DB584u}, {"1db584", true, 0xFF1DB584u}, {" #00ff00 ", true, 0xFF00FF00u},
                {"#12345", false, 0},          {"#GG0000", false, 0},         {"##FF0000", false, 0},
                {"0x1234", false, 0},          {"-12345", false, 0},          {"", false, 0}};
  for (const Fall &f : faelle) {
    TKivERPSpaltenStil s;
    s.Farbe = QString::fromUtf8(f.Farbe);
    // Preset to a value that no case expects, so a success that left it unwritten would be
    // noticed. After a failure its content is not checked.
    QRgb farbe = 0x12345678u;
    EXPECT_EQ(s.FarbeWert(farbe), f.Ok) << f.Farbe;
    if (f.Ok) {
      EXPECT_EQ(farbe, f.Wert) << f.Farbe;
    }
  }
}

TEST(SpaltenStil, ListEntriesAreAppendedReplacedInPlaceAndRemoved)
{
  QString liste = SpaltenStilSetzen(QString(), QStringLiteral("number"), QStringLiteral("text"));
  liste = SpaltenStilSetzen(liste, QStringLiteral("price"), QStringLiteral("currency,2,right"));
  EXPECT_EQ(liste, QStringLiteral("number=text;price=currency,2,right"));
  liste = SpaltenStilSetzen(liste, QStringLiteral("number"), QStringLiteral(",,center"));
  EXPECT_EQ(liste, QStringLiteral("number=,,center;price=currency,2,right"));
  EXPECT_EQ(SpaltenStilVon(liste, QStringLiteral("NUMBER")), QStringLiteral(",,center"));
  liste = SpaltenStilSetzen(liste, QStringLiteral("price"), QString());
  EXPECT_EQ(liste, QStringLiteral("number=,,center"));
  EXPECT_EQ(SpaltenStilVon(liste, QStringLiteral("price")), QString());

  // With a duplicate key the first entry is replaced in its place and the later one dropped. The
  // key takes the caller's spelling, the new style is trimmed, and "b = y" keeps its inner blanks.
  const QString doppelt = QStringLiteral("a=x; b = y ;a=z");
  EXPECT_EQ(SpaltenStilSetzen(doppelt, QStringLiteral("A"), QStringLiteral(" bold ")), QStringLiteral("A=bold;b = y"));
  EXPECT_EQ(SpaltenStilSetzen(doppelt, QStringLiteral("A"), QString()), QStringLiteral("b = y"));
  EXPECT_EQ(SpaltenStilVon(doppelt, QStringLiteral("b")), QStringLiteral("y"));
  EXPECT_EQ(SpaltenStilVon(doppelt, QStringLiteral("a")), QStringLiteral("x"));
  // Entries without "=" name no column and stay as they are.
  EXPECT_EQ(SpaltenStilVon(QStringLiteral("price;;price=1"), QStringLiteral("price")), QStringLiteral("1"));
  // The bare "price" is no match, so a new entry is appended; the empty entries between semicolons
  // disappear.
  EXPECT_EQ(SpaltenStilSetzen(QStringLiteral("price;;"), QStringLiteral("price"), QStringLiteral("1")),
            QStringLiteral("price;price=1"));
}
