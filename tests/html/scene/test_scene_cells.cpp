// Which content a table cell is laid out from, compact action cells, cell keys and the cell tests
// of the single-column stack. Widths come from the fake measurer (0.5 x size per character).
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// The other fields of the cell keep their defaults, so the choice under test can depend only on
// the two markup strings.
THtmlLayoutCell CellWith(const QString &AContent, const QString &ANested)
{
  THtmlLayoutCell c;
  c.ContentHtml = AContent;
  c.NestedHtml = ANested;
  return c;
}

// Used to build markup that lies exactly on a count or length threshold, such as 13 against 14
// rows. A count of zero or less gives a null string.
QString Repeat(const QString &AText, int ACount)
{
  QString r;
  for (int i = 0; i < ACount; ++i)
    r += AText;
  return r;
}

} // namespace

// Stop caps the count: the first sample holds two openings that match but returns 1 when Stop is
// 1. A Stop of zero, an empty text and an empty marker all give 0.
TEST(SceneCellMarkers, CountAndFindFoldCapitalsAndStopEarly)
{
  struct TCase {
    QString Html, Marker;
    int Stop, Expected;
  } cases[] = {
      {QStringLiteral("<P>a</P><p>b</p>"), QStringLiteral("<p"), 1, 1},
      {QStringLiteral("<P>a</P><p>b</p>"), QStringLiteral("<p"), 5, 2},
      {QStringLiteral("<pre><picture><p>"), QStringLiteral("<p"), 10, 3},  // prefixes count
      {QStringLiteral("aaaa"), QStringLiteral("aa"), 10, 2},                 // non-overlapping
      {QStringLiteral("<p>"), QStringLiteral("<p"), 0, 0},
      {QStringLiteral(""), QStringLiteral("<p"), 3, 0},
      {QStringLiteral("<p>"), QString(), 3, 0},
      {QStringLiteral("<\u00C4P><\u00E4p>"), QStringLiteral("<\u00E4p"), 5, 1},  // only A-Z fold
  };
  for (const TCase &c : cases)
    EXPECT_EQ(CountHtmlMarker(c.Html, c.Marker, c.Stop), c.Expected) << c.Html.toStdString() << " " << c.Stop;

  // Positions are one-based, and 0 means not found. In the sample the table tag fills positions 1
  // to 7 and the row tag 8 to 11, so the cell tag starts at 12. A search from 13 is already past
  // it. A start of 0 or an empty marker also gives 0, even where the text begins with a match.
  EXPECT_EQ(FindHtmlMarker(u"<td", u"<TABLE><TR><TD>", 1), 12);
  EXPECT_EQ(FindHtmlMarker(u"<td", u"<TABLE><TR><TD>", 13), 0);
  EXPECT_EQ(FindHtmlMarker(u"<td", u"<TD>", 0), 0);
  EXPECT_EQ(FindHtmlMarker(u"", u"<TD>", 1), 0);
}

TEST(SceneCellMarkers, VisibleCharactersSkipMarkupStylesEntitiesAndEmojiMarkers)
{
  // Only a, b and c count: the style body, the tags and both entities add nothing. The next sample
  // does the same with numeric entities, a script tag that has an attribute, and a closing tag
  // with a blank before its bracket.
  EXPECT_EQ(CountVisibleHtmlChars(QStringLiteral("<style>p{x:y}</style><p>ab&nbsp;c&zwnj;</p>")), 3);
  EXPECT_EQ(CountVisibleHtmlChars(QStringLiteral("<SCRIPT a=1>var x;</script >x&#160;y&#8204;z")), 3);
  EXPECT_EQ(CountVisibleHtmlChars(QStringLiteral("a__KIVMAIL_UTF32_01F600__b")), 2);
  // Having more text takes more than being one character longer: against two visible characters,
  // six are enough and five are not.
  EXPECT_TRUE(HasMoreVisibleHtmlText(QStringLiteral("<b>abcdef</b>"), QStringLiteral("ab")));
  EXPECT_FALSE(HasMoreVisibleHtmlText(QStringLiteral("<b>abcde</b>"), QStringLiteral("ab")));
}

// GoogleTest does not allow TEST and TEST_F under one suite name, so further tests in this suite
// must use TEST_F. The checks that do without the fixture sit in the SceneCellMarkers and
// SceneCellRules suites.
class SceneCellStructure : public TSceneStateTest {};

