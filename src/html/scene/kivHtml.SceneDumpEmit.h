#pragma once
// Inside the scene dump: every object layout is written once, as a template over a sink. One sink
// builds the JSON values the writers return; the other writes the same document straight as
// compact ASCII text (what JsonToAscii makes of the values, byte for byte), because a large scene
// holds millions of values and building them only to print them costs several times the text.
#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/scene/kivHtml.SceneDump.h"

namespace kivHtml {

// Builds a TJson value. Objects are filled in their fixed order by appending, so no key is
// searched for.
class TSceneDumpValueSink {
public:
  void BeginObject() { FStack.push_back(Add(TJson::object())); }
  void EndObject() { FStack.pop_back(); }
  void BeginArray() { FStack.push_back(Add(TJson::array())); }
  void EndArray() { FStack.pop_back(); }
  void Key(std::string_view AKey) { FKey = AKey; }
  void Int(int64_t AValue) { Add(TJson(AValue)); }
  void UInt(uint64_t AValue) { Add(TJson(AValue)); }
  void Bool(bool AValue) { Add(TJson(AValue)); }
  void Null() { Add(TJson(nullptr)); }
  void Number(double AValue, int APlaces) { Add(TJson(SceneDumpRound(AValue, APlaces))); }
  // A string that needs no escaping (names, colours, ordinals).
  void Ascii(std::string_view AText) { Add(TJson(std::string(AText))); }
  void Text(const QString &AText) { Add(TJson(SceneDumpText(AText))); }
  TJson Take() { return std::move(FRoot); }

private:
  TJson *Add(TJson &&AValue) {
    if (FStack.empty()) {
      FRoot = std::move(AValue);
      return &FRoot;
    }
    TJson &top = *FStack.back();
    if (top.is_object()) {
      auto &pairs = top.get_ref<TJson::object_t &>();
      pairs.emplace_back(std::string(FKey), std::move(AValue));
      return &pairs.back().second;
    }
    auto &items = top.get_ref<TJson::array_t &>();
    items.push_back(std::move(AValue));
    return &items.back();
  }
  TJson FRoot;
  std::vector<TJson *> FStack;  // the open containers; a container is only changed while on top
  std::string_view FKey;
};

// Asks the system to back the memory of a large text (several MB of capacity) with large pages:
// a dump of 100 MB otherwise takes tens of thousands of page faults, which on a loaded or
// virtual machine cost more than writing the text. Only advice: where it is refused, nothing
// changes.
void SceneDumpAdviseLargePages(std::string &AText);

// Writes compact ASCII JSON: every character below 32 or above 127 as a \u escape with upper-case
// hex (pairs beyond U+FFFF), an unpaired surrogate as \uFFFD, numbers as the shortest text of the
// rounded value. The text goes either into a caller's string, which grows in steps that the
// sink fills at once (so each new part of the string is touched while it is in the cache, and
// memory the caller already holds is used again), or block by block to a writer, which needs no
// memory beyond one block however large the document is.
class TSceneDumpTextSink {
public:
  // Replaces ATarget's text and keeps its memory; Finish sets the final length.
  explicit TSceneDumpTextSink(std::string &ATarget);
  // Hands the text to AWriter in blocks of ABlockSize (a single value longer than that is handed
  // over in one larger block); after the writer answers false nothing more is handed to it.
  TSceneDumpTextSink(const TSceneDumpTextWriter &AWriter, size_t ABlockSize);
  void BeginObject() { Put(FNeedComma ? ",{" : "{", FNeedComma ? 2 : 1); FNeedComma = false; }
  void EndObject() { Put("}", 1); FNeedComma = true; }
  void BeginArray() { Put(FNeedComma ? ",[" : "[", FNeedComma ? 2 : 1); FNeedComma = false; }
  void EndArray() { Put("]", 1); FNeedComma = true; }
  void Key(std::string_view AKey) {
    char *p = Room(AKey.size() + 4);
    if (FNeedComma) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, AKey.data(), AKey.size());
    p += AKey.size();
    *p++ = '"';
    *p++ = ':';
    FLength = size_t(p - FData);
    FNeedComma = false;
  }
  void Int(int64_t AValue) { Separate(); AppendInteger(AValue); }
  void UInt(uint64_t AValue) { Separate(); AppendInteger(AValue); }
  void Bool(bool AValue) { Separate(); AValue ? Put("true", 4) : Put("false", 5); }
  void Null() { Separate(); Put("null", 4); }
  void Number(double AValue, int APlaces);
  void Ascii(std::string_view AText) {
    Separate();
    char *p = Room(AText.size() + 2);
    *p++ = '"';
    std::memcpy(p, AText.data(), AText.size());
    p += AText.size();
    *p++ = '"';
    FLength = size_t(p - FData);
  }
  void Text(const QString &AText);
  // Hands over what is left; false when the writer refused a block.
  bool Finish();

private:
  // Room for ACount more characters at FData + FLength; the caller moves FLength past what it
  // wrote.
  char *Room(size_t ACount) {
    if (FLength + ACount > FCapacity)
      MakeRoom(ACount);
    return FData + FLength;
  }
  void MakeRoom(size_t ACount);
  void Put(const char *AText, size_t ACount) {
    std::memcpy(Room(ACount), AText, ACount);
    FLength += ACount;
  }
  void Separate() {
    if (FNeedComma) Put(",", 1);
    FNeedComma = true;
  }
  template <typename T> void AppendInteger(T AValue) {
    char *p = Room(24);
    FLength += size_t(std::to_chars(p, p + 24, AValue).ptr - p);
  }
  // The window being written: the caller's string or the block.
  char *FData = nullptr;
  size_t FLength = 0;
  size_t FCapacity = 0;
  bool FNeedComma = false;
  std::string *FTarget = nullptr;
  const TSceneDumpTextWriter *FWriter = nullptr;
  std::string FBlock;
  bool FWriterFailed = false;
};

