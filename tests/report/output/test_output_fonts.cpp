// The font registry against real font files of the Debian font packages. The registry is
// additive for the life of the process by design, so these tests only add fonts.
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/model/kivReport.Core.Model.h"

#include "OutputTestHelpers.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

// Returns how often a family occurs, whatever its case, so a result of 1 proves both that the
// family is there and that two spellings were not kept as two entries.
int CountIgnoringCase(const QStringList &AList, const QString &AName)
{
  int n = 0;
  for (const QString &s : AList)
    n += QString::compare(s, AName, Qt::CaseInsensitive) == 0 ? 1 : 0;
  return n;
}

// Creates the target's folder first because QFile::copy makes no directories, which the nested
// folder of the scan test needs. The copy also returns false when the target already exists.
bool CopyFont(const QString &AName, const QString &ATarget)
{
  QDir().mkpath(QFileInfo(ATarget).absolutePath());
  return QFile::copy(OtFontPath(AName), ATarget);
}

} // namespace

TEST(ReportFontRegistry, SameDataTwiceAddsOneFaceAndNamesTheFamilyTwice)
{
  const QByteArray data = OtReadFile(OtFontPath(QStringLiteral("DejaVuSerifCondensed-Italic.ttf")));
  ASSERT_FALSE(data.isEmpty());
  // Faces of earlier tests stay registered, so only the difference to this count means anything.
  // Each test also uses font files the others leave alone; a face already known would break the +
  // 1 below.
  const int before = KrRegisteredFaceCount();
  EXPECT_EQ(KrRegisterFontData(data), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(KrRegisterFontData(data), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(KrRegisteredFaceCount(), before + 1);
  // 64 hexadecimal digits stand for 256 bits; the pattern in the next check also fixes them to
  // lower case.
  EXPECT_EQ(KrFontDataDigest(data).size(), 64);
  EXPECT_TRUE(KrFontDataDigest(data).contains(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))));
  EXPECT_EQ(CountIgnoringCase(KrRegisteredFontFamilies(), QStringLiteral("DejaVu Serif")), 1);
}

TEST(ReportFontRegistry, BadInputRegistersNothing)
{
  const int before = KrRegisteredFaceCount();
  EXPECT_TRUE(KrRegisterFontData(QByteArray()).isEmpty());
  EXPECT_TRUE(KrRegisterFontData(QByteArray("not a font at all, just some words")).isEmpty());
  // The first 300 bytes start like a real font but lack the bulk of its data, so a check of the
  // file's signature alone would not be enough to refuse them.
  EXPECT_TRUE(KrRegisterFontData(OtReadFile(OtFontPath(QStringLiteral("DejaVuSans.ttf"))).left(300)).isEmpty());
  EXPECT_TRUE(KrRegisterFontFile(QStringLiteral("/nonexistent/font.ttf")).isEmpty());
  EXPECT_EQ(KrRegisterFontFolder(QStringLiteral("/nonexistent/folder")), 0);
  EXPECT_EQ(KrRegisterReportFonts(nullptr), 0);
  // The count is compared after all the failing calls, so a face left behind by any one of them
  // would show up here.
  EXPECT_EQ(KrRegisteredFaceCount(), before);
}

