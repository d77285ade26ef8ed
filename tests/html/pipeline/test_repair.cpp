/*
 * Checks the HTML repair passes on three kinds of input. Short literal cases pin exact output,
 * random soup from fixed seeds is compared with regular expressions that serve as the reference,
 * and very large mails check that the result stays right at sizes where a pattern gives up. The
 * peer tests at the end send whole mails through RepairHtmlMarkup and TextToViewerHtml and compare
 * text and tree with lxml and html5lib, which run as child processes. Inputs and answers travel as
 * lines of JSON and are matched by position, so the counts are asserted before any element is
 * compared.
 */
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/html_test_util.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerRepair.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

using namespace kivHtml;

namespace {

// A file that cannot be opened is recorded as a failure, and an empty string comes back, so the
// calling test runs on. ADD_FAILURE is used because the ASSERT macros need a function that returns
// void.
QString Fixture(const QString &APath)
{
  QFile f(APath);
  if (!f.open(QIODevice::ReadOnly))
    ADD_FAILURE() << "missing fixture " << APath.toStdString();
  return QString::fromUtf8(f.readAll());
}

QStringList MailFixtures()
{
  const QString here = QString::fromUtf8(KIV_HTML_PIPELINE_DIR) + "/fixtures/";
  const QString layout = QString::fromUtf8(KIV_HTML_LAYOUT_FIXTURES) + "/";
  return {here + "outlook-export.html", here + "newsletter-soup.html", layout + "office.html",
          layout + "newsletter.html", layout + "newsletters/10-event.html", layout + "newsletters/11-digest.html",
          layout + "newsletters/12-receipt.html"};
}

// Lines of JSON in, lines of JSON out, through a Debian python3 script.
// With ABare the one element of each input goes alone (a JSON string per line).
QList<QJsonArray> RunPython(const QString &AScript, const QList<QJsonArray> &AInputs, bool ABare = false,
                            const QStringList &AArgs = {})
{
  QProcess p;
  p.start("/usr/bin/python3", QStringList{AScript} + AArgs);
  // An interpreter that does not start gives an empty list and no failure here; the callers notice
  // it when they compare the number of answers with the number of inputs.
  if (!p.waitForStarted())
    return {};
  for (const QJsonArray &a : AInputs) {
    // The compact form escapes line breaks inside strings, so one array stays on one line and a
    // newline can separate the records.
    QByteArray line = QJsonDocument(a).toJson(QJsonDocument::Compact);
    // Cutting the outer brackets leaves the element still quoted: ["<p>x</p>"] is sent as
    // "<p>x</p>".
    if (ABare)
      line = line.mid(1, line.size() - 2);
    p.write(line + "\n");
  }
  // This gives the script its end of input; a script that reads until then would otherwise wait
  // until the timeout below.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  if (p.exitCode() != 0) {
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  QList<QJsonArray> out;
  // The piece after the last newline is empty and is skipped. A bare value is put in brackets
  // because a JSON document here must be an array or an object: "abc" becomes ["abc"], so callers
  // can read element 0 in either form.
  for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
    if (!line.isEmpty())
      out << QJsonDocument::fromJson(line.startsWith('[') ? line : "[" + line + "]").array();
  return out;
}

// A tree dump without white-space-only text: our parser moves such text out of tables, html5lib
// keeps it in place; the nesting of elements and the other text must agree.
std::string WithoutBlankText(const QString &ADump)
{
  QString d = ADump;
  // Drops a blank text that follows a sibling, together with the comma before it: (a,' ',b)
  // becomes (a,b).
  d.replace(QRegularExpression(QStringLiteral(",'\\s*'(?=[,)]|$)")), QString());
  // A blank text that comes first has no comma before it, so this takes the one after it: (' ',b)
  // becomes (b).
  d.replace(QRegularExpression(QStringLiteral("(?<=\\(|^)'\\s*',?")), QString());
  return d.toStdString();
}

// Really imports the module, so a package that is present but broken counts as absent. A missing
// interpreter does too, since execute then returns a negative number.
bool PythonHas(const char *AModule)
{
  return QProcess::execute("/usr/bin/python3", {"-c", QString("import ") + AModule}) == 0;
}

} // namespace

