// Download names, Content-Disposition and data: URLs as tables; the unique move on a real
// directory, with a concurrent taker and with hostile names.
#include "html/pipeline/resources/uHtmlViewerDownloadNames.h"
#include "platform/rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kivHtml;

namespace {

// Reads the literal's bytes as UTF-8, so a table can spell a character by its encoded bytes:
// \xC3\xA4 becomes the one character ä.
QString U(const char *AUtf8) { return QString::fromUtf8(AUtf8); }

struct TNameCase {
  const char *In;
  const char *Out;
};

} // namespace

// Each row holds one rule of the cleaning. Directory parts go, for either slash. A reserved device
// name gets an underscore in front, whatever its case or extension, while COM10 passes because
// only one digit is reserved. A leading dot turns into an underscore, trailing dots and spaces are
// dropped, and a name with nothing left yields an empty string instead of an invented one.
TEST(DownloadNames, SanitizeTable)
{
  // A hex escape takes in every hex digit after it, so the row with U+061C is split into several
  // literals: \x9C followed directly by b would be read as one longer escape.
  const TNameCase cases[] = {
    {"..\\..\\evil.exe", "evil.exe"},
    {"../../etc/passwd", "passwd"},
    {"con.txt", "_con.txt"},
    {"CON", "_CON"},
    {"lpt9.log", "_lpt9.log"},
    {"COM10.txt", "COM10.txt"},
    {".profile", "_profile"},
    {"report.pdf. . .", "report.pdf"},
    {"...", ""},
    {". .", ""},
    {"  a<b>c:d\"e|f?g*h.txt  ", "a_b_c_d_e_f_g_h.txt"},
    {"in\xE2\x80\xAEtxt.exe", "in_txt.exe"},           // right-to-left override
    {"a\xD8\x9C" "b\xE2\x81\xA6" "c\xEF\xBB\xBF" "d", "a_b_c_d"}, // U+061C, U+2066, U+FEFF
    {"tab\there\x7f.txt", "tab_here_.txt"},
    {"", ""},
    {"/", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SanitizeDownloadFileName(U(c.In)), U(c.Out)) << c.In;
  // Control characters at either end count as white space of the trim.
  EXPECT_EQ(SanitizeDownloadFileName(QString(QChar(1)) + "x.txt"), QStringLiteral("x.txt"));
}

// Two limits apply together, 180 UTF-16 units and 200 UTF-8 bytes, and the one reached first
// decides. ASCII meets the unit limit; the umlauts and emoji below meet the byte limit at 100
// units.
TEST(DownloadNames, LongNamesAreCutAtCodePointsWithinTheByteBudget)
{
  // 300 ASCII characters: 180 units.
  EXPECT_EQ(SanitizeDownloadFileName(QString(300, u'a')).size(), 180);
  // A cut that ends in a dot or space loses it.
  QString dotted = QString(179, u'a') + QStringLiteral(". tail");
  // The cut at 180 units leaves 179 letters and the dot, so trailing dots must be trimmed after
  // the cut as well; 179 letters remain.
  EXPECT_EQ(SanitizeDownloadFileName(dotted), QString(179, u'a'));
  // Umlauts take two bytes: 100 of them fill the 200-byte budget.
  const QString umlauts = SanitizeDownloadFileName(QString(150, QChar(0xE4)));
  EXPECT_EQ(umlauts.size(), 100);
  EXPECT_EQ(umlauts.toUtf8().size(), 200);
  // Emoji (surrogate pairs, four bytes): never split, 50 of them fit.
  QString emoji;
  // 120 emoji make 240 units and 480 bytes, over both limits.
  for (int i = 0; i < 120; ++i)
    emoji += U("\xF0\x9F\x98\x80");
  const QString cut = SanitizeDownloadFileName(emoji);
  // size() counts UTF-16 units: 50 emoji of two units each.
  EXPECT_EQ(cut.size(), 100);
  // A high surrogate in last place would mean that the cut had separated a pair.
  EXPECT_FALSE(cut.back().isHighSurrogate());
  EXPECT_EQ(cut.toUtf8().size(), 200);
  // Room for " (9999)" within Linux's 255 bytes.
  EXPECT_LE(cut.toUtf8().size() + 7, 255);
}

// The chooser takes the first of its two names that survives cleaning, and the fixed word
// "download" when neither does. The URL reader takes the last path segment, percent-decoded,
// without query or fragment.
TEST(DownloadNames, ChooseAndUrlNames)
{
  EXPECT_EQ(ChooseDownloadFileName("...", "fallback.bin"), QStringLiteral("fallback.bin"));
  EXPECT_EQ(ChooseDownloadFileName("", ".."), QStringLiteral("download"));
  EXPECT_EQ(ChooseDownloadFileName("a.pdf", "b.pdf"), QStringLiteral("a.pdf"));
  EXPECT_EQ(FileNameFromUrl("https://h.example/dir/a%20b%C3%A4.png?x=1#f"), U("a b\xC3\xA4.png"));
  // A path ending in a slash has an empty last segment; the directory name is not used in its
  // place.
  EXPECT_EQ(FileNameFromUrl("https://h.example/dir/"), QString());
  EXPECT_EQ(FileNameFromUrl("https://h.example"), QString());
  // The bracket of the IPv6 host is never closed, so the URL cannot be parsed and gives an empty
  // name.
  EXPECT_EQ(FileNameFromUrl("http://[::1"), QString());
}

// filename* wins over filename in whichever order they come. If it cannot be decoded, because of
// another charset, broken UTF-8 or quotes around it, the plain parameter is used; without one the
// call fails. A repeated filename is ambiguous and fails too, rather than picking one.
TEST(DownloadNames, ContentDispositionTable)
{
  struct TCase {
    const char *Header;
    bool Ok;
    const char *Name;
  };
  const TCase cases[] = {
    {"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", true, "\xE2\x82\xAC rates.pdf"},
    {"attachment; filename=a.pdf; filename*=UTF-8''b.pdf", true, "b.pdf"},
    {"attachment; filename*=ISO-8859-1''%E4.pdf; filename=plain.pdf", true, "plain.pdf"},
    {"attachment; filename*=UTF-8''%C3; filename=x.pdf", true, "x.pdf"},
    {"attachment; filename*=UTF-8''%C3", false, ""},
    {"attachment; filename=\"a\\\"b.pdf\"", true, "a\"b.pdf"},
    {"attachment; filename=\"\"", false, ""},
    {"attachment; filename=\"unterminated\\\"", false, ""},
    {"attachment; filename=a.pdf; filename=b.pdf", false, ""},
    {"attachment; FILENAME = spaced.txt ", true, "spaced.txt"},
    {"attachment; filename=", false, ""},
    {"inline", false, ""},
    {"", false, ""},
    {"attachment; filename*=\"UTF-8''quoted.pdf\"; filename=q.pdf", true, "q.pdf"},
    {"attachment; filename*=utf-8'en'n%C3%A4me.txt", true, "n\xC3\xA4me.txt"},
  };
  for (const auto &c : cases) {
    // Starts with old content because a failing call must also empty the name: the rows with Ok
    // false expect an empty string, not "stale".
    QString name = QStringLiteral("stale");
    EXPECT_EQ(TryGetContentDispositionFileName(U(c.Header), name), c.Ok) << c.Header;
    EXPECT_EQ(name, U(c.Name)) << c.Header;
  }
  // The quoted name with the escaped quote becomes a_b.pdf once sanitised.
  QString name;
  ASSERT_TRUE(TryGetContentDispositionFileName(U("attachment; filename=\"a\\\"b.pdf\""), name));
  EXPECT_EQ(SanitizeDownloadFileName(name), QStringLiteral("a_b.pdf"));
  // Oversized headers are refused whole.
  EXPECT_FALSE(TryGetContentDispositionFileName("attachment; filename=" + QString(8200, u'x'), name));
  // Each euro sign takes three bytes in UTF-8, so this header has only 3021 units but 9021 bytes;
  // a limit counted in units alone could let it pass.
  EXPECT_FALSE(TryGetContentDispositionFileName("attachment; filename=" + QString(3000, QChar(0x20AC)), name));
}

// The extended form is charset, language and value, parted by two apostrophes; the language may be
// empty, the charset and the value may not.
TEST(DownloadNames, Rfc5987AndUnquoteEdges)
{
  QString out;
  EXPECT_FALSE(TryDecodeRfc5987Value("''abc", out));          // no charset
  EXPECT_FALSE(TryDecodeRfc5987Value("UTF-8'abc", out));      // one apostrophe
  EXPECT_FALSE(TryDecodeRfc5987Value("UTF-8''%4", out));      // short escape
  EXPECT_FALSE(TryDecodeRfc5987Value(U("UTF-8''\xC3\xA4"), out)); // raw non-ASCII
  EXPECT_FALSE(TryDecodeRfc5987Value("UTF-8''%C0%AF", out));  // overlong
  EXPECT_FALSE(TryDecodeRfc5987Value("UTF-8''", out));
  // An escape takes exactly two digits: %41 is A, and the b after it stands for itself although it
  // is a hex digit too.
  EXPECT_TRUE(TryDecodeRfc5987Value("UTF-8''%41b", out));
  EXPECT_EQ(out, QStringLiteral("Ab"));
  // A lone quote cannot be both the opening and the closing one. The empty pair below is valid and
  // yields an empty string, so refusing filename="" is a decision of the header reader, not of the
  // unquoting.
  EXPECT_FALSE(TryUnquoteHttpString("\"", out));
  EXPECT_TRUE(TryUnquoteHttpString("\"\"", out));
  EXPECT_EQ(out, QString());
  // A value other than 0 beforehand makes the reset on failure visible.
  int v = 7;
  EXPECT_FALSE(TryHexDigit(u'g', v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(TryHexDigit(u'F', v));
  EXPECT_EQ(v, 15);
}

// The type keeps its spelling, loses its parameters and defaults to text/plain. Base64 may lack
// padding or contain spaces, but a single character carries just six bits and gives no byte. Only
// the exact parameter base64, in any case, switches decoding on: after base64x the text YQ== is
// taken literally.
TEST(DownloadNames, DataUrlTable)
{
  struct TCase {
    const char *Url;
    // Largest accepted number of decoded bytes, inclusive: 1234 passes with 4, 12345 does not.
    // MTIzNDU2 has eight characters and decodes to six bytes, one too many for 5.
    int64_t Limit;
    bool Ok;
    QByteArray Bytes;
    const char *Mime;
  };
  const TCase cases[] = {
    {"data:,Hello%2C%20World", 100, true, "Hello, World", "text/plain"},
    {"DATA:Image/PNG;base64,aGk=", 100, true, "hi", "Image/PNG"},
    {"data:image/gif;BASE64,aG k=", 100, true, "hi", "image/gif"},
    {"data:;base64,aGk", 100, true, "hi", "text/plain"},
    {"data:text/plain;base64,a", 100, false, "", ""},
    {"data:text/plain;base64,a$==", 100, false, "", ""},
    {"data:text/plain,%zz", 100, false, "", ""},
    {"data:text/plain", 100, false, "", ""},
    {"data:text/plain,12345", 4, false, "", ""},
    {"data:text/plain,1234", 4, true, "1234", "text/plain"},
    {"data:text/plain;base64,MTIzNDU2", 5, false, "", ""}, // encoded form fits, result does not
    {"data:text/plain;charset=utf-8,%C3%A4", 10, true, "\xC3\xA4", "text/plain"},
    {"data:a;base64x,YQ==", 10, true, "YQ==", "a"},
    {"http://x/,y", 10, false, "", ""},
  };
  for (const auto &c : cases) {
    // Both outputs start filled, so failing rows also check that neither keeps its old content.
    QByteArray bytes = "stale";
    QString mime = "stale";
    EXPECT_EQ(TryParseDataUrl(U(c.Url), bytes, mime, c.Limit), c.Ok) << c.Url;
    EXPECT_EQ(bytes, c.Bytes) << c.Url;
    EXPECT_EQ(mime, U(c.Mime)) << c.Url;
  }
  QByteArray bytes;
  // A negative limit refuses everything. With 0 the empty text still fits, while %41 fails because
  // it decodes to one byte.
  EXPECT_FALSE(TryPercentDecodeBytes(u"abc", bytes, -1));
  EXPECT_TRUE(TryPercentDecodeBytes(u"", bytes, 0));
  EXPECT_FALSE(TryPercentDecodeBytes(u"%41", bytes, 0));
}

TEST(DownloadNames, MoveToUniqueTarget)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Writes a fresh source file and returns its path. The static counter gives every call its own
  // name, and the file is closed when the lambda returns, so the content is on disk before the
  // move. EXPECT is used because ASSERT cannot return from a function with a result.
  const auto source = [&](const QByteArray &AContent) {
    static int n = 0;
    const QString p = dir.filePath(QStringLiteral(".src-%1.part").arg(++n));
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AContent);
    return p;
  };
  // Occupies the plain name and the first number, which leaves "report (2).pdf" as the first one
  // unused.
  QFile::copy(source("one"), dir.filePath("report.pdf"));
  QFile::copy(source("two"), dir.filePath("report (1).pdf"));
  const QString moved = MoveToUniqueDownloadTarget(source("three"), dir.path(), "report.pdf");
  EXPECT_EQ(moved, QDir::cleanPath(dir.path()) + "/report (2).pdf");
  QFile f(moved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("three"));
  // Existing files are untouched.
  QFile first(dir.filePath("report.pdf"));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  EXPECT_EQ(first.readAll(), QByteArray("one"));
  // Without an extension: " (1)" and no dot.
  QFile::copy(source("x"), dir.filePath("README"));
  EXPECT_EQ(QFileInfo(MoveToUniqueDownloadTarget(source("y"), dir.path(), "README")).fileName(),
            QStringLiteral("README (1)"));
  // A directory or symbolic link of the same name is a taken name, never followed.
  QDir(dir.path()).mkdir("taken.txt");
  // The link's target is an existing directory, so a move that followed the link would end up
  // outside the temporary directory.
  QFile::link("/tmp", dir.filePath("link.txt"));
  EXPECT_EQ(QFileInfo(MoveToUniqueDownloadTarget(source("z"), dir.path(), "taken.txt")).fileName(),
            QStringLiteral("taken (1).txt"));
  EXPECT_EQ(QFileInfo(MoveToUniqueDownloadTarget(source("z"), dir.path(), "link.txt")).fileName(),
            QStringLiteral("link (1).txt"));
}

// A name must be one plain path component: separators, the dot names and the empty name raise an
// error instead of being cleaned here.
TEST(DownloadNames, MoveRefusesUnsafeNamesAndLinkedDirectories)
{
  QTemporaryDir dir;
  QFile src(dir.filePath("s.part"));
  ASSERT_TRUE(src.open(QIODevice::WriteOnly));
  src.close();
  for (const char *bad : {"../escape.txt", "a/b.txt", ".", "..", ""}) {
    try {
      MoveToUniqueDownloadTarget(src.fileName(), dir.path(), U(bad));
      ADD_FAILURE() << bad;
    } catch (const EInOutError &e) {
      // The text is compared as well, because running out of numbers raises the same exception
      // type.
      EXPECT_EQ(e.Message(), QStringLiteral("Unsafe download target path")) << bad;
    }
  }
  // A refused move leaves the source where it was, so the caller still has the data.
  EXPECT_TRUE(QFile::exists(src.fileName()));
  EXPECT_FALSE(QFile::exists(dir.filePath("../escape.txt")));
  // A download directory that is a symbolic link is not entered.
  QDir(dir.path()).mkdir("real");
  QFile::link(dir.filePath("real"), dir.filePath("linked"));
  EXPECT_THROW(MoveToUniqueDownloadTarget(src.fileName(), dir.filePath("linked"), "x.txt"), EInOutError);
  EXPECT_FALSE(QFile::exists(dir.filePath("real/x.txt")));
}

// The numbers end at 9999. With the plain name and all of them occupied the move must raise,
// neither overwriting a file nor searching on.
TEST(DownloadNames, AllNumbersTakenRaises)
{
  QTemporaryDir dir;
  QFile src(dir.filePath("s.part"));
  ASSERT_TRUE(src.open(QIODevice::WriteOnly));
  src.close();
  // The temporary QFile creates an empty file and closes it at the end of the statement, so the
  // loop below does not hold thousands of files open.
  QFile(dir.filePath("f")).open(QIODevice::WriteOnly);
  for (int n = 1; n <= 9999; ++n)
    QFile(dir.filePath(QStringLiteral("f (%1)").arg(n))).open(QIODevice::WriteOnly);
  try {
    MoveToUniqueDownloadTarget(src.fileName(), dir.path(), "f");
    ADD_FAILURE();
  } catch (const EInOutError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("No unused download target name available"));
  }
  EXPECT_TRUE(QFile::exists(src.fileName()));
}
