// libFuzzer target of the inline layout. The input decodes to a block's runs (texts with bidi
// controls, line breaks and tabs, images, form controls, styles), a rectangle, floats, a height
// limit and a resume point. The runs become paragraphs and are laid out with the fake metrics;
// every token rectangle must be finite and every level within 0..126, and the layout resumed
// from each returned break token must run clean too. The tokens are then painted on the
// recording canvas (token list with images, each token alone, the merged tokens, the runs as a
// table cell): nothing crashes and every recorded rectangle, point and radius is finite.
#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextModel.h"

using namespace kivHtml;

namespace {

void FuzzInlineFail(int ALine)
{
  std::fprintf(stderr, "fuzz_html_inline: check in line %d failed\n", ALine);
  std::abort();
}

#define FuzzInlineCheck(ok) ((ok) ? (void)0 : FuzzInlineFail(__LINE__))

struct TFuzzInlineInput {
  const uint8_t *Data;
  size_t Size;
  uint8_t Byte(uint8_t ADefault = 0)
  {
    if (Size == 0)
      return ADefault;
    --Size;
    return *Data++;
  }
  float Float(float AScale = 1)
  {
    const uint8_t b = Byte();
    static const float specials[] = {0.0f, -1.0f, 1e9f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     0.5f};
    if (b >= 0xF8)
      return specials[b - 0xF8];
    return float(b) * AScale;
  }
  // Characters from a table of the interesting ones, or any UTF-16 unit.
  QString Text(int AMax)
  {
    static const char16_t table[] = {u'a', u'b', u'W', u' ', u' ', u'-', u'.', u',', u'1', u'2', u'(', u')', u'[',
                                     u'\t', u'\r', u'\n', 0x2028, 0x2029, 0x00A0, 0x05D0, 0x05E9, 0x0627, 0x0645,
                                     0x0661, 0x0301, 0x200D, 0x200E, 0x200F, 0x061C, 0x202A, 0x202B, 0x202C, 0x202D,
                                     0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x4F60, 0xAC00, 0x3042, 0xFF01, 0xD83D,
                                     0xDE00, 0xFE0F, 0x0E2A, 0x2010, u'$', u'%', u'!', 0x00AD, 0x3000};
    const int n = Byte() % (AMax + 1);
    QString s;
    for (int i = 0; i < n && Size > 0; ++i) {
      const uint8_t b = Byte();
      if (b < 0xF0)
        s += QChar(table[b % std::size(table)]);
      else
        s += QChar(char16_t(Byte() | (Byte() << 8)));
    }
    return s;
  }
};

THtmlLayoutRun FuzzInlineRun(TFuzzInlineInput &AIn, uint64_t ANode)
{
  THtmlLayoutRun r;
  const uint8_t kind = AIn.Byte();
  const uint8_t flags = AIn.Byte();
  const uint8_t flags2 = AIn.Byte();
  r.SourceNodeId = (flags & 1) ? ANode : 0;
  r.SourceTextOffset = AIn.Byte();
  r.FontSize = AIn.Float(0.25f);
  r.FontFamily = (flags & 2) ? QStringLiteral("Arial") : (flags & 4) ? QStringLiteral("Unknown, serif") : QString();
  r.FontColor = (flags & 8) ? 0xFF000000u : 0x00FFFFFFu;
  r.Bold = flags & 16;
  r.Italic = flags & 32;
  r.PreserveWhitespace = flags & 64;
  r.PreserveLineBreaks = flags & 128;
  r.NoWrapText = flags2 & 1;
  r.WordBreakKind = THtmlWordBreakKind((flags2 >> 1) % 3);
  r.OverflowWrapKind = THtmlOverflowWrapKind((flags2 >> 3) % 3);
  r.TextDirection = THtmlTextDirectionKind((flags2 >> 5) % 3);
  r.UnicodeBidiKind = THtmlUnicodeBidiKind(AIn.Byte() % 6);
  r.LineHeight = (flags2 & 128) ? AIn.Float(0.5f) : 0;
  r.LetterSpacing = (kind & 16) ? AIn.Float(0.1f) : 0;
  switch (kind % 5) {
  case 0:
  case 1:
    r.Kind = THtmlLayoutRunKind::mlrText;
    r.Text = AIn.Text(40);
    r.SourceTextLength = int(r.Text.size());
    break;
  case 2:
    r.Kind = THtmlLayoutRunKind::mlrText;
    r.Text = QStringLiteral("\t");
    r.IsTabStop = true;
    r.TabIntervalPx = AIn.Float();
    r.TabPositionPx = AIn.Float(2);
    r.TabAlignment = THtmlEditorTabAlignment(AIn.Byte() % 4);
    break;
  case 3:
    r.Kind = THtmlLayoutRunKind::mlrImage;
    r.ImageUrl = (kind & 32) ? QStringLiteral("img") : QStringLiteral("big");
    r.ImageWidth = AIn.Float(2);
    r.ImageHeight = AIn.Float(2);
    r.ImageWidthPercent = (kind & 64) ? AIn.Float(0.5f) : 0;
    r.ImageMaxWidthPx = (kind & 128) ? AIn.Float(2) : 0;
    r.ImageMaxHeightPx = (kind & 128) ? AIn.Float() : 0;
    r.ImageOffsetX = (kind & 64) ? AIn.Float(0.25f) - 32 : 0;
    r.ImageOffsetY = (kind & 64) ? AIn.Float(0.25f) - 32 : 0;
    break;
  default:
    r.Kind = THtmlLayoutRunKind::mlrFormControl;
    r.FormControlKind = THtmlViewerFormControlKind(AIn.Byte() % 13);
    r.FormControlWidth = AIn.Float();
    r.FormControlHeight = AIn.Float(0.5f);
    r.FormControlMarginLeft = AIn.Float(0.1f) - 5;
    r.FormControlMarginTop = AIn.Float(0.1f);
    break;
  }
  if (kind & 8) {
    r.IsStructuralBreak = true;
    r.Text = QStringLiteral("\n");
    r.PreserveLineBreaks = true;
    r.SourceTextLength = 1;
  }
  return r;
}

void FuzzInlineCheckTokens(const THtmlTextLayoutTokens &ATokens, float AHeight)
{
  FuzzInlineCheck(std::isfinite(AHeight) && AHeight >= 0);
  for (const THtmlTextLayoutToken &t : ATokens) {
    FuzzInlineCheck(std::isfinite(t.Rect.Left) && std::isfinite(t.Rect.Top) && std::isfinite(t.Rect.Right) &&
                    std::isfinite(t.Rect.Bottom));
    FuzzInlineCheck(t.BidiLevel >= 0 && t.BidiLevel <= 126);
    FuzzInlineCheck(t.SourceTextLength >= 0);
  }
}

// Answers the painter from the input's flags: visibility, a small cached bitmap for "img", and
// whether remote images are allowed ("big" counts as remote).
class TFuzzInlineDrawContext final : public IHtmlTextTokenDrawContext {
public:
  explicit TFuzzInlineDrawContext(uint8_t AFlags) : FFlags(AFlags) {}
  bool IsRectVisible(const TRectF &ARect) override { return (FFlags & 1) || ARect.Top < 200; }
  bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) override
  {
    if (AUrl != u"img")
      return false;
    ABitmap = QImage(3, 2, QImage::Format_ARGB32);
    ABitmap.fill(0xFF336699u);
    return true;
  }
  void QueueImageLoad(const QString &AUrl) override { FuzzInlineCheck(!(AUrl == u"big" && !(FFlags & 2))); }
  bool AllowRemoteImages() override { return FFlags & 2; }
  bool IsRemoteUrl(const QString &AUrl) override { return AUrl == u"big"; }

private:
  uint8_t FFlags;
};

