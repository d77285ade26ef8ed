/*
 * Turns a container's grid settings and child blocks into one position and size per child.
 * LayoutGridItem is asked for a single child, has ComputeGridContainerLayout lay out the whole
 * container, and picks that child's entry, which may come from a memo kept in the work object. The
 * computation runs in a fixed order: column count, cell placement, column widths, row heights,
 * then final boxes. Widths must be settled before heights, because a block's height is measured at
 * its column width. The text helpers turn track lists and area strings into tokens and sizes, and
 * an occupancy table with a limited budget keeps placed items from overlapping.
 */
#include "html/layout/kivHtml.LayoutGrid.h"

#include "html/layout/kivHtml.LayoutSizing.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivHtml {

namespace {

// Nested repeat() deeper than this stays a plain token.
constexpr int KGridMaxRepeatNesting = 16;

// Parses with the C locale, so "." is the decimal separator whatever the user's settings. Infinity
// and NaN count as failure, and AValue is left untouched then.
bool GridNumber(const QString &AText, double &AValue)
{
  bool ok = false;
  const double v = QLocale::c().toDouble(AText.trimmed(), &ok);
  if (!ok || !std::isfinite(v))
    return false;
  AValue = v;
  return true;
}

// Expects ALower already in lower case and AName in lower case with its opening parenthesis.
// "minmax(1px,2px)" with "minmax(" gives "1px,2px". AInside is written only on success.
bool GridFunction(const QString &ALower, const char *AName, QString &AInside)
{
  const QString name = QString::fromLatin1(AName);
  if (!ALower.startsWith(name) || !ALower.endsWith(u')') || ALower.size() < name.size() + 1)
    return false;
  AInside = ALower.mid(name.size(), ALower.size() - name.size() - 1);
  return true;
}

// Index of the first comma outside parentheses; -1 when none.
qsizetype GridTopLevelComma(const QString &AText)
{
  int depth = 0;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == u'(')
      ++depth;
    else if (c == u')')
      depth = std::max(depth - 1, 0);
    else if (c == u',' && depth == 0)
      return i;
  }
  return -1;
}

// The units are dropped without scaling, so "12px" and "12pt" both read as 12. Text with another
// unit keeps it and then fails in GridNumber, which sends callers to their fallback.
QString GridStripUnits(QString AText)
{
  AText.remove(QStringLiteral("px"), Qt::CaseInsensitive);
  AText.remove(QStringLiteral("pt"), Qt::CaseInsensitive);
  return AText;
}

// The caller has checked that the text ends in "fr", so cutting two characters leaves the number.
// "2fr" gives 2, while a bare "fr" and "0.5fr" both give 1, because smaller factors are raised to
// 1.
double GridFrFactor(const QString &ALower)
{
  double v = 0;
  if (!GridNumber(ALower.left(ALower.size() - 2), v))
    return 1;
  return std::max(v, 1.0);
}

// Flattens repeat() into plain tokens by recursion: "repeat(2, 10px 1fr) 5px" becomes 10px 1fr
// 10px 1fr 5px. A repeat() without a top-level comma, or one nested too deep, is kept as it
// stands. The list is capped at KHtmlGridMaxTracks on each level, so nested repeats cannot
// multiply without bound.
QStringList GridExpand(const QString &AText, int32_t AHint, double AGap, double AAvailable, int ADepth)
{
  QStringList out;
  for (const QString &token : SplitGridTrackTokens(AText.trimmed())) {
    if (out.size() >= KHtmlGridMaxTracks)
      break;
    const QString lower = token.toLower();
    QString inside;
    if (ADepth < KGridMaxRepeatNesting && GridFunction(lower, "repeat(", inside)) {
      // The cut is made from token and not from lower, to keep the original spelling. 7 is the
      // length of "repeat(", and 8 also drops the closing parenthesis.
      inside = token.mid(7, token.size() - 8).trimmed();
      const qsizetype comma = GridTopLevelComma(inside);
      if (comma >= 0) {
        const QString countText = inside.left(comma).trimmed();
        const QString body = inside.mid(comma + 1).trimmed();
        // The body is expanded first, so that an automatic count below measures the real tracks of
        // one repetition and not an inner repeat() as a single token.
        QStringList bodyTokens = GridExpand(body, AHint, AGap, AAvailable, ADepth + 1);
        if (bodyTokens.isEmpty())
          bodyTokens = SplitGridTrackTokens(body);
        int64_t count;
        // Both keywords give the same count here; tracks that end up empty are not collapsed for
        // either.
        if (countText.compare(QStringLiteral("auto-fit"), Qt::CaseInsensitive) == 0 ||
            countText.compare(QStringLiteral("auto-fill"), Qt::CaseInsensitive) == 0) {
          count = CountGridAutoRepeat(bodyTokens, std::max(AHint, 1), AGap, AAvailable);
        } else {
          bool ok = false;
          count = countText.toLongLong(&ok);
          // A count that is not a number, or is zero or negative, still yields the body once:
          // "repeat(0, 10px)" gives one 10px track.
          if (!ok || count <= 0)
            count = 1;
        }
        for (int64_t n = 0; n < count && out.size() < KHtmlGridMaxTracks && !bodyTokens.isEmpty(); ++n)
          for (const QString &b : bodyTokens)
            if (out.size() < KHtmlGridMaxTracks)
              out << b;
        continue;
      }
    }
    out << token;
  }
  return SplitGridTrackTokens(out.join(u' '));
}

} // namespace

