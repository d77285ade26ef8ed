// The linear scans of the roads against the patterns whose meaning they carry: random texts made
// of the tokens those patterns react to, small enough that no match limit is near, must come out
// of the scan exactly as out of the regular-expression replacement.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "html/dom/kivHtml.RegEx.h"
#include "html/pipeline/uHtmlViewerMailPrepare.h"
#include "html/pipeline/uHtmlViewerPipeline.h"

using namespace kivHtml;

namespace {

QString ScanRandomText(QRandomGenerator &ARandom)
{
  // Whole constructs stand beside fragments and near misses. "<styles>", "<header>" and "<?XMLx"
  // fail the word boundary after the tag name, and "[ if" has a blank where the conditional
  // patterns allow none.
  static const char *const Tokens[] = {
      "<!--", "-->", "[if", "[IF", "[ if", " ", "  ", "\n", "\t", "!", "mso", "]", ">", "<![", "endif", "ENDIF",
      "<!-->", "<!---->", "<![endif]", "x", "<o:", "</o:", "<O:P>", "<o:p class=a>", "</o:p>", "o:", "<?xml",
      "<?XMLx", "?>", "<xml>", "</xml>", "<noscript>", "</noscript>", "<style>", "<style media=x>", "</style>",
      "<styles>", "<head>", "<header>", "</head>", "<v:rect>", "</w:x>", "\r\n", "\x0b", "?", "a",
      "<!--[if mso]>", "<!--[if !mso]>", "<!-- [if  !mso]>", "<![endif]-->", "<!-- <![endif] -->", "<![if !vml]>",
      "<![endif]>", "<![ ENDIF ]>", "<!--[if gte mso 9]>", "<![if ! x]>",
  };
  // Gives 1 to 30 tokens, so the text is never empty.
  const int count = 1 + int(ARandom.bounded(30));
  QString s;
  for (int i = 0; i < count; ++i)
    s += QString::fromLatin1(Tokens[ARandom.bounded(int(std::size(Tokens)))]);
  return s;
}

// Each pattern works on what the one before it left. In "<!--[if !mso]><!-->x<!-- <![endif] -->"
// the second removes the opener and the third the closer, so x stays. Two blanks after "if" change
// the case: \s+ can give one back, the lookahead then sees a blank instead of "!", and the first
// pattern takes the block together with its content. The scan has to reproduce that too.
QString RegexConditionalComments(QString AText)
{
  for (const char *pattern :
       {"(?is)<!--\\s*\\[if\\s+(?!\\!)[^\\]]+\\]\\s*>.*?<!\\[\\s*endif\\s*\\]\\s*-->",
        "(?is)<!--\\s*\\[if\\s+![^\\]]+\\]\\s*>\\s*(?:<!-->|<!---->)", "(?is)<!--\\s*<!\\[endif\\]\\s*-->",
        "(?is)<!\\[\\s*if\\s+![^\\]]+\\]\\s*>", "(?is)<!\\[\\s*endif\\s*\\]>"})
    AText = RegExReplace(AText, QString::fromLatin1(pattern), QString());
  return AText;
}

QString RegexNonContent(QString AText)
{
  // Removed markup leaves a blank, so the words on either side don't run together.
  const QString blank = QStringLiteral(" ");
  // Comments go first, so that a tag inside a comment can't open or close one of the pairs below.
  AText = RegExReplace(AText, QStringLiteral("(?is)<!--.*?-->"), blank);
  AText = RegExReplace(AText, QStringLiteral("(?is)<noscript\\b[^>]*>.*?</noscript>"), blank);
  AText = RegExReplace(AText, QStringLiteral("(?is)<\\?xml\\b.*?\\?>"), blank);
  AText = RegExReplace(AText, QStringLiteral("(?is)<xml\\b[^>]*>.*?</xml>"), blank);
  // Has to run before the general o: pattern, which drops content as well: "<o:p>Text</o:p>" keeps
  // Text here but would lose it there.
  AText = RegExReplace(AText, QStringLiteral("(?is)<o:p\\b[^>]*>(.*?)</o:p>"), QStringLiteral("$1"));
  AText = RegExReplace(AText, QStringLiteral("(?is)<o:[^>]+>.*?</o:[^>]+>"), blank);
  // Only the v: and w: tags go; whatever stands between them stays.
  AText = RegExReplace(AText, QStringLiteral("(?is)</?v:[^>]+>"), blank);
  AText = RegExReplace(AText, QStringLiteral("(?is)</?w:[^>]+>"), blank);
  // Folds runs of two or more only. "a\r\nb" becomes "a b", while the single line feed in "a\nb"
  // stays.
  return RegExReplace(AText, QStringLiteral("(?is)\\s{2,}"), blank);
}

} // namespace

