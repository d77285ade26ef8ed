// Font file information on raw sfnt bytes, checked against fontTools on the installed fonts.
#include "report/model/kivReport.Core.FontInfo.h"

#include "platform/rtl/Exception.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace kivReport;

namespace {

// A minimal sfnt: the directory, an OS/2 table of AOs2Length bytes and a name table.
struct TNameRecord {
  int Platform, Encoding, NameId;
  // Already encoded for the given platform; BuildFont copies these bytes unchanged.
  QByteArray Bytes;
};

// Stores the low 16 bits with the high byte first, as sfnt files require. The two bytes must
// already exist, since the array is overwritten and not extended.
void Put16(QByteArray &A, int APos, int AValue)
{
  A[APos] = char((AValue >> 8) & 0xFF);
  A[APos + 1] = char(AValue & 0xFF);
}
void Put32(QByteArray &A, int APos, uint32_t AValue)
{
  Put16(A, APos, int(AValue >> 16));
  Put16(A, APos + 2, int(AValue & 0xFFFF));
}

// Works on UTF-16 units, so a character outside the basic plane is written as its surrogate pair.
QByteArray Utf16Be(const QString &AText)
{
  QByteArray b;
  for (QChar c : AText) {
    b.append(char(c.unicode() >> 8));
    b.append(char(c.unicode() & 0xFF));
  }
  return b;
}

// Lays out a 12-byte header, two directory records of 16 bytes, the name table from offset 44 and
// then OS/2. AOs2Excess raises only the length given in the directory, which makes the table claim
// bytes past the end of the data. Fields not written here, such as checksums, stay zero.
QByteArray BuildFont(const std::vector<TNameRecord> &ANames, int AOs2Length, int AFsType, int AOs2Excess = 0)
{
  QByteArray nameTable(6 + 12 * int(ANames.size()), '\0');
  Put16(nameTable, 2, int(ANames.size()));
  // The strings begin right behind the records, so this size has to be taken before the storage is
  // appended.
  Put16(nameTable, 4, nameTable.size());
  QByteArray storage;
  for (size_t i = 0; i < ANames.size(); ++i) {
    const int rec = 6 + 12 * int(i);
    Put16(nameTable, rec, ANames[i].Platform);
    Put16(nameTable, rec + 2, ANames[i].Encoding);
    Put16(nameTable, rec + 6, ANames[i].NameId);
    Put16(nameTable, rec + 8, ANames[i].Bytes.size());
    // Offsets count from the start of the string storage, so the position is noted before the
    // bytes are added.
    Put16(nameTable, rec + 10, storage.size());
    storage += ANames[i].Bytes;
  }
  nameTable += storage;
  QByteArray os2(AOs2Length, '\0');
  // The value sits at bytes 8 and 9, so a table shorter than 10 bytes cannot hold it.
  if (AOs2Length >= 10)
    Put16(os2, 8, AFsType);
  QByteArray font(12 + 32, '\0');
  Put32(font, 0, 0x00010000);
  Put16(font, 4, 2);
  const int nameOffset = font.size();
  font += nameTable;
  const int os2Offset = font.size();
  font += os2;
  // The records begin at 12 and 28, each with the tag first, the offset at +8 and the length at
  // +12. Replacing four bytes by four keeps the positions that were just computed.
  font.replace(12, 4, "name");
  Put32(font, 12 + 8, uint32_t(nameOffset));
  Put32(font, 12 + 12, uint32_t(nameTable.size()));
  font.replace(28, 4, "OS/2");
  Put32(font, 28 + 8, uint32_t(os2Offset));
  Put32(font, 28 + 12, uint32_t(os2.size() + AOs2Excess));
  return font;
}

// Returns the first interpreter that can import fontTools. An interpreter that is missing, crashes
// or lacks the module is passed over, and an empty result makes the comparison test skip itself.
QString FontToolsPython()
{
  for (const QString &p : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
    QProcess q;
    q.start(p, {"-c", "import fontTools"});
    if (q.waitForFinished(60000) && q.exitStatus() == QProcess::NormalExit && q.exitCode() == 0)
      return p;
  }
  return {};
}

} // namespace

