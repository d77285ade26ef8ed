// libFuzzer target of the table model, the intrinsic cell widths, the column constraints and the
// column width distribution. The input decodes to row blocks (column counts, cells with column
// indexes, spans, continuation flags, widths, paddings, texts, images and runs, grid slots, hints,
// section kinds) and to the answers of the viewer's intrinsic context (widths, image sizes,
// nested metrics, structured HTML, compact flags, with NaN and infinities among them). Checks:
// the model's slot invariants, one finite constraint of at least 0 per column, and one finite
// width of at least 0 per column at the fuzzed available width in both layouts.
//
// The same cells, given more box fields from the input (paddings and percent paddings, heights,
// line heights, inline chrome insets, borders, alignment, markup), then go through the cell
// flow: the height in both modes, the prepared cell content and the inline chrome rectangle,
// with flow and chrome contexts that also answer from the input. Checks: heights finite and at
// least 0, every rectangle ordered (Left <= Right, Top <= Bottom, no NaN).
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>

#include "html/scene/kivHtml.CellChrome.h"
#include "html/scene/kivHtml.CellContentLayout.h"
#include "html/scene/kivHtml.CellFlow.h"
#include "html/text/kivHtml.TableConstraints.h"
#include "html/text/kivHtml.TableIntrinsicWidths.h"
#include "html/text/kivHtml.TableModel.h"
#include "html/text/kivHtml.TableSolver.h"

using namespace kivHtml;

