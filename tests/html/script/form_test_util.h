#pragma once
// Helpers of the form tests: a form state loaded with a fixture page whose elements carry
// data-k marks, node ids by mark (the same text parses to the same ids), and validity flags as
// short words in flag order.
#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/uHtmlViewerFormState.h"

namespace kivFormTest {

using namespace kivHtml;

struct TLoadedForms {
  THtmlViewerFormState State;
  QHash<QString, uint64_t> Ids;

  explicit TLoadedForms(const QString &AHtml, bool AScripts = false)
  {
    State.SetScriptEventsEnabled(AScripts);
    State.LoadHtml(AHtml);
    auto doc = THtmlDomDocument::Parse(AHtml);
    kivHtml::ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
      if (n->Kind == THtmlNodeKind::hnElement && !n->Attr(u"data-k").isEmpty())
        Ids.insert(n->Attr(u"data-k"), n->NodeId);
      return true;
    });
  }
  uint64_t Id(const QString &AMark) const { return Ids.value(AMark); }
  QString Mark(uint64_t AId) const { return Ids.key(AId); }
};

inline QString FlagsText(THtmlViewerFormValidity AValidity)
{
  static const char *const names[] = {"missing", "type", "pattern", "long", "short",
                                      "underflow", "overflow", "step", "bad", "custom"};
  QStringList r;
  for (int i = 0; i < 10; ++i)
    if (AValidity.Contains(THtmlViewerFormValidityFlag(i)))
      r << QString::fromLatin1(names[i]);
  return r.join(u' ');
}

} // namespace kivFormTest
