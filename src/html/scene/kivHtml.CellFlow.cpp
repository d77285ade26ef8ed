/*
 * Represents a table cell as a vertical stack of fragments (image, text, nested HTML), measures
 * the height of that stack and later places it in the cell's text rectangle.
 * MeasureCellFlowHeightCore settles the paddings, gets the stack from BuildCellFlowFragments and
 * adds insets and minimum heights. LayoutCellContentFragments positions a stack with the same gap
 * and sum functions, so measuring and placing agree. Text measurement and most judgements about
 * content are asked of the context. Finished stacks are immutable and shared through a least
 * recently used cache guarded by a mutex, after the context's own kept results have been tried.
 */
#include "html/scene/kivHtml.CellFlow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

constexpr float CellFlowFloatMax = std::numeric_limits<float>::max();

// Numbers taken from a cell or from the context: anything not finite counts as 0.
float CellFlowFinite(float AValue) { return std::isfinite(AValue) ? AValue : 0.0f; }
// A height answered by the context: finite and at least 0.
float CellFlowHeightAnswer(float AValue) { return std::max(CellFlowFinite(AValue), 0.0f); }
// A computed result: NaN becomes 0, an overflow stays at the largest float.
float CellFlowSaturate(float AValue)
{
  if (std::isnan(AValue))
    return 0.0f;
  return std::clamp(AValue, -CellFlowFloatMax, CellFlowFloatMax);
}

bool CellFlowBlank(const QString &AText) { return AText.trimmed().isEmpty(); }

// The QString of a pattern constant, made once.
#define KIV_CELL_FLOW_PATTERN(Name)                                      \
  [] () -> const QString & {                                             \
    static const QString s = QString::fromUtf16(Name);                   \
    return s;                                                            \
  }()

// Catches the fields that are neither float nor border widths. They are not looked into, so a
// number nested inside such a field passes unchecked.
template <class T>
void CellFlowCheckField(const T &, bool &) {}
void CellFlowCheckField(const float &AValue, bool &ABad)
{
  if (!std::isfinite(AValue))
    ABad = true;
}
void CellFlowCheckField(const THtmlBorderSideWidths &AValue, bool &ABad)
{
  for (const float v : AValue)
    CellFlowCheckField(v, ABad);
}
// The fixing overloads must cover the same types as the checking ones above; otherwise a cell
// could be copied as faulty and still keep its non-finite number.
template <class T>
void CellFlowFixField(T &) {}
void CellFlowFixField(float &AValue) { AValue = CellFlowFinite(AValue); }
void CellFlowFixField(THtmlBorderSideWidths &AValue)
{
  for (float &v : AValue)
    CellFlowFixField(v);
}

bool CellFlowHasNonFinite(const THtmlLayoutCell &ACell)
{
  bool bad = false;
// Expands to one check per entry of the cell's field list, so a field added to that list is
// covered without a change here. The overloads pick the right check by the field's type.
#define KIV_CELL_FLOW_CHECK(T, N, D) CellFlowCheckField(ACell.N, bad);
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_CELL_FLOW_CHECK)
#undef KIV_CELL_FLOW_CHECK
  return bad;
}

void CellFlowFixNonFinite(THtmlLayoutCell &ACell)
{
#define KIV_CELL_FLOW_FIX(T, N, D) CellFlowFixField(ACell.N);
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_CELL_FLOW_FIX)
#undef KIV_CELL_FLOW_FIX
}

// The cell itself when all its numbers are finite, else a copy with the others set to 0.
const THtmlLayoutCell &CellFlowSaneCell(const THtmlLayoutCell &ACell, std::optional<THtmlLayoutCell> &AStorage)
{
  // Testing first spares the usual cell a full copy. The result may refer into AStorage, so the
  // caller must keep that object alive for as long as it uses the returned cell.
  if (!CellFlowHasNonFinite(ACell))
    return ACell;
  AStorage = ACell;
  CellFlowFixNonFinite(*AStorage);
  return *AStorage;
}

// A number matched by a pattern, read invariantly; 0 when it cannot be read.
double CellFlowReadNumber(const QString &AText)
{
  bool ok = false;
  const double v = QLocale::c().toDouble(AText, &ok);
  return ok && std::isfinite(v) ? v : 0.0;
}

const char *CellFlowBool(bool AValue) { return AValue ? "True" : "False"; }

// Cuts the address to 180 characters to keep log lines short. The callers take constData() of the
// returned temporary inside the logging call, which is as long as that pointer lives.
QByteArray CellFlowLogUrl(const QString &AUrl) { return AUrl.left(180).toUtf8(); }

// One shared empty list serves spacers, bare cells and null stores, so those paths return a usable
// list without allocating.
const THtmlCellFlowFragmentsRef &CellFlowEmptyList()
{
  static const THtmlCellFlowFragmentsRef empty = std::make_shared<const THtmlCellFlowFragments>();
  return empty;
}

}  // namespace

// ---- Building blocks ----

float CellFlowContentWidth(const THtmlLayoutCell &ACell, float AWidth)
{
  const float w = CellFlowFinite(AWidth);
  // The lower bound keeps very narrow columns measurable: a width of 10 becomes 24 in a
  // presentation table and 40 elsewhere.
  float c = std::max(w, ACell.TableIsPresentation ? 24.0f : 40.0f);
  // Applied after the lower bound, so a declared maximum of 30 really gives 30 in an ordinary
  // cell. Presentation tables ignore the maximum.
  const float maxWidth = CellFlowFinite(ACell.MaxWidthPx);
  if (!ACell.TableIsPresentation && maxWidth > 0)
    c = std::min(maxWidth, c);
  return c;
}

float CellFlowFragmentGap(THtmlCellFragmentKind APrevious, THtmlCellFragmentKind ANext)
{
  // The image test has to come first: two images in a row are of the same kind but still get 4,
  // whereas two texts get 0 and text next to nested HTML gets 1.
  if (APrevious == THtmlCellFragmentKind::mcfImage || ANext == THtmlCellFragmentKind::mcfImage)
    return 4.0f;
  return APrevious == ANext ? 0.0f : 1.0f;
}

