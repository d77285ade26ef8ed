// Scenes built by hand for the scene dump tests, the document the viewer assembles from the
// writers, and a comparison of parsed JSON that also checks the order of keys.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cmath>
#include <limits>
#include <string>

#include "html/scene/kivHtml.SceneDump.h"

namespace kivSceneDumpTest {

using namespace kivHtml;

using TSceneDumpTestScene = THtmlSceneDumpLists;

// The document as the viewer control puts it together: items first, then the structures.
inline TJson SceneDumpTestDocument(const TSceneDumpTestScene &AScene) { return SceneDumpToJson(AScene); }

// The common base for the tokens of the scenes below: a left-to-right Latin token in fixed 16 px
// Arial, from which callers then change what differs. The vertical extent is fixed too, from 10 to
// 28.5, and its height of 18.5 equals the LineHeight set further down, so the two have to be
// changed together.
inline THtmlTextLayoutToken SceneDumpTestToken(const QString &AText, float ALeft, float ARight, uint64_t ANode,
                                               int32_t AOffset) {
  THtmlTextLayoutToken t;
  t.Text = AText;
  t.Rect = TRectF{ALeft, 10.0f, ARight, 28.5f};
  t.SourceNodeId = ANode;
  t.SourceTextOffset = AOffset;
  // Length and cluster count both come from the number of UTF-16 code units. That fits texts where
  // one unit is one cluster, such as "Hello" with 5; a text with surrogate pairs or combining
  // marks needs its own ClusterCount afterwards.
  t.SourceTextLength = int32_t(AText.size());
  t.ClusterCount = int32_t(AText.size());
  t.EditStyle().ShapingRunCount = 1;
  t.EditStyle().FontSize = 16;
  t.EditStyle().FontFamily = QStringLiteral("Arial");
  t.EditStyle().FontColor = 0xFF202124u;
  t.EditStyle().LineHeight = 18.5f;
  t.EditStyle().PrimaryScript = QStringLiteral("Latn");
  t.TextDirection = THtmlTextDirectionKind::mtdLtr;
  t.BaselineOffset = 14.125f;
  return t;
}

// A text item: left-to-right words (two of them merge into one token), a right-to-left Hebrew
// run on bidi level 1 with an isolate, a collapsible space, a link, and a break token where the
// text was cut; with the structures a viewer derives for it.
inline TSceneDumpTestScene SceneDumpTestTextScene() {
  // The lists are filled by hand and refer to one another by position, so an index set here is a
  // promise about the order in a list assigned further down. The locals item, hebrew and link are
  // read again after their copies went into the scene, which keeps the derived structures on the
  // same rectangles.
  TSceneDumpTestScene s;
  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind::mpiText;
  item.SourceNodeId = 42;
  item.PaintOrder = 3;
  item.SourceBlockIndex = 0;
  item.SourceBlockCount = 1;
  // 400 wide and 40.375 high. The paragraph's kernel fragment repeats these as InlineSize and
  // BlockSize, and the layout fragment, object, tree node and chunk take the rectangle itself.
  item.Rect = TRectF{8.0f, 8.0f, 408.0f, 48.375f};
  item.FontSize = 16;
  item.FontStyles = KHtmlFontBold;
  item.FontFamily = QStringLiteral("Arial, \"Noto Sans Hebrew\"");
  item.FontColor = 0xFF202124u;
  item.FillColor = 0xFFFFF8E1u;
  // The padding reappears in the paragraph's ContentBox: 8 + 4 = 12 on the left and 8 + 2.5 = 10.5
  // at the top.
  item.PaddingLeft = 4;
  item.PaddingTop = 2.5f;
  item.TextAlign = THtmlTextAlign::mtaRight;
  item.Opacity = 0.87654f;
  // The flag and the token are separate fields, so both are set. Paragraph 1, fragment 2 and
  // offset 5 are also the numbers in the block's ResumeSignature "p1:2:5", and the block takes a
  // copy of the whole token.
  item.HasTextBreakToken = true;
  item.TextBreakToken.ParagraphIndex = 1;
  item.TextBreakToken.FragmentIndex = 2;
  item.TextBreakToken.FragmentTextOffset = 5;
  item.TextBreakToken.FragmentTextLength = 11;
  item.TextBreakToken.TextDirection = THtmlTextDirectionKind::mtdRtl;
  item.TextBreakToken.EmbeddingLevelHint = 1;
  item.TextBreakToken.BidiContextDepth = 1;
  THtmlTextLayoutToken hello = SceneDumpTestToken(QStringLiteral("Hello"), 8, 46.375f, 42, 0);
  // The comma continues "Hello" without a gap: same node, offset 5 right after five code units,
  // left edge 46.375 where the word ends. The space follows in the same way at offset 6 and 50.5.
  THtmlTextLayoutToken comma = SceneDumpTestToken(QStringLiteral(","), 46.375f, 50.5f, 42, 5);
  THtmlTextLayoutToken space = SceneDumpTestToken(QStringLiteral(" "), 50.5f, 54.75f, 42, 6);
  space.IsCollapsibleWhitespace = true;
  // The literal is UTF-8, eight bytes for four UTF-16 code units, so the helper sets a source
  // length of 4. The token's layout fragment below states that 4 by hand.
  THtmlTextLayoutToken hebrew = SceneDumpTestToken(QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), 54.75f,
                                                   90.125f, 43, 0);
  // These lines replace the left-to-right and Latin values from the helper, so they have to come
  // after the call. Direction, level, isolate and script are independent fields; setting one does
  // not derive the others here.
  hebrew.TextDirection = THtmlTextDirectionKind::mtdRtl;
  hebrew.UnicodeBidiKind = THtmlUnicodeBidiKind::mubIsolate;
  hebrew.BidiLevel = 1;
  hebrew.EmbeddingLevelHint = 1;
  hebrew.BidiContextDepth = 1;
  hebrew.HasBidiControls = true;
  hebrew.EditStyle().PrimaryScript = QStringLiteral("Hebr");
  hebrew.EditStyle().ShapingFontFamily = QStringLiteral("Noto Sans Hebrew");
  hebrew.ShapingRunSignature = QStringLiteral("hebr|rtl|Noto Sans Hebrew");
  hebrew.EditStyle().NeedsComplexShaping = true;
  THtmlTextLayoutToken link = SceneDumpTestToken(QStringLiteral("docs"), 94, 126.5f, 44, 0);
  // The target contains double quotes, which JSON has to escape, and an ampersand and angle
  // brackets, which it may carry as they are. The text probe at the end takes the same string.
  link.EditStyle().LinkHref = QStringLiteral("https://example.org/a?b=\"c\"&d=<e>");
  link.EditStyle().FontStyles = KHtmlFontUnderline;
  link.EditStyle().FontColor = 0xFF1A73E8u;
  link.IsTabStop = false;
  link.EditStyle().TabAlignment = hetaDecimal;
  link.EditStyle().TabLeader = hetlDots;
  // The list holds copies, so a token has to be complete before this line. The order follows the
  // left edges: 8, 46.375, 50.5, 54.75, 94.
  item.TextTokens = {hello, comma, space, hebrew, link};
  s.Items.append(item);

