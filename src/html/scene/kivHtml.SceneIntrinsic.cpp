/*
 * Estimates the minimum and preferred widths of HTML fragments and layout blocks before they get
 * their final place. Two functions call each other: the fragment measurement lays out the markup
 * and asks for each block's widths, and a container block sends its own markup back to the
 * fragment measurement. Text is measured by longest word and by full line, and pictures by stated
 * or natural size. Zero means that nothing was measured, and later steps leave it alone. The
 * per-thread scene context supplies the document width and the set of fragments in progress, so
 * results depend on the calling thread's state.
 */
#include "html/scene/kivHtml.SceneIntrinsic.h"

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

namespace {

bool IntrinsicBlank(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

// Zero stays zero, so "nothing measured" survives the clamp. The minimum is settled first because
// it is the lower bound of the preferred width: 20 and 30 become 48 and 80, while 100 and 90
// become 100 and 100. With the minimum already at most 1200, the bounds handed to std::clamp stay
// in order.
void ClampIntrinsic(float &AMin, float &APreferred)
{
  if (AMin > 0)
    AMin = std::clamp(AMin, KHtmlIntrinsicMinFloor, KHtmlIntrinsicMaxWidth);
  if (APreferred > 0)
    APreferred = std::clamp(APreferred, std::max(AMin, KHtmlIntrinsicPreferredFloor), KHtmlIntrinsicMaxWidth);
}

void LogIntrinsic(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), AText);
}

bool IntrinsicTextBlockKind(THtmlLayoutBlockKind AKind)
{
  return AKind == THtmlLayoutBlockKind::mlbParagraph || AKind == THtmlLayoutBlockKind::mlbHeading ||
         AKind == THtmlLayoutBlockKind::mlbQuote || AKind == THtmlLayoutBlockKind::mlbPreformatted ||
         AKind == THtmlLayoutBlockKind::mlbListItem;
}

// The styles are bits that add up: bold 1, italic 2, underline 4, so bold underlined text gives 5.
TFontStyles IntrinsicBlockFontStyles(const THtmlLayoutBlock &ABlock)
{
  return TFontStyles((ABlock.Bold ? 1 : 0) | (ABlock.Italic ? 2 : 0) | (ABlock.Underline ? 4 : 0));
}

} // namespace

// A width of zero or less counts as unknown and falls through to the next source. The value also
// goes into the fragment key, so a fragment measured at one document width is not answered with
// widths found at another.
float NestedIntrinsicProbeWidth()
{
  const THtmlSceneThreadContext &ctx = SceneThreadContext();
  if (ctx.DocumentViewportWidth > 0)
    return ctx.DocumentViewportWidth;
  if (ctx.ActiveViewer != nullptr) {
    const float w = ctx.ActiveViewer->GetDocumentViewportWidth();
    if (w > 0)
      return w;
  }
  return 1200.0f;
}

// Whatever can change the measured widths has to be part of this key, or stale widths would be
// served. The probe width enters in tenths of a pixel, 600 px as 6000, and a new image generation
// makes older entries miss, since newly known picture sizes can change the result.
QString MakeNestedIntrinsicFragmentKey(const QString &AHtml)
{
  return HtmlMd5Hex(AHtml) + QStringLiteral("|style=") + GetEmbeddedStylesHash() + QStringLiteral("|css=") +
         QString::number(SceneKeyRounded(double(NestedIntrinsicProbeWidth()) * 10.0)) + QStringLiteral("|img=") +
         QString::number(GetActiveViewerImageGeneration());
}

