#include "html/layout/kivHtml.LayoutCellTests.h"

#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutImages.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

using TCellTestsStyle = THtmlSharedResolvedStyle;

bool CellTestsIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

bool CellTestsTagIn(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return CellTestsIsElement(ANode) && FastMatchText(ANode->TagName, ATags);
}

bool CellTestsBlank(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

THtmlCellTestKey CellTestsKey(const THtmlNode *ANode, const THtmlResolvedStyle &AContext)
{
  const THtmlResolvedStyleCacheKey k = ResolvedStyleDigest(AContext);
  return {ANode, k.HashA, k.HashB};
}

// The same key for a shared context style, its digest taken once per object (see Digests).
THtmlCellTestMemo::TDigestSlot &CellTestsDigestSlot(const THtmlResolvedStyle *AStyle, THtmlLayoutBuildState &AState)
{
  return CellTestMemo(AState).Digests[size_t((uint64_t(reinterpret_cast<uintptr_t>(AStyle)) >> 4) * 0x9E3779B97F4A7C15ull >> 56)];
}

THtmlCellTestKey CellTestsKey(const THtmlNode *ANode, const TCellTestsStyle &AContext, THtmlLayoutBuildState &AState)
{
  const THtmlResolvedStyle *p = AContext.get();
  THtmlCellTestMemo::TDigestSlot &slot = CellTestsDigestSlot(p, AState);
  if (slot.Style.get() != p) {
    const THtmlResolvedStyleCacheKey k = ResolvedStyleDigest(*p);
    slot.Style = AContext;
    slot.HashA = k.HashA;
    slot.HashB = k.HashB;
  }
  return {ANode, slot.HashA, slot.HashB};
}

TCellTestsStyle CellTestsResolve(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return ResolveHtmlNodeStyleShared(ANode, AContext, AState.Stylesheet);
}

TCellTestsStyle CellTestsShare(const THtmlResolvedStyle &AStyle) { return std::make_shared<const THtmlResolvedStyle>(AStyle); }

bool CellTestsCollapsedVisible(const QString &AText, const THtmlResolvedStyle &AContext)
{
  return !CellTestsBlank(NormalizeLayoutText(AText, AContext.PreserveWhitespace, AContext.PreserveLineBreaks));
}

bool CellTestsNbspVisible(const QString &AText)
{
  QString t = AText;
  t.replace(QChar(0xA0), QLatin1Char(' '));
  return !CellTestsBlank(t);
}

bool CellTestsIsBlockDisplay(THtmlDisplayKind AKind, bool AWithRule)
{
  switch (AKind) {
  case THtmlDisplayKind::mdBlock:
  case THtmlDisplayKind::mdListItem:
  case THtmlDisplayKind::mdTable:
  case THtmlDisplayKind::mdTableRow:
  case THtmlDisplayKind::mdTableCell:
  case THtmlDisplayKind::mdButton:
    return true;
  case THtmlDisplayKind::mdRule:
    return AWithRule;
  default:
    return false;
  }
}

// The context the children of a table are resolved from when asking for its visible text: a
// table displayed otherwise, unless it is a single column, still hands table display down.
TCellTestsStyle CellTestsTextChildContext(const THtmlNode *AElement, const TCellTestsStyle &AStyle,
                                          THtmlLayoutBuildState &AState)
{
  if (SameTextAscii(AElement->TagName, u"table") && AStyle->Display != THtmlDisplayKind::mdTable &&
      !IsSingleColumnTable(AElement, &AState)) {
    THtmlResolvedStyle s = *AStyle;
    s.Display = THtmlDisplayKind::mdTable;
    return CellTestsShare(s);
  }
  return AStyle;
}

bool CellTestsIsContentImage(const THtmlNode *AImage, const THtmlResolvedStyle &AStyle)
{
  float width, height;
  QString source;
  ReadCellImageSize(AImage, AStyle, width, height, source);
  return !CellTestsBlank(source) && !IsTrackingPixelImage(source, TrimAscii(AImage->Attr(u"alt")), height, width);
}

// What a node answers by itself in the memoised walks: decided (0 or 1), or -1 with the context
// its children are asked under.
struct TCellTestsOwn {
  int Decided = -1;
  TCellTestsStyle ChildContext;
};

enum class TCellTestsQuestion { VisibleText, ContentImage };

TCellTestsOwn CellTestsAskOwn(TCellTestsQuestion AQuestion, const THtmlNode *ANode, const TCellTestsStyle &AContext,
                              THtmlLayoutBuildState &AState)
{
  TCellTestsOwn r;
  if (!ANode) {
    r.Decided = 0;
    return r;
  }
  if (ANode->Kind == THtmlNodeKind::hnText) {
    r.Decided = AQuestion == TCellTestsQuestion::VisibleText && CellTestsCollapsedVisible(ANode->Text, *AContext) ? 1 : 0;
    return r;
  }
  if (ANode->Kind != THtmlNodeKind::hnElement) {
    r.ChildContext = AContext;
    return r;
  }
  const TCellTestsStyle s = CellTestsResolve(ANode, *AContext, AState);
  if (s->Display == THtmlDisplayKind::mdHidden) {
    r.Decided = 0;
    return r;
  }
  if (AQuestion == TCellTestsQuestion::VisibleText) {
    if (SameTextAscii(ANode->TagName, u"br")) {
      r.Decided = 0;  // a line break is blank
      return r;
    }
    r.ChildContext = CellTestsTextChildContext(ANode, s, AState);
    return r;
  }
  if (IsLayoutImageElement(ANode, *s)) {
    r.Decided = CellTestsIsContentImage(ANode, *s) ? 1 : 0;
    return r;
  }
  if (CellTestsIsBlockDisplay(s->Display, true)) {
    r.Decided = 0;
    return r;
  }
  r.ChildContext = s;
  return r;
}

// "Any child answers true" over a subtree, with every answer taken kept per node and the
// context's white-space flags. A true child ends its parent's scan; nodes left unasked are
// asked (once) by a later question, so all questions of a run together stay linear.
bool CellTestsMemoAny(TCellTestsQuestion AQuestion, const THtmlNode *ANode, const TCellTestsStyle &AContext,
                      THtmlLayoutBuildState &AState)
{
  THtmlCellTestMemo &memo = CellTestMemo(AState);
  const unsigned base = AQuestion == TCellTestsQuestion::VisibleText ? 0 : 2;
  auto known = [&](const THtmlCellTestKey &k, bool &value) {
    const uint8_t *bits = memo.NodeAnswers.Find(k);
    if (!bits || !(*bits & (1u << base)))
      return false;
    value = (*bits & (2u << base)) != 0;
    return true;
  };
  auto store = [&](const THtmlCellTestKey &k, bool value) {
    uint8_t &bits = memo.NodeAnswers.Ref(k);
    bits = uint8_t(bits | (1u << base) | (value ? (2u << base) : 0u));
  };
  struct TFrame {
    THtmlCellTestKey Key;
    TCellTestsStyle ChildContext;
    THtmlCellTestKey ChildKey;  // the context key of the children (node field unused)
    int Next;
  };
  bool value = false;
  if (!ANode)
    return false;
  const THtmlCellTestKey rootKey = CellTestsKey(ANode, AContext, AState);
  if (known(rootKey, value))
    return value;
  // On the call's own stack for subtrees of ordinary depth: each question asked made one list.
  QVarLengthArray<TFrame, 16> stack;
  bool childAnswer = false;
  bool haveChildAnswer = false;
  auto open = [&](const THtmlNode *n, const TCellTestsStyle &ctx, const THtmlCellTestKey &key) {
    TCellTestsOwn own = CellTestsAskOwn(AQuestion, n, ctx, AState);
    if (own.Decided >= 0) {
      if (n->Kind != THtmlNodeKind::hnText)
        store(key, own.Decided == 1);
      childAnswer = own.Decided == 1;
      haveChildAnswer = true;
      return;
    }
    const THtmlCellTestKey childKey =
        own.ChildContext == ctx ? key : CellTestsKey(nullptr, own.ChildContext, AState);
    stack.push_back({key, std::move(own.ChildContext), childKey, 0});
  };
  open(ANode, AContext, rootKey);
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (haveChildAnswer) {
      haveChildAnswer = false;
      if (childAnswer) {
        store(f.Key, true);
        stack.pop_back();
        childAnswer = true;
        haveChildAnswer = true;
        continue;
      }
    }
    if (f.Next >= f.Key.Node->Children.Count()) {
      store(f.Key, false);
      stack.pop_back();
      childAnswer = false;
      haveChildAnswer = true;
      continue;
    }
    const THtmlNode *c = f.Key.Node->Children[f.Next++];
    const THtmlCellTestKey ck{c, f.ChildKey.HashA, f.ChildKey.HashB};
    bool v = false;
    if (c->Kind != THtmlNodeKind::hnText && known(ck, v)) {
      childAnswer = v;
      haveChildAnswer = true;
      continue;
    }
    const TCellTestsStyle ctx = f.ChildContext;  // f may move when open() pushes
    open(c, ctx, ck);
  }
  return childAnswer;
}

