// Whole preparations of real mail shapes, end to end through PrepareHtmlDocument: an mjml
// newsletter, an Outlook export sent as quoted-printable without decoding (with conditional
// comments and Office markup), a duplicated document, a plain-text mail and a scripted page on
// the generic road. Every text asserted was checked by hand against the fixture.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "html/pipeline/uHtmlViewerPipeline.h"

using namespace kivHtml;

namespace {

// Returns a null string when the file can't be opened, so a caller has to assert on the text
// before it uses it. Otherwise a missing fixture would look like an empty mail.
QString RoadFixture(const QString &ARelative)
{
  QFile f(QString(KIV_HTML_PIPELINE_DIR) + u'/' + ARelative);
  // Opened without the Text flag, so line ends arrive as they are on disk. The quoted-printable
  // test depends on this, because it looks for a bare "=\n".
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(f.readAll());
}

// The prepared HTML without the layout's text markers, white space folded.
QString RoadText(const QString &AHtml)
{
  // The markers are replaced by nothing before white space is folded. Blanks on both sides of a
  // marker thus join into one run and become a single space.
  QString s = AHtml;
  s.remove(QRegularExpression(QStringLiteral("<!--kivmail-layout-text-source-id=\\d+-->")));
  return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// Uses EXPECT, so one run reports each leftover instead of stopping at the first. "=C3=" and
// "=E2=80" are undecoded quoted-printable: in UTF-8, C3 leads letters such as ä (C3 A4), and E2 80
// leads dashes and curly quotes.
void ExpectNoMailDebris(const QString &AHtml)
{
  for (const char *debris : {"<script", "[if ", "<![endif", "<o:p", "v:shape", "<xml", "<?xml", "=C3=", "=E2=80",
                             "__KIVMAIL_UTF32_"})
    EXPECT_FALSE(AHtml.contains(QLatin1String(debris), Qt::CaseInsensitive)) << debris;
}

class HtmlPrepareRoads : public ::testing::Test {
protected:
  // Without this, a test could be handed a document that an earlier test prepared, and its own run
  // would check nothing.
  void SetUp() override { ClearPreparedDocumentCache(); }
};

} // namespace

TEST_F(HtmlPrepareRoads, MjmlNewsletter)
{
  const QString mail = RoadFixture("fixtures/newsletters/01-welcome.html");
  ASSERT_FALSE(mail.isEmpty());
  // Makes sure the fixture still holds a conditional comment. Without one, the debris check at the
  // end would pass without having tested its removal.
  ASSERT_TRUE(mail.contains("<!--[if mso"));
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(mail, 600);
  EXPECT_FALSE(doc.UsedFallback);
  EXPECT_GE(doc.Blocks.size(), 3);
  const QString text = RoadText(doc.PreparedHtml);
  EXPECT_TRUE(text.startsWith("<html><head><meta charset=\"utf-8\"><style type=\"text/css\">")) << text.left(200).toStdString();
  // The angle brackets are part of each expected text, so the sentence must fill its element
  // completely, with no tag or leftover inside it.
  for (const char *expected : {">Welcome aboard<", ">Thank you for joining us. Your account is ready and waiting for you.<",
                               ">You receive this mail because you signed up. Unsubscribe any time.<"})
    EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
  ExpectNoMailDebris(doc.PreparedHtml);
}

TEST_F(HtmlPrepareRoads, OutlookExportWithQuotedPrintableDamage)
{
  const QString mail = RoadFixture("prepare/fixtures/outlook-qp.html");
  // The soft line break "=\n" sits between C3 and A4, the two bytes of ä. The lines must be joined
  // before the bytes are decoded, or "März" in the expectations below can't come out.
  ASSERT_TRUE(mail.contains("M=C3=\n=A4rz")); // the encoder split a letter at its line end
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(mail, 600);
  EXPECT_FALSE(doc.UsedFallback);
  EXPECT_GE(doc.Blocks.size(), 5);
  const QString text = RoadText(doc.PreparedHtml);
  // The third text pins how overlapping b and i end up in the tree: the i closes inside the b and
  // opens again after it. The last one expects "<!--" to survive inside the style element, where
  // it is style text and not a comment, which is why ExpectNoMailDebris doesn't search for it.
  for (const QString &expected :
       {QString::fromUtf8(">Hallo Frau Müller,</p>"), QString::fromUtf8(">anbei das Angebot – gültig bis 31. März – für <b>"),
        QString::fromUtf8(">Lieferung <i>und</i></b><i> Montage.</i></p>"), QString::fromUtf8(">120,00 €</td>"),
        QString::fromUtf8(">Mit freundlichen Grüßen<br "), QStringLiteral("<head><meta charset=\"utf-8\"><style><!-- p.MsoNormal")})
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
  ExpectNoMailDebris(doc.PreparedHtml);
  EXPECT_FALSE(text.contains("Werbung"));     // the script's text
  EXPECT_FALSE(text.contains("shapedefaults")); // the Office-only block
}

TEST_F(HtmlPrepareRoads, DuplicatedDocumentShowsOnce)
{
  const QString letter = RoadFixture("fixtures/newsletters/09-list.html");
  // The fixture must be a full document with its own doctype, so that the joined text below has a
  // second document start in the middle.
  ASSERT_TRUE(letter.startsWith("<!doctype", Qt::CaseInsensitive));
  QString breaks;
  // Sixteen breaks are enough for the second copy to be dropped. Each "<br>\r\n" is 6 characters
  // long, so the later chop(6) takes off exactly one whole break and leaves 15.
  for (int i = 0; i < 16; ++i)
    breaks += "<br>\r\n";
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(letter + breaks + letter, 600);
  EXPECT_FALSE(doc.UsedFallback);
  EXPECT_FALSE(doc.Blocks.isEmpty());
  // Counting tells the two failures apart: 0 means both copies were lost, 2 means the duplicate
  // stayed.
  EXPECT_EQ(doc.PreparedHtml.count(">Release notes<"), 1);
  EXPECT_EQ(doc.PreparedHtml.count(">New dark theme<"), 1);
  // With 15 breaks both copies stay.
  breaks.chop(6);
  const THtmlPreparedDocument both = PrepareHtmlDocumentForWidth(letter + breaks + letter, 600);
  EXPECT_EQ(both.PreparedHtml.count(">Release notes<"), 2);
}

TEST_F(HtmlPrepareRoads, PlainTextMail)
{
  // The "<" before 100 is bare text. It must not open a tag, which would swallow the rest of the
  // line, and has to come out escaped as "&lt;".
  const QString mail = QString::fromUtf8("Guten Tag,\n\nanbei die Rechnung 4711 (Betrag < 100 €).\nViele Grüße\n");
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(mail, 600);
  EXPECT_FALSE(doc.UsedFallback);
  EXPECT_GE(doc.Blocks.size(), 3);
  const QString text = RoadText(doc.PreparedHtml);
  EXPECT_TRUE(text.contains(QString::fromUtf8(">anbei die Rechnung 4711 (Betrag &lt; 100 €).</div>"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8(">Viele Grüße</div>")));
}

TEST_F(HtmlPrepareRoads, ScriptedGenericPage)
{
  // The script makes two kinds of change: it replaces the text of an existing element and appends
  // a newly created one. Both have to reach the prepared HTML.
  const QString page = "<html><head><style>.box{border:1px solid #ccc}</style></head><body>"
                       "<div class=box id=greeting>Laden ...</div><ul id=list></ul>"
                       "<script>document.getElementById('greeting').textContent = 'Willkommen zur\u00FCck';"
                       "var list = document.getElementById('list'); var li = document.createElement('li');"
                       "li.textContent = 'Neu: Berichte'; list.appendChild(li);</script></body></html>";
  THtmlViewerPrepareOptions options;
  // The initialiser runs first, so that its defaults can't overwrite the fields set below.
  InitHtmlViewerPrepareOptions(options, 700);
  options.ContentProfile = THtmlViewerContentProfile::hvcpGeneric;
  options.EnableJavaScriptEngine = true;
  options.BaseUrl = "https://intranet.example/start/";
  const THtmlPreparedDocument doc = PrepareHtmlDocument(page, options);
  EXPECT_TRUE(doc.JavaScriptApplied) << doc.JavaScriptDiagnostic.toStdString();
  EXPECT_FALSE(doc.JavaScriptEngineName.isEmpty());
  EXPECT_FALSE(doc.UsedFallback);
  EXPECT_GE(doc.Blocks.size(), 2);
  const QString text = RoadText(doc.PreparedHtml);
  EXPECT_TRUE(text.contains(QString::fromUtf8(">Willkommen zurück</div>"))) << text.toStdString();
  EXPECT_TRUE(text.contains("<li>Neu: Berichte</li>")) << text.toStdString();
  EXPECT_TRUE(text.contains("<style>.box{border:1px solid #ccc}</style>"));
  ExpectNoMailDebris(doc.PreparedHtml);
  // The same page with the engine off keeps the placeholder.
  options.EnableJavaScriptEngine = false;
  // Only the engine flag differs from the first call, and the cache isn't cleared in between. If
  // the cache took the two calls for the same request, the scripted result would come back here
  // and the test would fail.
  const THtmlPreparedDocument off = PrepareHtmlDocument(page, options);
  EXPECT_FALSE(off.JavaScriptApplied);
  EXPECT_TRUE(RoadText(off.PreparedHtml).contains(">Laden ...</div>"));
}