// Blank markup gives 0 and 0. Otherwise the order matters: cache first, then the recursion guard,
// then the layout, and the result is stored only once the guard mark is gone.
void ExtractNestedHtmlIntrinsicWidths(const QString &AHtml, float &AMinWidth, float &APreferredWidth)
{
  AMinWidth = 0;
  APreferredWidth = 0;
  if (IntrinsicBlank(AHtml))
    return;
  const float probeWidth = NestedIntrinsicProbeWidth();
  const QString key = MakeNestedIntrinsicFragmentKey(AHtml);
  const QString minKey = QStringLiteral("nested-intrinsic-min-width|") + key;
  const QString prefKey = QStringLiteral("nested-intrinsic-width|") + key;
  float cachedMin = 0, cachedPref = 0;
  // Both values must be found; with only one of them present the fragment is measured again and
  // both are stored.
  if (TryGetTextMeasureValue(minKey, cachedMin) && TryGetTextMeasureValue(prefKey, cachedPref)) {
    AMinWidth = cachedMin;
    APreferredWidth = cachedPref;
    return;
  }
  if (IsNestedIntrinsicActive(key)) {
    AMinWidth = KHtmlIntrinsicMinFloor;
    APreferredWidth = KHtmlIntrinsicPreferredFloor;
    LogIntrinsic(QStringLiteral("nested-intrinsic reentrant guard hit html=%1").arg(key.left(12)));
    return;
  }
  // The fragment is as wide as its widest part, so the widths below are combined by maximum and
  // never by sum.
  float minWidth = 0, preferred = 0;
  int blockCount = 0;
  // Markup of nothing but tables of a stated pixel width (a social icon's 24 px table) is as wide
  // as they are: the floors below stand for content whose width is only estimated, and raised
  // to them such an icon took 48 to 80 px of its row and pushed its label over the next icon.
  bool statedTables = false;
  float statedWidth = 0;
  bool sawTable = false;
  {
    // The scope takes the mark off again on every way out, exceptions included.
    THtmlSceneContextScope scope;
    scope.EnterNestedIntrinsic(key);
    const THtmlLayoutBlocks blocks =
        GetCachedHtmlLayout(AHtml, SceneThreadContext().EmbeddedStylesText, probeWidth, 1200.0f);
    blockCount = int(blocks.size());
    // Starts true only if the layout produced blocks; a single block without a stated pixel width
    // turns it off for good.
    statedTables = blockCount > 0;
    // The metrics describe whole tables, keyed by table, so the loop below reads them once at a
    // table's first row.
    const THtmlTableGroupMetricsMap metrics = BuildAutoTableMetrics(blocks, true, 1200.0f);
    for (qsizetype i = 0; i < blocks.size();) {
      const THtmlLayoutBlock &b = blocks[i];
      const QString tableKey = TrimAscii(b.TableKey);
      if (b.Kind == THtmlLayoutBlockKind::mlbTableRow && !tableKey.isEmpty()) {
        // Only the first row block of a run is tested here, and a percentage width disqualifies
        // the table even when a pixel width stands beside it.
        statedTables = statedTables && b.WidthPx > 0 && !(b.WidthPercent > 0);
        statedWidth = std::max(statedWidth, b.WidthPx);
        sawTable = true;
        const auto it = metrics.constFind(AsciiLower(b.TableKey));
        if (it != metrics.constEnd()) {
          const THtmlTableGroupMetrics &m = it.value();
          // The largest of the three content-based widths wins; the general preferred width is
          // used only when none of them is positive.
          float c = std::max({m.ContentPreferredWidth, m.SoftPreferredWidth, m.IntrinsicPreferredWidth});
          if (!(c > 0))
            c = m.PreferredWidth;
          minWidth = std::max(minWidth, m.GridMinWidth);
          preferred = std::max(preferred, c);
          LogIntrinsic(QStringLiteral("nested-intrinsic table html=%1 key=%2 grid=%3 intrinsic=%4 soft=%5 "
                                      "content=%6 preferred=%7")
                           .arg(key.left(12), b.TableKey)
                           .arg(double(m.GridMinWidth), 0, 'f', 2)
                           .arg(double(m.IntrinsicPreferredWidth), 0, 'f', 2)
                           .arg(double(m.SoftPreferredWidth), 0, 'f', 2)
                           .arg(double(m.ContentPreferredWidth), 0, 'f', 2)
                           .arg(double(m.PreferredWidth), 0, 'f', 2));
        }
        // The rows that follow with the same key belong to the table just measured, so they are
        // skipped. The first increment guarantees progress.
        ++i;
        while (i < blocks.size() && blocks[i].Kind == THtmlLayoutBlockKind::mlbTableRow &&
               SameTextAscii(blocks[i].TableKey, b.TableKey))
          ++i;
        continue;
      }
      // An image of a stated pixel width (the icon the table holds) is as wide as it says.
      statedTables = statedTables && b.Kind == THtmlLayoutBlockKind::mlbImage && b.WidthPx > 0 && !(b.WidthPercent > 0);
      statedWidth = std::max(statedWidth, b.WidthPx);
      float bm = 0, bp = 0;
      // For a container block this leads back into ExtractNestedHtmlIntrinsicWidths with the inner
      // markup, while this fragment's key is still marked as active.
      BlockIntrinsicWidths(b, bm, bp);
      minWidth = std::max(minWidth, bm);
      preferred = std::max(preferred, bp);
      ++i;
    }
    // This scans the markup itself rather than the blocks, so it also finds pictures inside table
    // cells. Each width found raises the minimum as well as the preferred width, which keeps such
    // a picture from being squeezed.
    float percentWidth = 0;
    const float g = NestedImageMinWidth(AHtml, percentWidth);
    if (g > 0) {
      minWidth = std::max(minWidth, g);
      preferred = std::max(preferred, g);
    }
    if (percentWidth > 0) {
      minWidth = std::max(minWidth, percentWidth);
      preferred = std::max(preferred, percentWidth);
    }
  }
  // A 24 px table holding a 24 px icon ends as 24 and 24 here, where the other branch would give
  // 48 and 80. Without a table, as for a lone picture, the floors still apply.
  if (statedTables && sawTable && statedWidth > 0) {
    // The stated widths stand for the estimates of what the boxes hold (estimates that were
    // themselves raised to the floors).
    minWidth = preferred = std::min(statedWidth, KHtmlIntrinsicMaxWidth);
  } else {
    ClampIntrinsic(minWidth, preferred);
  }
  LogIntrinsic(QStringLiteral("nested-intrinsic result html=%1 min=%2 preferred=%3 blocks=%4")
                   .arg(key.left(12))
                   .arg(double(minWidth), 0, 'f', 2)
                   .arg(double(preferred), 0, 'f', 2)
                   .arg(blockCount));
  StoreTextMeasureValue(minKey, minWidth);
  StoreTextMeasureValue(prefKey, preferred);
  AMinWidth = minWidth;
  APreferredWidth = preferred;
}

