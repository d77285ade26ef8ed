// The paint item and structure objects of the scene dump: key lists and order, keys written only
// when something holds, the token merge and truncation, names and matrices.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "scene_dump_test_util.h"

using namespace kivHtml;
using namespace kivSceneDumpTest;

namespace {

// Lists the keys in the order of iteration, so comparing with a vector checks their order as well
// as their presence.
std::vector<std::string> SceneDumpItemsKeys(const TJson &AObject) {
  std::vector<std::string> keys;
  for (auto it = AObject.begin(); it != AObject.end(); ++it)
    keys.push_back(it.key());
  return keys;
}

// Asks with find because reading a missing key of a const object through the index operator is not
// allowed in nlohmann::json.
bool SceneDumpItemsHas(const TJson &AObject, const char *AKey) { return AObject.find(AKey) != AObject.end(); }

// Tokens that never merge: each has its own source node.
THtmlTextLayoutTokens SceneDumpItemsTokens(int ACount) {
  // Each token's text is its own index, which lets the truncation test tell from the text which
  // tokens were kept.
  THtmlTextLayoutTokens tokens;
  tokens.reserve(ACount);
  for (int i = 0; i < ACount; ++i)
    tokens.append(SceneDumpTestToken(QString::number(i), float(i), float(i) + 1, uint64_t(i + 1), 0));
  return tokens;
}

} // namespace

// Pins the complete key order of a default item, then shows that the two optional keys slip in
// directly behind their flags without moving anything else.
TEST(SceneDumpItems, PaintItemKeysInOrderWithOptionalKeysAbsent) {
  THtmlPaintItem item;
  const TJson o = PaintItemToJson(7, item);
  EXPECT_EQ(SceneDumpItemsKeys(o), (std::vector<std::string>{
      "index", "kind", "paintOrder", "sourceBlockIndex", "sourceBlockCount", "rect", "text",
      "nestedHtmlLength", "cellCount", "rowCount", "fillColor", "strokeColor", "strokeThickness",
      "fontSize", "fontFamily", "fontColor", "fontStyles", "strikeThrough", "paddingLeft",
      "paddingTop", "paddingRight", "paddingBottom", "textAlign", "url", "sourceNodeId",
      "formControlKind", "formControlKey", "imageKey", "imageWidthHint", "imageHeightHint",
      "imageAlt", "imageCaption", "objectFit", "objectPositionX", "objectPositionY",
      "cornerRadius", "hasShadow", "textIndent", "overflowHidden", "visibilityHidden",
      "hasTextBreakToken", "opacity", "hasLocalClipRect", "isolationIsolate", "hasTransform",
      "transformTranslateX", "transformTranslateY", "transformScaleX", "transformScaleY",
      "transformRotationDeg", "transformOriginX", "transformOriginY",
      "transformOriginXIsPercent", "transformOriginYIsPercent", "transformSkewXDeg",
      "transformSkewYDeg", "hasFilter", "filterBlurPx", "filterBrightness", "filterGrayscale",
      "backgroundImageKey", "backgroundSize", "backgroundRepeat", "backgroundPositionX",
      "backgroundPositionY", "floatKind", "zIndex", "textTokenCount", "textTokensTruncated",
      "textTokens", "cellRects", "tableRowRects", "tableColumnWidths", "tableCellSpacing",
      "tableBorderCollapse", "tableKey", "tableCells", "tableSolverTrace", "tableRows"}));
  EXPECT_EQ(o["index"], 7);
  // The flags are written even when they are false; only the objects that belong to them are left
  // out.
  EXPECT_EQ(o["hasTextBreakToken"], false);
  EXPECT_EQ(o["hasLocalClipRect"], false);
  // Empty lists appear as [] and are not omitted, so a reader of the dump can rely on the keys.
  for (const char *list : {"textTokens", "cellRects", "tableRowRects", "tableColumnWidths", "tableCells", "tableRows"})
    EXPECT_EQ(JsonToAscii(o[list]), "[]") << list;
  EXPECT_EQ(JsonToAscii(o["tableSolverTrace"]["rowSpanAdjustments"]), "[]");

  item.HasTextBreakToken = true;
  item.HasLocalClipRect = true;
  item.LocalClipRect = TRectF{1, 2, 3, 4};
  const TJson withBoth = PaintItemToJson(0, item);
  const auto keys = SceneDumpItemsKeys(withBoth);
  // Exactly two more keys, asserted before the vector is indexed with 41 and 44.
  ASSERT_EQ(keys.size(), SceneDumpItemsKeys(o).size() + 2);
  // hasTextBreakToken is key 40, so its object is 41. That moves opacity to 42 and
  // hasLocalClipRect to 43, and puts the clip rectangle at 44.
  EXPECT_EQ(keys[41], "textBreakToken");
  EXPECT_EQ(keys[44], "localClipRect");
  // Width and height are derived from the edges: 3 - 1 and 4 - 2.
  EXPECT_EQ(JsonToAscii(withBoth["localClipRect"]),
            R"({"left":1.0,"top":2.0,"right":3.0,"bottom":4.0,"width":2.0,"height":2.0})");
}

