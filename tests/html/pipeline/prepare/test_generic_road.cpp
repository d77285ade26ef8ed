// The generic and the lenient road and their extraction steps.
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Log.h"
#include "html/pipeline/uHtmlViewerMailPrepare.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"

using namespace kivHtml;

namespace {

// The profile and the script switch are set after the defaults have been filled in, so the
// caller's choice has the last word.
THtmlViewerPrepareOptions RoadOptions(THtmlViewerContentProfile AProfile = THtmlViewerContentProfile::hvcpEmail,
                                  bool AScripts = false)
{
  THtmlViewerPrepareOptions o;
  InitHtmlViewerPrepareOptions(o, 800);
  o.ContentProfile = AProfile;
  o.EnableJavaScriptEngine = AScripts;
  return o;
}

// Scripts stay off here because RoadOptions gets no second argument, and the script result is
// dropped. The default profile is the generic one, unlike in RoadOptions, so a mail case has to
// name its profile.
QString RoadGeneric(const QString &AHtml, THtmlViewerContentProfile AProfile = THtmlViewerContentProfile::hvcpGeneric)
{
  THtmlViewerJavaScriptResult js;
  return PrepareGenericHtml(AHtml, RoadOptions(AProfile), js);
}

const QString RoadHead = QStringLiteral("<html><head><meta charset=\"utf-8\">");

} // namespace

TEST(HtmlPrepareGeneric, EmptyAndPlainTexts)
{
  // A null string and one of nothing but white space must both end as the plain document of an
  // empty text.
  for (const QString &blank : {QString(), QString(" \r\n\t ")}) {
    EXPECT_EQ(RoadGeneric(blank), PlainTextToHtmlDocument(QString()));
    EXPECT_EQ(PrepareLenientHtml(blank, true), PlainTextToHtmlDocument(QString()));
  }
  // Text without tags becomes paragraphs: the outer blanks are trimmed and the inner line break is
  // passed on. The expected value comes from the same converter, so this pins the route and not
  // the exact markup.
  const QString text = QStringLiteral("  Zeile eins\nZeile zwei  ");
  EXPECT_EQ(RoadGeneric(text), PlainTextToParagraphHtml("Zeile eins\nZeile zwei"));
  EXPECT_EQ(PrepareLenientHtml(text, false), PlainTextToParagraphHtml("Zeile eins\nZeile zwei"));
}

TEST(HtmlPrepareGeneric, DocumentIsAssembledFromStylesBodyAttributesAndContent)
{
  // Each piece tests one removal: o:p loses its tags but keeps "Welt", o:shape goes with its "s",
  // v:rect leaves its "r", and the row of question marks shrinks to one blank. The title, comment,
  // noscript and xml parts leave no text behind.
  const QString in = "<!doctype html><html><head><style>p{color:red}</style><STYLE media=x>b{}</STYLE>"
                     "<title>T</title></head><body style=\"margin:0\" class=m>"
                     "<!-- c --><noscript>n</noscript><p>Hallo   <o:p>Welt</o:p></p><xml>x</xml>"
                     "<?xml version=\"1.0\"?><o:shape>s</o:shape><v:rect>r</v:rect>"
                     "<p>? ? ? ? ? ? ? ? ? ?</p></body></html>";
  const QString out = RoadGeneric(in);
  // Style blocks keep their source order, tag case and attributes, each followed by CR/LF. Removed
  // markup leaves a blank, and neighbouring blanks merge into one, as around "r".
  EXPECT_EQ(out, RoadHead + "<style>p{color:red}</style>\r\n<STYLE media=x>b{}</STYLE>\r\n</head>"
                        "<body style=\"margin:0\" class=m> <p>Hallo Welt</p> r <p> </p> </body></html>")
      << out.toStdString();
  // The lenient road repairs first: the head and its styles are gone, and so are the body's
  // attributes.
  const QString lenient = PrepareLenientHtml(in, true);
  EXPECT_TRUE(lenient.startsWith(RoadHead + "</head><body>")) << lenient.toStdString();
  EXPECT_FALSE(lenient.contains("color:red"));
  EXPECT_TRUE(lenient.contains("Hallo"));
}

