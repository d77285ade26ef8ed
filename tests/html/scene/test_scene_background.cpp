// The document background scan: its sources in order, the two-fallback colour test, rules in
// at-rule blocks, wrapper elements, and the linear rule scan against the per-rule depth rescan.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "html/dom/kivHtml.RegEx.h"
#include "html/scene/kivHtml.SceneBackground.h"

using namespace kivHtml;

// Finds the background colour of an HTML document by trying its sources in turn, then checks the
// helpers beneath that search one by one. Colour values, style declarations and elements with a
// given id each have a lookup that reports success and fills in a colour. Style rules are scanned
// with their nesting depth, so that a rule inside an at-rule block can be told from a top-level
// one. A simple pattern with a full rescan is the yardstick for the faster scan, and a very large
// sheet checks the whole path at size.
TEST(SceneBackground, SourcesInOrder)
{
  struct TCase {
    const char *Name;
    const char *Html;
    // Finding nothing has its own constant, while transparent is a found colour with the value 0.
    // In the shorthand case the last layer, once its url is taken out, leaves #123456, which
    // becomes 0xFF123456.
    TAlphaColor Color;
  } cases[] = {
      {"body bgcolor beats a body rule", "<style>body{background:#000}</style><body bgcolor=\"#ffffff\">x</body>",
       0xFFFFFFFFu},
      {"body style", "<body style=\"margin:0; background-color: rgb(1,2,3)\">x", 0xFF010203u},
      {"body shorthand: last non-url layer",
       "<body style=\"background: url(a.png) no-repeat, #123456 url(b.png)\">x</body>", 0xFF123456u},
      {"rule in a media query ignored, later top-level rule wins",
       "<style>body{background-color:#111111} @media (max-width:600px){body{background:#222222}}"
       " BODY , p {background:#333333}</style><body>x</body>",
       0xFF333333u},
      {"rule in a second style block", "<style>p{}</style><STYLE type=x>html{background:#00ff00}</style ><body>x</body>",
       0xFF00FF00u},
      {"comments do not hide or fake rules", "<style>/* body{background:red} */ body{/*x*/background:blue}</style>",
       0xFF0000FFu},
      {"invalid colour skipped, next source tried",
       "<body bgcolor=\"notacolour\"><table id=\"bodyTable\" bgcolor=\"#f0f0f0\"><tr><td>x</td></tr></table></body>",
       0xFFF0F0F0u},
      {"bodyCell before bodyTable",
       "<body><table id='bodyTable' bgcolor=#010101><tr><td id=\"bodyCell\" style=\"background-color:#020202\">x</td>"
       "</tr></table></body>",
       0xFF020202u},
      {"#bodyCell rule", "<style>#bodyCell{background-color:#0a0b0c}</style><body><p>x</p><p>y</p></body>",
       0xFF0A0B0Cu},
      {"wrapper table spans the body", "<body>\n<table bgcolor=\"#abcdef\"><tr><td>x</td></tr></table></body>",
       0xFFABCDEFu},
      {"wrapper with nested tables and comments after it",
       "<body><div style=\"background:#fedcba\"><div>a</div><div>b</div></div> <!-- end --> &nbsp;</body>",
       0xFFFEDCBAu},
      {"wrapper without body end", "<body><center style=\"background-color:#0000ff\">x</center>", 0xFF0000FFu},
      {"text after the wrapper", "<body><table bgcolor=\"#abcdef\"><tr><td>x</td></tr></table>tail</body>",
       KHtmlNoBackgroundColor},
      {"nothing", "<html><body><p>plain</p></body></html>", KHtmlNoBackgroundColor},
      {"unclosed style block", "<style>body{background:#111}<body>x</body>", KHtmlNoBackgroundColor},
      {"transparent is a colour", "<body style=\"background-color:transparent\">", 0x00000000u},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ResolveDocumentBodyBackgroundColor(QString::fromUtf8(c.Html)), c.Color) << c.Name;
}

TEST(SceneBackground, TwoFallbackTestAndStyleLookups)
{
  TAlphaColor c = 0;
  // Each digit of the short form is doubled and the alpha is full, so #fff becomes 0xFFFFFFFF.
  EXPECT_TRUE(TryParseBackgroundColorValue(QStringLiteral("#fff"), c));
  EXPECT_EQ(c, 0xFFFFFFFFu);
  // After a failed lookup only the result is checked, so the test promises nothing about what c
  // then holds.
  EXPECT_FALSE(TryParseBackgroundColorValue(QStringLiteral("bogus"), c));
  EXPECT_FALSE(TryParseBackgroundColorValue(QString(), c));
  EXPECT_TRUE(TryResolveBackgroundLayerColor(QStringLiteral("url(x.png) #0f0"), c));
  EXPECT_EQ(c, 0xFF00FF00u);
  EXPECT_FALSE(TryResolveBackgroundLayerColor(QStringLiteral("url(x.png)"), c));
  // Only the first declaration of a name counts.
  EXPECT_FALSE(TryGetStyleBackgroundColor(QStringLiteral("background-color:bad;background-color:red"),
                                          QStringLiteral("background-color"), c));
  // The property name is matched whatever its case and with blanks around it.
  EXPECT_TRUE(TryGetStyleBackgroundColor(QStringLiteral(" Background-Color : red "), QStringLiteral("background-color"), c));
  EXPECT_EQ(c, 0xFFFF0000u);
  EXPECT_FALSE(TryGetElementIdBackground(QStringLiteral("<td id=x bgcolor=red>"), QStringLiteral(" "), c));
  // The unquoted id is not found, but the same id in quotes is, even with blanks around its equals
  // sign. The bgcolor value may go without quotes.
  EXPECT_FALSE(TryGetElementIdBackground(QStringLiteral("<td id=bodyCell bgcolor=red>"), QStringLiteral("bodyCell"), c));
  EXPECT_TRUE(TryGetElementIdBackground(QStringLiteral("<td class=a id = \"bodyCell\" bgcolor=red>"),
                                        QStringLiteral("bodyCell"), c));
  EXPECT_TRUE(TryGetElementIdBackground(QStringLiteral("<td id='a.b' bgcolor=#00f>"), QStringLiteral("a.b"), c));
  // The dot in an id stands for itself; taken as a pattern, a.b would match aXb as well.
  EXPECT_FALSE(TryGetElementIdBackground(QStringLiteral("<td id='aXb' bgcolor=#00f>"), QStringLiteral("a.b"), c));
}