TEST(SceneDumpItems, PaintItemValues) {
  const TSceneDumpTestScene scene = SceneDumpTestTableScene();
  const THtmlPaintItem &table = scene.Items[0];
  const TJson o = PaintItemToJson(0, table);
  EXPECT_EQ(o["kind"], "tableGroup");
  // Only the length of the nested HTML is written, not the HTML itself.
  EXPECT_EQ(o["nestedHtmlLength"], 8);
  EXPECT_EQ(o["cellCount"], 3);
  EXPECT_EQ(o["rowCount"], 2);
  // This kind is written as its number, unlike the item's own kind, which is written as a name.
  EXPECT_TRUE(o["formControlKind"].is_number_integer());
  EXPECT_EQ(o["formControlKind"], 12);
  // Greater than the largest signed 64-bit value, and with its lowest bit set, so a detour through
  // a signed integer or a double would show.
  EXPECT_EQ(o["sourceNodeId"].get<uint64_t>(), 0x8000000000000001ull);
  EXPECT_EQ(o["transformScaleX"].get<double>(), 0.5);
  // Rotation and grayscale are rounded to three places, while lengths such as the column width and
  // the border radius below get two.
  EXPECT_EQ(o["transformRotationDeg"].get<double>(), 12.346);
  EXPECT_EQ(o["filterGrayscale"].get<double>(), 0.333);
  EXPECT_EQ(o["floatKind"], "left");
  EXPECT_EQ(o["tableColumnWidths"][1].get<double>(), 148.01);  // the single 148.005 lies just above the tie
  EXPECT_EQ(o["tableRows"][0]["sectionKind"], "hero");
  EXPECT_EQ(o["tableRows"][0]["borderRadius"].get<double>(), 2.12);
  // The break token is optional for each cell by itself: the first cell has none, the third one
  // does.
  EXPECT_FALSE(SceneDumpItemsHas(o["tableCells"][0], "textBreakToken"));
  EXPECT_EQ(o["tableCells"][2]["textBreakToken"]["fragmentTextOffset"], 3);
  EXPECT_EQ(o["tableSolverTrace"]["rowSpanAdjustments"][0]["distributionMode"], "proportional-nonempty");
  // Value 6 lies behind the last known kind and must come out as "unknown". The table group is
  // missing from the loop because the scene above already covers it.
  for (const auto kind : {THtmlPaintItemKind::mpiText, THtmlPaintItemKind::mpiRule, THtmlPaintItemKind::mpiImage,
                          THtmlPaintItemKind::mpiTableRow, THtmlPaintItemKind::mpiContainer, THtmlPaintItemKind(6)}) {
    THtmlPaintItem item;
    item.Kind = kind;
    // Indexed by the numeric value of the kind, so the names must stay in the order of the enum.
    // "tableGroup" holds its place although the loop does not ask for it.
    const char *expected[] = {"text", "rule", "image", "tableRow", "tableGroup", "container", "unknown"};
    EXPECT_EQ(PaintItemToJson(0, item)["kind"], expected[int(kind)]);
  }
}

