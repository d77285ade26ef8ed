// The value encodings of the scene dump: colours, rounding, rectangles, names, font styles, the
// text token and break token objects, and strings from mail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "html/scene/kivHtml.SceneDump.h"

using namespace kivHtml;

namespace {

// Feeds hand-picked inputs to the dump's encoding functions and compares the results with literal
// JSON text, numbers or key lists. Whole objects are compared as text where they are short; the
// long text token is checked field by field, with its key order compared as a list. The key helper
// relies on the JSON type iterating in insertion order, so a reordered key fails the comparison.
// The tests share no state and can run in any order.
std::vector<std::string> SceneDumpValuesKeys(const TJson &AObject) {
  std::vector<std::string> keys;
  for (auto it = AObject.begin(); it != AObject.end(); ++it)
    keys.push_back(it.key());
  return keys;
}

} // namespace

// The top byte is the alpha: 0x80abcdef gives "#80ABCDEF". Leading zeros must stay, as 0x0000000F
// shows, or the digits would no longer line up with their channels.
TEST(SceneDumpValues, ColoursAreEightUpperCaseHexDigitsAlphaFirst) {
  EXPECT_EQ(AlphaColorToJsonHex(0xFF000000u), "#FF000000");
  EXPECT_EQ(AlphaColorToJsonHex(0x00000000u), "#00000000");
  EXPECT_EQ(AlphaColorToJsonHex(0x80abcdefu), "#80ABCDEF");
  EXPECT_EQ(AlphaColorToJsonHex(0x0000000Fu), "#0000000F");
}

TEST(SceneDumpValues, RoundingTiesToEvenAtEachPrecision) {
  struct Case { float Value; int Places; double Expected; };
  // 0.125, 0.375, 2.5 and 3.5 are exact in binary, so they are real ties: 12.5 hundredths go to
  // the even 12, while 37.5 go to the even 38. Decimals such as 0.6255 have no exact float and are
  // not true ties.
  const Case cases[] = {
      {0.125f, 2, 0.12}, {0.375f, 2, 0.38}, {0.12345f, 3, 0.123}, {0.6255f, 3, 0.626},
      {2.5f, 0, 2.0},    {3.5f, 0, 4.0},    {-0.125f, 2, -0.12}, {0.70710677f, 4, 0.7071},
      {99.75f, 2, 99.75}, {-0.001f, 2, 0.0}};
  // Compared exactly, so a result must be the very double that the decimal literal denotes. Since
  // -0.0 equals 0.0 here, the sign of a rounded zero is left to the next test.
  for (const Case &c : cases)
    EXPECT_EQ(SceneDumpRound(c.Value, c.Places), c.Expected) << c.Value << " to " << c.Places;
}

TEST(SceneDumpValues, NegativeZeroNanAndInfinityAreWrittenAsZero) {
  // -0.004 is not zero on input but becomes zero by rounding, so the sign has to be dropped after
  // rounding and not only for an input of -0.0.
  const float odd[] = {-0.0f, -0.004f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const float v : odd) {
    const TJson n = SceneDumpNumber(v);
    // Asserted before the value is read: get<double>() throws on a null, and the dump must hold a
    // number even for NaN and the infinities.
    ASSERT_TRUE(n.is_number()) << v;
    EXPECT_EQ(JsonToAscii(n), "0.0") << v;
    // Needs signbit because -0.0 == 0.0 is true, so a plain comparison would miss a negative zero.
    EXPECT_FALSE(std::signbit(n.get<double>())) << v;
  }
}

TEST(SceneDumpValues, RectangleKeysInOrderWithDerivedSize) {
  // The four values are left, top, right, bottom. Width is 110.25 - 10.5 = 99.75. Height is 20 -
  // 2.125 = 17.875, a tie that goes to the even 17.88, while the top's own tie 2.125 goes down to
  // 2.12.
  const TJson r = RectFToJson(TRectF{10.5f, 2.125f, 110.25f, 20.0f});
  EXPECT_EQ(SceneDumpValuesKeys(r), (std::vector<std::string>{"left", "top", "right", "bottom", "width", "height"}));
  EXPECT_EQ(r["width"].get<double>(), 99.75);
  EXPECT_EQ(r["top"].get<double>(), 2.12);
  EXPECT_EQ(r["height"].get<double>(), 17.88);
  EXPECT_EQ(JsonToAscii(r), R"({"left":10.5,"top":2.12,"right":110.25,"bottom":20.0,"width":99.75,"height":17.88})");
}