// Splits at white space outside parentheses, so "minmax(10px, 1fr) 2fr" gives two tokens. A stray
// closing parenthesis cannot push the depth below 0, and after an unclosed opening one the rest of
// the text stays a single token.
QStringList SplitGridTrackTokens(const QString &AText)
{
  QStringList out;
  QString current;
  int depth = 0;
  auto flush = [&]() {
    const QString t = current.trimmed();
    if (!t.isEmpty())
      out << t;
    current.clear();
  };
  for (QChar c : AText) {
    if ((c == u'\t' || c == u'\n' || c == u'\r' || c == u' ') && depth == 0) {
      flush();
      continue;
    }
    if (c == u'(')
      ++depth;
    else if (c == u')')
      depth = std::max(depth - 1, 0);
    current += c;
  }
  flush();
  return out;
}

QStringList ExpandGridTrackList(const QString &AText, int32_t ACountHint, double AGap, double AAvailable)
{
  return GridExpand(AText, ACountHint, AGap, AAvailable, 0);
}

// Counts how many repetitions fit. Each one needs its own size plus one gap, except that the last
// needs no gap after it, which is why AGap is added to the available space. With "minmax(200px,
// 1fr)", a gap of 10 and 650 available, 660 / 210 is 3.14, so 3. The result lies within
// 1..KHtmlGridMaxTracks.
int32_t CountGridAutoRepeat(const QStringList &ATokens, int32_t ACountHint, double AGap, double AAvailable)
{
  double s = 0;
  for (qsizetype i = 0; i < ATokens.size(); ++i)
    s += (i > 0 ? AGap : 0.0) + EstimateGridTrackMinSize(ATokens[i], AAvailable);
  // An fr token has an estimated minimum of 0, so a body of one fr token would have no size to
  // divide by. It takes the share that the hint suggests, at least 24.
  if (s <= 0)
    s = std::max(AAvailable / double(std::max(ACountHint, 1)), 24.0);
  const double count = std::floor((AGap + AAvailable) / std::max(AGap + s, 1.0));
  // The negated comparison also catches NaN, which would otherwise reach the integer cast.
  if (!(count >= 1))
    return 1;
  return int32_t(std::min(count, double(KHtmlGridMaxTracks)));
}

// Resolves a single length in pixels, never below 0. Percentages refer to APercentBase, so "25%"
// of 400 is 100. Empty text, fr values and anything unreadable give AFallback, which lets each
// caller choose what an unknown length means. fit-content() is resolved through its argument.
double ResolveGridTrackLength(const QString &AText, double AFallback, double APercentBase)
{
  const QString t = AText.trimmed().toLower();
  if (t.isEmpty())
    return AFallback;
  QString inside;
  if (GridFunction(t, "fit-content(", inside))
    return std::max(ResolveGridTrackLength(inside, AFallback, APercentBase), 0.0);
  double v = 0;
  // A percentage that cannot be read gives 0 and not the fallback, unlike other unreadable text.
  if (t.contains(u'%')) {
    QString n = t;
    n.remove(u'%');
    if (!GridNumber(n, v))
      return 0;
    return std::max(v * 0.01 * APercentBase, 0.0);
  }
  if (t.endsWith(QStringLiteral("fr")))
    return AFallback;
  if (!GridNumber(GridStripUnits(t), v))
    return AFallback;
  return std::max(v, 0.0);
}

// Gives the least width a track is assumed to need before any content is measured. Content-based
// keywords count as 24 and a plain fr as 0, since it lives on leftover space. For minmax() the
// first argument decides: "minmax(100px, 1fr)" gives 100.
double EstimateGridTrackMinSize(const QString &AToken, double AAvailable)
{
  const QString t = AToken.trimmed().toLower();
  if (t.isEmpty())
    return 24;
  QString inside;
  if (GridFunction(t, "minmax(", inside)) {
    const qsizetype comma = GridTopLevelComma(inside);
    if (comma >= 0) {
      const QString m = inside.left(comma).trimmed();
      const QString M = inside.mid(comma + 1).trimmed();
      // A content-based minimum has no number of its own, so the maximum stands in: "minmax(auto,
      // 300px)" gives 300, and "minmax(auto, 1fr)" falls back to 24.
      if (m == u"auto" || m == u"min-content" || m == u"max-content")
        return std::max(ResolveGridTrackLength(M, 24, AAvailable), 24.0);
      return std::max(ResolveGridTrackLength(m, 24, AAvailable), 0.0);
    }
  }
  if (GridFunction(t, "fit-content(", inside) || t == u"auto" || t == u"min-content" || t == u"max-content")
    return 24;
  if (t.contains(u'%'))
    return std::max(ResolveGridTrackLength(t, 24, AAvailable), 1.0);
  if (t.endsWith(QStringLiteral("fr")))
    return 0;
  return std::max(ResolveGridTrackLength(t, 24, AAvailable), 1.0);
}

