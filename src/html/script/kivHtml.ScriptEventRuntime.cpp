// Loading a document's scripts into listeners and dispatching events to them: the methods of
// THtmlViewerJavaScriptEventRuntime beyond its registry (kivHtml.ScriptEvents.cpp).
//
// Nothing here changes the document or acts on the world: a listener body runs in the closed
// statement interpreter, and what the dispatch answers (which listeners ran, whether
// propagation stopped, whether the default was prevented, which validity messages were set) is
// all that comes out. A script's own dispatchEvent at load is recorded as an untrusted start-up
// dispatch; no default action follows from it here or in the caller.
#include "html/script/kivHtml.ScriptEvents.h"


#include <algorithm>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/script/kivHtml.ScriptHelperInline.h"
#include "html/script/kivHtml.ScriptStatements.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

// Script text read per document; later blocks are ignored.
constexpr qsizetype EvKScriptTextPerDocument = 4 * 1024 * 1024;
// Propagation path: the target, its ancestors and window.
constexpr int EvKDispatchPathMax = 256;

// Folds A to Z only and leaves other characters, such as "Ä", as they are, so the length never
// changes. TryFindElementNodeId uses it because the id index also stores its keys in ASCII lower
// case; a Unicode lower-casing could produce keys the index does not hold.
QString EvAsciiLower(const QString &AText)
{
  QString out = AText;
  for (QChar &c : out)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return out;
}

// Strips every code unit up to 32, control characters included, but keeps a no-break space (160).
// For a space, a tab, "click" and a line feed, b stops at 2 and e at 7, which gives mid(2, 5). For
// blank text b runs up to e and the result is empty.
QString EvTrim(const QString &AText)
{
  qsizetype b = 0, e = AText.size();
  while (b < e && AText[b].unicode() <= 32)
    ++b;
  while (e > b && AText[e - 1].unicode() <= 32)
    --e;
  return AText.mid(b, e - b);
}

bool EvIsRegexWordChar(QChar C)
{
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'_';
}

} // namespace

// One forward scan: a long document of unclosed or nested script tags costs linear time.
QList<TScriptBlockText> FindHtmlScriptBlocks(const QString &AHtml)
{
  QList<TScriptBlockText> blocks;
  const qsizetype n = AHtml.size();
  qsizetype from = 0;
  for (;;) {
    const qsizetype open = AHtml.indexOf(QLatin1String("<script"), from, Qt::CaseInsensitive);
    if (open < 0)
      break;
    const qsizetype after = open + 7;
    // The tag name has to end here: "<script>" and "<script src" go on, while "<scripts" is passed
    // over and the search resumes one character further.
    if (after < n && EvIsRegexWordChar(AHtml[after])) {
      from = open + 1;
      continue;
    }
    // Giving up when no ">" or "</script>" follows is what keeps the scan linear; going on would
    // search the same tail again for each later opening tag.
    const qsizetype tagEnd = AHtml.indexOf(u'>', after);
    if (tagEnd < 0)
      break;  // no later "<script" has a ">" either
    const qsizetype close = AHtml.indexOf(QLatin1String("</script>"), tagEnd + 1, Qt::CaseInsensitive);
    if (close < 0)
      break;  // nor a later one a "</script>"
    // Position is 1-based and points at the tag, not at its text. In "<p><script>a()</script>"
    // open is 3, tagEnd 10 and close 14, so the block gets position 4 and the three characters
    // "a()".
    blocks.append({int(open) + 1, AHtml.mid(tagEnd + 1, close - tagEnd - 1)});
    // Resumes behind the nine characters of the closing tag, so a "<script" inside a block's text
    // never starts a block of its own.
    from = close + 9;
  }
  return blocks;
}

// Lives for one LoadDocument call and is handed to ExecuteOperations for each script block. The
// callback and signal tables that the operations fill and look up are in its Extraction.
struct THtmlViewerJavaScriptEventRuntime::TLoadState {
  TScriptExtractionState Extraction;
};

// A precondition rather than a lock: Q_ASSERT_X disappears in builds without assertions, so
// callers must keep to the owner thread themselves.
void THtmlViewerJavaScriptEventRuntime::CheckThread() const
{
  Q_ASSERT_X(QThread::currentThread() == FOwnerThread, "THtmlViewerJavaScriptEventRuntime",
             "the script event runtime is used on the thread that created it only");
}

