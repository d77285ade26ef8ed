// Block boxes (indents, floors, automatic margins, shrink placement, kernel boxes, list markers),
// the estimates beside floats and the four block item builders.
#include <gtest/gtest.h>

#include "html/scene/kivHtml.SceneBlockBox.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneItems.h"
#include "html/text/kivHtml.TextMeasure.h"

#include <functional>
#include "scene_blocks_test_util.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBlocksTest;

namespace {

class SceneBlockBox : public kivSceneBuildTest::TSceneStateTest {};
class SceneItems : public kivSceneBuildTest::TSceneStateTest {};

struct TBox {
  float Content = 0, Width = 0, Left = 0;
};

TBox Box(const THtmlLayoutBlock &ABlock, float AAvailable, float AX = 0,
         const THtmlLayoutKernel &AKernel = THtmlLayoutKernel())
{
  TBox b;
  ResolveBlockBox(ABlock, AKernel, 0, b.Content, b.Width, b.Left, AAvailable, AX);
  return b;
}

THtmlPaintItem Build(const THtmlLayoutBlock &ABlock, bool ATopLevel, float AAvailable, float &AFlowBottom,
                     float ATop = 100, const THtmlLayoutKernel *AKernel = nullptr)
{
  THtmlPaintItem item;
  const THtmlBlockItemArgs args{ATopLevel, nullptr, 0, AKernel, AAvailable, 0, ATop};
  EXPECT_TRUE(BuildKernelBlockItems(ABlock, args, AFlowBottom, item));
  return item;
}

} // namespace

TEST_F(SceneBlockBox, IndentsMarginsAndFloors)
{
  struct TCase {
    const char *Name;
    THtmlLayoutBlock Block;
    float Available;
    float Left, Width;
  };
  THtmlLayoutBlock list = Paragraph(QStringLiteral("item"));
  list.Kind = THtmlLayoutBlockKind::mlbListItem;
  list.Level = 3;
  THtmlLayoutBlock presImage = ImageBlock(QStringLiteral("a.png"));
  presImage.Level = 3;
  presImage.TableIsPresentation = true;
  THtmlLayoutBlock button = ButtonBlock(QStringLiteral("Buy"));
  button.MarginLeftAuto = button.MarginRightAuto = true;
  button.WidthPx = 200;
  THtmlLayoutBlock tightRow = TableRow(QStringLiteral("t"), {TextCell(QStringLiteral("x"))});
  tightRow.MarginLeftAuto = tightRow.MarginRightAuto = true;
  tightRow.WidthPx = 590;
  tightRow.MarginLeft = 3;
  THtmlLayoutBlock roomyRow = tightRow;
  roomyRow.WidthPx = 500;
  THtmlLayoutBlock narrow = Paragraph(QStringLiteral("narrow"));
  THtmlLayoutBlock leftAuto = Paragraph(QStringLiteral("x"));
  leftAuto.MarginLeftAuto = true;
  leftAuto.WidthPx = 100;
  leftAuto.MarginRight = 20;
  THtmlLayoutBlock centred = ImageBlock(QStringLiteral("c.png"));
  centred.WidthPx = 100;
  centred.TextAlign = THtmlTextAlign::mtaCenter;
  centred.MarginLeft = 10;
  THtmlLayoutBlock capped = Paragraph(QStringLiteral("x"));
  capped.WidthPercent = 80;
  capped.MaxWidthPx = 300;
  capped.MinWidthPx = 350;
  const TCase cases[] = {
      {"list item level 3", list, 600, 28, 572},
      {"presentation image level 3", presImage, 600, 0, 600},
      {"centred button 200", button, 600, 200, 200},
      {"presentation row with less than 24 to spare", tightRow, 600, 3, 590},
      {"presentation row with room", roomyRow, 600, 50, 500},
      {"below 80 px never wider than available", narrow, 60, 0, 60},
      {"left auto margin", leftAuto, 600, 480, 100},
      {"centred shrink image", centred, 600, 10 + 245, 100},
      {"minimum wins over the cap", capped, 600, 0, 350},
  };
  for (const TCase &c : cases) {
    const TBox b = Box(c.Block, c.Available);
    EXPECT_FLOAT_EQ(b.Left, c.Left) << c.Name;
    EXPECT_FLOAT_EQ(b.Width, c.Width) << c.Name;
  }
  // Content: box minus paddings and borders, at least 40 (1 in presentation tables).
  THtmlLayoutBlock padded = Paragraph(QStringLiteral("p"));
  padded.PaddingLeft = 20;
  padded.PaddingRight = 30;
  padded.BorderWidth = 2;
  EXPECT_FLOAT_EQ(Box(padded, 300, 50).Content, 300 - 54);
  EXPECT_FLOAT_EQ(Box(padded, 300, 50).Left, 50);
  padded.PaddingRight = 300;
  EXPECT_FLOAT_EQ(Box(padded, 300).Content, 40);
}

