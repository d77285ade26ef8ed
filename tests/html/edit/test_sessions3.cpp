// Editing scripts of images, links, lists and paste: each step's ToHtml is checked against
// html5lib (python3-html5lib), which must build the same element tree as ours; the final HTML of
// each script is fixed, and Chromium draws every script's before and after for the lead.
#include "edit_test_util.h"

#include <QRegularExpression>

#include <functional>
#include <vector>

#include "html/dom/kivHtml.EditorImages.h"
#include "html/dom/kivHtml.EditorLists.h"
#include "html/dom/kivHtml.Parser.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

// Carries the caret and range end from one step to the next, so a step can work on the nodes that
// the step before it returned. The pointers are borrowed from the document's tree, so a state must
// not be reused with another document; each script starts with a fresh one.
struct TSessions3State {
  THtmlNode *Caret = nullptr, *End = nullptr;
  int Offset = 0, EndOffset = 0;
};
using TSessions3Step = std::function<bool(THtmlDomDocument &, TSessions3State &)>;

// One editing script. Its steps run in order on a single document, and each looks up its text or
// element in the tree as the earlier steps left it, so reordering them can break the lookups.
struct TSessions3 {
  const char *Name;
  QString Html;
  // A step returns false when its command refuses, and the tests stop there, since later steps
  // would work on the wrong tree.
  std::vector<TSessions3Step> Steps;
  QString Expected;  // object ids written as GUID
};

QString Sessions3Normalized(const QString &AHtml)
{
  // Object ids are masked so that the expected HTML need not name them. The pattern takes
  // lower-case hex digits; an upper-case id would stay in place and fail the comparison.
  static const QRegularExpression guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  QString s = AHtml;
  return s.replace(guid, "GUID");
}

bool Sessions3Layout(THtmlDomDocument &ADoc, THtmlEditorTextWrap AWrap)
{
  THtmlEditorObjectLayout l;
  const uint64_t img = ElementId(ADoc, "img");
  // The layout is read first and then changed in two fields, so the rest is written back as it
  // was. That is why the expected HTML still has the inline anchor and the other three distances
  // at 0.
  if (!ADoc.QueryImageObjectLayoutById(img, l))
    return false;
  l.Wrap = AWrap;
  l.DistanceRight = 8;
  return ADoc.SetImageObjectLayoutById(img, l);
}