// Fills the two lookup tables the rest of the class relies on: node to parent, which dispatch
// climbs, and element id to node. It walks with its own stack, so a deeply nested document does
// not deepen the call stack. The root's parent is the window node, which ends every complete path.
void THtmlViewerJavaScriptEventRuntime::IndexDocumentNodes(const THtmlNode *ARoot)
{
  struct TItem {
    const THtmlNode *Node;
    uint64_t Parent;
  };
  // Counted first, so the parent links take the room they need and no more.
  size_t count = 0;
  ForEachNodePreorder(const_cast<THtmlNode *>(ARoot), [&count](THtmlNode *ANode) {
    ++count;
    return ANode->NodeId != 0;
  });
  FParentByNodeId.Reserve(count);
  FIndexedRoot = ARoot;
  FIndexComplete = true;
  QString key;
  std::vector<TItem> stack{{ARoot, KScriptWindowNodeId}};
  while (!stack.empty()) {
    const TItem item = stack.back();
    stack.pop_back();
    const THtmlNode *node = item.Node;
    if (!node)
      continue;
    // Zero means "no node" in this class, so such a node cannot be a key. It is skipped with its
    // whole subtree, whose nodes are then neither dispatch targets nor found by id; FIndexComplete
    // records that.
    if (node->NodeId == 0) {
      FIndexComplete = false;
      continue;
    }
    FParentByNodeId.Add(node->NodeId, item.Parent);
    if (node->Kind == THtmlNodeKind::hnElement) {
      const int at = node->Attributes.IndexOfName(u"id");
      // Ids are stored trimmed and in lower case, and a missing or blank id gets no entry.
      // TryFindElementNodeId must normalise its argument the same way.
      const QStringView id = at < 0 ? QStringView() : TrimAscii(QStringView(node->Attributes.ValueFromIndex(at)));
      if (!id.isEmpty()) {
        key.resize(id.size());
        for (qsizetype k = 0; k < id.size(); ++k)
          key[k] = QChar(AsciiLowerChar(id[k].unicode()));
        FNodeByElementId.Insert(key, node->NodeId);  // the first in document order stays
      }
    }
    // Children pushed last to first: ids are indexed in document order.
    for (int i = node->Children.Count() - 1; i >= 0; --i)
      stack.push_back({node->Children[i], node->NodeId});
  }
  FParentByNodeId.Finish();
}

// Clears before the early return, so a null root or blank text does not leave the previous
// document loaded. The nodes are indexed before any script runs because a script's own
// dispatchEvent already needs the parent links.
void THtmlViewerJavaScriptEventRuntime::LoadDocument(const QString &AHtml, const THtmlNode *ARoot)
{
  CheckThread();
  Clear();
  if (!ARoot || EvTrim(AHtml).isEmpty())
    return;
  FDocumentNodeId = ARoot->NodeId;
  IndexDocumentNodes(ARoot);
  TLoadState load;
  load.Extraction.Root = ARoot;
  load.Extraction.Runtime = this;
  qsizetype read = 0;
  for (const TScriptBlockText &block : FindHtmlScriptBlocks(AHtml)) {
    read += block.Text.size();
    // The block that crosses the limit is dropped whole and ends the loop, even if a later,
    // shorter one would still fit. With blocks of 3, 2 and 0.5 million characters only the first
    // is run.
    if (read > EvKScriptTextPerDocument) {
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QStringLiteral("script events: more than %1 characters of script in one document, later "
                                      "script blocks ignored")
                           .arg(EvKScriptTextPerDocument));
      break;
    }
    // Each block is extracted and executed before the next begins, so a start-up dispatch in one
    // block reaches the listeners of earlier blocks but not those of later ones.
    load.Extraction.BeginScript(block.Text, block.Position);
    ExtractScriptEventOperations(load.Extraction);
    ExecuteOperations(load);
  }
  FIndexedRoot = nullptr;  // the tree may be freed after the load
  // Start-up dispatches saw the listeners in the order they were added; later ones see this order.
  // FByTarget holds positions in FListeners, so any reordering has to be followed by a rebuild of
  // that index.
  SortListenersBySourceIndex();
}

