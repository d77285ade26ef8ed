// Record helpers of the paint plan shared by the full plan build and its upkeep after partial
// updates: both must write a fragment's effects and a cell's clip exactly alike, or a patched plan
// would differ from a rebuilt one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml::ViewerPlan {

template <class TList>
inline bool ValidIndex(const TList &AList, int64_t AIndex)
{
  return AIndex >= 0 && AIndex < int64_t(AList.size());
}

inline float Clamp01(float AValue) { return std::isfinite(AValue) ? std::clamp(AValue, 0.0f, 1.0f) : 1.0f; }
inline float ClampBrightness(float AValue) { return std::isfinite(AValue) ? std::clamp(AValue, 0.0f, 8.0f) : 1.0f; }
inline float AtLeastZero(float AValue) { return std::isfinite(AValue) ? std::max(AValue, 0.0f) : 0.0f; }
inline float ClampGrayscale(float AValue) { return std::isfinite(AValue) ? std::clamp(AValue, 0.0f, 1.0f) : 0.0f; }

// The clip-path inset of a block or a table cell (both carry the same inset fields) over a box:
// false, and a zero rectangle, without an inset or when the inset leaves no area.
template <class TRecord>
inline bool InsetClipRect(const TRectF &ABox, const TRecord &R, TRectF &AClip)
{
  AClip = TRectF();
  if (!R.HasClipPathInset)
    return false;
  const float w = std::max(ABox.Width(), 0.0f), h = std::max(ABox.Height(), 0.0f);
  const auto inset = [](float AValue, bool APercent, float ADimension) {
    return APercent ? AValue * 0.01f * ADimension : AValue;
  };
  TRectF r;
  r.Left = ABox.Left + inset(R.ClipPathInsetLeft, R.ClipPathInsetLeftIsPercent, w);
  r.Top = ABox.Top + inset(R.ClipPathInsetTop, R.ClipPathInsetTopIsPercent, h);
  r.Right = ABox.Right - inset(R.ClipPathInsetRight, R.ClipPathInsetRightIsPercent, w);
  r.Bottom = ABox.Bottom - inset(R.ClipPathInsetBottom, R.ClipPathInsetBottomIsPercent, h);
  if (!(r.Width() > 0 && r.Height() > 0))
    return false;
  AClip = r;
  return true;
}

// Transform and filter values of a block, a cell or an item onto a fragment (scales never 0,
// filter values in their ranges).
template <class TSource>
inline void CopyTransformAndFilter(THtmlLayoutFragment &AFragment, const TSource &S)
{
  THtmlLayoutFragmentExtra &E = AFragment.EditExtra();
  E.IsolationIsolate = S.IsolationIsolate;
  E.HasTransform = S.HasTransform;
  E.TransformTranslateX = S.TransformTranslateX;
  E.TransformTranslateY = S.TransformTranslateY;
  E.TransformScaleX = NonZeroScale(S.TransformScaleX);
  E.TransformScaleY = NonZeroScale(S.TransformScaleY);
  E.TransformRotationDeg = S.TransformRotationDeg;
  E.TransformOriginX = S.TransformOriginX;
  E.TransformOriginY = S.TransformOriginY;
  E.TransformOriginXIsPercent = S.TransformOriginXIsPercent;
  E.TransformOriginYIsPercent = S.TransformOriginYIsPercent;
  E.TransformSkewXDeg = S.TransformSkewXDeg;
  E.TransformSkewYDeg = S.TransformSkewYDeg;
  E.HasFilter = S.HasFilter;
  E.FilterBlurPx = AtLeastZero(S.FilterBlurPx);
  E.FilterBrightness = ClampBrightness(S.FilterBrightness);
  E.FilterGrayscale = ClampGrayscale(S.FilterGrayscale);
}

// The first entry at or after AFrom (below ACount) whose flags share a bit with AMask; ACount
// when there is none. The plan's walks over the fragment marks run on every key and find a
// handful among a whole document's fragments: eight one-byte entries are tested at a time.
inline int32_t NextMarkedEntry(const THtmlDocumentDirtyFlags *AFlags, int32_t AFrom, int32_t ACount, uint8_t AMask)
{
  static_assert(sizeof(THtmlDocumentDirtyFlags) == 1, "one byte a mark");
  const uint64_t mask = uint64_t(AMask) * 0x0101010101010101ull;
  int32_t i = std::max(AFrom, 0);
  // Four words at a time while nothing is marked (the usual case between the few marks of a key).
  for (; i + 32 <= ACount; i += 32) {
    uint64_t words[4];
    std::memcpy(words, AFlags + i, 32);
    if ((words[0] | words[1] | words[2] | words[3]) & mask)
      break;
  }
  for (; i + 8 <= ACount; i += 8) {
    uint64_t word;
    std::memcpy(&word, AFlags + i, 8);
    if (word & mask)
      break;
  }
  for (; i < ACount; ++i)
    if (AFlags[i].Bits & AMask)
      return i;
  return ACount;
}