// Builds the scripts anew for each caller. The step lambdas capture nothing, so every test can
// replay them on its own documents.
std::vector<TSessions3> Sessions3()
{
  std::vector<TSessions3> s;
  // The two offsets add up: x is 10 - 2.5 = 7.5 and y is 5 + 0 = 5. Both show in the data
  // attributes and again as margins in the style.
  s.push_back({"image into a placeholder, square-left, two offsets, properties",
               "<p>Before " + PH + " after</p>",
               {[](THtmlDomDocument &d, TSessions3State &t) {
                  // The image goes in at offset 0 of the placeholder's no-break space, so it ends
                  // up in front of the placeholder, which stays.
                  return d.InsertImageById(TextId(d, "\u00a0"), 0, "https://example.org/logo.png", "Logo", 120, 40,
                                           t.Caret, t.Offset);
                },
                [](THtmlDomDocument &d, TSessions3State &) { return Sessions3Layout(d, hetwSquareLeft); },
                [](THtmlDomDocument &d, TSessions3State &) { return d.OffsetImageById(ElementId(d, "img"), 10, 5); },
                [](THtmlDomDocument &d, TSessions3State &) { return d.OffsetImageById(ElementId(d, "img"), -2.5f, 0); },
                [](THtmlDomDocument &d, TSessions3State &) {
                  // With 0, 0 here the expected HTML has no width or height, although the
                  // insertion passed 120 and 40.
                  return d.SetImagePropertiesById(ElementId(d, "img"), "New logo", 0, 0, false);
                }},
               "<p>Before <img src=\"https://example.org/logo.png\" alt=\"New logo\" data-kiv-object-id=\"GUID\" "
               "data-kiv-object-anchor=\"inline\" data-kiv-object-wrap=\"square-left\" data-kiv-object-x=\"7.5\" "
               "data-kiv-object-y=\"5\" data-kiv-object-distance-left=\"0\" data-kiv-object-distance-top=\"0\" "
               "data-kiv-object-distance-right=\"8\" data-kiv-object-distance-bottom=\"0\" data-kiv-object-z=\"0\" "
               "style=\"float:left;margin-left:7.5px;margin-top:5px;margin-right:8px\">" + PH + " after</p>"});
  // The range runs from offset 6 of the first text to offset 3 of the second, so the linked parts
  // are "para" and "sec". The last step must bring back the starting HTML.
  s.push_back({"link over two paragraphs, title, removed",
               "<p>first para</p><p>second para</p>",
               {[](THtmlDomDocument &d, TSessions3State &t) {
                  return d.SetLinkById(TextId(d, "first para"), 6, TextId(d, "second para"), 3, "https://example.org/a",
                                       "", false, t.Caret, t.Offset, t.End, t.EndOffset);
                },
                [](THtmlDomDocument &d, TSessions3State &t) {
                  // The linked text no longer matches the original strings, so the nodes come from
                  // the state. Their ids are read before the call, which then overwrites the same
                  // state fields.
                  return d.SetLinkById(t.Caret->NodeId, 0, t.End->NodeId, t.EndOffset, "https://example.org/a",
                                       "A title", true, t.Caret, t.Offset, t.End, t.EndOffset);
                },
                [](THtmlDomDocument &d, TSessions3State &t) {
                  // The range starts and ends one character into the linked parts, yet no link is
                  // left in the result: a link that is touched goes as a whole.
                  return d.RemoveLinkById(t.Caret->NodeId, 1, t.End->NodeId, 1, t.Caret, t.Offset, t.End,
                                          t.EndOffset);
                }},
               "<p>first para</p><p>second para</p>"});
  s.push_back({"two paragraphs pasted inside a list item",
               "<ul><li>first</li><li>second item</li></ul>",
               {[](THtmlDomDocument &d, TSessions3State &t) {
                  const uint64_t id = TextId(d, "second item");
                  // Start and end are the same point after "second", so nothing is replaced. Each
                  // pasted paragraph becomes an item of its own; the style survives and the
                  // onclick does not. The rest, " item", now begins an item, where a plain space
                  // would collapse, hence the no-break space.
                  return d.ReplaceEditorRangeWithHtmlFragmentById(
                      id, 6, id, 6, "<p>pasted one</p>\n<p style=\"color:red\" onclick=\"x()\">pasted <b>two</b></p>",
                      t.Caret, t.Offset);
                }},
               "<ul><li>first</li><li>second</li><li>pasted one</li><li style=\"color:red\">pasted <b>two</b></li>"
               "<li>\u00a0item</li></ul>"});
  // The heading and the paragraph must come back as h2 and p, so the list has to remember which
  // tag each item had. The nested div and the line breaks between the blocks must survive the
  // round trip too.
  s.push_back({"paragraphs to a list, a style, and back",
               "<h2>Head</h2>\n<p>Para</p>\n<div><div>Inner</div></div>",
               {[](THtmlDomDocument &d, TSessions3State &) {
                  return d.ToggleListById(TextId(d, "Head"), 0, TextId(d, "Para"), 1, helkBullet);
                },
                [](THtmlDomDocument &d, TSessions3State &) {
                  return d.SetListStyleById(TextId(d, "Head"), 0, TextId(d, "Para"), 1, helsSquare);
                },
                [](THtmlDomDocument &d, TSessions3State &) {
                  return d.SetListStyleById(TextId(d, "Head"), 0, TextId(d, "Para"), 1, helsAutomatic);
                },
                [](THtmlDomDocument &d, TSessions3State &) {
                  // The same call as in the first step: toggling a kind that the items already
                  // have takes them out of the list.
                  return d.ToggleListById(TextId(d, "Head"), 0, TextId(d, "Para"), 1, helkBullet);
                }},
               "<h2>Head</h2>\n<p>Para</p>\n<div><div>Inner</div></div>"});
  // Start 5 numbers the items 5, 6 and 7, which is where value="7" on the last one comes from.
  s.push_back({"numbered list split at start 5, the middle item bulleted",
               "<ol start=\"5\"><li>five</li><li>six</li><li>seven</li></ol>",
               {[](THtmlDomDocument &d, TSessions3State &) {
                  // The collapsed range picks out one item. It leaves the list, which splits in
                  // two around it, and the next step turns it into a bulleted list of its own.
                  return d.ToggleListById(TextId(d, "six"), 0, TextId(d, "six"), 0, helkNumbered);
                },
                [](THtmlDomDocument &d, TSessions3State &) {
                  return d.ToggleListById(TextId(d, "six"), 0, TextId(d, "six"), 0, helkBullet);
                },
                [](THtmlDomDocument &d, TSessions3State &) {
                  return d.SetOrderedListStartById(TextId(d, "seven"), 0, TextId(d, "seven"), 0, 10);
                }},
               "<ol start=\"5\"><li>five</li></ol><ul><li data-kiv-editor-list-source-tag=\"p\">six</li></ul>"
               "<ol start=\"10\"><li value=\"7\">seven</li></ol>"});
  return s;
}

} // namespace