TEST_F(SceneBlockBox, KernelBoxesAreCappedWidenedAndPlaced)
{
  // A max-width of 300 caps a 500 px fragment; the content follows the box formula.
  THtmlLayoutBlock capped = Paragraph(QStringLiteral("p"));
  capped.MaxWidthPx = 300;
  capped.PaddingLeft = capped.PaddingRight = 10;
  const THtmlLayoutKernel kernel = KernelWith(0, TRectF{40, 0, 540, 50}, TRectF{50, 0, 530, 50});
  TBox b = Box(capped, 600, 0, kernel);
  EXPECT_FLOAT_EQ(b.Left, 40);
  EXPECT_FLOAT_EQ(b.Width, 300);
  EXPECT_FLOAT_EQ(b.Content, 280);
  // Unchanged, the kernel's content box stands.
  capped.MaxWidthPx = 0;
  b = Box(capped, 600, 0, kernel);
  EXPECT_FLOAT_EQ(b.Width, 500);
  EXPECT_FLOAT_EQ(b.Content, 480);
  // Below 80 px the fragment is cut to the available width.
  b = Box(Paragraph(QStringLiteral("p")), 60, 0, kernel);
  EXPECT_FLOAT_EQ(b.Width, 60);
  // A minimum width wider than the fragment widens it and places it again (centred).
  THtmlLayoutBlock wide = Paragraph(QStringLiteral("p"));
  wide.MinWidthPx = 560;
  wide.MarginLeftAuto = wide.MarginRightAuto = true;
  b = Box(wide, 600, 0, KernelWith(0, TRectF{100, 0, 300, 20}, TRectF{100, 0, 300, 20}));
  EXPECT_FLOAT_EQ(b.Width, 560);
  EXPECT_FLOAT_EQ(b.Left, 20);
  // A narrow right-aligned image is placed again; a plain one keeps the kernel's left.
  THtmlLayoutBlock image = ImageBlock(QStringLiteral("i.png"));
  image.TextAlign = THtmlTextAlign::mtaRight;
  const THtmlLayoutKernel imageKernel = KernelWith(0, TRectF{30, 0, 130, 50}, TRectF{30, 0, 130, 50});
  EXPECT_FLOAT_EQ(Box(image, 600, 0, imageKernel).Left, 500);
  image.TextAlign = THtmlTextAlign::mtaAuto;
  EXPECT_FLOAT_EQ(Box(image, 600, 0, imageKernel).Left, 30);
}

namespace {

// The fake rule times a factor.
class TScaledMarkerMeasurer final : public IHtmlRawTextMeasurer {
public:
  explicit TScaledMarkerMeasurer(float AFactor) : FFactor(AFactor) {}
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) override
  {
    return FFactor * FFake.RawTextWidth(AText, AStyles, AFamily, ASizePx);
  }

private:
  float FFactor;
  THtmlFakeTextMeasurer FFake;
};

} // namespace

// The marker widths a thread keeps answer only for the same marker, font and measurer.
TEST_F(SceneBlockBox, ListMarkerGapFollowsTheMarkerItsFontAndTheMeasurer)
{
  THtmlLayoutBlock item = Paragraph(QStringLiteral("text"));
  item.Kind = THtmlLayoutBlockKind::mlbListItem;
  item.ListContentInset = 40;
  item.ListMarkerText = QStringLiteral("1.");
  item.FontSize = 16;
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 40 - 16);
  struct TCase {
    const char *Name;
    std::function<void(THtmlLayoutBlock &)> Change;
    float Gap;
  };
  const TCase cases[] = {
      {"longer marker", [](THtmlLayoutBlock &B) { B.ListMarkerText = QStringLiteral("10."); }, 40 - 24},
      {"larger font", [](THtmlLayoutBlock &B) { B.FontSize = 20; }, 40 - 20},
      {"bold", [](THtmlLayoutBlock &B) { B.Bold = true; }, 40 - 17.6f},
      {"the first again", [](THtmlLayoutBlock &) {}, 40 - 16},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    THtmlLayoutBlock b = item;
    c.Change(b);
    EXPECT_FLOAT_EQ(ListMarkerGap(b), c.Gap);
  }
  // Another measurer, and one made after it was gone (maybe at its address): the shared
  // measurement cache is emptied with the scene's state, the kept markers are not.
  item.ListMarkerText = QStringLiteral("§");
  const auto anotherMeasurer = [](std::shared_ptr<IHtmlRawTextMeasurer> AMeasurer) {
    std::shared_ptr<IHtmlRawTextMeasurer> previous = SetHtmlRawTextMeasurer(std::move(AMeasurer));
    FinalizeHtmlScene();
    InitializeHtmlScene();
    return previous;
  };
  const std::shared_ptr<IHtmlRawTextMeasurer> previous = anotherMeasurer(std::make_shared<TScaledMarkerMeasurer>(2));
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 40 - 16);
  anotherMeasurer(std::make_shared<TScaledMarkerMeasurer>(3));
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 40 - 24);
  anotherMeasurer(previous);
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 40 - 8);
}

