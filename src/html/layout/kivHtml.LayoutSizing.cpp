/*
 * Estimates how wide and high a layout block will be, mostly from character counts multiplied by a
 * share of the font size. ResolveBlockInlineSize turns stated widths, limits or the min and max
 * content estimates into a width, and MeasureBlockHeight takes a width and returns the border box
 * height. Flex and grid containers place their children through the kernel work, whose depth
 * counter bounds the nesting. The arithmetic runs in double and is narrowed to float on return.
 * Zero or less generally means that a size was not stated, and small floors keep narrow or empty
 * blocks from collapsing to nothing.
 */
#include "html/layout/kivHtml.LayoutSizing.h"

#include "html/layout/kivHtml.LayoutFlex.h"
#include "html/layout/kivHtml.LayoutGrid.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutLines.h"
#include "html/layout/kivHtml.LayoutTables.h"
#include "html/text/kivHtml.TextMeasure.h"

#include <QChar>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivHtml {

namespace {

// Wider than ASCII white space: a no-break space and the control characters from 0x7F to 0x9F are
// trimmed as well.
bool SizingIsTrimmed(QChar c)
{
  return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control;
}

// White space and control characters removed at both ends.
QStringView SizingTrim(QStringView AText)
{
  qsizetype from = 0;
  qsizetype to = AText.size();
  while (from < to && SizingIsTrimmed(AText[from]))
    ++from;
  while (to > from && SizingIsTrimmed(AText[to - 1]))
    --to;
  return AText.mid(from, to - from);
}

// Counts UTF-16 units, so a character outside the basic plane counts as 2.
int64_t SizingTrimmedLength(const QString &AText)
{
  return SizingTrim(AText).size();
}

double SizingChrome(const THtmlLayoutBlock &B)
{
  return double(HorizontalBoxChrome(B.PaddingLeft, B.PaddingRight, B.BorderWidth));
}

// Negative letter spacing is taken as 0, so tight text is estimated a little too wide and not too
// narrow.
double SizingLetterSpacing(const THtmlLayoutBlock &B)
{
  return std::max(double(B.LetterSpacing), 0.0);
}

// Gives 0 when there is no usable ratio, and callers test for more than 0 before dividing by it.
// The 0.001 limits keep tiny sides from producing a huge ratio or a division by zero.
double SizingAspectRatio(const THtmlLayoutBlock &B)
{
  if (B.HasAspectRatio && B.AspectRatioWidth > 0.001f && B.AspectRatioHeight > 0.001f)
    return double(B.AspectRatioWidth) / double(B.AspectRatioHeight);
  return 0;
}

// The low bound wins when the bounds cross: 50 between 12 and 8 gives 12. std::clamp has undefined
// behaviour for such bounds.
double SizingClamp(double AValue, double ALow, double AHigh)
{
  return std::min(std::max(AValue, ALow), std::max(AHigh, ALow));
}

// An image or form control counts as 4 characters on top of its text. EstimateBlockMaxContentWidth
// relies on that 4 when it adds the real width of a control, so both must change together.
int64_t SizingRunEstimate(const THtmlLayoutRuns &ARuns)
{
  int64_t n = 0;
  for (const THtmlLayoutRun &r : ARuns) {
    n += SizingTrimmedLength(r.Text);
    if (r.Kind == THtmlLayoutRunKind::mlrImage || r.Kind == THtmlLayoutRunKind::mlrFormControl)
      n += 4;
  }
  return n;
}

// A rough weight that adds every source. Markup counts for an eighth or a tenth of its length
// because much of it is tags: 160 characters of ContentHtml add 20. The divisions are whole-number
// ones, so very short markup adds 0.
int64_t SizingCellEstimate(const THtmlLayoutCell &C)
{
  return SizingTrimmedLength(C.Text) + SizingTrimmedLength(C.ContentHtml) / 8 + SizingTrimmedLength(C.NestedHtml) / 10 +
         SizingRunEstimate(C.Runs) + (SizingTrim(C.ImageUrl).isEmpty() ? 0 : 6);
}

// The characters a cell shows, each counted once: its runs hold the text of Text again, and
// its markup only counts where neither is there.
int64_t SizingCellLineCharacters(const THtmlLayoutCell &C)
{
  int64_t n = C.Runs.isEmpty() ? SizingTrimmedLength(C.Text) : SizingRunEstimate(C.Runs);
  if (n == 0)
    n = SizingTrimmedLength(C.ContentHtml) / 8;
  if (n == 0)
    n = SizingTrimmedLength(C.NestedHtml) / 10;
  return n;
}

// Only tab, line feed, carriage return and space end a word. Hyphens and no-break spaces do not,
// so "check-in now" gives 8.
int32_t SizingLongestWord(QStringView AText)
{
  int32_t best = 0;
  int32_t current = 0;
  for (QChar c : AText) {
    if (c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') {
      current = 0;
    } else {
      ++current;
      best = std::max(best, current);
    }
  }
  return best;
}

// Negative margins don't reduce the width; they count as 0.
double SizingFormControlRunWidth(const THtmlLayoutRun &R)
{
  return std::max(double(R.FormControlMarginLeft), 0.0) + double(R.FormControlWidth) +
         std::max(double(R.FormControlMarginRight), 0.0);
}

// Accepts ASCII letters and digits and, up to 0xFF, the accented Latin letters. Signs such as a
// superscript two or a one-half are excluded through their number category, and characters above
// 0xFF are not accepted.
bool SizingIsLetterOrDigit(QChar c)
{
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         (u <= 0xFF && c.isLetterOrNumber() && c.category() != QChar::Number_Other && c.category() != QChar::Number_Letter);
}

} // namespace

