/*
 * Draws laid-out text tokens on a canvas. DrawTextTokens walks the list and hands images to
 * DrawRoundedBitmap, tab stops to DrawTabLeader and text to DrawTextToken, which draws a simple
 * token as one run and splits others into shaping runs placed in visual order. Runs are placed by
 * a pen position that moves by measured widths, from the right edge for right-to-left text and
 * from the left edge otherwise. Resolved families and line heights are kept per thread, the
 * families only while a TTokenDrawFamilyScope is alive. Merging tokens and laying out cell text
 * stand beside this path and draw nothing.
 */
#include "html/scene/kivHtml.TokenDraw.h"

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QPointF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

namespace {

// The function-local static is built on first use, so a drawer can be installed even while other
// statics are still being initialised. All threads share this one slot and it has no lock, so a
// drawer must not be exchanged while another thread paints.
THtmlEmojiImageDrawer &TokenDrawEmojiDrawer()
{
  static THtmlEmojiImageDrawer drawer;
  return drawer;
}

bool TokenDrawFinite(float AValue) { return std::isfinite(AValue); }

// A shaping run stores its direction as a plain integer; a value that is neither of the two known
// directions becomes auto.
THtmlTextDirectionKind TokenDrawDirectionOf(int ADirection)
{
  switch (ADirection) {
  case mtdLtr:
    return THtmlTextDirectionKind::mtdLtr;
  case mtdRtl:
    return THtmlTextDirectionKind::mtdRtl;
  default:
    return THtmlTextDirectionKind::mtdAuto;
  }
}

// Auto aligns like left-to-right, which matches the pen: it starts at the left edge unless the
// direction is right-to-left.
THtmlCanvasTextAlign TokenDrawAlignFor(THtmlTextDirectionKind ADirection)
{
  return ADirection == THtmlTextDirectionKind::mtdRtl ? THtmlCanvasTextAlign::hctaTrailing
                                                      : THtmlCanvasTextAlign::hctaLeading;
}

// Every text output of the unit goes through here, so nothing that is not a finite, non-empty
// rectangle reaches the canvas.
void TokenDrawFillText(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AText, THtmlCanvasTextAlign AAlign,
                       THtmlTextDirectionKind ADirection)
{
  if (AText.isEmpty() || !IsPaintableRect(ARect))
    return;
  ACanvas.FillText(ARect, AText, AAlign, THtmlCanvasTextVAlign::hctvTop, ADirection);
}

// A blank family leaves the canvas's current font in place. Callers that measure afterwards
// therefore read the family back from the canvas instead of relying on the name they passed.
void TokenDrawSetFont(IHtmlCanvas &ACanvas, float AFontSize, uint8_t AStyles, const QString &AFamily)
{
  ACanvas.SetFontSize(NormalizeFontSizePx(AFontSize));
  ACanvas.SetFontStyles(AStyles);
  if (!AFamily.trimmed().isEmpty())
    ACanvas.SetFontFamily(AFamily);
}

// The horizontal extent of what a token or run drew, for its one strike-through line.
struct TTokenDrawSpan {
  // False until the first Add. Left and Right carry no meaning before that, and
  // TokenDrawStrikeSpan then draws no line.
  bool Any = false;
  float Left = 0;
  float Right = 0;
  void Add(float ALeft, float ARight)
  {
    // The first extent replaces the zeros. Taking the minimum with the initial 0 would stretch the
    // line of a token at x = 200 back to x = 0.
    if (!Any) {
      Left = ALeft;
      Right = ARight;
      Any = true;
    } else {
      Left = std::min(Left, ALeft);
      Right = std::max(Right, ARight);
    }
  }
};

void TokenDrawStrikeSpan(IHtmlCanvas &ACanvas, const TTokenDrawSpan &ASpan, const TRectF &ARect, TAlphaColor AColor,
                         float AFontSize)
{
  if (ASpan.Any)
    DrawStrikeThroughLine(&ACanvas, TRectF{ASpan.Left, ARect.Top, ASpan.Right, ARect.Bottom}, AColor, AFontSize);
}

bool TokenDrawNear(float A, float B, float ATolerance) { return std::fabs(A - B) <= ATolerance; }

bool TokenDrawSameText(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// The unit of a tab leader; empty for none.
QString TokenDrawLeaderUnit(THtmlEditorTabLeader ALeader)
{
  // The space after a dot or middle dot sets the distance between the marks; dashes and underlines
  // have none, so they follow each other closely.
  switch (ALeader) {
  case hetlDots:
    return QStringLiteral(". ");
  case hetlDashes:
    return QStringLiteral("-");
  case hetlUnderline:
    return QStringLiteral("_");
  case hetlMiddleDot:
    return QStringLiteral("\u00B7 ");
  default:
    return QString();
  }
}

// A leader never holds more units than this: a hostile tab stop millions of pixels wide would
// otherwise build a text of that many units and measure it again for every unit removed.
constexpr int KTokenDrawMaxLeaderUnits = 2048;

// The one-line height of a token's text, kept per text, style bits, size and resolved family:
// laying every token out again with Qt on each paint cost more than drawing it. The height
// depends on the text (a fallback font can be taller), so the text is part of the key. Each
// thread keeps its own table, emptied when full or when another raw measurer is installed.
struct TTokenDrawHeightKey {
  QString Text;
  QString Family;
  uint8_t Styles = 0;
  float Size = 0;
  bool operator==(const TTokenDrawHeightKey &AOther) const
  {
    // The size is compared by its bits because the hash is built from the same bits. With a plain
    // float comparison 0 and -0 would be equal keys with different hashes, and a NaN size would
    // not even match itself, adding a new entry at each call.
    return Styles == AOther.Styles && std::memcmp(&Size, &AOther.Size, sizeof(float)) == 0 && Text == AOther.Text &&
           Family == AOther.Family;
  }
};

// QHash finds this overload through the namespace of the key type, so the two have to stay in the
// same namespace.
size_t qHash(const TTokenDrawHeightKey &AKey, size_t ASeed = 0)
{
  uint32_t sizeBits = 0;
  std::memcpy(&sizeBits, &AKey.Size, sizeof(float));
  return qHashMulti(ASeed, AKey.Text, AKey.Family, AKey.Styles, sizeBits);
}

// While a token or token list is drawn, the family its text resolves to is asked three times
// with the same list and text (font, draw rectangle, run); the answer of the last question is
// kept for the length of that drawing only, so a changed availability lookup is seen by the
// next one.
struct TTokenDrawFamilyMemo {
  // Number of scopes alive on this thread; the memo is used only while it is above 0.
  int Depth = 0;
  // Needed beside the strings: an empty list with an empty text is a possible question, and the
  // cleared fields would seem to answer it.
  bool Valid = false;
  QString List;
  QString Text;
  QString Family;
};

// One memo for each thread, so painting on several threads needs no lock and one thread's answer
// cannot replace another's.
TTokenDrawFamilyMemo &TokenDrawFamilyMemo()
{
  thread_local TTokenDrawFamilyMemo memo;
  return memo;
}

// Keeps the memo open for its lifetime. Scopes nest: DrawTextTokens holds one for the list and
// DrawTextToken adds its own, so the depth goes 1, 2, 1 and the memo is emptied only when the list
// is done. Copying is forbidden because a copy would lower the depth without having raised it.
class TTokenDrawFamilyScope {
public:
  TTokenDrawFamilyScope() { ++TokenDrawFamilyMemo().Depth; }
  ~TTokenDrawFamilyScope()
  {
    TTokenDrawFamilyMemo &memo = TokenDrawFamilyMemo();
    if (--memo.Depth == 0) {
      memo.Valid = false;
      memo.List.clear();
      memo.Text.clear();
      memo.Family.clear();
    }
  }
  TTokenDrawFamilyScope(const TTokenDrawFamilyScope &) = delete;
  TTokenDrawFamilyScope &operator=(const TTokenDrawFamilyScope &) = delete;
};

// Holds one answer, not a table: a question with another list or text replaces it. Outside a scope
// nothing is read or stored, so a DrawTextRun called on its own asks afresh.
QString TokenDrawResolveFamily(const QString &AList, const QString &AText)
{
  TTokenDrawFamilyMemo &memo = TokenDrawFamilyMemo();
  if (memo.Depth == 0)
    return ResolveTextFontFamily(AList, AText);
  if (memo.Valid && memo.List == AList && memo.Text == AText)
    return memo.Family;
  memo.Family = ResolveTextFontFamily(AList, AText);
  memo.List = AList;
  memo.Text = AText;
  memo.Valid = true;
  return memo.Family;
}

// No emoji cluster is made of code units below U+20E3 only (the keycap mark; every emoji and
// the emoji selector lie above it).
bool TokenDrawMayHaveEmoji(const QString &AText)
{
  return std::any_of(AText.cbegin(), AText.cend(), [](QChar C) { return C.unicode() >= 0x20E3; });
}

// On reaching this many entries the whole table is emptied at the next call, even if that call's
// key is in it; single entries are not evicted.
constexpr qsizetype KTokenDrawHeightCacheLimit = 8192;

struct TTokenDrawHeightCache {
  // The measurer the heights came from; the weak reference keeps a new measurer at the old one's
  // address from passing for it.
  std::weak_ptr<IHtmlRawTextMeasurer> Measurer;
  // Tells a table filled without any measurer from one whose measurer has since been destroyed; in
  // both cases the weak reference gives null.
  bool HadMeasurer = false;
  QHash<TTokenDrawHeightKey, float> Heights;
};

float TokenDrawLineHeight(const QString &AText, uint8_t AStyles, float AFontSize, const QString &AFamily)
{
  thread_local TTokenDrawHeightCache cache;
  const std::shared_ptr<IHtmlRawTextMeasurer> measurer = HtmlRawTextMeasurer();
  // The table starts afresh for another measurer, for a remembered one that is gone with none in
  // its place, or when full. In the second case both sides of the first comparison are null and
  // thus equal, so only HadMeasurer shows the change. Without this test, heights from the old
  // measurer would stay in use.
  if (measurer != cache.Measurer.lock() || (!measurer && cache.HadMeasurer) ||
      cache.Heights.size() >= KTokenDrawHeightCacheLimit) {
    cache.Heights.clear();
    cache.Measurer = measurer;
    cache.HadMeasurer = measurer != nullptr;
  }
  TTokenDrawHeightKey key{AText, AFamily, AStyles, AFontSize};
  const auto it = cache.Heights.constFind(key);
  if (it != cache.Heights.constEnd())
    return it.value();
  const float h = MeasureHtmlTextHeight(nullptr, AText, AStyles, 10000, AFontSize, AFamily);
  cache.Heights.insert(std::move(key), h);
  return h;
}

} // namespace

// Hands back the previous drawer so that the caller can put it in again later. An empty function
// switches emoji images off, and emoji are then drawn as text.
THtmlEmojiImageDrawer SetHtmlEmojiImageDrawer(THtmlEmojiImageDrawer ADrawer)
{
  return std::exchange(TokenDrawEmojiDrawer(), std::move(ADrawer));
}

// False tells the caller that no image was drawn and that it has to show the emoji in another way.
// An empty drawer gives false too.
bool DrawEmojiImage(IHtmlCanvas *ACanvas, const QString &AText, const TRectF &ARect, float AOpacity)
{
  if (!ACanvas || !IsPaintableRect(ARect))
    return false;
  const THtmlEmojiImageDrawer &drawer = TokenDrawEmojiDrawer();
  return drawer && drawer(*ACanvas, AText, ARect, AOpacity);
}

// The run's own direction wins, then the base. An auto base counts as left-to-right, so the result
// is never auto, which VisualRunOrder relies on when it compares directions.
THtmlTextDirectionKind EffectiveRunDirection(const THtmlTextShapingRun &ARun, THtmlTextDirectionKind ABaseDirection)
{
  if (ARun.TextDirection == mtdRtl)
    return THtmlTextDirectionKind::mtdRtl;
  if (ARun.TextDirection == mtdLtr)
    return THtmlTextDirectionKind::mtdLtr;
  if (ABaseDirection == THtmlTextDirectionKind::mtdRtl)
    return THtmlTextDirectionKind::mtdRtl;
  return THtmlTextDirectionKind::mtdLtr;
}

// Orders whole runs by the reversal rule of the Unicode bidirectional algorithm: from the highest
// level down to the lowest odd one, each stretch of runs at or above that level is reversed. With
// a left-to-right base and the runs L R R L the levels are 0 1 1 0, and the pass for level 1 gives
// the order 0 2 1 3.
void VisualRunOrder(const std::vector<THtmlTextShapingRun> &ARuns, THtmlTextDirectionKind ABaseDirection,
                    std::vector<int> &AOrder)
{
  const int n = int(ARuns.size());
  AOrder.resize(size_t(n));
  for (int i = 0; i < n; ++i)
    AOrder[size_t(i)] = i;
  if (n == 0)
    return;
  // An auto base takes the direction of the first run, or left-to-right if that run has none.
  THtmlTextDirectionKind base = ABaseDirection;
  if (base == THtmlTextDirectionKind::mtdAuto)
    base = EffectiveRunDirection(ARuns[0], THtmlTextDirectionKind::mtdLtr);
  const int baseLevel = base == THtmlTextDirectionKind::mtdRtl ? 1 : 0;
  std::vector<int> levels(static_cast<size_t>(n));
  int highest = baseLevel;
  int lowestOdd = -1;
  for (int i = 0; i < n; ++i) {
    const bool opposite = EffectiveRunDirection(ARuns[size_t(i)], base) != base;
    // Runs against the base lie one level deeper, so a left-to-right base uses levels 0 and 1 and
    // a right-to-left base 1 and 2. For R L L R the levels are 1 2 2 1: level 2 swaps the middle
    // pair, level 1 reverses everything, and the result 3 1 2 0 keeps the two L runs in reading
    // order.
    const int level = opposite ? baseLevel + 1 : baseLevel;
    levels[size_t(i)] = level;
    highest = std::max(highest, level);
    if (level % 2 == 1 && (lowestOdd < 0 || level < lowestOdd))
      lowestOdd = level;
  }
  // No odd level means that every run is at level 0. The loop below then has nothing to do, and
  // the source order stands.
  if (lowestOdd < 0)
    lowestOdd = 1;
  for (int level = highest; level >= lowestOdd; --level) {
    int i = 0;
    while (i < n) {
      // Levels belong to the source index, so they are looked up through AOrder, whose entries an
      // earlier pass may have moved.
      if (levels[size_t(AOrder[size_t(i)])] < level) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && levels[size_t(AOrder[size_t(j)])] >= level)
        ++j;
      std::reverse(AOrder.begin() + i, AOrder.begin() + j);
      i = j;
    }
  }
}

