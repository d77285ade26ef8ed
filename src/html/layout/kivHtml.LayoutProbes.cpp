#include "html/layout/kivHtml.LayoutProbes.h"

#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

namespace {

bool ProbesIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool ProbesTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ProbesIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

// style and script never count as content, whatever a style sheet says of them.
bool ProbesSkippedForElements(const THtmlNode *ANode) { return ProbesTagIn(ANode, {u"style", u"script"}); }
bool ProbesSkippedForContent(const THtmlNode *ANode)
{
  return ProbesTagIn(ANode, {u"style", u"script", u"meta", u"link"});
}

bool ProbesVisible(const THtmlNode *AChild, const THtmlResolvedStyle &AParentStyle, THtmlCssStylesheet *AStylesheet)
{
  // The shared form answers from the walker's published computed styles when there are some.
  return ResolveHtmlNodeStyleShared(AChild, AParentStyle, AStylesheet)->Display != THtmlDisplayKind::mdHidden;
}

bool ProbesIsScopeMarkerValue(const QString &AValue) { return SameTextAscii(TrimAscii(AValue), u"1"); }

// The capped count: element descendants of ANode in preorder for which APredicate holds; the walk
// stops once the count reaches ALimit (the remainder handed to each child's walk in the recursive
// form is the same as this one counter).
template <typename F> int ProbesCappedCount(const THtmlNode *ANode, int ALimit, F &&APredicate)
{
  if (!ANode || ALimit <= 0)
    return 0;
  int count = 0;
  std::vector<const THtmlNode *> stack;
  for (int i = ANode->Children.Count() - 1; i >= 0; --i)
    stack.push_back(ANode->Children[i]);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!ProbesIsElement(n))
      continue;
    if (APredicate(n) && ++count >= ALimit)
      return count;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return count;
}

QString ProbesTextNodeText(const THtmlNode *ANode)
{
  QString t = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(ANode->Text));
  t.replace(QChar(0xA0), QChar(u' '));
  return t;
}

using TProbesTextMemo = std::unordered_map<const THtmlNode *, QString>;

// Post-order with one frame per open node. A node with a single contribution that is already
// trimmed (an element's text) shares it instead of copying, so a deep chain of wrappers around
// one text keeps one string.
QString ProbesNodeText(const THtmlNode *ANode, TProbesTextMemo *AMemo)
{
  if (!ANode)
    return {};
  if (ANode->Kind == THtmlNodeKind::hnText)
    return ProbesTextNodeText(ANode);
  if (AMemo)
    if (auto it = AMemo->find(ANode); it != AMemo->end())
      return it->second;
  struct TFrame {
    explicit TFrame(const THtmlNode *ANode) : Node(ANode) {}
    const THtmlNode *Node;
    int Next = 0;
    int Parts = 0;
    bool SingleTrimmed = false;
    QString Acc;
  };
  auto add = [](TFrame &AFrame, const QString &AText, bool ATrimmed) {
    if (++AFrame.Parts == 1 && ATrimmed) {
      AFrame.Acc = AText;
      AFrame.SingleTrimmed = true;
      return;
    }
    if (AFrame.SingleTrimmed) {
      AFrame.Acc.prepend(QChar(u' '));
      AFrame.SingleTrimmed = false;
    }
    AFrame.Acc += QChar(u' ');
    AFrame.Acc += AText;
  };
  std::vector<TFrame> stack;
  stack.emplace_back(ANode);
  QString result;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      if (c->Kind == THtmlNodeKind::hnText) {
        add(f, ProbesTextNodeText(c), false);
        continue;
      }
      if (AMemo)
        if (auto it = AMemo->find(c); it != AMemo->end()) {
          add(f, it->second, true);
          continue;
        }
      stack.emplace_back(c); // f is not used past this point
      continue;
    }
    QString text = f.SingleTrimmed ? f.Acc : TrimAscii(f.Acc);
    if (AMemo)
      (*AMemo)[f.Node] = text;
    stack.pop_back();
    if (stack.empty())
      result = text;
    else
      add(stack.back(), text, true);
  }
  return result;
}

} // namespace

