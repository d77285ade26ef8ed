#pragma once
// The inline layout: paragraphs become positioned tokens in a rectangle. Fragment texts are cut
// into segments (words, single white-space units, single CJK clusters, runs of bidi controls);
// each segment, image and form control becomes a token with its width, height, ascent and
// descent, its bidi fields and its shaping summary. Tokens fill lines beside or below floats,
// tabs are sized, lines break at segment boundaries (and inside words where CSS allows it), are
// aligned and justified, get their bidi levels and visual order, and are placed. A height limit
// stops the layout at a line and returns where to resume.
//
// Measurement goes through IHtmlTextLayoutMetrics (the viewer's adapter); it may be absent, then
// heights are measured without a cache and images keep their given sizes.
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "html/text/kivHtml.TextBidi.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

class IHtmlTextLayoutMetrics {
public:
  virtual ~IHtmlTextLayoutMetrics() = default;
  virtual float MeasureTextWidth(const QString &AText, float AFontSize, uint8_t AStyles, const QString &AFontFamily,
                                 float ALetterSpacing) = 0;
  virtual float MeasureTextHeight(const QString &AText, float AWidth, float AFontSize, uint8_t AStyles,
                                  const QString &AFontFamily) = 0;
  // Width of the viewer's viewport; 0 when unknown.
  virtual float GetDocumentViewportWidth() = 0;
  virtual void ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint, float AHeightHint, float &AWidth,
                                            float &AHeight) = 0;
};
using THtmlTextLayoutMetricsPtr = std::shared_ptr<IHtmlTextLayoutMetrics>;

// The metrics of the tests, benches and fuzzers: widths and heights from the fake raw measurer's
// rule (0.5 x size per character), image sizes from a table (else the hints), a settable
// viewport width.
class THtmlFakeTextLayoutMetrics final : public IHtmlTextLayoutMetrics {
public:
  float ViewportWidth = 0;
  QHash<QString, std::pair<float, float>> ImageSizes;
  float MeasureTextWidth(const QString &AText, float AFontSize, uint8_t AStyles, const QString &AFontFamily,
                         float ALetterSpacing) override;
  float MeasureTextHeight(const QString &AText, float AWidth, float AFontSize, uint8_t AStyles,
                          const QString &AFontFamily) override;
  float GetDocumentViewportWidth() override { return ViewportWidth; }
  void ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint, float AHeightHint, float &AWidth,
                                    float &AHeight) override;

private:
  THtmlFakeTextMeasurer FMeasurer;
};

// Float boxes on the left and right, in layout coordinates.
struct THtmlTextFlowExclusions {
  QList<TRectF> LeftRects;
  QList<TRectF> RightRects;
};

// Where a resumed layout starts: paragraph, fragment and UTF-16 offset in the fragment's text.
struct THtmlTextLayoutStart {
  int32_t ParagraphIndex = 0;
  int32_t FragmentIndex = 0;
  int32_t TextOffset = 0;
};

// 15.6 for a size of 0 or less, else max(size x 1.2, 1).
float HtmlNormalLineHeight(float ASize);

// One segment of a fragment's text: [Start, Start + Length) of the text; Text is what the token
// shows (one space for a collapsed white-space cluster).
struct THtmlLayoutSegment {
  int Start = 0;
  int Length = 0;
  QString Text;
  bool IsWhitespace = false;
  bool IsIgnorable = false; // a cluster of ignorable code points only
  bool IsTruncated = false; // a word stopped at AMaxWordLength
};
// The next segment at AOffset of the fragment's text; false at the end. The layout then cuts a
// segment that is not white space at a direction change. A word longer than AMaxWordLength code
// units (when positive) stops at the last cluster boundary within it and is marked truncated.
bool NextLayoutSegment(const THtmlParagraphFragment &AFragment, int AOffset, THtmlLayoutSegment &ASegment,
                       int AMaxWordLength = 0);
// The length to keep of the segment [AStart, AStart + ALength) of AText so that it does not change
// direction (the rest goes back to the pending text); ALength when nothing is cut. The look-ahead
// of the two extra cuts reads on into the text after the segment, up to white space.
int SplitSegmentAtDirectionChange(const QString &AText, int AStart, int ALength);

struct THtmlInlineItemMetrics {
  float Width = 0;
  float Height = 0;
  float Ascent = 0;
  float Descent = 0;
};
// Vertical metrics of a text segment; AResolvedFamily and ASize return the family and size used.
THtmlInlineItemMetrics TextItemMetrics(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphFragment &AFragment,
                                       const QString &ASegment, float ADefaultFontSize, const QString &ADefaultFontFamily,
                                       QString *AResolvedFamily = nullptr, float *ASize = nullptr);
THtmlInlineItemMetrics ImageItemMetrics(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphFragment &AFragment,
                                        float ALineBoxWidth);
THtmlInlineItemMetrics FormControlItemMetrics(const THtmlParagraphFragment &AFragment, float ADefaultFontSize,
                                              float AControlLineHeight);