// --- shared layouts ---------------------------------------------------------------------------

template <typename S> void SceneDumpEmitRect(S &AOut, const TRectF &ARect) {
  AOut.BeginObject();
  AOut.Key("left"); AOut.Number(ARect.Left, KSceneDumpLengthPlaces);
  AOut.Key("top"); AOut.Number(ARect.Top, KSceneDumpLengthPlaces);
  AOut.Key("right"); AOut.Number(ARect.Right, KSceneDumpLengthPlaces);
  AOut.Key("bottom"); AOut.Number(ARect.Bottom, KSceneDumpLengthPlaces);
  AOut.Key("width"); AOut.Number(ARect.Width(), KSceneDumpLengthPlaces);
  AOut.Key("height"); AOut.Number(ARect.Height(), KSceneDumpLengthPlaces);
  AOut.EndObject();
}

// A rectangle, or null: the key is written either way.
template <typename S> void SceneDumpEmitRectOrNull(S &AOut, bool AHas, const TRectF &ARect) {
  if (AHas)
    SceneDumpEmitRect(AOut, ARect);
  else
    AOut.Null();
}

template <typename S> void SceneDumpEmitMatrix(S &AOut, const TMatrix &AMatrix) {
  AOut.BeginObject();
  AOut.Key("m11"); AOut.Number(AMatrix.m11, KSceneDumpMatrixPlaces);
  AOut.Key("m12"); AOut.Number(AMatrix.m12, KSceneDumpMatrixPlaces);
  AOut.Key("m21"); AOut.Number(AMatrix.m21, KSceneDumpMatrixPlaces);
  AOut.Key("m22"); AOut.Number(AMatrix.m22, KSceneDumpMatrixPlaces);
  AOut.Key("m31"); AOut.Number(AMatrix.m31, KSceneDumpLengthPlaces);
  AOut.Key("m32"); AOut.Number(AMatrix.m32, KSceneDumpLengthPlaces);
  AOut.EndObject();
}

template <typename S> void SceneDumpEmitIntegers(S &AOut, const QList<int32_t> &AValues) {
  AOut.BeginArray();
  for (const int32_t v : AValues)
    AOut.Int(v);
  AOut.EndArray();
}

template <typename S> void SceneDumpEmitSingles(S &AOut, const QList<float> &AValues) {
  AOut.BeginArray();
  for (const float v : AValues)
    AOut.Number(v, KSceneDumpLengthPlaces);
  AOut.EndArray();
}

template <typename S> void SceneDumpEmitRects(S &AOut, const QList<TRectF> &ARects) {
  AOut.BeginArray();
  for (const TRectF &r : ARects)
    SceneDumpEmitRect(AOut, r);
  AOut.EndArray();
}

template <typename S> void SceneDumpEmitFontStyles(S &AOut, uint8_t AStyles) {
  AOut.BeginArray();
  if (AStyles & KHtmlFontBold) AOut.Ascii("bold");
  if (AStyles & KHtmlFontItalic) AOut.Ascii("italic");
  if (AStyles & KHtmlFontUnderline) AOut.Ascii("underline");
  if (AStyles & KHtmlFontStrikeOut) AOut.Ascii("strikeout");
  AOut.EndArray();
}

template <typename S> void SceneDumpEmitColour(S &AOut, TAlphaColor AColor) {
  static constexpr char KHex[] = "0123456789ABCDEF";
  char text[9] = {'#'};
  for (int i = 0; i < 8; ++i)
    text[1 + i] = KHex[(AColor >> (28 - 4 * i)) & 0xF];
  AOut.Ascii(std::string_view(text, 9));
}