// Gives the rectangle the height that the text really measures, centred on the token's own. A
// token from 10 to 30 with text 16 high has its centre at 20 and is drawn from 12 to 28. Images,
// empty texts and tokens without a usable size or rectangle come back unchanged.
TRectF TextTokenDrawRect(const THtmlTextLayoutToken &AToken)
{
  TRectF r = AToken.Rect;
  const float height = r.Height();
  if (AToken.Kind != THtmlLayoutRunKind::mlrText || AToken.Text.isEmpty() || !(AToken.Style().FontSize > 0) ||
      !(height > 0) || !IsPaintableRect(r))
    return r;
  const float h = TokenDrawLineHeight(AToken.Text, AToken.Style().FontStyles, AToken.Style().FontSize,
                                     TokenDrawResolveFamily(AToken.Style().FontFamily, AToken.Text));
  // Differences up to 0.05 px are ignored. A height that is NaN fails both comparisons, which
  // leaves the token's own rectangle in use.
  if (h < height - 0.05f || h > height + 0.05f) {
    const float centre = (r.Top + r.Bottom) * 0.5f;
    r.Top = centre - h * 0.5f;
    r.Bottom = r.Top + h;
  }
  if (AToken.Style().FontStyles & KHtmlFontItalic) {
    // Slanted glyphs can reach past their advance, so the side where the text ends gets extra
    // room: 3.6 px at size 20, and the minimum of 2 px at size 10.
    const float widen = std::max(AToken.Style().FontSize * 0.18f, 2.0f);
    if (AToken.TextDirection == THtmlTextDirectionKind::mtdRtl)
      r.Left -= widen;
    else
      r.Right += widen;
  }
  return r;
}