namespace {

// The abort makes libFuzzer stop and report the input as a crash, so a broken rule is kept as a
// reproducible input just like a memory error.
void FuzzTableFail(int ALine)
{
  std::fprintf(stderr, "fuzz_html_table: check in line %d failed\n", ALine);
  std::abort();
}
// An expression with void in both branches, so it can stand as the only statement of an if or for.
// The line number is taken where the macro is used, which is what makes the failure message name
// the right check.
#define FuzzTableCheck(ok) ((ok) ? (void)0 : FuzzTableFail(__LINE__))

// A cursor over the bytes, which it does not own. The decoders and the three contexts share one
// instance by reference, so each read moves the position for all that follow. The order of reads
// is therefore the input format: moving or adding a read changes what saved inputs decode to.
struct TFuzzTableInput {
  const uint8_t *Data;
  size_t Size;
  // At the end it returns the default and leaves the cursor where it is. Decoding can thus go on
  // after the last byte, and loops whose count comes from here then get a count of zero.
  uint8_t Byte(uint8_t ADefault = 0)
  {
    if (Size == 0)
      return ADefault;
    --Size;
    return *Data++;
  }
  // Bytes below 0xF8 give small numbers from 0 to 11, e.g. 0xF7 = 247 gives 247 % 12 = 7. The top
  // eight byte values index the eight specials, 0xF8 giving -1 and 0xFF the largest int32. Of
  // these, 95 and 191 are the upper bounds FuzzTableCheckModel accepts for a start column and for
  // the column count.
  int32_t Int()
  {
    const uint8_t b = Byte();
    if (b >= 0xF8) {
      static const int32_t specials[] = {-1, -100, 95, 96, 191, 65534, 1 << 30, std::numeric_limits<int32_t>::max()};
      return specials[b - 0xF8];
    }
    return b % 12;
  }
  // The scale applies to ordinary bytes only: with the default of 4 the largest is 247 * 4 = 988,
  // with 0.25 it is 61.75. The specials come back unscaled, so NaN, the infinities and -1 can
  // reach every field or answer read through here.
  float Float(float AScale = 4)
  {
    const uint8_t b = Byte();
    static const float specials[] = {0.0f, -1.0f, 1e9f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     16.0f};
    if (b >= 0xF8)
      return specials[b - 0xF8];
    return float(b) * AScale;
  }
  // The alphabet is small so that random bytes often form pieces of markup, such as width="60%" or
  // a lone angle bracket. The first byte sets the length: with AMax 24, byte 30 asks for 30 % 25 =
  // 5 characters.
  QString Text(int AMax)
  {
    static const char16_t table[] = {u'a', u'b', u' ', u'\t', u'\n', u'<', u'>', u'=', u'"', u'%', u';', u'6', u'0',
                                     u'.', u'w', u'i', u'd', u't', u'h', u'p', u'x', 0x05D0, 0x00A0};
    const int n = Byte() % (AMax + 1);
    QString s;
    // Without the size test, a text cut off by the end of the input would be padded with the
    // table's first letter, since a used-up input reads as 0.
    for (int i = 0; i < n && Size > 0; ++i)
      s += QChar(table[Byte() % std::size(table)]);
    return s;
  }
};

// Answers come from the input bytes, in call order; when the input is used up, 0 and false.
class TFuzzTableContext : public IHtmlTableIntrinsicContext {
public:
  // Keeps a reference, so the input must outlive the context. Answers do not depend on the text or
  // cell asked about: the same question can get a different width the next time, and the caller
  // has to cope with that.
  explicit TFuzzTableContext(TFuzzTableInput &AIn) : FIn(AIn) {}
  void ResolveInlineImageDimensions(const QString &, float, float, float &AW, float &AH) override
  {
    AW = FIn.Float();
    AH = FIn.Float();
  }
  float MeasureLongestTokenWidth(const QString &, float, uint8_t, const QString &, float) override { return FIn.Float(); }
  float MeasureTextWidth(const QString &, float, uint8_t, const QString &, float) override { return FIn.Float(); }
  QString GetCellStructuredHtml(const THtmlLayoutCell &) override
  {
    // Byte 0 selects the first case, so a used-up input answers with a table of width 0, not with
    // an empty text. Otherwise the width attribute is a multiple of 8 up to 255 * 8 = 2040.
    switch (FIn.Byte() % 4) {
      case 0: return QStringLiteral("<table width=\"%1\">").arg(FIn.Byte() * 8);
      case 1: return FIn.Text(24);
      default: return QString();
    }
  }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override { return FIn.Byte() & 1; }
  // Handed back unchanged, as in the next method, so the markup that the width code goes on to
  // examine is exactly what GetCellStructuredHtml or the cell supplied.
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &, const QString &AHtml) override { return AHtml; }
  QString PrepareNestedHtmlWithEmbeddedStyles(const QString &AHtml) override { return AHtml; }
  void ExtractNestedHtmlIntrinsicWidths(const QString &, float &AMin, float &APref) override
  {
    AMin = FIn.Float();
    APref = FIn.Float();
  }
  bool HtmlHasComplexIntrinsicLayoutStructure(const QString &) override { return FIn.Byte() & 1; }
  void ExtractIntrinsicInlineHtmlMetrics(const QString &, QString &AText, float &AMin, float &APref) override
  {
    AText = FIn.Text(4);
    AMin = FIn.Float();
    APref = FIn.Float();
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return ACell.Text; }
  // One byte value in eight says yes, and 0 is among them, so a used-up input answers true here
  // and in IsCompactActionCell.
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &) override { return (FIn.Byte() % 8) == 0; }
  bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &, const QString &) override { return FIn.Byte() & 1; }
  bool IsCompactActionCell(const THtmlLayoutCell &) override { return (FIn.Byte() % 8) == 0; }

private:
  TFuzzTableInput &FIn;
};

