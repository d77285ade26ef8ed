#pragma once
// The listener registry of the mail-script event runtime: listeners registered by the scripts
// of one loaded document, keyed by node ids only (the document may be freed after loading),
// aborted signals and the dispatches the scripts made while loading.
//
// Registry operations stay near-linear on hostile scripts: the duplicate test goes through a
// hash index of the active listeners, and at most 10,000 listeners are kept per document
// (further ones are ignored with one "MAILHTML" log line).
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

inline constexpr uint64_t KScriptWindowNodeId = ~uint64_t(0);
inline constexpr int KScriptMaxListenersPerDocument = 10000;

class THtmlViewerJavaScriptEventRuntime {
public:
  struct TListener {
    QString BodyText;
    bool Capture = false;
    QString CallbackIdentity;
    QString EventObjectName;
    QString EventType;
    bool Once = false;
    bool Passive = false;
    bool Removed = false;
    int Sequence = 0;
    QString SignalIdentity;
    int SourceIndex = 0;
    uint64_t TargetNodeId = 0;
  };

  THtmlViewerJavaScriptEventRuntime() = default;
  THtmlViewerJavaScriptEventRuntime(const THtmlViewerJavaScriptEventRuntime &) = delete;
  THtmlViewerJavaScriptEventRuntime &operator=(const THtmlViewerJavaScriptEventRuntime &) = delete;

  void Clear();

  // Registry operations of the load's operation executor.
  void AddListener(const QString &AEventType, const QString &ACallbackIdentity, uint64_t ATargetNodeId,
                   const QString &AEventObjectName, const QString &ABodyText, const QString &AOptionsText,
                   const QString &ASignalIdentity, int ASourceIndex);
  void RemoveListener(const QString &AEventType, const QString &ACallbackIdentity, const QString &AOptionsText,
                      uint64_t ATargetNodeId);
  void AbortSignal(const QString &ASignalIdentity);
  void AddStartupDispatch(const THtmlViewerDomEventResult &AResult);
  // Sorts the listeners by source position (stable) and renumbers Sequence 0, 1, ...
  void SortListenersBySourceIndex();

  uint64_t DocumentNodeId() const { return FDocumentNodeId; }
  void SetDocumentNodeId(uint64_t AId) { FDocumentNodeId = AId; }
  const std::vector<std::unique_ptr<TListener>> &Listeners() const { return FListeners; }
  const QList<THtmlViewerDomEventResult> &StartupDispatches() const { return FStartupDispatches; }
  bool IsSignalAborted(const QString &ASignalIdentity) const { return FAbortedSignals.contains(ASignalIdentity); }
  QHash<QString, uint64_t> &NodeByElementId() { return FNodeByElementId; }
  QHash<uint64_t, uint64_t> &ParentByNodeId() { return FParentByNodeId; }

private:
  static QString ActiveKey(uint64_t ATargetNodeId, const QString &AEventType, const QString &ACallbackIdentity,
                           bool ACapture);

  uint64_t FDocumentNodeId = 0;
  QHash<QString, bool> FAbortedSignals;
  std::vector<std::unique_ptr<TListener>> FListeners;
  QHash<QString, uint64_t> FNodeByElementId;
  QHash<uint64_t, uint64_t> FParentByNodeId;
  QList<THtmlViewerDomEventResult> FStartupDispatches;
  // Indexes of the listeners that are not removed, by target, type, identity and capture.
  QHash<QString, QList<int>> FActive;
  bool FCapReported = false;
};

bool CompareListenersBySourceIndex(const THtmlViewerJavaScriptEventRuntime::TListener &A,
                                   const THtmlViewerJavaScriptEventRuntime::TListener &B);
// Capture from an options text: "true", or an options object with capture: true.
bool ScriptListenerCapture(const QString &AOptionsText);

} // namespace kivHtml