  // The viewport becomes constraint space 0 and the inline space 1. ParentIndex here and
  // ConstraintSpaceIndex in the two kernel fragments rely on that order.
  THtmlNgConstraintSpace viewport;
  viewport.Kind = THtmlNgConstraintSpaceKind::mncsViewport;
  viewport.OwnerNodePath = QStringLiteral("/html");
  viewport.FormattingContextPath = QStringLiteral("viewport");
  // 416 is the 400 of the paragraph plus 8 on either side.
  viewport.AvailableInlineSize = 416;
  viewport.AvailableBlockSize = 600;
  viewport.IsFormattingContextRoot = true;
  THtmlNgConstraintSpace inlineSpace;
  inlineSpace.ParentIndex = 0;
  inlineSpace.OwnerBlockIndex = 0;
  inlineSpace.OwnerFragmentIndex = 1;
  inlineSpace.Kind = THtmlNgConstraintSpaceKind::mncsInlineFormattingContext;
  inlineSpace.OwnerNodePath = QStringLiteral("/html/body/p[1]");
  inlineSpace.FormattingContextPath = QStringLiteral("viewport/inline:0");
  inlineSpace.AvailableInlineSize = 400;
  inlineSpace.OriginX = 8;
  inlineSpace.OriginY = 8;
  s.ConstraintSpaces = {viewport, inlineSpace};
  THtmlNgFragment root;
  root.ConstraintSpaceIndex = 0;
  root.Kind = THtmlNgFragmentKind::mnfViewport;
  // The link between parent and child is stored twice, here as child 1 and in the paragraph as
  // ParentIndex 0. Both have to match the order in KernelFragments.
  root.ChildIndexes = {1};
  root.SourceNodePath = QStringLiteral("/html");
  // The root has no padding or border, so its three boxes coincide. Its height of 56.375 is the
  // paragraph's bottom edge, 48.375, plus 8.
  root.Bounds = root.BorderBox = root.ContentBox = TRectF{0, 0, 416, 56.375f};
  root.InlineSize = 416;
  root.BlockSize = 56.375f;
  root.IsFormattingContextRoot = true;
  THtmlNgFragment para;
  para.ParentIndex = 0;
  para.ConstraintSpaceIndex = 1;
  para.BlockIndex = 0;
  para.Kind = THtmlNgFragmentKind::mnfInlineFormattingRoot;
  para.SourceNodePath = QStringLiteral("/html/body/p[1]");
  para.FormattingContextPath = QStringLiteral("viewport/inline:0");
  para.Bounds = para.BorderBox = TRectF{8, 8, 408, 48.375f};
  para.ContentBox = TRectF{12, 10.5f, 408, 48.375f};
  para.InlineSize = 400;
  para.BlockSize = 40.375f;
  para.FragmentOffsetX = 8;
  para.FragmentOffsetY = 8;
  s.KernelFragments = {root, para};