void DrawStrikeThroughLine(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float AFontSize)
{
  if (!ACanvas || !IsPaintableRect(ARect))
    return;
  // The line lies a little below the middle: for a rectangle with top 100 and height 20 it is at
  // 111. Its thickness is 2 at font size 28 and stays at 1 for sizes up to 14.
  const float y = ARect.Top + ARect.Height() * 0.55f;
  float thickness = std::max(AFontSize / 14.0f, 1.0f);
  // std::max lets an infinite or NaN size through, so the result is tested once more before it
  // becomes a stroke width.
  if (!TokenDrawFinite(thickness))
    thickness = 1;
  ACanvas->Save();
  ACanvas->SetStroke(AColor, thickness, false);
  ACanvas->DrawLine(QPointF(ARect.Left, y), QPointF(ARect.Right, y));
  ACanvas->Restore();
}

// True means that the text is dealt with, even if the rectangle cannot be painted and nothing
// shows. False means that it holds no emoji; the canvas is then untouched and the caller has to
// draw the text itself.
bool DrawEmojiAwareText(IHtmlCanvas *ACanvas, const TRectF &ARect, const QString &AText,
                        THtmlTextDirectionKind ADirection, TAlphaColor AColor, float ALetterSpacing,
                        const QString &AFontFamily, uint8_t AFontStyles, float AFontSize)
{
  // This quick scan spares ordinary text the split into runs. It may let text without emoji
  // through, which the check after the split then sorts out.
  if (!ACanvas || !TokenDrawMayHaveEmoji(AText))
    return false;
  const std::vector<TEmojiTextRun> runs = SplitEmojiTextRuns(AText);
  if (std::none_of(runs.begin(), runs.end(),
                   [](const TEmojiTextRun &R) { return R.Kind == TEmojiTextRunKind::etrEmoji; }))
    return false;
  IHtmlCanvas &canvas = *ACanvas;
  TokenDrawSetFont(canvas, AFontSize, AFontStyles, AFontFamily.trimmed().isEmpty() ? QString()
                                                                                     : CanonicalFontFamily(AFontFamily));
  canvas.SetFillSolid(AColor);
  if (!IsPaintableRect(ARect))
    return true;
  const float emojiWidth = EmojiScaleAtLeastOne(AFontSize);
  // The emoji image is a square with the smaller of line height and emoji width as its side, but
  // at least 1 px. With a height of 30 and an emoji width of 20 the side is 20 and the image
  // starts 5 px below the top.
  const float box = std::min(std::max(ARect.Height(), 1.0f), std::max(emojiWidth, 1.0f));
  const float emojiTop = ARect.Top + std::max((ARect.Height() - box) * 0.5f, 0.0f);
  const bool rtl = ADirection == THtmlTextDirectionKind::mtdRtl;
  const THtmlCanvasTextAlign align = TokenDrawAlignFor(ADirection);
  // A letter spacing that is not finite would spoil the pen position for all following runs, so it
  // counts as 0.
  const float spacing = TokenDrawFinite(ALetterSpacing) ? ALetterSpacing : 0.0f;
  float x = rtl ? ARect.Right : ARect.Left;
  const int n = int(runs.size());
  for (int k = 0; k < n; ++k) {
    const TEmojiTextRun &run = runs[size_t(rtl ? n - 1 - k : k)];
    const bool emoji = run.Kind == TEmojiTextRunKind::etrEmoji;
    const float w = emoji ? emojiWidth
                          : MeasureHtmlTextWidth(nullptr, run.Text, AFontStyles, AFontSize, AFontFamily, spacing);
    const TRectF textRect = rtl ? TRectF{x - w, ARect.Top, x, ARect.Bottom} : TRectF{x, ARect.Top, x + w, ARect.Bottom};
    bool drawn = false;
    if (emoji) {
      const float inset = std::max((w - box) * 0.5f, 0.0f);
      const TRectF imageRect{textRect.Left + inset, emojiTop, textRect.Right - inset, emojiTop + box};
      drawn = DrawEmojiImage(&canvas, run.Text, imageRect, 1.0f);
    }
    // An emoji without an image is drawn as text in the same slot, so the runs after it keep their
    // places.
    if (!drawn)
      TokenDrawFillText(canvas, textRect, run.Text, align, ADirection);
    if (rtl) {
      x = x - w - spacing;
      if (x <= ARect.Left)
        break;
    } else {
      // The pen moves on by the width and the letter spacing, and drawing ends once it reaches the
      // edge. The run that crosses the edge is still drawn, as nothing here clips it.
      x = x + w + spacing;
      if (x >= ARect.Right)
        break;
    }
  }
  return true;
}