// Gaps are counted between neighbours and not after the last fragment: an image of 20 followed by
// text of 30 gives 20 + 4 + 30 = 54. Saturating at each step keeps a huge height from turning the
// sum into infinity.
float SumCellFlowHeight(const THtmlCellFlowFragments &AFragments)
{
  float sum = 0.0f;
  for (size_t i = 0; i < AFragments.size(); ++i) {
    sum = CellFlowSaturate(sum + CellFlowHeightAnswer(AFragments[i].Height));
    if (i + 1 < AFragments.size())
      sum = CellFlowSaturate(sum + CellFlowFragmentGap(AFragments[i].Kind, AFragments[i + 1].Kind));
  }
  return sum;
}

float CellBorderSideWidth(const THtmlLayoutCell &ACell, THtmlBorderEdge ASide)
{
  if ((ACell.BorderEdges & HtmlBorderEdgeBit(ASide)) == 0)
    return 0.0f;
  // A side width other than 0 decides by itself, so a negative one gives 0; the cell's common
  // border width stands in when the side is exactly 0.
  const float side = CellFlowFinite(ACell.BorderSideWidths[size_t(ASide)]);
  if (side != 0.0f)
    return std::max(side, 0.0f);
  return std::max(CellFlowFinite(ACell.BorderWidth), 0.0f);
}

// Tells whether the markup sets a font size big enough to show text. The check for "font" is
// case-sensitive, and IsBareFlowCell passes markup that is already lower-cased.
bool HtmlHasExplicitFontSize(const QString &AHtml)
{
  // Every pattern needs "font" (cheap to rule out before any regex runs).
  if (CellFlowBlank(AHtml) || !AHtml.contains(u"font"))
    return false;
  if (RegExIsMatch(AHtml, KIV_CELL_FLOW_PATTERN(CellFlowFontTagSizePattern)))
    return true;
  // Tiny sizes, as used to collapse a spacer, do not count: 1px, 0.1em and 10% are passed over,
  // while 2px, 0.2em and 11% settle the answer. The search goes on after a tiny size, because a
  // later declaration may be larger.
  for (const TRegexMatch &m : RegExMatches(AHtml, KIV_CELL_FLOW_PATTERN(CellFlowFontSizeNumberPattern))) {
    const double n = CellFlowReadNumber(m.Captured(1));
    const QString unit = m.Captured(2);
    if ((unit == u"px" || unit == u"pt") && n >= 2)
      return true;
    if ((unit == u"em" || unit == u"rem") && n > 0.1)
      return true;
    if (unit == u"%" && n > 10)
      return true;
  }
  return RegExIsMatch(AHtml, KIV_CELL_FLOW_PATTERN(CellFlowFontSizeKeywordPattern));
}

// Recognises a presentation cell with a collapsed font and nothing that takes up room or paints.
// One failed test is enough to make it an ordinary cell, because a true result gives it no flow
// and a height of 0.
bool IsBareFlowCell(const THtmlLayoutCell &ACell)
{
  if (!ACell.TableIsPresentation)
    return false;
  // A missing or non-finite size counts as 0 and so passes as collapsed.
  if (!(CellFlowFinite(ACell.FontSize) <= 1.1f))
    return false;
  const float limits[] = {ACell.HeightPx,    ACell.MinHeightPx,  ACell.PaddingLeft, ACell.PaddingTop,
                          ACell.PaddingRight, ACell.PaddingBottom, ACell.BorderWidth};
  for (const float v : limits)
    if (CellFlowFinite(v) > 0)
      return false;
  if (ACell.BackgroundColor != 0 || !CellFlowBlank(ACell.ImageUrl) || !CellFlowBlank(ACell.BackgroundImageUrl))
    return false;
  // Both markup fields are joined so that one search covers them. A table or an image can have a
  // size of its own even when the surrounding font is collapsed.
  const QString markup = (ACell.ContentHtml + ACell.NestedHtml).toLower();
  if (markup.contains(u"<table") || markup.contains(u"<img"))
    return false;
  // Runs carry their own sizes, so one readable run, image or form control rules out a bare cell
  // although the cell's font is collapsed.
  for (const THtmlLayoutRun &run : ACell.Runs) {
    if (run.FontSize > 1.1f || run.LineHeight > 1.1f || run.Kind == THtmlLayoutRunKind::mlrImage ||
        run.Kind == THtmlLayoutRunKind::mlrFormControl)
      return false;
  }
  return !HtmlHasExplicitFontSize(markup);
}

// Unlike the bare test this one applies to ordinary cells too and looks at the finished stack, so
// it can be asked only after the flow has been built. It lets an empty cell measure 0 where it
// would otherwise receive a minimum height.
bool IsBlankFlowCell(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                     const THtmlCellFlowFragments &AFragments)
{
  if (!AFragments.empty() || !ACell.Runs.isEmpty())
    return false;
  if (!CellFlowBlank(ACell.ImageUrl) || !CellFlowBlank(ACell.ContentHtml) || !CellFlowBlank(ACell.NestedHtml) ||
      !CellFlowBlank(ACell.BackgroundImageUrl) || ACell.BackgroundColor != 0)
    return false;
  const float limits[] = {ACell.BorderWidth, ACell.HeightPx,    ACell.PaddingLeft,
                          ACell.PaddingTop,  ACell.PaddingRight, ACell.PaddingBottom};
  for (const float v : limits)
    if (CellFlowFinite(v) > 0)
      return false;
  return !AContext.HasMeaningfulWhitespaceNormalizedText(ACell.Text);
}

