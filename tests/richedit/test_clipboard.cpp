// The editor clipboard without a clipboard: the "HTML Format" codec, the bitmap and picture
// helpers, the tag attribute helpers, the clean-up chain over Office-like fixtures, the picture
// resolution against real files (base folder, cid:, signature folder, links, FIFOs, sizes) and the
// reading of mime data as the platform clipboard hands it over.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

#include <memory>

#include "richedit/kivRichEditor.Clipboard.h"

using namespace kivRichEditor;

namespace {

// Saves a one-colour picture through Qt's PNG writer. Several tests compare whole data URLs built
// from the result, so they pass one byte array around instead of drawing the picture again.
QByteArray ClipTestPng(int AWidth = 3, int AHeight = 2, QRgb AColour = qRgb(10, 200, 30))
{
  QImage image(AWidth, AHeight, QImage::Format_RGB32);
  image.fill(AColour);
  QByteArray png;
  // The buffer writes straight into png and must be open for writing before save() is called.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// Builds the expected URL by hand, apart from the code under test. toBase64() puts in no line
// breaks, so the expected text is one unbroken line.
QString ClipTestDataUrl(const QByteArray &ABytes, const char *AMime = "image/png")
{
  return QStringLiteral("data:") + QLatin1String(AMime) + QStringLiteral(";base64,") + QString::fromLatin1(ABytes.toBase64());
}

// Creates missing parent folders first, so tests can name deep paths directly. A short write
// returns false. An empty array writes 0 of 0 bytes and returns true, which is how the test for
// empty files gets one. The file is closed when f goes out of scope, before the caller reads it.
bool ClipTestWrite(const QString &APath, const QByteArray &ABytes)
{
  QDir().mkpath(QFileInfo(APath).absolutePath());
  QFile f(APath);
  return f.open(QIODevice::WriteOnly) && f.write(ABytes) == ABytes.size();
}

// Expects an absolute path, which Qt turns into a file: URL.
QString ClipTestFileUrl(const QString &APath)
{
  return QUrl::fromLocalFile(APath).toString();
}

// The src values of the img tags of AHtml, in order.
QStringList ClipTestImageSources(const QString &AHtml)
{
  // Scans for "<img" in any case and cuts each tag at the next '>'. The HTML given here must
  // therefore close its img tags and have no '>' inside their attribute values.
  QStringList r;
  qsizetype at = 0;
  while ((at = AHtml.indexOf(QStringLiteral("<img"), at, Qt::CaseInsensitive)) >= 0) {
    const qsizetype end = AHtml.indexOf(u'>', at);
    // The slice includes the closing '>', because ReadTagAttribute takes a whole tag. A tag
    // without src adds an empty string, so the list still has one entry per tag.
    r << ReadTagAttribute(AHtml.mid(at, end - at + 1), QStringLiteral("src"));
    at = end;
  }
  return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Codec

TEST(ClipboardCodec, EightByteFragmentGivesThePublishedOffsets)
{
  // The header lines take 13 + 22 + 20 + 26 + 24 = 105 bytes, which is StartHTML. "<html><body>"
  // and the start comment add 32, so the fragment begins at 137 and its 8 bytes end at 145. The
  // end comment and closing tags add another 32, giving 177. The ten-digit zero padding keeps the
  // header's length independent of the values written into it.
  const QByteArray data = EncodeHtmlClipboardData(QStringLiteral("<b>x</b>"));
  const QByteArray expected = QByteArrayLiteral(
      "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:0000000177\r\nStartFragment:0000000137\r\n"
      "EndFragment:0000000145\r\n<html><body><!--StartFragment--><b>x</b><!--EndFragment--></body></html>");
  EXPECT_EQ(data, expected);
  EXPECT_EQ(data.indexOf("<html>"), 105);
  EXPECT_EQ(data.mid(137, 8), "<b>x</b>");
}

TEST(ClipboardCodec, MultiByteFragmentRoundTripsWithByteOffsets)
{
  // Mixes characters of two, three and four UTF-8 bytes. The fragment has 19 UTF-16 units but 26
  // bytes, so an encoder that counted QString units would fail the size check below.
  const QString fragment = QStringLiteral("<p>Gr\u00fc\u00dfe \u20ac \U0001F600 \u00e9</p>");
  const QByteArray data = EncodeHtmlClipboardData(fragment);
  const QString text = QString::fromUtf8(data);
  qint64 start = 0, end = 0, startHtml = 0, endHtml = 0;
  ASSERT_TRUE(ReadHtmlClipboardOffset(text, QStringLiteral("StartFragment"), start));
  ASSERT_TRUE(ReadHtmlClipboardOffset(text, QStringLiteral("EndFragment"), end));
  ASSERT_TRUE(ReadHtmlClipboardOffset(text, QStringLiteral("StartHTML"), startHtml));
  ASSERT_TRUE(ReadHtmlClipboardOffset(text, QStringLiteral("EndHTML"), endHtml));
  EXPECT_EQ(end - start, fragment.toUtf8().size());
  EXPECT_NE(end - start, fragment.size());  // counted in bytes, not UTF-16 units
  // EndHTML is the end of the data, so no terminating zero is counted or appended.
  EXPECT_EQ(endHtml, data.size());
  EXPECT_EQ(startHtml, 105);
  QString html;
  // An empty QString stands for the already decoded text here; the bytes themselves carry what the
  // decoder needs.
  ASSERT_TRUE(DecodeHtmlClipboardData(data, QString(), html));
  EXPECT_EQ(html, fragment);
}

TEST(ClipboardCodec, SourceUrlLineLosesLineBreaksAndIsReadBack)
{
  // A line break inside the URL would end the header line early and let the rest pass as a line of
  // its own. The break is dropped and the blank is kept.
  const QByteArray data = EncodeHtmlClipboardData(QStringLiteral("<i>a</i>"), QStringLiteral("https://x.test/\r\na b"));
  const QString text = QString::fromUtf8(data);
  EXPECT_EQ(ReadHtmlClipboardField(text, QStringLiteral("SourceURL")), QStringLiteral("https://x.test/a b"));
  qint64 startHtml = 0;
  ASSERT_TRUE(ReadHtmlClipboardOffset(text, QStringLiteral("StartHTML"), startHtml));
  EXPECT_EQ(data.indexOf("<html>"), startHtml);
  // The optional line moves the HTML back by its own length: 10 for the name and colon, 18 for the
  // URL and 2 for the line end make 30, so StartHTML becomes 135.
  EXPECT_EQ(startHtml, 105 + qsizetype(strlen("SourceURL:https://x.test/a b\r\n")));
}

TEST(ClipboardCodec, DecodeFallsBackToTheCommentsAndFailsWithoutThem)
{
  // Ok and Html together describe the result; a failing case expects an empty Html.
  struct TCase {
    const char *Name;
    QByteArray Data;
    bool Ok;
    QString Html;
  };
  const QByteArray body = "<html><body><!--StartFragment--><u>y</u><!--EndFragment--></body></html>";
  // Offsets that point past the data, run backwards or are not numbers are given up in favour of
  // the comments, and without usable comments decoding fails. In the last case the two header
  // lines take 26 + 24 = 50 bytes and "<body>" 6, so the fragment starts at 56. Its markup ends at
  // 64 but EndFragment says 66, so two NULs lie inside the range and must be trimmed.
  const TCase cases[] = {
      {"offsets beyond the data", "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:0000099999\r\nStartFragment:0000000137\r\n"
                                  "EndFragment:0000099000\r\n" + body, true, "<u>y</u>"},
      {"start after end", "Version:1.0\r\nStartFragment:0000000140\r\nEndFragment:0000000120\r\n" + body, true, "<u>y</u>"},
      {"offsets not numbers", "Version:1.0\r\nStartFragment:-5\r\nEndFragment:x\r\n" + body, true, "<u>y</u>"},
      {"no offsets, markers", body, true, "<u>y</u>"},
      {"offsets beyond, no markers", "Version:1.0\r\nStartFragment:0000000137\r\nEndFragment:0000099000\r\n<p>z</p>", false, ""},
      {"end marker before start marker", "<!--EndFragment--><p>q</p><!--StartFragment-->", false, ""},
      {"empty", QByteArray(), false, ""},
      {"trailing NULs in the fragment",
       QByteArray("StartFragment:0000000056\r\nEndFragment:0000000066\r\n<body><i>k</i>") + QByteArray(3, '\0'), true,
       "<i>k</i>"},
  };
  for (const TCase &c : cases) {
    // The old content shows that a failed decode clears the output instead of leaving what the
    // caller had.
    QString html = QStringLiteral("stale");
    EXPECT_EQ(DecodeHtmlClipboardData(c.Data, QString(), html), c.Ok) << c.Name;
    EXPECT_EQ(html, c.Html) << c.Name;
  }
}

TEST(ClipboardCodec, OffsetsAndFields)
{
  // Covers a number with blanks around it, a negative one, an empty value and, for EndFragment, a
  // missing line. SourceURL is the last line and has no line break, so a field must also end at
  // the end of the text.
  const QString text = QStringLiteral("Version:1.0\r\nStartHTML: 42 \r\nEndHTML:-1\r\nStartFragment:\r\nSourceURL:file:///a/b.htm");
  qint64 v = 7;
  EXPECT_TRUE(ReadHtmlClipboardOffset(text, QStringLiteral("StartHTML"), v));
  EXPECT_EQ(v, 42);
  EXPECT_FALSE(ReadHtmlClipboardOffset(text, QStringLiteral("EndHTML"), v));
  EXPECT_FALSE(ReadHtmlClipboardOffset(text, QStringLiteral("StartFragment"), v));
  EXPECT_FALSE(ReadHtmlClipboardOffset(text, QStringLiteral("EndFragment"), v));
  EXPECT_EQ(ReadHtmlClipboardField(text, QStringLiteral("SourceURL")), QStringLiteral("file:///a/b.htm"));
  // Field names are matched with their case, so a differently written name reads as empty.
  EXPECT_EQ(ReadHtmlClipboardField(text, QStringLiteral("sourceurl")), QString());
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST(ClipboardPictures, SniffsTheSixTypesByTheirFirstBytes)
{
  // The expected type is an empty string where the bytes are not recognised.
  struct TCase {
    QByteArray Bytes;
    const char *Mime;
  };
  // The lengths are given explicitly where the bytes contain NULs, since a plain literal would
  // stop at the first one. Near misses sit beside the matches: a PNG signature one byte short, a
  // RIFF container that holds WAVE instead of WEBP, and an icon header whose third byte is 2. SVG
  // text is not recognised as a picture.
  const TCase cases[] = {
      {QByteArray("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {QByteArray("\x89PNG\r\n\x1a", 7), ""},
      {QByteArray("\xFF\xD8\xFF", 3), "image/jpeg"},
      {QByteArray("\xFF\xD8", 2), ""},
      {"GIF89a", "image/gif"},
      {"GIF87a", "image/gif"},
      {"GIF88a", ""},
      {"BM", "image/bmp"},
      {"B", ""},
      {QByteArray("RIFF\0\0\0\0WEBP", 12), "image/webp"},
      {QByteArray("RIFF\0\0\0\0WAVE", 12), ""},
      {QByteArray("\0\0\1\0", 4), "image/x-icon"},
      {QByteArray("\0\0\2\0", 4), ""},
      {"<svg xmlns=", ""},
      {QByteArray(), ""},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(SniffImageMimeType(c.Bytes), QLatin1String(c.Mime)) << c.Bytes.toHex().toStdString();
}

TEST(ClipboardPictures, DataUrlOnlyForRecognisedPicturesUpToTheLimit)
{
  QString url;
  const QByteArray png = ClipTestPng();
  ASSERT_TRUE(ImageBytesToDataUrl(png, url));
  EXPECT_EQ(url, ClipTestDataUrl(png));
  EXPECT_FALSE(url.contains(u'\n'));
  // url still holds the good result from above, so the check after this shows that a refusal
  // empties it.
  EXPECT_FALSE(ImageBytesToDataUrl(QByteArray("plain text"), url));
  EXPECT_TRUE(url.isEmpty());
  QByteArray big = png;
  // Padding keeps the PNG signature at the front, so the type is still recognised and the size
  // alone decides. The limit itself is accepted, one byte more is refused.
  big.resize(KivClipboardPictureByteLimit, 'x');
  EXPECT_TRUE(ImageBytesToDataUrl(big, url));
  big.append('x');
  EXPECT_FALSE(ImageBytesToDataUrl(big, url));
}

TEST(ClipboardPictures, DibHeaderSizesGiveThePixelOffset)
{
  // Fills in just the header fields that affect the pixel offset, in little-endian order: header
  // size at byte 0, bit count at 14, compression at 16 and used colours at 32. ASize has to be at
  // least 36, or the last write would run past the array.
  auto dib = [](quint32 AHeaderSize, quint16 ABitCount, quint32 ACompression, quint32 AUsed, int ASize) {
    QByteArray d(ASize, '\0');
    auto put32 = [&d](int AAt, quint32 AValue) {
      for (int i = 0; i < 4; ++i)
        d[AAt + i] = char((AValue >> (8 * i)) & 0xFF);
    };
    put32(0, AHeaderSize);
    d[14] = char(ABitCount & 0xFF);
    put32(16, ACompression);
    put32(32, AUsed);
    return d;
  };
  struct TCase {
    const char *Name;
    QByteArray Dib;
    bool Ok;
    quint32 Offset;
  };
  // Offset is 14 for the file header, plus the DIB header, plus the palette or masks. A full 8-bit
  // palette is 256 * 4 = 1024 bytes, giving 1078; three used colours take 12, giving 66. Bit
  // fields add three 4-byte masks after a 40-byte header, while a 124-byte header already contains
  // them. With 0xFFFFFFFF used colours, 32-bit arithmetic would wrap 40 + 4 * n round to 36, which
  // seems to fit in the 64 bytes, so the size has to be worked out without wrapping.
  const TCase cases[] = {
      {"24 bit", dib(40, 24, 0, 0, 40 + 12), true, 54},
      {"8 bit, full palette", dib(40, 8, 0, 0, 40 + 1024 + 4), true, 54 + 1024},
      {"8 bit, 3 used colours", dib(40, 8, 0, 3, 40 + 12 + 4), true, 54 + 12},
      {"1 bit", dib(40, 1, 0, 0, 40 + 8 + 4), true, 54 + 8},
      {"bit fields after a 40-byte header", dib(40, 16, 3, 0, 40 + 12 + 8), true, 54 + 12},
      {"bit fields inside a version 5 header", dib(124, 32, 3, 0, 124 + 8), true, 14 + 124},
      {"palette beyond the data", dib(40, 8, 0, 0, 40 + 100), false, 0},
      {"short", dib(40, 24, 0, 0, 39), false, 0},
      {"header size below 40", dib(12, 24, 0, 0, 60), false, 0},
      {"header size beyond the data", dib(124, 24, 0, 0, 100), false, 0},
      {"used colours overflow", dib(40, 8, 0, 0xFFFFFFFFu, 64), false, 0},
  };
  for (const TCase &c : cases) {
    QByteArray bmp = "stale";
    // Must be an ASSERT: the checks further down read the first 14 bytes of bmp directly and need
    // the conversion to have succeeded.
    ASSERT_EQ(DibToBmpFile(c.Dib, bmp), c.Ok) << c.Name;
    if (!c.Ok) {
      EXPECT_TRUE(bmp.isEmpty()) << c.Name;
      continue;
    }
    EXPECT_TRUE(bmp.startsWith("BM")) << c.Name;
    EXPECT_EQ(bmp.size(), c.Dib.size() + 14) << c.Name;
    const auto *p = reinterpret_cast<const uchar *>(bmp.constData());
    // Reads the file size field byte by byte, so neither alignment nor the host's byte order
    // matters. The top byte is widened to unsigned before the shift, as shifting it by 24 as an
    // int could overflow.
    EXPECT_EQ(quint32(p[2] | p[3] << 8 | p[4] << 16 | quint32(p[5]) << 24), quint32(bmp.size())) << c.Name;
    EXPECT_EQ(quint32(p[6] | p[7] << 8 | p[8] << 16 | quint32(p[9]) << 24), 0u) << c.Name;
    // The offset counts from the start of the file, so it includes the 14 bytes put in front.
    EXPECT_EQ(quint32(p[10] | p[11] << 8 | p[12] << 16 | quint32(p[13]) << 24), c.Offset) << c.Name;
    // The DIB follows the new header unchanged.
    EXPECT_EQ(bmp.mid(14), c.Dib) << c.Name;
  }
}

// ---------------------------------------------------------------------------------------------
// Attributes

TEST(ClipboardAttributes, ReadAndSet)
{
  struct TRead {
    const char *Tag;
    const char *Name;
    const char *Value;
  };
  // Names match in any case, values may be in double quotes, single quotes or none, blanks may
  // surround the '=', and entities are decoded. A missing attribute and an empty one both read as
  // an empty string, so callers cannot tell them apart by the result.
  const TRead reads[] = {
      {"<img src=\"a.png\" alt=x>", "src", "a.png"},
      {"<img SRC='b&amp;c.png'>", "src", "b&c.png"},
      {"<img src = c.png alt=x>", "src", "c.png"},
      {"<img alt=x>", "src", ""},
      {"<p class=\"MsoNormal\" style=\"color:red\">", "style", "color:red"},
      {"<img src=\"\" alt=\"\">", "src", ""},
  };
  for (const TRead &r : reads)
    EXPECT_EQ(ReadTagAttribute(QLatin1String(r.Tag), QLatin1String(r.Name)), QLatin1String(r.Value)) << r.Tag;

  struct TSet {
    const char *Tag;
    const char *Value;
    const char *Result;
  };
  // An existing attribute is replaced where it stands, whatever its quoting or case, and the other
  // attributes keep their place. A new one goes before the closing '>' or '/>'. Double quotes in
  // the value become &quot;, as they would otherwise end the attribute.
  const TSet sets[] = {
      {"<p style='a'>", "b", "<p style=\"b\">"},
      {"<p STYLE=a class=x>", "b", "<p style=\"b\" class=x>"},
      {"<p>", "b", "<p style=\"b\">"},
      {"<br/>", "b", "<br style=\"b\"/>"},
      {"<p>", "font-family:\"Calibri\"", "<p style=\"font-family:&quot;Calibri&quot;\">"},
  };
  for (const TSet &s : sets)
    EXPECT_EQ(SetTagAttribute(QLatin1String(s.Tag), QStringLiteral("style"), QLatin1String(s.Value)),
              QLatin1String(s.Result))
        << s.Tag;
}

// ---------------------------------------------------------------------------------------------
// Clean-up chain (no pictures)

TEST(ClipboardCleanUp, GoldenCases)
{
  // A Word-like head with its rules inside an HTML comment. It has a selector list over MsoNormal,
  // two rules whose names differ only in case, and an empty rule.
  const QString wordHead = QStringLiteral(
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><style><!--\n"
      "/* Style Definitions */\np.MsoNormal, li.MsoNormal, div.MsoNormal\n\t{margin:0cm;\n\tfont-size:11.0pt;}\n"
      ".Rot {color:red}\n.Fett{ font-weight:bold }\n.rot{text-decoration:underline}\n.Leer{ }\n--></style></head><body>");
  // Whole is the HTML around the fragment. It supplies the style block, which a copied fragment
  // does not contain itself.
  struct TCase {
    const char *Name;
    QString Fragment;
    QString Whole;
    QString Result;
  };
  // In the class case the declarations follow the order of the class attribute: both "rot" rules,
  // then "Fett", although the sheet has Fett between them. The element's own style comes last,
  // because the later of two equal CSS declarations wins. An empty rule adds no style attribute.
  // For Office paragraphs the spacing reset goes behind even that, so it overrides the inlined
  // margin. Bare table parts get just the wrappers they lack: a cell needs table, tbody and tr, a
  // row needs table and tbody, a caption needs table alone.
  const TCase cases[] = {
      {"Office line-break question mark",
       "a<br style='mso-special-character:line-break'>\n?\n<br style='mso-special-character:line-break'>b", "",
       "a<br style='mso-special-character:line-break'><br style='mso-special-character:line-break'>b"},
      {"question mark between plain br tags stays", "a<br>?<br>b", "", "a<br>?<br>b"},
      {"escaped nbsp", "x&amp;nbsp;y&#38;NBSP;z&#x26;nbsp;", "", "x&nbsp;y&nbsp;z&nbsp;"},
      {"td fragment", "  <td>1</td><td>2</td>", "", "<table><tbody><tr>  <td>1</td><td>2</td></tr></tbody></table>"},
      {"TH fragment", "<TH>h</TH>", "", "<table><tbody><tr><TH>h</TH></tr></tbody></table>"},
      {"tr fragment", "<tr><td>1</td></tr>", "", "<table><tbody><tr><td>1</td></tr></tbody></table>"},
      {"caption fragment", "<caption>c</caption>", "", "<table><caption>c</caption></table>"},
      {"tdx is no table part", "<tdx>1</tdx>", "", "<tdx>1</tdx>"},
      {"class inlining: repeated class (two rules, any case), existing style kept last",
       "<span class=\"rot  Fett\" style=\"font-size:9pt\">r</span><b class=leer>e</b><i>i</i>",
       "<style>.Rot {color:red}\n.Fett{ font-weight:bold }\n.rot{text-decoration:underline}\n.Leer{ }</style>",
       "<span class=\"rot  Fett\" style=\"color:red;text-decoration:underline;font-weight:bold;font-size:9pt\">r</span>"
       "<b class=leer>e</b><i>i</i>"},
      {"class inlining needs a style block of the whole HTML", "<span class=rot>r</span>", "", "<span class=rot>r</span>"},
      {"MsoNormal with style rules",
       "<p class=MsoNormal>a</p><div class=x>b</div>", wordHead + "</body></html>",
       "<p class=MsoNormal style=\"margin:0cm;\n\tfont-size:11.0pt;margin-top:0;margin-bottom:0;line-height:1\">a</p>"
       "<div class=x>b</div>"},
      {"MsoNormal without style rules", "<div class=\"MsoNormal\">a</div><li style=\"mso-no-spacing:yes\">b</li>",
       "<html><body>", "<div class=\"MsoNormal\" style=\"margin-top:0;margin-bottom:0;line-height:1\">a</div>"
       "<li style=\"mso-no-spacing:yes;margin-top:0;margin-bottom:0;line-height:1\">b</li>"},
      {"nested empty spans go in Office HTML",
       "<p class=MsoNormal>a<span lang=DE><span style='mso-x:1'> </span>\n</span>b</p>", "",
       "<p class=MsoNormal style=\"margin-top:0;margin-bottom:0;line-height:1\">ab</p>"},
      {"empty spans stay outside Office HTML", "<p>a<span> </span>b</p>", "", "<p>a<span> </span>b</p>"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(CleanClipboardHtml(c.Fragment, c.Whole, QString(), QString()), c.Result) << c.Name;
}

TEST(ClipboardCleanUp, BaseUrl)
{
  // A file: source wins over the base tag, after its blanks are trimmed.
  EXPECT_EQ(ResolvePasteBaseUrl(QStringLiteral(" file:///tmp/a.htm "), QStringLiteral("<base href=\"https://b/\">")),
            QStringLiteral("file:///tmp/a.htm"));
  // The first base tag has no href and is passed over. The href of the second is trimmed and its
  // &amp; decoded before use.
  EXPECT_EQ(ResolvePasteBaseUrl(QStringLiteral("https://s/"), QStringLiteral("<base target=_top><BASE HREF=' file:///x/y.htm?a=1&amp;b '>")),
            QStringLiteral("file:///x/y.htm?a=1&b"));
  EXPECT_EQ(ResolvePasteBaseUrl(QStringLiteral("https://s/"), QStringLiteral("<p>")), QStringLiteral("https://s/"));
  EXPECT_EQ(ResolvePasteBaseUrl(QString(), QStringLiteral("<base href=file:///q/r.htm>")), QStringLiteral("file:///q/r.htm"));
}

TEST(ClipboardCleanUp, LocalSources)
{
  // Empty and blank sources count as local, as do cid: and file: in any case and paths without a
  // scheme.
  for (const char *s : {"", "  ", "cid:a@b", "CID:x", "file:///a", "FILE:x", "/abs/a.png", "rel/a.png", "a.png"})
    EXPECT_TRUE(IsLocalImageSource(QLatin1String(s))) << s;
  // "//host" names a server although it starts with a slash, and "C:\" is not taken as a local
  // path. The distinction matters in the clean-up: a local picture that cannot be resolved loses
  // its tag, while a remote one keeps it.
  for (const char *s : {"https://x/a.png", "http:a", "//host/a.png", "data:image/png;base64,AA", "C:\\a.png", "ftp://x"})
    EXPECT_FALSE(IsLocalImageSource(QLatin1String(s))) << s;
}

// ---------------------------------------------------------------------------------------------
// Picture resolution against real files

class ClipboardPictureFiles : public ::testing::Test {
protected:
  // Runs before each test of the fixture on a fresh temporary folder. If one of the ASSERTs fails,
  // GoogleTest skips the test body.
  void SetUp() override
  {
    ASSERT_TRUE(FRoot.isValid());
    FClip = FRoot.path() + QStringLiteral("/clip");
    FPng = ClipTestPng();
    FPngUrl = ClipTestDataUrl(FPng);
    ASSERT_TRUE(ClipTestWrite(FClip + QStringLiteral("/clip.htm"), "<html>"));
    ASSERT_TRUE(ClipTestWrite(FClip + QStringLiteral("/image001.png"), FPng));
    ASSERT_TRUE(ClipTestWrite(FClip + QStringLiteral("/sub/b.png"), FPng));
    FSource = ClipTestFileUrl(FClip + QStringLiteral("/clip.htm"));
    // Points the signature lookup into the temporary folder, so the result does not depend on the
    // user's own files. It is set again for each test, so the one that unsets it does not affect
    // the others in this fixture.
    qputenv("APPDATA", QFile::encodeName(FRoot.path() + QStringLiteral("/appdata")));
    // Just the path is set here. Tests that need the folder create it, which leaves the others
    // without any signatures.
    FSignatures = FRoot.path() + QStringLiteral("/appdata/Microsoft/Signatures");
  }
  // Passes the fragment as the whole HTML too, so a base tag or style block in it would take
  // effect.
  QString Clean(const QString &AFragment, const QString &ASource, const QString &AFallback = QString())
  {
    return CleanClipboardHtml(AFragment, AFragment, ASource, AFallback);
  }

  // Declared as a member, so the folder and its contents are removed when the test object is
  // destroyed.
  QTemporaryDir FRoot;
  QString FClip, FSource, FSignatures, FPngUrl;
  QByteArray FPng;
};

TEST_F(ClipboardPictureFiles, EmbedsPicturesNextToTheSourceHtml)
{
  // Four ways to name a picture beside the source: relative, in a subfolder, as a file: URL, and
  // as a cid: whose part before the '@' is the file name.
  const QString html = Clean(QStringLiteral("<img src=\"image001.png\"><img src='sub/b.png' alt=b>"
                                            "<img src=\"%1\"><img src=\"cid:image001.png@01D9.ABC\">")
                                 .arg(ClipTestFileUrl(FClip + QStringLiteral("/image001.png"))),
                             FSource);
  EXPECT_EQ(ClipTestImageSources(html), QStringList({FPngUrl, FPngUrl, FPngUrl, FPngUrl}));
  EXPECT_TRUE(html.contains(QStringLiteral("alt=b")));
}

TEST_F(ClipboardPictureFiles, BaseTagServesWhenThereIsNoFileSource)
{
  // The source URL is empty and the base tag appears in the whole HTML alone, so the folder can
  // come from nowhere else.
  const QString whole = QStringLiteral("<base href=\"%1\">").arg(FSource);
  EXPECT_EQ(ClipTestImageSources(CleanClipboardHtml(QStringLiteral("<img src=image001.png>"), whole, QString(), QString())),
            QStringList{FPngUrl});
}

TEST_F(ClipboardPictureFiles, RemoteStaysMissingLocalGoesFallbackFillsTheLastGap)
{
  // A different size and colour give a URL that cannot be confused with that of image001.png.
  const QByteArray other = ClipTestPng(4, 4, qRgb(1, 2, 3));
  const QString fallback = ClipTestDataUrl(other);
  const QString fragment = QStringLiteral("<img src=\"https://x.test/a.png\"><img src=missing1.png><img src=missing2.png>"
                                          "<img src=image001.png>");
  // Two of the four tags disappear: both missing files are local, so they are dropped rather than
  // left as broken references.
  EXPECT_EQ(ClipTestImageSources(Clean(fragment, FSource)), QStringList({"https://x.test/a.png", FPngUrl}));
  // One fallback fills one gap. With two missing pictures, one tag takes it and the other is still
  // dropped, which leaves three sources.
  EXPECT_EQ(ClipTestImageSources(Clean(fragment, FSource, fallback)),
            QStringList({"https://x.test/a.png", fallback, FPngUrl}));
  // A fallback that is not a picture fills nothing.
  EXPECT_EQ(ClipTestImageSources(Clean(fragment, FSource, QStringLiteral("data:image/png;base64,QUJD"))),
            QStringList({"https://x.test/a.png", FPngUrl}));
}

TEST_F(ClipboardPictureFiles, RefusesPrivateFilesLinksFifosBigFilesAndNonPictures)
{
  // Outside the source folder: a private picture named by a file: URL or a rooted path.
  const QString secret = FRoot.path() + QStringLiteral("/private/passport.png");
  // The file holds a valid picture, so a refusal can come from its location and not from its
  // content.
  ASSERT_TRUE(ClipTestWrite(secret, FPng));
  // A link inside the source folder that points out of it.
  ASSERT_TRUE(QFile::link(secret, FClip + QStringLiteral("/link.png")));
  // Opening a FIFO for reading normally blocks until a writer appears. The test would hang here if
  // the file type were not checked or the open could wait.
  ASSERT_EQ(::mkfifo(QFile::encodeName(FClip + QStringLiteral("/fifo.png")).constData(), 0600), 0);
  QByteArray big = FPng;
  big.resize(KivClipboardPictureByteLimit + 1, 'x');
  ASSERT_TRUE(ClipTestWrite(FClip + QStringLiteral("/big.png"), big));
  ASSERT_TRUE(ClipTestWrite(FClip + QStringLiteral("/text.png"), "no picture"));
  QByteArray limit = FPng;
  // Exactly at the limit and still starting with the PNG signature; this is the accepted
  // counterpart to big.png.
  limit.resize(KivClipboardPictureByteLimit, 'x');
  ASSERT_TRUE(ClipTestWrite(FClip + QStringLiteral("/limit.png"), limit));

  // Covers leaving the folder by URL, rooted path, "..", link and a percent-encoded cid:, and then
  // things that are no readable picture file: a FIFO, a file one byte too big, text, a device and
  // a directory.
  for (const QString &src : {ClipTestFileUrl(secret), secret, QStringLiteral("../private/passport.png"),
                             QStringLiteral("link.png"), QStringLiteral("fifo.png"), QStringLiteral("big.png"),
                             QStringLiteral("text.png"), QStringLiteral("cid:..%2Fprivate%2Fpassport.png@x"),
                             QStringLiteral("/dev/zero"), QStringLiteral("sub")}) {
    QString url;
    EXPECT_FALSE(ImageSourceToDataUrl(src, FSource, url)) << src.toStdString();
    EXPECT_TRUE(url.isEmpty());
    // The whole img tag goes, while the markup around it stays.
    EXPECT_EQ(Clean(QStringLiteral("<b><img src=\"%1\"></b>").arg(src), FSource), QStringLiteral("<b></b>"))
        << src.toStdString();
  }
  // Without any file source the same private picture is refused too.
  QString url;
  EXPECT_FALSE(ImageSourceToDataUrl(ClipTestFileUrl(secret), QString(), url));
  EXPECT_TRUE(ImageSourceToDataUrl(QStringLiteral("limit.png"), FSource, url));
  // Base64 writes 4 characters for every started group of 3 bytes, hence the rounding up: 4 bytes
  // would give (4 + 2) / 3 = 2 groups, or 8 characters.
  EXPECT_EQ(url.size(), QStringLiteral("data:image/png;base64,").size() + (KivClipboardPictureByteLimit + 2) / 3 * 4);
}

TEST_F(ClipboardPictureFiles, SignatureFolderByNameAndRelativePath)
{
  // One picture lies in a subfolder and one directly in the signature folder, so both places of
  // the lookup are covered.
  ASSERT_TRUE(ClipTestWrite(FSignatures + QStringLiteral("/Gruss-Dateien/image003.png"), FPng));
  ASSERT_TRUE(ClipTestWrite(FSignatures + QStringLiteral("/logo.png"), FPng));
  QString url;
  // Office names the clipboard copy of a signature picture "clip_<name>".
  EXPECT_TRUE(ImageSourceToDataUrl(QStringLiteral("cid:clip_image003.png@01DA.1"), QString(), url));
  EXPECT_EQ(url, FPngUrl);
  // A relative path is also resolved against the signature folder, here without a source and in
  // the next check with one that is not a file: URL.
  EXPECT_TRUE(ImageSourceToDataUrl(QStringLiteral("Gruss-Dateien/image003.png"), QString(), url));
  EXPECT_TRUE(ImageSourceToDataUrl(QStringLiteral("logo.png"), QStringLiteral("https://x/"), url));
  // A file: picture that no longer exists is looked up by its name.
  EXPECT_TRUE(ImageSourceToDataUrl(QStringLiteral("file:///nowhere/clip_logo.png"), QString(), url));
  // Lands beside the Signatures folder, so the refusal below is not simply due to a missing file.
  ASSERT_TRUE(ClipTestWrite(FSignatures + QStringLiteral("/../outside.png"), FPng));
  EXPECT_FALSE(ImageSourceToDataUrl(QStringLiteral("../outside.png"), QString(), url));
  // This path leaves the folder and comes back in. It is accepted, so what counts is where the
  // path ends up, not whether it contains "..".
  EXPECT_TRUE(ImageSourceToDataUrl(QStringLiteral("../Signatures/logo.png"), QString(), url));
  // Sharing the base name with logo.png is not enough to be found.
  EXPECT_FALSE(ImageSourceToDataUrl(QStringLiteral("cid:logo.txt@x"), QString(), url));

  // The same name in two subfolders: no way to tell which, so the picture is dropped.
  ASSERT_TRUE(ClipTestWrite(FSignatures + QStringLiteral("/Andere-Dateien/image003.png"), FPng));
  EXPECT_FALSE(ImageSourceToDataUrl(QStringLiteral("cid:clip_image003.png@01DA.1"), QString(), url));
  // The clean-up follows the same rule: the ambiguous picture's tag is dropped and the text after
  // it stays.
  EXPECT_EQ(Clean(QStringLiteral("<img src=\"cid:image003.png@1\">x"), QString()), QStringLiteral("x"));

  // Without APPDATA there is no signature folder.
  qunsetenv("APPDATA");
  EXPECT_FALSE(ImageSourceToDataUrl(QStringLiteral("logo.png"), QString(), url));
}

TEST_F(ClipboardPictureFiles, SignatureSubfolderLinkedOutsideIsRefused)
{
  // The folder has to exist first, as creating a link does not create its parent.
  ASSERT_TRUE(QDir().mkpath(FSignatures));
  ASSERT_TRUE(QFile::link(FClip, FSignatures + QStringLiteral("/Weg")));
  QString path;
  // image001.png does exist behind the link, so both the search by name and the relative path
  // below have to notice that the subfolder leads elsewhere.
  EXPECT_FALSE(FindSignatureImageByName(QStringLiteral("image001.png"), path));
  QString url;
  EXPECT_FALSE(ImageSourceToDataUrl(QStringLiteral("Weg/image001.png"), QString(), url));
}

TEST(ClipboardDataUrls, PastedDataUrlsAreCheckedAndReEncoded)
{
  const QByteArray png = ClipTestPng();
  const QString good = ClipTestDataUrl(png);
  QString spaced = good;
  // The prefix "data:image/png;base64," has 22 characters, so position 40 lies inside the Base64
  // data.
  spaced.insert(40, QStringLiteral(" \n\t"));
  QString percent = QString::fromLatin1(png.toBase64());
  // '+' and '/' are the two Base64 characters that a URL may carry percent-encoded; they have to
  // be decoded before the Base64 is.
  percent.replace(u'+', QStringLiteral("%2B")).replace(u'/', QStringLiteral("%2F"));
  percent.prepend(QStringLiteral("data:image/png;base64,"));
  struct TCase {
    QString Source;
    bool Ok;
  };
  // Accepted forms differ in white space, percent-encoding, an HTML entity and letter case.
  // Refused are a missing base64 marker, a missing comma, bytes that are no recognised picture
  // whatever the declared type, SVG, empty data and a URL of another scheme.
  const TCase cases[] = {
      {good, true},
      {spaced, true},
      {percent, true},
      {QStringLiteral(" &#100;ata:image/png;base64,") + QString::fromLatin1(png.toBase64()), true},
      {QStringLiteral("DATA:IMAGE/PNG;BASE64,") + QString::fromLatin1(png.toBase64()), true},
      {QStringLiteral("data:image/png,") + QString::fromLatin1(png.toBase64()), false},
      {QStringLiteral("data:image/png;base64") + QString::fromLatin1(png.toBase64()), false},
      {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("text").toBase64()), false},
      {QStringLiteral("data:image/svg+xml;base64,PHN2Zz4="), false},
      {QStringLiteral("data:image/png;base64,"), false},
      {QStringLiteral("https://x/a.png"), false},
  };
  for (const TCase &c : cases) {
    QString url;
    EXPECT_EQ(ImageSourceToDataUrl(c.Source, QString(), url), c.Ok) << c.Source.left(60).toStdString();
    if (c.Ok) {
      // All accepted spellings lead to the same text, so the result is encoded anew from the
      // decoded bytes and not copied from the input.
      EXPECT_EQ(url, good);
    }
  }
  // White space is removed after the length check: the same picture at and over the limit.
  const QString atLimit = good + QString(KivClipboardDataUrlCharLimit - good.size(), u' ');
  QString url;
  EXPECT_TRUE(ImageSourceToDataUrl(atLimit + u'\n', QString(), url));  // trimmed first
  EXPECT_FALSE(ImageSourceToDataUrl(atLimit + u'A', QString(), url));
}

TEST(ClipboardFiles, ReadsRegularFilesOnly)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fifo = dir.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QByteArray bytes;
  EXPECT_FALSE(ReadRegularFileCapped(fifo, KivClipboardPictureByteLimit, bytes));   // returns, does not wait
  // Its size says nothing about how much can be read, as reading it does not come to an end.
  EXPECT_FALSE(ReadRegularFileCapped(QStringLiteral("/dev/zero"), KivClipboardPictureByteLimit, bytes));
  EXPECT_FALSE(ReadRegularFileCapped(dir.path(), KivClipboardPictureByteLimit, bytes));
  ASSERT_TRUE(ClipTestWrite(dir.filePath(QStringLiteral("empty")), QByteArray()));
  // An empty file counts as a failure, so callers do not have to handle a success without bytes.
  EXPECT_FALSE(ReadRegularFileCapped(dir.filePath(QStringLiteral("empty")), KivClipboardPictureByteLimit, bytes));
  ASSERT_TRUE(ClipTestWrite(dir.filePath(QStringLiteral("ten")), "0123456789"));
  // The cap is inclusive: ten bytes are refused with a cap of 9 and read with a cap of 10. A file
  // that is too long is refused, not cut short.
  EXPECT_FALSE(ReadRegularFileCapped(dir.filePath(QStringLiteral("ten")), 9, bytes));
  EXPECT_TRUE(ReadRegularFileCapped(dir.filePath(QStringLiteral("ten")), 10, bytes));
  EXPECT_EQ(bytes, "0123456789");
}

// ---------------------------------------------------------------------------------------------
// Mime data as the platform clipboard hands it over

TEST(ClipboardMimeData, ReadsTheFormatsInTheirOrder)
{
  const QByteArray png = ClipTestPng();
  struct TCase {
    const char *Name;
    QString Type;
    QByteArray Data;
    bool Ok;
    QString Html;
  };
  // The same encoded bytes serve under two mime types, since the offset header may also arrive as
  // text/html.
  const QByteArray encoded = EncodeHtmlClipboardData(QStringLiteral("<b>W</b>"));
  QByteArray utf16 = QByteArray("\xFF\xFE", 2);
  const QString utf16Text = QStringLiteral("<html><body><!--StartFragment--><i>\u00fc\u20ac</i><!--EndFragment--></body></html>");
  // Copies the string's memory as it is, two bytes per unit, so the order is that of the host; the
  // mark FF FE in front fits a little-endian one.
  utf16.append(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2);
  QByteArray utf16be = QByteArray("\xFE\xFF", 2);
  // Writes the high byte first to match the mark FE FF, whatever the host's byte order.
  for (const QChar c : utf16Text) {
    utf16be.append(char(c.unicode() >> 8));
    utf16be.append(char(c.unicode() & 0xFF));
  }
  // Each case offers a single format. HTML without fragment comments is taken whole, and a lone
  // picture is wrapped in an img tag.
  const TCase cases[] = {
      {"Windows HTML Format", QString::fromLatin1(KivMimeWindowsHtmlFormat), encoded, true, "<b>W</b>"},
      {"text/html with a header", QString::fromLatin1(KivMimeHtml), encoded, true, "<b>W</b>"},
      {"text/html with comments", QString::fromLatin1(KivMimeHtml),
       "<html><body>\n<!--StartFragment--><u>f</u><!--EndFragment-->\n</body></html>", true, "<u>f</u>"},
      {"text/html without comments", QString::fromLatin1(KivMimeHtml), "<meta charset='utf-8'><p>c</p>", true,
       "<meta charset='utf-8'><p>c</p>"},
      {"UTF-16 after a byte-order mark", QString::fromLatin1(KivMimeHtml), utf16, true, QStringLiteral("<i>\u00fc\u20ac</i>")},
      {"UTF-16 big-endian", QString::fromLatin1(KivMimeHtml), utf16be, true, QStringLiteral("<i>\u00fc\u20ac</i>")},
      {"UTF-8 with a byte-order mark", QString::fromLatin1(KivMimeHtml), "\xEF\xBB\xBF<p>\xC3\xBC</p>", true,
       QStringLiteral("<p>\u00fc</p>")},
      {"only a PNG", QStringLiteral("image/png"), png, true, "<img src=\"" + ClipTestDataUrl(png) + "\" alt=\"Bild\">"},
      {"a PNG that is no picture", QStringLiteral("image/png"), "nope", false, ""},
      {"nothing usable", QStringLiteral("text/plain"), "x", false, ""},
  };
  for (const TCase &c : cases) {
    QMimeData data;
    data.setData(c.Type, c.Data);
    // A failed read has to clear this, as the failing cases expect an empty string.
    QString html = QStringLiteral("stale");
    EXPECT_EQ(ReadHtmlFromMimeData(&data, html), c.Ok) << c.Name;
    EXPECT_EQ(html, c.Html) << c.Name;
  }
}

TEST(ClipboardMimeData, PictureFormatsAndFallback)
{
  const QByteArray png = ClipTestPng();
  QString url;
  // A device-independent bitmap under image/bmp becomes a BMP file; a BMP file stays as it is.
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(qRgb(9, 8, 7));
  QByteArray bmpFile;
  QBuffer buffer(&bmpFile);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "BMP"));
  {
    QMimeData data;
    // Cutting the 14-byte file header leaves the bare DIB. The expected URL is that of the full
    // file, so the rebuilt header must match Qt's byte for byte.
    data.setData(QStringLiteral("image/bmp"), bmpFile.mid(14));
    ASSERT_TRUE(ReadClipboardImageDataUrl(&data, url));
    EXPECT_EQ(url, ClipTestDataUrl(bmpFile, "image/bmp"));
  }
  {
    QMimeData data;
    data.setData(QStringLiteral("image/bmp"), bmpFile);
    // Bytes that are not a PNG must not end the search; the bitmap offered beside them is still
    // used.
    data.setData(QStringLiteral("image/png"), "not a png");
    ASSERT_TRUE(ReadClipboardImageDataUrl(&data, url));
    EXPECT_EQ(url, ClipTestDataUrl(bmpFile, "image/bmp"));
  }
  {
    // Only the platform's image: encoded as PNG.
    QMimeData data;
    data.setImageData(image);
    ASSERT_TRUE(ReadClipboardImageDataUrl(&data, url));
    ASSERT_TRUE(url.startsWith(QStringLiteral("data:image/png;base64,")));
    // 22 is the length of the "data:image/png;base64," prefix. The pixel can be compared exactly
    // because PNG is lossless.
    const QImage back = QImage::fromData(QByteArray::fromBase64(url.mid(22).toLatin1()), "PNG");
    EXPECT_EQ(back.pixel(1, 1), qRgb(9, 8, 7));
  }
  {
    // The HTML's unresolved local picture takes the clipboard picture.
    QMimeData data;
    // The file does not exist, so the tag would be dropped if the clipboard did not also offer a
    // picture.
    data.setData(QString::fromLatin1(KivMimeHtml), "<!--StartFragment--><img src=\"file:///gone/x.png\"><!--EndFragment-->");
    data.setData(QStringLiteral("image/png"), png);
    QString html;
    ASSERT_TRUE(ReadHtmlFromMimeData(&data, html));
    EXPECT_EQ(html, "<img src=\"" + ClipTestDataUrl(png) + "\">");
  }
  {
    QMimeData data;
    // Has a valid PNG signature and is one byte over the limit, so the size is the reason for the
    // refusal. Replacing 8 bytes with 8 leaves the length unchanged.
    QByteArray tooBig(KivClipboardFormatByteLimit + 1, 'x');
    tooBig.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    data.setData(QStringLiteral("image/png"), tooBig);
    EXPECT_FALSE(ReadClipboardImageDataUrl(&data, url));
  }
}

TEST(ClipboardMimeData, HtmlOverTheLimitIsNotRead)
{
  QMimeData data;
  QByteArray html = "<!--StartFragment--><b>x</b><!--EndFragment-->";
  // The padding stands behind the end comment, so it changes the size but not the fragment.
  html.resize(KivClipboardHtmlByteLimit + 1, ' ');
  data.setData(QString::fromLatin1(KivMimeHtml), html);
  QString out;
  EXPECT_FALSE(ReadHtmlFromMimeData(&data, out));
  html.resize(KivClipboardHtmlByteLimit);
  // Setting the same type again replaces the earlier data.
  data.setData(QString::fromLatin1(KivMimeHtml), html);
  EXPECT_TRUE(ReadHtmlFromMimeData(&data, out));
  EXPECT_EQ(out, QStringLiteral("<b>x</b>"));
}

TEST(ClipboardMimeData, CopyOffersTextAndTheEncodedHtml)
{
  // The caller owns the returned object, hence the unique_ptr.
  const std::unique_ptr<QMimeData> data(
      BuildHtmlMimeData(QStringLiteral("<td>1</td>"), QStringLiteral("1")));
  EXPECT_EQ(data->text(), QStringLiteral("1"));
  // Under text/html the fragment comments are written without the offset header. The bare cell
  // already gets its table wrappers when copied.
  const QByteArray html = data->data(QString::fromLatin1(KivMimeHtml));
  EXPECT_EQ(html, QByteArray("<html><body><!--StartFragment--><table><tbody><tr><td>1</td></tr></tbody></table>"
                             "<!--EndFragment--></body></html>"));
  // Read back as a paste gives the same fragment.
  QString back;
  ASSERT_TRUE(ReadHtmlFromMimeData(data.get(), back));
  // The wrappers are not added a second time on paste, as the fragment now starts with a table.
  EXPECT_EQ(back, QStringLiteral("<table><tbody><tr><td>1</td></tr></tbody></table>"));
}