// Sizes one axis in two passes. The first gives each track its fixed or minimum size and collects
// the fr factors; the second shares what is left. For "100px 1fr 2fr" in 420 with gaps of 10, 420
// - 100 - 20 leaves 300, so the tracks are 100, 100 and 200. AMin and AMax hold content sizes per
// track and may be shorter than the track count. The result has at least ATrackCount entries, and
// more if the template lists more.
std::vector<double> SizeGridTracks(const QString &ATemplate, int32_t ATrackCount, const QString &AAutoText,
                                   const std::vector<double> &AMax, const std::vector<double> &AMin, double AGap,
                                   double AW)
{
  const QStringList explicitTracks = ExpandGridTrackList(ATemplate, ATrackCount, AGap, AW);
  const QStringList autoTracks = ExpandGridTrackList(AAutoText, 1, AGap, AW);
  const int32_t c = std::max({ATrackCount, int32_t(explicitTracks.size()), 1});
  std::vector<double> size(static_cast<size_t>(c), 0.0);
  std::vector<double> fr(static_cast<size_t>(c), 0.0);
  double fixed = 0, frSum = 0;
  for (int32_t i = 0; i < c; ++i) {
    const double minC = size_t(i) < AMin.size() ? AMin[size_t(i)] : 0.0;
    const double maxC = size_t(i) < AMax.size() ? AMax[size_t(i)] : 0.0;
    // mc and xc are the content minimum and maximum of this track. A track with no content counts
    // as 24, and xc is never below mc, which the std::clamp calls further down require.
    const double mc = minC > 0 ? std::max(minC, 1.0) : 24.0;
    const double xc = std::max(mc, maxC > 0 ? maxC : 0.0);
    QString token;
    // Tracks past the template cycle through the automatic list. With two template tracks and the
    // automatic list "10px 20px", tracks 2, 3 and 4 (counted from 0) get 10, 20 and 10.
    if (i < explicitTracks.size())
      token = explicitTracks[i];
    else if (autoTracks.isEmpty())
      token = QStringLiteral("auto");
    else
      token = autoTracks[(i - explicitTracks.size()) % autoTracks.size()];
    token = token.toLower();
    QString inside;
    double s = 0;
    if (GridFunction(token, "minmax(", inside) && GridTopLevelComma(inside) >= 0) {
      const qsizetype comma = GridTopLevelComma(inside);
      const QString m = inside.left(comma).trimmed();
      const QString M = inside.mid(comma + 1).trimmed();
      double b;
      if (m == u"auto" || m == u"min-content")
        b = mc;
      else if (m == u"max-content")
        b = xc;
      else
        b = EstimateGridTrackMinSize(m, AW);
      // The minimum is booked in fixed at once, so that fr tracks later share only what remains
      // after every minimum is met.
      size[size_t(i)] = b;
      fixed += b;
      // An fr maximum keeps the minimum as its base and adds a share of the free space on top of
      // it.
      if (M.endsWith(QStringLiteral("fr"))) {
        fr[size_t(i)] = GridFrFactor(M);
        frSum += fr[size_t(i)];
      } else {
        double v;
        QString fitInside;
        if (M == u"auto" || M == u"max-content")
          v = xc;
        else if (M == u"min-content")
          v = mc;
        else if (GridFunction(M, "fit-content(", fitInside))
          v = std::clamp(ResolveGridTrackLength(M, b, AW), b, std::max(b, xc));
        else
          v = ResolveGridTrackLength(M, b, AW);
        // A maximum below the minimum is ignored: "minmax(200px, 100px)" stays at 200. Only the
        // difference is added to fixed, because b is already in it.
        if (v > b) {
          size[size_t(i)] = v;
          fixed += v - b;
        }
      }
      continue;
    }
    // A pure fr track adds nothing to fixed and stays at 0 until the free space is shared out.
    if (token.endsWith(QStringLiteral("fr"))) {
      fr[size_t(i)] = GridFrFactor(token);
      frSum += fr[size_t(i)];
      continue;
    }
    if (token.contains(u'%')) {
      QString n = token;
      n.remove(u'%');
      double v = 0;
      s = GridNumber(n, v) ? std::max(v * 0.01 * AW, 0.0) : 0.0;
    } else if (GridFunction(token, "fit-content(", inside)) {
      // The argument is a limit and not a size: the track never falls below its content minimum
      // nor grows past its content maximum.
      s = std::clamp(ResolveGridTrackLength(token, mc, AW), mc, xc);
    } else if (token == u"min-content" || token == u"auto") {
      s = mc;
    } else if (token == u"max-content") {
      s = xc;
    } else {
      double v = 0;
      s = GridNumber(GridStripUnits(token), v) ? std::max(v, 1.0) : 1.0;
    }
    size[size_t(i)] = s;
    fixed += s;
  }
  // When fixed tracks and gaps already overflow AW this is 0, and pure fr tracks then get the
  // minimum of 1 below.
  const double freeSpace = std::max(AW - fixed - double(std::max(c - 1, 0)) * AGap, 0.0);
  if (frSum > 0)
    for (int32_t i = 0; i < c; ++i)
      if (fr[size_t(i)] > 0)
        size[size_t(i)] = std::max(size[size_t(i)] + fr[size_t(i)] / frSum * freeSpace, 1.0);
  // A track still at 0, such as "0%", takes an equal share of AW. After this every size is
  // positive, which areaWidth relies on when it uses a sum above 0 to tell whether a gap is due.
  for (double &s : size)
    if (s <= 0)
      s = std::max(AW / double(c), 1.0);
  return size;
}

