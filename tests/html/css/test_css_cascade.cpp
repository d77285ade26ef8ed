// Base style, cascade, computed-style map, form-control helpers, tracing and thread safety, on
// real parsed documents.
#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "html/css/kivHtml.CssBaseStyle.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/uHtmlViewerForms.h"

using namespace kivHtml;

namespace {

// Parses HTML, optionally parses its style sheet, and resolves the styles of the whole tree at
// once. Root is declared before Map, so the nodes are destroyed after the map that is keyed by
// their addresses.
struct TDoc {
  std::unique_ptr<THtmlNode> Root;
  std::unique_ptr<THtmlCssStylesheet> Sheet;
  THtmlComputedStyleMap Map;

  // 800 is the viewport width given to the sheet parser; the trace test reads it back as
  // viewport=800.00, and a max-width of 900px therefore matches. With AWithSheet false the Sheet
  // pointer stays null, and style elements in AHtml take no part in the cascade.
  explicit TDoc(const QString &AHtml, bool AWithSheet = true)
  {
    Root = BuildHtmlNodeTree(AHtml, true);
    if (AWithSheet)
      Sheet = ParseHtmlStylesheet(AHtml, 800);
    Map.Build(Root.get(), THtmlResolvedStyle(), Sheet.get());
  }
  // The element carrying k="AK".
  const THtmlNode *K(int AK) const
  {
    // The first match in document order wins, and returning false from the callback ends the walk.
    // An element without the attribute reads as 0, so test numbers start at 1: K(0) would find the
    // first unnumbered element. Without a match the result is null.
    const THtmlNode *found = nullptr;
    ForEachNodePreorder(Root.get(), [&](THtmlNode *n) {
      if (!found && n->Kind == THtmlNodeKind::hnElement && n->Attr(u"k").toInt() == AK)
        found = n;
      return !found;
    });
    return found;
  }
  // Returns a copy of the style stored for the numbered element. A missing style is recorded as a
  // failure with the number, but does not stop the test, so the checks that follow then see
  // whatever the style holds by default.
  THtmlResolvedStyle S(int AK) const
  {
    THtmlResolvedStyle s;
    EXPECT_TRUE(Map.TryGetStyle(K(AK), THtmlResolvedStyle(), s)) << AK;
    return s;
  }
};

} // namespace

// These documents are built without a sheet, so the values can come only from tag defaults,
// presentational attributes, inline styles and inheritance.
TEST(CssBaseStyle, UserAgentDefaultsAndAttributes)
{
  TDoc d("<body k=\"1\" marginwidth=\"0\"><p k=\"2\">x</p></body>", false);
  EXPECT_EQ(d.S(1).MarginLeft, 0.0f);
  // marginwidth speaks only for the left and right sides; the top keeps the default body margin of
  // 8.
  EXPECT_EQ(d.S(1).MarginTop, 8.0f);
  TDoc d2("<body k=\"1\" leftmargin=\"20\" marginwidth=\"5\"><div style=\"font-size:20px\"><p k=\"2\">x</p></div>"
          "<ul><li><ul><li><ul k=\"3\"><li>x</li></ul></li></ul></li></ul><ol k=\"4\" type=\"i\"></ol>"
          "<ul k=\"5\" type=\"Square\"></ul></body>",
          false);
  // The one-sided leftmargin wins over marginwidth on its own side, while the right side still
  // takes the 5.
  EXPECT_EQ(d2.S(1).MarginLeft, 20.0f);
  EXPECT_EQ(d2.S(1).MarginRight, 5.0f);
  // A paragraph's default margin is one em of its inherited size, so 20 px text gives 20 and not
  // 16.
  EXPECT_EQ(d2.S(2).MarginTop, 20.0f);
  // The marker follows the nesting depth: k=3 is the third unordered list down, hence the square.
  // For the next two the type attribute decides, and "Square" shows that its case does not matter.
  EXPECT_EQ(d2.S(3).ListStyleType, THtmlListStyleType::mlstSquare);
  EXPECT_EQ(d2.S(4).ListStyleType, THtmlListStyleType::mlstLowerRoman);
  EXPECT_EQ(d2.S(5).ListStyleType, THtmlListStyleType::mlstSquare);

  TDoc a("<a k=\"1\" href=\"x\">text</a><a k=\"2\" href=\"y\"><div>..</div></a>", false);
  EXPECT_TRUE(a.S(1).Underline);
  EXPECT_EQ(a.S(1).FontColor, 0xFF4169E1u);
  EXPECT_EQ(a.S(1).LinkHref, "x");
  // A link around a block becomes a block itself and loses the link colour, falling back to opaque
  // black. Colours are written as alpha, red, green, blue.
  EXPECT_EQ(a.S(2).Display, THtmlDisplayKind::mdBlock);
  EXPECT_EQ(a.S(2).FontColor, 0xFF000000u);

  TDoc f("<font k=\"1\" size=\"7\"><table k=\"2\"><tr><td>x</td></tr></table></font>"
         "<font k=\"3\" size=\"5\" style=\"font-size:10px\">y</font>",
         false);
  EXPECT_EQ(f.S(1).FontSize, 48.0f);
  EXPECT_TRUE(f.S(1).FontSizeFromLegacyFontTag);
  // The size set by a font tag stops at a table, which starts again at 16 px. The flag checked
  // above marks a size that came from such a tag.
  EXPECT_EQ(f.S(2).FontSize, 16.0f);
  // An inline size beats the size attribute on the same element.
  EXPECT_EQ(f.S(3).FontSize, 10.0f);

  TDoc t("<table k=\"1\" align=\"right\"><tr k=\"4\" style=\"margin:5px;padding:3px\"><td k=\"2\" align=\"right\">x</td>"
         "<td k=\"5\" style=\"display:block\">y</td></tr></table><table k=\"3\" align=\"center\"></table>",
         false);
  EXPECT_EQ(t.S(2).TextAlign, THtmlTextAlign::mtaRight);
  // On a table, align places the box and not its text: right floats it and leaves TextAlign on
  // auto, center makes both side margins auto. On a cell the same attribute aligns the text.
  EXPECT_EQ(t.S(1).FloatKind, THtmlFloatKind::mfRight);
  EXPECT_EQ(t.S(1).TextAlign, THtmlTextAlign::mtaAuto);
  EXPECT_TRUE(t.S(3).MarginLeftAuto && t.S(3).MarginRightAuto);
  // Margin and padding on a table row are dropped, although the inline style sets both.
  EXPECT_EQ(t.S(4).MarginTop, 0.0f);
  EXPECT_EQ(t.S(4).PaddingLeft, 0.0f);

  TDoc i("<img k=\"1\" width=\"50%\"><img k=\"2\" width=\"120\" style=\"width:80px\"><div k=\"3\" class=\"Hidden_Module\">x</div>"
         "<span k=\"4\" style=\"visibility:hidden;font-size:0\">x</span>"
         "<span k=\"5\" style=\"visibility:hidden;font-size:0;background-color:red\">x</span>",
         false);
  // A percentage width goes to its own field and leaves the pixel width at 0, so the two forms
  // cannot be confused. For the second image the inline 80px beats the attribute's 120.
  EXPECT_EQ(i.S(1).WidthPercent, 50.0f);
  EXPECT_EQ(i.S(1).WidthPx, 0.0f);
  EXPECT_EQ(i.S(2).WidthPx, 80.0f);
  EXPECT_EQ(i.S(3).Display, THtmlDisplayKind::mdHidden);
  // Invisible text of size zero is taken out of the layout altogether. With a background colour,
  // as in k=5, the element keeps its display, even though its text is styled the same way.
  EXPECT_EQ(i.S(4).Display, THtmlDisplayKind::mdHidden);
  EXPECT_NE(i.S(5).Display, THtmlDisplayKind::mdHidden);
}