// Tries three ways in turn: the emoji split, cluster by cluster when there is letter spacing, and
// otherwise the whole string in one fill. Font and fill colour are set here and not put back, so a
// caller that needs its old canvas state has to save it.
void DrawTextRun(IHtmlCanvas *ACanvas, const TRectF &ARect, const QString &AText, THtmlTextDirectionKind ADirection,
                 bool AStrikeThrough, TAlphaColor AColor, float ALetterSpacing, const QString &AFontFamily,
                 uint8_t AFontStyles, float AFontSize)
{
  if (!ACanvas)
    return;
  IHtmlCanvas &canvas = *ACanvas;
  const QString family = TokenDrawResolveFamily(AFontFamily, AText);
  TokenDrawSetFont(canvas, AFontSize, AFontStyles, family);
  canvas.SetFillSolid(AColor);
  if (DrawEmojiAwareText(&canvas, ARect, AText, ADirection, AColor, ALetterSpacing, family, AFontStyles, AFontSize)) {
    // DrawEmojiAwareText knows nothing of strike-through, so the line is added here, across the
    // full rectangle.
    if (AStrikeThrough)
      DrawStrikeThroughLine(&canvas, ARect, AColor, AFontSize);
    return;
  }
  if (!IsPaintableRect(ARect))
    return;
  const THtmlCanvasTextAlign align = TokenDrawAlignFor(ADirection);
  // Spacing is applied by placing each grapheme cluster on its own, which keeps combining marks
  // with their base letter. A single cluster has no neighbour to be spaced from and takes the
  // plain fill below.
  if (ALetterSpacing != 0 && TokenDrawFinite(ALetterSpacing) && GraphemeClusterCount(AText) > 1) {
    const QStringList clusters = SplitGraphemeClusters(AText);
    std::vector<float> advances;
    // Measures with the family the canvas really holds, which can differ from the requested one
    // when a blank family left the old font in place. Otherwise the widths would not belong to the
    // drawn glyphs.
    MeasureTextPrefixWidths(nullptr, AText, AFontStyles, advances, int(ADirection), ALetterSpacing,
                            canvas.Font().Family, AFontSize);
    // When the counts differ (ignorable controls are not measured) the run is filled as one
    // string below rather than dropped.
    if (advances.size() == size_t(clusters.size())) {
      TTokenDrawSpan span;
      const int n = int(clusters.size());
      if (ADirection != THtmlTextDirectionKind::mtdRtl) {
        float x = ARect.Left;
        for (int i = 0; i < n; ++i) {
          // The advances are running totals, so the width of one cluster is a difference: totals
          // of 8, 17 and 25 give 8, 9 and 8.
          const float w = advances[size_t(i)] - (i > 0 ? advances[size_t(i - 1)] : 0.0f);
          // The 2 px give an overhanging glyph some room. The pen moves on by the width alone, so
          // cells overlap slightly instead of drifting apart.
          const TRectF cell{x, ARect.Top, x + w + 2, ARect.Bottom};
          TokenDrawFillText(canvas, cell, clusters[i], align, ADirection);
          // Only clusters really drawn count, so a loop that stops at the edge also ends the
          // strike-through there.
          span.Add(cell.Left, cell.Right);
          x += w;
          if (x >= ARect.Right)
            break;
        }
      } else {
        float x = ARect.Right;
        for (int i = n - 1; i >= 0; --i) {
          const float w = advances[size_t(i)] - (i > 0 ? advances[size_t(i - 1)] : 0.0f);
          const TRectF cell{x - w - 2, ARect.Top, x, ARect.Bottom};
          TokenDrawFillText(canvas, cell, clusters[i], align, ADirection);
          span.Add(cell.Left, cell.Right);
          x -= w;
          if (x <= ARect.Left)
            break;
        }
      }
      if (AStrikeThrough)
        TokenDrawStrikeSpan(canvas, span, ARect, AColor, AFontSize);
      return;
    }
  }
  TokenDrawFillText(canvas, ARect, AText, align, ADirection);
  if (AStrikeThrough)
    DrawStrikeThroughLine(&canvas, ARect, AColor, AFontSize);
}