// AUsed must already include the normal gaps, and ASpacing replaces AGap between tracks; it is not
// added to it. With 3 tracks, a gap of 10 and 60 units free, space-between gives a spacing of 10 +
// 60 / 2 = 40, while centring leaves the gap alone and moves the start by 30.
void DistributeGridContent(THtmlFlexJustifyKind AKind, int32_t ATracks, double AUsed, double AAvailable, double AGap,
                           double &AOffset, double &ASpacing)
{
  AOffset = 0;
  ASpacing = AGap;
  // Tracks that fill or overflow the space start at the edge with the plain gap, for every kind,
  // so the offset is never negative.
  if (ATracks <= 0 || AUsed >= AAvailable)
    return;
  const double freeSpace = std::max(AAvailable - AUsed, 0.0);
  const double k = ATracks;
  switch (AKind) {
  case THtmlFlexJustifyKind::mfjCenter:
    AOffset = freeSpace * 0.5;
    break;
  case THtmlFlexJustifyKind::mfjEnd:
    AOffset = freeSpace;
    break;
  case THtmlFlexJustifyKind::mfjSpaceBetween:
    // With a single track there is nothing to put space between, and k - 1 would be a division by
    // zero.
    if (ATracks > 1)
      ASpacing = AGap + freeSpace / (k - 1);
    break;
  case THtmlFlexJustifyKind::mfjSpaceAround:
    ASpacing = AGap + freeSpace / std::max(k, 1.0);
    AOffset = ASpacing * 0.5;
    break;
  case THtmlFlexJustifyKind::mfjSpaceEvenly:
    ASpacing = AGap + freeSpace / (k + 1);
    AOffset = ASpacing;
    break;
  case THtmlFlexJustifyKind::mfjStart:
    break;
  }
}

// Reads each quoted string as one row and skips whatever stands outside the quotes. Lines are
// counted from 1. For "a a b" followed by "c c b", area a starts at column 1 and spans two
// columns, and b starts at column 3 and spans two rows. Names are stored in lower case, as
// ResolveGridAreaPlacement expects.
THtmlGridAreas ParseGridTemplateAreas(const QString &AText)
{
  THtmlGridAreas result;
  QHash<QString, int> index;
  qsizetype i = 0;
  while (i < AText.size()) {
    const QChar q = AText[i];
    if (q != u'"' && q != u'\'') {
      ++i;
      continue;
    }
    const qsizetype close = AText.indexOf(q, i + 1);
    // An unclosed quote ends the parsing; the rows read so far are kept.
    if (close < 0)
      break;
    QString s = AText.mid(i + 1, close - i - 1).trimmed();
    i = close + 1;
    s.replace(u'\t', u' ').replace(u'\n', u' ');
    s = s.trimmed();
    s.replace(u'\r', u' ');
    while (s.contains(QStringLiteral("  ")))
      s.replace(QStringLiteral("  "), QStringLiteral(" "));
    const QStringList names = s.split(u' ', Qt::SkipEmptyParts);
    // A blank string does not count as a row, so RowCount only grows for strings with names or
    // dots.
    if (names.isEmpty())
      continue;
    if (result.RowCount >= KHtmlGridMaxTracks)
      continue;
    const int32_t r = ++result.RowCount;
    // Rows may differ in length; the longest one sets the column count.
    result.ColumnCount = std::max(result.ColumnCount, int32_t(std::min<qsizetype>(names.size(), KHtmlGridMaxTracks)));
    for (qsizetype c0 = 0; c0 < names.size() && c0 < KHtmlGridMaxTracks; ++c0) {
      const QString name = names[c0].trimmed().toLower();
      // A dot marks an empty cell: it takes up a column but creates no area.
      if (name.isEmpty() || name == u".")
        continue;
      const int32_t c = int32_t(c0) + 1;
      auto it = index.constFind(name);
      if (it == index.constEnd()) {
        index.insert(name, int(result.Areas.size()));
        result.Areas.append(THtmlGridArea{name, c, r, 1, 1});
      } else {
        // A repeated name widens its area to the rectangle around all its cells, even if the cells
        // do not form a rectangle themselves.
        THtmlGridArea &a = result.Areas[it.value()];
        // The last lines have to be taken before Column and Row move, because the old spans count
        // from the old start.
        const int32_t lastColumn = std::max(a.Column + a.ColumnSpan - 1, c);
        const int32_t lastRow = std::max(a.Row + a.RowSpan - 1, r);
        a.Column = std::min(a.Column, c);
        a.Row = std::min(a.Row, r);
        a.ColumnSpan = lastColumn - a.Column + 1;
        a.RowSpan = lastRow - a.Row + 1;
      }
    }
  }
  return result;
}

// Converts the area named by the item to 0-based cells. On false AColumn and ARow are left
// untouched, but both spans are already set from the item's own values.
bool ResolveGridAreaPlacement(const THtmlGridAreas &AAreas, const THtmlLayoutBlock &AItem, int32_t &AColumn,
                              int32_t &ARow, int32_t &AColumnSpan, int32_t &ARowSpan)
{
  AColumnSpan = AItem.GridColumnSpan > 0 ? std::min(AItem.GridColumnSpan, KHtmlGridMaxTracks) : 1;
  ARowSpan = AItem.GridRowSpan > 0 ? std::min(AItem.GridRowSpan, KHtmlGridMaxTracks) : 1;
  const QString name = AItem.GridAreaName.trimmed().toLower();
  if (name.isEmpty())
    return false;
  for (const THtmlGridArea &a : AAreas.Areas) {
    if (a.Name == name) {
      AColumn = std::max(a.Column - 1, 0);
      ARow = std::max(a.Row - 1, 0);
      AColumnSpan = std::max(a.ColumnSpan, 1);
      ARowSpan = std::max(a.RowSpan, 1);
      return true;
    }
  }
  return false;
}