bool IsIntrinsicSizeSet(const THtmlIntrinsicSizeSpec &ASpec)
{
  return ASpec.Kind != THtmlIntrinsicSizeKind::misNone;
}

// Any stated width, minimum or maximum counts, whether in pixels, in percent or as an intrinsic
// keyword.
bool HasWidthConstraint(const THtmlLayoutBlock &B)
{
  return IsIntrinsicSizeSet(B.WidthIntrinsicSize) || IsIntrinsicSizeSet(B.MinWidthIntrinsicSize) ||
         IsIntrinsicSizeSet(B.MaxWidthIntrinsicSize) || B.WidthPx > 0 || B.WidthPercent > 0 || B.MinWidthPx > 0 ||
         B.MinWidthPercent > 0 || B.MaxWidthPx > 0 || B.MaxWidthPercent > 0;
}

// A maximum height counts only when its flag is set and the value is above 0.
bool HasHeightConstraint(const THtmlLayoutBlock &B)
{
  return B.HeightPx > 0 || (B.HasMaxHeightPx && B.MaxHeightPx > 0);
}

bool IsTextBearingBlock(const THtmlLayoutBlock &B)
{
  switch (B.Kind) {
  case THtmlLayoutBlockKind::mlbParagraph:
  case THtmlLayoutBlockKind::mlbHeading:
  case THtmlLayoutBlockKind::mlbQuote:
  case THtmlLayoutBlockKind::mlbPreformatted:
  case THtmlLayoutBlockKind::mlbListItem:
    return true;
  default:
    return false;
  }
}

// Replaces each tag or comment with one space, so "a<br>b" becomes "a b" and the two words are not
// counted as one. Entities are not decoded, which is close enough for an estimate.
QString MarkupTextForEstimates(QStringView AMarkup)
{
  QString out;
  out.reserve(AMarkup.size());
  const qsizetype n = AMarkup.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = AMarkup[i];
    // A "<" opens a tag only before a letter, a slash or an exclamation mark. In "a < b" it stays
    // text, and so does one at the very end.
    if (c != u'<' || i + 1 >= n || !(AMarkup[i + 1].isLetter() || AMarkup[i + 1] == u'/' || AMarkup[i + 1] == u'!')) {
      out += c;
      ++i;
      continue;
    }
    qsizetype end;
    if (AMarkup.mid(i).startsWith(u"<!--")) {
      // The search starts after the four opening characters, so the dashes of "<!--" can't also
      // serve as the start of "-->". A comment or tag that is never closed swallows the rest of
      // the markup.
      end = AMarkup.indexOf(u"-->", i + 4);
      end = end < 0 ? n : end + 3;
    } else {
      end = AMarkup.indexOf(u'>', i + 1);
      end = end < 0 ? n : end + 1;
    }
    out += u' ';
    i = end;
  }
  return out;
}

double NormalLineHeight(double AFontSize)
{
  // A record without a font size (0 means unset) takes the 14 px of a line of body text.
  if (!(AFontSize > 0))
    return 14.0;
  return std::round(AFontSize * KNormalLineHeightFactor);
}

// A stated line height wins; otherwise it is derived from the font size.
double LayoutBlockLineHeight(const THtmlLayoutBlock &B)
{
  return B.LineHeight > 0 ? double(B.LineHeight) : NormalLineHeight(double(B.FontSize));
}

int32_t LongestWordLength(const QString &AText)
{
  return SizingLongestWord(AText);
}

// The address stands in only when the meta text is blank. Runs are not part of the result, so
// EstimateBlockMinContentWidth goes through them itself.
QString CollectBlockPlainText(const THtmlLayoutBlock &B)
{
  QStringList parts;
  QStringView head = SizingTrim(B.MetaText);
  if (head.isEmpty())
    head = SizingTrim(B.MetaUrl);
  if (!head.isEmpty())
    parts << head.toString();
  for (const QString &c : B.Cells) {
    const QStringView t = SizingTrim(c);
    if (!t.isEmpty())
      parts << t.toString();
  }
  for (const THtmlLayoutCell &c : B.CellItems) {
    const QStringView t = SizingTrim(c.Text);
    if (!t.isEmpty())
      parts << t.toString();
  }
  return parts.join(u' ');
}

