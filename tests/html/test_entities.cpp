#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"

using namespace kivHtml;

namespace {

// The table's own source: the named references that end in ";" in the WHATWG table as Debian's
// Python carries it (html.entities.html5), name without "&" and ";" -> decoded text.
QJsonObject EntitiesFromSource()
{
  QProcess p;
  p.start("/usr/bin/python3", {"-c", "import html.entities, json, sys; json.dump({k[:-1]: v for k, v in "
                                     "html.entities.html5.items() if k.endswith(';')}, sys.stdout)"});
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    return {};
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

THtmlNode *NextElement(THtmlNode *ANode, const char *ATag)
{
  THtmlNode *found = nullptr;
  ForEachNodePreorder(ANode, [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnElement && n->TagName == QLatin1String(ATag))
      found = n;
    return !found;
  });
  return found;
}

} // namespace

TEST(HtmlEntities, TableHoldsEveryNameEndingInSemicolon)
{
  EXPECT_EQ(HtmlNamedCharacterReferenceCount(), 2125);
  struct {
    const char16_t *Name;
    char32_t Cp1, Cp2;
  } cases[] = {{u"AElig", 0xC6, 0},     {u"uuml", 0xFC, 0},     {u"Uuml", 0xDC, 0},  {u"szlig", 0xDF, 0},
               {u"euro", 0x20AC, 0},    {u"amp", 0x26, 0},      {u"AMP", 0x26, 0},   {u"nbsp", 0xA0, 0},
               {u"zwnj", 0x200C, 0},    {u"acE", 0x223E, 0x333}, {u"Afr", 0x1D504, 0},
               {u"CounterClockwiseContourIntegral", 0x2233, 0}};
  for (const auto &c : cases) {
    char32_t a = 1, b = 1;
    EXPECT_TRUE(LookupHtmlNamedCharacterReference(QStringView(c.Name), a, b)) << QString::fromUtf16(c.Name).toStdString();
    EXPECT_EQ(a, c.Cp1);
    EXPECT_EQ(b, c.Cp2);
  }
  char32_t a = 0, b = 0;
  for (const char16_t *missing : {u"", u"Amp", u"UUML", u"uuml;", u"notaname", u"zwnjx", u"a-b"})
    EXPECT_FALSE(LookupHtmlNamedCharacterReference(QStringView(missing), a, b));
}

TEST(HtmlEntities, DecodesInOnePass)
{
  struct {
    QString In, Out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"&amp;lt;", "&lt;"},
      {"Gr&uuml;&szlig;e", QString::fromUtf8("Grüße")},
      {"&lt;b&gt; &quot;x&quot; &apos;", "<b> \"x\" '"},
      {"&#228;&#xE4;&#XE4;&#x1F600;", QString::fromUtf8("äää😀")},
      {"&acE;", QString::fromUtf8("\u223E\u0333")},
      {"&Afr;", QString::fromUcs4(U"\U0001D504", 1)},
      // Stays as written: legacy forms, unknown or wrongly cased names, bad numbers.
      {"&amp &uuml; &uuml", QString::fromUtf8("&amp ü &uuml")},
      {"&Amp; &UUML; &foo; & ;&;", "&Amp; &UUML; &foo; & ;&;"},
      {"&#0; &#xD800; &#xDFFF; &#x110000; &#99999999999999999999; &#; &#x; &#65", "&#0; &#xD800; &#xDFFF; &#x110000; &#99999999999999999999; &#; &#x; &#65"},
      {"&#x10FFFF;", QString::fromUcs4(U"\U0010FFFF", 1)},
      {"&&amp;;", "&&;"},
      {"&nbsp;", QString(QChar(0xA0))},
      {"&CounterClockwiseContourIntegral;", QString(QChar(0x2233))},
      {"&CounterClockwiseContourIntegralX;", "&CounterClockwiseContourIntegralX;"},
      {"trailing &", "trailing &"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeHtmlCharacterReferences(c.In), c.Out) << c.In.toStdString();
}