namespace {

// Start is a line number counted from 1, and 0 means that the position is automatic.
struct TGridLines {
  int32_t Start = 0;
  int32_t Span = 1;
};

// Zero and negative line numbers become 0, so they are treated as automatic.
int32_t GridClampLine(int32_t AValue)
{
  return AValue > 0 ? std::min(AValue, KHtmlGridMaxTracks) : 0;
}

int32_t GridClampSpan(int32_t AValue)
{
  return std::clamp(AValue, 1, KHtmlGridMaxTracks);
}

// Reduces start, end and span of one axis to a start and a span. Start 2 with end 5 gives a span
// of 3. End 4 without a start and with a span of 2 gives start 2. An end at or before the start
// gives a span of 1.
TGridLines GridExplicitLines(int32_t AStart, int32_t AEnd, bool AEndIsSpan, int32_t ASpan)
{
  TGridLines l;
  l.Start = GridClampLine(AStart);
  l.Span = ASpan > 0 ? GridClampSpan(ASpan) : 1;
  const int32_t end = GridClampLine(AEnd);
  if (end > 0) {
    if (AEndIsSpan) {
      l.Span = GridClampSpan(end);
    } else if (l.Start < 1) {
      l.Start = std::max(end - l.Span, 1);
    } else {
      l.Span = std::max(end - l.Start, 1);
    }
  }
  return l;
}

// Column and Row are cells counted from 0, unlike the lines in TGridLines; Block is an index into
// AWork.Blocks.
struct TGridItem {
  int32_t Block = -1;
  int32_t Column = 0, Row = 0, ColumnSpan = 1, RowSpan = 1;
};

// Cells the placement of one container may test or mark. Beyond it every search stops where it
// stands and nothing more is marked: hostile spans cannot make a layout quadratic in cells.
constexpr int64_t KGridPlacementCellBudget = 1000000;

// Records which cells are taken, with rows added as they are needed. Columns must be set before
// the first Fits or Mark, since each row is created with that width. Both methods draw on the same
// Budget.
struct TGridOccupancy {
  int32_t Columns = 1;
  std::vector<std::vector<bool>> Rows;
  int64_t Budget = KGridPlacementCellBudget;

  bool Exhausted() const { return Budget <= 0; }

  // False also when the area reaches beyond the last occupancy row the grid keeps.
  bool Fits(int32_t AColumn, int32_t ARow, int32_t ACs, int32_t ARs)
  {
    // The sums are made in 64 bits, so that a large start plus a span cannot overflow before it is
    // compared.
    if (AColumn < 0 || ARow < 0 || int64_t(AColumn) + ACs > Columns || int64_t(ARow) + ARs > KHtmlGridMaxRows)
      return false;
    while (Rows.size() < size_t(ARow + ARs))
      Rows.emplace_back(size_t(Columns), false);
    for (int32_t r = ARow; r < ARow + ARs; ++r)
      for (int32_t c = AColumn; c < AColumn + ACs; ++c) {
        // Reporting a fit when the budget runs out ends the caller's search loop, and the item
        // stays where it stands.
        if (--Budget <= 0)
          return true;
        if (Rows[size_t(r)][size_t(c)])
          return false;
      }
    return true;
  }

  // Cells beyond the last column or the last kept row are not recorded.
  void Mark(int32_t AColumn, int32_t ARow, int32_t ACs, int32_t ARs)
  {
    if (Exhausted())
      return;
    const int32_t lastRow = int32_t(std::min<int64_t>(int64_t(ARow) + ARs, KHtmlGridMaxRows));
    while (int32_t(Rows.size()) < lastRow)
      Rows.emplace_back(size_t(Columns), false);
    for (int32_t r = std::max(ARow, 0); r < lastRow; ++r)
      for (int32_t c = std::max(AColumn, 0); c < std::min(AColumn + ACs, Columns); ++c) {
        if (--Budget <= 0)
          return;
        Rows[size_t(r)][size_t(c)] = true;
      }
  }
};

// Moves a search position by one cell. In row flow it goes right and wraps when the span would
// cross the last column: with 3 columns and a span of 2, column 1 is followed by column 0 of the
// next row. In column flow it goes down and wraps to the next column once the span would pass
// ALimit.
void GridAdvance(bool ARowFlow, int32_t AColumns, int32_t &AColumn, int32_t &ARow, int32_t ACs, int32_t ARs, int64_t ALimit)
{
  if (ARowFlow) {
    ++AColumn;
    if (int64_t(AColumns) < int64_t(AColumn) + ACs) {
      AColumn = 0;
      ++ARow;
    }
  } else {
    ++ARow;
    if (std::max<int64_t>(ALimit, 1) < int64_t(ARow) + ARs) {
      ARow = 0;
      ++AColumn;
    }
  }
}

// Exposes the bit pattern for the memo key. Comparing bits makes 0.0 and -0.0 different keys, and
// lets a NaN match itself, which float comparison would not.
uint32_t GridFloatBits(float AValue)
{
  uint32_t bits = 0;
  std::memcpy(&bits, &AValue, sizeof bits);
  return bits;
}

} // namespace

