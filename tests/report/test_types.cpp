// Units, colours, enumeration keys, the paper table, image kinds and names.
#include "report/model/kivReport.Core.Types.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

using namespace kivReport;

TEST(ReportTypes, LengthsRoundTiesToEvenAndPointsUseTheIntegerProduct)
{
  // One millimetre is 1000 length units, so 0.2 mm gives 200.
  EXPECT_EQ(KrMmToLength(0.2), 200);
  EXPECT_EQ(KrMmToLength(-5000.0), -5000000);
  EXPECT_EQ(KrMmToLength(0.0005), 0);   // tie between 0 and 1: even
  EXPECT_EQ(KrMmToLength(0.0015), 2);   // tie between 1 and 2: even
  // The tie lies between -3 and -2, and the even number wins here too.
  EXPECT_EQ(KrMmToLength(-0.0025), -2);
  EXPECT_DOUBLE_EQ(KrLengthToMm(1500), 1.5);
  // 25400 units are 25.4 mm, which is one inch or 72 points.
  EXPECT_DOUBLE_EQ(KrLengthToPt(25400), 72.0);
}

TEST(ReportTypes, ColourTexts)
{
  // The alpha value comes first, and leading zeros are kept so that there are always eight digits.
  EXPECT_EQ(KrColorToText(0xFFFF0000u), "#FFFF0000");
  EXPECT_EQ(KrColorToText(0x00FFFFFFu), "#00FFFFFF");
  TkrColor c = 0;
  EXPECT_TRUE(KrTryTextToColor("#ff00ff00", c));
  EXPECT_EQ(c, 0xFF00FF00u);
  // In order: no hash sign, a leading space at the right total length, seven digits, digits that
  // are not hexadecimal, nine digits and an empty text.
  for (const char *bad : {"FF00FF00", " #FF00FF0", "#FF00FF0", "#GG000000", "#FF00FF000", ""}) {
    // Set to another value before each try, so that the opaque black written on failure is
    // visible.
    c = 1;
    EXPECT_FALSE(KrTryTextToColor(QString::fromUtf8(bad), c)) << bad;
    EXPECT_EQ(c, 0xFF000000u) << bad;
  }
}

TEST(ReportTypes, EnumerationKeysFallBackAsListed)
{
  // Each variable starts with a value other than the expected one. A failed lookup returns false
  // but still writes the fallback, so callers may ignore the result and use the value.
  TkrVAlign v = TkrVAlign::vaTop;
  EXPECT_FALSE(KrTryVAlignFromKey("middle", v));
  EXPECT_EQ(v, TkrVAlign::vaCenter);
  TkrHAlign h = TkrHAlign::haLeft;
  // Upper and lower case do not matter in keys.
  EXPECT_TRUE(KrTryHAlignFromKey("CENTER", h));
  EXPECT_EQ(h, TkrHAlign::haCenter);
  TkrBandKind k = TkrBandKind::bkReportTitle;
  EXPECT_FALSE(KrTryBandKindFromKey("nix", k));
  EXPECT_EQ(k, TkrBandKind::bkMasterData);
  EXPECT_TRUE(KrTryBandKindFromKey("DETAILFOOTER", k));
  EXPECT_EQ(k, TkrBandKind::bkDetailFooter);
  TkrImageMode m = TkrImageMode::imStretch;
  EXPECT_FALSE(KrTryImageModeFromKey(" fit", m));   // keys are not trimmed
  EXPECT_EQ(m, TkrImageMode::imFit);
  EXPECT_EQ(KrBandKindCaption(TkrBandKind::bkDetailFooter), QString::fromUtf8("Detailfuß"));
  EXPECT_EQ(KrLineStyleKey(TkrLineStyle::lsDashDot), "dashDot");
  EXPECT_EQ(KrImageModeCaption(TkrImageMode::imCenter), QString::fromUtf8("Mittig, Originalgröße"));
}

TEST(ReportTypes, BorderSides)
{
  // The text lists the sides in a fixed order, whatever the order in which the flags were
  // combined.
  EXPECT_EQ(KrBorderSidesToText(TkrBorderSide::bsBottom | TkrBorderSide::bsLeft), "left,bottom");
  EXPECT_EQ(KrBorderSidesToText({}), "");
  TkrBorderSides s;
  // Parts are trimmed, empty parts are ignored and case does not matter.
  EXPECT_TRUE(KrTryTextToBorderSides(" Top ,,bottom", s));
  EXPECT_EQ(s, TkrBorderSide::bsTop | TkrBorderSide::bsBottom);
  EXPECT_FALSE(KrTryTextToBorderSides("left,middle", s));
  // An unknown part makes the call fail, but the sides that were recognised are kept.
  EXPECT_EQ(s, TkrBorderSides(TkrBorderSide::bsLeft));
  EXPECT_TRUE(KrTryTextToBorderSides("", s));
  EXPECT_EQ(s, TkrBorderSides());
}