THtmlLayoutCell FuzzTableCell(TFuzzTableInput &AIn, bool APresentation)
{
  THtmlLayoutCell c;
  // Each bit opens one group of fields; a closed group reads no bytes and leaves the cell's
  // defaults. Short inputs can so still describe several cells.
  const uint8_t flags = AIn.Byte();
  // Index and spans come in raw, possibly negative or huge. Bringing them into range is the job of
  // BuildHtmlTableModel, and FuzzTableCheckModel verifies the outcome.
  c.ColumnIndex = AIn.Int();
  c.ColSpan = AIn.Int();
  c.RowSpan = AIn.Int();
  c.IsSpanContinuation = flags & 1;
  c.TableIsPresentation = APresentation;
  c.NoWrapText = flags & 2;
  c.BoxSizingKind = (flags & 4) ? THtmlBoxSizingKind::mbxBorderBox : THtmlBoxSizingKind::mbxContentBox;
  c.Text = AIn.Text(12);
  c.FontSize = AIn.Float(0.25f);
  if (flags & 8) c.WidthPx = AIn.Float();
  if (flags & 16) c.WidthPercent = AIn.Float(0.5f);
  if (flags & 32) {
    c.MinWidthPx = AIn.Float();
    c.MinWidthPercent = AIn.Float(0.5f);
    c.MaxWidthPx = AIn.Float();
  }
  if (flags & 64) {
    c.ImageUrl = QStringLiteral("bild");
    c.ImageWidth = AIn.Float();
    c.ImageHeight = AIn.Float(0.25f);
    // Bytes divisible by 4 give 50 percent, 0 included, so an image cell at the end of the input
    // has a percent width.
    c.ImageWidthPercent = (AIn.Byte() & 3) == 0 ? 50.0f : 0.0f;
  }
  if (flags & 128) {
    c.PaddingLeft = AIn.Float(0.25f);
    c.PaddingRight = AIn.Float(0.25f);
    c.BorderWidth = AIn.Float(0.1f);
    for (int k = AIn.Byte() % 3; k > 0; --k) {
      THtmlLayoutRun r;
      const uint8_t kind = AIn.Byte() % 3;
      r.Kind = THtmlLayoutRunKind(kind);
      r.Text = AIn.Text(8);
      // Has to follow the text read, because it keeps the stated source length equal to the run's
      // real length.
      r.SourceTextLength = int32_t(r.Text.size());
      r.FontSize = AIn.Float(0.25f);
      r.ImageWidth = AIn.Float();
      r.ImageHeight = AIn.Float();
      r.ImageMaxHeightPx = AIn.Float(0.25f);
      r.FormControlWidth = AIn.Float();
      c.Runs.append(r);
    }
  }
  return c;
}

// The viewer's flow adapter answering from the input, in call order.
class TFuzzFlowContext : public IHtmlTableCellFlowContext {
public:
  explicit TFuzzFlowContext(TFuzzTableInput &AIn) : FIn(AIn) {}
  QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth) override
  {
    // The text from the input makes keys differ even for the same cell and width. Building a key
    // also uses up bytes, so one more or one fewer key request by the flow shifts all later
    // answers.
    return ACell.Text + u'|' + FIn.Text(3) + u'|' + QString::number(double(AWidth));
  }
  QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap) override
  {
    // A null bitmap has width 0, so its key ends in "|0".
    return MakeCellHeightKey(ACell, AWidth) + u'|' + QString::number(ABitmap.width());
  }
  bool TryGetMeasureCacheValue(const QString &, float &AValue) override
  {
    if ((FIn.Byte() % 8) != 7)  // a used-up input answers 0: no hit, no spacer, a real count
      return false;
    // A hit may return NaN, an infinity or -1: byte 7 makes a hit, and a following 0xFC yields
    // NaN. The flow may not pass such a value on, because FuzzFlowCell requires finite heights of
    // at least 0.
    AValue = FIn.Float();
    return true;
  }
  // Nothing is stored, as hits are invented from the input. The check covers heights the flow
  // caches on the way, which need not show up in its final result.
  void StoreMeasureCacheValue(const QString &, float AValue) override { FuzzTableCheck(std::isfinite(AValue) && AValue >= 0); }
  bool IsExplicitSpacerCell(const THtmlLayoutCell &) override { return (FIn.Byte() % 16) == 15; }
  QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) override
  {
    // A used-up input lands in the first case, the linked image, which reuses the cell's own URL
    // so that the same image can occur both as a cell field and in the markup. The table fragment
    // is left unclosed.
    switch (FIn.Byte() % 6) {
      case 0: return QStringLiteral("<a href=\"x\"><img src=\"%1\"></a>").arg(ACell.ImageUrl);
      case 1: return QStringLiteral("<table style=\"background-image:url(b);padding:%1px 2px %2px\"><tr><td height=\"%3\">")
                  .arg(FIn.Byte()).arg(FIn.Byte()).arg(FIn.Byte());
      case 2: return FIn.Text(24);
      default: return QString();
    }
  }
  bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override { return FIn.Byte() & 1; }
  int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) override
  {
    // One byte in four replaces the real count by an arbitrary one, which may be negative or the
    // largest int32.
    if ((FIn.Byte() % 4) == 3)
      return FIn.Int();
    // Capped one above the limit, so the caller can still tell "more than AStopAfter" from
    // "exactly AStopAfter": three markers with a limit of 1 give 2.
    return std::min(int(AHtml.count(AMarker, Qt::CaseInsensitive)), AStopAfter + 1);
  }
  float ResolveCellImageWidthHint(const THtmlLayoutCell &, float) override { return FIn.Float(); }
  float ResolveCellImageContentWidth(const THtmlLayoutCell &, float) override { return FIn.Float(); }
  float ComputeRenderedImageHeight(const QString &, const QImage &, float, float, float, bool) override
  {
    return FIn.Float();
  }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  // An empty run list is never called meaningful; for a filled one an even byte, and so a used-up
  // input, says yes.
  bool HasMeaningfulCellRuns(const THtmlLayoutRuns &ARuns) override { return !ARuns.isEmpty() && !(FIn.Byte() & 1); }
  float MeasureCellParagraphsHeight(const THtmlLayoutCell &, float) override { return FIn.Float(); }
  THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &, const QString &AText) override
  {
    THtmlLayoutRun r;
    r.Text = AText;
    return r;
  }
  QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &, const QString &AHtml) override { return AHtml; }
  float MeasureNestedHtmlLayoutHeight(const QString &, float) override { return FIn.Float(); }

