#include "html/scene/kivHtml.SceneDump.h"

#include "html/scene/kivHtml.TokenDraw.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace kivHtml {

namespace {

constexpr double KSceneDumpPow10[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};

void SceneDumpAppendUtf8(std::string &AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut += char(ACode);
  } else if (ACode < 0x800) {
    AOut += char(0xC0 | (ACode >> 6));
    AOut += char(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AOut += char(0xE0 | (ACode >> 12));
    AOut += char(0x80 | ((ACode >> 6) & 0x3F));
    AOut += char(0x80 | (ACode & 0x3F));
  } else {
    AOut += char(0xF0 | (ACode >> 18));
    AOut += char(0x80 | ((ACode >> 12) & 0x3F));
    AOut += char(0x80 | ((ACode >> 6) & 0x3F));
    AOut += char(0x80 | (ACode & 0x3F));
  }
}

} // namespace

double SceneDumpRound(double AValue, int APlaces) {
  if (!std::isfinite(AValue))
    return 0.0;
  const double scale = KSceneDumpPow10[APlaces < 0 ? 0 : (APlaces > 6 ? 6 : APlaces)];
  // std::nearbyint follows the current rounding mode, which is to nearest with ties to even.
  const double rounded = std::nearbyint(AValue * scale) / scale;
  if (!std::isfinite(rounded) || rounded == 0.0)
    return 0.0;  // also turns -0 into 0
  return rounded;
}

TJson SceneDumpNumber(double AValue, int APlaces) { return TJson(SceneDumpRound(AValue, APlaces)); }

std::string SceneDumpText(const QString &AText) {
  std::string out;
  const qsizetype n = AText.size();
  out.reserve(size_t(n));
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.utf16());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      SceneDumpAppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      SceneDumpAppendUtf8(out, 0xFFFD);
    } else {
      SceneDumpAppendUtf8(out, c);
    }
  }
  return out;
}

void SceneDumpPut(TJson &AObject, const char *AKey, TJson &&AValue) {
  if (!AObject.is_object())
    AObject = TJson::object();
  // The object's storage is a vector of pairs in insertion order: appending keeps that order and
  // skips the linear search for an existing key that operator[] would do for every key.
  AObject.get_ref<TJson::object_t &>().emplace_back(AKey, std::move(AValue));
}

std::string AlphaColorToJsonHex(TAlphaColor AColor) {
  char buffer[10];
  std::snprintf(buffer, sizeof buffer, "#%08X", unsigned(AColor));
  return std::string(buffer, 9);
}

const char *PaintItemKindName(THtmlPaintItemKind AValue) {
  switch (AValue) {
  case THtmlPaintItemKind::mpiText: return "text";
  case THtmlPaintItemKind::mpiRule: return "rule";
  case THtmlPaintItemKind::mpiImage: return "image";
  case THtmlPaintItemKind::mpiTableRow: return "tableRow";
  case THtmlPaintItemKind::mpiTableGroup: return "tableGroup";
  case THtmlPaintItemKind::mpiContainer: return "container";
  default: return "unknown";
  }
}

const char *LayoutFragmentKindName(THtmlLayoutFragmentKind AValue) {
  switch (AValue) {
  case THtmlLayoutFragmentKind::mlfBlock: return "block";
  case THtmlLayoutFragmentKind::mlfTextToken: return "textToken";
  case THtmlLayoutFragmentKind::mlfImage: return "image";
  case THtmlLayoutFragmentKind::mlfTableRow: return "tableRow";
  case THtmlLayoutFragmentKind::mlfTableCell: return "tableCell";
  case THtmlLayoutFragmentKind::mlfContainer: return "container";
  default: return "unknown";
  }
}