// A default-constructed nlohmann value is null and turns into an array only on the first
// push_back. A converter that starts from such a value would print "null" for an empty list.
TEST(SceneDumpValues, ArraysAreArraysEvenWhenEmpty) {
  EXPECT_EQ(JsonToAscii(IntegerArrayToJson({})), "[]");
  EXPECT_EQ(JsonToAscii(SingleArrayToJson({})), "[]");
  EXPECT_EQ(JsonToAscii(RectFArrayToJson({})), "[]");
  EXPECT_EQ(JsonToAscii(FontStylesToJson(0)), "[]");
  EXPECT_EQ(JsonToAscii(RowSpanAdjustmentsToJson({})), "[]");
  EXPECT_EQ(JsonToAscii(IntegerArrayToJson({3, -1, 7})), "[3,-1,7]");
  // The float nearest to 1.005 lies slightly below it, at about 1.004999995, so it rounds to 1.0
  // and not 1.01. 0.375 is an exact tie and goes to 0.38.
  EXPECT_EQ(JsonToAscii(SingleArrayToJson({1.005f, 0.375f})), "[1.0,0.38]");
}

TEST(SceneDumpValues, FontStylesInFixedOrderOnlyWhenPresent) {
  EXPECT_EQ(JsonToAscii(FontStylesToJson(KHtmlFontBold | KHtmlFontUnderline)), R"(["bold","underline"])");
  EXPECT_EQ(JsonToAscii(FontStylesToJson(0x0F)), R"(["bold","italic","underline","strikeout"])");
  // The order in which flags are combined does not matter: italic still comes before strikeout.
  // The bits in 0x30 belong to none of the four styles and add no entry.
  EXPECT_EQ(JsonToAscii(FontStylesToJson(KHtmlFontStrikeOut | KHtmlFontItalic | 0x30)), R"(["italic","strikeout"])");
}

TEST(SceneDumpValues, EnumerationNamesWithTheirFallbacks) {
  struct Case { const char *Got; const char *Expected; };
  // Casts such as THtmlTextAlign(77) stand for values outside the named ones, and each function
  // must still return a usable name. The fallback differs by function: "auto" for alignment,
  // "none" for floats, "in-flow" for flow kinds. A grid context is written as "block", since the
  // schema refuses "grid" as a kind.
  const Case cases[] = {
      {TextAlignName(THtmlTextAlign::mtaAuto), "auto"},
      {TextAlignName(THtmlTextAlign::mtaJustify), "justify"},
      {TextAlignName(THtmlTextAlign(77)), "auto"},
      {FloatKindName(THtmlFloatKind::mfRight), "right"},
      {FloatKindName(THtmlFloatKind(9)), "none"},
      {BackgroundSizeName(THtmlBackgroundSizeKind::mbsContain), "contain"},
      {BackgroundSizeName(THtmlBackgroundSizeKind(9)), "auto"},
      {BackgroundRepeatName(THtmlBackgroundRepeatKind::mbrRepeatY), "repeat-y"},
      {BackgroundRepeatName(THtmlBackgroundRepeatKind::mbrRepeat), "repeat"},
      {BackgroundPositionName(THtmlBackgroundPositionKind::mbpBottom), "bottom"},
      {BackgroundPositionName(THtmlBackgroundPositionKind(200)), "auto"},
      {ObjectFitName(THtmlObjectFitKind::mofScaleDown), "scale-down"},
      {ObjectFitName(THtmlObjectFitKind::mofFill), "fill"},
      {SectionKindName(THtmlLayoutSectionKind::mlsCard), "card"},
      {SectionKindName(THtmlLayoutSectionKind::mlsNone), "none"},
      {TextDirectionName(THtmlTextDirectionKind::mtdRtl), "rtl"},
      {TextDirectionName(THtmlTextDirectionKind::mtdAuto), "auto"},
      {ConstraintSpaceKindName(THtmlNgConstraintSpaceKind::mncsGridFormattingContext), "block"},
      {ConstraintSpaceKindName(THtmlNgConstraintSpaceKind::mncsBlockFormattingContext), "block"},
      {ConstraintSpaceKindName(THtmlNgConstraintSpaceKind::mncsInlineFormattingContext), "inline"},
      {ConstraintSpaceKindName(THtmlNgConstraintSpaceKind::mncsOutOfFlowFormattingContext), "out-of-flow"},
      {NgFragmentKindName(THtmlNgFragmentKind::mnfBlock), "block"},
      {NgFragmentKindName(THtmlNgFragmentKind::mnfInlineFormattingRoot), "inline-root"},
      {NgFragmentKindName(THtmlNgFragmentKind::mnfTableCell), "table-cell"},
      {NgFlowKindName(THtmlNgFragmentFlowKind::mnffOutOfFlow), "out-of-flow"},
      {NgFlowKindName(THtmlNgFragmentFlowKind(5)), "in-flow"},
  };
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char pointers would compare
  // addresses.
  for (const Case &c : cases)
    EXPECT_STREQ(c.Got, c.Expected);
}

