#include "html/scene/kivHtml.ScenePlaceholders.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

namespace {

// A placeholder's text is often wider than a narrow image (a 120 px column picture, a 24 px
// icon): word-wrapped into a box one line high, the second line was cut in half, and a single
// line ran past the box. Such a text is fitted instead: as many whole lines as the box holds,
// the last one shortened with an ellipsis, so what shows is readable and stays in the box.

const QString KPlaceholderEllipsis = QStringLiteral("\u2026");

float PlaceholderTextWidth(const QString &AText, const THtmlCanvasFont &AFont)
{
  return MeasureRawTextWidth(AText, AFont.Styles, AFont.Family, AFont.Size);
}

// The places after each grapheme cluster of AText (never inside one).
std::vector<qsizetype> PlaceholderClusterEnds(const QString &AText)
{
  std::vector<qsizetype> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, AText);
  while (finder.toNextBoundary() > 0)
    ends.push_back(finder.position());
  return ends;
}

// The longest start of AText, in whole clusters, whose width (with ASuffix) is at most AWidth;
// empty when not even one cluster fits.
QString PlaceholderFittingStart(const QString &AText, const QString &ASuffix, float AWidth, const THtmlCanvasFont &AFont)
{
  const std::vector<qsizetype> ends = PlaceholderClusterEnds(AText);
  qsizetype lo = 0, hi = qsizetype(ends.size());  // clusters known to fit / the first count known not to
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (PlaceholderTextWidth(AText.left(ends[size_t(mid - 1)]).trimmed() + ASuffix, AFont) <= AWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo > 0 ? AText.left(ends[size_t(lo - 1)]).trimmed() : QString();
}

// The text shortened to AWidth with an ellipsis (the ellipsis alone when no cluster fits beside
// it, nothing when not even that fits); the whole text when it fits.
QString ElidePlaceholderText(const QString &AText, float AWidth, const THtmlCanvasFont &AFont)
{
  if (PlaceholderTextWidth(AText, AFont) <= AWidth)
    return AText;
  const QString start = PlaceholderFittingStart(AText, KPlaceholderEllipsis, AWidth, AFont);
  if (!start.isEmpty())
    return start + KPlaceholderEllipsis;
  return PlaceholderTextWidth(KPlaceholderEllipsis, AFont) <= AWidth ? KPlaceholderEllipsis : QString();
}

// The text broken at blanks into at most AMaxLines lines of AWidth (a word wider than a line
// broken between clusters), the last line elided. AFitted tells whether anything was shortened
// or broken inside a word, which a plain word wrap would show differently.
QStringList FitPlaceholderLines(const QString &AText, float AWidth, int AMaxLines, const THtmlCanvasFont &AFont,
                                bool &AFitted)
{
  AFitted = false;
  QStringList lines;
  QString rest = AText.simplified();
  while (!rest.isEmpty()) {
    if (int(lines.size()) + 1 >= AMaxLines) {
      const QString last = ElidePlaceholderText(rest, AWidth, AFont);
      AFitted = AFitted || last != rest;
      if (!last.isEmpty())
        lines << last;
      break;
    }
    // Whole words while they fit.
    qsizetype end = -1;
    for (qsizetype blank = rest.indexOf(u' '); ; blank = rest.indexOf(u' ', blank + 1)) {
      const qsizetype candidate = blank < 0 ? rest.size() : blank;
      if (PlaceholderTextWidth(rest.left(candidate), AFont) > AWidth)
        break;
      end = candidate;
      if (blank < 0)
        break;
    }
    if (end <= 0) {
      // The first word alone is wider than a line: as much of it as fits.
      const QString start = PlaceholderFittingStart(rest.left(rest.indexOf(u' ') < 0 ? rest.size() : rest.indexOf(u' ')),
                                                    QString(), AWidth, AFont);
      AFitted = true;
      if (start.isEmpty())
        break;
      end = start.size();
    }
    lines << rest.left(end).trimmed();
    rest = rest.mid(end).trimmed();
  }
  return lines;
}

} // namespace