private:
  TFuzzTableInput &FIn;
};

// Plain text and the whitespace test are answered from the cell itself, while the compact flags
// and the text width come from the shared input and can contradict the text.
class TFuzzChromeContext : public IHtmlTableCellChromeContext {
public:
  explicit TFuzzChromeContext(TFuzzTableInput &AIn) : FIn(AIn) {}
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return ACell.Text; }
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override { return !AText.trimmed().isEmpty(); }
  bool IsCompactActionCell(const THtmlLayoutCell &) override { return FIn.Byte() & 1; }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &) override { return FIn.Byte() & 1; }
  float MeasureTextWidth(const QString &, float, TFontStyles, const QString &, float) override { return FIn.Float(); }

private:
  TFuzzTableInput &FIn;
};

// The box fields the flow reads beyond those of the table solving.
void FuzzFlowCellBox(TFuzzTableInput &AIn, THtmlLayoutCell &ACell)
{
  const uint8_t flags = AIn.Byte();
  ACell.PaddingTop = AIn.Float(0.25f);
  ACell.PaddingBottom = AIn.Float(0.25f);
  if (flags & 1) {
    ACell.PaddingLeftPercent = AIn.Float(0.1f);
    ACell.PaddingTopPercent = AIn.Float(0.1f);
    ACell.PaddingBottomPercent = AIn.Float(0.1f);
  }
  if (flags & 2) {
    ACell.HeightPx = AIn.Float();
    ACell.MinHeightPx = AIn.Float();
    ACell.LineHeight = AIn.Float(0.25f);
  }
  if (flags & 4) {
    ACell.HasInlineChrome = true;
    ACell.InlineChromeWidthPx = AIn.Float();
    ACell.InlineChromeWidthPercent = AIn.Float(0.5f);
    ACell.InlineChromeWidthAuto = AIn.Byte() & 1;
    ACell.InlineChromeAlign = THtmlTextAlign(AIn.Byte() % 5);
    ACell.InlineChromeUsesCellSurface = AIn.Byte() & 1;
    // The eight insets are read in the order of this list, so reordering it changes the meaning of
    // saved inputs.
    for (float *f : {&ACell.InlineChromePaddingLeft, &ACell.InlineChromePaddingTop, &ACell.InlineChromePaddingRight,
                     &ACell.InlineChromePaddingBottom, &ACell.InlineChromeOuterInsetLeft, &ACell.InlineChromeOuterInsetTop,
                     &ACell.InlineChromeOuterInsetRight, &ACell.InlineChromeOuterInsetBottom})
      *f = AIn.Float(0.25f);
  }
  if (flags & 8) {
    ACell.BorderEdges = AIn.Byte() & 15;
    for (float &w : ACell.BorderSideWidths)
      w = AIn.Float(0.1f);
    ACell.BorderRadius = AIn.Float(0.25f);
    ACell.HasShadow = AIn.Byte() & 1;
  }
  if (flags & 16) {
    ACell.ContentHtml = AIn.Text(16);
    // The condition is evaluated first and only the chosen branch reads on, so the bytes used
    // differ by branch. The font size can be any number from 0 to 255.
    ACell.NestedHtml = (AIn.Byte() & 1) ? QStringLiteral("<table><tr><td style=\"font-size:%1px\">").arg(AIn.Byte()) : AIn.Text(16);
    ACell.BackgroundImageUrl = AIn.Text(2);
  }
  if (flags & 32) {
    ACell.BackgroundColor = (AIn.Byte() & 1) ? 0xFF3366CCu : 0u;
    // The remainder limits the number cast to the enum to 0 to 4; the casts below do the same with
    // their own ranges.
    ACell.Align = THtmlTextAlign(AIn.Byte() % 5);
    ACell.VerticalAlign = THtmlVerticalAlign(AIn.Byte() % 3);
    ACell.TextIndent = AIn.Float(0.5f);
    ACell.SectionKind = THtmlLayoutSectionKind(AIn.Byte() % 6);
    ACell.LinkHref = AIn.Text(2);
  }
  if (flags & 64) {
    ACell.ImageMaxHeightPx = AIn.Float();
    ACell.ImageMaxWidthPx = AIn.Float();
    ACell.LetterSpacing = AIn.Float(0.1f);
  }
}