TEST_F(SceneCellStructure, ContentOrNestedHtml)
{
  const QString nestedTable = QStringLiteral("<table><tr><td>n</td></tr></table>");
  // Long markup with little text: the text probe does not pick it, the length rule must not either.
  const QString bigContent = QStringLiteral("<table><tr><td>") +
                             Repeat(QStringLiteral("<span style=\"color:#ff0000\"></span>"), 400) +
                             QStringLiteral("many words of text here</td></tr></table>");
  // The 400 spans of 35 characters come to 14,000 on their own. With shorter markup the huge
  // content case below would no longer exercise the length rule, so the test stops here instead of
  // passing for the wrong reason.
  ASSERT_GE(bigContent.size(), 12288);
  // 2 x 1024 x 1024 + 1 characters. The string is used both as the content of a cell and directly
  // in the limit check at the end.
  const QString over = Repeat(QStringLiteral("x"), 2097153);
  struct TCase {
    const char *Name;
    THtmlLayoutCell Cell;
    bool WantContent;  // else NestedHtml
  } cases[] = {
      {"fallback marker wins over a longer nested",
       CellWith(QStringLiteral("<div data-htmlviewer-inlineblock-fallback=\"1\">a</div>"),
                Repeat(QStringLiteral("<p>long</p>"), 50)),
       true},
      {"two builder columns with two inline blocks",
       CellWith(QStringLiteral("<div class=\"mj-column-per-50\" style=\"display:inline-block\">a</div>"
                               "<div class=\"mj-column-per-50\" style=\"display: inline-block\">b</div>"),
                nestedTable),
       true},
      {"one builder column does not decide",
       CellWith(QStringLiteral("<table><tr><td>") + Repeat(QStringLiteral("<tr>"), 10) +
                    QStringLiteral("<div class=\"mj-column-per-100\" style=\"display:inline-block\">a</div>"),
                nestedTable),
       false},
      {"content has an image the nested lacks",
       CellWith(QStringLiteral("<img src=\"a.png\">"), QStringLiteral("<p>x</p>")), true},
      {"huge content never wins through its text", CellWith(bigContent, nestedTable), false},
      {"only nested", CellWith(QString(), nestedTable), false},
      {"plain content", CellWith(QStringLiteral("<b>x</b>"), QStringLiteral("<b>y</b>")), true},
  };
  for (const TCase &c : cases) {
    // The two sources differ in every case, so comparing the result with one of them shows which
    // was chosen. The result comes back without its outer blanks, hence the trimmed expectation.
    const QString r = GetCellStructuredHtml(c.Cell);
    EXPECT_EQ(r, c.WantContent ? c.Cell.ContentHtml.trimmed() : c.Cell.NestedHtml.trimmed()) << c.Name;
  }
  // Content above the limit alone: the (empty) nested HTML.
  EXPECT_TRUE(GetCellStructuredHtml(CellWith(over, QString())).isEmpty());
  // The limit check also refuses markup that is nothing but whitespace, so a true result means
  // there is something to lay out as well as that it is short enough.
  EXPECT_FALSE(IsNestedHtmlWithinLimit(over));
  EXPECT_TRUE(IsNestedHtmlWithinLimit(QStringLiteral(" <p>x</p> ")));
  EXPECT_FALSE(IsNestedHtmlWithinLimit(QStringLiteral(" \n")));
}

TEST_F(SceneCellStructure, TextProbeDecidesForRowRichContent)
{
  // Four rows and a nested table: both are probed; content with far more visible text wins.
  const QString content = QStringLiteral("<table><tr><td>") + Repeat(QStringLiteral("word "), 20) +
                          QStringLiteral("</td></tr><tr><td>a</td></tr><tr><td>b</td></tr><tr><td>c</td></tr></table>");
  // Five visible characters here stand against twenty repeated words in the content, so the
  // content is returned although nested markup exists.
  const QString nested = QStringLiteral("<table><tr><td>short</td></tr></table>");
  EXPECT_EQ(GetCellStructuredHtml(CellWith(content, nested)), content);
  // With as much text in the nested HTML the probe does not decide and the marker rules give nested
  // (ten rows make the content "big", and it has no more visible text).
  const QString content2 = QStringLiteral("<table>") + Repeat(QStringLiteral("<tr><td>x</td></tr>"), 10) +
                           QStringLiteral("</table>");
  // Twenty visible characters against ten in the content: the ten rows alone do not let the
  // content win.
  const QString nested2 = QStringLiteral("<table><tr><td>") + Repeat(QStringLiteral("x"), 20) +
                          QStringLiteral("</td></tr></table>");
  EXPECT_EQ(GetCellStructuredHtml(CellWith(content2, nested2)), nested2);
}

