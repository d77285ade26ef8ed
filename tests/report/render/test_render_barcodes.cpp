// Barcode encoders: the edge cases of each symbology, the error box of the band layout, and
// the real peers: zint draws the same symbols module for module, ZXingReader reads ours back.
#include "RenderTestHelpers.h"

#include "report/model/kivReport.Core.Objects.h"
#include "report/render/kivReport.Rendering.BarcodeTables.h"
#include "report/render/kivReport.Rendering.Barcodes.h"
#include "report/render/kivReport.Rendering.Objects.h"

#include "platform/rtl/Exception.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

// Lets a test compare error texts directly. Only EkrBarcodeError is caught, so another exception
// still fails the test, and a missing error shows up as the fallback text in the comparison.
QString BtError(TkrBarcodeType AType, const QString &AContent)
{
  try {
    KrBarcodePattern(AType, AContent);
  } catch (const EkrBarcodeError &e) {
    return e.Message();
  }
  return QStringLiteral("(kein Fehler)");
}

// The Code 128 values of a module string (start, data, check; stop dropped).
std::vector<int> BtCode128Values(const QString &AModules)
{
  std::vector<int> v;
  // A symbol is 11 modules wide and the stop pattern 13. For "AB" that is 4 * 11 + 13 = 57
  // modules, and the loop reads the symbols at 0, 11, 22 and 33.
  for (qsizetype i = 0; i + 11 <= AModules.size() - 13; i += 11) {
    const QString sym = AModules.mid(i, 11);
    // An unknown pattern stays in the result as -1, so the comparison fails at the place where the
    // symbol is wrong.
    int found = -1;
    for (int k = 0; k < 106; ++k)
      if (sym == QLatin1String(KrCode128Patterns[k]))
        found = k;
    v.push_back(found);
  }
  return v;
}

// Leaves the start code first and the data after it, without the check value, so the expectations
// show which code set was chosen and where it switches.
std::vector<int> BtValues(TkrBarcodeType AType, const QString &AContent)
{
  std::vector<int> v = BtCode128Values(KrBarcodePattern(AType, AContent).Modules);
  // Calling pop_back on an empty vector is undefined, hence the guard.
  if (!v.empty())
    v.pop_back();  // check value
  return v;
}

// The side length in modules reveals the version the encoder picked: it is 17 + 4 * version, so 21
// is version 1, 25 is version 2 and 177 is version 40.
int BtQrSize(const QString &AText, TkrQrLevel ALevel) { return int(KrQrMatrix(AText, ALevel).size()); }

} // namespace

// In the expected lists 103, 104 and 105 start in set A, B and C, while 99 and 100 switch to C and
// B. In set B a character's value is its ASCII code less 32, so "A" is 33 and "a" is 65; in set C
// a value is a pair of digits. A tab in set A is 9 + 64 = 73.
TEST(RenderBarcodes, Code128ChoosesAndSwitchesSets)
{
  // Eight digits: set C throughout, four double digits.
  EXPECT_EQ(BtValues(TkrBarcodeType::btCode128, "12345678"), (std::vector<int>{105, 12, 34, 56, 78}));
  // Four digits and a letter: C, then B for the letter.
  EXPECT_EQ(BtValues(TkrBarcodeType::btCode128, "1234A"), (std::vector<int>{105, 12, 34, 100, 33}));
  // Three digits and a letter: B throughout.
  EXPECT_EQ(BtValues(TkrBarcodeType::btCode128, "123A"), (std::vector<int>{104, 17, 18, 19, 33}));
  // Two letters and six digits: switch to C after the letters.
  EXPECT_EQ(BtValues(TkrBarcodeType::btCode128, "AB123456"), (std::vector<int>{104, 33, 34, 99, 12, 34, 56}));
  // Two letters and five digits: the first digit in B, the other four in C.
  EXPECT_EQ(BtValues(TkrBarcodeType::btCode128, "AB12345"), (std::vector<int>{104, 33, 34, 17, 99, 23, 45}));
  // A control character starts in set A; a lower-case letter then latches to B.
  EXPECT_EQ(BtValues(TkrBarcodeType::btCode128, QStringLiteral("\ta")), (std::vector<int>{103, 73, 100, 65}));
  // The check value: (104 + 1*33 + 2*34) mod 103 = 102.
  const TkrBarcode1D ab = KrBarcodePattern(TkrBarcodeType::btCode128, "AB");
  // The weighted sum is 205, and 205 - 103 leaves 102. BtValues would have dropped this value, so
  // the symbols are read directly here.
  EXPECT_EQ(BtCode128Values(ab.Modules).back(), 102);
  // These are the 13 modules of the stop pattern, the part BtCode128Values leaves out.
  EXPECT_TRUE(ab.Modules.endsWith(QLatin1String("1100011101011")));
  EXPECT_EQ(ab.Human, "AB");
  EXPECT_TRUE(ab.Guards.isEmpty());
  EXPECT_EQ(BtError(TkrBarcodeType::btCode128, QString::fromUtf8("Bär")),
            QString::fromUtf8("Code 128: Zeichen \"ä\" ist nicht darstellbar (nur ASCII)."));
  EXPECT_EQ(BtError(TkrBarcodeType::btCode128, ""), "Code 128: keine Daten.");
}