// Replays a block's extracted operations in source order against the load state and the runtime.
// Order matters: a callback or abort controller must be defined by an earlier operation, or the
// operation naming it is skipped without a message.
void THtmlViewerJavaScriptEventRuntime::ExecuteOperations(TLoadState &ALoad)
{
  TScriptExtractionState &state = ALoad.Extraction;
  QList<TSimpleEventOperation> operations = state.Operations;
  // Stable, so operations that compare equal keep the order in which they were extracted.
  std::stable_sort(operations.begin(), operations.end(), CompareOperationsBySourceOrder);
  for (const TSimpleEventOperation &op : std::as_const(operations)) {
    switch (op.Kind) {
    case TSimpleEventOperationKind::seoDefineCallback: {
      TSimpleEventCallbackDefinition d;
      d.BodyText = op.BodyText;
      d.DirectlyCallable = op.CallbackDirectlyCallable;
      d.EventObjectName = op.EventObjectName;
      d.Identity = op.CallbackIdentity;
      d.ImplicitReturn = op.CallbackImplicitReturn;
      d.ParameterText = op.CallbackParameterText;
      // Names are matched in lower case, so "OnClick" and "onclick" share one entry. A later
      // definition does not touch listeners already added, as those were registered with the
      // earlier body.
      state.Callbacks.insert(op.CallbackName.toLower(), d);
      break;
    }
    case TSimpleEventOperationKind::seoDefineAbortController:
      state.Signals.insert(op.SignalName.toLower(), op.SignalIdentity);
      break;
    case TSimpleEventOperationKind::seoAddListener: {
      QString signal;
      if (!ResolveListenerSignal(state, op.OptionsText, signal))
        break;
      if (!op.CallbackName.isEmpty()) {
        const auto it = state.Callbacks.constFind(op.CallbackName.toLower());
        if (it == state.Callbacks.constEnd())
          break;
        const TSimpleEventCallbackDefinition definition = it.value();  // the map may change below
        // Works with the callbacks defined up to this operation, and the resulting text becomes
        // the listener's body. A helper defined by a later operation is not in the table yet.
        const QString body =
            InlineListenerHelperCalls(state.Callbacks, definition.BodyText, definition.EventObjectName, definition.Identity);
        AddListener(op.EventType, definition.Identity, op.TargetNodeId, definition.EventObjectName, body, op.OptionsText,
                    signal, op.SourceIndex);
      } else {
        const QString body =
            InlineListenerHelperCalls(state.Callbacks, op.BodyText, op.EventObjectName, op.CallbackIdentity);
        AddListener(op.EventType, op.CallbackIdentity, op.TargetNodeId, op.EventObjectName, body, op.OptionsText, signal,
                    op.SourceIndex);
      }
      break;
    }
    case TSimpleEventOperationKind::seoRemoveListener: {
      const auto it = state.Callbacks.constFind(op.CallbackName.toLower());
      // Removal goes by the callback's identity, not its name, the same identity the listener was
      // added with. An unknown name removes nothing.
      if (it != state.Callbacks.constEnd())
        RemoveListener(op.EventType, it->Identity, op.OptionsText, op.TargetNodeId);
      break;
    }
    case TSimpleEventOperationKind::seoDispatchEvent: {
      THtmlViewerDomEventResult result;
      // Passes false for trusted. A dispatch whose type is blank or whose target is not in the
      // document returns false and is not recorded.
      if (DispatchEventCore(op.EventType, op.Bubbles, result, op.DetailText, op.DetailKind, false, op.Composed,
                            op.Cancelable, op.TargetNodeId))
        AddStartupDispatch(result);
      break;
    }
    case TSimpleEventOperationKind::seoAbortController: {
      const auto it = state.Signals.constFind(op.SignalName.toLower());
      if (it != state.Signals.constEnd())
        AbortSignal(it.value());
      break;
    }
    }
  }
}

// Clears here as well because the return for blank text never reaches LoadDocument. The parsed
// tree is local to this call, which works because LoadDocument resets FIndexedRoot before it
// returns.
void THtmlViewerJavaScriptEventRuntime::LoadHtml(const QString &AHtml)
{
  CheckThread();
  Clear();
  if (EvTrim(AHtml).isEmpty())
    return;
  const auto document = ParseHtmlDocument(AHtml);
  LoadDocument(AHtml, document ? document->Root() : nullptr);
}