// Measures how much content a block has, in characters, for width guesses. The result is a weight
// and not a length of visible text, since markup and images add to it.
int64_t EstimateBlockTextLength(const THtmlLayoutBlock &B)
{
  int64_t n = SizingTrimmedLength(B.MetaText) + SizingTrimmedLength(B.MetaUrl) + SizingTrimmedLength(B.NestedHtml) / 10 +
              SizingRunEstimate(B.Runs);
  for (const QString &c : B.Cells)
    n += SizingTrimmedLength(c);
  for (const THtmlLayoutCell &c : B.CellItems)
    n += SizingCellEstimate(c);
  // A background image or an image block counts as 12 characters, so a block without text doesn't
  // come out as empty.
  if (!SizingTrim(B.BackgroundImageUrl).isEmpty() || B.Kind == THtmlLayoutBlockKind::mlbImage)
    n += 12;
  return n;
}

// Changes A-Z and a-z only; other letters keep their case and the length stays the same.
// Capitalise first lowers everything and then raises the letters at word starts: "SIGN-UP now"
// becomes "Sign-Up Now".
QString ApplyHtmlTextTransform(const QString &AText, THtmlTextTransformKind AKind)
{
  QString s = AText;
  switch (AKind) {
  case THtmlTextTransformKind::mttNone:
    return s;
  case THtmlTextTransformKind::mttUppercase:
    for (QChar &c : s)
      if (c >= u'a' && c <= u'z')
        c = QChar(c.unicode() - 32);
    return s;
  case THtmlTextTransformKind::mttLowercase:
  case THtmlTextTransformKind::mttCapitalize:
    for (QChar &c : s)
      if (c >= u'A' && c <= u'Z')
        c = QChar(c.unicode() + 32);
    if (AKind == THtmlTextTransformKind::mttLowercase)
      return s;
    break;
  }
  // A word starts at the beginning or after white space, an opening bracket, a hyphen or a slash.
  // Any other character ends the start, so the t in "don't" stays small.
  bool atStart = true;
  for (QChar &c : s) {
    const char16_t u = c.unicode();
    if (u == u'\t' || u == u'\n' || u == u'\r' || u == u' ' || u == u'(' || u == u'-' || u == u'/' || u == u'[') {
      atStart = true;
    } else if (SizingIsLetterOrDigit(c)) {
      if (atStart && u >= u'a' && u <= u'z')
        c = QChar(u - 32);
      atStart = false;
    } else {
      atStart = false;
    }
  }
  return s;
}