bool HtmlHasStructuredBackgroundTable(const THtmlLayoutCell &ACell, const QString &AStructuredHtml)
{
  if (!ACell.TableIsPresentation)
    return false;
  const QString s = AStructuredHtml.toLower();
  // The background may come from the cell itself or from the CSS in the markup; a background
  // colour alone does not qualify.
  if (CellFlowBlank(ACell.BackgroundImageUrl) && !s.contains(u"background-image"))
    return false;
  const bool table = s.contains(u"<table");
  const bool contentBlank = CellFlowBlank(ACell.ContentHtml);
  // Both halves come down to a table in the structured HTML plus content in ContentHtml or
  // NestedHtml.
  if (!((table && !contentBlank) || (contentBlank && !CellFlowBlank(ACell.NestedHtml) && table)))
    return false;
  return s.contains(u"<tr") && s.contains(u"<td");
}

bool HtmlDeclaresHeightAbove(const QString &AHtml, float AImageHeight)
{
  // Both patterns need "height" in some case.
  if (!AHtml.contains(u"height", Qt::CaseInsensitive))
    return false;
  const TRegExOptions options = TRegExOption::roIgnoreCase | TRegExOption::roSingleLine;
  // What the image tag pattern matches is replaced by a space before the search, so a height
  // written there does not count as a height of the surrounding markup. The space keeps the text
  // on both sides from running together.
  const QString stripped = RegExReplace(AHtml, KIV_CELL_FLOW_PATTERN(CellFlowImageTagPattern), QStringLiteral(" "));
  double largest = 0;
  for (const TRegexMatch &m : RegExMatches(stripped, KIV_CELL_FLOW_PATTERN(CellFlowHeightAttributePattern), options))
    largest = std::max(largest, CellFlowReadNumber(m.Captured(1)));
  for (const TRegexMatch &m : RegExMatches(stripped, KIV_CELL_FLOW_PATTERN(CellFlowHeightDeclarationPattern), options))
    largest = std::max(largest, CellFlowReadNumber(m.Captured(1)));
  // The half pixel absorbs rounding: against an image of 100, a declared 100.4 is not above it but
  // 101 is. Without an image height the declaration still has to exceed 1.5.
  return largest > 1.5 && largest > double(std::max(CellFlowFinite(AImageHeight), 0.0f)) + 0.5;
}

bool HtmlDeclaresVerticalPaddingAbove(const QString &AHtml, float APaddingTop, float APaddingBottom)
{
  // Both patterns need "padding" in some case.
  if (!AHtml.contains(u"padding", Qt::CaseInsensitive))
    return false;
  const TRegExOptions options = TRegExOption::roIgnoreCase;
  double top = 0;
  double bottom = 0;
  // The largest value per side is kept over the whole markup, whichever element declares it.
  for (const TRegexMatch &m : RegExMatches(AHtml, KIV_CELL_FLOW_PATTERN(CellFlowPaddingSidePattern), options)) {
    const double v = CellFlowReadNumber(m.Captured(2));
    if (m.Captured(1).compare(u"top", Qt::CaseInsensitive) == 0)
      top = std::max(top, v);
    else
      bottom = std::max(bottom, v);
  }
  // In the shorthand the first value is the top and the third the bottom: "10 20 30" gives 10 and
  // 30. With one or two values the third group is unmatched and the first serves both sides.
  for (const TRegexMatch &m : RegExMatches(AHtml, KIV_CELL_FLOW_PATTERN(CellFlowPaddingShorthandPattern), options)) {
    const double first = CellFlowReadNumber(m.Captured(1));
    top = std::max(top, first);
    bottom = std::max(bottom, m.Group(3).Matched() ? CellFlowReadNumber(m.Captured(3)) : first);
  }
  // Compared with the cell's own paddings with half a pixel of tolerance: for a padding of 8, 8.4
  // is not above it and 9 is.
  return top > double(std::max(CellFlowFinite(APaddingTop), 0.0f)) + 0.5 ||
         bottom > double(std::max(CellFlowFinite(APaddingBottom), 0.0f)) + 0.5;
}

// Decides whether the structured HTML says nothing beyond the cell's image. If so,
// BuildCellFlowFragments shows the image directly and drops the HTML, so anything else the markup
// might display has to make this false.
bool IsStructuredImageOnlyCell(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                               const QString &AText, bool APreferStructured, const QString &AStructuredHtml)
{
  if (CellFlowBlank(AStructuredHtml) || CellFlowBlank(ACell.ImageUrl))
    return false;
  if (AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("background-image"), 1) != 0)
    return false;
  // Markup that asks for more height than the image would lose that space if the image stood
  // alone.
  if (HtmlDeclaresHeightAbove(AStructuredHtml, ACell.ImageHeight))
    return false;
  if (APreferStructured && HtmlDeclaresVerticalPaddingAbove(AStructuredHtml, ACell.PaddingTop, ACell.PaddingBottom))
    return false;
  const QString url = ACell.ImageUrl.trimmed();
  if (!AStructuredHtml.contains(url))
    return false;
  // Blank text runs are ignored, but at least one run must be this image and no other kind of
  // content may appear. The addresses are compared without case here, while the search in the
  // markup above is case-sensitive.
  if (AContext.HasMeaningfulCellRuns(ACell.Runs)) {
    bool matching = false;
    for (const THtmlLayoutRun &run : ACell.Runs) {
      if (run.Kind == THtmlLayoutRunKind::mlrText && CellFlowBlank(run.Text))
        continue;
      if (run.Kind == THtmlLayoutRunKind::mlrImage && run.ImageUrl.trimmed().compare(url, Qt::CaseInsensitive) == 0) {
        matching = true;
        continue;
      }
      return false;
    }
    if (!matching)
      return false;
  }
  if (AContext.HasMeaningfulWhitespaceNormalizedText(AText))
    return false;
  // Exactly one image is required, since the single image fragment could not stand for a second
  // one. Up to two link markers are tolerated, as a link around the image adds nothing visible.
  if (AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("<img"), 16) != 1)
    return false;
  if (AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("<a"), 24) > 2)
    return false;
  if (AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("<p"), 24) != 0)
    return false;
  int64_t headings = 0;  // the viewer's counts are added in 64 bits, so no answer can overflow the sum
  for (int level = 1; level <= 6; ++level)
    headings += AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("<h%1").arg(level), 4);
  if (headings != 0)
    return false;
  if (AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("<button"), 4) != 0 ||
      AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("<input"), 4) != 0)
    return false;
  // One line break is accepted as harmless trailing markup; two or more would add height of their
  // own.
  return AContext.CountHtmlMarker(AStructuredHtml, QStringLiteral("<br"), 8) < 2;
}

