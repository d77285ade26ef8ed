/*
 * Runs a page's script blocks once against the parsed document, by matching known statement shapes
 * with regular expressions instead of interpreting JavaScript. RunHtmlViewerJavaScript checks the
 * options and calls the internal runtime, which cuts start-up callbacks out of each block and
 * sends the remaining text, and later the callback bodies, to RunSimpleScriptBody. That runs three
 * passes over the same text: statements on declared variables, then querySelector statements, then
 * getElementById statements. The passes draw on one per-thread budget of work and element
 * operations, and add to one mutation count. Only when that count is above zero is the tree
 * written out as new HTML; otherwise the input text is returned.
 */
#include "html/script/kivHtml.ScriptRunOnce.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/script/kivHtml.ScriptDom.h"
#include "html/script/kivHtml.ScriptDomOps.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

// --- run-wide limits ----------------------------------------------------------------------------

struct TRunOnceBudget {
  // The variable pass takes one for each recognised statement, the direct passes one for each node
  // a statement is applied to, whether or not anything changes.
  int OperationsLeft = KScriptRunOnceMaxElementOperations;
  int64_t WorkLeft = KScriptRunOnceMaxWorkUnits;
  int64_t DocumentNodes = 0;  // what one lookup over the document costs
  // The three flags keep each kind of limit to one log line per run, however many statements meet
  // it.
  bool OperationsReported = false;
  bool WorkReported = false;
  bool TasksReported = false;
};

// Null while no run is active; the work and operation checks then grant every request, so the
// passes called on their own are not limited by them. One per thread, so runs on different threads
// do not share a balance.
thread_local TRunOnceBudget *GRunBudget = nullptr;

// Installs a run's budget for its lifetime; the previous one comes back on every way out.
class TRunOnceBudgetScope {
public:
  // Remembers the budget found in place, so a run started inside another one hands the outer
  // budget back when it ends.
  explicit TRunOnceBudgetScope(TRunOnceBudget *ABudget) : FPrevious(GRunBudget) { GRunBudget = ABudget; }
  ~TRunOnceBudgetScope() { GRunBudget = FPrevious; }
  // A copy would restore the saved budget a second time, at a moment when a different one may be
  // installed.
  TRunOnceBudgetScope(const TRunOnceBudgetScope &) = delete;
  TRunOnceBudgetScope &operator=(const TRunOnceBudgetScope &) = delete;

private:
  TRunOnceBudget *FPrevious;
};

void LogRunOnce(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), AText);
}

// Whether the run has element operations left; false (and one log line per run) once it used
// them up.
// Takes AUnits of the run's work (text scanned, nodes walked); false (and one log line per run)
// once it is used up.
bool TakeWork(int64_t AUnits)
{
  // Without a budget nothing is charged.
  TRunOnceBudget *b = GRunBudget;
  if (!b)
    return true;
  if (b->WorkLeft >= AUnits) {
    b->WorkLeft -= AUnits;
    return true;
  }
  // A refused request empties the balance, so a smaller later one cannot slip through. With 10
  // units left, a request for 20 fails, and a following request for 5 fails as well.
  b->WorkLeft = 0;
  if (!b->WorkReported) {
    b->WorkReported = true;
    LogRunOnce(QStringLiteral("Internal JS runtime: work limit (%1 units) reached, further statements skipped")
                   .arg(KScriptRunOnceMaxWorkUnits));
  }
  return false;
}

// One lookup over the whole document.
bool TakeLookupWork() { return TakeWork(GRunBudget ? GRunBudget->DocumentNodes : 0); }

bool ElementOperationsLeft()
{
  // Exhausted work also counts as no operations left, but only after a request was refused: a
  // balance that reached exactly zero without a refusal does not stop the run here.
  TRunOnceBudget *b = GRunBudget;
  if (b && b->WorkLeft <= 0 && b->WorkReported)
    return false;
  if (!b || b->OperationsLeft > 0)
    return true;
  if (!b->OperationsReported) {
    b->OperationsReported = true;
    LogRunOnce(QStringLiteral("Internal JS runtime: element operation limit (%1) reached, further ones skipped")
                   .arg(KScriptRunOnceMaxElementOperations));
  }
  return false;
}

// Takes one element operation of the run; false once they are used up.
bool TakeElementOperation()
{
  // Checks before it decrements, so the balance stops at zero and the limit is logged by the
  // check.
  if (!ElementOperationsLeft())
    return false;
  if (GRunBudget)
    --GRunBudget->OperationsLeft;
  return true;
}

// --- shared helpers ------------------------------------------------------------------------------

const QString KHasForcePattern = QStringLiteral(R"RX((?i),\s*(?:true|false)\s*\))RX");
// Tells a forced true from a forced false; it is meaningful together with the pattern above, which
// matches both.
const QString KForceTruePattern = QStringLiteral(R"RX((?i),\s*true\s*\))RX");

// A name is looked up by scanning the context, so an evaluation costs the context's length.
bool EvalString(const QString &AContext, const QString &AExpression, QString &AValue)
{
  // Cleared first because callers reuse one string for many statements, and a refused or failed
  // evaluation must not leave the previous value in it. The extra unit gives an empty context a
  // cost too.
  AValue.clear();
  return TakeWork(AContext.size() + 1) && ResolveScriptStringArgument(AContext, AExpression, AValue);
}

bool EvalBoolean(const QString &AContext, const QString &AExpression, float AWidth, bool &AValue)
{
  // False is the result on every failure, but the return value tells it apart from a condition
  // that evaluated to false.
  AValue = false;
  return TakeWork(AContext.size() + 1) && EvaluateScriptBooleanCondition(AContext, AExpression, AValue, AWidth);
}

// Reads the optional second argument from the statement text: "toggle('a', false)" gives AHasForce
// true and AForce false, "toggle('a')" gives false for both, which means a plain toggle.
void ForceFlags(const QString &AText, bool &AHasForce, bool &AForce)
{
  AHasForce = RegExIsMatch(AText, KHasForcePattern);
  AForce = RegExIsMatch(AText, KForceTruePattern);
}

bool IsContainerNode(const THtmlNode *ANode)
{
  // Document nodes count as containers for two reasons: the root is one, and
  // createDocumentFragment is represented by a detached node of the same kind.
  return ANode && (ANode->Kind == THtmlNodeKind::hnDocument || ANode->Kind == THtmlNodeKind::hnElement);
}

// Whether ACandidate is ANode or one of its ancestors. The whole chain is walked: a move may
// never make a node its own ancestor, however deep the tree.
bool IsSameOrAncestor(const THtmlNode *ACandidate, const THtmlNode *ANode)
{
  for (const THtmlNode *n = ANode; n; n = n->Parent)
    if (n == ACandidate)
      return true;
  return false;
}

// The first element of QueryScriptSelectorAll(root, selector): the walk stops at it. The root is
// the document node, which no selector matches, so searching its descendants finds the same.
THtmlNode *ElementById(THtmlNode *ARoot, const QString &AId)
{
  // The lookup is paid for before it starts, and running out of work looks like an id that was not
  // found, so callers need one null check. The cast is possible because the tree is the run's own
  // and is changed in place.
  return TakeLookupWork() ? const_cast<THtmlNode *>(FindScriptElementById(ARoot, AId)) : nullptr;
}

THtmlNode *FirstSelectorMatch(THtmlNode *ARoot, const QString &ASelector)
{
  if (!TakeLookupWork())
    return nullptr;
  // The early-stopping search is used for a document root only. With another root the complete
  // result list is built and its first entry taken.
  if (ARoot && ARoot->Kind != THtmlNodeKind::hnDocument) {
    QList<const THtmlNode *> found;
    QueryScriptSelectorAll(ARoot, ASelector, found);
    return found.isEmpty() ? nullptr : const_cast<THtmlNode *>(found.first());
  }
  return const_cast<THtmlNode *>(QueryScriptSelectorFirst(ARoot, ASelector));
}

// --- variable statement pass ---------------------------------------------------------------------

const QString KStatementPattern = QStringLiteral(
    R"RX((?is)(?:\b(?:const|let|var)\s+[A-Za-z_$][A-Za-z0-9_$]*\s*=\s*[^;]+;|\b[A-Za-z_$][A-Za-z0-9_$]*\s*\.\s*[^;]+;|\bdelete\s+[A-Za-z_$][A-Za-z0-9_$]*\s*\.\s*[^;]+;))RX");

// Captures the declared name as group 1. Every form built on it therefore numbers its own groups
// from 2, which is why the closing quote of form 1 is the back reference \2.
const QString KVarDecl = QStringLiteral(R"RX((?is)^\s*(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*)RX");
// Same numbering rule as the declaration prefix: the receiver's name is group 1 and the form's own
// groups start at 2.
const QString KVarReceiver = QStringLiteral(R"RX((?is)^\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*\.\s*)RX");

// Here group 2 is the quote and group 3 the selector. The ";$" at the end makes the form cover the
// whole statement, so text after the call means no match.
const QString KForm1 = KVarDecl + QStringLiteral(R"RX(document\.querySelector\(\s*(['"])(.*?)\2\s*\)\s*;$)RX");
const QString KForm2 = KVarDecl + QStringLiteral(R"RX(document\.getElementById\(\s*(['"])(.*?)\2\s*\)\s*;$)RX");
const QString KForm3 = KVarDecl + QStringLiteral(R"RX(document\.(body|head|documentElement)\s*;$)RX");
const QString KForm4 = KVarDecl + QStringLiteral(
    R"RX(([A-Za-z_$][A-Za-z0-9_$]*)\s*\.\s*(parentNode|parentElement|firstChild|lastChild|firstElementChild|lastElementChild|previousSibling|nextSibling|previousElementSibling|nextElementSibling)\s*;$)RX");
// "children[2]" puts the index in group 4 and "children.item(2)" in group 5, so one of them is
// empty. At most three digits are accepted, which keeps the conversion to int from overflowing.
const QString KForm5 = KVarDecl + QStringLiteral(
    R"RX(([A-Za-z_$][A-Za-z0-9_$]*)\s*\.\s*(children|childNodes)\s*(?:\[\s*([0-9]{1,3})\s*\]|\.\s*item\(\s*([0-9]{1,3})\s*\))\s*;$)RX");