// The narrowest width that still holds the longest word or the widest object, by kind of block.
// The result lies between 12 and the available width, so a long word can't ask for more than there
// is.
float EstimateBlockMinContentWidth(const THtmlLayoutBlock &B, float AAvailable)
{
  const double x = AAvailable;
  const double ls = SizingLetterSpacing(B);
  double w = 0;
  switch (B.Kind) {
  case THtmlLayoutBlockKind::mlbTableRow: {
    // The row takes its widest cell, not the sum of the cells. A longest word of 10 letters at 16
    // px without letter spacing needs 10 * 8.64 = 86.4 px plus the cell's paddings and borders.
    for (const THtmlLayoutCell &c : B.CellItems) {
      double m = std::max(double(c.MinWidthPx), 0.0);
      if (c.ImageWidth > 0)
        m = std::max(m, double(c.ImageWidth));
      // The cell's text comes first; its markup is stripped and searched only when the earlier
      // source gave no word, which also saves that work for ordinary cells.
      int32_t n = SizingLongestWord(SizingTrim(c.Text));
      if (n == 0)
        n = SizingLongestWord(SizingTrim(MarkupTextForEstimates(c.ContentHtml)));
      if (n == 0)
        n = SizingLongestWord(SizingTrim(MarkupTextForEstimates(c.NestedHtml)));
      if (n > 0)
        m = std::max(m, double(n) * std::max(std::max(double(c.LetterSpacing), 0.0) + double(c.FontSize) * 0.54, 4.0) +
                            double(c.PaddingLeft) + double(c.PaddingRight) + 2.0 * double(c.BorderWidth));
      w = std::max(w, m);
    }
    // No cell gave a width, so the row gets an equal share for at most 3 columns: 600 px with 5
    // columns gives 200. The share is never below 120.
    if (w <= 0)
      w = std::max(x / double(std::clamp(B.TableColumnCount, 1, 3)), 120.0);
    break;
  }
  case THtmlLayoutBlockKind::mlbImage: {
    const double ratio = SizingAspectRatio(B);
    if (B.MetaWidth > 0)
      w = B.MetaWidth;
    else if (ratio > 0 && B.MetaHeight > 0)
      w = ratio * double(B.MetaHeight);
    else
      w = std::min(160.0, x);
    break;
  }
  case THtmlLayoutBlockKind::mlbRule:
    w = x;
    break;
  case THtmlLayoutBlockKind::mlbButton:
    if (B.FormControlKind != THtmlViewerFormControlKind::hfckNone) {
      // A form control counts its whole text, not its longest word, because the label is not
      // broken over lines here. A select gets 4 px more than the other controls.
      const double n = double(SizingTrimmedLength(B.MetaText));
      w = n * std::max(ls + double(B.FontSize) * 0.48, 5.0) +
          (B.FormControlKind == THtmlViewerFormControlKind::hfckSelect ? 20.0 : 16.0);
    } else {
      // At least 4 characters are assumed, so a button with a short label doesn't become a sliver.
      // Without horizontal padding of its own it gets 24 px extra instead of 8. "Sign up" at 16 px
      // gives 4 * 9.28 + 24 = 61.12 px before the chrome.
      const double n = std::max(SizingLongestWord(SizingTrim(B.MetaText)), 4);
      const double p = (B.PaddingLeft > 0 || B.PaddingRight > 0) ? 8.0 : 24.0;
      w = SizingChrome(B) + n * std::max(ls + double(B.FontSize) * 0.58, 5.0) + p;
    }
    break;
  case THtmlLayoutBlockKind::mlbContainer: {
    // The width grows with the square root of the markup length, as a text area's side does: 400
    // characters give 20 * 7 + 84 = 224 px. It is held between 72 and the available width.
    const int64_t len = SizingTrimmedLength(B.NestedHtml);
    if (len > 0)
      w = std::max(std::min(std::sqrt(double(std::max<int64_t>(len, 1))) * 7.0 + 84.0, x), 72.0);
    else
      w = std::max(std::min(120.0, x), 56.0);
    break;
  }
  default: {
    int32_t c = SizingLongestWord(CollectBlockPlainText(B));
    double runMax = 0;
    for (const THtmlLayoutRun &r : B.Runs) {
      if (r.Kind == THtmlLayoutRunKind::mlrText)
        c = std::max(c, SizingLongestWord(SizingTrim(r.Text)));
      else if (r.Kind == THtmlLayoutRunKind::mlrImage)
        runMax = std::max(runMax, double(r.ImageWidth));
      else
        runMax = std::max(runMax, SizingFormControlRunWidth(r));
    }
    for (const THtmlLayoutCell &cell : B.CellItems)
      c = std::max(c, SizingLongestWord(SizingTrim(cell.Text)));
    double chars = c;
    // With no word at all, the square root of the estimated length stands in. A block with only a
    // background image has an estimate of 12, which gives 4 characters.
    if (c < 1)
      chars = std::max(std::ceil(std::sqrt(double(std::max<int64_t>(EstimateBlockTextLength(B), 1)))), 1.0);
    w = std::max(SizingChrome(B) + std::max(double(B.TextIndent), 0.0) + chars * std::max(ls + double(B.FontSize) * 0.56, 4.0),
                 runMax);
    break;
  }
  }
  return float(SizingClamp(w, 12.0, std::max(x, 12.0)));
}

