#include <gtest/gtest.h>

#include "html/dom/kivHtml.Entities.h"

using namespace kivHtml;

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