TEST(HtmlRepair, Tokens)
{
  struct TCase {
    QString Text;
    QStringList Tokens;
  } cases[] = {
      {"a<b>c</b>", {"a", "<b>", "c", "</b>"}},
      {"x < y <>z", {"x < y <>z"}},       // a "<" that opens no markup is text
      {"a<>b<", {"a<>b<"}},
      {"1 <2<p>x</ p>", {"1 <2", "<p>", "x", "</ p>"}},
      {"<a <b>", {"<a <b>"}},             // a tag runs to the first ">"
      {"<p", {"<p"}},                     // a tag without ">" is text
      {"a <b c", {"a <b c"}},
      {"", {}},
  };
  for (const TCase &c : cases) {
    QStringList got;
    for (const QStringView t : SplitRepairTokens(c.Text))
      got << t.toString();
    EXPECT_EQ(got, c.Tokens) << c.Text.toStdString();
  }
  // The split agrees with its pattern on random soup: tags from a "<" that opens markup to the
  // next ">", text up to the next complete tag.
  QRandomGenerator rng(7);
  // Besides whole tags there are fragments, so that tags also form across pieces: "<", "a" and ">"
  // in a row make "<a>", while "<" and "<3" alone stay text.
  const QStringList pieces = {"<", ">", "a", "<b>", "</b>", " ", "<>", "<!-- x -->", "</", "<3", "<?", "/"};
  // Each round joins 1 to 11 pieces, as the upper bound is exclusive. The seed is fixed, so a
  // failing round comes back in the next run.
  for (int round = 0; round < 2000; ++round) {
    QString text;
    for (int i = rng.bounded(1, 12); i > 0; --i)
      text += pieces[rng.bounded(pieces.size())];
    QStringList ours, theirs;
    for (const QStringView t : SplitRepairTokens(text))
      ours << t.toString();
    // The first alternative takes a complete tag; the second takes the rest, and its lookahead
    // lets a "<" through as text if no complete tag starts there. Together they cover each
    // character, so the tokens joined give the input again.
    for (const TRegexMatch &m : RegExMatches(text, "(?s)<[A-Za-z!?/][^>]*>|(?:[^<]|<(?![A-Za-z!?/][^>]*>))+"))
      theirs << m.Value();
    ASSERT_EQ(ours, theirs) << text.toStdString();
  }

  TParsedTagToken tag;
  // Tag name and attribute names come back in lower case, which is why ID and Id are the same key
  // and the later x replaces contentTableOuter. A space before the "<" is accepted, while one
  // after it, as in "< p>" below, is not.
  ASSERT_TRUE(ParseTagToken(u" <TABLE ID='contentTableOuter' width=600 align=\"\" Id=x nowrap/>", tag));
  EXPECT_EQ(tag.Name, "table");
  EXPECT_EQ(tag.Attributes.value("id"), "x"); // a later duplicate wins
  EXPECT_EQ(tag.Attributes.value("width"), "600");
  EXPECT_FALSE(tag.Attributes.contains("align")); // empty values are not kept
  EXPECT_TRUE(tag.SelfClosing);
  // Only opening tags parse, and their name must begin with a letter, so closing tags, comments,
  // declarations, plain text and "<3>" are all refused.
  for (const char16_t *no : {u"</p>", u"<!-- x -->", u"<!doctype html>", u"<?xml?>", u"text", u"< >", u"< p>", u"<3>"})
    EXPECT_FALSE(ParseTagToken(no, tag)) << QString::fromUtf16(no).toStdString();

  // The first argument is the open context, the second the element to be placed in it, and case
  // does not matter. A td needs a row around it, so table and tbody both refuse it, while a cell
  // takes a div.
  EXPECT_TRUE(IsAllowedInTableContext(u"table", u"TBODY"));
  EXPECT_FALSE(IsAllowedInTableContext(u"table", u"td"));
  EXPECT_TRUE(IsAllowedInTableContext(u"colgroup", u"col"));
  EXPECT_FALSE(IsAllowedInTableContext(u"tbody", u"td"));
  EXPECT_TRUE(IsAllowedInTableContext(u"tr", u"th"));
  EXPECT_TRUE(IsAllowedInTableContext(u"td", u"div"));
  // The wrapping adds just the levels missing between the context and a cell: one td inside a row,
  // a tr and a td inside thead. Directly inside table the text stays bare.
  EXPECT_EQ(WrapTableContextText("x", u"tr"), "<td>x</td>");
  EXPECT_EQ(WrapTableContextText("x", u"thead"), "<tr><td>x</td></tr>");
  EXPECT_EQ(WrapTableContextText("x", u"table"), "x");
}