// Ordinals that readers take as text ("0", "1", ...), unlike every other enumeration ordinal.
template <typename S> void SceneDumpEmitOrdinalText(S &AOut, int AOrdinal) {
  char buffer[12];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, AOrdinal);
  AOut.Ascii(std::string_view(buffer, size_t(result.ptr - buffer)));
}

template <typename S> void SceneDumpEmitBreakToken(S &AOut, const THtmlTextLayoutBreakToken &AToken) {
  AOut.BeginObject();
  AOut.Key("paragraphIndex"); AOut.Int(AToken.ParagraphIndex);
  AOut.Key("fragmentIndex"); AOut.Int(AToken.FragmentIndex);
  AOut.Key("fragmentTextOffset"); AOut.Int(AToken.FragmentTextOffset);
  AOut.Key("fragmentTextLength"); AOut.Int(AToken.FragmentTextLength);
  AOut.Key("textDirection"); AOut.Ascii(TextDirectionName(AToken.TextDirection));
  AOut.Key("embeddingLevelHint"); AOut.Int(AToken.EmbeddingLevelHint);
  AOut.Key("bidiContextDepth"); AOut.Int(AToken.BidiContextDepth);
  AOut.EndObject();
}

// The transform and filter keys a paint item, a layout fragment and a layout object share, from
// "isolationIsolate" to "filterGrayscale".
template <typename S, typename TRecord> void SceneDumpEmitTransformAndFilter(S &AOut, const TRecord &ARecord) {
  AOut.Key("isolationIsolate"); AOut.Bool(ARecord.IsolationIsolate);
  AOut.Key("hasTransform"); AOut.Bool(ARecord.HasTransform);
  AOut.Key("transformTranslateX"); AOut.Number(ARecord.TransformTranslateX, KSceneDumpLengthPlaces);
  AOut.Key("transformTranslateY"); AOut.Number(ARecord.TransformTranslateY, KSceneDumpLengthPlaces);
  AOut.Key("transformScaleX"); AOut.Number(ARecord.TransformScaleX, KSceneDumpRatioPlaces);
  AOut.Key("transformScaleY"); AOut.Number(ARecord.TransformScaleY, KSceneDumpRatioPlaces);
  AOut.Key("transformRotationDeg"); AOut.Number(ARecord.TransformRotationDeg, KSceneDumpRatioPlaces);
  AOut.Key("transformOriginX"); AOut.Number(ARecord.TransformOriginX, KSceneDumpLengthPlaces);
  AOut.Key("transformOriginY"); AOut.Number(ARecord.TransformOriginY, KSceneDumpLengthPlaces);
  AOut.Key("transformOriginXIsPercent"); AOut.Bool(ARecord.TransformOriginXIsPercent);
  AOut.Key("transformOriginYIsPercent"); AOut.Bool(ARecord.TransformOriginYIsPercent);
  AOut.Key("transformSkewXDeg"); AOut.Number(ARecord.TransformSkewXDeg, KSceneDumpRatioPlaces);
  AOut.Key("transformSkewYDeg"); AOut.Number(ARecord.TransformSkewYDeg, KSceneDumpRatioPlaces);
  AOut.Key("hasFilter"); AOut.Bool(ARecord.HasFilter);
  AOut.Key("filterBlurPx"); AOut.Number(ARecord.FilterBlurPx, KSceneDumpLengthPlaces);
  AOut.Key("filterBrightness"); AOut.Number(ARecord.FilterBrightness, KSceneDumpRatioPlaces);
  AOut.Key("filterGrayscale"); AOut.Number(ARecord.FilterGrayscale, KSceneDumpRatioPlaces);
}

// --- the viewer's sections ----------------------------------------------------------------------

