/*
 * Works on the layout records for blocks, cells and runs, mostly by expanding the field-list
 * macros, so that copying from a resolved style, comparing with it and dumping to text follow
 * those lists, while the byte estimate names its members by hand. In a dump, nested runs and cells
 * go back through the dump function of their own type. The padding and chrome helpers are plain
 * arithmetic on a record or on widths passed by reference. The rest serves the tree walk: a memo
 * that finds a node's position among its siblings, and a table-width query that is forwarded to a
 * handler held in the build state.
 */
#include "html/layout/kivHtml.LayoutRecords.h"

#include <cstdint>
#include <iterator>
#include <new>

#include <QStringList>

#include <algorithm>
#include <type_traits>

namespace kivHtml {

namespace {

// True when S has a member N of exactly type T. Evaluated inside a template so that a missing
// member is a false requirement, not an error.
#define KIV_LAYOUT_RECORD_HAS(S, T, N) \
  ([]<typename KS>(KS *) { \
    if constexpr (requires(KS &s) { s.N; }) \
      return std::is_same_v<std::remove_cvref_t<decltype(std::declval<KS &>().N)>, T>; \
    else \
      return false; \
  }(static_cast<S *>(nullptr)))

// Only the three specializations below have a body, so using another record type does not build.
template <typename TRecord> void LayoutRecordsCopyShared(TRecord &ADest, const THtmlResolvedStyle &ASource);

// The lambda is generic so that a name the style lacks discards the statement instead of failing
// to compile. A field with the same name but another type is skipped silently, so changing a type
// on one side alone ends its copying. The expansion needs ADest and ASource in scope.
#define KIV_LAYOUT_COPY_FROM_STYLE(T, N, D) \
  [&]<typename KS>(const KS &s) { \
    if constexpr (requires { s.N; }) \
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(s.N)>, T>) \
        ADest.N = s.N; \
  }(ASource);

template <> void LayoutRecordsCopyShared(THtmlLayoutBlock &ADest, const THtmlResolvedStyle &ASource)
{
  KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_LAYOUT_COPY_FROM_STYLE)
}
template <> void LayoutRecordsCopyShared(THtmlLayoutCell &ADest, const THtmlResolvedStyle &ASource)
{
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_LAYOUT_COPY_FROM_STYLE)
}
template <> void LayoutRecordsCopyShared(THtmlLayoutRun &ADest, const THtmlResolvedStyle &ASource)
{
  KIV_HTML_LAYOUT_RUN_FIELDS(KIV_LAYOUT_COPY_FROM_STYLE)
}
#undef KIV_LAYOUT_COPY_FROM_STYLE