// Every pass runs alone here and its output must match to the byte, including the space left for a
// removed element. RemoveImageMaps leaves two, one for the map and one for the lone area. Of the
// three tracking images the 1 by 1 and the one with opacity:0 go, while the 1 by 20 stays.
TEST(HtmlRepair, Passes)
{
  struct TCase {
    // Passes that take one string share this table through a function pointer;
    // CenterTemplateElements needs a tag name and ids as well and is checked after the loop.
    QString (*Pass)(const QString &);
    QString In, Out;
  } cases[] = {
      // Misnested b/i: the text after "</b>" stays italic.
      {RepairFormattingNesting, "<b>1<i>2</b>3</i>", "<b>1<i>2</i></b><i>3</i>"},
      // A div closes the p and the span inside and reopens the span before the div.
      {RepairFormattingNesting, "<p><span>a<div>b</div></span></p>", "<p><span>a</span></p><span><div>b</div></span>"},
      // A second link closes the first; with a table cell open inside the first it stays open.
      {RepairFormattingNesting, "<a href=1>x<b>y<a href=2>z</a>", "<a href=1>x<b>y</b></a><b><a href=2>z</a></b>"},
      {RepairFormattingNesting, "<a href=1><table><tr><td><a href=2>y</a></td></tr></table></a>",
       "<a href=1><table><tr><td><a href=2>y</a></td></tr></table></a>"},
      // A table inside formatting suspends it and reopens it after the table.
      {RepairFormattingNesting, "<b><i>x<table><tr><td>y</td></tr></table>z</i></b>",
       "<b><i>x</i></b><table><tr><td>y</td></tr></table><b><i>z</i></b>"},
      // Orphan closings vanish; what is open at the end is closed.
      {RepairFormattingNesting, "a</b>c<i>d<br>e", "ac<i>d<br>e</i>"},
      {RepairFormattingNesting, "<!-- c --><p>x<img src=a/>", "<!-- c --><p>x<img src=a/></p>"},
      // A control character ends a name: the closing tag reads back as the same name.
      {RepairFormattingNesting, QString("<b") + QChar(0x1E) + ">x<i" + QChar(0) + QChar(0) + " c>y",
       QString("<b") + QChar(0x1E) + ">x<i" + QChar(0) + QChar(0) + " c>y</i></b>"},
      // Stray row, body and cell content goes into synthetic cells.
      {RepairTableStructure, "<table><tr>text<td>c</td></tr></table>", "<table><tr><td>text</td><td>c</td></tr></table>"},
      {RepairTableStructure, "<table><tbody><img src=x></tbody></table>",
       "<table><tbody><tr><td><img src=x></td></tr></tbody></table>"},
      {RepairTableStructure, "<table><tr><p>para</p></tr></table>", "<table><tr><td><p>para</p></td></tr></table>"},
      {RepairTableStructure, "<table><thead><b>t</b></thead></table>",
       "<table><thead><tr><td><b>t</b></td></tr></thead></table>"},
      // colgroup is no table-structure element: its content counts as content of the table.
      {RepairTableStructure, "<table><colgroup><div>d</div></colgroup></table>",
       "<table><colgroup><div>d</div></colgroup></table>"},
      {RepairTableStructure, "<table>x<td>y</td></table></p>", "<table>x<td>y</td></table>"},
      {WrapStrayTableBodyContent, "<table><tbody><tr><td>a</td></tr><div>x</div></tbody></table>",
       "<table><tbody><tr><td>a</td></tr><tr><td><div>x</div></td></tr></tbody></table>"},
      // A link closed just before a cell and table end stays open through the next table.
      {RepairAnchorsAcrossTables,
       "<table><tr><td><a href=\"u\">Link</a></td></tr></table><table><tr><td>more</td></tr></table>after",
       "<table><tr><td><a href=\"u\">Link</td></tr></table><table><tr><td>more</td></tr></table></a>after"},
      {RepairAnchorsAcrossTables, "<table><tr><td><a href=\"u\">Link</a></td></tr></table>after",
       "<table><tr><td><a href=\"u\">Link</a></td></tr></table>after"},
      {RepairAnchorClosings, "<div class=x> </a> <a href=1>y</a>", "<div class=x> <a href=1>y</a>"},
      {RepairAnchorClosings, "Unsub </a> <a href=u>", "Unsub <a href=u>"},
      {RemoveImageMaps, "<img src=a usemap=\"#m\"><map name=m><area href=x></map><area href=y>",
       "<img src=a>  "},
      {RemoveTrackingImages,
       "<img src=\"https://t.example/track?id=1\" width=\"1\" height=\"1\"><img src=\"https://t.example/track\" width=\"1\" "
       "height=\"20\"><img style=\"opacity:0\" src=x>",
       " <img src=\"https://t.example/track\" width=\"1\" height=\"20\"> "},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(c.Pass(c.In), c.Out) << c.In.toStdString();

  const QStringList ids = {"templateTable", "contentTableInner", "contentTableOuter"};
  // The first table gets the attribute, the second keeps the align it already has, and the third
  // has an id that is not in the list.
  EXPECT_EQ(CenterTemplateElements("<table id=\"contentTableOuter\" width=600><tr></tr></table>"
                                   "<TABLE ID=contenttableouter align=\"left\"><table id=other>",
                                   "table", ids),
            "<table id=\"contentTableOuter\" width=600 align=\"center\"><tr></tr></table>"
            "<TABLE ID=contenttableouter align=\"left\"><table id=other>");
  // The attribute goes right behind the last one, before the white space and the slash, so a
  // self-closing tag stays self-closing.
  EXPECT_EQ(CenterTemplateElements("<td id=\"contentCell\"  /><td id=contentCell>", "td", {"contentCell"}),
            "<td id=\"contentCell\" align=\"center\"  /><td id=contentCell align=\"center\">");
}

TEST(HtmlRepair, MailMarkupAndScaffolding)
{
  const QString mail = RepairMailHtmlMarkup(
      "<?xml version=\"1.0\"?><html xmlns:o=\"urn:x\"><xml><o:x/></xml><script>s()</script><noscript>n</noscript>"
      "<![if !vml]><img src=a><![endif]><![if gte mso 9]>mso<![endif]><!--[if mso]>m<![endif]--><!-- c -->"
      "<p>Text<o:p>&nbsp;</o:p><v:shape id=s><v:imagedata src=x/></v:shape><w:wrap/></p>");
  // Searching for parts leaves the remaining white space open. The noscript text is looked for as
  // ">n<", since a plain n also occurs in the markup that stays.
  for (const char *gone : {"<?xml", "xmlns", "<xml", "s()", ">n<", "mso", "<!--", "<o:", "<v:", "<w:"})
    EXPECT_FALSE(mail.contains(gone)) << gone << " in " << mail.toStdString();
  // The "!vml" block is the one conditional whose content is kept: it holds the plain image for
  // readers without VML.
  EXPECT_TRUE(mail.contains("<img src=a>"));
  // Unlike the v:shape, which goes with its content, o:p loses just its tags, so the space inside
  // it remains.
  EXPECT_TRUE(mail.contains("<p>Text&nbsp;"));

  const QString doc = "<!DOCTYPE html><html><head><title>T</title></head><body><form><input name=a>"
                      "<select><option>1</option></select><textarea>t</textarea></form></body></html>";
  const QString stripped = StripDocumentScaffolding(doc, false);
  // "T<" stands for the title text, which has to go with its element and not just lose its tags.
  for (const char *gone : {"<!DOCTYPE", "<html", "<head", "T<", "<body", "<form", "<input", "<select", "<option",
                           "</option", "<textarea", "</form"})
    EXPECT_FALSE(stripped.contains(gone)) << gone;
  // With false the option tags are removed but the text between them stays in the mail.
  EXPECT_TRUE(stripped.contains("1"));
  const QString kept = StripDocumentScaffolding(doc, true);
  EXPECT_TRUE(kept.contains("<input name=a>"));
  EXPECT_TRUE(kept.contains("<select><option>1</option></select>"));
  // A span that holds nothing but tables is unwrapped. The space in front of the table is dropped
  // with the span, the one behind it is kept.
  EXPECT_EQ(StripDocumentScaffolding("<span class=w> <table><tr><td>x</td></tr></table> </span>", true),
            "<table><tr><td>x</td></tr></table> ");

  EXPECT_EQ(RepairHtmlMarkup(" \r\n ", false), "");
  // One call shows several passes together: the html and body tags shrink to a single space, the
  // open b is closed before its paragraph ends, the empty wrapper div disappears, and a line
  // height of 0px becomes 1.25em while the colour beside it stays.
  EXPECT_EQ(RepairHtmlMarkup("<html><body><p>Hi <b>there</p><div class=\"body-container-wrapper\"> </div>"
                             "<p style=\"color:red;line-height:0px;\">x</p></body></html>",
                             false),
            " <p>Hi <b>there</b></p> <p style=\"color:red;line-height:1.25em;\">x</p> ");
  // A quote stuck to the tag name makes the element a span, in the opening and the closing tag
  // alike, so the pairs still match.
  EXPECT_EQ(RepairHtmlMarkup("<td\"><b\">x</b\"></td\">", false), "<span><span>x</span></span>");
  // Attribute text that has slipped into the style content is cut up to its ">", and the rule
  // after it survives.
  EXPECT_EQ(RepairHtmlMarkup("<style type=\"text/css\">type=\"text/css\" id=\"s\">p{}</style>", true),
            "<style type=\"text/css\">p{}</style>");
}

// Each protective removal and the token split are scans; on inputs where the pattern finishes
// they must agree with it.
TEST(HtmlRepair, ScansAgreeWithPatterns)
{
  QRandomGenerator rng(103);
  // The list has near misses on purpose: "<scripts>" must not count as a script, upper and lower
  // case are mixed, and unfinished starts such as "<input" and "<!--" may or may not find an end
  // in later pieces.
  const QStringList pieces = {"<script>", "</script>", "<SCRIPT a=1>", "<scripts>", "<xml>", "</xml>", "<?xml v?>",
                              "<?xml:namespace x?>", "<![if !vml]>", "<![if !VML]>", "<![if gte mso]>", "<![endif]>",
                              "<!--[if mso]>", "<![endif]-->", "<!--", "-->", "<!--[IF", "<o:p>", "</o:p>", "<o:p/>",
                              "<head>", "</head>", "<title>", "</title>", "<input", "<option x>", "</option>",
                              "<form>", "</FORM>", "<select/>", "<optgroup>", "x", " ", ">", "<"};
  for (int round = 0; round < 3000; ++round) {
    QString text;
    for (int i = rng.bounded(1, 12); i > 0; --i)
      text += pieces[rng.bounded(pieces.size())];
    SCOPED_TRACE(text.toStdString());
    // The patterns run one after the other on the result of the one before, so their order is part
    // of the expected behaviour.
    QString expected = text;
    for (const char *p : {"(?is)<\\?xml\\b.*?\\?>", "(?is)<\\?xml:namespace\\b.*?\\?>", "(?is)<xml\\b[^>]*>.*?</xml>",
                          "(?is)<script\\b[^>]*>.*?</script>", "(?is)<noscript\\b[^>]*>.*?</noscript>"})
      expected = RegExReplace(expected, p, " ");
    // This must come before the general conditional pattern below, which would remove the "!vml"
    // block together with the content that has to stay.
    expected = RegExReplace(expected, "(?is)<!\\[if\\s+!vml\\]>(.*?)<!\\[endif\\]>", "$1");
    for (const char *p : {"(?is)<!\\[if\\b.*?<!\\[endif\\]>", "(?is)<!--\\[if\\b.*?<!\\[endif\\]-->",
                          "(?is)<!--(?!\\[if).*?-->"})
      expected = RegExReplace(expected, p, " ");
    // The o:p tags are unwrapped before the next pattern, which drops prefixed elements with their
    // content and would take this text too.
    expected = RegExReplace(expected, "(?is)<o:p\\b[^>]*>(.*?)</o:p>", "$1");
    // The back reference compares the local name and not the prefix, so an element opened as o:x
    // is also closed by v:x.
    expected = RegExReplace(expected, "(?is)<(?:o|v|w|m|st1):([a-z0-9_-]+)\\b[^>]*>.*?</(?:o|v|w|m|st1):\\1>", " ");
    // Prefixed tags left without a partner go alone, and the text around them stays.
    expected = RegExReplace(expected, "(?is)</?(?:o|v|w|m|st1):[a-z0-9_-]+\\b[^>]*>", " ");
    expected = RegExReplace(expected, "(?is)\\s+xmlns:(?:o|v|w|m|st1)\\s*=\\s*[\"'][^\"']*[\"']", "");
    ASSERT_EQ(RepairMailHtmlMarkup(text), expected);

    // Starts again from the raw text and not from the repaired one, so the two functions are
    // checked independently. The form controls are in the list because the call below passes
    // false.
    QString scaffold = text;
    for (const char *p : {"(?is)<!DOCTYPE\\b[^>]*>", "(?is)</?(?:html|body)\\b[^>]*>", "(?is)<head\\b[^>]*>.*?</head>",
                          "(?is)<title\\b[^>]*>.*?</title>", "(?is)<meta\\b[^>]*>", "(?is)<link\\b[^>]*>",
                          "(?is)<base\\b[^>]*>", "(?is)<form\\b[^>]*>", "(?is)</form>",
                          "(?is)<(?:input|button|textarea|select|optgroup|option)\\b[^>]*>",
                          "(?is)</(?:button|textarea|select|optgroup|option)>",
                          "(?is)<style\\b[^>]*>\\s*@font-face\\b.*?</style>"})
      scaffold = RegExReplace(scaffold, p, " ");
    scaffold = RegExReplace(scaffold, "(?is)<span\\b([^>]*)>\\s*((?:<table\\b[\\s\\S]*?</table>\\s*){1,})</span>", "$2");
    ASSERT_EQ(StripDocumentScaffolding(text, false), scaffold);
  }
}

// The stray-content wrap reaches in one pass what repeating its pattern until nothing changes
// reaches.
TEST(HtmlRepair, StrayTableContentInOnePass)
{
  // The slow reference. Content wrapped in one round counts as a row in the next:
  // "<tbody><div>x</div></tbody>" gains its tr and td in the first round, the second finds nothing
  // stray behind that row, and the loop ends.
  const auto repeated = [](QString AText) {
    for (;;) {
      // The first group takes the leading rows; the second starts at a stray element and runs to
      // the next "</tbody>", so rows behind that element end up in the same cell.
      const QString next = RegExReplace(AText,
                                        "(?is)(<tbody\\b[^>]*>\\s*(?:<tr\\b[\\s\\S]*?</tr>\\s*)*)"
                                        "(<(?:a|img|div|center|section|article|map)\\b[\\s\\S]*?)(?=\\s*</tbody>)",
                                        "$1<tr><td>$2</td></tr>");
      // A replacement adds characters, so equal texts mean that nothing matched any more.
      if (next.compare(AText, Qt::CaseInsensitive) == 0)
        return next;
      AText = next;
    }
  };
  QRandomGenerator rng(14);
  // "<abbr>" and "<track>" begin like a and tr but must not be taken for them, and "<span>" is not
  // among the elements that get wrapped.
  const QStringList pieces = {"<tbody>", "<TBODY class=x>", "</tbody>", "<tr>", "</tr>", "<td>", "</td>", "<div>",
                              "</div>", "<a href=x>", "</a>", "<img src=y>", "<article>", "<abbr>", "<track>",
                              " ", "\n", "t", "<table>", "</table>", "<tbody", "<map>", "<span>"};
  for (int round = 0; round < 4000; ++round) {
    QString text;
    for (int i = rng.bounded(1, 14); i > 0; --i)
      text += pieces[rng.bounded(pieces.size())];
    ASSERT_EQ(WrapStrayTableBodyContent(text), repeated(text)) << text.toStdString();
  }
}

// Hostile shapes: what the patterns would give up on is still removed, and deep nesting costs
// linear work (the whole test takes well under a second per shape).
TEST(HtmlRepair, HostileMailStaysBoundedAndClean)
{
  // A 20 MB mail: one script and one comment each longer than the pattern engine's match limit.
  QString mail = "<html><body><p>Start</p><script>";
  while (mail.size() < 10'000'000)
    mail += "alert('x'); ";
  mail += "</script><!--";
  while (mail.size() < 20'000'000)
    mail += "comment text ";
  mail += "--><p>End</p></body></html>";
  // An unchanged size shows that the pattern replaced nothing. This proves the input is large
  // enough; without it the next check could pass on a mail the pattern handles as well.
  EXPECT_EQ(RegExReplace(mail, "(?is)<!--(?!\\[if).*?-->", " ").size(), mail.size()) << "the pattern should give up";
  EXPECT_EQ(RepairHtmlMarkup(mail, false), " <p>Start</p> <p>End</p> ");

  QString deep;
  for (int i = 0; i < 100'000; ++i)
    deep += i % 2 ? "<b>" : "<i>";
  deep += "x";
  // Nothing in the input is closed, so each of the 50,000 b and 50,000 i elements must get its
  // closing tag at the end.
  const QString repaired = RepairHtmlMarkup(deep, false);
  EXPECT_EQ(repaired.count("</b>"), 50'000);
  EXPECT_EQ(repaired.count("</i>"), 50'000);
  QString stray = "<table><tbody>";
  for (int i = 0; i < 20'000; ++i)
    stray += "<tr><td>a</td></tr><div>s</div>";
  stray += "</tbody></table>";
  EXPECT_TRUE(RepairHtmlMarkup(stray, false).contains("<tr><td><div>s</div>"));
  // A million "<" that open no markup are text and pass through, in linear time.
  const QString lt = RepairHtmlMarkup(QString(1'000'000, u'<') + "x", false);
  EXPECT_EQ(lt, QString(1'000'000, u'<') + "x");
  // The run of "<" directly before a real tag must not swallow it: the 500,000 characters stay
  // text, and the b is still seen and closed.
  const QString ltTags = RepairHtmlMarkup(QString(500'000, u'<') + "<b>x", false);
  EXPECT_EQ(ltTags, QString(500'000, u'<') + "<b>x</b>");
  EXPECT_EQ(RepairHtmlMarkup("a<!--" + QString(1'000'000, u'x'), false), "a<!--" + QString(1'000'000, u'x'))
      << "an unclosed comment start opens no complete tag and stays text (the parser drops it)";
}

namespace {

// The name appears in failure messages and does not influence a check.
struct TMailSource {
  QString Name;
  QString Html;
};

QList<TMailSource> HandMadeMails()
{
  QList<TMailSource> out;
  for (const QString &path : MailFixtures())
    out << TMailSource{QFileInfo(path).fileName(), Fixture(path)};
  return out;
}

// The npm tree with the mail builders (scripts/install-deps installs it into the build tree).
QString BuilderNodeDir()
{
  // The environment variable comes first, then the two folders fixed at build time. The first
  // folder with all five packages wins, so a partly installed tree is passed over.
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                             QString::fromUtf8(KIV_NODE_DIR_FALLBACK)}) {
    // An unset variable gives an empty string, which would otherwise turn into a path below the
    // file system root.
    bool all = !dir.isEmpty();
    for (const char *p : {"mjml", "inky", "juice", "foundation-emails", "cheerio"})
      all = all && QFile::exists(dir + "/tools/node_modules/" + QLatin1String(p) + "/package.json");
    if (all)
      return dir + "/tools";
  }
  return QString();
}

// The mjml and inky newsletter sources compiled by their own builders, as a sender's mail
// program would send them.
QList<TMailSource> BuiltNewsletters(const QString &ANodeDir)
{
  const QDir dir(QString::fromUtf8(KIV_HTML_LAYOUT_FIXTURES) + "/newsletters");
  const QStringList names = dir.entryList({"*.mjml", "*.inky"}, QDir::Files, QDir::Name);
  // Pins the number of sources, so that a lost or renamed file is noticed and not just compiled
  // less.
  EXPECT_EQ(names.size(), 9);
  QByteArray in;
  // One object per line; the file suffix, mjml or inky, goes along as the kind.
  for (const QString &name : names)
    in += QJsonDocument(QJsonObject{{"kind", QFileInfo(name).suffix()}, {"source", Fixture(dir.filePath(name))}})
              .toJson(QJsonDocument::Compact) +
          '\n';
  QProcess node;
  node.start("node", {QString::fromUtf8(KIV_HTML_LAYOUT_FIXTURES) + "/../newsletter_builders.mjs", ANodeDir});
  // No failure is recorded here; the calling test asserts nine mails and reports the empty list.
  if (!node.waitForStarted())
    return {};
  node.write(in);
  node.closeWriteChannel();
  node.waitForFinished(180000);
  EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  // Without the trim the final newline would yield one more, empty entry and the count below would
  // be off by one.
  const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
  EXPECT_EQ(lines.size(), names.size());
  QList<TMailSource> out;
  // Answer i belongs to name i. A count mismatch above does not stop the function, so the smaller
  // size keeps the index inside both lists.
  for (qsizetype i = 0; i < std::min(lines.size(), names.size()); ++i)
    out << TMailSource{names[i], QJsonDocument::fromJson("[" + lines[i] + "]").array().at(0).toString()};
  return out;
}

// lxml reads the same text in a mail before and after repair, apart from what the repair removes
// on purpose; html5lib parses the repaired output into the same tree as our parser.
void ExpectRepairAgreesWithPeers(const QList<TMailSource> &AMails)
{
  QList<QJsonArray> pairs;
  QStringList repaired;
  for (const TMailSource &m : AMails) {
    repaired << RepairHtmlMarkup(m.Html, false);
    // The original is element 0, the repaired text element 1. The repair strips html and body, so
    // they are put back to hand lxml a whole document again.
    pairs << QJsonArray{m.Html, "<html><body>" + repaired.last() + "</body></html>"};
  }
  const QList<QJsonArray> texts = RunPython(QString::fromUtf8(KIV_HTML_PIPELINE_DIR) + "/lxml_text.py", pairs);
  // A failed ASSERT leaves just this helper; the calling test goes on with its next check.
  ASSERT_EQ(texts.size(), pairs.size());
  for (int i = 0; i < texts.size(); ++i) {
    // Two empty texts would compare equal and prove nothing, so the original must yield some text
    // first.
    EXPECT_FALSE(texts[i].at(0).toString().isEmpty()) << AMails[i].Name.toStdString();
    EXPECT_EQ(texts[i].at(1).toString().toStdString(), texts[i].at(0).toString().toStdString())
        << AMails[i].Name.toStdString();
  }
  QList<QJsonArray> fragments;
  for (const QString &r : repaired)
    fragments << QJsonArray{r};
  // The tree comparison gets the repaired fragment without the added html and body, as our parser
  // does below.
  const QList<QJsonArray> trees = RunPython(QString::fromUtf8(KIV_HTML_FIXTURES_DIR) + "/html5lib_dump.py", fragments, true);
  ASSERT_EQ(trees.size(), fragments.size());
  for (int i = 0; i < trees.size(); ++i)
    EXPECT_EQ(WithoutBlankText(kivHtmlTest::Dump(BuildHtmlNodeTree(repaired[i], true).get(), true, true)),
              WithoutBlankText(trees[i].at(0).toString()))
        << AMails[i].Name.toStdString() << "\n" << repaired[i].toStdString();
}

// The text document made of a mail holds the text lxml finds in it, minus scripts, styles, head
// and hidden elements, and nothing else.
void ExpectViewerTextAgreesWithLxml(const QList<TMailSource> &AMails)
{
  QList<QJsonArray> pairs;
  for (const TMailSource &m : AMails)
    pairs << QJsonArray{m.Html, TextToViewerHtml(m.Html)};
  // The same script as in the repair check, with the extra argument "viewer" and the viewer
  // document as the second element.
  const QList<QJsonArray> texts =
      RunPython(QString::fromUtf8(KIV_HTML_PIPELINE_DIR) + "/lxml_text.py", pairs, false, {"viewer"});
  ASSERT_EQ(texts.size(), pairs.size());
  for (int i = 0; i < texts.size(); ++i) {
    EXPECT_FALSE(texts[i].at(0).toString().isEmpty()) << AMails[i].Name.toStdString();
    EXPECT_EQ(texts[i].at(1).toString().toStdString(), texts[i].at(0).toString().toStdString())
        << AMails[i].Name.toStdString();
  }
}

} // namespace

TEST(HtmlRepairPeer, FixturesKeepTextAndParseAlike)
{
  // Both modules are needed, lxml for the texts and html5lib for the trees; if one is absent the
  // test is skipped and does not fail.
  if (!PythonHas("lxml.html") || !PythonHas("html5lib"))
    GTEST_SKIP() << "python3-lxml and python3-html5lib are needed (scripts/install-deps installs them)";
  const QList<TMailSource> mails = HandMadeMails();
  ExpectRepairAgreesWithPeers(mails);
  ExpectViewerTextAgreesWithLxml(mails);
}

TEST(HtmlRepairPeer, BuiltNewslettersKeepTextAndParseAlike)
{
  if (!PythonHas("lxml.html") || !PythonHas("html5lib"))
    GTEST_SKIP() << "python3-lxml and python3-html5lib are needed (scripts/install-deps installs them)";
  const QString nodeDir = BuilderNodeDir();
  if (nodeDir.isEmpty())
    GTEST_SKIP() << "mjml, inky or juice missing (scripts/install-deps installs them)";
  const QList<TMailSource> mails = BuiltNewsletters(nodeDir);
  ASSERT_EQ(mails.size(), 9);
  // Stops before the comparison if a builder gave no full document; an answer that is not valid
  // JSON, for one, arrives here as an empty string.
  for (const TMailSource &m : mails)
    ASSERT_TRUE(m.Html.contains("<body")) << m.Name.toStdString();
  ExpectRepairAgreesWithPeers(mails);
  ExpectViewerTextAgreesWithLxml(mails);
}
