// The parser against html5lib (python3-html5lib), a reference HTML5 parser: the same fragments
// parsed as children of a div must give the same tree where the rules here mean to agree, and
// must differ where they deliberately do not (each such case names its reason).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "html/dom/kivHtml.Parser.h"
#include "html_test_util.h"

using namespace kivHtml;

namespace {

// Gives AText as a JSON string literal. A QJsonDocument holds an array or object, so the text is
// wrapped in an array and the two brackets are cut off again: ["a"] becomes "a". Line breaks come
// out escaped, which keeps each fragment on one line of the script's input.
QString JsonString(const QString &AText)
{
  QByteArray a = QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// html5lib's dumps of the fragments, in order; empty when python3-html5lib is missing.
QStringList Html5libDumps(const QStringList &AFragments)
{
  // Debian's interpreter, where python3-html5lib installs (a python3 earlier on PATH may lack it).
  QProcess p;
  p.start("/usr/bin/python3", {QString::fromUtf8(KIV_HTML_FIXTURES) + "/html5lib_dump.py"});
  // The empty list returned here fails the size check in the calling test.
  if (!p.waitForStarted())
    return {};
  for (const QString &f : AFragments)
    p.write((JsonString(f) + "\n").toUtf8());
  // Signals end of input, so that a script reading until then can finish.
  p.closeWriteChannel();
  p.waitForFinished(60000);
  if (p.exitCode() != 0) {
    // ADD_FAILURE records the script's error output without returning, so it can be used in a
    // function that has a result; the ASSERT macros cannot.
    ADD_FAILURE() << p.readAllStandardError().toStdString();
    return {};
  }
  QStringList out;
  for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
    // The line break after the last dump leaves an empty piece in the split.
    if (line.isEmpty())
      continue;
    // Puts back the brackets that JsonString cuts off, so the line parses as an array of one
    // string.
    out << QJsonDocument::fromJson("[" + line + "]").array().at(0).toString();
  }
  return out;
}

// Also false when the interpreter itself cannot be started, because execute then returns a
// negative number. The tests are skipped in that case instead of failing.
bool Html5libAvailable()
{
  return QProcess::execute("/usr/bin/python3", {"-c", "import html5lib"}) == 0;
}

// Dumps the tree built in editing mode. The temporary tree lives until the end of the full
// expression, so the raw pointer stays valid while Dump runs.
QString Ours(const QString &AHtml)
{
  return kivHtmlTest::Dump(BuildHtmlNodeTree(AHtml, true).get(), true, true);
}

struct TCase {
  const char *Html;
  const char *Reason;  // for cases expected to differ
};

} // namespace

TEST(HtmlParserPeer, AgreesWithHtml5lib)
{
  if (!Html5libAvailable())
    GTEST_SKIP() << "python3-html5lib is not installed (scripts/install-deps installs it)";
  const TCase cases[] = {
      {"<p>one<p>two", ""},
      {"<p>a<div>b</div>c", ""},
      {"<p>a<ul><li>b</ul>", ""},
      {"<p>a<table><tr><td>x</table>", ""},
      {"<p>a<h1>h</h1><p>b<blockquote>q</blockquote>", ""},
      {"<ul><li>a<li>b</ul>", ""},
      {"<ol><li>a<ol><li>b</ol></ol>", ""},
      {"<dl><dt>a<dd>b<dt>c<dd>d</dl>", ""},
      {"<select><option>a<option>b<optgroup label=g><option>c<optgroup><option>d</select>", ""},
      {"<table><td>x</td></table>", ""},
      {"<table><tr><td>a<td>b<tr><td>c</table>", ""},
      {"<table><tbody><tr><th>h<td>d</tbody><tfoot><tr><td>f</table>", ""},
      {"<table><caption>c</caption><tr><td>x</table>", ""},
      {"<table><col><col><tr><td>x</table>", ""},
      {"<br><img src=x><input type=text><hr><wbr>x", ""},
      {"a</span>b</div>c", ""},
      {"<div>x</li></dd></option>y</div>", ""},
      {"<DIV Class=A>X</DIV><SPAN>y</Span>", ""},
      {"&uuml;&amp;&lt;&#228;&#xE4;&#x1F600;&Afr;&NotEqualTilde;", ""},
      {"<a title=\"&quot;q&quot; &amp; &auml;\">t</a>", ""},
      {"x&sup;&sup2;&emsp;&emsp13;&#150;&#128;&#x9F;&#129;&#x8d;", ""},
      {"<a title=\"&sup3;&emsp14;&#151;&#144;\">t</a>", ""},
      {"<!--c-->x<!-- d -->", ""},
      {"<p>a</p><p>b</p>text<span> <b>x</b> </span>", ""},
      {"a < b>c", ""},
      {"<p>Preis < 10 €, 1 <2, x<=y, <3 und a <- b</p>", ""},
      {"< p>x<	b>y", ""},
  };
  // All fragments go to one process, so Python starts and loads html5lib once for the whole table.
  QStringList inputs;
  for (const TCase &c : cases)
    inputs << QString::fromUtf8(c.Html);
  const QStringList theirs = Html5libDumps(inputs);
  // Must stop the test, since the loop indexes theirs by the position in inputs.
  ASSERT_EQ(theirs.size(), inputs.size());
  for (int i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(Ours(inputs[i]), theirs[i]) << inputs[i].toStdString();
}

// Proves only that the two trees differ, not what ours looks like. When a parser change makes a
// row agree with html5lib, that row fails here and its reason no longer holds.
TEST(HtmlParserPeer, DiffersFromHtml5libWhereIntended)
{
  if (!Html5libAvailable())
    GTEST_SKIP() << "python3-html5lib is not installed (scripts/install-deps installs it)";
  const TCase cases[] = {
      {"<html><head></head><body>x</body></html>", "no implied or merged html, head and body elements"},
      {"<b><i>x</b>y</i>", "misnested formatting is closed, not re-opened (no adoption agency)"},
      {"<div/>x", "\"/>\" closes any element, not only void ones"},
      {"<a title=1 title=2>t</a>", "a later duplicate attribute replaces the earlier one"},
      {"x</br>y", "an end tag br without an open br is ignored"},
      {"x</p>y", "an end tag p without an open p is ignored"},
      {"<title><b>x</b></title>", "title is not parsed as RCDATA"},
      {"<textarea><b>x</b></textarea>", "textarea is not parsed as RCDATA"},
      {"&uuml x &amp y", "legacy references without \";\" stay as written"},
      {"<b><table><tr><td>x</b>y</td></tr></table>", "listed end tags close through tables"},
      {"a\r\nb\rc", "no CR/LF normalisation"},
  };
  QStringList inputs;
  for (const TCase &c : cases)
    inputs << QString::fromUtf8(c.Html);
  // Added apart from the table because a NUL would end the const char string of a row.
  inputs << QString("a") + QChar(0) + "b";  // NUL is kept, not dropped or replaced
  const QStringList theirs = Html5libDumps(inputs);
  ASSERT_EQ(theirs.size(), inputs.size());
  // The table has 11 rows and inputs 12 entries, so index 11 has no Reason to read and the message
  // falls back to "NUL".
  for (int i = 0; i < inputs.size(); ++i)
    EXPECT_NE(Ours(inputs[i]), theirs[i]) << inputs[i].toStdString() << " ("
                                         << (i < int(std::size(cases)) ? cases[i].Reason : "NUL") << ")";
}