// Groups are the new name, the source variable, the method, the quote and the selector, so the
// closing quote is \4.
const QString KForm6 =
    KVarDecl + QStringLiteral(R"RX(([A-Za-z_$][A-Za-z0-9_$]*)\s*\.\s*(closest|querySelector)\(\s*(['"])(.*?)\4\s*\)\s*;$)RX");
const QString KForm7 = KVarDecl + QStringLiteral(R"RX(document\.createElement\(\s*(['"])(.*?)\2\s*\)\s*;$)RX");
const QString KForm8 = KVarDecl + QStringLiteral(R"RX(document\.createTextNode\(\s*(.*?)\s*\)\s*;$)RX");
const QString KForm9 = KVarDecl + QStringLiteral(R"RX(document\.createDocumentFragment\(\s*\)\s*;$)RX");
const QString KForm10 =
    KVarDecl + QStringLiteral(R"RX(([A-Za-z_$][A-Za-z0-9_$]*)\.cloneNode\(\s*(true|false)?\s*\)\s*;$)RX");
// Has to be tried before form 14, whose general property name would match cssText as well.
const QString KForm11 = KVarReceiver + QStringLiteral(R"RX(style\s*\.\s*cssText\s*=\s*(.*?)\s*;$)RX");
// The value must be one quoted literal or one name. The priority argument is matched but not
// captured; ApplyStatement reads it from the statement text.
const QString KForm12 = KVarReceiver + QStringLiteral(
    R"RX(style\s*\.\s*setProperty\s*\(\s*(['"])([^'"]+)\2\s*,\s*((?:'[^']*'|"[^"]*"|[A-Za-z_$][A-Za-z0-9_$]*))\s*(?:,\s*['"][^'"]*['"]\s*)?\)\s*;$)RX");
const QString KForm13 = KVarReceiver + QStringLiteral(R"RX(style\s*\.\s*removeProperty\s*\(\s*(['"])([^'"]+)\2\s*\)\s*;$)RX");
const QString KForm14 = KVarReceiver + QStringLiteral(R"RX(style\s*\.\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(.*?)\s*;$)RX");
const QString KForm15 = KVarReceiver + QStringLiteral(R"RX(dataset\s*\.\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(.*?)\s*;$)RX");
const QString KForm16 = KVarReceiver + QStringLiteral(R"RX(dataset\s*\[\s*(['"])([^'"]+)\2\s*\]\s*=\s*(.*?)\s*;$)RX");
const QString KForm17 =
    QStringLiteral(R"RX((?is)^\s*delete\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\.\s*dataset\s*\.\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*;$)RX");
const QString KForm18 =
    QStringLiteral(R"RX((?is)^\s*delete\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\.\s*dataset\s*\[\s*(['"])([^'"]+)\2\s*\]\s*;$)RX");
const QString KForm19 = KVarReceiver + QStringLiteral(
    R"RX((title|lang|dir|value|name|type|placeholder|href|src|alt|role|rel|target|download|accept|action|method|enctype|autocomplete|pattern|min|max|step|rows|cols|htmlFor|tabIndex|maxLength|minLength|colSpan|rowSpan|contentEditable|inputMode|spellcheck|draggable)\s*=\s*(.*?)\s*;$)RX");
// Boolean properties are kept apart from form 19 because their right side is evaluated as a
// condition and adds or removes the attribute, instead of giving it a text value.
const QString KForm20 = KVarReceiver + QStringLiteral(
    R"RX((hidden|disabled|checked|selected|multiple|required|readOnly|autofocus|open|controls|loop|muted|autoplay)\s*=\s*(.*?)\s*;$)RX");
// The last four properties share one route, replacing the node's text; className and id are
// written as attributes.
const QString KForm21 =
    KVarReceiver + QStringLiteral(R"RX((className|id|textContent|innerText|data|nodeValue)\s*=\s*(.*?)\s*;$)RX");
// The value is any expression here, while the direct getElementById form of setAttribute accepts a
// quoted literal only.
const QString KForm22 = KVarReceiver + QStringLiteral(R"RX(setAttribute\(\s*(['"])([^'"]+)\2\s*,\s*(.*?)\s*\)\s*;$)RX");
const QString KForm23 = KVarReceiver + QStringLiteral(R"RX(removeAttribute\(\s*(['"])([^'"]+)\2\s*\)\s*;$)RX");
const QString KForm24 =
    KVarReceiver + QStringLiteral(R"RX(toggleAttribute\(\s*(['"])([^'"]+)\2\s*(?:,\s*(true|false)\s*)?\)\s*;$)RX");
const QString KForm25 = KVarReceiver + QStringLiteral(
    R"RX(classList\s*\.\s*(add|remove|toggle)\(\s*(['"])([^'"\s]+)\3\s*(?:,\s*(true|false)\s*)?\)\s*;$)RX");
const QString KForm26 = KVarReceiver + QStringLiteral(
    R"RX(classList\s*\.\s*replace\(\s*(['"])([^'"\s]+)\2\s*,\s*(['"])([^'"\s]+)\4\s*\)\s*;$)RX");
// The second argument is a variable name or the word null, and ApplyStatement treats the two
// differently when no node is found.
const QString KForm27 = KVarReceiver + QStringLiteral(
    R"RX(insertBefore\(\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*,\s*([A-Za-z_$][A-Za-z0-9_$]*|null)\s*\)\s*;$)RX");
// Takes a single bare name, which may stand for a node. It is tried before form 29, which accepts
// any expression and treats it as text.
const QString KForm28 = KVarReceiver + QStringLiteral(
    R"RX((appendChild|removeChild|append|prepend|before|after|replaceWith|replaceChildren)\(\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*\)\s*;$)RX");
const QString KForm29 = KVarReceiver + QStringLiteral(R"RX((replaceChildren|append|prepend)\(\s*(.*?)\s*\)\s*;$)RX");
const QString KForm30 = KVarReceiver + QStringLiteral(R"RX(remove\(\s*\)\s*;$)RX");

// A call with "false" or with no argument does not match and gives a shallow copy.
const QString KCloneDeepPattern = QStringLiteral(R"RX((?i)\.cloneNode\(\s*true\s*\))RX");

// The text with every ";" inside a string literal replaced by U+0001 (same length).
QString MaskScriptSemicolons(const QString &AText)
{
  // Statements are found by running up to the next ";", so one inside a literal would cut them
  // short: "a.title = 'x;y';" has to stay one statement. The length must not change, because match
  // offsets in the masked text are used as positions in the original.
  QString out = AText;
  QChar quote;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const QChar c = out[i];
    // Steps over the escaped character too, so the quote in 'it\'s' does not end the literal.
    if (c == u'\\') {
      ++i;
      continue;
    }
    // A literal ends only at the quote character that opened it, so the apostrophe in "it's; ok"
    // leaves the literal open and the semicolon is masked.
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      else if (c == u';')
        out[i] = QChar(0x0001);
      continue;
    }
    if (c == u'\'' || c == u'"')
      quote = c;
  }
  return out;
}

// One run over one script text, mapping variable names to nodes. The map holds plain pointers, so
// a node that leaves the tree during the pass must go to the detached list and not be deleted: a
// later statement may still name it or insert it again. Whatever is still detached when the pass
// object is destroyed is freed with it.
class TVariablePass {
public:
  TVariablePass(THtmlNode *ARoot, const QString &AScriptText, float AWidth)
    : FRoot(ARoot), FScript(AScriptText), FWidth(AWidth)
  {
  }

  void Run(int &AMutationCount)
  {
    // The masked copy is used only for finding statements; their text, positions and context refer
    // to the real script.
    const QString masked = MaskScriptSemicolons(FScript);
    const QList<TRegexMatch> statements = RegExMatches(masked, KStatementPattern);
    // Checked before the first statement is applied, so a text over the limit gets no changes from
    // this pass at all, not a part of them.
    if (statements.size() > KScriptRunOnceMaxStatements)
      return;
    for (const TRegexMatch &m : statements) {
      if (!ElementOperationsLeft())
        return;
      QString text = m.Value();
      // Puts the masked semicolons back, so values reach the document as the script wrote them.
      text.replace(QChar(0x0001), u';');
      FPosition = m.Offset();
      FEnd = m.Offset() + m.Length();
      // Names are evaluated against the text before the statement, so a value declared further
      // down is not visible to it.
      FContext = FScript.left(FPosition);
      // Reset for each statement; left at zero, it tells that no form matched and no operation is
      // to be charged.
      FMatchedForm = 0;
      AMutationCount += ApplyStatement(text);
      // Every recognised statement takes one: lookups walk the document like operations do.
      if (FMatchedForm > 0)
        TakeElementOperation();
    }
  }

private:
  THtmlNode *Resolve(const QString &AName) const
  {
    // A name is usable from the end of its declaration on: declared in characters 10 to 40, it
    // resolves for a statement starting at 40 or later. An unknown name gives null, which the
    // statement forms treat as nothing to do.
    const auto it = FVariables.constFind(AName);
    if (it == FVariables.cend() || FDeclarationEnds.value(AName) > FPosition)
      return nullptr;
    return it.value();
  }

  bool Bind(const QString &AName, THtmlNode *ANode)
  {
    // The first successful binding of a name stays; a second declaration does not replace it. A
    // lookup that found nothing binds nothing, so the name is still free for a later declaration.
    if (!ANode || FVariables.contains(AName) || FVariables.size() >= KScriptRunOnceMaxVariables)
      return false;
    FVariables.insert(AName, ANode);
    FDeclarationEnds.insert(AName, FEnd);
    return true;
  }

  // A node created by the statement: kept in the detached list when bound, freed at once when not.
  void BindCreated(const QString &AName, std::unique_ptr<THtmlNode> ANode)
  {
    // Bind comes first because it can refuse, for a repeated name or a full table, and the node is
    // then freed when ANode goes out of scope. Adopt passes ownership on only after the name was
    // accepted.
    if (ANode && Bind(AName, ANode.get()))
      Adopt(std::move(ANode));
  }

  bool Attached(const THtmlNode *ANode) const
  {
    // The walk is limited in steps, so a node deeper than that is reported as not attached. This
    // affects only what is counted as a mutation; the check against cycles is IsSameOrAncestor,
    // which has no such limit.
    const THtmlNode *n = ANode;
    for (int step = 0; n && step < KScriptRunOnceMaxParentSteps; ++step, n = n->Parent)
      if (n == FRoot)
        return true;
    return false;
  }

  // A change to a node outside the tree would not show in the output, so it is not counted. It
  // begins to matter when the node is inserted, and the insertion is counted itself.
  int Counted(bool AChanged, const THtmlNode *ATarget) const { return AChanged && Attached(ATarget) ? 1 : 0; }

  std::unique_ptr<THtmlNode> NewNode(THtmlNodeKind AKind)
  {
    // The counter never goes down, so removing or freeing nodes does not give allowance back.
    // Callers must expect null unless they tested the counter themselves.
    if (FCreated >= KScriptRunOnceMaxCreatedNodes)
      return nullptr;
    ++FCreated;
    auto n = std::make_unique<THtmlNode>(AKind);
    n->SyntaxModified = true;
    return n;
  }

  // Takes the node out of its parent (marking the parent) or out of the detached list; the
  // caller owns it then. Null for a node that is neither (the document's own root).
  std::unique_ptr<THtmlNode> Detach(THtmlNode *ANode)
  {
    if (!ANode)
      return nullptr;
    // The parent gives the pointer up and its link is cleared, after which the returned pointer is
    // the single owner. With the old link left in place, ancestor walks would still find the
    // former parent.
    if (THtmlNode *parent = ANode->Parent) {
      parent->Children.Extract(ANode);
      parent->SyntaxModified = true;
      ANode->Parent = nullptr;
      return std::unique_ptr<THtmlNode>(ANode);
    }
    // A node without a parent is one created and not yet inserted, one removed earlier, or the
    // root. The root is not in this list, so it cannot be detached.
    const auto it = FDetached.find(ANode);
    if (it == FDetached.end())
      return nullptr;
    std::unique_ptr<THtmlNode> owned = std::move(it->second);
    FDetached.erase(it);
    return owned;
  }

  void Adopt(std::unique_ptr<THtmlNode> ANode)
  {
    if (ANode) {
      // The address is read before the move, since the pointer is empty afterwards.
      THtmlNode *key = ANode.get();
      FDetached[key] = std::move(ANode);
    }
  }

  // Takes a node out of wherever it is and keeps it alive for later statements. For a node that is
  // already detached this is a round trip without effect.
  void DetachAndAdopt(THtmlNode *ANode) { Adopt(Detach(ANode)); }

  // InsertScriptChild: true when anything was inserted; ACount gets the counted changes.
  bool InsertChild(THtmlNode *AParent, THtmlNode *AChild, int AIndex, int &ACount)
  {
    // Refuses a parent that cannot hold children and every insertion that would place a node
    // inside itself or its own descendants.
    if (!AParent || !AChild || !IsContainerNode(AParent) || AChild == AParent || IsSameOrAncestor(AChild, AParent))
      return false;
    // A document-kind child is a fragment: its children move and the fragment stays behind, empty
    // and still detached. Inserted at index 1, a fragment holding a and b puts a at 1 and b at 2.
    if (AChild->Kind == THtmlNodeKind::hnDocument) {
      int index = std::clamp(AIndex, 0, AParent->Children.Count());
      // A copy of the list, because every successful insertion below takes an entry out of the
      // fragment's children.
      const std::vector<THtmlNode *> items(AChild->Children.begin(), AChild->Children.end());
      bool any = false;
      for (THtmlNode *item : items) {
        if (item->Parent != AChild || item->Kind == THtmlNodeKind::hnDocument)
          continue;
        if (InsertChild(AParent, item, index, ACount)) {
          // Moves on only after a success, so a refused item leaves no gap in the positions.
          ++index;
          any = true;
        }
      }
      return any;
    }
    // Must be read before the node is detached. Moving a visible node into a detached parent also
    // changes the page, so either side being attached counts.
    const bool attached = Attached(AParent) || Attached(AChild);
    std::unique_ptr<THtmlNode> owned = Detach(AChild);
    if (!owned)
      return false;
    // The index is limited after the detach because the list may have become shorter: appending a
    // child to its own parent of three asks for index 3, but two children remain, so it goes in at
    // 2.
    AParent->InsertChild(std::clamp(AIndex, 0, AParent->Children.Count()), owned.release());
    AParent->SyntaxModified = true;
    ACount += attached ? 1 : 0;
    return true;
  }

  int InsertAt(THtmlNode *AParent, THtmlNode *AChild, int AIndex)
  {
    // For callers that need the counted changes only, not whether anything was inserted.
    int count = 0;
    InsertChild(AParent, AChild, AIndex, count);
    return count;
  }

  // before / after, and insertBefore with a reference: the new node goes next to the reference.
  int InsertNextTo(THtmlNode *AParent, THtmlNode *AReference, THtmlNode *ANew, bool AAfter)
  {
    // The reference must be a direct child of the parent, and the new node must be neither the
    // reference nor an ancestor of the parent.
    if (!AParent || !AReference || !ANew || AReference == ANew || AReference->Parent != AParent ||
        IsSameOrAncestor(ANew, AParent))
      return 0;
    // Read before the detach below, since afterwards the new node no longer shows that it came
    // from the page.
    const bool attached = Attached(AParent) || Attached(ANew);
    // Has to happen before the index is read. Moving a before c in the list a, b, c leaves b, c,
    // where c is at 1 and the result is b, a, c; the old index 2 would put a behind c. A fragment
    // is no child of the parent and shifts nothing.
    if (ANew->Kind != THtmlNodeKind::hnDocument)
      DetachAndAdopt(ANew);
    const int index = AParent->Children.IndexOf(AReference);
    if (index < 0)
      return 0;
    int count = 0;
    const bool inserted = InsertChild(AParent, ANew, AAfter ? index + 1 : index, count);
    // InsertChild sees the new node already detached, so it counts nothing when a visible node
    // goes into a detached parent; the state read earlier supplies that one change.
    return count > 0 ? count : (inserted && attached ? 1 : 0);
  }

  int RemoveNode(THtmlNode *ANode)
  {
    // A node without a parent is already out, so a second removal changes and counts nothing.
    if (!ANode || !ANode->Parent)
      return 0;
    // Has to be asked before the detach, which cuts the chain to the root.
    const bool attached = Attached(ANode);
    DetachAndAdopt(ANode);
    return attached ? 1 : 0;
  }

  int ReplaceNodeWith(THtmlNode *AOld, THtmlNode *ANew)
  {
    THtmlNode *parent = AOld ? AOld->Parent : nullptr;
    if (!parent || !ANew || AOld == ANew || IsSameOrAncestor(ANew, parent))
      return 0;
    // Both sides are looked at while they are still in place: taking either out of the page is a
    // visible change.
    const bool attached = Attached(AOld) || Attached(ANew);
    // As in InsertNextTo, a new node from the same parent has to leave before the old one's
    // position is read.
    if (ANew->Kind != THtmlNodeKind::hnDocument)
      DetachAndAdopt(ANew);
    const int index = parent->Children.IndexOf(AOld);
    if (index < 0)
      return 0;
    // The old node goes to the detached list, so its variable can still be used after the
    // replacement.
    DetachAndAdopt(AOld);
    const int count = InsertAt(parent, ANew, index);
    // An empty fragment inserts nothing, yet the old node has gone, so an attached replacement
    // counts as at least one change.
    return count > 0 ? count : (attached ? 1 : 0);
  }

  int ReplaceChildren(THtmlNode *ANode, THtmlNode *AChild)
  {
    if (!IsContainerNode(ANode) || !AChild || IsSameOrAncestor(AChild, ANode))
      return 0;
    // Already the only child: nothing changes, nothing counts.
    if (ANode->Children.Count() == 1 && ANode->Children[0] == AChild)
      return 0;
    const bool changed = Attached(ANode);
    if (AChild->Kind != THtmlNodeKind::hnDocument)
      DetachAndAdopt(AChild);
    // Works on a copy because each detach shortens the list being walked.
    for (THtmlNode *c : std::vector<THtmlNode *>(ANode->Children.begin(), ANode->Children.end()))
      DetachAndAdopt(c);
    ANode->SyntaxModified = true;
    const int count = InsertAt(ANode, AChild, ANode->Children.Count());
    // The removed children are a change of their own, so an attached node counts as one even when
    // the insertion counted none.
    return count > 0 ? count : (changed ? 1 : 0);
  }

  int ClearChildren(THtmlNode *ANode)
  {
    // Clearing an element that is already empty is no mutation.
    if (!IsContainerNode(ANode) || ANode->Children.IsEmpty())
      return 0;
    for (THtmlNode *c : std::vector<THtmlNode *>(ANode->Children.begin(), ANode->Children.end()))
      DetachAndAdopt(c);
    ANode->SyntaxModified = true;
    return Attached(ANode) ? 1 : 0;
  }

  bool SetTextContent(THtmlNode *ANode, const QString &AText)
  {
    if (!ANode)
      return false;
    // A text node takes the new text directly and keeps its identity; a container has its children
    // replaced by at most one text node; other kinds are left alone.
    if (ANode->Kind == THtmlNodeKind::hnText) {
      if (ANode->Text == AText)
        return false;
      ANode->Text = AText;
      ANode->SyntaxModified = true;
      return true;
    }
    if (!IsContainerNode(ANode))
      return false;
    // The same single text is already there, so the tree is not touched and nothing is counted.
    if (ANode->Children.Count() == 1 && ANode->Children[0]->Kind == THtmlNodeKind::hnText &&
        ANode->Children[0]->Text == AText)
      return false;
    // Tested before any child is removed, so a used-up allowance leaves the old content in place.
    // It also guarantees that NewNode below returns a node. Empty text needs none and passes.
    if (!AText.isEmpty() && FCreated >= KScriptRunOnceMaxCreatedNodes)
      return false;
    for (THtmlNode *c : std::vector<THtmlNode *>(ANode->Children.begin(), ANode->Children.end()))
      DetachAndAdopt(c);
    if (!AText.isEmpty()) {
      std::unique_ptr<THtmlNode> text = NewNode(THtmlNodeKind::hnText);
      text->Text = AText;
      ANode->AppendChild(text.release());
    }
    ANode->SyntaxModified = true;
    return true;
  }

  bool InsertTextNode(THtmlNode *ANode, const QString &AText, bool AAtStart)
  {
    if (!IsContainerNode(ANode))
      return false;
    // Unlike SetTextContent, this adds a node for an empty string too and keeps the existing
    // children.
    std::unique_ptr<THtmlNode> text = NewNode(THtmlNodeKind::hnText);
    if (!text)
      return false;
    text->Text = AText;
    if (AAtStart)
      ANode->InsertChild(0, text.release());
    else
      ANode->AppendChild(text.release());
    ANode->SyntaxModified = true;
    return true;
  }

  // CloneScriptNode; the created count grows by every cloned node. Nesting is bounded by the
  // 256 nodes a pass may create.
  std::unique_ptr<THtmlNode> Clone(const THtmlNode *ANode, bool ADeep)
  {
    // Elements that a script may not create may not be cloned either.
    if (!ANode || (ANode->Kind == THtmlNodeKind::hnElement && !IsCreatableElementTag(ANode->TagName)))
      return nullptr;
    std::unique_ptr<THtmlNode> copy = NewNode(ANode->Kind);
    if (!copy)
      return nullptr;
    copy->TagName = ANode->TagName;
    copy->Text = ANode->Text;
    copy->Attributes = ANode->Attributes;
    if (ADeep)
      for (const THtmlNode *child : ANode->Children) {
        // One refused or unaffordable descendant abandons the whole copy, and the part built so
        // far is freed on return. The nodes already counted stay counted.
        std::unique_ptr<THtmlNode> c = Clone(child, true);
        if (!c)
          return nullptr;
        copy->AppendChild(c.release());
      }
    return copy;
  }

  static QString Group(const TRegexMatch &AMatch, int AIndex) { return AMatch.Captured(AIndex); }

  int ApplyStatement(const QString &AText);

  THtmlNode *FRoot;
  QString FScript;
  float FWidth;
  QHash<QString, THtmlNode *> FVariables;
  // Script position just after each declaration, written by Bind together with FVariables, so both
  // maps hold the same names.
  QHash<QString, int> FDeclarationEnds;
  // Owner of the nodes that are outside the tree, keyed by address so that Detach can find one
  // from the plain pointer in a variable.
  std::unordered_map<const THtmlNode *, std::unique_ptr<THtmlNode>> FDetached;
  int FCreated = 0;
  int FPosition = 0;
  int FEnd = 0;
  // Number of the form the current statement matched last, zero for none; Run uses it to decide
  // whether an operation is charged.
  int FMatchedForm = 0;
  QString FContext;
};

// Tries the forms in order and returns the number of counted mutations. The first form that
// matches decides the outcome, even if its variable is unknown or its value cannot be evaluated,
// which gives 0. The exception is form 28, which goes on to the next forms when it does not have
// two nodes. Declarations return 0, since binding a name changes nothing in the page.
int TVariablePass::ApplyStatement(const QString &AText)
{
  TRegexMatch m;
  int form = 0;
  // Leaves the captures in m for the branch that follows, so a branch must read them before
  // another form is tried.
  auto is = [&](const QString &APattern) {
    ++form;
    m = RegExMatch(AText, APattern);
    if (m.Success())
      FMatchedForm = form;
    return m.Success();
  };
  QString value;
  bool flag = false;

  if (is(KForm1)) {
    Bind(m.Captured(1), FirstSelectorMatch(FRoot, m.Captured(3)));
    return 0;
  }
  if (is(KForm2)) {
    Bind(m.Captured(1), ElementById(FRoot, m.Captured(3)));
    return 0;
  }
  if (is(KForm3)) {
    const QString which = m.Captured(2);
    // The words body and head serve as selectors themselves; documentElement is no tag name and
    // has to become html.
    Bind(m.Captured(1), FirstSelectorMatch(FRoot, ScriptSameText(which, u"documentElement") ? QStringLiteral("html") : which));
    return 0;
  }
  if (is(KForm4)) {
    const THtmlNode *target = nullptr;
    if (THtmlNode *n = Resolve(m.Captured(2)); n && NavigateScriptNode(n, m.Captured(3), target) && target)
      Bind(m.Captured(1), const_cast<THtmlNode *>(target));
    return 0;
  }
  if (is(KForm5)) {
    // Takes the index from whichever of the two spellings matched.
    const QString digits = m.Captured(4).isEmpty() ? m.Captured(5) : m.Captured(4);
    const int index = digits.toInt();
    const THtmlNode *child = nullptr;
    if (THtmlNode *n = Resolve(m.Captured(2));
        n && index < KScriptRunOnceMaxChildIndex && GetScriptChildAt(n, m.Captured(3), index, child) && child)
      Bind(m.Captured(1), const_cast<THtmlNode *>(child));
    return 0;
  }
  if (is(KForm6)) {
    // Charged like a search of the whole document, although it starts at a variable's node.
    if (THtmlNode *n = Resolve(m.Captured(2)); n && TakeLookupWork()) {
      const THtmlNode *target = ScriptSameText(m.Captured(3), u"closest") ? FindScriptClosest(n, m.Captured(5))
                                                                           : QueryScriptSelectorFirst(n, m.Captured(5));
      if (target)
        Bind(m.Captured(1), const_cast<THtmlNode *>(target));
    }
    return 0;
  }
  if (is(KForm7)) {
    const QString tag = TrimAscii(m.Captured(3));
    // The allowance is tested here because the result of NewNode is used without a null check. The
    // tag is written in lower case whatever the script used.
    if (FCreated < KScriptRunOnceMaxCreatedNodes && IsCreatableElementTag(tag)) {
      std::unique_ptr<THtmlNode> element = NewNode(THtmlNodeKind::hnElement);
      element->TagName = tag.toLower();
      BindCreated(m.Captured(1), std::move(element));
    }
    return 0;
  }
  if (is(KForm8)) {
    // The allowance is tested first, so no evaluation is paid for when the node could not be made.
    if (FCreated < KScriptRunOnceMaxCreatedNodes && EvalString(FContext, m.Captured(2), value)) {
      std::unique_ptr<THtmlNode> text = NewNode(THtmlNodeKind::hnText);
      text->Text = value;
      BindCreated(m.Captured(1), std::move(text));
    }
    return 0;
  }
  if (is(KForm9)) {
    // The fragment is a detached document-kind node. NewNode may return null here, which
    // BindCreated ignores.
    BindCreated(m.Captured(1), NewNode(THtmlNodeKind::hnDocument));
    return 0;
  }
  if (is(KForm10)) {
    // Copies the node as it is at this moment, with changes made by earlier statements; later
    // changes to the source do not reach the copy.
    if (THtmlNode *n = Resolve(m.Captured(2)))
      BindCreated(m.Captured(1), Clone(n, RegExIsMatch(AText, KCloneDeepPattern)));
    return 0;
  }
  if (is(KForm11)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n && EvalString(FContext, m.Captured(2), value) ? Counted(SetStyleCssText(n, value), n) : 0;
  }
  if (is(KForm12)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n && EvalString(FContext, m.Captured(4), value)
               ? Counted(SetStyleProperty(n, m.Captured(3), value, ExtractSetPropertyPriority(AText)), n)
               : 0;
  }
  if (is(KForm13)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n ? Counted(RemoveStyleProperty(n, m.Captured(3)), n) : 0;
  }
  if (is(KForm14)) {
    THtmlNode *n = Resolve(m.Captured(1));
    if (!n || ScriptSameText(m.Captured(2), u"cssText") || !EvalString(FContext, m.Captured(3), value))
      return 0;
    return Counted(SetStyleProperty(n, m.Captured(2), value, {}), n);
  }
  if (is(KForm15)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n && EvalString(FContext, m.Captured(3), value) ? Counted(SetDatasetValue(n, m.Captured(2), value), n) : 0;
  }
  if (is(KForm16)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n && EvalString(FContext, m.Captured(4), value) ? Counted(SetDatasetValue(n, m.Captured(3), value), n) : 0;
  }
  if (is(KForm17)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n ? Counted(DeleteDatasetValue(n, m.Captured(2)), n) : 0;
  }
  if (is(KForm18)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n ? Counted(DeleteDatasetValue(n, m.Captured(3)), n) : 0;
  }
  if (is(KForm19)) {
    THtmlNode *n = Resolve(m.Captured(1));
    QString attribute;
    // The cheap tests come first, so an unknown variable or property costs no evaluation work.
    if (!n || !ReflectedPropertyToAttributeName(m.Captured(2), attribute) || !EvalString(FContext, m.Captured(3), value))
      return 0;
    return Counted(SetElementAttribute(n, attribute, value), n);
  }
  if (is(KForm20)) {
    THtmlNode *n = Resolve(m.Captured(1));
    QString attribute;
    if (!n || !BooleanPropertyToAttributeName(m.Captured(2), attribute) ||
        !EvalBoolean(FContext, m.Captured(3), FWidth, flag))
      return 0;
    // The first true marks the value as forced: "x.hidden = false;" removes the attribute and true
    // sets it, with no toggling.
    return Counted(ToggleElementAttribute(n, attribute, true, flag), n);
  }
  if (is(KForm21)) {
    THtmlNode *n = Resolve(m.Captured(1));
    if (!n || !EvalString(FContext, m.Captured(3), value))
      return 0;
    const QString property = m.Captured(2);
    if (ScriptSameText(property, u"className"))
      return Counted(SetElementAttribute(n, QStringLiteral("class"), value), n);
    if (ScriptSameText(property, u"id"))
      return Counted(SetElementAttribute(n, QStringLiteral("id"), value), n);
    // Reached for textContent, innerText, data and nodeValue alike.
    return Counted(SetTextContent(n, value), n);
  }
  if (is(KForm22)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n && EvalString(FContext, m.Captured(4), value) ? Counted(SetElementAttribute(n, m.Captured(3), value), n)
                                                           : 0;
  }
  if (is(KForm23)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n ? Counted(RemoveElementAttribute(n, m.Captured(3)), n) : 0;
  }
  if (is(KForm24)) {
    THtmlNode *n = Resolve(m.Captured(1));
    bool hasForce = false, force = false;
    ForceFlags(AText, hasForce, force);
    return n ? Counted(ToggleElementAttribute(n, m.Captured(3), hasForce, force), n) : 0;
  }
  if (is(KForm25)) {
    THtmlNode *n = Resolve(m.Captured(1));
    bool hasForce = false, force = false;
    ForceFlags(AText, hasForce, force);
    // The two flags go in the opposite order to ToggleElementAttribute: force first, then whether
    // it was given. The method is lowered because the patterns ignore case.
    return n ? Counted(ApplyClassListOperation(n, m.Captured(2).toLower(), m.Captured(4), force, hasForce), n) : 0;
  }
  if (is(KForm26)) {
    THtmlNode *n = Resolve(m.Captured(1));
    return n ? Counted(ApplyClassListOperation(n, QStringLiteral("replace"), m.Captured(3), false, false, m.Captured(5)), n)
             : 0;
  }
  if (is(KForm27)) {
    THtmlNode *parent = Resolve(m.Captured(1));
    THtmlNode *node = Resolve(m.Captured(2));
    // The literal null asks for the end of the list. A name that resolves to nothing is different:
    // it leaves the tree unchanged instead of appending.
    const bool noReference = ScriptSameText(m.Captured(3), u"null");
    THtmlNode *reference = noReference ? nullptr : Resolve(m.Captured(3));
    if (!parent || !node || (!noReference && !reference))
      return 0;
    if (noReference)
      return InsertAt(parent, node, parent->Children.Count());
    // The reference has to be a child of this very parent, and a node cannot be placed before
    // itself.
    if (reference->Parent != parent || reference == node)
      return 0;
    return InsertNextTo(parent, reference, node, false);
  }
  if (is(KForm28)) {
    THtmlNode *receiver = Resolve(m.Captured(1));
    THtmlNode *node = Resolve(m.Captured(3));
    if (receiver && node) {
      // Lower case, because the form matches the method names in any case.
      const QString method = m.Captured(2).toLower();
      if (method == u"appendchild" || method == u"append")
        return InsertAt(receiver, node, receiver->Children.Count());
      if (method == u"prepend")
        return InsertAt(receiver, node, 0);
      // Removes only a real child of the receiver; a node elsewhere in the tree stays where it is.
      if (method == u"removechild")
        return node->Parent == receiver ? RemoveNode(node) : 0;
      // The receiver is the reference here and the change happens in its parent, so a receiver
      // without a parent gives 0.
      if (method == u"before" || method == u"after")
        return InsertNextTo(receiver->Parent, receiver, node, method == u"after");
      if (method == u"replacewith")
        return ReplaceNodeWith(receiver, node);
      return ReplaceChildren(receiver, node);
    }
    // Not two nodes: the argument may be a name holding a string (form 29).
  }
  if (is(KForm29)) {
    THtmlNode *receiver = Resolve(m.Captured(1));
    if (!receiver)
      return 0;
    const QString method = m.Captured(2).toLower();
    const QString argument = TrimAscii(m.Captured(3));
    // "replaceChildren()" empties the element, while append and prepend without an argument do
    // nothing.
    if (argument.isEmpty())
      return method == u"replacechildren" ? ClearChildren(receiver) : 0;
    if (!EvalString(FContext, argument, value))
      return 0;
    // The argument is text in this form, so it goes in as a text node and is not parsed as markup.
    if (method == u"replacechildren")
      return Counted(SetTextContent(receiver, value), receiver);
    return Counted(InsertTextNode(receiver, value, method == u"prepend"), receiver);
  }
  // An unknown name gives null, which RemoveNode accepts.
  if (is(KForm30))
    return RemoveNode(Resolve(m.Captured(1)));
  return 0;
}

// --- direct element statement passes --------------------------------------------------------------

const QString KSecondKindTail = QStringLiteral(
    R"RX(((?:style\s*\.\s*(?:cssText\s*=\s*[^;]+|setProperty\s*\([^;]*\)|removeProperty\s*\([^;]*\)|[A-Za-z_$][A-Za-z0-9_$]*\s*=\s*[^;]+)|dataset\s*(?:\.\s*[A-Za-z_$][A-Za-z0-9_$]*|\[\s*['"][^'"]+['"]\s*\])\s*=\s*[^;]+|(?:title|lang|dir|value|name|type|placeholder|href|src|alt|role|rel|target|download|accept|action|method|enctype|autocomplete|pattern|min|max|step|rows|cols|htmlFor|tabIndex|maxLength|minLength|colSpan|rowSpan|contentEditable|inputMode|spellcheck|draggable|hidden|disabled|checked|selected|multiple|required|readOnly|autofocus|open|controls|loop|muted|autoplay)\s*=\s*[^;]+)\s*;))RX");

// The selector of these patterns stops at its own closing quote: a lazy ".*?" could run on into
// the next statement when the rest of the first one is of another form, and take a selector
// that no statement wrote.
const QString KForEachPattern = QStringLiteral(
    R"RX((?is)document\.querySelectorAll\(\s*(['"])((?:(?!\1).)*?)\1\s*\)\s*\.forEach\s*\(\s*function\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)\s*\{([\s\S]*?)\}\s*\)\s*;?)RX");