TEST(HtmlEditSessions3, ScriptsWriteTheExpectedHtml)
{
  for (const TSessions3 &s : Sessions3()) {
    auto d = Doc(s.Html);
    TSessions3State state;
    for (size_t i = 0; i < s.Steps.size(); ++i)
      ASSERT_TRUE(s.Steps[i](*d, state)) << s.Name << " step " << i;
    EXPECT_EQ(Sessions3Normalized(d->ToHtml()), s.Expected) << s.Name;
    ExpectIdsSound(*d);
    // Parsing our own output again must give the tree we hold; a command could otherwise leave a
    // structure that its HTML does not reproduce.
    EXPECT_EQ(HtmlEditSessionDump(BuildHtmlNodeTree(d->ToHtml(), true).get()), HtmlEditSessionDump(d->Root()))
        << s.Name;
  }
}

TEST(HtmlEditPeerSessions3, AgreeWithHtml5lib)
{
  // QProcess::execute also returns a non-zero value when the program cannot be started, so a
  // missing interpreter skips the test as well.
  if (QProcess::execute("/usr/bin/python3", {"-c", "import html5lib"}) != 0)
    GTEST_SKIP() << "python3-html5lib is not installed (scripts/install-deps installs it)";
  // The three lists run in parallel: one index stands for one step in all of them, so they must be
  // appended to together.
  QStringList html, ours, labels;
  for (const TSessions3 &s : Sessions3()) {
    auto d = Doc(s.Html);
    TSessions3State state;
    for (size_t i = 0; i < s.Steps.size(); ++i) {
      ASSERT_TRUE(s.Steps[i](*d, state)) << s.Name << " step " << i;
      html << d->ToHtml();
      ours << HtmlEditSessionDump(d->Root());
      labels << QString("%1, step %2").arg(s.Name).arg(i);
    }
  }
  HtmlEditExpectHtml5libAgrees(html, ours, labels);
}

// test-artefacts/html-edit/sessions3.png: images, links, lists and paste before and after.
TEST(HtmlEditPeerSessions3, Picture)
{
  const QString nodeDir = HtmlEditPuppeteerDir();
  if (nodeDir.isEmpty() || !QFile::exists("/usr/bin/chromium-headless-shell"))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  // The image is drawn from a data URL so the picture needs no network; every step gets a row.
  const QString logo = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='60' height='30'%3E"
                       "%3Crect width='60' height='30' fill='%23c33'/%3E%3C/svg%3E";
  QString page = HtmlEditSessionsPageHead();
  for (const TSessions3 &s : Sessions3()) {
    auto d = Doc(s.Html);
    TSessions3State state;
    QString before = s.Html;
    for (size_t i = 0; i < s.Steps.size(); ++i) {
      ASSERT_TRUE(s.Steps[i](*d, state)) << s.Name;
      QString after = d->ToHtml();
      after.replace("https://example.org/logo.png", logo);
      // The two HTML strings go in through one arg call on purpose. The data URL contains "%3C"
      // and "%23", and a second chained arg would take the "%3" in the inserted text for a place
      // marker.
      page += QString("<div class=\"s\"><div><h4>%1, step %2 (before)</h4>%3</div><div><h4>after</h4>%4</div></div>")
                  .arg(QString(s.Name).toHtmlEscaped())
                  .arg(i + 1)
                  .arg(before, after);
      // This step's result, with the logo already swapped for the data URL, becomes the left side
      // of the next row.
      before = after;
    }
  }
  HtmlEditSessionsPicture(nodeDir, page, "sessions3.png");
}