QString HtmlClassIdText(const THtmlNode *AElement)
{
  if (!ProbesIsElement(AElement))
    return QStringLiteral(" ");
  return AsciiLower(TrimAscii(AElement->Attr(u"class"))) + QChar(u' ') + AsciiLower(TrimAscii(AElement->Attr(u"id")));
}

bool IsHtmlElementTag(const THtmlNode *ANode, QStringView ATag)
{
  return ProbesIsElement(ANode) && SameTextAscii(ANode->TagName, ATag);
}

bool IsNonBlankHtmlText(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnText && !TrimAscii(QStringView(ANode->Text)).isEmpty();
}

bool HasScopeMarker(const THtmlNode *ANode)
{
  return ProbesIsElement(ANode) && (ProbesIsScopeMarkerValue(ANode->Attr(u"data-htmlviewer-inherit")) ||
                                    ProbesIsScopeMarkerValue(ANode->Attr(u"data-htmlviewer-scope")));
}

THtmlNode *FindScopeAncestor(THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // The nodes walked until an answer is found all share it (each would walk the same way on).
  std::vector<const THtmlNode *> walked;
  THtmlNode *answer = nullptr;
  for (THtmlNode *n = ANode; n; n = n->Parent) {
    if (AState)
      if (auto it = AState->ScopeAncestors.find(n); it != AState->ScopeAncestors.end()) {
        answer = it->second;
        break;
      }
    if (AState)
      walked.push_back(n);
    if (!ProbesIsElement(n))
      continue;
    if (HasScopeMarker(n)) {
      answer = n;
      break;
    }
    if (ProbesTagIn(n, {u"body", u"html"}))
      break;
  }
  if (AState)
    for (const THtmlNode *n : walked)
      AState->ScopeAncestors[n] = answer;
  return answer;
}

bool HasScopeAncestor(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  return ANode && FindScopeAncestor(ANode->Parent, AState) != nullptr;
}

int CountVisibleContentChildren(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children) {
    if (IsNonBlankHtmlText(c))
      return INT_MAX;
    if (!ProbesIsElement(c) || ProbesSkippedForContent(c))
      continue;
    if (ProbesVisible(c, AParentStyle, AStylesheet) && ++count > 1)
      break;
  }
  return count;
}

int CountVisibleElementChildren(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children)
    if (ProbesIsElement(c) && !ProbesSkippedForElements(c) && ProbesVisible(c, AParentStyle, AStylesheet))
      ++count;
  return count;
}

bool HasSingleVisibleTableChild(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return false;
  const THtmlNode *only = nullptr;
  for (const THtmlNode *c : ANode->Children) {
    if (!ProbesIsElement(c) || ProbesSkippedForElements(c) || !ProbesVisible(c, AParentStyle, AStylesheet))
      continue;
    if (only)
      return false;
    only = c;
  }
  return IsHtmlElementTag(only, u"table");
}

bool HasSingleVisibleTableContent(const THtmlNode *ANode, const THtmlResolvedStyle &ANodeStyle,
                                  THtmlCssStylesheet *AStylesheet)
{
  if (!ANode)
    return false;
  const THtmlNode *only = nullptr;
  for (const THtmlNode *c : ANode->Children) {
    if (IsNonBlankHtmlText(c))
      return false;
    if (!ProbesIsElement(c) || ProbesSkippedForContent(c) || !ProbesVisible(c, ANodeStyle, AStylesheet))
      continue;
    if (only)
      return false;
    only = c;
  }
  return IsHtmlElementTag(only, u"table");
}

int CountContentChildren(const THtmlNode *ANode)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children) {
    if (IsNonBlankHtmlText(c) || (ProbesIsElement(c) && !ProbesSkippedForContent(c)))
      ++count;
    if (count > 1)
      break;
  }
  return count;
}

