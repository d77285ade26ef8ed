// Pasting fragments whose blocks sit inside inline elements (a span around a div, bold around two
// paragraphs, a link around a list): every text must land in a block, none may be lost, the
// inline formatting must reach the text inside the blocks, and the written HTML must read back as
// the same tree (a paragraph holding a block is closed by the next parse, which leaves text
// directly under the body).
#include "richedit_test_util.h"

#include "html/dom/kivHtml.EditorPaste.h"

#include <QStringList>

using namespace kivRichEditTest;
using namespace kivRichEditor;

namespace {

bool IsTextHolder(const THtmlNode *AElement)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return false;
  for (QStringView t : kivHtml::KivPasteBlockTags)
    if (AElement->TagName.compare(t, Qt::CaseInsensitive) == 0)
      return true;
  return AElement->TagName.compare(u"td", Qt::CaseInsensitive) == 0 ||
         AElement->TagName.compare(u"th", Qt::CaseInsensitive) == 0 ||
         AElement->TagName.compare(u"caption", Qt::CaseInsensitive) == 0;
}

bool HasAncestor(const THtmlNode *ANode, const QString &ATag, const QString &AAttribute = QString())
{
  for (const THtmlNode *n = ANode->Parent; n; n = n->Parent)
    if (n->Kind == THtmlNodeKind::hnElement && n->TagName.compare(ATag, Qt::CaseInsensitive) == 0 &&
        (AAttribute.isEmpty() || n->Attributes.IndexOfName(AAttribute) >= 0))
      return true;
  return false;
}

// Non-blank texts outside every block, joined; empty when every text sits in one.
QString StrayTexts(THtmlNode *ARoot)
{
  QStringList stray;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (n->Kind != THtmlNodeKind::hnText || n->Text.trimmed().isEmpty())
      return true;
    bool held = false;
    for (const THtmlNode *a = n->Parent; a && !held; a = a->Parent)
      held = IsTextHolder(a);
    if (!held)
      stray << n->Text;
    return true;
  });
  return stray.join(u'|');
}

// Every text of the tree joined, white space dropped.
QString AllText(THtmlNode *ARoot)
{
  QString out;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      for (QChar c : n->Text)
        if (!c.isSpace())
          out += c;
    return true;
  });
  return out;
}

// The text node holding exactly ANeedle (trimmed).
THtmlNode *ExactText(THtmlNode *ARoot, const QString &ANeedle)
{
  THtmlNode *found = nullptr;
  kivHtml::ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (!found && n->Kind == THtmlNodeKind::hnText && n->Text.trimmed() == ANeedle)
      found = n;
    return !found;
  });
  return found;
}

} // namespace

TEST(RichEditPasteBlocks, BlocksInsideInlineElementsLandInBlocks)
{
  struct TCase {
    const char *Name;
    const char *Document;
    const char *Fragment;
    const char *Texts;                      // the fragment's texts in order, white space dropped
    std::vector<std::pair<const char *, const char *>> Formats;  // text, tag it must sit inside
    const char *Attribute = "";             // an attribute the format element keeps
  };
  const char *const para = "<p>Vorher Mitte Nachher</p>";
  const char *const item = "<ul><li>Vorher Mitte Nachher</li></ul>";
  const TCase cases[] = {
      {"span around div", para, "<span><div>x1</div></span>", "x1", {}},
      {"bold around two paragraphs", para, "<b><p>a1</p><p>b1</p></b>", "a1b1", {{"a1", "b"}, {"b1", "b"}}},
      {"link around a list", para, "<a href=\"https://x.example/\"><ul><li>l1</li><li>l2</li></ul></a>", "l1l2",
       {{"l1", "a"}, {"l2", "a"}}, "href"},
      {"italic around a table", para, "<i><table><tr><td>t1</td><td>t2</td></tr></table></i>", "t1t2",
       {{"t1", "i"}, {"t2", "i"}}},
      {"nested inline around blocks and text", para, "<b><i><p>n1</p>zwischen<div>n2</div></i></b>", "n1zwischenn2",
       {{"n1", "b"}, {"n1", "i"}, {"zwischen", "b"}, {"zwischen", "i"}, {"n2", "b"}, {"n2", "i"}}},
      {"text around a block in a span", para, "<span style=\"color:red\">vor<div>d1</div>nach</span>", "vord1nach",
       {{"vor", "span"}, {"d1", "span"}, {"nach", "span"}}, "style"},
      {"rule inside underline", para, "<u>u1<hr>u2</u>", "u1u2", {{"u1", "u"}, {"u2", "u"}}},
      {"block after plain text", para, "frei<span><p>s1</p></span>", "freis1", {{"s1", "span"}}},
      {"details inside emphasis", para, "<em><details>e1</details></em>", "e1", {{"e1", "em"}}},
      {"bold paragraphs into a list item", item, "<b><p>a1</p><p>b1</p></b>", "a1b1", {{"a1", "b"}, {"b1", "b"}}},
      {"span around div into a list item", item, "<span><div>x1</div></span>", "x1", {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TKivHtmlDocumentModel m;
    m.LoadHtml(c.Document);
    THtmlTextSourceRange caret;
    ASSERT_TRUE(m.ReplaceHtmlFragment(CaretAt(m, "Mitte"), c.Fragment, caret));
    EXPECT_TRUE(InvariantHolds(m));
    EXPECT_EQ(StrayTexts(m.Document()->Root()).toStdString(), "") << m.EditingHtml().toStdString();
    EXPECT_EQ(AllText(m.Document()->Root()).toStdString(), std::string("Vorher") + c.Texts + "MitteNachher");
    for (const auto &[text, tag] : c.Formats) {
      THtmlNode *t = ExactText(m.Document()->Root(), text);
      ASSERT_NE(t, nullptr) << text;
      EXPECT_TRUE(HasAncestor(t, tag, c.Attribute)) << text << " outside " << tag << ": " << m.EditingHtml().toStdString();
    }
    // What a record stores reads back with every text in a block, too.
    auto stored = kivHtml::ParseHtmlDocument(m.Html());
    ASSERT_TRUE(stored);
    EXPECT_EQ(StrayTexts(stored->Root()).toStdString(), "") << m.Html().toStdString();
    EXPECT_EQ(AllText(stored->Root()), AllText(m.Document()->Root()));
    // One undo step brings the document back.
    ASSERT_TRUE(m.Undo(caret));
    EXPECT_EQ(AllText(m.Document()->Root()).toStdString(), "VorherMitteNachher");
  }
}

TEST(RichEditPasteBlocks, ReplacingASelectionAndIdsOfSplitElements)
{
  // The selection goes, the fragment's blocks come in, and an element split around a block does
  // not hand its id to both halves.
  TKivHtmlDocumentModel m;
  m.LoadHtml("<p>Vorher Mitte Nachher</p>");
  THtmlTextSourceRange caret;
  ASSERT_TRUE(m.ReplaceHtmlFragment(RangeOf(m, "Mitte"), "<span id=\"k\">a1<div>d1</div>b1</span>", caret));
  EXPECT_TRUE(InvariantHolds(m));
  EXPECT_EQ(StrayTexts(m.Document()->Root()).toStdString(), "") << m.EditingHtml().toStdString();
  EXPECT_EQ(AllText(m.Document()->Root()).toStdString(), "Vorhera1d1b1Nachher");
  EXPECT_EQ(m.EditingHtml().count("id=\"k\""), 1) << m.EditingHtml().toStdString();
}