// Headings keep the margins of their level on their own size, so they never run into the text
// around them; the hidden attribute hides, unless a style shows the element again.
TEST(CssBaseStyle, HeadingMarginsAndTheHiddenAttribute)
{
  TDoc h("<h1 k=\"1\">a</h1><h2 k=\"2\">b</h2><h3 k=\"3\">c</h3><h6 k=\"6\">f</h6>"
         "<h2 k=\"7\" style=\"margin:0 0 4px\">g</h2><h1 k=\"8\" style=\"font-size:30px\">h</h1>",
         false);
  // Sizes of 2, 1.5, 1.17 and 0.67 times the surrounding 16 px, as browsers give them.
  EXPECT_FLOAT_EQ(h.S(1).FontSize, 32.0f);
  EXPECT_FLOAT_EQ(h.S(2).FontSize, 24.0f);
  EXPECT_FLOAT_EQ(h.S(3).FontSize, 16.0f * 1.17f);
  EXPECT_FLOAT_EQ(h.S(6).FontSize, 16.0f * 0.67f);
  // Margins come out in whole pixels: 0.67 * 32 = 21.44 gives 21, and 0.83 * 24 = 19.92 gives 20.
  // The font sizes above are not rounded, which is why they are compared as floats.
  EXPECT_EQ(h.S(1).MarginTop, 21.0f);  // 0.67 of 32
  EXPECT_EQ(h.S(1).MarginBottom, 21.0f);
  EXPECT_EQ(h.S(2).MarginTop, 20.0f);  // 0.83 of 24
  EXPECT_EQ(h.S(3).MarginTop, 19.0f);  // 1 of 18.72
  EXPECT_EQ(h.S(6).MarginBottom, 25.0f);  // 2.33 of 10.72
  // A rule keeps half a line above and below it, unless a style says otherwise.
  TDoc rules("<hr k=\"1\"><div style=\"font-size:20px\"><hr k=\"2\"></div><hr k=\"3\" style=\"margin:0\">", false);
  EXPECT_EQ(rules.S(1).MarginTop, 8.0f);
  EXPECT_EQ(rules.S(1).MarginBottom, 8.0f);
  EXPECT_EQ(rules.S(2).MarginBottom, 10.0f);
  EXPECT_EQ(rules.S(3).MarginTop, 0.0f);
  // In 13 px mail text an h2 is 19.5 px.
  TDoc small("<div style=\"font-size:13px\"><h2 k=\"1\">Ihre Vorteile</h2></div>", false);
  EXPECT_FLOAT_EQ(small.S(1).FontSize, 19.5f);
  // The inline shorthand "0 0 4px" sets top 0, sides 0 and bottom 4, and replaces the heading's
  // own margins completely.
  EXPECT_EQ(h.S(7).MarginTop, 0.0f);
  EXPECT_EQ(h.S(7).MarginBottom, 4.0f);
  // Changing only the font size must not remove the heading's margin; the exact value is left open
  // here.
  EXPECT_GT(h.S(8).MarginTop, 0.0f);

  // The attribute has to work bare, in upper case with a value, and on a table. The second element
  // in each document shows that the hiding does not spread to a sibling.
  for (const char *html : {"<div k=\"1\" hidden>x</div><div k=\"2\">v</div>", "<p k=\"1\" HIDDEN=\"hidden\">y</p><div k=\"2\">v</div>",
                           "<table k=\"1\" hidden><tr><td>z</td></tr></table><div k=\"2\">v</div>"}) {
    TDoc d(QString::fromUtf8(html));
    EXPECT_EQ(d.S(1).Display, THtmlDisplayKind::mdHidden) << html;
    EXPECT_NE(d.S(2).Display, THtmlDisplayKind::mdHidden) << html;
  }
  TDoc shown("<style>.show{display:block}</style><div k=\"1\" hidden class=\"show\">w</div>");
  EXPECT_EQ(shown.S(1).Display, THtmlDisplayKind::mdBlock);
}