// Group 3 holds everything after the dot, including the semicolon, so the caller can put a
// receiver name in front of it and reuse the receiver pass.
const QString KSingleFirstKind = QStringLiteral(
    R"RX((?is)document\.querySelector\(\s*(['"])((?:(?!\1).)*?)\1\s*\)\s*\.\s*((?:(?:removeAttribute|setAttribute|toggleAttribute|replaceChildren|append|prepend)\s*\([^;]*\)|classList\s*\.\s*(?:add|remove|toggle|replace)\s*\([^;]*\)|(?:textContent|innerText)\s*=\s*[^;]+)\s*;))RX");
const QString KSingleSecondKind =
    QStringLiteral(R"RX((?is)document\.querySelector\(\s*(['"])((?:(?!\1).)*?)\1\s*\)\s*\.\s*)RX") + KSecondKindTail;

// Does not capture the quote, so the id is group 1. The quoted variant below captures it and has
// the id in group 2, which is why the lookup is told the group number.
const QString KById = QStringLiteral(R"RX((?is)document\.getElementById\(\s*['"]([^'"]+)['"]\s*\)\s*\.\s*)RX");
const QString KByIdQuoted = QStringLiteral(R"RX((?is)document\.getElementById\(\s*(['"])([^'"]+)\1\s*\)\s*\.\s*)RX");
const QString KById1 = KById + QStringLiteral(R"RX((?:textContent|innerText)\s*=\s*([^;]+?)\s*;)RX");
const QString KById2 = KById + QStringLiteral(R"RX(setAttribute\(\s*(['"])([^'"]+)\2\s*,\s*(['"])(.*?)\4\s*\)\s*;)RX");
const QString KById3 = KById + QStringLiteral(R"RX(removeAttribute\(\s*(['"])([^'"]+)\2\s*\)\s*;)RX");
const QString KById4 =
    KById + QStringLiteral(R"RX(toggleAttribute\(\s*(['"])([^'"]+)\2\s*(?:,\s*(true|false)\s*)?\)\s*;)RX");
const QString KById5 = KById + QStringLiteral(R"RX((replaceChildren|append|prepend)\s*\(\s*([^;]*?)\s*\)\s*;)RX");
const QString KById6 = KByIdQuoted + QStringLiteral(
    R"RX(classList\s*\.\s*(add|remove|toggle)\s*\(\s*(['"])([^'"\s]+)\4\s*(?:,\s*(true|false)\s*)?\)\s*;)RX");
const QString KById7 = KByIdQuoted + QStringLiteral(
    R"RX(classList\s*\.\s*replace\s*\(\s*(['"])([^'"\s]+)\3\s*,\s*(['"])([^'"\s]+)\5\s*\)\s*;)RX");
const QString KById8 = KByIdQuoted + KSecondKindTail;

// Groups are the condition, the first branch and the else branch. The condition cannot contain a
// closing parenthesis.
const QString KIfElsePattern =
    QStringLiteral(R"RX((?is)if\s*\(\s*([^)]+?)\s*\)\s*\{([\s\S]*?)\}\s*else\s*\{([\s\S]*?)\})RX");
// The body ends at the first closing brace, so a block nested in it would end it early.
const QString KIfPattern = QStringLiteral(R"RX((?is)if\s*\(\s*([^)]+?)\s*\)\s*\{([\s\S]*?)\})RX");

// One direct pass: nodes an operation took out of the tree stay alive until the pass ends,
// since the node lists of later statements may still name them; operations skip such nodes.
struct TDirectPass {
  // Stays null when the caller passes its nodes ready-made, as ApplyReceiverStatements does.
  THtmlNode *Root = nullptr;
  TScriptNodeGraveyard Graveyard;
  // The graveyard's addresses as a set, so the test does not scan the list for every node.
  QSet<const THtmlNode *> Buried;

  bool IsBuried(const THtmlNode *ANode)
  {
    if (Graveyard.empty())
      return false;
    // Nodes are added to the graveyard during a pass and stay until its end, so a different size
    // is enough to show that the set is out of date.
    if (Buried.size() != qsizetype(Graveyard.size())) {
      Buried.clear();
      for (const auto &n : Graveyard)
        Buried.insert(n.get());
    }
    // Only the top of a removed subtree is in the graveyard. A span inside a removed paragraph
    // still has its parent, so the walk has to reach the paragraph before the test can succeed.
    const THtmlNode *top = ANode;
    while (top->Parent)
      top = top->Parent;
    return Buried.contains(top);
  }
};

void ApplyReceiverStatementsIn(TDirectPass &APass, const QString &AContext, const QString &AReceiver,
                               const QString &ASubject, int &AMutationCount, const QList<THtmlNode *> &ANodes,
                               float AWidth)
{
  // The receiver comes from the script or is the word "node"; it is escaped because a name may
  // hold characters with a meaning in a pattern.
  const QString r = QStringLiteral("(?is)\\b") + EscapeForRegex(AReceiver);
  const QString escaped = EscapeForRegex(AReceiver);
  // Applies AOperation to every node that is still in place; counts each True.
  auto forNodes = [&](const auto &AOperation) {
    for (THtmlNode *n : ANodes) {
      // The buried test comes first, so a removed node costs no operation.
      if (APass.IsBuried(n) || !TakeElementOperation())
        continue;
      if (AOperation(n))
        ++AMutationCount;
    }
  };
  // Each pattern is run over the whole subject before the next one, so between statements of
  // different kinds the order of the calls below decides, and the order in the text holds within
  // one kind.
  auto each = [&](const QString &APattern, const auto &AHandler) {
    for (const TRegexMatch &m : RegExMatches(ASubject, APattern))
      AHandler(m);
  };
  // Shared by the handlers below; each evaluation resets them, so nothing carries over from one
  // statement to the next.
  QString value;
  bool flag = false;

  each(r + QStringLiteral(R"RX(\s*\.\s*removeAttribute\(\s*(['"])([^'"]+)\1\s*\)\s*;)RX"), [&](const TRegexMatch &m) {
    forNodes([&](THtmlNode *n) { return RemoveElementAttribute(n, m.Captured(2)); });
  });
  each(r + QStringLiteral(R"RX(\s*\.\s*setAttribute\(\s*(['"])([^'"]+)\1\s*,\s*(['"])(.*?)\3\s*\)\s*;)RX"),
       [&](const TRegexMatch &m) {
         forNodes([&](THtmlNode *n) { return SetElementAttribute(n, m.Captured(2), m.Captured(4)); });
       });
  each(r + QStringLiteral(R"RX(\s*\.\s*toggleAttribute\(\s*(['"])([^'"]+)\1\s*(?:,\s*(true|false)\s*)?\)\s*;)RX"),
       [&](const TRegexMatch &m) {
         bool hasForce = false, force = false;
         ForceFlags(m.Value(), hasForce, force);
         forNodes([&](THtmlNode *n) { return ToggleElementAttribute(n, m.Captured(2), hasForce, force); });
       });
  each(r + QStringLiteral(R"RX(\s*\.\s*(?:textContent|innerText)\s*=\s*([^;]+?)\s*;)RX"), [&](const TRegexMatch &m) {
    // Evaluated once per statement and not per node, so all nodes get the same text and the work
    // is charged once.
    if (EvalString(AContext, m.Captured(1), value))
      forNodes([&](THtmlNode *n) { return ReplaceChildrenWithText(n, value, &APass.Graveyard); });
  });
  each(r + QStringLiteral(R"RX(\s*\.\s*(replaceChildren|append|prepend)\s*\(\s*([^;]*?)\s*\)\s*;)RX"),
       [&](const TRegexMatch &m) {
         if (!EvalString(AContext, m.Captured(2), value))
           return;
         const QString method = m.Captured(1).toLower();
         // The graveyard is passed because replacing children takes nodes out that the node list
         // may still name.
         forNodes([&](THtmlNode *n) {
           if (method == u"replacechildren")
             return ReplaceChildrenWithText(n, value, &APass.Graveyard);
           return InsertTextChild(n, value, method == u"prepend");
         });
       });
  each(r + QStringLiteral(
               R"RX(\s*\.\s*classList\s*\.\s*(add|remove|toggle)\s*\(\s*(['"])([^'"\s]+)\2\s*(?:,\s*(true|false)\s*)?\)\s*;)RX"),
       [&](const TRegexMatch &m) {
         bool hasForce = false, force = false;
         ForceFlags(m.Value(), hasForce, force);
         forNodes([&](THtmlNode *n) {
           return ApplyClassListOperation(n, m.Captured(1).toLower(), m.Captured(3), force, hasForce);
         });
       });
  each(r + QStringLiteral(
               R"RX(\s*\.\s*classList\s*\.\s*replace\s*\(\s*(['"])([^'"\s]+)\1\s*,\s*(['"])([^'"\s]+)\3\s*\)\s*;)RX"),
       [&](const TRegexMatch &m) {
         forNodes([&](THtmlNode *n) {
           return ApplyClassListOperation(n, QStringLiteral("replace"), m.Captured(2), false, false, m.Captured(4));
         });
       });
  each(r + QStringLiteral(R"RX(\s*\.\s*style\s*\.\s*cssText\s*=\s*([^;]+?)\s*;)RX"), [&](const TRegexMatch &m) {
    if (EvalString(AContext, m.Captured(1), value))
      forNodes([&](THtmlNode *n) { return SetStyleCssText(n, value); });
  });
  each(r + QStringLiteral(
               R"RX(\s*\.\s*style\s*\.\s*setProperty\s*\(\s*(['"])([^'"]+)\1\s*,\s*((?:'[^']*'|"[^"]*"|[A-Za-z_$][A-Za-z0-9_$]*))\s*(?:,\s*['"][^'"]*['"]\s*)?\)\s*;)RX"),
       [&](const TRegexMatch &m) {
         if (!EvalString(AContext, m.Captured(3), value))
           return;
         const QString priority = ExtractSetPropertyPriority(m.Value());
         forNodes([&](THtmlNode *n) { return SetStyleProperty(n, m.Captured(2), value, priority); });
       });
  each(r + QStringLiteral(R"RX(\s*\.\s*style\s*\.\s*removeProperty\s*\(\s*(['"])([^'"]+)\1\s*\)\s*;)RX"),
       [&](const TRegexMatch &m) { forNodes([&](THtmlNode *n) { return RemoveStyleProperty(n, m.Captured(2)); }); });
  each(r + QStringLiteral(R"RX(\s*\.\s*style\s*\.\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*([^;]+?)\s*;)RX"),
       [&](const TRegexMatch &m) {
         // Each pattern here is matched independently, so a cssText statement already applied
         // above also matches this general one and has to be left out.
         if (ScriptSameText(m.Captured(1), u"cssText") || !EvalString(AContext, m.Captured(2), value))
           return;
         forNodes([&](THtmlNode *n) { return SetStyleProperty(n, m.Captured(1), value, {}); });
       });
  each(r + QStringLiteral(R"RX(\s*\.\s*dataset\s*\.\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*([^;]+?)\s*;)RX"),
       [&](const TRegexMatch &m) {
         if (EvalString(AContext, m.Captured(2), value))
           forNodes([&](THtmlNode *n) { return SetDatasetValue(n, m.Captured(1), value); });
       });
  each(r + QStringLiteral(R"RX(\s*\.\s*dataset\s*\[\s*(['"])([^'"]+)\1\s*\]\s*=\s*([^;]+?)\s*;)RX"),
       [&](const TRegexMatch &m) {
         if (EvalString(AContext, m.Captured(3), value))
           forNodes([&](THtmlNode *n) { return SetDatasetValue(n, m.Captured(2), value); });
       });
  // Built from the escaped name and not from r, because the word delete stands before the
  // receiver.
  each(QStringLiteral("(?is)\\bdelete\\s+") + escaped +
           QStringLiteral(R"RX(\s*\.\s*dataset\s*\.\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*;)RX"),
       [&](const TRegexMatch &m) { forNodes([&](THtmlNode *n) { return DeleteDatasetValue(n, m.Captured(1)); }); });
  each(QStringLiteral("(?is)\\bdelete\\s+") + escaped +
           QStringLiteral(R"RX(\s*\.\s*dataset\s*\[\s*(['"])([^'"]+)\1\s*\]\s*;)RX"),
       [&](const TRegexMatch &m) { forNodes([&](THtmlNode *n) { return DeleteDatasetValue(n, m.Captured(2)); }); });
  each(r + QStringLiteral(
               R"RX(\s*\.\s*(title|lang|dir|value|name|type|placeholder|href|src|alt|role|rel|target|download|accept|action|method|enctype|autocomplete|pattern|min|max|step|rows|cols|htmlFor|tabIndex|maxLength|minLength|colSpan|rowSpan|contentEditable|inputMode|spellcheck|draggable)\s*=\s*([^;]+?)\s*;)RX"),
       [&](const TRegexMatch &m) {
         QString attribute;
         if (!ReflectedPropertyToAttributeName(m.Captured(1), attribute) || !EvalString(AContext, m.Captured(2), value))
           return;
         forNodes([&](THtmlNode *n) { return SetElementAttribute(n, attribute, value); });
       });
  each(r + QStringLiteral(
               R"RX(\s*\.\s*(hidden|disabled|checked|selected|multiple|required|readOnly|autofocus|open|controls|loop|muted|autoplay)\s*=\s*([^;]+?)\s*;)RX"),
       [&](const TRegexMatch &m) {
         QString attribute;
         if (!BooleanPropertyToAttributeName(m.Captured(1), attribute) ||
             !EvalBoolean(AContext, m.Captured(2), AWidth, flag))
           return;
         // Forced to the evaluated value, as in form 20 of the variable pass.
         forNodes([&](THtmlNode *n) { return ToggleElementAttribute(n, attribute, true, flag); });
       });
}

void ApplyQuerySelectorStatementsIn(TDirectPass &APass, const QString &AScriptText, int &AMutationCount, float AWidth)
{
  for (const TRegexMatch &m : RegExMatches(AScriptText, KForEachPattern)) {
    const QString selector = TrimAscii(m.Captured(2));
    // Conditions are evaluated against the whole script, but only the chosen branch is applied. An
    // if without else whose condition is false gives empty text, and the loop is skipped before
    // any lookup is paid for.
    const QString body = SelectIfBranchText(AScriptText, m.Captured(4), AWidth);
    if (selector.isEmpty() || TrimAscii(body).isEmpty())
      continue;
    QList<const THtmlNode *> found;
    if (!TakeLookupWork())
      continue;
    // The node list is fixed here, before the body is applied; nodes the body removes are filtered
    // out later by the buried test.
    QueryScriptSelectorAll(APass.Root, selector, found);
    if (found.isEmpty())
      continue;
    QList<THtmlNode *> nodes;
    nodes.reserve(found.size());
    for (const THtmlNode *n : found)
      nodes << const_cast<THtmlNode *>(n);
    // The receiver is the callback's own parameter name, so "function (el)" makes the pass look
    // for statements starting with "el.".
    ApplyReceiverStatementsIn(APass, AScriptText, m.Captured(3), body, AMutationCount, nodes, AWidth);
  }
  for (const QString &pattern : {KSingleFirstKind, KSingleSecondKind})
    for (const TRegexMatch &m : RegExMatches(AScriptText, pattern)) {
      const QString selector = TrimAscii(m.Captured(2));
      if (selector.isEmpty())
        continue;
      // The direct statement is rewritten for the receiver pass:
      // "document.querySelector('p').hidden = true;" becomes the subject "node.hidden = true;"
      // with the receiver "node" and a list of one node.
      if (THtmlNode *n = FirstSelectorMatch(APass.Root, selector))
        ApplyReceiverStatementsIn(APass, AScriptText, QStringLiteral("node"), QStringLiteral("node.") + m.Captured(3),
                                  AMutationCount, {n}, AWidth);
    }
}

void ApplyGetElementByIdStatementsIn(TDirectPass &APass, const QString &AScriptText, int &AMutationCount, float AWidth)
{
  QString value;
  auto each = [&](const QString &APattern, int AIdGroup, const auto &AHandler) {
    for (const TRegexMatch &m : RegExMatches(AScriptText, APattern)) {
      // Looked up again for every match, so an element renamed or moved by an earlier statement is
      // found as the tree stands now.
      THtmlNode *n = ElementById(APass.Root, m.Captured(AIdGroup));
      // The operation is taken before the handler runs, so a value that cannot be evaluated costs
      // one too.
      if (!n || APass.IsBuried(n) || !TakeElementOperation())
        continue;
      if (AHandler(n, m))
        ++AMutationCount;
    }
  };
  each(KById1, 1, [&](THtmlNode *n, const TRegexMatch &m) {
    return EvalString(AScriptText, m.Captured(2), value) && ReplaceChildrenWithText(n, value, &APass.Graveyard);
  });
  // The patterns starting with the unquoted prefix have the id in group 1, so the attribute name
  // is group 3 and the value group 5.
  each(KById2, 1, [&](THtmlNode *n, const TRegexMatch &m) { return SetElementAttribute(n, m.Captured(3), m.Captured(5)); });
  each(KById3, 1, [&](THtmlNode *n, const TRegexMatch &m) { return RemoveElementAttribute(n, m.Captured(3)); });
  each(KById4, 1, [&](THtmlNode *n, const TRegexMatch &m) {
    bool hasForce = false, force = false;
    ForceFlags(m.Value(), hasForce, force);
    return ToggleElementAttribute(n, m.Captured(3), hasForce, force);
  });
  each(KById5, 1, [&](THtmlNode *n, const TRegexMatch &m) {
    if (!EvalString(AScriptText, m.Captured(3), value))
      return false;
    const QString method = m.Captured(2).toLower();
    if (method == u"replacechildren")
      return ReplaceChildrenWithText(n, value, &APass.Graveyard);
    return InsertTextChild(n, value, method == u"prepend");
  });
  // This pattern and the next capture the quote of the id, which moves the id to group 2 and the
  // others up by one.
  each(KById6, 2, [&](THtmlNode *n, const TRegexMatch &m) {
    bool hasForce = false, force = false;
    ForceFlags(m.Value(), hasForce, force);
    return ApplyClassListOperation(n, m.Captured(3).toLower(), m.Captured(5), force, hasForce);
  });
  each(KById7, 2, [&](THtmlNode *n, const TRegexMatch &m) {
    return ApplyClassListOperation(n, QStringLiteral("replace"), m.Captured(4), false, false, m.Captured(6));
  });
  // The combined form hands its statement on; the element operation was taken above, the
  // statement's own changes are counted by the receiver pass.
  for (const TRegexMatch &m : RegExMatches(AScriptText, KById8)) {
    // Does not go through the helper above, because the receiver pass takes the operation and
    // counts the mutation itself; doing both would charge twice.
    THtmlNode *n = ElementById(APass.Root, m.Captured(2));
    if (n && !APass.IsBuried(n))
      ApplyReceiverStatementsIn(APass, AScriptText, QStringLiteral("node"), QStringLiteral("node.") + m.Captured(3),
                                AMutationCount, {n}, AWidth);
  }
}

// --- start-up tasks --------------------------------------------------------------------------------

const QString KScriptBlockPattern = QStringLiteral(R"RX((?is)<script\b[^>]*>(.*?)</script>)RX");
// Accepts a function or an arrow with a braced body, with or without the window or document
// prefix. Group 1 is the quote, so the body is group 2.
const QString KDomContentLoadedPattern = QStringLiteral(
    R"RX((?is)(?:window\s*\.\s*|document\s*\.\s*)?addEventListener\s*\(\s*(['"])DOMContentLoaded\1\s*,\s*(?:function\s*\([^)]*\)|\([^)]*\)\s*=>)\s*\{([\s\S]*?)\}\s*\)\s*;?)RX");