TEST(SceneDumpItems, TokensAreMergedBeforeTheyAreCounted) {
  const TSceneDumpTestScene scene = SceneDumpTestTextScene();
  const THtmlPaintItem &text = scene.Items[0];
  // Five tokens go in and four come out, so one neighbouring pair is merged. The count that is
  // reported is the one after merging.
  ASSERT_EQ(text.TextTokens.size(), 5);
  // Both start with wrong values, so the call has to write them.
  int32_t count = -1;
  bool truncated = true;
  const TJson tokens = TextTokensToJson(text.TextTokens, count, truncated);
  EXPECT_EQ(count, 4);
  EXPECT_FALSE(truncated);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0]["text"], "Hello,");
  // Equals the number of characters in "Hello,", so the source length has to cover the whole
  // written token.
  EXPECT_EQ(tokens[0]["sourceTextLength"], 6);
  EXPECT_EQ(tokens[0]["rect"]["right"].get<double>(), 50.5);
  EXPECT_EQ(tokens[1]["collapsibleWhitespace"], true);
  // Direction and bidi mode are written as numbers inside strings, not as names and not as JSON
  // numbers.
  EXPECT_EQ(tokens[2]["textDirection"], "2");
  EXPECT_EQ(tokens[2]["unicodeBidi"], "3");
  // The paint item has to report the same count and flag as the direct call.
  const TJson item = PaintItemToJson(0, text);
  EXPECT_EQ(item["textTokenCount"], 4);
  EXPECT_EQ(item["textTokensTruncated"], false);
}

TEST(SceneDumpItems, MoreThan4096TokensKeepTheFirstAndLast2048) {
  struct Case { int Tokens; size_t Written; bool Truncated; };
  // One case exactly at the limit, one just above it and one far above. With 4097 tokens only
  // token 2048 is dropped, with 5000 the 904 tokens from 2048 to 2951.
  const Case cases[] = {{4096, 4096, false}, {4097, 4096, true}, {5000, 4096, true}};
  for (const Case &c : cases) {
    THtmlPaintItem item;
    item.TextTokens = SceneDumpItemsTokens(c.Tokens);
    const TJson o = PaintItemToJson(0, item);
    // The count is that of all tokens and not of those written, so the dump still shows how many
    // there were.
    EXPECT_EQ(o["textTokenCount"], c.Tokens);
    EXPECT_EQ(o["textTokensTruncated"], c.Truncated);
    const TJson &written = o["textTokens"];
    ASSERT_EQ(written.size(), c.Written);
    EXPECT_EQ(written[0]["text"], "0");
    EXPECT_EQ(written[2047]["text"], "2047");
    // The first token after the gap. For 5000 tokens it is 5000 - 2048 = 2952. At 4096 it is 2048,
    // which means there is no gap.
    EXPECT_EQ(written[2048]["text"], std::to_string(c.Tokens - 2048));
    EXPECT_EQ(written[4095]["text"], std::to_string(c.Tokens - 1));
  }
}

