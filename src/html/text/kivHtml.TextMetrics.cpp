/*
 * Computes wrapped heights, shaped widths, caret positions and the widest word of a text. The
 * routines that accept a cache first strip ignorable code points, then work on the shaping runs of
 * what is left and combine the results: widths add up, heights take the maximum. Raw sizes come
 * from the installed raw measurer, or from THtmlFakeTextMeasurer when none is installed. Sums go
 * through TextMetricsFinite before they are returned or stored, so one bad value cannot spread
 * through a layout. The map cache at the end guards its values with one mutex.
 */
#include "html/text/kivHtml.TextMetrics.h"

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextScripts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivHtml {

namespace {

// NaN, infinity, zero and negative values all become 0. A finite double beyond the float range is
// cut to the largest float first, because converting it directly would be undefined.
float TextMetricsFinite(double AValue)
{
  return std::isfinite(AValue) && AValue > 0 ? float(std::min(AValue, double(std::numeric_limits<float>::max())))
                                               : 0.0f;
}

// Negative spacing is kept, since it legitimately tightens text; only NaN and infinity are
// replaced.
float TextMetricsSpacing(float ALetterSpacing)
{
  return std::isfinite(ALetterSpacing) ? ALetterSpacing : 0.0f;
}

float TextMetricsWrapWidth(float AWidth)
{
  // std::clamp would hand a NaN straight back, so non-finite widths are replaced first; they end
  // up at the minimum wrap width.
  if (!std::isfinite(AWidth))
    AWidth = 0;
  return std::clamp(AWidth, KHtmlMinWrapWidthPx, 1.0e6f);
}

} // namespace

float HtmlClampFontSizePx(float ASize)
{
  // A result of 0 tells callers that there is nothing to lay out; MeasureRawTextHeight returns
  // early on it.
  if (!std::isfinite(ASize) || ASize <= 0)
    return 0;
  return std::min(ASize, KHtmlMaxFontSizePx);
}

// The default wrapped height: greedy lines of words, each 1.2 x size high.
float IHtmlRawTextMeasurer::RawTextHeight(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx,
                                          float AWrapWidth)
{
  // The negated comparison also rejects a NaN size, which "ASizePx <= 0" would let through.
  if (AText.isEmpty() || !(ASizePx > 0))
    return 0;
  const double lineHeight = 1.2 * double(ASizePx);
  const double space = double(RawTextWidth(QStringLiteral(" "), AStyles, AFamily, ASizePx));
  double lines = 0;
  // The split keeps empty parts, so blank lines count: "a\n\nb" gives three lines.
  for (const QString &paragraph : AText.split(u'\n')) {
    lines += 1;
    double line = 0;
    bool started = false;
    for (const QString &word : paragraph.split(u' ')) {
      // Two blanks in a row yield an empty word of width 0. It still costs one space when joined,
      // so "a  b" is as wide as a, two spaces and b.
      const double w = word.isEmpty() ? 0.0 : double(RawTextWidth(word, AStyles, AFamily, ASizePx));
      if (!started) {
        // The first word is placed without a width check. A word wider than the wrap width
        // therefore overflows its line and is not broken.
        line = w;
        started = true;
      } else if (line + space + w <= double(AWrapWidth)) {
        line += space + w;
      } else {
        lines += 1;
        line = w;
      }
    }
    // Further paragraphs cannot lower a height that is already over the limit. At size 20 a line
    // is 24 high, so 417 lines (10008) end the loop. The value returned may exceed the limit;
    // MeasureRawTextHeight cuts it.
    if (lines * lineHeight > double(KHtmlMaxTextHeightPx))
      break;
  }
  return TextMetricsFinite(lines * lineHeight);
}

// Default for measurers without a faster way: the growing prefix is measured anew for each
// grapheme cluster, so the cost is quadratic in the text length. It yields one width per cluster,
// without letter spacing.
void IHtmlRawTextMeasurer::RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &AFamily,
                                           float ASizePx, int, std::vector<float> &AWidths)
{
  AWidths.clear();
  QString prefix;
  for (const QString &cluster : SplitGraphemeClusters(AText)) {
    prefix += cluster;
    AWidths.push_back(RawTextWidth(prefix, AStyles, AFamily, ASizePx));
  }
}