// Shares the cached measurement, so asking for this after the full pair costs only the lookups.
float NestedHtmlPreferredWidth(const QString &AHtml)
{
  float m = 0, p = 0;
  ExtractNestedHtmlIntrinsicWidths(AHtml, m, p);
  return p;
}

// Widths are gathered by kind, then the stated width fills in for an empty result, then the
// minimum and maximum limits apply, and the floors come last. Kinds without a branch, such as
// table rows, get only those later steps.
void BlockIntrinsicWidths(const THtmlLayoutBlock &ABlock, float &AMinWidth, float &APreferredWidth)
{
  float minWidth = 0, preferred = 0;
  const float chrome = BlockHorizontalChrome(ABlock);
  const TFontStyles styles = IntrinsicBlockFontStyles(ABlock);
  // Font sizes below 10, including an unset 0, are measured as 10, so text cannot come out with no
  // width.
  const float size = std::max(ABlock.FontSize, 10.0f);
  if (IntrinsicTextBlockKind(ABlock.Kind)) {
    const QString text = BlockRunsPlainText(ABlock.Runs);
    if (!text.isEmpty()) {
      // The longest word sets the minimum and the whole text on one line the preferred width, each
      // with some slack. With 20 px of padding and border, a 60 px word and a 300 px line, the
      // result is 92 and 336.
      minWidth = std::max(chrome + MeasureLongestTokenWidthCached(text, size, styles, ABlock.FontFamily, 0) + 12.0f,
                          minWidth);
      preferred = std::max(
          std::min(chrome + MeasureTextWidth(text, size, styles, ABlock.FontFamily, 0) + 16.0f, KHtmlIntrinsicMaxWidth),
          preferred);
    }
  } else if (ABlock.Kind == THtmlLayoutBlockKind::mlbImage || ABlock.Kind == THtmlLayoutBlockKind::mlbButton) {
    if (ABlock.WidthPx > 0) {
      minWidth = std::max(minWidth, ABlock.WidthPx);
      preferred = std::max(preferred, ABlock.WidthPx);
    }
    const QString label = TrimAscii(ABlock.MetaText);
    if (ABlock.Kind == THtmlLayoutBlockKind::mlbButton && !label.isEmpty()) {
      // A button with little padding of its own gets more slack. With no chrome, a 40 px word and
      // a 100 px label give 60 and 124; with 32 px of chrome they give 78 and 138.
      const float extraMin = chrome >= 16 ? 6.0f : 20.0f;
      const float extraPref = chrome >= 16 ? 6.0f : 24.0f;
      minWidth = std::max(
          chrome + MeasureLongestTokenWidthCached(label, size, styles, ABlock.FontFamily, 0) + extraMin, minWidth);
      preferred = std::max(
          std::min(chrome + MeasureTextWidth(label, size, styles, ABlock.FontFamily, 0) + extraPref,
                   KHtmlIntrinsicMaxWidth),
          preferred);
    }
    if (ABlock.MetaWidth > 0) {
      minWidth = std::max(minWidth, chrome + ABlock.MetaWidth);
      preferred = std::max(preferred, chrome + ABlock.MetaWidth);
    }
  } else if (ABlock.Kind == THtmlLayoutBlockKind::mlbContainer && !IntrinsicBlank(ABlock.NestedHtml)) {
    // The inherited style is written into the markup before measuring, so the fragment key covers
    // it too.
    const QString html = BuildBlockInheritedNestedHtml(ABlock);
    float m = 0, p = 0;
    ExtractNestedHtmlIntrinsicWidths(html, m, p);
    // For a presentation table with complex content the preferred width moves a quarter of the way
    // back to the minimum: 100 and 500 become 100 and 400.
    if (ABlock.TableIsPresentation && p > m && HtmlHasComplexIntrinsicLayoutStructure(html))
      p = m + (p - m) * 0.75f;
    if (m > 0)
      minWidth = std::max(minWidth, chrome + m);
    if (p > 0)
      preferred = std::max(preferred, chrome + p);
  }
  // A box of a stated pixel width that holds nothing measured above (a coloured bar, a spacer
  // div) is exactly that wide, as in a browser. Measured as nothing, its markup fell to the
  // nested floors, and two such boxes in cells of 100 and 80 px took 96 px each, so the cells'
  // columns came out 90/90.
  if (!(minWidth > 0) && !(preferred > 0) && ABlock.WidthPx > 0 && !(ABlock.WidthPercent > 0)) {
    minWidth = ABlock.WidthPx;
    preferred = ABlock.WidthPx;
  }
  if (ABlock.MinWidthPx > 0) {
    minWidth = std::max(minWidth, ABlock.MinWidthPx);
    preferred = std::max(preferred, ABlock.MinWidthPx);
  }
  if (ABlock.MaxWidthPx > 0) {
    if (minWidth > 0)
      minWidth = std::min(minWidth, ABlock.MaxWidthPx);
    if (preferred > 0)
      preferred = std::min(preferred, ABlock.MaxWidthPx);
  }
  // The floors come after the limits, so a 24 px picture leaves here as 48 and 80. That is why
  // ExtractNestedHtmlIntrinsicWidths collects stated widths directly from the blocks.
  ClampIntrinsic(minWidth, preferred);
  AMinWidth = minWidth;
  APreferredWidth = preferred;
}