// The explicit embedding stack of one paragraph, capped at UAX #9's max_depth with its overflow
// counters: pushes beyond the cap are ignored and so are their pops.
class THtmlInlineBidiContext {
public:
  void Reset(int AParagraphDirection);
  // Applies one embedding control (U+202A-202E, U+2066-2069); AFsiDirection is the first strong
  // direction up to the matching PDI for an FSI (0 when none).
  void ApplyControl(char32_t AControl, int AFsiDirection);
  // Direction, kind, level hint and depth of a token of the fragment showing ASegment.
  void FillToken(THtmlTextLayoutToken &AToken, const THtmlParagraphFragment &AFragment, const QString &ASegment,
                 int AFragmentFirstStrong) const;
  int Depth() const { return int(FStack.size()); }
  int TopLevel() const { return FStack.empty() ? FBaseLevel : FStack.back().EmbeddingLevel; }
  int TopDirection() const;

private:
  std::vector<THtmlBidiStackEntry> FStack;
  int FBaseLevel = 0;
  int FParagraphDirection = 0;
  int FOverflowIsolates = 0;
  int FOverflowEmbeddings = 0;
};
// For every FSI of the text, the first strong direction up to its matching PDI (nested isolates
// skipped), found in one pass; keyed by the FSI's UTF-16 offset.
QHash<int, int> FindFirstStrongIsolateDirections(const QString &AText);

struct THtmlLineBox {
  float Left = 0;
  float Right = 0;
  float Width = 20; // usable width, at least 20
};
THtmlLineBox LineBoxAt(const TRectF &ARect, const THtmlTextFlowExclusions &AExclusions, float AY, float AHeight,
                       bool AFirstLine, float ATextIndent);
// The next tab stop after AX (interval 48 below 8; an explicit position more than 0.5 beyond AX).
float NextTabStop(float AX, float AIntervalPx, float APositionPx);

void LayoutHtmlParagraphs(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphs &AParagraphs, const TRectF &ARect,
                          float ADefaultFontSize, const QString &ADefaultFontFamily, TAlphaColor ADefaultFontColor,
                          THtmlTextAlign ATextAlign, float ATextIndent, const THtmlTextFlowExclusions &AExclusions,
                          float &AHeight, float AControlLineHeight, THtmlTextLayoutTokens &ATokens);
// The same with a height limit (0: none) and a resume point. A start beyond the paragraphs gives
// no tokens; fragment and offset are clamped into range, an offset inside a cluster moves to its
// start.
void LayoutHtmlParagraphsCore(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphs &AParagraphs, const TRectF &ARect,
                              float ADefaultFontSize, const QString &ADefaultFontFamily, TAlphaColor ADefaultFontColor,
                              THtmlTextAlign ATextAlign, float ATextIndent, const THtmlTextFlowExclusions &AExclusions,
                              float &AHeight, float AControlLineHeight, THtmlTextLayoutTokens &ATokens, bool &ATruncated,
                              THtmlTextLayoutBreakToken &ABreakToken, float AMaxHeight, bool AHasStart,
                              const THtmlTextLayoutStart &AStart);

// The shared-pointer forms.
inline void LayoutHtmlParagraphs(const THtmlTextLayoutMetricsPtr &AMetrics, const THtmlParagraphs &AParagraphs,
                                 const TRectF &ARect, float ADefaultFontSize, const QString &ADefaultFontFamily,
                                 TAlphaColor ADefaultFontColor, THtmlTextAlign ATextAlign, float ATextIndent,
                                 const THtmlTextFlowExclusions &AExclusions, float &AHeight, float AControlLineHeight,
                                 THtmlTextLayoutTokens &ATokens)
{
  LayoutHtmlParagraphs(AMetrics.get(), AParagraphs, ARect, ADefaultFontSize, ADefaultFontFamily, ADefaultFontColor,
                       ATextAlign, ATextIndent, AExclusions, AHeight, AControlLineHeight, ATokens);
}

inline void LayoutHtmlParagraphsCore(const THtmlTextLayoutMetricsPtr &AMetrics, const THtmlParagraphs &AParagraphs,
                                     const TRectF &ARect, float ADefaultFontSize, const QString &ADefaultFontFamily,
                                     TAlphaColor ADefaultFontColor, THtmlTextAlign ATextAlign, float ATextIndent,
                                     const THtmlTextFlowExclusions &AExclusions, float &AHeight, float AControlLineHeight,
                                     THtmlTextLayoutTokens &ATokens, bool &ATruncated,
                                     THtmlTextLayoutBreakToken &ABreakToken, float AMaxHeight, bool AHasStart,
                                     const THtmlTextLayoutStart &AStart)
{
  LayoutHtmlParagraphsCore(AMetrics.get(), AParagraphs, ARect, ADefaultFontSize, ADefaultFontFamily, ADefaultFontColor,
                           ATextAlign, ATextIndent, AExclusions, AHeight, AControlLineHeight, ATokens, ATruncated,
                           ABreakToken, AMaxHeight, AHasStart, AStart);
}

// Word measurements shared by every fragment laid out on this thread while the scope lives, for
// the one metrics object it names: a document repeats its words in many paragraphs and cells, and
// measuring a word (its height, shaping runs and width) costs more than placing it. The scope is
// opened around a whole scene build, during which neither the metrics nor the fonts change; an
// inner scope while one is open changes nothing. Without a scope each fragment keeps its own
// measurements, as before. The memo is bounded and freed with the scope.
class THtmlInlineMeasureScope {
public:
  explicit THtmlInlineMeasureScope(IHtmlTextLayoutMetrics *AMetrics);
  ~THtmlInlineMeasureScope();
  THtmlInlineMeasureScope(const THtmlInlineMeasureScope &) = delete;
  THtmlInlineMeasureScope &operator=(const THtmlInlineMeasureScope &) = delete;

private:
  bool FOwner = false;
};

} // namespace kivHtml