// 102 is FNC1. One follows the start code to mark the symbol as GS1; a further one is needed only
// where an element of variable length ends before another begins. (01) has a fixed length of 14,
// so (10) can follow it directly.
TEST(RenderBarcodes, Gs1PlacesFnc1OnlyAfterVariableElements)
{
  const QString sample = KrBarcodeSampleText(TkrBarcodeType::btGs1_128);
  EXPECT_EQ(sample, "(01)09501101530003(10)ABC");
  EXPECT_EQ(BtValues(TkrBarcodeType::btGs1_128, sample),
            (std::vector<int>{105, 102, 1, 9, 50, 11, 1, 53, 0, 3, 10, 100, 33, 34, 35}));
  // Blanks around the elements are dropped, and the readable text comes out in the normal form.
  EXPECT_EQ(KrBarcodePattern(TkrBarcodeType::btGs1_128, "(01) 09501101530003 (10)ABC").Human, sample);
  // Swapped: FNC1 after the variable-length (10) element.
  EXPECT_EQ(BtValues(TkrBarcodeType::btGs1_128, "(10)ABC(01)09501101530003"),
            (std::vector<int>{105, 102, 10, 100, 33, 34, 35, 102, 99, 1, 9, 50, 11, 1, 53, 0, 3}));
  // Each row breaks one rule of the element syntax: length, opening or closing bracket,
  // identifier, or no content at all. Blanks alone count as no data. The last two rows check
  // identifiers with fixed lengths other than that of (01).
  const struct {
    const char *Content;
    const char *Message;
  } errors[] = {
      {"(01)123", "GS1-128: (01) erwartet 14 Zeichen."},
      {"01)123", "GS1-128: Anwendungsbezeichner in Klammern erwartet, z. B. \"(01)…\"."},
      {"(01", "GS1-128: \")\" fehlt."},
      {"(1)23", "GS1-128: ungültiger Anwendungsbezeichner \"1\"."},
      {"(0A)23", "GS1-128: ungültiger Anwendungsbezeichner \"0A\"."},
      {"  ", "GS1-128: keine Daten."},
      {"(3102)12345", "GS1-128: (3102) erwartet 6 Zeichen."},
      {"(412)1", "GS1-128: (412) erwartet 13 Zeichen."},
  };
  for (const auto &c : errors)
    EXPECT_EQ(BtError(TkrBarcodeType::btGs1_128, QString::fromUtf8(c.Content)), QString::fromUtf8(c.Message)) << c.Content;
}

