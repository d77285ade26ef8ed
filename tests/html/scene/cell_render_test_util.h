/*
 * Lets a test steer a cell painter through plain public fields and then read back what the painter
 * asked for. One context object holds the state: it passes flow questions to its Flow member,
 * answers render questions itself and takes bitmap answers from its base class. The two helper
 * classes keep only a reference to that context and, token visibility aside, send their questions
 * back to it, so a field changed between two calls shows in the next answer whichever interface
 * asks. The context must therefore outlive every helper it has handed out.
 */
#pragma once
// A cell render context for the cell painter tests: the flow part answers from a recording flow
// context, the background part from the text item tests' table of bitmaps, and every render
// operation (placeholders, icons, nested HTML, image sizes, paragraph tokens) is logged in order
// with the position in the recording canvas at which it was asked. Paragraph tokens are laid out
// for real (the viewer does the same), so text reaches the canvas as the token painter draws it.
// With DrawLooks the placeholders, icons and nested HTML also paint something, for pictures.
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "test_cell_flow_fake.h"
#include "text_draw_test_util.h"

namespace kivCellRenderTest {

using namespace kivHtml;
using kivTextDrawTest::TextDrawRectText;

class TCellRenderFakeContext;

// The chrome questions answered by the render context's own answers.
class TCellRenderChromeFake final : public IHtmlTableCellChromeContext {
public:
  explicit TCellRenderChromeFake(TCellRenderFakeContext &AOwner) : FOwner(AOwner) {}
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override;
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override;
  bool IsCompactActionCell(const THtmlLayoutCell &ACell) override;
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell) override;
  float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                         float ALetterSpacing) override;

private:
  TCellRenderFakeContext &FOwner;
};

// The token painter's questions: every token visible, bitmaps and remote policy of the owner.
class TCellRenderTokenDrawFake final : public IHtmlTextTokenDrawContext {
public:
  explicit TCellRenderTokenDrawFake(TCellRenderFakeContext &AOwner) : FOwner(AOwner) {}
  // No token is culled by position, so a test needs no viewport around its cell.
  bool IsRectVisible(const TRectF &) override { return true; }
  // This and the three methods below end in the context's base class, so token painting and cell
  // backgrounds look up the same bitmaps and follow the same remote image policy.
  bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) override;
  void QueueImageLoad(const QString &AUrl) override;
  bool AllowRemoteImages() override;
  bool IsRemoteUrl(const QString &AUrl) override;

private:
  TCellRenderFakeContext &FOwner;
};

class TCellRenderFakeContext final : public kivTextDrawTest::TTextDrawBackgroundContext<IHtmlTableCellRenderContext> {
public:
  // Public so that a test can preset its answers directly. The key, lookup and store methods below
  // all go to this one object, so a stored height is looked up in the same place.
  kivCellFlowTest::TRecordingFlowContext Flow;
  QString PlainText;            // BuildCellPlainText
  bool CompactAction = false;   // IsCompactActionCell
  bool LinkChrome = false;      // HasCompactActionLinkChrome
  float CharWidth = 7.0f;       // MeasureTextWidth: characters x CharWidth
  std::optional<QSizeF> ImageSize; // ComputeRenderedImageDimensions when set; else the bitmap's or the known size
  bool WithChrome = true;       // CellChromeContext answers a context
  bool WithTokenDraw = true;    // TokenDrawContext answers a context
  // When on, the looks add canvas operations of their own, so positions logged after them on the
  // same canvas shift.
  bool DrawLooks = false;       // placeholders, icons and nested HTML paint on the canvas

  // The helpers only bind the reference here and call nothing on it, which matters because the
  // context is still under construction.
  TCellRenderFakeContext()
      : FChrome(std::make_shared<TCellRenderChromeFake>(*this)),
        FTokenDraw(std::make_shared<TCellRenderTokenDrawFake>(*this))
  {
    Flow.ParagraphsHeight = 18;
  }

