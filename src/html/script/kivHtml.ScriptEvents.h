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
#include <QThread>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "html/dom/kivHtml.Dom.h"

#include "html/script/uHtmlViewerJavaScriptEngine.h"

namespace kivHtml {

inline constexpr uint64_t KScriptWindowNodeId = ~uint64_t(0);
inline constexpr int KScriptMaxListenersPerDocument = 10000;

// Element ids to node ids, the first element in document order keeping its id. A document has
// an entry for nearly every element, so the index is flat: the keys one after another in one
// text, entries of offset, length and node id, and an open-addressing table of entry numbers
// (seeded hash, so chosen ids cannot make it slow).
class TScriptElementIdIndex {
public:
  void Clear();
  bool IsEmpty() const { return FEntries.empty(); }
  int Count() const { return int(FEntries.size()); }
  // Adds AKey unless it is present already (then False).
  bool Insert(QStringView AKey, uint64_t ANodeId);
  bool Find(QStringView AKey, uint64_t &ANodeId) const;

private:
  struct TEntry {
    uint32_t KeyStart;
    uint32_t KeyLength;
    uint64_t NodeId;
  };
  size_t SlotOf(QStringView AKey, size_t AHash) const;  // the slot holding AKey or the free one
  void Grow();
  QString FKeys;
  std::vector<TEntry> FEntries;
  std::vector<uint32_t> FSlots;  // entry number + 1, 0 when free
};

// The parent of every indexed node: pairs sorted by node id, searched by halving. A node id
// given twice keeps the parent given last.
class TScriptParentIndex {
public:
  void Clear();
  bool IsEmpty() const { return FLinks.empty(); }
  int Count() const { return int(FLinks.size()); }
  void Reserve(size_t ACount) { FLinks.reserve(ACount); }
  // Adds a link; Finish sorts them before the first search.
  void Add(uint64_t ANodeId, uint64_t AParentId) { FLinks.push_back({ANodeId, AParentId}); }
  void Finish();
  bool Contains(uint64_t ANodeId) const { return Search(ANodeId) != nullptr; }
  bool TryGetParent(uint64_t ANodeId, uint64_t &AParentId) const;

private:
  struct TLink {
    uint64_t NodeId;
    uint64_t ParentId;
  };
  const TLink *Search(uint64_t ANodeId) const;
  std::vector<TLink> FLinks;
};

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

  // Loading and dispatch (kivHtml.ScriptEventRuntime.cpp). The runtime only reports: it never
  // changes the tree, navigates, submits, fetches or starts a timer; the caller applies what
  // it wants of a result. UI thread only.
  void LoadDocument(const QString &AHtml, const THtmlNode *ARoot);
  void LoadHtml(const QString &AHtml);
  bool DispatchEvent(const QString &AEventType, uint64_t ATargetNodeId, bool ABubbles, bool ACancelable,
                     THtmlViewerDomEventResult &AResult);
  int ListenerCount() const;
  int StartupDispatchCount() const { return int(FStartupDispatches.size()); }
  bool TryGetStartupDispatch(int AIndex, THtmlViewerDomEventResult &AResult) const;
  bool TryFindElementNodeId(const QString &AElementId, uint64_t &ANodeId) const;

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
  const TScriptElementIdIndex &NodeByElementId() const { return FNodeByElementId; }
  const TScriptParentIndex &ParentByNodeId() const { return FParentByNodeId; }
  // The element id index answers for ARoot's tree as a search of the tree would (every node of
  // it was indexed): the load's extraction then needs no index of its own.
  bool ElementIdsIndexedFor(const THtmlNode *ARoot) const { return ARoot && ARoot == FIndexedRoot && FIndexComplete; }
  // The node id of the first element whose trimmed id, A-Z lowered, equals AKey as given.
  bool FindElementNodeIdByKey(QStringView AKey, uint64_t &ANodeId) const { return FNodeByElementId.Find(AKey, ANodeId); }

private:
  struct TLoadState;
  void IndexDocumentNodes(const THtmlNode *ARoot);
  void ExecuteOperations(TLoadState &ALoad);
  bool DispatchEventCore(const QString &AEventType, bool ABubbles, THtmlViewerDomEventResult &AResult,
                         const QString &ADetailText, THtmlViewerDomEventDetailKind ADetailKind, bool AIsTrusted,
                         bool AComposed, bool ACancelable, uint64_t ATargetNodeId);
  void InvokeListeners(const QString &AEventType, THtmlViewerDomEventPhase APhase, THtmlViewerDomEventResult &AResult,
                       bool ACancelable, bool ACapture, uint64_t ANodeId, uint64_t ATargetNodeId);
  void ExecuteListener(TListener &AListener, bool ACancelable, THtmlViewerDomEventResult &AResult,
                       uint64_t ACurrentTargetNodeId, uint64_t ATargetNodeId);
  void CheckThread() const;

  static QString ActiveKey(uint64_t ATargetNodeId, const QString &AEventType, const QString &ACallbackIdentity,
                           bool ACapture);

  uint64_t FDocumentNodeId = 0;
  QHash<QString, bool> FAbortedSignals;
  std::vector<std::unique_ptr<TListener>> FListeners;
  TScriptElementIdIndex FNodeByElementId;
  TScriptParentIndex FParentByNodeId;
  // The tree the indexes were made from (valid during a load only) and whether every node of
  // it was reached (a node without an id hides its subtree from them).
  const THtmlNode *FIndexedRoot = nullptr;
  bool FIndexComplete = false;
  QList<THtmlViewerDomEventResult> FStartupDispatches;
  // Indexes of the listeners that are not removed, by target, type, identity and capture.
  QHash<QString, QList<int>> FActive;
  bool FCapReported = false;
  // Listener indexes by target node for the dispatch, rebuilt when the list changed.
  QHash<uint64_t, QList<int>> FByTarget;
  size_t FByTargetCount = 0;
  bool FByTargetDirty = true;
  const QThread *FOwnerThread = QThread::currentThread();
};

