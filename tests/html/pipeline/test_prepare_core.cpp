/*
 * Checks how mail text becomes the HTML the viewer shows: surrogate repair and escaping first,
 * then the two documents built from plain text, then the conversion that sends plain text to the
 * paragraph form and reduces markup to a block of text. Expected documents are put together from
 * the constants below and compared whole, so a changed style or wrapper must be changed there too.
 * The hand-written scans for tags, comments and element blocks are held against regular
 * expressions on random input, and a very large mail covers the sizes at which such an expression
 * gives up.
 */
#include <gtest/gtest.h>

#include "html/dom/kivHtml.RegEx.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerScan.h"

#include <QRandomGenerator>

using namespace kivHtml;

namespace {

const QString DocHead = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:Segoe UI, Arial, sans-serif; "
    "font-size:14px; margin:16px;\">");
const QString DocTail = QStringLiteral("</body></html>");
// The paragraph form has its own body style; mixing it up with DocHead would hide which of the two
// roads a text took.
const QString ParaHead = QStringLiteral(
    "<html><head><meta charset=\"utf-8\"></head><body style=\"margin:10px; background:#ffffff; color:#000000; "
    "font-family:Calibri, 'Segoe UI', Arial, sans-serif; font-size:11pt; line-height:1.35;\">");
const QString Line = QStringLiteral("<div style=\"margin:0; white-space:pre-wrap; overflow-wrap:break-word;\">");
// Stands for empty lines, but not one for one: a single empty line gives one spacer, four in a row
// give two.
const QString Spacer = QStringLiteral("<div style=\"min-height:1.35em;\">&#160;</div>");

// Builds a string from raw UTF-16 units, so that a test can hold half a surrogate pair, which no
// valid UTF-8 literal can express.
QString Chars(std::initializer_list<char16_t> AUnits)
{
  QString s;
  for (char16_t u : AUnits)
    s.append(QChar(u));
  return s;
}

} // namespace

TEST(HtmlPrepareCore, SurrogatesAndEscaping)
{
  const QString valid = QString::fromUtf8("Gr\u00FC\u00DFe \U0001F600");
  const QString same = ReplaceInvalidSurrogates(valid);
  // Compares the buffers, not the characters: equal pointers mean that valid text comes back as
  // the same shared data. Both strings are const, so constData() detaches neither.
  EXPECT_EQ(same.constData(), valid.constData()); // shared, no copy
  EXPECT_TRUE(ReplaceInvalidSurrogates(QString()).isEmpty());
  // 0xD83D is a high half and 0xDE00 a low one; only high followed directly by low is a pair. Each
  // lone half becomes one "?", so the length stays the same. In high, high, low the first is lone
  // and the second still finds its partner.
  struct TCase {
    QString In, Out;
  } cases[] = {
      {Chars({u'a', 0xD83D}), "a?"},
      {Chars({0xDE00, u'a'}), "?a"},
      {Chars({0xD83D, 0xD83D, 0xDE00}), Chars({u'?', 0xD83D, 0xDE00})},
      {Chars({0xD83D, 0xDE00, 0xDE00}), Chars({0xD83D, 0xDE00, u'?'})},
      {Chars({0xDE00, 0xD83D}), "??"},
      // Surrogates are found sixteen units at a time: before, across and after such blocks.
      {QString(15, u'a') + Chars({0xD83D, 0xDE00}) + QString(20, u'b'), QString(15, u'a') + Chars({0xD83D, 0xDE00}) + QString(20, u'b')},
      {QString(16, u'a') + Chars({0xD83D}) + QString(16, u'b') + Chars({0xDE00}), QString(16, u'a') + "?" + QString(16, u'b') + "?"},
      {QString(31, u'a') + Chars({0xD83D, 0xDE00}) + QString(30, u'c') + Chars({0xDBFF}), QString(31, u'a') + Chars({0xD83D, 0xDE00}) + QString(30, u'c') + "?"},
      {QString(40, u'a') + Chars({0xDE00, 0xDE01}) + QString(9, u'd') + Chars({0xD800, 0xDC00}), QString(40, u'a') + "??" + QString(9, u'd') + Chars({0xD800, 0xDC00})},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ReplaceInvalidSurrogates(c.In), c.Out);

  // The escaping does not look for references already there: "&amp;" gains a second "amp;". Quotes
  // stay as they are, so the result suits text content, not attribute values.
  EXPECT_EQ(EscapeHtmlText("a &amp; <b> \"q\" 'x'"), "a &amp;amp; &lt;b&gt; \"q\" 'x'");
  EXPECT_EQ(EscapeHtmlText(Chars({u'<', 0xD800})), "&lt;?");
  // A tab becomes four blanks wherever it stands, with no tab stops: the second one follows "a<"
  // and still gives four.
  EXPECT_EQ(EscapeHtmlLine("\ta<\t"), "    a&lt;    ");

  EXPECT_TRUE(LooksLikePlainText("a < b and c > d"));
  EXPECT_FALSE(LooksLikePlainText("line<br>line"));
  // Blank text does not count as plain text, although it holds no tag.
  EXPECT_FALSE(LooksLikePlainText(" \r\n\t"));
  EXPECT_TRUE(LooksLikePlainText("x <3 y >"));
  // Counted are the two p tags, the comment and the two B tags; "< p>" and "<>" have no letter,
  // "!" or "/" after the "<".
  EXPECT_EQ(CountMarkupTags("<p>a</p><!-- c --><B>x</B>< p><>"), 5);
  EXPECT_EQ(CountMarkupTags("<p <a>"), 1); // one match runs to the first ">"
}