TEST(ReportFontRegistry, TwoFilesOfOneFamilyAndCaseVariantsAreListedOnce)
{
  // The typographic family (name 16) is the family: "DejaVu Sans" for the condensed faces too.
  QTemporaryDir dir;
  // Without a valid folder the copies below would fail for a reason that has nothing to do with
  // the registry.
  ASSERT_TRUE(dir.isValid());
  const int before = KrRegisteredFaceCount();
  ASSERT_TRUE(CopyFont(QStringLiteral("DejaVuSansCondensed.ttf"), dir.filePath(QStringLiteral("a.ttf"))));
  ASSERT_TRUE(CopyFont(QStringLiteral("DejaVuSansCondensed-Bold.ttf"), dir.filePath(QStringLiteral("b.ttf"))));
  EXPECT_EQ(KrRegisterFontFile(dir.filePath(QStringLiteral("a.ttf"))), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(KrRegisterFontFile(dir.filePath(QStringLiteral("b.ttf"))), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(KrRegisteredFaceCount(), before + 2); // two styles of one family: both faces

  // The same face with its family written in other case (name table patched in place).
  QByteArray data = OtReadFile(OtFontPath(QStringLiteral("DejaVuSansCondensed-Oblique.ttf")));
  const QString orig = QStringLiteral("DejaVu Sans"), upper = QStringLiteral("DEJAVU SANS");
  // The names are built as big-endian UTF-16, as the name table stores them: "D" becomes the bytes
  // 00 44. Both spellings have 11 characters and so 22 bytes, which keeps every offset in the font
  // file valid after the replacement.
  QByteArray o16, u16;
  for (int i = 0; i < orig.size(); ++i) {
    o16.append(char(0)).append(orig[i].toLatin1());
    u16.append(char(0)).append(upper[i].toLatin1());
  }
  // Makes sure the patch below has something to replace; otherwise the test would pass with an
  // unchanged font and prove nothing about case.
  ASSERT_TRUE(data.contains(o16));
  data.replace(o16, u16);
  // Compared without case, so the registry may answer with either spelling. What counts is the
  // next check, that the list still holds a single entry.
  EXPECT_EQ(KrRegisterFontData(data).compare(orig, Qt::CaseInsensitive), 0);
  EXPECT_EQ(CountIgnoringCase(KrRegisteredFontFamilies(), orig), 1);
}

TEST(ReportFontRegistry, FolderScanDescendsTakesFontExtensionsOnlyAndListsSorted)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(CopyFont(QStringLiteral("DejaVuSerifCondensed-Bold.ttf"), dir.filePath(QStringLiteral("UPPER.TTF"))));
  ASSERT_TRUE(CopyFont(QStringLiteral("DejaVuSansMono-Bold.ttf"), dir.filePath(QStringLiteral("sub/deeper/mono.ttf"))));
  // A real font under a foreign extension: its content would load, so only the file name can keep
  // it out of the result. The same goes for the .fon copy.
  ASSERT_TRUE(CopyFont(QStringLiteral("DejaVuSans-ExtraLight.ttf"), dir.filePath(QStringLiteral("web.woff"))));
  ASSERT_TRUE(CopyFont(QStringLiteral("DejaVuSans-ExtraLight.ttf"), dir.filePath(QStringLiteral("old.fon"))));
  QFile junk(dir.filePath(QStringLiteral("sub/broken.otf")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // Right extension and right signature but no tables, so the scan picks the file up and must then
  // go on without counting it.
  junk.write("OTTO but nothing after it");
  junk.close();

  EXPECT_TRUE(KrIsFontFile(QStringLiteral("x.TTF")));
  EXPECT_TRUE(KrIsFontFile(QStringLiteral("x.otf")));
  EXPECT_TRUE(KrIsFontFile(QStringLiteral("x.ttc")));
  EXPECT_FALSE(KrIsFontFile(QStringLiteral("x.woff")));
  EXPECT_FALSE(KrIsFontFile(QStringLiteral("x.fon")));

  // Two of five files count: UPPER.TTF and sub/deeper/mono.ttf. The .woff and .fon copies fall out
  // by extension, broken.otf by its content.
  EXPECT_EQ(KrRegisterFontFolder(dir.path()), 2);
  const QStringList registered = KrRegisteredFontFamilies();
  EXPECT_EQ(CountIgnoringCase(registered, QStringLiteral("DejaVu Sans Mono")), 1);
  EXPECT_EQ(CountIgnoringCase(registered, QStringLiteral("DejaVu Serif")), 1);
  // Strictly less, not less or equal: this checks the order and at the same time rules out two
  // neighbours that differ only in case.
  for (int i = 1; i < registered.size(); ++i)
    EXPECT_LT(QString::compare(registered[i - 1], registered[i], Qt::CaseInsensitive), 0) << registered.join(u'|').toStdString();

  const QStringList available = KrAvailableFontFamilies();
  EXPECT_EQ(CountIgnoringCase(available, QStringLiteral("DejaVu Sans Mono")), 1); // installed and registered
  EXPECT_GE(CountIgnoringCase(available, QStringLiteral("Roboto")), 1);
  for (int i = 1; i < available.size(); ++i)
    EXPECT_LT(QString::compare(available[i - 1], available[i], Qt::CaseInsensitive), 0);
  // On Windows a leading @ marks the variant of a font for vertical writing, which is no family of
  // its own to choose.
  for (const QString &name : available)
    EXPECT_FALSE(name.startsWith(QLatin1Char('@')));
}

TEST(ReportFontRegistry, ReportFontsAreRegisteredFromTheReport)
{
  auto report = TkrReport::CreateDefault();
  const QString path = OtFontPath(QStringLiteral("DejaVuSerifCondensed-BoldItalic.ttf"));
  report->EmbedFont(path, OtReadFile(path));
  // The result counts the fonts the report carries, not the faces that are new to the registry,
  // which is why the second call gives 1 again.
  EXPECT_EQ(KrRegisterReportFonts(report.get()), 1);
  EXPECT_EQ(KrRegisterReportFonts(report.get()), 1); // counted again, registered once
}
