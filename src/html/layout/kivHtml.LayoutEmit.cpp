#include "html/layout/kivHtml.LayoutEmit.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"

namespace kivHtml {

void AdviseLayoutHugePages(const void *AData, size_t ABytes)
{
#ifdef __linux__
  constexpr uintptr_t KHuge = uintptr_t(2) << 20;
  if (ABytes < cLayoutHugePagesFrom)
    return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(AData) + KHuge - 1) & ~(KHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(AData) + ABytes) & ~(KHuge - 1);
  if (to > from)
    madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)AData;
  (void)ABytes;
#endif
}

namespace {

int EmitChildIndex(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode->Parent)
    return -1;
  return AState ? AState->ChildIndexes.IndexOf(ANode) : ANode->Parent->Children.IndexOf(ANode);
}

bool EmitRegEx(const QString &AText, const char *APattern)
{
  return RegExIsMatch(AText, QString::fromLatin1(APattern), TRegExOptions(TRegExOption::roNone));
}

} // namespace

void ResetLayoutBlock(THtmlLayoutBuildState &AState)
{
  ResetLayoutBlock(AState.CurrentBlock);
  AState.CurrentBlock.Kind = THtmlLayoutBlockKind::mlbParagraph;
  AState.PendingKind = THtmlLayoutBlockKind::mlbParagraph;
  AState.PendingLevel = 0;
  AState.BlockBegun = false;
}

void MakeRoomForLayoutBlock(THtmlLayoutBuildState &AState)
{
  // A list of blocks of a large document holds tens of megabytes. Doubled, it is copied at each
  // step (the allocator seldom extends it in place) and the old and the new array are held at
  // once; grown to the promised count, it is copied about once.
  THtmlLayoutBlocks &blocks = AState.Blocks;
  const qsizetype n = blocks.size();
  if (n < blocks.capacity() || n < 256 || !AState.ComputedStyles || !AState.WalkNode)
    return;
  // Asked at growth steps only, a few dozen times a layout. A node of a tree the walker made
  // itself (a fallback table) has no number: the list then grows as it would.
  const int64_t total = AState.ComputedStyles->Count();
  const int64_t done = int64_t(AState.ComputedStyles->PreorderNumberOf(AState.WalkNode)) + 1;
  if (done <= 0 || done >= total)
    return;
  const double promised = double(n) * double(total) / double(done) * 1.125;
  const double target = std::clamp(promised, double(n) * 1.25, double(n) * 4.0);
  // QList::reserve copies every block into the new array and destroys the old ones afterwards
  // (thirty-odd texts and lists each; a tenth of the layout's writes to fresh memory). The blocks
  // move by their bytes, so an unshared list is resized by realloc instead, which extends the
  // array in place or, for one as large as this, remaps its pages without copying them.
  // The list's only member is its array pointer; a standard-layout list shares its address.
  using TBlockArray = QArrayDataPointer<THtmlLayoutBlock>;
  static_assert(std::is_standard_layout_v<THtmlLayoutBlocks> && sizeof(THtmlLayoutBlocks) == sizeof(TBlockArray));
  static_assert(QTypeInfo<THtmlLayoutBlock>::isRelocatable);
  TBlockArray &array = *reinterpret_cast<TBlockArray *>(&blocks);
  const bool own = !array.needsDetach() && array.freeSpaceAtBegin() == 0;
#ifdef __linux__
  // Fresh pages cost a fault each, and on a virtual machine a fault costs tens of microseconds:
  // a 1 MB mail's first layout spent most of its time in them. An array of a few huge pages and
  // more asks the system for huge pages (where it grants them on request) before its new part is
  // written, which takes its faults from thousands to a few. Realloc keeps that working while it
  // extends the array in place or remaps the allocator's own mapping of it; but where it moves a
  // heap array into a new mapping it copies the blocks into fresh small pages before the advice
  // could come. That happens where a step crosses the allocator's mapping threshold, which lies
  // between 128 KB and 32 MB, depending on what the process freed before. So a step that crosses
  // 4 MB or 32 MB allocates the new array, advises it and moves the blocks by their bytes; other
  // steps realloc (a heap array grown in place holds no second copy).
  constexpr size_t KMappedFrom = size_t(32) << 20;
  const size_t targetBytes = size_t(target) * sizeof(THtmlLayoutBlock);
  const size_t oldBytes = size_t(array.constAllocatedCapacity()) * sizeof(THtmlLayoutBlock);
  const bool crosses = (oldBytes < cLayoutHugePagesFrom && targetBytes >= cLayoutHugePagesFrom) ||
                       (oldBytes < KMappedFrom && targetBytes >= KMappedFrom);
  if (own && crosses) {
    TBlockArray grown(QTypedArrayData<THtmlLayoutBlock>::allocate(qsizetype(target)));
    if (grown.data()) {
      AdviseLayoutHugePages(grown.data(), size_t(grown.constAllocatedCapacity()) * sizeof(THtmlLayoutBlock));
      std::memcpy(static_cast<void *>(grown.data()), static_cast<const void *>(array.data()),
                  size_t(n) * sizeof(THtmlLayoutBlock));
      grown.size = n;
      // The blocks now live in the new array: the old one is freed without destroying them.
      array.size = 0;
      array.swap(grown);
      return;
    }
  }
#endif
  if (own)
    array->reallocate(qsizetype(target), QArrayData::KeepSize);
  else
    blocks.reserve(qsizetype(target));
#ifdef __linux__
  AdviseLayoutHugePages(blocks.constData(), size_t(blocks.capacity()) * sizeof(THtmlLayoutBlock));
#endif
}