TEST_F(SceneCellStructure, PreferStructuredOnly)
{
  THtmlLayoutCell linkedImage;
  linkedImage.ImageUrl = QStringLiteral("https://x/a.png");
  linkedImage.TableIsPresentation = true;
  const QString linked = QStringLiteral("<table><tr><td><a href=\"x\"><img src=\"a.png\"></a></td></tr></table>");
  // The cell has an image of its own and the markup is just that kind of linked image in one table
  // cell, so the structured markup does not replace the cell. Blank markup never replaces it
  // either, as the next check shows.
  EXPECT_FALSE(ShouldPreferStructuredCellOnly(linkedImage, linked));  // linked single image
  EXPECT_FALSE(ShouldPreferStructuredCellOnly(linkedImage, QStringLiteral("  ")));

  // The copy keeps the presentation flag. With the image removed and text and content set, the
  // cell prefers its markup, although that has one table and one row and so stays far below the
  // size thresholds checked further down.
  THtmlLayoutCell presentation = linkedImage;
  presentation.ImageUrl.clear();
  presentation.Text = Repeat(QStringLiteral("w"), 30);
  presentation.ContentHtml = QStringLiteral("<table>");
  const QString stacked = QStringLiteral("<table><tr><td>a</td><td>b</td><td><img src=x></td></tr></table>");
  EXPECT_TRUE(ShouldPreferStructuredCellOnly(presentation, stacked));

  THtmlLayoutCell bare;  // nothing of its own: only the size rules
  EXPECT_FALSE(ShouldPreferStructuredCellOnly(bare, QStringLiteral("<p>a</p>")));
  // Each size rule is enough by itself: four table openings in a very short text, or 12,288
  // characters without a single tag.
  EXPECT_TRUE(ShouldPreferStructuredCellOnly(bare, Repeat(QStringLiteral("<table>"), 4)));
  EXPECT_TRUE(ShouldPreferStructuredCellOnly(bare, Repeat(QStringLiteral("x"), 12288)));
  // The size rules count tag openings by prefix, ASCII case ignored: 14 rows, or 3 tables with 8 divisions.
  const struct {
    QString Html;
    bool Prefer;
  } counts[] = {
      {Repeat(QStringLiteral("<TR>"), 14), true},
      {Repeat(QStringLiteral("<tr>"), 13), false},
      {Repeat(QStringLiteral("<track>"), 14), true},
      {Repeat(QStringLiteral("<tbody>"), 4), false},
      {Repeat(QStringLiteral("<Table>"), 3) + Repeat(QStringLiteral("<DIV>"), 8), true},
      {Repeat(QStringLiteral("<table>"), 3) + Repeat(QStringLiteral("<div>"), 7), false},
      {Repeat(QStringLiteral("< table>"), 4), false},
  };
  // Samples come in pairs around the thresholds, 14 rows against 13 and 8 divisions against 7. The
  // track tag counts as a row because it begins with the same letters, while tbody does not count
  // as a table, nor does a tag with a blank after its bracket.
  for (const auto &c : counts)
    EXPECT_EQ(ShouldPreferStructuredCellOnly(bare, c.Html), c.Prefer) << qPrintable(c.Html.left(40));
}