void DrawTextToken(IHtmlCanvas *ACanvas, const THtmlTextLayoutToken &AToken)
{
  // Collapsible spaces and tab stops put down no glyphs here; their background and leader are
  // handled by DrawTextTokens.
  if (!ACanvas || AToken.IsCollapsibleWhitespace || AToken.IsTabStop || AToken.Text.isEmpty())
    return;
  // Covers a token drawn on its own; within a list the outer scope is already open and this one
  // only raises the depth.
  const TTokenDrawFamilyScope familyScope;
  IHtmlCanvas &canvas = *ACanvas;
  const TRectF r = TextTokenDrawRect(AToken);
  if (!IsPaintableRect(r))
    return;
  std::vector<THtmlTextShapingRun> runs;
  // The counts stored in the token's style already show that one simple run is enough, which saves
  // building the shaping runs again at each paint.
  const bool single = !AToken.Style().NeedsComplexShaping && AToken.Style().ShapingRunCount <= 1;
  if (!single)
    BuildTextShapingRuns(AToken.Text, AToken.Style().FontFamily, int(AToken.TextDirection), runs);
  // A token for which no runs could be built is drawn whole, so its text is not lost.
  if (single || runs.empty()) {
    DrawTextRun(&canvas, r, AToken.Text, AToken.TextDirection, AToken.Style().StrikeThrough, AToken.Style().FontColor,
                AToken.Style().LetterSpacing, AToken.Style().FontFamily, AToken.Style().FontStyles, AToken.Style().FontSize);
    return;
  }
  std::vector<int> order;
  VisualRunOrder(runs, AToken.TextDirection, order);
  const bool rtlToken = AToken.TextDirection == THtmlTextDirectionKind::mtdRtl;
  // The visual order runs from left to right; a right-to-left token is placed from its right
  // edge, so it takes the runs from the order's right end (else its runs would be mirrored).
  if (rtlToken)
    std::reverse(order.begin(), order.end());
  float x = rtlToken ? r.Right : r.Left;
  TTokenDrawSpan span;
  for (const int index : order) {
    const THtmlTextShapingRun &run = runs[size_t(index)];
    if (run.Text.isEmpty())
      continue;
    // A run that names its font keeps it in canonical form. Otherwise the token's family list is
    // resolved for this run's text alone, since one run may need a fallback font that its
    // neighbour does not.
    const QString family = run.FontFamily.trimmed().isEmpty() ? ResolveTextFontFamily(AToken.Style().FontFamily, run.Text)
                                                              : CanonicalFontFamily(run.FontFamily);
    TokenDrawSetFont(canvas, AToken.Style().FontSize, AToken.Style().FontStyles, family);
    canvas.SetFillSolid(AToken.Style().FontColor);
    // Read back from the canvas so that measuring and drawing use the same font.
    const QString canvasFamily = canvas.Font().Family;
    const THtmlTextDirectionKind runDirection = TokenDrawDirectionOf(run.TextDirection);
    // A run with complex shaping is measured without letter spacing because it is also filled
    // without it below; counting the spacing would leave a gap after the run.
    const float w = MeasureShapedTextWidth(nullptr, run.Text, AToken.Style().FontStyles, run.TextDirection,
                                           run.NeedsComplexShaping ? 0.0f : AToken.Style().LetterSpacing, canvasFamily,
                                           AToken.Style().FontSize);
    const TRectF runRect = rtlToken ? TRectF{x - w - 2, r.Top, x, r.Bottom} : TRectF{x, r.Top, x + w + 2, r.Bottom};
    if (run.ScriptTag.compare(QLatin1String("emoji"), Qt::CaseInsensitive) == 0) {
      // Should the script table call a run emoji where the emoji split finds none, the run is
      // still text: it is drawn as a plain run instead of being dropped.
      if (!DrawEmojiAwareText(&canvas, runRect, run.Text, runDirection, AToken.Style().FontColor, 0, canvasFamily,
                              AToken.Style().FontStyles, AToken.Style().FontSize))
        DrawTextRun(&canvas, runRect, run.Text, runDirection, false, AToken.Style().FontColor, AToken.Style().LetterSpacing,
                    canvasFamily, AToken.Style().FontStyles, AToken.Style().FontSize);
    } else if (run.NeedsComplexShaping) {
      // The string is filled in one piece so that joined letters and ligatures stay whole; the
      // cluster path of DrawTextRun would separate them.
      TokenDrawFillText(canvas, runRect, run.Text, TokenDrawAlignFor(runDirection), runDirection);
    } else {
      DrawTextRun(&canvas, runRect, run.Text, runDirection, false, AToken.Style().FontColor, AToken.Style().LetterSpacing,
                  canvasFamily, AToken.Style().FontStyles, AToken.Style().FontSize);
    }
    // The runs are drawn without a strike-through of their own. Their joint extent gives a single
    // line after the loop, at one height and thickness for the whole token.
    span.Add(runRect.Left, runRect.Right);
    if (rtlToken) {
      x = runRect.Left;
      if (x <= r.Left)
        break;
    } else {
      x += w;
      if (x >= r.Right)
        break;
    }
  }
  if (AToken.Style().StrikeThrough)
    TokenDrawStrikeSpan(canvas, span, r, AToken.Style().FontColor, AToken.Style().FontSize);
}

