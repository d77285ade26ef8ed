/*
 * Reads the event wiring of a script by pattern matching, without running it, and keeps the
 * document's listeners. TScriptExtractionState carries one script through the Collect passes,
 * which turn matches into operations such as adding a listener, dispatching an event or aborting a
 * controller. The passes share the element bindings and the consumed ranges, so they depend on the
 * order ExtractScriptEventOperations gives them, after BeginScript has reset the state. Operations
 * come out in pass order, and CompareOperationsBySourceOrder defines the script order.
 * THtmlViewerJavaScriptEventRuntime stores listeners in a vector, marks removed ones instead of
 * erasing them, and finds active ones through a text key. Two compact indexes map element ids to
 * nodes and nodes to their parents.
 */
#include "kivHtml.ScriptEvents.h"

#include <algorithm>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

// The flags make these three option patterns ignore case and let a dot cross lines. Only a literal
// true counts: "once: true" matches, "once: flag" does not.
const QString KCaptureOptionPattern = QStringLiteral("(?is)\\bcapture\\s*:\\s*true\\b");
const QString KOnceOptionPattern = QStringLiteral("(?is)\\bonce\\s*:\\s*true\\b");
const QString KPassiveOptionPattern = QStringLiteral("(?is)\\bpassive\\s*:\\s*true\\b");

// Folds A to Z alone and leaves other characters as they are, so the length stays the same and "Ä"
// is not folded. Keys written and looked up through this function therefore agree regardless of
// locale.
QString ScriptAsciiLower(const QString &AText)
{
  QString out = AText;
  for (QChar &c : out)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return out;
}

} // namespace

// --- the runtime's node indexes ---------------------------------------------------------------

void TScriptElementIdIndex::Clear()
{
  FKeys = QString();
  FEntries = {};
  FSlots = {};
}

// Linear probing from the hash position. It returns the slot that holds AKey or, if the key is
// absent, the empty slot where it belongs, so Insert and Find share it. The table must be
// non-empty, a power of two in size for the mask to work, and have a free slot, or the loop would
// not end. Keys are compared exactly; folding case is up to the caller.
size_t TScriptElementIdIndex::SlotOf(QStringView AKey, size_t AHash) const
{
  const size_t mask = FSlots.size() - 1;
  for (size_t at = AHash & mask;; at = (at + 1) & mask) {
    const uint32_t slot = FSlots[at];
    // Slots hold the entry number plus one, which leaves 0 free to mean empty.
    if (slot == 0)
      return at;
    const TEntry &e = FEntries[slot - 1];
    if (QStringView(FKeys).mid(e.KeyStart, e.KeyLength) == AKey)
      return at;
  }
}

// Doubles the table from a minimum of 64 slots, so the size stays a power of two, and places the
// entries again because their position depends on the mask. No keys are compared here, since
// Insert lets no duplicates in. The hash must use the same seed as Insert and Find.
void TScriptElementIdIndex::Grow()
{
  FSlots.assign(std::max<size_t>(64, FSlots.size() * 2), 0);
  const size_t mask = FSlots.size() - 1;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry &e = FEntries[i];
    size_t at = qHash(QStringView(FKeys).mid(e.KeyStart, e.KeyLength), QHashSeed::globalSeed()) & mask;
    while (FSlots[at])
      at = (at + 1) & mask;
    FSlots[at] = uint32_t(i + 1);
  }
}

bool TScriptElementIdIndex::Insert(QStringView AKey, uint64_t ANodeId)
{
  // At most half the slots in use keeps the probe runs short.
  if ((FEntries.size() + 1) * 2 > FSlots.size())
    Grow();
  const size_t hash = qHash(AKey, QHashSeed::globalSeed());
  const size_t at = SlotOf(AKey, hash);
  // A key already present keeps its first node, so the order of insertion decides which element
  // wins a duplicate id.
  if (FSlots[at])
    return false;
  // The start offset is the length of FKeys before the key is appended, so this line must stay
  // ahead of the append. All keys live in that one string, and an entry refers to its key by
  // offset and length.
  FEntries.push_back({uint32_t(FKeys.size()), uint32_t(AKey.size()), ANodeId});
  FKeys.append(AKey);
  FSlots[at] = uint32_t(FEntries.size());
  return true;
}

bool TScriptElementIdIndex::Find(QStringView AKey, uint64_t &ANodeId) const
{
  // Without entries there may be no slots at all, and SlotOf would then compute its mask from a
  // size of 0. ANodeId is left untouched whenever the result is false.
  if (FEntries.empty())
    return false;
  const uint32_t slot = FSlots[SlotOf(AKey, qHash(AKey, QHashSeed::globalSeed()))];
  if (slot == 0)
    return false;
  ANodeId = FEntries[slot - 1].NodeId;
  return true;
}

void TScriptParentIndex::Clear()
{
  FLinks = {};
}

// Has to run after the last link is added and before Search, whose binary search relies on the
// order by id.
void TScriptParentIndex::Finish()
{
  // Ids come from source positions and mostly ascend in document order already; the stable
  // sort keeps links of one id in the order given, so the last one is the one that counts.
  const auto byId = [](const TLink &A, const TLink &B) { return A.NodeId < B.NodeId; };
  if (!std::is_sorted(FLinks.begin(), FLinks.end(), byId))
    std::stable_sort(FLinks.begin(), FLinks.end(), byId);
}

// upper_bound lands just past the last link of the id, so one step back gives the link that
// counts. With ids 3, 5, 5, 8, a search for 5 stops at 8 and returns the second 5; a search for 4
// stops at the first 5, steps back to 3 and returns null. The pointer leads into FLinks and is
// valid only until that vector changes.
const TScriptParentIndex::TLink *TScriptParentIndex::Search(uint64_t ANodeId) const
{
  const auto after = std::upper_bound(FLinks.begin(), FLinks.end(), ANodeId,
                                      [](uint64_t AId, const TLink &L) { return AId < L.NodeId; });
  if (after == FLinks.begin() || std::prev(after)->NodeId != ANodeId)
    return nullptr;
  return &*std::prev(after);
}

bool TScriptParentIndex::TryGetParent(uint64_t ANodeId, uint64_t &AParentId) const
{
  const TLink *link = Search(ANodeId);
  if (!link)
    return false;
  AParentId = link->ParentId;
  return true;
}

// --- listeners --------------------------------------------------------------------------------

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
  return QString::number(ATargetNodeId) + u'\n' + ScriptAsciiLower(AEventType.trimmed()) + u'\n' +
         ScriptAsciiLower(ACallbackIdentity) + (ACapture ? QStringLiteral("\n1") : QStringLiteral("\n0"));
}