const char *LayoutObjectKindName(THtmlLayoutObjectKind AValue) {
  switch (AValue) {
  case THtmlLayoutObjectKind::mloBlock: return "block";
  case THtmlLayoutObjectKind::mloImage: return "image";
  case THtmlLayoutObjectKind::mloTableRow: return "tableRow";
  case THtmlLayoutObjectKind::mloContainer: return "container";
  default: return "unknown";
  }
}

const char *PaintChunkKindName(THtmlPaintChunkKind AValue) {
  switch (AValue) {
  case THtmlPaintChunkKind::mpcNormalFlow: return "normalFlow";
  case THtmlPaintChunkKind::mpcFloat: return "float";
  case THtmlPaintChunkKind::mpcPositioned: return "positioned";
  case THtmlPaintChunkKind::mpcStackingContext: return "stackingContext";
  default: return "unknown";
  }
}

const char *StackingPhaseName(THtmlStackingContextPhase AValue) {
  switch (AValue) {
  case THtmlStackingContextPhase::mscpNegativeZ: return "negative-z";
  case THtmlStackingContextPhase::mscpInFlow: return "in-flow";
  case THtmlStackingContextPhase::mscpFloat: return "float";
  case THtmlStackingContextPhase::mscpPositionedAuto: return "positioned-auto";
  case THtmlStackingContextPhase::mscpPositiveZ: return "positive-z";
  default: return "unknown";
  }
}

const char *TextAlignName(THtmlTextAlign AValue) {
  switch (AValue) {
  case THtmlTextAlign::mtaLeft: return "left";
  case THtmlTextAlign::mtaCenter: return "center";
  case THtmlTextAlign::mtaRight: return "right";
  case THtmlTextAlign::mtaJustify: return "justify";
  default: return "auto";
  }
}

const char *FloatKindName(THtmlFloatKind AValue) {
  switch (AValue) {
  case THtmlFloatKind::mfLeft: return "left";
  case THtmlFloatKind::mfRight: return "right";
  default: return "none";
  }
}

const char *BackgroundSizeName(THtmlBackgroundSizeKind AValue) {
  switch (AValue) {
  case THtmlBackgroundSizeKind::mbsCover: return "cover";
  case THtmlBackgroundSizeKind::mbsContain: return "contain";
  default: return "auto";
  }
}

const char *BackgroundRepeatName(THtmlBackgroundRepeatKind AValue) {
  switch (AValue) {
  case THtmlBackgroundRepeatKind::mbrNoRepeat: return "no-repeat";
  case THtmlBackgroundRepeatKind::mbrRepeatX: return "repeat-x";
  case THtmlBackgroundRepeatKind::mbrRepeatY: return "repeat-y";
  default: return "repeat";
  }
}

const char *BackgroundPositionName(THtmlBackgroundPositionKind AValue) {
  switch (AValue) {
  case THtmlBackgroundPositionKind::mbpLeft: return "left";
  case THtmlBackgroundPositionKind::mbpCenter: return "center";
  case THtmlBackgroundPositionKind::mbpRight: return "right";
  case THtmlBackgroundPositionKind::mbpTop: return "top";
  case THtmlBackgroundPositionKind::mbpBottom: return "bottom";
  default: return "auto";
  }
}

const char *ObjectFitName(THtmlObjectFitKind AValue) {
  switch (AValue) {
  case THtmlObjectFitKind::mofContain: return "contain";
  case THtmlObjectFitKind::mofCover: return "cover";
  case THtmlObjectFitKind::mofNone: return "none";
  case THtmlObjectFitKind::mofScaleDown: return "scale-down";
  default: return "fill";
  }
}

const char *SectionKindName(THtmlLayoutSectionKind AValue) {
  switch (AValue) {
  case THtmlLayoutSectionKind::mlsHero: return "hero";
  case THtmlLayoutSectionKind::mlsCta: return "cta";
  case THtmlLayoutSectionKind::mlsFooter: return "footer";
  case THtmlLayoutSectionKind::mlsSpeaker: return "speaker";
  case THtmlLayoutSectionKind::mlsCard: return "card";
  default: return "none";
  }
}

