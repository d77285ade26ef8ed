// The mail road's clean-up steps: duplicated documents, inline attachments (with hostile
// fields), quoted-printable leftovers, astral markers and Office conditional comments.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/pipeline/uHtmlViewerMailPrepare.h"

using namespace kivHtml;

namespace {

QString CleanRepeat(const QString &AText, int ACount)
{
  QString s;
  for (int i = 0; i < ACount; ++i)
    s += AText;
  return s;
}

TMailViewerAttachmentDto CleanAttachment(const QString &AContentId, const QString &AMime, const QString &ABase64,
                                    const QString &APath = QString())
{
  TMailViewerAttachmentDto a;
  a.ContentId = AContentId;
  a.MimeType = AMime;
  a.ContentBase64 = ABase64;
  a.FilePath = APath;
  return a;
}

} // namespace

TEST(HtmlMailClean, DuplicatedDocumentIsCutAfterSixteenBreaks)
{
  const QString first = QStringLiteral("<!DOCTYPE html><html><body><p>Hallo</p>");
  const QString copy = QStringLiteral("<!doctype HTML><html><body><p>Hallo</p></body></html>");
  struct TCase {
    int Breaks;
    QString Tail;  // between the breaks and the second doctype
    bool Cut;
  } cases[] = {
      {16, QStringLiteral("  <br />\r\n <br/> </br>\t"), true},
      {15, QString(), false},
      {20, QString(), true},
  };
  for (const TCase &c : cases) {
    const QString text = first + CleanRepeat(QStringLiteral("Zeile<br>"), c.Breaks) + c.Tail + copy;
    const QString out = CutDuplicatedDocument(text);
    if (!c.Cut) {
      EXPECT_EQ(out, text) << c.Breaks;
      continue;
    }
    // Trailing breaks and blanks go, then the missing closings are added.
    EXPECT_EQ(out, first + CleanRepeat(QStringLiteral("Zeile<br>"), c.Breaks - 1) + QStringLiteral("Zeile</body></html>"))
        << c.Breaks;
  }
  // One doctype, or breaks only after the second doctype: unchanged.
  const QString single = first + CleanRepeat(QStringLiteral("<br>"), 30);
  EXPECT_EQ(CutDuplicatedDocument(single), single);
  const QString late = first + copy + CleanRepeat(QStringLiteral("<BR>"), 30);
  EXPECT_EQ(CutDuplicatedDocument(late), late);
  // A closing already present is not doubled; a document without body or html gets none.
  const QString closed = QStringLiteral("<!doctype html><body>x</body>") + CleanRepeat(QStringLiteral("<br>"), 16) + copy;
  EXPECT_EQ(CutDuplicatedDocument(closed), QStringLiteral("<!doctype html><body>x</body>"));
  const QString bare = QStringLiteral("<!doctype html>x") + CleanRepeat(QStringLiteral("<br>"), 16) + copy;
  EXPECT_EQ(CutDuplicatedDocument(bare), QStringLiteral("<!doctype html>x"));
}

