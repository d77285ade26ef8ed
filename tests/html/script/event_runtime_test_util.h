#pragma once
// A loaded document for the event runtime tests: the parsed tree, the runtime loaded from the
// same text, and nodes named by their data-k marks ("document" and "window" for the two
// special targets).
#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/kivHtml.ScriptEvents.h"

namespace kivEventRuntimeTest {

using namespace kivHtml;

struct TLoadedPage {
  std::unique_ptr<THtmlDomDocument> Document;
  THtmlViewerJavaScriptEventRuntime Runtime;
  QHash<QString, uint64_t> IdByMark;
  QHash<uint64_t, QString> MarkById;

  explicit TLoadedPage(const QString &AHtml)
  {
    Document = ParseHtmlDocument(AHtml);
    Runtime.LoadDocument(AHtml, Document->Root());
    ForEachNodePreorder(Document->Root(), [this](THtmlNode *n) {
      if (n->Kind == THtmlNodeKind::hnElement && !n->Attr(u"data-k").isEmpty()) {
        IdByMark.insert(n->Attr(u"data-k"), n->NodeId);
        MarkById.insert(n->NodeId, n->Attr(u"data-k"));
      }
      return true;
    });
    IdByMark.insert(QStringLiteral("document"), Document->Root()->NodeId);
    MarkById.insert(Document->Root()->NodeId, QStringLiteral("document"));
    IdByMark.insert(QStringLiteral("window"), KScriptWindowNodeId);
    MarkById.insert(KScriptWindowNodeId, QStringLiteral("window"));
  }

  uint64_t Id(const QString &AMark) const { return IdByMark.value(AMark, 0); }
  QString Mark(uint64_t AId) const { return MarkById.value(AId, QStringLiteral("#") + QString::number(AId)); }

  // "capture:document bubble:form ..." for the invocations, in the order they ran.
  QString Order(const THtmlViewerDomEventResult &AResult) const
  {
    static const char *const phases[] = {"capture", "target", "bubble"};
    QStringList out;
    for (const THtmlViewerDomEventInvocation &i : AResult.Invocations)
      out << QString::fromLatin1(phases[int(i.Phase)]) + u':' + Mark(i.CurrentTargetNodeId) + (i.Capture ? "+c" : "");
    return out.join(u' ');
  }

  // "mark=message|..." for the validity changes.
  QString Validity(const THtmlViewerDomEventResult &AResult) const
  {
    QStringList out;
    for (const THtmlViewerDomCustomValidityChange &c : AResult.CustomValidityChanges)
      out << Mark(c.TargetNodeId) + u'=' + c.MessageText;
    return out.join(u'|');
  }

  THtmlViewerDomEventResult Dispatch(const QString &AType, const QString &AMark, bool ABubbles = true,
                                     bool ACancelable = true)
  {
    THtmlViewerDomEventResult r;
    EXPECT_TRUE(Runtime.DispatchEvent(AType, Id(AMark), ABubbles, ACancelable, r)) << AMark.toStdString();
    return r;
  }
};

} // namespace kivEventRuntimeTest