// One paint layer; the cached bitmaps and their bounds are not written, "clipRect" is null when
// the layer has no clip.
template <typename S> void SceneDumpEmitPaintLayer(S &AOut, int32_t AIndex, const THtmlPaintLayer &ALayer) {
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("parentLayerIndex"); AOut.Int(ALayer.ParentLayerIndex);
  AOut.Key("contextIndex"); AOut.Int(ALayer.ContextIndex);
  AOut.Key("ownedContextIndex"); AOut.Int(ALayer.OwnedContextIndex);
  AOut.Key("chunkIndex"); AOut.Int(ALayer.ChunkIndex);
  AOut.Key("clipNodeIndex"); AOut.Int(ALayer.ClipNodeIndex);
  AOut.Key("effectNodeIndex"); AOut.Int(ALayer.EffectNodeIndex);
  AOut.Key("transformNodeIndex"); AOut.Int(ALayer.TransformNodeIndex);
  AOut.Key("bounds"); SceneDumpEmitRect(AOut, ALayer.Bounds);
  AOut.Key("hasClipRect"); AOut.Bool(ALayer.HasClipRect);
  AOut.Key("clipRect"); SceneDumpEmitRectOrNull(AOut, ALayer.HasClipRect, ALayer.ClipRect);
  AOut.Key("clipFragmentIndexes"); SceneDumpEmitIntegers(AOut, ALayer.ClipFragmentIndexes);
  AOut.Key("childLayerIndexes"); SceneDumpEmitIntegers(AOut, ALayer.ChildLayerIndexes);
  AOut.Key("itemIndexes"); SceneDumpEmitIntegers(AOut, ALayer.ItemIndexes);
  AOut.Key("fragmentIndexes"); SceneDumpEmitIntegers(AOut, ALayer.FragmentIndexes);
  AOut.Key("compositeOpacity"); AOut.Number(ALayer.CompositeOpacity, KSceneDumpRatioPlaces);
  AOut.Key("relativeTransformX"); AOut.Number(ALayer.RelativeTransformX, KSceneDumpLengthPlaces);
  AOut.Key("relativeTransformY"); AOut.Number(ALayer.RelativeTransformY, KSceneDumpLengthPlaces);
  AOut.Key("relativeScaleX"); AOut.Number(ALayer.RelativeScaleX, KSceneDumpRatioPlaces);
  AOut.Key("relativeScaleY"); AOut.Number(ALayer.RelativeScaleY, KSceneDumpRatioPlaces);
  AOut.Key("relativeRotationDeg"); AOut.Number(ALayer.RelativeRotationDeg, KSceneDumpRatioPlaces);
  AOut.Key("relativeTransformMatrix"); SceneDumpEmitMatrix(AOut, ALayer.RelativeTransformMatrix);
  AOut.Key("localBlurPx"); AOut.Number(ALayer.LocalBlurPx, KSceneDumpLengthPlaces);
  AOut.Key("localBrightness"); AOut.Number(ALayer.LocalBrightness, KSceneDumpRatioPlaces);
  AOut.Key("localGrayscale"); AOut.Number(ALayer.LocalGrayscale, KSceneDumpRatioPlaces);
  AOut.Key("cornerRadius"); AOut.Number(ALayer.CornerRadius, KSceneDumpLengthPlaces);
  AOut.Key("hasRoundedClip"); AOut.Bool(ALayer.HasRoundedClip);
  AOut.Key("dirty"); AOut.Bool(ALayer.Dirty);
  AOut.Key("isStackingContext"); AOut.Bool(ALayer.IsStackingContext);
  AOut.Key("isGroupLayer"); AOut.Bool(ALayer.IsGroupLayer);
  AOut.EndObject();
}

template <typename S> void SceneDumpEmitPaintLayers(S &AOut, const THtmlPaintLayers &ALayers) {
  AOut.BeginArray();
  for (qsizetype i = 0; i < ALayers.size(); ++i)
    SceneDumpEmitPaintLayer(AOut, int32_t(i), ALayers.at(i));
  AOut.EndArray();
}

// The dirty set's names joined by "," in flag order ("style,layout,prepaint,paint,composite"), or
// "none".
std::string SceneDumpDirtyFlagsText(const THtmlDocumentDirtyFlags &AFlags);

// {"fragmentIndex", "flags"} for every fragment whose set is not empty, in fragment order.
template <typename S> void SceneDumpEmitDirtyFragments(S &AOut, const THtmlDocumentDirtyFlagsList &AFlags) {
  AOut.BeginArray();
  for (qsizetype i = 0; i < AFlags.size(); ++i) {
    if (AFlags.at(i).IsEmpty())
      continue;
    AOut.BeginObject();
    AOut.Key("fragmentIndex"); AOut.Int(int64_t(i));
    AOut.Key("flags"); AOut.Ascii(SceneDumpDirtyFlagsText(AFlags.at(i)));
    AOut.EndObject();
  }
  AOut.EndArray();
}

// --- record layouts (kivHtml.SceneDump.cpp and kivHtml.SceneDumpStructure.cpp, instantiated
// there for both sinks) ------------------------------------------------------------------------
template <typename S> void SceneDumpEmitTextToken(S &AOut, const THtmlTextLayoutToken &AToken);
template <typename S> void SceneDumpEmitPaintItem(S &AOut, int32_t AIndex, const THtmlPaintItem &AItem);
template <typename S> void SceneDumpEmitStructures(S &AOut, const THtmlSceneDumpLists &ALists);

// Runs an emitter into a value.
template <typename F> TJson SceneDumpBuild(F &&AEmit) {
  TSceneDumpValueSink sink;
  AEmit(sink);
  return sink.Take();
}

} // namespace kivHtml