// The same question asked as written: every call walks its subtree.
bool CellTestsLiteralAny(TCellTestsQuestion AQuestion, const THtmlNode *ANode, const TCellTestsStyle &AContext,
                         THtmlLayoutBuildState &AState)
{
  std::vector<std::pair<const THtmlNode *, TCellTestsStyle>> stack{{ANode, AContext}};
  while (!stack.empty()) {
    auto [n, ctx] = std::move(stack.back());
    stack.pop_back();
    TCellTestsOwn own = CellTestsAskOwn(AQuestion, n, ctx, AState);
    if (own.Decided == 1)
      return true;
    if (own.Decided == 0)
      continue;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], own.ChildContext});
  }
  return false;
}

uint8_t CellTestsClassify(const THtmlNode *AChild, const TCellTestsStyle &AContext, THtmlLayoutBuildState &AState,
                          bool ALiteral)
{
  if (AChild->Kind == THtmlNodeKind::hnText) {
    uint8_t f = 0;
    if (CellTestsCollapsedVisible(AChild->Text, *AContext))
      f |= hvcTextCollapsed;
    if (CellTestsNbspVisible(AChild->Text))
      f |= hvcTextNbsp;
    return f;
  }
  if (AChild->Kind != THtmlNodeKind::hnElement)
    return 0;
  uint8_t f = hvcElement;
  const TCellTestsStyle s = CellTestsResolve(AChild, *AContext, AState);
  if (s->Display == THtmlDisplayKind::mdHidden)
    return uint8_t(f | hvcHidden);
  if (SameTextAscii(AChild->TagName, u"br"))
    f |= hvcBreak;
  if (s->Display == THtmlDisplayKind::mdInline || s->Display == THtmlDisplayKind::mdImage)
    f |= hvcInlineDisplay;
  if (ALiteral) {
    if (CellTestsLiteralAny(TCellTestsQuestion::ContentImage, AChild, AContext, AState))
      f |= hvcContentImage;
    if (!CellTestsBlank(VisibleNodeText(AChild, *AContext, AState)))
      f |= hvcVisibleText;
  } else {
    if (CellTestsMemoAny(TCellTestsQuestion::ContentImage, AChild, AContext, AState))
      f |= hvcContentImage;
    if (CellTestsMemoAny(TCellTestsQuestion::VisibleText, AChild, AContext, AState))
      f |= hvcVisibleText;
  }
  return f;
}