TEST(CssBaseStyle, FormControls)
{
  TDoc d("<input k=\"1\" type=\"hidden\"><input k=\"2\" size=\"10\"><input k=\"3\" type=\"search\">"
         "<textarea k=\"4\" cols=\"40\" rows=\"3\"></textarea>"
         "<select k=\"5\"><option>a</option><option>abc</option></select>"
         "<select k=\"6\" multiple><option>a</option></select><button k=\"7\">Go</button>"
         "<input k=\"8\" type=\"checkbox\"><input k=\"9\" type=\"date\">",
         false);
  EXPECT_EQ(d.S(1).Display, THtmlDisplayKind::mdHidden);
  // Expected sizes are exact pixel numbers, so a change in the control metrics has to be carried
  // over here. The size attribute narrows a text field: 10 characters give 99.
  EXPECT_EQ(d.S(2).WidthPx, 99.0f);
  EXPECT_EQ(d.S(2).HeightPx, 15.0f);
  EXPECT_EQ(d.S(3).WidthPx, 177.0f);
  EXPECT_EQ(d.S(3).HeightPx, 21.0f);
  // The search field counts its border and padding in its size, so its 21 px height is not
  // comparable with the 15 px content height of the plain text field.
  EXPECT_EQ(d.S(3).BoxSizingKind, THtmlBoxSizingKind::mbxBorderBox);
  EXPECT_EQ(d.S(4).WidthPx, 308.0f);
  // Three rows of 15 px, the height of the single-line field above.
  EXPECT_EQ(d.S(4).HeightPx, 45.0f);
  EXPECT_EQ(d.S(5).WidthPx, 39.0f);
  EXPECT_EQ(d.S(5).HeightPx, 19.0f);
  EXPECT_EQ(d.S(6).HeightPx, 70.0f);
  EXPECT_EQ(d.S(7).Display, THtmlDisplayKind::mdButton);
  EXPECT_EQ(d.S(7).BackgroundColor, 0xFFE9E9EDu);
  EXPECT_EQ(d.S(8).WidthPx, 13.0f);
  // 111.328125 is 111 + 21/64, which a float holds exactly, so an exact comparison works.
  EXPECT_EQ(d.S(9).WidthPx, 111.328125f);
}

TEST(HtmlViewerForms, Helpers)
{
  auto root = BuildHtmlNodeTree(
      "<input k=\"1\" type=\"TEL \"><input k=\"2\" type=\"datetime\"><input k=\"3\" type=\"password\" value=\"abc\">"
      "<input k=\"4\" type=\"password\" placeholder=\"pw\"><select k=\"5\" size=\"0\" multiple></select>"
      "<select k=\"6\" size=\"5000\"></select><select k=\"7\"><option selected disabled>x</option><option>y</option></select>"
      "<select k=\"8\"><optgroup label=\"G\"><option>a</option><option>b</option></optgroup><option>c</option></select>"
      "<select k=\"9\"><option>ab</option><optgroup label=\"cd\"></optgroup><option>xyz</option><option>uvw</option></select>"
      "<button k=\"10\" type=\"reset\"></button><input k=\"11\" type=\"image\" alt=\" \">",
      true);
  // Same search as TDoc::K, repeated because these helpers read the nodes alone and need neither a
  // sheet nor a style map.
  auto K = [&](int k) {
    const THtmlNode *found = nullptr;
    ForEachNodePreorder(root.get(), [&](THtmlNode *n) {
      if (!found && n->Kind == THtmlNodeKind::hnElement && n->Attr(u"k").toInt() == k)
        found = n;
      return !found;
    });
    return found;
  };
  // The type is trimmed and lower-cased before it is looked up, so "TEL " becomes "tel". A type
  // that is not supported, such as "datetime", falls back to "text".
  EXPECT_EQ(HtmlFormInputType(K(1)), "tel");
  EXPECT_EQ(HtmlFormControlKindOf(K(1)), THtmlViewerFormControlKind::hfckText);
  EXPECT_EQ(HtmlFormInputType(K(2)), "text");
  // A password value is shown as one bullet per character, three for "abc". A placeholder is no
  // secret and stays readable, as the next check shows.
  EXPECT_EQ(HtmlFormControlDisplayText(K(3)), QString(3, QChar(0x2022)));
  EXPECT_EQ(HtmlFormControlDisplayText(K(4)), "pw");
  // A size of 0 counts as not given, and a multiple select then shows 4 rows. Large sizes are
  // capped, so 5000 becomes 1000.
  EXPECT_EQ(HtmlSelectVisibleRows(K(5)), 4);
  EXPECT_TRUE(HtmlSelectIsListBox(K(5)));
  EXPECT_EQ(HtmlSelectVisibleRows(K(6)), 1000);
  EXPECT_EQ(HtmlSelectVisibleRows(K(7)), 1);
  EXPECT_FALSE(HtmlSelectIsListBox(K(7)));
  // A disabled option is not shown as the current choice even when it is marked selected; the next
  // usable one takes its place.
  EXPECT_EQ(HtmlFormControlDisplayText(K(7)), "y");
  // Group labels take a row of their own in document order, ahead of the options inside the group.
  EXPECT_EQ(HtmlSelectOptionLabels(K(8)), (QStringList{"G", "a", "b", "c"}));
  // "xyz" and "uvw" are equally long, and the first one found is kept.
  EXPECT_EQ(HtmlSelectLongestOptionLabel(K(9)), "xyz");
  // Buttons without a caption get a default by type. For the image button, an alt text of only
  // blanks counts as no caption.
  EXPECT_EQ(HtmlFormControlDisplayText(K(10)), "Reset");
  EXPECT_EQ(HtmlFormControlDisplayText(K(11)), "Submit");
  // Null is a valid argument for these two helpers and gives the neutral answers: no control, and
  // one row.
  EXPECT_EQ(HtmlFormControlKindOf(nullptr), THtmlViewerFormControlKind::hfckNone);
  EXPECT_EQ(HtmlSelectVisibleRows(nullptr), 1);
}