void FlushLayoutBlock(THtmlLayoutBuildState &AState)
{
  if (!AState.Runs.isEmpty() || !AState.CurrentBlock.Cells.isEmpty() || !AState.CurrentBlock.CellItems.isEmpty()) {
    AState.CurrentBlock.Kind = AState.PendingKind;
    AState.CurrentBlock.Level = AState.PendingLevel;
    // Moved, not copied: clearing a list that shares its buffer allocates a new one of the same
    // capacity, and every block without runs (table rows) kept such an empty buffer. The block
    // keeps its runs and cells without the growth slack.
    AState.CurrentBlock.Runs = std::exchange(AState.Runs, THtmlLayoutRuns());
    AState.CurrentBlock.Runs.squeeze();
    AState.CurrentBlock.Cells.squeeze();
    AState.CurrentBlock.CellItems.squeeze();
    MakeRoomForLayoutBlock(AState);
    AState.Blocks.append(std::move(AState.CurrentBlock));
  }
  ResetLayoutBlock(AState);
}

namespace {

// One step of a node path: the lower-case tag (empty for text) and the position among the
// siblings, "tag[i]". Written into a character buffer: a block asks two paths of O(depth) steps,
// and each append to a text checks and grows that text, which cost more than the step itself.
using TLayoutPathBuffer = QVarLengthArray<char16_t, 256>;

void AppendLayoutPathStep(TLayoutPathBuffer &AOut, const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (ANode->Kind == THtmlNodeKind::hnElement) {
    const QChar *t = ANode->TagName.constData();
    for (qsizetype i = 0, n = ANode->TagName.size(); i < n; ++i)
      AOut.append(AsciiLowerChar(t[i].unicode()));
  }
  AOut.append(u'[');
  int v = EmitChildIndex(ANode, AState);
  char16_t digits[12];
  int n = 0;
  const bool negative = v < 0;
  unsigned u = negative ? 0u - unsigned(v) : unsigned(v);
  do {
    digits[11 - n++] = char16_t(u'0' + u % 10);
    u /= 10;
  } while (u);
  if (negative)
    digits[11 - n++] = u'-';
  AOut.append(digits + 12 - n, n);
  AOut.append(u']');
}

QString LayoutPathText(const TLayoutPathBuffer &ABuffer)
{
  return QString(reinterpret_cast<const QChar *>(ABuffer.constData()), ABuffer.size());
}

} // namespace

const QString *THtmlLayoutPathMemo::Find(const THtmlNode *ANode) const
{
  const TSlot &s = FSlots.SlotFor(ANode);
  return s.Node == ANode && s.Parent == ANode->Parent ? &s.Path : nullptr;
}

void THtmlLayoutPathMemo::Keep(const THtmlNode *ANode, const QString &APath)
{
  TSlot &s = FSlots.SlotFor(ANode);
  s.Node = ANode;
  s.Parent = ANode->Parent;
  s.Path = APath;
}

