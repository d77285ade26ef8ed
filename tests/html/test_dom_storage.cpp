// How the node tree stores what it parsed: the one-pointer arrays of children and attributes,
// and the parts of the source text an editing document's nodes share instead of copying.
#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "html/dom/kivHtml.CompactArray.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"

using namespace kivHtml;

namespace {

// True when APart's characters lie inside AWhole's storage (shared, not copied).
bool LiesIn(const QString &APart, const QString &AWhole)
{
  return !APart.isEmpty() && APart.constData() >= AWhole.constData() &&
         APart.constData() + APart.size() <= AWhole.constData() + AWhole.size();
}

std::vector<std::string> Items(const TCompactArray<std::string> &AArray)
{
  return std::vector<std::string>(AArray.begin(), AArray.end());
}

} // namespace

// Every change is made to a std::vector beside the array; both must hold the same items after
// each step. Strings longer than the small-string buffer make a wrong move or a missed
// destructor visible to the sanitizer build.
TEST(HtmlDomStorage, CompactArrayFollowsVector)
{
  const std::string pad(40, 'x');
  struct TStep {
    char Op;  // a append, i insert, e erase, r reserve, s shrink, c clear
    size_t Index;
  };
  const TStep steps[] = {{'a', 0}, {'i', 0}, {'a', 0}, {'i', 1}, {'i', 4}, {'e', 0}, {'e', 3}, {'r', 50},
                         {'a', 0}, {'s', 0}, {'i', 2}, {'e', 1}, {'c', 0}, {'s', 0}, {'i', 0}, {'a', 0}};
  TCompactArray<std::string> array;
  std::vector<std::string> expected;
  int counter = 0;
  for (const TStep &step : steps) {
    const std::string item = pad + std::to_string(counter++);
    switch (step.Op) {
    case 'a': array.push_back(item); expected.push_back(item); break;
    case 'i': array.insert(step.Index, item); expected.insert(expected.begin() + long(step.Index), item); break;
    case 'e': array.erase(step.Index); expected.erase(expected.begin() + long(step.Index)); break;
    case 'r': array.reserve(step.Index); EXPECT_GE(array.capacity(), step.Index); break;
    case 's': array.shrink_to_fit(); EXPECT_EQ(array.capacity(), array.size()); break;
    case 'c': array.clear(); expected.clear(); break;
    }
    ASSERT_EQ(Items(array), expected) << "after step " << counter;
  }
  // Copies are deep, moves take the storage.
  TCompactArray<std::string> copy = array;
  copy.push_back("extra");
  EXPECT_EQ(Items(array), expected);
  TCompactArray<std::string> moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved.size(), expected.size() + 1);
  moved = array;
  EXPECT_EQ(Items(moved), expected);
}

// An item of the array itself, appended or inserted while the array grows, is read before
// the items move.
TEST(HtmlDomStorage, CompactArrayTakesItsOwnItemWhileGrowing)
{
  TCompactArray<std::string> array;
  array.push_back(std::string(40, 'a'));
  for (int i = 0; i < 6; ++i) {
    while (array.size() < array.capacity())
      array.push_back(std::string(40, 'a'));
    const size_t capacity = array.capacity();
    if (i % 2)
      array.insert(0, array.back());
    else
      array.push_back(array.front());
    ASSERT_GT(array.capacity(), capacity) << i;
  }
  for (const std::string &s : array)
    EXPECT_EQ(s, std::string(40, 'a'));
}

// A shared part lies in the whole text's storage; a change on either side leaves the other as
// it was. Literal or raw text, which owns no storage, is copied.
TEST(HtmlDomStorage, SharedTextPartSharesAndCopiesOnChange)
{
  QString whole = QString::fromUtf8("<p class=a>Text &amp; more</p>");
  QString part = SharedTextPart(whole, 11, 4);
  EXPECT_EQ(part, "Text");
  EXPECT_TRUE(LiesIn(part, whole));
  part.append(u'!');
  EXPECT_EQ(part, "Text!");
  EXPECT_EQ(whole, "<p class=a>Text &amp; more</p>");
  QString again = SharedTextPart(whole, 11, 4);
  whole[11] = u'N';
  EXPECT_EQ(again, "Text");
  EXPECT_EQ(whole.mid(11, 4), "Next");

  // The last holder of the storage may change its part in place: nothing else reads it.
  QString last = SharedTextPart(QString::fromUtf8("abcdefgh"), 2, 3);
  last.append(QStringLiteral("XYZ"));
  EXPECT_EQ(last, "cdeXYZ");

  // Why texts are no parts: a string grown from a part takes room for the source up to it.
  const QString big = QString(100000, u'a') + QStringLiteral("tail");
  QString grown;
  grown += SharedTextPart(big, 100000, 4);
  grown += u'!';
  EXPECT_EQ(grown, "tail!");
  EXPECT_GT(grown.capacity(), 100000);

  const QString raw = QString::fromRawData(whole.constData(), whole.size());
  const QString fromRaw = SharedTextPart(raw, 0, 2);
  EXPECT_EQ(fromRaw, "<p");
  EXPECT_FALSE(LiesIn(fromRaw, whole));
  EXPECT_TRUE(SharedTextPart(whole, 3, 0).isEmpty());
  EXPECT_EQ(SharedTextPart(whole, 0, whole.size()).constData(), whole.constData());
}