enum class TCellTestsReading { Flow, Sibling, Follow };

bool CellTestsReads(TCellTestsReading AReading, uint8_t AFlags)
{
  switch (AReading) {
  case TCellTestsReading::Flow:
    return VisibleChildFlows(AFlags);
  case TCellTestsReading::Sibling:
    return VisibleChildIsSibling(AFlags);
  default:
    return VisibleChildFollows(AFlags);
  }
}

// Another child of AParent than the one at AIndex (or, with AAfterOnly, one after it) counts
// under the reading.
bool CellTestsOtherChild(const THtmlNode *AParent, int AIndex, const THtmlResolvedStyle &AContext,
                         TCellTestsReading AReading, bool AAfterOnly, THtmlLayoutBuildState &AState, bool ALiteral)
{
  if (ALiteral) {
    const TCellTestsStyle ctx = CellTestsShare(AContext);
    for (int i = AAfterOnly ? AIndex + 1 : 0; i < AParent->Children.Count(); ++i)
      if (i != AIndex && CellTestsReads(AReading, CellTestsClassify(AParent->Children[i], ctx, AState, true)))
        return true;
    return false;
  }
  const THtmlVisibleChildren &v = VisibleChildrenOf(AParent, AContext, AState);
  if (AReading == TCellTestsReading::Follow && AAfterOnly)
    return v.LastFollowing > AIndex;
  const bool self = AIndex >= 0 && AIndex < int(v.Flags.size()) && CellTestsReads(AReading, v.Flags[size_t(AIndex)]);
  const int count = AReading == TCellTestsReading::Flow ? v.FlowCount : v.SiblingCount;
  return count - (self ? 1 : 0) > 0;
}