// No quoted name is captured here, so the body is group 1.
const QString KMicrotaskPattern = QStringLiteral(
    R"RX((?is)(?:window\s*\.\s*)?queueMicrotask\s*\(\s*(?:function\s*\([^)]*\)|\([^)]*\)\s*=>)\s*\{([\s\S]*?)\}\s*\)\s*;?)RX");
// The body is group 1 and the delay group 2. The delay is required and must be plain digits; a
// call without it is not taken as a task.
const QString KTimerPattern = QStringLiteral(
    R"RX((?is)(?:window\s*\.\s*)?setTimeout\s*\(\s*(?:function\s*\([^)]*\)|\([^)]*\)\s*=>)\s*\{([\s\S]*?)\}\s*,\s*([0-9]+)\s*\)\s*;?)RX");

// These patterns are compiled for the call, past the per-thread cache, but run under the
// wrapper's match and depth limits like every other: a limit hit is no match.
QList<TRegexMatch> DirectMatches(const QString &ASubject, const QString &APattern)
{
  const TRegex re(APattern, TRegexOption::roUtf);
  try {
    return re.Matches(ASubject);
  } catch (const ERegularExpressionLimit &e) {
    // For the script block pattern an empty list ends the whole run with the message that there
    // are no script blocks.
    LogRunOnce(QStringLiteral("Internal JS runtime: pattern limit reached, treated as no match (%1)").arg(e.Message()));
    return {};
  }
}