// Two tokens may merge only if they share look, bidi data, script, link and source node, and
// follow each other both in the source and on the line. The test is not symmetric: ANext has to
// lie to the right of APrevious.
bool CanMergeTextTokens(const THtmlTextLayoutToken &APrevious, const THtmlTextLayoutToken &ANext)
{
  const THtmlTextLayoutToken &p = APrevious;
  const THtmlTextLayoutToken &n = ANext;
  if (p.Kind != THtmlLayoutRunKind::mlrText || n.Kind != THtmlLayoutRunKind::mlrText || p.Text.isEmpty() ||
      n.Text.isEmpty())
    return false;
  // Layout values are floats, so small differences pass: sizes 13 and 13.04 count as equal, 13 and
  // 13.1 do not.
  if (!TokenDrawNear(p.Style().FontSize, n.Style().FontSize, 0.05f) || !TokenDrawNear(p.Style().LineHeight, n.Style().LineHeight, 0.05f) ||
      !TokenDrawNear(p.Style().LetterSpacing, n.Style().LetterSpacing, 0.05f))
    return false;
  if (p.Style().FontStyles != n.Style().FontStyles || p.Style().FontColor != n.Style().FontColor || p.Style().StrikeThrough != n.Style().StrikeThrough ||
      p.TextDirection != n.TextDirection || p.UnicodeBidiKind != n.UnicodeBidiKind || p.BidiLevel != n.BidiLevel ||
      p.EmbeddingLevelHint != n.EmbeddingLevelHint || p.BidiContextDepth != n.BidiContextDepth ||
      p.PreserveWhitespace != n.PreserveWhitespace || p.HasBidiControls != n.HasBidiControls ||
      p.Style().NeedsComplexShaping != n.Style().NeedsComplexShaping)
    return false;
  if (!TokenDrawSameText(p.Style().FontFamily, n.Style().FontFamily) || !TokenDrawSameText(p.Style().PrimaryScript, n.Style().PrimaryScript) ||
      !TokenDrawSameText(p.Style().ShapingFontFamily, n.Style().ShapingFontFamily) ||
      !TokenDrawSameText(p.ShapingRunSignature, n.ShapingRunSignature) || !TokenDrawSameText(p.Style().LinkHref, n.Style().LinkHref))
    return false;
  if (p.IsCollapsibleWhitespace || n.IsCollapsibleWhitespace || p.IsTabStop || n.IsTabStop)
    return false;
  if (p.SourceNodeId != n.SourceNodeId)
    return false;
  // The second token has to start where the first one ends in the source: offset 4 with length 5
  // needs a next offset of 9. The sum is made in 64 bits so that it cannot overflow. Tokens with
  // node id 0 skip this test.
  if (p.SourceNodeId != 0 && int64_t(p.SourceTextOffset) + p.SourceTextLength != int64_t(n.SourceTextOffset))
    return false;
  // Tops and bottoms within half a pixel stand for the same line, so words on either side of a
  // line break stay apart.
  if (!TokenDrawNear(p.Rect.Top, n.Rect.Top, 0.5f) || !TokenDrawNear(p.Rect.Bottom, n.Rect.Bottom, 0.5f))
    return false;
  const float gap = n.Rect.Left - p.Rect.Right;
  // The allowed gap grows with the larger font: 12 px at size 16, but never less than 6 px. An
  // overlap of up to half a pixel is accepted, while a token placed further to the left is
  // refused.
  const float maxGap = std::max(std::max(p.Style().FontSize, n.Style().FontSize) * 0.75f, 6.0f);
  return gap >= -0.5f && gap <= maxGap;
}

// Each token is compared with the last one of the result, which may itself be merged already. The
// result is built in a local list and moved out at the end, so the same list may be passed for
// both parameters.
void MergeAdjacentTextTokens(const THtmlTextLayoutTokens &ATokens, THtmlTextLayoutTokens &AMerged)
{
  THtmlTextLayoutTokens merged;
  merged.reserve(ATokens.size());
  for (const THtmlTextLayoutToken &token : ATokens) {
    if (!merged.isEmpty() && CanMergeTextTokens(merged.last(), token)) {
      THtmlTextLayoutToken &last = merged.last();
      last.Text += token.Text;
      last.SourceTextLength += token.SourceTextLength;
      last.ClusterCount += token.ClusterCount;
      // The merged token owns its group from here: the words it took keep theirs.
      THtmlTextLayoutTokenStyle &style = last.EditStyle();
      style.ShapingRunCount += token.Style().ShapingRunCount;
      // Only the right and bottom edges can grow. The left edge stays with the first token,
      // because a token that may merge lies to its right.
      last.Rect.Right = std::max(last.Rect.Right, token.Rect.Right);
      last.Rect.Bottom = std::max(last.Rect.Bottom, token.Rect.Bottom);
      last.HasComplexClusters = last.HasComplexClusters || token.HasComplexClusters;
      style.NeedsComplexShaping = style.NeedsComplexShaping || token.Style().NeedsComplexShaping;
      last.ShapingRunSignature =
          HtmlMd5Hex(last.ShapingRunSignature + QLatin1Char('|') + token.ShapingRunSignature);
    } else {
      merged.append(token);
    }
  }
  AMerged = std::move(merged);
}

