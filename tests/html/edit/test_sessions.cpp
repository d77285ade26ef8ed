// Scripted editing sessions: each step's ToHtml is checked against html5lib (python3-html5lib),
// a standard HTML5 parser, which must build the same element tree as ours, so what the editor
// writes means the same to a recipient's mail program. The final HTML of each session is fixed.
#include "edit_test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>
#include <vector>

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.Parser.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {


// What one step leaves for the next: the caret and the formatted range.
struct TSessionState {
  THtmlNode *Caret = nullptr, *End = nullptr;
  int Offset = 0, EndOffset = 0;
  bool Changed = false;
};
using TStep = std::function<bool(THtmlDomDocument &, TSessionState &)>;

struct TSession {
  const char *Name;
  const char *Html;
  std::vector<TStep> Steps;
  QString Expected;
};

std::vector<TSession> HtmlEditSessions()
{
  std::vector<TSession> sessions;
  sessions.push_back(
      {"bold across a b boundary",
       "<p>ab<b>cd</b>ef</p>",
       {[](THtmlDomDocument &d, TSessionState &t) {
         return d.ApplyInlineFormatById(TextId(d, "ab"), 1, TextId(d, "ef"), 1, heifBold, true, t.Caret, t.Offset, t.End, t.EndOffset);
       }},
       "<p>a<span style=\"font-weight:bold\">b</span><b><span style=\"font-weight:bold\">cd</span></b><span "
       "style=\"font-weight:bold\">e</span>f</p>"});
  sessions.push_back({"heading to paragraph style",
                      "<h1 class=\"t\">Title</h1><p>body</p>",
                      {[](THtmlDomDocument &d, TSessionState &) {
                         return d.ApplyParagraphStyleById(TextId(d, "Title"), 0, TextId(d, "Title"), 5, hepsNormal);
                       },
                       [](THtmlDomDocument &d, TSessionState &) {
                         return d.ApplyParagraphAlignmentById(TextId(d, "Title"), 0, TextId(d, "body"), 1,
                                                              hepaRight);
                       }},
                      "<p class=\"t\" style=\"text-align:right\">Title</p><p style=\"text-align:right\">body</p>"});
  sessions.push_back({"selection from a p in one div into a p of the next div deleted",
                      "<div><p>first</p></div><div><p>second</p></div><p>after</p>",
                      {[](THtmlDomDocument &d, TSessionState &t) {
                        return d.ReplaceEditorRangeById(TextId(d, "first"), 2, TextId(d, "second"), 3, "", t.Caret, t.Offset);
                      }},
                      "<div><p>fiond</p></div><p>after</p>"});
  sessions.push_back({"row inserted under a rowspan 2 cell",
                      "<table><tr><td rowspan=\"2\">a</td><td>b</td></tr><tr><td>c</td></tr></table>",
                      {[](THtmlDomDocument &d, TSessionState &t) { return d.InsertTableRowById(TextId(d, "a"), false, t.Caret, t.Offset); },
                       [](THtmlDomDocument &d, TSessionState &t) {
                         // The caret went into the new row's first cell; typing over "c" below it.
                         return IsCaretPlaceholder(t.Caret->Parent) && t.Caret->Parent->Parent->Parent ==
                                                                            Element(d, "tr", 2) &&
                                d.ReplaceEditorRangeById(TextId(d, "c"), 0, TextId(d, "c"), 1, "new", t.Caret,
                                                         t.Offset);
                       }},
                      "<table><tbody><tr><td rowspan=\"2\">a</td><td>b</td></tr><tr><td>new</td></tr><tr><td>" + PH +
                          "</td><td>" + PH + "</td></tr></tbody></table>"});
  sessions.push_back(
      {"merge then split",
       "<table><tr><td>A</td><td>B</td></tr><tr><td>C</td><td>D</td></tr></table>",
       {[](THtmlDomDocument &d, TSessionState &t) { return d.MergeTableCellsById(TextId(d, "A"), TextId(d, "B"), t.Caret, t.Offset); },
        [](THtmlDomDocument &d, TSessionState &t) { return d.SplitTableCellById(TextId(d, "A"), t.Caret, t.Offset); }},
       "<table><tbody><tr><td>A<br>B</td><td>" + PH + "</td></tr><tr><td>C</td><td>D</td></tr></tbody></table>"});
  sessions.push_back({"Tab in the last cell",
                      "<table><tr><td>a</td><td>b</td></tr></table>",
                      {[](THtmlDomDocument &d, TSessionState &t) {
                         return d.HandleStructuralTabById(TextId(d, "b"), 1, false, t.Caret, t.Offset, t.Changed);
                       },
                       [](THtmlDomDocument &d, TSessionState &t) {
                         return d.HandleStructuralTabById(TextId(d, "\u00a0"), 0, false, t.Caret, t.Offset, t.Changed);
                       }},
                      "<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>" + PH + "</td><td>" + PH +
                          "</td></tr></tbody></table>"});
  sessions.push_back({"tab, indent and column width",
                      "<p>x y</p><ul><li>one</li><li>two</li></ul><table><tr><td>c</td></tr></table>",
                      {[](THtmlDomDocument &d, TSessionState &t) { return d.InsertDefaultTabById(TextId(d, "x y"), 1, t.Caret, t.Offset); },
                       [](THtmlDomDocument &d, TSessionState &t) {
                         return d.HandleStructuralTabById(TextId(d, "two"), 0, false, t.Caret, t.Offset, t.Changed);
                       },
                       [](THtmlDomDocument &d, TSessionState &) { return d.SetTableColumnWidthById(TextId(d, "c"), 80); },
                       [](THtmlDomDocument &d, TSessionState &) {
                         return d.ApplyParagraphLineHeightById(TextId(d, "c"), 0, TextId(d, "c"), 1, 2);
                       }},
                      "<p>x<span data-kiv-editor-tab=\"1\" data-kiv-tab-interval-px=\"48\" style=\"white-space:pre;"
                      "tab-size:4;-moz-tab-size:4;mso-tab-count:1\">\t</span> y</p><ul><li>one<ul><li>two</li></ul>"
                      "</li></ul><table><colgroup><col style=\"width:80px\"></colgroup><tbody><tr style=\"height:auto;"
                      "min-height:0\"><td style=\"line-height:2;padding-top:0;padding-bottom:0\">c</td></tr></tbody>"
                      "</table>"});
  return sessions;
}

} // namespace