// The direction belongs in the key because it decides how the text is split into runs, and the
// height depends on those runs.
QString MakeTextHeightKey(const QString &AText, uint8_t AStyles, const QString &AFamily, float AWidth,
                          float AFontSize, int ADirection)
{
  return MakeTextMeasureKey(QLatin1StringView("text-height|"), AText, AStyles, AFamily, AWidth, AFontSize,
                            QLatin1StringView("|dir="), ADirection);
}

float MeasureRawTextHeight(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize,
                           float AWidth, bool AResolveFamily)
{
  if (AText.isEmpty())
    return 0;
  const float size = HtmlClampFontSizePx(NormalizeFontSizePx(AFontSize));
  if (size <= 0)
    return 0;
  // Without resolving, the family is used as given; MeasureHtmlTextHeight asks for that when it
  // measures a run that brings its own family.
  const QString family = AResolveFamily ? ResolveTextFontFamily(AFamily, AText) : CanonicalFontFamily(AFamily);
  const float wrap = TextMetricsWrapWidth(AWidth);
  // The local shared_ptr keeps the measurer alive until the call ends, even if another one is
  // installed meanwhile.
  const std::shared_ptr<IHtmlRawTextMeasurer> measurer = HtmlRawTextMeasurer();
  float height = 0;
  if (measurer) {
    height = measurer->RawTextHeight(AText, AStyles, family.trimmed().isEmpty() ? QString() : family, size, wrap);
  } else {
    THtmlFakeTextMeasurer fake;
    height = fake.RawTextHeight(AText, AStyles, family, size, wrap);
  }
  return std::min(TextMetricsFinite(height), KHtmlMaxTextHeightPx);
}

float MeasureHtmlTextHeight(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles, float AWidth,
                            float AFontSize, const QString &AFontFamily)
{
  const QString text = StripIgnorableCodePoints(AText);
  // Checked after stripping, so a text made only of ignorable code points has height 0 and never
  // reaches the cache.
  if (text.isEmpty())
    return 0;
  const int direction = FirstStrongTextDirection(text);
  QString key;
  if (ACache) {
    key = MakeTextHeightKey(text, AStyles, AFontFamily, AWidth, AFontSize, direction);
    float cached = 0;
    if (ACache->TryGetValue(key, cached))
      return cached;
  }
  // The whole text wrapped in one resolved family gives the base height; the steps below can only
  // raise it.
  float height = MeasureRawTextHeight(text, AStyles, AFontFamily, AFontSize, AWidth, true);
  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns(text, AFontFamily, direction, runs);
  // Runs share lines, so their heights are compared and not added. This catches a run whose own
  // font needs more height than the whole text did. A single run would bring nothing new.
  if (runs.size() > 1)
    for (const THtmlTextShapingRun &run : runs)
      height = std::max(height, MeasureRawTextHeight(run.Text, AStyles, run.FontFamily, AFontSize, AWidth, false));
  if (TextHasEmoji(text))
    height = std::max(height, EmojiScaleAtLeastOne(HtmlClampFontSizePx(AFontSize)));
  // The limit is raised to the emoji value of the largest font when that is greater, so that the
  // emoji minimum applied just above is not cut back to the text limit.
  height = std::min(TextMetricsFinite(height), std::max(KHtmlMaxTextHeightPx, EmojiScaleAtLeastOne(KHtmlMaxFontSizePx)));
  if (ACache)
    ACache->StoreValue(key, height);
  return height;
}

float MeasureShapedTextWidth(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles, int ADirection,
                             float ALetterSpacing, const QString &AFontFamily, float AFontSize)
{
  const QString text = StripIgnorableCodePoints(AText);
  if (text.isEmpty())
    return 0;
  // Mail text is mostly Latin: a text known to be one run is measured whole, as its run list
  // would have it, without building the list.
  if (IsSingleRunText(text, ADirection))
    return MeasureHtmlTextWidth(ACache, text, AStyles, AFontSize, AFontFamily, ALetterSpacing);
  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns(text, AFontFamily, ADirection, runs);
  return MeasureShapedTextWidthOfRuns(ACache, text, runs, AStyles, ALetterSpacing, AFontFamily, AFontSize);
}