TEST(ReportFontInfo, HandBuiltFonts)
{
  TkrFontInfo info;
  // One byte short of the 12-byte header.
  EXPECT_FALSE(KrReadFontInfo(QByteArray(11, 'x'), info));
  EXPECT_FALSE(KrReadFontInfo(QByteArray("wOFF") + QByteArray(60, '\0'), info));
  // A collection whose only font offset is 0xFFFF, far behind its 16 bytes. The length is given
  // explicitly because the literal contains zero bytes.
  QByteArray ttc("ttcf\0\1\0\0\0\0\0\1\0\0\xFF\xFF", 16);
  EXPECT_FALSE(KrReadFontInfo(ttc, info));

  // Name 16 is preferred to name 1, and the first usable record of a kind wins over "Later Typo".
  const QByteArray both = BuildFont({{3, 1, 1, Utf16Be("Win Family")}, {3, 1, 16, Utf16Be("Typo Family")},
                                     {3, 1, 16, Utf16Be("Later Typo")}},
                                    96, 0x0008);
  ASSERT_TRUE(KrReadFontInfo(both, info));
  EXPECT_EQ(info.Family, "Typo Family");
  EXPECT_TRUE(info.HasOS2);
  EXPECT_EQ(info.FsType, 0x0008);
  QString message;
  EXPECT_TRUE(KrCheckFontEmbedding(info, message));
  EXPECT_TRUE(message.isEmpty());

  // For platform 1 only encoding 0 is read, so "Nope" does not count.
  const QByteArray mac = BuildFont({{1, 0, 1, QByteArray("Caf\x8E")}, {1, 1, 1, QByteArray("Nope")}}, 96, 0);
  ASSERT_TRUE(KrReadFontInfo(mac, info));
  EXPECT_EQ(info.Family, QString(QStringLiteral("Caf") + QChar(0x8E)));   // byte for byte, no code page

  // The directory claims one byte more than there is. The font is still read, but the table counts
  // as absent and its value 0x0002 is not reported.
  const QByteArray past = BuildFont({{3, 1, 1, Utf16Be("Fam")}}, 96, 0x0002, 1);
  ASSERT_TRUE(KrReadFontInfo(past, info));
  EXPECT_FALSE(info.HasOS2);
  EXPECT_EQ(info.FsType, 0);

  // Nine bytes end in the middle of the embedding value, so the table counts as absent as well.
  const QByteArray short9 = BuildFont({{3, 1, 1, Utf16Be("Fam")}}, 9, 0);
  ASSERT_TRUE(KrReadFontInfo(short9, info));
  EXPECT_FALSE(info.HasOS2);

  // The ban on embedding takes precedence: 0x0202 also carries the bitmap bit but gets the licence
  // message.
  for (int fs : {0x0002, 0x0202}) {
    ASSERT_TRUE(KrReadFontInfo(BuildFont({{3, 1, 1, Utf16Be("Fam")}}, 96, fs), info));
    EXPECT_FALSE(KrCheckFontEmbedding(info, message));
    EXPECT_EQ(message, QStringLiteral("Die Lizenz der Schrift \"Fam\" verbietet das Einbetten (fsType 0x%1).")
                           .arg(QString::asprintf("%04X", fs)));
  }
  ASSERT_TRUE(KrReadFontInfo(BuildFont({{3, 1, 1, Utf16Be("Fam")}}, 96, 0x0200), info));
  EXPECT_FALSE(KrCheckFontEmbedding(info, message));
  EXPECT_EQ(message, "Die Schrift \"Fam\" darf nur als Bitmap eingebettet werden (fsType 0x0200).");

  // A name string running past the end of the data.
  QByteArray cut = BuildFont({{3, 1, 1, Utf16Be("Family")}}, 0, 0);
  cut.chop(3);
  EXPECT_FALSE(KrReadFontInfo(cut, info));
  // Every truncation of a good font either reads or answers false; none crashes.
  for (int n = 0; n < both.size(); ++n)
    (void)KrReadFontInfo(both.left(n), info);
  // Only one byte is left for a two-byte read, which throws. A tag with three of its four bytes
  // gives an empty text instead.
  EXPECT_THROW(KrFontReadU16(both, both.size() - 1), EArgumentOutOfRangeException);
  EXPECT_EQ(KrFontTag(both, both.size() - 3), "");
}