TEST(HtmlMailClean, QuotedPrintableRepair)
{
  struct TCase {
    QString In, Out;
  } cases[] = {
      // One trigger alone: untouched.
      {"a=3Db =C3=A4", "a=3Db =C3=A4"},
      // Two triggers: the UTF-8 run of a small a with umlaut becomes the letter.
      {"x=3D =C2=A0 M=C3=A4rz", QString::fromUtf8("x= \u00A0 M\u00E4rz")},
      // A single byte 0xE4 is no UTF-8: Windows-1252 gives the same letter.
      {"=3D =C2= M=E4rz", QString::fromUtf8("= \u00C2= M\u00E4rz")},
      // Soft line breaks vanish with their whole CR/LF run.
      {"=3D=C2=A0 Lang=\r\nes Wort=\n\nende", QString::fromUtf8("=\u00A0 Langes Wortende")},
      // A soft break inside the escapes of one character does not split it.
      {"=3D =C2=A0 M=C3=\r\n=A4rz", QString::fromUtf8("= \u00A0 M\u00E4rz")},
      // 0x80 is the euro sign in Windows-1252; 0x81 is undefined there.
      {"=3D =C2= =80 =81", QString::fromUtf8("= \u00C2= \u20AC \uFFFD")},
      // Inside a tag the attribute assignment stays, a quoted 3D&quot; value is unwrapped.
      {"<a href=3D\"x\" title=3D&quot;Hallo Welt&quot;>=E2=80=93</a>=3D",
       QString::fromUtf8("<a href=3D\"x\" title=\"Hallo Welt\">\u2013</a>=")},
      {"<p style=\"3D&quot;color:red&quot;\">t</p> =C2=A0", QString::fromUtf8("<p style=\"color:red\">t</p> \u00A0")},
      // The "?=\"\"" debris of encoded words goes; white-space runs become one blank.
      {"Betreff?=\"\" =3D   x\r\n\r\ny", "Betreff = x y"},
      // An "=" inside a tag after a blank starts an escape run.
      {"<p =41>=3D=C2=A0</p>", QString::fromUtf8("<p A>=\u00A0</p>")},
      // A "<" that opens no tag is text: the escapes after it are decoded.
      {"=3D =C2=A0 Preis <10 =E2=82=AC, Gr=C3=B6=C3=9Fe >2",
       QString::fromUtf8("= \u00A0 Preis <10 \u20AC, Gr\u00F6\u00DFe >2")},
      // Invalid escapes are copied.
      {"=3D=C2=A0 =ZZ =4", QString::fromUtf8("=\u00A0 =ZZ =4")},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(RepairQuotedPrintableArtefacts(c.In), c.Out) << c.In.toStdString();

  EXPECT_FALSE(HasQuotedPrintableArtefacts("=3D =3D =3D"));
  EXPECT_TRUE(HasQuotedPrintableArtefacts("3D&quot; ?=\"\""));
  EXPECT_TRUE(HasQuotedPrintableArtefacts("=E2=80 =C2="));
}

TEST(HtmlMailClean, QuotedPrintableBytes)
{
  EXPECT_TRUE(DecodeQuotedPrintableBytes(QByteArray()).isEmpty());
  EXPECT_EQ(DecodeQuotedPrintableBytes("\xC3\xA4\xE2\x82\xAC"), QString::fromUtf8("\u00E4\u20AC"));
  EXPECT_EQ(DecodeQuotedPrintableBytes("\xF0\x9F\x98\x80"), QString::fromUtf8("\U0001F600"));
  // A truncated sequence and an encoded U+FFFD both fall back to Windows-1252.
  EXPECT_EQ(DecodeQuotedPrintableBytes("\xC3"), QString::fromUtf8("\u00C3"));
  EXPECT_EQ(DecodeQuotedPrintableBytes("\xEF\xBF\xBD"), QString::fromUtf8("\u00EF\u00BF\u00BD"));
  EXPECT_EQ(DecodeQuotedPrintableBytes("\x93Hi\x94"), QString::fromUtf8("\u201CHi\u201D"));
  // Overlong forms and encoded surrogates are no UTF-8.
  EXPECT_EQ(DecodeQuotedPrintableBytes("\xC0\xAF"), QString::fromUtf8("\u00C0\u00AF"));
  EXPECT_EQ(DecodeQuotedPrintableBytes("\xED\xA0\x80"), QString::fromUtf8("\u00ED\u00A0\u20AC"));
}

TEST(HtmlMailClean, Utf32Markers)
{
  const QString grin = QString::fromUtf8("\U0001F600");
  struct TCase {
    QString In, Out;
  } cases[] = {
      {"a__KIVMAIL_UTF32_01F600__b", "a" + grin + "b"},
      {"__KIVMAIL_UTF32_01f600____KIVMAIL_UTF32_0000E4__", grin + QString::fromUtf8("\u00E4")},
      {"__KIVMAIL_UTF32_00D800__", "__KIVMAIL_UTF32_00D800__"},
      {"__KIVMAIL_UTF32_1F600__", "__KIVMAIL_UTF32_1F600__"},
      {"__KIVMAIL_UTF32_110000__", "__KIVMAIL_UTF32_110000__"},
      {"__KIVMAIL_UTF32_01F60", "__KIVMAIL_UTF32_01F60"},
      // After an invalid marker copying resumes right after the prefix, so a valid one inside
      // its digits is still found.
      {"__KIVMAIL_UTF32___KIVMAIL_UTF32_01F600__", "__KIVMAIL_UTF32_" + grin},
      {"no marker", "no marker"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(DecodeUtf32Markers(c.In), c.Out) << c.In.toStdString();
}

TEST(HtmlMailClean, OfficeConditionalComments)
{
  struct TCase {
    QString In, Out;
  } cases[] = {
      {"a<!--[if gte mso 9]><xml>o</xml><![endif]-->b", "ab"},
      {"a<!-- [IF mso]>\n<table>x</table>\n<![ ENDIF ] -->b", "ab"},
      // Negated, revealed form: only the content stays.
      {"a<!--[if !mso]><!-->Inhalt<!--<![endif]-->b", "aInhaltb"},
      {"a<![if !vml]><img src=x><![endif]>b", "a<img src=x>b"},
      // Not a conditional comment, or no end: kept.
      {"a<!-- plain -->b", "a<!-- plain -->b"},
      {"a<!--[if mso]>never closed", "a<!--[if mso]>never closed"},
      // Two blocks, each removed with its own end.
      {"<!--[if mso]>1<![endif]-->x<!--[if mso]>2<![endif]-->", "x"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(StripMsoConditionalComments(c.In), c.Out) << c.In.toStdString();
}

TEST(HtmlMailClean, InlineAttachmentsBothReferenceForms)
{
  TMailViewerMessageDto message;
  message.Attachments.append(CleanAttachment(" <logo@x> ", "image/png", " iVBORw0K\r\nGgo= "));
  message.Attachments.append(CleanAttachment("none@x", "image/png", QString()));
  message.Attachments.append(CleanAttachment("", "image/png", "AAAA"));
  const QString html = "<img src=\"cid:logo@x\"><img src=\"CID:<LOGO@X>\"><img src=\"cid:none@x\">";
  EXPECT_EQ(InlineCidReferences(html, message),
            "<img src=\"data:image/png;base64,iVBORw0KGgo=\"><img src=\"data:image/png;base64,iVBORw0KGgo=\">"
            "<img src=\"cid:none@x\">");
}

TEST(HtmlMailClean, InlineAttachmentsRefuseHostileFields)
{
  const QString html = "<p>x</p><img src=\"cid:a1\" alt=\"y\"><img src='cid:<a1>'>";
  struct TCase {
    QString Mime, Base64, Path;
    QString Expected; // the replacement, empty for "unchanged"
  } cases[] = {
      {"image/png\" onerror=\"alert(1)", "AAAA", "", "data:application/octet-stream;base64,AAAA"},
      {"javascript:alert(1)", "AAAA", "", "data:application/octet-stream;base64,AAAA"},
      {"text/html><script>x</script>", "AAAA", "", "data:application/octet-stream;base64,AAAA"},
      {"image/png; name=a.png", "AAAA", "", "data:application/octet-stream;base64,AAAA"},
      {" Image/PNG ", "AAAA", "", "data:Image/PNG;base64,AAAA"},
      {"image/png", "AAAA\" onload=\"x", "", ""},
      {"image/png", "AA<AA", "", ""},
      {"image/png", "", "/etc/passwd", ""},
      {"image/png", "", "../../etc/passwd", ""},
      {"image/png", "", "file:///etc/passwd", ""},
  };
  for (const TCase &c : cases) {
    TMailViewerMessageDto message;
    message.Attachments.append(CleanAttachment("a1", c.Mime, c.Base64, c.Path));
    const QString out = InlineCidReferences(html, message);
    if (c.Expected.isEmpty()) {
      EXPECT_EQ(out, html) << c.Mime.toStdString() << " " << c.Path.toStdString();
      continue;
    }
    QString expected = html;
    expected.replace("cid:<a1>", c.Expected).replace("cid:a1", c.Expected);
    EXPECT_EQ(out, expected) << c.Mime.toStdString();
    EXPECT_EQ(out.count(u'"'), html.count(u'"'));
    EXPECT_EQ(out.count(u'>'), html.count(u'>') - 1); // only the ">" of "cid:<a1>" went
  }
}

TEST(HtmlMailClean, InlineAttachmentFilesOnlyUnderTrustedRoots)
{
  QTemporaryDir trusted, other;
  ASSERT_TRUE(trusted.isValid() && other.isValid());
  const auto write = [](const QString &APath) {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("png");
  };
  const QString inside = trusted.path() + "/Bild \"1\" <x>.png";
  write(inside);
  write(other.path() + "/fremd.png");
  ASSERT_TRUE(QFile::link(other.path() + "/fremd.png", trusted.path() + "/link.png"));
  SharedBrowserResourceLoader().RegisterTrustedLocalRoot(trusted.path());

  const QString html = "<img src=\"cid:a1\">";
  const auto run = [&](const QString &APath) {
    TMailViewerMessageDto message;
    message.Attachments.append(CleanAttachment("a1", "image/png", QString(), APath));
    return InlineCidReferences(html, message);
  };
  const QString canonical = QFileInfo(inside).canonicalFilePath();
  const QString url = run(inside).mid(10).chopped(2);
  EXPECT_TRUE(url.startsWith("file:///")) << url.toStdString();
  EXPECT_FALSE(url.contains(u'"') || url.contains(u'<') || url.contains(u' '));
  EXPECT_EQ(QUrl(url).toLocalFile(), canonical);
  // Outside the root, through a link out of it, a folder, a missing file, relative: unchanged.
  for (const QString &path : {other.path() + "/fremd.png", trusted.path() + "/link.png", trusted.path(),
                              trusted.path() + "/fehlt.png", QString("Bild.png"),
                              trusted.path() + "/../" + QFileInfo(other.path()).fileName() + "/fremd.png"})
    EXPECT_EQ(run(path), html) << path.toStdString();
}

TEST(HtmlMailClean, CleanMailRunsTheStepsInOrder)
{
  // A marker split by a soft break is joined by the repair before the markers are decoded; the
  // conditional comment goes after it.
  const QString in = QStringLiteral("<!--[if mso]>x<![endif]-->=3D =C2=A0 __KIVMAIL_UTF=\r\n32_01F600__ ") + QChar(0xD800);
  EXPECT_EQ(CleanMailHtml(in, TMailViewerMessageDto()),
            QString::fromUtf8("= \u00A0 \U0001F600 ?"));
}