TEST(RenderBarcodes, EanUpcAndItfDigits)
{
  // Twelve digits get their check digit added: 20 from the odd places plus 3 * 23 from the even
  // ones is 89, so 1 is missing to the next ten.
  const TkrBarcode1D ean = KrBarcodePattern(TkrBarcodeType::btEan13, "400638133393");
  // The first digit is printed apart, left of the bars, so the full number is the two parts
  // joined.
  EXPECT_EQ(ean.HumanLeft + ean.Human, "4006381333931");
  // 3 modules for the left guard, 42 for six digits, 5 for the centre, 42 for six digits and 3 for
  // the right guard.
  EXPECT_EQ(ean.Modules.size(), 95);
  // Guards marks the modules of the three guard patterns: 3 + 5 + 3 = 11.
  EXPECT_EQ(ean.Guards.count(QLatin1Char('1')), 11);
  // With thirteen digits given, a wrong check digit is reported and not silently replaced.
  EXPECT_EQ(BtError(TkrBarcodeType::btEan13, "4006381333932"),
            QString::fromUtf8("EAN-13: Prüfziffer falsch (richtig wäre 1)."));
  EXPECT_EQ(BtError(TkrBarcodeType::btEan13, "40063813339"), "EAN-13: 12 oder 13 Ziffern erwartet.");
  // This content is also too short, so the test fixes that the digits are checked before the
  // length.
  EXPECT_EQ(BtError(TkrBarcodeType::btEan13, "4006x"), "EAN-13: nur Ziffern erlaubt.");
  // An empty content gets the digits message here, unlike Code 128, which reports missing data.
  EXPECT_EQ(BtError(TkrBarcodeType::btEan8, ""), "EAN-8: nur Ziffern erlaubt.");
  // Blanks at the ends are ignored, and seven digits are completed to eight.
  EXPECT_EQ(KrBarcodePattern(TkrBarcodeType::btEan8, " 9638507 ").Human, "96385074");
  // 3 + 28 + 5 + 28 + 3 modules, with four digits on each side of the centre.
  EXPECT_EQ(KrBarcodePattern(TkrBarcodeType::btEan8, "96385074").Modules.size(), 67);

  const TkrBarcode1D upc = KrBarcodePattern(TkrBarcodeType::btUpcA, "036000291452");
  // UPC-A prints its first and last digit outside the bars, so the number arrives in three parts.
  EXPECT_EQ(upc.HumanLeft, "0");
  EXPECT_EQ(upc.Human, "3600029145");
  EXPECT_EQ(upc.HumanRight, "2");
  // The bars are those of EAN-13 with a leading 0; only the placing of the text differs.
  EXPECT_EQ(upc.Modules, KrBarcodePattern(TkrBarcodeType::btEan13, "0036000291452").Modules);

  // Digits are encoded in pairs, so an odd count gets a leading zero.
  const TkrBarcode1D itf = KrBarcodePattern(TkrBarcodeType::btItf, "123");
  EXPECT_EQ(itf.Human, "0123");
  EXPECT_TRUE(itf.Modules.startsWith(QLatin1String("1010")));
  // The stop pattern begins with a wide bar of three modules, so wide elements are three times as
  // wide as narrow ones here.
  EXPECT_TRUE(itf.Modules.endsWith(QLatin1String("11101")));
  EXPECT_EQ(BtError(TkrBarcodeType::btItf, "12a"), "Interleaved 2 of 5: nur Ziffern erlaubt.");
  // Thirteen digits give a weighted sum of 97, so the check digit is 3.
  EXPECT_EQ(KrBarcodePattern(TkrBarcodeType::btItf14, "1540014128876").Human, "15400141288763");
  EXPECT_EQ(BtError(TkrBarcodeType::btQr, "x"), "Kein eindimensionaler Code.");

  const TkrBarcode1D c39 = KrBarcodePattern(TkrBarcodeType::btCode39, "code-39");
  // Lower case is raised to upper case, and the asterisks of the start and stop characters belong
  // to the readable text.
  EXPECT_EQ(c39.Human, "*CODE-39*");
  // Nine characters with start and stop, each of 15 modules: three wide ones of 3 and six narrow
  // ones of 1. All but the last are followed by a gap of one module.
  EXPECT_EQ(c39.Modules.size(), 16 + 7 * 16 + 15);
  EXPECT_EQ(BtError(TkrBarcodeType::btCode39, "a_b"), "Code 39: Zeichen \"_\" ist nicht darstellbar.");
}

