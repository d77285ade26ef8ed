#pragma once
// Cell text and image tests of the mail layout: the visible text of a subtree, whether an image
// stands in a line of text, whether content follows a node, media and tracking-pixel content, the
// single-image shapes of a cell, the first standalone image of a cell with its size hints, and the
// summed insets of the wrappers around it.
//
// Every routine only reads the tree and resolves styles with the build state's style sheet. The
// walks are iterative (cells nest a million elements deep). The sibling scans read one
// classification of a parent's children per parent and context style (THtmlCellTestMemo), so
// a cell of 100,000 sibling images costs linear time; the "Literal" forms scan as written and
// exist to compare against the memo in tests and the bench.
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutPages.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// What one child of a parent is, as the sibling scans read it (bits of THtmlVisibleChildren::Flags).
enum THtmlVisibleChildFlag : uint8_t {
  hvcElement = 1,         // an element child (the other bits below describe it unless hidden)
  hvcHidden = 2,          // resolved display none
  hvcTextCollapsed = 4,   // text child not blank after collapsing per the context's flags
  hvcTextNbsp = 8,        // text child not blank with U+00A0 read as a space (raw text)
  hvcBreak = 16,          // a br element
  hvcContentImage = 32,   // the element holds a content image
  hvcInlineDisplay = 64,  // display inline or image
  hvcVisibleText = 128,   // the element's visible text is not blank
};

// The classification of one parent's children for one set of white-space flags.
struct THtmlVisibleChildren {
  int Count = -1;                // number of children classified (-1: not yet)
  const THtmlNode *First = nullptr;
  std::vector<uint8_t> Flags;    // per child
  int FlowCount = 0;             // children that put an image into a line of text
  int SiblingCount = 0;          // children that count as a visible sibling
  int LastFollowing = -1;        // index of the last child that counts as following content
};

// A node (or parent) together with the context style it is asked under: the style's cache key
// (the hash the style sheet itself uses to tell contexts apart), so equal keys resolve the
// children alike.
struct THtmlCellTestKey {
  const THtmlNode *Node = nullptr;
  uint64_t HashA = 0;
  uint64_t HashB = 0;
  bool operator==(const THtmlCellTestKey &) const = default;
};
struct THtmlCellTestKeyHash {
  size_t operator()(const THtmlCellTestKey &K) const noexcept
  {
    return std::hash<const void *>()(K.Node) ^ size_t(K.HashA * 0x9E3779B97F4A7C15ull) ^ size_t(K.HashB);
  }
};

// Answer bits per node and context key in one open table (linear probing, at most half full).
// A layout asks tens of thousands of them, most once or twice: a node-based hash map made an
// allocation per answer and a pointer chase per question, and freed them one by one at the end.
class THtmlCellTestAnswers {
public:
  // The bits kept for AKey, or null.
  const uint8_t *Find(const THtmlCellTestKey &AKey) const
  {
    if (FSlots.empty())
      return nullptr;
    for (size_t i = SlotOf(AKey);; i = (i + 1) & (FSlots.size() - 1)) {
      const TSlot &s = FSlots[i];
      if (!s.Used)
        return nullptr;
      if (s.Key == AKey)
        return &s.Bits;
    }
  }
  // The bits of AKey, 0 when new.
  uint8_t &Ref(const THtmlCellTestKey &AKey)
  {
    if ((FUsed + 1) * 2 > FSlots.size())
      Grow();
    size_t i = SlotOf(AKey);
    for (; FSlots[i].Used; i = (i + 1) & (FSlots.size() - 1))
      if (FSlots[i].Key == AKey)
        return FSlots[i].Bits;
    FSlots[i] = TSlot{AKey, 0, true};
    ++FUsed;
    return FSlots[i].Bits;
  }
  size_t Size() const { return FUsed; }

private:
  struct TSlot {
    THtmlCellTestKey Key;
    uint8_t Bits = 0;
    bool Used = false;
  };
  size_t SlotOf(const THtmlCellTestKey &AKey) const
  {
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(AKey.Node)) >> 3) ^ (AKey.HashA * 0x9E3779B97F4A7C15ull) ^
                 (AKey.HashB * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return size_t(h) & (FSlots.size() - 1);
  }
  void Grow()
  {
    std::vector<TSlot> old = std::move(FSlots);
    ResizeLayoutArray(FSlots, old.empty() ? 64 : old.size() * 2, TSlot());  // small: most layouts are a cell's few nodes
    for (const TSlot &s : old)
      if (s.Used) {
        size_t i = SlotOf(s.Key);
        while (FSlots[i].Used)
          i = (i + 1) & (FSlots.size() - 1);
        FSlots[i] = s;
      }
  }
  std::vector<TSlot> FSlots;  // a power of two long
  size_t FUsed = 0;
};