int CountElementChildren(const THtmlNode *ANode)
{
  if (!ANode)
    return 0;
  int count = 0;
  for (const THtmlNode *c : ANode->Children)
    if (ProbesIsElement(c) && !ProbesSkippedForElements(c))
      ++count;
  return count;
}

namespace {

struct TProbesCount {
  int64_t Count = 0;
  TProbesCount &operator+=(const TProbesCount &A)
  {
    Count += A.Count;
    return *this;
  }
};

// A count kind's text ("tag:table", "classid:u-row ") built on the stack.
class TProbesKindText {
public:
  TProbesKindText(QStringView APrefix, QStringView AName, bool ALower)
  {
    FText.append(APrefix.utf16(), APrefix.size());
    for (QChar c : AName) {
      char16_t u = c.unicode();
      if (ALower && u >= u'A' && u <= u'Z')
        u = char16_t(u + 32);
      FText.append(u);
    }
  }
  QStringView View() const { return QStringView(FText.constData(), FText.size()); }

private:
  QVarLengthArray<char16_t, 64> FText;
};

// The capped count through the state's kept counts of AKey, filling them for ANode's subtree on
// the first ask.
template <typename F>
int ProbesKeptCount(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState, QStringView AKey, F &&APredicate)
{
  if (!ANode || ALimit <= 0)
    return 0;
  if (!AState)
    return ProbesCappedCount(ANode, ALimit, APredicate);
  constexpr int64_t Kept = 1 << 20;
  auto &indexes = AState->ProbeNodeIndexes;
  auto kind = AState->DescendantCounts.find(AKey);
  if (kind == AState->DescendantCounts.end())
    kind = AState->DescendantCounts.emplace(AKey.toString(), std::vector<int32_t>()).first;
  std::vector<int32_t> &counts = kind->second;
  auto indexOf = [&](const THtmlNode *N) {
    const auto [it, added] = indexes.try_emplace(N, int32_t(indexes.size()));
    return it->second;
  };
  int32_t at;
  if (AState->ProbeLastNode == ANode && AState->ProbeLastIndex >= 0)
    at = AState->ProbeLastIndex;
  else {
    at = indexOf(ANode);
    AState->ProbeLastNode = ANode;
    AState->ProbeLastIndex = at;
  }
  if (size_t(at) >= counts.size() || counts[size_t(at)] < 0) {
    HtmlLayoutPostOrder<TProbesCount>(
        ANode, [&](const THtmlNode *N, TProbesCount &AAll) { AAll.Count += ProbesIsElement(N) && APredicate(N); },
        [&](const THtmlNode *N, const TProbesCount &ABelow, TProbesCount &) {
          const size_t i = size_t(indexOf(N));
          if (i >= counts.size())
            counts.resize(std::max(i + 1, indexes.size()), -1);
          counts[i] = int32_t(std::min(ABelow.Count, Kept));
        });
  }
  const int32_t kept = counts[size_t(at)];
  // Beyond the kept range only a walk knows the count.
  return kept >= Kept && ALimit > kept ? ProbesCappedCount(ANode, ALimit, APredicate) : std::min(ALimit, int(kept));
}

} // namespace

int CountDescendantTag(const THtmlNode *ANode, QStringView ATag, int ALimit, THtmlLayoutBuildState *AState)
{
  if (!ANode || ALimit <= 0)
    return 0;
  return ProbesKeptCount(ANode, ALimit, AState, TProbesKindText(u"tag:", ATag, true).View(),
                         [&](const THtmlNode *n) { return SameTextAscii(n->TagName, ATag); });
}

int CountDescendantElements(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState)
{
  return ProbesKeptCount(ANode, ALimit, AState, u"elements", [](const THtmlNode *) { return true; });
}

int CountWithStyleAttribute(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState)
{
  return ProbesKeptCount(ANode, ALimit, AState, u"style", [](const THtmlNode *n) { return !n->Attr(u"style").isEmpty(); });
}

