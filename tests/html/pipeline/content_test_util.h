#pragma once
// A parsed test document and its elements by id, for the content heuristics' tests.
#include <QString>

#include <memory>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"

namespace kivContentTest {

// A paragraph of 91 characters (one sentence).
inline const QString Para = "<p>" + QString(90, u'w') + ".</p>";

struct TDoc {
  std::unique_ptr<kivHtml::THtmlNode> Root;

  explicit TDoc(const QString &AHtml) : Root(kivHtml::ParseHtmlNodeTree(AHtml)) {}

  // The element with that id; null when none.
  const kivHtml::THtmlNode *ById(const QString &AId) const { return Find(Root.get(), AId); }
  // The first element with that tag.
  const kivHtml::THtmlNode *ByTag(const QString &ATag) const { return FindTag(Root.get(), ATag); }

private:
  // Preorder without recursion: the tests also hold trees a million elements deep.
  template <typename TPred>
  static const kivHtml::THtmlNode *FindIf(const kivHtml::THtmlNode *ARoot, TPred APred)
  {
    std::vector<const kivHtml::THtmlNode *> stack{ARoot};
    while (!stack.empty()) {
      const kivHtml::THtmlNode *n = stack.back();
      stack.pop_back();
      if (n->Kind == kivHtml::THtmlNodeKind::hnElement && APred(n))
        return n;
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
    }
    return nullptr;
  }
  static const kivHtml::THtmlNode *Find(const kivHtml::THtmlNode *ANode, const QString &AId)
  {
    return FindIf(ANode, [&](const kivHtml::THtmlNode *n) { return n->Attr(u"id") == AId; });
  }
  static const kivHtml::THtmlNode *FindTag(const kivHtml::THtmlNode *ANode, const QString &ATag)
  {
    return FindIf(ANode, [&](const kivHtml::THtmlNode *n) { return n->TagName.compare(ATag, Qt::CaseInsensitive) == 0; });
  }
};

} // namespace kivContentTest