// The width a block would like when its content is not wrapped, again between 12 and the available
// width.
float EstimateBlockMaxContentWidth(const THtmlLayoutBlock &B, float AAvailable)
{
  const double x = AAvailable;
  const double ls = SizingLetterSpacing(B);
  double f = B.FontSize;
  // The largest font among the block and its runs is used for the whole text, so a block with a
  // small base font and a large run is not estimated too narrow.
  for (const THtmlLayoutRun &r : B.Runs)
    f = std::max(f, double(r.FontSize));
  if (f <= 0)
    f = 14;
  double w = 0;
  switch (B.Kind) {
  case THtmlLayoutBlockKind::mlbTableRow:
    // A row of one column takes all the width. Others take a share for at most 3 columns, not
    // below 120: 600 px with 4 columns gives 200, and 300 px with 3 columns gives 120.
    if (B.TableColumnCount < 2)
      w = x;
    else
      w = std::min(std::max(x / double(std::min(B.TableColumnCount, 3)), 120.0), x);
    break;
  case THtmlLayoutBlockKind::mlbImage: {
    const double ratio = SizingAspectRatio(B);
    if (B.MetaWidth > 0)
      w = B.MetaWidth;
    else if (ratio > 0 && B.MetaHeight > 0)
      w = ratio * double(B.MetaHeight);
    else if (B.MetaHeight > 0 && x >= double(B.MetaHeight))
      w = double(B.MetaHeight) * 1.4;
    else
      w = std::min(160.0, x);
    break;
  }
  case THtmlLayoutBlockKind::mlbRule:
    w = x;
    break;
  case THtmlLayoutBlockKind::mlbButton:
    if (B.FormControlKind != THtmlViewerFormControlKind::hfckNone) {
      const double n = double(SizingTrimmedLength(B.MetaText));
      w = n * std::max(ls + f * 0.48, 5.0) + (B.FormControlKind == THtmlViewerFormControlKind::hfckSelect ? 20.0 : 16.0);
    } else {
      // The transform comes before the measuring, because capitals are wider than small letters.
      const QString t = ApplyHtmlTextTransform(SizingTrim(B.MetaText).toString(), B.TextTransform);
      const double n = double(std::max<qsizetype>(t.size(), 4));
      const double cw = (B.Bold && B.TextTransform == THtmlTextTransformKind::mttUppercase) ? std::max(ls + f * 0.62, 5.0)
                                                                                             : std::max(ls + f * 0.48, 5.0);
      // Style bits for the text measure: 1 for bold and 2 for italic.
      const uint8_t styles = uint8_t((B.Bold ? 1 : 0) | (B.Italic ? 2 : 0));
      const double m = MeasureHtmlTextWidth(nullptr, t, styles, float(f), B.FontFamily, B.LetterSpacing);
      // Takes the larger of the character estimate and the measured width plus a fifth, with 2 px
      // to spare, so a label is less likely to wrap inside its own button.
      w = SizingChrome(B) + std::max(n * cw, m * 1.2) + 2.0;
    }
    break;
  case THtmlLayoutBlockKind::mlbContainer: {
    double v = 80;
    const int64_t len = SizingTrimmedLength(B.NestedHtml);
    // 400 characters of markup give 200 + 96 = 296 px. From 484 characters on the root term stays
    // at 220, so the wish ends at 316 px however long the markup is.
    if (len > 0)
      v = std::min(std::sqrt(double(std::max<int64_t>(len, 1))) * 10.0, 220.0) + 96.0;
    w = std::min(std::max(v, 72.0), x);
    break;
  }
  default: {
    const double c = std::max(ls + f * 0.48, 4.0);
    w = SizingChrome(B) + std::max(double(B.TextIndent), 0.0) + double(std::max<int64_t>(EstimateBlockTextLength(B), 1)) * c;
    for (const THtmlLayoutRun &r : B.Runs)
      if (r.Kind == THtmlLayoutRunKind::mlrFormControl)
        w += std::max(SizingFormControlRunWidth(r) - 4.0 * c, 0.0);
    break;
  }
  }
  return float(SizingClamp(w, 12.0, std::max(x, 12.0)));
}

// Never below the min-content estimate, which ResolveIntrinsicInlineSize relies on when it uses
// this as the upper bound of fit-content.
float EstimateBlockFitWidth(const THtmlLayoutBlock &B, float AAvailable)
{
  return std::max(EstimateBlockMinContentWidth(B, AAvailable), EstimateBlockMaxContentWidth(B, std::max(AAvailable, 32.0f)));
}

// A percentage limit goes before a pixel limit, and with neither the available width is the limit.
// Each result is at least 12: 50 percent of 600 gives 300.
float ResolveFitContentLimit(const THtmlIntrinsicSizeSpec &ASpec, float AAvailable)
{
  if (ASpec.HasPercentLimit && ASpec.LimitPercent > 0)
    return float(std::max(double(AAvailable) * double(ASpec.LimitPercent) * 0.01, 12.0));
  if (ASpec.LimitPx > 0)
    return std::max(ASpec.LimitPx, 12.0f);
  return std::max(AAvailable, 12.0f);
}

// Fit-content takes the limit but stays between the min-content and the fit width. With a minimum
// of 80 and a fit width of 420, a limit of 300 gives 300 and a limit of 50 gives 80. An unset kind
// gives 0, so callers check IsIntrinsicSizeSet first.
float ResolveIntrinsicInlineSize(const THtmlLayoutBlock &B, const THtmlIntrinsicSizeSpec &ASpec, float AAvailable)
{
  switch (ASpec.Kind) {
  case THtmlIntrinsicSizeKind::misMinContent:
    return EstimateBlockMinContentWidth(B, AAvailable);
  case THtmlIntrinsicSizeKind::misMaxContent:
    return EstimateBlockFitWidth(B, AAvailable);
  case THtmlIntrinsicSizeKind::misFitContent:
    return std::min(std::max(ResolveFitContentLimit(ASpec, AAvailable), EstimateBlockMinContentWidth(B, AAvailable)),
                    EstimateBlockFitWidth(B, AAvailable));
  default:
    return 0;
  }
}

// Every intrinsic keyword resolves to the content height in the block direction, so the kind and
// the available size play no part.
float ResolveIntrinsicBlockSize(const THtmlIntrinsicSizeSpec &, float, float AContentHeight)
{
  return std::max(AContentHeight, 1.0f);
}

