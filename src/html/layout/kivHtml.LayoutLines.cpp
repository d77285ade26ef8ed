/*
 * Breaks a text-bearing block into estimated lines and hangs line-box fragments for them under the
 * block's fragment. EstimateBlockLineBoxes looks in a per-thread memo first and, on a miss, lets
 * EstimateBlockLineBoxesOnce walk the runs, feeding their content to a TLinesState that decides
 * where a line ends. The width and height arrays run in parallel: entry i of both describes line
 * i. AddBlockLineFragments stacks the lines from the top of the fragment's content box;
 * AddMissingLineFragments does so for blocks still without lines, and needs the block-to-fragment
 * map filled first.
 */
#include "html/layout/kivHtml.LayoutLines.h"

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/text/kivHtml.TextMeasure.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <cmath>

namespace kivHtml {

namespace {

// The no-break space (0xA0) is in the list and so ends a word like a plain space. Above 0xFF the
// Unicode category decides; the zero-width space is no separator there and stays inside its word.
bool LinesIsWhite(char16_t c)
{
  if (c == u'\t' || c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == u' ' || c == 0x85 || c == 0xA0)
    return true;
  if (c <= 0xFF)
    return false;
  const QChar::Category cat = QChar(c).category();
  return cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph || cat == QChar::Separator_Space;
}

// The open line plus the finished ones. Width is committed content, while Space is a collapsed
// space still waiting for something to follow it, so a line that ends there leaves it out. Block,
// Widths and Heights are borrowed and must be set before the first call.
struct TLinesState {
  const THtmlLayoutBlock *Block = nullptr;
  THtmlFloatArray *Widths = nullptr;
  THtmlFloatArray *Heights = nullptr;
  double W = 0;
  double Indent = 0;
  double Width = 0;
  double Height = 0;
  double Space = 0;
  bool Content = false;

  // Closes the open line and resets the state. A forced end records a line even when it is empty,
  // which is how blank lines survive. An unbreakable word wider than the line is recorded as W
  // wide.
  void EndLine(bool AForced)
  {
    if (AForced || Content || Widths->isEmpty()) {
      Widths->append(float(std::min(std::max(Width, 1.0), W)));
      Heights->append(float(std::max(Height, 1.0)));
    }
    Indent = 0;
    Width = 0;
    Height = std::max(double(Block->LineHeight), 1.0);
    Space = 0;
    Content = false;
  }