void DrawMissingImageIcon(IHtmlCanvas &ACanvas, const TRectF &ARect)
{
  const TRectF box{ARect.Left + 6, ARect.Top + 6, std::min(ARect.Left + 28, ARect.Right - 6),
                   std::min(ARect.Top + 28, ARect.Bottom - 6)};
  if (!(box.Width() >= 10) || !(box.Height() >= 10))
    return;
  ACanvas.SetStroke(KHtmlPlaceholderGlyph, 1, false);
  ACanvas.StrokeRect(box, 2, 2);
  ACanvas.DrawLine(QPointF(box.Left + 2, box.Top + 2), QPointF(box.Right - 2, box.Bottom - 2));
  ACanvas.DrawLine(QPointF(box.Left + 2, box.Bottom - 2), QPointF(box.Right - 2, box.Top + 2));
}

void DrawImagePlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText)
{
  ACanvas.SetFillSolid(KHtmlPlaceholderFill);
  ACanvas.FillRect(ARect, 2, 2);
  ACanvas.SetStroke(KHtmlPlaceholderBorder, 1, false);
  ACanvas.StrokeRect(ARect, 2, 2);
  const TRectF inner{ARect.Left + 6, ARect.Top + 6, ARect.Right - 6, ARect.Bottom - 6};
  const float a = std::min({inner.Height(), inner.Width(), 22.0f});
  TRectF text = inner;
  if (a >= 10) {
    DrawMissingImageIcon(ACanvas, TRectF{ARect.Left, ARect.Top, inner.Left + a + 6, inner.Top + a + 6});
    text.Left = inner.Left + a + 6;
  }
  if (AAltText.isEmpty())
    return;
  ACanvas.SetFillSolid(KHtmlPlaceholderText);
  ACanvas.SetFontSize(NormalizeFontSizePx(12));
  const THtmlCanvasFont font = ACanvas.Font();
  if (text.Width() > 0 && text.Height() > 0) {
    const float lineHeight = MeasureRawTextHeight(QStringLiteral("Hg"), font.Styles, font.Family, font.Size, 1.0e6f);
    const int maxLines = lineHeight > 0 ? std::max(1, int(std::floor((text.Height() + 0.5f) / lineHeight))) : 1;
    bool fitted = false;
    const QStringList lines = FitPlaceholderLines(AAltText, text.Width(), maxLines, font, fitted);
    if (fitted) {
      // The last line keeps the rest of the box below it.
      for (qsizetype i = 0; i < lines.size(); ++i) {
        const float top = text.Top + float(i) * lineHeight;
        const float bottom = i + 1 == lines.size() ? text.Bottom : std::min(top + lineHeight, text.Bottom);
        ACanvas.FillText(TRectF{text.Left, top, text.Right, bottom}, lines.at(i),
                         THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvTop,
                         THtmlTextDirectionKind::mtdAuto);
      }
      return;
    }
  }
  ACanvas.FillTextWrapped(text, AAltText, THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvTop);
}

void DrawBrowserImageFallback(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText,
                              TAlphaColor AFontColor, float AFontSize, const QString &AFontFamily)
{
  if (!(ARect.Width() > 0) || !(ARect.Height() > 0))
    return;
  DrawMissingImageIcon(ACanvas, TRectF{ARect.Left - 6, ARect.Top - 6, std::min(ARect.Left + 28, ARect.Right + 6),
                                       std::min(ARect.Top + 28, ARect.Bottom + 6)});
  const QString alt = TrimAscii(AAltText);
  if (alt.isEmpty())
    return;
  const TRectF text{std::min(ARect.Left + 18, ARect.Right), ARect.Top, ARect.Right, ARect.Bottom};
  ACanvas.SetFillSolid(AFontColor > 0xFFFFFFu ? AFontColor : 0xFF000000u);
  ACanvas.SetFontSize(NormalizeFontSizePx(AFontSize > 0 ? AFontSize : 16));
  const QString family = ResolveTextFontFamily(AFontFamily, AAltText);
  if (!TrimAscii(family).isEmpty())
    ACanvas.SetFontFamily(family);
  // A text wider than the image is shortened with an ellipsis instead of cut at the box's edge.
  const QString shown = text.Width() > 0 ? ElidePlaceholderText(AAltText, text.Width(), ACanvas.Font()) : AAltText;
  if (shown.isEmpty())
    return;
  ACanvas.FillText(text, shown, THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvCenter,
                   THtmlTextDirectionKind::mtdAuto);
}

} // namespace kivHtml