  // ---- flow ----
  QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth) override
  {
    return Flow.MakeCellHeightKey(ACell, AWidth);
  }
  QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap) override
  {
    return Flow.MakeCellHeightWithBitmapKey(ACell, AWidth, ABitmap);
  }
  bool TryGetMeasureCacheValue(const QString &AKey, float &AValue) override
  {
    return Flow.TryGetMeasureCacheValue(AKey, AValue);
  }
  void StoreMeasureCacheValue(const QString &AKey, float AValue) override { Flow.StoreMeasureCacheValue(AKey, AValue); }
  bool IsExplicitSpacerCell(const THtmlLayoutCell &ACell) override { return Flow.IsExplicitSpacerCell(ACell); }
  QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) override { return Flow.GetCellStructuredHtml(ACell); }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AHtml) override
  {
    return Flow.ShouldPreferStructuredCellOnly(ACell, AHtml);
  }
  int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) override
  {
    return Flow.CountHtmlMarker(AHtml, AMarker, AStopAfter);
  }
  float ResolveCellImageWidthHint(const THtmlLayoutCell &ACell, float AContentWidth) override
  {
    return Flow.ResolveCellImageWidthHint(ACell, AContentWidth);
  }
  float ResolveCellImageContentWidth(const THtmlLayoutCell &ACell, float AContentWidth) override
  {
    return Flow.ResolveCellImageContentWidth(ACell, AContentWidth);
  }
  float ComputeRenderedImageHeight(const QString &AKey, const QImage &ABitmap, float AKnownWidth, float AKnownHeight,
                                   float AContentWidth, bool AConstrain) override
  {
    return Flow.ComputeRenderedImageHeight(AKey, ABitmap, AKnownWidth, AKnownHeight, AContentWidth, AConstrain);
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override
  {
    // The chrome helper comes here as well, so flow and chrome agree on which text counts as
    // empty.
    return Flow.HasMeaningfulWhitespaceNormalizedText(AText);
  }
  bool HasMeaningfulCellRuns(const THtmlLayoutRuns &ARuns) override { return Flow.HasMeaningfulCellRuns(ARuns); }
  float MeasureCellParagraphsHeight(const THtmlLayoutCell &ACell, float AWidth) override
  {
    return Flow.MeasureCellParagraphsHeight(ACell, AWidth);
  }
  THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &ACell, const QString &AText) override
  {
    // Flow builds the run first, then the look of the cell is laid over it, since text is laid out
    // and painted for real. A field not assigned below, such as the text or the font size, keeps
    // what Flow gave it.
    THtmlLayoutRun run = Flow.BuildPlainCellTextRun(ACell, AText);
    run.Kind = THtmlLayoutRunKind::mlrText;
    run.FontFamily = ACell.FontFamily;
    run.FontColor = ACell.FontColor;
    run.Bold = ACell.Bold;
    run.StrikeThrough = ACell.StrikeThrough;
    run.LinkHref = ACell.LinkHref;
    return run;
  }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &ACell, const QString &AHtml) override
  {
    return Flow.BuildCellInheritedNestedHtml(ACell, AHtml);
  }
  float MeasureNestedHtmlLayoutHeight(const QString &AHtml, float AWidth) override
  {
    return Flow.MeasureNestedHtmlLayoutHeight(AHtml, AWidth);
  }

  // ---- render ----
  void DrawImagePlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AMessage) override
  {
    // Logged before anything is painted, here and in the other drawing methods: an entry carries
    // the canvas position at the moment of the call, and painting first would count the look's own
    // operations into it.
    Note(QStringLiteral("placeholder %1 \"%2\"").arg(TextDrawRectText(ARect), AMessage));
    if (DrawLooks)
      DrawBoxWithText(ACanvas, ARect, 0xFFF0E0E0u, 0xFFB04040u, AMessage);
  }
  void DrawBrowserImageFallback(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText,
                                TAlphaColor AFontColor, float AFontSize, const QString &AFontFamily) override
  {
    // The colour is written as eight hex digits padded with zeros, so 0xFF202020 gives #ff202020
    // and 0x00000080 gives #00000080.
    Note(QStringLiteral("fallback %1 \"%2\" #%3 %4 %5")
             .arg(TextDrawRectText(ARect), AAltText)
             .arg(AFontColor, 8, 16, QLatin1Char('0'))
             .arg(AFontSize)
             .arg(AFontFamily));
    if (DrawLooks)
      DrawBoxWithText(ACanvas, ARect, 0xFFF4F4F4u, 0xFF808080u, AAltText);
  }
  void DrawMissingImageIcon(IHtmlCanvas &ACanvas, const TRectF &ARect) override
  {
    Note(QStringLiteral("missing icon %1").arg(TextDrawRectText(ARect)));
    if (DrawLooks) {
      ACanvas.Save();
      ACanvas.SetStroke(0xFF909090u, 1, false);
      ACanvas.StrokeRect(ARect, 0, 0);
      // For a rectangle from 0,0 to 20,10 the diagonals run from 0,0 to 20,10 and from 20,0 to
      // 0,10.
      ACanvas.DrawLine(QPointF(ARect.Left, ARect.Top), QPointF(ARect.Right, ARect.Bottom));
      ACanvas.DrawLine(QPointF(ARect.Right, ARect.Top), QPointF(ARect.Left, ARect.Bottom));
      ACanvas.Restore();
    }
  }
  void DrawNestedHtml(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml) override
  {
    Note(QStringLiteral("nested %1 %2").arg(TextDrawRectText(ARect), AHtml));
    if (DrawLooks)
      DrawBoxWithText(ACanvas, ARect, 0xFFE0F0E0u, 0xFF306030u, QStringLiteral("nested HTML"));
  }
  void CollectNestedSceneProbes(const QString &AHtml, const TRectF &ARect, THtmlSceneProbes &ATextProbes,
                                THtmlSceneProbes &, int ADepth) override
  {
    Note(QStringLiteral("nested probes %1 depth=%2").arg(TextDrawRectText(ARect)).arg(ADepth));
    // One text probe stands for the whole nested document, with the raw markup as its text, so a
    // test can see which HTML was passed and where. The second probe list stays untouched, and the
    // depth only goes into the log.
    THtmlSceneProbe probe;
    probe.Rect = ARect;
    probe.Text = AHtml;
    ATextProbes.append(probe);
  }
  void ComputeRenderedImageDimensions(const QImage &ABitmap, float AKnownWidth, float AKnownHeight,
                                      float AContentWidth, bool AConstrainToContent, float &AWidth,
                                      float &AHeight) override
  {
    Note(QStringLiteral("dimensions bitmap=%1x%2 known=%3x%4 content=%5 constrain=%6")
             .arg(ABitmap.width())
             .arg(ABitmap.height())
             .arg(AKnownWidth)
             .arg(AKnownHeight)
             .arg(AContentWidth)
             .arg(int(AConstrainToContent)));
    // A size set by the test wins even over a real bitmap; content width and constraint are logged
    // but not applied. With a 200x100 bitmap, a known size of 50x25 and a content width of 80 the
    // answer is 200x100; with ImageSize at 40x30 it is 40x30; with a null bitmap and no ImageSize
    // it is 50x25.
    if (ImageSize) {
      AWidth = float(ImageSize->width());
      AHeight = float(ImageSize->height());
    } else if (!ABitmap.isNull()) {
      AWidth = float(ABitmap.width());
      AHeight = float(ABitmap.height());
    } else {
      AWidth = AKnownWidth;
      AHeight = AKnownHeight;
    }
  }
  THtmlTextLayoutTokens BuildCellParagraphTokens(const THtmlLayoutCell &ACell, const TRectF &ARect,
                                                 float &ATotalHeight) override
  {
    Note(QStringLiteral("paragraph tokens %1 runs=%2").arg(TextDrawRectText(ARect)).arg(ACell.Runs.size()));
    THtmlTextLayoutTokens tokens;
    // ATotalHeight is passed straight on, so the height the caller gets belongs to the same layout
    // pass as the tokens.
    LayoutCellParagraphTokens(nullptr, ACell, ARect, tokens, ATotalHeight);
    return tokens;
  }
  THtmlTextLayoutTokens BuildExportTextTokens(const THtmlTextLayoutTokens &ATokens) override
  {
    // Merges into a fresh list and leaves the caller's tokens as they were; unlike the paragraph
    // step, this adds no log entry.
    THtmlTextLayoutTokens merged;
    MergeAdjacentTextTokens(ATokens, merged);
    return merged;
  }
  // This and the next two ignore the cell, so a test whose cells must differ has to change the
  // fields between paint calls.
  QString BuildCellPlainText(const THtmlLayoutCell &) override { return PlainText; }
  bool IsCompactActionCell(const THtmlLayoutCell &) override { return CompactAction; }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &) override { return LinkChrome; }
  float MeasureTextWidth(const QString &AText, float, TFontStyles, const QString &, float) override
  {
    // The length counts UTF-16 units, and font, style and letter spacing have no effect: at the
    // default 7, "Reply" gives 35, an empty text 0 and a character outside the basic plane 14.
    // Expected widths thus do not depend on installed fonts.
    return float(AText.size()) * CharWidth;
  }
  THtmlTableCellChromeContextRef CellChromeContext() override
  {
    // The caller shares ownership of the helper but not of the context behind it. The switch is
    // read on each call, so a test can flip it between two paints.
    return WithChrome ? THtmlTableCellChromeContextRef(FChrome) : nullptr;
  }
  THtmlTextTokenDrawContextPtr TokenDrawContext() override
  {
    return WithTokenDraw ? THtmlTextTokenDrawContextPtr(FTokenDraw) : nullptr;
  }