// Fills APlacements with one entry per child, in the order of AWork.Children[K]; without children
// it stays empty. K must be a valid block, which LayoutGridItem checks first. C and children are
// references into AWork held across the measuring calls, so Blocks and Children must not be
// resized meanwhile.
void ComputeGridContainerLayout(THtmlKernelWork &AWork, int32_t K, const TRectF &R,
                                std::vector<THtmlGridItemPlacement> &APlacements)
{
  APlacements.clear();
  if (!AWork.HasChildren(K))
    return;
  const THtmlLayoutBlock &C = AWork.Blocks[K];
  const std::vector<int32_t> &children = AWork.Children[size_t(K)];
  const int32_t n = int32_t(children.size());
  // A gap of 0 or less counts as not set. Columns then take FlexGap and rows take the column gap:
  // with only FlexGap at 8, both gaps are 8.
  double colGap = std::max(double(C.GridColumnGap), 0.0);
  if (colGap == 0)
    colGap = std::max(double(C.FlexGap), 0.0);
  double rowGap = std::max(double(C.GridRowGap), 0.0);
  if (rowGap == 0)
    rowGap = colGap;
  const THtmlGridAreas areas = ParseGridTemplateAreas(C.GridTemplateAreasText);
  const double width = double(R.Right) - double(R.Left);
  const double height = double(R.Bottom) - double(R.Top);
  const double Wc = std::max(width, 1.0);
  const double Hr = std::max(height, 1.0);
  const bool rowFlow = C.GridAutoFlow == THtmlGridAutoFlowKind::mgafRow;

  std::vector<TGridLines> colLines(static_cast<size_t>(n)), rowLines(static_cast<size_t>(n));
  int32_t columns = std::max(int32_t(ExpandGridTrackList(C.GridTemplateColumnsText, std::max(n, 1), colGap, Wc).size()),
                             areas.ColumnCount);
  for (int32_t i = 0; i < n; ++i) {
    const THtmlLayoutBlock &B = AWork.Blocks[children[size_t(i)]];
    colLines[size_t(i)] = GridExplicitLines(B.GridColumnStart, B.GridColumnEnd, B.GridColumnEndIsSpan, B.GridColumnSpan);
    rowLines[size_t(i)] = GridExplicitLines(B.GridRowStart, B.GridRowEnd, B.GridRowEndIsSpan, B.GridRowSpan);
    const int64_t s = colLines[size_t(i)].Start;
    const int64_t span = std::max(colLines[size_t(i)].Span, 1);
    columns = int32_t(std::max<int64_t>(columns, s + span - 2 < 0 ? 1 : s + span - 1));
  }
  columns = std::clamp(columns, 1, KHtmlGridMaxTracks);

  // Placement.
  std::vector<TGridItem> items(static_cast<size_t>(n));
  TGridOccupancy occupancy;
  occupancy.Columns = columns;
  int32_t cursorColumn = 0, cursorRow = 0;
  int64_t E = 0;
  // Limits the search steps of a single item, while the occupancy budget limits the cells looked
  // at for the whole container. 100 children in 3 columns allow 500 steps each.
  const int64_t budgetStart = std::max<int64_t>(int64_t(n) * (columns + 2), 64);
  for (int32_t i = 0; i < n; ++i) {
    const THtmlLayoutBlock &B = AWork.Blocks[children[size_t(i)]];
    TGridItem &it = items[size_t(i)];
    it.Block = children[size_t(i)];
    const TGridLines cl = colLines[size_t(i)];
    const TGridLines rl = rowLines[size_t(i)];
    it.ColumnSpan = cl.Span;
    it.RowSpan = rl.Span;
    if (rowFlow) {
      // An explicit line wins. Otherwise dense packing searches from the first cell again to fill
      // holes, and sparse packing goes on from the cursor.
      it.Column = cl.Start >= 1 ? cl.Start - 1 : (C.GridAutoFlowDense ? 0 : cursorColumn);
      it.Row = rl.Start >= 1 ? rl.Start - 1 : (C.GridAutoFlowDense ? 0 : cursorRow);
    } else {
      it.Column = cl.Start >= 1 ? cl.Start - 1 : (C.GridAutoFlowDense ? 0 : cursorColumn);
      it.Row = rl.Start >= 1 ? rl.Start - 1 : cursorRow;
    }
    it.Column = std::max(it.Column, 0);
    it.Row = std::max(it.Row, 0);
    int32_t ac = 0, ar = 0, acs = 1, ars = 1;
    // A named area fills only the axes that have no explicit start line, and its span applies only
    // where the item asks for no more than one track.
    if (ResolveGridAreaPlacement(areas, B, ac, ar, acs, ars)) {
      if (cl.Start < 1) {
        it.Column = ac;
        if (it.ColumnSpan <= 1)
          it.ColumnSpan = acs;
      }
      if (rl.Start < 1) {
        it.Row = ar;
        if (it.RowSpan <= 1)
          it.RowSpan = ars;
      }
    }
    if (it.ColumnSpan > columns) {
      // Wider than the grid: it can fit nowhere, so it goes below everything placed so far.
      it.Column = 0;
      it.Row = int32_t(std::min<int64_t>(E, KHtmlGridMaxRows));
    } else {
      // Items with explicit lines or areas go through the same search, so one whose cells are
      // taken moves on. The limit E + RowSpan + 1 lets column flow reach the rows below everything
      // placed so far before it wraps.
      int64_t budget = budgetStart;
      while (!occupancy.Exhausted() && !occupancy.Fits(it.Column, it.Row, it.ColumnSpan, it.RowSpan) && budget > 0 &&
             int64_t(it.Row) + it.RowSpan <= KHtmlGridMaxRows) {
        GridAdvance(rowFlow, columns, it.Column, it.Row, it.ColumnSpan, it.RowSpan, E + it.RowSpan + 1);
        --budget;
      }
    }
    occupancy.Mark(it.Column, it.Row, it.ColumnSpan, it.RowSpan);
    // E is the first row below all placed items. It feeds the row count and the wrap limit of
    // column flow.
    E = std::max<int64_t>(E, int64_t(it.Row) + it.RowSpan);
    cursorColumn = it.Column;
    cursorRow = it.Row;
    // The cursor moves by one cell and not past the whole span; the next search steps over the
    // cells marked above.
    GridAdvance(rowFlow, columns, cursorColumn, cursorRow, it.ColumnSpan, it.RowSpan, std::max<int64_t>(E, 1));
  }
  int32_t rows = int32_t(std::max<int64_t>(E, 1));
  rows = std::max(rows, int32_t(ExpandGridTrackList(C.GridTemplateRowsText, rows, rowGap, Hr).size()));
  rows = std::max(rows, std::max(areas.RowCount, 1));

  const float w0 = float(std::max(width, 24.0));
  std::vector<double> colMin(static_cast<size_t>(columns), 0.0), colMax(static_cast<size_t>(columns), 0.0);
  for (const TGridItem &it : items) {
    const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
    const double mlr = std::max(double(B.MarginLeft), 0.0) + std::max(double(B.MarginRight), 0.0);
    const double mn = double(EstimateBlockMinContentWidth(B, w0)) + mlr;
    const double mx = double(EstimateBlockFitWidth(B, w0)) + mlr;
    const double span = it.ColumnSpan;
    // An item's content width, less the gaps it covers, is split evenly over its columns, and each
    // column keeps the largest share. A minimum of 210 over two columns with a gap of 10 asks for
    // 100 in each.
    for (int32_t c = it.Column; c < it.Column + it.ColumnSpan && c < columns; ++c) {
      colMin[size_t(c)] = std::max(colMin[size_t(c)], std::max(mn - (span - 1) * colGap, 0.0) / span);
      colMax[size_t(c)] = std::max(colMax[size_t(c)], std::max(mx - (span - 1) * colGap, 0.0) / span);
    }
  }
  std::vector<double> colSize =
      SizeGridTracks(C.GridTemplateColumnsText, columns, C.GridAutoColumnsText, colMax, colMin, colGap, Wc);
  // More sizes than columns can come back, because the hint for an automatic repeat is now the
  // column count and not the child count. "100px repeat(auto-fill, 1fr)" in a width of 300, with 2
  // children and no gap, gives 3 columns above but 4 sizes here. The extra ones are cut.
  colSize.resize(size_t(columns), std::max(Wc / double(columns), 1.0));
  double usedWidth = 0;
  for (double s : colSize)
    usedWidth += s;
  usedWidth += double(columns - 1) * colGap;
  double colOffset = 0, colSpacing = colGap;
  DistributeGridContent(C.FlexJustify, columns, usedWidth, Wc, colGap, colOffset, colSpacing);

  // Adds up an item's columns and the spacing between them: 100 and 50 with a spacing of 10 give
  // 160. Columns past the grid are left out, so an item wholly outside gets 0.
  auto areaWidth = [&](const TGridItem &it, double ASpacing) {
    double sum = 0;
    for (int32_t c = it.Column; c < it.Column + it.ColumnSpan && c < columns; ++c) {
      if (sum > 0)
        sum += ASpacing;
      sum += colSize[size_t(c)];
    }
    return sum;
  };
  std::vector<double> rowSize(static_cast<size_t>(rows), 0.0);
  for (const TGridItem &it : items) {
    const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
    const double aw = areaWidth(it, colSpacing);
    const float w = std::max(ResolveBlockInlineSize(B, !HasWidthConstraint(B), float(std::max(aw, 1.0))), 1.0f);
    const double h = MeasureBlockHeight(&AWork, it.Block, B, w);
    // A tall item spreads its height evenly over the rows it spans: 90 over three rows asks for 30
    // in each.
    for (int32_t r = it.Row; r < it.Row + it.RowSpan && r < rows; ++r)
      rowSize[size_t(r)] = std::max(rowSize[size_t(r)], h / double(it.RowSpan));
  }
  // Template rows can only raise the heights found above: a "50px" row with content 80 high stays
  // at 80. The same contributions serve as minimum and maximum, so min-content and max-content
  // rows come out alike.
  if (!C.GridTemplateRowsText.trimmed().isEmpty()) {
    std::vector<double> contribution(static_cast<size_t>(rows), 0.0);
    for (const TGridItem &it : items) {
      const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
      const double aw = areaWidth(it, colGap);
      const float w = std::max(ResolveBlockInlineSize(B, !HasWidthConstraint(B), float(std::max(aw, 1.0))), 1.0f);
      const double v = (double(MeasureBlockHeight(&AWork, it.Block, B, w)) + std::max(double(B.MarginTop), 0.0) +
                        std::max(double(B.MarginBottom), 0.0)) /
                       double(std::max(it.RowSpan, 1));
      for (int32_t r = it.Row; r < it.Row + it.RowSpan && r < rows; ++r)
        contribution[size_t(r)] = std::max(contribution[size_t(r)], v);
    }
    const std::vector<double> tracks =
        SizeGridTracks(C.GridTemplateRowsText, rows, C.GridAutoRowsText, contribution, contribution, rowGap, Hr);
    for (int32_t r = 0; r < rows && size_t(r) < tracks.size(); ++r)
      rowSize[size_t(r)] = std::max(rowSize[size_t(r)], tracks[size_t(r)]);
  }
  double usedHeight = 0;
  for (double s : rowSize)
    usedHeight += s;
  usedHeight += double(rows - 1) * rowGap;
  double rowOffset = 0, rowSpacing = rowGap;
  DistributeGridContent(C.GridAlignContent, rows, usedHeight, Hr, rowGap, rowOffset, rowSpacing);
  // Running end positions measured from the start of the first track, including the distributed
  // spacing. Sizes 100 and 50 with a spacing of 10 give 100 and 160, so a third track starts at
  // 170.
  std::vector<double> colEnd(static_cast<size_t>(columns)), rowEnd(static_cast<size_t>(rows));
  for (int32_t c = 0; c < columns; ++c)
    colEnd[size_t(c)] = colSize[size_t(c)] + (c > 0 ? colEnd[size_t(c - 1)] + colSpacing : 0.0);
  for (int32_t r = 0; r < rows; ++r)
    rowEnd[size_t(r)] = rowSize[size_t(r)] + (r > 0 ? rowEnd[size_t(r - 1)] + rowSpacing : 0.0);

  APlacements.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    const TGridItem &it = items[size_t(i)];
    const THtmlLayoutBlock &B = AWork.Blocks[it.Block];
    const double mL = std::max(double(B.MarginLeft), 0.0), mR = std::max(double(B.MarginRight), 0.0);
    const double mT = std::max(double(B.MarginTop), 0.0), mB = std::max(double(B.MarginBottom), 0.0);
    double x = double(R.Left) + colOffset;
    // The index is limited to the last track, so an item placed past the grid starts right after
    // it and does not read beyond colEnd.
    if (it.Column > 0)
      x += colEnd[size_t(std::min(it.Column, columns) - 1)] + colSpacing;
    double y = double(R.Top) + rowOffset;
    if (it.Row > 0)
      y += rowEnd[size_t(std::min(it.Row, rows) - 1)] + rowSpacing;
    const double Aw = areaWidth(it, colSpacing);
    double Ah = 0;
    for (int32_t r = it.Row; r < it.Row + it.RowSpan && r < rows; ++r) {
      if (Ah > 0)
        Ah += rowSpacing;
      Ah += rowSize[size_t(r)];
    }
    const THtmlFlexAlignItemsKind justify = B.HasGridJustifySelf ? B.GridJustifySelf : C.GridJustifyItems;
    const THtmlFlexAlignItemsKind align = B.HasFlexAlignSelf ? B.FlexAlignSelf : C.FlexAlignItems;
    double inlineSize;
    // Only a stretched block without a width constraint fills its area less the margins; others
    // get their own resolved width.
    if (justify != THtmlFlexAlignItemsKind::mfaStretch || HasWidthConstraint(B))
      inlineSize = std::max(double(ResolveBlockInlineSize(B, !HasWidthConstraint(B), float(Aw))), 1.0);
    else
      inlineSize = std::max(Aw - mL - mR, 1.0);
    // The height is measured again, since the final width may differ from the one used for sizing
    // the rows. Stretching then replaces it if the block has no height constraint.
    double blockSize = MeasureBlockHeight(&AWork, it.Block, B, float(inlineSize));
    if (align == THtmlFlexAlignItemsKind::mfaStretch && !HasHeightConstraint(B))
      blockSize = std::max(Ah - mT - mB, 1.0);
    x += mL;
    // Margins count as part of the item. In an area of 200, a width of 100 with margins 10 and 30
    // leaves 60, so centring adds 30 after the left margin. An item larger than its area stays at
    // the start edge.
    if (justify == THtmlFlexAlignItemsKind::mfaCenter)
      x += std::max((Aw - (mL + inlineSize + mR)) * 0.5, 0.0);
    else if (justify == THtmlFlexAlignItemsKind::mfaEnd)
      x += std::max(Aw - (mL + inlineSize + mR), 0.0);
    y += mT;
    if (align == THtmlFlexAlignItemsKind::mfaCenter)
      y += std::max((Ah - (mT + blockSize + mB)) * 0.5, 0.0);
    else if (align == THtmlFlexAlignItemsKind::mfaEnd)
      y += std::max(Ah - (mT + blockSize + mB), 0.0);
    THtmlGridItemPlacement &p = APlacements[size_t(i)];
    p.Found = true;
    p.X = float(x);
    p.Y = float(y);
    p.InlineSize = float(inlineSize);
    p.BlockSize = float(blockSize);
  }
}