TEST(SceneBackground, DepthOfStringsParenthesesAndClamps)
{
  struct TCase {
    const char *Css;
    // Count is how many characters are looked at: in a{b} the first 2 give depth 1 and all 4 give
    // 0. A count past the end reads the whole text and a negative one reads nothing. Surplus
    // closing braces stop at 0, so }}}a{ ends at 1. Braces inside quotes or an open parenthesis
    // are not counted, and an escaped quote does not end its string.
    int Count, Depth;
  } cases[] = {{"@media x{a{", 100, 2},          {"a{b}", 2, 1},           {"a{b}", 4, 0},
               {"a{\"{\\\"{\"", 100, 1},        {"a{url(x{y)", 100, 1},   {"}}}a{", 100, 1},
               {"a{'}'", 100, 1},               {"a{)(", 100, 1},         {"a{b", -5, 0},
               {"a{(}", 100, 1}};
  for (const TCase &c : cases)
    EXPECT_EQ(StyleBlockDepth(QString::fromLatin1(c.Css), c.Count), c.Depth) << c.Css;
}

// The linear scan finds the same rules, at the same places and depths, as the rule pattern applied
// repeatedly with a full depth rescan for each rule.
TEST(SceneBackground, LinearRuleScanMatchesPatternAndRescan)
{
  // In the second sheet b{c} is a rule at depth 1 and e{f} one at depth 0. The surplus braces
  // before g{h} leave it at 0 too, and {i} is no rule because it has no selector.
  QStringList sheets{QStringLiteral("body{a:b} @media (x){body{c:d}} p, body {e:f}"),
                     QStringLiteral("a{b{c}d}e{f}}}g{h}{i}"),
                     QStringLiteral("x{\"}\"} y{'{'} z{url(a{b)}"),
                     QStringLiteral("  {empty} a{}{}b{c}"),
                     QStringLiteral("@font-face{src:url(x)} @supports(a){@media b{c{d}}} e{f}")};
  // The fixed seed gives the same 200 sheets on every run, so a failure can be repeated.
  QRandomGenerator rng(128);
  const QString alphabet = QStringLiteral("ab {}{}\"'()@;:,");
  for (int n = 0; n < 200; ++n) {
    QString s;
    // Gives lengths from 0 to 59, so an empty sheet is possible.
    const int len = int(rng.bounded(60));
    for (int i = 0; i < len; ++i)
      s += alphabet[int(rng.bounded(int(alphabet.size())))];
    sheets << s;
  }
  for (const QString &css : sheets) {
    // The pattern splits at every brace, even one inside a string, and the scan has to split at
    // the same places; strings matter only for the depth.
    const QList<TRegexMatch> matches =
        RegExMatches(css, QStringLiteral(R"re((?is)(?<selectors>[^{}]+)\{(?<declarations>[^{}]*)\})re"));
    const QList<THtmlSceneCssRule> rules = ScanSceneCssRules(css);
    // Must stop here on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(rules.size(), matches.size()) << css.toStdString();
    for (qsizetype i = 0; i < rules.size(); ++i) {
      EXPECT_EQ(rules[i].Index, matches[i].Offset()) << css.toStdString();
      EXPECT_EQ(rules[i].Selectors, matches[i].Captured(QStringLiteral("selectors")));
      EXPECT_EQ(rules[i].Declarations, matches[i].Captured(QStringLiteral("declarations")));
      // Only the text before the rule is counted, so its own opening brace does not add to the
      // depth.
      EXPECT_EQ(rules[i].Depth, StyleBlockDepth(css, matches[i].Offset())) << css.toStdString();
    }
  }
}

// A sheet large enough to push a lazy style-block pattern past the match limit still yields its
// body colour.
TEST(SceneBackground, BigSheetStillFindsTheBodyRule)
{
  QString css;
  // About 1.6 million characters of rules that do not name the body. The colour is three hex
  // digits with leading zeros and starts again at 000 when i reaches 4096.
  for (int i = 0; i < 50000; ++i)
    css += QStringLiteral(".c%1{color:#%2;padding:1px}\n").arg(i).arg(i % 4096, 3, 16, QLatin1Char('0'));
  // The body rule comes last, so it is found only if the whole sheet is read. The two paragraphs
  // carry no colour that could answer in its place.
  const QString html = QStringLiteral("<html><head><style>") + css +
                       QStringLiteral("body{background-color:#0c0c0c}</style></head><body><p>x</p><p>y</p></body></html>");
  EXPECT_EQ(ResolveDocumentBodyBackgroundColor(html), 0xFF0C0C0Cu);
}