TEST(HtmlPrepareGeneric, StepTables)
{
  // An unclosed comment stays, and "<?xmlfoo?>" stays because the name goes on after "xml". The
  // o:p tags vanish without a blank, whereas o:wrap goes with its content and leaves one. In the
  // v:shape row the closing tag and w:Data together leave a single blank after "x".
  struct TCase {
    QString In, Out;
  } strip[] = {
      {"a<!--x-->b", "a b"},
      {"a<!--never", "a<!--never"},
      {"<?XML version=1?>a<?xmlfoo?>", " a<?xmlfoo?>"},
      {"<o:p class=x>Text</o:p><O:P></O:P>", "Text"},
      {"<o:wrap>a</o:wrap><o:>b</o:x>", " <o:>b</o:x>"},
      {"<v:shape a=1>x</v:shape><w:Data/>", " x "},
      {"a  \r\n b", "a b"},
  };
  for (const TCase &c : strip)
    EXPECT_EQ(StripNonContentMarkup(c.In), c.Out) << c.In.toStdString();

  // A body without its end tag runs to the end of the input. An unfinished "<body" or no body at
  // all returns the input unchanged.
  TCase body[] = {
      {"<html><BODY class=x>In<b>ha</b>lt</BODY></html>", "In<b>ha</b>lt"},
      {"<body>offen", "offen"},
      {"<body", "<body"},
      {"kein body", "kein body"},
  };
  for (const TCase &c : body)
    EXPECT_EQ(ExtractBodyInner(c.In), c.Out) << c.In.toStdString();

  // "<styles>" must not match as a style tag, and a block that is never closed is left out.
  EXPECT_EQ(CollectStyleBlocks("<style>a{}</style><styles>x</styles><Style id=1>b{}</STYLE><style>open"),
            "<style>a{}</style>\r\n<Style id=1>b{}</STYLE>\r\n");
  EXPECT_TRUE(CollectStyleBlocks("<p>x</p>").isEmpty());
}