TEST(SceneDumpItems, LayoutFragmentAndObjectKeys) {
  const TSceneDumpTestScene scene = SceneDumpTestTextScene();
  const TJson block = LayoutFragmentToJson(0, scene.LayoutFragments[0]);
  // Fragments and layout objects write this block with the same keys in the same order, so both
  // expected lists below are built from it.
  const std::vector<std::string> transformAndFilter{
      "isolationIsolate", "hasTransform", "transformTranslateX", "transformTranslateY", "transformScaleX",
      "transformScaleY", "transformRotationDeg", "transformOriginX", "transformOriginY",
      "transformOriginXIsPercent", "transformOriginYIsPercent", "transformSkewXDeg", "transformSkewYDeg",
      "hasFilter", "filterBlurPx", "filterBrightness", "filterGrayscale"};
  std::vector<std::string> fragmentKeys{"index", "kind", "parentIndex", "itemIndex", "bounds",
                                        "sourceParagraphIndex", "sourceFragmentIndex", "sourceTextOffset",
                                        "sourceTextLength", "paintOrder", "zIndex", "positionKind", "overflowHidden",
                                        "opacity", "cornerRadius", "hasLocalClipRect"};
  fragmentKeys.insert(fragmentKeys.end(), transformAndFilter.begin(), transformAndFilter.end());
  for (const char *k : {"hasTextBreakToken", "textBreakToken", "resumeSignature", "text", "url"})
    fragmentKeys.push_back(k);
  // This fragment has a break token but no clip rectangle, so the list contains textBreakToken and
  // goes straight from hasLocalClipRect to the transform keys.
  EXPECT_EQ(SceneDumpItemsKeys(block), fragmentKeys);
  EXPECT_EQ(block["opacity"].get<double>(), 0.877);
  EXPECT_EQ(block["kind"], "block");

  const TJson token = LayoutFragmentToJson(1, scene.LayoutFragments[1]);
  EXPECT_EQ(token["kind"], "textToken");
  EXPECT_FALSE(SceneDumpItemsHas(token, "textBreakToken"));
  // Sixteen keys stand before it, index to hasLocalClipRect, so an existing clip rectangle takes
  // position 16 and pushes the transform keys back.
  EXPECT_EQ(SceneDumpItemsKeys(token)[16], "localClipRect");
  EXPECT_EQ(token["localClipRect"]["height"].get<double>(), 32.0);

  const TJson object = LayoutObjectToJson(0, scene.LayoutObjects[0]);
  std::vector<std::string> objectKeys{"index", "kind", "parentIndex", "itemIndex", "rootFragmentIndex",
                                      "fragmentTreeNodeIndex", "bounds", "paintOrder", "zIndex", "positionKind",
                                      "overflowHidden", "opacity", "cornerRadius", "hasLocalClipRect"};
  objectKeys.insert(objectKeys.end(), transformAndFilter.begin(), transformAndFilter.end());
  objectKeys.push_back("childObjectIndexes");
  EXPECT_EQ(SceneDumpItemsKeys(object), objectKeys);
  EXPECT_EQ(JsonToAscii(object["childObjectIndexes"]), "[]");
  THtmlLayoutObject odd;
  // A value outside the known kinds must give a name and not fail. The position kind, in contrast,
  // is written as a plain number.
  odd.Kind = THtmlLayoutObjectKind(4);
  odd.PositionKind = THtmlPositionKind::mpAbsolute;
  EXPECT_EQ(LayoutObjectToJson(0, odd)["kind"], "unknown");
  EXPECT_EQ(LayoutObjectToJson(0, odd)["positionKind"], 2);
}

TEST(SceneDumpItems, StackingContextWritesClipRectAlwaysAndNullWithoutClip) {
  const TSceneDumpTestScene scene = SceneDumpTestTableScene();
  const TJson contexts = StackingContextsToJson(scene.StackingContexts);
  ASSERT_EQ(contexts.size(), 2u);
  // Here clipRect is always among the keys. Paint items and layout fragments omit theirs when
  // there is none, whereas a context writes null.
  EXPECT_EQ(SceneDumpItemsKeys(contexts[0]), (std::vector<std::string>{
      "index", "parentIndex", "chunkIndex", "ownerFragmentIndex", "ownerLayoutObjectIndex",
      "ownerFragmentTreeNodeIndex", "clipNodeIndex", "effectNodeIndex", "transformNodeIndex", "bounds",
      "paintOrder", "zIndex", "positionKind", "phase", "isRoot", "hasClipRect", "clipRect",
      "clipFragmentIndexes", "chunkIndexes", "childContextIndexes"}));
  EXPECT_TRUE(contexts[0]["clipRect"].is_null());
  EXPECT_EQ(JsonToAscii(contexts[0]["chunkIndexes"]), "[]");
  EXPECT_EQ(contexts[1]["clipRect"]["width"].get<double>(), 300.0);
  EXPECT_EQ(contexts[1]["phase"], "positive-z");
  EXPECT_EQ(contexts[1]["index"], 1);

  // Clip nodes follow the same rule for both of their rectangles: the key stays and the value
  // becomes null.
  const TJson clips = ClipPropertyNodesToJson(scene.ClipNodes);
  EXPECT_EQ(SceneDumpItemsKeys(clips[0]), (std::vector<std::string>{
      "index", "parentIndex", "fragmentIndex", "isRoot", "hasClipRect", "clipRect", "hasCombinedClipRect",
      "combinedClipRect"}));
  EXPECT_TRUE(clips[0]["clipRect"].is_null());
  EXPECT_TRUE(clips[0]["combinedClipRect"].is_null());
  EXPECT_EQ(clips[1]["combinedClipRect"]["bottom"].get<double>(), 100.0);

  // In enum order, with one value past the end to reach the fallback. The phases use hyphens, the
  // chunk kinds below camel case.
  const char *phases[] = {"negative-z", "in-flow", "float", "positioned-auto", "positive-z", "unknown"};
  for (int p = 0; p < 6; ++p)
    EXPECT_STREQ(StackingPhaseName(THtmlStackingContextPhase(p)), phases[p]);
  const char *chunks[] = {"normalFlow", "float", "positioned", "stackingContext", "unknown"};
  for (int c = 0; c < 5; ++c)
    EXPECT_STREQ(PaintChunkKindName(THtmlPaintChunkKind(c)), chunks[c]);
}