float MeasureShapedTextWidthOfRuns(IHtmlTextMeasureCache *ACache, const QString &AText,
                                   const std::vector<THtmlTextShapingRun> &ARuns, uint8_t AStyles,
                                   float ALetterSpacing, const QString &AFontFamily, float AFontSize)
{
  const QString text = StripIgnorableCodePoints(AText);
  if (text.isEmpty())
    return 0;
  const std::vector<THtmlTextShapingRun> &runs = ARuns;
  // With no run or a single one, the text is measured whole under the family the caller passed,
  // not the one stored in the run.
  if (runs.size() <= 1)
    return MeasureHtmlTextWidth(ACache, text, AStyles, AFontSize, AFontFamily, ALetterSpacing);
  const float spacing = TextMetricsSpacing(ALetterSpacing);
  double width = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const THtmlTextShapingRun &run = runs[i];
    // Runs that need complex shaping are measured without letter spacing, and the caret routines
    // below follow the same rule so that their last position agrees with this width.
    width += double(MeasureHtmlTextWidth(ACache, run.Text, AStyles, AFontSize, run.FontFamily,
                                         run.NeedsComplexShaping ? 0.0f : spacing));
    // The spacing inside a run covers only the gaps between its own clusters, so the gap at the
    // border is added here. Runs of 2 and 3 clusters have 1 + 2 inner gaps plus this one, 4 in
    // all, as 5 clusters in one run would.
    if (i + 1 < runs.size() && spacing != 0 && !run.NeedsComplexShaping && !runs[i + 1].NeedsComplexShaping)
      width += double(spacing);
  }
  return TextMetricsFinite(width);
}

// A negative letter spacing between runs may pull a caret position below 0; it stays at 0.
void MeasureTextPrefixWidthsLiteral(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles,
                                    std::vector<float> &AWidths, int ADirection, float ALetterSpacing,
                                    const QString &AFontFamily, float AFontSize)
{
  AWidths.clear();
  const QString text = StripIgnorableCodePoints(AText);
  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns(text, AFontFamily, ADirection, runs);
  if (runs.empty())
    return;
  const float spacing = TextMetricsSpacing(ALetterSpacing);
  float offset = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const THtmlTextShapingRun &run = runs[r];
    // The border gap is added when the next run starts, not when the previous one ends, so the
    // last caret position of a run does not include it.
    if (r > 0 && spacing != 0 && !run.NeedsComplexShaping && !runs[r - 1].NeedsComplexShaping)
      offset += spacing;
    const float s = run.NeedsComplexShaping ? 0.0f : spacing;
    QString prefix;
    int taken = 0;
    for (const QString &cluster : SplitGraphemeClusters(run.Text)) {
      // Writes no more positions than the run's cluster count, even if splitting the run's text on
      // its own gives more clusters.
      if (taken++ >= run.ClusterCount)
        break;
      prefix += cluster;
      AWidths.push_back(TextMetricsFinite(double(offset + MeasureHtmlTextWidth(ACache, prefix, AStyles, AFontSize,
                                                                              run.FontFamily, s))));
    }
    // The next run starts from the stored position, which is already held at 0 or above.
    if (!AWidths.empty())
      offset = AWidths.back();
  }
}