TEST(SceneDumpValues, StringsFromMailAreEscapedAndUnpairedSurrogatesReplaced) {
  // The "x" between the two halves matters: without it the high and low surrogate would be
  // adjacent, form a valid pair and not be replaced.
  QString text = QStringLiteral("a\"b\\c\n<\u00e9>");
  text += QChar(0xD83D);              // high surrogate without its pair
  text += QStringLiteral("x");
  text += QChar(0xDE00);              // low surrogate alone
  text += QString::fromUtf8("\xF0\x9F\x98\x80");  // a paired one stays
  const std::string utf8 = SceneDumpText(text);
  // Each lone half becomes U+FFFD, the bytes EF BF BD, while the real pair becomes one four-byte
  // sequence. Quotes, backslash and newline are still raw here, because escaping happens only when
  // the JSON is written.
  EXPECT_EQ(utf8, "a\"b\\c\n<\xC3\xA9>\xEF\xBF\xBDx\xEF\xBF\xBD\xF0\x9F\x98\x80");
  EXPECT_EQ(JsonToAscii(TJson(utf8)), R"("a\"b\\c\u000A<\u00E9>\uFFFDx\uFFFD\uD83D\uDE00")");
  // The text reads back as the same string (with the replacements).
  EXPECT_EQ(JsonParse(QByteArray::fromStdString(JsonToAscii(TJson(utf8)))).get<std::string>(), utf8);
}

TEST(SceneDumpValues, BreakTokenObject) {
  // The numbers all differ except the two set to 1, so most mix-ups between fields would change
  // the text. The direction is written here by name, "rtl", whereas the text token below writes
  // the same enumerator as the string "2".
  THtmlTextLayoutBreakToken t;
  t.ParagraphIndex = 2;
  t.FragmentIndex = 1;
  t.FragmentTextOffset = 14;
  t.FragmentTextLength = 30;
  t.TextDirection = THtmlTextDirectionKind::mtdRtl;
  t.EmbeddingLevelHint = 1;
  t.BidiContextDepth = 3;
  EXPECT_EQ(JsonToAscii(TextBreakTokenToJson(t)),
            R"({"paragraphIndex":2,"fragmentIndex":1,"fragmentTextOffset":14,"fragmentTextLength":30,)"
            R"("textDirection":"rtl","embeddingLevelHint":1,"bidiContextDepth":3})");
}