void RunTaskBody(THtmlNode *ARoot, const TSimpleScriptTask &ATask, int &AMutationCount, float AWidth)
{
  // Task bodies are not searched for further registrations; ExtractSimpleStartupTasks looked
  // through the whole block, including the text inside callbacks.
  RunSimpleScriptBody(ARoot, ATask.BodyText, AMutationCount, AWidth);
}

} // namespace

bool IsCreatableElementTag(const QString &ATagName)
{
  // The rule for tags a script may bring into the page, used for createElement and for every
  // element of a clone.
  if (ATagName.isEmpty() || ATagName.size() > 64)
    return false;
  // The first character must be an ASCII letter, later ones may also be digits, colon, underscore
  // or hyphen: "h1" passes, "1h" does not.
  for (qsizetype i = 0; i < ATagName.size(); ++i) {
    const QChar c = ATagName[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool other = (c >= u'0' && c <= u'9') || c == u':' || c == u'_' || c == u'-';
    if (!(letter || (i > 0 && other)))
      return false;
  }
  // Elements that load outside content, carry script or style, or set page-wide data are refused
  // even though their names are well formed.
  static const char16_t *const KRefused[] = {u"base",   u"embed",  u"iframe", u"link",
                                             u"meta",   u"object", u"script", u"style"};
  for (const char16_t *t : KRefused)
    if (ScriptSameText(ATagName, QStringView(t)))
      return false;
  return true;
}

void ApplyScriptVariableStatements(THtmlNode *ARoot, const QString &AScriptText, int &AMutationCount,
                                   float AViewportWidth)
{
  if (!ARoot || TrimAscii(AScriptText).isEmpty() || AScriptText.size() > KScriptRunOnceMaxTextLength)
    return;
  // Nodes still detached when the pass goes out of scope are freed here, so they cannot be carried
  // over to another script text.
  TVariablePass pass(ARoot, AScriptText, AViewportWidth);
  pass.Run(AMutationCount);
}

void ApplyQuerySelectorStatements(THtmlNode *ARoot, const QString &AScriptText, int &AMutationCount,
                                  float AViewportWidth)
{
  if (!ARoot)
    return;
  // The pass object owns the nodes taken out of the tree and frees them on return, so callers must
  // not keep pointers to removed nodes.
  TDirectPass pass;
  pass.Root = ARoot;
  ApplyQuerySelectorStatementsIn(pass, AScriptText, AMutationCount, AViewportWidth);
}

void ApplyGetElementByIdStatements(THtmlNode *ARoot, const QString &AScriptText, int &AMutationCount,
                                   float AViewportWidth)
{
  if (!ARoot)
    return;
  TDirectPass pass;
  pass.Root = ARoot;
  ApplyGetElementByIdStatementsIn(pass, AScriptText, AMutationCount, AViewportWidth);
}

void ApplyReceiverStatements(const QString &AContext, const QString &AReceiver, const QString &ASubject,
                             int &AMutationCount, const QList<THtmlNode *> &ANodes, float AViewportWidth)
{
  // No root is set, since this entry does no lookups; the nodes come from the caller.
  TDirectPass pass;
  ApplyReceiverStatementsIn(pass, AContext, AReceiver, ASubject, AMutationCount, ANodes, AViewportWidth);
}

// Returns the text of the branch that applies, without what surrounds the if. With a true
// condition, "if (c) { a; } else { b; }" gives " a; ". A condition that cannot be evaluated
// selects nothing, and the body comes back unchanged when neither form succeeds.
QString SelectIfBranchText(const QString &AContext, const QString &ABody, float AViewportWidth)
{
  bool value = false;
  if (const TRegexMatch m = RegExMatch(ABody, KIfElsePattern);
      m.Success() && EvalBoolean(AContext, m.Captured(1), AViewportWidth, value))
    return value ? m.Captured(2) : m.Captured(3);
  if (const TRegexMatch m = RegExMatch(ABody, KIfPattern);
      m.Success() && EvalBoolean(AContext, m.Captured(1), AViewportWidth, value))
    return value ? m.Captured(2) : QString();
  return ABody;
}

// ATasks and ANextSequence are carried from block to block, so tasks of all blocks end up in one
// list with increasing numbers. ARemainingText is written anew each time and holds the block
// without the registrations found.
void ExtractSimpleStartupTasks(const QString &AScriptText, QList<TSimpleScriptTask> &ATasks, int &ANextSequence,
                               QString &ARemainingText)
{
  ARemainingText = AScriptText;
  struct TCut {
    qsizetype Start;
    qsizetype End;
  };
  std::vector<TCut> cuts;
  auto take = [&](const QString &APattern, TSimpleScriptTaskKind AKind, int ABodyGroup, int ADelayGroup) {
    for (const TRegexMatch &m : DirectMatches(AScriptText, APattern)) {
      // Recorded before the limit is tested, so a callback over the limit is still cut out. Left
      // in the text, its body would run at once as ordinary statements.
      cuts.push_back({m.Offset(), m.Offset() + m.Length()});
      if (ATasks.size() >= KScriptRunOnceMaxTasks) {
        if (GRunBudget && !GRunBudget->TasksReported) {
          GRunBudget->TasksReported = true;
          LogRunOnce(QStringLiteral("Internal JS runtime: start-up task limit (%1) reached, further ones skipped")
                         .arg(KScriptRunOnceMaxTasks));
        }
        continue;
      }
      TSimpleScriptTask task;
      task.Kind = AKind;
      task.BodyText = m.Captured(ABodyGroup);
      if (ADelayGroup > 0) {
        bool ok = false;
        const int delay = m.Captured(ADelayGroup).toInt(&ok);
        // Digits that do not fit an int make the conversion fail and give a due time of 0.
        task.DueTimeMs = ok ? std::max(0, delay) : 0;
      }
      task.Sequence = ANextSequence++;
      ATasks.append(task);
    }
  };
  // All three patterns search the full original text, so numbers are given by kind first and by
  // position within a kind.
  take(KDomContentLoadedPattern, TSimpleScriptTaskKind::sstDomContentLoaded, 2, 0);
  take(KMicrotaskPattern, TSimpleScriptTaskKind::sstMicrotask, 1, 0);
  take(KTimerPattern, TSimpleScriptTaskKind::sstTimer, 1, 2);
  // Cut from the last position backwards; overlapping matches (a registration written inside
  // another callback) are cut once as their union, so no text outside a match is lost.
  std::sort(cuts.begin(), cuts.end(), [](const TCut &A, const TCut &B) { return A.Start < B.Start; });
  std::vector<TCut> merged;
  for (const TCut &c : cuts) {
    // Cuts at 10 to 90 and 30 to 60 become one at 10 to 90. Removed one after the other, the
    // second would shift the first's end and take text that belongs to neither.
    if (!merged.empty() && c.Start < merged.back().End)
      merged.back().End = std::max(merged.back().End, c.End);
    else
      merged.push_back(c);
  }
  // Backwards, so the positions of the cuts still to be made stay valid.
  for (auto it = merged.rbegin(); it != merged.rend(); ++it)
    ARemainingText.remove(it->Start, it->End - it->Start);
}

// Runs one text, a block's remainder or a task body, through the three passes. The work is charged
// in advance by length, 64 units a character, so a text of 1,000 characters costs 64,000 units and
// is skipped whole when that much is not left.
void RunSimpleScriptBody(THtmlNode *ARoot, const QString &AText, int &AMutationCount, float AViewportWidth)
{
  if (!ARoot || TrimAscii(AText).isEmpty() || AText.size() > KScriptRunOnceMaxTextLength)
    return;
  // The three passes scan the text with some sixty patterns.
  if (!TakeWork(int64_t(AText.size()) * 64))
    return;
  // Each pass goes over the whole text before the next begins, so statements on variables act
  // before direct document statements wherever they stand in the text. Changes stay in the tree,
  // and later passes look things up in the changed document.
  ApplyScriptVariableStatements(ARoot, AText, AMutationCount, AViewportWidth);
  ApplyQuerySelectorStatements(ARoot, AText, AMutationCount, AViewportWidth);
  ApplyGetElementByIdStatements(ARoot, AText, AMutationCount, AViewportWidth);
}

bool ApplyInternalJavaScriptRuntime(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions,
                                    QString &AOutputHtml, QString &ADiagnosticText)
{
  // Set first, so every early return leaves the caller with the page as it came in.
  AOutputHtml = AHtml;
  ADiagnosticText.clear();
  const std::unique_ptr<THtmlDomDocument> document = ParseHtmlDocument(AHtml);
  THtmlNode *root = document->Root();
  // Blocks are taken from the HTML text and not from the parsed tree, so changes made by one block
  // do not alter which later blocks run.
  QList<TRegexMatch> blocks = DirectMatches(AHtml, KScriptBlockPattern);
  if (blocks.isEmpty()) {
    ADiagnosticText = QStringLiteral("Internal JS runtime found no script blocks");
    return false;
  }
  TRunOnceBudget budget;
  // The size is measured once, before scripts run, and serves as the price of every document
  // lookup; nodes added later do not raise it.
  ForEachNodePreorder(root, [&](THtmlNode *) {
    ++budget.DocumentNodes;
    return true;
  });
  // From here on the passes are charged. The scope object must outlive the last task, and it
  // removes the pointer to the local budget on return.
  const TRunOnceBudgetScope budgetScope(&budget);
  if (blocks.size() > KScriptRunOnceMaxBlocks) {
    LogRunOnce(QStringLiteral("Internal JS runtime: %1 script blocks, only the first %2 run")
                   .arg(blocks.size())
                   .arg(KScriptRunOnceMaxBlocks));
    // Keeps the first blocks in document order.
    blocks.resize(KScriptRunOnceMaxBlocks);
  }
  const float width = AOptions.ViewportWidth;
  QList<TSimpleScriptTask> tasks;
  int sequence = 0, mutations = 0, tasksRun = 0;
  for (const TRegexMatch &block : blocks) {
    QString remaining;
    ExtractSimpleStartupTasks(block.Captured(1), tasks, sequence, remaining);
    // A block's ordinary statements run before its callbacks, so a microtask finds the elements
    // they changed.
    RunSimpleScriptBody(root, remaining, mutations, width);
    for (TSimpleScriptTask &task : tasks)
      if (task.Kind == TSimpleScriptTaskKind::sstMicrotask && task.DueTimeMs == 0) {
        // The list still holds the tasks of earlier blocks and this loop visits it again after
        // each one; the mark -1 keeps a finished microtask from running twice.
        task.DueTimeMs = -1;
        RunTaskBody(root, task, mutations, width);
        ++tasksRun;
      }
  }
  // These wait until every block has run, and follow the order in which they were collected.
  for (const TSimpleScriptTask &task : tasks)
    if (task.Kind == TSimpleScriptTaskKind::sstDomContentLoaded) {
      RunTaskBody(root, task, mutations, width);
      ++tasksRun;
    }
  // Timers run by due time, and equal times by sequence: with delays 50, 0 and 0, the two zeros
  // come first in their collected order.
  std::stable_sort(tasks.begin(), tasks.end(), [](const TSimpleScriptTask &A, const TSimpleScriptTask &B) {
    return A.DueTimeMs != B.DueTimeMs ? A.DueTimeMs < B.DueTimeMs : A.Sequence < B.Sequence;
  });
  // A negative setting is treated as 0, which still lets timers with no delay run.
  const int delay = std::max(0, int(AOptions.JavaScriptDelayMs));
  // Nothing waits: due times are only compared. With a delay of 100, timers for 0, 50 and 100 run
  // now and one for 101 does not run at all.
  for (const TSimpleScriptTask &task : tasks)
    if (task.Kind == TSimpleScriptTaskKind::sstTimer && task.DueTimeMs <= delay) {
      RunTaskBody(root, task, mutations, width);
      ++tasksRun;
    }
  // Tasks may have run and detached nodes may have changed, but without a counted mutation the
  // page is the same, so the input is kept and not written out again.
  if (mutations <= 0) {
    ADiagnosticText = QStringLiteral("Internal JS runtime found no supported DOM mutations");
    return false;
  }
  document->MarkModified();
  AOutputHtml = document->ToHtml();
  ADiagnosticText = QStringLiteral("Internal JS runtime applied %1 mutation(s), %2 startup task(s)").arg(mutations).arg(tasksRun);
  return true;
}

bool RunHtmlViewerJavaScript(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions,
                             THtmlViewerJavaScriptResult &AResult)
{
  // Clears what an earlier call left in the result and presets the output to the input, so
  // OutputHtml can be used whatever the return value is.
  AResult = THtmlViewerJavaScriptResult();
  AResult.OutputHtml = AHtml;
  // A blank page returns without a diagnostic, unlike the other refusals.
  if (TrimAscii(AHtml).isEmpty())
    return false;
  if (!AOptions.EnableJavaScriptEngine) {
    AResult.DiagnosticText = QStringLiteral("JavaScript engine disabled");
    return false;
  }
  switch (AOptions.JavaScriptEngine) {
  case THtmlViewerJavaScriptEngine::hjseNone:
    AResult.DiagnosticText = QStringLiteral("No JavaScript engine selected");
    return false;
  case THtmlViewerJavaScriptEngine::hjseInternal:
    AResult.EngineName = QStringLiteral("Internal");
    // Applied and the return value are the same: true only if the document was changed and written
    // out anew.
    AResult.Applied = ApplyInternalJavaScriptRuntime(AHtml, AOptions, AResult.OutputHtml, AResult.DiagnosticText);
    return AResult.Applied;
  }
  // Every case above returns, so this point is reached only for an engine value that has no case.
  AResult.DiagnosticText = QStringLiteral("Unsupported JavaScript engine");
  return false;
}

} // namespace kivHtml