TEST(SceneCellRules, ComplexStructureAndCompactCells)
{
  // Inline formatting and a single division stay simple. Two divisions, one line break or a length
  // of 768 characters make the structure complex.
  EXPECT_FALSE(HtmlHasComplexIntrinsicLayoutStructure(QStringLiteral("<b>Hi</b> <i>there</i>")));
  EXPECT_FALSE(HtmlHasComplexIntrinsicLayoutStructure(QStringLiteral("<div data-htmlviewer-inherit=\"1\">x</div>")));
  EXPECT_TRUE(HtmlHasComplexIntrinsicLayoutStructure(QStringLiteral("<div>a</div><div>b</div>")));
  EXPECT_TRUE(HtmlHasComplexIntrinsicLayoutStructure(QStringLiteral("a<br>b")));
  EXPECT_TRUE(HtmlHasComplexIntrinsicLayoutStructure(Repeat(QStringLiteral("x"), 768)));
  EXPECT_FALSE(HtmlHasComplexIntrinsicLayoutStructure(QStringLiteral("  ")));

  // The cell needs something that makes it look like a button. A background colour of 0 counts as
  // none, and a corner radius can stand in for it. Content markup then rules the cell out even
  // though link, text and radius are still set.
  THtmlLayoutCell cta;
  cta.SectionKind = THtmlLayoutSectionKind::mlsCta;
  cta.LinkHref = QStringLiteral("https://x");
  cta.Text = QStringLiteral("Buy");
  cta.BackgroundColor = 0xFF0000FFu;
  EXPECT_TRUE(IsCompactActionCell(cta));
  cta.BackgroundColor = 0;
  EXPECT_FALSE(IsCompactActionCell(cta));
  cta.BorderRadius = 4;
  EXPECT_TRUE(IsCompactActionCell(cta));
  cta.ContentHtml = QStringLiteral("<b>Buy</b>");
  EXPECT_FALSE(IsCompactActionCell(cta));

  // A presentation button cell of two runs: one target in two spellings is one link.
  THtmlLayoutCell button;
  button.TableIsPresentation = true;
  button.BackgroundColor = 0xFF00FF00u;
  THtmlLayoutRun a, b;
  a.Text = QStringLiteral("Jetzt ");
  a.LinkHref = QStringLiteral("https://Shop.example/Go");
  b.Text = QStringLiteral("kaufen");
  b.LinkHref = QStringLiteral("https://shop.example/go");
  button.Runs = {a, b};
  // The two targets differ in capitals in the path as well as in the host, and still count as one
  // link.
  EXPECT_TRUE(HasCompactActionLinkChrome(button));
  button.Runs[1].LinkHref = QStringLiteral("https://other.example/");
  EXPECT_FALSE(HasCompactActionLinkChrome(button));
  // A run without a link is not skipped: text beside the link means the cell as a whole is not one
  // link.
  button.Runs[1].LinkHref.clear();
  EXPECT_FALSE(HasCompactActionLinkChrome(button));
  // A structured link decides by its markup: exactly one link, no image or block.
  button.ContentHtml = QStringLiteral("<a href=\"x\">Jetzt kaufen</a>");
  // The second run still has no link here, so the true result can come only from the markup, which
  // takes precedence over the runs.
  EXPECT_TRUE(HasCompactActionLinkChrome(button));
  button.ContentHtml = QStringLiteral("<a href=\"x\">Jetzt</a><a href=\"y\">kaufen</a>");
  EXPECT_FALSE(HasCompactActionLinkChrome(button));
  button.ContentHtml = QStringLiteral("<p><a href=\"x\">Jetzt kaufen</a></p>");
  EXPECT_FALSE(HasCompactActionLinkChrome(button));
  // Border chrome counts only on all four edges.
  button.ContentHtml.clear();
  // Restores the single shared link and removes the background, which leaves the border as the
  // only chrome the next two checks can depend on.
  button.Runs[1].LinkHref = a.LinkHref;
  button.BackgroundColor = 0;
  button.BorderWidth = 1;
  button.BorderEdges = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop);
  EXPECT_FALSE(HasCompactActionLinkChrome(button));
  button.BorderEdges = HtmlAllBorderEdges;
  EXPECT_TRUE(HasCompactActionLinkChrome(button));

  THtmlLayoutCell label;
  label.TableIsPresentation = true;
  label.Text = QStringLiteral("one two three four five six seven eight");
  // Eight words, 39 characters, keep the preferred width; the ninth word brings the text to 44 and
  // loses it. The second argument is the structured markup: a block element in it also loses the
  // width, inline formatting does not.
  EXPECT_TRUE(ShouldPreserveCompactPreferredWidth(label, QString()));
  label.Text += QStringLiteral(" nine");
  EXPECT_FALSE(ShouldPreserveCompactPreferredWidth(label, QString()));
  label.Text = QStringLiteral("Label");
  EXPECT_FALSE(ShouldPreserveCompactPreferredWidth(label, QStringLiteral("<div>Label</div>")));
  EXPECT_TRUE(ShouldPreserveCompactPreferredWidth(label, QStringLiteral("<b>Label</b>")));
}