// Field dump: one text per value type.
QString LayoutRecordsValueText(bool AValue) { return AValue ? QStringLiteral("1") : QStringLiteral("0"); }
// Nine significant digits are enough to tell any two different floats apart, so 0.1f appears as
// 0.100000001.
QString LayoutRecordsValueText(float AValue) { return QString::number(double(AValue), 'g', 9); }
QString LayoutRecordsValueText(int32_t AValue) { return QString::number(AValue); }
// Hexadecimal in capitals after a dollar sign: 255 gives $FF, while the other integer overloads
// stay decimal.
QString LayoutRecordsValueText(uint32_t AValue) { return QStringLiteral("$") + QString::number(AValue, 16).toUpper(); }
QString LayoutRecordsValueText(uint64_t AValue) { return QString::number(AValue); }
QString LayoutRecordsValueText(uint8_t AValue) { return QString::number(AValue); }
QString LayoutRecordsValueText(const QString &AValue) { return QLatin1Char('"') + AValue + QLatin1Char('"'); }
QString LayoutRecordsValueText(const QStringList &AValue)
{
  return QLatin1Char('[') + AValue.join(QLatin1Char('|')) + QLatin1Char(']');
}
QString LayoutRecordsValueText(const THtmlIntrinsicSizeSpec &AValue)
{
  return QStringLiteral("{%1,%2,%3,%4}")
      .arg(int(AValue.Kind))
      .arg(double(AValue.LimitPx))
      .arg(double(AValue.LimitPercent))
      .arg(AValue.HasPercentLimit ? 1 : 0);
}
// Enums are dumped as their number, so reordering enumerators changes the dump text.
template <typename E> requires std::is_enum_v<E> QString LayoutRecordsValueText(E AValue)
{
  return QString::number(int(AValue));
}
// The overloads for the element types must be declared above this template, since
// argument-dependent lookup finds nothing for built-in types.
template <typename T, size_t K> QString LayoutRecordsValueText(const std::array<T, K> &AValue)
{
  QStringList parts;
  for (const T &v : AValue)
    parts << LayoutRecordsValueText(v);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
QString LayoutRecordsValueText(const THtmlLinearGradientStops &AValue)
{
  QStringList parts;
  for (const THtmlLinearGradientStop &s : AValue)
    parts << LayoutRecordsValueText(uint32_t(s.Color)) + QLatin1Char('@') + LayoutRecordsValueText(s.Offset);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
QString LayoutRecordsValueText(const THtmlFloatArray &AValue)
{
  QStringList parts;
  for (float v : AValue)
    parts << LayoutRecordsValueText(v);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
QString LayoutRecordsValueText(const THtmlLayoutTableGridSlots &AValue)
{
  QStringList parts;
  for (const THtmlLayoutTableGridSlot &s : AValue)
    parts << QStringLiteral("{%1,%2,%3,%4,%5}")
                 .arg(s.Occupied ? 1 : 0)
                 .arg(s.IsOrigin ? 1 : 0)
                 .arg(s.OriginRowIndex)
                 .arg(s.OriginColumnIndex)
                 .arg(s.OriginCellIndex);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
// Fields inside a run are joined with semicolons and the runs with commas, which keeps the two
// levels apart in one line of text.
QString LayoutRecordsValueText(const THtmlLayoutRuns &AValue)
{
  QStringList parts;
  for (const THtmlLayoutRun &r : AValue)
    parts << QLatin1Char('{') + DumpLayoutRun(r).join(QLatin1Char(';')) + QLatin1Char('}');
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
QString LayoutRecordsValueText(const THtmlLayoutCells &AValue)
{
  QStringList parts;
  for (const THtmlLayoutCell &c : AValue)
    parts << QLatin1Char('{') + DumpLayoutCell(c).join(QLatin1Char(';')) + QLatin1Char('}');
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Expects a list r and a record ARecord in the enclosing function. The overload is picked by the
// member's own type, so a field of a new type needs a LayoutRecordsValueText of its own.
#define KIV_LAYOUT_DUMP_FIELD(T, N, D) r << QStringLiteral(#N "=") + LayoutRecordsValueText(ARecord.N);

// QString holds UTF-16 units of two bytes; spare capacity and the string's own heap header are not
// counted.
int64_t LayoutRecordsTextBytes(const QString &AText) { return int64_t(AText.size()) * 2; }

int64_t LayoutRecordsRunBytes(const THtmlLayoutRun &ARun)
{
  return int64_t(sizeof(THtmlLayoutRun)) + LayoutRecordsTextBytes(ARun.Text) + LayoutRecordsTextBytes(ARun.FontFamily) +
         LayoutRecordsTextBytes(ARun.LinkHref) + LayoutRecordsTextBytes(ARun.ImageUrl) +
         LayoutRecordsTextBytes(ARun.ImageAlt) + LayoutRecordsTextBytes(ARun.FormControlKey) +
         int64_t(ARun.FormControlLinearGradientStops.size()) * int64_t(sizeof(THtmlLinearGradientStop));
}

} // namespace

// Adds the percentage share to the pixel padding of each side, top and bottom included, always
// measured against the width. With a width of 400, a left padding of 10 and 5 percent, w is 4 and
// the result is 10 + 5 * 4 = 30. Negative inputs count as 0.
void ResolveLayoutCellPercentPadding(THtmlLayoutCell &ACell, float AAvailableWidth)
{
  // Summed in double and stored as float, so the result does not depend on float rounding order.
  const double w = std::max(double(AAvailableWidth), 0.0) * 0.01;
  ACell.PaddingLeft = float(std::max(double(ACell.PaddingLeft), 0.0) + std::max(double(ACell.PaddingLeftPercent), 0.0) * w);
  ACell.PaddingTop = float(std::max(double(ACell.PaddingTop), 0.0) + std::max(double(ACell.PaddingTopPercent), 0.0) * w);
  ACell.PaddingRight = float(std::max(double(ACell.PaddingRight), 0.0) + std::max(double(ACell.PaddingRightPercent), 0.0) * w);
  ACell.PaddingBottom =
      float(std::max(double(ACell.PaddingBottom), 0.0) + std::max(double(ACell.PaddingBottomPercent), 0.0) * w);
  // Clearing the percentages keeps a second call from adding the same share again.
  ACell.PaddingLeftPercent = ACell.PaddingTopPercent = ACell.PaddingRightPercent = ACell.PaddingBottomPercent = 0;
}

// A zero or negative width yields no percentage share, yet the percentages are still cleared, so a
// later call with the real width cannot recover them.
void ResolveLayoutBlockPercentPadding(THtmlLayoutBlock &ABlock, float AAvailableWidth)
{
  const double w = std::max(double(AAvailableWidth), 0.0) * 0.01;
  ABlock.PaddingLeft =
      float(std::max(double(ABlock.PaddingLeft), 0.0) + std::max(double(ABlock.PaddingLeftPercent), 0.0) * w);
  ABlock.PaddingTop = float(std::max(double(ABlock.PaddingTop), 0.0) + std::max(double(ABlock.PaddingTopPercent), 0.0) * w);
  ABlock.PaddingRight =
      float(std::max(double(ABlock.PaddingRight), 0.0) + std::max(double(ABlock.PaddingRightPercent), 0.0) * w);
  ABlock.PaddingBottom =
      float(std::max(double(ABlock.PaddingBottom), 0.0) + std::max(double(ABlock.PaddingBottomPercent), 0.0) * w);
  ABlock.PaddingLeftPercent = ABlock.PaddingTopPercent = ABlock.PaddingRightPercent = ABlock.PaddingBottomPercent = 0;
}

// The border counts on both sides: paddings of 10 and 10 with a border of 1 give 22. Negative
// values count as 0.
float HorizontalBoxChrome(float APaddingLeft, float APaddingRight, float ABorderWidth)
{
  return float(std::max(double(APaddingLeft), 0.0) + std::max(double(APaddingRight), 0.0) +
               2.0 * std::max(double(ABorderWidth), 0.0));
}

// Turns content-box widths into outer widths; border-box widths already include the chrome and
// stay as they are. With a chrome of 22, a width of 200 becomes 222. Nothing records that this was
// done, so a second call would add the chrome again.
void AddHorizontalChromeToWidths(float &AMinWidth, float &AWidth, float &AMaxWidth, float APaddingLeft,
                                 float APaddingRight, float ABorderWidth, bool AIsBorderBox)
{
  if (AIsBorderBox)
    return;
  const float chrome = HorizontalBoxChrome(APaddingLeft, APaddingRight, ABorderWidth);
  // Written as a negation so that a NaN chrome also leaves the widths alone.
  if (!(chrome > 0))
    return;
  // Widths of zero or less are left untouched, so an absent width does not turn into one as wide
  // as the chrome.
  if (AMinWidth > 0)
    AMinWidth = float(double(AMinWidth) + chrome);
  if (AWidth > 0)
    AWidth = float(double(AWidth) + chrome);
  if (AMaxWidth > 0)
    AMaxWidth = float(double(AMaxWidth) + chrome);
}

void ResetLayoutBlock(THtmlLayoutBlock &ABlock)
{
  // Made afresh in place: an assignment from a fresh record builds that record beside this one
  // and moves it over field by field, and every block of a layout is reset once or twice.
  static_assert(std::is_nothrow_default_constructible_v<THtmlLayoutBlock>);
  // No live object exists between these two lines. The assertion above guarantees that the
  // constructor cannot throw here, which would leave the owner to destroy the block a second time.
  // References to the block's strings or list items end here.
  ABlock.~THtmlLayoutBlock();
  new (&ABlock) THtmlLayoutBlock();
}

// Overwrites the shared fields and leaves the others as they were, so block-specific values set
// earlier survive, but an adjusted shared field does not.
void CopySharedResolvedStyleFields(THtmlLayoutBlock &ABlock, const THtmlResolvedStyle &AStyle)
{
  LayoutRecordsCopyShared(ABlock, AStyle);
}
void CopySharedResolvedStyleFields(THtmlLayoutCell &ACell, const THtmlResolvedStyle &AStyle)
{
  LayoutRecordsCopyShared(ACell, AStyle);
}
void CopySharedResolvedStyleFields(THtmlLayoutRun &ARun, const THtmlResolvedStyle &AStyle)
{
  LayoutRecordsCopyShared(ARun, AStyle);
}

// Built once on first use, in the order of the style's field list. It applies the same
// name-and-type test as the copy, so it names the fields that CopySharedResolvedStyleFields sets
// on a block.
const QList<THtmlStyleField> &LayoutBlockSharedStyleFields()
{
  static const QList<THtmlStyleField> fields = [] {
    QList<THtmlStyleField> r;
#define KIV_LAYOUT_SHARED_FIELD(T, N, D, INH) \
  if constexpr (KIV_LAYOUT_RECORD_HAS(THtmlLayoutBlock, T, N)) \
    r << THtmlStyleField::N;
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_LAYOUT_SHARED_FIELD)
#undef KIV_LAYOUT_SHARED_FIELD
    return r;
  }();
  return fields;
}

// False means either that the values differ or that the block has no field of that name and type;
// LayoutBlockSharedStyleFields tells the two apart. Floats are compared exactly.
bool LayoutBlockFieldEqualsStyle(const THtmlLayoutBlock &ABlock, const THtmlResolvedStyle &AStyle, THtmlStyleField AField)
{
  switch (AField) {
// Each case returns from its lambda, so no case falls through to the next.
#define KIV_LAYOUT_FIELD_EQUALS(T, N, D, INH) \
  case THtmlStyleField::N: \
    return [&]<typename KB>(const KB &b) { \
      if constexpr (requires { b.N; }) { \
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(b.N)>, T>) \
          return b.N == AStyle.N; \
        else \
          return false; \
      } else \
        return false; \
    }(ABlock);
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_LAYOUT_FIELD_EQUALS)
#undef KIV_LAYOUT_FIELD_EQUALS
  case THtmlStyleField::Count:
    break;
  }
  return false;
}

// Gives one name=value entry per field in list order, so the dumps of two blocks can be compared
// entry by entry.
QStringList DumpLayoutBlock(const THtmlLayoutBlock &ARecord)
{
  QStringList r;
  KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_LAYOUT_DUMP_FIELD)
  return r;
}

QStringList DumpLayoutRun(const THtmlLayoutRun &ARecord)
{
  QStringList r;
  KIV_HTML_LAYOUT_RUN_FIELDS(KIV_LAYOUT_DUMP_FIELD)
  return r;
}

QStringList DumpLayoutCell(const THtmlLayoutCell &ARecord)
{
  QStringList r;
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_LAYOUT_DUMP_FIELD)
  return r;
}
#undef KIV_LAYOUT_DUMP_FIELD