  // Puts one item on the line, ending the line first if the item may move and does not fit. With W
  // 100, Width 80 and Space 4, an item of 20 needs 104 and moves down, while one of 16 needs
  // exactly 100 and stays.
  void Add(double AHeight, double AWidth, bool ABreakable, bool ARunNoWrap)
  {
    // An indent counts as content, so a first word too wide for the rest of the indented line
    // moves down and leaves a line of the indent's width.
    if (!Content) {
      Width = Indent;
      Content = Indent > 0.01;
    }
    // Without the Content test, an item wider than W would end an empty line first. EndLine also
    // clears Space, which drops the space at the break.
    if (ABreakable && !Block->NoWrapText && !ARunNoWrap && Content && W < Width + Space + AWidth)
      EndLine(false);
    if (Space > 0) {
      Width += Space;
      Content = true;
    }
    Space = 0;
    Width += AWidth;
    Height = std::max(AHeight, Height);
    Content = true;
  }
};

// The width of a word: measured by the installed text measurer (the viewer installs the real
// one), else AChars characters of the estimate's width each.
double LinesWordWidth(const QString &AText, qsizetype AFrom, qsizetype AChars, const THtmlLayoutRun &R,
                      const THtmlLayoutBlock &B, double AFontSize, double ALetterSpacing, double AChar, bool AMeasured)
{
  if (!AMeasured)
    return std::max(double(AChars) * AChar, 1.0);
  // Mail repeats its words, and a block's lines are estimated again for every width the kernel
  // asks: the widths are remembered per thread (bounded, forgotten when full).
  thread_local THtmlTextWidthMemo memo(20000);
  const uint8_t styles = uint8_t((R.Bold ? 1 : 0) | (R.Italic ? 2 : 0));
  const QString &family = R.FontFamily.isEmpty() ? B.FontFamily : R.FontFamily;
  const double w = memo.Measure(QStringView(AText).mid(AFrom, AChars), styles, float(AFontSize), family,
                                float(std::max(ALetterSpacing, 0.0)));
  return std::isfinite(w) && w > 0 ? w : std::max(double(AChars) * AChar, 1.0);
}

void EstimateBlockLineBoxesOnce(const THtmlLayoutBlock &B, THtmlFloatArray &AWidths, THtmlFloatArray &AHeights,
                                float AAvailable, bool AMeasured);

// Comparing bits lets a NaN match itself, which == would not, and keeps 0 and -0 apart.
bool LinesSameBits(float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); }

// The kernel estimates a block's lines when it measures the block's height and again when it adds
// its line fragments, mostly at the same width: the thread's last estimates are remembered, found
// by the block's runs (held, so an equal address means equal runs), every other field the
// estimate reads and the width, compared exactly. Blocks without runs are estimated each time.
class TLinesMemo {
public:
  bool Find(const THtmlLayoutBlock &B, float AAvailable, bool AMeasured, THtmlFloatArray &AWidths,
            THtmlFloatArray &AHeights) const
  {
    const TEntry &e = FEntries[Slot(B, AAvailable)];
    if (!e.Used || !e.Same(B, AAvailable, AMeasured))
      return false;
    AWidths = e.Widths;
    AHeights = e.Heights;
    return true;
  }
  // Overwrites whatever the slot held. A further block field read by the estimate must be added
  // here, in TEntry and in Same, or blocks differing in that field alone would share lines.
  void Store(const THtmlLayoutBlock &B, float AAvailable, bool AMeasured, const THtmlFloatArray &AWidths,
             const THtmlFloatArray &AHeights)
  {
    TEntry &e = FEntries[Slot(B, AAvailable)];
    e.Used = true;
    e.Runs = B.Runs;
    e.FontFamily = B.FontFamily;
    e.Available = AAvailable;
    e.LineHeight = B.LineHeight;
    e.FontSize = B.FontSize;
    e.LetterSpacing = B.LetterSpacing;
    e.TextIndent = B.TextIndent;
    e.NoWrapText = B.NoWrapText;
    e.PreserveWhitespace = B.PreserveWhitespace;
    e.PreserveLineBreaks = B.PreserveLineBreaks;
    e.WordBreakKind = B.WordBreakKind;
    e.OverflowWrapKind = B.OverflowWrapKind;
    e.Measured = AMeasured;
    e.Widths = AWidths;
    e.Heights = AHeights;
  }

private:
  struct TEntry {
    bool Used = false;
    THtmlLayoutRuns Runs; // held
    QString FontFamily;
    float Available = 0, LineHeight = 0, FontSize = 0, LetterSpacing = 0, TextIndent = 0;
    bool NoWrapText = false, PreserveWhitespace = false, PreserveLineBreaks = false, Measured = false;
    THtmlWordBreakKind WordBreakKind = THtmlWordBreakKind();
    THtmlOverflowWrapKind OverflowWrapKind = THtmlOverflowWrapKind();
    THtmlFloatArray Widths, Heights;