// Counts both tags separately, so a picture element wrapping one img counts as 2. Callers can rely
// on zero or non-zero, not on a number of visible images.
int HtmlHasImageMarkup(const QString &AHtml)
{
  const QString s = AHtml.toLower();
  return int(s.count(QStringLiteral("<img")) + s.count(QStringLiteral("<picture")));
}

// ---- Diagnostics (formatted only when the mail log is enabled) ----

namespace {

// Goes over the markup several times just to fill the log line, which is why
// BuildCellFlowFragments calls it behind the log switch.
void CellFlowLogStructuredImage(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell, const QString &AText,
                                const QString &AStructured, bool AImageOnly, bool APreferStructured)
{
  const QString url = ACell.ImageUrl.trimmed();
  bool matchingRuns = false;
  for (const THtmlLayoutRun &run : ACell.Runs)
    if (run.Kind == THtmlLayoutRunKind::mlrImage && run.ImageUrl.trimmed().compare(url, Qt::CaseInsensitive) == 0)
      matchingRuns = true;
  const auto count = [&](const char *AMarker) {
    return AContext.CountHtmlMarker(AStructured, QString::fromLatin1(AMarker), 64);
  };
  MailComponentLog(QStringLiteral("MAILHTML"),
                   QString::asprintf("structured-image-flow directOnly=%s preferStructured=%s runs=%d matchingRuns=%s "
                                     "textLen=%d htmlLen=%d images=%d anchors=%d tables=%d rows=%d cells=%d image=%s",
                                     CellFlowBool(AImageOnly), CellFlowBool(APreferStructured), int(ACell.Runs.size()),
                                     CellFlowBool(matchingRuns), int(AText.size()), int(AStructured.size()),
                                     count("<img"), count("<a"), count("<table"), count("<tr"), count("<td"),
                                     CellFlowLogUrl(url).constData()));
}

// Stays silent unless the markup holds at least two column markers and two inline blocks. The
// inline-block style is counted with and without a space after the colon, and the two counts are
// added in 64 bits.
void CellFlowLogBuilder(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell, const QString &AText,
                        const QString &AStructured, float AFlowWidth, bool APreferStructured)
{
  if (AContext.CountHtmlMarker(AStructured, QStringLiteral("mj-column-per-"), 8) <= 1)
    return;
  const int64_t inlineBlocks = int64_t(AContext.CountHtmlMarker(AStructured, QStringLiteral("display:inline-block"), 8)) +
                           AContext.CountHtmlMarker(AStructured, QStringLiteral("display: inline-block"), 8);
  if (inlineBlocks <= 1)
    return;
  MailComponentLog(QStringLiteral("MAILHTML"),
                   QString::asprintf("builder-flow width=%.2f preferStructured=%s tablePres=%s img=%s runs=%d "
                                     "textLen=%d structuredLen=%d contentLen=%d nestedLen=%d",
                                     double(AFlowWidth), CellFlowBool(APreferStructured),
                                     CellFlowBool(ACell.TableIsPresentation), CellFlowBool(!CellFlowBlank(ACell.ImageUrl)),
                                     int(ACell.Runs.size()), int(AText.size()), int(AStructured.size()),
                                     int(ACell.ContentHtml.size()), int(ACell.NestedHtml.size())));
}

}  // namespace

// ---- The flow ----

THtmlCellFlowFragmentsRef IHtmlTableCellFlowContext::FindKeptCellFlow(const THtmlLayoutCell &, const QString &,
                                                                      const QImage &, float)
{
  // The default keeps nothing: a null result sends BuildCellFlowFragments on to the shared cache.
  // An implementation that keeps flows has to override the matching store method too.
  return nullptr;
}

void IHtmlTableCellFlowContext::KeepCellFlow(const THtmlLayoutCell &, const QString &, const QImage &, float,
                                             const THtmlCellFlowFragmentsRef &)
{
}

// By default the height and the ticket are left untouched. MeasureCellFlowHeightCore then turns to
// the measure cache and hands a height back only if the ticket is marked valid.
bool IHtmlTableCellFlowContext::FindKeptCellHeight(const THtmlLayoutCell &, float, float &, THtmlCellHeightTicket &)
{
  return false;
}

void IHtmlTableCellFlowContext::KeepCellHeight(const THtmlCellHeightTicket &, float) {}