TEST(CssCascade, OrderImportanceAndSpecificity)
{
  // One precedence step per case, in this order: inline over sheet, important sheet rule over
  // plain inline, important inline over important sheet rule, class over type, later over earlier
  // at equal specificity, important over an id, and two type selectors over one.
  struct TCase {
    const char *Html;
    uint32_t Want;
  } cases[] = {
      {"<style>p { color: red }</style><p k=\"1\" style=\"color: blue\">x</p>", 0xFF0000FF},
      {"<style>p { color: red !important }</style><p k=\"1\" style=\"color: blue\">x</p>", 0xFFFF0000},
      {"<style>p { color: red !important }</style><p k=\"1\" style=\"color: blue !important\">x</p>", 0xFF0000FF},
      {"<style>.a { color: red } p { color: blue }</style><p k=\"1\" class=\"a\">x</p>", 0xFFFF0000},
      {"<style>p { color: red } p { color: blue }</style><p k=\"1\">x</p>", 0xFF0000FF},
      {"<style>#i { color: red } p.a { color: blue !important }</style><p k=\"1\" id=\"i\" class=\"a\">x</p>", 0xFF0000FF},
      {"<style>div p { color: red } p { color: lime }</style><div><p k=\"1\">x</p></div>", 0xFFFF0000},
  };
  for (const auto &c : cases) {
    TDoc d(c.Html);
    EXPECT_EQ(d.S(1).FontColor, c.Want) << c.Html;
  }
  TDoc f("<style>font { font-size: 10px }</style><font k=\"1\" size=\"7\">x</font>");
  // A sheet rule beats the size attribute, which alone would have given 48.
  EXPECT_EQ(f.S(1).FontSize, 10.0f);
  TDoc img("<img k=\"1\" style=\"display:block\"><img k=\"2\" style=\"display:none\"><td k=\"3\" style=\"display:block\">c</td>");
  // An image stays an image when a style asks for a block; the request is kept in ReplacedIsBlock
  // instead. Only display:none really changes its kind.
  EXPECT_EQ(img.S(1).Display, THtmlDisplayKind::mdImage);
  EXPECT_TRUE(img.S(1).ReplacedIsBlock);
  EXPECT_EQ(img.S(2).Display, THtmlDisplayKind::mdHidden);
  // Without a sheet the result is the base style.
  TDoc none("<p k=\"1\" style=\"color: blue\">x</p>", false);
  THtmlResolvedStyle base;
  ResolveHtmlNodeBaseStyle(none.K(1), THtmlResolvedStyle(), base);
  THtmlResolvedStyle viaCascade;
  ResolveHtmlNodeStyle(none.K(1), THtmlResolvedStyle(), nullptr, viaCascade);
  EXPECT_TRUE(base == viaCascade);
}

TEST(CssCascade, CacheSharesEqualCellsAndRestoresLinks)
{
  // Equal sibling cells share one cached style while the same rules match them; a structural
  // rule that tells them apart gives the first its own.
  TDoc d("<style>td:first-child { color: red }</style><table><tr><td k=\"1\">a</td><td k=\"2\">b</td>"
         "<td k=\"9\">c</td></tr></table>"
         "<p><a k=\"3\" href=\"one\">x</a><a k=\"4\" href=\"two\">y</a><span k=\"5\">z</span></p>"
         "<a k=\"6\" href=\"p\"><span k=\"7\">s</span></a><a href=\"q\"><span k=\"8\">s</span></a>");
  EXPECT_EQ(d.S(1).FontColor, 0xFFFF0000u);
  EXPECT_NE(d.S(2).FontColor, 0xFFFF0000u);
  // FindStyle hands out shared pointers, so these two lines compare object identity and not style
  // values: k=2 and k=9 must hold the very same object.
  EXPECT_NE(d.Map.FindStyle(d.K(1)), d.Map.FindStyle(d.K(2)));
  EXPECT_EQ(d.Map.FindStyle(d.K(2)), d.Map.FindStyle(d.K(9)));
  EXPECT_EQ(d.S(3).LinkHref, "one");
  EXPECT_EQ(d.S(4).LinkHref, "two");
  // The two spans have parents that differ only in their link target, which the cache key leaves
  // out (see the last check). A style taken from the cache must therefore get the target of its
  // own parent put back.
  EXPECT_EQ(d.S(7).LinkHref, "p");
  EXPECT_EQ(d.S(8).LinkHref, "q");
  // Without at least one hit, the checks above would pass without ever having tested the cache.
  EXPECT_GT(d.Sheet->ResolvedCacheHits(), 0);
  // Keys: equal for equal inputs, different for a different attribute or parent style.
  const THtmlResolvedStyle parent;
  // The keys agree although :first-child gives the two cells different styles. An equal key alone
  // is thus not enough to share a style; the matching rules have to agree as well.
  EXPECT_EQ(ComputeResolvedStyleCacheKey(d.K(1), parent), ComputeResolvedStyleCacheKey(d.K(2), parent));
  THtmlResolvedStyle other;
  other.FontSize = 17;
  EXPECT_FALSE(ComputeResolvedStyleCacheKey(d.K(1), parent) == ComputeResolvedStyleCacheKey(d.K(1), other));
  other = parent;
  other.LinkHref = "ignored";
  EXPECT_TRUE(ComputeResolvedStyleCacheKey(d.K(1), parent) == ComputeResolvedStyleCacheKey(d.K(1), other));
}