TEST_F(SceneBlockBox, ListMarkerGapAndMinimumWidths)
{
  THtmlLayoutBlock item = Paragraph(QStringLiteral("text"));
  item.Kind = THtmlLayoutBlockKind::mlbListItem;
  item.ListContentInset = 30;
  item.ListMarkerText = QStringLiteral("1.");
  item.FontSize = 16;
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 30 - 16);
  item.FontSize = 4;  // measured at 10 at least
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 30 - 10);
  // A marker wider than the inset hangs out before the box; without an inset it hangs out whole
  // (the words at the box), and an item without a marker has no gap.
  item.ListContentInset = 5;
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 5 - 10);
  item.ListContentInset = 0;
  EXPECT_FLOAT_EQ(ListMarkerGap(item), -10);
  item.ListMarkerText.clear();
  EXPECT_FLOAT_EQ(ListMarkerGap(item), 0);
  EXPECT_FLOAT_EQ(ListMarkerGap(Paragraph(QStringLiteral("p"))), 0);

  struct TCase {
    THtmlLayoutBlockKind Kind;
    bool Presentation;
    float Expected;
  };
  const TCase floors[] = {
      {THtmlLayoutBlockKind::mlbImage, false, 120},  {THtmlLayoutBlockKind::mlbImage, true, 24},
      {THtmlLayoutBlockKind::mlbContainer, false, 120}, {THtmlLayoutBlockKind::mlbRule, false, 40},
      {THtmlLayoutBlockKind::mlbParagraph, false, 80}, {THtmlLayoutBlockKind::mlbButton, true, 24},
  };
  for (const TCase &c : floors) {
    THtmlLayoutBlock b = KindBlock(c.Kind);
    b.TableIsPresentation = c.Presentation;
    EXPECT_FLOAT_EQ(BlockMinimumWidth(b, 600), c.Expected) << int(c.Kind);
  }
  THtmlLayoutBlock b = KindBlock(THtmlLayoutBlockKind::mlbParagraph);
  b.WidthPercent = 50;
  EXPECT_FLOAT_EQ(BlockMinimumWidth(b, 600), 300);
  EXPECT_FLOAT_EQ(BlockMinimumWidth(b, 0), 80);
  b.MinWidthPx = 400;
  EXPECT_FLOAT_EQ(BlockMinimumWidth(b, 600), 400);
}