void MeasureTextPrefixWidths(IHtmlTextMeasureCache *, const QString &AText, uint8_t AStyles,
                             std::vector<float> &AWidths, int ADirection, float ALetterSpacing,
                             const QString &AFontFamily, float AFontSize)
{
  AWidths.clear();
  const QString text = StripIgnorableCodePoints(AText);
  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns(text, AFontFamily, ADirection, runs);
  if (runs.empty())
    return;
  const float spacing = TextMetricsSpacing(ALetterSpacing);
  const double emoji = double(EmojiScaleAtLeastOne(HtmlClampFontSizePx(AFontSize)));
  const std::shared_ptr<IHtmlRawTextMeasurer> installed = HtmlRawTextMeasurer();
  THtmlFakeTextMeasurer fake;
  // The reference points either into the measurer that "installed" keeps alive or to the local
  // fake, so both must be declared before it and outlive the loop.
  IHtmlRawTextMeasurer &measurer = installed ? *installed : static_cast<IHtmlRawTextMeasurer &>(fake);
  const float size = HtmlClampFontSizePx(AFontSize);
  std::vector<float> raw;
  float offset = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const THtmlTextShapingRun &run = runs[r];
    if (r > 0 && spacing != 0 && !run.NeedsComplexShaping && !runs[r - 1].NeedsComplexShaping)
      offset += spacing;
    const double s = run.NeedsComplexShaping ? 0.0 : double(spacing);
    // Mirrors one width measurement of each prefix: the emoji and text stretches before the
    // cluster count whole, the stretch holding it up to the cluster, then the letter spacing.
    double done = 0;
    int clusters = 0;
    for (const TEmojiTextRun &stretch : SplitEmojiTextRuns(run.Text)) {
      if (clusters >= run.ClusterCount)
        break;
      if (stretch.Kind == TEmojiTextRunKind::etrEmoji) {
        // An emoji stretch counts as exactly one cluster with a fixed width and is never sent to
        // the raw measurer.
        done += emoji;
        ++clusters;
        // The n-th cluster has n - 1 gaps before it: with 30 px of glyphs up to the third cluster
        // and a spacing of 2, the width is 34.
        const double w = clusters > 1 ? done + s * double(clusters - 1) : done;
        AWidths.push_back(TextMetricsFinite(double(offset + TextMetricsFinite(w))));
        continue;
      }
      raw.clear();
      if (size > 0) {
        const QString family = ResolveTextFontFamily(run.FontFamily, stretch.Text);
        measurer.RawPrefixWidths(stretch.Text, AStyles, family.trimmed().isEmpty() ? QString() : family, size,
                                 run.TextDirection, raw);
      }
      const int pieceClusters = GraphemeClusterCount(stretch.Text);
      // Forces one width per cluster whatever the measurer delivered: {5, 9} for three clusters
      // becomes {5, 9, 9}, and no widths at all (as with size 0) become zeros. The indexing below
      // relies on this.
      raw.resize(size_t(pieceClusters), raw.empty() ? 0.0f : raw.back());
      for (int j = 0; j < pieceClusters && clusters < run.ClusterCount; ++j) {
        ++clusters;
        double w = done + double(TextMetricsFinite(raw[size_t(j)]));
        if (clusters > 1)
          w += s * double(clusters - 1);
        AWidths.push_back(TextMetricsFinite(double(offset + TextMetricsFinite(w))));
      }
      // Only the glyph width is carried forward. Spacing is worked out afresh from the cluster
      // count, so adding it here would count it twice.
      done += double(TextMetricsFinite(raw.empty() ? 0.0 : raw.back()));
    }
    if (!AWidths.empty())
      offset = AWidths.back();
  }
}

float MeasureLongestTokenWidth(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles,
                               float ALetterSpacing, const QString &AFontFamily, float AFontSize)
{
  const QString text = StripIgnorableCodePoints(AText);
  float longest = 0;
  QString word;
  // Measures and resets the collected word. Each word gets its own direction, and an empty word is
  // skipped, so repeated separators cost nothing.
  auto endWord = [&]() {
    if (word.isEmpty())
      return;
    longest = std::max(longest, MeasureShapedTextWidth(ACache, word, AStyles, FirstStrongTextDirection(word),
                                                       ALetterSpacing, AFontFamily, AFontSize));
    word.clear();
  };
  // Walking UTF-16 units is enough here: no half of a surrogate pair equals a separator, so pairs
  // stay together in the word.
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') {
      endWord();
      continue;
    }
    word += ch;
    // The separator stays with the word it ends: "a/b" is measured as "a/" and "b".
    if (c == u'#' || c == u'&' || c == u'-' || c == u'/' || c == u'=' || c == u'?' || c == u'\\')
      endWord();
  }
  // The last word has no separator after it and must be ended by hand.
  endWord();
  return longest;
}

// On a miss AValue is left untouched. Lookup and store lock separately, so two threads may both
// miss a key and both measure it; the later store then replaces the earlier one.
bool THtmlTextMeasureMapCache::TryGetValue(const QString &AKey, float &AValue)
{
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FValues.constFind(AKey);
  if (it == FValues.constEnd())
    return false;
  AValue = it.value();
  return true;
}

void THtmlTextMeasureMapCache::StoreValue(const QString &AKey, float AValue)
{
  std::lock_guard<std::mutex> guard(FLock);
  FValues.insert(AKey, AValue);
}

int THtmlTextMeasureMapCache::Count() const
{
  std::lock_guard<std::mutex> guard(FLock);
  return int(FValues.size());
}

void THtmlTextMeasureMapCache::Clear()
{
  std::lock_guard<std::mutex> guard(FLock);
  FValues.clear();
}

} // namespace kivHtml