// Walks the raw text tag by tag. Images with a percentage width report only through the second
// result, and images with another stated width or a max-width are passed over.
float NestedImageMinWidth(const QString &AHtml, float &APercentImageWidth)
{
  APercentImageWidth = 0;
  float result = 0;
  qsizetype from = 0;
  while (true) {
    const qsizetype start = IndexOfAscii(AHtml, u"<img", from);
    if (start < 0)
      break;
    // An unclosed tag is taken to run to the end of the text.
    qsizetype end = AHtml.indexOf(u'>', start);
    if (end < 0)
      end = AHtml.size();
    // Moving past the tag name before any "continue" is what ends the loop, whichever branch the
    // tag takes.
    from = start + 4;
    const QString tag = AHtml.mid(start, end - start + 1);
    const QString style = SceneTagAttributeValue(tag, QStringLiteral("style"));
    const QString styleWidth = TrimAscii(ImpactStyleDeclarationValue(style, QStringLiteral("width")));
    const QString maxWidthText = ImpactStyleDeclarationValue(style, QStringLiteral("max-width"));
    const float maxWidth = ImpactCssLengthPx(maxWidthText);
    const float maxHeight = ImpactCssLengthPx(ImpactStyleDeclarationValue(style, QStringLiteral("max-height")));
    const QString widthAttr = SceneTagAttributeValue(tag, QStringLiteral("width"));
    // The percentage has no pixel base here, so the width attribute capped by max-width stands in:
    // an attribute of 600 with max-width 480 gives 480, and max-width alone counts as itself.
    // Results of 16 px or less are ignored.
    if (styleWidth.endsWith(u'%') && ImpactCssLengthPx(styleWidth) > 0) {
      float f = ImpactCssLengthPx(widthAttr);
      if (maxWidth > 0)
        f = f > 0 ? std::min(f, maxWidth) : maxWidth;
      if (f > 16)
        APercentImageWidth = std::max(APercentImageWidth, f);
      continue;
    }
    const bool noMaxWidth = TrimAscii(maxWidthText).isEmpty();
    // Automatic means no max-width together with either no width at all or a style width of
    // "auto"; in the latter case the width attribute does not matter.
    const bool autoSized = (styleWidth.isEmpty() && widthAttr.isEmpty() && noMaxWidth) ||
                           (SameTextAscii(styleWidth, u"auto") && noMaxWidth);
    if (!autoSized)
      continue;
    const QString src = DecodeHtmlCharacterReferences(SceneTagAttributeValue(tag, QStringLiteral("src")));
    const QString styleHeight = ImpactStyleDeclarationValue(style, QStringLiteral("height"));
    const float heightHint = ImpactCssLengthPx(TrimAscii(styleHeight).isEmpty()
                                                   ? SceneTagAttributeValue(tag, QStringLiteral("height"))
                                                   : styleHeight);
    float w = 0, h = 0;
    // With a width hint of 0, the width follows from the height and the natural proportions: a 400
    // x 200 picture with height 100 resolves to 200 x 100.
    ResolveInlineImageDimensions(src, 0, heightHint, w, h);
    // The width shrinks in proportion to the height limit: 200 x 100 under a max-height of 50
    // counts as 100 wide.
    if (maxHeight > 0 && maxHeight < h)
      w = w * maxHeight / h;
    // 16 x 16 is what ResolveInlineImageDimensions returns for an unknown picture, so it must not
    // count as a width; a picture that really has this size is left out as well.
    const bool placeholder = std::abs(w - 16) <= 0.01f && std::abs(h - 16) <= 0.01f;
    if (w > 0 && !placeholder)
      result = std::max(result, w);
  }
  return result;
}