bool CellTestsStyleSaysBlock(const THtmlNode *AElement, bool ARemoveSpaces)
{
  QString s = AsciiLower(AElement->Attr(u"style"));
  if (ARemoveSpaces)
    s.remove(QLatin1Char(' '));
  return s.contains(u"display:block");
}

bool CellTestsImageFlows(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState,
                         bool ALiteral)
{
  if (!AImage || CellTestsStyleSaysBlock(AImage, false))
    return false;
  const THtmlNode *node = AImage;
  while (CellTestsIsElement(node->Parent)) {
    const THtmlNode *parent = node->Parent;
    if (CellTestsOtherChild(parent, AState.ChildIndexes.IndexOf(node), AContext, TCellTestsReading::Flow, false,
                            AState, ALiteral))
      return true;
    if (!FastMatchText(parent->TagName, {u"a", u"span", u"picture", u"font", u"strong", u"b", u"em", u"i", u"u",
                                         u"small", u"label"}) ||
        CellTestsStyleSaysBlock(parent, true))
      return false;
    node = parent;
  }
  return false;
}

bool CellTestsHasVisibleSibling(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlLayoutBuildState &AState, bool ALiteral)
{
  if (!ANode || !CellTestsIsElement(ANode->Parent))
    return false;
  return CellTestsOtherChild(ANode->Parent, AState.ChildIndexes.IndexOf(ANode), AParentStyle, TCellTestsReading::Sibling,
                             false, AState, ALiteral);
}

bool CellTestsImageHasText(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState,
                           bool ALiteral)
{
  if (!CellTestsIsElement(AImage))
    return false;
  const THtmlNode *cell = EnclosingTableCell(AImage);
  if (!cell)
    return false;
  const THtmlNode *node = AImage;
  TCellTestsStyle level = CellTestsShare(AContext);
  while (node != cell && CellTestsIsElement(node->Parent)) {
    const THtmlNode *parent = node->Parent;
    // The parent is resolved from the style of the level below, as the cell builder has always
    // asked it; only the sibling scan depends on it.
    level = CellTestsResolve(parent, *level, AState);
    if (CellTestsHasVisibleSibling(node, *level, AState, ALiteral))
      return true;
    node = parent;
  }
  return false;
}