// An estimate from sizes and element counts, without allocator overhead or unused container
// capacity.
int64_t EstimateLayoutBlockBytes(const THtmlLayoutBlock &ABlock)
{
  int64_t n = int64_t(sizeof(THtmlLayoutBlock));
  // This list is kept by hand: a string or container added to the block's fields is not counted
  // until it is added here too.
  n += LayoutRecordsTextBytes(ABlock.NestedHtml) + LayoutRecordsTextBytes(ABlock.MetaText) +
       LayoutRecordsTextBytes(ABlock.MetaUrl) + LayoutRecordsTextBytes(ABlock.LinkHref) +
       LayoutRecordsTextBytes(ABlock.TableKey) + LayoutRecordsTextBytes(ABlock.FontFamily) +
       LayoutRecordsTextBytes(ABlock.SourceNodePath) + LayoutRecordsTextBytes(ABlock.ParentNodePath) +
       LayoutRecordsTextBytes(ABlock.FormattingContextPath) + LayoutRecordsTextBytes(ABlock.BackgroundImageUrl);
  n += int64_t(ABlock.TableGridSlots.size()) * int64_t(sizeof(THtmlLayoutTableGridSlot));
  n += int64_t(ABlock.TableColumnMinHints.size() + ABlock.TableColumnMinPercentHints.size() +
               ABlock.TableColumnHints.size() + ABlock.TableColumnPercentHints.size()) *
       int64_t(sizeof(float));
  for (const THtmlLayoutRun &r : ABlock.Runs)
    n += LayoutRecordsRunBytes(r);
  // An entry of three characters adds 3 * 2 + 8 = 14 bytes.
  for (const QString &c : ABlock.Cells)
    n += LayoutRecordsTextBytes(c) + 8;
  // A cell's runs are counted in full as well, on top of the block's own runs.
  for (const THtmlLayoutCell &c : ABlock.CellItems) {
    n += int64_t(sizeof(THtmlLayoutCell)) + LayoutRecordsTextBytes(c.Text) + LayoutRecordsTextBytes(c.ContentHtml) +
         LayoutRecordsTextBytes(c.NestedHtml) + LayoutRecordsTextBytes(c.ImageUrl) + LayoutRecordsTextBytes(c.FontFamily);
    for (const THtmlLayoutRun &r : c.Runs)
      n += LayoutRecordsRunBytes(r);
  }
  return n;
}