TEST(SceneDumpItems, IdentityMatricesAndTransformNodeKeys) {
  THtmlTransformPropertyNode identity;
  // A default node already has to carry two identity matrices and report itself as identity,
  // without anything being computed first.
  const TJson o = TransformPropertyNodeToJson(0, identity);
  EXPECT_EQ(SceneDumpItemsKeys(o), (std::vector<std::string>{
      "index", "parentIndex", "fragmentIndex", "translateX", "translateY", "scaleX", "scaleY", "rotationDeg",
      "originX", "originY", "originXIsPercent", "originYIsPercent", "skewXDeg", "skewYDeg", "localMatrix",
      "combinedMatrix", "isIdentity", "isRoot"}));
  for (const char *m : {"localMatrix", "combinedMatrix"}) {
    // Six entries make up the matrix: the 2x2 part, then the translation in m31 and m32.
    EXPECT_EQ(SceneDumpItemsKeys(o[m]), (std::vector<std::string>{"m11", "m12", "m21", "m22", "m31", "m32"}));
    EXPECT_EQ(o[m]["m11"], 1);
    EXPECT_EQ(o[m]["m12"], 0);
    EXPECT_EQ(o[m]["m21"], 0);
    EXPECT_EQ(o[m]["m22"], 1);
    EXPECT_EQ(o[m]["m31"], 0);
    EXPECT_EQ(o[m]["m32"], 0);
  }
  EXPECT_EQ(o["isIdentity"], true);

  // Entries to 4 places, the translation to 2; the third column is not written.
  TMatrix m;
  m.m11 = 0.70710677f;
  m.m12 = -0.70710677f;
  // This and m33 get values that differ from an identity matrix, so they would be noticed if the
  // third column were written.
  m.m13 = 5;
  // 10.125 is exact in binary and therefore a true tie at two places. It is written as 10.12 and
  // not 10.13.
  m.m31 = 10.125f;
  m.m32 = -3.14159f;
  m.m33 = 2;
  // m21 and m22 were never set, so their 0.0 and 1.0 show that a new matrix starts as the
  // identity.
  EXPECT_EQ(JsonToAscii(TransformMatrixToJson(m)), R"({"m11":0.7071,"m12":-0.7071,"m21":0.0,"m22":1.0,"m31":10.12,"m32":-3.14})");
}