// Checks the choices through the symbol size: a denser mode or a lower correction level fits more
// text into the same version, so a wrong choice shows up as a larger symbol.
TEST(RenderBarcodes, QrChoosesModeAndVersion)
{
  EXPECT_EQ(BtQrSize("12345", TkrQrLevel::qlL), 21);
  // 20 alphanumeric characters fit version 1 at L; lower case forces byte mode (17 bytes).
  EXPECT_EQ(BtQrSize("ABCDEFGHIJKLMNOPQRST", TkrQrLevel::qlL), 21);
  // The same length as above, but 20 bytes are more than the 17 that version 1 holds.
  EXPECT_EQ(BtQrSize("abcdefghijklmnopqrst", TkrQrLevel::qlL), 25);
  // Nine umlauts are 18 UTF-8 bytes: version 2, while nine ASCII letters fit version 1.
  EXPECT_EQ(BtQrSize(QString(9, QChar(0xE4)), TkrQrLevel::qlL), 25);
  EXPECT_EQ(BtQrSize("abcdefghi", TkrQrLevel::qlL), 21);
  // 7089 digits: version 40 at L (its most), too long at H (3057 at most).
  const QString digits(7089, QLatin1Char('7'));
  EXPECT_EQ(BtQrSize(digits, TkrQrLevel::qlL), 177);
  // BtError goes through KrBarcodePattern, which refuses QR codes, so the exception is caught by
  // hand. Without the ADD_FAILURE a call that raises nothing would pass unnoticed.
  try {
    KrQrMatrix(digits, TkrQrLevel::qlH);
    ADD_FAILURE() << "kein Fehler";
  } catch (const EkrBarcodeError &e) {
    EXPECT_EQ(e.Message(), QString::fromUtf8("QR-Code: Text zu lang für die gewählte Fehlerkorrektur."));
  }
  try {
    KrQrMatrix("", TkrQrLevel::qlM);
    ADD_FAILURE() << "kein Fehler";
  } catch (const EkrBarcodeError &e) {
    EXPECT_EQ(e.Message(), "QR-Code: keine Daten.");
  }
  EXPECT_EQ(KrBarcodeSampleText(TkrBarcodeType::btQr), "https://example.com");
}

// Renders one object three times: wide enough, too narrow, and as a tiny QR code. The expected
// positions are computed in micrometres with the same integer division as the layout, so a change
// in rounding shows up.
TEST(RenderBarcodes, LayoutDrawsBarsTextsAndTheErrorBox)
{
  TkrBarcodeObject code;
  code.SetNameInternal("Code1");
  code.SetBounds(10000, 0, 60000, 20000);
  // No Text is set, so the digits expected below are those the object draws without one.
  code.BarcodeType = TkrBarcodeType::btEan13;
  std::vector<TkrDrawItem> items;
  QStringList warnings;
  // 5000 is the top offset and 20000 the height of the drawing area, as the expected text position
  // below shows.
  ASSERT_TRUE(KrRenderObject(&code, nullptr, false, 5000, 20000, items, &warnings));
  EXPECT_TRUE(warnings.isEmpty());
  // 95 modules plus two quiet zones of 10: 60 mm / 115 = 521 µm per module.
  const TkrLength m = 60000 / 115, used = m * 95, x0 = 10000 + (60000 - used) / 2;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().Left, x0);
  // The height of a line of 8 pt text with a factor of 1.25: 3527.8, rounded to 3528.
  const TkrLength t = KrRoundEven(8 * 25400.0 / 72 * 1.25);
  std::vector<TkrDrawItem> texts;
  for (const auto &i : items)
    if (i.Kind == TkrDrawKind::kdkText)
      texts.push_back(i);
  ASSERT_EQ(texts.size(), 3u);  // two groups of six digits and the first digit left of the bars
  EXPECT_EQ(texts[0].Text, "006381");
  EXPECT_EQ(texts[1].Text, "333931");
  EXPECT_EQ(texts[2].Text, "4");
  // Right-aligned, so the single digit stands close to the bars whatever its width.
  EXPECT_EQ(texts[2].Align, TkrHAlign::haRight);
  EXPECT_EQ(texts[0].Top, 5000 + 20000 - t);
  // The first group begins after the 3 guard modules and spans its six digits of 7 modules each.
  EXPECT_EQ(texts[0].Left, x0 + 3 * m);
  EXPECT_EQ(texts[0].Width, 42 * m);
  // Guard bars reach lower than the others.
  EXPECT_EQ(items.front().Height, std::max<TkrLength>(20000 - t, 20000 - t / 2));

  // Too narrow: the error box and one warning.
  code.SetWidth(100);
  // Emptied so that the counts and indexes below refer to the new call alone.
  items.clear();
  KrRenderObject(&code, nullptr, false, 0, 20000, items, &warnings);
  // The box consists of a dashed frame and the message. The warning carries the same message with
  // the object's name in front, which is why the name was set.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].StrokeColor, 0xFFD03030u);
  EXPECT_EQ(items[0].LineStyle, TkrLineStyle::lsDash);
  EXPECT_EQ(items[1].Text, QString::fromUtf8("Strichcode zu schmal für den Inhalt."));
  EXPECT_EQ(warnings, QStringList{QString::fromUtf8("Code1: Strichcode zu schmal für den Inhalt.")});

  // A QR code in a box smaller than its modules: only the fill.
  code.BarcodeType = TkrBarcodeType::btQr;
  code.FillColor = 0xFFFFFF00u;
  code.SetWidth(20);
  items.clear();
  // Even the smallest QR symbol has 21 modules a side, so a box of 20 micrometres leaves less than
  // one micrometre for each.
  KrRenderObject(&code, nullptr, false, 0, 20, items, &warnings);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FillColor, 0xFFFFFF00u);
}

