// Drawing single scene items through the viewport: images with their placeholders and frames,
// rules, containers with nested documents, tables in row and cell order with culling, and the
// probes of items and nested scenes.
#include "viewer_paint_test_util.h"

#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

// Gives the tests a way to put a decoded bitmap in the store before drawing, and two filters that
// read back what a recording canvas received. The tests call the viewport's draw methods directly
// and compare the recorded operations.
class ViewerDrawItems : public TViewerFixture {
protected:
  // Stores a single-colour bitmap under the normalized key, the same form the tests use to look
  // into the queue. It needs no viewport, so tests call it before MakeViewport and the first draw
  // already finds the image decoded.
  static void StoreBitmap(const QString &AUrl, int AWidth, int AHeight, QRgb AColor)
  {
    QImage image(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(AColor);
    // The store call takes the lock as an argument. It is created only after the image is filled
    // and is held until the method returns.
    THtmlImageLock lock;
    StoreDecodedBitmap(lock, NormalizeImageUrlKey(AUrl), image, QSizeF());
  }
  // Keeps the drawing order, so comparing the whole list checks the order of the texts as well as
  // their content.
  static QStringList Texts(const THtmlRecordingCanvas &ACanvas)
  {
    QStringList r;
    for (const THtmlCanvasOp &op : ACanvas.DrawOps())
      if (op.Kind == THtmlCanvasOpKind::hcoFillText)
        r << op.Text;
    return r;
  }
  // Filters Ops() rather than DrawOps(), because the tests also ask it for clip entries. The order
  // of recording is kept, so index 0 is the first operation of that kind.
  static QList<THtmlCanvasOp> OpsOf(const THtmlRecordingCanvas &ACanvas, THtmlCanvasOpKind AKind)
  {
    QList<THtmlCanvasOp> r;
    for (const THtmlCanvasOp &op : ACanvas.Ops())
      if (op.Kind == AKind)
        r << op;
    return r;
  }
};

THtmlPaintItem ImageItem(const QString &AKey, const QString &AAlt, const QString &ACaption = QString())
{
  THtmlPaintItem i;
  i.Kind = THtmlPaintItemKind::mpiImage;
  // Rect takes edges, not a size: left 10, top 10, right 210, bottom 160 make a box of 200 x 150.
  // The expected frames, captions and probes below are worked out from these edges.
  i.Rect = Rect(10, 10, 210, 160);
  i.ImageKey = AKey;
  i.ImageAlt = AAlt;
  i.ImageCaption = ACaption;
  i.FontSize = 14;
  return i;
}

TEST_F(ViewerDrawItems, ImagePlaceholdersFollowTheRemotePolicyAndTheLoadState)
{
  struct TCase {
    const char *Name;
    QString Key, Alt;
    bool AllowRemote;
    QString Text;   // the one text drawn (empty: none)
    bool Queued;
  };
  const QString blocked = QString::fromUtf16(KHtmlCellBlockedImageText);
  const QString loading = QString::fromUtf16(KHtmlCellLoadingImageText);
  // A remote key is queued only when AllowRemote is set, while the cid: keys are queued without
  // it. An alt text takes the place of the blocked or loading text and is trimmed, so " Logo " is
  // drawn as "Logo". A local image without alt draws no text.
  const TCase cases[] = {
      // One address per case: a key still in flight from an earlier case is not queued again, and
      // the reserved .invalid domain never reaches a real host.
      {"remote blocked", QStringLiteral("https://images.invalid/a.png"), QString(), false, blocked, false},
      {"remote blocked with alt", QStringLiteral("https://images.invalid/b.png"), QStringLiteral(" Logo "), false,
       QStringLiteral("Logo"), false},
      {"remote allowed", QStringLiteral("https://images.invalid/c.png"), QString(), true, loading, true},
      {"remote allowed with alt", QStringLiteral("https://images.invalid/d.png"), QStringLiteral("Logo"), true,
       QStringLiteral("Logo"), true},
      {"local without alt", QStringLiteral("cid:part1"), QString(), false, QString(), true},
      {"local with alt", QStringLiteral("cid:part2"), QStringLiteral("Bild"), false, QStringLiteral("Bild"), true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A new viewport for each case keeps the queue checked below limited to the key of this case.
    auto v = MakeViewport(300, 200);
    TPaintAccess::SetAllowRemote(*v, c.AllowRemote);
    THtmlRecordingCanvas canvas;
    v->DrawImageItem(canvas, ImageItem(c.Key, c.Alt));
    EXPECT_EQ(Texts(canvas), c.Text.isEmpty() ? QStringList() : QStringList{c.Text});
    // The queue is searched with the normalized key; the spelling used in the item need not match
    // it.
    EXPECT_EQ(v->QueuedImageKeys().contains(NormalizeImageUrlKey(c.Key)), c.Queued);
    EXPECT_FALSE(canvas.DrawOps().isEmpty()) << "a placeholder or icon is always drawn";
    EXPECT_TRUE(OpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage).isEmpty());
  }
}

TEST_F(ViewerDrawItems, DecodedImagesAreFramedByCaptionBackgroundOrBorder)
{
  // Stored once for all cases. Each viewport finds the bitmap decoded, which is why the queue is
  // expected to stay empty at the end of every case.
  StoreBitmap(QStringLiteral("cid:pic"), 40, 20, qRgb(200, 0, 0));
  struct TCase {
    const char *Name;
    QString Caption;
    TAlphaColor Fill;
    float Stroke;
    // A frame insets the image by 8 on each side: 10 + 8 = 18, 210 - 8 = 202, 160 - 8 = 152. A
    // caption takes 34 off the bottom instead, 160 - 34 = 126. Without a frame the image keeps the
    // whole item rectangle.
    TRectF Clip;  // the image rectangle the bitmap is clipped to
  };
  const TRectF r = Rect(10, 10, 210, 160);
  const TCase cases[] = {
      {"plain", QString(), 0, 0, r},
      {"caption only", QStringLiteral("Abb. 1"), 0, 0, Rect(18, 18, 202, 126)},
      {"background", QString(), 0xFFEEEEEEu, 0, Rect(18, 18, 202, 152)},
      {"border", QString(), 0, 2, Rect(18, 18, 202, 152)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport(300, 200);
    THtmlPaintItem item = ImageItem(QStringLiteral("cid:pic"), QStringLiteral("alt"), c.Caption);
    item.FillColor = c.Fill;
    item.StrokeThickness = c.Stroke;
    // Set in every case, including those with thickness 0. The plain case still expects no
    // outline, so the thickness decides about the border and the colour alone does not.
    item.StrokeColor = 0xFF888888u;
    THtmlRecordingCanvas canvas;
    v->DrawImageItem(canvas, item);
    const QList<THtmlCanvasOp> images = OpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage);
    // Stops the test before images[0] is read from an empty list.
    ASSERT_EQ(images.size(), 1);
    // Default object-fit fills the image rectangle.
    EXPECT_EQ(images[0].Rect, c.Clip);
    // This is the size of the bitmap, not of the drawn area. In the plain case 40 x 20 is
    // stretched to 200 x 150, so the proportions are not kept.
    EXPECT_EQ(images[0].ImageSize, QSize(40, 20));
    // value(0) yields a default operation when there is no clip, so a missing clip fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(OpsOf(canvas, THtmlCanvasOpKind::hcoIntersectClip).value(0).Rect, c.Clip);
    const QList<THtmlCanvasOp> outlines = OpsOf(canvas, THtmlCanvasOpKind::hcoStrokeRect);
    // Any one of the three is enough for a frame. A caption alone gets an outline too, although
    // its stroke thickness is 0.
    const bool framed = !c.Caption.isEmpty() || c.Fill != 0 || c.Stroke > 0;
    ASSERT_EQ(outlines.size(), framed ? 1 : 0);
    if (framed) {
      EXPECT_EQ(outlines[0].Rect, r);
      EXPECT_EQ(outlines[0].RadiusX, 6);
      // The outline is at least 1 thick: caption and background cases go from 0 to 1, the border
      // case keeps its 2.
      EXPECT_EQ(outlines[0].Stroke.Thickness, std::max(c.Stroke, 1.0f));
    }
    if (!c.Caption.isEmpty()) {
      const QList<THtmlCanvasOp> texts = OpsOf(canvas, THtmlCanvasOpKind::hcoFillText);
      ASSERT_EQ(texts.size(), 1);
      EXPECT_EQ(texts[0].Text, c.Caption);
      // The caption line starts 6 below the image, 126 + 6 = 132, is 22 high and ends 6 above the
      // item's bottom edge at 160. It is inset by 10 at the sides.
      EXPECT_EQ(texts[0].Rect, Rect(20, 132, 200, 154));
      EXPECT_EQ(texts[0].Fill.Color, 0xFF39424Eu);
      // The item's own FontSize is 14, so the caption does not take it over unchanged.
      EXPECT_EQ(texts[0].Font.Size, 12);
    }
    EXPECT_TRUE(v->QueuedImageKeys().isEmpty());
  }
}

TEST_F(ViewerDrawItems, BlockedRemoteImageWithCaptionIsFramedAndCaptioned)
{
  auto v = MakeViewport(300, 200);
  THtmlRecordingCanvas canvas;
  // SetAllowRemote is not called here, so this also checks that a viewport blocks remote images by
  // default, for http as well as https.
  v->DrawImageItem(canvas, ImageItem(QStringLiteral("http://example.org/x.png"), QString(), QStringLiteral("Foto")));
  // The order counts: the placeholder text is drawn first and the caption after it.
  EXPECT_EQ(Texts(canvas), (QStringList{QString::fromUtf16(KHtmlCellBlockedImageText), QStringLiteral("Foto")}));
  EXPECT_EQ(OpsOf(canvas, THtmlCanvasOpKind::hcoStrokeRect).value(0).Rect, Rect(10, 10, 210, 160));
  EXPECT_TRUE(v->QueuedImageKeys().isEmpty());
}

// A blocked image that states only its width (as a mail builder writes it: width="600" and
// height:auto) gets a box in which the placeholder shows its glyph and its text line, in a cell
// or as a block. A one-pixel tracker stays a pixel.
TEST_F(ViewerDrawItems, BlockedImagesWithAWidthOnlyShowTheirPlaceholderWhole)
{
  const QString blocked = QString::fromUtf16(KHtmlCellBlockedImageText);
  const struct {
    const char *Name;
    QString Html;
    int Placeholders;
    // Equal limits pin the height, up to the 0.01 tolerance; the tracker may be anything from 0 to
    // 1 high.
    float MinHeight, MaxHeight;  // of every placeholder box
  } cases[] = {
      {"in a cell", "<table role='presentation' width='600'><tr><td><img src='https://bilder.invalid/garten.png' "
                    "width='600' alt='' style='display:block;width:100%;height:auto'></td></tr></table>",
       1, 34, 34},
      {"two columns of a mail", "<table role='presentation' width='600'><tr><td width='300'>"
                                "<img src='https://bilder.invalid/a.png' width='260' height='auto'></td>"
                                "<td width='300'><img src='https://bilder.invalid/b.png' width='260'></td></tr></table>",
       2, 34, 34},
      {"a block", "<div><img src='https://bilder.invalid/c.png' width='300' style='display:block'></div>", 1, 34, 34},
      {"a tracker", "<p>Text</p><img src='https://t.invalid/p.gif' width='1' alt=''>", 1, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport(624, 400);
    v->LoadHtml(c.Html);
    Drain();
    // Without layer bitmaps every item draws straight onto the recording canvas.
    TPaintAccess::Layers(*v).clear();
    THtmlRecordingCanvas canvas;
    v->PaintLayers(canvas, Rect(0, 0, 624, 400), TPointF{0, 0});
    int placeholders = 0;
    for (const THtmlCanvasOp &op : canvas.DrawOps()) {
      // A placeholder is recognized by its fill colour and not by its text, so the tracker's box
      // is counted as well.
      if (op.Kind == THtmlCanvasOpKind::hcoFillRect && op.Fill.Color == KHtmlPlaceholderFill) {
        ++placeholders;
        EXPECT_GE(op.Rect.Height(), c.MinHeight - 0.01) << "the glyph and a text line with their insets";
        EXPECT_LE(op.Rect.Height(), c.MaxHeight + 0.01);
      }
      // The tracker, whose MinHeight is 0, is left out because its box has no room for a line of
      // text.
      if (op.Kind == THtmlCanvasOpKind::hcoFillText && op.Text == blocked && c.MinHeight > 0) {
        EXPECT_GE(op.Rect.Height(), 22 - 0.01) << "a line of 12 px text fits";
      }
    }
    EXPECT_EQ(placeholders, c.Placeholders);
    EXPECT_TRUE(v->QueuedImageKeys().isEmpty()) << "blocked images are never asked for";
  }
}

TEST_F(ViewerDrawItems, RuleIsALineAlongTheTopAtLeastOneUnitThick)
{
  auto v = MakeViewport(300, 200);
  // Thickness 0 and 0.5 are both raised to 1, while 3 is kept.
  for (const float thickness : {0.0f, 0.5f, 3.0f}) {
    THtmlRecordingCanvas canvas;
    v->DrawRuleItem(canvas, RuleItem(Rect(5, 40, 105, 42), 0xFF123456u, thickness));
    const QList<THtmlCanvasOp> lines = OpsOf(canvas, THtmlCanvasOpKind::hcoDrawLine);
    ASSERT_EQ(lines.size(), 1);
    // The rectangle reaches from 40 to 42, but both ends of the line lie at 40: the line follows
    // the top edge and not the middle at 41.
    EXPECT_EQ(lines[0].From, QPointF(5, 40));
    EXPECT_EQ(lines[0].To, QPointF(105, 40));
    EXPECT_EQ(lines[0].Stroke.Thickness, std::max(thickness, 1.0f));
    EXPECT_EQ(lines[0].Stroke.Color, 0xFF123456u);
  }
}

TEST_F(ViewerDrawItems, ContainerRadiusShadowBackgroundImageAndBorder)
{
  StoreBitmap(QStringLiteral("cid:bg"), 10, 10, qRgb(0, 0, 200));
  auto v = MakeViewport(300, 200);
  THtmlPaintItem item = BoxItem(Rect(0, 0, 100, 40), 0xFFFFEE00u);
  item.CornerRadius = 50;  // clamped to half the height
  item.HasShadow = true;
  // The blanks around the key are deliberate input: the bitmap stored as "cid:bg" must still be
  // found.
  item.BackgroundImageKey = QStringLiteral(" cid:bg ");
  item.StrokeThickness = 2;
  item.StrokeColor = 0xFF000000u;
  THtmlRecordingCanvas canvas;
  v->DrawContainerItem(canvas, item);
  const QList<THtmlCanvasOp> fills = OpsOf(canvas, THtmlCanvasOpKind::hcoFillRect);
  // Only a lower bound, since the order of the first two fills is what matters. A shadow drawn
  // after the background would cover it.
  ASSERT_GE(fills.size(), 2);
  EXPECT_EQ(fills[0].Fill.Color, 0x16000000u) << "the soft shadow first";
  EXPECT_EQ(fills[1].Fill.Color, 0xFFFFEE00u);
  // The box is 100 x 40, so a radius of 50 is limited to 40 / 2 = 20. The border below has to use
  // the same limited radius to follow the fill.
  EXPECT_EQ(fills[1].RadiusX, 20);
  EXPECT_FALSE(OpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage).isEmpty());
  EXPECT_EQ(OpsOf(canvas, THtmlCanvasOpKind::hcoStrokeRect).value(0).RadiusX, 20);

  // A remote background while remote images are blocked: neither drawn nor queued.
  item.BackgroundImageKey = QStringLiteral("https://example.org/bg.png");
  // Each draw gets its own canvas, so the image recorded by the first one cannot count here. The
  // viewport stays the same and its queue carries over from draw to draw.
  THtmlRecordingCanvas blocked;
  v->DrawContainerItem(blocked, item);
  EXPECT_TRUE(OpsOf(blocked, THtmlCanvasOpKind::hcoDrawImage).isEmpty());
  EXPECT_TRUE(v->QueuedImageKeys().isEmpty());
  // An uncached local one is queued.
  item.BackgroundImageKey = QStringLiteral("cid:missing");
  THtmlRecordingCanvas missing;
  v->DrawContainerItem(missing, item);
  // Comparing the whole list also shows that the two earlier draws added nothing to the queue.
  EXPECT_EQ(v->QueuedImageKeys(), QStringList{NormalizeImageUrlKey(QStringLiteral("cid:missing"))});
}

TEST_F(ViewerDrawItems, NestedHtmlIsDrawnInTheAlignedBoxAndClippedWhenOverflowIsHidden)
{
  auto v = MakeViewport(400, 300);
  THtmlPaintItem item = BoxItem(Rect(10, 20, 310, 220), 0);
  // The padding moves the content corner to 10 + 5 = 15 and 20 + 5 = 25, the limits used for the
  // text positions below.
  item.PaddingLeft = 5;
  item.PaddingTop = 5;
  item.NestedHtml = QStringLiteral("<p>Innen</p>");
  item.NestedVisualHeight = 40;
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    item.OverflowHidden = hidden;
    THtmlRecordingCanvas canvas;
    v->DrawContainerItem(canvas, item);
    const QStringList texts = Texts(canvas);
    ASSERT_FALSE(texts.isEmpty()) << canvas.Lines().join(u'\n').toStdString();
    // The texts are joined first because one paragraph may be recorded as several operations.
    EXPECT_TRUE(texts.join(QString()).contains(QStringLiteral("Innen")));
    const QList<THtmlCanvasOp> clips = OpsOf(canvas, THtmlCanvasOpKind::hcoIntersectClip);
    // Other clips may be recorded as well, so this looks for one equal to the content rectangle
    // instead of counting them.
    const bool clippedToContent =
        std::any_of(clips.cbegin(), clips.cend(), [&](const THtmlCanvasOp &op) {
          return op.Rect == PaintItemContentRect(item);
        });
    EXPECT_EQ(clippedToContent, hidden);
    // Text lands inside the content box, at its top (alignment top, height 40).
    for (const THtmlCanvasOp &op : OpsOf(canvas, THtmlCanvasOpKind::hcoFillText)) {
      EXPECT_GE(op.Rect.Top, 25 - 0.01f);
      EXPECT_LE(op.Rect.Top, 25 + 40);
      EXPECT_GE(op.Rect.Left, 15 - 0.01f);
    }
  }
}

