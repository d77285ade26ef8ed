// Real builder markup for the section, card and wrapper probes: MJML and Inky (Foundation for
// Emails) sources compiled at test time, with a table of what the probes answer on named
// elements of the output (read off the rules once, reviewed).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <functional>
#include <vector>

#include "html/layout/kivHtml.LayoutCards.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutWrappers.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// An empty result means that the tools were not found, and the test skips on it. Both packages are
// asked for together, since the one test below compiles with both builders.
QString WrappersPeerNodeDir()
{
  // The environment variable is read at run time and listed ahead of the two paths that are built
  // into the test binary.
  return kivLayoutTest::LayoutPeerToolsDir({qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)}, {"mjml", "inky"});
}

// Takes all sources of one builder in a single call. The test indexes the result by source, so the
// outputs have to come back in the order of the inputs.
QStringList WrappersPeerCompile(const QString &ANodeDir, const char *AMode, const QStringList &ASources)
{
  return kivLayoutTest::LayoutPeerCompileBuilders((QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/template_builders.mjs")), ANodeDir,
                                                  AMode, ASources);
}

// A compiled document with its walker state; elements are picked by a predicate.
struct TWrappersPeerDoc {
  // Doc must be declared before State. The state keeps a plain pointer to the stylesheet that Doc
  // owns, and members are destroyed in reverse order, so the pointer does not outlive its target.
  kivLayoutTest::TViewDoc Doc;
  THtmlLayoutBuildState State;
  explicit TWrappersPeerDoc(const QString &AHtml) : Doc(AHtml, 600) { State.Stylesheet = Doc.Sheet.get(); }
  // Returns the matches in document order, parents before their children. An Index of 0 in the
  // table below therefore means the first match from the top, and the outer one where matches are
  // nested.
  std::vector<THtmlNode *> All(const std::function<bool(const THtmlNode *)> &AMatch) const
  {
    std::vector<THtmlNode *> out;
    ForEachNodePreorder(Doc.Root.get(), [&](THtmlNode *n) {
      // The element check comes first, so the predicates can read tag names and attributes without
      // handling text nodes.
      if (n->Kind == THtmlNodeKind::hnElement && AMatch(n))
        out.push_back(n);
      return true;
    });
    return out;
  }
};

bool WrappersPeerTag(const THtmlNode *ANode, QStringView ATag) { return SameTextAscii(ANode->TagName, ATag); }
// This looks for a fragment and not for a whole class name: "wrapper" is also found in
// "wrapper-inner". Picks that need one of the two must check the tag as well or use the longer
// name.
bool WrappersPeerClass(const THtmlNode *ANode, const char *AFragment)
{
  return ANode->Attr(u"class").contains(QLatin1String(AFragment));
}
// The attribute is compared as raw text, so a fragment must match the builder's spelling,
// including the missing space after the colon. The resolved style plays no part in picking an
// element.
bool WrappersPeerStyle(const THtmlNode *ANode, const char *AFragment)
{
  return ANode->Attr(u"style").contains(QLatin1String(AFragment));
}

const QString WrappersPeerMjmlBody = QStringLiteral("<mjml><mj-body width=\"600px\">%1</mj-body></mjml>");

} // namespace