private:
  static void DrawBoxWithText(IHtmlCanvas &ACanvas, const TRectF &ARect, TAlphaColor AFill, TAlphaColor AInk,
                              const QString &AText)
  {
    ACanvas.Save();
    ACanvas.SetFillSolid(AFill);
    ACanvas.FillRect(ARect, 0, 0);
    ACanvas.SetStroke(AInk, 1, true);
    ACanvas.StrokeRect(ARect, 0, 0);
    // The clip is set after the border is drawn, so it limits only the label, which may be longer
    // than the box. Restore lifts it again.
    ACanvas.IntersectClipRect(ARect);
    // The label takes the current fill colour, so the fill has to change from AFill to AInk first,
    // or the text would vanish into its background.
    ACanvas.SetFillSolid(AInk);
    ACanvas.SetFontSize(11);
    ACanvas.SetFontFamily(QStringLiteral("Arial"));
    ACanvas.FillText(ARect, AText, THtmlCanvasTextAlign::hctaCenter, THtmlCanvasTextVAlign::hctvCenter,
                     THtmlTextDirectionKind::mtdLtr);
    ACanvas.Restore();
  }

  std::shared_ptr<TCellRenderChromeFake> FChrome;
  std::shared_ptr<TCellRenderTokenDrawFake> FTokenDraw;
};