// In editing mode what a node keeps as written for the serializer is a part of the source;
// texts and attribute values are strings of their own. The serialization is the source again,
// and an edited text changes neither the source nor its neighbours.
TEST(HtmlDomStorage, EditingTreeSharesTheSourceForms)
{
  // Read from a file or the server in use; a literal has no storage to share.
  const QString html = QString::fromUtf8("<!doctype html><div id=Main class=\"x y\" title=\"a&amp;b\">One &lt;two&gt;"
                                         "<!-- note --><b>bold</b><script>var s = '<p>';</script>tail</div>");
  auto document = ParseHtmlDocument(html);
  const THtmlNode *root = document->Root();
  ASSERT_EQ(root->Children.Count(), 2);
  const THtmlNode *doctype = root->Children[0];
  const THtmlNode *div = root->Children[1];
  EXPECT_TRUE(LiesIn(doctype->SourceText, html));
  EXPECT_EQ(div->SourceText, "<div id=Main class=\"x y\" title=\"a&amp;b\">");
  EXPECT_TRUE(LiesIn(div->SourceText, html));
  EXPECT_TRUE(LiesIn(div->SourceCloseToken, html));
  EXPECT_EQ(div->Attributes.Value(u"title"), "a&b");
  ASSERT_EQ(div->Children.Count(), 5);
  const THtmlNode *text = div->Children[0];
  EXPECT_EQ(text->Text, "One <two>");
  EXPECT_TRUE(LiesIn(text->SourceText, html));
  const THtmlNode *raw = div->Children[3]->Children[0];
  EXPECT_EQ(raw->Text, "var s = '<p>';");
  EXPECT_TRUE(LiesIn(raw->SourceText, html));
  for (const QString &own : {div->Attributes.Value(u"id"), div->Attributes.Value(u"class"), div->Children[1]->Text,
                             div->Children[2]->Children[0]->Text, raw->Text})
    EXPECT_FALSE(LiesIn(own, html)) << own.toStdString();
  EXPECT_EQ(document->ToHtml(), html);

  THtmlNode *tail = div->Children[4];
  document->SetNodeText(tail, QStringLiteral("end"));
  tail->Text.append(QStringLiteral("ing"));
  EXPECT_EQ(document->OriginalHtml(), html);
  EXPECT_EQ(div->Children[2]->Children[0]->Text, "bold");
  EXPECT_EQ(document->ToHtml(), QString(html).replace(QStringLiteral("tail</div>"), QStringLiteral("ending</div>")));
}

// A string grown from what a node of a large document holds takes room for that string only: a
// part of the source would make it take room for the source up to the part.
TEST(HtmlDomStorage, StringsGrownFromTheTreeStaySmall)
{
  QString html;
  for (int i = 0; i < 20000; ++i)
    html += QStringLiteral("<p class=c%1 title='t &amp; %1'>Zeile %1 &lt;x&gt;</p>\n").arg(i);
  html += QStringLiteral("<div id=last>the end</div>");
  auto document = ParseHtmlDocument(html);
  const THtmlNode *root = document->Root();
  const THtmlNode *last = root->Children.Last();
  const THtmlNode *p = root->Children[root->Children.Count() - 3];
  ASSERT_EQ(last->Attr(u"id"), "last");
  ASSERT_EQ(p->TagName, "p");
  const qsizetype bound = 4096;
  for (const QString &held : {last->Text, last->Children[0]->Text, last->Attributes.Value(u"id"),
                              p->Attributes.Value(u"class"), p->Attributes.Value(u"title"), p->Children[0]->Text}) {
    QString grown;
    grown += held;
    grown += u'!';
    EXPECT_LT(grown.capacity(), bound) << held.toStdString();
    EXPECT_LT((held + QStringLiteral("?")).capacity(), bound) << held.toStdString();
  }
  const QString serialized = SerializeHtmlNode(last, false);
  EXPECT_EQ(serialized, "<div id=last>the end</div>");
  EXPECT_LT(serialized.capacity(), bound);
}

// A node taken out of its document keeps its parts readable after the document and its source
// are gone.
TEST(HtmlDomStorage, NodeOutlivesItsDocument)
{
  std::unique_ptr<THtmlNode> kept;
  {
    auto document = ParseHtmlDocument(QString::fromUtf8("<ul><li class=k>first</li><li>second</li></ul>"));
    THtmlNode *list = document->Root()->Children[0];
    kept.reset(list->Children.Extract(list->Children[0]));
    kept->Parent = nullptr;
  }
  EXPECT_EQ(kept->SourceText, "<li class=k>");
  EXPECT_EQ(kept->Attributes.Value(u"class"), "k");
  EXPECT_EQ(kept->Children[0]->Text, "first");
  EXPECT_EQ(SerializeHtmlNode(kept.get(), false), "<li class=k>first</li>");
}
