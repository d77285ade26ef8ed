// Every refused command leaves the document as it was: the same ToHtml and the same Revision,
// and the caret outputs cleared.
#include "edit_test_util.h"

#include <functional>

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

struct TRefusalOut {
  THtmlNode *Node = reinterpret_cast<THtmlNode *>(1);  // must come back cleared
  THtmlNode *Node2 = reinterpret_cast<THtmlNode *>(1);
  int Offset = -7, Offset2 = -7;
  bool Changed = true;
};

struct TRefusal {
  const char *Name;
  const char *Html;
  std::function<bool(THtmlDomDocument &, TRefusalOut &)> Command;
  bool ClearsCaret;
};

} // namespace

TEST(HtmlEditRefusals, LeaveDocumentAndRevisionUnchanged)
{
  const char *const doc = "<h2>head</h2><p>ab<b>cd</b></p><ul><li>one</li><li>two</li></ul>"
                          "<table><tr><td>c1</td><td rowspan=\"2\">c2</td></tr><tr><td>c3</td></tr></table>"
                          "<table><tr><td>h1</td><td>h2</td></tr><tr><td>h3</td></tr></table>"
                          "<div><img src=\"a.png\"></div>";
  const TRefusal cases[] = {
      {"bold on already bold", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ApplyInlineFormatById(TextId(d, "cd"), 0, TextId(d, "cd"), 2, heifBold, true, o.Node, o.Offset,
                                        o.Node2, o.Offset2);
       },
       true},
      {"bold off where none", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ApplyInlineFormatById(TextId(d, "ab"), 0, TextId(d, "ab"), 2, heifBold, false, o.Node, o.Offset,
                                        o.Node2, o.Offset2);
       },
       true},
      {"empty character style", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ApplyCharacterStyleById(TextId(d, "ab"), 0, TextId(d, "ab"), 2, THtmlEditorCharacterStyle(), o.Node,
                                          o.Offset, o.Node2, o.Offset2);
       },
       true},
      {"format on an element position", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ApplyInlineFormatById(ElementId(d, "p"), 0, TextId(d, "ab"), 2, heifItalic, true, true, o.Node,
                                        o.Offset, o.Node2, o.Offset2);
       },
       true},
      {"alignment on an unknown id", doc,
       [](THtmlDomDocument &d, TRefusalOut &) { return d.ApplyParagraphAlignmentById(1u << 30, 0, 1u << 30, 0, hepaRight); },
       false},
      {"line height out of range", doc,
       [](THtmlDomDocument &d, TRefusalOut &) {
         return d.ApplyParagraphLineHeightById(TextId(d, "ab"), 0, TextId(d, "ab"), 1, 4.01f);
       },
       false},
      {"indent with an unreadable margin", "<p style=\"margin-left:calc(1px)\">x</p>",
       [](THtmlDomDocument &d, TRefusalOut &) { return d.AdjustParagraphIndentById(TextId(d, "x"), 0, TextId(d, "x"), 1, 10); },
       false},
      {"heading on a list item", doc,
       [](THtmlDomDocument &d, TRefusalOut &) {
         return d.ApplyParagraphStyleById(TextId(d, "one"), 0, TextId(d, "one"), 1, hepsHeading1);
       },
       false},
      {"replace nothing with nothing", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ReplaceEditorRangeById(TextId(d, "ab"), 1, TextId(d, "ab"), 1, "", o.Node, o.Offset);
       },
       true},
      {"replace from text into a cell", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ReplaceEditorRangeById(TextId(d, "ab"), 1, TextId(d, "c1"), 1, "", o.Node, o.Offset);
       },
       true},
      {"replace across two tables", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ReplaceEditorRangeById(TextId(d, "c3"), 1, TextId(d, "h1"), 1, "x", o.Node, o.Offset);
       },
       true},
      {"object offsets out of range", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ReplaceObjectRangeById(ElementId(d, "img"), -1, 1, "", o.Node, o.Offset);
       },
       true},
      {"object replaced by nothing at a caret", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.ReplaceObjectRangeById(ElementId(d, "img"), 1, 1, "", o.Node, o.Offset);
       },
       true},
      {"row insertion in a ragged table", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) { return d.InsertTableRowById(TextId(d, "h1"), true, o.Node, o.Offset); },
       true},
      {"row deletion outside a table", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) { return d.DeleteTableRowById(TextId(d, "ab"), o.Node, o.Offset); },
       true},
      {"merge across tables", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.MergeTableCellsById(TextId(d, "c1"), TextId(d, "h1"), o.Node, o.Offset);
       },
       true},
      {"merge of one cell", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.MergeTableCellsById(TextId(d, "c1"), ElementId(d, "td"), o.Node, o.Offset);
       },
       true},
      {"split of a single cell", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) { return d.SplitTableCellById(TextId(d, "c1"), o.Node, o.Offset); },
       true},
      {"column width below the minimum", doc,
       [](THtmlDomDocument &d, TRefusalOut &) { return d.SetTableColumnWidthById(TextId(d, "c1"), 0); },
       false},
      {"column deletion in a one-column table", "<table><tr><td>x</td></tr></table>",
       [](THtmlDomDocument &d, TRefusalOut &o) { return d.DeleteTableColumnById(TextId(d, "x"), o.Node, o.Offset); },
       true},
      {"column insertion at 1000 columns", "<table><tr><td colspan=\"1000\">x</td></tr></table>",
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.InsertTableColumnById(TextId(d, "x"), false, o.Node, o.Offset);
       },
       true},
      {"tab in a list item", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) { return d.InsertDefaultTabById(TextId(d, "one"), 0, o.Node, o.Offset); },
       true},
      {"tab on a first list item", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.HandleStructuralTabById(TextId(d, "one"), 0, false, o.Node, o.Offset, o.Changed);
       },
       true},
      {"shift tab on a top-level item", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.HandleStructuralTabById(TextId(d, "two"), 0, true, o.Node, o.Offset, o.Changed);
       },
       true},
      {"structural tab with an offset past the text", doc,
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.HandleStructuralTabById(TextId(d, "c1"), 3, false, o.Node, o.Offset, o.Changed);
       },
       true},
      {"shift tab in the first cell", "<table><tr><td rowspan=\"2\">x</td></tr><tr></tr></table>",
       [](THtmlDomDocument &d, TRefusalOut &o) {
         return d.HandleStructuralTabById(TextId(d, "x"), 0, true, o.Node, o.Offset, o.Changed);
       },
       true},
  };
  for (const TRefusal &c : cases) {
    auto d = Doc(c.Html);
    TSnapshot snap(*d);
    TRefusalOut out;
    EXPECT_FALSE(c.Command(*d, out)) << c.Name;
    EXPECT_TRUE(snap.Unchanged()) << c.Name;
    if (c.ClearsCaret) {
      EXPECT_EQ(out.Node, nullptr) << c.Name;
      EXPECT_EQ(out.Offset, 0) << c.Name;
    }
  }
}