TEST(SceneDumpItems, EffectNodeAndChunkAndTreeNodeKeys) {
  const TSceneDumpTestScene scene = SceneDumpTestTableScene();
  const TJson effect = EffectPropertyNodeToJson(1, scene.EffectNodes[1]);
  EXPECT_EQ(SceneDumpItemsKeys(effect), (std::vector<std::string>{
      "index", "parentIndex", "fragmentIndex", "localOpacity", "combinedOpacity", "localBlurPx", "combinedBlurPx",
      "localBrightness", "combinedBrightness", "localGrayscale", "combinedGrayscale", "isRoot"}));
  EXPECT_EQ(effect["localGrayscale"].get<double>(), 0.333);
  const TSceneDumpTestScene text = SceneDumpTestTextScene();
  // A chunk writes its item and fragment indexes last, behind the single values.
  EXPECT_EQ(SceneDumpItemsKeys(PaintChunkToJson(0, text.PaintChunks[0])), (std::vector<std::string>{
      "index", "kind", "bounds", "paintOrder", "zIndex", "positionKind", "overflowHidden", "isStackingContext",
      "contextIndex", "itemIndexes", "fragmentIndexes"}));
  // Tree nodes use the same kind names as layout fragments, here "textToken".
  const TJson node = FragmentTreeNodeToJson(1, text.FragmentTreeNodes[1]);
  EXPECT_EQ(SceneDumpItemsKeys(node), (std::vector<std::string>{
      "index", "parentIndex", "layoutObjectIndex", "sourceFragmentIndex", "bounds", "kind", "isLayoutObjectRoot",
      "childNodeIndexes"}));
  EXPECT_EQ(node["kind"], "textToken");
  // All thirteen lists of the document must be there as [] even for a scene that holds nothing.
  for (const char *list : {"layoutKernelConstraintSpaces", "layoutKernelFragments", "layoutFragments", "layoutObjects",
                           "fragmentTreeNodes", "paintChunks", "clipNodes", "effectNodes", "transformNodes",
                           "stackingContexts", "textProbes", "imageProbes", "items"})
    EXPECT_EQ(JsonToAscii(SceneDumpTestDocument(TSceneDumpTestScene())[list]), "[]") << list;
}

TEST(SceneDumpItems, TheProbeFlagDecidesTheKeysOfEveryProbe) {
  // One probe with every field set and one with none. Together they show that the flag picks the
  // keys and that the contents of a probe do not.
  THtmlSceneProbe full;
  full.Rect = TRectF{1, 1, 2, 2};
  full.Text = QStringLiteral("t");
  full.ImageAlt = QStringLiteral("a");
  full.ImageCaption = QStringLiteral("c");
  full.ImageKey = QStringLiteral("k");
  full.Url = QStringLiteral("u");
  const THtmlSceneProbes probes{full, THtmlSceneProbe()};
  // The same probes are written twice. As texts they lose the image fields even where these are
  // filled, and as images they lose the text.
  const TJson texts = SceneProbesToJson(probes, false);
  const TJson images = SceneProbesToJson(probes, true);
  ASSERT_EQ(texts.size(), 2u);
  ASSERT_EQ(images.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(SceneDumpItemsKeys(texts[i]), (std::vector<std::string>{"rect", "text", "url"}));
    EXPECT_EQ(SceneDumpItemsKeys(images[i]), (std::vector<std::string>{"rect", "imageAlt", "imageCaption", "imageKey", "url"}));
  }
  EXPECT_EQ(texts[0]["text"], "t");
  EXPECT_EQ(images[0]["imageCaption"], "c");
}

TEST(SceneDumpItems, KernelFragmentKeys) {
  const TSceneDumpTestScene scene = SceneDumpTestTextScene();
  const TJson fragments = NgFragmentsToJson(scene.KernelFragments);
  ASSERT_EQ(fragments.size(), 2u);
  // Three rectangles are written for each fragment, followed by its sizes and offsets as values of
  // their own.
  EXPECT_EQ(SceneDumpItemsKeys(fragments[1]), (std::vector<std::string>{
      "index", "parentIndex", "constraintSpaceIndex", "blockIndex", "kind", "flowKind", "sourceNodePath",
      "formattingContextPath", "bounds", "borderBox", "contentBox", "inlineSize", "blockSize", "fragmentOffsetX",
      "fragmentOffsetY", "isFormattingContextRoot", "isOutOfFlow", "childIndexes"}));
  // The kernel kinds are written with hyphens, unlike the camel case kinds of the layout
  // fragments.
  EXPECT_EQ(fragments[1]["kind"], "inline-root");
  EXPECT_EQ(fragments[1]["flowKind"], "in-flow");
  EXPECT_EQ(fragments[1]["blockSize"].get<double>(), 40.38);
  // Children are given as indexes into the same list: fragment 0 names fragment 1, the one checked
  // above.
  EXPECT_EQ(JsonToAscii(fragments[0]["childIndexes"]), "[1]");
}