// Returns the stack for a cell at a given width, from the context's kept flows, from the shared
// cache or freshly built, in that order. The result is not null on the paths through this code, so
// callers dereference it directly. It may be shared with other users and must be treated as
// read-only.
THtmlCellFlowFragmentsRef BuildCellFlowFragments(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                                 const QString &AText, const QImage &ABitmap, float AWidth)
{
  // Has to live as long as the function, because the reference below may point into it.
  std::optional<THtmlLayoutCell> saneStorage;
  const THtmlLayoutCell &cell = CellFlowSaneCell(ACell, saneStorage);
  const float w = CellFlowFinite(AWidth);
  // 1. Spacers and bare cells have no flow.
  if (AContext.IsExplicitSpacerCell(cell) || IsBareFlowCell(cell))
    return CellFlowEmptyList();
  // 2. The display text falls back to the cell's own text.
  QString text = AText;
  if (!AContext.HasMeaningfulWhitespaceNormalizedText(text) && AContext.HasMeaningfulWhitespaceNormalizedText(cell.Text))
    text = cell.Text;
  // Asked with the text after the fallback, and KeepCellFlow below receives the same four values.
  // If the two calls differed, a kept flow would not be found again or would belong to another
  // text.
  if (THtmlCellFlowFragmentsRef kept = AContext.FindKeptCellFlow(cell, text, ABitmap, w))
    return kept;
  // 3, 4. Structured HTML and the flow width for text and nested HTML.
  const QString structured = AContext.GetCellStructuredHtml(cell);
  const bool structuredBlank = CellFlowBlank(structured);
  float flowWidth;
  // Lower bounds for measuring text and nested HTML. A width of 10 becomes 60 in an ordinary cell,
  // and in a presentation cell 24 without structured HTML or 16 with it.
  if (cell.TableIsPresentation)
    flowWidth = std::max(w, structuredBlank ? 24.0f : 16.0f);
  else
    flowWidth = std::max(w, 60.0f);
  // 5. The cache key.
  const bool hasBitmap = !ABitmap.isNull();
  // The display text goes into the key separately because it can differ from the cell's own text.
  // With a bitmap the other key is used, since the image height then depends on the bitmap.
  QString key = QStringLiteral("cell-flow|");
  key += hasBitmap ? AContext.MakeCellHeightWithBitmapKey(cell, flowWidth, ABitmap)
                   : AContext.MakeCellHeightKey(cell, flowWidth);
  key += QStringLiteral("|display=");
  AppendHtmlMd5Hex(key, text);
  THtmlCellFlowFragmentsRef cached;
  if (TryGetCachedCellFlow(key, cached)) {
    // A hit in the shared cache is passed on to the context, so that its own lookup can answer
    // next time before a key has to be built.
    AContext.KeepCellFlow(cell, text, ABitmap, w, cached);
    return cached;
  }
  // 6. What represents the cell.
  const bool preferStructured =
      AContext.ShouldPreferStructuredCellOnly(cell, structured) || HtmlHasStructuredBackgroundTable(cell, structured);
  // Has to follow preferStructured, which switches on the stricter padding test inside.
  const bool imageOnly = IsStructuredImageOnlyCell(AContext, cell, text, preferStructured, structured);
  const bool hasImage = !CellFlowBlank(cell.ImageUrl);
  if (MailComponentLogEnabled()) {
    if (hasImage && !structuredBlank)
      CellFlowLogStructuredImage(AContext, cell, text, structured, imageOnly, preferStructured);
    if (!structuredBlank)
      CellFlowLogBuilder(AContext, cell, text, structured, flowWidth, preferStructured);
    if (imageOnly)
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QString::asprintf("cell-flow suppress structured image htmlLen=%d image=%s", int(structured.size()),
                                         CellFlowLogUrl(cell.ImageUrl.trimmed()).constData()));
  }
  // Fragments are added in the order in which they are stacked: image, text, nested HTML. The
  // image is left out when the structured HTML is preferred and already contains its address,
  // because the nested layout then shows it; an image-only cell is the exception, as its HTML is
  // dropped.
  auto fragments = std::make_shared<THtmlCellFlowFragments>();
  // 7. The image, sized by the outer width W.
  if (hasImage && (!preferStructured || imageOnly || !structured.contains(cell.ImageUrl.trimmed()))) {
    const float hint = CellFlowFinite(AContext.ResolveCellImageWidthHint(cell, w));
    const float contentWidth = CellFlowFinite(AContext.ResolveCellImageContentWidth(cell, w));
    // Tells the height computation that the cell limits the image's width.
    const bool constrain = cell.ImageWidthPercent > 0 || cell.ImageMaxWidthPx > 0 || cell.ImageMaxWidthPercent > 0;
    float height = CellFlowHeightAnswer(
        AContext.ComputeRenderedImageHeight(cell.ImageUrl, ABitmap, hint, cell.ImageHeight, contentWidth, constrain));
    // The maximum height is applied to the computed height afterwards: 300 with a maximum of 200
    // gives 200.
    if (cell.ImageMaxHeightPx > 0)
      height = std::min(height, cell.ImageMaxHeightPx);
    fragments->push_back({THtmlCellFragmentKind::mcfImage, QString(), height});
  }
  // A cell of one plain block whose words the layout kept as runs also hands over the block: the
  // same words, stacked twice, were painted, selected and copied twice. The runs stand for it
  // (the layout moved the block's edge margins into the cell's paddings), unless the block paints
  // or sizes a box of its own: then its layout stands for the words instead.
  const bool runsShown = !preferStructured && !imageOnly && AContext.HasMeaningfulCellRuns(cell.Runs);
  // Filled in by the test below and left false when that test is skipped, so the conditions that
  // follow can read it in either case.
  bool blockBox = false;
  const bool blockText = runsShown && !structuredBlank && IsLayoutMarkedBlockText(structured, &blockBox);
  // 8. Text, from the runs or as one plain run.
  if (!preferStructured && !imageOnly && !(blockText && blockBox)) {
    QString plain = AContext.HasMeaningfulWhitespaceNormalizedText(text) ? text.trimmed() : QString();
    if (AContext.HasMeaningfulCellRuns(cell.Runs)) {
      fragments->push_back({THtmlCellFragmentKind::mcfText, text,
                            CellFlowHeightAnswer(AContext.MeasureCellParagraphsHeight(cell, flowWidth))});
      // The runs already hold the words; keeping the plain text as well would add a second text
      // fragment for them.
      plain.clear();
    }
    if (!plain.isEmpty()) {
      // A copy of the cell carries the text as its single run and has its own Text cleared, so the
      // paragraph measurement works as it does for real runs and finds the words once.
      THtmlLayoutCell plainCell = cell;
      plainCell.Runs = THtmlLayoutRuns{AContext.BuildPlainCellTextRun(cell, plain)};
      plainCell.Text.clear();
      fragments->push_back({THtmlCellFragmentKind::mcfText, plain,
                            CellFlowHeightAnswer(AContext.MeasureCellParagraphsHeight(plainCell, flowWidth))});
    }
  }
  // 9. The structured HTML as a nested layout, unless it is nothing but the text a text
  // fragment already shows (plain text behind the layout's source-id markers, or the runs' words
  // inside the inline formats the runs carry): stacked twice, the same words were painted and
  // selected twice and made the cell taller by the gap between the two fragments.
  const bool textShown = !fragments->empty() && fragments->back().Kind == THtmlCellFragmentKind::mcfText;
  // The HTML may be dropped only when a text fragment is really there, otherwise the words would
  // vanish. For text of 20 whose HTML also measures 20, stacking both would give 41 with the gap.
  const bool sameAsText =
      textShown && (IsLayoutMarkedPlainText(structured) ||
                    (AContext.HasMeaningfulCellRuns(cell.Runs) && IsLayoutMarkedInlineText(structured)) ||
                    (blockText && !blockBox));
  if (!structuredBlank && !imageOnly && !sameAsText) {
    // The markup that was measured is also what the fragment stores, so the height belongs to
    // exactly that text, inherited styles included.
    const QString nested = AContext.BuildCellInheritedNestedHtml(cell, structured);
    fragments->push_back({THtmlCellFragmentKind::mcfNestedHtml, nested,
                          CellFlowHeightAnswer(AContext.MeasureNestedHtmlLayoutHeight(nested, flowWidth))});
  }
  // 10. Cached, also when empty.
  THtmlCellFlowFragmentsRef result = std::move(fragments);
  // If another caller has stored this key in the meantime, its entry stays and this call still
  // returns its own result.
  StoreCachedCellFlow(key, result);
  AContext.KeepCellFlow(cell, text, ABitmap, w, result);
  return result;
}