TEST_F(SceneBlockBox, Estimates)
{
  const THtmlTableGroupMetricsMap none;
  const THtmlLayoutKernel kernel;
  EXPECT_FLOAT_EQ(EstimateBlockHeight(KindBlock(THtmlLayoutBlockKind::mlbRule), nullptr, none, 0, kernel, 600), 12);
  THtmlLayoutBlock p = Paragraph(QStringLiteral("p"));
  p.FontSize = 0;
  p.PaddingTop = 3;
  p.PaddingBottom = 4;
  EXPECT_FLOAT_EQ(EstimateBlockHeight(p, nullptr, none, 0, kernel, 600), 13 * 1.5f + 7 + 8);
  p.PaddingTop = p.PaddingBottom = 0;
  p.LineHeight = 10;
  EXPECT_FLOAT_EQ(EstimateBlockHeight(p, nullptr, none, 0, kernel, 600), 24);
  p.HasMaxHeightPx = true;
  p.MaxHeightPx = 15;
  EXPECT_FLOAT_EQ(EstimateBlockHeight(p, nullptr, none, 0, kernel, 600), 15);
  // A fragment answers with its height.
  EXPECT_FLOAT_EQ(EstimateBlockHeight(Paragraph(QStringLiteral("x")), nullptr, none, 0,
                                      KernelWith(0, TRectF{0, 10, 100, 47}, TRectF{0, 10, 100, 47}), 600),
                  37);
  // Table rows: the group's natural height, else the font rule.
  THtmlLayoutBlock row = TableRow(QStringLiteral("Rows"), {TextCell(QStringLiteral("x"))});
  row.FontSize = 16;
  EXPECT_FLOAT_EQ(EstimateBlockHeight(row, nullptr, none, 0, kernel, 600), 16 * 1.2f + 4 + 0 > 18 ? 23.2f : 18);
  THtmlTableGroupMetricsMap metrics;
  THtmlTableGroupMetrics m;
  m.PreferredHeight = 140;
  m.IntrinsicPreferredWidth = 250;
  m.ContentPreferredWidth = 320;
  metrics.insert(QStringLiteral("rows"), m);
  EXPECT_FLOAT_EQ(EstimateBlockHeight(row, nullptr, metrics, 0, kernel, 600), 140);
  // Minimum widths: intrinsic for a presentation table (content for a soft one), first positive
  // otherwise; words of text blocks.
  EXPECT_FLOAT_EQ(EstimateBlockMinWidth(row, metrics, kernel, 0, 600), 320);
  row.TableColumnPercentHints = {50};
  EXPECT_FLOAT_EQ(EstimateBlockMinWidth(row, metrics, kernel, 0, 600), 250);
  EXPECT_FLOAT_EQ(EstimateBlockMinWidth(row, metrics, kernel, 0, 200), 200);
  THtmlLayoutBlock words = Paragraph(QStringLiteral("an extraordinarily long word"));
  EXPECT_FLOAT_EQ(EstimateBlockMinWidth(words, none, kernel, 0, 600), 15 * 8 + 4);
  words.Runs = {TextRun(QStringLiteral("short words"))};
  EXPECT_FLOAT_EQ(EstimateBlockMinWidth(words, none, kernel, 0, 600), 80);
  THtmlLayoutBlock image = ImageBlock(QStringLiteral("i.png"), 300, 100);
  image.PaddingLeft = 5;
  EXPECT_FLOAT_EQ(EstimateBlockMinWidth(image, none, kernel, 0, 600), 305);
  EXPECT_FLOAT_EQ(EstimateBlockMinWidth(image, none, kernel, 0, 200), 200);
}

TEST_F(SceneItems, RulesImagesAndIcons)
{
  float flow = 0;
  THtmlPaintItem rule = Build(KindBlock(THtmlLayoutBlockKind::mlbRule), true, 600, flow);
  EXPECT_EQ(rule.Kind, THtmlPaintItemKind::mpiRule);
  EXPECT_FLOAT_EQ(flow, 114);
  EXPECT_EQ(rule.Rect, (TRectF{0, 108, 600, 108}));
  EXPECT_EQ(rule.StrokeColor, 0xFFD7DDE4u);
  rule = Build(KindBlock(THtmlLayoutBlockKind::mlbRule), false, 600, flow);
  EXPECT_FLOAT_EQ(flow, 110);
  EXPECT_FLOAT_EQ(rule.Rect.Top, 104);

  // No size anywhere: 80 at top level, 72 nested.
  THtmlPaintItem image = Build(ImageBlock(QStringLiteral("https://x/unknown.png")), true, 600, flow);
  EXPECT_FLOAT_EQ(image.Rect.Height(), 80);
  image = Build(ImageBlock(QStringLiteral("https://x/unknown.png")), false, 600, flow);
  EXPECT_FLOAT_EQ(image.Rect.Height(), 72);
  EXPECT_FLOAT_EQ(flow, image.Rect.Bottom);
  // Tall images are at least 160 high.
  image = Build(ImageBlock(QStringLiteral("https://x/tall.png"), 200, 300), true, 600, flow);
  EXPECT_GE(image.Rect.Height(), 160);
  EXPECT_FLOAT_EQ(image.Rect.Width(), 200);
  EXPECT_FLOAT_EQ(image.ImageWidthHint, 200);
  EXPECT_FLOAT_EQ(image.ImageHeightHint, 300);
  // A 16 x 16 icon: at least 1 x 1 and 2 px of flow below it at top level.
  THtmlLayoutBlock icon = ImageBlock(QStringLiteral("https://x/icon.png"), 16, 16, QString());
  image = Build(icon, true, 600, flow);
  EXPECT_GE(image.Rect.Width(), 1);
  EXPECT_GE(image.Rect.Height(), 1);
  EXPECT_FLOAT_EQ(flow, image.Rect.Bottom + 2);
  image = Build(icon, false, 600, flow);
  EXPECT_FLOAT_EQ(flow, image.Rect.Bottom);
  // An explicit height raises the bottom; a radius clips.
  THtmlLayoutBlock framed = ImageBlock(QStringLiteral("https://x/f.png"), 100, 50);
  framed.HeightPx = 90;
  framed.BorderRadius = 6;
  image = Build(framed, true, 600, flow);
  EXPECT_FLOAT_EQ(image.Rect.Bottom, 190);
  EXPECT_TRUE(image.OverflowHidden);
}