bool CellTestsHasFollowing(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState,
                           bool ALiteral)
{
  if (!ANode)
    return false;
  const THtmlNode *node = ANode;
  TCellTestsStyle ctx = CellTestsShare(AContext);
  while (node->Parent) {
    const THtmlNode *parent = node->Parent;
    if (CellTestsOtherChild(parent, AState.ChildIndexes.IndexOf(node), *ctx, TCellTestsReading::Follow, true, AState,
                            ALiteral))
      return true;
    if (parent->Kind == THtmlNodeKind::hnElement) {
      ctx = CellTestsResolve(parent, *ctx, AState);
      if (CellTestsIsBlockDisplay(ctx->Display, false))
        return false;
    }
    node = parent;
  }
  return false;
}

} // namespace

THtmlCellTestMemo &CellTestMemo(THtmlLayoutBuildState &AState)
{
  if (!AState.CellTests)
    AState.CellTests = std::make_shared<THtmlCellTestMemo>();
  return *AState.CellTests;
}

const THtmlVisibleChildren &VisibleChildrenOf(const THtmlNode *AParent, const THtmlResolvedStyle &AContext,
                                              THtmlLayoutBuildState &AState)
{
  static const THtmlVisibleChildren none{0, nullptr, {}, 0, 0, -1};
  if (!AParent)
    return none;
  const THtmlCellTestKey key = CellTestsKey(AParent, AContext);
  THtmlVisibleChildren &v = CellTestMemo(AState).VisibleChildren[key];
  // A parent whose children changed since (another tree at the same address) is classified again.
  if (v.Count == AParent->Children.Count() && v.First == AParent->Children.First())
    return v;
  const TCellTestsStyle ctx = CellTestsShare(AContext);
  {
    // The copy's digest is the one just taken.
    THtmlCellTestMemo::TDigestSlot &slot = CellTestsDigestSlot(ctx.get(), AState);
    slot.Style = ctx;
    slot.HashA = key.HashA;
    slot.HashB = key.HashB;
  }
  THtmlVisibleChildren fresh;
  fresh.Count = AParent->Children.Count();
  fresh.First = AParent->Children.First();
  fresh.Flags.reserve(size_t(fresh.Count));
  for (int i = 0; i < fresh.Count; ++i) {
    const uint8_t f = CellTestsClassify(AParent->Children[i], ctx, AState, false);
    fresh.Flags.push_back(f);
    fresh.FlowCount += VisibleChildFlows(f) ? 1 : 0;
    fresh.SiblingCount += VisibleChildIsSibling(f) ? 1 : 0;
    if (VisibleChildFollows(f))
      fresh.LastFollowing = i;
  }
  // The classification may have asked for other parents; look the entry up again.
  THtmlVisibleChildren &slot = CellTestMemo(AState).VisibleChildren[key];
  slot = std::move(fresh);
  return slot;
}

bool VisibleChildFlows(uint8_t AFlags)
{
  if (!(AFlags & hvcElement))
    return (AFlags & hvcTextCollapsed) != 0;
  if (AFlags & hvcHidden)
    return false;
  return (AFlags & (hvcBreak | hvcContentImage)) ||
         ((AFlags & hvcInlineDisplay) && (AFlags & hvcVisibleText));
}

bool VisibleChildIsSibling(uint8_t AFlags)
{
  if (!(AFlags & hvcElement))
    return (AFlags & hvcTextCollapsed) != 0;
  return !(AFlags & hvcHidden) && (AFlags & (hvcBreak | hvcContentImage | hvcVisibleText));
}

bool VisibleChildFollows(uint8_t AFlags)
{
  if (!(AFlags & hvcElement))
    return (AFlags & hvcTextNbsp) != 0;
  return !(AFlags & hvcHidden) && (AFlags & (hvcBreak | hvcContentImage | hvcVisibleText));
}

QString VisibleNodeText(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  QString out;
  std::vector<std::pair<const THtmlNode *, TCellTestsStyle>> stack;
  if (ANode)
    stack.push_back({ANode, CellTestsShare(AContext)});
  while (!stack.empty()) {
    auto [n, ctx] = std::move(stack.back());
    stack.pop_back();
    TCellTestsStyle childContext = ctx;
    if (n->Kind == THtmlNodeKind::hnText) {
      out += NormalizeLayoutText(n->Text, ctx->PreserveWhitespace, ctx->PreserveLineBreaks);
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnElement) {
      const TCellTestsStyle s = CellTestsResolve(n, *ctx, AState);
      if (s->Display == THtmlDisplayKind::mdHidden)
        continue;
      if (SameTextAscii(n->TagName, u"br")) {
        out += QStringLiteral("\r\n");
        continue;
      }
      childContext = CellTestsTextChildContext(n, s, AState);
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], childContext});
  }
  return out;
}