// The first width stated wins, in the order pixels, percent, intrinsic keyword; then an inline or
// shrinking block takes its max-content estimate and any other block the full width. Percentages
// refer to the available width, which is taken as at least 32.
float ResolveBlockInlineSize(const THtmlLayoutBlock &B, bool AShrinkToFit, float AAvailable)
{
  const double c = std::max(double(AAvailable), 32.0);
  const float cf = float(c);
  double w;
  if (B.WidthPx > 0)
    w = B.WidthPx;
  else if (B.WidthPercent > 0)
    w = c * double(B.WidthPercent) * 0.01;
  else if (IsIntrinsicSizeSet(B.WidthIntrinsicSize))
    w = ResolveIntrinsicInlineSize(B, B.WidthIntrinsicSize, cf);
  else if (AShrinkToFit || B.IsInlineBlock)
    w = EstimateBlockMaxContentWidth(B, cf);
  else
    w = c;
  // The largest of the stated minimums counts, and it can only widen the block.
  double m = 0;
  if (IsIntrinsicSizeSet(B.MinWidthIntrinsicSize))
    m = std::max(m, std::max(double(ResolveIntrinsicInlineSize(B, B.MinWidthIntrinsicSize, cf)), 0.0));
  if (B.MinWidthPx > 0)
    m = std::max(m, double(B.MinWidthPx));
  if (B.MinWidthPercent > 0)
    m = std::max(m, c * double(B.MinWidthPercent) * 0.01);
  if (m > 0)
    w = std::max(m, w);
  // The ceiling starts at the wider of the width and the available space, so a block of 700 px in
  // a space of 600 keeps its 700. Only a stated maximum cuts it: a maximum of 100 percent brings
  // it down to 600.
  double M = std::max(w, c);
  if (IsIntrinsicSizeSet(B.MaxWidthIntrinsicSize))
    M = std::min(M, double(ResolveIntrinsicInlineSize(B, B.MaxWidthIntrinsicSize, cf)));
  if (B.MaxWidthPx > 0)
    M = std::min(M, double(B.MaxWidthPx));
  if (B.MaxWidthPercent > 0)
    M = std::min(M, c * double(B.MaxWidthPercent) * 0.01);
  return float(SizingClamp(w, 12.0, std::max(M, 12.0)));
}

// The baseline is put at 80 percent of the first line's height, so a 20 px line gives 16, and
// never below the block's bottom edge. Images and rules stand on the baseline with their bottom.
float EstimateFirstBaseline(const THtmlLayoutBlock &B, float AHeight)
{
  if (B.Kind == THtmlLayoutBlockKind::mlbImage || B.Kind == THtmlLayoutBlockKind::mlbRule)
    return AHeight;
  return float(std::min(LayoutBlockLineHeight(B) * 0.8, double(AHeight)));
}