TEST(CssCascade, CacheKeyTakesAttributesAsTheNodeAnswersThem)
{
  // The key reads the key attributes in one pass over the node: names folded, the first of
  // duplicate names, values trimmed, other attributes ignored, exactly as Attr() answers.
  TDoc d("<table><tr><td k=\"1\" ALIGN=\" center \">a</td><td k=\"2\" align=\"center\">b</td>"
         "<td k=\"3\" align=\"left\" align=\"right\">c</td><td k=\"4\" align=\"left\">d</td>"
         "<td k=\"5\" title=\"x\" class=\"a b\">e</td><td k=\"6\" title=\"y\" class=\"a b\">f</td>"
         "<td k=\"7\" class=\"ab\">g</td><td k=\"8\" data-bg=\"u\" valign=\"top\">h</td>"
         "<td k=\"9\" data-bg=\"u\" valign=\"top\" marginheight=\"1\">i</td><th k=\"10\" align=\"center\">j</th><td k=\"11\" align=\"right\">k</td></tr></table>",
         false);
  const THtmlResolvedStyle parent;
  // Equal pairs differ only in name case and blanks (1, 2) or in an ignored attribute (5, 6). The
  // others differ in one thing that counts: the align value, "a b" against "ab", an added
  // marginheight, or td against th. The pair 4, 11 proves that left and right have different keys,
  // which the last two checks build on.
  const struct {
    int A, B;
    bool Equal;
  } cases[] = {{1, 2, true}, {5, 6, true}, {2, 4, false}, {5, 7, false}, {8, 9, false}, {2, 10, false}, {4, 11, false}};
  for (const auto &c : cases) {
    // Stops at a missing cell, since two null nodes could otherwise compare as equal and hide a
    // mistake in the markup.
    ASSERT_TRUE(d.K(c.A) && d.K(c.B)) << c.A << " " << c.B;
    EXPECT_EQ(c.Equal, ComputeResolvedStyleCacheKey(d.K(c.A), parent) == ComputeResolvedStyleCacheKey(d.K(c.B), parent))
        << c.A << " " << c.B;
  }
  // Of a repeated name, the key takes the value the node answers with.
  const int same = d.K(3)->Attr(u"align") == u"left" ? 4 : 11;
  EXPECT_EQ(ComputeResolvedStyleCacheKey(d.K(3), parent), ComputeResolvedStyleCacheKey(d.K(same), parent));
  // 4 + 11 = 15, so 15 - same names the other of the two cells.
  EXPECT_FALSE(ComputeResolvedStyleCacheKey(d.K(3), parent) == ComputeResolvedStyleCacheKey(d.K(15 - same), parent));
}

TEST(CssCascade, CacheKeyTellsLongAndSplitTextsApart)
{
  // Texts longer than the hasher's buffer, a difference in their last character, and the same
  // characters split differently between list entries give different keys; equal styles equal keys.
  TDoc d("<p k=\"1\">x</p>", false);
  THtmlResolvedStyle a, b;
  a.FontFamily = b.FontFamily = QString(700, u'f');
  a.CustomPropertyNames = {"--x"};
  b.CustomPropertyNames = {"--x"};
  a.CustomPropertyValues = {QString(1000, u'v') + u'1'};
  b.CustomPropertyValues = {QString(1000, u'v') + u'1'};
  EXPECT_EQ(ComputeResolvedStyleCacheKey(d.K(1), a), ComputeResolvedStyleCacheKey(d.K(1), b));
  // Same length as before, with only the last of 1001 characters changed.
  b.CustomPropertyValues = {QString(1000, u'v') + u'2'};
  EXPECT_FALSE(ComputeResolvedStyleCacheKey(d.K(1), a) == ComputeResolvedStyleCacheKey(d.K(1), b));
  b = a;
  b.FontFamily = QString(699, u'f') + u'g';
  EXPECT_FALSE(ComputeResolvedStyleCacheKey(d.K(1), a) == ComputeResolvedStyleCacheKey(d.K(1), b));
  a.CustomPropertyNames = {"--ab", "--c"};
  b = a;
  // Joined together, both lists read "--ab--c". Only a key that also takes in where each entry
  // ends can tell them apart.
  b.CustomPropertyNames = {"--a", "b--c"};
  EXPECT_FALSE(ComputeResolvedStyleCacheKey(d.K(1), a) == ComputeResolvedStyleCacheKey(d.K(1), b));
  b = a;
  // 0.0 and -0.0 compare as equal but have different bits, so a key made from the raw bits would
  // break the rule that equal styles have equal keys.
  b.FontSize = -0.0f;
  a.FontSize = 0.0f;
  EXPECT_EQ(ComputeResolvedStyleCacheKey(d.K(1), a), ComputeResolvedStyleCacheKey(d.K(1), b));
  // A null node is accepted too, and its key differs from that of a real element with the same
  // parent style.
  EXPECT_FALSE(ComputeResolvedStyleCacheKey(d.K(1), a) == ComputeResolvedStyleCacheKey(nullptr, a));
}