TEST(SceneCellRules, PlainTextRunsAndImageWidths)
{
  THtmlLayoutCell c;
  c.Text = QStringLiteral("  ");
  THtmlLayoutRun r1, r2, r3;
  r1.Text = QStringLiteral(" a ");
  r2.Text = QStringLiteral("\t");
  r3.Kind = THtmlLayoutRunKind::mlrImage;
  r3.Text = QStringLiteral("b");
  c.Runs = {r1, r2, r3};
  // The cell's own text is blank, so the runs supply the text. The tab run adds no word, the text
  // of the image run is included, and the blanks between the words collapse to one. Once the cell
  // has text of its own, the runs are ignored.
  EXPECT_EQ(BuildCellPlainText(c), QStringLiteral("a b"));
  c.Text = QStringLiteral(" own ");
  EXPECT_EQ(BuildCellPlainText(c), QStringLiteral("own"));

  c.FontSize = 15;
  c.Bold = true;
  c.LinkHref = QStringLiteral("l");
  c.FontColor = 0xFF112233u;
  const THtmlLayoutRun run = BuildPlainCellTextRun(c, QStringLiteral("t"));
  EXPECT_EQ(run.Kind, THtmlLayoutRunKind::mlrText);
  EXPECT_EQ(run.Text, QStringLiteral("t"));
  EXPECT_EQ(run.FontSize, 15);
  EXPECT_TRUE(run.Bold);
  EXPECT_EQ(run.FontColor, 0xFF112233u);
  EXPECT_EQ(run.LinkHref, QStringLiteral("l"));
  EXPECT_TRUE(run.ImageUrl.isEmpty());
  THtmlLayoutBlock block;
  block.MetaUrl = QStringLiteral("meta");
  block.LinkHref = QStringLiteral("own");
  // When a block has both addresses, MetaUrl becomes the link of the run, not LinkHref.
  EXPECT_EQ(BuildBlockTextRun(block, QStringLiteral("x")).LinkHref, QStringLiteral("meta"));

  THtmlLayoutCell img;
  img.ImageWidthPercent = 50;
  // 50 percent of the available 600 is 300, which the pixel maximum then cuts to 200. Below, a
  // fixed width of 500 is cut to 300 by a maximum of 50 percent. Without any width field the hint
  // is 0.
  EXPECT_FLOAT_EQ(ResolveCellImageWidthHint(img, 600), 300);
  img.ImageMaxWidthPx = 200;
  EXPECT_FLOAT_EQ(ResolveCellImageWidthHint(img, 600), 200);
  img = THtmlLayoutCell();
  img.ImageWidth = 500;
  img.ImageMaxWidthPercent = 50;
  EXPECT_FLOAT_EQ(ResolveCellImageWidthHint(img, 600), 300);
  EXPECT_FLOAT_EQ(ResolveCellImageWidthHint(THtmlLayoutCell(), 600), 0);

  THtmlLayoutCell content;
  // An available width of 10 is raised to a minimum, 40 for an ordinary cell and 24 in a
  // presentation table. The maxima work the other way: 600 becomes 100 by pixels, then 60 once 10
  // percent is set as well.
  EXPECT_FLOAT_EQ(ResolveCellImageContentWidth(content, 10), 40);
  content.TableIsPresentation = true;
  EXPECT_FLOAT_EQ(ResolveCellImageContentWidth(content, 10), 24);
  content.ImageMaxWidthPx = 100;
  EXPECT_FLOAT_EQ(ResolveCellImageContentWidth(content, 600), 100);
  content.ImageMaxWidthPercent = 10;
  EXPECT_FLOAT_EQ(ResolveCellImageContentWidth(content, 600), 60);
}

TEST(SceneCellRules, SpacerAndBareImageCells)
{
  EXPECT_TRUE(HasVisibleText(QStringLiteral("\u00A0x")));
  EXPECT_FALSE(HasVisibleText(QStringLiteral("\u00A0\r\n\t ")));
  THtmlLayoutRun nbsp;
  nbsp.Text = QStringLiteral("\u00A0");
  THtmlLayoutRun control;
  control.Kind = THtmlLayoutRunKind::mlrFormControl;
  THtmlLayoutRun blankImage;
  blankImage.Kind = THtmlLayoutRunKind::mlrImage;
  blankImage.ImageUrl = QStringLiteral(" ");
  // A no-break space is not content, nor is an image whose address is blank. A form control counts
  // without any text.
  EXPECT_FALSE(RunsHaveContent({nbsp, blankImage}));
  EXPECT_TRUE(RunsHaveContent({control}));

  THtmlLayoutCell spacer;
  spacer.HeightPx = 10;
  spacer.Runs = {nbsp};
  // Blank runs alone do not make a spacer; the cell also needs a height, as the check with 0
  // shows.
  EXPECT_TRUE(IsSpacerCell(spacer));
  spacer.HeightPx = 0;
  EXPECT_FALSE(IsSpacerCell(spacer));

  THtmlLayoutCell image;
  image.ImageUrl = QStringLiteral("a.png");
  // A link or a section kind such as hero takes the cell out of this group, although the image
  // itself is unchanged.
  EXPECT_TRUE(IsBareImageCell(image));
  image.LinkHref = QStringLiteral("x");
  EXPECT_FALSE(IsBareImageCell(image));
  image.LinkHref.clear();
  image.SectionKind = THtmlLayoutSectionKind::mlsHero;
  EXPECT_FALSE(IsBareImageCell(image));
}