const char *TextDirectionName(THtmlTextDirectionKind AValue) {
  switch (AValue) {
  case THtmlTextDirectionKind::mtdLtr: return "ltr";
  case THtmlTextDirectionKind::mtdRtl: return "rtl";
  default: return "auto";
  }
}

TJson RectFToJson(const TRectF &ARect) {
  TJson o = TJson::object();
  SceneDumpPut(o, "left", SceneDumpNumber(ARect.Left));
  SceneDumpPut(o, "top", SceneDumpNumber(ARect.Top));
  SceneDumpPut(o, "right", SceneDumpNumber(ARect.Right));
  SceneDumpPut(o, "bottom", SceneDumpNumber(ARect.Bottom));
  SceneDumpPut(o, "width", SceneDumpNumber(ARect.Width()));
  SceneDumpPut(o, "height", SceneDumpNumber(ARect.Height()));
  return o;
}

TJson TransformMatrixToJson(const TMatrix &AMatrix) {
  TJson o = TJson::object();
  SceneDumpPut(o, "m11", SceneDumpNumber(AMatrix.m11, KSceneDumpMatrixPlaces));
  SceneDumpPut(o, "m12", SceneDumpNumber(AMatrix.m12, KSceneDumpMatrixPlaces));
  SceneDumpPut(o, "m21", SceneDumpNumber(AMatrix.m21, KSceneDumpMatrixPlaces));
  SceneDumpPut(o, "m22", SceneDumpNumber(AMatrix.m22, KSceneDumpMatrixPlaces));
  SceneDumpPut(o, "m31", SceneDumpNumber(AMatrix.m31));
  SceneDumpPut(o, "m32", SceneDumpNumber(AMatrix.m32));
  return o;
}

TJson SingleArrayToJson(const QList<float> &AValues) {
  TJson a = TJson::array();
  a.get_ref<TJson::array_t &>().reserve(size_t(AValues.size()));
  for (const float v : AValues)
    a.push_back(SceneDumpNumber(v));
  return a;
}

TJson IntegerArrayToJson(const QList<int32_t> &AValues) {
  TJson a = TJson::array();
  a.get_ref<TJson::array_t &>().reserve(size_t(AValues.size()));
  for (const int32_t v : AValues)
    a.push_back(TJson(v));
  return a;
}

TJson RectFArrayToJson(const QList<TRectF> &ARects) {
  TJson a = TJson::array();
  a.get_ref<TJson::array_t &>().reserve(size_t(ARects.size()));
  for (const TRectF &r : ARects)
    a.push_back(RectFToJson(r));
  return a;
}

TJson FontStylesToJson(uint8_t AStyles) {
  TJson a = TJson::array();
  if (AStyles & KHtmlFontBold) a.push_back("bold");
  if (AStyles & KHtmlFontItalic) a.push_back("italic");
  if (AStyles & KHtmlFontUnderline) a.push_back("underline");
  if (AStyles & KHtmlFontStrikeOut) a.push_back("strikeout");
  return a;
}

TJson TextBreakTokenToJson(const THtmlTextLayoutBreakToken &AToken) {
  TJson o = TJson::object();
  SceneDumpPut(o, "paragraphIndex", AToken.ParagraphIndex);
  SceneDumpPut(o, "fragmentIndex", AToken.FragmentIndex);
  SceneDumpPut(o, "fragmentTextOffset", AToken.FragmentTextOffset);
  SceneDumpPut(o, "fragmentTextLength", AToken.FragmentTextLength);
  SceneDumpPut(o, "textDirection", TextDirectionName(AToken.TextDirection));
  SceneDumpPut(o, "embeddingLevelHint", AToken.EmbeddingLevelHint);
  SceneDumpPut(o, "bidiContextDepth", AToken.BidiContextDepth);
  return o;
}