TEST(HtmlPrepareScans, ScansMatchTheirPatterns)
{
  // The fixed seed gives the same texts on every run, so a failing one can be reproduced.
  QRandomGenerator random(125);
  int changedConditional = 0, changedNonContent = 0;
  for (int i = 0; i < 4000; ++i) {
    const QString text = ScanRandomText(random);
    changedConditional += StripMsoConditionalComments(text) != text;
    changedNonContent += StripNonContentMarkup(text) != text;
    ASSERT_EQ(StripMsoConditionalComments(text), RegexConditionalComments(text)) << text.toStdString();
    ASSERT_EQ(StripNonContentMarkup(text), RegexNonContent(text)) << text.toStdString();
    ASSERT_EQ(CollapseWhitespaceRuns(text), RegExReplace(text, QStringLiteral("(?is)\\s{2,}"), QStringLiteral(" ")))
        << text.toStdString();
    // The expected result is each complete style element followed by a line break, and an empty
    // string if there is none.
    QString styles;
    for (const TRegexMatch &m : RegExMatches(text, QStringLiteral("(?is)<style\\b[^>]*>.*?</style>")))
      styles += m.Value() + QStringLiteral("\r\n");
    ASSERT_EQ(CollectStyleBlocks(text), styles) << text.toStdString();
    // Only the first complete head counts. If there is none, which includes a head without its end
    // tag, a new one is expected, built from a charset and the style blocks collected above.
    const TRegexMatch head = RegExMatch(text, QStringLiteral("(?is)<head\\b[^>]*>.*?</head>"));
    ASSERT_EQ(ExtractHeadMarkup(text), head.Success() ? head.Value()
                                                      : "<head><meta charset=\"utf-8\">" + styles + "</head>")
        << text.toStdString();
  }
  // The token mix reaches the removals often, not only their misses.
  EXPECT_GT(changedConditional, 200);
  // At least a quarter of the 4000 texts must be changed, or the comparisons above would mostly
  // compare untouched input.
  EXPECT_GT(changedNonContent, 1000);
}

TEST(HtmlPrepareScans, LargeMailKeepsNoHiddenMarkup)
{
  // A lazy pattern over megabytes of mail would hit its match limit and leave everything in
  // place; the scans remove every block.
  QString mail;
  // arg fills both %1 places with the same number. The result is over two million characters long.
  for (int i = 0; i < 20000; ++i)
    mail += QStringLiteral("<p>Absatz %1</p><!--[if mso]><table><tr><td>Outlook %1</td></tr></table><![endif]-->"
                           "<o:p>Text</o:p><!-- Kommentar -->")
                .arg(i);
  const QString stripped = StripNonContentMarkup(StripMsoConditionalComments(mail));
  EXPECT_FALSE(stripped.contains("Outlook"));
  EXPECT_FALSE(stripped.contains("<!--"));
  EXPECT_FALSE(stripped.contains("<o:p>"));
  // The exact count shows that unwrapping o:p kept its text each time, so no scan ran past its own
  // end tag into the next paragraph.
  EXPECT_EQ(stripped.count("Text"), 20000);
}