// The tag count must be what the pattern finds, on random tag soup.
TEST(HtmlPrepareCore, ScansAgreeWithTheirPatterns)
{
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  QRandomGenerator rng(117);
  // Besides whole tags there are halves that join into tags by chance, and near misses: "<styles>"
  // must not pass as "<style", and "<!-->" opens a comment without closing it, since the pattern
  // wants two further dashes before the ">".
  const QStringList pieces = {"<", ">", "<p", "<!", "</", "<STYLE", "<style>", "</style>", "<styles>", "<style x>",
                              "<script", "</script>", "<!--", "-->", "<!-->", "x", " ", "\n", "<>", "<a>", "</SCRIPT>",
                              "-", "<br/>", "<body a>", "</BODY>", "<body", "<?", "< b>", "<3"};
  for (int round = 0; round < 3000; ++round) {
    QString text;
    // The upper bound is exclusive: 1 to 13 pieces.
    const int n = rng.bounded(1, 14);
    for (int i = 0; i < n; ++i)
      text += pieces[rng.bounded(pieces.size())];
    SCOPED_TRACE(text.toStdString());
    // This pattern leaves out "?", the one for ReplaceMarkupTags below has it: "<?>" counts as no
    // tag but is replaced.
    EXPECT_EQ(CountMarkupTags(text), RegExMatches(text.trimmed(), "(?i)<[a-z!/][^>]*>").size());
    EXPECT_EQ(ReplaceElementBlocks(text, u"style", u"#"), RegExReplace(text, "(?is)<style\\b[^>]*>.*?</style>", "#"));
    EXPECT_EQ(ReplaceElementBlocks(text, u"script", u"#"), RegExReplace(text, "(?is)<script\\b[^>]*>.*?</script>", "#"));
    EXPECT_EQ(ReplaceHtmlComments(text, u"#"), RegExReplace(text, "(?is)<!--.*?-->", "#"));
    EXPECT_EQ(ReplaceMarkupTags(text, u"#"), RegExReplace(text, "(?s)<[A-Za-z!?/][^>]*>", "#"));
    QStringList bodies;
    for (const TRegexMatch &m : RegExMatches(text, "(?is)<body\\b[^>]*>(.*?)</body>"))
      bodies << m.Captured(1);
    EXPECT_EQ(ElementBlockContents(text, u"body"), bodies);
  }
}