  // The block becomes layout fragment 0 and the Hebrew token fragment 1. The layout object, the
  // tree nodes and the paint chunk below point at these positions; the other words get no fragment
  // of their own.
  THtmlLayoutFragment block;
  block.Kind = THtmlLayoutFragmentKind::mlfBlock;
  block.ItemIndex = 0;
  block.Bounds = item.Rect;
  block.PaintOrder = 3;
  block.EditExtra().Opacity = 0.87654f;
  block.EditExtra().HasTextBreakToken = true;
  block.EditExtra().TextBreakToken = item.TextBreakToken;
  block.ResumeSignature = QStringLiteral("p1:2:5");
  THtmlLayoutFragment tokenFragment;
  tokenFragment.Kind = THtmlLayoutFragmentKind::mlfTextToken;
  tokenFragment.ParentIndex = 0;
  tokenFragment.ItemIndex = 0;
  tokenFragment.Bounds = hebrew.Rect;
  tokenFragment.SourceParagraphIndex = 0;
  tokenFragment.SourceFragmentIndex = 1;
  tokenFragment.SourceTextOffset = 0;
  tokenFragment.SourceTextLength = 4;
  tokenFragment.PaintOrder = 3;
  tokenFragment.EditExtra().HasLocalClipRect = true;
  tokenFragment.EditExtra().LocalClipRect = TRectF{8, 8, 408, 40};
  tokenFragment.Text = hebrew.Text;
  s.LayoutFragments = {block, tokenFragment};
  THtmlLayoutObject object;
  object.Kind = THtmlLayoutObjectKind::mloBlock;
  object.ItemIndex = 0;
  object.RootFragmentIndex = 0;
  object.FragmentTreeNodeIndex = 0;
  object.Bounds = item.Rect;
  object.PaintOrder = 3;
  s.LayoutObjects = {object};
  // Tree nodes have their own numbering, apart from that of the fragments: SourceFragmentIndex
  // leads to the fragment, ParentIndex and ChildNodeIndexes stay within the tree. In this scene
  // both numberings happen to be 0 and 1.
  THtmlFragmentTreeNode rootNode;
  rootNode.LayoutObjectIndex = 0;
  rootNode.SourceFragmentIndex = 0;
  rootNode.ChildNodeIndexes = {1};
  rootNode.Bounds = item.Rect;
  rootNode.IsLayoutObjectRoot = true;
  THtmlFragmentTreeNode tokenNode;
  tokenNode.ParentIndex = 0;
  tokenNode.LayoutObjectIndex = 0;
  tokenNode.SourceFragmentIndex = 1;
  tokenNode.Bounds = hebrew.Rect;
  tokenNode.Kind = THtmlLayoutFragmentKind::mlfTextToken;
  s.FragmentTreeNodes = {rootNode, tokenNode};
  THtmlPaintChunk chunk;
  chunk.Kind = THtmlPaintChunkKind::mpcNormalFlow;
  chunk.ItemIndexes = {0};
  chunk.FragmentIndexes = {0, 1};
  chunk.Bounds = item.Rect;
  chunk.PaintOrder = 3;
  chunk.ContextIndex = 0;
  s.PaintChunks = {chunk};
  // One root node for clip, effect and transform, otherwise with default values. The stacking
  // context refers to each of them as index 0, so none of the three lists may be left empty.
  THtmlClipPropertyNode clip;
  clip.IsRoot = true;
  s.ClipNodes = {clip};
  THtmlEffectPropertyNode effect;
  effect.IsRoot = true;
  s.EffectNodes = {effect};
  THtmlTransformPropertyNode transform;
  transform.IsRoot = true;
  s.TransformNodes = {transform};
  THtmlStackingContext context;
  context.ChunkIndex = 0;
  context.ClipNodeIndex = 0;
  context.EffectNodeIndex = 0;
  context.TransformNodeIndex = 0;
  context.ChunkIndexes = {0};
  context.Bounds = TRectF{0, 0, 416, 56.375f};
  context.Phase = THtmlStackingContextPhase::mscpInFlow;
  context.IsRoot = true;
  s.StackingContexts = {context};
  THtmlSceneProbe textProbe;
  textProbe.Rect = link.Rect;
  textProbe.Text = QStringLiteral("docs");
  textProbe.Url = link.Style().LinkHref;
  // A marker text: if it turns up in the dump, the writer has put an image field into a text
  // probe. The image probe of the table scene does the same with Text.
  textProbe.ImageAlt = QStringLiteral("never written for a text probe");
  s.TextProbes = {textProbe};
  return s;
}