bool HasVisibleNodeText(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsMemoAny(TCellTestsQuestion::VisibleText, ANode, CellTestsShare(AContext), AState);
}

bool ContainsContentImage(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsMemoAny(TCellTestsQuestion::ContentImage, ANode, CellTestsShare(AContext), AState);
}

bool IsLayoutImageElement(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle)
{
  return CellTestsIsElement(ANode) &&
         (SameTextAscii(ANode->TagName, u"img") || AStyle.Display == THtmlDisplayKind::mdImage);
}

void ReadCellImageSize(const THtmlNode *AImage, const THtmlResolvedStyle &AStyle, float &AWidth, float &AHeight,
                       QString &ASource)
{
  AWidth = ParseHtmlPxLength(AImage->Attr(u"width"), AStyle.WidthPx);
  AHeight = ExplicitHeightPx(AImage, AStyle);
  ASource = ResolveResponsiveImageUrl(AImage, std::max(AStyle.WidthPx, AWidth));
}

bool IsTrackingPixelElement(const THtmlNode *AImage, const THtmlResolvedStyle &AStyle)
{
  float width, height;
  QString source;
  ReadCellImageSize(AImage, AStyle, width, height, source);
  return IsTrackingPixelImage(source, TrimAscii(AImage->Attr(u"alt")), height, width);
}

bool ImageFlowsWithText(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsImageFlows(AImage, AContext, AState, false);
}

bool ImageFlowsWithTextLiteral(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsImageFlows(AImage, AContext, AState, true);
}

bool ImageHasTextInCell(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsImageHasText(AImage, AContext, AState, false);
}

bool ImageHasTextInCellLiteral(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsImageHasText(AImage, AContext, AState, true);
}

bool HasVisibleSibling(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState)
{
  return CellTestsHasVisibleSibling(ANode, AParentStyle, AState, false);
}

bool HasVisibleSiblingLiteral(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState)
{
  return CellTestsHasVisibleSibling(ANode, AParentStyle, AState, true);
}

bool HasFollowingContent(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsHasFollowing(ANode, AContext, AState, false);
}

bool HasFollowingContentLiteral(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  return CellTestsHasFollowing(ANode, AContext, AState, true);
}

const THtmlNode *EnclosingTableCell(const THtmlNode *ANode)
{
  for (const THtmlNode *n = ANode; n; n = n->Parent)
    if (CellTestsTagIn(n, {u"td", u"th"}))
      return n;
  return nullptr;
}

bool HasMediaElement(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode)
    return false;
  auto isMedia = [](const THtmlNode *n) {
    return CellTestsTagIn(n, {u"br", u"img", u"picture", u"svg", u"canvas", u"video", u"hr"});
  };
  if (!AState) {
    bool found = false;
    std::vector<const THtmlNode *> stack{ANode};
    while (!stack.empty() && !found) {
      const THtmlNode *n = stack.back();
      stack.pop_back();
      found = isMedia(n);
      for (const THtmlNode *c : n->Children)
        stack.push_back(c);
    }
    return found;
  }
  auto &memo = CellTestMemo(*AState).MediaElements;
  if (auto it = memo.find(ANode); it != memo.end())
    return it->second;
  // Post-order over the part of the subtree not answered yet; every node's answer is kept.
  struct TFrame {
    const THtmlNode *Node;
    int Next;
    bool Answer;
  };
  std::vector<TFrame> stack{{ANode, 0, isMedia(ANode)}};
  bool last = false;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next >= f.Node->Children.Count()) {
      memo[f.Node] = f.Answer;
      last = f.Answer;
      stack.pop_back();
      if (!stack.empty())
        stack.back().Answer = stack.back().Answer || last;
      continue;
    }
    const THtmlNode *c = f.Node->Children[f.Next++];
    if (auto it = memo.find(c); it != memo.end()) {
      f.Answer = f.Answer || it->second;
      continue;
    }
    stack.push_back({c, 0, isMedia(c)});
  }
  return last;
}