// Memos of the cell and table tests for one layout run (the build state's CellTests).
struct THtmlCellTestMemo {
  // Per parent and context style.
  std::unordered_map<THtmlCellTestKey, THtmlVisibleChildren, THtmlCellTestKeyHash> VisibleChildren;
  // Per node and context style: bit 0 visible text known, 1 visible text not blank, 2 content
  // image known, 3 content image.
  THtmlCellTestAnswers NodeAnswers;
  // Per node: holds a br, img, picture, svg, canvas, video or hr at or below it.
  std::unordered_map<const THtmlNode *, bool> MediaElements;
  // Table box hints per table and context style.
  struct TBoxHints {
    THtmlResolvedStyle Context;
    bool Found = false;
    float WidthPx = 0, WidthPercent = 0, MaxWidthPx = 0, MaxWidthPercent = 0;
    THtmlTextAlign Alignment = THtmlTextAlign::mtaAuto;
    bool MarginLeftAuto = false, MarginRightAuto = false;
  };
  std::unordered_map<const THtmlNode *, std::vector<TBoxHints>> TableBoxHints;
  // Digests of the shared context styles last asked, in slots chosen by the style's address: a
  // walk asks the children of one node under one context object, and a digest reads the whole
  // style. A slot holds its style, so no other style can take that address while it is there.
  struct TDigestSlot {
    std::shared_ptr<const THtmlResolvedStyle> Style;
    uint64_t HashA = 0, HashB = 0;
  };
  std::array<TDigestSlot, 256> Digests;
};

// The state's memo, created on first use.
THtmlCellTestMemo &CellTestMemo(THtmlLayoutBuildState &AState);

// The classification of AParent's children, each element child resolved from AContext. Kept per
// parent and context style.
const THtmlVisibleChildren &VisibleChildrenOf(const THtmlNode *AParent, const THtmlResolvedStyle &AContext,
                                              THtmlLayoutBuildState &AState);
// The three readings of a child's flags.
bool VisibleChildFlows(uint8_t AFlags);      // image flows with text beside it
bool VisibleChildIsSibling(uint8_t AFlags);  // a visible sibling
bool VisibleChildFollows(uint8_t AFlags);    // following content

QString VisibleNodeText(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
// VisibleNodeText is not blank (memoised per node).
bool HasVisibleNodeText(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
bool ContainsContentImage(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
// An img element or an element whose resolved display is image.
bool IsLayoutImageElement(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle);
// The image's width, height and source as the cell tests read them.
void ReadCellImageSize(const THtmlNode *AImage, const THtmlResolvedStyle &AStyle, float &AWidth, float &AHeight,
                       QString &ASource);
bool IsTrackingPixelElement(const THtmlNode *AImage, const THtmlResolvedStyle &AStyle);

bool ImageFlowsWithText(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
bool ImageHasTextInCell(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
bool HasVisibleSibling(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState);
bool HasFollowingContent(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
// The same four scans without the memo (each sibling classified where it is met).
bool ImageFlowsWithTextLiteral(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
bool ImageHasTextInCellLiteral(const THtmlNode *AImage, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
bool HasVisibleSiblingLiteral(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState);
bool HasFollowingContentLiteral(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);

const THtmlNode *EnclosingTableCell(const THtmlNode *ANode);
// With a build state the answer of every node of the subtree is kept.
bool HasMediaElement(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
bool IsTrackingPixelOnlyContent(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlLayoutBuildState &AState);
bool IsSingleImageWrapper(const THtmlNode *ANode);
bool IsImageAboveTableCell(const THtmlNode *ACell);

// The first standalone image of a subtree. LinkHref and Alignment are kept across images; the
// caller clears the record before the call.
struct THtmlCellImage {
  QString Source;
  QString Alt;
  uint64_t SourceNodeId = 0;
  float Width = 0, Height = 0, WidthPercent = 0, MaxWidthPercent = 0, MaxWidthPx = 0, MaxHeightPx = 0,
        BorderRadius = 0;
  QString LinkHref;
  THtmlTextAlign Alignment = THtmlTextAlign::mtaAuto;
};
void FindCellImage(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, THtmlCellImage &AImage,
                   THtmlLayoutBuildState &AState);

struct THtmlImageWrapperInsets {
  THtmlTextAlign Alignment = THtmlTextAlign::mtaAuto;
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};
void MeasureImageWrapperInsets(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle,
                               THtmlImageWrapperInsets &AInsets, THtmlLayoutBuildState &AState);

} // namespace kivHtml
