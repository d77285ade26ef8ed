#include "html/scene/kivHtml.SceneDump.h"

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

} // namespace kivHtml