#undef KIV_LAYOUT_RECORD_HAS

} // namespace kivHtml

#include "html/dom/kivHtml.Dom.h"

namespace kivHtml {

// Tries the last position found for this parent, then the first child, then the stored index. Each
// hit is checked against the current child list before it is returned, so an outdated entry costs
// time but gives no wrong position. A null node or one without a parent gives -1.
int THtmlChildIndexMemo::IndexOf(const THtmlNode *ANode)
{
  if (!ANode || !ANode->Parent)
    return -1;
  const THtmlNode *parent = ANode->Parent;
  // Nodes lie a fixed size apart, so the address is mixed before it picks a slot.
  TLast &last = FLast[size_t((uint64_t(reinterpret_cast<uintptr_t>(parent)) * 0x9E3779B97F4A7C15ull) >> 61)];
  // The shift by 61 leaves the top three bits of the 64-bit product, values 0 to 7, so the slot
  // count must stay 8. Parents that share a slot displace each other.
  static_assert(std::size(decltype(FLast){}) == 8);
  // A walk in order that skips a few siblings (elements between texts) is found by a short scan.
  if (parent == last.Parent)
    for (int i = last.Index; i <= last.Index + 8; ++i)
      if (i >= 0 && i < parent->Children.Count() && parent->Children[i] == ANode) {
        // The next search starts from here: after a hit at 4, positions 4 to 12 are tried.
        last.Index = i;
        return i;
      }
  // A walk in order starts at the first child: no index of the parent's children is needed then.
  if (parent->Children.Count() > 0 && parent->Children[0] == ANode) {
    last = {parent, 0};
    return 0;
  }
  // An entry is stale when its index lies past the end or another node now stands there. All
  // children of the parent are then renumbered in one pass, which serves later lookups of their
  // siblings too.
  auto it = FIndex.find(ANode);
  if (it == FIndex.end() || it->second >= parent->Children.Count() || parent->Children[it->second] != ANode) {
    for (int i = 0; i < parent->Children.Count(); ++i)
      FIndex[parent->Children[i]] = i;
    it = FIndex.find(ANode);
  }
  if (it != FIndex.end() && it->second < parent->Children.Count() && parent->Children[it->second] == ANode) {
    last = {parent, it->second};
    return it->second;
  }
  // Reached when the node names a parent whose child list does not contain it.
  return -1;
}

// The outputs are reset before the handler is looked up, so without a handler the caller gets
// false and neutral values instead of leftovers from an earlier call.
bool ResolveTableWidthConstraints(const THtmlNode *ANode, const THtmlResolvedStyle &AContextStyle, float &AWidthPx,
                                  bool &AMarginRightAuto, bool &AMarginLeftAuto, THtmlTextAlign &ATextAlign,
                                  float &AMaxWidthPercent, float &AMaxWidthPx, float &AWidthPercent,
                                  THtmlLayoutBuildState &AState)
{
  AWidthPx = 0;
  AMarginRightAuto = false;
  AMarginLeftAuto = false;
  ATextAlign = THtmlTextAlign::mtaAuto;
  AMaxWidthPercent = 0;
  AMaxWidthPx = 0;
  AWidthPercent = 0;
  if (!AState.ResolveTableWidthConstraintsHandler)
    return false;
  return AState.ResolveTableWidthConstraintsHandler(ANode, AContextStyle, AWidthPx, AMarginRightAuto, AMarginLeftAuto,
                                                    ATextAlign, AMaxWidthPercent, AMaxWidthPx, AWidthPercent, AState);
}

} // namespace kivHtml