namespace {

// Ordinals that readers take as text ("0", "1", ...), unlike every other enumeration ordinal.
std::string SceneDumpOrdinalText(int AOrdinal) { return std::to_string(AOrdinal); }

const char *SceneDumpTokenKindName(THtmlLayoutRunKind AKind) {
  switch (AKind) {
  case THtmlLayoutRunKind::mlrImage: return "image";
  case THtmlLayoutRunKind::mlrFormControl: return "formControl";
  default: return "text";
  }
}

} // namespace

TJson TextTokenToJson(const THtmlTextLayoutToken &AToken) {
  TJson o = TJson::object();
  o.get_ref<TJson::object_t &>().reserve(47);
  SceneDumpPut(o, "kind", SceneDumpTokenKindName(AToken.Kind));
  SceneDumpPut(o, "rect", RectFToJson(AToken.Rect));
  SceneDumpPut(o, "text", SceneDumpText(AToken.Text));
  SceneDumpPut(o, "sourceParagraphIndex", AToken.SourceParagraphIndex);
  SceneDumpPut(o, "sourceFragmentIndex", AToken.SourceFragmentIndex);
  SceneDumpPut(o, "sourceNodeId", TJson(uint64_t(AToken.SourceNodeId)));
  SceneDumpPut(o, "sourceTextOffset", AToken.SourceTextOffset);
  SceneDumpPut(o, "sourceTextLength", AToken.SourceTextLength);
  SceneDumpPut(o, "structuralBreak", AToken.IsStructuralBreak);
  SceneDumpPut(o, "tabStop", AToken.IsTabStop);
  SceneDumpPut(o, "tabIntervalPx", SceneDumpNumber(AToken.TabIntervalPx));
  SceneDumpPut(o, "tabPositionPx", SceneDumpNumber(AToken.TabPositionPx));
  SceneDumpPut(o, "tabAlignment", SceneDumpOrdinalText(int(AToken.TabAlignment)));
  SceneDumpPut(o, "tabLeader", SceneDumpOrdinalText(int(AToken.TabLeader)));
  SceneDumpPut(o, "fontSize", SceneDumpNumber(AToken.FontSize));
  SceneDumpPut(o, "fontFamily", SceneDumpText(AToken.FontFamily));
  SceneDumpPut(o, "fontColor", AlphaColorToJsonHex(AToken.FontColor));
  SceneDumpPut(o, "backgroundColor", AlphaColorToJsonHex(AToken.BackgroundColor));
  SceneDumpPut(o, "fontStyles", FontStylesToJson(AToken.FontStyles));
  SceneDumpPut(o, "strikeThrough", AToken.StrikeThrough);
  SceneDumpPut(o, "lineHeight", SceneDumpNumber(AToken.LineHeight));
  SceneDumpPut(o, "letterSpacing", SceneDumpNumber(AToken.LetterSpacing));
  SceneDumpPut(o, "textDirection", SceneDumpOrdinalText(int(AToken.TextDirection)));
  SceneDumpPut(o, "unicodeBidi", SceneDumpOrdinalText(int(AToken.UnicodeBidiKind)));
  SceneDumpPut(o, "bidiLevel", AToken.BidiLevel);
  SceneDumpPut(o, "embeddingLevelHint", AToken.EmbeddingLevelHint);
  SceneDumpPut(o, "bidiContextDepth", AToken.BidiContextDepth);
  SceneDumpPut(o, "preserveWhitespace", AToken.PreserveWhitespace);
  SceneDumpPut(o, "collapsibleWhitespace", AToken.IsCollapsibleWhitespace);
  SceneDumpPut(o, "clusterCount", AToken.ClusterCount);
  SceneDumpPut(o, "complexClusters", AToken.HasComplexClusters);
  SceneDumpPut(o, "hasBidiControls", AToken.HasBidiControls);
  SceneDumpPut(o, "primaryScript", SceneDumpText(AToken.PrimaryScript));
  SceneDumpPut(o, "shapingFontFamily", SceneDumpText(AToken.ShapingFontFamily));
  SceneDumpPut(o, "shapingRunCount", AToken.ShapingRunCount);
  SceneDumpPut(o, "shapingRunSignature", SceneDumpText(AToken.ShapingRunSignature));
  SceneDumpPut(o, "needsComplexShaping", AToken.NeedsComplexShaping);
  SceneDumpPut(o, "baselineOffset", SceneDumpNumber(AToken.BaselineOffset));
  SceneDumpPut(o, "linkHref", SceneDumpText(AToken.LinkHref));
  SceneDumpPut(o, "imageKey", SceneDumpText(AToken.ImageKey));
  SceneDumpPut(o, "imageAlt", SceneDumpText(AToken.ImageAlt));
  SceneDumpPut(o, "imageBorderRadius", SceneDumpNumber(AToken.ImageBorderRadius));
  SceneDumpPut(o, "formControlKey", SceneDumpText(AToken.FormControlKey));
  SceneDumpPut(o, "formControlKind", int(AToken.FormControlKind));
  SceneDumpPut(o, "formControlMarginLeft", SceneDumpNumber(AToken.FormControlMarginLeft));
  SceneDumpPut(o, "formControlMarginTop", SceneDumpNumber(AToken.FormControlMarginTop));
  SceneDumpPut(o, "formControlMarginRight", SceneDumpNumber(AToken.FormControlMarginRight));
  SceneDumpPut(o, "formControlMarginBottom", SceneDumpNumber(AToken.FormControlMarginBottom));
  return o;
}