bool IsTrackingPixelOnlyContent(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState)
{
  bool seen = false;
  std::vector<std::pair<const THtmlNode *, TCellTestsStyle>> stack;
  if (ANode)
    stack.push_back({ANode, CellTestsShare(AContext)});
  while (!stack.empty()) {
    auto [n, ctx] = std::move(stack.back());
    stack.pop_back();
    TCellTestsStyle childContext = ctx;
    if (n->Kind == THtmlNodeKind::hnText) {
      if (CellTestsNbspVisible(n->Text))
        return false;
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnElement) {
      const TCellTestsStyle s = CellTestsResolve(n, *ctx, AState);
      if (s->Display == THtmlDisplayKind::mdHidden)
        continue;
      if (IsLayoutImageElement(n, *s)) {
        if (!IsTrackingPixelElement(n, *s))
          return false;
        seen = true;
        continue;
      }
      // The node asked about is the container (usually a cell): only what lies in it must be
      // plain inline or block content.
      if (n != ANode &&
          (CellTestsTagIn(n, {u"br", u"svg", u"canvas", u"video", u"hr"}) ||
          HtmlFormControlKindOf(n) != THtmlViewerFormControlKind::hfckNone ||
           (s->Display != THtmlDisplayKind::mdInline && s->Display != THtmlDisplayKind::mdBlock &&
            s->Display != THtmlDisplayKind::mdImage)))
        return false;
      childContext = s;
    }
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], childContext});
  }
  return seen;
}

bool IsSingleImageWrapper(const THtmlNode *ANode)
{
  int images = 0;
  std::vector<const THtmlNode *> stack;
  if (ANode)
    stack.push_back(ANode);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnText) {
      if (!CellTestsBlank(n->Text))
        return false;
      continue;
    }
    if (n->Kind != THtmlNodeKind::hnElement)
      continue;
    if (SameTextAscii(n->TagName, u"img")) {
      ++images;
      continue;
    }
    if (!FastMatchText(n->TagName, {u"a", u"div", u"span", u"center", u"picture", u"source"}))
      return false;  // a table or any other element
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return images == 1;
}