TEST_F(SceneCellStructure, KeysNameWidthBitmapAndImageGeneration)
{
  THtmlLayoutCell c;
  c.Text = QStringLiteral("Hello");
  // The width enters the key in hundredths of a pixel: 120.5 becomes 12050. A null bitmap adds
  // nothing, so both key functions then agree and name the same height.
  const QString key = MakeCellHeightKey(c, 120.5f);
  EXPECT_TRUE(key.startsWith(QStringLiteral("cell-height|")));
  EXPECT_TRUE(key.endsWith(QStringLiteral("|w=12050")));
  EXPECT_EQ(MakeCellHeightWithBitmapKey(c, 120.5f, QImage()), key);
  // The pixels are never filled, which does not matter here: the checks read only the prefix and
  // the size at the end of the key.
  QImage bmp(30, 20, QImage::Format_ARGB32_Premultiplied);
  const QString bmpKey = MakeCellHeightWithBitmapKey(c, 120.5f, bmp);
  EXPECT_TRUE(bmpKey.startsWith(QStringLiteral("cell-height-bmp|")));
  EXPECT_TRUE(bmpKey.endsWith(QStringLiteral("|w=12050|bmp=30x20")));
  EXPECT_TRUE(MakeCellParagraphsKey(c, 1).startsWith(QStringLiteral("cell-paragraphs|")));
  // A cell with media names the image generation, so natural sizes arriving change its keys.
  c.ContentHtml = QStringLiteral("<p style=\"background-image:url(a.png)\">x</p>");
  EXPECT_TRUE(CellHasMedia(c));
  const QString media = MakeCellHeightKey(c, 100);
  // The expected number is read from the active viewer state, not written as a constant, so the
  // check holds whatever the generation is when the test starts.
  EXPECT_TRUE(media.endsWith(QStringLiteral("|img=") + QString::number(GetActiveViewerImageGeneration())));
  RaiseImageCacheGeneration();
  // Cell and width are the same as before, so only the raised generation can make the key differ.
  // A height stored under the old key is then no longer found.
  EXPECT_NE(MakeCellHeightKey(c, 100), media);
}

TEST(SceneCellRules, MediaMarkerForms)
{
  const struct {
    const char *Html;
    bool Media;
  } cases[] = {
      {"<IMG src=a>", true},          {"x<picture>", true},       {"<Canvas>", true},
      {"<video>", true},              {"<svg", true},             {"<im", false},
      {"<td background=a.png>", true}, {"style=\"BACKGROUND-IMAGE:x\"", true},
      {"background:red", false},      {"backgroundx=1", false},   {"background background=", true},
      {"a URL(b)", true},             {"url", false},             {"", false},
      {"<p>bild</p><br>", false},
  };
  // A tag counts even without its closing bracket, but not when its name is cut short. A
  // background attribute needs its equals sign, and a first mention without one does not end the
  // search. The letters url need an opening parenthesis.
  for (const auto &c : cases)
    EXPECT_EQ(HtmlHasMediaMarkers(QString::fromUtf8(c.Html)), c.Media) << c.Html;
}

TEST(SceneCellRules, MediaMarkers)
{
  EXPECT_TRUE(HtmlHasMediaMarkers(QStringLiteral("<td BACKGROUND=\"x\">")));
  EXPECT_TRUE(HtmlHasMediaMarkers(QStringLiteral("<SVG>")));
  EXPECT_FALSE(HtmlHasMediaMarkers(QStringLiteral("<p>image</p>")));
  THtmlLayoutBlock b;
  THtmlLayoutCell cell;
  THtmlLayoutRun img;
  img.Kind = THtmlLayoutRunKind::mlrImage;
  img.ImageUrl = QStringLiteral("i.png");
  cell.Runs = {img};
  b.CellItems = {cell};
  // The image sits two levels down, in a run of a cell of the second block, so the search must go
  // past the empty first block and into the cells.
  EXPECT_TRUE(BlocksHaveMedia({THtmlLayoutBlock(), b}));
  EXPECT_FALSE(BlocksHaveMedia({THtmlLayoutBlock()}));
}