TEST(CssCascade, PublishedMapAnswersForItsNodes)
{
  TDoc d("<style>p { color: red }</style><p k=\"1\">x</p>");
  TDoc other("<style>p { color: blue }</style><p k=\"1\">x</p>");
  // A parent style and, below, a sheet that would both give a wrong answer: when the published map
  // knows the node, neither may be used.
  THtmlResolvedStyle weird;
  weird.FontSize = 99;
  SetThreadComputedStyleMap(&d.Map);
  THtmlResolvedStyle s;
  ResolveHtmlNodeStyle(d.K(1), weird, other.Sheet.get(), s);
  EXPECT_EQ(s.FontColor, 0xFFFF0000u);
  EXPECT_EQ(s.FontSize, 16.0f);
  // A node from another tree is not found, so the call falls back to the cascade with the
  // arguments it was given.
  ResolveHtmlNodeStyle(other.K(1), THtmlResolvedStyle(), other.Sheet.get(), s);  // not in the map
  EXPECT_EQ(s.FontColor, 0xFF0000FFu);
  // The thread keeps only a pointer to the map, so it has to be withdrawn before the map is
  // destroyed. After that, the same call as above uses its own sheet and turns blue.
  SetThreadComputedStyleMap(nullptr);
  ResolveHtmlNodeStyle(d.K(1), weird, other.Sheet.get(), s);
  EXPECT_EQ(s.FontColor, 0xFF0000FFu);
  EXPECT_FALSE(d.Map.TryGetStyle(nullptr, weird, s));
}

