// Real builder markup for the button, cell-run and cell predicates: small MJML and Inky
// (Foundation for Emails) sources compiled at test time, and a table naming elements of the
// output with what each routine answers there. The answers were read off the rules once for the
// markup the pinned builders emit and reviewed; the notes say which rule decides.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutButtonCells.h"
#include "html/layout/kivHtml.LayoutButtons.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

QString ButtonsPeerNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir(
      {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)},
      {"mjml", "inky"});
}

// The ANth element (0-based, document order) with the tag whose attribute contains the text.
THtmlNode *ButtonsPeerFind(const kivLayoutTest::TViewDoc &ADoc, const char *ATag, const char *AAttr, const char *AText,
                           int AIndex = 0)
{
  THtmlNode *found = nullptr;
  int seen = 0;
  ForEachNodePreorder(ADoc.Root.get(), [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, QString::fromLatin1(ATag)) &&
        n->Attr(QString::fromLatin1(AAttr)).contains(QLatin1String(AText)) && seen++ == AIndex)
      found = n;
    return !found;
  });
  return found;
}

// The nearest ancestor with the tag.
THtmlNode *ButtonsPeerUp(THtmlNode *ANode, const char *ATag)
{
  for (THtmlNode *n = ANode ? ANode->Parent : nullptr; n; n = n->Parent)
    if (n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, QString::fromLatin1(ATag)))
      return n;
  return nullptr;
}

QString ButtonsPeerVisible(QString AText)
{
  AText.replace(QLatin1String("\r\n"), QLatin1String("<CRLF>"));
  AText.replace(QChar(0x2028), QLatin1String("<LS>"));
  AText.replace(QChar(0x2029), QLatin1String("<PS>"));
  AText.replace(QChar(0x00A0), QLatin1String("<NBSP>"));
  AText.replace(QChar(0x200A), QLatin1String("<HAIR>"));
  return AText;
}

enum class TButtonsPeerAsk { Button, ButtonOnly, BuilderColumn, CellRuns, CellImage };

// One answer as text: "Buy now|https://...|auto" or "none"; "true"/"false"; the trimmed cell
// runs' plain text; the cell image's source.
QString ButtonsPeerAnswer(const kivLayoutTest::TViewDoc &ADoc, THtmlNode *ANode, TButtonsPeerAsk AAsk)
{
  THtmlLayoutBuildState state;
  state.Stylesheet = ADoc.Sheet.get();
  state.AvailableWidth = 600;
  const THtmlResolvedStyle style = ADoc.StyleOf(ANode);
  switch (AAsk) {
  case TButtonsPeerAsk::Button: {
    THtmlButtonInfo b;
    if (!ExtractButton(ANode, ADoc.StyleOf(ANode->Parent), b, state))
      return QStringLiteral("none");
    return b.Label + u'|' + b.Href + (b.AutoWidth ? QStringLiteral("|auto") : QStringLiteral("|sized"));
  }
  case TButtonsPeerAsk::ButtonOnly: {
    THtmlSpacerLineHeights spacers;
    return IsButtonOnlyCell(ANode, style, spacers, state) ? QStringLiteral("true") : QStringLiteral("false");
  }
  case TButtonsPeerAsk::BuilderColumn:
    return IsBuilderTemplateColumn(ANode, &state) ? QStringLiteral("true") : QStringLiteral("false");
  case TButtonsPeerAsk::CellRuns: {
    THtmlLayoutRuns runs;
    for (int i = 0; i < ANode->Children.Count(); ++i)
      CollectCellInlineRuns(ANode->Children[i], style, runs, false, state);
    TrimRunsEdgeWhitespace(runs);
    return ButtonsPeerVisible(RunsPlainText(runs));
  }
  case TButtonsPeerAsk::CellImage: {
    THtmlCellImage image;
    FindCellImage(ANode, ADoc.StyleOf(ANode->Parent), image, state);
    return image.Source;
  }
  }
  return QString();
}

} // namespace