// Common core of the two public measuring functions. It works on a copy of the cell whose numbers
// are cleaned and whose percent paddings are resolved, and that copy is used for the keys, the
// flow and the minimum heights alike.
float MeasureCellFlowHeightCore(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                const QImage &ABitmap, float AWidth, bool ABitmapMode)
{
  const float w = CellFlowFinite(AWidth);
  // 1. Percent paddings resolved against W (a product that overflows counts as 0 too).
  THtmlLayoutCell c = ACell;
  if (CellFlowHasNonFinite(c))
    CellFlowFixNonFinite(c);
  // Absurd sizes are bounded first, so the resolved paddings still fit a float.
  for (float *padding : {&c.PaddingLeft, &c.PaddingTop, &c.PaddingRight, &c.PaddingBottom})
    *padding = std::min(*padding, 1e30f);
  // With the percentage held to 1e6 and the width to 1e30, a percentage of the width is at most
  // 1e34, well inside the float range of about 3.4e38.
  for (float *percent : {&c.PaddingLeftPercent, &c.PaddingTopPercent, &c.PaddingRightPercent, &c.PaddingBottomPercent})
    *percent = std::min(*percent, 1e6f);
  ResolveLayoutCellPercentPadding(c, std::min(w, 1e30f));
  for (float *padding : {&c.PaddingLeft, &c.PaddingTop, &c.PaddingRight, &c.PaddingBottom})
    *padding = CellFlowFinite(*padding);
  const bool presentational = c.TableIsPresentation;
  // 2. Bare and spacer cells, not cached.
  if (IsBareFlowCell(c))
    return 0.0f;
  // A spacer is as high as its declared height or its paddings, whichever is more: a height of 10
  // with paddings of 4 and 4 gives 10.
  if (AContext.IsExplicitSpacerCell(c))
    return std::max(CellFlowSaturate(std::max(c.HeightPx, c.PaddingTop + c.PaddingBottom)), 0.0f);
  // 3. The measure cache (the caller's kept heights first: they spare the key).
  float cachedValue = 0.0f;
  THtmlCellHeightTicket ticket;
  // Skipped in bitmap mode because the lookup takes no bitmap and could not tell two images apart.
  if (!ABitmapMode && AContext.FindKeptCellHeight(c, w, cachedValue, ticket))
    return std::max(CellFlowSaturate(CellFlowFinite(cachedValue)), 0.0f);
  const QString key = ABitmapMode ? AContext.MakeCellHeightWithBitmapKey(c, w, ABitmap) : AContext.MakeCellHeightKey(c, w);
  if (AContext.TryGetMeasureCacheValue(key, cachedValue)) {
    // A valid ticket means the context missed this height but can keep it, so a hit in the measure
    // cache is handed back through it.
    if (ticket.Valid)
      AContext.KeepCellHeight(ticket, cachedValue);
    return std::max(CellFlowSaturate(CellFlowFinite(cachedValue)), 0.0f);
  }
  // 4. Insets: paddings, or the inline chrome's borders, insets and paddings.
  float h;
  float v;
  // Declared chrome replaces the cell's paddings in the sum. With borders of 1, no outer insets
  // and chrome paddings of 12 at the sides, h is 26, and a cell 200 wide leaves 174 for content.
  if (c.HasInlineChrome) {
    h = CellBorderSideWidth(c, THtmlBorderEdge::hbeLeft) + c.InlineChromeOuterInsetLeft + c.InlineChromeOuterInsetRight +
        c.InlineChromePaddingLeft + c.InlineChromePaddingRight + CellBorderSideWidth(c, THtmlBorderEdge::hbeRight);
    v = CellBorderSideWidth(c, THtmlBorderEdge::hbeTop) + c.InlineChromeOuterInsetTop + c.InlineChromeOuterInsetBottom +
        c.InlineChromePaddingTop + c.InlineChromePaddingBottom + CellBorderSideWidth(c, THtmlBorderEdge::hbeBottom);
  } else {
    h = c.PaddingLeft + c.PaddingRight;
    v = c.PaddingTop + c.PaddingBottom;
  }
  h = CellFlowSaturate(h);
  v = CellFlowSaturate(v);
  // 5. The fragments at the content width.
  const THtmlCellFlowFragmentsRef fragments =
      BuildCellFlowFragments(AContext, c, c.Text, ABitmap, CellFlowContentWidth(c, CellFlowSaturate(w - h)));
  // The vertical insets are added to the stack once, after the gaps have been counted between the
  // fragments.
  float height = CellFlowSaturate(SumCellFlowHeight(*fragments) + v);
  // 6. Chrome height and the line height of a lone image.
  if (c.HasInlineChrome && c.HeightPx > 0)
    height = std::max(height, CellFlowSaturate(c.InlineChromeOuterInsetTop + c.InlineChromeOuterInsetBottom + c.HeightPx));
  // An image alone in a cell still sits on a line of text: with a line height of 24 and insets of
  // 10, an image of 8 gives 34, not 18.
  if (fragments->size() == 1 && fragments->front().Kind == THtmlCellFragmentKind::mcfImage && c.LineHeight > 0)
    height = std::max(height, CellFlowSaturate(c.LineHeight + v));
  // 7. Empty cells.
  float result;
  // Bitmap mode has its own minimum: an empty ordinary cell gets at least 20, and the extra 2 px
  // below are not added.
  if (ABitmapMode) {
    result = std::max(height, 0.0f);
    if (fragments->empty() && !presentational)
      result = std::max(result, 20.0f);
  } else if (IsBlankFlowCell(AContext, c, *fragments)) {
    result = 0.0f;
  } else {
    // Ordinary cells with content get 2 px extra, so text of 20 with paddings of 5 and 5 measures
    // 32. An empty cell takes its line height as a minimum instead, or the 2 px if it has a
    // background, a border or vertical padding to show.
    if (!fragments->empty()) {
      if (!presentational)
        height += 2.0f;
    } else if (c.LineHeight > 0) {
      height = std::max(c.LineHeight, height);
    } else if (!presentational && (c.BackgroundColor != 0 || !CellFlowBlank(c.BackgroundImageUrl) || c.BorderWidth > 0 ||
                                   c.PaddingTop > 0 || c.PaddingBottom > 0)) {
      height += 2.0f;
    }
    result = std::max(CellFlowSaturate(height), 0.0f);
  }
  // 8. A declared height is a minimum.
  if (c.HeightPx > 0)
    result = std::max(result, c.HeightPx);
  // Stored after the declared height has been applied, so a later hit can be returned as it is.
  // The spacer and bare cell exits above do not come through here.
  AContext.StoreMeasureCacheValue(key, result);
  if (ticket.Valid)
    AContext.KeepCellHeight(ticket, result);
  return result;
}