// The entries of AFlags that share a flag with AMask, ascending: those AMarks lists, or, where the
// marks stand anywhere, found by a scan of the whole array.
inline std::vector<int32_t> MarkedEntries(const THtmlDocumentDirtyFlagsList &AFlags, const THtmlMarkList &AMarks,
                                          uint8_t AMask)
{
  std::vector<int32_t> out;
  const THtmlDocumentDirtyFlags *flags = AFlags.constData();
  const int32_t count = int32_t(AFlags.size());
  if (AMarks.Anywhere) {
    for (int32_t i = NextMarkedEntry(flags, 0, count, AMask); i < count; i = NextMarkedEntry(flags, i + 1, count, AMask))
      out.push_back(i);
  } else {
    for (const int32_t i : AMarks.Indexes())
      if (i >= 0 && i < count && (flags[i].Bits & AMask))
        out.push_back(i);
  }
  return out;
}

inline bool AnyMarkedEntry(const THtmlDocumentDirtyFlagsList &AFlags, const THtmlMarkList &AMarks, uint8_t AMask)
{
  const THtmlDocumentDirtyFlags *flags = AFlags.constData();
  const int32_t count = int32_t(AFlags.size());
  if (AMarks.Anywhere)
    return NextMarkedEntry(flags, 0, count, AMask) < count;
  for (const int32_t i : AMarks.Indexes())
    if (i >= 0 && i < count && (flags[i].Bits & AMask))
      return true;
  return false;
}

// One byte a mark: cleared as bytes (a fill of the one-byte records went byte by byte, on every
// key over every fragment of the document).
inline void ClearMarks(THtmlDocumentDirtyFlagsList &AFlags)
{
  static_assert(sizeof(THtmlDocumentDirtyFlags) == 1 && std::is_trivially_copyable_v<THtmlDocumentDirtyFlags>,
                "one byte a mark");
  if (!AFlags.isEmpty())
    std::memset(static_cast<void *>(AFlags.data()), 0, size_t(AFlags.size()));
}

// The same for an array whose marks stand where AMarks lists them; none are listed afterwards.
inline void ClearMarks(THtmlDocumentDirtyFlagsList &AFlags, THtmlMarkList &AMarks)
{
  if (AMarks.Anywhere) {
    ClearMarks(AFlags);
  } else if (!AMarks.Indexes().empty()) {
    THtmlDocumentDirtyFlags *flags = AFlags.data();
    const qsizetype count = AFlags.size();
    for (const int32_t i : AMarks.Indexes())
      if (i >= 0 && i < count)
        flags[i] = THtmlDocumentDirtyFlags();
  }
  AMarks.SetEmpty();
}

// A layout object takes its root fragment's place and effects; the full build and the upkeep
// after a split write objects through this one routine, so a patched plan keeps the fields a
// whole build gives.
inline void CopyRootFragmentToObject(THtmlLayoutObject &O, const THtmlLayoutFragment &F, int32_t ARootIndex)
{
  O.RootFragmentIndex = ARootIndex;
  O.Bounds = F.Bounds;
  O.PaintOrder = F.PaintOrder;
  O.ZIndex = F.ZIndex;
  O.PositionKind = F.PositionKind;
  const THtmlLayoutFragmentExtra &E = F.Extra();
  O.OverflowHidden = E.OverflowHidden;
  O.Opacity = E.Opacity;
  O.CornerRadius = E.CornerRadius;
  O.HasLocalClipRect = E.HasLocalClipRect;
  O.LocalClipRect = E.LocalClipRect;
  O.IsolationIsolate = E.IsolationIsolate;
  O.HasTransform = E.HasTransform;
  O.TransformTranslateX = E.TransformTranslateX;
  O.TransformTranslateY = E.TransformTranslateY;
  O.TransformScaleX = E.TransformScaleX;
  O.TransformScaleY = E.TransformScaleY;
  O.TransformRotationDeg = E.TransformRotationDeg;
  O.TransformOriginX = E.TransformOriginX;
  O.TransformOriginY = E.TransformOriginY;
  O.TransformOriginXIsPercent = E.TransformOriginXIsPercent;
  O.TransformOriginYIsPercent = E.TransformOriginYIsPercent;
  O.TransformSkewXDeg = E.TransformSkewXDeg;
  O.TransformSkewYDeg = E.TransformSkewYDeg;
  O.HasFilter = E.HasFilter;
  O.FilterBlurPx = E.FilterBlurPx;
  O.FilterBrightness = E.FilterBrightness;
  O.FilterGrayscale = E.FilterGrayscale;
}

} // namespace kivHtml::ViewerPlan