TJson RowSpanAdjustmentToJson(const THtmlPaintTableRowSpanAdjustment &AAdjustment) {
  TJson o = TJson::object();
  SceneDumpPut(o, "startRow", AAdjustment.StartRow);
  SceneDumpPut(o, "spanRows", AAdjustment.SpanRows);
  SceneDumpPut(o, "desiredHeight", SceneDumpNumber(AAdjustment.DesiredHeight));
  SceneDumpPut(o, "currentSpanHeight", SceneDumpNumber(AAdjustment.CurrentSpanHeight));
  SceneDumpPut(o, "addedHeight", SceneDumpNumber(AAdjustment.AddedHeight));
  SceneDumpPut(o, "distributionMode", SceneDumpText(AAdjustment.DistributionMode));
  return o;
}

TJson RowSpanAdjustmentsToJson(const THtmlPaintTableRowSpanAdjustments &AAdjustments) {
  TJson a = TJson::array();
  for (const auto &adjustment : AAdjustments)
    a.push_back(RowSpanAdjustmentToJson(adjustment));
  return a;
}

TJson TextTokensToJson(const THtmlTextLayoutTokens &ATokens, int32_t &ACount, bool &ATruncated) {
  THtmlTextLayoutTokens merged;
  MergeAdjacentTextTokens(ATokens, merged);
  const qsizetype count = merged.size();
  ACount = int32_t(count);
  ATruncated = count > KSceneDumpTokenLimit;
  TJson a = TJson::array();
  auto &array = a.get_ref<TJson::array_t &>();
  if (!ATruncated) {
    array.reserve(size_t(count));
    for (const THtmlTextLayoutToken &token : merged)
      array.push_back(TextTokenToJson(token));
    return a;
  }
  array.reserve(size_t(2 * KSceneDumpTokenHalf));
  for (qsizetype i = 0; i < KSceneDumpTokenHalf; ++i)
    array.push_back(TextTokenToJson(merged[i]));
  for (qsizetype i = count - KSceneDumpTokenHalf; i < count; ++i)
    array.push_back(TextTokenToJson(merged[i]));
  return a;
}