// 0 stands for no limit. A cell that hides its overflow but has no height yet is therefore laid
// out in full rather than cut to nothing.
float CellClipHeight(const THtmlLayoutCell &ACell, float AHeight)
{
  return ACell.OverflowHidden && AHeight > 0 ? AHeight : 0.0f;
}

// Both results are reset first, so a cell without paragraphs gives an empty list and height 0
// instead of values left over from the caller. A font size that is not positive is replaced by 13.
void LayoutCellParagraphTokens(IHtmlTextLayoutMetrics *AMetrics, const THtmlLayoutCell &ACell, const TRectF &ARect,
                               THtmlTextLayoutTokens &ATokens, float &AHeight)
{
  ATokens.clear();
  AHeight = 0;
  THtmlParagraphs paragraphs;
  BuildHtmlParagraphs(ACell.Runs, paragraphs);
  if (paragraphs.isEmpty())
    return;
  const float fontSize = ACell.FontSize > 0 ? ACell.FontSize : 13.0f;
  const float clip = CellClipHeight(ACell, ARect.Height());
  const THtmlTextFlowExclusions noExclusions;
  // Only a clipped cell needs the core layout, which takes the clip height. What it reports about
  // truncation is dropped, since the cut-off rest is not continued here.
  if (clip > 0) {
    bool truncated = false;
    THtmlTextLayoutBreakToken breakToken;
    LayoutHtmlParagraphsCore(AMetrics, paragraphs, ARect, fontSize, ACell.FontFamily, ACell.FontColor, ACell.Align, 0,
                             noExclusions, AHeight, ACell.LineHeight, ATokens, truncated, breakToken, clip, false,
                             THtmlTextLayoutStart());
  } else {
    LayoutHtmlParagraphs(AMetrics, paragraphs, ARect, fontSize, ACell.FontFamily, ACell.FontColor, ACell.Align, 0,
                         noExclusions, AHeight, ACell.LineHeight, ATokens);
  }
}

// Scales the bitmap to the rectangle's size in whole pixels, then makes the pixels outside the
// corner circles transparent. A null image comes back for unusable input, for a size above the
// limits or when the memory cannot be had.
QImage MakeRoundedBitmap(const QImage &ABitmap, const TRectF &ARect, float ARadius)
{
  if (ABitmap.isNull() || !IsPaintableRect(ARect))
    return QImage();
  // Sides are rounded up, so 40.2 becomes 41. They stay in double until the limits are checked,
  // because converting a huge value to int first would be undefined.
  const double w = std::max(1.0, std::ceil(double(ARect.Width())));
  const double h = std::max(1.0, std::ceil(double(ARect.Height())));
  if (w > KHtmlRoundedBitmapMaxSide || h > KHtmlRoundedBitmapMaxSide || w * h > double(KHtmlRoundedBitmapMaxPixels))
    return QImage();
  const int iw = int(w);
  const int ih = int(h);
  // Not premultiplied, so the colour bits of a cut corner pixel survive its alpha of 0.
  QImage image(iw, ih, QImage::Format_ARGB32);
  if (image.isNull())
    return QImage();
  // A new QImage holds undefined pixels, and a bitmap with transparent parts would be blended with
  // them.
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are written directly through scanLine.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(0, 0, iw, ih), ABitmap, QRectF(ABitmap.rect()));
  }
  float r = std::min(std::min(ARect.Height(), ARect.Width()) * 0.5f, std::max(ARadius, 0.0f));
  r = std::min(r, float(std::min(iw, ih)) * 0.5f);
  if (!(r > 0))
    return image;
  // Columns further in than the radius cannot be cut, so only this many are tested on each side: 8
  // for a radius of 7.5.
  const int span = std::min(int(std::ceil(r)), std::min(iw, ih));
  const double r2 = double(r) * double(r);
  for (int y = 0; y < ih; ++y) {
    // A pixel is judged by its centre. With radius 4 the corner pixel has its centre at 0.5, 0.5,
    // and 3.5² + 3.5² = 24.5 exceeds 16, so it is cut. The pixel one step further in gives 12.5
    // and stays.
    const double cy = y + 0.5;
    // Which corner row band (top or bottom) the pixel row lies in, with the corner centre's y.
    double centreY;
    if (cy < r)
      centreY = r;
    else if (cy > ih - r)
      centreY = ih - r;
    else
      continue;
    QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < span; ++x) {
      const double cx = x + 0.5;
      if (cx >= r)
        break;
      const double dx = cx - r;
      const double dy = cy - centreY;
      if (dx * dx + dy * dy > r2)
        line[x] &= 0x00FFFFFFu;
    }
    // The same test from the right edge inwards, with the circle's centre at iw - r.
    for (int x = iw - 1; x >= iw - span; --x) {
      const double cx = x + 0.5;
      if (cx <= iw - r)
        break;
      const double dx = cx - (iw - r);
      const double dy = cy - centreY;
      if (dx * dx + dy * dy > r2)
        line[x] &= 0x00FFFFFFu;
    }
  }
  return image;
}