// ---- peers

namespace {

// Searches the PATH, so that the peer tests are skipped and do not fail where a tool is not
// installed.
bool BtHaveTool(const char *AName) { return !QStandardPaths::findExecutable(QLatin1String(AName)).isEmpty(); }

// Runs zint and returns one string of 0 and 1 for each line of its dump. If the tool fails or
// times out the list stays empty or short, so callers check its size first.
QStringList BtZintRows(const QStringList &AArgs)
{
  QProcess p;
  p.start(QStringLiteral("zint"), QStringList{QStringLiteral("--dump")} + AArgs);
  p.waitForFinished(30000);
  QStringList rows;
  for (const QString &line : QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Each hex digit stands for four modules and keeps its leading zeros: "A3" becomes "10100011".
    QString bits;
    for (QChar h : line)
      if (h != QLatin1Char(' '))
        bits += QStringLiteral("%1").arg(QString::number(QString(h).toInt(nullptr, 16), 2), 4, QLatin1Char('0'));
    rows << bits;
  }
  return rows;
}

// Removes the filling that rounds a dump row up to whole hex digits. A linear symbol ends in a
// bar, so no module of its own is lost.
QString BtStripZeros(QString S)
{
  while (S.endsWith(QLatin1Char('0')))
    S.chop(1);
  return S;
}

// Bars and spaces as narrow (n) or wide (w), whatever the module width of a wide element.
QString BtNarrowWide(const QString &AModules)
{
  // Each run of equal modules becomes one letter: "1011100" gives "nnww". Colours are not
  // recorded, so both strings compared must begin with a bar.
  QString out;
  qsizetype i = 0;
  while (i < AModules.size()) {
    qsizetype j = i;
    while (j < AModules.size() && AModules[j] == AModules[i])
      ++j;
    out += j - i > 1 ? QLatin1Char('w') : QLatin1Char('n');
    i = j;
  }
  return out;
}

// Saves the picture among the artefacts, where it stays for inspection, and returns the text the
// reader found, or an empty string if it found none. AContentKind is set only when the reader
// prints a content line.
QString BtDecode(const QImage &AImage, const QString &AName, QString *AContentKind = nullptr)
{
  const QString file = RtArtefactsDir() + QLatin1Char('/') + AName + QStringLiteral(".png");
  AImage.save(file);
  QProcess p;
  p.start(QStringLiteral("ZXingReader"), {file});
  p.waitForFinished(30000);
  QString text;
  for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("Text:"))) {
      // Trimmed before the quotes are removed, so blanks inside the quotes survive; the long QR
      // text at the end of the tests ends in one.
      text = line.mid(5).trimmed();
      if (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    }
    if (AContentKind && line.startsWith(QLatin1String("Content:")))
      *AContentKind = line.mid(8).trimmed();
  }
  return text;
}

} // namespace