// Compares the reader with an independent implementation on real fonts. It depends on the machine,
// so it skips itself when the tool or enough fonts are missing.
TEST(ReportFontInfo, AgreesWithFontToolsOnInstalledFonts)
{
  const QString py = FontToolsPython();
  if (py.isEmpty())
    GTEST_SKIP() << "python3-fonttools is not installed";
  QStringList files;
  for (const QString &root : {QStringLiteral("/usr/share/fonts/truetype/dejavu"),
                              QStringLiteral("/usr/share/fonts/truetype/liberation2"),
                              QStringLiteral("/usr/share/fonts/truetype/noto"),
                              QStringLiteral("/usr/share/fonts/opentype/urw-base35")}) {
    QDirIterator it(root, {"*.ttf", "*.otf"}, QDir::Files, QDirIterator::Subdirectories);
    int n = 0;
    // At most 25 files per folder keep the run short; a folder that does not exist simply adds
    // none.
    while (it.hasNext() && n < 25) {
      files << it.next();
      ++n;
    }
  }
  // The script also needs the first two files to build its collection.
  if (files.size() < 10)
    GTEST_SKIP() << "too few fonts installed";
  QTemporaryDir dir;
  const QString ttc = dir.filePath("pair.ttc");
  // Applies the same selection rules as the reader: name 16 before name 1, first usable record,
  // Latin-1 for platform 1. The collection holds the second font before the first, and font 0 is
  // examined.
  const QString script = R"(
import json, sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
ttc_path, files = sys.argv[1], sys.argv[2:]
coll = TTCollection()
coll.fonts = [TTFont(files[1]), TTFont(files[0])]
coll.save(ttc_path)
def info(font):
    fam, typo = '', False
    for rec in font['name'].names:
        if rec.nameID not in (1, 16):
            continue
        if rec.platformID in (0, 3):
            raw = rec.string
            text = raw[:len(raw) // 2 * 2].decode('utf-16-be', 'surrogatepass')
        elif rec.platformID == 1 and rec.platEncID == 0:
            text = rec.string.decode('latin-1')
        else:
            continue
        if text and (not fam or (rec.nameID == 16 and not typo)):
            fam, typo = text, rec.nameID == 16
    fs = font['OS/2'].fsType if 'OS/2' in font else 0
    return {'family': fam, 'fsType': fs}
out = []
for f in files + [ttc_path]:
    font = TTFont(f, fontNumber=0, lazy=True)
    d = info(font); d['file'] = f
    out.append(d)
json.dump(out, sys.stdout)
)";
  QProcess q;
  // With "-c" the script sees the collection path as argument 1 and the fonts from argument 2 on.
  q.start(py, QStringList{"-c", script, ttc} + files);
  ASSERT_TRUE(q.waitForFinished(300000));
  ASSERT_EQ(q.exitCode(), 0) << q.readAllStandardError().toStdString();
  const QJsonArray arr = QJsonDocument::fromJson(q.readAllStandardOutput()).array();
  // One result more than there are fonts, for the collection.
  ASSERT_EQ(arr.size(), files.size() + 1);
  int checked = 0;
  for (const QJsonValue &v : arr) {
    const QJsonObject o = v.toObject();
    QFile f(o["file"].toString());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TkrFontInfo info;
    const bool ok = KrReadFontInfo(f.readAll(), info);
    SCOPED_TRACE(o["file"].toString().toStdString());
    // Reading succeeds exactly when a family name was found, so an empty expected name must go
    // with false.
    EXPECT_EQ(ok, !o["family"].toString().isEmpty());
    EXPECT_EQ(info.Family, o["family"].toString());
    EXPECT_EQ(info.FsType, o["fsType"].toInt());
    ++checked;
  }
  EXPECT_EQ(checked, files.size() + 1);
}