// The sources are compiled once, then each row parses one output, picks an element by predicate
// and index and puts one probe to it. The expected values belong to the builders' markup, so a
// change in that output can fail a row although the probes are unchanged.
TEST(LayoutWrappersPeers, MjmlAndInkyMarkupAsTheSectionAndWrapperProbesSeeIt)
{
  const QString nodeDir = WrappersPeerNodeDir();
  // Missing tools are reported as a skip and not as a failure, so the test program can run on a
  // machine without them.
  if (nodeDir.isEmpty())
    GTEST_SKIP() << "mjml or inky missing (scripts/install-deps installs them)";
  // The order matters, because the rows refer to these by number: 0 hero, 1 social icons, 2
  // footer, 3 button, 4 image.
  const QStringList mjml = WrappersPeerCompile(
      nodeDir, "mjml",
      {WrappersPeerMjmlBody.arg(
           "<mj-hero mode=\"fixed-height\" height=\"300px\" background-width=\"600px\" background-height=\"300px\" "
           "background-url=\"https://example.test/hero.jpg\" background-color=\"#2a3448\" padding=\"40px 0\">"
           "<mj-text color=\"#ffffff\" font-size=\"28px\" align=\"center\">Sommerangebote</mj-text>"
           "<mj-button href=\"https://example.test/\">Jetzt ansehen</mj-button></mj-hero>"),
       WrappersPeerMjmlBody.arg(
           "<mj-section><mj-column><mj-social css-class=\"socialshare-icons\"><mj-social-element name=\"facebook\" "
           "href=\"https://example.test/f\"></mj-social-element><mj-social-element name=\"twitter\" "
           "href=\"https://example.test/t\"></mj-social-element><mj-social-element name=\"linkedin\" "
           "href=\"https://example.test/l\"></mj-social-element></mj-social></mj-column></mj-section>"),
       WrappersPeerMjmlBody.arg("<mj-section background-color=\"#eeeeee\"><mj-column><mj-text font-size=\"10px\">Impressum - "
                                "Newsletter abbestellen (unsubscribe)</mj-text></mj-column></mj-section>"),
       WrappersPeerMjmlBody.arg("<mj-section><mj-column><mj-button href=\"https://example.test/\">Bestellen</mj-button>"
                                "</mj-column></mj-section>"),
       WrappersPeerMjmlBody.arg("<mj-section><mj-column><mj-image src=\"https://example.test/c.png\" alt=\"Bild\" "
                                "width=\"300px\"></mj-image></mj-column></mj-section>")});
  // Numbered for the rows in the same way: 0 centred button, 1 image with caption, 2 wrapper, 3
  // callout.
  const QStringList inky = WrappersPeerCompile(
      nodeDir, "inky",
      {"<center><button href=\"https://example.test/\">Los</button></center>",
       "<container><row><columns small=\"12\" large=\"12\"><center><img src=\"https://example.test/a.png\" width=\"200\">"
       "<p class=\"text-center\">Kurzer Text</p></center></columns></row></container>",
       "<wrapper class=\"header\" bgcolor=\"#8a8a8a\"><container><row><columns><p>Kopf</p></columns></row></container></wrapper>",
       "<container><callout class=\"primary\"><p>Ein Hinweis im Kasten.</p></callout></container>"});
  // The table below binds references to elements of both lists, so a short result, as from a
  // failed compile, has to end the test before it is built.
  ASSERT_EQ(mjml.size(), 5);
  ASSERT_EQ(inky.size(), 4);

  using TPick = std::function<bool(const THtmlNode *)>;
  using TProbe = std::function<bool(const THtmlNode *, TWrappersPeerDoc &)>;
  // The builder puts the hero image into the background attribute of a cell, which singles that
  // cell out.
  const TPick heroCell = [](const THtmlNode *n) { return WrappersPeerTag(n, u"td") && !n->Attr(u"background").isEmpty(); };
  const TPick socialCell = [](const THtmlNode *n) { return WrappersPeerClass(n, "socialshare-icons"); };
  const TPick socialIcon = [](const THtmlNode *n) { return WrappersPeerStyle(n, "display:inline-table"); };
  // Serves two documents: in the footer mail it finds the cell around the text, in the button mail
  // the cell around the button's table.
  const TPick textCell = [](const THtmlNode *n) { return WrappersPeerTag(n, u"td") && WrappersPeerStyle(n, "padding:10px 25px"); };
  // The fragment is also contained in "max-width:100%", so the tag check and the index take part
  // in choosing the right table.
  const TPick sectionTable = [](const THtmlNode *n) { return WrappersPeerTag(n, u"table") && WrappersPeerStyle(n, "width:100%"); };
  const TPick buttonTable = [](const THtmlNode *n) { return WrappersPeerStyle(n, "border-collapse:separate"); };
  const TPick imageTable = [](const THtmlNode *n) { return WrappersPeerStyle(n, "border-collapse:collapse"); };
  const TPick inkyButton = [](const THtmlNode *n) { return WrappersPeerTag(n, u"table") && WrappersPeerClass(n, "button"); };
  const TPick inkyCentre = [](const THtmlNode *n) { return WrappersPeerTag(n, u"center"); };
  const TPick inkyContainer = [](const THtmlNode *n) { return WrappersPeerClass(n, "container"); };
  // The tag check keeps out the inner cell, whose class wrapper-inner contains the same fragment
  // and which has its own pick below.
  const TPick inkyWrapper = [](const THtmlNode *n) { return WrappersPeerTag(n, u"table") && WrappersPeerClass(n, "wrapper"); };
  const TPick inkyWrapperCell = [](const THtmlNode *n) { return WrappersPeerClass(n, "wrapper-inner"); };
  const TPick inkyCallout = [](const THtmlNode *n) { return WrappersPeerTag(n, u"table") && WrappersPeerClass(n, "callout"); };

  // Hero and footer compare one classification with different kinds. An element gets a single
  // kind, so it cannot pass both probes.
  const TProbe hero = [](const THtmlNode *n, TWrappersPeerDoc &d) {
    return ClassifySectionKind(n, d.Doc.StyleOf(n), &d.State) == THtmlLayoutSectionKind::mlsHero;
  };
  const TProbe footer = [](const THtmlNode *n, TWrappersPeerDoc &d) {
    return ClassifySectionKind(n, d.Doc.StyleOf(n), &d.State) == THtmlLayoutSectionKind::mlsFooter;
  };
  const TProbe promoted = [](const THtmlNode *n, TWrappersPeerDoc &d) { return IsPromotedContainerSource(n, &d.State); };
  const TProbe strip = [](const THtmlNode *n, TWrappersPeerDoc &d) { return IsIconLinkStrip(n, &d.State); };
  const TProbe bare = [](const THtmlNode *n, TWrappersPeerDoc &d) { return IsBareTableWrapperCell(n, &d.State); };
  const TProbe button = [](const THtmlNode *n, TWrappersPeerDoc &d) { return IsCenteredButtonTable(n, &d.State); };
  const TProbe imageCell = [](const THtmlNode *n, TWrappersPeerDoc &d) { return IsSingleImageCellTable(n, &d.State); };
  const TProbe caption = [](const THtmlNode *n, TWrappersPeerDoc &d) { return IsImageWithCaption(n, &d.State); };
  const TProbe layoutWrapper = [](const THtmlNode *n, TWrappersPeerDoc &d) {
    return IsLayoutWrapperTable(n, d.Doc.StyleOf(n), &d.State);
  };
  // The match alone is of interest here. The cell and the merged style are required outputs that
  // are dropped; the wrapper tests of the other test file check their contents.
  const TProbe collapsible = [](const THtmlNode *n, TWrappersPeerDoc &d) {
    const THtmlNode *cell = nullptr;
    THtmlResolvedStyle merged;
    return MatchCollapsibleSingleCellTable(n, d.Doc.StyleOf(n), cell, merged, &d.State);
  };
  const TProbe compact = [](const THtmlNode *n, TWrappersPeerDoc &d) { return HasCompactMultiColumnTable(n, &d.State); };
  const TProbe oneCellWrapper = [](const THtmlNode *n, TWrappersPeerDoc &d) {
    const THtmlNode *cell = nullptr;
    THtmlResolvedStyle cellStyle;
    return MatchSingleCellWrapperTable(n, d.Doc.StyleOf(n), cell, cellStyle, &d.State);
  };

  struct TCase {
    const char *What;
    // A reference into the lists above, which stay alive and unchanged until the rows have run.
    const QString &Html;
    TPick Pick;
    int Index; // among the picked elements
    TProbe Probe;
    bool Expected;
  };
  // Several rows put different probes to the same element, because the answers must fit together:
  // the hero cell is a hero and promoted, yet not a bare cell. The negative rows matter as much,
  // since they keep a probe from claiming markup that another one handles.
  const TCase cases[] = {
      {"mjml hero: a hero section", mjml[0], heroCell, 0, hero, true},
      {"mjml hero: promoted", mjml[0], heroCell, 0, promoted, true},
      {"mjml hero: its background makes it no bare cell", mjml[0], heroCell, 0, bare, false},
      {"mjml social: the icons' cell is an icon strip", mjml[1], socialCell, 0, strip, true},
      {"mjml social: one icon's table is none", mjml[1], socialIcon, 0, strip, false},
      {"mjml social: the icons' cell is no footer by its words", mjml[1], socialCell, 0, footer, false},
      {"mjml footer: the text cell is a footer", mjml[2], textCell, 0, footer, true},
      {"mjml footer: the coloured section table is a layout wrapper", mjml[2], sectionTable, 0, layoutWrapper, true},
      {"mjml footer: its padded cell keeps the section table", mjml[2], sectionTable, 0, collapsible, false},
      // The button's table carries no centre value: the cell around it centres it.
      {"mjml button: the button table", mjml[3], buttonTable, 0, button, false},
      {"mjml button: the cell around it is a bare wrapper", mjml[3], textCell, 0, bare, true},
      {"mjml image: a single-image cell table", mjml[4], imageTable, 0, imageCell, true},
      // Sized and media, but neither the table nor its cell is centred (the cell outside is).
      {"mjml image: the image table does not collapse", mjml[4], imageTable, 0, collapsible, false},
      {"mjml image: the section table does not collapse", mjml[4], sectionTable, 0, collapsible, false},
      // Inky's button table counts the rows of its inner table: two rows are no one-link button.
      {"inky button: the centred button table", inky[0], inkyButton, 0, button, false},
      {"inky button: the centre is promoted", inky[0], inkyCentre, 0, promoted, true},
      {"inky image: the container holds an image with a caption", inky[1], inkyContainer, 0, caption, true},
      // Inky's row holds the column and an empty expander cell: a compact two-column table, which
      // keeps the container from matching as a one-cell wrapper.
      {"inky image: the row inside is a compact multi-column table", inky[1], inkyContainer, 0, compact, true},
      {"inky image: the container is no one-cell wrapper", inky[1], inkyContainer, 0, oneCellWrapper, false},
      {"inky image: the container does not collapse (not full width, holds tables)", inky[1], inkyContainer, 0, collapsible,
       false},
      {"inky wrapper: the wrapper table does not collapse", inky[2], inkyWrapper, 0, collapsible, false},
      {"inky wrapper: its inner cell is a bare wrapper", inky[2], inkyWrapperCell, 0, bare, true},
      {"inky callout: promoted", inky[3], inkyCallout, 0, promoted, true},
      {"inky callout: two cells are no one-cell wrapper", inky[3], inkyCallout, 0, oneCellWrapper, false},
  };
  for (const TCase &c : cases) {
    // Parsed anew for each row, also where two rows share a source, so that the memo of one probe
    // cannot influence the next and the order of the rows does not matter.
    TWrappersPeerDoc d(c.Html);
    const std::vector<THtmlNode *> picked = d.All(c.Pick);
    // Guards the index below. If the predicate finds too few elements, the test ends with the name
    // of the row instead of reading past the vector.
    ASSERT_GT(int(picked.size()), c.Index) << c.What;
    EXPECT_EQ(c.Probe(picked[size_t(c.Index)], d), c.Expected) << c.What;
  }
}