TEST(RenderBarcodesPeer, ZintDrawsTheSameLinearSymbols)
{
  if (!BtHaveTool("zint"))
    GTEST_SKIP() << "zint fehlt (scripts/install-deps)";
  // ZintContent differs from Content where zint is to add the check digit itself, as for EAN-8 and
  // ITF-14. Exact is off for the symbologies whose wide elements may have another ratio in zint;
  // those are compared as narrow and wide only.
  const struct {
    TkrBarcodeType Type;
    const char *Symbology;
    const char *Content;
    const char *ZintContent;
    bool Exact;
  } cases[] = {
      {TkrBarcodeType::btEan13, "13", "4006381333931", "4006381333931", true},
      {TkrBarcodeType::btEan13, "13", "5901234123457", "5901234123457", true},
      {TkrBarcodeType::btEan8, "13", "96385074", "9638507", true},
      {TkrBarcodeType::btUpcA, "34", "036000291452", "036000291452", true},
      {TkrBarcodeType::btCode128, "20", "Hello World!", "Hello World!", true},
      {TkrBarcodeType::btCode128, "20", "kivERP-Bericht a/b", "kivERP-Bericht a/b", true},
      {TkrBarcodeType::btCode39, "8", "CODE39-TEST $/+%.", "CODE39-TEST $/+%.", false},
      {TkrBarcodeType::btItf, "3", "12345678", "12345678", false},
      {TkrBarcodeType::btItf, "3", "9876543210", "9876543210", false},
      {TkrBarcodeType::btItf14, "89", "15400141288763", "1540014128876", false},
  };
  for (const auto &c : cases) {
    const QString ours = KrBarcodePattern(c.Type, QString::fromUtf8(c.Content)).Modules;
    const QStringList rows = BtZintRows({QStringLiteral("-b"), QLatin1String(c.Symbology), QStringLiteral("-d"),
                                         QString::fromUtf8(c.ZintContent)});
    ASSERT_FALSE(rows.isEmpty()) << c.Content;
    // ITF-14 draws bearer rows above and below; the bars are in the middle row.
    const QString theirs = BtStripZeros(rows[rows.size() / 2]);
    // In the inexact case the spaces before the first bar are cut off too, so both patterns start
    // with a bar.
    if (c.Exact)
      EXPECT_EQ(ours, theirs) << c.Content;
    else
      EXPECT_EQ(BtNarrowWide(ours), BtNarrowWide(theirs.mid(theirs.indexOf(QLatin1Char('1'))))) << c.Content;
  }
  // Every Code 39 character of the table, one symbol each.
  for (const char *p = KrCode39Chars; *p; ++p) {
    // A single character per symbol, so a failure names the wrong table entry.
    const QString ch = QString(QLatin1Char(*p));
    const QStringList rows = BtZintRows({QStringLiteral("-b"), QStringLiteral("8"), QStringLiteral("-d"), ch});
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(BtNarrowWide(KrBarcodePattern(TkrBarcodeType::btCode39, ch).Modules), BtNarrowWide(BtStripZeros(rows[0])))
        << *p;
  }
}

TEST(RenderBarcodesPeer, ZintDrawsTheSameQrMatrixForEveryVersionAndLevel)
{
  if (!BtHaveTool("zint"))
    GTEST_SKIP() << "zint fehlt (scripts/install-deps)";
  const TkrQrLevel levels[] = {TkrQrLevel::qlL, TkrQrLevel::qlM, TkrQrLevel::qlQ, TkrQrLevel::qlH};
  int compared = 0;
  for (int version = 1; version <= 40; ++version)
    for (int level = 0; level < 4; ++level) {
      // Fixing the mask on both sides leaves the choice of mask out of the comparison. The formula
      // runs through all eight masks at each level; version 5 at level index 2 gets mask 7.
      const int mask = (version + level) % 8;
      // The address has 26 characters, but version 2 at H holds only 20 alphanumeric ones, so the
      // two smallest versions get digits. Upper case keeps the address in alphanumeric mode.
      const QString data = version < 3 ? QStringLiteral("12345") : QStringLiteral("HTTPS://EXAMPLE.COM/KIVERP");
      const TkrQrMatrix ours = KrQrMatrix(data, levels[level], mask, version);
      // zint counts the correction levels from 1, the array from 0.
      const QStringList rows = BtZintRows({QStringLiteral("-b"), QStringLiteral("58"),
                                           QStringLiteral("--vers=%1").arg(version),
                                           QStringLiteral("--secure=%1").arg(level + 1),
                                           QStringLiteral("--mask=%1").arg(mask), QStringLiteral("-d"), data});
      ASSERT_EQ(rows.size(), qsizetype(ours.size())) << version << "/" << level;
      for (size_t r = 0; r < ours.size(); ++r) {
        QString mine;
        for (bool b : ours[r])
          mine += b ? QLatin1Char('1') : QLatin1Char('0');
        // Dump rows are filled up to whole hex digits, 24 bits for the 21 modules of version 1, so
        // only the first part is compared.
        ASSERT_EQ(mine, rows[int(r)].left(mine.size())) << "Version " << version << " Stufe " << level << " Zeile " << r;
      }
      ++compared;
    }
  // 40 versions at 4 levels, which guards against a loop that silently covers fewer.
  EXPECT_EQ(compared, 160);
}