TEST_F(SceneItems, ButtonsAndContainers)
{
  // Text 100 px wide (10 characters at 20 px, 0.5 x size each), no padding: 100 + 24.
  THtmlLayoutBlock button = ButtonBlock(QStringLiteral("ABCDEFGHIJ"));
  button.TableIsPresentation = true;
  float flow = 0;
  THtmlPaintItem item = Build(button, true, 400, flow);
  EXPECT_FLOAT_EQ(item.Rect.Width(), 124);
  EXPECT_FLOAT_EQ(item.Rect.Left, (400 - 124) / 2.0f);  // centred: the alignment of a button
  EXPECT_EQ(item.Text, QStringLiteral("ABCDEFGHIJ"));
  EXPECT_FALSE(item.TextTokens.isEmpty());
  EXPECT_FLOAT_EQ(item.CornerRadius, 8);
  item = Build(button, true, 130, flow);
  EXPECT_FLOAT_EQ(item.Rect.Width(), 130);
  // Padding: a side allowance of 8; the height rules.
  button.PaddingLeft = button.PaddingRight = 10;
  button.PaddingTop = button.PaddingBottom = 5;
  item = Build(button, true, 400, flow);
  EXPECT_FLOAT_EQ(item.Rect.Width(), 128);
  EXPECT_FLOAT_EQ(item.Rect.Height(), std::max(24.0f + 10 + 1, 20.0f));
  button.TableIsPresentation = false;
  item = Build(button, true, 400, flow);
  EXPECT_FLOAT_EQ(item.Rect.Height(), std::max(24.0f + 10 + 4, 32.0f));
  EXPECT_FLOAT_EQ(flow, item.Rect.Bottom);

  // An empty container without chrome takes its paddings only.
  THtmlLayoutBlock container = KindBlock(THtmlLayoutBlockKind::mlbContainer);
  container.PaddingTop = 5;
  container.PaddingBottom = 7;
  item = Build(container, true, 600, flow);
  EXPECT_EQ(item.Kind, THtmlPaintItemKind::mpiContainer);
  EXPECT_FLOAT_EQ(item.Rect.Height(), 12);
  // A card with a background placeholder: 120 at top level, 88 nested; 6 / 4 px of spacing.
  container.SectionKind = THtmlLayoutSectionKind::mlsCard;
  container.BackgroundImageUrl = QStringLiteral("https://x/bg.png");
  item = Build(container, true, 600, flow);
  EXPECT_FLOAT_EQ(item.Rect.Height(), 120);
  EXPECT_FLOAT_EQ(flow, item.Rect.Bottom + 6);
  EXPECT_TRUE(item.HasShadow);
  item = Build(container, false, 600, flow);
  EXPECT_FLOAT_EQ(item.Rect.Height(), 88);
  EXPECT_FLOAT_EQ(flow, item.Rect.Bottom + 4);
  // Other kinds are not built here.
  THtmlPaintItem none;
  const THtmlBlockItemArgs args{true, nullptr, 0, nullptr, 600, 0, 0};
  EXPECT_FALSE(BuildKernelBlockItems(Paragraph(QStringLiteral("p")), args, flow, none));
  // The clip inset is computed on the final rectangle.
  THtmlLayoutBlock clipped = KindBlock(THtmlLayoutBlockKind::mlbRule);
  clipped.HasClipPathInset = true;
  clipped.ClipPathInsetLeft = 10;
  clipped.ClipPathInsetRight = 50;
  clipped.ClipPathInsetRightIsPercent = true;
  TRectF clip;
  EXPECT_TRUE(ComputeClipPathInsetRect(TRectF{0, 0, 200, 40}, clipped, clip));
  EXPECT_EQ(clip, (TRectF{10, 0, 100, 40}));
  item = Build(clipped, true, 600, flow);
  EXPECT_FALSE(item.HasLocalClipRect);  // a rule has no height
}