// The null image and the false flag belong together: they select the key without a bitmap, the
// kept heights and the rules for blank cells.
float MeasureCellFlowHeight(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell, float AWidth)
{
  return MeasureCellFlowHeightCore(AContext, ACell, QImage(), AWidth, false);
}

// Kept apart from the version above by its key, so that heights measured with and without the
// picture do not answer for each other.
float MeasureCellFlowHeightWithBitmap(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                      const QImage &ABitmap, float AWidth)
{
  return MeasureCellFlowHeightCore(AContext, ACell, ABitmap, AWidth, true);
}

// Places the fragments from top to bottom across the full width of the rectangle. The input
// heights are taken as measured; what does not fit is cut at the bottom edge, not shrunk.
THtmlCellContentFragments LayoutCellContentFragments(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                                     const THtmlCellFlowFragments &AFlowFragments,
                                                     const TRectF &ATextRect)
{
  THtmlCellContentFragments result;
  // The text rectangle with finite, ordered sides.
  TRectF rect{CellFlowFinite(ATextRect.Left), CellFlowFinite(ATextRect.Top), CellFlowFinite(ATextRect.Right),
              CellFlowFinite(ATextRect.Bottom)};
  rect.Right = std::max(rect.Right, rect.Left);
  rect.Bottom = std::max(rect.Bottom, rect.Top);
  const float total = SumCellFlowHeight(AFlowFragments);
  // Not below 0, so a stack taller than the cell starts at the top whatever the alignment and
  // loses its end, not its beginning.
  const float free = std::max(CellFlowSaturate(rect.Height() - total), 0.0f);
  float y = rect.Top;
  // A presentation cell that spans rows and holds structured HTML stays at the top even when it is
  // set to middle; bottom alignment is still honoured.
  const bool topOfSpan = ACell.RowSpan > 1 && ACell.TableIsPresentation &&
                         ACell.VerticalAlign != THtmlVerticalAlign::mvaBottom &&
                         !CellFlowBlank(AContext.GetCellStructuredHtml(ACell));
  if (!topOfSpan) {
    // In a rectangle 100 high with a stack of 60, 40 are free: middle starts 20 down and bottom 40
    // down.
    if (ACell.VerticalAlign == THtmlVerticalAlign::mvaMiddle)
      y = rect.Top + free * 0.5f;
    else if (ACell.VerticalAlign == THtmlVerticalAlign::mvaBottom)
      y = rect.Top + free;
  }
  result.reserve(AFlowFragments.size());
  for (size_t i = 0; i < AFlowFragments.size(); ++i) {
    const THtmlCellFlowFragment &f = AFlowFragments[i];
    // A fragment that starts below the text rectangle keeps an empty rectangle where it starts.
    const float bottom = std::max(y, std::min(CellFlowSaturate(y + CellFlowHeightAnswer(f.Height)), rect.Bottom));
    result.push_back({f.Kind, TRectF{rect.Left, y, rect.Right, bottom}, f.Text});
    // The next fragment continues from the cut edge. With a bottom of 50, an image of 60 ends at
    // 50, and the text after it starts at 54 with height 0, so the result still has one entry per
    // flow fragment.
    y = bottom;
    if (i + 1 < AFlowFragments.size())
      y = CellFlowSaturate(y + CellFlowFragmentGap(f.Kind, AFlowFragments[i + 1].Kind));
  }
  return result;
}

// ---- The cache ----

