#pragma once
// A parsed test document and its elements by id, for the content heuristics' tests.
#include <QString>

#include <memory>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"

namespace kivContentTest {

struct TDoc {
  std::unique_ptr<kivHtml::THtmlNode> Root;

  explicit TDoc(const QString &AHtml) : Root(kivHtml::ParseHtmlNodeTree(AHtml)) {}

  // The element with that id; null when none.
  const kivHtml::THtmlNode *ById(const QString &AId) const { return Find(Root.get(), AId); }
  // The first element with that tag.
  const kivHtml::THtmlNode *ByTag(const QString &ATag) const { return FindTag(Root.get(), ATag); }

private:
  static const kivHtml::THtmlNode *Find(const kivHtml::THtmlNode *ANode, const QString &AId)
  {
    if (ANode->Kind == kivHtml::THtmlNodeKind::hnElement && ANode->Attr(u"id") == AId)
      return ANode;
    for (const kivHtml::THtmlNode *c : ANode->Children)
      if (const kivHtml::THtmlNode *f = Find(c, AId))
        return f;
    return nullptr;
  }
  static const kivHtml::THtmlNode *FindTag(const kivHtml::THtmlNode *ANode, const QString &ATag)
  {
    if (ANode->Kind == kivHtml::THtmlNodeKind::hnElement && ANode->TagName.compare(ATag, Qt::CaseInsensitive) == 0)
      return ANode;
    for (const kivHtml::THtmlNode *c : ANode->Children)
      if (const kivHtml::THtmlNode *f = FindTag(c, ATag))
        return f;
    return nullptr;
  }
};

} // namespace kivContentTest