bool HasExplicitBlockWidth(const THtmlLayoutBlock &ABlock)
{
  return ABlock.WidthPx > 0 || ABlock.WidthPercent > 0 || ABlock.MinWidthPx > 0 || ABlock.MinWidthPercent > 0 ||
         ABlock.MaxWidthPx > 0 || ABlock.MaxWidthPercent > 0;
}

// Blocks with a stated width, table rows and boxes pinned on both sides keep the available width.
// Others take their preferred width, but no more than is available: with 336 preferred, 500
// available gives 336 and 200 gives 200.
float ShrinkToFitBlockWidth(const THtmlLayoutBlock &ABlock, float AAvailableWidth)
{
  if (HasExplicitBlockWidth(ABlock) || ABlock.Kind == THtmlLayoutBlockKind::mlbTableRow ||
      (ABlock.HasPositionLeft && ABlock.HasPositionRight))
    return AAvailableWidth;
  float m = 0, p = 0;
  BlockIntrinsicWidths(ABlock, m, p);
  // If nothing could be measured, the block fills the available width instead of collapsing to
  // zero.
  const float w = p > 0 ? std::max(p, m) : (m > 0 ? m : AAvailableWidth);
  return std::min(w, AAvailableWidth);
}

// Each run is trimmed and the pieces are joined by one space, so blank runs leave no double spaces
// and a run boundary also separates words for the longest-word measurement.
QString BlockRunsPlainText(const THtmlLayoutRuns &ARuns)
{
  QString r;
  for (const THtmlLayoutRun &run : ARuns) {
    const QString t = TrimAscii(run.Text);
    if (t.isEmpty())
      continue;
    if (!r.isEmpty())
      r += u' ';
    r += t;
  }
  return TrimAscii(r);
}

