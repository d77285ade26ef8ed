#pragma once
// A document loaded into a form state, with the node ids of its elements by their id attribute
// and by their data-k mark (the same text parsed again gives the same ids, as the viewer relies
// on).
#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/uHtmlViewerFormState.h"

namespace kivFormStateTest {

using namespace kivHtml;

struct TFormPage {
  THtmlViewerFormState State;
  QHash<QString, uint64_t> Ids;
  QStringList Marks;  // data-k marks in document order

  explicit TFormPage(const QString &AHtml, bool AScripts = false, const QString &ASourceHtml = QString())
  {
    State.SetScriptEventsEnabled(AScripts);
    State.LoadHtml(AHtml, ASourceHtml);
    const auto doc = THtmlDomDocument::Parse(AHtml);
    ForEachNodePreorder(doc->Root(), [this](THtmlNode *n) {
      if (n->Kind != THtmlNodeKind::hnElement)
        return true;
      for (const QString &key : {n->Attr(u"id"), n->Attr(u"data-k")})
        if (!key.isEmpty() && !Ids.contains(key)) {
          Ids.insert(key, n->NodeId);
          if (key == n->Attr(u"data-k"))
            Marks.append(key);
        }
      return true;
    });
  }

  uint64_t Id(const char *AId) const
  {
    const uint64_t id = Ids.value(QString::fromUtf8(AId));
    EXPECT_NE(id, 0u) << AId;
    return id;
  }

  THtmlViewerFormControlSnapshot Snap(const char *AId) const
  {
    THtmlViewerFormControlSnapshot s;
    EXPECT_TRUE(State.TryGetControl(Id(AId), s)) << AId;
    return s;
  }

  // Indexes of the selected options, as "0,2".
  QString Selected(const char *AId) const
  {
    QStringList out;
    for (const THtmlViewerFormOptionSnapshot &o : Snap(AId).Options)
      if (o.Selected)
        out.append(QString::number(o.Index));
    return out.join(u',');
  }
};

} // namespace kivFormStateTest
