// Images, links, lists and paste: every refusal leaves the document as it was (same ToHtml,
// same Revision); the few False results that keep an earlier change are listed apart.
#include "edit_test_util.h"

#include "html/dom/kivHtml.EditorImages.h"
#include "html/dom/kivHtml.EditorLists.h"

#include <functional>
#include <limits>

using namespace kivHtml;
using namespace kivHtmlEditTest;

namespace {

struct TRefusal3 {
  const char *Name;
  std::function<bool(THtmlDomDocument &)> Command;
};

} // namespace

TEST(HtmlEditRefusals3, LeaveDocumentAndRevisionUnchanged)
{
  const char *const doc = "<p>ab<a href=\"http://a/\">ln</a><img src=\"i.png\"></p><ul><li>one</li><li>two</li>"
                          "<li>three</li></ul><ol start=\"3\"><li>n1</li></ol><span>loose</span>"
                          "<picture><source srcset=\"x.webp\"></picture>";
  const TRefusal3 cases[] = {
      {"image query on text", [](THtmlDomDocument &d) {
         QString s, a;
         int w, h;
         bool we, he;
         return d.QueryImageById(TextId(d, "ab"), s, a, w, h, we, he);
       }},
      {"image properties on a picture without img",
       [](THtmlDomDocument &d) { return d.SetImagePropertiesById(ElementId(d, "picture"), "x", 0, 0, false); }},
      {"layout with a NaN offset", [](THtmlDomDocument &d) {
         THtmlEditorObjectLayout l;
         l.OffsetY = std::numeric_limits<float>::quiet_NaN();
         return d.SetImageObjectLayoutById(ElementId(d, "img"), l);
       }},
      {"image into loose text", [](THtmlDomDocument &d) {
         THtmlNode *c;
         int o;
         return d.InsertImageById(TextId(d, "loose"), 1, "a.png", "", 0, 0, c, o);
       }},
      {"link with a script target", [](THtmlDomDocument &d) {
         THtmlNode *s, *e;
         int so, eo;
         return d.SetLinkById(TextId(d, "ab"), 0, TextId(d, "ab"), 2, "javascript:x", "", false, s, so, e, eo);
       }},
      {"link over plain and linked text", [](THtmlDomDocument &d) {
         THtmlNode *s, *e;
         int so, eo;
         return d.SetLinkById(TextId(d, "ab"), 0, TextId(d, "ln"), 2, "http://b/", "", false, s, so, e, eo);
       }},
      {"unlink where no link is", [](THtmlDomDocument &d) {
         THtmlNode *s, *e;
         int so, eo;
         return d.RemoveLinkById(TextId(d, "ab"), 0, TextId(d, "ab"), 1, s, so, e, eo);
       }},
      {"list toggle over loose text",
       [](THtmlDomDocument &d) { return d.ToggleListById(TextId(d, "two"), 0, TextId(d, "loose"), 1, helkBullet); }},
      {"list style mixed",
       [](THtmlDomDocument &d) { return d.SetListStyleById(TextId(d, "one"), 0, TextId(d, "one"), 1, helsMixed); }},
      {"list style automatic on a paragraph",
       [](THtmlDomDocument &d) { return d.SetListStyleById(TextId(d, "ab"), 0, TextId(d, "ab"), 1, helsAutomatic); }},
      {"start on a bullet list",
       [](THtmlDomDocument &d) { return d.SetOrderedListStartById(TextId(d, "one"), 0, TextId(d, "one"), 1, 2); }},
      {"start unchanged",
       [](THtmlDomDocument &d) { return d.SetOrderedListStartById(TextId(d, "n1"), 0, TextId(d, "n1"), 1, 3); }},
      {"paste of comments only", [](THtmlDomDocument &d) {
         THtmlNode *c;
         int o;
         return d.ReplaceEditorRangeWithHtmlFragmentById(TextId(d, "ab"), 1, TextId(d, "ab"), 1, "<!--x--> ", c, o);
       }},
      {"paste at a foreign id", [](THtmlDomDocument &d) {
         THtmlNode *c;
         int o;
         return d.ReplaceEditorRangeWithHtmlFragmentById(1u << 30, 0, 1u << 30, 0, "<b>x</b>", c, o);
       }},
  };
  for (const TRefusal3 &c : cases) {
    auto d = Doc(doc);
    TSnapshot snap(*d);
    EXPECT_FALSE(c.Command(*d)) << c.Name;
    EXPECT_TRUE(snap.Unchanged()) << c.Name;
  }
}

// False results that keep what an earlier step changed: the caller compares Revision.
TEST(HtmlEditRefusals3, FalseAfterAChangeIsSeenThroughRevision)
{
  {  // a placeholder made at an image caret stays when the block paste then finds no block
    auto d = Doc("<span>a<img src=\"i.png\"></span>");
    const uint64_t rev = d->Revision();
    THtmlNode *c = nullptr;
    int o = -1;
    const uint64_t id = ElementId(*d, "img");
    EXPECT_FALSE(d->ReplaceEditorRangeWithHtmlFragmentById(id, 1, id, 1, "<p>x</p>", c, o));
    EXPECT_EQ(d->ToHtml(), "<span>a<img src=\"i.png\">" + PH + "</span>");
    EXPECT_GT(d->Revision(), rev);
    EXPECT_EQ(c, nullptr);
  }
  {  // a selection deleted before the block paste finds no block
    auto d = Doc("<span>loose</span>");
    const uint64_t rev = d->Revision();
    THtmlNode *c = nullptr;
    int o = -1;
    const uint64_t id = TextId(*d, "loose");
    EXPECT_FALSE(d->ReplaceEditorRangeWithHtmlFragmentById(id, 1, id, 4, "<p>x</p>", c, o));
    EXPECT_EQ(d->ToHtml(), "<span>le</span>");
    EXPECT_GT(d->Revision(), rev);
  }
  {  // a list style that converts the list and then writes nothing more still reports the toggle
    auto d = Doc("<ul><li style=\"list-style-type:decimal\">x</li></ul>");
    const uint64_t rev = d->Revision();
    EXPECT_TRUE(d->SetListStyleById(TextId(*d, "x"), 0, TextId(*d, "x"), 1, helsDecimal));
    EXPECT_EQ(d->ToHtml(), "<ol><li style=\"list-style-type:decimal\">x</li></ol>");
    EXPECT_EQ(d->Revision(), rev + 1);  // marked once, by the toggle
  }
}