// Builds a table whose rows are 30 high and start at 0, 1000 and 2000. In a viewport 400 high only
// the first row is visible, which makes culling show in the list of fills.
THtmlPaintItem TableOfThreeRows()
{
  THtmlPaintItem t;
  t.Kind = THtmlPaintItemKind::mpiTableGroup;
  t.Rect = Rect(0, 0, 200, 3000);
  const TAlphaColor colors[] = {0xFF110000u, 0xFF220000u, 0xFF330000u};
  // The row lists and the cell lists are parallel: entry i of each belongs to the same row, here
  // with one cell per row. They have to grow together.
  for (int i = 0; i < 3; ++i) {
    THtmlPaintTableRow row;
    row.BackgroundColor = colors[i];
    t.TableRows << row;
    t.TableRowRects << Rect(0, i * 1000.0f, 200, i * 1000.0f + 30);
    THtmlLayoutCell cell;
    // The cell takes its row's colour with the green part set to FF, so 0xFF110000 becomes
    // 0xFF11FF00. Row and cell fills can then be told apart in one list.
    cell.BackgroundColor = colors[i] | 0x0000FF00u;
    t.CellItems << cell;
    t.CellRects << Rect(0, i * 1000.0f, 200, i * 1000.0f + 30);
    t.Cells << QString();
  }
  return t;
}