// A comparison with NaN is false, so a NaN edge fails as well. An empty rectangle with equal edges
// passes, and so do infinite edges in the right order.
void FuzzFlowCheckRect(const TRectF &ARect)
{
  FuzzTableCheck(ARect.Left <= ARect.Right && ARect.Top <= ARect.Bottom);
}

// The cell is taken by value because FuzzFlowCellBox fills in more fields, and the caller's rows
// are const. The calls below share one cursor, so the bytes one of them uses decide what the next
// one sees.
void FuzzFlowCell(TFuzzTableInput &AIn, THtmlLayoutCell ACell)
{
  FuzzFlowCellBox(AIn, ACell);
  TFuzzFlowContext flow(AIn);
  // The width itself may be NaN, infinite or negative; the height must be finite and at least 0
  // all the same.
  const float width = AIn.Float();
  const float plain = MeasureCellFlowHeight(flow, ACell, width);
  FuzzTableCheck(std::isfinite(plain) && plain >= 0);
  // Stays a null image when the next byte is even, so the bitmap variant is also run without a
  // bitmap.
  QImage bitmap;
  if (AIn.Byte() & 1) {
    // Adding 1 keeps both sides between 1 and 8, since a QImage with a zero side would be null.
    bitmap = QImage(1 + AIn.Byte() % 8, 1 + AIn.Byte() % 8, QImage::Format_ARGB32);
    // QImage leaves new pixels uninitialized; filling them keeps runs repeatable and memory
    // checkers quiet.
    bitmap.fill(0);
  }
  const float withBitmap = MeasureCellFlowHeightWithBitmap(flow, ACell, bitmap, width);
  FuzzTableCheck(std::isfinite(withBitmap) && withBitmap >= 0);

  // Reads inside braces run left to right, so the byte order is fixed. The rectangle is not put in
  // order: bytes 20, 20, 0, 0 give 16, 16, 0, 0, where the first corner lies beyond the second.
  // The results checked below must be ordered even then.
  const TRectF cellRect{AIn.Float() - 64, AIn.Float() - 64, AIn.Float(), AIn.Float()};
  THtmlPreparedTableCellContent prepared;
  // The text argument is read before the call starts, so its bytes come ahead of the answers the
  // flow takes while preparing.
  PrepareTableCellContent(flow, ACell, AIn.Text(6), cellRect, bitmap, prepared);
  FuzzFlowCheckRect(prepared.InnerRect);
  FuzzFlowCheckRect(prepared.TextRect);
  for (const THtmlCellFlowFragment &f : prepared.FlowFragments)
    FuzzTableCheck(std::isfinite(f.Height) && f.Height >= 0);
  for (const THtmlCellContentFragment &f : prepared.Fragments)
    FuzzFlowCheckRect(f.Rect);
  FuzzFlowCheckRect(AlignCellContentRect(THtmlTextAlign(AIn.Byte() % 5), cellRect, AIn.Float(), AIn.Float()));

  const auto chrome = std::make_shared<TFuzzChromeContext>(AIn);
  TRectF chromeRect;
  float padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
  ResolveCellInlineChromeRect(chrome, cellRect, AIn.Text(8), ACell, chromeRect, padLeft, padTop, padRight, padBottom);
  FuzzFlowCheckRect(chromeRect);
}