TJson PaintTableRowsToJson(const THtmlPaintTableRows &ARows) {
  TJson a = TJson::array();
  for (const THtmlPaintTableRow &row : ARows) {
    TJson o = TJson::object();
    SceneDumpPut(o, "backgroundColor", AlphaColorToJsonHex(row.BackgroundColor));
    SceneDumpPut(o, "backgroundImageKey", SceneDumpText(row.BackgroundImageKey));
    SceneDumpPut(o, "borderColor", AlphaColorToJsonHex(row.BorderColor));
    SceneDumpPut(o, "borderWidth", SceneDumpNumber(row.BorderWidth));
    SceneDumpPut(o, "borderRadius", SceneDumpNumber(row.BorderRadius));
    SceneDumpPut(o, "hasShadow", row.HasShadow);
    SceneDumpPut(o, "zIndex", row.ZIndex);
    SceneDumpPut(o, "sectionKind", SectionKindName(row.SectionKind));
    SceneDumpPut(o, "tableIsPresentation", row.TableIsPresentation);
    SceneDumpPut(o, "backgroundSize", BackgroundSizeName(row.BackgroundSize));
    SceneDumpPut(o, "backgroundRepeat", BackgroundRepeatName(row.BackgroundRepeat));
    SceneDumpPut(o, "backgroundPositionX", BackgroundPositionName(row.BackgroundPositionX));
    SceneDumpPut(o, "backgroundPositionY", BackgroundPositionName(row.BackgroundPositionY));
    a.push_back(std::move(o));
  }
  return a;
}

TJson TableCellMetaToJson(const THtmlPaintTableCellMeta &AMeta) {
  TJson o = TJson::object();
  SceneDumpPut(o, "rowIndex", AMeta.RowIndex);
  SceneDumpPut(o, "lastRowIndex", AMeta.LastRowIndex);
  SceneDumpPut(o, "columnIndex", AMeta.ColumnIndex);
  SceneDumpPut(o, "cellIndex", AMeta.CellIndex);
  SceneDumpPut(o, "colSpan", AMeta.ColSpan);
  SceneDumpPut(o, "rowSpan", AMeta.RowSpan);
  SceneDumpPut(o, "rect", RectFToJson(AMeta.Rect));
  SceneDumpPut(o, "textSnippet", SceneDumpText(AMeta.TextSnippet));
  SceneDumpPut(o, "nestedHtmlLength", AMeta.NestedHtmlLength);
  SceneDumpPut(o, "imageUrl", SceneDumpText(AMeta.ImageUrl));
  SceneDumpPut(o, "isSpanContinuation", AMeta.IsSpanContinuation);
  SceneDumpPut(o, "hasClippedText", AMeta.HasClippedText);
  SceneDumpPut(o, "contentResumeSignature", SceneDumpText(AMeta.ContentResumeSignature));
  SceneDumpPut(o, "hasTextBreakToken", AMeta.HasTextBreakToken);
  if (AMeta.HasTextBreakToken)
    SceneDumpPut(o, "textBreakToken", TextBreakTokenToJson(AMeta.TextBreakToken));
  return o;
}

TJson TableCellMetasToJson(const THtmlPaintTableCellMetas &AMetas) {
  TJson a = TJson::array();
  for (const THtmlPaintTableCellMeta &meta : AMetas)
    a.push_back(TableCellMetaToJson(meta));
  return a;
}