// Every name of the source table, in text and in an attribute value: names that are the start of
// longer names with digits ("sup" before "sup1", "emsp" before "emsp13") must be found as well.
TEST(HtmlEntities, EveryNameOfTheSourceDecodesInTextAndAttribute)
{
  const QJsonObject source = EntitiesFromSource();
  ASSERT_EQ(source.size(), 2125) << "python3 with html.entities is needed (scripts/install-deps)";
  QString html;
  for (auto it = source.begin(); it != source.end(); ++it)
    html += QStringLiteral("<p title=\"[&%1;]\">[&%1;]</p>").arg(it.key());
  auto doc = THtmlDomDocument::Parse(html);
  QList<THtmlNode *> ps;
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement && n->TagName == u"p")
      ps << n;
    return true;
  });
  ASSERT_EQ(ps.size(), source.size());
  int i = 0, wrong = 0;
  for (auto it = source.begin(); it != source.end(); ++it, ++i) {
    const QString want = u'[' + it.value().toString() + u']';
    char32_t a = 0, b = 0;
    EXPECT_TRUE(LookupHtmlNamedCharacterReference(it.key(), a, b)) << it.key().toStdString();
    ASSERT_EQ(ps[i]->Children.Count(), 1) << it.key().toStdString();
    const bool ok = ps[i]->Children[0]->Text == want && ps[i]->Attr(u"title") == want;
    EXPECT_TRUE(ok) << "&" << it.key().toStdString() << "; text " << ps[i]->Children[0]->Text.toStdString()
                    << " attribute " << ps[i]->Attr(u"title").toStdString();
    wrong += ok ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0);
}

// An edited text keeps the characters its references stood for; saving must not turn the
// reference into literal text ("&amp;sup2;").
TEST(HtmlEntities, EditedTextKeepsDecodedCharacters)
{
  auto doc = THtmlDomDocument::Parse("<p title=\"m&sup2;\">x&sup2; y&emsp;z &sup3;&emsp13;</p>");
  THtmlNode *p = NextElement(doc->Root(), "p");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->Children.Count(), 1);
  THtmlNode *text = p->Children[0];
  EXPECT_EQ(text->Text, QString::fromUtf8("x\u00B2 y\u2003z \u00B3\u2004"));
  doc->SetNodeText(text, text->Text + "!");
  doc->SetAttribute(p, "title", p->Attr(u"title") + "!");
  const QString saved = doc->ToHtml();
  EXPECT_FALSE(saved.contains("&amp;")) << saved.toStdString();
  auto again = THtmlDomDocument::Parse(saved);
  THtmlNode *p2 = NextElement(again->Root(), "p");
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(p2->Children[0]->Text, QString::fromUtf8("x\u00B2 y\u2003z \u00B3\u2004!"));
  EXPECT_EQ(p2->Attr(u"title"), QString::fromUtf8("m\u00B2!"));
}

// Numeric references to U+0080..U+009F are what Windows mail means by its code page: the
// Windows-1252 character, except the five code points that code page leaves undefined.
TEST(HtmlEntities, NumericReferencesToC1ControlsUseWindows1252)
{
  const QList<int> undefined = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  QStringDecoder cp1252("windows-1252");
  ASSERT_TRUE(cp1252.isValid());
  for (int cp = 0x80; cp <= 0x9F; ++cp) {
    const QString want = undefined.contains(cp) ? QString(QChar(cp)) : cp1252.decode(QByteArray(1, char(cp)));
    ASSERT_EQ(want.size(), 1);
    if (!undefined.contains(cp))
      EXPECT_NE(want[0].unicode(), cp) << "the code page decoder maps " << cp;
    for (const QString &ref : {QStringLiteral("&#%1;").arg(cp), QStringLiteral("&#x%1;").arg(cp, 0, 16)})
      EXPECT_EQ(DecodeHtmlCharacterReferences(ref), want) << ref.toStdString();
  }
  EXPECT_EQ(DecodeHtmlCharacterReferences("&#150; &#128; &#x9f;"), QString::fromUtf8("\u2013 \u20AC \u0178"));
  // Only the numeric form: the characters themselves and the neighbours stay as they are.
  EXPECT_EQ(DecodeHtmlCharacterReferences(QString(QChar(0x96)) + "&#127;&#160;"), QString(QChar(0x96)) + QChar(0x7F) + QChar(0xA0));
}