namespace {

struct TCellFlowKeyHash {
  size_t operator()(const QString &AKey) const noexcept { return size_t(qHash(AKey)); }
};

// One cached flow. The size is remembered from the time of storing, so that eviction subtracts
// exactly what was added.
struct TCellFlowCacheEntry {
  THtmlCellFlowFragmentsRef Fragments;
  std::list<QString>::iterator Recency;  // its place in the recency list: a hit moves it in O(1)
  int64_t Size = 0;
};

// Cache state that changes together under Lock: a key in Entries has one node in Recency, and
// TotalBytes is the sum of the entry sizes. List iterators survive moves and the removal of other
// nodes, which is what allows an entry to hold one.
struct TCellFlowCache {
  TCellFlowCache() { Entries.reserve(2 * CellFlowCacheMaxEntries); }  // no rehashing while it churns at its bound
  std::mutex Lock;
  std::unordered_map<QString, TCellFlowCacheEntry, TCellFlowKeyHash> Entries;
  std::list<QString> Recency;  // least recently used first
  int64_t TotalBytes = 0;
};

// Created on first use; the language makes that initialisation safe when several threads arrive
// together.
TCellFlowCache &CellFlowCache()
{
  static TCellFlowCache cache;
  return cache;
}

}  // namespace

// A rough weight of 64 bytes per fragment and 2 per character: 3 fragments with 100 characters
// weigh 392. An empty flow weighs 1, so it too counts against the byte limit.
int64_t EstimateCellFlowSizeFromCounts(int64_t AFragmentCount, int64_t ACharacterCount)
{
  constexpr int64_t maxSize = 2147483647;
  // Both counts are clamped first, so the products below stay far inside 64 bits.
  const int64_t fragments = std::clamp<int64_t>(AFragmentCount, 0, maxSize);
  const int64_t characters = std::clamp<int64_t>(ACharacterCount, 0, maxSize);
  const int64_t size = 64 * fragments + 2 * characters;
  if (size <= 0)
    return 1;
  return std::min(size, maxSize);
}

int64_t EstimateCellFlowFragmentsSize(const THtmlCellFlowFragments &AFragments)
{
  int64_t characters = 0;
  for (const THtmlCellFlowFragment &f : AFragments) {
    characters += f.Text.size();
    // Past this point the clamp in the estimate gives the same result, so the remaining texts need
    // not be added up.
    if (characters > 2147483647)
      break;
  }
  return EstimateCellFlowSizeFromCounts(int64_t(AFragments.size()), characters);
}

bool TryGetCachedCellFlow(const QString &AKey, THtmlCellFlowFragmentsRef &AFragments)
{
  TCellFlowCache &cache = CellFlowCache();
  const std::lock_guard<std::mutex> guard(cache.Lock);
  const auto it = cache.Entries.find(AKey);
  if (it == cache.Entries.end())
    return false;
  // Moves the existing node to the recently used end without copying the key, and the iterator
  // stored in the entry stays valid.
  cache.Recency.splice(cache.Recency.end(), cache.Recency, it->second.Recency);
  // The caller receives a share of the list, so it stays alive even if the entry is evicted right
  // after the lock is released.
  AFragments = it->second.Fragments;
  return true;
}

void StoreCachedCellFlow(const QString &AKey, THtmlCellFlowFragmentsRef AFragments)
{
  if (!AFragments)
    AFragments = CellFlowEmptyList();
  // Sized before the lock is taken, so that walking the texts does not hold up other threads.
  const int64_t size = EstimateCellFlowFragmentsSize(*AFragments);
  // A flow larger than the whole budget is not stored; otherwise the loop below would empty the
  // cache for it.
  if (size > CellFlowCacheMaxBytes)
    return;
  TCellFlowCache &cache = CellFlowCache();
  const std::lock_guard<std::mutex> guard(cache.Lock);
  const auto [it, inserted] = cache.Entries.try_emplace(AKey);
  // The first stored flow for a key wins, and a repeated store changes neither its place in the
  // recency order nor the byte total.
  if (!inserted)
    return;
  // The node has to exist before the entry is filled, because the entry stores the iterator to it.
  cache.Recency.push_back(AKey);
  it->second = TCellFlowCacheEntry{std::move(AFragments), std::prev(cache.Recency.end()), size};
  cache.TotalBytes += size;
  // Drops the oldest entries until both the count and the byte limit hold. The new entry sits at
  // the far end, so older ones go first.
  while (!cache.Recency.empty() &&
         (int64_t(cache.Recency.size()) > CellFlowCacheMaxEntries || cache.TotalBytes > CellFlowCacheMaxBytes)) {
    const auto victim = cache.Entries.find(cache.Recency.front());
    if (victim != cache.Entries.end()) {
      // The size is subtracted before the erase, which invalidates the iterator it is read
      // through.
      cache.TotalBytes -= victim->second.Size;
      cache.Entries.erase(victim);
    }
    cache.Recency.pop_front();
  }
}

// Adds up the entry sizes afresh next to the running total, and reports the list length next to
// the map size, so a caller can compare each pair for consistency. It walks the whole map while
// holding the lock.
THtmlCellFlowCacheStats CellFlowCacheStats()
{
  TCellFlowCache &cache = CellFlowCache();
  const std::lock_guard<std::mutex> guard(cache.Lock);
  THtmlCellFlowCacheStats stats;
  stats.Entries = int64_t(cache.Entries.size());
  stats.RecencyEntries = int64_t(cache.Recency.size());
  stats.TotalBytes = cache.TotalBytes;
  for (const auto &[key, entry] : cache.Entries)
    stats.SumOfSizes += entry.Size;
  return stats;
}

// Returns a copy taken under the lock, least recently used first. Reading it does not change the
// order.
std::vector<QString> CellFlowCacheKeysByRecency()
{
  TCellFlowCache &cache = CellFlowCache();
  const std::lock_guard<std::mutex> guard(cache.Lock);
  return std::vector<QString>(cache.Recency.begin(), cache.Recency.end());
}

// Map, list and byte total are reset under one lock, as a leftover in one of them would break the
// eviction count. Flows already handed out stay valid through their shared pointers.
void ClearCellFlowCache()
{
  TCellFlowCache &cache = CellFlowCache();
  const std::lock_guard<std::mutex> guard(cache.Lock);
  cache.Entries.clear();
  cache.Recency.clear();
  cache.TotalBytes = 0;
}

} // namespace kivHtml

#undef KIV_CELL_FLOW_PATTERN