// The map finds a node next to the numbers it answered last on the thread and else in its
// table: every order of questions, and questions to another map in between, get each node's own
// style (each element has a colour of its own, a text its parent's).
TEST(CssCascade, PublishedMapAnswersInAnyOrder)
{
  QString html = "<body>";
  int k = 0;
  for (int i = 0; i < 40; ++i) {
    // Counts up as six hex digits, #000001, #000002 and so on. The order in which the calls within
    // one expression run does not matter, as long as no number repeats. Forty groups of four
    // elements and 14 tables of three make 202 colours.
    auto colour = [&] { return QString(" style=\"color:#%1\"").arg(++k, 6, 16, QChar(u'0')); };
    html += "<div" + colour() + "><p" + colour() + ">a</p><span" + colour() + ">b<b" + colour() + ">c</b></span>";
    html += i % 3 ? "</div>" : "<table" + colour() + "><tr" + colour() + "><td" + colour() + ">d</td></tr></table>";
  }
  TDoc d(html), other("<body><p style=\"color:#abcdef\">x</p><div>y</div></body>");
  std::vector<const THtmlNode *> nodes, others;
  ForEachNodePreorder(d.Root.get(), [&](THtmlNode *n) {
    nodes.push_back(n);
    return true;
  });
  ForEachNodePreorder(other.Root.get(), [&](THtmlNode *n) {
    others.push_back(n);
    return true;
  });
  // Gives 0 for nodes without a known colour, which the loops below then skip. A real colour can
  // never be 0, because the alpha bits are always added. The 7 is the length of "color:#".
  auto expected = [](const THtmlNode *n) -> TAlphaColor {
    const THtmlNode *e = n->Kind == THtmlNodeKind::hnElement ? n : n->Parent;
    const QString style = e ? e->Attr(u"style") : QString();
    return style.startsWith(u"color:#") ? 0xFF000000u | style.mid(7).toUInt(nullptr, 16) : 0;
  };
  std::vector<size_t> order(nodes.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // A fixed seed makes the shuffles the same in every run, so a failure can be repeated.
  uint32_t seed = 7;
  // Pass 0 asks in document order, pass 1 backwards, and passes 2 and 3 in shuffled order. Pass 3
  // also questions the other map between any two questions to this one.
  for (int pass = 0; pass < 4; ++pass) {
    if (pass == 1)
      std::reverse(order.begin(), order.end());
    if (pass >= 2)
      for (size_t i = order.size(); i > 1; --i) {
        // Shuffles from the end, swapping each place with one at or below it. The upper bits are
        // used because the low bits of such a generator repeat after very few steps.
        seed = seed * 1103515245u + 12345u;
        std::swap(order[i - 1], order[(seed >> 16) % i]);
      }
    for (size_t i : order) {
      const THtmlSharedResolvedStyle s = d.Map.FindStyle(nodes[i]);
      ASSERT_TRUE(s) << pass << " " << i;
      if (const TAlphaColor c = expected(nodes[i])) {
        EXPECT_EQ(s->FontColor, c) << pass << " " << i;
      }
      if (pass == 3) {
        const THtmlNode *o = others[i % others.size()];
        ASSERT_TRUE(other.Map.FindStyle(o));
        if (const TAlphaColor c = expected(o)) {
          EXPECT_EQ(other.Map.FindStyle(o)->FontColor, c);
        }
        // A node of the first tree must stay unknown to the other map, even right after the first
        // map has answered for it.
        EXPECT_FALSE(other.Map.FindStyle(nodes[i])) << i;
      }
    }
  }
  // Built again for another tree, the map knows none of the old nodes, also those next to the
  // numbers it answered last.
  d.Map.FindStyle(nodes[5]);
  d.Map.Build(other.Root.get(), THtmlResolvedStyle(), other.Sheet.get());
  EXPECT_FALSE(d.Map.FindStyle(nodes[5]));
  EXPECT_FALSE(d.Map.FindStyle(nodes[6]));
  for (const THtmlNode *o : others) {
    const THtmlSharedResolvedStyle s = d.Map.FindStyle(o);
    ASSERT_TRUE(s);
    if (const TAlphaColor c = expected(o)) {
      EXPECT_EQ(s->FontColor, c);
    }
  }
  // Equal counts show that the rebuild replaced the old entries and did not add to them.
  EXPECT_EQ(d.Map.Count(), other.Map.Count());
}

TEST(CssCascade, TraceLinesOnlyForTracedClasses)
{
  QStringList lines;
  QMutex lock;
  // The sink refers to the local list and mutex, so it must be removed before the test returns.
  // The document is built in between, since the lines are written while its styles are resolved.
  SetMailComponentLogSink([&](const QString &AChannel, const QString &AText) {
    QMutexLocker g(&lock);
    lines << AChannel + ": " + AText;
  });
  TDoc d("<style>.item-title { font-weight: bold } td { color: red !important }</style>"
         "<table><tr><td k=\"1\" class=\"item-title\">a</td><td k=\"2\" class=\"plain\">b</td></tr></table>");
  SetMailComponentLogSink(nullptr);
  // All six lines belong to the first cell; the one with class "plain" writes none.
  ASSERT_EQ(lines.size(), 6);  // start, two rules in each phase, final
  EXPECT_TRUE(lines[0].startsWith("MAILHTML: css-trace start tag=td class=item-title parentClass= inline= candidates=2 "
                                  "viewport=800.00 parentWidth=0.00 parentMax=0.00 rules=2 hasModule=False hasBottom=False"))
      << lines[0].toStdString();
  // The td rule is logged first although it stands second in the sheet: rules are applied from
  // lower to higher specificity. It appears in the normal phase as well, although its only
  // declaration is important.
  EXPECT_EQ(lines[1], "MAILHTML: css-trace match phase=normal tag=td class=item-title selector=td style=color: red !important");
  EXPECT_EQ(lines[5], "MAILHTML: css-trace final tag=td class=item-title font=16.00 line=0.00 bold=True display=5 align=0");
}

TEST(CssCascade, DeepTreeBuildsIterativelyAndSharesStyles)
{
  // Deep enough that one nested call per level would be likely to exhaust the stack, in the parser
  // as well as in the cascade.
  const int depth = 200000;
  QString html = "<style>div { color: red } .x span { color: blue }</style>";
  html.reserve(depth * 12);
  for (int i = 0; i < depth; ++i)
    html += "<div>";
  html += "x";
  TDoc d(html);
  // The root and the text add entries of their own, so the depth is only a lower bound.
  EXPECT_GE(d.Map.Count(), depth);
  // One map entry per node, but only a handful of distinct style objects.
  EXPECT_LT(d.Map.DistinctStyleCount(), 16);
}

TEST(CssCascade, ThreadsParseAndCascadeConcurrently)
{
  // Starts with empty caches, so that the threads fill them while competing with each other.
  ClearStylesheetCache();
  ClearCandidateRuleCache();
  const QString shared = "<style>p { color: red } .a { margin: 3px } td:first-child { padding: 2px }"
                         " @media (max-width: 900px) { .m { font-size: 20px } }</style>"
                         "<p class=\"a m\">x</p><table><tr><td>a</td><td class=\"a\">b</td></tr></table>";
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Odd rounds give all threads the same text, so they meet on the same cached sheet. Even
        // rounds use a text of their own: thread 3 in round 8 gets class t3, colour #100008 and 10
        // + 8 % 7 = 11 px. That makes 8 * 20 = 160 different sheets.
        const QString html = (round % 2) ? shared
                                         : QString("<style>.t%1 { color: #%2 } p { font-size: %3px }</style><p class=\"t%1\">x</p>")
                                               .arg(t)
                                               .arg(100000 + round, 6, 10, QChar('0'))
                                               .arg(10 + round % 7);
        auto root = BuildHtmlNodeTree(html, true);
        auto sheet = ParseHtmlStylesheet(html, 800);
        THtmlComputedStyleMap map;
        map.Build(root.get(), THtmlResolvedStyle(), sheet.get());
        SetThreadComputedStyleMap(&map);
        bool ok = map.Count() > 3;
        ForEachNodePreorder(root.get(), [&](THtmlNode *n) {
          if (n->Kind == THtmlNodeKind::hnElement && n->TagName == "p") {
            THtmlResolvedStyle s;
            ResolveHtmlNodeStyle(n, THtmlResolvedStyle(), sheet.get(), s);
            // In the shared text the paragraph is red and 20 px, because the 800 px viewport
            // satisfies the media rule.
            ok = ok && ((round % 2) ? s.FontColor == 0xFFFF0000u && s.FontSize == 20.0f : s.FontSize == 10 + round % 7);
          }
          return true;
        });
        // The map ends with this round, so the thread must let go of it first.
        SetThreadComputedStyleMap(nullptr);
        if (!ok)
          ++failures;
      }
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(failures.load(), 0);
  // The bound has to hold even after many threads have added sheets at the same time.
  EXPECT_LE(StylesheetCacheCount(), KCssSheetCacheLimit);
}