QList<TAlphaColor> FillColors(const THtmlRecordingCanvas &ACanvas)
{
  QList<TAlphaColor> r;
  for (const THtmlCanvasOp &op : ACanvas.DrawOps())
    if (op.Kind == THtmlCanvasOpKind::hcoFillRect)
      r << op.Fill.Color;
  return r;
}

TEST_F(ViewerDrawItems, TableRowsAndCellsPaintInOrderAndAreCulledOutsideTheVisibleArea)
{
  struct TCase {
    const char *Name;
    // Used only when it has one entry per row. {0, 1} is too short for three rows, so the rows are
    // sorted by z-index instead.
    THtmlIntegerList RowOrder;
    int ZRow;        // a positioned row with z-index 1 (-1: none)
    bool Layer;      // painting a layer bitmap: no culling
    QList<TAlphaColor> Fills;
  };
  // All row backgrounds come before the cells. The order {2, 1, 0} reverses the rows only; the
  // cells still follow as 0, 1, 2. In the last case row 0 has z-index 1 and therefore comes after
  // rows 1 and 2.
  const TCase cases[] = {
      {"stored order, culled", {2, 1, 0}, -1, false, {0xFF110000u, 0xFF11FF00u}},
      {"stored order, layer", {2, 1, 0}, -1, true,
       {0xFF330000u, 0xFF220000u, 0xFF110000u, 0xFF11FF00u, 0xFF22FF00u, 0xFF33FF00u}},
      {"order of the wrong length sorts by z", {0, 1}, 0, true,
       {0xFF220000u, 0xFF330000u, 0xFF110000u, 0xFF11FF00u, 0xFF22FF00u, 0xFF33FF00u}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport(300, 400);
    THtmlPaintItem t = TableOfThreeRows();
    t.TableRowPaintOrder = c.RowOrder;
    if (c.ZRow >= 0) {
      t.TableRows[c.ZRow].PositionKind = THtmlPositionKind::mpRelative;
      t.TableRows[c.ZRow].ZIndex = 1;
    }
    // Table metadata shorter than the cells: the missing cells use defaults.
    t.TableCells.clear();
    // Has to be set before the draw call, which otherwise culls the rows at 1000 and 2000.
    TPaintAccess::SetPaintingLayerBitmap(*v, c.Layer);
    THtmlRecordingCanvas canvas;
    v->DrawTableItem(canvas, t);
    EXPECT_EQ(FillColors(canvas), c.Fills);
  }
}

TEST_F(ViewerDrawItems, SpanningRowBackgroundsUseTheUnionOfTheirRows)
{
  StoreBitmap(QStringLiteral("cid:band"), 8, 8, qRgb(0, 120, 0));
  auto v = MakeViewport(300, 400);
  THtmlPaintItem t = TableOfThreeRows();
  // Replaces the distant rows with touching ones, so that the first two join to an area from 0 to
  // 60.
  t.TableRowRects = {Rect(0, 0, 200, 30), Rect(0, 30, 200, 60), Rect(0, 60, 200, 90)};
  t.CellRects = t.TableRowRects;
  // The third row gets no image and stays outside the union. The two keys differ only in letter
  // case.
  for (int i = 0; i < 2; ++i) {
    t.TableRows[i].BackgroundImageKey = i == 0 ? QStringLiteral("cid:band") : QStringLiteral("CID:BAND");
    t.TableRows[i].BackgroundLayerSpansTable = true;
    // Cover uses the larger of the two scale factors: 200 / 8 = 25 across against 60 / 8 = 7.5
    // down. The bitmap becomes 8 x 25 = 200 in both directions.
    t.TableRows[i].BackgroundSize = THtmlBackgroundSizeKind::mbsCover;
  }
  THtmlRecordingCanvas canvas;
  v->DrawTableItem(canvas, t);
  const QList<THtmlCanvasOp> images = OpsOf(canvas, THtmlCanvasOpKind::hcoDrawImage);
  ASSERT_FALSE(images.isEmpty());
  // Cover-fitted into the union 200 x 60 of the two rows, not into one 200 x 30 row.
  EXPECT_EQ(images[0].Rect.Height(), 200) << "8 x 8 scaled to cover 200 x 60";
}

TEST_F(ViewerDrawItems, ProbesSkipHiddenItemsFollowNestedScenesAndStopBelowDepth40)
{
  auto v = MakeViewport(400, 300);
  THtmlPaintItem text;
  text.Kind = THtmlPaintItemKind::mpiText;
  text.Rect = Rect(0, 0, 100, 20);
  text.Text = QStringLiteral("Sichtbar");
  THtmlPaintItem hidden = text;
  hidden.Text = QStringLiteral("Versteckt");
  hidden.VisibilityHidden = true;
  THtmlPaintItem image = ImageItem(QStringLiteral("cid:x"), QStringLiteral("Alt"));
  THtmlPaintItem nested = BoxItem(Rect(0, 100, 300, 200), 0);
  nested.PaddingLeft = 10;
  nested.PaddingTop = 10;
  nested.NestedHtml = QStringLiteral("<p>Verschachtelt</p>");
  nested.NestedVisualHeight = 30;
  const THtmlPaintItems items{text, hidden, image, nested, RuleItem(Rect(0, 300, 100, 300), 0xFF000000u, 1)};

  THtmlSceneProbes images, texts;
  // Image and text probes go to separate lists. The origin (5, 7) is added to every position, so
  // the image at (10, 10) is expected at (15, 17).
  v->CollectNestedSceneProbes(items, TPointF{5, 7}, 0, images, texts);
  QStringList seen;
  for (const THtmlSceneProbe &p : texts)
    seen << p.Text;
  EXPECT_TRUE(seen.contains(QStringLiteral("Sichtbar")));
  EXPECT_FALSE(seen.join(u' ').contains(QStringLiteral("Versteckt")));
  const auto nestedProbe = std::find_if(texts.cbegin(), texts.cend(), [](const THtmlSceneProbe &p) {
    return p.Text.contains(QStringLiteral("Verschachtelt"));
  });
  // Must stop the test here, because the iterator is dereferenced below. The message lists the
  // texts that were found.
  ASSERT_NE(nestedProbe, texts.cend()) << seen.join(u'|').toStdString();
  // Moved by the origin and into the nested box's content corner.
  EXPECT_GE(nestedProbe->Rect.Left, 15 - 0.01f);
  // The top adds up from the box at 100, its padding of 10 and the origin's 7, giving 117. The
  // left edge is 0 + 10 + 5 = 15.
  EXPECT_GE(nestedProbe->Rect.Top, 117 - 0.01f);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(images[0].ImageAlt, QStringLiteral("Alt"));
  EXPECT_EQ(images[0].Rect, Rect(15, 17, 215, 167));

  THtmlSceneProbes deepImages, deepTexts;
  v->CollectNestedSceneProbes(items, TPointF{}, 40, deepImages, deepTexts);
  EXPECT_FALSE(deepTexts.isEmpty()) << "depth 40 still collects";
  // Emptied so that probes left from depth 40 cannot be taken for results of the next call.
  deepImages.clear();
  deepTexts.clear();
  // The same items with only the depth changed. Past the limit nothing is collected, not even the
  // plain text and image at the top of the list.
  v->CollectNestedSceneProbes(items, TPointF{}, 41, deepImages, deepTexts);
  EXPECT_TRUE(deepTexts.isEmpty());
  EXPECT_TRUE(deepImages.isEmpty());
}

} // namespace