// The entry for events raised by the host: trusted, not composed and without detail.
bool THtmlViewerJavaScriptEventRuntime::DispatchEvent(const QString &AEventType, uint64_t ATargetNodeId, bool ABubbles,
                                                      bool ACancelable, THtmlViewerDomEventResult &AResult)
{
  CheckThread();
  return DispatchEventCore(AEventType, ABubbles, AResult, QString(), THtmlViewerDomEventDetailKind::hdedUndefined, true,
                           false, ACancelable, ATargetNodeId);
}

// Runs capture, target and bubble phases over the path from target to window. True means the event
// was dispatched, even if no listener ran; whether the default was prevented is told by
// DispatchReturnValue.
bool THtmlViewerJavaScriptEventRuntime::DispatchEventCore(const QString &AEventType, bool ABubbles,
                                                          THtmlViewerDomEventResult &AResult, const QString &ADetailText,
                                                          THtmlViewerDomEventDetailKind ADetailKind, bool AIsTrusted,
                                                          bool AComposed, bool ACancelable, uint64_t ATargetNodeId)
{
  AResult = THtmlViewerDomEventResult();
  AResult.EventType = EvTrim(AEventType).toLower();
  AResult.TargetNodeId = ATargetNodeId;
  AResult.Bubbles = ABubbles;
  AResult.Cancelable = ACancelable;
  AResult.Composed = AComposed;
  AResult.IsTrusted = AIsTrusted;
  AResult.DetailKind = ADetailKind;
  AResult.DetailText = ADetailText;
  // The window node is let through separately, since the index holds it only as the root's parent
  // and never as a node of its own.
  if (AResult.EventType.isEmpty() || ATargetNodeId == 0 ||
      (ATargetNodeId != KScriptWindowNodeId && !FParentByNodeId.Contains(ATargetNodeId))) {
    AResult.DiagnosticText = QStringLiteral("DOM event target is not part of the document");
    return false;
  }
  // The listener index by target: listeners added since the last dispatch are appended, a
  // re-sorted list is indexed again.
  if (FByTargetDirty || FByTargetCount > FListeners.size()) {
    FByTarget.clear();
    FByTargetCount = 0;
    FByTargetDirty = false;
  }
  // With five listeners indexed and two added since, only positions 5 and 6 are appended. Removed
  // listeners stay in the index and are passed over by InvokeListeners.
  for (; FByTargetCount < FListeners.size(); ++FByTargetCount)
    FByTarget[FListeners[FByTargetCount]->TargetNodeId].append(int(FByTargetCount));

  QList<uint64_t> path;
  uint64_t current = ATargetNodeId;
  // For a target in a root element the path is target, root, window: capturing visits window then
  // root, bubbling root then window. A chain longer than EvKDispatchPathMax is cut at its outer
  // end, so window is then not reached.
  while (current != 0 && path.size() < EvKDispatchPathMax) {
    path.append(current);
    if (current == KScriptWindowNodeId)
      break;
    if (!FParentByNodeId.TryGetParent(current, current))
      break;
  }
  const QString &type = AResult.EventType;
  // Index 0 is the target and has its own phase. The stop flag is tested between nodes, so the
  // remaining listeners of the node that stopped propagation still run.
  for (qsizetype i = path.size() - 1; i >= 1 && !AResult.PropagationStopped; --i)
    InvokeListeners(type, THtmlViewerDomEventPhase::hdepCapturing, AResult, ACancelable, true, path[i], ATargetNodeId);
  if (!AResult.PropagationStopped) {
    // Capturing listeners of the target go first, then the others. Between the two groups only an
    // immediate stop counts, because a plain stopPropagation does not silence the same node.
    InvokeListeners(type, THtmlViewerDomEventPhase::hdepAtTarget, AResult, ACancelable, true, ATargetNodeId, ATargetNodeId);
    if (!AResult.ImmediatePropagationStopped)
      InvokeListeners(type, THtmlViewerDomEventPhase::hdepAtTarget, AResult, ACancelable, false, ATargetNodeId,
                      ATargetNodeId);
  }
  if (ABubbles)
    for (qsizetype i = 1; i < path.size() && !AResult.PropagationStopped; ++i)
      InvokeListeners(type, THtmlViewerDomEventPhase::hdepBubbling, AResult, ACancelable, false, path[i], ATargetNodeId);
  const QString summary = QStringLiteral("DOM event %1 dispatched to %2 listener(s), defaultPrevented=%3")
                              .arg(type)
                              .arg(AResult.Invocations.size())
                              .arg(AResult.DefaultPrevented ? QStringLiteral("True") : QStringLiteral("False"));
  // A message left by a listener is kept in front of the summary instead of being overwritten.
  AResult.DiagnosticText = AResult.DiagnosticText.isEmpty() ? summary : AResult.DiagnosticText + QStringLiteral("; ") + summary;
  AResult.DispatchReturnValue = !AResult.DefaultPrevented;
  return true;
}