namespace {

// Every element's style with a fresh sheet of its own, resolved parents first; AReversed visits
// each node's children last to first, so the resolved cache is filled in another order.
std::vector<THtmlResolvedStyle> CssCascadeOrderStyles(const QString &AHtml, bool AReversed, std::vector<int> &AKeys)
{
  auto root = BuildHtmlNodeTree(AHtml, true);
  auto sheet = ParseHtmlStylesheet(AHtml, 800);
  // Numbers the nodes in document order. The two runs work on separate trees, so results can be
  // matched only by this number and not by address.
  QHash<const THtmlNode *, int> order;
  ForEachNodePreorder(root.get(), [&](THtmlNode *n) {
    order.insert(n, int(order.size()));
    return true;
  });
  std::vector<THtmlResolvedStyle> styles(size_t(order.size()));
  AKeys.assign(size_t(order.size()), 0);
  // A node waiting to be resolved, with its own copy of the parent's finished style, since the
  // loop variable holding that style is gone by the time the node is taken up.
  struct TItem {
    const THtmlNode *Node;
    THtmlResolvedStyle Parent;
  };
  std::vector<TItem> stack{{root.get(), THtmlResolvedStyle()}};
  while (!stack.empty()) {
    TItem item = std::move(stack.back());
    stack.pop_back();
    THtmlResolvedStyle s;
    // Only elements go through the rules; text and other nodes take the base style derived from
    // their parent.
    if (item.Node->Kind == THtmlNodeKind::hnElement)
      ResolveHtmlNodeStyle(item.Node, item.Parent, sheet.get(), s);
    else
      ResolveHtmlNodeBaseStyle(item.Node, item.Parent, s);
    const int at = order.value(item.Node);
    styles[size_t(at)] = s;
    AKeys[size_t(at)] = item.Node->Kind == THtmlNodeKind::hnElement ? item.Node->Attr(u"k").toInt() : 0;
    std::vector<const THtmlNode *> kids(item.Node->Children.begin(), item.Node->Children.end());
    // The stack returns the last entry first. Children a, b, c are therefore pushed as c, b, a to
    // be visited forwards, and pushed as they stand for the reversed run.
    if (!AReversed)
      std::reverse(kids.begin(), kids.end());
    for (const THtmlNode *c : kids)
      stack.push_back({c, s});
  }
  return styles;
}

} // namespace

TEST(CssCascade, ResolvedCacheAnswersDoNotDependOnOrder)
{
  // Equal cache keys, different facts outside them: a descendant rule, a structural rule, a link
  // holding a block or only text, lists nested under items without markers, an item's type under
  // an ordered list styled like an unordered one.
  const QString html =
      "<style>.x p { color: #ff0000 } td:first-child { padding: 7px } li.n { list-style: none }"
      " ol.d { list-style-type: disc }</style>"
      "<div class=\"x\"><p k=\"1\">in</p></div><div><p k=\"2\">out</p></div>"
      "<table><tr><td k=\"3\">a</td><td k=\"4\">b</td><td k=\"5\">c</td></tr></table>"
      "<a k=\"6\" href=\"u\"><div>block</div></a><a k=\"7\" href=\"u\">text</a>"
      "<ul><li class=\"n\"><ul k=\"8\"><li class=\"n\"><ul k=\"9\"><li>x</li></ul></li></ul></li></ul>"
      "<ul><li class=\"n\"><ul k=\"10\"><li>y</li></ul></li></ul>"
      "<ol class=\"d\"><li k=\"11\" type=\"a\">p</li></ol><ul><li k=\"12\" type=\"a\">q</li></ul>";
  std::vector<int> keysA, keysB;
  const auto forward = CssCascadeOrderStyles(html, false, keysA);
  const auto backward = CssCascadeOrderStyles(html, true, keysB);
  // Both runs must have numbered the same nodes before their styles can be compared place by
  // place.
  ASSERT_EQ(forward.size(), backward.size());
  ASSERT_EQ(keysA, keysB);
  std::map<int, THtmlResolvedStyle> byKey;
  for (size_t i = 0; i < forward.size(); ++i) {
    EXPECT_TRUE(forward[i] == backward[i]) << "node " << i << " k=" << keysA[i];
    if (keysA[i])
      byKey[keysA[i]] = forward[i];
  }
  // Guards the lookups below, because operator[] on a missing number would quietly create a
  // default style.
  ASSERT_EQ(byKey.size(), 12u);
  EXPECT_EQ(byKey[1].FontColor, 0xFFFF0000u);
  EXPECT_NE(byKey[2].FontColor, 0xFFFF0000u);
  EXPECT_EQ(byKey[3].PaddingLeft, 7.0f);
  EXPECT_NE(byKey[4].PaddingLeft, 7.0f);
  // The second and third cell match the same rules, so their complete styles must agree, whichever
  // was resolved first.
  EXPECT_TRUE(byKey[4] == byKey[5]);
  EXPECT_EQ(byKey[6].Display, THtmlDisplayKind::mdBlock);
  EXPECT_NE(byKey[7].Display, THtmlDisplayKind::mdBlock);
  EXPECT_TRUE(byKey[7].Underline);
  // The depth counts even where the items in between have no marker: k=8 and k=10 are second-level
  // lists and get circles, k=9 is on the third level and gets a square.
  EXPECT_EQ(byKey[8].ListStyleType, THtmlListStyleType::mlstCircle);
  EXPECT_EQ(byKey[9].ListStyleType, THtmlListStyleType::mlstSquare);
  EXPECT_EQ(byKey[10].ListStyleType, THtmlListStyleType::mlstCircle);
  // Both parent lists end up with disc, so only the parent's tag separates the items: type "a"
  // counts under the ordered list and is ignored under the unordered one.
  EXPECT_EQ(byKey[11].ListStyleType, THtmlListStyleType::mlstLowerAlpha);
  EXPECT_EQ(byKey[12].ListStyleType, THtmlListStyleType::mlstDisc);
}
