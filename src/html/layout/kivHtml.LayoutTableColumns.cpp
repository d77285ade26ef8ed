/*
 * Turns a table's col and colgroup elements into width hints per column, and works out its cell
 * spacing and whether its layout is fixed. The collector walks the table's children twice: the
 * first walk counts slots, the arrays are then sized, and the second walk fills them. Both walks
 * must accept the same elements in the same order, or widths land on the wrong columns. One
 * overload hands the finished arrays to a row block.
 */
#include "html/layout/kivHtml.LayoutTableColumns.h"

#include <QStringView>

#include <algorithm>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssLengths.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

// Caps a single span as well as the whole count, so a huge span attribute cannot blow up the hint
// arrays. KTableMaxColumns of the table grid has the same value.
constexpr int32_t TableColumnsMax = 96;

bool TableColumnsIsTag(const THtmlNode *ANode, QStringView ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && SameTextAscii(ANode->TagName, ATag);
}

THtmlResolvedStyle TableColumnsResolve(const THtmlNode *ANode, const THtmlResolvedStyle &AParent,
                                       THtmlLayoutBuildState &AState)
{
  THtmlResolvedStyle s;
  ResolveHtmlNodeStyle(ANode, AParent, AState.Stylesheet, s);
  return s;
}

} // namespace

bool HasColChildren(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  for (const THtmlNode *c : ANode->Children)
    if (TableColumnsIsTag(c, u"col"))
      return true;
  return false;
}

// A missing or unreadable span counts as 1, and the clamp turns "0" into 1 and "200" into 96.
int32_t ColumnSpanOf(const THtmlNode *ANode)
{
  int32_t span = 1;
  if (!ANode || !TryParseHtmlInteger(TrimAscii(QStringView(ANode->Attr(u"span"))), span))
    span = 1;
  return std::clamp(span, 1, TableColumnsMax);
}

void AddColumnSpan(const THtmlNode *ANode, int32_t &ACount)
{
  if (ACount >= TableColumnsMax)
    return;
  // With 90 columns counted, a span of 10 gives 96, not 100.
  ACount = std::min(ACount + ColumnSpanOf(ANode), TableColumnsMax);
}

// Gives each slot the element spans the same hints and leaves AFill.Slot on the next free one.
// With Count 4 and Slot 2, a span of 3 fills slots 2 and 3 and stops there.
void ApplyColumnWidthHint(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlColumnHintFill &AFill,
                          THtmlLayoutBuildState &AState)
{
  if (!ANode || !AFill.Hints || AFill.Slot >= AFill.Count)
    return;
  const THtmlResolvedStyle s = TableColumnsResolve(ANode, AParentStyle, AState);
  // A resolved width wins over a max-width; the width attribute is asked only when neither is
  // positive.
  float width = s.WidthPx > 0 ? s.WidthPx : (s.MaxWidthPx > 0 ? s.MaxWidthPx : 0);
  if (width <= 0 && !TrimAscii(QStringView(ANode->Attr(u"width"))).isEmpty())
    width = ParseHtmlPxLength(ANode->Attr(u"width"), 0);
  const float percent = s.WidthPercent > 0 ? s.WidthPercent : (s.MaxWidthPercent > 0 ? s.MaxWidthPercent : 0);
  THtmlColumnWidthHints &h = *AFill.Hints;
  for (int32_t i = ColumnSpanOf(ANode); i > 0 && AFill.Slot < AFill.Count; --i) {
    const qsizetype slot = AFill.Slot;
    // Skipping a missing minimum is enough, because the arrays start out as zeros and a slot is
    // filled once.
    if (s.MinWidthPx > 0)
      h.MinHints[slot] = s.MinWidthPx;
    if (s.MinWidthPercent > 0)
      h.MinPercentHints[slot] = s.MinWidthPercent;
    h.Hints[slot] = std::max(width, 0.0f);
    h.PercentHints[slot] = std::max(percent, 0.0f);
    ++AFill.Slot;
  }
}