TEST(SceneDumpValues, TokenOrdinalsAsStringsBesideNumericFormControlKind) {
  THtmlTextLayoutToken t;
  t.Kind = THtmlLayoutRunKind::mlrFormControl;
  t.EditStyle().TabAlignment = hetaCenter;
  t.EditStyle().TabLeader = hetlUnderline;
  t.TextDirection = THtmlTextDirectionKind::mtdRtl;
  t.UnicodeBidiKind = THtmlUnicodeBidiKind::mubIsolate;
  t.EditEmbed().FormControlKind = THtmlViewerFormControlKind::hfckText;
  // This is 2^64 - 2, too large for a signed 64-bit integer and not exactly representable as a
  // double. It survives only if the id stays an unsigned integer all the way to the text.
  t.SourceNodeId = 0xFFFFFFFFFFFFFFFEull;
  t.EditStyle().FontStyles = KHtmlFontItalic;
  t.EditStyle().FontColor = 0xFF112233u;
  const TJson o = TextTokenToJson(t);
  EXPECT_EQ(o["kind"], "formControl");
  // These four enumerations go out as their ordinal in a string, so renumbering an enumerator
  // would change the dump. The schema refuses a bare number for tabAlignment.
  EXPECT_EQ(o["tabAlignment"], "1");
  EXPECT_EQ(o["tabLeader"], "3");
  EXPECT_EQ(o["textDirection"], "2");
  EXPECT_EQ(o["unicodeBidi"], "3");
  // The type is asserted first because get<int>() would also convert a floating-point value
  // without complaint.
  ASSERT_TRUE(o["formControlKind"].is_number_integer());
  EXPECT_EQ(o["formControlKind"].get<int>(), 1);
  ASSERT_TRUE(o["sourceNodeId"].is_number_unsigned());
  EXPECT_EQ(o["sourceNodeId"].get<uint64_t>(), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(JsonToAscii(o["sourceNodeId"]), "18446744073709551614");
  EXPECT_EQ(o["fontColor"], "#FF112233");
  EXPECT_EQ(JsonToAscii(o["fontStyles"]), R"(["italic"])");
  // Compares the complete list, so an added, dropped or moved key fails here. A deliberate change
  // of the token's keys has to be made in this list too.
  EXPECT_EQ(SceneDumpValuesKeys(o), (std::vector<std::string>{
      "kind", "rect", "text", "sourceParagraphIndex", "sourceFragmentIndex", "sourceNodeId",
      "sourceTextOffset", "sourceTextLength", "structuralBreak", "tabStop", "tabIntervalPx",
      "tabPositionPx", "tabAlignment", "tabLeader", "fontSize", "fontFamily", "fontColor",
      "backgroundColor", "fontStyles", "strikeThrough", "lineHeight", "letterSpacing",
      "textDirection", "unicodeBidi", "bidiLevel", "embeddingLevelHint", "bidiContextDepth",
      "preserveWhitespace", "collapsibleWhitespace", "clusterCount", "complexClusters",
      "hasBidiControls", "primaryScript", "shapingFontFamily", "shapingRunCount",
      "shapingRunSignature", "needsComplexShaping", "baselineOffset", "linkHref", "imageKey",
      "imageAlt", "imageBorderRadius", "formControlKey", "formControlKind",
      "formControlMarginLeft", "formControlMarginTop", "formControlMarginRight",
      "formControlMarginBottom"}));
  t.Kind = THtmlLayoutRunKind::mlrImage;
  EXPECT_EQ(TextTokenToJson(t)["kind"], "image");
  // 9 is not a named run kind and falls back to "text".
  t.Kind = THtmlLayoutRunKind(9);
  EXPECT_EQ(TextTokenToJson(t)["kind"], "text");
}

TEST(SceneDumpValues, ConstraintSpaceOfGridContextIsWrittenAsBlock) {
  THtmlNgConstraintSpace grid;
  grid.ParentIndex = 0;
  grid.OwnerBlockIndex = 4;
  grid.OwnerFragmentIndex = 6;
  grid.Kind = THtmlNgConstraintSpaceKind::mncsGridFormattingContext;
  grid.OwnerNodePath = QStringLiteral("/html/body/div[2]");
  grid.FormattingContextPath = QStringLiteral("grid:1");
  grid.AvailableInlineSize = 600.125f;
  grid.OriginX = 8;
  grid.IsFormattingContextRoot = true;
  // The default-constructed space in front puts the grid at position 1, which is where its "index"
  // comes from, and gives its parentIndex of 0 an entry to refer to.
  const TJson a = ConstraintSpacesToJson({THtmlNgConstraintSpace{}, grid});
  ASSERT_EQ(a.size(), 2u);
  // 600.125 is a tie and goes to the even 600.12. Whole numbers such as the origin 8 keep their
  // ".0", while the indexes are written as integers.
  EXPECT_EQ(JsonToAscii(a[1]),
            R"({"index":1,"parentIndex":0,"ownerBlockIndex":4,"ownerFragmentIndex":6,"kind":"block",)"
            R"("ownerNodePath":"/html/body/div[2]","formattingContextPath":"grid:1","availableInlineSize":600.12,)"
            R"("availableBlockSize":0.0,"originX":8.0,"originY":0.0,"isFormattingContextRoot":true})");
  EXPECT_EQ(a[0]["kind"], "viewport");
  EXPECT_EQ(JsonToAscii(ConstraintSpacesToJson({})), "[]");
}