// A table item: two rows, three cells (one spanning both rows), cell metas with a clipped cell
// carrying a break token, the solver trace with a row-span adjustment; plus a clipped stacking
// context and a transformed one.
inline TSceneDumpTestScene SceneDumpTestTableScene() {
  TSceneDumpTestScene s;
  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind::mpiTableGroup;
  // This id lies above the largest signed 64-bit integer and is not exact as a double, so it
  // survives only if it is handled as an unsigned integer throughout.
  item.SourceNodeId = 0x8000000000000001ull;
  item.PaintOrder = 1;
  item.SourceBlockIndex = 2;
  item.SourceBlockCount = 2;
  item.Rect = TRectF{10.5f, 20, 310.5f, 120.25f};
  item.NestedHtml = QStringLiteral("<b>x</b>");
  // Cells, CellRects and CellPaintOrder are parallel lists, and CellIndex in the cell metas points
  // into them. A cell added to one has to be added to the others.
  item.Cells = {QStringLiteral("Name"), QStringLiteral("Total"), QStringLiteral("12,50 \u20AC")};
  // The grid is 300 wide: 150 for the first column, 2 of spacing, 148 for the second. The first
  // cell runs from 20 to 120.25 and so covers both rows and the gap between 60 and 62.
  item.CellRects = {TRectF{10.5f, 20, 160.5f, 120.25f}, TRectF{162.5f, 20, 310.5f, 60},
                    TRectF{162.5f, 62, 310.5f, 120.25f}};
  item.CellPaintOrder = {0, 1, 2};
  THtmlPaintTableRow head;
  head.BackgroundColor = 0xFFEEEEEEu;
  head.BorderColor = 0xFF999999u;
  head.BorderWidth = 1;
  head.BorderRadius = 2.125f;
  head.SectionKind = THtmlLayoutSectionKind::mlsHero;
  head.TableIsPresentation = true;
  head.BackgroundImageKey = QStringLiteral("https://img.example/bg.png");
  head.BackgroundSize = THtmlBackgroundSizeKind::mbsCover;
  head.BackgroundRepeat = THtmlBackgroundRepeatKind::mbrNoRepeat;
  head.BackgroundPositionX = THtmlBackgroundPositionKind::mbpCenter;
  head.BackgroundPositionY = THtmlBackgroundPositionKind::mbpTop;
  THtmlPaintTableRow body;
  body.HasShadow = true;
  body.ZIndex = 2;
  item.TableRows = {head, body};
  item.TableRowRects = {TRectF{10.5f, 20, 310.5f, 60}, TRectF{10.5f, 62, 310.5f, 120.25f}};
  item.TableRowPaintOrder = {0, 1};
  item.TableColumnWidths = {150, 148.005f};
  item.TableCellSpacing = 2;
  item.TableBorderCollapse = true;
  item.TableKey = QStringLiteral("t:2:2x2");
  THtmlPaintTableCellMeta name;
  name.RowIndex = 0;
  // The last row follows from the span: row 0 + span 2 - 1 = 1. The other two cells start and end
  // in the same row and leave RowSpan at its default.
  name.LastRowIndex = 1;
  name.ColumnIndex = 0;
  name.CellIndex = 0;
  name.RowSpan = 2;
  name.Rect = item.CellRects[0];
  name.TextSnippet = QStringLiteral("Name");
  THtmlPaintTableCellMeta total;
  total.RowIndex = 0;
  total.LastRowIndex = 0;
  total.ColumnIndex = 1;
  total.CellIndex = 1;
  total.Rect = item.CellRects[1];
  total.TextSnippet = QStringLiteral("Total");
  total.ImageUrl = QStringLiteral("cid:logo");
  THtmlPaintTableCellMeta amount;
  amount.RowIndex = 1;
  amount.LastRowIndex = 1;
  amount.ColumnIndex = 1;
  amount.CellIndex = 2;
  amount.Rect = item.CellRects[2];
  amount.TextSnippet = QStringLiteral("12,50 \u20AC");
  amount.NestedHtmlLength = 8;
  amount.HasClippedText = true;
  amount.ContentResumeSignature = QStringLiteral("cell:2:resume");
  amount.HasTextBreakToken = true;
  amount.TextBreakToken.ParagraphIndex = 0;
  amount.TextBreakToken.FragmentIndex = 0;
  // Offset 3 and length 4 reach exactly to the end of the cell's text, which has seven characters.
  amount.TextBreakToken.FragmentTextOffset = 3;
  amount.TextBreakToken.FragmentTextLength = 4;
  amount.TextBreakToken.TextDirection = THtmlTextDirectionKind::mtdLtr;
  item.TableCells = {name, total, amount};
  // The key is copied, so the item's TableKey has to be set before this line.
  item.TableSolverTrace.TableKey = item.TableKey;
  item.TableSolverTrace.WidthSource = QStringLiteral("attribute");
  item.TableSolverTrace.AvailableWidth = 600;
  item.TableSolverTrace.EffectiveBlockWidth = 584.5f;
  item.TableSolverTrace.TableAvailableWidth = 300;
  item.TableSolverTrace.PreferredWidth = 300;
  item.TableSolverTrace.GridMinWidth = 96.125f;
  item.TableSolverTrace.IntrinsicPreferredWidth = 210.375f;
  item.TableSolverTrace.SoftPreferredWidth = 250;
  item.TableSolverTrace.ContentPreferredWidth = 210.375f;
  item.TableSolverTrace.UsedWidth = 300;
  item.TableSolverTrace.UsedMeasuredHeights = true;
  item.TableSolverTrace.RowHeights = {40, 58.25f};
  THtmlPaintTableRowSpanAdjustment adjustment;
  adjustment.StartRow = 0;
  adjustment.SpanRows = 2;
  // 100.25 is what the spanning cell needs: rows of 40 and 58.25 plus the spacing of 2. With 90
  // already there, 10.25 is added.
  adjustment.DesiredHeight = 100.25f;
  adjustment.CurrentSpanHeight = 90;
  adjustment.AddedHeight = 10.25f;
  adjustment.DistributionMode = QStringLiteral("proportional-nonempty");
  item.TableSolverTrace.RowSpanAdjustments = {adjustment};
  item.StrokeColor = 0xFF999999u;
  item.StrokeThickness = 1;
  item.CornerRadius = 4;
  item.HasShadow = true;
  item.OverflowHidden = true;
  item.HasLocalClipRect = true;
  item.LocalClipRect = item.Rect;
  // The same scale, rotation and percentage origin are entered again in the transform node below,
  // and the blur and grayscale in the effect node. Nothing derives one from the other, so a change
  // has to be made in both places.
  item.HasTransform = true;
  item.TransformScaleX = 0.5f;
  item.TransformScaleY = 0.5f;
  item.TransformRotationDeg = 12.3456f;
  item.TransformOriginX = 50;
  item.TransformOriginXIsPercent = true;
  item.HasFilter = true;
  item.FilterBlurPx = 1.5f;
  item.FilterGrayscale = 0.3333f;
  item.FloatKind = THtmlFloatKind::mfLeft;
  item.ZIndex = 5;
  item.FormControlKind = THtmlViewerFormControlKind::hfckSelect;
  s.Items.append(item);
  THtmlPaintItem image;
  image.Kind = THtmlPaintItemKind::mpiImage;
  // The rectangle measures 100 by 75, the same as the two size hints.
  image.Rect = TRectF{320, 20, 420, 95};
  image.ImageKey = QStringLiteral("https://img.example/logo.png");
  image.ImageAlt = QStringLiteral("Logo \"ACME\"");
  image.ImageCaption = QStringLiteral("Our logo");
  image.ImageWidthHint = 100;
  image.ImageHeightHint = 75;
  image.ObjectFit = THtmlObjectFitKind::mofScaleDown;
  image.ObjectPositionX = THtmlBackgroundPositionKind::mbpRight;
  image.ObjectPositionY = THtmlBackgroundPositionKind::mbpBottom;
  s.Items.append(image);

  THtmlStackingContext root;
  root.ChunkIndexes = {};
  root.ChildContextIndexes = {1};
  root.Bounds = TRectF{0, 0, 430, 130};
  root.Phase = THtmlStackingContextPhase::mscpInFlow;
  root.IsRoot = true;
  THtmlStackingContext clipped;
  clipped.ParentIndex = 0;
  // This scene fills no layout fragments, layout objects or tree nodes, so the three owner indexes
  // are plain numbers here. Code that followed them into those lists would find nothing at
  // position 0.
  clipped.OwnerFragmentIndex = 0;
  clipped.OwnerLayoutObjectIndex = 0;
  clipped.OwnerFragmentTreeNodeIndex = 0;
  clipped.ClipNodeIndex = 1;
  clipped.TransformNodeIndex = 1;
  clipped.Bounds = item.Rect;
  clipped.PaintOrder = 1;
  clipped.ZIndex = 5;
  clipped.PositionKind = THtmlPositionKind::mpRelative;
  clipped.Phase = THtmlStackingContextPhase::mscpPositiveZ;
  clipped.HasClipRect = true;
  clipped.ClipRect = item.Rect;
  clipped.ClipFragmentIndexes = {0};
  s.StackingContexts = {root, clipped};
  THtmlClipPropertyNode rootClip;
  rootClip.IsRoot = true;
  THtmlClipPropertyNode tableClip;
  tableClip.ParentIndex = 0;
  tableClip.FragmentIndex = 0;
  tableClip.HasClipRect = true;
  tableClip.ClipRect = item.Rect;
  tableClip.HasCombinedClipRect = true;
  // The combined clip ends at 100 and the node's own at 120.25, so a mix-up of the two fields
  // shows in the dump.
  tableClip.CombinedClipRect = TRectF{10.5f, 20, 310.5f, 100};
  s.ClipNodes = {rootClip, tableClip};
  THtmlEffectPropertyNode rootEffect;
  rootEffect.IsRoot = true;
  THtmlEffectPropertyNode tableEffect;
  tableEffect.ParentIndex = 0;
  tableEffect.FragmentIndex = 0;
  // Local and combined opacity differ for the same reason. Blur and grayscale are equal in both
  // forms and would not reveal a swap.
  tableEffect.LocalOpacity = 0.5f;
  tableEffect.CombinedOpacity = 0.25f;
  tableEffect.LocalBlurPx = 1.5f;
  tableEffect.CombinedBlurPx = 1.5f;
  tableEffect.LocalGrayscale = 0.3333f;
  tableEffect.CombinedGrayscale = 0.3333f;
  s.EffectNodes = {rootEffect, tableEffect};
  THtmlTransformPropertyNode rootTransform;
  rootTransform.IsRoot = true;
  THtmlTransformPropertyNode tableTransform;
  tableTransform.ParentIndex = 0;
  tableTransform.FragmentIndex = 0;
  tableTransform.ScaleX = 0.5f;
  tableTransform.ScaleY = 0.5f;
  tableTransform.RotationDeg = 12.3456f;
  tableTransform.OriginX = 50;
  tableTransform.OriginXIsPercent = true;
  // The matrix is scale 0.5 times a rotation, worked out in double and narrowed at the end: m11
  // and m22 are about 0.4884, m12 about 0.1069 and m21 its negative. The translation in m31 and
  // m32 is a fixed pair, not computed from the origin.
  const double angle = 12.3456 * M_PI / 180.0;
  tableTransform.LocalMatrix.m11 = float(0.5 * std::cos(angle));
  tableTransform.LocalMatrix.m12 = float(0.5 * std::sin(angle));
  tableTransform.LocalMatrix.m21 = float(-0.5 * std::sin(angle));
  tableTransform.LocalMatrix.m22 = float(0.5 * std::cos(angle));
  tableTransform.LocalMatrix.m31 = 80.25f;
  tableTransform.LocalMatrix.m32 = 35.125f;
  // The copy has to follow the last matrix element. IsIdentity is a stored flag that does not
  // follow from the matrix, so it is cleared by hand.
  tableTransform.CombinedMatrix = tableTransform.LocalMatrix;
  tableTransform.IsIdentity = false;
  s.TransformNodes = {rootTransform, tableTransform};
  THtmlSceneProbe imageProbe;
  imageProbe.Rect = image.Rect;
  imageProbe.ImageAlt = image.ImageAlt;
  imageProbe.ImageCaption = image.ImageCaption;
  imageProbe.ImageKey = image.ImageKey;
  imageProbe.Text = QStringLiteral("never written for an image probe");
  s.ImageProbes = {imageProbe};
  return s;
}