TEST(HtmlPrepareCore, Documents)
{
  // "\r\n" and "\n" each give one break, while a lone "\r" is no break here and stays in the text.
  EXPECT_EQ(PlainTextToHtmlDocument("a&b\r\nc\nd\re"), DocHead + "a&amp;b<br/>c<br/>d\re" + DocTail);
  // Four empty lines give two spacers; the count restarts after text; a final break adds none.
  EXPECT_EQ(PlainTextToParagraphHtml("a\n\n\n\n\nb\r\n\r\nc\n"),
            ParaHead + Line + "a</div>" + Spacer + Spacer + Line + "b</div>" + Spacer + Line + "c</div></body></html>");
  // The "\r" after the "\n" adds neither a line nor a character; an empty line would show as a
  // spacer.
  EXPECT_EQ(PlainTextToParagraphHtml("\tx<y\n\rz"), ParaHead + Line + "    x&lt;y</div>" + Line + "z</div></body></html>");
  // A line of blanks only counts as empty.
  EXPECT_EQ(PlainTextToParagraphHtml("  \n"), ParaHead + Spacer + "</body></html>");
}

TEST(HtmlPrepareCore, TextToViewerHtml)
{
  // Text is what stands between DocHead and DocTail. A body with nothing to show gives the German
  // notice instead of an empty page. A decoded "<b>" is escaped again, so it stays text. A style
  // without an end tag loses only its tag, and the words after it remain.
  struct TCase {
    QString In, Text;
  } cases[] = {
      // Plain text becomes paragraphs (checked below); everything else one block of text.
      {"<html><body><span aria-hidden=\"true\">hidden</span><!-- note --></body></html>",
       "HTML-Inhalt konnte nicht direkt dargestellt werden."},
      {"<html><body>first</body></html><html><body>second</body></html>", "first<br/>second"},
      {"<p>Gr&uuml;&szlig;e &amp;amp; &euro;</p><p>&lt;b&gt;</p>", "Grüße &amp; €<br/> &lt;b&gt;"},
      {"<style>p{color:red}</style><script>alert(1)</script><noscript>n</noscript>A<br>B<br/>C",
       "A<br/>B<br/>C"},
      {"<div>a    b\t\tc</div>\r\n\r\n\r\n<div>d</div>", "a b c<br/>d"},
      {"<head><title>t</title></head><body><table><tr><td>x</td></tr></table>y</body>", "x <br/>y"},
      {"<b>unclosed <i>style</b> <style>never closed", "unclosed style never closed"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(TextToViewerHtml(c.In), DocHead + c.Text + DocTail) << c.In.toStdString();
  EXPECT_EQ(TextToViewerHtml("plain\ntext"), PlainTextToParagraphHtml("plain\ntext"));
  // The lone surrogate is replaced on this road as well, before or while the paragraphs are built.
  EXPECT_EQ(TextToViewerHtml(Chars({u'x', 0xD800})), PlainTextToParagraphHtml("x?"));
}

// A mail of 20 MB whose script and comment each outgrow the pattern engine's match limit (the
// lazy match gives up, which counts as no match) still comes out without them.
TEST(HtmlPrepareCore, LargeMailKeepsNoScriptsOrComments)
{
  QString mail = "<html><head><title>T</title></head><body><p>Start</p><script>";
  while (mail.size() < 10'000'000)
    mail += "var secret = 1;\n";
  mail += "</script><!--";
  while (mail.size() < 20'000'000)
    mail += "hidden comment ";
  mail += "--><p>End</p></body></html>";
  // The fixture is meaningful: the patterns themselves give up on it.
  EXPECT_EQ(RegExReplace(mail, "(?is)<script\\b[^>]*>.*?</script>", " ").size(), mail.size());
  const QString shown = TextToViewerHtml(mail);
  // The whole result is compared, so the title must be gone too, and the removed blocks may leave
  // no more than one blank.
  EXPECT_EQ(shown, DocHead + "Start<br/> End" + DocTail);
}
