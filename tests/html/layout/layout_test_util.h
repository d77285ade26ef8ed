#pragma once
// Shared set-up of the layout tests: a document parsed in viewing mode with its style sheet,
// and lookups of elements by tag.
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"

// Readable QString values in assertion messages.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }
inline void PrintTo(const QStringList &AList, std::ostream *AOut) { *AOut << AList.join(QStringLiteral(" | ")).toStdString(); }

namespace kivLayoutTest {

struct TViewDoc {
  std::unique_ptr<kivHtml::THtmlNode> Root;
  std::unique_ptr<kivHtml::THtmlCssStylesheet> Sheet;
  kivHtml::THtmlResolvedStyle Base;

  explicit TViewDoc(const QString &AHtml, float AWidth = 800)
  {
    Sheet = kivHtml::ParseHtmlStylesheet(AHtml, AWidth);
    Root = kivHtml::ParseHtmlNodeTree(AHtml);
    kivHtml::InitDefaultResolvedStyle(Base);
  }

  // The ANth element (0-based, preorder) with that tag; null when none.
  kivHtml::THtmlNode *Find(const QString &ATag, int AIndex = 0) const
  {
    kivHtml::THtmlNode *found = nullptr;
    int seen = 0;
    kivHtml::ForEachNodePreorder(Root.get(), [&](kivHtml::THtmlNode *n) {
      if (found)
        return false;
      if (n->Kind == kivHtml::THtmlNodeKind::hnElement && kivHtml::SameTextAscii(n->TagName, ATag) && seen++ == AIndex)
        found = n;
      return !found;
    });
    return found;
  }

  // The resolved style of a node, resolved top-down from the root.
  kivHtml::THtmlResolvedStyle StyleOf(const kivHtml::THtmlNode *ANode) const
  {
    std::vector<const kivHtml::THtmlNode *> chain;
    for (const kivHtml::THtmlNode *n = ANode; n; n = n->Parent)
      chain.insert(chain.begin(), n);
    kivHtml::THtmlResolvedStyle s = Base;
    for (const kivHtml::THtmlNode *n : chain) {
      if (n->Kind != kivHtml::THtmlNodeKind::hnElement)
        continue;
      kivHtml::THtmlResolvedStyle r;
      kivHtml::ResolveHtmlNodeStyle(n, s, Sheet.get(), r);
      s = r;
    }
    return s;
  }
};

} // namespace kivLayoutTest
