// The installed-font index: hand-made faces in temporary folders for the scoring and fallback
// rules, and the machine's own fontconfig folders.
#include "pdf/core/FontTestUtil.h"
#include "pdf/core/kivPdf.SystemFonts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kivPdf;
using namespace FontTest;

namespace {

// Checks how an installed-font index picks a face by name and style, and which font files it
// refuses. A TFaceSpec is turned into the bytes of a small font by Face(), Collection() can join
// several into one .ttc, and the fixture's Put() writes the result into a temporary folder that a
// TpdfSystemFonts is then pointed at. The index reads its folders once, at the first lookup, so
// fonts have to be on disk before that. The last test uses the machine's own folders and the
// shared index instead of hand-made folders.
struct TFaceSpec {
  QString Family = QString();
  QString Subfamily = QString();
  QString PostScript = QString();
  QString Typographic = QString();
  int Weight = 400;
  int FsSelection = 0;
  int MacStyle = 0;
};

// Builds the tables from the spec. Weight, FsSelection, MacStyle and Subfamily are set
// independently, so a test can let just one of them mark a face as bold or italic.
QByteArray Face(const TFaceSpec &S)
{
  TSfnt f;
  f.Tables["head"] = Head(1000, 0, S.MacStyle);
  f.Tables["hhea"] = Hhea(800, -200, 1);
  f.Tables["maxp"] = Maxp(1);
  QByteArray os2 = Os2(S.Weight, 0);
  // Byte 62 of the OS/2 table is fsSelection: bit 0x01 means italic and 0x20 bold, so 0x21 is
  // both.
  Set16(os2, 62, S.FsSelection);
  f.Tables["OS/2"] = os2;
  std::vector<std::pair<int, QString>> names;
  // An empty field writes no record at all, which is how a face without a family name is made. The
  // numbers are the OpenType name IDs: 1 legacy family, 2 subfamily, 6 PostScript name, 16
  // typographic family.
  if (!S.Family.isEmpty()) names.push_back({1, S.Family});
  if (!S.Subfamily.isEmpty()) names.push_back({2, S.Subfamily});
  if (!S.PostScript.isEmpty()) names.push_back({6, S.PostScript});
  if (!S.Typographic.isEmpty()) names.push_back({16, S.Typographic});
  f.Tables["name"] = Name(names);
  return f.Build();
}

// A collection of the given faces (offsets of each face's tables moved to the collection).
QByteArray Collection(const std::vector<QByteArray> &AFaces, int ACount = -1)
{
  QByteArray ttc("ttcf");
  U32(ttc, 0x00010000);
  // ACount replaces only the count written in the header. The offsets and the font data still
  // follow the real number of faces, so a wrong count can sit in front of intact fonts.
  U32(ttc, static_cast<uint32_t>(ACount < 0 ? AFaces.size() : ACount));
  // The header takes 12 bytes plus one 4-byte offset per face, so with two faces the first font
  // starts at 20.
  uint32_t base = 12 + 4 * static_cast<uint32_t>(AFaces.size());
  QByteArray body;
  for (const QByteArray &face : AFaces) {
    U32(ttc, base + static_cast<uint32_t>(body.size()));
    QByteArray f = face;
    const int n = (static_cast<uint8_t>(f[4]) << 8) | static_cast<uint8_t>(f[5]);
    const uint32_t shift = base + static_cast<uint32_t>(body.size());
    for (int i = 0; i < n; ++i) {
      // The table directory starts at byte 12 with 16 bytes per table, and the table's offset is
      // at byte 8 of its record. Offsets in a collection count from the start of the whole file,
      // so each one grows by the position of its face.
      const int at = 12 + 16 * i + 8;
      uint32_t off = 0;
      for (int k = 0; k < 4; ++k)
        off = (off << 8) | static_cast<uint8_t>(f[at + k]);
      off += shift;
      for (int k = 0; k < 4; ++k)
        f[at + k] = static_cast<char>(off >> (24 - 8 * k));
    }
    body += f;
  }
  return ttc + body;
}

class PdfSystemFontsTest : public ::testing::Test {
protected:
  QTemporaryDir Dir;
  QString Put(const QString &AName, const QByteArray &AData)
  {
    const QString path = Dir.filePath(AName);
    // Names such as "sub/arialbi.TTF" need their folder first, as writing a file does not create
    // it.
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(FontTest::WriteFile(path, AData));
    return path;
  }
};

TEST_F(PdfSystemFontsTest, ScoresFamilyStyleAndExtension)
{
  Put("arial.ttf", Face({"Arial", "Regular", "ArialMT"}));
  Put("arialbd.ttf", Face({"Arial", "Bold", "Arial-BoldMT", "", 700}));
  Put("ariali.otf", Face({"Arial", "Italic", "Arial-ItalicMT", "", 400, 0x01}));
  Put("sub/arialbi.TTF", Face({"Arial", "Bold Italic", "Arial-BoldItalicMT", "", 400, 0x21}));
  // A valid font under a foreign extension. It must stay out of the index, which is why four faces
  // are counted below and not five.
  Put("notes.txt", Face({"Ignored", "Regular", "Ignored"}));
  TpdfSystemFonts fonts({Dir.path()});
  EXPECT_TRUE(fonts.Faces().empty()); // nothing is scanned before the first lookup
  TpdfFontFace face;
  ASSERT_TRUE(fonts.Find("Arial", true, false, face));
  EXPECT_EQ(QFileInfo(face.FileName).fileName(), "arialbd.ttf");
  EXPECT_TRUE(face.Bold);
  EXPECT_FALSE(face.Italic);
  EXPECT_EQ(face.PostScriptName, "Arial-BoldMT");
  ASSERT_TRUE(fonts.Find("arial", true, true, face)); // case does not matter; subfolders count
  EXPECT_EQ(QFileInfo(face.FileName).fileName(), "arialbi.TTF");
  ASSERT_TRUE(fonts.Find("Arial", false, true, face));
  EXPECT_EQ(QFileInfo(face.FileName).fileName(), "ariali.otf");
  EXPECT_EQ(fonts.Faces().size(), 4u);
  // through the PostScript name: no family points, so style and extension decide among the candidates
  ASSERT_TRUE(fonts.Find("ArialMT", true, true, face));
  EXPECT_EQ(QFileInfo(face.FileName).fileName(), "arial.ttf");
  EXPECT_FALSE(fonts.Find("Ignored", false, false, face));
  // The variable still held arial.ttf from the lookup before; a failed lookup has to clear it.
  EXPECT_TRUE(face.FileName.isEmpty());
}

// "Foo" matches b-regular.ttf by its legacy name but a-light.ttf only by its typographic one. Both
// are regular .ttf faces, so without the 8 points for the legacy family they would tie at 5.
TEST_F(PdfSystemFontsTest, LegacyFamilyBeatsTypographicFamily)
{
  Put("a-light.ttf", Face({"Foo Light", "Regular", "Foo-Light", "Foo"}));
  Put("b-regular.ttf", Face({"Foo", "Regular", "Foo-Regular", "Foo"}));
  Put("c-oblique.ttf", Face({"Bar", "Oblique", "Bar-Oblique"}));
  Put("d-macstyle.ttf", Face({"Baz", "Regular", "Baz-Bold", "", 400, 0, 0x01}));
  Put("e-noname.ttf", Face({"", "Regular", "Nameless"}));
  TpdfSystemFonts fonts({Dir.path()});
  TpdfFontFace face;
  ASSERT_TRUE(fonts.Find("Foo", false, false, face));
  EXPECT_EQ(QFileInfo(face.FileName).fileName(), "b-regular.ttf"); // 8 + 2 + 2 + 1 against 0 + 2 + 2 + 1
  ASSERT_TRUE(fonts.Find("Foo Light", false, false, face));
  EXPECT_EQ(face.Family, "Foo");
  EXPECT_EQ(face.LegacyFamily, "Foo Light");
  ASSERT_TRUE(fonts.Find("Bar", false, false, face));
  EXPECT_TRUE(face.Italic); // from the subfamily name
  ASSERT_TRUE(fonts.Find("Baz", false, false, face));
  EXPECT_TRUE(face.Bold); // from macStyle
  EXPECT_FALSE(fonts.Find("Nameless", false, false, face)); // faces without a family are skipped
  // The list shows the typographic family where there is one: "Foo Light" is missing, and the two
  // Foo faces give one entry.
  EXPECT_EQ(fonts.Families(), (QStringList{"Bar", "Baz", "Foo"}));
}

TEST_F(PdfSystemFontsTest, CollectionsDamagedFilesAndFamilies)
{
  Put("pair.ttc", Collection({Face({"Alpha", "Regular", "Alpha"}), Face({"alpha", "Bold", "Alpha-Bold", "", 700})}));
  // One face more than 64. The lookup for "Many" below finds nothing, so such a collection is
  // dropped whole and not read in part.
  std::vector<QByteArray> many(65, Face({"Many", "Regular", "Many"}));
  Put("many.ttc", Collection(many));
  Put("zero.ttc", Collection({Face({"Zero", "Regular", "Zero"})}, 0));
  // The length is passed because the data starts with a zero byte, where a plain C string would
  // end.
  Put("short.ttf", QByteArray("\x00\x01\x00\x00\x00", 5));
  QByteArray cut = Face({"Cut", "Regular", "Cut"});
  Put("cut.ttf", cut.left(cut.size() - 20)); // the name table runs past the end of the file
  QByteArray huge = Face({"Huge", "Regular", "Huge"});
  // The first "name" in the file is the tag in the table directory, and the table's length is 12
  // bytes behind it. Writing 0x0010 into the upper half makes the length at least 0x00100000, or
  // 1,048,576.
  Set16(huge, static_cast<int>(huge.indexOf("name")) + 12, 0x0010); // name length above 1,000,000
  Put("huge.ttf", huge);
  // The missing folder and the empty path must not keep the first folder from being read.
  TpdfSystemFonts fonts({Dir.path(), Dir.filePath("missing"), QString()});
  TpdfFontFace face;
  ASSERT_TRUE(fonts.Find("Alpha", true, false, face));
  // The bold face is the second in the collection, and its family is spelt "alpha", so this needs
  // both the face index and a match that ignores case.
  EXPECT_EQ(face.Index, 1);
  EXPECT_TRUE(face.FileName.endsWith("pair.ttc"));
  EXPECT_FALSE(fonts.Find("Many", false, false, face));
  EXPECT_FALSE(fonts.Find("Zero", false, false, face));
  EXPECT_FALSE(fonts.Find("Cut", false, false, face));
  EXPECT_FALSE(fonts.Find("Huge", false, false, face));
  // the two faces in different case count once
  EXPECT_EQ(fonts.Families().size(), 1);
}

TEST_F(PdfSystemFontsTest, SubstituteFamilies)
{
  Put("1.ttf", Face({"Zeta Grotesk", "Regular", "ZetaGrotesk"}));
  Put("2.ttf", Face({"Arial", "Regular", "ArialMT"}));
  Put("3.ttf", Face({"Times New Roman", "Regular", "TimesNewRomanPSMT"}));
  Put("4.ttf", Face({"Liberation Mono", "Regular", "LiberationMono"}));
  Put("5.ttf", Face({"Segoe UI Symbol", "Regular", "SegoeUISymbol"}));
  Put("6.ttf", Face({"DejaVu Sans", "Regular", "DejaVuSans"}));
  TpdfSystemFonts fonts({Dir.path()});
  // None of the requested names is installed except the last, which must come back as itself.
  // "Sans Serif Extra" contains both words and has to count as sans, while "Noto Serif Display"
  // goes to the serif face.
  const struct {
    const char *Requested;
    const char *Family;
  } cases[] = {{"Helvetica-Narrow", "Arial"},   {"TimesNewRoman", "Times New Roman"},
               {"Noto Serif Display", "Times New Roman"}, {"Sans Serif Extra", "Arial"},
               {"CourierStd", "Liberation Mono"},         {"SymbolMT", "Segoe UI Symbol"},
               {"ZapfDingbats", "Segoe UI Symbol"},       {"Zeta Grotesk", "Zeta Grotesk"}};
  for (const auto &c : cases) {
    TpdfFontFace face;
    ASSERT_TRUE(fonts.FindWithFallback(c.Requested, false, false, face)) << c.Requested;
    EXPECT_EQ(face.Family, c.Family) << c.Requested;
  }

  QTemporaryDir other;
  FontTest::WriteFile(other.filePath("only.ttf"), Face({"Zeta Grotesk", "Bold", "ZetaGrotesk-Bold", "", 700}));
  TpdfSystemFonts single({other.path()});
  TpdfFontFace face;
  ASSERT_TRUE(single.FindWithFallback("Helvetica", false, true, face)); // any face, whatever its style
  EXPECT_EQ(face.Family, "Zeta Grotesk");

  QTemporaryDir empty;
  TpdfSystemFonts none({empty.path(), empty.filePath("no-user-folder")});
  // With no face at all even the fallback has nothing to give, and the Zeta Grotesk left in the
  // variable must be cleared.
  EXPECT_FALSE(none.FindWithFallback("Arial", false, false, face));
  EXPECT_TRUE(face.Family.isEmpty());
  EXPECT_TRUE(none.Families().isEmpty());
}

TEST_F(PdfSystemFontsTest, LinkLoopsEndAndScanRunsOnce)
{
  Put("loop/a.ttf", Face({"Loop", "Regular", "Loop"}));
  // The link inside "loop" points back to "loop". A scan that followed it blindly would meet a.ttf
  // again under ever longer paths, but the face is counted once.
  ASSERT_TRUE(QFile::link(Dir.filePath("loop"), Dir.filePath("loop/again")));
  TpdfSystemFonts fonts({Dir.path()});
  TpdfFontFace face;
  ASSERT_TRUE(fonts.Find("Loop", false, false, face));
  EXPECT_EQ(fonts.Faces().size(), 1u);
  Put("later.ttf", Face({"Later", "Regular", "Later"}));
  EXPECT_FALSE(fonts.Find("Later", false, false, face)); // installed after the scan
}

TEST(PdfSystemFonts, InstalledFontsFromTheFontconfigFolders)
{
  if (!QFile::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // a user font in the private data folder the tests run with
  const QString user = QDir::homePath() + "/.fonts/custom/mine.ttf";
  QDir().mkpath(QFileInfo(user).path());
  // The font must be written before the first lookup on the shared index, because files added
  // after the scan are not seen.
  ASSERT_TRUE(FontTest::WriteFile(user, Face({"My Own Face", "Regular", "MyOwnFace"})));
  EXPECT_TRUE(TpdfSystemFonts::DefaultFolders().contains("/usr/share/fonts"));
  TpdfSystemFonts &fonts = PdfSystemFonts();
  EXPECT_EQ(&fonts, &PdfSystemFonts());
  TpdfFontFace face;
  ASSERT_TRUE(fonts.Find("DejaVu Sans", true, false, face));
  EXPECT_EQ(QFileInfo(face.FileName).fileName(), "DejaVuSans-Bold.ttf");
  EXPECT_EQ(face.PostScriptName, "DejaVuSans-Bold");
  ASSERT_TRUE(fonts.Find("My Own Face", false, false, face));
  EXPECT_EQ(face.FileName, user);
  // Runs only where Liberation is installed and a real Arial is not, since an installed Arial
  // would be returned ahead of any substitute.
  if (QFile::exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf") &&
      !fonts.Find("Arial", false, false, face)) {
    ASSERT_TRUE(fonts.FindWithFallback("Arial", false, false, face));
    EXPECT_EQ(face.Family, "Liberation Sans");
  }
  EXPECT_TRUE(fonts.Families().contains("DejaVu Sans"));
}

} // namespace