TEST(HtmlPrepareGeneric, TextLikeMailIsFlattened)
{
  // A bare address in one pair of tags counts as text-like, but the same address inside three
  // nested pairs does not, nor does one that stands only in an href.
  struct TCase {
    QString In;
    bool TextLike;
  } cases[] = {
      {"<p>Mehr unter https://example.com/info</p>", true},
      {"<div>.x{behavior:url(#default#VML)}</div>", true},
      {"1&#43;1", true},
      {"<p>kein Link</p>", false},
      {"<a href=\"https://example.com\">x</a>", false},
      {"<p><b><i>https://example.com</i></b></p>", false},
      {"   ", false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(IsTextLikeHtml(c.In), c.TextLike) << c.In.toStdString();

  // The leading CSS rules disappear, "&amp;amp;" is decoded twice down to "&", and the double
  // hyphen turns into a paragraph break. "Tel.:" and "E-Mail:" each start a new line, "P.S.:" a
  // new paragraph. The blank after "Meier," survives its break.
  const QString flat = FlattenTextLikeHtml(
      "p.x, .y{color:red} td{a:b} <p>Sehr geehrte Frau Meier, wir freuen uns.  Danach folgt mehr -- "
      "siehe https://example.com/a &amp;amp; Tel.: 123 E-Mail: a@b.de P.S.: gern</p>");
  EXPECT_EQ(flat.toStdString(),
            "Sehr geehrte Frau Meier,\r\n\r\n wir freuen uns.\r\n\r\nDanach folgt mehr\r\n\r\nsiehe"
            "\r\nhttps://example.com/a &\r\nTel.: 123\r\nE-Mail: a@b.de\r\n\r\nP.S.: gern");
  // The prepared document of a text-like mail is the plain document of the flattened text.
  const QString mail = "<div>Infos: https://example.com/x</div>";
  EXPECT_EQ(RoadGeneric(mail, THtmlViewerContentProfile::hvcpEmail), PlainTextToHtmlDocument(FlattenTextLikeHtml(mail)));
}

TEST(HtmlPrepareGeneric, PrimaryContentWithMainFallback)
{
  // Main and article count as candidates even with little text.
  EXPECT_EQ(ExtractPrimaryContent("<body><nav>Men\u00FC</nav><main> <p>Kurz</p> </main></body>"),
            "<main><p>Kurz</p></main>");
  // An empty result means that no primary content was found.
  EXPECT_TRUE(ExtractPrimaryContent("<body><p>x</p></body>").isEmpty());
  // Beyond the heuristics' budget (a container with 2,001 element children) the first main, else
  // the first article, answers with its trimmed content.
  QString crowd;
  for (int i = 0; i < 2001; ++i)
    crowd += "<span>.</span>";
  // The main wins although the article comes first. This fallback returns only the inner content,
  // whereas the heuristics' answer above keeps the main tags.
  EXPECT_EQ(ExtractPrimaryContent("<body><div>" + crowd + "</div><article> <p>B</p> </article><main>\n<p>A</p>\n</main></body>"),
            "<p>A</p>");
  EXPECT_EQ(ExtractPrimaryContent("<body><div>" + crowd + "</div><ARTICLE class=x>\n<p>B</p>\n</ARTICLE></body>"), "<p>B</p>");
  EXPECT_TRUE(ExtractPrimaryContent("<body><div>" + crowd + "</div></body>").isEmpty());
  // Enough text: the heuristics pick the article body and leave the navigation out.
  QString story;
  // Six paragraphs of 104 characters give the story 624 characters of text, against a few words in
  // the navigation and the footer.
  for (int i = 0; i < 6; ++i)
    story += "<p>Dies ist ein l\u00E4ngerer Absatz mit gen\u00FCgend Text, damit er als Inhalt z\u00E4hlt, "
             "Satz f\u00FCr Satz, Wort f\u00FCr Wort.</p>";
  const QString doc = "<body><div class=nav><a href=/a>Start</a> <a href=/b>Preise</a></div><div id=story>" + story +
                      "</div><div class=footer>Impressum</div></body>";
  const QString primary = ExtractPrimaryContent(doc);
  EXPECT_TRUE(primary.contains("Satz f\u00FCr Satz")) << primary.toStdString();
  EXPECT_FALSE(primary.contains("Preise")) << primary.toStdString();
  // The lenient road shows it in place of the whole body.
  const QString lenient = PrepareLenientHtml(doc, false);
  EXPECT_TRUE(lenient.contains("Satz f\u00FCr Satz"));
  EXPECT_FALSE(lenient.contains("Preise"));
}

TEST(HtmlPrepareGeneric, ScriptsRunOnceOnTheGenericRoad)
{
  const QString page = "<html><body><p id=t>alt</p><script>document.getElementById('t').textContent = 'neu';"
                       "</script></body></html>";
  THtmlViewerJavaScriptResult js;
  const QString on = PrepareGenericHtml(page, RoadOptions(THtmlViewerContentProfile::hvcpGeneric, true), js);
  EXPECT_TRUE(js.Applied);
  EXPECT_FALSE(js.EngineName.isEmpty());
  // The match includes the tag's ">" and the closing "</p>", so the quoted 'neu' in the script
  // source could not satisfy it.
  EXPECT_TRUE(on.contains(">neu</p>")) << on.toStdString();
  EXPECT_FALSE(on.contains("<script"));
  // The same result object is passed again while Applied is still true from the first run, so the
  // call has to reset it even when scripts are off.
  const QString off = PrepareGenericHtml(page, RoadOptions(THtmlViewerContentProfile::hvcpGeneric, false), js);
  EXPECT_FALSE(js.Applied);
  EXPECT_TRUE(off.contains(">alt</p>"));
}