int CountClassIdContaining(const THtmlNode *ANode, const QString &AFragment, int ALimit, THtmlLayoutBuildState *AState)
{
  if (!ANode || ALimit <= 0)
    return 0;
  return ProbesKeptCount(ANode, ALimit, AState, TProbesKindText(u"classid:", AFragment, false).View(),
                         [&](const THtmlNode *n) { return HtmlClassIdText(n).contains(AFragment); });
}

int CountWithClassOrId(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState)
{
  auto has = [](const THtmlNode *n) { return !n->Attr(u"class").isEmpty() || !n->Attr(u"id").isEmpty(); };
  int own = 0;
  if (ProbesIsElement(ANode) && has(ANode)) {
    own = 1;
    if (ALimit < 2)
      return 1;
  }
  return own + ProbesKeptCount(ANode, ALimit - own, AState, u"classorid", has);
}

bool IsOrContainsTable(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  if (IsHtmlElementTag(ANode, u"table"))
    return true;
  return ProbesCappedCount(ANode, 1, [](const THtmlNode *n) { return SameTextAscii(n->TagName, u"table"); }) > 0;
}

QString GetNodeText(const THtmlNode *ANode) { return ProbesNodeText(ANode, nullptr); }

QString GetNodeText(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  return ProbesNodeText(ANode, AState ? &AState->NodeTexts : nullptr);
}

int NodeTextLength(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  // Element texts are trimmed already and U+00A0 became U+0020 in every text node.
  const QString text = GetNodeText(ANode, AState);
  return int(ANode && ANode->Kind == THtmlNodeKind::hnText ? TrimAscii(QStringView(text)).size() : text.size());
}

QString CollectTextSample(const THtmlNode *ANode, int ADepth, int &ABudget)
{
  struct TFrame {
    TFrame(const THtmlNode *ANode, int AChildDepth) : Node(ANode), ChildDepth(AChildDepth) {}
    const THtmlNode *Node;
    int ChildDepth;
    int Next = 0;
    QString Acc;
  };
  // The sample of one node that needs no frame; true when AText is its whole answer.
  auto leaf = [&](const THtmlNode *ANodeOf, int ADepthOf, QString &AText, int &AChildDepth) -> bool {
    AText.clear();
    if (!ANodeOf || ABudget <= 0)
      return true;
    if (ANodeOf->Kind == THtmlNodeKind::hnText) {
      AText = TrimAscii(ANodeOf->Text);
      if (AText.size() > ABudget)
        AText.truncate(ABudget);
      ABudget -= int(AText.size());
      return true;
    }
    if (ANodeOf->Kind == THtmlNodeKind::hnElement) {
      const QString tag = AsciiLower(TrimAscii(ANodeOf->TagName));
      if (FastMatchText(tag, {u"style", u"script", u"meta", u"link", u"head"}) ||
          (tag == QLatin1String("table") && ADepthOf > 0))
        return true;
      AChildDepth = ADepthOf + 1;
    } else {
      AChildDepth = ADepthOf;
    }
    return false;
  };
  QString text;
  int childDepth = 0;
  if (leaf(ANode, ADepth, text, childDepth))
    return text;
  std::vector<TFrame> stack;
  stack.emplace_back(ANode, childDepth);
  QString result;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count() && !(f.Next > 0 && ABudget <= 0)) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      const int depth = f.ChildDepth;
      if (leaf(c, depth, text, childDepth)) {
        if (!text.isEmpty()) {
          if (!f.Acc.isEmpty())
            f.Acc += QChar(u' ');
          f.Acc += text;
        }
        continue;
      }
      stack.emplace_back(c, childDepth); // f is not used past this point
      continue;
    }
    const QString done = TrimAscii(f.Acc);
    stack.pop_back();
    if (stack.empty()) {
      result = done;
    } else if (!done.isEmpty()) {
      TFrame &parent = stack.back();
      if (!parent.Acc.isEmpty())
        parent.Acc += QChar(u' ');
      parent.Acc += done;
    }
  }
  return result;
}

} // namespace kivHtml
