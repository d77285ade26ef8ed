#include "kivHtml.ScriptEvents.h"

#include <algorithm>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

const QString KCaptureOptionPattern = QStringLiteral("(?is)\\bcapture\\s*:\\s*true\\b");
const QString KOnceOptionPattern = QStringLiteral("(?is)\\bonce\\s*:\\s*true\\b");
const QString KPassiveOptionPattern = QStringLiteral("(?is)\\bpassive\\s*:\\s*true\\b");

QString AsciiLower(const QString &AText)
{
  QString out = AText;
  for (QChar &c : out)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return out;
}

} // namespace

bool ScriptListenerCapture(const QString &AOptionsText)
{
  const QString options = AOptionsText.trimmed();
  return ScriptSameText(options, u"true") || RegExIsMatch(options, KCaptureOptionPattern);
}

bool CompareListenersBySourceIndex(const THtmlViewerJavaScriptEventRuntime::TListener &A,
                                   const THtmlViewerJavaScriptEventRuntime::TListener &B)
{
  return A.SourceIndex < B.SourceIndex;
}

QString THtmlViewerJavaScriptEventRuntime::ActiveKey(uint64_t ATargetNodeId, const QString &AEventType,
                                                     const QString &ACallbackIdentity, bool ACapture)
{
  return QString::number(ATargetNodeId) + u'\n' + AsciiLower(AEventType.trimmed()) + u'\n' +
         AsciiLower(ACallbackIdentity) + (ACapture ? QStringLiteral("\n1") : QStringLiteral("\n0"));
}

void THtmlViewerJavaScriptEventRuntime::Clear()
{
  FDocumentNodeId = 0;
  FStartupDispatches.clear();
  FAbortedSignals.clear();
  FParentByNodeId.clear();
  FNodeByElementId.clear();
  FListeners.clear();
  FActive.clear();
  FCapReported = false;
}

void THtmlViewerJavaScriptEventRuntime::AddListener(const QString &AEventType, const QString &ACallbackIdentity,
                                                    uint64_t ATargetNodeId, const QString &AEventObjectName,
                                                    const QString &ABodyText, const QString &AOptionsText,
                                                    const QString &ASignalIdentity, int ASourceIndex)
{
  if (ATargetNodeId == 0 || AEventType.trimmed().isEmpty() || ACallbackIdentity.trimmed().isEmpty())
    return;
  if (!ASignalIdentity.isEmpty() && FAbortedSignals.contains(ASignalIdentity))
    return;
  const QString options = AOptionsText.trimmed();
  const bool capture = ScriptListenerCapture(options);
  const QString key = ActiveKey(ATargetNodeId, AEventType, ACallbackIdentity, capture);
  if (FActive.contains(key))
    return;
  if (int(FListeners.size()) >= KScriptMaxListenersPerDocument) {
    if (!FCapReported)
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QStringLiteral("script listeners: more than %1 in one document, further ones ignored")
                           .arg(KScriptMaxListenersPerDocument));
    FCapReported = true;
    return;
  }
  auto listener = std::make_unique<TListener>();
  listener->TargetNodeId = ATargetNodeId;
  listener->EventType = AEventType.trimmed().toLower();
  listener->CallbackIdentity = ACallbackIdentity;
  listener->EventObjectName = AEventObjectName.trimmed().isEmpty() ? QStringLiteral("event") : AEventObjectName.trimmed();
  listener->BodyText = ABodyText;
  listener->SourceIndex = ASourceIndex;
  listener->Sequence = int(FListeners.size());
  listener->SignalIdentity = ASignalIdentity;
  listener->Capture = capture;
  listener->Once = RegExIsMatch(options, KOnceOptionPattern);
  listener->Passive = RegExIsMatch(options, KPassiveOptionPattern);
  FActive[key].append(int(FListeners.size()));
  FListeners.push_back(std::move(listener));
}

void THtmlViewerJavaScriptEventRuntime::RemoveListener(const QString &AEventType, const QString &ACallbackIdentity,
                                                       const QString &AOptionsText, uint64_t ATargetNodeId)
{
  const QString key = ActiveKey(ATargetNodeId, AEventType, ACallbackIdentity, ScriptListenerCapture(AOptionsText));
  const auto it = FActive.find(key);
  if (it == FActive.end())
    return;
  for (int index : it.value())
    FListeners[size_t(index)]->Removed = true;
  FActive.erase(it);
}

void THtmlViewerJavaScriptEventRuntime::AbortSignal(const QString &ASignalIdentity)
{
  if (ASignalIdentity.isEmpty())
    return;
  FAbortedSignals.insert(ASignalIdentity, true);
  for (size_t i = 0; i < FListeners.size(); ++i) {
    TListener &l = *FListeners[i];
    if (l.Removed || !ScriptSameText(l.SignalIdentity, ASignalIdentity))
      continue;
    l.Removed = true;
    const QString key = ActiveKey(l.TargetNodeId, l.EventType, l.CallbackIdentity, l.Capture);
    auto it = FActive.find(key);
    if (it != FActive.end()) {
      it.value().removeAll(int(i));
      if (it.value().isEmpty())
        FActive.erase(it);
    }
  }
}

void THtmlViewerJavaScriptEventRuntime::AddStartupDispatch(const THtmlViewerDomEventResult &AResult)
{
  FStartupDispatches.append(AResult);
}

void THtmlViewerJavaScriptEventRuntime::SortListenersBySourceIndex()
{
  std::stable_sort(FListeners.begin(), FListeners.end(),
                   [](const auto &A, const auto &B) { return CompareListenersBySourceIndex(*A, *B); });
  FActive.clear();
  for (size_t i = 0; i < FListeners.size(); ++i) {
    TListener &l = *FListeners[i];
    l.Sequence = int(i);
    if (!l.Removed)
      FActive[ActiveKey(l.TargetNodeId, l.EventType, l.CallbackIdentity, l.Capture)].append(int(i));
  }
}

} // namespace kivHtml