// Zero to four entries, chosen without regard to the table, so a hint array may be shorter or
// longer than the number of columns.
THtmlFloatArray FuzzTableHints(TFuzzTableInput &AIn)
{
  THtmlFloatArray h;
  for (int n = AIn.Byte() % 5; n > 0; --n) h.append(AIn.Float());
  return h;
}

void FuzzTableCheckModel(const THtmlTableModel &AModel, int ARowCount)
{
  FuzzTableCheck(AModel.Rows.size() == ARowCount);
  // A table without rows must have no columns or slots either. It returns here because the next
  // check demands at least one column.
  if (ARowCount == 0) {
    FuzzTableCheck(AModel.ColumnCount == 0 && AModel.Slots.isEmpty());
    return;
  }
  FuzzTableCheck(AModel.ColumnCount >= 1 && AModel.ColumnCount <= 191);
  // The grid is a full rectangle in which free places have a slot too: 3 columns and 4 rows make
  // 12. Checking this first matters, as the loops below index into it.
  FuzzTableCheck(AModel.Slots.size() == qsizetype(AModel.ColumnCount) * ARowCount);
  // A row span has to end inside the table: a cell in row 2 of 5 with the largest int32 as its
  // span may reach row 4 at most.
  for (const THtmlTableModelCell &cell : AModel.Cells)
    FuzzTableCheck(cell.ColumnIndex >= 0 && cell.ColumnIndex <= 95 && cell.RowIndex <= cell.LastRowIndex &&
                   cell.LastRowIndex < ARowCount);
  for (int r = 0; r < ARowCount; ++r)
    for (int c = 0; c < AModel.ColumnCount; ++c) {
      const THtmlTableModelSlot &s = AModel.Slots.at(AModel.RowOffsets.at(r) + c);
      if (!s.Occupied) {
        // A free slot must equal a default one, so no index of a cell may be left behind in it.
        FuzzTableCheck(s == THtmlTableModelSlot());
        continue;
      }
      // The cell index is checked before it is used to look up the owner.
      FuzzTableCheck(s.RowIndex == r && s.ColumnIndex == c && s.ModelCellIndex >= 0 &&
                     s.ModelCellIndex < AModel.Cells.size());
      const THtmlTableModelCell &cell = AModel.Cells.at(s.ModelCellIndex);
      // The slot must lie within its owner's rectangle: a cell at column 2 with a clamped span of
      // 3 may own columns 2 to 4. The reverse, that the owner holds its whole rectangle, is not
      // checked.
      FuzzTableCheck(r >= cell.RowIndex && r <= cell.LastRowIndex && c >= cell.ColumnIndex &&
                     c <= cell.ColumnIndex + TableModelClampColSpan(cell.Cell.ColSpan) - 1);
    }
  // The section ranges must cover the rows in order without gap or overlap. With 5 rows, ranges
  // 0-1 and 2-4 move next from 0 to 2 to 5; the test after the loop catches ranges that stop early
  // or are absent.
  int next = 0;
  for (const THtmlTableModelSectionRange &range : AModel.SectionRanges) {
    FuzzTableCheck(range.StartRowIndex == next && range.EndRowIndex >= range.StartRowIndex);
    next = range.EndRowIndex + 1;
  }
  FuzzTableCheck(next == ARowCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  // Lives for the whole run, as the contexts only refer to it. An empty input needs no special
  // case: all reads give 0, which makes a table of no rows.
  TFuzzTableInput in{AData, ASize};
  const uint8_t tableFlags = in.Byte();
  const bool presentation = tableFlags & 1, fixed = tableFlags & 2;
  THtmlLayoutBlocks rows;
  const int rowCount = in.Byte() % 10;
  // Declarators are evaluated left to right, which fixes the order in which the four arrays are
  // read.
  const THtmlFloatArray minHints = FuzzTableHints(in), hints = FuzzTableHints(in), percentHints = FuzzTableHints(in),
                        minPercentHints = FuzzTableHints(in);
  for (int r = 0; r < rowCount; ++r) {
    THtmlLayoutBlock b;
    b.Kind = THtmlLayoutBlockKind::mlbTableRow;
    // Read independently of the cells that follow, so the stated count can disagree with them or
    // be negative.
    b.TableColumnCount = in.Int();
    b.TableSectionKind = THtmlLayoutTableSectionKind(in.Byte() % 3);
    for (int k = in.Byte() % 6; k > 0; --k) {
      b.CellItems.append(FuzzTableCell(in, presentation));
      // Only some cells add their text here, so Cells may be shorter than CellItems.
      if (in.Byte() & 1) b.Cells.append(b.CellItems.last().Text);
    }
    if ((in.Byte() & 3) == 0)
      for (int k = in.Byte() % 5; k > 0; --k) {
        THtmlLayoutTableGridSlot s;
        const uint8_t f = in.Byte();
        s.Occupied = f & 1;
        s.IsOrigin = f & 2;
        // With the bit set the slot names its own row; otherwise the origin row, like the column
        // and cell index, may point outside the table.
        s.OriginRowIndex = (f & 4) ? r : in.Int();
        s.OriginColumnIndex = in.Int();
        s.OriginCellIndex = in.Int();
        b.TableGridSlots.append(s);
      }
    rows.append(b);
  }
  THtmlTableModel model;
  BuildHtmlTableModel(rows, model);
  FuzzTableCheckModel(model, rowCount);

  const float maxWidth = in.Float(), available = in.Float();
  TFuzzTableContext context(in);
  THtmlTableColumnConstraints constraints;
  // The hint arrays share one type but are passed in another order than they were read, so a
  // swapped pair would compile without a warning.
  BuildTableColumnConstraints(context, model, minHints, maxWidth, available, presentation, fixed, percentHints, hints,
                              minPercentHints, constraints);
  FuzzTableCheck(constraints.size() == ClampTableColumnCount(model.ColumnCount));
  for (const THtmlTableColumnConstraint &c : constraints)
    for (float v : {c.MinWidth, c.MaxContentWidth, c.FixedWidth, c.PercentWidth, c.SpecifiedWidth,
                    c.IntrinsicPercentWidth, c.LayoutMinWidthFloor})
      FuzzTableCheck(std::isfinite(v) && v >= 0);
  // Both layouts are tried on the same constraints, whichever layout the fixed flag chose when
  // they were built.
  for (bool layoutFixed : {false, true}) {
    THtmlTableWidths widths;
    DistributeTableColumnWidths(constraints, layoutFixed, widths, available);
    FuzzTableCheck(widths.size() == constraints.size());
    for (float w : widths) FuzzTableCheck(std::isfinite(w) && w >= 0);
  }

  // The cell flow of the first cells.
  int flowed = 0;
  // Takes the decoded cells, not the model's normalized ones, so raw spans and indexes reach the
  // flow. Up to 9 * 5 = 45 cells can exist; stopping after six limits the time per input.
  for (const THtmlLayoutBlock &row : rows)
    for (const THtmlLayoutCell &cell : row.CellItems)
      if (flowed++ < 6)
        FuzzFlowCell(in, cell);
  return 0;
}