QString LayoutNodePath(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode || !ANode->Parent)
    return QString();
  // Up to the nearest ancestor whose path is kept (the parent, mostly), then its path extended.
  QVarLengthArray<const THtmlNode *, 32> chain;
  const QString *kept = nullptr;
  for (const THtmlNode *n = ANode; n && n->Parent; n = n->Parent) {
    if (AState && (kept = AState->Paths.Find(n)))
      break;
    chain.append(n);
  }
  if (chain.isEmpty())
    return *kept;
  TLayoutPathBuffer path;
  if (kept)
    path.append(reinterpret_cast<const char16_t *>(kept->constData()), kept->size());
  for (qsizetype i = chain.size() - 1; i >= 0; --i) {
    // Every step writes at least its brackets: an empty buffer is the path's start.
    if (!path.isEmpty())
      path.append(u'/');
    AppendLayoutPathStep(path, chain[i], AState);
  }
  QString text = LayoutPathText(path);
  if (AState)
    AState->Paths.Keep(ANode, text);
  return text;
}

QString ParentElementPath(const THtmlNode *ANode, THtmlLayoutBuildState *AState)
{
  if (!ANode)
    return QString();
  for (const THtmlNode *p = ANode->Parent; p; p = p->Parent)
    if (p->Kind == THtmlNodeKind::hnElement)
      return LayoutNodePath(p, AState);
  return QString();
}