// A scene whose values are at their edges: NaN, -0 and infinite numbers, unpaired surrogates,
// ordinals outside their enumerations, 5,000 tokens, a probe list of both kinds.
inline TSceneDumpTestScene SceneDumpTestOddScene() {
  TSceneDumpTestScene s;
  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind(17);
  // JSON has no notation for NaN or infinity, and nlohmann writes both as null. The -0 beside them
  // is an ordinary number whose sign can show in the text.
  item.Rect = TRectF{std::numeric_limits<float>::quiet_NaN(), -0.0f, std::numeric_limits<float>::infinity(), 1};
  // Small enough that rounding to three decimals gives a negative zero.
  item.Opacity = -0.0001f;
  // A high surrogate followed by a space has no valid UTF-8 form, and nlohmann's dump throws on
  // invalid UTF-8 by default, so the conversion has to replace it first.
  item.Text = QStringLiteral("broken ") + QChar(0xD800) + QStringLiteral(" pair");
  item.TextAlign = THtmlTextAlign(99);
  item.ObjectFit = THtmlObjectFitKind(99);
  item.FloatKind = THtmlFloatKind(99);
  item.SourceNodeId = std::numeric_limits<uint64_t>::max();
  item.FontStyles = 0xFF;
  // Token i carries its number as text, is 1 px wide and belongs to node i + 1, so no token has
  // node 0 and no two share one.
  for (int i = 0; i < 5000; ++i)
    item.TextTokens.append(SceneDumpTestToken(QString::number(i), float(i), float(i) + 1, uint64_t(i + 1), 0));
  // Changed inside the item before the item is copied into the scene on the lines below.
  item.TextTokens[3].TextDirection = THtmlTextDirectionKind(9);
  // The flag is set while the rectangle keeps its default, so the case of a clip without a chosen
  // area is covered. The layout object below does the same.
  item.HasLocalClipRect = true;
  s.Items = {item, THtmlPaintItem()};
  THtmlNgConstraintSpace grid;
  grid.Kind = THtmlNgConstraintSpaceKind::mncsGridFormattingContext;
  s.ConstraintSpaces = {grid};
  THtmlNgFragment fragment;
  fragment.Kind = THtmlNgFragmentKind(77);
  fragment.FlowKind = THtmlNgFragmentFlowKind(7);
  s.KernelFragments = {fragment};
  THtmlLayoutFragment layoutFragment;
  layoutFragment.Kind = THtmlLayoutFragmentKind(9);
  s.LayoutFragments = {layoutFragment};
  THtmlLayoutObject object;
  object.HasLocalClipRect = true;
  s.LayoutObjects = {object};
  THtmlStackingContext context;
  context.Phase = THtmlStackingContextPhase(9);
  s.StackingContexts = {context};
  s.PaintChunks = {THtmlPaintChunk()};
  s.PaintChunks[0].Kind = THtmlPaintChunkKind(9);
  s.FragmentTreeNodes = {THtmlFragmentTreeNode()};
  THtmlSceneProbe probe;
  // QStringLiteral takes its length from the literal, so the text keeps all four characters
  // although the first is a null. All four need escaping in JSON.
  probe.Text = QStringLiteral("\u0000\u001F\"\\");
  s.TextProbes = {probe};
  s.ImageProbes = {probe};
  return s;
}