TJson TableSolverTraceToJson(const THtmlPaintTableSolverTrace &ATrace) {
  TJson o = TJson::object();
  SceneDumpPut(o, "tableKey", SceneDumpText(ATrace.TableKey));
  SceneDumpPut(o, "widthSource", SceneDumpText(ATrace.WidthSource));
  SceneDumpPut(o, "availableWidth", SceneDumpNumber(ATrace.AvailableWidth));
  SceneDumpPut(o, "effectiveBlockWidth", SceneDumpNumber(ATrace.EffectiveBlockWidth));
  SceneDumpPut(o, "tableAvailableWidth", SceneDumpNumber(ATrace.TableAvailableWidth));
  SceneDumpPut(o, "preferredWidth", SceneDumpNumber(ATrace.PreferredWidth));
  SceneDumpPut(o, "gridMinWidth", SceneDumpNumber(ATrace.GridMinWidth));
  SceneDumpPut(o, "intrinsicPreferredWidth", SceneDumpNumber(ATrace.IntrinsicPreferredWidth));
  SceneDumpPut(o, "softPreferredWidth", SceneDumpNumber(ATrace.SoftPreferredWidth));
  SceneDumpPut(o, "contentPreferredWidth", SceneDumpNumber(ATrace.ContentPreferredWidth));
  SceneDumpPut(o, "usedWidth", SceneDumpNumber(ATrace.UsedWidth));
  SceneDumpPut(o, "usedMeasuredHeights", ATrace.UsedMeasuredHeights);
  SceneDumpPut(o, "rowHeights", SingleArrayToJson(ATrace.RowHeights));
  SceneDumpPut(o, "rowSpanAdjustments", RowSpanAdjustmentsToJson(ATrace.RowSpanAdjustments));
  return o;
}