TEST(ReportTypes, PaperTableAndMatchingWithinHalfAMillimetre)
{
  // The count and the two indexes pin the order of the table, so an entry inserted in the middle
  // fails here.
  ASSERT_EQ(KrPaperSizeCount(), 23);
  EXPECT_EQ(KrPaperSizeByIndex(22).Key, "label62x100");
  EXPECT_EQ(KrPaperSizeByIndex(15).Caption, "Letter (8,5 × 11 in)");
  // Starts as true so that the portrait match has to set it to false.
  bool landscape = true;
  // The sides are 0.3 and 0.4 mm off, both within the tolerance. In the failing case below, one
  // side is a whole millimetre off.
  EXPECT_EQ(KrPaperKeyForSize(210300, 296600, landscape), "a4");
  EXPECT_FALSE(landscape);
  EXPECT_EQ(KrPaperKeyForSize(297000, 210000, landscape), "a4");
  EXPECT_TRUE(landscape);
  EXPECT_EQ(KrPaperKeyForSize(211000, 297000, landscape), "custom");
  EXPECT_EQ(KrPaperKeyForSize(210500, 297500, landscape), "a4");   // exactly 0.5 mm off
  EXPECT_EQ(KrPaperKeyForSize(215900, 279400, landscape), "letter");
  TkrPaperSize p;
  EXPECT_TRUE(KrTryFindPaperSize("A5", p));
  EXPECT_EQ(p.Width, 148000);
  EXPECT_EQ(KrPaperCaption("custom"), "Benutzerdefiniert");
  EXPECT_EQ(KrPaperCaption("dl"), "Umschlag DL (110 × 220 mm)");
}

TEST(ReportTypes, ImageKindsFromTheFirstBytes)
{
  // Builds a file of ASize bytes from its first bytes and fills the rest with zeros. AHead must
  // not be longer than ASize.
  auto bytes = [](std::initializer_list<int> AHead, int ASize) {
    QByteArray b(ASize, '\0');
    int i = 0;
    for (int v : AHead)
      b[i++] = char(v);
    return b;
  };
  // The signature is complete, but files below 12 bytes are not recognised at all.
  EXPECT_EQ(KrDetectImageKind(bytes({0x89, 'P', 'N', 'G'}, 11)), "");
  EXPECT_EQ(KrDetectImageKind(bytes({0x89, 'P', 'N', 'G'}, 12)), "png");
  EXPECT_EQ(KrDetectImageKind(bytes({0xFF, 0xD8}, 20)), "jpeg");
  EXPECT_EQ(KrDetectImageKind(bytes({'G', 'I', 'F'}, 20)), "gif");
  EXPECT_EQ(KrDetectImageKind(bytes({'B', 'M'}, 20)), "bmp");
  // Only the first two letters of the format name at offset 8 are given, and they are enough.
  EXPECT_EQ(KrDetectImageKind(bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E'}, 20)), "webp");
  EXPECT_EQ(KrDetectImageKind("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), "");
  // The tag starts at byte 3030, behind a byte order mark, blank lines, an XML declaration and
  // padding, and is in capitals. It must still be found.
  const QByteArray svg = QByteArray("\xEF\xBB\xBF\r\n\n  <?xml version=\"1.0\"?>\n") + QByteArray(3000, ' ') +
                         "<SVG xmlns=\"http://www.w3.org/2000/svg\"/>";
  EXPECT_EQ(KrDetectImageKind(svg), "svg");
  // Here the tag starts at byte 5007, beyond the part that is searched, so the kind stays unknown.
  const QByteArray late = QByteArray("<?xml?>") + QByteArray(5000, ' ') + "<svg/>";
  EXPECT_EQ(KrDetectImageKind(late), "");
}

TEST(ReportTypes, NamesAndUtcStamps)
{
  EXPECT_TRUE(KrIsValidName("a"));
  EXPECT_TRUE(KrIsValidName("text_12"));
  // In order: a capital letter, a leading digit, a hyphen, an empty name, 65 characters, letters
  // beyond ASCII and a space. 64 characters are the longest name allowed.
  for (const QString &bad : {QString("Text"), QString("1a"), QString("a-b"), QString(), QString(65, 'a'),
                             QString::fromUtf8("größe"), QString("a b")})
    EXPECT_FALSE(KrIsValidName(bad)) << bad.toStdString();
  EXPECT_TRUE(KrIsValidName(QString(64, 'a')));
  const QString now = KrNowUtcText();
  // Date, "T", time with milliseconds and "Z" make 10 + 1 + 12 + 1 characters.
  EXPECT_EQ(now.size(), 24);
  EXPECT_TRUE(KrIsUtcTimestamp(now));
  EXPECT_TRUE(KrIsUtcTimestamp("2024-03-01T09:05:00.250Z"));
  // A stamp with an offset is refused even though it names a definite moment, because only the "Z"
  // form is accepted.
  EXPECT_FALSE(KrIsUtcTimestamp("2024-03-01T09:05:00.250+01:00"));
  EXPECT_FALSE(KrIsUtcTimestamp("gestern Z"));
}