void DrawRoundedBitmap(IHtmlCanvas *ACanvas, const QImage &ABitmap, const TRectF &ARect, float ARadius)
{
  if (!ACanvas || ABitmap.isNull() || !IsPaintableRect(ARect))
    return;
  const TRectF source{0, 0, float(ABitmap.width()), float(ABitmap.height())};
  const float r = std::min(std::min(ARect.Height(), ARect.Width()) * 0.5f, std::max(ARadius, 0.0f));
  // A radius of 0.01 px or less cuts nothing that could be seen, so the bitmap is drawn directly
  // and no copy is made.
  if (!(r > 0.01f)) {
    ACanvas->DrawImage(ABitmap, source, ARect, 1.0f);
    return;
  }
  const QImage rounded = MakeRoundedBitmap(ABitmap, ARect, ARadius);
  // If no rounded copy could be made, square corners are better than a missing image.
  if (rounded.isNull()) {
    ACanvas->DrawImage(ABitmap, source, ARect, 1.0f);
    return;
  }
  // The copy has whole-pixel sides and the target may not, so it is drawn into the exact
  // rectangle: a copy 41 px wide fills 40.2 px.
  ACanvas->DrawImage(rounded, TRectF{0, 0, float(rounded.width()), float(rounded.height())}, ARect, 1.0f);
}

// Repeats the leader's unit as often as it fits: a width of 100 with a unit of 7 px gives 14
// units. The text is empty when there is no leader or when not even one unit fits.
QString BuildTabLeaderText(THtmlEditorTabLeader ALeader, uint8_t AFontStyles, const QString &AFontFamily,
                           float AFontSize, float AWidth)
{
  // Written as a negated comparison so that a NaN width is refused as well.
  if (!(AWidth >= 1) || !TokenDrawFinite(AWidth))
    return QString();
  const QString unit = TokenDrawLeaderUnit(ALeader);
  if (unit.isEmpty())
    return QString();
  const float u = MeasureShapedTextWidth(nullptr, unit, AFontStyles, mtdLtr, 0, AFontFamily, AFontSize);
  // Dividing by a unit of almost no width would give an enormous count.
  if (!(u > 0.1f))
    return QString();
  const double count = std::floor(double(AWidth) / double(u));
  if (!(count > 0))
    return QString();
  // The limit is applied while the count is still a double, since a very wide tab stop could give
  // a number that no int can hold.
  const int n = int(std::min(count, double(KTokenDrawMaxLeaderUnits)));
  QString text = unit.repeated(n);
  // The whole text can measure wider than the sum of its units, so units are taken off until it
  // fits. Removing a full unit each time keeps the pattern intact.
  while (!text.isEmpty() &&
         MeasureShapedTextWidth(nullptr, text, AFontStyles, mtdLtr, 0, AFontFamily, AFontSize) > AWidth + 0.05f)
    text.chop(unit.size());
  return text;
}

void DrawTabLeader(IHtmlCanvas *ACanvas, const THtmlTextLayoutToken &AToken)
{
  if (!ACanvas || !IsPaintableRect(AToken.Rect))
    return;
  const QString text = BuildTabLeaderText(AToken.Style().TabLeader, AToken.Style().FontStyles, AToken.Style().FontFamily, AToken.Style().FontSize,
                                          AToken.Rect.Width());
  if (text.isEmpty())
    return;
  IHtmlCanvas &canvas = *ACanvas;
  canvas.Save();
  // Cuts what still spills over: the width test allows 0.05 px too much, and glyphs can reach past
  // their advance. The surrounding Save and Restore end the clip with this leader.
  canvas.IntersectClipRect(AToken.Rect);
  canvas.SetFillSolid(AToken.Style().FontColor);
  TokenDrawSetFont(canvas, AToken.Style().FontSize, AToken.Style().FontStyles, ResolveTextFontFamily(AToken.Style().FontFamily, text));
  DrawTextRun(&canvas, AToken.Rect, text, THtmlTextDirectionKind::mtdLtr, false, AToken.Style().FontColor, 0,
              canvas.Font().Family, AToken.Style().FontStyles, AToken.Style().FontSize);
  canvas.Restore();
}

// Works without a context too, but then no visibility test is made and images are left out, since
// bitmaps can only be had from the context.
void DrawTextTokens(IHtmlTextTokenDrawContext *AContext, IHtmlCanvas *ACanvas, const THtmlTextLayoutTokens &ATokens)
{
  if (!ACanvas)
    return;
  const TTokenDrawFamilyScope familyScope;
  IHtmlCanvas &canvas = *ACanvas;
  for (const THtmlTextLayoutToken &token : ATokens) {
    if (AContext && !AContext->IsRectVisible(token.Rect))
      continue;
    if (token.IsEditorPlaceholder || token.Kind == THtmlLayoutRunKind::mlrFormControl)
      continue;
    if (token.Kind == THtmlLayoutRunKind::mlrImage) {
      if (!AContext)
        continue;
      // A remote image while the viewer blocks them is neither drawn from the cache nor loaded.
      if (AContext->IsRemoteUrl(token.Embed().ImageKey) && !AContext->AllowRemoteImages())
        continue;
      QImage bitmap;
      // An image that is not in the cache leaves its place empty in this pass and is queued for
      // loading.
      if (AContext->TryGetCachedBitmap(token.Embed().ImageKey, bitmap) && !bitmap.isNull())
        DrawRoundedBitmap(&canvas, bitmap, token.Rect, token.Embed().ImageBorderRadius);
      else
        AContext->QueueImageLoad(token.Embed().ImageKey);
      continue;
    }
    // The top byte of the colour is its alpha, so a fully transparent background is not filled.
    // This step comes before the tests for tabs and spaces, so that a highlight runs on between
    // the words.
    if ((token.Style().BackgroundColor >> 24) > 0 && IsPaintableRect(token.Rect)) {
      canvas.SetFillSolid(token.Style().BackgroundColor);
      canvas.FillRect(token.Rect, 0, 0);
    }
    if (token.IsTabStop) {
      DrawTabLeader(&canvas, token);
      continue;
    }
    if (token.IsCollapsibleWhitespace || token.Text.isEmpty())
      continue;
    canvas.SetFillSolid(token.Style().FontColor);
    TokenDrawSetFont(canvas, token.Style().FontSize, token.Style().FontStyles, TokenDrawResolveFamily(token.Style().FontFamily, token.Text));
    DrawTextToken(&canvas, token);
  }
}

} // namespace kivHtml