bool EstablishesFormattingContext(const THtmlNode *ANode, const THtmlResolvedStyle &R)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return false;
  if (R.Display == THtmlDisplayKind::mdBlock || R.Display == THtmlDisplayKind::mdListItem ||
      R.Display == THtmlDisplayKind::mdTable || R.Display == THtmlDisplayKind::mdTableRow)
    return true;
  if (R.IsFlexContainer || R.IsGridContainer || R.FloatKind != THtmlFloatKind::mfNone ||
      R.PositionKind == THtmlPositionKind::mpAbsolute || R.OverflowHidden || R.IsolationIsolate || R.HasTransform ||
      R.HasFilter)
    return true;
  return FastMatchText(ANode->TagName, {u"html", u"body", u"table", u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th"});
}

void AssignBlockSourceAndContext(THtmlLayoutBlock &B, const THtmlNode *N, const THtmlResolvedStyle &R,
                                 THtmlLayoutBuildState *AState)
{
  const THtmlNode *idNode = N;
  if (N && N->Parent && IsEditorAtomicNode(N->Parent))
    idNode = N->Parent;
  if (!idNode)
    B.SourceNodeId = 0;
  else if (AState && idNode->Kind == THtmlNodeKind::hnText && idNode->Parent) {
    const int i = AState->ChildIndexes.IndexOf(idNode);
    B.SourceNodeId = GetLayoutSourceIdWithPrevious(idNode, i > 0 ? idNode->Parent->Children[i - 1] : nullptr);
  } else
    B.SourceNodeId = GetLayoutSourceId(idNode);
  B.LinkHref = TrimAscii(R.LinkHref);
  const bool isElement = N && N->Kind == THtmlNodeKind::hnElement;
  B.ParentNodePath = ParentElementPath(N, AState);
  if (!isElement)
    B.SourceNodePath = QString();
  else if (N->Parent && N->Parent->Kind == THtmlNodeKind::hnElement) {
    // The parent's path is the one just taken: extend it by this node's step.
    TLayoutPathBuffer step;
    AppendLayoutPathStep(step, N, AState);
    QString path;
    path.reserve(B.ParentNodePath.size() + 1 + step.size());
    if (N->Parent->Parent) {
      path.append(B.ParentNodePath);
      path.append(QLatin1Char('/'));
    }
    path.append(reinterpret_cast<const QChar *>(step.constData()), step.size());
    B.SourceNodePath = std::move(path);
    if (AState)
      AState->Paths.Keep(N, B.SourceNodePath);
  } else
    B.SourceNodePath = LayoutNodePath(N, AState);
  B.AllowAdjacentParagraphMarginCollapse = false;
  if (isElement && (SameTextAscii(N->TagName, u"p") ||
                    (SameTextAscii(N->TagName, u"a") &&
                     (R.Display == THtmlDisplayKind::mdBlock || R.Display == THtmlDisplayKind::mdButton)))) {
    const QString t = AsciiLower(TrimAscii(N->Attributes.Value(u"class")) + QLatin1Char(' ') +
                                 TrimAscii(N->Attributes.Value(u"style")));
    B.AllowAdjacentParagraphMarginCollapse = !t.contains(QLatin1String("msonormal")) && !t.contains(QLatin1String("mso-"));
  }
  B.EstablishesFormattingContext = EstablishesFormattingContext(N, R);
  B.FormattingContextPath = B.EstablishesFormattingContext ? B.SourceNodePath : B.ParentNodePath;
  B.IsFlexContainer = R.IsFlexContainer;
  B.FlexDirection = R.FlexDirection;
  B.FlexWrap = R.FlexWrap;
  B.FlexGap = R.FlexGap;
  B.FlexJustify = R.FlexJustify;
  B.FlexAlignItems = R.FlexAlignItems;
  B.FlexGrow = R.FlexGrow;
  B.FlexShrink = R.FlexShrink;
  B.FlexBasisIntrinsicSize = R.FlexBasisIntrinsicSize;
  B.FlexBasisPx = R.FlexBasisPx;
  B.FlexBasisPercent = R.FlexBasisPercent;
  B.FlexBasisStated = R.FlexBasisStated;
  B.FlexOrder = R.FlexOrder;
  B.HasFlexAlignSelf = R.HasFlexAlignSelf;
  B.FlexAlignSelf = R.FlexAlignSelf;
  B.IsGridContainer = R.IsGridContainer;
  B.GridAlignContent = R.GridAlignContent;
  B.GridJustifyItems = R.GridJustifyItems;
  B.GridAutoFlow = R.GridAutoFlow;
  B.GridAutoFlowDense = R.GridAutoFlowDense;
  B.GridColumnGap = R.GridColumnGap;
  B.GridRowGap = R.GridRowGap;
  B.GridTemplateColumnsText = R.GridTemplateColumnsText;
  B.GridTemplateRowsText = R.GridTemplateRowsText;
  B.GridTemplateAreasText = R.GridTemplateAreasText;
  B.GridAutoColumnsText = R.GridAutoColumnsText;
  B.GridAutoRowsText = R.GridAutoRowsText;
  B.GridAreaName = R.GridAreaName;
  B.GridColumnStart = R.GridColumnStart;
  B.GridColumnEnd = R.GridColumnEnd;
  B.GridColumnEndIsSpan = R.GridColumnEndIsSpan;
  B.GridColumnSpan = R.GridColumnSpan;
  B.GridRowStart = R.GridRowStart;
  B.GridRowEnd = R.GridRowEnd;
  B.GridRowEndIsSpan = R.GridRowEndIsSpan;
  B.GridRowSpan = R.GridRowSpan;
  B.HasGridJustifySelf = R.HasGridJustifySelf;
  B.GridJustifySelf = R.GridJustifySelf;
}

void DetectPositionCentering(THtmlLayoutBlock &B, const THtmlNode *E)
{
  if (B.PositionKind != THtmlPositionKind::mpAbsolute || !E)
    return;
  const QString s = AsciiLower(TrimAscii(E->Attributes.Value(u"style")));
  B.PositionCenterX = EmitRegEx(s, "(?:^|;)\\s*left\\s*:\\s*50(?:\\.0+)?%") &&
                      (EmitRegEx(s, "transform\\s*:[^;]*translate(?:3d)?\\s*\\(\\s*-50(?:\\.0+)?%") ||
                       EmitRegEx(s, "transform\\s*:[^;]*translatex\\s*\\(\\s*-50(?:\\.0+)?%"));
  B.PositionCenterY = EmitRegEx(s, "(?:^|;)\\s*top\\s*:\\s*50(?:\\.0+)?%") &&
                      (EmitRegEx(s, "transform\\s*:[^;]*translate(?:3d)?\\s*\\([^,]+,\\s*-50(?:\\.0+)?%") ||
                       EmitRegEx(s, "transform\\s*:[^;]*translatey\\s*\\(\\s*-50(?:\\.0+)?%"));
}

void AppendStyledBlock(THtmlLayoutBlockKind AKind, const QString &AMetaText, const QString &AMetaUrl,
                       THtmlLayoutBuildState &AState, const THtmlResolvedStyle &R, THtmlLayoutSectionKind ASectionKind,
                       const THtmlNode *ANode, float AMetaWidth, float AMetaHeight)
{
  FlushLayoutBlock(AState);
  // Built in its place in the list: a block made beside it would be moved in whole, into memory
  // the list has just grown. Nothing below reads the list or appends to it.
  MakeRoomForLayoutBlock(AState);
  THtmlLayoutBlock &b = AState.Blocks.emplaceBack();
  // An all-zero block: the record's fresh defaults do not apply to emitted blocks, every shared
  // field comes from the style below.
  b.FontColor = 0;
  b.Opacity = 0;
  b.TransformScaleX = b.TransformScaleY = 0;
  b.FilterBrightness = 0;
  CopySharedResolvedStyleFields(b, R);
  b.Kind = AKind;
  b.Level = AState.PendingLevel;
  b.MetaText = TrimAscii(AMetaText);
  b.MetaUrl = TrimAscii(AMetaUrl);
  b.NestedHtml.clear();
  b.MetaWidth = AMetaWidth;
  b.MetaHeight = AMetaHeight;
  b.SectionKind = ASectionKind;
  b.LinkHref = TrimAscii(R.LinkHref);
  AddHorizontalChromeToWidths(b.MinWidthPx, b.WidthPx, b.MaxWidthPx, b.PaddingLeft, b.PaddingRight, b.BorderWidth,
                              b.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox);
  if (b.WidthPx <= 0 && b.WidthPercent <= 0 && b.WidthIntrinsicSize.Kind == THtmlIntrinsicSizeKind::misNone &&
      AMetaWidth > 0)
    b.WidthPx = AMetaWidth;
  if (AKind != THtmlLayoutBlockKind::mlbImage && b.MaxWidthPx <= 0 &&
      b.MaxWidthIntrinsicSize.Kind == THtmlIntrinsicSizeKind::misNone && AMetaWidth > 0)
    b.MaxWidthPx = AMetaWidth;
  DetectPositionCentering(b, ANode);
  b.ZIndex = R.ZIndex;
  AssignBlockSourceAndContext(b, ANode, R, &AState);
}

void AppendFormControlBlock(const THtmlNode *AElement, const THtmlResolvedStyle &R, THtmlLayoutBuildState &AState)
{
  const THtmlViewerFormControlKind k = HtmlFormControlKindOf(AElement);
  if (k == THtmlViewerFormControlKind::hfckNone || k == THtmlViewerFormControlKind::hfckHidden)
    return;
  QString label = HtmlFormControlDisplayText(AElement);
  if (k == THtmlViewerFormControlKind::hfckSelect && HtmlSelectIsListBox(AElement))
    label = HtmlSelectLongestOptionLabel(AElement);
  AppendStyledBlock(THtmlLayoutBlockKind::mlbButton, label, QString(), AState, R, THtmlLayoutSectionKind::mlsNone,
                    AElement, 0, 0);
  THtmlLayoutBlock &b = AState.Blocks.last();
  b.FormControlKind = k;
  if (b.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox) {
    const float v = float(std::max(double(b.PaddingTop), 0.0) + std::max(double(b.PaddingBottom), 0.0) +
                          2.0 * std::max(double(b.BorderWidth), 0.0));
    if (b.HeightPx > 0)
      b.HeightPx = std::max(b.HeightPx - v, 0.0f);
    if (b.MinHeightPx > 0)
      b.MinHeightPx = std::max(b.MinHeightPx - v, 0.0f);
    if (b.HasMaxHeightPx && b.MaxHeightPx > 0)
      b.MaxHeightPx = std::max(b.MaxHeightPx - v, 0.0f);
  }
}

bool CreatesStackingContext(const THtmlResolvedStyle &R)
{
  return (R.PositionKind != THtmlPositionKind::mpStatic && R.ZIndex != 0) || R.Opacity < 0.999f || R.HasTransform ||
         R.HasFilter || R.IsolationIsolate;
}

int32_t MaxEscapingZIndex(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  if (!AElement || CreatesStackingContext(AStyle))
    return 0;
  int32_t m = 0;
  struct TFrame {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle ParentStyle;
  };
  std::vector<TFrame> stack;
  const THtmlSharedResolvedStyle root = std::make_shared<const THtmlResolvedStyle>(AStyle);
  for (int i = AElement->Children.Count() - 1; i >= 0; --i)
    stack.push_back({AElement->Children[i], root});
  while (!stack.empty()) {
    TFrame f = std::move(stack.back());
    stack.pop_back();
    if (f.Node->Kind != THtmlNodeKind::hnElement)
      continue;
    THtmlSharedResolvedStyle r = ResolveHtmlNodeStyleShared(f.Node, *f.ParentStyle, AState.Stylesheet);
    if (r->Display == THtmlDisplayKind::mdHidden)
      continue;
    if (r->PositionKind != THtmlPositionKind::mpStatic && r->ZIndex > m)
      m = r->ZIndex;
    if (!CreatesStackingContext(*r))
      for (int i = f.Node->Children.Count() - 1; i >= 0; --i)
        stack.push_back({f.Node->Children[i], r});
  }
  return m;
}

} // namespace kivHtml