// Takes each type through the whole path: object, layout, painted picture, external reader. It
// therefore also catches mistakes that would leave the module pattern right but the drawn symbol
// unreadable.
TEST(RenderBarcodesPeer, ZxingReadsEveryTypeBack)
{
  if (!BtHaveTool("ZXingReader"))
    GTEST_SKIP() << "ZXingReader fehlt (scripts/install-deps)";
  // Expected differs from Content where the encoder changes the data: EAN-13 gains its check
  // digit, and the brackets of GS1-128 are not part of the symbol.
  const struct {
    TkrBarcodeType Type;
    const char *Content;
    const char *Expected;
  } cases[] = {
      {TkrBarcodeType::btCode128, "Bestellung 4711/A", "Bestellung 4711/A"},
      {TkrBarcodeType::btGs1_128, "(01)09501101530003(10)ABC", "010950110153000310ABC"},
      {TkrBarcodeType::btCode39, "KIVERP-39", "KIVERP-39"},
      {TkrBarcodeType::btEan13, "400638133393", "4006381333931"},
      {TkrBarcodeType::btEan8, "96385074", "96385074"},
      {TkrBarcodeType::btUpcA, "036000291452", "036000291452"},
      {TkrBarcodeType::btItf, "12345678", "12345678"},
      {TkrBarcodeType::btItf14, "15400141288763", "15400141288763"},
      {TkrBarcodeType::btQr, "https://example.com", "https://example.com"},
  };
  for (const auto &c : cases) {
    TkrBarcodeObject code;
    code.SetNameInternal("Code");
    const bool qr = c.Type == TkrBarcodeType::btQr;
    // QR codes get a square of 40 mm, linear codes a strip of 120 by 30 mm.
    code.SetBounds(0, 0, qr ? 40000 : 120000, qr ? 40000 : 30000);
    code.BarcodeType = c.Type;
    // The readable line is left out, so the reader sees bars only.
    code.ShowText = false;
    code.Text = QString::fromUtf8(c.Content);
    std::vector<TkrDrawItem> items;
    QStringList warnings;
    KrRenderObject(&code, nullptr, false, 0, code.Height(), items, &warnings);
    ASSERT_TRUE(warnings.isEmpty()) << c.Content << warnings.join(';').toStdString();
    const double scale = 1.0 / 100;  // 10 px per mm
    // 120 mm become 1200 pixels; the extra 40 make room for a white margin of 20 on each side,
    // which the reader needs to find the symbol.
    const QImage img = RtPaint(items, scale, int(code.Width() * scale) + 40, int(code.Height() * scale) + 40, 20);
    QString kind;
    const QString name = QStringLiteral("barcode-") + KrBarcodeTypeKey(c.Type);
    EXPECT_EQ(BtDecode(img, name, &kind), QString::fromUtf8(c.Expected)) << c.Content;
    // The reader reports this kind only if it recognised the leading FNC1, which the text alone
    // would not show.
    if (c.Type == TkrBarcodeType::btGs1_128)
      EXPECT_EQ(kind, "GS1");
  }
  // A QR code of the largest version with multi-byte text.
  const QString longText = QString::fromUtf8("Grüße aus dem Bericht – ").repeated(60);
  // Each repeat has 24 characters but 28 bytes in UTF-8, so 1680 bytes are encoded. This goes to
  // the matrix directly, without an object or its layout.
  const TkrQrMatrix m = KrQrMatrix(longText, TkrQrLevel::qlL);
  std::vector<TkrDrawItem> items;
  for (size_t r = 0; r < m.size(); ++r)
    for (size_t c = 0; c < m.size(); ++c)
      if (m[r][c]) {
        // One black square per dark module, 4 units a side; at scale 1.0 a unit is a pixel.
        TkrDrawItem i;
        i.Left = TkrLength(c) * 4;
        i.Top = TkrLength(r) * 4;
        i.Width = i.Height = 4;
        i.FillColor = 0xFF000000u;
        items.push_back(i);
      }
  // The 20 pixels of margin are five modules, more than the four a QR code needs around it.
  const int px = int(m.size()) * 4 + 40;
  EXPECT_EQ(BtDecode(RtPaint(items, 1.0, px, px, 20), QStringLiteral("barcode-qr-long")), longText);
}