bool IsImageAboveTableCell(const THtmlNode *ACell)
{
  if (!CellTestsTagIn(ACell, {u"td", u"th"}))
    return false;
  bool image = false;
  for (const THtmlNode *c : ACell->Children) {
    if (c->Kind == THtmlNodeKind::hnText) {
      if (!CellTestsBlank(c->Text))
        return false;
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    if (SameTextAscii(c->TagName, u"table"))
      return image;
    if (image || !IsSingleImageWrapper(c))
      return false;
    image = true;
  }
  return false;
}

void FindCellImage(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlCellImage &AImage,
                   THtmlLayoutBuildState &AState)
{
  std::vector<std::pair<const THtmlNode *, TCellTestsStyle>> stack;
  if (ANode)
    stack.push_back({ANode, CellTestsShare(AContext)});
  while (!stack.empty()) {
    if (!CellTestsBlank(AImage.Source))
      return;
    auto [n, ctx] = std::move(stack.back());
    stack.pop_back();
    if (!CellTestsIsElement(n))
      continue;
    const TCellTestsStyle s = CellTestsResolve(n, *ctx, AState);
    if (s->Display == THtmlDisplayKind::mdHidden)
      continue;
    if (SameTextAscii(n->TagName, u"table")) {
      const THtmlNode *cell = nullptr;
      if (IsSingleImageTable(n, &AState) && FindSingleTableCell(n, cell) && cell)
        stack.push_back({cell, s});
      continue;
    }
    if (SameTextAscii(n->TagName, u"a") && CellTestsBlank(AImage.LinkHref))
      AImage.LinkHref = TrimAscii(n->Attr(u"href"));
    if (!IsLayoutImageElement(n, *s)) {
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back({n->Children[i], s});
      continue;
    }
    const bool standalone = (!ImageFlowsWithText(n, *ctx, AState) && !ImageHasTextInCell(n, *ctx, AState)) ||
                            IsImageAboveTableCell(EnclosingTableCell(n));
    if (!standalone)
      continue;
    float width, height;
    QString source;
    ReadCellImageSize(n, *s, width, height, source);
    AImage.Width = width;
    AImage.Source = source;
    AImage.Alt = TrimAscii(n->Attr(u"alt"));
    AImage.SourceNodeId = n->NodeId;
    AImage.Height = height;
    AImage.WidthPercent = s->WidthPercent;
    AImage.MaxWidthPercent = s->MaxWidthPercent;
    AImage.MaxWidthPx = s->MaxWidthPx;
    AImage.MaxHeightPx = s->HasMaxHeightPx ? s->MaxHeightPx : 0;
    AImage.BorderRadius = std::max(0.0f, s->BorderRadius);
    if (s->TextAlign != THtmlTextAlign::mtaAuto)
      AImage.Alignment = s->TextAlign;
    if (IsTrackingPixelImage(source, AImage.Alt, height, width)) {
      const QString href = AImage.LinkHref;
      const THtmlTextAlign align = AImage.Alignment;
      AImage = THtmlCellImage();
      AImage.LinkHref = href;
      AImage.Alignment = align;
    }
  }
}

void MeasureImageWrapperInsets(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle,
                               THtmlImageWrapperInsets &AInsets, THtmlLayoutBuildState &AState)
{
  AInsets = THtmlImageWrapperInsets();
  if (!ACell)
    return;
  auto add = [&](const THtmlResolvedStyle &s) {
    AInsets.Left += std::max(0.0f, s.MarginLeft) + std::max(0.0f, s.PaddingLeft);
    AInsets.Top += std::max(0.0f, s.MarginTop) + std::max(0.0f, s.PaddingTop);
    AInsets.Right += std::max(0.0f, s.MarginRight) + std::max(0.0f, s.PaddingRight);
    AInsets.Bottom += std::max(0.0f, s.MarginBottom) + std::max(0.0f, s.PaddingBottom);
  };
  struct TFrame {
    const THtmlNode *Node;
    TCellTestsStyle Style;
    int Next;
  };
  std::vector<TFrame> stack{{ACell, CellTestsShare(ACellStyle), 0}};
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next >= f.Node->Children.Count()) {
      stack.pop_back();  // no image below: this element reports nothing
      continue;
    }
    const THtmlNode *c = f.Node->Children[f.Next++];
    if (!CellTestsIsElement(c))
      continue;
    const TCellTestsStyle s = CellTestsResolve(c, *f.Style, AState);
    if (s->Display == THtmlDisplayKind::mdHidden)
      continue;
    if (!IsLayoutImageElement(c, *s)) {
      stack.push_back({c, s, 0});
      continue;
    }
    if (s->TextAlign != THtmlTextAlign::mtaAuto)
      AInsets.Alignment = s->TextAlign;
    add(*s);
    // Only the path to this image counts: the wrappers on it add their insets, innermost first.
    for (size_t i = stack.size(); i-- > 1;) {
      const TFrame &w = stack[i];
      if (!FastMatchText(w.Node->TagName, {u"a", u"div", u"p", u"center", u"span", u"picture", u"table", u"thead",
                                           u"tbody", u"tfoot", u"tr", u"td", u"th"}))
        continue;
      add(*w.Style);
      if (AInsets.Alignment == THtmlTextAlign::mtaAuto)
        AInsets.Alignment = w.Style->TextAlign;
    }
    return;
  }
}

} // namespace kivHtml