    // Measured is compared so that lines guessed before a measurer was installed are not reused
    // after it.
    bool Same(const THtmlLayoutBlock &B, float AAvailable, bool AMeasured) const
    {
      return Runs.constData() == B.Runs.constData() && Runs.size() == B.Runs.size() && Measured == AMeasured &&
             LinesSameBits(Available, AAvailable) && LinesSameBits(LineHeight, B.LineHeight) &&
             LinesSameBits(FontSize, B.FontSize) && LinesSameBits(LetterSpacing, B.LetterSpacing) &&
             LinesSameBits(TextIndent, B.TextIndent) && NoWrapText == B.NoWrapText &&
             PreserveWhitespace == B.PreserveWhitespace && PreserveLineBreaks == B.PreserveLineBreaks &&
             WordBreakKind == B.WordBreakKind && OverflowWrapKind == B.OverflowWrapKind && FontFamily == B.FontFamily;
    }
  };
  static constexpr size_t KSlots = 256;
  // Hashes just the runs' address and the width; Same tells apart entries that share a slot. The
  // mask needs KSlots to be a power of two.
  static size_t Slot(const THtmlLayoutBlock &B, float AAvailable)
  {
    const size_t h = qHashMulti(size_t(0), quintptr(B.Runs.constData()), std::bit_cast<uint32_t>(AAvailable));
    return h & (KSlots - 1);
  }
  TEntry FEntries[KSlots];
};

} // namespace

void EstimateBlockLineBoxes(const THtmlLayoutBlock &B, THtmlFloatArray &AWidths, THtmlFloatArray &AHeights, float AAvailable)
{
  AWidths.clear();
  AHeights.clear();
  if (!IsTextBearingBlock(B))
    return;
  const bool measured = HtmlRawTextMeasurer() != nullptr;
  thread_local TLinesMemo memo;
  const bool remembered = !B.Runs.isEmpty();
  if (remembered && memo.Find(B, AAvailable, measured, AWidths, AHeights))
    return;
  EstimateBlockLineBoxesOnce(B, AWidths, AHeights, AAvailable, measured);
  if (remembered)
    memo.Store(B, AAvailable, measured, AWidths, AHeights);
}