TEST(HtmlEditSessions, FinalHtml)
{
  for (const TSession &s : HtmlEditSessions()) {
    auto d = Doc(s.Html);
    TSessionState state;
    for (size_t i = 0; i < s.Steps.size(); ++i)
      ASSERT_TRUE(s.Steps[i](*d, state)) << s.Name << " step " << i;
    EXPECT_EQ(d->ToHtml(), s.Expected) << s.Name;
    ExpectIdsSound(*d);
    // What was written reads back as the same tree.
    EXPECT_EQ(HtmlEditSessionDump(BuildHtmlNodeTree(d->ToHtml(), true).get()), HtmlEditSessionDump(d->Root()))
        << s.Name;
  }
}

TEST(HtmlEditPeer, SessionsAgreeWithHtml5lib)
{
  if (QProcess::execute("/usr/bin/python3", {"-c", "import html5lib"}) != 0)
    GTEST_SKIP() << "python3-html5lib is not installed (scripts/install-deps installs it)";
  QStringList html, ours, labels;
  for (const TSession &s : HtmlEditSessions()) {
    auto d = Doc(s.Html);
    TSessionState state;
    for (size_t i = 0; i < s.Steps.size(); ++i) {
      ASSERT_TRUE(s.Steps[i](*d, state)) << s.Name << " step " << i;
      html << d->ToHtml();
      ours << HtmlEditSessionDump(d->Root());
      labels << QString("%1, step %2").arg(s.Name).arg(i);
    }
  }
  HtmlEditExpectHtml5libAgrees(html, ours, labels);
}

// A picture of every session, before and after, as Chromium shows the written HTML: the lead
// looks at it in test-artefacts/html-edit/sessions.png.
TEST(HtmlEditPeer, SessionsPicture)
{
  const QString nodeDir = HtmlEditPuppeteerDir();
  if (nodeDir.isEmpty() || !QFile::exists("/usr/bin/chromium-headless-shell"))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  QString page = HtmlEditSessionsPageHead();
  for (const TSession &s : HtmlEditSessions()) {
    auto d = Doc(s.Html);
    TSessionState state;
    for (const TStep &step : s.Steps)
      ASSERT_TRUE(step(*d, state)) << s.Name;
    page += QString("<div class=\"s\"><div><h4>%1 (before)</h4>%2</div><div><h4>after</h4>%3</div></div>")
                .arg(QString(s.Name).toHtmlEscaped(), QString(s.Html), d->ToHtml());
  }
  HtmlEditSessionsPicture(nodeDir, page, "sessions.png");
}