// Returns false, with the outputs untouched, if g is not a child of K or has no placement. The
// outputs are ordered Y before X and block size before inline size.
bool LayoutGridItem(THtmlKernelWork &AWork, int32_t K, int32_t g, const TRectF &AR, float &AY, float &AX,
                    float &ABlockSize, float &AInlineSize)
{
  if (!AWork.ValidBlock(K) || !AWork.ValidBlock(g) || !AWork.HasChildren(K) || AWork.Parent[size_t(g)] != K)
    return false;
  // ChildOrdinal has to follow the order of AWork.Children[K], because the placements are stored
  // in that order.
  const int32_t position = AWork.ChildOrdinal[size_t(g)];
  const std::vector<THtmlGridItemPlacement> *placements;
  std::vector<THtmlGridItemPlacement> fresh;
  // Without the memo, asking for each child in turn would lay out the whole container every time.
  // The key holds only the container and the rectangle, so an entry is valid only while the blocks
  // stay unchanged.
  if (AWork.MemoizeContainers) {
    const THtmlKernelWork::TMemoKey key{K, GridFloatBits(AR.Left), GridFloatBits(AR.Top), GridFloatBits(AR.Right),
                                        GridFloatBits(AR.Bottom)};
    auto it = AWork.GridMemo.find(key);
    if (it == AWork.GridMemo.end()) {
      // The result is built in a local vector and the iterator is then taken from emplace, so the
      // one returned by find is not used after the computation.
      ComputeGridContainerLayout(AWork, K, AR, fresh);
      it = AWork.GridMemo.emplace(key, std::move(fresh)).first;
    }
    placements = &it->second;
  } else {
    ComputeGridContainerLayout(AWork, K, AR, fresh);
    placements = &fresh;
  }
  if (position < 0 || size_t(position) >= placements->size() || !(*placements)[size_t(position)].Found)
    return false;
  const THtmlGridItemPlacement &p = (*placements)[size_t(position)];
  AY = p.Y;
  AX = p.X;
  ABlockSize = p.BlockSize;
  AInlineSize = p.InlineSize;
  return true;
}

} // namespace kivHtml