// The script blocks of a document as "(?is)<script\b[^>]*>(.*?)</script>" finds them: the
// 1-based position of "<script" and the text between the tags.
struct TScriptBlockText {
  int Position = 0;
  QString Text;
};
QList<TScriptBlockText> FindHtmlScriptBlocks(const QString &AHtml);

bool CompareListenersBySourceIndex(const THtmlViewerJavaScriptEventRuntime::TListener &A,
                                   const THtmlViewerJavaScriptEventRuntime::TListener &B);
// Capture from an options text: "true", or an options object with capture: true.
bool ScriptListenerCapture(const QString &AOptionsText);

// --- Extraction of event operations from script text ------------------------------------------

enum class TSimpleEventOperationKind : uint8_t {
  seoDefineCallback = 0,
  seoDefineAbortController = 1,
  seoAddListener = 2,
  seoRemoveListener = 3,
  seoDispatchEvent = 4,
  seoAbortController = 5,
};

struct TSimpleEventOperation {
  QString BodyText;
  bool CallbackDirectlyCallable = false;
  QString CallbackIdentity;
  QString CallbackName;
  QString CallbackParameterText;
  bool CallbackImplicitReturn = false;
  QString EventObjectName;
  QString EventType;
  THtmlViewerDomEventDetailKind DetailKind = THtmlViewerDomEventDetailKind::hdedUndefined;
  QString DetailText;
  TSimpleEventOperationKind Kind = TSimpleEventOperationKind::seoDefineCallback;
  QString OptionsText;
  QString SignalIdentity;
  QString SignalName;
  int Sequence = 0;
  int SourceIndex = 0;
  uint64_t TargetNodeId = 0;
  bool Bubbles = false;
  bool Cancelable = false;
  bool Composed = false;
};

struct TSimpleEventCallbackDefinition {
  QString BodyText;
  bool DirectlyCallable = false;
  QString EventObjectName;
  QString Identity;
  bool ImplicitReturn = false;
  QString ParameterText;
};

inline constexpr int KScriptMaxOperationsPerScript = 10000;

// The state one document load keeps while it extracts the operations of its scripts.
struct TScriptExtractionState {
  QString ScriptText;
  int ScriptIndex = 0;  // 1-based position of the script's "<script" in the document
  const THtmlNode *Root = nullptr;
  THtmlViewerJavaScriptEventRuntime *Runtime = nullptr;
  QList<TSimpleEventOperation> Operations;
  // Claimed script text as open intervals (start, end), 1-based, overlapping ones merged.
  std::map<int, int> ConsumedRanges;
  QHash<QString, uint64_t> ElementBindings;
  QHash<QString, TSimpleEventCallbackDefinition> Callbacks;
  QHash<QString, QString> Signals;
  // Resolutions of target names within the current script (the searches read only its text).
  QHash<QString, uint64_t> TargetMemo;
  bool OperationCapReported = false;
  // Characters read by the handler body searches of the current script (bounded, see there).
  int64_t BodyScanWork = 0;
  bool BodyScanCapReported = false;

  // Starts a new script: operations, consumed ranges, bindings and the memo are emptied.
  void BeginScript(const QString &AScriptText, int AScriptIndex);
  // The first element (pre-order) whose id equals AId ignoring ASCII case, as
  // FindScriptElementById answers it, from an index of Root's ids made on first use: scripts
  // name elements by id thousands of times, and each search walked the whole document.
  const THtmlNode *ElementById(const QString &AId);
  // The node id of ElementById(AId); during a runtime's load it comes from the runtime's index
  // of the same tree, so the document is indexed once.
  bool FindElementNodeId(const QString &AId, uint64_t &ANodeId);

private:
  const THtmlNode *FIdIndexRoot = nullptr;
  QHash<QString, const THtmlNode *> FIdIndex;
};

// The three target forms of listener and dispatch calls.
enum class TScriptTargetForm : uint8_t { stfElementById, stfVariable, stfWindowOrDocument };

void AddEventOperation(TScriptExtractionState &AState, TSimpleEventOperation AOperation, int AMatchPosition);
void AddConsumedRange(TScriptExtractionState &AState, int AStart, int AEnd);
bool IsInsideConsumedRange(const TScriptExtractionState &AState, int APosition);
uint64_t ResolveScriptTargetNodeId(TScriptExtractionState &AState, const QString &ATargetText, const QString &AElementId);
void CollectElementBindings(TScriptExtractionState &AState);
void CollectCallbackDefinitions(TScriptExtractionState &AState);
void CollectAbortControllers(TScriptExtractionState &AState);
void CollectInlineListeners(TScriptExtractionState &AState, TScriptTargetForm AForm);
void CollectNamedListenerCalls(TScriptExtractionState &AState, const QString &AMethodName, TSimpleEventOperationKind AKind,
                               TScriptTargetForm AForm);
void CollectEventDispatches(TScriptExtractionState &AState, TScriptTargetForm AForm);
// All extractors in the load's order.
void ExtractScriptEventOperations(TScriptExtractionState &AState);
bool ResolveListenerSignal(const TScriptExtractionState &AState, const QString &AOptionsText, QString &ASignalIdentity);
bool CompareOperationsBySourceOrder(const TSimpleEventOperation &A, const TSimpleEventOperation &B);

} // namespace kivHtml