void THtmlViewerJavaScriptEventRuntime::InvokeListeners(const QString &AEventType, THtmlViewerDomEventPhase APhase,
                                                        THtmlViewerDomEventResult &AResult, bool ACancelable,
                                                        bool ACapture, uint64_t ANodeId, uint64_t ATargetNodeId)
{
  const auto it = FByTarget.constFind(ANodeId);
  if (it == FByTarget.constEnd())
    return;
  // The local list keeps the indexes alive during the loop without depending on the table entry.
  const QList<int> indexes = it.value();
  for (int index : indexes) {
    TListener &listener = *FListeners[size_t(index)];
    if (listener.Removed || listener.TargetNodeId != ANodeId || listener.Capture != ACapture ||
        !ScriptSameText(listener.EventType, AEventType))
      continue;
    THtmlViewerDomEventInvocation invocation;
    invocation.EventType = AEventType;
    invocation.TargetNodeId = ATargetNodeId;
    invocation.CurrentTargetNodeId = ANodeId;
    invocation.Phase = APhase;
    invocation.ListenerSequence = listener.Sequence;
    invocation.Capture = listener.Capture;
    // Recorded before the body runs, so a listener that is rejected or throws still counts in the
    // summary.
    AResult.Invocations.append(invocation);
    ExecuteListener(listener, ACancelable, AResult, ANodeId, ATargetNodeId);
    // Only flagged, not erased: erasing would shift the positions held in FByTarget. It applies
    // even if the body failed.
    if (listener.Once)
      listener.Removed = true;
    if (AResult.ImmediatePropagationStopped)
      break;
  }
}