// Listeners, aborted signals, startup dispatches and node indexes belong to one document and are
// dropped together, since they refer to each other by node id and position. Resetting FCapReported
// lets the next document log its own overflow.
void THtmlViewerJavaScriptEventRuntime::Clear()
{
  FDocumentNodeId = 0;
  FStartupDispatches.clear();
  FAbortedSignals.clear();
  FParentByNodeId.Clear();
  FNodeByElementId.Clear();
  FIndexedRoot = nullptr;
  FIndexComplete = false;
  FListeners.clear();
  FActive.clear();
  FCapReported = false;
  FByTarget.clear();
  FByTargetDirty = true;
}

void THtmlViewerJavaScriptEventRuntime::AddListener(const QString &AEventType, const QString &ACallbackIdentity,
                                                    uint64_t ATargetNodeId, const QString &AEventObjectName,
                                                    const QString &ABodyText, const QString &AOptionsText,
                                                    const QString &ASignalIdentity, int ASourceIndex)
{
  // Node id 0 stands for a target that could not be resolved, so such a listener is dropped here
  // along with those lacking a type or callback.
  if (ATargetNodeId == 0 || AEventType.trimmed().isEmpty() || ACallbackIdentity.trimmed().isEmpty())
    return;
  // A signal that was aborted earlier refuses new listeners too, which is why AbortSignal
  // remembers it.
  if (!ASignalIdentity.isEmpty() && FAbortedSignals.contains(ASignalIdentity))
    return;
  const QString options = AOptionsText.trimmed();
  const bool capture = ScriptListenerCapture(options);
  const QString key = ActiveKey(ATargetNodeId, AEventType, ACallbackIdentity, capture);
  // The first registration wins: a second one with the same key is ignored, even if its body or
  // its once and passive options differ.
  if (FActive.contains(key))
    return;
  // Removed listeners still occupy their place in FListeners, so they count towards this limit as
  // well. The log line is written once until Clear resets the flag.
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
  // The size before push_back is the index the new listener is about to get, so this line must
  // come first.
  FActive[key].append(int(FListeners.size()));
  // The vector holds owning pointers, so growth and sorting move the pointers while the TListener
  // objects keep their addresses.
  FListeners.push_back(std::move(listener));
}

// The capture flag is part of the key: a listener added with true is not found by a removal
// without options, because the keys end in 1 and 0.
void THtmlViewerJavaScriptEventRuntime::RemoveListener(const QString &AEventType, const QString &ACallbackIdentity,
                                                       const QString &AOptionsText, uint64_t ATargetNodeId)
{
  const QString key = ActiveKey(ATargetNodeId, AEventType, ACallbackIdentity, ScriptListenerCapture(AOptionsText));
  const auto it = FActive.find(key);
  if (it == FActive.end())
    return;
  // Marking instead of erasing keeps the positions of the other listeners, to which the lists in
  // FActive refer.
  for (int index : it.value())
    FListeners[size_t(index)]->Removed = true;
  FActive.erase(it);
}

// Removes the listeners tied to the signal and remembers the signal, so AddListener turns away
// later ones. An empty identity means no signal and is ignored; otherwise it would match the
// listeners that have none.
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
      // An empty list must not stay behind: AddListener takes the mere presence of a key as a
      // duplicate and would refuse to register the listener again.
      if (it.value().isEmpty())
        FActive.erase(it);
    }
  }
}

void THtmlViewerJavaScriptEventRuntime::AddStartupDispatch(const THtmlViewerDomEventResult &AResult)
{
  FStartupDispatches.append(AResult);
}

// Sorting changes the positions, so everything that stores one is rebuilt: Sequence, the lists in
// FActive and, through the dirty flag, FByTarget. The stable sort keeps listeners with equal
// SourceIndex in the order they were added. Removed listeners stay in the vector but get no key.
void THtmlViewerJavaScriptEventRuntime::SortListenersBySourceIndex()
{
  std::stable_sort(FListeners.begin(), FListeners.end(),
                   [](const auto &A, const auto &B) { return CompareListenersBySourceIndex(*A, *B); });
  FActive.clear();
  FByTargetDirty = true;
  for (size_t i = 0; i < FListeners.size(); ++i) {
    TListener &l = *FListeners[i];
    l.Sequence = int(i);
    if (!l.Removed)
      FActive[ActiveKey(l.TargetNodeId, l.EventType, l.CallbackIdentity, l.Capture)].append(int(i));
  }
}

} // namespace kivHtml

// --- Extraction -----------------------------------------------------------------------------------

#include "html/script/kivHtml.ScriptDom.h"