void CollectColumnWidthHints(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle, THtmlColumnWidthHints &AHints,
                             THtmlLayoutBuildState &AState)
{
  // Cleared before the early returns, so a null table or one without columns leaves empty arrays,
  // not old values.
  AHints = THtmlColumnWidthHints();
  if (!ATable)
    return;
  int32_t count = 0;
  for (const THtmlNode *c : ATable->Children) {
    if (TableColumnsIsTag(c, u"col")) {
      AddColumnSpan(c, count);
    } else if (TableColumnsIsTag(c, u"colgroup")) {
      // A colgroup with col children counts through them and its own span is ignored; without them
      // its span counts. A bare colgroup with span 2 followed by one col gives 3 slots.
      if (HasColChildren(c)) {
        for (const THtmlNode *col : c->Children)
          if (TableColumnsIsTag(col, u"col"))
            AddColumnSpan(col, count);
      } else {
        AddColumnSpan(c, count);
      }
    }
  }
  if (count <= 0)
    return;
  AHints.MinHints.fill(0, count);
  AHints.MinPercentHints.fill(0, count);
  AHints.Hints.fill(0, count);
  AHints.PercentHints.fill(0, count);
  THtmlColumnHintFill fill{&AHints, count, 0};
  for (const THtmlNode *c : ATable->Children) {
    if (TableColumnsIsTag(c, u"col")) {
      ApplyColumnWidthHint(c, ATableStyle, fill, AState);
    } else if (TableColumnsIsTag(c, u"colgroup")) {
      if (HasColChildren(c)) {
        // The cols of a group resolve against the group's style, not directly against the table's.
        const THtmlResolvedStyle groupStyle = TableColumnsResolve(c, ATableStyle, AState);
        for (const THtmlNode *col : c->Children)
          if (TableColumnsIsTag(col, u"col"))
            ApplyColumnWidthHint(col, groupStyle, fill, AState);
      } else {
        ApplyColumnWidthHint(c, ATableStyle, fill, AState);
      }
    }
  }
}

// All four arrays are assigned even when empty, so hints the block held before do not survive.
void CollectColumnWidthHints(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle, THtmlLayoutBlock &ABlock,
                             THtmlLayoutBuildState &AState)
{
  THtmlColumnWidthHints h;
  CollectColumnWidthHints(ATable, ATableStyle, h, AState);
  ABlock.TableColumnMinHints = h.MinHints;
  ABlock.TableColumnMinPercentHints = h.MinPercentHints;
  ABlock.TableColumnHints = h.Hints;
  ABlock.TableColumnPercentHints = h.PercentHints;
}

float ParseCellSpacing(const QString &AText)
{
  QString t = TrimAscii(AText);
  if (t.isEmpty())
    return 0;
  // The unit is cut out before the number is read: "8px" becomes "8". A percentage has no pixel
  // meaning here and gives 0, as does a negative number.
  const qsizetype px = IndexOfAscii(t, u"px");
  if (px >= 0)
    t.remove(px, 2);
  if (t.contains(QLatin1Char('%')))
    return 0;
  // Invariant reading: a mail lays out the same on every desktop, whatever its number format.
  float v = 0;
  if (!TryParseCssInvariantFloat(t, v))
    return 0;
  return v < 0 ? 0 : v;
}

// The order decides: collapsed borders leave no spacing whatever the attribute says, then a
// positive border-spacing wins, then a non-blank cellspacing. So cellspacing "0" gives 0, while a
// blank one gives the default of 2.
float TableCellSpacing(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle)
{
  if (!ATable || ATableStyle.BorderCollapse)
    return 0;
  if (ATableStyle.BorderSpacing > 0)
    return ATableStyle.BorderSpacing;
  const QString attr = ATable->Attr(u"cellspacing");
  if (!TrimAscii(QStringView(attr)).isEmpty())
    return ParseCellSpacing(attr);
  return 2;  // the HTML default
}

bool IsTableLayoutFixed(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle)
{
  if (!ATable)
    return false;
  if (ATableStyle.TableLayoutFixed)
    return true;
  // The raw attribute is the fallback when the resolved style lacks the flag; it matches with no
  // space or one space after the colon.
  const QString style = AsciiLower(ATable->Attr(u"style"));
  return style.contains(u"table-layout:fixed") || style.contains(u"table-layout: fixed");
}

} // namespace kivHtml