// Interprets the body, then derives its effects by matching patterns against the text of the
// statements that were executed, so a preventDefault() in a branch not taken has no effect. The
// environment is new for each run; its variables do not carry over to the next.
void THtmlViewerJavaScriptEventRuntime::ExecuteListener(TListener &AListener, bool ACancelable,
                                                        THtmlViewerDomEventResult &AResult,
                                                        uint64_t ACurrentTargetNodeId, uint64_t ATargetNodeId)
{
  TSimpleEventEnvironment environment;
  const QString body = StripScriptComments(AListener.BodyText);
  int loopBudget = KScriptListenerLoopBudget;
  QString executed;
  bool failed = false, returned = false, breakEscaped = false, continueEscaped = false, threw = false;
  TSimpleEventValue thrown;
  if (!PredeclareScriptBindings(body, &environment)) {
    AResult.DiagnosticText = QStringLiteral("Listener execution rejected by a declaration early error");
  } else {
    ExecuteScriptBlock(body, AListener.EventObjectName, AResult, &environment, 0, false, loopBudget, failed, returned,
                       breakEscaped, continueEscaped, threw, thrown, executed);
    // What ran before the throw stays in effect, so an earlier preventDefault() still counts. An
    // escaped break or continue, in contrast, clears the executed text and with it every effect of
    // the run.
    if (threw) {
      AResult.DiagnosticText = QStringLiteral("Listener execution stopped after an uncaught throw: ") + ScriptValueToText(thrown);
    } else if (breakEscaped || continueEscaped) {
      executed.clear();
      AResult.DiagnosticText = QStringLiteral("Listener execution rejected a loop control statement outside a loop");
    } else if (failed && AResult.DiagnosticText.isEmpty()) {
      AResult.DiagnosticText = QStringLiteral("Listener execution stopped after an invalid local binding operation");
    }
  }
  if (executed.isEmpty())
    return;
  // The event object answers to "event" and to the listener's own parameter name, which is escaped
  // because an identifier may contain "$". The group must stay non-capturing, or the group numbers
  // used for setCustomValidity below would shift.
  const QString names = QStringLiteral("(?:event|") + EscapeForRegex(AListener.EventObjectName) + u')';
  // An immediate stop sets both flags, since the loops over the path look at PropagationStopped
  // only.
  if (RegExIsMatch(executed, QStringLiteral("(?is)\\b") + names + QStringLiteral("\\s*\\.\\s*stopImmediatePropagation\\s*\\(\\s*\\)"))) {
    AResult.ImmediatePropagationStopped = true;
    AResult.PropagationStopped = true;
  } else if (RegExIsMatch(executed, QStringLiteral("(?is)(?:\\b") + names +
                                        QStringLiteral("\\s*\\.\\s*stopPropagation\\s*\\(\\s*\\)|\\b") + names +
                                        QStringLiteral("\\s*\\.\\s*cancelBubble\\s*=\\s*true\\b)"))) {
    AResult.PropagationStopped = true;
  }
  // Ignored for passive listeners and events that cannot be cancelled. The flag is only ever set,
  // so a later listener cannot take it back.
  if (ACancelable && !AListener.Passive &&
      RegExIsMatch(executed, QStringLiteral("(?is)(?:\\b") + names + QStringLiteral("\\s*\\.\\s*preventDefault\\s*\\(\\s*\\)|\\b") +
                                 names + QStringLiteral("\\s*\\.\\s*returnValue\\s*=\\s*false\\b)")))
    AResult.DefaultPrevented = true;
  // Group 1 is the opening quote, which \1 requires again at the end, and group 2 the message.
  // From setCustomValidity('Too "short"') it takes Too "short" with the inner quotes; an empty
  // message is reported too.
  const QString message = QStringLiteral("\\s*\\.\\s*setCustomValidity\\s*\\(\\s*(['\"])(.*?)\\1\\s*\\)");
  if (ATargetNodeId != 0)
    for (const TRegexMatch &m : RegExMatches(executed, QStringLiteral("(?is)\\b") + names + QStringLiteral("\\s*\\.\\s*target") + message))
      AResult.CustomValidityChanges.append({ATargetNodeId, m.Captured(2)});
  // Both "this" and currentTarget mean the node whose listener is running, which during capture
  // and bubbling is not the target.
  if (ACurrentTargetNodeId != 0)
    for (const TRegexMatch &m :
         RegExMatches(executed, QStringLiteral("(?is)(?:\\bthis|\\b") + names + QStringLiteral("\\s*\\.\\s*currentTarget)") + message))
      AResult.CustomValidityChanges.append({ACurrentTargetNodeId, m.Captured(2)});
}

// Removed listeners remain in FListeners, so its size would count too many: three listeners, one
// of them a "once" that has fired, give 2.
int THtmlViewerJavaScriptEventRuntime::ListenerCount() const
{
  return int(std::count_if(FListeners.begin(), FListeners.end(), [](const auto &l) { return !l->Removed; }));
}

// AResult is reset first, so an index out of range leaves an empty result and not the caller's old
// one.
bool THtmlViewerJavaScriptEventRuntime::TryGetStartupDispatch(int AIndex, THtmlViewerDomEventResult &AResult) const
{
  AResult = THtmlViewerDomEventResult();
  if (AIndex < 0 || AIndex >= FStartupDispatches.size())
    return false;
  AResult = FStartupDispatches[AIndex];
  return true;
}

// Normalises like the index, so " Main" finds id="main". A blank id was never indexed and gives
// false; ANodeId is 0 on failure.
bool THtmlViewerJavaScriptEventRuntime::TryFindElementNodeId(const QString &AElementId, uint64_t &ANodeId) const
{
  ANodeId = 0;
  uint64_t id = 0;
  if (!FNodeByElementId.Find(EvAsciiLower(EvTrim(AElementId)), id))
    return false;
  ANodeId = id;
  return true;
}

} // namespace kivHtml