namespace kivHtml {

namespace {

// These two strings are parts of the patterns below and must stay above them, because the
// constants of one source file are initialised in the order they are written. KIdent has no group
// of its own. KDecl brings the flags for ignoring case and letting a dot cross lines, so it goes
// first.
const QString KIdent = QStringLiteral("[A-Za-z_$][A-Za-z0-9_$]*");
const QString KDecl = QStringLiteral("(?is)\\b(?:const|let|var)\\s+");

// Group 1 is the quote and group 2 the id; the back reference requires the closing quote to be of
// the same kind.
const QString KTargetById =
    QStringLiteral("(?is)document\\s*\\.\\s*getElementById\\s*\\(\\s*(['\"])([^'\"]+)\\1\\s*\\)");
// The lookahead leaves the exact words window and document to the next pattern, while a name such
// as documentRoot still matches. The empty second group only brings the count to two, as in
// KTargetById, so the groups that follow have the same numbers for both forms.
const QString KTargetVariable = QStringLiteral("(?is)\\b((?!(?:window|document)\\b)[A-Za-z_$][A-Za-z0-9_$]*)()");
const QString KTargetWindowOrDocument = QStringLiteral("(?is)\\b(window|document)");

// Element bindings, shapes 1 to 5.
const QString KBindById = KDecl + QStringLiteral("(") + KIdent +
                          QStringLiteral(")\\s*=\\s*document\\.getElementById\\(\\s*(['\"])(.*?)\\2\\s*\\)\\s*;?");
const QString KBindByQuery = KDecl + QStringLiteral("(") + KIdent +
                             QStringLiteral(")\\s*=\\s*document\\.querySelector\\(\\s*(['\"])(.*?)\\2\\s*\\)\\s*;?");
const QString KBindIdAssignment =
    QStringLiteral("(?is)\\b(") + KIdent + QStringLiteral(")\\s*\\.\\s*id\\s*=\\s*(['\"])(.*?)\\2\\s*;");
// Group 1 is the variable, group 2 the quote around id, group 3 the quote around the value and
// group 4 the value itself.
const QString KBindSetAttributeId = QStringLiteral("(?is)\\b(") + KIdent +
                                    QStringLiteral(")\\s*\\.\\s*setAttribute\\s*\\(\\s*(['\"])id\\2\\s*,\\s*(['\"])(.*?)\\3\\s*\\)\\s*;");
const QString KBindCreateElement =
    KDecl + QStringLiteral("(") + KIdent +
    QStringLiteral(")\\s*=\\s*document\\.createElement\\(\\s*(['\"])[A-Za-z][A-Za-z0-9:_-]*\\2\\s*\\)\\s*;?");
// Derived bindings.
const QString KDerivedAlias = KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*(") + KIdent + QStringLiteral(")\\s*;");
const QString KDerivedNavigation =
    KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*(") + KIdent +
    QStringLiteral(")\\s*\\.\\s*(parentNode|parentElement|firstChild|lastChild|firstElementChild|lastElementChild|"
                   "previousSibling|nextSibling|previousElementSibling|nextElementSibling)\\s*;");
// The index is in group 4 for the bracket form and in group 5 for item(). At most three digits are
// accepted, so converting it cannot overflow.
const QString KDerivedChild = KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*(") + KIdent +
                              QStringLiteral(")\\s*\\.\\s*(children|childNodes)\\s*(?:\\[\\s*([0-9]{1,3})\\s*\\]|\\.\\s*"
                                             "item\\(\\s*([0-9]{1,3})\\s*\\))\\s*;");
const QString KDerivedQuery = KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*(") + KIdent +
                              QStringLiteral(")\\s*\\.\\s*(closest|querySelector)\\(\\s*(['\"])(.*?)\\4\\s*\\)\\s*;");
constexpr int KDerivedBindingPasses = 8;
constexpr int KDerivedChildIndexLimit = 256;
// Bounds the walk along aliases in ResolveScriptTargetNodeId, which would otherwise circle forever
// on a script with let a = b; and let b = a;.
constexpr int KTargetAliasSteps = 9;

// Callback shapes.
const QString KParams = QStringLiteral("((?:[^()]|\\([^()]*\\))*)");
const QString KCallbackFunction =
    QStringLiteral("(?is)\\bfunction\\s+(") + KIdent + QStringLiteral(")\\s*\\(") + KParams + QStringLiteral("\\)\\s*\\{");
const QString KCallbackFunctionVariable = KDecl + QStringLiteral("(") + KIdent +
                                          QStringLiteral(")\\s*=\\s*function(?:\\s+") + KIdent + QStringLiteral(")?\\s*\\(\\s*") +
                                          KParams + QStringLiteral("\\)\\s*\\{");
// The parameters are in one group if they stand in parentheses and in the next one if there is a
// bare name, so callers take whichever of the two is not empty.
const QString KArrowHead = QStringLiteral("(?:\\(\\s*") + KParams + QStringLiteral("\\)|(") + KIdent + QStringLiteral("))\\s*=>");
const QString KCallbackArrowBlock = KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*") + KArrowHead + QStringLiteral("\\s*\\{");
// The lookahead rejects an arrow followed by a brace, which belongs to the block pattern. Group 4
// is the expression up to the first semicolon.
const QString KCallbackArrowExpression =
    KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*") + KArrowHead + QStringLiteral("(?!\\s*\\{)\\s*([^;]+)\\s*;");
// Captures just the first parameter name, if there is one, and skips the rest of the list.
const QString KHandleParam = QStringLiteral("(") + KIdent + QStringLiteral(")?[^)]*");
const QString KCallbackHandleEventMethod = KDecl + QStringLiteral("(") + KIdent +
                                           QStringLiteral(")\\s*=\\s*\\{\\s*handleEvent\\s*\\(\\s*") + KHandleParam +
                                           QStringLiteral("\\)\\s*\\{");
const QString KCallbackHandleEventFunction =
    KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*\\{\\s*handleEvent\\s*:\\s*function(?:\\s+") + KIdent +
    QStringLiteral(")?\\s*\\(\\s*") + KHandleParam + QStringLiteral("\\)\\s*\\{");
const QString KHandleArrowHead = QStringLiteral("(?:\\(\\s*") + KHandleParam + QStringLiteral("\\)|(") + KIdent + QStringLiteral("))\\s*=>");
const QString KCallbackHandleEventArrowBlock = KDecl + QStringLiteral("(") + KIdent +
                                               QStringLiteral(")\\s*=\\s*\\{\\s*handleEvent\\s*:\\s*") + KHandleArrowHead +
                                               QStringLiteral("\\s*\\{");
const QString KCallbackHandleEventArrowExpression =
    KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*\\{\\s*handleEvent\\s*:\\s*") + KHandleArrowHead +
    QStringLiteral("(?!\\s*\\{)\\s*([^,}]+)\\s*,?\\s*\\}\\s*;?");
const QString KLeadingIdentifier = QStringLiteral("^\\s*(") + KIdent + QStringLiteral(")");

// Abort controllers.
const QString KAbortControllerDefinition =
    KDecl + QStringLiteral("(") + KIdent + QStringLiteral(")\\s*=\\s*new\\s+AbortController\\s*\\(\\s*\\)\\s*;?");
const QString KAbortCall = QStringLiteral("(?is)\\b(") + KIdent + QStringLiteral(")\\s*\\.\\s*abort\\s*\\(\\s*[^)]*\\)\\s*;?");

// Listener calls and dispatches (after the target pattern).
const QString KInlineListenerHead = QStringLiteral("\\s*\\.\\s*addEventListener\\s*\\(\\s*(['\"])([A-Za-z][A-Za-z0-9:_-]*)");
// The three groups are the event parameter of a function, of an arrow with parentheses and of an
// arrow with a bare name. The pattern ends on the opening brace, which ReadBraceBodyAfterMatch
// requires.
const QString KInlineListenerTail = QStringLiteral("\\s*,\\s*(?:function(?:\\s+[A-Za-z_$][A-Za-z0-9_$]*)?\\s*\\(\\s*"
                                                   "([A-Za-z_$][A-Za-z0-9_$]*)?[^)]*\\)|(?:\\(\\s*([A-Za-z_$][A-Za-z0-9_$]*)?"
                                                   "[^)]*\\)|([A-Za-z_$][A-Za-z0-9_$]*))\\s*=>)\\s*\\{");
const QString KInlineOptionsTail = QStringLiteral("(?is)^\\s*(?:,\\s*([^)]*?))?\\s*\\)\\s*;?");
const QString KNamedListenerTail =
    QStringLiteral("\\s*,\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*(?:,\\s*([^)]*?))?\\s*\\)\\s*;?");
const QString KDispatchHead =
    QStringLiteral("\\s*\\.\\s*dispatchEvent\\s*\\(\\s*new\\s+(Event|CustomEvent)\\s*\\(\\s*(['\"])([A-Za-z][A-Za-z0-9:_-]*)");
// The two closing parentheses end the event constructor and the dispatchEvent call. The options in
// between cannot contain one.
const QString KDispatchTail = QStringLiteral("\\s*(?:,\\s*([^)]*?))?\\)\\s*\\)\\s*;?");
const QString KBubblesOption = QStringLiteral("(?is)\\bbubbles\\s*:\\s*true\\b");
const QString KCancelableOption = QStringLiteral("(?is)\\bcancelable\\s*:\\s*true\\b");
const QString KComposedOption = QStringLiteral("(?is)\\bcomposed\\s*:\\s*true\\b");
// Groups 1 and 2 are the quote and text of a string, 3 a number, 4 a boolean and 5 null. A detail
// that is an object or a variable does not match.
const QString KDetailOption = QStringLiteral("(?is)\\bdetail\\s*:\\s*(?:(['\"])(.*?)\\1|([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)"
                                             "(?:[eE][+-]?\\d+)?)\\b|(true|false)\\b|(null)\\b)");
const QString KSignalOption = QStringLiteral("(?is)\\bsignal\\s*:\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\.\\s*signal\\b");

// Joins kind, script index and position, for example "inline:0:12", so two callbacks at different
// places in a script stay distinct even if their text is the same.
QString IdentityText(const char *AKind, int AScriptIndex, int APosition)
{
  return QStringLiteral("%1:%2:%3").arg(QString::fromLatin1(AKind)).arg(AScriptIndex).arg(APosition);
}

QString FirstNonEmptyText(const QString &A, const QString &B, const QString &C = QString())
{
  return !A.isEmpty() ? A : !B.isEmpty() ? B : C;
}

QString LeadingScriptIdentifier(const QString &AText) { return RegExMatch(AText, KLeadingIdentifier).Captured(1); }

// Regex offsets count from 0, while positions in operations, identities and consumed ranges count
// from 1.
int MatchPosition(const TRegexMatch &AMatch) { return AMatch.Offset() + 1; }

// The matches of a pattern that holds AWord literally (its letters matched ignoring case): a
// script that does not mention the word is not scanned at all. Most scripts use two or three of
// the thirty extractor patterns, and each scan runs over the whole script.
QList<TRegexMatch> MatchesIfMentioned(const QString &AText, QLatin1StringView AWord, const QString &APattern)
{
  if (!AText.contains(AWord, Qt::CaseInsensitive))
    return {};
  return RegExMatches(AText, APattern);
}

// The body between the "{" that ends the match and its "}", and the position after the "}".
// Every body search scans from its "{" on; the scans of one script together read at most
// KBodyScanFactor times its length (nested handler bodies are read once per level), after which
// further bodies count as unclosed, like a pattern that hits the helper limits. Without the cap
// a script of unclosed strings after each handler head made every search run to the end.
constexpr int64_t KBodyScanFactor = 64;

// Positions here count from 1. For "f(){ab}" with a match on "f(){", last is 4 and close is 7, so
// the body is the two characters from index 4 on, "ab", and AAfter is 8. False means the match
// does not end in a brace, the brace is not closed or the scan budget is used up, and the callers
// then skip the match.
bool ReadBraceBodyAfterMatch(TScriptExtractionState &AState, const TRegexMatch &AMatch, QString &ABody, int &AAfter)
{
  const int last = AMatch.Offset() + AMatch.Length();  // 1-based position of the last character
  if (AMatch.Length() <= 0 || AState.ScriptText[last - 1] != u'{')
    return false;
  // Scripts under 1024 characters are treated as that long, which gives them a budget of 65536
  // characters. The check comes before the search, so the last search allowed may go past the
  // limit.
  if (AState.BodyScanWork > KBodyScanFactor * std::max<int64_t>(AState.ScriptText.size(), 1024)) {
    if (!AState.BodyScanCapReported)
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QStringLiteral("script events: handler body searches exceeded their limit, further bodies skipped"));
    AState.BodyScanCapReported = true;
    return false;
  }
  int close = 0;
  const bool found = FindMatchingScriptBracket(AState.ScriptText, last, u'{', close, u'}');
  // A failed search is charged with the whole rest of the script, because that is the costly case
  // the budget is there for.
  AState.BodyScanWork += (found ? close : AState.ScriptText.size()) - last + 1;
  if (!found)
    return false;
  ABody = AState.ScriptText.mid(last, close - last - 1);
  AAfter = close + 1;
  return true;
}

QString TargetPattern(TScriptTargetForm AForm)
{
  switch (AForm) {
  case TScriptTargetForm::stfElementById: return KTargetById;
  case TScriptTargetForm::stfVariable: return KTargetVariable;
  default: return KTargetWindowOrDocument;
  }
}

// The number of groups in the target pattern, which every later group number in the collectors is
// based on. It must change together with the three patterns.
int TargetGroups(TScriptTargetForm AForm) { return AForm == TScriptTargetForm::stfWindowOrDocument ? 1 : 2; }

// The id is in group 2 of the getElementById form; in the other two forms group 1 holds the name.
// The result is 0 if the target cannot be resolved.
uint64_t TargetOfMatch(TScriptExtractionState &AState, const TRegexMatch &AMatch, TScriptTargetForm AForm)
{
  if (AForm == TScriptTargetForm::stfElementById)
    return ResolveScriptTargetNodeId(AState, QString(), AMatch.Captured(2));
  return ResolveScriptTargetNodeId(AState, AMatch.Captured(1), QString());
}

uint64_t NodeIdOf(const THtmlNode *ANode) { return ANode ? ANode->NodeId : 0; }

// The id an element created by createElement gets later in the script, searched from AFrom
// (0-based) on.
QString CreatedElementId(const TScriptExtractionState &AState, const QString &AName, int AFrom)
{
  const QString rest = AState.ScriptText.mid(AFrom);
  // Identifiers may contain a dollar sign, which has its own meaning in a pattern, so the name is
  // escaped.
  const QString name = EscapeForRegex(AName);
  TRegexMatch m = RegExMatch(rest, QStringLiteral("(?is)\\b") + name + QStringLiteral("\\s*\\.\\s*id\\s*=\\s*(['\"])(.*?)\\1\\s*;"));
  if (m.Success())
    return m.Captured(2);
  m = RegExMatch(rest, QStringLiteral("(?is)\\b") + name +
                           QStringLiteral("\\s*\\.\\s*setAttribute\\(\\s*(['\"])id\\1\\s*,\\s*(['\"])(.*?)\\2\\s*\\)\\s*;"));
  return m.Success() ? m.Captured(3) : QString();
}

} // namespace

// Resets what belongs to a single script. Callbacks, Signals and the id index are not touched
// here, so a script can refer to names that an earlier one left in the state.
void TScriptExtractionState::BeginScript(const QString &AScriptText, int AScriptIndex)
{
  ScriptText = AScriptText;
  ScriptIndex = AScriptIndex;
  Operations.clear();
  ConsumedRanges.clear();
  ElementBindings.clear();
  TargetMemo.clear();
  OperationCapReported = false;
  BodyScanWork = 0;
  BodyScanCapReported = false;
}

const THtmlNode *TScriptExtractionState::ElementById(const QString &AId)
{
  if (AId.isEmpty() || !Root)
    return nullptr;
  // The index is built on first use and again when Root is a different pointer. Changes made
  // inside the same tree are not noticed, and the stored node pointers are only good while that
  // tree exists.
  if (FIdIndexRoot != Root) {
    FIdIndex.clear();
    FIdIndexRoot = Root;
    // An explicit stack walks the tree, so deep nesting does not use up the call stack.
    std::vector<const THtmlNode *> stack{Root};
    while (!stack.empty()) {
      const THtmlNode *n = stack.back();
      stack.pop_back();
      if (n->Kind == THtmlNodeKind::hnElement) {
        const QString id = n->Attr(u"id");
        if (const QString key = ScriptAsciiLower(id); !id.isEmpty() && !FIdIndex.contains(key))
          FIdIndex.insert(key, n);  // pre-order: the first one stays
      }
      // Pushing the children from last to first makes the first child come off the stack next.
      // That yields document order, on which the rule for duplicate ids depends.
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
    }
  }
  return FIdIndex.value(ScriptAsciiLower(AId), nullptr);
}

bool TScriptExtractionState::FindElementNodeId(const QString &AId, uint64_t &ANodeId)
{
  ANodeId = 0;
  if (AId.isEmpty() || !Root)
    return false;
  // The runtime's index is preferred if it covers this tree, which saves building a second one. It
  // compares keys exactly, so the id is folded first.
  if (Runtime && Runtime->ElementIdsIndexedFor(Root))
    return Runtime->FindElementNodeIdByKey(ScriptAsciiLower(AId), ANodeId);
  const THtmlNode *n = ElementById(AId);
  ANodeId = NodeIdOf(n);
  return n != nullptr;
}

// Numbers the operation and turns its position into a source index by adding the script index:
// 1000 and position 25 give 1025. Once the limit is reached, what is dropped depends on the order
// of the passes and not on the place in the script, so dispatches, collected last, are lost first.
void AddEventOperation(TScriptExtractionState &AState, TSimpleEventOperation AOperation, int AMatchPosition)
{
  if (AState.Operations.size() >= KScriptMaxOperationsPerScript) {
    if (!AState.OperationCapReported)
      MailComponentLog(QStringLiteral("MAILHTML"), QStringLiteral("script events: more than %1 operations in one script, "
                                                                  "further ones ignored")
                                                       .arg(KScriptMaxOperationsPerScript));
    AState.OperationCapReported = true;
    return;
  }
  AOperation.Sequence = int(AState.Operations.size());
  AOperation.SourceIndex = AState.ScriptIndex + AMatchPosition;
  AState.Operations.append(AOperation);
}

// Keeps the map free of overlaps, with each start mapped to the position after the end;
// IsInsideConsumedRange relies on that to check just one interval. Given 10 to 20 and 30 to 40,
// adding 15 to 35 first absorbs the left one, so the start becomes 10, then the right one, so the
// end becomes 40, leaving a single range from 10 to 40. Empty ranges are ignored.
void AddConsumedRange(TScriptExtractionState &AState, int AStart, int AEnd)
{
  if (AStart >= AEnd)
    return;
  auto &ranges = AState.ConsumedRanges;
  int start = AStart, end = AEnd;
  // Merge with every interval that overlaps (open intervals: touching ones stay apart).
  auto it = ranges.upper_bound(start);
  if (it != ranges.begin()) {
    auto prev = std::prev(it);
    if (prev->second > start) {
      start = prev->first;
      end = std::max(end, prev->second);
      it = ranges.erase(prev);
    }
  }
  while (it != ranges.end() && it->first < end) {
    end = std::max(end, it->second);
    it = ranges.erase(it);
  }
  ranges[start] = end;
}

// The start of a range does not count as inside: for 10 to 20 the positions 11 to 19 are inside,
// 10 and 20 are not. As the ranges do not overlap, only the nearest one that starts before the
// position can contain it.
bool IsInsideConsumedRange(const TScriptExtractionState &AState, int APosition)
{
  auto it = AState.ConsumedRanges.lower_bound(APosition);  // first start >= position
  if (it == AState.ConsumedRanges.begin())
    return false;
  --it;  // start < position
  return APosition < it->second;
}

// Finds the node for window, document, an element id or a variable name, in that order, and
// returns 0 if there is none. A variable is looked up in the bindings, then by an id or selector
// given to it in the script, and finally through the variable it is an alias of. If only b is
// bound, to node 42, and the script has let a = b;, the first step turns a into b and the second
// finds 42.
uint64_t ResolveScriptTargetNodeId(TScriptExtractionState &AState, const QString &ATargetText, const QString &AElementId)
{
  if (ScriptSameText(ATargetText.trimmed(), u"window"))
    return KScriptWindowNodeId;
  if (ScriptSameText(ATargetText.trimmed(), u"document"))
    return AState.Runtime ? AState.Runtime->DocumentNodeId() : 0;
  if (!AElementId.isEmpty()) {
    uint64_t id = 0;
    AState.FindElementNodeId(AElementId, id);
    return id;
  }
  QString name = ATargetText.trimmed().toLower();
  const QString first = name;
  // Failed lookups are stored as 0 and answered from here too, so an unknown name does not cost
  // several scans of the script on each use.
  if (auto memo = AState.TargetMemo.constFind(first); memo != AState.TargetMemo.constEnd())
    return memo.value();
  uint64_t result = 0;
  for (int step = 0; step < KTargetAliasSteps && result == 0; ++step) {
    if (auto bound = AState.ElementBindings.constFind(name); bound != AState.ElementBindings.constEnd()) {
      result = bound.value();
      break;
    }
    const QString escaped = EscapeForRegex(name);
    QString id;
    TRegexMatch m = RegExMatch(AState.ScriptText, KDecl + escaped +
                                                      QStringLiteral("\\s*=\\s*document\\.getElementById\\(\\s*(['\"])(.*?)\\1\\s*\\)"));
    if (m.Success())
      id = m.Captured(2);
    else if ((m = RegExMatch(AState.ScriptText, QStringLiteral("(?is)\\b") + escaped +
                                                    QStringLiteral("\\s*\\.\\s*id\\s*=\\s*(['\"])(.*?)\\1\\s*;")))
                 .Success())
      id = m.Captured(2);
    else if ((m = RegExMatch(AState.ScriptText, QStringLiteral("(?is)\\b") + escaped +
                                                    QStringLiteral("\\s*\\.\\s*setAttribute\\s*\\(\\s*(['\"])id\\1\\s*,\\s*"
                                                                   "(['\"])(.*?)\\2\\s*\\)")))
                 .Success())
      id = m.Captured(3);
    // An id that no element carries does not end the search; the selector and alias forms are
    // still tried.
    if (uint64_t found = 0; !id.isEmpty() && AState.FindElementNodeId(id, found)) {
      AState.ElementBindings[name] = found;
      result = found;
      break;
    }
    m = RegExMatch(AState.ScriptText, KDecl + escaped +
                                          QStringLiteral("\\s*=\\s*document\\.querySelector\\(\\s*(['\"])(.*?)\\1\\s*\\)"));
    if (m.Success()) {
      QList<const THtmlNode *> nodes;
      QueryScriptSelectorAll(AState.Root, m.Captured(2), nodes);
      if (!nodes.isEmpty()) {
        AState.ElementBindings[name] = nodes.first()->NodeId;
        result = nodes.first()->NodeId;
        break;
      }
    }
    m = RegExMatch(AState.ScriptText, KDecl + escaped + QStringLiteral("\\s*=\\s*([A-Za-z_$][A-Za-z0-9_$]*)\\s*;"));
    if (!m.Success())
      break;
    name = m.Captured(1).toLower();
  }
  // Stored under the name that was asked for, as name may have moved on to an alias by now.
  AState.TargetMemo.insert(first, result);
  return result;
}

// Binds variables to nodes in two stages: first the shapes that name an element directly, then
// those that start from a variable already bound. Direct shapes overwrite each other in the order
// of the loops, so a later loop wins over an earlier one wherever its statement stands. A lookup
// that finds nothing leaves the existing binding alone. The memo is cleared as well, since its
// answers came from the old bindings.
void CollectElementBindings(TScriptExtractionState &AState)
{
  AState.ElementBindings.clear();
  AState.TargetMemo.clear();
  auto bind = [&](const QString &AName, const THtmlNode *ANode) {
    if (ANode)
      AState.ElementBindings[AName.toLower()] = ANode->NodeId;
  };
  auto bindId = [&](const QString &AName, const QString &AId) {
    if (uint64_t found = 0; AState.FindElementNodeId(AId, found))
      AState.ElementBindings[AName.toLower()] = found;
  };
  for (const TRegexMatch &m : MatchesIfMentioned(AState.ScriptText, QLatin1StringView("getElementById"), KBindById))
    bindId(m.Captured(1), m.Captured(3));
  for (const TRegexMatch &m : MatchesIfMentioned(AState.ScriptText, QLatin1StringView("querySelector"), KBindByQuery)) {
    QList<const THtmlNode *> nodes;
    QueryScriptSelectorAll(AState.Root, m.Captured(3), nodes);
    // An empty list yields a null pointer here, which bind ignores.
    bind(m.Captured(1), nodes.value(0));
  }
  for (const TRegexMatch &m : RegExMatches(AState.ScriptText, KBindIdAssignment))
    bindId(m.Captured(1), m.Captured(3));
  for (const TRegexMatch &m : MatchesIfMentioned(AState.ScriptText, QLatin1StringView("setAttribute"), KBindSetAttributeId))
    bindId(m.Captured(1), m.Captured(4));
  for (const TRegexMatch &m : MatchesIfMentioned(AState.ScriptText, QLatin1StringView("createElement"), KBindCreateElement)) {
    // The id assignment is searched from the end of the createElement statement on, so one
    // written directly after it is seen too.
    const QString id = CreatedElementId(AState, m.Captured(1), m.Offset() + m.Length());
    if (!id.isEmpty())
      bindId(m.Captured(1), id);
  }

  struct TDerived {
    int Pattern;
    TRegexMatch Match;
  };
  QList<TDerived> derived;
  // The order matters: TDerived::Pattern is the index into this array, and the branches below test
  // it as 0 for alias, 1 for navigation, 2 for child and 3 for query.
  const QString patterns[] = {KDerivedAlias, KDerivedNavigation, KDerivedChild, KDerivedQuery};
  for (int p = 0; p < 4; ++p)
    for (const TRegexMatch &m : RegExMatches(AState.ScriptText, patterns[p]))
      derived.append({p, m});
  // The statements are matched once and then tried repeatedly, because one may depend on another
  // later in the list. With a bound, const b = a.parentNode; and const c = b;, the alias c comes
  // first and is skipped, b is bound in the same pass, c in the second, and the third adds nothing
  // and stops.
  for (int pass = 0; pass < KDerivedBindingPasses; ++pass) {
    bool added = false;
    for (const TDerived &d : derived) {
      const QString a = d.Match.Captured(1).toLower();
      const QString b = d.Match.Captured(2).toLower();
      // Derived shapes only fill gaps: a name that already has a node keeps it, and one whose
      // source is still unbound waits for the next pass.
      if (AState.ElementBindings.contains(a) || !AState.ElementBindings.contains(b))
        continue;
      const uint64_t source = AState.ElementBindings.value(b);
      if (d.Pattern == 0) {
        AState.ElementBindings[a] = source;
        added = true;
        continue;
      }
      const THtmlNode *node = FindScriptNodeByNodeId(AState.Root, source);
      const THtmlNode *target = nullptr;
      if (!node)
        continue;
      if (d.Pattern == 1)
        NavigateScriptNode(node, d.Match.Captured(3), target);
      else if (d.Pattern == 2) {
        const QString indexText = d.Match.Captured(4).isEmpty() ? d.Match.Captured(5) : d.Match.Captured(4);
        const int index = indexText.toInt();
        // For larger indexes target stays null and the variable remains unbound.
        if (index < KDerivedChildIndexLimit)
          GetScriptChildAt(node, d.Match.Captured(3), index, target);
      } else
        target = ScriptSameText(d.Match.Captured(3), u"closest") ? FindScriptClosest(node, d.Match.Captured(5))
                                                                  : QueryScriptSelectorFirst(node, d.Match.Captured(5));
      if (target) {
        AState.ElementBindings[a] = target->NodeId;
        added = true;
      }
    }
    if (!added)
      break;
  }
}

// Collects named callbacks in all supported shapes and marks their text as consumed, so that calls
// inside a body are not taken for calls the script makes directly. This must run before the passes
// that check the consumed ranges.
void CollectCallbackDefinitions(TScriptExtractionState &AState)
{
  const QString &text = AState.ScriptText;
  // Function declarations go straight into Callbacks, because in JavaScript they are usable before
  // the place where they stand. The variable and object shapes below become operations instead and
  // so have a place in the script order. If a name is declared twice, the later match replaces the
  // earlier one.
  for (const TRegexMatch &m : MatchesIfMentioned(text, QLatin1StringView("function"), KCallbackFunction)) {
    QString body;
    int after = 0;
    if (!ReadBraceBodyAfterMatch(AState, m, body, after))
      continue;
    TSimpleEventCallbackDefinition d;
    d.BodyText = body;
    d.ParameterText = m.Captured(2);
    d.EventObjectName = LeadingScriptIdentifier(d.ParameterText);
    d.DirectlyCallable = true;
    d.Identity = IdentityText("function", AState.ScriptIndex, MatchPosition(m));
    AState.Callbacks.insert(m.Captured(1).toLower(), d);
    AddConsumedRange(AState, MatchPosition(m), after);
  }
  auto define = [&](const TRegexMatch &m, const QString &ABody, const QString &AParameters, const QString &AEventName,
                    bool ADirect, bool AImplicit, const char *AIdentityKind) {
    TSimpleEventOperation op;
    op.Kind = TSimpleEventOperationKind::seoDefineCallback;
    op.CallbackName = m.Captured(1);
    op.BodyText = ABody;
    op.CallbackParameterText = AParameters;
    op.EventObjectName = AEventName;
    op.CallbackDirectlyCallable = ADirect;
    op.CallbackImplicitReturn = AImplicit;
    op.CallbackIdentity = IdentityText(AIdentityKind, AState.ScriptIndex, MatchPosition(m));
    AddEventOperation(AState, op, MatchPosition(m));
  };
  for (const QString &pattern : {KCallbackFunctionVariable, KCallbackArrowBlock}) {
    // The shapes number their groups differently: an arrow has its parameters in group 2 or 3, a
    // function in group 2.
    const bool arrow = pattern == KCallbackArrowBlock;
    for (const TRegexMatch &m : MatchesIfMentioned(text, arrow ? QLatin1StringView("=>") : QLatin1StringView("function"), pattern)) {
      QString body;
      int after = 0;
      if (!ReadBraceBodyAfterMatch(AState, m, body, after))
        continue;
      const QString params = arrow ? FirstNonEmptyText(m.Captured(2), m.Captured(3)) : m.Captured(2);
      define(m, body, params, LeadingScriptIdentifier(params), true, false, "variable");
      AddConsumedRange(AState, MatchPosition(m), after);
    }
  }
  for (const TRegexMatch &m : MatchesIfMentioned(text, QLatin1StringView("=>"), KCallbackArrowExpression)) {
    if (m.Captured(4).isEmpty())
      continue;
    const QString params = FirstNonEmptyText(m.Captured(2), m.Captured(3));
    // The pattern leaves the semicolon out of the captured expression, so it is added again to
    // make the body a complete statement.
    define(m, m.Captured(4) + u';', params, LeadingScriptIdentifier(params), true, true, "variable");
    AddConsumedRange(AState, MatchPosition(m), MatchPosition(m) + m.Length());
  }
  for (const QString &pattern : {KCallbackHandleEventMethod, KCallbackHandleEventFunction, KCallbackHandleEventArrowBlock}) {
    const bool arrow = pattern == KCallbackHandleEventArrowBlock;
    for (const TRegexMatch &m : MatchesIfMentioned(text, QLatin1StringView("handleEvent"), pattern)) {
      QString body;
      int after = 0;
      if (!ReadBraceBodyAfterMatch(AState, m, body, after))
        continue;
      // Objects with a handleEvent method are marked as not directly callable, and only the name
      // of the event parameter is kept, not the parameter list.
      define(m, body, QString(), arrow ? FirstNonEmptyText(m.Captured(2), m.Captured(3)) : m.Captured(2), false, false,
             "object");
      AddConsumedRange(AState, MatchPosition(m), after);
    }
  }
  for (const TRegexMatch &m : MatchesIfMentioned(text, QLatin1StringView("handleEvent"), KCallbackHandleEventArrowExpression)) {
    if (m.Captured(4).isEmpty())
      continue;
    define(m, m.Captured(4) + u';', QString(), FirstNonEmptyText(m.Captured(2), m.Captured(3)), false, false, "object");
    AddConsumedRange(AState, MatchPosition(m), MatchPosition(m) + m.Length());
  }
}

// The identity of a controller contains its position, so two controllers with the same variable
// name remain separate signals. Abort calls inside text that is already consumed, such as the body
// of a named callback, are skipped, since they do not run with the script itself.
void CollectAbortControllers(TScriptExtractionState &AState)
{
  for (const TRegexMatch &m : MatchesIfMentioned(AState.ScriptText, QLatin1StringView("AbortController"), KAbortControllerDefinition)) {
    TSimpleEventOperation op;
    op.Kind = TSimpleEventOperationKind::seoDefineAbortController;
    op.SignalName = m.Captured(1);
    op.SignalIdentity = IdentityText("signal", AState.ScriptIndex, MatchPosition(m));
    AddEventOperation(AState, op, MatchPosition(m));
    AddConsumedRange(AState, MatchPosition(m), MatchPosition(m) + m.Length());
  }
  for (const TRegexMatch &m : MatchesIfMentioned(AState.ScriptText, QLatin1StringView("abort"), KAbortCall)) {
    if (IsInsideConsumedRange(AState, MatchPosition(m)))
      continue;
    TSimpleEventOperation op;
    op.Kind = TSimpleEventOperationKind::seoAbortController;
    op.SignalName = m.Captured(1);
    AddEventOperation(AState, op, MatchPosition(m));
  }
}

void CollectInlineListeners(TScriptExtractionState &AState, TScriptTargetForm AForm)
{
  // The groups after the target start at g + 1. For getElementById g is 2, so the quote is group
  // 3, the event type 4 and the parameter names 5 to 7; for window or document g is 1 and each
  // number is one lower.
  const int g = TargetGroups(AForm);
  const QString pattern = TargetPattern(AForm) + KInlineListenerHead + QStringLiteral("\\%1").arg(g + 1) + KInlineListenerTail;
  const QString &text = AState.ScriptText;
  for (const TRegexMatch &m : MatchesIfMentioned(text, QLatin1StringView("addEventListener"), pattern)) {
    if (IsInsideConsumedRange(AState, MatchPosition(m)))
      continue;
    QString body;
    int after = 0;
    if (!ReadBraceBodyAfterMatch(AState, m, body, after))
      continue;
    // The options match reads up to the first ")" after the body (the options cannot hold
    // one), then blanks and one ";": a bounded slice instead of the whole rest of the script.
    const qsizetype close = text.indexOf(u')', after - 1);
    if (close < 0)
      continue;
    qsizetype sliceEnd = close + 1;
    while (sliceEnd < text.size() && (text[sliceEnd] == u' ' || text[sliceEnd] == u'\t' || text[sliceEnd] == u'\r' ||
                                      text[sliceEnd] == u'\n' || text[sliceEnd] == u'\f' || text[sliceEnd] == u'\v'))
      ++sliceEnd;
    if (sliceEnd < text.size() && text[sliceEnd] == u';')
      ++sliceEnd;
    const TRegexMatch options = RegExMatch(text.mid(after - 1, sliceEnd - (after - 1)), KInlineOptionsTail);
    // If something other than options and the closing parenthesis follows the body, the call has
    // an unsupported form and is left out.
    if (!options.Success())
      continue;
    TSimpleEventOperation op;
    op.Kind = TSimpleEventOperationKind::seoAddListener;
    op.TargetNodeId = TargetOfMatch(AState, m, AForm);
    op.EventType = m.Captured(g + 2);
    op.EventObjectName = FirstNonEmptyText(m.Captured(g + 3), m.Captured(g + 4), m.Captured(g + 5));
    op.BodyText = body;
    op.OptionsText = options.Captured(1);
    op.CallbackIdentity = IdentityText("inline", AState.ScriptIndex, MatchPosition(m));
    AddEventOperation(AState, op, MatchPosition(m));
    // Covers the whole call including its options, so the later passes do not pick up listener
    // calls or dispatches in the handler body.
    AddConsumedRange(AState, MatchPosition(m), after + options.Length());
  }
}

// Serves both adding and removing, which differ only in the method name and operation kind. The
// callback is recorded by name and not looked up here. After the target come the quote at g + 1,
// the event type, the callback name and the options.
void CollectNamedListenerCalls(TScriptExtractionState &AState, const QString &AMethodName, TSimpleEventOperationKind AKind,
                               TScriptTargetForm AForm)
{
  const int g = TargetGroups(AForm);
  const QString pattern = TargetPattern(AForm) + QStringLiteral("\\s*\\.\\s*") + EscapeForRegex(AMethodName) +
                          QStringLiteral("\\s*\\(\\s*(['\"])([A-Za-z][A-Za-z0-9:_-]*)") + QStringLiteral("\\%1").arg(g + 1) +
                          KNamedListenerTail;
  if (!AState.ScriptText.contains(AMethodName, Qt::CaseInsensitive))
    return;
  for (const TRegexMatch &m : RegExMatches(AState.ScriptText, pattern)) {
    if (IsInsideConsumedRange(AState, MatchPosition(m)))
      continue;
    TSimpleEventOperation op;
    op.Kind = AKind;
    op.TargetNodeId = TargetOfMatch(AState, m, AForm);
    op.EventType = m.Captured(g + 2);
    op.CallbackName = m.Captured(g + 3);
    op.OptionsText = m.Captured(g + 4);
    AddEventOperation(AState, op, MatchPosition(m));
  }
}

// After the target come the constructor name at g + 1, the quote, the event type and the options,
// so here the back reference is g + 2. Dispatches inside consumed text are skipped, as they belong
// to a handler.
void CollectEventDispatches(TScriptExtractionState &AState, TScriptTargetForm AForm)
{
  const int g = TargetGroups(AForm);
  const QString pattern = TargetPattern(AForm) + KDispatchHead + QStringLiteral("\\%1").arg(g + 2) + KDispatchTail;
  for (const TRegexMatch &m : MatchesIfMentioned(AState.ScriptText, QLatin1StringView("dispatchEvent"), pattern)) {
    if (IsInsideConsumedRange(AState, MatchPosition(m)))
      continue;
    TSimpleEventOperation op;
    op.Kind = TSimpleEventOperationKind::seoDispatchEvent;
    op.TargetNodeId = TargetOfMatch(AState, m, AForm);
    op.EventType = m.Captured(g + 3);
    op.OptionsText = m.Captured(g + 4);
    op.Bubbles = RegExIsMatch(op.OptionsText, KBubblesOption);
    op.Cancelable = RegExIsMatch(op.OptionsText, KCancelableOption);
    op.Composed = RegExIsMatch(op.OptionsText, KComposedOption);
    if (ScriptSameText(m.Captured(g + 1), u"CustomEvent")) {
      const TRegexMatch d = RegExMatch(op.OptionsText, KDetailOption);
      if (d.Success()) {
        // Tests whether the quote group took part in the match, not whether the text is empty, so
        // that an empty string is still recorded as a string.
        if (d.Group(1).Matched()) {
          op.DetailKind = THtmlViewerDomEventDetailKind::hdedString;
          op.DetailText = d.Captured(2);
        } else if (d.Group(3).Matched()) {
          op.DetailKind = THtmlViewerDomEventDetailKind::hdedNumber;
          op.DetailText = d.Captured(3);
        } else if (d.Group(4).Matched()) {
          op.DetailKind = THtmlViewerDomEventDetailKind::hdedBoolean;
          op.DetailText = d.Captured(4).toLower();
        } else {
          op.DetailKind = THtmlViewerDomEventDetailKind::hdedNull;
          op.DetailText = QStringLiteral("null");
        }
      }
    }
    AddEventOperation(AState, op, MatchPosition(m));
  }
}

// Expects a state prepared by BeginScript. Bindings come first because the later passes resolve
// targets through them. Callbacks and inline listeners come before named calls and dispatches,
// because their consumed ranges keep the contents of handler bodies out. The operations are then
// grouped by pass, so they need sorting before they are applied in script order.
void ExtractScriptEventOperations(TScriptExtractionState &AState)
{
  const TScriptTargetForm forms[] = {TScriptTargetForm::stfElementById, TScriptTargetForm::stfVariable,
                                     TScriptTargetForm::stfWindowOrDocument};
  CollectElementBindings(AState);
  CollectCallbackDefinitions(AState);
  CollectAbortControllers(AState);
  for (TScriptTargetForm f : forms)
    CollectInlineListeners(AState, f);
  for (TScriptTargetForm f : forms)
    CollectNamedListenerCalls(AState, QStringLiteral("addEventListener"), TSimpleEventOperationKind::seoAddListener, f);
  for (TScriptTargetForm f : forms)
    CollectNamedListenerCalls(AState, QStringLiteral("removeEventListener"), TSimpleEventOperationKind::seoRemoveListener, f);
  for (TScriptTargetForm f : forms)
    CollectEventDispatches(AState, f);
}

// True with an empty identity means the options name no signal. False means they name a controller
// that is not in Signals, so a caller can tell the two cases apart. For { signal: c.signal } the
// lookup is for "c", in lower case like the other names.
bool ResolveListenerSignal(const TScriptExtractionState &AState, const QString &AOptionsText, QString &ASignalIdentity)
{
  ASignalIdentity.clear();
  const TRegexMatch m = RegExMatch(AOptionsText, KSignalOption);
  if (!m.Success())
    return true;
  const auto it = AState.Signals.constFind(m.Captured(1).toLower());
  if (it == AState.Signals.constEnd())
    return false;
  ASignalIdentity = it.value();
  return true;
}

// Sequence breaks ties between operations at the same source index, so the result does not depend
// on whether the sort is stable.
bool CompareOperationsBySourceOrder(const TSimpleEventOperation &A, const TSimpleEventOperation &B)
{
  if (A.SourceIndex != B.SourceIndex)
    return A.SourceIndex < B.SourceIndex;
  return A.Sequence < B.Sequence;
}

} // namespace kivHtml