namespace {

// Carries one TLinesState across the runs, so a line can mix runs and a space ending one run still
// separates it from the next. Expects both arrays empty on entry.
void EstimateBlockLineBoxesOnce(const THtmlLayoutBlock &B, THtmlFloatArray &AWidths, THtmlFloatArray &AHeights,
                                float AAvailable, bool AMeasured)
{
  TLinesState s;
  s.Block = &B;
  s.Widths = &AWidths;
  s.Heights = &AHeights;
  s.W = std::max(double(AAvailable), 12.0);
  THtmlLayoutRuns made;
  const THtmlLayoutRuns *runs = &B.Runs;
  // A block without runs gets one made from its plain text and its own styles. made is declared
  // outside this branch because runs still points to it in the loop.
  if (B.Runs.isEmpty()) {
    THtmlLayoutRun r;
    r.Kind = THtmlLayoutRunKind::mlrText;
    r.Text = CollectBlockPlainText(B);
    r.FontSize = B.FontSize;
    r.FontFamily = B.FontFamily;
    r.Bold = B.Bold;
    r.Italic = B.Italic;
    r.LineHeight = B.LineHeight;
    r.LetterSpacing = B.LetterSpacing;
    r.PreserveWhitespace = B.PreserveWhitespace;
    r.PreserveLineBreaks = B.PreserveLineBreaks;
    r.NoWrapText = B.NoWrapText;
    r.WordBreakKind = B.WordBreakKind;
    r.OverflowWrapKind = B.OverflowWrapKind;
    made.append(r);
    runs = &made;
  }
  s.Indent = std::max(double(B.TextIndent), 0.0);
  s.Height = std::max(LayoutBlockLineHeight(B), 1.0);
  const double W = s.W;
  const bool measured = AMeasured;
  for (const THtmlLayoutRun &r : *runs) {
    double h;
    if (r.LineHeight > 0)
      h = r.LineHeight;
    else if (B.LineHeight > 0)
      h = B.LineHeight;
    else
      h = NormalLineHeight(std::max(double(r.FontSize), double(B.FontSize)));
    const double f = r.FontSize > 0 ? double(r.FontSize) : double(B.FontSize);
    const double ls = std::fabs(r.LetterSpacing) < 0.01f ? double(B.LetterSpacing) : double(r.LetterSpacing);
    // A guessed character: a 16 px font without letter spacing gives 16 * 0.56 = 8.96, and half of
    // that, 4.48, for a space.
    const double c = std::max(f * 0.56 + std::max(ls, 0.0), 4.0);
    const double space = std::max(c * 0.5, 2.0);
    switch (r.Kind) {
    // The limits apply in this order and scale a known height along with the width. A 200 x 100
    // image at 50 percent of W 600 becomes 300 x 150; a maximum width of 240 px makes it 240 x
    // 120, and a maximum height of 60 then makes it 120 x 60.
    case THtmlLayoutRunKind::mlrImage: {
      double w = r.ImageWidth;
      double v = r.ImageHeight;
      if (w <= 0)
        w = std::max(h, 2.0 * c);
      if (r.ImageWidthPercent > 0) {
        const double target = W * double(r.ImageWidthPercent) / 100.0;
        if (v > 0 && w > 0)
          v *= target / w;
        w = target;
      }
      if (r.ImageMaxWidthPx > 0 && double(r.ImageMaxWidthPx) < w) {
        const double limit = r.ImageMaxWidthPx;
        if (v > 0 && w > 0)
          v *= limit / w;
        w = std::min(limit, w);
      }
      if (r.ImageMaxWidthPercent > 0) {
        const double limit = W * double(r.ImageMaxWidthPercent) / 100.0;
        if (w > limit) {
          if (v > 0)
            v *= limit / w;
          w = std::min(limit, w);
        }
      }
      if (r.ImageMaxHeightPx > 0 && double(r.ImageMaxHeightPx) < v) {
        const double limit = r.ImageMaxHeightPx;
        if (v > 0)
          w *= limit / v;
        v = limit;
      }
      s.Add(std::max(v, h), w, true, r.NoWrapText);
      break;
    }
    case THtmlLayoutRunKind::mlrFormControl: {
      const double w = std::max(std::max(double(r.FormControlMarginLeft), 0.0) + double(r.FormControlWidth) +
                                    std::max(double(r.FormControlMarginRight), 0.0),
                                1.0);
      const double L = std::max(double(B.LineHeight), h);
      // At least the line height plus an eighth of what the line exceeds the control by: with L 20
      // and a control 12 high without margins, max(12, 20 + 8 / 8) = 21.
      const double height = std::max(std::max(double(r.FormControlMarginTop), 0.0) + double(r.FormControlHeight) +
                                         std::max(double(r.FormControlMarginBottom), 0.0),
                                     L + std::max((L - double(r.FormControlHeight)) / 8.0, 0.0));
      s.Add(height, w, true, r.NoWrapText);
      break;
    }
    case THtmlLayoutRunKind::mlrText: {
      if (r.Text.isEmpty())
        break;
      const bool whiteContent = B.PreserveWhitespace || r.PreserveWhitespace;
      const bool breakLines = B.PreserveLineBreaks || r.PreserveLineBreaks;
      const bool breakAll = r.WordBreakKind == THtmlWordBreakKind::mwbBreakAll ||
                            B.WordBreakKind == THtmlWordBreakKind::mwbBreakAll;
      // Overflow wrapping breaks only a word that does not fit a line of its own.
      const bool overflowWrap = r.OverflowWrapKind == THtmlOverflowWrapKind::mowAnywhere ||
                                r.OverflowWrapKind == THtmlOverflowWrapKind::mowBreakWord ||
                                B.OverflowWrapKind == THtmlOverflowWrapKind::mowAnywhere ||
                                B.OverflowWrapKind == THtmlOverflowWrapKind::mowBreakWord;
      const QString &t = r.Text;
      qsizetype i = 0;
      while (i < t.size()) {
        const char16_t ch = t[i].unicode();
        // Skipping the carriage return lets CR LF count as one break.
        if (ch == u'\r') {
          ++i;
        } else if (ch == u'\n' && breakLines) {
          // Forced, so two line feeds in a row leave a blank line between the texts around them.
          s.EndLine(true);
          ++i;
        } else if (LinesIsWhite(ch)) {
          if (whiteContent)
            s.Add(h, space, true, r.NoWrapText);
          else
            s.Space = std::max(space, s.Space);
          ++i;
        } else if (breakAll) {
          s.Add(h, c, true, r.NoWrapText);
          ++i;
        } else {
          qsizetype j = i;
          while (j < t.size() && !LinesIsWhite(t[j].unicode()))
            ++j;
          const double w = LinesWordWidth(t, i, j - i, r, B, f, ls, c, measured);
          // The indent narrows this test on the first line alone, as EndLine zeroes it. A word of
          // 30 characters measured at 240 with W 100 gets 8 per character; 12 fit (96), a 13th
          // would need 104, so from an empty line it fills lines of 12, 12 and 6.
          if (overflowWrap && w > W - s.Indent) {
            // Too long for any line: its characters fill the lines, each an even share of it.
            const double each = w / double(std::max<qsizetype>(j - i, 1));
            for (qsizetype k = i; k < j; ++k)
              s.Add(h, each, true, r.NoWrapText);
          } else {
            s.Add(h, w, true, r.NoWrapText);
          }
          i = j;
        }
      }
      break;
    }
    }
  }
  // After a trailing line break the open line is empty and others exist, so no extra one is added;
  // a block whose runs gave nothing still gets its one line.
  if (s.Content || AWidths.isEmpty())
    s.EndLine(true);
}

} // namespace