// These bodies follow the context because they call its members and need the complete type; inline
// lets several test sources include the header without duplicate definitions.
inline QString TCellRenderChromeFake::BuildCellPlainText(const THtmlLayoutCell &ACell)
{
  return FOwner.BuildCellPlainText(ACell);
}
inline bool TCellRenderChromeFake::HasMeaningfulWhitespaceNormalizedText(const QString &AText)
{
  return FOwner.HasMeaningfulWhitespaceNormalizedText(AText);
}
inline bool TCellRenderChromeFake::IsCompactActionCell(const THtmlLayoutCell &ACell)
{
  return FOwner.IsCompactActionCell(ACell);
}
inline bool TCellRenderChromeFake::HasCompactActionLinkChrome(const THtmlLayoutCell &ACell)
{
  return FOwner.HasCompactActionLinkChrome(ACell);
}
inline float TCellRenderChromeFake::MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles,
                                                     const QString &AFontFamily, float ALetterSpacing)
{
  return FOwner.MeasureTextWidth(AText, AFontSize, AStyles, AFontFamily, ALetterSpacing);
}

inline bool TCellRenderTokenDrawFake::TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap)
{
  return FOwner.TryGetCachedBitmap(AUrl, ABitmap);
}
inline void TCellRenderTokenDrawFake::QueueImageLoad(const QString &AUrl) { FOwner.QueueImageLoad(AUrl); }
inline bool TCellRenderTokenDrawFake::AllowRemoteImages() { return FOwner.AllowRemoteImages(); }
inline bool TCellRenderTokenDrawFake::IsRemoteUrl(const QString &AUrl) { return FOwner.IsRemoteUrl(AUrl); }

// A visible text cell of a data table with the font the fake measurer reads.
inline THtmlLayoutCell CellRenderTextCell(const QString &AText = QString())
{
  // Only Text is filled and Runs stays as constructed; the context's BuildPlainCellTextRun copies
  // the family and colour set here into its run. Padding of 4 on each side takes 8 off both
  // directions, so a width of 100 leaves 92 if nothing else takes space.
  THtmlLayoutCell cell;
  cell.Text = AText;
  cell.FontSize = 12;
  cell.FontFamily = QStringLiteral("Arial");
  cell.FontColor = 0xFF202020u;
  cell.PaddingLeft = 4;
  cell.PaddingTop = 4;
  cell.PaddingRight = 4;
  cell.PaddingBottom = 4;
  return cell;
}

} // namespace kivCellRenderTest