float BlockHorizontalChrome(const THtmlLayoutBlock &ABlock)
{
  return ABlock.PaddingLeft + ABlock.PaddingRight + 2 * ABlock.BorderWidth;
}

float CellHorizontalChrome(const THtmlLayoutCell &ACell)
{
  return ACell.PaddingLeft + ACell.PaddingRight + 2 * ACell.BorderWidth;
}

// For a content box the stated width excludes padding and border, so 200 with 24 of chrome becomes
// 224. A width of zero means unset and stays zero rather than turning into bare chrome.
float OuterWidthForBoxSizing(THtmlBoxSizingKind AKind, float AChrome, float AWidth)
{
  if (AKind == THtmlBoxSizingKind::mbxContentBox && AWidth > 0)
    return AWidth + std::max(AChrome, 0.0f);
  return AWidth;
}

// The natural size only fills in what the hints leave open. Two given hints are kept even if they
// distort the picture, and one hint scales the other side by the natural proportions.
void ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint, float AHeightHint, float &AWidth,
                                  float &AHeight)
{
  float w = AWidthHint, h = AHeightHint;
  QSizeF natural;
  if (!IntrinsicBlank(AImageKey) && TryGetImageNaturalSize(AImageKey, natural) && natural.width() > 0 &&
      natural.height() > 0) {
    const float nw = float(natural.width()), nh = float(natural.height());
    if (w > 0 && !(h > 0))
      h = w * nh / nw;
    else if (h > 0 && !(w > 0))
      w = h * nw / nh;
    else if (!(w > 0) && !(h > 0)) {
      w = nw;
      h = nh;
    }
  }
  // Reached with gaps only when the natural size is unknown: a single hint then gives a square, so
  // a height of 40 yields 40 x 40.
  if (!(w > 0) && !(h > 0)) {
    w = 16;
    h = 16;
  } else if (!(h > 0))
    h = w;
  else if (!(w > 0))
    w = h;
  AWidth = std::clamp(w, 1.0f, 32768.0f);
  AHeight = std::clamp(h, 1.0f, 32768.0f);
}

// The called function takes letter spacing and font size in a different order, and both are
// floats, so swapped arguments would compile without complaint.
float MeasureLongestTokenWidthCached(const QString &AText, float AFontSize, TFontStyles AStyles,
                                     const QString &AFontFamily, float ALetterSpacing)
{
  return MeasureLongestTokenWidth(GetSharedTextMeasureCache().get(), AText, AStyles, ALetterSpacing, AFontFamily,
                                  AFontSize);
}

} // namespace kivHtml