void FuzzInlinePaint(const THtmlTextLayoutTokens &ATokens, const THtmlLayoutRuns &ARuns, uint8_t AFlags,
                     const TRectF &ARect)
{
  TFuzzInlineDrawContext context(AFlags);
  THtmlRecordingCanvas canvas;
  DrawTextTokens((AFlags & 4) ? nullptr : &context, &canvas, ATokens);
  FuzzInlineCheck(canvas.AllFinite());
  canvas.Clear();
  for (const THtmlTextLayoutToken &t : ATokens) {
    DrawTextToken(&canvas, t);
    const TRectF r = TextTokenDrawRect(t);
    const THtmlTextLayoutTokenStyle &style = t.Style();
    DrawTextRun(&canvas, r, t.Text, t.TextDirection, style.StrikeThrough, style.FontColor, style.LetterSpacing,
                style.FontFamily, style.FontStyles, style.FontSize);
  }
  FuzzInlineCheck(canvas.AllFinite());
  THtmlTextLayoutTokens merged;
  MergeAdjacentTextTokens(ATokens, merged);
  FuzzInlineCheck(merged.size() <= ATokens.size());
  qsizetype text = 0;
  for (const THtmlTextLayoutToken &t : ATokens)
    text += t.Text.size();
  for (const THtmlTextLayoutToken &t : merged)
    text -= t.Text.size();
  FuzzInlineCheck(text == 0);
  canvas.Clear();
  DrawTextTokens(&context, &canvas, merged);
  FuzzInlineCheck(canvas.AllFinite());
  // The same runs as a table cell, clipped or not.
  THtmlLayoutCell cell;
  cell.Runs = ARuns;
  cell.OverflowHidden = AFlags & 8;
  cell.FontSize = (AFlags & 16) ? 0 : 11;
  THtmlFakeTextLayoutMetrics metrics;
  THtmlTextLayoutTokens cellTokens;
  float height = 0;
  LayoutCellParagraphTokens(&metrics, cell, {ARect.Left, 0, ARect.Right, 60}, cellTokens, height);
  FuzzInlineCheckTokens(cellTokens, height);
  canvas.Clear();
  DrawTextTokens(nullptr, &canvas, cellTokens);
  FuzzInlineCheck(canvas.AllFinite());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  SetHtmlFontAvailabilityFunction([](const QString &AName) {
    const QString n = AName.toLower();
    return n == u"arial" || n == u"segoe ui" || n == u"tahoma";
  });
  SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
  // The emoji renderer draws every other emoji as an image; the rest fall back to the font.
  SetHtmlEmojiImageDrawer([](IHtmlCanvas &ACanvas, const QString &AText, const TRectF &ARect, float) {
    if (AText.size() % 2 != 0)
      return false;
    ACanvas.DrawImage(QImage(2, 2, QImage::Format_ARGB32), {0, 0, 2, 2}, ARect, 1.0f);
    return true;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  TFuzzInlineInput in{AData, ASize};
  const float width = in.Float(4);
  const float maxHeight = (in.Byte() & 1) ? in.Float(0.5f) : 0;
  const bool hasStart = in.Byte() & 1;
  THtmlTextLayoutStart start{int(in.Byte() % 8) - 1, int(in.Byte() % 8) - 1, int(in.Byte()) - 8};
  const THtmlTextAlign align = THtmlTextAlign(in.Byte() % 5);
  const float indent = in.Float(0.5f) - 20;
  const float controlLine = in.Float(0.25f);
  THtmlTextFlowExclusions ex;
  const int floats = in.Byte() % 4;
  for (int i = 0; i < floats; ++i) {
    const TRectF r{in.Float(), in.Float(), in.Float(2), in.Float(2)};
    (i % 2 ? ex.RightRects : ex.LeftRects) << r;
  }
  THtmlLayoutRuns runs;
  for (uint64_t node = 1; in.Size > 0 && runs.size() < 64; ++node)
    runs << FuzzInlineRun(in, node);

  THtmlParagraphs ps;
  BuildHtmlParagraphs(runs, ps);
  THtmlFakeTextLayoutMetrics metrics;
  metrics.ViewportWidth = 250;
  metrics.ImageSizes.insert(QStringLiteral("big"), {640, 480});
  const TRectF rect{0, 0, width, 1e6f};
  THtmlTextLayoutTokens tokens;
  float height = 0;
  bool truncated = false;
  THtmlTextLayoutBreakToken breakToken;
  LayoutHtmlParagraphsCore(&metrics, ps, rect, 13, QStringLiteral("Arial"), 0xFF000000u, align, indent, ex, height,
                           controlLine, tokens, truncated, breakToken, maxHeight, hasStart, start);
  FuzzInlineCheckTokens(tokens, height);
  // The painter's flags come from a byte in the middle of the input, so the decoding above stays
  // as it was for the corpus.
  FuzzInlinePaint(tokens, runs, ASize > 0 ? AData[ASize / 2] : 0, rect);
  // Resume from every break token until the layout ends (each page holds at least one line, or
  // the limit was too small for any line: then the first break repeats and the loop stops).
  for (int page = 0; truncated && page < 200; ++page) {
    const THtmlTextLayoutBreakToken previous = breakToken;
    LayoutHtmlParagraphsCore(&metrics, ps, rect, 13, QStringLiteral("Arial"), 0xFF000000u, align, indent, ex, height,
                             controlLine, tokens, truncated, breakToken, maxHeight, true,
                             {previous.ParagraphIndex, previous.FragmentIndex, previous.FragmentTextOffset});
    FuzzInlineCheckTokens(tokens, height);
    if (truncated && breakToken == previous)
      break;
  }
  return 0;
}