// Adds nothing for a bad index, a block without text, an empty content box or a fragment that
// already has line boxes, so repeated calls do not double the lines.
void AddBlockLineFragments(THtmlKernelWork &AWork, int32_t AIndex, int32_t AFragment)
{
  THtmlLayoutKernel &k = *AWork.Kernel;
  if (AFragment < 0 || AFragment >= k.Fragments.size() || !AWork.ValidBlock(AIndex))
    return;
  if (HasChildFragmentOfKind(k, AFragment, THtmlNgFragmentKind::mnfLineBox))
    return;
  const THtmlLayoutBlock &B = AWork.Blocks[AIndex];
  if (!IsTextBearingBlock(B))
    return;
  // Copied, not referenced, because the loop below adds to the kernel's fragments and could move
  // them.
  const TRectF box = k.Fragments[AFragment].ContentBox;
  if (!(box.Width() > 0 && box.Height() > 0))
    return;
  THtmlFloatArray widths, heights;
  EstimateBlockLineBoxes(B, widths, heights, box.Width());
  const int32_t space = k.Fragments[AFragment].ConstraintSpaceIndex;
  double y = box.Top;
  // y advances by the full line height while the rectangle is cut at the bottom of the box: with
  // Top 10, Bottom 45 and two lines of 20, the second spans 30 to 45.
  for (qsizetype i = 0; i < widths.size(); ++i) {
    const double w = std::min(std::max(double(widths[i]), 1.0), double(box.Width()));
    const TRectF r{box.Left, float(y), float(double(box.Left) + w), float(std::min(y + double(heights[i]), double(box.Bottom)))};
    AddKernelFragment(AWork, AFragment, space, false, r.Height(), r.Width(), r, THtmlNgFragmentKind::mnfLineBox,
                      B.FormattingContextPath, B.SourceNodePath + QStringLiteral("/line[") + QString::number(i) + u']', -1);
    y += double(heights[i]);
  }
}

void AddMissingLineFragments(THtmlKernelWork &AWork)
{
  const THtmlLayoutKernel &k = *AWork.Kernel;
  for (int32_t g = 0; g < AWork.Blocks.size(); ++g) {
    if (!IsTextBearingBlock(AWork.Blocks[g]))
      continue;
    // The map may be shorter than the block list; a block beyond its end is skipped.
    const int32_t f = g < k.BlockToFragmentIndexes.size() ? k.BlockToFragmentIndexes[g] : -1;
    if (f >= 0 && f < k.Fragments.size())
      AddBlockLineFragments(AWork, g, f);
  }
}

} // namespace kivHtml