// Finds the content height for the kind of block, applies the height constraints to it, and adds
// the block's vertical padding and borders last. AWork may be null; a flex or grid container is
// then estimated like any other container.
float MeasureBlockHeight(THtmlKernelWork *AWork, int32_t AIndex, const THtmlLayoutBlock &B, float AInlineSize)
{
  const double lh = LayoutBlockLineHeight(B);
  // The content width after padding and borders. The floor of 8 keeps the divisions and the line
  // estimate meaningful in very narrow blocks.
  const double a = std::max(double(AInlineSize) - SizingChrome(B), 8.0);
  double t = 0;
  switch (B.Kind) {
  case THtmlLayoutBlockKind::mlbTableRow:
    // A row is as high as its highest cell: the cell's content (its lines, or its image) plus
    // the cell's own padding and borders. A fixed floor of one and a half lines made every row
    // of a mail grid too high, and the error added up down the page.
    // Each cell's lines are counted at the cell's own width (its columns), in its own font
    // size and line height.
    if (B.CellItems.isEmpty()) {
      t = std::max(24.0, lh * 1.5);
      break;
    }
    {
      // The columns' widths from the row's hints alone, the rest shared evenly: the full column
      // solve measures every cell's markup and is far too slow to repeat for every height asked.
      const int32_t columns = ClampHtmlTableSpan(std::max<int32_t>(
          B.TableColumnCount, int32_t(std::max(B.TableColumnHints.size(), B.TableColumnPercentHints.size()))));
      // A width of -1 marks a column without a usable hint, which a hint of real width can't be
      // confused with.
      std::vector<double> widths(size_t(columns), -1.0);
      double fixed = 0;
      int32_t open = 0;
      for (int32_t j = 0; j < columns; ++j) {
        // A pixel hint goes before a percentage, and either is held to the row's width. With 600
        // px and one hint of 200 among 3 columns, the other two share 400 and get 200 each. Values
        // that are not finite are passed over.
        const double px = j < B.TableColumnHints.size() ? double(B.TableColumnHints[j]) : 0.0;
        const double pc = j < B.TableColumnPercentHints.size() ? double(B.TableColumnPercentHints[j]) : 0.0;
        if (std::isfinite(px) && px > 0)
          widths[size_t(j)] = std::min(px, a);
        else if (std::isfinite(pc) && pc > 0)
          widths[size_t(j)] = a * std::min(pc, 100.0) / 100.0;
        if (widths[size_t(j)] >= 0)
          fixed += widths[size_t(j)];
        else
          ++open;
      }
      for (double &w : widths)
        if (w < 0)
          w = std::max(a - fixed, 0.0) / double(std::max(open, 1));
      for (const THtmlLayoutCell &c : B.CellItems) {
        // Continuation entries are skipped, so a spanning cell is measured once, at its full
        // width.
        if (c.IsSpanContinuation)
          continue;
        double cw = a;
        if (columns > 0) {
          cw = 0;
          // Column and span are both held inside the widths array, so a cell whose index or span
          // runs past the last column reads nothing beyond it.
          const int32_t first = std::clamp(c.ColumnIndex, 0, columns - 1);
          for (int32_t j = first; j < first + ClampHtmlTableSpan(c.ColSpan) && j < columns; ++j)
            cw += widths[size_t(j)];
        }
        const double chromeX = std::max(double(c.PaddingLeft), 0.0) + std::max(double(c.PaddingRight), 0.0) +
                               2.0 * std::max(double(c.BorderWidth), 0.0);
        const double inner = std::max(cw - chromeX, 8.0);
        const double fs = c.FontSize > 0 ? double(c.FontSize) : double(B.FontSize);
        // The cell's line height comes first, then the row's, and last the normal one for the
        // cell's own font.
        const double clh = c.LineHeight > 0 ? double(c.LineHeight) : B.LineHeight > 0 ? lh : NormalLineHeight(fs);
        double content = 0;
        // Mail sets its images as blocks (or in cells of font size 0): the image alone; an
        // inline one stands on the baseline, some 4 px above the cell's bottom.
        if (c.ImageHeight > 0)
          content = double(c.ImageHeight);
        // Stays 0 when the cell has runs, because the line boxes below already give their height
        // and the character estimate would only compete with it.
        const int64_t e = c.Runs.isEmpty() ? SizingCellLineCharacters(c) : 0;
        if (!c.Runs.isEmpty()) {
          // Runs carry their own font sizes (a heading and its paragraph in one cell): the line-box
          // estimator lays them out as one paragraph of the cell.
          THtmlLayoutBlock lines;
          lines.Kind = THtmlLayoutBlockKind::mlbParagraph;
          lines.FontSize = float(fs);
          lines.LineHeight = c.LineHeight;
          lines.LetterSpacing = c.LetterSpacing;
          lines.Runs = c.Runs;
          THtmlFloatArray lineWidths, lineHeights;
          EstimateBlockLineBoxes(lines, lineWidths, lineHeights, float(inner));
          double sum = 0;
          for (float h : lineHeights)
            sum += double(h);
          content = std::max(content, sum);
        }
        if (e > 0) {
          // A character is taken as 0.55 of the font size. In 200 px at 16 px a line holds about
          // 22.7, so 60 characters make 3 lines, and with a line height of 20 the content is 60 px
          // high.
          const double perLine = std::max(inner / std::max(fs * 0.55, 4.0), 8.0);
          const double n = std::max(std::ceil(double(e) / perLine), 1.0);
          content = std::max(content, n * clh);
        }
        // The inline box a cell draws around its content (a button's link) adds its own padding.
        if (c.HasInlineChrome && content > 0)
          content += std::max(double(c.InlineChromePaddingTop), 0.0) + std::max(double(c.InlineChromePaddingBottom), 0.0);
        const double chrome = std::max(double(c.PaddingTop), 0.0) + std::max(double(c.PaddingBottom), 0.0) +
                              2.0 * std::max(double(c.BorderWidth), 0.0);
        // A cell's height is its border box's: the cell builder adds the paddings and borders to a
        // stated content height (a hero cell of 220 px with 40 px padding stands 300 px high).
        t = std::max(t, std::max(content + chrome, double(c.HeightPx)));
      }
    }
    break;
  case THtmlLayoutBlockKind::mlbImage: {
    const double ratio = SizingAspectRatio(B);
    // A stated height wins, then the height that follows from the content width and the ratio: 400
    // px wide at a ratio of 2 gives 200. Without either, a placeholder height of at least 48 is
    // used.
    if (B.MetaHeight > 0)
      t = B.MetaHeight;
    else if (ratio > 0)
      t = std::max(a / ratio, lh * 1.6);
    else
      t = std::max(lh * 1.6, 48.0);
    break;
  }
  case THtmlLayoutBlockKind::mlbRule:
    t = std::max(double(B.BorderWidth), 1.0);
    break;
  case THtmlLayoutBlockKind::mlbButton: {
    const bool control = B.FormControlKind != THtmlViewerFormControlKind::hfckNone;
    // The sources go from the most explicit to the least: a control's own height, the meta height,
    // the line height, one line when padding will be added below, and finally a default of at
    // least 32.
    if (control && B.HeightPx > 0)
      t = B.HeightPx;
    else if (B.MetaHeight > 0)
      t = B.MetaHeight;
    else if (B.LineHeight > 0)
      t = B.LineHeight;
    else if (B.PaddingTop > 0 || B.PaddingBottom > 0)
      t = lh;
    else
      t = std::max(lh * 1.8, 32.0);
    // A label without line height or vertical padding gets room for 1.4 lines, even where the meta
    // height says less: with a line of 20 px, a meta height of 10 becomes 28.
    if (!control && !SizingTrim(B.MetaText).isEmpty() && B.LineHeight <= 0 && B.PaddingTop <= 0 && B.PaddingBottom <= 0)
      t = std::max(t, lh * 1.4);
    break;
  }
  case THtmlLayoutBlockKind::mlbContainer: {
    // Children are laid out only for a flex or grid container known to the work, and only below
    // the depth limit. Deeper containers use the simple estimates instead, which ends the
    // recursion.
    const bool measured = AWork && AWork->HasChildren(AIndex) && (B.IsFlexContainer || B.IsGridContainer) &&
                          AWork->ContainerDepth < KHtmlKernelMaxContainerDepth;
    if (measured) {
      // Placing an item may measure a nested container and come back here, so the counter must be
      // lowered again after the loop. An early return in between would leave it too high for the
      // rest of the layout.
      ++AWork->ContainerDepth;
      const TRectF r{0, 0, float(a), 0};
      double bottom = 0;
      for (int32_t child : AWork->Children[size_t(AIndex)]) {
        float y = 0, x = 0, h = 0, w = 0;
        if (B.IsFlexContainer) {
          TRectF line;
          int32_t lineNo = 0;
          LayoutFlexItem(*AWork, AIndex, child, r, line, lineNo, y, x, h, w);
        } else {
          LayoutGridItem(*AWork, AIndex, child, r, y, x, h, w);
        }
        // The lowest bottom edge counts and not the sum of the heights, since items may stand side
        // by side.
        bottom = std::max(bottom, double(y) + double(h));
      }
      --AWork->ContainerDepth;
      t = std::max(bottom, 24.0);
    } else if (B.HeightPx > 0) {
      t = B.HeightPx;
    } else if (!SizingTrim(B.NestedHtml).isEmpty()) {
      t = 0;
    } else {
      t = std::max(24.0, lh * 2.0);
    }
    const double ratio = SizingAspectRatio(B);
    if (ratio > 0)
      t = std::max(t, a / ratio);
    break;
  }
  default: {
    // Text blocks are as high as their estimated line boxes together, and at least one line high
    // even when empty.
    THtmlFloatArray widths, heights;
    EstimateBlockLineBoxes(B, widths, heights, float(a));
    double sum = 0;
    for (float h : heights)
      sum += double(h);
    t = std::max(sum, lh);
    break;
  }
  }
  if (IsIntrinsicSizeSet(B.HeightIntrinsicSize))
    t = ResolveIntrinsicBlockSize(B.HeightIntrinsicSize, float(t), float(t));
  // The stated height acts as a floor for the content: 80 px of text in a block of 50 stays 80,
  // and a single line of 20 is raised to 50.
  if (B.HeightPx > 0)
    t = std::max(t, double(B.HeightPx));
  if (IsIntrinsicSizeSet(B.MinHeightIntrinsicSize))
    t = std::max(t, double(ResolveIntrinsicBlockSize(B.MinHeightIntrinsicSize, float(t), float(t))));
  if (B.MinHeightPx > 0)
    t = std::max(t, double(B.MinHeightPx));
  if (IsIntrinsicSizeSet(B.MaxHeightIntrinsicSize))
    t = std::min(t, double(ResolveIntrinsicBlockSize(B.MaxHeightIntrinsicSize, float(t), float(t))));
  if (B.HasMaxHeightPx && B.MaxHeightPx > 0)
    t = std::min(t, double(B.MaxHeightPx));
  const double bw = B.BorderWidth;
  // Padding and borders come on top of the constrained content, so a height of 100 with 10 px
  // padding above and below and a 1 px border gives 122. The result is at least 1 px, and negative
  // padding counts as 0.
  const double result = std::max(std::max(bw * 2.0, 1.0), t + std::max(double(B.PaddingTop), 0.0) +
                                                              std::max(double(B.PaddingBottom), 0.0) + 2.0 * std::max(bw, 0.0));
  return float(result);
}

} // namespace kivHtml