TJson PaintItemToJson(int32_t AIndex, const THtmlPaintItem &AItem) {
  TJson o = TJson::object();
  o.get_ref<TJson::object_t &>().reserve(96);
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "kind", PaintItemKindName(AItem.Kind));
  SceneDumpPut(o, "paintOrder", AItem.PaintOrder);
  SceneDumpPut(o, "sourceBlockIndex", AItem.SourceBlockIndex);
  SceneDumpPut(o, "sourceBlockCount", AItem.SourceBlockCount);
  SceneDumpPut(o, "rect", RectFToJson(AItem.Rect));
  SceneDumpPut(o, "text", SceneDumpText(AItem.Text));
  SceneDumpPut(o, "nestedHtmlLength", int64_t(AItem.NestedHtml.size()));
  SceneDumpPut(o, "cellCount", int64_t(AItem.Cells.size()));
  SceneDumpPut(o, "rowCount", int64_t(AItem.TableRows.size()));
  SceneDumpPut(o, "fillColor", AlphaColorToJsonHex(AItem.FillColor));
  SceneDumpPut(o, "strokeColor", AlphaColorToJsonHex(AItem.StrokeColor));
  SceneDumpPut(o, "strokeThickness", SceneDumpNumber(AItem.StrokeThickness));
  SceneDumpPut(o, "fontSize", SceneDumpNumber(AItem.FontSize));
  SceneDumpPut(o, "fontFamily", SceneDumpText(AItem.FontFamily));
  SceneDumpPut(o, "fontColor", AlphaColorToJsonHex(AItem.FontColor));
  SceneDumpPut(o, "fontStyles", FontStylesToJson(AItem.FontStyles));
  SceneDumpPut(o, "strikeThrough", AItem.StrikeThrough);
  SceneDumpPut(o, "paddingLeft", SceneDumpNumber(AItem.PaddingLeft));
  SceneDumpPut(o, "paddingTop", SceneDumpNumber(AItem.PaddingTop));
  SceneDumpPut(o, "paddingRight", SceneDumpNumber(AItem.PaddingRight));
  SceneDumpPut(o, "paddingBottom", SceneDumpNumber(AItem.PaddingBottom));
  SceneDumpPut(o, "textAlign", TextAlignName(AItem.TextAlign));
  SceneDumpPut(o, "url", SceneDumpText(AItem.Url));
  SceneDumpPut(o, "sourceNodeId", TJson(uint64_t(AItem.SourceNodeId)));
  SceneDumpPut(o, "formControlKind", int(AItem.FormControlKind));
  SceneDumpPut(o, "formControlKey", SceneDumpText(AItem.FormControlKey));
  SceneDumpPut(o, "imageKey", SceneDumpText(AItem.ImageKey));
  SceneDumpPut(o, "imageWidthHint", SceneDumpNumber(AItem.ImageWidthHint));
  SceneDumpPut(o, "imageHeightHint", SceneDumpNumber(AItem.ImageHeightHint));
  SceneDumpPut(o, "imageAlt", SceneDumpText(AItem.ImageAlt));
  SceneDumpPut(o, "imageCaption", SceneDumpText(AItem.ImageCaption));
  SceneDumpPut(o, "objectFit", ObjectFitName(AItem.ObjectFit));
  SceneDumpPut(o, "objectPositionX", BackgroundPositionName(AItem.ObjectPositionX));
  SceneDumpPut(o, "objectPositionY", BackgroundPositionName(AItem.ObjectPositionY));
  SceneDumpPut(o, "cornerRadius", SceneDumpNumber(AItem.CornerRadius));
  SceneDumpPut(o, "hasShadow", AItem.HasShadow);
  SceneDumpPut(o, "textIndent", SceneDumpNumber(AItem.TextIndent));
  SceneDumpPut(o, "overflowHidden", AItem.OverflowHidden);
  SceneDumpPut(o, "visibilityHidden", AItem.VisibilityHidden);
  SceneDumpPut(o, "hasTextBreakToken", AItem.HasTextBreakToken);
  if (AItem.HasTextBreakToken)
    SceneDumpPut(o, "textBreakToken", TextBreakTokenToJson(AItem.TextBreakToken));
  SceneDumpPut(o, "opacity", SceneDumpNumber(AItem.Opacity, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "hasLocalClipRect", AItem.HasLocalClipRect);
  if (AItem.HasLocalClipRect)
    SceneDumpPut(o, "localClipRect", RectFToJson(AItem.LocalClipRect));
  SceneDumpPutTransformAndFilter(o, AItem);
  SceneDumpPut(o, "backgroundImageKey", SceneDumpText(AItem.BackgroundImageKey));
  SceneDumpPut(o, "backgroundSize", BackgroundSizeName(AItem.BackgroundSize));
  SceneDumpPut(o, "backgroundRepeat", BackgroundRepeatName(AItem.BackgroundRepeat));
  SceneDumpPut(o, "backgroundPositionX", BackgroundPositionName(AItem.BackgroundPositionX));
  SceneDumpPut(o, "backgroundPositionY", BackgroundPositionName(AItem.BackgroundPositionY));
  SceneDumpPut(o, "floatKind", FloatKindName(AItem.FloatKind));
  SceneDumpPut(o, "zIndex", AItem.ZIndex);
  int32_t tokenCount = 0;
  bool truncated = false;
  TJson tokens = TextTokensToJson(AItem.TextTokens, tokenCount, truncated);
  SceneDumpPut(o, "textTokenCount", tokenCount);
  SceneDumpPut(o, "textTokensTruncated", truncated);
  SceneDumpPut(o, "textTokens", std::move(tokens));
  SceneDumpPut(o, "cellRects", RectFArrayToJson(AItem.CellRects));
  SceneDumpPut(o, "tableRowRects", RectFArrayToJson(AItem.TableRowRects));
  SceneDumpPut(o, "tableColumnWidths", SingleArrayToJson(AItem.TableColumnWidths));
  SceneDumpPut(o, "tableCellSpacing", SceneDumpNumber(AItem.TableCellSpacing));
  SceneDumpPut(o, "tableBorderCollapse", AItem.TableBorderCollapse);
  SceneDumpPut(o, "tableKey", SceneDumpText(AItem.TableKey));
  SceneDumpPut(o, "tableCells", TableCellMetasToJson(AItem.TableCells));
  SceneDumpPut(o, "tableSolverTrace", TableSolverTraceToJson(AItem.TableSolverTrace));
  SceneDumpPut(o, "tableRows", PaintTableRowsToJson(AItem.TableRows));
  return o;
}

} // namespace kivHtml