TEST(LayoutButtonsPeer, MjmlAndInkyExpectations)
{
  const QString nodeDir = ButtonsPeerNodeDir();
  if (nodeDir.isEmpty())
    GTEST_SKIP() << "mjml or inky missing (scripts/install-deps installs them)";
  const QString script = (QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/template_builders.mjs"));
  const QStringList mjml = kivLayoutTest::LayoutPeerCompileBuilders(
      script, nodeDir, "mjml",
      {QStringLiteral(
          "<mjml><mj-body width=\"600px\"><mj-section><mj-column>"
          "<mj-button href=\"https://shop.example/buy\">Buy now</mj-button>"
          "<mj-button href=\"https://shop.example/wide\" width=\"300px\">Wide</mj-button>"
          "<mj-spacer height=\"30px\" />"
          "<mj-image src=\"https://img.example/banner.png\" width=\"300px\" />"
          "<mj-text>Hello there</mj-text>"
          "<mj-social><mj-social-element name=\"facebook\" href=\"https://fb.example/\">Facebook</mj-social-element>"
          "</mj-social></mj-column></mj-section></mj-body></mjml>")});
  // Inky's own classes carry no style; the Foundation rules a mail ships with give the button its
  // surface.
  const QStringList inky = kivLayoutTest::LayoutPeerCompileBuilders(
      script, nodeDir, "inky",
      {QStringLiteral("<style>table.button table td { background: #2199e8; border: 2px solid #2199e8; } "
                      "table.button table a { color: #fefefe; padding: 8px 16px; }</style>"
                      "<container><row><columns small=\"12\" large=\"6\"><button href=\"https://inky.example/go\">Go</button>"
                      "</columns><columns small=\"12\" large=\"6\"><spacer size=\"16\"></spacer><p>Text</p></columns></row>"
                      "</container>")});
  ASSERT_EQ(mjml.size(), 1);
  ASSERT_EQ(inky.size(), 1);
  const kivLayoutTest::TViewDoc m(mjml[0], 600);
  const kivLayoutTest::TViewDoc k(inky[0], 600);

  using TFind = std::function<THtmlNode *()>;
  const TFind buyLink = [&] { return ButtonsPeerFind(m, "a", "href", "shop.example/buy"); };
  const TFind buyColumnCell = [&] { return ButtonsPeerUp(ButtonsPeerUp(buyLink(), "table"), "td"); };
  const TFind wideLink = [&] { return ButtonsPeerFind(m, "a", "href", "shop.example/wide"); };
  const TFind spacerCell = [&] { return ButtonsPeerUp(ButtonsPeerFind(m, "div", "style", "height:30px"), "td"); };
  const TFind imageColumnCell = [&] {
    return ButtonsPeerUp(ButtonsPeerUp(ButtonsPeerFind(m, "img", "src", "banner.png"), "table"), "td");
  };
  const TFind textCell = [&] { return ButtonsPeerFind(m, "td", "align", "left"); };
  const TFind socialTextLink = [&] { return ButtonsPeerFind(m, "a", "style", "line-height:22px"); };
  const TFind socialCell = [&] { return ButtonsPeerUp(ButtonsPeerFind(m, "table", "style", "inline-table"), "td"); };
  const TFind column = [&] { return ButtonsPeerFind(m, "div", "class", "mj-column-per-100"); };
  const TFind sectionCell = [&] { return ButtonsPeerUp(column(), "td"); };
  const TFind inkyButton = [&] { return ButtonsPeerFind(k, "table", "class", "button"); };
  const TFind inkyButtonCell = [&] { return ButtonsPeerUp(ButtonsPeerFind(k, "a", "href", "inky.example"), "td"); };
  const TFind inkyButtonOuterCell = [&] { return ButtonsPeerUp(inkyButton(), "th"); };
  const TFind inkyColumn = [&] { return ButtonsPeerFind(k, "th", "class", "columns"); };
  const TFind inkySpacerCell = [&] { return ButtonsPeerFind(k, "td", "height", "16"); };
  const TFind inkySecondColumnCell = [&] { return ButtonsPeerUp(ButtonsPeerFind(k, "table", "class", "spacer"), "th"); };

  struct TRow {
    const char *Name;
    const kivLayoutTest::TViewDoc *Doc;
    TFind Node;
    TButtonsPeerAsk Ask;
    const char *Answer;
  };
  using A = TButtonsPeerAsk;
  const TRow rows[] = {
      // mj-button: a painted inline-block link in a coloured, rounded presentation cell. The
      // button table has no width: the button sizes to its label.
      {"mj-button link", &m, buyLink, A::Button, "Buy now|https://shop.example/buy|auto"},
      {"mj-button column cell", &m, buyColumnCell, A::Button, "Buy now|https://shop.example/buy|auto"},
      {"mj-button column cell is button-only", &m, buyColumnCell, A::ButtonOnly, "true"},
      // The button table is a small text-only table: the cell keeps its text inline.
      {"mj-button column cell runs", &m, buyColumnCell, A::CellRuns, "Buy now"},
      {"mj-button column cell image", &m, buyColumnCell, A::CellImage, ""},
      // mj-button with a width: the link declares its own width (the table's less the padding),
      // so the button keeps a width.
      {"mj-button with width", &m, wideLink, A::Button, "Wide|https://shop.example/wide|sized"},
      // mj-spacer: a div of one hair space; no link, no builder class.
      {"mj-spacer cell runs", &m, spacerCell, A::CellRuns, "<HAIR>"},
      {"mj-spacer cell is no button", &m, spacerCell, A::ButtonOnly, "false"},
      // mj-image: a single-cell image table; its image is the cell image, not a run.
      {"mj-image cell image", &m, imageColumnCell, A::CellImage, "https://img.example/banner.png"},
      {"mj-image cell runs", &m, imageColumnCell, A::CellRuns, ""},
      {"mj-image cell button", &m, imageColumnCell, A::Button, "none"},
      // mj-text: a div of text ends with a break that the trim removes.
      {"mj-text cell runs", &m, textCell, A::CellRuns, "Hello there"},
      // mj-social: plain links, an icon table nested in the strip table (not a small button table).
      {"mj-social text link", &m, socialTextLink, A::Button, "none"},
      {"mj-social cell", &m, socialCell, A::Button, "none"},
      {"mj-social cell runs", &m, socialCell, A::CellRuns, ""},
      {"mj-social cell is no button", &m, socialCell, A::ButtonOnly, "false"},
      // mj-column: the column class marks a builder column, and every cell holding it.
      {"mj-column", &m, column, A::BuilderColumn, "true"},
      {"mj-section cell", &m, sectionCell, A::BuilderColumn, "true"},
      {"mj-button cell is no column", &m, buyColumnCell, A::BuilderColumn, "false"},
      {"mj-section cell is no button", &m, sectionCell, A::ButtonOnly, "false"},
      // Inky button: table.button > td > table > td > a. The padded link is displayed as a button;
      // its small inner table has no width.
      {"inky button table", &k, inkyButton, A::Button, "Go|https://inky.example/go|auto"},
      {"inky button cell is button-only", &k, inkyButtonCell, A::ButtonOnly, "true"},
      {"inky column cell: two tables, one link", &k, inkyButtonOuterCell, A::ButtonOnly, "false"},
      {"inky button cell runs", &k, inkyButtonCell, A::CellRuns, "Go"},
      // Inky columns carry no builder column class of the list.
      {"inky columns", &k, inkyColumn, A::BuilderColumn, "false"},
      // Inky spacer: one no-break space in a sized cell; the spacer table is not collected and
      // the paragraph after it ends with a paragraph break (its bottom margin).
      {"inky spacer cell runs", &k, inkySpacerCell, A::CellRuns, "<NBSP>"},
      {"inky second column runs", &k, inkySecondColumnCell, A::CellRuns, "Text<PS>"},
  };
  for (const TRow &r : rows) {
    THtmlNode *node = r.Node();
    ASSERT_NE(node, nullptr) << r.Name;
    EXPECT_EQ(ButtonsPeerAnswer(*r.Doc, node, r.Ask), QString::fromUtf8(r.Answer)) << r.Name;
  }
}