// Compares two parsed values: the same types (numbers compared by value), the same keys in the
// same order, the same array lengths. The first difference is described with its path.
inline bool SceneDumpTestSame(const TJson &AGot, const TJson &AWant, const std::string &APath, std::string &AWhy) {
  // Numbers come before the type check because nlohmann gives signed, unsigned and floating values
  // different types, and 8 against 8.0 should pass. Two integers are compared as integers, since
  // as doubles 9223372036854775809 and 9223372036854775808 would be equal. A NaN in a value that
  // was not parsed equals nothing, not even itself.
  if (AGot.is_number() && AWant.is_number()) {
    const bool same = AGot.is_number_integer() && AWant.is_number_integer() ? AGot == AWant
                                                                            : AGot.get<double>() == AWant.get<double>();
    if (same)
      return true;
    AWhy = APath + ": " + AGot.dump() + " instead of " + AWant.dump();
    return false;
  }
  // From here on both sides have the same type, so the tests below need to look at AGot alone.
  if (AGot.type() != AWant.type()) {
    AWhy = APath + ": " + AGot.dump() + " instead of " + AWant.dump();
    return false;
  }
  if (AGot.is_object()) {
    // Both objects are walked in step, so {a, b} against {b, a} stops at key "a" where "b"
    // belongs. This says something about order only if TJson keeps insertion order, as nlohmann's
    // ordered_json does; its default json sorts the keys.
    auto g = AGot.begin();
    auto w = AWant.begin();
    for (; g != AGot.end() && w != AWant.end(); ++g, ++w) {
      if (g.key() != w.key()) {
        AWhy = APath + ": key \"" + g.key() + "\" where \"" + w.key() + "\" belongs";
        return false;
      }
      if (!SceneDumpTestSame(g.value(), w.value(), APath + "." + g.key(), AWhy))
        return false;
    }
    // The loop ends once either side is used up, so at most one iterator still points at a key. A
    // key missing in the middle was already reported above as a wrong key; this covers the tail,
    // as in {a} against {a, b}.
    if (g != AGot.end() || w != AWant.end()) {
      AWhy = APath + ": " + (g != AGot.end() ? "extra key \"" + g.key() + "\"" : "missing key \"" + w.key() + "\"");
      return false;
    }
    return true;
  }
  if (AGot.is_array()) {
    // Checking the length first keeps the index within both arrays and reports a missing element
    // as a count instead of a chain of shifted differences.
    if (AGot.size() != AWant.size()) {
      AWhy = APath + ": " + std::to_string(AGot.size()) + " elements instead of " + std::to_string(AWant.size());
      return false;
    }
    for (size_t i = 0; i < AGot.size(); ++i)
      if (!SceneDumpTestSame(AGot[i], AWant[i], APath + "[" + std::to_string(i) + "]", AWhy))
        return false;
    return true;
  }
  // Strings, booleans and null are left. AWhy is written only on a difference, and the callers up
  // the recursion pass it on unchanged, so it holds the innermost path and means nothing after a
  // true result.
  if (AGot == AWant)
    return true;
  AWhy = APath + ": " + AGot.dump() + " instead of " + AWant.dump();
  return false;
}

} // namespace kivSceneDumpTest
